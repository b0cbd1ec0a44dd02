/*
 * app.h -- the application on the headless harness: the core, the
 * desktop, the project's resources, the application's shell hooks and the
 * core's idle hook. A test program that links the windows' part
 * (appgui.cpp) gets the application's windows, the GUI and the control
 * kinds with it, through the steps that part fills.
 */
#pragma once
#include <cstdint>

// What the windows' part adds, filled by it at start (empty without it).
struct TEST_APP_WINDOWS {
    void (*registered)(void);   // after the application's registration
    void (*up)(void);           // after its parameters: the GUI started
    void (*down)(void);         // first thing on the way down
};
extern TEST_APP_WINDOWS gTEST_APP_WINDOWS;

// 1 when everything came up (the resources loaded and the idle hook is in).
int32_t TEST_APP_UP(void);
// Kills the windows (if any), clears the handler tables and the resources,
// and resets the core.
void TEST_APP_DOWN(void);
