/*
 * input.h -- keyboard and mouse input: the shell's key and mouse events
 * become the library's key codes, modifier word and clicks.
 *
 * Two encodings of the keyboard state live side by side:
 *  - the system modifiers (CP_MOD_*), as the display backend delivers them
 *    in every event and in PLAT_EV_MODIFIERS; kept in gMACOS->modifiers and
 *    in ap.event.modifiers;
 *  - the library's modifier word (CP_MODKEY_*), computed from them by
 *    _Mac_GetModKeys and read by menus, editors, drag and drop and elements.
 *
 * On Linux the backend maps Ctrl to Command, Alt to Option and Super to
 * Control, so that the usual shortcuts (Ctrl+C, Ctrl+Q) are Command keys.
 *
 * Key codes: the character of the key, except F1..F15 (-1..-15), forward
 * delete (6) and Help (43); see _MacTranslateKeyEvent.
 *
 * The GUI foundation answers the calls this layer makes upwards (window
 * parts, the view layer, menus, dialogs) through gCP_INPUT_HANDLERS; a null
 * entry means the GUI is not there and the step does nothing.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/shell.h"
#include "core/types.h"

// System modifier bits (event records, gMACOS->modifiers).
enum : uint16_t {
    CP_MOD_BUTTON  = 0x0080,
    CP_MOD_CMD     = 0x0100,
    CP_MOD_SHIFT   = 0x0200,
    CP_MOD_CAPS    = 0x0400,
    CP_MOD_OPTION  = 0x0800,
    CP_MOD_CONTROL = 0x1000,
};

// The library's modifier word.
enum : uint16_t {
    CP_MODKEY_SHIFT     = 1,
    CP_MODKEY_OPTION    = 2,
    CP_MODKEY_CONTROL   = 4,
    CP_MODKEY_CAPS      = 8,
    CP_MODKEY_SECONDARY = 16,   // secondary click; then the word is 16 alone
    CP_MODKEY_CMD       = 32,
    CP_MODKEY_CMD_ALONE = 64,
};

// Answers of the mouse-down handling to the shell.
enum : int32_t {
    CP_INPUT_HANDLED     = 0,
    CP_INPUT_NOT_HANDLED = -9874,
};

// Window parts (what FindWindow reports).
enum : int16_t {
    CP_PART_DESK      = 0,
    CP_PART_MENUBAR   = 1,
    CP_PART_SYSWINDOW = 2,
    CP_PART_CONTENT   = 3,
    CP_PART_DRAG      = 4,
    CP_PART_GROW      = 5,
    CP_PART_GOAWAY    = 6,
    CP_PART_ZOOMIN    = 7,
    CP_PART_ZOOMOUT   = 8,
};

// The character code of a function key; the key number tells which.
constexpr uint16_t CP_KEY_FUNCTION = 16;
// Double-click time in ticks (Linux has no one system setting for it).
constexpr uint32_t CP_DOUBLE_CLICK_TICKS = 30;

/*
 * Calls up into the GUI foundation. Each may be null.
 */
struct CP_INPUT_HANDLERS {
    // FindWindow: the part under a global point and the OS window there.
    int16_t (*findWindow)(CP_POINT where, void **window);
    // _CP_VIEW_GET_VIEW: the view whose OS window it is, or null.
    void *(*viewOfWindow)(void *window);
    // _CP_VIEW_SYSTEM_EVENT_MAC.
    uint32_t (*viewSystemEvent)(uint32_t kind, uint16_t part, void *window, CP_POINT where, uint16_t modifiers);
    // The top dialog (CP_WIND_GET_TOP_DIALOG) exists.
    int32_t (*topDialogExists)(void);
    // The top dialog ends on an outside click (window flag 0x800): ends it
    // with result 0 (CP_DLG_DONE) and answers 1; else 0.
    int32_t (*dismissTopDialog)(void);
    // CP_WIND_HANDLE_EDIT_MENU.
    int32_t (*editMenu)(uint32_t command);
    // MenuSelect: tracks the menu bar from a point; menu << 16 | item, or 0.
    uint32_t (*menuSelect)(CP_POINT where);
    // HiliteMenu.
    void (*hiliteMenu)(int16_t menu);
    // CP_MENU_IS_SHORTCUT(key, 1, 0, menu, item).
    int32_t (*menuIsShortcut)(int16_t key, uint16_t *menu, uint16_t *item);
};
extern CP_INPUT_HANDLERS gCP_INPUT_HANDLERS;

// Key-down or repeat: the key reaches the menus or the core's dispatch.
void _MacKeyEvent(const CP_EVENT *event);
uint16_t _MacTranslateKeyEvent(const CP_EVENT *event);
// Mouse down / up described by ap.event (where, when, modifiers).
int32_t _MacMouseDown(uint16_t button);
void _MacMouseUp(uint16_t button);
void _MacHandleMenuChoice(uint32_t selection);
void _MacPopupActive(uint32_t active);
// Stores the system modifiers; a change is offered to the OS hooks.
void _Mac_Carbon_KeyModifiers(uint32_t modifiers);
uint16_t _Mac_GetModKeys(void);
void _Mac_ResetButtons(void);
uint16_t CP_CORE_GET_MODKEYS(void);
int32_t TestDoubleClick(void);
