// The tokenizer's rules in their order, over the cases that tell them apart.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/tokenizer.h"

namespace {

// Builds the length-prefixed form the tokenizer's setup calls take: one byte of length, then the
// characters, so P("--") yields 2, '-', '-'. The length must fit that one byte, so s may hold at
// most 255 characters.
const uint8_t *P(const char *s)
{
    static std::vector<std::string> keep;
    keep.push_back(std::string(1, char(strlen(s))) + s);
    return reinterpret_cast<const uint8_t *>(keep.back().data());
}

// One token as the tests compare it. The want tables write the type as a number: 2 word, 4
// special, 5 reserved, 6 delimiter, 7 number, 8 hex literal, 9 bit literal, 10 end of command. The
// code is the one given when the table entry was added, and 0 for tokens that come from no table.
struct Tok {
    uint32_t type;
    uint16_t code;
    // Copied by length, not up to a terminator, so a token holding a zero byte keeps it.
    std::string text;
};

// Every token of text, then "FAIL" when the scan failed.
std::vector<Tok> scanAll(TOKENIZER_CMPL *d, const std::string &text, bool *failed)
{
    TOKENIZER_CMP *s = TOKENIZER_CMP_INIT(d, reinterpret_cast<const uint8_t *>(text.data()), uint32_t(text.size()), 0, 0);
    // Tokens read before a failure stay in the result; the failure itself is reported only through
    // *failed.
    std::vector<Tok> out;
    TOKENIZER_TOKEN t{};
    *failed = false;
    while (TOKENIZER_CMP_GET_TOKEN(s, &t)) out.push_back({t.type, t.code, std::string(reinterpret_cast<char *>(t.text), t.length)});
    *failed = s->status == TOKENIZER_S_FAILED;
    // The status has to be read before this call, which also sets the caller's pointer to null.
    TOKENIZER_CMP_KILL(&s);
    EXPECT_EQ(s, nullptr);
    return out;
}

struct TokenizerTest : ::testing::Test {
    TOKENIZER_CMPL *d = nullptr;
    void SetUp() override
    {
        d = TOKENIZER_CMPL_NEW();
        ASSERT_NE(d, nullptr);
        // A size of 8 leaves room for 7 bytes of text, which is why "abcdefghij" comes out as
        // "abcdefg" and "hij".
        ASSERT_EQ(TOKENIZER_CMPL_SET_TOKENSIZE(d, 8), 1);
        ASSERT_EQ(TOKENIZER_CMPL_SET_WHITE(d, P(" \t")), 1);
        ASSERT_EQ(TOKENIZER_CMPL_ADD_DELIMITER(d, '<', 1), 1);
        ASSERT_EQ(TOKENIZER_CMPL_ADD_DELIMITER(d, '!', 5), 1);
        ASSERT_EQ(TOKENIZER_CMPL_ADD_RESERVED_NA(d, P("--"), 0, 10, 1), 1);
        // 77 is the value, 20 the code; the last argument 0 makes the match ignore case, where 1
        // makes it exact.
        ASSERT_EQ(TOKENIZER_CMPL_ADD_RESERVED(d, P("SELECT"), 77, 20, 0), 1);
    }
    void TearDown() override
    {
        TOKENIZER_CMPL_KILL(&d);
        EXPECT_EQ(d, nullptr);
    }
};

TEST_F(TokenizerTest, RulesInTheirOrder)
{
    struct Case {
        const char *what;
        std::string in;
        std::vector<Tok> want;
        bool fails;
    };
    // In the overlong literal, nine digits do not fit the buffer, so the text is read as a word
    // cut at 7 bytes, X'12345, then 6789 as a number; the quote left over starts no token and the
    // scan fails. In "1.5.2" the second dot ends the first number and, with a digit after it,
    // begins the next.
    const Case cases[] = {
        {"comment opener", "<!--x", {{6, 1, "<"}, {6, 5, "!"}, {5, 10, "--"}, {2, 0, "x"}}, false},
        {"number with two dots", "1.5.2", {{7, 0, "1.5"}, {7, 0, ".2"}}, false},
        {"a lone dot fails", ". a", {}, true},
        {"word longer than the buffer splits", "abcdefghij", {{2, 0, "abcdefg"}, {2, 0, "hij"}}, false},
        {"hex literal upper-cased", "X'1f'", {{8, 0, "1F"}}, false},
        {"no hex literal: read on as a word", "X'1g'", {{2, 0, "X'1g'"}}, false},
        {"bit literal", "B'0110'", {{9, 0, "0110"}}, false},
        {"literal longer than the buffer is none", "X'123456789'", {{2, 0, "X'12345"}, {7, 0, "6789"}}, true},
        {"reserved word ignoring case", "select x", {{5, 20, "select"}, {2, 0, "x"}}, false},
        {"zero byte is the end of a command", std::string("a\0b", 3), {{2, 0, "a"}, {10, 0, std::string(1, '\0')}, {2, 0, "b"}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bool failed = false;
        const std::vector<Tok> got = scanAll(d, c.in, &failed);
        // Fatal on purpose: the loop below indexes both vectors by the same i.
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].type, c.want[i].type) << i;
            EXPECT_EQ(got[i].code, c.want[i].code) << i;
            EXPECT_EQ(got[i].text, c.want[i].text) << i;
        }
        EXPECT_EQ(failed, c.fails);
    }
}

TEST_F(TokenizerTest, EndOfCommandAndValue)
{
    // The explicit length 8 counts a, the zero byte and the six letters; without it the string
    // would stop at the zero.
    const std::string text("a\0SELECT", 8);
    TOKENIZER_CMP *s = TOKENIZER_CMP_INIT(d, reinterpret_cast<const uint8_t *>(text.data()), uint32_t(text.size()), 0, 0);
    TOKENIZER_TOKEN t{};
    ASSERT_EQ(TOKENIZER_CMP_GET_TOKEN(s, &t), 1);
    ASSERT_EQ(TOKENIZER_CMP_GET_TOKEN(s, &t), 1);
    EXPECT_EQ(t.type, TOKENIZER_T_END_OF_COMMAND);
    ASSERT_EQ(TOKENIZER_CMP_GET_TOKEN(s, &t), 1);
    EXPECT_EQ(t.type, TOKENIZER_T_RESERVED);
    // The value is read from the scanner, not from the token.
    EXPECT_EQ(s->tokenValue, 77u);
    // A return of 0 means the end as well as a failure, so type and status are checked to tell
    // them apart.
    EXPECT_EQ(TOKENIZER_CMP_GET_TOKEN(s, &t), 0);
    EXPECT_EQ(t.type, TOKENIZER_T_END);
    EXPECT_EQ(s->status, TOKENIZER_S_OK);
    TOKENIZER_CMP_KILL(&s);
}

TEST(Tokenizer, SpaceWithoutWhiteSetFailsAndTablesRefuseDuplicates)
{
    TOKENIZER_CMPL *d = TOKENIZER_CMPL_NEW();
    ASSERT_EQ(TOKENIZER_CMPL_SET_TOKENSIZE(d, 16), 1);
    EXPECT_EQ(TOKENIZER_CMPL_SET_TOKENSIZE(d, 0), 0);
    EXPECT_EQ(TOKENIZER_CMPL_ADD_DELIMITER(d, '<', 1), 1);
    EXPECT_EQ(TOKENIZER_CMPL_ADD_DELIMITER(d, '<', 2), 0);
    EXPECT_EQ(TOKENIZER_CMPL_ADD_SPECIAL(d, 0xE9, nullptr, 3), 1);   // a negative signed byte
    EXPECT_EQ(TOKENIZER_CMPL_ADD_SPECIAL(d, '"', nullptr, 4), 1);
    // The byte alone is the key: a different code does not make the entry new.
    EXPECT_EQ(TOKENIZER_CMPL_ADD_SPECIAL(d, 0xE9, nullptr, 5), 0);
    // An octal escape takes at most three digits, so "\002ab" is the length 2 followed by ab; in
    // "\x02ab" the letters would be read as hex digits.
    EXPECT_EQ(TOKENIZER_CMPL_ADD_RESERVED(d, reinterpret_cast<const uint8_t *>("\002ab"), 0, 1, 1), 1);
    EXPECT_EQ(TOKENIZER_CMPL_ADD_RESERVED(d, reinterpret_cast<const uint8_t *>("\002ab"), 0, 1, 1), 0);
    bool failed = false;
    // With no white set the space belongs to no rule, so the scan stops after two tokens and never
    // reaches x.
    const std::vector<Tok> got = scanAll(d, "<\xE9 x", &failed);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].type, TOKENIZER_T_SPECIAL);
    EXPECT_EQ(got[1].code, 3);
    EXPECT_TRUE(failed);
    TOKENIZER_CMPL_KILL(&d);
}

// Two definitions with different case rules: each keeps its own order and
// finds its own words.
TEST(Tokenizer, CaseRuleBelongsToEachDefinition)
{
    TOKENIZER_CMPL *exact = TOKENIZER_CMPL_NEW(), *loose = TOKENIZER_CMPL_NEW();
    for (TOKENIZER_CMPL *d : {exact, loose}) ASSERT_EQ(TOKENIZER_CMPL_SET_TOKENSIZE(d, 16), 1);
    // These words sort differently under the two rules: by byte value C (67), a (97), b (98), but
    // a, b, C with case folded.
    for (const char *w : {"\001b", "\001C", "\001a"})
        ASSERT_EQ(TOKENIZER_CMPL_ADD_RESERVED(exact, reinterpret_cast<const uint8_t *>(w), 0, uint16_t(w[1]), 1), 1);
    for (const char *w : {"\001b", "\001C", "\001a"})
        ASSERT_EQ(TOKENIZER_CMPL_ADD_RESERVED(loose, reinterpret_cast<const uint8_t *>(w), 0, uint16_t(w[1]), 0), 1);
    for (const char *w : {"a", "b", "C"}) {
        SCOPED_TRACE(w);
        bool failed = false;
        // at(0) throws on an empty result, so a scan without tokens fails the test instead of
        // reading out of bounds.
        EXPECT_EQ(scanAll(exact, w, &failed).at(0).type, TOKENIZER_T_RESERVED);
        EXPECT_EQ(scanAll(loose, w, &failed).at(0).type, TOKENIZER_T_RESERVED);
    }
    bool failed = false;
    // Only the capital C was added, so the exact definition sees a plain word here.
    EXPECT_EQ(scanAll(exact, "c", &failed).at(0).type, TOKENIZER_T_WORD);
    EXPECT_EQ(scanAll(loose, "c", &failed).at(0).type, TOKENIZER_T_RESERVED);
    TOKENIZER_CMPL_KILL(&exact);
    TOKENIZER_CMPL_KILL(&loose);
}

// Tables added in any order, after the white set or before it, all take
// part in the scan; a reserved run is found whatever the case of its
// first byte when the case rule folds.
TEST(Tokenizer, TablesAddedLateStillSplitTheText)
{
    TOKENIZER_CMPL *d = TOKENIZER_CMPL_NEW();
    ASSERT_EQ(TOKENIZER_CMPL_SET_TOKENSIZE(d, 16), 1);
    // The text below has 0xC9 first where the entry has 0xE9, the same letter in the other case,
    // 32 apart.
    ASSERT_EQ(TOKENIZER_CMPL_ADD_RESERVED_NA(d, reinterpret_cast<const uint8_t *>("\002\xE9\xE9"), 0, 30, 0), 1);
    ASSERT_EQ(TOKENIZER_CMPL_SET_WHITE(d, P(" ")), 1);
    ASSERT_EQ(TOKENIZER_CMPL_ADD_DELIMITER(d, '+', 2), 1);
    ASSERT_EQ(TOKENIZER_CMPL_ADD_SPECIAL(d, '#', nullptr, 4), 1);
    bool failed = false;
    const std::vector<Tok> got = scanAll(d, "ab+cd# \xC9\xE9 x", &failed);
    // The reserved run keeps the bytes of the text, not the spelling in the table.
    const std::vector<Tok> want = {{2, 0, "ab"}, {6, 2, "+"}, {2, 0, "cd"}, {4, 4, "#"}, {5, 30, "\xC9\xE9"}, {2, 0, "x"}};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].type, want[i].type) << i;
        EXPECT_EQ(got[i].code, want[i].code) << i;
        EXPECT_EQ(got[i].text, want[i].text) << i;
    }
    EXPECT_FALSE(failed);
    TOKENIZER_CMPL_KILL(&d);
}

} // namespace
