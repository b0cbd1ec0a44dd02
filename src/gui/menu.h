/*
 * menu.h -- CP_MENU_: the library's record of every menu it shows, the
 * menu bar and its switch for modal dialogs, shortcuts and pop-up menus.
 *
 * Beside each OS menu (gui/menumgr.h) the library keeps a CPMENU with the
 * item texts, command keys, styles, marks, enabled states, check marks, a
 * 32-bit value per item and the submenus. The record is the authority:
 * enabling is remembered while the menu bar is switched off for a modal
 * dialog, shortcuts are found in it, and an item's value is what a menu
 * hit hands to the application (gCP_CORE_HANDLERS.menuCommand).
 *
 * Lists: gMENUS holds the menus made by CP_MENU_GET and CP_MENU_NEW; a
 * menu bar has its own list; an item's submenu field is the head of the
 * submenu's list. New records go to the end of their list.
 *
 * Items count from 1; item 0 stands for the menu itself. Item numbers
 * beyond the count are ignored, null menus give 0, null or empty texts.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/codes.h"
#include "core/types.h"

struct MM_MENU;
struct MM_BAR;
struct CPMENU;

// Item flags.
enum : uint16_t {
    CP_MENU_IF_CMD       = 0x1,    // the command key is valid
    CP_MENU_IF_SEPARATOR = 0x2,
    CP_MENU_IF_DISABLED  = 0x4,
    CP_MENU_IF_CHECKED   = 0x8,
    CP_MENU_IF_SWITCHED  = 0x10,   // disabled by the menu bar switch
};
// Menu flags.
enum : uint16_t {
    CP_MENU_F_SWITCHED = 0x10,     // disabled by the menu bar switch
    CP_MENU_F_SHARED   = 0x8000,   // the OS menu was installed already: never disposed here
};

struct CPMENUITEM {
    uint8_t text[64];      // at most 63 characters
    uint16_t cmdKey;
    uint16_t flags;        // CP_MENU_IF_*
    int16_t style;
    int16_t mark;          // with a submenu: the submenu's id
    CPMENU *submenu;
    uint32_t value;        // property 1
};

struct CPMENU {
    CPMENU *next, *prev;   // list links (an LLD)
    uint8_t title[33];     // at most 32 characters
    int16_t menuID;
    int16_t itemCount;
    uint8_t disabled;      // by the caller
    uint16_t flags;        // CP_MENU_F_*
    MM_MENU *osMenu;
    CPMENUITEM *items;     // growable array (MEM_DB), item n at n - 1
};

struct CPMENUBAR {
    CPMENU *menus;
    int16_t mbarID;
    uint16_t offCount;     // switch-off nesting
    uint8_t offAll;        // the outermost switch-off was for all menus
    MM_BAR *osBar;
};

extern CPMENU *gMENUS;
extern CPMENU *gHELPMENU;

// Making and releasing.
CPMENU *CP_MENU_GET(int16_t menuID, uint32_t unused);
CPMENU *CP_MENU_NEW(int16_t menuID, const uint8_t *title);
void CP_MENU_KILL(CPMENU *menu);
CPMENU *CP_MENU_GET_HELPMENU(void);
CPMENUBAR *CP_MENU_LOAD_MENUBAR(int16_t mbarID);
void CP_MENU_SET_MENUBAR(CPMENUBAR *bar);

// Queries.
CPMENU *CP_MENU_GET_REF(int16_t menuID);
int16_t CP_MENU_GET_ID(const CPMENU *menu);
int16_t CP_MENU_COUNT_ITEMS(const CPMENU *menu);
int16_t CP_MENU_GET_WIDTH(CPMENU *menu);
void CP_MENU_GET_ITEM_TEXT(const CPMENU *menu, int32_t item, uint8_t *out);
int16_t CP_MENU_GET_ITEM_STYLE(const CPMENU *menu, int32_t item);
int16_t CP_MENU_GET_ITEM_MARK(const CPMENU *menu, int32_t item);
int32_t CP_MENU_GET_ITEM_ENABLE(const CPMENU *menu, int32_t item);
int32_t CP_MENU_GET_PROPERTY(const CPMENU *menu, uint32_t item, uint32_t property, uint32_t *out);
int32_t CP_MENU_IS_SHORTCUT(int16_t character, uint32_t w1, uint32_t w2, uint16_t *menuID, uint16_t *item);

// Changing items.
void CP_MENU_APPEND_ITEM_WITH_ENCODING(CPMENU *menu, const uint8_t *text, uint32_t value, int16_t submenuID,
                                       uint32_t encoding);
void CP_MENU_APPEND_ITEM(CPMENU *menu, const uint8_t *text, uint32_t value, int16_t submenuID);
void CP_MENU_SET_ITEM_TEXT(CPMENU *menu, int32_t item, const uint8_t *text);
void CP_MENU_SET_ITEM_STYLE(CPMENU *menu, int32_t item, uint32_t style);
void CP_MENU_SET_ITEM_MARK(CPMENU *menu, int32_t item, uint32_t mark);
void CP_MENU_SET_ITEM_CMD(CPMENU *menu, int32_t item, uint32_t key);
void CP_MENU_SET_ITEM_CHECK(CPMENU *menu, uint32_t item, int32_t on);
void CP_MENU_DEL_CHECKITEMS(CPMENU *menu);
void CP_MENU_SET_ITEM_ENABLE(CPMENU *menu, int32_t item, int32_t enable);
void CP_MENU_DELETE_ITEM(CPMENU *menu, uint32_t item);
int32_t CP_MENU_DEL_ITEMS(CPMENU *menu);
void CP_MENU_SET_MENUBAR_ENABLE(int32_t enable, int32_t all);

// Pop-up: where is global, v in the high 16 bits and h in the low; the
// chosen item (0: none) and, when asked, its menu id.
int16_t CP_MENU_POPUP(CPMENU *menu, uint32_t where, uint16_t item, uint16_t *menuID);

// Internal steps, open for the context menus and tests.
CPMENU *_CP_MENU_CREATE(CPMENU **list, int16_t menuID);
void _CP_MENU_DISPOSE(CPMENU *menu);
CPMENU *_CP_MENU_FIND_BY_ID(CPMENU *first, int16_t menuID);
int32_t _CP_MENU_FIND_BY_SC(CPMENU *first, uint16_t character, uint16_t *menuID, uint16_t *item);
void _CP_MENU_INSERT(CPMENU *menu);
void _CP_MENU_DELETE(CPMENU *menu);
void _CP_MENU_AMP_STRIP(uint8_t *text);

// Start-up (gui.cpp, after the views): the application's menu bar
// (ap.menuBarID) is loaded and installed. Exit: every record released.
void _CP_MENU_INIT(void);
void _CP_MENU_KILL(void);

// The core's and the input layer's menu calls (CP_GUI_REGISTER). From
// _CP_MENU_INIT to _CP_MENU_KILL they answer; outside it they answer as
// if there were no menus (0), so a command key goes on as a key.
// The command value of an item (its property 1).
uint32_t _CP_MENU_COMMAND(uint32_t menuID, uint32_t item);
// A click in the menu bar tracked: (menu << 16) | item, 0 for none.
uint32_t _CP_MENU_SELECT(CP_POINT where);
void _CP_MENU_HILITE(int16_t menuID);
// Non-zero when the key is taken as a shortcut; menuID and item 0 when
// the command key chose nothing.
int32_t _CP_MENU_SHORTCUT(int16_t key, uint16_t *menuID, uint16_t *item);
