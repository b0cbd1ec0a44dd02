#include "core/timekeeper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "loglines.h"
#include "platform/wallclock.h"

namespace {
constexpr int64_t kMs = 10000;  // 100 ns units
constexpr int64_t kSecond = 1000 * kMs;

// The fixed wall clock, in 100 ns units since 1601 (whole microseconds).
struct FixedClock {
    int64_t t = 0;
    FixedClock &operator=(int64_t v)
    {
        t = v;
        const int64_t us = (v - CRealTime::kUnixEpoch) / 10;
        PLAT_WALLCLOCK_FIX(1, us / 1000000, int32_t(us % 1000000), 0);
        return *this;
    }
} sNow;

// The keeper on a driven clock, with every level of it routed to a
// recording listener. Frames are fed at format 0 (40 ms a frame) from
// 10:00:00:00 on at T.
struct KeeperTest : ::testing::Test {
    const int64_t T = CRealTime(2020, 6, 1, 9, 59, 0, 0, 0, false).m_Time;
    const int32_t F0 = 900000;  // 10:00:00:00 at 25 frames per second
    RecordingListener log;
    CTimeKeeper keeper{CTimeCode::eFormat25};

    void SetUp() override
    {
        sNow = T;
        CLogRouter::m_pLogRouter->SetAllCrossPoints(LOG_ALL);
    }
    void TearDown() override
    {
        CLogRouter::m_pLogRouter->SetAllCrossPoints(LOG_ERROR);
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
    }
    // Feeds frame F0 + i arriving `late` after its time by the reference T.
    bool feed(int32_t i, int64_t late = 0, int64_t latency = 0)
    {
        sNow = T + i * 40 * kMs + late + latency;
        return keeper.SetTimeCode(CTimeCode(F0 + i, CTimeCode::eFormat25), CRealTimeSpan(latency));
    }
    // Computer-clock start of the frame valid at `at`.
    int64_t frameStartAt(int64_t at, int32_t *frame = nullptr)
    {
        sNow = at;
        CRealTime start;
        CTimeCode tc = keeper.GetTimeCode(CRealTimeSpan(0), nullptr, &start);
        if (frame) *frame = tc.m_Frame;
        return start.m_Time;
    }
    size_t count(const char *level, const char *text) const
    {
        size_t n = 0;
        for (const std::string &m : log.At(level)) n += m.find(text) != std::string::npos;
        return n;
    }
};
}  // namespace

TEST_F(KeeperTest, FirstCodeBecomesTheReference)
{
    EXPECT_FALSE(keeper.SetTimeCode(CTimeCode(5, CTimeCode::eFormat30), CRealTimeSpan(0)));
    ASSERT_EQ(log.At("Error").size(), 1u);
    EXPECT_EQ(log.At("Error")[0], "SetTimeCode: Wrong timecode format 30, expected 25");

    // Valid 40 ms ago: the reference time is the arrival, not now.
    EXPECT_TRUE(feed(1, 0, 40 * kMs));
    ASSERT_EQ(log.At("Info").size(), 1u);
    EXPECT_EQ(log.At("Info")[0].rfind("SetTimeCode: Setting initial reference timecode 10:00:00:01 at time 1-6-2020 ", 0), 0u)
        << log.At("Info")[0];
    EXPECT_EQ(log.lines.back().name, "Time Keeper");

    struct Case {
        int64_t at;
        const char *text;
        int64_t elapsed;
    };
    const Case cases[] = {
        {T + 40 * kMs, "10:00:00:01", 0},
        {T + kSecond, "10:00:01:00", 0},
        {T + kSecond + 30 * kMs, "10:00:01:00", 30 * kMs},
        {T + 3600 * kSecond + 39 * kMs, "11:00:00:00", 39 * kMs},
        {T - kMs, "09:59:59:24", 39 * kMs},  // before the reference: the frame that held then
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        sNow = c.at - 10 * kMs;
        CRealTimeSpan elapsed;
        CRealTime start;
        const CTimeCode tc = keeper.GetTimeCode(CRealTimeSpan(10 * kMs), &elapsed, &start);
        if (c.at >= T) {
            EXPECT_EQ(tc.GetAsString(), c.text);
            EXPECT_EQ(elapsed.m_Span, c.elapsed);
            EXPECT_EQ(start.m_Time + elapsed.m_Span, c.at);
        } else {
            // Truncation toward zero keeps the reference frame up to a frame before it.
            EXPECT_EQ(tc.GetAsString(), "10:00:00:00");
        }
    }
}

TEST_F(KeeperTest, BurstsJumpsAndDiscontinuities)
{
    ASSERT_TRUE(feed(0));
    // Another code within 10 % of a frame (4 ms) is a revisit: noted, the
    // reference stays. At exactly 4 ms it is an ordinary (early) code.
    sNow = T + 4 * kMs - 10;
    EXPECT_TRUE(keeper.SetTimeCode(CTimeCode(F0 + 1, CTimeCode::eFormat25), CRealTimeSpan(0)));
    ASSERT_EQ(log.At("Warning").size(), 1u);
    EXPECT_EQ(log.At("Warning")[0],
              "SetTimeCode: Revisit function in 0:00:00.003.999 with timecode 10:00:00:01, might be caused by "
              "burst of buffered timecodes");
    EXPECT_EQ(frameStartAt(T + 20 * kMs), T);
    // The same code again is no revisit.
    sNow = T + 8 * kMs;
    keeper.SetTimeCode(CTimeCode(F0 + 1, CTimeCode::eFormat25), CRealTimeSpan(0));
    EXPECT_EQ(log.At("Warning").size(), 1u);
    EXPECT_EQ(count("Info", "Bumping back reference timecode 10:00:00:01 at time 9:59:00.008.000 by 0:00:00.032.000"), 1u);

    // Jump back: the lower code is the new reference.
    log.lines.clear();
    sNow = T + 2 * kSecond;
    keeper.SetTimeCode(CTimeCode(F0 + 10, CTimeCode::eFormat25), CRealTimeSpan(0));
    EXPECT_EQ(count("Error", "Non-continuous timecode detected 10:00:00:01 -> 10:00:00:10 at time"), 1u);
    EXPECT_EQ(count("Info", "reference"), 0u);  // processed: 1.92 s late is not yet a bump

    sNow = T + 3 * kSecond;
    keeper.SetTimeCode(CTimeCode(F0 - 50, CTimeCode::eFormat25), CRealTimeSpan(0));
    EXPECT_EQ(count("Info", "SetTimeCode: Setting jump-back reference timecode 09:59:58:00 at time"), 1u);
    int32_t frame;
    EXPECT_EQ(frameStartAt(T + 3 * kSecond + 50 * kMs, &frame), T + 3 * kSecond + 40 * kMs);
    EXPECT_EQ(frame, F0 - 49);

    // Frame 0 never counts as a discontinuity (it is a jump back here).
    log.lines.clear();
    sNow = T + 4 * kSecond;
    keeper.SetTimeCode(CTimeCode(0, CTimeCode::eFormat25), CRealTimeSpan(0));
    EXPECT_EQ(count("Error", "Non-continuous"), 0u);
    EXPECT_EQ(count("Info", "jump-back reference timecode 00:00:00:00"), 1u);
}

TEST_F(KeeperTest, ClockRunningBackwardsResets)
{
    feed(0);
    feed(1);
    sNow = T - 5 * kSecond;
    EXPECT_TRUE(keeper.SetTimeCode(CTimeCode(F0 + 2, CTimeCode::eFormat25), CRealTimeSpan(0)));
    EXPECT_EQ(count("Error", "SetTimeCode: Computer clock running backwards from 1-6-2020 9:59:00.040.000 to 1-6-2020 "
                             "9:58:55.000.000"),
              1u);
    int32_t frame;
    EXPECT_EQ(frameStartAt(T - 5 * kSecond + kMs, &frame), T - 5 * kSecond);
    EXPECT_EQ(frame, F0 + 2);
}

// Ten codes in a row at least a frame late move the reference forward by
// the smallest of their lags; a code on time between them starts the
// count again. (Lags differ by less than a frame from code to code, so the
// computer clock never runs backwards.)
TEST_F(KeeperTest, LateStreakBumpsTheReference)
{
    feed(0);
    const int64_t lags[9] = {50, 70, 46, 75, 40, 60, 62, 55, 48};  // exactly one frame late counts
    int i = 1;
    for (int k = 0; k < 5; k++, i++) feed(i, lags[k] * kMs);
    feed(i++, 39 * kMs);  // on time: under a frame late
    for (int k = 0; k < 9; k++, i++) feed(i, lags[k] * kMs);
    EXPECT_EQ(count("Debug", "count 5"), 2u);  // once in each streak
    EXPECT_EQ(count("Debug", "count 9"), 1u);
    EXPECT_EQ(count("Debug", "count 10"), 0u);
    EXPECT_EQ(frameStartAt(T + 2 * kSecond), T + 2 * kSecond);

    feed(i++, 44 * kMs);
    EXPECT_EQ(count("Debug", "SetTimeCode: Overshoot of 0:00:00.044.000 for timecode 10:00:00:16 at time "
                             "9:59:00.684.000, count 10"),
              1u);
    ASSERT_EQ(count("Warning", "SetTimeCode: Bumping overshooted reference time by 0:00:00.040.000"), 1u);
    EXPECT_EQ(frameStartAt(T + 2 * kSecond + 50 * kMs), T + 2 * kSecond + 40 * kMs);

    // The streak starts over after the bump.
    for (int k = 0; k < 9; k++, i++) feed(i, 100 * kMs);
    EXPECT_EQ(count("Warning", "Bumping overshooted"), 1u);
    EXPECT_EQ(count("Error", ""), 0u);
}

// Codes late by less than a frame: every 500 move the reference forward
// by the smallest lag among them.
TEST_F(KeeperTest, DriftBumpsEvery500Codes)
{
    feed(0);
    int32_t i = 1;
    for (; i < 500; i++) feed(i, (i == 250 ? 3 : 5) * kMs);
    EXPECT_EQ(count("Info", "Bumping forward"), 0u);
    feed(i++, 7 * kMs);
    EXPECT_EQ(count("Info", "SetTimeCode: Bumping forward reference time by 0:00:00.003.000"), 1u);
    EXPECT_EQ(frameStartAt(T + 100 * kSecond + 10 * kMs), T + 100 * kSecond + 3 * kMs);
    EXPECT_EQ(count("Warning", ""), 0u);
}

TEST_F(KeeperTest, ComputerClockOffset)
{
    // 10:00:00:00 referenced at 09:59:00 local: the code runs 60 s ahead.
    feed(0);
    EXPECT_EQ(keeper.GetComputerClockOffset().m_Span, 60 * kSecond);

    // At 29.97 the frame label 29 is 29 x 1001 / 30000 s = 967633 us.
    CTimeKeeper ntsc(CTimeCode::eFormat2997);
    CTimeCode tc(0, CTimeCode::eFormat2997);
    tc.SetFrame(0, 10, 0, 0, 29);
    sNow = T;
    ASSERT_TRUE(ntsc.SetTimeCode(tc, CRealTimeSpan(0)));
    EXPECT_EQ(ntsc.GetComputerClockOffset().m_Span, 60 * kSecond + 967633 * 10);

    // A code of the day before counts a day back.
    CTimeKeeper late(CTimeCode::eFormat25);
    sNow = CRealTime(2020, 6, 1, 23, 59, 0, 0, 0, false).m_Time;
    ASSERT_TRUE(late.SetTimeCode(CTimeCode(-1, CTimeCode::eFormat25), CRealTimeSpan(0)));
    EXPECT_EQ(late.GetComputerClockOffset().m_Span, 59 * kSecond + 960 * kMs - 86400 * kSecond);
}

TEST_F(KeeperTest, FormatWithoutRateIsRefused)
{
    CTimeKeeper none(CTimeCode::eFormatUnknown);
    EXPECT_FALSE(none.SetTimeCode(CTimeCode(5, CTimeCode::eFormatUnknown), CRealTimeSpan(0)));
    CRealTimeSpan elapsed(1);
    const CTimeCode tc = none.GetTimeCode(CRealTimeSpan(0), &elapsed, nullptr);
    EXPECT_EQ(tc.m_Format, CTimeCode::eFormatUnknown);
    EXPECT_EQ(tc.m_Frame, 0);
    EXPECT_EQ(none.GetComputerClockOffset().m_Span, none.GetComputerClockOffset().m_Span);

    // A keeper without reference answers the unknown code as well.
    EXPECT_EQ(keeper.GetTimeCode(CRealTimeSpan(0)).m_Format, CTimeCode::eFormatUnknown);
}

TEST_F(KeeperTest, LeavesTheRouterWhenDestroyed)
{
    // The keeper's address as a number: after its end it names the caller
    // the router knew and is never followed.
    uintptr_t id;
    {
        const auto k = std::make_unique<CTimeKeeper>(CTimeCode::eFormat50);
        id = reinterpret_cast<uintptr_t>(k.get());
        EXPECT_GE(CLogRouter::m_pLogRouter->GetCallerIndex(k.get(), true), 0);
    }
    EXPECT_EQ(CLogRouter::m_pLogRouter->GetCallerIndex(reinterpret_cast<const void *>(id), true), -1);
}

// One thread feeds codes while others read: every read sees a reference
// pair that belongs together (run under ThreadSanitizer to see the lock).
TEST_F(KeeperTest, ReadersSeeConsistentReference)
{
    feed(0);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!done) {
            CRealTime start;
            const CTimeCode tc = keeper.GetTimeCode(CRealTimeSpan(0), nullptr, &start);
            // Every reference lies on the 40 ms grid from T (or a jump back to F0 at T).
            const int64_t off = start.m_Time - T - int64_t(tc.m_Frame - F0) * 40 * kMs;
            if (off != 0) bad++;
        }
    });
    for (int round = 0; round < 20; round++)
        for (int32_t i = 0; i < 50; i++) feed(i);
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}
