// Focus, Tab order and the key path on headless windows.
#include "gui/focus.h"

#include "gui/elemvalue.h"
#include "gui/gui.h"
#include "gui/pane.h"
#include "wind_fixture.h"

namespace {

struct FocusTest : WindTest {
    CPWIND *w = nullptr;
    void SetUp() override
    {
        WindTest::SetUp();
        w = plainWindow();
        ASSERT_NE(w, nullptr);
        CP_WIND_SHOW(w);
    }
    // Text fields 1..n, all in the Tab list.
    void fields(CPWIND *win, uint16_t n)
    {
        for (uint16_t i = 1; i <= n; i++) {
            const CP_RECT r{int16_t(10 + 30 * i), 10, int16_t(30 + 30 * i), 200};
            ASSERT_NE(CP_ELEMENT_ADD(win, CP_ELEMENT_T_TEXT, i, &r, 0, nullptr, nullptr), nullptr);
            CP_WIND_ADD_FOCUS(win, i);
        }
    }
    static uint16_t focused(void)
    {
        uint16_t index = 0;
        CP_WIND_GETFOCUS(&index);
        return index;
    }
};

TEST_F(FocusTest, TabWrapsSkipsAndShiftTabGoesBack)
{
    fields(w, 4);
    CP_WIND_ADD_FOCUS(w, 2);   // once only
    EXPECT_EQ(w->tabCount, 4);
    CP_ELEMENT_SETSTATE(w, 3, 0);
    CP_ELEMENT_SETVIS(w, 4, 0);
    CP_WIND_SETFOCUS(w, 1);
    EXPECT_EQ(focused(), 1);
    struct Step { bool back; uint16_t want; };
    const Step steps[] = {
        {false, 2},   // forward
        {false, 1},   // 3 disabled, 4 hidden: wraps to the first
        {true, 2},    // Shift-Tab on the first wraps to the last candidate
        {true, 1},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(s.back ? CP_WIND_PREV_FOCUS(w) : CP_WIND_NEXT_FOCUS(w), s.want);
        EXPECT_EQ(focused(), s.want);
        EXPECT_EQ(gFOCUSWINDOW, w);
    }
    // Nothing left to take it: 0 and the focus stays where it was.
    CP_ELEMENT_SETSTATE(w, 2, 0);
    CP_ELEMENT_SETSTATE(w, 1, 0);   // disabling the focused one clears it
    EXPECT_EQ(focused(), 0);
    CP_ELEMENT_SETSTATE(w, 1, 1);
    CP_WIND_SETFOCUS(w, 1);
    CPELEMENT *one = CP_ELEMENT_FIND_BY_INDEX(w->elements, 1);
    one->flags &= ~CP_ELEMENT_F_ENABLED;   // disabled behind the focus layer's back
    EXPECT_EQ(CP_WIND_NEXT_FOCUS(w), 0);
    EXPECT_EQ(CP_WIND_PREV_FOCUS(w), 0);
    EXPECT_EQ(focused(), 1);
}

TEST_F(FocusTest, SingleEntryTogglesAndReportsToTheHook)
{
    fields(w, 1);
    gWindMsgs.clear();
    EXPECT_EQ(CP_WIND_NEXT_FOCUS(w), 1);
    EXPECT_EQ(CP_WIND_NEXT_FOCUS(w), 0);
    EXPECT_EQ(focused(), 0);
    EXPECT_FALSE(CP_ELEMENT_FIND_BY_INDEX(w->elements, 1)->flags & CP_ELEMENT_F_FOCUS);
    EXPECT_EQ(CP_WIND_NEXT_FOCUS(w), 1);
    EXPECT_EQ(msgsOf(w), (std::vector<int16_t>{CP_WM_FOCUSIN, CP_WM_FOCUSOUT, CP_WM_FOCUSIN}));
    EXPECT_EQ(CP_WIND_PREV_FOCUS(w), 1) << "Shift-Tab does not toggle";
    EXPECT_EQ(focused(), 1);
}

TEST_F(FocusTest, OwnFocusElementsAndStaleWindows)
{
    const CP_RECT r{10, 10, 30, 100};
    CPELEMENT *own = CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, 5, &r, 0, nullptr, nullptr);
    own->flags |= CP_ELEMENT_F_OWNFOCUS;
    gWindMsgs.clear();
    CP_WIND_SETFOCUS(w, 5);
    EXPECT_TRUE(own->flags & CP_ELEMENT_F_FOCUS);
    EXPECT_EQ(gFOCUSWINDOW, w);
    EXPECT_EQ(gFOCUSINDEX, 0) << "not in the Tab list";
    EXPECT_EQ(w->lastFocus, 5);
    EXPECT_TRUE(msgsOf(w).empty()) << "no reports for elements outside the Tab list";

    // A focus window killed without clearing is cleared when asked.
    CPWIND *other = plainWindow();
    fields(other, 1);
    CP_WIND_SETFOCUS(other, 1);
    gFOCUSINDEX = 1;
    CPWIND *stale = other;
    CP_WIND_KILL(other);
    gFOCUSWINDOW = stale;   // as a careless caller would leave it
    uint16_t index = 9;
    EXPECT_EQ(CP_WIND_GETFOCUS(&index), nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(gFOCUSWINDOW, nullptr);
}

TEST_F(FocusTest, TabGoesOnIntoTheNextPane)
{
    // Two containers on host elements 1 and 2, one pane each, each pane
    // with two fields in its Tab list.
    for (uint16_t i = 1; i <= 2; i++) {
        const CP_RECT r{int16_t(10 + 100 * (i - 1)), 10, int16_t(100 * i), 300};
        CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, i, &r, 0, nullptr, nullptr);
    }
    CPWIND *panes[2] = {};
    for (uint16_t i = 0; i < 2; i++) {
        CPPANE *c = CP_PANE_NEW(w, i + 1, nullptr, CP_PANE_O_NOTABS | CP_PANE_O_ELEMENT);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(CP_PANE_ADD(c, TEST_PSTR("p"), 1, 0, 0, recordingHook, nullptr), 1);
        ASSERT_EQ(CP_PANE_SELECT(c, 1, 0), 1);
        panes[i] = CP_PANE_GET_SELECTED_WIND(c);
        ASSERT_NE(panes[i], nullptr);
        for (uint16_t k = 1; k <= 2; k++) {
            const CP_RECT r{int16_t(20 + 100 * i + 30 * (k - 1)), 20, int16_t(40 + 100 * i + 30 * (k - 1)), 200};
            CP_ELEMENT_ADD(panes[i], CP_ELEMENT_T_TEXT, k, &r, 0, nullptr, nullptr);
            CP_WIND_ADD_FOCUS(panes[i], k);
        }
    }
    EXPECT_EQ(CP_PANE_WALK_FWD(panes[0]), panes[1]);
    EXPECT_EQ(CP_PANE_WALK_FWD(panes[1]), w) << "the last pane leads back to the host";
    const int32_t beeps = PLAT_HL_BEEPS();
    EXPECT_EQ(CP_PANE_WALK_FWD(w), w);
    EXPECT_EQ(PLAT_HL_BEEPS(), beeps + 1) << "a host of panes beeps";

    CP_WIND_SETFOCUS(panes[0], 2);
    EXPECT_EQ(CP_WIND_NEXT_FOCUS(panes[0]), 1);
    EXPECT_EQ(gFOCUSWINDOW, panes[1]);
    EXPECT_EQ(CP_WIND_PREV_FOCUS(panes[1]), 2) << "Shift-Tab stays in its window";
    EXPECT_EQ(gFOCUSWINDOW, panes[1]);
}

TEST_F(FocusTest, KeyPathFiltersTabAndTheFocusedElement)
{
    fields(w, 2);
    CP_VIEW_ACTIVATE(w->view);
    ASSERT_TRUE(CP_VIEW_IS_ACTIVE(w->view));
    CP_WIND_SETFOCUS(w, 1);
    ap.running = 1;

    // A filter answering 2 ends the dispatch.
    gWindAnswers[CP_WM_KEYFILTER] = 2;
    gWindMsgs.clear();
    EXPECT_EQ(_CP_CORE_DISPATCH_KEY_HIT('a'), 1);
    EXPECT_EQ(msgsOf(w), (std::vector<int16_t>{CP_WM_KEYFILTER}));
    gWindAnswers.erase(CP_WM_KEYFILTER);

    // Tab moves the focus and tells the hook; Shift-Tab moves it back.
    gWindMsgs.clear();
    _CP_CORE_DISPATCH_KEY_HIT(9);
    EXPECT_EQ(gFOCUSINDEX, 2);
    EXPECT_EQ(msgsOf(w).back(), CP_WM_KEY);
    EXPECT_EQ(gWindMsgs.back().a, 9);
    EXPECT_EQ(ap.lastKey, 9);

    // Other keys: the focused element first, else the window's message 27.
    CP_ELEMENT_FIND_BY_INDEX(w->elements, 2)->hook = [](CPELEMENT *, int16_t msg, int16_t a, void *, void *) -> uint32_t {
        return msg == CP_EM_KEY && a == 'x' ? 0x101 : 0x100;   // only the low byte counts
    };
    gWindMsgs.clear();
    _CP_WIND_KEY_ALL('x');
    EXPECT_TRUE(msgsOf(w).empty());
    _CP_WIND_KEY_ALL('y');
    EXPECT_EQ(msgsOf(w), (std::vector<int16_t>{CP_WM_KEY}));
    EXPECT_EQ(gWindMsgs.back().a, 'y');
}

}   // namespace

// Going to the back saves the focus and clears it; coming back gives it
// back. The backdrop covers the desktop and comes and goes with the
// application.
TEST_F(FocusTest, ActivationKeepsTheFocusAndTheBackdrop)
{
    ASSERT_NE(gCP_CORE_HANDLERS.makeBackdrop, nullptr);
    gCP_CORE_HANDLERS.makeBackdrop();   // at start-up, before the windows
    fields(w, 3);
    CP_WIND_SETFOCUS(w, 2);
    CPWIND *back = gCORE->backdrop;
    ASSERT_TRUE(CP_WIND_EXISTS(back));
    uint16_t width = 0, height = 0;
    CP_VIEW_GET_SIZE(back->view, &width, &height);
    CP_RECT desk;
    CP_DESKTOP_GET_RECT(&desk);
    EXPECT_EQ(width, desk.right - desk.left);
    EXPECT_EQ(height, desk.bottom - desk.top);
    EXPECT_TRUE(CP_VIEW_IS_VISIBLE(back->view));

    ap.foreground = 1;
    _CP_CORE_CONTEXT_SWITCH(0);
    EXPECT_EQ(CP_WIND_GETFOCUS(nullptr), nullptr);
    EXPECT_FALSE(CP_VIEW_IS_VISIBLE(back->view));
    _CP_CORE_CONTEXT_SWITCH(0);   // no change: nothing happens
    _CP_CORE_CONTEXT_SWITCH(1);
    EXPECT_EQ(CP_WIND_GETFOCUS(nullptr), w);
    EXPECT_EQ(focused(), 2);
    EXPECT_TRUE(CP_VIEW_IS_VISIBLE(back->view));

    // A window gone meanwhile gets nothing back.
    _CP_CORE_CONTEXT_SWITCH(0);
    CP_WIND_KILL(w);
    w = nullptr;
    _CP_CORE_CONTEXT_SWITCH(1);
    EXPECT_EQ(CP_WIND_GETFOCUS(nullptr), nullptr);
}
