/*
 * tlsel.cpp -- the timeline element's selections, boundaries, magnet,
 * markers and edit commands; see tlelem.h.
 *
 * A boundary is a content edge: the start or end of a content. Contents
 * on one track do not overlap, so the last content that starts before a
 * time and the first that ends after it are the only candidates a track
 * has; the timeline object finds them by bisection. Contents of a skip
 * list are passed over by stepping on from them.
 *
 * Edits follow the job bookkeeping of tlelem.cpp: the undo blocks and the
 * state before, the level curves' hand-over, the custom-job lock, the
 * request, then _KELD_GUI_TIMELINE_SENT.
 */
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "content/tljobs.h"
#include "content/tlclip.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/tools.h"
#include "gui/clipboard.h"
#include "ui/timeline/tlelem.h"
#include "ui/timeline/tllevels.h"

namespace {

using Ids = std::vector<uint32_t>;

// The sign of cmp(a, b) reads as a minus b: below 0 when a is earlier, 0 when equal.
int32_t cmp(const CPT &a, const CPT &b) { return CPT_COMPARE(&a, &b, nullptr); }

// Track ids of the control in display order, those that pass.
template <class Pass> Ids controlTracks(const KELD_GUI_TIMELINE_ELEMENT *e, Pass pass)
{
    Ids out;
    // Without a control there are no tracks, so the callers get an empty list and their loops run
    // zero times.
    if (!e->control) return out;
    for (uint16_t i = 0; i < e->control->trackCount; i++)
        if (pass(e->control->tracks[i])) out.push_back(e->control->tracks[i].id);
    return out;
}

Ids selectedTracks(const KELD_GUI_TIMELINE_ELEMENT *e)
{
    // The selected flag is read from the control on each call, so the result is a snapshot and
    // goes stale once the user changes the track selection.
    return controlTracks(e, [](const N_TIMELINE_TRACK &t) { return t.selected != 0; });
}

// Distinct tracks of the selected contents, in selection order.
Ids contentSelectionTracks(const KELD_GUI_TIMELINE_ELEMENT *e)
{
    // The search through the list built so far keeps each track once, at the place of its first
    // selected content. Selected contents on tracks 7, 3, 7 give 7, 3.
    Ids out;
    for (uint32_t i = 0; i < e->selectedCount; i++)
        if (std::find(out.begin(), out.end(), e->selected[i].trackId) == out.end())
            out.push_back(e->selected[i].trackId);
    return out;
}

// Turns a boundary mode into the tracks to look at. Only the default case uses trackId, and it
// does not check that the control has such a track; the other modes ignore it.
Ids boundaryTracks(const KELD_GUI_TIMELINE_ELEMENT *e, uint32_t mode, uint32_t trackId)
{
    switch (mode) {
    case KELD_GUI_TIMELINE_B_ALL: return controlTracks(e, [](const N_TIMELINE_TRACK &) { return true; });
    case KELD_GUI_TIMELINE_B_SELECTED_TRACKS: return selectedTracks(e);
    case KELD_GUI_TIMELINE_B_SELECTED_CONTENTS: return contentSelectionTracks(e);
    default: return Ids{trackId};
    }
}

bool contentOf(const KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, uint32_t contentId, ContentData *out)
{
    // Id 0 means no content and is turned away before the timeline object is asked. Anything but 1
    // from the request counts as not found.
    return contentId && KELD_COM_TL_CONTENT_GET_DATA(e->timelineObject, trackId, contentId, out) == 1;
}

// The ids as a new pointer block (the caller's); null when empty or out of memory.
int32_t toBlock(const Ids &ids, uint32_t **out, uint32_t *count)
{
    *out = nullptr;
    *count = 0;
    // An empty list is a success with a null block, so callers must look at the count before they
    // use the pointer. Only a failed allocation gives 0.
    if (ids.empty()) return 1;
    *out = static_cast<uint32_t *>(MEM_NEW_PTR(uint32_t(ids.size() * sizeof(uint32_t)), MEM_F_ALLOC));
    if (!*out) return 0;
    std::memcpy(*out, ids.data(), ids.size() * sizeof(uint32_t));
    *count = uint32_t(ids.size());
    return 1;
}

// Whether a content not in the skip list lies at t (start <= t < end).
bool occupied(const KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, const CPT &t, const uint32_t *skip,
              uint32_t skipCount)
{
    ContentData *at = nullptr;
    uint16_t n = 0;
    // A null end asks about the single time t instead of a span. A failed request reads as free,
    // the same answer as an empty place.
    if (!KELD_COM_TL_TRACK_CONTENT_GET_DATA(e->timelineObject, trackId, &t, nullptr, &at, &n)) return false;
    bool found = false;
    for (uint16_t i = 0; i < n && !found; i++)
        found = !_KELD_GUI_TIMELINE_CONTENT_GET_BOUNDERY_SKIP(at[i].contentId, skip, skipCount);
    // The loop stops at the first content that is not skipped, but the block is released on both
    // outcomes, so don't return from inside the loop.
    KELD_COM_TL_CONTENT_DISPOSE_DATA(&at);
    return found;
}

// Shifts a time by the whole frames of the offset; a null offset leaves it as it is. Going back
// stops at the timeline's start: frame 10 less 25 frames gives 0, where unsigned arithmetic would
// wrap to a huge time.
CPT moved(const CPT &t, const CPD *offset, uint8_t subtract)
{
    CPT out = t;
    if (!offset) return out;
    const uint32_t frames = CPD_TO_FRAMES(offset);
    if (subtract) {
        const uint32_t at = _KELD_GUI_TIMELINE_FRAMES(t);
        out = _KELD_GUI_TIMELINE_AT_FRAMES(at > frames ? at - frames : 0);
    } else {
        CPT_ADD_FRAMES(&out, frames);
    }
    return out;
}

// The full state before an edit, into a fresh pair of blocks.
bool blocksWithState(KELD_GUI_TIMELINE_ELEMENT *e, KELD_GUI_TIMELINE_UNDO_DATA **before,
                     KELD_GUI_TIMELINE_UNDO_DATA **after)
{
    // The pair must exist before anything is recorded, as both snapshots write into the first
    // block. The second is only allocated here and goes on empty to the owner of the request.
    if (!_KELD_GUI_TIMELINE_UNDO_NEW_PTRS(before, after)) return false;
    _KELD_GUI_TIMELINE_UNDO_GET_DATA(e, *before);
    _KELD_GUI_TIMELINE_RVP_SNAPSHOT(e, *before);
    return true;
}

void afterEdit(KELD_GUI_TIMELINE_ELEMENT *e, bool redraw)
{
    // The buttons are set again after each accepted edit, whether or not a redraw is asked for,
    // since an edit may have changed the selection they depend on.
    _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
    if (redraw) KELD_GUI_TIMELINE_ELEMENT_REDRAW(e);
}

}  // namespace

/* ---- frames ------------------------------------------------------------------------------------ */

uint32_t _KELD_GUI_TIMELINE_FRAMES(const CPT &t)
{
    // Turns a day and a time of day into one count in the current SMPTE format. At 25 frames a
    // second a day has 2160000 frames, so day 1 at 00:00:01:00 is 2160025. A count depends on that
    // format and must not be kept across a change of it.
    const SMPTERec tc = CPT_TC(&t);
    const double perDay = SMPTE_GETIT()[SMPTE_GET_FORMAT()].perDay;
    // Negative days count as day 0. The sum is made in double so that many days cannot wrap, and
    // the return holds it at UINT32_MAX.
    const double frames = double(std::max<int32_t>(t.day, 0)) * perDay + SMPTE_TIME2FRAMES(&tc);
    return frames >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(frames);
}

CPT _KELD_GUI_TIMELINE_AT_FRAMES(uint32_t frames)
{
    // The inverse of _KELD_GUI_TIMELINE_FRAMES: it counts on from the zero time, so the same
    // format must be current in both directions.
    CPT t{};
    CPT_ADD_FRAMES(&t, frames);
    return t;
}

/* ---- the content selection --------------------------------------------------------------------- */

int32_t _KELD_GUI_TIMELINE_CONTENT_SELECT(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t contentId, uint32_t trackId,
                                          uint8_t add)
{
    // Without add, the old selection goes first, so a contentId of 0 with add off simply clears it
    // and returns 1. If the allocation fails after that, the selection stays empty.
    if (!e) return 0;
    if (!add) _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
    // Selecting twice is a success without a second entry. The code that deletes entries relies on
    // this: it removes the first match and stops.
    if (!contentId || _KELD_GUI_TIMELINE_CONTENT_IS_SELECTED(e, contentId)) return 1;
    const KELD_GUI_TIMELINE_SELECTED entry{contentId, trackId};
    // The offset is the end of the used entries, so the new one is appended and selection order is
    // kept. The count goes up only after the insert succeeded.
    if (!MEM_INSERT_DATA(&e->selected, &entry, sizeof entry, e->selectedCount * uint32_t(sizeof entry),
                         MEM_F_ALLOC)) {
        CP_CORE_ERRORC("No memory for the timeline's content selection", -108, nullptr);
        return 0;
    }
    e->selectedCount++;
    return 1;
}

int32_t _KELD_GUI_TIMELINE_CONTENT_DESELECT(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t contentId)
{
    if (!e) return 0;
    for (uint32_t i = 0; i < e->selectedCount; i++) {
        if (e->selected[i].contentId != contentId) continue;
        // Closes the gap by moving the later entries down, which keeps their order; with entry 1
        // of 4 removed, two entries move. Swapping in the last one would change the order that
        // contentSelectionTracks passes on.
        std::memmove(e->selected + i, e->selected + i + 1, (e->selectedCount - i - 1) * sizeof *e->selected);
        // The last entry takes the block with it, so an empty selection holds no memory and the
        // next select allocates again.
        if (--e->selectedCount == 0) MEM_DISPOSE_PTR(&e->selected);
        else MEM_SET_SIZE_PTR(&e->selected, e->selectedCount * uint32_t(sizeof *e->selected));
        return 1;
    }
    return 0;
}

void _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(KELD_GUI_TIMELINE_ELEMENT *e)
{
    if (!e) return;
    // Block and count are reset together; a count left standing would send the loops over the
    // selection into released memory.
    MEM_DISPOSE_PTR(&e->selected);
    e->selectedCount = 0;
}

int32_t _KELD_GUI_TIMELINE_CONTENT_IS_SELECTED(const KELD_GUI_TIMELINE_ELEMENT *e, uint32_t contentId)
{
    if (!e) return 0;
    // A linear search by content id alone; the track is not compared, so a content is selected at
    // most once whatever track it is given with.
    for (uint32_t i = 0; i < e->selectedCount; i++)
        if (e->selected[i].contentId == contentId) return 1;
    return 0;
}

// Collapses the time selection onto the locator, then selects what lies between time zero and the
// range end on every track of the control. Contents already selected stay so.
int32_t _KELD_GUI_TIMELINE_CONTENT_SELECT_ALL(KELD_GUI_TIMELINE_ELEMENT *e)
{
    CPT locator{}, end{};
    if (!e || !e->timelineObject || !_KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_LOCATOR, &locator) ||
        !_KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_RANGE_END, &end))
        return 0;
    _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_SEL_COLLAPSE, locator, 0);
    const CPT zero{};
    int32_t ok = 1;
    // A failing track clears ok but does not stop the loop, so the others are still selected and 0
    // means the selection may be incomplete.
    for (uint32_t track : boundaryTracks(e, KELD_GUI_TIMELINE_B_ALL, 0))
        ok &= _KELD_GUI_TIMELINE_CONTENT_SELECT_BY_RANGE(e, track, &zero, &end, 0);
    KELD_GUI_TIMELINE_ELEMENT_REDRAW(e);
    return ok;
}

// Adds the contents of one track's span to the selection; with grouped set, each one brings in its
// whole group, which can reach other tracks and times outside the span.
int32_t _KELD_GUI_TIMELINE_CONTENT_SELECT_BY_RANGE(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, const CPT *from,
                                                   const CPT *to, uint8_t grouped)
{
    if (!e || !from || !to) return 0;
    ContentData *found = nullptr;
    uint16_t n = 0;
    if (!KELD_COM_TL_TRACK_CONTENT_GET_DATA(e->timelineObject, trackId, from, to, &found, &n)) return 0;
    int32_t ok = 1;
    for (uint16_t i = 0; i < n && ok; i++) {
        ok = _KELD_GUI_TIMELINE_CONTENT_SELECT(e, found[i].contentId, found[i].trackId, 1);
        // Group id 0 means no group. Several members of one group in the span fetch it again each
        // time; the duplicates end in the IS_SELECTED test.
        if (!ok || !grouped || !found[i].groupId) continue;
        ContentData *group = nullptr;
        uint16_t members = 0;
        if (!KELD_COM_TL_CONTENT_GET_GROUPED(e->timelineObject, found[i].groupId, &group, &members)) {
            // A group that cannot be read drops the whole selection, including what was selected
            // before the call, so that no group is left half selected. A failed select, by
            // contrast, keeps the entries made so far.
            _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
            ok = 0;
            break;
        }
        for (uint16_t m = 0; m < members && ok; m++)
            ok = _KELD_GUI_TIMELINE_CONTENT_SELECT(e, group[m].contentId, group[m].trackId, 1);
        KELD_COM_TL_CONTENT_DISPOSE_DATA(&group);
    }
    // Reached after the break as well, so the span's block is released on success and on failure.
    KELD_COM_TL_CONTENT_DISPOSE_DATA(&found);
    return ok;
}

// Finds the earliest start and latest end of the selected contents, on one track or, with trackId
// 0, on all. Contents at 10 to 20 and 50 to 60 give 10 and 60, the gap included.
int32_t _KELD_GUI_TIMELINE_CONTENT_GET_SELECTION_TIME(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, CPT *start,
                                                      CPT *end)
{
    if (!e || !start || !end) return 0;
    bool any = false;
    for (uint32_t i = 0; i < e->selectedCount; i++) {
        const KELD_GUI_TIMELINE_SELECTED &s = e->selected[i];
        ContentData d{};
        // An entry whose content the timeline object no longer gives is passed over. If none is
        // left the result is 0 and start and end keep the caller's values.
        if ((trackId && s.trackId != trackId) || !contentOf(e, s.trackId, s.contentId, &d)) continue;
        if (!any || cmp(d.start, *start) < 0) *start = d.start;
        if (!any || cmp(d.end, *end) > 0) *end = d.end;
        any = true;
    }
    return any ? 1 : 0;
}

/* ---- tracks ------------------------------------------------------------------------------------------ */

KELD_GUI_TIMELINE_TRACK_DATA *_KELD_GUI_TIMELINE_TRACK_DATA_OF(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId)
{
    // A null result covers a missing control and an unknown track alike, so callers test only the
    // pointer.
    if (!e || !e->control) return nullptr;
    for (uint16_t i = 0; i < e->control->trackCount; i++)
        if (e->control->tracks[i].id == trackId)
            return _KELD_GUI_TIMELINE_TRACK_DATA_AT(e->control->tracks[i].userData);
    return nullptr;
}

int32_t _KELD_GUI_TIMELINE_TRACKS_GET_SELECTED(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t **ids, uint32_t *count)
{
    if (!e || !ids || !count) return 0;
    // The block belongs to the caller. No selected track is still a success, with a null block and
    // count 0.
    return toBlock(selectedTracks(e), ids, count);
}

int32_t _KELD_GUI_TIMELINE_TRACKS_GET_WITH_CONTENT_SELECTION(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t **ids,
                                                             uint32_t *count, const CPT *time)
{
    if (!e || !ids || !count) return 0;
    Ids out;
    for (uint32_t i = 0; i < e->selectedCount; i++) {
        const KELD_GUI_TIMELINE_SELECTED &s = e->selected[i];
        if (std::find(out.begin(), out.end(), s.trackId) != out.end()) continue;
        ContentData d{};
        // With a time given, a track passes only through a selected content that holds it, both
        // ends included: 10 to 20 passes at 20. A content that fails does not rule out its track,
        // since a later entry on the same track may pass.
        if (time && (!contentOf(e, s.trackId, s.contentId, &d) || cmp(d.start, *time) > 0 || cmp(*time, d.end) > 0))
            continue;
        out.push_back(s.trackId);
    }
    return toBlock(out, ids, count);
}

// Tells whether a range edit would meet something: at least one selected track has content in the
// time selection. With needRange an empty range fails at once, otherwise a single point will do.
int32_t _KELD_GUI_TIMELINE_VALID_SELECTION_FOR_EDIT(KELD_GUI_TIMELINE_ELEMENT *e, uint8_t needRange)
{
    CPT s{}, t{};
    if (!e || !_KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_SEL_START, &s) ||
        !_KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_SEL_END, &t) || (needRange && cmp(s, t) == 0))
        return 0;
    for (uint32_t track : selectedTracks(e)) {
        ContentData *found = nullptr;
        uint16_t n = 0;
        if (KELD_COM_TL_TRACK_CONTENT_GET_DATA(e->timelineObject, track, &s, &t, &found, &n) && n) {
            // The block is released on this early exit and again below for tracks that failed or
            // had no content; a new exit from the loop needs the same.
            KELD_COM_TL_CONTENT_DISPOSE_DATA(&found);
            return 1;
        }
        KELD_COM_TL_CONTENT_DISPOSE_DATA(&found);
    }
    return 0;
}

uint32_t _KELD_GUI_TIMELINE_TRACKS_GET_BASE_FLAVOR(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, uint32_t *channels)
{
    const KELD_GUI_TIMELINE_TRACK_DATA *d = _KELD_GUI_TIMELINE_TRACK_DATA_OF(e, trackId);
    // A flavour of 0 stands for a track without data; channels is then not written, so the caller
    // has to set it beforehand if it reads it.
    if (!d) return 0;
    if (channels) *channels = d->info.channels;
    return d->info.flavour;
}

int32_t _KELD_GUI_TIMELINE_TRACKS_GET_SELECTED_BY_TRACK_MODIFIER(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t mask,
                                                                 uint32_t **ids, uint32_t *count)
{
    if (!e || !ids || !count) return 0;
    Ids out;
    for (uint32_t track : selectedTracks(e))
        if (const KELD_GUI_TIMELINE_TRACK_DATA *d = _KELD_GUI_TIMELINE_TRACK_DATA_OF(e, track);
            d && (d->displayBits & mask) == mask)
            out.push_back(d->info.componentId);
    return toBlock(out, ids, count);
}

uint32_t _KELD_GUI_TIMELINE_TRACKS_GET_BY_DEST_COMPONENT_NAME(KELD_GUI_TIMELINE_ELEMENT *e, const uint8_t *name)
{
    if (!e || !e->control || !name) return 0;
    for (uint16_t i = 0; i < e->control->trackCount; i++) {
        const KELD_GUI_TIMELINE_TRACK_DATA *d = _KELD_GUI_TIMELINE_TRACK_DATA_AT(e->control->tracks[i].userData);
        // The first track in display order wins when several carry the same name; 0 means none
        // does.
        if (d && STR_COMPARE(d->info.name, name) == 0) return e->control->tracks[i].id;
    }
    return 0;
}

/* ---- boundaries and the magnet ------------------------------------------------------------------------ */

int32_t _KELD_GUI_TIMELINE_CONTENT_GET_BOUNDERY_SKIP(uint32_t contentId, const uint32_t *skip, uint32_t count)
{
    // The null test comes first, so a call without a skip list may pass any count.
    return skip && std::find(skip, skip + count, contentId) != skip + count ? 1 : 0;
}

namespace {

// Most searches end near t, so a small first span keeps the lists short, and doubling keeps far
// ones cheap: a boundary an hour away at 25 frames a second, 90000 frames, takes 12 requests, the
// last 131072 frames wide.
constexpr uint32_t kFirstWindow = 64;   // frames looked at first; doubled while nothing is found

// The last content of a track starting before t (before) or the first
// ending after it (!before), skipped ones passed over; the span looked at
// widens from t until one is found or the track's end is passed. Contents
// of one track do not overlap, so the nearest in the span is the nearest.
bool nearest(const KELD_GUI_TIMELINE_ELEMENT *e, uint32_t track, uint32_t t, uint32_t limit, bool before,
             const uint32_t *skip, uint32_t skipCount, ContentData *out)
{
    // Nothing can start before frame 0 or be looked for past the limit. The test also protects the
    // t - 1 and limit - t below from wrapping. limit is not used when searching backwards.
    if (before ? t == 0 : t >= limit) return false;
    // The width stops at UINT32_MAX instead of wrapping to 0. At that width the span reaches frame
    // 0 or the limit, so the loop is sure to end.
    for (uint32_t w = kFirstWindow;; w = w > UINT32_MAX / 2 ? UINT32_MAX : w * 2) {
        const uint32_t a = before ? (t > w ? t - w : 0) : t;
        // Each span starts again from t, so a wider one contains the last. Backwards from 1000 the
        // spans are 936 to 999, then 872 to 999. Comparing limit - t with w avoids an overflow in
        // t + w.
        const uint32_t b = before ? t - 1 : (limit - t > w ? t + w : limit);
        const CPT from = _KELD_GUI_TIMELINE_AT_FRAMES(a), to = _KELD_GUI_TIMELINE_AT_FRAMES(b);
        ContentData *found = nullptr;
        uint16_t n = 0;
        if (!KELD_COM_TL_TRACK_CONTENT_GET_DATA(e->timelineObject, track, &from, &to, &found, &n)) return false;
        bool have = false;
        for (uint16_t i = 0; i < n; i++) {
            const ContentData &d = found[i];
            if (_KELD_GUI_TIMELINE_CONTENT_GET_BOUNDERY_SKIP(d.contentId, skip, skipCount)) continue;
            const uint32_t start = _KELD_GUI_TIMELINE_FRAMES(d.start), end = _KELD_GUI_TIMELINE_FRAMES(d.end);
            // The request also gives contents that only reach into the span, so each is tested
            // again. One that holds t passes in both directions.
            if (before ? start >= t : end <= t) continue;
            const uint32_t best = _KELD_GUI_TIMELINE_FRAMES(out->start);
            // out counts as the best so far only once have is set; until then its start is just
            // the caller's initial value.
            if (!have || (before ? start > best : start < best)) *out = d;
            have = true;
        }
        KELD_COM_TL_CONTENT_DISPOSE_DATA(&found);
        if (have) return true;
        if (before ? a == 0 : b >= limit) return false;
    }
}

}  // namespace

int32_t _KELD_GUI_TIMELINE_CONTENT_GET_PREVIOUS_BOUNDERY(KELD_GUI_TIMELINE_ELEMENT *e, const CPT *time, uint32_t mode,
                                                         CPT *out, uint32_t trackId, const uint32_t *skip,
                                                         uint32_t skipCount)
{
    // out is cleared before the other arguments are tested, so a caller that ignores the result
    // reads the timeline's start; magnetize depends on this.
    if (!out) return 0;
    *out = CPT{};
    if (!e || !time || !e->timelineObject) return 0;
    const uint32_t t = _KELD_GUI_TIMELINE_FRAMES(*time);
    bool found = false;
    for (uint32_t track : boundaryTracks(e, mode, trackId)) {
        ContentData d{};
        if (!nearest(e, track, t, 0, true, skip, skipCount, &d)) continue;
        // Its end when it ends before the time, else (the time in it or at its end) its start.
        const CPT candidate = cmp(d.end, *time) < 0 ? d.end : d.start;
        // Over several tracks the latest candidate wins, as it is the nearest one before the time.
        // Candidates 40 and 65 for time 70 give 65.
        if (cmp(candidate, *out) >= 0) *out = candidate;
        found = true;
    }
    return found ? 1 : 0;
}

int32_t _KELD_GUI_TIMELINE_CONTENT_GET_NEXT_BOUNDERY(KELD_GUI_TIMELINE_ELEMENT *e, const CPT *time, uint32_t mode,
                                                     CPT *out, uint32_t trackId, const uint32_t *skip,
                                                     uint32_t skipCount)
{
    // out starts as the range end, which is both the search limit and the answer when no boundary
    // is found. The result is then 0, yet out is usable, and magnetize does use it.
    if (!out || !e || !_KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_RANGE_END, out)) return 0;
    if (!time || !e->timelineObject) return 0;
    const uint32_t t = _KELD_GUI_TIMELINE_FRAMES(*time), limit = _KELD_GUI_TIMELINE_FRAMES(*out);
    bool found = false;
    for (uint32_t track : boundaryTracks(e, mode, trackId)) {
        ContentData d{};
        if (!nearest(e, track, t, limit, false, skip, skipCount, &d)) continue;
        // Before the content its start is the next boundary; at its start or inside it, its end.
        // For a content from 10 to 20, time 5 gives 10, and both 10 and 15 give 20. A boundary
        // past the range end never replaces out.
        if (cmp(*time, d.start) < 0) {
            if (cmp(*out, d.start) >= 0) *out = d.start;
        } else if (cmp(d.end, *out) < 0) {
            *out = d.end;
        }
        found = true;
    }
    return found ? 1 : 0;
}

namespace {

// The magnet on each track of the selected contents: from the moved start
// back to the previous boundary, or from the moved end on to the next.
int32_t magnetize(KELD_GUI_TIMELINE_ELEMENT *e, const CPD *offset, uint8_t subtract, uint32_t *distance,
                  const uint32_t *skip, uint32_t skipCount, uint8_t oneFrame, bool toNext)
{
    if (!distance) return 0;
    *distance = std::numeric_limits<uint32_t>::max();
    if (!e || !e->timelineObject) return 0;
    const Ids tracks = contentSelectionTracks(e);
    for (uint32_t track : tracks) {
        CPT s{}, t{};
        if (!_KELD_GUI_TIMELINE_CONTENT_GET_SELECTION_TIME(e, track, &s, &t)) continue;
        const CPT at = moved(toNext ? t : s, offset, subtract);
        CPT probe = at;
        // Looks at the frame before the moved start, so a neighbour that ends exactly there counts
        // as touching. With one from 50 to 100 and a start moved to 100, frame 99 is occupied and
        // the distance is 0. Without it, frame 100 is free and the boundary found is the
        // neighbour's start, 50 frames off.
        if (oneFrame) CPT_SUB_FRAMES(&probe, 1);
        // One blocked track settles it for the whole selection, as its contents move together:
        // distance 0 and result 0, whatever the tracks before gave. The skip list is what keeps
        // the moving contents from blocking themselves.
        if (occupied(e, track, probe, skip, skipCount)) {
            *distance = 0;
            return 0;
        }
        CPT boundary{};
        const uint32_t mode = KELD_GUI_TIMELINE_B_TRACK;
        // The results are not tested because boundary is meaningful either way: without a
        // neighbour it is the timeline's start or the range end, and the distance runs to there.
        if (toNext) _KELD_GUI_TIMELINE_CONTENT_GET_NEXT_BOUNDERY(e, &at, mode, &boundary, track, skip, skipCount);
        else _KELD_GUI_TIMELINE_CONTENT_GET_PREVIOUS_BOUNDERY(e, &at, mode, &boundary, track, skip, skipCount);
        const uint32_t a = _KELD_GUI_TIMELINE_FRAMES(at), b = _KELD_GUI_TIMELINE_FRAMES(boundary);
        // The smallest distance over the tracks is kept, so a shift by it carries no track past
        // its boundary. With 30 on one track and 12 on another it is 12. A moved end beyond the
        // range end gives 0, not a wrapped difference.
        const uint32_t d = toNext ? (b > a ? b - a : 0) : (a > b ? a - b : 0);
        *distance = std::min(*distance, d);
    }
    return tracks.empty() ? 0 : 1;
}

}  // namespace

int32_t _KELD_GUI_TIMELINE_CONTENT_MAGNETIZE_TO_PREVIOUS(KELD_GUI_TIMELINE_ELEMENT *e, const CPD *offset,
                                                         uint8_t subtract, uint32_t *distance, const uint32_t *skip,
                                                         uint32_t skipCount, uint8_t oneFrame)
{
    return magnetize(e, offset, subtract, distance, skip, skipCount, oneFrame, false);
}

int32_t _KELD_GUI_TIMELINE_CONTENT_MAGNETIZE_TO_NEXT(KELD_GUI_TIMELINE_ELEMENT *e, const CPD *offset,
                                                     uint8_t subtract, uint32_t *distance, const uint32_t *skip,
                                                     uint32_t skipCount)
{
    return magnetize(e, offset, subtract, distance, skip, skipCount, 0, true);
}

/* ---- markers ------------------------------------------------------------------------------------------- */

int32_t _KELD_GUI_TIMELINE_MARKER_FIND_BSEARCH_HOOK(const void *key, const void *element)
{
    // The key is the first argument and the marker the second; swapped, the sign would turn and
    // the search would go the wrong way through the ascending markers.
    return CPT_COMPARE(static_cast<const CPT *>(key), static_cast<const CPT *>(element), nullptr);
}

int32_t _KELD_GUI_TIMELINE_MARKER_FIND(KELD_GUI_TIMELINE_ELEMENT *e, const CPT *time, int32_t *index)
{
    int32_t at = 0;
    // On a miss the index is where the time belongs, which is what MARKER_ADD inserts at. BSEARCH
    // is given the block but no count, one more reason to keep the block's size in step with
    // markerCount.
    const int32_t found = e && time && e->markerCount
                              ? BSEARCH(time, &at, e->markers, sizeof(CPT), _KELD_GUI_TIMELINE_MARKER_FIND_BSEARCH_HOOK)
                              : 0;
    if (index) *index = at;
    return found;
}

int32_t _KELD_GUI_TIMELINE_MARKER_ADD(KELD_GUI_TIMELINE_ELEMENT *e, const CPT *time)
{
    int32_t at = 0;
    if (!e || !time) return 0;
    // A time that already has a marker is a success and adds nothing, so the times stay distinct.
    // Inserting at the index found keeps them ascending, as the search needs.
    if (_KELD_GUI_TIMELINE_MARKER_FIND(e, time, &at)) return 1;
    if (!MEM_INSERT_DATA(&e->markers, time, sizeof(CPT), uint32_t(at) * uint32_t(sizeof(CPT)), MEM_F_ALLOC)) {
        CP_CORE_ERRORC("No memory for a timeline marker", -108, nullptr);
        return 0;
    }
    e->markerCount++;
    return 1;
}

int32_t _KELD_GUI_TIMELINE_MARKER_DELETE(KELD_GUI_TIMELINE_ELEMENT *e, const CPT *time)
{
    int32_t at = 0;
    if (!_KELD_GUI_TIMELINE_MARKER_FIND(e, time, &at)) return 0;
    std::memmove(e->markers + at, e->markers + at + 1, (e->markerCount - uint32_t(at) - 1) * sizeof(CPT));
    // The block is cut to the remaining markers, or released with the last one, so its size keeps
    // matching the count.
    if (--e->markerCount == 0) MEM_DISPOSE_PTR(&e->markers);
    else MEM_SET_SIZE_PTR(&e->markers, e->markerCount * uint32_t(sizeof(CPT)));
    return 1;
}

int32_t _KELD_GUI_TIMELINE_MARKER_FIND_PREVIOUS(KELD_GUI_TIMELINE_ELEMENT *e, const CPT *time, CPT *out)
{
    int32_t at = 0;
    if (!e || !out) return 0;
    // The index is that of the time itself or of the first marker after it, so the one below it is
    // earlier in both cases. With markers at 10, 20 and 30, time 20 gives 10 and time 25 gives 20.
    _KELD_GUI_TIMELINE_MARKER_FIND(e, time, &at);
    if (at == 0) return 0;
    *out = e->markers[at - 1];
    return 1;
}

int32_t _KELD_GUI_TIMELINE_MARKER_FIND_NEXT(KELD_GUI_TIMELINE_ELEMENT *e, const CPT *time, CPT *out)
{
    int32_t at = 0;
    if (!e || !out) return 0;
    // An exact hit is stepped over so that repeated calls move on; a miss already points at the
    // next marker. With 10, 20 and 30, both 20 and 25 give 30. A null time gives the first marker.
    if (_KELD_GUI_TIMELINE_MARKER_FIND(e, time, &at)) at++;
    if (uint32_t(at) >= e->markerCount) return 0;
    *out = e->markers[at];
    return 1;
}

void _KELD_GUI_TIMELINE_MARKERS_DISPOSE(KELD_GUI_TIMELINE_ELEMENT *e)
{
    // The element must not be null here. Afterwards a search finds nothing and MARKER_ADD starts a
    // new block.
    MEM_DISPOSE_PTR(&e->markers);
    e->markerCount = 0;
}

/* ---- edit commands -------------------------------------------------------------------------------------- */

int32_t _KELD_GUI_TIMELINE_CONTENT_SELECTION_MOVE(KELD_GUI_TIMELINE_ELEMENT *e, const CPD *offset, uint8_t backwards)
{
    if (!e || !offset || !e->selectedCount || !e->timelineObject) return 0;
    Ids ids;
    for (uint32_t i = 0; i < e->selectedCount; i++) ids.push_back(e->selected[i].contentId);
    KELD_GUI_TIMELINE_UNDO_DATA *before = nullptr, *after = nullptr;
    // A move records only what RVP_SNAPSHOT takes, not the full state that blocksWithState saves
    // for the other edits, since the contents and the selection remain.
    if (!_KELD_GUI_TIMELINE_UNDO_NEW_PTRS(&before, &after)) return 0;
    _KELD_GUI_TIMELINE_RVP_SNAPSHOT(e, before);
    const bool levels = _KELD_GUI_TIMELINE_RVP_MOVE(e, *offset, backwards, ids.data(), uint32_t(ids.size())) == 1;
    _KELD_GUI_TIMELINE_CUSTOM_JOB_LOCK(e);
    // If the level curves could not follow, the move is not requested. SENT still runs with 0: no
    // path in these commands leaves between the custom-job lock and SENT, and a new one must not
    // either.
    const int32_t sent = levels && KELD_COM_TL_CONTENT_MOVE(e->timelineObject, offset, backwards, ids.data(),
                                                            uint16_t(ids.size()), 0,
                                                            _KELD_GUI_TIMELINE_OWNER(e, before, after));
    if (!_KELD_GUI_TIMELINE_SENT(e, sent, before, after, 0)) return 0;
    afterEdit(e, true);
    return 1;
}

int32_t _KELD_GUI_TIMELINE_TRACKS_EDIT(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t kind, uint8_t ripple)
{
    CPT s{}, t{};
    // The range test relies on cut and split being the lowest and highest of the edit kinds.
    if (!e || kind < KELD_GUI_TIMELINE_CUT || kind > KELD_GUI_TIMELINE_SPLIT || !e->timelineObject ||
        !_KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_SEL_START, &s) ||
        !_KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_SEL_END, &t))
        return 0;
    const Ids tracks = selectedTracks(e);
    if (tracks.empty()) return 0;
    // A split goes out with two null blocks, so no state is recorded for it. Copy does take the
    // recorded path, like cut and delete.
    const bool undoable = kind != KELD_GUI_TIMELINE_SPLIT;
    // Ripple is passed on only for the kinds that take time out of the tracks. The same value goes
    // to the level curves and to the request, so that both shift alike.
    const uint8_t sentRipple = kind == KELD_GUI_TIMELINE_CUT || kind == KELD_GUI_TIMELINE_DELETE ? ripple : 0;
    KELD_GUI_TIMELINE_UNDO_DATA *before = nullptr, *after = nullptr;
    if (undoable) {
        if (!blocksWithState(e, &before, &after)) return 0;
        _KELD_GUI_TIMELINE_RVP_TRACK_EDIT(e, kind, sentRipple, tracks.data(), uint32_t(tracks.size()), s, t);
    }
    _KELD_GUI_TIMELINE_CUSTOM_JOB_LOCK(e);
    const uint8_t clipboard = kind == KELD_GUI_TIMELINE_CUT || kind == KELD_GUI_TIMELINE_COPY;
    const int32_t sent = KELD_COM_TL_TRACK_EDIT(e->timelineObject, kind, tracks.data(), uint16_t(tracks.size()), &s, &t,
                                                sentRipple, clipboard, _KELD_GUI_TIMELINE_OWNER(e, before, after));
    if (sent) {
        // Only an accepted request moves the position to the range's start and clears the content
        // selection; a refused one leaves both for another try. It happens before SENT closes the
        // bookkeeping.
        _KELD_GUI_TIMELINE_POINT_AT(e, s, 0);
        _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
    }
    if (!_KELD_GUI_TIMELINE_SENT(e, sent, before, after, 1)) return 0;
    afterEdit(e, true);
    return 1;
}

int32_t _KELD_GUI_TIMELINE_CONTENT_EDIT(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t kind, uint8_t ripple)
{
    CPT s{}, t{};
    // Track 0 asks for the span of the whole selection, so this also turns away an empty selection
    // or one whose contents are all gone.
    if (!e || kind < KELD_GUI_TIMELINE_CUT || kind > KELD_GUI_TIMELINE_SPLIT || !e->timelineObject ||
        !_KELD_GUI_TIMELINE_CONTENT_GET_SELECTION_TIME(e, 0, &s, &t))
        return 0;
    KELD_GUI_TIMELINE_UNDO_DATA *before = nullptr, *after = nullptr;
    int32_t sent = 0;
    if (kind == KELD_GUI_TIMELINE_SPLIT) {
        CPT locator{};
        uint32_t *tracks = nullptr, count = 0;
        // A split cuts at the locator, on the tracks where a selected content holds it. The list
        // can succeed with count 0 when the locator is outside the selection, hence the extra
        // test.
        if (!_KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_LOCATOR, &locator) ||
            !_KELD_GUI_TIMELINE_TRACKS_GET_WITH_CONTENT_SELECTION(e, &tracks, &count, &locator) || !count) {
            MEM_DISPOSE_PTR(&tracks);
            return 0;
        }
        _KELD_GUI_TIMELINE_CUSTOM_JOB_LOCK(e);
        sent = KELD_COM_TL_TRACK_EDIT(e->timelineObject, kind, tracks, uint16_t(count), &locator, &locator, 0, 0,
                                      _KELD_GUI_TIMELINE_OWNER(e, nullptr, nullptr));
        MEM_DISPOSE_PTR(&tracks);
    } else {
        Ids ids;
        for (uint32_t i = 0; i < e->selectedCount; i++) ids.push_back(e->selected[i].contentId);
        CPD length{};
        CPT_COMPARE(&t, &s, &length);
        // The span from first start to last end is brought to whole frames before it is sent as
        // the length: contents at 10 to 20 and 50 to 60 give 50.
        CPD_MAKE_FROM_FRAMES(&length, CPD_TO_FRAMES(&length));
        const uint8_t sentRipple = kind == KELD_GUI_TIMELINE_COPY ? 0 : ripple;
        if (!blocksWithState(e, &before, &after)) return 0;
        _KELD_GUI_TIMELINE_RVP_CONTENT_EDIT(e, kind, sentRipple, ids.data(), uint32_t(ids.size()));
        _KELD_GUI_TIMELINE_CUSTOM_JOB_LOCK(e);
        sent = KELD_COM_TL_CONTENT_EDIT(e->timelineObject, kind, ids.data(), uint16_t(ids.size()), sentRipple,
                                        kind == KELD_GUI_TIMELINE_CUT || kind == KELD_GUI_TIMELINE_COPY, &length,
                                        _KELD_GUI_TIMELINE_OWNER(e, before, after));
    }
    if (!_KELD_GUI_TIMELINE_SENT(e, sent, before, after, 1)) return 0;
    // Unlike the track edit, no redraw is asked for here, and the content selection is not
    // cleared.
    afterEdit(e, false);
    return 1;
}

int32_t _KELD_GUI_TIMELINE_CLIPBOARD_ADD(KELD_GUI_TIMELINE_ELEMENT *e)
{
    CPT at{};
    if (!e || !e->timelineObject || !_KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_LOCATOR, &at)) return 0;
    uint32_t size = 0, flavour = KELD_COM_TL_CLIP_FLAVOUR;
    void *data = CP_CLIP_GET(&size, flavour);
    // The plain flavour is tried first, the extended one only when it is absent. flavour keeps the
    // one that was found, since the level curves are pasted only from extended data.
    if (!data) data = CP_CLIP_GET(&size, flavour = KELD_COM_TL_CLIP_FLAVOUR_EXT);
    if (!data) return 0;
    KELD_GUI_TIMELINE_UNDO_DATA *before = nullptr, *after = nullptr;
    if (!blocksWithState(e, &before, &after)) {
        MEM_DISPOSE_PTR(&data);
        return 0;
    }
    CPD pasted{};
    // The duration has to be read while data is still held; it is released right after the
    // request. An unknown duration does not stop the paste.
    const bool known = KELD_COM_TL_CLIPBOARD_GET_DURATION(e->timelineObject, data, size, &pasted) == 1;
    if (flavour == KELD_COM_TL_CLIP_FLAVOUR_EXT) _KELD_GUI_TIMELINE_RVP_PASTE(e, data, size, at);
    _KELD_GUI_TIMELINE_CUSTOM_JOB_LOCK(e);
    CPD position{};
    // The request takes its position as a duration from time zero. It is made here because at is
    // moved on after sending.
    CPD_MAKE_FROM_FRAMES(&position, _KELD_GUI_TIMELINE_FRAMES(at));
    const int32_t sent = KELD_COM_TL_CLIPBOARD_ADD(e->timelineObject, data, size, nullptr, 0, &position, 0,
                                                   _KELD_GUI_TIMELINE_OWNER(e, before, after));
    MEM_DISPOSE_PTR(&data);
    if (sent) {
        _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
        // The locator goes to the end of what was pasted, so a second paste follows the first: 50
        // frames pasted at 100 leave it at 150. With an unknown duration it stays at the paste's
        // start.
        if (known) CPT_ADD_FRAMES(&at, CPD_TO_FRAMES(&pasted));
        _KELD_GUI_TIMELINE_POINT_AT(e, at, 1);
        _KELD_GUI_TIMELINE_SHOW_LOCATOR(e);
        e->keyDirection = 0;
    }
    if (!_KELD_GUI_TIMELINE_SENT(e, sent, before, after, 1)) {
        // Selection and locator may have changed above even though SENT gave 0, so the element is
        // drawn again on this path too. The new locator is broadcast only after success.
        KELD_GUI_TIMELINE_ELEMENT_REDRAW(e);
        return 0;
    }
    _KELD_GUI_TIMELINE_BROADCAST_LOCATOR(e, 0);
    afterEdit(e, true);
    return 1;
}
