/*
 * tx5xxwin.cpp -- the transitions window (tx5xxwin.h). The row view keeps
 * 2 pixels from the window's top and left and 20 from its right and
 * bottom when the window is resized.
 */
#include "ui/routers/tx5xxwin.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "controls/rowedit.h"
#include "controls/rowview.h"
#include "core/memory.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "routers/mtxtx5xx.h"

namespace {

// Shows a router's transitions and passes the user's changes on to it. The window's record links
// router and row view: cell draws straight from the router's table, and hook sends clicks to the
// add, delete and edit calls. An edit spans two messages: rowsHit starts it on a hit, and
// editEnded stores the result when the row view reports the end. After an add or a delete, recount
// has to bring the row view's number of rows back in line with the table.
constexpr uint32_t kDlog = 7032, kWindowKind = 71;
constexpr int16_t kMarginTopLeft = 2, kMarginRightBottom = 20;
constexpr uint16_t kRowHeight = 16;
constexpr uint16_t kWidths[TX5XX_COLUMNS] = {50, 200, 60, 60, 60, 60, 70, 70};

// The window's record (its user data).
struct Tx5xxWin {
    MTX_ROUTER *router;
    N_RV *rows;
    // Set when an edit begins and read when it ends; editColumn also tells which of the two
    // buffers below holds the result.
    uint32_t editRow, editColumn;
    // The row view is given the address of this buffer or of editNumber, so both live in the
    // record and not on rowsHit's stack.
    uint8_t editText[256];
    int32_t editNumber;
};

Tx5xxWin *recordOf(CPWIND *w) { return w && CP_WIND_EXISTS(w) ? static_cast<Tx5xxWin *>(w->userData) : nullptr; }

void cell(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT r, uint32_t)
{
    auto *x = reinterpret_cast<Tx5xxWin *>(rv->userData);
    std::vector<TX5XX_TRANSITION> *table = x ? MTX_TX5XX_TABLE(x->router) : nullptr;
    uint8_t text[256] = {0};
    if (code == N_RV_CODE_HEADER && column < TX5XX_COLUMNS) STR_C2P(gTX5XX_COLUMN_TITLES[column], text);
    else if (code == N_RV_CODE_CELL && table && row < table->size())
        STR_C2P_MAX(MTX_TX5XX_CELL((*table)[row], column).c_str(), text, 255);
    else return;
    CPGDI *g = N_RV_GET_GDI(rv);
    if (!g) return;
    r.left = int16_t(r.left + 3);
    DRW_STRING_BOX(g, text, r, 0);
}

void recount(Tx5xxWin *x)
{
    std::vector<TX5XX_TRANSITION> *table = MTX_TX5XX_TABLE(x->router);
    if (x->rows) N_RV_SETMAX(x->rows, table ? uint32_t(table->size()) : 0);
}

uint32_t keepMargins(CPWIND *w, uint16_t *width, uint16_t *height)
{
    CP_RECT r;
    if (CP_ELEMENT_GETPOS(w, TX5XX_WIN_E_ROWS, &r)) {
        r.top = kMarginTopLeft;
        r.left = kMarginTopLeft;
        // The subtraction is done in int, so a small window gives a negative number and not a huge
        // one, and the maximum stops the rectangle from turning inside out. A width of 600 gives
        // right 580; a width of 15 gives 2.
        r.right = int16_t(std::max<int32_t>(*width - kMarginRightBottom, kMarginTopLeft));
        r.bottom = int16_t(std::max<int32_t>(*height - kMarginRightBottom, kMarginTopLeft));
        CP_ELEMENT_SETPOS_EXTENDED(w, TX5XX_WIN_E_ROWS, &r, 0);
    }
    return 1;
}

// A click on a cell of the row already selected edits that cell.
void rowsHit(Tx5xxWin *x)
{
    uint16_t column = 0, row = 0;
    std::vector<TX5XX_TRANSITION> *table = MTX_TX5XX_TABLE(x->router);
    // The order counts: the row view handles the click first, then the selection is read, and the
    // row is checked against the table before it is used as an index.
    if (!x->rows || !table || N_RV_HANDLE_EXTENDED(x->rows, nullptr, nullptr, &column) != N_RV_R_SAME ||
        !N_RV_GET_FIRST_SELECTED(x->rows, &row) || row >= table->size() || column >= TX5XX_COLUMNS)
        return;
    x->editRow = row;
    x->editColumn = column;
    if (column == 1) {
        STR_COPY(x->editText, (*table)[row].name);
        N_RV_HANDLE_TEXT_INPUT_BEGIN(x->rows, row, column, N_RV_EDIT_TEXT, 0, TX5XX_NAME_MAX, x->editText, 0);
    } else {
        // std::stoul throws on text that doesn't start with a number, so every column but 1 must
        // format as one.
        x->editNumber = int32_t(std::stoul(MTX_TX5XX_CELL((*table)[row], column)));
        N_RV_HANDLE_TEXT_INPUT_BEGIN(x->rows, row, column, N_RV_EDIT_INT, 0, TX5XX_NUMBER_MAX, &x->editNumber, 0);
    }
}

void editEnded(Tx5xxWin *x)
{
    // Numbers are turned back into text so that both kinds of edit go through the same call.
    const std::string text = x->editColumn == 1 ? STR_TEXT(x->editText) : std::to_string(x->editNumber);
    MTX_TX5XX_EDIT_CELL(x->router, x->editRow, x->editColumn, text);
    if (x->rows) N_RV_SETMAX(x->rows, x->rows->rowCount);
}

uint32_t hook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    Tx5xxWin *x = recordOf(w);
    if (!x) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    // Closing only hides the window, so its record and row view stay; _MTX_TX5XX_WIN_CLOSE is what
    // kills it.
    case CP_WM_CLOSE: CP_WIND_HIDE(w); return 1;
    case CP_WM_HIT: {
        uint16_t row = 0;
        if (index == TX5XX_WIN_E_ROWS) {
            rowsHit(x);
        } else if (index == TX5XX_WIN_E_ADD) {
            MTX_TX5XX_ADD(x->router);
            recount(x);
        } else if (index == TX5XX_WIN_E_DELETE) {
            if (x->rows && N_RV_GET_FIRST_SELECTED(x->rows, &row)) MTX_TX5XX_DELETE(x->router, row);
            recount(x);
        } else {
            // Leaves the switch, so hits on other elements reach the standard handler.
            break;
        }
        return 1;
    }
    case CP_WM_RVENTRYEND:
        if (index == TX5XX_WIN_E_ROWS) editEnded(x);
        return 0;
    case CP_WM_KILLED:
        // An open edit still points into this record, so it is dropped while the record exists;
        // the null pointer then stops later use of the rows.
        if (x->rows) _N_RV_FORGET_TEXT_INPUT(x->rows);
        x->rows = nullptr;
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

}  // namespace

void *_MTX_TX5XX_WIN_OPEN(MTX_ROUTER *router)
{
    if (!router) return nullptr;
    void *inlineRec = nullptr;
    CPWIND *w = CP_WIND_NEW_EXT(kDlog, kWindowKind, hook, nullptr, sizeof(Tx5xxWin), &inlineRec, 0);
    if (!w) return nullptr;
    auto *x = static_cast<Tx5xxWin *>(inlineRec ? inlineRec : w->userData);
    // Must be set before the row view is made, since cell finds the table through it.
    x->router = router;
    uint8_t title[256];
    STR_COPY_MAX(title, router->prefs.name, TX5XX_NAME_MAX);
    // The first byte is the length, 12 with the leading space, and has to change with the text.
    STR_ADD(title, reinterpret_cast<const uint8_t *>("\x0C" " Transitions"));
    CP_VIEW_SET_PROPERTY(w->view, CP_VIEW_P_TITLE, 0, title);
    w->cleanup = keepMargins;
    x->rows = N_RV_INIT_NEW(w, TX5XX_WIN_E_ROWS, TX5XX_WIN_E_VBAR, TX5XX_WIN_E_HBAR, 0, 0, 0, 0, TX5XX_COLUMNS,
                            N_RV_O_HBAR, cell, reinterpret_cast<uintptr_t>(x));
    // Without a row view the window still opens, which is why the other functions test rows for
    // null.
    if (x->rows) {
        x->rows->rowHeight = kRowHeight;
        x->rows->headerHeight = kRowHeight;
        for (uint32_t i = 0; i < TX5XX_COLUMNS; i++) x->rows->slots[i].width = kWidths[i];
        recount(x);
    }
    CP_WIND_SHOW_PREFERED(w);
    return w;
}

void _MTX_TX5XX_WIN_CLOSE(void *window)
{
    auto *w = static_cast<CPWIND *>(window);
    if (w && CP_WIND_EXISTS(w)) CP_WIND_KILL(w);
}

N_RV *_MTX_TX5XX_WIN_ROWS(CPWIND *window)
{
    Tx5xxWin *x = recordOf(window);
    return x ? x->rows : nullptr;
}
