// Number texts: the exact formats other readers depend on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/numbers.h"
#include "core/resources.h"
#include "core/strings.h"

namespace {
std::string str(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }
// A Pascal string built from C++ text, to be passed straight to the functions under test. The
// length must fit in its one byte, so at most 255 characters.
struct P {
    STR255 b;
    explicit P(const std::string &s)
    {
        b[0] = uint8_t(s.size());
        memcpy(b + 1, s.data(), s.size());
    }
    // The pointer leads into this object; from a temporary P it is good until the end of the full
    // expression, which covers the call it is passed to.
    operator const uint8_t *() const { return b; }
};
}  // namespace

TEST(NumDecimal, ToAndFromText)
{
    STR255 d;
    NUM_TO_STRING(-42, d);
    EXPECT_EQ(str(d), "-42");
    // The smallest value has no positive counterpart in 64 bits, so the digits can't come from
    // simply negating it.
    NUM_TO_STRING(INT64_MIN, d);
    EXPECT_EQ(str(d), "-9223372036854775808");
    STR255 s;
    s[0] = 254;
    memset(s + 1, 'x', 254);
    STR_ADD_NUM(s, 12);   // would pass 255: unchanged
    EXPECT_EQ(s[0], 254);
    // One digit still fits: 254 + 1 fills the string to its last byte, s[255].
    STR_ADD_NUM(s, 7);
    EXPECT_EQ(s[255], '7');

    struct Case { const char *text; int32_t want; };
    // Leading blanks and tabs are skipped, one sign is taken, and reading ends at the first
    // character that is no digit. Text without a number there gives 0.
    const Case cases[] = {
        {" 12ab", 12}, {"", 0}, {"-7", -7}, {"+7", 7}, {"\t 3", 3}, {"x1", 0},
        {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
    };
    for (const Case &c : cases) {
        // No case expects 99, so an output left unwritten shows up.
        int32_t out = 99;
        EXPECT_EQ(STRING_TO_NUM(P(c.text), &out), c.want) << c.text;
        EXPECT_EQ(out, c.want);
    }
    // Too large a number keeps its low 32 bits: 99999999999 is 0x174876E7FF, which leaves
    // 0x4876E7FF, or 1215752191. The output pointer may be null.
    EXPECT_EQ(STRING_TO_NUM(P("99999999999"), nullptr), int32_t(99999999999 & 0xFFFFFFFF));
}

TEST(NumFloat, FixedTextTruncatesAndDropsTrailingZeros)
{
    struct Case { double v; int32_t decimals; uint32_t flags; std::string want; };
    // With flags 0 trailing zeros go, but one digit stays after the point: 2.0 with 2 decimals is
    // "2.0", and with 0 decimals the point goes too. FLOAT_F_AUTO picks the exponential form by
    // size: 12.5 stays fixed, 12345 does not.
    const Case cases[] = {
        {1.5, 2, 0, "1.5"},
        {2.0, 2, 0, "2.0"},
        {2.0, 0, 0, "2"},
        {0.05, 2, 0, "0.05"},
        {-0.25, 2, 0, "-0.25"},
        {1.999, 2, 0, "1.99"},          // truncated, not rounded
        {3.75, 0, 0, "3"},
        {0.0, 3, FLOAT_F_AUTO, "0"},
        {12.5, 3, FLOAT_F_AUTO, "12.5"},
        {12345.0, 3, FLOAT_F_AUTO, "1.234e+04"},   // log10 above 3
        {0.5, 3, FLOAT_F_EXP, "5.000e-01"},
        {1.0, 1, FLOAT_F_EXP, " 1.0e+00"},         // at least 8 wide
        {5000000000.5, 1, 0, "5000000000.5"},      // integer part past 32 bits
        {1e30, 2, 0, "1.00e+30"},                  // past 64 bits: exponential
    };
    for (const Case &c : cases) {
        STR255 d;
        FLOAT_TO_PSTRING_X(c.v, d, c.decimals, c.flags);
        EXPECT_EQ(str(d), c.want) << c.v << " decimals " << c.decimals << " flags " << c.flags;
    }
    STR255 d;
    // The short form gives the same text as two decimals with flags 0.
    FLOAT_TO_PSTRING(1.999, d);
    EXPECT_EQ(str(d), "1.99");
    // No result to compare: the call just has to return with a null destination.
    FLOAT_TO_PSTRING_X(1.0, nullptr, 2, 0);
}

TEST(NumFloat, FromText)
{
    struct Case { const char *text; double want; };
    // A comma serves as the decimal point too. Zeros right after the point must count: "2.05" is 2
    // and 5 hundredths, not 2.5.
    const Case cases[] = {
        {"-1,25", -1.25}, {"3", 3.0}, {".5", 0.5}, {"2.05", 2.05}, {"", 0.0}, {"-", 0.0},
        {"1.1234567891234", 1.123456789},   // fraction digits past 9 ignored
    };
    for (const Case &c : cases) EXPECT_DOUBLE_EQ(PSTRING_TO_FLOAT(P(c.text)), c.want) << c.text;
    // This variant also reads an exponent, and stops at the "x".
    EXPECT_DOUBLE_EQ(PSTRING_TO_FLOAT_X(P("1.5e3x")), 1500.0);
}

TEST(NumHex, DigitsAndParsing)
{
    STR255 d;
    // The width is fixed by the function: higher digits are cut (0x1AB gives "ab") and missing
    // ones filled with zeros (0x12 as a long gives "00000012").
    HEX_BYTE2STRING(0x1AB, d);
    EXPECT_EQ(str(d), "ab");
    HEX_BYTE2STRING_UPPER(0xAB, d);
    EXPECT_EQ(str(d), "AB");
    HEX_WORD2STRING(0xBEEF1, d);
    EXPECT_EQ(str(d), "eef1");
    HEX_WORD2STRING_UPPER(0x0A0B, d);
    EXPECT_EQ(str(d), "0A0B");
    HEX_LONG2STRING(0xDEADBEEF, d);
    EXPECT_EQ(str(d), "deadbeef");
    HEX_LONG2STRING_UPPER(0x12, d);
    EXPECT_EQ(str(d), "00000012");
    HEX_LONGLONG2STRING(0x0123456789ABCDEFull, d);
    EXPECT_EQ(str(d), "0123456789abcdef");
    EXPECT_EQ(HEX_STRING2LONG(P("1A2b")), 0x1A2Bu);
    // Reading ends after eight digits, so the first eight count, not the last.
    EXPECT_EQ(HEX_STRING2LONG(P("123456789A")), 0x12345678u);
    EXPECT_EQ(HEX_STRING2LONG(P("1g")), 0x10u);   // a non-digit counts as 0
    EXPECT_EQ(HEX_STRING2LONG(P("")), 0u);
}

TEST(NumSize, ByteCountsAndVersions)
{
    STR255 d;
    struct Case { uint64_t n; const char *dec, *bin; };
    // The decimal text goes by thousands, up to Gb, and shows the remainder in full or not at all:
    // 1050000 is "1.050000 Mb", 2000 is "2 Kb". The other text divides by 1024 but splits its last
    // step by 1000: 1050000 / 1024 is 1025, shown as "1.025 M".
    const Case cases[] = {
        {1050000, "1.050000 Mb", "1.025 M"},
        {2000, "2 Kb", "2.000 k"},
        {999, "999 bytes", "999 b"},
        {1000, "1 Kb", "1000 b"},
        {1001, "1.001 Kb", "1001 b"},
        {2048, "2.048 Kb", "2.048 k"},
        {5000000, "5 Mb", "4.882 M"},
        {1000000007, "1.000000007 Gb", "976.562 M"},
        {UINT64_MAX, "18446744073.709551615 Gb", "16.383 E"},
    };
    for (const Case &c : cases) {
        BYTECOUNT_TO_STRING(c.n, d);
        EXPECT_EQ(str(d), c.dec) << c.n;
        NUM_TO_BYTESIZESTRING(c.n, d);
        EXPECT_EQ(str(d), c.bin) << c.n;
    }
    _CP_RES_KILL();
    BYTECOUNT_TO_STRING(0, d);   // the application's text; none without resources
    EXPECT_EQ(str(d), "");

    struct Vers { std::vector<uint8_t> rec; std::string want; };
    // Byte 0 holds the major number as two decimal digits (0x10 is 10), byte 1 the minor number
    // and the fix level in its halves, a fix level of 0 being left out. Byte 2 picks the letter
    // and byte 3 is a plain number, 0x0C giving 12. 0x80 with number 0 adds no suffix; 0x50 has no
    // letter, so the number stands alone. The "\xDF" literal is split because the escape would
    // otherwise swallow the 3.
    const Vers versions[] = {
        {{0x01, 0x23, 0x80, 0x05}, "1.2.3 f5"},
        {{0x10, 0x10, 0x80, 0x00}, "10.1"},
        {{0x02, 0x00, 0x20, 0x0C}, "2.0 d12"},
        {{0x02, 0x10, 0x60, 0x03}, "2.1 \xDF" "3"},
        {{0x02, 0x10, 0x50, 0x03}, "2.1 3"},
    };
    for (const Vers &v : versions) {
        VERSION2STRING(v.rec.data(), d);
        EXPECT_EQ(str(d), v.want);
    }
}

namespace {
std::vector<std::string> sLines;
// Stands in for the dump's output. The address of sLines doubles as the caller's pointer, to show
// that DUMP_DATA hands it through unchanged.
void collect(void *tw, const uint8_t *text)
{
    EXPECT_EQ(tw, &sLines);
    sLines.push_back(str(text));
}
}  // namespace

TEST(NumDump, LinesAndData)
{
    uint8_t bytes[20];
    // Byte 7 is 0x7D, the last printable one; from 0x86 on the text column shows dots.
    for (int i = 0; i < 20; i++) bytes[i] = uint8_t(0x3E + i * 9);   // '>' ... past 126
    STR255 d;
    DUMP_MAKE_LINE(bytes, 3, d);
    // The ">" is the character of byte 0x3E, not a separator. A short line is not padded.
    EXPECT_EQ(str(d), "3E 47 50  >GP");

    gDUMP_HANDLERS.addString = collect;
    sLines.clear();
    DUMP_DATA(bytes, 20, &sLines);
    // Cleared before the checks, so that a failing ASSERT can't leave collect() installed for
    // later tests.
    gDUMP_HANDLERS = {};
    // A heading, then 16 bytes and the remaining 4. DUMP_DATA ends its lines with a return, which
    // DUMP_MAKE_LINE alone does not add.
    ASSERT_EQ(sLines.size(), 3u);
    EXPECT_EQ(sLines[0], "Data 20 [0014] bytes \r");
    EXPECT_EQ(sLines[1],
              "3E 47 50 59 62 6B 74 7D 86 8F 98 A1 AA B3 BC C5  >GPYbkt}........\r");
    EXPECT_EQ(sLines[2], "CE D7 E0 E9  ....\r");
}
