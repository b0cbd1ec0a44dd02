// Calendar: day numbers against the standard library's civil calendar,
// ISO weeks against strftime, Easter against an independent table,
// holidays, mean full moons, names and the GMT offset.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "keld_paths.h"
#include "core/calendar.h"
#include "platform/wallclock.h"
#include "dates.h"
#include "support/support.h"

namespace {
using namespace std::chrono;

// Day 0 is 1582-10-15, and earlier days are negative.
constexpr int32_t kDay1970 = 141427;  // 1970-01-01

// Counts with std::chrono from 1970 and shifts by kDay1970. 1582-10-15 lies 141427 days before
// 1970, so it gives -141427 + 141427 = 0.
int32_t oracleGdn(int y, unsigned m, unsigned d)
{
    return int32_t((sys_days{year{y} / month{m} / day{d}} - sys_days{year{1970} / January / 1}).count()) + kDay1970;
}

// Only gdn is filled in; DT_GDN_TO_DATE works out the rest, including the weekday and the valid
// mark.
DT_DATE fromGdn(int32_t gdn)
{
    DT_DATE d{};
    d.gdn = gdn;
    DT_GDN_TO_DATE(&d);
    return d;
}

DT_DATE fromYmd(int y, int m, int d) { return fromGdn(TEST_GDN(y, m, d)); }

// The number after the slash is the weekday, 1 for Sunday to 7 for Saturday, so comparing two of
// these strings checks the weekday too.
std::string ymd(const DT_DATE &d)
{
    char b[32];
    snprintf(b, sizeof b, "%04d-%02d-%02d/%d", d.year, d.month, d.day, d.dow);
    return b;
}

struct CalendarTest : ::testing::Test {
    void SetUp() override
    {
        // Set before _DTU_INIT, because the names and the date order tested below are those of the
        // C locale.
        setenv("LC_ALL", "C", 1);
        _DTU_INIT();
    }
    // Lets go of the fixed time, which would otherwise stay in force for later tests.
    void TearDown() override { PLAT_WALLCLOCK_FIX(0, 0, 0, 0); }
};
}  // namespace

TEST_F(CalendarTest, DayNumbersMatchTheCivilCalendar)
{
    // Day -1 is 1582-10-14: the Gregorian rules simply run on backwards, without the gap of the
    // historical changeover.
    const struct {
        int32_t gdn;
        const char *date;
    } anchors[] = {
        {0, "1582-10-15/6"},       {-1, "1582-10-14/5"},      {117320, "1904-01-01/6"},
        {150278, "1994-03-27/1"},  {166994, "2040-01-01/1"},  {-577735, "0001-01-01/2"},
        {kDay1970, "1970-01-01/5"},
    };
    for (const auto &a : anchors) {
        SCOPED_TRACE(a.gdn);
        const DT_DATE d = fromGdn(a.gdn);
        EXPECT_EQ(ymd(d), a.date);
        EXPECT_EQ(d.valid, 1);
        EXPECT_EQ(fromYmd(d.year, d.month, d.day).gdn, a.gdn);
    }
    // Years 1 to about 4300, in uneven steps over every part of the cycles.
    int bad = 0;
    // 13 has no factor in common with 7, so the steps pass through every weekday. The loop gives
    // up after three failures, or one broken rule would fill the output with thousands of lines.
    for (int32_t g = -577735; g < 1000000 && bad < 3; g += 13) {
        const DT_DATE d = fromGdn(g);
        const int32_t want = oracleGdn(d.year, unsigned(d.month), unsigned(d.day));
        const DT_DATE back = fromYmd(d.year, d.month, d.day);
        if (want != g || back.gdn != g || back.dow != d.dow) {
            ADD_FAILURE() << g << " -> " << ymd(d) << " (oracle " << want << ", back " << back.gdn << ")";
            bad++;
        }
    }
    // Day -1 is a Thursday, 5, and day -8 the Thursday before. The plain remainder -8 % 7 is -1 in
    // C++, so the weekday needs a correction below zero.
    EXPECT_EQ(DT_DOW(-8), 5);  // negative days keep a non-negative weekday

    const struct {
        // 1900 and 2100 are divisible by 100 but not by 400, so February has 28 days. Months 0 and
        // 13 give 0.
        int month, year, days;
    } lengths[] = {{2, 1900, 28}, {2, 2000, 29}, {2, 2004, 29}, {2, 2100, 28}, {12, 2100, 31}, {0, 2000, 0}, {13, 2000, 0}};
    for (const auto &l : lengths) EXPECT_EQ(DT_MONTHLEN(l.month, l.year), l.days) << l.month << "/" << l.year;
    // Rounds down, where C++ division would cut -7 / 2 to -3.
    EXPECT_EQ(DT_LFLOOR(-7, 2), -4);
    EXPECT_EQ(DT_LABS(-7), 7);

    DT_DATE m = fromYmd(2004, 2, 17);
    // Changes the date in place and the weekday with it. The month start is then taken from this
    // result and not from the 17th.
    DT_GET_MONTH_END(&m);
    EXPECT_EQ(ymd(m), "2004-02-29/1");
    DT_GET_MONTH_START(&m);
    EXPECT_EQ(ymd(m), "2004-02-01/1");
}

TEST_F(CalendarTest, IsoWeeks)
{
    const DT_DATE jan2005 = fromYmd(2005, 1, 1), dec2008 = fromYmd(2008, 12, 29);
    // 1 January 2005 is a Saturday and still belongs to week 53 of 2004, while 29 December 2008 is
    // a Monday and opens week 1 of 2009.
    EXPECT_EQ(DT_GETWEEKNUM(&jan2005), 53);
    EXPECT_EQ(DT_GETWEEKNUM(&dec2008), 1);
    EXPECT_EQ(DT_WEEK53(2004), 1);
    EXPECT_EQ(DT_WEEK53(2005), 0);
    DT_DATE first, last;
    // 2005 has no week 53, so 60 becomes 52, which runs over into the next year.
    DT_GETWEEKDATA(60, 2005, &first, &last);  // capped at week 52
    EXPECT_EQ(ymd(first), "2005-12-26/2");
    EXPECT_EQ(ymd(last), "2006-01-01/1");
    DT_GETWEEKDATA(1, 2009, &first, &last);
    EXPECT_EQ(ymd(first), "2008-12-29/2");

    // Every day of 1970-2100 against the C library's ISO week (%V).
    int bad = 0;
    for (int32_t g = kDay1970; g < oracleGdn(2101, 1, 1) && bad < 3; g++) {
        const DT_DATE d = fromGdn(g);
        // strftime takes %V from the year, weekday and day of the year as given and does not
        // derive them from month and day, so all of them must be right. tm_wday counts from Sunday
        // as 0, hence dow - 1.
        struct tm tm{};
        tm.tm_year = d.year - 1900;
        tm.tm_mon = d.month - 1;
        tm.tm_mday = d.day;
        tm.tm_wday = d.dow - 1;
        tm.tm_yday = g - oracleGdn(d.year, 1, 1);
        char v[8];
        strftime(v, sizeof v, "%V", &tm);
        if (DT_GETWEEKNUM(&d) != atoi(v)) {
            ADD_FAILURE() << ymd(d) << ": week " << int(DT_GETWEEKNUM(&d)) << ", strftime " << v;
            bad++;
        }
    }
}

TEST_F(CalendarTest, EasterAndHolidays)
{
    std::ifstream f(TEST_DATA_DIR "/core/easter.txt");
    ASSERT_TRUE(f) << "easter.txt";
    std::string line;
    int years = 0;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        int y, m, d;
        ASSERT_EQ(sscanf(line.c_str(), "%d %d %d", &y, &m, &d), 3);
        DT_DATE in{}, out{};
        // The year is all the input that DT_GETEASTER gets here; the other fields stay 0.
        in.year = int16_t(y);
        DT_GETEASTER(&in, &out);
        EXPECT_EQ(ymd(out), ymd(fromYmd(y, m, d))) << y;
        years++;
    }
    // Guards against a shortened table, which would otherwise pass with fewer years checked.
    EXPECT_EQ(years, 201);

    // 2024: Easter Sunday is 31 March.
    const struct {
        int m, d, kind;
    } days[] = {
        {3, 29, DT_HOLIDAY_GOOD_FRIDAY}, {3, 30, DT_HOLIDAY_NONE},    {3, 31, DT_HOLIDAY_EASTER},
        {4, 1, DT_HOLIDAY_EASTER},       {5, 9, DT_HOLIDAY_ASCENSION}, {5, 19, DT_HOLIDAY_WHITSUN},
        {5, 20, DT_HOLIDAY_WHITSUN},     {5, 21, DT_HOLIDAY_NONE},    {12, 24, DT_HOLIDAY_NONE},
        {12, 25, DT_HOLIDAY_CHRISTMAS},  {12, 26, DT_HOLIDAY_CHRISTMAS}, {1, 1, DT_HOLIDAY_NEW_YEAR},
        {1, 2, DT_HOLIDAY_NONE},
    };
    for (const auto &h : days) {
        const DT_DATE d = fromYmd(2024, h.m, h.d);
        EXPECT_EQ(DT_ISCELEBRATIONDAY(&d), h.kind) << ymd(d);
    }
}

TEST_F(CalendarTest, MeanFullMoons)
{
    const struct {
        int32_t from, moon;
    } cases[] = {
        {150278, 150278},  // a search from a full-moon day finds that day
        {150279, 150308},  {150277, 150278}, {150249, 150249}, {150248, 150249}, {117320, 117322},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from);
        const DT_DATE from = fromGdn(c.from);
        DT_DATE out{};
        DT_GET_FIRSTFULLMOON(&from, &out);
        EXPECT_EQ(out.gdn, c.moon);
        EXPECT_EQ(DT_ISFULLMOON(&out), 1);
        EXPECT_EQ(DT_ISFULLMOON(&from), c.from == c.moon);
    }
}

TEST_F(CalendarTest, BreakdownNamesAndOffset)
{
    const CPT t{14, 30, 5, 12, oracleGdn(2008, 1, 15)};
    CPT_INFO info;
    CPT_TO_CPT_INFO(&t, &info);
    EXPECT_EQ(info.year, 2008);
    EXPECT_EQ(info.month, 1);
    EXPECT_EQ(info.day, 15);
    EXPECT_EQ(info.dow, 3);
    EXPECT_EQ(info.week, 3);
    EXPECT_EQ(info.flags, CPT_INFO_F_LEAP);
    // Packs four fields into one number, two digits each: 14:30:05:12 becomes 14300512.
    EXPECT_EQ(info.hours * 1000000 + info.minutes * 10000 + info.seconds * 100 + info.frames, 14300512);
    CPT back{};
    EXPECT_EQ(CPT_INFO_TO_CPT(&info, &back), 1);
    EXPECT_EQ(std::memcmp(&back, &t, sizeof t), 0);

    PLAT_WALLCLOCK_FIX(1, 1200000000, 0, 0);  // 2008-01-10 21:20 UTC
    DT_DATE today{};
    DT_GETCURRENT(&today);
    EXPECT_EQ(ymd(today), "2008-01-10/5");
    EXPECT_EQ(DT_GETCURRENTYEAR(), 2008);

    uint8_t s[256];
    DT_GETMONTHNAME(9, s, 0);
    EXPECT_EQ(TEST_STR(s), "September");
    DT_GETMONTHNAME(9, s, 1);
    // The last argument picks the short form. A month or weekday out of range gives an empty
    // string and does not leave the old text in the buffer.
    EXPECT_EQ(TEST_STR(s), "Sep");
    DT_GETMONTHNAME(13, s, 0);
    EXPECT_EQ(TEST_STR(s), "");
    DT_GETDAYNAME(1, s, 0);
    EXPECT_EQ(TEST_STR(s), "Sunday");
    DT_GETDAYNAME(7, s, 1);
    EXPECT_EQ(TEST_STR(s), "Sat");
    DT_GETDAYNAME(0, s, 1);
    EXPECT_EQ(TEST_STR(s), "");
    EXPECT_EQ(DT_GETDATESEP(), '/');  // the C locale: %m/%d/%y
    EXPECT_EQ(DT_GET_SHORTDATE_FORMAT(), DT_ORDER_MDY);

    // Date formats as locales give them.
    const struct {
        const char *fmt;
        uint8_t order;
        char sep;
        uint8_t monthZero, dayZero;
    } formats[] = {
        {"%m/%d/%y", DT_ORDER_MDY, '/', 1, 1}, {"%d.%m.%Y", DT_ORDER_DMY, '.', 1, 1},
        {"%F", DT_ORDER_YMD, '-', 1, 1},       {"%D", DT_ORDER_MDY, '/', 1, 1},
        {"%e/%m/%Y", DT_ORDER_DMY, '/', 1, 0}, {"%-m/%-d/%y", DT_ORDER_MDY, '/', 0, 0},
        {"%Y. %m. %d.", DT_ORDER_YMD, '.', 1, 1},
        {"%Y\xe5\xb9\xb4%m\xe6\x9c\x88%d\xe6\x97\xa5", DT_ORDER_YMD, '/', 1, 1},  // no ASCII separator
    };
    for (const auto &f : formats) {
        SCOPED_TRACE(f.fmt);
        // Writes the shared gDT_INTL, so all four values must be set anew on each call or one row
        // would show through in the next.
        _DTU_DATE_FORMAT(f.fmt);
        EXPECT_EQ(gDT_INTL.order, f.order);
        EXPECT_EQ(gDT_INTL.separator, uint8_t(f.sep));
        EXPECT_EQ(gDT_INTL.monthLeadingZero, f.monthZero);
        EXPECT_EQ(gDT_INTL.dayLeadingZero, f.dayZero);
    }

    const struct {
        int32_t offset;
        uint8_t sign;
        const char *time;
        uint32_t frames;
    } offsets[] = {
        {3600, 1, "01:00:00:00", 90000},
        {0, 1, "00:00:00:00", 0},
        {-19800, 0, "05:30:00:00", 495000},
        {36000, 1, "10:00:00:00", 900000},  // beyond 9 hours: no wrap
        {-43200, 0, "12:00:00:00", 1080000},
    };
    for (const auto &o : offsets) {
        SCOPED_TRACE(o.offset);
        PLAT_WALLCLOCK_FIX(1, 1200000000, 0, o.offset);
        int32_t gmt = 0;
        EXPECT_EQ(CPT_GET_WORLDWIDE_LOCATION(nullptr, nullptr, nullptr, &gmt), 1);
        EXPECT_EQ(gmt, o.offset);
        CPD d;
        // 9 is neither of the two answers, so a sign that was not written would show.
        uint8_t sign = 9;
        EXPECT_EQ(CPT_GET_GMT_OFFSET(&d, &sign), 1);
        EXPECT_EQ(sign, o.sign);
        char b[16];
        snprintf(b, sizeof b, "%02u:%02u:%02u:%02u", d.hours, d.minutes, d.seconds, d.frames);
        EXPECT_EQ(std::string(b), o.time);
        EXPECT_EQ(d.frameCount, o.frames);
    }
    CPD d;
    // The sign is not optional: without it the direction would be lost, and the call answers 0.
    EXPECT_EQ(CPT_GET_GMT_OFFSET(&d, nullptr), 0);
}
