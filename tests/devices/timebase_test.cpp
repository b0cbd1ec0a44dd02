// The time base on a simulated clock at 25 fps: the test moves the clock
// frame by frame and steps the time base once (or twice) a frame.
#include <gtest/gtest.h>

#include <vector>

#include "core/async.h"
#include "core/cpt.h"
#include "core/smpte.h"
#include "devices/timebase.h"
#include "support/support.h"

namespace {

uint32_t gTbClockFrames;
CPT gTbClockBase;

uint32_t tbClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = gTbClockBase;
    CPT_ADD_FRAMES(out, gTbClockFrames);
    return 0;
}

struct TbHeard {
    int32_t event;
    uint32_t frame;   // the clock frame it came on
    CPT at;
};

struct TimeBase : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        gTbClockFrames = 0;
        gTbClockBase = CPT{1, 0, 0, 0, 200};
        CP_ASYNC_CLOCK_SET_SOURCE(tbClock, 0);
        tb = TIMEBASE_NEW(TIMEBASE_KIND_DAY, hook, reinterpret_cast<uintptr_t>(this));
        ASSERT_NE(tb, nullptr);
    }
    void TearDown() override
    {
        TIMEBASE_KILL(&tb);
        EXPECT_EQ(tb, nullptr);
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
    }
    static void hook(TIMEBASE *, int32_t event, CPT *at, int32_t, uintptr_t refcon)
    {
        auto *self = reinterpret_cast<TimeBase *>(refcon);
        if (event == TIMEBASE_EV_CLOCK) {
            if (self->clockShift) CPT_ADD_FRAMES(at, self->clockShift);
            return;
        }
        self->heard.push_back({event, gTbClockFrames, *at});
    }
    void place(uint8_t h, uint8_t m, uint8_t s, uint8_t f)
    {
        const CPT p{h, m, s, f, 12345};   // the day is the time base's own
        ASSERT_EQ(TIMEBASE_SET_PROPERTY(tb, TIMEBASE_PROP_POSITION, &p), 1);
        TIMEBASE_IDLE(tb);
        heard.clear();
    }
    void run(float rate)
    {
        ASSERT_EQ(TIMEBASE_SET_PROPERTY(tb, TIMEBASE_PROP_RATE, &rate), 1);
        ASSERT_EQ(TIMEBASE_CONTROL(tb, TIMEBASE_START), 1);
    }
    // The clock one frame on, then a step.
    void frame(uint32_t n = 1)
    {
        for (uint32_t i = 0; i < n; i++) {
            gTbClockFrames++;
            TIMEBASE_IDLE(tb);
        }
    }
    std::vector<TbHeard> events(int32_t event) const
    {
        std::vector<TbHeard> out;
        for (const TbHeard &h : heard)
            if (h.event == event) out.push_back(h);
        return out;
    }
    static bool at(const CPT &t, int32_t day, uint8_t h, uint8_t m, uint8_t s, uint8_t f)
    {
        return t.day == day && t.hours == h && t.minutes == m && t.seconds == s && t.frames == f;
    }
    TIMEBASE *tb = nullptr;
    std::vector<TbHeard> heard;
    uint32_t clockShift = 0;
};

}  // namespace

TEST_F(TimeBase, KindOneLimitsAndTheCallsRefusals)
{
    EXPECT_TRUE(at(tb->startLimit, 100, 0, 0, 0, 0));
    EXPECT_TRUE(at(tb->lowClamp, 100, 0, 0, 0, 0));
    EXPECT_TRUE(at(tb->position, 100, 0, 0, 0, 0));
    EXPECT_TRUE(at(tb->endLimit, 100, 23, 59, 59, 24));
    EXPECT_TRUE(at(tb->highClamp, 101, 0, 0, 9, 24));
    EXPECT_EQ(tb->rate, 1.0f);
    const float r = 1.0f;
    EXPECT_EQ(TIMEBASE_SET_PROPERTY(tb, 5, &r), 0);
    EXPECT_EQ(TIMEBASE_SET_PROPERTY(nullptr, TIMEBASE_PROP_RATE, &r), 0);
    EXPECT_EQ(TIMEBASE_CONTROL(tb, 5), 0);
    EXPECT_EQ(TIMEBASE_CONTROL(nullptr, TIMEBASE_STOP), 0);
    ASSERT_EQ(TIMEBASE_CONTROL(tb, TIMEBASE_TO_END), 1);
    TIMEBASE_IDLE(tb);
    EXPECT_TRUE(at(tb->position, 100, 23, 59, 59, 24));
}

// Forward past the end: event 3 once after 25 frames, held at the high
// clamp 250 frames after that, stopped.
TEST_F(TimeBase, ForwardPastTheEndReportsOnceAndStopsAtTheRunOut)
{
    place(23, 59, 59, 0);
    run(1.0f);
    frame(24);
    EXPECT_TRUE(events(TIMEBASE_EV_END).empty());
    frame(1);
    ASSERT_EQ(events(TIMEBASE_EV_END).size(), 1u);
    EXPECT_EQ(events(TIMEBASE_EV_END)[0].frame, 25u);
    frame(249);
    EXPECT_TRUE(tb->running);
    frame(1);
    EXPECT_FALSE(tb->running);
    EXPECT_TRUE(at(tb->position, 101, 0, 0, 9, 24));
    frame(10);
    EXPECT_TRUE(at(tb->position, 101, 0, 0, 9, 24));
    EXPECT_EQ(events(TIMEBASE_EV_END).size(), 1u) << "reported once";
    EXPECT_EQ(events(TIMEBASE_EV_POSITION).size(), 274u) << "one position a frame up to the clamp";
}

// Backwards past the start: event 2 after 11 frames, stopped there.
TEST_F(TimeBase, BackwardsPastTheStartStopsAtTheLowClamp)
{
    place(0, 0, 0, 10);
    run(-1.0f);
    frame(10);
    EXPECT_TRUE(events(TIMEBASE_EV_START).empty());
    EXPECT_TRUE(at(tb->position, 100, 0, 0, 0, 0));
    frame(1);
    ASSERT_EQ(events(TIMEBASE_EV_START).size(), 1u);
    EXPECT_EQ(events(TIMEBASE_EV_START)[0].frame, 11u);
    EXPECT_FALSE(tb->running);
    EXPECT_TRUE(at(tb->position, 100, 0, 0, 0, 0));
    frame(5);
    EXPECT_EQ(events(TIMEBASE_EV_START).size(), 1u);
}

// A set position is reported on the next step, once; two steps within
// one clock frame move nothing; the hook may change the clock it is shown.
TEST_F(TimeBase, PositionsAreReportedOnceAndTheClockIsTheHooks)
{
    CPT p{1, 2, 3, 4, 7};
    ASSERT_EQ(TIMEBASE_SET_PROPERTY(tb, TIMEBASE_PROP_POSITION, &p), 1);
    EXPECT_TRUE(heard.empty()) << "not before the step";
    TIMEBASE_IDLE(tb);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].event, TIMEBASE_EV_POSITION);
    EXPECT_TRUE(at(heard[0].at, 100, 1, 2, 3, 4)) << "on the time base's day";
    ASSERT_EQ(TIMEBASE_SET_PROPERTY(tb, TIMEBASE_PROP_POSITION, &p), 1);
    TIMEBASE_IDLE(tb);
    EXPECT_EQ(heard.size(), 1u) << "the same position again: nothing";

    run(1.0f);
    TIMEBASE_IDLE(tb);
    TIMEBASE_IDLE(tb);
    EXPECT_EQ(heard.size(), 1u) << "the same clock frame: no move";
    frame(2);
    EXPECT_TRUE(at(tb->position, 100, 1, 2, 3, 6));
    clockShift = 10;   // the hook moves every reading ten frames on
    frame(1);
    EXPECT_TRUE(at(tb->position, 100, 1, 2, 3, 17));
}

// Rates: 2.0 goes 3 x 2 x e^6 frames a frame; below 1 one frame each
// time the gathered clock frames pass 25 - 100 |rate|.
TEST_F(TimeBase, FastAndSlowRates)
{
    const struct {
        float rate;
        uint32_t clockFrames;
        int32_t moved;   // frames
    } cases[] = {
        {2.0f, 1, 2420}, {-2.0f, 1, -2420}, {0.25f, 10, 10}, {0.5f, 7, 7}, {-0.25f, 4, -4},
        {0.1f, 15, 0},   {0.1f, 16, 1},     {0.1f, 32, 2},   {0.0f, 26, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.clockFrames);
        place(12, 0, 0, 0);
        run(c.rate);
        frame(c.clockFrames);
        CPT start{12, 0, 0, 0, 100};
        CPD d;
        const int32_t dir = CPT_COMPARE(&tb->position, &start, &d);
        EXPECT_EQ(dir * int32_t(CPD_TO_FRAMES(&d)), c.moved);
        TIMEBASE_CONTROL(tb, TIMEBASE_STOP);
    }
}
