/*
 * comgui.cpp -- calls into the GUI folders above (comgui.h).
 */
#include "content/comgui.h"

#include "content/comhooks.h"
#include "core/msgqueue.h"

namespace {

// Reports a call the GUI has not filled yet.
void missing(const char *call)
{
    // The call's name goes out with the report, so it tells which entry is empty; control then
    // returns and the caller gives its own 0 or null.
    CP_CORE_ERRORC("The content GUI is not there for this call", -1, call);
}

}  // namespace

CPWIND *KELDCOM_GUI_PROJECT_WIND_NEW(uint32_t project, KELDACM_CLIENT_INFO *info, uint32_t options)
{
    if (!gKELDCOM_GUI_HANDLERS.projectWindNew) {
        missing("[PROJECT WINDOW]");
        return nullptr;
    }
    // The fixed bit is added here, so callers need not pass it: options 0x1 reach the handler as
    // 0x5.
    return gKELDCOM_GUI_HANDLERS.projectWindNew(project, info, options | KELDCOM_GUI_PROJECT_WIND_ALWAYS);
}

void *KELDCOM_GUI_PROJECT_ELEMENT_GET(CPWIND *window)
{
    if (!gKELDCOM_GUI_HANDLERS.projectElementGet) {
        missing("[PROJECT ELEMENT]");
        return nullptr;
    }
    // The entry is tested before the window, so an empty entry is reported even for a null window;
    // with the entry filled, a null window answers null without a report.
    return window ? gKELDCOM_GUI_HANDLERS.projectElementGet(window) : nullptr;
}

int32_t KELDCOM_GUI_PROJECT_BIN_SELECT(void *element, const uint8_t *name, uint32_t bin)
{
    if (!gKELDCOM_GUI_HANDLERS.projectBinSelect) {
        missing("[BIN SELECT]");
        return 0;
    }
    return element ? gKELDCOM_GUI_HANDLERS.projectBinSelect(element, name, bin) : 0;
}

int32_t KELDCOM_GUI_MENU_APPEND_ITEM(CPMENU *menu, const uint8_t *text, uint32_t command, uint32_t subMenu)
{
    if (!gKELDCOM_GUI_HANDLERS.menuAppendItem) {
        missing("[MENU ITEM]");
        return 0;
    }
    // A null menu or text must not reach the handler. The answer rests on these arguments alone: 1
    // means that the handler was called.
    if (!menu || !text) return 0;
    gKELDCOM_GUI_HANDLERS.menuAppendItem(menu, text, command, subMenu);
    return 1;
}

int32_t KELDCOM_GUI_REM_AXES_DLG(uint32_t thingType, uint32_t record, const uint8_t *name)
{
    if (!gKELDCOM_GUI_HANDLERS.remAxesDlg) {
        missing("[ACCESS RIGHTS]");
        return 0;
    }
    return gKELDCOM_GUI_HANDLERS.remAxesDlg(thingType, record, name);
}

int32_t KELDGUI_REM_EDIT_DSTPROPS(uint8_t *setup, KELDACM_CLIENT_INFO *info, uint32_t flags)
{
    if (!gKELDCOM_GUI_HANDLERS.remEditDstProps) {
        missing("[DESTINATION PROPERTIES]");
        return 0;
    }
    // The handler gets setup as a bare pointer, so null stops here and reads as 0.
    return setup ? gKELDCOM_GUI_HANDLERS.remEditDstProps(setup, info, flags) : 0;
}
