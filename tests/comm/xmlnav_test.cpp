// Walking and changing trees; copy, cut and paste through the clipboard
// the windows' side lends (here a stand-in).
#include <gtest/gtest.h>

#include <cstring>

#include "comm/xmlnav.h"
#include "comm/xml_fixture.h"

namespace {

// Parses small documents into the fixture's parser, walks or edits the tree, and compares dump(),
// a one-line picture of the whole tree, with the expected text. Refused calls are checked three
// ways: the result, the last error code and an unchanged dump. Copy, cut and paste reach the
// clipboard through gXML_VIEW_HANDLERS, whose two entries SetUp points at this string, so a cut
// fills it and a later paste reads it back. SetUp empties it before each test, which keeps one
// test's text out of the next.
std::string sClip;   // the stand-in clipboard's text

struct XmlNav : XmlWorld {
    void SetUp() override
    {
        // The base set-up runs first, so the two handlers below are laid over whatever it
        // prepares.
        XmlWorld::SetUp();
        sClip.clear();
        // The text is taken by its size and needs no closing zero. sClip stands at namespace
        // scope, so neither lambda needs a capture.
        gXML_VIEW_HANDLERS.clipPut = [](const void *text, uint32_t size) {
            sClip.assign(static_cast<const char *>(text), size);
            return int32_t(1);
        };
        gXML_VIEW_HANDLERS.clipGet = [](uint32_t *size) -> void * {
            *size = uint32_t(sClip.size());
            // An empty clipboard gives null with size 0. Otherwise the caller gets a newly
            // allocated block and not a pointer into sClip, which a later cut would change.
            return sClip.empty() ? nullptr : MEM_COPY_MEM(sClip.data(), *size, MEM_F_ALLOC);
        };
    }
};

// A null node becomes a readable word, so a failed move shows up as a mismatch instead of a crash.
std::string nameOf(XML_NODE *i) { return i ? pstr(XML_ITEM_OF(i)->name) : "<none>"; }

TEST_F(XmlNav, MovesAndSearches)
{
    // The document type adds a top-level node in front of the root. Running both forms shows that
    // a null start still reaches r and not the node before it.
    for (const char *doc : {"<r><a/><b k='V'/><c><b k='v'/></c></r>", "<!DOCTYPE r><r><a/><b k='V'/><c><b k='v'/></c></r>"}) {
        SCOPED_TRACE(doc);
        ASSERT_EQ(parse(doc), 1);
        XML_ITEM *data = nullptr;
        // The out values start as junk, pointer 1 and count 9, so the null and 0 expected below
        // prove that the call wrote them.
        char *content = reinterpret_cast<char *>(1);
        uint16_t count = 9;
        XML_NODE *root = XML_NAVIGATE_GET_ELEMENT(parser, nullptr, XML_MOVE_SELF, &data, &content, &count);
        EXPECT_EQ(nameOf(root), "r");
        EXPECT_EQ(data, XML_ITEM_OF(root));
        EXPECT_EQ(content, nullptr);
        EXPECT_EQ(count, 0);
        XML_NODE *a = XML_NAVIGATE_GET_ELEMENT(parser, root, XML_MOVE_CHILD, nullptr, nullptr, nullptr);
        EXPECT_EQ(nameOf(a), "a");
        // data still points at the root's item here; a move that finds nothing must reset it to
        // null.
        EXPECT_EQ(XML_NAVIGATE_GET_ELEMENT(parser, a, XML_MOVE_PREV, &data, nullptr, nullptr), nullptr);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(XML_GET_LAST_ERROR(), 0);   // a missing sibling is no error
        // 9 is none of the moves. The result is null as for a missing sibling, so only the error
        // code tells the two apart.
        EXPECT_EQ(XML_NAVIGATE_GET_ELEMENT(parser, a, 9, nullptr, nullptr, nullptr), nullptr);
        EXPECT_EQ(XML_GET_LAST_ERROR(), XML_E_MOVE);
        // The search passes over b, which stands between a and c.
        XML_NODE *c = XML_NAVIGATE_GET_ELEMENT_BY_NAME(parser, a, XML_MOVE_NEXT, TEST_PSTR("c"), nullptr, nullptr, &count);
        EXPECT_EQ(nameOf(c), "c");
        EXPECT_EQ(nameOf(XML_NAVIGATE_GET_ELEMENT(parser, c, XML_MOVE_PREV, nullptr, nullptr, nullptr)), "b");
        // A search by name refuses these moves. The error code shows that the move was turned
        // down, not that no c was found.
        for (uint32_t move : {XML_MOVE_PREV, XML_MOVE_PARENT, XML_MOVE_SELF}) {
            EXPECT_EQ(XML_NAVIGATE_GET_ELEMENT_BY_NAME(parser, a, move, TEST_PSTR("c"), nullptr, nullptr, nullptr), nullptr);
            EXPECT_EQ(XML_GET_LAST_ERROR(), XML_E_PARAMETERS);
        }
        // Depth first, parent before children; names and values ignore case.
        XML_NODE *b1 = XML_NAVIGATE_GET_ELEMENT_BY_ATTRIBUTE(parser, nullptr, TEST_PSTR("B"), TEST_PSTR("K"), TEST_PSTR("v"));
        // Both b elements match, k='V' and k='v'. The one beside a comes first in document order,
        // so it wins over the one inside c.
        EXPECT_EQ(b1, XML_NAVIGATE_GET_ELEMENT(parser, a, XML_MOVE_NEXT, nullptr, nullptr, nullptr));
        // A start node limits the search to what lies below it: from c the inner b is found, while
        // from a, which has no children, the b next to it is not.
        XML_NODE *b2 = XML_NAVIGATE_GET_ELEMENT_BY_ATTRIBUTE(parser, c, TEST_PSTR("b"), TEST_PSTR("k"), TEST_PSTR("V"));
        EXPECT_EQ(b2, c->child);
        EXPECT_EQ(XML_NAVIGATE_GET_ELEMENT_BY_ATTRIBUTE(parser, a, TEST_PSTR("b"), nullptr, nullptr), nullptr);
    }
}

TEST_F(XmlNav, ChangesAndTheirRefusals)
{
    ASSERT_EQ(parse("<r><a x='1' y='2'><b/></a></r>"), 1);
    XML_NODE *r = XML_NAVIGATE_GET_ELEMENT(parser, nullptr, XML_MOVE_SELF, nullptr, nullptr, nullptr);
    XML_NODE *a = r->child;
    const std::string before = dump();
    // The calls are kept as functions and run later in the loop, one at a time. Those that return
    // a node are turned into 1 or 0, so one check fits them all.
    struct Case { const char *what; std::function<int32_t()> call; int32_t error; };
    // Element a has attributes 0 and 1, so index 2 is the first one out of range. Cutting the root
    // is the odd row: it returns 0 but leaves the error at 0.
    const Case refused[] = {
        {"remove with children, flag 0", [&] { return XML_NAVIGATE_REMOVE_ELEMENT(parser, a, 0); }, XML_E_CORRUPT},
        {"duplicate attribute", [&] { return XML_NAVIGATE_ADD_ELEMENT_ATTRIBUTE(parser, a, nullptr, TEST_PSTR("x"), TEST_PSTR("9")); }, XML_E_DUPLICATE_ATTRIBUTE},
        {"document type after a root", [&] { return int32_t(XML_NAVIGATE_ADD_DOCUMENT_TYPE_ELEMENT(parser, TEST_PSTR("r")) != nullptr); }, XML_E_CORRUPT},
        {"attribute index", [&] { return XML_NAVIGATE_REMOVE_ELEMENT_ATTRIBUTE(parser, a, 2, nullptr); }, XML_E_ATTRIBUTE_INDEX},
        {"attribute not found", [&] { return XML_NAVIGATE_SET_ELEMENT_ATTRIBUTE(parser, a, TEST_PSTR("z"), nullptr); }, XML_E_ATTRIBUTE_NOT_FOUND},
        {"no item", [&] { return XML_NAVIGATE_SET_ELEMENT_ATTRIBUTE(parser, nullptr, TEST_PSTR("x"), nullptr); }, XML_E_PARAMETERS},
        {"cut of the root", [&] { return XML_NAVIGATE_CUT(parser, r, nullptr); }, 0},
        {"paste that does not parse", [&] { return int32_t(XML_NAVIGATE_PASTE(parser, a, "<x>", 3) != nullptr); }, XML_E_COPY_PASTE},
        {"paste of a second root", [&] { return int32_t(XML_NAVIGATE_PASTE(parser, nullptr, "<x/>", 4) != nullptr); }, XML_E_COPY_PASTE},
        {"copy of the prolog", [&] { return XML_NAVIGATE_COPY(parser, parser->tree.firstRoot, nullptr); }, XML_E_COPY_PASTE},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.what);
        // Cleared for each row, so a code left by the row before cannot pass for this one's; the
        // row that expects 0 depends on it.
        gXML_LAST_ERROR = 0;
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(XML_GET_LAST_ERROR(), c.error);
        EXPECT_EQ(dump(), before);
    }
    // A value that matches nothing removes nothing and succeeds.
    EXPECT_EQ(XML_NAVIGATE_REMOVE_ELEMENT_ATTRIBUTE(parser, a, 0, TEST_PSTR("7")), 1);
    EXPECT_EQ(dump(), before);
    // The value picks the entry here, not the index: y='2' goes although it stands at index 1, and
    // x at index 0 stays. That is why z lands at index 1 below.
    EXPECT_EQ(XML_NAVIGATE_REMOVE_ELEMENT_ATTRIBUTE(parser, a, 0, TEST_PSTR("2")), 1);
    uint16_t index = 0;
    EXPECT_EQ(XML_NAVIGATE_ADD_ELEMENT_ATTRIBUTE(parser, a, &index, TEST_PSTR("z"), TEST_PSTR("3")), 1);
    EXPECT_EQ(index, 1);
    // A null value empties the attribute but keeps it, hence "x=" in the dump.
    EXPECT_EQ(XML_NAVIGATE_SET_ELEMENT_ATTRIBUTE(parser, a, TEST_PSTR("x"), nullptr), 1);
    // The caller's block is taken over and freed with the element.
    char *text = static_cast<char *>(MEM_NEW_PTR(4, MEM_F_ALLOC));
    strcpy(text, "abc");
    XML_NODE *b = a->child;
    EXPECT_EQ(XML_NAVIGATE_SET_ELEMENT_CONTENT(parser, b, TEST_PSTR("bb"), text, 0), 1);
    // The same pointer, not an equal text: the element holds the block itself, so the test must
    // not dispose of it.
    EXPECT_EQ(XML_ITEM_OF(b)->content, text);
    EXPECT_EQ(XML_NAVIGATE_ELEMENT_CONTENT_IS_CDATA(parser, b), 0);
    // In the dump attributes stand in parentheses, text in quotes and children in braces, so this
    // one line checks the rename, the removed y, the emptied x and the new z together.
    EXPECT_EQ(dump(), "0:Process Instructions 2:r {2:a(x=,z=3) {2:bb\"abc\"}}");
    // Flag 1 takes the children along; flag 0 was refused above for this same element.
    EXPECT_EQ(XML_NAVIGATE_REMOVE_ELEMENT(parser, a, 1), 1);
    EXPECT_EQ(dump(), "0:Process Instructions 2:r");
}

// Edits after the parse: texts that shrink in place, texts that grow, a
// renamed element and many attributes while the attribute block is rebuilt,
// a value copied from the element's own attribute, texts cut at 255; the
// pointers handed out follow the edits and the document writes them.
TEST_F(XmlNav, EditsAfterParsingKeepEveryText)
{
    ASSERT_EQ(parse("<r><a x='1' y='22'/><b/></r>"), 1);
    XML_NODE *r = XML_NAVIGATE_GET_ELEMENT(parser, nullptr, XML_MOVE_SELF, nullptr, nullptr, nullptr);
    XML_NODE *a = r->child;
    const std::string n255(255, 'n'), v255(255, 'v');
    // The 45 extra letters differ from the rest, so a cut in the wrong place would show as a w.
    const std::string v300 = v255 + std::string(45, 'w');
    EXPECT_EQ(XML_NAVIGATE_SET_ELEMENT_ATTRIBUTE(parser, a, TEST_PSTR("y"), TEST_PSTR("3")), 1);
    EXPECT_EQ(XML_NAVIGATE_SET_ELEMENT_ATTRIBUTE(parser, a, TEST_PSTR("x"), TEST_PSTR("longer than one")), 1);
    EXPECT_EQ(XML_NAVIGATE_SET_ELEMENT_CONTENT(parser, a, TEST_PSTR(n255.c_str()), nullptr, 0), 1);
    // want grows alongside the edits as the start tag the writer should give, attributes in order.
    std::string want = "<" + n255 + " x=\"longer than one\" y=\"3\"";
    // Value lengths run from 0 to 195 in steps of 5, and the letter changes each time, so texts
    // mixed up between entries would be noticed.
    for (int i = 0; i < 40; i++) {
        const std::string name = "k" + std::to_string(i), value = std::string(size_t(i) * 5, char('a' + i % 26));
        ASSERT_EQ(XML_NAVIGATE_ADD_ELEMENT_ATTRIBUTE(parser, a, nullptr, TEST_PSTR(name.c_str()),
                                                     TEST_PSTR(value.c_str())), 1);
        want += " " + name + "=\"" + value + "\"";
    }
    EXPECT_EQ(pstr(XML_ITEM_OF(a)->name), n255);
    // A value set from a pointer into the same element, while its block grows.
    const uint8_t *name = nullptr, *value = nullptr;
    // x and y hold indexes 0 and 1, so k0 is at 2 and k39 at 2 + 39 = 41.
    ASSERT_EQ(XML_NAVIGATE_GET_ELEMENT_ATTRIBUTE(parser, a, 41, &name, &value), 1);
    EXPECT_EQ(pstr(name), "k39");
    // The source text belongs to the element being changed, so the call has to cope with its own
    // input moving as the block is rebuilt.
    EXPECT_EQ(XML_NAVIGATE_SET_ELEMENT_ATTRIBUTE(parser, a, TEST_PSTR("y"), value), 1);
    want.replace(want.find("y=\"3\""), 5, "y=\"" + pstr(value) + "\"");
    // Past 255 characters a name or value is cut, as the parse cuts it.
    EXPECT_EQ(XML_NAVIGATE_ADD_ELEMENT_ATTRIBUTE(parser, a, nullptr, TEST_PSTR(n255.c_str()),
                                                 TEST_PSTR(v300.c_str())), 1);
    want += " " + n255 + "=\"" + v255 + "\"";
    // The removed entry's texts do not come back.
    EXPECT_EQ(XML_NAVIGATE_REMOVE_ELEMENT_ATTRIBUTE(parser, a, 2, nullptr), 1);
    // With x and y in front, index 2 was k0. Its value was empty, so the blank, the name, the
    // equals sign and two quotes make 6 characters to take out.
    want.replace(want.find(" k0=\"\""), 6, "");
    EXPECT_EQ(XML_NAVIGATE_SET_ELEMENT_CONTENT(parser, r->child->next, TEST_PSTR("bb"), nullptr, 0), 1);
    const std::string text = xmlText(parser);
    // Searching for the tag leaves indentation out of the check; the closing "/>" also proves that
    // a has no content.
    EXPECT_NE(text.find(want + "/>"), std::string::npos) << text;
    EXPECT_NE(text.find("<bb/>"), std::string::npos) << text;
    // The written document reads back as the same tree.
    const std::string tree = dump();
    ASSERT_EQ(parse(text), 1);
    EXPECT_EQ(dump(), tree);
}

TEST_F(XmlNav, BuildingAPrologAndDocumentType)
{
    make();
    XML_NODE *pi = XML_NAVIGATE_ADD_PROCESS_INSTRUCTIONS_ELEMENT(parser, TEST_PSTR("xml"));
    ASSERT_NE(pi, nullptr);
    ASSERT_EQ(XML_NAVIGATE_ADD_ELEMENT_ATTRIBUTE(parser, pi, nullptr, TEST_PSTR("version"), TEST_PSTR("1.0")), 1);
    // The document type has to be added before the root, since it is refused once a root exists.
    ASSERT_NE(XML_NAVIGATE_ADD_DOCUMENT_TYPE_ELEMENT(parser, TEST_PSTR("r")), nullptr);
    XML_NODE *r = XML_NAVIGATE_ADD_ELEMENT(parser, nullptr, TEST_PSTR("r"), nullptr);
    EXPECT_EQ(XML_NAVIGATE_GET_ELEMENT(parser, nullptr, XML_MOVE_SELF, nullptr, nullptr, nullptr), r);
    // The prolog, which holds the instruction, is the first top-level node, the document type the
    // second and r the third.
    EXPECT_EQ(XML_NAVIGATE_GET_DOCUMENT_TYPE_ELEMENT(parser), parser->tree.firstRoot->next);
    EXPECT_EQ(xmlText(parser), "<?xml version=\"1.0\" ?>\r<!DOCTYPE r>\r<r/>\r");
}

TEST_F(XmlNav, CopyCutPasteAndLinks)
{
    // The first character, U+00E9, fits in one Latin 1 byte. The second, U+4E2D, does not, so the
    // tree keeps it as the text &#20013;.
    ASSERT_EQ(parse("<r><a k='\xC3\xA9'>t\xE4\xB8\xAD</a><b/></r>"), 1);
    XML_NODE *r = XML_NAVIGATE_GET_ELEMENT(parser, nullptr, XML_MOVE_SELF, nullptr, nullptr, nullptr);
    // b is fetched now because a->next is no way to reach it once a has been cut.
    XML_NODE *a = r->child, *b = a->next;
    EXPECT_EQ(XML_GET_LAST_ERROR(), 0);
    // Through the clipboard: cut a, paste it into b.
    ASSERT_EQ(XML_NAVIGATE_CUT(parser, a, nullptr), 1) << XML_GET_LAST_ERROR();
    // The clipboard gets the tree's own bytes, E9 and the kept reference, while the document
    // written below is UTF-8.
    EXPECT_EQ(sClip, "<a k=\"\xE9\">t&#20013;</a>\r");
    // A null text with size 0 means the clipboard; the other pastes in these tests pass their text
    // directly.
    XML_NODE *pasted = XML_NAVIGATE_PASTE(parser, b, nullptr, 0);
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(dump(), "0:Process Instructions 2:r {2:b {2:a(k=\xE9)\"t&#20013;\"}}");
    EXPECT_EQ(xmlText(parser), "<r>\r\t<b>\r\t\t<a k=\"\xC3\xA9\">t\xE4\xB8\xAD</a>\r\t</b>\r</r>\r");
    // Into a block, and back before b.
    void *text = nullptr;
    ASSERT_EQ(XML_NAVIGATE_COPY(parser, pasted, &text), 1);
    // The start tag takes 9 bytes, t 1, the reference 8, the end tag 4 and the return 1, together
    // 23.
    EXPECT_EQ(MEM_GET_SIZE_PTR(text), 23u);   // not zero-terminated
    MEM_DISPOSE_PTR(&text);
    // Unlinking takes the node out of the tree but does not free it, so the same pointer can be
    // linked in elsewhere.
    ASSERT_EQ(XML_NAVIGATE_ELEMENT_UNLINK(parser, pasted), 1);
    EXPECT_EQ(XML_NAVIGATE_ELEMENT_LINK_BEFORE(parser, pasted, b), 1);
    EXPECT_EQ(XML_NAVIGATE_ELEMENT_LINK_BEFORE(parser, pasted, b), 0);   // linked already
    EXPECT_EQ(XML_GET_LAST_ERROR(), XML_E_CORRUPT);
    EXPECT_EQ(dump(), "0:Process Instructions 2:r {2:a(k=\xE9)\"t&#20013;\" 2:b}");
    // An element with text takes no pasted child.
    EXPECT_EQ(XML_NAVIGATE_PASTE(parser, pasted, "<x/>", 4), nullptr);
    EXPECT_EQ(XML_GET_LAST_ERROR(), XML_E_COPY_PASTE);

    // Without a windows' side there is no clipboard: a copy to it fails and
    // changes nothing, a paste from it finds nothing.
    gXML_VIEW_HANDLERS = {};
    const std::string before = dump();
    // A cut is a copy followed by a removal, so the element must still be there when the copy has
    // nowhere to go.
    EXPECT_EQ(XML_NAVIGATE_CUT(parser, pasted, nullptr), 0);
    EXPECT_EQ(XML_GET_LAST_ERROR(), XML_E_COPY_PASTE);
    EXPECT_EQ(XML_NAVIGATE_PASTE(parser, b, nullptr, 0), nullptr);
    EXPECT_EQ(dump(), before);
}

} // namespace
