// Mac <-> Windows translation, line ends, skip-table search and replacement.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <map>
#include <string>

#include "core/memory.h"
#include "core/translation.h"

namespace {

// A text in a fresh pointer block, as the conversions take it.
struct Text {
    // Stays null for an empty text. The conversions get the address of this pointer and may
    // replace the block, so the destructor frees whatever it holds at the end.
    uint8_t *p = nullptr;
    int32_t len = 0;
    explicit Text(const std::string &s) : len(int32_t(s.size()))
    {
        if (!s.empty()) p = static_cast<uint8_t *>(MEM_COPY_MEM(s.data(), uint32_t(s.size()), 1));
    }
    ~Text() { MEM_DISPOSE_PTR(&p); }
    std::string str() const { return p ? std::string(reinterpret_cast<char *>(p), size_t(len)) : ""; }
};

// glibc's converter as the independent reference: the other set's byte for
// b, or -1 when the other set has no such character.
int reference(const char *from, const char *to, uint8_t b)
{
    iconv_t cd = iconv_open(to, from);
    // -2 means the converter itself is missing and -1 that the byte has no counterpart; the table
    // check refuses both.
    if (cd == iconv_t(-1)) return -2;
    char in[1] = {char(b)}, out[8];
    char *ip = in, *op = out;
    size_t il = 1, ol = sizeof out;
    const size_t rc = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // A result of more than one byte is no single-byte counterpart either, so it counts as none.
    if (rc == size_t(-1) || op - out != 1) return -1;
    // Returned unsigned, so that bytes from 0x80 up are not mistaken for the negative error
    // values.
    return uint8_t(out[0]);
}

// Every byte 1..255 through one direction, checked against the reference
// except for the rows listed in `deviations` (to-byte 0: deleted).
void checkWholeTable(bool macToWin, const std::map<int, int> &deviations)
{
    // Byte 0 is left out because the conversions drop zero bytes. Byte b therefore sits at
    // position b - 1 of the input.
    std::string all;
    for (int b = 1; b < 256; b++) all += char(b);
    Text t(all);
    if (macToWin) CONV_TXT_MAC2WIN(&t.p, &t.len, 0);
    else CONV_TXT_WIN2MAC(&t.p, &t.len, 0);
    std::string want;
    for (int b = 1; b < 256; b++) {
        int to;
        // Listed rows are looked up first, since the reference may have no answer for them or a
        // different one.
        if (auto d = deviations.find(b); d != deviations.end()) {
            to = d->second;
        } else {
            to = macToWin ? reference("MACINTOSH", "CP1252", uint8_t(b))
                          : reference("CP1252", "MACINTOSH", uint8_t(b));
            ASSERT_GE(to, 0) << std::hex << "byte 0x" << b << " has no counterpart and no listed row";
        }
        // A deleted byte adds nothing, so every later byte moves down by one place in the expected
        // text.
        if (to) want += char(to);
    }
    // The sizes must agree before the loop, which uses one index for both strings.
    ASSERT_EQ(t.str().size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_EQ(uint8_t(t.str()[i]), uint8_t(want[i])) << std::hex << "position 0x" << i;
}

}  // namespace

TEST(ConvTxt, MacToWindowsTableFollowsTheReferenceOutsideTheListedRows)
{
    // These four rows have a replacement of their own; the 22 listed below become a space. The
    // remaining 229 bytes must match the reference.
    std::map<int, int> dev{{0xDA, 0x2F}, {0xF7, 0x7E}, {0xFB, 0xB0}, {0xFD, 0x94}};
    for (int b : {0xAD, 0xB0, 0xB2, 0xB3, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBD, 0xC3, 0xC5, 0xC6,
                  0xD7, 0xDE, 0xDF, 0xF0, 0xF5, 0xF9, 0xFA, 0xFE, 0xFF})
        dev[b] = 0x20;
    checkWholeTable(true, dev);
}

TEST(ConvTxt, WindowsToMacTableFollowsTheReferenceOutsideTheListedRows)
{
    // Line feed is deleted, so 255 bytes go in and 254 come out; the 24 bytes in the list below
    // become spaces.
    std::map<int, int> dev{{0x0A, 0}, {0xA4, 0xDB}};
    for (int b : {0x81, 0x8A, 0x8D, 0x8E, 0x8F, 0x90, 0x9A, 0x9D, 0x9E, 0xA6, 0xAD, 0xB2, 0xB3,
                  0xB9, 0xBC, 0xBD, 0xBE, 0xD0, 0xD7, 0xDD, 0xDE, 0xF0, 0xFD, 0xFE})
        dev[b] = 0x20;
    checkWholeTable(false, dev);
}

TEST(ConvTxt, TranslatesDeletesAndConvertsLineEnds)
{
    struct Case { const char *what; bool macToWin; int32_t lineEnds; std::string in, want; };
    // Inputs with zero bytes pass their length to std::string, because a plain literal would end
    // at the first zero. With line ends converted, "a\r\r" grows from 3 to 5 bytes, since each CR
    // gains an LF.
    const Case cases[] = {
        {"umlaut and bullet", true, 0, "\x8A\xA5", "\xE4\x95"},
        {"infinity has none", true, 0, "\xB0", " "},
        {"euro", true, 0, "\xDB", "\x80"},
        {"e acute", false, 0, "\xE9", "\x8E"},
        {"S caron has none", false, 0, "\x8A", " "},
        {"LF deleted without conversion", false, 0, "a\r\nb\nc", "a\rbc"},
        {"zero bytes vanish, Mac side", true, 0, std::string("a\0b", 3), "ab"},
        {"zero bytes vanish, Windows side", false, 0, std::string("\0a\0", 3), "a"},
        {"CR CR becomes two CR LF", true, 1, "a\r\r", "a\r\n\r\n"},
        {"a lone CR", true, 1, "\r", "\r\n"},
        {"CR LF back to CR", false, 1, "x\r\ny\r\n", "x\ry\r"},
        {"no line ends to convert", true, 1, "abc", "abc"},
        {"all deleted", false, 1, "\n\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Text t(c.in);
        EXPECT_EQ(c.macToWin ? CONV_TXT_MAC2WIN(&t.p, &t.len, c.lineEnds)
                             : CONV_TXT_WIN2MAC(&t.p, &t.len, c.lineEnds), 1);
        EXPECT_EQ(t.str(), c.want);
        EXPECT_EQ(t.len, int32_t(c.want.size()));
        if (t.p) {
            // The text can grow or shrink, and the block has to be large enough for the length
            // reported.
            EXPECT_GE(MEM_GET_SIZE_PTR(t.p), uint32_t(t.len));
        }
    }
    Text empty("");
    // An empty text without a block is a success, and no block is made for it.
    EXPECT_EQ(CONV_TXT_MAC2WIN(&empty.p, &empty.len, 1), 1);
    EXPECT_EQ(empty.p, nullptr);
    EXPECT_EQ(empty.len, 0);
    Text negative("abc");
    // A negative length is treated as an empty text and comes back as 0.
    negative.len = -4;
    CONV_TXT_WIN2MAC(&negative.p, &negative.len, 0);
    EXPECT_EQ(negative.len, 0);
}

TEST(StrSearch, FindsByModeAndStart)
{
    struct Case {
        const char *what;
        std::string pattern, text;
        int32_t exact, words, start, found;   // found: -1 for none
    };
    // For whole words, "concat cat" first matches at 3, but the n before it rejects that hit, and
    // the search goes on to 7. A digit counts as part of a word, so "cat9" is passed over too,
    // while the ends of the text count as delimiters.
    const Case cases[] = {
        {"exact", "cd", "abcdcd", 1, 0, 0, 2},
        {"exact from a start", "cd", "abcdcd", 1, 0, 3, 4},
        {"start past the last candidate", "cd", "abcdcd", 1, 0, 5, -1},
        {"exact is case-sensitive", "CD", "abcd", 1, 0, 0, -1},
        {"pattern longer than text", "abcde", "abcd", 1, 0, 0, -1},
        {"repeated bytes: no skip past a match", "aab", "aaaab", 1, 0, 0, 2},
        {"one byte", "x", "abx", 1, 0, 0, 2},
        {"case ignored, lower pattern", "abc", "xxABC", 0, 0, 0, 2},
        // The skip entry of the text's lower-case byte must not jump past.
        {"case ignored, upper pattern, lower text", "ABC", "xabc", 0, 0, 0, 1},
        {"case ignored, long upper pattern", "HELLO", "say hello", 0, 0, 0, 4},
        {"question mark matches any byte", "a?c", "xxaZc", 0, 0, 0, 2},
        {"question mark is literal when exact", "a?c", "xxaZca?c", 1, 0, 0, 5},
        {"whole word", "cat", "concat cat", 1, 1, 0, 7},
        {"whole word at the very end", "cat", "a cat", 1, 1, 0, 2},
        {"whole word at the start, before a digit", "cat", "cat9 cat", 1, 1, 0, 5},
        {"whole word, delimiter is not a letter or digit", "cat", "x-cat.", 0, 1, 0, 2},
        {"no whole word", "cat", "cats concat", 1, 1, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        STR_SEARCH_STATE s{};
        ASSERT_EQ(STR_SEARCH_INIT(&s, c.pattern.data(), uint32_t(c.pattern.size()), c.exact, c.words), 1);
        // Carries the start offset in and the match position out. After a miss its value is not
        // checked.
        int32_t pos = c.start;
        EXPECT_EQ(STR_SEARCH(&s, c.text.data(), int32_t(c.text.size()), &pos), c.found >= 0);
        if (c.found >= 0) {
            EXPECT_EQ(pos, c.found);
        }
        // The prepared state holds a block for the pattern, which the user of the state has to
        // release.
        MEM_DISPOSE_PTR(&s.pattern);
    }
    STR_SEARCH_STATE s{};
    // A pattern of length 0 is refused before a block is made, so there is nothing to free.
    EXPECT_EQ(STR_SEARCH_INIT(&s, "a", 0, 1, 0), 0);
    EXPECT_EQ(s.pattern, nullptr);
}

TEST(ConvConvert, AppliesRecordsInOrderInOnePass)
{
    CONV_REPLACE *table = nullptr;
    auto add = [&](const std::string &from, const std::string &to) {
        ASSERT_EQ(MEM_DB_ADD_AT_END(&table, sizeof(CONV_REPLACE), MEM_F_ALLOC | MEM_F_CLEAR), 1);
        // The reference is taken after the table has grown, because growing goes through &table
        // and may move the block.
        CONV_REPLACE &r = table[MEM_DB_OBJCOUNT(table, sizeof(CONV_REPLACE)) - 1];
        // Both lengths are stored in one byte, so the texts here must stay at or below 255 bytes.
        r.searchLen = uint8_t(from.size());
        memcpy(r.search, from.data(), from.size());
        r.replaceLen = uint8_t(to.size());
        memcpy(r.replace, to.data(), to.size());
    };
    auto run = [&](const std::string &in) {
        Text t(in);
        EXPECT_EQ(CONV_CONVERT(&table, &t.p, &t.len), 1);
        return t.str();
    };
    auto drop = [&] {
        // Each prepared record has its own pattern block. These go first, since the table that
        // points to them is freed next.
        for (uint32_t i = 0; i < MEM_DB_OBJCOUNT(table, sizeof(CONV_REPLACE)); i++)
            MEM_DISPOSE_PTR(&table[i].state.pattern);
        MEM_DISPOSE_PTR(&table);
    };

    EXPECT_EQ(CONV_INIT_TABLE(nullptr, 1, 0), 0);
    EXPECT_EQ(CONV_INIT_TABLE(&table, 1, 0), 1);   // empty
    // Missing arguments give 0 and are not followed.
    EXPECT_EQ(CONV_CONVERT(nullptr, nullptr, nullptr), 0);

    add("ab", "b");   // the second record sees the first one's result
    add("bb", "X");
    ASSERT_EQ(CONV_INIT_TABLE(&table, 1, 0), 1);
    EXPECT_EQ(run("aabab"), "aX");   // a|ab|ab -> abb -> aX
    EXPECT_EQ(run("zzz"), "zzz");
    drop();

    add("abc", "");   // a text that becomes empty frees its block
    ASSERT_EQ(CONV_INIT_TABLE(&table, 1, 0), 1);
    Text gone("abcabc");
    // Both matches are replaced by nothing, taking the length from 6 to 0.
    EXPECT_EQ(CONV_CONVERT(&table, &gone.p, &gone.len), 1);
    EXPECT_EQ(gone.p, nullptr);
    EXPECT_EQ(gone.len, 0);
    drop();

    // Whole words: a resumed search sees the replacement before it, as the
    // replaced text shows it, not the bytes that were removed.
    add("-", "a");
    ASSERT_EQ(CONV_INIT_TABLE(&table, 1, 1), 1);
    // The first dash becomes "a". The second now has a letter before it, so it is no longer a
    // whole word and stays.
    EXPECT_EQ(run("--"), "a-");
    drop();
    add("-x", "y.");
    ASSERT_EQ(CONV_INIT_TABLE(&table, 1, 1), 1);
    // The second "-x" follows the new full stop, a delimiter, so it is replaced. The removed x in
    // that place would have blocked it.
    EXPECT_EQ(run("-x-x"), "y.y.");
    drop();

    add("", "x");   // an empty search text cannot be prepared
    EXPECT_EQ(CONV_INIT_TABLE(&table, 1, 0), 0);
    // The failed preparation still leaves a record in the table, so the same cleanup is needed.
    drop();
}
