/*
 * gui.cpp -- the GUI foundation's entries in the core's start-up, exit,
 * idle pass and activation.
 *
 * Order (the core's start-up step 7 and exit step 8):
 *   init: appearance services, pens, views, drag and drop, windows, menu bar,
 *         context menus, panes
 *   kill: context menus, menus, row-view input (the typed value is
 *         stored), windows, views, pens, fonts
 *   idle: tooltips, desktop, windows, text editors; then the changed part
 *         of the desktop is shown
 *   activation: backdrop, desktop, views, focus (saved and cleared when
 *         the application goes to the back, given back when it returns)
 */
#include "gui/gui.h"

#include "core/core.h"
#include "core/desktop.h"
#include "core/message.h"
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

constexpr uint32_t kBackdropID = 2000;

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
    _CP_FOCUS_INIT();
    _CP_MENU_INIT();
    PLAT_COMP_PRESENT();
}

void _CP_GUI_KILL(void)
{
    _CP_CTXM_KILL();
    _CP_MENU_KILL();
    _CP_ELEMENT_KINDS_END_ENTRY(nullptr);
    if (gCORE) {
        gCORE->backdrop = nullptr;   // goes with the windows
        gCORE->savedFocusWindow = nullptr;
        gCORE->savedFocusIndex = 0;
    }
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

/* ---- the backdrop ------------------------------------------------------- */

// The backdrop window's hook: every message takes the standard handling.
uint32_t _CP_CORE_DT_HOOK(CPWIND *, int16_t, int16_t, int16_t, CPELEMENT *, uintptr_t, void *) { return 0; }

// Window 2000 over the whole desktop, in the background layer.
static void makeBackdrop(void)
{
    if (!gCORE || CP_WIND_EXISTS(gCORE->backdrop)) return;
    CPWIND *w = CP_WIND_NEW_EXT(kBackdropID, CP_VIEW_K_PLAIN | CP_VIEW_K_BACKGROUND | CP_VIEW_K_NOREMEMBER,
                                _CP_CORE_DT_HOOK, nullptr, 0, nullptr, 0);
    if (!w) {
        CP_CORE_ERRORC("Backdrop window not made", -1, "_CP_CORE_INIT");
        return;
    }
    CP_RECT r;
    CP_DESKTOP_GET_RECT(&r);
    CP_VIEW_SET_POS_EXTENDED(w->view, r.left, r.top, 0);
    CP_VIEW_SET_SIZE(w->view, int16_t(r.right - r.left), int16_t(r.bottom - r.top), 0);
    CP_WIND_SHOW(w);
    gCORE->backdrop = w;
}

static void showBackdrop(int32_t show)
{
    if (!gCORE || !CP_WIND_EXISTS(gCORE->backdrop)) return;
    if (show) CP_VIEW_SHOW(gCORE->backdrop->view);
    else CP_VIEW_HIDE(gCORE->backdrop->view);
}

static void contextSwitch(int32_t active)
{
    _CP_VIEW_SUSRES(uint32_t(active));
    if (!gCORE) return;
    if (active) {
        CPWIND *w = gCORE->savedFocusWindow;
        gCORE->savedFocusWindow = nullptr;
        if (CP_WIND_EXISTS(w)) CP_WIND_SETFOCUS(w, gCORE->savedFocusIndex);
    } else {
        uint16_t index = 0;
        gCORE->savedFocusWindow = CP_WIND_GETFOCUS(&index);
        // The element, also one outside the Tab list.
        if (gCORE->savedFocusWindow && !index)
            for (CPELEMENT *e = gCORE->savedFocusWindow->elements; e; e = e->next)
                if (e->flags & CP_ELEMENT_F_FOCUS) index = e->index;
        gCORE->savedFocusIndex = int16_t(index);
        CP_WIND_SETFOCUS(nullptr, 0);
    }
}

void CP_GUI_REGISTER(void)
{
    gCP_CORE_HANDLERS.guiInit = guiInit;
    gCP_CORE_HANDLERS.guiKill = _CP_GUI_KILL;
    gCP_CORE_HANDLERS.guiIdle = guiIdle;
    gCP_CORE_HANDLERS.contextSwitch = contextSwitch;
    gCP_CORE_HANDLERS.makeBackdrop = makeBackdrop;
    gCP_CORE_HANDLERS.dragging = CP_DRAG_DRAGGING;
    gCP_CORE_HANDLERS.showBackdrop = showBackdrop;
    gCP_CORE_HANDLERS.checkZOrder = _CP_VIEW_LAYER_CHECK_Z_ORDER;
    gCP_CORE_HANDLERS.appearanceApply = _CP_APBE_APPE_APPLY_GUI;
    gCP_CORE_HANDLERS.fontInstalled = _CP_APBE_FONT_INSTALLED;
}
