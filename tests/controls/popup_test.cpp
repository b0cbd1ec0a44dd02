/*
 * popup_test.cpp -- pop-up menu elements on a headless window: binding to
 * a menu resource, the box measured from the menu, a click choosing an
 * item through the real menu tracking, arrow keys over disabled items,
 * re-binding to another menu, and what the box looks like.
 */
#include "controls/popup.h"

#include "menus_fixture.h"
#include "gui/menumgr.h"

namespace {

class PopupTest : public MenusTest {
protected:
    CPWIND *w = nullptr;
    N_PU *pu = nullptr;
    void make(int16_t menuID, uint8_t titleAbove = 0)
    {
        w = window({{40, 120, 60, 220}, {80, 120, 100, 220}, {120, 120, 140, 220}});
        pu = N_PU_INIT(nullptr, menuID, w, 1, titleAbove);
        ASSERT_NE(pu, nullptr);
        CP_ELEMENT_DRAW(pu->element);
        run();
    }
    CPELEMENT *e() const { return pu->element; }
    // The number of live menu records.
    static size_t menuCount(void)
    {
        size_t n = 0;
        for (const CPMENU *o = gMENUS; o; o = o->next) n++;
        return n;
    }
    // Presses the box, moves to item n of the open menu and lets go there.
    void choose(int16_t n)
    {
        const CP_POINT box = global(w, e()->rect.top, e()->rect.left);
        MM_MENU *os = pu->menu->osMenu;
        CP_RECT shown{}, item{};
        ASSERT_TRUE(MM_ITEM_RECT(os, int16_t(e()->value), 0, 0, &shown));
        ASSERT_TRUE(MM_ITEM_RECT(os, n, int16_t(box.v - shown.top), box.h, &item));
        const CP_POINT at{int16_t((item.top + item.bottom) / 2), int16_t(item.left + 20)};
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, int16_t(box.v + 5), int16_t(box.h + 5), 1, 0);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, at.v, at.h, 1, 0);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, at.v, at.h, 1, 0);
        run();
    }
};

TEST_F(PopupTest, BindsToItsMenuAndMeasuresTheBox)
{
    make(7100);
    EXPECT_EQ(e()->type, CP_ELEMENT_T_POPUP);
    EXPECT_EQ(e()->popupMenu, pu->menu);
    EXPECT_EQ(pu->menuID, 7100);
    EXPECT_EQ(CP_MENU_COUNT_ITEMS(pu->menu), 4);
    EXPECT_EQ(text(e()->title), "Format");
    EXPECT_EQ(N_PU_GETVAL(pu), 1);
    // The box: the application font size + 4 high, the menu's width + 1 wide.
    EXPECT_EQ(e()->rect.bottom - e()->rect.top, 12 + 4);
    EXPECT_EQ(e()->rect.right - e()->rect.left, CP_MENU_GET_WIDTH(pu->menu) + 1);
    // The title sits left of the box; the hit rectangle holds both, grown by 2.
    EXPECT_EQ(pu->titleRect.right, e()->rect.left - 2);
    EXPECT_LT(pu->titleRect.left, pu->titleRect.right - 20);
    EXPECT_EQ(e()->hitRect.left, pu->titleRect.left - 2);
    EXPECT_EQ(e()->hitRect.right, e()->rect.right + 2);
    CPMENU *m = nullptr;
    EXPECT_EQ(CP_ELEMENT_GET_PROPERTY(w, 1, 12, &m), 1);
    EXPECT_EQ(m, pu->menu);

    // No element, no window: nothing, and it is reported.
    EXPECT_EQ(N_PU_INIT(nullptr, 7100, w, 9, 0), nullptr);
    EXPECT_EQ(N_PU_INIT(nullptr, 7100, nullptr, 1, 0), nullptr);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[PU] no such element"), std::string::npos);
    EXPECT_EQ(N_PU_GETVAL(nullptr), 1);
}

TEST_F(PopupTest, TitleAboveAndMissingOrEmptyMenus)
{
    make(7100, 1);
    EXPECT_EQ(pu->titleRect.bottom, e()->rect.top - 1);
    EXPECT_EQ(pu->titleRect.top, e()->rect.top - 13);
    EXPECT_EQ(pu->titleRect.left, e()->rect.left - 3);

    // Made again with another menu: the old record (the leak checker would
    // see it) and the old menu go.
    const size_t menus = menuCount();
    pu = N_PU_INIT(nullptr, 7102, w, 1, 0);
    EXPECT_EQ(menuCount(), menus);
    ASSERT_NE(pu, nullptr);
    EXPECT_EQ(text(e()->title), "Rate");

    // No menu resource of that id: still a pop-up, without a menu, its box
    // 1 + 20 pixels wide.
    N_PU *none = N_PU_INIT(nullptr, 7199, w, 2, 0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->menu, nullptr);
    EXPECT_EQ(none->element->rect.right - none->element->rect.left, 21);
    drain();
    N_PU rec{};   // a record of the caller's, with a menu of its own
    rec.menu = CP_MENU_NEW(0, TEST_PSTR("Own"));
    CP_MENU_APPEND_ITEM(rec.menu, TEST_PSTR("Only"), 0, 0);
    ASSERT_EQ(N_PU_INIT(&rec, 0, w, 3, 0), &rec);
    EXPECT_EQ(text(rec.element->title), "Own");
    CP_ELEMENT_KILL(w, rec.element);
    EXPECT_EQ(rec.element, nullptr);   // the caller's record stays, the menu went
    EXPECT_EQ(rec.menu, nullptr);
}

TEST_F(PopupTest, ClickChoosesAnItem)
{
    make(7100);
    choose(4);
    EXPECT_EQ(N_PU_GETVAL(pu), 4);
    EXPECT_EQ(valueReports(w), (std::vector<std::array<int32_t, 3>>{{1, 1, 4}}));

    // Choosing the item already shown reports nothing.
    gWindMsgs.clear();
    choose(4);
    EXPECT_EQ(N_PU_GETVAL(pu), 4);
    EXPECT_TRUE(valueReports(w).empty());

    // A disabled element does not open its menu.
    CP_ELEMENT_SETSTATE(w, 1, 0);
    EXPECT_EQ(N_PU_HANDLE(pu), 4);
}

// While the menu is open, the title left of the box shows white on black,
// unless it is a single blank. The display's wait looks at the title as
// the menu's tracking takes its first event.
struct OpenLook {
    static inline PLAT_DISPLAY display;
    static inline int32_t (*harnessWait)(double, PLAT_EVENT *);
    static inline CP_POINT probe;
    static inline int64_t seen = -1;
    static int32_t wait(double timeout, PLAT_EVENT *out)
    {
        if (gMACOS->popupActive && seen < 0) seen = PLAT_HL_PIXEL(probe.v, probe.h) & 0xFFFFFF;
        return harnessWait(timeout, out);
    }
};

TEST_F(PopupTest, TitleShowsTheMenuOpen)
{
    for (const char *title : {"Format", " "}) {
        SCOPED_TRACE(title);
        w = window({{40, 120, 60, 220}});
        N_PU rec{};
        rec.menu = CP_MENU_NEW(0, TEST_PSTR(title));
        CP_MENU_APPEND_ITEM(rec.menu, TEST_PSTR("One"), 0, 0);
        CP_MENU_APPEND_ITEM(rec.menu, TEST_PSTR("Two"), 0, 0);
        pu = N_PU_INIT(&rec, 0, w, 1, 0);
        CP_ELEMENT_DRAW(e());
        run();
        OpenLook::probe = global(w, int16_t(pu->titleRect.top + 1), int16_t(pu->titleRect.left + 1));
        const uint32_t before = PLAT_HL_PIXEL(OpenLook::probe.v, OpenLook::probe.h) & 0xFFFFFF;
        const PLAT_DISPLAY *saved = gPLAT_DISPLAY;
        OpenLook::display = *saved;
        OpenLook::harnessWait = saved->wait;
        OpenLook::display.wait = OpenLook::wait;
        OpenLook::seen = -1;
        PLAT_DISPLAY_USE(&OpenLook::display);
        choose(2);
        PLAT_DISPLAY_USE(saved);
        EXPECT_EQ(N_PU_GETVAL(pu), 2);
        EXPECT_EQ(OpenLook::seen, title[0] == ' ' ? int64_t(before) : 0);
        // Closed again: the title as before.
        EXPECT_EQ(PLAT_HL_PIXEL(OpenLook::probe.v, OpenLook::probe.h) & 0xFFFFFF, before);
        CP_WIND_KILL(w);
    }
}

TEST_F(PopupTest, ValuesFromTheProgramAreReportedOnce)
{
    make(7100);
    N_PU_SETVAL(pu, 2);
    EXPECT_EQ(N_PU_GETVAL(pu), 2);
    EXPECT_EQ(valueReports(w), (std::vector<std::array<int32_t, 3>>{{1, 0, 2}}));
    gWindMsgs.clear();
    int32_t v32 = 3;
    CP_ELEMENT_SETVAL_BY_TYPE(w, 1, CP_VT_U32, &v32);
    uint16_t v16 = 0;
    CP_ELEMENT_GETVAL_BY_TYPE(w, 1, CP_VT_U16, &v16);
    EXPECT_EQ(v16, 3);
    EXPECT_EQ(valueReports(w), (std::vector<std::array<int32_t, 3>>{{1, 0, 3}}));
    gWindMsgs.clear();
    N_PU_SETVAL(pu, 3);   // unchanged
    EXPECT_TRUE(valueReports(w).empty());
}

TEST_F(PopupTest, ArrowKeysSkipDisabledItems)
{
    struct Case {
        const char *what;
        int16_t menu, from, key, to;
    } const cases[] = {
        {"down over a disabled item", 7100, 2, 31, 4},
        {"right is down", 7100, 2, 29, 4},
        {"up over a disabled item", 7100, 4, 30, 2},
        {"left is up", 7100, 4, 28, 2},
        {"down at the last item", 7100, 4, 31, 4},
        {"up at the first item", 7100, 1, 30, 1},
        {"down with only disabled items after", 7102, 1, 31, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        make(c.menu);
        e()->value = c.from;
        gWindMsgs.clear();
        EXPECT_EQ(CP_ELEMENT_DISPATCH_MESSAGE(e(), CP_EM_KEY, c.key, nullptr, 0), 0u);
        EXPECT_EQ(N_PU_GETVAL(pu), c.to);
        EXPECT_EQ(valueReports(w).size(), c.from == c.to ? 0u : 1u);
        CP_WIND_KILL(w);
    }
}

TEST_F(PopupTest, ReturnOpensTheMenu)
{
    make(7100);
    // Return hits the element; the menu opens and a click on item 2 chooses it.
    const CP_POINT box = global(w, e()->rect.top, e()->rect.left);
    CP_RECT shown{}, item{};
    ASSERT_TRUE(MM_ITEM_RECT(pu->menu->osMenu, 1, 0, 0, &shown));
    ASSERT_TRUE(MM_ITEM_RECT(pu->menu->osMenu, 2, int16_t(box.v - shown.top), box.h, &item));
    PLAT_HL_CLICK(int16_t((item.top + item.bottom) / 2), int16_t(item.left + 20), 1, 0);
    CP_ELEMENT_DISPATCH_MESSAGE(e(), CP_EM_KEY, 13, nullptr, 0);
    run();
    EXPECT_EQ(N_PU_GETVAL(pu), 2);
}

TEST_F(PopupTest, ANewMenuRebindsTheElement)
{
    make(7100);
    e()->value = 4;
    const int16_t left = e()->rect.left;
    // A shorter menu through property 12: value back to 1, box and title
    // from the new menu; the old menu was the element's and is gone.
    const size_t menus = menuCount();
    CPMENU *rate = CP_MENU_GET(7102, 0);
    ASSERT_EQ(CP_ELEMENT_SET_PROPERTY(w, 1, 12, rate), 1);
    EXPECT_EQ(menuCount(), menus);
    EXPECT_EQ(pu->menu, rate);
    EXPECT_EQ(N_PU_GETVAL(pu), 1);
    EXPECT_EQ(text(e()->title), "Rate");
    EXPECT_EQ(e()->rect.left, left);
    EXPECT_EQ(e()->rect.right - left, CP_MENU_GET_WIDTH(rate) + 1);

    // Items added by the owner: N_PU_MENU_CHANGED re-measures, the value stays.
    e()->value = 3;
    const int16_t before = e()->rect.right;
    CP_MENU_APPEND_ITEM(rate, TEST_PSTR("100 frames per second, progressive"), 0, 0);
    N_PU_MENU_CHANGED(pu, 1);
    EXPECT_GT(e()->rect.right, before);
    // The same menu given again stays.
    ASSERT_EQ(CP_ELEMENT_SET_PROPERTY(w, 1, 12, rate), 1);
    EXPECT_EQ(menuCount(), menus);
    EXPECT_EQ(CP_MENU_COUNT_ITEMS(pu->menu), 4);
    EXPECT_EQ(e()->rect.right - left, CP_MENU_GET_WIDTH(rate) + 1);
    EXPECT_EQ(N_PU_GETVAL(pu), 3);
}

TEST_F(PopupTest, Looks)
{
    make(7100);
    const CP_RECT b = e()->rect;
    const uint32_t bg = pixel(w, int16_t(b.bottom + 6), b.left);
    // A raised frame just outside the box: light top, dark bottom.
    EXPECT_NE(pixel(w, int16_t(b.top - 1), int16_t(b.left + 20)), bg);
    EXPECT_NE(pixel(w, b.bottom, int16_t(b.left + 20)), bg);
    // The arrow in pen 0 (white here) with the shadow pen one pixel right
    // and down of it.
    EXPECT_EQ(pixel(w, int16_t(b.top + 3), int16_t(b.right - 8)), 0xFFFFFFu);
    EXPECT_EQ(pixel(w, int16_t(b.top + 6), int16_t(b.right - 7)), 0x555555u);
    // Some of the item's text, in the text colour (black), left in the box;
    // the title left of the box.
    auto dark = [&](int16_t top, int16_t left, int16_t bottom, int16_t right) {
        int n = 0;
        for (int16_t v = top; v < bottom; v++)
            for (int16_t h = left; h < right; h++) n += pixel(w, v, h) == 0 ? 1 : 0;
        return n;
    };
    EXPECT_GT(dark(b.top, int16_t(b.left + 12), b.bottom, int16_t(b.left + 40)), 5);
    EXPECT_GT(dark(pu->titleRect.top, pu->titleRect.left, pu->titleRect.bottom, pu->titleRect.right), 5);
    const std::string dir = TEST_TEMP_DIR("popup");
    EXPECT_EQ(PLAT_HL_SAVE_PNG((dir + "/popup.png").c_str()), 1);

    // An empty menu: the title and an empty box, no frame, no arrow.
    CP_WIND_KILL(w);
    make(7101);
    const CP_RECT eb = e()->rect;
    const uint32_t ebg = pixel(w, int16_t(eb.bottom + 6), eb.left);
    EXPECT_EQ(pixel(w, int16_t(eb.top - 1), int16_t(eb.left + 5)), ebg);
    EXPECT_EQ(dark(eb.top, eb.left, eb.bottom, eb.right), 0);
    EXPECT_GT(dark(pu->titleRect.top, pu->titleRect.left, pu->titleRect.bottom, pu->titleRect.right), 5);
}

}  // namespace
