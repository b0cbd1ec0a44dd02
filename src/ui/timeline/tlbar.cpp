/*
 * tlbar.cpp -- the timeline element's command bar 'cuco' (the edit,
 * edge-move and marker buttons and the busy indicator in the control's
 * custom-controls area), the rule that enables its buttons, and the view
 * settings kept in the timeline's user data; see tlelem.h.
 *
 * The settings block: entries back to back, each a tag and its payload,
 * all numbers least significant byte first, so that a station of either
 * byte order reads what another wrote. The field holds 1020 bytes after
 * its length word: a block that would not fit is cut before it is stored,
 * the markers first (the latest first), then the tracks (the last shown
 * first), with one message. Reading stops at an unknown tag or at an entry
 * that runs past the block's end.
 */
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "content/tlclip.h"
#include "controls/timelinepane.h"
#include "core/msgqueue.h"
#include "core/tools.h"
#include "draw/draw.h"
#include "gui/clipboard.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/pane.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "ui/timeline/tlelem.h"

namespace {

using Ids = std::vector<uint32_t>;

constexpr int16_t kBeep = 1;
// Tenths of the visible width, as _KELD_GUI_TIMELINE_VIEW_TO takes them: a jump back puts its
// target one tenth in from the left of the view, a jump on puts it nine tenths across.
constexpr uint32_t kTenthsBack = 1, kTenthsOn = 9;
// Entry sizes, tag included.
constexpr uint32_t kTag = 4, kShort = kTag + 2, kTime = kTag + 8,
                   kTrack = kTag + uint32_t(sizeof(KELD_GUI_TIMELINE_TRACK_USER_DATA));
// The bytes a block may take. _KELD_GUI_TIMELINE_USER_DATA_SAVE cuts markers and tracks until its
// count fits this.
constexpr uint32_t kRoom = KELD_COM_TL_PRFS_MAX - KELD_COM_TL_PRFS_LENGTH;
// The entries every block has: zoom, tool, selection, locator, view,
// height, key anchor and direction, marks.
constexpr uint32_t kFixed = 2 * kShort + 4 * kTime + kShort + kTime + kShort + 2 * kTime;
// Two shorts 12, four times 48, height 6, key anchor 12, key direction 6 and two marks 24 make
// 108. The save counts its room with kFixed, so an entry added to or taken from the save must
// change the sum too. With 1020 bytes of room, 912 are left for markers and tracks, which is 76
// markers of 12 bytes when there are no tracks.
static_assert(kFixed == 108);

int32_t cmp(const CPT &a, const CPT &b) { return CPT_COMPARE(&a, &b, nullptr); }

void beep(void) { SYS_BEEP(kBeep); }

// Gives a value whose bytes in memory run from least to most significant on either kind of
// machine, for structs that are copied whole into the block: 0x01020304 lies there as 04 03 02 01.
// The swap undoes itself, so the same call serves for reading.
uint32_t toLE(uint32_t v) { return std::endian::native == std::endian::little ? v : __builtin_bswap32(v); }

// Appends the lowest bytes of v, least significant first: 0x0102 in two bytes becomes 02 01. It
// shifts the value instead of copying memory, so the machine's byte order plays no part. More than
// four bytes would shift a 32-bit value too far.
void putLE(std::vector<uint8_t> &out, uint32_t v, uint32_t bytes)
{
    for (uint32_t i = 0; i < bytes; i++) out.push_back(uint8_t(v >> (8 * i)));
}

// The reverse of putLE. The result is not sign-extended: FF FF read as two bytes gives 65535, and
// the caller's cast to int16_t turns that into -1.
uint32_t getLE(const uint8_t *p, uint32_t bytes)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; i++) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

// A copy of the selected ids in selection order. moveToEdge hands it to the edge search as the ids
// to leave out, since the selection's own edges are no target for its own move.
Ids selectedIds(const KELD_GUI_TIMELINE_ELEMENT *e)
{
    Ids ids;
    for (uint32_t i = 0; i < e->selectedCount; i++) ids.push_back(e->selected[i].contentId);
    return ids;
}

/* ---- the command bar ------------------------------------------------------------------------------------ */

// S: a selected content holds the selection start; without any, the time
// selection (a point allowed) meets content on a selected track.
bool canSplit(KELD_GUI_TIMELINE_ELEMENT *e, const CPT &start)
{
    // Without selected contents the answer rests on the time selection alone. hit() makes the same
    // choice for the split button, so the two have to change together.
    if (!e->selectedCount) return _KELD_GUI_TIMELINE_VALID_SELECTION_FOR_EDIT(e, 0) == 1;
    for (uint32_t i = 0; i < e->selectedCount; i++) {
        ContentData d{};
        // Both ends count: for a content from 100 to 200 a start at 100 or at 200 enables the
        // split, one at 201 does not. A content whose data cannot be read is passed over and the
        // next one is tried.
        if (KELD_COM_TL_CONTENT_GET_DATA(e->timelineObject, e->selected[i].trackId, e->selected[i].contentId, &d) == 1 &&
            cmp(d.start, start) <= 0 && cmp(start, d.end) <= 0)
            return true;
    }
    return false;
}

// Buttons 1 and 2: the selected contents moved back to the edge before
// their span, or on to the edge after it.
bool moveToEdge(KELD_GUI_TIMELINE_ELEMENT *e, bool next)
{
    CPT s{}, t{};
    // s and t take the span of the selected contents as it is before the move; the new place of
    // the locator is worked out from them below. Returning false makes the window hook beep.
    if (!e->selectedCount || !_KELD_GUI_TIMELINE_CONTENT_GET_SELECTION_TIME(e, 0, &s, &t)) return false;
    const Ids skip = selectedIds(e);
    uint32_t d = 0;
    const int32_t found =
        next ? _KELD_GUI_TIMELINE_CONTENT_MAGNETIZE_TO_NEXT(e, nullptr, 0, &d, skip.data(), uint32_t(skip.size()))
             : _KELD_GUI_TIMELINE_CONTENT_MAGNETIZE_TO_PREVIOUS(e, nullptr, 0, &d, skip.data(), uint32_t(skip.size()), 1);
    // A distance of 0 means that the selection already lies at the edge, and the largest value is
    // taken as no distance at all. Neither moves anything, and the user hears the beep.
    if (!found || d == 0 || d == UINT32_MAX) return false;
    CPD by{};
    CPD_MAKE_FROM_FRAMES(&by, d);
    // The distance in frames is unsigned, so the direction goes along as a separate argument: 0
    // for on, 1 for back.
    if (!_KELD_GUI_TIMELINE_CONTENT_SELECTION_MOVE(e, &by, next ? 0 : 1)) return false;
    const uint32_t from = _KELD_GUI_TIMELINE_FRAMES(next ? t : s);
    // The edge that was reached: the old end plus the distance, or the old start less the
    // distance. A span from 100 to 150 moved by 30 gives 180 going on and 70 going back. The min
    // keeps the unsigned subtraction from wrapping: from 20 less 30 stops at 0.
    const CPT at = _KELD_GUI_TIMELINE_AT_FRAMES(next ? from + d : from - std::min(from, d));
    _KELD_GUI_TIMELINE_POINT_AT(e, at, 1);
    if (!_KELD_GUI_TIMELINE_IS_VISIBLE(e, at)) _KELD_GUI_TIMELINE_VIEW_TO(e, at, next ? kTenthsOn : kTenthsBack);
    return true;
}

// Buttons 12 and 13: to the marker before or after the locator, else to
// the start or the end.
bool toMarker(KELD_GUI_TIMELINE_ELEMENT *e, bool next)
{
    CPT locator{}, at{};
    // Failing to read the locator is the one case that returns false. Finding no marker is not a
    // failure, as the jump then goes to the start or the end.
    if (!_KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_LOCATOR, &locator)) return false;
    if (next ? !_KELD_GUI_TIMELINE_MARKER_FIND_NEXT(e, &locator, &at)
             : !_KELD_GUI_TIMELINE_MARKER_FIND_PREVIOUS(e, &locator, &at)) {
        // Cleared again, so that nothing a failed search may have left in it is used. Zero is the
        // start of the timeline; going on, the range end replaces it, and it stays zero if that
        // cannot be read.
        at = CPT{};
        if (next) _KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_RANGE_END, &at);
    }
    _KELD_GUI_TIMELINE_POINT_AT(e, at, 0);
    _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
    _KELD_GUI_TIMELINE_BROADCAST_LOCATOR(e, 0);
    // The view moves only when the target lies outside it. Otherwise it stays put and a redraw is
    // asked for, to show the new locator and the dropped selection.
    if (!_KELD_GUI_TIMELINE_IS_VISIBLE(e, at)) _KELD_GUI_TIMELINE_VIEW_TO(e, at, next ? kTenthsOn : kTenthsBack);
    else KELD_GUI_TIMELINE_ELEMENT_REDRAW(e);
    return true;
}

// Cut, copy and delete: the time range when it meets content on a
// selected track, else the selected contents.
bool rangeOrContents(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t kind, uint8_t ripple)
{
    // The time range wins even when contents are selected as well. If the edit of the range then
    // fails, the contents are not tried instead: the failure goes back to the caller.
    if (_KELD_GUI_TIMELINE_VALID_SELECTION_FOR_EDIT(e, 1)) return _KELD_GUI_TIMELINE_TRACKS_EDIT(e, kind, ripple) == 1;
    return _KELD_GUI_TIMELINE_CONTENT_EDIT(e, kind, ripple) == 1;
}

// Adds or deletes a marker at the locator's time. A locator that cannot be read and a marker call
// that returns 0 both give false, without a redraw.
bool markerAtLocator(KELD_GUI_TIMELINE_ELEMENT *e, bool add)
{
    CPT locator{};
    if (!_KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_LOCATOR, &locator)) return false;
    if (!(add ? _KELD_GUI_TIMELINE_MARKER_ADD(e, &locator) : _KELD_GUI_TIMELINE_MARKER_DELETE(e, &locator)))
        return false;
    KELD_GUI_TIMELINE_ELEMENT_REDRAW(e);
    return true;
}

// Carries out the command of one button and tells whether it worked; the window hook beeps on
// false. An item without a case here counts as done, so that a click on it stays silent.
bool hit(KELD_GUI_TIMELINE_ELEMENT *e, CPWIND *w, uint16_t item)
{
    switch (item) {
    case KELD_GUI_TIMELINE_BAR_PREVIOUS_EDGE:
    case KELD_GUI_TIMELINE_BAR_NEXT_EDGE: {
        const bool ok = moveToEdge(e, item == KELD_GUI_TIMELINE_BAR_NEXT_EDGE);
        // The button's value goes back to 0 whether or not the move worked, so that it does not
        // stay pressed.
        CP_ELEMENT_SETVAL(w, item, 0);
        return ok;
    }
    case KELD_GUI_TIMELINE_BAR_CUT: return rangeOrContents(e, KELD_GUI_TIMELINE_CUT, 0);
    case KELD_GUI_TIMELINE_BAR_RIPPLE_CUT: return rangeOrContents(e, KELD_GUI_TIMELINE_CUT, 1);
    case KELD_GUI_TIMELINE_BAR_COPY: return rangeOrContents(e, KELD_GUI_TIMELINE_COPY, 0);
    case KELD_GUI_TIMELINE_BAR_DELETE: return rangeOrContents(e, KELD_GUI_TIMELINE_DELETE, 0);
    case KELD_GUI_TIMELINE_BAR_RIPPLE_DELETE: return rangeOrContents(e, KELD_GUI_TIMELINE_DELETE, 1);
    case KELD_GUI_TIMELINE_BAR_PASTE:
    case KELD_GUI_TIMELINE_BAR_PASTE_AGAIN: return _KELD_GUI_TIMELINE_CLIPBOARD_ADD(e) == 1;
    case KELD_GUI_TIMELINE_BAR_SPLIT:
        // Selected contents come before the time range here, the other way round from
        // rangeOrContents. This is the order in which canSplit decides whether the button is
        // enabled.
        if (e->selectedCount) return _KELD_GUI_TIMELINE_CONTENT_EDIT(e, KELD_GUI_TIMELINE_SPLIT, 0) == 1;
        return _KELD_GUI_TIMELINE_VALID_SELECTION_FOR_EDIT(e, 0) &&
               _KELD_GUI_TIMELINE_TRACKS_EDIT(e, KELD_GUI_TIMELINE_SPLIT, 0) == 1;
    case KELD_GUI_TIMELINE_BAR_MARKER_ADD:
    case KELD_GUI_TIMELINE_BAR_MARKER_DELETE: return markerAtLocator(e, item == KELD_GUI_TIMELINE_BAR_MARKER_ADD);
    case KELD_GUI_TIMELINE_BAR_MARKER_PREVIOUS:
    case KELD_GUI_TIMELINE_BAR_MARKER_NEXT: {
        // The button shows 1 while the jump runs, since the jump also broadcasts the locator and
        // may redraw.
        CP_ELEMENT_SETVAL(w, item, 1);
        const bool ok = toMarker(e, item == KELD_GUI_TIMELINE_BAR_MARKER_NEXT);
        // CP_WM_KILLBEGIN clears commandBar. The test therefore keeps the value from being set on
        // a window that was closed while toMarker ran.
        if (e->commandBar == w) CP_ELEMENT_SETVAL(w, item, 0);
        return ok;
    }
    default: return true;
    }
}

// Puts the items in one row below the top of the area, each with its own height, width and
// horizontal place. It reads the sizes back from the elements, so it can run again at each
// CP_WM_SIZE.
void layOut(KELD_GUI_TIMELINE_ELEMENT *e, CPWIND *w)
{
    // The custom-controls area the bar is shown in.
    const auto *area = static_cast<const CPPANE *>(w->owningContainer);
    const CP_RECT bounds = area ? area->area : CP_WIND_GET_GDI_RECT(w);
    for (uint16_t i = 1; i <= KELD_GUI_TIMELINE_BAR_ITEMS; i++) {
        CP_RECT r{};
        // An item that was not created, such as a button whose CP_ELEMENT_ADD failed, has no
        // position and is passed over.
        if (!CP_ELEMENT_GETPOS(w, i, &r)) continue;
        const int16_t height = int16_t(r.bottom - r.top), width = int16_t(r.right - r.left);
        r.top = int16_t(bounds.top + KELD_GUI_TIMELINE_BAR_INSET);
        r.bottom = int16_t(r.top + height);
        // The busy indicator keeps to the right edge whatever the width of the area. With the edge
        // at 500, an inset of 4 and a width of 20 it would run from 476 to 496. Its element is not
        // moved: the rectangle is kept in busyRect, and drawBusy paints there.
        if (i == KELD_GUI_TIMELINE_BAR_BUSY) {
            r.right = int16_t(bounds.right - KELD_GUI_TIMELINE_BAR_INSET);
            r.left = int16_t(r.right - width);
            e->busyRect = r;
            continue;
        }
        CP_ELEMENT_SETPOS_EXTENDED(w, i, &r, 0);
    }
}

// Paints the indicator's frame and, inside it, the icon for the present job count. It relies on
// layOut having set busyRect.
void drawBusy(KELD_GUI_TIMELINE_ELEMENT *e, CPWIND *w)
{
    CPGDI *g = CP_WIND_GET_GDI(w);
    if (!g || !w->view) return;
    CP_VIEW_APPEARANCE_SHADOWRECT_EXT(w->view, &e->busyRect, 1, 0, 0, 1, 0, g);
    CP_RECT inner = e->busyRect;
    // One pixel in on each side, so that the icon does not cover the frame.
    inner.top++, inner.left++, inner.bottom--, inner.right--;
    // Any pending job selects the busy icon. If the chosen icon is null, because it could not be
    // loaded or is already disposed of, the frame stays empty.
    if (const CP_CICON *icon = e->pendingJobs ? e->busyIcon : e->idleIcon) DRW_DRAW_CICON(g, inner, icon);
}

}  // namespace

/* ---- the command bar's window hook ------------------------------------------------------------------------ */

uint32_t _KELD_GUI_TIMELINE_CUSTOM_CONTROLS_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index,
                                                     CPELEMENT *el, uintptr_t b, void *userData)
{
    auto *e = static_cast<KELD_GUI_TIMELINE_ELEMENT *>(userData);
    // Without an element there is nothing to act on, and the window behaves as a standard one.
    if (!e) return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
    switch (msg) {
    case CP_WM_INIT: {
        // Set before anything else, because _KELD_GUI_TIMELINE_BUTTONS_SET_STATE at the end of
        // this case returns at once while commandBar is null.
        e->commandBar = w;
        uint8_t tip[256];
        for (const KELD_GUI_TIMELINE_BAR_BUTTON &button : gcKELD_GUI_TIMELINE_BAR_BUTTONS) {
            // A button that cannot be added is left out along with its tooltip, and the bar comes
            // up with the others.
            if (!CP_ELEMENT_ADD(w, CP_ELEMENT_T_HOUSEBUTTON, button.item, nullptr, uint32_t(button.icon), nullptr,
                                nullptr))
                continue;
            GET_IND_STRING(tip, KELD_GUI_TIMELINE_STRINGS, button.tooltip);
            CP_ELEMENT_SET_PROPERTY(w, button.item, CP_ELEMENT_P_TOOLTIP, tip);
        }
        e->idleIcon = GETCICON(KELD_GUI_TIMELINE_BAR_IDLE_ICON);
        e->busyIcon = GETCICON(KELD_GUI_TIMELINE_BAR_BUSY_ICON);
        // After the elements exist, since their sizes are read from them, and before the first
        // painting, which needs busyRect.
        layOut(e, w);
        _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
        return 0;
    }
    case CP_WM_SIZE:
        layOut(e, w);
        return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
    case CP_WM_UPDATE: {
        // The standard drawing comes first; the indicator is then painted on top of it and would
        // be lost the other way round.
        const uint32_t r = CP_WIND_STD_EVENT(w, msg, a, index, el, b);
        drawBusy(e, w);
        return r;
    }
    case CP_WM_HIT: {
        if (!hit(e, w, uint16_t(index))) beep();
        // A click on the bar takes the keyboard focus from the tracks; it is handed back so that
        // the next key goes to them. The buttons are then set anew even after a failed command.
        if (e->control && e->control->paneWindow) CP_WIND_SETFOCUS(e->control->paneWindow, N_TIMELINE_E_TRACKS);
        _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
        return 1;
    }
    case CP_WM_KILLBEGIN:
        if (e->idleIcon) DISPOSECICON(e->idleIcon);
        if (e->busyIcon) DISPOSECICON(e->busyIcon);
        // The icons belong to the bar while it is open. Cleared pointers keep drawBusy from using
        // them and keep a second message from disposing of them twice.
        e->idleIcon = e->busyIcon = nullptr;
        if (e->commandBar == w) e->commandBar = nullptr;
        return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
    default: return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
    }
}

/* ---- the buttons' states ------------------------------------------------------------------------------------ */

void _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(KELD_GUI_TIMELINE_ELEMENT *e)
{
    // Does nothing until both the bar and the control exist, so callers need not check whether the
    // bar is open.
    if (!e || !e->commandBar || !e->control) return;
    CPWIND *w = e->commandBar;
    CPT start{}, end{};
    // A time that cannot be read stays zero. With a zero start the previous-marker button is off,
    // and with a start at or past the end the next-marker button is off: start 100 and end 100
    // disable it.
    _KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_SEL_START, &start);
    _KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_RANGE_END, &end);
    const bool R = _KELD_GUI_TIMELINE_VALID_SELECTION_FOR_EDIT(e, 1) == 1;
    const bool C = e->selectedCount > 0;
    // Either clipboard flavour is enough to enable pasting.
    const bool P = CP_CLIP_HAS_FLAVOR(KELD_COM_TL_CLIP_FLAVOUR) || CP_CLIP_HAS_FLAVOR(KELD_COM_TL_CLIP_FLAVOUR_EXT);
    const bool M = _KELD_GUI_TIMELINE_MARKER_FIND(e, &start, nullptr) == 1;
    const bool S = canSplit(e, start);
    const auto set = [&](uint16_t item, bool on) { CP_ELEMENT_SETSTATE(w, item, on ? 1 : 0); };
    set(KELD_GUI_TIMELINE_BAR_PREVIOUS_EDGE, C);
    set(KELD_GUI_TIMELINE_BAR_NEXT_EDGE, C);
    // On when either a range or selected contents are there, which are the two cases
    // rangeOrContents can act on. The ripple buttons below ask for the range.
    for (uint16_t item : {KELD_GUI_TIMELINE_BAR_CUT, KELD_GUI_TIMELINE_BAR_COPY, KELD_GUI_TIMELINE_BAR_DELETE})
        set(item, R || C);
    set(KELD_GUI_TIMELINE_BAR_RIPPLE_CUT, R);
    set(KELD_GUI_TIMELINE_BAR_RIPPLE_DELETE, R);
    set(KELD_GUI_TIMELINE_BAR_PASTE, P);
    set(KELD_GUI_TIMELINE_BAR_PASTE_AGAIN, false);
    set(KELD_GUI_TIMELINE_BAR_SPLIT, S);
    // While the markers are frozen these two buttons are not switched off: they keep the state
    // they had before.
    if (!e->markersFrozen) {
        set(KELD_GUI_TIMELINE_BAR_MARKER_ADD, !M);
        set(KELD_GUI_TIMELINE_BAR_MARKER_DELETE, M);
    }
    set(KELD_GUI_TIMELINE_BAR_MARKER_PREVIOUS, cmp(start, CPT{}) != 0);
    set(KELD_GUI_TIMELINE_BAR_MARKER_NEXT, cmp(start, end) < 0);
}

// Repaints the bar without touching its buttons, for a change such as that of pendingJobs, which
// shows in the indicator alone.
void _KELD_GUI_TIMELINE_COMMAND_BAR_UPDATE(KELD_GUI_TIMELINE_ELEMENT *e)
{
    if (e && e->commandBar) CP_WIND_UPDATE(e->commandBar);
}

// Tells whether a time lies in the visible span; its first frame counts, the frame after its last
// does not. When the span cannot be read the answer is false, and the callers then move the view.
bool _KELD_GUI_TIMELINE_IS_VISIBLE(KELD_GUI_TIMELINE_ELEMENT *e, const CPT &t)
{
    CPT start{};
    uint32_t frames = 0;
    if (!_KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_VISIBLE_START, &start) ||
        !N_TIMELINE_GET_PROPERTY(e->control, N_TIMELINE_P_VISIBLE_FRAMES, &frames))
        return false;
    const uint32_t a = _KELD_GUI_TIMELINE_FRAMES(start), x = _KELD_GUI_TIMELINE_FRAMES(t);
    // With a start of 100 and 50 visible frames, 100 to 149 are visible and 150 is not. The first
    // test keeps the unsigned difference from wrapping, and comparing the difference avoids a sum
    // that could overflow.
    return x >= a && x - a < frames;
}

void _KELD_GUI_TIMELINE_VIEW_TO(KELD_GUI_TIMELINE_ELEMENT *e, const CPT &t, uint32_t tenths)
{
    uint32_t frames = 0;
    if (!e || !e->control || !N_TIMELINE_GET_PROPERTY(e->control, N_TIMELINE_P_VISIBLE_FRAMES, &frames)) return;
    // The product is formed in 64 bits, as frames times tenths may not fit 32. With 250 visible
    // frames and nine tenths, back is 225.
    const uint32_t x = _KELD_GUI_TIMELINE_FRAMES(t), back = uint32_t(uint64_t(frames) * tenths / 10);
    // A target at frame 1000 with back at 225 starts the view at 775. A target at 100 starts it at
    // 0 instead of wrapping below zero.
    _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_VISIBLE_START, _KELD_GUI_TIMELINE_AT_FRAMES(x - std::min(x, back)), 1);
}

/* ---- the view settings ------------------------------------------------------------------------------------- */

void _KELD_GUI_TIMELINE_SWIXEL_TRACK_USER_DATA(KELD_GUI_TIMELINE_TRACK_USER_DATA *d)
{
    if (!d) return;
    // The two 32-bit fields are converted; the flags are single bytes and have no order. The save
    // converts before it appends the struct, the load after it has copied it out. A further field
    // of several bytes needs a line here.
    d->trackId = toLE(d->trackId);
    d->displayBits = toLE(d->displayBits);
}

// Appends one entry. The payload is copied as it is, so it must already be least significant byte
// first. No length is stored: the load knows each size from the tag, so a new tag needs its size
// there. Room is not checked here; the save has counted it beforehand.
int32_t _KELD_GUI_TIMELINE_USER_DATA_SAVE_ADD_DATA(std::vector<uint8_t> &block, uint32_t tag, const void *payload,
                                                   uint32_t size)
{
    putLE(block, tag, kTag);
    const auto *p = static_cast<const uint8_t *>(payload);
    if (size) block.insert(block.end(), p, p + size);
    return 1;
}

namespace {

// Stores the 16-bit pattern, so that the sign survives: -2 becomes FE FF.
void addShort(std::vector<uint8_t> &block, uint32_t tag, int16_t v)
{
    uint8_t p[2] = {uint8_t(uint16_t(v)), uint8_t(uint16_t(v) >> 8)};
    _KELD_GUI_TIMELINE_USER_DATA_SAVE_ADD_DATA(block, tag, p, sizeof p);
}

// Eight bytes: hours, minutes, seconds and frames in one byte each, then the day in four. timeAt
// reads them in this order, and with the tag they make the 12 of kTime.
void addTime(std::vector<uint8_t> &block, uint32_t tag, const CPT &t)
{
    std::vector<uint8_t> p{t.hours, t.minutes, t.seconds, t.frames};
    putLE(p, uint32_t(t.day), 4);
    _KELD_GUI_TIMELINE_USER_DATA_SAVE_ADD_DATA(block, tag, p.data(), uint32_t(p.size()));
}

// Needs eight readable bytes at p. The cast brings a negative day back from its 32-bit pattern.
CPT timeAt(const uint8_t *p) { return CPT{p[0], p[1], p[2], p[3], int32_t(getLE(p + 4, 4))}; }

}  // namespace

int32_t _KELD_GUI_TIMELINE_USER_DATA_SAVE(KELD_GUI_TIMELINE_ELEMENT *e)
{
    if (!e || !e->control || !e->timelineObject) return 0;
    N_TIMELINE *tl = e->control;
    // What fits: the markers and tracks that the field has room for.
    uint32_t markers = e->markerCount, tracks = tl->trackCount;
    // With 80 markers and no tracks the count is 108 + 960 = 1068, four markers too many for 1020,
    // and the loop stops at 76. Since kFixed alone fits the room, it ends before tracks could fall
    // below zero.
    while (kFixed + markers * kTime + tracks * kTrack > kRoom) {
        if (markers) markers--;
        else tracks--;
    }
    if (markers < e->markerCount || tracks < tl->trackCount) {
        char info[64];
        std::snprintf(info, sizeof info, "%u of %u markers, %u of %u tracks", markers, e->markerCount, tracks,
                      uint32_t(tl->trackCount));
        CP_CORE_ERRORC("The timeline's view settings do not all fit its user data", KELD_GUI_TIMELINE_SETTINGS_CUT,
                       info);
    }
    std::vector<uint8_t> block;
    block.reserve(kRoom);
    int16_t zoom = 0, height = 0;
    uint32_t tool = 0;
    N_TIMELINE_GET_PROPERTY(tl, N_TIMELINE_P_ZOOM, &zoom);
    N_TIMELINE_GET_PROPERTY(tl, N_TIMELINE_P_TOOL, &tool);
    N_TIMELINE_GET_PROPERTY(tl, N_TIMELINE_P_HEIGHT, &height);
    addShort(block, KELD_GUI_TIMELINE_KGT_ZOOM, zoom);
    addShort(block, KELD_GUI_TIMELINE_KGT_TOOL, int16_t(tool));
    CPT s{}, t{}, locator{}, view{};
    // The selection is stored as a pair or not at all. Without it the block is 24 bytes shorter
    // than counted, which still fits, and the load leaves the selection as it is.
    if (_KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_SEL_START, &s) && _KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_SEL_END, &t)) {
        addTime(block, KELD_GUI_TIMELINE_KGT_SEL_START, s);
        addTime(block, KELD_GUI_TIMELINE_KGT_SEL_END, t);
    }
    _KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_LOCATOR, &locator);
    _KELD_GUI_TIMELINE_GET_TIME(e, N_TIMELINE_P_VISIBLE_START, &view);
    addTime(block, KELD_GUI_TIMELINE_KGT_LOCATOR, locator);
    addTime(block, KELD_GUI_TIMELINE_KGT_VIEW, view);
    for (uint32_t i = 0; i < markers; i++) addTime(block, KELD_GUI_TIMELINE_KGT_MARKER, e->markers[i]);
    for (uint16_t i = 0; i < tracks; i++) {
        const N_TIMELINE_TRACK &track = tl->tracks[i];
        // A track without data of its own is still stored, as not enabled and with no display
        // bits.
        const KELD_GUI_TIMELINE_TRACK_DATA *d = _KELD_GUI_TIMELINE_TRACK_DATA_AT(track.userData);
        KELD_GUI_TIMELINE_TRACK_USER_DATA u{};
        u.trackId = track.id;
        u.selected = track.selected ? 1 : 0;
        u.enabled = d && (d->info.flags & KELD_GUI_TIMELINE_TRACK_ENABLED) ? 1 : 0;
        u.visible = track.shown ? 1 : 0;
        u.displayBits = d ? d->displayBits : 0;
        // Last, when all the fields are set: from here on the numbers in u are in stored order and
        // are no longer fit for use.
        _KELD_GUI_TIMELINE_SWIXEL_TRACK_USER_DATA(&u);
        _KELD_GUI_TIMELINE_USER_DATA_SAVE_ADD_DATA(block, KELD_GUI_TIMELINE_KGT_TRACK, &u, sizeof u);
    }
    addShort(block, KELD_GUI_TIMELINE_KGT_HEIGHT, height);
    addTime(block, KELD_GUI_TIMELINE_KGT_KEY_ANCHOR, e->keyAnchor);
    addShort(block, KELD_GUI_TIMELINE_KGT_KEY_DIRECTION, e->keyDirection);
    // The order of the two marks matters: the load broadcasts them when it reaches the out mark,
    // and the in mark must be set by then.
    addTime(block, KELD_GUI_TIMELINE_KGT_MARK_IN, e->markIn);
    addTime(block, KELD_GUI_TIMELINE_KGT_MARK_OUT, e->markOut);
    return KELD_COM_TL_USER_DATA_SET(e->timelineObject, block.data(), uint32_t(block.size()));
}

int32_t _KELD_GUI_TIMELINE_USER_DATA_LOAD(KELD_GUI_TIMELINE_ELEMENT *e)
{
    if (!e || !e->control || !e->timelineObject) return 0;
    uint8_t *data = nullptr;
    uint32_t length = 0;
    // The buffer is this function's to dispose of from here on, so every way out below has to pass
    // MEM_DISPOSE_PTR.
    if (!KELD_COM_TL_USER_DATA_GET(e->timelineObject, &data, &length) || !data) return 0;
    N_TIMELINE *tl = e->control;
    bool known = true;
    // Fewer than four bytes left cannot hold a tag and end the walk.
    for (uint32_t at = 0; known && at + kTag <= length;) {
        const uint32_t tag = getLE(data + at, kTag);
        const uint8_t *p = data + at + kTag;
        uint32_t size = 0;
        switch (tag) {
        case KELD_GUI_TIMELINE_KGT_ZOOM: case KELD_GUI_TIMELINE_KGT_TOOL: case KELD_GUI_TIMELINE_KGT_HEIGHT:
        case KELD_GUI_TIMELINE_KGT_KEY_DIRECTION: size = kShort; break;
        case KELD_GUI_TIMELINE_KGT_BYTE: size = kTag + 1; break;
        case KELD_GUI_TIMELINE_KGT_TRACK: size = kTrack; break;
        case KELD_GUI_TIMELINE_KGT_LOCATOR: case KELD_GUI_TIMELINE_KGT_SEL_START: case KELD_GUI_TIMELINE_KGT_SEL_END:
        case KELD_GUI_TIMELINE_KGT_MARKER: case KELD_GUI_TIMELINE_KGT_VIEW: case KELD_GUI_TIMELINE_KGT_KEY_ANCHOR:
        case KELD_GUI_TIMELINE_KGT_MARK_IN: case KELD_GUI_TIMELINE_KGT_MARK_OUT: size = kTime; break;
        // Without a stored length an unknown entry cannot be stepped over. The continue goes to
        // the loop's condition, which ends the walk.
        default: known = false; continue;
        }
        if (at + size > length) break;   // an entry cut short ends the walk
        at += size;
        const int16_t word = int16_t(getLE(p, 2));
        // Decoded for entries of the time size alone, as shorter payloads do not hold the eight
        // bytes timeAt reads.
        const CPT time = size == kTime ? timeAt(p) : CPT{};
        switch (tag) {
        case KELD_GUI_TIMELINE_KGT_ZOOM: N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_ZOOM, &word, 0); break;
        case KELD_GUI_TIMELINE_KGT_TOOL: {
            const uint32_t tool = uint32_t(word);
            N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_TOOL, &tool, 0);
            break;
        }
        case KELD_GUI_TIMELINE_KGT_HEIGHT: N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_HEIGHT, &word, 0); break;
        case KELD_GUI_TIMELINE_KGT_VIEW: _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_VISIBLE_START, time, 0); break;
        case KELD_GUI_TIMELINE_KGT_SEL_START: _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_SEL_START, time, 0); break;
        case KELD_GUI_TIMELINE_KGT_SEL_END: _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_SEL_END, time, 0); break;
        case KELD_GUI_TIMELINE_KGT_LOCATOR:
            _KELD_GUI_TIMELINE_SET_TIME(e, N_TIMELINE_P_LOCATOR, time, 0);
            _KELD_GUI_TIMELINE_BROADCAST_LOCATOR(e, 0);
            break;
        // This function does not clear the markers first: each entry is added to those the element
        // has.
        case KELD_GUI_TIMELINE_KGT_MARKER: _KELD_GUI_TIMELINE_MARKER_ADD(e, &time); break;
        case KELD_GUI_TIMELINE_KGT_TRACK: {
            KELD_GUI_TIMELINE_TRACK_USER_DATA u{};
            // Copied out, because an entry may start at any byte and need not be aligned for the
            // struct.
            std::memcpy(&u, p, sizeof u);
            _KELD_GUI_TIMELINE_SWIXEL_TRACK_USER_DATA(&u);
            // The enabled flag is the server's: the stored byte is not applied.
            KELD_GUI_TIMELINE_TRACK_DATA *d = _KELD_GUI_TIMELINE_TRACK_DATA_OF(e, u.trackId);
            // A stored track that the element no longer has is ignored, and the walk goes on with
            // the next entry.
            if (!d) break;
            d->displayBits = u.displayBits;
            const uint8_t shown = u.visible ? 1 : 0, selected = u.selected ? 1 : 0;
            N_TIMELINE_TRACK_SET_PROPERTY(tl, u.trackId, N_TIMELINE_TP_SHOWN, &shown, 0);
            N_TIMELINE_TRACK_SET_PROPERTY(tl, u.trackId, N_TIMELINE_TP_SELECTED, &selected, 0);
            break;
        }
        case KELD_GUI_TIMELINE_KGT_KEY_ANCHOR: e->keyAnchor = time; break;
        case KELD_GUI_TIMELINE_KGT_KEY_DIRECTION: e->keyDirection = word; break;
        case KELD_GUI_TIMELINE_KGT_MARK_IN: e->markIn = time; break;
        case KELD_GUI_TIMELINE_KGT_MARK_OUT:
            e->markOut = time;
            _KELD_GUI_TIMELINE_BROADCAST_MARKS(e);
            break;
        default: break;
        }
    }
    MEM_DISPOSE_PTR(&data);
    if (!known) return 1;   // applied up to the tag it does not know
    // Once, after the walk, as the states depend on the selection, the locator and the markers
    // together.
    _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
    KELD_GUI_TIMELINE_ELEMENT_REDRAW(e);
    return 1;
}

int32_t KELD_GUI_TIMELINE_SAVE_SETTINGS(KELD_GUI_TIMELINE_ELEMENT *e) { return _KELD_GUI_TIMELINE_USER_DATA_SAVE(e); }

int32_t KELD_GUI_TIMELINE_LOAD_SETTINGS(KELD_GUI_TIMELINE_ELEMENT *e) { return _KELD_GUI_TIMELINE_USER_DATA_LOAD(e); }
