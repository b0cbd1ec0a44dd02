/*
 * uiapp.cpp -- the folder's one register function.
 */
#include "ui/app/uiapp.h"

#include "app/acmeng.h"
#include "app/appl.h"
#include "app/clmsess.h"
#include "app/ftm.h"
#include "app/ms.h"
#include "app/remhooks.h"
#include "comm/server.h"
#include "commui/statwin.h"
#include "controls/stddlg.h"
#include "core/evlisten.h"
#include "core/resources.h"
#include "gui/clipboard.h"
#include "gui/dialog.h"
#include "gui/menu.h"
#include "gui/wind.h"
#include "ui/app/about.h"
#include "ui/app/acmui.h"
#include "ui/app/applmenu.h"
#include "ui/app/applmon.h"
#include "ui/app/applprefs.h"
#include "ui/app/clmmenu.h"
#include "ui/app/ftmprefs.h"
#include "ui/app/ftmwind.h"
#include "ui/app/logondlg.h"
#include "ui/app/mspane.h"
#include "ui/app/remedit.h"
#include "ui/app/smwindow.h"

namespace {
// Connects window functions to the callback tables of the application's lower layers, which can
// then open windows without linking to them. An entry is either the target function itself or a
// small lambda that adapts the arguments. The helpers before the register function are reached
// through the event listener or a table. Assigning a whole table replaces it, and a field left out
// of the initializer falls back to its default, so entries set earlier by other code do not
// survive.
void helpMenuAppend(void)
{
    if (CPMENU *help = CP_MENU_GET_REF(CP_MENU_ID_HELP)) {
        uint8_t item[256];
        // A Pascal string: length byte 1, then the dash. The escape ends before the dash because
        // that is not a hex digit.
        CP_MENU_APPEND_ITEM(help, reinterpret_cast<const uint8_t *>("\x01-"), 0, 0);
        GET_IND_STRING(item, KELD_APPL_STR_LIST, 4);
        CP_MENU_APPEND_ITEM(help, item, 0, 0);
    }
}

// The bus's events to the active windows.
void toWindows(uint16_t code, int32_t size, void *data)
{
    // The data pointer travels as an integer, so a receiving window has to cast it back according
    // to the code.
    CP_WIND_SEND_EVENT(code, size, 0, reinterpret_cast<uintptr_t>(data), 0, 0);
}

// Ends the front dialog with 0, the result that Cancel gives in the list and object dialogs. The
// answer says whether there was a dialog to end.
int32_t closeTopDialog(void)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (!d) return 0;
    CP_DLG_DONE(d, 0);
    return 1;
}
}  // namespace

void KELD_UI_APP_REGISTER(void)
{
    CP_EVENT_LISTEN(toWindows);
    // the standard dialogs, the monitor window and the statistics window
    // of this process's server, the menus, the splash and the logon dialog
    gKELD_APPL_UI = {
        .askQuestion = CP_STDDLG_ASK_QUESTION,
        .monitorShow = KELD_APPL_MONITOR_SHOW,
        .monitorKill = KELD_APPL_MONITOR_KILL,
        .statWinNew = [](CLS_SERVER *server, const uint8_t *title) -> CPWIND * {
            // A null server gives no window; the address of its pipes is taken only after the
            // test.
            return server ? CLS_PAD_STAT_WIN_NEW(&server->pipes, title, 0) : nullptr;
        },
        .statWinUpdate = [](CPWIND *window, CLS_PIPE *pipe, int32_t code) {
            // The code is cut to its low 16 bits: 0x12345 would arrive as 0x2345.
            CLS_PAD_STAT_STATUS_UPDATE(window, pipe, uint16_t(code));
        },
        .statWinKill = CLS_PAD_STAT_WIN_KILL,
        .about = [](uint32_t seconds) { KELD_ABOUT(KELD_ABOUT_PICTURE_ID, nullptr, seconds); },
        .baseMonitorUntitled = _KELD_APPL_BASE_MONITOR_UNTITLED_WIND,
        .handleMenu = KELD_APPL_HANDLE_MENU,
        .adjustMenus = KELD_APPL_MENU_ENABLE,
        .clientMenuAdjust = KELDCLM_MENU_ADJUST,
        .sysMessShow = KELDCLM_SYS_MESS_WIND_SHOW,
        .prefsDialog = KELD_APPL_PREFS_DIALOG,
        .helpMenuAppend = helpMenuAppend,
        .closeTopDialog = closeTopDialog,
        .logonDialog = KELDGUI_ACM_LOGON_DLG,
    };
    // the session's alerts, clipboard, client menu and system messages
    gKELDCLM_UI = {
        .refusedAlert = [](const uint8_t *text, uint32_t seconds) { CP_STDDLG_ALERT(text, 0, 0, seconds); },
        .clipboardText =
            [](const uint8_t *data, uint32_t size) {
                // Cleared first, so that nothing of the former contents stays beside the new text.
                CP_CLIP_CLEAR();
                CP_CLIP_SET(data, size, CP_FOURCC("TEXT"));
            },
        .menuLoggedOff = _KELDCLM_MENU_LOGGED_OFF,
        .sysMessOpen = KELDCLM_SYS_MESS_WIND_OPEN,
        .sysMessKill = KELDCLM_SYS_MESS_WIND_KILL,
        .sysMessReceive = KELDCLM_SYS_MESS_WIND_RECEIVE,
        .sysMessLocal = KELDCLM_SYS_MESS_WIND_INSERT_LOCAL_MESSAGE,
    };
    // the file transfer manager's window and panels
    gFTM_UI_HANDLERS = {
        .windowNew = _FTM_GUI_WINDOW_NEW,
        .windowShow = _FTM_GUI_WINDOW_SHOW,
        .windowKill = _FTM_GUI_WINDOW_KILL,
        .transfersChanged = _FTM_GUI_TRANSFERS_PANE_HOOK_UPDATE,
        .agentsChanged = _FTM_GUI_AGENTS_PANE_HOOK_UPDATE,
        .connectionsChanged = _FTM_GUI_CXN_PANE_HOOK_UPDATE,
    };
    _FTM_PREFS_REGISTER();
    // the access manager's pane and panels, the resource base's editors,
    // the mirroring server's pane
    gKELDACM_ENG_UI = {
        .monitorAdd = KELDACM_MONITOR_ADD,
        .monitorRemove = [] { KELD_APPL_REM_MONITOR_PANE(KELDACM_MONITOR_PANE_ID); },
    };
    // Here and in the next line a single member is set, which leaves the rest of each table as it
    // was.
    gKELD_APPL_ACM.prefs = {KELDACM_ADD_PREFS, nullptr, nullptr};
    gKELDREM_HANDLERS.installEditHooks = _KELDREM_EDIT_INSTALL_HOOKS;
    gKELD_MS_UI = {.paneAdd = _KELD_MS_PANE_ADD, .paneRemove = _KELD_MS_PANE_REMOVE};
}
