/*
 * sermenu.h -- the connections menu: menu 3000, one item per serial
 * connection in the list's order, following the connection manager's list
 * (gC_LIST_WATCH, filled by CP_COMMUI_REGISTER).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct C_CON;
struct CPMENU;

constexpr int16_t C_MENU_ID = 3000;

// The menu (looked up by id: the menus may go before the manager does),
// or null.
CPMENU *C_GET_MENU(void);
// The list's watcher: makes, extends, shortens and kills the menu.
void _C_MENU_FOLLOW(int32_t code, const C_CON *con, int32_t row);
