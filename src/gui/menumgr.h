/*
 * menumgr.h -- MM_: the window server's menus. OS menus with their items,
 * the menu list (the menu bar's menus and the hierarchical and pop-up
 * menus), the drawn menu bar along the top of the desktop, and the
 * tracking of pulled-down and pop-up menus with the mouse and the keys.
 *
 * There is no system menu manager under us: this module is it, below the
 * library's own menu records (gui/menu.h), which copy what it holds and
 * decide what it shows. An OS menu keeps its texts in the drawing
 * character set (Windows Latin 1).
 *
 * The menu bar is a plain view of the front layer, MM_BAR_HEIGHT high
 * across the desktop's top, whose window has the menu-bar style (every
 * point of it is the menu-bar part). An open menu is a plain front view
 * of its own while it is shown.
 *
 * Items count from 1; item 0 stands for the menu itself (its title and
 * whole-menu enabling). A hierarchical item has command key
 * MM_HIER_CMD and the submenu's id as its mark.
 *
 * Tracking (MM_MENU_SELECT, MM_POPUP_SELECT) reads the input events
 * itself until a choice or a cancel: moves highlight items and open
 * submenus; releasing on an enabled item chooses it; the release of the
 * opening click off every item leaves the menu open until the next click;
 * Up and Down walk the items, Right and Left open and close submenus (in
 * the bar: the next and previous menu), Return and Enter choose, Escape
 * cancels. Events it does not use are queued again afterwards.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"

struct MM_MENU;
struct MM_BAR;

constexpr int16_t MM_BAR_HEIGHT = 20;
constexpr uint16_t MM_HIER_CMD = 27;
// Text encodings of MM_SET_ITEM_TEXT_ENC.
constexpr uint32_t MM_ENC_MAC_ROMAN = 0;
constexpr uint32_t MM_ENC_WIN_LATIN1 = 0x0500;
constexpr uint32_t MM_ENC_MAC_CYRILLIC = 7;   // kept as it is, drawn as Mac Cyrillic

// Menus. A menu lives until MM_DISPOSE_MENU or MM_RESET; deleting it from
// the menu list does not dispose it.
MM_MENU *MM_NEW_MENU(int16_t id, const uint8_t *title);
// From the 'MENU' resource of the id; null when missing or malformed.
MM_MENU *MM_GET_MENU(int16_t id);
void MM_DISPOSE_MENU(MM_MENU *menu);
// Appends the names of the resources of a type (the system's desk
// accessories for 'DRVR'): none exist here.
void MM_APPEND_RES_MENU(MM_MENU *menu, uint32_t type);
int16_t MM_GET_ID(const MM_MENU *menu);

// Items. Texts are length-prefixed; item numbers beyond the count are
// ignored (getters give 0 or an empty text).
void MM_APPEND(MM_MENU *menu, const uint8_t *text);   // "-..." is a separator
void MM_DELETE_ITEM(MM_MENU *menu, int16_t item);
int16_t MM_COUNT_ITEMS(const MM_MENU *menu);
void MM_GET_ITEM_TEXT(const MM_MENU *menu, int16_t item, uint8_t *out);   // 0: the title
void MM_SET_ITEM_TEXT(MM_MENU *menu, int16_t item, const uint8_t *text);  // 0: the title
// Characters in an encoding (MM_ENC_*); converted to the drawing set.
// Mac Cyrillic has no form there: the bytes stay and the item (or title)
// is drawn in that encoding. MM_SET_ITEM_TEXT sets the drawing set again.
void MM_SET_ITEM_TEXT_ENC(MM_MENU *menu, int16_t item, const uint8_t *chars, int32_t len, uint32_t encoding);
// The encoding an item's (0: the title's) text is drawn in (CONV_ENC_*).
uint16_t MM_GET_ITEM_ENCODING(const MM_MENU *menu, int16_t item);
uint16_t MM_GET_ITEM_CMD(const MM_MENU *menu, int16_t item);
void MM_SET_ITEM_CMD(MM_MENU *menu, int16_t item, uint16_t key);
uint16_t MM_GET_ITEM_MARK(const MM_MENU *menu, int16_t item);
void MM_SET_ITEM_MARK(MM_MENU *menu, int16_t item, uint16_t mark);
void MM_SET_ITEM_STYLE(MM_MENU *menu, int16_t item, uint16_t style);
void MM_SET_HIER_ID(MM_MENU *menu, int16_t item, int16_t id);
void MM_ENABLE_ITEM(MM_MENU *menu, int16_t item, int32_t enable);     // 0: the menu
int32_t MM_IS_ITEM_ENABLED(const MM_MENU *menu, int16_t item);        // 0: the menu
void MM_CHECK_ITEM(MM_MENU *menu, int16_t item, int32_t checked);
int32_t MM_IS_ITEM_CHECKED(const MM_MENU *menu, int16_t item);
// Text size of the menu's font (0: the standard menu size).
void MM_SET_FONT_SIZE(MM_MENU *menu, uint16_t size);
// Size of the menu as shown; MM_CALC_SIZE measures it again.
void MM_CALC_SIZE(MM_MENU *menu);
int16_t MM_GET_WIDTH(const MM_MENU *menu);
int16_t MM_GET_HEIGHT(const MM_MENU *menu);

// The menu list. before 0 appends to the menu bar, -1 puts the menu among
// the hierarchical and pop-up menus; a menu of an installed id is not
// inserted twice.
void MM_INSERT(MM_MENU *menu, int16_t before);
void MM_DELETE(int16_t id);
MM_MENU *MM_GET_HANDLE(int16_t id);   // an installed menu of that id

// Menu bars: a bar is a list of menus. MM_GET_NEW_BAR makes the menus of
// an 'MBAR' resource (a count, then the ids) and installs them as the
// current bar; MM_GET_BAR copies the current bar, MM_SET_BAR installs a
// copy of a bar (null: an empty bar). The bar's view shows the current
// bar from MM_DRAW_BAR on.
MM_BAR *MM_GET_NEW_BAR(int16_t mbarID);
MM_BAR *MM_GET_BAR(void);
void MM_SET_BAR(const MM_BAR *bar);
void MM_DISPOSE_BAR(MM_BAR *bar);
void MM_DRAW_BAR(void);
// Highlights the title of a menu of the bar (0: none) and redraws.
void MM_HILITE(int16_t id);
int16_t MM_HILITED(void);
// The title's global rectangle in the bar; 0 when the menu is not there.
int32_t MM_TITLE_RECT(int16_t id, CP_RECT *out);

// Tracking: (menu id << 16) | item, or 0. MM_MENU_SELECT starts at a
// point of the menu bar with the button down and leaves the chosen
// menu's title highlighted; MM_POPUP_SELECT shows the menu with the top
// left of the item at (top, left) (item 0: the menu's top left just
// below and right of it).
uint32_t MM_MENU_SELECT(CP_POINT where);
uint32_t MM_POPUP_SELECT(MM_MENU *menu, int16_t top, int16_t left, int16_t item);
// The global rectangle of an item of a menu shown at its top left corner
// (top, left); 0 when there is no such item.
int32_t MM_ITEM_RECT(MM_MENU *menu, int16_t item, int16_t top, int16_t left, CP_RECT *out);

// Every menu and bar disposed, the bar's view killed (exit, tests).
void MM_RESET(void);
