/*
 * dialog.cpp -- modal dialogs (see dialog.h).
 *
 * While a loop runs, the menu bar is off except for the Window and Help
 * menus and About; clicks in other windows are the view layer's business
 * (it beeps, or ends a dialog with flag CP_WIND_F_OUTSIDE).
 */
#include "gui/dialog.h"

#include "core/shell.h"
#include "core/tools.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "gui/view.h"

int16_t gDLGRESULT;

// The window CP_DLG_DONE ended last: tells a loop whose window is gone
// whether it was ended first.
static CPWIND *sLastDone;

static bool faceless(void) { return ap.flags & CP_AP_F_FACELESS; }

int32_t CP_DLG_DONE(CPWIND *window, int32_t result)
{
    gDLGRESULT = int16_t(result);
    if (CP_WIND_EXISTS(window)) window->flags &= ~CP_WIND_F_MODAL;
    sLastDone = window;
    const int32_t option = TEST_KEYMODIFIER(0);
    _CP_WIND_CLOSE_ALL_PRESS(option);
    return option;
}

int16_t CP_DLG_GETRESULT(void) { return gDLGRESULT; }

int32_t CP_DLG_DRAG(CPWIND *) { return 0; }

static bool running(CPWIND *w) { return CP_WIND_EXISTS(w) && (w->flags & CP_WIND_F_MODAL) && ap.running; }

void _CP_DLG_HANDLE(CPWIND *window)
{
    // The click that opened the dialog must not pair with one inside it.
    ap.clickCount = 0;
    ap.lastClickTick = 0;
    FLUSH_EVENTS();
    CP_MENU_SET_MENUBAR_ENABLE(0, 0);
    if (sLastDone == window) sLastDone = nullptr;
    while (running(window)) _Mac_EventCycle(1);
    const bool ended = CP_WIND_EXISTS(window) ? !(window->flags & CP_WIND_F_MODAL) : sLastDone == window;
    if (!ended) gDLGRESULT = 0;
    CP_MENU_SET_MENUBAR_ENABLE(1, 0);
    FLUSH_EVENTS();
}

void CP_DLG_HANDLE(CPWIND *window)
{
    if (faceless() || !CP_WIND_EXISTS(window)) return;
    window->flags |= CP_WIND_F_MODAL;
    CP_WIND_SHOW(window);
    _CP_DLG_HANDLE(window);
    if (CP_WIND_EXISTS(window)) {
        window->flags &= ~CP_WIND_F_MODAL;
        CP_WIND_HIDE(window);
    }
    STDForceUpdate();
}

uint32_t CP_DLG_DO(int32_t dlogID, uint32_t kind, CP_WIND_HOOK hook, void *userData)
{
    if (faceless()) return 0;
    CPWIND *w = CP_WIND_NEW_EXT(uint32_t(dlogID), kind | CP_VIEW_K_DIALOG, hook, userData, 0, nullptr, 0);
    if (!w) return 0;
    uint16_t focusIndex = 0;
    CPWIND *focus = CP_WIND_GETFOCUS(&focusIndex);
    CP_DLG_HANDLE(w);
    CP_WIND_KILL(w);
    if (focus) CP_WIND_SETFOCUS(focus, focusIndex);
    return uint8_t(gDLGRESULT);
}
