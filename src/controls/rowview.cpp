/*
 * rowview.cpp -- N_RV: the row view (see rowview.h).
 *
 * Divisions: helpers; initialisation; layout and columns; drawing; row
 * count; selection; scrolling; geometry; clicks; keys; the element hook;
 * registration.
 *
 * Coordinates: the record's element, header, footer and rows rectangles
 * are in the window's coordinates; a double-buffered row view draws into
 * its buffer with the off* rectangles (the element's top-left at 0,0) and
 * copies the dirty parts to the window at idle time.
 *
 * Module-wide state (main thread): the markers of a resized and a moved
 * column for the click handler, and the switch that lets the live scroll
 * procedures act while a scroll-bar click is tracked.
 */
#include "controls/rowview.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "controls/mousetrack.h"
#include "controls/print.h"
#include "controls/rowedit.h"
#include "core/core.h"
#include "core/input.h"
#include "core/invariant.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/numbers.h"
#include "core/shell.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/pixels.h"
#include "gui/ctxmenu.h"
#include "gui/drag.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "gui/windmemory.h"
#include "platform/display.h"
#include "platform/ticks.h"

// Both are cleared before a header click is tracked and set by trackResize and trackMove just when
// something really changed. N_RV_HANDLE_EXTENDED reads them afterwards to choose its result, so a
// drag that ends where it began is reported as a plain header click.
static uint8_t sColumnResized, sColumnMoved;
// Nonzero only while N_RV_HANDLE_VSCROLL or N_RV_HANDLE_HSCROLL runs N_SL_HANDLE. A scroll
// procedure called at another time returns at once, so a bar value set by the row view itself does
// not scroll the rows a second time.
static uint8_t sLiveScroll;

constexpr uint16_t kCursorOption = 2002, kCursorResize = 2004, kCursorRowMove = 2005;
constexpr uint16_t kStrButtons = 2001;
// Value type through which a bar learns how much is in view: the visible rows for the vertical
// bar, the visible width in pixels for the horizontal one.
constexpr uint32_t kVtPageSize = 20;

/* ---------------------------------------------------------------- helpers */

static CPELEMENT *elementOf(N_RV *rv, uint16_t index)
{
    // Index 0 stands for "no such element". The element is looked up by index at each use and not
    // kept as a pointer, so callers must expect null and treat it as an absent bar or button.
    return rv && rv->window && index ? CP_ELEMENT_FIND_BY_INDEX(rv->window->elements, index) : nullptr;
}
static CPELEMENT *selfOf(N_RV *rv) { return elementOf(rv, rv ? rv->element : 0); }


static bool enabled(const N_RV *rv) { return rv->flags & N_RV_F_ENABLED; }
// The flag says a buffer is wanted, offPresent that one exists. Both are needed: while
// _N_RV_CALC_RECTS replaces the buffer, the flag is set but there is nothing to draw into.
static bool doubleBuffered(const N_RV *rv) { return (rv->flags & N_RV_F_DOUBLEBUF) && rv->offPresent; }

// The owner's window hook: hook(window, message, a, element index, element, b, user data).
static void tell(N_RV *rv, int16_t msg, int16_t a = 0, uintptr_t b = 0, bool withElement = true)
{
    // The hook runs before tell returns and sees the row view as it stands at that moment.
    // Whatever the owner may ask about in its answer, such as the selection bits or the row count,
    // has to be stored before the call.
    CPWIND *w = rv->window;
    if (!w || !w->hook) return;
    w->hook(w, msg, a, withElement ? int16_t(rv->element) : 0, withElement ? selfOf(rv) : nullptr, b, w->userData);
}

static void setBarValue(N_RV *rv, uint16_t bar, uint32_t type, uint32_t value)
{
    // A row view without this bar passes through here without effect, so callers need no test of
    // their own.
    if (bar && elementOf(rv, bar)) CP_ELEMENT_SETVAL_BY_TYPE(rv->window, bar, type, &value);
}

// The last row that may be the first shown: whole pages end at the last row.
static uint32_t maxFirst(const N_RV *rv) { return rv->rowCount > rv->visibleRows ? rv->rowCount - rv->visibleRows : 0; }

// Invariants (2) and (3) of the header.
[[maybe_unused]] static bool shaped(const N_RV *rv)
{
    // The implication runs one way: a bitmap requires N_RV_F_MULTI, but a multi-select row view
    // has none while its count is 0 or when the allocation failed. With 100 rows and 10 visible,
    // firstVisible may be at most 90.
    return rv->firstVisible <= maxFirst(rv) && (!rv->selection || (rv->flags & N_RV_F_MULTI));
}

// Brings firstVisible back into range after a change of the count or the height, then updates the
// bar. With 100 rows, 10 of them visible, a first row of 95 becomes 90; with 8 rows it becomes 0.
// The maximum is sent before the value, so the value is never above the limit the bar was last
// given.
static void setVRange(N_RV *rv)
{
    const uint32_t max = maxFirst(rv);
    if (max == 0) rv->firstVisible = 0;
    if (rv->firstVisible > max) rv->firstVisible = max;
    setBarValue(rv, rv->vBar, CP_VT_MAX, max);
    setBarValue(rv, rv->vBar, CP_VT_U32, rv->firstVisible);
    setBarValue(rv, rv->vBar, kVtPageSize, rv->visibleRows);
    CP_INVARIANT(shaped(rv));
}

// The present state is compared first, so CP_ELEMENT_SETSTATE is called only for a real change and
// callers may repeat the same state freely.
static void setState(N_RV *rv, uint16_t index, bool on)
{
    if (CPELEMENT *e = elementOf(rv, index)) {
        const bool now = e->flags & CP_ELEMENT_F_ENABLED;
        if (now != on) CP_ELEMENT_SETSTATE(rv->window, index, on ? 1 : 0);
    }
}

// The click being handled, in the window's coordinates.
static CP_POINT lastClick(N_RV *rv)
{
    // Without a view the point keeps this far-off start value, which the hit tests on ordinary
    // rectangles reject.
    CP_POINT p{-32768, -32768};
    if (rv->window && rv->window->view) CP_VIEW_GET_LOCAL_MOUSE_FROM_CLICK(rv->window->view, &p);
    return p;
}

// The mouse as it is now, where lastClick gives the place of the press. The tracking loops need
// both: the press as the origin and this as the moving end.
static CP_POINT localMouse(N_RV *rv)
{
    CP_POINT p = ap.mouse;
    if (rv->window && rv->window->view) CP_VIEW_GLOBAL_TO_LOCAL_POINT(rv->window->view, &ap.mouse, &p);
    return p;
}

/* ---------------------------------------------------------------- initialisation */

N_RV *N_RV_OF(CPELEMENT *e)
{
    // Type and hook are both checked, so an element that was never initialised as a row view gives
    // null instead of a foreign control pointer. After CP_EM_KILL the control is null, and so is
    // the answer.
    return e && e->type == CP_ELEMENT_T_ROWVIEW && e->hook == _N_RV_ELEMENT_HOOK ? static_cast<N_RV *>(e->control)
                                                                                  : nullptr;
}

static void makeButton(N_RV *rv, uint16_t index, int16_t icon, int16_t help, bool on)
{
    CPWIND *w = rv->window;
    const CP_RECT r{0, 0, 16, 16};
    CPELEMENT *b = CP_ELEMENT_ADD(w, CP_ELEMENT_T_CONTROL, index, &r, uint32_t(icon), nullptr, nullptr);
    if (!b) {
        CP_CORE_ERRORC("[RV] button not created", index, "N_RV_INIT");
        return;
    }
    b->link = rv->element;
    CP_ELEMENT_SETSHADOWICON(w, index, 1);
    GET_IND_STRING(b->tooltip, kStrButtons, help);
    if (b->tooltip[0] > sizeof b->tooltip - 1) b->tooltip[0] = sizeof b->tooltip - 1;
    // The remove button starts disabled because a new row view has no rows; N_RV_SETMAX_NO_DRAW
    // enables it with the first count above 0.
    if (!on) b->flags &= ~CP_ELEMENT_F_ENABLED;
}

// The bar works on a record embedded in the N_RV, so the N_RV must not move in memory once its
// bars exist. The link set at the end is what lets rowViewOfBar get from a bar back to its row
// view.
static void makeBar(N_RV *rv, uint16_t index, N_SL *rec, uint16_t kind, void (*proc)(N_SL *))
{
    if (!N_SL_INIT(rec, rv->window, nullptr, index, kind, 0, 0, proc)) {
        CP_CORE_ERRORC("[RV] scroll bar not created", index, "N_RV_INIT");
        return;
    }
    if (CPELEMENT *b = elementOf(rv, index)) b->link = rv->element;
}

// Binds a partly filled record to its element. The caller sets the element index, the bar and
// button indices, the column count and the slot widths; the rest is set here. Without
// N_RV_O_PRIVATE the caller's own record is bound and must outlive the element. The return value
// is the record to use from then on, or null when the element or the memory is missing.
N_RV *_N_RV_INIT(N_RV *rv, CPWIND *window, N_RV_DRAWPROC proc, uint32_t options)
{
    if (!rv || !window) return nullptr;
    CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(window->elements, rv->element);
    if (!e) {
        CP_CORE_ERRORC("[RV] no element for the row view", rv->element, "N_RV_INIT");
        return nullptr;
    }
    N_RV *own = nullptr;
    if (options & N_RV_O_PRIVATE) {
        own = static_cast<N_RV *>(MEM_NEW_PTR(sizeof(N_RV), MEM_F_ALLOC | MEM_F_CLEAR));
        if (!own) {
            CP_CORE_ERRORC("[RV] no memory for the private record", int32_t(sizeof(N_RV)), "N_RV_INIT");
            return nullptr;
        }
        std::memcpy(static_cast<void *>(own), rv, sizeof(N_RV));
        // From here on rv is the heap copy. The caller's record stays as it was and may disappear,
        // which is what N_RV_INIT_NEW relies on with its local record.
        rv = own;
    }
    if (rv->columnCount > N_RV_MAX_COLUMNS) rv->columnCount = N_RV_MAX_COLUMNS;
    rv->window = window;
    rv->proc = proc ? proc : _N_RV_DRAW_DEF;
    if (!rv->rowHeight) rv->rowHeight = uint16_t(ap.fontSize[3] + 4);
    // The row height is a divisor in _N_RV_CALC_RECTS and in rowAt, so it must not stay 0 even
    // when the font size gives nothing useful.
    if (!rv->rowHeight) rv->rowHeight = 1;
    // The third and fourth buttons are laid out on the same line as the horizontal bar, to its
    // left, so they go when the bar is not asked for.
    if (!(options & N_RV_O_HBAR)) rv->hBar = rv->thirdButton = rv->fourthButton = 0;

    // The flags are built anew from the options, and of the caller's flags only N_RV_F_OWNER400
    // survives. N_RV_F_PLAIN and N_RV_F_ROWSTART have no option here, so they take effect only
    // when set after initialisation.
    uint16_t f = rv->flags & N_RV_F_OWNER400;
    if (options & N_RV_O_MULTI) f |= N_RV_F_MULTI;
    if (options & N_RV_O_GROWBOX) f |= N_RV_F_GROWBOX;
    if (options & N_RV_O_BACKGROUNDS) {
        f |= N_RV_F_BACKGROUNDS;
        if (!(options & N_RV_O_NOHILITE)) f |= N_RV_F_HILITE;
    }
    if (options & N_RV_O_HGRID) f |= N_RV_F_HGRID;
    if (options & N_RV_O_VGRID) f |= N_RV_F_VGRID;
    if (options & N_RV_O_SORTARROWS) f |= N_RV_F_SORTARROWS;
    if (options & N_RV_O_TOGGLE) f |= N_RV_F_TOGGLE;
    if (options & N_RV_O_DOUBLEBUF) f |= N_RV_F_DOUBLEBUF;
    if (options & N_RV_O_SCROLLMSG) f |= N_RV_F_SCROLLMSG;
    if (e->flags & CP_ELEMENT_F_ENABLED) f |= N_RV_F_ENABLED;
    rv->flags = f;

    rv->rowCount = rv->firstVisible = rv->currentRow = 0;
    rv->hOffset = rv->keyColumn = 0;
    // The bitmap is made by N_RV_SETMAX_NO_DRAW once a count is known. The old pointer is dropped
    // without being freed, so the record passed in must not own a bitmap.
    rv->selection = nullptr;
    rv->offState = rv->offPresent = 0;
    std::memset(&rv->offscreen, 0, sizeof rv->offscreen);
    rv->dirty = {0, 0, 0, 0};
    // At first position i shows column i. The column number sits above three low bits, which start
    // out clear: position 2 stores 16. The widths are left as the caller set them.
    for (uint16_t i = 0; i < N_RV_MAX_COLUMNS; i++) rv->slots[i].column = uint16_t(i << 3);

    e->type = CP_ELEMENT_T_ROWVIEW;
    e->hook = _N_RV_ELEMENT_HOOK;
    e->control = e->hookData = rv;
    // Doubles as the mark of ownership: CP_EM_KILL frees the record only when kindData points to
    // it, and it is null for a record that belongs to the caller.
    e->kindData = own;

    // Buttons the options ask for are made here; an owner's own element
    // at a button's index is placed, enabled and hit all the same.
    if (rv->addButton && (options & N_RV_O_ADD)) makeButton(rv, rv->addButton, 2000, 1, enabled(rv));
    if (rv->removeButton && (options & N_RV_O_REMOVE)) makeButton(rv, rv->removeButton, 2001, 2, false);
    if (rv->thirdButton && (options & N_RV_O_THIRD)) makeButton(rv, rv->thirdButton, 2003, 3, enabled(rv));
    if (rv->fourthButton && (options & N_RV_O_FOURTH)) makeButton(rv, rv->fourthButton, 2002, 4, enabled(rv));
    // The wish for a buffer decides here, since the buffer itself is made later, in
    // _N_RV_CALC_RECTS. Without these procedures the rows follow the bar only through the hook's
    // CP_EM_LINKED message.
    const bool live = rv->flags & N_RV_F_DOUBLEBUF;
    if (rv->vBar) makeBar(rv, rv->vBar, &rv->vBarRec, 2, live ? _N_RV_HANDLE_SCROLL_PROC : nullptr);
    if (rv->hBar) makeBar(rv, rv->hBar, &rv->hBarRec, 3, live ? _N_RV_HANDLE_HSCROLL_PROC : nullptr);
    // Has to come last: it places the buttons and bars made above, gives the bars their ranges and
    // creates the buffer.
    _N_RV_CALC_RECTS(rv);
    return rv;
}

N_RV *N_RV_INIT_EXTENDED(N_RV *rv, CPWIND *window, N_RV_DRAWPROC proc, uint32_t options)
{
    return _N_RV_INIT(rv, window, proc, options);
}

// Derives the options from the record, so a button is made for each nonzero add or remove index.
// N_RV_O_HBAR is not among them, so _N_RV_INIT clears the indices of the horizontal bar and of the
// third and fourth buttons.
N_RV *N_RV_INIT(N_RV *rv, CPWIND *window, N_RV_DRAWPROC proc)
{
    if (!rv) return nullptr;
    uint32_t o = N_RV_O_BACKGROUNDS;
    if (rv->flags & N_RV_F_GROWBOX) o |= N_RV_O_GROWBOX;
    if (rv->addButton) o |= N_RV_O_ADD;
    if (rv->removeButton) o |= N_RV_O_REMOVE;
    return _N_RV_INIT(rv, window, proc, o);
}

N_RV *N_RV_INIT_NEW(CPWIND *window, uint16_t element, uint16_t vBar, uint16_t hBar, uint16_t add, uint16_t remove,
                    uint16_t fourth, uint16_t third, uint16_t columns, uint32_t extra, N_RV_DRAWPROC proc,
                    uintptr_t userData)
{
    // A local record is enough, because N_RV_O_PRIVATE below makes _N_RV_INIT work on a heap copy
    // that the element owns.
    N_RV r;
    std::memset(static_cast<void *>(&r), 0, sizeof r);
    r.element = element;
    r.vBar = vBar;
    r.hBar = hBar;
    r.addButton = add;
    r.removeButton = remove;
    r.fourthButton = fourth;
    r.thirdButton = third;
    r.columnCount = columns;
    r.userData = userData;
    // The fraction is cut off: a list font of 12 gives 12 * 1.3 + 2 = 17.6, so rows of 17 pixels,
    // and a header font of 12 gives 16.6, so a header of 16.
    r.rowHeight = uint16_t(int(double(ap.fontSize[3]) * 1.3 + 2.0));
    r.headerHeight = uint16_t(int(double(ap.fontSize[0]) * 1.3 + 1.0));
    uint32_t o = extra | N_RV_O_PRIVATE | N_RV_O_BACKGROUNDS | N_RV_O_HGRID;
    if (hBar) o |= N_RV_O_HBAR;
    if (add) o |= N_RV_O_ADD;
    if (remove) o |= N_RV_O_REMOVE;
    if (third) o |= N_RV_O_THIRD;
    if (fourth) o |= N_RV_O_FOURTH;
    N_RV *rv = _N_RV_INIT(&r, window, proc, o);
    if (rv) N_RV_AUTO_SIZE_COLUMNS(rv, 1);
    return rv;
}

/* ---------------------------------------------------------------- layout and columns */

static void placeElement(N_RV *rv, uint16_t index, const CP_RECT &r)
{
    if (CPELEMENT *e = elementOf(rv, index)) _CP_WIND_PLACE_ELEMENT(rv->window, e, r);
}

static CP_RECT moved(CP_RECT r, int16_t dh, int16_t dv)
{
    DRW_OFFSETRECT(&r, dh, dv);
    return r;
}

// Derives the whole layout from the element's rectangle: row count, sub-rectangles, buffer,
// buttons, bars and their ranges. It runs at initialisation and at each CP_EM_RECT. The bars are
// placed after the rows area is final, and setVRange follows because visibleRows may have changed.
void _N_RV_CALC_RECTS(N_RV *rv)
{
    CPELEMENT *e = selfOf(rv);
    if (!e) return;
    CP_RECT er = e->rect;
    const int32_t avail = int32_t(er.bottom - er.top) - rv->headerHeight - rv->footerHeight;
    // Only whole rows are shown. A height of 200 with a header of 20, no footer and rows of 17
    // leaves 180, so 10 rows, and the element shrinks to 190. The shortened rectangle is stored
    // back; laying it out again gives the same 10 rows.
    rv->visibleRows = avail > 0 ? uint32_t(avail / rv->rowHeight) : 0;
    er.bottom = int16_t(er.top + rv->headerHeight + int32_t(rv->visibleRows) * rv->rowHeight + rv->footerHeight);
    e->rect = er;
    e->hitRect = er;

    rv->elementRect = rv->headerRect = rv->footerRect = rv->rowsRect = er;
    rv->rowsRect.top = int16_t(er.top + rv->headerHeight);
    rv->rowsRect.bottom = int16_t(er.bottom - rv->footerHeight);
    // Header and footer stop three pixels short of the rows. With a height of 0 the rectangle is
    // inverted, which does no harm because the drawing code tests the height first. Click tests
    // use rowsRect.top instead, so the gap counts as header.
    rv->headerRect.bottom = int16_t(rv->rowsRect.top - 3);
    rv->footerRect.top = int16_t(rv->rowsRect.bottom + 3);
    const CP_RECT &rows = rv->rowsRect;

    if (rv->flags & N_RV_F_DOUBLEBUF) {
        const int16_t dh = int16_t(-er.left), dv = int16_t(-er.top);
        rv->offHeaderRect = moved(rv->headerRect, dh, dv);
        rv->offFooterRect = moved(rv->footerRect, dh, dv);
        rv->offRowsRect = moved(rv->rowsRect, dh, dv);
        // The element may have a new size, so the old buffer goes before a new one is made.
        // Clearing offPresent makes doubleBuffered false until GDI_NEW has succeeded.
        if (rv->offPresent) GDI_DISPOSE(&rv->offscreen);
        rv->offPresent = 0;
        CPGDI *vg = CP_WIND_GET_GDI(rv->window);
        const uint16_t fmt = vg && vg->pixelFormat ? vg->pixelFormat : 7;
        const int32_t w = er.right - er.left, h = er.bottom - er.top;
        if (w > 0 && h > 0 && GDI_NEW(&rv->offscreen, uint16_t(w), uint16_t(h), fmt, 0)) {
            rv->offPresent = 1;
        } else {
            // No buffer: the row view draws straight into the window.
            CP_CORE_ERRORC("[RV] no offscreen buffer, drawing directly", w * 65536 + h, "_N_RV_CALC_RECTS");
            // Clearing the flag makes this lasting: later layouts no longer try for a buffer. An
            // element without width or height ends up here too.
            rv->flags &= ~N_RV_F_DOUBLEBUF;
        }
        rv->dirty = {0, 0, 0, 0};
    }

    CPELEMENT *vb = elementOf(rv, rv->vBar), *hb = elementOf(rv, rv->hBar);
    // Bottom edge for the next item in the strip right of the rows, which is filled from below; a
    // button takes 16 pixels and one of space. With rows ending at 200, a horizontal bar, a grow
    // box and both buttons, run is 218 - 17 = 201: remove lies at 185 to 201, add at 168 to 184,
    // and the vertical bar ends at 167.
    int32_t run = rv->hBar ? rows.bottom + 18 : rows.bottom + 1;
    if (rv->flags & N_RV_F_GROWBOX) run -= 17;
    auto beside = [&](int32_t bottom) {
        return CP_RECT{int16_t(bottom - 16), int16_t(rows.right + 2), int16_t(bottom), int16_t(rows.right + 18)};
    };
    if (rv->removeButton) {
        placeElement(rv, rv->removeButton, beside(run));
        run -= 17;
    }
    if (rv->addButton) {
        placeElement(rv, rv->addButton, beside(run));
        run -= 17;
    }
    if (vb) {
        // With nothing below it the vertical bar ends level with the rows. Using run instead would
        // take it 17 pixels further down when there is a horizontal bar, into the corner beside
        // that bar.
        const bool plain = !(rv->flags & N_RV_F_GROWBOX) && !rv->removeButton && !rv->addButton;
        const int16_t width = int16_t(std::max(1, vb->rect.right - vb->rect.left));
        const CP_RECT r{int16_t(rows.top - 1), int16_t(rows.right + 2), int16_t(plain ? rows.bottom + 1 : run),
                        int16_t(rows.right + 2 + width)};
        _CP_WIND_PLACE_ELEMENT(rv->window, vb, r);
    }
    if (hb) {
        // The horizontal bar gives way by 17 pixels for the third and again for the fourth button.
        // With the element's left at 10 it starts at 9 without buttons and at 43 with both.
        int16_t left = int16_t(er.left - 1);
        if (rv->thirdButton) left = int16_t(left + 17);
        if (rv->fourthButton) left = int16_t(left + 17);
        const int16_t height = int16_t(std::max(1, hb->rect.bottom - hb->rect.top));
        const CP_RECT r{int16_t(er.bottom + 2), left, int16_t(er.bottom + 2 + height), int16_t(er.right + 1)};
        _CP_WIND_PLACE_ELEMENT(rv->window, hb, r);
        const uint32_t saved = rv->window->flags;
        // The window counts as suspended while the bar gets its new range, so that mayDraw holds
        // back a redraw of the rows in the middle of the layout. Afterwards only this one bit is
        // put back; other flag bits changed in the meantime are kept.
        rv->window->flags |= CP_WIND_F_SUSPENDED;
        _N_RV_SETUP_HSCROLL(rv);
        rv->window->flags = (rv->window->flags & ~CP_WIND_F_SUSPENDED) | (saved & CP_WIND_F_SUSPENDED);
    } else {
        _N_RV_SETUP_HSCROLL(rv);
    }
    setVRange(rv);

    // The focus frame surrounds the rows together with their bars; the negative inset makes it
    // three pixels larger on each side.
    CP_RECT focus = rows;
    if (vb) focus.right = int16_t(vb->rect.right - 1);
    if (hb) focus.bottom = int16_t(hb->rect.bottom - 1);
    DRW_INSETRECT(&focus, -3, -3);
    e->frameRect = focus;

    const int16_t btop = int16_t(rows.bottom + rv->footerHeight + 2);
    if (rv->thirdButton)
        placeElement(rv, rv->thirdButton, {btop, int16_t(rows.left - 1), int16_t(btop + 16), int16_t(rows.left + 15)});
    if (rv->fourthButton) {
        const int16_t l = int16_t(rv->thirdButton ? rows.left + 16 : rows.left - 1);
        placeElement(rv, rv->fourthButton, {btop, l, int16_t(btop + 16), int16_t(l + 16)});
    }
    // A new buffer holds nothing yet, so it is filled here. If the row view is hidden, mayDraw
    // notes that the drawing is still owed. Without a buffer, drawing is left to the caller or the
    // next CP_EM_DRAW.
    if (doubleBuffered(rv)) N_RV_REDRAW(rv);
}

// Must run after any change to the widths, the order or the hidden state of the slots. It stores
// shownWidth even when there is no horizontal bar, capped at what 16 bits hold.
void _N_RV_SETUP_HSCROLL(N_RV *rv)
{
    uint32_t shown = 0;
    for (uint16_t i = 0; i < rv->columnCount; i++)
        if (!N_RV_SLOT_HIDDEN(rv->slots[i])) shown += rv->slots[i].width;
    rv->shownWidth = uint16_t(std::min<uint32_t>(shown, 0xFFFF));
    if (!rv->hBar) return;
    const int32_t width = rv->rowsRect.right - rv->rowsRect.left;
    if (int32_t(shown) <= width) {
        rv->hOffset = 0;
        setBarValue(rv, rv->hBar, CP_VT_MAX, 0);
        setBarValue(rv, rv->hBar, CP_VT_U32, 0);
        return;
    }
    const uint32_t max = shown - uint32_t(width);
    // An offset beyond the new maximum goes back to the left edge, not to the maximum: columns of
    // 500 pixels in an area of 300 give a maximum of 200, and an offset of 250 becomes 0.
    if (rv->hOffset > max) rv->hOffset = 0;
    setBarValue(rv, rv->hBar, CP_VT_MAX, max);
    setBarValue(rv, rv->hBar, kVtPageSize, uint32_t(width));
    setBarValue(rv, rv->hBar, CP_VT_U32, rv->hOffset);
}

// Hidden slots do not count, so the last shown column is found even when hidden ones follow it.
// The answer is also 1 for a position past the last column.
int32_t _N_RV_IS_LASTONE(N_RV *rv, uint32_t position)
{
    for (uint32_t i = position + 1; i < rv->columnCount; i++)
        if (!N_RV_SLOT_HIDDEN(rv->slots[i])) return 0;
    return 1;
}

// Computes one column's rectangle from the widths of the shown slots before it. The left edge is
// not cut to the area and may lie left of it or under the fixed columns; forEachCell does that
// cutting. An invalid position gives an empty rectangle at the area's left.
CP_RECT *N_RV_GETNthCOL(CP_RECT *out, N_RV *rv, CP_RECT area, uint32_t position)
{
    if (!out) return out;
    if (!rv || position >= N_RV_MAX_COLUMNS) {
        *out = {area.top, area.left, area.bottom, area.left};
        return out;
    }
    int32_t x = area.left;
    // Fixed columns ignore the horizontal offset. With widths 100, 80 and 60, one fixed column, an
    // offset of 30 and an area from 0 to 200, the columns lie at 0 to 100, 70 to 150 and 150 to
    // 200. forEachCell then cuts the second to 100 to 150.
    if (position >= rv->fixedColumns) x -= rv->hOffset;
    for (uint32_t i = 0; i < position; i++)
        if (!N_RV_SLOT_HIDDEN(rv->slots[i])) x += rv->slots[i].width;
    int32_t right = x + rv->slots[position].width;
    if (rv->columnCount && position == uint32_t(rv->columnCount - 1)) right = rv->headerRect.right;
    if (right > area.right) right = area.right;
    // The last shown column takes what is left of the area whatever its stored width, so no bare
    // strip remains on the right.
    if (_N_RV_IS_LASTONE(rv, position)) right = area.right;
    *out = {area.top, int16_t(std::max(-32768, x)), area.bottom, int16_t(right)};
    return out;
}

// Every shown slot's visible cell in an area: scrolled cells slide under
// the cell before them and are cut to the area; empty ones are skipped.
template <class F> static void forEachCell(N_RV *rv, const CP_RECT &area, F f)
{
    int32_t prevRight = area.left;
    for (uint32_t pos = 0; pos < rv->columnCount; pos++) {
        if (N_RV_SLOT_HIDDEN(rv->slots[pos])) continue;
        CP_RECT c;
        N_RV_GETNthCOL(&c, rv, area, pos);
        if (c.left < prevRight) c.left = int16_t(prevRight);
        if (c.right > area.right) c.right = area.right;
        // A column scrolled entirely under the fixed ones, or lying past the right edge, is empty
        // after the cuts. prevRight stays as it is, so the next column is still cut against the
        // last one really shown.
        if (c.left >= c.right) continue;
        // The callback gets the position, not the column number, and ends the walk by returning
        // false.
        if (!f(pos, c)) return;
        prevRight = c.right;
    }
}

// Numbers and positions differ as soon as the user has moved a column: trackMove carries the
// number along with its slot. The owner's procedures get numbers, while slots and cells are found
// by position, and this function leads from one to the other.
N_RV_SLOT *N_RV_GET_COL_BY_NUM(N_RV *rv, uint32_t number)
{
    if (!rv) return nullptr;
    for (uint16_t i = 0; i < rv->columnCount; i++)
        if (N_RV_SLOT_NUMBER(rv->slots[i]) == number) return &rv->slots[i];
    return nullptr;
}

// The shown position whose band (header top to rows bottom) holds the point; -1 none.
static int32_t positionAt(N_RV *rv, CP_POINT p, CP_RECT *cell = nullptr)
{
    // One band covers header and rows, so a click in either gives the same column. The search goes
    // through forEachCell and therefore agrees with the cells as drawn, including their cuts under
    // fixed columns.
    const CP_RECT band{rv->elementRect.top, rv->rowsRect.left, rv->rowsRect.bottom, rv->rowsRect.right};
    if (!DRW_POINT_IN_RECT(band, p)) return -1;
    int32_t found = -1;
    forEachCell(rv, band, [&](uint32_t pos, const CP_RECT &c) {
        if (p.h < c.left || p.h >= c.right) return true;
        found = int32_t(pos);
        if (cell) *cell = c;
        return false;
    });
    return found;
}

static int32_t columnAt(N_RV *rv, CP_POINT p)
{
    // A disabled row view reports no column at all. Otherwise the position found is turned into
    // the column number the owner knows.
    if (!enabled(rv)) return -1;
    const int32_t pos = positionAt(rv, p);
    return pos < 0 ? -1 : N_RV_SLOT_NUMBER(rv->slots[pos]);
}

int32_t N_RV_FIND_COLUMN_CLICK(N_RV *rv) { return rv ? columnAt(rv, lastClick(rv)) : -1; }

int32_t N_RV_TEST_VIEW_CLICK(N_RV *rv) { return rv && DRW_POINT_IN_RECT(rv->rowsRect, lastClick(rv)) ? 1 : 0; }

/* ---------------------------------------------------------------- drawing */

CPGDI *N_RV_GET_GDI(N_RV *rv)
{
    // The place where the drawing target is decided: the buffer if there is one, otherwise the
    // window. Code that draws rows must get both its context and its rectangles by the same
    // doubleBuffered test, or it draws in the wrong coordinates.
    if (!rv) return nullptr;
    if (doubleBuffered(rv)) return &rv->offscreen;
    return rv->window && rv->window->view ? CP_WIND_GET_GDI(rv->window) : nullptr;
}

int32_t N_RV_DRAW_TEXT(N_RV *rv, const uint8_t *text, int16_t right)
{
    CPGDI *g = N_RV_GET_GDI(rv);
    // While measuring, the string is drawn whole, so the pen travels its natural width. Fitting it
    // to the present right edge would hide how much room the text really needs.
    return rv && rv->measuring ? DRW_STRING(g, text) : DRW_STRING_FIT(g, text, right);
}

static CPVIEW *viewOf(N_RV *rv) { return rv->window ? rv->window->view : nullptr; }

// What was drawn into the window reaches the desktop at the next composing.
static void showChanges(N_RV *rv)
{
    CPVIEW *v = viewOf(rv);
    if (v && v->window && !GDI_IS_OVERIDE()) PLAT_COMP_INVAL(v->window, nullptr);
}

// Whether a redraw may draw now; a hidden double-buffered row view notes
// that everything must be drawn before the next copy.
static bool mayDraw(N_RV *rv)
{
    if (!rv || !rv->window || !rv->proc) return false;
    // With the override in force, drawing goes ahead whatever the visibility or suspension of the
    // window.
    if (GDI_IS_OVERIDE()) return true;
    CPELEMENT *e = selfOf(rv);
    CPVIEW *v = viewOf(rv);
    const bool ok = e && v && (e->flags & CP_ELEMENT_F_VISIBLE) && !(rv->window->flags & CP_WIND_F_SUSPENDED) &&
                    CP_VIEW_IS_VISIBLE(v);
    if (!ok && (rv->flags & N_RV_F_DOUBLEBUF)) rv->offState |= N_RV_OS_ALL;
    return ok;
}

// Takes a drawing function and its argument through the single data pointer of
// CP_VIEW_MULTI_MONITOR_DRAW. The drawer stores the colour flag of each device in it, so the last
// one is still known when the drawing is done.
struct Pass {
    N_RV *rv;
    void (*fn)(N_RV *, uint32_t, const void *);
    const void *arg;
    uint32_t colour;
};

static void passDrawer(CPVIEW *, int32_t colour, int16_t, void *data)
{
    auto *p = static_cast<Pass *>(data);
    p->colour = uint32_t(colour);
    p->fn(p->rv, uint32_t(colour), p->arg);
}

// One drawing pass into N_RV_GET_GDI: once per screen device when drawing
// to the window, once with the view's colour flag into the buffer.
static void pass(N_RV *rv, void (*fn)(N_RV *, uint32_t, const void *), const void *arg, bool drawnCode)
{
    CPGDI *g = N_RV_GET_GDI(rv);
    CPVIEW *v = viewOf(rv);
    if (!g && !GDI_IS_OVERIDE()) return;
    CPGDISAVE save{};
    GDI_ENTER(g, &save);
    Pass p{rv, fn, arg, uint32_t(CP_VIEW_IS_COLOR(v))};
    if (!doubleBuffered(rv) && v && v->window && !GDI_IS_OVERIDE())
        CP_VIEW_MULTI_MONITOR_DRAW(v, rv->elementRect, passDrawer, &p);
    else
        fn(rv, p.colour, arg);
    // The owner hears N_RV_CODE_DRAWN once per pass, after all devices, with the colour flag of
    // the last one. The context is still entered, so the owner can add its own drawing.
    if (drawnCode && rv->proc) rv->proc(rv, N_RV_CODE_DRAWN, 0, 0, rv->elementRect, p.colour);
    GDI_LEAVE(g, &save);
    if (!doubleBuffered(rv)) showChanges(rv);
}

static void paintRect(N_RV *rv, const CP_RECT &r)
{
    DRW_PAINT_RECT(N_RV_GET_GDI(rv), &r);
}

static void setFore(N_RV *rv, const CP_RGB &c) { GDI_SET_FORE_RGB(N_RV_GET_GDI(rv), c.red, c.green, c.blue); }

static CP_RGB faded(int32_t percent)
{
    CP_RGB c;
    GDI_FADE_RGB(&ap.face, &c, percent);
    return c;
}

// Chooses the pen colour for one cell: text 0 asks for the background, another value for the text
// on it. A row view that is not enabled counts as inactive whatever the caller passes in active.
void N_RV_SET_DRAW_COLOR(N_RV *rv, int32_t selected, int32_t text, uint32_t active, uint32_t colour)
{
    if (!rv) return;
    static constexpr CP_RGB kWhite{65535, 65535, 65535}, kBlack{0, 0, 0};
    const bool act = active && enabled(rv);
    if (rv->flags & N_RV_F_PLAIN) {
        setFore(rv, text ? kBlack : kWhite);
        return;
    }
    if (colour == 0 || ap.look == 4) {
        const bool inverse = selected && act;
        // Selected and active turns black and white around. For a selected row text 1 gives white
        // and text 0 gives black; without the selection it is the other way round.
        setFore(rv, (text != 0) != inverse ? kBlack : kWhite);
        return;
    }
    if (!text) {
        if (selected) {
            CP_RGB h;
            GDI_GET_HILITE_COLOR(&h);
            setFore(rv, h);
        } else {
            setFore(rv, faded(86));
        }
        return;
    }
    // Inactive comes before selected, so a disabled row view shows its selected rows with dimmed
    // text too, although their background above keeps the highlight colour.
    if (!act) {
        setFore(rv, ap.dimmedText);
    } else if (selected) {
        CP_RGB h;
        GDI_GET_HILITE_INV_COLOR(&h);
        setFore(rv, h);
    } else {
        setFore(rv, ap.text);
    }
}

static void lineRect(N_RV *rv, int16_t l, int16_t t, int16_t r, int16_t b)
{
    const CP_RECT x{t, l, b, r};
    if (x.left < x.right && x.top < x.bottom) paintRect(rv, x);
}

// Rows, headers and footers all reach the owner's procedure through here, for drawing, measuring
// and text capture alike. Measuring and capturing must leave no trace: they paint no background
// and do not touch offState or dirty. Capturing also leaves the text font alone.
void N_RV_CALLROWDRAW(N_RV *rv, uint32_t code, uint32_t row, uint32_t column, CP_RECT cell, uint32_t colour,
                      uint32_t mode)
{
    if (!rv || !rv->proc) return;
    CPGDI *g = N_RV_GET_GDI(rv);
    const bool measuring = mode & N_RV_MODE_MEASURE, capturing = mode & N_RV_MODE_CAPTURE;
    const uint32_t mark = mode & 3;
    struct Measure {   // what the procedure asks through N_RV_DRAW_TEXT, back as it was afterwards
        N_RV *rv;
        // The destructor puts the old value back on each of the return paths below, also when the
        // owner's procedure itself causes another call of this function.
        uint8_t was;
        ~Measure() { rv->measuring = was; }
    } measure{rv, rv->measuring};
    rv->measuring = measuring ? 1 : 0;
    const bool dbl = doubleBuffered(rv);
    if (code == N_RV_CODE_HEADER || code == N_RV_CODE_FOOTER) {
        if (!capturing) GDI_SET_TEXT_SPECS(g, ap.fontName[0], 0, ap.fontSize[0]);
        DRW_MOVETO(g, int16_t(cell.left + 3), int16_t(cell.bottom - 2));
        // Only real drawing marks the header or footer for the copy at idle time. Without the mark
        // the new contents would stay in the buffer unseen.
        if (dbl && !measuring && !capturing) rv->offState |= code == N_RV_CODE_HEADER ? N_RV_OS_HEADER : N_RV_OS_FOOTER;
        // The clip keeps a long text from running into the neighbouring cell.
        GDI_SET_CLIP_RECT(g, &cell);
        rv->proc(rv, uint16_t(code), 0, uint16_t(column), cell, colour);
        GDI_RESTORE_CLIP(g);
        return;
    }
    // Other codes are handed on bare, with no clip, font, background or pen position set for them.
    if (code != N_RV_CODE_CELL) {
        rv->proc(rv, uint16_t(code), uint16_t(row), uint16_t(column), cell, colour);
        return;
    }
    // Keeps the whole cell: cell itself shrinks by the grid lines further down, but the dirty area
    // must include those lines.
    const CP_RECT full = cell;
    GDI_SET_CLIP_RECT(g, &full);
    if (!capturing) GDI_SET_TEXT_SPECS(g, ap.fontName[3], 0, ap.fontSize[3]);
    if (!(rv->flags & N_RV_F_PLAIN)) {
        if (rv->flags & N_RV_F_BACKGROUNDS) {
            // Without N_RV_F_HILITE the background is painted as if the row were not selected, and
            // showing the selection is left to the owner's procedure.
            const int32_t selected = (rv->flags & N_RV_F_HILITE) ? N_RV_GET_SELECTED(rv, row) : 0;
            if (!measuring && !capturing) {
                // A nonzero mark tints the whole column, but only with colour, in an enabled row
                // view and on rows that are not selected: the selection always wins over the tint.
                if (mark && enabled(rv) && colour && !selected) {
                    setFore(rv, faded(73));
                    paintRect(rv, cell);
                } else if (ap.newElementFlag400 && selected) {
                    CP_RGB h;
                    GDI_GET_HILITE_COLOR(&h);
                    DRW_GRADIENT_RECT(g, &cell, &h, 100, 84, 5);
                } else {
                    N_RV_SET_DRAW_COLOR(rv, selected, 0, enabled(rv), colour);
                    paintRect(rv, cell);
                }
                if (colour && (rv->flags & (N_RV_F_VGRID | N_RV_F_HGRID))) {
                    setFore(rv, faded(93));
                    // The last column gets no line at the right edge of the rows area. In the
                    // buffer that edge is offRowsRect.right, hence the second test.
                    if ((rv->flags & N_RV_F_VGRID) && cell.right != rv->rowsRect.right &&
                        !(dbl && cell.right == rv->offRowsRect.right))
                        lineRect(rv, int16_t(cell.right - 1), cell.top, cell.right, int16_t(cell.bottom - 1));
                    if (rv->flags & N_RV_F_HGRID)
                        lineRect(rv, cell.left, int16_t(cell.bottom - 1), cell.right, cell.bottom);
                }
            }
            N_RV_SET_DRAW_COLOR(rv, selected, 1, 1, colour);
        } else if (!measuring && !capturing) {
            // Without backgrounds of its own the buffer's cell is erased in
            // the rows' colour; the text then stands out from it.
            if (dbl) {
                N_RV_SET_DRAW_COLOR(rv, 0, 0, enabled(rv), colour);
                paintRect(rv, cell);
            }
            N_RV_SET_DRAW_COLOR(rv, 0, 1, 1, colour);
        }
        // The owner gets the cell without the grid lines, so filling the whole cell does not wipe
        // them out. The clip set above still covers the full cell.
        if (rv->flags & N_RV_F_HGRID) cell.bottom = int16_t(cell.bottom - 1);
        if (rv->flags & N_RV_F_VGRID) cell.right = int16_t(cell.right - 1);
    }
    DRW_MOVETO(g, int16_t(cell.left + 3), int16_t(cell.bottom - 3));
    rv->proc(rv, N_RV_CODE_CELL, uint16_t(row), uint16_t(column), cell, colour);
    GDI_RESTORE_CLIP(g);
    if (dbl && !measuring && !capturing) {
        // The first cell since the last copy starts the dirty rectangle and later ones widen it.
        // It is a single rectangle, so changes in rows 2 and 9 also copy the rows between them.
        if (DRW_EMPTYRECT(&rv->dirty)) rv->dirty = full;
        else DRW_UNIONRECT(&rv->dirty, &full, &rv->dirty);
        rv->offState |= N_RV_OS_ROWS;
    }
    (void)mark;
}

void _N_RV_DRAW_DEF(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t colour)
{
    (void)colour;
    CPGDI *g = N_RV_GET_GDI(rv);
    STR255 s, n;
    if (code == N_RV_CODE_CELL) {
        static const uint8_t kComma[] = {1, ','};
        NUM_TO_STRING(int32_t(column) + 1, s);
        STR_ADD(s, kComma);
        NUM_TO_STRING(int32_t(row) + 1, n);
        STR_ADD(s, n);
    } else if (code == N_RV_CODE_HEADER) {
        NUM_TO_STRING(int32_t(column) + 1, s);
    } else {
        return;
    }
    DRW_MOVETO(g, int16_t(cell.left + 4), int16_t(cell.bottom - 3));
    DRW_STRING(g, s);
}

static void drawRowsFn(N_RV *rv, uint32_t colour, const void *limit)
{
    _N_RV_DRAWDATA_EXTENDED(rv, colour, static_cast<const CP_RECT *>(limit));
}
static void drawHFFn(N_RV *rv, uint32_t colour, const void *) { _N_RV_DRAWHEADERANDFOOTER(rv, colour); }
static void drawAllFn(N_RV *rv, uint32_t colour, const void *)
{
    _N_RV_DRAWHEADERANDFOOTER(rv, colour);
    _N_RV_DRAWDATA_EXTENDED(rv, colour, nullptr);
}

void _N_RV_DRAWDATA(N_RV *rv, uint32_t colour) { _N_RV_DRAWDATA_EXTENDED(rv, colour, nullptr); }

// Draws the visible rows into the current target and erases what lies below the last one. A limit
// restricts the rows drawn; its coordinates must be those of the same target, as rowBand delivers
// them.
void _N_RV_DRAWDATA_EXTENDED(N_RV *rv, uint32_t colour, const CP_RECT *limit)
{
    if (!rv || !rv->proc) return;
    const bool dbl = doubleBuffered(rv);
    const CP_RECT rows = dbl ? rv->offRowsRect : rv->rowsRect;
    const int32_t h = rv->rowHeight;
    // Rows skipped because of the limit are counted as well, since the number tells where the
    // empty part below the rows begins.
    uint32_t drawn = 0;
    for (uint32_t i = 0; i < rv->visibleRows && rv->firstVisible + i < rv->rowCount; i++, drawn++) {
        const CP_RECT band{int16_t(rows.top + int32_t(i) * h), rows.left, int16_t(rows.top + int32_t(i + 1) * h),
                           rows.right};
        if (limit && (band.bottom <= limit->top || band.top >= limit->bottom)) continue;
        const uint32_t row = rv->firstVisible + i;
        if (rv->flags & N_RV_F_ROWSTART) rv->proc(rv, N_RV_CODE_ROWSTART, uint16_t(row), 0, band, colour);
        forEachCell(rv, band, [&](uint32_t pos, CP_RECT c) {
            // The cell goes on cut to the limit. The limits from N_RV_REDRAW_ONE and followBar
            // consist of whole rows, so cells keep their full height and the text its base line.
            if (limit && !DRW_SECTRECT(&c, limit, &c)) return true;
            N_RV_CALLROWDRAW(rv, N_RV_CODE_CELL, row, N_RV_SLOT_NUMBER(rv->slots[pos]), c, colour,
                             N_RV_SLOT_MARK(rv->slots[pos]));
            return true;
        });
    }
    if (rv->flags & N_RV_F_PLAIN) return;
    // With 10 visible rows of 17 pixels and a count of 4, the area from 68 pixels below the top is
    // erased. Without this, rows that have gone would remain on screen after the count shrinks.
    if (drawn < rv->visibleRows || rv->rowCount == 0) {
        CP_RECT rest = rows;
        rest.top = int16_t(rows.top + int32_t(drawn) * h);
        if (rest.top < rest.bottom) {
            CPGDI *g = N_RV_GET_GDI(rv);
            GDI_SET_CLIP_RECT(g, &rest);
            N_RV_SET_DRAW_COLOR(rv, 0, 0, 1, colour);
            paintRect(rv, rest);
            GDI_RESTORE_CLIP(g);
        }
        if (dbl) {
            rv->dirty = rv->offRowsRect;
            rv->offState |= N_RV_OS_ROWS;
        }
    }
}

// Erases both strips in the view's look, then draws the shown columns. A height of 0 switches the
// strip off altogether. With N_RV_F_PLAIN nothing is erased, and the background is the owner's
// affair.
void _N_RV_DRAWHEADERANDFOOTER(N_RV *rv, uint32_t colour)
{
    if (!rv || !rv->proc) return;
    const bool dbl = doubleBuffered(rv);
    CPGDI *g = N_RV_GET_GDI(rv);
    const CP_RECT hdr = dbl ? rv->offHeaderRect : rv->headerRect;
    const CP_RECT ftr = dbl ? rv->offFooterRect : rv->footerRect;
    if (!(rv->flags & N_RV_F_PLAIN)) {
        if (rv->headerHeight) CP_VIEW_APPEARANCE_ERASE_RECT_EXT(viewOf(rv), &hdr, g);
        if (rv->footerHeight) CP_VIEW_APPEARANCE_ERASE_RECT_EXT(viewOf(rv), &ftr, g);
    }
    if (rv->headerHeight) {
        forEachCell(rv, hdr, [&](uint32_t pos, const CP_RECT &c) {
            const uint32_t mark = N_RV_SLOT_MARK(rv->slots[pos]);
            if ((rv->flags & N_RV_F_SORTARROWS) && mark) {
                // The arrow is drawn in a square of the header's height at the right end of the
                // cell. It comes before the owner's header text, so a long title lies over the
                // arrow and not under it.
                CP_RECT a{c.top, int16_t(c.right - rv->headerHeight), int16_t(c.top + rv->headerHeight), c.right};
                DRW_INSETRECT(&a, 1, 1);
                DRW_OFFSETRECT(&a, 0, -2);
                GDI_SET_CLIP_RECT(g, &c);
                setFore(rv, faded(86));
                DRW_DRAWARROW(g, a, mark == 1 ? 1 : 0);
                GDI_RESTORE_CLIP(g);
            }
            N_RV_SET_DRAW_COLOR(rv, 0, 1, 1, colour);
            N_RV_CALLROWDRAW(rv, N_RV_CODE_HEADER, 0, N_RV_SLOT_NUMBER(rv->slots[pos]), c, colour, mark);
            return true;
        });
    }
    if (rv->footerHeight) {
        forEachCell(rv, ftr, [&](uint32_t pos, const CP_RECT &c) {
            N_RV_SET_DRAW_COLOR(rv, 0, 1, 1, colour);
            N_RV_CALLROWDRAW(rv, N_RV_CODE_FOOTER, 0, N_RV_SLOT_NUMBER(rv->slots[pos]), c, colour,
                             N_RV_SLOT_MARK(rv->slots[pos]));
            return true;
        });
    }
}

// Goes to the window's context even in a double-buffered row view, because the frame surrounds the
// rows area in window coordinates and is not part of what the idle copy brings over.
void _N_RV_DRAWOUTSIDE(N_RV *rv, uint32_t colour)
{
    CPVIEW *v = viewOf(rv);
    if (!v) return;
    CPGDI *g = CP_WIND_GET_GDI(rv->window);
    CP_VIEW_APPEARANCE_SHADOWRECT_EXT(v, &rv->rowsRect, 1, 1, 1, int32_t(colour), enabled(rv) ? 1 : 0, g);
}

static void frameFn(N_RV *rv, uint32_t colour, const void *) { _N_RV_DRAWOUTSIDE(rv, colour); }
static void wholeFn(N_RV *rv, uint32_t colour, const void *)
{
    _N_RV_DRAWOUTSIDE(rv, colour);
    drawAllFn(rv, colour, nullptr);
}

void N_RV_DRAW(N_RV *rv)
{
    if (!mayDraw(rv)) return;
    if (!doubleBuffered(rv)) {
        pass(rv, wholeFn, nullptr, true);
        return;
    }
    // The frame lies outside the buffer: straight into the window.
    CPGDI *g = CP_WIND_GET_GDI(rv->window);
    if (!g) return;
    CPGDISAVE save{};
    GDI_ENTER(g, &save);
    CPVIEW *v = viewOf(rv);
    Pass p{rv, frameFn, nullptr, 0};
    if (v && v->window) CP_VIEW_MULTI_MONITOR_DRAW(v, rv->elementRect, passDrawer, &p);
    GDI_LEAVE(g, &save);
    showChanges(rv);
    // The buffer still holds the rows, so a repaint of the window needs no call to the owner's
    // procedure: everything is marked, and the next idle message copies it.
    rv->dirty = rv->offRowsRect;
    rv->offState |= N_RV_OS_ROWS | N_RV_OS_HEADER | N_RV_OS_FOOTER;
}

// The three redraw functions share one path: mayDraw decides, pass chooses the target. Double
// buffered, they change only the buffer, and the window follows at the next idle message.
void N_RV_REDRAW(N_RV *rv)
{
    if (mayDraw(rv)) pass(rv, drawAllFn, nullptr, true);
}

void N_RV_REDRAWCONT(N_RV *rv)
{
    if (mayDraw(rv)) pass(rv, drawRowsFn, nullptr, true);
}

void N_RV_REDRAWHEADERANDFOOTER(N_RV *rv)
{
    if (mayDraw(rv)) pass(rv, drawHFFn, nullptr, true);
}

// A row's band in the drawing target's coordinates.
static CP_RECT rowBand(N_RV *rv, uint32_t row)
{
    // The row difference is taken with sign, so a row above the first visible one gives a band
    // above the area instead of a huge number.
    const CP_RECT rows = doubleBuffered(rv) ? rv->offRowsRect : rv->rowsRect;
    const int32_t top = rows.top + (int32_t(row) - int32_t(rv->firstVisible)) * rv->rowHeight;
    return {int16_t(top), rows.left, int16_t(top + rv->rowHeight), rows.right};
}

void N_RV_REDRAW_ONE(N_RV *rv, uint32_t row)
{
    // Rows out of view or beyond the count are ignored, so callers may pass a row that was valid
    // before a change, or N_RV_NONE.
    if (!rv || !N_RV_IS_ROW_VISIBLE(rv, row) || row >= rv->rowCount || !mayDraw(rv)) return;
    const CP_RECT band = rowBand(rv, row);
    pass(rv, drawRowsFn, &band, true);
}

struct OneField {
    uint32_t row, position;
};

static void drawFieldFn(N_RV *rv, uint32_t colour, const void *arg)
{
    const auto *f = static_cast<const OneField *>(arg);
    // The walk starts from the first column although one cell is wanted, because only forEachCell
    // knows how far that cell is covered by the columns before it.
    forEachCell(rv, rowBand(rv, f->row), [&](uint32_t pos, const CP_RECT &c) {
        if (pos != f->position) return true;
        N_RV_CALLROWDRAW(rv, N_RV_CODE_CELL, f->row, N_RV_SLOT_NUMBER(rv->slots[pos]), c, colour,
                         N_RV_SLOT_MARK(rv->slots[pos]));
        return false;
    });
}

void N_RV_REDRAW_ONE_FIELD(N_RV *rv, uint32_t row, uint32_t position)
{
    if (!rv || !N_RV_IS_ROW_VISIBLE(rv, row) || row >= rv->rowCount || position >= rv->columnCount) return;
    if (N_RV_SLOT_HIDDEN(rv->slots[position]) || !mayDraw(rv)) return;
    const OneField f{row, position};
    pass(rv, drawFieldFn, &f, true);
}

void _N_RV_COPY_GDI_TO_VIEW(N_RV *rv)
{
    if (!rv || !doubleBuffered(rv) || !rv->offState) return;
    if (rv->offState & N_RV_OS_ALL) {
        // The bit is cleared before the redraw so that mayDraw can set it again. If it is set
        // afterwards, the row view was still not drawable, and the whole redraw stays owed for a
        // later idle message.
        rv->offState &= uint8_t(~N_RV_OS_ALL);
        N_RV_REDRAW(rv);
        if (rv->offState & N_RV_OS_ALL) return;   // still hidden
        rv->dirty = rv->offRowsRect;
        rv->offState |= N_RV_OS_ROWS | N_RV_OS_HEADER | N_RV_OS_FOOTER;
    }
    CPGDI *wg = CP_WIND_GET_GDI(rv->window);
    if (!wg) return;
    // The buffer's origin is the element's top-left corner, so adding that corner turns a buffer
    // rectangle into its place in the window.
    const int16_t dh = rv->elementRect.left, dv = rv->elementRect.top;
    CPGDISAVE save{};
    GDI_ENTER(wg, &save);
    auto copy = [&](CP_RECT src) {
        if (DRW_EMPTYRECT(&src)) return;
        GDI_COPYBITS_EXTENDED(&rv->offscreen, nullptr, wg, src, moved(src, dh, dv), 0, 0, nullptr, nullptr);
    };
    if (rv->offState & N_RV_OS_ROWS) {
        CP_RECT d = rv->dirty;
        if (DRW_SECTRECT(&d, &rv->offRowsRect, &d)) copy(d);
    }
    if ((rv->offState & N_RV_OS_HEADER) && rv->headerHeight) copy(rv->offHeaderRect);
    if ((rv->offState & N_RV_OS_FOOTER) && rv->footerHeight) copy(rv->offFooterRect);
    GDI_LEAVE(wg, &save);
    showChanges(rv);
    // The marks go only after the copying, and an early return for a missing window context leaves
    // them for the next time. The owner then hears N_RV_CODE_COPIED, with the rectangle in window
    // coordinates.
    rv->offState = 0;
    rv->dirty = {0, 0, 0, 0};
    if (rv->proc) rv->proc(rv, N_RV_CODE_COPIED, 0, 0, rv->elementRect, uint32_t(CP_VIEW_IS_COLOR(viewOf(rv))));
}

/* ---------------------------------------------------------------- row count */

static uint32_t bitmapBytes(uint32_t rows) { return rows / 8 + 1; }
// Row r is bit r % 8 of byte r / 8: row 10 is bit 2 of byte 1. Neither bit nor setBit checks
// anything; the caller must make sure that there is a bitmap and that the row is below rowCount.
static bool bit(const N_RV *rv, uint32_t row) { return rv->selection[row / 8] & (1u << (row % 8)); }
static void setBit(N_RV *rv, uint32_t row, bool on)
{
    if (on) rv->selection[row / 8] = uint8_t(rv->selection[row / 8] | (1u << (row % 8)));
    else rv->selection[row / 8] = uint8_t(rv->selection[row / 8] & ~(1u << (row % 8)));
}

// Changes the count and brings everything that depends on it into line: scroll range, remove
// button, bitmap and current row. The owner is told about changes to the selection, but the rows
// are not drawn; N_RV_SETMAX and N_RV_SETMAX_MODRANGE add that.
void N_RV_SETMAX_NO_DRAW(N_RV *rv, uint32_t count)
{
    if (!rv) return;
    const uint32_t old = rv->rowCount;
    uint32_t first = 0;
    // Has to be asked before the count changes, as the search runs over the old count and the old
    // bitmap.
    const bool hadSel = N_RV_GET_FIRST_SELECTED_X(rv, &first);
    rv->rowCount = count;
    setVRange(rv);
    if (rv->removeButton) setState(rv, rv->removeButton, count != 0);

    // A changed count means a new, cleared bitmap that takes over only the first selected row:
    // with rows 3, 5 and 7 selected out of 10, a count of 12 leaves row 3. The same count again
    // keeps the whole selection.
    if ((rv->flags & N_RV_F_MULTI) && (!rv->selection || count != old)) {
        MEM_DISPOSE_PTR(&rv->selection);
        if (count) {
            rv->selection = static_cast<uint8_t *>(MEM_NEW_PTR(bitmapBytes(count), MEM_F_ALLOC | MEM_F_CLEAR));
            // Without a bitmap the row view carries on as a single-select one, since the selection
            // functions then go by currentRow.
            if (!rv->selection) CP_CORE_ERRORC("[RV] no memory for the selection", int32_t(count), "N_RV_SETMAX");
        }
        if (rv->selection) {
            if (!hadSel || first >= count) {
                // In a toggle list that grows with no row to carry over, nothing is selected by
                // itself; the user picks the rows one by one.
                if ((rv->flags & N_RV_F_TOGGLE) && (old == 0 || count > old)) {
                    N_RV_SELECT_NONE(rv, 0);
                } else {
                    setBit(rv, 0, true);
                    tell(rv, CP_WM_RVSELECT);
                }
            } else {
                setBit(rv, first, true);
                tell(rv, CP_WM_RVSELECT);
            }
        }
    }
    if (count == 0) {
        if (old != 0 && hadSel) tell(rv, CP_WM_RVEMPTY);
    } else if (old == 0) {
        // The first rows of a list that was empty make row 0 current, and the owner is told, so
        // that it can show that row's details.
        rv->currentRow = 0;
        tell(rv, CP_WM_RVSELECT);
    } else if (hadSel && first >= count) {
        N_RV_SELECT_NONE(rv, 0);
    }
}

void N_RV_SETMAX(N_RV *rv, uint32_t count)
{
    N_RV_SETMAX_NO_DRAW(rv, count);
    N_RV_REDRAWCONT(rv);
}

void N_RV_SETMAX_MODRANGE(N_RV *rv, uint32_t count, uint32_t firstChanged, uint32_t lastChanged)
{
    if (!rv) return;
    N_RV_SETMAX_NO_DRAW(rv, count);
    // Read after the new count is set, since a smaller count may have moved firstVisible. Both
    // ends of the changed range are inclusive: with rows 20 to 29 in view, a change to rows 30 to
    // 35 redraws just header and footer.
    const uint32_t top = rv->firstVisible, bottom = rv->firstVisible + rv->visibleRows;   // exclusive
    if (lastChanged >= top && firstChanged < bottom) N_RV_REDRAWCONT(rv);
    else N_RV_REDRAWHEADERANDFOOTER(rv);
}

/* ---------------------------------------------------------------- selection */

int32_t N_RV_GET_SELECTED(N_RV *rv, uint32_t row)
{
    // The bitmap decides where there is one, and currentRow counts only without it. The range
    // check also turns away N_RV_NONE.
    if (!rv || row >= rv->rowCount) return 0;
    if (rv->selection) return bit(rv, row) ? 1 : 0;
    return row == rv->currentRow ? 1 : 0;
}

int32_t N_RV_GET_FIRST_SELECTED_X(N_RV *rv, uint32_t *row)
{
    if (!rv || rv->rowCount == 0) return 0;
    if (rv->selection) {
        for (uint32_t r = 0; r < rv->rowCount; r++) {
            if (!rv->selection[r / 8]) {
                // Skips a byte without selected rows in one step: at row 8 this gives 15, and the
                // loop's increment goes on to row 16.
                r |= 7;
                continue;
            }
            if (bit(rv, r)) {
                if (row) *row = r;
                return 1;
            }
        }
        return 0;
    }
    if ((rv->currentRow & 0xFFFF) == 0xFFFF || rv->currentRow >= rv->rowCount) return 0;
    if (row) *row = rv->currentRow;
    return 1;
}

int32_t N_RV_GET_FIRST_SELECTED(N_RV *rv, uint16_t *row)
{
    uint32_t r = 0;
    if (!N_RV_GET_FIRST_SELECTED_X(rv, &r)) return 0;
    if (row) *row = uint16_t(r);
    return 1;
}

// Like rowBand, but in window coordinates even when there is a buffer. Hit tests, outlines and the
// geometry functions need it, since the mouse knows only the window.
static CP_RECT windowBand(N_RV *rv, uint32_t row)
{
    const int32_t top = rv->rowsRect.top + (int32_t(row) - int32_t(rv->firstVisible)) * rv->rowHeight;
    return {int16_t(top), rv->rowsRect.left, int16_t(top + rv->rowHeight), rv->rowsRect.right};
}

uint32_t N_RV_GET_MAX_SELECTED(N_RV *rv, CP_RECT *bounds)
{
    if (!rv) return 0;
    if (!rv->selection) {
        if (bounds) *bounds = windowBand(rv, rv->currentRow);
        // Without a bitmap the answer is 1 even when no row is current, so callers such as
        // _N_RV_DRAG_INFO test currentRow themselves.
        return 1;
    }
    // Starts inside out, so that the first visible selected row sets all four edges. If no
    // selected row is in view, the rectangle stays that way, while the count still includes the
    // rows out of view.
    if (bounds) *bounds = {32000, 32000, -32000, -32000};
    uint32_t n = 0;
    for (uint32_t r = 0; r < rv->rowCount; r++) {
        if (!bit(rv, r)) continue;
        n++;
        if (bounds && N_RV_IS_ROW_VISIBLE(rv, r)) {
            const CP_RECT b = windowBand(rv, r);
            bounds->top = std::min(bounds->top, b.top);
            bounds->left = std::min(bounds->left, b.left);
            bounds->bottom = std::max(bounds->bottom, b.bottom);
            bounds->right = std::max(bounds->right, b.right);
        }
    }
    return n;
}

// The row under a point of the rows area (may be at or beyond the count); -1 outside.
static int64_t rowAt(N_RV *rv, CP_POINT p)
{
    if (!DRW_POINT_IN_RECT(rv->rowsRect, p)) return -1;
    // With row 20 at the top and rows of 17 pixels, a point 40 pixels down is row 20 + 2 = 22. The
    // result has 64 bits, so -1 cannot be mistaken for a row.
    return int64_t(rv->firstVisible) + (p.v - rv->rowsRect.top) / rv->rowHeight;
}

int32_t N_RV_IS_CLICK_IN_SELECTED(N_RV *rv, CP_POINT pt)
{
    if (!rv) return 0;
    const int64_t r = rowAt(rv, pt);
    return r >= 0 && r < int64_t(rv->rowCount) && N_RV_GET_SELECTED(rv, uint32_t(r)) ? 1 : 0;
}

static void scrollTo(N_RV *rv, uint32_t first)
{
    // The field is set before the bar. If the bar then reports its value back, followBar finds no
    // difference and does not scroll again.
    rv->firstVisible = first;
    CP_INVARIANT(shaped(rv));   // callers pass a first row in range
    setBarValue(rv, rv->vBar, CP_VT_U32, first);
}

// The single-select rule: message 34 and both rows redrawn when the current row changed.
static void currentChanged(N_RV *rv, uint32_t old, bool redraw)
{
    if (old == rv->currentRow) return;
    tell(rv, CP_WM_RVSELECT);
    if (!redraw) return;
    if (old < rv->rowCount) N_RV_REDRAW_ONE(rv, old);
    N_RV_REDRAW_ONE(rv, rv->currentRow);
}

// Scrolls no further than needed to show the row. With rows 10 to 19 in view, row 25 makes row 16
// the first, so 25 is at the bottom; a row above the view becomes the first one. In a multi-select
// list the other rows are deselected.
void N_RV_SELECT_ITEM(N_RV *rv, uint32_t row)
{
    if (!rv || row >= rv->rowCount) return;
    const uint32_t old = rv->currentRow;
    rv->currentRow = row;
    bool scrolled = false;
    if (row >= rv->firstVisible + rv->visibleRows) {
        scrollTo(rv, row - rv->visibleRows + 1);
        scrolled = true;
    } else if (row < rv->firstVisible && rv->rowCount > rv->visibleRows) {
        scrollTo(rv, row);
        scrolled = true;
    }
    if (scrolled) N_RV_REDRAWCONT(rv);
    // After scrolling all rows have just been drawn, so the single-select branch sends only the
    // message and does not draw the two rows again.
    if (rv->selection) N_RV_SELECT_NONE_BUT_ONE(rv, row, 1);
    else currentChanged(rv, old, !scrolled);
}

// Selects a row and keeps up to above rows in view over it. With 100 rows, 10 visible and above 2,
// row 50 puts 48 at the top, while row 99 would give 97 and is held at 90. The row is not checked
// here and must be below the count.
void N_RV_SELECT_ITEM_SPECIAL(N_RV *rv, uint32_t row, uint32_t above)
{
    if (!rv) return;
    const uint32_t old = rv->currentRow;
    rv->currentRow = row;
    uint32_t first = row > above ? row - above : 0;
    if (rv->rowCount > rv->visibleRows) first = std::min(first, rv->rowCount - rv->visibleRows);
    else first = 0;
    if (first == rv->firstVisible) {
        if (rv->selection) N_RV_SELECT_NONE_BUT_ONE(rv, row, 1);
        else currentChanged(rv, old, true);
        return;
    }
    scrollTo(rv, first);
    if (rv->selection) N_RV_SELECT_NONE_BUT_ONE(rv, row, 0);
    else tell(rv, CP_WM_RVSELECT);
    N_RV_REDRAWCONT(rv);
}

// Returns 1 only when the bit really changed. Single-select views, rows beyond the count and rows
// already in the wanted state give 0 without a message. The notify switch lets a caller that
// changes many rows send one message for them all.
uint32_t _N_RV_SET_SELECTED(N_RV *rv, uint32_t row, int32_t select, uint32_t redraw, uint32_t notify)
{
    if (!rv || !rv->selection || row >= rv->rowCount) return 0;
    if (bit(rv, row) == (select != 0)) return 0;
    setBit(rv, row, select != 0);
    if (notify) tell(rv, CP_WM_RVSELECT);
    if (redraw) N_RV_REDRAW_ONE(rv, row);
    return 1;
}

uint32_t N_RV_SET_SELECTED(N_RV *rv, uint32_t row, int32_t select, uint32_t redraw)
{
    return _N_RV_SET_SELECTED(rv, row, select, redraw, 1);
}

void N_RV_SELECT_NONE_BUT_ONE(N_RV *rv, uint32_t row, uint32_t redraw)
{
    if (!rv || !rv->selection) return;
    if (redraw) {
        bool changed = false;
        // The call stands to the left of the ||, so it is made for each row. The other way round,
        // the first change would end the clearing and leave later rows selected.
        for (uint32_t r = 0; r < rv->rowCount; r++)
            changed = _N_RV_SET_SELECTED(rv, r, r == row, 1, 0) || changed;
        if (changed) tell(rv, CP_WM_RVSELECT);
        return;
    }
    // The quiet way: all bits go at once, so setting the one row counts as a change and sends the
    // message even if the same row was selected before.
    std::memset(rv->selection, 0, bitmapBytes(rv->rowCount));
    N_RV_SET_SELECTED(rv, row, 1, 0);
}

void N_RV_SELECT_ALL(N_RV *rv, uint32_t redraw)
{
    if (!rv || !rv->selection) return;
    // This also sets the spare bits behind the last row. They do no harm to the reading functions,
    // which look only at rows below rowCount.
    std::memset(rv->selection, 0xFF, bitmapBytes(rv->rowCount));
    tell(rv, CP_WM_RVSELECT);
    if (redraw) N_RV_REDRAWCONT(rv);
}

void N_RV_SELECT_NONE(N_RV *rv, uint32_t redraw)
{
    if (!rv || !rv->window) return;
    // A single-select view with no current row has nothing to give up and sends no message. With a
    // bitmap the owner gets both messages, the empty one last, after the redraw.
    if (rv->currentRow == N_RV_NONE && !rv->selection) return;
    rv->currentRow = N_RV_NONE;
    if (rv->selection) {
        std::memset(rv->selection, 0, bitmapBytes(rv->rowCount));
        tell(rv, CP_WM_RVSELECT);
    }
    if (redraw) N_RV_REDRAWCONT(rv);
    tell(rv, CP_WM_RVEMPTY);
}

/* ---------------------------------------------------------------- scrolling */

uint32_t N_RV_GET_LIST_START(N_RV *rv)
{
    if (!rv) return 0;
    // When there is a vertical bar its value is the answer, not firstVisible; the two can differ
    // until followBar has taken over a new bar value.
    if (!elementOf(rv, rv->vBar)) return rv->firstVisible;
    uint32_t v = 0;
    CP_ELEMENT_GETVAL_BY_TYPE(rv->window, rv->vBar, CP_VT_U32, &v);
    return v;
}

// The first row is not limited here: it must not be greater than the count less the visible rows,
// or 0 for a list that fits, as scrollTo checks only through the invariant.
void N_RV_SET_LIST_START(N_RV *rv, uint32_t first)
{
    if (!rv) return;
    scrollTo(rv, first);
    N_RV_REDRAWCONT(rv);
}

int32_t N_RV_IS_ROW_VISIBLE(N_RV *rv, uint32_t row)
{
    return rv && row >= rv->firstVisible && row < rv->firstVisible + rv->visibleRows ? 1 : 0;
}

// Moves the buffer's rows area down by dv pixels (up when negative)
// through a scratch buffer; false when nothing of it stays in view.
static bool shiftBufferRows(N_RV *rv, int32_t dv)
{
    const CP_RECT &r = rv->offRowsRect;
    const int32_t h = r.bottom - r.top, w = r.right - r.left, keep = h - std::abs(dv);
    // A shift by the full height or more leaves nothing to keep. The caller answers false, here
    // and for a failed scratch buffer, by drawing all rows.
    if (keep <= 0 || w <= 0) return false;
    CPGDI tmp;
    if (!GDI_NEW(&tmp, uint16_t(w), uint16_t(keep), rv->offscreen.pixelFormat, 0)) return false;
    // Source and target overlap within one buffer, hence the detour over the scratch copy. With
    // rows 170 pixels high and dv 34, the upper 136 pixels are kept and land 34 pixels lower; with
    // dv -34 the lower 136 move up.
    CP_RECT src = r, dst = r;
    if (dv > 0) {
        src.bottom = int16_t(src.bottom - dv);
        dst.top = int16_t(dst.top + dv);
    } else {
        src.top = int16_t(src.top - dv);
        dst.bottom = int16_t(dst.bottom + dv);
    }
    const CP_RECT t{0, 0, int16_t(keep), int16_t(w)};
    CPGDISAVE save{};
    GDI_ENTER(&tmp, &save);
    GDI_COPYBITS_EXTENDED(&rv->offscreen, nullptr, &tmp, src, t, 0, 0, nullptr, nullptr);
    GDI_LEAVE(&tmp, &save);
    GDI_ENTER(&rv->offscreen, &save);
    GDI_COPYBITS_EXTENDED(&tmp, nullptr, &rv->offscreen, t, dst, 0, 0, nullptr, nullptr);
    GDI_LEAVE(&rv->offscreen, &save);
    GDI_DISPOSE(&tmp);
    return true;
}

// A bar's value reached the row view: scroll there. Double buffered, a
// vertical scroll moves the buffer's rows and draws only the band that
// came into view; a horizontal one draws everything again (fixed columns
// must not move). True when something moved.
static bool followBar(N_RV *rv, bool vertical)
{
    CPELEMENT *b = elementOf(rv, vertical ? rv->vBar : rv->hBar);
    if (!b) return false;
    uint32_t v = 0;
    CP_ELEMENT_GETVAL_BY_TYPE(rv->window, b->index, CP_VT_U32, &v);
    if (!vertical) {
        if (v == rv->hOffset) return false;
        rv->hOffset = uint16_t(v);
        N_RV_REDRAW(rv);
    } else {
        if (v == rv->firstVisible) return false;
        // Counted in pixels and in 64 bits, because a jump through a long list can exceed what the
        // rectangles hold. Going from row 20 to 22 with rows of 17 gives -34: the contents move
        // up, and the lowest 34 pixels are drawn anew.
        const int64_t dv = (int64_t(rv->firstVisible) - int64_t(v)) * rv->rowHeight;
        rv->firstVisible = v;
        // The order of the tests matters: the shift changes the buffer, so it comes last, when
        // drawing is known to be allowed. firstVisible already has its new value, as the band is
        // drawn from it.
        if (doubleBuffered(rv) && std::abs(dv) < 32768 && mayDraw(rv) && shiftBufferRows(rv, int32_t(dv))) {
            const CP_RECT &r = rv->offRowsRect;
            const CP_RECT band = dv > 0 ? CP_RECT{r.top, r.left, int16_t(r.top + dv), r.right}
                                        : CP_RECT{int16_t(r.bottom + dv), r.left, r.bottom, r.right};
            pass(rv, drawRowsFn, &band, true);
        } else {
            N_RV_REDRAWCONT(rv);
        }
    }
    if (doubleBuffered(rv)) {
        // The shift moved the entire rows area, but drawing the band marked only the band. Without
        // this the window would get the new rows and keep the old ones in their former places.
        rv->dirty = rv->offRowsRect;
        rv->offState |= N_RV_OS_ROWS;
    }
    return true;
}

static N_RV *rowViewOfBar(N_SL *bar)
{
    CPELEMENT *b = bar ? bar->element : nullptr;
    if (!b || !b->window || !b->link) return nullptr;
    // The bar carries only the index of its row view. N_RV_OF then makes sure that the element
    // found there really is one.
    return N_RV_OF(CP_ELEMENT_FIND_BY_INDEX(b->window->elements, b->link));
}

void _N_RV_HANDLE_SCROLL_PROC(N_SL *bar)
{
    N_RV *rv = rowViewOfBar(bar);
    // A maximum of 0 means that everything is in view and there is nothing to follow.
    if (!sLiveScroll || !rv || !bar->element->maximum) return;
    followBar(rv, true);
}

void _N_RV_HANDLE_HSCROLL_PROC(N_SL *bar)
{
    N_RV *rv = rowViewOfBar(bar);
    if (!sLiveScroll || !rv || !bar->element->maximum) return;
    followBar(rv, false);
}

void N_RV_HANDLE_VSCROLL(N_RV *rv)
{
    if (!rv || !elementOf(rv, rv->vBar)) return;
    sLiveScroll = 1;
    N_SL_HANDLE(&rv->vBarRec);
    sLiveScroll = 0;
}

void N_RV_HANDLE_HSCROLL(N_RV *rv)
{
    if (!rv || !elementOf(rv, rv->hBar)) return;
    sLiveScroll = 1;
    N_SL_HANDLE(&rv->hBarRec);
    sLiveScroll = 0;
}

/* ---------------------------------------------------------------- geometry */

CP_RECT *N_RV_GETITEMRECT(CP_RECT *out, N_RV *rv, int32_t band, int32_t whole, uint32_t position, uint32_t row)
{
    if (!out || !rv) return out;
    if (band && whole) {
        *out = rv->rowsRect;
    } else if (band) {
        *out = windowBand(rv, row);
    } else if (whole) {
        N_RV_GETNthCOL(out, rv, rv->rowsRect, position);
    } else {
        CP_RECT c;
        N_RV_GETNthCOL(&c, rv, rv->rowsRect, position);
        const CP_RECT b = windowBand(rv, row);
        *out = {b.top, c.left, b.bottom, c.right};
    }
    return out;
}

uint32_t N_RV_GET_RECT(N_RV *rv, uint32_t firstPos, uint32_t lastPos, uint32_t firstRow, uint32_t lastRow,
                       CP_RECT *out)
{
    // With no visible rows the last visible row would be computed as one less than the first,
    // which wraps around at 0; hence the early exit.
    if (!rv || !out || !rv->visibleRows) return 0;
    const uint32_t fr = std::max(firstRow, rv->firstVisible);
    const uint32_t lr = std::min(lastRow, rv->firstVisible + rv->visibleRows - 1);
    if (fr > lr) return 0;
    CP_RECT a, b;
    N_RV_GETNthCOL(&a, rv, rv->rowsRect, firstPos);
    N_RV_GETNthCOL(&b, rv, rv->rowsRect, lastPos);
    const CP_RECT band = windowBand(rv, fr);
    *out = {band.top, std::max(a.left, rv->rowsRect.left), band.bottom, std::min(b.right, rv->rowsRect.right)};
    return 1;
}

/* ---------------------------------------------------------------- clicks */

// Waits up to the double-click time for a second press. The events seen
// meanwhile go back to the queue, except that second press.
static bool secondClick(void)
{
    if (!gPLAT_DISPLAY || !gPLAT_DISPLAY->wait) return false;
    const double deadline = PLAT_SECONDS() + CP_DOUBLE_CLICK_TICKS / 60.0;
    const CP_POINT start = ap.mouse;
    std::vector<PLAT_EVENT> others;
    bool second = false;
    for (;;) {
        const double left = deadline - PLAT_SECONDS();
        if (left <= 0) break;
        PLAT_EVENT ev;
        if (!gPLAT_DISPLAY->wait(left, &ev)) break;
        if (ev.kind == PLAT_EV_WAKE) continue;
        if (ev.kind == PLAT_EV_MOUSE_DOWN && ev.button == 1) {
            second = true;
            break;
        }
        // A held button that has moved more than three pixels is a drag, not the first half of a
        // double click. Waiting stops at once, so the column drag does not start late.
        const bool dragging = ev.kind == PLAT_EV_MOUSE_MOVE && gMACOS && gMACOS->buttons[0] &&
                              (std::abs(ev.h - start.h) > 3 || std::abs(ev.v - start.v) > 3);
        others.push_back(std::move(ev));
        if (dragging) break;
    }
    // Put back in the order they came, so that the tracking that follows still sees the moves and
    // the release.
    for (const PLAT_EVENT &e : others) PLAT_POST_EVENT(e);
    return second;
}

static bool contextClick(uint16_t mods)
{
    // The modifiers must match exactly: Control together with Shift is not a context click and is
    // treated as a Shift click.
    return mods == CP_MODKEY_SECONDARY || mods == CP_MODKEY_CONTROL;
}

// The column resize: an inverting line follows the mouse until release.
static void trackResize(N_RV *rv, uint32_t pos, const CP_RECT &cell)
{
    CPGDI *g = CP_WIND_GET_GDI(rv->window);
    CP_RECT col;
    // Taken without the cuts of forEachCell, so the width is measured from the column's real left
    // edge even when part of it is scrolled under a fixed column.
    N_RV_GETNthCOL(&col, rv, rv->rowsRect, pos);
    const int16_t start = lastClick(rv).h;
    int16_t x = start;
    CU_SET(int16_t(kCursorResize));
    // Drawing the same line a second time removes it. The calls must therefore come in pairs with
    // the same position, as the loop and the last call after it do.
    auto line = [&](int16_t at) {
        if (!g) return;
        CPGDISAVE s{};
        GDI_ENTER(g, &s);
        GDI_SET_PENPAT(g, 1);
        GDI_SET_PENMODE(g, 4);
        const CP_RECT r{rv->rowsRect.top, at, int16_t(rv->rowsRect.bottom - 1), int16_t(at + 2)};
        DRW_PAINT_RECT(g, &r);
        GDI_SET_PENPAT(g, 2);
        GDI_SET_PENMODE(g, 2);
        GDI_LEAVE(g, &s);
        showChanges(rv);
    };
    x = localMouse(rv).h;
    line(x);
    {
        CP_MOUSE_TRACKING tracking;
        CP_POINT g = ap.mouse;
        while (CP_MOUSE_STILLDOWN(&g)) {
            const int16_t now = localMouse(rv).h;
            if (now == x) continue;
            line(x);
            x = now;
            line(x);
        }
    }
    line(x);
    x = localMouse(rv).h;
    CU_SET(0);
    (void)cell;
    if (x == start) return;
    // The new width runs from the column's left edge to the mouse, and at least 8 pixels remain so
    // that the column can still be seen and grabbed. With the left edge at 100, a release at 180
    // gives 80 and one at 95 gives 8.
    rv->slots[pos].width = uint16_t(std::max(8, x - col.left));
    sColumnResized = 1;
    _N_RV_SETUP_HSCROLL(rv);
    N_RV_REDRAW(rv);
}

static void trackMove(N_RV *rv, uint32_t pos, const CP_RECT &cell)
{
    CPWIND *w = rv->window;
    CP_POINT p = lastClick(rv);
    CP_RECT outline{rv->elementRect.top, cell.left, rv->rowsRect.bottom, cell.right};
    CP_DRAG_RECT(&p, &w, &outline, nullptr, nullptr);
    // Released over another window: the columns stay as they are.
    if (w != rv->window) return;
    const int32_t target = positionAt(rv, p);
    if (target < 0 || uint32_t(target) == pos) return;
    const N_RV_SLOT s = rv->slots[pos];
    // The slots between the two places move up by one and the dragged one takes the target's
    // place. From A B C D, dragging position 3 onto 1 gives A D B C, and 0 onto 2 gives B C A D.
    // Width, number and mark travel together in the slot.
    if (uint32_t(target) < pos) std::memmove(&rv->slots[target + 1], &rv->slots[target], (pos - target) * sizeof s);
    else std::memmove(&rv->slots[pos], &rv->slots[pos + 1], (target - pos) * sizeof s);
    rv->slots[target] = s;
    sColumnMoved = 1;
    N_RV_REDRAW(rv);
}

static void startDrag(N_RV *rv, N_RV_DRAGPROC dragproc)
{
    gCONTEXTDRAG = 1;
    // N_RV_BUILTIN_DRAG is a marker value that selects the built-in drag, so it has to be compared
    // before the pointer is called as a procedure.
    if (dragproc == N_RV_BUILTIN_DRAG) _N_RV_HANDLE_EXTENDED_DRAG(rv);
    else dragproc(rv);
}

static bool dragStarts(N_RV *rv, N_RV_DRAGPROC dragproc)
{
    return dragproc && CP_DRAG_TEST_DRAG_START(rv->window, rv->element);
}

// A row dragged onto another row of the list: a grey outline of the row
// follows the mouse vertically inside the rows area; a mouse that leaves
// the rows area cancels the move.
static void trackRowMove(N_RV *rv, N_RV_SWAPPROC swapproc)
{
    // Without mouse movement the press remains an ordinary click on the row, which N_RV_HANDLE has
    // already selected.
    if (!CP_DRAG_TEST_MOUSE_MOVE()) return;
    CPGDI *g = CP_WIND_GET_GDI(rv->window);
    const CP_RECT &rows = rv->rowsRect;
    const CP_RECT band = windowBand(rv, rv->currentRow);
    const int16_t startV = lastClick(rv).v;
    // Limits the offset so that the outline never leaves the rows area. With rows from 100 to 270
    // and the dragged row at 117 to 134, it lies between -17 and 136.
    auto offset = [&](int16_t v) {
        int32_t dv = v - startV;
        dv = std::max(dv, int32_t(rows.top - band.top));
        dv = std::min(dv, int32_t(rows.bottom - band.bottom));
        return int16_t(dv);
    };
    auto outline = [&](int16_t dv) {
        if (!g) return;
        CPGDISAVE s{};
        GDI_ENTER(g, &s);
        GDI_SET_PENPAT(g, 1);
        GDI_SET_PENMODE(g, 4);
        CP_RECT r = band;
        DRW_OFFSETRECT(&r, 0, dv);
        DRW_FRAME_RECT(g, &r);
        GDI_SET_PENPAT(g, 2);
        GDI_SET_PENMODE(g, 2);
        GDI_LEAVE(g, &s);
        showChanges(rv);
    };
    CU_SET(int16_t(kCursorRowMove));
    int16_t dv = offset(localMouse(rv).v);
    outline(dv);
    {
        CP_MOUSE_TRACKING tracking;
        CP_POINT gp = ap.mouse;
        while (CP_MOUSE_STILLDOWN(&gp)) {
            const int16_t now = offset(localMouse(rv).v);
            if (now == dv) continue;
            outline(dv);
            dv = now;
            outline(dv);
        }
    }
    outline(dv);
    CU_SET(0);
    const CP_POINT m = localMouse(rv);
    if (!DRW_POINT_IN_RECT(rows, m)) return;
    const int64_t target = rowAt(rv, {m.v, rows.left});
    if (target < 0 || target >= int64_t(rv->rowCount) || uint32_t(target) == rv->currentRow) return;
    // The owner exchanges its records first, then the rows are drawn from the new order, and the
    // selection follows the record to its new place.
    swapproc(rv, int16_t(rv->currentRow), int16_t(target));
    N_RV_REDRAWCONT(rv);
    N_RV_SELECT_ITEM(rv, uint32_t(target));
}

// The plain click handler: a header click sorts, resizes or moves a column, and a click on a row
// makes it current and may lead to a drag. It works on the last click and does nothing in a
// disabled or suspended row view.
void N_RV_HANDLE(N_RV *rv, uint32_t mode, N_RV_COLPROC colproc, N_RV_SWAPPROC swapproc, N_RV_DRAGPROC dragproc)
{
    if (!rv || !rv->window || !enabled(rv)) return;
    if ((rv->window->flags & CP_WIND_F_SUSPENDED) && !GDI_IS_OVERIDE()) return;
    const CP_POINT p = lastClick(rv);
    if (rv->headerHeight && p.v >= rv->elementRect.top && p.v < rv->rowsRect.top) {
        sColumnResized = sColumnMoved = 0;
        const CP_RECT hdr{rv->elementRect.top, rv->rowsRect.left, rv->rowsRect.top, rv->rowsRect.right};
        int32_t pos = -1;
        CP_RECT cell{};
        forEachCell(rv, hdr, [&](uint32_t i, const CP_RECT &c) {
            if (!DRW_POINT_IN_RECT(c, p)) return true;
            pos = int32_t(i);
            cell = c;
            return false;
        });
        if (pos < 0) return;
        if (!CP_DRAG_TEST_DRAG_START(rv->window, rv->element)) {
            const N_RV_SLOT &s = rv->slots[pos];
            // A click without a drag goes to the owner's column procedure, together with whether
            // the column's mark is 1. Only a nonzero answer makes it the key column and redraws.
            if (colproc && colproc(rv, N_RV_SLOT_NUMBER(s), N_RV_SLOT_MARK(s) == 1 ? 1 : 0)) {
                rv->keyColumn = N_RV_SLOT_NUMBER(s);
                N_RV_REDRAW(rv);
            }
            return;
        }
        // The last 15 pixels of the cell are the resize handle, and the rest moves the column.
        // cursorAt uses the same 15 pixels, so the two must be changed together.
        if (p.h >= cell.right - 15) trackResize(rv, uint32_t(pos), cell);
        else trackMove(rv, uint32_t(pos), cell);
        return;
    }
    const int64_t row = rowAt(rv, p);
    if (row < 0 || row >= int64_t(rv->rowCount)) return;
    if (mode == 0) {
        N_RV_SELECT_ITEM(rv, uint32_t(row));
    } else {
        // Any other mode moves only the current row and leaves the bitmap alone. No message is
        // sent, unlike with N_RV_SELECT_ITEM.
        const uint32_t old = rv->currentRow;
        rv->currentRow = uint32_t(row);
        if (old != rv->currentRow) {
            if (old < rv->rowCount) N_RV_REDRAW_ONE(rv, old);
            N_RV_REDRAW_ONE(rv, rv->currentRow);
        }
    }
    // The record drag is tested before the move within the list, so with both procedures given
    // swapproc gets its turn only when no drag starts.
    if (dragStarts(rv, dragproc)) {
        startDrag(rv, dragproc);
        return;
    }
    if (swapproc) trackRowMove(rv, swapproc);
}

static std::vector<uint8_t> selectionCopy(const N_RV *rv)
{
    if (!rv->selection) return {};
    return std::vector<uint8_t>(rv->selection, rv->selection + bitmapBytes(rv->rowCount));
}

// The full click handler: it sorts the click into cases in a fixed order and returns an N_RV_R_
// code. The single-select case leaves the row to N_RV_HANDLE; the multi-select cases work on the
// bitmap here. The column is filled in for all cases, as 0xFFFF when there is none.
uint32_t N_RV_HANDLE_EXTENDED(N_RV *rv, N_RV_COLPROC colproc, N_RV_DRAGPROC dragproc, uint16_t *column)
{
    if (!rv || !rv->window) return N_RV_R_NONE;
    if (column) *column = uint16_t(N_RV_FIND_COLUMN_CLICK(rv));
    const uint16_t mods = CP_CORE_GET_MODKEYS();
    const bool shift = mods & CP_MODKEY_SHIFT, option = mods & CP_MODKEY_OPTION, context = contextClick(mods);
    bool cmd = mods & CP_MODKEY_CMD;
    // In a toggle list a plain click does what a Command click does elsewhere, and the Command key
    // brings back the ordinary selection of one row.
    if (rv->flags & N_RV_F_TOGGLE) cmd = !cmd;
    if (dragproc == N_RV_BUILTIN_DRAG) CP_DRAG_ADD_ELEMENT_FLAVOR(rv->window, rv->element, CPDD_FLAVOR_SWAP);
    const CP_POINT p = lastClick(rv);
    const bool dbl = ap.clickCount >= 2;

    // 1. The header.
    if (rv->headerHeight && p.v >= rv->elementRect.top && p.v < rv->rowsRect.top && p.h >= rv->rowsRect.left &&
        p.h < rv->rowsRect.right) {
        // A single header click sorts or starts a drag, so a second press has to be ruled out
        // before anything happens. The row cases use the click count instead, because selecting on
        // the first click does no harm there.
        if (secondClick()) {
            N_RV_AUTO_SIZE_COLUMNS(rv, 1);
            return N_RV_R_AUTOSIZE;
        }
        if (context) return N_RV_R_CONTEXT;
        sColumnResized = sColumnMoved = 0;
        N_RV_HANDLE(rv, 0, colproc, nullptr, nullptr);
        return sColumnMoved ? N_RV_R_MOVED : sColumnResized ? N_RV_R_RESIZED : N_RV_R_HEADER;
    }
    // 2. Outside the rows.
    if (!DRW_POINT_IN_RECT(rv->rowsRect, p)) {
        if (dbl) return N_RV_R_OUTSIDE2;
        N_RV_SELECT_NONE(rv, 1);
        return N_RV_R_OUTSIDE;
    }
    // 3. An empty list.
    if (rv->rowCount == 0) return N_RV_R_NONE;
    const int64_t r = rowAt(rv, p);
    const bool below = r >= int64_t(rv->rowCount);
    const uint32_t row = below ? 0 : uint32_t(r);
    // 4. Double clicks.
    if (dbl) return below ? N_RV_R_NONE : N_RV_R_OPEN;
    // 5. Single-select.
    if (!rv->selection) {
        if (below) return N_RV_R_NONE;
        const uint32_t old = rv->currentRow;
        N_RV_HANDLE(rv, 0, colproc, nullptr, dragproc);
        return rv->currentRow != old ? N_RV_R_CHANGED : N_RV_R_SAME;
    }
    // 6. Multi-select below the last row.
    if (below) {
        if (!N_RV_GET_FIRST_SELECTED_X(rv, nullptr)) return N_RV_R_NONE;
        N_RV_SELECT_NONE(rv, 1);
        return N_RV_R_CHANGED;
    }
    // 7. Multi-select on a row.
    uint32_t result;
    // An Option click on a row leaves selection and current row untouched and starts no drag.
    if (option) {
        return N_RV_R_SAME;
    } else if (context && N_RV_GET_SELECTED(rv, row)) {
        // A context click on a selected row keeps the entire selection, so that a menu or drag
        // applies to all of it. On a row that is not selected the branches below select it first.
        if (dragStarts(rv, dragproc)) startDrag(rv, dragproc);
        return N_RV_R_NONE;
    } else if (shift) {
        const bool wasCurrent = rv->currentRow == row;
        // The range runs from the current row to the clicked one, which then becomes current. With
        // row 3 current, a Shift click on 6 selects 3 to 6, and another on 4 selects 4 to 6. With
        // Command the range is added to the old selection instead of replacing it.
        const uint32_t from = rv->currentRow < rv->rowCount ? rv->currentRow : 0;
        const std::vector<uint8_t> before = selectionCopy(rv);
        rv->currentRow = row;
        if (!cmd) std::memset(rv->selection, 0, bitmapBytes(rv->rowCount));
        for (uint32_t i = std::min(from, row); i <= std::max(from, row); i++) setBit(rv, i, true);
        if (selectionCopy(rv) != before) tell(rv, CP_WM_RVSELECT);
        N_RV_REDRAWCONT(rv);
        result = wasCurrent ? N_RV_R_SAME : N_RV_R_CHANGED;
    } else if (cmd) {
        const uint32_t old = rv->currentRow;
        rv->currentRow = row;
        if (old < rv->rowCount && old != row) N_RV_REDRAW_ONE(rv, old);
        N_RV_SET_SELECTED(rv, row, !N_RV_GET_SELECTED(rv, row), 1);
        result = N_RV_R_CHANGED;
    } else {
        // The drag test comes before the selection changes; otherwise pressing on one of several
        // selected rows would reduce the selection to that row, and several rows could never be
        // dragged together.
        if (N_RV_GET_SELECTED(rv, row) && N_RV_GET_MAX_SELECTED(rv, nullptr) > 1 && dragStarts(rv, dragproc)) {
            startDrag(rv, dragproc);
            return N_RV_R_NONE;
        }
        const std::vector<uint8_t> before = selectionCopy(rv);
        const uint32_t old = rv->currentRow;
        rv->currentRow = row;
        N_RV_SELECT_NONE_BUT_ONE(rv, row, 1);
        if (old < rv->rowCount && old != row && !N_RV_GET_SELECTED(rv, old)) N_RV_REDRAW_ONE(rv, old);
        result = selectionCopy(rv) != before ? N_RV_R_CHANGED : N_RV_R_SAME;
    }
    // 8. A drag is still offered.
    if (dragStarts(rv, dragproc)) {
        startDrag(rv, dragproc);
        return N_RV_R_NONE;
    }
    return result;
}

/* ---------------------------------------------------------------- keys */

static uint32_t hitButton(N_RV *rv, uint16_t index)
{
    if (!elementOf(rv, index)) return 0;
    CP_WIND_HIT_ELEMENT(rv->window, index);
    return 1;
}

static void moveTo(N_RV *rv, uint32_t row)
{
    const CP_APBE_BEHA *b = CP_CORE_GET_BEHAVIOR();
    // With this behaviour bit two rows stay in view above the new row, so moving by key shows what
    // comes before it; otherwise the list scrolls only as far as needed.
    if (b && (b->scrollFlags & 2)) N_RV_SELECT_ITEM_SPECIAL(rv, row, 2);
    else N_RV_SELECT_ITEM(rv, row);
}

// Returns 1 when the key was used. Keys with no fixed meaning go on to the type-ahead search, so a
// new case here takes that key away from it.
static uint32_t key(N_RV *rv, int16_t k)
{
    const bool current = rv->currentRow < rv->rowCount;
    switch (k) {
    case 1: case 4: case 11: case 12:
        if (CPELEMENT *b = elementOf(rv, rv->vBar)) {
            CP_ELEMENT_DISPATCH_MESSAGE(b, CP_EM_KEY, k, nullptr, 0);
            return 1;
        }
        return 0;
    case 28: case 29:
        if (CPELEMENT *b = elementOf(rv, rv->hBar)) {
            CP_ELEMENT_DISPATCH_MESSAGE(b, CP_EM_KEY, k, nullptr, 0);
            return 1;
        }
        return 0;
    case 30:
        // Going up from the first row wraps around to the last. With no current row nothing
        // happens, yet the key still counts as used.
        if (current) moveTo(rv, rv->currentRow == 0 ? rv->rowCount - 1 : rv->currentRow - 1);
        return 1;
    case 31:
        // Going down wraps from the last row to the first, and with no current row it starts at
        // row 0.
        if (rv->rowCount) moveTo(rv, !current || rv->currentRow + 1 >= rv->rowCount ? 0 : rv->currentRow + 1);
        return 1;
    case 3: case 13:
        // If the window has a default element, the key is left unused, so that the window can give
        // it to that element.
        if (rv->fourthButton && !CP_ELEMENT_FIND_DEFAULT(rv->window->elements)) return hitButton(rv, rv->fourthButton);
        return 0;
    case 6: case 8: case 45:
        return rv->removeButton && rv->rowCount ? hitButton(rv, rv->removeButton) : 0;
    case 43:
        if (rv->addButton) return hitButton(rv, rv->addButton);
        return uint32_t(N_RV_AUTO_KEYFIND(rv, uint32_t(k)));
    default:
        // Narrowed to 16 bits without sign first, so that a negative key code does not turn into a
        // huge 32-bit value.
        return uint32_t(N_RV_AUTO_KEYFIND(rv, uint32_t(uint16_t(k))));
    }
}

/* ---------------------------------------------------------------- the element hook */

void _N_RV_SETSTATE(N_RV *rv, uint32_t on)
{
    if (!rv) return;
    if (bool(rv->flags & N_RV_F_ENABLED) != bool(on)) {
        rv->flags = on ? uint16_t(rv->flags | N_RV_F_ENABLED) : uint16_t(rv->flags & ~N_RV_F_ENABLED);
        N_RV_DRAW(rv);
    }
    // The remove button also depends on the count, so that enabling the row view does not enable
    // it for an empty list.
    if (rv->removeButton) setState(rv, rv->removeButton, on && rv->rowCount);
    for (uint16_t i : {rv->addButton, rv->thirdButton, rv->fourthButton, rv->vBar, rv->hBar})
        if (i) setState(rv, i, on != 0);
}

static uint32_t cursorAt(N_RV *rv, CP_POINT p)
{
    if (!rv->headerHeight || (rv->window->flags & CP_WIND_F_SUSPENDED)) return 0;
    if (p.v < rv->elementRect.top || p.v >= rv->rowsRect.top) return 0;
    CP_RECT cell{};
    if (positionAt(rv, p, &cell) < 0) return 0;
    if (CP_CORE_GET_MODKEYS() & CP_MODKEY_OPTION) return kCursorOption;
    if (p.h >= cell.right - 15) return kCursorResize;
    return 0;
}

static void release(N_RV *rv, uint16_t index)
{
    if (CPELEMENT *e = elementOf(rv, index)) CP_ELEMENT_UNUSE(e);
}

uint32_t _N_RV_ELEMENT_HOOK(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hookData)
{
    auto *rv = static_cast<N_RV *>(hookData);
    if (!e || !rv) return 0;
    switch (msg) {
    case CP_EM_DRAW:
        N_RV_DRAW(rv);
        return 0;
    case CP_EM_KEY:
        return key(rv, a);
    // Answers that the element wants tracking; the click itself arrives through the kind's hit
    // procedure.
    case CP_EM_TRACK:
        return 1;
    case CP_EM_HITTEST:
        return data && DRW_POINT_IN_RECT(rv->elementRect, *static_cast<const CP_POINT *>(data)) ? 1 : 0;
    case CP_EM_WHEEL: {
        if (!data) return 0;
        int16_t delta = *static_cast<const int16_t *>(data);
        if (gMOUSE_WHEEL_HORIZ && rv->hBar) {
            // The horizontal bar counts pixels, so the wheel steps are scaled by the row height
            // with the sign turned: a step of 2 with rows of 17 becomes -34.
            delta = int16_t(delta * -int32_t(rv->rowHeight));
            if (CPELEMENT *b = elementOf(rv, rv->hBar)) CP_ELEMENT_DISPATCH_MESSAGE(b, CP_EM_WHEEL, 0, &delta, 0);
        } else if (CPELEMENT *b = elementOf(rv, rv->vBar)) {
            CP_ELEMENT_DISPATCH_MESSAGE(b, CP_EM_WHEEL, 0, &delta, 0);
        }
        return 1;
    }
    case CP_EM_KILL: {
        // First of all, because an open edit in this row view refers to the record that may be
        // freed below.
        _N_RV_FORGET_TEXT_INPUT(rv);
        if (rv->offPresent) GDI_DISPOSE(&rv->offscreen);
        rv->offPresent = 0;
        for (uint16_t i : {rv->vBar, rv->hBar, rv->addButton, rv->removeButton, rv->thirdButton, rv->fourthButton})
            release(rv, i);
        MEM_DISPOSE_PTR(&rv->selection);
        // A private record is freed with its element, while a caller's record stays with the
        // caller. Nothing may use rv after this; the line that follows touches only the element.
        if (e->kindData == rv) {
            e->kindData = nullptr;
            MEM_DISPOSE_PTR(&rv);
        }
        e->control = e->hookData = nullptr;
        return 0;
    }
    case CP_EM_IDLE:
        if (doubleBuffered(rv) && rv->offState && rv->window && CP_VIEW_IS_VISIBLE(rv->window->view) &&
            (e->flags & CP_ELEMENT_F_VISIBLE))
            _N_RV_COPY_GDI_TO_VIEW(rv);
        return 0;
    case CP_EM_CURSOR:
        return data ? cursorAt(rv, *static_cast<const CP_POINT *>(data)) : 0;
    case CP_EM_ENABLED:
        _N_RV_SETSTATE(rv, (e->flags & CP_ELEMENT_F_ENABLED) ? 1 : 0);
        return 0;
    case CP_EM_VISIBLE:
        // The bars and buttons are elements of their own in the window, so they have to be shown
        // and hidden along with the row view.
        for (uint16_t i : {rv->vBar, rv->hBar, rv->addButton, rv->removeButton, rv->thirdButton, rv->fourthButton})
            if (elementOf(rv, i)) CP_ELEMENT_SETVIS(rv->window, i, a);
        return 0;
    case CP_EM_RECT:
        _N_RV_CALC_RECTS(rv);
        if (a)
            for (uint16_t i : {rv->vBar, rv->hBar})
                if (CPELEMENT *b = elementOf(rv, i)) CP_ELEMENT_DRAW(b);
        return 0;
    case CP_EM_BARHIT: {
        const uint16_t bar = uint16_t(a);
        if (bar == rv->vBar) N_RV_HANDLE_VSCROLL(rv);
        else if (bar == rv->hBar) N_RV_HANDLE_HSCROLL(rv);
        return 1;
    }
    case CP_EM_SELECTALL:
        // Unused for a single-select row view.
        if (!(rv->flags & N_RV_F_MULTI)) return 0;
        N_RV_SELECT_ALL(rv, 1);
        return 1;
    case CP_EM_PRINT: {
        static const uint8_t kTitle[] = "\x0DPrint Rowview";
        CP_PRINT(CP_PRINT_ROWVIEW_PROC, kTitle, rv, 0);
        return 1;
    }
    case CP_EM_LINKED: {
        if (!data) return 0;
        const uint16_t from = *static_cast<const uint16_t *>(data);
        if (from != rv->vBar && from != rv->hBar) return 0;
        // Only 1 leads to scrolling. Other values are acknowledged, but the rows are already where
        // the bar says.
        if (a != 1) return 1;   // our own setting of the bar
        followBar(rv, from == rv->vBar);
        if (rv->flags & N_RV_F_SCROLLMSG) tell(rv, CP_WM_RVSCROLL);
        return 1;
    }
    default:
        return 0;
    }
}

/* ---------------------------------------------------------------- registration */

static N_RV *rvOf(CPELEMENT *e) { return N_RV_OF(e); }

// A summary for the drag code, squeezed into 16-bit fields: the count is held at 0xFFFF, and a
// missing current row becomes CPDD_NO_ROW. The scroll bar is null when the row view has none.
int32_t _N_RV_DRAG_INFO(CPELEMENT *e, CPDD_RV_INFO *out)
{
    N_RV *rv = rvOf(e);
    if (!rv || !out) return 0;
    out->rows = rv->rowsRect;
    out->rowCount = uint16_t(std::min<uint32_t>(rv->rowCount, 0xFFFF));
    out->firstVisible = uint16_t(rv->firstVisible);
    out->visibleRows = uint16_t(rv->visibleRows);
    out->currentRow = rv->currentRow < rv->rowCount ? uint16_t(rv->currentRow) : CPDD_NO_ROW;
    out->selectedCount = uint16_t(rv->selection ? N_RV_GET_MAX_SELECTED(rv, nullptr) : (rv->currentRow < rv->rowCount));
    out->multiple = (rv->flags & N_RV_F_MULTI) ? 1 : 0;
    out->drawsDirect = doubleBuffered(rv) ? 0 : 1;
    out->scrollBar = elementOf(rv, rv->vBar);
    return 1;
}

// Writes the layout as pairs of width and column word, one per slot: slot 4 goes to entries 8 and
// 9. The slots beyond columnCount are included, so the array must have room for all
// N_RV_MAX_COLUMNS pairs. The column word is passed on as stored, low bits included.
int32_t _N_RV_LAYOUT_GET(CPELEMENT *e, uint16_t *columns, int16_t *header, uint16_t slots[60])
{
    N_RV *rv = rvOf(e);
    if (!rv) return 0;
    *columns = rv->columnCount;
    *header = int16_t(rv->headerHeight);
    for (int i = 0; i < N_RV_MAX_COLUMNS; i++) {
        slots[2 * i] = rv->slots[i].width;
        slots[2 * i + 1] = rv->slots[i].column;
    }
    return 1;
}

void _N_RV_LAYOUT_SET(CPELEMENT *e, const uint16_t slots[60])
{
    N_RV *rv = rvOf(e);
    if (!rv) return;
    // The values are taken over unchecked, so they should come from _N_RV_LAYOUT_GET. The scroll
    // range is computed before the redraw, because new widths may make the old offset invalid.
    for (int i = 0; i < N_RV_MAX_COLUMNS; i++) rv->slots[i] = {slots[2 * i], slots[2 * i + 1]};
    _N_RV_SETUP_HSCROLL(rv);
    N_RV_REDRAW(rv);
}

// Lets general element code work with rows without knowing N_RV. An element that is not a row view
// becomes null in rvOf, and the functions called here return without effect on null.
static const CP_ELEMENT_ROWS kRows = {
    .info = _N_RV_DRAG_INFO,
    .redrawOne = [](CPELEMENT *e, uint16_t row) { N_RV_REDRAW_ONE(rvOf(e), row); },
    .selectNone = [](CPELEMENT *e) { N_RV_SELECT_NONE(rvOf(e), 1); },
    .selectItem = [](CPELEMENT *e, uint16_t row) { N_RV_SELECT_ITEM(rvOf(e), row); },
    .findColumn = _N_RV_COLUMN_AT,
    .layoutGet = _N_RV_LAYOUT_GET,
    .layoutSet = _N_RV_LAYOUT_SET,
};

static const CP_ELEMENT_KIND_DESC kRowViewKind = {
    .hit =
        [](CPELEMENT *e, uint16_t) {
            // The default answer to a click: selecting and the built-in reorder drag work, while
            // header clicks call no column procedure and the result code is dropped.
            if (N_RV *rv = rvOf(e)) N_RV_HANDLE_EXTENDED(rv, nullptr, N_RV_BUILTIN_DRAG, nullptr);
        },
    .endEntry =
        [](CPWIND *window) {
            if (_N_RV_IN_TEXT_ENTRY(window)) N_RV_HANDLE_TEXT_INPUT_END();
        },
    .tabAccess = CP_ELEMENT_TAB_CONTROLS,
    // Room for the scroll bars it keeps on its right and below.
    .margins =
        [](const CPELEMENT *e, int16_t m[4]) {
            const N_RV *rv = rvOf(const_cast<CPELEMENT *>(e));
            // The strips beside and below the rows begin two pixels off and hold items of 16
            // pixels in the usual case, so 20 leaves them room.
            const int16_t right = rv && rv->vBar ? 20 : 0, bottom = rv && rv->hBar ? 20 : 0;
            CP_ELEMENT_MARGINS_FILL(m, 3, 3, bottom, right);
        },
    // A secondary click selects the row under the mouse first.
    .ctxMenu = CP_ELEMENT_CTX_EDIT | CP_ELEMENT_CTX_HIT,
    .rows = &kRows,
};

// The element code is given the table's address, which remains valid because the table is static.
void N_RV_REGISTER(void) { CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_ROWVIEW, &kRowViewKind); }

// Gives the column number, not the position, and -1 for a point outside the bands, a disabled row
// view or another kind of element.
int16_t _N_RV_COLUMN_AT(CPELEMENT *e, CP_POINT where)
{
    N_RV *rv = rvOf(e);
    return rv ? int16_t(columnAt(rv, where)) : int16_t(-1);
}
