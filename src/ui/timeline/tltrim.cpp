/*
 * tltrim.cpp -- the timeline element's trim and slip (the control's trim
 * and slip tool); see tlelem.h.
 *
 * Limits of one content, in whole timeline frames, from its duration D,
 * its source's usable length M, its rate r and its source offset s:
 *   head extend s / r; head and tail shrink D - 1; tail extend
 *   M / r - s / r - D (none below 0; a rate not above 0 gives no limits).
 * A trim moves the edge of a content and of its group, and in a roll also
 * the touching edge of its neighbour (and the neighbour's group); the
 * control tracks the mouse between the two edge times the start answers.
 * A slip keeps the contents in place and moves the part of their sources
 * they show; the element tracks the mouse itself.
 *
 * On video tracks the editor's windows are told (3310 to 3313) so that a
 * player shows the edited frame; a trim or slip no window acknowledges is
 * refused.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "controls/mousetrack.h"
#include "core/core.h"
#include "core/input.h"
#include "core/msgqueue.h"
#include "core/tools.h"
#include "gui/view.h"
#include "ui/timeline/tlelem.h"
#include "ui/timeline/tllevels.h"

namespace {

using Contents = std::vector<ContentData>;

constexpr int16_t kBeep = 1;

int32_t cmp(const CPT &a, const CPT &b) { return CPT_COMPARE(&a, &b, nullptr); }

uint32_t framesOf(const CPT &t) { return _KELD_GUI_TIMELINE_FRAMES(t); }

// Broadcast parameters are 32-bit integers, so a float travels as its bit pattern; a plain cast
// would turn a rate of 1.5 into 1.
uint32_t floatBits(float f)
{
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

uint32_t handleOf(const KELD_GUI_TIMELINE_ELEMENT *e) { return e->control ? e->control->ownerData : 0; }

bool contentAt(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t track, const CPT &t, ContentData *out)
{
    return _KELD_GUI_TIMELINE_CONTENT_AT(e, track, t, out) == 1;
}

// A content's group: itself when it has none, or alone; false when the
// group cannot be read.
bool groupOf(KELD_GUI_TIMELINE_ELEMENT *e, const ContentData &c, bool alone, Contents *out)
{
    // Starting with C alone means a group of fewer than two contents, or one that can't be read,
    // still leaves a usable list.
    out->assign(1, c);
    if (alone || !c.groupId) return true;
    ContentData *group = nullptr;
    uint16_t n = 0;
    if (!KELD_COM_TL_CONTENT_GET_GROUPED(e->timelineObject, c.groupId, &group, &n)) return false;
    // The contents are copied out before the array they came in is given back.
    if (n >= 2) out->assign(group, group + n);
    KELD_COM_TL_CONTENT_DISPOSE_DATA(&group);
    return true;
}

// The neighbour touching C's tail (at its end) or its head (the frame before its start).
bool neighbourOf(KELD_GUI_TIMELINE_ELEMENT *e, const ContentData &c, bool tail, ContentData *out)
{
    // The end is exclusive: for a content from 10 to 20 the tail neighbour is looked up at frame
    // 20 and the head neighbour at frame 9. A gap there means no neighbour, and a start of 0 is
    // ruled out before 1 is taken from it.
    if (tail) return contentAt(e, c.trackId, c.end, out);
    const uint32_t start = framesOf(c.start);
    return start > 0 && contentAt(e, c.trackId, _KELD_GUI_TIMELINE_AT_FRAMES(start - 1), out);
}

uint32_t modKeys(void) { return CP_CORE_GET_MODKEYS(); }

void playerBroadcast(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t message, std::initializer_list<uint32_t> p,
                     uint32_t *answer = nullptr)
{
    // Zeroed first, so parameters the caller leaves out arrive as 0. The list must fit p; the
    // longest in this file has ten values.
    KELD_GUI_TIMELINE_BROADCAST b{};
    b.timelineId = e->record.recordId;
    uint32_t i = 0;
    for (uint32_t v : p) b.p[i++] = v;
    const uint32_t a = _KELD_GUI_TIMELINE_BROADCAST(message, &b);
    if (answer) *answer = a;
}

// P1..P4 of a trim or slip broadcast: source clip, start, source offset, rate.
void describe(const ContentData &c, uint32_t *p)
{
    // Fills four entries. A trim broadcast calls this at offsets 0 and 5, which leaves entry 4
    // free for the roll mark.
    p[0] = c.sourceClipId;
    p[1] = framesOf(c.start);
    p[2] = floatBits(c.sourceOffset);
    p[3] = floatBits(c.rate);
}

}  // namespace

int32_t _KELD_GUI_TIMELINE_CONTENT_AT(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, const CPT &t, ContentData *out)
{
    ContentData *found = nullptr;
    uint16_t n = 0;
    // The pointer tests come first because the call reads through e. A successful call with a
    // count of 0 still counts as nothing found, and out is then left untouched.
    const bool any = e && out && KELD_COM_TL_TRACK_CONTENT_GET_DATA(e->timelineObject, trackId, &t, nullptr, &found, &n) && n;
    if (any) *out = found[0];
    KELD_COM_TL_CONTENT_DISPOSE_DATA(&found);
    return any ? 1 : 0;
}

/* ---- limits --------------------------------------------------------------------------------------------- */

KELD_GUI_TIMELINE_LIMITS _KELD_GUI_TIMELINE_CONTENT_LIMITS(const ContentData &c)
{
    KELD_GUI_TIMELINE_LIMITS l{};
    const double D = CPD_TO_FRAMES(&c.duration), M = CPD_TO_FRAMES(&c.size), s = c.sourceOffset, r = c.rate;
    // Rounds down to whole frames, so a limit of 7.9 gives 7. Negative, infinite and NaN values
    // give 0, and large ones are capped, because converting an out-of-range double to an integer
    // is undefined.
    const auto whole = [](double v) { return v > 0 && std::isfinite(v) ? uint32_t(std::min(v, double(UINT32_MAX))) : 0u; };
    // At least one frame must remain. The subtraction is done in doubles, so a duration of 0 gives
    // -1 and then 0 instead of wrapping.
    l.headShrink = l.tailShrink = whole(D - 1);
    // Both extends stay 0 here while the shrinks set above are kept. Written this way the test
    // catches a NaN rate too.
    if (!(r > 0)) return l;
    // With D 100, M 300, s 50 and r 2, the head can extend by 25 frames and the tail by 150 - 25 -
    // 100 = 25.
    l.headExtend = whole(s / r);
    l.tailExtend = whole(M / r - s / r - D);
    return l;
}

// Tells whether a roll has a second edge to move, that is, whether another content touches the
// given edge. The limits are not looked at, so a start can still refuse the roll.
int32_t _KELD_GUI_TIMELINE_HANDLE_TRIM_CAN_TRIM_HEAD_AND_TAIL(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId,
                                                              const ContentData &c, uint8_t tail)
{
    ContentData n{};
    ContentData on = c;
    // The neighbour is searched on the content's own track, so the copy takes the track asked
    // about.
    on.trackId = trackId;
    return e && e->timelineObject && neighbourOf(e, on, tail, &n) ? 1 : 0;
}

/* ---- trim ---------------------------------------------------------------------------------------------- */

uint32_t _KELD_GUI_TIMELINE_HANDLE_TRIM_START(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, const CPT *time,
                                              N_TIMELINE_TRIM_INFO *info, CPT *earliestTime, CPT *latestTime)
{
    ContentData c{};
    if (!e || !e->timelineObject || !time || !info || !earliestTime || !latestTime ||
        !contentAt(e, trackId, *time, &c) || !c.sourcePresent)
        return N_TIMELINE_A_DEFAULT;
    const uint32_t T = framesOf(*time), start = framesOf(c.start), end = framesOf(c.end);
    // The nearer edge is trimmed and a tie goes to the head: in a content from 10 to 20, frame 15
    // picks the head and frame 16 the tail.
    const bool tail = end - T < T - start;
    const uint16_t mods = uint16_t(modKeys());
    const bool roll = mods & CP_MODKEY_SHIFT;
    ContentData neighbour{};
    // Tested before the deselection below, so a roll without a neighbour leaves the user's
    // selection as it was. Later refusals clear it.
    if (roll && !neighbourOf(e, c, tail, &neighbour)) return N_TIMELINE_A_DEFAULT;
    _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
    // Kept for the end of the trim, which must choose the same contents even if the keys were
    // released during the drag.
    e->trimModifiers = mods;
    e->videoTrim = _KELD_GUI_TIMELINE_TRACKS_GET_BASE_FLAVOR(e, trackId, nullptr) == KELD_GUI_TIMELINE_VIDEO;
    const auto refuse = [&] {
        _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
        return N_TIMELINE_A_DEFAULT;
    };
    Contents trimmed;
    if (!groupOf(e, c, mods & CP_MODKEY_OPTION, &trimmed)) return refuse();
    const bool grouped = trimmed.size() > 1;
    uint32_t earliest = UINT32_MAX, latest = UINT32_MAX;
    // Each content's limits folded in: for the neighbours the other edge's.
    const auto fold = [&](const Contents &list, bool ownEdge) {
        // The tightest content decides for all. An edge moving earlier shrinks a tail but extends
        // a head. Rolling a tail with 99 to shrink and 25 to extend against a head with 10 to
        // extend and 40 to shrink gives 10 frames earlier and 25 later.
        for (const ContentData &d : list) {
            // One content without its source refuses the whole trim; the caller's refuse then
            // clears what was selected so far.
            if (!d.sourcePresent) return false;
            _KELD_GUI_TIMELINE_CONTENT_SELECT(e, d.contentId, d.trackId, 1);
            const KELD_GUI_TIMELINE_LIMITS l = _KELD_GUI_TIMELINE_CONTENT_LIMITS(d);
            const bool tailEdge = ownEdge == tail;
            earliest = std::min(earliest, tailEdge ? l.tailShrink : l.headExtend);
            latest = std::min(latest, tailEdge ? l.tailExtend : l.headShrink);
        }
        return true;
    };
    if (!fold(trimmed, true)) return refuse();
    uint32_t flags = 0;
    Contents rolled;
    if (roll) {
        // The neighbour brings its group along only if the trimmed content brought one. If that
        // group can't be read, the neighbour is rolled alone instead of refusing.
        if (!groupOf(e, neighbour, !grouped, &rolled)) rolled.assign(1, neighbour);
        if (!fold(rolled, false)) return refuse();
        flags |= KELD_GUI_TIMELINE_TRIM_ROLL;
    }
    uint32_t magnet = UINT32_MAX;
    // In a roll, or with the command key down, the magnet stays at its maximum and so drops out of
    // the minimums below.
    if (!roll && !(mods & CP_MODKEY_CMD)) {
        std::vector<uint32_t> skip;
        // The fold has just selected the contents being trimmed, so the selection doubles as the
        // list the magnet search is to skip.
        for (uint32_t i = 0; i < e->selectedCount; i++) skip.push_back(e->selected[i].contentId);
        uint32_t d = 0;
        const int32_t found =
            tail ? _KELD_GUI_TIMELINE_CONTENT_MAGNETIZE_TO_NEXT(e, nullptr, 0, &d, skip.data(), uint32_t(skip.size()))
                 : _KELD_GUI_TIMELINE_CONTENT_MAGNETIZE_TO_PREVIOUS(e, nullptr, 0, &d, skip.data(),
                                                                    uint32_t(skip.size()), 1);
        // A miss that leaves a distance refuses the trim. A miss with 0 goes on with a magnet of
        // 0, so the edge can shrink the content but not extend it.
        if (!found && d != 0) return refuse();
        magnet = d;
    }
    // The magnet bounds just the extending side. Including the edge itself in the minimum keeps
    // times from going below 0: a start of 30 with limits 50 and 12 gives an earliest time of 18.
    if (tail) {
        *earliestTime = _KELD_GUI_TIMELINE_AT_FRAMES(end - std::min(end, earliest));
        *latestTime = _KELD_GUI_TIMELINE_AT_FRAMES(end + std::min(latest, magnet));
    } else {
        flags |= KELD_GUI_TIMELINE_TRIM_HEAD;
        *earliestTime = _KELD_GUI_TIMELINE_AT_FRAMES(start - std::min({start, earliest, magnet}));
        *latestTime = _KELD_GUI_TIMELINE_AT_FRAMES(start + latest);
    }
    info->flags = flags;
    // Equal times mean the edge can't move either way. This comes before the broadcast, so no
    // player has to be told of an end.
    if (cmp(*earliestTime, *latestTime) == 0) return refuse();
    CPT locator{};
    if (_KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_LOCATOR, &locator)) _KELD_GUI_TIMELINE_POINT_AT(e, locator, 0);
    bool refused = false;
    if (e->videoTrim) {
        // Entries 0 to 3 describe the first content, 4 marks a roll, 5 to 8 describe the second
        // content and 9 holds the owner handle. Without a roll, 4 to 8 stay 0.
        uint32_t p[10] = {};
        // The earlier content of the pair first.
        const bool neighbourFirst = roll && !tail;
        describe(neighbourFirst ? neighbour : c, p);
        if (roll) {
            p[4] = 1;
            describe(neighbourFirst ? c : neighbour, p + 5);
        }
        p[9] = handleOf(e);
        uint32_t answer = 0;
        playerBroadcast(e, KELD_GUI_WM_TL_TRIM_START, {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9]},
                        &answer);
        refused = answer == 0;
    }
    if (refused) _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
    else if (info->tracks) {
        // The tracks the trim shows its selection on.
        uint32_t n = 0;
        // The caller's array needs room for as many entries as the control has tracks. Each track
        // is entered once, and without a control nothing is written.
        const uint16_t room = e->control ? e->control->trackCount : 0;
        for (uint32_t i = 0; i < e->selectedCount && n < room; i++)
            if (std::find(info->tracks, info->tracks + n, e->selected[i].trackId) == info->tracks + n)
                info->tracks[n++] = e->selected[i].trackId;
    }
    // Reached on a refusal as well, so that buttons and drawing follow the cleared selection.
    _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
    KELD_GUI_TIMELINE_ELEMENT_REDRAW(e);
    if (refused) return N_TIMELINE_A_DEFAULT;
    e->trimming = 1;
    return N_TIMELINE_A_TRIM;
}

// Looks the content up again at the given time, rebuilds the lists as the start did and sends one
// modification holding an entry for each content. The timeline itself is first changed here; the
// start just selects.
uint32_t _KELD_GUI_TIMELINE_HANDLE_TRIM_END(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, const CPT *time,
                                            uint32_t flags, const CPT *head, const CPT *tail)
{
    if (!e) return N_TIMELINE_A_HANDLED;
    e->trimming = 0;
    ContentData c{};
    KELD_GUI_TIMELINE_UNDO_DATA *before = nullptr, *after = nullptr;
    uint32_t amount = 0;
    // The undo pair is requested last, once the content is known to exist. Any failure here beeps
    // and changes nothing.
    if (!e->timelineObject || !time || !head || !tail || !contentAt(e, trackId, *time, &c) ||
        !_KELD_GUI_TIMELINE_UNDO_NEW_PTRS(&before, &after)) {
        SYS_BEEP(kBeep);
    } else {
        // The snapshot has to be taken before the modification, or it would hold the changed
        // state.
        _KELD_GUI_TIMELINE_RVP_SNAPSHOT(e, before);
        const bool headTrim = flags & KELD_GUI_TIMELINE_TRIM_HEAD, roll = flags & KELD_GUI_TIMELINE_TRIM_ROLL;
        const uint32_t edge = framesOf(headTrim ? c.start : c.end), to = framesOf(headTrim ? *head : *tail);
        // The amount is unsigned, so it is taken from the larger side and the direction is kept
        // apart.
        amount = to > edge ? to - edge : edge - to;
        // Head: 1 when it moves earlier; tail: 1 when it moves later.
        const uint8_t direction = headTrim ? (to < edge) : (to > edge);
        Contents trimmed, rolled;
        if (!groupOf(e, c, e->trimModifiers & CP_MODKEY_OPTION, &trimmed)) trimmed.assign(1, c);
        ContentData n{};
        // Uses the same grouping rule as the start. If the neighbour is gone, the rolled list
        // stays empty and just the trimmed contents change.
        if (roll && neighbourOf(e, c, !headTrim, &n) && !groupOf(e, n, trimmed.size() < 2, &rolled))
            rolled.assign(1, n);
        std::vector<KELD_COM_TL_CONTENT_MODIFY_INFO> entries;
        const auto add = [&](const Contents &list, bool headEdge, uint8_t dir) {
            for (const ContentData &d : list) {
                KELD_COM_TL_CONTENT_MODIFY_INFO m{};
                m.contentId = d.contentId;
                m.changeMask = headEdge ? KELD_COM_TL_MODIFY_HEAD : KELD_COM_TL_MODIFY_TAIL;
                CPD by{};
                CPD_MAKE_FROM_FRAMES(&by, amount);
                if (headEdge) m.headEarlier = dir, m.headAmount = by;
                else m.tailLonger = dir, m.tailAmount = by;
                entries.push_back(m);
            }
        };
        if (amount) {
            // The neighbour's opposite edge gets the opposite direction, which keeps the two
            // touching. Rolling a tail from 100 to 110 makes it 10 longer, while the neighbour's
            // head moves 10 later.
            add(trimmed, headTrim, direction);
            add(rolled, !headTrim, uint8_t(!direction));
        }
        // Stays 0 if the edge did not move or the step before sending does not answer 1. The undo
        // pair is handed on below in either case.
        int32_t sent = 0;
        if (!entries.empty() && _KELD_GUI_TIMELINE_RVP_TRIM(e, entries.data(), uint32_t(entries.size()), roll) == 1) {
            _KELD_GUI_TIMELINE_CUSTOM_JOB_LOCK(e);
            sent = KELD_COM_TL_CONTENT_MODIFY(e->timelineObject, uint32_t(entries.size()), entries.data(), 0,
                                              _KELD_GUI_TIMELINE_OWNER(e, before, after));
        }
        if (_KELD_GUI_TIMELINE_SENT(e, sent, before, after, 0)) KELD_GUI_TIMELINE_ELEMENT_REDRAW(e);
    }
    // Also sent after a failure, with an amount of 0, so the start a player acknowledged gets its
    // end.
    if (e->videoTrim) playerBroadcast(e, KELD_GUI_WM_TL_TRIM_END, {amount, handleOf(e)});
    return N_TIMELINE_A_HANDLED;
}

// No content has been modified at this point, so there is nothing to restore. The selection made
// by the start remains.
uint32_t _KELD_GUI_TIMELINE_HANDLE_TRIM_ABORT(KELD_GUI_TIMELINE_ELEMENT *e)
{
    if (!e) return N_TIMELINE_A_DEFAULT;
    e->trimming = 0;
    if (e->videoTrim) playerBroadcast(e, KELD_GUI_WM_TL_TRIM_END, {0, handleOf(e)});
    return N_TIMELINE_A_DEFAULT;
}

/* ---- slip ----------------------------------------------------------------------------------------------- */

int32_t _KELD_GUI_TIMELINE_HANDLE_SLIP_CAN_SLIP(KELD_GUI_TIMELINE_ELEMENT *e, const ContentData &c, const CPT &time,
                                                uint32_t *left, uint32_t *right)
{
    if (!e || !left || !right) return 0;
    *left = *right = 0;
    Contents list;
    // Must be read with the same keys held as in the slip itself, which builds its list again
    // after this check.
    if (!groupOf(e, c, modKeys() & CP_MODKEY_OPTION, &list)) return 0;
    // A content that already shows its whole source has nothing to slip, and one such content
    // refuses the whole group.
    for (const ContentData &d : list)
        if (!d.sourcePresent || CPD_TO_FRAMES(&d.duration) == CPD_TO_FRAMES(&d.size)) return 0;
    // The middle third of C's frames (start to its last frame).
    const uint32_t D = CPD_TO_FRAMES(&c.duration), start = framesOf(c.start), T = framesOf(time);
    // For 9 frames starting at 10, frames 13 to 15 are accepted. Contents of one or two frames
    // have no middle third and are refused; both limits are then still 0.
    if (D <= 2 || T < start + D / 3 || T > start + D - 1 - D / 3) return 0;
    // The group slips by one common number of frames, so the smallest limit on each side holds for
    // all.
    uint32_t l = UINT32_MAX, r = UINT32_MAX;
    for (const ContentData &d : list) {
        const KELD_GUI_TIMELINE_LIMITS limits = _KELD_GUI_TIMELINE_CONTENT_LIMITS(d);
        l = std::min(l, limits.headExtend);
        r = std::min(r, limits.tailExtend);
    }
    *left = l;
    *right = r;
    return l || r ? 1 : 0;
}

// Runs the whole drag in its own loop and returns when the button is released or the user aborts.
// The new source offsets are sent once, after the loop.
uint32_t _KELD_GUI_TIMELINE_HANDLE_SLIP(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId,
                                        const N_TIMELINE_CLICK_INFO *drag)
{
    if (!e || !drag || !e->timelineObject || !e->control) return N_TIMELINE_A_DEFAULT;
    const CPT T = drag->time;
    e->slipping = 1;
    _KELD_GUI_TIMELINE_POINT_AT(e, T, 1);
    // Every return from here on goes through this, otherwise the element would stay marked as
    // slipping.
    const auto done = [&](uint32_t answer) {
        e->slipping = 0;
        return answer;
    };
    ContentData c{};
    uint32_t L = 0, Rt = 0;
    const int32_t width = drag->rect.right - drag->rect.left;
    // The slip test relies on the content found just before it. A width of 0 is refused because
    // the frames per pixel are divided by it.
    if (!contentAt(e, trackId, T, &c) || !_KELD_GUI_TIMELINE_HANDLE_SLIP_CAN_SLIP(e, c, T, &L, &Rt) || width <= 0)
        return done(N_TIMELINE_A_DEFAULT);
    const bool video = _KELD_GUI_TIMELINE_TRACKS_GET_BASE_FLAVOR(e, trackId, nullptr) == KELD_GUI_TIMELINE_VIDEO;
    const uint32_t t0 = framesOf(T);
    if (video) {
        uint32_t answer = 0;
        playerBroadcast(e, KELD_GUI_WM_TL_SLIP_START,
                        {c.sourceClipId, t0, floatBits(c.sourceOffset), floatBits(c.rate),
                         CPD_TO_FRAMES(&c.duration), 0, 0, 0, 0, handleOf(e)},
                        &answer);
        // Refused before the selection is touched, so the user's selection survives.
        if (!answer) return done(N_TIMELINE_A_DEFAULT);
    }
    Contents list;
    if (!groupOf(e, c, modKeys() & CP_MODKEY_OPTION, &list)) list.assign(1, c);
    _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
    for (const ContentData &d : list) _KELD_GUI_TIMELINE_CONTENT_SELECT(e, d.contentId, d.trackId, 1);
    KELD_GUI_TIMELINE_ELEMENT_REDRAW(e);

    // Frames per pixel: 300 visible frames across 600 pixels give 0.5. The minimum makes a
    // reversed visible range 0 instead of letting it wrap.
    const double f = double(framesOf(drag->visibleEnd) - std::min(framesOf(drag->visibleEnd), framesOf(drag->visibleStart))) /
                     double(width);
    const uint32_t earliest = t0 - std::min(t0, L), latest = t0 + Rt;
    // Distances are measured from the press position, not from the last step, so rounding does not
    // add up during the drag.
    const int16_t h0 = drag->h;
    int16_t h = h0;
    uint32_t t = t0;
    bool aborted = false;
    const uint16_t plain = video ? KELD_GUI_TIMELINE_CURS_SLIP_VIDEO : KELD_GUI_TIMELINE_CURS_SLIP;
    e->slipCursor = plain;
    CU_SET(int16_t(plain));
    {
        CP_MOUSE_TRACKING tracking;
        CP_POINT g = ap.mouse;
        while (CP_MOUSE_STILLDOWN(&g)) {
            CP_CORE_YIELD_TO_ALL();
            if (CP_CORE_USER_ABORTED()) {
                aborted = true;
                break;
            }
            CP_POINT local = g;
            if (CPVIEW *v = static_cast<CPVIEW *>(drag->view)) CP_VIEW_GLOBAL_TO_LOCAL_POINT(v, &g, &local);
            // Purely vertical movement changes nothing and is skipped.
            if (local.h == h) continue;
            h = local.h;
            uint16_t cursor = plain;
            // At 0.5 frames per pixel, 20 pixels to the left move t back by 10 frames. At a limit
            // t is held there and the cursor shows that side as reached.
            if (h < h0) {
                const double back = f * double(h0 - h);
                t = back >= double(t0) ? 0 : t0 - uint32_t(back);
                if (t <= earliest) t = earliest, cursor = KELD_GUI_TIMELINE_CURS_SLIP_LEFT;
            } else if (h > h0) {
                // Capped before the conversion so that the sum can't wrap past the largest frame
                // number.
                t = t0 + uint32_t(std::min(f * double(h - h0), double(UINT32_MAX - t0)));
                if (t >= latest) t = latest, cursor = KELD_GUI_TIMELINE_CURS_SLIP_RIGHT;
            } else {
                t = t0;
            }
            e->slipCursor = cursor;
            CU_SET(int16_t(cursor));
            // During the drag just the locator moves, which gives the windows a time to follow;
            // the contents wait for the release.
            if (video) {
                _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_LOCATOR, _KELD_GUI_TIMELINE_AT_FRAMES(t), 1);
                _KELD_GUI_TIMELINE_BROADCAST_LOCATOR(e, 0);
            }
        }
    }
    CU_SET(0);
    // An abort, or a release back at the press position, leaves the contents as they were.
    if (!aborted && h != h0 && t != t0) {
        const bool leftward = t < t0;
        const uint32_t d = leftward ? t0 - t : t - t0;
        std::vector<KELD_COM_TL_CONTENT_MODIFY_INFO> entries;
        for (const ContentData &x : list) {
            KELD_COM_TL_CONTENT_MODIFY_INFO m{};
            m.contentId = x.contentId;
            m.changeMask = KELD_COM_TL_MODIFY_SOURCE_OFFSET;
            // The distance is in timeline frames, so each content scales it by its own rate: 10
            // frames leftward at rate 2 take an offset of 50 to 30.
            m.sourceOffset = leftward ? x.sourceOffset - float(std::min(d, L)) * x.rate
                                      : x.sourceOffset + float(std::min(d, Rt)) * x.rate;
            entries.push_back(m);
        }
        const int32_t sent = KELD_COM_TL_CONTENT_MODIFY(e->timelineObject, uint32_t(entries.size()), entries.data(), 0,
                                                        _KELD_GUI_TIMELINE_OWNER(e, nullptr, nullptr));
        _KELD_GUI_TIMELINE_SENT(e, sent, nullptr, nullptr, 0);
    }
    // Sent after an abort too, so each acknowledged start is followed by an end.
    if (video) playerBroadcast(e, KELD_GUI_WM_TL_SLIP_END, {0, handleOf(e)});
    return done(N_TIMELINE_A_TAKEN);
}
