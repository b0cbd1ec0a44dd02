/*
 * gui_world.h -- the whole GUI started as the program starts it, on one
 * headless screen with the application's resources and every control
 * kind, and a scripted user: a core hook that runs the next step of a
 * script on each idle pass, so modal dialogs can be answered.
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


struct GuiWorld : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CP_CORE_CREATE();
        gMACOS->idleInterval = 0.01;
        gMACOS->qdVersion = 0x0A00;
        const PLAT_SCREEN s = {0, 0, 768, 1024, 0, 0, 768, 1024, 32};
        PLAT_HL_INSTALL(&s, 1);
        _CP_DESKTOP_INIT();
        CP_RES_RESET();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
        CP_GUI_REGISTER();
        CP_CONTROLS_REGISTER();
        gCP_CORE_HANDLERS.guiInit();
        // The default look with fonts every test machine has.
        CP_APBE_APPE look;
        CP_APBE_APPE_DEFAULT(&look);
        for (int i = 0; i < 5; i++) STR_C2P(i == 2 ? "DejaVu Sans Mono" : "DejaVu Sans", look.fontName[i]);
        CP_APBE_APPE_APPLY(&look);
        ap.running = 1;
        ap.foreground = 1;
        gScript.clear();
        gScriptStep = 0;
        ASSERT_NE(CP_CORE_HOOK_REGISTER(_CP_CORE_IDLE, 0, 1 | 2, nullptr), 0u);
        ASSERT_NE(CP_CORE_HOOK_REGISTER(scriptHook, 0, 1 | 2 | 0x10, nullptr), 0u);
    }
    void TearDown() override
    {
        gScript.clear();
        TEST_KILL_WINDOWS();
        gCP_CORE_HANDLERS.guiKill();
        gCP_CORE_HANDLERS = {};
        gCP_CONTROLS_HANDLERS = {};
        gCP_CORE_ERROR_HANDLERS = {};
        PLAT_HL_UNINSTALL();
        CP_RES_RESET();
        TEST_RESET_CORE();
    }
    // Runs `steps` until the script is done (each step gets one idle pass).
    static void play(std::vector<std::function<void()>> steps)
    {
        gScript = std::move(steps);
        gScriptStep = 0;
    }
    static void run(int passes = 20)
    {
        for (int i = 0; i < passes; i++) _Mac_EventCycle(1);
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
        run();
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
