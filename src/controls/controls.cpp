/*
 * controls.cpp -- one place that hands the control kinds and standard
 * dialogs to the layers below: the kinds' descriptors, and every call of
 * the core's and the GUI foundation's tables that this folder answers.
 */
#include "controls/controls.h"

#include "core/core.h"
#include "core/files.h"
#include "core/message.h"
#include "core/notice.h"
#include "core/numbers.h"
#include "draw/fonts.h"
#include "gui/apbeedit.h"
#include "gui/drag.h"
#include "gui/pane.h"
#include "gui/texted.h"
#include "gui/view.h"
#include "gui/windmemory.h"

#include "controls/apbedialog.h"
#include "controls/errorwin.h"
#include "controls/msgbox.h"
#include "controls/ppdialog.h"

#include "controls/buttons.h"
#include "controls/colorpicker.h"
#include "controls/divider.h"
#include "controls/fieldvalue.h"
#include "controls/filepicker.h"
#include "controls/popup.h"
#include "controls/print.h"
#include "controls/rastergrid.h"
#include "controls/rowview.h"
#include "controls/slider.h"
#include "controls/stddlg.h"
#include "controls/tabs.h"
#include "controls/textfield.h"
#include "controls/textwin.h"

// The engines' notices: progress windows, the pointer, alerts and message
// boxes. Not part of CP_CONTROLS_REGISTER: a process without a display
// leaves them to the log.
void CP_CONTROLS_NOTICES_REGISTER(void)
{
    CP_NOTICE_HANDLERS &notice = gCP_NOTICE_HANDLERS;
    notice.progressOpen = [](const uint8_t *title) -> void * { return PROG_SETUP(title); };
    notice.progressText = [](void *w, const uint8_t *text) { PROG_SETUP_BOX_TITLE(static_cast<CPWIND *>(w), text); };
    notice.progressName = [](void *w, const uint8_t *name) { PROG_SETUP_WIND_TITLE(static_cast<CPWIND *>(w), name); };
    notice.progressDraw = [](void *w, double total, double done) { PROG_DRAW(static_cast<CPWIND *>(w), total, done); };
    notice.progressClose = [](void *w) { PROG_EXIT(static_cast<CPWIND *>(w)); };
    notice.busyGet = CU_GET;
    notice.busySet = CU_SET;
    notice.busyReset = CU_RESET;
    notice.alert = [](const uint8_t *text) { CP_STDDLG_ALERT(text, 0, 0, 0); };
    notice.message = [](const uint8_t *text, uint32_t seconds) { CP_STDDLG_MESSAGE_SHOW(text, seconds); };
}

void CP_CONTROLS_REGISTER(void)
{
    // The element kinds, one descriptor each.
    CPGUI_BUTTONS_REGISTER();
    N_PU_REGISTER();
    N_TB_REGISTER();
    N_TN_REGISTER();
    N_SL_REGISTER();
    N_RV_REGISTER();
    N_DIV_REGISTER();
    N_CP_REGISTER();
    N_TR_REGISTER();

    // The core's calls into the controls.
    CP_CORE_HANDLERS &c = gCP_CORE_HANDLERS;
    c.showHandyAbout = TW_SHOW_HANDY_ABOUT;
    c.textMenus = TW_TEXT_MENUS;
    c.textMenusAdjust = _TW_ADJUST_MENUS;
    c.prefPanels = PP_STANDARD_PANELS;
    CP_CORE_ERROR_HANDLERS &err = gCP_CORE_ERROR_HANDLERS;
    err.createWindow = _CP_CORE_ERROR_CREATE_GUI;
    err.windowVisible = [](CPWIND *w) -> int32_t { return w && w->view && CP_VIEW_IS_VISIBLE(w->view); };
    err.showWindow = CP_WIND_SHOW;
    err.killWindow = CP_WIND_KILL;
    err.appendText = [](const char *text, uint32_t length) {
        if (ap.errorWindow) TW_ADD_BUF(ap.errorWindow, text, length);
    };
    gFT_HANDLERS.storeFile = CP_FP_STORE_FILE;
    gFT_HANDLERS.selectFile = CP_FP_SELECT_FILE_OF_TYPES;
    gFT_HANDLERS.selectDirectory = CP_FP_SELECT_DIRECTORY;
    gDUMP_HANDLERS.addString = [](void *w, const uint8_t *s) { TW_ADD_STRING(static_cast<CPWIND *>(w), s); };

    // The GUI foundation's calls into the controls.
    gCP_CONTROLS_HANDLERS.showPageSetup = CP_PRINT_SHOW_PAGESETUP;
    gCP_APBE_EDIT_HANDLERS.paneMessage = _CP_APBE_EDIT_PANE_MESSAGE;
    gCP_FONTS_HANDLERS.askListItem = _CP_STDDLG_ASK_FONT;
    CP_PANE_HANDLERS &pane = gCP_PANE_HANDLERS;
    pane.tbInit = _N_TB_PANE_INIT;
    pane.tbAddTab = _N_TB_PANE_ADD;
    pane.tbSetTabState = _N_TB_PANE_STATE;
    pane.tbHandle = _N_TB_PANE_HANDLE;
    pane.setProperty = _N_TB_PANE_PROPERTY;
    gCP_DRAG_HANDLERS.slSetVal = _N_SL_DROP_VALUE;
}
