/*
 * tlmouse.cpp -- the timeline element's clicks, double clicks, clicks in
 * a track's name box, cursors and arrow keys; see tlelem.h.
 *
 * The key anchor is where a shift-extended selection started; the key
 * direction says which end moves (-1 the start, 1 the end, 0 none yet).
 */
#include <algorithm>
#include <vector>

#include "core/input.h"
#include "controls/timelinepane.h"
#include "core/tools.h"
#include "gui/focus.h"
#include "ui/content/guidrop.h"
#include "ui/timeline/tlcedit.h"
#include "ui/timeline/tlelem.h"
#include "ui/timeline/tllevels.h"

namespace {

constexpr int16_t kBeep = 1;
constexpr uint32_t kClipRecord = CP_FOURCC("CLIP");   // a thing of a clip record list
// Where show() puts a time that was out of view: one tenth from the left edge after a step back,
// nine tenths after a step on.
constexpr uint32_t kTenthsBack = 1, kTenthsOn = 9;
// The four codes must stay consecutive, because the key handler accepts the whole range from kLeft
// to kDown.
enum : int16_t { kLeft = 28, kRight = 29, kUp = 30, kDown = 31 };

int32_t cmp(const CPT &a, const CPT &b) { return CPT_COMPARE(&a, &b, nullptr); }
uint32_t framesOf(const CPT &t) { return _KELD_GUI_TIMELINE_FRAMES(t); }
CPT atFrames(uint32_t f) { return _KELD_GUI_TIMELINE_AT_FRAMES(f); }

CPT timeOf(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t property)
{
    CPT t{};
    _KELD_GUI_TIMELINE_GET_TIME(e, property, &t);
    return t;
}

uint32_t tool(KELD_GUI_TIMELINE_ELEMENT *e)
{
    uint32_t t = 0;
    if (e->control) N_TIMELINE_GET_PROPERTY(e->control, N_TIMELINE_P_TOOL, &t);
    return t;
}

bool contentAt(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t track, const CPT &t, ContentData *out)
{
    return _KELD_GUI_TIMELINE_CONTENT_AT(e, track, t, out) == 1;
}

// A content's group (itself alone when it has none or it cannot be read and alone is allowed).
bool groupOf(KELD_GUI_TIMELINE_ELEMENT *e, const ContentData &c, std::vector<ContentData> *out)
{
    // Filled before anything can fail, so even after a false return the caller has the content
    // itself.
    out->assign(1, c);
    if (!c.groupId) return true;
    ContentData *group = nullptr;
    uint16_t n = 0;
    if (!KELD_COM_TL_CONTENT_GET_GROUPED(e->timelineObject, c.groupId, &group, &n) || !n) {
        KELD_COM_TL_CONTENT_DISPOSE_DATA(&group);
        return false;
    }
    out->assign(group, group + n);
    KELD_COM_TL_CONTENT_DISPOSE_DATA(&group);
    return true;
}

void afterChange(KELD_GUI_TIMELINE_ELEMENT *e)
{
    _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
    KELD_GUI_TIMELINE_ELEMENT_REDRAW(e);
}

// Brings t into view, `tenths` of the frames in view from the left.
void show(KELD_GUI_TIMELINE_ELEMENT *e, const CPT &t, uint32_t tenths)
{
    // A time already in view does not scroll the pane; it is only redrawn.
    if (!_KELD_GUI_TIMELINE_IS_VISIBLE(e, t)) _KELD_GUI_TIMELINE_VIEW_TO(e, t, tenths);
    else KELD_GUI_TIMELINE_ELEMENT_REDRAW(e);
}

CPT boundary(KELD_GUI_TIMELINE_ELEMENT *e, const CPT &from, bool next)
{
    CPT out{};
    if (next)
        _KELD_GUI_TIMELINE_CONTENT_GET_NEXT_BOUNDERY(e, &from, KELD_GUI_TIMELINE_B_SELECTED_TRACKS, &out, 0, nullptr, 0);
    else
        _KELD_GUI_TIMELINE_CONTENT_GET_PREVIOUS_BOUNDERY(e, &from, KELD_GUI_TIMELINE_B_SELECTED_TRACKS, &out, 0, nullptr,
                                                         0);
    return out;
}

// Every content of every track overlapping [from, to], with its group.
void selectEverywhere(KELD_GUI_TIMELINE_ELEMENT *e, const CPT &from, const CPT &to)
{
    if (!e->control) return;
    for (uint16_t i = 0; i < e->control->trackCount; i++)
        _KELD_GUI_TIMELINE_CONTENT_SELECT_BY_RANGE(e, e->control->tracks[i].id, &from, &to, 1);
}

void collapseToAnchor(KELD_GUI_TIMELINE_ELEMENT *e)
{
    // Back to a single point at the anchor. With the direction cleared, the next shifted arrow
    // takes a new anchor from the locator.
    _KELD_GUI_TIMELINE_POINT_AT(e, e->keyAnchor, 0);
    e->keyDirection = 0;
}

}  // namespace

/* ---- keys ---------------------------------------------------------------------------------------------- */

uint32_t _KELD_GUI_TIMELINE_HANDLE_KEY(KELD_GUI_TIMELINE_ELEMENT *e, int16_t key)
{
    if (!e || !e->control || key < kLeft || key > kDown) return N_TIMELINE_A_DEFAULT;
    const uint16_t mods = CP_CORE_GET_MODKEYS();
    // At least one frame, so that a stored step of 0 still moves the locator.
    const uint32_t S = std::max<uint32_t>(e->arrowStep, 1);
    const bool horizontal = key == kLeft || key == kRight;
    if (!(mods & CP_MODKEY_SHIFT)) {
        const uint32_t L = framesOf(timeOf(e, N_TIMELINE_P_LOCATOR));
        // An arrow without shift ends the extension, so a later shifted arrow starts afresh from
        // the locator.
        e->keyDirection = 0;
        CPT T{};
        switch (key) {
        case kUp: T = boundary(e, atFrames(L), false); break;
        case kDown: T = boundary(e, atFrames(L), true); break;
        // Stops at time 0 instead of wrapping the unsigned count: at frame 3 with a step of 10,
        // min gives 3 and the result is 0.
        case kLeft: T = atFrames(L - std::min(L, S)); break;
        default: T = atFrames(L + S); break;
        }
        _KELD_GUI_TIMELINE_POINT_AT(e, T, 0);
        _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
        _KELD_GUI_TIMELINE_BROADCAST_LOCATOR(e, horizontal ? 1 : 0);
        // The locator is read back from the control, so the view follows the time the control
        // really holds and not the one asked for.
        show(e, timeOf(e, N_TIMELINE_P_LOCATOR), key == kLeft ? kTenthsBack : kTenthsOn);
        return N_TIMELINE_A_DEFAULT;
    }
    const CPT start = timeOf(e, N_TIMELINE_P_SEL_START), end = timeOf(e, N_TIMELINE_P_SEL_END);
    // Shift with control jumps to an extreme in one press. Up and down reach to time 0 or to the
    // end of the range, taking in contents under the drag tool and stretching the time selection
    // under the others; left and right put the locator on an end of the selection.
    if (mods & CP_MODKEY_CONTROL) {
        e->keyDirection = 0;
        const CPT L = timeOf(e, N_TIMELINE_P_LOCATOR), rangeEnd = timeOf(e, N_TIMELINE_P_RANGE_END);
        const bool contentTool = tool(e) == N_TIMELINE_TOOL_DRAG;
        switch (key) {
        case kUp:
            if (contentTool) {
                _KELD_GUI_TIMELINE_POINT_AT(e, L, 0);
                _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
                // An empty CPT is time 0, so this takes in the contents of all tracks from the
                // beginning up to the locator. L was read before the selection was touched.
                selectEverywhere(e, CPT{}, L);
            } else {
                _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_SEL_START, CPT{}, 0);
            }
            break;
        case kDown:
            if (contentTool) {
                _KELD_GUI_TIMELINE_POINT_AT(e, L, 0);
                _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
                selectEverywhere(e, L, rangeEnd);
            } else {
                _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_SEL_END, rangeEnd, 0);
                _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_LOCATOR, rangeEnd, 0);
            }
            break;
        case kLeft:
            // Uses the start read on entry. Only the locator is set here; the direction was
            // cleared above, so a following shift-arrow extends from this new place.
            _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_LOCATOR, start, 0);
            show(e, start, kTenthsBack);
            break;
        default:
            _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_LOCATOR, end, 0);
            show(e, end, kTenthsOn);
            break;
        }
        _KELD_GUI_TIMELINE_BROADCAST_LOCATOR(e, 0);
        afterChange(e);
        return N_TIMELINE_A_DEFAULT;
    }
    // Shift alone: the selection grows or shrinks from the key anchor.
    if (e->keyDirection == 0) {
        // The first shifted arrow fixes the anchor and which end moves; later presses keep both.
        // Left and up begin by moving the start, right and down by moving the end, and an opposite
        // arrow then shrinks the selection from that same side.
        e->keyAnchor = timeOf(e, N_TIMELINE_P_LOCATOR);
        e->keyDirection = key == kLeft || key == kUp ? -1 : 1;
    }
    const uint32_t anchor = framesOf(e->keyAnchor), s = framesOf(start), t = framesOf(end);
    // The locator travels with a moving end, while setStart sets the start alone.
    const auto setEnd = [&](const CPT &x) {
        _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_SEL_END, x, 0);
        _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_LOCATOR, x, 0);
    };
    const auto setStart = [&](const CPT &x) { _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_SEL_START, x, 0); };
    switch (key) {
    case kLeft:
        if (e->keyDirection < 0) setStart(atFrames(s - std::min(s, S)));
        else if (t <= anchor + S) collapseToAnchor(e);
        else setEnd(atFrames(t - S));
        break;
    case kRight:
        if (e->keyDirection > 0) setEnd(atFrames(t + S));
        else if (s + S >= anchor) collapseToAnchor(e);
        else setStart(atFrames(s + S));
        break;
    case kUp:
        if (e->keyDirection < 0) setStart(boundary(e, start, false));
        else if (const CPT b = boundary(e, end, false); cmp(b, e->keyAnchor) >= 0) setEnd(b);
        else collapseToAnchor(e);
        break;
    default:
        if (e->keyDirection > 0) setEnd(boundary(e, end, true));
        else if (const CPT b = boundary(e, start, true); cmp(b, e->keyAnchor) >= 0) collapseToAnchor(e);
        else setStart(b);
        break;
    }
    _KELD_GUI_TIMELINE_BROADCAST_LOCATOR(e, horizontal ? 1 : 0);
    // Only left and right bring a time into view. Up and down leave the scroll position to
    // afterChange, which just redraws.
    if (key == kLeft) show(e, timeOf(e, N_TIMELINE_P_LOCATOR), kTenthsBack);
    else if (key == kRight) show(e, timeOf(e, N_TIMELINE_P_SEL_END), kTenthsOn);
    afterChange(e);
    return N_TIMELINE_A_DEFAULT;
}

/* ---- clicks --------------------------------------------------------------------------------------------- */

uint32_t _KELD_GUI_TIMELINE_HANDLE_CLICK(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, const CPT *time)
{
    if (!e || !e->control || !time) return N_TIMELINE_A_DEFAULT;
    // A click ends any extension by keys. A shift-click with the select tool sets the direction
    // again below, so that arrows can carry on from it.
    e->keyDirection = 0;
    const CPT T = *time;
    const uint16_t mods = CP_CORE_GET_MODKEYS();
    const bool shift = mods & CP_MODKEY_SHIFT, option = mods & CP_MODKEY_OPTION, command = mods & CP_MODKEY_CMD;
    switch (tool(e)) {
    case N_TIMELINE_TOOL_SELECT: {
        if (!shift) {
            _KELD_GUI_TIMELINE_POINT_AT(e, T, 0);
        } else {
            const CPT s = timeOf(e, N_TIMELINE_P_SEL_START), t = timeOf(e, N_TIMELINE_P_SEL_END);
            // Kept from before this click changes the selection. A double click with shift reads
            // them back to widen the older selection.
            e->savedSelStart = s;
            e->savedSelEnd = t;
            const uint32_t x = framesOf(T), a = framesOf(s), b = framesOf(t);
            if (a != b) {
                const uint32_t toStart = x > a ? x - a : a - x, toEnd = x > b ? x - b : b - x;
                // The end nearer to the click moves. In a selection from 100 to 200, a click at
                // 170 is 70 from the start and 30 from the end, so the end goes to 170; at 150 the
                // distances are equal and the start moves.
                if (toStart > toEnd) {
                    // The end that stays becomes the key anchor and the direction names the one
                    // that moved, so shift-arrows go on from where the click left off.
                    e->keyAnchor = s, e->keyDirection = 1;
                    _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_SEL_END, T, 0);
                } else {
                    e->keyAnchor = t, e->keyDirection = -1;
                    _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_SEL_START, T, 0);
                }
            } else {
                // With an empty selection there is no nearer end. The locator is the anchor, a
                // click after the start moves the end, and a click on or before it moves the
                // start.
                e->keyAnchor = timeOf(e, N_TIMELINE_P_LOCATOR);
                e->keyDirection = a < x ? 1 : -1;
                _KELD_GUI_TIMELINE_SET_TIME(e, a < x ? N_TIMELINE_P_SEL_END : N_TIMELINE_P_SEL_START, T, 0);
            }
        }
        // A click with this tool works on time, so contents that were selected lose their
        // selection.
        _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
        KELD_GUI_TIMELINE_BROADCAST b{};
        b.timelineId = e->record.recordId;
        b.p[1] = e->control->ownerData;
        b.timeA = T;
        _KELD_GUI_TIMELINE_BROADCAST(KELD_GUI_WM_TL_LOCATOR, &b);
        _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
        return N_TIMELINE_A_HANDLED;
    }
    case N_TIMELINE_TOOL_DRAG: {
        // Done before the returns below, so it also happens for a click that finds no content.
        _KELD_GUI_TIMELINE_POINT_AT(e, timeOf(e, N_TIMELINE_P_LOCATOR), 0);
        // Level curves take clicks on audio tracks once a level track set is there.
        if (_KELD_GUI_TIMELINE_TRACKS_GET_BASE_FLAVOR(e, trackId, nullptr) == KELD_GUI_TIMELINE_AUDIO &&
            !e->levelTrackSet)
            return N_TIMELINE_A_DEFAULT;
        ContentData c{};
        if (!e->timelineObject || !contentAt(e, trackId, T, &c)) {
            _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
            // Hours of 0xFF mark that there is no anchor. The next shift-click then acts on the
            // clicked content and sets an anchor instead of selecting a range.
            e->clickAnchor = CPT{0xFF, 0xFF, 0xFF, 0xFF, 0};
            afterChange(e);
            return N_TIMELINE_A_DEFAULT;
        }
        const bool anchored = e->clickAnchor.hours != 0xFF;
        if (!shift) e->clickAnchor = T;
        // Option alone toggles just the clicked content: its group is not read and the rest of the
        // selection stays.
        if (option && !shift) {
            if (_KELD_GUI_TIMELINE_CONTENT_IS_SELECTED(e, c.contentId)) _KELD_GUI_TIMELINE_CONTENT_DESELECT(e, c.contentId);
            else _KELD_GUI_TIMELINE_CONTENT_SELECT(e, c.contentId, c.trackId, 1);
            afterChange(e);
            return N_TIMELINE_A_DEFAULT;
        }
        std::vector<ContentData> group;
        // Comes before the deselection, so a group that cannot be read leaves the selection as it
        // was.
        if (!groupOf(e, c, &group)) return N_TIMELINE_A_DEFAULT;
        // Taken once, before the loop, so every member of the group follows the state of the
        // clicked content. A group that was partly selected ends up wholly selected or wholly
        // deselected.
        const bool wasSelected = _KELD_GUI_TIMELINE_CONTENT_IS_SELECTED(e, c.contentId);
        // Command adds to the selection or takes from it; without it the old selection is
        // replaced.
        if (!command) _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
        if (shift && anchored) {
            const CPT &a = cmp(e->clickAnchor, T) <= 0 ? e->clickAnchor : T, &b = cmp(e->clickAnchor, T) <= 0 ? T : e->clickAnchor;
            // The range runs between the anchor and the click in time order, on the clicked track.
            // Option turns off the last argument, which selectEverywhere sets to bring in groups.
            // The anchor is left alone, so several shift-clicks in a row all measure from the same
            // place.
            if (!_KELD_GUI_TIMELINE_CONTENT_SELECT_BY_RANGE(e, trackId, &a, &b, option ? 0 : 1)) SYS_BEEP(kBeep);
        } else {
            if (shift) e->clickAnchor = T;
            for (const ContentData &m : group) {
                if (command && wasSelected) _KELD_GUI_TIMELINE_CONTENT_DESELECT(e, m.contentId);
                else _KELD_GUI_TIMELINE_CONTENT_SELECT(e, m.contentId, m.trackId, 1);
            }
        }
        afterChange(e);
        return N_TIMELINE_A_DEFAULT;
    }
    default: return N_TIMELINE_A_DEFAULT;
    }
}

uint32_t _KELD_GUI_TIMELINE_HANDLE_DOUBLE_CLICK(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, const CPT *time)
{
    if (!e || !e->control || !time || !e->timelineObject) return N_TIMELINE_A_DEFAULT;
    ContentData c{};
    const uint16_t mods = CP_CORE_GET_MODKEYS();
    switch (tool(e)) {
    case N_TIMELINE_TOOL_SELECT: {
        uint8_t selected = 0;
        N_TIMELINE_TRACK_GET_PROPERTY(e->control, trackId, N_TIMELINE_TP_SELECTED, &selected);
        // A content sets the time selection only when its track is selected; otherwise the
        // selection stays, but the broadcast and the redraw still follow.
        if (selected && contentAt(e, trackId, *time, &c)) {
            CPT s = c.start, t = c.end;
            if (mods & CP_MODKEY_SHIFT) {
                // Widens to cover the content and the selection saved by the click handler. A
                // content from 100 to 200 with a saved selection from 50 to 120 gives 50 to 200.
                if (cmp(e->savedSelStart, s) < 0) s = e->savedSelStart;
                if (cmp(e->savedSelEnd, t) > 0) t = e->savedSelEnd;
            }
            _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_SEL_START, s, 0);
            _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_SEL_END, t, 0);
        }
        _KELD_GUI_TIMELINE_BROADCAST_LOCATOR(e, 0);
        afterChange(e);
        return N_TIMELINE_A_HANDLED;
    }
    case N_TIMELINE_TOOL_DRAG: {
        if (!contentAt(e, trackId, *time, &c)) return N_TIMELINE_A_DEFAULT;
        std::vector<ContentData> group;
        // Option edits the clicked content alone and skips reading the group. A group that cannot
        // be read falls back to the same single content, so the dialog opens either way.
        if ((mods & CP_MODKEY_OPTION) || !groupOf(e, c, &group)) group.assign(1, c);
        _KELD_GUI_TIMELINE_CONTENT_EDIT_GROUP(e, group.data(), uint32_t(group.size()), c.contentId);
        return N_TIMELINE_A_HANDLED;
    }
    default: return N_TIMELINE_A_DEFAULT;
    }
}

uint32_t _KELD_GUI_TIMELINE_HANDLE_CLICK_IN_TRACK_NAME_BOX(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId,
                                                           const CP_POINT *point, const CP_RECT *box)
{
    if (!e || !e->control || !point || !box) return N_TIMELINE_A_DEFAULT;
    const CP_POINT p = *point;
    const CP_RECT &r = *box;
    // The top and left edges belong to the box, the bottom and right ones do not, so two boxes
    // that share an edge cannot both claim a click.
    const auto in = [&](int16_t top, int16_t left, int16_t bottom, int16_t right) {
        return p.v >= top && p.v < bottom && p.h >= left && p.h < right;
    };
    KELD_GUI_TIMELINE_TRACK_DATA *d = _KELD_GUI_TIMELINE_TRACK_DATA_OF(e, trackId);
    int16_t level = 0;
    N_TIMELINE_GET_PROPERTY(e->control, N_TIMELINE_P_HEIGHT, &level);
    // The enable button: shown flipped at once, put back when the server refuses.
    const CP_RECT enable = _KELD_GUI_TIMELINE_ENABLE_BUTTON_RECT(r, level);
    if (in(enable.top, enable.left, enable.bottom, enable.right)) {
        if (!d || !e->timelineObject) return N_TIMELINE_A_DEFAULT;
        // The old bit is kept so that either failure path can restore it: an immediate one here, a
        // later one in the completion.
        const uint32_t before = d->info.flags & KELD_GUI_TIMELINE_TRACK_ENABLED;
        d->info.flags ^= KELD_GUI_TIMELINE_TRACK_ENABLED;
        // Packs all that the completion needs, with no pointer that could outlive the element: the
        // old state in bit 63, 31 bits of owner data from bit 32 and the track in the low 32 bits.
        // Was enabled, owner 5 and track 7 give 0x8000000500000007. It relies on
        // KELD_GUI_TIMELINE_TRACK_ENABLED being bit 0 and on a 64-bit uintptr_t.
        const uintptr_t refcon = (uintptr_t(before) << 63) | (uintptr_t(e->control->ownerData & 0x7FFFFFFF) << 32) |
                                 trackId;
        if (!KELD_COM_TL_TRACK_SET_FLAGS_EXT(e->timelineObject, trackId, d->info.flags,
                                             _KELD_GUI_TIMELINE_TRACK_FLAGS_COMPLETION, refcon)) {
            // The request could not be started, so the flip is undone here. Only the enable bit is
            // put back; the other flags keep their values.
            d->info.flags = (d->info.flags & ~KELD_GUI_TIMELINE_TRACK_ENABLED) | before;
            SYS_BEEP(kBeep);
        }
        N_TIMELINE_REDRAW(e->control, trackId);
        return N_TIMELINE_A_DEFAULT;
    }
    // The pan and volume buttons answer only on audio tracks, and only below the largest height. A
    // click elsewhere in the box goes on to select the track.
    if (d && d->info.flavour == KELD_GUI_TIMELINE_AUDIO && level < KELD_GUI_TIMELINE_HEIGHT_MAX) {
        // Each button is 17 wide and 14 high, and volume lies 19 to the left of pan. With r.right
        // at 200, pan covers 179 up to 196 and volume 160 up to 177, with a gap of 2 between them.
        const int16_t top = int16_t(r.bottom - 18), bottom = int16_t(r.bottom - 4), pRight = int16_t(r.right - 4),
                      pLeft = int16_t(r.right - 21);
        uint32_t bit = 0;
        if (in(top, pLeft, bottom, pRight)) bit = KELD_GUI_TIMELINE_SHOW_PAN;
        else if (in(top, int16_t(pLeft - 19), bottom, int16_t(pRight - 19))) bit = KELD_GUI_TIMELINE_SHOW_VOLUME;
        if (bit) {
            // What is displayed is local to this element's track data, so unlike the enable flag
            // it is flipped without asking the server.
            d->displayBits ^= bit;
            N_TIMELINE_REDRAW(e->control, trackId);
            return N_TIMELINE_A_DEFAULT;
        }
    }
    uint8_t selected = 0;
    N_TIMELINE_TRACK_GET_PROPERTY(e->control, trackId, N_TIMELINE_TP_SELECTED, &selected);
    // Flips only this track's selection; the other tracks keep theirs.
    selected = selected ? 0 : 1;
    N_TIMELINE_TRACK_SET_PROPERTY(e->control, trackId, N_TIMELINE_TP_SELECTED, &selected, 0);
    _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
    afterChange(e);
    return N_TIMELINE_A_DEFAULT;
}

void _KELD_GUI_TIMELINE_TRACK_FLAGS_COMPLETION(int32_t ok, uintptr_t refcon)
{
    // On success the flip made at the click already shows the right state.
    if (ok) return;
    // An element or a track that went meanwhile has nothing to put back.
    KELD_GUI_TIMELINE_ELEMENT *e = _KELD_GUI_TIMELINE_OF(uint32_t(refcon >> 32) & 0x7FFFFFFF);
    const uint32_t trackId = uint32_t(refcon);
    KELD_GUI_TIMELINE_TRACK_DATA *d = e ? _KELD_GUI_TIMELINE_TRACK_DATA_OF(e, trackId) : nullptr;
    if (!d) return;
    SYS_BEEP(kBeep);
    // Undoes the packing of the click handler: the top bit says whether the track was enabled. The
    // flags are merged, so changes to other bits made while the request was under way survive.
    const uint32_t before = (refcon >> 63) ? KELD_GUI_TIMELINE_TRACK_ENABLED : 0;
    d->info.flags = (d->info.flags & ~KELD_GUI_TIMELINE_TRACK_ENABLED) | before;
    N_TIMELINE_REDRAW(e->control, trackId);
}

/* ---- cursors -------------------------------------------------------------------------------------------- */

uint32_t _KELD_GUI_TIMELINE_HANDLE_CURSOR(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, const CPT *time,
                                          uint16_t *cursor)
{
    if (!e || !cursor || !time || !e->control) return N_TIMELINE_A_DEFAULT;
    // TAKEN goes together with a filled in cursor; the other returns leave *cursor untouched.
    const auto answer = [&](uint16_t id) {
        *cursor = id;
        return N_TIMELINE_A_TAKEN;
    };
    // Tested before the plain drag below, which would hide the snap cursors. They point the way
    // the drag last moved.
    if (e->dragging && e->magnetized) return answer(e->dragRight ? KELD_GUI_TIMELINE_CURS_SNAP_LATER
                                                                : KELD_GUI_TIMELINE_CURS_SNAP_EARLIER);
    // While one of these goes on, the content under the mouse has no say in the cursor.
    if (e->dragging || e->selecting || e->trimming) return N_TIMELINE_A_DEFAULT;
    if (e->slipping) return answer(e->slipCursor);
    ContentData c{};
    if (!trackId || !e->timelineObject || !contentAt(e, trackId, *time, &c)) return N_TIMELINE_A_DEFAULT;
    switch (tool(e)) {
    case N_TIMELINE_TOOL_TRIM: {
        if (!c.sourcePresent) return N_TIMELINE_A_DEFAULT;
        const uint32_t x = framesOf(*time), s = framesOf(c.start), t = framesOf(c.end);
        // Whether the tail is nearer than the head. In a content from 100 to 200, time 170 gives
        // 30 < 70 and so the tail; the exact middle, 50 < 50, counts as the head. The unsigned
        // differences hold because the time lies within the content that was found.
        const bool nearEnd = t - x < x - s;
        if (!(CP_CORE_GET_MODKEYS() & CP_MODKEY_SHIFT)) {
            uint32_t left = 0, right = 0;
            // Slipping is offered first, and the trim cursors appear only where it is not
            // possible. A zero in left is checked before one in right, and the plain slip cursor
            // needs both to be nonzero.
            if (_KELD_GUI_TIMELINE_HANDLE_SLIP_CAN_SLIP(e, c, *time, &left, &right))
                return answer(!left ? KELD_GUI_TIMELINE_CURS_SLIP_LEFT
                              : !right ? KELD_GUI_TIMELINE_CURS_SLIP_RIGHT
                                       : KELD_GUI_TIMELINE_CURS_SLIP);
            return answer(nearEnd ? KELD_GUI_TIMELINE_CURS_TRIM_TAIL : KELD_GUI_TIMELINE_CURS_TRIM_HEAD);
        }
        // With shift the cursor shows a roll at the nearer end, or nothing special when that end
        // cannot be rolled.
        if (_KELD_GUI_TIMELINE_HANDLE_TRIM_CAN_TRIM_HEAD_AND_TAIL(e, trackId, c, nearEnd ? 1 : 0))
            return answer(KELD_GUI_TIMELINE_CURS_ROLL);
        return N_TIMELINE_A_DEFAULT;
    }
    case N_TIMELINE_TOOL_DRAG: return answer(KELD_GUI_TIMELINE_CURS_CONTENT);
    default: return N_TIMELINE_A_DEFAULT;
    }
}

/* ---- dragging the selected contents ---------------------------------------------------------------------- */

namespace {

uint32_t draggedCount(const KELD_GUI_TIMELINE_ELEMENT *e)
{
    // The list ends with a 0, which HANDLE_DRAG_START provides by allocating one cleared slot more
    // than it fills. Without a list the count is 0.
    uint32_t n = 0;
    while (e->draggedContents && e->draggedContents[n]) n++;
    return n;
}

void dragDone(KELD_GUI_TIMELINE_ELEMENT *e)
{
    // Clears the flags and frees the list but leaves dragModifiers, dragRight and magnetDistance.
    // HANDLE_DRAG_END still reads the modifiers afterwards.
    e->dragging = 0;
    e->magnetized = 0;
    MEM_DISPOSE_PTR(&e->draggedContents);
}

// Moves the selection by a signed number of frames: 1 when it may go.
bool mayMove(KELD_GUI_TIMELINE_ELEMENT *e, int64_t by)
{
    CPD offset{};
    // Splits the signed distance into a size and a direction: -25 becomes an offset of 25 with the
    // backwards flag at 1. Sizes too large for 32 bits are held at the largest value instead of
    // wrapping.
    CPD_MAKE_FROM_FRAMES(&offset, uint32_t(std::min<int64_t>(by < 0 ? -by : by, UINT32_MAX)));
    // Only asks; moveBy does the moving. The dragged contents are passed as the ones to skip, so
    // they do not block each other or themselves.
    return _KELD_GUI_TIMELINE_HANDLE_DRAG_CAN_DROP_TEST(e, &offset, by < 0 ? 1 : 0, e->draggedContents,
                                                        draggedCount(e)) == 1;
}

bool moveBy(KELD_GUI_TIMELINE_ELEMENT *e, int64_t by)
{
    CPD offset{};
    CPD_MAKE_FROM_FRAMES(&offset, uint32_t(std::min<int64_t>(by < 0 ? -by : by, UINT32_MAX)));
    // Acts on the element's current selection and not on draggedContents, so it still works after
    // dragDone has freed that list.
    return _KELD_GUI_TIMELINE_CONTENT_SELECTION_MOVE(e, &offset, by < 0 ? 1 : 0) == 1;
}

}  // namespace

uint32_t _KELD_GUI_TIMELINE_HANDLE_DRAG_START(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, const CPT *time,
                                              uint32_t *tracks, CPT *start, CPT *end)
{
    ContentData c{};
    if (!e || !e->control || !time || !tracks || !start || !end || !e->timelineObject || !contentAt(e, trackId, *time, &c))
        return N_TIMELINE_A_DEFAULT;
    // Dragging a content that is not selected first selects it with its group. One that is
    // selected already takes the whole selection along.
    if (!_KELD_GUI_TIMELINE_CONTENT_IS_SELECTED(e, c.contentId)) {
        std::vector<ContentData> group;
        if (!groupOf(e, c, &group)) return N_TIMELINE_A_DEFAULT;
        _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
        for (const ContentData &m : group) _KELD_GUI_TIMELINE_CONTENT_SELECT(e, m.contentId, m.trackId, 1);
        afterChange(e);
    }
    // The tracks of the selected contents, each once, within the control's slots.
    uint32_t n = 0;
    // The caller's array is taken to have a slot for each track of the control, so the count stops
    // there.
    for (uint32_t i = 0; i < e->selectedCount && n < e->control->trackCount; i++)
        if (std::find(tracks, tracks + n, e->selected[i].trackId) == tracks + n) tracks[n++] = e->selected[i].trackId;
    CPT s{}, t{};
    if (!n || !_KELD_GUI_TIMELINE_CONTENT_GET_SELECTION_TIME(e, 0, &s, &t)) return N_TIMELINE_A_DEFAULT;
    MEM_DISPOSE_PTR(&e->draggedContents);
    // The extra slot stays 0 from the clear and ends the list for draggedCount.
    e->draggedContents = static_cast<uint32_t *>(
        MEM_NEW_PTR((e->selectedCount + 1) * uint32_t(sizeof(uint32_t)), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!e->draggedContents) return N_TIMELINE_A_DEFAULT;
    for (uint32_t i = 0; i < e->selectedCount; i++) e->draggedContents[i] = e->selected[i].contentId;
    // Frozen at the start: the drop test and the end of the drag use these, so pressing or
    // releasing a key on the way changes nothing.
    e->dragModifiers = CP_CORE_GET_MODKEYS();
    *start = s;
    *end = t;
    e->dragging = 1;
    e->magnetized = 0;
    // The first drop test compares its position with this to find the direction of the drag.
    e->dragPosition = s;
    return N_TIMELINE_A_DRAG;
}

int32_t _KELD_GUI_TIMELINE_HANDLE_DRAG_CAN_DROP_TEST(KELD_GUI_TIMELINE_ELEMENT *e, const CPD *offset, uint8_t backwards,
                                                     const uint32_t *skip, uint32_t skipCount)
{
    if (!e || !offset) return 0;
    const uint32_t by = CPD_TO_FRAMES(offset);
    // All or nothing: one content that cannot be read or does not fit refuses the whole move.
    for (uint32_t i = 0; i < e->selectedCount; i++) {
        ContentData d{};
        if (KELD_COM_TL_CONTENT_GET_DATA(e->timelineObject, e->selected[i].trackId, e->selected[i].contentId, &d) != 1)
            return 0;
        const uint32_t s = framesOf(d.start), t = framesOf(d.end);
        // Also keeps the unsigned subtraction below from wrapping.
        if (backwards && by > s) return 0;   // before time 0
        const uint32_t ms = backwards ? s - by : s + by, mt = backwards ? t - by : t + by;
        // Narrowed by a frame at each end: touching a neighbour is allowed.
        const CPT from = atFrames(ms + 1), to = atFrames(mt > ms + 1 ? mt - 1 : ms + 1);
        if (!KELD_COM_TL_TRACK_IS_FREE(e->timelineObject, d.trackId, &from, &to, skip, uint16_t(skipCount))) return 0;
    }
    return 1;
}

uint32_t _KELD_GUI_TIMELINE_HANDLE_DRAG_CAN_DROP(KELD_GUI_TIMELINE_ELEMENT *e, const CPT *origin, const CPT *position)
{
    if (!e || !origin || !position) return N_TIMELINE_A_DEFAULT;
    const int64_t O = framesOf(*origin), P = framesOf(*position);
    // The direction comes from the previous position, not from the origin, so it turns as soon as
    // the mouse does. No movement counts as going right.
    e->dragRight = P >= int64_t(framesOf(e->dragPosition));
    e->dragPosition = *position;
    // Set afresh at each position; a snap from an earlier one must not reach the drop.
    e->magnetized = 0;
    // Command alone turns off both the snapping and the test for room here. A drag back at its
    // origin is accepted without a test, since nothing would move.
    if ((e->dragModifiers & CP_MODKEY_CMD_ALONE) || P == O) return N_TIMELINE_A_ACCEPT;
    const int64_t by = P - O;
    if (e->magnetism) {
        CPD offset{};
        CPD_MAKE_FROM_FRAMES(&offset, uint32_t(by < 0 ? -by : by));
        uint32_t d = 0;
        const uint8_t backwards = by < 0 ? 1 : 0;
        const int32_t found =
            e->dragRight ? _KELD_GUI_TIMELINE_CONTENT_MAGNETIZE_TO_NEXT(e, &offset, backwards, &d, e->draggedContents,
                                                                        draggedCount(e))
                         : _KELD_GUI_TIMELINE_CONTENT_MAGNETIZE_TO_PREVIOUS(e, &offset, backwards, &d,
                                                                            e->draggedContents, draggedCount(e), 0);
        if (found && d < e->magnetThreshold) {
            // The snap adds to the movement in the direction of the drag. With d at 3, a move of
            // 40 going right becomes 43, and a move of -40 going left becomes -43.
            const int64_t snapped = e->dragRight ? by + d : by - int64_t(d);
            // A snapped place without room is given up, and the unsnapped distance is tried below.
            if (mayMove(e, snapped)) {
                e->magnetized = 1;
                e->magnetDistance = d;
                return N_TIMELINE_A_ACCEPT;
            }
        }
    }
    return mayMove(e, by) ? N_TIMELINE_A_ACCEPT : N_TIMELINE_A_DEFAULT;
}

uint32_t _KELD_GUI_TIMELINE_HANDLE_DRAG_END(KELD_GUI_TIMELINE_ELEMENT *e, const CPT *origin, const CPT *dropStart,
                                            const CPT *dropEnd)
{
    if (!e || !origin || !dropStart || !dropEnd) return N_TIMELINE_A_HANDLED;
    // Must be copied before dragDone, which clears the magnetized flag.
    const bool magnetized = e->magnetized, right = e->dragRight;
    const uint32_t distance = e->magnetDistance;
    dragDone(e);
    const int64_t O = framesOf(*origin), D = framesOf(*dropStart), E = framesOf(*dropEnd);
    const bool toMarkers = e->dragModifiers & CP_MODKEY_OPTION;
    int64_t N = D;
    // Repeats the snap of the last drop test: a drop at 140 with a distance of 3 lands at 143
    // going right and at 137 going left, but not before 0. Option drops at markers and ignores the
    // snap.
    if (magnetized && !toMarkers) N = right ? D + distance : std::max<int64_t>(0, D - distance);
    // Nothing to move, so there is no beep and the locator stays.
    if (N == O) return N_TIMELINE_A_HANDLED;
    if (!toMarkers) {
        // After a move the locator goes to the new start of the contents; if the move is refused
        // it stays where it was.
        if (moveBy(e, N - O)) _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_LOCATOR, atFrames(uint32_t(N)), 1);
        else SYS_BEEP(kBeep);
    } else {
        CPT marker{};
        const bool later = O < D;
        // The search starts from the edge that leads: the end of the drop for a move to later, its
        // start for a move to earlier.
        const CPT from = atFrames(uint32_t(later ? E : D));
        if (later ? !_KELD_GUI_TIMELINE_MARKER_FIND_NEXT(e, &from, &marker)
                  : !_KELD_GUI_TIMELINE_MARKER_FIND_PREVIOUS(e, &from, &marker)) {
            SYS_BEEP(kBeep);
            _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
            return N_TIMELINE_A_DEFAULT;
        }
        // That same edge lands on the marker. Dragged from 100 to a drop from 150 to 250 with the
        // next marker at 300, the new start is 300 - 100 = 200 and the move is 100. Going earlier,
        // the start itself goes to the marker.
        const int64_t to = int64_t(framesOf(marker)) - (later ? E - D : 0);
        // The new start is negative when the marker lies closer to time 0 than the selection is
        // long.
        if (to < 0 || !moveBy(e, to - O)) SYS_BEEP(kBeep);
    }
    _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
    return N_TIMELINE_A_HANDLED;
}

uint32_t _KELD_GUI_TIMELINE_HANDLE_DRAG_FAILED(KELD_GUI_TIMELINE_ELEMENT *e)
{
    if (!e) return N_TIMELINE_A_DEFAULT;
    SYS_BEEP(kBeep);
    // Needed here too, since the drag end handler that otherwise frees the list does not take part
    // in this path.
    dragDone(e);
    return N_TIMELINE_A_DEFAULT;
}

/* ---- drops from other windows ---------------------------------------------------------------------------- */

uint32_t _KELD_GUI_TIMELINE_HANDLE_DROP(KELD_GUI_TIMELINE_ELEMENT *e, const KELD_GUI_DROPPED_THING *things,
                                        uint32_t count, const CPT *time)
{
    if (!e || !e->control || !things || !time) return N_TIMELINE_A_DEFAULT;
    uint32_t bin = 0;
    for (uint32_t i = 0; i < count; i++) {
        const KELD_GUI_DROPPED_THING &t = things[i];
        // Remembered for the broadcast, so a bin counts only when it stands before the clip in the
        // list.
        if (t.type == KELD_GUI_THING_BIN) bin = t.id;
        if (t.type != KELD_GUI_THING_CLIP && t.type != kClipRecord) continue;
        // With command alone the clip goes to the locator instead of the place of the drop.
        const CPT place = (CP_CORE_GET_MODKEYS() & CP_MODKEY_CMD_ALONE) ? timeOf(e, N_TIMELINE_P_LOCATOR) : *time;
        KELD_GUI_TIMELINE_CLIP clip{};
        clip.clipId = t.id;
        // Points to the local above, which lasts until the call below has returned.
        clip.placement = &place;
        clip.rate = 1.0;
        // An id of 0 names no clip and is answered with a beep, like a clip that could not be
        // added.
        if (t.id && KELD_GUI_TIMELINE_CLIP_ADD(e, clip)) {
            KELD_GUI_TIMELINE_BROADCAST b{};
            b.timelineId = e->record.recordId;
            b.p[0] = e->control->ownerData;
            b.p[1] = t.id;
            b.p[2] = bin;
            _KELD_GUI_TIMELINE_BROADCAST(KELD_GUI_WM_TL_CLIP_DROPPED, &b);
        } else {
            SYS_BEEP(kBeep);
        }
        if (e->control->paneWindow) CP_WIND_SETFOCUS(e->control->paneWindow, N_TIMELINE_E_TRACKS);
        // One drop places one clip: the first of either kind ends the loop, whether or not it
        // could be added.
        break;
    }
    return N_TIMELINE_A_DEFAULT;
}

/* ---- the level curves' own drags ------------------------------------------------------------------------- */

uint32_t _KELD_GUI_TIMELINE_HANDLE_CUSTOM_DRAG(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId,
                                               const N_TIMELINE_CLICK_INFO *drag)
{
    if (!e || !e->control || !drag || !e->levelTrackSet) return N_TIMELINE_A_DEFAULT;
    const KELD_GUI_TIMELINE_TRACK_DATA *d = _KELD_GUI_TIMELINE_TRACK_DATA_OF(e, trackId);
    if (!d || d->info.flavour != KELD_GUI_TIMELINE_AUDIO) return N_TIMELINE_A_DEFAULT;
    // Set as soon as a curve is displayed, before it is known whether one of them takes the click.
    if (d->displayBits) e->curveDrag = 1;
    const uint32_t component = d->info.componentId;
    // Pan is asked first, and volume only when pan is hidden or did not take the click, so one
    // click cannot drag both curves. The pan curve's track number is the component's plus a fixed
    // offset.
    const bool taken =
        ((d->displayBits & KELD_GUI_TIMELINE_SHOW_PAN) &&
         _KELD_GUI_TIMELINE_RVP_TRACK_CLICK(e, component + KELD_GUI_TIMELINE_PAN_TRACK_OFFSET, drag)) ||
        ((d->displayBits & KELD_GUI_TIMELINE_SHOW_VOLUME) && _KELD_GUI_TIMELINE_RVP_TRACK_CLICK(e, component, drag));
    if (!taken) return N_TIMELINE_A_DEFAULT;
    // Reached only when a curve took the click; otherwise the selection and the buttons are left
    // alone.
    _KELD_GUI_TIMELINE_POINT_AT(e, timeOf(e, N_TIMELINE_P_LOCATOR), 1);
    _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
    return N_TIMELINE_A_TAKEN;
}
