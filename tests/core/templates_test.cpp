// Format templates: shapes of dates, stamps and codes; blanks; bad templates.
#include <gtest/gtest.h>

#include <string>

#include "core/calendar.h"
#include "core/strings.h"
#include "core/templates.h"

namespace {
struct Check {
    int32_t result = 0;
    std::string after;   // the text afterwards
};
Check run(const std::string &format, const std::string &text, int32_t removeBlanks = 0)
{
    STR255 f, t;
    STR_C2P(format.c_str(), f);
    t[0] = uint8_t(text.size());
    text.copy(reinterpret_cast<char *>(t + 1), text.size());
    Check c;
    c.result = STR_HAS_VALID_FORMAT(f, t, removeBlanks);
    c.after.assign(reinterpret_cast<char *>(t + 1), t[0]);
    return c;
}
const char *kDate = "%v#1-31%s%v#1-12%s%n#4-4";
const char *kIso = "%d%d%d%d-%d%d-%d%dT%d%d:%d%d:%d%d";
}  // namespace

TEST(StrHasValidFormat, MatchesTheTemplateTable)
{
    struct Case { const char *format; std::string text; int32_t want; };
    const Case cases[] = {
        {kDate, "24-12-2005", 1},
        {kDate, "1-1-1999", 1},
        {kDate, "32-12-2005", 0},            // day over its range
        {kDate, "0-12-2005", 0},             // and under it
        {kDate, "24-12-05", 0},              // year run too short
        {kDate, "24-12-20055", 0},           // and too long
        {kDate, "99999999999-12-2005", 0},   // a value that would wrap stays out
        {kIso, "2005-12-24T10:30:00", 1},
        {kIso, "2005-12-24t10:30:00 ", 1},   // literals ignore case; trailing blank removed
        {kIso, "2005-12-24T10:30", 0},       // text used up first
        {kIso, "2005-12-24T10:30:00:00", 0}, // template used up first
        {"%a#A-F", "c", 1},
        {"%a#A-F", "g", 0},
        {"%a#a-f", "E", 1},
        {"%d#3-5", "4", 1},
        {"%d#3-5", "6", 0},
        {"%d%d%d%%", "100%", 1},
        {"%b%h%o%w", "1f7-", 1},
        {"%b%h%o%w", "2f7-", 0},
        {"%b%h%o%w", "1g7-", 0},
        {"%b%h%o%w", "1f8-", 0},
        {"%m", std::string(255, 'x'), 1},    // a run without range: up to 256
        {"%n:", ":", 0},                     // an empty run fails
        {"%n#0-2:", ":", 1},                 // unless its range allows none
        {"%t.", "it's a_b-c.", 1},
        {"%v", "007", 1},
        {"ab", "AB", 1},
        {"", "x", 0},
        {"x", "", 0},
        {"x", "   ", 0},                     // empty once trailing blanks go
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.format) + " / " + c.text);
        EXPECT_EQ(run(c.format, c.text).result, c.want);
    }
}

TEST(StrHasValidFormat, MalformedTemplatesNeverMatch)
{
    for (const char *f : {"%Q", "%q", "%x", "%", "ab%", "%a#F-A", "%a#A-", "%a#1-2", "%d#a-b",
                          "%n#-3", "%n#3", "%v#1-"}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(run(f, "a").result, 0);
        EXPECT_EQ(run(f, "3").result, 0);
    }
    EXPECT_EQ(STR_HAS_VALID_FORMAT(nullptr, nullptr, 0), 0);
}

TEST(StrHasValidFormat, SkipsOrDeletesStrayBlanks)
{
    Check c = run("%d%d:%d%d", "12 :30", 1);
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.after, "12:30");
    c = run("%d%d:%d%d", "12 :30", 0);
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.after, "12 :30");
    c = run("%d%d:%d%d", "1 2: 30  ", 1);   // before codes too; trailing ones always
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.after, "12:30");
    EXPECT_EQ(run("a b", "ab").result, 0);   // a blank in the template is a literal
    EXPECT_EQ(run("ab", "a  b").result, 1);
    EXPECT_EQ(run("%d", "5 x").result, 0);   // a stray blank never hides a surplus
}

TEST(StrHasValidFormat, DateSeparatorFollowsTheLocale)
{
    const uint8_t saved = gDT_INTL.separator;
    gDT_INTL.separator = '.';
    EXPECT_EQ(run(kDate, "24.12.2005").result, 1);
    EXPECT_EQ(run(kDate, "24-12.2005").result, 1);
    EXPECT_EQ(run(kDate, "24/12/2005").result, 0);
    gDT_INTL.separator = saved;
}
