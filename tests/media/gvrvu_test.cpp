// The VU and peak meter: peaks of each sample format (magnitudes, so a
// negative excursion counts), the halfway ballistics, the lamp's hold and
// the fall to zero after five quiet seconds (its window:
// tests/ui/media/gvrvuwin_test.cpp).
#include <gtest/gtest.h>

#include <cmath>

#include "core/byteorder.h"
#include "media/audmod_world.h"
#include "media/gvrvu.h"
#include "platform/ticks.h"

namespace {

TEST(AudioVuPeaks, EachFormatReadsItsMagnitude)
{
    struct Case {
        const char *what;
        DATA_DESCRIPTION desc;
        std::vector<uint8_t> data;
        uint32_t p1, p2;
    };
    // A mono block reports its peak on both sides. In the stereo case the samples interleave: 1000
    // and 3000 belong to the first side, -2000 and 4 to the second. Raw 8-bit rests at 128, so 255
    // is 127 steps up, and 127 * 256 = 32512. The 24-bit and compressed blocks read as silence.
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
        // Starting from 99 shows that the zeros expected above are really written, not left over.
        uint32_t p1 = 99, p2 = 99;
        MST_VU_PEAKS(&c.desc, c.data.data(), uint32_t(c.data.size()), &p1, &p2);
        EXPECT_EQ(p1, c.p1) << c.what;
        EXPECT_EQ(p2, c.p2) << c.what;
    }
}

class AudioVuMeasure : public ::testing::Test {
  protected:
    uint32_t now = 1000;
    // The tick clock is frozen, so hold and expiry times are exact to the tick; a second is 60
    // ticks.
    void SetUp() override { PLAT_TICKS_FIX(1, now); }
    // Hands the clock back, or later tests would run on frozen time.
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
    // The bar covers half the remaining way to 200 at each step: 0, 100, 150, 175.
    for (float want : {100.0f, 150.0f, 175.0f}) {
        measure(32767);
        EXPECT_NEAR(v.first, want, 0.01);
        EXPECT_NEAR(v.second, want, 0.01);
    }
    // A level of 200 fills the 255 steps of the bar: 175 * 255 / 200 = 223.1, cut to 223. Levels
    // beyond 200 stop at 255.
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
    // The lamp was lit at tick 1000 and it is now 1061, one tick past the second. The quiet block
    // at 1030 did not extend the hold.
    at(now + 31);
    measure(0);
    EXPECT_EQ(v.overload, 0);
    measure(20000);
    EXPECT_EQ(v.overload, 0) << "20000 is no overload";
    // The last loud block came at tick 1061. At 1360, 299 ticks later, the bars still stand; the
    // next tick makes it 300 and clears them.
    at(now + 5 * 60 - 1);
    MST_VU_EXPIRE(&v);
    EXPECT_GT(v.first, 0.0f);
    at(now + 1);
    MST_VU_EXPIRE(&v);
    EXPECT_EQ(v.first, 0.0f);
    EXPECT_EQ(v.second, 0.0f);
    EXPECT_EQ(v.activityTimeout, 0u);
}

}   // namespace
