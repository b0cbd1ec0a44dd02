/*
 * conndlg.cpp -- the connection list and the connection chooser.
 */
#include "comm/conndlg.h"

#include <cstring>

#include "comm/modem.h"
#include "controls/rowedit.h"
#include "controls/rowview.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/strings.h"
#include "gui/dialog.h"
#include "gui/draw.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/gdi.h"

// Shows the connections as a list whose cells can be toggled or edited in place, and wraps that
// list in a modal chooser that returns a connection's index. C_ASK_CONTYPE runs chooserHook, which
// builds the list with _C_PORT_LIST_INIT; the row view then paints through _C_PORT_LIST_RV, which
// gets its text from _C_PORT_LIST_CELL. Rows are list positions, turned into records by
// _C_CON_AT_ROW at each use. Text edits share this buffer: _C_PORT_LIST_OPEN fills it and
// _C_PORT_LIST_EDIT_ENDED copies it back, so one edit can be open at a time.
uint8_t gC_PORT_LIST_EDIT[256];

namespace {
constexpr int16_t kYesNo = 2004;
enum : int16_t { kStrOn = 10, kStrOff = 11 };   // list 2004
enum : int16_t { kStrInit = 21, kStrPrefix = 22, kStrName = 23, kStrTone = 25, kStrPulse = 26, kStrModem = 28,
                 kStrDial = 29, kStrGroup = 30 };   // list 3000
// Indexed by column number when the header is painted, so the order must match the C_COL_
// constants that _C_PORT_LIST_CELL switches on.
const int16_t kTitles[C_LIST_COLUMNS] = {kStrName, kStrModem, kStrInit, kStrPrefix, kStrDial};
enum : uint16_t { kOK = 1, kCancel = 2, kList = 4, kAdd = 6, kGroup = 7, kDelete = 8, kEdit = 10 };

// The open in-place edit: its row view, row and column.
N_RV *sEditRv;
// A row is kept instead of a record pointer, so the record is looked up afresh when the edit ends.
uint32_t sEditRow;
uint16_t sEditColumn;
}  // namespace

// Name and modem return early and are never dimmed; the other columns fall through to the last
// line, which dims them while the connection's modem flag is off.
void _C_PORT_LIST_CELL(const C_CON *con, uint16_t column, uint8_t *text, int32_t *dimmed)
{
    // Both outputs are set before the null test, so a row without a connection paints as an empty,
    // undimmed cell.
    text[0] = 0;
    *dimmed = 0;
    if (!con) return;
    switch (column) {
    case C_COL_NAME: STR_COPY(text, con->name); return;
    case C_COL_MODEM: STR_COPY(text, GETRESSTR(kYesNo, con->modem ? kStrOn : kStrOff)); return;
    case C_COL_INIT: STR_COPY(text, con->initString); break;
    case C_COL_PREFIX: STR_COPY(text, con->dialPrefix); break;
    case C_COL_DIAL: STR_COPY(text, GETRESSTR(C_STR_LIST, con->dialMethod == C_DIAL_PULSE ? kStrPulse : kStrTone)); break;
    default: return;
    }
    *dimmed = con->modem ? 0 : 1;
}

void _C_PORT_LIST_RV(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    CPGDI *g = N_RV_GET_GDI(rv);
    if (!g || column >= C_LIST_COLUMNS) return;
    uint8_t text[256];
    int32_t dimmed = 0;
    if (code == N_RV_CODE_HEADER) {
        STR_COPY(text, GETRESSTR(C_STR_LIST, kTitles[column]));
    } else if (code == N_RV_CODE_CELL) {
        _C_PORT_LIST_CELL(_C_CON_AT_ROW(row), column, text, &dimmed);
    } else {
        return;
    }
    if (dimmed) GDI_SET_FORE_RGB(g, ap.dimmedText.red, ap.dimmedText.green, ap.dimmedText.blue);
    // The rectangle arrives by value, so this inset stays local to the one cell.
    cell.left = int16_t(cell.left + 3);
    DRW_STRING_BOX(g, text, cell, 0);
}

N_RV *_C_PORT_LIST_INIT(CPWIND *window, uint16_t index, int32_t multi)
{
    C_SYSTEM *sys = C_GETSYSPTR();
    if (!window || !sys) return nullptr;
    N_RV *rv = N_RV_INIT_NEW(window, index, 0, 0, 0, 0, 0, 0, C_LIST_COLUMNS,
                             N_RV_O_HBAR | (multi ? uint32_t(N_RV_O_MULTI) : 0u), _C_PORT_LIST_RV, 0);
    if (!rv) return nullptr;
    // A font size of 0 falls back to 12, giving rows 19 high.
    rv->rowHeight = uint16_t((ap.fontSize[0] ? ap.fontSize[0] : 12) + 7);
    N_RV_SETMAX(rv, sys->count);
    N_RV_AUTO_SIZE_COLUMNS(rv, 0);
    return rv;
}

// Returns 1 only when a cell was toggled on the spot. Starting a text edit returns 0, because the
// value changes later, in _C_PORT_LIST_EDIT_ENDED.
int32_t _C_PORT_LIST_OPEN(N_RV *rv, uint32_t row, uint16_t column)
{
    C_CON *con = _C_CON_AT_ROW(int32_t(row));
    if (!rv || !con) return 0;
    switch (column) {
    case C_COL_MODEM: con->modem = con->modem ? 0 : 1; break;
    case C_COL_DIAL: con->dialMethod = con->dialMethod == C_DIAL_PULSE ? C_DIAL_TONE : C_DIAL_PULSE; break;
    case C_COL_INIT:
    case C_COL_PREFIX:
        // The edit outlives this call, so it works on the global buffer and the connection keeps
        // its old text until the edit ends.
        STR_COPY(gC_PORT_LIST_EDIT, column == C_COL_INIT ? con->initString : con->dialPrefix);
        sEditRv = rv;
        sEditRow = row;
        sEditColumn = column;
        N_RV_HANDLE_TEXT_INPUT_BEGIN(rv, row, column, N_RV_EDIT_TEXT, 0,
                                     column == C_COL_INIT ? C_INIT_STRING_MAX : C_PREFIX_MAX, gC_PORT_LIST_EDIT, 0);
        return 0;
    default: return 0;
    }
    N_RV_REDRAW_ONE(rv, row);
    return 1;
}

void _C_PORT_LIST_EDIT_ENDED(N_RV *rv)
{
    if (!rv || rv != sEditRv) return;
    // Cleared before the look-up, so a second end message for the same edit does nothing.
    sEditRv = nullptr;
    C_CON *con = _C_CON_AT_ROW(int32_t(sEditRow));
    if (!con) return;
    // The limits are the ones given to the row view when the edit began; change both places
    // together.
    if (sEditColumn == C_COL_INIT) STR_COPY_MAX(con->initString, gC_PORT_LIST_EDIT, C_INIT_STRING_MAX);
    else STR_COPY_MAX(con->dialPrefix, gC_PORT_LIST_EDIT, C_PREFIX_MAX);
    N_RV_REDRAW_ONE(rv, sEditRow);
}

/* ---- the chooser ------------------------------------------------------------------------------- */

namespace {
struct Chooser {
    int16_t index;     // the connection asked for, then chosen
    N_RV *list;
};

uint32_t chooserHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *c = static_cast<Chooser *>(user);
    C_SYSTEM *sys = C_GETSYSPTR();
    switch (msg) {
    case CP_WM_INIT: {
        c->list = _C_PORT_LIST_INIT(w, kList, 0);
        if (!c->list) return 1;
        CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, kGroup, nullptr, 0, GETRESSTR(C_STR_LIST, kStrGroup), nullptr);
        // The row of the connection asked for.
        int32_t row = 0;
        // The wanted index is the connection's own number, not its row, so the walk counts rows
        // until the numbers agree: a match on the third record selects row 2. Without a match
        // nothing is selected here.
        for (C_CON *con = sys ? sys->list : nullptr; con; con = reinterpret_cast<C_CON *>(con->links.next), row++)
            if (con->index == c->index) N_RV_SELECT_ITEM(c->list, uint32_t(row));
        CP_WIND_ADD_FOCUS(w, kList);
        CP_ELEMENT_SETSTATE(w, kEdit, 0);   // no port set-up dialog on this system yet
        break;
    }
    case CP_WM_HIT:
        switch (index) {
        case kOK: {
            uint16_t row = 0;
            // With no row selected, c->index keeps the value asked for and OK returns that.
            if (c->list && N_RV_GET_FIRST_SELECTED(c->list, &row))
                if (C_CON *con = _C_CON_AT_ROW(row)) c->index = con->index;
            CP_DLG_DONE(w, 1);
            return 1;
        }
        case kCancel: CP_DLG_DONE(w, 0); return 1;
        case kList: {
            uint16_t column = 0;
            if (c->list && N_RV_HANDLE_EXTENDED(c->list, nullptr, nullptr, &column) == N_RV_R_OPEN &&
                c->list->currentRow != N_RV_NONE)
                _C_PORT_LIST_OPEN(c->list, c->list->currentRow, column);
            return 1;
        }
        case kAdd:
            if (C_PREF_ADD_PORT(sys) && c->list) N_RV_SETMAX(c->list, sys->count);
            return 1;
        case kDelete: {
            uint16_t row = 0;
            if (c->list && N_RV_GET_FIRST_SELECTED(c->list, &row) && C_PREF_DEL_PORT(sys, row))
                N_RV_SETMAX(c->list, sys->count);
            return 1;
        }
        default: break;
        }
        break;
    case CP_WM_RVENTRYEND:
        // The text is stored first, then the focus goes back from the edit to the list.
        _C_PORT_LIST_EDIT_ENDED(c->list);
        CP_WIND_SETFOCUS(w, kList);
        return 1;
    // The tests on c->list elsewhere in the hook rely on this null once the window starts to
    // close.
    case CP_WM_KILLBEGIN: c->list = nullptr; break;
    default: break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}
}  // namespace

// The asked-for index comes back unchanged when C_INIT fails or the dialog ends with anything but
// 1, so a caller can't tell a cancel from choosing the same connection.
int16_t C_ASK_CONTYPE(int16_t index)
{
    if (!C_INIT()) return index;
    Chooser c{index, nullptr};
    return CP_DLG_DO(C_CHOOSER_DLOG, 16, chooserHook, &c) == 1 ? c.index : index;
}
