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
 * The Specials items of the client menu (3301), appended once per logon:
 * a separator and the windows of the user's module rights (context word
 * 2), a separator and the spotter and routing, a separator and the
 * configuration navigator for the administrator. Each item carries its
 * command, which is also the class of its window (the client menu enables
 * it by that class). Windows whose folder is not there (the GUI entry
 * table has no entry for them) have no item; a separator with no item
 * after it is left out. Four control-surface actions go with the items:
 * close the front document window, save, and (with their rights) a new
 * navigator and the filing window.
 *
 * KELDGUI_CLOSE_ALL kills the content and timeline windows by class, in
 * a fixed order, at logoff (before the preferences are written, so that
 * what the windows save when they go reaches the file).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/resources.h"

struct CPMENU;
struct KELDACM_CLIENT_INFO;

// text: length-prefixed; subMenu: the id of the menu the item heads, or 0.
void KELDGUI_MENU_APPEND_ITEM(CPMENU *menu, const uint8_t *text, uint32_t command, uint32_t subMenu);

// Kills every window of the content and timeline classes.
void KELDGUI_CLOSE_ALL(void);

// The Specials items the logged-on user may use, appended to menu, and the
// control-surface actions registered. 2.
int32_t KELDGUI_SPECIALS_MENU_APPEND(CPMENU *menu);
// Opens the window of a Specials command: 1 when it was one of them.
int32_t KELDGUI_SPECIALS_MENU_HANDLE(uint32_t item, KELDACM_CLIENT_INFO *info, uint32_t command);
// The control-surface actions removed (logoff).
void KELDGUI_SPECIALS_ACTIONS_REMOVE(void);
// The actions' hook: acts on a value other than 0.
void _KELDGUI_HIFD_HOOK(void *control, void *link, uint32_t code, uintptr_t refcon, double value);

// The group of the actions and their codes.
enum : uint32_t {
    KELDGUI_ACTION_CLOSE = 1,
    KELDGUI_ACTION_SAVE = 2,
    KELDGUI_ACTION_NAVIGATOR = 3,
    KELDGUI_ACTION_FILING = 4,
};
constexpr uint32_t KELDGUI_ACTION_KIND_PRESS = 1;

// Items of string list 3410 the glue uses.
enum : int16_t {
    KELDGUI_STR_ACTION_GROUP = 11,   // actions 1 to 4: 12 to 15
    KELDGUI_STR_DISPATTR_TITLE = 16,
};

// The colour icon of a clip kind 1 (video) to 6 (still picture), loaded on
// the first call and kept; null for other kinds and missing icons.
CP_CICON *KELD_GUI_COM_GET_KIND_ICON(uint32_t kind);
