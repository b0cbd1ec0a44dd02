// The writer's output, its encodings, round trips and the file it replaces.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "comm/xmlnav.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/pools.h"
#include "comm/xml_fixture.h"

namespace {

using XmlWrite = XmlWorld;

// Writes trees back to text or to a file and compares the exact bytes: lines end in a return and
// children are indented by tabs. The trees come from a parse, or from make() and the navigation
// calls. Since a wrong expectation could match a wrong writer, much of the output is also read by
// xmlLintAccepts or python3. Elements take over the content blocks given to them, so block() makes
// a fresh, zero-terminated heap copy for each and the tests do not dispose of them.
char *block(const char *text)
{
    auto *b = static_cast<char *>(MEM_NEW_PTR(uint32_t(strlen(text) + 1), MEM_F_ALLOC));
    strcpy(b, text);
    return b;
}

TEST_F(XmlWrite, TreesAsText)
{
    struct Case {
        const char *what;
        std::string in;   // parsed, or built when empty
        uint32_t flags;
        std::string out;
    };
    // Without the mixed content flag the t beside <b/> is left out of the output, though the tree
    // holds it. Tab, line feed and return in a text are written as references, which tells them
    // apart from the writer's own indentation.
    const Case cases[] = {
        {"attribute and text", "<a b='x&lt;&quot;y&quot;&gt;'>1 &amp; 2</a>", 0,
         "<a b=\"x&lt;&quot;y&quot;&gt;\">1 &amp; 2</a>\r"},
        {"line feed, tab, CR and byte 200 (UTF-8)", "<a>x&#10;&#9;&#13;\xC3\x88</a>", 0, "<a>x&#10;&#9;&#13;\xC3\x88</a>\r"},
        {"two children indented", "<a><b/><c>t</c></a>", 0, "<a>\r\t<b/>\r\t<c>t</c>\r</a>\r"},
        {"empty elements", "<a b=\"1\"><c/></a>", 0, "<a b=\"1\">\r\t<c/>\r</a>\r"},
        {"text beside children only with mixed content", "<a>t<b/></a>", 0, "<a>\r\t<b/>\r</a>\r"},
        {"mixed content", "<a>t<b/></a>", XML_F_MIXED_CONTENT, "<a>t\r\t<b/>\r</a>\r"},
        {"CDATA raw", "<a><![CDATA[<x>&amp;]]></a>", 0, "<a><![CDATA[<x>&amp;]]></a>\r"},
        {"prolog and document type", "<?xml version=\"1.0\"?><!DOCTYPE a><a/>", 0,
         "<?xml version=\"1.0\" ?>\r<!DOCTYPE a>\r<a/>\r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The flags go in with the parse; xmlText gets only the parser, so the writer finds the
        // mixed content setting there.
        ASSERT_EQ(parse(c.in, XML_F_HIDDEN | c.flags), 1);
        const std::string out = xmlText(parser);
        EXPECT_EQ(out, c.out);
        EXPECT_TRUE(xmlLintAccepts(out)) << out;
    }
}

TEST_F(XmlWrite, MendedEscapesAndNames)
{
    make();
    XML_NODE *a = XML_NAVIGATE_ADD_ELEMENT(parser, nullptr, TEST_PSTR("a"), nullptr);
    XML_NODE *b = XML_NAVIGATE_ADD_ELEMENT(parser, a, TEST_PSTR("b"), block("x]]>y\x01z"));
    // The second block replaces the first and marks the text as CDATA. Each call needs a block of
    // its own because the element takes it over.
    ASSERT_EQ(XML_NAVIGATE_SET_ELEMENT_CDATA_SECTION(parser, b, block("x]]>y\x01z"), 0), 1);
    XML_NODE *c = XML_NAVIGATE_ADD_ELEMENT(parser, a, TEST_PSTR("c"), block("\x80\xE9 &#20013;"));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(XML_NAVIGATE_ADD_ELEMENT_ATTRIBUTE(parser, c, nullptr, TEST_PSTR("v"), TEST_PSTR("l1\r\nl2")), 1);
    const std::string out = xmlText(parser);
    // "]]>" would end the section early, so it is split: one section ends after "]]" and the next
    // begins with ">". The control character 01 is dropped, as XML 1.0 has no way to write it.
    EXPECT_EQ(out, "<a>\r\t<b><![CDATA[x]]]]><![CDATA[>yz]]></b>\r\t<c v=\"l1&#13;&#10;l2\">\xE2\x82\xAC\xC3\xA9 \xE4\xB8\xAD</c>\r</a>\r");
    EXPECT_TRUE(xmlLintAccepts(out));

    // Names that would break the markup are refused with 19.
    for (const char *bad : {"\003a b", "\003a<b", "\003a=b", "\001/", "\000"}) {
        SCOPED_TRACE(bad + 1);
        make();
        XML_NAVIGATE_ADD_ELEMENT(parser, nullptr, reinterpret_cast<const uint8_t *>(bad), nullptr);
        gXML_LAST_ERROR = 0;
        // The add comes first and the refusal from the writer, which gives no text at all instead
        // of a part of it.
        EXPECT_EQ(xmlText(parser), "<null>");
        EXPECT_EQ(XML_GET_LAST_ERROR(), XML_E_WRITE_TAG);
    }
}

TEST_F(XmlWrite, PrimitivesAndEmptyTree)
{
    MEM_BUF *buf = MEM_BUF_NEW(XML_WRITE_BUFFER, XML_WRITE_STEP);
    ASSERT_NE(buf, nullptr);
    // An end tag takes no attributes. The failed calls must also leave the buffer empty, since the
    // text compared below starts with <?p.
    EXPECT_EQ(XML_WRITE_TAG(buf, "a", XML_FORM_CSTRING, XML_TAG_END, "b=\"1\"", XML_FORM_CSTRING), 0);
    EXPECT_EQ(XML_GET_LAST_ERROR(), XML_E_WRITE_TAG);
    EXPECT_EQ(XML_WRITE_STRING(buf, "x", 2), 0);
    EXPECT_EQ(XML_GET_LAST_ERROR(), XML_E_WRITE_STRING);
    EXPECT_EQ(XML_WRITE_TAG(buf, TEST_PSTR("p"), XML_FORM_PSTRING, XML_TAG_INSTRUCTION, "v=\"1\"", XML_FORM_CSTRING), 1);
    // A request for 300 tabs is held to 255. The newline call with 0 still writes one return.
    EXPECT_EQ(XML_WRITE_TAB(buf, 300), 1);
    EXPECT_EQ(XML_WRITE_NEWLINE(buf, 0), 1);
    EXPECT_EQ(XML_WRITE_STRING(buf, "", XML_FORM_CSTRING), 1);
    EXPECT_EQ(XML_WRITE_STRING(buf, TEST_PSTR("<'>"), XML_FORM_PSTRING), 1);
    const std::string got(static_cast<char *>(MEM_BUF_GET_DATA(buf)), MEM_BUF_GET_DATASIZE(buf));
    EXPECT_EQ(got, "<?p v=\"1\" ?>" + std::string(255, '\t') + "\r&lt;&apos;&gt;");
    MEM_BUF_DISPOSE(&buf);

    make();
    // The 7 shows that the size is set to 0. An empty tree gives null without an error.
    uint32_t size = 7;
    EXPECT_EQ(XML_TO_TEXT(parser, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(XML_GET_LAST_ERROR(), 0);
}

TEST_F(XmlWrite, DeclaredEncodingsAreTold)
{
    struct Case {
        const char *what;
        std::string in;
        std::string out;
    };
    const std::string decl = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    std::string utf16 = "\xFE\xFF";
    // The mark FE FF says high byte first, so the zero goes before each byte.
    for (char ch : std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\xE9</a>")) utf16 += std::string(1, '\0') + ch;
    // In real ISO-8859-1 the byte 80 is not the euro sign, so the writer must use a reference
    // there although the tree holds that byte.
    const Case cases[] = {
        {"ISO-8859-1: 233 as a byte, the euro sign as a reference", decl + "<a>\xE9&#8364;</a>",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r<a>\xE9&#8364;</a>\r"},
        {"UTF-16 is written as UTF-8 and says so", utf16, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r<a>\xC3\xA9</a>\r"},
        {"a kept reference is the character again", "<a>\xE4\xB8\xAD</a>", "<a>\xE4\xB8\xAD</a>\r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(parse(c.in), 1);
        const std::string out = xmlText(parser);
        EXPECT_EQ(out, c.out);
        EXPECT_TRUE(xmlLintAccepts(out)) << out;
    }
    // A named encoding adds the declaration the bytes need.
    ASSERT_EQ(parse("<a>\xC3\xA9</a>"), 1);
    uint32_t size = 0;
    void *t = XML_TO_TEXT_ENCODED(parser, &size, "windows-1252");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(static_cast<char *>(t), size), "<?xml version=\"1.0\" encoding=\"windows-1252\" ?>\r<a>\xE9</a>\r");
    MEM_DISPOSE_PTR(&t);
}

TEST_F(XmlWrite, RoundTripsAndPythonReadsOurOutput)
{
    make();
    XML_NODE *r = XML_NAVIGATE_ADD_ELEMENT(parser, nullptr, TEST_PSTR("r"), nullptr);
    ASSERT_EQ(XML_NAVIGATE_ADD_ELEMENT_ATTRIBUTE(parser, r, nullptr, TEST_PSTR("q"), TEST_PSTR("'\"<&\r\n")), 1);
    XML_NAVIGATE_ADD_ELEMENT(parser, r, TEST_PSTR("t"), block("a<b & 'c' \"d\"\r\n\xE9\x80"));
    const std::string out = xmlText(parser);
    const std::string path = xmlTempFile(out);
    // ascii() escapes whatever is not ASCII, so the result does not depend on the locale python
    // prints in.
    const std::string py = xmlRun("python3 -c \"import sys, xml.etree.ElementTree as E; r=E.parse(sys.argv[1]).getroot(); "
                                  "sys.stdout.write(ascii([r.get('q'), r.find('t').text]))\" " + path);
    unlink(path.c_str());
    // The returns and line feeds survive only because they were written as references; an XML
    // reader turns a literal CR LF into one line feed in text and into blanks in an attribute.
    EXPECT_EQ(py, "['\\'\"<&\\r\\n', 'a<b & \\'c\\' \"d\"\\r\\n\\xe9\\u20ac']");

    const std::string before = dump();
    make();
    ASSERT_EQ(XML_PARSE_DATA(parser, out.data(), uint32_t(out.size())), 1);
    EXPECT_EQ(dump(), "0:Process Instructions " + before);   // a parse always makes the prolog
    EXPECT_EQ(xmlText(parser), out);
}

TEST_F(XmlWrite, FileKeepsTypesAndFailsWhole)
{
    const std::string dir = TEST_TEMP_DIR("xmlwrite");   // its own: the folder is made read-only below
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/doc.xml";
    std::ofstream(path) << "<old/>";
    CP_FSSPEC spec{};
    ASSERT_EQ(FT_PATH_TO_SPEC(path.c_str(), &spec, 0), 0);
    const uint32_t creator = CP_FOURCC("Crea"), type = CP_FOURCC("Typ1");
    // Set on the old file before the write, so finding them afterwards shows that replacing the
    // file carried them over.
    ASSERT_EQ(CP_FS_OBJ_SET_PROPERTY(&spec, CP_FS_OBJ_P_CREATOR, &creator, 0, 0), 1);
    ASSERT_EQ(CP_FS_OBJ_SET_PROPERTY(&spec, CP_FS_OBJ_P_TYPE, &type, 0, 0), 1);
    make();
    ASSERT_EQ(XML_PARSE_FILE(parser, &spec), 1);
    XML_NAVIGATE_ADD_ELEMENT(parser, parser->tree.firstRoot->next, TEST_PSTR("new"), nullptr);
    EXPECT_EQ(XML_TO_FILE_EXT(parser, &spec, 0, 0), 1);
    std::stringstream got;
    got << std::ifstream(path).rdbuf();
    EXPECT_EQ(got.str(), "<old>\r\t<new/>\r</old>\r");
    uint32_t c = 0, t = 0;
    CP_FS_OBJ_GET_PROPERTY(&spec, CP_FS_OBJ_P_CREATOR, &c);
    CP_FS_OBJ_GET_PROPERTY(&spec, CP_FS_OBJ_P_TYPE, &t);
    EXPECT_EQ(c, creator);
    EXPECT_EQ(t, type);

    // A folder we may not write: 0, and the old file stays whole.
    if (geteuid() != 0) {
        chmod(dir.c_str(), 0555);
        // The tree now differs from the file, so a write that got through, even in part, would
        // show.
        XML_NAVIGATE_ADD_ELEMENT(parser, parser->tree.firstRoot->next, TEST_PSTR("more"), nullptr);
        EXPECT_EQ(XML_TO_FILE_EXT(parser, &spec, 0, 0), 0);
        std::stringstream again;
        again << std::ifstream(path).rdbuf();
        EXPECT_EQ(again.str(), "<old>\r\t<new/>\r</old>\r");
        // Write permission comes back first, or the file could not be removed from the folder.
        chmod(dir.c_str(), 0755);
    }
    unlink(path.c_str());
    rmdir(dir.c_str());
}

} // namespace
