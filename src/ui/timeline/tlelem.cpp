/*
 * tlelem.cpp -- the timeline element: its record and life, the public
 * operations, the hooks of its pane, control and timeline object, job
 * bookkeeping and the window broadcasts; see tlelem.h.
 *
 * The control and the timeline object carry 32-bit words for their owner:
 * the element's handle (a non-zero serial, found again in the element
 * list) and each track's data handle (sTrackData). A hook that comes for
 * an element that is gone finds nothing and does nothing.
 *
 * Job bookkeeping, for every edit that has undo blocks:
 *   1. two zero-filled blocks; the state before into the first;
 *   2. the level curves' hand-over; the newest custom job locked;
 *   3. the request, its owner naming the blocks (held in `sending` while
 *      it leaves: a request that does not leave hands them back through
 *      event 12, and the sender still frees them);
 *   4. sent: the state after into the second block, the job counted;
 *      not sent: the level curves restored, both blocks freed.
 * The completion hook takes the count down; at 0 the command bar and the
 * control are redrawn once.
 */
#include "ui/timeline/tlelem.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "app/appl.h"
#include "app/clmsess.h"
#include "app/sysmess.h"
#include "content/tltools.h"
#include "controls/stddlg.h"
#include "core/input.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "core/tools.h"
#include "gui/pane.h"
#include "gui/wind.h"
#include "render/prxitems.h"
#include "gui/drag.h"
#include "ui/content/guidrop.h"
#include "ui/content/tldlg.h"
#include "ui/content/tltrkdlg.h"
#include "ui/timeline/tllevels.h"

// Head of the linked list of elements; KELD_GUI_TIMELINE_ELEMENT_ADD links an element in, and
// KELD_GUI_TIMELINE_ELEMENT_REMOVE takes it out again.
KELD_GUI_TIMELINE_ELEMENT *gKELD_GUI_TIMELINE_ELEMENTS;

// Row heights by track height level.
const uint16_t gKELD_GUI_TIMELINE_TRACK_HEIGHTS[5] = {190, 95, 63, 38, 19};

namespace {

constexpr uint8_t kPaneTitle[] = "\x12" "Timeline Edit Pane";
constexpr uint16_t kShift = 1;
constexpr int16_t kBeep = 1;
constexpr int16_t kLoadedHeightLevel = 2;
constexpr uint8_t kSelectedOnly = 1;
constexpr int32_t kYes = 1;

std::map<uint32_t, KELD_GUI_TIMELINE_ELEMENT *> sElements;     // by handle
std::map<uint32_t, KELD_GUI_TIMELINE_TRACK_DATA *> sTrackData;  // by handle
// One counter serves both maps, so an element and a track never share a handle while both exist.
uint32_t sLastHandle;
uint32_t sOpening;   // the element whose object is being opened

uint32_t newHandle(void)
{
    // Zero is skipped because it stands for no owner. After the counter wraps, handles still in
    // use in either map are passed over too.
    do {
        ++sLastHandle;
    } while (!sLastHandle || sElements.count(sLastHandle) || sTrackData.count(sLastHandle));
    return sLastHandle;
}

KELD_GUI_TIMELINE_ELEMENT *elementOf(uintptr_t handle)
{
    // A hook that comes late finds null here instead of following a pointer to freed memory; that
    // is why handles and not addresses are given out.
    const auto it = sElements.find(uint32_t(handle));
    return it == sElements.end() ? nullptr : it->second;
}

uint32_t handleOf(const KELD_GUI_TIMELINE_ELEMENT *e)
{
    // The map is keyed by handle, so the reverse way is a search through all elements. 0 when the
    // element is not registered, and 0 is never a handle.
    for (const auto &[h, x] : sElements)
        if (x == e) return h;
    return 0;
}

void freeTrackData(uint32_t handle)
{
    const auto it = sTrackData.find(handle);
    // An unknown handle, or one already freed, is ignored. The entry leaves the map before the
    // memory goes, so no lookup can return it afterwards.
    if (it == sTrackData.end()) return;
    KELD_GUI_TIMELINE_TRACK_DATA *d = it->second;
    sTrackData.erase(it);
    MEM_DISPOSE_PTR(&d);
}

// First word all ones: not set.
CPT notSet(void)
{
    CPT t{};
    // The drawing code tests hours against 0xFF to recognise this value.
    t.hours = t.minutes = t.seconds = t.frames = 0xFF;
    return t;
}

int32_t cmp(const CPT &a, const CPT &b) { return CPT_COMPARE(&a, &b, nullptr); }

void beep(void) { SYS_BEEP(kBeep); }

uint32_t previousOf(KELD_GUI_TIMELINE_ELEMENT *e, const CPT &t, CPT *out)
{
    // Searches all tracks, as KELD_GUI_TIMELINE_B_ALL asks, with nothing left out. `out` is where
    // the boundary found is put.
    return uint32_t(_KELD_GUI_TIMELINE_CONTENT_GET_PREVIOUS_BOUNDERY(e, &t, KELD_GUI_TIMELINE_B_ALL, out, 0,
                                                                     nullptr, 0));
}

void setRangeEnd(KELD_GUI_TIMELINE_ELEMENT *e)
{
    // The range starts at zero, so its end is the record's duration taken as a time. The record
    // must therefore be up to date before this is called.
    CPT end{};
    CPT_ADD_FRAMES(&end, CPD_TO_FRAMES(&e->record.duration));
    _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_RANGE_END, end, 1);
}

void restore(KELD_GUI_TIMELINE_ELEMENT *e, KELD_GUI_TIMELINE_UNDO_DATA *block)
{
    // The level curves go back even for a block that was not marked valid; the times below are
    // used if _KELD_GUI_TIMELINE_UNDO_GET_DATA filled them, which is what `valid` tells.
    _KELD_GUI_TIMELINE_RVP_RESTORE(e, block);
    if (!block || !block->valid) return;
    // These pass 0 for redraw, so one undo step does not repaint the control four times.
    _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_SEL_START, block->selStart, 0);
    _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_SEL_END, block->selEnd, 0);
    _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_LOCATOR, block->locator, 0);
    _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_VISIBLE_START, block->viewPosition, 0);
    e->markIn = block->markIn;
    e->markOut = block->markOut;
    // Sent last: the locator broadcast reads the time back from the control, and the marks
    // broadcast reads the element's fields set just above.
    _KELD_GUI_TIMELINE_BROADCAST_LOCATOR(e, 0);
    _KELD_GUI_TIMELINE_BROADCAST_MARKS(e);
}

// Event 12: a block the object drops, unless the sender still holds it.
void dropBlock(KELD_GUI_TIMELINE_ELEMENT *e, void *p, bool undoBlock)
{
    auto *block = static_cast<KELD_GUI_TIMELINE_UNDO_DATA *>(p);
    // A request that does not leave hands its blocks back while the sender still has them in
    // `sending`. Freeing them here would make _KELD_GUI_TIMELINE_SENT free them a second time.
    if (!block || block == e->sending[0] || block == e->sending[1]) return;
    // Only the first block of a failed edit holds the curves as they were. The flag is cleared at
    // once, so blocks dropped later are just freed and do not overwrite newer curves.
    if (undoBlock && e->restoreOnDrop) {
        _KELD_GUI_TIMELINE_RVP_RESTORE(e, block);
        e->restoreOnDrop = 0;
    }
    _KELD_GUI_TIMELINE_UNDO_DISPOSE(&block);
}

void trackAdded(KELD_GUI_TIMELINE_ELEMENT *e, const TimelineTrackInfo *info)
{
    if (!info || !e->control) return;
    auto *d = static_cast<KELD_GUI_TIMELINE_TRACK_DATA *>(MEM_NEW_PTR(sizeof(KELD_GUI_TIMELINE_TRACK_DATA),
                                                                       MEM_F_ALLOC | MEM_F_CLEAR));
    if (!d) {
        CP_CORE_ERRORC("No memory for a timeline track", -108, nullptr);
        return;
    }
    d->info = *info;
    const uint32_t handle = newHandle();
    sTrackData[handle] = d;
    // The control takes the handle as the track's owner word and returns it in
    // N_TIMELINE_M_TRACK_REMOVING, where the data is freed. If the track is not added no such
    // message will come, so it is freed here.
    if (!N_TIMELINE_TRACK_ADD(e->control, info->name, info->trackId, 1, handle)) {
        freeTrackData(handle);
        return;
    }
    // A track comes in selected when it is enabled.
    const uint8_t selected = (info->flags & KELD_GUI_TIMELINE_TRACK_ENABLED) ? 1 : 0;
    N_TIMELINE_TRACK_SET_PROPERTY(e->control, info->trackId, N_TIMELINE_TP_SELECTED, &selected, 0);
}

// Event 16: the leading run of video tracks (numbers up to 999) reversed.
void trackOrder(KELD_GUI_TIMELINE_ELEMENT *e, const uint32_t *ids, const uint16_t *count)
{
    if (!ids || !count || !e->control) return;
    // Copied, because the order is changed here and the object's own list must stay as it is.
    std::vector<uint32_t> order(ids, ids + *count);
    size_t run = 0;
    while (run < order.size()) {
        const KELD_GUI_TIMELINE_TRACK_DATA *d = _KELD_GUI_TIMELINE_TRACK_DATA_OF(e, order[run]);
        // The run ends at the first track whose number is above the video range, or which has no
        // data. Tracks V1, V2, V3, A1, A2 become V3, V2, V1, A1, A2: the highest video track on
        // top, audio in its old order.
        if (!d || d->info.number > KELD_GUI_TIMELINE_LAST_VIDEO_NUMBER) break;
        run++;
    }
    std::reverse(order.begin(), order.begin() + ptrdiff_t(run));
    N_TIMELINE_TRACK_ORDER_SET(e->control, order.data(), uint16_t(order.size()));
    _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
    KELD_GUI_TIMELINE_ELEMENT_REDRAW(e);
}

// A clip frame played on the video tracks strictly after `from`, up to the
// control's end time.
bool clipFrameAfter(KELD_GUI_TIMELINE_ELEMENT *e, const std::vector<uint32_t> &tracks, uint32_t clipId,
                    uint32_t frame, const CPT &from, CPT *found)
{
    CPT end{};
    // Contents are asked for between `from` and the control's range end; without that end there is
    // nothing to search.
    if (!_KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_RANGE_END, &end)) return false;
    const uint32_t after = _KELD_GUI_TIMELINE_FRAMES(from);
    bool any = false;
    uint32_t best = 0;
    for (uint32_t track : tracks) {
        ContentData *c = nullptr;
        uint16_t n = 0;
        if (!KELD_COM_TL_TRACK_CONTENT_GET_DATA(e->timelineObject, track, &from, &end, &c, &n)) continue;
        for (uint16_t i = 0; i < n; i++) {
            const ContentData &d = c[i];
            // A rate not above 0 plays no frame: passed over.
            if (!d.sourcePresent || d.sourceClipId != clipId || !(d.rate > 0.0f)) continue;
            const double s = d.sourceOffset;
            // How many source frames the content runs through: a duration of 100 frames at rate 2
            // covers 200, at rate 0.5 it covers 50. At rate 1 the product is skipped, so no
            // rounding comes in.
            const double span = d.rate == 1.0f ? double(CPD_TO_FRAMES(&d.duration))
                                               : double(uint32_t(double(CPD_TO_FRAMES(&d.duration)) * d.rate));
            // Both ends are inclusive: with offset 50 and span 200, source frames 50 to 250 count
            // as played here.
            if (s > frame || double(frame) > s + span) continue;
            const double into = double(frame) - s;
            // Back from source frames to timeline frames: with offset 50, rate 2 and frame 150
            // there are 100 source frames to pass, so the hit is 50 frames after the content's
            // start.
            const uint32_t at = _KELD_GUI_TIMELINE_FRAMES(d.start) +
                                (d.rate == 1.0f ? uint32_t(into) : uint32_t(into / double(d.rate)));
            // The content under the locator may play the frame before it, so the position is
            // tested and not the content. The smallest one over all tracks wins, whatever order
            // the tracks come in.
            if (at > after && (!any || at < best)) {
                best = at;
                any = true;
            }
        }
        // Freed for each track before the next call fills the pointer anew.
        KELD_COM_TL_CONTENT_DISPOSE_DATA(&c);
    }
    // *found is written on success alone, so a caller can try again with another start and the
    // same variable.
    if (any) *found = _KELD_GUI_TIMELINE_AT_FRAMES(best);
    return any;
}

std::vector<uint32_t> selectedVideoTracks(KELD_GUI_TIMELINE_ELEMENT *e)
{
    std::vector<uint32_t> out;
    uint32_t *ids = nullptr, count = 0;
    if (!_KELD_GUI_TIMELINE_TRACKS_GET_SELECTED(e, &ids, &count)) return out;
    for (uint32_t i = 0; i < count; i++)
        if (_KELD_GUI_TIMELINE_TRACKS_GET_BASE_FLAVOR(e, ids[i], nullptr) == KELD_GUI_TIMELINE_VIDEO)
            out.push_back(ids[i]);
    MEM_DISPOSE_PTR(&ids);
    return out;
}

void closeShown(KELD_GUI_TIMELINE_ELEMENT *e)
{
    // The proxy object goes before the cache, so it is no longer at work when the cache is
    // emptied.
    KELD_PROXY_KILL(e->proxyObject);
    e->proxyObject = 0;
    _KELD_GUI_TIMELINE_PROXY_CACHE_DISPOSE(e);
    // The closing object hands back the jobs' blocks (event 12) first.
    if (e->timelineObject) KELD_COM_TL_CLOSE(e->timelineObject);
    // Cleared after the close, not before: the object's hook drops events whose object id is not
    // the element's, and the blocks handed back while closing would then not be freed.
    e->timelineObject = 0;
    // The tracks shown were the closed timeline's.
    if (e->control) N_TIMELINE_TRACK_REMOVE_ALL(e->control, 1);
}

}  // namespace

/* ---- shorthands ------------------------------------------------------------------------------------------ */

KELD_GUI_TIMELINE_ELEMENT *_KELD_GUI_TIMELINE_OF(uint32_t ownerData) { return elementOf(ownerData); }

KELD_GUI_TIMELINE_TRACK_DATA *_KELD_GUI_TIMELINE_TRACK_DATA_AT(uint32_t handle)
{
    // Null for a handle of a track that has been removed, so callers must test the answer.
    const auto it = sTrackData.find(handle);
    return it == sTrackData.end() ? nullptr : it->second;
}

int32_t _KELD_GUI_TIMELINE_GET_TIME(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t property, CPT *out)
{
    // Without a control the answer is 0 and *out keeps what it had. Callers that do not look at
    // the answer start from a zeroed time for that reason.
    return e && e->control ? N_TIMELINE_GET_PROPERTY(e->control, property, out) : 0;
}

int32_t _KELD_GUI_TIMELINE_SET_TIME(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t property, const CPT &t, uint32_t redraw)
{
    return e && e->control ? N_TIMELINE_SET_PROPERTY(e->control, property, &t, redraw) : 0;
}

void _KELD_GUI_TIMELINE_POINT_AT(KELD_GUI_TIMELINE_ELEMENT *e, const CPT &t, uint32_t redraw)
{
    // One property takes the place of setting start and end: the selection shrinks to the point t.
    // Use this where an edit or a jump should leave no range selected.
    _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_SEL_COLLAPSE, t, redraw);
}

void _KELD_GUI_TIMELINE_SHOW_LOCATOR(KELD_GUI_TIMELINE_ELEMENT *e)
{
    CPT locator{}, start{};
    uint32_t frames = 0;
    // The first call answers 0 without an element or a control and ends the condition, so the
    // direct use of e->control in the third one is not reached then.
    if (!_KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_LOCATOR, &locator) ||
        !_KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_VISIBLE_START, &start) ||
        !N_TIMELINE_GET_PROPERTY(e->control, N_TIMELINE_P_VISIBLE_FRAMES, &frames))
        return;
    CPT end = start;
    CPT_ADD_FRAMES(&end, frames);
    // The visible span includes its start but not its end. With a start of 1000 and 500 frames
    // shown, a locator at 1499 leaves the view alone, and one at 1500 makes the view start there.
    if (cmp(locator, start) < 0 || cmp(locator, end) >= 0)
        _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_VISIBLE_START, locator, 1);
}

CPT _KELD_GUI_TIMELINE_MATERIAL_END(KELD_GUI_TIMELINE_ELEMENT *e)
{
    CPT end{}, out{};
    if (!_KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_RANGE_END, &end)) return out;
    // One frame past the range end, so that a content ending exactly on it still counts as lying
    // before the search point: for an end of 1000 the search starts at 1001.
    CPT_ADD_FRAMES(&end, 1);
    // `out` is zero beforehand, so a timeline without contents ends at its start.
    previousOf(e, end, &out);
    return out;
}

/* ---- broadcasts ------------------------------------------------------------------------------------------ */

uint32_t _KELD_GUI_TIMELINE_BROADCAST(uint32_t message, KELD_GUI_TIMELINE_BROADCAST *data)
{
    return CP_WIND_SEND_EVENT(message, 0, 0, reinterpret_cast<uintptr_t>(data), 1, 0);
}

void _KELD_GUI_TIMELINE_BROADCAST_LOCATOR(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t flags)
{
    KELD_GUI_TIMELINE_BROADCAST b{};
    b.timelineId = e->record.recordId;
    // The locator message has its flags in p[0] and the element's handle in p[1], while the marks
    // message has the handle in p[0]. Receivers must look in the right place to tell several
    // elements apart.
    b.p[0] = flags;
    b.p[1] = handleOf(e);
    // Read from the control at this moment, so the locator has to be moved before the broadcast,
    // not after it.
    _KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_LOCATOR, &b.timeA);
    _KELD_GUI_TIMELINE_BROADCAST(KELD_GUI_WM_TL_LOCATOR, &b);
}

void _KELD_GUI_TIMELINE_BROADCAST_MARKS(KELD_GUI_TIMELINE_ELEMENT *e)
{
    KELD_GUI_TIMELINE_BROADCAST b{};
    b.timelineId = e->record.recordId;
    b.p[0] = handleOf(e);
    // Sent as they are, set or not: a receiver finds 0xFF in the hours of a mark that was taken
    // away.
    b.timeA = e->markIn;
    b.timeB = e->markOut;
    _KELD_GUI_TIMELINE_BROADCAST(KELD_GUI_WM_TL_MARKS, &b);
}

/* ---- job bookkeeping -------------------------------------------------------------------------------------- */

int32_t _KELD_GUI_TIMELINE_UNDO_NEW_PTRS(KELD_GUI_TIMELINE_UNDO_DATA **before, KELD_GUI_TIMELINE_UNDO_DATA **after)
{
    // Zero-filled matters: `valid` stays 0 until the state is written, and restore() then skips
    // the times of a block that was never filled.
    constexpr uint32_t size = sizeof(KELD_GUI_TIMELINE_UNDO_DATA);
    *before = static_cast<KELD_GUI_TIMELINE_UNDO_DATA *>(MEM_NEW_PTR(size, MEM_F_ALLOC | MEM_F_CLEAR));
    *after = static_cast<KELD_GUI_TIMELINE_UNDO_DATA *>(MEM_NEW_PTR(size, MEM_F_ALLOC | MEM_F_CLEAR));
    if (*before && *after) return 1;
    CP_CORE_ERRORC("No memory for a timeline undo step", -108, nullptr);
    // Both or none: when one of the two could be had, it is given back, and the caller has nothing
    // to free after an answer of 0.
    MEM_DISPOSE_PTR(before);
    MEM_DISPOSE_PTR(after);
    return 0;
}

void _KELD_GUI_TIMELINE_UNDO_DISPOSE(KELD_GUI_TIMELINE_UNDO_DATA **block)
{
    if (!block || !*block) return;
    // The curves hang on the block and must go while it can still be read.
    _KELD_GUI_TIMELINE_RVP_DISPOSE(*block);
    MEM_DISPOSE_PTR(block);
}

void _KELD_GUI_TIMELINE_UNDO_GET_DATA(KELD_GUI_TIMELINE_ELEMENT *e, KELD_GUI_TIMELINE_UNDO_DATA *out)
{
    if (!e || !out) return;
    // From here restore() will apply the times. The level curves are not taken here;
    // _KELD_GUI_TIMELINE_RVP_SNAPSHOT adds them in a step of its own.
    out->valid = 1;
    _KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_LOCATOR, &out->locator);
    out->markIn = e->markIn;
    out->markOut = e->markOut;
    _KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_SEL_START, &out->selStart);
    _KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_SEL_END, &out->selEnd);
    _KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_VISIBLE_START, &out->viewPosition);
}

void _KELD_GUI_TIMELINE_CUSTOM_JOB_LOCK(KELD_GUI_TIMELINE_ELEMENT *e)
{
    if (!e || !e->timelineObject) return;
    // No newest custom job is a normal case and nothing is done. Called before a request is sent,
    // so that the level job made so far is closed to further changes when the new edit follows it.
    if (auto *job = static_cast<KELD_GUI_TIMELINE_LEVEL_JOB *>(KELD_COM_TL_CUSTOM_JOB_GET_DATA(e->timelineObject)))
        job->locked = 1;
}

TimelineEditOwner _KELD_GUI_TIMELINE_OWNER(KELD_GUI_TIMELINE_ELEMENT *e, KELD_GUI_TIMELINE_UNDO_DATA *before,
                                           KELD_GUI_TIMELINE_UNDO_DATA *after)
{
    // Must run before the request is made, which holds as it supplies the request's argument.
    // While the blocks are noted here, dropBlock leaves them to the sender.
    e->sending[0] = before;
    e->sending[1] = after;
    // A flag left over from an earlier failure must not make this edit's blocks restore old
    // curves.
    e->restoreOnDrop = 0;
    // The hook gets the handle and not the pointer: a job may finish after the element has been
    // removed, and the lookup then finds nothing.
    return TimelineEditOwner{before, after, _KELD_GUI_TIMELINE_JOB_COMPLETION_HOOK, handleOf(e)};
}

int32_t _KELD_GUI_TIMELINE_SENT(KELD_GUI_TIMELINE_ELEMENT *e, int32_t sent, KELD_GUI_TIMELINE_UNDO_DATA *before,
                                KELD_GUI_TIMELINE_UNDO_DATA *after, uint8_t withState)
{
    // From here on event 12 may free the blocks again, which is right in both cases: they belong
    // to the object's job, or they are freed below.
    e->sending[0] = e->sending[1] = nullptr;
    if (!sent) {
        // The curves were changed before the request was made, so they go back to `before` first,
        // and the block holding them is freed afterwards. Null blocks, as the track operations
        // pass, are accepted by the disposal.
        _KELD_GUI_TIMELINE_RVP_RESTORE(e, before);
        _KELD_GUI_TIMELINE_UNDO_DISPOSE(&before);
        _KELD_GUI_TIMELINE_UNDO_DISPOSE(&after);
        return 0;
    }
    if (after) {
        // The object already holds this block's address, so filling it now still reaches the undo
        // step. withState 0 leaves the times out, and restore() then brings back the curves alone.
        if (withState) _KELD_GUI_TIMELINE_UNDO_GET_DATA(e, after);
        _KELD_GUI_TIMELINE_RVP_SNAPSHOT(e, after);
    }
    // Counted after the request has left and taken down in the completion hook. Requests that were
    // not sent are not counted.
    e->pendingJobs++;
    _KELD_GUI_TIMELINE_COMMAND_BAR_UPDATE(e);
    return 1;
}

void _KELD_GUI_TIMELINE_JOB_COMPLETION_HOOK(const CPD *, int32_t code, uintptr_t refcon)
{
    KELD_GUI_TIMELINE_ELEMENT *e = elementOf(refcon);
    // The element may be gone by the time its job ends.
    if (!e) return;
    // A failed edit is dropped next (event 12): its first block restores the curves.
    if (code != KELD_COM_TL_COMPLETED && code != int32_t(KELD_COM_TL_UNDO_FAILED) &&
        code != int32_t(KELD_COM_TL_REDO_FAILED))
        e->restoreOnDrop = 1;
    // Tested before it is lowered, since the count is unsigned and would wrap from 0 to its
    // largest value, and the redraw below would not come again.
    if (e->pendingJobs) e->pendingJobs--;
    // While other jobs are still running nothing is redrawn; the last one to end does it for all
    // of them.
    if (e->pendingJobs) return;
    _KELD_GUI_TIMELINE_COMMAND_BAR_UPDATE(e);
    _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
    KELD_GUI_TIMELINE_ELEMENT_REDRAW(e);
}

/* ---- the timeline object's events ----------------------------------------------------------------------- */

uint32_t _KELD_GUI_TIMELINE_OBJECT_HOOK(uint32_t objectId, uint32_t event, void *data, void *extra, uintptr_t refcon)
{
    if (event > KELD_COM_TL_EV_RVP_STORED) return KELD_COM_TL_ANSWER_GO_ON;
    KELD_GUI_TIMELINE_ELEMENT *e = elementOf(refcon);
    if (!e) return KELD_COM_TL_ANSWER_GO_ON;
    // Events of the opening come before KELD_COM_TL_OPEN answers.
    if (!e->timelineObject && sOpening == uint32_t(refcon)) e->timelineObject = objectId;
    // Events of an object the element no longer shows are dropped here.
    if (objectId != e->timelineObject) return KELD_COM_TL_ANSWER_GO_ON;
    KELD_GUI_TIMELINE_BROADCAST b{};
    // Filled for each event that broadcasts; the cases below add p[1], and the name where there is
    // one.
    b.timelineId = e->record.recordId;
    b.p[0] = uint32_t(refcon);
    switch (event) {
    case KELD_COM_TL_EV_READ: {
        // The record comes first, because setRangeEnd below takes the duration from it.
        if (data) e->record = *static_cast<const TimelineInfo *>(data);
        const CPT zero{};
        _KELD_GUI_TIMELINE_POINT_AT(e, zero, 0);
        _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_VISIBLE_START, zero, 0);
        if (e->control) {
            // A newly read timeline starts at time zero, at zoom 0 and at height level 2, which is
            // a row of 63 pixels, whatever the one before it was shown with.
            const int16_t zoom = 0, height = kLoadedHeightLevel;
            N_TIMELINE_SET_PROPERTY(e->control, N_TIMELINE_P_ZOOM, &zoom, 0);
            N_TIMELINE_SET_PROPERTY(e->control, N_TIMELINE_P_HEIGHT, &height, 0);
        }
        setRangeEnd(e);
        _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
        break;
    }
    case KELD_COM_TL_EV_TRACK_COMPONENT: trackAdded(e, static_cast<const TimelineTrackInfo *>(data)); break;
    case KELD_COM_TL_EV_TRACK_REMOVED:
        // The control answers with N_TIMELINE_M_TRACK_REMOVING, and the track's data is freed
        // there, not here.
        if (data && e->control) N_TIMELINE_TRACK_REMOVE(e->control, *static_cast<const uint32_t *>(data), 1);
        break;
    case KELD_COM_TL_EV_LOADED:
        b.p[1] = objectId;
        _KELD_GUI_TIMELINE_BROADCAST(KELD_GUI_WM_TL_LOADED, &b);
        _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
        break;
    case KELD_COM_TL_EV_CHANGED:
        _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
        KELD_GUI_TIMELINE_ELEMENT_REDRAW(e);
        break;
    case KELD_COM_TL_EV_TRACK_FLAGS:
        if (const auto *info = static_cast<const TimelineTrackInfo *>(data)) {
            // Tracks not known to the element are passed over. The stored copy is replaced before
            // the redraw, since the drawing reads flags, name and colour from it.
            if (KELD_GUI_TIMELINE_TRACK_DATA *d = _KELD_GUI_TIMELINE_TRACK_DATA_OF(e, info->trackId)) {
                d->info = *info;
                N_TIMELINE_REDRAW(e->control, info->trackId);
            }
        }
        break;
    case KELD_COM_TL_EV_JOB_DATA:
        // The first block can bring the curves back before it is freed; the second, the state
        // after the edit, is just freed.
        dropBlock(e, data, true);
        dropBlock(e, extra, false);
        break;
    case KELD_COM_TL_EV_CUSTOM_DATA: {
        auto *job = static_cast<KELD_GUI_TIMELINE_LEVEL_JOB *>(data);
        // A lock of 0 or 1 lets the job's data go. A higher value means that it is still in use,
        // so it is kept and a beep sounds.
        if (job && job->locked <= 1) MEM_DISPOSE_PTR(&job);
        else if (job) beep();
        break;
    }
    case KELD_COM_TL_EV_UNDO:
    // The object chooses which of the edit's two blocks to pass: the one before it for undo, the
    // one after it for redo.
    case KELD_COM_TL_EV_REDO: restore(e, static_cast<KELD_GUI_TIMELINE_UNDO_DATA *>(data)); break;
    case KELD_COM_TL_EV_TRACK_ORDER:
        trackOrder(e, static_cast<const uint32_t *>(data), static_cast<const uint16_t *>(extra));
        break;
    case KELD_COM_TL_EV_RECORD_CHANGED:
        b.p[1] = 0;
        if (extra) STR_COPY(b.name, static_cast<const uint8_t *>(extra));
        _KELD_GUI_TIMELINE_BROADCAST(KELD_GUI_WM_TL_CHANGED, &b);
        break;
    case KELD_COM_TL_EV_PROPERTIES:
        // As on reading, the record is replaced and the range end follows it, but the view, the
        // zoom and the selection stay where the user has them.
        if (data) e->record = *static_cast<const TimelineInfo *>(data);
        setRangeEnd(e);
        break;
    case KELD_COM_TL_EV_RVP_STORED:
        b.p[1] = 0;
        _KELD_GUI_TIMELINE_BROADCAST(KELD_GUI_WM_TL_OWN_CHANGE_STORED, &b);
        break;
    default: break;
    }
    return KELD_COM_TL_ANSWER_GO_ON;
}

/* ---- the control's owner messages ------------------------------------------------------------------------- */

uint32_t _KELD_GUI_TIMELINE_MESSAGE_HOOK(N_TIMELINE *tl, uint32_t code, uintptr_t a1, uintptr_t a2, uintptr_t a3,
                                         uintptr_t a4, uintptr_t a5, uintptr_t a6, uint32_t ownerData)
{
    // Handled ahead of the element lookup: a2 is the track's own handle, so its data can be freed
    // even when the element is not found.
    if (code == N_TIMELINE_M_TRACK_REMOVING) {
        freeTrackData(uint32_t(a2));
        return N_TIMELINE_A_DEFAULT;
    }
    KELD_GUI_TIMELINE_ELEMENT *e = elementOf(ownerData);
    // While N_TIMELINE_NEW runs, e->control is still null, and messages sent by the new control in
    // that time must be accepted. Later on another control's messages are turned away.
    if (!e || (e->control && e->control != tl)) return N_TIMELINE_A_DEFAULT;
    switch (code) {
    case N_TIMELINE_M_SELECT_ALL:
        if (!_KELD_GUI_TIMELINE_CONTENT_SELECT_ALL(e)) beep();
        _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
        break;
    case N_TIMELINE_M_UNDO:
        // Shift turns the undo key into redo. The beep tells that there was no step to take or
        // that it could not be sent.
        if (!KELD_GUI_TIMELINE_UNDO_REDO(e, (CP_CORE_GET_MODKEYS() & kShift) ? 1 : 0)) beep();
        break;
    case N_TIMELINE_M_REDO:
        if (!KELD_GUI_TIMELINE_UNDO_REDO(e, 1)) beep();
        break;
    case N_TIMELINE_M_BAND_PRESS: _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e); break;
    case N_TIMELINE_M_DRAG_BEGIN:
        // While level editing is on and a curve point is being dragged, the mouse belongs to the
        // curve and no drag of contents may begin.
        if (e->levelEditing && e->curveDrag) return N_TIMELINE_A_DEFAULT;
        return _KELD_GUI_TIMELINE_HANDLE_DRAG_START(e, uint32_t(a1), reinterpret_cast<const CPT *>(a2),
                                                    reinterpret_cast<uint32_t *>(a3), reinterpret_cast<CPT *>(a5),
                                                    reinterpret_cast<CPT *>(a6));
    case N_TIMELINE_M_DRAG_MOVED:
        return _KELD_GUI_TIMELINE_HANDLE_DRAG_CAN_DROP(e, reinterpret_cast<const CPT *>(a3),
                                                       reinterpret_cast<const CPT *>(a5));
    case N_TIMELINE_M_DROPPED:
        return _KELD_GUI_TIMELINE_HANDLE_DRAG_END(e, reinterpret_cast<const CPT *>(a3), reinterpret_cast<const CPT *>(a5),
                                                  reinterpret_cast<const CPT *>(a6));
    case N_TIMELINE_M_DRAG_ENDED: return _KELD_GUI_TIMELINE_HANDLE_DRAG_FAILED(e);
    case N_TIMELINE_M_SELECT_PRESS:
        // A time selection and selected contents exclude each other, so the contents are let go as
        // soon as the press begins.
        _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
        _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
        // Set for as long as the mouse is selecting; N_TIMELINE_M_SELECT_ENDED and
        // N_TIMELINE_M_BAND_ENDED take it back.
        e->selecting = 1;
        return (CP_CORE_GET_MODKEYS() & kShift) ? N_TIMELINE_A_EXTEND : N_TIMELINE_A_DEFAULT;
    case N_TIMELINE_M_SELECT_ENDED: {
        e->selecting = 0;
        _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
        KELD_GUI_TIMELINE_BROADCAST b{};
        b.timelineId = e->record.recordId;
        b.p[1] = handleOf(e);
        // The time comes from the message here and not from the control. p[0] stays 0.
        if (a5) b.timeA = *reinterpret_cast<const CPT *>(a5);
        _KELD_GUI_TIMELINE_BROADCAST(KELD_GUI_WM_TL_LOCATOR, &b);
        break;
    }
    case N_TIMELINE_M_BAND_RANGE:
        _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
        _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
        KELD_GUI_TIMELINE_ELEMENT_REDRAW(e);
        e->selecting = 1;
        break;
    case N_TIMELINE_M_BAND_ENDED:
        _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
        e->selecting = 0;
        break;
    case N_TIMELINE_M_MOVED: {
        // The locator was moved by other means than the element's own keys, so the direction they
        // remembered no longer holds.
        e->keyDirection = 0;
        KELD_GUI_TIMELINE_BROADCAST b{};
        b.timelineId = e->record.recordId;
        b.p[0] = a3 ? *reinterpret_cast<const uint8_t *>(a3) : 0;
        b.p[1] = handleOf(e);
        if (a2) b.timeA = *reinterpret_cast<const CPT *>(a2);
        _KELD_GUI_TIMELINE_BROADCAST(KELD_GUI_WM_TL_LOCATOR, &b);
        break;
    }
    case N_TIMELINE_M_OWNER_DRAG: {
        // Cleared before each owner drag, so the value of the last one cannot block a later drag
        // of contents at N_TIMELINE_M_DRAG_BEGIN.
        e->curveDrag = 0;
        const uint32_t kind = a3 ? *reinterpret_cast<const uint32_t *>(a3) : 0;
        const auto *drag = reinterpret_cast<const N_TIMELINE_CLICK_INFO *>(a2);
        // The tool decides what the drag means: the trim tool slips a content, the drag tool goes
        // to the custom drag. With other tools the default answer lets the control go on.
        if (kind == N_TIMELINE_TOOL_TRIM) return _KELD_GUI_TIMELINE_HANDLE_SLIP(e, uint32_t(a1), drag);
        if (kind == N_TIMELINE_TOOL_DRAG) return _KELD_GUI_TIMELINE_HANDLE_CUSTOM_DRAG(e, uint32_t(a1), drag);
        break;
    }
    case N_TIMELINE_M_DROP: {
        auto *drop = reinterpret_cast<CPDD_FLAVOR *>(a2);
        if (!drop || !a5) break;
        uint32_t n = 0;
        KELD_GUI_DROPPED_THING *things = KELDGUI_GET_DROPPED_THINGS(drop, drop->count, &n);
        // The list is made for this call and freed after it, so the handler must copy what it
        // wants to keep. Without a list the count is forced to 0.
        _KELD_GUI_TIMELINE_HANDLE_DROP(e, things, things ? n : 0, reinterpret_cast<const CPT *>(a5));
        MEM_DISPOSE_PTR(&things);
        break;
    }
    case N_TIMELINE_M_TRIM_BEGIN:
        return _KELD_GUI_TIMELINE_HANDLE_TRIM_START(e, uint32_t(a1), reinterpret_cast<const CPT *>(a2),
                                                    reinterpret_cast<N_TIMELINE_TRIM_INFO *>(a3),
                                                    reinterpret_cast<CPT *>(a5), reinterpret_cast<CPT *>(a6));
    case N_TIMELINE_M_TRIM_ENDED: {
        const auto *info = reinterpret_cast<const N_TIMELINE_TRIM_INFO *>(a3);
        // The trim information may be missing, and the flags are then taken as 0.
        return _KELD_GUI_TIMELINE_HANDLE_TRIM_END(e, uint32_t(a1), reinterpret_cast<const CPT *>(a2),
                                                  info ? info->flags : 0, reinterpret_cast<const CPT *>(a5),
                                                  reinterpret_cast<const CPT *>(a6));
    }
    case N_TIMELINE_M_TRIM_CANCELLED: return _KELD_GUI_TIMELINE_HANDLE_TRIM_ABORT(e);
    case N_TIMELINE_M_CLICK: return _KELD_GUI_TIMELINE_HANDLE_CLICK(e, uint32_t(a1), reinterpret_cast<const CPT *>(a5));
    case N_TIMELINE_M_DOUBLE_CLICK:
        return _KELD_GUI_TIMELINE_HANDLE_DOUBLE_CLICK(e, uint32_t(a1), reinterpret_cast<const CPT *>(a5));
    case N_TIMELINE_M_NAME_CLICK:
        return _KELD_GUI_TIMELINE_HANDLE_CLICK_IN_TRACK_NAME_BOX(e, uint32_t(a1), reinterpret_cast<const CP_POINT *>(a2),
                                                                 reinterpret_cast<const CP_RECT *>(a3));
    case N_TIMELINE_M_CURSOR:
        return _KELD_GUI_TIMELINE_HANDLE_CURSOR(e, uint32_t(a1), reinterpret_cast<const CPT *>(a5),
                                                reinterpret_cast<uint16_t *>(a3));
    case N_TIMELINE_M_DRAW_NAME:
        return _KELD_GUI_TIMELINE_DRAW_TRACKNAME_BOX(e, uint32_t(a1), reinterpret_cast<CPVIEW *>(a2),
                                                     reinterpret_cast<const CP_RECT *>(a3), reinterpret_cast<CPGDI *>(a4));
    case N_TIMELINE_M_DRAW_TRACK:
        return _KELD_GUI_TIMELINE_DRAW_TRACK(e, uint32_t(a1), reinterpret_cast<CPVIEW *>(a2),
                                             reinterpret_cast<const CP_RECT *>(a3), reinterpret_cast<CPGDI *>(a4),
                                             reinterpret_cast<const CPT *>(a5), reinterpret_cast<const CPT *>(a6));
    case N_TIMELINE_M_DRAW_HEADER:
        return _KELD_GUI_TIMELINE_MARKER_DRAW(e, reinterpret_cast<CPGDI *>(a4), reinterpret_cast<const CP_RECT *>(a3),
                                              reinterpret_cast<const CPT *>(a5), reinterpret_cast<const CPT *>(a6));
    case N_TIMELINE_M_CONTEXT_SETUP: return _KELD_GUI_TIMELINE_HANDLE_CONTEXT_SETUP(e);
    case N_TIMELINE_M_CONTEXT_CHOSEN:
        return a2 ? _KELD_GUI_TIMELINE_HANDLE_CONTEXT_CHOICE(e, *reinterpret_cast<const uint16_t *>(a2), uint32_t(a1),
                                                             reinterpret_cast<const CPT *>(a5))
                  : N_TIMELINE_A_DEFAULT;
    case N_TIMELINE_M_KEY:
        return a2 ? _KELD_GUI_TIMELINE_HANDLE_KEY(e, *reinterpret_cast<const int16_t *>(a2)) : N_TIMELINE_A_DEFAULT;
    case N_TIMELINE_M_ZOOM: {
        uint16_t width = 0;
        uint32_t frames = 0;
        // Read through tl, as e->control can still be null while the control is being made. Width
        // and frames must both be above 0, or the division below would fail.
        if (N_TIMELINE_GET_PROPERTY(tl, N_TIMELINE_P_TIME_WIDTH, &width) &&
            N_TIMELINE_GET_PROPERTY(tl, N_TIMELINE_P_VISIBLE_FRAMES, &frames) && width && frames)
            e->magnetThreshold = uint32_t(100.0 / (double(width) / double(frames)));
        break;
    }
    case N_TIMELINE_M_HEIGHT:
        if (!a2 || !a3) break;
        // a2 holds the level asked for, a3 takes the row height in answer: level 2 gives 63. The
        // clamp keeps the index inside the table.
        e->heightLevel = std::clamp<int16_t>(*reinterpret_cast<const int16_t *>(a2), KELD_GUI_TIMELINE_HEIGHT_MIN,
                                             KELD_GUI_TIMELINE_HEIGHT_MAX);
        *reinterpret_cast<uint16_t *>(a3) = gKELD_GUI_TIMELINE_TRACK_HEIGHTS[e->heightLevel];
        return N_TIMELINE_A_TAKEN;
    case N_TIMELINE_M_SCROLL_END:
        if (!a2) break;
        *reinterpret_cast<CPT *>(a2) = _KELD_GUI_TIMELINE_MATERIAL_END(e);
        // The control is told that its value was replaced; with the default answer it would not
        // know to use the height or time written here.
        return N_TIMELINE_A_TAKEN;
    default: break;
    }
    return N_TIMELINE_A_DEFAULT;
}

/* ---- the pane 'KTPI' --------------------------------------------------------------------------------------- */

uint32_t _KELD_GUI_TIMELINE_ELEMENT_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el,
                                             uintptr_t b, void *userData)
{
    auto *e = static_cast<KELD_GUI_TIMELINE_ELEMENT *>(userData);
    // Without an element there is nothing to set up or take down, so the window's standard
    // handling gets the message.
    if (!e) return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
    switch (msg) {
    case CP_WM_INIT: {
        e->paneWindow = w;
        // An element made without this option has a pane but no control, which is why the
        // operations below test e->control again and again.
        if (!(e->options & KELD_GUI_TIMELINE_O_CONTROL)) return 1;
        e->control = N_TIMELINE_NEW(w, KELD_GUI_TIMELINE_CONTROL_HOST, KELD_GUI_TIMELINE_CONTROL_TRACK_HEIGHT,
                                    KELD_GUI_TIMELINE_CONTROL_FLAGS, _KELD_GUI_TIMELINE_MESSAGE_HOOK, handleOf(e));
        if (!e->control || !N_TIMELINE_GET_PROPERTY(e->control, N_TIMELINE_P_CUSTOM_CONTAINER, &e->customControls))
            return 1;
        N_TIMELINE *tl = e->control;
        // The bar's pane is made current only if it could be added; a timeline without the bar
        // still works, and the button commands answer 0.
        if (N_TIMELINE_STD_VIEW_CUSTOM_CONTROLS_ADD(tl, nullptr, KELD_GUI_TIMELINE_BAR_ID, KELD_GUI_TIMELINE_BAR_DITL,
                                                    reinterpret_cast<void *>(_KELD_GUI_TIMELINE_CUSTOM_CONTROLS_PANE_HOOK),
                                                    e)) {
            const uint32_t bar = KELD_GUI_TIMELINE_BAR_ID;
            N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_CUSTOM_PANE, &bar, 0);
        }
        _KELD_GUI_TIMELINE_CONTEXT_MENU_BUILD(e);
        for (uint32_t flavour : gcKELD_GUI_TIMELINE_DROP_FLAVOURS)
            N_TIMELINE_ADD_ELEMENT_FLAVOR(tl, N_TIMELINE_STD_VIEW, flavour);
        const CPT zero{};
        CPT end{};
        // One day, as the range to start with. It holds until a timeline is read and setRangeEnd
        // puts the record's duration in its place.
        end.day = 1;
        const uint32_t slider = 1, base = KELD_GUI_TIMELINE_SCALE_BASE;
        const int16_t zoomMin = KELD_GUI_TIMELINE_ZOOM_MIN, depth = 0, hMin = KELD_GUI_TIMELINE_HEIGHT_MIN,
                      hMax = KELD_GUI_TIMELINE_HEIGHT_MAX;
        const uint8_t divisor = KELD_GUI_TIMELINE_STEP_DIVISOR;
        // All but one of these pass 0 for redraw, as the control is not ready to be seen until the
        // set is complete.
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_RANGE_START, &zero, 0);
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_SLIDER_MODE, &slider, 0);
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_BASE_FRAMES, &base, 0);
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_ZOOM_MIN, &zoomMin, 0);
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_SEL_START, &zero, 0);
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_SEL_END, &zero, 0);
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_RANGE_END, &end, 1);
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_HEIGHT_MIN, &hMin, 0);
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_HEIGHT_MAX, &hMax, 0);
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_LOCATOR_COLOUR, gcKELD_GUI_TIMELINE_LOCATOR_COLOUR, 0);
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_FRAME_DEPTH, &depth, 0);
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_STEP_DIVISOR, &divisor, 0);
        _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
        // Sent through the standard handling once the control exists, so that sizes are worked out
        // with it in place.
        return CP_WIND_STD_EVENT(w, CP_WM_SIZE, 0, 0, nullptr, 0);
    }
    case CP_WM_KILLBEGIN:
        // e->control is cleared after the kill, so messages the control sends while it goes still
        // pass the check in the message hook. Everything else finds no control from then on.
        if (e->control) N_TIMELINE_KILL(e->control);
        e->control = nullptr;
        e->customControls = nullptr;
        e->paneWindow = nullptr;
        return 1;
    default: return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
    }
}

/* ---- public operations --------------------------------------------------------------------------------------- */

KELD_GUI_TIMELINE_ELEMENT *KELD_GUI_TIMELINE_ELEMENT_ADD(CPWIND *host, int16_t index, KELDACM_CLIENT_INFO *client,
                                                         uint32_t options)
{
    if (!host) return nullptr;
    auto *e = static_cast<KELD_GUI_TIMELINE_ELEMENT *>(MEM_NEW_PTR(sizeof(KELD_GUI_TIMELINE_ELEMENT),
                                                                    MEM_F_ALLOC | MEM_F_CLEAR));
    if (!e) {
        CP_CORE_ERRORC("No memory for a timeline element", -108, nullptr);
        return nullptr;
    }
    e->client = client;
    // The pane hook reads the options when it makes the control, so they have to be in place
    // before the pane is added.
    e->options = options;
    e->hostWindow = host;
    e->arrowStep = 1;
    // Zeroed memory would mean time zero, which is a real position; the times that can be missing
    // are therefore marked as not set.
    e->markIn = e->markOut = e->clickAnchor = e->keyAnchor = notSet();
    // Registered before the pane is made: the pane hook gives the control handleOf(e), and that
    // would be 0 for an element not in the map.
    sElements[newHandle()] = e;
    MEM_LLD_LINK_BEFORE(e, &gKELD_GUI_TIMELINE_ELEMENTS);
    e->paneSet = CP_PANE_NEW(host, index, nullptr, KELD_GUI_TIMELINE_PANE_SET_FLAGS);
    if (!e->paneSet) {
        CP_CORE_ERRORC("The timeline element's pane set cannot be made", index, nullptr);
        // Undoes the steps above in reverse. The handle is looked up while the element is still in
        // the map, and the memory goes last.
        MEM_LLD_UNLINK(e, &gKELD_GUI_TIMELINE_ELEMENTS);
        sElements.erase(handleOf(e));
        MEM_DISPOSE_PTR(&e);
        return nullptr;
    }
    // In the order of the icon table; the drawing picks the flags for marks and markers by their
    // index in this array.
    for (uint16_t i = 0; i < KELD_GUI_TIMELINE_ICON_COUNT; i++) e->icons[i] = GETCICON(gcKELD_GUI_TIMELINE_ICONS[i]);
    CP_PANE_ADD(e->paneSet, kPaneTitle, KELD_GUI_TIMELINE_PANE_ID, KELD_GUI_TIMELINE_PANE_DITL, 0,
                _KELD_GUI_TIMELINE_ELEMENT_PANE_HOOK, e);
    CP_PANE_SELECT(e->paneSet, int32_t(KELD_GUI_TIMELINE_PANE_ID), 1);
    return e;
}

void KELD_GUI_TIMELINE_ELEMENT_REMOVE(KELD_GUI_TIMELINE_ELEMENT **element)
{
    if (!element || !*element) return;
    KELD_GUI_TIMELINE_ELEMENT *e = *element;
    // The pane goes first and takes the control with it, so closeShown finds e->control null and
    // does not touch the dead control's tracks.
    if (e->paneSet) CP_PANE_KILL(e->paneSet);
    e->paneSet = nullptr;
    // The element is still registered here, and must be: the closing object hands back undo blocks
    // through its hook, which finds the element by its handle.
    closeShown(e);
    for (CP_CICON *&icon : e->icons) {
        if (icon) DISPOSECICON(icon);
        icon = nullptr;
    }
    _KELD_GUI_TIMELINE_MARKERS_DISPOSE(e);
    _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
    MEM_DISPOSE_PTR(&e->draggedContents);
    MEM_LLD_UNLINK(e, &gKELD_GUI_TIMELINE_ELEMENTS);
    // After this, late job completions and events with the old handle find nothing. The caller's
    // pointer is passed to the disposal, not the local copy.
    sElements.erase(handleOf(e));
    MEM_DISPOSE_PTR(element);
}

int32_t KELD_GUI_TIMELINE_ELEMENT_SELECT_ID(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t timelineId, uint32_t openOptions)
{
    if (!e) return 0;
    closeShown(e);
    // Id 0 means show nothing: closing was all there was to do, and that counts as success.
    if (!timelineId) return 1;
    _KELD_GUI_TIMELINE_MARKERS_DISPOSE(e);
    _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
    // What belonged to the timeline before must not carry over: marks, anchors, the key direction
    // and the record are reset before the first event of the new object can come.
    e->levelTrackSet = 0;
    e->keyAnchor = notSet();
    e->keyDirection = 0;
    e->clickAnchor = e->markIn = e->markOut = notSet();
    e->record = TimelineInfo{};
    e->proxyObject = KELD_PROXY_INIT(KELD_GUI_TIMELINE_PROXY_ITEMS, KELD_GUI_TIMELINE_PROXY_FLAG,
                                     _KELD_GUI_TIMELINE_PROXY_HOOK, handleOf(e));
    // No timeline is opened without its proxy object. The old one is closed by now, so the element
    // stays empty after this answer of 0.
    if (!e->proxyObject) return 0;
    // Set just for the length of the call, so the events of the opening reach this element
    // although its object id is still 0.
    sOpening = handleOf(e);
    const uint32_t object = KELD_COM_TL_OPEN(timelineId, KELD_GUI_TIMELINE_UNDO_DEPTH, openOptions,
                                             _KELD_GUI_TIMELINE_OBJECT_HOOK, sOpening);
    sOpening = 0;
    // Stored also when it is 0: an event during a failed opening may have put an id here that must
    // not stay.
    e->timelineObject = object;
    return object ? 1 : 0;
}

int32_t KELD_GUI_TIMELINE_ELEMENT_REDRAW(KELD_GUI_TIMELINE_ELEMENT *e)
{
    // Track id 0 asks for the whole control; the hooks pass a real id where one row is enough.
    return e && e->control ? N_TIMELINE_REDRAW(e->control, 0) : 0;
}

int32_t KELD_GUI_TIMELINE_EDIT(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t command)
{
    // The command is an index into the button table, so one past its end is refused. Without the
    // bar there is no button to press.
    if (!e || !e->commandBar || command >= std::size(gcKELD_GUI_TIMELINE_EDIT_BUTTONS)) return 0;
    // The command goes through the button itself, so a call from outside and a click by the user
    // take the same path.
    return int32_t(CP_WIND_HIT_ELEMENT(e->commandBar, gcKELD_GUI_TIMELINE_EDIT_BUTTONS[command]));
}

int32_t KELD_GUI_TIMELINE_MARKER_HANDLE(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t command)
{
    if (!e || !e->commandBar || command >= std::size(gcKELD_GUI_TIMELINE_MARKER_BUTTONS)) return 0;
    return int32_t(CP_WIND_HIT_ELEMENT(e->commandBar, gcKELD_GUI_TIMELINE_MARKER_BUTTONS[command]));
}

int32_t KELD_GUI_TIMELINE_GET_SELECTION(KELD_GUI_TIMELINE_ELEMENT *e, CPT *start, CPT *end)
{
    if (!start || !end || !_KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_SEL_START, start) ||
        !_KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_SEL_END, end))
        return 0;
    // 1 means a range: start and end that are equal count as no selection. Both times are filled
    // in even then, so an answer of 0 does not mean they are unset.
    return cmp(*start, *end) != 0 ? 1 : 0;
}

int32_t KELD_GUI_TIMELINE_GET_PROPERTY(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t property, void *out)
{
    if (!e || !out) return 0;
    switch (property) {
    case KELD_GUI_TIMELINE_P_LOCATOR:
        return _KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_LOCATOR, static_cast<CPT *>(out));
    // The marks are given as they are. The answer is 1 for an unset one too, so the caller has to
    // look at its hours.
    case KELD_GUI_TIMELINE_P_MARK_IN: *static_cast<CPT *>(out) = e->markIn; return 1;
    case KELD_GUI_TIMELINE_P_MARK_OUT: *static_cast<CPT *>(out) = e->markOut; return 1;
    case KELD_GUI_TIMELINE_P_OBJECT: *static_cast<uint32_t *>(out) = e->timelineObject; return 1;
    default: return 0;
    }
}

int32_t KELD_GUI_TIMELINE_SET_PROPERTY(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t property, const void *value)
{
    if (!e || !value) return 0;
    const auto byte = [&] { return *static_cast<const uint8_t *>(value); };
    // A time is read only by the time properties: a byte value is not one.
    const auto time = [&] {
        // The bytes are copied, so the caller's value need not be aligned as a CPT.
        CPT x;
        std::memcpy(&x, value, sizeof x);
        return x;
    };
    switch (property) {
    case KELD_GUI_TIMELINE_P_TOOL: {
        uint32_t tool;
        std::memcpy(&tool, value, sizeof tool);
        // A value outside the known tools asks for the next one: select, trim, drag and back to
        // select. When the present tool cannot be read, the cycle starts at select.
        if (tool < N_TIMELINE_TOOL_SELECT || tool > N_TIMELINE_TOOL_DRAG) {
            uint32_t now = 0;
            if (e->control) N_TIMELINE_GET_PROPERTY(e->control, N_TIMELINE_P_TOOL, &now);
            tool = now == N_TIMELINE_TOOL_SELECT ? N_TIMELINE_TOOL_TRIM
                   : now == N_TIMELINE_TOOL_TRIM ? N_TIMELINE_TOOL_DRAG
                                                 : N_TIMELINE_TOOL_SELECT;
        }
        return e->control ? N_TIMELINE_SET_PROPERTY(e->control, N_TIMELINE_P_TOOL, &tool, 1) : 0;
    }
    case KELD_GUI_TIMELINE_P_LOCATOR:
        if (!_KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_LOCATOR, time(), 0)) return 0;
        _KELD_GUI_TIMELINE_SHOW_LOCATOR(e);
        return 1;
    case KELD_GUI_TIMELINE_P_LOCATOR_WITH_POINT: {
        CPT s{}, x{};
        const CPT t = time();
        // With no range selected the selection point moves along with the locator. With one, the
        // locator moves alone and the range stays as it was.
        if (KELD_GUI_TIMELINE_GET_SELECTION(e, &s, &x) == 0 && e->control) _KELD_GUI_TIMELINE_POINT_AT(e, t, 1);
        else if (!_KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_LOCATOR, t, 0)) return 0;
        _KELD_GUI_TIMELINE_SHOW_LOCATOR(e);
        return 1;
    }
    case KELD_GUI_TIMELINE_P_MARK_IN:
    case KELD_GUI_TIMELINE_P_MARK_OUT:
        (property == KELD_GUI_TIMELINE_P_MARK_IN ? e->markIn : e->markOut) = time();
        // The flags in the header are drawn from these fields, so a new mark shows after the
        // redraw. No broadcast is sent from here; other windows are not told.
        KELD_GUI_TIMELINE_ELEMENT_REDRAW(e);
        return 1;
    case KELD_GUI_TIMELINE_P_MAGNETISM: e->magnetism = byte(); return 1;
    case KELD_GUI_TIMELINE_P_AUDIO_PROXIES:
    case KELD_GUI_TIMELINE_P_VIDEO_THUMBNAILS:
        (property == KELD_GUI_TIMELINE_P_AUDIO_PROXIES ? e->audioProxies : e->videoThumbnails) = byte();
        KELD_GUI_TIMELINE_ELEMENT_REDRAW(e);
        return 1;
    case KELD_GUI_TIMELINE_P_LEVEL_EDITING: e->levelEditing = byte(); return 1;
    case KELD_GUI_TIMELINE_P_MARKERS_FROZEN:
        e->markersFrozen = byte();
        // The buttons are brought up to date when the freeze ends, not when it begins.
        if (!e->markersFrozen) _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
        return 1;
    default: return 0;
    }
}

int32_t KELD_GUI_TIMELINE_SET_SELECTION(KELD_GUI_TIMELINE_ELEMENT *e, const CPT *start, const CPT *end)
{
    if (!e || !e->control) return 0;
    _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
    if (start) {
        // The redraw is put off when an end follows, so the control is painted once for the pair.
        _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_SEL_START, *start, end ? 0 : 1);
        _KELD_GUI_TIMELINE_SHOW_LOCATOR(e);
        _KELD_GUI_TIMELINE_BROADCAST_LOCATOR(e, 0);
    }
    if (end) {
        CPT s{};
        // The start is read back because the caller may have given an end alone. When the two turn
        // out equal there is no range to show, and the redraw is left to others.
        _KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_SEL_START, &s);
        _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_SEL_END, *end, cmp(s, *end) != 0 ? 1 : 0);
    }
    _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
    return 1;
}

int32_t KELD_GUI_TIMELINE_SET_LOCATOR(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t mode, uint32_t clipId,
                                      const CPD *clipPosition)
{
    if (!e || !e->control) return 0;
    // Time zero is the fallback: it is where the locator goes when the chosen mode finds no time
    // and leaves `at` alone.
    CPT at{}, locator{};
    switch (mode) {
    case KELD_GUI_TIMELINE_L_START:
    case KELD_GUI_TIMELINE_L_END:
        if (mode == KELD_GUI_TIMELINE_L_START) _KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_RANGE_START, &at);
        else at = _KELD_GUI_TIMELINE_MATERIAL_END(e);
        break;
    case KELD_GUI_TIMELINE_L_PREVIOUS:
    case KELD_GUI_TIMELINE_L_NEXT: {
        _KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_LOCATOR, &locator);
        // Only boundaries on the selected tracks count for these two steps, unlike in
        // _KELD_GUI_TIMELINE_MATERIAL_END, which looks at all tracks.
        if (mode == KELD_GUI_TIMELINE_L_PREVIOUS)
            _KELD_GUI_TIMELINE_CONTENT_GET_PREVIOUS_BOUNDERY(e, &locator, KELD_GUI_TIMELINE_B_SELECTED_TRACKS, &at, 0,
                                                             nullptr, 0);
        else
            _KELD_GUI_TIMELINE_CONTENT_GET_NEXT_BOUNDERY(e, &locator, KELD_GUI_TIMELINE_B_SELECTED_TRACKS, &at, 0,
                                                         nullptr, 0);
        break;
    }
    case KELD_GUI_TIMELINE_L_SHOW:
        // The locator stays where it is and the view is moved to it, so nothing is broadcast.
        _KELD_GUI_TIMELINE_SHOW_LOCATOR(e);
        _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
        return 1;
    case KELD_GUI_TIMELINE_L_CLIP_FRAME: {
        const std::vector<uint32_t> tracks = selectedVideoTracks(e);
        if (tracks.empty() || !clipPosition) return 0;
        const uint32_t frame = CPD_TO_FRAMES(clipPosition);
        _KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_LOCATOR, &locator);
        // First the next place after the locator, then, if there is none, from the start of the
        // timeline. Repeated calls so go through all places where the frame is played and begin
        // again after the last.
        if (!clipFrameAfter(e, tracks, clipId, frame, locator, &at) && !clipFrameAfter(e, tracks, clipId, frame, CPT{}, &at))
            return 0;
        _KELD_GUI_TIMELINE_POINT_AT(e, at, 1);
        _KELD_GUI_TIMELINE_SHOW_LOCATOR(e);
        _KELD_GUI_TIMELINE_BROADCAST_LOCATOR(e, 0);
        _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
        return 1;
    }
    default: return 0;
    }
    // Shared by the modes that just work out a time. The move comes before the broadcast, which
    // reads the locator from the control.
    _KELD_GUI_TIMELINE_POINT_AT(e, at, 1);
    _KELD_GUI_TIMELINE_SHOW_LOCATOR(e);
    _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
    _KELD_GUI_TIMELINE_BROADCAST_LOCATOR(e, 0);
    // The next arrow key starts afresh, as the locator has jumped.
    e->keyDirection = 0;
    return 1;
}

int32_t KELD_GUI_TIMELINE_SET_ZOOM(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t mode)
{
    if (!e || !e->control) return 0;
    N_TIMELINE *tl = e->control;
    const auto step = [&](uint32_t property, int16_t by) {
        int16_t v = 0;
        N_TIMELINE_GET_PROPERTY(tl, property, &v);
        v = int16_t(v + by);
        // No limits are tested here; they were given to the control when the pane was set up. Its
        // answer is passed on to the caller.
        return N_TIMELINE_SET_PROPERTY(tl, property, &v, 1);
    };
    switch (mode) {
    case KELD_GUI_TIMELINE_Z_OUT: return step(N_TIMELINE_P_ZOOM, -1);
    case KELD_GUI_TIMELINE_Z_IN: return step(N_TIMELINE_P_ZOOM, 1);
    case KELD_GUI_TIMELINE_Z_LOWER: return step(N_TIMELINE_P_HEIGHT, -1);
    case KELD_GUI_TIMELINE_Z_HIGHER: return step(N_TIMELINE_P_HEIGHT, 1);
    case KELD_GUI_TIMELINE_Z_FIT: break;
    default: return 0;
    }
    int16_t zoomMin = 0, zoomMax = 0;
    N_TIMELINE_GET_PROPERTY(tl, N_TIMELINE_P_ZOOM_MIN, &zoomMin);
    N_TIMELINE_GET_PROPERTY(tl, N_TIMELINE_P_ZOOM_MAX, &zoomMax);
    const uint32_t length = _KELD_GUI_TIMELINE_FRAMES(_KELD_GUI_TIMELINE_MATERIAL_END(e));
    // A timeline without contents keeps its zoom, since there is no length to fit.
    if (length > 0) {
        for (int16_t z = int16_t(zoomMin + 1); z <= zoomMax + 1; z++) {
            N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_ZOOM, &z, 0);
            uint32_t frames = 0;
            N_TIMELINE_GET_PROPERTY(tl, N_TIMELINE_P_VISIBLE_FRAMES, &frames);
            if (frames >= length) break;
        }
    }
    const int16_t level = KELD_GUI_TIMELINE_HEIGHT_MAX;
    // This level has the lowest rows, 19 pixels, so as many tracks as possible fit. The single
    // redraw at the end covers the zoom, the height and the scroll back to the start.
    N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_HEIGHT, &level, 0);
    _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_VISIBLE_START, CPT{}, 0);
    return KELD_GUI_TIMELINE_ELEMENT_REDRAW(e);
}

int32_t KELD_GUI_TIMELINE_GET_CONTENT_AT_LOCATOR(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, uint8_t onlySelected,
                                                 ContentData **out, uint16_t *count, CPT *locator)
{
    if (!e || !e->control || !out || !count || !locator ||
        !_KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_LOCATOR, locator))
        return 0;
    *out = nullptr;
    *count = 0;
    for (uint16_t i = 0; i < e->control->trackCount; i++) {
        const N_TIMELINE_TRACK &t = e->control->tracks[i];
        // trackId 0 stands for all tracks. The selection is respected for the value 1 alone; other
        // values of onlySelected search unselected tracks too.
        if ((trackId && t.id != trackId) || (onlySelected == kSelectedOnly && !t.selected)) continue;
        // The search ends at the first track with a content under the locator, in the control's
        // order. The list then belongs to the caller, who must dispose of it.
        if (KELD_COM_TL_TRACK_CONTENT_GET_DATA(e->timelineObject, t.id, locator, nullptr, out, count) && *count)
            return 1;
        // An empty or failed answer is cleaned up before the next track, so after an answer of 0
        // the caller has nothing to free.
        KELD_COM_TL_CONTENT_DISPOSE_DATA(out);
        *count = 0;
    }
    return 0;
}

int32_t KELD_GUI_TIMELINE_RVP_DATA_GET(KELD_GUI_TIMELINE_ELEMENT *e, uint8_t **out)
{
    return e && out ? KELD_COM_TL_RVP_DATA_GET(e->timelineObject, out) : 0;
}

int32_t KELD_GUI_TIMELINE_RVP_DATA_SET(KELD_GUI_TIMELINE_ELEMENT *e, const void *data, uint32_t size)
{
    if (!e) return 0;
    uint8_t tooLarge = 0;
    const int32_t stored = KELD_COM_TL_RVP_DATA_SET(e->timelineObject, data, size, &tooLarge);
    if (stored) return stored;
    // The same answer goes back in both cases; the message to the user tells a block that is too
    // large from one that could not be stored. Without a client session the client id is 0.
    KELDACM_IMC_SYSTEM_MESSAGE(tooLarge ? KELD_GUI_TIMELINE_SM_TOO_LARGE : KELD_GUI_TIMELINE_SM_STORE_FAILED,
                               KELD_MOD_CLIENT_UI, gFCL ? gFCL->info.clientId : 0, nullptr);
    return stored;
}

int32_t KELD_GUI_TIMELINE_TRACKS_NEW(KELD_GUI_TIMELINE_ELEMENT *e)
{
    if (!e || !e->timelineObject) return 0;
    _KELD_GUI_TIMELINE_CUSTOM_JOB_LOCK(e);
    // Undo blocks are not used for this edit, so null stands in for both, and no curves are
    // recorded. The owner is made while the request's arguments are, so `sending` is set before
    // the request leaves.
    return _KELD_GUI_TIMELINE_SENT(e, KELD_COM_TL_TRACK_NEW(e->timelineObject, _KELD_GUI_TIMELINE_OWNER(e, nullptr, nullptr)),
                                   nullptr, nullptr, 0);
}

int32_t KELD_GUI_TIMELINE_TRACKS_DELETE(KELD_GUI_TIMELINE_ELEMENT *e)
{
    if (!e || !e->timelineObject) return 0;
    uint8_t question[256];
    GET_IND_STRING(question, KELD_GUI_TIMELINE_STRINGS, KELD_GUI_TIMELINE_STR_ASK_DELETE_TRACKS);
    // Asked before the tracks are read, so the selection used is the one that holds when the user
    // has answered.
    if (CP_STDDLG_ASK_QUESTION(question, 0, 0) != kYes) return 0;
    uint32_t *tracks = nullptr, count = 0;
    if (!_KELD_GUI_TIMELINE_TRACKS_GET_SELECTED(e, &tracks, &count) || !count) return 0;
    _KELD_GUI_TIMELINE_CUSTOM_JOB_LOCK(e);
    const int32_t sent = KELD_COM_TL_TRACK_DELETE(e->timelineObject, tracks, uint16_t(count),
                                                  _KELD_GUI_TIMELINE_OWNER(e, nullptr, nullptr));
    // The list is freed whether or not the request left; the answer is kept in `sent` for the
    // bookkeeping after it.
    MEM_DISPOSE_PTR(&tracks);
    return _KELD_GUI_TIMELINE_SENT(e, sent, nullptr, nullptr, 0);
}

uint32_t KELD_GUI_TIMELINE_DUPLICATE(KELD_GUI_TIMELINE_ELEMENT *e)
{
    if (!e || !e->timelineObject) return 0;
    TimelineDialogData dialog{};
    GET_IND_STRING(dialog.title, KELD_GUI_TIMELINE_STRINGS, KELD_GUI_TIMELINE_STR_DUPLICATE_TITLE);
    CPD_MAKE_FROM_FRAMES(&dialog.duration, _KELD_GUI_TIMELINE_FRAMES(CPT{1, 0, 0, 0, 0}));
    dialog.options = KELD_COM_TL_DLG_FIXED_DURATION;
    CPT s{}, t{};
    // Taken before any question is shown. `range` is false for an empty selection, so no question
    // about it comes up then.
    const bool range = KELD_GUI_TIMELINE_GET_SELECTION(e, &s, &t) == 1;
    uint32_t *tracks = nullptr, count = 0;
    if (!_KELD_GUI_TIMELINE_TRACKS_GET_SELECTED(e, &tracks, &count)) return 0;
    bool onlyRange = false;
    uint8_t text[256];
    // The question is put if tracks and a range are both selected; otherwise the whole length is
    // duplicated.
    if (count && range) {
        GET_IND_STRING(text, KELD_GUI_TIMELINE_STRINGS, KELD_GUI_TIMELINE_STR_ASK_SELECTION_ONLY);
        onlyRange = CP_STDDLG_ASK_QUESTION(text, 0, 0) == kYes;
    }
    const uint32_t all = e->control ? e->control->trackCount : 0;
    uint32_t made = 0;
    if (count && count < all) {
        GET_IND_STRING(text, KELD_GUI_TIMELINE_STRINGS, KELD_GUI_TIMELINE_STR_ASK_SOME_TRACKS);
        // UINT32_MAX marks that the user declined. It skips the dialog and the creation but still
        // reaches the disposal of the track list below.
        if (CP_STDDLG_ASK_QUESTION(text, 0, 0) != kYes) count = UINT32_MAX;
    }
    if (count != UINT32_MAX && KELD_COM_TL_TIMELINE_CREATE_DIALOG(&dialog)) {
        uint8_t *levels = nullptr;
        uint32_t levelSize = 0;
        // Null limits mean the whole timeline. The curves are copied for the same range and tracks
        // as the contents, so that the two fit together in the new timeline.
        _KELD_GUI_TIMELINE_RVP_COPY_RANGE(e, onlyRange ? &s : nullptr, onlyRange ? &t : nullptr, tracks, count,
                                          &levels, &levelSize);
        TimelineCreate c{};
        c.name = dialog.name;
        c.description = dialog.description;
        c.duration = &dialog.duration;
        c.flags = dialog.flags;
        c.sourceId = e->record.recordId;
        c.rangeStart = onlyRange ? &s : nullptr;
        c.rangeEnd = onlyRange ? &t : nullptr;
        c.trackIds = tracks;
        c.trackCount = uint16_t(count);
        c.data = levels;
        c.dataSize = levelSize;
        // The request points into local variables and at `levels`, so these must stay until the
        // call is back. The answer is 0 when nothing was made, also after a cancel.
        made = KELD_COM_TL_TIMELINE_CREATE(c, nullptr);
        MEM_DISPOSE_PTR(&levels);
    }
    MEM_DISPOSE_PTR(&tracks);
    return made;
}

int32_t KELD_GUI_TIMELINE_UNDO_REDO(KELD_GUI_TIMELINE_ELEMENT *e, uint8_t redo)
{
    if (!e || !e->timelineObject) return 0;
    // The step may remove or change contents, so none stays selected across it.
    _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
    _KELD_GUI_TIMELINE_CUSTOM_JOB_LOCK(e);
    uint8_t atOnce = 0;
    const uint32_t h = handleOf(e);
    const int32_t sent = redo ? KELD_COM_TL_REDO(e->timelineObject, _KELD_GUI_TIMELINE_JOB_COMPLETION_HOOK, h, &atOnce)
                              : KELD_COM_TL_UNDO(e->timelineObject, _KELD_GUI_TIMELINE_JOB_COMPLETION_HOOK, h, &atOnce);
    if (sent) {
        // A step that was carried out within the call is not counted; one that still has to run
        // is, and the completion hook takes it down again.
        if (!atOnce) e->pendingJobs++;
        _KELD_GUI_TIMELINE_COMMAND_BAR_UPDATE(e);
    }
    // Also after a step that was not sent, since the contents were deselected above and must be
    // shown so.
    KELD_GUI_TIMELINE_ELEMENT_REDRAW(e);
    return sent;
}

int32_t KELD_GUI_TIMELINE_CLIP_ADD(KELD_GUI_TIMELINE_ELEMENT *e, const KELD_GUI_TIMELINE_CLIP &clip)
{
    if (!e || !e->timelineObject || !clip.placement) return 0;
    KELD_GUI_TIMELINE_UNDO_DATA *before = nullptr, *after = nullptr;
    if (!_KELD_GUI_TIMELINE_UNDO_NEW_PTRS(&before, &after)) return 0;
    // Taken before anything below moves the selection, the marks or the curves, or undo would
    // bring back the state after the edit.
    _KELD_GUI_TIMELINE_UNDO_GET_DATA(e, before);
    _KELD_GUI_TIMELINE_RVP_SNAPSHOT(e, before);
    CPD duration{};
    CPT at = *clip.placement;
    if (clip.inOut && clip.out) {
        // The length of the piece between the in and the out point. With in 100, out 300 and a
        // placement of 1000 it is 200 frames, and the point goes to 1200, the end of what is
        // placed.
        if (clip.in) CPT_COMPARE(clip.out, clip.in, &duration);
        CPD_MAKE_FROM_FRAMES(&duration, clip.in ? CPD_TO_FRAMES(&duration) : 0);
        CPT_ADD_FRAMES(&at, CPD_TO_FRAMES(&duration));
        _KELD_GUI_TIMELINE_POINT_AT(e, at, 1);
        _KELD_GUI_TIMELINE_BROADCAST_LOCATOR(e, 0);
        // The next piece can follow directly: mark in stands at the end of this one and mark out
        // is taken away. The marks have to be changed before they are broadcast.
        e->markIn = at;
        e->markOut = notSet();
        _KELD_GUI_TIMELINE_BROADCAST_MARKS(e);
    } else {
        // Without in and out points the length is that of the whole clip, and the selection point
        // goes to the placement itself, not to its end.
        KELD_COM_TL_CLIP_GET_DURATION(clip.clipId, &duration);
        _KELD_GUI_TIMELINE_POINT_AT(e, at, 1);
    }
    uint32_t *tracks = nullptr, count = 0;
    if (clip.selectedTracks && !_KELD_GUI_TIMELINE_TRACKS_GET_SELECTED(e, &tracks, &count)) {
        // Takes the path of a request that was not sent: the curves go back and both blocks are
        // freed.
        _KELD_GUI_TIMELINE_SENT(e, 0, before, after, 0);
        return 0;
    }
    // The curves are changed here, ahead of the request, and by the same placement, length and
    // tracks. If it does not leave, _KELD_GUI_TIMELINE_SENT restores them from `before`.
    _KELD_GUI_TIMELINE_RVP_CLIP_ADD(e, clip.clipId, *clip.placement, duration, clip.pairs, clip.pairCount, tracks,
                                    count);
    _KELD_GUI_TIMELINE_CUSTOM_JOB_LOCK(e);
    TimelineClipAdd add{};
    add.clipId = clip.clipId;
    // The request wants the position as a length from time zero, so the placement is turned into
    // frames and those into a CPD.
    CPD_MAKE_FROM_FRAMES(&add.position, _KELD_GUI_TIMELINE_FRAMES(*clip.placement));
    add.createTracks = 1;
    add.insert = clip.selectedTracks;
    add.absoluteTimes = clip.mode;
    add.trackIds = tracks;
    add.trackCount = uint16_t(count);
    add.in = clip.in;
    add.out = clip.out;
    add.rate = float(clip.rate);
    add.routing = clip.pairs;
    add.routingCount = clip.pairCount;
    const int32_t sent = KELD_COM_TL_CLIP_ADD(e->timelineObject, add, _KELD_GUI_TIMELINE_OWNER(e, before, after));
    MEM_DISPOSE_PTR(&tracks);
    if (sent) {
        // The deselection is done before the state after the edit is recorded in
        // _KELD_GUI_TIMELINE_SENT. A request that failed leaves the selected contents as they are.
        _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
        _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
    }
    return _KELD_GUI_TIMELINE_SENT(e, sent, before, after, 1);
}
