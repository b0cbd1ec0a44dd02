/*
 * mpromneon.cpp -- player kind 17, "Omneon via Network API": a media-server
 * player behind the player layer through the link of players/omneon.h.
 * The link refuses every request for now, so every command that needs the
 * server ends with -333; the mapping of the server's reports onto the
 * player (_MPR_DEV_CONTROL_OMNEON_CALLBACK) is kept for the network path.
 *
 * The kind area holds the link's 192-byte prefs at 0; the player's first
 * kind pointer is the link's player record.
 */
#include <cstring>
#include <vector>

#include "core/msgqueue.h"
#include "core/strings.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"
#include "players/omneon.h"

namespace {

constexpr uint16_t kKindOmneon = 17;
constexpr const char *kKindText = "Omneon via Network API";
// These feature bits are fixed for the kind, while the capabilities below come into force when the
// server reports that it can play.
constexpr uint32_t kFeatures = 7;
constexpr uint32_t kPlayCapabilities = 0x1DE7;
constexpr uint32_t kRecordBits = 0x25;
constexpr uint16_t kPlayClips = 20;
constexpr uint32_t kListFlags = 2;
constexpr uint32_t kListTimeFlags = 3;
constexpr uint32_t kPosGoto = 4, kPosKeepPlaying = 8;
// The transport bits a state report may change. Bits outside this mask survive the report.
constexpr uint32_t kTransport = MPR_TR_IDLE | MPR_TR_PLAYING | MPR_TR_STILL | MPR_TR_SHUTTLE | MPR_TR_RECORDING;
// Indexed by the state number the server reports. States 1 and 6 both show as still, and the 0 for
// state 3 means the report leaves the transport as it was.
constexpr uint32_t kStates[] = {MPR_TR_IDLE, MPR_TR_STILL, MPR_TR_PLAYING, 0, MPR_TR_RECORDING, MPR_TR_SHUTTLE,
                                MPR_TR_STILL};
static_assert(MPR_TR_SHUTTLE == 0x10 && MPR_TR_RECORDING == 0x200);

// Null before a successful open and after a close.
void *linkOf(const MPR_DEVICE *d) { return d->kindPtr[0]; }

// The device pointer travels as the refcon, and the callback turns it back into the device. A null
// link makes the open answer 0.
uint32_t open(MPR_DEVICE *d)
{
    d->kindPtr[0] = OMNEON_PLR_OPEN(d->setup.kindArea, _MPR_DEV_CONTROL_OMNEON_CALLBACK, reinterpret_cast<uintptr_t>(d));
    return d->kindPtr[0] ? 1 : 0;
}

void close(MPR_DEVICE *d)
{
    OMNEON_PLR_CLOSE(linkOf(d));
    // Cleared so that no later selector or command passes on the closed link.
    d->kindPtr[0] = nullptr;
}

// _MPR_DEV_MAIN_OMNEON.
uint32_t omneonMain(MPR_DEVICE *d, int32_t selector, void *arg)
{
    auto *s = static_cast<MPR_DEVICE_SETUP *>(arg);
    switch (selector) {
    case MPR_SEL_OPEN: return open(d);
    case MPR_SEL_CLOSE: close(d); return 1;
    case MPR_SEL_IDLE: OMNEON_PLR_IDLE(linkOf(d)); return 0;
    case MPR_SEL_DEFAULT_SETUP:
        if (!s) return 0;
        _MPR_VDCP_GENERAL_DEFAULTS(s);
        OMNEON_INIT_PREFS(s->kindArea);
        return 1;
    case MPR_SEL_EDIT_SETUP: return s ? uint32_t(OMNEON_EDIT_PREFS(s->kindArea)) : 0;
    case MPR_SEL_RESET:
        // The link is given the kind area when it opens, so closing and opening again puts the
        // present settings to use. The answer is that of the new open.
        close(d);
        return open(d);
    case MPR_SEL_DESCRIBE: {
        auto *desc = static_cast<MPR_DESCRIPTION *>(arg);
        if (!desc) return 0;
        STR_C2P(kKindText, desc->kindText);
        desc->features = kFeatures;
        // Capabilities and clip limits start at zero because they depend on the server. The opened
        // event fills them in and marks the description changed.
        desc->capabilities = 0;
        desc->recordBits = 0;
        desc->maxPlayClips = 0;
        desc->maxRecordClips = 0;
        return 1;
    }
    case MPR_SEL_IMMEDIATE: return uint32_t(OMNEON_PLR_CONTROL(linkOf(d), OMNEON_OP_ABORT, 0));
    default: return 0;
    }
}

// The operation a command asks of the server (0: none it can ask).
int32_t operationOf(const MPR_ACTION *a, const MPR_DEVICE *d)
{
    // A play open accepts either a name or a material, whereas recording and deleting below insist
    // on the material flag.
    const uint32_t named = a->spec.flags & (MPR_CLIP_F_NAME | MPR_CLIP_F_MATERIAL);
    switch (a->command) {
    case MPR_CMD_OPEN_PLAY: return named ? OMNEON_OP_LOAD : 0;
    case MPR_CMD_CLOSE_PLAY: return OMNEON_OP_UNLOAD;
    case MPR_CMD_FFD:
    case MPR_CMD_REW:
    case MPR_CMD_PLAY:
    case MPR_CMD_STILL:
    case MPR_CMD_SHUTTLE: return OMNEON_OP_PLAY;
    case MPR_CMD_STOP: return OMNEON_OP_STOP;
    case MPR_CMD_STEP: return OMNEON_OP_STEP;
    // Without the goto flag there is no position to ask for, so the answer is 0 and the command
    // ends as refused.
    case MPR_CMD_GOTO: return (a->position.flags & kPosGoto) ? OMNEON_OP_GOTO : 0;
    case MPR_CMD_SELECT: return OMNEON_OP_SELECT;
    case MPR_CMD_TIMED_PLAY: return OMNEON_OP_TIMED_PLAY;
    case MPR_CMD_OPEN_RECORD: return (a->spec.flags & MPR_CLIP_F_MATERIAL) ? OMNEON_OP_RECORD_OPEN : 0;
    case MPR_CMD_RECORD_ON: return OMNEON_OP_RECORD_ON;
    case MPR_CMD_RECORD_OFF: return OMNEON_OP_RECORD_OFF;
    case MPR_CMD_CLOSE_RECORD: return OMNEON_OP_RECORD_CLOSE;
    case MPR_CMD_LIST_CLIPS: return OMNEON_OP_LIST;
    case MPR_CMD_DELETE_CLIP: return (a->spec.flags & MPR_CLIP_F_MATERIAL) ? OMNEON_OP_DELETE : 0;
    case MPR_CMD_SET_LIMITS: return (a->position.flags & kPosGoto) ? OMNEON_OP_POSITION : 0;
    default: (void)d; return 0;
    }
}

// _MPR_DEV_CONTROL_OMNEON: every request refused ends its command with -333.
uint32_t omneonControl(MPR_DEVICE *d, MPR_ACTION *a)
{
    if (a->command == MPR_CMD_KIND_29) {
        _MPR_DEV_CONTROL_END(d, MPR_OK, a->clipRef, nullptr, 0);
        return 1;
    }
    const int32_t op = operationOf(a, d);
    // The server's handle for the clip, stored by commandDone when the play open succeeded; 0 when
    // the command has no clip.
    const uint32_t ref = a->clip ? a->clip->kindWord : 0;
    // Operation 0 stops here and never reaches the link.
    bool sent = op && OMNEON_PLR_CONTROL(linkOf(d), op, ref);
    // A goto on a playing player that is to keep playing needs a second request to play. If that
    // one is refused, the whole command counts as refused.
    if (sent && a->command == MPR_CMD_GOTO && (d->status.transport & MPR_TR_PLAYING) &&
        (a->position.flags & kPosKeepPlaying))
        sent = OMNEON_PLR_CONTROL(linkOf(d), OMNEON_OP_PLAY, ref);
    // The link may report back during the request and end the action, so its existence is checked
    // before it is touched, and it must still be the current one. A request that was sent stays
    // current until its done event arrives.
    if (!sent && _MPR_ACTION_EXISTS(a) && d->current == a)
        _MPR_DEV_CONTROL_END(d, MPR_ERR_CLIP_NOT_OPEN, a->clipRef, nullptr, 0);
    return 1;
}

// Builds the record of one clip in a listing. Fields not set here stay zero, and the duration
// becomes the out point.
MPR_CLIPSPEC listed(const uint8_t *name, uint32_t duration)
{
    MPR_CLIPSPEC s{};
    s.flags = kListFlags;
    s.timeFlags = kListTimeFlags;
    STR_COPY_MAX(s.name, name, MPR_NAME_MAX);
    s.outPoint = duration;
    return s;
}

// Reads the i-th 32-bit word in host byte order, so i = 2 takes bytes 8 to 11. memcpy is used
// because the data need not be aligned. The caller must make sure that data is not null.
uint32_t wordAt(const void *data, uint32_t i)
{
    uint32_t w;
    memcpy(&w, static_cast<const uint8_t *>(data) + 4 * i, sizeof w);
    return w;
}

// Event 5: the server ended the command.
void commandDone(MPR_DEVICE *d, int32_t result, const void *data, uint32_t command)
{
    MPR_ACTION *a = d->current;
    // A report for a command that is no longer current is dropped, so it cannot end its successor.
    if (!a || a->command != command) return;
    MPR_OPEN_CLIP *clip = a->clip;
    const uint32_t handle = data ? wordAt(data, 0) : 0, duration = data ? wordAt(data, 1) : 0;
    if (command == MPR_CMD_OPEN_PLAY && result == MPR_OK && clip) {
        // Stored before the open ends, because commands queued behind it send this handle.
        clip->kindWord = handle;
        // A duration of 0 means none was reported, and the clip keeps its out point.
        if (duration) clip->outPoint = duration;
        _MPR_DEV_CONTROL_END(d, MPR_OK, a->clipRef, nullptr, 0);
        // Ending a command can lead to the device going away, hence the fresh check before it is
        // used again.
        if (_MPR_DEV_EXISTS(d)) _MPR_DEV_MODIFIED_CLIP_STATUS(d, clip);
        return;
    }
    if ((command == MPR_CMD_OPEN_RECORD || command == MPR_CMD_CLOSE_RECORD) && clip) {
        // A copy, so the clip's own spec stays as it was. A closed recording reports its final
        // length in it: with words 7 and 1500, the out point becomes 1500.
        MPR_CLIPSPEC spec = clip->spec;
        if (command == MPR_CMD_CLOSE_RECORD) {
            spec.outPoint = duration;
            spec.timeFlags = kListTimeFlags;
        }
        _MPR_DEV_CONTROL_END_SPEC(d, result, a->clipRef, spec);
        return;
    }
    if ((command == MPR_CMD_PLAY || command == MPR_CMD_SELECT) && clip) {
        // The out point may be the duration the server gave at the open.
        d->status.end = clip->outPoint;
        d->statusChanged = 1;
    }
    _MPR_DEV_CONTROL_END(d, result, a->clipRef, nullptr, 0);
}

}  // namespace

void _MPR_DEV_CONTROL_OMNEON_CALLBACK(void *, int32_t event, int32_t result, int32_t, const void *data,
                                      uint32_t secondData, uint32_t command, uintptr_t refcon)
{
    auto *d = reinterpret_cast<MPR_DEVICE *>(refcon);
    // A late event can carry the address of a device already gone, so this check comes before any
    // access through d.
    if (!_MPR_DEV_EXISTS(d)) return;
    switch (event) {
    case OMNEON_EVENT_OPENED: {
        if (!data) break;
        // Byte 0 tells whether the server can play and byte 1 whether it can record. A zero byte
        // leaves the matching description fields alone.
        const auto *can = static_cast<const uint8_t *>(data);
        if (can[0]) {
            d->description.maxPlayClips = kPlayClips;
            d->description.capabilities = kPlayCapabilities;
        }
        if (can[1]) {
            d->description.maxRecordClips = 1;
            d->description.recordBits = kRecordBits;
        }
        d->descriptionChanged = 1;
        char name[256];
        STR_P2C(d->setup.kindArea + OMNEON_PREFS_PLAYER, name);
        CP_CORE_MESSAGEC("[MPR OMNEON] Player Open", 0, name, "KELD-SOURCE/OMNEON", CP_MSG_F_ALWAYS_LOG,
                         CP_MSG_LEVEL_MESSAGE);
        break;
    }
    case OMNEON_EVENT_STATE:
        // The range is checked before the table is read. For result 4, idle, playing, still and
        // shuttle are cleared first and recording is then set.
        if (result < 0 || result >= int32_t(sizeof kStates / sizeof kStates[0]) || !kStates[result]) break;
        _MPR_DEV_MODIFY_STATUS(d, 0, kTransport & ~kStates[result], 0);
        _MPR_DEV_MODIFY_STATUS(d, 0, kStates[result], 1);
        break;
    case OMNEON_EVENT_TIMES:
        if (!data) break;
        d->status.position = wordAt(data, 0);
        d->status.start = wordAt(data, 1);
        d->status.end = wordAt(data, 2);
        d->statusChanged = 1;
        break;
    case OMNEON_EVENT_DONE: commandDone(d, result, data, command); break;
    case OMNEON_EVENT_SPACE:
        if (data) memcpy(&d->status.kindValue8, data, sizeof d->status.kindValue8);
        break;
    case OMNEON_EVENT_CLIP_LIST: {
        // A list is accepted while the list command is waiting for it; otherwise it is ignored.
        if (!d->current || d->current->command != MPR_CMD_LIST_CLIPS) break;
        if (result != MPR_OK || !data) {
            _MPR_DEV_CONTROL_END(d, result, d->current->clipRef, nullptr, 0);
            break;
        }
        std::vector<MPR_CLIPSPEC> clips;
        const auto *e = static_cast<const uint8_t *>(data);
        // secondData counts the entries. Each starts with the length-prefixed name and has its
        // duration at byte 64.
        for (uint32_t i = 0; i < secondData; i++, e += OMNEON_LIST_ENTRY_SIZE) clips.push_back(listed(e, wordAt(e + 64, 0)));
        // The size is passed in bytes, not clips, and an empty list goes as null with size 0. The
        // vector must outlive this call.
        _MPR_DEV_CONTROL_END(d, MPR_OK, d->current->clipRef, clips.empty() ? nullptr : clips.data(),
                             uint32_t(clips.size() * sizeof(MPR_CLIPSPEC)));
        break;
    }
    case OMNEON_EVENT_CLIP_ADDED:
    case OMNEON_EVENT_CLIP_REMOVED: {
        if (!data) break;
        const auto *name = static_cast<const uint8_t *>(data);
        // The duration is read for an added clip; a removed one is reported with 0.
        const MPR_CLIPSPEC s = listed(name, event == OMNEON_EVENT_CLIP_ADDED ? wordAt(name + 64, 0) : 0);
        if (event == OMNEON_EVENT_CLIP_ADDED) MPR_CLIPLIST_CHANGED(d->setup.deviceId, &s, nullptr, 1, 0);
        else MPR_CLIPLIST_CHANGED(d->setup.deviceId, nullptr, &s, 0, 1);
        break;
    }
    default: break;
    }
}

namespace {

// Each field is a 64-byte length-prefixed string at its offset in the stored prefs, so an offset
// must agree with what the link reads from the kind area.
const CP_SETREC_FIELD kFields[] = {
    {"omneonDirector", OMNEON_PREFS_SERVER, CP_SETF_PSTR, 64, 0, OMNEON_NAME_MAX, nullptr, 0, 0},
    {"omneonPlayer", OMNEON_PREFS_PLAYER, CP_SETF_PSTR, 64, 0, OMNEON_NAME_MAX, nullptr, 0, 0},
    {"omneonPath", OMNEON_PREFS_PATH, CP_SETF_PSTR, 64, 0, OMNEON_NAME_MAX, nullptr, 0, 0},
};

}  // namespace

// A const at namespace scope has internal linkage by default; extern makes the table reachable
// from other sources.
extern const MPR_KIND_DESC gcMPR_KIND_OMNEON = {
    .kind = kKindOmneon, .name = "omneon", .driver = {omneonMain, omneonControl}, .emulatorMain = nullptr,
};
extern const MPR_KIND_FIELDS gcMPR_KIND_OMNEON_FIELDS = {
    .fields = kFields,
    .count = sizeof kFields / sizeof kFields[0],
    .changed = nullptr,
    .emulators = MPR_SETUP_FIELDS_PLAYERS,
};
