/*
 * menu.cpp -- the library's menu records (see menu.h).
 *
 * Divisions: making and releasing; queries; changing items; the menu bar
 * switch; pop-up menus; start-up and exit.
 *
 * Invariants:
 *  (1) itemCount equals the number of records in items and, for records
 *      made here, the OS menu's item count (menu 128 may have more OS
 *      items: the system's, without records).
 *  (2) a record with CP_MENU_F_SHARED never disposes its OS menu.
 *  (3) the stored enabled state (disabled byte, item flag 0x4) always
 *      follows the caller; the OS menu shows it unless the menu bar
 *      switch (flag 0x10) holds it disabled.
 */
#include "gui/menu.h"

#include "core/desktop.h"

#include <cstdio>
#include <cstring>

#include "core/core.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "gui/menumgr.h"
#include "gui/view.h"

// Mirrors the OS menus in a tree of records: each menu record points to its OS menu and holds an
// item array, and an item may own a submenu record. _CP_MENU_CREATE builds such a tree from
// resources, onto gMENUS, onto a menu bar's list or into an item. Lookups by ID or shortcut work
// on the records, while the MM_ calls carry changes to the OS menus. The core's calls are answered
// between _CP_MENU_INIT and _CP_MENU_KILL, and the latter frees gMENUS and the current menu bar.
CPMENU *gMENUS;
CPMENU *gHELPMENU;

namespace {

// Submenus deeper than this in a resource are refused (a menu naming
// itself as its own submenu would never end).
constexpr int kMaxDepth = 8;
// Raised only around the item loop in _CP_MENU_CREATE, after the early returns, so each return
// leaves it as it was.
int sDepth;

// Items count from 1 and the array from 0: item 3 is items[2]. Item 0, the title, gives null.
CPMENUITEM *itemOf(const CPMENU *m, int32_t item)
{
    if (!m || item < 1 || item > m->itemCount) return nullptr;
    return &m->items[item - 1];
}

uint8_t charUpper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

}  // namespace

/* ---- making and releasing ------------------------------------------------------- */

void _CP_MENU_AMP_STRIP(uint8_t *text)
{
    if (text) STR_STRIP_CHAR(text, '&');
}

// The new record goes to the end of *list, whose holder has to free it. For a submenu, list is the
// item's own submenu field, so that list holds one record.
CPMENU *_CP_MENU_CREATE(CPMENU **list, int16_t menuID)
{
    if (menuID == CP_MENU_ID_HELP || !list) return nullptr;
    if (sDepth >= kMaxDepth) {
        char info[32];
        snprintf(info, sizeof info, "MENU %d", menuID);
        CP_CORE_ERRORC("[MENU] submenus nested too deep", -1, info);
        return nullptr;
    }
    // An OS menu that is already installed is borrowed and marked shared; one loaded from the
    // resource belongs to the new record. The difference decides who disposes it.
    MM_MENU *os = MM_GET_HANDLE(menuID);
    const bool shared = os != nullptr;
    if (!os) os = MM_GET_MENU(menuID);
    if (!os) return nullptr;
    // Counted before the system's entries are appended, so those get no records: 1 own item and 5
    // appended ones give an itemCount of 1.
    int16_t n = MM_COUNT_ITEMS(os);
    if (menuID == CP_MENU_ID_APPLE && !shared) MM_APPEND_RES_MENU(os, CP_FOURCC("DRVR"));
    if (menuID == CP_MENU_ID_FILE && !shared && TEST_GESTALT_FLAG(CP_FOURCC("menu"), 1)) {
        // Counting anew for each call takes off the last item twice: of 10 items, 10 goes and then
        // 9. The array and the loop below need the new n.
        MM_DELETE_ITEM(os, MM_COUNT_ITEMS(os));
        MM_DELETE_ITEM(os, MM_COUNT_ITEMS(os));
        n = MM_COUNT_ITEMS(os);
    }
    auto *m = static_cast<CPMENU *>(MEM_LLD_CREATE_END(list, sizeof(CPMENU), MEM_F_ALLOC | MEM_F_CLEAR));
    if (m && n > 0) {
        m->items = static_cast<CPMENUITEM *>(MEM_NEW_PTR(uint32_t(n) * sizeof(CPMENUITEM), MEM_F_ALLOC | MEM_F_CLEAR));
        // Without the array the record is taken out again; the test below relies on m being null
        // after the dispose.
        if (!m->items) {
            MEM_LLD_UNLINK(m, list);
            MEM_DISPOSE_PTR(&m);
        }
    }
    if (!m) {
        if (!shared) MM_DISPOSE_MENU(os);
        return nullptr;
    }
    m->itemCount = n;
    m->menuID = menuID;
    m->osMenu = os;
    if (shared) m->flags |= CP_MENU_F_SHARED;
    uint8_t t[256];
    MM_GET_ITEM_TEXT(os, 0, t);
    STR_COPY_MAX(m->title, t, 32);
    uint32_t size = 0;
    const auto *res = static_cast<const uint8_t *>(CP_RES_GET_BYTES(CP_FOURCC("MENU"), menuID, &size));
    if (res && size > 7 && res[7]) MM_SET_FONT_SIZE(os, ap.fontSize[0]);
    sDepth++;
    for (int16_t i = 1; i <= n; i++) {
        CPMENUITEM &it = m->items[i - 1];
        MM_GET_ITEM_TEXT(os, i, t);
        _CP_MENU_AMP_STRIP(t);
        STR_COPY_MAX(it.text, t, 63);
        MM_SET_ITEM_TEXT(os, i, it.text);
        const uint16_t key = MM_GET_ITEM_CMD(os, i);
        it.mark = int16_t(MM_GET_ITEM_MARK(os, i));
        // text[0] is the length and is tested first, so an empty text is not read further. A
        // leading dash makes the item a separator, whatever follows it.
        if (it.text[0] && it.text[1] == '-') {
            it.flags |= CP_MENU_IF_SEPARATOR | CP_MENU_IF_DISABLED;
        } else if (key == MM_HIER_CMD) {
            // For a submenu item the mark field carries the submenu's ID. If the submenu is
            // refused, it.submenu stays null and the item remains.
            _CP_MENU_CREATE(&it.submenu, it.mark);
        } else if (key) {
            it.cmdKey = key;
            it.flags |= CP_MENU_IF_CMD;
        }
        if (!MM_IS_ITEM_ENABLED(os, i)) it.flags |= CP_MENU_IF_DISABLED;
    }
    sDepth--;
    return m;
}

// Frees the submenus first, then the items and the OS menu, but not the record itself: the caller
// unlinks and frees that.
void _CP_MENU_DISPOSE(CPMENU *menu)
{
    if (!menu) return;
    for (int16_t i = 0; i < menu->itemCount; i++) {
        CPMENU *sub = menu->items[i].submenu;
        if (!sub) continue;
        _CP_MENU_DISPOSE(sub);
        MEM_DISPOSE_PTR(&sub);
        menu->items[i].submenu = nullptr;
    }
    menu->itemCount = 0;
    MEM_DISPOSE_PTR(&menu->items);
    if (!(menu->flags & CP_MENU_F_SHARED)) MM_DISPOSE_MENU(menu->osMenu);
    menu->osMenu = nullptr;
}

// Makes a further record on each call, also for an ID already listed; CP_MENU_GET_REF finds an
// existing one.
CPMENU *CP_MENU_GET(int16_t menuID, uint32_t) { return _CP_MENU_CREATE(&gMENUS, menuID); }

CPMENU *CP_MENU_NEW(int16_t menuID, const uint8_t *title)
{
    static const uint8_t kNone[1] = {0};
    if (!title) title = kNone;
    auto *m = static_cast<CPMENU *>(MEM_LLD_CREATE_END(&gMENUS, sizeof(CPMENU), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!m) return nullptr;
    m->osMenu = MM_NEW_MENU(menuID, title);
    if (!m->osMenu) {
        MEM_LLD_UNLINK(m, &gMENUS);
        MEM_DISPOSE_PTR(&m);
        return nullptr;
    }
    m->menuID = menuID;
    STR_COPY_MAX(m->title, title, 32);
    return m;
}

void CP_MENU_KILL(CPMENU *menu)
{
    if (!menu) return;
    bool listed = false;
    // Compares addresses without reading through menu, so an unknown pointer ends in the error
    // report. Submenus and menu bar records are not in gMENUS and are refused as well.
    for (CPMENU *m = gMENUS; m && !listed; m = m->next) listed = m == menu;
    if (!listed) {
        CP_CORE_ERRORC("[MENU] kill of a menu not made by CP_MENU_GET or CP_MENU_NEW", -1, "CP_MENU_KILL");
        return;
    }
    if (menu == gHELPMENU) gHELPMENU = nullptr;
    _CP_MENU_DISPOSE(menu);
    MEM_LLD_UNLINK(menu, &gMENUS);
    MEM_DISPOSE_PTR(&menu);
}

CPMENU *CP_MENU_GET_HELPMENU(void)
{
    if (!gHELPMENU) gHELPMENU = _CP_MENU_CREATE(&gMENUS, CP_MENU_ID_HELP);
    return gHELPMENU;
}

CPMENUBAR *CP_MENU_LOAD_MENUBAR(int16_t mbarID)
{
    auto *bar = static_cast<CPMENUBAR *>(MEM_NEW_PTR(sizeof(CPMENUBAR), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!bar) return nullptr;
    MM_BAR *before = MM_GET_BAR();
    bar->mbarID = mbarID;
    bar->osBar = MM_GET_NEW_BAR(mbarID);
    uint32_t size = 0;
    const auto *p = static_cast<const uint8_t *>(CP_RES_GET_BYTES(CP_FOURCC("MBAR"), mbarID, &size));
    if (p && size >= 2) {
        // The count is stored high byte first and may claim more than the data holds: with 8 bytes
        // and a count of 5, n becomes 3.
        uint32_t n = (uint32_t(p[0]) << 8) | p[1];
        if (n > (size - 2) / 2) n = (size - 2) / 2;
        for (uint32_t i = 0; i < n; i++) _CP_MENU_CREATE(&bar->menus, int16_t((p[2 + 2 * i] << 8) | p[3 + 2 * i]));
    }
    MM_SET_BAR(before);
    MM_DISPOSE_BAR(before);
    return bar;
}

// Inserts the submenus at all depths but not menu itself, which the caller has already put in
// place. Position -1 is the Menu Manager's place for submenus and pop-ups, which do not show in
// the bar.
void _CP_MENU_INSERT(CPMENU *menu)
{
    if (!menu) return;
    for (int16_t i = 0; i < menu->itemCount; i++)
        if (CPMENU *sub = menu->items[i].submenu) {
            MM_INSERT(sub->osMenu, -1);
            _CP_MENU_INSERT(sub);
        }
}

void _CP_MENU_DELETE(CPMENU *menu)
{
    if (!menu) return;
    // A shared OS menu belongs to the menu bar: it stays where it is.
    if (!(menu->flags & CP_MENU_F_SHARED)) MM_DELETE(menu->menuID);
    for (int16_t i = 0; i < menu->itemCount; i++) _CP_MENU_DELETE(menu->items[i].submenu);
}

void CP_MENU_SET_MENUBAR(CPMENUBAR *bar)
{
    // A null bar from a failed load ends here, so _CP_MENU_INIT can pass on the result of
    // CP_MENU_LOAD_MENUBAR unchecked.
    if (!bar || bar == ap.menuBar) return;
    MM_SET_BAR(bar->osBar);
    // Has to follow MM_SET_BAR: that call replaces the OS menu list, and submenus inserted earlier
    // would go with the old one.
    for (CPMENU *m = bar->menus; m; m = m->next) _CP_MENU_INSERT(m);
    ap.menuBar = bar;
    MM_DRAW_BAR();
    CP_DESKTOP_CHANGED();   // the bar takes the top of the main screen's usable area
}

/* ---- queries -------------------------------------------------------------------- */

CPMENU *_CP_MENU_FIND_BY_ID(CPMENU *first, int16_t menuID)
{
    // Searches a menu and its submenus before the next one in the list; the first match wins if an
    // ID occurs twice.
    for (CPMENU *m = first; m; m = m->next) {
        if (m->menuID == menuID) return m;
        for (int16_t i = 0; i < m->itemCount; i++)
            if (CPMENU *s = _CP_MENU_FIND_BY_ID(m->items[i].submenu, menuID)) return s;
    }
    return nullptr;
}

CPMENU *CP_MENU_GET_REF(int16_t menuID)
{
    if (ap.menuBar)
        if (CPMENU *m = _CP_MENU_FIND_BY_ID(ap.menuBar->menus, menuID)) return m;
    return _CP_MENU_FIND_BY_ID(gMENUS, menuID);
}

int16_t CP_MENU_GET_ID(const CPMENU *menu) { return menu ? menu->menuID : 0; }

int16_t CP_MENU_COUNT_ITEMS(const CPMENU *menu) { return menu ? menu->itemCount : 0; }

int16_t CP_MENU_GET_WIDTH(CPMENU *menu)
{
    if (!menu) return 0;
    MM_CALC_SIZE(menu->osMenu);
    return MM_GET_WIDTH(menu->osMenu);
}

void CP_MENU_GET_ITEM_TEXT(const CPMENU *menu, int32_t item, uint8_t *out)
{
    if (!out) return;
    out[0] = 0;
    if (menu && item == 0) STR_COPY(out, menu->title);
    if (const CPMENUITEM *it = itemOf(menu, item)) STR_COPY(out, it->text);
}

int16_t CP_MENU_GET_ITEM_STYLE(const CPMENU *menu, int32_t item)
{
    const CPMENUITEM *it = itemOf(menu, item);
    return it ? it->style : 0;
}

int16_t CP_MENU_GET_ITEM_MARK(const CPMENU *menu, int32_t item)
{
    const CPMENUITEM *it = itemOf(menu, item);
    return it ? it->mark : 0;
}

// Answers the caller's stored state, even while the menu bar switch keeps the OS menu disabled;
// reapply() depends on that. An unknown item counts as disabled.
int32_t CP_MENU_GET_ITEM_ENABLE(const CPMENU *menu, int32_t item)
{
    if (!menu) return 0;
    if (item == 0) return menu->disabled ? 0 : 1;
    const CPMENUITEM *it = itemOf(menu, item);
    return it && !(it->flags & CP_MENU_IF_DISABLED) ? 1 : 0;
}

int32_t CP_MENU_GET_PROPERTY(const CPMENU *menu, uint32_t item, uint32_t property, uint32_t *out)
{
    if (property != 1 || item > 32767) return 0;
    const CPMENUITEM *it = itemOf(menu, int32_t(item));
    // On failure *out is not written; _CP_MENU_COMMAND relies on that to return 0.
    if (!it || !out) return 0;
    *out = it->value;
    return 1;
}

int32_t _CP_MENU_FIND_BY_SC(CPMENU *first, uint16_t character, uint16_t *menuID, uint16_t *item)
{
    for (CPMENU *m = first; m; m = m->next) {
        if (m->disabled || m->itemCount <= 0) continue;
        for (int16_t i = 1; i <= m->itemCount; i++) {
            const CPMENUITEM &it = m->items[i - 1];
            const bool usable = (it.flags & CP_MENU_IF_CMD) && !(it.flags & (CP_MENU_IF_SEPARATOR | CP_MENU_IF_DISABLED));
            if (usable && it.cmdKey == character) {
                if (menuID) *menuID = uint16_t(m->menuID);
                if (item) *item = uint16_t(i);
                return 1;
            }
            if (it.submenu && _CP_MENU_FIND_BY_SC(it.submenu, character, menuID, item)) return 1;
        }
    }
    return 0;
}

int32_t CP_MENU_IS_SHORTCUT(int16_t character, uint32_t, uint32_t, uint16_t *menuID, uint16_t *item)
{
    const CP_APBE_BEHA *b = CP_CORE_GET_BEHAVIOR();
    if (!(CP_CORE_GET_MODKEYS() & CP_MODKEY_CMD_ALONE) || (b && (b->keyFlags & 1))) return 0;
    // Folding makes q find an item stored with Q. cmdKey is compared as stored, so a plain letter
    // has to be kept there in upper case.
    const uint16_t c = uint16_t(character) <= 255 ? charUpper(uint8_t(character)) : uint16_t(character);
    // A command key that no menu knows still returns 1, with menu and item 0, so the result 1
    // alone does not mean that an item was found.
    if (!ap.menuBar || !_CP_MENU_FIND_BY_SC(ap.menuBar->menus, c, menuID, item)) {
        if (menuID) *menuID = 0;
        if (item) *item = 0;
    }
    return 1;
}

/* ---- changing items ------------------------------------------------------------- */

void CP_MENU_APPEND_ITEM_WITH_ENCODING(CPMENU *menu, const uint8_t *text, uint32_t value, int16_t submenuID,
                                       uint32_t encoding)
{
    if (!menu) return;
    // The array may move when it grows, so references to items taken before this call must not be
    // used after it.
    if (!MEM_DB_ADD_AT_END(&menu->items, sizeof(CPMENUITEM), MEM_F_ALLOC | MEM_F_CLEAR)) return;
    const int16_t n = int16_t(menu->itemCount + 1);
    CPMENUITEM &it = menu->items[n - 1];
    uint8_t t[256];
    if (!text || !text[0])
        STR_C2P(" ", t);
    else if (text[0] > 63)
        STR_COPY_MAX(t, text, 63);   // 60 characters and "..."
    else
        STR_COPY(t, text);
    STR_COPY(it.text, t);
    it.value = value;
    static const uint8_t kDash[2] = {1, '-'};
    if (t[0] == 1 && t[1] == '-') {
        MM_APPEND(menu->osMenu, kDash);
        MM_ENABLE_ITEM(menu->osMenu, n, 0);
        it.flags |= CP_MENU_IF_DISABLED;
        menu->itemCount = n;
        return;
    }
    static const uint8_t kStar[2] = {1, '*'};
    // The Menu Manager's append reads characters such as / and ( as instructions. Appending a
    // plain star and setting the text afterwards keeps them literal: "Save/Close" would otherwise
    // lose "/C" to a shortcut.
    MM_APPEND(menu->osMenu, kStar);
    if (submenuID) {
        it.mark = submenuID;
        if (CPMENU *sub = _CP_MENU_CREATE(&it.submenu, submenuID)) MM_INSERT(sub->osMenu, -1);
        if (encoding == MM_ENC_MAC_CYRILLIC) MM_SET_ITEM_TEXT_ENC(menu->osMenu, n, t + 1, t[0], encoding);
        else MM_SET_ITEM_TEXT(menu->osMenu, n, t);
        MM_SET_HIER_ID(menu->osMenu, n, submenuID);
    } else {
        // The application may translate what the OS shows (code 17).
        uint8_t chars[256];
        memcpy(chars, t + 1, t[0]);
        chars[t[0]] = 0;
        uint8_t *p = chars;
        // The hook has to translate in place, as chars is what is read afterwards. The record
        // keeps the untranslated text.
        CP_APP_HOOK_CALL(CP_APP_HOOK_TEXT_TO_OS, 0, 0, 0, t[0], &p);
        // The translated text may be shorter but not longer: of 12 characters with a zero at index
        // 7, 7 are used, and a longer result is cut at 12.
        int32_t len = 0;
        while (len < t[0] && chars[len]) len++;
        MM_SET_ITEM_TEXT_ENC(menu->osMenu, n, chars, len, encoding);
    }
    menu->itemCount = n;
}

void CP_MENU_APPEND_ITEM(CPMENU *menu, const uint8_t *text, uint32_t value, int16_t submenuID)
{
    CP_MENU_APPEND_ITEM_WITH_ENCODING(menu, text, value, submenuID, MM_ENC_MAC_ROMAN);
}

void CP_MENU_SET_ITEM_TEXT(CPMENU *menu, int32_t item, const uint8_t *text)
{
    if (!menu || !text || item < 0 || item > menu->itemCount) return;
    uint8_t *stored = item == 0 ? menu->title : menu->items[item - 1].text;
    STR_COPY_MAX(stored, text, item == 0 ? 32 : 63);
    MM_SET_ITEM_TEXT(menu->osMenu, int16_t(item), stored);
}

void CP_MENU_SET_ITEM_STYLE(CPMENU *menu, int32_t item, uint32_t style)
{
    if (!menu || item < 0 || item > menu->itemCount) return;
    if (item > 0) menu->items[item - 1].style = int16_t(style);
    MM_SET_ITEM_STYLE(menu->osMenu, int16_t(item), uint16_t(style));
}

void CP_MENU_SET_ITEM_MARK(CPMENU *menu, int32_t item, uint32_t mark)
{
    if (CPMENUITEM *it = itemOf(menu, item)) it->mark = int16_t(mark);
}

void CP_MENU_SET_ITEM_CMD(CPMENU *menu, int32_t item, uint32_t key)
{
    CPMENUITEM *it = itemOf(menu, item);
    if (!it) return;
    it->cmdKey = uint16_t(key);
    // Key 0 removes the shortcut; the flag has to follow because _CP_MENU_FIND_BY_SC tests it
    // along with cmdKey.
    if (key)
        it->flags |= CP_MENU_IF_CMD;
    else
        it->flags &= uint16_t(~CP_MENU_IF_CMD);
    MM_SET_ITEM_CMD(menu->osMenu, int16_t(item), uint16_t(key));
}

void CP_MENU_SET_ITEM_CHECK(CPMENU *menu, uint32_t item, int32_t on)
{
    if (item > 32767) return;
    CPMENUITEM *it = itemOf(menu, int32_t(item));
    if (!it) return;
    if (on)
        it->flags |= CP_MENU_IF_CHECKED;
    else
        it->flags &= uint16_t(~CP_MENU_IF_CHECKED);
    MM_CHECK_ITEM(menu->osMenu, int16_t(item), on);
}

void CP_MENU_DEL_CHECKITEMS(CPMENU *menu)
{
    if (!menu) return;
    for (int32_t i = menu->itemCount; i >= 1; i--) CP_MENU_SET_ITEM_CHECK(menu, uint32_t(i), 0);
}

void CP_MENU_SET_ITEM_ENABLE(CPMENU *menu, int32_t item, int32_t enable)
{
    if (!menu || item < 0 || item > menu->itemCount) return;
    uint16_t f;
    if (item == 0) {
        menu->disabled = enable ? 0 : 1;
        f = menu->flags;
    } else {
        CPMENUITEM &it = menu->items[item - 1];
        it.flags &= uint16_t(~CP_MENU_IF_DISABLED);
        if (!enable) it.flags |= CP_MENU_IF_DISABLED;
        f = it.flags;
    }
    // f holds either menu or item flags, so the one test needs CP_MENU_F_SWITCHED and
    // CP_MENU_IF_SWITCHED to be the same bit. While it is set, enabling changes the record but
    // still sends 0 to the OS.
    MM_ENABLE_ITEM(menu->osMenu, int16_t(item), (f & CP_MENU_F_SWITCHED) || !enable ? 0 : 1);
    if (item == 0) MM_DRAW_BAR();
}

void CP_MENU_DELETE_ITEM(CPMENU *menu, uint32_t item)
{
    if (!menu || item < 1 || item > uint32_t(menu->itemCount)) return;
    // Freed before the array closes the gap, because the pointer to the submenu goes with the
    // item.
    if (CPMENU *sub = menu->items[item - 1].submenu) {
        _CP_MENU_DISPOSE(sub);
        MEM_DISPOSE_PTR(&sub);
    }
    MM_DELETE_ITEM(menu->osMenu, int16_t(item));
    MEM_DB_DELETE_BY_INDEX(&menu->items, sizeof(CPMENUITEM), item - 1);
    menu->itemCount--;
}

int32_t CP_MENU_DEL_ITEMS(CPMENU *menu)
{
    while (menu && menu->itemCount > 0) CP_MENU_DELETE_ITEM(menu, 1);
    return 0;
}

/* ---- the menu bar switch --------------------------------------------------------- */

// The stored state of item 0 (or item 1 of the application menu) applied
// again: the OS follows the caller unless the switch holds it off.
static void reapply(CPMENU *m, int32_t item)
{
    CP_MENU_SET_ITEM_ENABLE(m, item, CP_MENU_GET_ITEM_ENABLE(m, item));
}

// Switch-offs nest: after two of them, the first switch-on only lowers offCount and the second
// releases the menus.
void CP_MENU_SET_MENUBAR_ENABLE(int32_t enable, int32_t all)
{
    CPMENUBAR *bar = ap.menuBar;
    if (!bar) return;
    if (!enable) {
        MM_HILITE(0);
        // Only the first switch-off marks menus; a nested one just adds to the count, and its all
        // is not used.
        if (bar->offCount == 0) {
            for (CPMENU *m = bar->menus; m; m = m->next) {
                if (!all) {
                    if (m->menuID == CP_MENU_ID_APPLE) {
                        if (m->itemCount >= 1) {
                            m->items[0].flags |= CP_MENU_IF_SWITCHED;
                            reapply(m, 1);
                        }
                        continue;
                    }
                    if (m->menuID == CP_MENU_ID_WINDOW || m->menuID == CP_MENU_ID_HELP) continue;
                }
                m->flags |= CP_MENU_F_SWITCHED;
                reapply(m, 0);
            }
            bar->offAll = all ? 1 : 0;
        }
        bar->offCount++;
        return;
    }
    if (bar->offCount == 0) return;   // not switched off: nothing to undo
    if (--bar->offCount) return;
    // True only if neither the first switch-off nor this call asked for all menus. The window and
    // help menus and the application menu's title were then not held, so the loop passes over
    // them.
    const bool both0 = !bar->offAll && !all;
    for (CPMENU *m = bar->menus; m; m = m->next) {
        if (both0 && (m->menuID == CP_MENU_ID_WINDOW || m->menuID == CP_MENU_ID_HELP)) continue;
        // The application menu's first item is released whichever way the
        // bar was switched off, so it never stays held.
        if (m->menuID == CP_MENU_ID_APPLE && m->itemCount >= 1 && (m->items[0].flags & CP_MENU_IF_SWITCHED)) {
            m->items[0].flags &= uint16_t(~CP_MENU_IF_SWITCHED);
            reapply(m, 1);
        }
        if (both0 && m->menuID == CP_MENU_ID_APPLE) continue;
        m->flags &= uint16_t(~CP_MENU_F_SWITCHED);
        reapply(m, 0);
    }
}

/* ---- pop-up menus ------------------------------------------------------------- */

int16_t CP_MENU_POPUP(CPMENU *menu, uint32_t where, uint16_t item, uint16_t *menuID)
{
    const int16_t cursor = int16_t(CU_GET());
    if (!menu) return 0;
    if (cursor != 2012) CU_RESET();
    // The Menu Manager tracks menus that are in its list, so menu and its submenus go in for the
    // selection and come out after it.
    MM_INSERT(menu->osMenu, -1);
    _CP_MENU_INSERT(menu);
    _MacPopupActive(1);
    // where packs the vertical position in the high word and the horizontal in the low: 0x00640032
    // is 100 down and 50 across.
    const uint32_t r = MM_POPUP_SELECT(menu->osMenu, int16_t(where >> 16), int16_t(where & 0xFFFF), int16_t(item));
    _MacPopupActive(0);
    _Mac_ResetButtons();
    _CP_MENU_DELETE(menu);
    // The choice can come from a submenu, hence the ID: 0x00810003 is item 3 of menu 129.
    if (menuID) *menuID = uint16_t(r >> 16);
    CU_SET(cursor);
    return int16_t(r & 0xFFFF);
}

/* ---- start-up and exit ------------------------------------------------------------ */

// The menus answer the core and the input layer from start-up to exit
// only; outside it a command key goes on to the windows as a key.
static bool sStarted;

uint32_t _CP_MENU_COMMAND(uint32_t menuID, uint32_t item)
{
    uint32_t value = 0;
    // value stays 0 for an unknown menu or item; a null from CP_MENU_GET_REF is caught in
    // itemOf().
    if (sStarted) CP_MENU_GET_PROPERTY(CP_MENU_GET_REF(int16_t(menuID)), item, 1, &value);
    return value;
}

uint32_t _CP_MENU_SELECT(CP_POINT where) { return sStarted ? MM_MENU_SELECT(where) : 0; }

void _CP_MENU_HILITE(int16_t menuID)
{
    if (sStarted) MM_HILITE(menuID);
}

int32_t _CP_MENU_SHORTCUT(int16_t key, uint16_t *menuID, uint16_t *item)
{
    return sStarted ? CP_MENU_IS_SHORTCUT(key, 1, 0, menuID, item) : 0;
}

static void freeList(CPMENU **list)
{
    while (*list) {
        CPMENU *m = *list;
        _CP_MENU_DISPOSE(m);
        MEM_LLD_UNLINK(m, list);
        MEM_DISPOSE_PTR(&m);
    }
}

void _CP_MENU_INIT(void)
{
    sStarted = true;
    // A menu bar that has been set already is kept, and with an ID of 0 none is loaded.
    if (ap.menuBar || !ap.menuBarID) return;
    CP_MENU_SET_MENUBAR(CP_MENU_LOAD_MENUBAR(ap.menuBarID));
}

void _CP_MENU_KILL(void)
{
    // Cleared first, so that the core's calls get no answer from lists that are being freed.
    sStarted = false;
    freeList(&gMENUS);
    gHELPMENU = nullptr;
    if (CPMENUBAR *bar = ap.menuBar) {
        freeList(&bar->menus);
        MEM_DISPOSE_PTR(&bar);
        ap.menuBar = nullptr;
    }
    MM_RESET();
}
