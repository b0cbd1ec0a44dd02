/*
 * applmenu.h -- the application's menus before they are shown and on a
 * hit: the View menu that the top window fills, and the File items the
 * top window decides.
 *
 * View menu set-up: every item of the View menu goes; while the top
 * window's hook answers KELD_APPL_WM_VIEW_SETUP it may append items with
 * KELD_APPL_MENU_VIEW_ITEM_APPEND (refused at any other time); when it
 * appended any, a disabled separator follows; last comes the disabled
 * item of string 3490/9. A View item chosen goes to the top window as
 * KELD_APPL_WM_VIEW_CHOSEN with the item's value in b.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "app/applwm.h"

enum : uint32_t {
    KELD_APPL_MENU_FILE = 129,
    KELD_APPL_MENU_EDIT = 130,
    KELD_APPL_MENU_VIEW = 3343,
    KELD_APPL_STR_VIEW_LAST = 9,        // in KELD_APPL_STR_LIST
    KELD_APPL_CLASS_RECORD = 0x4E544D55,   // 'NTMU', a database record window
};

extern uint8_t gKELD_APPL_MENU_VIEW_SETUP;

// 1 when appended; 0 outside the View menu set-up or without the menu.
int32_t KELD_APPL_MENU_VIEW_ITEM_APPEND(const uint8_t *text, uint32_t value, int32_t ticked);
// Sets up the View and File menus before a menu is shown.
void KELD_APPL_MENU_ENABLE(void);
// A menu hit offered to the application's own menus first.
void KELD_APPL_MENU(uint32_t menu, uint32_t item);
// The shell's menu entry: the application's menus, then the File and Edit
// menus' broadcasts to the active windows.
void KELD_APPL_HANDLE_MENU(uint32_t menu, uint32_t item);
