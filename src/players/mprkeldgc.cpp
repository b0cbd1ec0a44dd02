/*
 * mprkeldgc.cpp -- player kind 11, "KELD Graphics Server": a graphics
 * server behind the player layer through its link (players/keldgc.h).
 * Opening a play clip loads the file of the clip's name; the server's
 * replies end the commands. The player lists the files of the server's
 * table as clips.
 *
 * The kind area holds the link's 492-byte prefs at 0. The player's first
 * kind pointer is the connection; kind word 0 the current clip's reference.
 */
#include <cstring>
#include <vector>

#include "core/byteorder.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/cursor.h"
#include "players/keldgc.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"

namespace {

// Turns player commands into requests on a server connection, and the server's events back into
// player state. keldGcMain opens, idles and closes the connection; without one, keldGcControl can
// only answer a listing with no clips and fail the rest. A command whose request was queued stays
// running until linkHook gets the event that ends it, while the others end inside keldGcControl.
// The player's address travels as the connection's refcon and ties an event to its player.
constexpr uint16_t kKindKeldGc = 11;
constexpr const char *kKindText = "KELD Graphics Server";
constexpr uint32_t kFileKind = 0x4B474753;   // 'KGGS'
constexpr uint32_t kCapabilities = 0x21;
constexpr uint32_t kFeatures = 0x81;
constexpr uint16_t kMaxPlayClips = 20;
constexpr uint32_t kPlayLatency = 2 << 8;    // 00:00:02:00
constexpr uint32_t kListFlags = 2;
constexpr uint32_t kListTimeFlags = 3;
constexpr uint32_t kCurrentClip = 0;         // kind word
// Holds the literal to the named bits: a change to either alone stops the build.
static_assert((MPR_CAP_PLAY | MPR_CAP_OPEN_CLIPS) == kCapabilities);

KELD_GC_CONNECTION *linkOf(const MPR_DEVICE *d) { return static_cast<KELD_GC_CONNECTION *>(d->kindPtr[0]); }

// _MPR_DEV_KELD_CONTROL_END.
void endCurrent(MPR_DEVICE *d, int32_t result, uint32_t clipRef)
{
    // An event can come when no command is running, and then there is nothing to end.
    if (d->current) _MPR_DEV_CONTROL_END(d, result, clipRef, nullptr, 0);
}

// _MPR_DEV_KELD_GC_HOOK.
void linkHook(KELD_GC_CONNECTION *, int32_t event, uint32_t value, uintptr_t refcon)
{
    auto *d = reinterpret_cast<MPR_DEVICE *>(refcon);
    // The refcon is a bare pointer, so it is checked against the existing players before it is
    // used.
    if (!_MPR_DEV_EXISTS(d)) return;
    switch (event) {
    case KELD_GC_EV_LOAD_DONE:
    case KELD_GC_EV_SELECT_DONE:
    case KELD_GC_EV_PLAY_DONE:
    case KELD_GC_EV_MAKE_DONE:
    case KELD_GC_EV_STOP_DONE:
    // For these events the value is the clip reference the command ends with.
    case KELD_GC_EV_NEXT_DONE: endCurrent(d, MPR_OK, value); break;
    case KELD_GC_EV_LOAD_FAILED:
    case KELD_GC_EV_STOP_FAILED:
    case KELD_GC_EV_FAILED:
    case KELD_GC_EV_NO_REPLY: endCurrent(d, MPR_ERR_SERVER_REFUSED, value); break;
    case KELD_GC_EV_STATUS:
        // Offline changes only the device state; the transport bits keep their last value until
        // another status comes.
        if (value == KELD_GC_ST_OFFLINE) {
            _MPR_DEV_MODIFY_DEV_STATUS(d, MPR_DS_OFFLINE, 1);
        } else {
            _MPR_DEV_MODIFY_DEV_STATUS(d, MPR_DS_OFFLINE, 0);
            const uint32_t moving = MPR_TR_PLAYING | MPR_TR_STILL;
            // With no file there is no position to show, while a file that is ready stands at 0.
            if (value == KELD_GC_ST_NO_FILE || value == KELD_GC_ST_READY) {
                _MPR_DEV_MODIFY_STATUS(d, 0, moving, 0);
                _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_IDLE, 1);
                d->status.position = value == KELD_GC_ST_NO_FILE ? KELD_GC_NO_POSITION : 0;
            } else if (value == KELD_GC_ST_PLAYING || value == KELD_GC_ST_STILL) {
                const uint32_t on = value == KELD_GC_ST_PLAYING ? MPR_TR_PLAYING : MPR_TR_STILL;
                // Playing and still exclude each other: for KELD_GC_ST_PLAYING, moving & ~on
                // leaves MPR_TR_STILL, which is cleared before MPR_TR_PLAYING is set.
                _MPR_DEV_MODIFY_STATUS(d, 0, moving & ~on, 0);
                _MPR_DEV_MODIFY_STATUS(d, 0, on, 1);
            }
        }
        d->statusChanged = 1;
        break;
    case KELD_GC_EV_POSITION:
        // The server counts frames and the player keeps a time value; the "no position" mark is
        // not a frame count and passes unconverted.
        d->status.position = value == KELD_GC_NO_POSITION ? value : SMPTE_FRAMES2TIME(value);
        d->statusChanged = 1;
        break;
    default: break;
    }
}

uint32_t open(MPR_DEVICE *d)
{
    // The connection takes its prefs from the setup's kind area, so an edited setup takes effect
    // when the player is opened again or reset.
    KELD_GC_CONNECTION *c = KELD_GC_NEW(d->setup.kindArea, linkHook, reinterpret_cast<uintptr_t>(d));
    if (!c) return 0;
    c->player = d;
    d->kindPtr[0] = c;
    return 1;
}

void close(MPR_DEVICE *d)
{
    auto *c = linkOf(d);
    KELD_GC_KILL(&c);
    // Cleared so that linkOf gives null from here on, which listClips and keldGcControl test for.
    d->kindPtr[0] = nullptr;
}

// _MPR_DEV_MAIN_KELD_GC.
uint32_t keldGcMain(MPR_DEVICE *d, int32_t selector, void *arg)
{
    switch (selector) {
    case MPR_SEL_OPEN: return open(d);
    case MPR_SEL_CLOSE: close(d); return 1;
    case MPR_SEL_IDLE: KELD_GC_IDLE(linkOf(d)); return 0;
    case MPR_SEL_DEFAULT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(arg);
        if (!s) return 0;
        s->general.value[MPR_GS_PLAY_LATENCY] = kPlayLatency;
        return uint32_t(KELD_GC_INIT_PREF(s->kindArea));
    }
    case MPR_SEL_EDIT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(arg);
        return s ? uint32_t(KELD_GC_EDIT_PREF(s->kindArea)) : 0;
    }
    case MPR_SEL_RESET:
        close(d);
        return open(d);
    case MPR_SEL_DESCRIBE: {
        auto *desc = static_cast<MPR_DESCRIPTION *>(arg);
        if (!desc) return 0;
        STR_C2P(kKindText, desc->kindText);
        desc->capabilities = kCapabilities;
        desc->features = kFeatures;
        desc->recordBits = 0;
        desc->maxPlayClips = kMaxPlayClips;
        desc->maxRecordClips = 0;
        desc->formats[0] = kFileKind;
        return 1;
    }
    default: return 0;
    }
}

// Command 20: one clip per record of the server's file table.
void listClips(MPR_DEVICE *d, MPR_ACTION *a, const KELD_GC_CONNECTION *c)
{
    std::vector<MPR_CLIPSPEC> clips;
    const NTM_CURS *cursor = c ? c->cursor : nullptr;
    // No connection or no cursor counts as an empty table: the command still ends with MPR_OK and
    // no data.
    const uint32_t n = cursor ? NTM_CURS_RECORD_COUNT(cursor, 0) : 0;
    for (uint32_t i = 0; i < n; i++) {
        MPR_CLIPSPEC s{};
        s.flags = kListFlags;
        s.timeFlags = kListTimeFlags;
        // Zeroed for each record, so a name that is not filled in reads as an empty
        // length-prefixed string and not as the previous record's.
        uint8_t name[256] = {0};
        NTM_CURS_FIELD_GET(cursor, 0, KELD_GC_FIELD_NAME, i, name, sizeof name);
        STR_COPY_MAX(s.name, name, MPR_NAME_MAX);
        NTM_CURS_FIELD_GET(cursor, 0, KELD_GC_FIELD_OUT, i, &s.outPoint, sizeof s.outPoint);
        clips.push_back(s);
    }
    // The records live in this function's vector and are gone once it returns.
    _MPR_DEV_CONTROL_END(d, MPR_OK, a->clipRef, clips.empty() ? nullptr : clips.data(),
                         uint32_t(clips.size() * sizeof(MPR_CLIPSPEC)));
}

// Packs a start time into the 8 bytes KELD_GC_PLAY_FILE takes: one byte each for hours, minutes,
// seconds and frames, then the day big-endian. 01:02:03:04 on day 5 becomes 01 02 03 04 00 00 00
// 05.
void packStart(const CPT &t, uint8_t out[8])
{
    out[0] = t.hours;
    out[1] = t.minutes;
    out[2] = t.seconds;
    out[3] = t.frames;
    CORE_PUT_BE32(out + 4, uint32_t(t.day));
}

// _MPR_DEV_CONTROL_KELD_GC.
uint32_t keldGcControl(MPR_DEVICE *d, MPR_ACTION *a)
{
    KELD_GC_CONNECTION *c = linkOf(d);
    // Comes before the clip test because a listing needs no open clip.
    if (a->command == MPR_CMD_LIST_CLIPS) {
        listClips(d, a, c);
        return 1;
    }
    if (!a->clip || !c) {
        _MPR_DEV_CONTROL_END(d, MPR_ERR_CLIP_NOT_OPEN, a->clipRef, nullptr, 0);
        // 1 although the command failed: it has already been ended here with its own error.
        return 1;
    }
    const uint32_t ref = a->clip->ref;
    int32_t queued = -1;   // -1: the command ends at once
    switch (a->command) {
    case MPR_CMD_OPEN_PLAY:
        // Success leaves the command running; KELD_GC_EV_LOAD_DONE or KELD_GC_EV_LOAD_FAILED ends
        // it in linkHook.
        if (!KELD_GC_LOAD_FILE(c, ref, a->clip->spec.name))
            _MPR_DEV_CONTROL_END(d, MPR_ERR_SOUND, a->clipRef, nullptr, 0);
        return 1;
    case MPR_CMD_CLOSE_PLAY:
        // No reply is waited for: queued stays -1, so the command ends with MPR_OK below.
        KELD_GC_EJECT_FILE(c, ref);
        break;
    case MPR_CMD_PLAY: {
        d->kindWords[kCurrentClip] = ref;
        uint8_t start[8];
        // Same 8-byte layout as packStart, with the at-once mark in place of the time bytes and a
        // day of 0.
        CORE_PUT_BE32(start, KELD_GC_PLAY_AT_ONCE);
        CORE_PUT_BE32(start + 4, 0);
        queued = KELD_GC_PLAY_FILE(c, ref, start);
        break;
    }
    case MPR_CMD_STOP: queued = KELD_GC_STOP_FILE(c, ref); break;
    // These three are one request to the server, which selects the file without a start time.
    case MPR_CMD_STILL:
    case MPR_CMD_SELECT:
    case MPR_CMD_TIMED_STILL:
        d->kindWords[kCurrentClip] = ref;
        queued = KELD_GC_SELECT_FILE(c, ref);
        break;
    case MPR_CMD_TIMED_PLAY: {
        d->kindWords[kCurrentClip] = ref;
        uint8_t start[8];
        packStart(a->timed.start, start);
        queued = KELD_GC_PLAY_FILE(c, ref, start);
        break;
    }
    case MPR_CMD_KIND_30: queued = KELD_GC_NEXT_FILE(c, ref); break;
    // A command not listed here leaves queued at -1 and ends at once with MPR_OK.
    default: break;
    }
    // A packet that could not be queued was said; the server's reply ends the others.
    if (queued <= 0) _MPR_DEV_CONTROL_END(d, queued ? MPR_OK : MPR_ERR_FAILED, a->clipRef, nullptr, 0);
    return 1;
}

void fieldChanged(uint8_t *rec, const CP_SETREC_FIELD *field)
{
    CLS_ADR_STORED_FIELD_CHANGED(rec, KELD_GC_PREFS_ADDRESS, field);
}

// The offsets count within a setup; the address fields are stored through fieldChanged, which
// passes each change on to the address code.
const CP_SETREC_FIELD kFields[] = {
    {"graphicsClient", KELD_GC_PREFS_NAME, CP_SETF_PSTR, 36, 0, KELD_GC_NAME_MAX, nullptr, 0, 0},
    CLS_ADR_FIELDS("graphics", KELD_GC_PREFS_ADDRESS),
};

}  // namespace

extern const MPR_KIND_DESC gcMPR_KIND_KELD_GC = {
    .kind = kKindKeldGc, .name = "keldgc", .driver = {keldGcMain, keldGcControl}, .emulatorMain = nullptr,
};
extern const MPR_KIND_FIELDS gcMPR_KIND_KELD_GC_FIELDS = {
    .fields = kFields,
    .count = sizeof kFields / sizeof kFields[0],
    .changed = fieldChanged,
    .emulators = MPR_SETUP_FIELDS_PLAYERS,
};
