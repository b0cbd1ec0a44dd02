/*
 * mosconwin.cpp -- the connections window (mosconwin.h).
 *
 * "MOS Connections" (7124, window kind 71): a row view (1) of five
 * columns, one row per connection in list order, at least 400 by 150 with
 * the rows 20 inside. The close box hides it. Context menu 7122: item 1
 * (only on a server connection's row) picks an XML file and dispatches it
 * as if received on that connection; item 3 hides the window.
 */
#include "ui/mos/mosconwin.h"

#include <algorithm>
#include <cstring>

#include "controls/filepicker.h"
#include "controls/rowview.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "gui/ctxmenu.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/menu.h"
#include "gui/wind.h"
#include "mos/moscls.h"
#include "mos/mosdrv.h"

namespace {

// Shows the driver's connections as rows and lets the user feed a test file to one of them. The
// rows hold no data: each cell walks the driver's linked list to the connection at its row number,
// so changes to the list must be followed by _MOS_CLS_WIND_UPDATE to correct the row count.
// Opening stores the window in the driver and the row view in sRows; closing clears both before
// the window is killed. The window hook serves the close box and the context menu.
constexpr uint32_t kDlog = 7124, kWindowKind = 71;
constexpr uint16_t kRows = 1, kInset = 20, kMinW = 400, kMinH = 150, kRowHeight = 16;
enum : int16_t { kMenuInsert = 1, kMenuHide = 3 };
constexpr uint32_t kColumns = 5;
constexpr const char *kHeaders[kColumns] = {"NCS ID", "Port", "Type", "Status", "Log file"};
constexpr uint16_t kWidths[kColumns] = {300, 100, 100, 150, 250};

// One row view for the whole file, so one connections window at a time; null while there is none.
N_RV *sRows;

MOS_CONNECTION *nth(const MOS_DRIVER *d, uint32_t row)
{
    MOS_CONNECTION *c = d ? d->connections : nullptr;
    // Stops early at the end of the list, so a row beyond the last connection, or a null driver,
    // gives null.
    for (; c && row; row--) c = reinterpret_cast<MOS_CONNECTION *>(c->link.next);
    return c;
}

uint32_t count(const MOS_DRIVER *d)
{
    uint32_t n = 0;
    for (MOS_CONNECTION *c = d ? d->connections : nullptr; c; c = reinterpret_cast<MOS_CONNECTION *>(c->link.next))
        n++;
    return n;
}

void cell(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT r, uint32_t)
{
    uint8_t text[256] = {0};
    if (code == N_RV_CODE_HEADER) {
        if (column < kColumns) STR_C2P(kHeaders[column], text);
    } else if (code == N_RV_CODE_CELL) {
        // The texts come from the global driver. A row whose connection has gone draws as empty
        // text, and 255 is the most a Pascal string's length byte can count.
        if (const MOS_CONNECTION *c = nth(gMOS, row)) STR_C2P_MAX(_MOS_CLS_WIND_CELL(gMOS, c, column).c_str(), text, 255);
    } else {
        return;
    }
    CPGDI *g = N_RV_GET_GDI(rv);
    if (!g) return;
    r.left = int16_t(r.left + 3);
    DRW_STRING_BOX(g, text, r, 0);
}

// Raises a proposed size to the minimum and fits the rows to it: 300 by 100 becomes 400 by 150,
// with the rows ending at 380 and 130.
uint32_t keepSize(CPWIND *w, uint16_t *width, uint16_t *height)
{
    *width = std::max(*width, kMinW);
    *height = std::max(*height, kMinH);
    CP_RECT r;
    if (CP_ELEMENT_GETPOS(w, kRows, &r)) {
        r.right = int16_t(*width - kInset);
        r.bottom = int16_t(*height - kInset);
        CP_ELEMENT_SETPOS_EXTENDED(w, kRows, &r, 0);
    }
    return 1;
}

MOS_CONNECTION *selected(MOS_DRIVER *d)
{
    uint16_t row = 0;
    // Without a row view or a selection the answer is null, which isServer accepts.
    return sRows && N_RV_GET_FIRST_SELECTED(sRows, &row) ? nth(d, row) : nullptr;
}

bool isServer(const MOS_CONNECTION *c)
{
    return c && (c->kind == MOS_CONN_SERVER_LOWER || c->kind == MOS_CONN_SERVER_UPPER);
}

void insertTestFile(MOS_DRIVER *d)
{
    MOS_CONNECTION *c = selected(d);
    // Checked again at the time of use, apart from the enabling of the menu item.
    if (!isServer(c)) return;
    CP_FSSPEC file{};
    uint8_t prompt[64];
    STR_C2P("Select XML File...", prompt);
    if (!CP_FP_SELECT_FILE(&file, prompt, CP_FP_ANY_TYPE, nullptr)) return;
    // The connection may have gone while the chooser ran.
    for (MOS_CONNECTION *k = d->connections; k; k = reinterpret_cast<MOS_CONNECTION *>(k->link.next))
        if (k == c) {
            _MOS_CLS_TEST_FILE_INSERT(c, &file);
            return;
        }
}

uint32_t hook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *d = static_cast<MOS_DRIVER *>(user);
    switch (msg) {
    // Returning 1 here skips the standard handling, so the window stays alive, hidden, with its
    // rows.
    case CP_WM_CLOSE: CP_WIND_HIDE(w); return 1;
    case CP_WM_KILLED:
        // Covers a window killed by other means; _MOS_CLS_WIND_CLOSE has already cleared connWind,
        // so the test then fails.
        if (d && d->connWind == w) {
            d->connWind = nullptr;
            sRows = nullptr;
        }
        break;
    case CP_WM_CTXOFFER:
        // The item follows the row selected at the moment the menu is offered.
        if (auto *menu = reinterpret_cast<CPMENU *>(b)) CP_MENU_SET_ITEM_ENABLE(menu, kMenuInsert, isServer(selected(d)));
        return 0;
    case CP_WM_CTXCHOSEN:
        if (a == kMenuInsert && d) insertTestFile(d);
        else if (a == kMenuHide) CP_WIND_HIDE(w);
        return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

}   // namespace

int32_t _MOS_CLS_WIND_OPEN(MOS_DRIVER *d)
{
    // A window already recorded counts as success and is left as it is; a null driver fails.
    if (!d || d->connWind) return d ? 1 : 0;
    CPWIND *w = CP_WIND_NEW_EXT(kDlog, kWindowKind, hook, d, 0, nullptr, 0);
    if (!w) return 0;
    d->connWind = w;
    w->cleanup = keepSize;
    // The menu is registered twice, under 0 and under the row view's element, and closing has to
    // undo both.
    CP_CTXM_REGISTER_BY_WIND(w, 0, MOS_CONN_MENU);
    CP_CTXM_REGISTER_BY_WIND(w, int16_t(kRows), MOS_CONN_MENU);
    sRows = N_RV_INIT_NEW(w, kRows, 0, 0, 0, 0, 0, 0, kColumns, N_RV_O_HBAR, cell, 0);
    // If the row view cannot be made the window still opens; the other functions test sRows before
    // using it.
    if (sRows) {
        sRows->rowHeight = kRowHeight;
        sRows->headerHeight = kRowHeight;
        for (uint32_t i = 0; i < kColumns; i++) sRows->slots[i].width = kWidths[i];
        N_RV_SETMAX(sRows, count(d));
    }
    CP_WIND_SHOW_PREFERED(w);
    return 1;
}

void _MOS_CLS_WIND_CLOSE(MOS_DRIVER *d)
{
    if (!d || !d->connWind) return;
    // The pointer is kept locally and the shared ones cleared first, so calls arriving during the
    // kill find no open window.
    CPWIND *w = d->connWind;
    d->connWind = nullptr;
    sRows = nullptr;
    CP_CTXM_UNREGISTER_BY_WIND(w, 0);
    CP_CTXM_UNREGISTER_BY_WIND(w, int16_t(kRows));
    if (CP_WIND_EXISTS(w)) CP_WIND_KILL(w);
}

void _MOS_CLS_WIND_UPDATE(MOS_DRIVER *d)
{
    // Only the count is passed on, since the cells look their texts up when drawn.
    if (d && d->connWind && sRows) N_RV_SETMAX(sRows, count(d));
}

uint16_t _MOS_CLS_WIND_ROWS(void) { return sRows ? uint16_t(sRows->rowCount) : 0; }
