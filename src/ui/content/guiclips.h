/*
 * guiclips.h -- the Clips menu (3342): from item 6 on, the clips shown in
 * the open clip views.
 *
 * Each clip view gives its clips as entries: one top-level entry for its
 * first clip and for every clip not marked as belonging to the one before,
 * the marked ones as sub-entries of the top-level entry before them. The
 * top-level entries are listed sorted by name (ignoring case) after a
 * separator; the first ten with sub-entries head a sub-menu (150 to 159:
 * the entry's own name, a separator, the sub-entries), the others are
 * plain items (item 7 + their place). Choosing an item opens its clip in a
 * clip view. Items 1 to 5 are the clip view's own.
 *
 * The entries are rebuilt every time the menu is set up. Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

struct CPMENU;

constexpr int16_t KELDGUI_CLIPS_MENU = 3342;
constexpr int16_t KELDGUI_CLIPS_SUBMENU_FIRST = 150;
constexpr int16_t KELDGUI_CLIPS_SUBMENUS = 10;

struct KELDGUI_CLIP_MENU_ENTRY {
    uint32_t clip;
    uint8_t name[64];                            // length-prefixed, at most 63 characters
    std::vector<KELDGUI_CLIP_MENU_ENTRY> subs;   // the view's clips after the first, when it heads a sub-menu
    uint16_t item;                               // in the Clips menu (7 and up), 1 heading a sub-menu, 3 and up in it
    CPMENU *subMenu;                             // 150 to 159, or none
};

// Rebuilds the menu from item 6 on; a null menu only clears the entries.
void KELD_GUI_CLIP_MENU_SETUP(CPMENU *menu);
// Opens the clip of an item of 3342 or of 150 to 159: 1 when it did.
int32_t KELD_GUI_CLIP_MENU_HANDLE(uint32_t menuId, uint32_t item);
// The entries of the last set-up (tests).
const std::vector<KELDGUI_CLIP_MENU_ENTRY> &_KELD_GUI_CLIP_MENU_ENTRIES(void);
