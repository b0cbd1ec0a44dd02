/*
 * mprvsr.cpp -- player kind 8 ("VSR 2000 Board"): one slot of a slot-server
 * chassis (devices/vsr.h) behind the player interface. A decoder slot plays
 * the chassis's clips, an encoder slot records new ones, slot 6 drives the
 * VTR attached to the chassis.
 *
 * The kind area of the player's setup holds the slot's settings (VSR_PREFS)
 * as stored: big-endian, as the settings command writes it; the player's
 * first kind pointer holds the slot. Each command becomes one or two slot
 * actions or one chassis request, whose completion ends it with the
 * chassis's result; the slot's reports become the player's status, and its
 * board the player's description.
 */
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/datetext.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "devices/vsr.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"

namespace {

constexpr uint16_t kKindVsr = 8;
constexpr uint32_t kFeatures = 0x47, kVtrFeatures = 0x10;
constexpr uint32_t kDecoderCapabilities = 0x39E7, kVtrCapabilities = 0x20C7, kEncoderRecordBits = 0x5;
constexpr uint16_t kDecoderPlayClips = 20, kEncoderRecordClips = 1;
constexpr uint32_t kClipFlags = MPR_CLIP_F_MATERIAL | MPR_CLIP_F_CLIP_NUMBER;
constexpr uint32_t kInOutFlags = MPR_CLIP_T_IN | MPR_CLIP_T_OUT;
constexpr uint32_t kRecordNamed = MPR_CLIP_F_NAME | MPR_CLIP_F_MATERIAL;
constexpr double kFull = 100.0;
// Timing defaults, frames.
constexpr uint32_t kTimedPlay = 75, kTimedStill = 75, kPlayLatency = 4, kSearch = 75, kRecStart = 28, kRecStop = 3;
constexpr uint32_t kDeviceAlarm = 0x20, kDeviceOffline = 0x04;
constexpr const char *kKindText = "VSR 2000 Board";
constexpr const char *kVtrText = "VTR Controller via VSR-2000";
constexpr const char *kClockPattern = "HH:MM:SS:FF - ddd W dd/mm/yyyy";

// Packs four characters into one word, the first in the top byte: "VBIR" gives 0x56424952. The
// array reference of five (four characters and the terminator) makes a code of any other length
// fail to compile.
constexpr uint32_t code4(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint8_t(s[3]);
}
// Command 28's property codes and the board settings they are.
struct Setting {
    uint32_t code;
    int32_t property;
};
// setProperty searches this table. The codes here match those in the property lists below, so an
// entry taken from a list can be sent back to change the setting.
constexpr Setting kSettings[] = {
    {code4("VBIR"), VSR_P_BITRATE}, {code4("VINP"), VSR_P_INPUT}, {code4("VRES"), VSR_P_RESOLUTION},
    {code4("ACHN"), 7},             {code4("CCAP"), 9},
};
// Command 27's lists: a player that plays, one that records.
struct PropertyText {
    const char *name;
    uint32_t kind;
    uint32_t code;
    float minimum, maximum, value;
};
constexpr PropertyText kPlayProperties[2] = {
    {"Audio Output Channels", 2, code4("ACHN"), 1.0f, 2.0f, 1.0f},
    {"Closed Caption", 2, code4("CCAP"), 1.0f, 2.0f, 1.0f},
};
constexpr PropertyText kRecordProperties[2] = {
    {"Encoding Bitrate", 4, code4("VBIR"), 1.0f, 4.0f, 4.0f},
    {"Encoding Resolution", 4, code4("VRES"), 1.0f, 2.0f, 1.0f},
};

// Null after close() and after an open in which VSR_NEW gave no slot.
VSR_SLOT *slotOf(const MPR_DEVICE *d) { return static_cast<VSR_SLOT *>(d->kindPtr[0]); }

// Gives a native copy of the big-endian kind area. Changes to the copy reach the setup only
// through VSR_PREFS_TO_STORED.
VSR_PREFS prefsOf(const MPR_DEVICE_SETUP *s)
{
    VSR_PREFS p;
    VSR_PREFS_FROM_STORED(s->kindArea, &p);
    return p;
}

MPR_ACTION *actionOf(uintptr_t refcon) { return reinterpret_cast<MPR_ACTION *>(refcon); }
// The order matters: a completion may arrive after its action has gone, so the action must be
// known to exist before its device pointer is read.
bool alive(const MPR_ACTION *a) { return _MPR_ACTION_EXISTS(a) && _MPR_DEV_EXISTS(a->device); }

// _MPR_DEV_VSR_CLIP2MPR.
MPR_CLIPSPEC toMpr(const VSR_CLIPINFO &info)
{
    MPR_CLIPSPEC m{};
    m.flags = kClipFlags;
    // The name is a length byte followed by its text, so a five-character name copies six bytes.
    memcpy(m.name, info.name, size_t(info.name[0]) + 1);
    m.material[1] = info.id;
    m.timeFlags = kInOutFlags;
    m.outPoint = info.tc;
    return m;
}

// _MPR_DEV_CONTROL_VSR_COMPLETION.
void actionDone(int32_t result, const void *data, uintptr_t refcon)
{
    // The refcon is the action itself, as passed by vsrControl's slot lambda and by setProperty.
    MPR_ACTION *a = actionOf(refcon);
    if (!alive(a)) return;
    // Opening or closing a recording can return the clip concerned, and the action then ends with
    // its spec. Without data, or for any other command, only the result is passed on.
    if ((a->command == MPR_CMD_OPEN_RECORD || a->command == MPR_CMD_CLOSE_RECORD) && data) {
        _MPR_DEV_CONTROL_END_SPEC(a->device, result, a->clipRef, toMpr(*static_cast<const VSR_CLIPINFO *>(data)));
        return;
    }
    _MPR_DEV_CONTROL_END(a->device, result, a->clipRef, nullptr, 0);
}

// _MPR_DEV_CONTROL_VSR_DISK_COMPLETION.
void diskDone(int32_t result, const void *data, uintptr_t refcon)
{
    MPR_ACTION *a = actionOf(refcon);
    if (!alive(a)) return;
    // Listing and deleting both end here, and any chassis failure is reported as MPR_ERR_VTR
    // instead of the chassis's own code.
    if (result != VSR_OK) {
        _MPR_DEV_CONTROL_END(a->device, MPR_ERR_VTR, a->clipRef, nullptr, 0);
        return;
    }
    std::vector<MPR_CLIPSPEC> out;
    VSR_SLOT *s = slotOf(a->device);
    // The data pointer only signals that there is something to report; the clips themselves are
    // read from the chassis's own list. With no clips the action still ends with MPR_OK, a null
    // pointer and size 0.
    if (data && s)
        for (const VSR_CLIPINFO &i : s->chassis->info) out.push_back(toMpr(i));
    _MPR_DEV_CONTROL_END(a->device, MPR_OK, a->clipRef, out.empty() ? nullptr : out.data(),
                         uint32_t(out.size() * sizeof(MPR_CLIPSPEC)));
}

// _MPR_DEV_CONTROL_VSR_DATE_COMPLETION.
void clockDone(int32_t result, const void *data, uintptr_t refcon)
{
    // Here the refcon is the device, not an action: open() asks for the clock on its own account,
    // so there is no command to end and the answer goes only to the message log.
    auto *d = reinterpret_cast<MPR_DEVICE *>(refcon);
    if (!_MPR_DEV_EXISTS(d) || result != VSR_OK || !data) return;
    uint8_t pattern[64], text[256];
    STR_C2P(kClockPattern, pattern);
    CPT_TO_FORMAT_STRING(static_cast<const CPT *>(data), pattern, text);
    char info[256];
    STR_P2C(text, info);
    CP_CORE_MESSAGEC("[VSR] Time", 0, info, nullptr, 0, CP_MSG_LEVEL_MESSAGE);
}

void describeBoard(MPR_DEVICE *d, const VSR_BOARD &b)
{
    MPR_DESCRIPTION &desc = d->description;
    desc.features = kFeatures;
    // The encoder test comes first, so a board with both flags set is described as an encoder.
    // Zero capabilities with non-zero recordBits is also how propertyList recognises a player that
    // records.
    if (b.encoder) {
        desc.capabilities = 0;
        desc.recordBits = kEncoderRecordBits;
        desc.maxPlayClips = 0;
        desc.maxRecordClips = kEncoderRecordClips;
        memcpy(desc.kindText, b.name, size_t(b.name[0]) + 1);
    } else if (b.vtr) {
        // Replaces the kFeatures value set before the branches.
        desc.features = kVtrFeatures;
        desc.capabilities = kVtrCapabilities;
        desc.recordBits = 0;
        desc.maxPlayClips = desc.maxRecordClips = 0;
        STR_C2P(kVtrText, desc.kindText);
    } else {
        desc.capabilities = kDecoderCapabilities;
        desc.recordBits = 0;
        desc.maxPlayClips = kDecoderPlayClips;
        desc.maxRecordClips = 0;
        memcpy(desc.kindText, b.name, size_t(b.name[0]) + 1);
    }
    d->descriptionChanged = 1;
}

// _MPR_DEV_VSR_HOOK.
void slotHook(VSR_SLOT *, int32_t event, int32_t code, int32_t, const void *data, uintptr_t refcon)
{
    // The slot was created with the device as its refcon. Reports without data are dropped here,
    // so the branches below can read it unchecked.
    auto *d = reinterpret_cast<MPR_DEVICE *>(refcon);
    if (!_MPR_DEV_EXISTS(d) || !data) return;
    if (event == VSR_EV_BOARD) return describeBoard(d, *static_cast<const VSR_BOARD *>(data));
    if (event != VSR_EV_STATUS) return;
    if (code == VSR_HOOK_POSITION) {
        // The report is untyped bytes; copying them avoids assuming their alignment.
        memcpy(&d->status.position, data, sizeof d->status.position);
        d->statusChanged = 1;
    } else if (code == VSR_HOOK_DISK) {
        memcpy(&d->status.kindValue8, data, sizeof(float));
        d->statusChanged = 1;
    } else if (code == VSR_HOOK_STATE || code == VSR_HOOK_STATE_AGAIN) {
        uint32_t w;
        memcpy(&w, data, sizeof w);
        // One state word feeds both the device status and the transport status. Every flag is
        // written on each report, set or cleared, so none survives from an earlier state.
        _MPR_DEV_MODIFY_DEV_STATUS(d, kDeviceAlarm, (w & VSR_CF_0400) != 0);
        _MPR_DEV_MODIFY_DEV_STATUS(d, kDeviceOffline, (w & VSR_CF_1000) != 0);
        // Still and shuttle take precedence over playing: a word with both VSR_ST_PLAYING and
        // VSR_ST_STILL set shows the player as still and not as playing.
        const bool playing = (w & VSR_ST_PLAYING) && !(w & (VSR_ST_STILL | VSR_ST_SHUTTLE));
        _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_PLAYING, playing);
        _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_SHUTTLE, (w & VSR_ST_SHUTTLE) != 0);
        _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_STILL, (w & VSR_ST_STILL) != 0);
        _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_RECORDING, (w & VSR_ST_RECORDING) != 0);
    }
}

uint32_t open(MPR_DEVICE *d)
{
    const VSR_PREFS p = prefsOf(&d->setup);
    d->kindPtr[0] = VSR_NEW(&p, slotHook, reinterpret_cast<uintptr_t>(d));
    // One frame back from zero. It is set before the slot is checked, so it holds even when the
    // open fails.
    d->status.end = SMPTE_WORD_ADD(0, -1);
    if (!d->kindPtr[0]) return 0;
    VSR_BASE_CONTROL(slotOf(d), VSR_BC_CLOCK, nullptr, clockDone, reinterpret_cast<uintptr_t>(d));
    return 1;
}

uint32_t close(MPR_DEVICE *d)
{
    VSR_SLOT *s = slotOf(d);
    if (!s) return 0;
    VSR_KILL(&s);
    // VSR_KILL is given the address of the local copy, so the device's own pointer must be cleared
    // separately; otherwise slotOf would go on returning a slot that has been killed.
    d->kindPtr[0] = nullptr;
    return 1;
}

// _MPR_DEV_MAIN_VSR.
uint32_t vsrMain(MPR_DEVICE *d, int32_t selector, void *arg)
{
    switch (selector) {
    case MPR_SEL_OPEN: return open(d);
    case MPR_SEL_CLOSE: return close(d);
    case MPR_SEL_IDLE:
        if (!slotOf(d)) return 0;
        VSR_IDLE(slotOf(d));
        return 1;
    case MPR_SEL_DEFAULT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(arg);
        if (!s) return 0;
        // The defaults are counted in frames, but the general settings hold times, hence the
        // conversion on each line.
        s->general.value[MPR_GS_TIMED_PLAY_LATENCY] = SMPTE_FRAMES2TIME(kTimedPlay);
        s->general.value[MPR_GS_TIMED_STILL_LATENCY] = SMPTE_FRAMES2TIME(kTimedStill);
        s->general.value[MPR_GS_PLAY_LATENCY] = SMPTE_FRAMES2TIME(kPlayLatency);
        s->general.value[MPR_GS_SEARCH_DURATION] = SMPTE_FRAMES2TIME(kSearch);
        s->general.value[MPR_GS_REC_START_LATENCY] = SMPTE_FRAMES2TIME(kRecStart);
        s->general.value[MPR_GS_REC_STOP_LATENCY] = SMPTE_FRAMES2TIME(kRecStop);
        VSR_PREFS p;
        VSR_INIT_PREFS(&p);
        VSR_PREFS_TO_STORED(&p, s->kindArea);
        return 1;
    }
    case MPR_SEL_EDIT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(arg);
        if (!s) return 0;
        VSR_PREFS p = prefsOf(s);
        const int32_t ok = VSR_EDIT_PREFS(&p);
        // A refused edit leaves the stored area untouched, since only the native copy was edited.
        if (ok) VSR_PREFS_TO_STORED(&p, s->kindArea);
        return uint32_t(ok);
    }
    case MPR_SEL_RESET:
        // The result is ignored on purpose of the sequence: with no slot open, close() returns 0
        // and the reset simply becomes an open.
        close(d);
        return open(d);
    case MPR_SEL_DESCRIBE: {
        auto *desc = static_cast<MPR_DESCRIPTION *>(arg);
        if (!desc) return 0;
        // A neutral description without abilities. The real figures come from describeBoard once
        // the slot reports its board.
        desc->capabilities = desc->recordBits = 0;
        desc->maxPlayClips = desc->maxRecordClips = 0;
        STR_C2P(kKindText, desc->kindText);
        return 1;
    }
    case MPR_SEL_IMMEDIATE:
        // No completion is passed, so the abort itself ends no action.
        return uint32_t(VSR_SLOT_CONTROL(slotOf(d), VSR_SC_ABORT, 0, 0, nullptr, nullptr, 0, 0));
    default: return 0;
    }
}

uint32_t clipIdOf(const MPR_CLIPSPEC &s) { return s.material[1]; }
// The id in material[1] is relied on only when this flag is set; opening for play and deleting
// both check it first.
bool numbered(const MPR_CLIPSPEC &s) { return (s.flags & MPR_CLIP_F_CLIP_NUMBER) != 0; }

// Command 27's list: two records, by what the player does.
void propertyList(MPR_DEVICE *d, MPR_ACTION *a)
{
    MPR_PROPERTY list[2]{};
    // Non-zero capabilities select the playing list, otherwise non-zero recordBits the recording
    // one. With both zero, as before a board is described, the two records go out zeroed.
    const PropertyText *t = d->description.capabilities ? kPlayProperties
                            : d->description.recordBits ? kRecordProperties
                                                        : nullptr;
    for (int i = 0; t && i < 2; i++) {
        STR_C2P_MAX(t[i].name, list[i].name, sizeof list[i].name - 1);
        list[i].kind = t[i].kind;
        list[i].code = t[i].code;
        list[i].minimum = t[i].minimum;
        list[i].maximum = t[i].maximum;
        list[i].value = t[i].value;
    }
    // The completion owns the list it is handed (MPR_COMPLETION_OWNS_DATA).
    void *copy = a->completion ? MEM_COPY_MEM(list, sizeof list, MEM_F_ALLOC) : nullptr;
    // Without a completion no copy is made, as nobody would take ownership of it. In that case, or
    // if the allocation fails, the action ends with MPR_OK, null and size 0.
    _MPR_DEV_CONTROL_END(d, MPR_OK, a->clipRef, copy, copy ? uint32_t(sizeof list) : 0);
}

int32_t setProperty(VSR_SLOT *s, MPR_ACTION *a)
{
    // A missing property ends the action at once and returns 1, meaning handled. A known code
    // leaves the ending to actionDone; its float value is cut to an integer, so 2.0 is sent as 2.
    const auto *p = static_cast<const MPR_PROPERTY *>(a->property);
    if (!p) {
        _MPR_DEV_CONTROL_END(a->device, MPR_ERR_FAILED, a->clipRef, nullptr, 0);
        return 1;
    }
    for (const Setting &k : kSettings)
        if (k.code == p->code)
            return VSR_SET_PROPERTY(s, k.property, int32_t(p->value), actionDone, reinterpret_cast<uintptr_t>(a));
    return 0;
}

// _MPR_DEV_CONTROL_VSR.
uint32_t vsrControl(MPR_DEVICE *d, MPR_ACTION *a)
{
    VSR_SLOT *s = slotOf(d);
    const uintptr_t ref = reinterpret_cast<uintptr_t>(a);
    // Ends the action immediately, for commands decided here without waiting for the chassis.
    const auto end = [&](int32_t result) {
        _MPR_DEV_CONTROL_END(d, result, a->clipRef, nullptr, 0);
        return 1u;
    };
    const auto slot = [&](int32_t selector, uint32_t clip = 0, const void *pointer = nullptr, double speed = 0,
                          bool done = true) {
        // With done false neither completion nor refcon is passed. Preparatory steps use this, so
        // that only the last slot action of a command ends it; otherwise the action could be ended
        // before its real work was done.
        return VSR_SLOT_CONTROL(s, selector, 0, clip, pointer, done ? actionDone : nullptr, done ? ref : 0, speed);
    };
    const uint32_t id = a->clip ? clipIdOf(a->clip->spec) : 0;
    const auto select = [&] { slot(VSR_SC_SELECT, id, nullptr, 0, false); };
    const uint16_t cmd = a->command;
    // These commands use a->clip below without testing it, so this check must stay ahead of the
    // switch. It also precedes the slot check, so they end with this error even when no slot is
    // open.
    if (!a->clip && (cmd == MPR_CMD_OPEN_PLAY || cmd == MPR_CMD_CLOSE_PLAY || cmd == MPR_CMD_TIMED_PLAY ||
                     cmd == MPR_CMD_TIMED_STILL))
        return end(MPR_ERR_CLIP_NOT_OPEN);
    if (!s) return 0;
    switch (cmd) {
    case MPR_CMD_OPEN_PLAY:
        if (!numbered(a->clip->spec)) return end(MPR_ERR_FAILED);
        // The lookup's return value is used directly: non-zero counts as found, and the action
        // ends here without a completion.
        return end(slot(VSR_SC_FIND, id, nullptr, 0, false) ? MPR_OK : MPR_ERR_CLIP_NOT_OPEN);
    case MPR_CMD_CLOSE_PLAY: return end(MPR_OK);
    case MPR_CMD_FFD: return uint32_t(slot(VSR_SC_SHUTTLE, 0, nullptr, kFull));
    case MPR_CMD_REW: return uint32_t(slot(VSR_SC_SHUTTLE, 0, nullptr, -kFull));
    case MPR_CMD_PLAY:
        if (a->clip) select();
        return uint32_t(slot(VSR_SC_PLAY));
    case MPR_CMD_STOP: return uint32_t(slot(VSR_SC_STOP));
    case MPR_CMD_STILL: return uint32_t(slot(VSR_SC_STILL));
    case MPR_CMD_SHUTTLE: return uint32_t(slot(VSR_SC_SHUTTLE, 0, nullptr, a->speed));
    case MPR_CMD_STEP:
        if (a->clip) select();
        // The low 16 bits of the count are read as signed, so 0xFFFF becomes -1, a step backwards.
        // The slot takes the count in its speed argument.
        return uint32_t(slot(VSR_SC_STEP, 0, nullptr, int16_t(a->count)));
    case MPR_CMD_GOTO:
        if (a->clip) select();
        if (!(a->position.flags & MPR_POS_F_POSITION)) return end(MPR_ERR_FAILED);
        return uint32_t(slot(VSR_SC_GOTO, 0, &a->position.position));
    case MPR_CMD_SELECT: {
        if (!a->clip) return 0;
        // Stop, select and cue go out in this order, and only the cue carries the completion, so
        // the command ends when the cue does.
        slot(VSR_SC_STOP, 0, nullptr, 0, false);
        select();
        const uint32_t in = a->clip->spec.inPoint;
        return uint32_t(slot(VSR_SC_CUE, 0, &in));
    }
    case MPR_CMD_TIMED_PLAY:
    case MPR_CMD_TIMED_STILL: {
        select();
        const CPT &t = a->timed.start;
        // Packs the start time one byte per part: hours 1, minutes 2, seconds 3, frames 4 give
        // 0x01020304.
        const uint32_t at = uint32_t(t.hours) << 24 | uint32_t(t.minutes) << 16 | uint32_t(t.seconds) << 8 | t.frames;
        // Without the start flag the slot gets a null pointer in place of a time.
        const void *p = (a->timed.flags & MPR_TIMED_F_START) ? &at : nullptr;
        return uint32_t(slot(cmd == MPR_CMD_TIMED_PLAY ? VSR_SC_PLAY_AT : VSR_SC_CUE, 0, p));
    }
    case MPR_CMD_OPEN_RECORD: {
        // Either flag is enough. With only the material flag the name may be empty, and n below is
        // then 0.
        if (!(a->spec.flags & kRecordNamed)) return end(MPR_ERR_FAILED);
        VSR_CLIPINFO info{};
        // The length byte is capped, so an overlong name is cut to VSR_CLIPNAME_MAX characters and
        // the copy never exceeds that.
        const uint32_t n = a->spec.name[0] < VSR_CLIPNAME_MAX ? a->spec.name[0] : VSR_CLIPNAME_MAX;
        info.name[0] = uint8_t(n);
        memcpy(info.name + 1, a->spec.name + 1, n);
        info.tc = a->spec.outPoint;
        return uint32_t(slot(VSR_SC_OPEN_RECORD, 0, &info));
    }
    case MPR_CMD_RECORD_ON: return uint32_t(slot(VSR_SC_RECORD_ON));
    case MPR_CMD_RECORD_OFF: return uint32_t(slot(VSR_SC_RECORD_OFF));
    case MPR_CMD_CLOSE_RECORD: return uint32_t(slot(VSR_SC_CLOSE_RECORD));
    case MPR_CMD_LIST_CLIPS: return uint32_t(VSR_BASE_CONTROL(s, VSR_BC_CLIPINFO, nullptr, diskDone, ref));
    case MPR_CMD_DELETE_CLIP: {
        if (!numbered(a->spec)) return end(MPR_ERR_FAILED);
        const uint32_t clip = clipIdOf(a->spec);
        return uint32_t(VSR_BASE_CONTROL(s, VSR_BC_DELETE, &clip, diskDone, ref));
    }
    case MPR_CMD_GET_PROPERTY: propertyList(d, a); return 1;
    case MPR_CMD_SET_PROPERTY: return uint32_t(setProperty(s, a));
    // Commands not listed are ended with an error, so their actions do not stay pending.
    default: return end(MPR_ERR_FAILED);
    }
}

void fieldChanged(uint8_t *rec, const CP_SETREC_FIELD *field) { CLS_ADR_STORED_FIELD_CHANGED(rec, 0, field); }

// The kind area's fields: the chassis's address, the slot and the log flag.
const CP_SETREC_FIELD kFields[] = {
    CLS_ADR_FIELDS("vsr", offsetof(VSR_PREFS, adr)),
    {"vsrSerialPort", offsetof(VSR_PREFS, adr) + offsetof(CLS_ADR, serialPort), CP_SETF_PSTR,
     sizeof(CLS_ADR::serialPort), 0, sizeof(CLS_ADR::serialPort) - 1, nullptr, 0, 0},
    {"vsrSlot", offsetof(VSR_PREFS, slot), CP_SETF_UINT, sizeof(VSR_PREFS::slot), 1, VSR_SLOTS, nullptr, 0, 0},
    {"vsrLog", offsetof(VSR_PREFS, log), CP_SETF_UINT, sizeof(VSR_PREFS::log), 0, 1, nullptr, 0, 0},
};

}  // namespace

// A const object at namespace scope is local to its source file by default in C++; extern makes
// the descriptor visible to the rest of the program.
extern const MPR_KIND_DESC gcMPR_KIND_VSR = {
    .kind = kKindVsr, .name = "vsr", .driver = {vsrMain, vsrControl}, .emulatorMain = nullptr,
};
extern const MPR_KIND_FIELDS gcMPR_KIND_VSR_FIELDS = {
    .fields = kFields,
    .count = sizeof kFields / sizeof kFields[0],
    .changed = fieldChanged,
    .emulators = MPR_SETUP_FIELDS_PLAYERS,
};
