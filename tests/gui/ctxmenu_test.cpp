/*
 * ctxmenu_test.cpp -- context menus: the registration table and its shared
 * menus, and secondary clicks on the headless window server choosing from
 * the pop-up that follows (menus 129, 130 and 2006 of the application's
 * resources).
 */
#include "gui/ctxmenu.h"

#include "core/memory.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/menumgr.h"
#include "wind_fixture.h"

namespace {

std::vector<std::pair<int16_t, int16_t>> sCtxElem;   // (message, a) of messages 21 and 22
CP_CTXM_CHOICE sChoice;
uint32_t sAnswer21;

uint32_t ctxElementHook(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hd)
{
    if (msg == CP_EM_CTXMENU || msg == CP_EM_CTXCHOSEN) sCtxElem.emplace_back(msg, a);
    if (msg == CP_EM_CTXCHOSEN) sChoice = *static_cast<CP_CTXM_CHOICE *>(data);
    if (msg == CP_EM_CTXMENU) return sAnswer21;
    return _CP_ELEMENT_DUMMY_HOOK(e, msg, a, data, hd);
}

class CtxmTest : public WindTest {
protected:
    void SetUp() override
    {
        WindTest::SetUp();
        _CP_MENU_INIT();
        sCtxElem.clear();
        sAnswer21 = 0;
        gCONTEXTDRAG = 0;
    }
    void TearDown() override
    {
        _CP_CTXM_KILL();
        _CP_MENU_KILL();
        WindTest::TearDown();
    }
    // A window at (100, 100) of 300 x 200 with elements at known places.
    static CPWIND *window(uint32_t cls)
    {
        CPWIND *w = plainWindow(CP_VIEW_K_DOCUMENT, cls);
        CP_VIEW_SET_SIZE(w->view, 300, 200, 0);
        CP_VIEW_SET_POS_EXTENDED(w->view, 100, 100, 0);
        CP_WIND_SHOW(w);
        return w;
    }
    static CPELEMENT *element(CPWIND *w, uint16_t type, uint16_t index, int16_t top)
    {
        const CP_RECT r{top, 10, int16_t(top + 20), 200};
        CPELEMENT *e = CP_ELEMENT_ADD(w, type, index, &r, 0, nullptr, nullptr);
        e->hook = ctxElementHook;
        return e;
    }
    // A secondary click at a local point of w, then a release on an item
    // of the menu that pops up there (0: released where it was pressed,
    // then Escape; -1: no menu comes).
    static void secondaryClick(CPWIND *w, int16_t v, int16_t h, CPMENU *menu, int16_t item)
    {
        const CP_POINT g = global(w, v, h);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, g.v, g.h, 0, 0);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, g.v, g.h, 2, 0);
        CP_RECT r{};
        if (item && MM_ITEM_RECT(menu->osMenu, item, int16_t(g.v + 1), int16_t(g.h + 1), &r)) {
            const int16_t mv = int16_t((r.top + r.bottom) / 2), mh = int16_t(r.left + 10);
            PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, mv, mh, 0, 0);
            PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, mv, mh, 2, 0);
        } else {
            PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, g.v, g.h, 2, 0);
            if (item == 0) PLAT_HL_KEY(27, 53, 0);
        }
        run();
    }
    static std::vector<std::pair<int16_t, int16_t>> windowCtx(const CPWIND *w)
    {
        std::vector<std::pair<int16_t, int16_t>> out;
        for (const WindMsg &m : gWindMsgs)
            if (m.w == w && (m.msg == CP_WM_CTXOFFER || m.msg == CP_WM_CTXCHOSEN)) out.emplace_back(m.msg, m.a);
        return out;
    }
};

TEST_F(CtxmTest, RegistrationsShareMenusByClass)
{
    const uint32_t cls = CP_FOURCC("CLSA");
    EXPECT_EQ(CP_CTXM_REGISTER(cls, 3, 129), 1);
    EXPECT_EQ(CP_CTXM_REGISTER(cls, 3, 129), 1);   // the same (class, index): nothing added
    EXPECT_EQ(CP_CTXM_REGISTER(cls, 4, 129), 1);   // another element: the menu is shared
    ASSERT_EQ(gNUM_CNTXTMENUS, 2);
    ASSERT_NE(gCNTXTMENUS[0].menu, nullptr);
    EXPECT_EQ(gCNTXTMENUS[1].menu, gCNTXTMENUS[0].menu);
    EXPECT_EQ(MEM_LLD_COUNT(gMENUS), 1u);

    CP_CTXM_UNREGISTER(cls, 3);                   // the other keeps the menu
    ASSERT_EQ(gNUM_CNTXTMENUS, 1);
    EXPECT_EQ(gCNTXTMENUS[0].index, 4);
    EXPECT_EQ(MEM_LLD_COUNT(gMENUS), 1u);
    EXPECT_EQ(CP_MENU_COUNT_ITEMS(gCNTXTMENUS[0].menu), 14);
    CP_CTXM_UNREGISTER(cls, 4);
    EXPECT_EQ(gNUM_CNTXTMENUS, 0);
    EXPECT_EQ(gMENUS, nullptr);

    // Per window: never shared; index 0 is not checked for doubles.
    CPWIND *w = window(0);
    EXPECT_EQ(CP_CTXM_REGISTER_BY_WIND(w, 2, 130), 1);
    EXPECT_EQ(CP_CTXM_REGISTER_BY_WIND(w, 2, 130), 1);
    EXPECT_EQ(CP_CTXM_REGISTER_BY_WIND(w, 3, 130), 1);
    EXPECT_EQ(CP_CTXM_REGISTER_BY_WIND(w, 0, 130), 1);
    EXPECT_EQ(CP_CTXM_REGISTER_BY_WIND(w, 0, 130), 1);
    EXPECT_EQ(gNUM_CNTXTMENUS, 4);
    EXPECT_NE(gCNTXTMENUS[0].menu, gCNTXTMENUS[1].menu);
    EXPECT_EQ(CP_CTXM_REGISTER(cls, 1, 999), 1);   // no such menu: registered all the same
    EXPECT_EQ(gCNTXTMENUS[4].menu, nullptr);
    CP_CTXM_UNREGISTER(0, 2);                      // class 0 names no registration
    CP_CTXM_UNREGISTER_BY_WIND(nullptr, 2);
    EXPECT_EQ(gNUM_CNTXTMENUS, 5);
    CP_CTXM_UNREGISTER_BY_WIND(w, 2);
    EXPECT_EQ(gNUM_CNTXTMENUS, 4);
    EXPECT_EQ(gCNTXTMENUS[0].index, 3);            // the order is kept
}

TEST_F(CtxmTest, ChoicesGoToTheWindowOrTheElement)
{
    const uint32_t cls = CP_FOURCC("CLSB");
    CPWIND *w = window(cls);
    element(w, CP_ELEMENT_T_PLAIN, 1, 10);
    element(w, CP_ELEMENT_T_PLAIN, 2, 40);
    ASSERT_EQ(CP_CTXM_REGISTER_BY_WIND(w, 0, 130), 1);
    ASSERT_EQ(CP_CTXM_REGISTER(cls, 2, 129), 1);
    CPMENU *edit = gCNTXTMENUS[0].menu, *file = gCNTXTMENUS[1].menu;

    // Outside the elements and on element 1 (no registration of its own):
    // the window's menu, offered to the window first.
    secondaryClick(w, 150, 150, edit, 5);
    EXPECT_EQ(windowCtx(w), (std::vector<std::pair<int16_t, int16_t>>{{63, 130}, {62, 5}}));
    gWindMsgs.clear();
    secondaryClick(w, 15, 50, edit, 4);
    EXPECT_EQ(windowCtx(w), (std::vector<std::pair<int16_t, int16_t>>{{63, 130}, {62, 4}}));
    EXPECT_TRUE(sCtxElem.size() == 1 && sCtxElem[0].first == CP_EM_CTXMENU);   // offered, declined
    EXPECT_EQ(msgsOf(w).back(), CP_WM_CTXCHOSEN);   // the click itself went no further
    EXPECT_EQ(CU_GET(), 0);

    // A window that handles message 63 itself: no menu.
    gWindMsgs.clear();
    gWindAnswers[CP_WM_CTXOFFER] = 1;
    secondaryClick(w, 150, 150, edit, -1);
    EXPECT_EQ(windowCtx(w), (std::vector<std::pair<int16_t, int16_t>>{{63, 130}}));
    gWindAnswers.clear();

    // Element 2's class registration wins over the window's; the element
    // takes the menu and gets the choice with the menu id and the point.
    sCtxElem.clear();
    gWindMsgs.clear();
    sAnswer21 = 1;
    const CP_POINT g = global(w, 45, 60);
    secondaryClick(w, 45, 60, file, 12);
    EXPECT_EQ(sCtxElem, (std::vector<std::pair<int16_t, int16_t>>{{21, 129}, {22, 12}}));
    EXPECT_EQ(sChoice.menuID, 129);
    EXPECT_EQ(sChoice.where.v, g.v);
    EXPECT_EQ(sChoice.where.h, g.h);
    EXPECT_TRUE(windowCtx(w).empty());
    EXPECT_EQ(gFOCUSWINDOW, w);   // the focus is given back
    EXPECT_EQ(gFOCUSINDEX, 0);

    // A plain click: no context menu, the click goes on as usual.
    gWindMsgs.clear();
    clickAt(w, 150, 150);
    EXPECT_TRUE(windowCtx(w).empty());
    EXPECT_EQ(msgsOf(w).back(), CP_WM_CLICK);
}

TEST_F(CtxmTest, StandardEditMenuForKindsThatOfferIt)
{
    // Kinds as text fields and row views describe themselves.
    static const CP_ELEMENT_KIND_DESC kField = {.ctxMenu = CP_ELEMENT_CTX_EDIT};
    static const CP_ELEMENT_KIND_DESC kRows = {.ctxMenu = CP_ELEMENT_CTX_EDIT | CP_ELEMENT_CTX_HIT};
    CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_TEXT, &kField);
    CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_ROWVIEW, &kRows);
    CPWIND *w = window(0);
    element(w, CP_ELEMENT_T_TEXT, 3, 10);
    CP_WIND_ADD_FOCUS(w, 3);   // a text field takes the Tab
    element(w, CP_ELEMENT_T_ROWVIEW, 4, 40);
    element(w, CP_ELEMENT_T_PLAIN, 5, 70);
    CPMENU *probe = CP_MENU_GET(2006, 0);   // only to know where its items lie
    ASSERT_NE(probe, nullptr);

    // Item 4 (Copy) goes to the text field as the Edit command 53.
    secondaryClick(w, 15, 50, probe, 4);
    bool copied = false;
    for (const WindMsg &m : gWindMsgs) copied = copied || (m.msg == CP_WM_COPY && m.index == 3);
    EXPECT_TRUE(copied);
    EXPECT_EQ(gFOCUSWINDOW, w);
    EXPECT_EQ(gFOCUSINDEX, 0);   // the focus is given back
    EXPECT_EQ(MEM_LLD_COUNT(gMENUS), 1u);   // menu 2006 lived only while shown

    // A row view whose click becomes a drag: no menu, the click is taken.
    gWindMsgs.clear();
    gWindAction = [](CPWIND *, int16_t msg, int16_t, CPELEMENT *) -> uint32_t {
        if (msg == CP_WM_HIT) gCONTEXTDRAG = 1;
        return 0;
    };
    secondaryClick(w, 45, 50, probe, -1);
    EXPECT_EQ(msgsOf(w), (std::vector<int16_t>{CP_WM_PREHIT, CP_WM_HIT}));
    gWindAction = nullptr;

    // A user area of an ordinary window gets nothing.
    EXPECT_EQ(CP_CTXM_DO(w, 5), 0);
    EXPECT_EQ(CP_CTXM_DO(w, 9), 0);   // no such element
    CP_MENU_KILL(probe);
}

}  // namespace
