// Newsroom value formats: times at several frame rates (checked against
// python's ISO 8601 reader), the UTC option, trigger and other words, the
// escaping of written text and the raw description capture.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "comm/xmlnav.h"
#include "comm/xmlparse.h"
#include "core/calendar.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "mos/mosfmt.h"
#include "support/support.h"

namespace {

// Converts newsroom values to text and back and compares both directions with fixed tables and
// with an outside reader. The fixture builds the core for each test, remembers the global frame
// format and sets 25 frames per second, because the expected frame numbers and the one-hour offset
// helper depend on that rate. A test that switches the format shares this global state, so
// teardown puts the remembered format back before it collects the filed messages. Texts travel in
// 256-byte buffers whose first byte is the length, so a zero there means an empty result.
struct MosFormats : ::testing::Test {
    uint16_t keptFormat = 0;
    void SetUp() override
    {
        TEST_RESET_CORE();
        ASSERT_TRUE(_CP_CORE_CREATE());
        keptFormat = SMPTE_GET_FORMAT();
        SMPTE_SET_FORMAT(SMPTE_F_25);
    }
    void TearDown() override
    {
        SMPTE_SET_FORMAT(keptFormat);
        TEST_FILED_MESSAGES();
    }
};

std::string mosFmtText(const uint8_t *p) { return STR_TEXT(p); }

// DT_DATE_TO_GDN writes the day number back into the record it is given, so the result is read
// from the same date afterwards. Nothing here checks the date, so pass real calendar days.
int32_t mosFmtDay(int y, int m, int d)
{
    DT_DATE date{};
    date.year = int16_t(y);
    date.month = int16_t(m);
    date.day = int16_t(d);
    DT_DATE_TO_GDN(&date);
    return date.gdn;
}

MOS_UTC mosFmtHourEast()
{
    MOS_UTC u{};
    // 3600 * 25 = 90000 frames make one hour only at 25 frames per second, so call this while the
    // fixture's format is in force.
    CPD_MAKE_FROM_FRAMES(&u.offset, 3600 * 25);
    u.east = 1;
    return u;
}

TEST_F(MosFormats, TimesReadInFourForms)
{
    const MOS_UTC east = mosFmtHourEast();
    // ok is the expected return value; the clock fields count only for rows that succeed with a
    // full time. At 25 frames per second a frame lasts 40 ms, so ",480" gives frame 12 and ",019"
    // stays in frame 0.
    struct Case {
        const char *text;
        bool utc;
        int32_t ok;
        int h, m, s, f;
    } const cases[] = {
        {"2009-03-05T14:07:09", false, 1, 14, 7, 9, 0},
        {"2009-03-05T14:07:09,480", false, 1, 14, 7, 9, 12},
        {"2009-03-05T14:07:09,019", false, 1, 14, 7, 9, 0},
        {"2009-03-05T14:07:09,480123+01:00", false, 1, 14, 7, 9, 12},   // the rest is ignored
        {"2009-03-05T14:07:09Z", false, 1, 14, 7, 9, 0},                // Z ignored: local
        {"2009-03-05T14:07:09Z", true, 1, 15, 7, 9, 0},
        {"2009-03-05T14:07:09,480Z", true, 1, 15, 7, 9, 12},
        {"2009-03-05T14:07:09", true, 1, 14, 7, 9, 0},                  // no Z: local
        {"2009-3-5T14:07:09", false, 0, 0, 0, 0, 0},
        {"2009-03-05 14:07:09", false, 0, 0, 0, 0, 0},
        {"2009-03-05T14:07:09.480", false, 0, 0, 0, 0, 0},
        {"2009-02-30T14:07:09", false, 0, 0, 0, 0, 0},                  // no such day
        {"2009-03-05T24:00:00", false, 0, 0, 0, 0, 0},
        {"2009-03-05", false, 1, 0, 0, 0, 0},                           // no time
        {"2009-03-05T14:07", false, 0, 0, 0, 0, 0},
        {"", false, 1, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        CPT t{};
        // A day that no row expects, so a zero afterwards proves the call cleared it.
        t.day = 99;
        EXPECT_EQ(_MOS_TOOLS_STRING_TO_CPT(c.text, c.utc ? &east : nullptr, &t), c.ok);
        // "2009-03-05T14:07:09" has 19 characters. Shorter texts such as "" or a bare date may
        // return 1, yet like the failures they must leave day 0, meaning no time.
        if (!c.ok || std::strlen(c.text) < 19) {
            EXPECT_EQ(t.day, 0);
            continue;
        }
        EXPECT_EQ(t.day, mosFmtDay(2009, 3, 5));
        EXPECT_EQ(int(t.hours), c.h);
        EXPECT_EQ(int(t.minutes), c.m);
        EXPECT_EQ(int(t.seconds), c.s);
        EXPECT_EQ(int(t.frames), c.f);
    }
}

TEST_F(MosFormats, UtcCrossesMidnightAndWritingLeavesTheStampAlone)
{
    const MOS_UTC east = mosFmtHourEast();
    CPT t{};
    // One hour east of 23:30 UTC is 00:30 on the next day, so the day number has to move along
    // with the hour.
    EXPECT_EQ(_MOS_TOOLS_STRING_TO_CPT("2009-03-05T23:30:00Z", &east, &t), 1);
    EXPECT_EQ(t.day, mosFmtDay(2009, 3, 6));
    EXPECT_EQ(int(t.hours), 0);
    EXPECT_EQ(int(t.minutes), 30);

    uint8_t a[256], b[256];
    const CPT kept = t;
    _MOS_TOOLS_CPT_TO_STRING(&t, &east, a);
    // The same stamp is written twice: if the first call took the offset off in place, the second
    // text would be an hour earlier.
    _MOS_TOOLS_CPT_TO_STRING(&t, &east, b);
    EXPECT_EQ(mosFmtText(a), "2009-03-05T23:30:00,000Z");
    EXPECT_EQ(mosFmtText(a), mosFmtText(b));
    EXPECT_EQ(std::memcmp(&t, &kept, sizeof t), 0);

    // Day 0 stands for no time and is written as an empty string.
    t.day = 0;
    _MOS_TOOLS_CPT_TO_STRING(&t, nullptr, a);
    EXPECT_EQ(a[0], 0);
}

// Every frame of each rate is written, checked by python's reader for the
// milliseconds it names, and read back as the same frame.
TEST_F(MosFormats, EveryFrameRoundTripsAtEveryRate)
{
    // fps is the true rate used to work out milliseconds; frames is how many frame numbers one
    // second holds, so 29.97 still counts 0 to 29.
    struct Rate {
        uint16_t format;
        double fps;
        int frames;
    } const rates[] = {{SMPTE_F_25, 25, 25}, {SMPTE_F_2997, 30000.0 / 1001, 30}, {SMPTE_F_24, 24, 24},
                       {SMPTE_F_5994, 60000.0 / 1001, 60}, {SMPTE_F_100, 100, 100}};
    // lines and want grow together, one entry per frame across all rates, so the reader's output
    // can be compared by position.
    std::string lines;
    std::vector<int> want;
    for (const Rate &r : rates) {
        SCOPED_TRACE(r.format);
        // Writing and reading both depend on this global format, so it must stay unchanged for the
        // whole inner loop.
        SMPTE_SET_FORMAT(r.format);
        for (int f = 0; f < r.frames; f++) {
            CPT t{14, 7, 9, uint8_t(f), mosFmtDay(2009, 3, 5)};
            uint8_t text[256];
            _MOS_TOOLS_CPT_TO_STRING(&t, nullptr, text);
            const std::string s = mosFmtText(text);
            CPT back{};
            ASSERT_EQ(_MOS_TOOLS_STRING_TO_CPT(s.c_str(), nullptr, &back), 1) << s;
            EXPECT_EQ(int(back.frames), f) << s;
            EXPECT_EQ(back.day, t.day);
            lines += s + "\n";
            // Adding almost one whole fps before the division rounds up, while the 1e-9 keeps
            // exact values where they are. Frame 1 at 24 gives 1024 / 24 = 42.67, cut to 42; 41 ms
            // would lie just before that frame begins. Frame 1 at 25 gives just under 41, cut to
            // 40.
            want.push_back(int((f * 1000 + r.fps - 1e-9) / r.fps));   // ceil
        }
    }
    // The loop leaves the format at 100 frames per second; the fixed example needs 25, where frame
    // 12 is 12 * 40 = 480 ms.
    SMPTE_SET_FORMAT(SMPTE_F_25);
    {
        CPT t{14, 7, 9, 12, mosFmtDay(2009, 3, 5)};
        uint8_t text[256];
        _MOS_TOOLS_CPT_TO_STRING(&t, nullptr, text);
        EXPECT_EQ(mosFmtText(text), "2009-03-05T14:07:09,480");
    }

    const std::string dir = TEST_TEMP_DIR("mosfmt");
    TEST_WRITE_FILE(dir + "/times.txt", std::vector<uint8_t>(lines.begin(), lines.end()));
    // The script asserts the date and clock itself and prints only the milliseconds. A failed
    // assertion makes python exit with a nonzero status, which is checked below.
    const std::string script = "import datetime,sys\n"
                               "for l in open(sys.argv[1]):\n"
                               "    d=datetime.datetime.fromisoformat(l.strip())\n"
                               "    assert (d.year,d.month,d.day,d.hour,d.minute,d.second)==(2009,3,5,14,7,9),l\n"
                               "    print(d.microsecond//1000)\n";
    TEST_WRITE_FILE(dir + "/check.py", std::vector<uint8_t>(script.begin(), script.end()));
    FILE *out = std::fopen((dir + "/ms.txt").c_str(), "w");
    ASSERT_TRUE(out);
    TEST_SPAWN_IO io;
    // The child's standard output goes straight into ms.txt through this descriptor.
    io.out = fileno(out);
    const int pid = TEST_SPAWN({"python3", dir + "/check.py", dir + "/times.txt"}, io);
    std::fclose(out);
    ASSERT_GT(pid, 0);
    int status = -1;
    // The output is complete only once the child has ended, so the wait has to come before the
    // file is read.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::vector<uint8_t> got = TEST_READ_FILE(dir + "/ms.txt");
    std::vector<int> ms;
    // Builds each decimal number digit by digit and stores it at the newline: "480" runs through
    // 4, 48 and 480. print ends every line with a newline, so the last number is stored too.
    for (size_t i = 0, v = 0; i < got.size(); i++) {
        if (got[i] == '\n') {
            ms.push_back(int(v));
            v = 0;
        } else {
            v = v * 10 + size_t(got[i] - '0');
        }
    }
    EXPECT_EQ(ms, want);
}

TEST_F(MosFormats, Words)
{
    // A keyword must match as a whole, in either case, but a number may follow it without a blank.
    // A number too large for 32 bits is held at INT32_MAX.
    struct Trigger {
        const char *text;
        uint32_t kind;
        int32_t value;
    } const triggers[] = {
        {"CHAINED -25", MOS_TRIGGER_CHAINED, -25}, {"chained", MOS_TRIGGER_CHAINED, 0},
        {"CHAINED+7", MOS_TRIGGER_CHAINED, 7},     {"Manual", MOS_TRIGGER_MANUAL, 0},
        {"TIMED", MOS_TRIGGER_TIMED, 0},           {"TIMEDX", MOS_TRIGGER_UNDEFINED, 0},
        {"CHAIN", MOS_TRIGGER_UNDEFINED, 0},       {"CHAINED 99999999999", MOS_TRIGGER_CHAINED, INT32_MAX},
    };
    for (const Trigger &c : triggers) {
        SCOPED_TRACE(c.text);
        uint32_t kind = 9;
        int32_t value = 0;
        _MOS_TOOLS_STRING_TO_TRIGGER_DATA(c.text, &kind, &value);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(value, c.value);
    }
    {   // 64 characters and more: undefined, value untouched
        // 9 + 60 = 69 characters, past the limit, so neither the keyword nor the 5 is taken.
        const std::string longText = "CHAINED 5" + std::string(60, ' ');
        uint32_t kind = 9;
        int32_t value = 42;
        _MOS_TOOLS_STRING_TO_TRIGGER_DATA(longText.c_str(), &kind, &value);
        EXPECT_EQ(kind, MOS_TRIGGER_UNDEFINED);
        EXPECT_EQ(value, 42);
    }
    uint8_t text[256];
    _MOS_TOOLS_TRIGGER_DATA_TO_STRING(MOS_TRIGGER_CHAINED, 0, text);
    EXPECT_EQ(mosFmtText(text), "CHAINED");
    _MOS_TOOLS_TRIGGER_DATA_TO_STRING(MOS_TRIGGER_CHAINED, -25, text);
    EXPECT_EQ(mosFmtText(text), "CHAINED -25");
    // A kind outside the known ones gives an empty string, as the status number 14 does below.
    _MOS_TOOLS_TRIGGER_DATA_TO_STRING(7, 0, text);
    EXPECT_EQ(text[0], 0);

    MOS_TOOLS_STATUS_TO_STRING(MOS_STATUS_MANUAL_CTRL, text);
    EXPECT_EQ(mosFmtText(text), "MANUAL CTRL");
    MOS_TOOLS_STATUS_TO_STRING(14, text);
    EXPECT_EQ(text[0], 0);

    // v is reused without a reset, so each call has to overwrite the last result. An empty type
    // means none, whereas an unknown control word becomes OTHER.
    uint32_t v = 9;
    _MOS_TOOLS_STRING_TO_OBJECT_TYPE("video", &v);
    EXPECT_EQ(v, MOS_OBJ_TYPE_VIDEO);
    _MOS_TOOLS_STRING_TO_OBJECT_TYPE("", &v);
    EXPECT_EQ(v, MOS_OBJ_TYPE_NONE);
    _MOS_TOOLS_STRING_TO_CONTROL("Signal", &v);
    EXPECT_EQ(v, MOS_CONTROL_SIGNAL);
    _MOS_TOOLS_STRING_TO_CONTROL("GO", &v);
    EXPECT_EQ(v, MOS_CONTROL_OTHER);
}

TEST_F(MosFormats, EscapingKeepsEntitiesWholeAtTheLimit)
{
    // Line breaks and tabs are dropped, while another control character becomes a numeric
    // reference. Byte 0x80 is read as the Windows euro sign, hence 8364 and not 128.
    struct Case {
        std::string in, out;
    } const cases[] = {
        {"R&D <b>", "R&amp;D &lt;b&gt;"},
        {"a\"b'c", "a&quot;b&apos;c"},
        {"l1\r\nl2\tx", "l1l2x"},
        {"caf\xe9 \x80", "caf&#233; &#8364;"},
        {std::string("\x01", 1), "&#1;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        uint8_t in[256], out[256];
        STR_SET_TEXT(in, c.in, 255);
        _MOS_XML_STRING_CLEANUP(in, out);
        EXPECT_EQ(mosFmtText(out), c.out);
    }
    // 251 letters then "&": the entity would pass 255, so it is left off.
    uint8_t in[256], out[256];
    // "&amp;" would bring the length to 251 + 5 = 256. Output stops there for good: the two
    // letters after it would still fit but are not written.
    STR_SET_TEXT(in, std::string(251, 'x') + "&yy", 255);
    _MOS_XML_STRING_CLEANUP(in, out);
    EXPECT_EQ(mosFmtText(out), std::string(251, 'x'));
}

TEST_F(MosFormats, DescriptionIsCapturedRaw)
{
    XML_PARSER *p = XML_PARSE_INIT(reinterpret_cast<const uint8_t *>("\x0bmos fmt test"), XML_F_HIDDEN);
    ASSERT_TRUE(p);
    // The literal is split because "d" and "e" are hex digits and would otherwise be taken into
    // the \x escape. The hook is added before any data is parsed.
    ASSERT_EQ(XML_PARSE_ELEMENT_SCAN_ADD(p, reinterpret_cast<const uint8_t *>("\x0b" "description"),
                                         _MOS_XML_PARSE_DESCRIPTION_HOOK, 0),
              1);
    // Line breaks and the tab at both ends are trimmed, but the inner tags and the entity must
    // come through undecoded.
    const std::string doc = "<mos><description>\r\nHello <b>bold</b> &amp; more\r\n\t</description></mos>";
    ASSERT_NE(XML_PARSE_DATA(p, doc.data(), uint32_t(doc.size())), 0);
    char *content = nullptr;
    XML_NODE *root = XML_NAVIGATE_GET_ELEMENT(p, nullptr, XML_MOVE_SELF, nullptr, nullptr, nullptr);
    ASSERT_TRUE(root);
    ASSERT_TRUE(XML_NAVIGATE_GET_ELEMENT(p, root, XML_MOVE_CHILD, nullptr, &content, nullptr));
    ASSERT_TRUE(content);
    EXPECT_STREQ(content, "Hello <b>bold</b> &amp; more");

    // The nodes and content above belong to the first document, so they are read before the parser
    // is cleared for the next one. An element that never closes makes the parse return 0.
    XML_PARSE_CLEAR(p);
    const std::string open = "<mos><description>never closed";
    EXPECT_EQ(XML_PARSE_DATA(p, open.data(), uint32_t(open.size())), 0);
    XML_PARSE_KILL(p);
}

}   // namespace
