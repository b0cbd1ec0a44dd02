/*
 * codes.h -- the codes that cross layers: application hook codes, window
 * messages, the menu ids and keys the core dispatches, window properties.
 *
 * Each is named here once, at the lowest layer that issues it; the core's
 * dispatchers, the GUI foundation and the application use these names and
 * never the bare numbers.
 */
#pragma once
#include <cstdint>

// Application hook codes (CP_APP_HOOK_CALL; arguments a, b, c, d, p).
enum : uint16_t {
    CP_APP_HOOK_TOP_DIALOG = 1,            // b = the new top dialog
    CP_APP_HOOK_TOP_WINDOW = 2,            // b = the new top document window
    CP_APP_HOOK_TOP_PALETTE = 3,           // b = the new top palette
    CP_APP_HOOK_MENU_SETUP = 4,
    CP_APP_HOOK_MENU_HIT = 5,              // c = menu, d = item, p = the item's command; non-zero consumes
    CP_APP_HOOK_STARTED = 6,               // the core is up, the GUI with it
    CP_APP_HOOK_EXITING = 7,
    CP_APP_HOOK_IDLE = 8,                  // every core idle pass
    CP_APP_HOOK_KEY = 9,                   // a = the key
    CP_APP_HOOK_ACTIVATED = 10,
    CP_APP_HOOK_DEACTIVATED = 11,
    CP_APP_HOOK_OPEN_DOC = 12,             // p = the file; non-zero consumes
    CP_APP_HOOK_APPEARANCE_DEFAULTS = 13,  // p = the appearance record
    CP_APP_HOOK_BEHAVIOUR_DEFAULTS = 14,   // p = the behaviour record
    CP_APP_HOOK_MESSAGE = 15,              // a = code's low 16 bits, p = the line; non-zero consumes
    CP_APP_HOOK_RESOURCE = 16,             // b = type, d = id, p = the copy
    CP_APP_HOOK_TEXT_TO_OS = 17,           // d = length, p = address of the text's address
    CP_APP_HOOK_TEXT_FROM_OS = 18,         // d = length, p = the text
};

// Window messages (the window hook's msg; CP_WIND_SEND_EVENT).
enum : int16_t {
    CP_WM_CLICK = 1, CP_WM_TITLECLICK, CP_WM_CLOSE, CP_WM_ZOOM, CP_WM_ACTIVATE, CP_WM_DEACTIVATE,
    CP_WM_WILLSHOW, CP_WM_SHOWN, CP_WM_WILLHIDE, CP_WM_UPDATE, CP_WM_ERASE, CP_WM_SIZE, CP_WM_HIT = 14,
    CP_WM_DISABLEDHIT, CP_WM_FOCUSIN, CP_WM_FOCUSOUT, CP_WM_INIT, CP_WM_KILLED, CP_WM_KILLBEGIN,
    CP_WM_MAYCLOSE, CP_WM_IDLE, CP_WM_CURSOR, CP_WM_WHEEL = 26, CP_WM_KEY, CP_WM_KEYFILTER, CP_WM_PREHIT,
    CP_WM_DRAGENTER, CP_WM_DRAGLEAVE, CP_WM_RVENTRYEND, CP_WM_ENDENTRY, CP_WM_RVSELECT, CP_WM_VALUE,
    CP_WM_DROP, CP_WM_RVMOVED, CP_WM_PANEDONE, CP_WM_PANEGONE, CP_WM_POPUPITEM, CP_WM_POPUPSHOW,
    CP_WM_HELD, CP_WM_PRESSED, CP_WM_RELEASED, CP_WM_DIVIDER, CP_WM_RVEMPTY, CP_WM_RVSCROLL,
    CP_WM_DRAGHOVER, CP_WM_MENUSETUP, CP_WM_MENU, CP_WM_TOP, CP_WM_NOTTOP, CP_WM_COPY, CP_WM_PASTE,
    CP_WM_CUT, CP_WM_SELECTALL, CP_WM_CLEAR, CP_WM_UNDO, CP_WM_REDO, CP_WM_CTXCHOSEN = 62, CP_WM_CTXOFFER,
    CP_WM_SAVE, CP_WM_SAVEAS, CP_WM_PRINT, CP_WM_PAGESETUP, CP_WM_EXPORT = 69, CP_WM_IMPORT,
    CP_WM_SHORTCUT,
};

// Window properties (CP_WIND_SET_PROPERTY / CP_WIND_GET_PROPERTY).
enum : uint32_t {
    CP_WIND_P_CLASS = 0,       // u32 class id
    CP_WIND_P_WIDTH = 1,       // u32, read only
    CP_WIND_P_HEIGHT = 2,      // u32, read only
    CP_WIND_P_RECT = 3,        // CP_RECT of the contents, read only
    CP_WIND_P_CLEANUP = 4,     // CP_WIND_CLEANUP_HOOK, write only
    CP_WIND_P_MODIFIED = 5,    // u8
    CP_WIND_P_CONTAINER = 6,   // u8: a pane window with a container, read only
    CP_WIND_P_NOVISREM = 7,    // u8
    CP_WIND_P_OWNER = 9,       // the owning container of a pane, read only
    CP_WIND_P_PLACEMENT = 10,  // CP_VIEW_PLACEMENT
    CP_WIND_P_TITLE = 11,      // length-prefixed title; value: its encoding (CONV_ENC_*)
    CP_WIND_P_ZOOM = 12,       // i16 zoom state, write only
    CP_WIND_P_USERDATA = 13,   // pointer
    CP_WIND_P_EXTRA = 14,      // u32
};

// View properties (CP_VIEW_SET_PROPERTY / CP_VIEW_GET_PROPERTY).
enum : uint32_t {
    CP_VIEW_P_BG_PICTURE_ID = 1,   // value = picture id
    CP_VIEW_P_BG_PICTURE = 2,      // p = a picture, or null for none
    CP_VIEW_P_BG_COLOUR = 3,       // p = CP_RGB
    CP_VIEW_P_BG_IMAGE = 4,        // an offscreen background, value = picture id drawn into it
    CP_VIEW_P_BG_NONE = 5,
    CP_VIEW_P_TITLE = 6,           // length-prefixed title (the only one read back)
    CP_VIEW_P_ALPHA = 7,           // value = percent, or p = float
    CP_VIEW_P_PARENT = 8,          // p = the parent view (8 and 9 alike)
    CP_VIEW_P_PARENT_ALT = 9,
};

// Menu ids with a meaning.
enum : int16_t {
    CP_MENU_ID_APPLE = 128,
    CP_MENU_ID_FILE = 129,
    CP_MENU_ID_EDIT = 130,
    CP_MENU_ID_TEXT_STYLE = 200,
    CP_MENU_ID_TEXT_SIZE = 201,
    CP_MENU_ID_ARRANGE = 202,    // the Window menu's arrangement submenu
    CP_MENU_ID_WINDOW = 2005,
    CP_MENU_ID_TEXT_FONT = 6002,
    CP_MENU_ID_HELP = -16490,
};

// Keys the core's dispatchers look at.
enum : uint16_t {
    CP_KEY_ENTER = 3,
    CP_KEY_RETURN = 13,
    CP_KEY_ESCAPE = 27,
};
