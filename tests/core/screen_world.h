/*
 * screen_world.h -- the world of a server's engines with one headless
 * screen of 1024 x 768 at 32 bits and the desktop on it: what the movie
 * layer and the offscreen drawing need to make pictures without a display.
 *
 * A test program of the window storey that includes controls/gui_world.h
 * fills gSCREEN_WORLD_WINDOWS: its screen worlds then start the GUI over
 * the screen, before the fixture's own set-up, and take it down after the
 * fixture's own tear-down, as a station runs the same engines.
 */
#pragma once
#include <gtest/gtest.h>

#include "core/desktop.h"
#include "core/engine_world.h"
#include "platform/headless.h"

struct SCREEN_WORLD_WINDOWS {
    void (*up)(void) = nullptr;     // the GUI and every control kind
    void (*close)(void) = nullptr;  // every window closed, the GUI kept
    void (*down)(void) = nullptr;   // the GUI gone
};
inline SCREEN_WORLD_WINDOWS gSCREEN_WORLD_WINDOWS;

template <class W> struct WithScreen : W {
    void SetUpAbove() override
    {
        W::SetUpAbove();
        gMACOS->qdVersion = 0x0A00;
        const PLAT_SCREEN s = {0, 0, 768, 1024, 0, 0, 768, 1024, 32};
        PLAT_HL_INSTALL(&s, 1);
        _CP_DESKTOP_INIT();
        if (gSCREEN_WORLD_WINDOWS.up) gSCREEN_WORLD_WINDOWS.up();
    }
    void TearDownAbove() override
    {
        if (gSCREEN_WORLD_WINDOWS.down) gSCREEN_WORLD_WINDOWS.down();
        PLAT_HL_UNINSTALL();
        W::TearDownAbove();
    }
    // Closes the windows a fixture's engines left open (none on a server),
    // before the fixture takes its engines down.
    static void closeWindows(void)
    {
        if (gSCREEN_WORLD_WINDOWS.close) gSCREEN_WORLD_WINDOWS.close();
    }
};

struct ScreenWorld : WithScreen<EngineWorld> {};
