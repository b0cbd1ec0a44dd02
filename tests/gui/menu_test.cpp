/*
 * menu_test.cpp -- menu records from resources, items, shortcuts, the
 * menu bar switch, and menus tracked on the headless window server: a
 * scripted click on the drawn menu bar travels through the input layer,
 * the core's menu set-up and hit dispatch to the application.
 *
 * Resources: tests/data/gui/menus (bar 500: App 128, Tools 500 with the
 * submenu More 201, View 502, Window 2005; Loop 203 names itself).
 */
#include "keld_paths.h"
#include "gui/menu.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/desktop.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/resources.h"
#include "core/shell.h"
#include "gui/gui.h"
#include "gui/menumgr.h"
#include "gui/view.h"
#include "platform/headless.h"
#include "support/iconv.h"
#include "support/support.h"

namespace {

std::vector<std::string> sLog;
std::function<void()> sOnHit;      // during application hook code 5
std::function<void()> sOnKeyUp;    // while a menu tracks, after each key
PLAT_DISPLAY sProbeDisplay;
int32_t (*sHarnessWait)(double, PLAT_EVENT *);

uint32_t appHook(uint16_t code, uint32_t, uint32_t, uint32_t c, uint32_t d, void *p)
{
    if (code == CP_APP_HOOK_MENU_SETUP) sLog.push_back("setup");
    if (code == CP_APP_HOOK_MENU_HIT) {
        sLog.push_back("hit " + std::to_string(c) + " " + std::to_string(d) + " cmd " +
                       std::to_string(*static_cast<uint32_t *>(p)));
        if (sOnHit) sOnHit();
    }
    return 0;
}

void handleMenu(uint32_t menu, uint32_t item) { sLog.push_back("menu " + std::to_string(menu) + " " + std::to_string(item)); }

// The harness's wait, with a look at the desktop after every key-up (the
// tracking loop ignores key-ups, so this runs between its steps).
int32_t probingWait(double timeout, PLAT_EVENT *out)
{
    const int32_t got = sHarnessWait(timeout, out);
    if (got && out->kind == PLAT_EV_KEY_UP && sOnKeyUp) sOnKeyUp();
    return got;
}

std::string text(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

std::string osText(const CPMENU *m, int16_t item)
{
    uint8_t t[256];
    MM_GET_ITEM_TEXT(m->osMenu, item, t);
    return text(t);
}

constexpr CP_RGB kHilite{0x3333, 0x6666, 0xCCCC};
constexpr uint32_t kHilitePixel = 0x3366CC;

struct MenuTest : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CP_CORE_CREATE();
        gMACOS->idleInterval = 0.01;
        PLAT_HL_INSTALL(nullptr, 0);   // 1024 x 768
        sProbeDisplay = *gPLAT_DISPLAY;
        sHarnessWait = sProbeDisplay.wait;
        sProbeDisplay.wait = probingWait;
        PLAT_DISPLAY_USE(&sProbeDisplay);
        _CP_DESKTOP_INIT();
        CP_GUI_REGISTER();
        // No windows here: menu 2005 of the test's bar stays as loaded
        // (the Window menu's set-up would disable its first item).
        gCP_CORE_HANDLERS.windowMenuSetup = nullptr;
        _CP_VIEW_INIT();
        CP_RES_RESET();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/gui/menus"), 1);
        ap.highlight = kHilite;
        ap.appHook = appHook;
        STD_APP_HANDLERS h{};
        h.HandleMenu = handleMenu;
        STD_APP_REGISTER(&h);
        ap.menuBarID = 500;
        _CP_MENU_INIT();
        sLog.clear();
        sOnHit = nullptr;
        sOnKeyUp = nullptr;
    }
    void TearDown() override
    {
        _CP_MENU_KILL();
        _CP_VIEW_KILL_ALL();
        gCP_INPUT_HANDLERS = {};
        gCP_DESKTOP_HANDLERS = {};
        PLAT_HL_UNINSTALL();
        CP_RES_RESET();
        while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
        TEST_RESET_CORE();
    }
    static void run() { PLAT_HL_RUN_UNTIL_IDLE([] { _Mac_EventCycle(1); }, 100); }
    static CP_RECT title(int16_t id)
    {
        CP_RECT r{};
        EXPECT_TRUE(MM_TITLE_RECT(id, &r));
        return r;
    }
    // Centre of an item of a bar menu opened below its title.
    static CP_POINT item(int16_t id, int16_t n)
    {
        const CP_RECT t = title(id);
        CP_RECT r{};
        EXPECT_TRUE(MM_ITEM_RECT(CP_MENU_GET_REF(id)->osMenu, n, t.bottom, t.left, &r));
        return {int16_t((r.top + r.bottom) / 2), int16_t(r.left + 20)};
    }
    static CP_POINT mid(const CP_RECT &r) { return {int16_t((r.top + r.bottom) / 2), int16_t((r.left + r.right) / 2)}; }
    static void key(uint8_t c) { PLAT_HL_KEY(c, 0, 0); }
};

/* ---- records -------------------------------------------------------------------- */

TEST_F(MenuTest, RecordsFromResources)
{
    CPMENU *tools = CP_MENU_GET_REF(500);
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(text(tools->title), "Tools");
    ASSERT_EQ(tools->itemCount, 5);
    EXPECT_EQ(text(tools->items[0].text), "Open");   // the ampersand goes, in the OS menu too
    EXPECT_EQ(osText(tools, 1), "Open");
    EXPECT_EQ(tools->items[0].flags, CP_MENU_IF_CMD);
    EXPECT_EQ(tools->items[0].cmdKey, 'O');
    EXPECT_EQ(tools->items[1].flags, CP_MENU_IF_SEPARATOR | CP_MENU_IF_DISABLED);
    EXPECT_EQ(tools->items[2].flags, CP_MENU_IF_CMD | CP_MENU_IF_DISABLED);
    ASSERT_NE(tools->items[3].submenu, nullptr);
    EXPECT_EQ(tools->items[3].mark, 201);
    EXPECT_EQ(tools->items[3].flags, 0);
    EXPECT_EQ(CP_MENU_GET_ID(tools->items[3].submenu), 201);
    // The bar's menus share the OS menus the bar installed.
    EXPECT_TRUE(tools->flags & CP_MENU_F_SHARED);
    EXPECT_EQ(MM_GET_HANDLE(201), tools->items[3].submenu->osMenu);

    // Every CP_MENU_GET makes a record of its own; killing a shared one
    // leaves the bar's OS menu alone.
    CPMENU *a = CP_MENU_GET(500, 0), *b = CP_MENU_GET(500, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(MEM_LLD_COUNT(gMENUS), 2u);
    EXPECT_EQ(CP_MENU_GET_REF(500), tools);   // the bar is searched first
    CP_MENU_KILL(a);
    EXPECT_EQ(gMENUS, b);
    EXPECT_EQ(MM_GET_HANDLE(500), tools->osMenu);
    EXPECT_EQ(osText(tools, 1), "Open");

    EXPECT_EQ(CP_MENU_GET(999, 0), nullptr);   // no resource
    EXPECT_EQ(CP_MENU_GET_HELPMENU(), nullptr);
    EXPECT_EQ(CP_MENU_GET_HELPMENU(), nullptr);

    // A menu naming itself as its submenu stops at the nesting limit.
    CPMENU *loop = CP_MENU_GET(203, 0);
    ASSERT_NE(loop, nullptr);
    int depth = 1;
    for (CPMENU *m = loop; m->items[0].submenu; m = m->items[0].submenu) depth++;
    EXPECT_EQ(depth, 8);
    EXPECT_TRUE(CP_CORE_MESSAGE_PENDING());
}

TEST_F(MenuTest, AppendedItems)
{
    CPMENU *m = CP_MENU_NEW(700, TEST_PSTR("A title longer than thirty-two characters"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(text(m->title), "A title longer than thirty-tw...");
    const std::string seventy(70, 'x'), sixtyThree(63, 'y');
    struct Case {
        const char *what;
        std::string in, stored;
    } cases[] = {
        {"empty: one blank", "", " "},
        {"63 characters kept", sixtyThree, sixtyThree},
        {"64 characters: 60 and dots", sixtyThree + "z", std::string(60, 'y') + "..."},
        {"70 characters: 60 and dots", seventy, std::string(60, 'x') + "..."},
    };
    int16_t n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CP_MENU_APPEND_ITEM(m, TEST_PSTR(c.in.c_str()), uint32_t(n + 100), 0);
        n++;
        ASSERT_EQ(CP_MENU_COUNT_ITEMS(m), n);
        uint8_t t[256];
        CP_MENU_GET_ITEM_TEXT(m, n, t);
        EXPECT_EQ(text(t), c.stored);
        EXPECT_EQ(osText(m, n), c.stored);
        uint32_t v = 0;
        EXPECT_EQ(CP_MENU_GET_PROPERTY(m, uint32_t(n), 1, &v), 1);
        EXPECT_EQ(v, uint32_t(n + 99));
        EXPECT_TRUE(CP_MENU_GET_ITEM_ENABLE(m, n));
    }
    uint32_t v = 0;
    EXPECT_EQ(CP_MENU_GET_PROPERTY(m, uint32_t(n + 1), 1, &v), 0);   // beyond the count
    EXPECT_EQ(CP_MENU_GET_PROPERTY(m, 1, 2, &v), 0);                  // no such property

    // "-": a disabled separator that keeps its value.
    CP_MENU_APPEND_ITEM(m, TEST_PSTR("-"), 5, 0);
    EXPECT_EQ(m->items[4].flags, CP_MENU_IF_DISABLED);
    EXPECT_EQ(m->items[4].value, 5u);
    EXPECT_FALSE(MM_IS_ITEM_ENABLED(m->osMenu, 5));
    EXPECT_FALSE(CP_MENU_GET_ITEM_ENABLE(m, 5));

    // The application translates what the OS shows (code 17, Windows to
    // Mac); the OS menu reads it back in its encoding.
    ap.appHook = [](uint16_t code, uint32_t, uint32_t, uint32_t, uint32_t d, void *p) -> uint32_t {
        if (code != 17) return 0;
        uint8_t *t = *static_cast<uint8_t **>(p);
        for (uint32_t i = 0; i < d; i++)
            if (t[i] == 0xE9) t[i] = 0x8E;   // e acute in Mac Roman
        return 0;
    };
    CP_MENU_APPEND_ITEM(m, TEST_PSTR("caf\xE9"), 0, 0);
    EXPECT_EQ(text(m->items[5].text), "caf\xE9");
    EXPECT_EQ(osText(m, 6), "caf\xE9");
    CP_MENU_APPEND_ITEM_WITH_ENCODING(m, TEST_PSTR("caf\xE9"), 0, 0, MM_ENC_WIN_LATIN1);
    EXPECT_EQ(osText(m, 7), "caf\x8E");   // taken as Windows Latin 1: not converted back

    // A submenu item: the submenu is made and installed for tracking.
    CP_MENU_APPEND_ITEM(m, TEST_PSTR("Deeper"), 9, 201);
    ASSERT_NE(m->items[7].submenu, nullptr);
    EXPECT_EQ(m->items[7].mark, 201);
    EXPECT_EQ(MM_GET_ITEM_CMD(m->osMenu, 8), MM_HIER_CMD);
    EXPECT_EQ(osText(m, 8), "Deeper");
    EXPECT_EQ(CP_MENU_GET_REF(201), CP_MENU_GET_REF(500)->items[3].submenu);   // the bar's comes first

    // Deleting moves the following items up, in the record and the OS menu.
    CP_MENU_DELETE_ITEM(m, 1);
    EXPECT_EQ(CP_MENU_COUNT_ITEMS(m), 7);
    EXPECT_EQ(MM_COUNT_ITEMS(m->osMenu), 7);
    EXPECT_EQ(m->items[0].value, 101u);
    CP_MENU_DELETE_ITEM(m, 8);   // beyond the count: nothing
    EXPECT_EQ(CP_MENU_COUNT_ITEMS(m), 7);
    EXPECT_EQ(CP_MENU_DEL_ITEMS(m), 0);
    EXPECT_EQ(CP_MENU_COUNT_ITEMS(m), 0);
    EXPECT_EQ(MM_COUNT_ITEMS(m->osMenu), 0);
    CP_MENU_KILL(m);
    EXPECT_EQ(gMENUS, nullptr);
}

// Names in Mac Cyrillic keep their bytes in the OS menu and are drawn as
// the characters iconv reads in them: a plain item, a submenu head and the
// title; a later plain text is the drawing set again.
TEST_F(MenuTest, MacCyrillicItemsAndTitleDrawAsIconvReadsThem)
{
    std::string item, head, title;
    for (int b = 0xC1; b <= 0xFF; b++) item += char(b);   // 63 bytes
    for (int b = 0x80; b <= 0xA0; b++) head += char(b);
    for (int b = 0xA1; b <= 0xC0; b++) title += char(b);
    CPMENU *m = CP_MENU_NEW(700, TEST_PSTR("T"));
    ASSERT_NE(m, nullptr);
    CP_MENU_APPEND_ITEM_WITH_ENCODING(m, TEST_PSTR(item.c_str()), 1, 0, MM_ENC_MAC_CYRILLIC);
    CP_MENU_APPEND_ITEM_WITH_ENCODING(m, TEST_PSTR(head.c_str()), 2, 201, MM_ENC_MAC_CYRILLIC);
    MM_SET_ITEM_TEXT_ENC(m->osMenu, 0, reinterpret_cast<const uint8_t *>(title.data()), int32_t(title.size()),
                         MM_ENC_MAC_CYRILLIC);
    const struct {
        int16_t item;
        const std::string &bytes;
    } cases[] = {{1, item}, {2, head}, {0, title}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_EQ(osText(m, c.item), c.bytes);
        ASSERT_EQ(MM_GET_ITEM_ENCODING(m->osMenu, c.item), CONV_ENC_MAC_CYRILLIC);
        const std::string reference = TEST_ICONV_TO_UTF8("MAC-CYRILLIC", c.bytes);
        ASSERT_FALSE(reference.empty());
        EXPECT_EQ(TEST_DRAWN_UTF8(c.bytes, MM_GET_ITEM_ENCODING(m->osMenu, c.item)), reference);
    }
    MM_SET_ITEM_TEXT(m->osMenu, 1, TEST_PSTR("plain"));
    EXPECT_EQ(MM_GET_ITEM_ENCODING(m->osMenu, 1), CONV_ENC_DRAWING);
    CP_MENU_APPEND_ITEM(m, TEST_PSTR("caf\x8E"), 3, 0);   // Mac Roman: converted, the drawing set
    EXPECT_EQ(osText(m, 3), "caf\xE9");
    EXPECT_EQ(MM_GET_ITEM_ENCODING(m->osMenu, 3), CONV_ENC_DRAWING);
    CP_MENU_KILL(m);
}

TEST_F(MenuTest, ItemChangesReachTheOsMenu)
{
    CPMENU *m = CP_MENU_GET(500, 0);
    CP_MENU_SET_ITEM_TEXT(m, 1, TEST_PSTR(std::string(70, 'o').c_str()));
    EXPECT_EQ(osText(m, 1), std::string(60, 'o') + "...");
    CP_MENU_SET_ITEM_TEXT(m, 0, TEST_PSTR("Instruments"));
    EXPECT_EQ(osText(m, 0), "Instruments");
    CP_MENU_SET_ITEM_TEXT(m, 6, TEST_PSTR("nothing"));   // beyond the count

    CP_MENU_SET_ITEM_MARK(m, 5, 0xA5);   // the record only
    EXPECT_EQ(CP_MENU_GET_ITEM_MARK(m, 5), 0xA5);
    EXPECT_EQ(MM_GET_ITEM_MARK(m->osMenu, 5), 0);
    CP_MENU_SET_ITEM_STYLE(m, 5, 1);
    EXPECT_EQ(CP_MENU_GET_ITEM_STYLE(m, 5), 1);
    EXPECT_EQ(CP_MENU_GET_ITEM_STYLE(m, 0), 0);

    CP_MENU_SET_ITEM_CMD(m, 5, 0);
    EXPECT_FALSE(m->items[4].flags & CP_MENU_IF_CMD);
    EXPECT_EQ(MM_GET_ITEM_CMD(m->osMenu, 5), 0);
    CP_MENU_SET_ITEM_CMD(m, 5, 'K');
    EXPECT_TRUE(m->items[4].flags & CP_MENU_IF_CMD);

    CP_MENU_SET_ITEM_CHECK(m, 1, 1);
    CP_MENU_SET_ITEM_CHECK(m, 5, 1);
    EXPECT_TRUE(MM_IS_ITEM_CHECKED(m->osMenu, 5));
    CP_MENU_DEL_CHECKITEMS(m);
    for (int16_t i = 1; i <= 5; i++) {
        EXPECT_FALSE(m->items[i - 1].flags & CP_MENU_IF_CHECKED) << i;
        EXPECT_FALSE(MM_IS_ITEM_CHECKED(m->osMenu, i)) << i;
    }
    EXPECT_GT(CP_MENU_GET_WIDTH(m), 60);
    CP_MENU_KILL(m);
}

/* ---- shortcuts and the switch ---------------------------------------------------- */

TEST_F(MenuTest, ShortcutsNeedCommandAlone)
{
    struct Case {
        const char *what;
        uint32_t mods;
        int16_t key;
        int32_t rc;
        uint16_t menu, item;
    } cases[] = {
        {"Command alone, the item's key", CP_MOD_CMD, 'O', 1, 500, 1},
        {"a lower-case letter is looked up upper-case", CP_MOD_CMD, 'w', 1, 500, 5},
        {"no item has the key", CP_MOD_CMD, 'q', 1, 0, 0},
        {"a disabled item is skipped", CP_MOD_CMD, 'l', 1, 0, 0},
        {"a submenu is searched after its item", CP_MOD_CMD, 'd', 1, 201, 1},
        {"Command and Shift", CP_MOD_CMD | CP_MOD_SHIFT, 'o', 0, 7, 7},
        {"Command and Control", CP_MOD_CMD | CP_MOD_CONTROL, 'o', 0, 7, 7},
        {"no Command", 0, 'o', 0, 7, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gMACOS->modifiers = c.mods;
        uint16_t menu = 7, item = 7;
        EXPECT_EQ(CP_MENU_IS_SHORTCUT(c.key, 1, 0, &menu, &item), c.rc);
        EXPECT_EQ(menu, c.menu);
        EXPECT_EQ(item, c.item);
    }
    gMACOS->modifiers = CP_MOD_CMD;
    uint16_t menu = 7, item = 7;
    CP_MENU_SET_ITEM_ENABLE(CP_MENU_GET_REF(500), 0, 0);   // a disabled menu is not searched
    EXPECT_EQ(CP_MENU_IS_SHORTCUT('o', 1, 0, &menu, &item), 1);
    EXPECT_EQ(menu, 0);
    CP_MENU_SET_ITEM_ENABLE(CP_MENU_GET_REF(500), 0, 1);
    gCORE->behaviour.keyFlags = 1;   // the library's shortcuts off
    EXPECT_EQ(CP_MENU_IS_SHORTCUT('o', 1, 0, &menu, &item), 0);
    gCORE->behaviour.keyFlags = 0;

    // The whole road: Command-W from the event queue to the application.
    gMACOS->modifiers = 0;
    CP_MENU_APPEND_ITEM(CP_MENU_GET_REF(502), TEST_PSTR("Zoom"), 42, 0);
    CP_MENU_SET_ITEM_CMD(CP_MENU_GET_REF(502), 3, 'J');
    PLAT_HL_KEY('j', 38, CP_MOD_CMD);
    run();
    EXPECT_EQ(sLog, (std::vector<std::string>{"setup", "hit 502 3 cmd 42", "menu 502 3"}));
}

TEST_F(MenuTest, MenuBarSwitchNestsAndKeepsTheCallersState)
{
    CPMENU *app = CP_MENU_GET_REF(128), *tools = CP_MENU_GET_REF(500), *view = CP_MENU_GET_REF(502),
           *win = CP_MENU_GET_REF(2005);
    CP_MENU_SET_ITEM_ENABLE(view, 0, 0);   // the caller's: stays through the switch
    auto osOn = [](CPMENU *m, int16_t i) { return MM_IS_ITEM_ENABLED(m->osMenu, i); };

    CP_MENU_SET_MENUBAR_ENABLE(0, 0);
    CP_MENU_SET_MENUBAR_ENABLE(0, 0);
    EXPECT_FALSE(osOn(tools, 0));
    EXPECT_TRUE(osOn(win, 0));                    // the Window menu stays usable
    EXPECT_TRUE(osOn(app, 0));
    EXPECT_FALSE(osOn(app, 1));                   // of the application menu only About
    EXPECT_TRUE(osOn(app, 2));
    CP_MENU_SET_ITEM_ENABLE(tools, 0, 1);         // remembered, not shown
    CP_MENU_SET_ITEM_ENABLE(app, 1, 1);
    EXPECT_FALSE(osOn(tools, 0));
    EXPECT_FALSE(osOn(app, 1));
    EXPECT_TRUE(CP_MENU_GET_ITEM_ENABLE(tools, 0));
    CP_MENU_SET_MENUBAR_ENABLE(1, 0);             // the inner switch-on: still off
    EXPECT_FALSE(osOn(tools, 0));
    EXPECT_FALSE(osOn(app, 1));
    CP_MENU_SET_MENUBAR_ENABLE(1, 0);
    EXPECT_TRUE(osOn(tools, 0));
    EXPECT_TRUE(osOn(app, 1));
    EXPECT_FALSE(osOn(view, 0));
    CP_MENU_SET_MENUBAR_ENABLE(1, 0);             // one switch-on too many: nothing
    EXPECT_EQ(ap.menuBar->offCount, 0);
    CP_MENU_SET_MENUBAR_ENABLE(0, 0);
    EXPECT_EQ(ap.menuBar->offCount, 1);
    CP_MENU_SET_MENUBAR_ENABLE(1, 0);

    // All menus, the Window menu included.
    CP_MENU_SET_MENUBAR_ENABLE(0, 1);
    EXPECT_FALSE(osOn(win, 0));
    EXPECT_FALSE(osOn(app, 0));
    CP_MENU_SET_MENUBAR_ENABLE(1, 1);
    EXPECT_TRUE(osOn(win, 0));
    EXPECT_TRUE(osOn(app, 0));

    // Switched off for the dialog way and on for all: About is not kept off.
    CP_MENU_SET_MENUBAR_ENABLE(0, 0);
    CP_MENU_SET_MENUBAR_ENABLE(1, 1);
    EXPECT_TRUE(osOn(app, 1));
    EXPECT_FALSE(app->items[0].flags & CP_MENU_IF_SWITCHED);
}

/* ---- tracking ------------------------------------------------------------------- */

TEST_F(MenuTest, ClickOnTheBarAndReleaseOnAnItemReachTheApplication)
{
    CP_MENU_APPEND_ITEM(CP_MENU_GET_REF(500), TEST_PSTR("Extra"), 77, 0);
    const CP_RECT t = title(500);
    uint32_t titleDuringHit = 0;
    sOnHit = [&] { titleDuringHit = PLAT_HL_PIXEL(int16_t(t.top + 2), int16_t(t.left + 2)) & 0xFFFFFF; };
    const CP_POINT extra = item(500, 6);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, int16_t(t.top + 5), int16_t(t.left + 5), 1, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, extra.v, extra.h, 0, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, extra.v, extra.h, 1, 0);
    run();
    EXPECT_EQ(sLog, (std::vector<std::string>{"setup", "hit 500 6 cmd 77", "menu 500 6"}));
    EXPECT_EQ(titleDuringHit, kHilitePixel);   // the title stays lit until the hit is handled
    EXPECT_EQ(MM_HILITED(), 0);
    EXPECT_NE(PLAT_HL_PIXEL(int16_t(t.top + 2), int16_t(t.left + 2)) & 0xFFFFFF, kHilitePixel);
    EXPECT_EQ(PLAT_HL_PIXEL(extra.v, extra.h), PLAT_HL_PIXEL(700, 700));   // the menu is gone
}

TEST_F(MenuTest, ReleasesThatChooseNothing)
{
    struct Case {
        const char *what;
        std::function<void()> events;
    } cases[] = {
        {"on a separator", [] { PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, item(500, 2).v, item(500, 2).h, 1, 0); }},
        {"on a disabled item", [] { PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, item(500, 3).v, item(500, 3).h, 1, 0); }},
        {"on a submenu's item", [] { PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, item(500, 4).v, item(500, 4).h, 1, 0); key(27); }},
        {"off the menu", [] { PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, 600, 600, 1, 0); }},
        {"on the title, then Escape", [] { PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, 5, title(500).left + 5, 1, 0); key(27); }},
        {"on the title, then a click outside", [] {
             PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, 5, title(500).left + 5, 1, 0);
             PLAT_HL_CLICK(600, 600, 1, 0);
         }},
        {"on the title, then a click on it", [] {
             PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, 5, title(500).left + 5, 1, 0);
             PLAT_HL_CLICK(5, title(500).left + 5, 1, 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sLog.clear();
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, 5, int16_t(title(500).left + 5), 1, 0);
        c.events();
        run();
        EXPECT_EQ(sLog, std::vector<std::string>{"setup"});
        EXPECT_EQ(MM_HILITED(), 0);
        EXPECT_EQ(PLAT_EVENTS_PENDING(), 0);
    }
}

TEST_F(MenuTest, KeysWalkTheMenus)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> keys;
        const char *hit;
    } cases[] = {
        {"down skips the separator and the disabled item", {31, 31, 31, 13}, "hit 500 5 cmd 0"},
        {"up wraps to the last item", {30, 3}, "hit 500 5 cmd 0"},
        {"right opens the submenu on its first item", {31, 31, 29, 13}, "hit 201 1 cmd 0"},
        {"left closes the submenu again", {31, 31, 29, 28, 30, 13}, "hit 500 1 cmd 0"},
        {"right off a plain item: the next menu", {31, 29, 31, 31, 13}, "hit 502 2 cmd 0"},
        {"left twice: the one before, wrapping round", {28, 28, 31, 13}, "hit 2005 1 cmd 0"},
        {"return with nothing chosen", {13}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sLog.clear();
        PLAT_HL_CLICK(5, int16_t(title(500).left + 5), 1, 0);   // released on the title: stays open
        for (uint8_t k : c.keys) key(k);
        run();
        ASSERT_GE(sLog.size(), 1u);
        EXPECT_EQ(sLog[0], "setup");
        if (c.hit) {
            ASSERT_GE(sLog.size(), 2u);
            EXPECT_EQ(sLog[1], c.hit);
        } else {
            EXPECT_EQ(sLog.size(), 1u);
        }
    }
}

TEST_F(MenuTest, OpenMenuPixels)
{
    const CP_RECT t = title(500);
    const CP_POINT open = item(500, 1), sweep = item(500, 5);
    std::vector<uint32_t> seen;
    sOnKeyUp = [&] {
        seen = {PLAT_HL_PIXEL(int16_t(t.top + 2), int16_t(t.left + 2)) & 0xFFFFFF,
                PLAT_HL_PIXEL(open.v, int16_t(open.h - 16)) & 0xFFFFFF,
                PLAT_HL_PIXEL(sweep.v, int16_t(sweep.h - 16)) & 0xFFFFFF};
        sOnKeyUp = nullptr;
    };
    PLAT_HL_CLICK(5, int16_t(t.left + 5), 1, 0);
    key(31);   // Open lit
    key(27);
    run();
    EXPECT_EQ(seen, (std::vector<uint32_t>{kHilitePixel, kHilitePixel, 0xFFFFFF}));
}

TEST_F(MenuTest, PopUpWithASubmenu)
{
    CPMENU *m = CP_MENU_GET(500, 0);
    CPMENU *sub = m->items[3].submenu;
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(m->flags & CP_MENU_F_SHARED);   // the bar's OS menu: never taken out of the list
    // The pop-up's top left lies just right of and below the point.
    const int16_t top = 301, left = 301;
    CP_RECT more{}, deep{};
    ASSERT_TRUE(MM_ITEM_RECT(m->osMenu, 4, top, left, &more));
    ASSERT_TRUE(MM_ITEM_RECT(sub->osMenu, 2, int16_t(more.top - 4), int16_t(left + MM_GET_WIDTH(m->osMenu) - 2), &deep));
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, mid(more).v, mid(more).h, 0, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, mid(deep).v, mid(deep).h, 0, 0);
    PLAT_HL_CLICK(mid(deep).v, mid(deep).h, 1, 0);
    PLAT_EVENT cmd;
    cmd.kind = PLAT_EV_COMMAND;   // not the menu's: handled after it
    cmd.aeID = 0x61626F75;
    PLAT_POST_EVENT(cmd);
    uint16_t chosenMenu = 0;
    EXPECT_EQ(CP_MENU_POPUP(m, (300u << 16) | 300u, 0, &chosenMenu), 2);
    EXPECT_EQ(chosenMenu, 201);
    EXPECT_EQ(gMACOS->popupActive, 0u);
    EXPECT_EQ(MM_GET_HANDLE(201), CP_MENU_GET_REF(500)->items[3].submenu->osMenu);   // the bar's again
    EXPECT_EQ(PLAT_EVENTS_PENDING(), 1);
    PLAT_FLUSH_EVENTS();

    CP_MENU_KILL(m);

    // A menu of its own, with an item at the point: pressed and released
    // there, it is chosen; afterwards the menu is out of the list again.
    m = CP_MENU_NEW(700, TEST_PSTR("Pop"));
    CP_MENU_APPEND_ITEM(m, TEST_PSTR("One"), 1, 0);
    CP_MENU_APPEND_ITEM(m, TEST_PSTR("Two"), 2, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, 200, 410, 1, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, 200, 410, 1, 0);
    EXPECT_EQ(CP_MENU_POPUP(m, (200u << 16) | 400u, 2, nullptr), 2);
    EXPECT_EQ(MM_GET_HANDLE(700), nullptr);
    EXPECT_EQ(CP_MENU_POPUP(nullptr, 0, 0, nullptr), 0);
    CP_MENU_KILL(m);
}

}  // namespace
