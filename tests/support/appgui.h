/*
 * appgui.h -- the application on the headless harness with its windows:
 * TEST_APP_UP (support/app.h) with the application's windows, the GUI and
 * the control kinds.
 */
#pragma once
#include <cstdint>

// 1 when everything came up (the resources loaded and the idle hook is in).
int32_t TEST_APP_GUI_UP(void);
// Kills the windows and the GUI, clears the handler tables and the
// resources, and resets the core.
void TEST_APP_GUI_DOWN(void);
