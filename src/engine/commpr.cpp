/*
 * commpr.cpp -- stand-ins for the media players' calls (see commpr.h).
 */
#include "engine/commpr.h"

#include <cstring>

// Answers the player calls with no player behind them: results are 0 or null, and the completions
// and hooks passed in are never called.
uint32_t MPR_ALIAS_CREATE(uint32_t, const uint8_t *, const uint8_t *) { return 0; }

void MPR_DEVICE_REMOVE(uint32_t) {}

int32_t MPR_CONTROL(uint32_t, int32_t, const uint8_t *, MPR_COMPLETION, uintptr_t) { return 0; }

int32_t MPR_GET_STATUS(uint32_t, uint8_t *status)
{
    // Cleared although 0 is returned, so the used percentage reads as 0.0.
    if (status) memset(status, 0, MPR_STATUS_SIZE);
    return 0;
}

void OMNEON_INIT_PREFS(uint8_t *settings)
{
    if (settings) memset(settings, 0, OMNEON_PREFS_SIZE);
}

void *OMNEON_PLR_OPEN(const uint8_t *, OMNEON_PLR_HOOK, uintptr_t) { return nullptr; }

void OMNEON_PLR_IDLE(void *) {}

void OMNEON_PLR_CLOSE(void *) {}
