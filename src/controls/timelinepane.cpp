/*
 * timelinepane.cpp -- the timeline's standard view pane and list view pane
 * (see timelinepane.h).
 *
 * Layout, with R the pane's rectangle (view coordinates):
 *   frame A  around 1, 2, 9 and the start (and end) fields;
 *   frame B  around the zoom buttons, field 12 and the height buttons;
 *   frame C  around the shown tool buttons;
 *   frame D  from the last of C, B, A to R's right: the custom controls;
 *   track area (7) below them, 3 pixels in from R's left, 20 from its
 *   right, the slider (3) under it and the row view's bar (8) beside it.
 */
#include "controls/timelinepane.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "controls/buttons.h"
#include "controls/fieldvalue.h"
#include "controls/slider.h"
#include "controls/textfield.h"
#include "controls/timelinemouse.h"
#include "controls/timelineview.h"
#include "core/datetext.h"
#include "core/message.h"
#include "core/resources.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/ctxmenu.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "platform/ticks.h"

namespace {

// Item 1 of the same string list is the day word that daysText reads, so the help texts must start
// after it.
constexpr int16_t kHelpFirst = 3;              // string list 2063: help texts from item 3
// The position in this table picks the help text: entry k gets item kHelpFirst + k, so
// N_TIMELINE_E_FORWARD (k = 1) takes item 4 and N_TIMELINE_E_DRAG_TOOL (k = 10) item 13.
// Reordering the table or inserting an entry means changing the string list to match.
constexpr uint16_t kHelpOrder[] = {N_TIMELINE_E_BACK,       N_TIMELINE_E_FORWARD,     N_TIMELINE_E_ZOOM_OUT,
                                   N_TIMELINE_E_ZOOM_IN,    N_TIMELINE_E_HEIGHT_UP,   N_TIMELINE_E_HEIGHT_DOWN,
                                   N_TIMELINE_E_ZOOM_RESET, N_TIMELINE_E_GOTO,        N_TIMELINE_E_SELECT_TOOL,
                                   N_TIMELINE_E_TRIM_TOOL,  N_TIMELINE_E_DRAG_TOOL};
// The elements setUp adds as plain buttons with arrowHook. An index added here also needs a case
// in arrowOf, otherwise its arrow points left.
constexpr uint16_t kArrows[] = {N_TIMELINE_E_BACK,     N_TIMELINE_E_FORWARD,     N_TIMELINE_E_ZOOM_OUT,
                                N_TIMELINE_E_ZOOM_IN,  N_TIMELINE_E_HEIGHT_UP,   N_TIMELINE_E_HEIGHT_DOWN};
// Tested as "is there a tool at all": it decides whether the end and length fields are used and
// whether the pane gets a second row of controls.
constexpr uint32_t kAnyTool = N_TIMELINE_SELECT_TOOL | N_TIMELINE_TRIM_TOOL | N_TIMELINE_DRAG_TOOL;

uintptr_t ptr(const void *p) { return reinterpret_cast<uintptr_t>(p); }
int32_t cmp(const CPT &a, const CPT &b) { return CPT_COMPARE(&a, &b, nullptr); }

// Gives null without a timeline, without a pane window or without such an element, so helpers
// built on it can be called while the standard view does not exist.
CPELEMENT *elem(const N_TIMELINE *tl, uint16_t index)
{
    return tl && tl->paneWindow ? CP_ELEMENT_FIND_BY_INDEX(tl->paneWindow->elements, index) : nullptr;
}

N_TN *field(const N_TIMELINE *tl, uint16_t index) { return N_TN_OF(elem(tl, index)); }

// A missing element gives an all-zero rectangle; layout arithmetic then goes on with zeros instead
// of failing.
CP_RECT rectOf(const N_TIMELINE *tl, uint16_t index)
{
    const CPELEMENT *e = elem(tl, index);
    return e ? e->rect : CP_RECT{};
}

bool shown(const N_TIMELINE *tl, uint16_t index)
{
    const CPELEMENT *e = elem(tl, index);
    return e && (e->flags & CP_ELEMENT_F_VISIBLE);
}

void place(N_TIMELINE *tl, uint16_t index, CP_RECT r)
{
    if (elem(tl, index)) CP_ELEMENT_SETPOS_EXTENDED(tl->paneWindow, index, &r, 0);
}

// The vertical distance comes first here, but DRW_OFFSETRECT takes the horizontal one first; the
// two are swapped on purpose in the call.
void moveBy(N_TIMELINE *tl, uint16_t index, int16_t dv, int16_t dh)
{
    CP_RECT r = rectOf(tl, index);
    DRW_OFFSETRECT(&r, dh, dv);
    place(tl, index, r);
}

void enable(N_TIMELINE *tl, uint16_t index, bool on)
{
    if (elem(tl, index)) CP_ELEMENT_SETSTATE(tl->paneWindow, index, on ? 1 : 0);
}

// The day is dropped: only the time of day is packed, which is why a time is always shown in a
// pair of fields.
uint32_t timeWord(const CPT &t)
{
    const SMPTERec tc = CPT_TC(&t);
    return SMPTE_TO_WORD(&tc);
}

// Frames from a to b (0 when b is not after a), at most 2^32 - 1.
uint32_t framesBetween(const CPT &a, const CPT &b)
{
    // With b as the first operand a positive result means b is later, and d then holds the
    // distance. The early return keeps a reversed pair from being reported as a positive length.
    CPD d;
    if (CPT_COMPARE(&b, &a, &d) <= 0) return 0;
    // The minimum is taken in 64 bits before the cast, so a very long span sticks at the largest
    // value instead of wrapping to a small one.
    return uint32_t(std::min<uint64_t>(CPD_TO_CPUInt64(&d), 0xFFFFFFFFu));
}

// A date field and a time field showing t (relative with relative display).
void showTime(N_TIMELINE *tl, uint16_t dateIndex, uint16_t timeIndex, const CPT &t)
{
    // Works on a copy, so the caller's time stays absolute. Callers hold a Filling guard, because
    // setting the fields could otherwise come back through CP_WM_VALUE as something the user
    // typed.
    CPT shownT = t;
    if (tl->relative) N_TIMELINE_CPT_ABSOLUTE_TO_RELATIVE(tl, &t, &shownT);
    if (N_TN *d = field(tl, dateIndex)) {
        // With relative display the date fields are plain text fields (see
        // _N_TIMELINE_PANE_RELATIVE), so the day goes in as text rather than as a date value.
        if (tl->relative) {
            uint8_t text[64];
            N_TIMELINE_RELATIVE_DAY_TEXT(shownT.day, text);
            N_TN_SETTEXT(d, text);
        } else {
            N_TN_SETVALGDN(d, shownT.day);
        }
    }
    if (N_TN *f = field(tl, timeIndex)) N_TN_SETVALSMPTE(f, timeWord(shownT));
}

// The time a date field and a time field give (absolute).
CPT typedTime(N_TIMELINE *tl, uint16_t dateIndex, uint16_t timeIndex)
{
    // The reverse of showTime. A missing field leaves its part at zero, and the result is not
    // checked against the range here.
    CPT t{};
    N_TN *d = field(tl, dateIndex), *f = field(tl, timeIndex);
    if (f) CPT_SET_TC(&t, SMPTE_FROM_WORD(f->timeCode));
    if (tl->relative) {
        // The zeroed length byte makes a missing date field parse as relative day 0.
        uint8_t text[256] = {0};
        if (d) N_TN_GETTEXT(d, text);
        t.day = N_TIMELINE_PARSE_DAY_TEXT(text);
        N_TIMELINE_CPT_RELATIVE_TO_ABSOLUTE(tl, &t, &t);
    } else if (d) {
        t.day = d->day;
    }
    return t;
}

// A length in days: the number and the day word ("0 days").
void daysText(uint32_t days, uint8_t *text)
{
    // Sixteen bytes hold the ten digits of the largest 32-bit number and the terminator.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u", unsigned(days));
    STR_C2P(buf, text);
    uint8_t word[256];
    GET_IND_STRING(word, N_TIMELINE_STR_LIST, 1);
    // Callers pass 64-byte buffers: one length byte and at most 63 characters. If the day word is
    // empty or would not fit, the bare number stays as the text.
    if (!word[0] || text[0] + 1 + word[0] >= 64) return;
    // The length byte is raised first and then used as the index of the space. For "12" and a
    // four-letter word the length goes from 2 to 3, the space lands in text[3], the word starts at
    // text[4] and the final length is 7.
    text[++text[0]] = ' ';
    std::memcpy(text + 1 + text[0], word + 1, word[0]);
    text[0] = uint8_t(text[0] + word[0]);
}

// Marks a stretch in which the program itself writes the fields; the CP_WM_VALUE case ignores
// changes while tl->filling is set. The destructor restores the earlier value rather than 0, so
// guards may nest: setUp holds one while the refreshers it calls take their own, and the outer one
// stays in force.
struct Filling {
    N_TIMELINE *tl;
    uint8_t was;
    explicit Filling(N_TIMELINE *t) : tl(t), was(t->filling) { t->filling = 1; }
    ~Filling() { tl->filling = was; }
};

/* ---- arrow buttons ------------------------------------------------------------------ */

// Direction of an arrow button's arrow: 0 left, 1 right, 2 up, 3 down.
int arrowOf(uint16_t index)
{
    // The back and zoom-out buttons have no case of their own and take the default, left.
    switch (index) {
    case N_TIMELINE_E_FORWARD:
    case N_TIMELINE_E_ZOOM_IN: return 1;
    case N_TIMELINE_E_HEIGHT_UP: return 2;
    case N_TIMELINE_E_HEIGHT_DOWN: return 3;
    default: return 0;
    }
}

// A filled arrow centred in r: 10 x 5 pointing up or down (raised by a
// pixel), 5 x 10 pointing left or right.
void paintArrow(CPGDI *g, CP_RECT r, int dir)
{
    // Points are written vertical first. For case 1 in a box with top 0, left 0, bottom 16, right
    // 20 the centre is (8, 10), and the corners are (3, 8), (13, 8) and the tip (8, 13).
    const int16_t cv = int16_t((r.top + r.bottom) / 2), ch = int16_t((r.left + r.right) / 2);
    CP_POINT p[3];
    switch (dir) {
    case 0: p[0] = {int16_t(cv - 5), int16_t(ch + 2)}; p[1] = {int16_t(cv + 5), int16_t(ch + 2)}; p[2] = {cv, int16_t(ch - 3)}; break;
    case 1: p[0] = {int16_t(cv - 5), int16_t(ch - 2)}; p[1] = {int16_t(cv + 5), int16_t(ch - 2)}; p[2] = {cv, int16_t(ch + 3)}; break;
    case 2: p[0] = {int16_t(cv + 2), int16_t(ch - 5)}; p[1] = {int16_t(cv + 2), int16_t(ch + 5)}; p[2] = {int16_t(cv - 3), ch}; break;
    default: p[0] = {int16_t(cv - 3), int16_t(ch - 5)}; p[1] = {int16_t(cv - 3), int16_t(ch + 5)}; p[2] = {int16_t(cv + 2), ch}; break;
    }
    DRW_PAINT_POLYPOINT(g, p, 3);
}

// Adds the arrow to a standard button. The standard hook handles every message first, so whatever
// it draws lies under the arrow, and its result is returned unchanged in all cases.
uint32_t arrowHook(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hookData)
{
    const uint32_t r = CPGUI_BUT_NORMAL(e, msg, a, data, hookData);
    if (msg != CP_EM_DRAW || !e->window || !e->window->view) return r;
    CPVIEW *v = e->window->view;
    // These tests come before GDI_ENTER, so an early return never leaves the drawing state saved
    // without its GDI_LEAVE.
    if ((e->window->flags & CP_WIND_F_SUSPENDED) || !CP_VIEW_IS_VISIBLE(v) || !(e->flags & CP_ELEMENT_F_VISIBLE))
        return r;
    const uint32_t state = (e->flags & CP_ELEMENT_F_ENABLED) ? 1 : 0;
    const int dir = arrowOf(e->index);
    CP_RECT box = e->rect;
    // Directions 2 and 3 are up and down. The shadow is derived from this moved box, so it is
    // raised along with the arrow.
    if (dir >= 2) DRW_OFFSETRECT(&box, 0, -1);
    CPGDISAVE save{};
    GDI_ENTER(&v->gdi, &save);
    // The shadow is painted first, one pixel right and down; the arrow then covers all of it but
    // the edge that sticks out.
    CP_RECT shadow = box;
    DRW_OFFSETRECT(&shadow, 1, 1);
    CP_VIEW_APPEARANCE_SET_PEN_EXT(v, 3, 1, state, &v->gdi);
    paintArrow(&v->gdi, shadow, dir);
    CP_VIEW_APPEARANCE_SET_PEN_EXT(v, 0, 1, state, &v->gdi);
    paintArrow(&v->gdi, box, dir);
    GDI_LEAVE(&v->gdi, &save);
    return r;
}

/* ---- set-up ------------------------------------------------------------------------- */

N_SL *makeSlider(N_TIMELINE *tl, uint32_t mode)
{
    // Both kinds of slider use the same element. Mode 0 is the shuttle, which starts at its rest
    // value; any other mode is a scroll bar whose maximum is provisional until
    // _N_TIMELINE_PANE_SCROLLERS sets it in frames. Failure is reported here and gives null, so
    // users of tl->slider test it.
    CPWIND *w = tl->paneWindow;
    N_SL *sl = nullptr;
    if (mode == 0) {
        sl = N_SL_INIT(nullptr, w, nullptr, N_TIMELINE_E_SLIDER, N_SL_K_WIDE, N_TIMELINE_SHUTTLE_MAX, 0, nullptr);
        if (sl) N_SL_SETVAL(sl, N_TIMELINE_SHUTTLE_REST);
    } else {
        sl = N_SL_INIT(nullptr, w, nullptr, N_TIMELINE_E_SLIDER, N_SL_K_HSCROLL, tl->areaWidth, 0, nullptr);
    }
    if (!sl) CP_CORE_ERRORC("[TL] the slider cannot be made", int32_t(mode), "N_TIMELINE slider");
    return sl;
}

// For date fields the two limits are day numbers; the time fields are made with 0 and 0.
N_TN *makeField(CPWIND *w, uint16_t index, uint16_t kind, double minimum, double maximum)
{
    static const uint8_t kEmpty[1] = {0};
    return N_TN_INIT_EXTENDED(nullptr, w, index, kEmpty, kind, N_TN_O_SINGLE, 0, nullptr, 0, minimum, maximum);
}

bool makeRowView(N_TIMELINE *tl, CPWIND *w)
{
    CPELEMENT *area = CP_ELEMENT_FIND_BY_INDEX(w->elements, N_TIMELINE_E_TRACKS);
    if (!area) return false;
    N_RV &rv = tl->rv;
    // The row view is embedded in the timeline and outlives a pane, so state from an earlier pane
    // is wiped before the fields below are filled in.
    std::memset(static_cast<void *>(&rv), 0, sizeof rv);
    rv.element = N_TIMELINE_E_TRACKS;
    // Without a scroll bar element the row view is given 0 as its bar.
    rv.vBar = CP_ELEMENT_FIND_BY_INDEX(w->elements, N_TIMELINE_E_VBAR) ? N_TIMELINE_E_VBAR : 0;
    rv.rowHeight = tl->trackHeight;
    rv.columnCount = 1;
    N_TIMELINE_HEADER_FOOTER_HEIGHTS(tl, &rv.headerHeight, &rv.footerHeight);
    const int32_t width = area->rect.right - area->rect.left;
    // The row view's single column is kept at least 8 pixels wide, while tl->areaWidth below may
    // go down to 0; _N_TIMELINE_PANE_LAYOUT keeps the same difference.
    rv.slots[0].width = uint16_t(std::max(8, width));
    rv.userData = ptr(tl);
    tl->areaWidth = uint16_t(std::max(0, width));
    if (!N_RV_INIT_EXTENDED(&rv, w, _N_TIMELINE_DRAW_PROC, N_RV_O_DOUBLEBUF | N_RV_O_SCROLLMSG)) return false;
    N_RV_SETMAX_NO_DRAW(&rv, tl->shownTracks);
    return true;
}

// Visibility and placement by the flags (set-up step 6 and 7).
void placeByFlags(N_TIMELINE *tl)
{
    // Moves elements by fixed distances from where they stand, so it must run just once for a
    // pane: a second run would shift the zoom group again. It also reads rectangles changed by its
    // own earlier steps, so their order matters.
    CPWIND *w = tl->paneWindow;
    const uint32_t f = tl->flags;
    const uint16_t zoomRow[] = {N_TIMELINE_E_SPAN, N_TIMELINE_E_ZOOM_OUT, N_TIMELINE_E_ZOOM_RESET,
                                N_TIMELINE_E_ZOOM_IN, N_TIMELINE_E_HEIGHT_UP, N_TIMELINE_E_HEIGHT_DOWN};
    if (f & N_TIMELINE_NO_DATES) {
        // Taken before anything moves: both time fields are lined up with the left edge the start
        // date field had, each by its own distance.
        const int16_t left = rectOf(tl, N_TIMELINE_E_START_DATE).left;
        for (uint16_t i : {N_TIMELINE_E_START_TIME, N_TIMELINE_E_END_TIME})
            moveBy(tl, i, 0, int16_t(left - rectOf(tl, i).left));
        CP_ELEMENT_SETVIS(w, N_TIMELINE_E_START_DATE, 0);
        CP_ELEMENT_SETVIS(w, N_TIMELINE_E_END_DATE, 0);
        for (uint16_t i : zoomRow) moveBy(tl, i, 0, -90);
    } else if (f & N_TIMELINE_DAY_SCALE) {
        // Reached only when dates are shown, so N_TIMELINE_NO_DATES wins if both flags are set.
        CP_ELEMENT_SETVIS(w, N_TIMELINE_E_START_TIME, 0);
        CP_ELEMENT_SETVIS(w, N_TIMELINE_E_END_TIME, 0);
        for (uint16_t i : zoomRow) moveBy(tl, i, 0, -88);
    }
    // Without the zoom controls the height buttons go too; N_TIMELINE_HEIGHT_CONTROLS has an
    // effect here only together with N_TIMELINE_ZOOM_CONTROLS.
    if (!(f & N_TIMELINE_ZOOM_CONTROLS)) {
        for (uint16_t i : zoomRow) CP_ELEMENT_SETVIS(w, i, 0);
    } else if (!(f & N_TIMELINE_HEIGHT_CONTROLS)) {
        CP_ELEMENT_SETVIS(w, N_TIMELINE_E_HEIGHT_UP, 0);
        CP_ELEMENT_SETVIS(w, N_TIMELINE_E_HEIGHT_DOWN, 0);
    }
    const bool tools = f & kAnyTool;
    if (tools) {
        // Field 12 and the height buttons go down to the end fields' row,
        // under the zoom buttons: 20, 21, then 12.
        const CP_RECT endRow = rectOf(tl, N_TIMELINE_E_END_TIME);
        // With the zoom-out button's left at 200 and a height button 16 wide, the first goes to
        // 200..216 and the next starts at 220.
        int16_t x = rectOf(tl, N_TIMELINE_E_ZOOM_OUT).left;
        for (uint16_t i : {N_TIMELINE_E_HEIGHT_UP, N_TIMELINE_E_HEIGHT_DOWN, N_TIMELINE_E_SPAN}) {
            // Hidden elements take up no room, which is why visibility has to be settled before
            // this loop.
            if (!shown(tl, i)) continue;
            const CP_RECT r = rectOf(tl, i);
            const int16_t width = int16_t(r.right - r.left);
            place(tl, i, CP_RECT{endRow.top, x, endRow.bottom, int16_t(x + width)});
            x = int16_t(x + width + 4);
        }
    }
    // Tool buttons: shown ones left to right in the order 13, 14, 15.
    int16_t anchor;
    // The distance from the anchor to the first tool button: 18 after the zoom group's field 12,
    // 27 when the anchor is a start field.
    int16_t gap = 18;
    if (f & N_TIMELINE_ZOOM_CONTROLS) {
        // Field 12 may just have been moved behind the height buttons, so its edge is read here
        // and not earlier.
        anchor = rectOf(tl, N_TIMELINE_E_SPAN).right;
    } else {
        // The anchor is the last start field still visible: with the day scale the time field is
        // hidden, otherwise it stands rightmost.
        anchor = rectOf(tl, (f & N_TIMELINE_DAY_SCALE) ? N_TIMELINE_E_START_DATE : N_TIMELINE_E_START_TIME).right;
        gap = 27;
    }
    const struct {
        uint16_t index;
        uint32_t flag;
    } order[] = {{N_TIMELINE_E_DRAG_TOOL, N_TIMELINE_DRAG_TOOL},
                 {N_TIMELINE_E_SELECT_TOOL, N_TIMELINE_SELECT_TOOL},
                 {N_TIMELINE_E_TRIM_TOOL, N_TIMELINE_TRIM_TOOL}};
    int16_t x = int16_t(anchor + gap);
    // The tool buttons line up with the back button on the first row, whatever their own stored
    // position. With an anchor of 300, a gap of 18 and buttons 24 wide, they start at 318, 346 and
    // 374; a tool that is switched off leaves no gap.
    const int16_t top = rectOf(tl, N_TIMELINE_E_BACK).top;
    for (const auto &o : order) {
        if (!(f & o.flag)) {
            CP_ELEMENT_SETVIS(w, o.index, 0);
            continue;
        }
        const CP_RECT r = rectOf(tl, o.index);
        const int16_t width = int16_t(r.right - r.left), height = int16_t(r.bottom - r.top);
        place(tl, o.index, CP_RECT{top, x, int16_t(top + height), int16_t(x + width)});
        x = int16_t(x + width + 4);
    }
}

void setUp(N_TIMELINE *tl, CPWIND *w)
{
    // Comes first because elem, makeSlider and the refreshers all reach the pane through this
    // pointer.
    tl->paneWindow = w;
    // Held to the end of the set-up, so that first values put into the fields are not taken for
    // typed entries.
    Filling guard(tl);
    CP_CTXM_REGISTER_BY_WIND(w, 0, N_TIMELINE_MENU_CONTEXT);
    // Each new standard pane starts with the shuttle, whatever mode the previous one ended in.
    tl->sliderMode = 0;
    tl->slider = makeSlider(tl, 0);

    uint8_t help[256];
    for (uint16_t i : kArrows)
        if (CPELEMENT *e = CP_ELEMENT_ADD(w, CP_ELEMENT_T_BUTTON, i, nullptr, 0, nullptr, nullptr)) e->hook = arrowHook;
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_ICON, N_TIMELINE_E_GOTO, nullptr, uint32_t(N_TIMELINE_ICON_GOTO), nullptr, nullptr);
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_ICON, N_TIMELINE_E_ZOOM_RESET, nullptr, uint32_t(N_TIMELINE_ICON_ZOOM_RESET),
                   nullptr, nullptr);
    // Element kind and picture id both follow this flag and must change together: styled ids go
    // with house buttons, the others with icons.
    const bool styled = tl->flags & N_TIMELINE_STYLED_TOOLS;
    const uint16_t kind = styled ? CP_ELEMENT_T_HOUSEBUTTON : CP_ELEMENT_T_ICON;
    CP_ELEMENT_ADD(w, kind, N_TIMELINE_E_DRAG_TOOL, nullptr, uint32_t(styled ? N_TIMELINE_STYLED_DRAG : N_TIMELINE_ICON_DRAG),
                   nullptr, nullptr);
    CP_ELEMENT_ADD(w, kind, N_TIMELINE_E_TRIM_TOOL, nullptr, uint32_t(styled ? N_TIMELINE_STYLED_TRIM : N_TIMELINE_ICON_TRIM),
                   nullptr, nullptr);
    CP_ELEMENT_ADD(w, kind, N_TIMELINE_E_SELECT_TOOL, nullptr,
                   uint32_t(styled ? N_TIMELINE_STYLED_SELECT : N_TIMELINE_ICON_SELECT), nullptr, nullptr);
    for (size_t k = 0; k < std::size(kHelpOrder); k++) {
        GET_IND_STRING(help, N_TIMELINE_STR_LIST, int16_t(kHelpFirst + k));
        CP_ELEMENT_SET_PROPERTY(w, kHelpOrder[k], N_TIMELINE_EP_HELP, help);
    }

    // This uses the area's size as it is now; _N_TIMELINE_PANE_LAYOUT corrects the heights and
    // widths once the controls are in place.
    makeRowView(tl, w);

    const double first = tl->rangeStart.day, last = tl->rangeEnd.day;
    makeField(w, N_TIMELINE_E_START_DATE, N_TN_K_DATE, first, last);
    makeField(w, N_TIMELINE_E_START_TIME, N_TN_K_SMPTE, 0, 0);
    makeField(w, N_TIMELINE_E_END_DATE, N_TN_K_DATE, first, last);
    makeField(w, N_TIMELINE_E_END_TIME, N_TN_K_SMPTE, 0, 0);
    makeField(w, N_TIMELINE_E_LENGTH, N_TN_K_TEXT, 0, 32);
    // Field 12 is made only with the zoom controls. Code that fills it looks it up through field
    // and skips it when there is none.
    if (tl->flags & N_TIMELINE_ZOOM_CONTROLS) makeField(w, N_TIMELINE_E_SPAN, N_TN_K_TEXT, 0, 32);
    if (N_TN *len = field(tl, N_TIMELINE_E_LENGTH)) len->state |= N_TN_S_READONLY;
    if (N_TN *span = field(tl, N_TIMELINE_E_SPAN)) span->state |= N_TN_S_READONLY;
    CP_WIND_ADD_FOCUS(w, N_TIMELINE_E_START_DATE);
    CP_WIND_ADD_FOCUS(w, N_TIMELINE_E_START_TIME);
    // The end of a range can be typed only when some tool exists; otherwise the end and length
    // fields are hidden and stay out of the focus order.
    if (tl->flags & kAnyTool) {
        CP_WIND_ADD_FOCUS(w, N_TIMELINE_E_END_DATE);
        CP_WIND_ADD_FOCUS(w, N_TIMELINE_E_END_TIME);
        _N_TIMELINE_PANE_ZERO_LENGTH(tl);
    } else {
        for (uint16_t i : {N_TIMELINE_E_END_DATE, N_TIMELINE_E_END_TIME, N_TIMELINE_E_LENGTH})
            CP_ELEMENT_SETVIS(w, i, 0);
    }
    // Must follow the making of the fields and come before the layout, which measures its frames
    // from the positions settled here.
    placeByFlags(tl);

    // With several tools the starting one is chosen in the order drag, select, trim.
    tl->toolMode = (tl->flags & N_TIMELINE_DRAG_TOOL)     ? N_TIMELINE_TOOL_DRAG
                   : (tl->flags & N_TIMELINE_SELECT_TOOL) ? N_TIMELINE_TOOL_SELECT
                   : (tl->flags & N_TIMELINE_TRIM_TOOL)   ? N_TIMELINE_TOOL_TRIM
                                                          : N_TIMELINE_TOOL_NONE;
    _N_TIMELINE_PANE_TOOL_BUTTONS(tl);

    // The test of tl->custom keeps the pane from being made twice; both kill messages clear the
    // pointer, so a new standard view makes it again.
    if ((tl->flags & N_TIMELINE_CUSTOM_CONTROLS) && !tl->custom) {
        tl->custom = CP_PANE_NEW(w, N_TIMELINE_E_CUSTOM, nullptr, N_TIMELINE_CUSTOM_OPTIONS);
        if (!tl->custom) CP_CORE_ERRORC("[TL] the custom controls cannot be made", 0, "N_TIMELINE set-up");
    } else if (!(tl->flags & N_TIMELINE_CUSTOM_CONTROLS)) {
        CP_ELEMENT_SETVIS(w, N_TIMELINE_E_CUSTOM, 0);
    }
    tl->shuttleDeadline = PLAT_TICKS() + 15;
    _N_TIMELINE_PANE_LAYOUT(tl);
    N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_VISIBLE_START, &tl->visibleStart, 0);   // fills the start fields
    // Comes after the visible start was filled in, because with the select tool the start fields
    // show the selection's start instead.
    if (tl->flags & N_TIMELINE_SELECT_TOOL) _N_TIMELINE_PANE_SELECTION_FIELDS(tl);
}

/* ---- update and idle ------------------------------------------------------------------ */

void drawFrames(N_TIMELINE *tl, CPWIND *w)
{
    CPVIEW *v = w->view;
    if (!v || !CP_VIEW_IS_VISIBLE(v)) return;
    CPGDI *g = &v->gdi;
    CPGDISAVE save{};
    GDI_ENTER(g, &save);
    const int32_t colour = CP_VIEW_IS_COLOR(v);
    if (tl->frames[0].on) CP_VIEW_APPEARANCE_SHADOWRECT_EXT(v, &tl->frames[0].r, 1, 0, 0, colour, 1, g);
    if (tl->frameDepth) {
        CP_RECT r{};
        CP_WIND_GET_PROPERTY(w, N_TIMELINE_WP_RECT, &r);
        // The sign of frameDepth picks the style and its size the thickness: -2 gives a depth of 2
        // with the style flag set, 2 gives the same depth without it.
        const int16_t depth = int16_t(tl->frameDepth < 0 ? -tl->frameDepth : tl->frameDepth);
        CP_VIEW_APPEARANCE_SHADOWRECT_EXT(v, &r, depth, tl->frameDepth < 0, 0, colour, 1, g);
    }
    for (int i = 1; i < 4; i++)
        if (tl->frames[i].on) CP_VIEW_APPEARANCE_SHADOWRECT_EXT(v, &tl->frames[i].r, 1, 0, 0, colour, 1, g);
    GDI_LEAVE(g, &save);
}

// Slider moves of the scroll bar: a finished change.
void scrollBarMoved(N_TIMELINE *tl)
{
    // A value of 0 means the start of the range and is applied without asking the owner.
    const uint32_t value = tl->slider ? N_SL_GETVAL(tl->slider) : 0;
    CPT s = tl->rangeStart;
    if (value) {
        CPT end = tl->rangeEnd;
        // The owner may supply another end for the scrolling. Its answer counts only if the
        // message was taken and the time lies within the range; otherwise the range's own end is
        // put back.
        if (N_TIMELINE_SEND(tl, N_TIMELINE_M_SCROLL_END, 0, ptr(&end)) != N_TIMELINE_A_TAKEN ||
            cmp(end, tl->rangeStart) < 0 || cmp(end, tl->rangeEnd) > 0)
            end = tl->rangeEnd;
        // The value counts as frames only while the end is at most N_TIMELINE_SCROLL_DAYS days
        // away. Beyond that _N_TIMELINE_PANE_SCROLLERS does not give the slider a frame scale, and
        // the start stays at the range's start.
        if (int64_t(end.day) - tl->rangeStart.day <= N_TIMELINE_SCROLL_DAYS) CPT_ADD_FRAMES(&s, value);
    }
    N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_VISIBLE_START, &s, 1);
}

// A typed start (10/11) or end (16/17).
void typedEntry(N_TIMELINE *tl, uint16_t index)
{
    if (index == N_TIMELINE_E_START_DATE || index == N_TIMELINE_E_START_TIME) {
        CPT t = typedTime(tl, N_TIMELINE_E_START_DATE, N_TIMELINE_E_START_TIME);
        if (tl->flags & N_TIMELINE_SELECT_TOOL) {
            // Setting the selection's start can move the locator. Comparing it before and after
            // means the owner is told only of a real move, with dragging 0 because no mouse
            // gesture is involved.
            const CPT before = tl->locator;
            N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_SEL_START, &t, 0);
            if (cmp(before, tl->locator) != 0) {
                uint8_t dragging = 0;
                N_TIMELINE_SEND(tl, N_TIMELINE_M_MOVED, 0, ptr(&tl->locator), ptr(&dragging));
            }
        } else {
            // Without the select tool the start fields stand for the visible start, so typing
            // there scrolls the view.
            N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_VISIBLE_START, &t, 1);
        }
        return;
    }
    CPT t = typedTime(tl, N_TIMELINE_E_END_DATE, N_TIMELINE_E_END_TIME);
    // If the typed end is refused, the selection collapses to its start; passing the start through
    // the setter replaces the refused entry.
    if (!N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_SEL_END, &t, 1)) {
        const CPT start = tl->selStart;
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_SEL_END, &start, 1);
    }
}

void hit(N_TIMELINE *tl, CPWIND *w, int16_t index, CPELEMENT *e, uintptr_t b)
{
    switch (index) {
    case N_TIMELINE_E_BACK:
    case N_TIMELINE_E_FORWARD: {
        // One click moves by an eighth of what is visible: with 8000 frames showing, by 1000.
        CPT s = tl->visibleStart;
        if (index == N_TIMELINE_E_BACK) CPT_SUB_FRAMES(&s, tl->visibleFrames / 8);
        else CPT_ADD_FRAMES(&s, tl->visibleFrames / 8);
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_VISIBLE_START, &s, 1);
        return;
    }
    case N_TIMELINE_E_SLIDER:
        if (tl->sliderMode == 0) {
            // The shuttle springs back to rest once the button handling is over. The pointer is
            // tested again because CP_WM_KILLED clears it, should the pane go away during the
            // handling.
            if (tl->slider) N_SL_HANDLE(tl->slider);
            if (tl->slider) N_SL_SETVAL(tl->slider, N_TIMELINE_SHUTTLE_REST);
        } else {
            CP_WIND_STD_EVENT(w, CP_WM_HIT, 0, index, e, b);
        }
        return;
    case N_TIMELINE_E_ZOOM_OUT:
    case N_TIMELINE_E_ZOOM_IN: {
        // A higher level shows more time, so zooming out adds 1. _N_TIMELINE_PANE_ZOOM_STATE
        // disables the buttons at the two limits.
        const int16_t level = int16_t(tl->zoom + (index == N_TIMELINE_E_ZOOM_OUT ? 1 : -1));
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_ZOOM, &level, 1);
        return;
    }
    case N_TIMELINE_E_ZOOM_RESET: {
        // The height returns to level 2 only if the user has buttons to change it; the zoom goes
        // to level 0 in any case. The levels sit in variables because properties are passed by
        // address.
        if (tl->flags & N_TIMELINE_HEIGHT_CONTROLS) {
            const int16_t two = 2;
            N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_HEIGHT, &two, 0);
        }
        const int16_t zero = 0;
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_ZOOM, &zero, 1);
        // Puts the icon's own value back to 0, so that it does not stay switched on after the
        // click.
        CP_ELEMENT_SETVAL(w, N_TIMELINE_E_ZOOM_RESET, 0);
        return;
    }
    case N_TIMELINE_E_TRACKS:
        // For this element b is the address of the press point. The timeline gets the press first;
        // only if it returns 0 does the row view handle it, and then only if its window is still
        // set after that call.
        if (!N_TIMELINE_HANDLE_PRESS(tl, *reinterpret_cast<const CP_POINT *>(b)) && tl->rv.window)
            N_RV_HANDLE_EXTENDED(&tl->rv, nullptr, nullptr, nullptr);
        return;
    case N_TIMELINE_E_GOTO:
        _N_TIMELINE_DEFAULT_START(tl);
        if (tl->rv.window) N_RV_REDRAW(&tl->rv);
        return;
    case N_TIMELINE_E_DRAG_TOOL:
    case N_TIMELINE_E_SELECT_TOOL:
    case N_TIMELINE_E_TRIM_TOOL: {
        const uint32_t mode = index == N_TIMELINE_E_DRAG_TOOL     ? N_TIMELINE_TOOL_DRAG
                              : index == N_TIMELINE_E_SELECT_TOOL ? N_TIMELINE_TOOL_SELECT
                                                                  : N_TIMELINE_TOOL_TRIM;
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_TOOL, &mode, 0);
        return;
    }
    case N_TIMELINE_E_HEIGHT_UP:
    case N_TIMELINE_E_HEIGHT_DOWN: {
        const int16_t level = int16_t(tl->height + (index == N_TIMELINE_E_HEIGHT_UP ? 1 : -1));
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_HEIGHT, &level, 1);
        return;
    }
    default:
        CP_WIND_STD_EVENT(w, CP_WM_HIT, 0, index, e, b);
        return;
    }
}

}  // namespace

/* ---- refreshers ----------------------------------------------------------------------- */

void _N_TIMELINE_PANE_SCROLLERS(N_TIMELINE *tl)
{
    // Brings the two arrow buttons and the scroll bar in line with the visible start. It runs
    // after each layout and each change of slider mode.
    if (!tl || !tl->paneWindow) return;
    enable(tl, N_TIMELINE_E_BACK, cmp(tl->visibleStart, tl->rangeStart) != 0);
    // The visible start is compared, not the visible end, so the view may be moved on until the
    // range's end stands at its left edge.
    enable(tl, N_TIMELINE_E_FORWARD, cmp(tl->visibleStart, tl->rangeEnd) != 0);
    // The shuttle shows no position, so there is nothing to set in mode 0.
    if (tl->sliderMode != 1 || !tl->slider) return;
    const int64_t days = int64_t(tl->rangeEnd.day) - tl->rangeStart.day;
    // For a range longer than N_TIMELINE_SCROLL_DAYS the bar does not follow the position: it is
    // parked at 0 with a small fixed maximum, which matches how scrollBarMoved treats such a
    // range.
    if (days > N_TIMELINE_SCROLL_DAYS) {
        N_SL_SETMAX(tl->slider, 4);
        N_SL_SETVAL(tl->slider, 0);
        N_SL_SETPAGESIZE(tl->slider, tl->visibleFrames);
        return;
    }
    const uint32_t d = framesBetween(tl->rangeStart, tl->rangeEnd);
    const SMPTE_FORMAT *fmt = SMPTE_GETIT();
    const double perDay = fmt ? double(fmt->perDay) : 2160000.0;
    // A range shorter than a day that fits the view completely has nothing to scroll: the view is
    // pulled to the range's start and the maximum is 0. The start is stored directly, without the
    // property call and without updating the start fields.
    if (double(d) < perDay && d <= tl->visibleFrames) {
        tl->visibleStart = tl->rangeStart;
        N_SL_SETMAX(tl->slider, 0);
        N_SL_SETPAGESIZE(tl->slider, 1);
    } else {
        // The maximum leaves one full view at the end: 10000 frames with 2500 visible give 7500. A
        // range of a day or more that still fits gets 0, as the unsigned subtraction must not go
        // below zero.
        N_SL_SETMAX(tl->slider, d > tl->visibleFrames ? d - tl->visibleFrames : 0);
        N_SL_SETPAGESIZE(tl->slider, tl->visibleFrames);
    }
    // Set last, when the maximum already belongs to the current range.
    N_SL_SETVAL(tl->slider, framesBetween(tl->rangeStart, tl->visibleStart));
}

void _N_TIMELINE_PANE_START_FIELDS(N_TIMELINE *tl)
{
    if (!tl || !tl->paneWindow) return;
    Filling guard(tl);
    showTime(tl, N_TIMELINE_E_START_DATE, N_TIMELINE_E_START_TIME, tl->visibleStart);
}

void _N_TIMELINE_PANE_SELECTION_FIELDS(N_TIMELINE *tl)
{
    if (!tl || !tl->paneWindow) return;
    Filling guard(tl);
    showTime(tl, N_TIMELINE_E_START_DATE, N_TIMELINE_E_START_TIME, tl->selStart);
    showTime(tl, N_TIMELINE_E_END_DATE, N_TIMELINE_E_END_TIME, tl->selEnd);
    CPD d;
    // Only the difference is used, not the order; it relies on the selection having been
    // normalised so that selStart is not after selEnd.
    CPT_COMPARE(&tl->selEnd, &tl->selStart, &d);
    uint8_t text[64];
    if (tl->flags & N_TIMELINE_DAY_SCALE) daysText(d.days, text);
    else CPD_TO_STRING(&d, text);
    if (N_TN *len = field(tl, N_TIMELINE_E_LENGTH)) N_TN_SETTEXT(len, text);
}

// Shows times that the caller supplies. Neither the timeline's own selection nor the length field
// is touched.
void _N_TIMELINE_PANE_SHOW_TIMES(N_TIMELINE *tl, const CPT *start, const CPT *end)
{
    if (!tl || !tl->paneWindow || !start || !end) return;
    Filling guard(tl);
    showTime(tl, N_TIMELINE_E_START_DATE, N_TIMELINE_E_START_TIME, *start);
    showTime(tl, N_TIMELINE_E_END_DATE, N_TIMELINE_E_END_TIME, *end);
}

void _N_TIMELINE_PANE_ZERO_LENGTH(N_TIMELINE *tl)
{
    N_TN *len = field(tl, N_TIMELINE_E_LENGTH);
    if (!len) return;
    Filling guard(tl);
    if (tl->flags & N_TIMELINE_DAY_SCALE) {
        uint8_t text[64];
        daysText(0, text);
        N_TN_SETTEXT(len, text);
    } else {
        // A Pascal string whose first byte is its length, 11. The literal is split because a hex
        // escape takes in all hex digits that follow, and the zeros of the time would otherwise
        // become part of it.
        N_TN_SETTEXT(len, reinterpret_cast<const uint8_t *>("\x0B" "00:00:00:00"));
    }
}

void _N_TIMELINE_PANE_ZOOM_STATE(N_TIMELINE *tl)
{
    if (!tl || !tl->paneWindow) return;
    enable(tl, N_TIMELINE_E_ZOOM_IN, tl->zoom > tl->zoomMin);
    enable(tl, N_TIMELINE_E_ZOOM_OUT, tl->zoom < tl->zoomMax);
    if (N_TN *span = field(tl, N_TIMELINE_E_SPAN)) {
        Filling guard(tl);
        CPD d;
        // The span field shows visibleFrames as a duration, so it must be refreshed whenever that
        // number changes, not just the level.
        CPD_MAKE_FROM_FRAMES(&d, tl->visibleFrames);
        uint8_t text[64];
        CPD_TO_STRING(&d, text);
        N_TN_SETTEXT(span, text);
    }
}

void _N_TIMELINE_PANE_HEIGHT_STATE(N_TIMELINE *tl)
{
    if (!tl || !tl->paneWindow) return;
    enable(tl, N_TIMELINE_E_HEIGHT_DOWN, tl->height > tl->heightMin);
    enable(tl, N_TIMELINE_E_HEIGHT_UP, tl->height < tl->heightMax);
}

void _N_TIMELINE_PANE_DATE_LIMITS(N_TIMELINE *tl)
{
    N_TN *d = field(tl, N_TIMELINE_E_START_DATE);
    if (!d) return;
    Filling guard(tl);
    // The limits are plain day numbers. The guard above keeps any change a new limit makes to the
    // field's value from counting as typed.
    N_TN_SETMIN(d, tl->rangeStart.day);
    N_TN_SETMAX(d, tl->rangeEnd.day);
}

void _N_TIMELINE_PANE_TOOL_BUTTONS(N_TIMELINE *tl)
{
    if (!tl || !tl->paneWindow) return;
    const struct {
        uint16_t index;
        uint32_t mode;
    } tools[] = {{N_TIMELINE_E_DRAG_TOOL, N_TIMELINE_TOOL_DRAG},
                 {N_TIMELINE_E_SELECT_TOOL, N_TIMELINE_TOOL_SELECT},
                 {N_TIMELINE_E_TRIM_TOOL, N_TIMELINE_TOOL_TRIM}};
    Filling guard(tl);
    // A button is set only when its value differs, so repeated calls cause no needless updates.
    for (const auto &t : tools)
        if (CPELEMENT *e = elem(tl, t.index); e && e->value != (tl->toolMode == t.mode ? 1 : 0))
            CP_ELEMENT_SETVAL(tl->paneWindow, t.index, tl->toolMode == t.mode ? 1 : 0);
}

// Replaces the slider by one for the given mode. tl->sliderMode is not set here, and
// _N_TIMELINE_PANE_SCROLLERS reads it, so it must already hold the new mode for the scroll bar to
// get its values.
int32_t _N_TIMELINE_PANE_SLIDER_MODE(N_TIMELINE *tl, uint32_t mode)
{
    // Without a standard pane there is no slider to change, and that counts as success.
    if (!tl || !tl->paneWindow) return 1;
    CP_RECT r = rectOf(tl, N_TIMELINE_E_SLIDER);
    // The shuttle is one pixel wider than the scroll bar: the edge moves out when changing to mode
    // 0 and back in for mode 1.
    r.right = int16_t(r.right + (mode == 0 ? 1 : -1));
    place(tl, N_TIMELINE_E_SLIDER, r);
    N_SL *sl = makeSlider(tl, mode);
    // On failure tl->slider keeps its earlier value and the caller learns of it from the 0.
    if (!sl) return 0;
    tl->slider = sl;
    _N_TIMELINE_PANE_SCROLLERS(tl);
    if (CPELEMENT *e = elem(tl, N_TIMELINE_E_SLIDER)) CP_ELEMENT_DRAW(e);
    return 1;
}

void _N_TIMELINE_PANE_RELATIVE(N_TIMELINE *tl)
{
    if (!tl) return;
    if (CPWIND *w = tl->paneWindow) {
        // Relative days are typed as text: the date fields turn plain
        // while relative display is on.
        for (uint16_t i : {N_TIMELINE_E_START_DATE, N_TIMELINE_E_END_DATE}) {
            if (tl->relative) CP_WIND_REMOVE_FOCUS(w, i);
            else CP_WIND_ADD_FOCUS(w, i);
            if (N_TN *f = field(tl, i)) {
                Filling guard(tl);
                // The limits change with the type: 0 to 31 for text, day numbers of the range for
                // dates.
                N_TN_CHANGE_TYPE(f, tl->relative ? N_TN_K_TEXT : N_TN_K_DATE, nullptr,
                                 tl->relative ? 0 : double(tl->rangeStart.day),
                                 tl->relative ? 31 : double(tl->rangeEnd.day));
            }
        }
    }
    if (tl->flags & N_TIMELINE_SELECT_TOOL) {
        // Both ends are copied first, since setting the start may change the end as well. Setting
        // the same times again makes the fields show them in the new form.
        const CPT s = tl->selStart, e = tl->selEnd;
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_SEL_START, &s, 1);
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_SEL_END, &e, 1);
    } else {
        const CPT s = tl->visibleStart;
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_VISIBLE_START, &s, 1);
    }
}

void _N_TIMELINE_PANE_LAYOUT(N_TIMELINE *tl)
{
    if (!tl || !tl->paneWindow) return;
    CPWIND *w = tl->paneWindow;
    CP_RECT R{};
    CP_WIND_GET_PROPERTY(w, N_TIMELINE_WP_RECT, &R);
    const uint32_t f = tl->flags;
    const bool tools = f & kAnyTool;
    // All frames are switched off first, so one whose controls have disappeared is not drawn at
    // its old place.
    for (auto &fr : tl->frames) fr.on = 0;

    // A: the navigation group.
    CP_RECT a = rectOf(tl, N_TIMELINE_E_BACK);
    a.top = int16_t(a.top - 3);
    a.left = int16_t(a.left - 4);
    // The 23 is the plain margin of 4 and 19 for the second row of controls; the track area's top
    // below moves down by the same 19.
    a.bottom = int16_t(a.bottom + (tools ? 23 : 4));
    a.right = (f & N_TIMELINE_DAY_SCALE) ? int16_t(rectOf(tl, N_TIMELINE_E_START_DATE).right + 5)
                                         : int16_t(rectOf(tl, N_TIMELINE_E_START_TIME).right + 17);
    tl->frames[0] = {1, a};
    // B: zoom.
    if (f & N_TIMELINE_ZOOM_CONTROLS) {
        CP_RECT b = rectOf(tl, N_TIMELINE_E_ZOOM_OUT);
        b.top = a.top;
        b.left = int16_t(b.left - 4);
        b.bottom = a.bottom;
        // Frame B reaches to the rightmost of its visible controls, since field 12 and the height
        // buttons may stand on the second row.
        int16_t right = rectOf(tl, N_TIMELINE_E_SPAN).right;
        for (uint16_t i : {N_TIMELINE_E_HEIGHT_UP, N_TIMELINE_E_HEIGHT_DOWN, N_TIMELINE_E_ZOOM_IN})
            if (shown(tl, i)) right = std::max(right, rectOf(tl, i).right);
        b.right = int16_t(right + 5);
        tl->frames[1] = {1, b};
    }
    // The strip under the locator is made for this layout.
    if (f & N_TIMELINE_SELECT_TOOL) {
        _N_TIMELINE_LOCATOR_FREE(tl);
        // Without this memory the layout stops here: frames C and D stay off, and the track area,
        // its bar and the slider keep their earlier places.
        if (!_N_TIMELINE_LOCATOR_MAKE(tl)) {
            CP_CORE_ERRORC("[TL] no memory for the locator's background", 0, "N_TIMELINE layout");
            return;
        }
    }
    // C: the tool buttons.
    if (tools) {
        // The starting values are the wrong way round, so if no tool button is visible left stays
        // greater than right and frame C stays off.
        int16_t left = 32767, right = -32768;
        for (uint16_t i : {N_TIMELINE_E_DRAG_TOOL, N_TIMELINE_E_SELECT_TOOL, N_TIMELINE_E_TRIM_TOOL})
            if (shown(tl, i)) {
                left = std::min(left, rectOf(tl, i).left);
                right = std::max(right, rectOf(tl, i).right);
            }
        if (left <= right) tl->frames[2] = {1, CP_RECT{a.top, int16_t(left - 4), a.bottom, int16_t(right + 4)}};
    }
    // D: the custom controls.
    if ((f & N_TIMELINE_CUSTOM_CONTROLS) && tl->custom) {
        // Frame D follows the last frame in use and copies its top and bottom, so all the groups
        // have the same height.
        const int last = tl->frames[2].on ? 2 : tl->frames[1].on ? 1 : 0;
        CP_RECT d = tl->frames[last].r;
        d.left = int16_t(d.right + 8);
        d.right = int16_t(R.right - 4);
        tl->frames[3] = {1, d};
        CP_RECT inner = d;
        // One pixel is left on every side so that the pane does not paint over its frame.
        DRW_INSETRECT(&inner, 1, 1);
        CP_PANE_SET_RECT(tl->custom, &inner);
    }
    // Track area, its bar and the slider.
    const int16_t sliderHeight = int16_t(rectOf(tl, N_TIMELINE_E_SLIDER).bottom - rectOf(tl, N_TIMELINE_E_SLIDER).top);
    // With R at top 0, left 0, bottom 200, right 500, dates and tools shown and a slider 16 high,
    // the area is top 49, left 3, bottom 181, right 480. The bar then spans 481..497 across and
    // the slider 182..198 down.
    CP_RECT area{int16_t(R.top + ((f & N_TIMELINE_NO_DATES) ? 32 : 30) + (tools ? 19 : 0)), int16_t(R.left + 3),
                 int16_t(R.bottom - sliderHeight - 3), int16_t(R.right - 20)};
    // A very low pane gives an empty area instead of one turned upside down.
    if (area.bottom < area.top) area.bottom = area.top;
    tl->areaWidth = uint16_t(std::max(0, area.right - area.left));
    if (tl->rv.window) {
        // The row view's own measures are renewed before its elements are placed, so they already
        // fit the new size.
        N_TIMELINE_HEADER_FOOTER_HEIGHTS(tl, &tl->rv.headerHeight, &tl->rv.footerHeight);
        tl->rv.rowHeight = tl->trackHeight;
        tl->rv.slots[0].width = uint16_t(std::max<int32_t>(8, tl->areaWidth));
    }
    place(tl, N_TIMELINE_E_VBAR, CP_RECT{area.top, int16_t(area.right + 1), area.bottom, int16_t(area.right + 17)});
    place(tl, N_TIMELINE_E_TRACKS, area);
    const int16_t sliderRight = int16_t(area.right + ((f & N_TIMELINE_NARROW_SLIDER) ? 3 : 18));
    place(tl, N_TIMELINE_E_SLIDER, CP_RECT{int16_t(area.bottom + 1), int16_t(area.left - 1),
                                           int16_t(area.bottom + 1 + sliderHeight), sliderRight});
    if (tl->sliderMode == 1 && tl->slider) N_SL_SETMAX(tl->slider, tl->areaWidth);
    _N_TIMELINE_PANE_SCROLLERS(tl);
}

/* ---- shuttle and day texts ------------------------------------------------------------ */

void _N_TIMELINE_PANE_SHUTTLE(N_TIMELINE *tl, uint32_t now)
{
    if (!tl || tl->sliderMode != 0 || !tl->slider) return;
    // The signed difference still works when the tick counter wraps: a deadline of 0xFFFFFFF0 and
    // now = 5 give 21, which counts as past.
    if (int32_t(now - tl->shuttleDeadline) < 0) return;
    const uint32_t value = N_SL_GETVAL(tl->slider);
    // At rest the deadline is left alone, so the first push after a pause takes effect at once.
    if (value == N_TIMELINE_SHUTTLE_REST) return;
    const int32_t a = std::max(0, tl->areaWidth - tl->nameWidth);
    // Counts 80-pixel pieces of the time area, without the name column. At 800 pixels n is 10 and
    // half is 5, so 1000 visible frames give steps of 200 (values 2 and 8), 100 (3 and 7) and 50
    // (4 and 6).
    const uint32_t n = uint32_t(std::max(1, a / 80));
    const uint32_t half = std::max<uint32_t>(1, n / 2);   // n / 2 is 0 under 160 pixels
    const uint32_t V = tl->visibleFrames;
    uint32_t move = 0, next = 15;
    bool back = value < N_TIMELINE_SHUTTLE_REST;
    switch (value) {
    // The two outermost values move by a whole view, like their neighbours, but repeat after 7
    // ticks instead of 15.
    case 0: move = V; next = 7; break;
    case 1: case 9: move = V; break;
    case 2: case 8: move = V / half; break;
    case 3: case 7: move = V / n; break;
    case 4: case 6: move = V / (2 * n); break;
    case 10: move = V; next = 7; break;
    default: back = false; break;
    }
    // The divisions can give 0 when few frames are visible; then nothing moves, but the deadline
    // is still renewed.
    if (move) {
        CPT s = tl->visibleStart;
        if (back) CPT_SUB_FRAMES(&s, move);
        else CPT_ADD_FRAMES(&s, move);
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_VISIBLE_START, &s, 1);
        N_TIMELINE_REDRAW(tl, 0);
    }
    // Counted from now and not from the old deadline, so steps missed during a delay are not made
    // up in a burst.
    tl->shuttleDeadline = now + next;
}

int32_t N_TIMELINE_PARSE_DAY_TEXT(const uint8_t *text)
{
    // The text is a Pascal string; an empty one or one that begins with a space gives day 0.
    if (!text || !text[0] || text[1] == ' ') return 0;
    int64_t n = 0;
    bool negative = false;
    // Reads up to the first space, so "-3 days" gives -3. A minus sign counts wherever it stands
    // before that space, and other characters are skipped.
    for (uint32_t i = 1; i <= text[0] && text[i] != ' '; i++) {
        if (text[i] == '-') negative = true;
        else if (text[i] >= '0' && text[i] <= '9') n = std::min<int64_t>(n * 10 + (text[i] - '0'), 0x7FFFFFFF);
    }
    return int32_t(negative ? -n : n);
}

/* ---- the hooks ------------------------------------------------------------------------- */

uint32_t _N_TIMELINE_STD_VIEW_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                   void *user)
{
    auto *tl = static_cast<N_TIMELINE *>(user);
    // Without its timeline the window gets plain standard handling.
    if (!tl) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT:
        setUp(tl, w);
        return 0;
    case CP_WM_UPDATE:
        drawFrames(tl, w);
        // Only the frames are drawn during the update; the tracks are redrawn at the next idle
        // message.
        tl->redrawPending = 1;
        return 0;
    case CP_WM_SIZE:
        // The layout runs before the standard handling, which then finds the elements at their new
        // places.
        _N_TIMELINE_PANE_LAYOUT(tl);
        return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    case CP_WM_HIT:
        hit(tl, w, index, e, b);
        return 0;
    case CP_WM_KILLBEGIN:
        CP_CTXM_UNREGISTER_BY_WIND(w, 0);
        // The owner panes live on element 19: they go with this pane and
        // come back when it is made again.
        if (tl->custom) CP_PANE_KILL(tl->custom);
        tl->custom = nullptr;
        return 0;
    case CP_WM_KILLED:
        // Repeats the work of the kill-begin case, which has normally left nothing to do; cleared
        // pointers make the second pass harmless. The pointers cleared below are what elem, the
        // refreshers and the slider code test to see that the pane is gone.
        CP_CTXM_UNREGISTER_BY_WIND(w, 0);
        if (tl->custom) CP_PANE_KILL(tl->custom);
        tl->custom = nullptr;
        tl->paneWindow = nullptr;
        tl->rv.window = nullptr;
        tl->slider = nullptr;
        return 0;
    case CP_WM_IDLE:
        if (tl->sliderMode == 0) _N_TIMELINE_PANE_SHUTTLE(tl, PLAT_TICKS());
        if (tl->redrawPending) {
            // Cleared before the redraw, so an update that arrives while it runs is kept for the
            // next idle message.
            tl->redrawPending = 0;
            N_TIMELINE_REDRAW(tl, 0);
        }
        return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    case CP_WM_CURSOR:
        // b is the address of the mouse position; without one the arrow is shown.
        return b ? N_TIMELINE_CURSOR(tl, *reinterpret_cast<const CP_POINT *>(b)) : 0;
    case CP_WM_KEY:
    case CP_WM_SHORTCUT:
        return N_TIMELINE_KEY(tl, msg, a);
    case CP_WM_VALUE:
        // Drops the changes the program makes under a Filling guard, and messages with a equal to
        // 0.
        if (tl->filling || a == 0) return 0;
        // Only the scroll bar is handled here. The shuttle's value is read at idle time by
        // _N_TIMELINE_PANE_SHUTTLE.
        if (index == N_TIMELINE_E_SLIDER && tl->sliderMode == 1) scrollBarMoved(tl);
        else if (index == N_TIMELINE_E_START_DATE || index == N_TIMELINE_E_START_TIME ||
                 index == N_TIMELINE_E_END_DATE || index == N_TIMELINE_E_END_TIME)
            typedEntry(tl, uint16_t(index));
        return 0;
    case CP_WM_DROP:
        if (index == N_TIMELINE_E_TRACKS) return N_TIMELINE_DROP(tl, reinterpret_cast<const CPDD_FLAVOR *>(b));
        return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    case CP_WM_WHEEL:
        // A turn the timeline does not take goes on to the standard handling, which also gets
        // turns over other elements.
        if (index == N_TIMELINE_E_TRACKS && N_TIMELINE_WHEEL(tl, a)) return 1;
        return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    case CP_WM_RVSCROLL:
        N_TIMELINE_REDRAW(tl, 0);
        return 0;
    case CP_WM_COPY: case CP_WM_PASTE: case CP_WM_CUT: case CP_WM_SELECTALL: case CP_WM_CLEAR: case CP_WM_UNDO:
    case CP_WM_REDO:
        return N_TIMELINE_EDIT(tl, msg);
    case CP_WM_CTXOFFER:
        // The last argument tells the menu set-up which view asks: 1 here, 0 in the list view's
        // hook.
        N_TIMELINE_CONTEXT_SETUP(tl, reinterpret_cast<CPMENU *>(b), 1);
        return 0;
    case CP_WM_CTXCHOSEN:
        N_TIMELINE_CONTEXT_CHOICE(tl, a, int16_t(b));
        return 0;
    default:
        return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    }
}

uint32_t _N_TIMELINE_LIST_VIEW_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                    void *user)
{
    auto *tl = static_cast<N_TIMELINE *>(user);
    if (!tl) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_UPDATE:
        // The list view has no control frames; only the outer frame is drawn, with the same sign
        // rule for frameDepth as in drawFrames.
        if (tl->frameDepth && w->view && CP_VIEW_IS_VISIBLE(w->view)) {
            CPGDI *g = &w->view->gdi;
            CPGDISAVE save{};
            GDI_ENTER(g, &save);
            CP_RECT r{};
            CP_WIND_GET_PROPERTY(w, N_TIMELINE_WP_RECT, &r);
            const int16_t depth = int16_t(tl->frameDepth < 0 ? -tl->frameDepth : tl->frameDepth);
            CP_VIEW_APPEARANCE_SHADOWRECT_EXT(w->view, &r, depth, tl->frameDepth < 0, 0, CP_VIEW_IS_COLOR(w->view), 1, g);
            GDI_LEAVE(g, &save);
        }
        return 0;
    case CP_WM_INIT:
        tl->listWindow = w;
        CP_CTXM_REGISTER_BY_WIND(w, 0, N_TIMELINE_MENU_CONTEXT);
        return 0;
    case CP_WM_KILLBEGIN:
    case CP_WM_KILLED:
        CP_CTXM_UNREGISTER_BY_WIND(w, 0);
        // The menu is unregistered on both messages, but the window pointer stays valid until the
        // second, so code that runs in between can still use it.
        if (msg == CP_WM_KILLED) tl->listWindow = nullptr;
        return 0;
    case CP_WM_CURSOR:
        return 0;
    case CP_WM_CTXOFFER:
        N_TIMELINE_CONTEXT_SETUP(tl, reinterpret_cast<CPMENU *>(b), 0);
        return 0;
    case CP_WM_CTXCHOSEN:
        N_TIMELINE_CONTEXT_CHOICE(tl, a, int16_t(b));
        return 0;
    default:
        return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    }
}
