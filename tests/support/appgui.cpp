/*
 * appgui.cpp -- the application's windows on the headless harness (see
 * appgui.h): the steps of TEST_APP_UP and TEST_APP_DOWN that start and
 * stop the windows, filled when the program starts.
 */
#include "support/appgui.h"

#include "app/appl.h"
#include "commui/commui.h"
#include "controls/controls.h"
#include "core/core.h"
#include "dbui/dbui.h"
#include "gui/gui.h"
#include "support/app.h"
#include "support/support.h"
#include "ui/app/applmon.h"
#include "ui/app/uiapp.h"

namespace {
// No monitor window, before the windows go.
const TEST_RESET_STEP sMonitor(TEST_LAYER_APP, [] { KELD_APPL_MONITOR_KILL(); });

const bool sFilled = [] {
    gTEST_APP_WINDOWS.registered = [] { KELD_UI_APP_REGISTER(); };
    gTEST_APP_WINDOWS.up = [] {
        CP_GUI_REGISTER();
        CP_CONTROLS_REGISTER();
        CP_COMMUI_REGISTER();
        CP_CONTROLS_NOTICES_REGISTER();
        NTM_UI_REGISTER();
        gCP_CORE_HANDLERS.guiInit();
    };
    gTEST_APP_WINDOWS.down = [] {
        if (gCP_CORE_HANDLERS.guiKill) gCP_CORE_HANDLERS.guiKill();
        gCP_CONTROLS_HANDLERS = {};
    };
    TEST_KEEP_START(&gTEST_APP_WINDOWS, sizeof gTEST_APP_WINDOWS);
    return true;
}();
}  // namespace

int32_t TEST_APP_GUI_UP(void) { return TEST_APP_UP(); }

void TEST_APP_GUI_DOWN(void) { TEST_APP_DOWN(); }
