/*
 * projpane.cpp -- the project element's full-form pane (item list 3424):
 * its build, layout and dividers, and the item list with its drawing,
 * sorting, dragging, opening, selection and context menu (projelem.h).
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "content/binitems.h"
#include "content/binlist.h"
#include "content/clipres.h"
#include "content/comhooks.h"
#include "content/itemfilt.h"
#include "content/projreq.h"
#include "content/thingprop.h"
#include "controls/divider.h"
#include "controls/rowedit.h"
#include "controls/rowview.h"
#include "controls/stddlg.h"
#include "controls/treeview.h"
#include "core/input.h"
#include "core/msgqueue.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/tools.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/ctxmenu.h"
#include "gui/drag.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "gui/wind.h"
#include "ui/content/dispattr.h"
#include "ui/content/guicodes.h"
#include "ui/content/guidrop.h"
#include "ui/content/guiglue.h"
#include "ui/content/projelem.h"
#include "ui/content/sbingui.h"
#include "ui/content/tmpldlg.h"

namespace {

constexpr int16_t kToolbar = 78, kToolbarTall = 158, kMonitorWidth = 182, kFormSlack = 532;
constexpr int16_t kSbinHeight = 140, kPritHeight = 110;
constexpr int32_t kSbinPaneFlags = 46;
constexpr uint16_t kRowHeight = 17, kIconColumn = 25, kTextColumn = 150, kPropertyColumn = 50;
constexpr uint32_t kProjectWindowOptions = 0x86F7;
constexpr uint16_t kRed = 49152, kGreen = 32768, kBright = 65535, kBrightGreenBlue = 32768, kLight = 0x8000;
constexpr uint32_t kRightsAttach = 0x4, kRightsAttachForm = 0x2, kRightsWordAttachForm = 53;
constexpr uint32_t kStandardItems = 7;
constexpr const char *kWhere = "[PROJECT ELEMENT]";
// This table, kColumnTitles and kSortFields share one index, the fixed column's number. Column 0
// holds the icon and so has neither property nor title.
const uint32_t kColumnProperties[KELD_GUI_COM_PROJECT_FIXED_COLUMNS] = {0, CP_FOURCC("NAME"), CP_FOURCC("DATE"),
                                                                         CP_FOURCC("DURA")};
const int16_t kColumnTitles[KELD_GUI_COM_PROJECT_FIXED_COLUMNS] = {0, KELD_GUI_COM_PROJECT_STR_NAME,
                                                                    KELD_GUI_COM_PROJECT_STR_DATE,
                                                                    KELD_GUI_COM_PROJECT_STR_DURATION};
// Sorting goes by the plain date and duration fields, while drawRow shows their text forms. The
// icon column sorts by type.
const uint32_t kSortFields[KELD_GUI_COM_PROJECT_FIXED_COLUMNS] = {KELD_ITEM_F_TYPE, KELD_ITEM_F_NAME, KELD_ITEM_F_DATE,
                                                                   KELD_ITEM_F_DURATION};
const uint16_t kOverlayIcons[KELD_GUI_COM_PROJECT_OVERLAYS] = {3356, 3357, 3353, 2001, 3360, 3335, 3355, 3358};
const uint32_t kAcceptedFlavours[] = {CP_FOURCC("TLIN"), CP_FOURCC("CLIP"), CP_FOURCC("MEDI"), KELD_GUI_FLAVOR_THINGS,
                                      CP_FOURCC("hfs ")};
// The first byte is the length, as append expects: 2 for the space and the parenthesis, 1 for each
// of the others.
const uint8_t kOpenParen[] = "\x02 (", kCloseParen[] = "\x01)", kSeparator[] = "\x01-";

// The row being drawn (one set for the whole program).
struct {
    // Filled at ROWSTART and read by the cells that follow, so it holds for one row at a time and
    // depends on the N_RV_F_ROWSTART flag that listMake sets.
    uint32_t dispAttr;
    uint8_t placeholder, subClip;
} gRow;

// The row view's user data is the element that listMake hands over. A closing element comes back
// as null, which turns the row view's callbacks into no-ops.
KELD_GUI_COM_PROJECT_ELEMENT *elementOf(N_RV *rv)
{
    auto *e = rv ? reinterpret_cast<KELD_GUI_COM_PROJECT_ELEMENT *>(rv->userData) : nullptr;
    return e && !e->flags[KELD_GUI_COM_PROJECT_B_CLOSING] ? e : nullptr;
}

// Both strings keep their length in byte 0. Text that would take the length past 255 is cut, so
// the target needs 256 bytes: a length of 4 plus a string of 2 gives 6.
void append(uint8_t *to, const uint8_t *s)
{
    for (uint32_t i = 1; i <= s[0] && to[0] < 255; i++) to[++to[0]] = s[i];
}

void appendNumber(uint8_t *to, int32_t n)
{
    uint8_t s[32];
    // 31 characters fit behind the length byte; a 32-bit number needs 11 at most, sign included.
    STR_SET_TEXT(s, std::to_string(n), 31);
    append(to, s);
}

bool has(const KELD_GUI_COM_PROJECT_ELEMENT *e, uint32_t bit) { return (e->options & bit) != 0; }

/* ---- layout ---- */

CP_RECT rect(int32_t top, int32_t left, int32_t bottom, int32_t right)
{
    // A part that gets no room becomes empty instead of inverted: top 100 with bottom 60 gives
    // bottom 100. PANE_LAYOUT relies on this when it skips empty hosts.
    return CP_RECT{int16_t(top), int16_t(left), int16_t(std::max(top, bottom)), int16_t(std::max(left, right))};
}

// The finder makes the toolbar taller but counts only with the toolbar itself: 0 without it, 78
// with it, 158 with both.
int16_t toolbarHeight(uint32_t o)
{
    if (!(o & KELD_GUI_COM_PROJECT_O_TOOLBAR)) return 0;
    return (o & KELD_GUI_COM_PROJECT_O_FINDER) ? kToolbarTall : kToolbar;
}

// Without a pane window the rectangle stays all zero.
CP_RECT paneRect(const KELD_GUI_COM_PROJECT_ELEMENT *e)
{
    CP_RECT r{};
    if (e->paneWindow) CP_WIND_GET_PROPERTY(e->paneWindow, CP_WIND_P_RECT, &r);
    return r;
}

// An element's number is also its index in l.at, so the two must stay in step. Parts that the
// layout left out have a zero rectangle and are placed with no size.
void place(CPWIND *w, const KELD_GUI_COM_PROJECT_LAYOUT &l)
{
    for (uint16_t i = 1; i <= KELD_GUI_COM_PROJECT_E_COUNT; i++) {
        if (i == KELD_GUI_COM_PROJECT_E_VBAR || i == KELD_GUI_COM_PROJECT_E_HBAR || i == KELD_GUI_COM_PROJECT_E_REMOVE ||
            i == KELD_GUI_COM_PROJECT_E_PRIT_VBAR || i == KELD_GUI_COM_PROJECT_E_PRIT_HBAR ||
            i == KELD_GUI_COM_PROJECT_E_PRIT_DELETE)
            continue;   // the row views place their bars and buttons
        if (CP_ELEMENT_FIND_BY_INDEX(w->elements, i)) CP_ELEMENT_SETPOS_EXTENDED(w, i, &l.at[i], 0);
    }
}

/* ---- the item list ---- */

bool brightText(N_RV *rv)
{
    CP_RGB fg{};
    GDI_GET_FORE(N_RV_GET_GDI(rv), &fg);
    // The green part stands for the brightness of the whole text colour: 32768 counts as bright,
    // 32767 does not.
    return fg.green >= kLight;
}

// A clip takes the icon of its clip kind, anything else the icon of its entry in the thing table.
// Whatever has no icon of its own falls back to kindIcons[0].
void drawIcon(KELD_GUI_COM_PROJECT_ELEMENT *e, N_RV *rv, uint16_t row, const CP_RECT &cell)
{
    uint32_t kind = 0;
    KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_TYPE, row, &kind);
    const CP_CICON *icon = nullptr;
    if (kind == KELD_GUI_THING_CLIP) {
        uint32_t clipKind = 0;
        if (KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_KIND, row, &clipKind))
            icon = KELD_GUI_COM_GET_KIND_ICON(clipKind & 0xFFFF);
    } else {
        const int32_t k = KELD_COM_PROJECT_KIND_OF(kind);
        if (k >= 0) icon = e->kindIcons[k];
    }
    if (!icon) icon = e->kindIcons[0];
    CPGDI *g = N_RV_GET_GDI(rv);
    // A 16 by 16 icon, 1 below the cell's top: a 17 high row at 100 to 117 has its icon at 101 to
    // 117, so a lower row height would make it overlap the next row.
    const CP_RECT at{int16_t(cell.top + 1), int16_t(cell.left + 4), int16_t(cell.top + 17), int16_t(cell.left + 20)};
    if (icon) DRW_DRAW_CICON(g, at, icon);
    uint8_t linked = 0, locked = 0;
    KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_LINKED, row, &linked);
    KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_LOCKED, row, &locked);
    // The badge sits in the icon's lower right corner, 12 wide for a link and 10 for a lock. An
    // item that is both linked and locked shows the link.
    const int16_t size = linked ? 12 : 10;
    const CP_CICON *overlay = linked ? e->overlayIcons[KELD_GUI_COM_PROJECT_OVERLAY_LINK]
                              : locked ? e->overlayIcons[KELD_GUI_COM_PROJECT_OVERLAY_LOCKED]
                                       : nullptr;
    if (overlay)
        DRW_DRAW_CICON(g, CP_RECT{int16_t(at.bottom - size), int16_t(at.right - size), at.bottom, at.right}, overlay);
    DRW_MOVETO(g, int16_t(at.right - 3), int16_t(cell.bottom - 3));
}

void drawRow(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    KELD_GUI_COM_PROJECT_ELEMENT *e = elementOf(rv);
    if (!e) return;
    CPGDI *g = N_RV_GET_GDI(rv);
    uint8_t text[256] = {0};
    switch (code) {
    case N_RV_CODE_ROWSTART:
        // Cleared first, so a field that cannot be read is 0 and does not keep the value of the
        // row drawn before.
        gRow = {};
        KELD_COM_PROJECT_ITEM_GET_DISPATTR(e->object, row, &gRow.dispAttr);
        KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_PLACEHOLDER, row, &gRow.placeholder);
        KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_SUBCLIP, row, &gRow.subClip);
        return;
    case N_RV_CODE_HEADER:
        DRW_MOVETO(g, int16_t(cell.left + 3), int16_t(cell.bottom - 3));
        if (column == 0) return;
        _KELD_GUI_COM_PROJECT_HEADER_TEXT(e, column, text);
        N_RV_DRAW_TEXT(rv, text, cell.right);
        return;
    case N_RV_CODE_CELL: break;
    default: return;
    }
    gKELD_GUI_COM_PROJECT_CELL_DRAWS++;
    // The display attribute has to be set before brightText looks, since the red or green below is
    // chosen to suit the text colour then in force.
    if (gRow.dispAttr) {
        KELD_GUI_COM_SET_RV_DISPATTR(g, &cell, KELD_GUI_DISPATTR(gRow.dispAttr),
                                     column != 0 && N_RV_GET_SELECTED(rv, row));
    }
    const bool bright = brightText(rv);
    // A placeholder that is also a sub-clip is drawn red. On bright text both colours use their
    // full-strength form, otherwise the darker one.
    if (gRow.placeholder) GDI_SET_FORE_RGB(g, bright ? kBright : kRed, 0, 0);
    else if (gRow.subClip) GDI_SET_FORE_RGB(g, 0, bright ? kBright : kGreen, bright ? kBrightGreenBlue : 0);
    if (column == 0) {
        drawIcon(e, rv, row, cell);
        return;
    }
    // Names, dates and durations have fields of their own; the property columns follow on from
    // there, so column 4 reads field 10 and column 5 field 11.
    uint32_t field = 0;
    if (column == 1) field = KELD_ITEM_F_NAME;
    else if (column == 2) field = KELD_ITEM_F_DATE_TEXT;
    else if (column == 3) field = KELD_ITEM_F_DURATION_TEXT;
    else field = column + 6;
    // A column past the last text field stays blank.
    if (field > KELD_ITEM_F_COLUMN_LAST) return;
    KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, field, row, text);
    N_RV_DRAW_TEXT(rv, text, cell.right);
}

int32_t sortColumn(N_RV *rv, uint32_t column, int32_t descending)
{
    KELD_GUI_COM_PROJECT_ELEMENT *e = elementOf(rv);
    // With Shift held the column joins the present sort instead of replacing it.
    return e ? _KELD_GUI_COM_PROJECT_SORT(e, column, descending, CP_CORE_GET_MODKEYS() & CP_MODKEY_SHIFT) : 0;
}

void dragOut(N_RV *rv)
{
    KELD_GUI_COM_PROJECT_ELEMENT *e = elementOf(rv);
    if (!e) return;
    std::vector<KELD_GUI_DROPPED_THING> things = KELD_GUI_COM_PROJECT_SELECTION_LIST(e);
    if (things.size() < 2) return;
    const uint32_t id = e->id;
    KELD_GUI_DROPPED_THING_SWAP(things.data(), uint32_t(things.size()));
    CPDD_FLAVOR f{};
    f.flavor = KELD_GUI_FLAVOR_THINGS;
    // The flavour points into the vector's own memory, so things must stay alive and unchanged in
    // size until CP_DRAG has returned.
    f.data = reinterpret_cast<uintptr_t>(things.data());
    f.size = uint32_t(things.size() * sizeof(KELD_GUI_DROPPED_THING));
    // While this is set, selectionChanged and the RVEMPTY message leave the stored selection and
    // the monitor as they are.
    e->dragging = 1;
    CP_DRAG(rv->window, rv->element, &f, 1, nullptr, nullptr, 0);
    // The element may have gone during the drag.
    if (KELD_GUI_COM_PROJECT_ELEMENT *still = _KELD_GUI_COM_PROJECT_ELEMENT_FIND(id)) {
        still->dragging = 0;
        still->flags[KELD_GUI_COM_PROJECT_B_TREE_SELECTION] = 1;
    }
}

// Counts of the selected items per kind, in the thing table's order.
struct Counts {
    uint32_t kind[KELD_COM_PROJECT_KINDS] = {};
    uint32_t total = 0;
    uint32_t kinds() const { return uint32_t(std::count_if(std::begin(kind), std::end(kind), [](uint32_t n) { return n; })); }
};

// Walks all rows and sorts the selected ones into the order given by KELD_COM_PROJECT_KIND_OF.
// Without a row view every count is 0.
Counts countSelection(KELD_GUI_COM_PROJECT_ELEMENT *e)
{
    Counts c;
    for (uint32_t r = 0; e->rv && r < e->rv->rowCount; r++) {
        if (!N_RV_GET_SELECTED(e->rv, r)) continue;
        uint32_t kind = 0;
        KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_TYPE, r, &kind);
        const int32_t k = KELD_COM_PROJECT_KIND_OF(kind);
        // An item of unknown kind counts in the total alone. Callers therefore test both total and
        // kind: a total of 1 does not yet say what the item is.
        if (k >= 0) c.kind[k]++;
        c.total++;
    }
    return c;
}

int32_t clipKind()
{
    return KELD_COM_PROJECT_KIND_OF(KELD_GUI_THING_CLIP);
}

void selectionChanged(KELD_GUI_COM_PROJECT_ELEMENT *e)
{
    // Selections made by a restore or a drag are not the user's; storing them would overwrite the
    // selection that is to be restored.
    if (e->flags[KELD_GUI_COM_PROJECT_B_RESTORING] || e->dragging || !e->rv) return;
    uint32_t first = 0;
    if (!N_RV_GET_FIRST_SELECTED_X(e->rv, &first)) {
        // With nothing selected the stored selection is dropped too, or the next sort or refresh
        // would bring it back. Clip 0 empties the monitor.
        e->stored.clear();
        _KELD_GUI_COM_PROJECT_MONITOR_CUE(e, 0, nullptr);
        _KELD_GUI_COM_PROJECT_TOOLBAR_SELECTION(e);
        return;
    }
    _KELD_GUI_COM_PROJECT_SELECTION_STORE(e);
    _KELD_GUI_COM_PROJECT_TOOLBAR_SELECTION(e);
    // Set before the clip is cued, because the browser's hook and trimElapsed read it later. The 0
    // stands if the field cannot be read.
    e->trimIn = 0;
    KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_FROM, first, &e->trimIn);
    uint32_t kind = 0, clip = 0;
    uint8_t name[256] = {0};
    if (KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_TYPE, first, &kind) && kind == KELD_GUI_THING_CLIP &&
        KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_ID, first, &clip))
        KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_NAME, first, name);
    // The first selected row alone decides what is cued. If it is no clip, or its id cannot be
    // read, the monitor gets clip 0 and is emptied.
    _KELD_GUI_COM_PROJECT_MONITOR_CUE(e, kind == KELD_GUI_THING_CLIP ? clip : 0, name);
    // The toolbar's buttons, the property view and the monitor follow the
    // selection once they are there.
}

// The item list has the focus of the pane window.
bool listFocused(const KELD_GUI_COM_PROJECT_ELEMENT *e, CPWIND *w)
{
    // Both the window and the element must match, since element numbers repeat from window to
    // window.
    uint16_t index = 0;
    return e->rv && CP_WIND_GETFOCUS(&index) == w && index == KELD_GUI_COM_PROJECT_E_LIST;
}

// The remove button: with a current bin and a selection, the question and
// what it answers.
void removeButton(KELD_GUI_COM_PROJECT_ELEMENT *e)
{
    uint32_t first = 0;
    if (!e->rv || !e->currentInfo.id || !N_RV_GET_FIRST_SELECTED_X(e->rv, &first)) return;
    // The button takes the same path as the Clear message and the context menu's Clear, so the
    // three behave alike.
    _KELD_GUI_COM_PROJECT_LIST_EDIT(e, CP_WM_CLEAR);
}

void openSelection(KELD_GUI_COM_PROJECT_ELEMENT *e)
{
    std::vector<KELD_GUI_DROPPED_THING> things = KELD_GUI_COM_PROJECT_SELECTION_LIST(e);
    if (things.empty()) return;
    // The hook's count has 16 bits: 70000 things are passed as 65535, where a bare cast would give
    // 4464. The vector itself keeps them all for OPEN_THINGS.
    uint16_t count = uint16_t(std::min<size_t>(things.size(), 0xFFFF));
    const uint32_t id = e->id;
    const uint32_t handled = e->hook ? e->hook(e, KELD_GUI_COM_PROJECT_OWNER_OPEN, things.data(), &count, e->refcon) : 0;
    // The hook may have closed the element, so the pointer is looked up again by id before it is
    // used. An answer of 1 means the hook did the opening.
    e = _KELD_GUI_COM_PROJECT_ELEMENT_FIND(id);
    if (e && handled != 1) _KELD_GUI_COM_PROJECT_OPEN_THINGS(e, things);
}

// Opens a project window when the selection is exactly one project. The test for a negative kind
// must stay ahead of the array access.
void hoverOpen(KELD_GUI_COM_PROJECT_ELEMENT *e)
{
    const Counts c = countSelection(e);
    const int32_t project = KELD_COM_PROJECT_KIND_OF(KELD_GUI_THING_PROJECT);
    uint32_t row = 0, id = 0;
    if (c.total != 1 || project < 0 || c.kind[project] != 1 || !N_RV_GET_FIRST_SELECTED_X(e->rv, &row) ||
        !KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_ID, row, &id))
        return;
    if (gKELDCOM_GUI_HANDLERS.projectWindNew) gKELDCOM_GUI_HANDLERS.projectWindNew(id, e->client, kProjectWindowOptions);
    else CP_CORE_ERRORC("The project window is not there", -1, kWhere);
}

// 3326: a new project from a template at the current bin.
void newFromTemplate(KELD_GUI_COM_PROJECT_ELEMENT *e)
{
    KELD_COM_NEW_FROM_TEMPLATE request{};
    request.project = e->project;
    request.bin = e->currentBin;
    // The container comes from the current bin's settings; without a current bin, or when they
    // cannot be read, it stays 0.
    KELD_COM_BIN_SETTINGS settings{};
    if (e->currentBin && KELD_COM_PROJECT_BIN_GET_SETTINGS(e->object, e->currentBin, &settings))
        request.container = settings.container;
    // A dialog that returns 0 ends this silently; the beep is for a creation that failed after the
    // dialog was accepted.
    if (KELD_COM_PROJECT_NEW_FROM_TEMPLATE_DIALOG(&request, 0) && !KELD_COM_PROJECT_NEW_FROM_TEMPLATE(&request))
        SYS_BEEP(1);
}

bool focused(KELD_GUI_COM_PROJECT_ELEMENT *e)
{
    uint8_t on = 0;
    return KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_GET(e, KELD_GUI_COM_PROJECT_P_FOCUS, &on) && on;
}

void columnsMake(KELD_GUI_COM_PROJECT_ELEMENT *e)
{
    e->columns.clear();
    for (uint32_t i = 0; i < KELD_GUI_COM_PROJECT_FIXED_COLUMNS; i++) {
        KELD_GUI_COM_PROJECT_COLUMN c{};
        c.property = kColumnProperties[i];
        if (kColumnTitles[i]) GET_IND_STRING(c.title, KELD_GUI_COM_PROJECT_STR, kColumnTitles[i]);
        e->columns.push_back(c);
    }
    // The property columns come after the fixed ones, so a column's number tells which sort it is.
    // Their common title stands until the property's answer arrives.
    if (!has(e, KELD_GUI_COM_PROJECT_O_COLUMNS)) return;
    uint32_t *ids = nullptr;
    // The application's list is cut to the greatest number of property columns; a null list adds
    // none.
    const uint32_t n = std::min(KELDACM_APPL_PROPERTY_COLUMNS_GET(&ids), KELD_GUI_COM_PROJECT_MAX_PROPERTY_COLUMNS);
    for (uint32_t i = 0; ids && i < n; i++) {
        KELD_GUI_COM_PROJECT_COLUMN c{};
        c.property = ids[i];
        GET_IND_STRING(c.title, KELD_GUI_COM_PROJECT_STR, KELD_GUI_COM_PROJECT_STR_PROPERTY);
        e->columns.push_back(c);
    }
    // The requests start after the last push_back: all columns are then in place, whatever the
    // order of the answers. Column 0 has no property and is skipped. The callback gets the
    // element's id, so it can outlive the element.
    for (size_t i = 1; i < e->columns.size(); i++)
        e->columns[i].job = KELD_COM_PROP_GET_EXT(1, KELD_GUI_THING_CLIP, e->columns[i].property, nullptr, 0,
                                                  _KELD_GUI_COM_PROJECT_COLUMN_DONE, e->id, 1);
}

void listMake(KELD_GUI_COM_PROJECT_ELEMENT *e, CPWIND *w)
{
    // The row view is made for a fixed number of columns, so columnsMake has to run first.
    const uint16_t count = uint16_t(e->columns.size());
    e->rv = N_RV_INIT_NEW(w, KELD_GUI_COM_PROJECT_E_LIST, KELD_GUI_COM_PROJECT_E_VBAR, KELD_GUI_COM_PROJECT_E_HBAR, 0,
                          KELD_GUI_COM_PROJECT_E_REMOVE, 0, 0, count, N_RV_O_MULTI, drawRow,
                          reinterpret_cast<uintptr_t>(e));
    if (!e->rv) {
        CP_CORE_ERRORC("The item list cannot be made", -1, kWhere);
        return;
    }
    e->rv->rowHeight = kRowHeight;
    e->rv->headerHeight = uint16_t(ap.fontSize[0] + 4);
    // The footer gives way when the second list below, the PRIT element, is there.
    if (has(e, KELD_GUI_COM_PROJECT_O_FOOTER) && !has(e, KELD_GUI_COM_PROJECT_O_PRITS))
        e->rv->footerHeight = e->rv->headerHeight;
    // Without this flag drawRow would get no ROWSTART, and gRow would not follow the rows.
    e->rv->flags |= N_RV_F_ROWSTART;
    for (uint16_t i = 0; i < count; i++) {
        const uint16_t width = i == 0 ? kIconColumn : i < KELD_GUI_COM_PROJECT_FIXED_COLUMNS ? kTextColumn : kPropertyColumn;
        // The column's number sits above the low three bits, which leaves bits 1 and 2 for the
        // sort mark: column 2 starts as 16. _KELD_GUI_COM_PROJECT_SORT sets and clears that mark.
        e->rv->slots[i] = N_RV_SLOT{width, uint16_t(i << 3)};
    }
    // The list starts with no rows; the idle pass sets the real count when the items flag is up.
    N_RV_SETMAX_NO_DRAW(e->rv, 0);
    // In the Tab list, or the focus would never be known to be the list's.
    CP_WIND_ADD_FOCUS(w, KELD_GUI_COM_PROJECT_E_LIST);
    CP_WIND_SETFOCUS(w, KELD_GUI_COM_PROJECT_E_LIST);
}

void iconsLoad(KELD_GUI_COM_PROJECT_ELEMENT *e)
{
    for (uint32_t k = 0; k < KELD_COM_PROJECT_KINDS; k++) e->kindIcons[k] = GETCICON(int16_t(gKELD_COM_PROJECT_THINGS[k].icon));
    for (uint32_t i = 0; i < KELD_GUI_COM_PROJECT_OVERLAYS; i++) e->overlayIcons[i] = GETCICON(int16_t(kOverlayIcons[i]));
    for (uint32_t i = 0; i < KELD_COM_PROJECT_ICON_COUNT; i++) e->binIcons[i] = GETCICON(int16_t(gKELD_COM_PROJECT_ICONS[i]));
}

void iconsFree(KELD_GUI_COM_PROJECT_ELEMENT *e)
{
    // Each pointer is nulled as its icon is freed, so no freed icon stays reachable through the
    // element.
    for (CP_CICON *&icon : e->kindIcons) DISPOSECICON(std::exchange(icon, nullptr));
    for (CP_CICON *&icon : e->overlayIcons) DISPOSECICON(std::exchange(icon, nullptr));
    for (CP_CICON *&icon : e->binIcons) DISPOSECICON(std::exchange(icon, nullptr));
}

void hide(CPWIND *w, std::initializer_list<uint16_t> items)
{
    for (uint16_t i : items) CP_ELEMENT_SETVIS(w, i, 0);
}

// Message 18, the build steps in order; 1 when the set-up stopped early.
uint32_t build(KELD_GUI_COM_PROJECT_ELEMENT *e, CPWIND *w)
{
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_CLASS, KELD_GUI_CLASS_PROJECT_PANE, nullptr);
    // Set ahead of the steps below, since the layout at the end returns at once while there is no
    // pane window.
    e->paneWindow = w;
    iconsLoad(e);
    CP_CTXM_REGISTER_BY_WIND(w, int16_t(KELD_GUI_COM_PROJECT_E_LIST), KELD_GUI_COM_PROJECT_MENU_CONTEXT);
    // The monitor when an AV monitor is registered; the property form comes with its element.
    e->options &= ~(KELD_GUI_COM_PROJECT_O_MONITOR_SHOWN | KELD_GUI_COM_PROJECT_O_FORM_SHOWN);
    if (has(e, KELD_GUI_COM_PROJECT_O_MONITOR) && _KELD_GUI_COM_PROJECT_MONITOR_MAKE(e, w))
        e->options |= KELD_GUI_COM_PROJECT_O_MONITOR_SHOWN;
    else
        hide(w, {KELD_GUI_COM_PROJECT_E_MONITOR});
    hide(w, {KELD_GUI_COM_PROJECT_E_FORM});
    if (!has(e, KELD_GUI_COM_PROJECT_O_TOOLBAR)) hide(w, {KELD_GUI_COM_PROJECT_E_TOOLBAR});
    else if (!_KELD_GUI_COM_PROJECT_TOOLBAR_MAKE(e, w)) return 1;
    if (has(e, KELD_GUI_COM_PROJECT_O_TREE)) {
        const uint16_t orientation = has(e, KELD_GUI_COM_PROJECT_O_TREE_ABOVE) ? N_DIV_HORIZONTAL : N_DIV_VERTICAL;
        // The divider comes first and a failure stops the build, so a tree is not made without the
        // bar that sizes it.
        if (!N_DIV_INIT(nullptr, w, KELD_GUI_COM_PROJECT_E_TREE_DIVIDER, orientation, 0)) {
            CP_CORE_ERRORC("The bins tree's divider cannot be made", -1, kWhere);
            return 1;
        }
        if (!_KELD_GUI_COM_PROJECT_TREE_MAKE(e, w)) return 1;
    } else {
        hide(w, {KELD_GUI_COM_PROJECT_E_TREE, KELD_GUI_COM_PROJECT_E_TREE_DIVIDER});
        // A position left over from earlier options must not count when there is no tree.
        e->treeDivider = 0;
    }
    if (has(e, KELD_GUI_COM_PROJECT_O_MARKER)) {
        // The marker element's own pane is not in this build: its host
        // stays empty while the divider keeps its room.
        hide(w, {KELD_GUI_COM_PROJECT_E_MARKER});
        if (!N_DIV_INIT(nullptr, w, KELD_GUI_COM_PROJECT_E_MARKER_DIVIDER, N_DIV_HORIZONTAL, 0)) {
            CP_CORE_ERRORC("The marker divider cannot be made", -1, kWhere);
            return 1;
        }
    } else {
        hide(w, {KELD_GUI_COM_PROJECT_E_MARKER_DIVIDER, KELD_GUI_COM_PROJECT_E_MARKER});
        // The height goes to 0 as well, because the check of a tree placed above the list
        // subtracts it from the room.
        e->markerDivider = 0;
    }
    if (!has(e, KELD_GUI_COM_PROJECT_O_SBIN)) {
        hide(w, {KELD_GUI_COM_PROJECT_E_SBIN});
    } else if (!(e->sbinPane = CP_PANE_NEW(w, KELD_GUI_COM_PROJECT_E_SBIN, nullptr, kSbinPaneFlags))) {
        CP_CORE_ERRORC("The smart-bin pane cannot be made", -1, kWhere);
        return 1;
    }
    columnsMake(e);
    // A list that cannot be made does not stop the build; e->rv stays null, which is why its users
    // test it.
    listMake(e, w);
    if (!has(e, KELD_GUI_COM_PROJECT_O_PRITS))
        hide(w, {KELD_GUI_COM_PROJECT_E_PRIT, KELD_GUI_COM_PROJECT_E_PRIT_VBAR, KELD_GUI_COM_PROJECT_E_PRIT_HBAR,
                 KELD_GUI_COM_PROJECT_E_PRIT_DELETE});
    else if (!_KELD_GUI_COM_PROJECT_PRIT_MAKE(e, w)) return 1;
    // The list accepts drops of these kinds; the other elements are not registered here.
    for (uint32_t f : kAcceptedFlavours) CP_DRAG_ADD_ELEMENT_FLAVOR(w, KELD_GUI_COM_PROJECT_E_LIST, f);
    // The layout comes last because it also moves the toolbar, smart-bin and tree panes, which
    // must exist by then.
    _KELD_GUI_COM_PROJECT_PANE_LAYOUT(e);
    return 0;
}

void dividerMoved(KELD_GUI_COM_PROJECT_ELEMENT *e, int16_t index, const CP_RECT *at)
{
    const CP_RECT pane = paneRect(e);
    if (index == KELD_GUI_COM_PROJECT_E_TREE_DIVIDER) {
        // The tree's divider is limited at both ends, so dragging can shrink the tree but not
        // close it.
        e->treeDivider = KELD_GUI_COM_PROJECT_TREE_DIVIDER_CHECK(pane, e->options, e->treeDivider, e->markerDivider, at);
        _KELD_GUI_COM_PROJECT_PANE_LAYOUT(e);
        return;
    }
    // The marker's largest height depends on where the list begins, which the toolbar, tree and
    // smart bin push down; the layout is worked out to learn that.
    const KELD_GUI_COM_PROJECT_LAYOUT l =
        KELD_GUI_COM_PROJECT_LAYOUT_CALC(pane, e->options, e->treeDivider, e->markerDivider);
    const bool was = e->markerDivider != 0;
    const int16_t now = KELD_GUI_COM_PROJECT_MARKER_DIVIDER_CHECK(pane, l.at[KELD_GUI_COM_PROJECT_E_LIST].top,
                                                                  e->markerDivider, at);
    // Opening or closing the marker by drag goes through the property, as any other switch of it
    // does, and the position is not stored here. A mere change of height is stored and laid out
    // directly.
    if ((now != 0) != was) {
        const uint8_t shown = now != 0;
        KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_SET(e, KELD_GUI_COM_PROJECT_P_MARKER, &shown);
        return;
    }
    e->markerDivider = now;
    _KELD_GUI_COM_PROJECT_PANE_LAYOUT(e);
}

void treeToggle(KELD_GUI_COM_PROJECT_ELEMENT *e, CPWIND *w)
{
    // The position is kept, but what was the tree's width is now read as its height, or the
    // reverse. The layout below brings it back within the limits of the new direction.
    e->options ^= KELD_GUI_COM_PROJECT_O_TREE_ABOVE;
    const uint16_t orientation = has(e, KELD_GUI_COM_PROJECT_O_TREE_ABOVE) ? N_DIV_HORIZONTAL : N_DIV_VERTICAL;
    CPELEMENT *div = CP_ELEMENT_FIND_BY_INDEX(w->elements, KELD_GUI_COM_PROJECT_E_TREE_DIVIDER);
    // The divider control holds a direction of its own, set when it was made, so it has to be
    // turned along with the option.
    if (auto *d = div ? static_cast<N_DIV *>(div->control) : nullptr) d->orientation = orientation;
    _KELD_GUI_COM_PROJECT_PANE_LAYOUT(e);
    CP_WIND_REFRESH(w);
}

}  // namespace

// Counts the cells drawn in the whole program; row starts and headers do not add to it.
uint32_t gKELD_GUI_COM_PROJECT_CELL_DRAWS;

/* ---- layout and dividers -------------------------------------------------------------------- */

KELD_GUI_COM_PROJECT_LAYOUT KELD_GUI_COM_PROJECT_LAYOUT_CALC(const CP_RECT &p, uint32_t o, int16_t treeDivider,
                                                            int16_t markerDivider)
{
    // The parts are cut off the pane one after another: toolbar at the top, marker at the foot,
    // then tree, smart bin and PRIT from what is left. The list gets the remainder, so the order
    // of the steps decides who borders on whom.
    KELD_GUI_COM_PROJECT_LAYOUT l{};
    const int32_t top = toolbarHeight(o);
    if (top) {
        const bool monitor = (o & KELD_GUI_COM_PROJECT_O_MONITOR) && (o & KELD_GUI_COM_PROJECT_O_MONITOR_SHOWN);
        const int32_t m = monitor ? kMonitorWidth : 0;
        // The form gets what the monitor and 532 for the toolbar leave over: a pane 1000 wide with
        // the monitor gives 1000 - 182 - 532 = 286. At 700 the result would be -14, so the form
        // has no width.
        const int32_t f = (o & KELD_GUI_COM_PROJECT_O_FORM) && (o & KELD_GUI_COM_PROJECT_O_FORM_SHOWN)
                              ? std::max(0, p.right - p.left - m - kFormSlack)
                              : 0;
        if (m) l.at[KELD_GUI_COM_PROJECT_E_MONITOR] = rect(p.top + 8, p.left + 2, p.top + top - 8, p.left + m - 2);
        if (f) l.at[KELD_GUI_COM_PROJECT_E_FORM] = rect(p.top, p.right - f, p.top + top, p.right);
        // The toolbar lies between monitor and form; in the 1000 wide example it runs from 182 to
        // 714.
        l.at[KELD_GUI_COM_PROJECT_E_TOOLBAR] = rect(p.top, p.left + m, p.top + top, p.right - f);
    }
    // With the marker option the bar keeps its room even at height 0, lying at the pane's foot
    // where it can be dragged up again.
    const int32_t bottom = (o & KELD_GUI_COM_PROJECT_O_MARKER) ? markerDivider + KELD_GUI_COM_PROJECT_DIVIDER : 0;
    if (bottom) {
        l.at[KELD_GUI_COM_PROJECT_E_MARKER_DIVIDER] =
            rect(p.bottom - bottom, p.left, p.bottom - bottom + KELD_GUI_COM_PROJECT_DIVIDER, p.right);
        if (markerDivider) l.at[KELD_GUI_COM_PROJECT_E_MARKER] = rect(p.bottom - markerDivider, p.left, p.bottom, p.right);
    }
    CP_RECT rest = rect(p.top + top, p.left, p.bottom - bottom, p.right);
    if (o & KELD_GUI_COM_PROJECT_O_TREE) {
        // treeDivider is the tree's extent from the edge of the remaining area, not a window
        // coordinate: a height when the tree is above, otherwise a width.
        const int32_t t = treeDivider, d = KELD_GUI_COM_PROJECT_DIVIDER;
        if (o & KELD_GUI_COM_PROJECT_O_TREE_ABOVE) {
            l.at[KELD_GUI_COM_PROJECT_E_TREE] = rect(rest.top, rest.left, rest.top + t, rest.right);
            l.at[KELD_GUI_COM_PROJECT_E_TREE_DIVIDER] = rect(rest.top + t, rest.left, rest.top + t + d, rest.right);
            rest = rect(rest.top + t + d, rest.left, rest.bottom, rest.right);
        } else {
            l.at[KELD_GUI_COM_PROJECT_E_TREE] = rect(rest.top, rest.left, rest.bottom, rest.left + t);
            l.at[KELD_GUI_COM_PROJECT_E_TREE_DIVIDER] = rect(rest.top, rest.left + t, rest.bottom, rest.left + t + d);
            rest = rect(rest.top, rest.left + t + d, rest.bottom, rest.right);
        }
    }
    // With 100 to 600 left, the smart bin takes 100 to 240 and the PRIT part 490 to 600, so the
    // list gets 240 to 490.
    if (o & KELD_GUI_COM_PROJECT_O_SBIN) {
        l.at[KELD_GUI_COM_PROJECT_E_SBIN] = rect(rest.top, rest.left, rest.top + kSbinHeight, rest.right);
        rest = rect(rest.top + kSbinHeight, rest.left, rest.bottom, rest.right);
    }
    if (o & KELD_GUI_COM_PROJECT_O_PRITS) {
        l.at[KELD_GUI_COM_PROJECT_E_PRIT] = rect(rest.bottom - kPritHeight, rest.left, rest.bottom, rest.right);
        rest = rect(rest.top, rest.left, rest.bottom - kPritHeight, rest.right);
    }
    l.at[KELD_GUI_COM_PROJECT_E_LIST] = rest;
    return l;
}

int16_t KELD_GUI_COM_PROJECT_TREE_DIVIDER_CHECK(const CP_RECT &p, uint32_t o, int16_t position, int16_t markerDivider,
                                                const CP_RECT *moved)
{
    if (!(o & KELD_GUI_COM_PROJECT_O_TREE)) return 0;
    // With a moved rectangle the position is taken from it, relative to the tree's edge: a bar at
    // 250 in a pane starting at 50 gives 200. Without one the stored position is just checked
    // again, as after a resize.
    int32_t pos = position;
    if (o & KELD_GUI_COM_PROJECT_O_TREE_ABOVE) {
        const int32_t treeTop = p.top + toolbarHeight(o);
        if (moved) pos = moved->top - treeTop;
        // The list has to keep its least height between the tree and the marker.
        pos = std::min(pos, p.bottom - markerDivider - treeTop - KELD_GUI_COM_PROJECT_MIN_EXTENT);
    } else {
        if (moved) pos = moved->left - p.left;
        pos = std::min(pos, p.right - p.left - KELD_GUI_COM_PROJECT_MIN_EXTENT);
    }
    // The lower limit is applied last and so wins when the pane is too small for both sides.
    return int16_t(std::max<int32_t>(pos, KELD_GUI_COM_PROJECT_MIN_EXTENT));
}

int16_t KELD_GUI_COM_PROJECT_MARKER_DIVIDER_CHECK(const CP_RECT &p, int16_t listTop, int16_t position,
                                                  const CP_RECT *moved)
{
    const bool wasShown = position != 0;
    // The marker's height is measured up from the pane's foot: a bar whose lower edge is at 480 in
    // a pane ending at 600 gives 120.
    int32_t pos = moved ? p.bottom - moved->bottom : position;
    const int32_t largest = p.bottom - listTop - KELD_GUI_COM_PROJECT_MIN_EXTENT;
    if (pos > largest) {
        pos = largest;
        // If the room left by the list is below the marker's least height, the marker is closed
        // rather than squeezed.
        if (pos < KELD_GUI_COM_PROJECT_MARKER_MIN) pos = 0;
    } else if (pos > 0 && pos < KELD_GUI_COM_PROJECT_MARKER_MIN) {
        // Below the least height the direction decides: a marker that was open closes, one that
        // was closed opens at its least height. A small pull on the closed bar is thus enough to
        // open it.
        pos = wasShown ? 0 : KELD_GUI_COM_PROJECT_MARKER_MIN;
    } else if (pos < 0) {
        pos = 0;
    }
    return int16_t(pos);
}

void _KELD_GUI_COM_PROJECT_PANE_LAYOUT(KELD_GUI_COM_PROJECT_ELEMENT *e)
{
    if (!e || !e->paneWindow || (e->options & KELD_GUI_COM_PROJECT_O_POPUP)) return;
    const CP_RECT pane = paneRect(e);
    // The pane may have shrunk since the position was set, so it is checked before the layout uses
    // it, and the corrected value is kept.
    e->treeDivider = KELD_GUI_COM_PROJECT_TREE_DIVIDER_CHECK(pane, e->options, e->treeDivider, e->markerDivider, nullptr);
    const KELD_GUI_COM_PROJECT_LAYOUT l =
        KELD_GUI_COM_PROJECT_LAYOUT_CALC(pane, e->options, e->treeDivider, e->markerDivider);
    place(e->paneWindow, l);
    // The sub-panes on their hosts follow them.
    const auto follow = [&](CPPANE *sub, uint16_t host) {
        const CP_RECT &r = l.at[host];
        // A sub-pane whose host has no area keeps its last rectangle.
        if (sub && r.right > r.left && r.bottom > r.top) CP_PANE_SET_RECT(sub, &r);
    };
    follow(e->toolbarPane, KELD_GUI_COM_PROJECT_E_TOOLBAR);
    follow(e->sbinPane, KELD_GUI_COM_PROJECT_E_SBIN);
    if (auto *tree = static_cast<N_TV *>(e->tree)) follow(tree->pane, KELD_GUI_COM_PROJECT_E_TREE);
    // Every layout that gets this far saves the preferences, so divider moves need no save of
    // their own.
    _KELD_GUI_COM_PROJECT_PREFS_SAVE(e);
}

/* ---- the item list ----------------------------------------------------------------------------- */

void _KELD_GUI_COM_PROJECT_HEADER_TEXT(KELD_GUI_COM_PROJECT_ELEMENT *e, uint32_t column, uint8_t *text)
{
    text[0] = 0;
    // The icon column and numbers past the last column give an empty text.
    if (!e || column == 0 || column >= e->columns.size()) return;
    append(text, e->columns[column].title);
    if (column != 1) return;
    append(text, kOpenParen);
    // The name's header carries the item count, so the title Name with 12 items reads Name (12). A
    // count of -1 shows as 0.
    appendNumber(text, std::max<int32_t>(0, KELD_COM_PROJECT_ITEM_COUNT(e->object, 0)));
    append(text, kCloseParen);
}

int32_t _KELD_GUI_COM_PROJECT_SORT(KELD_GUI_COM_PROJECT_ELEMENT *e, uint32_t column, int32_t descending, int32_t shift)
{
    // Returns 1 when the new sort was applied and 0 when nothing was sorted.
    if (!e || !e->rv || e->flags[KELD_GUI_COM_PROJECT_B_CLOSING]) return 0;
    if (!shift) {
        // Clears bits 1 and 2, the sort mark, in all columns and keeps their numbers; the object's
        // sort keys go with them.
        for (uint16_t i = 0; i < e->rv->columnCount; i++) e->rv->slots[i].column &= uint16_t(~0x6);
        KELD_COM_PROJECT_SORT_REMOVE(e->object, 0, 1);
    }
    // kSortFields has entries for the fixed columns alone, so this also keeps the index below in
    // range.
    if (column >= KELD_GUI_COM_PROJECT_FIXED_COLUMNS) return 0;
    if (!KELD_COM_PROJECT_SORT_ADD(e->object, kSortFields[column], descending ? 1 : 0)) return 0;
    for (uint16_t i = 0; i < e->rv->columnCount; i++) {
        N_RV_SLOT &s = e->rv->slots[i];
        // The mark is 1 for ascending and 2 for descending, one bit up: column 2 goes from 16 to
        // 18 or to 20.
        if (N_RV_SLOT_NUMBER(s) == column) s.column = uint16_t((s.column & ~0x6) | ((descending ? 2 : 1) << 1));
    }
    KELD_COM_PROJECT_SORT_APPLY(e->object);
    // Sorting moves the items to other rows, so the selection is set anew from what was stored.
    _KELD_GUI_COM_PROJECT_SELECTION_RESTORE(e);
    _KELD_GUI_COM_PROJECT_PREFS_SAVE(e);
    return 1;
}

void _KELD_GUI_COM_PROJECT_IDLE(KELD_GUI_COM_PROJECT_ELEMENT *e)
{
    if (!e || e->flags[KELD_GUI_COM_PROJECT_B_CLOSING]) return;
    _KELD_GUI_COM_PROJECT_PREFS_LOAD(e);
    // Loading the preferences can leave the element closing, so the flag is tested a second time
    // before the tree is touched.
    if (e->flags[KELD_GUI_COM_PROJECT_B_CLOSING]) return;
    _KELD_GUI_COM_PROJECT_TREE_IDLE(e);
    e->flags[KELD_GUI_COM_PROJECT_B_TREE] = 0;
    // The refresh waits for this flag, so several changes between two idle passes cost one
    // rebuild. Without a row view the flag stays up.
    if (e->flags[KELD_GUI_COM_PROJECT_B_ITEMS] && e->rv) {
        e->flags[KELD_GUI_COM_PROJECT_B_ITEMS] = 0;
        const int32_t count = KELD_COM_PROJECT_ITEM_COUNT(e->object, 0);
        // A count of -1 leaves the list as it was.
        if (count != -1) {
            const uint32_t before = e->rv->rowCount;
            // The row count must be right before the selection is restored, and the sort must come
            // between, since the restored rows depend on the order.
            N_RV_SETMAX_NO_DRAW(e->rv, uint32_t(count));
            KELD_COM_PROJECT_SORT_APPLY(e->object);
            _KELD_GUI_COM_PROJECT_SELECTION_RESTORE(e);
            // Widths are fitted when an empty list first gets items; later refreshes leave them as
            // they are.
            if (count && !before) N_RV_AUTO_SIZE_COLUMNS(e->rv, 1);
            N_RV_REDRAW(e->rv);
            N_RV_REDRAWHEADERANDFOOTER(e->rv);
        }
    }
    e->flags[KELD_GUI_COM_PROJECT_B_TREE_SELECTION] = 0;
}

// The menu may still hold the items added last time, so everything past the seven standard ones is
// deleted, from the end up, before anything is appended.
void _KELD_GUI_COM_PROJECT_CONTEXT_SETUP(KELD_GUI_COM_PROJECT_ELEMENT *e, CPMENU *menu)
{
    if (!e || !menu || e->flags[KELD_GUI_COM_PROJECT_B_CLOSING]) return;
    while (CP_MENU_COUNT_ITEMS(menu) > int16_t(kStandardItems)) CP_MENU_DELETE_ITEM(menu, uint32_t(CP_MENU_COUNT_ITEMS(menu)));
    const uint32_t on = _KELD_GUI_COM_PROJECT_CONTEXT_ENABLE(e);
    // Bit i stands for item i and bit 0 is unused: a mask of 0x12 enables items 1 and 4.
    for (int16_t i = 1; i <= int16_t(kStandardItems); i++) CP_MENU_SET_ITEM_ENABLE(menu, i, (on >> i) & 1);
    // 0 means the item is not in the menu; CONTEXT_HIT turns item 0 away, so it cannot match by
    // accident.
    e->ctxFileClip = e->ctxFileProject = e->ctxAttach = 0;
    const Counts c = countSelection(e);
    // The filing items wait for the filing view; the attach item needs
    // the insert right on clips and the second form of attaching.
    const KELDACM_CLIENT_INFO *info = e->client;
    if (info && (info->rights[KELDACM_RIGHTS_CLIPS] & kRightsAttach) &&
        (info->rights[kRightsWordAttachForm] & kRightsAttachForm)) {
        uint8_t text[256];
        CP_MENU_APPEND_ITEM(menu, kSeparator, 0, 0);
        GET_IND_STRING(text, KELD_GUI_COM_PROJECT_STR, KELD_GUI_COM_PROJECT_STR_ATTACH);
        CP_MENU_APPEND_ITEM(menu, text, 0, 0);
        // The item's number is read back after the append: seven standard items and the separator
        // make it 9.
        e->ctxAttach = CP_MENU_COUNT_ITEMS(menu);
        // Shown but greyed unless the selection is exactly one clip.
        CP_MENU_SET_ITEM_ENABLE(menu, e->ctxAttach, c.total == 1 && c.kind[clipKind()] == 1);
    }
}

void _KELD_GUI_COM_PROJECT_CONTEXT_HIT(KELD_GUI_COM_PROJECT_ELEMENT *e, int16_t item)
{
    if (!e || !e->rv || e->flags[KELD_GUI_COM_PROJECT_B_CLOSING] || !item) return;
    const struct {
        int16_t item, msg;
    } kEdits[] = {{KELD_GUI_COM_PROJECT_CTX_CUT, CP_WM_CUT}, {KELD_GUI_COM_PROJECT_CTX_COPY, CP_WM_COPY},
                  {KELD_GUI_COM_PROJECT_CTX_PASTE, CP_WM_PASTE}, {KELD_GUI_COM_PROJECT_CTX_CLEAR, CP_WM_CLEAR}};
    for (const auto &edit : kEdits)
        if (item == edit.item) {
            // The edit is meant for the list, so the focus is moved there first, wherever it was
            // when the menu opened.
            if (e->paneWindow) CP_WIND_SETFOCUS(e->paneWindow, KELD_GUI_COM_PROJECT_E_LIST);
            _KELD_GUI_COM_PROJECT_LIST_EDIT(e, edit.msg);
            return;
        }
    if (item == KELD_GUI_COM_PROJECT_CTX_SELECT_ALL) {
        N_RV_SELECT_ALL(e->rv, 1);
        return;
    }
    if (item != e->ctxAttach) return;
    uint32_t row = 0, clip = 0, kind = 0;
    // The row is read afresh and checked again, since the choice comes after the menu was set up.
    // Ids 0 and 0xFFFFFFFF name no clip that could be attached.
    if (!N_RV_GET_FIRST_SELECTED_X(e->rv, &row) ||
        !KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_ID, row, &clip) || clip == 0xFFFFFFFFu || !clip ||
        !KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_TYPE, row, &kind) || kind != KELD_GUI_THING_CLIP)
        return;
    uint8_t question[256];
    GET_IND_STRING(question, KELD_GUI_COM_PROJECT_STR, KELD_GUI_COM_PROJECT_STR_ATTACH_ASK);
    // The element may go while the question is open, so its id is kept and the pointer looked up
    // again. Any answer but 1 stops here.
    const uint32_t id = e->id;
    if (CP_STDDLG_ASK_QUESTION(question, 0, 0) != 1 || !(e = _KELD_GUI_COM_PROJECT_ELEMENT_FIND(id))) return;
    if (!KELDCOM_CLIP_ATTACH_CLIP_MATERIAL(0, clip, 1, e->client ? e->client->clientId : 0))
        CP_CORE_ERRORC("The material could not be attached", -1, kWhere);
}

/* ---- the pane's hook ------------------------------------------------------------------------------ */

uint32_t _KELD_GUI_COM_PROJECT_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el,
                                         uintptr_t b, void *user)
{
    auto *e = static_cast<KELD_GUI_COM_PROJECT_ELEMENT *>(user);
    // Without an element the pane behaves as a standard one.
    if (!e) return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
    // Messages that would act on the element test this, while the teardown messages have to run
    // for a closing element too.
    const bool live = !e->flags[KELD_GUI_COM_PROJECT_B_CLOSING];
    switch (msg) {
    case CP_WM_INIT: return build(e, w);
    case CP_WM_ACTIVATE:
        if (live) _KELD_GUI_COM_PROJECT_PREFS_LOAD(e);
        break;
    case CP_WM_SIZE:
        // KILLBEGIN clears paneWindow, so a late size message no longer lays anything out.
        if (e->paneWindow == w) _KELD_GUI_COM_PROJECT_PANE_LAYOUT(e);
        break;
    case CP_WM_HIT:
        if (!live) return 1;
        if (index == KELD_GUI_COM_PROJECT_E_LIST && e->rv) {
            // The row view handles sorting and dragging through the two callbacks; opening is
            // reported back as its result.
            if (N_RV_HANDLE_EXTENDED(e->rv, sortColumn, dragOut, nullptr) == N_RV_R_OPEN) openSelection(e);
            return 1;
        }
        if (index == KELD_GUI_COM_PROJECT_E_TREE_DIVIDER || index == KELD_GUI_COM_PROJECT_E_MARKER_DIVIDER) {
            CPELEMENT *div = CP_ELEMENT_FIND_BY_INDEX(w->elements, uint32_t(index));
            // A double click on the tree's divider changes sides instead of starting a drag; the
            // marker's divider has no such meaning.
            if (index == KELD_GUI_COM_PROJECT_E_TREE_DIVIDER && TestDoubleClick()) treeToggle(e, w);
            else if (div && div->control) N_DIV_HANDLE(static_cast<N_DIV *>(div->control));
            return 1;
        }
        if (index == KELD_GUI_COM_PROJECT_E_REMOVE) {
            removeButton(e);
            return 1;
        }
        if (_KELD_GUI_COM_PROJECT_PRIT_HIT(e, index)) return 1;
        break;
    case CP_WM_KILLBEGIN:
        // The pointers are cleared before the parts are killed, so a call that comes back in
        // during the teardown finds no window and no list.
        e->paneWindow = nullptr;
        e->rv = e->pritRv = nullptr;
        _KELD_GUI_COM_PROJECT_MONITOR_KILL(e);
        _KELD_GUI_COM_PROJECT_TOOLBAR_KILL(e);
        // The filter editor is released before the smart-bin pane is killed.
        KELDCOM_SBIN_GUI_EDITOR_RELEASE(&e->sbinFilter);
        if (CPPANE *sbin = std::exchange(e->sbinPane, nullptr)) CP_PANE_KILL(sbin);
        if (auto *tree = static_cast<N_TV *>(e->tree)) {
            // The element forgets the tree and its nodes first, so nothing reached from N_TV_KILL
            // can follow them.
            e->tree = nullptr;
            e->treeCurrent = e->treeBefore = nullptr;
            N_TV_KILL(tree);
        }
        break;
    case CP_WM_KILLED:
        // The icons last until the window is gone, as parts may still be drawn after KILLBEGIN.
        iconsFree(e);
        CP_CTXM_UNREGISTER_BY_WIND(w, int16_t(KELD_GUI_COM_PROJECT_E_LIST));
        break;
    case CP_WM_IDLE: _KELD_GUI_COM_PROJECT_IDLE(e); break;
    case CP_WM_RVSELECT:
        if (live && index == KELD_GUI_COM_PROJECT_E_LIST) {
            selectionChanged(e);
            return 1;
        }
        break;
    case CP_WM_RVEMPTY:
        // The same guards as in selectionChanged: a list emptied by a restore or a drag must not
        // wipe the stored selection.
        if (live && index == KELD_GUI_COM_PROJECT_E_LIST && !e->flags[KELD_GUI_COM_PROJECT_B_RESTORING] && !e->dragging) {
            e->stored.clear();
            _KELD_GUI_COM_PROJECT_MONITOR_CUE(e, 0, nullptr);
            _KELD_GUI_COM_PROJECT_TOOLBAR_SELECTION(e);
            return 1;
        }
        break;
    case CP_WM_DIVIDER:
        if (live && (index == KELD_GUI_COM_PROJECT_E_TREE_DIVIDER || index == KELD_GUI_COM_PROJECT_E_MARKER_DIVIDER)) {
            dividerMoved(e, index, reinterpret_cast<const CP_RECT *>(b));
            return 1;
        }
        break;
    case CP_WM_DRAGHOVER:
        if (live && index == KELD_GUI_COM_PROJECT_E_LIST) {
            hoverOpen(e);
            return 1;
        }
        break;
    case CP_WM_CTXOFFER:
        if (live && index == KELD_GUI_COM_PROJECT_E_LIST && b)
            _KELD_GUI_COM_PROJECT_CONTEXT_SETUP(e, reinterpret_cast<CPMENU *>(b));
        // The answer is 0 whether or not the menu was set up, and the standard handling is not
        // called.
        return 0;
    case CP_WM_COPY: case CP_WM_PASTE: case CP_WM_CUT: case CP_WM_CLEAR: case CP_WM_UNDO:
        // Edit messages count for the list when it has the focus; otherwise they go on to the
        // standard handling, for a text field for instance.
        if (live && listFocused(e, w)) return uint32_t(_KELD_GUI_COM_PROJECT_LIST_EDIT(e, msg));
        break;
    case CP_WM_CTXCHOSEN:
        if (live && index == KELD_GUI_COM_PROJECT_E_LIST) {
            _KELD_GUI_COM_PROJECT_CONTEXT_HIT(e, a);
            return 1;
        }
        break;
    default:
        if (msg == int16_t(KELD_GUI_WM_TEMPLATE_POSSIBLE))
            return live && focused(e) && e->currentInfo.type == KELD_BIN_STANDARD ? 1 : 0;
        if (msg == int16_t(KELD_APPL_WM_FILE_NEW)) {
            // Without the focus the answer is 0, so a pane in the background does not make the new
            // project.
            if (!live || !focused(e)) return 0;
            newFromTemplate(e);
            return 1;
        }
        break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
}
