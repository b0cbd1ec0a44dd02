/*
 * gui.cpp -- the GUI part of the test support: the GUI foundation's reset
 * (see support.h).
 */
#include "core/message.h"
#include "draw/fonts.h"
#include "draw/gdi.h"
#include "gui/apbeedit.h"
#include "gui/clipboard.h"
#include "gui/dialog.h"
#include "gui/drag.h"
#include "gui/element.h"
#include "gui/gui.h"
#include "gui/pane.h"
#include "gui/texted.h"
#include "gui/tooltips.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "gui/windmemory.h"
#include "support/support.h"

namespace {
const bool sKept = [] {
    TEST_KEEP_START(&gCP_CONTROLS_HANDLERS, sizeof gCP_CONTROLS_HANDLERS);
    TEST_KEEP_START(&gCP_ELEMENT_KINDS, sizeof gCP_ELEMENT_KINDS);
    TEST_KEEP_START(&gCP_DRAG_HANDLERS, sizeof gCP_DRAG_HANDLERS);
    TEST_KEEP_START(&gCP_APBE_EDIT_HANDLERS, sizeof gCP_APBE_EDIT_HANDLERS);
    TEST_KEEP_START(&gCP_PANE_HANDLERS, sizeof gCP_PANE_HANDLERS);
    TEST_KEEP_START(&gKILLELEMS, sizeof gKILLELEMS);
    TEST_KEEP_START(&gDLGRESULT, sizeof gDLGRESULT);
    TEST_KEEP_START(&gWIND_CLOSE_ALL, sizeof gWIND_CLOSE_ALL);
    TEST_KEEP_START(&gTOOLTIP, sizeof gTOOLTIP);
    TEST_KEEP_START(&gTOOLTIPWINDOW, sizeof gTOOLTIPWINDOW);
    TEST_KEEP_START(&gTOOLTIPLASTELEMENT, sizeof gTOOLTIPLASTELEMENT);
    return true;
}();

// The error window first (through its own kill), every window and what
// it holds, then the exit path takes the rest (views, menus, pens, fonts)
// while the tables that reach the kinds are still in place.
const TEST_RESET_STEP sGui(TEST_LAYER_GUI, [] {
    _CP_CORE_ERROR_KILL();
    TEST_KILL_WINDOWS();
    _CP_GUI_KILL();
    while (gTEXTEDS) CP_TEXTED_KILL(gTEXTEDS);
    _CP_CLIP_RESET();
});
}  // namespace

void TEST_KILL_WINDOWS(void)
{
    // Pane containers a test made and left (their owner would kill them).
    for (bool again = true; again;) {   // a kill changes the list: walk it again
        again = false;
        for (CPWIND *w = gWINDLIST; w && !again; w = w->next)
            if (w->paneContainers) {
                CP_PANE_KILL(static_cast<CPPANE *>(w->paneContainers));
                again = true;
            }
    }
    for (CPWIND *w = gWINDLIST; w; w = gWINDLIST) {
        while (w && (w->flags & CP_WIND_F_PANE)) w = w->next;
        if (!w) break;
        CP_WIND_KILL(w);
    }
}
