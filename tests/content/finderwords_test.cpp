// The word splitter of the word index: texts as a table of the words they
// give, the keys of both code pages against Python's, and the appending to
// a caller's array.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "content/finderwords.h"
#include "core/memory.h"
#include "keld_paths.h"
#include "support/support.h"

namespace finderwords_test {

std::vector<std::string> split(uint32_t language, const std::string &text)
{
    KELD_COM_FINDER_WORD *words = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(KELD_COM_FINDER_SHARED_STRING_TO_WORDS(language, reinterpret_cast<const uint8_t *>(text.c_str()), 0,
                                                     &words, &count),
              1);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < count; i++) {
        out.emplace_back(reinterpret_cast<const char *>(words[i].word + 1), words[i].word[0]);
        EXPECT_EQ(words[i].refcon, 0u);
    }
    MEM_DISPOSE_PTR(&words);
    return out;
}

using Words = std::vector<std::string>;

TEST(FinderWords, TextsGiveTheirWords)
{
    const std::string longWord(80, 'q');
    const struct {
        uint32_t language;
        std::string text;
        Words words;
    } cases[] = {
        {0, "It's 50% off", {"its", "50%", "off"}},
        {0, "3.14 -12 ,5 v1.2", {"3.14", "-12", ",5", "v1.2"}},
        {0, "ab.5", {"ab"}},              // the point after a letter separates
        {0, "a-5", {}},                   // so does the minus: two single characters
        {0, "A", {}},
        {0, "x y z", {}},
        {0, "a'", {"a"}},                 // the apostrophe makes the span two long
        {0, "'tis", {"tis"}},             // a leading one opens nothing
        {0, "5%5 5%a 5%", {"5%"}},        // '%' only before neither digit nor letter
        {0, "x.5 x-5 5-5 .5.", {".5"}},  // a lone digit beside a letter or digit
        {0, "\xC9lan \xC6ther", {"elan", "ather"}},
        {0, "\xD7\xF7 ma\xDF", {"xx", "mas"}},
        {0, longWord, {longWord.substr(0, KELD_COM_FINDER_WORD_MAX)}},
        {0, "", {}},
        {2, "\xC9t\xC9", {"ete"}},        // any code but Cyrillic reads Latin 1
        // Cyrillic: short I and Yo fold and lower; 0xAB stays, 0xAC is 0xAD.
        {1, "\x89\x80 \xDD\x80 \xAB\xAB \xAC\xAC", {"\xE8\xE0", "\xE5\xE0", "\xAB\xAB", "\xAD\xAD"}},
        {1, "\xC9lan", {"lan"}},          // 0xC9 is no letter there
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split(c.language, c.text), c.words);
    }
}

// A length-prefixed text ends at its length or at a zero before it; words
// go behind the caller's entries; missing arguments are refused.
TEST(FinderWords, WordsAreAppendedBehindTheCallersEntries)
{
    KELD_COM_FINDER_WORD *words = nullptr;
    uint32_t count = 0;
    const uint8_t first[] = "\x0C" "alpha beta gamma";   // length 12: "alpha beta g"
    ASSERT_EQ(KELD_COM_FINDER_SHARED_STRING_TO_WORDS(0, first, 1, &words, &count), 1);
    ASSERT_EQ(count, 2u);
    words[1].refcon = 7;
    const uint8_t second[] = "\x0A" "del\0ta eps";
    ASSERT_EQ(KELD_COM_FINDER_SHARED_STRING_TO_WORDS(0, second, 1, &words, &count), 1);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(words[0].word + 1), words[0].word[0]), "alpha");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(words[1].word + 1), words[1].word[0]), "beta");
    EXPECT_EQ(words[1].refcon, 7u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(words[2].word + 1), words[2].word[0]), "del");
    const uint8_t none[] = "a b";
    EXPECT_EQ(KELD_COM_FINDER_SHARED_STRING_TO_WORDS(0, none, 0, &words, &count), 1);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(KELD_COM_FINDER_SHARED_STRING_TO_WORDS(0, nullptr, 0, &words, &count), 0);
    EXPECT_EQ(KELD_COM_FINDER_SHARED_STRING_TO_WORDS(0, first, 1, nullptr, &count), 0);
    EXPECT_EQ(KELD_COM_FINDER_SHARED_STRING_TO_WORDS(0, first, 1, &words, nullptr), 0);
    MEM_DISPOSE_PTR(&words);
}

// Every byte's letter test and key, of both code pages, against Python's
// codecs with the marks of the canonical decomposition dropped
// (finderwords_check.py lists where we differ on purpose).
TEST(FinderWords, KeysMatchPythonsCodePages)
{
    const std::string dir = TEST_TEMP_DIR("finderwords");
    const std::string file = dir + "/keys.txt";
    FILE *f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (uint32_t language : {KELD_COM_LANG_ROMAN, KELD_COM_LANG_CYRILLIC})
        for (int b = 0; b < 256; b++) {
            const auto c = uint8_t(b);
            const uint8_t key =
                _KELD_COM_FINDER_CHAR_TO_LOWER(language, _KELD_COM_FINDER_FIX_CHAR(language, c));
            fprintf(f, "%x %x %x %x\n", language, b, _KELD_COM_FINDER_CHAR_IS_ALPHA(language, c), key);
        }
    fclose(f);
    const std::string report = dir + "/report.txt";
    TEST_SPAWN_IO io;
    io.out = open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int pid = TEST_SPAWN({"python3", KELD_SOURCE_DIR "/tests/content/finderwords_check.py", file}, io);
    close(io.out);
    int status = -1;
    ASSERT_GT(pid, 0);
    waitpid(pid, &status, 0);
    const std::vector<uint8_t> out = TEST_READ_FILE(report);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << std::string(out.begin(), out.end());
}

}  // namespace finderwords_test
