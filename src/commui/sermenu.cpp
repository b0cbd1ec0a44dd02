/*
 * sermenu.cpp -- the connections menu (see sermenu.h).
 */
#include "commui/sermenu.h"

#include "comm/serial.h"
#include "gui/menu.h"

// Keeps a menu in step with a list of connections: _C_MENU_FOLLOW turns each list event into one
// menu call and looks the menu up afresh, so later events without a menu do nothing.
CPMENU *C_GET_MENU(void) { return CP_MENU_GET_REF(C_MENU_ID); }

void _C_MENU_FOLLOW(int32_t code, const C_CON *con, int32_t row)
{
    switch (code) {
    case C_LIST_MADE:
        if (!C_GET_MENU()) CP_MENU_GET(C_MENU_ID, 0);
        break;
    case C_LIST_ADDED:
        if (CPMENU *m = C_GET_MENU(); m && con) CP_MENU_APPEND_ITEM(m, con->name, 0, 0);
        break;
    case C_LIST_REMOVED:
        // Rows count from 0 and menu items from 1: row 2 is item 3.
        if (CPMENU *m = C_GET_MENU()) CP_MENU_DELETE_ITEM(m, uint32_t(row + 1));
        break;
    case C_LIST_GONE:
        if (CPMENU *m = C_GET_MENU()) CP_MENU_KILL(m);
        break;
    default: break;
    }
}
