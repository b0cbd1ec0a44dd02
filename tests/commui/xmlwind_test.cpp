// The document window, played as a user: attributes, content, elements,
// drops, closing and size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "comm/xml_fixture.h"
#include "comm/xmlnav.h"
#include "commui/commui_world.h"
#include "commui/xmlwind.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "controls/treeview.h"
#include "core/files.h"
#include "core/input.h"
#include "core/shell.h"
#include "gui/clipboard.h"
#include "gui/focus.h"

namespace {

// Grants all four kinds of edit at once. Every test that changes a document through the window
// parses with it, so a refusal there comes from the document's own rules and not from a missing
// flag.
constexpr uint32_t kEditAll = XML_F_EDIT_CONTENT | XML_F_EDIT_VALUES | XML_F_EDIT_NAMES | XML_F_EDIT_STRUCTURE;

// Nodes and rows are kept apart here: `find` walks the document, `row` gives the tree view's item
// for a node, which is null until the view has caught up. User actions go in as element hits or
// through `hook` and `tv`, which call the window's and the tree's handlers directly. Dialog texts
// gather in `asked` in the order shown.
struct XmlWind : XmlWorldOf<CommuiWorld> {
    std::vector<std::string> asked;   // texts of the alerts and questions shown
    void SetUp() override
    {
        XmlWorldOf::SetUp();
        // The closures made by the static `answer` have no fixture of their own and reach `asked`
        // through this pointer, so it must be set before a dialog is played.
        sSelf = this;
    }
    void TearDown() override
    {
        // The modifiers are global and would leak into the next test; AddingAndDropping ends with
        // Shift still held. The null check matters because gtest runs TearDown even after a fatal
        // failure in SetUp.
        if (gMACOS) gMACOS->modifiers = 0;
        XmlWorldOf::TearDown();
    }
    static inline XmlWind *sSelf;
    // The next dialog is read and answered with its item `button`.
    static std::function<void()> answer(uint16_t button)
    {
        return [button] {
            CPWIND *d = dialog();
            // With no dialog open nothing is recorded, so a missing alert shows up as a wrong
            // count in `asked`.
            if (!d) return;
            auto *r = static_cast<CP_STDDLG_ALERT_REC *>(d->userData);
            // The text is copied before the button is hit, because the hit can end the dialog that
            // owns the record.
            sSelf->asked.push_back(pstr(r->message));
            gMACOS->modifiers = 0;   // Option held as a dialog ends would close the next ones too
            CP_WIND_HIT_ELEMENT(d, button);
        };
    }
    XML_WIND *wind() const { return XML_WIND_OF(parser); }
    N_TV *tree() const { return wind()->tree; }
    N_RV &attributes() const { return wind()->attributes; }
    // The document's node of that name, depth first.
    XML_NODE *find(const char *name, XML_NODE *from = nullptr)
    {
        for (XML_NODE *i = from ? from : parser->tree.firstRoot; i; i = i->next) {
            if (pstr(XML_ITEM_OF(i)->name) == name) return i;
            // The child is tested before the recursion: a null `from` means "start at the first
            // root", so passing a leaf's null child would search the whole document again without
            // end.
            if (XML_NODE *c = i->child ? find(name, i->child) : nullptr) return c;
        }
        return nullptr;
    }
    N_TV_ITEM *row(const XML_NODE *node) { return XML_WIND_ITEM_OF(parser, node); }
    // A failed ASSERT leaves this helper but not the test that called it.
    void select(XML_NODE *node)
    {
        uint8_t one = 1;
        // A node added since the last update has no row yet, so the view is brought up to date
        // before the row is looked up.
        XML_WIND_UPDATE(parser);
        N_TV_ITEM *item = row(node);
        ASSERT_NE(item, nullptr);
        // Opens every ancestor, from the parent upwards, so that the row is not hidden in a closed
        // branch.
        for (N_TV_ITEM *p = item->parent; p; p = p->parent) N_TV_SET_ITEM_PROPERTY(tree(), p, N_TV_IP_OPEN, &one, 0);
        XML_WIND_UPDATE(parser);
        // Looked up again because the update may have remade the rows, which would leave the
        // earlier pointer stale.
        item = row(node);
        ASSERT_EQ(N_TV_SET_SELECTED(tree(), item), 1u);
        run(2);
        ASSERT_EQ(N_TV_GET_SELECTED(tree()), item);
    }
    std::string fieldText()
    {
        // Room for the length byte and the 255 characters a Pascal string can hold.
        uint8_t t[256];
        N_TN_GETTEXT(N_TN_OF(element(parser->window, XML_WE_CONTENT)), t);
        return pstr(t);
    }
    bool fieldReadOnly() { return N_TN_OF(element(parser->window, XML_WE_CONTENT))->state & N_TN_S_READONLY; }
    // The meaning of `a` depends on the message: for CP_WM_RVENTRYEND it is the column of the
    // attribute list, 0 for the name and 1 for the value.
    uint32_t hook(int16_t msg, int16_t a, int16_t index)
    {
        return _XML_PARSE_WIND_HOOK(parser->window, msg, a, index, element(parser->window, uint16_t(index)), 0, wind());
    }
    // The tree view's owner called for the rows of nodes, as the view calls it.
    int32_t tv(int32_t code, XML_NODE *node, XML_NODE *target = nullptr)
    {
        N_TV_ITEM *item = row(node);
        // The row's userWord is the node's handle, and 0 stands in when the node has no row. The
        // target row travels as an integer, and the handler's answer is returned unchanged.
        return _XML_PARSE_TV_HOOK(tree(), code, item, item ? item->userWord : 0, 0, 0,
                                  reinterpret_cast<uintptr_t>(row(target)), tree()->data);
    }
    // Lists the attributes in document order, each as name=value; so that one string checks order,
    // names and values together.
    std::string attrs(XML_NODE *item)
    {
        std::string s;
        const XML_ITEM *d = XML_ITEM_OF(item);
        for (uint32_t k = 0; k < d->attributeCount; k++) s += pstr(d->attributes[k].name) + "=" + pstr(d->attributes[k].value) + ";";
        return s;
    }
};

TEST_F(XmlWind, AttributesAddRenameAndRemove)
{
    ASSERT_EQ(parse("<r><e/></r>", kEditAll), 1);
    EXPECT_EQ(XML_REF_GET_BY_WIND(parser->window), parser);
    XML_NODE *e = find("e");
    select(e);
    CP_WIND_HIT_ELEMENT(parser->window, XML_WE_ADD);
    CP_WIND_HIT_ELEMENT(parser->window, XML_WE_ADD);
    // New names are numbered to stay unique within the element, so two hits give 1 and 2.
    EXPECT_EQ(attrs(e), "newAttribute1=;newAttribute2=;");
    EXPECT_EQ(attributes().rowCount, 2u);
    EXPECT_EQ(parser->modified, 1);

    // Names that exist or break the rule beep and change nothing.
    N_RV_SELECT_ITEM(&attributes(), 0);
    // The cases build on each other: row 0 stays selected, the two refused names leave it as
    // newAttribute1, and the third renames it to id.
    struct Case { const char *name; bool beeps; const char *after; };
    const Case cases[] = {
        {"newAttribute2", true, "newAttribute1=;newAttribute2=;"},
        {"1abc", true, "newAttribute1=;newAttribute2=;"},
        {"id", false, "id=;newAttribute2=;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The beep count is a running total, so each case compares it with the value taken just
        // before.
        const int32_t beeps = PLAT_HL_BEEPS();
        STR_C2P(c.name, wind()->editBuffer);
        hook(CP_WM_RVENTRYEND, 0, XML_WE_ATTRIBUTES);
        EXPECT_EQ(PLAT_HL_BEEPS() - beeps, c.beeps ? 1 : 0);
        EXPECT_EQ(attrs(e), c.after);
    }
    STR_C2P("a<b", wind()->editBuffer);   // values are taken as typed
    hook(CP_WM_RVENTRYEND, 1, XML_WE_ATTRIBUTES);
    EXPECT_EQ(attrs(e), "id=a<b;newAttribute2=;");

    // Removing asks first.
    play({answer(3)});
    // Item 3 keeps the attribute and item 1 deletes it. The dialog is over by the time the hit
    // returns, so its answer has to be queued first.
    CP_WIND_HIT_ELEMENT(parser->window, XML_WE_REMOVE);
    EXPECT_EQ(attrs(e), "id=a<b;newAttribute2=;");
    play({answer(1)});
    CP_WIND_HIT_ELEMENT(parser->window, XML_WE_REMOVE);
    EXPECT_EQ(attrs(e), "newAttribute2=;");
    // Asserted rather than expected, since the next line would index past the end of a shorter
    // vector.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "Are you sure you want to delete the selected attribute?");
}

TEST_F(XmlWind, ContentFieldAndTheCdataMarker)
{
    ASSERT_EQ(parse("<r><c><![CDATA[x<y]]></c><e>old</e><p><q/></p></r>", kEditAll), 1);
    select(find("c"));
    EXPECT_EQ(fieldText(), "*** CDATA section - not editable ***");
    EXPECT_TRUE(fieldReadOnly());
    // Puts text into the read-only field by program, which a user could not do. The handler must
    // restore the marker and leave both the content and the modified flag alone.
    N_TN_SETTEXT(N_TN_OF(element(parser->window, XML_WE_CONTENT)), TEST_PSTR("typed"));
    hook(CP_WM_VALUE, 1, XML_WE_CONTENT);
    EXPECT_EQ(fieldText(), "*** CDATA section - not editable ***");
    EXPECT_EQ(parser->modified, 0);
    EXPECT_STREQ(XML_ITEM_OF(find("c"))->content, "x<y");

    select(find("e"));
    EXPECT_EQ(fieldText(), "old");
    EXPECT_FALSE(fieldReadOnly());
    N_TN_SETTEXT(N_TN_OF(element(parser->window, XML_WE_CONTENT)), TEST_PSTR("new"));
    hook(CP_WM_VALUE, 1, XML_WE_CONTENT);
    EXPECT_STREQ(XML_ITEM_OF(find("e"))->content, "new");
    EXPECT_EQ(parser->modified, 1);
    N_TN_SETTEXT(N_TN_OF(element(parser->window, XML_WE_CONTENT)), TEST_PSTR(""));
    hook(CP_WM_VALUE, 1, XML_WE_CONTENT);
    // Emptying the field drops the content altogether: the pointer becomes null and not an empty
    // string.
    EXPECT_EQ(XML_ITEM_OF(find("e"))->content, nullptr);

    select(find("p"));   // children, no mixed content: no text here
    EXPECT_TRUE(fieldReadOnly());
}

TEST_F(XmlWind, DeletingElements)
{
    ASSERT_EQ(parse("<r><e><f/></e><g/></r>", kEditAll), 1);
    play({answer(1)});
    tv(N_TV_C_REMOVE, find("r"));
    play({answer(1)});
    // The first root is the "Process Instructions" node that holds the prolog, not r, and it is
    // refused with a different text.
    tv(N_TV_C_REMOVE, parser->tree.firstRoot);
    play({answer(1)});
    // e has a child, so without Option even item 1 only dismisses the warning and e stays.
    tv(N_TV_C_REMOVE, find("e"));
    EXPECT_NE(find("e"), nullptr);
    gMACOS->modifiers = CP_MOD_OPTION;
    play({answer(1)});
    // With Option held the warning becomes a question. `answer` clears the modifiers before it
    // hits the button, so the deletion depends on Option having been read before that.
    tv(N_TV_C_REMOVE, find("e"));
    EXPECT_EQ(find("e"), nullptr);
    EXPECT_EQ(find("f"), nullptr);
    gMACOS->modifiers = 0;
    play({answer(3)});
    tv(N_TV_C_REMOVE, find("g"));
    EXPECT_NE(find("g"), nullptr);
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_EQ(asked[0], "The root element cannot be deleted.");
    EXPECT_EQ(asked[1], "This element cannot be deleted.");
    // rfind from position 0 matches at the start of the text only, so this checks the opening
    // sentence and leaves the rest free.
    EXPECT_EQ(asked[2].rfind("Warning: the selected element has one or more child elements.", 0), 0u);
    EXPECT_EQ(asked[3], "Are you sure you want to delete the selected element and all of it's children?");
    EXPECT_EQ(asked[4], "Are you sure you want to delete the selected element?");
    EXPECT_EQ(dump(), "0:Process Instructions 2:r {2:g}");
}

TEST_F(XmlWind, AddingAndDropping)
{
    ASSERT_EQ(parse("<?xml version=\"1.0\"?><r><a/><b>t</b><c/></r>", kEditAll), 1);
    play({answer(1)});
    tv(N_TV_C_ADD, find("b"));   // b has text
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "The selected element cannot have any child elements as long as it has content!");
    tv(N_TV_C_ADD, find("a"));
    tv(N_TV_C_ADD, find("xml"));   // an instruction: into the prolog
    EXPECT_EQ(dump(), "0:Process Instructions {1:xml(version=1.0) 1:newElement} 2:r {2:a {2:newElement} 2:b\"t\" 2:c}");

    // The document takes each move before the view makes it on its rows.
    struct Case { const char *what; const char *item, *target; uint16_t mods; int32_t answer; const char *root; };
    // Each case starts from the tree the one before left: c goes before a, then into a behind
    // newElement, then back to the end of r, where the refused drop leaves it. The answers are 7
    // for a move before the target, 1 for a move into it and 2 for a refusal.
    const Case cases[] = {
        {"before a sibling", "c", "a", 0, 7, "2:r {2:c 2:a {2:newElement} 2:b\"t\"}"},
        {"with Shift: its last child", "c", "a", CP_MOD_SHIFT, 1, "2:r {2:a {2:newElement 2:c} 2:b\"t\"}"},
        {"onto the root: its last child", "c", "r", 0, 1, "2:r {2:a {2:newElement} 2:b\"t\" 2:c}"},
        {"not an element", "c", "xml", 0, 2, "2:r {2:a {2:newElement} 2:b\"t\" 2:c}"},
    };
    const std::string prolog = "0:Process Instructions {1:xml(version=1.0) 1:newElement} ";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case so that the flag tells about this move alone.
        parser->modified = 0;
        gMACOS->modifiers = c.mods;
        EXPECT_EQ(tv(N_TV_C_REORDER, find(c.item), find(c.target)), c.answer);
        EXPECT_EQ(parser->modified, c.answer == 2 ? 0 : 1);
        EXPECT_EQ(dump(), prolog + c.root);
        // No view carries out the move here, so the rows are remade from the document before the
        // next case looks them up.
        XML_WIND_UPDATE(parser);
    }
    gMACOS->modifiers = CP_MOD_SHIFT;
    play({answer(1)});
    EXPECT_EQ(tv(N_TV_C_REORDER, find("c"), find("b")), 2);
    EXPECT_EQ(asked.back(), "The element cannot be moved to an element with content!");
}

// The rows are made from the document: a change through the calls shows
// after XML_WIND_UPDATE, which keeps the open rows and the selection; the
// row of a node that went names nothing, and goes at the next update.
TEST_F(XmlWind, TheViewFollowsTheDocument)
{
    ASSERT_EQ(parse("<r><a><b/></a><c/></r>", kEditAll), 1);
    select(find("b"));
    ASSERT_NE(XML_NAVIGATE_ADD_ELEMENT(parser, find("c"), TEST_PSTR("d"), nullptr), nullptr);
    EXPECT_EQ(row(find("d")), nullptr);
    XML_WIND_UPDATE(parser);
    ASSERT_NE(row(find("d")), nullptr);
    EXPECT_EQ(row(find("d"))->parent, row(find("c")));
    // a was opened by `select` to reach b, and the update must not close it.
    EXPECT_TRUE(row(find("a"))->open);
    EXPECT_EQ(N_TV_GET_SELECTED(tree()), row(find("b")));

    // Kept as a number because the node is about to go; afterwards neither `find` nor `row` could
    // lead back to the old row.
    const uint32_t handle = row(find("b"))->userWord;
    ASSERT_EQ(XML_NAVIGATE_REMOVE_ELEMENT(parser, find("b"), 1), 1);
    // The handle of a removed node resolves to null instead of to freed memory, which is what lets
    // the stale row be drawn below.
    EXPECT_EQ(XML_NODE_OF_HANDLE(handle), nullptr);
    N_TV_DRAW(tree());   // the stale row draws as nothing
    run(2);
    XML_WIND_UPDATE(parser);
    EXPECT_EQ(N_TV_FIND_ITEM(tree(), handle, 0, nullptr, 0, 1), nullptr);
    EXPECT_EQ(N_TV_GET_SELECTED(tree()), nullptr);
    EXPECT_TRUE(fieldReadOnly());
}

TEST_F(XmlWind, CutAndPasteGoThroughTheClipboard)
{
    ASSERT_EQ(parse("<r><a k='v'/><b/></r>", kEditAll), 1);
    EXPECT_EQ(tv(N_TV_C_CUT, find("a")), 0);
    uint32_t size = 0;
    void *clip = CP_CLIP_GET(&size, CP_CLIP_TEXT);
    ASSERT_NE(clip, nullptr);
    // The element is written out afresh, so the single quotes of the source become double ones and
    // a carriage return ends the text. The length is taken from `size`, not from a terminator.
    EXPECT_EQ(std::string(static_cast<char *>(clip), size), "<a k=\"v\"/>\r");
    // The caller owns the block it got from the clipboard and has to free it.
    MEM_DISPOSE_PTR(&clip);
    EXPECT_EQ(find("a"), nullptr);
    EXPECT_EQ(tv(N_TV_C_PASTE, find("b")), 0);
    EXPECT_EQ(dump(), "0:Process Instructions 2:r {2:b {2:a(k=v)}}");
    // Unlike an element added through the navigation call, a pasted one has its row without an
    // explicit XML_WIND_UPDATE.
    ASSERT_NE(row(find("a")), nullptr);
    EXPECT_EQ(row(find("a"))->parent, row(find("b")));
    EXPECT_EQ(parser->modified, 1);
}

TEST_F(XmlWind, CloseAsksOnlyForModifiedFiles)
{
    const std::string path = TEST_TEMP_DIR("xmlwind") + "/xmlwind_close.xml";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is parsed.
    std::ofstream(path) << "<r/>";
    CP_FSSPEC spec{};
    ASSERT_EQ(FT_PATH_TO_SPEC(path.c_str(), &spec, 0), 0);
    make(XML_F_HIDDEN);
    ASSERT_EQ(XML_PARSE_FILE(parser, &spec), 1);
    uint8_t one = 1;
    XML_SET_PROPERTY(parser, XML_P_MODIFIED, &one);
    play({answer(3)});
    XML_PARSE_KILL(parser);
    // The killed parser must not be used again, by the next parse or by TearDown.
    parser = nullptr;
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "The XML file \"xmlwind_close.xml\" has been modified. Changes will be discarded if the file is "
                        "not saved.\rDo you want to save the file?");

    // This document comes from a string and has no file to save to, so closing it asks nothing
    // although it is marked modified. The queued answer would record a dialog if one came, and the
    // count stays 1.
    ASSERT_EQ(parse("<r/>"), 1);
    XML_SET_PROPERTY(parser, XML_P_MODIFIED, &one);
    play({answer(3)});
    XML_PARSE_KILL(parser);
    parser = nullptr;
    EXPECT_EQ(asked.size(), 1u);
    unlink(path.c_str());
}

TEST_F(XmlWind, SmallWindowGrowsAndHiddenOnesStayOutOfTheMenu)
{
    ASSERT_EQ(parse("<r/>", 0), 1);
    uint8_t shown = 0;
    ASSERT_EQ(XML_GET_PROPERTY(parser, XML_P_VISIBLE, &shown), 1);
    EXPECT_EQ(shown, 1);
    // Both sizes are below the minimum; the hook corrects them through the pointers.
    uint16_t w = 300, h = 100;
    _XML_PARSE_WIND_CLEANUP_HOOK(parser->window, &w, &h);
    EXPECT_EQ(w, 500);
    int16_t tree[2] = {};
    // The local array hides the method of the same name, hence `this->tree()`.
    ASSERT_EQ(N_TV_GET_PROPERTY(this->tree(), N_TV_P_SIZE, tree), 1);
    EXPECT_EQ(h, tree[0] + 3);   // 200, snapped to whole rows of the tree
    // Bounds the snapping: fitting to whole rows may take less than 10 from the 200.
    EXPECT_GT(h, 190);
    const CP_RECT list = element(parser->window, XML_WE_ATTRIBUTES)->rect;
    // The list starts 5 right of the middle, at 255 for a width of 500.
    EXPECT_EQ(list.left, 500 / 2 + 5);
    EXPECT_EQ(list.bottom, int16_t(h - 20));
    EXPECT_EQ(element(parser->window, XML_WE_CONTENT)->rect.right, 500 - 20);

    // Tab order: the content field, then the attributes.
    const CPWIND *wind = parser->window;
    ASSERT_EQ(wind->tabCount, 2);
    EXPECT_EQ(wind->tabList[0], XML_WE_CONTENT);
    EXPECT_EQ(wind->tabList[1], XML_WE_ATTRIBUTES);

    // A hidden document takes no keyboard focus from the user's window.
    uint16_t focused = 0;
    ASSERT_EQ(parse("<r/>", XML_F_HIDDEN), 1);
    EXPECT_NE(CP_WIND_GETFOCUS(&focused), parser->window);
    ASSERT_EQ(XML_GET_PROPERTY(parser, XML_P_VISIBLE, &shown), 1);
    EXPECT_EQ(shown, 0);
    // A hidden window carries "-" as its menu name in place of a title.
    EXPECT_EQ(pstr(parser->window->menuName), "-");
    shown = 1;
    XML_SET_PROPERTY(parser, XML_P_VISIBLE, &shown);
    run(2);
    ASSERT_EQ(XML_GET_PROPERTY(parser, XML_P_VISIBLE, &shown), 1);
    EXPECT_EQ(shown, 1);
}

} // namespace
