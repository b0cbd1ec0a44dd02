// Length-prefixed strings: one table per family of operations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memory.h"
#include "core/resources.h"
#include "core/strings.h"

namespace {

// The length is taken from size(), so text with zero bytes inside is stored whole. One length byte
// can count no further than 255, which the assertion guards; it leaves only this helper, not the
// calling test.
void setP(uint8_t *dst, const std::string &s)
{
    ASSERT_LE(s.size(), 255u);
    dst[0] = uint8_t(s.size());
    memcpy(dst + 1, s.data(), s.size());
}
std::string str(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }
// A length-prefixed copy that lives until the end of the statement.
struct P {
    STR255 b;
    explicit P(const std::string &s) { setP(b, s); }
    // Lets a P be passed wherever a const uint8_t * is expected. The pointer leads into the
    // object, so one taken from a temporary must not be kept past the statement.
    operator const uint8_t *() const { return b; }
};
// Chosen around the limit of the length byte: 200 + 56 is one too many, 200 + 55 is exactly 255.
const std::string k200(200, 'a'), k56(56, 'b'), k55(55, 'b');

}  // namespace

TEST(StrCopy, AddRefusesOverflowAndAppendsToItself)
{
    struct Case { std::string dst, src, want; };
    const Case cases[] = {
        {k200, k56, k200},          // 256: refused whole
        {k200, k55, k200 + k55},    // 255: fits exactly
        {"", "", ""},
        {"ab", "", "ab"},
    };
    for (const Case &c : cases) {
        STR255 d;
        setP(d, c.dst);
        STR_ADD(d, P(c.src));
        EXPECT_EQ(str(d), c.want) << c.dst.size() << "+" << c.src.size();
    }
    STR255 d;
    setP(d, "abc");
    // Source and destination are one block, so the append must work from the length the string had
    // before it grew.
    STR_ADD(d, d);
    EXPECT_EQ(str(d), "abcabc");
}

TEST(StrCopy, CopyMaxAndAddMaxMarkTheCut)
{
    // max is the length of the whole result, dots included. Ten characters cut to 8 keep five and
    // gain three dots; at max 3 only the dots remain.
    struct CopyCase { std::string src; uint32_t max; std::string want; };
    const CopyCase copies[] = {
        {"abcdefghij", 8, "abcde..."},
        {"abcdefghij", 10, "abcdefghij"},
        {"abcdefghij", 3, "..."},
        {"", 3, ""},
    };
    for (const CopyCase &c : copies) {
        STR255 d;
        // Old content makes sure that copying an empty string really empties the destination.
        setP(d, "old text");
        STR_COPY_MAX(d, P(c.src), c.max);
        EXPECT_EQ(str(d), c.want) << c.src << " max " << c.max;
    }
    // What counts is the room left, max minus the current length. "ab" with max 8 has 6 places:
    // three characters of the source and three dots. With three places or fewer, a source that
    // does not fit leaves dots only.
    struct AddCase { std::string dst, src; uint32_t max; std::string want; };
    const AddCase adds[] = {
        {"abcdef", "12345", 8, "abcdef.."},      // 2 places left: dots only
        {"abcde", "12345", 8, "abcde..."},       // 3 places left: three dots
        {"ab", "1234567890", 8, "ab123..."},     // as much as fits, then dots
        {"abc", "12345", 8, "abc12345"},         // fits exactly: plain add
        {"abcdefgh", "1", 8, "abcdefgh"},        // already at max
        {"abcdefghij", "1", 8, "abcdefghij"},    // over max: left alone
    };
    for (const AddCase &c : adds) {
        STR255 d;
        setP(d, c.dst);
        STR_ADD_MAX(d, P(c.src), c.max);
        EXPECT_EQ(str(d), c.want) << c.dst << " + " << c.src << " max " << c.max;
    }
    STR255 d;
    setP(d, "abcdef");
    // 11 - 6 leaves 5 places: "ab" from the string's own start, then three dots.
    STR_ADD_MAX(d, d, 11);   // onto itself, cut
    EXPECT_EQ(str(d), "abcdefab...");
}

TEST(StrCopy, PartsClampTheirRanges)
{
    const P src("hello");
    STR255 d;
    STR_LEFT(d, src, 3);
    EXPECT_EQ(str(d), "hel");
    STR_LEFT(d, src, 9);
    EXPECT_EQ(str(d), "hello");
    STR_RIGHT(d, src, 2);
    EXPECT_EQ(str(d), "lo");
    STR_RIGHT(d, src, 9);
    EXPECT_EQ(str(d), "hello");
    // The start counts from 0, so 1 is the "e". STR_INSTR, in contrast, reports positions from 1.
    STR_PART(d, src, 1, 3);
    EXPECT_EQ(str(d), "ell");
    STR_PART(d, src, 3, 9);
    EXPECT_EQ(str(d), "lo");
    // A start past the end gives an empty string rather than leaving the old one.
    STR_PART(d, src, 9, 2);
    EXPECT_EQ(str(d), "");
    setP(d, "hello");
    // Source and destination overlap here: the characters move down over the beginning of the same
    // string.
    STR_PART(d, d, 1, 3);   // in place
    EXPECT_EQ(str(d), "ell");
    setP(d, "a-b-c-");
    STR_STRIP_CHAR(d, '-');
    EXPECT_EQ(str(d), "abc");
}

TEST(StrCompare, OrderingBeginAndEnd)
{
    // begin and end are 0 when b begins or ends with a; the order of the arguments matters. For an
    // empty a, STR_COMPARE_END gives -1 but STR_COMPARE_END_CASE gives 0, so the two are not
    // interchangeable there.
    struct Case { std::string a, b; int32_t cmp, cmpCase, begin, end, endCase; };
    const Case cases[] = {
        //  a        b            cmp case begin end endCase
        {"abc",    "ABC",          0,  1,  0,   0,  1},
        {"ab",     "abc",         -1, -1,  0,  -1, -1},
        {"abc",    "ab",           1,  1, -1,   1,  1},
        {"abd",    "ABC",          1,  1, -1,   1,  1},
        {"",       "",             0,  0,  0,  -1,  0},
        {"",       "x",           -1, -1,  0,  -1,  0},
        {".txt",   "NAME.TXT",    -1, -1,  1,   0,  1},
        {"txt",    "xt",          -1, -1,  1,   1,  0},
        {"\xE9",   "\xC9",         0,  1,  0,   1,  1},   // folded above 191
        {"\x80",   "\x01",         1,  1, -1,   1,  1},   // unsigned order
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("'" + c.a + "' vs '" + c.b + "'");
        EXPECT_EQ(STR_COMPARE(P(c.a), P(c.b)), c.cmp);
        EXPECT_EQ(STR_COMPARE_CASE(P(c.a), P(c.b)), c.cmpCase);
        // The C string forms must agree with the length-prefixed ones. No row contains a zero
        // byte, so both see the same text.
        EXPECT_EQ(STR_COMPAREC(c.a.c_str(), c.b.c_str()), c.cmp);
        EXPECT_EQ(STR_COMPAREC_CASE(c.a.c_str(), c.b.c_str()), c.cmpCase);
        // Only match or no match is compared here, not the sign of a mismatch.
        EXPECT_EQ(STR_COMPARE_BEGIN(P(c.a), P(c.b)) == 0, c.begin == 0);
        EXPECT_EQ(STR_COMPARE_END(P(c.a), P(c.b)), c.end);
        EXPECT_EQ(STR_COMPARE_END_CASE(P(c.a), P(c.b)), c.endCase);
    }
    EXPECT_NE(STR_COMPARE_BEGIN_CASE(P("ab"), P("ABC")), 0);
    EXPECT_EQ(STR_COMPARE_BEGIN_CASE(P("AB"), P("ABC")), 0);
}

TEST(StrSearch, InstrAndFindPattern)
{
    // Positions count from 1 and 0 means not found. An empty pattern is found at 1.
    EXPECT_EQ(STR_INSTR(P("B"), P("abc")), 2);
    EXPECT_EQ(STR_INSTR_CASE(P("B"), P("abc")), 0);
    EXPECT_EQ(STR_INSTR(P(""), P("abc")), 1);
    EXPECT_EQ(STR_INSTR(P("abcd"), P("abc")), 0);
    EXPECT_EQ(STR_INSTR(P("bc"), P("abc")), 2);   // match at the last position

    // Seven bytes are copied without the closing zero. STR_FIND_PATTERN is given no length, so for
    // STR_KIND_BLOCK it has to come from the block itself.
    uint8_t *block = static_cast<uint8_t *>(MEM_COPY_MEM("xxHeLLo", 7, 1));
    const P hello("hello");
    // The result is an index into the memory passed in, and -1 is a miss. "ll" in "hello" is at 2
    // in a C string but at 3 in a length-prefixed one, where byte 0 is the length. start counts
    // characters from 0 in both kinds.
    struct Case { const void *text; int32_t start, kind; const char *pat; int32_t cs, want; };
    const Case cases[] = {
        {hello, 0, STR_KIND_P, "ll", 0, 3},
        {"hello", 0, STR_KIND_C, "ll", 0, 2},
        {"hello", 0, STR_KIND_C, "LL", 0, 2},
        {"hello", 0, STR_KIND_C, "LL", 1, -1},
        {"hello", 3, STR_KIND_C, "ll", 0, -1},    // starts past it
        {"hello", 3, STR_KIND_C, "lo", 0, 3},     // ends the text
        {"hello", 4, STR_KIND_C, "lo", 0, -1},    // text shorter than start + pattern
        {"hello", 2, STR_KIND_C, "", 0, 2},
        {hello, 2, STR_KIND_P, "", 0, 3},
        {block, 0, STR_KIND_BLOCK, "hello", 0, 2},
        {"hello", 0, 3, "l", 0, -1},               // unknown kind
        {"hello", -1, STR_KIND_C, "l", 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pat << " from " << c.start << " kind " << c.kind);
        EXPECT_EQ(STR_FIND_PATTERN(c.text, c.start, c.kind, c.pat, STR_KIND_C, c.cs), c.want);
    }
    EXPECT_EQ(STR_FIND_PATTERN(nullptr, 0, STR_KIND_C, "l", STR_KIND_C, 0), -1);
    // Text and pattern each have their own kind. The result follows that of the text: 3, counted
    // from 0 in a C string.
    EXPECT_EQ(STR_FIND_PATTERN("hello", 0, STR_KIND_C, P("lo"), STR_KIND_P, 0), 3);
    MEM_DISPOSE_PTR(&block);
}

TEST(StrClean, CleanupFlags)
{
    // Flags add up. 4 takes line breaks off the end but leaves the space before them; with 2 that
    // goes too. 8 removes characters from anywhere, keeping letters and the hyphen. 1 raises a
    // letter that follows a space, digit or apostrophe and lowers the others. In the last row the
    // inner space goes before capitals are set, so the result is "Helloworld" and not
    // "HelloWorld".
    struct Case { std::string in; uint32_t flags; std::string want; };
    const Case cases[] = {
        {"abc \r\n", 4 + 2, "abc"},
        {"abc \r\n", 4, "abc "},
        {std::string("ab\0\t", 4), 2 + 32, "ab"},
        {"  x", 16, "x"},
        {"\t\r\n x", 16 + 64 + 128, "x"},
        {" \t", 2 + 16 + 32, ""},
        {"a b-c_d!", 8, "ab-cd"},
        {"hello wORLD", 1, "Hello World"},
        {"3rd o'neil", 1, "3Rd O'Neil"},
        {"  hello world  ", 2 + 16 + 8 + 1, "Helloworld"},
    };
    for (const Case &c : cases) {
        STR255 s;
        setP(s, c.in);
        STR_CLEANUP_EXTENDED(s, c.flags);
        EXPECT_EQ(str(s), c.want) << "flags " << c.flags;
    }
    // Passes by returning: a null string is accepted and nothing is done.
    STR_CLEANUP_EXTENDED(nullptr, 0xFF);
}

TEST(StrChar, Classes)
{
    // Holds each byte value from 1 to 255 once, in rising order; 0 is left out.
    const std::string all = [] {
        std::string s;
        for (int c = 1; c < 256; c++) s += char(c);
        return s;
    }();
    // Runs a classifier over all these bytes and collects those it accepts. The result is in byte
    // order, so the expected strings below must be too: digits, capitals, small letters.
    auto members = [&](int32_t (*f)(int32_t)) {
        std::string s;
        // char may be signed, so each byte is cast to uint8_t before the call; otherwise those
        // above 127 would arrive as negative numbers.
        for (char c : all)
            if (f(uint8_t(c))) s += c;
        return s;
    };
    EXPECT_EQ(members(CHAR_IS_NUMBER), "0123456789");
    EXPECT_EQ(members(CHAR_IS_BIN), "01");
    EXPECT_EQ(members(CHAR_IS_OCT), "01234567");
    EXPECT_EQ(members(CHAR_IS_HEX), "0123456789ABCDEFabcdef");
    EXPECT_EQ(members(CHAR_IS_WORDPART), "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Checks the start of the class only: space, apostrophe and hyphen sort before the digits.
    EXPECT_EQ(members(CHAR_IS_TEXTPART).substr(0, 4), " '-0");
    // As many as there are printable ASCII characters, 32 to 126. Only the number is checked, not
    // which ones.
    EXPECT_EQ(members(CHAR_IS_VALID).size(), 95u);
    EXPECT_EQ(CHAR_IS_NUMBER(0x100 + '5'), 1);   // only the low byte counts
    EXPECT_EQ(CHAR_TO_UPPER('q'), 'Q');
    // The case change covers ASCII only. STR_COMPARE does more: it treats 0xE9 and 0xC9 as equal.
    EXPECT_EQ(CHAR_TO_UPPER(0xE9), 0xE9);
    EXPECT_EQ(CHAR_TO_LOWER('Q'), 'q');
}

TEST(StrC, ConversionsAndBoundedCopies)
{
    const std::string long300(300, 'x');
    STR255 p;
    STR_C2P(long300.c_str(), p);
    // The length byte ends at 255, so the other 45 characters are cut.
    EXPECT_EQ(p[0], 255);
    STR_C2P_MAX("abcdef", p, 4);
    EXPECT_EQ(str(p), "abcd");
    // A max of 0 means no limit of its own, not an empty result.
    STR_C2P_MAX("abcdef", p, 0);
    EXPECT_EQ(str(p), "abcdef");
    char c[300];
    STR_P2C(p, c);
    EXPECT_STREQ(c, "abcdef");
    // Both forms need one byte besides the text, a length in front or a zero behind, so the
    // conversion fits in the same block. The characters have to move by one place without
    // overwriting what is still to be read.
    STR_P2C(p, reinterpret_cast<char *>(p));   // in place
    EXPECT_STREQ(reinterpret_cast<char *>(p), "abcdef");
    STR_C2P(reinterpret_cast<char *>(p), p);
    EXPECT_EQ(str(p), "abcdef");
    EXPECT_EQ(STR_LENC(long300.c_str()), 300);

    STR_COPYC(c, "ab");
    STR_ADDC(c, "cd");
    STR_ADDP2C(c, P("ef"));
    EXPECT_STREQ(c, "abcdef");

    // Room for four characters and the closing zero.
    char small[5];
    EXPECT_EQ(STR_COPYC_CAP(small, "abcd", sizeof small), 1);
    EXPECT_EQ(STR_ADDC_CAP(small, "e", sizeof small), 0);
    EXPECT_STREQ(small, "abcd");
    EXPECT_EQ(STR_COPYC_CAP(small, "ab", sizeof small), 1);
    // A return of 0 means that not everything fitted, but what did is still added: "ab" takes "cd"
    // and stays terminated.
    EXPECT_EQ(STR_ADDP2C_CAP(small, P("cdef"), sizeof small), 0);
    EXPECT_STREQ(small, "abcd");
    EXPECT_EQ(STR_COPYC_CAP(small, "toolong", sizeof small), 0);
    EXPECT_STREQ(small, "tool");
}

TEST(StrC, StdStringBridgesCutWithoutAMark)
{
    EXPECT_EQ(STR_TEXT(nullptr), "");
    EXPECT_EQ(STR_TEXT(P(std::string("a\0b", 3))), std::string("a\0b", 3));   // bytes, not a C string
    struct {
        std::string in;
        uint32_t max;
        std::string out;
    } cases[] = {
        {"abcdef", 4, "abcd"},               // cut, no full stops
        {"abcd", 4, "abcd"},                 // at the limit
        {std::string("a\0b", 3), 255, std::string("a\0b", 3)},
        {std::string(300, 'x'), 1000, std::string(255, 'x')},   // never past 255
    };
    for (const auto &c : cases) {
        // Shortened so that the row of 300 characters does not fill the trace.
        SCOPED_TRACE(c.in.substr(0, 10));
        STR255 p;
        STR_SET_TEXT(p, c.in, c.max);
        EXPECT_EQ(str(p), c.out);
    }
}

TEST(StrBuf, AppendsGrowOneBlock)
{
    char *buf = nullptr;
    // A null source with a length fails, while a length of 0 succeeds without allocating, so buf
    // is still null after both calls.
    EXPECT_EQ(STR_BUF_ADD_BUF(&buf, nullptr, 3), 0);
    EXPECT_EQ(STR_BUF_ADD_BUF(&buf, "x", 0), 1);
    EXPECT_EQ(buf, nullptr);
    std::string want;
    // 2000 small appends make the block grow to 3000 bytes, and buf may point elsewhere after any
    // of them. That is why its address is passed.
    for (int i = 0; i < 1000; i++) {
        ASSERT_EQ(STR_BUF_ADD_STRC(&buf, "ab"), 1);
        ASSERT_EQ(STR_BUF_ADD_STR(&buf, P("c")), 1);
        want += "abc";
    }
    // The block is exactly as long as its text, with no closing zero, so it must be read with its
    // size and not as a C string.
    ASSERT_EQ(MEM_GET_SIZE_PTR(buf), want.size());
    EXPECT_EQ(std::string(buf, want.size()), want);
    EXPECT_EQ(STR_BUF_ADD_STRC(&buf, nullptr), 0);
    MEM_DISPOSE_PTR(&buf);
}

TEST(StrRes, StringListsAndResourceStrings)
{
    // count 3: "one", "", "three"
    const std::vector<uint8_t> list = {0, 3, 3, 'o', 'n', 'e', 0, 5, 't', 'h', 'r', 'e', 'e'};
    // The list starts with a two-byte count, high byte first, and then holds length-prefixed
    // strings back to back. Finding the third means stepping over "one" and the empty string.
    // Indexes run from 1 to the count; others give null.
    EXPECT_EQ(str(GETINDSTR(list.data(), 1)), "one");
    EXPECT_EQ(str(GETINDSTR(list.data(), 3)), "three");
    EXPECT_EQ(GETINDSTR(list.data(), 0), nullptr);
    EXPECT_EQ(GETINDSTR(list.data(), 4), nullptr);

    // Removes the resource layer so that the first fetch meets none.
    _CP_RES_KILL();
    setP(gSTRINGBUF, "stale");
    // Even a failed fetch returns the shared buffer, emptied, so "stale" must be gone.
    EXPECT_EQ(GETRESSTR(128, 1), gSTRINGBUF);
    EXPECT_EQ(gSTRINGBUF[0], 0);   // no resource layer: empty

    ASSERT_EQ(CP_RES_ADD(CP_FOURCC("STR#"), 128, list.data(), uint32_t(list.size())), 1);
    EXPECT_EQ(str(GETRESSTR(128, 3)), "three");
    // GETRESSTR2 does not write to gSTRINGBUF, so the "three" fetched before it is still there. A
    // second GETRESSTR would overwrite it.
    EXPECT_EQ(str(GETRESSTR2(128, 1)), "one");
    EXPECT_EQ(str(gSTRINGBUF), "three");   // two fetches held at once
    // An index past the count and a missing list both give an empty string, unlike GETINDSTR,
    // which returns null for a bad index.
    EXPECT_EQ(str(GETRESSTR(128, 4)), "");
    EXPECT_EQ(str(GETRESSTR(129, 1)), "");
    // Ten bytes are the count (2), "one" (4), the empty string (1), and then the length 5 with
    // only "th" behind it. The third string is refused whole, while the first can still be read.
    CP_RES_ADD(CP_FOURCC("STR#"), 128, list.data(), 10);   // the last string runs past the resource
    EXPECT_EQ(str(GETRESSTR(128, 3)), "");
    EXPECT_EQ(str(GETRESSTR(128, 1)), "one");
    // The resources are global, so they are removed again for the tests that follow.
    _CP_RES_KILL();
}

TEST(StrUni, Latin1RoundTripAndFailures)
{
    // Every assigned byte goes to UTF-16 and back unchanged.
    std::string assigned;
    // The five values left out have no character in code page 1252. That leaves 250 bytes, which
    // fit one length-prefixed string.
    for (int b = 1; b < 256; b++)
        if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D) assigned += char(b);
    uint16_t uni[300];
    const P src(assigned.substr(0, 250));
    ASSERT_EQ(STR_UNI_STR2UNI(src, uni), 1);
    // Bytes start at 1 and none below 0x80 is left out, so byte b sits at index b - 1 up to here.
    EXPECT_EQ(uni[0x80 - 1], 0x20AC);   // the euro sign
    EXPECT_EQ(uni[250], 0);
    STR255 back;
    ASSERT_EQ(STR_UNI_UNI2STR(uni, back, 255), 1);
    EXPECT_EQ(str(back), assigned.substr(0, 250));

    // An unassigned byte does not convert: 0 and an empty result.
    uni[0] = 'x';
    EXPECT_EQ(STR_UNI_STR2UNI(P("a\x81"), uni), 0);
    EXPECT_EQ(uni[0], 0);
    EXPECT_EQ(STR_UNI_STRC2UNI("ab\x9D", 3, uni, 10), 0);
    // The capacity of 3 includes the closing zero, so only "ab" is converted although four
    // characters were asked for. This cut still returns 1.
    ASSERT_EQ(STR_UNI_STRC2UNI("abcdef", 4, uni, 3), 1);   // capacity bounds the count
    EXPECT_EQ(uni[1], 'b');
    EXPECT_EQ(uni[2], 0);
    EXPECT_EQ(STR_UNI_STRC2UNI("abc", 0, uni, 10), 0);

    // 0x4E00 has no counterpart among the single bytes, so any conversion that reaches it without
    // a replacement fails.
    const uint16_t cjk[] = {'a', 0x4E00, 'b', 0};
    setP(back, "stale");
    EXPECT_EQ(STR_UNI_UNI2STR(cjk, back, 10), 0);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(STR_UNI_UNI2STR(cjk, back, 1), 1);   // max stops before it
    EXPECT_EQ(str(back), "a");

    char c[8];
    EXPECT_EQ(STR_UNI_UNI2CSTR(cjk, 3, c, 0, '?'), 0);
    // The lossy flag needs a replacement character as well; with 0 the call is refused as if the
    // flag were not set.
    EXPECT_EQ(STR_UNI_UNI2CSTR(cjk, 3, c, STR_UNI_F_LOSSY, 0), 0);
    ASSERT_EQ(STR_UNI_UNI2CSTR(cjk, 3, c, STR_UNI_F_LOSSY, '?'), 1);
    EXPECT_STREQ(c, "a?b");
    // There is no closing zero here: the length is passed as 2. Both characters lie above 0xFF in
    // UTF-16 yet have single bytes, so they convert without the lossy flag.
    const uint16_t quotes[] = {0x201C, 0x0178};
    ASSERT_EQ(STR_UNI_UNI2CSTR(quotes, 2, c, 0, 0), 1);
    EXPECT_STREQ(c, "\x93\x9F");
}
