/*
 * uitimeline.cpp -- see uitimeline.h.
 */
#include "ui/timeline/uitimeline.h"

#include "app/appl.h"
#include "content/comhooks.h"
#include "ui/content/guihandlers.h"
#include "ui/timeline/tlelem.h"
#include "ui/timeline/tlewind.h"

namespace {

// File item 1 before this folder took it: the project elements'.
int32_t (*gFileNewBefore)(CPWIND *) = nullptr;

// The timeline is asked first, and the earlier handler runs only if it declines. That handler may
// be null when none was installed.
int32_t fileNewFor(CPWIND *top)
{
    return KELD_GUI_TLE_FILE_NEW_FOR(top) || (gFileNewBefore && gFileNewBefore(top));
}

}  // namespace

void KELD_UI_TIMELINE_REGISTER(void)
{
    gKELD_GUI_TIMELINE_ELEMENTS = nullptr;
    KELDGUI_HANDLERS entries{};
    entries.tleView = KELD_GUI_TLE_VIEW;
    entries.tleViewOpen = KELD_GUI_TLE_VIEW_OPEN;
    KELDGUI_HANDLERS_REGISTER(&entries);
    gKELDCOM_GUI_HANDLERS.tleView = KELD_GUI_TLE_VIEW;
    gKELD_APPL_GUI.tleTimelineMenuEnable = KELD_GUI_TLE_TIMELINE_MENU_ENABLE;
    gKELD_APPL_GUI.tleFileMenuNewGetText = KELD_GUI_TLE_FILE_MENU_NEW_GET_TEXT;
    // Without this test a second registration would save fileNewFor as its own predecessor, and a
    // declined call would then recurse without end.
    if (gKELD_APPL_GUI.fileNewFor != fileNewFor) {
        gFileNewBefore = gKELD_APPL_GUI.fileNewFor;
        gKELD_APPL_GUI.fileNewFor = fileNewFor;
    }
}
