// Cursor records as HTML tables and pages, to a file and to a memory block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/files.h"
#include "core/filesio.h"
#include "core/memory.h"
#include "curs_fixture.h"
#include "db/curshtml.h"

namespace {

// The tests share one open cursor whose list holds two records, the smallest list that shows both
// escaping and a spacer row. A test that empties the list has to do so last, because SetUp runs
// once per test.
struct DbCursHtml : CursWorld {
    NTM_CURS *c = nullptr;
    const uint32_t cols[2] = {kName, kCount};

    void SetUp() override
    {
        CursWorld::SetUp();
        c = open();
        ASSERT_NE(c, nullptr);
        // The first value needs escaping; the second record asks for a spacer.
        std::vector<uint8_t> all = record(c, 1, "<b>&\"x\"", 7);
        std::vector<uint8_t> second = record(c, 2, "plain", 8);
        // NTM_PUT overwrites the whole 32-bit word at byte 4 of the record, so any flag already
        // there would be lost; the word has to be set before the bytes are appended to the buffer.
        NTM_PUT<uint32_t>(second.data() + 4, NTM_REC_F_HTML_SPACER);
        all.insert(all.end(), second.begin(), second.end());
        ASSERT_EQ(NTM_CURS_FOUND_SET(c, all.data(), 2, 1), 1);
    }

    // What a call writes into a fresh memory block.
    template <class F> static std::string toBlock(F f, int32_t *result = nullptr)
    {
        uint8_t *block = nullptr;
        // The null file pointer sends the output to memory; the callee allocates the block through
        // the pointer, and this helper frees it.
        const int32_t r = f(nullptr, &block);
        if (result) *result = r;
        // The length comes from the block itself and not from a terminator, so one stray byte at
        // the end would fail an exact comparison. No block reads as an empty string.
        std::string out = block ? std::string(reinterpret_cast<char *>(block), MEM_GET_SIZE_PTR(block)) : "";
        MEM_DISPOSE_PTR(&block);
        return out;
    }

    // What a call writes into a new file at path.
    template <class F> static std::string toFile(F f, const std::string &path)
    {
        CP_FSSPEC s;
        EXPECT_EQ(FT_PATH_TO_SPEC(path.c_str(), &s, 0), 0);
        FT_FILEREF *w = nullptr;
        // Success is 1 here but 0 for the path call above; the two conventions must not be mixed
        // up.
        EXPECT_EQ(FT_W_OPEN_EXTENDED(&s, CP_FOURCC("KeLd"), CP_FOURCC("TEXT"), &w, 0, 0), 1);
        EXPECT_EQ(f(w, nullptr), 1);
        // Closed before the file is read back, so that nothing the writer still holds is missed.
        FT_W_CLOSE_EXTENDED(&w);
        const std::vector<uint8_t> bytes = TEST_READ_FILE(path);
        return std::string(bytes.begin(), bytes.end());
    }
};

TEST_F(DbCursHtml, TablesByFontAndOptions)
{
    // The spacer row stands before the record that asks for it, and it ends in CR LF while the
    // data rows end in CR alone.
    const char *rows =
        "<TR><TD>&lt;b&gt;&amp;&quot;x&quot;</TD><TD>7</TD></TR>\r"
        "<TR><TD HEIGHT=\"15\"></TD></TR>\r\n"
        "<TR><TD>plain</TD><TD>8</TD></TR>\r";
    // Font 0 writes no FONT tags; font 2 wraps header and data cells but not the empty spacer
    // cell.
    struct Case {
        int16_t font;
        uint32_t options;
        std::string want;
    } cases[] = {
        {0, 0, std::string("<TABLE CELLPADDING=5>\r") + rows + "</TABLE>\r"},
        {0, NTM_HTML_OPT_BORDER | NTM_HTML_OPT_HEADER,
         std::string("<TABLE BORDER=1 CELLPADDING=5>\r<TR><TH ALIGN=LEFT>Name</TH><TH ALIGN=LEFT>Count</TH></TR>\r") +
             rows + "</TABLE>\r"},
        {2, NTM_HTML_OPT_HEADER,
         "<TABLE CELLPADDING=5>\r"
         "<TR><TH ALIGN=LEFT><FONT size=2>Name</FONT></TH><TH ALIGN=LEFT><FONT size=2>Count</FONT></TH></TR>\r"
         "<TR><TD><FONT size=2>&lt;b&gt;&amp;&quot;x&quot;</FONT></TD><TD><FONT size=2>7</FONT></TD></TR>\r"
         "<TR><TD HEIGHT=\"15\"></TD></TR>\r\n"
         "<TR><TD><FONT size=2>plain</FONT></TD><TD><FONT size=2>8</FONT></TD></TR>\r"
         "</TABLE>\r"},
    };
    const std::string dir = TEST_TEMP_DIR("html");
    for (const Case &k : cases) {
        SCOPED_TRACE(k.want);
        auto table = [&](FT_FILEREF *w, void *text) {
            return NTM_HTML_CURSOR_TO_HTML_TABLE(c, w, text, 0, cols, 2, k.font, k.options);
        };
        int32_t result = 0;
        EXPECT_EQ(toBlock(table, &result), k.want);
        EXPECT_EQ(result, 1);
        // The cases write to the same path, so a call that appended instead of replacing would
        // fail from the second case on.
        EXPECT_EQ(toFile(table, dir + "/t.html"), k.want);
    }
}

TEST_F(DbCursHtml, PageIsValidHtmlAndMatchesOnFile)
{
    const std::string dir = TEST_TEMP_DIR("html");
    auto page = [&](FT_FILEREF *w, void *text) {
        return NTM_HTML_CURSOR_TO_HTML_PAGE(c, w, text, TEST_PSTR("Clips & <more>"), 0, cols, 2, 3, 0x7);
    };
    int32_t result = 0;
    const std::string mem = toBlock(page, &result);
    EXPECT_EQ(result, 1);
    // Searching backwards from position 0 can match at the start alone, which makes this a test
    // for the prefix.
    EXPECT_EQ(mem.rfind("<HTML>\r<HEAD>\r<TITLE>Clips &amp; &lt;more&gt;</TITLE>\r</HEAD>\r<BODY>\r<H3>Clips</H3>"
                        "<TABLE BORDER=1 CELLPADDING=5>\r",
                        0),
              0u);
    EXPECT_NE(mem.find("</TABLE>\r</BODY>\r</HTML>"), std::string::npos);
    EXPECT_EQ(toFile(page, dir + "/p.html"), mem);
    // The exit status must be 0, so timeout and xmllint have to be installed; a command that is
    // not found fails the test too.
    const std::string cmd = "timeout 30 xmllint --html --noout '" + dir + "/p.html' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(DbCursHtml, FailuresAndEmptyLists)
{
    // The first column exists, yet the expected output has no opened header row: the cell for Name
    // is not left behind when the second column fails.
    const uint32_t missing[2] = {kName, CP_FOURCC("NONE")};
    int32_t result = 1;
    // A column the cursor lacks fails the header row and the table stops there.
    EXPECT_EQ(toBlock([&](FT_FILEREF *w, void *t) {
                  return NTM_HTML_CURSOR_TO_HTML_TABLE(c, w, t, 0, missing, 2, 0, NTM_HTML_OPT_HEADER);
              }, &result),
              "<TABLE CELLPADDING=5>\r");
    EXPECT_EQ(result, 0);
    EXPECT_NE(TEST_FILED_MESSAGES().find("no such field"), std::string::npos);
    EXPECT_EQ(toBlock([&](FT_FILEREF *w, void *t) { return NTM_HTML_DESC_TO_HTML_TABLE(nullptr, w, t, cols, 2, 0, 0); },
                      &result),
              "");
    EXPECT_EQ(result, 0);
    // The page fails with its table, and without a title.
    EXPECT_EQ(NTM_HTML_CURSOR_TO_HTML_PAGE(c, nullptr, nullptr, nullptr, 0, cols, 2, 0, 0), 0);
    uint8_t *block = nullptr;
    EXPECT_EQ(NTM_HTML_CURSOR_TO_HTML_PAGE(c, nullptr, &block, TEST_PSTR("t"), 0, missing, 2, 0, NTM_HTML_OPT_HEADER),
              0);
    // The call failed, but the block may already have been allocated for the start of the page, so
    // it is disposed all the same.
    MEM_DISPOSE_PTR(&block);

    // An empty list: no table at all; the page keeps only its frame.
    NTM_CURS_DATA_DISPOSE(c, 0);
    ASSERT_EQ(NTM_CURS_RECORD_COUNT(c, 0), 0u);
    // The text is empty as in the null case above, but the result is 1: an empty list counts as
    // success.
    EXPECT_EQ(toBlock([&](FT_FILEREF *w, void *t) { return NTM_HTML_CURSOR_TO_HTML_TABLE(c, w, t, 0, cols, 2, 0, 3); },
                      &result),
              "");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(toBlock([&](FT_FILEREF *w, void *t) {
                  return NTM_HTML_CURSOR_TO_HTML_PAGE(c, w, t, TEST_PSTR("t"), 0, cols, 2, 0, 3);
              }),
              "<HTML>\r<HEAD>\r<TITLE>t</TITLE>\r</HEAD>\r<BODY>\r</BODY>\r</HTML>");
}

}  // namespace
