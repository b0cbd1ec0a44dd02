/*
 * mprmirror.cpp -- the mirrored player (kind 25): one player driving two
 * players of this station, a main and a backup. Every command goes to
 * both (a fan-out); the first success ends the mirror's command, except an
 * Open Clip (Play), which waits for both answers; the mirror shows the
 * status and description of its active player and makes the other one
 * active when the active one fails what the other did. While a mirrored
 * clip plays it closes the clips a player holds that the mirror never
 * opened.
 *
 * Kind settings, 268 bytes of the kind area, big-endian: 0 u32 main id, 4
 * u32 backup id, 8 main name, 72 backup name, 136 volume replacement for
 * the main, 200 for the backup (length-prefixed, 64 each), 264 reserved.
 *
 * The mirror copies each answer's data it keeps beyond the answer, and
 * frees only its copies. Its settings dialog and monitor window are the
 * window storey's (mprmirror.h).
 *
 * Main thread only.
 */
#include "players/mprmirror.h"

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "core/byteorder.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/objurl.h"
#include "core/strings.h"
#include "core/timers.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"

// mirroredControl puts a FanOut in the mirror's pending list, then sends the command to both
// players with the fan-out's id as context. answered finds it by that id, records the result and
// calls reply once nothing is outstanding; idle calls reply when the deadline passes first.
// statusHook brings in the players' status and description, pushed by them or fetched by refresh.
// Calls into the player layer can end the command or remove the mirror, so code that goes on after
// them looks both up again by id.
MPR_MIRROR_UI_HANDLERS gMPR_MIRROR_UI;

namespace {

constexpr uint16_t kKind = MPR_KIND_MIRRORED;
constexpr const char *kKindText = "Mirrored Device";
constexpr const char *kLocation = "MPR";
constexpr uint32_t kSettingsSize = MPR_MIRROR_SETTINGS_SIZE;
enum : uint32_t {
    kMainId = MPR_MIRROR_MAIN_ID,
    kBackupId = MPR_MIRROR_BACKUP_ID,
    kMainName = MPR_MIRROR_MAIN_NAME,
    kBackupName = MPR_MIRROR_BACKUP_NAME,
    kMainVolume = MPR_MIRROR_MAIN_VOLUME,
    kBackupVolume = MPR_MIRROR_BACKUP_VOLUME,
};
constexpr uint32_t kOneOffline = 0x4;   // device state: exactly one of the two is offline
constexpr uint32_t kClipMapSize = 20;
// Stands in a clip's entry between sending an open and its answer. It is never sent to a player,
// where a reference of -1 would name the first open clip.
constexpr uint32_t kNotOpenYet = 0xFFFFFFFFu;
constexpr uint32_t kFirstRefreshSeconds = 3;
constexpr uint32_t kRefreshSeconds = 5;
constexpr uint32_t kAnswerSeconds = 5;
constexpr uint32_t kClipCommandSeconds = 10;
constexpr uint32_t kClipCheckSeconds = 10;
constexpr uint32_t kClipRecheckSeconds = 5;
// Neither this nor kRefused is 0, so a test for result == 0 cannot take a missing or refused
// answer for a success.
constexpr int32_t kPending = 1;
constexpr int32_t kRefused = -1;
// General settings of a new mirror (time values).
constexpr uint32_t kTwoSeconds = 0x0200;
constexpr uint32_t kTwoFrames = 2;
constexpr uint32_t kTenFrames = 10;

struct Answer {
    int32_t result = 0;
    void *data = nullptr;   // the mirror's copy
    uint32_t size = 0;
};

// One command on its way to both players. A copy shares the answers' data pointers, so only one
// copy may free them.
struct FanOut {
    uint32_t id = 0;
    Answer answer[2];
    // Set once the mirror's own command has ended, so that reply does not end it a second time.
    uint8_t replied = 0;
    uint32_t deadline = 0;
    uint32_t clipRef = 0;
    // Players still to answer: starts at 2, and a refused command counts as answered.
    int16_t outstanding = 0;
    uint16_t command = 0;
};

// Ties the mirror's clip reference to the one each player gave for the same clip. A mirror
// reference of 0 marks a free slot.
struct ClipEntry {
    uint32_t mirror;
    uint32_t ref[2];
};

struct Mirror {
    uint8_t settings[kSettingsSize];
    uint32_t self = 0;
    std::list<FanOut> pending;
    // Whether statusHook is registered with the player; refresh tries again while it is 0.
    uint8_t hooked[2] = {0, 0};
    MPR_STATUS status[2]{};
    ClipEntry clips[kClipMapSize]{};
    // Index of the active player in the two-element arrays: 0 the main, 1 the backup.
    int16_t active = 0;
    uint32_t refreshDeadline = 0;
    // When player i is next checked for stray clips; 0 means no check is due.
    uint32_t checkDeadline[2] = {0, 0};
    uint8_t redraw[2] = {1, 1};     // the monitor's panes are to be drawn again
    void *monitor = nullptr;        // the window storey's
};

// One counter for all mirrors, so an id alone tells which mirror a fan-out belongs to.
uint32_t gNextFanOut = 0;

// kindPtr[0] is a Mirror only for a player of this kind that is not simulated, so the cast is made
// after both tests. Null before open and after close.
Mirror *mirrorOf(const MPR_DEVICE *d)
{
    return d && d->setup.kind == kKind && !(d->setup.flags & MPR_SETUP_F_SIMULATION)
               ? static_cast<Mirror *>(d->kindPtr[0])
               : nullptr;
}

uint32_t playerId(const Mirror *m, int i) { return CORE_GET_BE32(m->settings + (i ? kBackupId : kMainId)); }

const uint8_t *volumeOf(const Mirror *m, int i) { return m->settings + (i ? kBackupVolume : kMainVolume); }

void freeAnswers(FanOut &f)
{
    for (Answer &a : f.answer) MEM_DISPOSE_PTR(&a.data);
}

// The mirror and fan-out an answer's context names.
bool fanOutOf(uint32_t id, MPR_DEVICE **device, Mirror **mirror, std::list<FanOut>::iterator *it)
{
    if (!gMPRSYS) return false;
    for (MPR_DEVICE *d = gMPRSYS->players; d; d = d->next) {
        // Closed players are passed over, so an answer that arrives after its mirror closed finds
        // no fan-out.
        Mirror *m = d->open ? mirrorOf(d) : nullptr;
        if (!m) continue;
        for (auto f = m->pending.begin(); f != m->pending.end(); ++f)
            if (f->id == id) {
                *device = d;
                *mirror = m;
                *it = f;
                return true;
            }
    }
    return false;
}

ClipEntry *entryOf(Mirror *m, uint32_t ref)
{
    // The test for a non-zero e.mirror keeps a reference of 0 from matching a free slot.
    for (ClipEntry &e : m->clips)
        if (e.mirror && e.mirror == ref) return &e;
    return nullptr;
}

// Replying: the mirror's command ends (unless it ended already), the active
// player is chosen again, and the fan-out is done.
void reply(MPR_DEVICE *d, Mirror *m, std::list<FanOut>::iterator it)
{
    // Copied and erased first: ending the command can come back into this code, which must no
    // longer find the fan-out. The local copy now owns the answers' data.
    FanOut f = *it;
    m->pending.erase(it);
    const uint32_t id = d->setup.deviceId;
    if (!f.replied) {
        // The main's answer is preferred when both succeeded. After a timeout the silent player
        // still has kPending, so an open with results 0 and 1 ends as a success with the main's
        // data.
        int first = -1;
        for (int i = 0; i < 2 && first < 0; i++)
            if (f.answer[i].result == 0) first = i;
        if (first >= 0) {
            Answer &given = f.answer[first];
            void *data = given.data;
            // A block handed over goes on to the mirror's caller.
            if (MPR_COMPLETION_OWNS_DATA(f.command)) given.data = nullptr;
            _MPR_DEV_CONTROL_END(d, MPR_OK, f.clipRef, data, given.size);
        } else {
            _MPR_DEV_CONTROL_END(d, MPR_ERR_FAILED, f.clipRef, nullptr, 0);
        }
    }
    // Before the test below, since the local copy has to be freed even when the mirror is gone.
    freeAnswers(f);
    // Ending the command may have closed or removed the mirror, and m would then point to freed
    // memory.
    if (_MPR_DEV_FIND(nullptr, id, 0) != d || mirrorOf(d) != m) return;
    const int act = m->active, other = 1 - act;
    // The main is preferred: with the backup active, a command both did makes the main active
    // again. With the main active, a failure there and a success on the backup makes the backup
    // active. When both fail nothing changes.
    if (f.answer[act].result == 0) {
        if (act == 1 && f.answer[0].result == 0) m->active = 0;
    } else if (f.answer[other].result == 0) {
        m->active = int16_t(other);
    }
    if (m->active != act) m->redraw[0] = m->redraw[1] = 1;
    // A finished close frees the clip's slot whatever the players answered.
    if ((f.command == MPR_CMD_CLOSE_PLAY || f.command == MPR_CMD_CLOSE_RECORD) && f.clipRef)
        if (ClipEntry *e = entryOf(m, f.clipRef)) *e = ClipEntry{};
}

// _MPR_DEV_CONTROL_MIRRORED_IMMED_COMPLETION.
void answered(uint32_t player, int32_t result, uint32_t, uint32_t clipRef, void *data, uint32_t size,
              uint32_t context)
{
    MPR_DEVICE *d;
    Mirror *m;
    std::list<FanOut>::iterator it;
    if (!fanOutOf(context, &d, &m, &it)) return;
    FanOut &f = *it;
    f.outstanding--;
    int i = playerId(m, 0) == player ? 0 : 1;
    // Needed when both ids name the same player: its first answer goes to slot 0, and the second,
    // which the id would also put there, goes to slot 1 that is still pending.
    if (f.answer[i].result != kPending && f.answer[1 - i].result == kPending) i = 1 - i;
    if (f.clipRef) {
        if (ClipEntry *e = entryOf(m, f.clipRef)) {
            // A failed open leaves 0 for this player, and later commands on the clip are sent to
            // it with that reference.
            if (f.command == MPR_CMD_OPEN_PLAY || f.command == MPR_CMD_OPEN_RECORD) e->ref[i] = result == 0 ? clipRef : 0;
            else if (f.command == MPR_CMD_CLOSE_PLAY || f.command == MPR_CMD_CLOSE_RECORD) e->ref[i] = 0;
        }
    }
    // The other player gets a fresh 5 seconds from this answer: an open sent with 10 seconds and
    // first answered after 2 is given up after 7.
    if (f.outstanding > 0) f.deadline = TIMEOUT_MARK(0, kAnswerSeconds);
    f.answer[i].result = result;
    if (!f.replied && result == 0 && f.command != MPR_CMD_OPEN_PLAY) {
        // Set before the command ends, so that an answer arriving during the call does not end it
        // again.
        f.replied = 1;
        // Both ids are kept by value because f and m may be gone after the call.
        const uint32_t id = d->setup.deviceId;
        const uint32_t fan = f.id;
        _MPR_DEV_CONTROL_END(d, MPR_OK, f.clipRef, data, data ? size : 0);
        // Also renews d, m and it for the test at the end.
        if (_MPR_DEV_FIND(nullptr, id, 0) != d || mirrorOf(d) != m || !fanOutOf(fan, &d, &m, &it)) return;
    } else if (data && size) {
        // A block handed over is kept as it is; a lent one is copied.
        MEM_DISPOSE_PTR(&f.answer[i].data);
        f.answer[i].data = MPR_COMPLETION_OWNS_DATA(f.command) ? data : MEM_COPY_MEM(data, size, MEM_F_ALLOC);
        // The size follows the pointer, so a copy that could not be made leaves an empty answer.
        f.answer[i].size = f.answer[i].data ? size : 0;
    } else if (data && MPR_COMPLETION_OWNS_DATA(f.command)) {
        // A handed-over block with a size of 0 has nothing to keep, but is still this side's to
        // free.
        MEM_DISPOSE_PTR(&data);
    }
    if (it->outstanding <= 0) reply(d, m, it);
}

// The action's argument for MPR_CONTROL.
const void *argumentOf(MPR_ACTION *a)
{
    // The argument's type depends on the command, so a command that takes one needs a case here;
    // otherwise both players are sent null.
    switch (a->command) {
    case MPR_CMD_OPEN_PLAY:
    case MPR_CMD_OPEN_RECORD:
    case MPR_CMD_DELETE_CLIP:
    case MPR_CMD_MODIFY_CLIP: return &a->spec;
    case MPR_CMD_LIST_CLIPS:
    case MPR_CMD_STEP: return &a->count;
    case MPR_CMD_REW:
    case MPR_CMD_GOTO:
    case MPR_CMD_SET_LIMITS: return &a->position;
    case MPR_CMD_PLAY:
    case MPR_CMD_SHUTTLE: return &a->speed;
    case MPR_CMD_TIMED_PLAY:
    case MPR_CMD_TIMED_STILL: return &a->timed;
    case MPR_CMD_FOLLOW: return a->follow;
    case MPR_CMD_SET_PROPERTY:
    case MPR_CMD_GET_PROPERTY: return a->property;
    default: return nullptr;
    }
}

// An Open Clip (Play) by object address goes to the player on its own
// volume, where one is set for it.
bool replaceVolume(const MPR_CLIPSPEC &in, const uint8_t *volume, MPR_CLIPSPEC *out)
{
    // volume[0] is the length of the name, so an empty setting means no replacement. On false the
    // caller sends the clip's own spec.
    if (!(in.flags & MPR_CLIP_F_URL) || !volume[0]) return false;
    *out = in;
    auto *url = reinterpret_cast<char *>(out->url);
    // Ends the copied address inside its buffer before it is parsed.
    url[OBJURL_MAX] = 0;
    uint8_t old[256] = {0};
    // An address that names no volume is left as it is.
    if (!CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_VOLUME, 0, old) || !old[0]) return false;
    CP_CORE_MESSAGEC("Replaced Volume URL", 0, STR_TEXT(old).c_str(), kLocation, 0, CP_MSG_LEVEL_MESSAGE);
    return CP_FS_OBJ_OBJURL_SET_VAL(url, OBJURL_VOLUME, volume) != 0;
}

// _MPR_DEV_CONTROL_MIRRORED.
uint32_t mirroredControl(MPR_DEVICE *d, MPR_ACTION *a)
{
    Mirror *m = mirrorOf(d);
    if (!m) return 0;
    // 1.
    FanOut f;
    // When the counter wraps from 0xFFFFFFFF to 0 it moves on to 1, so 0 is never a fan-out's id.
    if (++gNextFanOut == 0) gNextFanOut = 1;
    f.id = gNextFanOut;
    f.command = a->command;
    // A reference of -1 names the first open clip: the layer found it.
    const uint32_t mirrorRef = a->clip ? a->clip->ref : a->clipRef;
    f.clipRef = mirrorRef;
    f.deadline = TIMEOUT_MARK(0, kAnswerSeconds);
    // 2.
    ClipEntry *entry = nullptr;
    if (mirrorRef) {
        if (a->command == MPR_CMD_OPEN_PLAY || a->command == MPR_CMD_OPEN_RECORD) {
            // The slot is taken before anything is sent, because answered looks the clip up by the
            // mirror's reference, perhaps while the command is still being sent.
            for (ClipEntry &e : m->clips)
                if (!e.mirror) {
                    e = ClipEntry{mirrorRef, {kNotOpenYet, kNotOpenYet}};
                    entry = &e;
                    break;
                }
        } else {
            entry = entryOf(m, mirrorRef);
        }
    }
    // 3.
    const void *arg = argumentOf(a);
    switch (a->command) {
    case MPR_CMD_OPEN_PLAY:
    case MPR_CMD_OPEN_RECORD:
    case MPR_CMD_LIST_CLIPS:
    // Opening, listing and deleting get 10 seconds in place of 5.
    case MPR_CMD_DELETE_CLIP: f.deadline = TIMEOUT_MARK(0, kClipCommandSeconds); break;
    default: break;
    }
    // 4. The answers may come inside MPR_CONTROL: the fan-out is pending first.
    f.outstanding = 2;
    f.answer[0].result = f.answer[1].result = kPending;
    // The list holds a copy: from here on f is stale, and the live fan-out is reached through its
    // id.
    m->pending.push_back(f);
    const uint32_t fan = f.id, id = d->setup.deviceId;
    const MPR_WHEN none{};
    int accepted = 0;
    for (int i = 0; i < 2; i++) {
        // Each player knows the clip by its own reference. Without an entry the reference sent is
        // 0.
        const uint32_t ref = entry ? entry->ref[i] : 0;
        const void *given = arg;
        MPR_CLIPSPEC replaced;
        if (a->command == MPR_CMD_OPEN_PLAY && replaceVolume(a->spec, volumeOf(m, i), &replaced)) given = &replaced;
        // A play arms the stray-clip check of both players, due 10 seconds later.
        if (a->command == MPR_CMD_PLAY) m->checkDeadline[i] = TIMEOUT_MARK(0, kClipCheckSeconds);
        // The mark of an unanswered open is sent as 0.
        if (MPR_CONTROL(playerId(m, i), a->command, ref == kNotOpenYet ? 0 : ref, given,
                        a->hasCondition ? &a->when : &none, answered, fan)) {
            accepted++;
        } else {
            MPR_DEVICE *dd;
            Mirror *mm;
            std::list<FanOut>::iterator it;
            // The fan-out may have been finished during the call, and then there is no answer left
            // to record.
            if (!fanOutOf(fan, &dd, &mm, &it)) break;
            // A refused command brings no callback, so its answer is entered here.
            it->answer[i].result = kRefused;
            it->outstanding--;
        }
        // The mirror went away during the call. 1 tells the layer that the command was taken, and
        // nothing of m is touched again.
        if (_MPR_DEV_FIND(nullptr, id, 0) != d || mirrorOf(d) != m) return 1;
        // A clip map entry may have moved on: look it up again.
        entry = mirrorRef && d->current == a ? entryOf(m, mirrorRef) : nullptr;
    }
    // 5.
    MPR_DEVICE *dd;
    Mirror *mm;
    std::list<FanOut>::iterator it;
    const bool pending = fanOutOf(fan, &dd, &mm, &it);
    if (!accepted) {
        // Neither player took the command, so the fan-out is dropped without a reply and the slot
        // an open had claimed is freed. Returning 0 leaves the failure to the layer.
        if (pending) m->pending.erase(it);
        if (entry && (a->command == MPR_CMD_OPEN_PLAY || a->command == MPR_CMD_OPEN_RECORD)) *entry = ClipEntry{};
        return 0;
    }
    // Covers a main that answered inside the call and a backup that then refused: outstanding went
    // from 2 to 1 in answered, which did not reply, and to 0 in the loop.
    if (pending && it->outstanding <= 0) reply(d, m, it);
    return 1;
}

// The active player's features, capability and record bits, record clip
// limit and file formats.
void takeDescription(MPR_DESCRIPTION *to, const MPR_DESCRIPTION &from)
{
    // maxPlayClips is left out because the callers differ: statusHook takes the active player's,
    // MPR_SEL_DESCRIBE gives MPR_OPEN_PLAY_MAX.
    to->features = from.features;
    to->capabilities = from.capabilities;
    to->recordBits = from.recordBits;
    to->maxRecordClips = from.maxRecordClips;
    memcpy(to->formats, from.formats, sizeof to->formats);
}

// The stray-clip check of player i, on its new status.
void checkClips(MPR_DEVICE *d, Mirror *m, int i)
{
    MPR_STATUS &s = m->status[i];
    if (!s.playCount) {
        m->checkDeadline[i] = 0;
        return;
    }
    const uint32_t player = playerId(m, i);
    for (uint32_t c = 0; c < s.playCount && c < MPR_OPEN_PLAY_MAX; c++) {
        MPR_STATUS_CLIP &clip = s.play[c];
        const std::string name = STR_TEXT(clip.name);
        // Neither value can be closed by reference: 0 is what this check leaves behind for a clip
        // it has closed, and -1 would name the player's first open clip.
        if (clip.ref == 0 || clip.ref == kNotOpenYet) {
            CP_CORE_MESSAGEC("Skipping Scan", int32_t(clip.ref), name.c_str(), kLocation, 0, CP_MSG_LEVEL_MESSAGE);
            continue;
        }
        bool known = false;
        // Known when the clip map holds the reference for this player, or else when the mirror
        // itself shows a clip of that name.
        for (const ClipEntry &e : m->clips) known |= e.mirror && e.ref[i] == clip.ref;
        for (uint32_t k = 0; !known && k < d->status.playCount && k < MPR_OPEN_PLAY_MAX; k++)
            known = STR_COMPARE(d->status.play[k].name, clip.name) == 0;
        if (known) continue;
        CP_CORE_MESSAGEC("Clip should not be opened in device", int32_t(clip.ref), name.c_str(), kLocation, 0,
                         CP_MSG_LEVEL_MESSAGE);
        // The reference is taken out of the kept status first, so the same entry is not closed
        // twice. One clip is closed per check and the next check is due in 5 seconds; the function
        // returns at once because the call may bring a new status over the array being walked.
        const uint32_t ref = clip.ref;
        clip.ref = 0;
        m->checkDeadline[i] = TIMEOUT_MARK(0, kClipRecheckSeconds);
        MPR_CONTROL(player, MPR_CMD_CLOSE_PLAY, ref, nullptr, nullptr, nullptr, 0);
        return;
    }
    // A pass that finds no stray ends the checking until the next play.
    m->checkDeadline[i] = 0;
}

// _MPR_DEV_STATUS_HOOK, registered with both players.
void statusHook(uint32_t player, const MPR_STATUS *status, const MPR_DESCRIPTION *desc, uint32_t context)
{
    // The context is the mirror's device id and not a pointer, so a late call for a removed mirror
    // finds nothing.
    MPR_DEVICE *d = gMPRSYS ? _MPR_DEV_FIND(nullptr, context, 0) : nullptr;
    Mirror *m = d && d->open ? mirrorOf(d) : nullptr;
    if (!m) return;
    const int i = playerId(m, 0) == player ? 0 : playerId(m, 1) == player ? 1 : -1;
    if (i < 0) return;
    if (status) {
        // Kept for both players, as the panes, the offline bits and the clip check need them; only
        // the active one's goes on to the mirror's own status.
        m->status[i] = *status;
        m->redraw[i] = 1;
        if (i == m->active) {
            MPR_STATUS &s = d->status;
            s.transport = status->transport;
            s.kindValue8 = status->kindValue8;
            s.position = status->position;
            s.second = status->second;
            s.reference = status->reference;
            s.start = status->start;
            s.end = status->end;
            // The upper half comes from the player and the lower half stays the mirror's:
            // 0x00050007 over 0x00010002 gives 0x00050002.
            s.kindValue36 = (status->kindValue36 & 0xFFFF0000u) | (s.kindValue36 & 0xFFFFu);
            s.volume = status->volume;
            s.kindHalf = status->kindHalf;
            s.mixdown = status->mixdown;
            d->statusChanged = 1;
        }
        // Waits until no fan-out is pending, so a clip whose open is still being answered is not
        // taken for a stray.
        if (m->pending.empty() && m->checkDeadline[i] && TIMEOUT_IS_EXPIRED(m->checkDeadline[i]))
            checkClips(d, m, i);
        if (_MPR_DEV_FIND(nullptr, context, 0) != d || mirrorOf(d) != m) return;
        // The mirror is offline only when both players are. One of them offline sets kOneOffline
        // instead, and the other device-state bits are kept.
        const bool off0 = m->status[0].deviceState & MPR_DS_OFFLINE, off1 = m->status[1].deviceState & MPR_DS_OFFLINE;
        uint32_t &state = d->status.deviceState;
        const uint32_t was = state;
        state = (state & ~(MPR_DS_OFFLINE | kOneOffline)) | (off0 && off1 ? uint32_t(MPR_DS_OFFLINE) : 0u) |
                (off0 != off1 ? kOneOffline : 0u);
        if (state != was) d->statusChanged = 1;
    }
    if (desc) m->redraw[i] = 1;
    if (desc && i == m->active) {
        takeDescription(&d->description, *desc);
        d->description.maxPlayClips = desc->maxPlayClips;
        d->descriptionChanged = 1;
    }
}

void refresh(MPR_DEVICE *d, Mirror *m)
{
    const uint32_t self = d->setup.deviceId;
    for (int i = 0; i < 2; i++) {
        const uint32_t player = playerId(m, i);
        // Covers a player that could not be hooked when the mirror opened.
        if (!m->hooked[i]) m->hooked[i] = MPR_ADD_STATUS_HOOK(player, statusHook, self) ? 1 : 0;
        MPR_STATUS s;
        MPR_DESCRIPTION desc;
        // Goes through statusHook like a pushed status, so both are handled alike. A player that
        // gives no status keeps its last one.
        if (MPR_GET_STATUS(player, &s)) statusHook(player, &s, nullptr, self);
        if (_MPR_DEV_FIND(nullptr, self, 0) != d || mirrorOf(d) != m) return;
        if (MPR_DESCRIBE(player, &desc)) statusHook(player, nullptr, &desc, self);
    }
}

void idle(MPR_DEVICE *d)
{
    Mirror *m = mirrorOf(d);
    if (!m) return;
    const uint32_t self = d->setup.deviceId;
    if (TIMEOUT_IS_EXPIRED(m->refreshDeadline)) {
        // Renewed before the refresh, so an idle call arriving during it does not start another.
        m->refreshDeadline = TIMEOUT_MARK(0, kRefreshSeconds);
        refresh(d, m);
        if (_MPR_DEV_FIND(nullptr, self, 0) != d || mirrorOf(d) != m) return;
    }
    for (auto it = m->pending.begin(); it != m->pending.end(); ++it)
        if (TIMEOUT_IS_EXPIRED(it->deadline)) {
            CP_CORE_MESSAGEC("Cmd Timeout on one response", it->command, "", kLocation, 0, CP_MSG_LEVEL_MESSAGE);
            reply(d, m, it);
            // reply has erased the entry and may have removed the mirror, so the walk cannot go
            // on; another expired fan-out waits for the next idle call.
            return;
        }
}

uint32_t open(MPR_DEVICE *d)
{
    auto *m = new (std::nothrow) Mirror;
    if (!m) return 0;
    // The mirror works from this copy, so edited settings take effect at the next open or reset.
    memcpy(m->settings, d->setup.kindArea, sizeof m->settings);
    m->self = d->setup.deviceId;
    m->refreshDeadline = TIMEOUT_MARK(0, kFirstRefreshSeconds);
    // Set before the hooks are added, because statusHook reaches the mirror through it.
    d->kindPtr[0] = m;
    for (int i = 0; i < 2; i++) {
        const uint32_t player = playerId(m, i);
        // A player that is not there shows offline.
        if (!MPR_GET_STATUS(player, &m->status[i])) m->status[i].deviceState = MPR_DS_OFFLINE;
        m->hooked[i] = MPR_ADD_STATUS_HOOK(player, statusHook, m->self) ? 1 : 0;
    }
    if (gMPR_MIRROR_UI.monitorOpen) m->monitor = gMPR_MIRROR_UI.monitorOpen(d);
    return 1;
}

uint32_t close(MPR_DEVICE *d)
{
    Mirror *m = mirrorOf(d);
    if (!m) return 1;
    if (void *w = m->monitor) {
        // Cleared first, so that MPR_MIRROR_MONITOR_GONE, if called while the window closes, finds
        // nothing left to clear.
        m->monitor = nullptr;
        if (gMPR_MIRROR_UI.monitorClose) gMPR_MIRROR_UI.monitorClose(w);
    }
    for (int i = 0; i < 2; i++)
        if (m->hooked[i]) MPR_DEL_STATUS_HOOK(playerId(m, i), statusHook, m->self);
    // Pending fan-outs are freed without a reply.
    for (FanOut &f : m->pending) freeAnswers(f);
    d->kindPtr[0] = nullptr;
    delete m;
    return 1;
}

uint32_t mirroredMain(MPR_DEVICE *d, int32_t selector, void *arg)
{
    switch (selector) {
    case MPR_SEL_OPEN: return open(d);
    case MPR_SEL_CLOSE: return close(d);
    case MPR_SEL_IDLE: idle(d); return 1;
    case MPR_SEL_DEFAULT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(arg);
        if (!s) return 0;
        uint32_t *g = s->general.value;
        g[MPR_GS_OPEN_PLAY_DURATION] = g[MPR_GS_OPEN_RECORD_DURATION] = kTwoSeconds;
        g[MPR_GS_TIMED_PLAY_LATENCY] = g[MPR_GS_PLAY_LATENCY] = kTwoFrames;
        g[MPR_GS_REC_START_LATENCY] = g[MPR_GS_REC_STOP_LATENCY] = kTwoFrames;
        g[MPR_GS_SEARCH_DURATION] = kTenFrames;
        return 1;
    }
    case MPR_SEL_EDIT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(arg);
        return s && gMPR_MIRROR_UI.editSetup && gMPR_MIRROR_UI.editSetup(s->kindArea) ? 1 : 0;
    }
    // Starts with a new Mirror: the clip map and pending fan-outs are gone and the main is active
    // again.
    case MPR_SEL_RESET: close(d); return open(d);
    case MPR_SEL_DESCRIBE: {
        auto *desc = static_cast<MPR_DESCRIPTION *>(arg);
        if (!desc) return 0;
        const Mirror *m = mirrorOf(d);
        // Before the player is open there is no Mirror, so the main's id is read straight from the
        // setup.
        const uint8_t *settings = m ? m->settings : d->setup.kindArea;
        const int active = m ? m->active : 0;
        MPR_DESCRIPTION from;
        // A player that cannot be described leaves these fields as the caller passed them.
        if (MPR_DESCRIBE(CORE_GET_BE32(settings + (active ? kBackupId : kMainId)), &from))
            takeDescription(desc, from);
        desc->maxPlayClips = MPR_OPEN_PLAY_MAX;
        STR_C2P(kKindText, desc->kindText);
        return 1;
    }
    case MPR_SEL_IMMEDIATE: return 1;
    default: return 0;
    }
}

// The kind area's fields, in their stored form.
const CP_SETREC_FIELD kFields[] = {
    {"mirrorMainId", kMainId, CP_SETF_UINT, 4, 0, UINT32_MAX, nullptr, 0, 0},
    {"mirrorBackupId", kBackupId, CP_SETF_UINT, 4, 0, UINT32_MAX, nullptr, 0, 0},
    {"mirrorMainName", kMainName, CP_SETF_PSTR, 64, 0, MPR_NAME_MAX, nullptr, 0, 0},
    {"mirrorBackupName", kBackupName, CP_SETF_PSTR, 64, 0, MPR_NAME_MAX, nullptr, 0, 0},
    {"mirrorMainVolume", kMainVolume, CP_SETF_PSTR, 64, 0, MPR_NAME_MAX, nullptr, 0, 0},
    {"mirrorBackupVolume", kBackupVolume, CP_SETF_PSTR, 64, 0, MPR_NAME_MAX, nullptr, 0, 0},
};

Mirror *mirrorById(uint32_t id)
{
    MPR_DEVICE *d = gMPRSYS ? _MPR_DEV_FIND(nullptr, id, 0) : nullptr;
    return d && d->open ? mirrorOf(d) : nullptr;
}

}  // namespace

// Gives a pane's contents only when they are due to be drawn, and clears the mark, so a caller can
// poll it: 0 means nothing new, or no such open mirror or player.
int32_t MPR_MIRROR_PANE_TAKE(uint32_t mirror, int32_t player, MPR_MIRROR_PANE *out)
{
    Mirror *m = mirrorById(mirror);
    if (!m || !out || (player != MPR_MIRROR_MAIN && player != MPR_MIRROR_BACKUP) || !m->redraw[player]) return 0;
    m->redraw[player] = 0;
    *out = MPR_MIRROR_PANE{};
    const uint8_t *name = m->settings + (player ? kBackupName : kMainName);
    STR_COPY_MAX(out->name, name, MPR_MIRROR_TEXT_MAX);
    const MPR_STATUS &s = m->status[player];
    out->online = (s.deviceState & MPR_DS_OFFLINE) ? 0 : 1;
    out->active = m->active == player ? 1 : 0;
    out->position = s.position;
    return 1;
}

// The window is compared so that a late call for an old window does not clear a newer monitor.
void MPR_MIRROR_MONITOR_GONE(uint32_t mirror, void *window)
{
    Mirror *m = mirrorById(mirror);
    if (m && m->monitor == window) m->monitor = nullptr;
}

extern const MPR_KIND_DESC gcMPR_KIND_MIRRORED = {
    .kind = kKind,
    .name = "mirrored",
    .driver = {mirroredMain, mirroredControl},
    .emulatorMain = nullptr,
};

extern const MPR_KIND_FIELDS gcMPR_KIND_MIRRORED_FIELDS = {
    .fields = kFields,
    .count = sizeof kFields / sizeof kFields[0],
    .changed = nullptr,
    .emulators = MPR_SETUP_FIELDS_PLAYERS,
};
