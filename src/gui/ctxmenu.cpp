/*
 * ctxmenu.cpp -- context menus (see ctxmenu.h).
 *
 * Invariants:
 *  (1) gNUM_CNTXTMENUS is the number of entries of gCNTXTMENUS; removal
 *      closes the gap, so entries keep their registration order.
 *  (2) a menu record is killed only when no entry uses it any more;
 *      per-class entries of one menu id share one record, per-window
 *      entries never share.
 */
#include "gui/ctxmenu.h"

#include "core/input.h"
#include "core/memory.h"
#include "gui/element.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/view.h"
#include "gui/wind.h"

// Keeps a table that ties window elements to popup menus and runs the right menu when an element
// gets a secondary click. The register calls add entries through one helper, and removal kills a
// menu record with its last user. A click goes through _CP_CTXM_HANDLE: with a table entry, the
// element is offered the menu first, then its kind may turn the click into a drag, then the window
// hook is asked. Without an entry, elements that edit text fall back to the Edit menu. Hooks run
// in the middle of this, so windows and elements are looked up again before they are used.
CP_CTXM_ENTRY *gCNTXTMENUS;
uint16_t gNUM_CNTXTMENUS;
uint8_t gCONTEXTDRAG;

namespace {

constexpr int16_t kCursor = 2012;
constexpr int16_t kEditMenu = 2006;
// Edit command of each item of menu 2006 (0: none).
constexpr uint32_t kEditCommands[9] = {0, 58, 0, 55, 53, 54, 57, 0, 56};

int32_t add(const CP_CTXM_ENTRY &e)
{
    // The count is 16 bits wide, so a full table refuses the entry before the array grows;
    // otherwise the count would wrap to 0.
    if (gNUM_CNTXTMENUS == UINT16_MAX || !MEM_DB_ADD_AT_END(&gCNTXTMENUS, sizeof(CP_CTXM_ENTRY), MEM_F_ALLOC))
        return 0;
    gCNTXTMENUS[gNUM_CNTXTMENUS++] = e;
    return 1;
}

// Removes entry i; its menu goes unless another entry still uses it.
void removeAt(uint16_t i)
{
    // Read before the delete: closing the gap puts the next entry into slot i.
    CPMENU *menu = gCNTXTMENUS[i].menu;
    if (!MEM_DB_DELETE_BY_INDEX(&gCNTXTMENUS, sizeof(CP_CTXM_ENTRY), i)) return;
    gNUM_CNTXTMENUS--;
    if (!menu) return;
    for (uint16_t k = 0; k < gNUM_CNTXTMENUS; k++)
        if (gCNTXTMENUS[k].menu == menu) return;
    CP_MENU_KILL(menu);
}

// Searches in four passes: class with index i, window with index i, class with index 0, window
// with index 0. An entry for the element itself therefore beats one for the whole window, and at
// equal index the class beats the window.
const CP_CTXM_ENTRY *findEntry(const CPWIND *w, uint16_t i)
{
    const uint32_t cls = w->classID;
    for (int pass = 0; pass < 4; pass++) {
        const uint16_t want = pass < 2 ? i : 0;
        const bool byClass = pass % 2 == 0;
        // Per-window entries carry class 0, so a window without a class would match those of other
        // windows here.
        if (byClass && !cls) continue;
        for (uint16_t k = 0; k < gNUM_CNTXTMENUS; k++) {
            const CP_CTXM_ENTRY &e = gCNTXTMENUS[k];
            if (uint16_t(e.index) != want) continue;
            if (byClass ? e.classID == cls : e.window == w) return &e;
        }
    }
    return nullptr;
}

void focusTo(CPWIND *w, uint16_t index) { CP_WIND_SETFOCUS(w, index); }

uint32_t windMsg(CPWIND *w, int16_t msg, int16_t a, uint16_t index, CPELEMENT *e, uintptr_t b)
{
    return CP_WIND_EXISTS(w) && w->hook ? w->hook(w, msg, a, int16_t(index), e, b, w->userData) : 0;
}

// The position is packed with v in the high and h in the low 16 bits. The cast through uint16_t
// stops a negative h from spilling into v: v 100, h -1 gives 0x0064FFFF.
int16_t popUpAtMouse(CPMENU *menu, uint16_t *chosenMenu, CP_POINT *where)
{
    CP_POINT m{};
    CP_VIEW_GET_GLOBAL_MOUSE(nullptr, &m);
    if (where) *where = m;
    return CP_MENU_POPUP(menu, (uint32_t(uint16_t(m.v)) << 16) | uint16_t(m.h), 0, chosenMenu);
}

// What the element's kind offers on a secondary click (CP_ELEMENT_CTX_*).
uint8_t offers(const CPELEMENT *e)
{
    const CP_ELEMENT_KIND_DESC *d = CP_ELEMENT_KIND_OF(e);
    return d ? d->ctxMenu : 0;
}

// A kind that is hit first (a row view selects the row under the mouse
// through the window's hit handling); true when that click became a drag.
bool hitDragged(CPWIND *w, uint16_t i, CPELEMENT *e)
{
    if (!(offers(e) & CP_ELEMENT_CTX_HIT)) return false;
    // Cleared first, so that a drag of an earlier click is not taken for one of this click.
    gCONTEXTDRAG = 0;
    windMsg(w, CP_WM_HIT, 0, i, e, 0);
    return gCONTEXTDRAG != 0;
}

}  // namespace

int32_t CP_CTXM_REGISTER(uint32_t classID, int16_t index, int16_t menuID)
{
    CPMENU *menu = nullptr;
    // A flag of its own, because the record found may be null: an entry is also added when
    // CP_MENU_GET gave no menu.
    bool shared = false;
    for (uint16_t k = 0; k < gNUM_CNTXTMENUS; k++) {
        const CP_CTXM_ENTRY &e = gCNTXTMENUS[k];
        if (classID && index && e.classID == classID && e.index == index) return 1;
        if (!e.window && e.menuID == menuID) {
            menu = e.menu;
            shared = true;
            break;
        }
    }
    if (!shared) menu = CP_MENU_GET(menuID, 0);
    if (add({nullptr, classID, menu, menuID, index})) return 1;
    if (!shared) CP_MENU_KILL(menu);
    return 0;
}

int32_t CP_CTXM_REGISTER_BY_WIND(CPWIND *window, int16_t index, int16_t menuID)
{
    if (window && index)
        for (uint16_t k = 0; k < gNUM_CNTXTMENUS; k++)
            if (gCNTXTMENUS[k].window == window && gCNTXTMENUS[k].index == index) return 1;
    CPMENU *menu = CP_MENU_GET(menuID, 0);
    if (add({window, 0, menu, menuID, index})) return 1;
    CP_MENU_KILL(menu);
    return 0;
}

void CP_CTXM_UNREGISTER(uint32_t classID, int16_t index)
{
    // Class 0 is the mark of per-window entries, which must not be removed from here.
    if (!classID) return;
    for (uint16_t k = 0; k < gNUM_CNTXTMENUS; k++)
        if (gCNTXTMENUS[k].classID == classID && gCNTXTMENUS[k].index == index) return removeAt(k);
}

void CP_CTXM_UNREGISTER_BY_WIND(CPWIND *window, int16_t index)
{
    if (!window) return;
    for (uint16_t k = 0; k < gNUM_CNTXTMENUS; k++)
        if (gCNTXTMENUS[k].window == window && gCNTXTMENUS[k].index == index) return removeAt(k);
}

int32_t CP_CTXM_HANDLE(CPWIND *window, uint16_t index)
{
    // The whole modifier word must match, so a secondary click with a further modifier held is not
    // handled.
    return CP_CORE_GET_MODKEYS() == CP_MODKEY_SECONDARY ? _CP_CTXM_HANDLE(window, index) : 0;
}

int32_t CP_CTXM_DO(CPWIND *window, uint16_t index) { return _CP_CTXM_HANDLE(window, index); }

// Answers 1 when the click is used up, even if nothing was chosen, and 0 when the caller should go
// on with it.
int32_t _CP_CTXM_HANDLE(CPWIND *w, uint16_t i)
{
    if (!CP_WIND_EXISTS(w)) return 0;
    const int16_t cursor = int16_t(CU_GET());
    CPELEMENT *e = i ? CP_ELEMENT_FIND_BY_INDEX(w->elements, i) : nullptr;
    if (const CP_CTXM_ENTRY *found = findEntry(w, i)) {
        const CP_CTXM_ENTRY r = *found;   // hooks below may change the table
        CU_SET(kCursor);
        if (e && CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_CTXMENU, r.menuID, r.menu, 0)) {
            CPWIND *fw = gFOCUSWINDOW;
            const uint16_t fi = gFOCUSINDEX;
            focusTo(w, i);
            CP_CTXM_CHOICE choice{};
            uint16_t chosenMenu = 0;
            const int16_t item = popUpAtMouse(r.menu, &chosenMenu, &choice.where);
            choice.menuID = int16_t(chosenMenu);
            // The menu or the focus change may have removed the window or the element; the lookup
            // compares pointers without reading through e.
            if (item && CP_WIND_EXISTS(w) && CP_ELEMENT_FIND_BY_INDEX(w->elements, i) == e)
                CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_CTXCHOSEN, item, &choice, 0);
            focusTo(CP_WIND_EXISTS(fw) ? fw : nullptr, fi);
            CU_SET(cursor);
            return 1;
        }
        if (e && hitDragged(w, i, e)) {
            CU_SET(cursor);
            return 1;
        }
        // A non-zero answer means the hook dealt with the offer itself, so no menu pops up.
        if (!windMsg(w, CP_WM_CTXOFFER, r.menuID, i, e, reinterpret_cast<uintptr_t>(r.menu))) {
            uint16_t chosenMenu = 0;
            const int16_t item = popUpAtMouse(r.menu, &chosenMenu, nullptr);
            if (item) windMsg(w, CP_WM_CTXCHOSEN, item, i, e, chosenMenu);
        }
        CU_SET(cursor);
        return 1;
    }
    CPWIND *f = gFOCUSWINDOW;
    const uint16_t fi = gFOCUSINDEX;
    if (!e) return 0;
    const bool userAreaInTextWindow =
        e->type == CP_ELEMENT_T_PLAIN && CP_WIND_EXISTS(f) && f->classID == CP_FOURCC("TWND");
    if (!(offers(e) & CP_ELEMENT_CTX_EDIT) && !userAreaInTextWindow) return 0;
    CPMENU *menu = CP_MENU_GET(kEditMenu, 0);
    if (!menu) return 0;
    // The row is hit before the menu shows, so that the commands act on the row under the mouse.
    if (hitDragged(w, i, e)) {
        CP_MENU_KILL(menu);
        return 1;
    }
    CU_SET(kCursor);
    focusTo(w, i);
    const int16_t item = popUpAtMouse(menu, nullptr, nullptr);
    // Items 2 and 7 have no command; item 4, for example, sends 53.
    if (item > 0 && item < 9 && kEditCommands[item]) CP_WIND_HANDLE_EDIT_MENU(kEditCommands[item]);
    // For a user area the focus stays on the clicked element after the command.
    if (!userAreaInTextWindow) focusTo(CP_WIND_EXISTS(f) ? f : nullptr, fi);
    CU_SET(cursor);
    CP_MENU_KILL(menu);
    return 1;
}

void _CP_CTXM_KILL(void)
{
    while (gNUM_CNTXTMENUS) removeAt(uint16_t(gNUM_CNTXTMENUS - 1));
    MEM_DISPOSE_PTR(&gCNTXTMENUS);
}
