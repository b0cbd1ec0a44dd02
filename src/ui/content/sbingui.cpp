/*
 * sbingui.cpp -- the filter editor pane (sbingui.h).
 */
#include "ui/content/sbingui.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/clmsess.h"
#include "content/comids.h"
#include "content/comrows.h"
#include "content/sbinedit.h"
#include "content/sbinnames.h"
#include "content/sbinprops.h"
#include "controls/rowedit.h"
#include "controls/rowview.h"
#include "controls/stddlg.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "dbui/recselect.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "ui/content/sbincells.h"
#include "ui/content/sbindlgs.h"

namespace {

constexpr const char *kWhere = "[FILTER EDITOR]";
constexpr uint32_t kCursorFlags = KELDCOM_SBIN_PROPS_CURSOR_FLAGS;
constexpr uint32_t kValueTable = CP_FOURCC("FLTV"), kServerTable = CP_FOURCC("SERV");
constexpr uint32_t kFProp = CP_FOURCC("PROP"), kFMode = CP_FOURCC("MODE"), kFMatch = CP_FOURCC("DATS"),
                   kFFlag = CP_FOURCC("FLAG"), kFFilter = CP_FOURCC("FLTR"), kFData = CP_FOURCC("DATA"),
                   kFName = KELD_COM_F_NAME, kFId = CP_FOURCC("NULL");
// A text value takes one length byte and at most 63 characters of this.
constexpr uint32_t kValueSize = 64;   // 'FROM' and "TO  "
// One width per column. A bin's pane uses the first six, a form's pane all seven; see rowsRead.
constexpr uint16_t kColumnWidths[] = {60, 80, 100, 30, 100, 40, 100};
constexpr uint32_t kMaxNumber = 1000000000;
constexpr int32_t kMinShort = -9999, kMaxShort = 9999;
constexpr uint32_t kDialogKind = 16;
constexpr int32_t kPropTitle = 20;

// Entries of list 3350.
enum : int16_t {
    kStrDateTitle = 10,
    kStrDurationTitle = 11,
    kStrLoading = 18,
    kStrPaneText = 35,
};
constexpr const char *kChooseValues = "Select Key Values";
constexpr const char *kEditValues = "Edit Value List";
constexpr const char *kEnterValue = "Enter Value";
// The predefined-values dialog's own buttons.
enum : uint16_t { kPredefOk = 1, kPredefCancel = 2, kPredefList = 4, kPredefBar = 5, kPredefAdd = 6, kPredefRemove = 7 };

/* ---- rows ---------------------------------------------------------------------------- */

bool rowAt(const KELDCOM_SBIN_GUI_EDITOR *e, uint32_t row, int32_t *sel, uint32_t *index)
{
    // Turns a row of the view into a cursor list and an index in that list. wordOf, rowId and
    // KELDCOM_SBIN_GUI_VALUE all find their records this way.
    return e && KELDCOM_SBIN_GUI_SETUP_ROW_AT(e->rows, row, sel, index);
}

// Reads a field of 2 or 4 bytes. A row that does not exist gives 0, which the caller cannot tell
// from a stored 0.
uint32_t wordOf(const KELDCOM_SBIN_GUI_EDITOR *e, uint32_t row, uint32_t field, uint32_t size)
{
    int32_t sel = 0;
    uint32_t index = 0;
    if (!rowAt(e, row, &sel, &index)) return 0;
    if (size == 2) {
        // The variable has the field's own width, so the two bytes are widened by value and the
        // upper half is zero.
        uint16_t v = 0;
        NTM_CURS_FIELD_GET(e->rows->rows, sel, field, index, &v, 2);
        return v;
    }
    uint32_t v = 0;
    NTM_CURS_FIELD_GET(e->rows->rows, sel, field, index, &v, 4);
    return v;
}

// 0 stands for no such row and, in a form, also for a new row that has not been written yet.
uint32_t rowId(const KELDCOM_SBIN_GUI_EDITOR *e, uint32_t row)
{
    int32_t sel = 0;
    uint32_t index = 0;
    return rowAt(e, row, &sel, &index) ? NTM_CURS_RECORD_GET_ID(e->rows->rows, sel, index) : 0;
}

// The form row whose predefined values a row offers.
uint32_t filterOf(const KELDCOM_SBIN_GUI_EDITOR *e, uint32_t row)
{
    // In a form the row is itself the filter, so its own id counts; a row of a bin carries the id
    // of its filter in a field.
    return e->form ? rowId(e, row) : wordOf(e, row, kFFilter, 4);
}

bool setField(KELDCOM_SBIN_GUI_EDITOR *e, uint32_t row, uint32_t field, const void *value, uint32_t size)
{
    // The edits of a cell end up here, so one place decides about redrawing: just the changed row,
    // and only after the write succeeded. The view may already be gone while its editor still
    // exists.
    if (!KELDCOM_SBIN_GUI_SETUP_SET(e->rows, row, field, value, size)) return false;
    if (e->rv) N_RV_REDRAW_ONE(e->rv, row);
    return true;
}
bool setShort(KELDCOM_SBIN_GUI_EDITOR *e, uint32_t row, uint32_t field, uint32_t v)
{
    const uint16_t s = uint16_t(v);
    return setField(e, row, field, &s, 2);
}
bool setWord(KELDCOM_SBIN_GUI_EDITOR *e, uint32_t row, uint32_t field, uint32_t v)
{
    return setField(e, row, field, &v, 4);
}
bool setValue(KELDCOM_SBIN_GUI_EDITOR *e, uint32_t row, uint32_t field, const uint8_t *bytes, uint32_t size)
{
    // The full 64 bytes are written, padded with zeros, so a short value leaves nothing of a
    // longer one behind it. Longer input is cut.
    uint8_t value[kValueSize] = {};
    memcpy(value, bytes, std::min(size, kValueSize));
    return setField(e, row, field, value, kValueSize);
}
bool setBigWord(KELDCOM_SBIN_GUI_EDITOR *e, uint32_t row, uint32_t field, uint32_t v)
{
    uint8_t b[4];
    // 258 is stored as 00 00 01 02 followed by 60 zero bytes, the form in which
    // KELDCOM_SBIN_CELL_TEXT reads it.
    CORE_PUT_BE32(b, v);
    return setValue(e, row, field, b, 4);
}
bool setText(KELDCOM_SBIN_GUI_EDITOR *e, uint32_t row, uint32_t field, const std::string &text)
{
    uint8_t value[kValueSize] = {};
    // The limit is 63 characters because the length byte takes the first of the 64.
    STR_SET_TEXT(value, text, kValueSize - 1);
    return setValue(e, row, field, value, kValueSize);
}

int32_t editPredefined(KELDCOM_SBIN_GUI_EDITOR *e);

/* ---- choices ------------------------------------------------------------------------- */

// A menu at the mouse over the pane's window: the item chosen, 0 none.
int16_t popUp(KELDCOM_SBIN_GUI_EDITOR *e, CPMENU *menu, uint16_t current)
{
    if (!menu) return 0;
    CP_POINT m{};
    if (e->window && e->window->view) CP_VIEW_GET_GLOBAL_MOUSE(e->window->view, &m);
    // The point is packed with the vertical part in the upper half: v = 100 and h = 50 give
    // 0x00640032. Going through uint16_t keeps a negative h from filling the upper half with ones.
    return CP_MENU_POPUP(menu, uint32_t(uint16_t(m.v)) << 16 | uint16_t(m.h), current, nullptr);
}

// Fetches the menu, shows it and releases it again, so callers deal with nothing but the item
// number. 0 also covers a missing menu.
int16_t popUpMenu(KELDCOM_SBIN_GUI_EDITOR *e, int16_t id, uint16_t current,
                  const std::vector<uint16_t> &disabled = {})
{
    CPMENU *menu = CP_MENU_GET(id, 0);
    if (!menu) {
        CP_CORE_ERRORC("A menu of the filter editor is missing", id, kWhere);
        return 0;
    }
    // Disabled items stay in the menu, so the numbers of the items after them do not move.
    for (uint16_t item : disabled) CP_MENU_SET_ITEM_ENABLE(menu, item, 0);
    const int16_t item = popUp(e, menu, current);
    CP_MENU_KILL(menu);
    return item;
}

// The menu is rebuilt on each call, because the operators on offer depend on the class of the
// row's property.
int32_t chooseOperator(KELDCOM_SBIN_GUI_EDITOR *e, uint32_t row, uint32_t cls)
{
    const std::vector<uint32_t> codes = KELDCOM_SBIN_OPERS_FOR(cls);
    CPMENU *menu = CP_MENU_GET(KELDCOM_SBIN_OPER_MENU, 0);
    if (!menu || codes.empty()) {
        if (menu) CP_MENU_KILL(menu);
        return 0;
    }
    CP_MENU_DEL_ITEMS(menu);
    const uint32_t current = wordOf(e, row, kFMode, 2);
    // Stays 0 when the row's present operator is not offered for this class; then nothing is
    // ticked.
    uint16_t at = 0;
    for (size_t i = 0; i < codes.size(); i++) {
        uint8_t name[256];
        KELDCOM_SBIN_OPER_NAME(codes[i], name);
        CP_MENU_APPEND_ITEM(menu, name, codes[i], 0);
        if (codes[i] == current) at = uint16_t(i + 1);
    }
    if (at) CP_MENU_SET_ITEM_CHECK(menu, at, 1);
    const int16_t item = popUp(e, menu, at);
    CP_MENU_KILL(menu);
    // Items count from 1 and codes from 0, so item 3 is codes[2]. 0 or less means that nothing was
    // chosen.
    if (item <= 0 || size_t(item) > codes.size()) return 0;
    return setShort(e, row, kFMode, codes[size_t(item) - 1]) ? 1 : 0;
}

int32_t chooseProperty(KELDCOM_SBIN_GUI_EDITOR *e, uint32_t row)
{
    NTM_CURS *props = KELDCOM_SBIN_GUI_PROPS_CURSOR();
    // The picker starts from the row's property and puts the chosen one into the same variable. On
    // cancel the function returns before anything is written.
    uint32_t prop = wordOf(e, row, kFProp, 4);
    if (!props || !NTM_UI_RECORD_SELECT_FIELD_FROM_CURSOR(props, &prop, kFId, kFName, 0, nullptr)) return 0;
    uint32_t type = 0, cls = 0;
    _KELDCOM_SBIN_GUI_SETUP_PROP_NAME(prop, &type, &cls, nullptr);
    setWord(e, row, kFProp, prop);
    // The same match number means different things by class (text has 0 to 2, dates have 0 to 6),
    // so the old one is carried over to a number that suits the new property.
    setShort(e, row, kFMatch, KELDCOM_SBIN_MATCH_AFTER_PROP(cls, type, wordOf(e, row, kFMatch, 2)));
    return 1;
}

// The values of a filter offered in a smart bin: several (a list of
// marks) or one (a menu).
int32_t choosePredefined(KELDCOM_SBIN_GUI_EDITOR *e, uint32_t row, uint32_t field, uint32_t rowFlags)
{
    // The filter is also kept in the editor, where the dialog for predefined values finds it.
    e->filter = filterOf(e, row);
    const std::vector<std::string> values = KELDCOM_SBIN_GUI_PREDEFINED(e, e->filter);
    if (values.empty()) return 0;
    if (rowFlags & KELDCOM_SBIN_ROW_MULTIPLE) {
        uint16_t *items = nullptr, chosen = 0;
        uint8_t title[256];
        STR_SET_TEXT(title, kChooseValues, 255);
        // The lambda captures nothing; its list arrives through ref.
        auto draw = [](CPGDI *g, void *ref, int32_t item, uint32_t topLeft, uint32_t bottomRight, uint32_t) {
            const auto *list = static_cast<const std::vector<std::string> *>(ref);
            if (item < 0 || size_t(item) >= list->size()) return;
            uint8_t t[256];
            STR_SET_TEXT(t, (*list)[size_t(item)], 255);
            // Corners come packed, vertical in the upper half. A topLeft of 0x000A0014 gives top
            // 10 and left 20, moved to 23 for the text margin.
            const CP_RECT r{int16_t(topLeft >> 16), int16_t(int16_t(topLeft & 0xFFFF) + 3), int16_t(bottomRight >> 16),
                            int16_t(bottomRight & 0xFFFF)};
            DRW_STRING_BOX(g, t, r, 0);
        };
        // The list is passed as a plain void pointer, which the const vector would not convert to.
        auto copy = values;
        // The dialog counts in 16 bits, so values past the 65535th are not offered.
        if (!CP_STDDLG_ASK_LIST_MULTI_ITEMS(title, &items, &chosen, uint16_t(std::min<size_t>(copy.size(), 65535)), &copy,
                                            draw))
            return 0;
        std::vector<std::string> picked;
        // The items are indices from 0, unlike menu items. They must be turned into texts before
        // the array is released below.
        for (uint16_t i = 0; i < chosen; i++) picked.push_back(copy[items[i]]);
        if (items) MEM_DISPOSE_PTR(&items);
        // The chosen values become one text in a single field, so together they have to fit into
        // its 63 characters.
        return setText(e, row, field, KELDCOM_SBIN_JOIN_VALUES(picked)) ? 1 : 0;
    }
    CPMENU *menu = CP_MENU_GET(KELDCOM_SBIN_VALUES_MENU, 0);
    if (!menu) return 0;
    CP_MENU_DEL_ITEMS(menu);
    for (const std::string &v : values) {
        uint8_t t[256];
        STR_SET_TEXT(t, v, 255);
        CP_MENU_APPEND_ITEM(menu, t, 0, 0);
    }
    const int16_t item = popUp(e, menu, 0);
    CP_MENU_KILL(menu);
    if (item <= 0 || size_t(item) > values.size()) return 0;
    return setText(e, row, field, values[size_t(item) - 1]) ? 1 : 0;
}

// Entry in a cell outlives this call: row and field are noted here and used when CP_WM_RVENTRYEND
// arrives. The caller must have put the starting value into e->edit first.
void beginEntry(KELDCOM_SBIN_GUI_EDITOR *e, uint32_t row, uint32_t column, uint32_t field, uint32_t type, double low,
                double high)
{
    e->editRow = row;
    e->editField = field;
    N_RV_HANDLE_TEXT_INPUT_BEGIN(e->rv, row, column, type, low, high, e->edit, 0);
}

// The value cells: what the property and the match call for.
int32_t editValue(KELDCOM_SBIN_GUI_EDITOR *e, uint32_t row, uint32_t column, uint32_t field)
{
    // Property decides first, then class, then match. Dialogs and menus write the field before
    // returning; text, numbers and day counts just start an entry, which the pane's hook
    // completes.
    const uint32_t prop = wordOf(e, row, kFProp, 4), match = wordOf(e, row, kFMatch, 2);
    const uint32_t rowFlags = wordOf(e, row, kFFlag, 4);
    uint32_t type = 0, cls = 0;
    _KELDCOM_SBIN_GUI_SETUP_PROP_NAME(prop, &type, &cls, nullptr);
    const std::vector<uint8_t> v = KELDCOM_SBIN_GUI_VALUE(e, row, field);
    const uint32_t word = v.size() >= 4 ? CORE_GET_BE32(v.data()) : 0;
    // Clears what the previous entry left, since the buffer is shared by the cells and filled
    // below with no more than the new value's bytes.
    memset(e->edit, 0, sizeof e->edit);
    if (prop == KELDCOM_SBIN_PROP_FLAGS) {
        KELDCOM_SBIN_FLAG_PATTERN p{};
        KELDCOM_SBIN_FLAG_PATTERN_READ(v.data(), v.empty() ? 0 : KELDCOM_SBIN_FLAG_PATTERN_SIZE, &p);
        if (!KELDCOM_SBIN_FLAGS_DIALOG(&p)) return 0;
        uint8_t bytes[KELDCOM_SBIN_FLAG_PATTERN_SIZE];
        KELDCOM_SBIN_FLAG_PATTERN_WRITE(&p, bytes);
        return setValue(e, row, field, bytes, sizeof bytes) ? 1 : 0;
    }
    if (prop == KELDCOM_SBIN_PROP_SERVER) {
        uint32_t server = word;
        // The picker gets the present server as its starting choice. The id is in host order here
        // and is turned back when it is stored.
        if (!e->servers || !NTM_UI_RECORD_SELECT_FIELD_FROM_CURSOR(e->servers, &server, kFId, kFName, 0, nullptr))
            return 0;
        return setBigWord(e, row, field, server) ? 1 : 0;
    }
    switch (cls) {
    case KELDCOM_SBIN_CLASS_TEXT:
        // The same flag works differently on the two sides: a bin picks from the filter's values,
        // a form edits the list of values itself.
        if (rowFlags & KELDCOM_SBIN_ROW_PREDEFINED) {
            if (!e->form) return choosePredefined(e, row, field, rowFlags);
            e->filter = filterOf(e, row);
            if (!e->filter) return 0;   // a new form row has no id before it is written
            return editPredefined(e);
        }
        // Copies the length byte with its characters: "abc" takes 4 bytes. The limit is the
        // field's 64.
        if (!v.empty()) memcpy(e->edit, v.data(), std::min<size_t>(v[0] + 1u, kValueSize));
        beginEntry(e, row, column, field, N_RV_EDIT_TEXT, 0, 0);
        return 1;
    case KELDCOM_SBIN_CLASS_NUMBER:
        // The entry works on the word in host order. CP_WM_RVENTRYEND reads it back in that order
        // and converts it for storing.
        memcpy(e->edit, &word, 4);
        if (type == KELDCOM_SBIN_TYPE_TIMECODE) beginEntry(e, row, column, field, N_RV_EDIT_SMPTE, 0, 0);
        else beginEntry(e, row, column, field, N_RV_EDIT_INT, 0, kMaxNumber);
        return 1;
    case KELDCOM_SBIN_CLASS_DATE:
        if (match == KELDCOM_SBIN_MATCH_DURATION) {
            // An unfilled value opens the dialog on a zeroed duration.
            CPD d{};
            if (v.size() >= sizeof d) {
                memcpy(&d, v.data(), sizeof d);
                CPD_SWIXEL(&d);
            }
            if (!CP_STDDLG_ASK_DURATION(&d, 0, GETRESSTR(KELDCOM_SBIN_STR, kStrDurationTitle))) return 0;
            // Converted a second time on the way out, because the dialog's answer is in host order
            // and the field is not.
            CPD_SWIXEL(&d);
            return setValue(e, row, field, reinterpret_cast<const uint8_t *>(&d), sizeof d) ? 1 : 0;
        }
        if (match == KELDCOM_SBIN_MATCH_TIME) {
            CPT t{};
            if (v.size() >= sizeof t) t = {v[0], v[1], v[2], v[3], int32_t(CORE_GET_BE32(v.data() + 4))};
            if (!CP_STDDLG_ASK_DATE(&t, 0, GETRESSTR(KELDCOM_SBIN_STR, kStrDateTitle))) return 0;
            // Same layout as read above: four single bytes, then the day as a big-endian word in
            // bytes 4 to 7.
            uint8_t b[sizeof(CPT)] = {t.hours, t.minutes, t.seconds, t.frames};
            CORE_PUT_BE32(b + 4, uint32_t(t.day));
            return setValue(e, row, field, b, sizeof b) ? 1 : 0;
        }
        if (match == KELDCOM_SBIN_MATCH_WEEKDAYS) {
            uint32_t days = KELDCOM_SBIN_WEEKDAYS_READ(v.data(), v.empty() ? 0 : 4);
            if (!KELDCOM_SBIN_DOW_DIALOG(&days)) return 0;
            return setBigWord(e, row, field, days) ? 1 : 0;
        }
        // With the other matches the value is a signed number. Negative ones travel as the same 32
        // bits and are shown as signed again by the cell text.
        memcpy(e->edit, &word, 4);
        beginEntry(e, row, column, field, N_RV_EDIT_INT, kMinShort, kMaxShort);
        return 1;
    case KELDCOM_SBIN_CLASS_KIND: {
        // The kind number doubles as the item number, so the stored word ticks its own item and
        // item 9 is stored as 9. The menu's order must not change on its own.
        const int16_t item = popUpMenu(e, KELDCOM_SBIN_KIND_MENU, uint16_t(word));
        return item > 0 && setBigWord(e, row, field, uint32_t(item)) ? 1 : 0;
    }
    case KELDCOM_SBIN_CLASS_BOOL: {
        // An unfilled flag counts as false, so the first click stores 1 and the next one 0.
        const uint8_t flipped = uint8_t(!(v.empty() ? 0 : v[0]));
        return setValue(e, row, field, &flipped, 1) ? 1 : 0;
    }
    case KELDCOM_SBIN_CLASS_RECORD: {
        NTM_CURS *flavours = KELDCOM_SBIN_GUI_FLAVORS_CURSOR();
        uint32_t flavour = word;
        if (!flavours || !NTM_UI_RECORD_SELECT_FIELD_FROM_CURSOR(flavours, &flavour, kFId, kFName, 0, nullptr))
            return 0;
        return setBigWord(e, row, field, flavour) ? 1 : 0;
    }
    default: return 0;
    }
}

// Offers the matches that suit the property, and nothing when KELDCOM_SBIN_HAS_MATCH finds that
// class, type and operator take none.
int32_t editMatch(KELDCOM_SBIN_GUI_EDITOR *e, uint32_t row)
{
    const uint32_t prop = wordOf(e, row, kFProp, 4);
    uint32_t type = 0, cls = 0;
    _KELDCOM_SBIN_GUI_SETUP_PROP_NAME(prop, &type, &cls, nullptr);
    if (!KELDCOM_SBIN_HAS_MATCH(cls, type, wordOf(e, row, kFMode, 2))) return 0;
    // Matches are stored from 0 and menu items count from 1: match 2 ticks item 3, and choosing
    // item 3 stores 2 again.
    const uint16_t current = uint16_t(wordOf(e, row, kFMatch, 2) + 1);
    int16_t item = 0;
    if (cls == KELDCOM_SBIN_CLASS_TEXT) item = popUpMenu(e, KELDCOM_SBIN_TEXT_MATCH_MENU, current);
    else if (prop == KELDCOM_SBIN_PROP_DATE) item = popUpMenu(e, KELDCOM_SBIN_DATE_MATCH_MENU, current);
    else item = popUpMenu(e, KELDCOM_SBIN_DATE_MATCH_MENU, current, {6, 7});   // week days and hours: dates only
    return item > 0 && setShort(e, row, kFMatch, uint32_t(item - 1)) ? 1 : 0;
}

int32_t editRowFlags(KELDCOM_SBIN_GUI_EDITOR *e, uint32_t row)
{
    const uint32_t flags = wordOf(e, row, kFFlag, 4);
    CPMENU *menu = CP_MENU_GET(KELDCOM_SBIN_ROW_FLAGS_MENU, 0);
    if (!menu) return 0;
    for (uint32_t item = 1; item <= 9; item++) {
        const uint32_t flag = KELDCOM_SBIN_FLAGS_MENU_FLAG(item);
        // Some item numbers in this range carry no flag; they keep their place but get no tick.
        if (!flag) continue;
        // Items 1 and 3 to 6 are ticked for what a smart bin may do, 8 and 9 for what the row has.
        const bool freedom = item < 8;
        // For the freedoms the flag records a restriction, so the tick is turned round: a set bit
        // shows as unticked.
        CP_MENU_SET_ITEM_CHECK(menu, item, freedom ? !(flags & flag) : (flags & flag) != 0);
    }
    const int16_t item = popUp(e, menu, 0);
    CP_MENU_KILL(menu);
    const uint32_t flag = item > 0 ? KELDCOM_SBIN_FLAGS_MENU_FLAG(uint32_t(item)) : 0;
    // Flipping the bit suits both kinds of item. With flags 5 and flag 4 the result is 1, and the
    // same choice again gives 5.
    return flag && setWord(e, row, kFFlag, flags ^ flag) ? 1 : 0;
}

/* ---- the pane ------------------------------------------------------------------------ */

void enableDelete(KELDCOM_SBIN_GUI_EDITOR *e)
{
    // Recomputes the button from the selection as it stands, so it has to be called after each
    // change of selection or rows.
    if (!e->window) return;
    uint32_t row = 0;
    const bool on = e->rv && N_RV_GET_FIRST_SELECTED_X(e->rv, &row) &&
                    KELDCOM_SBIN_DELETABLE(wordOf(e, row, kFFlag, 4), e->form);
    CP_ELEMENT_SETSTATE(e->window, KELDCOM_SBIN_PANE_DELETE, on ? 1 : 0);
}

// The values of every stored row's filter, asked for once the rows are there.
void queryValues(KELDCOM_SBIN_GUI_EDITOR *e)
{
    NTM_CURS *v = e->values;
    if (!v || !e->rows) return;
    NTM_QUERY *q = NTM_QUERY_NEW(&v->desc);
    if (!q) {
        CP_CORE_ERRORC("The filter values' query cannot be made", -108, kWhere);
        return;
    }
    bool any = false;
    // List 0 holds the stored rows. The index is also used as a row of the view, which relies on
    // stored rows coming first there.
    for (uint32_t i = 0, n = NTM_CURS_RECORD_COUNT(e->rows->rows, 0); i < n; i++) {
        const uint32_t filter = filterOf(e, i);
        if (!filter) continue;
        // The filters are joined with OR, so one query brings the values of all rows together.
        // KELDCOM_SBIN_GUI_PREDEFINED later separates them by filter.
        if (!NTM_QUERY_ADD_KEY_VALUE_EXT(&q, kFFilter, NTM_KEY_EQUAL, &filter, nullptr, NTM_QK_F_OR)) break;
        any = true;
    }
    if (!any) {   // no filter: no values
        // On this path the query was not given to the cursor, so it is disposed here. The old
        // values go too, or they would still be offered.
        NTM_QUERY_DISPOSE(&q);
        NTM_CURS_DATA_DISPOSE(v, 0);
        return;
    }
    NTM_CURS_SET_QUERY(v, q);
    if (!NTM_CURS_QUERY(v, nullptr, 0) && _NTM_CURS_EXISTS(v)) CP_CORE_ERRORC("The filter values cannot be read", -1, kWhere);
}

// Runs when rows have been read, on the first read and on later ones. Both pointers are null once
// the pane's window is closing, and then there is nothing to update.
void rowsRead(uintptr_t refcon)
{
    auto *e = reinterpret_cast<KELDCOM_SBIN_GUI_EDITOR *>(refcon);
    if (!e->rv || !e->window) return;
    // The column count doubles as the mark of the first read: the view starts with another count,
    // and setting it here makes later reads skip this block. The values' query therefore starts
    // from here once.
    if (e->rv->columnCount != (e->form ? 7 : 6)) {   // first read
        e->rv->columnCount = uint16_t(e->form ? 7 : 6);
        // The second member holds the column number shifted up by three bits: column 5 gives 40.
        for (uint16_t i = 0; i < e->rv->columnCount; i++) e->rv->slots[i] = {kColumnWidths[i], uint16_t(i << 3)};
        CP_ELEMENT_SETSTATE(e->window, KELDCOM_SBIN_PANE_ADD, 1);
        queryValues(e);
    }
    N_RV_SETMAX_NO_DRAW(e->rv, KELDCOM_SBIN_GUI_SETUP_ROW_COUNT(e->rows));
    // The selection is restored by record id, because a row can have another number after a read.
    // With id 0 the loop does not run, so a new row is not matched.
    for (uint32_t i = 0, n = KELDCOM_SBIN_GUI_SETUP_ROW_COUNT(e->rows); e->selectedId && i < n; i++)
        if (rowId(e, i) == e->selectedId) N_RV_SELECT_NONE_BUT_ONE(e->rv, i, 0);
    N_RV_REDRAW(e->rv);
    enableDelete(e);
}

void openRows(KELDCOM_SBIN_GUI_EDITOR *e)
{
    // Several endings of the server cursor lead here, such as a refused mount and a finished
    // query. The first one opens the rows and later ones do nothing.
    if (e->rows) return;
    e->rows = KELDCOM_SBIN_GUI_SETUP_OPEN(e->bin, e->paneIndex, e->form, rowsRead, reinterpret_cast<uintptr_t>(e));
}

void disposeCursor(NTM_CURS **c)
{
    // The cursor may have gone already, so it is disposed only if it still exists. The pointer is
    // cleared in both cases.
    if (*c && _NTM_CURS_EXISTS(*c)) NTM_CURS_DISPOSE(c);
    *c = nullptr;
}

void freeEditor(KELDCOM_SBIN_GUI_EDITOR *e)
{
    // Comes first: the editor was handed to the property lists as a callback argument, and it must
    // be withdrawn before the memory is released.
    KELDCOM_SBIN_GUI_PROPS_FORGET(reinterpret_cast<uintptr_t>(e));
    disposeCursor(&e->values);
    disposeCursor(&e->servers);
    KELDCOM_SBIN_GUI_SETUP_CLOSE(&e->rows);
    // Clears the pointer of whoever holds the editor, so it does not point at released memory.
    if (e->owner) *e->owner = nullptr;
    delete e;
}

CLS_CLIENT *connection(uint32_t which)
{
    const KELDACM_CLIENT_INFO *info = KELDCLM_GET_CURRENT_INFO();
    return info ? KELDACM_CLIENT_CONNECTION(info, which) : nullptr;
}

// Second step of the opening chain: value cursor, then server cursor, then rows. Each step starts
// when the one before it is ready or has failed, so a failure costs names or values but not the
// rows.
void openServers(KELDCOM_SBIN_GUI_EDITOR *e)
{
    if (e->servers || e->rows) return;
    e->servers = NTM_CURS_NEW(KELD_EVM_BASE_ID, kServerTable, kCursorFlags, connection(KELDACM_CONN_EVENT),
                              _KELDCOM_SBIN_GUI_SETUP_SRV_CURS, reinterpret_cast<uintptr_t>(e));
    if (!e->servers) openRows(e);   // no servers to name: the rows all the same
}

void paneOpening(CPWIND *w, KELDCOM_SBIN_GUI_EDITOR *e)
{
    e->window = w;
    CP_ELEMENT_SET_PROPERTY(w, KELDCOM_SBIN_PANE_TEXT, kPropTitle, GETRESSTR(KELDCOM_SBIN_STR, kStrPaneText));
    e->rv = N_RV_INIT_NEW(w, KELDCOM_SBIN_PANE_LIST, 2, 3, KELDCOM_SBIN_PANE_ADD, KELDCOM_SBIN_PANE_DELETE, 0, 0, 1, 0,
                          _KELDCOM_SBIN_GUI_SETUP_RV, reinterpret_cast<uintptr_t>(e));
    // One row before anything is read gives the "loading" text a cell to be drawn in.
    if (e->rv) N_RV_SETMAX_NO_DRAW(e->rv, 1);
    // Add stays off until rowsRead turns it on, since there are no rows to add to yet.
    CP_ELEMENT_SETSTATE(w, KELDCOM_SBIN_PANE_ADD, 0);
    CP_ELEMENT_SETSTATE(w, KELDCOM_SBIN_PANE_DELETE, 0);
    e->values = NTM_CURS_NEW(KELD_COM_BASE_ID, kValueTable, kCursorFlags, connection(KELDACM_CONN_CONTENT),
                             _KELDCOM_SBIN_GUI_SETUP_VAL_CURS, reinterpret_cast<uintptr_t>(e));
    // No cursor means no message to the hook either, so the next step is started from here.
    if (!e->values) {
        CP_CORE_ERRORC("The filter values cannot be opened", -1, kWhere);
        openServers(e);
    }
}

void addPane(uintptr_t refcon)
{
    auto *e = reinterpret_cast<KELDCOM_SBIN_GUI_EDITOR *>(refcon);
    // Called back through KELDCOM_SBIN_GUI_PROPS_INIT. A second call must not add the pane twice.
    if (e->added) return;
    if (!CP_PANE_ADD(e->host, nullptr, e->paneIndex, KELDCOM_SBIN_PANE_DITL, 0, _KELDCOM_SBIN_GUI_SETUP_PANE, e)) {
        CP_CORE_ERRORC("The filter editor's pane cannot be added", -108, kWhere);
        return;
    }
    e->added = 1;
    // The new pane comes to the front only when the host has nothing selected or its selected pane
    // has no window; otherwise the user's choice is left alone.
    if (CP_PANE_GET_SELECTED(e->host) == CP_PANE_NONE || !CP_PANE_GET_SELECTED_WIND(e->host))
        CP_PANE_SELECT(e->host, int32_t(e->paneIndex), 0);
}

}  // namespace

/* ---- cursors ------------------------------------------------------------------------- */

int32_t _KELDCOM_SBIN_GUI_SETUP_VAL_CURS(NTM_CURS *c, int32_t code, void *param, uintptr_t user)
{
    auto *e = reinterpret_cast<KELDCOM_SBIN_GUI_EDITOR *>(user);
    const auto *n = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    // Messages from another cursor are ignored. While the pointer is still null the message is
    // accepted, so one that arrives before NTM_CURS_NEW has returned is not lost; the cursor is
    // then noted below.
    if (e->values && c != e->values) return 0;
    // A refused mount continues the chain just as a successful one does. A mount message with its
    // flag set does not.
    if ((code == NTM_CURS_MSG_MOUNTED && !(n && n->flag)) || code == NTM_CURS_MSG_MOUNT_REFUSED) {
        e->values = c;
        openServers(e);
    }
    return 0;
}

int32_t _KELDCOM_SBIN_GUI_SETUP_SRV_CURS(NTM_CURS *c, int32_t code, void *param, uintptr_t user)
{
    auto *e = reinterpret_cast<KELDCOM_SBIN_GUI_EDITOR *>(user);
    const auto *n = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    if (e->servers && c != e->servers) return 0;
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        if (n && n->flag) break;
        e->servers = c;
        // A query is made only if the cursor has none, so mounting again reuses the one it has.
        if (!NTM_CURS_GET_QUERY(c)) NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
        // If the query cannot start, no QUERY_DONE can be counted on, so the rows are opened at
        // once. Otherwise they wait for that message and can show server names from their first
        // drawing.
        if (!NTM_CURS_QUERY(c, NTM_CURS_GET_QUERY(c), 0) && _NTM_CURS_EXISTS(c)) openRows(e);
        break;
    case NTM_CURS_MSG_MOUNT_REFUSED:
    case NTM_CURS_MSG_QUERY_DONE: openRows(e); break;
    default: break;
    }
    return 0;
}

/* ---- values and cells ---------------------------------------------------------------- */

std::vector<uint8_t> KELDCOM_SBIN_GUI_VALUE(const KELDCOM_SBIN_GUI_EDITOR *e, uint32_t row, uint32_t field)
{
    int32_t sel = 0;
    uint32_t index = 0;
    // Answers either an empty vector or exactly 64 bytes, so callers need just the empty() test
    // before they index. The bytes are a copy and stay valid when the cursor changes.
    if (!rowAt(e, row, &sel, &index) || !NTM_CURS_FIELD_IS_FILLED(e->rows->rows, sel, field, index)) return {};
    const uint8_t *p = NTM_CURS_FIELD_GET_PTR(e->rows->rows, sel, field, index);
    if (!p) return {};
    // A value never written is all zeros; a false flag is one zero byte that was.
    uint32_t type = 0, cls = 0;
    _KELDCOM_SBIN_GUI_SETUP_PROP_NAME(wordOf(e, row, kFProp, 4), &type, &cls, nullptr);
    if (cls != KELDCOM_SBIN_CLASS_BOOL && std::all_of(p, p + kValueSize, [](uint8_t b) { return b == 0; })) return {};
    return std::vector<uint8_t>(p, p + kValueSize);
}

std::string KELDCOM_SBIN_GUI_CELL(const KELDCOM_SBIN_GUI_EDITOR *e, uint32_t row, uint32_t column)
{
    uint8_t text[256] = {};
    // Until the rows have been read, whichever cell is asked for answers with the "loading" text.
    if (!e->rows || !e->rows->loaded) {
        GET_IND_STRING(text, KELDCOM_SBIN_STR, kStrLoading);
        return STR_TEXT(text);
    }
    // The cell codes are at the same time the field codes of the two values, so they can be passed
    // on directly.
    const std::vector<uint8_t> from = KELDCOM_SBIN_GUI_VALUE(e, row, KELDCOM_SBIN_CELL_FROM),
                               to = KELDCOM_SBIN_GUI_VALUE(e, row, KELDCOM_SBIN_CELL_TO);
    // The row structure points into the two vectors above, so they must live until the text is
    // made.
    const KELDCOM_SBIN_CELL_ROW r{wordOf(e, row, kFProp, 4),
                                  wordOf(e, row, kFMode, 2),
                                  wordOf(e, row, kFMatch, 2),
                                  wordOf(e, row, kFFlag, 4),
                                  from.empty() ? nullptr : from.data(),
                                  to.empty() ? nullptr : to.data(),
                                  uint32_t(from.size()),
                                  uint32_t(to.size())};
    KELDCOM_SBIN_CELL_TEXT(r, column, e->form, e->servers, text, nullptr);
    return STR_TEXT(text);
}

std::vector<std::string> KELDCOM_SBIN_GUI_PREDEFINED(const KELDCOM_SBIN_GUI_EDITOR *e, uint32_t filter)
{
    std::vector<std::string> out;
    if (!e || !e->values || !filter) return out;
    // Reads list 0, the stored values; ones newly entered in the dialog are not offered before
    // they are written and read again.
    for (uint32_t i = 0, n = NTM_CURS_RECORD_COUNT(e->values, 0); i < n; i++) {
        uint32_t f = 0;
        NTM_CURS_FIELD_GET(e->values, 0, kFFilter, i, &f, 4);
        const uint8_t *data = NTM_CURS_FIELD_GET_PTR(e->values, 0, kFData, i);
        if (f == filter && data) out.push_back(STR_TEXT(data));
    }
    return out;
}

void _KELDCOM_SBIN_GUI_SETUP_RV(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    auto *e = reinterpret_cast<KELDCOM_SBIN_GUI_EDITOR *>(rv->userData);
    CPGDI *g = N_RV_GET_GDI(rv);
    if (!e || !g) return;
    uint8_t text[256] = {};
    if (code == N_RV_CODE_HEADER) {
        // The headers depend on bin or form and stay blank until the columns have been set up by
        // the first read.
        if (!e->rows || !e->rows->loaded) return;
        KELDCOM_SBIN_HEADER_TEXT(column, e->form, text);
    } else if (code == N_RV_CODE_CELL) {
        if (e->rows && e->rows->loaded) {
            const uint32_t flags = wordOf(e, row, kFFlag, 4);
            if (flags & KELDCOM_SBIN_FIXING_FLAG(column))   // a part the form fixed
                GDI_SET_FORE_RGB(g, ap.dimmedText.red, ap.dimmedText.green, ap.dimmedText.blue);
            // One value runs from column 2 across 3 and 4.
            if (column == KELDCOM_SBIN_COL_VALUE && wordOf(e, row, kFMode, 2) != KELDCOM_SBIN_OPER_BETWEEN) {
                const N_RV_SLOT *and_ = N_RV_GET_COL_BY_NUM(rv, KELDCOM_SBIN_COL_AND),
                                *to = N_RV_GET_COL_BY_NUM(rv, KELDCOM_SBIN_COL_TO);
                // With the starting widths the cell becomes 100 + 30 + 100 = 230 wide. The widths
                // are read from the view, and a column that is not found adds nothing.
                cell.right = int16_t(cell.right + (and_ ? and_->width : 0) + (to ? to->width : 0));
            }
        } else if (column != 0) {
            // Before the rows are there, only column 0 goes on to draw, so "loading" appears once.
            return;
        }
        STR_SET_TEXT(text, KELDCOM_SBIN_GUI_CELL(e, row, column), 255);
    } else {
        return;
    }
    cell.left = int16_t(cell.left + 3);
    DRW_STRING_BOX(g, text, cell, 0);
}

// Answers 1 when something was stored or an entry has begun, and 0 when the click had no effect. A
// part the form has fixed is stopped by KELDCOM_SBIN_EDITABLE before any menu or dialog opens.
int32_t KELDCOM_SBIN_GUI_CLICK(KELDCOM_SBIN_GUI_EDITOR *e, uint32_t row, uint32_t column)
{
    if (!e || !e->rows || !e->rows->loaded || row >= KELDCOM_SBIN_GUI_SETUP_ROW_COUNT(e->rows)) return 0;
    if (!KELDCOM_SBIN_EDITABLE(wordOf(e, row, kFFlag, 4), column, e->form)) return 0;
    const uint32_t prop = wordOf(e, row, kFProp, 4), oper = wordOf(e, row, kFMode, 2);
    uint32_t type = 0, cls = 0;
    _KELDCOM_SBIN_GUI_SETUP_PROP_NAME(prop, &type, &cls, nullptr);
    switch (column) {
    case KELDCOM_SBIN_COL_PROP: return chooseProperty(e, row);
    case KELDCOM_SBIN_COL_OPER: return chooseOperator(e, row, cls);
    case KELDCOM_SBIN_COL_VALUE:
    case KELDCOM_SBIN_COL_AND:
    case KELDCOM_SBIN_COL_TO: {
        // Operator and column together choose the field, so a click in column 3 or 4 can still
        // reach the single value drawn across them.
        const uint32_t field = KELDCOM_SBIN_VALUE_CELL(oper, column);
        return field == KELDCOM_SBIN_CELL_NONE ? 0 : editValue(e, row, column, field);
    }
    case KELDCOM_SBIN_COL_MATCH: return editMatch(e, row);
    case KELDCOM_SBIN_COL_FLAGS: return e->form ? editRowFlags(e, row) : 0;
    default: return 0;
    }
}

/* ---- the pane's hook ----------------------------------------------------------------- */

uint32_t _KELDCOM_SBIN_GUI_SETUP_PANE(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el, uintptr_t b,
                                      void *user)
{
    auto *e = static_cast<KELDCOM_SBIN_GUI_EDITOR *>(user);
    // Without an editor the window gets just the standard behaviour.
    if (!e) return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
    switch (msg) {
    case CP_WM_INIT: paneOpening(w, e); break;
    case CP_WM_HIT:
        if (index == KELDCOM_SBIN_PANE_LIST && e->rv) {
            uint16_t column = 0;
            const uint32_t res = N_RV_HANDLE_EXTENDED(e->rv, nullptr, nullptr, &column);
            uint32_t row = 0;
            // A click on the row already selected counts too, or a second cell of the same row
            // could not be edited.
            if ((res == N_RV_R_CHANGED || res == N_RV_R_SAME || res == N_RV_R_OPEN) &&
                N_RV_GET_FIRST_SELECTED_X(e->rv, &row))
                KELDCOM_SBIN_GUI_CLICK(e, row, column);
            return 1;
        }
        if (index == KELDCOM_SBIN_PANE_ADD && e->rows) {
            if (KELDCOM_SBIN_GUI_SETUP_ADD(e->rows) && e->rv) {
                // The view must know the larger count before its last row can be selected: from 3
                // rows to 4, row 3 is selected.
                N_RV_SETMAX(e->rv, KELDCOM_SBIN_GUI_SETUP_ROW_COUNT(e->rows));
                N_RV_SELECT_NONE_BUT_ONE(e->rv, KELDCOM_SBIN_GUI_SETUP_ROW_COUNT(e->rows) - 1, 1);
            }
            return 1;
        }
        if (index == KELDCOM_SBIN_PANE_DELETE && e->rows && e->rv) {
            uint32_t row = 0;
            if (N_RV_GET_FIRST_SELECTED_X(e->rv, &row) && KELDCOM_SBIN_GUI_SETUP_DELETE(e->rows, row)) {
                // The selection is dropped before the count shrinks, so it cannot point past the
                // last row.
                N_RV_SELECT_NONE(e->rv, 0);
                N_RV_SETMAX(e->rv, KELDCOM_SBIN_GUI_SETUP_ROW_COUNT(e->rows));
                enableDelete(e);
            }
            return 1;
        }
        break;
    case CP_WM_RVSELECT: {
        uint32_t row = 0;
        // The id is kept for rowsRead, which uses it to find the row again after the next read.
        if (e->rv && N_RV_GET_FIRST_SELECTED_X(e->rv, &row)) e->selectedId = rowId(e, row);
        enableDelete(e);
        break;
    }
    case CP_WM_RVENTRYEND:
        // The cell entry ends: the buffer goes to its field.
        if (e->editField) {
            uint32_t type = 0, cls = 0;
            _KELDCOM_SBIN_GUI_SETUP_PROP_NAME(wordOf(e, e->editRow, kFProp, 4), &type, &cls, nullptr);
            // Text goes back as text. The other classes left a host-order word in the buffer,
            // which setBigWord turns round for storing.
            if (cls == KELDCOM_SBIN_CLASS_TEXT) {
                setText(e, e->editRow, e->editField, STR_TEXT(e->edit));
            } else {
                uint32_t v = 0;
                memcpy(&v, e->edit, 4);
                setBigWord(e, e->editRow, e->editField, v);
            }
            // Ends the wait, so another end message does not write the buffer again.
            e->editField = 0;
        }
        break;
    case CP_WM_PANEDONE:
        // With discard set, the rows are left unconfirmed when the pane finishes.
        if (!e->discard) KELDCOM_SBIN_GUI_SETUP_CONFIRM(e->rows);
        break;
    case CP_WM_KILLBEGIN:   // the row view goes with the elements
        // The text input must let go of the view before the elements are destroyed. With both
        // pointers null, rowsRead, setField and enableDelete leave the window alone from here on.
        if (e->rv) _N_RV_FORGET_TEXT_INPUT(e->rv);
        e->rv = nullptr;
        e->window = nullptr;
        break;
    case CP_WM_KILLED: {
        // The standard handler runs first and its answer is kept, because the editor is gone after
        // freeEditor and must not be used again.
        const uint32_t r = CP_WIND_STD_EVENT(w, msg, a, index, el, b);
        freeEditor(e);
        return r;
    }
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
}

/* ---- the predefined values of a form row ---------------------------------------------- */

namespace {

// The value rows of the filter: stored ones (list 0) and new ones (the selection).
struct PredefRow {
    int32_t sel;
    uint32_t index;
};
// The position in the result is the dialog's row number: stored values first, then new ones. It is
// built afresh at each use, because removing a record shifts the indices after it.
std::vector<PredefRow> predefRows(const KELDCOM_SBIN_GUI_EDITOR *e)
{
    std::vector<PredefRow> out;
    for (int32_t sel : {0, 1})
        for (uint32_t i = 0, n = NTM_CURS_RECORD_COUNT(e->values, sel); i < n; i++) {
            uint32_t f = 0;
            NTM_CURS_FIELD_GET(e->values, sel, kFFilter, i, &f, 4);
            if (f == e->filter) out.push_back({sel, i});
        }
    return out;
}

// Lives on the stack of editPredefined while the dialog runs. The row view is part of it and
// points back to it through userData.
struct PredefDialog {
    KELDCOM_SBIN_GUI_EDITOR *e;
    N_RV rv;
};

void predefDraw(N_RV *rv, uint16_t code, uint16_t row, uint16_t, CP_RECT cell, uint32_t)
{
    auto *d = reinterpret_cast<PredefDialog *>(rv->userData);
    if (code != N_RV_CODE_CELL || !d) return;
    const std::vector<PredefRow> rows = predefRows(d->e);
    if (row >= rows.size()) return;
    const uint8_t *data = NTM_CURS_FIELD_GET_PTR(d->e->values, rows[row].sel, kFData, rows[row].index);
    cell.left = int16_t(cell.left + 3);
    if (data) DRW_STRING_BOX(N_RV_GET_GDI(rv), data, cell, 0);
}

}  // namespace

uint32_t _KELDCOM_SBIN_GUI_SETUP_PREDEF_CLEANUP(CPWIND *w, uint16_t *width, uint16_t *height)
{
    // The standard layout goes first, because the final height is needed for the two buttons
    // below.
    _CP_STDDLG_ASK_LIST_MULTI_ITEMS_CLEANUP(w, width, height);
    // Add and remove stay at the left, on the buttons' line.
    for (uint16_t item : {kPredefAdd, kPredefRemove}) {
        CP_RECT r{};
        if (!CP_ELEMENT_GETPOS(w, item, &r)) continue;
        // Puts the button's bottom edge 8 above the dialog's: height 200 and bottom 150 give a
        // move of 42, to 192.
        DRW_OFFSETRECT(&r, 0, int16_t(int16_t(*height) - 8 - r.bottom));
        CP_ELEMENT_SETPOS_EXTENDED(w, item, &r, 0);
    }
    return 1;
}

uint32_t _KELDCOM_SBIN_GUI_SETUP_PREDEF_DLG(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el,
                                            uintptr_t b, void *user)
{
    auto *d = static_cast<PredefDialog *>(user);
    switch (msg) {
    case CP_WM_INIT: {
        uint8_t title[256];
        STR_SET_TEXT(title, kEditValues, 255);
        CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, title);
        // These members have to be filled before N_RV_INIT_EXTENDED, which works on this structure
        // instead of making one.
        d->rv.element = kPredefList;
        d->rv.vBar = kPredefBar;
        d->rv.columnCount = 1;
        d->rv.userData = reinterpret_cast<uintptr_t>(d);
        N_RV *rv = N_RV_INIT_EXTENDED(&d->rv, w, predefDraw, N_RV_O_BACKGROUNDS | N_RV_O_HGRID);
        if (!rv) return 1;
        CP_RECT l{};
        CP_ELEMENT_GETPOS(w, kPredefList, &l);
        // The single column fills the list's width, but is at least 16.
        rv->slots[0].width = uint16_t(std::max(16, l.right - l.left));
        N_RV_SETMAX_NO_DRAW(rv, uint32_t(predefRows(d->e).size()));
        CP_WIND_ADD_FOCUS(w, kPredefList);
        CP_WIND_SET_PROPERTY(w, CP_WIND_P_CLEANUP, 0, reinterpret_cast<void *>(_KELDCOM_SBIN_GUI_SETUP_PREDEF_CLEANUP));
        return 0;
    }
    case CP_WM_HIT: {
        NTM_CURS *v = d->e->values;
        switch (index) {
        case kPredefList: N_RV_HANDLE_EXTENDED(&d->rv, nullptr, nullptr, nullptr); return 1;
        case kPredefAdd: {
            uint8_t text[256] = {}, prompt[256];
            STR_SET_TEXT(prompt, kEnterValue, 255);
            // Cancelling and confirming an empty text both leave the list as it was.
            if (!CP_STDDLG_ASK_STRING(text, prompt) || !text[0]) return 1;
            if (!NTM_CURS_SELECTION_CREATE_MORE(v, 1, 0)) return 1;
            // The new record is the last of list 1. It gets the filter's id at once, because
            // predefRows would not show it without one.
            const uint32_t at = NTM_CURS_RECORD_COUNT(v, 1) - 1;
            NTM_CURS_FIELD_SET_BY_VAL(v, 1, kFFilter, at, d->e->filter);
            uint8_t data[kValueSize] = {};
            // The dialog's text may be longer than the field, so it is cut to 63 characters behind
            // its length byte.
            STR_SET_TEXT(data, STR_TEXT(text), kValueSize - 1);
            NTM_CURS_FIELD_SET_EXTENDED(v, 1, kFData, at, data, kValueSize, NTM_CURS_SET_QUIET);
            N_RV_SETMAX(&d->rv, uint32_t(predefRows(d->e).size()));
            return 1;
        }
        case kPredefRemove: {
            uint32_t row = 0;
            // The rows are taken once, before anything is removed; both calls below need the list
            // and index from that moment.
            const std::vector<PredefRow> rows = predefRows(d->e);
            if (!N_RV_GET_FIRST_SELECTED_X(&d->rv, &row) || row >= rows.size()) return 1;
            // A stored value is also marked for deletion, which is carried out on OK. A new one
            // exists only in list 1 and is simply dropped.
            if (rows[row].sel == 0) NTM_CURS_RECORD_DELETE(v, rows[row].index, 0);
            NTM_CURS_DATA_REMOVE_ONE(v, rows[row].sel, rows[row].index);
            N_RV_SELECT_NONE(&d->rv, 0);
            N_RV_SETMAX(&d->rv, uint32_t(predefRows(d->e).size()));
            return 1;
        }
        case kPredefOk:
        case kPredefCancel: CP_DLG_DONE(w, index == kPredefOk ? 1 : 0); return 1;
        default: break;
        }
        break;
    }
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
}

namespace {

// OK writes the list's changes (marked deletions, new values); cancel
// drops them and the list is read again.
int32_t editPredefined(KELDCOM_SBIN_GUI_EDITOR *e)
{
    NTM_CURS *v = e->values;
    if (!v) return 0;
    PredefDialog d{e, {}};
    const bool ok = CP_DLG_DO(KELDCOM_SBIN_PREDEF_DLOG, kDialogKind, _KELDCOM_SBIN_GUI_SETUP_PREDEF_DLG, &d) == 1;
    bool written = true;
    if (ok) {
        // Deletions go before insertions, and the insertion is tried even when the deletion
        // failed. Either failure makes the answer 0.
        if (v->deleteCount && NTM_CURS_DELETED_DELETE(v, 0) != 1) written = false;
        if (NTM_CURS_RECORD_COUNT(v, 1) && NTM_CURS_SELECTION_INSERT(v, 0) != 1) written = false;
        if (!written) CP_CORE_ERRORC("The predefined values were not all written", -1, kWhere);
    }
    // The new records are dropped from list 1 after OK as well: those that were written come back
    // as stored ones with the query that follows.
    NTM_CURS_DATA_DISPOSE(v, 1);
    queryValues(e);
    return ok && written ? 1 : 0;
}

}  // namespace

/* ---- making and releasing ------------------------------------------------------------- */

KELDCOM_SBIN_GUI_EDITOR *KELDCOM_SBIN_GUI_SETUP_ADD_PANE(CPPANE *host, uint32_t paneIndex, uint32_t bin, bool form)
{
    if (!host) return nullptr;
    auto *e = new (std::nothrow) KELDCOM_SBIN_GUI_EDITOR{};
    if (!e) {
        CP_CORE_ERRORC("No memory for the filter editor", -108, kWhere);
        return nullptr;
    }
    // addPane reads the host and the pane's index, so the members are set before it is registered
    // below.
    e->bin = bin;
    e->paneIndex = paneIndex;
    e->form = form ? 1 : 0;
    e->host = host;
    if (!KELDCOM_SBIN_GUI_PROPS_INIT(addPane, reinterpret_cast<uintptr_t>(e))) {
        // A plain delete is enough here: no cursor, rows or pane exist yet.
        delete e;
        return nullptr;
    }
    return e;
}

void KELDCOM_SBIN_GUI_EDITOR_RELEASE(KELDCOM_SBIN_GUI_EDITOR **editor)
{
    if (!editor || !*editor) return;
    KELDCOM_SBIN_GUI_EDITOR *e = *editor;
    *editor = nullptr;
    if (e->added) {   // the pane's closing frees it
        // The caller's pointer is already cleared, so freeEditor must not write through it when
        // the pane closes, perhaps much later.
        e->owner = nullptr;
        return;
    }
    e->owner = nullptr;
    // No pane means no CP_WM_KILLED, so the editor is released here. This also withdraws the
    // addPane callback still waiting for it.
    freeEditor(e);
}
