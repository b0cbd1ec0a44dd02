// The View menu filled by the top window and the File items decided by
// it, on the headless desktop with the application's menu bar.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "keld_paths.h"
#include "app/appl.h"
#include "ui/app/uiapp.h"
#include "ui/app/applmenu.h"
#include "core/core.h"
#include "core/desktop.h"
#include "core/input.h"
#include "core/resources.h"
#include "core/strings.h"
#include "gui/gui.h"
#include "gui/menu.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "platform/headless.h"
#include "support/support.h"

namespace {

// Shared between a test and viewHook through the window's user pointer: the test sets items before
// the window opens, and the hook adds to chosen for the test to check afterwards.
struct Seen {
    int32_t items = 0;          // View items the window appends
    std::vector<uintptr_t> chosen;
};

// Answers the two messages the application sends to the top window and passes the rest to the
// standard handler. Returning 1 marks a message as handled.
uint32_t viewHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    Seen *seen = static_cast<Seen *>(user);
    if (msg == int16_t(KELD_APPL_WM_VIEW_SETUP)) {
        // Counts from 1, so the values run 101, 102 and match the item positions. With items at 2
        // this gives "Large" with value 101, ticked, and "Small" with 102, not ticked. With items
        // at 0 nothing is appended, yet the message still counts as handled.
        for (int32_t i = 1; i <= seen->items; i++) {
            uint8_t t[32];
            STR_C2P(i == 1 ? "Large" : "Small", t);
            EXPECT_EQ(KELD_APPL_MENU_VIEW_ITEM_APPEND(t, uint32_t(100 + i), i == 1), 1);
        }
        return 1;
    }
    if (msg == int16_t(KELD_APPL_WM_VIEW_CHOSEN)) {
        // b carries the value given when the item was appended, not its position in the menu.
        seen->chosen.push_back(b);
        return 1;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, index, e, reinterpret_cast<void *>(b));
}

class AppMenus : public ::testing::Test {
protected:
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CP_CORE_CREATE();
        gMACOS->idleInterval = 0.01;
        PLAT_HL_INSTALL(nullptr, 0);
        _CP_DESKTOP_INIT();
        CP_RES_RESET();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
        CP_GUI_REGISTER();
        _CP_VIEW_INIT();
        _CP_WIND_INIT();
        KELD_APPL_REGISTER();
        KELD_UI_APP_REGISTER();
        STDSetAppParams();
        _CP_MENU_INIT();
        // The menus can be looked up only after _CP_MENU_INIT. A failed ASSERT here skips the test
        // body, but TearDown still runs.
        view = CP_MENU_GET_REF(int16_t(KELD_APPL_MENU_VIEW));
        file = CP_MENU_GET_REF(int16_t(KELD_APPL_MENU_FILE));
        ASSERT_NE(view, nullptr);
        ASSERT_NE(file, nullptr);
    }
    void TearDown() override
    {
        _CP_MENU_KILL();
        _CP_WIND_KILL_ALL();
        _CP_VIEW_KILL_ALL();
        _CP_VIEW_KILL();
        // Both handler tables are emptied so that nothing registered by this fixture is called in
        // the next test.
        gCP_INPUT_HANDLERS = {};
        gCP_DESKTOP_HANDLERS = {};
        PLAT_HL_UNINSTALL();
        CP_RES_RESET();
        TEST_RESET_CORE();
    }
    std::vector<std::string> viewTexts()
    {
        std::vector<std::string> out;
        // Menu items are numbered from 1, so the count itself is a valid index.
        for (int32_t i = 1; i <= CP_MENU_COUNT_ITEMS(view); i++) {
            uint8_t t[256];
            CP_MENU_GET_ITEM_TEXT(view, i, t);
            // The text is a Pascal string: t[0] holds the length and the characters start at t[1].
            // The 256 bytes hold the longest one, 255 characters and the length byte.
            out.emplace_back(reinterpret_cast<char *>(t + 1), t[0]);
        }
        return out;
    }
    CPMENU *view = nullptr, *file = nullptr;
};

}  // namespace

TEST_F(AppMenus, NoTopWindowLeavesTheLastViewItemAndDisablesFileItems)
{
    uint8_t t[8];
    STR_C2P("Late", t);
    // Appending works only while the window answers the set-up message; the same call returns 1
    // inside viewHook.
    EXPECT_EQ(KELD_APPL_MENU_VIEW_ITEM_APPEND(t, 1, 0), 0) << "outside the set-up";
    KELD_APPL_MENU_ENABLE();
    EXPECT_EQ(viewTexts(), (std::vector<std::string>{"No View Options"}));
    EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(view, 1), 0);
    for (int32_t item : {1, 2, 3, 5, 6, 8, 9}) EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(file, item), 0) << item;
    EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(file, 14), 1) << "quit stays";
}

TEST_F(AppMenus, TheTopWindowFillsTheViewMenuAndGetsItsChoice)
{
    for (const int32_t items : {0, 2}) {
        SCOPED_TRACE(items);
        Seen seen;
        seen.items = items;
        // The window keeps a pointer to seen, which lives for one round of the loop, so the window
        // is killed at the end of the same round.
        CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, viewHook, &seen, 0, nullptr, KELD_APPL_CLASS_NAVIGATOR);
        ASSERT_NE(w, nullptr);
        CP_WIND_SHOW(w);
        ASSERT_EQ(CP_WIND_GET_TOP_WINDOW(), w);
        KELD_APPL_MENU_ENABLE();
        KELD_APPL_MENU_ENABLE();   // set up twice: the items do not pile up
        if (items == 0) {
            EXPECT_EQ(viewTexts(), (std::vector<std::string>{"No View Options"}));
        } else {
            // The window's items come first, then a separator and the permanent last item. That
            // makes four, with the separator as item 3, which must be disabled.
            EXPECT_EQ(viewTexts(), (std::vector<std::string>{"Large", "Small", "-", "No View Options"}));
            EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(view, 1), 1);
            // The items array counts from 0 while the menu calls count from 1, so items[0] is item
            // 1.
            EXPECT_TRUE(view->items[0].flags & CP_MENU_IF_CHECKED) << "the first is ticked";
            EXPECT_FALSE(view->items[1].flags & CP_MENU_IF_CHECKED);
            EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(view, 3), 0);
            // The 2 is the item's position. The window must receive 102, the value appended with
            // it.
            STDHandleMenu(KELD_APPL_MENU_VIEW, 2);
            EXPECT_EQ(seen.chosen, (std::vector<uintptr_t>{102}));
        }
        EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(view, CP_MENU_COUNT_ITEMS(view)), 0);
        // The navigator imports and exports; item 2 is another class's; New
        // and Find wait for a subsystem that answers them.
        for (int32_t item : {3, 8, 9}) EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(file, item), 1) << item;
        for (int32_t item : {1, 2, 5, 6}) EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(file, item), 0) << item;
        CPMENU *edit = CP_MENU_GET_REF(int16_t(KELD_APPL_MENU_EDIT));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(edit, 12), 0);
        // The whole table is saved and put back at the end of the round, because the next round
        // again expects New, Save and Find to be disabled at first.
        const KELD_APPL_GUI_HANDLERS saved = gKELD_APPL_GUI;
        gKELD_APPL_GUI.fileNewFor = [](CPWIND *) -> int32_t { return 1; };
        gKELD_APPL_GUI.editFind = [] {};
        gKELD_APPL_GUI.fileSaveFor = [](CPWIND *) -> int32_t { return 1; };
        KELD_APPL_MENU_ENABLE();
        EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(file, 1), 1);
        EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(file, 5), 1) << "a window with unsaved changes saves";
        // fileSaveFor enables item 5 alone; item 6 must not follow it.
        EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(file, 6), 0);
        EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(edit, 12), 1);
        gKELD_APPL_GUI = saved;
        CP_WIND_KILL(w);
    }
}

// About and Preferences wait while one of their commands runs.
TEST_F(AppMenus, AboutAndPreferencesWaitWhileACommandRuns)
{
    CPMENU *apple = CP_MENU_GET_REF(128), *edit = CP_MENU_GET_REF(130);
    ASSERT_NE(apple, nullptr);
    ASSERT_NE(edit, nullptr);
    // Busy comes first and idle second, so the second round shows that the items are enabled
    // again. It also leaves commandBusy at 0.
    for (const uint8_t busy : {uint8_t(1), uint8_t(0)}) {
        SCOPED_TRACE(busy);
        gMACOS->commandBusy = busy;
        KELD_APPL_MENU_ENABLE();
        EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(apple, 1), busy ? 0 : 1);
        EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(edit, 14), busy ? 0 : 1);
    }
}
