// The XML interface's value forms: names read and written, ids, time
// codes, time stamps, durations and paths, each with the faults a caller
// can send.
#include <gtest/gtest.h>

#include <string>

#include "content/project.h"
#include "core/calendar.h"
#include "core/core.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "engine/comprop.h"
#include "support/support.h"
#include "xmli/xmlival.h"

namespace {

// Fixture for the value tests: each test calls a converter with the fixture's fault record and
// hands the result to faultOf, which turns it into a string, so one comparison covers both success
// and the exact fault text. The readers depend on process-wide state, namely the current SMPTE
// format and the date settings in gDT_INTL. SetUp therefore fixes both before each test, and
// TearDown puts the date settings back. The SMPTE format is not put back, so a test may change it,
// as the next SetUp sets it again.
struct XmliValues : ::testing::Test {
    DT_INTL keptIntl{};
    KELD_XMLI_FAULT fault{};
    void SetUp() override
    {
        TEST_RESET_CORE();
        ASSERT_TRUE(_CP_CORE_CREATE());
        SMPTE_SET_FORMAT(SMPTE_F_25);
        // The copy has to be taken before the two assignments below, or TearDown would put back
        // the test's own settings.
        keptIntl = gDT_INTL;
        // Day first with a dot is what lets 14.12.2026 in the time stamp cases read as 14
        // December.
        gDT_INTL.order = DT_ORDER_DMY;
        gDT_INTL.separator = '.';
    }
    void TearDown() override
    {
        gDT_INTL = keptIntl;
        TEST_FILED_MESSAGES();
    }
    // "" when it read, else the fault's text.
    std::string faultOf(int32_t ok)
    {
        // The record is read only after a failure, so text left by an earlier call in the same
        // test does no harm. The converter has already run by then, since its result is this
        // function's argument.
        if (ok) return "";
        EXPECT_EQ(fault.code, -13);
        return fault.text;
    }
};

TEST_F(XmliValues, TimeCodes)
{
    struct Case {
        const char *text;
        SMPTERec want;
        const char *fault;
    };
    // At 25 frames per second the frames run from 0 to 24, so :24 reads and :25 is refused. Fields
    // are judged from the left and the first bad one is named: 24:60:60:25 is wrong in all four
    // but reports hours, and 00:60:60:25 reports minutes. Eight digits without colons also read,
    // with blanks around them, but seven do not. Empty input gets the format fault without the
    // colon and the quoted text.
    const Case cases[] = {
        {"00:00:10:24", {0, 0, 10, 24}, ""},
        {" 23595924 ", {23, 59, 59, 24}, ""},
        {"00:00:10:25", {}, "tc element has invalid time. Value for frames invalid"},
        {"24:60:60:25", {}, "tc element has invalid time. Value for hours invalid"},
        {"00:60:60:25", {}, "tc element has invalid time. Value for minutes invalid"},
        {"00:00:60:00", {}, "tc element has invalid time. Value for seconds invalid"},
        {"00:00:10", {}, "tc element has invalid time format: 00:00:10"},
        {"00-00-10-00", {}, "tc element has invalid time format: 00-00-10-00"},
        {"0000100", {}, "tc element has invalid time format: 0000100"},
        {"", {}, "tc element has invalid time format"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        SMPTERec t{};
        EXPECT_EQ(faultOf(_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_SMPTE(c.text, &t, "tc", &fault)), c.fault);
        if (!c.fault[0]) {
            // Both sides are packed into one word, so a single comparison covers all four fields.
            EXPECT_EQ(SMPTE_TO_WORD(&t), SMPTE_TO_WORD(&c.want));
        }
    }
    // A null element name drops the "tc element has" lead and changes the wording of the format
    // fault.
    SMPTERec t{};
    EXPECT_EQ(faultOf(_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_SMPTE("1:2", &t, nullptr, &fault)),
              "No or invalid time format: 1:2");
    EXPECT_EQ(faultOf(_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_SMPTE("00:00:00:25", &t, nullptr, &fault)),
              "Value for frames invalid");
    // Frame 29 would be refused at 25 frames per second, so reading it shows that the limit
    // follows the format set at the time of the call.
    SMPTE_SET_FORMAT(SMPTE_F_30);
    EXPECT_EQ(faultOf(_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_SMPTE("00:00:00:29", &t, "tc", &fault)), "")
        << "the current format's frames";
}

TEST_F(XmliValues, DurationsAndTimeStamps)
{
    struct Case {
        const char *text;
        uint16_t days;
        SMPTERec time;
        const char *fault;
    };
    // The day count is optional and defaults to 0; the word after it and the comma may be left
    // out. It has to fit 16 bits, and its value counts, not its number of digits: 0000065535
    // reads, 70000 does not. The twenty-digit case exceeds even 64 bits, so a sum that wrapped
    // round could not pass for a small number. "2 days" has no time after it, and the fault then
    // quotes the whole text as a bad time.
    const Case durations[] = {
        {"2 days 01:00:00:00", 2, {1, 0, 0, 0}, ""},
        {"2days,01:00:00:00", 2, {1, 0, 0, 0}, ""},
        {"2 Days, 01000000", 2, {1, 0, 0, 0}, ""},
        {"1 day 00:00:00:01", 1, {0, 0, 0, 1}, ""},
        {"00:00:05:00", 0, {0, 0, 5, 0}, ""},
        {"65535 days 00:00:00:00", 65535, {}, ""},
        {"0000065535 00:00:00:00", 65535, {}, ""},
        {"70000 days 00:00:00:00", 0, {}, "d element has invalid day format. Number of days too high: 70000"},
        {"99999999999999999999 00:00:00:00", 0, {},
         "d element has invalid day format. Number of days too high: 99999999999999999999"},
        {"two days 00:00:00:00", 0, {}, "d element has invalid day format: two"},
        {"-1 00:00:00:00", 0, {}, "d element has invalid day format: -1"},
        {"2 days 01:00:00:25", 0, {}, "d element has invalid time. Value for frames invalid"},
        {"2 days", 0, {}, "d element has invalid time format: 2 days"},
    };
    for (const Case &c : durations) {
        SCOPED_TRACE(c.text);
        CPD d{};
        // A nonzero start value proves that a successful read clears frameCount instead of leaving
        // it alone.
        d.frameCount = 7;
        // The one function serves both kinds of value: here the time stamp pointer is null and the
        // duration pointer set, further down it is the other way round.
        EXPECT_EQ(faultOf(_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_CPT_OR_CPD(c.text, nullptr, &d, "d", &fault)), c.fault);
        if (c.fault[0]) continue;
        EXPECT_EQ(d.days, c.days);
        // Hours go in the top byte and frames in the lowest, the order SMPTE_TO_WORD uses, so
        // 01:00:00:00 gives 0x01000000 on both sides.
        EXPECT_EQ(SMPTE_TO_WORD(&c.time), (uint32_t(d.hours) << 24 | uint32_t(d.minutes) << 16 |
                                           uint32_t(d.seconds) << 8 | d.frames));
        EXPECT_EQ(d.frameCount, 0u);
    }
    CPD d{};
    EXPECT_EQ(faultOf(_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_CPT_OR_CPD("x 00:00:00:00", nullptr, &d, nullptr, &fault)),
              "Invalid day format: x");

    DT_DATE date{};
    date.year = 2026, date.month = 12, date.day = 14;
    // Fills in date.gdn, the day number that the parsed time stamps are compared with.
    DT_DATE_TO_GDN(&date);
    CPT t{};
    EXPECT_EQ(faultOf(_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_CPT_OR_CPD("14.12.2026 10:20:30:04", &t, nullptr, "s", &fault)),
              "");
    EXPECT_EQ(t.day, date.gdn);
    // The cast relies on the time fields standing at the start of CPT in the order of SMPTERec.
    // 10, 20, 30 and 4 are 0A, 14, 1E and 04 in hexadecimal.
    EXPECT_EQ(SMPTE_TO_WORD(reinterpret_cast<const SMPTERec *>(&t)), 0x0A141E04u);
    // With no blank between them, the date ends after its four-digit year and the remaining eight
    // digits, 10203004, are the time.
    EXPECT_EQ(faultOf(_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_CPT_OR_CPD("14.12.202610203004", &t, nullptr, "s", &fault)),
              "");
    EXPECT_EQ(t.day, date.gdn);
    // Well formed, but February has no 31st, so the date is checked against the calendar and not
    // just by its shape.
    EXPECT_EQ(faultOf(_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_CPT_OR_CPD("31.02.2026 10:20:30:04", &t, nullptr, "s", &fault)),
              "s element has invalid date format: 31.02.2026");
    // Unlike a duration, which may omit its days, a time stamp without a date is a fault.
    EXPECT_EQ(faultOf(_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_CPT_OR_CPD("10:20:30:04", &t, nullptr, nullptr, &fault)),
              "Cannot convert date");
}

TEST_F(XmliValues, IdsAndNames)
{
    struct Case {
        const char *text;
        uint32_t want;
        bool ok;
    };
    // Exactly eight digits in either case are wanted; ten are refused even when the first two are
    // zeros. A few blanks around them are skipped, but eight in front are too many. The fault does
    // not quote the input, so one text fits every refused case.
    const Case ids[] = {
        {"0000002A", 42, true},  {"  ffffffff\t", 0xFFFFFFFFu, true}, {"2A", 0, false},
        {"0000002G", 0, false},  {"000000002A", 0, false},            {"        0000002A", 0, false},
        {"", 0, false},
    };
    for (const Case &c : ids) {
        SCOPED_TRACE(c.text);
        uint32_t v = 0;
        const std::string f = faultOf(_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_HEX(c.text, &v, "id", &fault));
        EXPECT_EQ(f.empty(), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.want);
        } else {
            EXPECT_EQ(f, "id element contains invalid data (not an 8 digit hexadecimal value)");
        }
    }
    uint8_t text[256] = {0};
    // The written form is padded to eight digits and in lower case, so the reader above can take
    // it back.
    _KELD_XMLI_TOOLS_HEX_TO_STRING(0xAB12, text);
    EXPECT_EQ(STR_TEXT(text), "0000ab12");

    uint32_t v = 0;
    EXPECT_EQ(faultOf(_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_THING_TYPE("TimeLine", &v, "type", &fault)), "");
    EXPECT_EQ(v, KELD_XMLI_THING_TIMELINE);
    EXPECT_EQ(faultOf(_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_THING_TYPE("bin", &v, "type", &fault)),
              "type element contains unknown type: bin");
    EXPECT_EQ(faultOf(_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_BIN_TYPE("Smart", &v, "binType", &fault)), "");
    EXPECT_EQ(v, KELD_BIN_SMART);
    // The quoted input is cut to 99 characters, which keeps an overlong value from filling the
    // fault text.
    EXPECT_EQ(faultOf(_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_BIN_TYPE(std::string(300, 'x').c_str(), &v, "b", &fault)),
              "b element has unknown bin type: " + std::string(99, 'x'));
    EXPECT_EQ(faultOf(_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_MARKER_TYPE("tc jump", &v, "m", &fault)), "");
    EXPECT_EQ(v, 5u);
    // A bit set beforehand shows that the level is added to the flags and does not replace them:
    // 0x10 with 0x01 gives 0x11.
    uint32_t flags = 0x10;
    EXPECT_EQ(faultOf(_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_LOG_LEVEL_FLAG("TRACE", &flags, "l", &fault)), "");
    EXPECT_EQ(flags, 0x11u);
    EXPECT_EQ(faultOf(_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_LOG_LEVEL_FLAG("debug", &flags, "l", &fault)),
              "l element contains unknown log level: debug");

    // The buffer starts as a counted string of length 1 holding "[". A writer that overwrote
    // instead of appending would lose the bracket.
    const auto write = [](void (*w)(uint32_t, uint8_t *), uint32_t value) {
        uint8_t t[256] = {1, '['};
        w(value, t);
        return STR_TEXT(t);
    };
    EXPECT_EQ(write(_KELD_XMLI_TOOLS_THING_TYPE_TO_STRING, KELD_XMLI_THING_MATERIAL), "[material") << "appended";
    EXPECT_EQ(write(_KELD_XMLI_TOOLS_THING_TYPE_TO_STRING, CP_FOURCC("PROJ")), "[unknown");
    EXPECT_EQ(write(_KELD_XMLI_TOOLS_FLAVOR_TO_STRING, KELD_PROP_KIND_CPTT), "[dateTime");
    EXPECT_EQ(write(_KELD_XMLI_TOOLS_FLAVOR_TO_STRING, KELD_PROP_KIND_POFR), "[unknown");
    EXPECT_EQ(write(_KELD_XMLI_TOOLS_BIN_TYPE_TO_STRING, KELD_BIN_QUERY_FORM), "[form");
    EXPECT_EQ(write(_KELD_XMLI_TOOLS_MARKER_TYPE_TO_STRING, 4), "[sub clip");
    // A marker type without a name adds nothing, whereas the thing type and flavor writers put
    // "unknown".
    EXPECT_EQ(write(_KELD_XMLI_TOOLS_MARKER_TYPE_TO_STRING, 2), "[");
}

TEST_F(XmliValues, PathsStayInsideTheVolumesRoot)
{
    struct Case {
        const char *text;
        const char *want;   // the colon path, or the fault
        bool ok;
    };
    // The prefix matches in any case, and the result ends in a colon whether or not the input
    // ended in a slash. The last part counts as a folder even when it looks like a file name, as
    // c.d does. Empty, "." and ".." parts are refused wherever they stand. Since the colon
    // separates folders in the result, a:..:b would bring in a ".." part of its own and is refused
    // too. "/Volumes" is one character shorter than the prefix, hence the different fault.
    const Case cases[] = {
        {"/Volumes/Media/Clips/", "Media:Clips:", true},
        {"/volumes/Media", "Media:", true},
        {"/VOLUMES/Media/a b/c.d", "Media:a b:c.d:", true},
        {"/Volumes/", "p element content is not a folder inside /Volumes/: /Volumes/", false},
        {"/Volumes", "Not enough data in p element content", false},
        {"/Users/x/file.mov", "p element content does not start with: /Volumes/", false},
        {"/Volumes/a/../b", "p element content is not a folder inside /Volumes/: /Volumes/a/../b", false},
        {"/Volumes/..", "p element content is not a folder inside /Volumes/: /Volumes/..", false},
        {"/Volumes/a//b", "p element content is not a folder inside /Volumes/: /Volumes/a//b", false},
        {"/Volumes/a/./b", "p element content is not a folder inside /Volumes/: /Volumes/a/./b", false},
        {"/Volumes/a:..:b", "p element content is not a folder inside /Volumes/: /Volumes/a:..:b", false},
        {"/Volumes//etc", "p element content is not a folder inside /Volumes/: /Volumes//etc", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh buffer for each case keeps an earlier path from satisfying a later comparison.
        uint8_t path[256] = {0};
        const std::string f = faultOf(_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_PATH_STRING(c.text, path, "p", &fault));
        EXPECT_EQ(c.ok ? STR_TEXT(path) : f, c.want);
    }
    uint8_t path[256] = {0};
    // The result would take 263 characters, 260 and a colon plus "b" and a colon, while the buffer
    // holds a length byte and 255 characters. Any fault will do here; its wording is left open.
    const std::string tooLong = "/Volumes/" + std::string(260, 'a') + "/b";
    EXPECT_NE(faultOf(_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_PATH_STRING(tooLong.c_str(), path, "p", &fault)), "")
        << "a colon path longer than 255 characters";
}

} // namespace
