/*
 * projelem.cpp -- the project element's record, its operations, the
 * project object's events and the bin pop-up form (projelem.h). The full
 * form's pane and item list are in projpane.cpp.
 */
#include "ui/content/projelem.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "content/binitems.h"
#include "content/binlist.h"
#include "content/comhooks.h"
#include "content/itemfilt.h"
#include "content/projreq.h"
#include "content/thingprop.h"
#include "controls/rowedit.h"
#include "controls/textfield.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/tools.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "gui/wind.h"
#include "ui/app/applmenu.h"
#include "ui/content/guicodes.h"
#include "ui/content/guidrop.h"
#include "ui/content/guiglue.h"
#include "ui/content/guihandlers.h"
#include "ui/content/sbingui.h"
#include "ui/content/tmpldlg.h"

namespace {

constexpr int32_t kPaneFlags = 46;
// In characters, without the length byte. The title limit covers the project's name, a space and
// the suffix together; the text limit is that of the pop-up's field.
constexpr uint16_t kPopupTitleMax = 45, kPopupNameMax = 40, kPopupTextMax = 63;
constexpr const char *kWhere = "[PROJECT ELEMENT]";
// The first byte is the length and must match the text: 0x17 is 23 characters here, and 0x0F is 15
// in the title below.
const uint8_t kPopupPaneTitle[] = "\x17" "Project textpop element";
const uint8_t kPaneTitle[] = "\x0F" "Project element";

std::vector<KELD_GUI_COM_PROJECT_ELEMENT *> gElements;   // the live ones
// The last id handed out; it is raised before use, so the first element gets 1. Callbacks carry
// this id instead of a pointer, and a late one then finds nothing rather than a deleted element.
uint32_t gElementIds;

bool closing(const KELD_GUI_COM_PROJECT_ELEMENT *e) { return !e || e->flags[KELD_GUI_COM_PROJECT_B_CLOSING]; }

// Answers 0 when the owner gave no hook. The hook is the owner's code and may remove the element,
// so a caller that goes on using e must look it up again by id.
uint32_t sendOwner(KELD_GUI_COM_PROJECT_ELEMENT *e, uint32_t message, void *data, void *extra)
{
    return e->hook ? e->hook(e, message, data, extra, e->refcon) : 0;
}

// Owner message 0: the current bin's information replaced first.
void ownerInfo(KELD_GUI_COM_PROJECT_ELEMENT *e, void *info, const KELD_COM_BIN_INFO *bin)
{
    if (bin) {
        e->currentInfo = *bin;
        // The child list belongs to the sender. The kept copy drops the pointer and the count, so
        // it cannot point at freed memory later.
        e->currentInfo.children = nullptr;
        e->currentInfo.childCount = 0;
        e->currentBin = bin->id;
    } else {
        // Clears the information but leaves currentBin alone. With the id in currentInfo at 0, the
        // edit commands find no bin to work on until the next one arrives.
        e->currentInfo = KELD_COM_BIN_INFO{};
    }
    sendOwner(e, KELD_GUI_COM_PROJECT_OWNER_INFO, info, const_cast<KELD_COM_BIN_INFO *>(bin));
}

// Copies a length-prefixed string, cutting it to max characters; the target needs max + 1 bytes.
// No ending zero is written.
void copyName(uint8_t *to, const uint8_t *from, uint32_t max)
{
    const uint32_t n = std::min<uint32_t>(from[0], max);
    memcpy(to + 1, from + 1, n);
    to[0] = uint8_t(n);
}

bool sameText(const uint8_t *a, const uint8_t *b) { return STR_COMPARE(a, b) == 0; }

bool beginsWith(const uint8_t *name, const uint8_t *prefix) { return STR_COMPARE_BEGIN(prefix, name) == 0; }

bool popupForm(const KELD_GUI_COM_PROJECT_ELEMENT *e) { return e->options & KELD_GUI_COM_PROJECT_O_POPUP; }

// The pop-up form uses the same paneWindow as the full form. It is null before the form's
// CP_WM_INIT and again from CP_WM_KILLBEGIN on, so callers test it.
CPWIND *popupWindow(const KELD_GUI_COM_PROJECT_ELEMENT *e) { return e->paneWindow; }

N_TN *popupField(const KELD_GUI_COM_PROJECT_ELEMENT *e)
{
    CPWIND *w = popupWindow(e);
    return w ? N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, KELD_GUI_COM_PROJECT_E_POPUP)) : nullptr;
}

void popupSetText(KELD_GUI_COM_PROJECT_ELEMENT *e, const uint8_t *text)
{
    if (N_TN *tn = popupField(e)) N_TN_SETTEXT(tn, text);
}

// The pointer leads into e->bins and is good only until the next
// _KELD_GUI_COM_PROJECT_POPUP_REFILL, which frees that list.
const KELD_COM_BIN_INFO *listedBin(const KELD_GUI_COM_PROJECT_ELEMENT *e, uint32_t id)
{
    for (uint32_t i = 0; i < e->binCount; i++)
        if (e->bins[i].id == id) return &e->bins[i];
    return nullptr;
}

// Keeps the field's text and chosenBin in step. A null bin empties the field and leaves NO_BIN,
// the state without a choice.
void choose(KELD_GUI_COM_PROJECT_ELEMENT *e, const KELD_COM_BIN_INFO *bin)
{
    const uint8_t empty[1] = {0};
    popupSetText(e, bin ? bin->name : empty);
    e->chosenBin = bin ? bin->id : KELD_GUI_COM_PROJECT_NO_BIN;
}

// Clears the modified mark of the pane's window; KELD_GUI_COM_PROJECT_P_DIRTY reads and writes
// that same mark.
void clearDirty(KELD_GUI_COM_PROJECT_ELEMENT *e)
{
    if (e->paneWindow) CP_WIND_SET_PROPERTY(e->paneWindow, CP_WIND_P_MODIFIED, 0, nullptr);
}

// The list counts in any case, the tree only when the element was made with one, so its index is
// not mistaken for the tree otherwise.
bool hasFocus(const KELD_GUI_COM_PROJECT_ELEMENT *e)
{
    if (!e->paneWindow) return false;
    uint16_t index = 0;
    CPWIND *w = CP_WIND_GETFOCUS(&index);
    return w == e->paneWindow && (index == KELD_GUI_COM_PROJECT_E_LIST ||
                                  (index == KELD_GUI_COM_PROJECT_E_TREE && (e->options & KELD_GUI_COM_PROJECT_O_TREE)));
}

void abortColumnJobs(KELD_GUI_COM_PROJECT_ELEMENT *e)
{
    for (KELD_GUI_COM_PROJECT_COLUMN &c : e->columns) {
        const uint32_t job = c.job;
        // Forgotten before the abort: should the abort report back through
        // _KELD_GUI_COM_PROJECT_COLUMN_DONE, no column matches the job any more.
        c.job = 0;
        if (job) KELD_COM_PROP_ABORT(job, 0);
    }
    e->columns.clear();
}

}  // namespace

/* ---- open flags ------------------------------------------------------------------------ */

uint32_t KELD_GUI_COM_PROJECT_OPEN_FLAGS(uint32_t o)
{
    uint32_t f = 0;
    if (o & KELD_GUI_COM_PROJECT_O_HIDE_8) f |= KELD_COM_PROJECT_F_HIDE_8;
    if (o & KELD_GUI_COM_PROJECT_O_HIDE_16) f |= KELD_COM_PROJECT_F_HIDE_16;
    if (o & KELD_GUI_COM_PROJECT_O_HIDE_2) f |= KELD_COM_PROJECT_F_HIDE_2;
    if (o & KELD_GUI_COM_PROJECT_O_HIDE_4) f |= KELD_COM_PROJECT_F_HIDE_4;
    if (o & KELD_GUI_COM_PROJECT_O_OPEN_16) f |= KELD_GUI_COM_PROJECT_OPEN_16;
    if (!(o & KELD_GUI_COM_PROJECT_O_POPUP) && (o & KELD_GUI_COM_PROJECT_O_COLUMNS)) f |= KELD_COM_PROJECT_F_COLUMNS;
    return f;
}

/* ---- creation and removal --------------------------------------------------------------- */

KELD_GUI_COM_PROJECT_ELEMENT *KELD_GUI_COM_PROJECT_ELEMENT_ADD(CPWIND *window, uint16_t hostIndex, uint32_t project,
                                                              KELDACM_CLIENT_INFO *client, uint32_t options,
                                                              KELD_GUI_ELEMENT_HOOK hook, uintptr_t refcon)
{
    // Index 0 is not accepted as a host element, and a client is required because the project is
    // opened in its name.
    if (!window || !hostIndex || !client) return nullptr;
    auto *e = new (std::nothrow) KELD_GUI_COM_PROJECT_ELEMENT{};
    if (!e) {
        CP_CORE_ERRORC("No memory for a project element", -1, kWhere);
        return nullptr;
    }
    e->id = ++gElementIds;
    e->owner = window;
    e->hostIndex = hostIndex;
    e->project = project;
    e->client = client;
    e->options = options;
    e->hook = hook;
    e->refcon = refcon;
    e->treeDivider = KELD_GUI_COM_PROJECT_MIN_EXTENT;
    e->prefsPending = 1;
    // NO_BIN is set explicitly because the zeroed record would otherwise hold bin 0 as the choice.
    e->chosenBin = KELD_GUI_COM_PROJECT_NO_BIN;
    // Registered before the pane and the object are made, because the object's events look the
    // element up by id and may come while it is being opened.
    gElements.push_back(e);
    const bool popup = popupForm(e);
    e->pane = CP_PANE_NEW(window, hostIndex, nullptr, kPaneFlags);
    bool ok = e->pane != nullptr;
    if (ok && popup) {
        // Three bits, 1 for root, 2 for standard and 4 for dynamic bins. They go to
        // KELD_COM_PROJECT_BIN_LIST_GET at every refill; root and dynamic together give 5.
        if (options & KELD_GUI_COM_PROJECT_O_POPUP_ROOT) e->kindMask |= 1;
        if (options & KELD_GUI_COM_PROJECT_O_POPUP_DYNAMIC) e->kindMask |= 4;
        if (options & KELD_GUI_COM_PROJECT_O_POPUP_STANDARD) e->kindMask |= 2;
        ok = CP_PANE_ADD(e->pane, kPopupPaneTitle, 1, uint32_t(KELD_GUI_COM_PROJECT_POPUP_DITL), 0,
                         _KELD_GUI_COM_PROJECT_POPUP_HOOK, e) != 0;
    } else if (ok) {
        ok = CP_PANE_ADD(e->pane, kPaneTitle, 1, uint32_t(KELD_GUI_COM_PROJECT_DITL), 0, _KELD_GUI_COM_PROJECT_PANE_HOOK,
                         e) != 0;
    }
    if (ok) CP_PANE_SELECT(e->pane, 1, 0);
    if (ok) {
        // Opened after the pane's form, so that events find the form in place. The id goes along
        // as refcon, and while this call runs e->object is still 0, which both object hooks allow
        // for.
        e->object = KELD_COM_PROJECT_OPEN(project, client, KELD_GUI_COM_PROJECT_OPEN_FLAGS(options),
                                          popup ? _KELD_GUI_COM_PROJECT_POPUP_OBJECT_HOOK : _KELD_GUI_COM_PROJECT_OBJECT_HOOK,
                                          e->id);
        ok = e->object != 0;
    }
    if (!ok) {
        CP_CORE_ERRORC("The project element cannot be made", -1, kWhere);
        // The removal copes with a half-made element, since it tests the object and the pane
        // before letting them go; it also takes the element out of gElements.
        KELD_GUI_COM_PROJECT_ELEMENT_REMOVE(&e);
        return nullptr;
    }
    return e;
}

// Takes the element apart and sets the caller's pointer to null. Null, or a pointer to null, does
// nothing. The order matters: mark it closing, close the object, free what hangs on it, kill the
// pane, then delete.
void KELD_GUI_COM_PROJECT_ELEMENT_REMOVE(KELD_GUI_COM_PROJECT_ELEMENT **pe)
{
    KELD_GUI_COM_PROJECT_ELEMENT *e = pe ? *pe : nullptr;
    if (!e) return;
    // Set before anything is taken down, so that hooks called on the way see a closing element and
    // leave it alone.
    e->flags[KELD_GUI_COM_PROJECT_B_CLOSING] = 1;
    const uint32_t object = e->object;
    // Cleared before the close, so nothing reached from KELD_COM_PROJECT_CLOSE can use the handle
    // through the element.
    e->object = 0;
    if (object) KELD_COM_PROJECT_CLOSE(object);
    _KELD_GUI_COM_PROJECT_MONITOR_KILL(e);
    KELD_COM_PROJECT_BIN_LIST_DISPOSE(&e->bins);
    e->binCount = 0;
    abortColumnJobs(e);
    e->stored.clear();
    e->stored.shrink_to_fit();
    CPPANE *pane = e->pane;
    e->pane = nullptr;
    // Has to come before the delete: the pane's hook still gets e as its user pointer and writes
    // to paneWindow while the pane is being killed.
    if (pane) CP_PANE_KILL(pane);
    // The pane's kill freed the icons.
    gElements.erase(std::remove(gElements.begin(), gElements.end(), e), gElements.end());
    // By now the id can no longer be found through gElements, so callbacks that still carry it end
    // at their first test.
    delete e;
    *pe = nullptr;
}

// rect works both ways: it brings the wanted rectangle and takes back the one the pane really has.
int32_t KELD_GUI_COM_PROJECT_ELEMENT_RESIZE(KELD_GUI_COM_PROJECT_ELEMENT *e, CP_RECT *rect)
{
    if (!e || !e->pane || !rect) return 0;
    CP_PANE_SET_RECT(e->pane, rect);
    CP_PANE_GET_POS(e->pane, rect);
    return 1;
}

// Gives the first element made in the window that is not closing; with several elements in one
// window the later ones are not found this way.
KELD_GUI_COM_PROJECT_ELEMENT *KELD_GUI_COM_PROJECT_ELEMENT_GET(CPWIND *window)
{
    if (!window) return nullptr;
    for (KELD_GUI_COM_PROJECT_ELEMENT *e : gElements)
        if (e->owner == window && !closing(e)) return e;
    return nullptr;
}

// The id is what callbacks and code after a dialog hold on to. An element that is being closed is
// still found, so callers test closing on the result, which covers null as well.
KELD_GUI_COM_PROJECT_ELEMENT *_KELD_GUI_COM_PROJECT_ELEMENT_FIND(uint32_t id)
{
    for (KELD_GUI_COM_PROJECT_ELEMENT *e : gElements)
        if (e->id == id) return e;
    return nullptr;
}

/* ---- properties ----------------------------------------------------------------------------- */

int32_t KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_GET(KELD_GUI_COM_PROJECT_ELEMENT *e, uint32_t property, void *value)
{
    if (!e || !value) return 0;
    auto *byte = static_cast<uint8_t *>(value);
    switch (property) {
    case KELD_GUI_COM_PROJECT_P_MONITOR:
        if (!(e->options & KELD_GUI_COM_PROJECT_O_MONITOR)) return 0;
        *byte = (e->options & KELD_GUI_COM_PROJECT_O_MONITOR_SHOWN) ? 1 : 0;
        return 1;
    // There is no shown bit for the marker part: it counts as shown when its divider has reached
    // the minimum height.
    case KELD_GUI_COM_PROJECT_P_MARKER:
        if (!(e->options & KELD_GUI_COM_PROJECT_O_MARKER)) return 0;
        *byte = e->markerDivider >= KELD_GUI_COM_PROJECT_MARKER_MIN ? 1 : 0;
        return 1;
    case KELD_GUI_COM_PROJECT_P_FOCUS: *byte = hasFocus(e) ? 1 : 0; return 1;
    case KELD_GUI_COM_PROJECT_P_FORM:
        if (!(e->options & KELD_GUI_COM_PROJECT_O_FORM)) return 0;
        *byte = (e->options & KELD_GUI_COM_PROJECT_O_FORM_SHOWN) ? 1 : 0;
        return 1;
    case KELD_GUI_COM_PROJECT_P_TREE_ABOVE: *byte = (e->options & KELD_GUI_COM_PROJECT_O_TREE_ABOVE) ? 1 : 0; return 1;
    case KELD_GUI_COM_PROJECT_P_DIRTY: {
        // Starts at 0, so that without a pane window the answer is "not modified".
        uint8_t dirty = 0;
        if (e->paneWindow) CP_WIND_GET_PROPERTY(e->paneWindow, CP_WIND_P_MODIFIED, &dirty);
        *byte = dirty ? 1 : 0;
        return 1;
    }
    case KELD_GUI_COM_PROJECT_P_PROJECT: memcpy(value, &e->project, 4); return 1;
    case KELD_GUI_COM_PROJECT_P_OBJECT: memcpy(value, &e->object, 4); return 1;
    default: return 0;
    }
}

namespace {

// Changes one option bit and lays the pane out again at once; callers have checked that the
// element has the part concerned.
void setShown(KELD_GUI_COM_PROJECT_ELEMENT *e, uint32_t bit, bool on)
{
    if (on) e->options |= bit;
    else e->options &= ~bit;
    _KELD_GUI_COM_PROJECT_PANE_LAYOUT(e);
}

}  // namespace

int32_t KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_SET(KELD_GUI_COM_PROJECT_ELEMENT *e, uint32_t property,
                                                  const void *value)
{
    if (!e || !value || closing(e)) return 0;
    // Reads the first byte alone, which suits the yes-or-no properties; PROJECT ignores this and
    // copies its four bytes itself.
    const bool on = *static_cast<const uint8_t *>(value) != 0;
    switch (property) {
    case KELD_GUI_COM_PROJECT_P_MONITOR:
        if (!(e->options & KELD_GUI_COM_PROJECT_O_MONITOR)) return 0;
        // A live monitor is told directly; without one, the option bit is set and the layout
        // follows from it.
        if (e->monitor) _KELD_GUI_COM_PROJECT_MONITOR_SHOW(e, on);
        else setShown(e, KELD_GUI_COM_PROJECT_O_MONITOR_SHOWN, on);
        return 1;
    case KELD_GUI_COM_PROJECT_P_MARKER:
        if (!(e->options & KELD_GUI_COM_PROJECT_O_MARKER)) return 0;
        // Switching off sets the height to 0, so the former height is not remembered: switching on
        // again gives the minimum, while a part already taller keeps its height.
        e->markerDivider = on ? std::max(e->markerDivider, KELD_GUI_COM_PROJECT_MARKER_MIN) : 0;
        _KELD_GUI_COM_PROJECT_PANE_LAYOUT(e);
        return 1;
    case KELD_GUI_COM_PROJECT_P_FORM:
        if (!(e->options & KELD_GUI_COM_PROJECT_O_FORM)) return 0;
        setShown(e, KELD_GUI_COM_PROJECT_O_FORM_SHOWN, on);
        return 1;
    case KELD_GUI_COM_PROJECT_P_TREE_ABOVE:
        if (!(e->options & KELD_GUI_COM_PROJECT_O_TREE)) return 0;
        setShown(e, KELD_GUI_COM_PROJECT_O_TREE_ABOVE, on);
        return 1;
    case KELD_GUI_COM_PROJECT_P_DIRTY:
        if (e->paneWindow) CP_WIND_SET_PROPERTY(e->paneWindow, CP_WIND_P_MODIFIED, on ? 1 : 0, nullptr);
        // DIRTY and PROJECT answer 0 even when the value was taken, so the result says nothing
        // about success for these two.
        return 0;
    case KELD_GUI_COM_PROJECT_P_PROJECT: {
        uint32_t project = 0;
        memcpy(&project, value, 4);
        // The element follows only when the object has accepted the other project, so the two stay
        // on the same one.
        if (e->object && KELD_COM_PROJECT_SELECT(e->object, project)) e->project = project;
        return 0;
    }
    default: return 0;
    }
}

/* ---- bins ------------------------------------------------------------------------------------ */

int32_t KELD_GUI_COM_PROJECT_ELEMENT_KEEP_BIN(KELD_GUI_COM_PROJECT_ELEMENT *e)
{
    if (closing(e) || !e->client || !e->object || !e->currentBin) return 0;
    // Information and settings are both fetched, because the whole record is sent back; an unread
    // half would go out as zeros.
    KELD_COM_BIN_RECORD bin{};
    if (!KELD_COM_PROJECT_BIN_GET_INFO(e->object, e->currentBin, &bin.info) ||
        !KELD_COM_PROJECT_BIN_GET_SETTINGS(e->object, e->currentBin, &bin.settings) || !bin.info.owner ||
        bin.info.owner != e->client->clientId)
        return 0;
    bin.info.owner = 0;
    if (KELD_COM_PROJECT_BIN_MODIFY(e->object, &bin)) return 1;
    CP_CORE_ERRORC("The shown bin cannot be kept", -1, kWhere);
    return 0;
}

// A name takes precedence over the id and works for the pop-up form alone, among the listed bins.
// An id works in both forms: the pop-up chooses from its list, the full form queries the bin's
// items.
int32_t KELD_GUI_COM_PROJECT_BIN_SELECT(KELD_GUI_COM_PROJECT_ELEMENT *e, const uint8_t *name, uint32_t bin)
{
    if (closing(e)) return 0;
    // Done before the arguments are judged, so the modified mark goes even when no bin is found.
    clearDirty(e);
    if (name) {
        if (!popupForm(e) || !e->binCount) return 0;
        for (uint32_t i = 0; i < e->binCount; i++)
            if (sameText(e->bins[i].name, name)) {
                choose(e, &e->bins[i]);
                return 1;
            }
        return 0;
    }
    if (!bin) return 0;
    if (popupForm(e)) {
        const KELD_COM_BIN_INFO *b = listedBin(e, bin);
        if (!b) return 0;
        choose(e, b);
        return 1;
    }
    const uint32_t id = e->id;
    // Set before the query, so that whatever runs during it already sees the new bin.
    e->currentBin = bin;
    const bool listed = KELD_COM_PROJECT_ITEM_QUERY_BIN(e->object, bin) != 0;
    // A refused query beeps and is shown as not listed in the toolbar, but the call still answers
    // 1.
    if (!listed) SYS_BEEP(1);
    // The query can send events on to the owner's hook, which may remove the element; it is looked
    // up again before the tree and the toolbar are touched.
    if (!(e = _KELD_GUI_COM_PROJECT_ELEMENT_FIND(id))) return 1;
    _KELD_GUI_COM_PROJECT_TREE_SELECT_CURRENT(e);
    _KELD_GUI_COM_PROJECT_TOOLBAR_FILTERING(e, listed);
    return 1;
}

// Goes by the text in the field, not by chosenBin: the answer is the first listed bin with exactly
// that name. A partly typed name gives 0, with an empty name and NO_BIN set in advance.
int32_t KELD_GUI_COM_PROJECT_BIN_GET_SELECTED(KELD_GUI_COM_PROJECT_ELEMENT *e, uint8_t *name, uint32_t *bin)
{
    if (name) name[0] = 0;
    if (bin) *bin = KELD_GUI_COM_PROJECT_NO_BIN;
    if (closing(e) || !popupForm(e)) return 0;
    N_TN *tn = popupField(e);
    if (!tn) return 0;
    uint8_t text[256] = {0};
    N_TN_GETTEXTMAX(tn, text, kPopupTextMax);
    for (uint32_t i = 0; i < e->binCount; i++)
        if (sameText(e->bins[i].name, text)) {
            // name needs room for 64 bytes: the length byte and up to 63 characters.
            if (name) copyName(name, e->bins[i].name, kPopupTextMax);
            if (bin) *bin = e->bins[i].id;
            return 1;
        }
    return 0;
}

int32_t KELD_GUI_COM_PROJECT_BIN_ITEM_ADD(KELD_GUI_COM_PROJECT_ELEMENT *e, uint32_t bin, uint32_t thing,
                                          uint32_t kind, uint8_t value)
{
    if (closing(e) || !bin || !thing) return 0;
    return KELD_COM_PROJECT_ITEM_ADD(e->object, bin, thing, kind, value, 0);
}

/* ---- menus ----------------------------------------------------------------------------------- */

void KELD_GUI_COM_PROJECT_MENU_VIEW_SETUP(KELD_GUI_COM_PROJECT_ELEMENT *e)
{
    if (closing(e)) return;
    struct {
        uint32_t property, code;
        // The string named shown is used while the part is visible and offers to hide it; hidden
        // is the reverse.
        int16_t shown, hidden;
    } const items[] = {
        {KELD_GUI_COM_PROJECT_P_MONITOR, KELD_GUI_COM_PROJECT_VIEW_MONITOR, KELD_GUI_COM_PROJECT_STR_MONITOR_HIDE,
         KELD_GUI_COM_PROJECT_STR_MONITOR_SHOW},
        {KELD_GUI_COM_PROJECT_P_FORM, KELD_GUI_COM_PROJECT_VIEW_FORM, KELD_GUI_COM_PROJECT_STR_FORM_HIDE,
         KELD_GUI_COM_PROJECT_STR_FORM_SHOW},
        {KELD_GUI_COM_PROJECT_P_MARKER, KELD_GUI_COM_PROJECT_VIEW_MARKER, KELD_GUI_COM_PROJECT_STR_MARKER_HIDE,
         KELD_GUI_COM_PROJECT_STR_MARKER_SHOW},
    };
    for (const auto &item : items) {
        uint8_t shown = 0;
        // A 0 means the element was made without this part, so no menu item appears for it.
        if (!KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_GET(e, item.property, &shown)) continue;
        uint8_t text[256];
        GET_IND_STRING(text, KELD_GUI_COM_PROJECT_STR, shown ? item.shown : item.hidden);
        KELD_APPL_MENU_VIEW_ITEM_APPEND(text, item.code, 0);
    }
    // The marker element's own items follow it once it is there.
}

// The counterpart of the setup above: finds the property for the code and turns it over. A known
// code answers 1 even if the element lacks the part; other codes answer 0 so that someone else can
// take them.
int32_t KELD_GUI_COM_PROJECT_MENU_VIEW_HANDLE(KELD_GUI_COM_PROJECT_ELEMENT *e, uint32_t code)
{
    if (closing(e)) return 0;
    uint32_t property = 0;
    if (code == KELD_GUI_COM_PROJECT_VIEW_MONITOR) property = KELD_GUI_COM_PROJECT_P_MONITOR;
    else if (code == KELD_GUI_COM_PROJECT_VIEW_FORM) property = KELD_GUI_COM_PROJECT_P_FORM;
    else if (code == KELD_GUI_COM_PROJECT_VIEW_MARKER) property = KELD_GUI_COM_PROJECT_P_MARKER;
    else return 0;   // the marker element's items, once it is there
    uint8_t shown = 0;
    if (KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_GET(e, property, &shown)) {
        // The getter gave 0 or 1, so the negation is the value to set.
        shown = !shown;
        KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_SET(e, property, &shown);
    }
    return 1;
}

// The template check comes first; the event to the project pane is sent only when it passes.
int32_t KELD_GUI_COM_PROJECT_MENU_NEW_VALID(void)
{
    return KELD_COM_PROJECT_NEW_FROM_TEMPLATE_POSSIBLE() &&
           CP_WIND_SEND_EVENT(KELD_GUI_WM_TEMPLATE_POSSIBLE, 0, 0, 0, 1, KELD_GUI_CLASS_PROJECT_PANE) != 0;
}

// Asks the element whose pane has the focus within this top window, by calling the pane window's
// hook directly. Without such an element the answer is 0.
int32_t _KELD_GUI_COM_PROJECT_FILE_NEW_FOR(CPWIND *top)
{
    if (!top) return 0;
    uint16_t index = 0;
    CPWIND *focus = CP_WIND_GETFOCUS(&index);
    for (KELD_GUI_COM_PROJECT_ELEMENT *e : gElements)
        if (!closing(e) && e->owner == top && e->paneWindow && e->paneWindow == focus)
            return e->paneWindow->hook(e->paneWindow, int16_t(KELD_GUI_WM_TEMPLATE_POSSIBLE), 0, 0, nullptr, 0, e) != 0;
    return 0;
}

/* ---- the selection ---------------------------------------------------------------------------- */

std::vector<KELD_GUI_DROPPED_THING> KELD_GUI_COM_PROJECT_SELECTION_LIST(KELD_GUI_COM_PROJECT_ELEMENT *e)
{
    std::vector<KELD_GUI_DROPPED_THING> out;
    if (closing(e) || !e->rv) return out;
    KELD_GUI_DROPPED_THING head{};
    head.type = KELD_GUI_THING_BIN;
    head.id = e->currentBin;
    out.push_back(head);
    for (uint32_t r = 0; r < e->rv->rowCount; r++) {
        if (!N_RV_GET_SELECTED(e->rv, r)) continue;
        KELD_GUI_DROPPED_THING t{};
        uint8_t name[256] = {0};
        KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_TYPE, r, &t.type);
        KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_ID, r, &t.id);
        KELD_COM_PROJECT_ITEM_GET_DISPATTR(e->object, r, &t.dispAttr);
        // The row number as it is now; it loses its meaning once the list is sorted or refilled.
        t.extra = r;
        KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_NAME, r, name);
        copyName(t.name, name, sizeof t.name - 1);
        KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_LINKED, r, &t.binBool);
        out.push_back(t);
    }
    return out;
}

namespace {

// The row of the item list that shows a record of a kind, or -1.
int32_t rowOf(KELD_GUI_COM_PROJECT_ELEMENT *e, uint32_t id, uint32_t kind)
{
    for (uint32_t r = 0; e->rv && r < e->rv->rowCount; r++) {
        uint32_t rid = 0, rkind = 0;
        if (KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_ID, r, &rid) && rid == id &&
            KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_TYPE, r, &rkind) && rkind == kind)
            return int32_t(r);
    }
    return -1;
}

void openMaterial(uint32_t id, KELDACM_CLIENT_INFO *info)
{
    // The handler is a function pointer that may be unset; then the request is logged and nothing
    // opens.
    if (gKELDCOM_GUI_HANDLERS.mateView) gKELDCOM_GUI_HANDLERS.mateView(id, info);
    else CP_CORE_ERRORC("The material window is not there", -1, "[MATERIAL OPEN]");
}

void openClip(uint32_t id, KELDACM_CLIENT_INFO *info)
{
    if (gKELDCOM_GUI_HANDLERS.clipView) gKELDCOM_GUI_HANDLERS.clipView(id, info, 0);
    else CP_CORE_ERRORC("The clip view is not there", -1, "[CLIP VIEW]");
}

}  // namespace

// Opens each thing in the window for its kind. It takes the list from
// KELD_GUI_COM_PROJECT_SELECTION_LIST as it stands, since the leading bin record falls through to
// the default case.
void _KELD_GUI_COM_PROJECT_OPEN_THINGS(KELD_GUI_COM_PROJECT_ELEMENT *e, const std::vector<KELD_GUI_DROPPED_THING> &things)
{
    if (closing(e)) return;
    for (const KELD_GUI_DROPPED_THING &t : things) {
        switch (t.type) {
        case KELD_GUI_THING_MATERIAL: openMaterial(t.id, e->client); break;
        case KELD_GUI_THING_PROJECT: KELDGUI_HANDLERS_TLE_VIEW_OPEN(t.id, e->client); break;
        case KELD_GUI_THING_TIMELINE: {
            // The editor on this element's project, then told to show the timeline.
            if (!KELDGUI_HANDLERS_TLE_VIEW_OPEN(e->project, e->client)) break;
            // The pair lives on this stack, so the receiver has to take the two values while it
            // handles the event and must not keep the address.
            uint32_t pair[2] = {e->project, t.id};
            CP_WIND_SEND_EVENT(KELD_GUI_WM_TLE_TIMELINE, 0, 0, reinterpret_cast<uintptr_t>(pair), 1, 0);
            break;
        }
        case KELD_GUI_THING_PLAYLIST: {
            CPWIND *w = KELDGUI_HANDLERS_PLST_WIND_NEW(nullptr, 0);
            // The window comes first and the playlist is loaded into it; without a window there is
            // nothing to load into.
            if (w) KELDGUI_HANDLERS_PLST_WIND_OPEN(w, t.id, 1);
            break;
        }
        case KELD_GUI_THING_CLIP: openClip(t.id, e->client); break;
        case KELD_GUI_THING_MARKER: {
            // The record carries just the marker's id, so its clip and time are read from the row.
            // A marker that is no longer listed, or has no clip, is passed over.
            const int32_t row = rowOf(e, t.id, KELD_GUI_THING_MARKER);
            uint32_t clip = 0;
            uint32_t when = 0;
            if (row < 0 || !KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_MARKER_CLIP, uint32_t(row), &clip) ||
                !clip)
                break;
            KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_MARKER_DATE, uint32_t(row), &when);
            // The time is kept as a packed word, and the clip view wants a frame count, so it goes
            // through SMPTERec.
            const SMPTERec tc = SMPTE_FROM_WORD(when);
            KELDGUI_HANDLERS_CLIP_VIEW_EXT2(&clip, 1, e->client, 2, SMPTE_TIME2FRAMES(&tc));
            break;
        }
        default: break;   // the header and other kinds
        }
        if (closing(e)) return;
    }
}

// Keeps the ids of the selected rows, not the row numbers, because a refill or a new sort order
// moves items to other rows. _KELD_GUI_COM_PROJECT_SELECTION_RESTORE looks the ids up again.
void _KELD_GUI_COM_PROJECT_SELECTION_STORE(KELD_GUI_COM_PROJECT_ELEMENT *e)
{
    if (closing(e) || !e->rv) return;
    e->stored.clear();
    for (uint32_t r = 0; r < e->rv->rowCount; r++) {
        uint32_t id = 0;
        if (N_RV_GET_SELECTED(e->rv, r) && KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_ID, r, &id))
            e->stored.push_back(id);
    }
}

void _KELD_GUI_COM_PROJECT_SELECTION_RESTORE(KELD_GUI_COM_PROJECT_ELEMENT *e)
{
    if (closing(e) || !e->rv) return;
    // A set, so that each row costs one lookup instead of a walk through the whole stored list.
    const std::unordered_set<uint32_t> stored(e->stored.begin(), e->stored.end());
    // Marks the selection changes below as the element's own while the loop runs, so code that
    // sees the flag can tell them from the user's.
    e->flags[KELD_GUI_COM_PROJECT_B_RESTORING] = 1;
    bool any = false;
    for (uint32_t r = 0; r < e->rv->rowCount; r++) {
        uint32_t id = 0;
        const bool on = KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_ID, r, &id) && stored.count(id);
        // Rows not stored are switched off explicitly; otherwise a row number selected before the
        // refill would stay selected with another item in it.
        N_RV_SET_SELECTED(e->rv, r, on ? 1 : 0, 0);
        any = any || on;
    }
    e->flags[KELD_GUI_COM_PROJECT_B_RESTORING] = 0;
    // When nothing came back, the toolbar is brought up to date here, so that it does not go on
    // showing the former selection.
    if (!any) _KELD_GUI_COM_PROJECT_TOOLBAR_SELECTION(e);
}

/* ---- the project object's events --------------------------------------------------------------- */

uint32_t _KELD_GUI_COM_PROJECT_OBJECT_HOOK(uint32_t object, uint32_t message, void *data, uintptr_t extra,
                                           uintptr_t refcon)
{
    KELD_GUI_COM_PROJECT_ELEMENT *e = _KELD_GUI_COM_PROJECT_ELEMENT_FIND(uint32_t(refcon));
    // An object of 0 is let through, because events can arrive while KELD_COM_PROJECT_OPEN is
    // still running and its result has not been stored yet.
    if (closing(e) || (e->object && object != e->object)) return 0;
    switch (message) {
    case KELD_COM_PROJECT_MSG_LOAD: {
        // Missing data is taken as a failed load. The flags are set before the owner is told, so
        // the hook already sees the new state.
        const uint8_t failed = data ? *static_cast<uint8_t *>(data) : 1;
        e->flags[KELD_GUI_COM_PROJECT_B_LOADED] = 1;
        e->flags[KELD_GUI_COM_PROJECT_B_FAILED] = failed;
        sendOwner(e, KELD_GUI_COM_PROJECT_OWNER_LOADED, data, reinterpret_cast<void *>(extra));
        break;
    }
    case KELD_COM_PROJECT_MSG_INFO: ownerInfo(e, data, nullptr); break;
    case KELD_COM_PROJECT_MSG_BIN_ADDED:
        _KELD_GUI_COM_PROJECT_TREE_BIN_ADDED(e, static_cast<const KELD_COM_BIN_RECORD *>(data));
        break;
    case KELD_COM_PROJECT_MSG_BIN_CHANGED:
        _KELD_GUI_COM_PROJECT_TREE_BIN_CHANGED(e, static_cast<const KELD_COM_BIN_RECORD *>(data));
        break;
    case KELD_COM_PROJECT_MSG_BIN_REMOVED:
        if (data) _KELD_GUI_COM_PROJECT_TREE_BIN_REMOVED(e, static_cast<const KELD_COM_BIN_RECORD *>(data)->info.id);
        break;
    case KELD_COM_PROJECT_MSG_ITEMS_ADDED:
    case KELD_COM_PROJECT_MSG_LIST_RESET:
        // A zero extra concerns the item list: its rows are not touched yet, as the count comes
        // with ITEMS_DONE. Otherwise the message is for pritRv, which takes its new row count at
        // once.
        if (!extra) e->flags[KELD_GUI_COM_PROJECT_B_ITEMS] = 1;
        else if (e->pritRv && data) N_RV_SETMAX(e->pritRv, *static_cast<uint32_t *>(data));
        break;
    case KELD_COM_PROJECT_MSG_ITEMS_DONE: {
        e->flags[KELD_GUI_COM_PROJECT_B_ITEMS] = 0;
        if (!e->rv || !data) break;
        // The order counts: sort first, then set the row count without drawing, then bring back
        // the selection, which goes by the rows in their final order. Sizing the columns comes
        // before the one redraw, so the list is not drawn half done.
        KELD_COM_PROJECT_SORT_APPLY(e->object);
        N_RV_SETMAX_NO_DRAW(e->rv, *static_cast<uint32_t *>(data));
        _KELD_GUI_COM_PROJECT_SELECTION_RESTORE(e);
        N_RV_AUTO_SIZE_COLUMNS(e->rv, 1);
        N_RV_REDRAW(e->rv);
        N_RV_REDRAWHEADERANDFOOTER(e->rv);
        break;
    }
    case KELD_COM_PROJECT_MSG_ITEM_CHANGED: {
        if (!e->rv || !data) break;
        const uint32_t row = *static_cast<uint32_t *>(data);
        // Without extra the whole row is drawn again; otherwise extra names the property that
        // changed, and just its fields are.
        if (!extra) {
            N_RV_REDRAW_ONE(e->rv, row);
            break;
        }
        // The fixed columns carry no property, so the search starts after them. Two columns may
        // show the same property, which is why it does not stop at the first.
        for (uint32_t c = KELD_GUI_COM_PROJECT_FIXED_COLUMNS; c < e->columns.size(); c++) {
            if (e->columns[c].property != uint32_t(extra)) continue;
            // c is the column's number, while drawing needs its position; the two differ once
            // columns have been moved, so the slots are searched.
            for (uint16_t pos = 0; pos < e->rv->columnCount; pos++)
                if (N_RV_SLOT_NUMBER(e->rv->slots[pos]) == c) N_RV_REDRAW_ONE_FIELD(e->rv, row, pos);
        }
        break;
    }
    case KELD_COM_PROJECT_MSG_QUERY_STARTED: {
        const auto *bin = reinterpret_cast<const KELD_COM_BIN_INFO *>(extra);
        ownerInfo(e, data, bin);
        // ownerInfo ran the owner's hook, which may have removed the element; from here on e is
        // the one found afresh, or the case ends.
        if (!(e = _KELD_GUI_COM_PROJECT_ELEMENT_FIND(uint32_t(refcon))) || closing(e)) break;
        // The smart-bin filter pane, once, for the first bin shown.
        if (e->sbinPane && !e->sbinFilter && bin && bin->id) {
            // The filter is given the address of the element's own field, so the element has to
            // stay where it was allocated. A filter that already exists is not made again for
            // later bins.
            e->sbinFilter = KELDCOM_SBIN_GUI_SETUP_ADD_PANE(e->sbinPane, 1, bin->id, bin->type == KELD_BIN_QUERY_FORM);
            if (e->sbinFilter) e->sbinFilter->owner = &e->sbinFilter;
        }
        break;
    }
    case KELD_COM_PROJECT_MSG_FILTERS: _KELD_GUI_COM_PROJECT_TOOLBAR_SHOW_FILTERS(e); break;
    default: break;   // 1, 3 (another user's project stays refused)
    }
    return 0;
}

/* ---- the bin pop-up form ---------------------------------------------------------------------------- */

void _KELD_GUI_COM_PROJECT_POPUP_REFILL(KELD_GUI_COM_PROJECT_ELEMENT *e, int32_t keepChoice)
{
    if (closing(e)) return;
    KELD_COM_PROJECT_BIN_LIST_DISPOSE(&e->bins);
    e->binCount = 0;
    e->bins = KELD_COM_PROJECT_BIN_LIST_GET(e->object, e->kindMask, &e->binCount, 0);
    // Keeps the count in step with a missing list, since the loops over the bins go by the count
    // alone.
    if (!e->bins) e->binCount = 0;
    CPWIND *w = popupWindow(e);
    CPMENU *menu = nullptr;
    if (w) CP_ELEMENT_GET_PROPERTY(w, KELD_GUI_COM_PROJECT_E_POPUP, CP_ELEMENT_P_POPUPMENU, &menu);
    if (menu) {
        CP_MENU_DEL_ITEMS(menu);
        // Menu items are numbered from 1 and bins from 0: item 3 is bins[2]. The CP_WM_POPUPITEM
        // case takes the 1 off again.
        for (uint32_t i = 0; i < e->binCount; i++) KELDGUI_MENU_APPEND_ITEM(menu, e->bins[i].name, i + 1, 0);
    }
    if (!keepChoice) return;
    const KELD_COM_BIN_INFO *b =
        e->chosenBin == KELD_GUI_COM_PROJECT_NO_BIN ? nullptr : listedBin(e, e->chosenBin);
    // A chosen bin that has gone gives a null b, and choose then clears the field. If nothing was
    // chosen, the call is left out and text being typed stays.
    if (b || e->chosenBin != KELD_GUI_COM_PROJECT_NO_BIN) choose(e, b);
}

// Takes the first bin, in list order, whose name begins with the typed text. With "Interviews"
// before "Intro", typing "Int" gives "Interviews". If none fits, the field is emptied and the
// choice dropped.
void _KELD_GUI_COM_PROJECT_POPUP_COMPLETE(KELD_GUI_COM_PROJECT_ELEMENT *e)
{
    N_TN *tn = closing(e) ? nullptr : popupField(e);
    if (!tn) return;
    uint8_t text[256] = {0};
    N_TN_GETTEXTMAX(tn, text, kPopupTextMax);
    for (uint32_t i = 0; i < e->binCount; i++)
        if (beginsWith(e->bins[i].name, text)) {
            choose(e, &e->bins[i]);
            return;
        }
    choose(e, nullptr);
}

// The pop-up's counterpart to the hook above, with the same tests on the id and the object; here
// only the project's title and the list of bins are of interest.
uint32_t _KELD_GUI_COM_PROJECT_POPUP_OBJECT_HOOK(uint32_t object, uint32_t message, void *data, uintptr_t extra,
                                                 uintptr_t refcon)
{
    KELD_GUI_COM_PROJECT_ELEMENT *e = _KELD_GUI_COM_PROJECT_ELEMENT_FIND(uint32_t(refcon));
    if (closing(e) || (e->object && object != e->object)) return 0;
    switch (message) {
    case KELD_COM_PROJECT_MSG_INFO: {
        const auto *info = static_cast<const KELD_COM_PROJECT_INFO *>(data);
        uint8_t title[256] = {0}, suffix[256] = {0};
        if (info) copyName(title, info->name, kPopupNameMax);
        GET_IND_STRING(suffix, KELD_GUI_COM_PROJECT_STR, KELD_GUI_COM_PROJECT_STR_POPUP_SUFFIX);
        // The name is at most 40 characters, so there is room for the space. The suffix fills up
        // to 45: a name of 40 leaves it 4 characters, a name of 10 leaves 34.
        if (title[0] < kPopupTitleMax) title[++title[0]] = ' ';
        for (uint32_t i = 1; i <= suffix[0] && title[0] < kPopupTitleMax; i++) title[++title[0]] = suffix[i];
        // Kept in the element as well, cut to the size of popupTitle, so the title is there even
        // if the window is not.
        copyName(e->popupTitle, title, sizeof e->popupTitle - 1);
        if (CPWIND *w = popupWindow(e))
            CP_ELEMENT_SET_PROPERTY(w, KELD_GUI_COM_PROJECT_E_POPUP, CP_ELEMENT_P_TITLE, e->popupTitle);
        ownerInfo(e, data, nullptr);
        break;
    }
    case KELD_COM_PROJECT_MSG_LOAD:
        // Filled before the owner is told, so that its hook can already select a bin. No choice is
        // kept, as this is the first filling.
        _KELD_GUI_COM_PROJECT_POPUP_REFILL(e, 0);
        e->flags[KELD_GUI_COM_PROJECT_B_LOADED] = 1;
        e->flags[KELD_GUI_COM_PROJECT_B_FAILED] = data ? *static_cast<uint8_t *>(data) : 1;
        sendOwner(e, KELD_GUI_COM_PROJECT_OWNER_LOADED, data, reinterpret_cast<void *>(extra));
        break;
    case KELD_COM_PROJECT_MSG_BIN_ADDED:
    case KELD_COM_PROJECT_MSG_BIN_CHANGED:
    case KELD_COM_PROJECT_MSG_BIN_REMOVED:
        // Bin events before the load are passed over, because the load fills the whole list
        // anyway.
        if (e->flags[KELD_GUI_COM_PROJECT_B_LOADED]) _KELD_GUI_COM_PROJECT_POPUP_REFILL(e, 1);
        break;
    default: break;
    }
    return 0;
}

// The form holds a single pop-up field. Messages not dealt with here, and those with a break, go
// on to CP_WIND_STD_EVENT; a menu choice is answered with 1.
uint32_t _KELD_GUI_COM_PROJECT_POPUP_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el,
                                          uintptr_t b, void *user)
{
    auto *e = static_cast<KELD_GUI_COM_PROJECT_ELEMENT *>(user);
    switch (msg) {
    case CP_WM_INIT: {
        CP_WIND_SET_PROPERTY(w, CP_WIND_P_CLASS, KELD_GUI_CLASS_PROJECT_PANE, nullptr);
        // From here on popupWindow and popupField find the form; until then they answer null.
        if (e) e->paneWindow = w;
        N_TN *tn = N_TN_INIT_STR(nullptr, w, KELD_GUI_COM_PROJECT_E_POPUP, KELD_GUI_COM_PROJECT_STR,
                                 KELD_GUI_COM_PROJECT_STR_POPUP_PROMPT, N_TN_K_POPUP, 0, nullptr, nullptr, 0, 0,
                                 kPopupTextMax);
        // The menu starts without bins of its own; _KELD_GUI_COM_PROJECT_POPUP_REFILL gets it back
        // through the same property to fill it.
        if (tn) CP_ELEMENT_SET_PROPERTY(w, KELD_GUI_COM_PROJECT_E_POPUP, CP_ELEMENT_P_POPUPMENU,
                                        CP_MENU_NEW(KELD_GUI_COM_PROJECT_MENU_POPUP, nullptr));
        CP_WIND_SETFOCUS(w, KELD_GUI_COM_PROJECT_E_POPUP);
        [[fallthrough]];
    }
    case CP_WM_SIZE: {
        // The initial message falls through to here, so the field takes up the pane's full
        // rectangle from the start and again after each resize.
        CP_RECT r{};
        if (e && e->pane && CP_PANE_GET_POS(e->pane, &r)) CP_ELEMENT_SETPOS_EXTENDED(w, KELD_GUI_COM_PROJECT_E_POPUP, &r, 1);
        break;
    }
    case CP_WM_VALUE:
        if (index == KELD_GUI_COM_PROJECT_E_POPUP && a) _KELD_GUI_COM_PROJECT_POPUP_COMPLETE(e);   // typed, not set
        break;
    case CP_WM_POPUPITEM:
        // The item number is checked against the present list before it is used as an index; 0 and
        // numbers past the end go on to the standard handling.
        if (index == KELD_GUI_COM_PROJECT_E_POPUP && !closing(e) && a >= 1 && uint32_t(a) <= e->binCount) {
            choose(e, &e->bins[a - 1]);
            return 1;
        }
        break;
    case CP_WM_KILLBEGIN:
        // The window is about to go, so the element forgets it while both still exist; code that
        // tests paneWindow then does nothing.
        if (e) e->paneWindow = nullptr;
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
}

/* ---- column titles ------------------------------------------------------------------------------------ */

void _KELD_GUI_COM_PROJECT_COLUMN_DONE(int32_t status, uint32_t job, KELD_PROP_DATA *data, uint32_t refcon)
{
    KELD_GUI_COM_PROJECT_ELEMENT *e = _KELD_GUI_COM_PROJECT_ELEMENT_FIND(refcon);
    if (!closing(e)) {
        for (KELD_GUI_COM_PROJECT_COLUMN &c : e->columns) {
            // A job that no column waits for, such as one already aborted, goes through the loop
            // without effect.
            if (c.job != job) continue;
            // The job is over, so abortColumnJobs must not abort it later. This is done whatever
            // the status; a failed request leaves the title as it was.
            c.job = 0;
            if ((status == KELD_COM_PROP_VALUE || status == KELD_COM_PROP_EMPTY) && data) {
                copyName(c.title, data->name, sizeof c.title - 1);
                // The new title may be wider or narrower than the old one, so the columns are
                // sized again.
                if (e->rv) N_RV_AUTO_SIZE_COLUMNS(e->rv, 1);
            }
            break;
        }
    }
    // Outside the test on purpose: the data is this function's to free on every path, even for a
    // closing element or an unknown job.
    KELD_COM_PROP_DATA_DISPOSE(&data);
}
