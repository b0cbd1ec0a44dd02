/*
 * mprvdcp.cpp -- player kinds 9 ("Omneon via VDCP"), 10 (VDCP) and 18
 * ("MediaStream"), a VDCP disk-server controller (devices/vdcp.h) behind
 * the player interface, and kind 31, the AMP controller of the same
 * interface. They differ in their defaults and descriptions, the
 * controller's Omneon and MediaStream bytes, kind 9 dropping a ".mov"
 * extension from clip names, kinds 10 and 18 waiting after a delete, and
 * the VDCP kinds taking a lone empty name for no list.
 *
 * The kind area of the player's setup holds the controller's settings
 * (VDCP_PREFS) as stored: big-endian, as the settings command writes it; the player's first kind pointer
 * holds the controller; an open clip's kind word its controller clip id.
 * Each command becomes one port or disk action; its completion ends the
 * command with 0, or -330 for any other result; a refused action ends it
 * with -333. The controller's reports become the player's status.
 */
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/async.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "devices/vdcp.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
#include "players/mprplace.h"
#include "players/mprstat.h"

namespace {

// Translates between the player layer and a disk-server controller in both directions. vdcpMain
// opens, idles, edits and describes the controller, and vdcpControl turns each command into a
// controller action carrying the action pointer as its reference. controllerDone later uses that
// pointer to end the command, at once or through a delay, while controllerHook feeds position,
// storage and status reports into the player. Loading a clip stores the controller's clip id in
// the open clip, and later actions on that clip send it along. The setup's kind selects the
// function table at each call, so it has to stay the same while a controller is open.
constexpr uint16_t kKindOmneon = 9, kKindVdcp = 10, kKindMediaStream = 18, kKindAmp = 31;
constexpr uint32_t kPlayCapabilities = 0x1DE7, kRecordBits = 0x25, kFeatures = 0x927, kAmpFeatures = 0x907,
                   kAmpNoPlayCapabilities = MPR_CAP_OPEN_CLIPS;
constexpr uint16_t kMaxPlayClips = 20, kMaxRecordClips = 1;
// Five seconds at 25 frames a second; at other rates the same count lasts a different time.
constexpr uint32_t kDeleteFrames = 125;
constexpr uint32_t kClipFlags = 2, kInOutFlags = 3;
// An open for play uses the in point only when both of these bits are set.
constexpr uint32_t kTimeInOut = 0x10, kTimeIn = 0x1;
// The general settings' defaults (time values): VDCP kinds, AMP kind.
struct Defaults {
    // Values are time codes with one byte each for hours, minutes, seconds and frames: 0x00000400
    // is four seconds, 16 is sixteen frames. The open value fills three settings.
    uint32_t open, playLatency, search, recStart, recStop;
};
constexpr Defaults kVdcpDefaults = {0x00000400, 16, 20, 0x00000100, 1};
constexpr Defaults kAmpDefaults = {0x00000300, 5, 20, 1, 1};

// The controller's functions: VDCP or AMP.
struct Controller {
    // Both families share the VDCP_DEVICE and VDCP_PREFS types, so the compiler can't tell their
    // objects apart; a controller must be idled, used and killed through the table that created
    // it.
    void (*initPrefs)(VDCP_PREFS *);
    int32_t (*editPrefs)(VDCP_PREFS *);
    VDCP_DEVICE *(*create)(const VDCP_PREFS *, VDCP_HOOK, uintptr_t);
    void (*kill)(VDCP_DEVICE **);
    void (*idle)(VDCP_DEVICE *);
    int32_t (*port)(VDCP_DEVICE *, int32_t, uint32_t, const void *, uint32_t, VDCP_COMPLETION, uintptr_t, double);
    int32_t (*disk)(VDCP_DEVICE *, int32_t, uint32_t, VDCP_COMPLETION, uintptr_t);
    int32_t (*abortAll)(VDCP_DEVICE *);
};
// Entries are positional. Each slot has its own signature, so swapping two of them fails to
// compile, but putting a function of the other family in the right slot does not.
constexpr Controller kVdcp = {VDCP_INIT_PREFS, VDCP_EDIT_PREFS,  VDCP_NEW,          VDCP_KILL,
                              VDCP_IDLE,       VDCP_PORT_CONTROL, VDCP_DISK_CONTROL, VDCP_ABORT_ALL};
constexpr Controller kAmp = {VDCP_AMP_INIT_PREFS, VDCP_AMP_EDIT_PREFS,  VDCP_AMP_NEW,          VDCP_AMP_KILL,
                             VDCP_AMP_IDLE,       VDCP_AMP_PORT_CONTROL, VDCP_AMP_DISK_CONTROL, VDCP_AMP_ABORT_ALL};
bool isAmp(const MPR_DEVICE *d) { return d->setup.kind == kKindAmp; }
const Controller &ctlOf(const MPR_DEVICE *d) { return isAmp(d) ? kAmp : kVdcp; }

VDCP_DEVICE *controllerOf(const MPR_DEVICE *d) { return static_cast<VDCP_DEVICE *>(d->kindPtr[0]); }

VDCP_PREFS prefsOf(const MPR_DEVICE_SETUP *s)
{
    VDCP_PREFS p;
    VDCP_PREFS_FROM_STORED(s->kindArea, &p);
    return p;
}

// Controller status word -> player bit.
struct Bit {
    uint32_t word, bit;
};
constexpr Bit kDeviceState[] = {
    {VDCP_S_PORT_DOWN, MPR_DS_LOCAL}, {VDCP_S_OFFLINE, MPR_DS_OFFLINE}, {VDCP_S_AMP_NO_MEDIUM, MPR_DS_NO_MEDIUM},
    {VDCP_S_B2_BIT4, 0x20},           {VDCP_S_B2_BIT5, 0x40},
};
// VDCP_S_PLAYING is absent because its player bit depends on other bits too; statusMap works it
// out separately.
constexpr Bit kTransport[] = {
    {VDCP_S_BIT5, MPR_TR_SHUTTLE},      {VDCP_S_STILL, MPR_TR_STILL},
    {VDCP_S_AMP_REWIND, MPR_TR_REWIND}, {VDCP_S_AMP_FFWD, MPR_TR_FFWD},
    {0x200, MPR_TR_LOCATE_SHUTTLE},     {0x400, MPR_TR_LOCATE_SEARCH},
    {VDCP_S_RECORDING, MPR_TR_RECORDING},
};

// The player bits of a controller status word: transport and device state.
void statusMap(MPR_DEVICE *d, uint32_t word)
{
    // Bits are set and cleared alike, so each status word replaces the earlier state of the mapped
    // bits.
    for (const Bit &b : kDeviceState) _MPR_DEV_MODIFY_DEV_STATUS(d, b.bit, (word & b.word) != 0);
    // Still and VDCP_S_BIT5 override playing: a word with both VDCP_S_PLAYING and VDCP_S_STILL
    // shows the player as still and not playing.
    const bool playing = (word & VDCP_S_PLAYING) && !(word & (VDCP_S_STILL | VDCP_S_BIT5));
    _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_PLAYING, playing);
    for (const Bit &b : kTransport) _MPR_DEV_MODIFY_STATUS(d, 0, b.bit, (word & b.word) != 0);
}

// _MPR_DEV_VDCP_HOOK.
void controllerHook(VDCP_DEVICE *, int32_t, int32_t code, int32_t, const void *data, uintptr_t refcon)
{
    auto *d = reinterpret_cast<MPR_DEVICE *>(refcon);
    // The reference is a bare pointer, so the device is looked up before it is used; a report
    // without data is dropped.
    if (!_MPR_DEV_EXISTS(d) || !data) return;
    if (code == VDCP_HOOK_POSITION) {
        d->status.position = *static_cast<const uint32_t *>(data);
        d->statusChanged = 1;
    } else if (code == VDCP_HOOK_STORAGE) {
        // The float's bytes are copied unconverted, so a reader of this field must treat it as a
        // float.
        memcpy(&d->status.kindValue8, data, sizeof(float));
        d->statusChanged = 1;
    } else if (code == VDCP_HOOK_STATUS) {
        statusMap(d, *static_cast<const uint32_t *>(data));
    }
}

// _MPR_DEV_VDCP_CLIP2MPR.
MPR_CLIPSPEC toMpr(const VDCP_CLIPSPEC &v)
{
    // Zeroing leaves the in point at 0, so the out point below equals the duration: a ten-second
    // clip, 0x00000A00, gets in 0 and out 0x00000A00. The controller's start is not carried over.
    MPR_CLIPSPEC m{};
    m.flags = kClipFlags;
    // Names carry their length in the first byte. It is capped at the room left after that byte,
    // and the capped value is stored so that length and text agree.
    const uint32_t n = v.id[0] < sizeof m.name - 1 ? v.id[0] : sizeof m.name - 1;
    m.name[0] = uint8_t(n);
    memcpy(m.name + 1, v.id + 1, n);
    m.timeFlags = kInOutFlags;
    m.outPoint = v.duration;
    return m;
}

// The action's end `frames` later (_MPR_DEV_VDCP_SEARCH_COMPL); at once
// when no delay can be had.
int32_t laterEnded(int32_t, uintptr_t refcon)
{
    auto *a = reinterpret_cast<MPR_ACTION *>(refcon);
    // The action or its device may have gone during the wait, and nothing here cancels the delay,
    // so both are checked again.
    if (_MPR_ACTION_EXISTS(a) && _MPR_DEV_EXISTS(a->device)) _MPR_DEV_CONTROL_END(a->device, MPR_OK, a->clipRef, nullptr, 0);
    return 0;
}
void endLater(MPR_ACTION *a, uint32_t frames)
{
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, frames);
    CP_ASYNC_REC *rec = nullptr;
    // If no delay can be made, laterEnded will never run, so the command is ended here instead of
    // staying open.
    if (!CP_ASYNC_NEW_DELAY(&rec, 0, &d, laterEnded, reinterpret_cast<uintptr_t>(a)))
        _MPR_DEV_CONTROL_END(a->device, MPR_OK, a->clipRef, nullptr, 0);
}

// _MPR_DEV_VDCP_DISK_COMPL.
void controllerDone(VDCP_DEVICE *c, int32_t action, int32_t result, const void *data, uint32_t clipId,
                    uintptr_t refcon)
{
    auto *a = reinterpret_cast<MPR_ACTION *>(refcon);
    if (!_MPR_ACTION_EXISTS(a) || !_MPR_DEV_EXISTS(a->device)) return;
    MPR_DEVICE *d = a->device;
    // Failures leave before the data is looked at, so the cases below handle successful actions
    // only.
    if (result != VDCP_OK) {
        _MPR_DEV_CONTROL_END(d, MPR_ERR_VTR, a->clipRef, nullptr, 0);
        return;
    }
    const auto *spec = static_cast<const VDCP_CLIPSPEC *>(data);
    switch (action) {
    case VDCP_DELETE:
        // Breaking reaches the immediate end at the bottom. The delayed path returns instead,
        // because laterEnded then owns the ending and a second one must not follow.
        if (d->setup.kind == kKindOmneon || isAmp(d)) break;
        endLater(a, kDeleteFrames);
        return;
    case VDCP_GOTO: {
        // The wait comes from the setup's search duration, converted from time code to frames: the
        // default of 20 holds the command open for 20 frames.
        const SMPTERec t = SMPTE_FROM_WORD(d->setup.general.value[MPR_GS_SEARCH_DURATION]);
        endLater(a, SMPTE_TIME2FRAMES(&t));
        return;
    }
    case VDCP_LIST: {
        const auto *l = static_cast<const VDCP_CLIPSPEC *>(data);
        // The number of entries is taken from the controller, not from the callback's arguments;
        // null data counts as an empty list.
        const uint32_t n = l ? c->listCount : 0;
        // A single entry with an empty name ends the command without data, whereas for AMP it is
        // passed on as a clip.
        if (n == 1 && l[0].id[0] == 0 && !isAmp(d)) {
            _MPR_DEV_CONTROL_END(d, MPR_OK, a->clipRef, nullptr, 0);
            return;
        }
        std::vector<MPR_CLIPSPEC> out;
        out.reserve(n);
        for (uint32_t i = 0; i < n; i++) out.push_back(toMpr(l[i]));
        // The size is in bytes, not clips: three clips give three times sizeof(MPR_CLIPSPEC).
        _MPR_DEV_CONTROL_END(d, MPR_OK, a->clipRef, out.data(), uint32_t(out.size() * sizeof(MPR_CLIPSPEC)));
        return;
    }
    case VDCP_LOAD_FOR_PLAY:
        // The id kept here is what vdcpControl sends with later actions on this clip. An id of 0
        // leaves the clip untouched, including its out point.
        if (clipId && a->clip) {
            a->clip->kindWord = clipId;
            if (spec) {
                // Play and still later copy this out point into the player's end.
                a->clip->outPoint = spec->duration;
                _MPR_DEV_MODIFIED_CLIP_STATUS(d, a->clip);
            }
        }
        break;
    case VDCP_LOAD_FOR_RECORD:
        if (clipId && a->clip) a->clip->kindWord = clipId;
        // The clip spec goes back with the ending when the controller supplied one; otherwise the
        // plain ending at the bottom applies.
        if (spec) {
            _MPR_DEV_CONTROL_END_SPEC(d, MPR_OK, a->clipRef, toMpr(*spec));
            return;
        }
        break;
    case VDCP_CLOSE_RECORD:
        if (spec) {
            _MPR_DEV_CONTROL_END_SPEC(d, MPR_OK, a->clipRef, toMpr(*spec));
            return;
        }
        break;
    default: break;
    }
    _MPR_DEV_CONTROL_END(d, MPR_OK, a->clipRef, nullptr, 0);
}

uint32_t open(MPR_DEVICE *d)
{
    VDCP_PREFS p = prefsOf(&d->setup);
    // Both bytes are set from the kind after decoding, so whatever the stored settings hold for
    // them has no effect.
    p.omneon = d->setup.kind == kKindOmneon;
    p.mediaStream = d->setup.kind == kKindMediaStream;
    d->kindPtr[0] = ctlOf(d).create(&p, controllerHook, reinterpret_cast<uintptr_t>(d));
    // Stepping back one frame from zero gives the initial end; a play or still with an open clip
    // replaces it.
    SMPTERec last{};
    SMPTE_TIMEADD(&last, -1);
    d->status.end = SMPTE_TO_WORD(&last);
    return d->kindPtr[0] ? 1 : 0;
}

uint32_t close(MPR_DEVICE *d)
{
    VDCP_DEVICE *c = controllerOf(d);
    if (!c) return 0;
    // The kill function clears at most the local copy, so the kind pointer is reset below to keep
    // a later close from killing the controller twice.
    ctlOf(d).kill(&c);
    d->kindPtr[0] = nullptr;
    return 1;
}

const char *kindText(uint16_t kind)
{
    // The texts end in "port " because the describe request appends the play port number.
    if (kind == kKindOmneon) return "Omneon via VDCP @ port ";
    if (kind == kKindMediaStream) return "MediaStream @ port ";
    if (kind == kKindAmp) return "AMP @ port ";
    return "Video Disk Control Protocol @ port ";
}

}  // namespace

void _MPR_VDCP_GENERAL_DEFAULTS(MPR_DEVICE_SETUP *s)
{
    // The setup's kind must be filled in before this call; any kind but AMP gets the VDCP values.
    // For AMP, open play, open record and timed play latency all become 0x00000300, three seconds.
    const Defaults &g = s->kind == kKindAmp ? kAmpDefaults : kVdcpDefaults;
    s->general.value[MPR_GS_OPEN_PLAY_DURATION] = g.open;
    s->general.value[MPR_GS_OPEN_RECORD_DURATION] = g.open;
    s->general.value[MPR_GS_TIMED_PLAY_LATENCY] = g.open;
    s->general.value[MPR_GS_PLAY_LATENCY] = g.playLatency;
    s->general.value[MPR_GS_SEARCH_DURATION] = g.search;
    s->general.value[MPR_GS_REC_START_LATENCY] = g.recStart;
    s->general.value[MPR_GS_REC_STOP_LATENCY] = g.recStop;
}

namespace {

// _MPR_DEV_MAIN_VDCP.
uint32_t vdcpMain(MPR_DEVICE *d, int32_t selector, void *arg)
{
    switch (selector) {
    case MPR_SEL_OPEN: return open(d);
    case MPR_SEL_CLOSE: return close(d);
    case MPR_SEL_IDLE: ctlOf(d).idle(controllerOf(d)); return 1;
    case MPR_SEL_DEFAULT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(arg);
        if (!s) return 0;
        // The defaults follow the kind in the setup being filled, not the kind of the device
        // passed in.
        _MPR_VDCP_GENERAL_DEFAULTS(s);
        VDCP_PREFS p;
        (s->kind == kKindAmp ? kAmp : kVdcp).initPrefs(&p);
        VDCP_PREFS_TO_STORED(&p, s->kindArea);
        return 1;
    }
    case MPR_SEL_EDIT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(arg);
        if (!s) return 0;
        VDCP_PREFS p = prefsOf(s);
        const int32_t ok = ctlOf(d).editPrefs(&p);
        // Stored settings change only when the editor returns nonzero.
        if (ok) VDCP_PREFS_TO_STORED(&p, s->kindArea);
        return uint32_t(ok);
    }
    case MPR_SEL_RESET:
        // Closing first frees the old controller; its result doesn't matter, so a reset also works
        // when none was open. The new one starts from the settings as they stand now.
        close(d);
        return open(d);
    case MPR_SEL_DESCRIBE: {
        auto *desc = static_cast<MPR_DESCRIPTION *>(arg);
        if (!desc) return 0;
        const VDCP_PREFS p = prefsOf(&d->setup);
        char text[80];
        // Kind 10 with play port 1 reads "Video Disk Control Protocol @ port 1".
        snprintf(text, sizeof text, "%s%u", kindText(d->setup.kind), unsigned(p.playPort));
        STR_C2P(text, desc->kindText);
        desc->capabilities = desc->recordBits = 0;
        desc->maxPlayClips = desc->maxRecordClips = 0;
        // A port number of 0 means that side is not offered. With play port 0 and record port 2, a
        // VDCP player reports no play clips and no capabilities, but one record clip.
        if (p.playPort) {
            desc->maxPlayClips = kMaxPlayClips;
            desc->capabilities = kPlayCapabilities;
        }
        // AMP has its recording side follow the play port too; the record port setting plays no
        // part there.
        if (isAmp(d) ? p.playPort != 0 : p.recPort != 0) {
            desc->recordBits = kRecordBits;
            desc->maxRecordClips = kMaxRecordClips;
        }
        if (isAmp(d) && !p.playPort) desc->capabilities = kAmpNoPlayCapabilities;
        desc->features = isAmp(d) ? kAmpFeatures : kFeatures;
        return 1;
    }
    case MPR_SEL_IMMEDIATE: return uint32_t(ctlOf(d).abortAll(controllerOf(d)));
    default: return 0;
    }
}

// The server ID of a clip spec's name (kind 9 drops a ".mov" extension).
VDCP_CLIPSPEC idOf(const MPR_DEVICE *d, const MPR_CLIPSPEC &m)
{
    VDCP_CLIPSPEC v{};
    // Copies the length byte and that many characters, a name of 5 taking 6 bytes, and stops at
    // the size of the name field if the length byte claims more.
    memcpy(v.id, m.name, size_t(m.name[0]) + 1 < sizeof m.name ? size_t(m.name[0]) + 1 : sizeof m.name);
    if (d->setup.kind != kKindOmneon) return v;
    const uint8_t *dot = nullptr;
    // Runs to the end without stopping so that the last dot wins: "a.b.mov" is split before "mov",
    // not before "b.mov".
    for (uint32_t i = 1; i <= v.id[0]; i++)
        if (v.id[i] == '.') dot = v.id + i;
    const uint8_t mov[] = {3, 'm', 'o', 'v'};
    uint8_t ext[256];
    if (dot) {
        // For "clip.mov" the length is 8 and the dot sits at 5, so the extension has 3 characters.
        // Its length byte goes in front to match the form of mov.
        ext[0] = uint8_t(v.id + v.id[0] - dot);
        memcpy(ext + 1, dot + 1, ext[0]);
        // Takes off the dot and three letters by shortening the length, 8 to 4 for "clip.mov"; the
        // old characters stay behind it in the buffer.
        if (STR_COMPARE(ext, mov) == 0) v.id[0] = uint8_t(v.id[0] - 4);
    }
    return v;
}

// _MPR_DEV_CONTROL_VDCP.
uint32_t vdcpControl(MPR_DEVICE *d, MPR_ACTION *a)
{
    VDCP_DEVICE *c = controllerOf(d);
    const uintptr_t ref = reinterpret_cast<uintptr_t>(a);
    // Actions without an open clip send id 0.
    const uint32_t clipId = a->clip ? a->clip->kindWord : 0;
    const bool named = a->spec.flags & (MPR_CLIP_F_NAME | MPR_CLIP_F_MATERIAL);
    auto port = [&](int32_t action, const void *arg = nullptr, double speed = 0) {
        return ctlOf(d).port(c, action, 0, arg, clipId, controllerDone, ref, speed);
    };
    // Stays 0 for a command that lacks what it needs or isn't handled here, so those end through
    // the same refusal below as an action the controller turned down.
    int32_t ok = 0;
    switch (a->command) {
    case MPR_CMD_OPEN_PLAY: {
        if (!named) break;
        VDCP_CLIPSPEC v = idOf(d, a->spec);
        // Otherwise the start keeps the zero that idOf gave it.
        if ((a->spec.timeFlags & kTimeInOut) && (a->spec.timeFlags & kTimeIn)) v.start = a->spec.inPoint;
        ok = port(VDCP_LOAD_FOR_PLAY, &v);
        break;
    }
    case MPR_CMD_CLOSE_PLAY: ok = port(VDCP_CLOSE_CLIP, nullptr, a->speed); break;
    case MPR_CMD_FFD: ok = port(VDCP_FFWD); break;
    case MPR_CMD_REW: ok = port(VDCP_REWIND); break;
    case MPR_CMD_PLAY:
        // The out point was set from the clip's duration when it was loaded; without an open clip
        // the previous end stays.
        if (a->clip) d->status.end = a->clip->outPoint;
        ok = port(VDCP_PLAY, nullptr, a->speed);
        break;
    case MPR_CMD_STOP: ok = port(VDCP_STOP); break;
    case MPR_CMD_STILL:
    case MPR_CMD_SELECT:
        if (a->clip) d->status.end = a->clip->outPoint;
        ok = port(VDCP_STILL);
        break;
    case MPR_CMD_SHUTTLE: ok = port(VDCP_SHUTTLE, nullptr, a->speed); break;
    // The count is taken as signed 16 bits, so 0xFFFF jogs by -1.
    case MPR_CMD_STEP: ok = port(VDCP_JOG, nullptr, int16_t(a->count)); break;
    case MPR_CMD_GOTO:
        if (a->position.flags & MPR_POS_F_POSITION) ok = port(VDCP_GOTO, &a->position.position);
        break;
    case MPR_CMD_TIMED_PLAY:
    case MPR_CMD_TIMED_STILL:
        if (!a->clip) break;
        ok = port(a->command == MPR_CMD_TIMED_PLAY ? VDCP_NEXTPLAY : VDCP_NEXTSTILL,
                  (a->timed.flags & MPR_TIMED_F_START) ? &a->timed.start : nullptr);
        break;
    case MPR_CMD_OPEN_RECORD: {
        if (!named) break;
        VDCP_CLIPSPEC v = idOf(d, a->spec);
        // The requested length travels in the out point alone; the in point is not subtracted.
        v.duration = a->spec.outPoint;
        ok = port(VDCP_LOAD_FOR_RECORD, &v);
        break;
    }
    case MPR_CMD_RECORD_ON: ok = port(VDCP_RECORD_START); break;
    case MPR_CMD_RECORD_OFF: ok = port(VDCP_RECORD_END); break;
    case MPR_CMD_CLOSE_RECORD: ok = port(VDCP_CLOSE_RECORD); break;
    // Listing concerns the whole server, so it goes through the disk function, without a clip id.
    case MPR_CMD_LIST_CLIPS: ok = ctlOf(d).disk(c, VDCP_LIST, 0, controllerDone, ref); break;
    case MPR_CMD_DELETE_CLIP: {
        if (!named) break;
        const VDCP_CLIPSPEC v = idOf(d, a->spec);
        ok = port(VDCP_DELETE, &v);
        break;
    }
    // Nothing is sent, so no completion will come. The command ends here and returns at once,
    // since the refusal test below would otherwise see ok as 0.
    case MPR_CMD_SET_LIMITS: _MPR_DEV_CONTROL_END(d, MPR_OK, a->clipRef, nullptr, 0); return 1;
    case MPR_CMD_KIND_29: ok = port(VDCP_PAUSE_POLLING); break;
    default: break;
    }
    if (ok) return 1;
    // The action may already have ended during the call above, so it is ended here only if it
    // still exists and is still the device's current one.
    if (_MPR_ACTION_EXISTS(a) && d->current == a) _MPR_DEV_CONTROL_END(d, MPR_ERR_CLIP_NOT_OPEN, a->clipRef, nullptr, 0);
    // A refusal also returns 1, because the command has been dealt with and its error reported
    // through its ending.
    return 1;
}

void fieldChanged(uint8_t *rec, const CP_SETREC_FIELD *field) { CLS_ADR_STORED_FIELD_CHANGED(rec, 0, field); }

// Offsets and sizes come from VDCP_PREFS but are applied to the stored record, so the stored form
// must keep the same layout as the struct.
#define VDCP_FIELD(name, member, kind, lo, hi)                                                               \
    {name, offsetof(VDCP_PREFS, member), kind, sizeof(VDCP_PREFS::member), lo, hi, nullptr, 0, 0}
// The kind area's fields: the server's address and the controller's settings.
const CP_SETREC_FIELD kFields[] = {
    CLS_ADR_FIELDS("vdcp", offsetof(VDCP_PREFS, adr)),
    {"vdcpSerialPort", offsetof(VDCP_PREFS, adr) + offsetof(CLS_ADR, serialPort), CP_SETF_PSTR,
     sizeof(CLS_ADR::serialPort), 0, sizeof(CLS_ADR::serialPort) - 1, nullptr, 0, 0},
    VDCP_FIELD("vdcpPlayPort", playPort, CP_SETF_UINT, 0, 255),
    VDCP_FIELD("vdcpRecPort", recPort, CP_SETF_UINT, 0, 255),
    VDCP_FIELD("vdcpLatencyPlaying", latencyPlaying, CP_SETF_UINT, 0, 255),
    VDCP_FIELD("vdcpLatencyCued", latencyCued, CP_SETF_UINT, 0, 255),
    VDCP_FIELD("vdcpLatencyFix", latencyFix, CP_SETF_INT, -100, 100),
    VDCP_FIELD("vdcpLog", log, CP_SETF_UINT, 0, 1),
    VDCP_FIELD("vdcpStopAsStill", stopAsStill, CP_SETF_UINT, 0, 1),
    VDCP_FIELD("vdcpPreroll", preroll, CP_SETF_UINT, 0, 1),
    VDCP_FIELD("vdcpMaxShuttle", maxShuttle, CP_SETF_F32, 1, 100),
    // Total Storage's hours and minutes; a total of none counts as a minute.
    {"vdcpTotalStorageH", offsetof(VDCP_PREFS, totalStorage), CP_SETF_UINT, 1, 0, 255, nullptr, 0, 0},
    {"vdcpTotalStorageM", offsetof(VDCP_PREFS, totalStorage) + 1, CP_SETF_UINT, 1, 0, 59, nullptr, 0, 0},
};
#undef VDCP_FIELD

}  // namespace

// The four descriptors share one pair of functions, which tell the kinds apart by the setup's kind
// number.
extern const MPR_KIND_DESC gcMPR_KIND_VDCP_OMNEON = {
    .kind = kKindOmneon, .name = "vdcpOmneon", .driver = {vdcpMain, vdcpControl}, .emulatorMain = nullptr,
};
// Of the four kinds, this is the one with an emulator attached.
extern const MPR_KIND_DESC gcMPR_KIND_VDCP = {
    .kind = kKindVdcp, .name = "vdcp", .driver = {vdcpMain, vdcpControl}, .emulatorMain = _MPR_DEV_EMU_MAIN_VDCP,
};
extern const MPR_KIND_DESC gcMPR_KIND_VDCP_MEDIASTREAM = {
    .kind = kKindMediaStream, .name = "vdcpMediaStream", .driver = {vdcpMain, vdcpControl}, .emulatorMain = nullptr,
};
extern const MPR_KIND_DESC gcMPR_KIND_VDCP_AMP = {
    .kind = kKindAmp, .name = "amp", .driver = {vdcpMain, vdcpControl}, .emulatorMain = nullptr,
};
// The count is computed from the table, so a field added there needs no change here.
extern const MPR_KIND_FIELDS gcMPR_KIND_VDCP_FIELDS = {
    .fields = kFields,
    .count = sizeof kFields / sizeof kFields[0],
    .changed = fieldChanged,
    .emulators = MPR_SETUP_FIELDS_PLAYERS,
};
