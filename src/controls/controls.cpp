/*
 * controls.cpp -- one place that hands the control kinds and standard
 * dialogs to the layers below.
 */
#include "controls/controls.h"

#include "core/core.h"

#include "controls/apbedialog.h"
#include "controls/errorwin.h"
#include "controls/ppdialog.h"

#include "controls/buttons.h"
#include "controls/colorpicker.h"
#include "controls/divider.h"
#include "controls/filepicker.h"
#include "controls/popup.h"
#include "controls/rastergrid.h"
#include "controls/rowview.h"
#include "controls/print.h"
#include "controls/tabs.h"
#include "controls/textfield.h"
#include "controls/textwin.h"
#include "controls/slider.h"
#include "controls/stddlg.h"

void CP_CONTROLS_REGISTER(void)
{
    CPGUI_BUTTONS_REGISTER();
    N_PU_REGISTER();
    N_TB_REGISTER();
    N_TN_REGISTER();
    N_SL_REGISTER();
    N_RV_REGISTER();
    CP_STDDLG_REGISTER();
    N_DIV_REGISTER();
    CP_PRINT_REGISTER();
    TW_REGISTER();
    N_CP_REGISTER();
    CP_FP_REGISTER();
    CP_APBE_EDIT_REGISTER();
    CP_CORE_ERROR_GUI_REGISTER();
    N_TR_REGISTER();
    // The core's calls into the controls.
    gCP_CORE_HANDLERS.showHandyAbout = TW_SHOW_HANDY_ABOUT;
    gCP_CORE_HANDLERS.textMenus = TW_TEXT_MENUS;
    gCP_CORE_HANDLERS.textMenusAdjust = _TW_ADJUST_MENUS;
    gCP_CORE_HANDLERS.prefPanels = PP_STANDARD_PANELS;
}
