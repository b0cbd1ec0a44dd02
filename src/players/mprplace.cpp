/*
 * mprplace.cpp -- stand-ins for the player modules still to come (see
 * mprplace.h).
 */
#include "players/mprplace.h"

#include <cstring>

#include "core/timers.h"

void *_MPR_SRV_INIT(const CLS_SERVER_SETTINGS *) { return nullptr; }

void _MPR_SRV_IDLE(void *) {}

void _MPR_SRV_KILL(void **server)
{
    if (server) *server = nullptr;
}

void _MPR_BROADCAST_STATUS(MPR_DEVICE *) {}

void _MPR_DEV_MODIFY_STATUS(MPR_DEVICE *d, int32_t, uint32_t bits, int32_t on)
{
    if (!d) return;
    uint32_t &w = d->status.transport;
    const uint32_t before = w;
    if (on && !(w & bits)) w |= bits;
    if (!on && (w & bits)) w &= ~bits;
    if (w == 0) w = MPR_TR_IDLE;
    if ((w & MPR_TR_IDLE) && w != MPR_TR_IDLE) w &= ~MPR_TR_IDLE;
    if (w != before) d->statusChanged = 1;
}

void _MPR_DEV_MODIFY_DEV_STATUS(MPR_DEVICE *d, uint32_t bits, int32_t on)
{
    if (!d) return;
    uint32_t &w = d->status.deviceState;
    const uint32_t before = w;
    if (on && !(w & bits)) w |= bits;
    if (!on && (w & bits)) w &= ~bits;
    if (w != before) d->statusChanged = 1;
}

int32_t MPR_GET_STATUS(uint32_t device, MPR_STATUS *status)
{
    MPR_DEVICE *d = device ? _MPR_DEV_FIND(nullptr, device, 0) : nullptr;
    if (!d) return 0;
    if (!d->status.deviceId) d->status.deviceId = device;
    if (status) *status = d->status;
    return 1;
}

void _MPR_DEV_AUTO_CLIPDETECT_COMPLETION(uint32_t device, int32_t, uint32_t, uint32_t, void *, uint32_t, uint32_t)
{
    if (MPR_DEVICE *d = _MPR_DEV_FIND(nullptr, device, 0)) {
        d->detectInFlight = 0;
        d->detectDeadline = TIMEOUT_MARK(0, MPR_CLIPDETECT_SECONDS);
    }
}

uint32_t MPR_ALIAS_CREATE(uint32_t, const uint8_t *, const uint8_t *) { return 0; }

void OMNEON_INIT_PREFS(uint8_t *settings)
{
    if (settings) memset(settings, 0, OMNEON_PREFS_SIZE);
}

void *OMNEON_PLR_OPEN(const uint8_t *, OMNEON_PLR_HOOK, uintptr_t) { return nullptr; }

void OMNEON_PLR_IDLE(void *) {}

void OMNEON_PLR_CLOSE(void *) {}
