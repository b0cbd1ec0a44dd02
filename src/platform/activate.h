/*
 * activate.h -- bringing a process's windows to the front.
 *
 * Asks the window manager (the desktop's extended window-manager hints on
 * X11) to activate the top-level windows whose owner process is pid. A
 * desktop without such a window manager, or without a display, has no
 * way to do it: the call then answers 0.
 */
#pragma once
#include <cstdint>

// frontWindowOnly: just the process's topmost window; otherwise all of
// them, bottom first, so the topmost ends active. 1 when at least one
// window was asked to come forward.
int32_t PLAT_ACTIVATE_PROCESS(int32_t pid, int32_t frontWindowOnly);
