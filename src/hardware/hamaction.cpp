/*
 * hamaction.cpp -- a locked move compiled into device actions: the
 * timeline master, the actions of every path step by the player's
 * capabilities and the material's kinds, each in its class (set-up, timed,
 * stop, rewind, cleanup) and, when timed, on a timer of the move's
 * timeline (or the master's); then running a class, executing one action,
 * taking in a command's completion, and the timers.
 *
 * A command's completion names its action by id, found again in the move
 * list: a completion for an action that is gone touches nothing but the
 * clip it opened, which it closes.
 *
 * A tape recorder without insert edit records whatever its time-code
 * generator options say: only the generator's preset and the chase depend
 * on them. The rewind of a recorder with the rewind-before option carries
 * a zeroed position. A tape to return that no device holds (no MOUN row)
 * is done at once: waiting for its unmount would hold the cleanup forever.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "app/appl.h"
#include "app/sysmess.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/timers.h"
#include "hardware/hameng.h"
#include "hardware/hamflexi.h"
#include "hardware/hammove.h"
#include "players/mpr.h"
#include "players/mprstat.h"

namespace {

// Turns a move's paths into a list of device commands and runs them class by class. A preflight
// over the steps settles which tape is the timeline master; the step builder then adds actions
// through Builder and put(), which drops duplicates and registers a player timer for each timed
// action. Untimed classes are run by repeated calls of _KELDHAM_MMOVE_ACTIONS_EXECUTE until it
// returns 1, timed actions start from actionTimer. Both send through
// _KELDHAM_MMOVE_ACTION_EXECUTE, which leaves an action busy until handled() takes in its result.
// Timers and completions carry ids, since an action may be gone when they come.
constexpr uint32_t kLibraryNone = 0xFFFFFFFF;
constexpr uint32_t kChaseLead = 50, kChaseBack = 2;
// Frames. A tape lead works in two places: GOTO parks the tape that far before the in point, and
// the start command goes out that much earlier, so the tape reaches the in point at offset 0.
// kRecordLead does the same for an insert edit.
constexpr uint32_t kTapePlayLead = 125, kTapeStopTail = 100, kClipStopTail = 25, kRewindAfter = 120;
// kPresetLead is one frame shorter than kRecordLead, so the generator is preset one frame after
// the recording command goes out.
constexpr uint32_t kRecordLead = 250, kPresetLead = 249, kAttentionLead = 25;
constexpr uint32_t kIgnoreSeconds = 15;
constexpr int32_t kResultAborted = -326;
constexpr uint32_t kTimerPlaying = 2, kTimerRecording = 0x200;
constexpr uint32_t kPositionTimecode = 4, kPositionChase = 12;
constexpr uint32_t kSysmsgGoto = 28, kSysmsgOpen = 29, kSysmsgCreate = 30;
constexpr uint32_t kClipNumberAt = 3492;     // s16 of the path's destination: the record clip number
constexpr uint32_t kClipTimeFlagsInsert = 0x40, kClipTimeFlagsOpen = 0x20, kClipNumberPreset = 0x100;
constexpr uint32_t kClipNumberLimit = 100;

// Capabilities of the description.
enum : uint32_t {
    kCanPlay = 0x1,
    // The tests look for a non-zero result, so either bit is enough; kClipRecord works the same
    // way.
    kClipPlay = 0x20 | 0x200,
    kCanRecord = 0x1,
    kClipRecord = 0x4 | 0x8,
    kRecordEnds = 0x20,
    kStartByStep = 0x80,
    kAttention = 0x100,
};
enum : uint16_t {
    kFileServer = 9,
    kFileServer2 = 17,
};
// Recorder options (the step's output, word at 4).
enum : uint32_t {
    kPresetGenerator = 0x200000,
    kInsertEdit = 0x800000,
    kStampGenerator = 0x1000000,
    kClockGenerator = 0x2000000,
    kRewindAfterOption = 0x4000000,
    kRewindBefore = 0x8000000,
};

// The last id given out. put() increments first, so ids start at 1 and 0 can stand for no action
// in findAction and in commands sent without a completion.
uint32_t sActionIds;

void debug(const std::string &text, const std::string &detail, int32_t code) { _KELDHAM_DEBUG(text, detail, code); }

uint32_t frames(uint32_t timeWord)
{
    const SMPTERec tc = SMPTE_FROM_WORD(timeWord);
    return SMPTE_TIME2FRAMES(&tc);
}
// Clamped at zero: 10 - 50 gives time code 0 rather than a huge unsigned frame count.
uint32_t word(int64_t f) { return SMPTE_FRAMES2TIME(uint32_t(std::max<int64_t>(0, f))); }

struct Timing {
    uint32_t playPreroll, playStop, recordPreroll, recordStop, playPostroll, available;
};
Timing timing(const MPR_DESCRIPTION &d)
{
    // The description holds latencies as time code words. Turned into frames here, they can be
    // added to leads and offsets directly.
    const uint32_t *v = d.general.value;
    return {frames(v[MPR_GS_PLAY_LATENCY]),      frames(v[MPR_GS_STILL_LATENCY]),
            frames(v[MPR_GS_REC_START_LATENCY]), frames(v[MPR_GS_REC_STOP_LATENCY]),
            frames(v[MPR_GS_POSTROLL]),          frames(v[MPR_GS_FILE_AVAILABLE_DELAY])};
}

// A stream is not among these: the builder accepts one as an input to play, but does not treat a
// stream output as a recording.
bool stored(uint32_t kind) { return kind == KELD_MATERIAL_KIND_FILE || kind == KELD_MATERIAL_KIND_STORAGE; }

KELDHAM_DEVCOMPONENT *playerComponent(const KELDHAM_PATH_STEP &s)
{
    // Null for a step that is not a player on a track; both builders then pass over the step
    // without an error.
    KELDHAM_DEVCOMPONENT *c = s.node && s.node->track ? s.node->component : nullptr;
    return c && c->kind == KELDHAM_KIND_TRANSCODER && c->transcoderMode == KELDHAM_TRC_MODE_PLAYER ? c : nullptr;
}

bool describe(const KELDHAM_DEVCOMPONENT *c, MPR_DESCRIPTION *d, MPR_STATUS *st)
{
    // A false result fails the whole build, since both builders return 0 on it.
    if (!MPR_DESCRIBE(c->playerId, d)) {
        debug("MPR Device can't be controlled, config error", STR_TEXT(c->name), -1);
        return false;
    }
    return MPR_GET_STATUS(c->playerId, st) != 0;
}

uint32_t actionTimer(const uint32_t *, uint32_t actionId, uint32_t moveId, uint32_t);
uint32_t chaseTimer(const uint32_t *, uint32_t moveId, uint32_t, uint32_t);

KELDHAM_ACTION *findAction(uint32_t id, KELDHAM_TRANSACTION **move = nullptr)
{
    // An id is all that a completion brings, so the moves are searched. Null is an ordinary answer
    // and means that the action has gone.
    if (!gKELDHAM_ENG || !id) return nullptr;
    for (auto &m : gKELDHAM_ENG->moves)
        for (auto &a : m->actions)
            if (a->id == id) {
                if (move) *move = m.get();
                return a.get();
            }
    return nullptr;
}

void redraw(void)
{
    if (gKELDHAM_ENG) gKELDHAM_ENG->movesRedraw = 1;
}

// The move's chase timer on the player at the time code (frames), the previous one gone.
void chase(KELDHAM_TRANSACTION *m, uint32_t player, int64_t at, uint32_t mask)
{
    // A move has a single chase timer: a further call replaces it, so the last step built that
    // asks for one decides the player and the time code.
    MPR_TIMER_UNREGISTER(&m->chaseTimer);
    // The timer fires 50 frames before the tape's in point, and this is the timeline's matching
    // place, 50 frames before its start.
    m->chaseTime = KELDHAM_TIMELINE_START - kChaseLead;
    m->chasePlayer = player;
    m->chaseTimer = MPR_TIMER_REGISTER(chaseTimer, word(at), player, mask, m->id, 0, 0);
}

// Adds a copy of the template, with a timer if it is timed; 0 means out of memory. An equal action
// already in the list also gives 1. Text, offset and preroll are not compared, so the first one
// added keeps its timing. A device that both plays and records thus gets one STOP in the stop
// class instead of two.
int32_t put(KELDHAM_TRANSACTION *m, const KELDHAM_ACTION &t, const char *text, uint32_t offset, uint32_t preroll,
            uint32_t extra, const uint32_t *onPlayer, uint32_t onTime)
{
    // 1.
    for (auto &a : m->actions)
        if (a->componentId == t.componentId && a->actionClass == t.actionClass && a->kind == t.kind &&
            a->command == t.command && a->playerId == t.playerId && a->layer == t.layer && a->output == t.output)
            return 1;
    // 2.
    auto a = std::unique_ptr<KELDHAM_ACTION>(new (std::nothrow) KELDHAM_ACTION(t));
    if (!a) return 0;
    // Set before the timer is registered, because the timer carries the id.
    a->id = ++sActionIds;
    const KELDHAM_DEVCOMPONENT *c = t.path && t.step < t.path->steps.size() ? t.path->steps[t.step].node->component : nullptr;
    std::string name = c ? STR_TEXT(c->name) : std::string();
    if (text) name += std::string(" do \"") + text + "\"";
    STR_C2P_MAX(name.c_str(), a->name, 255);
    a->offset = offset;
    a->preroll = preroll;
    a->extra = onPlayer ? 0 : extra;
    // 3.
    if (a->actionClass == KELDHAM_ACTION_PLAY) {
        // Signed distance from offset 0: offset 500 with preroll 4 fires at 496, offset 0 with
        // preroll 130 at -130.
        const int64_t late = int64_t(offset) - int64_t(preroll);
        // With a tape master, recording starts and stops by that tape's own time code, counted
        // from masterFirst, so the cut follows where the tape really is. Other actions added
        // without a player stay on the timeline.
        const bool master = m->masterPlayer && (a->command == MPR_CMD_RECORD_ON || a->command == MPR_CMD_RECORD_OFF);
        if (onPlayer) {
            a->timer = MPR_TIMER_REGISTER(actionTimer, word(int64_t(onTime) + late), *onPlayer, kTimerPlaying, a->id,
                                          m->id, 0);
        } else if (master) {
            a->timer = MPR_TIMER_REGISTER(actionTimer, word(int64_t(frames(m->masterFirst)) + late), m->masterPlayer,
                                          kTimerPlaying, a->id, m->id, 0);
        } else {
            // Offset 0 lies at KELDHAM_TIMELINE_START, which leaves room before it for the
            // prerolls.
            a->timer = MPR_TIMER_REGISTER(actionTimer, word(int64_t(KELDHAM_TIMELINE_START) + late), m->playerId,
                                          kTimerPlaying, a->id, m->id, 0);
        }
    }
    try {
        m->actions.push_back(std::move(a));
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return 1;
}

// The template of one step as its actions are added.
struct Builder {
    KELDHAM_TRANSACTION *m;
    KELDHAM_ACTION t{};
    bool ok = true;
    // Adds an action of the class and command; wait stays set once set.
    void add(uint32_t cls, int16_t command, const char *text, uint32_t offset = 0, uint32_t preroll = 0,
             uint32_t extra = 0, bool wait = false, uint32_t kind = KELDHAM_ACT_PLAYER)
    {
        // After a first failure the later calls do nothing, so the builder can list its actions
        // without checks and return ok at the end.
        if (!ok) return;
        // _KELDHAM_MMOVE_ACTIONS_EXECUTE stops at a busy action with wait set. Once a tape has to
        // be fetched, each later action of the step therefore completes before the next of its
        // class is sent.
        if (wait) t.wait = 1;
        t.actionClass = cls;
        t.command = command;
        t.kind = kind;
        ok = put(m, t, text, offset, preroll, extra, nullptr, 0) != 0;
    }
    void onPlayer(int16_t command, const char *text, uint32_t offset, uint32_t preroll, uint32_t player, uint32_t at)
    {
        // The player's address is what makes put() use that player's clock; at is its time code
        // for offset 0.
        if (!ok) return;
        t.actionClass = KELDHAM_ACTION_PLAY;
        t.command = command;
        t.kind = KELDHAM_ACT_PLAYER;
        ok = put(m, t, text, offset, preroll, 0, &player, at) != 0;
    }
};

}  // namespace

/* ---- building ---- */

int32_t _KELDHAM_MMOVE_ACTIONS_BUILD_ONE_PREFLIGHT(KELDHAM_TRANSACTION *m, KELDHAM_PATH_STEP *s, KELDHAM_PATH *,
                                                   size_t)
{
    // Done for all steps before the first is built, because a clip player has to know the master
    // even when the tape is in a later path.
    const KELDHAM_DEVCOMPONENT *c = s ? playerComponent(*s) : nullptr;
    if (!c) return 1;
    MPR_DESCRIPTION d{};
    MPR_STATUS st{};
    if (!describe(c, &d, &st)) return 0;
    const bool plays = stored(s->input.kind) || s->input.kind == KELD_MATERIAL_KIND_STREAM;
    const bool clipPlay = s->input.kind == KELD_MATERIAL_KIND_STREAM || (d.capabilities & kClipPlay);
    const bool records = stored(s->output.kind), clipRecord = d.recordBits & kClipRecord;
    // A tape that is played, or below one that is recorded with insert edit, becomes the master.
    // Later assignments overwrite earlier ones, so the last match in the move wins.
    if (plays && !clipPlay) {
        m->masterPlayer = c->playerId;
        m->masterFirst = s->input.trim[0];
        m->masterSecond = s->input.trim[1];
    }
    if (records && !clipRecord && (s->output.materialFlags & kInsertEdit)) {
        m->masterPlayer = c->playerId;
        m->masterFirst = s->output.trim[0];
        m->masterSecond = s->output.trim[1];
    }
    return 1;
}

int32_t _KELDHAM_MMOVE_ACTIONS_BUILD_ONE(KELDHAM_TRANSACTION *m, KELDHAM_PATH_STEP *s, KELDHAM_PATH *p, size_t index)
{
    if (!m || !s || !p || !s->node) return 0;
    Builder b{m};
    b.t.path = p;
    b.t.step = index;
    b.t.move = m;
    KELDHAM_DEVCOMPONENT *c = s->node->component;
    b.t.componentId = c ? c->id : 0;
    // 1.
    if (s->node->output) {
        b.t.layer = s->node->output->layer;
        b.t.output = s->node->output->number;
        // A manual move switches during set-up, any other at offset 0 of the timeline.
        b.add(m->header.mode == KELDHAM_MODE_MANUAL ? KELDHAM_ACTION_INIT : KELDHAM_ACTION_PLAY, 0, "Set Crosspoint", 0,
              0, 0, false, KELDHAM_ACT_CROSSPOINT);
        return b.ok;
    }
    // 2.
    if (!(c = playerComponent(*s))) return 1;
    // 3.
    MPR_DESCRIPTION d{};
    MPR_STATUS st{};
    if (!describe(c, &d, &st)) return 0;
    const Timing tm = timing(d);
    const uint32_t player = c->playerId;
    b.t.playerId = player;
    // 4.
    const bool plays = stored(s->input.kind) || s->input.kind == KELD_MATERIAL_KIND_STREAM;
    // A stream counts as a clip whatever the capability bits say. Recording is judged by
    // recordBits alone.
    const bool clipPlay = s->input.kind == KELD_MATERIAL_KIND_STREAM || (d.capabilities & kClipPlay);
    const bool records = stored(s->output.kind), clipRecord = d.recordBits & kClipRecord;
    // Tested before the step adds an action: a device that cannot do its part fails the build.
    if (plays && !(d.capabilities & kCanPlay)) {
        debug("MPR Device can't Playback", STR_TEXT(d.name), -1);
        return 0;
    }
    if (records && !(d.recordBits & kCanRecord)) {
        debug("MPR Device can't Record", STR_TEXT(d.name), -1);
        return 0;
    }
    b.t.playSide = plays;
    b.t.recordSide = records;
    // Copied into each action that follows and used at execution to choose between clip and tape
    // handling. When a step both plays and records, the recording side decides.
    b.t.clipDevice = records ? clipRecord : plays ? clipPlay : 0;
    b.t.fileServer = d.kind == kFileServer || d.kind == kFileServer2;
    // 5.
    if (m->header.flags & KELDHAM_MMOVE_F_ASSIGN_ONLY) return 1;
    const uint32_t flags = m->header.flags, options = s->output.materialFlags;
    const bool insert = options & kInsertEdit;
    const uint32_t inDuration = s->input.duration.frameCount, outDuration = s->output.duration.frameCount;
    // 6.
    const uint32_t library = CORE_GET_BE32(c->setup + KELDHAM_TRC_LIBRARY);
    // A tape is fetched when the device needs one mounted, the library is neither 0 nor
    // kLibraryNone, and one side names a container. The action is the step's first in set-up and
    // waits, so opening and locating come after the tape is in.
    const bool fromLibrary = c->setup[KELDHAM_TRC_NEEDS_MOUNTED] && library && library != kLibraryNone &&
                             (s->input.containerId || s->output.containerId);
    if (fromLibrary) b.add(KELDHAM_ACTION_INIT, 0, "Tape 2 VTR", 0, 0, 0, true, KELDHAM_ACT_TAPE_IN);
    // 7.
    if (plays) {
        if (m->header.emulatorId) {
            MPR_ATTACH_EMU2PLAYER(m->header.emulatorId, player);
            MPR_EMU_SET_MODE(m->header.emulatorId, KELDHAM_EMU_FOLLOW_PLAY);
        }
        if (!clipPlay) {
            if (inDuration) b.add(KELDHAM_ACTION_INIT, MPR_CMD_GOTO, "Locate Start", 0, 0, 0, true);
        } else {
            uint8_t *file = s->input.fileName;
            const std::string name = STR_TEXT(file);
            // A file server gets the name without its ".mov": the length byte drops by 4, so
            // "clip01.mov" goes from 10 to 6. The size test keeps at least one character. The
            // step's own name is changed, not a copy.
            if (b.t.fileServer && name.size() > 4 && name.compare(name.size() - 4, 4, ".mov") == 0)
                file[0] = uint8_t(file[0] - 4);
            // Opening has to wait: its completion stores p->playClip, which the select command
            // then passes on.
            b.add(KELDHAM_ACTION_INIT, MPR_CMD_OPEN_PLAY, "Open Material", 0, 0, 0, true);
            if (!(flags & KELDHAM_MMOVE_F_NO_CROSSPOINTS))
                b.add(KELDHAM_ACTION_INIT, MPR_CMD_SELECT, "Select Material", 0, 0, 0, true);
        }
    }
    if (records) {
        if (clipRecord) {
            // The completion stores p->recordClip, which the later record on, record off and close
            // commands name.
            b.add(KELDHAM_ACTION_INIT, MPR_CMD_OPEN_RECORD, "Create Material", 0, 0, 0, true);
        } else if (insert) {
            b.add(KELDHAM_ACTION_INIT, MPR_CMD_OPEN_RECORD, "Preset Channels");
            b.add(KELDHAM_ACTION_INIT, MPR_CMD_GOTO, "Locate Edit Position");
        } else if (options & kRewindBefore) {
            b.add(KELDHAM_ACTION_INIT, MPR_CMD_REW, "Rewind", 0, 0, 0, true);
        }
    }
    // 8.
    const uint32_t cls = KELDHAM_ACTION_PLAY, pathDuration = p->duration;
    // A clip recording with nothing played and a stated delay announces its material on the
    // timeline after that delay. With a delay of 0 the notice goes into cleanup instead.
    if (records && clipRecord && !plays && tm.available)
        b.add(cls, 0, "Material Available", tm.available, 0, 0, false, KELDHAM_ACT_AVAILABLE);
    if (plays && !clipPlay) {
        // With a play latency of 5 the command fires at -130: 5 frames for the machine to react,
        // then 125 frames of tape from where the locate parked it, which brings the in point to
        // offset 0.
        b.add(cls, MPR_CMD_PLAY, "Start Playback", 0, tm.playPreroll + kTapePlayLead, inDuration + kTapePlayLead);
        b.add(cls, MPR_CMD_STOP, "Stop Playback", pathDuration + tm.playPostroll, tm.playStop, inDuration + kTapeStopTail);
        // Fires when the playing tape is 50 frames before its in point, and chaseTimer then brings
        // the timeline into line with the tape.
        chase(m, player, int64_t(frames(s->input.trim[0])) - kChaseLead, kTimerPlaying);
    } else if (plays) {
        const bool master = m->masterPlayer != 0;
        // A device that starts by step gets STEP on the timeline even when there is a master.
        // Otherwise a clip starts on the master's time code if a tape leads, and on the timeline
        // if none does.
        if (d.features & kStartByStep) {
            b.add(cls, MPR_CMD_STEP, "Step", 0, tm.playPreroll, inDuration);
        } else if (!master) {
            b.add(cls, MPR_CMD_PLAY, "Start Playback", 0, tm.playPreroll, inDuration);
        } else {
            const uint32_t at = frames(m->masterFirst);
            // Goes out 25 frames before the play command on the same clock: with a latency of 5,
            // attention at -30 and play at -5.
            if (d.features & kAttention)
                b.onPlayer(MPR_CMD_KIND_29, "Attention", 0, tm.playPreroll + kAttentionLead, m->masterPlayer, at);
            b.onPlayer(MPR_CMD_PLAY, "Start Playback", 0, tm.playPreroll, m->masterPlayer, at);
        }
        // The stop comes 25 frames after the path's end, less the stop latency. An open-ended move
        // gets no timed stop, so the clip runs on until the stop or cleanup class is executed.
        if (!(flags & (KELDHAM_MMOVE_F_NO_STOP_PLAYBACK | KELDHAM_MMOVE_F_OPEN_ENDED))) {
            if (!master) b.add(cls, MPR_CMD_STOP, "Stop Playback", pathDuration + kClipStopTail, tm.playStop,
                               inDuration + kTapeStopTail);
            else b.onPlayer(MPR_CMD_STOP, "Stop Playback", pathDuration + kClipStopTail, tm.playStop, m->masterPlayer,
                            frames(m->masterFirst));
        }
    }
    if (records && !clipRecord && !insert) {
        // With a record latency of 5, recording is sent at -255 and the preset at -254. The timers
        // decide this order, not the order of the calls here.
        if (options & (kClockGenerator | kStampGenerator))
            b.add(cls, MPR_CMD_SET_LIMITS, "Preset TC Generator", 0, tm.recordPreroll + kPresetLead);
        if (options & kStampGenerator) {
            const SMPTERec stamp{s->output.stamp1.hours, s->output.stamp1.minutes, s->output.stamp1.seconds,
                                 s->output.stamp1.frames};
            // The time code wanted at offset 0. It is read before the step's stamp is overwritten
            // below, because the chase timer needs the value as it was.
            const int64_t at = int64_t(SMPTE_TIME2FRAMES(&stamp));
            chase(m, player, at - kChaseLead, kTimerRecording);
            // The generator is set before offset 0, so it needs the value it should show at that
            // moment. For a stamp of 90000 frames and a latency of 5 that is 90000 - 249 - 5 =
            // 89746, which has run up to 90000 at offset 0. MPR_CMD_SET_LIMITS sends this changed
            // stamp later.
            const SMPTERec back = SMPTE_FROM_WORD(word(at - kPresetLead - tm.recordPreroll));
            s->output.stamp1.hours = back.hours;
            s->output.stamp1.minutes = back.minutes;
            s->output.stamp1.seconds = back.seconds;
            s->output.stamp1.frames = back.frames;
        }
        b.add(cls, MPR_CMD_RECORD_ON, "Start Tape Recording", 0, tm.recordPreroll + kRecordLead, outDuration);
        b.add(cls, MPR_CMD_RECORD_OFF, "Stop Tape Recording", pathDuration + kClipStopTail, tm.recordStop);
        if (options & kRewindAfterOption)
            b.add(cls, MPR_CMD_REW, "Rewind", pathDuration + kRewindAfter, 0, 0, true);
    } else if (records && !clipRecord) {
        // An insert edit cuts in by the recorder's own time code at the edit point, so it stays at
        // the right place on the tape even if the tape started a little late. The play command
        // before it runs on the timeline, early enough to cover the 250 frames by which the locate
        // went back.
        const uint32_t at = frames(s->output.trim[0]);
        b.add(cls, MPR_CMD_PLAY, "Start Playback", 0, tm.playPreroll + kRecordLead, inDuration);
        b.onPlayer(MPR_CMD_RECORD_ON, "Start Insert Edit", 0, tm.recordPreroll, player, at);
        b.onPlayer(MPR_CMD_RECORD_OFF, "Stop Insert Edit", pathDuration, tm.recordStop, player, at);
        // The tape runs on past the end of the edit for the postroll and is then stopped.
        b.add(cls, MPR_CMD_STOP, "Stop Tape", pathDuration + tm.playPostroll);
        chase(m, player, int64_t(at) - kChaseLead, kTimerPlaying);
    } else if (records) {
        if (options & kPresetGenerator) b.add(cls, MPR_CMD_SET_LIMITS, "Preset TC Generator");
        b.add(cls, MPR_CMD_RECORD_ON, "Start File Recording", 0, tm.recordPreroll, outDuration);
        // A recorder that ends by itself gets no timed stop. The stop and cleanup classes still
        // send MPR_CMD_RECORD_OFF to it.
        if (!(d.recordBits & kRecordEnds))
            b.add(cls, MPR_CMD_RECORD_OFF, "Stop File Recording", pathDuration, tm.recordStop);
    }
    // 9.
    if (plays) b.add(KELDHAM_ACTION_STOP, MPR_CMD_STOP, "Stop Play");
    if (records) {
        b.add(KELDHAM_ACTION_STOP, MPR_CMD_RECORD_OFF, "Stop Recording");
        b.add(KELDHAM_ACTION_STOP, MPR_CMD_STOP, "Stop Recording");
    }
    // 10.
    if (plays) b.add(KELDHAM_ACTION_REW, MPR_CMD_REW, "Rewind");
    // 11.
    const uint32_t clean = KELDHAM_ACTION_CLEANUP;
    if (plays && !clipPlay) b.add(clean, MPR_CMD_STOP, "Stop Play");
    else if (plays) b.add(clean, MPR_CMD_CLOSE_PLAY, "Close Material", 0, 0, 0, true);
    if (records) {
        // Comes before the close, so recording has been told to end when the clip is closed.
        b.add(clean, MPR_CMD_RECORD_OFF, "Stop Recording");
        if (!clipRecord && insert) {
            b.add(clean, MPR_CMD_CLOSE_RECORD, "Reset Edit Preset");
            if (options & kRewindAfterOption)
                b.add(clean, MPR_CMD_GOTO, "Rewind to Edit Position", pathDuration + kRewindAfter, 0, 0, true);
        } else if (clipRecord) {
            b.add(clean, MPR_CMD_CLOSE_RECORD, "Close Material", 0, 0, 0, true);
        }
        // Placed after the close, and the close of a clip waits, so the material is not announced
        // before that close has completed.
        if (!tm.available) b.add(clean, 0, "Material Available", 0, 0, 0, false, KELDHAM_ACT_AVAILABLE);
    }
    // Comes after the stops and closes. As fetching the tape set wait for the whole step, they
    // have completed before the tape is asked back.
    if (fromLibrary) b.add(clean, 0, "Tape Return", 0, 0, 0, true, KELDHAM_ACT_TAPE_RETURN);
    // A marker sends nothing: its execution returns 0, the class runner marks it done with -1, and
    // cleanup goes on regardless of results.
    b.add(clean, MPR_CMD_ABORT, "Abort/Flush All Pending", 0, 0, 0, true, KELDHAM_ACT_MARKER);
    // 12.
    return b.ok;
}

int32_t _KELDHAM_MMOVE_BUILD_ACTIONS(KELDHAM_TRANSACTION *m)
{
    if (!m) return 0;
    // 1.
    for (auto &p : m->paths)
        for (size_t i = 0; i < p->steps.size(); i++)
            if (!_KELDHAM_MMOVE_ACTIONS_BUILD_ONE_PREFLIGHT(m, &p->steps[i], p.get(), i)) return 0;
    // 2.
    for (auto &p : m->paths)
        for (size_t i = 0; i < p->steps.size(); i++)
            if (!_KELDHAM_MMOVE_ACTIONS_BUILD_ONE(m, &p->steps[i], p.get(), i)) return 0;
    // 3.
    m->preroll = 0;
    // The move's preroll is how far before offset 0 its earliest timed action fires. A recording
    // at -255 and a playback at -130 give 255; a stop with offset 500 and preroll 4 does not
    // count. The comparison also keeps the unsigned subtraction from wrapping.
    for (auto &a : m->actions)
        if (a->actionClass == KELDHAM_ACTION_PLAY && a->preroll > a->offset)
            m->preroll = std::max(m->preroll, a->preroll - a->offset);
    return 1;
}

/* ---- execution ---- */

namespace {

std::string componentText(const KELDHAM_ACTION *a)
{
    const KELDHAM_PATH_STEP *s = a->path && a->step < a->path->steps.size() ? &a->path->steps[a->step] : nullptr;
    const KELDHAM_DEVCOMPONENT *c = s && s->node ? s->node->component : nullptr;
    return c ? STR_TEXT(c->name) : "(no path node component?)";
}

std::string tcText(uint32_t timeWord)
{
    const SMPTERec tc = SMPTE_FROM_WORD(timeWord);
    uint8_t t[16];
    SMPTE_TIME2STRING(&tc, t, 1);
    return STR_TEXT(t);
}

uint32_t nowWord(void)
{
    CPT now;
    CPT_GET(&now);
    const SMPTERec tc{now.hours, now.minutes, now.seconds, now.frames};
    return SMPTE_TO_WORD(&tc);
}

MPR_POSITION at(uint32_t mode, uint32_t timeWord)
{
    MPR_POSITION p{};
    p.flags = mode;
    p.position = timeWord;
    return p;
}

void completion(uint32_t player, int32_t result, uint32_t command, uint32_t clip, void *data, uint32_t size,
                uint32_t actionId);

}  // namespace

int32_t _KELDHAM_MMOVE_ACTION_EXECUTE(KELDHAM_TRANSACTION *m, KELDHAM_ACTION *a)
{
    // Keeps an action from being sent twice. actionTimer clears both bytes first when it has to
    // send again.
    if (!m || !a || a->done || a->busy) return 0;
    KELDHAM_PATH *p = a->path;
    KELDHAM_PATH_STEP *s = p && a->step < p->steps.size() ? &p->steps[a->step] : nullptr;
    switch (a->kind) {
    case KELDHAM_ACT_MARKER: return 0;
    case KELDHAM_ACT_CROSSPOINT:
        a->done = 1;
        return 1;
    case KELDHAM_ACT_TAPE_IN:
    case KELDHAM_ACT_TAPE_RETURN: {
        // Busy until the library reports the tape mounted (or back in its
        // bin); done at once when no job was queued (nothing to wait for).
        const uint32_t container = !s ? 0 : s->input.containerId ? s->input.containerId : s->output.containerId;
        const KELDHAM_DEVCOMPONENT *c = s && s->node ? s->node->component : nullptr;
        // Raised before the library is asked, and taken back below when nothing was queued.
        a->busy = 1;
        const bool waits = a->kind == KELDHAM_ACT_TAPE_IN ? c && _KELDHAM_TAPE_MOVE(c->id, container, 0)
                                                          : _KELDHAM_RETURN_CONTAINER(container) != 0;
        if (!waits) {
            a->busy = 0;
            a->done = 1;
        }
        return 1;
    }
    case KELDHAM_ACT_AVAILABLE:
        _KELDHAM_MMOVE_BROADCAST_STATE(KELDHAM_STATE_AVAILABLE, m, nullptr, s ? &s->output : nullptr,
                                       s ? &s->input : nullptr);
        a->done = 1;
        return 1;
    default: break;
    }
    if (!s) return 0;
    // 3.
    const uint32_t options = s->output.materialFlags;
    // The play clip is the default; the record commands and the preset from the source put the
    // record clip in its place.
    uint32_t clip = p->playClip;
    // Both point at locals of this function, so what they refer to lasts for the MPR_CONTROL call
    // and not beyond it.
    const void *first = nullptr;
    const MPR_WHEN *second = nullptr;
    MPR_CLIPSPEC spec{};
    MPR_POSITION position{};
    MPR_WHEN when{};
    switch (a->command) {
    case MPR_CMD_OPEN_PLAY:
        if (a->clipDevice) {
            KELD_MATERIAL_TO_MPRSPEC(&s->input, &spec);
            int16_t number;
            // Copied bytewise because a raw byte offset promises no alignment. The number is
            // signed and is widened with its sign, so -1 becomes 0xFFFFFFFF.
            memcpy(&number, reinterpret_cast<const uint8_t *>(&p->destination) + kClipNumberAt, sizeof number);
            spec.material[0] = uint32_t(int32_t(number));
            // Insert edit takes precedence: a move that is also open-ended gets the insert flag
            // alone.
            if ((options & kInsertEdit) || (m->header.flags & KELDHAM_MMOVE_F_INSERT_EDIT))
                spec.timeFlags |= kClipTimeFlagsInsert;
            else if (m->header.flags & KELDHAM_MMOVE_F_OPEN_ENDED)
                spec.timeFlags |= kClipTimeFlagsOpen;
            first = &spec;
        }
        break;
    case MPR_CMD_REW:
        if (a->recordSide && !a->clipDevice && (options & kRewindBefore)) first = &position;   // zeroed
        break;
    case MPR_CMD_PLAY:
        // With no sync armed, second stays null and the play command carries no start time.
        if (m->syncArmed) {
            when.player = 0;
            when.when = m->syncStart;
            when.value = m->syncLead;
            second = &when;
        }
        break;
    case MPR_CMD_GOTO: {
        // A tape is parked ahead of its in point, a clip exactly on it. An in point of 90000
        // frames gives 89875 for a tape to play and 89750 for an insert edit. With both sides in
        // one step the play side decides.
        const int64_t tc = a->playSide ? int64_t(frames(s->input.trim[0])) - (a->clipDevice ? 0 : kTapePlayLead)
                                       : int64_t(frames(s->output.trim[0])) - (a->clipDevice ? 0 : kRecordLead);
        position = at(kPositionTimecode, word(tc));
        first = &position;
        debug("HAM Player Goto", tcText(position.position), int32_t(m->id));
        break;
    }
    case MPR_CMD_OPEN_RECORD:
        KELD_MATERIAL_TO_MPRSPEC(&s->output, &spec);
        if (spec.material[0] > kClipNumberLimit && (options & kPresetGenerator)) spec.material[0] |= kClipNumberPreset;
        first = &spec;
        break;
    case MPR_CMD_RECORD_ON:
    case MPR_CMD_RECORD_OFF:
    // With no record clip open 0xFFFFFFFF is sent, while the play commands pass a playClip of 0 as
    // it is.
    case MPR_CMD_CLOSE_RECORD: clip = p->recordClip ? p->recordClip : 0xFFFFFFFFu; break;
    case MPR_CMD_SET_LIMITS:
        if (!a->recordSide) break;
        // The first option that is set wins: clock, then stamp, then preset. The clock is read
        // here, when the command goes out, and not when the action was built.
        if (options & kClockGenerator) {
            position = at(kPositionTimecode, nowWord());
            first = &position;
        } else if (options & kStampGenerator) {
            const SMPTERec tc{s->output.stamp1.hours, s->output.stamp1.minutes, s->output.stamp1.seconds,
                              s->output.stamp1.frames};
            position = at(kPositionTimecode, SMPTE_TO_WORD(&tc));
            first = &position;
        } else if (options & kPresetGenerator) {
            // A signal source takes the time of day; any other source passes on its own in point,
            // so the recording starts with the time code of its source.
            position = at(kPositionTimecode,
                          p->source.kind == KELD_MATERIAL_KIND_SIGNAL ? nowWord() : p->source.trim[0]);
            first = &position;
            clip = p->recordClip;
        }
        break;
    default: break;
    }
    // 4.
    a->busy = 1;
    // Busy is raised before this call because the completion can come inside it; raised
    // afterwards, it would mark a finished action as pending and hold up its class. The id goes
    // along instead of a pointer, as the action may have been removed by the time the answer
    // comes.
    const uint32_t sent = MPR_CONTROL(a->playerId, uint16_t(a->command), clip, first, second, completion, a->id);
    // 5.
    if (a->command == MPR_CMD_OPEN_PLAY && (spec.flags & MPR_CLIP_F_DATA)) KELD_MATERIAL_DATA_DISPOSE(&spec.material[1]);
    // A command that was not accepted ends the action with -1 here. The client is told, except
    // during cleanup.
    if (!sent) {
        if (m->header.clientId && a->actionClass != KELDHAM_ACTION_CLEANUP)
            KELDACM_IMC_SYSTEM_MESSAGE(KELDHAM_SYSMSG_PREROLL, KELD_MOD_HARDWARE, m->header.clientId, nullptr);
        // A completion may have come already and found the action done.
        a->result = -1;
        a->busy = 0;
        a->done = 1;
        return 0;
    }
    // 6.
    const std::string who = componentText(a);
    switch (a->command) {
    case MPR_CMD_PLAY:
    case MPR_CMD_TIMED_PLAY: debug("HAM Clip Play", who, 0); break;
    case MPR_CMD_RECORD_ON: debug("HAM Record Start " + tcText(SMPTE_FRAMES2TIME(m->duration)), who, 0); break;
    case MPR_CMD_RECORD_OFF: debug("HAM Record Stop", who, 0); break;
    case MPR_CMD_CLOSE_RECORD: debug("HAM Record Close", who, 0); break;
    case MPR_CMD_KIND_29: debug("HAM Attention", who, 0); break;
    default: break;
    }
    return 1;
}

namespace {

void handled(uint32_t player, int32_t result, uint32_t command, uint32_t clip, uint32_t size, uint32_t actionId);

// The data of the commands whose completion owns it (a closed recording's
// record) is freed here; that of other commands stays their player's.
void completion(uint32_t player, int32_t result, uint32_t command, uint32_t clip, void *data, uint32_t size,
                uint32_t actionId)
{
    // A null data pointer is passed on as size 0, which the close of a recording below reads as no
    // record having come.
    handled(player, result, command, clip, data ? size : 0, actionId);
    if (MPR_COMPLETION_OWNS_DATA(command) && data) MEM_DISPOSE_PTR(&data);
}

void handled(uint32_t player, int32_t result, uint32_t command, uint32_t clip, uint32_t size, uint32_t actionId)
{
    KELDHAM_TRANSACTION *m = nullptr;
    KELDHAM_ACTION *a = findAction(actionId, &m);
    // 1.
    if (!a) {
        // The clip was opened for an action that has since gone, so nothing else would close it.
        // The close goes out with no completion and id 0; a failed open leaves nothing to close.
        if (command == MPR_CMD_OPEN_RECORD && result == 0) {
            debug("MPR Callback Removed Open clip", "", MPR_CMD_OPEN_RECORD);
            MPR_CONTROL(player, MPR_CMD_CLOSE_RECORD, clip, nullptr, nullptr, nullptr, 0);
        } else if (command == MPR_CMD_OPEN_PLAY && result == 0) {
            debug("MPR Callback Removed Open Play clip", "", MPR_CMD_OPEN_PLAY);
            MPR_CONTROL(player, MPR_CMD_CLOSE_PLAY, clip, nullptr, nullptr, nullptr, 0);
        }
        return;
    }
    // 2.
    a->busy = 0;
    a->done = 1;
    // Stored before the test for an aborted command, so _KELDHAM_MMOVE_ACTIONS_EXECUTE still
    // reports -326 as an error outside cleanup, although no message is sent for it.
    a->result = result;
    // 3.
    KELDHAM_PATH *p = a->path;
    if (!p || result == kResultAborted) return;
    if (result == 0) {
        switch (command) {
        case MPR_CMD_PLAY:
        case MPR_CMD_RECORD_ON: redraw(); break;
        case MPR_CMD_CLOSE_PLAY: p->playClip = 0; break;
        case MPR_CMD_OPEN_PLAY:
            m->lastClipPlayer = player;
            m->lastClip = p->playClip = clip;
            break;
        case MPR_CMD_OPEN_RECORD:
            m->lastClipPlayer = player;
            m->lastClip = p->recordClip = clip;
            break;
        case MPR_CMD_CLOSE_RECORD:
            // The path lets go of its record clip when the close brought data. Without data the
            // clip number stays, and later record commands still name it.
            if (size) {
                p->recordClip = 0;
                debug("HAM Record Clip Closed", componentText(a), 0);
            }
            break;
        case MPR_CMD_GOTO: debug("HAM Player Goto Complete", componentText(a), 0); break;
        default: break;
        }
        return;
    }
    // A failure in cleanup stays in the action's result: no log entry here, no message to the
    // client.
    if (a->actionClass == KELDHAM_ACTION_CLEANUP) return;
    KELDHAM_DEVCOMPONENT *c = a->step < p->steps.size() && p->steps[a->step].node ? p->steps[a->step].node->component
                                                                                   : nullptr;
    // A failed open sets the component's ignoreUntil from kIgnoreSeconds; other failures leave it
    // as it is.
    if (c && (command == MPR_CMD_OPEN_RECORD || command == MPR_CMD_OPEN_PLAY))
        c->ignoreUntil = TIMEOUT_MARK(0, kIgnoreSeconds);
    uint8_t why[256];
    MPR_ERROR2TEXT(result, why);
    const std::string text = (c ? STR_TEXT(c->name) : std::string()) + " Error: " + STR_TEXT(why);
    debug("MPR Error", text, result);
    // Locating, creating and opening have messages of their own. Any other command gives 0, and
    // its error is logged without being sent to the client.
    const uint32_t number = command == MPR_CMD_GOTO ? kSysmsgGoto : command == MPR_CMD_OPEN_RECORD ? kSysmsgCreate
                            : command == MPR_CMD_OPEN_PLAY ? kSysmsgOpen : 0;
    if (m->header.clientId && number) {
        uint8_t t[256];
        STR_C2P_MAX(text.c_str(), t, 255);
        KELDACM_IMC_SYSTEM_MESSAGE(number, KELD_MOD_HARDWARE, m->header.clientId, t);
    }
}

uint32_t actionTimer(const uint32_t *, uint32_t actionId, uint32_t moveId, uint32_t)
{
    KELDHAM_TRANSACTION *m = nullptr;
    KELDHAM_ACTION *a = findAction(actionId, &m);
    // Both ids have to agree, so a timer that outlived its action or its move does nothing.
    if (!a || m->id != moveId) return 0;
    // The timer can fire again for an action that has already run, and without this the execution
    // would refuse it as done.
    a->done = a->busy = 0;
    if (!_KELDHAM_MMOVE_ACTION_EXECUTE(m, a)) {
        a->done = 1;
        a->result = -1;
    } else {
        redraw();
    }
    return 0;
}

uint32_t chaseTimer(const uint32_t *, uint32_t moveId, uint32_t, uint32_t)
{
    KELDHAM_TRANSACTION *m = _KELDHAM_MMOVE_FIND(moveId);
    // A move that has gone or is not prepared is left where it is.
    if (!m || !m->prepared) return 1;
    // chaseTime is 50 frames before the timeline's start, so the target is 52 before it. The
    // command goes to the move's own timeline player, not to the tape whose timer fired, and asks
    // for no completion.
    const MPR_POSITION go = at(kPositionChase, word(int64_t(m->chaseTime) - kChaseBack));
    MPR_CONTROL(m->playerId, MPR_CMD_GOTO, 0, &go, nullptr, nullptr, 0);
    return 0;
}

}  // namespace

// Made to be called again and again: each call starts what can be started and returns 1 once the
// class is over, with *error telling success from failure. Take a waiting action A followed by B:
// the first call sends A and stops, further calls return 0 while A is busy, the one after its
// completion sends B, and once B is done a call returns 1. A class without actions is over at
// once.
int32_t _KELDHAM_MMOVE_ACTIONS_EXECUTE(KELDHAM_TRANSACTION *m, uint32_t cls, int32_t *error)
{
    // 1.
    if (error) *error = 0;
    if (!m) return 1;
    bool finished = true;
    // 2. A completion that comes at once changes the action's bytes only.
    for (auto &held : m->actions) {
        KELDHAM_ACTION *a = held.get();
        if (a->actionClass != cls) continue;
        if (!a->done && !a->busy) {
            if (!_KELDHAM_MMOVE_ACTION_EXECUTE(m, a)) {
                a->done = 1;
                a->result = -1;
            } else {
                redraw();
            }
            // Set even when the action was done at once, so 1 for success comes from a pass that
            // started nothing.
            finished = false;
        }
        if (!a->done && a->busy) {
            finished = false;
            if (a->wait) break;
        }
        // The first failure ends the class, and the actions after it are not started. Cleanup goes
        // through all of its actions whatever they return.
        if (a->done && !a->busy && a->result && cls != KELDHAM_ACTION_CLEANUP) {
            if (error) *error = a->result;
            return 1;
        }
    }
    return finished ? 1 : 0;
}

int32_t _KELDHAM_MMOVE_ACTIONS_EXECUTE_CHECK(KELDHAM_TRANSACTION *m, uint32_t cls, int32_t *result)
{
    if (result) *result = 0;
    if (!m) return 1;
    // An action that was not started is not busy and does not count as pending. The answer 1
    // therefore means that nothing is outstanding, not that the class has run.
    for (auto &a : m->actions)
        if (a->actionClass == cls && a->busy && !a->done) return 0;
    return 1;
}

void _KELDHAM_MMOVE_ACTIONS_RESET(KELDHAM_TRANSACTION *m, uint32_t cls)
{
    if (!m) return;
    // Reset whichever class is asked for, as the chase timer belongs to the move and not to a
    // class.
    if (m->chaseTimer) MPR_TIMER_RESET(m->chaseTimer);
    for (auto &a : m->actions)
        if (a->actionClass == cls) {
            // With both bytes clear, the class can be executed again from its first action.
            a->done = a->busy = 0;
            if (a->timer) MPR_TIMER_RESET(a->timer);
        }
}

int32_t _KELDHAM_MMOVE_ACTIONS_EXISTS(const KELDHAM_TRANSACTION *m, uint32_t cls)
{
    // A null move has no actions, so the answer is 0.
    return m && std::any_of(m->actions.begin(), m->actions.end(), [&](const auto &a) { return a->actionClass == cls; });
}
