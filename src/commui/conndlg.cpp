/*
 * conndlg.cpp -- the connection list and the connection chooser.
 */
#include "commui/conndlg.h"

#include <cstring>
#include <iterator>

#include "comm/modem.h"
#include "controls/fieldvalue.h"
#include "controls/popup.h"
#include "controls/rowedit.h"
#include "controls/rowview.h"
#include "controls/textfield.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"

// Shows the engine's serial connections as a table, lets the user pick one and edits the settings
// of one port. The table keeps no copy of the data: each draw looks its connection up by row, and
// clicks in a cell change that connection directly. In-place text edits are the exception, passing
// through one global buffer and three static variables from their start until the end message
// arrives. The port set-up dialog works the other way round, on a private copy that reaches the
// connection only after OK.
uint8_t gC_PORT_LIST_EDIT[256];

namespace {
constexpr int16_t kYesNo = 2004;
enum : int16_t { kStrOn = 10, kStrOff = 11 };   // list 2004
enum : int16_t { kStrInit = 21, kStrPrefix = 22, kStrName = 23, kStrTone = 25, kStrPulse = 26, kStrModem = 28,
                 kStrDial = 29, kStrGroup = 30 };   // list 3000
// Indexed by the C_COL_ values, so the order must follow that enum: kTitles[C_COL_INIT] is
// kStrInit, entry 21.
const int16_t kTitles[C_LIST_COLUMNS] = {kStrName, kStrModem, kStrInit, kStrPrefix, kStrDial};
enum : uint16_t { kOK = 1, kCancel = 2, kList = 4, kAdd = 6, kGroup = 7, kDelete = 8, kEdit = 10 };

// The open in-place edit: its row view, row and column.
N_RV *sEditRv;
// Row and column mean something only while sEditRv is set; _C_PORT_LIST_EDIT_ENDED clears that
// pointer but leaves these two as they are.
uint32_t sEditRow;
uint16_t sEditColumn;
}  // namespace

// Name and modem cells return from inside the switch, so they keep dimmed at 0; the three
// modem-related columns break out of it and reach the last line. A null connection or an unknown
// column gives an empty text, so the caller can draw the result in either case.
void _C_PORT_LIST_CELL(const C_CON *con, uint16_t column, uint8_t *text, int32_t *dimmed)
{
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

// Called for headers and cells alike; other codes draw nothing. The rectangle is passed by value,
// so the three-pixel text margin stays local to this call.
void _C_PORT_LIST_RV(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    CPGDI *g = N_RV_GET_GDI(rv);
    if (!g || column >= C_LIST_COLUMNS) return;
    uint8_t text[256];
    int32_t dimmed = 0;
    if (code == N_RV_CODE_HEADER) {
        STR_COPY(text, GETRESSTR(C_STR_LIST, kTitles[column]));
    } else if (code == N_RV_CODE_CELL) {
        // A row without a connection gives null here, which _C_PORT_LIST_CELL turns into an empty
        // text.
        _C_PORT_LIST_CELL(_C_CON_AT_ROW(row), column, text, &dimmed);
    } else {
        return;
    }
    if (dimmed) GDI_SET_FORE_RGB(g, ap.dimmedText.red, ap.dimmedText.green, ap.dimmedText.blue);
    cell.left = int16_t(cell.left + 3);
    DRW_STRING_BOX(g, text, cell, 0);
}

// Returns null without a window, without the connection system or when the row view cannot be
// made, so callers must test the result. Later changes to the number of connections need another
// N_RV_SETMAX, as the add and delete buttons do.
N_RV *_C_PORT_LIST_INIT(CPWIND *window, uint16_t index, int32_t multi)
{
    C_SYSTEM *sys = C_GETSYSPTR();
    if (!window || !sys) return nullptr;
    N_RV *rv = N_RV_INIT_NEW(window, index, 0, 0, 0, 0, 0, 0, C_LIST_COLUMNS,
                             N_RV_O_HBAR | (multi ? uint32_t(N_RV_O_MULTI) : 0u), _C_PORT_LIST_RV, 0);
    if (!rv) return nullptr;
    // With no font size set, 12 is assumed: 12 + 7 gives rows 19 high.
    rv->rowHeight = uint16_t((ap.fontSize[0] ? ap.fontSize[0] : 12) + 7);
    N_RV_SETMAX(rv, sys->count);
    N_RV_AUTO_SIZE_COLUMNS(rv, 0);
    return rv;
}

// The name opens the set-up dialog, the modem and dial columns flip their value at once, and the
// two string columns only start an edit. The result is 1 only for a change already made and
// redrawn.
int32_t _C_PORT_LIST_OPEN(N_RV *rv, uint32_t row, uint16_t column)
{
    C_CON *con = _C_CON_AT_ROW(int32_t(row));
    if (!rv || !con) return 0;
    switch (column) {
    case C_COL_NAME:
        if (!C_PREF_EDIT_PORT(C_GETSYSPTR(), int32_t(row))) return 0;
        break;
    case C_COL_MODEM: con->modem = con->modem ? 0 : 1; break;
    // Whatever is not pulse becomes pulse, so an unexpected stored value is replaced by a valid
    // one at the first double click.
    case C_COL_DIAL: con->dialMethod = con->dialMethod == C_DIAL_PULSE ? C_DIAL_TONE : C_DIAL_PULSE; break;
    case C_COL_INIT:
    case C_COL_PREFIX:
        // The edit works on the global copy, not on the connection's own string. There is one such
        // buffer for all lists, so only one edit can be open at a time.
        STR_COPY(gC_PORT_LIST_EDIT, column == C_COL_INIT ? con->initString : con->dialPrefix);
        sEditRv = rv;
        sEditRow = row;
        sEditColumn = column;
        N_RV_HANDLE_TEXT_INPUT_BEGIN(rv, row, column, N_RV_EDIT_TEXT, 0,
                                     column == C_COL_INIT ? C_INIT_STRING_MAX : C_PREFIX_MAX, gC_PORT_LIST_EDIT, 0);
        // Nothing has changed yet; _C_PORT_LIST_EDIT_ENDED stores the string and redraws the row.
        return 0;
    default: return 0;
    }
    N_RV_REDRAW_ONE(rv, row);
    return 1;
}

// Takes the edited text from the global buffer to the connection that _C_PORT_LIST_OPEN noted. An
// end message from another row view, or one without an open edit, is ignored.
void _C_PORT_LIST_EDIT_ENDED(N_RV *rv)
{
    if (!rv || rv != sEditRv) return;
    // Cleared before the lookup, so the edit counts as closed even if its row no longer has a
    // connection; the text is then dropped.
    sEditRv = nullptr;
    C_CON *con = _C_CON_AT_ROW(int32_t(sEditRow));
    if (!con) return;
    if (sEditColumn == C_COL_INIT) STR_COPY_MAX(con->initString, gC_PORT_LIST_EDIT, C_INIT_STRING_MAX);
    else STR_COPY_MAX(con->dialPrefix, gC_PORT_LIST_EDIT, C_PREFIX_MAX);
    N_RV_REDRAW_ONE(rv, sEditRow);
}

/* ---- the chooser ------------------------------------------------------------------------------- */

namespace {
// Lives on the stack of C_ASK_CONTYPE for as long as the dialog runs.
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
        // The row number is simply the position in the linked list, the same order the table
        // shows. An index that matches no connection leaves no row selected.
        for (C_CON *con = sys ? sys->list : nullptr; con; con = reinterpret_cast<C_CON *>(con->links.next), row++)
            if (con->index == c->index) N_RV_SELECT_ITEM(c->list, uint32_t(row));
        CP_WIND_ADD_FOCUS(w, kList);
        break;
    }
    case CP_WM_HIT:
        switch (index) {
        case kOK: {
            // With no row selected, OK closes the dialog with the index asked for still in place.
            uint16_t row = 0;
            if (c->list && N_RV_GET_FIRST_SELECTED(c->list, &row))
                if (C_CON *con = _C_CON_AT_ROW(row)) c->index = con->index;
            CP_DLG_DONE(w, 1);
            return 1;
        }
        case kCancel: CP_DLG_DONE(w, 0); return 1;
        case kList: {
            uint16_t column = 0;
            // The row view handles the click itself and reports a cell to open together with its
            // column; the row is then read from currentRow, which may be N_RV_NONE.
            if (c->list && N_RV_HANDLE_EXTENDED(c->list, nullptr, nullptr, &column) == N_RV_R_OPEN &&
                c->list->currentRow != N_RV_NONE)
                _C_PORT_LIST_OPEN(c->list, c->list->currentRow, column);
            return 1;
        }
        case kAdd:
            // The table learns its row count only through N_RV_SETMAX, so a new connection would
            // not get a row without this call.
            if (C_PREF_ADD_PORT(sys) && c->list) N_RV_SETMAX(c->list, sys->count);
            return 1;
        case kEdit: {
            uint16_t row = 0;
            // Redrawn only when the set-up dialog was confirmed, as a cancelled one leaves the
            // connection unchanged.
            if (c->list && N_RV_GET_FIRST_SELECTED(c->list, &row) && C_PREF_EDIT_PORT(sys, row))
                N_RV_REDRAW_ONE(c->list, row);
            return 1;
        }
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
        // Stores the text first, then gives the focus back to the list from the closed edit field.
        _C_PORT_LIST_EDIT_ENDED(c->list);
        CP_WIND_SETFOCUS(w, kList);
        return 1;
    // The window is going away with its elements; the null pointer makes the tests in the other
    // cases skip the list.
    case CP_WM_KILLBEGIN: c->list = nullptr; break;
    default: break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}
}  // namespace

// Cancel and a failed C_INIT both give back the index passed in. Cancel covers the choice only:
// modem flags, dial methods and strings changed in the list are already in the connections.
int16_t C_ASK_CONTYPE(int16_t index)
{
    if (!C_INIT()) return index;
    Chooser c{index, nullptr};
    return CP_DLG_DO(C_CHOOSER_DLOG, 16, chooserHook, &c) == 1 ? c.index : index;
}

/* ---- the port set-up dialog ---------------------------------------------------------------------- */

namespace {
enum : uint16_t {
    kSetOK = 1, kSetBox1 = 2, kSetCancel = 3, kParity = 4, kFlow = 5, kOutCts = 6, kXon = 7, kXoff = 8, kCustom = 9,
    kBuffer = 10, kOut2 = 11, kIn16 = 12, kRate = 13, kDataBits = 14, kStopBits = 15, kOpt2 = 16, kOpt4 = 17,
    kNameBox = 18, kOptDump = 19, kOut4 = 20, kOut8 = 21, kInDsr = 22, kIn2 = 23, kIn4 = 24, kIn8 = 25, kSetBox2 = 26,
    kIn32 = 27, kOptAsync = 28, kOpt16 = 29,
};
enum : int16_t { kStrXon = 17, kStrXoff = 18, kStrBuffer = 19, kStrBox1 = 32, kStrBox2 = 33 };
// Tool tips of the check boxes whose meaning their titles cannot hold.
const struct { uint16_t item; int16_t entry; } kTips[] = {{kIn16, 31}, {kOptDump, 39}, {kOpt2, 24}, {kOpt4, 38}};
// Value of the rate pop-up with which the custom rate field is enabled.
constexpr uint8_t kCustomRate = 17;

// The connection being edited is a whole copy in work. A pop-up pointer is null if its control
// could not be made, and again once the window is being taken down.
struct PortSetup {
    C_CON work;
    N_PU *rate, *dataBits, *stopBits, *parity, *flow;
};

// Item, its bit and the capability bit that enables it (0: always).
struct BitItem {
    uint16_t item;
    uint8_t bit;
    uint32_t cap;
};
// One capability can enable several items. With caps 9 (1 + 8) the items kOutCts, kOut2 and kOut4
// are enabled, while kOut8 stays disabled because it needs 4.
const BitItem kOutItems[] = {{kOutCts, 1, 1}, {kOut2, 2, 8}, {kOut4, 4, 8}, {kOut8, 8, 4}};
const BitItem kInItems[] = {{kInDsr, 1, 2}, {kIn2, 2, 32}, {kIn4, 4, 32}, {kIn8, 8, 16}, {kIn16, 16, 0x200},
                            {kIn32, 32, 2}};
const BitItem kOptItems[] = {{kOptDump, 1, 0}, {kOpt2, 2, 64}, {kOpt4, 4, 128}, {kOptAsync, 8, 0}, {kOpt16, 16, 0}};

// Sets the value of each item, enabled or not, and touches the enabled state only where a
// capability is named. Bits 5, for example, switch on the items for bits 1 and 4.
void showBits(CPWIND *w, const BitItem *items, size_t n, uint8_t bits, uint32_t caps)
{
    for (size_t i = 0; i < n; i++) {
        CP_ELEMENT_SETVAL(w, items[i].item, (bits & items[i].bit) ? 1 : 0);
        if (items[i].cap) CP_ELEMENT_SETSTATE(w, items[i].item, (caps & items[i].cap) ? 1 : 0);
    }
}
// The bits rebuilt from the items; of a radio group only its first item
// that is on counts.
uint8_t readBits(CPWIND *w, const BitItem *items, size_t n, const uint16_t *group, size_t groupSize)
{
    // Built from zero, so a bit that has no item in the table is gone after OK.
    uint8_t bits = 0;
    bool groupTaken = false;
    for (size_t i = 0; i < n; i++) {
        if (!CP_ELEMENT_GETVAL(w, items[i].item)) continue;
        bool inGroup = false;
        // For the options the group is null with size 0; the loop then does not run and the
        // pointer is never read.
        for (size_t g = 0; g < groupSize; g++) inGroup |= group[g] == items[i].item;
        // If kOutCts, kOut2 and kOut4 all read as on, the result is 1 + 2 = 3: kOut2 comes first
        // in the table and takes the group, so bit 4 is skipped.
        if (inGroup && groupTaken) continue;
        groupTaken |= inGroup;
        bits |= items[i].bit;
    }
    return bits;
}
const uint16_t kOutGroup[] = {kOut2, kOut4, kOut8};
const uint16_t kInGroup[] = {kIn2, kIn4, kIn8};

// Makes a labelled whole-number field from 0 to maximum.
N_TN *numberField(CPWIND *w, uint16_t index, int16_t entry, double maximum, double value)
{
    N_TN *f = N_TN_INIT_STR(nullptr, w, index, C_STR_LIST, entry, N_TN_K_INT, N_TN_O_LABELTOP | N_TN_O_SINGLE,
                            nullptr, nullptr, 0, 0, maximum);
    if (f) N_TN_SETVAL(f, value);
    return f;
}
double fieldValue(CPWIND *w, uint16_t index)
{
    N_TN *f = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, index));
    if (!f) return 0;
    // Turns the typed text into the number before value is read, which otherwise could still be
    // the one from before typing.
    _N_TN_TEXTTOVAL(f);
    return f->value;
}

void setupInit(CPWIND *w, PortSetup *d)
{
    const C_CON &c = d->work;
    uint8_t title[64];
    STR_COPY(title, c.name);
    // A Pascal string: length byte 1, then the colon.
    STR_ADD(title, reinterpret_cast<const uint8_t *>("\x01:"));
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, kNameBox, nullptr, 0, title, nullptr);
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, kSetBox1, nullptr, 0, GETRESSTR(C_STR_LIST, kStrBox1), nullptr);
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, kSetBox2, nullptr, 0, GETRESSTR(C_STR_LIST, kStrBox2), nullptr);
    // Each row ties a pointer in PortSetup to its menu, item and starting value, so the loop below
    // can create the control and store it in one step.
    struct { N_PU **pu; int16_t menu; uint16_t item; uint8_t value; } pops[] = {
        {&d->rate, 3001, kRate, c.line.baud},       {&d->dataBits, 3002, kDataBits, c.line.dataBits},
        {&d->stopBits, 3003, kStopBits, c.line.stopBits}, {&d->parity, 3004, kParity, c.line.parity},
        {&d->flow, 3005, kFlow, c.line.flow},
    };
    for (auto &p : pops) {
        *p.pu = N_PU_INIT(nullptr, p.menu, w, p.item, 0);
        if (*p.pu) N_PU_SETVAL(*p.pu, p.value);
    }
    numberField(w, kXon, kStrXon, 255, c.line.xon);
    numberField(w, kXoff, kStrXoff, 255, c.line.xoff);
    numberField(w, kCustom, 0, 57600, c.customRate);
    numberField(w, kBuffer, kStrBuffer, 32000, c.bufferSize);
    // Sets the starting state; from then on _C_SER_PORT_SETUP_HOOK follows each change of the
    // rate.
    CP_ELEMENT_SETSTATE(w, kCustom, c.line.baud == kCustomRate ? 1 : 0);
    showBits(w, kOutItems, std::size(kOutItems), c.line.outHandshake, c.caps);
    showBits(w, kInItems, std::size(kInItems), c.line.inHandshake, c.caps);
    showBits(w, kOptItems, std::size(kOptItems), c.line.options, c.caps);
    for (uint16_t i : {kXon, kXoff, kCustom, kBuffer}) CP_WIND_ADD_FOCUS(w, i);
    for (const auto &t : kTips) CP_ELEMENT_SET_PROPERTY(w, t.item, CP_ELEMENT_P_TOOLTIP, GETRESSTR(C_STR_LIST, t.entry));
}

// Fills the working copy only. A pop-up that could not be made leaves its old setting in place.
void setupRead(CPWIND *w, PortSetup *d)
{
    C_LINE &l = d->work.line;
    if (d->rate) l.baud = uint8_t(N_PU_GETVAL(d->rate));
    if (d->dataBits) l.dataBits = uint8_t(N_PU_GETVAL(d->dataBits));
    if (d->stopBits) l.stopBits = uint8_t(N_PU_GETVAL(d->stopBits));
    if (d->parity) l.parity = uint8_t(N_PU_GETVAL(d->parity));
    if (d->flow) l.flow = uint8_t(N_PU_GETVAL(d->flow));
    // The limits given to numberField (255, 57600 and 32000) fit the one-byte and two-byte types
    // used here. A missing field reads as 0.
    l.xon = uint8_t(fieldValue(w, kXon));
    l.xoff = uint8_t(fieldValue(w, kXoff));
    d->work.customRate = uint16_t(fieldValue(w, kCustom));
    d->work.bufferSize = uint16_t(fieldValue(w, kBuffer));
    l.outHandshake = readBits(w, kOutItems, std::size(kOutItems), kOutGroup, std::size(kOutGroup));
    l.inHandshake = readBits(w, kInItems, std::size(kInItems), kInGroup, std::size(kInGroup));
    l.options = readBits(w, kOptItems, std::size(kOptItems), nullptr, 0);
}
}  // namespace

// OK reads the controls before the dialog is ended, as the pop-up pointers are cleared once
// teardown begins. Closing the window counts as Cancel.
uint32_t _C_SER_PORT_SETUP_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                void *user)
{
    auto *d = static_cast<PortSetup *>(user);
    switch (msg) {
    case CP_WM_INIT: setupInit(w, d); break;
    case CP_WM_VALUE:
        if (index == kRate && d->rate) {
            CP_ELEMENT_SETSTATE(w, kCustom, N_PU_GETVAL(d->rate) == kCustomRate ? 1 : 0);
            return 1;
        }
        break;
    case CP_WM_HIT:
        if (index == kSetOK) {
            setupRead(w, d);
            CP_DLG_DONE(w, 1);
            return 1;
        }
        if (index == kSetCancel) {
            CP_DLG_DONE(w, 0);
            return 1;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    case CP_WM_KILLBEGIN: d->rate = d->dataBits = d->stopBits = d->parity = d->flow = nullptr; break;
    default: break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

int32_t C_SER_PORT_SETUP(C_CON *con)
{
    if (!con || con->type != C_TYPE_SERIAL) return 0;
    auto *d = static_cast<PortSetup *>(MEM_NEW_PTR(sizeof(PortSetup), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!d) return 0;
    // The copy also holds the name, type and capabilities that the dialog needs for display.
    d->work = *con;
    const int32_t ok = CP_DLG_DO(C_SETUP_DLOG, 16, _C_SER_PORT_SETUP_HOOK, d) == 1;
    if (ok) {
        // Only these three fields go back. Assigning the whole record would also put back the old
        // list links and names, undoing anything changed there meanwhile.
        con->line = d->work.line;
        con->customRate = d->work.customRate;
        con->bufferSize = d->work.bufferSize;
    }
    MEM_DISPOSE_PTR(&d);
    return ok;
}

int32_t C_PREF_EDIT_PORT(C_SYSTEM *sys, int32_t row)
{
    // The row is looked up in the global list, so another system's pointer could not select the
    // right connection and is refused.
    if (!sys || sys != C_GETSYSPTR()) return 0;
    C_CON *con = _C_CON_AT_ROW(row);
    return con && con->type == C_TYPE_SERIAL ? C_SER_PORT_SETUP(con) : 0;
}
