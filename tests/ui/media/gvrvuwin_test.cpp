// The VU and peak meter's window on the headless screen: the stream's
// title and size, the bars, the lamp, and the listen switch starting and
// stopping a sample player.
#include <gtest/gtest.h>

#include "controls/gui_world.h"
#include "controls/vumeter.h"
#include "gui/elemvalue.h"
#include "media/audmod_world.h"
#include "media/gvrsplay.h"
#include "media/gvrvu.h"
#include "media/smplay.h"
#include "ui/media/gvrvuwin.h"

namespace {

// The meter as a person meets it: its window, the bars, the listen switch.
struct AudioVuWindow : GuiWorld, AudmodRig {
    std::string dir;
    MST_VU_WINDOW_HANDLERS windowBefore{};
    void SetUp() override
    {
        GuiWorld::SetUp();
        windowBefore = gMST_VU_WINDOW;
        _MST_VU_WINDOW_REGISTER();   // as KELD_UI_MEDIA_REGISTER does
        dir = TEST_TEMP_DIR("gvrvu");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (dir + "/out.raw").c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
        startModule(gMST_AUDIO_VU);
    }
    void TearDown() override
    {
        finish();
        _SM_KILL(0);
        unsetenv("SDL_AUDIODRIVER"), unsetenv("SDL_DISKAUDIOFILE"), unsetenv("SDL_DISKAUDIODELAY");
        gMST_VU_WINDOW = windowBefore;
        GuiWorld::TearDown();
    }
    CPWIND *window() { return CP_WIND_GET_TOP_MOST_VISIBLE_BY_ID(MST_VU_KIND, 0, 0); }
    // The value a meter was last given (it moves there as it draws).
    uint32_t value(uint16_t index) { return static_cast<N_VU *>(element(window(), index)->hookData)->target; }
};

TEST_F(AudioVuWindow, ShowsTheStreamAndListensThroughAPlayer)
{
    const DATA_DESCRIPTION stereo = audmodDesc("Studio", 2, 16);
    ASSERT_EQ(GVR_SOCKET_DESCRIBE_DATA(feed, &stereo, 0), 1);
    _GVR_IDLE(0);
    connect(feed, socket(0));
    CPWIND *w = window();
    ASSERT_NE(w, nullptr) << "the window opens with the instance";
    EXPECT_EQ(pstr(w->view->title), "Studio");
    uint16_t width = 0, height = 0;
    CP_VIEW_GET_SIZE(w->view, &width, &height);
    EXPECT_EQ(width, 275);
    EXPECT_EQ(height, 105);

    const std::vector<uint8_t> loud = vuSamples16({32767, 8000});
    push(loud.data(), uint32_t(loud.size()));
    w->hook(w, CP_WM_IDLE, 0, 0, nullptr, 0, w->userData);
    EXPECT_EQ(value(MST_VU_E_BAR1), 127u);
    EXPECT_EQ(value(MST_VU_E_DIAL1), 127u);
    EXPECT_GT(value(MST_VU_E_BAR2), 0u);
    EXPECT_LT(value(MST_VU_E_BAR2), 127u);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, MST_VU_E_LAMP), 1);

    // No waiting player: the switch does nothing.
    CP_WIND_HIT_ELEMENT(w, MST_VU_E_LISTEN);
    EXPECT_EQ(feed->connections, 1);
    CP_WIND_HIT_ELEMENT(w, MST_VU_E_LISTEN);

    // With one, the feed reaches it, and switching off lets it go.
    const uint32_t player = MST_REGISTER_TRANSCODER(gMST_AUDIO_PLAYER.proc, 0);
    ASSERT_NE(player, 0u);
    CP_WIND_HIT_ELEMENT(w, MST_VU_E_LISTEN);
    EXPECT_EQ(feed->connections, 2);
    EXPECT_NE(MST_TRANSCODER_FIND_BY_KIND(MST_KIND_AUDIO_PLAYER, 0, 0, nullptr), player) << "the player went live";
    CP_WIND_HIT_ELEMENT(w, MST_VU_E_LISTEN);
    EXPECT_EQ(feed->connections, 1);
    _MST_IDLE_TASKS(0);
    EXPECT_EQ(MST_TRANSCODER_SET_PROPERTY(player, CP_FOURCC("none"), nullptr), 0u);
}

}   // namespace
