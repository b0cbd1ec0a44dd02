// Date and time texts: styles, patterns, durations, typed dates in every
// order and mail-style dates from outside.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/datetext.h"
#include "core/message.h"
#include "core/resources.h"
#include "core/strings.h"
#include "platform/wallclock.h"
#include "dates.h"
#include "support/support.h"

namespace {
// String list 2051 as the application's resources would hold it.
std::vector<uint8_t> gList;

// Builds the list in its stored form: a two-byte count, then each string behind its length byte. A
// word is found by its position, so moving one changes the texts in all the tests that use it.
void buildList(void)
{
    // Positions not filled below stay as empty strings. They still take up a length byte, which
    // keeps the later words in their places.
    std::vector<std::string> items(74);
    const char *days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const char *longDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    const char *months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The comma and blank belong to the stored word, and likewise the blank after a short month
    // name.
    for (int i = 0; i < 7; i++) items[1 + i] = std::string(days[i]) + ", ";
    for (int i = 0; i < 12; i++) items[8 + i] = std::string(months[i]) + " ";
    items[20] = " h";
    for (int i = 0; i < 7; i++) items[21 + i] = longDays[i];
    items[68] = "DD";
    items[69] = "MM";
    items[70] = "YYYY";
    items[72] = " day";
    items[73] = " days";
    // The count is big-endian. Its high byte can be a plain 0 because 74 fits in the low one.
    gList = {0, uint8_t(items.size())};
    for (const auto &s : items) {
        gList.push_back(uint8_t(s.size()));
        gList.insert(gList.end(), s.begin(), s.end());
    }
}


std::string stampText(const CPT &t)
{
    char b[48];
    snprintf(b, sizeof b, "%d %02u:%02u:%02u:%02u", t.day, t.hours, t.minutes, t.seconds, t.frames);
    return b;
}

struct DateTextTest : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        // Set before _DTU_INIT, so that the language settings of the machine cannot alter the
        // expected texts. The month/day/year order with slashes is that of the C locale.
        setenv("LC_ALL", "C", 1);
        _DTU_INIT();
        buildList();
        CP_RES_RESET();
        // The call gets a pointer into gList and its size, so the list must be complete by now and
        // must not be resized while it is registered.
        CP_RES_ADD(CP_FOURCC("STR#"), DT_STR_LIST, gList.data(), uint32_t(gList.size()));
        // 1200000000 is 2008-01-10 21:20 UTC, or 22:20 with the offset of one hour.
        PLAT_WALLCLOCK_FIX(1, 1200000000, 0, 3600);
    }
    void TearDown() override
    {
        _CP_RES_KILL();
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
        SMPTE_SET_FORMAT(SMPTE_F_25);
        while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
    }
    // Changes the order and separator alone. The leading-zero settings stay as they were.
    static void conventions(uint8_t order, char sep)
    {
        gDT_INTL.order = order;
        gDT_INTL.separator = uint8_t(sep);
    }
};
}  // namespace

TEST_F(DateTextTest, TimeStampStyles)
{
    const CPT t{14, 30, 5, 12, TEST_GDN(2008, 1, 15)};
    const struct {
        // The three flags choose the parts in styles 0 and 2. Style 3 ignores them: its first row
        // has all three at 0 and still prints date, time and zone.
        int32_t style, date, time, seconds, offset;
        const char *text;
    } cases[] = {
        {0, 1, 1, 1, 3600, "01/15/2008 - 14:30:05:12"},
        {0, 1, 1, 0, 3600, "01/15/2008 - 14:30"},
        {0, 0, 1, 1, 3600, "14:30:05:12"},
        {0, 1, 0, 0, 3600, "01/15/2008"},
        {1, 1, 0, 0, 3600, "Tue, Jan 15, 2008"},
        {2, 1, 1, 0, 3600, "Tuesday, January 15, 2008 - 14:30 +0100 h"},
        {2, 1, 1, 1, -19800, "Tuesday, January 15, 2008 - 14:30:05:12 -0530 h"},
        {2, 1, 1, 1, 0, "Tuesday, January 15, 2008 - 14:30:05:12"},
        {4, 1, 1, 1, 3600, "Tuesday, 15 Jan 2008 14:30:05 h"},
        {4, 1, 1, 0, 3600, "Tuesday, 15 Jan 2008 14:30 h"},
        {3, 0, 0, 0, 3600, "Tue, 15 Jan 2008 14:30:05 +0100"},
        {3, 1, 1, 1, 36000, "Tue, 15 Jan 2008 14:30:05 +1000"},  // the whole offset
        {3, 1, 1, 1, -18000, "Tue, 15 Jan 2008 14:30:05 -0500"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // A stamp holds no zone, so the texts take the offset from the clock: -19800 seconds are
        // five and a half hours and print as -0530. Style 2 leaves out a zero offset.
        PLAT_WALLCLOCK_FIX(1, 1200000000, 0, c.offset);
        uint8_t out[256];
        CPT_TO_STRING(&t, c.style, c.date, c.time, c.seconds, out);
        EXPECT_EQ(TEST_STR(out), c.text);
    }
    // A stamp without time of day prints dashes.
    const CPT none{0xFF, 0xFF, 0xFF, 0xFF, TEST_GDN(2008, 1, 15)};
    uint8_t out[256];
    CPT_TO_STRING(&none, 0, 1, 1, 1, out);
    EXPECT_EQ(TEST_STR(out), "01/15/2008 - --:--:--:--");
    // No stamp: the clock with a date, else the text stays.
    uint8_t kept[256] = {4, 'k', 'e', 'p', 't'};
    CPT_TO_STRING(nullptr, 0, 0, 1, 1, kept);
    EXPECT_EQ(TEST_STR(kept), "kept");
    CPT_TO_STRING(nullptr, 0, 1, 0, 0, kept);
    // The clock still has the last row's offset of -18000, which makes it 16:20, on the same date.
    EXPECT_EQ(TEST_STR(kept), "01/10/2008");
    // Other orders and separators; leading zeros as the conventions say.
    conventions(DT_ORDER_DMY, '.');
    // This concerns the day alone: the month keeps its zero in 5.01.2008. A two-digit day looks
    // the same either way.
    gDT_INTL.dayLeadingZero = 0;
    CPT_TO_STRING(&t, 0, 1, 0, 0, out);
    EXPECT_EQ(TEST_STR(out), "15.01.2008");
    const CPT early{0, 0, 0, 0, TEST_GDN(2008, 1, 5)};
    CPT_TO_STRING(&early, 0, 1, 0, 0, out);
    EXPECT_EQ(TEST_STR(out), "5.01.2008");
    CPT_TO_STRING(&early, 4, 1, 0, 0, out);
    // Without the time, the blank after the year remains.
    EXPECT_EQ(TEST_STR(out), "Saturday, 5 Jan 2008 ");
    conventions(DT_ORDER_YMD, '-');
    CPT_TO_STRING(&t, 0, 1, 0, 0, out);
    EXPECT_EQ(TEST_STR(out), "2008-01-15");
}

TEST_F(DateTextTest, Patterns)
{
    const CPT t{14, 30, 5, 12, TEST_GDN(2008, 1, 15)};
    // Hour 0 has to come out as 12 AM on the twelve-hour clock.
    const CPT midnight{0, 7, 0, 0, TEST_GDN(2008, 1, 15)};
    const CPT none{0xFF, 0xFF, 0xFF, 0xFF, TEST_GDN(2008, 1, 15)};
    const struct {
        const CPT *t;
        // The length of a run sets the form: HHH pads to four digits, dddd spells the day out, and
        // a single "a" gives one letter in its own case. A backslash or quotes let other
        // characters through as text. The w counts from Sunday as 1, so Tuesday is 3.
        const char *pattern, *text;
    } cases[] = {
        {&t, "ddmmyyyy HH:MM:SS:FF", "15012008 14:30:05:12"},
        {&t, "yymmddHH\\.MM", "08011514.30"},
        {&t, "HHH", "0014"},
        {&t, "HHHHH", ""},  // longer runs print nothing
        {&t, "h:MM a", "2:30 p"},
        {&midnight, "hh:MM AA", "12:07 AM"},
        {&t, "ddd, d mmm yy (w)", "Tue 15 Jan 08 (3)"},  // "," is no pattern character
        {&t, "dddd mmmm yyy", "Tuesday January 2008"},
        {&t, "\"at\" H.M", "at 1430"},     // '.' unquoted gives nothing
        {&t, "H\"h\"MM", "14h30"},
        {&t, "m/d\\", "1/15"},           // a final backslash is dropped
        {&none, "HH:MM", "--:--"},
        {&none, "H HHH", "- ----"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        uint8_t out[256];
        CPT_TO_FORMAT_STRING(c.t, TEST_PSTR(c.pattern), out);
        EXPECT_EQ(TEST_STR(out), c.text);
    }
    // The output stops at 255 characters.
    uint8_t out[256];
    // The pattern asks for 300 characters, but the length byte can express no more than 255.
    CPT_TO_FORMAT_STRING(&t, TEST_PSTR(std::string(200, ' ').append(100, '-').c_str()), out);
    EXPECT_EQ(out[0], 255);
}

TEST_F(DateTextTest, DurationsAndTemplate)
{
    const struct {
        uint16_t days;
        uint8_t h, m, s, f;
        // The time is left out when it is zero and there are days to show; a duration of nothing
        // still prints 00:00:00:00. One day takes the singular word.
        const char *text;
    } cases[] = {
        {2, 0, 0, 0, 0, "2 days"},
        {1, 0, 0, 0, 0, "1 day"},
        {1, 1, 2, 3, 4, "1 day, 01:02:03:04"},
        {0, 0, 0, 0, 0, "00:00:00:00"},
        {0, 23, 59, 59, 24, "23:59:59:24"},
    };
    for (const auto &c : cases) {
        // frameCount stays 0 here, so the text has to come from the separate fields.
        CPD d{};
        d.days = c.days;
        d.hours = c.h;
        d.minutes = c.m;
        d.seconds = c.s;
        d.frames = c.f;
        uint8_t out[256];
        CPD_TO_STRING(&d, out);
        EXPECT_EQ(TEST_STR(out), c.text);
    }
    uint8_t out[256];
    DT_GET_DATE_FORMAT_STR(out);
    EXPECT_EQ(TEST_STR(out), "MM/DD/YYYY");
    conventions(DT_ORDER_YDM, '.');
    DT_GET_DATE_FORMAT_STR(out);
    EXPECT_EQ(TEST_STR(out), "YYYY.DD.MM");
    // An unknown order gives an empty template. Reading a typed date differs: there an unknown
    // order is taken as day, month, year.
    conventions(9, '.');
    DT_GET_DATE_FORMAT_STR(out);
    EXPECT_EQ(TEST_STR(out), "");
}

TEST_F(DateTextTest, TypedDatesInEveryOrder)
{
    const struct {
        uint8_t order;
        char sep;
        const char *text;
        // The calendar date expected from the text. The separator must be the one in the
        // conventions, and all three numbers must be there.
        int y, m, d;  // y 0: refused
    } cases[] = {
        {DT_ORDER_DMY, '.', "29.2.2004", 2004, 2, 29},
        {DT_ORDER_DMY, '.', "29.2.2100", 0, 0, 0},  // 2100 is no leap year
        {DT_ORDER_DMY, '.', "1.13.2004", 0, 0, 0},  // month 13
        {DT_ORDER_DMY, '.', "31.4.2004", 0, 0, 0},
        {DT_ORDER_DMY, '.', "0.4.2004", 0, 0, 0},
        {DT_ORDER_DMY, '.', "1.4", 0, 0, 0},        // one separator
        {DT_ORDER_DMY, '.', "1x.4.2004", 0, 0, 0},  // digits only
        {DT_ORDER_DMY, '.', "1.4.", 0, 0, 0},
        {DT_ORDER_DMY, '/', "1.4.2004", 0, 0, 0},
        {DT_ORDER_MDY, '/', "12/31/1999", 1999, 12, 31},
        {DT_ORDER_YMD, '-', "2004-02-29", 2004, 2, 29},
        {DT_ORDER_MYD, '/', "2/2004/29", 2004, 2, 29},
        {DT_ORDER_DYM, '/', "29/2004/2", 2004, 2, 29},
        {DT_ORDER_YDM, '/', "2004/29/2", 2004, 2, 29},
        {7, '/', "29/2/2004", 2004, 2, 29},  // unknown orders read day, month, year
        {DT_ORDER_DMY, '.', "1.1.04", 4, 1, 1},  // the year as written
        {DT_ORDER_DMY, '.', "", 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        conventions(c.order, c.sep);
        DT_DATE d{};
        // A marker value: a refused text must leave the caller's record alone.
        d.year = 1;
        EXPECT_EQ(DT_STRING_TO_DATE(TEST_PSTR(c.text), &d), c.y ? 1 : 0);
        if (c.y) {
            // Comparing day numbers checks year, month and day at once, and also that the day
            // number itself was filled in.
            EXPECT_EQ(d.gdn, TEST_GDN(c.y, c.m, c.d));
            EXPECT_EQ(d.valid, 1);
        } else {
            EXPECT_EQ(d.year, 1);  // untouched
        }
    }
}

TEST_F(DateTextTest, MailStyleDates)
{
    // The expected day is in UTC, so zones near midnight shift it by one either way.
    const int32_t jun10 = TEST_GDN(2003, 6, 10);
    const struct {
        const char *text;
        int32_t day;
        // The stated zone is subtracted from the written time. 23:30 at -0100 becomes 00:30 on the
        // next day, and 00:15 at +0030 becomes 23:45 on the day before. Zone names work the same
        // way and in lower case too: pdt is seven hours behind, so 04:00 gives 11:00.
        uint8_t h, m, s;
        int32_t ok;
    } cases[] = {
        {"Tue, 10 Jun 2003 04:00:00 GMT", jun10, 4, 0, 0, 1},
        {"Tue, 10 Jun 2003 04:00:00 EST", jun10, 9, 0, 0, 1},
        {"Tue, 10 Jun 2003 04:00:00 pdt", jun10, 11, 0, 0, 1},
        {"Tue, 10 Jun 2003 23:30:00 -0100", jun10 + 1, 0, 30, 0, 1},
        {"2003-06-10 04:00:00 +0200", jun10, 2, 0, 0, 1},
        {"2003/06/10 00:15:00 +0030", jun10 - 1, 23, 45, 0, 1},
        {"Tue, 10 Jun 2003 04:00:00 Z", jun10, 4, 0, 0, 1},
        {"Tue, 10 Jun 2003 04:00:00", jun10, 4, 0, 0, 1},
        {"Tue, 10 Jun 2003 04:00:00 +0200 (CET)", jun10, 4, 0, 0, 1},  // a comment: no zone
        {"Tue, 10 Jun 2003 04:00:00 -05:30", jun10, 9, 0, 0, 1},       // minutes after ':' unused
        {"Tue, 10 Jun 2003 04:00:00 GMT+0200", jun10, 2, 0, 0, 1},
        {"Tue, 10 Jun 2003 04:00 GMT", jun10, 4, 0, 0, 1},             // no seconds
        {"Tue, 10 Nuj 2003 04:00:00 GMT", jun10, 4, 0, 0, 1},          // the same letter sum
        {"Tue, 10 Jux 2003 04:00:00 GMT", 0, 0, 0, 0, 0},
        {"10 Jun 2003 04:00:00 GMT", 0, 0, 0, 0, 0},                   // no weekday
        {"Tue, 1O Jun 2003 04:00:00 GMT", 0, 0, 0, 0, 0},              // a letter in the day
        {"Tue, 31 Jun 2003 04:00:00 GMT", 0, 0, 0, 0, 0},
        {"Tue, 10 Jun 2003 24:00:00 GMT", 0, 0, 0, 0, 0},
        {"Tue, 10 Jun 2003 04:60:00 GMT", 0, 0, 0, 0, 0},
        {"2003-13-10 04:00:00", 0, 0, 0, 0, 0},                        // month 13
        {"2003-06-10 04:00:00 +2500", 0, 0, 0, 0, 0},
        {"20030610", 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // All fields start at 1, so a refused text that had already stored part of its result
        // would be noticed.
        CPT t{1, 1, 1, 1, 1};
        EXPECT_EQ(CPT_STRING_TO_CPT_RFC822(c.text, &t), c.ok);
        // Success sets the frames to 0, since a mail date has none.
        const CPT want = c.ok ? CPT{c.h, c.m, c.s, 0, c.day} : CPT{1, 1, 1, 1, 1};
        EXPECT_EQ(stampText(t), stampText(want));
    }
    // A null text is refused before the null target matters.
    EXPECT_EQ(CPT_STRING_TO_CPT_RFC822(nullptr, nullptr), 0);
}

// The application's own resource file carries the words of list 2051: the
// texts above come out the same with it as with the test's list.
TEST_F(DateTextTest, ApplicationResourcesCarryTheDateWords)
{
    // SetUp has already registered the test's own list. It has to go before the application's
    // resources are loaded, so that the words below come from those.
    _CP_RES_KILL();
    _CP_RES_INIT();
    CPD d{};
    d.days = 2;
    uint8_t out[256];
    CPD_TO_STRING(&d, out);
    EXPECT_EQ(TEST_STR(out), "2 days");
    // This text uses three more words of the list, the placeholders for day, month and year.
    DT_GET_DATE_FORMAT_STR(out);
    EXPECT_EQ(TEST_STR(out), "MM/DD/YYYY");
}
