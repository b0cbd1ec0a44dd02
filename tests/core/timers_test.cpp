// Time-outs across the counter's wrap, tick timers on the cached count and
// stopwatches on a fixed wall clock.
#include <gtest/gtest.h>

#include <string>

#include "core/message.h"
#include "core/timers.h"
#include "platform/ticks.h"
#include "platform/wallclock.h"
#include "support/support.h"

namespace {
struct TimersTest : ::testing::Test {
    void SetUp() override { TEST_RESET_CORE(); }
    void TearDown() override
    {
        PLAT_TICKS_FIX(0, 0);
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
        while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
    }
    static void at(uint32_t ticks) { PLAT_TICKS_FIX(1, ticks); }
};

std::string timersStr(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }
}  // namespace

TEST_F(TimersTest, TimeoutsAcrossTheWrap)
{
    at(1000);
    const uint32_t two = TIMEOUT_MARK(0, 2);
    EXPECT_EQ(two, 1120u);
    EXPECT_EQ(gTIMER_TICK.load(), 1000u);  // the mark refreshes the cache
    at(1119);
    EXPECT_EQ(TIMEOUT_IS_EXPIRED(two), 0);
    EXPECT_EQ(gTICKS.load(), 1119u);
    at(1120);
    EXPECT_EQ(TIMEOUT_IS_EXPIRED(two), 1);

    // Deadline 0 is expired without a look at the counter.
    at(5);
    EXPECT_EQ(TIMEOUT_IS_EXPIRED(0), 1);
    EXPECT_EQ(gTIMER_TICK.load(), 1120u);

    const struct {
        uint32_t markedAt, ticks, now;
        int32_t expired;
    } cases[] = {
        {0xFFFFFFF0u, 10, 0xFFFFFFF9u, 0},
        {0xFFFFFFF0u, 10, 0xFFFFFFFAu, 1},
        {0xFFFFFFF0u, 20, 0xFFFFFFFFu, 0},  // deadline 4, after the wrap
        {0xFFFFFFF0u, 20, 3, 0},
        {0xFFFFFFF0u, 20, 4, 1},
        {0xFFFFFFF0u, 20, 0x7FFFFFF0u, 1},  // long expired
        // A deadline landing on 0 would read as expired at once: it is due
        // one tick later instead.
        {0xFFFFFFF6u, 10, 0xFFFFFFF6u, 0},
        {0xFFFFFFF6u, 10, 0, 0},
        {0xFFFFFFF6u, 10, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.markedAt << " + " << c.ticks << " at " << c.now);
        at(c.markedAt);
        const uint32_t deadline = TIMEOUT_MARK(c.ticks, 0);
        at(c.now);
        EXPECT_EQ(TIMEOUT_IS_EXPIRED(deadline), c.expired);
    }
}

TEST_F(TimersTest, TickTimersReadTheCache)
{
    at(500);
    CP_TIMERS_IDLE();
    CP_TIMER *t = CP_TIMER_NEW();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->state, 1);
    EXPECT_EQ(CP_TIMER_EXPIRED(t), 1);  // due at once

    CP_TIMER_MARK(t, 0, 1);
    at(560);
    EXPECT_EQ(CP_TIMER_EXPIRED(t), 0);  // the cache still reads 500
    CP_TIMERS_IDLE();
    EXPECT_EQ(CP_TIMER_EXPIRED(t), 1);
    CP_TIMER_OFFSET(t, 1, 0);
    EXPECT_EQ(CP_TIMER_EXPIRED(t), 0);
    CP_TIMER_OFFSET(t, -2, 0);
    EXPECT_EQ(CP_TIMER_EXPIRED(t), 1);

    CP_TIMER_KILL(&t);
    EXPECT_EQ(t, nullptr);
    CP_TIMER_KILL(&t);
    CP_TIMER_KILL(nullptr);
    // A timer that could not be made counts as expired and ignores marks.
    CP_TIMER_MARK(nullptr, 0, 10);
    CP_TIMER_OFFSET(nullptr, 0, 10);
    EXPECT_EQ(CP_TIMER_EXPIRED(nullptr), 1);
}

TEST_F(TimersTest, StopwatchMeasuresFromItsMark)
{
    CP_STOPWATCH w{};
    EXPECT_EQ(CP_STOPWATCH_MEASURE(&w, nullptr, CP_STOPWATCH_MS, 0), 0);  // never marked

    PLAT_WALLCLOCK_FIX(1, 1000, 200000, 0);
    CP_STOPWATCH_MARK(&w);
    const struct {
        const char *what;
        int64_t sec;
        int32_t usec, mode;
        int64_t elapsed;
        const char *text;
    } cases[] = {
        {"1.5 s in ms", 1001, 700000, CP_STOPWATCH_MS, 1500, "1500 ms"},
        {"1.5 s in us", 1001, 700000, CP_STOPWATCH_US, 1500000, "1500000 us"},
        {"other mode", 1001, 700000, 2, 0, "0 us"},
        {"clock went back", 999, 700000, CP_STOPWATCH_MS, -500, "-500 ms"},
        // An hour in microseconds does not fit 32 bits.
        {"an hour in us", 4600, 200000, CP_STOPWATCH_US, 3600000000LL, "3600000000 us"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PLAT_WALLCLOCK_FIX(1, c.sec, c.usec, 0);
        EXPECT_EQ(CP_STOPWATCH_MEASURE(&w, nullptr, c.mode, 0), c.elapsed);
        uint8_t text[256] = {5, 'o', 'l', 'd', '!', '!'};
        EXPECT_EQ(CP_STOPWATCH_MEASURE(&w, text, c.mode, 0), c.elapsed);
        EXPECT_EQ(timersStr(text), c.text);
    }

    // Flag 1: the text titles a queued message and stays as it is.
    PLAT_WALLCLOCK_FIX(1, 1001, 700000, 0);
    const uint32_t before = CP_CORE_MESSAGE_PENDING();
    const uint8_t *title = TEST_PSTR("build");
    EXPECT_EQ(CP_STOPWATCH_MEASURE(&w, const_cast<uint8_t *>(title), CP_STOPWATCH_MS, CP_STOPWATCH_F_MESSAGE), 1500);
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), before + 1);
    EXPECT_EQ(timersStr(title), "build");
}
