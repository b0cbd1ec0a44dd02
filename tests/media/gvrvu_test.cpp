// The VU and peak meter: peaks of each sample format (magnitudes, so a
// negative excursion counts), the halfway ballistics, the lamp's hold and
// the fall to zero after five quiet seconds; its window on the headless
// screen, and the listen switch starting and stopping a sample player.
#include <gtest/gtest.h>

#include <cmath>

#include "controls/gui_world.h"
#include "controls/vumeter.h"
#include "core/byteorder.h"
#include "gui/elemvalue.h"
#include "media/audmod_world.h"
#include "media/gvrsplay.h"
#include "media/gvrvu.h"
#include "media/smplay.h"
#include "platform/ticks.h"

namespace {

std::vector<uint8_t> vuSamples16(std::initializer_list<int16_t> v, bool little = false)
{
    std::vector<uint8_t> b;
    for (int16_t s : v) {
        const auto u = uint16_t(s);
        if (little) b.insert(b.end(), {uint8_t(u), uint8_t(u >> 8)});
        else b.insert(b.end(), {uint8_t(u >> 8), uint8_t(u)});
    }
    return b;
}

TEST(AudioVuPeaks, EachFormatReadsItsMagnitude)
{
    struct Case {
        const char *what;
        DATA_DESCRIPTION desc;
        std::vector<uint8_t> data;
        uint32_t p1, p2;
    };
    const Case cases[] = {
        {"mono full scale", audmodDesc("", 1, 16), vuSamples16({0, 32767, -100}), 32767, 32767},
        {"all negative", audmodDesc("", 1, 16), vuSamples16({-20000, -5, -300}), 20000, 20000},
        {"stereo sides apart", audmodDesc("", 2, 16), vuSamples16({1000, -2000, 3000, 4}), 3000, 2000},
        {"little-endian", audmodDesc("", 1, 16, CP_FOURCC("sowt")), vuSamples16({-12345}, true), 12345, 12345},
        {"8-bit raw at rest", audmodDesc("", 1, 8, CP_FOURCC("raw ")), {128, 128}, 0, 0},
        {"8-bit raw full", audmodDesc("", 1, 8, CP_FOURCC("raw ")), {255, 128}, 32512, 32512},
        {"24-bit", audmodDesc("", 1, 24), {0x7F, 0xFF, 0xFF}, 0, 0},
        {"compressed", audmodDesc("", 1, 16, CP_FOURCC("ima4")), vuSamples16({30000}), 0, 0},
    };
    for (const Case &c : cases) {
        uint32_t p1 = 99, p2 = 99;
        MST_VU_PEAKS(&c.desc, c.data.data(), uint32_t(c.data.size()), &p1, &p2);
        EXPECT_EQ(p1, c.p1) << c.what;
        EXPECT_EQ(p2, c.p2) << c.what;
    }
}

class AudioVuMeasure : public ::testing::Test {
  protected:
    uint32_t now = 1000;
    void SetUp() override { PLAT_TICKS_FIX(1, now); }
    void TearDown() override { PLAT_TICKS_FIX(0, 0); }
    void at(uint32_t ticks) { PLAT_TICKS_FIX(1, now = ticks); }
    MST_VU_LEVELS v{};
    DATA_DESCRIPTION mono = audmodDesc("", 1, 16);
    void measure(int16_t sample)
    {
        const std::vector<uint8_t> b = vuSamples16({sample, 0});
        MST_VU_MEASURE(&v, &mono, b.data(), uint32_t(b.size()));
    }
};

TEST_F(AudioVuMeasure, FullScaleMovesTheBarHalfwayEachBlock)
{
    for (float want : {100.0f, 150.0f, 175.0f}) {
        measure(32767);
        EXPECT_NEAR(v.first, want, 0.01);
        EXPECT_NEAR(v.second, want, 0.01);
    }
    EXPECT_EQ(MST_VU_BAR(v.first), 223u);
    EXPECT_EQ(MST_VU_BAR(250.0f), 255u);
}

TEST_F(AudioVuMeasure, LampHoldsASecondAndAllFallsAfterFiveQuietSeconds)
{
    measure(-31000);   // a negative overload counts too
    EXPECT_EQ(v.overload, 1);
    at(now + 30);
    measure(0);
    EXPECT_EQ(v.overload, 1) << "held within the second";
    at(now + 31);
    measure(0);
    EXPECT_EQ(v.overload, 0);
    measure(20000);
    EXPECT_EQ(v.overload, 0) << "20000 is no overload";
    at(now + 5 * 60 - 1);
    MST_VU_EXPIRE(&v);
    EXPECT_GT(v.first, 0.0f);
    at(now + 1);
    MST_VU_EXPIRE(&v);
    EXPECT_EQ(v.first, 0.0f);
    EXPECT_EQ(v.second, 0.0f);
    EXPECT_EQ(v.activityTimeout, 0u);
}

// The meter as a person meets it: its window, the bars, the listen switch.
struct AudioVuWindow : GuiWorld, AudmodRig {
    std::string dir;
    void SetUp() override
    {
        GuiWorld::SetUp();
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
