/*
 * hifdwin.cpp -- the control surfaces' window (hifdwin.h).
 *
 * The tree is made again from the layer's device list on every
 * devicesChanged notice; each row's user word is its place in the
 * window's entry table (1-based; 0 for the two groups), and an entry names
 * its device and control by pointer, checked against the layer's lists
 * before use. Devices whose rows were open stay open across rebuilds.
 *
 * Invariants:
 *  (1) sWin.tree and sWin.actions are set only while sWin.window is; the
 *      tree goes when the window starts to die.
 *  (2) a device's or control's treeItem is set only while its row is in
 *      the tree; a rebuild and the window's end clear them all.
 */
#include "ui/routers/hifdwin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "comm/address.h"
#include "commui/hostsel.h"
#include "controls/fieldvalue.h"
#include "controls/filepicker.h"
#include "controls/rowedit.h"
#include "controls/rowview.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "controls/treeview.h"
#include "core/byteorder.h"
#include "core/input.h"
#include "core/shell.h"
#include "core/strings.h"
#include "devices/ioport.h"
#include "draw/draw.h"
#include "gui/dialog.h"
#include "gui/drag.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "routers/hifd.h"

namespace {

// Presents the layer's devices and controls as a tree and its needs as a list of actions, and
// edits the links between them. Device notices run rebuild, which refills the tree and the entry
// table together; a row then leads back through entryOf to a live device or control. Binding by
// double-click or by drop ends in HIFD_WIN_BIND, which changes gHIFD->links and marks them for
// saving and matching. The window's state sits in the single sWin, filled by HIFD_WIN_OPEN and
// emptied when the window dies.
constexpr uint16_t kIndent = 16, kRowHeight = 18, kColumnWidth = 200, kActionRowHeight = 16;
constexpr uint32_t kTreeOptions = N_TV_O_HBAR | N_TV_O_ADD | N_TV_O_REMOVE | N_TV_O_NOREORDER;
constexpr uint32_t kDialogKind = 0x10;
constexpr uint32_t kPanelAddress = 4 + CLS_ADR_SIZE;   // the console's address, then 3 bytes, then options
constexpr int32_t kFieldMin = -65535, kFieldMax = 65535;
constexpr int16_t kMargin = 4, kBar = 16;
const char *const kColumns[] = {"Value", "Settings", "Raw"};
const char *const kActionTitles[HIFD_COLUMNS] = {"Action", "Main Control", "Modifier 1", "Modifier 2", "Modifier 3"};
const uint16_t kActionWidths[HIFD_COLUMNS] = {260, 160, 120, 120, 120};
const char *const kContext[] = {"Import Settings...", "Export Settings...", "-", "Close Window"};
const char *const kDeviceTypes[] = {"I/O Port", "Egripment Console", "Sony - RM950", "Vinten - BCS100"};
// Runs parallel to kDeviceTypes: the row chosen in the type list indexes both, so entries must be
// added or moved in the two tables together.
const uint16_t kTypeKinds[] = {HIFD_D_GPIO, HIFD_D_CONSOLE, HIFD_D_RMC, HIFD_D_BCS};
// The tree's context entries as its menu answer enables them: the owner's
// mask (answer 6), a bit an entry: add, delete, open, then the custom items.
constexpr int32_t kOwnerMask = 6;
constexpr uint32_t kMenuAdd = 1u << 0, kMenuDelete = 1u << 6, kMenuOpen = 1u << 7, kMenuCustomShift = 8;

struct Entry {
    HIFD_DEVICE *device;
    HIFD_CONTROL *control;   // null: the device's own row
};

struct Win {
    CPWIND *window;
    N_TV *tree;
    N_RV *actions;
    std::vector<Entry> entries;
    N_TV_ITEM *usbGroup, *panelGroup;
};
Win sWin;

// Returns buf so that a conversion can stand inside a call. The default limit of 255 knows nothing
// of the buffer's size, so a smaller buffer suits short fixed texts, and variable text needs 256
// bytes.
const uint8_t *pstr(const char *s, uint8_t *buf, uint32_t max = 255)
{
    STR_C2P_MAX(s, buf, max);
    return buf;
}

bool isPanel(const HIFD_DEVICE *d)
{
    return d->kind == HIFD_D_CONSOLE || d->kind == HIFD_D_RMC || d->kind == HIFD_D_GPIO || d->kind == HIFD_D_BCS;
}

uint32_t itemKind(const HIFD_DEVICE *d)
{
    switch (d->kind) {
    case HIFD_D_KEYBOARD: return HIFD_TV_KEYBOARD;
    case HIFD_D_USB: return HIFD_TV_USB;
    case HIFD_D_CONSOLE: return HIFD_TV_CONSOLE;
    case HIFD_D_RMC: return HIFD_TV_RMC;
    case HIFD_D_BCS: return HIFD_TV_BCS;
    default: return HIFD_TV_PORT;
    }
}

// The entry of a row, its device and control still in the layer: (1).
bool entryOf(const N_TV_ITEM *item, Entry *out)
{
    if (!item || !gHIFD || !item->userWord || item->userWord > sWin.entries.size()) return false;
    const Entry e = sWin.entries[item->userWord - 1];
    for (const auto &d : gHIFD->devices) {
        // Stored pointers are compared by address before anything is read through them, so a row
        // whose device or control has been removed simply fails the lookup.
        if (d.get() != e.device) continue;
        // The comma expression fills out and then yields true. On failure out is left as it was,
        // which is why callers start from an empty Entry.
        if (!e.control) return *out = e, true;
        for (const auto &c : d->controls)
            if (c.get() == e.control) return *out = e, true;
    }
    return false;
}

HIFD_CONTROL *selectedControl()
{
    Entry e{};
    return sWin.tree && entryOf(N_TV_GET_SELECTED(sWin.tree), &e) ? e.control : nullptr;
}

std::string number(double v, int decimals)
{
    char t[48];
    snprintf(t, sizeof t, "%.*f", decimals, v);
    return t;
}

std::string controlText(const HIFD_CONTROL *c, uint16_t column)
{
    const uint32_t f = c->props.flags;
    switch (column) {
    case 0: return STR_TEXT(c->name);
    case 1:
        if (c->kind == HIFD_K_BUTTON) return c->value != 0 ? "Pushed" : "Released";
        // An axis value is shown as a percentage, 0.5 as "50.00"; other kinds that are not buttons
        // show the plain value with two decimals.
        return number(c->kind == HIFD_K_AXIS ? double(c->value) * 100 : double(c->value), 2);
    // The parts are joined with single spaces. A reversed axis running from 0 to 255 with centre
    // 128 and no other flag reads "[REVERSE] [RANGE = 0 <-> +255 C=128]".
    case 2: {
        std::vector<std::string> parts;
        const bool centred = (f & HIFD_PF_CENTRED) && c->kind == HIFD_K_AXIS;
        if (centred && c->value == 0) parts.push_back("[CENTERED]");
        if (f & HIFD_PF_CENTRED) parts.push_back((f & HIFD_PF_AUTO_CENTRE) ? "[AUTO+CENTER]" : "[CENTER]");
        if (f & HIFD_PF_REVERSE) parts.push_back("[REVERSE]");
        if (f & HIFD_PF_JOG) parts.push_back("[JOG]");
        std::string range = "[RANGE = ";
        if (c->kind == HIFD_K_BUTTON) {
            range += "On - Off";
        } else {
            range += std::to_string(c->devMin) + " <-> +" + std::to_string(c->devMax);
            if (c->kind == HIFD_K_AXIS) range += " C=" + std::to_string(c->centre);
        }
        parts.push_back(range + "]");
        std::string s;
        for (const std::string &p : parts) s += (s.empty() ? "" : " ") + p;
        return s;
    }
    case 3: return std::to_string(c->raw);
    default: return "";
    }
}

/* ---- the tree ------------------------------------------------------------------------------ */

void forgetItems()
{
    if (!gHIFD) return;
    for (const auto &d : gHIFD->devices) {
        d->treeItem = nullptr;
        for (const auto &c : d->controls) c->treeItem = nullptr;
    }
}

// Walks siblings in the loop and children by recursion, because panel and USB devices sit one
// level below their group row. Group rows have no entry and control rows are filtered out, so the
// set holds open devices that are still in the layer.
void collectOpen(const N_TV_ITEM *item, std::set<const void *> *open)
{
    for (; item; item = item->next) {
        Entry e{};
        if (item->open && entryOf(item, &e) && !e.control) open->insert(e.device);
        collectOpen(item->child, open);
    }
}

void addDevice(N_TV_ITEM *parent, HIFD_DEVICE *d, const std::set<const void *> &open)
{
    // The entry is pushed before its row is added, so the table's size is already the row's
    // 1-based number. On an empty table a device with two controls gets 1 for itself and 2 and 3
    // for them.
    sWin.entries.push_back({d, nullptr});
    N_TV_ITEM *item = N_TV_ADD_ITEM(sWin.tree, parent, uint32_t(sWin.entries.size()), 0, itemKind(d));
    if (!item) return;
    item->open = open.count(d) ? 1 : 0;
    d->treeItem = item;
    for (const auto &c : d->controls) {
        sWin.entries.push_back({d, c.get()});
        c->treeItem = N_TV_ADD_ITEM(sWin.tree, item, uint32_t(sWin.entries.size()), 0, HIFD_TV_CONTROL);
    }
}

// The order matters: the open devices are read while the old rows and entries still match, the
// layer's row pointers are cleared next, and then rows and entries are dropped together. Keyboards
// are added first and so stand above the two groups; stopped devices get no row.
void rebuild()
{
    if (!sWin.tree) return;
    std::set<const void *> open;
    collectOpen(sWin.tree->firstRoot, &open);
    forgetItems();
    N_TV_DELETE_ALL(sWin.tree, 0);
    sWin.entries.clear();
    if (gHIFD)
        for (const auto &d : gHIFD->devices)
            if (d->kind == HIFD_D_KEYBOARD && !d->stopped) addDevice(nullptr, d.get(), open);
    sWin.usbGroup = N_TV_ADD_ITEM(sWin.tree, nullptr, 0, 0, HIFD_TV_USB_GROUP);
    sWin.panelGroup = N_TV_ADD_ITEM(sWin.tree, nullptr, 0, 0, HIFD_TV_PANEL_GROUP);
    // The groups are opened anew on each rebuild, since collectOpen remembers devices and not
    // groups.
    for (N_TV_ITEM *g : {sWin.usbGroup, sWin.panelGroup})
        if (g) g->open = 1;
    if (gHIFD)
        for (const auto &d : gHIFD->devices) {
            if (d->stopped) continue;
            if (d->kind == HIFD_D_USB && sWin.usbGroup) addDevice(sWin.usbGroup, d.get(), open);
            else if (isPanel(d.get()) && sWin.panelGroup) addDevice(sWin.panelGroup, d.get(), open);
        }
    N_TV_BUILD_ARRAY(sWin.tree);
    N_TV_DRAW(sWin.tree);
}

/* ---- panel devices ---------------------------------------------------------------------------- */

void typeRow(CPGDI *g, void *, int32_t item, uint32_t, uint32_t, uint32_t)
{
    uint8_t t[64];
    if (item >= 0 && item < int32_t(std::size(kDeviceTypes))) DRW_STRING(g, pstr(kDeviceTypes[item], t));
}

// The record's driver settings edited as a new device's (fresh) or as
// they are; 1 when confirmed, with the kind set.
int32_t editRecord(uint16_t type, uint8_t *rec, bool fresh)
{
    // The record holds the kind in its first two bytes, big-endian, and the driver's settings from
    // byte 4. type indexes kTypeKinds and must be 0 to 3. A cancelled dialog returns before the
    // first write, so rec is then unchanged.
    const uint16_t kind = kTypeKinds[type];
    if (kind == HIFD_D_GPIO) {
        IOPORT_SETUP s;
        if (fresh) IOPORT_DEFAULT_PREFS(&s);
        else IOPORT_SETUP_FROM_STORED(rec + 4, &s);
        if (!IOPORT_PREFS(&s)) return 0;
        IOPORT_SETUP_TO_STORED(&s, rec + 4);
    } else {
        CLS_ADR a;
        if (fresh) CLS_ADR_INIT(&a);
        else CLS_ADR_FROM_STORED(rec + 4, &a);
        uint8_t prompt[64];
        if (!CLS_SELECT_HOST(&a, pstr("Select Device Connection:", prompt))) return 0;
        CLS_ADR_TO_STORED(&a, rec + 4);
        // Written for a new console alone; editing an existing one changes its connection and
        // keeps the head address and options already in the record.
        if (fresh && kind == HIFD_D_CONSOLE) {
            rec[kPanelAddress] = 1;                   // the head-console address
            CORE_PUT_BE32(rec + kPanelAddress + 4, 1);  // the options
        }
    }
    CORE_PUT_BE16(rec, kind);
    return 1;
}

// The inverse of kTypeKinds. The fallback is not reached from reopenPanel, because openItem lets
// through just the four panel kinds and the table lists the same four.
uint16_t typeOf(const HIFD_DEVICE *d)
{
    for (uint16_t i = 0; i < std::size(kTypeKinds); i++)
        if (kTypeKinds[i] == d->kind) return i;
    return HIFD_ADD_PORT;
}

void addPanel()
{
    uint16_t choice = 0;
    uint8_t title[64];
    if (!CP_STDDLG_ASK_LIST_ITEM(pstr("Select Device Type", title), &choice, uint16_t(std::size(kDeviceTypes)), nullptr,
                                 typeRow))
        return;
    // Starts zeroed, so bytes that editRecord does not set for the chosen kind are 0 in the record
    // handed to the layer.
    std::vector<uint8_t> rec(HIFD_PANEL_RECORD_SIZE, 0);
    if (editRecord(choice, rec.data(), true)) HIFD_ADD_PANEL(rec.data());
}

// A panel's settings edited; on confirmation it is made again from them.
void reopenPanel(HIFD_DEVICE *d)
{
    // Edited as a copy because the record lives in the device, and the device is removed before
    // the new one is made from these bytes.
    std::vector<uint8_t> rec(d->record, d->record + HIFD_PANEL_RECORD_SIZE);
    if (!editRecord(typeOf(d), rec.data(), false)) return;   // cancelled: the device runs on
    HIFD_REMOVE_DEVICE(&d);
    HIFD_ADD_PANEL(rec.data());
}

void removePanel(HIFD_DEVICE *d)
{
    uint8_t q[64];
    if (CP_STDDLG_ASK_QUESTION(pstr("Are you Sure to remove selected Device?", q), 0, 0)) HIFD_REMOVE_DEVICE(&d);
}

// The drag carries the control's id and not its pointer, so the drop looks the control up again
// and copes with one that vanished in between.
void dragControl(const HIFD_CONTROL *c)
{
    static uint32_t sDragged;   // lives while the drag runs
    sDragged = c->id;
    CPDD_FLAVOR f{};
    f.flavor = HIFD_FLAVOR_CONTROL;
    f.data = reinterpret_cast<uintptr_t>(&sDragged);
    f.size = sizeof sDragged;
    CP_DRAG(sWin.tree->window, sWin.tree->rv.element, &f, 1, nullptr, nullptr, 0);
}

void openItem(N_TV_ITEM *item)
{
    Entry e{};
    if (!entryOf(item, &e)) return;
    if (e.control) HIFD_WIN_EDIT_PROPERTIES(e.control);
    else if (isPanel(e.device)) reopenPanel(e.device);
}

/* ---- the actions list -------------------------------------------------------------------------- */

void actionCell(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT r, uint32_t)
{
    std::string s;
    if (code == N_RV_CODE_HEADER && column < HIFD_COLUMNS) s = kActionTitles[column];
    else if (code == N_RV_CODE_CELL) s = HIFD_WIN_ACTION_TEXT(row, column);
    else return;
    CPGDI *g = N_RV_GET_GDI(rv);
    if (!g) return;
    uint8_t t[256];
    r.left = int16_t(r.left + 3);
    DRW_STRING_BOX(g, pstr(s.c_str(), t), r, 0);
}

// Brings the list's row count in line with the layer's needs and clears the flag that asked for
// it, so the idle message does this work once per change.
void recount()
{
    if (!sWin.actions || !gHIFD) return;
    N_RV_SETMAX(sWin.actions, uint32_t(gHIFD->needs.size()));
    gHIFD->needsChanged = 0;
}

bool optionHeld() { return (CP_CORE_GET_MODKEYS() & CP_MODKEY_OPTION) != 0; }

// Acts when the list reports an open on a selected row. The column picks the slot and the tree's
// selected control goes into it; with Option held the slot is emptied instead, and no tree
// selection is needed.
void actionsHit()
{
    uint16_t column = 0, row = 0;
    if (!sWin.actions || N_RV_HANDLE_EXTENDED(sWin.actions, nullptr, nullptr, &column) != N_RV_R_OPEN ||
        !N_RV_GET_FIRST_SELECTED(sWin.actions, &row))
        return;
    HIFD_WIN_BIND(row, column, selectedControl(), optionHeld());
}

void dropped(int32_t count, const CPDD_FLAVOR *entries)
{
    if (!entries || count <= 0 || !gHIFD) return;
    // The cast is there because the finder takes a non-const list; nothing in this method writes
    // to the entries.
    const CPDD_FLAVOR *f = CP_DRAG_FIND_FLAVOR(const_cast<CPDD_FLAVOR *>(entries), count, HIFD_FLAVOR_CONTROL);
    if (!f || !f->data || f->size < sizeof(uint32_t)) return;
    uint32_t id = 0;
    // Copied byte by byte, so the drag data need not be aligned for a 32-bit read.
    std::memcpy(&id, reinterpret_cast<const void *>(f->data), sizeof id);
    // The target cell is read from the first entry, whichever entry carried the control. If the
    // control is gone the lookup gives null, which HIFD_WIN_BIND refuses unless it is clearing.
    HIFD_WIN_BIND(entries[0].dropRow, entries[0].dropColumn, HIFD_FIND_CONTROL(id), optionHeld());
}

/* ---- the window -------------------------------------------------------------------------------- */

uint32_t layout(CPWIND *w, uint16_t *width, uint16_t *height)
{
    if (*width < HIFD_WIN_MIN_WIDTH) *width = HIFD_WIN_MIN_WIDTH;
    if (*height < HIFD_WIN_MIN_HEIGHT) *height = HIFD_WIN_MIN_HEIGHT;
    const int16_t W = int16_t(*width), H = int16_t(*height), half = int16_t(H / 2);
    const CP_RECT tree{kMargin, kMargin, int16_t(half - 2), int16_t(W - kMargin)};
    const CP_RECT rows{int16_t(half + 2), kMargin, int16_t(H - kMargin - kBar), int16_t(W - kMargin - kBar)};
    const CP_RECT vbar{rows.top, rows.right, rows.bottom, int16_t(W - kMargin)};
    const CP_RECT hbar{rows.bottom, kMargin, int16_t(H - kMargin), rows.right};
    const std::pair<int16_t, CP_RECT> places[] = {
        {HIFD_WIN_E_TREE, tree}, {HIFD_WIN_E_ACTIONS, rows}, {HIFD_WIN_E_VBAR, vbar}, {HIFD_WIN_E_HBAR, hbar}};
    for (const auto &[index, r] : places) {
        CP_RECT at = r;
        CP_ELEMENT_SETPOS_EXTENDED(w, uint32_t(index), &at, 0);
    }
    if (sWin.tree && sWin.window == w) {
        // Height comes first, then width, matching the order of the rectangle's own sides.
        int16_t size[2] = {int16_t(tree.bottom - tree.top), int16_t(tree.right - tree.left)};
        N_TV_SET_PROPERTY(sWin.tree, N_TV_P_SIZE, size, 0);
        N_TV_AUTO_SIZE_COLUMNS(sWin.tree);
    }
    if (sWin.actions && sWin.window == w) N_RV_AUTO_SIZE_COLUMNS(sWin.actions, 0);
    return 1;
}

// Returns 0 when either view cannot be made; HIFD_WIN_OPEN then closes the window, which also
// releases a tree that was already created.
int32_t build(CPWIND *w)
{
    uint8_t t[64];
    sWin.tree = N_TV_NEW(w, HIFD_WIN_E_TREE, pstr("Devices & Controls", t), kIndent, kRowHeight, _HIFD_WIN_TREE_PROC,
                         kTreeOptions, 0);
    if (!sWin.tree) return 0;
    N_TV_ADD_ICON(sWin.tree, HIFD_WIN_ICON, 16, 16, nullptr);
    for (const char *c : kColumns) N_TV_ADD_COLUMN(sWin.tree, pstr(c, t), kColumnWidth, 0);
    for (const char *c : kContext) N_TV_ADD_CUSTOM_CTXM_ITEM(sWin.tree, pstr(c, t, 32));
    sWin.actions = N_RV_INIT_NEW(w, HIFD_WIN_E_ACTIONS, HIFD_WIN_E_VBAR, HIFD_WIN_E_HBAR, 0, 0, 0, 0, HIFD_COLUMNS,
                                 N_RV_O_HBAR, actionCell, 0);
    if (!sWin.actions) return 0;
    sWin.actions->rowHeight = kActionRowHeight;
    sWin.actions->headerHeight = kActionRowHeight;
    for (uint16_t i = 0; i < HIFD_COLUMNS; i++) sWin.actions->slots[i].width = kActionWidths[i];
    CP_DRAG_ADD_ELEMENT_FLAVOR(w, HIFD_WIN_E_ACTIONS, HIFD_FLAVOR_CONTROL);
    recount();
    rebuild();
    return 1;
}

void dropTree()
{
    // Must come before N_TV_KILL, while the rows that the layer points to still exist.
    forgetItems();
    if (sWin.tree) N_TV_KILL(sWin.tree);
    sWin.tree = nullptr;
    sWin.usbGroup = sWin.panelGroup = nullptr;
    sWin.entries.clear();
}

// Adapts the standard question box to the callback HIFD_IMPORT_FILE takes, so the import can ask
// the user without knowing about dialogs.
int32_t askImport(const uint8_t *q) { return CP_STDDLG_ASK_QUESTION(q, 0, 0); }

}  // namespace

uint32_t _HIFD_WIN_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    // Messages that come before HIFD_WIN_OPEN has stored the window, or after the state was reset,
    // get standard handling and do not touch sWin.
    if (w != sWin.window) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_HIT:
        if (index == HIFD_WIN_E_ACTIONS) {
            actionsHit();
            return 1;
        }
        break;
    case CP_WM_DROP:
        if (index == HIFD_WIN_E_ACTIONS) {
            dropped(a, reinterpret_cast<const CPDD_FLAVOR *>(b));
            return 1;
        }
        break;
    case CP_WM_IDLE:
        if (gHIFD && gHIFD->needsChanged) recount();
        break;
    case CP_WM_CLOSE: HIFD_WIN_CLOSE(); return 1;
    // Both end messages break instead of returning, so the standard handler still sees them after
    // the window's own state is gone.
    case CP_WM_KILLBEGIN: dropTree(); break;
    case CP_WM_KILLED: sWin = Win(); break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t _HIFD_WIN_TREE_PROC(N_TV *tree, int32_t code, N_TV_ITEM *item, uint32_t, uintptr_t a, uintptr_t,
                            uintptr_t c, uint32_t)
{
    // Also turns away calls made while N_TV_NEW is still running, when sWin.tree is not yet set.
    // The meaning of c depends on the code: a column number to read for text, a place for the
    // answer for icon and menu, an item number for a custom entry.
    if (tree != sWin.tree) return 0;
    Entry e{};
    switch (code) {
    case N_TV_C_TEXT: {
        const uint16_t column = c ? *reinterpret_cast<const uint16_t *>(c) : 0;
        uint8_t t[256];
        DRW_STRING(reinterpret_cast<CPGDI *>(a), pstr(HIFD_WIN_ROW_TEXT(item, column).c_str(), t));
        return 0;
    }
    case N_TV_C_ICON: *reinterpret_cast<uint16_t *>(c) = 0; return 1;
    case N_TV_C_ADD: addPanel(); return 0;
    case N_TV_C_REMOVE:
        // The same condition that enables Delete in the menu is tested again, because the tree's
        // remove button can ask for this on a row that cannot be deleted.
        if (entryOf(item, &e) && !e.control && isPanel(e.device)) removePanel(e.device);
        return 0;
    case N_TV_C_DOUBLE:
    case N_TV_C_OPEN: openItem(item); return 0;
    case N_TV_C_DRAG:
        if (entryOf(item, &e) && e.control) dragControl(e.control);
        return 0;
    case N_TV_C_MENU: {
        // Add always; delete on a panel device; open on any row; the custom items always.
        uint32_t mask = kMenuAdd | (((1u << std::size(kContext)) - 1) << kMenuCustomShift);
        // With the four custom entries the mask starts as 0xF01. A control's row makes it 0xF81, a
        // panel device's own row 0xFC1, and a group row leaves it alone.
        if (entryOf(item, &e)) mask |= kMenuOpen | ((!e.control && isPanel(e.device)) ? kMenuDelete : 0);
        if (c) *reinterpret_cast<uint32_t *>(c) = mask;
        return kOwnerMask;
    }
    case N_TV_C_CUSTOM: {
        const uint16_t i = c ? *reinterpret_cast<const uint16_t *>(c) : 0xFFFF;
        if (i == HIFD_CTX_IMPORT) HIFD_WIN_IMPORT();
        else if (i == HIFD_CTX_EXPORT) HIFD_WIN_EXPORT();
        else if (i == HIFD_CTX_CLOSE) HIFD_WIN_CLOSE();
        return 0;
    }
    default: return 0;
    }
}

std::string HIFD_WIN_ROW_TEXT(N_TV_ITEM *item, uint16_t column)
{
    if (!item) return "";
    // Group rows are told by kind before entryOf is asked, because their user word is 0 and the
    // lookup would fail.
    if (item->kind == HIFD_TV_USB_GROUP) return column == 0 ? "USB Devices" : "";
    if (item->kind == HIFD_TV_PANEL_GROUP) return column == 0 ? "External Devices" : "";
    Entry e{};
    if (!entryOf(item, &e)) return "";
    if (e.control) return controlText(e.control, column);
    if (column != 0) return "";
    std::string s = STR_TEXT(e.device->name);
    if (e.device->make[0]) s += " by " + STR_TEXT(e.device->make);
    return s;
}

std::string HIFD_WIN_ACTION_TEXT(uint32_t row, uint16_t column)
{
    if (!gHIFD || row >= gHIFD->needs.size() || column >= HIFD_COLUMNS) return "";
    const HIFD_NEED &n = gHIFD->needs[row];
    if (column == HIFD_COL_ACTION) return STR_TEXT(n.name);
    // Needs and links are separate lists joined by key, and a need without a link is normal. It
    // shows "-", as does an empty slot or an id whose control is not present; in that last case
    // the link itself stays.
    const HIFD_LINK *l = nullptr;
    for (const HIFD_LINK &k : gHIFD->links)
        if (k.key == n.key) {
            l = &k;
            break;
        }
    const uint32_t id = !l ? 0 : column == HIFD_COL_MAIN ? l->control : l->modifiers[column - HIFD_COL_MOD1];
    const HIFD_CONTROL *c = HIFD_FIND_CONTROL(id);
    return c ? STR_TEXT(c->device->name) + "." + STR_TEXT(c->name) : "-";
}

// Sets or clears one slot of the link for the need at row. Returns 1 when something changed and 0
// when the row or column is out of range, the control is missing or of the wrong kind, or there
// was nothing to clear. Control may be null when clear is set.
int32_t HIFD_WIN_BIND(uint32_t row, uint16_t column, const HIFD_CONTROL *control, int32_t clear)
{
    if (!gHIFD || row >= gHIFD->needs.size() || column < HIFD_COL_MAIN || column > HIFD_COL_MOD3) return 0;
    const HIFD_NEED &n = gHIFD->needs[row];
    auto &links = gHIFD->links;
    auto it = std::find_if(links.begin(), links.end(), [&](const HIFD_LINK &l) { return l.key == n.key; });
    // Returns a reference, so the same expression reads, sets and clears the main control or one
    // of the three modifiers.
    const auto slot = [&](HIFD_LINK &l) -> uint32_t & {
        return column == HIFD_COL_MAIN ? l.control : l.modifiers[column - HIFD_COL_MOD1];
    };
    if (clear) {
        if (it == links.end() || !slot(*it)) return 0;
        slot(*it) = 0;
        // A link whose four slots are empty is dropped, so clearing the last slot leaves the need
        // as if it had not been bound.
        if (!it->control && !it->modifiers[0] && !it->modifiers[1] && !it->modifiers[2]) links.erase(it);
    } else {
        if (!control) return 0;
        // The main slot takes the kind the need asks for, while a modifier has to be a button: an
        // axis dropped on Modifier 1 is refused.
        const uint32_t wants = column == HIFD_COL_MAIN ? n.kind : uint32_t(HIFD_K_BUTTON);
        if (control->kind != wants) return 0;   // refused
        if (it == links.end()) {
            links.push_back({n.key, 0, {0, 0, 0}, 0});
            // push_back may move the vector's storage and invalidate the iterator, so it is taken
            // again from the end.
            it = links.end() - 1;
        }
        it->key = n.key;
        slot(*it) = control->id;
    }
    // The change is just flagged here; saving and matching are left to the layer.
    gHIFD->savePending = 1;
    gHIFD->matchPending = 1;
    if (sWin.actions) {
        N_RV_REDRAW_ONE(sWin.actions, row);
        N_RV_AUTO_SIZE_COLUMNS(sWin.actions, 0);
    }
    return 1;
}

/* ---- the properties dialog ----------------------------------------------------------------------- */

namespace {
// Ties a dialog element to a member of the properties, so one loop can fill the fields and another
// can read them back.
struct Field {
    int16_t element;
    const char *label;
    int32_t HIFD_CONTROL_PROPERTIES::*value;
};
const Field kFields[] = {
    {HIFD_PROPS_E_MIN, "Real Minimum", &HIFD_CONTROL_PROPERTIES::realMin},
    {HIFD_PROPS_E_MAX, "Real Maximum", &HIFD_CONTROL_PROPERTIES::realMax},
    {HIFD_PROPS_E_DEAD, "Deadzone", &HIFD_CONTROL_PROPERTIES::deadZone},
};
struct FlagBox {
    int16_t element;
    uint32_t flag;
};
const FlagBox kFlagBoxes[] = {
    {HIFD_PROPS_E_CENTRED, HIFD_PF_CENTRED}, {HIFD_PROPS_E_REVERSE, HIFD_PF_REVERSE},
    {HIFD_PROPS_E_AUTO, HIFD_PF_AUTO_CENTRE}, {HIFD_PROPS_E_LEVEL, HIFD_PF_LEVEL}, {HIFD_PROPS_E_JOG, HIFD_PF_JOG},
};
}  // namespace

// Works on the record passed as user data, which is the caller's copy. Fields and boxes are read
// back on OK alone, so Cancel and the close box leave the copy as it was and end the dialog with
// 0.
uint32_t _HIFD_PROPS_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *p = static_cast<HIFD_CONTROL_PROPERTIES *>(user);
    switch (msg) {
    case CP_WM_INIT:
        for (const Field &f : kFields) {
            uint8_t label[32];
            if (N_TN *t = N_TN_INIT(nullptr, w, uint32_t(f.element), pstr(f.label, label), N_TN_K_INT,
                                    N_TN_O_SINGLE | N_TN_O_LABELTOP, nullptr, nullptr, 0, kFieldMin, kFieldMax))
                N_TN_SETVAL(t, p->*f.value);
        }
        for (const FlagBox &f : kFlagBoxes) CP_ELEMENT_SETVAL(w, uint32_t(f.element), (p->flags & f.flag) ? 1 : 0);
        return 0;
    case CP_WM_HIT:
        if (index == HIFD_PROPS_E_OK) {
            for (const Field &f : kFields)
                if (N_TN *t = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, uint32_t(f.element)))) {
                    // Converts the text as it stands into the value first; the value read on the
                    // next line would otherwise miss what was just typed.
                    _N_TN_TEXTTOVAL(t);
                    // Limits the number before the conversion to an integer: 70000 typed as the
                    // maximum is stored as 65535.
                    p->*f.value = int32_t(std::clamp<double>(t->value, kFieldMin, kFieldMax));
                }
            for (const FlagBox &f : kFlagBoxes) {
                // Changes just the bits that have a box, so other flags in the record survive the
                // dialog.
                p->flags &= ~f.flag;
                if (CP_ELEMENT_GETVAL(w, uint32_t(f.element))) p->flags |= f.flag;
            }
        }
        if (index == HIFD_PROPS_E_OK || index == HIFD_PROPS_E_CANCEL) {
            CP_DLG_DONE(w, index == HIFD_PROPS_E_OK ? 1 : 0);
            return 1;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t HIFD_WIN_EDIT_PROPERTIES(HIFD_CONTROL *control)
{
    if (!control || !gHIFD) return 0;
    auto &props = gHIFD->props;
    auto it = std::find_if(props.begin(), props.end(),
                           [&](const HIFD_CONTROL_PROPERTIES &p) { return p.control == control->id; });
    HIFD_CONTROL_PROPERTIES work{};
    work.control = control->id;
    // Without stored properties the dialog starts from zeros, with just the control's id filled
    // in.
    if (it != props.end()) work = *it;
    // Kept apart because the control may be gone by the time the dialog closes; from there on the
    // id is used and the pointer is not.
    const uint32_t id = control->id;
    if (CP_DLG_DO(HIFD_PROPS_DLOG, kDialogKind, _HIFD_PROPS_HOOK, &work) != 1) return 0;
    // The dialog's loop may have changed the lists: find the place again.
    it = std::find_if(props.begin(), props.end(), [&](const HIFD_CONTROL_PROPERTIES &p) { return p.control == id; });
    // Replaces the stored record or adds the first one for this control, so an id is not entered
    // twice from here.
    if (it != props.end()) *it = work;
    else props.push_back(work);
    // Run at once rather than flagged, and before the row is redrawn.
    HIFD_MATCH_NEEDS();
    gHIFD->savePending = 1;
    if (HIFD_CONTROL *c = HIFD_FIND_CONTROL(id)) HIFD_WIN_CONTROL_CHANGED(c);
    return 1;
}

/* ---- the settings file ------------------------------------------------------------------------------ */

void HIFD_WIN_EXPORT(void)
{
    CP_FSSPEC f{};
    uint8_t prompt[64];
    STR_C2P("HIFD Export.hifd", f.name);
    if (CP_FP_STORE_FILE(&f, pstr("Export HIFD Settings", prompt))) HIFD_EXPORT_FILE(&f);
}

void HIFD_WIN_IMPORT(void)
{
    CP_FSSPEC f{};
    uint8_t prompt[64];
    if (!CP_FP_SELECT_FILE(&f, pstr("Import HIFD Settings", prompt), HIFD_FILE_TYPE, nullptr)) return;
    // Two results bring up an alert of their own; with the others the import ends without a
    // message. The action list is redrawn either way, since its cells look up the links as they
    // are drawn.
    const int32_t r = HIFD_IMPORT_FILE(&f, askImport);
    uint8_t t[64];
    if (r == HIFD_IMPORT_NOT_HIFD) CP_STDDLG_ALERT(pstr(HIFD_TEXT_NOT_HIFD, t), 0, 0, 0);
    else if (r == HIFD_IMPORT_VERSION) CP_STDDLG_ALERT(pstr(HIFD_TEXT_VERSION, t), 0, 0, 0);
    if (sWin.actions) N_RV_REDRAW(sWin.actions);
}

/* ---- the window and the layer's notices ------------------------------------------------------------- */

CPWIND *HIFD_WIN_OPEN(void)
{
    if (ap.flags & CP_AP_F_FACELESS) return nullptr;
    if (sWin.window && CP_WIND_EXISTS(sWin.window)) {
        CP_WIND_SHOW_PREFERED(sWin.window);
        return sWin.window;
    }
    CPWIND *w = CP_WIND_NEW_EXT(HIFD_WIN_DLOG, CP_VIEW_K_DOCUMENT | CP_VIEW_K_CLOSE | CP_VIEW_K_GROW, _HIFD_WIN_HOOK,
                                nullptr, 0, nullptr, HIFD_WIN_CLASS);
    if (!w) return nullptr;
    // Stored before build, because the failure path closes the window through sWin and the hook
    // serves no other window.
    sWin.window = w;
    if (!build(w)) {
        HIFD_WIN_CLOSE();
        return nullptr;
    }
    // Installed after build, so the layout runs with the tree and the list in place.
    w->cleanup = layout;
    CP_WIND_SHOW_PREFERED(w);
    return w;
}

void HIFD_WIN_CLOSE(void)
{
    // Held in a local because the kill runs the hook, whose last message resets sWin. The reset at
    // the end also covers a window that had already gone without that message.
    CPWIND *w = sWin.window;
    if (!w) return;
    if (CP_WIND_EXISTS(w)) CP_WIND_KILL(w);   // KILLBEGIN drops the tree, KILLED forgets the rest
    sWin = Win();
}

CPWIND *HIFD_WIN_WINDOW(void) { return sWin.window; }
N_TV *HIFD_WIN_TREE(void) { return sWin.tree; }
N_RV *HIFD_WIN_ACTIONS(void) { return sWin.actions; }

void HIFD_WIN_DEVICES_CHANGED(void) { rebuild(); }

void HIFD_WIN_ACTIONS_CHANGED(void)
{
    if (sWin.actions) recount();
}

// A control without a row, such as one on a stopped device, has a null treeItem and is passed
// over.
void HIFD_WIN_CONTROL_CHANGED(HIFD_CONTROL *control)
{
    if (sWin.tree && control && control->treeItem)
        N_TV_REDRAW_ITEM(sWin.tree, static_cast<N_TV_ITEM *>(control->treeItem), 0);
}

// Finds the row by comparing addresses through the layer's lists, so the argument itself is not
// followed and may be out of date. Null comes back for an unknown pointer and for a device or
// control that has no row.
N_TV_ITEM *HIFD_WIN_ITEM_OF(const void *deviceOrControl)
{
    if (!gHIFD || !deviceOrControl) return nullptr;
    for (const auto &d : gHIFD->devices) {
        if (d.get() == deviceOrControl) return static_cast<N_TV_ITEM *>(d->treeItem);
        for (const auto &c : d->controls)
            if (c.get() == deviceOrControl) return static_cast<N_TV_ITEM *>(c->treeItem);
    }
    return nullptr;
}
