#include "core/timecode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

using F = CTimeCode::EFormat;

TEST(TimeCode, SetFrameAndLabelsByFormat)
{
    struct Case {
        F format;
        int32_t d;
        uint8_t h, m, s, f;
        int32_t frame;
        const char *text;
    };
    const Case cases[] = {
        {CTimeCode::eFormat2997, 0, 0, 1, 0, 2, 1800, "00:01:00;02"},   // first label after the drop
        {CTimeCode::eFormat2997, 0, 0, 10, 0, 0, 17982, "00:10:00;00"}, // tenth minute keeps its labels
        {CTimeCode::eFormat2997, 1, 0, 0, 0, 0, 2589408, "00:00:00;00"},
        {CTimeCode::eFormat2997, 0, 23, 59, 59, 29, 2589407, "23:59:59;29"},
        {CTimeCode::eFormat5994, 0, 0, 1, 0, 4, 3600, "00:01:00;04"},
        {CTimeCode::eFormat2398, 0, 0, 1, 0, 2, 1440, "00:01:00;02"},
        {CTimeCode::eFormat25, 0, 10, 0, 0, 0, 900000, "10:00:00:00"},
        {CTimeCode::eFormat25, -1, 23, 59, 59, 24, -1, "23:59:59:24"},
        {CTimeCode::eFormat30, 0, 1, 2, 3, 4, 111694, "01:02:03:04"},
        {CTimeCode::eFormat100, 0, 23, 59, 59, 99, 8639999, "23:59:59:99"},
        {CTimeCode::eFormat24, 2, 0, 0, 0, 1, 2 * 2073600 + 1, "00:00:00:01"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(CTimeCode::GetFormatText(c.format)) + " " + c.text);
        CTimeCode tc(7, c.format);
        ASSERT_TRUE(tc.SetFrame(c.d, c.h, c.m, c.s, c.f));
        EXPECT_EQ(tc.m_Frame, c.frame);
        EXPECT_EQ(tc.GetAsString(), c.text);
        int32_t d;
        uint8_t h, m, s, f;
        ASSERT_TRUE(tc.GetAsDHMSF(d, h, m, s, f));
        EXPECT_EQ(d, c.d);
        EXPECT_EQ(std::to_string(h) + ":" + std::to_string(m) + ":" + std::to_string(s) + ":" + std::to_string(f),
                  std::to_string(c.h) + ":" + std::to_string(c.m) + ":" + std::to_string(c.s) + ":" +
                      std::to_string(c.f));
    }
}

// Every frame of the first eleven minutes and a stride through the day
// breaks down into a label that sets the same frame again, and labels of
// drop formats never show a dropped frame number.
TEST(TimeCode, DropFrameLabelsRoundTrip)
{
    for (F format : {CTimeCode::eFormat2997, CTimeCode::eFormat5994, CTimeCode::eFormat2398, CTimeCode::eFormat25}) {
        SCOPED_TRACE(CTimeCode::GetFormatText(format));
        const CTimeCode::SInfo &r = CTimeCode::TimeCodeInfo[format];
        const int32_t perDay = 144 * r.perTenMinutes;
        int failures = 0;
        for (int32_t frame = 0; frame < perDay && failures < 5; frame += frame < 11 * r.perMinute ? 1 : 997) {
            CTimeCode tc(frame, format), back(0, format);
            int32_t d;
            uint8_t h, m, s, f;
            tc.GetAsDHMSF(d, h, m, s, f);
            back.SetFrame(d, h, m, s, f);
            const bool dropped = r.droppedPerMinute && s == 0 && m % 10 != 0 && f < r.droppedPerMinute;
            if (back.m_Frame != frame || dropped) {
                ADD_FAILURE() << "frame " << frame << " -> " << tc.GetAsString() << " -> " << back.m_Frame;
                failures++;
            }
        }
    }
}

TEST(TimeCode, NegativeFramesAndFormatsWithoutRate)
{
    struct Case {
        int32_t frame, normal, day;
        const char *text;
    };
    const Case cases[] = {
        {-1, 2159999, -1, "23:59:59:24"},
        {-2160000, 0, -1, "00:00:00:00"},
        {-2160001, 2159999, -2, "23:59:59:24"},
        {INT32_MIN, int32_t((2160000 - (2147483648LL % 2160000)) % 2160000), -995, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frame);
        const CTimeCode tc(c.frame, CTimeCode::eFormat25);
        EXPECT_EQ(CTimeCode::NormalizeFrameNumber(tc), c.normal);
        int32_t d;
        uint8_t h, m, s, f;
        tc.GetAsDHMSF(d, h, m, s, f);
        EXPECT_EQ(d, c.day);
        if (c.text) {
            EXPECT_EQ(tc.GetAsString(), c.text);
        }
    }

    for (uint8_t format : {9, 10, 255}) {
        CTimeCode tc(12345, F(format));
        EXPECT_FALSE(tc.SetFrame(0, 1, 2, 3, 4));
        EXPECT_EQ(tc.m_Frame, 12345);
        EXPECT_EQ(CTimeCode::NormalizeFrameNumber(tc), 0);
        int32_t d = 7;
        uint8_t h = 1, m = 1, s = 1, f = 1;
        EXPECT_TRUE(tc.GetAsDHMSF(d, h, m, s, f));
        EXPECT_EQ(d + h + m + s + f, 0);
        EXPECT_EQ(tc.GetAsString(), "00:00:00:00");
    }
}

TEST(TimeCode, RatesAndNames)
{
    struct Case {
        uint8_t format;
        uint32_t num, den;
        const char *name;
    };
    const Case cases[] = {
        {0, 25, 1, "25"},     {1, 30000, 1001, "29.97"}, {4, 60000, 1001, "59.94"},
        {7, 23976, 1000, "23.98"}, {8, 100, 1, "100"}, {9, 0, 0, "Unknown"}, {12, 0, 0, "Unknown"},
    };
    for (const Case &c : cases) {
        uint32_t n = 99, d = 99;
        CTimeCode::GetFrameRate(F(c.format), n, d);
        EXPECT_EQ(n, c.num) << int(c.format);
        EXPECT_EQ(d, c.den) << int(c.format);
        EXPECT_EQ(CTimeCode::GetFormatText(F(c.format)), c.name);
    }
}

// ------------------------------------------------------------- real time

TEST(RealTime, ConstructAndBreakDown)
{
    EXPECT_EQ(CRealTime(1970, 1, 1, 0, 0, 0, 0, 0, true).m_Time, 116444736000000000);
    EXPECT_EQ(CRealTime(1601, 1, 1, 0, 0, 0, 0, 0, true).m_Time, 0);
    // One second before 1970 is a time, not the platform's error value.
    EXPECT_EQ(CRealTime(1969, 12, 31, 23, 59, 59, 0, 0, true).m_Time, 116444736000000000 - 10000000);

    struct Case {
        uint16_t y, mo, d, h, mi, s, ms, us, dow;
    };
    const Case cases[] = {
        {2005, 1, 1, 7, 8, 9, 45, 678, 6},
        {1969, 12, 31, 23, 59, 59, 500, 1, 3},  // before 1970: parts stay positive
        {2100, 2, 28, 12, 0, 0, 999, 999, 0},   // past 2038
        {1601, 1, 1, 0, 0, 0, 0, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.y);
        const CRealTime t(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms, c.us, true);
        _SYSTEMTIME st;
        uint16_t us;
        ASSERT_TRUE(t.GetSystemTime(st, &us, true));
        EXPECT_EQ(st.wYear, c.y);
        EXPECT_EQ(st.wMonth, c.mo);
        EXPECT_EQ(st.wDay, c.d);
        EXPECT_EQ(st.wDayOfWeek, c.dow);
        EXPECT_EQ(st.wHour, c.h);
        EXPECT_EQ(st.wMinute, c.mi);
        EXPECT_EQ(st.wSecond, c.s);
        EXPECT_EQ(st.wMilliseconds, c.ms);
        EXPECT_EQ(us, c.us);
        EXPECT_EQ(CRealTime(st, us, true).m_Time, t.m_Time);
    }

    // Local time round trip, whatever the zone.
    const CRealTime local(2020, 6, 1, 9, 59, 0, 0, 0, false);
    _SYSTEMTIME st;
    ASSERT_TRUE(local.GetSystemTime(st, nullptr, false));
    EXPECT_EQ(st.wHour, 9);
    EXPECT_EQ(st.wMinute, 59);

    const int64_t wall = (int64_t(time(nullptr)) * 10000000) + CRealTime::kUnixEpoch;
    EXPECT_NEAR(double(CRealTime::GetTheCurrentTime().m_Time - wall), 0.0, 3e7);
}

TEST(RealTime, CalendarDaysAndWeeks)
{
    struct Month {
        int32_t y, m, days;
    };
    for (const Month &c : {Month{2000, 2, 29}, {1900, 2, 28}, {2004, 2, 29}, {2001, 2, 28}, {2001, 4, 30},
                           {2001, 12, 31}, {2001, 0, -1}, {2001, 13, -1}})
        EXPECT_EQ(CRealTime::GetDaysInMonth(c.y, c.m), c.days) << c.y << "-" << c.m;

    EXPECT_EQ(CRealTime(2004, 3, 1, 0, 0, 0, 0, 0, true).GetDayOfYear(true), 61);
    EXPECT_EQ(CRealTime(2005, 3, 1, 0, 0, 0, 0, 0, true).GetDayOfYear(true), 60);
    EXPECT_EQ(CRealTime(2004, 12, 31, 0, 0, 0, 0, 0, true).GetDayOfYear(true), 366);

    struct Week {
        int32_t algo, first;
        uint16_t y, m, d;
        int32_t week, year;
    };
    const Week cases[] = {
        {2, 1, 2005, 1, 1, 53, 2004},  // Saturday: last ISO week of 2004
        {2, 1, 2008, 12, 29, 1, 2009}, // Monday: first ISO week of 2009
        {2, 1, 2009, 12, 31, 53, 2009},
        {2, 1, 2010, 1, 3, 53, 2009},
        {2, 1, 2010, 1, 4, 1, 2010},
        {2, 1, 2021, 1, 3, 53, 2020},  // 2020 is a leap year starting on a Wednesday
        {2, 1, 2019, 1, 1, 1, 2019},
        {0, 1, 2005, 1, 7, 1, 2005},
        {0, 1, 2005, 1, 8, 2, 2005},
        {1, 1, 2005, 1, 1, 1, 2005},   // weeks from Monday: Saturday 1 January is in week 1
        {1, 1, 2005, 1, 3, 2, 2005},
        {1, 1, 2005, 12, 26, 1, 2006}, // its week holds 1 January 2006
        {1, 1, 2005, 12, 25, 52, 2005},
        {1, 0, 2005, 1, 2, 2, 2005},   // weeks from Sunday
        {1, 0, 2005, 1, 1, 1, 2005},
    };
    const int32_t algo = CRealTime::m_WeekAlgo, first = CRealTime::m_FirstDayOfWeek;
    for (const Week &c : cases) {
        SCOPED_TRACE(::testing::Message() << "algo " << c.algo << " " << c.y << "-" << c.m << "-" << c.d);
        CRealTime::m_WeekAlgo = c.algo;
        CRealTime::m_FirstDayOfWeek = c.first;
        int32_t year = 0;
        EXPECT_EQ(CRealTime(c.y, c.m, c.d, 12, 0, 0, 0, 0, true).GetWeek(true, &year), c.week);
        EXPECT_EQ(year, c.year);
    }
    CRealTime::m_WeekAlgo = 7;
    EXPECT_EQ(CRealTime(2005, 1, 1, 12, 0, 0, 0, 0, true).GetWeek(true), -1);
    CRealTime::m_WeekAlgo = algo;
    CRealTime::m_FirstDayOfWeek = first;
}

TEST(RealTime, FormatCodes)
{
    const CRealTime t(2005, 1, 1, 7, 8, 9, 45, 678, true);  // a Saturday
    struct Case {
        const char *pattern, *text;
    };
    const Case cases[] = {
        {"%A %a %B %b %N %n", "Saturday Sat January Jan januari jan"},
        {"%D.%O.%Y %H:%M:%S", "01.01.2005 07:08:09"},
        {"%d-%o-%Y %h:%M:%S.%03L.%C", "1-1-2005 7:08:09.045.678"},
        {"%L|%03L|%l|%c|%5c", "45|045|05|678|  678"},
        {"%W/%G %w %g", "53/2004 53 04"},
        {"%X %x %y %m %s", "1 31 05 8 9"},
        {"[%-10A][%10a][%.3B]", "[Saturday  ][       Sat][Jan]"},
        {"%q %-5q %% %05%", "%q %-5q % %"},
        {"no codes", "no codes"},
        {"ends%", "ends"},
        {"ends%05", "ends"},
    };
    for (const Case &c : cases) EXPECT_EQ(t.Format(c.pattern, true), c.text) << c.pattern;

    // Hundredths round but stop at 99.
    EXPECT_EQ(CRealTime(2005, 1, 1, 0, 0, 0, 999, 0, true).Format("%l", true), "99");
    EXPECT_EQ(CRealTime(2005, 1, 1, 0, 0, 0, 994, 0, true).Format("%l", true), "99");
    EXPECT_EQ(CRealTime(2005, 1, 1, 0, 0, 0, 4, 0, true).Format("%l", true), "00");
}

TEST(RealTime, FormatStaysInsideItsBuffer)
{
    const CRealTime t(2005, 1, 1, 7, 8, 9, 45, 678, true);
    EXPECT_EQ(t.Format(std::string(300, 'x').c_str(), true), std::string(241, 'x'));
    // A code read at 240 characters is still written in full.
    EXPECT_EQ(t.Format((std::string(240, 'x') + "%A%A").c_str(), true), std::string(240, 'x') + "Saturday");
    // Widths larger than the buffer, or than printf can count, are cut.
    EXPECT_EQ(t.Format("%0300d", true).size(), 255u);
    EXPECT_EQ(t.Format("ab%99999999999d", true).substr(0, 2), "ab");
    EXPECT_EQ(t.Format(nullptr, true), "");
}

TEST(RealTimeSpan, FormatCodes)
{
    const int64_t s = 10000000;
    struct Case {
        int64_t span;
        const char *pattern, *text;
    };
    const Case cases[] = {
        {-15 * s / 10, "%n%h:%M:%S.%03L.%C", "-0:00:01.500.000"},
        {15 * s / 10, "%n%h:%M:%S.%03L.%C", "0:00:01.500.000"},
        {15 * s / 10, "%N|%n|%d|%w", "+|||"},
        {-1, "%N%C%c", "-0000"},
        {-10, "%N%C", "-001"},
        {(86400 + 7384) * s + 5678000, "%d%H:%M:%S", "1 02:03:04"},
        {(86400 + 7384) * s + 5678000, "%D|%T|%W|%i|%l|%L|%c", "1|26|0|5|56|567|800"},
        {8 * 86400 * s, "%w%d%05D", "1 8 00008"},
        {(99 * 3600) * s, "%T %h %H", "99 3 03"},
        {0, "%q%-3q%%", "%q%-3q%"},
        {INT64_MIN, "%n%D", "-10675199"},
    };
    for (const Case &c : cases) EXPECT_EQ(CRealTimeSpan(c.span).Format(c.pattern), c.text) << c.pattern;
}
