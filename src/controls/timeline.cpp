/*
 * timeline.cpp -- N_TIMELINE: record, tracks, properties and the owner
 * protocol of the timeline control.
 *
 * The record owns its track and context-item arrays (malloc'd, grown one
 * entry at a time so a failed growth leaves the old array intact). The
 * standard pane's hook (timelinepane.cpp) sets up the track area's row view
 * inside the record; the pane container is killed before the record is
 * freed, so the row view never outlives it.
 *
 * Properties are one table of descriptors (kProps) by their N_TIMELINE_P_
 * code; a setter applies the change and its effects on the pane's fields,
 * slider, buttons and drawing, and refuses by answering 0.
 */
#include "controls/timeline.h"

#include "controls/timelinepane.h"
#include "controls/timelineview.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/message.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "gui/drag.h"
#include "gui/element.h"
#include "gui/pane.h"
#include "gui/wind.h"

namespace {

uintptr_t ptr(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// Passes null for the difference, since callers need no more than the sign: negative when a is
// earlier, 0 when equal, positive when later.
int32_t cmp(const CPT &a, const CPT &b) { return CPT_COMPARE(&a, &b, nullptr); }

// Both ends of the range count as inside, so a time equal to rangeEnd is kept as it is.
CPT clampToRange(const N_TIMELINE *tl, CPT t)
{
    if (cmp(t, tl->rangeStart) < 0) return tl->rangeStart;
    if (cmp(t, tl->rangeEnd) > 0) return tl->rangeEnd;
    return t;
}

// Cuts a length-prefixed name to 63 characters, the last three "...".
void copyName(uint8_t *dst, const uint8_t *src)
{
    // A null source is treated as an empty name. The length byte is followed by the text without a
    // terminating zero, so dst must hold 64 bytes.
    const uint8_t n = src ? src[0] : 0;
    if (n <= N_TIMELINE_NAME_MAX) {
        dst[0] = n;
        if (n) std::memcpy(dst + 1, src + 1, n);
        return;
    }
    // A 70-character name keeps its first 60 characters and gets three dots, which makes the
    // stored length 63.
    dst[0] = N_TIMELINE_NAME_MAX;
    std::memcpy(dst + 1, src + 1, N_TIMELINE_NAME_MAX - 3);
    std::memcpy(dst + 1 + N_TIMELINE_NAME_MAX - 3, "...", 3);
}

// Returns the index of the first track with this id, or -1. Ids may repeat, so the per-track calls
// that look a track up here act on the first match. An index is good only until the array is next
// reordered, or shortened in front of it.
int32_t findTrack(const N_TIMELINE *tl, uint32_t id)
{
    for (int32_t i = 0; i < tl->trackCount; i++)
        if (tl->tracks[i].id == id) return i;
    return -1;
}

bool stdViewSelected(const N_TIMELINE *tl)
{
    return tl->pane && CP_PANE_GET_SELECTED(tl->pane) == N_TIMELINE_STD_VIEW;
}

// Both windows are tested because the row view lies inside the record, so its address alone does
// not tell whether it has been set up.
bool rowViewReady(const N_TIMELINE *tl) { return tl->paneWindow && tl->rv.window; }

// Does nothing while another view is selected or the row view is not set up, so callers may use it
// at any stage of the control's life.
void redrawAll(N_TIMELINE *tl)
{
    if (stdViewSelected(tl) && rowViewReady(tl)) N_RV_REDRAW(&tl->rv);
}

// Hands shownTracks to the row view without drawing. It must follow a change of shownTracks and
// precede the redraw, or the rows drawn would not match the shown tracks.
void syncRowCount(N_TIMELINE *tl)
{
    if (rowViewReady(tl)) N_RV_SETMAX_NO_DRAW(&tl->rv, tl->shownTracks);
}

// Asks the SMPTE conversion for 1:00:00:00 instead of using a constant, so the result follows the
// frame rate which that conversion uses.
uint32_t framesOfOneHour()
{
    const SMPTERec hour{1, 0, 0, 0};
    return SMPTE_TIME2FRAMES(&hour);
}

// Zoom level: clamp, derive the visible frames, tell the owner.
void setZoom(N_TIMELINE *tl, int16_t level, bool redraw)
{
    level = std::clamp(level, tl->zoomMin, tl->zoomMax);
    // The locator's place is measured against the old window, so this has to happen before
    // visibleFrames is replaced below. Both edges of the window count as shown.
    CPT end = tl->visibleStart;
    CPT_ADD_FRAMES(&end, tl->visibleFrames);
    const bool locatorShown = cmp(tl->locator, tl->visibleStart) >= 0 && cmp(tl->locator, end) <= 0;
    // The old width becomes a divisor further down, so an empty window is counted as one frame.
    const uint32_t oldV = tl->visibleFrames ? tl->visibleFrames : 1;
    uint32_t toLocator = 0;
    if (locatorShown) {
        CPD d;
        CPT_COMPARE(&tl->locator, &tl->visibleStart, &d);
        toLocator = CPD_TO_FRAMES(&d);
    }
    tl->zoom = level;
    // The shift is done in 64 bits and capped, so that doubling a large base gives the greatest
    // 32-bit value instead of wrapping to a small one.
    const uint64_t base = tl->baseVisibleFrames;
    const uint64_t v = level < 0 ? base >> -level : base << level;
    tl->visibleFrames = uint32_t(std::min<uint64_t>(v, 0xFFFFFFFFu));
    _N_TIMELINE_PANE_ZOOM_STATE(tl);
    // The owner gets the address of a copy, so writing through it does not change the stored
    // level.
    int16_t sent = level;
    N_TIMELINE_SEND(tl, N_TIMELINE_M_ZOOM, 0, ptr(&sent));
    if (redraw && (tl->flags & N_TIMELINE_ZOOM_AT_LOCATOR) && locatorShown) {
        // Keep the locator where it was on screen, never before the zero time.
        const uint64_t back = uint64_t(double(toLocator) / oldV * tl->visibleFrames);
        const CPT zero{};
        CPD d;
        CPT s = zero;
        // The subtraction is done only when the locator lies at least back frames after time zero.
        // Otherwise the view starts at zero and the locator moves on screen.
        if (CPT_COMPARE(&tl->locator, &zero, &d) > 0 && CPD_TO_CPUInt64(&d) >= back) {
            s = tl->locator;
            CPT_SUB_FRAMES(&s, uint32_t(back));
        }
        tl->visibleStart = s;
    }
    _N_TIMELINE_PANE_SCROLLERS(tl);
}

// Changes the height in use but not defaultTrackHeight, from which setHeightLevel derives its
// heights. After creation with 40 and a property value of 50, level 1 therefore gives 20, not 25.
// The record and the row view take the new height before the layout call, which then works with
// it.
int32_t setTrackHeightProp(N_TIMELINE *tl, uint16_t h)
{
    tl->trackHeight = h;
    tl->rv.rowHeight = h;
    CP_RECT r{};
    if (tl->pane && CP_PANE_GET_POS(tl->pane, &r)) CP_PANE_SET_RECT(tl->pane, &r);
    _N_TIMELINE_PANE_LAYOUT(tl);
    return 1;
}

// Positive levels make tracks lower and negative ones make them higher: from a default of 40,
// level 1 gives 20 and level -1 gives 80. The owner can overrule this by answering 2.
void setHeightLevel(N_TIMELINE *tl, int16_t level)
{
    level = std::clamp(level, tl->heightMin, tl->heightMax);
    tl->height = level;
    _N_TIMELINE_PANE_HEIGHT_STATE(tl);
    int16_t sent = level;
    // Preloaded with the current height, so an owner that answers 2 without writing a height keeps
    // the present one.
    uint16_t h = tl->trackHeight;
    if (N_TIMELINE_SEND(tl, N_TIMELINE_M_HEIGHT, 0, ptr(&sent), ptr(&h)) != 2) {
        const uint32_t d = tl->defaultTrackHeight;
        h = uint16_t(level > 0 ? d >> level : level < 0 ? std::min<uint32_t>(d << -level, 0xFFFF) : d);
    }
    setTrackHeightProp(tl, h);
}

}  // namespace

// The default visible start: before the locator with the selection tool,
// else the owner's or the clock's.
void _N_TIMELINE_DEFAULT_START(N_TIMELINE *tl)
{
    CPT t{};
    if (tl->flags & N_TIMELINE_SELECT_TOOL) {
        t = tl->locator;
        if (tl->flags & N_TIMELINE_LOCATOR_INSET) CPT_SUB_FRAMES(&t, tl->visibleFrames / 10);
    } else if (N_TIMELINE_SEND(tl, N_TIMELINE_M_DEFAULT_START, 0, ptr(&t)) != 2) {
        CPT_GET(&t);
    }
    // Set through the property, so that the time is clamped to the range and the pane's fields and
    // slider follow.
    N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_VISIBLE_START, &t, 0);
}

namespace {

// Works on a partly built record too: calloc left the array pointers null, and free accepts null.
// The panes must already be killed, because their hooks were given this record.
void freeRecord(N_TIMELINE *tl)
{
    std::free(tl->tracks);
    std::free(tl->context);
    std::free(tl->gestureTracks);
    std::free(tl);
}

}  // namespace

uint32_t N_TIMELINE_SEND(N_TIMELINE *tl, uint32_t code, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                         uintptr_t a5, uintptr_t a6)
{
    // Without a record or procedure the answer is 1, the default, so callers can test for the
    // special answers without checking for an owner first.
    if (!tl || !tl->proc) return 1;
    return tl->proc(tl, code, a1, a2, a3, a4, a5, a6, tl->ownerData);
}

/* ---- life ------------------------------------------------------------------------- */

N_TIMELINE *N_TIMELINE_NEW(CPWIND *window, int16_t hostIndex, uint16_t trackHeight, uint32_t flags,
                           N_TIMELINE_PROC proc, uint32_t ownerData)
{
    if (!window) return nullptr;
    // Zero-filled, so fields not set below, such as the selection, the locator and the array
    // pointers, start at zero or null.
    auto *tl = static_cast<N_TIMELINE *>(std::calloc(1, sizeof(N_TIMELINE)));
    if (!tl) {
        CP_CORE_ERRORC("[TL] no memory for the timeline", hostIndex, "N_TIMELINE_NEW");
        return nullptr;
    }
    // Flags that depend on each other are settled before they are stored: height controls need
    // zoom controls, and a day scale needs dates.
    if ((flags & N_TIMELINE_HEIGHT_CONTROLS) && !(flags & N_TIMELINE_ZOOM_CONTROLS))
        flags &= ~uint32_t(N_TIMELINE_HEIGHT_CONTROLS);
    if ((flags & N_TIMELINE_DAY_SCALE) && (flags & N_TIMELINE_NO_DATES)) flags &= ~uint32_t(N_TIMELINE_DAY_SCALE);
    tl->flags = flags;
    tl->proc = proc;
    tl->ownerData = ownerData;
    tl->info = 2;
    tl->frameDepth = 2;
    // When several tool flags are given, selection wins over trimming and trimming over dragging.
    tl->toolMode = (flags & N_TIMELINE_SELECT_TOOL) ? N_TIMELINE_TOOL_SELECT
                   : (flags & N_TIMELINE_TRIM_TOOL) ? N_TIMELINE_TOOL_TRIM
                   : (flags & N_TIMELINE_DRAG_TOOL) ? N_TIMELINE_TOOL_DRAG
                                                    : N_TIMELINE_TOOL_NONE;
    tl->stepDivisor = 1;
    tl->defaultTrackHeight = tl->trackHeight = trackHeight;
    tl->nameWidth = 120;
    tl->baseVisibleFrames = tl->visibleFrames = framesOfOneHour();
    tl->zoomMin = -4;
    tl->zoomMax = 4;
    tl->heightMin = -1;
    tl->heightMax = 1;
    tl->shuttleDeadline = 15;
    tl->autoScrollDeadline = 10;
    // The range has to be set before the first time property, because the setters clamp to it.
    // Left at zero, it would force every time to zero.
    tl->rangeStart.day = 1;
    tl->rangeEnd.day = CPT_DAY_OPEN_END;

    tl->pane = CP_PANE_NEW(window, hostIndex, nullptr, N_TIMELINE_PANE_OPTIONS);
    // The hooks receive the record as their user data, so its fields must be filled in before a
    // pane is selected.
    if (!tl->pane || !CP_PANE_ADD(tl->pane, nullptr, N_TIMELINE_STD_VIEW, N_TIMELINE_STD_DITL, 0, _N_TIMELINE_STD_VIEW_HOOK, tl) ||
        !CP_PANE_ADD(tl->pane, nullptr, N_TIMELINE_LIST_VIEW, N_TIMELINE_LIST_DITL, 0, _N_TIMELINE_LIST_VIEW_HOOK, tl)) {
        CP_CORE_ERRORC("[TL] the timeline's panes cannot be made", hostIndex, "N_TIMELINE_NEW");
        if (tl->pane) CP_PANE_KILL(tl->pane);
        freeRecord(tl);
        return nullptr;
    }
    // The times are settled before the standard view is selected, so the pane finds a valid
    // visible start when it is built.
    _N_TIMELINE_DEFAULT_START(tl);
    if (flags & N_TIMELINE_SELECT_TOOL) {
        const CPT start = tl->visibleStart;   // the standard pane's fields follow
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_SEL_COLLAPSE, &start, 0);
    }
    // A successful select is not enough: paneWindow shows whether the view's window was really set
    // up. This selects directly rather than through the view property, so the owner gets no
    // view-changed message for it.
    if (!CP_PANE_SELECT(tl->pane, int32_t(N_TIMELINE_STD_VIEW), 0) || !tl->paneWindow) {
        CP_CORE_ERRORC("[TL] the standard view cannot be made", hostIndex, "N_TIMELINE_NEW");
        CP_PANE_KILL(tl->pane);
        freeRecord(tl);
        return nullptr;
    }
    const int16_t zero = 0;
    // Runs the whole zoom path once, which brings the visible frames, zoom state and scrollers
    // into line, tells the owner the level and draws.
    N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_ZOOM, &zero, 1);
    _N_TIMELINE_PANE_HEIGHT_STATE(tl);
    N_TIMELINE_SEND(tl, N_TIMELINE_M_CREATED);
    // Set last, so anything that runs during creation, the owner's N_TIMELINE_M_CREATED handler
    // included, still finds alive at 0.
    tl->alive = 1;
    return tl;
}

// The order matters. Tracks go first, so the owner receives its user data back for each of them
// before N_TIMELINE_M_KILLED, and during both messages the panes still exist. The record is freed
// last, since the pane hooks hold its address.
void N_TIMELINE_KILL(N_TIMELINE *tl)
{
    if (!tl) return;
    N_TIMELINE_TRACK_REMOVE_ALL(tl, 0);
    N_TIMELINE_SEND(tl, N_TIMELINE_M_KILLED);
    _N_TIMELINE_LOCATOR_FREE(tl);
    if (tl->custom) CP_PANE_KILL(tl->custom);
    // Cleared before the main container is killed, so code reached from that kill does not find a
    // pointer to a dead container.
    tl->custom = nullptr;
    if (tl->pane) CP_PANE_KILL(tl->pane);
    freeRecord(tl);
}

// Track id 0 means the whole area, and with the selection tool a single track is widened to a full
// redraw as well. An unknown or hidden track answers 0, but while another view is selected the
// answer is 1 without looking the track up.
int32_t N_TIMELINE_REDRAW(N_TIMELINE *tl, uint32_t trackID)
{
    if (!tl) return 0;
    if (!stdViewSelected(tl)) return 1;
    if (trackID == 0 || (tl->flags & N_TIMELINE_SELECT_TOOL)) {
        redrawAll(tl);
        return 1;
    }
    const int32_t k = findTrack(tl, trackID);
    if (k < 0) return 0;
    const uint16_t row = N_TIMELINE_TRACK_TO_ROW(tl, uint16_t(k));
    if (row == N_TIMELINE_NO_ROW) return 0;
    if (rowViewReady(tl)) N_RV_REDRAW_ONE(&tl->rv, row);
    return 1;
}

/* ---- properties ------------------------------------------------------------------- */

namespace {

// One property: its value's size, how it is read and how it is set (a
// missing direction refuses). The setters apply every side effect on
// fields, slider, buttons and drawing; the caller redraws when asked.
struct PropDesc {
    int32_t (*get)(N_TIMELINE *tl, void *out);
    int32_t (*set)(N_TIMELINE *tl, const void *in, bool redraw);
};

// Copies bytes rather than casting the pointer, so the caller's value needs no particular
// alignment.
template <class T> T in(const void *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T> int32_t out(void *p, const T &v)
{
    std::memcpy(p, &v, sizeof v);
    return 1;
}
// A field of the record read as it stands.
template <auto M> int32_t getField(N_TIMELINE *tl, void *o) { return out(o, tl->*M); }

bool selectionTool(const N_TIMELINE *tl) { return tl->flags & N_TIMELINE_SELECT_TOOL; }

// After a change of the visible start: fields, slider and buttons.
void visibleStartChanged(N_TIMELINE *tl)
{
    if (!selectionTool(tl)) _N_TIMELINE_PANE_START_FIELDS(tl);
    _N_TIMELINE_PANE_SCROLLERS(tl);
}

// After a change of the selection: its fields and its drawing.
void selectionChanged(N_TIMELINE *tl, const CPT &oldStart, const CPT &oldEnd)
{
    if (!selectionTool(tl)) return;
    _N_TIMELINE_PANE_SELECTION_FIELDS(tl);
    _N_TIMELINE_RESELECT(tl, oldStart, oldEnd);
}

// Out-of-range values are clamped, not refused: 5 is stored as 2.
int32_t setDepth(N_TIMELINE *tl, const void *p, bool)
{
    tl->frameDepth = std::clamp<int16_t>(in<int16_t>(p), -2, 2);
    return 1;
}

int32_t getView(N_TIMELINE *tl, void *o) { return out(o, tl->pane ? CP_PANE_GET_SELECTED(tl->pane) : 0u); }
// The owner is told only when the selected pane really differs afterwards. Choosing the current
// view again succeeds silently.
int32_t setView(N_TIMELINE *tl, const void *p, bool)
{
    const uint32_t before = CP_PANE_GET_SELECTED(tl->pane);
    if (!CP_PANE_SELECT(tl->pane, int32_t(in<uint32_t>(p)), 0)) return 0;
    uint32_t view = CP_PANE_GET_SELECTED(tl->pane);
    if (view != before) N_TIMELINE_SEND(tl, N_TIMELINE_M_VIEW_CHANGED, 0, ptr(&view));
    return 1;
}

// A start at or after the end is refused, so the order of calls matters when the whole range
// moves. To go from days 1..10 to 20..30, set the end first, because a start of 20 is refused
// while the end is still 10. When moving to earlier days, set the start first.
int32_t setRangeStart(N_TIMELINE *tl, const void *p, bool)
{
    const CPT t = in<CPT>(p);
    if (cmp(t, tl->rangeEnd) >= 0) return 0;
    tl->rangeStart = t;
    if (cmp(tl->visibleStart, t) < 0) tl->visibleStart = t;
    _N_TIMELINE_PANE_DATE_LIMITS(tl);
    visibleStartChanged(tl);
    return 1;
}

int32_t setRangeEnd(N_TIMELINE *tl, const void *p, bool)
{
    const CPT t = in<CPT>(p);
    if (cmp(t, tl->rangeStart) < 0) return 0;
    tl->rangeEnd = t;
    if (cmp(tl->visibleStart, t) > 0) tl->visibleStart = t;
    _N_TIMELINE_PANE_DATE_LIMITS(tl);
    visibleStartChanged(tl);
    return 1;
}

// Only the left edge is clamped. The visible end, start plus visible frames, may lie beyond
// rangeEnd.
int32_t setVisibleStart(N_TIMELINE *tl, const void *p, bool)
{
    tl->visibleStart = clampToRange(tl, in<CPT>(p));
    visibleStartChanged(tl);
    return 1;
}

// A new base also returns the zoom to level 0. The zoom limits are held at or around 0, so the
// clamp leaves that level alone and the visible frames equal the new base.
int32_t setBaseFrames(N_TIMELINE *tl, const void *p, bool)
{
    tl->baseVisibleFrames = tl->visibleFrames = in<uint32_t>(p);
    setZoom(tl, 0, false);
    return 1;
}

int32_t setZoomLevel(N_TIMELINE *tl, const void *p, bool redraw)
{
    setZoom(tl, in<int16_t>(p), redraw);
    return 1;
}

// A minimum above 0 is refused, so level 0, the unscaled base, stays reachable; setZoomMax mirrors
// this.
int32_t setZoomMin(N_TIMELINE *tl, const void *p, bool)
{
    const int16_t v = in<int16_t>(p);
    if (v > 0) return 0;
    // Stored before the zoom is corrected, because setZoom clamps against this limit. The owner
    // hears of the zoom only if the current level had to move.
    tl->zoomMin = v;
    if (tl->zoom < v) setZoom(tl, v, false);
    _N_TIMELINE_PANE_ZOOM_STATE(tl);
    return 1;
}

int32_t setZoomMax(N_TIMELINE *tl, const void *p, bool)
{
    const int16_t v = in<int16_t>(p);
    if (v < 0) return 0;
    tl->zoomMax = v;
    if (tl->zoom > v) setZoom(tl, v, false);
    _N_TIMELINE_PANE_ZOOM_STATE(tl);
    return 1;
}

int32_t setHeight(N_TIMELINE *tl, const void *p, bool)
{
    setHeightLevel(tl, in<int16_t>(p));
    return 1;
}

// Follows the zoom limits: 0 must stay allowed, and a current level below the new minimum is
// raised through setHeightLevel, which also changes the track height.
int32_t setHeightMin(N_TIMELINE *tl, const void *p, bool)
{
    const int16_t v = in<int16_t>(p);
    if (v > 0) return 0;
    tl->heightMin = v;
    if (tl->height < v) setHeightLevel(tl, v);
    _N_TIMELINE_PANE_HEIGHT_STATE(tl);
    return 1;
}

int32_t setHeightMax(N_TIMELINE *tl, const void *p, bool)
{
    const int16_t v = in<int16_t>(p);
    if (v < 0) return 0;
    tl->heightMax = v;
    if (tl->height > v) setHeightLevel(tl, v);
    _N_TIMELINE_PANE_HEIGHT_STATE(tl);
    return 1;
}

// Only stores the width; the time area's width is worked out from it on demand, and the change
// shows at the next redraw.
int32_t setNameWidth(N_TIMELINE *tl, const void *p, bool)
{
    tl->nameWidth = in<uint16_t>(p);
    return 1;
}

// An area of 600 with names of 120 leaves 480. The subtraction is done in int, so a name column
// wider than the area gives 0 instead of wrapping round.
int32_t getTimeWidth(N_TIMELINE *tl, void *o) { return out(o, uint16_t(std::max(0, tl->areaWidth - tl->nameWidth))); }
// Read from the row view's live rectangle, so it is 0 until that view exists.
int32_t getAreaHeight(N_TIMELINE *tl, void *o)
{
    const int32_t h = rowViewReady(tl) ? tl->rv.rowsRect.bottom - tl->rv.rowsRect.top : 0;
    return out(o, uint16_t(std::max(0, h)));
}

int32_t setTrackHeight(N_TIMELINE *tl, const void *p, bool) { return setTrackHeightProp(tl, in<uint16_t>(p)); }

int32_t setSliderMode(N_TIMELINE *tl, const void *p, bool)
{
    const uint32_t mode = in<uint32_t>(p);
    if (mode > 1) return 0;
    // Setting the mode already in use succeeds without calling the pane.
    if (mode == tl->sliderMode) return 1;
    tl->sliderMode = mode;
    return _N_TIMELINE_PANE_SLIDER_MODE(tl, mode);
}

int32_t setRelative(N_TIMELINE *tl, const void *p, bool)
{
    tl->relative = in<uint8_t>(p);
    _N_TIMELINE_PANE_RELATIVE(tl);
    return 1;
}

int32_t setReference(N_TIMELINE *tl, const void *p, bool)
{
    tl->reference = in<CPT>(p);
    return 1;
}

// The locator moves with the start. A start at or past the end pulls the end along: with a
// selection of 10..20, a start of 25 gives 25..25 and the locator at 25.
int32_t setSelStart(N_TIMELINE *tl, const void *p, bool)
{
    const CPT oldS = tl->selStart, oldE = tl->selEnd;
    tl->selStart = clampToRange(tl, in<CPT>(p));
    const bool pulled = cmp(tl->selEnd, tl->selStart) <= 0;
    if (pulled) tl->selEnd = tl->selStart;
    tl->locator = tl->selStart;
    selectionChanged(tl, oldS, oldE);
    // Without the selection tool selectionChanged does nothing, so a pulled end is drawn from
    // here, even if the caller asked for no redraw.
    if (pulled && !selectionTool(tl)) redrawAll(tl);
    return 1;
}

// An end before the start is refused instead of swapping the two, and the locator stays where it
// is.
int32_t setSelEnd(N_TIMELINE *tl, const void *p, bool)
{
    const CPT t = in<CPT>(p);
    if (cmp(t, tl->selStart) < 0) return 0;
    const CPT oldS = tl->selStart, oldE = tl->selEnd;
    tl->selEnd = clampToRange(tl, t);
    selectionChanged(tl, oldS, oldE);
    return 1;
}

// Puts both ends and the locator on one time, leaving an empty selection there.
int32_t setCollapse(N_TIMELINE *tl, const void *p, bool)
{
    const CPT oldS = tl->selStart, oldE = tl->selEnd;
    tl->selStart = tl->selEnd = tl->locator = clampToRange(tl, in<CPT>(p));
    selectionChanged(tl, oldS, oldE);
    return 1;
}

int32_t getSelLength(N_TIMELINE *tl, void *o)
{
    CPD d;
    CPT_COMPARE(&tl->selEnd, &tl->selStart, &d);
    return out(o, d);
}

// Moves the locator alone; the selection is not touched.
int32_t setLocator(N_TIMELINE *tl, const void *p, bool)
{
    tl->locator = clampToRange(tl, in<CPT>(p));
    _N_TIMELINE_OVERLAY(tl, 1, 0);   // through the saved strip: no rows drawn
    return 1;
}

int32_t setLocatorColour(N_TIMELINE *tl, const void *p, bool)
{
    std::memcpy(tl->locatorColour, p, sizeof tl->locatorColour);
    return 1;
}

// Changes the mode but not the creation flags. selectionTool tests the flag, so the choice between
// start fields and selection fields stays as it was made at creation.
int32_t setTool(N_TIMELINE *tl, const void *p, bool)
{
    tl->toolMode = in<uint32_t>(p);
    _N_TIMELINE_PANE_TOOL_BUTTONS(tl);
    return 1;
}

// Refuses when there is no custom container, leaving the caller's buffer untouched.
int32_t getCustomPane(N_TIMELINE *tl, void *o) { return tl->custom ? out(o, CP_PANE_GET_SELECTED(tl->custom)) : 0; }
int32_t setCustomPane(N_TIMELINE *tl, const void *p, bool)
{
    if (!tl->custom) return 0;
    const uint32_t before = CP_PANE_GET_SELECTED(tl->custom);
    if (!CP_PANE_SELECT(tl->custom, int32_t(in<uint32_t>(p)), 0)) return 0;
    uint32_t now = CP_PANE_GET_SELECTED(tl->custom);
    if (now != before) N_TIMELINE_SEND(tl, N_TIMELINE_M_CUSTOM_CHANGED, 0, ptr(&now));
    return 1;
}
// Hands out the pointer while the control keeps ownership: N_TIMELINE_KILL kills this container,
// so the owner must not use it after that.
int32_t getCustomContainer(N_TIMELINE *tl, void *o) { return tl->custom ? out(o, tl->custom) : 0; }

int32_t setDivisor(N_TIMELINE *tl, const void *p, bool)
{
    const uint8_t v = in<uint8_t>(p);
    tl->stepDivisor = v ? v : 1;
    return 1;
}

// Indexed directly by property code, so the rows must keep the order of the enum in the header. A
// property inserted there needs its row at the same position here, or the later codes reach the
// wrong functions.
constexpr PropDesc kProps[N_TIMELINE_P_LAST + 1] = {
    /* FRAME_DEPTH      */ {getField<&N_TIMELINE::frameDepth>, setDepth},
    /* INFO             */ {getField<&N_TIMELINE::info>, nullptr},
    /* VIEW             */ {getView, setView},
    /* RANGE_START      */ {getField<&N_TIMELINE::rangeStart>, setRangeStart},
    /* RANGE_END        */ {getField<&N_TIMELINE::rangeEnd>, setRangeEnd},
    /* TRACK_COUNT      */ {getField<&N_TIMELINE::trackCount>, nullptr},
    /* VISIBLE_START    */ {getField<&N_TIMELINE::visibleStart>, setVisibleStart},
    /* BASE_FRAMES      */ {getField<&N_TIMELINE::baseVisibleFrames>, setBaseFrames},
    /* VISIBLE_FRAMES   */ {getField<&N_TIMELINE::visibleFrames>, nullptr},
    /* ZOOM             */ {getField<&N_TIMELINE::zoom>, setZoomLevel},
    /* ZOOM_MIN         */ {getField<&N_TIMELINE::zoomMin>, setZoomMin},
    /* ZOOM_MAX         */ {getField<&N_TIMELINE::zoomMax>, setZoomMax},
    /* HEIGHT           */ {getField<&N_TIMELINE::height>, setHeight},
    /* HEIGHT_MIN       */ {getField<&N_TIMELINE::heightMin>, setHeightMin},
    /* HEIGHT_MAX       */ {getField<&N_TIMELINE::heightMax>, setHeightMax},
    /* SHOWN_TRACKS     */ {getField<&N_TIMELINE::shownTracks>, nullptr},
    /* NAME_WIDTH       */ {getField<&N_TIMELINE::nameWidth>, setNameWidth},
    /* TIME_WIDTH       */ {getTimeWidth, nullptr},
    /* AREA_HEIGHT      */ {getAreaHeight, nullptr},
    /* TRACK_HEIGHT     */ {getField<&N_TIMELINE::trackHeight>, setTrackHeight},
    /* SLIDER_MODE      */ {getField<&N_TIMELINE::sliderMode>, setSliderMode},
    /* RELATIVE         */ {getField<&N_TIMELINE::relative>, setRelative},
    /* REFERENCE        */ {getField<&N_TIMELINE::reference>, setReference},
    /* SEL_START        */ {getField<&N_TIMELINE::selStart>, setSelStart},
    /* SEL_END          */ {getField<&N_TIMELINE::selEnd>, setSelEnd},
    /* SEL_COLLAPSE     */ {nullptr, setCollapse},
    /* SEL_LENGTH       */ {getSelLength, nullptr},
    /* LOCATOR          */ {getField<&N_TIMELINE::locator>, setLocator},
    /* LOCATOR_COLOUR   */ {nullptr, setLocatorColour},
    /* TOOL             */ {getField<&N_TIMELINE::toolMode>, setTool},
    /* CUSTOM_PANE      */ {getCustomPane, setCustomPane},
    /* CUSTOM_CONTAINER */ {getCustomContainer, nullptr},
    /* STEP_DIVISOR     */ {getField<&N_TIMELINE::stepDivisor>, setDivisor},
};

}  // namespace

int32_t N_TIMELINE_GET_PROPERTY(N_TIMELINE *tl, uint32_t id, void *o)
{
    if (!tl || !o || id > N_TIMELINE_P_LAST || !kProps[id].get) return 0;
    return kProps[id].get(tl, o);
}

// The flag goes to the setter, which may need it (zoom does), and then decides on the full redraw.
// Passing 0 does not rule out drawing: the locator and selection setters update their own marks. A
// refused value causes no redraw here.
int32_t N_TIMELINE_SET_PROPERTY(N_TIMELINE *tl, uint32_t id, const void *p, uint32_t redraw)
{
    if (!tl || !p || id > N_TIMELINE_P_LAST || !kProps[id].set) return 0;
    if (!kProps[id].set(tl, p, redraw != 0)) return 0;
    if (redraw) redrawAll(tl);
    return 1;
}

/* ---- tracks ----------------------------------------------------------------------- */

uint16_t N_TIMELINE_TRACK_TO_ROW(const N_TIMELINE *tl, uint16_t index)
{
    if (!tl || index >= tl->trackCount || !tl->tracks[index].shown) return N_TIMELINE_NO_ROW;
    uint16_t row = 0;
    for (uint16_t i = 0; i < index; i++)
        if (tl->tracks[i].shown) row++;
    return row;
}

// The reverse of N_TIMELINE_TRACK_TO_ROW. The row counts down on shown tracks only, as the shown
// test comes first: with shown, hidden, shown, row 1 drops to 0 at index 0, passes index 1 and is
// found at index 2.
uint16_t N_TIMELINE_ROW_TO_TRACK(const N_TIMELINE *tl, uint16_t row)
{
    if (!tl) return N_TIMELINE_NO_ROW;
    for (uint16_t i = 0; i < tl->trackCount; i++)
        if (tl->tracks[i].shown && row-- == 0) return i;
    return N_TIMELINE_NO_ROW;
}

// Appends at the end and does not check whether the id is already used. The array may move when it
// grows, so pointers to tracks must not be kept across this call.
int32_t N_TIMELINE_TRACK_ADD(N_TIMELINE *tl, const uint8_t *name, uint32_t id, uint8_t shown, uint32_t userData)
{
    if (!tl) return 0;
    // trackCount is 16 bits wide, and one more track would wrap it to 0.
    if (tl->trackCount == 0xFFFF) return 0;
    auto *grown = static_cast<N_TIMELINE_TRACK *>(
        std::realloc(tl->tracks, (size_t(tl->trackCount) + 1) * sizeof(N_TIMELINE_TRACK)));
    if (!grown) {
        CP_CORE_ERRORC("[TL] no memory for a track", int32_t(id), "N_TIMELINE_TRACK_ADD");
        return 0;
    }
    tl->tracks = grown;
    N_TIMELINE_TRACK &t = tl->tracks[tl->trackCount++];
    std::memset(&t, 0, sizeof t);
    copyName(t.name, name);
    t.shown = shown ? 1 : 0;
    t.id = id;
    t.userData = userData;
    // Sent after the entry is filled in and counted, so the owner can already look the track up.
    N_TIMELINE_SEND(tl, N_TIMELINE_M_TRACK_ADDED, id);
    if (t.shown) {
        tl->shownTracks++;
        syncRowCount(tl);
        redrawAll(tl);
    }
    return 1;
}

int32_t N_TIMELINE_TRACK_REMOVE(N_TIMELINE *tl, uint32_t id, uint32_t redraw)
{
    if (!tl) return 0;
    const int32_t k = findTrack(tl, id);
    if (k < 0) return 0;
    // Sent while the track is still in the array, so the owner can read it and release what its
    // user data refers to.
    N_TIMELINE_SEND(tl, N_TIMELINE_M_TRACK_REMOVING, id, tl->tracks[k].userData);
    const bool wasShown = tl->tracks[k].shown;
    // The ranges overlap, hence memmove. Removing index 1 of 5 moves three entries down; removing
    // the last moves none. The block itself is not shrunk.
    std::memmove(&tl->tracks[k], &tl->tracks[k + 1], (size_t(tl->trackCount) - k - 1) * sizeof(N_TIMELINE_TRACK));
    tl->trackCount--;
    if (wasShown) {
        tl->shownTracks--;
        syncRowCount(tl);
        if (redraw) redrawAll(tl);
    }
    return 1;
}

// Takes the first track each time. Its id finds index 0 again even when ids repeat, so every step
// removes one track and the loop ends. The owner gets a removal message for each.
void N_TIMELINE_TRACK_REMOVE_ALL(N_TIMELINE *tl, uint32_t redraw)
{
    if (!tl) return;
    while (tl->trackCount) N_TIMELINE_TRACK_REMOVE(tl, tl->tracks[0].id, 0);
    if (redraw) redrawAll(tl);
}

int32_t N_TIMELINE_TRACK_GET_PROPERTY(N_TIMELINE *tl, uint32_t id, uint32_t property, void *out)
{
    if (!tl || !out || property < N_TIMELINE_TP_NAME || property > N_TIMELINE_TP_USER_DATA) return 0;
    const int32_t k = findTrack(tl, id);
    if (k < 0) return 0;
    const N_TIMELINE_TRACK &t = tl->tracks[k];
    switch (property) {
    // Copies the length byte and the text, so the caller's buffer should have room for 64 bytes.
    case N_TIMELINE_TP_NAME: std::memcpy(out, t.name, size_t(t.name[0]) + 1); break;
    case N_TIMELINE_TP_SHOWN: *static_cast<uint8_t *>(out) = t.shown; break;
    case N_TIMELINE_TP_SELECTED: *static_cast<uint8_t *>(out) = t.selected; break;
    case N_TIMELINE_TP_USER_WORD: std::memcpy(out, &t.userWord, 4); break;
    case N_TIMELINE_TP_USER_DATA: std::memcpy(out, &t.userData, 4); break;
    }
    return 1;
}

int32_t N_TIMELINE_TRACK_SET_PROPERTY(N_TIMELINE *tl, uint32_t id, uint32_t property, const void *in,
                                      uint32_t redraw)
{
    if (!tl || !in || property < N_TIMELINE_TP_NAME || property > N_TIMELINE_TP_USER_DATA) return 0;
    const int32_t k = findTrack(tl, id);
    if (k < 0) return 0;
    N_TIMELINE_TRACK &t = tl->tracks[k];
    switch (property) {
    case N_TIMELINE_TP_NAME: copyName(t.name, static_cast<const uint8_t *>(in)); break;
    case N_TIMELINE_TP_SHOWN: {
        const uint8_t shown = *static_cast<const uint8_t *>(in) ? 1 : 0;
        // The count moves only on a real change, so showing a shown track twice does not count it
        // twice. The row view gets the new count even without a redraw.
        if (shown != t.shown) {
            t.shown = shown;
            if (shown) tl->shownTracks++;
            else tl->shownTracks--;
            syncRowCount(tl);
        }
        break;
    }
    case N_TIMELINE_TP_SELECTED: t.selected = *static_cast<const uint8_t *>(in); break;
    case N_TIMELINE_TP_USER_WORD: std::memcpy(&t.userWord, in, 4); break;
    case N_TIMELINE_TP_USER_DATA: std::memcpy(&t.userData, in, 4); break;
    }
    if (redraw) redrawAll(tl);
    return 1;
}

// Walks the tracks in array order: 0 asks for the first id, and 0 comes back after the last or for
// an unknown id. An owner that uses 0 as a track id cannot tell it from the end.
uint32_t N_TIMELINE_TRACK_GET_NEXT_ID(N_TIMELINE *tl, uint32_t id)
{
    if (!tl || tl->trackCount == 0) return 0;
    if (id == 0) return tl->tracks[0].id;
    if (tl->trackCount < 2) return 0;
    const int32_t k = findTrack(tl, id);
    if (k < 0 || k + 1 >= tl->trackCount) return 0;
    return tl->tracks[k + 1].id;
}

// Listed tracks come first in the order given, and the rest follow in their old order. Tracks A B
// C D with the list C, X, A become C A B D, the unknown X being passed over. Nothing is redrawn,
// and the row count is unaffected because the same tracks stay shown.
int32_t N_TIMELINE_TRACK_ORDER_SET(N_TIMELINE *tl, const uint32_t *ids, uint16_t count)
{
    if (!tl || (!ids && count) || tl->trackCount == 0) return 0;
    auto *ordered = static_cast<N_TIMELINE_TRACK *>(std::malloc(size_t(tl->trackCount) * sizeof(N_TIMELINE_TRACK)));
    if (!ordered) {
        CP_CORE_ERRORC("[TL] no memory to order the tracks", tl->trackCount, "N_TIMELINE_TRACK_ORDER_SET");
        return 0;
    }
    // The marks record which tracks are already placed. Every track is thus copied exactly once,
    // which keeps n within the buffer, and a repeated id in the list takes the next track that
    // carries it.
    for (uint16_t i = 0; i < tl->trackCount; i++) tl->tracks[i].orderMark = 0;
    uint16_t n = 0;
    for (uint16_t j = 0; j < count; j++)
        for (uint16_t i = 0; i < tl->trackCount; i++)
            if (!tl->tracks[i].orderMark && tl->tracks[i].id == ids[j]) {
                tl->tracks[i].orderMark = 1;
                ordered[n++] = tl->tracks[i];
                break;
            }
    for (uint16_t i = 0; i < tl->trackCount; i++)
        if (!tl->tracks[i].orderMark) ordered[n++] = tl->tracks[i];
    // Listed tracks were copied with their mark set, so it is cleared in the new array.
    for (uint16_t i = 0; i < n; i++) ordered[i].orderMark = 0;
    std::free(tl->tracks);
    tl->tracks = ordered;
    return 1;
}

/* ---- context items ---------------------------------------------------------------- */

uint16_t N_TIMELINE_CONTEXT_MENU_ADD_ITEM(N_TIMELINE *tl, const uint8_t *text)
{
    if (!tl || !text || text[0] > N_TIMELINE_NAME_MAX) return 0;
    const uint16_t add = tl->contextCount ? 1 : 2;   // the separator goes first
    // Keeps the 16-bit count from wrapping, with the separator included when it is still to be
    // added.
    if (tl->contextCount > 0xFFFF - add) return 0;
    auto *grown = static_cast<N_TIMELINE_MENU_ITEM *>(
        std::realloc(tl->context, (size_t(tl->contextCount) + add) * sizeof(N_TIMELINE_MENU_ITEM)));
    if (!grown) {
        CP_CORE_ERRORC("[TL] no memory for a context item", tl->contextCount, "N_TIMELINE_CONTEXT_MENU_ADD_ITEM");
        return 0;
    }
    tl->context = grown;
    if (add == 2) {
        N_TIMELINE_MENU_ITEM &sep = tl->context[tl->contextCount++];
        std::memset(&sep, 0, sizeof sep);
        sep.text[0] = 1;
        sep.text[1] = '-';
    }
    N_TIMELINE_MENU_ITEM &it = tl->context[tl->contextCount];
    std::memset(&it, 0, sizeof it);
    std::memcpy(it.text, text, size_t(text[0]) + 1);
    it.enabled = 1;
    return tl->contextCount++;
}

// Takes the index that N_TIMELINE_CONTEXT_MENU_ADD_ITEM returned. Index 0 is refused, so the
// separator stays disabled.
int32_t N_TIMELINE_CONTEXT_MENU_SET_ITEM_ENABLE(N_TIMELINE *tl, uint16_t item, uint8_t enabled)
{
    if (!tl || item == 0 || item >= tl->contextCount) return 0;
    tl->context[item].enabled = enabled ? 1 : 0;
    return 1;
}

/* ---- relative times --------------------------------------------------------------- */

int32_t N_TIMELINE_CPT_ABSOLUTE_TO_RELATIVE(N_TIMELINE *tl, const CPT *absolute, CPT *relative)
{
    if (!tl || !absolute || !relative) return 0;
    CPD d;
    const int32_t c = CPT_COMPARE(absolute, &tl->reference, &d);
    CPT r{};
    if (c < 0) CPT_SUB_DURATION(&r, &d);
    else if (c > 0) CPT_ADD_DURATION(&r, &d);
    *relative = r;
    return 1;
}

// Undoes N_TIMELINE_CPT_ABSOLUTE_TO_RELATIVE by applying the distance from zero to the reference:
// 0:05 with a reference of 10:00 gives 10:05 again.
int32_t N_TIMELINE_CPT_RELATIVE_TO_ABSOLUTE(N_TIMELINE *tl, const CPT *relative, CPT *absolute)
{
    if (!tl || !relative || !absolute) return 0;
    const CPT zero{};
    CPD d;
    const int32_t c = CPT_COMPARE(relative, &zero, &d);
    CPT r = tl->reference;
    if (c < 0) CPT_SUB_DURATION(&r, &d);
    else if (c > 0) CPT_ADD_DURATION(&r, &d);
    *absolute = r;
    return 1;
}

/* ---- owner panes and drops -------------------------------------------------------- */

int32_t N_TIMELINE_STD_VIEW_CUSTOM_CONTROLS_ADD(N_TIMELINE *tl, const uint8_t *title, uint32_t paneID,
                                                uint16_t ditlID, void *hook, void *userData)
{
    if (!tl || !tl->custom || !paneID || !ditlID || !hook) return 0;
    // A zero length byte is an empty length-prefixed title. It is static, so its address stays
    // valid after the call.
    static const uint8_t kEmpty[1] = {0};
    return CP_PANE_ADD(tl->custom, title ? title : kEmpty, paneID, ditlID, 0, reinterpret_cast<CP_WIND_HOOK>(hook),
                       userData);
}

// The flavour is registered on the track area element of the standard view's window, so that
// window must exist. The second argument is ignored.
int32_t N_TIMELINE_ADD_ELEMENT_FLAVOR(N_TIMELINE *tl, uint32_t, uint32_t flavour)
{
    if (!tl || !tl->paneWindow) return 0;
    return CP_DRAG_ADD_ELEMENT_FLAVOR(tl->paneWindow, N_TIMELINE_E_TRACKS, flavour);
}
