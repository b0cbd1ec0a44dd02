/*
 * mtxsetup.cpp -- the router setup dialog (see mtxsetup.h).
 */
#include "ui/routers/mtxsetup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "commui/hostsel.h"
#include "controls/fieldvalue.h"
#include "controls/popup.h"
#include "controls/rowedit.h"
#include "controls/rowview.h"
#include "controls/textfield.h"
#include "core/strings.h"
#include "devices/devmancl.h"
#include "draw/draw.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "routers/mtx.h"
#include "ui/routers/rtrfields.h"

namespace {

// Edits one MTX_PREFS in a dialog, on a copy that replaces the caller's only after OK.
// _MTX_EDIT_PREFS_DIALOG owns the block holding the copy, and _MTX_EDIT_PREFS_DLG receives it as
// user data with each message. The make, the connection, the device and the table's cells are
// written to the copy as the user works; the options and number fields are collected by confirmed
// on OK. The level count is also taken as it changes, so that the table follows it. The table has
// no data of its own: drawCell reads the copy.
constexpr uint32_t kDeviceServerType = 23;
constexpr uint32_t kNameMax = 33;
constexpr uint16_t kRowHeight = 16;
constexpr uint8_t kHwAddressLast = 128;

// The make pop-up's items and what each type's make uses.
struct Make {
    uint32_t type;
    uint16_t item;
    bool poll, pause, devId;
};
// Each type and each item occurs once, so the table can be searched both ways: type 17 is item 16
// and uses the poll interval. The items have gaps; 5 and 10, for example, belong to no type here.
constexpr Make kMakes[] = {
    {6, 3, false, false, false},   {24, 4, false, false, false},  {7, 6, false, false, false},
    {8, 7, false, false, true},    {36, 8, false, false, false},  {35, 9, false, false, false},
    {13, 11, false, false, false}, {14, 13, false, false, false}, {16, 15, false, false, false},
    {17, 16, true, false, false},  {32, 17, false, false, false}, {18, 19, false, true, false},
    {19, 21, false, true, false},  {22, 22, false, true, false},  {20, 24, true, false, false},
    {23, 26, false, false, false}, {25, 28, false, false, true},  {33, 29, false, false, true},
    {11, 31, false, false, true},  {27, 33, false, false, false}, {28, 34, false, false, false},
    {29, 35, false, false, false}, {31, 36, false, false, true},  {26, 38, false, false, true},
    {30, 39, false, false, true},  {9, 41, false, false, true},   {34, 43, false, true, false},
};

const Make *makeOfType(uint32_t type)
{
    for (const Make &m : kMakes)
        if (m.type == type) return &m;
    return nullptr;
}

// Indexed by the MTX_SETUP_C_ numbers, so the order must follow that enum.
const char *const kColumns[MTX_SETUP_COLUMNS] = {"Level#",     "Name",         "Sources",      "Destinations",
                                                 "Flags",      "HW Address",   "Input Offset", "Output Offset"};

// The values array in opening pairs with these entries by position; reorder both together.
constexpr RTR_NUMBER_FIELD kFields[] = {
    {MTX_SETUP_E_LEVELS, "Num Levels", 1, MTX_LEVELS_MAX},
    {MTX_SETUP_E_POLL, "Poll Interval (1/60 Sec)", 0, 100000},
    {MTX_SETUP_E_PAUSE, "Pause after Cmd (1/60 Sec)", 0, 100000},
    {MTX_SETUP_E_DEV_ID, "Dev ID", 0, 65535},
};

using Dialog = MTX_SETUP_BLOCK;

// A type without an entry in kMakes leaves all five controls disabled. Runs at opening and again
// after each choice of make.
void enableFor(CPWIND *w, uint32_t type)
{
    const Make *m = makeOfType(type);
    CP_ELEMENT_SETSTATE(w, MTX_SETUP_E_CONNECTION, m != nullptr);
    CP_ELEMENT_SETSTATE(w, MTX_SETUP_E_POLL, m && m->poll);
    CP_ELEMENT_SETSTATE(w, MTX_SETUP_E_PAUSE, m && m->pause);
    CP_ELEMENT_SETSTATE(w, MTX_SETUP_E_DEV_ID, m && m->devId);
    CP_ELEMENT_SETSTATE(w, MTX_SETUP_E_SELECT_DEVICE, type == kDeviceServerType);
}

// Serves headers and cells alike. Cells are read from the copy at drawing time, so after a change
// a redraw is all that is needed. A row past the level count draws nothing.
void drawCell(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT r, uint32_t)
{
    auto *d = reinterpret_cast<Dialog *>(rv->userData);
    uint8_t text[256] = {0};
    if (code == N_RV_CODE_HEADER && column < MTX_SETUP_COLUMNS) STR_C2P(kColumns[column], text);
    else if (code == N_RV_CODE_CELL && d && row < d->prefs.levels && row < MTX_LEVELS_MAX)
        STR_SET_TEXT(text, MTX_SETUP_CELL(d->prefs.level[row], row, column), 255);
    else return;
    CPGDI *g = N_RV_GET_GDI(rv);
    if (!g) return;
    // The rectangle is passed by value, so this only insets the text.
    r.left = int16_t(r.left + 3);
    DRW_STRING_BOX(g, text, r, 0);
}

void showLevels(Dialog *d)
{
    // The table may be missing, before it is made or when making it failed.
    if (!d->rows) return;
    N_RV_SETMAX(d->rows, d->prefs.levels);
    N_RV_AUTO_SIZE_COLUMNS(d->rows, 0);
}

void opening(CPWIND *w, Dialog *d)
{
    MTX_PREFS &p = d->prefs;
    uint8_t t[64];
    _CP_ELEMENT_SETTEXT(w, MTX_SETUP_E_TITLE, RTR_PSTR("Router Setup:", t));
    if (N_PU *pu = N_PU_INIT(nullptr, MTX_SETUP_MAKE_MENU, w, MTX_SETUP_E_MAKE, 0))
        N_PU_SETVAL(pu, MTX_SETUP_ITEM_OF_TYPE(p.type));
    // Done before the fields and the table are made: a stored count of 0 becomes 1, and one that
    // is too large is cut to MTX_LEVELS_MAX, which keeps the rows within prefs.level.
    p.levels = uint16_t(std::clamp<int32_t>(p.levels, 1, MTX_LEVELS_MAX));
    const int32_t values[] = {p.levels, p.poll, p.pause, p.devId};
    for (size_t i = 0; i < std::size(kFields); i++) RTR_NUMBER_MAKE(w, kFields[i], values[i]);
    enableFor(w, p.type);
    CP_ELEMENT_SETVAL(w, MTX_SETUP_E_OPTION2, (p.options & MTX_OPT_CHECKBOX) ? 1 : 0);
    CP_ELEMENT_SETVAL(w, MTX_SETUP_E_REPLIES_ONLY, (p.options & MTX_OPT_REPLIES_ONLY) ? 1 : 0);
    d->rows = N_RV_INIT_NEW(w, MTX_SETUP_E_TABLE, MTX_SETUP_E_TABLE_BAR, 0, 0, 0, 0, 0, MTX_SETUP_COLUMNS, 0,
                            drawCell, reinterpret_cast<uintptr_t>(d));
    if (d->rows) {
        d->rows->rowHeight = kRowHeight;
        d->rows->headerHeight = kRowHeight;
        showLevels(d);
    }
    for (const RTR_NUMBER_FIELD &f : kFields) CP_WIND_ADD_FOCUS(w, uint32_t(f.element));
    // Set last. Until then a change of the levels field is not read back into the copy, so filling
    // in the controls cannot alter the preferences.
    d->opened = 1;
}

void setOption(MTX_PREFS *p, uint32_t option, bool on)
{
    if (on) p->options |= option;
    else p->options &= ~option;
}

// Reads the controls that are not written to the copy while the user works, so it has to run
// before CP_DLG_DONE ends the dialog.
void confirmed(CPWIND *w, Dialog *d)
{
    MTX_PREFS &p = d->prefs;
    setOption(&p, MTX_OPT_CHECKBOX, CP_ELEMENT_GETVAL(w, MTX_SETUP_E_OPTION2) != 0);
    setOption(&p, MTX_OPT_REPLIES_ONLY, CP_ELEMENT_GETVAL(w, MTX_SETUP_E_REPLIES_ONLY) != 0);
    p.levels = uint16_t(std::clamp<int32_t>(RTR_NUMBER_OF(w, MTX_SETUP_E_LEVELS), 1, MTX_LEVELS_MAX));
    // The field accepts up to 100000 but the value is kept in 16 bits. The clamp stores 100000 as
    // 65535, where a bare cast would give 34464.
    p.poll = uint16_t(std::clamp<int32_t>(RTR_NUMBER_OF(w, MTX_SETUP_E_POLL), 0, UINT16_MAX));
    p.pause = uint16_t(std::clamp<int32_t>(RTR_NUMBER_OF(w, MTX_SETUP_E_PAUSE), 0, UINT16_MAX));
    p.devId = uint16_t(std::clamp<int32_t>(RTR_NUMBER_OF(w, MTX_SETUP_E_DEV_ID), 0, UINT16_MAX));
}

// A click on a cell of the row already selected edits it.
void tableHit(Dialog *d)
{
    uint16_t column = 0, row = 0;
    // Lets the row view handle the click first. Only a click that leaves the selection as it was
    // goes on to editing, so the first click on another row merely selects it.
    if (!d->rows || N_RV_HANDLE_EXTENDED(d->rows, nullptr, nullptr, &column) != N_RV_R_SAME ||
        !N_RV_GET_FIRST_SELECTED(d->rows, &row) || row >= d->prefs.levels || column >= MTX_SETUP_COLUMNS)
        return;
    MTX_LEVEL &l = d->prefs.level[row];
    // Remembered because the entry ends in a later message, where editEnded has only the block to
    // go by.
    d->editRow = row;
    d->editColumn = column;
    // The view edits through a pointer that outlasts this call, so the number is held in the block
    // and not in a local. The level itself is unchanged until editEnded.
    const auto number = [&](int32_t value, double minimum, double maximum) {
        d->editNumber = value;
        N_RV_HANDLE_TEXT_INPUT_BEGIN(d->rows, row, column, N_RV_EDIT_INT, minimum, maximum, &d->editNumber, 0);
    };
    switch (column) {
    case MTX_SETUP_C_NAME:
        STR_COPY_MAX(d->editText, l.name, kNameMax);
        N_RV_HANDLE_TEXT_INPUT_BEGIN(d->rows, row, column, N_RV_EDIT_TEXT, 0, kNameMax, d->editText, 0);
        break;
    case MTX_SETUP_C_SOURCES: number(l.sources, 1, 65535); break;
    case MTX_SETUP_C_DESTINATIONS: number(l.destinations, 1, 65535); break;
    case MTX_SETUP_C_IN_OFFSET: number(l.inOffset, -1000, 1000); break;
    case MTX_SETUP_C_OUT_OFFSET: number(l.outOffset, -1000, 1000); break;
    case MTX_SETUP_C_FLAGS:
        // Flags and hardware address open no text entry: a click changes the copy at once and
        // redraws the row, and editEnded ignores both columns.
        l.flags ^= MTX_LEVEL_F_MARRY;
        N_RV_REDRAW_ONE(d->rows, row);
        break;
    case MTX_SETUP_C_HW_ADDRESS:
        l.hwAddress = MTX_SETUP_NEXT_HW_ADDRESS(l.hwAddress);
        N_RV_REDRAW_ONE(d->rows, row);
        break;
    default: break;
    }
}

// Moves the finished entry from the block into the level of the remembered cell. The row is
// checked again because the level count may have been lowered since the entry began.
void editEnded(Dialog *d)
{
    if (d->editRow >= d->prefs.levels) return;
    MTX_LEVEL &l = d->prefs.level[d->editRow];
    const int32_t n = d->editNumber;
    switch (d->editColumn) {
    case MTX_SETUP_C_NAME: STR_COPY_MAX(l.name, d->editText, kNameMax); break;
    // Repeats the range the editor was given, so the cast cannot wrap: 70000 is stored as 65535
    // and 0 as 1.
    case MTX_SETUP_C_SOURCES: l.sources = uint16_t(std::clamp(n, 1, 65535)); break;
    case MTX_SETUP_C_DESTINATIONS: l.destinations = uint16_t(std::clamp(n, 1, 65535)); break;
    case MTX_SETUP_C_IN_OFFSET: l.inOffset = int16_t(std::clamp(n, -1000, 1000)); break;
    case MTX_SETUP_C_OUT_OFFSET: l.outOffset = int16_t(std::clamp(n, -1000, 1000)); break;
    default: return;
    }
    if (d->rows) N_RV_REDRAW_ONE(d->rows, d->editRow);
}

void chooseDevice(Dialog *d)
{
    uint8_t user[8], title[32], name[64] = {0};
    DEVMAN_CL_INIT(RTR_PSTR("MTX", user));
    const uint32_t device =
        DEVMAN_CL_SELECT_DEVICE(nullptr, d->prefs.deviceServer, name, &d->prefs.connection, RTR_PSTR("Select Device", title));
    // A result of 0 keeps the device server chosen before.
    if (device) d->prefs.deviceServer = device;
}

}  // namespace

// An unlisted type is only displayed as item 1; prefs.type keeps its value until the user picks a
// make.
uint16_t MTX_SETUP_ITEM_OF_TYPE(uint32_t type)
{
    const Make *m = makeOfType(type);
    return m ? m->item : 1;
}

// The reverse search: item 16 gives type 17, while item 5 is not listed and gives MTX_TYPE_DUMMY.
uint32_t MTX_SETUP_TYPE_OF_ITEM(uint16_t item)
{
    for (const Make &m : kMakes)
        if (m.item == item) return m.type;
    return MTX_TYPE_DUMMY;
}

// Moves a single bit up: 4 gives 8, 64 gives 128, and 128 goes back to 0. Other values are
// accepted too: 3 gives 6, and 200 gives 0. Only values below 128 are shifted, so no bit is lost.
uint8_t MTX_SETUP_NEXT_HW_ADDRESS(uint8_t address)
{
    if (address == 0) return 1;
    return address >= kHwAddressLast ? 0 : uint8_t(address << 1);
}

std::string MTX_SETUP_CELL(const MTX_LEVEL &level, uint16_t row, uint16_t column)
{
    switch (column) {
    case MTX_SETUP_C_LEVEL: return std::to_string(row + 1);
    case MTX_SETUP_C_NAME: return STR_TEXT(level.name);
    case MTX_SETUP_C_SOURCES: return std::to_string(level.sources);
    case MTX_SETUP_C_DESTINATIONS: return std::to_string(level.destinations);
    case MTX_SETUP_C_FLAGS: return (level.flags & MTX_LEVEL_F_MARRY) ? "Marry next" : "None";
    case MTX_SETUP_C_HW_ADDRESS: {
        const uint8_t a = level.hwAddress;
        if (!a) return "-";
        char hex[4];
        snprintf(hex, sizeof hex, "%02X", a);
        std::string s = hex;
        // a & (a - 1) removes the lowest set bit, so it is 0 just for an address with one bit.
        // 0x10 reads "10 = 0001.0000", while 0x18 reads "18" alone.
        if ((a & (a - 1)) == 0) {
            s += " = ";
            for (int bit = 7; bit >= 0; bit--) {
                s += (a >> bit) & 1 ? '1' : '0';
                if (bit == 4) s += '.';
            }
        }
        return s;
    }
    case MTX_SETUP_C_IN_OFFSET: return std::to_string(level.inOffset);
    case MTX_SETUP_C_OUT_OFFSET: return std::to_string(level.outOffset);
    default: return "";
    }
}

// The block stays with this function and is deleted only after the dialog has returned. A result
// other than 1 counts as cancelled.
int32_t _MTX_EDIT_PREFS_DIALOG(MTX_PREFS *prefs)
{
    if (!prefs) return 0;
    auto *d = new Dialog{};   // zero-filled
    d->prefs = *prefs;
    const int32_t ok = CP_DLG_DO(MTX_SETUP_DLOG, 0, _MTX_EDIT_PREFS_DLG, d) == 1 ? 1 : 0;
    if (ok) *prefs = d->prefs;
    delete d;
    return ok;
}

// Clicks handled here return 1 and do not reach the standard handler. INIT and the end of a cell
// entry return 0, also without it.
uint32_t _MTX_EDIT_PREFS_DLG(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *d = static_cast<Dialog *>(user);
    if (!d) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT: opening(w, d); return 0;
    case CP_WM_HIT:
        switch (index) {
        case MTX_SETUP_E_OK:
            confirmed(w, d);
            CP_DLG_DONE(w, 1);
            return 1;
        case MTX_SETUP_E_CANCEL: CP_DLG_DONE(w, 0); return 1;
        case MTX_SETUP_E_CONNECTION: {
            uint8_t t[32];
            CLS_SELECT_HOST(&d->prefs.connection, RTR_PSTR("Connection setup", t));
            return 1;
        }
        case MTX_SETUP_E_SELECT_DEVICE: chooseDevice(d); return 1;
        case MTX_SETUP_E_TABLE: tableHit(d); return 1;
        default: break;
        }
        break;
    case CP_WM_VALUE:
        // The argument a tells a user's choice from a value set by code. Without the test, showing
        // an unlisted type as item 1 would turn the stored type into MTX_TYPE_DUMMY.
        if (index == MTX_SETUP_E_MAKE && a) {   // the user's choice
            auto *pu = static_cast<N_PU *>(_CP_ELEMENT_GET(w, MTX_SETUP_E_MAKE)->hookData);
            d->prefs.type = MTX_SETUP_TYPE_OF_ITEM(pu ? N_PU_GETVAL(pu) : 1);
            enableFor(w, d->prefs.type);
            return 1;
        }
        // Taken into the copy at once, because drawCell and tableHit bound their rows by this
        // count.
        if (index == MTX_SETUP_E_LEVELS && d->opened) {
            d->prefs.levels = uint16_t(std::clamp<int32_t>(RTR_NUMBER_OF(w, MTX_SETUP_E_LEVELS), 1, MTX_LEVELS_MAX));
            showLevels(d);
        }
        break;
    case CP_WM_RVENTRYEND:
        if (index == MTX_SETUP_E_TABLE) editEnded(d);
        return 0;
    case CP_WM_KILLED:
        // An open entry points into the block's edit buffers, which are deleted once the dialog
        // has returned, so it is dropped here.
        if (d->rows) _N_RV_FORGET_TEXT_INPUT(d->rows);
        d->rows = nullptr;
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}
