// HTML builder (block target, escaping, well-formed pages), HTML to text,
// web addresses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/files.h"
#include "core/filesio.h"
#include "core/html.h"
#include "core/memory.h"
#include "support/support.h"

namespace {
// A text block variable and its contents.
struct Out {
    uint8_t *p = nullptr;
    // Releases the block when the variable leaves scope, so a test that returns early from a
    // failed ASSERT still gives it back.
    ~Out() { MEM_DISPOSE_PTR(&p); }
    // The length is the block's own size, not the place of a zero byte, because the builder stores
    // none. A pointer that is still null reads as the empty string, which is how refused calls
    // look to the tests below.
    std::string str() const { return p ? std::string(reinterpret_cast<char *>(p), MEM_GET_SIZE_PTR(p)) : ""; }
};

// Converts a copy of `in` in place and returns what is left of it. With a length, the end is
// passed in and the new length comes back through the same variable. Without one, the converter
// has to find the end from the zero byte, and the new length is measured with strlen.
std::string html2text(const std::string &in, bool withLength = true)
{
    std::string buf = in + '\x7F';   // one byte more, marked: the zero must land on it or before
    int32_t len = int32_t(in.size());
    if (withLength) {
        STR_HTML2TEXT(buf.data(), &len);
    } else {
        // The marker gives way to a terminator here, since a call without a length has nothing
        // else to stop at.
        buf.back() = 0;
        STR_HTML2TEXT(buf.data(), nullptr);
        len = int32_t(strlen(buf.c_str()));
    }
    // `len` can equal the input's size when nothing shrinks. "a<b" stays 3 bytes, so index 3 is
    // read, which is the marker's place in the 4-byte buffer and must now be zero.
    EXPECT_EQ(buf[size_t(len)], 0) << "no zero byte after the text";
    return buf.substr(0, size_t(len));
}
}  // namespace

TEST(HtmlBuilder, WritesPagesTagsAndEscapedTextIntoABlock)
{
    Out o;
    ASSERT_EQ(CP_HTML_PAGE_BEGIN(nullptr, &o.p, TEST_PSTR("Report")), 1);
    EXPECT_EQ(o.str(), "<HTML>\r<HEAD>\r<TITLE>Report</TITLE>\r</HEAD>\r<BODY>\r");
    // 7 for the HTML line, 7 for HEAD, 22 for the title line, 8 for the closing HEAD and 7 for
    // BODY, each with its carriage return, make 51.
    EXPECT_EQ(MEM_GET_SIZE_PTR(o.p), 51u);   // the text alone, no terminator

    // A null first argument sends the output to the block, and each call appends to what the
    // earlier ones left there. The single comparison at the end therefore checks their order as
    // well as their text.
    Out t;
    EXPECT_EQ(CP_HTML_ADD_TAG(nullptr, &t.p, CP_HTML_SMILEY), 1);
    EXPECT_EQ(CP_HTML_ADD_STR(nullptr, &t.p, TEST_PSTR("a<b & \"c\">")), 1);
    EXPECT_EQ(CP_HTML_NEWLINE(nullptr, &t.p), 1);
    // The count decides, not the terminator: 2 of the 3 characters go in, so "xy" appears in the
    // result.
    EXPECT_EQ(CP_HTML_ADD_BUF(nullptr, &t.p, "xyz", 2), 1);
    // A length of zero counts as success and adds nothing, unlike the null buffer further down,
    // which is refused.
    EXPECT_EQ(CP_HTML_ADD_BUF(nullptr, &t.p, "", 0), 1);
    EXPECT_EQ(CP_HTML_PAGE_END(nullptr, &t.p), 1);
    EXPECT_EQ(t.str(), ":-)a&lt;b &amp; &quot;c&quot;&gt;\rxy</BODY>\r</HTML>");

    Out none;
    EXPECT_EQ(CP_HTML_ADD_BUF(nullptr, &none.p, nullptr, 3), 0);
    EXPECT_EQ(CP_HTML_ADD_STR(nullptr, &none.p, nullptr), 0);
    EXPECT_EQ(CP_HTML_PAGE_BEGIN(nullptr, &none.p, nullptr), 0);
    // The tag code is checked at both ends: the count itself is refused, and so is -1.
    EXPECT_EQ(CP_HTML_ADD_TAG(nullptr, &none.p, CP_HTML_TAG_COUNT), 0);
    EXPECT_EQ(CP_HTML_ADD_TAG(nullptr, &none.p, -1), 0);
    // None of the refused calls may leave a block behind, not even an empty one.
    EXPECT_EQ(none.p, nullptr);
}

// Attribute text is taken apart and written anew, not copied. Names keep their case, runs of
// blanks shrink to one, and quotes are put back only around values that need them: ALT="x" becomes
// ALT=x, while x?a=1&b=2 is quoted and its ampersand escaped. An empty value keeps its quotes, and
// a name without a value stays bare.
TEST(HtmlBuilder, AttributeValuesComeOutBareOnlyWhenSafe)
{
    // A refused row pairs rc 0 with an empty `want`: the tag must not be written in part, so the
    // block stays null and reads as "".
    struct Case { const char *attributes; int32_t rc; const char *want; };
    const Case cases[] = {
        {"SRC=a.gif", 1, "<IMG SRC=a.gif>"},
        {"SRC=\"a b.gif\"  BORDER=0", 1, "<IMG SRC=\"a b.gif\" BORDER=0>"},
        {"ALT='say \"hi\"'", 1, "<IMG ALT=\"say &quot;hi&quot;\">"},
        {"ALT=\"x\" onload=\"y\"", 1, "<IMG ALT=x onload=y>"},
        {"HREF=x?a=1&b=2", 1, "<IMG HREF=\"x?a=1&amp;b=2\">"},
        {"ALT=a>b", 1, "<IMG ALT=\"a&gt;b\">"},
        {"ALT=\"\"", 1, "<IMG ALT=\"\">"},
        {"ALIGN = \"LEFT\" size = \"2\"", 1, "<IMG ALIGN=LEFT size=2>"},
        {"ISMAP  BORDER", 1, "<IMG ISMAP BORDER>"},
        {"ISMAP", 1, "<IMG ISMAP>"},
        {"", 1, "<IMG>"},
        {"SRC=\"a.gif", 0, ""},   // unterminated quote
        {"><SCRIPT", 0, ""},      // not a name
        {"A\"=1", 0, ""},
        {"=x", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attributes);
        Out o;
        EXPECT_EQ(CP_HTML_ADD_TAG_WITH_ATR(nullptr, &o.p, CP_HTML_IMG, TEST_PSTR(c.attributes)), c.rc);
        EXPECT_EQ(o.str(), c.want);
    }
    Out o;
    // The smiley is plain text, written as ":-)" above, so there is no tag for attributes to go
    // into.
    EXPECT_EQ(CP_HTML_ADD_TAG_WITH_ATR(nullptr, &o.p, CP_HTML_SMILEY, TEST_PSTR("X=1")), 0);
    EXPECT_EQ(CP_HTML_ADD_TAG_WITH_ATR(nullptr, &o.p, CP_HTML_IMG, nullptr), 0);
}

TEST(HtmlBuilder, PagesWithHostileTextAreWellFormed)
{
    // The shell's own lookup returns 0 when the tool is found. The ASSERT ends the test here
    // instead of letting a missing program look like a badly formed page.
    ASSERT_EQ(system("command -v xmllint >/dev/null"), 0) << "xmllint missing: run scripts/setup";
    Out o;
    // Unescaped, this text would close the cell, row and table that the calls below have opened,
    // and would add a script element.
    const char *nasty = "</TD></TR></TABLE><SCRIPT>x</SCRIPT> & \"q\"";
    CP_HTML_PAGE_BEGIN(nullptr, &o.p, TEST_PSTR("</TITLE><BODY>"));
    CP_HTML_ADD_TAG(nullptr, &o.p, CP_HTML_H1);
    CP_HTML_ADD_STR(nullptr, &o.p, TEST_PSTR("Clips <all>"));
    CP_HTML_ADD_TAG(nullptr, &o.p, CP_HTML_H1_END);
    CP_HTML_ADD_TAG_WITH_ATR(nullptr, &o.p, CP_HTML_TABLE, TEST_PSTR("BORDER=1 SUMMARY='a\"b<c'"));
    CP_HTML_ADD_TAG(nullptr, &o.p, CP_HTML_TR);
    CP_HTML_ADD_TAG(nullptr, &o.p, CP_HTML_TD);
    CP_HTML_ADD_STR(nullptr, &o.p, TEST_PSTR(nasty));
    CP_HTML_ADD_TAG(nullptr, &o.p, CP_HTML_TD_END);
    CP_HTML_ADD_TAG(nullptr, &o.p, CP_HTML_TR_END);
    CP_HTML_ADD_TAG(nullptr, &o.p, CP_HTML_TABLE_END);
    CP_HTML_ADD_TAG(nullptr, &o.p, CP_HTML_BR);
    CP_HTML_NEWLINE(nullptr, &o.p);
    ASSERT_EQ(CP_HTML_PAGE_END(nullptr, &o.p), 1);

    const std::string dir = TEST_TEMP_DIR("html");
    const std::string page = dir + "/page.html", err = dir + "/err.txt";
    const std::string body = o.str();
    TEST_WRITE_FILE(page, std::vector<uint8_t>(body.begin(), body.end()));
    // Complaints go to a file so that they can be shown with the page when the check fails. Output
    // on that stream counts as a failure even if the exit status is 0.
    const std::string cmd = "xmllint --html --noout " + page + " 2>" + err;
    EXPECT_EQ(system(cmd.c_str()), 0);
    const std::vector<uint8_t> complaints = TEST_READ_FILE(err);
    EXPECT_TRUE(complaints.empty()) << std::string(complaints.begin(), complaints.end()) << body;
    EXPECT_EQ(body.find("<SCRIPT>"), std::string::npos);
    std::remove(page.c_str());
    std::remove(err.c_str());
    // The folder can be removed only once it is empty, so the two files go first.
    std::remove(dir.c_str());
}

// With a file reference as first argument, the same calls write to the file and leave the block
// variable alone. The bytes already written stay in front, and the escaping is the same as for a
// block.
TEST(HtmlBuilder, WritesToAFileAtItsPosition)
{
    TEST_RESET_CORE();
    const std::string dir = TEST_TEMP_DIR("htmlfile");
    CP_FSSPEC spec{};
    ASSERT_EQ(FT_PATH_TO_SPEC((dir + "/p.html").c_str(), &spec, 0), 0);
    FT_FILEREF *f = nullptr;
    ASSERT_EQ(FT_W_OPEN_EXTENDED(&spec, CP_FOURCC("KeLd"), CP_FOURCC("TEXT"), &f, 0, 0), 1);
    ASSERT_EQ(FT_W_WRITEOBJ(f, 3, "xyz"), 1);   // builder output follows what is there
    Out o;
    EXPECT_EQ(CP_HTML_PAGE_BEGIN(f, &o.p, TEST_PSTR("T&C")), 1);
    EXPECT_EQ(CP_HTML_ADD_TAG_WITH_ATR(f, &o.p, CP_HTML_IMG, TEST_PSTR("SRC=a.gif")), 1);
    EXPECT_EQ(CP_HTML_ADD_STR(f, &o.p, TEST_PSTR("<x>")), 1);
    EXPECT_EQ(CP_HTML_PAGE_END(f, &o.p), 1);
    EXPECT_EQ(o.p, nullptr);   // nothing went to the block
    ASSERT_EQ(FT_W_CLOSE_EXTENDED(&f), 1);
    const std::vector<uint8_t> got = TEST_READ_FILE(dir + "/p.html");
    EXPECT_EQ(std::string(got.begin(), got.end()),
              "xyz<HTML>\r<HEAD>\r<TITLE>T&amp;C</TITLE>\r</HEAD>\r<BODY>\r<IMG SRC=a.gif>&lt;x&gt;"
              "</BODY>\r</HTML>");

    // A file opened for reading takes no writes: the failure is reported.
    ASSERT_EQ(FT_R_OPEN_EXTENDED(&spec, &f, 0), 1);
    EXPECT_EQ(CP_HTML_NEWLINE(f, nullptr), 0);
    EXPECT_EQ(CP_HTML_PAGE_BEGIN(f, nullptr, TEST_PSTR("t")), 0);
    FT_R_CLOSE(&f);
    std::remove((dir + "/p.html").c_str());
    std::remove(dir.c_str());
    TEST_RESET_CORE();
}

TEST(Html2Text, TagsReferencesLineBreaksAndUtf8)
{
    // `what` only labels a failure. A closing tag gives a line break and swallows the one that the
    // next tag would give: "one</p><p>two</p>" has a single break between the words. In
    // "a</p><p><br>b" the <p> is swallowed but the <br> counts again, which makes two.
    struct Case { const char *what; std::string in, want; };
    const Case cases[] = {
        {"a line break", "a<br>b", "a\r\nb"},
        {"closing then opening paragraph: one break, trimmed", "</p><p>x", "x"},
        {"paragraphs", "one</p><p>two</p>", "one\r\ntwo\r\n"},
        {"only the next break is skipped", "a</p><p><br>b", "a\r\n\r\nb"},
        {"list item", "<li>one</li>", "* one\r\n"},
        {"list item with attributes is removed", "x<li class=x>y", "xy"},
        {"self-closing counts as closing", "a<br/><p>b", "a\r\nb"},
        {"attributes reduce a tag to its name", "a<div class=\"q\">b", "a\r\nb"},
        {"body and pre by their beginning", "<body>x<pre>y", "x\r\ny"},
        {"blank class", "a<td>b<img src=x>c", "a b c"},
        {"no blank at the start", "<em>x</em>", "x "},
        {"unknown tags vanish", "<i>it</i><h1>x</h1>", "itx"},
        {"CR LF deleted, tab to blank", "a\r\nb\tc", "ab c"},
        {"entity", "Tom &amp; Jerry", "Tom & Jerry"},
        {"unlisted entity removed", "a &zz; b", "a  b"},
        {"ampersand then blank is text", "R&D rules", "R&D rules"},
        {"numeric and named", "&lt;&#62;&quot;&#8230;&Eacute;&nbsp;.", "<>'...\xE9."},
        {"an ampersand inside a tag is plain", "a<b &x; c>d", "a\r\nd"},
        {"a second ampersand restarts", "&&amp;", "&&"},
        {"a second bracket does not: tag \"<br\" has no class", "<<br>x", "x"},
        {"unclosed tag stays", "a<b", "a<b"},
        {"UTF-8 two bytes", "\xC2\xA0\xC3\xA9", "\xA0\xE9"},
        {"UTF-8 quotes and others", "\xE2\x80\x99s \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x82\xAC", "'s \"q\" ?"},
        {"decoded characters are not examined again", "\xC2<b>", "<b>"},
        {"a cut sequence is left alone", "a\xE2\x80", "a\xE2\x80"},
        {"leading blanks and breaks trimmed", " \t\r\n<br>x", "x"},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(html2text(c.in), c.want);
        EXPECT_EQ(html2text(c.in, false), c.want);
    }
    // Passes by returning: there is no text to look at, and the call must not touch the null
    // pointer.
    STR_HTML2TEXT(nullptr, nullptr);
}

TEST(WebUrl, PrefixesAndEscapes)
{
    struct Case { const char *in, *want; };
    // An existing scheme is recognised in either case and kept as typed. A percent sign that
    // already starts an escape stays, so "100%25" is not escaped twice, while the lone one at the
    // end becomes %25.
    const Case cases[] = {
        {"my page.html", "http://my%20page.html"},
        {"HTTP://host/a", "HTTP://host/a"},
        {"http://", "http://http://"},   // seven characters or fewer always get the prefix
        {"www.x.com/a?b=c&d=e#f", "http://www.x.com/a?b=c&d=e#f"},
        {"a\"b<c>\x01\xE9", "http://a%22b%3Cc%3E%01%E9"},
        {"100%25 and 100%", "http://100%25%20and%20100%25"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        char *url = CP_STR_STRING_TO_WEBURL(c.in);
        ASSERT_NE(url, nullptr);
        EXPECT_STREQ(url, c.want);
        EXPECT_EQ(MEM_GET_SIZE_PTR(url), strlen(c.want) + 1);
        MEM_DISPOSE_PTR(&url);
    }
    EXPECT_EQ(CP_STR_STRING_TO_WEBURL(nullptr), nullptr);
    EXPECT_EQ(CP_STR_STRING_TO_WEBURL(""), nullptr);
}
