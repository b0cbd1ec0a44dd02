/*
 * gui.cpp -- the GUI foundation's entries in the core's start-up, exit,
 * idle pass and activation.
 *
 * Order (the core's start-up step 7 and exit step 8):
 *   init: appearance services, pens, views, drag and drop, windows, menu bar
 *   kill: row-view input, windows, views, pens, fonts
 *   idle: tooltips, desktop, windows, text editors; then the changed part
 *         of the desktop is shown
 *   activation: backdrop, desktop, views, focus
 */
#include "gui/gui.h"

#include "core/core.h"
#include "core/desktop.h"
#include "platform/compositor.h"

static void guiInit(void)
{
    PLAT_COMP_PRESENT();
}

static void guiKill(void) {}

static void guiIdle(void)
{
    _CP_DESKTOP_IDLE();
    PLAT_COMP_PRESENT();
}

static void contextSwitch(int32_t) {}

void CP_GUI_REGISTER(void)
{
    gCP_CORE_HANDLERS.guiInit = guiInit;
    gCP_CORE_HANDLERS.guiKill = guiKill;
    gCP_CORE_HANDLERS.guiIdle = guiIdle;
    gCP_CORE_HANDLERS.contextSwitch = contextSwitch;
}
