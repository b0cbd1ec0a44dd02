/*
 * gui.cpp -- the GUI foundation's entries in the core's start-up, exit,
 * idle pass and activation, and the one place that says what the GUI
 * foundation provides to the core (CP_GUI_REGISTER).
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
#include "core/input.h"
#include "core/message.h"
#include "draw/fonts.h"
#include "draw/pen.h"
#include "draw/raster.h"
#include "gui/appearance.h"
#include "gui/ctxmenu.h"
#include "gui/dialog.h"
#include "gui/drag.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/gdi.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "gui/texted.h"
#include "gui/tooltips.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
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

/* ---- what the GUI foundation provides to the core ---------------------- */

void CP_GUI_REGISTER(void)
{
    _GDI_DISPLAY_REGISTER();
    gCP_FONTS_HANDLERS.watch = [](int32_t on) {
        if (on) CU_SET(4);   // the watch
        else CU_RESET();
    };
    CP_CORE_HANDLERS &c = gCP_CORE_HANDLERS;
    // start-up, exit, idle, activation, the look
    c.guiInit = guiInit;
    c.guiKill = _CP_GUI_KILL;
    c.guiIdle = guiIdle;
    c.contextSwitch = contextSwitch;
    c.makeBackdrop = makeBackdrop;
    c.showBackdrop = showBackdrop;
    c.checkZOrder = _CP_VIEW_LAYER_CHECK_Z_ORDER;
    c.appearanceApply = _CP_APBE_APPE_APPLY_GUI;
    c.fontInstalled = _CP_APBE_FONT_INSTALLED;
    // keys, window events, menus, the mouse
    c.keyFilter = CP_WIND_DISPATCH_KEY_FILTER_MSG;
    c.dialogKey = _CP_WIND_DIALOG_KEY;
    c.windKeyAll = [](uint16_t key) { _CP_WIND_KEY_ALL(key); };
    c.windSendEvent = [](int16_t msg, int16_t a, int16_t b, int32_t value, int32_t all, void *p) {
        const uintptr_t arg = p ? reinterpret_cast<uintptr_t>(p) : uintptr_t(uint32_t(value));
        return int32_t(CP_WIND_SEND_EVENT(uint16_t(msg), a, b, arg, all, 0));
    };
    c.menuCommand = _CP_MENU_COMMAND;
    c.windowMenuSetup = _CP_WIND_SETUP_WINDOWMENU;
    c.handleWindowMenu = [](uint32_t menu, uint32_t item) { _CP_WIND_HANDLE_WINDOWMENU(int32_t(menu), item); };
    c.tooltipsMouseMove = _CP_WIND_TOOLTIPS_MOUSE_MOVE;
    c.mouseWheel = _CP_WIND_MOUSE_WHEEL;
    // drag and drop
    c.dragging = CP_DRAG_DRAGGING;
    c.dropFromDesktop = [](const char *path, const char *text, CP_POINT where) {
        return CP_DRAG_DROP_FROM_DESKTOP(path ? &path : nullptr, path ? 1 : 0, text, where);
    };

    CP_INPUT_HANDLERS &in = gCP_INPUT_HANDLERS;
    in.editMenu = [](uint32_t command) { return int32_t(CP_WIND_HANDLE_EDIT_MENU(command)); };
    in.menuSelect = _CP_MENU_SELECT;
    in.hiliteMenu = _CP_MENU_HILITE;
    in.menuIsShortcut = _CP_MENU_SHORTCUT;
    in.topDialogExists = _CP_VIEW_TOP_DIALOG_IS_WINDOW;
    in.dismissTopDialog = _CP_VIEW_DISMISS_TOP_DIALOG;
    in.findWindow = [](CP_POINT where, void **window) {
        PLAT_SURFACE *s = nullptr;
        const int16_t part = PLAT_COMP_FIND(where.v, where.h, &s);
        if (window) *window = s;
        return part;
    };
    in.viewOfWindow = [](void *window) -> void * { return _CP_VIEW_GET_VIEW(static_cast<PLAT_SURFACE *>(window)); };
    in.viewSystemEvent = [](uint32_t kind, uint16_t part, void *window, CP_POINT where, uint16_t modifiers) {
        return _CP_VIEW_SYSTEM_EVENT_MAC(kind, part, static_cast<PLAT_SURFACE *>(window), where, modifiers);
    };

    CP_DESKTOP_HANDLERS &d = gCP_DESKTOP_HANDLERS;
    d.firstView = [] { return gVIEWLIST; };
    d.nextView = [](CPVIEW *v) { return v ? v->next : nullptr; };
    d.viewRect = _CP_VIEW_GLOBAL_RECT;
    d.getDepth = _CP_VIEW_GET_DEPTH;
    d.setDepth = _CP_VIEW_SET_DEPTH;
    d.cleanupStickies = _CP_VIEW_CLEANUP_STICKIES;
}
