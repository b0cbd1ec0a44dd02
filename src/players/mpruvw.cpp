/*
 * mpruvw.cpp -- player kind 5, "VTR via RS422 Protocol" on a UVW-1400: the
 * machine's single-byte driver (devices/uvw.h) behind the player interface.
 *
 * The kind area of the player's setup holds the VTR connection's address,
 * stored (big-endian, as the settings command writes it); the player's
 * first kind pointer holds the driver. Each command becomes one driver
 * action whose completion ends it with 0, or -330 for a refusal, a missing
 * answer or an abort. Step has no action on this machine: it ends -330.
 */
#include <cstring>

#include "core/smpte.h"
#include "core/strings.h"
#include "devices/uvw.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"

namespace {

// Drives the tape machine through two entry points that the kind descriptor names: uvwMain handles
// opening, closing, idling and setup, and uvwControl turns player commands into driver actions.
// Answers come back through two callbacks. driverHook gets the device as its reference and copies
// reports into the player's status, while controlDone gets the action and ends it. Both callbacks
// check that their object still exists, since a report can arrive late. Commands need the driver
// that open() leaves in the first kind pointer.
constexpr uint16_t kKindUvw = 5;
constexpr const char *kKindText = "VTR via RS422 Protocol";
constexpr uint32_t kCapabilities = MPR_CAP_PLAY | MPR_CAP_GOTO | MPR_CAP_SHUTTLE | MPR_CAP_REWIND | MPR_CAP_FFWD |
                                   MPR_CAP_STEP;
// Pins the combined mask, so a changed MPR_CAP_ constant stops the build instead of silently
// altering what the player reports.
static_assert(kCapabilities == 0x1C7);

UVW_DEVICE *driverOf(const MPR_DEVICE *d) { return static_cast<UVW_DEVICE *>(d->kindPtr[0]); }

// Returns a decoded copy; an edit reaches the setup only when it is written back with
// CLS_ADR_TO_STORED.
CLS_ADR addressOf(const MPR_DEVICE_SETUP *s)
{
    CLS_ADR a;
    CLS_ADR_FROM_STORED(s->kindArea, &a);
    return a;
}

struct Bit {
    uint32_t flag, bit;
};
constexpr Bit kDeviceState[] = {
    {UVW_F_LOCAL, MPR_DS_LOCAL}, {UVW_F_NO_ANSWER, MPR_DS_OFFLINE}, {UVW_F_NO_TAPE, MPR_DS_NO_MEDIUM},
};
constexpr Bit kTransport[] = {
    {UVW_F_PLAYING, MPR_TR_PLAYING}, {UVW_F_SHUTTLE, MPR_TR_SHUTTLE},
    {UVW_F_STILL, MPR_TR_STILL},     {UVW_F_REWIND, MPR_TR_REWIND},
    {UVW_F_FFWD, MPR_TR_FFWD},       {UVW_F_8000, MPR_TR_LOCATE_SHUTTLE},
    {UVW_F_SEARCH, MPR_TR_LOCATE_SEARCH}, {UVW_F_STOPPED, MPR_TR_IDLE},
};

// _MPR_DEV_UVW_HOOK.
void driverHook(UVW_DEVICE *, int32_t, int32_t value, const void *data, uintptr_t refcon)
{
    auto *d = reinterpret_cast<MPR_DEVICE *>(refcon);
    if (!_MPR_DEV_EXISTS(d) || !data) return;
    const uint32_t word = *static_cast<const uint32_t *>(data);
    if (value == UVW_HOOK_FLAGS) {
        // Each listed bit is written both ways, so a flag missing from the word clears its player
        // bit: a word holding just UVW_F_PLAYING sets MPR_TR_PLAYING and clears still, shuttle,
        // idle and the rest.
        for (const Bit &b : kDeviceState) _MPR_DEV_MODIFY_DEV_STATUS(d, b.bit, (word & b.flag) != 0);
        for (const Bit &b : kTransport) _MPR_DEV_MODIFY_STATUS(d, 0, b.bit, (word & b.flag) != 0);
    } else if (value == UVW_HOOK_TC) {
        d->status.position = word;
        d->statusChanged = 1;
    } else if (value == UVW_HOOK_THIRD) {
        d->status.second = word;
        d->statusChanged = 1;
    }
}

// _MPR_DEV_CONTROL_UVW_COMPLETION.
void controlDone(int32_t result, uintptr_t refcon)
{
    auto *a = reinterpret_cast<MPR_ACTION *>(refcon);
    // The action is checked first because its device pointer may be read only while the action
    // exists.
    if (!_MPR_ACTION_EXISTS(a) || !_MPR_DEV_EXISTS(a->device)) return;
    _MPR_DEV_CONTROL_END(a->device, result == 0 ? MPR_OK : MPR_ERR_VTR, a->clipRef, nullptr, 0);
}

uint32_t open(MPR_DEVICE *d)
{
    const CLS_ADR a = addressOf(&d->setup);
    d->kindPtr[0] = UVW_NEW(&a, driverHook, reinterpret_cast<uintptr_t>(d));
    // The end starts one frame before zero, and is set even if no driver could be made.
    d->status.end = SMPTE_WORD_ADD(0, -1);
    return d->kindPtr[0] ? 1 : 0;
}

uint32_t close(MPR_DEVICE *d)
{
    UVW_DEVICE *u = driverOf(d);
    if (!u) return 0;
    // UVW_KILL gets the address of a local copy, so the kind pointer has to be cleared separately;
    // idle relies on that null.
    UVW_KILL(&u);
    d->kindPtr[0] = nullptr;
    return 1;
}

// _MPR_DEV_MAIN_UVW.
uint32_t uvwMain(MPR_DEVICE *d, int32_t selector, void *arg)
{
    switch (selector) {
    case MPR_SEL_OPEN: return open(d);
    case MPR_SEL_CLOSE: return close(d);
    case MPR_SEL_IDLE:
        if (!driverOf(d)) return 0;
        UVW_IDLE(driverOf(d));
        return 1;
    case MPR_SEL_DEFAULT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(arg);
        if (!s) return 0;
        _MPR_VTR_GENERAL_DEFAULTS(s);
        CLS_ADR a;
        UVW_INIT_PREFS(&a);
        CLS_ADR_TO_STORED(&a, s->kindArea);
        return 1;
    }
    case MPR_SEL_EDIT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(arg);
        if (!s) return 0;
        CLS_ADR a = addressOf(s);
        const int32_t ok = UVW_EDIT_PREFS(&a);
        // A zero result leaves the stored address as it was.
        if (ok) CLS_ADR_TO_STORED(&a, s->kindArea);
        return uint32_t(ok);
    }
    case MPR_SEL_RESET:
        // The result of close is ignored, so a reset also opens a player that had no driver, and
        // open decodes the address afresh.
        close(d);
        return open(d);
    case MPR_SEL_DESCRIBE: {
        auto *desc = static_cast<MPR_DESCRIPTION *>(arg);
        if (!desc) return 0;
        STR_C2P(kKindText, desc->kindText);
        desc->features = MPR_FEAT_EJECT;
        desc->capabilities = kCapabilities;
        desc->recordBits = MPR_REC_RECORDS;
        desc->maxPlayClips = desc->maxRecordClips = 0;
        return 1;
    }
    case MPR_SEL_IMMEDIATE:
        return uint32_t(UVW_CONTROL(driverOf(d), UVW_ABORT, nullptr, nullptr, nullptr, 0, 0));
    default: return 0;
    }
}

// _MPR_DEV_CONTROL_UVW.
uint32_t uvwControl(MPR_DEVICE *d, MPR_ACTION *a)
{
    // The range test relies on the numeric order of the command constants; anything outside it
    // returns 0 before the driver is touched.
    if (a->command < MPR_CMD_FFD || a->command > MPR_CMD_EJECT) return 0;
    // The action pointer travels as the reference, which is how controlDone finds the command to
    // end.
    const auto send = [&](int32_t action, const uint32_t *tc = nullptr, double speed = 0) {
        return uint32_t(UVW_CONTROL(driverOf(d), action, nullptr, tc, controlDone, reinterpret_cast<uintptr_t>(a),
                                    speed));
    };
    switch (a->command) {
    case MPR_CMD_FFD: return send(UVW_FFWD);
    case MPR_CMD_REW: return send(UVW_REWIND);
    case MPR_CMD_PLAY: return send(UVW_PLAY, nullptr, a->speed);
    case MPR_CMD_STOP: return send(UVW_STOP);
    case MPR_CMD_STILL: return send(UVW_STILL);
    case MPR_CMD_SHUTTLE: return send(UVW_SHUTTLE, nullptr, a->speed);
    // The count is read as signed 16 bits, so 0xFFFF steps by -1.
    case MPR_CMD_STEP: return send(UVW_STEP, nullptr, int16_t(a->count));
    case MPR_CMD_GOTO:
        // Without a position there is nothing to locate to, so no action is sent.
        if (!(a->position.flags & MPR_POS_F_POSITION)) return 0;
        return send(UVW_GOTO, &a->position.position);
    case MPR_CMD_EJECT: return send(UVW_EJECT);
    default: return 0;
    }
}

void fieldChanged(uint8_t *rec, const CP_SETREC_FIELD *field) { CLS_ADR_STORED_FIELD_CHANGED(rec, 0, field); }

// The kind area's fields: the VTR's address.
const CP_SETREC_FIELD kFields[] = {
    CLS_ADR_FIELDS("uvw", 0),
    CLS_ADR_SERIAL_PORT_FIELD("uvwSerialPort", 0),
};

}  // namespace

extern const MPR_KIND_DESC gcMPR_KIND_UVW = {
    .kind = kKindUvw, .name = "uvw", .driver = {uvwMain, uvwControl}, .emulatorMain = nullptr,
};
extern const MPR_KIND_FIELDS gcMPR_KIND_UVW_FIELDS = {
    .fields = kFields,
    .count = sizeof kFields / sizeof kFields[0],
    .changed = fieldChanged,
    .emulators = MPR_SETUP_FIELDS_PLAYERS,
};
