/*
 * appgui.h -- the application on the headless harness for the app tests:
 * the core, the desktop, the project's resources, the application's shell
 * hooks, the GUI and the control kinds, and the core's idle hook.
 */
#pragma once
#include <cstdint>

// 1 when everything came up (the resources loaded and the idle hook is in).
int32_t TEST_APP_GUI_UP(void);
// Kills the windows and the GUI, clears the handler tables and the
// resources, and resets the core.
void TEST_APP_GUI_DOWN(void);
