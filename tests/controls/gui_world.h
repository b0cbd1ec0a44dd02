/*
 * gui_world.h -- the whole GUI started as the program starts it, on one
 * headless screen with the application's resources and every control
 * kind, and a scripted user: a core hook that runs the next step of a
 * script on each idle pass, so modal dialogs can be answered. WithWindows
 * adds them to any fixture built on EngineWorld (a base of the database
 * tests, say); GuiWorld is them on the core alone.
 */
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "keld_paths.h"
#include "controls/controls.h"
#include "core/apbe.h"
#include "core/strings.h"
#include "core/core.h"
#include "core/desktop.h"
#include "core/engine_world.h"
#include "core/screen_world.h"
#include "core/message.h"
#include "core/resources.h"
#include "core/shell.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/gui.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "platform/headless.h"
#include "support/pstr.h"
#include "support/support.h"

inline std::vector<std::function<void()>> gScript;
inline size_t gScriptStep;

inline void scriptHook(uint32_t)
{
    if (gScriptStep < gScript.size()) gScript[gScriptStep++]();
}


// The windows over a world W (EngineWorld or a fixture built on it): one
// headless screen, the GUI and every control kind with the default look,
// and the scripted user. The core's notices stay as the test program's
// support left them (the log's, or the windows' where it registers those).
template <class W> struct WithWindows : W {
    void SetUpAbove() override
    {
        W::SetUpAbove();
        up();
    }
    void TearDownAbove() override
    {
        down();
        W::TearDownAbove();
    }
    static void up(void)
    {
        gMACOS->qdVersion = 0x0A00;
        const PLAT_SCREEN s = {0, 0, 768, 1024, 0, 0, 768, 1024, 32};
        PLAT_HL_INSTALL(&s, 1);
        _CP_DESKTOP_INIT();
        CP_GUI_REGISTER();
        CP_CONTROLS_REGISTER();
        gCP_CORE_HANDLERS.guiInit();
        // The default look with fonts every test machine has.
        CP_APBE_APPE look;
        CP_APBE_APPE_DEFAULT(&look);
        for (int i = 0; i < 5; i++) STR_C2P(i == 2 ? "DejaVu Sans Mono" : "DejaVu Sans", look.fontName[i]);
        CP_APBE_APPE_APPLY(&look);
        gScript.clear();
        gScriptStep = 0;
        ASSERT_NE(CP_CORE_HOOK_REGISTER(scriptHook, 0, 1 | 2 | 0x10, nullptr), 0u);
    }
    static void down(void)
    {
        gScript.clear();
        TEST_KILL_WINDOWS();
        gCP_CORE_HANDLERS.guiKill();
        gCP_CORE_HANDLERS = {};
        gCP_CONTROLS_HANDLERS = {};
        gCP_CORE_ERROR_HANDLERS = {};
        PLAT_HL_UNINSTALL();
    }
    // Runs `steps` until the script is done (each step gets one idle pass).
    static void play(std::vector<std::function<void()>> steps)
    {
        gScript = std::move(steps);
        gScriptStep = 0;
    }
    static CPWIND *dialog(void) { return CP_WIND_GET_TOP_DIALOG(); }
    // A shown document window of 640 x 320 at (50, 50) whose plain element
    // 1 fills it but for a 10-pixel margin; its hook answers as standard.
    static CPWIND *hostWindow(void)
    {
        CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, standardHook, nullptr, 0, nullptr, 0);
        if (!w) return nullptr;
        CP_VIEW_SET_SIZE(w->view, 640, 320, 0);
        CP_VIEW_SET_POS_EXTENDED(w->view, 50, 50, 0);
        const CP_RECT host{10, 10, 310, 630};
        CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, 1, &host, 0, nullptr, nullptr);
        CP_WIND_SHOW(w);
        W::run();
        return w;
    }
    static uint32_t standardHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
    {
        return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
    }
    static CPELEMENT *element(CPWIND *w, uint16_t index)
    {
        return w ? CP_ELEMENT_FIND_BY_INDEX(w->elements, index) : nullptr;
    }
};

// The whole GUI on a core, as the program starts it with a display.
struct GuiWorld : WithWindows<EngineWorld> {};

// A screen world W (core/screen_world.h: the movie layer's, say) with the
// GUI world's helpers; the GUI is on its screen in this program.
template <class W> struct OnScreen : W {
    static void play(std::vector<std::function<void()>> steps) { GuiWorld::play(std::move(steps)); }
    static CPWIND *dialog(void) { return GuiWorld::dialog(); }
    static CPWIND *hostWindow(void) { return GuiWorld::hostWindow(); }
    static CPELEMENT *element(CPWIND *w, uint16_t index) { return GuiWorld::element(w, index); }
};

// A screen world (core/screen_world.h: the movie layer's, say) in a test
// program that includes this header has the whole GUI on its screen.
namespace {
[[maybe_unused]] const bool sGuiWorldOnScreens =
    (gSCREEN_WORLD_WINDOWS = {WithWindows<EngineWorld>::up, TEST_KILL_WINDOWS, WithWindows<EngineWorld>::down}, true);
}  // namespace
