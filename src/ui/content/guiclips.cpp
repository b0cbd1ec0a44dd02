/*
 * guiclips.cpp -- the Clips menu (guiclips.h).
 */
#include "ui/content/guiclips.h"

#include <algorithm>

#include "app/clmsess.h"
#include "core/strings.h"
#include "gui/menu.h"
#include "gui/wind.h"
#include "ui/content/guicodes.h"
#include "ui/content/guiglue.h"
#include "ui/content/guihandlers.h"

namespace {

// Rebuilds the clip entries of the Clips menu from the open clip views and opens the clip behind a
// chosen item. The set-up records each entry's item number and sub-menu in sEntries, and the
// handler looks the choice up there, so the numbers hold only for the menu as last built.
constexpr int16_t kFirstEntryItem = 6;    // the separator; entries from 7 on
constexpr uint16_t kHeadingItem = 1, kFirstSubItem = 3;
constexpr uint32_t kLoadList = 2, kNoPosition = 0xFFFFFFFF;

std::vector<KELDGUI_CLIP_MENU_ENTRY> sEntries;

// The sub-menus go with their items of the Clips menu.
void dispose() { sEntries.clear(); }

const uint8_t kSeparator[] = {1, '-'};

int32_t open(uint32_t clip)
{
    return KELDGUI_HANDLERS_CLIP_VIEW_EXT2(&clip, 1, KELDCLM_GET_CURRENT_INFO(), kLoadList, kNoPosition);
}

}  // namespace

const std::vector<KELDGUI_CLIP_MENU_ENTRY> &_KELD_GUI_CLIP_MENU_ENTRIES(void) { return sEntries; }

void KELD_GUI_CLIP_MENU_SETUP(CPMENU *menu)
{
    // 1.
    while (menu && CP_MENU_COUNT_ITEMS(menu) >= kFirstEntryItem) CP_MENU_DELETE_ITEM(menu, uint32_t(kFirstEntryItem));
    // Done even without a menu, so no entry keeps pointing at a removed sub-menu.
    dispose();
    if (!menu) return;
    // 2. The clip views' entries, in window-list order.
    if (gKELDGUI_HANDLERS.clipViewMenuItemsList)
        for (CPWIND *w = gWINDLIST; w; w = w->next) {
            if (w->classID != KELD_GUI_CLASS_CLIP_VIEW) continue;
            // One failing view drops the entries of the earlier ones too; the separator isn't in
            // the menu yet.
            if (!gKELDGUI_HANDLERS.clipViewMenuItemsList(w, &sEntries)) {
                dispose();
                return;
            }
        }
    // 3.
    if (sEntries.empty()) return;
    CP_MENU_APPEND_ITEM(menu, kSeparator, 0, 0);
    // Sorting must precede the numbering below, which uses the index. Equal names keep window
    // order.
    std::stable_sort(sEntries.begin(), sEntries.end(), [](const KELDGUI_CLIP_MENU_ENTRY &a, const KELDGUI_CLIP_MENU_ENTRY &b) {
        return STR_COMPARE(a.name, b.name) < 0;
    });
    // 4.
    int16_t made = 0;
    for (size_t i = 0; i < sEntries.size(); i++) {
        KELDGUI_CLIP_MENU_ENTRY &e = sEntries[i];
        // Once the sub-menus run out, an entry becomes a plain item and its subs aren't shown.
        if (!e.subs.empty() && made < KELDGUI_CLIPS_SUBMENUS) {
            // The item made with its sub-menu (from the menu resource of its id), then filled.
            const int16_t id = int16_t(KELDGUI_CLIPS_SUBMENU_FIRST + made);
            KELDGUI_MENU_APPEND_ITEM(menu, e.name, e.clip, uint32_t(id));
            // The new item is the last one, so the count is its number, counted from 1.
            const int16_t at = CP_MENU_COUNT_ITEMS(menu);
            if (CPMENU *sub = at > 0 ? menu->items[at - 1].submenu : nullptr) {
                made++;
                CP_MENU_DEL_ITEMS(sub);
                KELDGUI_MENU_APPEND_ITEM(sub, e.name, e.clip, 0);
                CP_MENU_APPEND_ITEM(sub, kSeparator, 0, 0);
                uint16_t item = kFirstSubItem;
                for (KELDGUI_CLIP_MENU_ENTRY &s : e.subs) {
                    KELDGUI_MENU_APPEND_ITEM(sub, s.name, s.clip, 0);
                    s.item = item++;
                }
                e.subMenu = sub;
                // This number counts inside the sub-menu, where the entry's own clip comes first.
                e.item = kHeadingItem;
                continue;
            }
            // Without a sub-menu the item is taken out and added again below as a plain one.
            CP_MENU_DELETE_ITEM(menu, uint32_t(at));
        }
        // Each entry takes exactly one item, with or without a sub-menu, so the third (i = 2) is
        // item 9.
        e.item = uint16_t(kFirstEntryItem + 1 + i);
        KELDGUI_MENU_APPEND_ITEM(menu, e.name, e.clip, 0);
    }
}

int32_t KELD_GUI_CLIP_MENU_HANDLE(uint32_t menuId, uint32_t item)
{
    if (menuId == uint32_t(KELDGUI_CLIPS_MENU)) {
        // Entries with a sub-menu are skipped, as their number belongs to another menu.
        for (const KELDGUI_CLIP_MENU_ENTRY &e : sEntries)
            if (!e.subMenu && e.item == item) return open(e.clip);
        return 0;
    }
    // Tested before the id is narrowed to 16 bits below, where a larger value could match by
    // accident.
    if (menuId < uint32_t(KELDGUI_CLIPS_SUBMENU_FIRST) ||
        menuId >= uint32_t(KELDGUI_CLIPS_SUBMENU_FIRST + KELDGUI_CLIPS_SUBMENUS))
        return 0;
    for (const KELDGUI_CLIP_MENU_ENTRY &e : sEntries) {
        if (!e.subMenu || CP_MENU_GET_ID(e.subMenu) != int16_t(menuId)) continue;
        if (item == kHeadingItem) return open(e.clip);
        for (const KELDGUI_CLIP_MENU_ENTRY &s : e.subs)
            if (s.item == item) return open(s.clip);
        return 0;
    }
    return 0;
}
