// Records out to tab-delimited text.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/files.h"
#include "core/memory.h"
#include "curs_fixture.h"
#include "db/exchange.h"
#include "platform/ticks.h"
#include "print_fixture.h"

namespace {

constexpr uint32_t kPairs = CP_FOURCC("PAIR"), kA = CP_FOURCC("AAAA"), kB = CP_FOURCC("BBBB"),
                   kSecret = CP_FOURCC("SECR");

// A table with two shown fields and a hidden one between them, a cursor on it and a folder of its
// own. fillPairs puts records into list 1, so a test that wants its rows in the file has to export
// with set 1.
struct DbExchange : CursWorld {
    NTM_CURS *c = nullptr;
    std::string dir;

    void SetUp() override
    {
        CursWorld::SetUp();
        NTM_TABLE *t = addTable(kPairs, "Pairs");
        _NTM_BASE_FIELD_ADD(&t->live, kA, TEST_PSTR("A"), NTM_TYPE_STR31, 0, 0);
        // The hidden field stands between A and B on purpose. If an export let it through, or left
        // an empty column in its place, the exact texts below would no longer match.
        _NTM_BASE_FIELD_ADD(&t->live, kSecret, TEST_PSTR("Hidden"), NTM_TYPE_ULONG, 0, NTM_FIELD_F_HIDDEN);
        _NTM_BASE_FIELD_ADD(&t->live, kB, TEST_PSTR("B"), NTM_TYPE_ULONG, 0, 0);
        c = open(kPairs);
        ASSERT_NE(c, nullptr);
        dir = TEST_TEMP_DIR("exch");
    }

    // Fills the record list with (a, b) pairs.
    void fillPairs(const std::vector<std::pair<std::string, uint32_t>> &rows)
    {
        ASSERT_EQ(NTM_CURS_SELECTION_CREATE(c, uint32_t(rows.size()), 1), 1);
        for (uint32_t i = 0; i < rows.size(); i++) {
            // The text is a Pascal string, so its length byte is stored too: "one" goes in as 4
            // bytes, a[0] = 3 plus 1.
            const uint8_t *a = TEST_PSTR(rows[i].first.c_str());
            ASSERT_EQ(NTM_CURS_FIELD_SET_EXTENDED(c, 1, kA, i, a, a[0] + 1u, 0), 1);
            ASSERT_EQ(NTM_CURS_FIELD_SET_BY_VAL(c, 1, kB, i, rows[i].second), 1);
        }
    }

    // Runs the export synchronously with the default field choice, so the file can be read back as
    // soon as the call returns. The bytes come back unconverted, which keeps CR and LF apart.
    std::string exportTo(const char *name, int32_t set, uint8_t cr, uint8_t lf, int32_t *result)
    {
        const std::string path = dir + "/" + name;
        CP_FSSPEC s;
        EXPECT_EQ(FT_PATH_TO_SPEC(path.c_str(), &s, 0), 0);
        *result = _NTM_EXCHANGE_EXPORT_START(c, set, &s, NTM_EXCHANGE_FORMAT_TEXT, NTM_EXCHANGE_EXPORT_FIELDS(c),
                                             c->desc.d.fieldCount, cr, lf, 1);
        const std::vector<uint8_t> bytes = TEST_READ_FILE(path);
        return std::string(bytes.begin(), bytes.end());
    }
};

TEST_F(DbExchange, TabTextKeepsItsColumnsByLineEnd)
{
    // The tab inside the second value has to come out as a space, or that line would gain a
    // column.
    fillPairs({{"one", 1}, {"tab\there", 22}});
    struct Case {
        uint8_t cr, lf;
        const char *want;
    } cases[] = {
        {1, 0, "A\tB\t\rone\t1\t\rtab here\t22\t\r"},
        {1, 1, "A\tB\t\r\none\t1\t\r\ntab here\t22\t\r\n"},
        {0, 1, "A\tB\t\none\t1\t\ntab here\t22\t\n"},
        {0, 0, "A\tB\tone\t1\ttab here\t22\t"},
    };
    // A tab follows every value, the last one too, and the line end comes after it. With neither
    // CR nor LF the lines simply run on: "B", tab, "one".
    for (const Case &k : cases) {
        int32_t result = 0;
        EXPECT_EQ(exportTo("t.txt", 1, k.cr, k.lf, &result), k.want) << int(k.cr) << int(k.lf);
        EXPECT_EQ(result, 1);
    }
    // A reader of tab-separated text sees the same three columns on every line.
    int32_t result = 0;
    exportTo("csv.txt", 1, 1, 0, &result);
    // Opening with newline='' stops Python from translating the bare CR before the csv module sees
    // it. The tab after the last value is what makes the empty third column.
    const std::string cmd = "timeout 30 python3 -c \"import csv,sys;"
                            " rows=list(csv.reader(open(sys.argv[1], newline=''),"
                            " delimiter='\\t')); sys.exit(0 if rows==[['A','B',''],['one','1',''],['tab here','22','']]"
                            " else 1)\" '" + dir + "/csv.txt'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// An export larger than the blocks it is written in comes out whole.
TEST_F(DbExchange, LongExportIsWholeAcrossWriteBlocks)
{
    // Each row differs in number and value, so a lost, repeated or swapped stretch shows in the
    // comparison. The last row is "row number 5999" with 41993.
    std::vector<std::pair<std::string, uint32_t>> rows;
    std::string want = "A\tB\t\r\n";
    for (uint32_t i = 0; i < 6000; i++) {
        rows.push_back({"row number " + std::to_string(i), i * 7});
        want += rows.back().first + "\t" + std::to_string(i * 7) + "\t\r\n";
    }
    fillPairs(rows);
    int32_t result = 0;
    const std::string got = exportTo("long.txt", 1, 1, 1, &result);
    EXPECT_EQ(result, 1);
    // Guards the test's own size: 6000 rows make about 141,300 bytes against the 131,072 asked for
    // here. With far fewer rows the comparison could pass without crossing a block.
    ASSERT_GT(got.size(), 2u * 65536u);
    EXPECT_EQ(got, want);
}

TEST_F(DbExchange, DefaultChoiceAndFailures)
{
    NTM_FIELD *fields = NTM_EXCHANGE_EXPORT_FIELDS(c);
    ASSERT_NE(fields, nullptr);
    std::string chosen;
    // Names are Pascal strings, read from name + 1 for name[0] bytes. The expected "A,B," also
    // shows that the hidden field is left unmarked by default.
    for (uint16_t i = 0; i < c->desc.d.fieldCount; i++)
        if (fields[i].flags & NTM_FIELD_F_EXPORT)
            chosen += std::string(reinterpret_cast<char *>(fields[i].name + 1), fields[i].name[0]) + ",";
    EXPECT_EQ(chosen, "A,B,");
    // The choice is the copy's: the cursor's own fields are untouched.
    for (uint16_t i = 0; i < c->desc.d.fieldCount; i++) EXPECT_FALSE(c->desc.fields[i].flags & NTM_FIELD_F_EXPORT);

    // A folder stands where the file would go.
    const std::string taken = dir + "/taken";
    ASSERT_EQ(mkdir(taken.c_str(), 0700), 0);
    CP_FSSPEC s;
    EXPECT_EQ(FT_PATH_TO_SPEC(taken.c_str(), &s, 0), 0);
    EXPECT_EQ(_NTM_EXCHANGE_EXPORT_START(c, 0, &s, NTM_EXCHANGE_FORMAT_TEXT, fields, c->desc.d.fieldCount, 1, 0, 1),
              0);
    // The result 0 gives no reason, so the log has to name it.
    EXPECT_NE(TEST_FILED_MESSAGES().find("Export: cannot make the file"), std::string::npos);
    EXPECT_EQ(_NTM_EXCHANGE_EXPORT_START(c, 0, nullptr, NTM_EXCHANGE_FORMAT_TEXT, NTM_EXCHANGE_EXPORT_FIELDS(c),
                                         c->desc.d.fieldCount, 1, 0, 1),
              0);
    // Format 2 has no writer.
    EXPECT_EQ(_NTM_EXCHANGE_EXPORT_START(c, 0, &s, NTM_EXCHANGE_FORMAT_NONE, NTM_EXCHANGE_EXPORT_FIELDS(c),
                                         c->desc.d.fieldCount, 1, 0, 1),
              0);
    // Both failing exports above that had a target used this path, so one look afterwards covers
    // them: neither may clear away what it found there.
    struct stat st {};
    EXPECT_EQ(stat(taken.c_str(), &st), 0) << "the folder in the way stays";
}

}  // namespace

namespace {

// The page of the shown fields goes to the print command; the temporary
// file stays for whoever reads it later and goes at a print ten minutes on.
TEST_F(DbExchange, PrintHandsAPageToThePrintCommandAndRemovesItLater)
{
    // The angle brackets make the value one that must be escaped in the page.
    fillPairs({{"<one>", 1}});
    FakePrinter lp;
    // An argument of 1 drops kept pages whatever their age, and the result is how many remain.
    // Starting from none makes the count of 1 further down mean this test's page alone.
    _NTM_EXCHANGE_PRINT_PAGES_SWEEP(1);
    PLAT_TICKS_FIX(1, 1000);
    EXPECT_EQ(NTM_EXCHANGE_PRINT(c, 1, 0, TEST_PSTR("List")), 1);
    const std::string page = lp.printed();
    EXPECT_NE(page.find("<TITLE>List</TITLE>"), std::string::npos);
    EXPECT_NE(page.find("<TH ALIGN=LEFT><FONT size=2>A</FONT></TH><TH ALIGN=LEFT><FONT size=2>B</FONT></TH></TR>"),
              std::string::npos);
    EXPECT_EQ(page.find("Hidden"), std::string::npos);
    EXPECT_NE(page.find("<FONT size=2>&lt;one&gt;</FONT>"), std::string::npos);
    // Taken before the second print, because the check after it is about the first page's file.
    const std::string first = lp.path();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(access(first.c_str(), F_OK), 0) << "kept for the reader";
    // Ten minutes are 36,000 ticks at 60 a second. At tick 36,999 the page is 35,999 ticks old and
    // stays; at 37,000 it has reached the limit and goes.
    PLAT_TICKS_FIX(1, 1000 + 10 * 3600 - 1);
    EXPECT_EQ(_NTM_EXCHANGE_PRINT_PAGES_SWEEP(0), 1u);
    EXPECT_EQ(access(first.c_str(), F_OK), 0);
    PLAT_TICKS_FIX(1, 1000 + 10 * 3600);
    // No sweep is called here: the print itself has to remove the expired page.
    EXPECT_EQ(NTM_EXCHANGE_PRINT(c, 1, 0, TEST_PSTR("List")), 1);
    EXPECT_NE(access(first.c_str(), F_OK), 0) << "the old page went";
    // The second page is of age 0, so it goes only because the sweep is forced.
    EXPECT_EQ(_NTM_EXCHANGE_PRINT_PAGES_SWEEP(1), 0u);
    PLAT_TICKS_FIX(0, 0);
    EXPECT_EQ(NTM_EXCHANGE_PRINT(c, 1, 0, nullptr), 0);
}

}  // namespace
