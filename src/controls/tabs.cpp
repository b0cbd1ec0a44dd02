/*
 * tabs.cpp -- the tab control (see tabs.h).
 *
 * Divisions: helpers; layout; drawing; the interface; the element hook;
 * registration.
 */
#include "controls/tabs.h"

#include <cstring>

#include "core/memory.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "draw/pen.h"
#include "gui/elemvalue.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"

namespace {

// Keeps a row or column of tabs on a window element: an N_TB record holds the style, the mode and
// a growing array of tabs, and record and element point at each other. N_TB_INIT makes that link
// and N_TB_ADD_TAB then appends tabs. The tab rectangles are worked out afresh from the element's
// rectangle and font before drawing and before a click is located, so adding a tab or changing a
// state needs no layout call. Clicks, arrow keys and state calls change tab states, store a tab
// index in the element's value and redraw. Killing the control frees the array and cuts the link.
constexpr uint32_t kMaxTitle = 33;

// Null as soon as one link from the record to its window is missing; drawing and clicking then
// stop, and text measures 0.
CPVIEW *viewOf(const N_TB *tb)
{
    return tb && tb->element && tb->element->window ? tb->element->window->view : nullptr;
}

// Tests for the two column styles only, so any other style value is laid out as a row and falls
// into the flat branches.
bool horizontal(const N_TB *tb) { return tb->style != N_TB_LEFT && tb->style != N_TB_RIGHT; }


void line(CPGDI *g, int32_t h0, int32_t v0, int32_t h1, int32_t v1)
{
    DRW_MOVETO(g, int16_t(h0), int16_t(v0));
    DRW_LINETO(g, int16_t(h1), int16_t(v1));
}

// The element's control pointer is trusted only when type, hook and the record's back pointer all
// agree. A record that was killed or moved to another element therefore gives null.
N_TB *recordOf(CPELEMENT *e)
{
    if (!e || e->type != CP_ELEMENT_T_TABS || e->hook != _N_TB_ELEMENT_HOOK) return nullptr;
    auto *tb = static_cast<N_TB *>(e->control);
    return tb && tb->element == e ? tb : nullptr;
}

// Draws through the element layer (visibility and suspension checked there).
void redraw(N_TB *tb) { CP_ELEMENT_DRAW(tb->element); }

/* ---- layout ----------------------------------------------------------------------- */

void sizeElement(N_TB *tb, int16_t s)
{
    // One edge stays fixed and the opposite one is derived from the font size, so repeated layouts
    // give the same rectangle. With size 12 a top row is 48 high below its fixed top edge, and a
    // flat row is 27 high.
    CP_RECT &r = tb->element->rect;
    switch (tb->style) {
    case N_TB_TOP: r.bottom = int16_t(r.top + 4 * s); break;
    case N_TB_BOTTOM: r.top = int16_t(r.bottom - 4 * s); break;
    case N_TB_LEFT: r.right = int16_t(r.left + 4 * s); break;
    case N_TB_RIGHT: r.left = int16_t(r.right - 4 * s); break;
    case N_TB_FLAT: r.bottom = int16_t(r.top + s + 15); break;
    default: break;
    }
}

void placeRow(N_TB *tb, int16_t s)
{
    CPELEMENT *e = tb->element;
    const CP_RECT &E = e->rect;
    CPVIEW *v = viewOf(tb);
    // Flat tabs without a panel box start 5 pixels in, which leaves room for the piece of base
    // line drawn to their left.
    int32_t x = E.left + ((tb->style == N_TB_FLAT && e->maximum == 0) ? 5 : 0);
    // Unselected tabs reach only half way across the element. For size 12 the height is 48 and
    // half is 24, so in the top style a normal tab ends at E.top + 24 and the selected one at
    // E.bottom - 4.
    const int32_t half = 2 * ((E.bottom - E.top) / 4);
    for (uint16_t k = 0; k < tb->count; k++) {
        N_TB_TAB &t = tb->tabs[k];
        const int32_t w = _N_TB_TEXT_WIDTH(v, e->fontName, e->fontStyle, e->fontSize, t.title) + 13;
        const bool sel = t.state == N_TB_SELECTED;
        int32_t top = 0, bottom = 0;
        switch (tb->style) {
        case N_TB_TOP:
            top = E.top - 1;
            bottom = sel ? E.bottom - 4 : E.top + half;
            break;
        case N_TB_BOTTOM:
            top = sel ? E.top + 4 : E.bottom - half;
            bottom = E.bottom + 1;
            break;
        default:   // flat
            // The element is s + 15 high, so an unselected flat tab begins 7 pixels below the
            // selected one.
            top = sel ? E.top : E.bottom - s - 8;
            bottom = E.bottom;
            break;
        }
        int32_t left = x, right = x + w;
        x = right;
        // A tab that does not fit entirely collapses to zero width at the right edge. x has
        // already moved on by the full width, so the tabs after it collapse too. In an element
        // from 0 to 100, widths 60 and 50 give 0 to 60 and then 100 to 100. The size field still
        // keeps the 50.
        if (right > E.right) left = right = E.right;
        t.rect = {int16_t(top), int16_t(left), int16_t(bottom), int16_t(right)};
        t.size = uint16_t(w);
    }
}

void placeColumn(N_TB *tb, int16_t s)
{
    const CP_RECT &E = tb->element->rect;
    int32_t y = E.top;
    const int32_t half = 2 * ((E.right - E.left) / 4);
    for (uint16_t k = 0; k < tb->count; k++) {
        N_TB_TAB &t = tb->tabs[k];
        // Letters are stacked one per line, so the height comes from the length byte and not from
        // measured text. Size 12 and a title of 4 letters give 15 * 4 + 15 = 75.
        const int32_t h = (s + 3) * t.title[0] + 15;
        const bool sel = t.state == N_TB_SELECTED;
        int32_t left, right;
        if (tb->style == N_TB_LEFT) {
            left = E.left - 1;
            right = sel ? E.right - 4 : E.left + half;
        } else {
            left = sel ? E.left + 4 : E.right - half;
            right = E.right + 1;
        }
        int32_t top = y, bottom = y + h;
        y = bottom;
        // As in placeRow, a tab passing the end collapses, and so do the ones after it.
        if (bottom > E.bottom) top = bottom = E.bottom;
        t.rect = {int16_t(top), int16_t(left), int16_t(bottom), int16_t(right)};
        t.size = uint16_t(h);
    }
}

/* ---- drawing ---------------------------------------------------------------------- */

struct DrawCtx {
    CPVIEW *v;
    CPGDI *g;
    int32_t colour;
    uint32_t state;   // the element's: 1 enabled, 0 disabled
    void pen(uint32_t part, uint32_t st) const { CP_VIEW_APPEARANCE_SET_PEN_EXT(v, part, colour, st, g); }
    void pen(uint32_t part) const { pen(part, state); }
};

void drawBase(const N_TB *tb, const DrawCtx &c)
{
    const CPELEMENT *e = tb->element;
    const CP_RECT &E = e->rect;
    CPGDI *g = c.g;
    const int32_t r = E.right - 1, b = E.bottom - 1;
    switch (tb->style) {
    case N_TB_TOP:
        c.pen(0), line(g, E.left, E.bottom - 2, r, E.bottom - 2);
        c.pen(2), line(g, E.left, b, r, b);
        break;
    case N_TB_BOTTOM:
        c.pen(0), line(g, E.left, E.top + 1, r, E.top + 1);
        c.pen(2), line(g, E.left, E.top + 2, r, E.top + 2);
        break;
    case N_TB_LEFT:
        c.pen(0), line(g, E.right - 2, E.top, E.right - 2, b);
        c.pen(2), line(g, r, E.top, r, b);
        break;
    case N_TB_RIGHT:
        c.pen(0), line(g, E.left + 1, E.top, E.left + 1, b);
        c.pen(2), line(g, E.left, E.top, E.left, b);
        break;
    default: {   // flat: a base line beside the tabs, or a panel box under them
        // For the flat style the element's maximum is the height of the panel box under the tabs;
        // 0 means no box.
        const int32_t m = int32_t(e->maximum);
        const int32_t first = tb->count ? tb->tabs[0].rect.left : E.left;
        const int32_t last = tb->count ? tb->tabs[tb->count - 1].rect.right : E.left;
        c.pen(0);
        if (m == 0) line(g, E.left, b, first - 1, b);
        // Ends with the pen at (E.right, b), where the box outline below carries on without a
        // move; keep this line directly before it.
        line(g, last, b, E.right, b);
        if (m != 0) {
            DRW_LINETO(g, E.right, int16_t(b + m));
            DRW_LINETO(g, E.left, int16_t(b + m));
            DRW_LINETO(g, E.left, b);
            CP_PEN_SELECT(CP_PEN_GET_STD(0), g);
            // A second edge one pixel outside the box, on its right and bottom. With E.bottom 27
            // and a maximum of 100, the box ends at 126 and this edge at 127.
            line(g, E.right + 1, E.bottom, E.right + 1, b + m + 1);
            DRW_LINETO(g, int16_t(E.left + 1), int16_t(b + m + 1));
        }
        break;
    }
    }
}

void drawTab(const N_TB *tb, const DrawCtx &c, uint16_t k)
{
    const CPELEMENT *e = tb->element;
    const CP_RECT &E = e->rect;
    CPGDI *g = c.g;
    const N_TB_TAB &t = tb->tabs[k];
    if (t.rect.left >= t.rect.right || t.rect.top >= t.rect.bottom) return;   // collapsed
    const bool sel = t.state == N_TB_SELECTED, last = k + 1 == tb->count;
    const bool focused = e->flags & CP_ELEMENT_F_FOCUS;
    const int16_t s = int16_t(e->fontSize);
    CP_RECT r = t.rect;

    if (tb->style == N_TB_FLAT) {
        // Leaves out the top row and left column, which belong to the outline.
        const CP_RECT in{int16_t(r.top + 1), int16_t(r.left + 1), r.bottom, r.right};
        if (sel && !focused) {
            CP_VIEW_APPEARANCE_ERASE_RECT_EXT(c.v, &in, g);
        } else {
            if (sel) CP_PEN_SELECT(CP_PEN_GET_STD(6), g);
            else c.pen(3);
            DRW_PAINT_RECT(g, &in);
        }
    } else if (tb->style == N_TB_TOP && g->depth >= 16) {
        CP_RGB grid;
        GDI_FADE_RGB(&ap.face, &grid, 93);
        DRW_GRADIENT_RECT(g, &r, &grid, 100, 50, 5);
    }

    if (c.state) {
        if (tb->style == N_TB_FLAT) {
            if (k == 0 && E.left == 0) r.left--;
            // Tabs abut, so one more pixel puts this tab's right edge on the left edge of the next
            // tab and the two share one line.
            if (!last) r.right++;
            c.pen(0);
            line(g, r.left, r.bottom - 1, r.left, r.top + 2);
            DRW_LINETO(g, int16_t(r.left + 2), r.top);
            DRW_LINETO(g, int16_t(r.right - 3), r.top);
            DRW_LINETO(g, int16_t(r.right - 1), int16_t(r.top + 2));
            DRW_LINETO(g, int16_t(r.right - 1), int16_t(r.bottom - 1));
            // Only unselected tabs are closed at the bottom; the selected one stays open towards
            // the panel.
            if (!sel) line(g, r.left, r.bottom - 1, r.right - 1, r.bottom - 1);
            if (last || sel) {
                c.pen(3);
                line(g, r.right, r.top + 3, r.right, r.bottom - 2);
            }
        } else {
            // In the top and bottom styles the first tab of an element at 0 gets its left edge at
            // -1, which the clip to the element hides.
            if (k == 0 && E.left == 0) r.left--, r.right++;
            else if (!last) r.right++;
            c.pen(8);
            DRW_FRAME_RECT(g, &r);
        }
    }

    // The title's pen follows the tab's own state, unlike the outline, which follows the
    // element's.
    c.pen(8, t.state == N_TB_DISABLED ? 0 : 1);
    const CP_RECT &o = t.rect;
    switch (tb->style) {
    case N_TB_FLAT: DRW_MOVETO(g, int16_t(o.left + 7), int16_t(o.top + s + 2)); DRW_STRING(g, t.title); break;
    case N_TB_TOP: DRW_MOVETO(g, int16_t(o.left + 7), int16_t(o.bottom - 6)); DRW_STRING(g, t.title); break;
    case N_TB_BOTTOM: DRW_MOVETO(g, int16_t(o.left + 7), int16_t(o.top + s + 6)); DRW_STRING(g, t.title); break;
    default: {
        const int16_t h = int16_t(tb->style == N_TB_LEFT ? o.right - 10 : o.left + 10);
        for (uint8_t i = 1; i <= t.title[0]; i++) {
            // DRW_STRING takes length-prefixed text, so each letter becomes a string of length 1.
            const uint8_t ch[2] = {1, t.title[i]};
            DRW_MOVETO(g, h, int16_t(o.top + 5 + i * (s + 3)));
            DRW_STRING(g, ch);
        }
        break;
    }
    }
}

// The tab under a point, or -1.
int32_t tabAt(const N_TB *tb, CP_POINT p)
{
    for (uint16_t k = 0; k < tb->count; k++)
        if (DRW_POINT_IN_RECT(tb->tabs[k].rect, p)) return k;
    return -1;
}

// The click: the tab whose state changed, or -1.
int32_t click(N_TB *tb)
{
    // Answers the tab's index, not its id. Clicks beside the tabs, on a disabled tab, or on the
    // selected tab in N_TB_ONE mode change nothing and give -1.
    if (!tb || !tb->element) return -1;
    CPVIEW *v = viewOf(tb);
    if (!v) return -1;
    // Tabs may have been added or changed state since the last drawing, so the rectangles are
    // renewed before the point is looked up.
    _N_TB_CALC_RECTS(tb);
    CP_POINT p{};
    CP_VIEW_GET_LOCAL_MOUSE_FROM_CLICK(v, &p);
    const int32_t k = tabAt(tb, p);
    if (k < 0) return -1;
    N_TB_TAB &t = tb->tabs[k];
    if (t.state == N_TB_DISABLED) return -1;
    if (tb->mode == N_TB_ONE) {
        if (t.state == N_TB_SELECTED) return -1;
        // N_TB_ONE keeps a single selection by clearing the old one first; disabled tabs keep
        // their state.
        for (uint16_t i = 0; i < tb->count; i++)
            if (tb->tabs[i].state == N_TB_SELECTED) tb->tabs[i].state = N_TB_NORMAL;
        t.state = N_TB_SELECTED;
    } else {
        // In the other mode each tab toggles on its own, so several or none may be selected.
        t.state = t.state == N_TB_SELECTED ? N_TB_NORMAL : N_TB_SELECTED;
    }
    tb->element->value = k;
    redraw(tb);
    return k;
}

// Arrow keys: the selected tab's neighbour (dir -1 left, +1 right) when it
// is normal.
void key(N_TB *tb, int32_t dir)
{
    for (int32_t k = 0; k < tb->count; k++) {
        if (tb->tabs[k].state != N_TB_SELECTED) continue;
        // The neighbour is not skipped when it is disabled. With tab 1 of three selected and tab 2
        // disabled, the right key does nothing, while the left key selects tab 0 and sets the
        // value to 0.
        const int32_t n = k + dir;
        if (n < 0 || n >= tb->count || tb->tabs[n].state != N_TB_NORMAL) return;
        tb->tabs[n].state = N_TB_SELECTED;
        tb->tabs[k].state = N_TB_NORMAL;
        tb->element->value = n;
        redraw(tb);
        // Sent after states and value are final, so a handler reads the new selection.
        CP_ELEMENT_DISPATCH_VALCHANGED(tb->element, 1);
        return;
    }
}

// The element is released while tb still points to it. A record supplied by the caller survives
// with a null element and no tabs, and the calls that need an element then return at once. An
// owned record is freed last, so no pointer to it may be used afterwards.
void kill(N_TB *tb)
{
    CP_ELEMENT_RELEASE_RECORD(tb->element, tb);
    tb->element = nullptr;
    MEM_DISPOSE_PTR(&tb->tabs);
    tb->count = 0;
    if (tb->owned) MEM_DISPOSE_PTR(&tb);
}

}  // namespace

// Measures with the given font on the view's own context and puts the previous font back before
// leaving it. An empty title or a null view gives 0, so a tab with an empty title is 13 pixels
// wide.
int16_t _N_TB_TEXT_WIDTH(CPVIEW *view, const uint8_t *font, uint16_t face, uint16_t size, const uint8_t *text)
{
    if (!view || !text || !text[0]) return 0;
    CPGDI *g = &view->gdi;
    CPGDISAVE save{};
    GDI_ENTER(g, &save);
    uint8_t name[64];
    // The name is copied because setting the new specs may overwrite the context's own string.
    STR_COPY(name, g->fontName);
    const uint16_t oldFace = g->textFace, oldSize = g->textSize;
    GDI_SET_TEXT_SPECS(g, font && font[0] ? font : nullptr, face, size);
    const int16_t w = GDI_GET_TEXT_WIDTH(g, text);
    GDI_SET_TEXT_SPECS(g, name[0] ? name : nullptr, oldFace, oldSize);
    GDI_LEAVE(g, &save);
    return w;
}

void _N_TB_CALC_RECTS(N_TB *tb)
{
    if (!tb || !tb->element) return;
    CPELEMENT *e = tb->element;
    const int16_t s = int16_t(e->fontSize);
    sizeElement(tb, s);
    if (horizontal(tb)) placeRow(tb, s);
    else placeColumn(tb, s);
    // The hit and frame rectangles have to follow, since sizeElement may just have moved an edge.
    e->hitRect = e->rect;
    e->frameRect = e->rect;
}

void _N_TB_DRAW(N_TB *tb)
{
    CPVIEW *v = viewOf(tb);
    if (!v) return;
    CPELEMENT *e = tb->element;
    // Repeated here because the focus message and outside callers reach this function without
    // passing through redraw.
    if ((e->window->flags & CP_WIND_F_SUSPENDED) && !GDI_IS_OVERIDE()) return;
    _N_TB_CALC_RECTS(tb);
    CPGDI *g = &v->gdi;
    CPGDISAVE save{};
    GDI_ENTER(g, &save);
    uint8_t name[64];
    STR_COPY(name, g->fontName);
    const uint16_t face = g->textFace, size = g->textSize;
    GDI_SET_TEXT_SPECS(g, e->fontName[0] ? e->fontName : nullptr, e->fontStyle, e->fontSize);
    const DrawCtx c{v, g, CP_VIEW_IS_COLOR(v), (e->flags & CP_ELEMENT_F_ENABLED) ? 1u : 0u};
    const CP_RECT &E = e->rect;
    if (tb->style == N_TB_FLAT) {
        // Only the stretch up to 5 pixels past the last tab is erased; the rest of a flat row
        // keeps its background.
        const int16_t right = int16_t((tb->count ? tb->tabs[tb->count - 1].rect.right : E.left) + 5);
        const CP_RECT bg{E.top, E.left, E.bottom, right};
        CP_VIEW_APPEARANCE_ERASE_RECT_EXT(v, &bg, g);
    } else {
        c.pen(2);
        DRW_PAINT_RECT(g, &E);
    }
    // Must come before the clip is set: the flat panel box lies below the element's rectangle and
    // would be cut off.
    drawBase(tb, c);
    CP_RECT oldClip;
    const bool hadClip = GDI_GET_CLIP_RECT(g, &oldClip);
    CP_RECT clip = E;
    // Intersecting with the existing clip keeps a partial update from drawing outside its area.
    if (hadClip) DRW_SECTRECT(&E, &oldClip, &clip);
    GDI_SET_CLIP_RECT(g, &clip);
    // Runs from last to first because a tab's right edge reaches into its neighbour. In the other
    // order the next tab's fill would cover the edge line of a selected flat tab.
    for (int32_t k = tb->count - 1; k >= 0; k--) drawTab(tb, c, uint16_t(k));
    if (hadClip) GDI_SET_CLIP_RECT(g, &oldClip);
    else GDI_RESTORE_CLIP(g);
    CP_PEN_SELECT(CP_PEN_GET_STD(0), g);
    GDI_SET_TEXT_SPECS(g, name[0] ? name : nullptr, face, size);
    GDI_LEAVE(g, &save);
}

/* ---- the interface ---------------------------------------------------------------- */

N_TB *N_TB_INIT(N_TB *tb, CPWIND *window, uint16_t index, uint16_t style, uint16_t mode)
{
    // With a null tb the record is allocated here and marked as owned, which decides whether kill
    // frees it. A missing element or failed allocation is reported and gives null.
    CPELEMENT *e = window ? CP_ELEMENT_FIND_BY_INDEX(window->elements, index) : nullptr;
    if (!e) {
        CP_CORE_ERRORC("[TB] no such element", index, "N_TB_INIT");
        return nullptr;
    }
    bool owned = false;
    if (!tb) {
        tb = static_cast<N_TB *>(MEM_NEW_PTR(sizeof(N_TB), MEM_F_ALLOC | MEM_F_CLEAR));
        if (!tb) {
            CP_CORE_ERRORC("[TB] no memory for the record", index, "N_TB_INIT");
            return nullptr;
        }
        owned = true;
    }
    // Made a tab control again: the old record goes as at a kill.
    if (N_TB *old = recordOf(e); old && old != tb) kill(old);
    tb->owned = owned;
    tb->element = e;
    if (owned) e->kindData = tb;   // freed with the element even without its kill
    tb->style = style;
    tb->mode = mode;
    tb->count = 0;
    tb->tabs = nullptr;
    // The same record is stored twice: recordOf reads control, while the element hook is handed
    // hookData.
    e->control = tb;
    e->hookData = tb;
    e->type = CP_ELEMENT_T_TABS;
    e->hook = _N_TB_ELEMENT_HOOK;
    _N_TB_CALC_RECTS(tb);
    return tb;
}

uint32_t N_TB_ADD_TAB(N_TB *tb, const uint8_t *title, uint32_t id, uint16_t)
{
    if (!tb) return 0;
    // The array's address is passed, so the block may move; do not hold a pointer to a tab across
    // this call. The count grows only after success.
    if (!MEM_DB_ADD_AT_END(&tb->tabs, sizeof(N_TB_TAB), MEM_F_ALLOC | MEM_F_CLEAR)) {
        CP_CORE_ERRORC("[TB] no memory for a tab", int32_t(tb->count), "N_TB_ADD_TAB");
        return 0;
    }
    N_TB_TAB &t = tb->tabs[tb->count++];
    if (title) STR_COPY_MAX(t.title, title, kMaxTitle);
    t.state = N_TB_NORMAL;
    t.id = id;
    return 1;
}

int32_t N_TB_GET_TAB_STATE(const N_TB *tb, uint32_t id)
{
    if (!tb) return 0;
    // The first tab with this id answers; a null record or an unknown id gives 0.
    for (uint16_t k = 0; k < tb->count; k++)
        if (tb->tabs[k].id == id) return tb->tabs[k].state;
    return 0;
}

void N_TB_SET_TAB_STATE(N_TB *tb, uint32_t id, uint16_t state)
{
    if (!tb || !tb->element) return;
    // Every tab carrying the id is changed, and the others are left alone. Selecting a tab this
    // way in N_TB_ONE mode does not clear the previous one; the caller sets that to normal.
    for (uint16_t k = 0; k < tb->count; k++) {
        if (tb->tabs[k].id != id) continue;
        tb->tabs[k].state = state;
        tb->element->value = k;
        redraw(tb);
    }
}

int32_t N_TB_HANDLE(N_TB *tb)
{
    const int32_t k = click(tb);
    // 0 stands for no change, so a tab with id 0 cannot be told apart from it here;
    // _N_TB_PANE_HANDLE answers -1 instead.
    return k < 0 ? 0 : int16_t(tb->tabs[k].id);
}

/* ---- the element hook ------------------------------------------------------------- */

uint32_t _N_TB_ELEMENT_HOOK(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hookData)
{
    auto *tb = static_cast<N_TB *>(hookData);
    // After a kill the record's element is null, so late messages with a surviving record are
    // ignored.
    if (!e || !tb || tb->element != e) return 0;
    switch (msg) {
    case CP_EM_DRAW:
        _N_TB_DRAW(tb);
        return 0;
    case CP_EM_FOCUSFRAME:
        _N_TB_DRAW(tb);
        return 1;
    case CP_EM_KEY:
        if (a != 28 && a != 29) return 0;
        // Both arrow keys count as handled even when the selection cannot move.
        key(tb, a == 28 ? -1 : +1);
        return 1;
    case CP_EM_TRACK:
    case 30:
    case 31:
    case 32:
        return 1;
    case CP_EM_HITTEST:
        return data && DRW_POINT_IN_RECT(e->rect, *static_cast<const CP_POINT *>(data)) ? 1 : 0;
    case CP_EM_KILL:
        // The record may be gone after this call, so nothing may read tb any more.
        kill(tb);
        return 0;
    case CP_EM_RECT:
        _N_TB_CALC_RECTS(tb);
        return 0;
    default:
        return 0;
    }
}

/* ---- registration ----------------------------------------------------------------- */

// The pane containers' calls (position 0 is a tab there).
void *_N_TB_PANE_INIT(void *tabs, CPWIND *w, uint16_t index, int32_t style, int32_t mode)
{
    return N_TB_INIT(static_cast<N_TB *>(tabs), w, index, uint16_t(style), uint16_t(mode));
}

void _N_TB_PANE_ADD(void *tabs, const uint8_t *title, uint16_t position, int32_t option)
{
    // The position doubles as the tab's id, which is how the state and click calls below find it
    // again.
    N_TB_ADD_TAB(static_cast<N_TB *>(tabs), title, position, uint16_t(option));
}

void _N_TB_PANE_STATE(void *tabs, uint16_t position, int32_t state)
{
    N_TB_SET_TAB_STATE(static_cast<N_TB *>(tabs), position, uint16_t(state));
}

int32_t _N_TB_PANE_HANDLE(void *tabs)
{
    auto *tb = static_cast<N_TB *>(tabs);
    const int32_t k = click(tb);
    return k < 0 ? -1 : int32_t(tb->tabs[k].id);
}

// The panes' host properties (fonts 30 to 32, the panel box height 37):
// a word given by value goes through the element layer as a pointer.
uint32_t _N_TB_PANE_PROPERTY(CPWIND *w, uint16_t index, uint32_t id, uint32_t value, void *p)
{
    if (p) return uint32_t(CP_ELEMENT_SET_PROPERTY(w, index, int32_t(id), p));
    // Only the low 16 bits are passed on, through a local that lives just for this call.
    uint16_t word = uint16_t(value);
    return uint32_t(CP_ELEMENT_SET_PROPERTY(w, index, int32_t(id), &word));
}

// An element without a valid record yields null, which click turns down. The id is dropped; the
// result stays in the tab states and the element's value.
static void handle(CPELEMENT *e) { N_TB_HANDLE(recordOf(e)); }

// Three pixels above the tabs.
static const CP_ELEMENT_KIND_DESC kTabsKind = {
    .hit = [](CPELEMENT *e, uint16_t) { handle(e); },
    .margins = [](const CPELEMENT *, int16_t m[4]) { CP_ELEMENT_MARGINS_FILL(m, 3, 0, 0, 0); },
};

void N_TB_REGISTER(void)
{
    CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_TABS, &kTabsKind);
}
