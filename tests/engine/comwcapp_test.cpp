// Wire stories: the two agency layouts, the header forms, marked lines,
// the text range and the trailer's time with its century and zone.
#include <gtest/gtest.h>

#include <string>

#include "core/calendar.h"
#include "engine/comwcapp.h"

namespace comwcapp_test {

std::string wireStory(const std::string &body) { return "\x01" + body + "\x04"; }

int32_t wireParse(const std::string &s, KELDCOM_WCAP_STORY *out)
{
    *out = {};
    return KELDCOM_WCAP_PARSE(reinterpret_cast<const uint8_t *>(s.data()), uint32_t(s.size()), out);
}

std::string wirePstr(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

int32_t wireDay(int y, int m, int d)
{
    DT_DATE date{};
    date.year = int16_t(y);
    date.month = int16_t(m);
    date.day = int16_t(d);
    DT_DATE_TO_GDN(&date);
    return date.gdn;
}

TEST(WireStoryParse, HeadersTable)
{
    struct Case {
        std::string body;
        int32_t result;
        uint32_t number, priority;
        std::string category;
    } cases[] = {
        {"ANP1 anything\r", 1, 0, 0, ""},              // ANP: accepted, nothing filled
        {"ANPx\r", 0, 0, 0, ""},                       // ANP needs its digit
        {"V123 4i\r", 1, 123, 4, "International"},
        {"V123 4s rest ignored\r", 1, 123, 4, "Sport"},
        {"V123 4f\r", 1, 123, 4, "Financial"},
        {"V123 4q\r", 1, 123, 4, "Unknown: 'q'"},
        {"V123X\r", 0, 0, 0, ""},                      // number not ended by a blank
        {"V123 x\r", 0, 0, 0, ""},                     // priority not a digit
        {"V1234\r", 1, 1234, 0, ""},                   // the line ends after the number
        {"v555\x1f" "7Politics and more\r", 1, 555, 7, "Politics and mo"},   // cut to 15
        {"v555 7Politics\r", 0, 0, 0, ""},             // separator missing
        {"v555\x1fX\r", 0, 0, 0, ""},                  // priority missing
        {"X123 4i\r", 0, 0, 0, ""},                    // unknown agency
    };
    for (const Case &c : cases) {
        KELDCOM_WCAP_STORY st;
        EXPECT_EQ(wireParse(wireStory(c.body), &st), c.result) << c.body;
        if (c.result != 1) continue;
        EXPECT_EQ(st.number, c.number) << c.body;
        EXPECT_EQ(st.priority, c.priority) << c.body;
        EXPECT_EQ(wirePstr(st.category), c.category) << c.body;
        EXPECT_EQ(st.title[0], 0);
    }
    KELDCOM_WCAP_STORY st;
    EXPECT_EQ(wireParse("V123 4i\r\x04", &st), 0);       // no SOH
    EXPECT_EQ(wireParse("\x01V123 4i\r", &st), 0);        // no EOT
}

TEST(WireStoryParse, MarkedLinesAndTextRange)
{
    // Head marks are replaced by the text's; '=' ends a non-marked line;
    // a last '<' is dropped; a third mark is ignored.
    const std::string s = wireStory("V100 1i\r^head<\r\x02^word=\r^first<\n^second\r^third\r\x03" "AP-01/01/20 1200UTC<\r");
    KELDCOM_WCAP_STORY st;
    ASSERT_EQ(wireParse(s, &st), 1);
    EXPECT_EQ(s.substr(st.markOffset[0], st.markLength[0]), "first");
    EXPECT_EQ(s.substr(st.markOffset[1], st.markLength[1]), "second");
    EXPECT_EQ(s[st.textOffset], '\x02');
    EXPECT_EQ(s[st.textOffset + st.textLength], '\x03');

    // Without STX the head's marks stay; a 300-byte mark keeps all its bytes.
    const std::string longWord(300, 'w');
    const std::string s2 = wireStory("V200 1i\r^" + longWord + "<\r^\r");
    ASSERT_EQ(wireParse(s2, &st), 1);
    EXPECT_EQ(st.markLength[0], 300u);
    EXPECT_EQ(s2.substr(st.markOffset[0], 300), longWord);
    EXPECT_EQ(st.markLength[1], 0u);   // "^" alone is too short
}

TEST(WireStoryParse, TrailerTime)
{
    // Within 50 years of any year from 1957 to 2057, "07" is 2007.
    struct Case {
        std::string trailer;
        int32_t day;   // 0: no time
        uint8_t hours, minutes;
    } cases[] = {
        {"AP-24/12/07 2355EST<", wireDay(2007, 12, 25), 6, 55},
        {"AP-24/12/07 2355GMT<", wireDay(2007, 12, 24), 23, 55},
        {"AP-24/12/07 2355EST", 0, 0, 0},   // no closing '<'
        {"XP-24/12/07 2355EST<", 0, 0, 0},  // not AP
        {"AP-31/02/07 1000EST<", 0, 0, 0},  // no such day
        {"AP-24/12<", 0, 0, 0},             // too short
    };
    for (const Case &c : cases) {
        KELDCOM_WCAP_STORY st;
        ASSERT_EQ(wireParse(wireStory("V900 1i\r\x02text\x03\r\r" + c.trailer + "\rAP-01/01/01 0101EST<\r"), &st), 1)
            << c.trailer;
        EXPECT_EQ(st.time.day, c.day) << c.trailer;
        EXPECT_EQ(st.time.hours, c.hours) << c.trailer;
        EXPECT_EQ(st.time.minutes, c.minutes) << c.trailer;
    }
    // The century follows the current year both ways.
    struct Century {
        const char *yy;
        int32_t current, year;
    } centuries[] = {{"80", 2026, 1980}, {"10", 2070, 2110}, {"80", 2125, 2080}, {"30", 2026, 2030}};
    for (const Century &c : centuries) {
        const std::string story = wireStory(std::string("V900 1i\r\x02t\x03" "AP-01/06/") + c.yy + " 0000UTC<\r");
        KELDCOM_WCAP_STORY st;
        ASSERT_EQ(_KELDCOM_WCAP_PARSE_AP(reinterpret_cast<const uint8_t *>(story.data()), uint32_t(story.size()), &st,
                                         c.current), 1);
        EXPECT_EQ(st.time.day, wireDay(c.year, 6, 1)) << c.yy << " in " << c.current;
    }
}

}  // namespace comwcapp_test
