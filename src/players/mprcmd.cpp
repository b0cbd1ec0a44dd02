/*
 * mprcmd.cpp -- MPR_CONTROL and the command queue: actions taken from the
 * free list, queued per player, started when the player is free and their
 * start condition holds, begun through the kind's control function, ended
 * by the driver and put back by the next idle step; the commands the layer
 * answers itself (31 to 33, Abort, Review, the pending lists of command
 * 20), the open clips, the result texts and the command names.
 *
 * An action's life: free -> queued (end of the player's queue) -> waiting
 * for its condition (first in the queue) -> current and running -> ended
 * (running cleared, result set, completion called) -> free (put back by
 * the next idle step). Failing (begin refused, Abort, Review, disposal)
 * calls the completion with -1 and puts the action back at once.
 *
 * A condition that names a time of day waits until then (at most 10 s
 * after queuing); one that names a player waits, from 1 s after queuing,
 * until that player's position reaches the time value.
 */
#include <cstdio>
#include <cstring>

#include "core/async.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "core/timers.h"
#include "core/tools.h"
#include "players/mpr.h"
#include "players/mpralias.h"
#include "players/mprstat.h"

namespace {

constexpr const char *kLocation = "MPR";
constexpr float kShuttleMax = 100.0f;
constexpr uint32_t kWhenMsSwapped = 1000;   // above: a peer of the other order wrote it
// Longest extra delay, in milliseconds, that a time-of-day condition may ask for; larger values
// add no delay.
constexpr uint32_t kWhenMsWaitMax = 499;

struct CommandName {
    uint16_t command;
    const char *name;
};
constexpr CommandName kNames[] = {
    {MPR_CMD_OPEN_PLAY, "Open Clip (Play)"}, {MPR_CMD_CLOSE_PLAY, "Close Clip (Play)"},
    {MPR_CMD_FFD, "FFD"},                    {MPR_CMD_REW, "Rew"},
    {MPR_CMD_PLAY, "Play"},                  {MPR_CMD_STOP, "Stop"},
    {MPR_CMD_STILL, "Still"},                {MPR_CMD_SHUTTLE, "Shuttle"},
    {MPR_CMD_STEP, "Step"},                  {MPR_CMD_GOTO, "Goto"},
    {MPR_CMD_SELECT, "Select"},              {MPR_CMD_REVIEW, "Review"},
    {MPR_CMD_TIMED_PLAY, "Timed Play"},      {MPR_CMD_TIMED_STILL, "Timed Still"},
    {MPR_CMD_OPEN_RECORD, "Open Clip (Record)"}, {MPR_CMD_RECORD_ON, "Record On"},
    {MPR_CMD_RECORD_OFF, "Record Off"},      {MPR_CMD_CLOSE_RECORD, "Close Clip (Record)"},
    {MPR_CMD_ABORT, "Abort"},
};

struct ResultText {
    int32_t code;
    const char *text;
};
constexpr ResultText kResults[] = {
    {MPR_ERR_CLIP_NOT_OPEN, "Specified Clip not Open"},
    {MPR_ERR_CLIP_NOT_FOUND, "Specified Clip not Found"},
    {MPR_ERR_SOUND, "SoundManager Failure"},
    {MPR_ERR_VTR, "VTR Failure"},
    {MPR_ERR_CDA, "CD Audio Failure"},
    {MPR_ERR_MAX_CLIPS, "Maximum number of open Clips reached"},
};
constexpr const char *kGeneralFailure = "General Failure";

// Skips the two reserved values: 0 stands for no clip, and begin reads 0xFFFFFFFF as the first
// open clip. After 0xFFFFFFFE the next reference is therefore 1.
uint32_t newClipRef(void)
{
    ++gMPRCLIPREF;
    if (gMPRCLIPREF == 0 || gMPRCLIPREF == 0xFFFFFFFFu) gMPRCLIPREF = 1;
    return gMPRCLIPREF;
}

// Adds at the end, so a player's actions start in the order they were queued.
void queueAppend(MPR_DEVICE *d, MPR_ACTION *a)
{
    a->next = a->prev = nullptr;
    if (!d->queue) {
        d->queue = a;
        return;
    }
    MPR_ACTION *last = d->queue;
    while (last->next) last = last->next;
    last->next = a;
    a->prev = last;
}

// The head moves only if the action really is the head, so an action that is in no queue passes
// through unchanged.
void queueUnlink(MPR_DEVICE *d, MPR_ACTION *a)
{
    if (a->prev) a->prev->next = a->next;
    else if (d->queue == a) d->queue = a->next;
    if (a->next) a->next->prev = a->prev;
    a->next = a->prev = nullptr;
}

// Takes a clip out of the player's list and deletes it. The handler is told first, while the clip
// is still linked and readable.
void clipRemove(MPR_DEVICE *d, MPR_OPEN_CLIP *c)
{
    if (!c) return;
    if (gMPR_UI_HANDLERS.clipRemoved && gMPRSYS) gMPR_UI_HANDLERS.clipRemoved(gMPRSYS->monitor, d, c);
    if (c->prev) c->prev->next = c->next;
    else if (d->clips == c) d->clips = c->next;
    if (c->next) c->next->prev = c->prev;
    // Queued actions and the current one may still point at this clip; their pointers are cleared
    // before the delete so that none is left dangling.
    for (MPR_ACTION *a = d->queue; a; a = a->next)
        if (a->clip == c) a->clip = nullptr;
    if (d->current && d->current->clip == c) d->current->clip = nullptr;
    delete c;
}

// Returns null when memory is short. The handler is called after the clip is linked, so it finds
// the list complete.
MPR_OPEN_CLIP *clipAppend(MPR_DEVICE *d, const MPR_CLIPSPEC &spec, bool record)
{
    auto *c = new (std::nothrow) MPR_OPEN_CLIP{};
    if (!c) return nullptr;
    c->device = d;
    c->spec = spec;
    c->ref = newClipRef();
    c->record = record ? 1 : 0;
    if (!d->clips) {
        d->clips = c;
    } else {
        MPR_OPEN_CLIP *last = d->clips;
        while (last->next) last = last->next;
        last->next = c;
        c->prev = last;
    }
    if (gMPR_UI_HANDLERS.clipAdded && gMPRSYS) gMPR_UI_HANDLERS.clipAdded(gMPRSYS->monitor, d, c);
    return c;
}

// The status's clip summary from the open clips, in list order.
void clipSummary(MPR_DEVICE *d)
{
    MPR_STATUS &s = d->status;
    s.playCount = 0;
    s.recordCount = 0;
    // A reference of 0 marks that no record clip is open.
    s.record.ref = 0;
    for (MPR_OPEN_CLIP *c = d->clips; c; c = c->next) {
        MPR_STATUS_CLIP *e;
        if (c->record) {
            // There is one record entry: with several record clips the last in the list fills it,
            // while recordCount counts them all.
            e = &s.record;
            s.recordCount++;
        } else {
            if (s.playCount >= MPR_OPEN_PLAY_MAX) continue;   // begin admits no more
            e = &s.play[s.playCount++];
        }
        e->ref = c->ref;
        memcpy(e->name, c->spec.name, sizeof e->name);
        e->inPoint = c->spec.inPoint;
        e->outPoint = c->spec.outPoint;
    }
    d->statusChanged = 1;
}

// QSORT works with indexes, so this and swapSpecs get the array through data.
int32_t sortByName(int32_t i, int32_t j, void *data)
{
    const auto *c = static_cast<const MPR_CLIPSPEC *>(data);
    return STR_COMPARE(c[i].name, c[j].name);
}

void swapSpecs(int32_t i, int32_t j, void *data)
{
    auto *c = static_cast<MPR_CLIPSPEC *>(data);
    const MPR_CLIPSPEC t = c[i];
    c[i] = c[j];
    c[j] = t;
}

// Abort and Review: every queued action failed and put back, in order.
void failQueued(MPR_DEVICE *d)
{
    // The head is read anew each round because a completion may change the queue.
    while (MPR_ACTION *a = d->queue) {
        _MPR_ACTION_FAIL(d, a);
        if (!_MPR_DEV_EXISTS(d)) return;   // a completion removed the player
        // Put back only if the completion left the action at the head of this queue; otherwise it
        // may already be on the free list, and a second put-back would corrupt that list.
        if (a->device == d && d->queue == a) _MPR_ACTION_PUTBACK(d, a);
    }
}

// Commands 31, 33 and 32: kept on the player and handed to it and to its emulators.
uint32_t emulatorData(MPR_DEVICE *d, uint16_t command, const void *data, MPR_COMPLETION_HOOK completion)
{
    int32_t selector;
    if (command == MPR_CMD_EMU_CLIPS) {
        // The previous block is dropped first, so null data simply clears the kept clips. The two
        // branches below work the same way.
        MEM_DISPOSE_PTR(&d->emuClips);
        d->emuClips = data ? MEM_COPY_PTR(data, MEM_F_ALLOC) : nullptr;
        selector = MPR_SEL_EMU_CLIPS;
    } else if (command == MPR_CMD_EMU_ADDED) {
        MEM_DISPOSE_PTR(&d->emuAdded);
        d->emuAdded = data ? MEM_COPY_PTR(data, MEM_F_ALLOC) : nullptr;
        selector = MPR_SEL_EMU_ADDED;
    } else {
        MEM_DISPOSE_PTR(&d->emuRemoved);
        d->emuRemoved = data ? MEM_COPY_PTR(data, MEM_F_ALLOC) : nullptr;
        selector = MPR_SEL_EMU_REMOVED;
    }
    const uint32_t id = d->setup.deviceId;
    if (d->main) d->main(d, selector, nullptr);
    for (MPR_DEVICE *e = gMPRSYS->emulators; e; e = e->next)
        if (e->setup.attachedPlayer == id && e->main) e->main(e, selector, nullptr);
    // No action is made for these commands and no completion is called, so a caller that passed
    // one gets 0.
    return completion ? 0 : 1;
}

// The argument of the command, by command.
void copyArgument(MPR_ACTION *a, uint16_t command, const void *data)
{
    // Arguments are copied into the action because it may start long after the caller's data is
    // gone. Null data leaves the field at the zeros of a fresh action.
    switch (command) {
    case MPR_CMD_OPEN_PLAY:
    case MPR_CMD_OPEN_RECORD:
    case MPR_CMD_DELETE_CLIP:
    case MPR_CMD_MODIFY_CLIP:
        if (data) memcpy(&a->spec, data, sizeof a->spec);
        break;
    case MPR_CMD_SET_PROPERTY:
        // dataCopy owns this block; it is freed when the command ends or the action is put back.
        if (data) a->property = a->dataCopy = MEM_COPY_MEM(data, sizeof(MPR_PROPERTY), MEM_F_ALLOC);
        break;
    case MPR_CMD_GET_PROPERTY:
        if (data) {
            // The exception to the copying: the answer goes into the caller's own block, which
            // must stay valid until the completion.
            a->property = const_cast<void *>(data);
            break;
        }
        [[fallthrough]];
    case MPR_CMD_STEP:
    case MPR_CMD_LIST_CLIPS:
        if (data) memcpy(&a->count, data, sizeof a->count);
        break;
    case MPR_CMD_FOLLOW:
        if (data) memcpy(a->follow, data, sizeof a->follow);
        break;
    case MPR_CMD_GOTO:
    case MPR_CMD_SET_LIMITS:
    case MPR_CMD_REW:
        if (data) memcpy(&a->position, data, sizeof a->position);
        break;
    case MPR_CMD_TIMED_PLAY:
    case MPR_CMD_TIMED_STILL:
        if (data) memcpy(&a->timed, data, sizeof a->timed);
        break;
    case MPR_CMD_SHUTTLE:
        if (data) memcpy(&a->speed, data, sizeof a->speed);
        // A speed of 250 becomes 100 and -250 becomes -100. Play, below, takes its speed
        // unlimited.
        if (a->speed > kShuttleMax) a->speed = kShuttleMax;
        if (a->speed < -kShuttleMax) a->speed = -kShuttleMax;
        break;
    case MPR_CMD_PLAY:
        if (data) memcpy(&a->speed, data, sizeof a->speed);
        break;
    case MPR_CMD_RELOAD:
        if (data) STR_COPY(a->text, static_cast<const uint8_t *>(data));
        break;
    default:
        break;
    }
}

// Step 2 of the idle step: whether the first queued action may start now.
bool mayStart(MPR_ACTION *a)
{
    // Past the deadline the action starts even though its condition never came true, so it cannot
    // block the queue for good.
    if (!a->hasCondition || TIMEOUT_IS_EXPIRED(a->startDeadline)) return true;
    const MPR_WHEN &w = a->when;
    // A set day, or no player to watch, makes this a time-of-day condition, even if a player is
    // named too.
    if (w.when.day != 0 || w.player == 0) {
        CPT now;
        CPT_GET(&now);
        if (!CPT_AFTER(&now, &w.when)) return false;
        CP_CORE_MESSAGEC("Command Executed 'When'", 0, "", kLocation, 0, CP_MSG_LEVEL_2);
        uint32_t ms = w.value;
        // A value of 40 written in the other byte order reads as 0x28000000, far above the limit,
        // and swaps back to 40.
        if (ms > kWhenMsSwapped) ms = __builtin_bswap32(ms);
        if (ms >= 1 && ms <= kWhenMsWaitMax) {
            // Waits for the clock cycle to change, so that the delay counts from a cycle's edge
            // and not from somewhere within it. The calling thread is blocked for all of this.
            const uint32_t frame = CP_ASYNC_CLOCK_CYCLE();
            while (CP_ASYNC_CLOCK_CYCLE() == frame) CP_ASYNC_RELAX();
            CP_ASYNC_THREAD_SLEEP(ms);
        }
        return true;
    }
    MPR_STATUS st;
    // A player whose status cannot be had would never reach the position, so the action starts at
    // once.
    if (!MPR_GET_STATUS(w.player, &st)) return true;
    // Until the test moment the position is not compared, as it may still be the one from before
    // an earlier queued command took effect.
    if (!TIMEOUT_IS_EXPIRED(a->testMoment)) return false;
    const SMPTERec pos = SMPTE_FROM_WORD(st.position), at = SMPTE_FROM_WORD(w.value);
    // Both times are turned into frame counts, so they compare as plain numbers. Reaching the
    // position exactly is enough.
    return SMPTE_TIME2FRAMES(&pos) >= SMPTE_TIME2FRAMES(&at);
}

uint32_t queueCommand(MPR_DEVICE *d, uint16_t command, uint32_t clipRef, const void *data, const MPR_WHEN *when,
                      MPR_COMPLETION_HOOK completion, uint32_t context)
{
    // The new action is already in the queue when it is returned. Its fields have to be filled in
    // before the idle step below, which may start it.
    MPR_ACTION *a = _MPR_ACTION_CREATE(d);
    if (!a) return 0;
    a->completion = completion;
    a->context = context;
    a->command = command;
    a->clipRef = clipRef;
    copyArgument(a, command, data);
    if (when) {
        a->hasCondition = 1;
        a->when = *when;
        a->startDeadline = TIMEOUT_MARK(0, MPR_START_DEADLINE_SECONDS);
        a->testMoment = TIMEOUT_MARK(0, MPR_POSITION_TEST_SECONDS);
    }
    const uint32_t caps = d->description.capabilities;
    // Timed Play needs both capabilities. With only the timed start it is queued as Still, without
    // the timed start as Play, and the speed is cleared for either.
    if (command == MPR_CMD_TIMED_PLAY && (caps & (MPR_CAP_TIMED_START | MPR_CAP_TIMED_PLAY)) != 
                                             (MPR_CAP_TIMED_START | MPR_CAP_TIMED_PLAY)) {
        a->command = caps & MPR_CAP_TIMED_START ? MPR_CMD_STILL : MPR_CMD_PLAY;
        a->speed = 0;
    }
    // Runs a step at once, so on a free player the command begins, and may even complete, inside
    // this call. The action and the player may be gone afterwards; neither is touched again. The 1
    // means queued, not succeeded.
    _MPR_DEV_DOYOURTHINGS(d);
    return 1;
}

}  // namespace

// Null for a command that is not in the table; _MPR_DEV_GETCMDSTR then shows its number.
const char *MPR_COMMAND_NAME(uint16_t command)
{
    for (const CommandName &n : kNames)
        if (n.command == command) return n.name;
    return nullptr;
}

void MPR_ERROR2TEXT(int32_t code, uint8_t *text)
{
    if (!text) return;
    const char *t = kGeneralFailure;
    // A code without an entry, 0 included, keeps the general text.
    for (const ResultText &r : kResults)
        if (r.code == code) t = r.text;
    STR_C2P(t, text);
}

// Gives the player's name and the command, such as "Deck - Play", length-prefixed. The buffer is
// shared, so the next call overwrites the text; copy it to keep it.
const uint8_t *_MPR_DEV_GETCMDSTR(const MPR_DEVICE *d, uint16_t command)
{
    static uint8_t alone[256];
    uint8_t *out = gMPRSYS ? gMPRSYS->cmdText : alone;
    out[0] = 0;
    if (d) STR_COPY(out, d->setup.name);
    if (command) {
        char tail[64];
        const char *name = MPR_COMMAND_NAME(command);
        if (name) snprintf(tail, sizeof tail, " - %s", name);
        else snprintf(tail, sizeof tail, " - %u", unsigned(command));
        uint8_t p[64];
        STR_C2P(tail, p);
        STR_ADD(out, p);
    }
    return out;
}

/* ---- actions --------------------------------------------------------------------------- */

MPR_ACTION *_MPR_ACTION_CREATE(MPR_DEVICE *d)
{
    // Takes an action from the free list, or allocates one when the list is empty, and resets it
    // completely before queuing.
    if (!gMPRSYS || !d) return nullptr;
    MPR_ACTION *a = gMPRSYS->freeActions;
    if (a) {
        gMPRSYS->freeActions = a->next;
        if (a->next) a->next->prev = nullptr;
    } else if (!(a = new (std::nothrow) MPR_ACTION{})) {
        return nullptr;
    }
    *a = MPR_ACTION{};
    a->device = d;
    // Counts as failed until the control end stores a real result.
    a->result = MPR_ERR_FAILED;
    queueAppend(d, a);
    return a;
}

void _MPR_ACTION_PUTBACK(MPR_DEVICE *d, MPR_ACTION *a)
{
    if (!gMPRSYS || !d || !a) return;
    // The current action was unlinked from the queue when it started, so it is either current or
    // queued, not both.
    if (d->current == a) d->current = nullptr;
    else queueUnlink(d, a);
    // Releases the owned property copy. A property borrowed from the caller has no dataCopy and is
    // merely forgotten.
    MEM_DISPOSE_PTR(&a->dataCopy);
    a->property = nullptr;
    // failQueued reads the device field to tell whether an action still belongs to its player.
    a->device = nullptr;
    a->prev = nullptr;
    a->next = gMPRSYS->freeActions;
    if (a->next) a->next->prev = a;
    gMPRSYS->freeActions = a;
}

// Only tells the completion; putting the action back is left to the caller, who must first check
// that the player still exists.
void _MPR_ACTION_FAIL(MPR_DEVICE *d, MPR_ACTION *a)
{
    if (!d || !a || !a->completion) return;
    a->completion(d->setup.deviceId, MPR_ERR_FAILED, a->command, 0, nullptr, 0, a->context);
}

int32_t _MPR_DEV_RELEASE_ACTIONS(MPR_DEVICE *d)
{
    if (MPR_ACTION *a = d->current) {
        // One that ended has had its completion already.
        const bool fail = a->running && a->completion;
        // Saved before the put-back, which hands the action to the free list. The hook runs last
        // because it may queue new commands and so reuse that same action.
        const MPR_COMPLETION_HOOK hook = a->completion;
        const uint32_t command = a->command, context = a->context;
        _MPR_ACTION_PUTBACK(d, a);
        if (fail) hook(d->setup.deviceId, MPR_ERR_FAILED, command, 0, nullptr, 0, context);
        if (!_MPR_DEV_EXISTS(d)) return 0;
    }
    while (d->queue) _MPR_ACTION_PUTBACK(d, d->queue);
    while (d->clips) clipRemove(d, d->clips);
    return 1;
}

/* ---- begin and end --------------------------------------------------------------------- */

int32_t _MPR_DEV_CONTROL_BEGIN(MPR_DEVICE *d, MPR_ACTION *a)
{
    // Set before the kind is called, since its control function may end the action on the spot.
    // Setting it later would mark an ended action as running, and the idle step would never put it
    // back.
    a->running = 1;
    a->result = MPR_ERR_FAILED;
    const uint32_t id = d->setup.deviceId;
    // A nonzero answer from the device hook vetoes the command: begin refuses it before the kind
    // sees it.
    if (d->deviceHook && d->deviceHook(id, MPR_DEVHOOK_BEGIN, a->command, a->clipRef, nullptr, d->deviceHookRefcon))
        return 0;
    if (!d->control) return 0;
    const MPR_DESCRIPTION &desc = d->description;
    // A request for the pending added or removed clips is answered here, without asking the kind.
    if (a->command == MPR_CMD_LIST_CLIPS && (a->count == MPR_LIST_ADDED || a->count == MPR_LIST_REMOVED)) {
        std::vector<MPR_CLIPSPEC> &list = a->count == MPR_LIST_ADDED ? d->pendingAdded : d->pendingRemoved;
        d->status.deviceState &= ~(a->count == MPR_LIST_ADDED ? MPR_DS_CLIPS_ADDED : MPR_DS_CLIPS_REMOVED);
        d->statusChanged = 1;
        const uint32_t size = uint32_t(list.size() * sizeof(MPR_CLIPSPEC));
        // The list is copied and emptied before the completion runs, so clips that arrive during
        // the completion wait for the next request. An empty list is answered with null and size
        // 0.
        void *block = size ? MEM_COPY_MEM(list.data(), size, MEM_F_ALLOC) : nullptr;
        list.clear();
        _MPR_DEV_CONTROL_END(d, MPR_OK, a->clipRef, block, block ? size : 0);
        return 1;
    }
    uint32_t play = 0, record = 0;
    for (MPR_OPEN_CLIP *c = d->clips; c; c = c->next) (c->record ? record : play)++;
    const bool both = desc.recordBits & MPR_REC_PLAY_AND_RECORD;
    // For a player that cannot open clips no clip is made; the command still goes to the kind,
    // which decides.
    const bool openPlay = a->command == MPR_CMD_OPEN_PLAY && (desc.capabilities & MPR_CAP_OPEN_CLIPS);
    const bool openRecord = a->command == MPR_CMD_OPEN_RECORD &&
                            (desc.recordBits & (MPR_REC_RECORDS | MPR_REC_OPEN_CLIPS)) ==
                                (MPR_REC_RECORDS | MPR_REC_OPEN_CLIPS);
    if (openPlay || openRecord) {
        // The status lists twenty play clips: no kind gets more.
        const uint32_t maxPlay = desc.maxPlayClips < MPR_OPEN_PLAY_MAX ? desc.maxPlayClips : MPR_OPEN_PLAY_MAX;
        // With a maximum of 20, the twentieth play clip opens and the next is refused. A player
        // that cannot play and record together also refuses a play clip while a record clip is
        // open, and the reverse.
        const bool refused = openPlay ? play >= maxPlay || (!both && record > 0)
                                      : record >= desc.maxRecordClips || (!both && play > 0);
        if (refused) {
            _MPR_DEV_CONTROL_END(d, MPR_ERR_MAX_CLIPS, a->clipRef, nullptr, 0);
            // The completion has been called, so the answer is 1; a 0 would make the idle step
            // report the failure a second time.
            return 1;
        }
        // The clip is made before the kind is asked, so its control function already finds the
        // reference and the specification in place.
        MPR_OPEN_CLIP *c = clipAppend(d, a->spec, openRecord);
        if (!c) return 0;
        a->clipRef = c->ref;
        a->clip = c;
    } else if (a->clipRef && !a->clip) {
        // 0xFFFFFFFF matches the first open clip. A reference that matches none leaves a->clip
        // null, and the kind decides what that means.
        for (MPR_OPEN_CLIP *c = d->clips; c && !a->clip; c = c->next)
            if (a->clipRef == 0xFFFFFFFFu || c->ref == a->clipRef) a->clip = c;
    }
    if (d->control(d, a)) return 1;
    // Answers 1 for a removed player, so that the caller does not go on to fail an action through
    // the dead pointer.
    if (!_MPR_DEV_EXISTS(d)) return 1;
    // A refused open must not leave behind the clip that was added for it above.
    if ((a->command == MPR_CMD_OPEN_PLAY || a->command == MPR_CMD_OPEN_RECORD) && a->clip) {
        clipRemove(d, a->clip);
        a->clip = nullptr;
    }
    return 0;
}

// Ends whatever action is current: clipRef is only passed on to the completion and does not select
// an action. Returns 0 when nothing is current.
int32_t _MPR_DEV_CONTROL_END(MPR_DEVICE *d, int32_t result, uint32_t clipRef, void *data, uint32_t size)
{
    if (!_MPR_DEV_EXISTS(d) || !d->current || !_MPR_ACTION_EXISTS(d->current)) return 0;
    MPR_ACTION *a = d->current;
    a->running = 0;
    a->result = result;
    // Sorts the clip list in place, so the caller's block must be writable.
    if (a->command == MPR_CMD_LIST_CLIPS && data)
        QSORT(0, int32_t(size / sizeof(MPR_CLIPSPEC)), sortByName, swapSpecs, data);
    // While this is set the idle step neither starts nor puts back actions. A command given from
    // within the completion is therefore only queued, and the ended action stays intact for the
    // code below.
    d->inCompletion = 1;
    if (a->completion) a->completion(d->setup.deviceId, result, a->command, clipRef, data, size, a->context);
    // The hook may have removed the player, or failed and reused the action.
    if (!_MPR_DEV_EXISTS(d)) return 1;
    d->inCompletion = 0;
    if (d->current != a) return 1;
    const uint16_t cmd = a->command;
    // A close removes the clip whatever its result, an open only when it failed. This waits until
    // after the completion, so the clip is still open while that runs.
    if (a->clip && (cmd == MPR_CMD_CLOSE_PLAY || cmd == MPR_CMD_CLOSE_RECORD ||
                    ((cmd == MPR_CMD_OPEN_PLAY || cmd == MPR_CMD_OPEN_RECORD) && result != 0))) {
        clipRemove(d, a->clip);
        a->clip = nullptr;
    }
    if (cmd == MPR_CMD_SET_PROPERTY) {
        MEM_DISPOSE_PTR(&a->dataCopy);
        a->property = nullptr;
    }
    // Has to follow the removal above, or the summary would still list the closed clip.
    if (cmd == MPR_CMD_OPEN_PLAY || cmd == MPR_CMD_CLOSE_PLAY || cmd == MPR_CMD_OPEN_RECORD ||
        cmd == MPR_CMD_CLOSE_RECORD)
        clipSummary(d);
    return 1;
}

// Ends the current action with one specification as its data. A completion that owns its data gets
// an allocated copy; others get a local one that is valid only during the call.
int32_t _MPR_DEV_CONTROL_END_SPEC(MPR_DEVICE *d, int32_t result, uint32_t clipRef, const MPR_CLIPSPEC &spec)
{
    if (!_MPR_DEV_EXISTS(d) || !d->current || !_MPR_ACTION_EXISTS(d->current)) return 0;
    const MPR_ACTION *a = d->current;
    if (MPR_COMPLETION_OWNS_DATA(a->command) && a->completion) {
        void *copy = MEM_COPY_MEM(&spec, sizeof spec, MEM_F_ALLOC);
        return _MPR_DEV_CONTROL_END(d, result, clipRef, copy, copy ? uint32_t(sizeof spec) : 0);
    }
    MPR_CLIPSPEC lent = spec;
    return _MPR_DEV_CONTROL_END(d, result, clipRef, &lent, sizeof lent);
}

/* ---- the idle step --------------------------------------------------------------------- */

void _MPR_DEV_DOYOURTHINGS(MPR_DEVICE *d)
{
    // Inside a completion the queue is left alone; only the driver's idle call and the broadcast
    // below still run.
    if (!d->inCompletion) {
        // One action runs at a time and only the first in the queue is looked at, so one that
        // waits for its condition holds back those behind it.
        if (!d->current && d->queue && mayStart(d->queue)) {
            MPR_ACTION *a = d->queue;
            queueUnlink(d, a);
            d->current = a;
            if (!_MPR_DEV_CONTROL_BEGIN(d, a)) {
                _MPR_ACTION_FAIL(d, a);
                if (!_MPR_DEV_EXISTS(d)) return;
                // The completion may have put the action back already; only an action that is
                // still current is put back here.
                if (d->current == a) _MPR_ACTION_PUTBACK(d, a);
            }
            if (!_MPR_DEV_EXISTS(d)) return;
        }
        // An action that ended during begin is put back in this same step, and the next queued one
        // starts in the following step.
        if (d->current && !d->current->running) _MPR_ACTION_PUTBACK(d, d->current);
    }
    if (d->open && d->main) d->main(d, MPR_SEL_IDLE, nullptr);
    // The driver's idle call may have removed the player.
    if (_MPR_DEV_EXISTS(d)) _MPR_DEV_BROADCAST(d);
}

/* ---- the entry ------------------------------------------------------------------------- */

uint32_t MPR_CONTROL(uint32_t device, uint16_t command, uint32_t clipRef, const void *data, const MPR_WHEN *when,
                     MPR_COMPLETION_HOOK completion, uint32_t context)
{
    // 1.
    MPR_DEVICE *d = device ? _MPR_DEV_FIND(nullptr, device, 0) : nullptr;
    if (!d) return 0;
    // A closed player is refused with a log entry; the completion is not called, so the 0 is all
    // the caller gets.
    if (!d->open) {
        uint8_t text[64], loc[8];
        STR_C2P("MPR_CONTROL Failed - Device not open", text);
        STR_C2P(kLocation, loc);
        CP_CORE_MESSAGE(text, MPR_ERR_FAILED, d->setup.name, loc, CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_ERROR);
        return 0;
    }
    // 2-3. A remote player's commands go to its station.
    const bool remote = d->setup.kind == MPR_KIND_REMOTE && !(d->setup.flags & MPR_SETUP_F_SIMULATION);
    if (command == MPR_CMD_EMU_CLIPS || command == MPR_CMD_EMU_ADDED || command == MPR_CMD_EMU_REMOVED) {
        const uint32_t answered = emulatorData(d, command, data, completion);
        // For a remote player the local copies are updated first, then the command goes on to the
        // station as well.
        if (!remote || !_MPR_DEV_EXISTS(d)) return answered;
    }
    if (remote) return _MPR_DEV_CONTROL_REMOTE_IMMED(d, command, clipRef, data, when, completion, context);
    // 4.
    if (command == MPR_CMD_ABORT) {
        // The driver must accept the immediate stop first; if it does not, the queue stays as it
        // is. The current action is not ended here.
        if (!d->main || !d->main(d, MPR_SEL_IMMEDIATE, nullptr)) return 0;
        failQueued(d);
        return 1;
    }
    // 5.
    if (command == MPR_CMD_REVIEW) {
        // Review becomes three queued commands: Goto the third word, Play, and Still at the
        // fourth. What was queued before is failed first so that they come next.
        if (!data) return 0;
        uint32_t words[4];
        memcpy(words, data, sizeof words);
        failQueued(d);
        // Each step can run completions that remove the player, so its existence is checked again
        // before the next use.
        if (!_MPR_DEV_EXISTS(d)) return 0;
        MPR_POSITION go{};
        go.flags = MPR_POS_F_POSITION;
        go.position = words[2];
        queueCommand(d, MPR_CMD_GOTO, clipRef, &go, nullptr, nullptr, 0);
        if (!_MPR_DEV_EXISTS(d)) return 0;
        queueCommand(d, MPR_CMD_PLAY, clipRef, nullptr, nullptr, nullptr, 0);
        if (!_MPR_DEV_EXISTS(d)) return 0;
        SMPTERec at = SMPTE_FROM_WORD(words[3]);
        const SMPTERec latency = SMPTE_FROM_WORD(d->setup.general.value[MPR_GS_STILL_LATENCY]);
        // The Still is given early by the player's latency: with the end at frame 500 and a
        // latency of 5 frames it is due at frame 495.
        SMPTE_TIMEADD(&at, -int32_t(SMPTE_TIME2FRAMES(&latency)));
        MPR_WHEN w{};
        // The day stays 0 and the player is this one, so mayStart compares this player's own
        // position with the value.
        w.player = device;
        w.value = SMPTE_TO_WORD(&at);
        // Only the last command carries the caller's completion, so the caller hears once, when
        // the Still has ended or failed.
        return queueCommand(d, MPR_CMD_STILL, clipRef, nullptr, &w, completion, context);
    }
    // 6-9.
    return queueCommand(d, command, clipRef, data, when, completion, context);
}
