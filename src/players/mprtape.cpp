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
 *
 * The kind's emulator, "Sony RS422 Protocol Emulator": a 9-pin VTR
 * emulator (devices/srs422aemu.h) on a serial line, through which an edit
 * controller drives the emulator's attached player as if it were a VTR.
 * Its kind area holds the emulator's 916-byte settings (see prefsOfEmu for
 * their form in memory); its first kind pointer the emulator; kindWords
 * 0-2 the pending cue, its deadline (ticks, 0 none) and whether a Goto is
 * on its way. What the emulator reports becomes a command of the attached
 * player; cues wait 4 ticks, so a burst of them is one Goto to the last.
 */
#include <cstddef>
#include <cstring>

#include "core/smpte.h"
#include "core/strings.h"
#include "core/timers.h"
#include "devices/srs422a.h"
#include "devices/srs422aemu.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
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

}  // namespace

void _MPR_VTR_GENERAL_DEFAULTS(MPR_DEVICE_SETUP *s)
{
    s->general.value[MPR_GS_PLAY_LATENCY] = kPlayLatency;
    s->general.value[MPR_GS_SEARCH_DURATION] = kSearchDuration;
    s->general.value[MPR_GS_REC_START_LATENCY] = kRecLatency;
    s->general.value[MPR_GS_REC_STOP_LATENCY] = kRecLatency;
}

namespace {

// The day's last frame as the status's end limit.
void endOfDay(MPR_DEVICE *d)
{
    SMPTERec last{};
    SMPTE_TIMEADD(&last, -1);
    d->status.end = SMPTE_TO_WORD(&last);
}

uint32_t open(MPR_DEVICE *d)
{
    const SRS422A_PREFS p = prefsOf(&d->setup);
    d->kindPtr[0] = SRS422A_NEW(&p, controllerHook, reinterpret_cast<uintptr_t>(d));
    endOfDay(d);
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
        _MPR_VTR_GENERAL_DEFAULTS(s);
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

/* ---- the emulation port -------------------------------------------------------------------- */

constexpr const char *kEmuKindText = "Sony RS422 Protocol Emulator";
constexpr uint32_t kEmuRecordBits = MPR_REC_RECORDS;
constexpr uint32_t kCueTicks = 4;
constexpr uint32_t kPropMaxDuration = 0x6D617864;   // 'maxd'
// kindWords of the emulator's record.
enum : uint32_t {
    kPendingCue = 0,
    kPendingDeadline = 1,
    kGotoInFlight = 2,
};
// The player layer's emulation modes -> the emulator's.
constexpr int16_t kEmuModes[] = {SRS422A_EMU_MODE_SILENT, SRS422A_EMU_MODE_CUES, SRS422A_EMU_MODE_EDIT_PLAY};

constexpr uint32_t kSlaveAt = offsetof(SRS422A_EMU_PREFS, slave);
constexpr uint32_t kSlaveWordAt = offsetof(SRS422A_EMU_PREFS, slaveConfigured);

SRS422A_EMULATOR *emulatorOf(const MPR_DEVICE *d) { return static_cast<SRS422A_EMULATOR *>(d->kindPtr[0]); }

// The kind area in memory is as the players' records leave a kind-6 area:
// the own address in host order, the u16 at 458 (slave configured, then
// the reserved byte) as a host word, everything else in its stored form.
SRS422A_EMU_PREFS prefsOfEmu(const MPR_DEVICE_SETUP *s)
{
    uint8_t stored[SRS422A_EMU_PREFS_SIZE];
    memcpy(stored, s->kindArea, sizeof stored);
    CLS_ADR a;
    memcpy(&a, s->kindArea, sizeof a);
    CLS_ADR_TO_STORED(&a, stored);
    uint16_t w;
    memcpy(&w, s->kindArea + kSlaveWordAt, sizeof w);
    stored[kSlaveWordAt] = uint8_t(w >> 8);
    stored[kSlaveWordAt + 1] = uint8_t(w);
    SRS422A_EMU_PREFS p;
    SRS422A_EMU_PREFS_FROM_STORED(stored, &p);
    return p;
}

void storeEmuPrefs(MPR_DEVICE_SETUP *s, const SRS422A_EMU_PREFS &p)
{
    uint8_t stored[SRS422A_EMU_PREFS_SIZE];
    SRS422A_EMU_PREFS_TO_STORED(&p, stored);
    memcpy(s->kindArea, stored, sizeof stored);
    memcpy(s->kindArea, &p.adr, sizeof p.adr);
    const uint16_t w = uint16_t(stored[kSlaveWordAt] << 8 | stored[kSlaveWordAt + 1]);
    memcpy(s->kindArea + kSlaveWordAt, &w, sizeof w);
}

MPR_DEVICE *attachedOf(const MPR_DEVICE *e)
{
    return e->setup.attachedPlayer ? _MPR_DEV_FIND(nullptr, e->setup.attachedPlayer, 0) : nullptr;
}

void toPlayer(const MPR_DEVICE *player, uint16_t command, const void *data = nullptr)
{
    MPR_CONTROL(player->setup.deviceId, command, uint32_t(-1), data, nullptr, nullptr, 0);
}

// What the attached player holds open: 2 a record clip, 1 a play clip, 0 none.
uint16_t openClips(const MPR_DEVICE *player)
{
    uint16_t state = 0;
    for (const MPR_OPEN_CLIP *c = player->clips; c; c = c->next) {
        if (c->record) return SRS422A_EMU_STATE_RECORDS;
        state = SRS422A_EMU_STATE_PLAYS;
    }
    return state;
}

void emuEvent(MPR_DEVICE *e, const MPR_DEVICE *player, int32_t event, void *pointer)
{
    struct Map {
        int32_t event;
        uint16_t command;
    };
    static constexpr Map kMap[] = {
        {SRS422A_EMU_EV_PLAY, MPR_CMD_PLAY},          {SRS422A_EMU_EV_EDIT_END, MPR_CMD_STOP},
        {SRS422A_EMU_EV_STOP, MPR_CMD_STILL},         {SRS422A_EMU_EV_FFWD, MPR_CMD_FFD},
        {SRS422A_EMU_EV_REWIND, MPR_CMD_REW},         {SRS422A_EMU_EV_RECORD, MPR_CMD_RECORD_ON},
        {SRS422A_EMU_EV_RECORD_IN, MPR_CMD_RECORD_ON}, {SRS422A_EMU_EV_RECORD_OUT, MPR_CMD_RECORD_OFF},
    };
    for (const Map &m : kMap)
        if (m.event == event) return toPlayer(player, m.command);
    if (event == SRS422A_EMU_EV_SHUTTLE && pointer) {
        toPlayer(player, MPR_CMD_SHUTTLE, pointer);
    } else if (event == SRS422A_EMU_EV_CUE && pointer) {
        memcpy(&e->kindWords[kPendingCue], pointer, sizeof(uint32_t));
        e->kindWords[kPendingDeadline] = TIMEOUT_MARK(kCueTicks, 0);
    }
}

// _MPR_DEV_SRS422A_EMU_HOOK.
void emuHook(SRS422A_EMULATOR *, int32_t kind, int32_t what, int32_t event, void *pointer, uintptr_t refcon)
{
    auto *e = reinterpret_cast<MPR_DEVICE *>(refcon);
    if (!_MPR_DEV_EXISTS(e)) return;
    MPR_DEVICE *player = attachedOf(e);
    if (kind == SRS422A_EMU_K_EVENT) {
        if (player) emuEvent(e, player, event, pointer);
    } else if (kind == SRS422A_EMU_K_QUESTION) {
        if (!player || !pointer) return;
        if (what == SRS422A_EMU_W_TIME) {
            memcpy(pointer, &player->status.position, sizeof(uint32_t));
        } else if (what == SRS422A_EMU_W_STATE) {
            const uint16_t state = openClips(player);
            if (state) memcpy(pointer, &state, sizeof state);
        }
    } else if (kind == SRS422A_EMU_K_INFO && what == SRS422A_EMU_W_DURATION && pointer && player) {
        int32_t frames;
        memcpy(&frames, pointer, sizeof frames);
        MPR_PROPERTY prop{};
        prop.code = kPropMaxDuration;
        prop.value = float(frames);
        toPlayer(player, MPR_CMD_SET_PROPERTY, &prop);
    }
}

// _MPR_DEV_SRS422A_EMU_HOOK_BUSY: the Goto ended.
void gotoDone(uint32_t, int32_t, uint32_t, uint32_t, void *, uint32_t, uint32_t emulatorId)
{
    if (MPR_DEVICE *e = _MPR_DEV_FIND_EMU(nullptr, emulatorId, 0)) e->kindWords[kGotoInFlight] = 0;
}

uint32_t pendingCue(MPR_DEVICE *e)
{
    uint32_t &deadline = e->kindWords[kPendingDeadline];
    if (!deadline || !TIMEOUT_IS_EXPIRED(deadline) || e->kindWords[kGotoInFlight]) return 1;
    const MPR_DEVICE *player = attachedOf(e);
    if (!player) return 0;
    deadline = 0;
    e->kindWords[kGotoInFlight] = 1;
    MPR_POSITION go{};
    go.flags = MPR_POS_F_POSITION;
    go.position = e->kindWords[kPendingCue];
    const uint32_t id = e->setup.deviceId;
    if (!MPR_CONTROL(player->setup.deviceId, MPR_CMD_GOTO, uint32_t(-1), &go, nullptr, gotoDone, id))
        if (MPR_DEVICE *still = _MPR_DEV_FIND_EMU(nullptr, id, 0)) still->kindWords[kGotoInFlight] = 0;
    return 1;
}

// _MPR_DEV_EMU_MAIN_TAPE.
uint32_t emuMain(MPR_DEVICE *d, int32_t selector, void *arg)
{
    switch (selector) {
    case MPR_SEL_OPEN: {
        const SRS422A_EMU_PREFS p = prefsOfEmu(&d->setup);
        d->kindPtr[0] = SRS422A_EMU_NEW(&p, emuHook, reinterpret_cast<uintptr_t>(d));
        endOfDay(d);
        return d->kindPtr[0] ? 1 : 0;
    }
    case MPR_SEL_CLOSE: {
        SRS422A_EMULATOR *em = emulatorOf(d);
        if (!em) return 0;
        SRS422A_EMU_KILL(&em);
        d->kindPtr[0] = nullptr;
        return 1;
    }
    case MPR_SEL_IDLE: SRS422A_EMU_IDLE(emulatorOf(d)); return pendingCue(d);
    case MPR_SEL_DEFAULT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(arg);
        if (!s) return 0;
        _MPR_VTR_GENERAL_DEFAULTS(s);
        SRS422A_EMU_PREFS p;
        SRS422A_EMU_INIT_PREFS(&p);
        storeEmuPrefs(s, p);
        return 1;
    }
    case MPR_SEL_EDIT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(arg);
        if (!s) return 0;
        SRS422A_EMU_PREFS p = prefsOfEmu(s);
        const int32_t ok = SRS422A_EMU_EDIT_PREFS(&p);
        if (ok) storeEmuPrefs(s, p);
        return uint32_t(ok);
    }
    case MPR_SEL_DESCRIBE: {
        auto *desc = static_cast<MPR_DESCRIPTION *>(arg);
        if (!desc) return 0;
        STR_C2P(kEmuKindText, desc->kindText);
        desc->features = MPR_FEAT_EJECT;
        desc->capabilities = kCapabilities;
        desc->recordBits = kEmuRecordBits;
        desc->maxPlayClips = 0;
        desc->maxRecordClips = 0;
        return 1;
    }
    case MPR_SEL_EMU_MODE: {
        const auto *mode = static_cast<const uint16_t *>(arg);
        if (mode && *mode < sizeof kEmuModes / sizeof kEmuModes[0]) SRS422A_EMU_SET_MODE(emulatorOf(d), kEmuModes[*mode]);
        return 1;
    }
    default: return 0;
    }
}

void emuFieldChanged(uint8_t *rec, const CP_SETREC_FIELD *field)
{
    CLS_ADR_STORED_FIELD_CHANGED(rec, field->offset >= kSlaveAt ? kSlaveAt : 0, field);
}

#define EMU_SERIAL_PORT(name, base)                                                                             \
    {name, (base) + offsetof(CLS_ADR, serialPort), CP_SETF_PSTR, sizeof(CLS_ADR::serialPort), 0,               \
     sizeof(CLS_ADR::serialPort) - 1, nullptr, 0, 0}

// The emulator's kind area in its stored form: its own address and the
// slave VTR's (their serial ports above all), and whether a slave is set.
const CP_SETREC_FIELD kEmuFields[] = {
    CLS_ADR_FIELDS("emu", 0),
    EMU_SERIAL_PORT("emuSerialPort", 0),
    {"emuSlaveConfigured", kSlaveWordAt, CP_SETF_UINT, 1, 0, 1, nullptr, 0, 0},
    CLS_ADR_FIELDS("emuSlave", kSlaveAt),
    EMU_SERIAL_PORT("emuSlaveSerialPort", kSlaveAt),
};

}  // namespace

extern const MPR_KIND_DESC gcMPR_KIND_TAPE = {
    .kind = MPR_KIND_TAPE,
    .name = "tape",
    .driver = {tapeMain, tapeControl},
    .emulatorMain = emuMain,
};

extern const MPR_KIND_FIELDS gcMPR_KIND_TAPE_FIELDS = {
    .fields = kFields,
    .count = sizeof kFields / sizeof kFields[0],
    .changed = fieldChanged,
    .emulators = MPR_SETUP_FIELDS_PLAYERS,
};

extern const MPR_KIND_FIELDS gcMPR_KIND_TAPE_EMU_FIELDS = {
    .fields = kEmuFields,
    .count = sizeof kEmuFields / sizeof kEmuFields[0],
    .changed = emuFieldChanged,
    .emulators = MPR_SETUP_FIELDS_EMULATORS,   // the emulator's 916-byte record
};
