/*
 * uirouters.cpp -- the folder's one register function.
 */
#include "ui/routers/uirouters.h"

#include "routers/egr.h"
#include "routers/hifd.h"
#include "routers/mtrx.h"
#include "routers/mtx.h"
#include "routers/mtxtx5xx.h"
#include "ui/routers/egrwin.h"
#include "ui/routers/hifdkeys.h"
#include "ui/routers/hifdwin.h"
#include "ui/routers/mtrxpanel.h"
#include "ui/routers/mtxpanel.h"
#include "ui/routers/mtxsetup.h"
#include "ui/routers/tx5xxwin.h"

// Connects this folder's panels, windows and keyboard functions to the global handler tables of
// the routers, so a router reaches its user interface through function pointers. It only stores
// pointers and opens nothing itself.
void KELD_UI_ROUTERS_REGISTER(void)
{
    gMTX_HANDLERS = {
        .panelAttach = [](MTX_ROUTER *router) { MTX_PANEL_ATTACH(router); },
        .panelDetach = MTX_PANEL_DETTACH,
        .editPrefs = _MTX_EDIT_PREFS_DIALOG,
    };
    gMTRX_HANDLERS = {
        .panelAttach = [](MTRX_ROUTER *router) { MTRX_PANEL_ATTACH(router); },
        .panelDetach = MTRX_PANEL_DETTACH,
    };
    gMTX_TX5XX_HANDLERS = {
        .open = _MTX_TX5XX_WIN_OPEN,
        .close = _MTX_TX5XX_WIN_CLOSE,
    };
    // These are set one by one, which leaves other members of gHIFD_HANDLERS as they were; the
    // braced assignments replace the whole table and reset any member they don't name.
    gHIFD_HANDLERS.openWindow = [] { HIFD_WIN_OPEN(); };
    gHIFD_HANDLERS.actionsChanged = HIFD_WIN_ACTIONS_CHANGED;
    gHIFD_HANDLERS.devicesChanged = HIFD_WIN_DEVICES_CHANGED;
    gHIFD_HANDLERS.controlChanged = HIFD_WIN_CONTROL_CHANGED;
    gHIFD_HANDLERS.addKeyboard = HIFD_KEYBOARD_ADD;
    gHIFD_HANDLERS.removeKeyboard = HIFD_KEYBOARD_REMOVE;
    gEGR_HANDLERS = {.open = EGR_WIN_OPEN, .changed = EGR_WIN_CHANGED, .close = EGR_WIN_CLOSE};
}
