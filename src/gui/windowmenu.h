/*
 * windowmenu.h -- the Window menu (2005): the list of open windows, and
 * its arrangement submenu (202): cascade, grid, stacked, side by side,
 * automatic arrangement, previous and next window, and the remembered
 * positions on request.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPWIND;

struct CP_WNDMENU_ENTRY {
    CPWIND *window;
    uint16_t item;
};
// The listed windows in menu order (pointer block), and their count.
extern CP_WNDMENU_ENTRY *gWNDMENTAB;
extern uint16_t gNUMWNDMENTAB;
// 1 while the arrangement submenu is available.
extern uint8_t gWINDLISTTOOLS;

// Submenu 202's items.
enum : uint32_t {
    CP_WNDMENU_CASCADE = 1, CP_WNDMENU_GRID, CP_WNDMENU_STACKED, CP_WNDMENU_SIDE, CP_WNDMENU_AUTO,
    CP_WNDMENU_PREVIOUS = 7, CP_WNDMENU_NEXT, CP_WNDMENU_NOREMEMBER = 10, CP_WNDMENU_RESTORE_ALL,
    CP_WNDMENU_REMEMBER_ALL,
};

void _CP_WIND_SETUP_WINDOWMENU(void);
void _CP_WIND_HANDLE_WINDOWMENU(int32_t menu, uint32_t item);
// Rows and columns of the grid for n windows (n >= 1).
void _CP_WIND_GRID_SIZE(int32_t n, int32_t *rows, int32_t *columns);
// The Window menu rebuilt and the behaviour's arrangement applied again.
void _CP_WIND_ARRANGE_AGAIN(void);
void _CP_WIND_WINDOWMENU_KILL(void);
