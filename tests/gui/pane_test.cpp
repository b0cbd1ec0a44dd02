/*
 * pane_test.cpp -- pane containers on a host window: the messages a pane
 * sees as it is selected and taken down, option 32, refusals, tabs (a
 * stand-in tab control), clicks routed to the pane or the tab strip, the
 * area's moves, and the hooks given back at the end.
 */
#include "gui/pane.h"

#include "core/message.h"
#include "gui/dialog.h"
#include "wind_fixture.h"

namespace {

constexpr int16_t kDitl = 7001;   // two user items: (10, 10, 30, 60) and (40, 10, 60, 60)

std::vector<std::pair<uint32_t, int16_t>> sPaneMsgs;   // (pane id, message)
std::map<int16_t, uint32_t> sPaneAnswers;
int16_t sSizeBottom;                                 // answer to message 12, 0: keep

uint32_t paneHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    static const int16_t kKept[] = {7, 8, 9, 12, 14, 18, 19, 20, 38, 39};
    for (int16_t k : kKept)
        if (k == msg) sPaneMsgs.emplace_back(w->classID, msg);
    if (msg == CP_WM_SIZE && sSizeBottom) reinterpret_cast<uint16_t *>(b)[0] = uint16_t(sSizeBottom);
    if (auto it = sPaneAnswers.find(msg); it != sPaneAnswers.end()) return it->second;
    (void)a, (void)index, (void)e;
    return 0;
}

std::vector<int16_t> paneMsgs(uint32_t id)
{
    std::vector<int16_t> out;
    for (auto &[p, m] : sPaneMsgs)
        if (p == id) out.push_back(m);
    return out;
}

// A stand-in tab control: the host becomes a 20-pixel strip; states and
// the tab a click picks are recorded here.
struct Tabs {
    std::map<uint16_t, int32_t> state;
    int32_t clicked = -1;
} sTabs;

void addDitl(void)
{
    std::vector<uint8_t> b = {0, 1};
    for (int16_t top : {10, 40}) {
        const int16_t r[4] = {top, 10, int16_t(top + 20), 60};
        b.insert(b.end(), {0, 0, 0, 0});
        for (int16_t v : r) b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
        b.insert(b.end(), {0, 0});   // user item, no data
    }
    CP_RES_ADD(CP_FOURCC("DITL"), kDitl, b.data(), uint32_t(b.size()));
}

class PaneTest : public WindTest {
protected:
    CPWIND *host = nullptr;
    void SetUp() override
    {
        WindTest::SetUp();
        addDitl();
        sPaneMsgs.clear();
        sPaneAnswers.clear();
        sSizeBottom = 0;
        sTabs = Tabs{};
        host = plainWindow(CP_VIEW_K_DOCUMENT, 0);
        CP_VIEW_SET_SIZE(host->view, 300, 200, 0);
        CP_VIEW_SET_POS_EXTENDED(host->view, 100, 100, 0);
        const CP_RECT r{20, 20, 40, 280};
        CP_ELEMENT_ADD(host, CP_ELEMENT_T_PLAIN, 1, &r, 0, nullptr, nullptr);
        CP_WIND_SHOW(host);
        gWindMsgs.clear();
    }
    void TearDown() override
    {
        gCP_PANE_HANDLERS = {};
        WindTest::TearDown();
    }
    static void useTabs(void)
    {
        gCP_PANE_HANDLERS.tbInit = [](void *, CPWIND *w, uint16_t index, int32_t, int32_t) -> void * {
            CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, index);
            e->rect.bottom = int16_t(e->rect.top + 20);
            return &sTabs;
        };
        gCP_PANE_HANDLERS.tbSetTabState = [](void *t, uint16_t pos, int32_t state) {
            static_cast<Tabs *>(t)->state[pos] = state;
        };
        gCP_PANE_HANDLERS.tbHandle = [](void *t) { return static_cast<Tabs *>(t)->clicked; };
    }
    static int panesAlive(void)
    {
        int n = 0;
        for (CPWIND *w = gWINDLIST; w; w = w->next) n += (w->flags & CP_WIND_F_PANE) ? 1 : 0;
        return n;
    }
    CPPANE *plainContainer(int32_t options)
    {
        const CP_RECT area{40, 20, 180, 280};
        CPPANE *c = CP_PANE_NEW(host, 1, &area, CP_PANE_O_NOTABS | options);
        EXPECT_NE(c, nullptr);
        for (uint32_t id : {1u, 2u, 3u}) EXPECT_EQ(CP_PANE_ADD(c, TEST_PSTR("tab"), id, kDitl, 0, paneHook, nullptr), 1);
        return c;
    }
};

TEST_F(PaneTest, SelectingCreatesAndTakingDownDestroys)
{
    CPPANE *c = plainContainer(0);
    EXPECT_EQ(panesAlive(), 0);
    ASSERT_EQ(CP_PANE_SELECT(c, 1, 0), 1);
    EXPECT_EQ(paneMsgs(1), (std::vector<int16_t>{18, 7, 8}));
    EXPECT_EQ(CP_PANE_GET_SELECTED(c), 1u);
    bool told = false;   // the host's own hook hears of it: message 35 with the pane id
    for (const WindMsg &m : gWindMsgs) told = told || (m.w == host && m.msg == CP_WM_VALUE && m.index == 1);
    EXPECT_TRUE(told);

    // Item rectangles are relative to the pane area: (10, 10) lands at (50, 30).
    CPWIND *p = CP_PANE_GET_SELECTED_WIND(c);
    ASSERT_NE(p, nullptr);
    CPELEMENT *first = CP_ELEMENT_FIND_BY_INDEX(p->elements, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->rect.top, 50);
    EXPECT_EQ(first->rect.left, 30);
    EXPECT_EQ(CP_PANE_GET_PANE(p), c);
    EXPECT_EQ(p->view, host->view);

    sPaneMsgs.clear();
    EXPECT_EQ(CP_PANE_SELECT(c, 1, 0), 1);   // already selected: nothing said
    EXPECT_TRUE(sPaneMsgs.empty());
    ASSERT_EQ(CP_PANE_SELECT(c, 2, 0), 1);
    EXPECT_EQ(paneMsgs(1), (std::vector<int16_t>{39, 9, 20, 19}));
    EXPECT_EQ(paneMsgs(2), (std::vector<int16_t>{18, 7, 8}));
    EXPECT_EQ(panesAlive(), 1);

    // A finished dialog's result makes it 38.
    gDLGRESULT = 1;
    sPaneMsgs.clear();
    EXPECT_EQ(CP_PANE_SELECT(c, 99, 0), 0);   // no such pane: the current one goes all the same
    EXPECT_EQ(paneMsgs(2), (std::vector<int16_t>{38, 9, 20, 19}));
    EXPECT_EQ(CP_PANE_GET_SELECTED(c), 0u);
    EXPECT_EQ(CP_PANE_GET_SELECTED_WIND(c), nullptr);
    EXPECT_EQ(panesAlive(), 0);

    // A pane that refuses to start is not shown.
    sPaneAnswers[CP_WM_INIT] = 1;
    sPaneMsgs.clear();
    EXPECT_EQ(CP_PANE_SELECT(c, 3, 0), 0);
    EXPECT_EQ(paneMsgs(3), (std::vector<int16_t>{18}));
    EXPECT_EQ(CP_PANE_GET_SELECTED(c), 0u);
    EXPECT_EQ(panesAlive(), 0);
    EXPECT_EQ(host->view->gdi.drawLock, 0);   // the drawing lock is released again
    CP_PANE_KILL(c);
}

TEST_F(PaneTest, Option32KeepsEveryPane)
{
    const CP_ELEMENT_HOOK hostHook = host->elements->hook;
    CPPANE *c = plainContainer(CP_PANE_O_KEEP);
    EXPECT_EQ(host->elements->hook, _CP_PANE_ELEMENT_HOOK);
    EXPECT_EQ(panesAlive(), 3);
    for (uint32_t id : {1u, 2u, 3u}) EXPECT_EQ(paneMsgs(id), (std::vector<int16_t>{18, 9})) << id;
    sPaneMsgs.clear();
    ASSERT_EQ(CP_PANE_SELECT(c, 1, 0), 1);
    ASSERT_EQ(CP_PANE_SELECT(c, 2, 0), 1);
    EXPECT_EQ(paneMsgs(1), (std::vector<int16_t>{7, 8, 39, 9}));
    EXPECT_EQ(paneMsgs(2), (std::vector<int16_t>{7, 8}));
    EXPECT_EQ(panesAlive(), 3);
    EXPECT_TRUE(c->panes[0].window->flags & CP_WIND_F_SUSPENDED);
    EXPECT_FALSE(c->panes[1].window->flags & CP_WIND_F_SUSPENDED);

    // Moving the area moves every pane's elements; the panes are asked for
    // the size and the largest wins.
    sSizeBottom = 150;
    ASSERT_EQ(CP_PANE_SET_POS(c, 30, 50, 200, 100), 1);
    CP_RECT area{};
    CP_PANE_GET_POS(c, &area);
    EXPECT_EQ(area.top, 50);
    EXPECT_EQ(area.left, 30);
    EXPECT_EQ(area.bottom, 150);
    EXPECT_EQ(area.right, 230);
    EXPECT_EQ(CP_ELEMENT_FIND_BY_INDEX(c->panes[2].window->elements, 2)->rect.top, 50 + 40);
    EXPECT_EQ(host->elements->rect.top, 50);   // no tab control: the host follows the area

    sPaneMsgs.clear();
    CP_PANE_KILL(c);
    for (uint32_t id : {1u, 2u, 3u}) EXPECT_EQ(paneMsgs(id).back(), 19) << id;
    EXPECT_EQ(panesAlive(), 0);
    EXPECT_EQ(host->hook, recordingHook);        // the host's own hook again
    EXPECT_EQ(host->elements->hook, hostHook);
}

TEST_F(PaneTest, TabsAndClicks)
{
    useTabs();
    const CP_RECT r{20, 20, 180, 280};
    CPPANE *c = CP_PANE_NEW(host, 1, &r, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->area.top, 40);   // below the tab strip
    for (uint32_t id : {1u, 2u}) CP_PANE_ADD(c, TEST_PSTR("tab"), id, kDitl, 0, paneHook, nullptr);
    EXPECT_EQ(sTabs.state, (std::map<uint16_t, int32_t>{{0, 1}, {1, 1}}));
    ASSERT_EQ(CP_PANE_SELECT(c, 1, 1), 1);
    EXPECT_EQ(sTabs.state[0], 2);

    // A click in the pane area reaches the pane's element; one on the tab
    // strip reaches the tab control and selects its pane.
    sPaneMsgs.clear();
    gWindMsgs.clear();
    clickAt(host, 40 + 15, 20 + 20);
    EXPECT_EQ(paneMsgs(1), std::vector<int16_t>{14});
    for (const WindMsg &m : gWindMsgs) EXPECT_NE(m.msg, CP_WM_HIT) << "the host saw the pane's click";
    sTabs.clicked = 1;
    clickAt(host, 25, 100);
    EXPECT_EQ(CP_PANE_GET_SELECTED(c), 2u);
    for (const WindMsg &m : gWindMsgs) EXPECT_NE(m.msg, CP_WM_HIT) << "the host saw the tab click";

    // The host vetoes closing: the selection stays and the tabs are set back.
    gWindAnswers[CP_WM_MAYCLOSE] = 1;
    EXPECT_EQ(CP_PANE_SELECT(c, 1, 1), 0);
    EXPECT_EQ(CP_PANE_GET_SELECTED(c), 2u);
    EXPECT_EQ(sTabs.state[1], 2);
    EXPECT_EQ(sTabs.state[0], 1);
    gWindAnswers.clear();

    // Disabling the selected pane's tab takes it down.
    EXPECT_EQ(CP_PANE_SET_TAB_STATE(c, 2, 0), 1);
    EXPECT_EQ(CP_PANE_GET_SELECTED(c), 0u);
    EXPECT_EQ(panesAlive(), 0);
    EXPECT_EQ(CP_PANE_SET_TAB_STATE(c, 9, 0), 0);
    CP_PANE_KILL(c);
}

TEST_F(PaneTest, NestedContainersGetTheirShare)
{
    // Pane 1's second item hosts a container of its own with pane 11.
    CPPANE *c = plainContainer(0);
    ASSERT_EQ(CP_PANE_SELECT(c, 1, 0), 1);
    CPWIND *outer = CP_PANE_GET_SELECTED_WIND(c);
    const CP_RECT inner{80, 20, 170, 270};   // view coordinates, inside pane 1's area
    CPPANE *nc = CP_PANE_NEW(outer, 2, &inner, CP_PANE_O_NOTABS);
    ASSERT_NE(nc, nullptr);
    CP_PANE_ADD(nc, nullptr, 11, kDitl, 0, paneHook, nullptr);
    ASSERT_EQ(CP_PANE_SELECT(nc, 11, 0), 1);
    CPWIND *deep = CP_PANE_GET_SELECTED_WIND(nc);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(CP_ELEMENT_FIND_BY_INDEX(deep->elements, 1)->rect.top, 90);

    // A click on the nested pane's element reaches it, not pane 1.
    sPaneMsgs.clear();
    clickAt(host, 95, 40);
    EXPECT_EQ(paneMsgs(11), std::vector<int16_t>{14});
    EXPECT_TRUE(paneMsgs(1).empty());

    // Hiding pane 1 hides the nested pane after it; destroying it tells the
    // nested pane first (its owner kills the nested container on 19).
    sPaneMsgs.clear();
    CP_PANE_SEND_MSG_TO_PANES(host, CP_WM_WILLHIDE, 0, 0, nullptr, 0);
    EXPECT_EQ(sPaneMsgs, (std::vector<std::pair<uint32_t, int16_t>>{{1, 9}, {11, 9}}));
    EXPECT_TRUE(deep->flags & CP_WIND_F_SUSPENDED);
    sPaneMsgs.clear();
    CP_PANE_SEND_MSG_TO_PANES(host, CP_WM_KILLBEGIN, 0, 0, nullptr, 0);
    EXPECT_EQ(sPaneMsgs, (std::vector<std::pair<uint32_t, int16_t>>{{11, 20}, {1, 20}}));
    CP_PANE_KILL(nc);
    EXPECT_EQ(outer->hook, _CP_PANE_WIND_CHILD_EVENTS);
    CP_PANE_KILL(c);
    EXPECT_EQ(panesAlive(), 0);
}

// A pane that makes a container of its own in its init (a control on it):
// the nested pane is made once, by its container, and hears one init.
TEST_F(PaneTest, AContainerMadeInAPanesInitMakesItsPanesOnce)
{
    static CPPANE *sNested;
    sNested = nullptr;
    const CP_WIND_HOOK making = [](CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                   void *data) -> uint32_t {
        if (msg == CP_WM_INIT && !sNested) {
            const CP_RECT inner{80, 20, 170, 270};
            sNested = CP_PANE_NEW(w, 2, &inner, CP_PANE_O_NOTABS | CP_PANE_O_KEEP);
            if (sNested) CP_PANE_ADD(sNested, nullptr, 11, kDitl, 0, paneHook, nullptr);
        }
        return paneHook(w, msg, a, index, e, b, data);
    };
    const CP_RECT area{40, 20, 180, 280};
    CPPANE *c = CP_PANE_NEW(host, 1, &area, CP_PANE_O_NOTABS);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(CP_PANE_ADD(c, nullptr, 1, kDitl, 0, making, nullptr), 1);
    ASSERT_EQ(CP_PANE_SELECT(c, 1, 0), 1);
    ASSERT_NE(sNested, nullptr);
    const std::vector<int16_t> heard = paneMsgs(11);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), int16_t(CP_WM_INIT)), 1);
    CP_PANE_KILL(sNested);
    CP_PANE_KILL(c);
    EXPECT_EQ(panesAlive(), 0);
}

TEST_F(PaneTest, ContainerHookOnTheWrongWindowIsReported)
{
    while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
    EXPECT_EQ(_CP_PANE_WIND_CONTAINER_EVENTS(host, CP_WM_UPDATE, 0, 0, nullptr, 0, nullptr), 0u);
    EXPECT_TRUE(CP_CORE_MESSAGE_PENDING());
    EXPECT_EQ(CP_PANE_NEW(host, 5, nullptr, 0), nullptr);   // no element 5
    EXPECT_EQ(CP_PANE_NEW(nullptr, 1, nullptr, 0), nullptr);
    EXPECT_EQ(CP_PANE_ADD(nullptr, nullptr, 1, kDitl, 0, paneHook, nullptr), 0);
    EXPECT_EQ(CP_PANE_SELECT(nullptr, 1, 0), 0);

    // Option 1: the whole view below the tab strip, down to 2000.
    CPPANE *c = CP_PANE_NEW(host, 1, nullptr, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->options & CP_PANE_O_VIEW);
    EXPECT_EQ(c->area.top, 40);
    EXPECT_EQ(c->area.bottom, 2000);
    EXPECT_EQ(c->area.right, 300);
    CP_PANE_KILL(c);
}

}  // namespace
