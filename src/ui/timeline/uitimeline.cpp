/*
 * uitimeline.cpp -- see uitimeline.h.
 */
#include "ui/timeline/uitimeline.h"

#include "ui/timeline/tlelem.h"

void KELD_UI_TIMELINE_REGISTER(void)
{
    gKELD_GUI_TIMELINE_ELEMENTS = nullptr;
}
