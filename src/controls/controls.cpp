/*
 * controls.cpp -- one place that hands the control kinds and standard
 * dialogs to the layers below.
 */
#include "controls/controls.h"

void CP_CONTROLS_REGISTER(void)
{
}
