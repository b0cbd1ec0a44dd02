// Time stamps and durations: the clock, Mac seconds, arithmetic with day
// carry, comparison and the stored byte order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/async.h"
#include "core/cpt.h"
#include "core/shell.h"
#include "platform/wallclock.h"
#include "support/support.h"

namespace {
struct CptTest : ::testing::Test {
    void SetUp() override { TEST_RESET_CORE(); }
    void TearDown() override
    {
        // The frame format and the fixed clock outlive a test. Several tests below rely on 25
        // frames a second without setting it, so it is put back here.
        SMPTE_SET_FORMAT(SMPTE_F_25);
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
    }
};

// Takes the day first, as show() prints it, although CPT itself stores the day last.
CPT stamp(int32_t day, uint8_t h, uint8_t m, uint8_t s, uint8_t f) { return CPT{h, m, s, f, day}; }

std::string show(const CPT &t)
{
    char b[48];
    snprintf(b, sizeof b, "%d %02u:%02u:%02u:%02u", t.day, t.hours, t.minutes, t.seconds, t.frames);
    return b;
}
std::string show(const CPD &d)
{
    char b[48];
    // The number after # is the stored frameCount. It is a field of its own beside the time
    // fields, so a stale count shows up in the comparison.
    snprintf(b, sizeof b, "%u %02u:%02u:%02u:%02u #%u", d.days, d.hours, d.minutes, d.seconds, d.frames,
             d.frameCount);
    return b;
}

// This is 25719 whole days and 49530 seconds after 1970-01-01, which is day 141427. The value is
// above 2147483647, so a clock path that narrows to signed 32 bits would fail.
constexpr int64_t kJune2040 = 2222171130;  // 2040-06-01 13:45:30 UTC, day 167146
}  // namespace

TEST_F(CptTest, ClockReadsLocalTimeAndAFrameOfTheFormat)
{
    const struct {
        const char *what;
        uint16_t format;
        int32_t usec, offset;
        // The frame is the microseconds times the rate, rounded down: 500000 at 25 gives 12.5 and
        // so frame 12, and 999999 never reaches the next second. The offset is applied before the
        // day is split off: 13:45:30 less 14 hours is 23:45:30 on the day before.
        const char *stamp;
        // The call returns the microseconds within the second unchanged.
        uint32_t result;
    } cases[] = {
        {"UTC+1", SMPTE_F_25, 500000, 3600, "167146 14:45:30:12", 500000},
        {"back over midnight", SMPTE_F_25, 0, -14 * 3600, "167145 23:45:30:00", 0},
        {"last frame at 25", SMPTE_F_25, 999999, 0, "167146 13:45:30:24", 999999},
        {"last frame at 24", SMPTE_F_24, 999999, 0, "167146 13:45:30:23", 999999},
        {"last frame at 29.97", SMPTE_F_2997, 999999, 0, "167146 13:45:30:29", 999999},
        {"last frame at 59.94", SMPTE_F_5994, 999999, 0, "167146 13:45:30:59", 999999},
        {"last frame at 100", SMPTE_F_100, 999999, 0, "167146 13:45:30:99", 999999},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SMPTE_SET_FORMAT(c.format);
        PLAT_WALLCLOCK_FIX(1, kJune2040, c.usec, c.offset);
        CPT t{};
        EXPECT_EQ(CPT_RTC_GET(&t), c.result);
        EXPECT_EQ(show(t), c.stamp);
    }
    // CPT_GET refreshes ap.curTime; CPT_GET_LAST only hands it out.
    SMPTE_SET_FORMAT(SMPTE_F_25);
    PLAT_WALLCLOCK_FIX(1, kJune2040, 0, 0);
    CPT got{};
    EXPECT_EQ(CPT_GET(&got), &ap.curTime);
    EXPECT_EQ(show(got), "167146 13:45:30:00");
    // The clock moves on by a second, yet CPT_GET_LAST must still give :30, since it does not read
    // the clock.
    PLAT_WALLCLOCK_FIX(1, kJune2040 + 1, 0, 0);
    CPT last{};
    EXPECT_EQ(CPT_GET_LAST(&last), &ap.curTime);
    EXPECT_EQ(show(last), "167146 13:45:30:00");
    // A null target is allowed: the shared ap.curTime is refreshed all the same.
    CPT_GET(nullptr);
    EXPECT_EQ(show(ap.curTime), "167146 13:45:31:00");

    // An installed clock source replaces the computer clock.
    CP_ASYNC_CLOCK_SET_SOURCE(
        [](CPT *out, uint8_t, uint32_t, uintptr_t refcon) {
            *out = CPT{1, 2, 3, 4, int32_t(refcon)};
            return 0u;
        },
        99);
    CPT_GET(&got);
    // The source is global, so it is taken out again before later reads of the computer clock.
    CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
    EXPECT_EQ(show(got), "99 01:02:03:04");
    EXPECT_EQ(show(ap.curTime), "99 01:02:03:04");

    // Microseconds are cut, not rounded: 7999 counts as 7 ms.
    PLAT_WALLCLOCK_FIX(1, 5, 7999, 0);
    EXPECT_EQ(CP_DATE_GET_MSEC(), 5007u);
    PLAT_WALLCLOCK_FIX(1, 4294968, 1000, 0);  // 4294968001 ms wraps to 705
    EXPECT_EQ(CP_DATE_GET_MSEC(), 705u);
}

TEST_F(CptTest, MacSeconds)
{
    CPT t{};
    // Second 0 of this count is midnight on day 117320, 1904-01-01.
    EXPECT_EQ(APPLE2CPT(0, &t), 1);
    EXPECT_EQ(show(t), "117320 00:00:00:00");
    // 4291833600 is 49674 whole days, and 117320 + 49674 = 166994.
    APPLE2CPT(4291833600u + 3600 * 13 + 60 * 2 + 3, &t);
    EXPECT_EQ(show(t), "166994 13:02:03:00");

    const struct {
        CPT in;
        int32_t result;
        // Stamps outside the range return 0 but still deliver a limit: 0 below it and 4294967295
        // above it. The range ends with day 166994, the last one that fits in 32 bits as a whole.
        uint32_t seconds;
    } cases[] = {
        {stamp(117320, 0, 0, 0, 0), 1, 0},
        {stamp(117320, 0, 0, 1, 24), 1, 1},  // frames ignored
        {stamp(166994, 0, 0, 0, 0), 1, 4291833600u},
        {stamp(166994, 23, 59, 59, 0), 1, 4291919999u},
        {stamp(117319, 23, 59, 59, 0), 0, 0},
        {stamp(166995, 0, 0, 0, 0), 0, 4294967295u},
        {stamp(-1, 0, 0, 0, 0), 0, 0},
        {stamp(2147483647, 0, 0, 0, 0), 0, 4294967295u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(show(c.in));
        // The odd starting value shows that the result is written on refusal too.
        uint32_t s = 12345;
        EXPECT_EQ(CPT2APPLE(&c.in, &s), c.result);
        EXPECT_EQ(s, c.seconds);
        EXPECT_EQ(DT_CPT_TO_SYS(&c.in), c.seconds);
    }
    EXPECT_EQ(DT_GDN_TO_MAC(117321), 86400u);
}

TEST_F(CptTest, ArithmeticCarriesDays)
{
    CPT t = stamp(500, 23, 59, 59, 7);
    CPT_ADD_SECONDS(&t, 1);
    EXPECT_EQ(show(t), "501 00:00:00:07");
    CPT_ADD_SECONDS(&t, 3 * 86400 + 3661);
    EXPECT_EQ(show(t), "504 01:01:01:07");
    // The largest 32-bit value must count as a long span and not as minus one: 504 + 49710 =
    // 50214, and 01:01:01 + 6:28:15 = 07:29:16.
    CPT_ADD_SECONDS(&t, 4294967295u);  // 49710 days, 6:28:15
    EXPECT_EQ(show(t), "50214 07:29:16:07");

    t = stamp(500, 0, 0, 0, 0);
    // The return value is the frame number within the resulting day. At 25 a day has 86400 * 25 =
    // 2160000 frames, so the last one is 2159999.
    EXPECT_EQ(CPT_SUB_FRAMES(&t, 1), 2159999u);
    EXPECT_EQ(show(t), "499 23:59:59:24");
    EXPECT_EQ(CPT_ADD_FRAMES(&t, 1), 0u);
    EXPECT_EQ(show(t), "500 00:00:00:00");
    EXPECT_EQ(CPT_ADD_FRAMES(&t, 2160000 * 2 + 26), 26u);
    EXPECT_EQ(show(t), "502 00:00:01:01");
    EXPECT_EQ(CPT_ADD_FRAMES(&t, 0), 26u);
    EXPECT_EQ(show(t), "502 00:00:01:01");
    // From day 502, frame 26, one day and 27 frames back passes midnight twice: day 501, then
    // frame -1, which is the last frame of day 500.
    EXPECT_EQ(CPT_SUB_FRAMES(&t, 2160000 + 27), 2159999u);
    EXPECT_EQ(show(t), "500 23:59:59:24");
    EXPECT_EQ(CPT_ADD_FRAMES(nullptr, 5), 0u);

    // A whole day moves the day alone; the frame count is the time part's.
    CPD d{};
    d.days = 1;
    // A deliberately stale count. The call works from the time fields, which are zero, and writes
    // the matching count of 0 back into the duration.
    d.frameCount = 777;
    t = stamp(10, 12, 0, 0, 3);
    EXPECT_EQ(CPT_ADD_DURATION(&t, &d), 1080003u);
    EXPECT_EQ(show(t), "11 12:00:00:03");
    EXPECT_EQ(d.frameCount, 0u);

    // Drop frame across midnight.
    SMPTE_SET_FORMAT(SMPTE_F_2997_DROP);
    // Drop frame skips labels 00 and 01 at the start of a minute, except every tenth. Midnight is
    // such an exception, so two frames on is :01 and not :03.
    t = stamp(10, 23, 59, 59, 29);
    CPT_ADD_FRAMES(&t, 2);
    EXPECT_EQ(show(t), "11 00:00:00:01");
    CPT_SUB_FRAMES(&t, 2);
    EXPECT_EQ(show(t), "10 23:59:59:29");
}

TEST_F(CptTest, DurationsFromFrameCounts)
{
    const struct {
        uint16_t format;
        uint32_t count;
        const char *duration;
    } cases[] = {
        {SMPTE_F_25, 2160001, "1 00:00:00:01 #2160001"},
        // Past 2^24 frames (7.7 days at 25): still exact.
        {SMPTE_F_25, 2160000 * 30 + 7, "30 00:00:00:07 #64800007"},
        {SMPTE_F_25, 4294967295u, "1988 09:51:31:20 #4294967295"},
        {SMPTE_F_2997_DROP, 2589408 + 1800, "1 00:01:00:02 #2591208"},
        {SMPTE_F_2997, 2589410 * 2, "1 23:59:59:28 #5178820"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.duration);
        SMPTE_SET_FORMAT(c.format);
        CPD d;
        // The fill pattern reveals which bytes the call writes.
        std::memset(&d, 0xEE, sizeof d);
        CPD_MAKE_FROM_FRAMES(&d, c.count);
        EXPECT_EQ(show(d), c.duration);
        EXPECT_EQ(d.reserved[0], 0xEE);  // reserved bytes left as found
        if (c.format != SMPTE_F_2997) { EXPECT_EQ(CPD_TO_FRAMES(&d), c.count); }
        // The 64-bit count adds labels: drop frame's two per minute stay in.
        if (c.format == SMPTE_F_25) { EXPECT_EQ(CPD_TO_CPUInt64(&d), c.count); }
        // After a day, 1800 frames carry the label 00:01:00:02, because the first minute change
        // skipped two labels. Counted as labels that is 60 * 30 + 2 = 1802.
        if (c.format == SMPTE_F_2997_DROP) { EXPECT_EQ(CPD_TO_CPUInt64(&d), c.count + 2); }
    }
    EXPECT_EQ(CPD_TO_FRAMES(nullptr), 0u);
    EXPECT_EQ(CPD_TO_CPUInt64(nullptr), 0u);
    // The 64-bit count has no 32-bit ceiling.
    SMPTE_SET_FORMAT(SMPTE_F_25);
    CPD big{};
    big.days = 65535;
    // The ull suffix makes the expected product 64 bits wide; 141555600000 would not fit in 32.
    EXPECT_EQ(CPD_TO_CPUInt64(&big), 65535ull * 2160000);
}

TEST_F(CptTest, CompareGivesOrderAndDistance)
{
    const struct {
        const char *what;
        CPT a, b;
        int32_t result;
        // The distance has no sign; the result carries the direction. Its frame count covers the
        // time part alone: three days and 00:59:59:24 give 89999. In the open-end row the days
        // differ by 2147483648, more than the days field holds, yet the order still comes out
        // right.
        const char *distance;
    } cases[] = {
        {"over midnight", stamp(2, 0, 0, 0, 5), stamp(1, 23, 59, 59, 20), 1, "0 00:00:00:10 #10"},
        {"reversed", stamp(1, 23, 59, 59, 20), stamp(2, 0, 0, 0, 5), -1, "0 00:00:00:10 #10"},
        {"equal", stamp(7, 1, 2, 3, 4), stamp(7, 1, 2, 3, 4), 0, "0 00:00:00:00 #0"},
        {"days and time", stamp(10, 12, 0, 0, 0), stamp(7, 11, 0, 0, 1), 1, "3 00:59:59:24 #89999"},
        {"same day", stamp(7, 1, 0, 0, 0), stamp(7, 2, 0, 0, 0), -1, "0 01:00:00:00 #90000"},
        {"missing start", stamp(-1, 0, 0, 0, 0), stamp(0, 0, 0, 0, 0), -1, "1 00:00:00:00 #0"},
        {"open end", stamp(2147483647, 0, 0, 0, 0), stamp(-1, 0, 0, 0, 0), 1, "0 00:00:00:00 #0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CPD d;
        std::memset(&d, 0xEE, sizeof d);
        EXPECT_EQ(CPT_COMPARE(&c.a, &c.b, &d), c.result);
        EXPECT_EQ(show(d), c.distance);
        EXPECT_EQ(d.reserved[5], 0);  // the whole record is cleared first
        EXPECT_EQ(CPT_COMPARE(&c.a, &c.b, nullptr), c.result);
        // Equal stamps count as "after" too.
        EXPECT_EQ(CPT_AFTER(&c.a, &c.b), c.result >= 0);
    }
}

TEST_F(CptTest, IntersectAndDurationCompare)
{
    const CPT d1 = stamp(1, 0, 0, 0, 0), d2 = stamp(2, 0, 0, 0, 0), d3 = stamp(3, 0, 0, 0, 0),
              d4 = stamp(4, 0, 0, 0, 0);
    const struct {
        const char *what;
        const CPT &s1, &e1, &s2, &e2;
        // Spans that merely share an end point overlap.
        int32_t overlap;
    } cases[] = {
        {"disjoint", d1, d2, d3, d4, 0},       {"disjoint reversed", d3, d4, d1, d2, 0},
        {"touching", d1, d2, d2, d3, 1},       {"touching reversed", d2, d3, d1, d2, 1},
        {"contained", d1, d4, d2, d3, 1},      {"overlapping", d1, d3, d2, d4, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Both start as day 4, so the zeros expected below must have been written by the call.
        // They come back with or without an overlap; the answer is the return value.
        CPT o1 = d4, o2 = d4;
        EXPECT_EQ(CPT_INTERSECT(&c.s1, &c.e1, &c.s2, &c.e2, &o1, &o2), c.overlap);
        EXPECT_EQ(show(o1), "0 00:00:00:00");
        EXPECT_EQ(show(o2), "0 00:00:00:00");
    }
    EXPECT_EQ(CPT_INTERSECT(&d1, &d2, &d2, &d3, nullptr, nullptr), 1);

    CPD a{}, b{};
    a.days = 2;
    b.days = 1;
    b.hours = 23;
    EXPECT_EQ(CPD_COMPARE(&a, &b), 1);
    EXPECT_EQ(CPD_COMPARE(&b, &a), -1);
    b.days = 2;
    b.hours = 0;
    EXPECT_EQ(CPD_COMPARE(&a, &b), 0);
    // frameCount stays 0 in both durations, so the difference has to be found in the time fields.
    b.frames = 1;
    EXPECT_EQ(CPD_COMPARE(&a, &b), -1);
    EXPECT_EQ(CPD_COMPARE(&b, &a), 1);
}

// Stored records are big-endian; wide values with top bits set catch
// half-swapped fields.
TEST_F(CptTest, ByteOrderOfStoredRecords)
{
    CPT t = stamp(int32_t(0x81020304), 1, 2, 3, 4);
    // The swapped day is also the return value. The four one-byte fields keep their places.
    EXPECT_EQ(CPT_SWIXEL(&t), 0x04030281);
    const uint8_t wantT[8] = {1, 2, 3, 4, 0x81, 0x02, 0x03, 0x04};
    EXPECT_EQ(std::memcmp(&t, wantT, 8), 0);
    CPT_SWIXEL(&t);
    EXPECT_EQ(t.day, int32_t(0x81020304));

    CPD d{};
    // A duration is stored frames first and hours last, the reverse of a stamp.
    d.frames = 1;
    d.seconds = 2;
    d.minutes = 3;
    d.hours = 4;
    d.days = 0x8102;
    d.frameCount = 0x8A0B0C0D;
    CPD_SWIXEL(&d);
    // The six zero bytes after the days are the reserved ones, and the count starts at byte 12.
    const uint8_t wantD[16] = {1, 2, 3, 4, 0x81, 0x02, 0, 0, 0, 0, 0, 0, 0x8A, 0x0B, 0x0C, 0x0D};
    EXPECT_EQ(std::memcmp(&d, wantD, 16), 0);
    CPD_SWIXEL(&d);
    EXPECT_EQ(d.days, 0x8102);
    EXPECT_EQ(d.frameCount, 0x8A0B0C0Du);
}
