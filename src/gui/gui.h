/*
 * gui.h -- the GUI foundation's start-up, exit, idle and activation, as the
 * core calls them (gCP_CORE_HANDLERS).
 *
 * CP_GUI_REGISTER fills every call the core makes into this folder
 * (gCP_CORE_HANDLERS, gCP_INPUT_HANDLERS, gCP_DESKTOP_HANDLERS), and no
 * other place does; main calls it before the shell runs. The modules it
 * names answer as if absent until started where they keep state (the
 * menus: from _CP_MENU_INIT to _CP_MENU_KILL). Each GUI module adds its
 * own start and end to the step of gui.cpp where the core's order puts it.
 */
#pragma once
#include <cstdint>

struct CPWIND;
struct CPELEMENT;

void CP_GUI_REGISTER(void);
// Exit: context menus, menus, windows, the window menu, views, pens and
// fonts (what gCP_CORE_HANDLERS.guiKill runs).
void _CP_GUI_KILL(void);
// The backdrop window's hook (window 2000, behaviour window flag 4).
uint32_t _CP_CORE_DT_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element, uintptr_t b,
                          void *userData);
