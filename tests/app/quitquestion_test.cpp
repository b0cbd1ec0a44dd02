// The quit question: asked on a screen someone can answer, and never in a
// headless process, which quits when told to.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/appl.h"
#include "controls/controls.h"
#include "core/core.h"
#include "core/desktop.h"
#include "core/resources.h"
#include "gui/dialog.h"
#include "gui/gui.h"
#include "gui/wind.h"
#include "platform/display.h"
#include "platform/headless.h"
#include "support/support.h"

namespace {

std::function<void()> gUser;

void userHook(uint32_t)
{
    if (gUser) gUser();
}

TEST(AppQuit, AskedOnAScreenNotHeadless)
{
    TEST_RESET_CORE();
    _CP_CORE_CREATE();
    gMACOS->idleInterval = 0.01;
    PLAT_HL_INSTALL(nullptr, 0);
    _CP_DESKTOP_INIT();
    CP_RES_RESET();
    ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
    KELD_APPL_REGISTER();
    STDSetAppParams();
    CP_GUI_REGISTER();
    CP_CONTROLS_REGISTER();
    gCP_CORE_HANDLERS.guiInit();
    ap.running = 1;
    ASSERT_NE(CP_CORE_HOOK_REGISTER(_CP_CORE_IDLE, 0, 1 | 2, nullptr), 0u);
    ASSERT_NE(CP_CORE_HOOK_REGISTER(userHook, 0, 1 | 2 | 0x10, nullptr), 0u);

    // The process's own headless backend: nobody there to answer.
    const PLAT_DISPLAY *harness = gPLAT_DISPLAY;
    PLAT_DISPLAY_USE(&gPLAT_HEADLESS);
    gUser = [] { ADD_FAILURE() << "asked headless"; };
    gKELD_APPL_QUIT = 0;
    EXPECT_EQ(STDKillAp(), 1);

    // The test harness's screen, where the hook below answers.
    PLAT_DISPLAY_USE(harness);
    gKELD_APPL_QUIT = 0;
    gUser = [] {
        if (CPWIND *d = CP_WIND_GET_TOP_DIALOG()) CP_WIND_HIT_ELEMENT(d, 3);   // no
    };
    EXPECT_EQ(STDKillAp(), 0);
    EXPECT_EQ(gKELD_APPL_QUIT, 0);
    gUser = [] {
        if (CPWIND *d = CP_WIND_GET_TOP_DIALOG()) CP_WIND_HIT_ELEMENT(d, 1);   // yes
    };
    EXPECT_EQ(STDKillAp(), 1);
    EXPECT_EQ(gKELD_APPL_QUIT, 1);
    // Decided once: not asked again.
    gUser = [] { ADD_FAILURE() << "asked twice"; };
    EXPECT_EQ(STDKillAp(), 1);

    gUser = nullptr;
    gKELD_APPL_QUIT = 0;
    gCP_CORE_HANDLERS.guiKill();
    gCP_CORE_HANDLERS = {};
    gCP_CONTROLS_HANDLERS = {};
    PLAT_HL_UNINSTALL();
    CP_RES_RESET();
    TEST_RESET_CORE();
}

}  // namespace
