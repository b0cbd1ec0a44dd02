/*
 * hifdwin.h -- the control surfaces' window "HIFD Control" (dialog 2800,
 * window class 'hifd'): every input device with its controls and their
 * live values, the application actions and their bindings, the control
 * properties dialog (2801), the panel devices' add, edit and remove, and
 * the settings file's export and import.
 *
 * Element 4 hosts the tree "Devices & Controls" (columns "Value",
 * "Settings", "Raw"): the keyboard, the group "USB Devices" and the group
 * "External Devices" (the panel devices) at the top, controls under their
 * device; stopped devices are not shown. Element 1 is the row view
 * "Application Actions": a row a listed need, the columns "Action", "Main
 * Control", "Modifier 1" to "Modifier 3"; it takes controls dropped in the
 * flavour 'cntr' (the control's id, 4 bytes in host order).
 *
 * Binding, on a double click in a cell (with a control selected in the
 * tree) or a control dropped on a cell: with Option held the cell's slot is
 * cleared (the link goes when it names nothing); else "Main Control" takes
 * a control of the action's kind and the modifiers only buttons. Every
 * change sets save pending and match pending.
 *
 * Opened by the layer at start (gHIFD_HANDLERS.openWindow); closed by its
 * close box or its context menu. Without a display none is opened.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>

#include "gui/wind.h"

struct N_RV;
struct N_TV;
struct N_TV_ITEM;
struct HIFD_CONTROL;

constexpr int16_t HIFD_WIN_DLOG = 2800;
constexpr int16_t HIFD_WIN_ICON = 2800;
constexpr int16_t HIFD_PROPS_DLOG = 2801;
constexpr uint32_t HIFD_WIN_CLASS = 0x68696664;    // 'hifd'
constexpr uint32_t HIFD_FLAVOR_CONTROL = 0x636E7472;   // 'cntr'
constexpr int16_t HIFD_WIN_MIN_HEIGHT = 300, HIFD_WIN_MIN_WIDTH = 120;

// Elements of the window and of the properties dialog.
enum : int16_t { HIFD_WIN_E_ACTIONS = 1, HIFD_WIN_E_VBAR = 2, HIFD_WIN_E_HBAR = 3, HIFD_WIN_E_TREE = 4 };
enum : int16_t {
    HIFD_PROPS_E_OK = 1, HIFD_PROPS_E_CANCEL = 2, HIFD_PROPS_E_MIN = 4, HIFD_PROPS_E_MAX = 5, HIFD_PROPS_E_DEAD = 6,
    HIFD_PROPS_E_CENTRED = 7, HIFD_PROPS_E_REVERSE = 8, HIFD_PROPS_E_AUTO = 9, HIFD_PROPS_E_LEVEL = 10,
    HIFD_PROPS_E_JOG = 11,
};
// Tree item kinds.
constexpr uint32_t HIFD_TV_KEYBOARD = 0x6B657962;   // 'keyb'
constexpr uint32_t HIFD_TV_USB_GROUP = 0x75736267;  // 'usbg'
constexpr uint32_t HIFD_TV_USB = 0x75736264;        // 'usbd'
constexpr uint32_t HIFD_TV_PANEL_GROUP = 0x68617767; // 'hawg'
constexpr uint32_t HIFD_TV_CONSOLE = 0x65677269;    // 'egri'
constexpr uint32_t HIFD_TV_RMC = 0x72393530;        // 'r950'
constexpr uint32_t HIFD_TV_BCS = 0x76696E74;        // 'vint'
constexpr uint32_t HIFD_TV_PORT = 0x696F7072;       // 'iopr'
constexpr uint32_t HIFD_TV_CONTROL = 0x636E7472;    // 'cntr'
// The action list's columns.
enum : uint16_t { HIFD_COL_ACTION = 0, HIFD_COL_MAIN = 1, HIFD_COL_MOD1 = 2, HIFD_COL_MOD3 = 4, HIFD_COLUMNS = 5 };
// The tree's context items, in order.
enum : uint16_t { HIFD_CTX_IMPORT = 0, HIFD_CTX_EXPORT = 1, HIFD_CTX_CLOSE = 3 };
// The device types of "Select Device Type", in order.
enum : uint16_t { HIFD_ADD_PORT = 0, HIFD_ADD_CONSOLE = 1, HIFD_ADD_RMC = 2, HIFD_ADD_BCS = 3 };

// The window, opened (an open one is brought up); null without a display.
CPWIND *HIFD_WIN_OPEN(void);
void HIFD_WIN_CLOSE(void);
CPWIND *HIFD_WIN_WINDOW(void);
N_TV *HIFD_WIN_TREE(void);
N_RV *HIFD_WIN_ACTIONS(void);
// The layer's notices: the tree made again, the actions recounted, a row redrawn.
void HIFD_WIN_DEVICES_CHANGED(void);
void HIFD_WIN_ACTIONS_CHANGED(void);
void HIFD_WIN_CONTROL_CHANGED(HIFD_CONTROL *control);
// A tree row's text in a column, and an action cell's.
std::string HIFD_WIN_ROW_TEXT(N_TV_ITEM *item, uint16_t column);
std::string HIFD_WIN_ACTION_TEXT(uint32_t row, uint16_t column);
// Binds (or with clear, clears) the cell of an action's row to a control;
// 1 when the link changed, 0 when refused.
int32_t HIFD_WIN_BIND(uint32_t row, uint16_t column, const HIFD_CONTROL *control, int32_t clear);
// The properties of a control edited in dialog 2801; 1 after OK.
int32_t HIFD_WIN_EDIT_PROPERTIES(HIFD_CONTROL *control);
// The settings file through the file picker: export to the home folder
// and import with the alerts and the question.
void HIFD_WIN_EXPORT(void);
void HIFD_WIN_IMPORT(void);
// The tree item of a device or control (null: not shown).
N_TV_ITEM *HIFD_WIN_ITEM_OF(const void *deviceOrControl);

uint32_t _HIFD_WIN_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
int32_t _HIFD_WIN_TREE_PROC(N_TV *tree, int32_t code, N_TV_ITEM *item, uint32_t userWord, uintptr_t a, uintptr_t b,
                            uintptr_t c, uint32_t data);
uint32_t _HIFD_PROPS_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
