/*
 * gui.cpp -- the GUI foundation's entries in the core's start-up, exit,
 * idle pass and activation.
 *
 * Order (the core's start-up step 7 and exit step 8):
 *   init: appearance services, pens, views, drag and drop, windows, menu bar,
 *         context menus, panes
 *   kill: context menus, menus, row-view input, windows, views, pens, fonts
 *   idle: tooltips, desktop, windows, text editors; then the changed part
 *         of the desktop is shown
 *   activation: backdrop, desktop, views, focus
 */
#include "gui/gui.h"

#include "core/core.h"
#include "core/desktop.h"
#include "gui/appearance.h"
#include "gui/ctxmenu.h"
#include "gui/drag.h"
#include "gui/dialog.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/fonts.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "gui/pen.h"
#include "gui/raster.h"
#include "gui/texted.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/tooltips.h"
#include "gui/wind.h"
#include "gui/windmemory.h"
#include "gui/windowmenu.h"
#include "platform/compositor.h"

static void guiInit(void)
{
    _CP_APBE_INIT();
    _CP_PEN_INIT();
    _CP_VIEW_INIT();
    _CP_VIEW_DRAW_INIT();
    _CP_DRAG_INIT();
    _CP_WIND_INIT();
    _CP_WIND_MEMORY_INIT();
    _CP_WIND_TOOLTIPS_INIT();
    _CP_WIND_WINDOWMENU_INIT();
    _CP_ELEMENT_VALUES_INIT();
    _CP_FOCUS_INIT();
    _CP_DLG_INIT();
    _CP_MENU_INIT();
    _CP_TEXTED_REGISTER();
    _CP_CTXM_INIT();
    _CP_PANE_INIT();
    PLAT_COMP_PRESENT();
}

void _CP_GUI_KILL(void)
{
    _CP_CTXM_KILL();
    _CP_MENU_KILL();
    _CP_WIND_KILL_ALL();
    _CP_WIND_WINDOWMENU_KILL();
    _CP_VIEW_KILL_ALL();
    _CP_VIEW_KILL();
    _CP_PEN_KILL();
    _CP_FONTS_KILL();
}

static void guiIdle(void)
{
    _CP_WIND_TOOLTIPS_IDLE();
    _CP_DESKTOP_IDLE();
    _CP_WIND_IDLE_ALL();
    _CP_VIEW_UPDATE_PENDING();
    _CP_TEXTED_IDLE();
    _CP_VIEW_DRAW_FRAMES();
    // Views draw straight into their windows' pixels: when anything was
    // drawn since the last pass, what is shown is composed again.
    static uint32_t shown;
    const uint32_t drawn = RAS_DRAW_COUNT();
    if (drawn != shown) {
        shown = drawn;
        for (CPVIEW *v = gVIEWLIST; v; v = v->next)
            if (v->window) PLAT_COMP_INVAL(v->window, nullptr);
    }
    PLAT_COMP_PRESENT();
}

static void contextSwitch(int32_t active)
{
    _CP_VIEW_SUSRES(uint32_t(active));
}

void CP_GUI_REGISTER(void)
{
    gCP_CORE_HANDLERS.guiInit = guiInit;
    gCP_CORE_HANDLERS.guiKill = _CP_GUI_KILL;
    gCP_CORE_HANDLERS.guiIdle = guiIdle;
    gCP_CORE_HANDLERS.contextSwitch = contextSwitch;
    gCP_CORE_HANDLERS.checkZOrder = _CP_VIEW_LAYER_CHECK_Z_ORDER;
    gCP_CORE_HANDLERS.appearanceApply = _CP_APBE_APPE_APPLY_GUI;
    gCP_CORE_HANDLERS.fontInstalled = _CP_APBE_FONT_INSTALLED;
}
