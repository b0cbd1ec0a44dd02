/*
 * timepanes.cpp -- the time-point, calendar, duration and time-slot
 * editors (see timepanes.h).
 *
 * Divisions, in order: helpers; time point; duration; calendar; slot
 * presets; time slot (range page, weekday pages); creation and removal.
 */
#include "controls/timepanes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "controls/buttons.h"
#include "controls/fieldvalue.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/byteorder.h"
#include "core/calendar.h"
#include "core/datetext.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/numbers.h"
#include "core/prefs.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/tools.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/view.h"
#include "gui/viewdraw.h"

/* ---------------------------------------------------------------- helpers */

namespace {

// A Pascal string of length 0. It stands for "no label", and addField puts it in when the caller's
// label is null.
constexpr uint8_t kEmpty[1] = {0};
constexpr int32_t kPropUnit = 46;
constexpr uint32_t kRangePage = 0x52414E47;   // 'RANG'

// Pane container options.
constexpr int32_t kOptFields = CP_PANE_O_ELEMENT | CP_PANE_O_NOTABS;                     // 6
constexpr int32_t kOptCalendar = CP_PANE_O_ELEMENT | CP_PANE_O_NOTABS | CP_PANE_O_NOFRAME;   // 14
constexpr int32_t kOptSlot = CP_PANE_O_ELEMENT | CP_PANE_O_TABS2;                        // 18

// The page hooks get their editor record back through the user data given to CP_PANE_ADD. It may
// be null, so each hook tests the result before using it.
CP_STDPANE_EDIT *recOf(void *userData) { return static_cast<CP_STDPANE_EDIT *>(userData); }

uint32_t timeWord(const CPT *t)
{
    const SMPTERec tc = CPT_TC(t);
    return SMPTE_TO_WORD(&tc);
}

// The arguments follow the field order of CP_RECT (top, left, bottom, right), not x before y. Each
// one is narrowed to 16 bits, so sums may be worked out in int32_t first.
CP_RECT rect(int32_t top, int32_t left, int32_t bottom, int32_t right)
{
    return CP_RECT{int16_t(top), int16_t(left), int16_t(bottom), int16_t(right)};
}

// A typed field made on a new plain element at r (or on the item there
// when r is null), in the Tab order when asked.
N_TN *addField(CPWIND *w, uint16_t index, const CP_RECT *r, const uint8_t *label, uint16_t kind, uint16_t options,
               double minimum, double maximum, bool tab)
{
    // With a null r no element is made here, so index must already be an item of the page's dialog
    // list. The calendar and slot pages work that way, while the time point and duration pages
    // pass rectangles.
    if (r && !CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, index, r, 0, nullptr, nullptr)) return nullptr;
    N_TN *tn = N_TN_INIT_EXTENDED(nullptr, w, index, label ? label : kEmpty, kind, options, 0, nullptr, 0, minimum,
                                  maximum);
    // Fields are entered in the focus list in the order of the addField calls, so moving a call
    // also moves its place in the list.
    if (tn && tab) CP_WIND_ADD_FOCUS(w, index);
    return tn;
}

// Draws the editor's title at (h, v) in the dialog font, text pen role.
void drawTitle(CPWIND *w, const CP_STDPANE_EDIT *r, int16_t h, int16_t v)
{
    // title[0] is the length byte of a Pascal string, so an editor without a title draws nothing.
    if (!r->title[0] || !w->view) return;
    CPGDI *g = &w->view->gdi;
    CPGDISAVE save{};
    GDI_ENTER(g, &save);
    GDI_SET_TEXT_SPECS(g, ap.fontName[0], 0, ap.fontSize[0]);
    CP_VIEW_APPEARANCE_SET_PEN_EXT(w->view, 6, 1, 1, g);
    DRW_MOVETO(g, h, v);
    DRW_STRING(g, r->title);
    GDI_LEAVE(g, &save);
}

// Page layout is worked out from this rectangle's own left and top, which need not be 0; every
// position in the init code is an offset from them.
CP_RECT paneRect(CPWIND *w)
{
    CP_RECT r{};
    CP_WIND_GET_PROPERTY(w, CP_WIND_P_RECT, &r);
    return r;
}

// A value change of the editor's own field; a change the container's
// window hands on to its panes (its element is the host window's) is not,
// though its index may be one of the editor's.
bool ownField(CPWIND *w, const CPELEMENT *e) { return !e || e->window == w; }

// Tells the host window that the editor as a whole changed. The message carries hostIndex and not
// the index of the inner field, so the host sees one element whichever field was edited; a is
// passed through as it came.
void report(CP_STDPANE_EDIT *r, int16_t a)
{
    if (r->pane) CP_PANE_SEND_CONTAINER_MSG(r->pane, CP_WM_VALUE, a, int16_t(r->hostIndex), r->pane->host, 0);
}

}  // namespace

// Shared by the four editors. With a paneTitle it adds a single page under id 1 and selects it;
// with null the container stays empty and the caller adds its own pages. On failure the record is
// released and null returned.
static CP_STDPANE_EDIT *create(CPWIND *w, uint16_t hostIndex, uint32_t flags, const uint8_t *title, int32_t options,
                               const uint8_t *paneTitle, uint16_t ditl, CP_WIND_HOOK hook)
{
    if (!w) return nullptr;
    auto *r = static_cast<CP_STDPANE_EDIT *>(MEM_NEW_PTR(sizeof(CP_STDPANE_EDIT), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!r) {
        CP_CORE_ERRORC("[STDPANE] no memory for an editor", hostIndex, "create");
        return nullptr;
    }
    // At most 63 characters of the title are kept; a null title leaves the cleared record's empty
    // string, which the page layouts read as "no title".
    if (title) STR_COPY_MAX(r->title, title, 63);
    r->flags = flags;
    r->hostIndex = hostIndex;
    r->pane = CP_PANE_NEW(w, hostIndex, nullptr, options);
    if (!r->pane) {
        CP_CORE_ERRORC("[STDPANE] no pane container", hostIndex, "create");
        MEM_DISPOSE_PTR(&r);
        return nullptr;
    }
    // The page gets r as its user data, and its init hook reads flags and title from it, so both
    // are filled in before the page is added and selected.
    if (paneTitle) {
        CP_PANE_ADD(r->pane, paneTitle, 1, ditl, 0, hook, r);
        CP_PANE_SELECT(r->pane, 1, 0);
    }
    return r;
}

// The container goes first because its page hooks still hold the record and write paneWindow into
// it on CP_WM_KILLBEGIN. Releasing the record first would leave them writing to freed memory.
static void removeEditor(CP_STDPANE_EDIT **rec)
{
    if (!rec || !*rec) return;
    CP_STDPANE_EDIT *r = *rec;
    if (r->pane) CP_PANE_KILL(r->pane);
    MEM_DISPOSE_PTR(rec);
}

/* ---------------------------------------------------------------- time point */

static void cptText(CPWIND *w, CP_STDPANE_EDIT *r)
{
    // Item 3, the date and time in words, is made only on pages at least 80 high. On lower pages
    // there is nothing to update.
    if (!CP_ELEMENT_FIND_BY_INDEX(w->elements, 3)) return;
    CPT t{};
    // The value is read back from the fields, so the text shows what they now hold and not what a
    // caller passed in.
    CP_STDPANE_EDIT_CPT_GET(r, 0, &t);
    uint8_t text[256] = {0};
    CPT_TO_STRING(&t, 0, r->flags & CP_STDPANE_F_DATE, r->flags & CP_STDPANE_F_TIME, r->flags & CP_STDPANE_F_TIME,
                  text);
    N_TN_SETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, 3)), text);
}

// Page hook of the time point editor. CP_WM_INIT answers 0 once the fields are made and 1 when a
// field or the record is missing; the messages handled below still go on to the standard event
// code afterwards.
uint32_t _CP_STDPANE_EDIT_CPT_PANE(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                   void *userData)
{
    CP_STDPANE_EDIT *r = recOf(userData);
    if (!r) return msg == CP_WM_INIT ? 1 : 0;
    switch (msg) {
    case CP_WM_INIT: {
        // Set before anything else because CP_STDPANE_EDIT_CPT_SET, called at the end of this
        // case, returns at once while paneWindow is null.
        r->paneWindow = w;
        const CP_RECT p = paneRect(w);
        const int32_t top = p.top + (r->title[0] ? 20 : 15), height = p.bottom - p.top;
        const bool date = r->flags & CP_STDPANE_F_DATE, time = r->flags & CP_STDPANE_F_TIME;
        CP_RECT dr, tr;
        // Below 60 the two fields share a line, and time moves left to 10 when there is no date.
        // From 60 up they are stacked, and time keeps the second line even without a date.
        if (height < 60) {
            dr = rect(top, p.left + 10, top + 15, p.left + 95);
            tr = rect(top, p.left + (date ? 115 : 10), top + 15, p.right - 10);
        } else {
            dr = rect(top, p.left + 10, top + 15, p.right - 20);
            tr = rect(top + 20, p.left + 10, top + 35, p.right - 10);
        }
        if (date && !addField(w, 1, &dr, kEmpty, N_TN_K_DATE, 0x02, 0, 0, true)) return 1;
        // The upper limit is the largest 32-bit value, so the field's range does not cut off any
        // packed time word.
        if (time && !addField(w, 2, &tr, kEmpty, N_TN_K_SMPTE, 0x02, 0, 4294967295.0, true)) return 1;
        // With a title, top is 20 below the page's edge: date takes 20 to 35, time 40 to 55 and
        // this text 60 to 75, which is why it needs a height of 80.
        if (height >= 80) {
            const CP_RECT xr = rect(top + 40, p.left + 10, top + 55, p.right - 10);
            if (!addField(w, 3, &xr, kEmpty, N_TN_K_TEXT, 0x02, 0, 255, false)) return 1;
        }
        // The editor starts at the current time; a host that wants another value sets it after
        // creation.
        CPT now{};
        CPT_GET(&now);
        CP_STDPANE_EDIT_CPT_SET(r, 0, &now);
        return 0;
    }
    case CP_WM_UPDATE: {
        const CP_RECT p = paneRect(w);
        drawTitle(w, r, int16_t(p.left + 10), int16_t(p.top + 15));
        break;
    }
    case CP_WM_VALUE:
        // Item 3 is left out because cptText writes it from the other two. The text is brought up
        // to date before the host is told, so a host that looks at once finds both in step.
        if ((index == 1 || index == 2) && ownField(w, e)) {
            cptText(w, r);
            report(r, a);
        }
        break;
    case CP_WM_KILLBEGIN:
        // From here on the getter and setter return without touching the fields of a page that is
        // closing.
        r->paneWindow = nullptr;
        break;
    default:
        break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

CP_STDPANE_EDIT *CP_STDPANE_EDIT_CPT_CREATE(CPWIND *w, uint16_t hostIndex, uint32_t flags, const uint8_t *title)
{
    static const uint8_t kTitle[] = "\x08" "CPT Pane";
    return create(w, hostIndex, flags, title, kOptFields | ((flags & CP_STDPANE_F_FLAT) ? int32_t(CP_PANE_O_NOFRAME) : 0),
                  kTitle, 2002, _CP_STDPANE_EDIT_CPT_PANE);
}

void CP_STDPANE_EDIT_CPT_REMOVE(CP_STDPANE_EDIT **rec) { removeEditor(rec); }

// Leaves t untouched when there is no page. Otherwise the whole of t is cleared first, so a part
// the editor was not created with reads as 0.
void CP_STDPANE_EDIT_CPT_GET(CP_STDPANE_EDIT *r, int32_t, CPT *t)
{
    if (!r || !t || !r->paneWindow) return;
    std::memset(t, 0, sizeof *t);
    if (r->flags & CP_STDPANE_F_DATE) {
        uint32_t day = 0;
        CP_ELEMENT_GETVAL_BY_TYPE(r->paneWindow, 1, CP_VT_U32, &day);
        t->day = int32_t(day);
    }
    if (r->flags & CP_STDPANE_F_TIME) {
        uint32_t tw = 0;
        CP_ELEMENT_GETVAL_BY_TYPE(r->paneWindow, 2, CP_VT_SMPTE, &tw);
        CPT_SET_TC(t, SMPTE_FROM_WORD(tw));
    }
}

// Writes just the parts named in flags, since the other field was not made. The line of text
// follows at the end because it is built by reading the fields back.
void CP_STDPANE_EDIT_CPT_SET(CP_STDPANE_EDIT *r, int32_t, const CPT *t)
{
    if (!r || !t || !r->paneWindow) return;
    if (r->flags & CP_STDPANE_F_DATE) {
        uint32_t day = uint32_t(t->day);
        CP_ELEMENT_SETVAL_BY_TYPE(r->paneWindow, 1, CP_VT_U32, &day);
    }
    if (r->flags & CP_STDPANE_F_TIME) {
        uint32_t tw = timeWord(t);
        CP_ELEMENT_SETVAL_BY_TYPE(r->paneWindow, 2, CP_VT_SMPTE, &tw);
    }
    cptText(r->paneWindow, r);
}

/* ---------------------------------------------------------------- duration */

uint32_t _CP_STDPANE_EDIT_CPD_PANE(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                   void *userData)
{
    CP_STDPANE_EDIT *r = recOf(userData);
    if (!r) return msg == CP_WM_INIT ? 1 : 0;
    // A flat editor has no frame, so the left margin of 10 is dropped for both the fields and the
    // title.
    const bool flat = r->flags & CP_STDPANE_F_FLAT;
    switch (msg) {
    case CP_WM_INIT: {
        r->paneWindow = w;
        const CP_RECT p = paneRect(w);
        const int32_t top = p.top + (r->title[0] ? 35 : 15);
        const int32_t left = p.left + (flat ? 0 : 10);
        // Example for an editor that is neither flat nor wide: days runs from 10 to 60 and time
        // starts at 10 + 50 + 20 = 80. Wide days moves the time field to 115.
        const int32_t width = (r->flags & CP_STDPANE_F_WIDEDAYS) ? 85 : 50;
        const CP_RECT dr = rect(top, left, top + 15, left + width);
        const CP_RECT tr = rect(top, left + width + 20, top + 15, p.right - 10);
        // The limit of 65535 matches the 16-bit day count that the getter and setter exchange with
        // this field. CP_STDPANE_F_NODAYTAB keeps the field but leaves it out of the focus list.
        N_TN *days = addField(w, 1, &dr, kEmpty, N_TN_K_INT, 0, 0, 65535, !(r->flags & CP_STDPANE_F_NODAYTAB));
        if (!days || !addField(w, 2, &tr, kEmpty, N_TN_K_SMPTE, 0, 0, 4294967295.0, true)) return 1;
        uint8_t unit[256];
        GET_IND_STRING(unit, 2051, 1);
        // The unit text is a property of the day field, apart from its value, so reading the value
        // still gives a plain number.
        CP_ELEMENT_SET_PROPERTY(w, 1, kPropUnit, unit);
        return 0;
    }
    case CP_WM_UPDATE: {
        const CP_RECT p = paneRect(w);
        drawTitle(w, r, int16_t(p.left + (flat ? 0 : 10)), int16_t(p.top + 16));
        break;
    }
    case CP_WM_VALUE:
        // Changes that belong to another window's element are filtered out, as their index may
        // also be 1 or 2.
        if ((index == 1 || index == 2) && ownField(w, e)) report(r, a);
        break;
    case CP_WM_KILLBEGIN:
        r->paneWindow = nullptr;
        break;
    default:
        break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

CP_STDPANE_EDIT *CP_STDPANE_EDIT_CPD_CREATE(CPWIND *w, uint16_t hostIndex, uint32_t flags, const uint8_t *title)
{
    static const uint8_t kTitle[] = "\x08" "CPD Pane";
    return create(w, hostIndex, flags, title, kOptFields | ((flags & CP_STDPANE_F_FLAT) ? int32_t(CP_PANE_O_NOFRAME) : 0),
                  kTitle, 2002, _CP_STDPANE_EDIT_CPD_PANE);
}

void CP_STDPANE_EDIT_CPD_REMOVE(CP_STDPANE_EDIT **rec) { removeEditor(rec); }

// Leaves d untouched when there is no page; otherwise every part is filled in from the two fields.
void CP_STDPANE_EDIT_CPD_GET(CP_STDPANE_EDIT *r, int32_t, CPD *d)
{
    if (!r || !d || !r->paneWindow) return;
    std::memset(d, 0, sizeof *d);
    uint16_t days = 0;
    CP_ELEMENT_GETVAL_BY_TYPE(r->paneWindow, 1, CP_VT_U16, &days);
    uint32_t tw = 0;
    CP_ELEMENT_GETVAL_BY_TYPE(r->paneWindow, 2, CP_VT_SMPTE, &tw);
    d->days = days;
    CPD_SET_TC(d, SMPTE_FROM_WORD(tw));   // stored frames, seconds, minutes, hours
    // Worked out last, because the conversion reads the days and the time code just stored in d.
    d->frameCount = CPD_TO_FRAMES(d);
}

// The fields are filled from days and the time code. d->frameCount is not looked at, so a caller
// that changed that alone sees no effect.
void CP_STDPANE_EDIT_CPD_SET(CP_STDPANE_EDIT *r, int32_t, const CPD *d)
{
    if (!r || !d || !r->paneWindow) return;
    uint16_t days = d->days;
    CP_ELEMENT_SETVAL_BY_TYPE(r->paneWindow, 1, CP_VT_U16, &days);
    const SMPTERec tc = CPD_TC(d);
    uint32_t tw = SMPTE_TO_WORD(&tc);
    CP_ELEMENT_SETVAL_BY_TYPE(r->paneWindow, 2, CP_VT_SMPTE, &tw);
}

/* ---------------------------------------------------------------- calendar */

namespace {
// Items of list 2043.
enum : uint16_t { kCalTitle = 1, kCalPrev = 2, kCalNext = 3, kCalGrid = 4, kCalDate = 5 };

// The grid's first cell for a day: every row starts on a Monday.
int32_t firstCellOf(int32_t day)
{
    // The first cell is z + 1, the 1st of the month, less (z - 2) modulo 7. If the 1st has day
    // number 1000, z is 999 and 997 modulo 7 is 3, so the row starts at 997. The result lies 0 to
    // 6 days before the 1st, so even 31 days need at most 37 of the 42 cells. Adding 7 before the
    // second modulo keeps the remainder from going negative.
    DT_DATE d{};
    d.gdn = day;
    DT_GDN_TO_DATE(&d);
    const int64_t z = int64_t(day) - d.day;   // the day before the 1st
    return int32_t(z + 1 - (((z - 2) % 7) + 7) % 7);
}

// The push buttons of items 2 and 3 with an arrow on top.
uint32_t calButton(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hookData)
{
    // The normal button code runs first, since on a draw message the arrow has to land on top of
    // the finished button. Its result is returned unchanged.
    const uint32_t rc = CPGUI_BUT_NORMAL(e, msg, a, data, hookData);
    if (msg == CP_EM_DRAW && e->window && e->window->view && CP_ELEMENT_GETVIS(e->window, e->index) > 0) {
        CPVIEW *v = e->window->view;
        CPGDI *g = &v->gdi;
        CP_RECT r = e->rect;
        DRW_INSETRECT(&r, 8, 3);
        const int32_t dir = e->index == kCalPrev ? 2 : 3;
        CPGDISAVE save{};
        GDI_ENTER(g, &save);
        CP_VIEW_APPEARANCE_SET_PEN_EXT(v, 3, 1, 1, g);
        DRW_DRAWARROW(g, r, dir);
        // The arrow is drawn a second time one pixel up and to the left in another pen role, so
        // the first one stays visible as an edge at the lower right.
        DRW_OFFSETRECT(&r, -1, -1);
        CP_VIEW_APPEARANCE_SET_PEN_EXT(v, 0, 1, 1, g);
        DRW_DRAWARROW(g, r, dir);
        GDI_LEAVE(g, &save);
    }
    return rc;
}

// Fits the grid to its item's present size. It needs both the grid and the page, so it does
// nothing before the one is made or after the other is closing.
void calLayout(CP_STDPANE_EDIT *r)
{
    if (!r->grid || !r->paneWindow) return;
    CP_RECT g{};
    CP_ELEMENT_GETPOS(r->paneWindow, kCalGrid, &g);
    // The height under the header is shared by six rows, the most a month can touch. The minimum
    // of 1 keeps a very small item from giving rows of height 0.
    r->grid->rowHeight = uint16_t(std::max(1, (g.bottom - g.top - r->grid->headerHeight) / 6));
    // All eight columns get a seventh of the width. The division drops a remainder, so 150 wide
    // gives 21 each and 147 for the week; column 7 is there to cover the last 3.
    for (int i = 0; i < 8; i++) r->grid->slots[i].width = uint16_t(std::max(1, (g.right - g.left) / 7));
    N_RV_SETMAX_NO_DRAW(r->grid, 6);
}
}  // namespace

// Draws one cell of the calendar. The days are not stored anywhere: each one is worked out from
// firstCell and the cell's place, so changing firstCell and redrawing is enough to show another
// month.
void _CP_STDPANE_EDIT_CAL_RV(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t colour)
{
    auto *r = reinterpret_cast<CP_STDPANE_EDIT *>(rv->userData);
    CPGDI *g = N_RV_GET_GDI(rv);
    if (!r || !g) return;
    static const char *const kHead[7] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
    uint8_t text[16];
    if (code == N_RV_CODE_HEADER) {
        if (column < 7) {
            STR_C2P(kHead[column], text);
            DRW_STRING(g, text);
        }
        return;
    }
    if (code != N_RV_CODE_CELL) return;
    // The eighth column holds no day; it just paints the strip left over at the right of the week.
    if (column == 7) {
        N_RV_SET_DRAW_COLOR(rv, 0, 0, 1, colour);
        DRW_PAINT_RECT(g, &cell);
        return;
    }
    // Row 2, column 3 is firstCell + 17. CP_WM_HIT uses the same sum to turn a click into a day,
    // so the two must change together.
    const int32_t day = int32_t(row) * 7 + r->firstCell + column;
    const bool selected = day == r->pair.day;
    // The fill stops one pixel short at the right and bottom, where the grid lines go.
    CP_RECT inner = cell;
    inner.right = int16_t(inner.right - 1);
    inner.bottom = int16_t(inner.bottom - 1);
    N_RV_SET_DRAW_COLOR(rv, selected, 0, 1, colour);
    DRW_PAINT_RECT(g, &inner);
    // Grid lines on the right and bottom edges.
    GDI_SET_FORE_RGB(g, ap.faceShade[3].red, ap.faceShade[3].green, ap.faceShade[3].blue);
    DRW_MOVETO(g, int16_t(cell.right - 1), cell.top);
    DRW_LINETO(g, int16_t(cell.right - 1), int16_t(cell.bottom - 1));
    DRW_LINETO(g, cell.left, int16_t(cell.bottom - 1));
    CPT now{};
    CPT_GET_LAST(&now);
    // Today's frame follows the inner rectangle, so it leaves the grid lines alone and can appear
    // together with the selection.
    if (day == now.day) {
        GDI_SET_FORE_RGB(g, ap.highlight.red, ap.highlight.green, ap.highlight.blue);
        DRW_FRAME_RECT(g, &inner);
    }
    DT_DATE d{}, edited{};
    d.gdn = day;
    DT_GDN_TO_DATE(&d);
    edited.gdn = r->pair.day;
    DT_GDN_TO_DATE(&edited);
    NUM_TO_STRING(d.day, text);
    // The text is a Pascal string, so a one-digit day has length 1: "5" is shifted up and becomes
    // "05" with length 2.
    if (text[0] == 1) {   // "dd"
        text[2] = text[1];
        text[1] = '0';
        text[0] = 2;
    }
    N_RV_SET_DRAW_COLOR(rv, selected, 1, 1, colour);
    // Comes after the normal text colour so that it can replace it for days of the neighbouring
    // months. The selected day is the edited one, so it is in the edited month and is not dimmed.
    if (d.month != edited.month || d.year != edited.year)
        GDI_SET_FORE_RGB(g, ap.dimmedText.red, ap.dimmedText.green, ap.dimmedText.blue);
    const int16_t width = GDI_GET_TEXT_WIDTH(g, text);
    DRW_MOVETO(g, int16_t(cell.left + (cell.right - cell.left - width) / 2), int16_t(cell.bottom - 5));
    DRW_STRING(g, text);
}

// The one way the edited date changes: buttons, wheel, grid clicks and typed dates all come
// through here, which keeps title, grid and date field in step. It does not tell the host; the
// callers do that with report.
void CP_STDPANE_EDIT_CAL_SET(CP_STDPANE_EDIT *r, int32_t, const CPT *pair)
{
    if (!r || !pair || !r->paneWindow) return;
    CPWIND *w = r->paneWindow;
    // Taken before pair is overwritten, to know which cell loses the selection. 64 bits are needed
    // because firstCell is INT32_MIN during init, and the difference would overflow an int32_t.
    const int64_t oldOffset = int64_t(r->pair.day) - r->firstCell;
    r->pair = *pair;
    const int32_t first = firstCellOf(pair->day);
    // Months start at least 28 days apart and the first cell is at most 6 days before the 1st, so
    // an equal first cell means the same month. Then the title still holds and just two cells need
    // redrawing.
    if (first != r->firstCell || !r->grid) {
        static const uint8_t kPattern[] = "\x09" "mmmm yyyy";
        uint8_t text[256] = {0};
        CPT_TO_FORMAT_STRING(pair, kPattern, text);
        N_TN_SETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, kCalTitle)), text);
        r->firstCell = first;
        if (r->grid) N_RV_REDRAW(r->grid);
    } else {
        const int64_t newOffset = int64_t(pair->day) - first;
        // The offset gives the place in the grid: 17 is row 2, column 3. Offsets outside the 42
        // cells are skipped.
        for (int64_t off : {oldOffset, newOffset})
            if (off >= 0 && off < 42) N_RV_REDRAW_ONE_FIELD(r->grid, uint32_t(off / 7), uint32_t(off % 7));
    }
    uint32_t day = uint32_t(pair->day);
    CP_ELEMENT_SETVAL_BY_TYPE(w, kCalDate, CP_VT_U32, &day);
}

// Leaves pair untouched when there is no page, so the caller should have given it a value.
void CP_STDPANE_EDIT_CAL_GET(CP_STDPANE_EDIT *r, int32_t, CPT *pair)
{
    if (r && pair && r->paneWindow) *pair = r->pair;
}

// Moves the edited date a month back or forward, keeping the day of the month.
static void calStepMonth(CP_STDPANE_EDIT *r, int32_t delta)
{
    DT_DATE d{};
    d.gdn = r->pair.day;
    DT_GDN_TO_DATE(&d);
    // The carry covers one step over the year's end: month 1 with delta -1 gives 0, which becomes
    // 12 of the year before. A larger delta would need a different carry.
    int32_t month = d.month + delta, year = d.year;
    if (month < 1) month = 12, year--;
    if (month > 12) month = 1, year++;
    DT_DATE n{};
    n.year = int16_t(year);
    n.month = int16_t(month);
    n.day = d.day;
    DT_DATE_TO_GDN(&n);
    // Starts from a copy of the pair so that just the day changes and its other parts are kept.
    CPT p = r->pair;
    p.day = n.gdn;
    CP_STDPANE_EDIT_CAL_SET(r, 0, &p);
    report(r, 1);
}

uint32_t _CP_STDPANE_EDIT_CAL_PANE(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                   void *userData)
{
    CP_STDPANE_EDIT *r = recOf(userData);
    if (!r) return msg == CP_WM_INIT ? 1 : 0;
    switch (msg) {
    case CP_WM_INIT: {
        r->paneWindow = w;
        if (!addField(w, kCalTitle, nullptr, kEmpty, N_TN_K_TEXT, 0x01, 0, 255, false) ||
            !addField(w, kCalDate, nullptr, kEmpty, N_TN_K_DATE, 0x01, 0, 0, true))
            return 1;
        // The record travels as the grid's user data, which is how the draw procedure finds
        // firstCell and the edited day.
        r->grid = N_RV_INIT_NEW(w, kCalGrid, 0, 0, 0, 0, 0, 0, 8, 0, _CP_STDPANE_EDIT_CAL_RV,
                                reinterpret_cast<uintptr_t>(r));
        if (!r->grid) return 1;
        // The draw procedure paints each cell's ground and lines itself, so the grid's own are
        // turned off.
        r->grid->flags &= uint16_t(~(N_RV_F_BACKGROUNDS | N_RV_F_HGRID));
        for (uint16_t i : {kCalPrev, kCalNext})
            if (CPELEMENT *bt = CP_ELEMENT_FIND_BY_INDEX(w->elements, i)) bt->hook = calButton;
        calLayout(r);
        // A value no real month's first cell has, so the CAL_SET below takes the full path and
        // fills in the title instead of redrawing two cells.
        r->firstCell = INT32_MIN;
        CPT p = r->pair;
        // Day 0 is what a newly cleared record holds and stands for "not set", so the calendar
        // opens on the current date.
        if (!p.day) CPT_GET(&p);
        CP_STDPANE_EDIT_CAL_SET(r, 0, &p);
        return 0;
    }
    case CP_WM_SIZE:
        calLayout(r);
        break;
    case CP_WM_HIT:
        if (index == kCalPrev || index == kCalNext) {
            calStepMonth(r, index == kCalPrev ? -1 : 1);
            return 1;
        }
        if (index == kCalGrid && r->grid) {
            uint16_t column = 0;
            const uint32_t res = N_RV_HANDLE_EXTENDED(r->grid, nullptr, nullptr, &column);
            uint16_t row = 0;
            // An unchanged result counts too: the grid's selection is a row, so clicking another
            // day of the same week reports no change although the column differs. Column 7 holds
            // no day and is ignored.
            if ((res == N_RV_R_CHANGED || res == N_RV_R_SAME) && column < 7 && N_RV_GET_FIRST_SELECTED(r->grid, &row)) {
                CPT p = r->pair;
                p.day = int32_t(row) * 7 + r->firstCell + column;
                CP_STDPANE_EDIT_CAL_SET(r, 0, &p);
                report(r, 1);
            }
            return 1;
        }
        break;
    case CP_WM_WHEEL:
        // Turning the wheel over the title steps by one month per message, however large a is.
        if (index == kCalTitle) {
            calStepMonth(r, a >= 0 ? 1 : -1);
            return 1;
        }
        break;
    case CP_WM_VALUE:
        // Messages with a equal to 0 are passed by; a typed date with any other a goes through
        // CAL_SET, so the grid turns to its month.
        if (index == kCalDate && a) {
            uint32_t day = 0;
            CP_ELEMENT_GETVAL_BY_TYPE(w, kCalDate, CP_VT_U32, &day);
            CPT p = r->pair;
            p.day = int32_t(day);
            CP_STDPANE_EDIT_CAL_SET(r, 0, &p);
            report(r, 1);
        }
        break;
    case CP_WM_KILLBEGIN:
        // Both pointers are dropped together: the getter and setter test the page, calLayout also
        // tests the grid, and neither may be used once the page closes.
        r->paneWindow = nullptr;
        r->grid = nullptr;
        break;
    default:
        break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// The flags argument has no name and is not used; the record gets 0 and the container is always
// without a frame.
CP_STDPANE_EDIT *CP_STDPANE_EDIT_CAL_CREATE(CPWIND *w, uint16_t hostIndex, uint32_t, const uint8_t *title)
{
    static const uint8_t kTitle[] = "\x0D" "Calendar Pane";
    return create(w, hostIndex, 0, title, kOptCalendar, kTitle, 2043, _CP_STDPANE_EDIT_CAL_PANE);
}

void CP_STDPANE_EDIT_CAL_REMOVE(CP_STDPANE_EDIT **rec) { removeEditor(rec); }

/* ---------------------------------------------------------------- slot presets */

namespace {
CP_STDPANE_SLOT_PRESET *sPresets;   // MEM_DB array, host order
bool sPresetsLoaded;

// Adds a preset; 1 when there was memory for it.
int32_t addPreset(const uint8_t *name, const CPS *slot)
{
    if (!MEM_DB_ADD_AT_END(&sPresets, sizeof(CP_STDPANE_SLOT_PRESET), MEM_F_ALLOC | MEM_F_CLEAR)) return 0;
    // The new element is looked up through sPresets after the add, since growing the array may
    // move it. References to presets taken before an add must not be kept.
    CP_STDPANE_SLOT_PRESET &p = sPresets[MEM_DB_OBJCOUNT(sPresets, sizeof(CP_STDPANE_SLOT_PRESET)) - 1];
    if (name) STR_COPY_MAX(p.name, name, 35);
    // A null slot or name leaves that part zeroed, which lets the caller fill in the name later.
    if (slot) p.slot = *slot;
    return 1;
}

const uint8_t *presetKey(void) { return GETRESSTR2(2017, 3); }

constexpr uint64_t kPresetsMax = 4096;   // read from the file at most

uint32_t presetCount(void) { return sPresets ? MEM_DB_OBJCOUNT(sPresets, sizeof(CP_STDPANE_SLOT_PRESET)) : 0; }
}  // namespace

// Loads the list on first use and returns it with its count. When nothing can be read it fills in
// three built-in presets, in memory only; they reach the file with the next write.
CP_STDPANE_SLOT_PRESET *_CP_STDPANE_SLOT_PRESETS(uint32_t *count)
{
    if (!sPresetsLoaded) {
        void *whole = nullptr;
        // The size limit bounds how much is read, so an oversized file cannot make the list grow
        // past kPresetsMax entries.
        const int32_t read = FT_PREFS_READ_EX(nullptr, kPresetsMax * sizeof(CP_STDPANE_SLOT_PRESET), presetKey(), nullptr,
                                              0, &whole, nullptr);
        const uint32_t size = whole ? MEM_GET_SIZE_PTR(whole) : 0;
        if (read && whole) {
            // An incomplete last record is logged and dropped by the division below, while the
            // whole ones before it are still loaded.
            if (size % sizeof(CP_STDPANE_SLOT_PRESET)) {
                char info[48];
                snprintf(info, sizeof info, "%u bytes", size);
                CP_CORE_ERRORC("[STDPANE] slot presets cut short", 0, info);
            }
            const auto *rec = static_cast<const CP_STDPANE_SLOT_PRESET *>(whole);
            for (uint32_t i = 0; i < size / sizeof(CP_STDPANE_SLOT_PRESET); i++) {
                CP_STDPANE_SLOT_PRESET p;
                std::memcpy(&p, &rec[i], sizeof p);
                // The length byte comes from the file, so it is cut to what the name can hold
                // before the name is copied as a Pascal string.
                if (p.name[0] > 35) p.name[0] = 35;
                // The file keeps slots in swapped byte order; the same call in
                // _CP_STDPANE_SLOT_PRESETS_WRITE swaps them back.
                CPS_SWIXEL(&p.slot);
                if (!addPreset(p.name, &p.slot)) break;
            }
        } else {
            // The built-in three: every day, Monday to Friday, the weekend.
            CPS every, weekdays, weekend;
            CPS_INIT(&every);
            weekdays = weekend = every;
            // Days 0 and 6 are the weekend and 1 to 5 the working week. Marking both ends as no
            // time empties a range; just range 0 is changed, the others stay as CPS_INIT left
            // them.
            for (int d : {0, 6}) weekdays.days[d][0].start = weekdays.days[d][0].end = SMPTE_FROM_WORD(SMPTE_NO_TIME);
            for (int d = 1; d <= 5; d++) weekend.days[d][0].start = weekend.days[d][0].end = SMPTE_FROM_WORD(SMPTE_NO_TIME);
            uint8_t name[256];
            GET_IND_STRING(name, 2017, 4);
            addPreset(name, &every);
            GET_IND_STRING(name, 2017, 5);
            addPreset(name, &weekdays);
            GET_IND_STRING(name, 2017, 6);
            addPreset(name, &weekend);
        }
        if (whole) MEM_DISPOSE_PTR(&whole);
        // Set only when there is a list, so a load that ended without one is tried again at the
        // next call.
        sPresetsLoaded = sPresets != nullptr;
    }
    if (count) *count = presetCount();
    return sPresets;
}

int32_t _CP_STDPANE_SLOT_PRESETS_WRITE(void)
{
    const uint32_t n = presetCount();
    // The swap is done in a copy because sPresets stays in use in host order after the write.
    std::vector<CP_STDPANE_SLOT_PRESET> out(sPresets, sPresets + n);
    for (CP_STDPANE_SLOT_PRESET &p : out) CPS_SWIXEL(&p.slot);
    const int32_t ok = FT_PREFS_WRITE(out.data(), uint64_t(n) * sizeof(CP_STDPANE_SLOT_PRESET), presetKey(), nullptr,
                                      0, nullptr);
    if (!ok) CP_CORE_ERRORC("[STDPANE] slot presets not written", int32_t(n), "_CP_STDPANE_SLOT_PRESETS_WRITE");
    return ok;
}

// Releases the list and clears the flag, so the next use reads the file afresh. Pointers handed
// out by _CP_STDPANE_SLOT_PRESETS are no longer valid after this.
void _CP_STDPANE_SLOT_PRESETS_FORGET(void)
{
    if (sPresets) MEM_DISPOSE_PTR(&sPresets);
    sPresetsLoaded = false;
}

/* ---------------------------------------------------------------- time slot */

namespace {
// Items of list 2018 (range page).
enum : uint16_t { kSlotStart = 1, kSlotEnd = 2, kSlotSave = 9, kSlotChoose = 10, kSlotRemove = 11, kSlotGroup = 12 };
// The exception bit of switches 3..8.
constexpr uint32_t kExcBit[6] = {0x01, 0x20, 0x02, 0x04, 0x08, 0x10};

void showSlotText(CPWIND *w, uint16_t index, const CPT *t)
{
    uint8_t text[256] = {0};
    CPT_TO_STRING(t, 0, 1, 1, 1, text);
    N_TN_SETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, index)), text);
}

void showRange(CPWIND *w, const CP_STDPANE_EDIT *r)
{
    showSlotText(w, kSlotStart, &r->slot.start);
    showSlotText(w, kSlotEnd, &r->slot.end);
    // Switch 3 + i follows bit kExcBit[i], and the bits are not in switch order: exceptions of
    // 0x21 turn on switches 3 and 4.
    for (uint16_t i = 0; i < 6; i++) CP_ELEMENT_SETVAL(w, 3u + i, (r->slot.exceptions & kExcBit[i]) ? 1 : 0);
}

// Draws one line of the preset list. It fetches the list again for each item and draws nothing for
// an item outside it.
void pickPreset(CPGDI *gdi, void *, int32_t item, uint32_t, uint32_t, uint32_t)
{
    uint32_t n = 0;
    CP_STDPANE_SLOT_PRESET *p = _CP_STDPANE_SLOT_PRESETS(&n);
    if (p && item >= 0 && uint32_t(item) < n) DRW_STRING(gdi, p[item].name);
}

// The file is written at once, so a deletion lasts even if the editor is then closed without being
// used. An index past the end does nothing.
void deletePreset(uint16_t item)
{
    if (item < presetCount()) {
        MEM_DB_DELETE_BY_INDEX(&sPresets, sizeof(CP_STDPANE_SLOT_PRESET), item);
        _CP_STDPANE_SLOT_PRESETS_WRITE();
    }
}
}  // namespace

// Page hook for the slot's start, end, exceptions and presets. Edits go straight into r->slot and
// the fields are redrawn from it, so the record, not the page, holds the value while other pages
// are in front.
uint32_t _CP_STDPANE_EDIT_CPTSLOT_RANGE_PANE(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                             uintptr_t b, void *userData)
{
    CP_STDPANE_EDIT *r = recOf(userData);
    if (!r) return msg == CP_WM_INIT ? 1 : 0;
    switch (msg) {
    case CP_WM_INIT:
        r->paneWindow = w;
        CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, kSlotGroup, nullptr, 0, GETRESSTR(2017, 11), nullptr);
        if (!addField(w, kSlotStart, nullptr, GETRESSTR(2017, 12), N_TN_K_TEXT, 0x02, 0, 63, false) ||
            !addField(w, kSlotEnd, nullptr, GETRESSTR(2017, 13), N_TN_K_TEXT, 0x02, 0, 63, false))
            return 1;
        // The exception switches are always there but are enabled only for editors created with
        // CP_STDPANE_F_EXCEPTIONS.
        for (uint16_t i = 3; i <= 8; i++) CP_ELEMENT_SETSTATE(w, i, (r->flags & CP_STDPANE_F_EXCEPTIONS) ? 1 : 0);
        showRange(w, r);
        return 0;
    case CP_WM_HIT:
        if (index == kSlotStart || index == kSlotEnd) {
            CPT *t = index == kSlotStart ? &r->slot.start : &r->slot.end;
            uint8_t title[256];
            GET_IND_STRING(title, 2017, index == kSlotStart ? 1 : 2);
            // The dialog edits the record's own start or end through t. Whether the window still
            // exists is asked after the dialog, before its field is written.
            if (CP_STDDLG_ASK_DATE(t, CP_STDDLG_DATE_ALL, title) && CP_WIND_EXISTS(w)) showSlotText(w, index, t);
            return 1;
        }
        if (index >= 3 && index <= 8) {
            CP_ELEMENT_FLIP(w, uint32_t(index));
            // The mask is rebuilt from all six switches after the flip, so bits that belong to no
            // switch are lost here.
            r->slot.exceptions = 0;
            for (uint16_t i = 0; i < 6; i++)
                if (CP_ELEMENT_GETVAL(w, 3u + i)) r->slot.exceptions |= kExcBit[i];
            return 1;
        }
        if (index == kSlotSave) {
            // The list is loaded before the slot is added; otherwise the write below would replace
            // the stored presets with this one alone.
            if (!_CP_STDPANE_SLOT_PRESETS(nullptr) || !addPreset(nullptr, &r->slot)) return 1;
            uint8_t name[256] = {0};
            CP_STDDLG_ASK_STRING(name, GETRESSTR(2017, 7));
            // The preset was added without a name, so the name goes into the last element, cut to
            // 35 characters.
            STR_COPY_MAX(sPresets[presetCount() - 1].name, name, 35);
            _CP_STDPANE_SLOT_PRESETS_WRITE();
            return 1;
        }
        if (index == kSlotChoose) {
            uint32_t n = 0;
            if (!_CP_STDPANE_SLOT_PRESETS(&n)) return 1;
            uint16_t item = 0;
            uint8_t title[256];
            GET_IND_STRING(title, 2017, 9);
            if (!CP_STDDLG_ASK_LIST_ITEM(title, &item, uint16_t(n), nullptr, pickPreset)) return 1;
            // With modifier key 3 down, the chosen preset is deleted instead of being copied into
            // the slot.
            if (TEST_KEYMODIFIER(3)) {
                deletePreset(item);
            } else if (item < presetCount()) {
                r->slot = sPresets[item].slot;
                if (CP_WIND_EXISTS(w)) showRange(w, r);
            }
            return 1;
        }
        if (index == kSlotRemove) {
            uint16_t item = 0;
            uint8_t title[256];
            GET_IND_STRING(title, 2017, 10);
            static const uint8_t kSure[] = "\x34" "Are you sure you want to remove the selected preset?";
            // The question comes only after an item was picked, and both answers are needed before
            // anything is deleted.
            if (CP_STDDLG_ASK_LIST_ITEM(title, &item, uint16_t(presetCount()), nullptr, pickPreset) &&
                CP_STDDLG_ASK_QUESTION(kSure, 0, 0))
                deletePreset(item);
            return 1;
        }
        // Hits on any other item are also answered with 1, so no hit on this page reaches the
        // standard event code.
        return 1;
    case CP_WM_KILLBEGIN:
        r->paneWindow = nullptr;
        break;
    default:
        break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// The weekday's ranges written back from the fields: a range whose box is
// off is empty.
static void dayTake(CPWIND *w, CP_STDPANE_EDIT *r, int32_t weekday)
{
    if (weekday < 0 || weekday > 6) return;
    for (uint16_t i = 0; i < 24; i++) {
        CPS_RANGE &range = r->slot.days[weekday][i];
        // Range i uses box 49 + i and fields 2i + 1 and 2i + 2: for i = 3 that is box 52 with
        // fields 7 and 8. The init and value code of the page rely on the same numbering.
        if (CP_ELEMENT_GETVAL(w, 49u + i)) {
            uint32_t s = 0, t = 0;
            CP_ELEMENT_GETVAL_BY_TYPE(w, 2u * i + 1, CP_VT_SMPTE, &s);
            CP_ELEMENT_GETVAL_BY_TYPE(w, 2u * i + 2, CP_VT_SMPTE, &t);
            range.start = SMPTE_FROM_WORD(s);
            range.end = SMPTE_FROM_WORD(t);
        } else {
            range.start = range.end = SMPTE_FROM_WORD(SMPTE_NO_TIME);
        }
    }
}

// Page hook shared by the seven weekday pages. Init fills the page from r->slot.days, and dayTake
// brings the fields back, so the record outlives each page.
uint32_t _CP_STDPANE_EDIT_CPTSLOT_DAY_PANE(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                           uintptr_t b, void *userData)
{
    CP_STDPANE_EDIT *r = recOf(userData);
    if (!r) return msg == CP_WM_INIT ? 1 : 0;
    // The pages are added with ids 1 to 7, and the id less one is the index into slot.days.
    const int32_t weekday = int32_t(w->classID) - 1;
    switch (msg) {
    case CP_WM_INIT: {
        if (weekday < 0 || weekday > 6) return 1;
        r->paneWindow = w;   // whichever page is in front
        const uint16_t kind = (r->flags & CP_STDPANE_F_FRAMES) ? N_TN_K_SMPTE : N_TN_K_SMPTE_HMS;
        // 24 ranges with a start and an end each make 48 fields, and the boxes follow from 49 to
        // 72.
        for (uint16_t f = 1; f <= 48; f++)
            if (!addField(w, f, nullptr, kEmpty, kind, 0x02, 0, 4294967295.0, true)) return 1;
        for (uint16_t i = 0; i < 24; i++) {
            const CPS_RANGE &range = r->slot.days[weekday][i];
            const uint32_t s = SMPTE_TO_WORD(&range.start), t = SMPTE_TO_WORD(&range.end);
            // A range counts as empty only when both ends hold no time; with just one end missing
            // the box stays on.
            const bool empty = s == SMPTE_NO_TIME && t == SMPTE_NO_TIME;
            CP_ELEMENT_SETVAL(w, 49u + i, empty ? 0 : 1);
            if (!empty) {
                uint32_t sv = s, tv = t;
                CP_ELEMENT_SETVAL_BY_TYPE(w, 2u * i + 1, CP_VT_SMPTE, &sv);
                CP_ELEMENT_SETVAL_BY_TYPE(w, 2u * i + 2, CP_VT_SMPTE, &tv);
            }
            CP_ELEMENT_SETSTATE(w, 2u * i + 1, !empty);
            CP_ELEMENT_SETSTATE(w, 2u * i + 2, !empty);
        }
        return 0;
    }
    case CP_WM_VALUE:
        // Switching a box enables or disables its two fields. Their contents stay, so turning it
        // on again brings the old times back as long as the page is open.
        if (index >= 49 && index <= 72) {
            const uint16_t i = uint16_t(index - 49);
            const int32_t on = CP_ELEMENT_GETVAL(w, uint32_t(index)) ? 1 : 0;
            CP_ELEMENT_SETSTATE(w, 2u * i + 1, on);
            CP_ELEMENT_SETSTATE(w, 2u * i + 2, on);
        }
        if (a == 1) dayTake(w, r, weekday);
        break;
    // Reads the page once more as it is finished with, so edits that came without a value message
    // of 1 also reach the record.
    case CP_WM_PANEDONE:
        dayTake(w, r, weekday);
        break;
    case CP_WM_KILLBEGIN:
        r->paneWindow = nullptr;
        break;
    default:
        break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

CP_STDPANE_EDIT *CP_STDPANE_EDIT_CPTSLOT_CREATE(CPWIND *w, uint16_t hostIndex, uint32_t flags, const uint8_t *title)
{
    CP_STDPANE_EDIT *r = create(w, hostIndex, flags, title,
                                kOptSlot | ((flags & CP_STDPANE_F_FLAT) ? int32_t(CP_PANE_O_NOFRAME) : 0), nullptr, 0, nullptr);
    if (!r) return nullptr;
    // Has to come before the page is selected, because the page's init shows what r->slot holds.
    CPS_INIT(&r->slot);
    uint8_t tab[256];
    GET_IND_STRING(tab, 2017, 15);
    CP_PANE_ADD(r->pane, tab, kRangePage, 2018, 0, _CP_STDPANE_EDIT_CPTSLOT_RANGE_PANE, r);
    // The seven weekday pages differ only in title and id; list, hook and record are the same.
    for (int32_t d = 1; d <= 7; d++) {
        DT_GETDAYNAME(d, tab, 1);
        CP_PANE_ADD(r->pane, tab, uint32_t(d), 2019, 0, _CP_STDPANE_EDIT_CPTSLOT_DAY_PANE, r);
    }
    CP_PANE_SELECT(r->pane, int32_t(kRangePage), 1);
    return r;
}

void CP_STDPANE_EDIT_CPTSLOT_REMOVE(CP_STDPANE_EDIT **rec)
{
    // Cleared before the container is killed, so a getter or setter called while the pages close
    // does nothing.
    if (rec && *rec) (*rec)->paneWindow = nullptr;
    removeEditor(rec);
}

// Copies the record's slot, not the fields, so a weekday edit is included once dayTake has stored
// it. Returns 0 and leaves slot untouched when there is no page.
int32_t CP_STDPANE_EDIT_CPTSLOT_GET(CP_STDPANE_EDIT *r, int32_t, CPS *slot)
{
    if (!r || !slot || !r->paneWindow) return 0;
    *slot = r->slot;
    return 1;
}

int32_t CP_STDPANE_EDIT_CPTSLOT_SET(CP_STDPANE_EDIT *r, int32_t, const CPS *slot)
{
    if (!r || !slot || !r->paneWindow) return 0;
    r->slot = *slot;
    CP_PANE_SELECT(r->pane, int32_t(kRangePage), 1);
    // Read again after the selection, because the page hooks change paneWindow as pages open and
    // close.
    if (r->paneWindow) showRange(r->paneWindow, r);
    return 1;
}
