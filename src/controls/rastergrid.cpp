/*
 * rastergrid.cpp -- N_TR: the raster element kind.
 *
 * Divisions, in order: bit planes and cell setting; geometry; drawing;
 * click tracking (content, headers, scroll bars); the element hook and
 * registration.
 *
 * Drawing goes through the window's view context, once per screen the
 * rectangle covers, clipped to the raster's bounds, and is skipped while
 * the element, its view or its window's drawing is hidden or suspended.
 *
 * Tracking runs in place: the loops take the mouse a step at a time
 * (CP_MOUSE_STILLDOWN) and yield to the application between steps, so
 * the owner's window or record may go away meanwhile; every step checks
 * that the element still holds the record before touching it.
 */
#include "controls/rastergrid.h"

#include <utility>
#include <vector>

#include "controls/mousetrack.h"
#include "core/core.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/tools.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/element.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "platform/compositor.h"

N_TR *gRASTER;
int32_t gN_TR_DRAWSCROLL;

namespace {

/* ---- bit planes ------------------------------------------------------------------- */

bool inGrid(const N_TR *tr, int32_t r, int32_t c)
{
    return tr && r >= 0 && c >= 0 && r < tr->rows && c < tr->columns;
}

size_t byteOf(const N_TR *tr, int32_t r, int32_t c) { return size_t(r) * tr->rowStride + size_t(c) / 8; }
uint8_t maskOf(int32_t c) { return uint8_t(1u << (c % 8)); }

bool bit(const uint8_t *plane, const N_TR *tr, int32_t r, int32_t c)
{
    return plane && (plane[byteOf(tr, r, c)] & maskOf(c));
}

bool enabled(const N_TR *tr, int32_t r, int32_t c) { return !bit(tr->disabled, tr, r, c); }

using Cells = std::vector<std::pair<int16_t, int16_t>>;

// One cell's bit to v when it is enabled and differs; told to the owner.
void flip(N_TR *tr, int16_t r, int16_t c, bool v, Cells &changed)
{
    if (!enabled(tr, r, c) || bit(tr->values, tr, r, c) == v) return;
    uint8_t &b = tr->values[byteOf(tr, r, c)];
    b = v ? uint8_t(b | maskOf(c)) : uint8_t(b & ~maskOf(c));
    changed.emplace_back(r, c);
    if (tr->changeProc) tr->changeProc(tr, r, c, int16_t(v ? 1 : 0), tr->refCon);
}

Cells setBits(N_TR *tr, int16_t r, int16_t c, int32_t on)
{
    Cells changed;
    if (!inGrid(tr, r, c) || !tr->values || !enabled(tr, r, c)) return changed;
    if (on) {
        if (tr->onePerRow)
            for (int16_t k = 0; k < tr->columns; k++)
                if (k != c) flip(tr, r, k, false, changed);
        if (tr->onePerColumn)
            for (int16_t k = 0; k < tr->rows; k++)
                if (k != r) flip(tr, k, c, false, changed);
    }
    flip(tr, r, c, on != 0, changed);
    return changed;
}

/* ---- geometry --------------------------------------------------------------------- */

bool columnShown(const N_TR *tr, int32_t c)
{
    return c >= tr->firstColumn && c < tr->firstColumn + tr->visibleColumns && c < tr->columns && c >= 0;
}
bool rowShown(const N_TR *tr, int32_t r)
{
    return r >= tr->firstRow && r < tr->firstRow + tr->visibleRows && r < tr->rows && r >= 0;
}

CP_RECT clipped(const N_TR *tr, CP_RECT r)
{
    DRW_CLIP_RECT_TO_RECT(&r, &tr->bounds);
    return r;
}

CP_RECT cellRect(const N_TR *tr, int16_t r, int16_t c)
{
    const int16_t top = int16_t((r - tr->firstRow) * tr->rowHeight + tr->content.top + 1);
    const int16_t left = int16_t((c - tr->firstColumn) * tr->columnWidth + tr->content.left + 1);
    return clipped(tr, {top, left, int16_t(top + tr->rowHeight - 1), int16_t(left + tr->columnWidth - 1)});
}

CP_RECT rowHeaderRect(const N_TR *tr, int16_t r)
{
    const int16_t top = int16_t((r - tr->firstRow) * tr->rowHeight + tr->rowHeader.top);
    return clipped(tr, {top, tr->rowHeader.left, int16_t(top + tr->rowHeight), tr->rowHeader.right});
}

CP_RECT columnHeaderRect(const N_TR *tr, int16_t c)
{
    const int16_t left = int16_t((c - tr->firstColumn) * tr->columnWidth + tr->columnHeader.left);
    return clipped(tr, {tr->columnHeader.top, left, tr->columnHeader.bottom, int16_t(left + tr->columnWidth)});
}

// Division rounding down: a point left of or above the grid lands on a
// negative offset, not on the first column or row.
int32_t floorDiv(int32_t a, int32_t b)
{
    if (b <= 0) return 0;
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

int16_t columnAt(const N_TR *tr, int16_t h, int16_t left)
{
    return int16_t(tr->firstColumn + floorDiv(h - left, tr->columnWidth));
}
int16_t rowAt(const N_TR *tr, int16_t v, int16_t top)
{
    return int16_t(tr->firstRow + floorDiv(v - top, tr->rowHeight));
}


/* ---- the element and its window --------------------------------------------------- */

// The type-17 element that holds the record, or null; only pointers are
// compared, so a record freed meanwhile is never read.
CPELEMENT *elementOf(CPWIND *w, const N_TR *tr)
{
    if (!w || !CP_WIND_EXISTS(w)) return nullptr;
    for (CPELEMENT *e = w->elements; e; e = e->next)
        if (e->type == CP_ELEMENT_T_RASTER && e->control == tr) return e;
    return nullptr;
}

CPVIEW *viewOf(const N_TR *tr)
{
    if (!tr || !tr->window || !CP_WIND_EXISTS(tr->window)) return nullptr;
    return tr->window->view;
}

// The raster may draw: its view shown, its window's drawing not suspended
// (unless an override draws anyway), its element (when it has one) visible.
bool drawable(const N_TR *tr)
{
    CPVIEW *v = viewOf(tr);
    if (!v || !CP_VIEW_IS_VISIBLE(v)) return false;
    if ((tr->window->flags & CP_WIND_F_SUSPENDED) && !GDI_IS_OVERIDE()) return false;
    const CPELEMENT *e = elementOf(tr->window, tr);
    return !e || (e->flags & CP_ELEMENT_F_VISIBLE);
}

/* ---- drawing ---------------------------------------------------------------------- */

struct Pass {
    N_TR *tr;
    CPGDI *g;
};

void cellIn(const Pass &p, CPVIEW *v, int16_t r, int16_t c)
{
    N_TR *tr = p.tr;
    if (!tr->cellProc || !inGrid(tr, r, c)) return;
    CP_RECT cr = cellRect(tr, r, c);
    if (cr.bottom <= cr.top || cr.right <= cr.left) return;
    if (tr->values && enabled(tr, r, c)) {
        tr->cellProc(tr, r, c, int16_t(N_TR_GETVAL(tr, r, c)), &cr);
    } else {
        DRW_INSETRECT(&cr, 1, 1);
        CP_VIEW_APPEARANCE_DIM_RECT_EXT(v, &cr, p.g);
    }
}

void headerIn(const Pass &p, CPVIEW *v, int32_t colour, int16_t which, bool row)
{
    N_TR *tr = p.tr;
    N_TR_HEADERPROC proc = row ? tr->rowProc : tr->columnProc;
    if (!proc) return;
    const CP_RECT hr = row ? rowHeaderRect(tr, which) : columnHeaderRect(tr, which);
    if (row ? tr->paintRowHeaders : tr->paintColumnHeaders) {
        CP_VIEW_APPEARANCE_SET_PEN_EXT(v, 5, colour, 1, p.g);
        DRW_PAINT_RECT(p.g, &hr);
    }
    CP_VIEW_APPEARANCE_SET_PEN_EXT(v, 6, colour, 1, p.g);
    GDI_SET_TEXT_SPECS(p.g, ap.fontName[0], 0, ap.fontSize[0]);
    proc(tr, which, &hr);
}

// Runs draw(pass, view, colour) inside the view's context, clipped to the
// bounds, once per screen the area covers.
template <class F> void drawing(N_TR *tr, const CP_RECT &area, F draw)
{
    if (!drawable(tr)) return;
    CPVIEW *v = viewOf(tr);
    CPGDI *g = &v->gdi;
    CPGDISAVE save{};
    GDI_ENTER(g, &save);
    uint8_t font[64];
    STR_COPY(font, g->fontName);
    const uint16_t face = g->textFace, size = g->textSize;
    GDI_SET_CLIP_RECT(g, &tr->bounds);
    struct Ctx {
        Pass pass;
        F *draw;
    } ctx{{tr, g}, &draw};
    CP_VIEW_MULTI_MONITOR_DRAW(
        v, clipped(tr, area),
        [](CPVIEW *view, int32_t colour, int16_t, void *data) {
            auto *c = static_cast<Ctx *>(data);
            (*c->draw)(c->pass, view, colour);
        },
        &ctx);
    GDI_RESTORE_CLIP(g);
    GDI_SET_TEXT_SPECS(g, font[0] ? font : nullptr, face, size);
    GDI_LEAVE(g, &save);
    if (v->window) PLAT_COMP_INVAL(v->window, nullptr);
}

void drawCells(N_TR *tr, const Cells &cells)
{
    Cells shown;
    for (const auto &[r, c] : cells)
        if (rowShown(tr, r) && columnShown(tr, c)) shown.emplace_back(r, c);
    if (shown.empty()) return;
    drawing(tr, tr->content, [&](const Pass &p, CPVIEW *v, int32_t) {
        for (const auto &[r, c] : shown) cellIn(p, v, r, c);
    });
}

/* ---- tracking --------------------------------------------------------------------- */

// The element still holds the record (the owner may have dropped either
// while the loop yielded).
struct Guard {
    CPWIND *window;
    N_TR *tr;
    bool alive(void) const { return elementOf(window, tr) != nullptr; }
};

CP_POINT localOf(const N_TR *tr, const CP_POINT &global)
{
    CP_POINT p{};
    CP_VIEW_GET_LOCAL_MOUSE(viewOf(tr), &p, &global);
    return p;
}

void barStep(N_SL *bar, int32_t delta)
{
    if (!bar->element) return;
    const uint32_t now = N_SL_GETVAL(bar);
    if (delta < 0 && now == 0) return;
    N_SL_SETVAL(bar, uint32_t(int64_t(now) + delta));
}

// One axis of the grid as the tracking loops scroll it.
struct Axis {
    int16_t *first;
    int16_t visible, count;
    N_SL *bar;
};
Axis columnsOf(N_TR *tr) { return {&tr->firstColumn, tr->visibleColumns, tr->columns, &tr->hBar}; }
Axis rowsOf(N_TR *tr) { return {&tr->firstRow, tr->visibleRows, tr->rows, &tr->vBar}; }

/*
 * Scrolls one axis while the mouse is beyond its visible part: one step,
 * pass(index passed) sets that line without drawing, the bar moves by one,
 * the grid is redrawn and the application gets its turn; again while the
 * mouse (at(), recomputed from the new first line) is still beyond and
 * the button is down. False when the raster went away.
 */
template <class At, class PassFn> bool autoScroll(N_TR *tr, const Guard &guard, Axis ax, At at, PassFn pass)
{
    int16_t i = at();
    if (i < *ax.first && *ax.first > 0) {
        do {
            (*ax.first)--;
            pass(*ax.first);
            barStep(ax.bar, -1);
            N_TR_REDRAWCONT(tr);
            CP_CORE_YIELD_TO_ME();
            if (!guard.alive()) return false;
            i = at();
        } while (i < *ax.first && *ax.first > 0 && CP_MOUSE_BUTTON());
    } else if (i >= *ax.first + ax.visible && *ax.first < ax.count - ax.visible) {
        do {
            (*ax.first)++;
            pass(int16_t(*ax.first + ax.visible - 1));
            barStep(ax.bar, 1);
            N_TR_REDRAWCONT(tr);
            CP_CORE_YIELD_TO_ME();
            if (!guard.alive()) return false;
            i = at();
        } while (i >= *ax.first + ax.visible && *ax.first < ax.count - ax.visible && CP_MOUSE_BUTTON());
    }
    return true;
}

// A header click's value on a whole column (or row): with the exclusive
// flag and the value on only the first cell, else every cell.
void applyLine(N_TR *tr, int16_t line, int32_t value, bool row, bool draw)
{
    auto set = [&](int16_t r, int16_t c) {
        if (draw) N_TR_SETVAL(tr, r, c, value);
        else N_TR_SETVAL_ND(tr, r, c, value);
    };
    const bool exclusive = row ? tr->onePerRow : tr->onePerColumn;
    if (exclusive && value) {
        if (row) set(line, 0);
        else set(0, line);
        return;
    }
    for (int16_t k = 0; k < (row ? tr->columns : tr->rows); k++) {
        if (row) set(line, k);
        else set(k, line);
    }
}

void trackHeader(N_TR *tr, bool row)
{
    CPVIEW *v = viewOf(tr);
    if (!v || (row ? tr->rowHeight : tr->columnWidth) <= 0) return;
    const Guard guard{tr->window, tr};
    const int32_t value = TEST_KEYMODIFIER(3) ? 0 : 1;
    CP_POINT press{};
    CP_VIEW_GET_LOCAL_MOUSE_FROM_CLICK(v, &press);
    const CP_RECT &band = row ? tr->rowHeader : tr->columnHeader;
    CP_POINT mouse = press;
    auto at = [&] { return row ? rowAt(tr, mouse.v, band.top) : columnAt(tr, mouse.h, band.left); };
    int16_t cur = at();
    if (!(row ? rowShown(tr, cur) : columnShown(tr, cur))) return;
    applyLine(tr, cur, value, row, true);
    if (!guard.alive()) return;
    CP_MOUSE_TRACKING tracking;
    CP_POINT global{};
    CP_VIEW_LOCAL_TO_GLOBAL_POINT(v, &press, &global);
    int16_t last = row ? press.v : press.h;
    while (CP_MOUSE_STILLDOWN(&global)) {
        CP_CORE_YIELD_TO_ME();
        if (!guard.alive()) return;
        mouse = localOf(tr, global);
        if ((row ? mouse.v : mouse.h) == last) continue;
        last = row ? mouse.v : mouse.h;
        const bool on = autoScroll(tr, guard, row ? rowsOf(tr) : columnsOf(tr), at,
                                   [&](int16_t line) { applyLine(tr, line, value, row, false); });
        if (!on) return;
        const int16_t i = at();
        if (i < 0 || i >= (row ? tr->rows : tr->columns) || i == cur) continue;
        applyLine(tr, i, value, row, true);
        if (!guard.alive()) return;
        cur = i;
    }
}

}  // namespace

/* ---- cells ------------------------------------------------------------------------ */

int32_t N_TR_GETVAL(const N_TR *tr, int16_t row, int16_t column)
{
    if (!inGrid(tr, row, column) || !tr->values || !enabled(tr, row, column)) return 0;
    return bit(tr->values, tr, row, column) ? 1 : 0;
}

int32_t N_TR_GETSTATE(const N_TR *tr, int16_t row, int16_t column)
{
    if (!inGrid(tr, row, column) || !tr->values) return 0;
    return enabled(tr, row, column) ? 1 : 0;
}

void N_TR_SETVAL(N_TR *tr, int16_t row, int16_t column, int32_t on)
{
    const Cells changed = setBits(tr, row, column, on);
    if (!changed.empty()) drawCells(tr, changed);
}

void N_TR_SETVAL_ND(N_TR *tr, int16_t row, int16_t column, int32_t on) { setBits(tr, row, column, on); }

/* ---- drawing ---------------------------------------------------------------------- */

void N_TR_DRAWCELL(N_TR *tr, int16_t row, int16_t column)
{
    if (!inGrid(tr, row, column) || !tr->cellProc) return;
    drawing(tr, cellRect(tr, row, column),
            [&](const Pass &p, CPVIEW *v, int32_t) { cellIn(p, v, row, column); });
}

void N_TR_DRAWROW(N_TR *tr, int16_t row)
{
    if (!tr || row < 0 || row >= tr->rows || !tr->rowProc) return;
    drawing(tr, rowHeaderRect(tr, row),
            [&](const Pass &p, CPVIEW *v, int32_t colour) { headerIn(p, v, colour, row, true); });
}

void N_TR_DRAWCOL(N_TR *tr, int16_t column)
{
    if (!tr || column < 0 || column >= tr->columns || !tr->columnProc) return;
    drawing(tr, columnHeaderRect(tr, column),
            [&](const Pass &p, CPVIEW *v, int32_t colour) { headerIn(p, v, colour, column, false); });
}

void N_TR_REDRAWCONT(N_TR *tr)
{
    if (!tr) return;
    drawing(tr, tr->bounds, [&](const Pass &p, CPVIEW *v, int32_t colour) {
        const int16_t rowEnd = int16_t(std::min<int32_t>(tr->firstRow + tr->visibleRows, tr->rows));
        for (int16_t c = tr->firstColumn; c < tr->firstColumn + tr->visibleColumns && c < tr->columns; c++) {
            if (c < 0) continue;
            headerIn(p, v, colour, c, false);
            for (int16_t r = std::max<int16_t>(tr->firstRow, 0); r < rowEnd; r++) cellIn(p, v, r, c);
        }
        for (int16_t r = std::max<int16_t>(tr->firstRow, 0); r < rowEnd; r++) headerIn(p, v, colour, r, true);
    });
}

/* ---- clicks ----------------------------------------------------------------------- */

void N_TR_HANDLE_CONTENT(N_TR *tr)
{
    CPVIEW *v = viewOf(tr);
    if (!v || tr->rowHeight <= 0 || tr->columnWidth <= 0) return;
    const Guard guard{tr->window, tr};
    CP_POINT press{};
    CP_VIEW_GET_LOCAL_MOUSE_FROM_CLICK(v, &press);
    CP_POINT mouse = press;
    auto rowNow = [&] { return rowAt(tr, mouse.v, tr->content.top); };
    auto columnNow = [&] { return columnAt(tr, mouse.h, tr->content.left); };
    int16_t curRow = rowNow(), curColumn = columnNow();
    if (!inGrid(tr, curRow, curColumn)) return;
    const int32_t paint = N_TR_GETVAL(tr, curRow, curColumn) ? 0 : 1;
    N_TR_SETVAL(tr, curRow, curColumn, paint);
    if (!guard.alive()) return;
    CP_MOUSE_TRACKING tracking;
    CP_POINT global{};
    CP_VIEW_LOCAL_TO_GLOBAL_POINT(v, &press, &global);
    while (CP_MOUSE_STILLDOWN(&global)) {
        CP_CORE_YIELD_TO_ME();
        if (!guard.alive()) return;
        mouse = localOf(tr, global);
        if (rowNow() == curRow && columnNow() == curColumn) continue;
        if (!autoScroll(tr, guard, columnsOf(tr), columnNow,
                        [&](int16_t c) { N_TR_SETVAL_ND(tr, rowNow(), c, paint); }))
            return;
        const int16_t c = columnNow();
        if (c < 0 || c >= tr->columns) continue;
        if (!autoScroll(tr, guard, rowsOf(tr), rowNow, [&](int16_t r) { N_TR_SETVAL_ND(tr, r, c, paint); }))
            return;
        const int16_t r = rowNow();
        if (r < 0 || r >= tr->rows) continue;
        if (rowShown(tr, r) && columnShown(tr, c)) {
            N_TR_SETVAL(tr, r, c, paint);
            if (!guard.alive()) return;
            curRow = r;
            curColumn = c;
        }
    }
}

void N_TR_HANDLE_ROW(N_TR *tr) { trackHeader(tr, true); }
void N_TR_HANDLE_COL(N_TR *tr) { trackHeader(tr, false); }

void N_TR_HANDLE(N_TR *tr, uint16_t)
{
    CPVIEW *v = viewOf(tr);
    if (!v) return;
    CP_POINT p{};
    CP_VIEW_GET_LOCAL_MOUSE_FROM_CLICK(v, &p);
    N_SL *bar = nullptr;
    if (DRW_POINT_IN_RECT(tr->content, p)) return N_TR_HANDLE_CONTENT(tr);
    if (DRW_POINT_IN_RECT(tr->rowHeader, p)) return N_TR_HANDLE_ROW(tr);
    if (DRW_POINT_IN_RECT(tr->columnHeader, p)) return N_TR_HANDLE_COL(tr);
    if (DRW_POINT_IN_RECT(tr->hBarRect, p)) bar = &tr->hBar;
    else if (DRW_POINT_IN_RECT(tr->vBarRect, p)) bar = &tr->vBar;
    if (!bar || !bar->element) return;
    const Guard guard{tr->window, tr};
    gRASTER = tr;
    gN_TR_DRAWSCROLL = 1;
    N_SL_HANDLE(bar);
    gN_TR_DRAWSCROLL = 0;
    if (guard.alive()) N_TR_REDRAWCONT(tr);
}

/* ---- the element hook ------------------------------------------------------------- */

static void rasterHit(CPELEMENT *raster, uint16_t index);

uint32_t _N_TR_ELEMENT_HOOK(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hookData)
{
    if (!e) return 0;
    switch (msg) {
    case CP_EM_BARHIT:
        rasterHit(e, uint16_t(a));
        return 1;
    case CP_EM_CREATE:
        // The owner's record came as the element's data pointer.
        e->control = e->hookData = e->userData;
        return 0;
    case CP_EM_KILL:
        // The record and its planes stay the owner's.
        if (gRASTER == e->control) gRASTER = nullptr;
        e->control = e->hookData = nullptr;
        return 0;
    case CP_EM_DRAW:
        if (auto *tr = static_cast<N_TR *>(e->control)) N_TR_REDRAWCONT(tr);
        return 0;
    default:
        return _CP_ELEMENT_DUMMY_HOOK(e, msg, a, data, hookData);
    }
}

// A hit on the raster or on a scroll bar linked to it (index: the bar's).
static void rasterHit(CPELEMENT *raster, uint16_t index)
{
    if (raster && raster->type == CP_ELEMENT_T_RASTER && raster->hook == _N_TR_ELEMENT_HOOK && raster->control)
        N_TR_HANDLE(static_cast<N_TR *>(raster->control), index);
}

static const CP_ELEMENT_KIND_DESC kRasterKind = {.hook = _N_TR_ELEMENT_HOOK, .hit = rasterHit};

void N_TR_REGISTER(void) { CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_RASTER, &kRasterKind); }
