// The About window on the headless desktop: the picture with the name drawn
// over it, at most one window, closing by click, key or time-out, the menu
// bar off while it is open; the start-up splash and the convert question;
// and a server-ordered quit that ends a modal dialog before quitting.
#include <gtest/gtest.h>

#include <string>

#include "ui/app/about.h"
#include "app/appl.h"
#include "controls/controls.h"
#include "core/core.h"
#include "core/desktop.h"
#include "core/resources.h"
#include "core/timers.h"
#include "gui/dialog.h"
#include "gui/gui.h"
#include "gui/menu.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "platform/display.h"
#include "platform/headless.h"
#include "platform/ticks.h"
#include "support/appgui.h"
#include "support/support.h"

namespace {

int gAsked;
int32_t gAnswer;

class AppWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        _KELD_APPL_RESET();
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        dir = TEST_TEMP_DIR("about");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        gAsked = 0;
        gAnswer = 1;
        gKELD_APPL_UI.askQuestion = [](const uint8_t *, uint32_t, int32_t) { return ++gAsked, gAnswer; };
    }
    void TearDown() override
    {
        PLAT_TICKS_FIX(0, 0);
        if (gKELD_ABOUT_WIND) CP_WIND_KILL(gKELD_ABOUT_WIND);
        KELD_APPL_KILL();
        _KELD_APPL_RESET();
        TEST_APP_GUI_DOWN();
    }
    static bool menuBarOff() { return ap.menuBar && ap.menuBar->offCount > 0; }
    static CP_POINT centre()
    {
        int16_t h = 0, v = 0;
        CP_VIEW_GET_POS(gKELD_ABOUT_WIND->view, &h, &v);
        return {int16_t(v + 130), int16_t(h + 210)};
    }
    std::string dir;
};

TEST_F(AppWindows, AboutShowsThePictureWithTheNameAndOpensOnce)
{
    STDAboutMe();
    CPWIND *w = gKELD_ABOUT_WIND;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->classID, KELD_ABOUT_CLASS);
    uint16_t width = 0, height = 0;
    CP_VIEW_GET_SIZE(w->view, &width, &height);
    EXPECT_EQ(width, 420);
    EXPECT_EQ(height, 260);
    EXPECT_TRUE(menuBarOff());
    EXPECT_EQ(gKELD_ABOUT_TIMEOUT, 0u);

    CP_WIND_UPDATE(w);
    int16_t left = 0, top = 0;
    CP_VIEW_GET_POS(w->view, &left, &top);
    EXPECT_EQ(PLAT_HL_PIXEL(int16_t(top + 2), int16_t(left + 2)) & 0xFFFFFF, 0x14285AU);   // the picture's corner
    // The lit name: light pixels around its baseline over the dark picture.
    int light = 0;
    for (int16_t v = 98; v < 120; v++)
        for (int16_t h = 60; h < 360; h++)
            if ((PLAT_HL_PIXEL(int16_t(top + v), int16_t(left + h)) & 0xFF) >= 0xE0) light++;
    EXPECT_GT(light, 50);

    // A second opening changes nothing.
    KELD_ABOUT(KELD_ABOUT_PICTURE_ID, nullptr, 3);
    EXPECT_EQ(gKELD_ABOUT_WIND, w);
    EXPECT_EQ(gKELD_ABOUT_TIMEOUT, 0u);
    EXPECT_EQ(ap.menuBar->offCount, 1);

    // Without a time-out it stays; a click closes it.
    PLAT_HL_TICKS(60 * 60);
    _CP_WIND_IDLE_ALL();
    ASSERT_TRUE(CP_WIND_EXISTS(w));
    const CP_POINT c = centre();
    PLAT_HL_CLICK(c.v, c.h, 1, 0);
    PLAT_HL_RUN_UNTIL_IDLE([] { _Mac_EventCycle(1); }, 20);
    EXPECT_EQ(gKELD_ABOUT_WIND, nullptr);
    EXPECT_FALSE(CP_WIND_EXISTS(w));
    EXPECT_FALSE(menuBarOff());
}

TEST_F(AppWindows, AboutClosesOnAKeyAndOnItsTimeOut)
{
    KELD_APPL_ABOUT(0);
    ASSERT_NE(gKELD_ABOUT_WIND, nullptr);
    PLAT_HL_KEY('x', 7, 0);
    PLAT_HL_RUN_UNTIL_IDLE([] { _Mac_EventCycle(1); }, 20);
    EXPECT_EQ(gKELD_ABOUT_WIND, nullptr);

    // The time-out counts on a pinned clock, so a slow machine cannot end it early.
    const uint32_t start = PLAT_TICKS();
    PLAT_TICKS_FIX(1, start);
    KELD_APPL_ABOUT(3);
    ASSERT_NE(gKELD_ABOUT_WIND, nullptr);
    PLAT_TICKS_FIX(1, start + 3 * 60 - 2);
    _CP_WIND_IDLE_ALL();
    ASSERT_NE(gKELD_ABOUT_WIND, nullptr);
    PLAT_TICKS_FIX(1, start + 3 * 60);
    _CP_WIND_IDLE_ALL();
    EXPECT_EQ(gKELD_ABOUT_WIND, nullptr);
    EXPECT_FALSE(menuBarOff());
}

TEST_F(AppWindows, WithoutItsPictureNothingOpens)
{
    const uint32_t missing = 3300;
    KELD_ABOUT(int16_t(missing), nullptr, 0);
    EXPECT_EQ(gKELD_ABOUT_WIND, nullptr);
    EXPECT_FALSE(menuBarOff());
    EXPECT_EQ(CP_WIND_GET_TOP_MOST_VISIBLE_BY_ID(KELD_ABOUT_CLASS, 0, 0), nullptr);
}

TEST_F(AppWindows, TheAboutCommandOpensIt)
{
    PLAT_EVENT e{};
    e.kind = PLAT_EV_COMMAND;
    e.aeID = CP_FOURCC("abou");
    PLAT_POST_EVENT(e);
    PLAT_HL_RUN_UNTIL_IDLE([] { _Mac_EventCycle(1); }, 20);
    EXPECT_NE(gKELD_ABOUT_WIND, nullptr);
}

// The splash shows at start-up for 3 seconds, unless the user chose to
// convert: the convert question needs the marker file and --convert.
TEST_F(AppWindows, SplashAndTheConvertQuestion)
{
    KELD_APPL_INIT_PREPARE(KELD_MOD_CLIENT_UI);
    ASSERT_NE(gKELD_ABOUT_WIND, nullptr);
    EXPECT_NE(gKELD_ABOUT_TIMEOUT, 0u);
    EXPECT_EQ(gAsked, 0);
    EXPECT_EQ(gKELD_CONVERT, 0);
    EXPECT_EQ(gKELD_REINDEX, 0);
    CP_WIND_KILL(gKELD_ABOUT_WIND);
    KELD_APPL_KILL();

    struct Case { bool marker, option; int32_t answer; int asked; uint8_t convert; };
    const Case cases[] = {
        {false, true, 1, 0, 0},
        {true, false, 1, 0, 0},
        {true, true, 0, 1, 0},
        {true, true, 1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.marker) + std::to_string(c.option) + std::to_string(c.answer));
        _KELD_APPL_RESET();
        if (c.marker) TEST_WRITE_FILE(dir + "/_SWIXEL_", {});
        else unlink((dir + "/_SWIXEL_").c_str());
        gKELD_APPL_OPTIONS.convert = c.option;
        gAnswer = c.answer;
        gAsked = 0;
        KELD_APPL_INIT_PREPARE(KELD_MOD_CLIENT_UI);
        EXPECT_EQ(gAsked, c.asked);
        EXPECT_EQ(gKELD_CONVERT, c.convert);
        EXPECT_EQ(gKELD_REINDEX, c.convert);
        EXPECT_EQ(gKELD_ABOUT_WIND != nullptr, !c.convert);
        if (gKELD_ABOUT_WIND) CP_WIND_KILL(gKELD_ABOUT_WIND);
        KELD_APPL_KILL();
    }
    // A previous run that did not end cleanly asks for re-indexing.
    _KELD_APPL_RESET();
    CP_CORE_VAR_REGISTER(TEST_PSTR("Crashcheck"), CP_VAR_CRASHCHECK, 1);
    KELD_APPL_INIT_PREPARE(KELD_MOD_CLIENT_UI);
    EXPECT_EQ(gKELD_REINDEX, 1);
    CP_CORE_VAR_UNREGISTER(CP_VAR_CRASHCHECK);
}

uint32_t plainDialog(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

// The server ordered the quit (nobody is asked): the modal dialog in front
// ends with 0 at the next idle, and the idle after that quits.
TEST_F(AppWindows, ServerOrderedQuitEndsTheFrontDialogFirst)
{
    KELD_APPL_INIT_PREPARE(KELD_MOD_CLIENT_UI);
    if (gKELD_ABOUT_WIND) CP_WIND_KILL(gKELD_ABOUT_WIND);
    gKELD_APPL_QUIT = 1;
    const uint32_t result = CP_DLG_DO(2003, 0, plainDialog, nullptr);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(gKELD_APPL_DID_QUIT, 0);
    EXPECT_EQ(ap.running, 1);
    EXPECT_EQ(gKELD_APPL_INITIALIZED, 1);
    KELD_APPL_IDLE();
    EXPECT_EQ(gKELD_APPL_DID_QUIT, 1);
    EXPECT_EQ(ap.running, 0);
    EXPECT_EQ(gKELD_APPL_INITIALIZED, 0);   // the modules were stopped
    EXPECT_EQ(gAsked, 0);
}

}  // namespace
