// rvedit.h -- a row view's in-place edit as the user makes it on the
// headless screen: a click at a point of the window, the field that opens
// given a text, the edit closed.
#pragma once
#include "controls/rowedit.h"
#include "controls/rowview.h"
#include "controls/textfield.h"
#include "core/shell.h"
#include "gui/element.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "platform/headless.h"
#include "support/support.h"

// The element index N_RV_HANDLE_TEXT_INPUT_END answers; -1 when no field opened.
inline int32_t TEST_RV_EDIT_AT(CPWIND *w, CP_POINT local, const char *text)
{
    CP_POINT g{};
    CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &local, &g);
    PLAT_HL_TICKS(40);
    PLAT_HL_CLICK(g.v, g.h, 1, 0);
    PLAT_HL_RUN_UNTIL_IDLE([] { _Mac_EventCycle(1); }, 100);
    N_TN *field = nullptr;
    for (CPELEMENT *e = w->elements; e && !field; e = e->next)
        if (N_TN *t = N_TN_OF(e); t && (t->state & N_TN_S_INPLACE)) field = t;
    if (!field) return -1;
    N_TN_SETTEXT(field, TEST_PSTR(text));
    return N_RV_HANDLE_TEXT_INPUT_END();
}
