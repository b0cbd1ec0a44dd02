/*
 * mprtape.cpp -- player kind 6, "VTR via RS422 Protocol": a 9-pin VTR
 * controller (devices/srs422a.h) behind the player interface.
 *
 * The kind area of the player's setup holds the controller's 460-byte
 * settings (host order in memory); the player's first kind pointer holds
 * the controller. Commands map to controller selectors one to one; each
 * command's completion ends its action with 0, or -330 for anything else
 * (no answer, a refusal, a cue that timed out or was aborted). The
 * controller's reports become the player's status: the time code its
 * position (plus the Record TC Latency while recording), the user bits
 * its second time value, the flags its transport and device-state bits.
 *
 * Transport bit 0x400 is the kind's own: set while a record clip is open
 * (Open Clip (Record) until Close Clip (Record) or Stop); with it Record
 * On and Off are edit on and off, without it record and stop.
 */
#include <cstddef>
#include <cstring>

#include "core/smpte.h"
#include "core/strings.h"
#include "devices/srs422a.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
#include "players/mprplace.h"
#include "players/mprstat.h"

namespace {

constexpr uint32_t kRecordClipOpen = 0x400;   // transport bit of the kind
constexpr const char *kKindText = "VTR via RS422 Protocol";
constexpr uint32_t kCapabilities = MPR_CAP_PLAY | MPR_CAP_GOTO | MPR_CAP_SHUTTLE | MPR_CAP_REWIND | MPR_CAP_FFWD |
                                   MPR_CAP_STEP;
constexpr uint32_t kRecordBits = MPR_REC_RECORDS | 0x10;
// Edit presets of an open record clip: insert when the clip asks for it
// (its flag 0x400), else assemble with video and every audio channel.
constexpr uint32_t kPresetInsert = 64, kPresetAssemble = 31, kPresetOff = 0;
// The general settings' defaults (time values).
constexpr uint32_t kPlayLatency = 16, kSearchDuration = 0x00020000, kRecLatency = 6;

SRS422A_DEVICE *controllerOf(const MPR_DEVICE *d) { return static_cast<SRS422A_DEVICE *>(d->kindPtr[0]); }

SRS422A_PREFS prefsOf(const MPR_DEVICE_SETUP *s)
{
    SRS422A_PREFS p;
    memcpy(&p, s->kindArea, sizeof p);
    return p;
}

// Controller flag -> transport bit.
struct Bit {
    uint32_t flag, bit;
};
constexpr Bit kTransport[] = {
    {SRS422A_F_PLAYING, MPR_TR_PLAYING},         {SRS422A_F_SHUTTLE, MPR_TR_SHUTTLE},
    {SRS422A_F_STILL, MPR_TR_STILL},             {SRS422A_F_REWIND, MPR_TR_REWIND},
    {SRS422A_F_FFWD, MPR_TR_FFWD},               {SRS422A_F_CUE_SHUTTLE, MPR_TR_LOCATE_SHUTTLE},
    {SRS422A_F_CUE_SEARCH, MPR_TR_LOCATE_SEARCH}, {SRS422A_F_STOPPED, MPR_TR_IDLE},
    {SRS422A_F_RECORDING, MPR_TR_RECORDING},
};
constexpr Bit kDeviceState[] = {
    {SRS422A_F_LOCAL, MPR_DS_LOCAL}, {SRS422A_F_OFFLINE, MPR_DS_OFFLINE}, {SRS422A_F_NO_TAPE, MPR_DS_NO_MEDIUM},
};

// _MPR_DEV_SRS422A_HOOK.
void controllerHook(SRS422A_DEVICE *, int32_t, int32_t value, int32_t, const void *data, uintptr_t refcon)
{
    auto *d = reinterpret_cast<MPR_DEVICE *>(refcon);
    if (!_MPR_DEV_EXISTS(d) || !data) return;
    const uint32_t word = *static_cast<const uint32_t *>(data);
    if (value == SRS422A_HOOK_TC) {
        uint32_t pos = word;
        const uint32_t latency = d->setup.general.value[MPR_GS_RECORD_TC_LATENCY];
        if ((d->status.transport & MPR_TR_RECORDING) && latency && pos != SMPTE_NO_TIME) {
            const SMPTERec l = SMPTE_FROM_WORD(latency);
            SMPTERec t = SMPTE_FROM_WORD(pos);
            SMPTE_TIMEADD(&t, int32_t(SMPTE_TIME2FRAMES(&l)));
            pos = SMPTE_TO_WORD(&t);
        }
        d->status.position = pos;
        d->statusChanged = 1;
    } else if (value == SRS422A_HOOK_SECOND) {
        d->status.second = word;
        d->statusChanged = 1;
    } else if (value == SRS422A_HOOK_FLAGS) {
        for (const Bit &b : kDeviceState) _MPR_DEV_MODIFY_DEV_STATUS(d, b.bit, (word & b.flag) != 0);
        for (const Bit &b : kTransport) _MPR_DEV_MODIFY_STATUS(d, 0, b.bit, (word & b.flag) != 0);
    }
}

// _MPR_DEV_CONTROL_TAPE_COMPLETION.
void controlDone(int32_t result, uintptr_t refcon)
{
    auto *a = reinterpret_cast<MPR_ACTION *>(refcon);
    if (!_MPR_ACTION_EXISTS(a) || !_MPR_DEV_EXISTS(a->device)) return;
    _MPR_DEV_CONTROL_END(a->device, result == SRS422A_OK ? MPR_OK : MPR_ERR_VTR, a->clipRef, nullptr, 0);
}

uint32_t open(MPR_DEVICE *d)
{
    const SRS422A_PREFS p = prefsOf(&d->setup);
    d->kindPtr[0] = SRS422A_NEW(&p, controllerHook, reinterpret_cast<uintptr_t>(d));
    SMPTERec last{};
    SMPTE_TIMEADD(&last, -1);
    d->status.end = SMPTE_TO_WORD(&last);
    _MPR_DEV_MODIFY_DEV_STATUS(d, MPR_DS_OFFLINE, 1);
    return d->kindPtr[0] ? 1 : 0;
}

uint32_t close(MPR_DEVICE *d)
{
    SRS422A_DEVICE *c = controllerOf(d);
    if (!c) return 0;
    SRS422A_KILL(&c);
    d->kindPtr[0] = nullptr;
    return 1;
}

uint32_t abortJob(MPR_DEVICE *d)
{
    return uint32_t(SRS422A_CONTROL(controllerOf(d), SRS422A_SEL_ABORT, 0, nullptr, nullptr, 0, 0));
}

// _MPR_DEV_MAIN_TAPE.
uint32_t tapeMain(MPR_DEVICE *d, int32_t selector, void *arg)
{
    switch (selector) {
    case MPR_SEL_OPEN: return open(d);
    case MPR_SEL_CLOSE: return close(d);
    case MPR_SEL_IDLE: SRS422A_IDLE(controllerOf(d)); return 1;
    case MPR_SEL_DEFAULT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(arg);
        if (!s) return 0;
        s->general.value[MPR_GS_PLAY_LATENCY] = kPlayLatency;
        s->general.value[MPR_GS_SEARCH_DURATION] = kSearchDuration;
        s->general.value[MPR_GS_REC_START_LATENCY] = kRecLatency;
        s->general.value[MPR_GS_REC_STOP_LATENCY] = kRecLatency;
        SRS422A_PREFS p;
        SRS422A_INIT_PREFS(&p);
        memcpy(s->kindArea, &p, sizeof p);
        return 1;
    }
    case MPR_SEL_EDIT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(arg);
        if (!s || !gSRS422A_HANDLERS.editPrefs) return 0;
        SRS422A_PREFS p = prefsOf(s);
        const int32_t ok = gSRS422A_HANDLERS.editPrefs(&p);
        if (ok) memcpy(s->kindArea, &p, sizeof p);
        return uint32_t(ok);
    }
    case MPR_SEL_RESET:
        abortJob(d);
        close(d);
        return open(d);
    case MPR_SEL_DESCRIBE: {
        auto *desc = static_cast<MPR_DESCRIPTION *>(arg);
        if (!desc) return 0;
        STR_C2P(kKindText, desc->kindText);
        desc->features = MPR_FEAT_EJECT;
        desc->capabilities = kCapabilities;
        desc->recordBits = kRecordBits;
        desc->maxPlayClips = 0;
        desc->maxRecordClips = 1;
        return 1;
    }
    case MPR_SEL_IMMEDIATE: return abortJob(d);
    default: return 0;
    }
}

// _MPR_DEV_CONTROL_TAPE.
uint32_t tapeControl(MPR_DEVICE *d, MPR_ACTION *a)
{
    SRS422A_DEVICE *c = controllerOf(d);
    const uintptr_t ref = reinterpret_cast<uintptr_t>(a);
    const bool clipOpen = d->status.transport & kRecordClipOpen;
    auto send = [&](int32_t selector, const uint32_t *value = nullptr, double speed = 0) {
        return uint32_t(SRS422A_CONTROL(c, selector, 0, value, controlDone, ref, speed));
    };
    switch (a->command) {
    case MPR_CMD_FFD: return send(SRS422A_SEL_FFWD);
    case MPR_CMD_REW: return send(SRS422A_SEL_REWIND);
    case MPR_CMD_PLAY: return send(SRS422A_SEL_PLAY, nullptr, a->speed);
    case MPR_CMD_STOP:
        _MPR_DEV_MODIFY_STATUS(d, 0, kRecordClipOpen, 0);
        return send(SRS422A_SEL_STOP);
    case MPR_CMD_STILL: return send(SRS422A_SEL_STILL);
    case MPR_CMD_SHUTTLE: return send(SRS422A_SEL_SHUTTLE, nullptr, a->speed);
    case MPR_CMD_STEP: return send(SRS422A_SEL_CUE_SHUTTLE, nullptr, int16_t(a->count));
    case MPR_CMD_GOTO:
        if (!(a->position.flags & MPR_POS_F_POSITION)) return 0;
        return send(SRS422A_SEL_CUE_SEARCH, &a->position.position);
    case MPR_CMD_OPEN_RECORD: {
        _MPR_DEV_MODIFY_STATUS(d, 0, kRecordClipOpen, 1);
        const uint32_t v = (a->spec.flags & MPR_CLIP_F_PASSED) ? kPresetInsert : kPresetAssemble;
        return send(SRS422A_SEL_EDIT_PRESET, &v);
    }
    case MPR_CMD_RECORD_ON: return send(clipOpen ? SRS422A_SEL_EDIT_ON : SRS422A_SEL_RECORD);
    case MPR_CMD_RECORD_OFF: return send(clipOpen ? SRS422A_SEL_EDIT_OFF : SRS422A_SEL_STOP);
    case MPR_CMD_CLOSE_RECORD: {
        if (clipOpen) _MPR_DEV_MODIFY_STATUS(d, 0, kRecordClipOpen, 0);
        return send(SRS422A_SEL_EDIT_PRESET, &kPresetOff);
    }
    case MPR_CMD_EJECT: return send(SRS422A_SEL_EJECT);
    case MPR_CMD_SET_LIMITS: return send(SRS422A_SEL_PRESET_TC, &a->position.position);
    default: return 0;
    }
}

void fieldChanged(uint8_t *rec, const CP_SETREC_FIELD *field) { CLS_ADR_STORED_FIELD_CHANGED(rec, 0, field); }

// The kind area's fields: the VTR's address (its serial port above all) and
// the cue shuttle speed.
const CP_SETREC_FIELD kFields[] = {
    CLS_ADR_FIELDS("vtr", offsetof(SRS422A_PREFS, adr)),
    {"vtrSerialPort", offsetof(SRS422A_PREFS, adr) + offsetof(CLS_ADR, serialPort), CP_SETF_PSTR,
     sizeof(CLS_ADR::serialPort), 0, sizeof(CLS_ADR::serialPort) - 1, nullptr, 0, 0},
    {"vtrCueShuttleSpeed", offsetof(SRS422A_PREFS, cueSpeed), CP_SETF_UINT, 1, 0, UINT8_MAX, nullptr, 0, 0},
};

}  // namespace

extern const MPR_KIND_DESC gcMPR_KIND_TAPE = {
    .kind = MPR_KIND_TAPE,
    .name = "tape",
    .driver = {tapeMain, tapeControl},
    .emulatorMain = nullptr,
};

extern const MPR_KIND_FIELDS gcMPR_KIND_TAPE_FIELDS = {
    .fields = kFields,
    .count = sizeof kFields / sizeof kFields[0],
    .changed = fieldChanged,
    .emulators = 0,
};
