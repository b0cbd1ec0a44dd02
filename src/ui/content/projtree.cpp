/*
 * projtree.cpp -- the project element's bins tree (projelem.h): its
 * items mirror the project object's bins; its hook draws, sorts, selects,
 * moves, edits, opens and offers the bin commands.
 *
 * An item's user word is its bin id; the element keeps its own copy of
 * the bin record the project object reported under that id (freed when
 * the tree frees the item).
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "app/acmadmit.h"
#include "app/acmlink.h"
#include "app/acmrec.h"
#include "content/binlist.h"
#include "content/projreq.h"
#include "controls/stddlg.h"
#include "controls/treeview.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/strings.h"
#include "core/tools.h"
#include "draw/draw.h"
#include "gui/drag.h"
#include "ui/app/tabsel.h"
#include "ui/content/bindlg.h"
#include "ui/content/binnew.h"
#include "ui/content/guidrop.h"
#include "ui/content/guihandlers.h"
#include "ui/content/projelem.h"
#include "ui/content/projwind.h"

namespace {

using E = KELD_GUI_COM_PROJECT_ELEMENT;

constexpr uint32_t kTreeOptions = 0x121;
constexpr uint16_t kIndent = 16, kRowHeight = 17, kIconSize = 16, kOverlaySize = 10;
constexpr uint32_t kBinKind = CP_FOURCC("bin ");
constexpr uint32_t kBinThing = CP_FOURCC("pbin");
constexpr uint32_t kSearchWindow = 0x10016, kBinWindow = 0x16;
constexpr uint32_t kFilingRight = 0x40;   // rights word 4 (group rights)
constexpr uint32_t kFilingMode = 6;
constexpr uint32_t kFormEditOptions = KELD_COM_BIN_EDIT_O_NO_TYPE;
constexpr const char *kWhere = "[PROJECT TREE]";
const uint32_t kAcceptedFlavours[] = {CP_FOURCC("TLIN"), CP_FOURCC("CLIP"), CP_FOURCC("MEDI"), KELD_GUI_FLAVOR_THINGS,
                                      CP_FOURCC("hfs ")};
const uint8_t kSeparator[] = "\x01-";
// Access bit 0x4 of a bin: its items are not changed.
constexpr uint32_t KELD_GUI_COM_PROJECT_ACCESS_NO_ITEMS = 0x4;

// Overlay icons, by their place in the element's overlay table.
enum : uint32_t { kOverlayContainer = 0, kOverlayDefaultContainer = 1, kOverlayDynamic = 2, kOverlayForm = 6, kOverlayLocked = 7 };

bool closing(const E *e) { return !e || e->flags[KELD_GUI_COM_PROJECT_B_CLOSING]; }

// Null after the tree has reported its own destruction, because the hook clears the field then.
N_TV *treeOf(const E *e) { return e ? static_cast<N_TV *>(e->tree) : nullptr; }

// The tree carries the element's id and not its pointer. An id whose element is gone or closing
// gives null, so a late callback cannot reach a dead element.
E *elementOf(uint32_t data)
{
    E *e = _KELD_GUI_COM_PROJECT_ELEMENT_FIND(data);
    return closing(e) ? nullptr : e;
}

// The pointer leads into treeBins and becomes invalid when that entry is erased. Functions that
// open a dialog or a window therefore copy what they need from the record first.
const KELD_COM_BIN_RECORD *recordOf(const E *e, const N_TV_ITEM *item)
{
    if (!e || !item) return nullptr;
    auto at = e->treeBins.find(item->userWord);
    return at == e->treeBins.end() ? nullptr : &at->second;
}

bool dynamicOrSmart(uint32_t type) { return type == KELD_BIN_DYNAMIC || type == KELD_BIN_SMART; }

// An item without a record has no access bits set, so it counts as unrestricted here; callers test
// for the record separately.
uint32_t access(const KELD_COM_BIN_RECORD *r) { return r ? r->info.access : 0; }

/* ---- drawing ---- */

const CP_CICON *overlayOf(const E *e, const KELD_COM_BIN_RECORD &r)
{
    const uint32_t type = r.info.type;
    if (dynamicOrSmart(type)) return e->overlayIcons[kOverlayDynamic];
    if (type == KELD_BIN_QUERY_FORM) return e->overlayIcons[kOverlayForm];
    if (type == KELD_BIN_STANDARD && r.settings.container)
        return e->overlayIcons[(r.settings.options & KELD_BIN_OPT_DEFAULT_CONTAINER) ? kOverlayDefaultContainer
                                                                                      : kOverlayContainer];
    if (type != KELD_BIN_ROOT && (r.info.flags & KELD_BIN_F_LOCKED)) return e->overlayIcons[kOverlayLocked];
    return nullptr;
}

void drawIcon(const E *e, const KELD_COM_BIN_RECORD &r, CPGDI *g, const CP_RECT &at)
{
    // The icon sits in the top left corner of the given rectangle, whatever the size of that
    // rectangle.
    const CP_RECT square{at.top, at.left, int16_t(at.top + kIconSize), int16_t(at.left + kIconSize)};
    // An icon number out of range or an icon that is not loaded draws nothing, but the overlay is
    // still tried.
    if (r.settings.icon < KELD_COM_PROJECT_ICON_COUNT && e->binIcons[r.settings.icon])
        DRW_DRAW_CICON(g, square, e->binIcons[r.settings.icon]);
    // The overlay covers the icon's bottom right corner. For a square from top 100, left 20 to
    // bottom 116, right 36 it spans 106, 26 to 116, 36.
    if (const CP_CICON *overlay = overlayOf(e, r))
        DRW_DRAW_CICON(g,
                       CP_RECT{int16_t(square.bottom - kOverlaySize), int16_t(square.right - kOverlaySize),
                               square.bottom, square.right},
                       overlay);
}

/* ---- selection ---- */

void selectionEmptied(E *e)
{
    e->currentBin = 0;
    e->treeCurrent = nullptr;
    e->currentInfo = KELD_COM_BIN_INFO{};
    _KELD_GUI_COM_PROJECT_MONITOR_CUE(e, 0, nullptr);
    _KELD_GUI_COM_PROJECT_TOOLBAR_FILTERING(e, 0);
    KELD_COM_PROJECT_ITEM_QUERY_BIN(e->object, 0);
}

void selectionChanged(E *e, N_TV_ITEM *item, const uint8_t *dragging)
{
    // Selections made during a drag, or by selectCurrent and the removal code while treeReverting
    // is set, are not the user's choice and must not start a query.
    if ((dragging && *dragging) || e->treeReverting || !item) return;
    e->currentBin = item->userWord;
    e->treeCurrent = item;
    if (!e->currentBin) return;
    const uint32_t id = e->id;
    const bool listed = KELD_COM_PROJECT_ITEM_QUERY_BIN(e->object, e->currentBin) != 0;
    // The query may lead to the element's end, so it is found again by its id before the toolbar
    // is touched.
    if (!(e = elementOf(id))) return;
    _KELD_GUI_COM_PROJECT_TOOLBAR_FILTERING(e, listed);
    if (!listed) SYS_BEEP(1);
}

// The tree selects the item of the current bin (nothing without one),
// without its handler hearing of it.
void selectCurrent(E *e)
{
    N_TV *t = treeOf(e);
    if (!t) return;
    // The lookup gives null for bin 0 and for a bin the tree does not have, which clears the
    // tree's selection.
    N_TV_ITEM *item = _KELD_GUI_COM_PROJECT_TREE_FIND(e, e->currentBin);
    // The flag must enclose the call, because the hook tests it for both a new and an emptied
    // selection. Without it, restoring the highlight would query the bin again.
    e->treeReverting = 1;
    N_TV_SET_SELECTED(t, item);
    e->treeReverting = 0;
    e->treeCurrent = item;
}

/* ---- commands ---- */

bool askYes(const uint8_t *text) { return CP_STDDLG_ASK_QUESTION(text, 0, 0) == 1; }

// The dialog edits a copy, so a cancelled or refused change leaves the tree's record as it was.
// The tree's record is replaced in _KELD_GUI_COM_PROJECT_TREE_BIN_CHANGED, not here.
void editBin(E *e, N_TV_ITEM *item)
{
    const KELD_COM_BIN_RECORD *r = recordOf(e, item);
    if (!r) return;
    KELD_COM_BIN_RECORD edited = *r;
    const bool form = edited.info.type == KELD_BIN_QUERY_FORM;
    uint8_t title[256] = {0};
    if (form) GET_IND_STRING(title, KELD_COM_PROJECT_STRINGS, KELD_GUI_COM_PROJECT_STR_EDIT_FORM);
    const uint32_t id = e->id;
    // A query form gets its own title and the option that keeps its type out of the dialog; other
    // bins use the dialog's defaults.
    if (!KELD_COM_PROJECT_BIN_EDIT_DIALOG(form ? title : nullptr, &edited, form ? kFormEditOptions : 0)) return;
    if (!(e = elementOf(id))) return;
    if (!KELD_COM_PROJECT_BIN_MODIFY(e->object, &edited)) SYS_BEEP(1);
}

// A bin dragged onto another: moved under it when the server may.
void moveBin(E *e, N_TV_ITEM *item, N_TV_ITEM *target)
{
    const KELD_COM_BIN_RECORD *r = recordOf(e, item), *to = recordOf(e, target);
    // The move is dropped without a sound if either record is missing, the target has no id, the
    // bin is fixed, or the target takes no sub-bins.
    if (!r || !to || !to->info.id || (access(r) & KELDACM_BIN_ACCESS_FIXED) ||
        (access(to) & KELDACM_BIN_ACCESS_NO_SUB_BINS))
        return;
    KELD_COM_BIN_RECORD moved = *r;
    moved.info.owner = 0;
    moved.info.parent = to->info.id;
    // Only the project object is asked to change the parent. The item itself moves when
    // _KELD_GUI_COM_PROJECT_TREE_BIN_CHANGED gets the new record.
    if (!KELD_COM_PROJECT_BIN_MODIFY(e->object, &moved)) SYS_BEEP(1);
}

// Opens the bin in a project window of its own and selects it there. Roots and query forms have no
// such window.
void openBin(E *e, N_TV_ITEM *item)
{
    const KELD_COM_BIN_RECORD *r = recordOf(e, item);
    if (!r || r->info.type == KELD_BIN_ROOT || r->info.type == KELD_BIN_QUERY_FORM) return;
    // The id and options are taken from the record before the new window is made, as the record is
    // not guaranteed to survive that.
    const uint32_t bin = r->info.id;
    const uint32_t options = r->info.parent == KELD_COM_BIN_SEARCHES ? kSearchWindow : kBinWindow;
    CPWIND *w = KELD_GUI_COM_PROJECT_WIND_NEW(e->project, e->client, options);
    KELD_GUI_COM_PROJECT_WIND *pw = w ? _KELD_GUI_COM_PROJECT_WIND_OF(w) : nullptr;
    if (pw && pw->element) KELD_GUI_COM_PROJECT_BIN_SELECT(pw->element, nullptr, bin);
}

void sendBin(E *e, N_TV_ITEM *item)
{
    const KELD_COM_BIN_RECORD *r = recordOf(e, item);
    if (!r) return;
    const uint32_t bin = r->info.id;
    // The question is asked only for a bin with children, and any answer but yes sends nothing.
    if (item->child) {
        uint8_t question[256];
        GET_IND_STRING(question, KELD_GUI_COM_PROJECT_STR, KELD_GUI_COM_PROJECT_STR_SEND_CHILDREN);
        if (!askYes(question)) return;
    }
    KELD_UTIL_SEND_TO_DROPTARGET(&bin, 1, kBinThing);
}

void deleteBin(E *e, N_TV_ITEM *item)
{
    const KELD_COM_BIN_RECORD *r = recordOf(e, item);
    if (!r) return;
    // Both ids are copied and the path is built before the question, since neither the record nor
    // the item can be relied on while the dialog is open.
    const uint32_t bin = r->info.id, id = e->id;
    uint8_t path[256] = {0}, question[256] = {0};
    _KELD_GUI_COM_PROJECT_TREE_PATH(e, item, path);
    GET_IND_STRING(question, KELD_GUI_COM_PROJECT_STR, KELD_GUI_COM_PROJECT_STR_DELETE_ASK);
    // The path goes below the question after an empty line, and the whole is cut to the 255
    // characters that a length-prefixed string can hold.
    const std::string text = STR_TEXT(question) + "\r\r" + STR_TEXT(path);
    STR_SET_TEXT(question, text, 255);
    if (!askYes(question) || !(e = elementOf(id))) return;
    if (!KELD_COM_PROJECT_BIN_DELETE(e->object, bin, 0)) SYS_BEEP(1);
}

// The index tells which of the commands added in _KELD_GUI_COM_PROJECT_TREE_MAKE was picked.
void customItem(E *e, N_TV_ITEM *item, uint16_t index)
{
    const KELD_COM_BIN_RECORD *r = recordOf(e, item);
    if (!r) return;
    switch (index) {
    case KELD_GUI_COM_PROJECT_TREE_NEW_BIN: KELD_COM_PROJECT_BIN_NEW(e->object, r->info.id); break;
    case KELD_GUI_COM_PROJECT_TREE_SEND: sendBin(e, item); break;
    case KELD_GUI_COM_PROJECT_TREE_DELETE: deleteBin(e, item); break;
    case KELD_GUI_COM_PROJECT_TREE_FILING:
        if (gKELDGUI_HANDLERS.filingView)
            gKELDGUI_HANDLERS.filingView(e->client, e->project, r->info.id, kFilingMode, 0, 0, 0);
        break;
    default: break;
    }
}

// Things dropped on a bin are filed into it: the item kinds added, moved
// from the bin a project element's list dragged them from unless option
// is held or they are bin links. Files wait for the file drop.
void dropOn(E *e, N_TV_ITEM *item, CPDD_FLAVOR *drop)
{
    const KELD_COM_BIN_RECORD *r = recordOf(e, item);
    if (!r || !drop) return;
    uint32_t count = 0;
    KELD_GUI_DROPPED_THING *things = KELDGUI_GET_DROPPED_THINGS(drop, 1, &count);
    if (!things) return;
    KELD_GUI_COM_PROJECT_FILE_THINGS(e, r->info.id, things, count);
    // The list belongs to this function and is released once it has been filed;
    // KELD_GUI_COM_PROJECT_FILE_THINGS reads it and keeps no pointer to it.
    MEM_DISPOSE_PTR(&things);
}

}  // namespace

/* ---- creation and the project object's bins ---------------------------------------------- */

int32_t _KELD_GUI_COM_PROJECT_TREE_MAKE(E *e, CPWIND *w)
{
    if (!e || !w) return 0;
    uint8_t title[256] = {0};
    GET_IND_STRING(title, KELD_GUI_COM_PROJECT_STR, KELD_GUI_COM_PROJECT_STR_POPUP_SUFFIX);
    // The element's id goes along as the hook's data word, which elementOf turns back into a
    // pointer on each call.
    N_TV *t = N_TV_NEW(w, KELD_GUI_COM_PROJECT_E_TREE, title, kIndent, kRowHeight, _KELD_GUI_COM_PROJECT_TREE_HOOK,
                       kTreeOptions, e->id);
    if (!t) {
        CP_CORE_ERRORC("The bins tree cannot be made", -1, kWhere);
        return 0;
    }
    e->tree = t;
    for (uint32_t f : kAcceptedFlavours) N_TV_ADD_ELEMENT_FLAVOR(t, f);
    // A 0 in this list stands for a separator line.
    const int16_t items[] = {KELD_GUI_COM_PROJECT_STR_NEW_BIN, KELD_GUI_COM_PROJECT_STR_SEND_BIN, 0,
                             KELD_GUI_COM_PROJECT_STR_DELETE_BIN};
    for (int16_t item : items) {
        uint8_t text[256];
        if (item) GET_IND_STRING(text, KELD_GUI_COM_PROJECT_STR, item);
        N_TV_ADD_CUSTOM_CTXM_ITEM(t, item ? text : kSeparator);
    }
    KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    // The filing command and its separator are added only when the user's rights include it and a
    // handler is installed to carry it out.
    if (ctx && (ctx->settings.uiMasks[2] & kFilingRight) && gKELDGUI_HANDLERS.filingView) {
        uint8_t text[256];
        GET_IND_STRING(text, KELD_GUI_COM_PROJECT_STR, KELD_GUI_COM_PROJECT_STR_FILE_CLIP);
        N_TV_ADD_CUSTOM_CTXM_ITEM(t, kSeparator);
        N_TV_ADD_CUSTOM_CTXM_ITEM(t, text);
    }
    return 1;
}

// Bin 0 means no bin and finds nothing, so the result can be used directly as a parent or a
// selection, where null has a meaning of its own.
N_TV_ITEM *_KELD_GUI_COM_PROJECT_TREE_FIND(E *e, uint32_t bin)
{
    N_TV *t = treeOf(e);
    return t && bin ? N_TV_FIND_ITEM(t, bin, kBinKind, nullptr, 0, 1) : nullptr;
}

void _KELD_GUI_COM_PROJECT_TREE_BIN_ADDED(E *e, const KELD_COM_BIN_RECORD *bin)
{
    N_TV *t = treeOf(e);
    // A bin that is already recorded is ignored; later news about it comes through
    // _KELD_GUI_COM_PROJECT_TREE_BIN_CHANGED.
    if (!t || !bin || !bin->info.id || e->treeBins.count(bin->info.id)) return;
    N_TV_ITEM *parent = _KELD_GUI_COM_PROJECT_TREE_FIND(e, bin->info.parent);
    KELD_COM_BIN_RECORD copy = *bin;
    // The child list is cut from the kept copy, so it holds no pointer to an array that belongs to
    // the caller's record. The tree's own links give the children.
    copy.info.children = nullptr;
    copy.info.childCount = 0;
    // The record is stored before the item is added, so that hook calls made during the addition
    // can find it. It is taken out again if the addition fails.
    e->treeBins[bin->info.id] = copy;
    N_TV_ITEM *item = N_TV_ADD_ITEM(t, parent, bin->info.id, 0, kBinKind);
    if (!item) {
        e->treeBins.erase(bin->info.id);
        return;
    }
    if (bin->info.flags & KELD_BIN_F_1) {
        uint8_t open = 1;
        N_TV_SET_ITEM_PROPERTY(t, item, N_TV_IP_OPEN, &open, 0);
    }
    N_TV_SORT_ITEM(t, parent, 0);
    // Building the display array is left to _KELD_GUI_COM_PROJECT_TREE_IDLE, so a run of added
    // bins costs one rebuild and not one each.
    e->flags[KELD_GUI_COM_PROJECT_B_TREE] = 1;
}

void _KELD_GUI_COM_PROJECT_TREE_BIN_CHANGED(E *e, const KELD_COM_BIN_RECORD *bin)
{
    N_TV *t = treeOf(e);
    N_TV_ITEM *item = bin ? _KELD_GUI_COM_PROJECT_TREE_FIND(e, bin->info.id) : nullptr;
    if (!item) return;
    KELD_COM_BIN_RECORD &copy = e->treeBins[bin->info.id];
    copy = *bin;
    copy.info.children = nullptr;
    copy.info.childCount = 0;
    N_TV_ITEM *parent = item->parent;
    if (parent && parent->userWord != bin->info.parent) {
        // If the new parent is not in the tree, the item stays where it is.
        if (N_TV_ITEM *to = _KELD_GUI_COM_PROJECT_TREE_FIND(e, bin->info.parent)) {
            N_TV_MOVE_ITEM(t, item, to);
            parent = to;
        }
    }
    if (item->parent) N_TV_SORT_ITEM(t, item->parent, 1);
    else N_TV_DRAW(t);
    // The element keeps a second copy of the current bin's information, which must follow the
    // change.
    if (item == e->treeCurrent) e->currentInfo = copy.info;
}

void _KELD_GUI_COM_PROJECT_TREE_BIN_REMOVED(E *e, uint32_t bin)
{
    N_TV *t = treeOf(e);
    N_TV_ITEM *item = _KELD_GUI_COM_PROJECT_TREE_FIND(e, bin);
    if (!item) return;
    bool currentGoes = bin == e->currentBin;
    // Climbs from the current bin to its root; meeting the removed item on the way means that the
    // current bin goes with it. With bin 5 removed and bin 9 current under 7 under 5, the walk
    // passes 9 and 7 and stops after 5.
    for (N_TV_ITEM *i = _KELD_GUI_COM_PROJECT_TREE_FIND(e, e->currentBin); i && !currentGoes; i = i->parent)
        currentGoes = i == item;
    // While the current bin stays, the tree's emptied selection is no choice of the user's.
    const uint32_t id = e->id;
    // When the current bin goes, the flag stays 0 so that the hook's report of an empty selection
    // reaches selectionEmptied.
    e->treeReverting = currentGoes ? 0 : 1;
    N_TV_DELETE_ITEM(t, item, 1, 1);
    // Deleting calls the hook, so the element is looked up again before its fields are used.
    if (!(e = elementOf(id))) return;
    e->treeReverting = 0;
    if (!currentGoes) selectCurrent(e);
    else if (e->currentBin) selectionEmptied(e);   // nothing was selected in the tree
}

void _KELD_GUI_COM_PROJECT_TREE_SELECT_CURRENT(E *e)
{
    if (!closing(e)) selectCurrent(e);
}

// Does the work that the bin callbacks put off. The rebuild must come before selectCurrent, so
// that newly added items are in the array when one is selected.
void _KELD_GUI_COM_PROJECT_TREE_IDLE(E *e)
{
    N_TV *t = treeOf(e);
    if (!t || closing(e)) return;
    if (e->flags[KELD_GUI_COM_PROJECT_B_TREE]) {
        // Cleared before the rebuild, so a bin added meanwhile sets it again for the next idle
        // call.
        e->flags[KELD_GUI_COM_PROJECT_B_TREE] = 0;
        if (N_TV_BUILD_ARRAY(t)) N_TV_DRAW(t);
        selectCurrent(e);
    }
    if (e->flags[KELD_GUI_COM_PROJECT_B_TREE_SELECTION]) {
        N_TV_ITEM *selected = N_TV_GET_SELECTED(t);
        // Puts the highlight back when it has drifted from the current bin; an empty selection
        // compares as bin 0.
        if ((selected ? selected->userWord : 0) != e->currentBin) selectCurrent(e);
        e->treeBefore = nullptr;
    }
}

// Files a list of things into a bin. A bin entry is not filed but names the source of the entries
// after it: bin 7, clip 1, clip 2 dropped on bin 4 removes both clips from 7 and adds them to 4.
// With the option key held they stay in 7 as well.
void KELD_GUI_COM_PROJECT_FILE_THINGS(E *e, uint32_t bin, const KELD_GUI_DROPPED_THING *things, uint32_t count)
{
    KELD_COM_BIN_INFO target{};
    if (closing(e) || !things || !KELD_COM_PROJECT_BIN_GET_INFO(e->object, bin, &target)) return;
    // Read once before the loop, so the whole list is either copied or moved even if the key is
    // released midway.
    const bool copy = (CP_CORE_GET_MODKEYS() & CP_MODKEY_OPTION) != 0;
    uint32_t source = 0;
    for (uint32_t i = 0; i < count; i++) {
        const KELD_GUI_DROPPED_THING &t = things[i];
        if (t.type == KELD_GUI_THING_BIN) {
            KELD_COM_BIN_INFO from{};
            // A source counts only if it is another bin, is known, is neither dynamic nor smart,
            // and lets its items be changed. Otherwise it becomes 0, and the following things are
            // added without being removed anywhere.
            source = t.id != bin && KELD_COM_PROJECT_BIN_GET_INFO(e->object, t.id, &from) && !dynamicOrSmart(from.type) &&
                             !(from.flags & KELD_BIN_F_100) && !(from.access & KELD_GUI_COM_PROJECT_ACCESS_NO_ITEMS)
                         ? t.id
                         : 0;
            continue;
        }
        if (t.type == KELD_GUI_THING_FILE) continue;   // copied into the bin's container by the file drop
        // Tested inside the loop, after bin and file entries are passed over, so a list made up of
        // those alone causes no beep. The first real item that the target cannot take ends the
        // filing.
        if (dynamicOrSmart(target.type) || (target.flags & KELD_BIN_F_LOCKED) ||
            (target.access & KELD_GUI_COM_PROJECT_ACCESS_NO_ITEMS)) {
            SYS_BEEP(1);
            return;
        }
        // Types that the project object has no kind for are skipped, and the rest of the list
        // continues.
        if (KELD_COM_PROJECT_KIND_OF(t.type) < 0) continue;
        if (source && !copy && !t.binBool) KELD_COM_PROJECT_ITEM_REMOVE(e->object, source, t.id);
        KELD_COM_PROJECT_ITEM_ADD(e->object, bin, t.id, t.type, 0, t.dispAttr);
    }
}

/* ---- pure parts ------------------------------------------------------------------------------ */

uint32_t KELD_GUI_COM_PROJECT_TREE_ENABLE_MASK(const KELD_COM_BIN_RECORD *bin, int32_t hasChildren, int32_t loaded)
{
    if (!bin || !bin->info.id) return 0;
    const uint32_t a = bin->info.access, type = bin->info.type;
    uint32_t mask = 0;
    if (!(a & KELDACM_BIN_ACCESS_FIXED)) mask |= KELD_GUI_COM_PROJECT_TREE_M_EDIT;
    if (loaded) {
        if (type != KELD_BIN_ROOT) {
            if (!hasChildren && !(a & KELDACM_BIN_ACCESS_NOT_DELETABLE)) mask |= KELD_GUI_COM_PROJECT_TREE_M_DELETE;
            // A query form leaves here with edit and delete at most, so it cannot be sent or given
            // sub-bins.
            if (type == KELD_BIN_QUERY_FORM) return mask;
            mask |= KELD_GUI_COM_PROJECT_TREE_M_SEND;
        }
        if (!(a & KELDACM_BIN_ACCESS_NO_SUB_BINS)) mask |= KELD_GUI_COM_PROJECT_TREE_M_NEW_BIN;
    } else if (type != KELD_BIN_QUERY_FORM) {
        // Until the bins are loaded, the access bits are not consulted for this command, and
        // delete and send are not offered.
        mask |= KELD_GUI_COM_PROJECT_TREE_M_NEW_BIN;
    }
    if (type == KELD_BIN_STANDARD) mask |= KELD_GUI_COM_PROJECT_TREE_M_FILING;
    return mask;
}

// Gives the sort order of two sibling bins: negative, zero or positive. Two roots go by id;
// everything else goes by index and then by name.
int32_t KELD_GUI_COM_PROJECT_TREE_COMPARE(const KELD_COM_BIN_RECORD &a, const KELD_COM_BIN_RECORD &b)
{
    if (a.info.type == KELD_BIN_ROOT && b.info.type == KELD_BIN_ROOT)
        return a.info.id < b.info.id ? -1 : a.info.id > b.info.id ? 1 : 0;
    // The index is compared as an unsigned 16-bit number, so -1 counts as 65535 and sorts behind
    // 0, 1 and 2.
    const uint16_t ia = uint16_t(a.info.index), ib = uint16_t(b.info.index);
    if (ia == ib) return STR_COMPARE(a.info.name, b.info.name);
    // Both values are below 65536, so the difference cannot overflow.
    return int32_t(ia) - int32_t(ib);
}

// Climbs from the item to its root and puts each name in front, so an item Sport below News gives
// News\Sport. An item without a record adds an empty name, and the result is cut at 255
// characters.
void _KELD_GUI_COM_PROJECT_TREE_PATH(E *e, N_TV_ITEM *item, uint8_t *out)
{
    out[0] = 0;
    std::string path;
    for (N_TV_ITEM *i = item; i; i = i->parent) {
        const KELD_COM_BIN_RECORD *r = recordOf(e, i);
        const std::string name = r ? STR_TEXT(r->info.name) : std::string();
        path = i == item ? name : name + "\\" + path;
    }
    STR_SET_TEXT(out, path, 255);
}

/* ---- the hook ---------------------------------------------------------------------------------- */

int32_t _KELD_GUI_COM_PROJECT_TREE_HOOK(N_TV *tree, int32_t code, N_TV_ITEM *item, uint32_t, uintptr_t a, uintptr_t b,
                                        uintptr_t c, uint32_t data)
{
    E *e = elementOf(data);
    // With no live element nothing is drawn or changed, but the tree still gets the return value
    // that the code normally has, except that a freed item is answered with 2.
    if (!e) return code == N_TV_C_FREE || code == N_TV_C_ICON ? 2 : 1;
    const KELD_COM_BIN_RECORD *r = recordOf(e, item);
    switch (code) {
    case N_TV_C_ICON:
        if (r && b) drawIcon(e, *r, reinterpret_cast<CPGDI *>(a), *reinterpret_cast<const CP_RECT *>(b));
        return 2;
    case N_TV_C_TEXT:
        if (r && a) DRW_STRING(reinterpret_cast<CPGDI *>(a), r->info.name);
        return 1;
    case N_TV_C_EMPTY:
        // An emptied selection is ignored while the element itself is changing the selection.
        if (!e->treeReverting) selectionEmptied(e);
        return 1;
    case N_TV_C_SELECTED: selectionChanged(e, item, reinterpret_cast<const uint8_t *>(c)); return 1;
    case N_TV_C_REORDER: moveBin(e, item, reinterpret_cast<N_TV_ITEM *>(c)); return 2;
    case N_TV_C_DROP: dropOn(e, item, reinterpret_cast<CPDD_FLAVOR *>(c)); return 1;
    case N_TV_C_MENU: {
        // The mask goes back to the tree through c.
        if (c)
            *reinterpret_cast<uint32_t *>(c) = KELD_GUI_COM_PROJECT_TREE_ENABLE_MASK(
                r, item && item->child, e->flags[KELD_GUI_COM_PROJECT_B_LOADED]);
        return 6;
    }
    case N_TV_C_CUT: case N_TV_C_COPY: case N_TV_C_PASTE: case N_TV_C_CLEAR: {
        static const int16_t kMessages[] = {CP_WM_CUT, CP_WM_COPY, CP_WM_PASTE, CP_WM_CLEAR};
        // The subtraction turns the code into an index, which needs the four codes to be
        // consecutive in the order cut, copy, paste, clear, the same as in the table.
        if (r) _KELD_GUI_COM_PROJECT_EDIT(e, kMessages[code - N_TV_C_CUT], r->info.id, r->info.type, r->info.access);
        return 1;
    }
    case N_TV_C_OPEN: editBin(e, item); return 2;
    case N_TV_C_FREE:
        // The record ends together with its item, so r must not be used after this. The two
        // remembered item pointers are cleared for the same reason.
        if (item) e->treeBins.erase(item->userWord);
        if (item == e->treeCurrent) e->treeCurrent = nullptr;
        if (item == e->treeBefore) e->treeBefore = nullptr;
        return 1;
    case N_TV_C_DESTROYED:
        // From here on treeOf gives null, and the functions that go through it do nothing.
        e->tree = nullptr;
        e->treeCurrent = e->treeBefore = nullptr;
        return 1;
    case N_TV_C_DOUBLE: openBin(e, item); return 2;
    case N_TV_C_CUSTOM:
        if (c) customItem(e, item, *reinterpret_cast<const uint16_t *>(c));
        return 1;
    case N_TV_C_COMPARE: {
        auto *rec = reinterpret_cast<N_TV_COMPARE *>(c);
        const KELD_COM_BIN_RECORD *x = rec ? recordOf(e, rec->a) : nullptr, *y = rec ? recordOf(e, rec->b) : nullptr;
        // The result is left untouched when either record is missing.
        if (x && y) rec->result = KELD_GUI_COM_PROJECT_TREE_COMPARE(*x, *y);
        return 1;
    }
    // Opens the item under a drag and selects its bin, so the user can reach deeper bins and see
    // their contents.
    case N_TV_C_HOVER: {
        if (!item) return 1;
        uint8_t open = 1;
        N_TV_SET_ITEM_PROPERTY(tree, item, N_TV_IP_OPEN, &open, 1);
        const uint32_t id = e->id;
        KELD_GUI_COM_PROJECT_BIN_SELECT(e, nullptr, item->userWord);
        // Selecting a bin can end the element, so the item is remembered only if the element is
        // still found by its id.
        if ((e = elementOf(id))) e->treeBefore = item;
        return 1;
    }
    default: return 1;
    }
}
