/*
 * tabs_test.cpp -- tab controls on a headless window: the layout of each
 * style, clicks in both modes, states set by the owner, arrow keys, a pane
 * container switching its panes through a real tab strip, and the look.
 */
#include "controls/tabs.h"

#include "menus_fixture.h"

namespace {

class TabsTest : public MenusTest {
protected:
    CPWIND *w = nullptr;
    N_TB *tb = nullptr;
    void make(uint16_t style, uint16_t mode, std::initializer_list<const char *> titles,
              CP_RECT r = {20, 20, 120, 280})
    {
        w = window({r});
        tb = N_TB_INIT(nullptr, w, 1, style, mode);
        ASSERT_NE(tb, nullptr);
        uint32_t id = 101;
        for (const char *t : titles) EXPECT_EQ(N_TB_ADD_TAB(tb, TEST_PSTR(t), id++), 1u);
        _N_TB_CALC_RECTS(tb);
    }
    CPELEMENT *e() const { return tb->element; }
    int16_t width(const char *t) const
    {
        return _N_TB_TEXT_WIDTH(w->view, e()->fontName, e()->fontStyle, e()->fontSize, TEST_PSTR(t));
    }
    std::vector<uint16_t> states() const
    {
        std::vector<uint16_t> s;
        for (uint16_t k = 0; k < tb->count; k++) s.push_back(tb->tabs[k].state);
        return s;
    }
    // The click handler on a point of the view, as the window layer calls it.
    int32_t clickTab(uint16_t k)
    {
        const CP_RECT &r = tb->tabs[k].rect;
        w->view->lastClick[0] = {int16_t((r.top + r.bottom) / 2), int16_t((r.left + r.right) / 2)};
        return N_TB_HANDLE(tb);
    }
    void setStates(std::initializer_list<uint16_t> s)
    {
        uint16_t k = 0;
        for (uint16_t st : s) tb->tabs[k++].state = st;
    }
};

TEST_F(TabsTest, LayoutByStyle)
{
    // Style 0, font size 12: 48 pixels high; each tab its title's width + 13,
    // side by side from the left edge; the selected one reaches lower.
    make(N_TB_TOP, N_TB_ONE, {"Video", "Audio"});
    EXPECT_EQ(e()->rect.bottom - e()->rect.top, 48);
    const CP_RECT &a = tb->tabs[0].rect, &b = tb->tabs[1].rect;
    EXPECT_EQ(a.left, 20);
    EXPECT_EQ(a.right - a.left, width("Video") + 13);
    EXPECT_EQ(b.left, a.right);
    EXPECT_EQ(b.right - b.left, width("Audio") + 13);
    EXPECT_EQ(a.top, 19);
    EXPECT_EQ(a.bottom, 20 + 24);
    N_TB_SET_TAB_STATE(tb, 102, N_TB_SELECTED);
    _N_TB_CALC_RECTS(tb);
    EXPECT_EQ(tb->tabs[1].rect.bottom, 20 + 48 - 4);
    EXPECT_EQ(e()->hitRect.bottom, e()->rect.bottom);
    CP_WIND_KILL(w);

    struct Case {
        const char *what;
        uint16_t style;
        CP_RECT element;   // after the layout, from {20, 20, 120, 280}
    } const cases[] = {
        {"bottom", N_TB_BOTTOM, {72, 20, 120, 280}},
        {"left", N_TB_LEFT, {20, 20, 120, 68}},
        {"right", N_TB_RIGHT, {20, 232, 120, 280}},
        {"flat", N_TB_FLAT, {20, 20, 47, 280}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        make(c.style, N_TB_ONE, {"Video"});
        const CP_RECT &r = e()->rect;
        EXPECT_EQ((std::array<int16_t, 4>{r.top, r.left, r.bottom, r.right}),
                  (std::array<int16_t, 4>{c.element.top, c.element.left, c.element.bottom, c.element.right}));
        CP_WIND_KILL(w);
    }

    // Vertical tabs: (S + 3) per character + 15 high; 6 characters at S = 10
    // make 93. One that does not fit collapses at the bottom edge.
    make(N_TB_LEFT, N_TB_ONE, {}, {20, 20, 200, 280});
    e()->fontSize = 10;
    N_TB_ADD_TAB(tb, TEST_PSTR("Camera"), 1);
    N_TB_ADD_TAB(tb, TEST_PSTR("Deck"), 2);
    N_TB_ADD_TAB(tb, TEST_PSTR("Router"), 3);
    _N_TB_CALC_RECTS(tb);
    EXPECT_EQ(tb->tabs[0].size, 93);
    EXPECT_EQ(tb->tabs[0].rect.bottom - tb->tabs[0].rect.top, 93);
    EXPECT_EQ(tb->tabs[1].rect.top, tb->tabs[0].rect.bottom);
    EXPECT_EQ(tb->tabs[2].rect.top, 200);
    EXPECT_EQ(tb->tabs[2].rect.bottom, 200);
    CP_WIND_KILL(w);

    // Flat tabs start 5 pixels in unless a panel box is below them; a tab
    // that passes the right edge collapses there.
    make(N_TB_FLAT, N_TB_ONE, {"Colours", "Fonts", "Behaviour"}, {20, 20, 60, 150});
    EXPECT_EQ(tb->tabs[0].rect.left, 25);
    EXPECT_EQ(tb->tabs[2].rect.left, 150);
    EXPECT_EQ(tb->tabs[2].rect.right, 150);
    e()->maximum = 80;
    _N_TB_CALC_RECTS(tb);
    EXPECT_EQ(tb->tabs[0].rect.left, 20);
    // Titles are cut to 33 characters.
    N_TB_ADD_TAB(tb, TEST_PSTR("A title of more than thirty-three characters"), 9);
    EXPECT_EQ(tb->tabs[3].title[0], 33);
}

TEST_F(TabsTest, ClicksInBothModes)
{
    make(N_TB_TOP, N_TB_ONE, {"One", "Two", "Three"});
    N_TB_SET_TAB_STATE(tb, 101, N_TB_SELECTED);
    N_TB_SET_TAB_STATE(tb, 103, N_TB_DISABLED);
    EXPECT_EQ(clickTab(1), 102);
    EXPECT_EQ(states(), (std::vector<uint16_t>{1, 2, 0}));
    EXPECT_EQ(e()->value, 1);
    EXPECT_EQ(clickTab(1), 0);   // the selected one: nothing
    EXPECT_EQ(clickTab(2), 0);   // disabled
    EXPECT_EQ(states(), (std::vector<uint16_t>{1, 2, 0}));
    // The owner's states: other tabs keep theirs.
    N_TB_SET_TAB_STATE(tb, 101, N_TB_SELECTED);
    EXPECT_EQ(states(), (std::vector<uint16_t>{2, 2, 0}));
    EXPECT_EQ(N_TB_GET_TAB_STATE(tb, 103), 0);
    EXPECT_EQ(N_TB_GET_TAB_STATE(tb, 999), 0);
    CP_WIND_KILL(w);

    // Mode 1: a click toggles the tab and reports it either way.
    make(N_TB_TOP, N_TB_TOGGLE, {"Solo", "Mute"});
    EXPECT_EQ(clickTab(0), 101);
    EXPECT_EQ(clickTab(1), 102);
    EXPECT_EQ(states(), (std::vector<uint16_t>{2, 2}));
    EXPECT_EQ(clickTab(0), 101);
    EXPECT_EQ(states(), (std::vector<uint16_t>{1, 2}));
    CP_WIND_KILL(w);

    // Through the window: a click on a tab reaches the handler, which does
    // not report a value change itself.
    make(N_TB_TOP, N_TB_ONE, {"One", "Two"});
    N_TB_SET_TAB_STATE(tb, 101, N_TB_SELECTED);
    CP_ELEMENT_DRAW(e());
    gWindMsgs.clear();
    const CP_RECT r = tb->tabs[1].rect;
    clickAt(w, int16_t(r.top + 5), int16_t(r.left + 5));
    EXPECT_EQ(states(), (std::vector<uint16_t>{1, 2}));
    EXPECT_TRUE(valueReports(w).empty());
    // Beside the tabs nothing happens.
    clickAt(w, int16_t(r.top + 5), int16_t(r.right + 30));
    EXPECT_EQ(states(), (std::vector<uint16_t>{1, 2}));
}

TEST_F(TabsTest, ArrowKeysMoveTheSelection)
{
    struct Case {
        const char *what;
        std::vector<uint16_t> from;
        int16_t key;
        std::vector<uint16_t> to;
    } const cases[] = {
        {"right", {2, 1, 1}, 29, {1, 2, 1}},
        {"left", {1, 2, 1}, 28, {2, 1, 1}},
        {"right onto a disabled tab", {2, 0, 1}, 29, {2, 0, 1}},
        {"left at the first tab", {2, 1, 1}, 28, {2, 1, 1}},
        {"right at the last tab", {1, 1, 2}, 29, {1, 1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        make(N_TB_TOP, N_TB_ONE, {"A", "B", "C"});
        for (uint16_t k = 0; k < 3; k++) tb->tabs[k].state = c.from[k];
        gWindMsgs.clear();
        EXPECT_EQ(CP_ELEMENT_DISPATCH_MESSAGE(e(), CP_EM_KEY, c.key, nullptr, 0), 1u);
        EXPECT_EQ(states(), c.to);
        const auto reports = valueReports(w);
        if (c.from == c.to) {
            EXPECT_TRUE(reports.empty());
        } else {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0][1], 1);   // a = 1: the user's change
            EXPECT_EQ(tb->tabs[reports[0][2]].state, N_TB_SELECTED);
        }
        CP_WIND_KILL(w);
    }
    make(N_TB_TOP, N_TB_ONE, {"A"});
    EXPECT_EQ(CP_ELEMENT_DISPATCH_MESSAGE(e(), CP_EM_KEY, 'x', nullptr, 0), 0u);
}

TEST_F(TabsTest, PaneContainerSwitchesThroughItsTabs)
{
    std::vector<std::pair<uint32_t, int16_t>> seen;   // (pane id, 18 made / 19 gone)
    static std::vector<std::pair<uint32_t, int16_t>> *sSeen;
    sSeen = &seen;
    const CP_WIND_HOOK pane = [](CPWIND *p, int16_t msg, int16_t, int16_t, CPELEMENT *, uintptr_t, void *) -> uint32_t {
        if (msg == CP_WM_INIT || msg == CP_WM_KILLED) sSeen->emplace_back(p->classID, msg);
        return 0;
    };
    // Plain tabs with a rectangle; the flat tabs of the appearance editor
    // (options 16 and 2: the host element's rectangle).
    for (const uint32_t options : {0u, uint32_t(CP_PANE_O_TABS2 | CP_PANE_O_ELEMENT)}) {
        SCOPED_TRACE(options);
        const CP_RECT area{20, 20, 180, 280};
        w = window({area});
        CPPANE *c = CP_PANE_NEW(w, 1, options ? nullptr : &area, int32_t(options));
        ASSERT_NE(c, nullptr);
        auto *tabs = static_cast<N_TB *>(c->tabs);
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(c->host->type, CP_ELEMENT_T_TABS);
        EXPECT_EQ(c->area.top, c->host->rect.bottom);
        if (options) {
            // The flat style: the strip the font's height + 15; the panel box
            // under the tabs as high as the pane area.
            EXPECT_EQ(tabs->style, N_TB_FLAT);
            EXPECT_EQ(c->host->rect.bottom - c->host->rect.top, c->host->fontSize + 15);
            EXPECT_EQ(c->host->maximum, uint32_t(c->area.bottom - c->area.top));
        }
        for (uint32_t id : {7u, 8u}) EXPECT_EQ(CP_PANE_ADD(c, TEST_PSTR(id == 7 ? "Colours" : "Fonts"), id, 0, 0, pane, nullptr), 1);
        ASSERT_EQ(CP_PANE_SELECT(c, 7, 1), 1);
        EXPECT_EQ(N_TB_GET_TAB_STATE(tabs, 0), N_TB_SELECTED);
        seen.clear();
        _N_TB_CALC_RECTS(tabs);
        const CP_RECT r = tabs->tabs[1].rect;
        clickAt(w, int16_t(r.bottom - 4), int16_t(r.left + 6));
        EXPECT_EQ(CP_PANE_GET_SELECTED(c), 8u);
        EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, int16_t>>{{7, CP_WM_KILLED}, {8, CP_WM_INIT}}));
        EXPECT_EQ(N_TB_GET_TAB_STATE(tabs, 1), N_TB_SELECTED);
        EXPECT_EQ(N_TB_GET_TAB_STATE(tabs, 0), N_TB_NORMAL);
        if (options) {
            // The look: the other tab filled with pen 3, the chosen one open
            // like the background, the panel box's shadow black below it.
            const CP_RECT E = c->host->rect, other = tabs->tabs[0].rect, chosen = tabs->tabs[1].rect;
            const int16_t m = int16_t(c->host->maximum);
            EXPECT_EQ(pixel(w, int16_t(other.top + 3), int16_t(other.left + 3)), penPixel(3, 1));
            EXPECT_EQ(pixel(w, int16_t(chosen.top + 3), int16_t(chosen.left + 3)), pixel(w, 5, 5));
            EXPECT_EQ(pixel(w, int16_t(E.bottom + m), int16_t(E.left + 40)), 0u);
            EXPECT_EQ(pixel(w, int16_t(E.bottom + m - 1), int16_t(E.left + 40)), penPixel(0, 1));
        }
        // The first tab is position 0: a click there switches back.
        clickAt(w, int16_t(r.bottom - 4), int16_t(tabs->tabs[0].rect.left + 6));
        EXPECT_EQ(CP_PANE_GET_SELECTED(c), 7u);
        CP_PANE_KILL(c);
        EXPECT_EQ(CP_ELEMENT_FIND_BY_INDEX(w->elements, 1)->type, CP_ELEMENT_T_PLAIN);
        CP_WIND_KILL(w);
    }
}

TEST_F(TabsTest, Looks)
{
    make(N_TB_TOP, N_TB_ONE, {"Video", "Audio"});
    N_TB_SET_TAB_STATE(tb, 101, N_TB_SELECTED);
    N_TB_SET_TAB_STATE(tb, 103, N_TB_DISABLED);
    run();
    const CP_RECT E = e()->rect, b = tb->tabs[1].rect;
    // Base lines in pens 0 and 2 right of the tabs; the tab framed in the
    // label pen (black here) with its title inside.
    EXPECT_EQ(pixel(w, int16_t(E.bottom - 2), int16_t(E.right - 10)), 0xFFFFFFu);
    EXPECT_EQ(pixel(w, int16_t(E.bottom - 1), int16_t(E.right - 10)), 0x888888u);
    EXPECT_EQ(pixel(w, int16_t(b.top + 10), b.left), 0u);
    EXPECT_EQ(pixel(w, int16_t(b.bottom - 1), int16_t(b.left + 5)), 0u);
    int dark = 0;
    for (int16_t v = b.top + 1; v < b.bottom - 1; v++)
        for (int16_t h = b.left + 2; h < b.right - 1; h++) dark += (pixel(w, v, h) & 0xFF) < 0x60 ? 1 : 0;
    EXPECT_GT(dark, 10);   // the title's strokes
    const std::string dir = TEST_TEMP_DIR("tabs");
    EXPECT_EQ(PLAT_HL_SAVE_PNG((dir + "/tabs.png").c_str()), 1);
}

}  // namespace
