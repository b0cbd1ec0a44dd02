/*
 * controls.cpp -- one place that hands the control kinds and standard
 * dialogs to the layers below.
 */
#include "controls/controls.h"

#include "controls/buttons.h"

void CP_CONTROLS_REGISTER(void)
{
    CPGUI_BUTTONS_REGISTER();
}
