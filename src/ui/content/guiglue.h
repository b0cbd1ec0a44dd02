/*
 * guiglue.h -- the small pieces through which the content windows hang
 * together with the rest of the workstation.
 *
 * KELDGUI_MENU_APPEND_ITEM appends a menu item whose text is a name from
 * the content base: in Mac Cyrillic when the logged-on client's language
 * (from the content manager's set-up) is Cyrillic, else in Mac Roman (also
 * while nobody is logged on). Menus that list such names use it (the
 * Clips menu, the finder's query forms, the project element's pop-ups,
 * tab text pop-ups); the content client reaches it through
 * gKELDCOM_GUI_HANDLERS.menuAppendItem.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPMENU;

// text: length-prefixed; subMenu: the id of the menu the item heads, or 0.
void KELDGUI_MENU_APPEND_ITEM(CPMENU *menu, const uint8_t *text, uint32_t command, uint32_t subMenu);
