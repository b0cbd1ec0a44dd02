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
#include "support/appgui.h"
#include "support/support.h"

namespace {

std::function<void()> gUser;

void userHook(uint32_t)
{
    if (gUser) gUser();
}

TEST(AppQuit, AskedOnAScreenNotHeadless)
{
    ASSERT_EQ(TEST_APP_GUI_UP(), 1);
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
    _KELD_APPL_RESET();
    TEST_APP_GUI_DOWN();
}

}  // namespace
