// The tab-text parser: rows and columns at their limits and across block
// ends, and python's csv reader on the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "comm/tabtext.h"
#include "core/files.h"
#include "support/support.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The row procedure is a plain function that gets a single 32-bit user value, so read() hands it
// the destination through static members, and the user value is the index into sOut.
struct TabText : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        TEST_RESET_CORE();
        dir = TEST_TEMP_DIR("pars");
    }
    // Calls with the default name share one path, so a file has to be read before the next one is
    // made.
    std::string file(const std::string &bytes, const char *name = "t.txt")
    {
        const std::string path = dir + "/" + name;
        TEST_WRITE_FILE(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        return path;
    }
    // A column's text is a length byte followed by its characters, which is why no column can
    // exceed 255. The row is copied out here. Returning false stops the parse: with sStopAfter 2
    // the first row gives 1 < 2 and goes on, the second gives 2 < 2 and ends it.
    static int32_t collect(PARS *, PARS_COLUMN *columns, uint16_t count, uint32_t user)
    {
        auto *rows = reinterpret_cast<Rows *>(sOut[user]);
        std::vector<std::string> row;
        for (uint16_t i = 0; i < count; i++) row.emplace_back(reinterpret_cast<char *>(columns[i].text + 1), columns[i].text[0]);
        rows->push_back(row);
        return sStopAfter == 0 || rows->size() < sStopAfter;
    }
    // Points at a local of read(), so it is valid only while that call runs.
    static inline void *sOut[1];
    static inline size_t sStopAfter;
    // The start position travels as two 32-bit halves, high first. The parse must return 1 even
    // when the row procedure stops it early.
    Rows read(const std::string &path, uint64_t start = 0, size_t stopAfter = 0)
    {
        CP_FSSPEC spec{};
        EXPECT_EQ(FT_PATH_TO_SPEC(path.c_str(), &spec, 0), 0);
        PARS *p = PARS_NEW(&spec, uint32_t(start >> 32), uint32_t(start), nullptr);
        EXPECT_NE(p, nullptr);
        Rows rows;
        sOut[0] = &rows;
        sStopAfter = stopAfter;
        EXPECT_EQ(PARS_FILE_TAB_DELIMITED(p, collect, 0), 1);
        PARS_DISPOSE(p);
        return rows;
    }
};

TEST_F(TabText, RowsAndColumnsAtTheirLimits)
{
    std::string cols45;
    for (int i = 1; i <= 45; i++) cols45 += std::to_string(i) + (i < 45 ? "\t" : "\r\n");
    // Columns 40 to 45 run together as 404142434445, without the tabs that stood between them.
    std::string run40;
    for (int i = 40; i <= 45; i++) run40 += std::to_string(i);
    // 5119 bytes and the CR make 5120, so the LF falls at offset 5120.
    std::string split(5119, 'x');
    split += "\r\nnext";   // CR the last byte of the first block, LF the first of the second
    struct Case {
        const char *what;
        std::string in;
        Rows rows;
    };
    const Case cases[] = {
        {"last row without row end", "a\tb\ncd", {{"a", "b"}, {"cd"}}},
        {"two tabs: three columns", "a\t\tb\r\n", {{"a", "", "b"}}},
        {"empty line: one empty column", "a\n\nb\n", {{"a"}, {""}, {"b"}}},
        {"CR LF is one end, LF CR two", "a\r\nb\n\rc", {{"a"}, {"b"}, {""}, {"c"}}},
        {"final tab opens an empty column", "a\t", {{"a", ""}}},
        {"45 columns: the last holds 40 to 45", cols45, {}},
        {"CR LF across the block end (a column keeps 255)", split, {{std::string(255, 'x')}, {"next"}}},
        {"nothing", "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Rows got = read(file(c.in));
        // This case's rows are left empty in the table and checked here instead; the sizes are
        // asserted first because the indexing below relies on them.
        if (c.in == cols45) {
            ASSERT_EQ(got.size(), 1u);
            ASSERT_EQ(got[0].size(), 40u);
            EXPECT_EQ(got[0][38], "39");
            EXPECT_EQ(got[0][39], run40);
            continue;
        }
        EXPECT_EQ(got, c.rows);
    }
    // A start position, a row procedure that stops, and a long column.
    EXPECT_EQ(read(file("skip\nx\ty\nz\n"), 5), (Rows{{"x", "y"}, {"z"}}));
    EXPECT_EQ(read(file("a\nb\nc\n"), 0, 2), (Rows{{"a"}, {"b"}}));
    // The 45 bytes past 255 are dropped, not carried over: "r" is still the second column.
    const Rows longer = read(file(std::string(300, 'q') + "\tr"));
    ASSERT_EQ(longer.size(), 1u);
    EXPECT_EQ(longer[0][0], std::string(255, 'q'));
    EXPECT_EQ(longer[0][1], "r");
}

TEST_F(TabText, AgreesWithPythonCsv)
{
    // The fixed seed gives the same text on every run, so a failure can be repeated.
    std::mt19937 rng(11);
    std::string text;
    // Holds no tab, CR, LF or quote, so cells cannot create columns or rows of their own; the byte
    // above ASCII is why python reads and writes latin-1.
    const char alphabet[] = "abc XYZ 0123,;.-\xE9";
    for (int r = 0; r < 400; r++) {
        // At most 40 columns, so the merging of further ones, which python does not do, stays out
        // of the comparison.
        const int n = 1 + int(rng() % 40);
        for (int c = 0; c < n; c++) {
            const int len = int(rng() % 12);
            for (int k = 0; k < len; k++) text += alphabet[rng() % (sizeof alphabet - 1)];
            if (c + 1 < n) text += '\t';
        }
        text += (rng() % 2) ? "\r\n" : "\n";
    }
    const std::string path = file(text);
    const Rows ours = read(path);
    // The empty newline setting keeps python from translating CR LF before the csv reader sees it.
    // For an empty line the reader gives no columns where ours gives one empty column; both join
    // to an empty string.
    std::string cmd = "python3 -c \"import csv, sys\n"
                      "rows = csv.reader(open(sys.argv[1], newline='', encoding='latin-1'), delimiter='\\t', quoting=csv.QUOTE_NONE)\n"
                      "sys.stdout.buffer.write('\\n'.join('\\t'.join(r) if r else '' for r in rows).encode('latin-1'))\" " + path;
    FILE *f = popen(cmd.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string theirs;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) theirs.append(buf, n);
    pclose(f);
    std::string mine;
    for (size_t i = 0; i < ours.size(); i++) {
        if (i) mine += '\n';
        for (size_t c = 0; c < ours[i].size(); c++) mine += (c ? "\t" : "") + ours[i][c];
    }
    EXPECT_EQ(ours.size(), 400u);
    EXPECT_EQ(mine, theirs);
}

TEST(TabTextStrings, StripAndNthWord)
{
    uint8_t s[256];
    memset(s + 1, ' ', 32);
    s[0] = 32;
    PARS_STRIP_SPACES(s);
    EXPECT_EQ(s[0], 0);
    // Length 8, then a space, a NUL, "ab c" and two spaces. The NUL is stripped like a space,
    // while the space inside stays.
    memcpy(s, "\010 \0ab c  ", 9);
    PARS_STRIP_SPACES(s);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(s + 1), s[0]), "ab c");

    struct Case { uint32_t n; int32_t result; const char *word; };
    // Two spaces in a row enclose an empty second word, which gives 0; a number past the end, such
    // as 7, gives the last word.
    const Case cases[] = {{1, 1, "a"}, {2, 0, ""}, {3, 1, "b"}, {7, 1, "b"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        uint8_t w[256];
        EXPECT_EQ(PARS_GET_WORD(reinterpret_cast<const uint8_t *>("\004a  b"), c.n, w), c.result);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(w + 1), w[0]), c.word);
    }
}

} // namespace
