// Text editors on the headless window server: typing, clicking and
// dragging through the event queue, the focus rule, the key filter, the
// text limit, the Edit commands, styles, scrolling and the application
// hook's text conversion.
#include "gui/texted.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/desktop.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/shell.h"
#include "gui/clipboard.h"
#include "gui/gui.h"
#include "gui/view.h"
#include "platform/compositor.h"
#include "platform/headless.h"
#include "platform/ticks.h"
#include "support/support.h"

namespace {

// One record for each call of edHook. The key is held as int32_t so that -1 for "no key" cannot
// collide with a real 16-bit key, 0 included.
struct HookCall {
    uint32_t code;
    int32_t key;   // -1: no key
};
std::vector<HookCall> sCalls;
uint32_t sFilterAnswer;
uint16_t sFilterReplace;   // non-zero: the filter changes the key to it
// The editor that textedViewHook focuses and clicks; while it is null, clicks in the view do
// nothing. It is static, so SetUp has to clear it or a test would inherit an editor already
// killed.
CP_TEXTED *sClickEditor;

uint32_t edHook(CP_TEXTED *, uint32_t code, uint16_t *key, void *)
{
    // The key is recorded before the filter replaces it, so sCalls holds what the editor passed
    // in. A typed 'q' that becomes 'Z' is logged as 'q' in the filter call.
    sCalls.push_back({code, key ? int32_t(*key) : -1});
    // 0 already means "leave the key alone" in sFilterReplace, so 0xFFFF stands in for replacing
    // the key with 0, which is how a filter drops it.
    if (code == CP_TEXTED_H_KEYFILTER && key && sFilterReplace) *key = sFilterReplace == 0xFFFF ? 0 : sFilterReplace;
    return code == CP_TEXTED_H_KEYFILTER ? sFilterAnswer : 0;
}

// The window layer's part of the road, as the tests need it: a click in
// the view focuses the editor and hands it the click.
uint32_t textedViewHook(CPVIEW *, uint16_t msg, void *p, void *)
{
    if (msg == CP_VIEW_M_CLICK && sClickEditor) {
        // Focus comes first, so that the editor is already the active one when the click places
        // its caret or starts a drag.
        CP_TEXTED_FOCUS(sClickEditor);
        CP_TEXTED_CLICK(sClickEditor, *static_cast<CP_POINT *>(p));
    }
    return 0;
}

// Code 17 upper-cases the text in place, code 18 lower-cases it.
uint32_t textAppHook(uint16_t code, uint32_t, uint32_t, uint32_t, uint32_t d, void *p)
{
    // The two codes pass their text differently: on the way in p points to the text pointer, on
    // the way out p is the text itself. Reading one as the other would make the loop overwrite the
    // wrong memory. d is the byte count in both cases.
    uint8_t *t = code == CP_APP_HOOK_TEXT_TO_OS ? *static_cast<uint8_t **>(p) : static_cast<uint8_t *>(p);
    if (code == CP_APP_HOOK_TEXT_TO_OS || code == CP_APP_HOOK_TEXT_FROM_OS)
        for (uint32_t i = 0; i < d; i++) t[i] = uint8_t(code == CP_APP_HOOK_TEXT_TO_OS ? toupper(t[i]) : tolower(t[i]));
    return 0;
}

// Fixture with one 300 by 200 view at (100, 100) on a headless screen. Editors made through make()
// are listed in eds and killed by TearDown; an editor made in any other way must be added to eds
// by hand, or the check for an empty gTEXTEDS fails.
class TextEd : public ::testing::Test {
protected:
    CPVIEW *view = nullptr;
    std::vector<CP_TEXTED *> eds;
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CP_CORE_CREATE();
        gMACOS->idleInterval = 0.01;
        const PLAT_SCREEN s = {0, 0, 768, 1024, 0, 0, 768, 1024, 32};
        PLAT_HL_INSTALL(&s, 1);
        _CP_DESKTOP_INIT();
        CP_GUI_REGISTER();
        _CP_VIEW_INIT();
        _CP_CLIP_RESET();
        gPLAT_DISPLAY->setClipboardText("");
        // These colours are what the pixel checks compare with: black text on a white field.
        // Channels have 16 bits and pixel() sees the high byte, so the highlight {0x8000, 0x8000,
        // 65535} reads back as 0x8080FF.
        ap.text = {0, 0, 0};
        ap.field = {65535, 65535, 65535};
        ap.highlight = {0x8000, 0x8000, 65535};
        sCalls.clear();
        sFilterAnswer = 0;
        sFilterReplace = 0;
        sClickEditor = nullptr;
        view = shown(0);
    }
    void TearDown() override
    {
        // Editors go before the views they sit in. One whose view a test has already killed is
        // still in the list and is released here as well.
        for (CP_TEXTED *ed : eds) CP_TEXTED_KILL(ed);
        EXPECT_EQ(gTEXTEDS, nullptr);
        _CP_VIEW_KILL_ALL();
        gCP_INPUT_HANDLERS = {};
        gCP_DESKTOP_HANDLERS = {};
        gCP_CORE_HANDLERS = {};
        // The fixed clock is global state, so it is undone here for the tests that follow the
        // caret test.
        PLAT_TICKS_FIX(0, 0);
        PLAT_HL_UNINSTALL();
        while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
        TEST_RESET_CORE();
    }
    static CPVIEW *shown(uint32_t kind)
    {
        CPVIEW *v = CP_VIEW_NEW(0, kind, textedViewHook, nullptr);
        CP_VIEW_SET_SIZE(v, 300, 200, 0);
        CP_VIEW_SET_POS_EXTENDED(v, 100, 100, 0);
        CP_VIEW_SHOW(v);
        return v;
    }
    // Rectangles are top, left, bottom, right: the default is 60 high and 200 wide. A failed
    // creation returns null and is not added to eds, so TearDown never meets it.
    CP_TEXTED *make(CPVIEW *v, CP_RECT r = {10, 10, 70, 210})
    {
        CP_TEXTED *ed = CP_TEXTED_NEW(v, nullptr, r, TEST_PSTR("DejaVu Sans"), 0, 12, MEM_F_ALLOC, edHook, nullptr);
        if (ed) eds.push_back(ed);
        return ed;
    }
    static void run() { PLAT_HL_RUN_UNTIL_IDLE([] { _Mac_EventCycle(1); }, 200); }
    static void type(const char *s)
    {
        // The cast keeps characters above 0x7F from turning into negative key codes. All keys are
        // queued first and then worked off by a single run().
        for (; *s; s++) PLAT_HL_KEY(uint8_t(*s), 0, 0);
        run();
    }
    static std::string text(const CP_TEXTED *ed)
    {
        // The buffer is sized from the editor's own count, because the length is passed explicitly
        // and no terminator is relied on. The text read here has gone through the application hook
        // if one is installed, so it can differ from ed->te->text.
        std::string s(CP_TEXTED_COUNT_TEXT(ed), '\0');
        CP_TEXTED_GET_TEXT(ed, reinterpret_cast<uint8_t *>(s.data()), uint32_t(s.size()), 0);
        return s;
    }
    static void set(CP_TEXTED *ed, const std::string &s)
    {
        // This setter notifies: each call adds a change record to sCalls for an editor with
        // edHook. Tests that count calls therefore clear sCalls after using it.
        CP_TEXTED_SET_TEXT(ed, reinterpret_cast<const uint8_t *>(s.data()), uint32_t(s.size()));
    }
    static std::pair<uint32_t, uint32_t> sel(const CP_TEXTED *ed)
    {
        uint32_t a = 0, b = 0;
        CP_TEXTED_GET_SELECTION(ed, &a, &b);
        return {a, b};
    }
    // A global point of the view's content.
    CP_POINT at(int16_t v, int16_t h) const
    {
        const CP_POINT l{v, h};
        CP_POINT g{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(view, &l, &g);
        return g;
    }
    uint32_t pixel(int16_t v, int16_t h) const
    {
        // Takes view coordinates, vertical first, and needs a live view. Without the invalidation
        // below, the read could return the screen as composed before the last drawing. The mask
        // drops the top byte, so colours compare as 0xRRGGBB.
        const CP_POINT g = at(v, h);
        PLAT_COMP_INVAL(view->window, nullptr);   // what the GUI idle does
        return PLAT_HL_PIXEL(g.v, g.h) & 0xFFFFFF;
    }
};

TEST_F(TextEd, FocusKeepsOneEditorActive)
{
    CP_TEXTED *a = make(view), *b = make(view, {80, 10, 140, 210});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(gTEXTEDS, b);   // new editors go first
    EXPECT_EQ(CP_TEXTED_GET_THE_ONE(nullptr), nullptr);
    CP_TEXTED_FOCUS(a);
    EXPECT_EQ(CP_TEXTED_GET_THE_ONE(nullptr), a);
    CP_TEXTED_FOCUS(b);
    // Both levels carry an active flag, the editor and the text engine under it, and moving the
    // focus has to clear both.
    EXPECT_FALSE(a->active);
    EXPECT_FALSE(a->te->active);
    EXPECT_EQ(CP_TEXTED_GET_THE_ONE(nullptr), b);
    type("hi");
    EXPECT_EQ(text(a), "");
    EXPECT_EQ(text(b), "hi");
    CP_TEXTED_DEFOCUS(b);
    EXPECT_EQ(CP_TEXTED_GET_THE_ONE(nullptr), nullptr);
    int32_t dummyElement = 0;
    // make() passes no element, so this editor is created directly and then put into eds for
    // TearDown.
    CP_TEXTED *c = CP_TEXTED_NEW(view, reinterpret_cast<CPELEMENT *>(&dummyElement), {150, 10, 190, 210},
                                 TEST_PSTR("DejaVu Sans"), 0, 12, MEM_F_ALLOC, nullptr, nullptr);
    eds.push_back(c);
    EXPECT_EQ(CP_TEXTED_FIND_BY_ELEMENT(reinterpret_cast<CPELEMENT *>(&dummyElement)), c);
    // The list now runs c, b, a with the newest first. c has an element and is passed over, which
    // leaves b as the first match.
    EXPECT_EQ(CP_TEXTED_FIND_BY_ELEMENT(nullptr), b);   // the first editor without an element
}

TEST_F(TextEd, TypedKeysGoThroughTheFilterAndNotify)
{
    CP_TEXTED *ed = make(view);
    CP_TEXTED_FOCUS(ed);
    type("ab");
    EXPECT_EQ(text(ed), "ab");
    ASSERT_EQ(sCalls.size(), 4u);   // filter, change, filter, change
    EXPECT_EQ(sCalls[1].code, CP_TEXTED_H_CHANGED);
    // Index 1 is the change notice for the first letter; it carries the key that caused it, unlike
    // the notice after setting text, which has none.
    EXPECT_EQ(sCalls[1].key, 'a');

    // The cases share one editor and run in order, so want is the text so far: the two refused
    // keys leave "ab", and the third adds 'Z' to it.
    struct Case { const char *what; uint32_t answer; uint16_t replace; int32_t taken; const char *want; };
    const Case cases[] = {
        {"answer 1: the key goes on to others", 1, 0, 0, "ab"},
        {"the filter drops the key", 0, 0xFFFF, 0, "ab"},
        {"the filter changes the key", 0, 'Z', 1, "abZ"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sFilterAnswer = c.answer;
        sFilterReplace = c.replace;
        sCalls.clear();
        uint16_t key = 'q';
        // The handler is called directly, not through the queue, to see its answer: 1 means the
        // key was taken, 0 that others may have it.
        EXPECT_EQ(_CP_TEXTED_KEY(&key), c.taken);
        EXPECT_EQ(text(ed), c.want);
        EXPECT_EQ(sCalls.size(), c.taken ? 2u : 1u);   // no change notice for a key not taken
    }
    // A key for an editor whose view is gone is swallowed untouched.
    sFilterAnswer = 0;
    sFilterReplace = 0;
    // Killing the view leaves the editor alive with its view pointer cleared and its three
    // characters "abZ" intact. The fixture's pointer is cleared too, since at() and pixel() would
    // follow it.
    CP_VIEW_KILL(view);
    view = nullptr;
    uint16_t key = 'x';
    EXPECT_EQ(_CP_TEXTED_KEY(&key), 1);
    EXPECT_EQ(ed->view, nullptr);
    EXPECT_EQ(CP_TEXTED_COUNT_TEXT(ed), 3u);
}

TEST_F(TextEd, ClickPlacesTheCaretAndDragSelects)
{
    CP_TEXTED *ed = make(view);
    sClickEditor = ed;
    set(ed, "Hello world");
    // "Hello" is 29 pixels of DejaVu Sans 12 from the text's left (12).
    const CP_POINT mid = at(20, 12 + 29);
    PLAT_HL_CLICK(mid.v, mid.h, 1, 0);
    run();
    EXPECT_TRUE(ed->active);
    EXPECT_EQ(sel(ed), std::make_pair(5u, 5u));
    type(",");
    EXPECT_EQ(text(ed), "Hello, world");

    // The start lies one pixel left of the text, which maps to offset 0. The end is still the
    // boundary after "Hello", now in front of the comma typed above, so it maps to offset 5.
    const CP_POINT from = at(20, 11), to = at(20, 12 + 29);
    PLAT_HL_TICKS(60);   // not a double click
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, from.v, from.h, 0, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, from.v, from.h, 1, 0);
    // The drag overshoots by 40 pixels and comes back before the button goes up. The selection has
    // to shrink again to 0..5; one that could only grow would end further right.
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, to.v, int16_t(to.h + 40), 0, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, to.v, to.h, 0, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, to.v, to.h, 1, 0);
    run();
    EXPECT_EQ(sel(ed), std::make_pair(0u, 5u));
    EXPECT_EQ(pixel(12, 14), 0x8080FFu);   // the highlight left of the "H"

    PLAT_HL_CLICK(mid.v, int16_t(mid.h + 60), 1, 0x200);   // Shift extends
    run();
    EXPECT_EQ(sel(ed).first, 0u);
    // Shift keeps the start at 0 and moves the end. Offset 7 is where "world" begins in "Hello,
    // world", so the end must lie inside that word.
    EXPECT_GT(sel(ed).second, 7u);
    type("X");   // typing replaces the selection
    EXPECT_EQ(text(ed).substr(0, 1), "X");
}

TEST_F(TextEd, InsertTrimsTextOverTheLimitAtItsStart)
{
    CP_TEXTED *ed = make(view);
    std::string big(32001, 'a');
    // A repeating alphabet makes a shift visible: 100 is not a multiple of 26, so text that lost
    // its first 100 characters differs at every position from text that did not.
    for (size_t i = 0; i < big.size(); i++) big[i] = char('a' + i % 26);
    CP_TEXTED_SET_TEXT_NO_DRAW(ed, reinterpret_cast<const uint8_t *>(big.data()), uint32_t(big.size()));
    const std::string ins(100, '#');
    // The text is one over 32000, so room is made by dropping 100 characters at the front.
    // Position 500 moves to 400 with them, and the length stays 32001 - 100 + 100 = 32001.
    CP_TEXTED_SET_INSERT_TEXT(ed, reinterpret_cast<const uint8_t *>(ins.data()), 100, 500);
    const std::string got = text(ed);
    ASSERT_EQ(got.size(), 32001u);
    EXPECT_EQ(got.substr(0, 400), big.substr(100, 400));
    EXPECT_EQ(got.substr(400, 100), ins);   // at the position less 100
    EXPECT_EQ(got.substr(500), big.substr(500));
    EXPECT_FALSE(ed->te->active) << "an inactive editor is inactive again";

    // A position before the trimmed part lands at the start, not before it.
    CP_TEXTED_SET_INSERT_TEXT(ed, reinterpret_cast<const uint8_t *>(ins.data()), 100, 20);
    EXPECT_EQ(text(ed).substr(0, 100), ins);
    EXPECT_EQ(CP_TEXTED_COUNT_TEXT(ed), 32001u);

    // Up to the limit nothing is trimmed.
    set(ed, std::string(32000, 'b'));
    // The length before the insert decides: 32000 is not over the limit, so both characters go in
    // without trimming and the result may exceed it, at 32002.
    CP_TEXTED_SET_INSERT_TEXT(ed, reinterpret_cast<const uint8_t *>("cc"), 2, 0);
    EXPECT_EQ(CP_TEXTED_COUNT_TEXT(ed), 32002u);
}

TEST_F(TextEd, SetTextConvertsNotifiesAndEmpties)
{
    ap.appHook = textAppHook;
    CP_TEXTED *ed = make(view);
    const char kText[] = "Mixed Case";   // the caller's text is not changed
    CP_TEXTED_SET_TEXT(ed, reinterpret_cast<const uint8_t *>(kText), 10);
    EXPECT_EQ(std::string(kText), "Mixed Case");
    EXPECT_EQ(std::string(ed->te->text), "MIXED CASE");   // in: code 17
    EXPECT_EQ(text(ed), "mixed case");                    // out: code 18
    ASSERT_EQ(sCalls.size(), 1u);
    EXPECT_EQ(sCalls[0].code, CP_TEXTED_H_CHANGED);
    EXPECT_EQ(sCalls[0].key, -1);
    EXPECT_NE(pixel(20, 20), 0xFFFFFFu);   // drawn

    sCalls.clear();
    // Null with length 0 is a valid way to empty the editor, and it still sends one change notice.
    CP_TEXTED_SET_TEXT(ed, nullptr, 0);
    EXPECT_EQ(CP_TEXTED_COUNT_TEXT(ed), 0u);
    EXPECT_EQ(sCalls.size(), 1u);
    // Samples a row through the first line every 7 pixels across the editor, to show that the old
    // glyphs were erased and not just forgotten.
    for (int16_t h = 10; h < 210; h += 7) ASSERT_EQ(pixel(20, h), 0xFFFFFFu) << h;

    sCalls.clear();
    CP_TEXTED_SET_TEXT_NO_DRAW(ed, reinterpret_cast<const uint8_t *>("quiet"), 5);
    EXPECT_EQ(text(ed), "quiet");
    EXPECT_TRUE(sCalls.empty());
    EXPECT_EQ(pixel(20, 20), 0xFFFFFFu);   // nothing shows until drawn
    CP_TEXTED_DRAW(ed);
    EXPECT_NE(pixel(20, 20), 0xFFFFFFu);

    // Reading part of the text from an offset; past the end nothing.
    uint8_t buf[4] = {'-', '-', '-', '-'};
    // Four bytes are asked for but two remain after offset 3 of "quiet". Just 'e' and 't' are
    // written; the rest of the buffer is left alone and no terminator is added.
    CP_TEXTED_GET_TEXT(ed, buf, 4, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 4), "et--");
    CP_TEXTED_GET_TEXT(ed, buf, 4, 9);
    EXPECT_EQ(buf[0], 'e');
}

TEST_F(TextEd, EditCommandsPasteStyledOnlyInDocuments)
{
    CPVIEW *dialog = shown(CP_VIEW_K_DIALOG);
    CP_TEXTED *doc = make(view), *dlg = make(dialog);
    set(doc, "plain BOLD");
    CP_TEXTED_STYLE bold{};
    bold.face = 1;
    CP_TEXTED_SET_STYLE(doc, 6, 10, bold, CP_TEXTED_S_FACE);
    CP_TEXTED_FOCUS(doc);
    // Offsets 4 to 10 take in the plain "n " and the bold "BOLD", so the copy spans two styles.
    CP_TEXTED_SET_SELECTION(doc, 4, 10);
    PLAT_HL_KEY('c', 0, 0x100);   // Command-C through the Edit menu road
    run();
    std::string desk;
    gPLAT_DISPLAY->getClipboardText(&desk);
    EXPECT_EQ(desk, "n BOLD");

    struct Case { const char *what; CP_TEXTED *ed; uint16_t faceOfB; };
    const Case cases[] = {{"document: styles come along", doc, 1}, {"dialog: plain text", dlg, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        set(c.ed, "");
        CP_TEXTED_FOCUS(c.ed);
        sCalls.clear();
        EXPECT_EQ(_CP_TEXTED_CMD(CP_TEXTED_CMD_PASTE), 1);
        EXPECT_EQ(text(c.ed), "n BOLD");
        CP_TEXTED_STYLE st{};
        // Offset 3 of "n BOLD" is the 'O', inside the run that is bold if the styles were pasted.
        CP_TEXTED_GET_STYLE(c.ed, 3, &st);
        EXPECT_EQ(st.face, c.faceOfB);
        // A paste sends a single notice, even when it brings both text and styles.
        ASSERT_EQ(sCalls.size(), 1u);
        EXPECT_EQ(sCalls[0].code, CP_TEXTED_H_CHANGED);
    }
    CP_TEXTED_FOCUS(doc);
    set(doc, "abcdef");
    sCalls.clear();
    // Undo and an unknown command are ignored without a change notice.
    CP_TEXTED_EDIT(doc, CP_TEXTED_CMD_UNDO);
    CP_TEXTED_EDIT(doc, 99);
    EXPECT_EQ(text(doc), "abcdef");
    EXPECT_TRUE(sCalls.empty());
    CP_TEXTED_EDIT(doc, CP_TEXTED_CMD_SELECTALL);
    EXPECT_EQ(sel(doc), std::make_pair(0u, 6u));
    CP_TEXTED_SET_SELECTION(doc, 1, 3);
    CP_TEXTED_EDIT(doc, CP_TEXTED_CMD_CUT);
    EXPECT_EQ(text(doc), "adef");
    CP_TEXTED_SET_SELECTION(doc, 0, 1);
    CP_TEXTED_EDIT(doc, CP_TEXTED_CMD_CLEAR);
    EXPECT_EQ(text(doc), "def");
    // Cut and clear account for the two notices; selecting sends none.
    EXPECT_EQ(sCalls.size(), 2u);
    CP_TEXTED_DEFOCUS(doc);
    EXPECT_EQ(_CP_TEXTED_CMD(CP_TEXTED_CMD_PASTE), 0);   // no active editor
}

TEST_F(TextEd, SetStyleChangesOnlyTheRangeAndKeepsTheSelection)
{
    CP_TEXTED *ed = make(view);
    set(ed, "one two three");
    CP_TEXTED_FOCUS(ed);
    CP_TEXTED_SET_SELECTION(ed, 1, 2);
    CP_TEXTED_STYLE s{};
    s.size = 24;
    s.face = 1;
    s.color = {65535, 0, 0};
    // Size, face and colour are all filled in above, but the flag selects the size alone. The
    // other two must not reach the text.
    CP_TEXTED_SET_STYLE(ed, 4, 7, s, CP_TEXTED_S_SIZE);
    EXPECT_EQ(sel(ed), std::make_pair(1u, 2u));
    CP_TEXTED_STYLE got{};
    // The range 4 to 7 is half open: 3 and 7 are the spaces around "two" and keep size 12.
    for (int16_t off : {0, 3, 7, 12}) {
        CP_TEXTED_GET_STYLE(ed, off, &got);
        EXPECT_EQ(got.size, 12) << off;
    }
    CP_TEXTED_GET_STYLE(ed, 5, &got);
    EXPECT_EQ(got.size, 24);
    EXPECT_EQ(got.face, 0);        // only the size was chosen
    EXPECT_EQ(got.color.red, 0);
    uint16_t w = 0, h = 0;
    CP_TEXTED_GET_BOX_SIZE(ed, &w, &h);
    // The text area is 2 pixels narrower than the 200 wide editor.
    EXPECT_EQ(w, 198);
    EXPECT_GT(h, 15);   // the line grew
}

TEST_F(TextEd, ScrollingAndItsLimits)
{
    CP_TEXTED *ed = make(view, {10, 10, 40, 210});   // two lines of 15 show
    // Both start at a value no check expects, so a call that failed to write them would be
    // noticed.
    uint16_t h = 9, v = 9;
    set(ed, "short");
    CP_TEXTED_GET_SCROLL_MAX(ed, &h, &v);
    EXPECT_EQ(v, 0);
    // That is 198 + 4 - 200 = 2, present even when the text is short.
    EXPECT_EQ(h, 2);   // the destination is 2 narrower, plus 4
    set(ed, "1\r2\r3\r4\r5");
    CP_TEXTED_GET_SCROLL_MAX(ed, &h, &v);
    EXPECT_EQ(v, 5 * 15 - 30);
    CP_TEXTED_SET_SCROLL(ed, 0, 30);
    CP_TEXTED_GET_SCROLL(ed, &h, &v);
    EXPECT_EQ(v, 30);
    EXPECT_EQ(h, 0);
    const CP_RECT tall{10, 10, 100, 210};
    // The new height of 90 holds all 75 pixels of text, so the scroll position of 30 is no longer
    // allowed and is pulled back to 0.
    CP_TEXTED_SET_VIEW_RECT(ed, &tall);
    CP_TEXTED_GET_SCROLL(ed, &h, &v);
    EXPECT_EQ(v, 0);
    CP_TEXTED_GET_SCROLL_MAX(ed, &h, &v);
    EXPECT_EQ(v, 0);
}

TEST_F(TextEd, CaretBlinksFromTheGuiIdle)
{
    CP_TEXTED *ed = make(view);
    CP_TEXTED_FOCUS(ed);
    // Time stands still before the key is typed, so the caret's phase counts from tick 5000: shown
    // there, hidden one TE_CARET_TICKS later and shown again after two.
    PLAT_TICKS_FIX(1, 5000);
    type("W");
    const int16_t x = int16_t(TE_GET_POINT(ed->te, 1).h);
    EXPECT_EQ(pixel(15, x), 0u);
    PLAT_TICKS_FIX(1, 5000 + TE_CARET_TICKS);
    _CP_TEXTED_IDLE();
    EXPECT_EQ(pixel(15, x), 0xFFFFFFu);
    PLAT_TICKS_FIX(1, 5000 + 2 * TE_CARET_TICKS);
    _CP_TEXTED_IDLE();
    EXPECT_EQ(pixel(15, x), 0u);
}

}  // namespace

/* ---- editors bound to elements of windows ---------------------------------- */

#include "wind_fixture.h"

namespace {

// An editor bound to a plain element with the same rectangle, in a shown window. It has no hook of
// its own, so these tests look at its text, its pixels and the messages the window received.
class TextEdBound : public WindTest {
protected:
    CPWIND *w = nullptr;
    CPELEMENT *e = nullptr;
    CP_TEXTED *ed = nullptr;
    void SetUp() override
    {
        WindTest::SetUp();
        _CP_CLIP_RESET();
        ap.field = {65535, 65535, 65535};
        w = plainWindow();
        const CP_RECT r{10, 10, 50, 150};
        e = CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, 3, &r, 0, nullptr, nullptr);
        CP_WIND_SHOW(w);
        ed = CP_TEXTED_NEW(w->view, e, r, TEST_PSTR("DejaVu Sans"), 0, 12, MEM_F_ALLOC, nullptr, nullptr);
        ASSERT_NE(ed, nullptr);
    }
    void TearDown() override
    {
        // The editor goes first, while the window, view and element it refers to still exist.
        CP_TEXTED_KILL(ed);
        WindTest::TearDown();
    }
    uint32_t pixel(int16_t v, int16_t h) const
    {
        const CP_POINT g = global(w, v, h);
        PLAT_COMP_INVAL(w->view->window, nullptr);
        return PLAT_HL_PIXEL(g.v, g.h) & 0xFFFFFF;
    }
};

TEST_F(TextEdBound, OnlyElementsInTheTabListTakeTheFocus)
{
    e->flags &= ~CP_ELEMENT_F_TABLIST;
    CP_TEXTED_FOCUS(ed);
    EXPECT_FALSE(ed->active);
    e->flags |= CP_ELEMENT_F_TABLIST;
    CP_TEXTED_FOCUS(ed);
    EXPECT_TRUE(ed->active);
    CPWIND *owner = nullptr;
    EXPECT_EQ(CP_TEXTED_GET_THE_ONE(&owner), ed);
    EXPECT_EQ(owner, w);
    EXPECT_EQ(CP_TEXTED_FIND_BY_ELEMENT(e), ed);
    // The plain element shows the text cursor while it has an editor.
    EXPECT_EQ(e->hook(e, CP_EM_CURSOR, 0, nullptr, e->hookData), 1u);

    // Command-V through the window layer's Edit road reaches the editor
    // before any window hook.
    CP_CLIP_CLEAR();
    CP_CLIP_SET("pasted", 6, CP_CLIP_TEXT);
    gWindMsgs.clear();
    PLAT_HL_KEY('v', 0, 0x100);
    run();
    std::string got(CP_TEXTED_COUNT_TEXT(ed), '\0');
    CP_TEXTED_GET_TEXT(ed, reinterpret_cast<uint8_t *>(got.data()), uint32_t(got.size()), 0);
    EXPECT_EQ(got, "pasted");
    // The log was cleared just before the key, so a paste message here would mean that the window
    // was asked although the editor had the focus.
    for (const WindMsg &m : gWindMsgs) EXPECT_NE(m.msg, CP_WM_PASTE);
}

TEST_F(TextEdBound, SuspendedWindowsChangeTextWithoutDrawing)
{
    w->flags |= CP_WIND_F_SUSPENDED;
    CP_TEXTED_SET_TEXT(ed, reinterpret_cast<const uint8_t *>("WWWW"), 4);
    EXPECT_EQ(CP_TEXTED_COUNT_TEXT(ed), 4u);
    EXPECT_EQ(w->view->gdi.drawLock, 0) << "the lock is let go";
    // This point is inside the editor but clear of its glyphs. It must not be white to begin with,
    // or the later checks could not tell the window's background from the painted field.
    const uint32_t window = pixel(20, 80);   // the window's own background
    ASSERT_NE(window, 0xFFFFFFu);
    CP_TEXTED_DRAW(ed);
    EXPECT_EQ(pixel(20, 80), window);
    w->flags &= ~CP_WIND_F_SUSPENDED;
    CP_TEXTED_DRAW(ed);
    EXPECT_EQ(pixel(20, 80), 0xFFFFFFu);   // the field colour behind the text
}

TEST_F(TextEdBound, EditCommandsWorkOnTheRangeTheKindFixes)
{
    // A kind fixing the first 11 characters while its element's value is 5
    // (as time code fields do).
    static const CP_ELEMENT_KIND_DESC kFixed = {
        .editRange = [](CPELEMENT *el, uint32_t *start, uint32_t *end) -> int32_t {
            // Answering 0 leaves the user's selection in force; answering 1 replaces it with the
            // range written below.
            if (el->value != 5) return 0;
            *start = 0;
            *end = 11;
            return 1;
        },
    };
    // The description is static, so the pointer handed over here stays valid after the test
    // returns.
    CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_TEXT, &kFixed);
    e->type = CP_ELEMENT_T_TEXT;
    e->value = 5;
    CP_TEXTED_SET_TEXT(ed, reinterpret_cast<const uint8_t *>("01:02:03:04 extra"), 17);
    // One character is selected, yet the copy yields all 11 of "01:02:03:04", because the kind's
    // range wins over the selection.
    CP_TEXTED_SET_SELECTION(ed, 3, 4);
    CP_TEXTED_EDIT(ed, CP_TEXTED_CMD_COPY);
    uint32_t n = 0;
    auto *t = static_cast<char *>(CP_CLIP_GET(&n, CP_CLIP_TEXT));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(t, n), "01:02:03:04");
    // The clipboard hands out a block that the caller must dispose of. Its length comes back in n,
    // which is why the strings are built from t and n together.
    MEM_DISPOSE_PTR(&t);
    e->value = 1;   // the kind leaves the selection alone
    CP_TEXTED_SET_SELECTION(ed, 3, 5);
    CP_TEXTED_EDIT(ed, CP_TEXTED_CMD_COPY);
    t = static_cast<char *>(CP_CLIP_GET(&n, CP_CLIP_TEXT));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(t, n), "02");
    MEM_DISPOSE_PTR(&t);
}

}  // namespace
