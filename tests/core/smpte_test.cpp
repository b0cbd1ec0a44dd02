// Time code: frames <-> labels in every format, drop frame, wrap-around
// addition and the two text forms.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/smpte.h"
#include "support/support.h"

namespace {
// The current format is global state that tests change freely. Going back to 25 after each one
// lets FormatsAndTimebase expect 25 when it starts, whatever ran before.
struct SmpteTest : ::testing::Test {
    void TearDown() override { SMPTE_SET_FORMAT(SMPTE_F_25); }
};

// With sep 1 the text has colons (11 characters), with 0 it is eight bare digits. Byte 0 is the
// length, so 16 bytes hold either form.
std::string text(uint32_t word, int32_t sep = 1)
{
    const SMPTERec t = SMPTE_FROM_WORD(word);
    uint8_t s[16];
    SMPTE_TIME2STRING(&t, s, sep);
    return std::string(reinterpret_cast<const char *>(s + 1), s[0]);
}

SMPTERec parse(const char *s)
{
    SMPTERec t{};
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. A refused label is reported and the zeroed time code is returned.
    EXPECT_EQ(SMPTE_STRING2TIME(&t, TEST_PSTR(s)), 1) << s;
    return t;
}
}  // namespace

TEST_F(SmpteTest, DropFrameLabels)
{
    SMPTE_SET_FORMAT(SMPTE_F_2997_DROP);
    // Drop frame skips labels 00 and 01 at each minute except every tenth. Ten minutes therefore
    // hold 18000 - 9 * 2 = 17982 frames, and a day 144 * 17982 = 2589408. After 00:00:59:29 (1799)
    // comes 00:01:00:02 (1800).
    const struct {
        uint32_t count;
        const char *label;
    } cases[] = {
        {0, "00:00:00:00"},      {1799, "00:00:59:29"},     {1800, "00:01:00:02"},
        {3597, "00:01:59:29"},   {3598, "00:02:00:02"},     {17981, "00:09:59:29"},
        {17982, "00:10:00:00"},  {17983, "00:10:00:01"},    {19782, "00:11:00:02"},
        {107891, "00:59:59:29"}, {107892, "01:00:00:00"},   {2589407, "23:59:59:29"},
        {2589408, "00:00:00:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(text(SMPTE_FRAMES2TIME(c.count)), c.label);
        const SMPTERec t = parse(c.label);
        // The modulo is for the last row: a full day of frames has the label 00:00:00:00, which
        // reads back as 0.
        EXPECT_EQ(SMPTE_TIME2FRAMES(&t), c.count % 2589408);
    }
    // A dropped label counts like the frame before it; validation moves it on.
    SMPTERec dropped = parse("00:01:00:00");
    // One minute of 30 labels is 1800, less the 2 dropped ones: 1798.
    EXPECT_EQ(SMPTE_TIME2FRAMES(&dropped), 1798u);
    EXPECT_EQ(SMPTE_TIME_VALIDATE(&dropped), 1);
    EXPECT_EQ(text(SMPTE_TO_WORD(&dropped)), "00:01:00:02");
    // The tenth minute drops nothing, so frame 00 is a real label there and validation must leave
    // it.
    SMPTERec kept = parse("00:10:00:00");
    SMPTE_TIME_VALIDATE(&kept);
    EXPECT_EQ(text(SMPTE_TO_WORD(&kept)), "00:10:00:00");
    // Only drop frame moves labels.
    SMPTE_SET_FORMAT(SMPTE_F_30);
    SMPTERec plain = parse("00:01:00:00");
    SMPTE_TIME_VALIDATE(&plain);
    EXPECT_EQ(plain.frames, 0);
}

// Every count of a day survives frames -> time code -> frames; labels never
// leave their ranges. Real rates may come back one lower, never more.
TEST_F(SmpteTest, WholeDayRoundTripEveryFormat)
{
    for (uint16_t f = 0; f < SMPTE_FORMAT_COUNT; f++) {
        SCOPED_TRACE(f);
        SMPTE_SET_FORMAT(f);
        const uint32_t perDay = uint32_t(gSMTPE[f].perDay);
        // The real rates are not whole numbers, and the cast would cut them to 59 and 29. Their
        // labels still run to 60 and 30, so those limits are given by hand.
        const uint32_t labels = f == SMPTE_F_5994 ? 60 : f == SMPTE_F_2997 ? 30 : uint32_t(gSMTPE[f].perSecond);
        const bool real = f == SMPTE_F_5994 || f == SMPTE_F_2997;
        uint32_t bad = 0;
        for (uint32_t n = 0; n < perDay; n++) {
            const SMPTERec t = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(n));
            const uint32_t back = SMPTE_TIME2FRAMES(&t);
            // back <= n is tested first because the subtraction is unsigned and would wrap if back
            // were larger. At 59.94, count 60 reads 00:00:01:00 and comes back as 59, which the
            // real rates allow.
            const bool ok = (real ? back <= n && n - back <= 1 : back == n) && t.hours < 24 && t.minutes < 60 &&
                            t.seconds < 60 && t.frames < labels;
            // bad goes up for each failing count, but only the first three per format are printed,
            // so a broken conversion does not flood the log.
            if (!ok && bad++ < 3) ADD_FAILURE() << "count " << n << " -> " << text(SMPTE_TO_WORD(&t)) << " -> " << back;
        }
        EXPECT_EQ(bad, 0u);
        // Through the text forms as well (a sample of the day).
        for (uint32_t n = 0; n < perDay; n += 7919) {
            const uint32_t w = SMPTE_FRAMES2TIME(n);
            for (int32_t sep : {1, 0}) {
                const SMPTERec t = parse(text(w, sep).c_str());
                EXPECT_EQ(SMPTE_TO_WORD(&t), w);
            }
        }
    }
}

TEST_F(SmpteTest, CountsAtTheEdges)
{
    // The counts may pass a whole day. 16777217 is 2^24 + 1, the first whole number a float cannot
    // hold: at 25 it is 671088 seconds and 17 frames, or 186:24:48:17, and 186 modulo 24 is 18.
    const struct {
        uint16_t format;
        uint32_t count;
        const char *label;
    } cases[] = {
        {SMPTE_F_25, 2159999, "23:59:59:24"},
        {SMPTE_F_25, 2160000, "00:00:00:00"},  // hours are taken modulo 24
        // Past 2^24 frames: no frame is lost to single precision.
        {SMPTE_F_25, 16777217, "18:24:48:17"},
        {SMPTE_F_25, 4294967295u, "09:51:31:20"},
        {SMPTE_F_100, 4294967295u, "02:27:52:95"},
        {SMPTE_F_5994, 60, "00:00:01:00"},
        {SMPTE_F_2997_DROP, 4294967295u, "16:01:25:11"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        SMPTE_SET_FORMAT(c.format);
        EXPECT_EQ(text(SMPTE_FRAMES2TIME(c.count)), c.label);
    }
    SMPTE_SET_FORMAT(SMPTE_F_5994);
    const SMPTERec oneSecond = parse("00:00:01:00");
    EXPECT_EQ(SMPTE_TIME2FRAMES(&oneSecond), 59u);
    // An explicit format ignores the current one.
    const SMPTERec minute = parse("00:01:00:02");
    // The current format is still 59.94 here. The label counts 60 * 30 + 2 = 1802 at plain 30, and
    // 2 fewer in drop frame.
    EXPECT_EQ(SMPTE_TIME2FRAMES_WF(&minute, SMPTE_F_2997_DROP), 1800u);
    EXPECT_EQ(SMPTE_TIME2FRAMES_WF(&minute, SMPTE_F_30), 1802u);
}

TEST_F(SmpteTest, TimeAddWrapsWithinADay)
{
    // INT_MIN has no positive counterpart in 32 bits, so it cannot simply be negated. Modulo a day
    // of 2160000 frames it leaves -443648, which wraps to frame 1716352, or 19:04:14:02.
    const struct {
        uint16_t format;
        const char *from;
        int32_t n;
        const char *to;
    } cases[] = {
        {SMPTE_F_25, "23:59:59:24", 1, "00:00:00:00"},
        {SMPTE_F_25, "00:00:00:00", -1, "23:59:59:24"},
        {SMPTE_F_25, "12:34:56:07", -2160000, "12:34:56:07"},
        {SMPTE_F_25, "12:34:56:07", 2160000 * 3 + 1, "12:34:56:08"},
        {SMPTE_F_25, "00:00:00:00", INT_MIN, "19:04:14:02"},
        {SMPTE_F_2997_DROP, "00:00:59:29", 1, "00:01:00:02"},
        {SMPTE_F_2997_DROP, "00:00:00:00", -1, "23:59:59:29"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " + " + std::to_string(c.n));
        SMPTE_SET_FORMAT(c.format);
        SMPTERec t = parse(c.from);
        EXPECT_EQ(SMPTE_TIMEADD(&t, c.n), 0);
        EXPECT_EQ(text(SMPTE_TO_WORD(&t)), c.to);
    }
    // The 29.97 real rate wraps at its whole frames per day (2589410).
    SMPTE_SET_FORMAT(SMPTE_F_2997);
    // b makes the same trip through frames with nothing added. The real rate can lose a frame on
    // that trip, so a is compared with b and not with the label it was parsed from.
    SMPTERec a = parse("05:00:00:00"), b = a;
    SMPTE_TIMEADD(&a, -2589410);
    SMPTE_TIMEADD(&b, 0);
    EXPECT_EQ(SMPTE_TO_WORD(&a), SMPTE_TO_WORD(&b));
}

TEST_F(SmpteTest, TextForms)
{
    EXPECT_EQ(text(0x01020304), "01:02:03:04");
    // Each byte of the word is one field, hours on top: 0A 0B 3B 18 is 10, 11, 59, 24.
    EXPECT_EQ(text(0x0A0B3B18, 0), "10115924");
    EXPECT_EQ(text(SMPTE_NO_TIME, 1), "--:--:--:--");
    EXPECT_EQ(text(SMPTE_NO_TIME, 0), "--------");

    const struct {
        const char *in;
        // 0 can stand for a refusal because no accepted row here has the label 00:00:00:00.
        uint32_t word;  // 0: refused
    } cases[] = {
        {"01:02:03:04", 0x01020304},
        {"01:02:03;04", 0x01020304},     // drop-frame separator
        {"01020304", 0x01020304},
        {"01:02:03:04 extra", 0x01020304},
        {"1:02:03:04", 0},               // too short for either form
        {"01:02:0x:04", 0},
        {"0102030", 0},
        {"01:02:03:0", 0},
        {"", 0},
        {"0102 304", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        SMPTERec t{9, 9, 9, 9};
        EXPECT_EQ(SMPTE_STRING2TIME(&t, TEST_PSTR(c.in)), c.word ? 1 : 0);
        EXPECT_EQ(SMPTE_TO_WORD(&t), c.word ? c.word : 0x09090909u);  // untouched when refused
    }
}

TEST_F(SmpteTest, FormatsAndTimebase)
{
    EXPECT_EQ(SMPTE_GET_FORMAT(), SMPTE_F_25);
    // A format that is refused returns 0 and leaves the current one in force.
    EXPECT_EQ(SMPTE_SET_FORMAT(9), 0);
    EXPECT_EQ(SMPTE_GET_FORMAT(), SMPTE_F_25);
    const SMPTERec t{1, 2, 3, 4};
    EXPECT_EQ(SMPTE_TIME2FRAMES_WF(&t, 200), 0u);
    EXPECT_EQ(SMPTE_GETIT()[SMPTE_F_2997].msPerFrame, 33);

    SMPTERec out{};
    const SMPTERec f24{10, 20, 30, 24};
    SMPTE_CONVERT_TIMEBASE(&f24, &out, 25, 30);
    // Only the frame field is rescaled: 24 * 30 / 25 = 28.8, cut to 28 (0x1C). Hours, minutes and
    // seconds are carried over.
    EXPECT_EQ(SMPTE_TO_WORD(&out), 0x0A141E1Cu);  // frame 24 -> 28
    SMPTE_CONVERT_TIMEBASE(&f24, &out, 0, 25);    // 0: the current format's rate
    EXPECT_EQ(SMPTE_TO_WORD(&out), SMPTE_TO_WORD(&f24));
    SMPTE_SET_FORMAT(SMPTE_F_2997);
    const SMPTERec f29{0, 0, 0, 29};
    // 29 * 58 / 29 = 58; dividing by the true 29.97 would give 56.
    SMPTE_CONVERT_TIMEBASE(&f29, &out, 0, 58);     // 29.97 counts as 29
    EXPECT_EQ(out.frames, 58);
}
