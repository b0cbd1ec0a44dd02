// Time slots: which times they hold, their expansion into intervals, order,
// text and stored bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/calendar.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/slots.h"
#include "dates.h"
#include "support/support.h"

namespace {
SMPTERec hm(uint8_t h, uint8_t m) { return SMPTERec{h, m, 0, 0}; }

// DT_GDN_TO_DATE fills month and day in place from the day number. Year, seconds and frames are
// left out of the text, so two times that differ only in those print the same.
std::string stamp(const CPT &t)
{
    DT_DATE d{};
    d.gdn = t.day;
    DT_GDN_TO_DATE(&d);
    char b[48];
    snprintf(b, sizeof b, "%02d-%02d %02u:%02u", d.month, d.day, t.hours, t.minutes);
    return b;
}

std::string items(const CPS_ITEM *list, uint32_t n)
{
    std::string s;
    for (uint32_t i = 0; i < n; i++) {
        if (i) s += ", ";
        s += stamp(list[i].start) + " -> " + stamp(list[i].end);
    }
    return s;
}

// Every day of the week carries only the given range.
void everyDay(CPS *s, SMPTERec from, SMPTERec to)
{
    // Only range 0 of each day is written. The other ranges keep what CPS_INIT or the test put
    // there, so a test can add one in another place afterwards.
    for (auto &day : s->days) day[0] = CPS_RANGE{from, to};
}

// The fixture owns the list that CPS_TO_ITEM_LIST hands out. TearDown also runs after a failed
// ASSERT, so the list is released on that path too, and pending core messages are drained before
// the next test.
struct SlotsTest : ::testing::Test {
    CPS slot;
    CPS_ITEM *list = nullptr;
    void SetUp() override
    {
        TEST_RESET_CORE();
        // The locale is set before _DTU_INIT runs; CompareAndText expects month-first dates such
        // as 10/25/2004.
        setenv("LC_ALL", "C", 1);
        _DTU_INIT();
        CPS_INIT(&slot);
    }
    void TearDown() override
    {
        MEM_DISPOSE_PTR(&list);
        while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
    }
    void bounds(const CPT &from, const CPT &to)
    {
        // Both bounds belong to the slot: with an end of 12:00:00:00, that frame still fits and
        // 12:00:00:01 is after the end.
        slot.start = from;
        slot.end = to;
    }
};

const int32_t kMon = 154143;  // Monday 2004-10-25 (checked below)
}  // namespace

TEST_F(SlotsTest, InitialisedSlotHoldsEveryTime)
{
    ASSERT_EQ(DT_DOW(kMon), 2);
    for (int32_t d = kMon; d < kMon + 7; d++) {
        // DT_DOW counts from Sunday = 1 while the days array counts from Sunday = 0, so Monday
        // gives w = 1.
        const int32_t w = DT_DOW(d) - 1;
        for (const CPT &t : {CPT{0, 0, 0, 0, d}, CPT{12, 0, 0, 0, d}, CPT{23, 59, 59, 24, d}}) {
            // The result packs day and range as 1 + day * 24 + range, which leaves 0 free to mean
            // "not in the slot". Monday's range 0 gives 25.
            EXPECT_EQ(CPS_CPT_IN_SLOT(&t, &slot), 1 + w * 24) << d;
            EXPECT_EQ(CPS_CPT_FITS(&t, &slot), 0) << d;
        }
    }
    // Before the start, after the end, between ranges.
    bounds(CPT{10, 0, 0, 0, kMon}, CPT{12, 0, 0, 0, kMon + 2});
    everyDay(&slot, hm(8, 0), hm(18, 0));
    // Ranges 1 to 4 of Tuesday stay as CPS_INIT left them, so the search must go on past them to
    // find 19:30 in range 5. That hit returns 1 + 2 * 24 + 5 = 54.
    slot.days[2][5] = CPS_RANGE{hm(19, 0), hm(20, 0)};
    const struct {
        CPT t;
        // fits is -1 before the start, 1 after the end, 2 inside the bounds but in no range, and 0
        // when the time is held. Only with fits 0 is the second value nonzero.
        int32_t fits, in;
    } cases[] = {
        {CPT{9, 59, 59, 24, kMon}, -1, 0},
        {CPT{10, 0, 0, 0, kMon}, 0, 1 + 1 * 24},
        {CPT{18, 30, 0, 0, kMon + 1}, 2, 0},
        {CPT{19, 30, 0, 0, kMon + 1}, 0, 1 + 2 * 24 + 5},
        {CPT{12, 0, 0, 0, kMon + 2}, 0, 1 + 3 * 24},
        {CPT{12, 0, 0, 1, kMon + 2}, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(stamp(c.t));
        EXPECT_EQ(CPS_CPT_FITS(&c.t, &slot), c.fits);
        EXPECT_EQ(CPS_CPT_IN_SLOT(&c.t, &slot), c.in);
    }
}

TEST_F(SlotsTest, ExpansionClipsToStartAndEnd)
{
    bounds(CPT{10, 0, 0, 0, kMon}, CPT{12, 0, 0, 0, kMon + 2});
    everyDay(&slot, hm(8, 0), hm(18, 0));
    // A value no expansion here can produce, so a count that was never written shows up.
    uint32_t n = 99;
    ASSERT_EQ(CPS_TO_ITEM_LIST(&slot, &list, &n, CPS_LIST_F_CLIP), 1);
    ASSERT_EQ(n, 3u);
    // Only the outer days are cut: Monday's 08:00 moves up to the slot's start and Wednesday's
    // 18:00 back to its end, while Tuesday keeps its whole range.
    EXPECT_EQ(items(list, n), "10-25 10:00 -> 10-25 18:00, 10-26 08:00 -> 10-26 18:00, 10-27 08:00 -> 10-27 12:00");
    // 90000 is one hour of frames at 25 per second (25 * 3600), so 08:00 to 18:00 lasts 900000
    // frames.
    EXPECT_EQ(CPD_TO_FRAMES(&list[1].duration), 10u * 90000);
    // The block itself is sized to the items, so its object count has to agree with n.
    EXPECT_EQ(MEM_DB_OBJCOUNT(list, sizeof(CPS_ITEM)), 3u);
    MEM_DISPOSE_PTR(&list);

    n = 99;
    // With CPS_LIST_F_COUNT_ONLY the list pointer may be null; ExpansionRefusals shows that
    // without the flag the same null is refused.
    EXPECT_EQ(CPS_TO_ITEM_LIST(&slot, nullptr, &n, CPS_LIST_F_CLIP | CPS_LIST_F_COUNT_ONLY), 1);
    EXPECT_EQ(n, 3u);

    // Overnight ranges: held by no single time, but expanded into the next
    // day; the one of the day before the start reaches into the slot.
    everyDay(&slot, hm(22, 0), hm(2, 0));
    bounds(CPT{1, 0, 0, 0, kMon}, CPT{23, 0, 0, 0, kMon + 1});
    const CPT late{23, 0, 0, 0, kMon};
    EXPECT_EQ(CPS_CPT_IN_SLOT(&late, &slot), 0);
    EXPECT_EQ(CPS_CPT_FITS(&late, &slot), 2);
    ASSERT_EQ(CPS_TO_ITEM_LIST(&slot, &list, &n, CPS_LIST_F_CLIP), 1);
    EXPECT_EQ(items(list, n), "10-25 01:00 -> 10-25 02:00, 10-25 22:00 -> 10-26 02:00, 10-26 22:00 -> 10-26 23:00");
    // The duration runs across midnight: 22:00 to 02:00 is 4 hours, not a negative span.
    EXPECT_EQ(CPD_TO_FRAMES(&list[1].duration), 4u * 90000);
}

TEST_F(SlotsTest, ExceptionsLeaveOutDays)
{
    everyDay(&slot, hm(8, 0), hm(9, 0));
    bounds(CPT{0, 0, 0, 0, TEST_GDN(2004, 12, 24)}, CPT{23, 0, 0, 0, TEST_GDN(2004, 12, 27)});
    uint32_t n = 0;
    slot.exceptions = CPS_EXC_CHRISTMAS;
    ASSERT_EQ(CPS_TO_ITEM_LIST(&slot, &list, &n, CPS_LIST_F_CLIP), 1);
    // The slot covers four days, 24 to 27 December. The Christmas exception takes out the 25th and
    // 26th, which leaves two items.
    EXPECT_EQ(items(list, n), "12-24 08:00 -> 12-24 09:00, 12-27 08:00 -> 12-27 09:00");
    MEM_DISPOSE_PTR(&list);
    slot.exceptions = CPS_EXC_NEW_YEAR;  // other holidays stay
    CPS_TO_ITEM_LIST(&slot, nullptr, &n, CPS_LIST_F_CLIP | CPS_LIST_F_COUNT_ONLY);
    EXPECT_EQ(n, 4u);

    // A month of days loses exactly its mean full-moon days.
    bounds(CPT{0, 0, 0, 0, TEST_GDN(2004, 3, 1)}, CPT{23, 0, 0, 0, TEST_GDN(2004, 3, 31)});
    slot.exceptions = CPS_EXC_FULL_MOON;
    ASSERT_EQ(CPS_TO_ITEM_LIST(&slot, &list, &n, CPS_LIST_F_CLIP), 1);
    uint32_t moons = 0;
    for (int32_t d = slot.start.day; d <= slot.end.day; d++) {
        DT_DATE date{};
        date.gdn = d;
        moons += uint32_t(DT_ISFULLMOON(&date));
    }
    // Pins the month as one that has a full moon; with none, the checks below would pass without
    // testing the exception.
    EXPECT_EQ(moons, 1u);
    EXPECT_EQ(n, 31u - moons);
    // The count alone could match with the wrong day dropped, so each remaining day is checked as
    // well.
    for (uint32_t i = 0; i < n; i++) {
        DT_DATE date{};
        date.gdn = list[i].start.day;
        EXPECT_EQ(DT_ISFULLMOON(&date), 0) << stamp(list[i].start);
    }
}

TEST_F(SlotsTest, ExpansionRefusals)
{
    // Starts nonzero so that the refusal can be seen to clear it.
    uint32_t n = 7;
    EXPECT_EQ(CPS_TO_ITEM_LIST(&slot, &list, &n, CPS_LIST_F_CLIP), 0);  // no start, open end
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(list, nullptr);
    bounds(CPT{0, 0, 0, 0, kMon}, CPT{0, 0, 0, 0, CPT_DAY_OPEN_END});
    EXPECT_EQ(CPS_TO_ITEM_LIST(&slot, &list, &n, CPS_LIST_F_CLIP), 0);
    bounds(CPT{0, 0, 0, 0, CPT_DAY_NO_START}, CPT{0, 0, 0, 0, kMon});
    EXPECT_EQ(CPS_TO_ITEM_LIST(&slot, &list, &n, CPS_LIST_F_CLIP), 0);
    bounds(CPT{10, 0, 0, 0, kMon}, CPT{10, 0, 0, 0, kMon});  // start not before end
    EXPECT_EQ(CPS_TO_ITEM_LIST(&slot, &list, &n, CPS_LIST_F_CLIP), 0);
    bounds(CPT{10, 0, 0, 0, kMon}, CPT{11, 0, 0, 0, kMon});
    EXPECT_EQ(CPS_TO_ITEM_LIST(&slot, &list, nullptr, CPS_LIST_F_CLIP), 0);
    EXPECT_EQ(CPS_TO_ITEM_LIST(&slot, nullptr, &n, CPS_LIST_F_CLIP), 0);
    EXPECT_EQ(CPS_TO_ITEM_LIST(nullptr, &list, &n, CPS_LIST_F_CLIP), 0);
    // The same bounds succeed once no argument is null, so the three refusals above come from the
    // null pointers and not from the slot.
    EXPECT_EQ(CPS_TO_ITEM_LIST(&slot, &list, &n, CPS_LIST_F_CLIP), 1);
    EXPECT_EQ(n, 1u);
}

TEST_F(SlotsTest, CompareAndText)
{
    CPS other = slot;
    other.exceptions = CPS_EXC_EASTER;  // not compared
    EXPECT_EQ(CPS_COMPARE(&slot, &other), 0);
    other.days[3][1].start = hm(1, 0);  // 0x01 against 0xFF (-1 as a signed byte)
    // A difference in the ranges gives 2 or -2, with the sign telling which slot is lower.
    EXPECT_EQ(CPS_COMPARE(&slot, &other), -2);
    EXPECT_EQ(CPS_COMPARE(&other, &slot), 2);
    CPS a = slot, b = slot;
    a.start = CPT{0, 0, 0, 0, kMon};
    a.end = CPT{0, 0, 0, 0, kMon + 1};
    b.start = CPT{0, 0, 0, 0, kMon + 5};
    b.end = CPT{0, 0, 0, 0, kMon + 6};
    // Slots that differ in their bounds give 1 or -1 instead. Here a ends four days before b
    // starts and sorts first.
    EXPECT_EQ(CPS_COMPARE(&a, &b), -1);
    EXPECT_EQ(CPS_COMPARE(&b, &a), 1);

    uint8_t text[256];
    CPS_TO_STRING(&slot, text);
    // A slot with neither bound set prints only its weekdays, each with a space in front, so the
    // text begins with a space.
    EXPECT_EQ(TEST_STR(text), " [Sun] [Mon] [Tue] [Wed] [Thu] [Fri] [Sat]");
    bounds(CPT{10, 0, 0, 0, kMon}, CPT{12, 30, 15, 0, kMon + 2});
    // A range whose start is SMPTE_NO_TIME counts as unused even though its end is a real time.
    // Index 1 is skipped, so Monday alone keeps its tag.
    for (int w : {0, 2, 3, 4, 5, 6}) slot.days[w][0] = CPS_RANGE{SMPTE_FROM_WORD(SMPTE_NO_TIME), hm(1, 0)};
    CPS_TO_STRING(&slot, text);
    EXPECT_EQ(TEST_STR(text), "10/25/2004 - 10:00 -> 10/27/2004 - 12:30 [Mon]");
    // An end day of 0 drops the arrow, the end and the weekdays from the text, leaving the start
    // alone.
    slot.end.day = 0;
    CPS_TO_STRING(&slot, text);
    EXPECT_EQ(TEST_STR(text), "10/25/2004 - 10:00");
}

// Stored slots are big-endian: day numbers and the exceptions word swap,
// time codes are bytes. Top bits set catch half-swaps.
TEST_F(SlotsTest, StoredBytes)
{
    slot.start = CPT{1, 2, 3, 4, int32_t(0x81828384)};
    slot.end = CPT{5, 6, 7, 8, 0x01020304};
    slot.exceptions = 0x80000021u;
    slot.days[0][0] = CPS_RANGE{SMPTERec{9, 10, 11, 12}, SMPTERec{13, 14, 15, 16}};
    CPS disk = slot;
    CPS_SWIXEL(&disk);
    // The 28 bytes are start (8), end (8), exceptions (4) and the first range (8). Time codes keep
    // their byte order between the swapped words.
    const uint8_t want[28] = {1, 2, 3, 4, 0x81, 0x82, 0x83, 0x84, 5, 6, 7, 8, 1, 2, 3, 4,
                              0x80, 0, 0, 0x21, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(std::memcmp(&disk, want, sizeof want), 0);
    // Everything after the first range is time codes too, so the swap must leave it untouched.
    EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t *>(&disk) + 28, reinterpret_cast<uint8_t *>(&slot) + 28,
                          sizeof slot - 28),
              0);
    // The same call converts both ways: a second swap restores the slot in memory.
    CPS_SWIXEL(&disk);
    EXPECT_EQ(std::memcmp(&disk, &slot, sizeof slot), 0);
}
