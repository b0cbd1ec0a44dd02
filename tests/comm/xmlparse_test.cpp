// The parser's cases, its encodings and python's reading of the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <unistd.h>
#include <string>

#include "comm/xmlcodec.h"
#include "core/message.h"
#include "comm/xml_fixture.h"

namespace {

using XmlParse = XmlWorld;

// Feeds byte strings to the parser and checks the result, the last error code and, where given,
// the dump of the tree. Most tests are tables of rows run through the same few checks, so a new
// case is usually one more row. After a parse the first top-level node is the prolog, even when
// the text has none, and tests that look into the tree step past it with firstRoot->next. Texts
// are held as Latin 1 bytes, with a numeric reference standing in for a character that has none.
// Two tests compare with python3, which has to be installed.
TEST_F(XmlParse, ReferencesEntitiesAndTheTree)
{
    struct Case {
        const char *what;
        std::string in;
        uint32_t flags;
        int32_t error;      // 0: success
        const char *tree;   // null: not checked
    };
    // The longest text run taken is 32766 bytes. This string is one over, and the row that must
    // pass drops its first character.
    const std::string run32767(32767, 'x');
    // 255 is the limit for both names and values, but a longer name is an error while a longer
    // value is cut.
    const std::string n255(255, 'n'), v255(255, 'v'), n200(200, 'n');
    // The rows keep only a pointer to the expected tree, so these strings are named and outlive
    // the table; c_str() of a temporary would dangle by the time the loop runs.
    const std::string longest = "0:Process Instructions 2:" + n255 + "(" + n255 + "=" + v255 + ",b=)";
    const std::string cutValue = "0:Process Instructions 2:a(b=" + v255 + ",c=1)";
    // Joining 200 and 100 characters makes 300. The cut at 255 leaves 255 - 200 = 55 of the second
    // part.
    const std::string cutJoin = "0:Process Instructions 2:a(" + n200 + std::string(55, 'j') + "=1)";
    // In the dumps the number before a name is the node's type: 0 the prolog, 1 an instruction, 2
    // an element, 3 the document type and 4 the name it declares. An exclamation mark before a
    // text tells that it came from CDATA. Some rows make sense only in pairs, such as text after
    // <b/>, which is refused, and after <b></b>, which joins the text before it.
    const Case cases[] = {
        {"prolog and attribute", "<?xml version=\"1.0\"?><a b=\"1\">x &amp; y</a>", 0, 0,
         "0:Process Instructions {1:xml(version=1.0)} 2:a(b=1)\"x & y\""},
        {"decimal and hex references", "<a>&#65;&#x41;</a>", 0, 0, "0:Process Instructions 2:a\"AA\""},
        {"broken reference", "<a>&#12x;</a>", 0, XML_E_ESCAPE, nullptr},
        {"raw text keeps all", "<a>&#65;&#x41;&#12x;</a>", XML_F_RAW_TEXT, 0, "0:Process Instructions 2:a\"&#65;&#x41;&#12x;\""},
        {"reference to the euro sign is its Latin 1 byte", "<a>&#8364;</a>", 0, 0, "0:Process Instructions 2:a\"\x80\""},
        {"reference without a Latin 1 byte", "<a>&#20013;</a>", 0, XML_E_ESCAPE, nullptr},
        {"kept bad entity", "<a>x & y</a>", XML_F_KEEP_BAD_ENTITIES, 0, "0:Process Instructions 2:a\"x & y\""},
        {"bare ampersand", "<a>x & y</a>", 0, XML_E_ESCAPE, nullptr},
        {"text after an empty-element tag", "<a>one<b/>two</a>", 0, XML_E_TOKEN, nullptr},
        {"text after an end tag joins", "<a>one<b></b>two</a>", 0, 0, "0:Process Instructions 2:a\"onetwo\" {2:b}"},
        {"CDATA with markup", "<a><![CDATA[<x>&amp;]]><b/></a>", 0, 0,
         "0:Process Instructions 2:a\"!<x>&amp;\" {2:b}"},
        {"end tag mismatch", "<a></b>", 0, XML_E_END_TAG, nullptr},
        {"unclosed root", "<a>", 0, XML_E_END_OF_DATA, nullptr},
        {"two roots", "<a/><b/>", 0, XML_E_TOP_LEVEL, nullptr},
        {"two roots, lenient stop", "<a/><b/>", XML_F_STOP_AFTER_ROOT, 0, "0:Process Instructions 2:a"},
        {"trailing white space", "<a/>\r\n  \t", 0, 0, "0:Process Instructions 2:a"},
        {"trailing comment", "<a/><!-- c -->", 0, XML_E_TOP_LEVEL, nullptr},
        {"comment inside", "<a>x<!-- <b> -->y</a>", 0, 0, "0:Process Instructions 2:a\"xy\""},
        {"duplicate attribute", "<a b=\"1\" b=\"2\"/>", 0, XML_E_DUPLICATE_ATTRIBUTE, nullptr},
        {"unquoted value", "<a b=1/>", 0, XML_E_TOKEN, nullptr},
        {"value with entities and markup", "<a b='&lt;&quot;x\"'/>", 0, 0, "0:Process Instructions 2:a(b=<\"x\")"},
        {"DOCTYPE entry", "<!DOCTYPE a><a/>", 0, 0,
         "0:Process Instructions 3:Document Type Declaration {4:a} 2:a"},
        {"DOCTYPE with identifier", "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>", 0, XML_E_TOKEN, nullptr},
        {"DOCTYPE twice", "<!DOCTYPE a><!DOCTYPE a><a/>", 0, XML_E_DOCTYPE, nullptr},
        {"text run of 32767 bytes", "<a>" + run32767 + "</a>", 0, XML_E_TOO_LONG, nullptr},
        {"text run of 32766 bytes", "<a>" + run32767.substr(1) + "</a>", 0, 0, nullptr},
        {"name of 256 characters", "<" + std::string(256, 'n') + "/>", 0, XML_E_TOO_LONG, nullptr},
        {"spaces trimmed, breaks dropped", "<a b=\" v \">  x\r\ny  </a>", XML_F_TRIM_SPACES | XML_F_DROP_BREAKS, 0,
         "0:Process Instructions 2:a(b=v)\"xy\""},
        {"joined attribute name", "<a b c=\"1\"/>", XML_F_JOIN_ATTRIBUTE_NAME, 0, "0:Process Instructions 2:a(bc=1)"},
        {"names and value at 255 characters", "<" + n255 + " " + n255 + "=\"" + v255 + "\" b=''/>", 0, 0,
         longest.c_str()},
        {"value past 255 characters is cut", "<a b=\"" + v255 + "www\" c='1'/>", 0, 0,
         cutValue.c_str()},
        {"joined attribute name is cut at 255", "<a " + n200 + " " + std::string(100, 'j') + "=\"1\"/>",
         XML_F_JOIN_ATTRIBUTE_NAME, 0, cutJoin.c_str()},
        {"instruction inside goes to the prolog", "<a><?p x=\"1\"?></a>", 0, 0,
         "0:Process Instructions {1:p(x=1)} 2:a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t r = parse(c.in, XML_F_HIDDEN | c.flags);
        EXPECT_EQ(r, c.error ? 0 : 1);
        // After a success the code must be 0 even when the row before failed, so no error may
        // linger from parse to parse.
        EXPECT_EQ(XML_GET_LAST_ERROR(), c.error);
        if (c.tree) {
            EXPECT_EQ(dump(), c.tree);
        }
    }
}

// The duplicate check keeps its names from one attribute to the next: a
// repeat is found wherever it stands among many, names are an element's
// own (not its neighbours' nor an instruction's), and the document keeps
// every attribute in order.
TEST_F(XmlParse, DuplicateAttributesAmongManyAreFound)
{
    constexpr int kMany = 3000;
    // Builds one element with a0='0' up to a2999='2999' and puts the tail behind them, so a repeat
    // in the tail comes after all the others.
    auto element = [&](const std::string &tail) {
        std::string s = "<e";
        for (int i = 0; i < kMany; i++) s += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
        return s + tail + "/>";
    };
    struct Case {
        const char *what;
        std::string in;
        uint32_t flags;
        int32_t error;
    };
    // With the join flag "b 1" becomes the name b1, so the check has to work on joined names. Case
    // counts here, so A0 beside a0 is no repeat, although the navigation calls find names without
    // regard to case.
    const Case cases[] = {
        {"repeat of the first", element(" a0='x'"), 0, XML_E_DUPLICATE_ATTRIBUTE},
        {"repeat from the middle", element(" a1500='x'"), 0, XML_E_DUPLICATE_ATTRIBUTE},
        {"repeat of the one before", element(" a2999='x'"), 0, XML_E_DUPLICATE_ATTRIBUTE},
        {"names differ in case only", element(" A0='x'"), 0, 0},
        {"a repeat of a joined name", element(" b 1='x' b1='y'"), XML_F_JOIN_ATTRIBUTE_NAME, XML_E_DUPLICATE_ATTRIBUTE},
        {"joined names that differ", element(" b 1='x' b2='y'"), XML_F_JOIN_ATTRIBUTE_NAME, 0},
        {"the same names on the next element", "<r>" + element("") + element("") + "</r>", 0, 0},
        {"an instruction's names are its own", "<?p a0='1'?>" + element(""), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse(c.in, XML_F_HIDDEN | c.flags), c.error ? 0 : 1);
        EXPECT_EQ(XML_GET_LAST_ERROR(), c.error);
    }
    ASSERT_EQ(parse(element(" z='end'")), 1);
    // firstRoot is the prolog, so the element e is the node after it.
    const XML_ITEM *d = XML_ITEM_OF(parser->tree.firstRoot->next);
    // The 3000 numbered attributes and z make 3001, which puts z at index 3000.
    ASSERT_EQ(d->attributeCount, kMany + 1);
    EXPECT_EQ(pstr(d->attributes[0].name), "a0");
    EXPECT_EQ(pstr(d->attributes[1234].value), "1234");
    EXPECT_EQ(pstr(d->attributes[kMany].name), "z");
}

// A few attributes are checked by comparing names, more through a set of
// names: a repeat is found, and every name kept in order, on either side
// of the switch.
TEST_F(XmlParse, DuplicateAttributesAroundTheSwitchToASet)
{
    // 15 to 18 are tried one by one so that an off-by-one at the switch shows; 1, 2 and 40 lie
    // well to either side.
    for (int count : {1, 2, 15, 16, 17, 18, 40}) {
        std::string tag = "<e", want = "0:Process Instructions 2:e(";
        for (int i = 0; i < count; i++) {
            tag += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
            want += (i ? "," : "") + ("a" + std::to_string(i)) + "=" + std::to_string(i);
        }
        // The first and the last name are the two ends of whatever is searched. With a count of 1
        // both are a0.
        for (int repeat : {0, count - 1}) {
            SCOPED_TRACE(std::to_string(count) + " attributes, repeat of a" + std::to_string(repeat));
            EXPECT_EQ(parse(tag + " a" + std::to_string(repeat) + "='x'/>"), 0);
            EXPECT_EQ(XML_GET_LAST_ERROR(), XML_E_DUPLICATE_ATTRIBUTE);
        }
        SCOPED_TRACE(std::to_string(count) + " attributes, no repeat");
        // The added b is new, so it must pass, and its value shows that references are still
        // resolved after the names were checked.
        ASSERT_EQ(parse(tag + " b='&amp;'/>"), 1);
        EXPECT_EQ(dump(), want + ",b=&)");
    }
}

TEST_F(XmlParse, NestingLimitAndMessages)
{
    // n start tags followed by n end tags, so n is the depth of the innermost element.
    auto nested = [](int n) {
        std::string s;
        for (int i = 0; i < n; i++) s += "<e>";
        for (int i = 0; i < n; i++) s += "</e>";
        return s;
    };
    EXPECT_EQ(parse(nested(32)), 1);
    // 32 levels are the limit. The 33rd is reported as a memory error, so that code does not have
    // to mean that memory ran out.
    EXPECT_EQ(parse(nested(33)), 0);
    int32_t code = 0;
    // Code and text come from one call because reading them clears both; a second read gives null,
    // as checked below.
    const uint8_t *msg = XML_GET_LAST_ERROR_STRING_AND_CODE(&code);
    EXPECT_EQ(code, XML_E_MEMORY);
    EXPECT_EQ(pstr(msg), "Failed to allocate memory");
    EXPECT_EQ(XML_GET_LAST_ERROR_STRING(), nullptr);   // read clears it
    // With the report flag every error is also queued.
    CP_CORE_ERROR_LIST_CLEAR();
    EXPECT_EQ(parse("<a></b>", XML_F_HIDDEN | XML_F_REPORT_ERRORS), 0);
    // This call comes before the list is counted, here and in the encodings test.
    fileMessages();
    ASSERT_GE(CP_CORE_ERROR_LIST_COUNT(), 1);
    bool found = false;
    // One failure may leave more than one message, so the whole list is searched instead of a
    // fixed entry.
    for (uint16_t i = 0; i < CP_CORE_ERROR_LIST_COUNT(); i++)
        found = found || pstr(CP_CORE_ERROR_LIST_GET(i)->text).find("does not match") != std::string::npos;
    EXPECT_TRUE(found);
}

TEST_F(XmlParse, Encodings)
{
    struct Case {
        const char *what;
        std::string in;
        int32_t error;
        std::string text;
    };
    std::string utf16 = "\xFF\xFE";
    // The mark FF FE says low byte first, and a Latin 1 byte is its own code point, so a zero
    // after each byte makes UTF-16: E9 becomes E9 00.
    for (char ch : std::string("<a>caf\xE9</a>")) utf16 += std::string(1, ch) + '\0';
    // The expected text is always in the tree's bytes: macintosh 8E turns into E9 and DB, the euro
    // sign, into 80. Rows with a zero byte inside give their length, 12 or 18, because a plain
    // literal would end at the zero.
    const Case cases[] = {
        {"UTF-8 by default", "<a>caf\xC3\xA9</a>", 0, "caf\xE9"},
        {"UTF-8 with a mark", "\xEF\xBB\xBF<a>caf\xC3\xA9</a>", 0, "caf\xE9"},
        {"declared ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xE9</a>", 0, "caf\xE9"},
        {"declared macintosh", "<?xml version=\"1.0\" encoding=\"macintosh\"?><a>caf\x8E\xDB</a>", 0, "caf\xE9\x80"},
        {"a character without a Latin 1 byte is kept", "<a b=\"\xE4\xB8\xAD\">\xE4\xB8\xAD</a>", 0, "&#20013;"},
        {"UTF-16 with a mark", utf16, 0, "caf\xE9"},
        {"cut UTF-8 sequence", "<a>caf\xC3</a>", XML_E_ENCODING, ""},
        {"overlong UTF-8", "<a>\xC0\xAF</a>", XML_E_ENCODING, ""},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"EBCDIC\"?><a/>", XML_E_ENCODING, ""},
        {"tab, line feed and return are text", "<a>x\t\n\ry</a>", 0, "x\t\n\ry"},
        {"a literal U+0000", std::string("<a>ab\0cd</a>", 12), XML_E_CHARACTER, ""},
        {"U+0000 in UTF-16", std::string("\xFF\xFE<\0a\0>\0\0\0<\0/\0a\0>\0", 18), XML_E_CHARACTER, ""},
        {"a control character in a value", "<a b=\"x\x01\"/>", XML_E_CHARACTER, ""},
        {"form feed in UTF-8", "<a>caf\xC3\xA9\x0C</a>", XML_E_CHARACTER, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Encoding errors are queued even without the report flag, so the list is emptied for each
        // row.
        CP_CORE_ERROR_LIST_CLEAR();
        EXPECT_EQ(parse(c.in), c.error ? 0 : 1);
        EXPECT_EQ(XML_GET_LAST_ERROR(), c.error);
        // A failed parse has no text to compare, and the lines below would follow its pointers.
        if (c.error) continue;
        XML_NODE *root = parser->tree.firstRoot->next;
        ASSERT_NE(root, nullptr);
        ASSERT_NE(XML_ITEM_OF(root)->content, nullptr);
        EXPECT_EQ(std::string(XML_ITEM_OF(root)->content), c.text);
    }
    // The cut sequence is reported at its offset, whatever the report flag.
    CP_CORE_ERROR_LIST_CLEAR();
    EXPECT_EQ(parse("<a>caf\xC3</a>"), 0);
    fileMessages();
    ASSERT_GE(CP_CORE_ERROR_LIST_COUNT(), 1);
    // The start tag fills offsets 0 to 2 and "caf" 3 to 5, so the lone C3 stands at 6.
    EXPECT_EQ(pstr(CP_CORE_ERROR_LIST_GET(CP_CORE_ERROR_LIST_COUNT() - 1)->info), "offset 6");
    // A kept reference in an attribute value stays text too.
    EXPECT_EQ(parse("<a b=\"\xE4\xB8\xAD\"/>"), 1);
    EXPECT_EQ(pstr(XML_ITEM_OF(parser->tree.firstRoot->next)->attributes[0].value), "&#20013;");
}

TEST(XmlCodec, MacRomanAgreesWithPython)
{
    std::string bytes;
    // The 128 bytes from 80 to FF; those below are plain ASCII.
    for (int b = 0x80; b < 0x100; b++) bytes += char(b);
    // python reads the bytes from a file of ours.
    const std::string path = xmlTempFile(bytes);
    // python prints the code points as decimal numbers with blanks between them, the same form
    // that got is built in.
    std::string want = xmlRun("python3 -c \"import sys; d=open(sys.argv[1],'rb').read(); "
                              "print(' '.join(str(ord(c)) for c in d.decode('mac_roman')))\" " + path);
    // Removed before the checks, since a failed ASSERT leaves the test at once.
    unlink(path.c_str());
    // No output means that python3 did not run, which is better told here than as a difference in
    // the table.
    ASSERT_FALSE(want.empty());
    while (!want.empty() && want.back() == '\n') want.pop_back();
    std::string got;
    for (int b = 0x80; b < 0x100; b++) {
        XML_DECODED r;
        // A single byte behind a declaration is no valid document, so the decoder is called
        // directly and not the parser.
        const std::string doc = "<?xml version=\"1.0\" encoding=\"macintosh\"?>" + std::string(1, char(b));
        ASSERT_EQ(XML_CODEC_DECODE(reinterpret_cast<const uint8_t *>(doc.data()), uint32_t(doc.size()), &r), XML_CODEC_OK);
        // The declaration is ASCII and keeps its length in the output, so what follows doc.size()
        // - 1 characters is the decoded byte.
        const std::string tail = r.out.substr(doc.size() - 1);
        uint32_t c = 0;
        // A tail of one byte is mapped back to its code point, so 80 gives 8364. A longer one is a
        // reference: for &#960; the first two characters are skipped and the number ends at the
        // semicolon.
        if (tail.size() == 1) c = XML_CODEC_LATIN1_TO_UNI(uint8_t(tail[0]));
        else c = uint32_t(std::stoul(tail.substr(2)));
        got += (got.empty() ? "" : " ") + std::to_string(c);
    }
    EXPECT_EQ(got, want);
}

// Documents within the parser's subset, read by python's xml.etree too:
// names, attributes in order and joined texts agree.
TEST_F(XmlParse, PythonReadsTheSameTree)
{
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a failure
    // comes back on the next run.
    std::mt19937 rng(7);
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    // Both lists have five entries because pick(5) indexes them; a longer list needs a larger
    // number there.
    const char *const names[] = {"a", "item", "x-y", "n.m", "_u"};
    const char *const texts[] = {"t", "a &amp; b", "&lt;x&gt;", "caf\xC3\xA9", "&#65;"};
    // The lambda calls itself, which takes a std::function with a name. An element gets up to two
    // attributes, k0 and k1, so no name repeats.
    std::function<std::string(int)> gen = [&](int depth) {
        std::string s = std::string("<") + names[pick(5)];
        const int na = pick(3);
        for (int i = 0; i < na; i++) s += std::string(" k") + char('0' + i) + "=\"" + texts[pick(5)] + "\"";
        s += ">";
        // Elements at depth 3 get no children, which ends the recursion after four levels, far
        // below the nesting limit.
        const int nc = depth < 3 ? pick(3) : 0;
        if (pick(2)) s += texts[pick(5)];
        for (int i = 0; i < nc; i++) s += gen(depth + 1);
        // The end tag takes its name from the start of s: in "<item k0=" the first blank is at 5,
        // so the 4 characters from 1 on are "item".
        return s + "</" + s.substr(1, s.find_first_of(" >") - 1) + ">";
    };
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(round);
        const std::string doc = gen(0);
        ASSERT_EQ(parse(doc), 1) << doc;
        // Ours: name(attrs)"text"{children}, in Latin 1 shown as UTF-8.
        std::function<std::string(const XML_NODE *)> ours = [&](const XML_NODE *i) {
            const XML_ITEM *d = XML_ITEM_OF(i);
            std::string s = pstr(d->name) + "(";
            for (uint32_t k = 0; k < d->attributeCount; k++)
                s += pstr(d->attributes[k].name) + "=" + pstr(d->attributes[k].value) + ";";
            s += ")\"" + std::string(d->content ? d->content : "") + "\"{";
            for (const XML_NODE *c = i->child; c; c = c->next) s += ours(c);
            return s + "}";
        };
        std::string mine;
        // Each byte above 7F becomes two: E9 gives C3 and A9. This treats the byte as its own code
        // point, which holds because the only such character in the texts is E9.
        for (char ch : ours(parser->tree.firstRoot->next)) {
            const uint8_t b = uint8_t(ch);
            if (b < 0x80) mine += ch;
            else mine += char(0xC0 | (b >> 6)), mine += char(0x80 | (b & 0x3F));
        }
        const std::string path = xmlTempFile(doc);
        // The parser joins all text of an element, while python keeps what follows a child in that
        // child's tail, so f adds the tails to the text. Writing encoded bytes keeps the locale
        // out of the output.
        const std::string theirs = xmlRun(std::string("python3 -c \"import sys, xml.etree.ElementTree as E\n"
                                            "def f(e): return e.tag+'('+''.join(k+'='+v+';' for k,v in e.attrib.items())"
                                            "+')\\\"'+(e.text or '')+''.join(c.tail or '' for c in e)+'\\\"{'+''.join(f(c) for c in e)+'}'\n"
                                            "sys.stdout.buffer.write(f(E.parse(sys.argv[1]).getroot()).encode())\" ") + path);
        unlink(path.c_str());
        EXPECT_EQ(mine, theirs) << doc;
    }
}

} // namespace
