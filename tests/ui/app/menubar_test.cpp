// The application's own menu bar from its resource file: File and Edit
// as STDHandleMenu numbers them, and File > Quit chosen with the mouse.
#include <gtest/gtest.h>

#include "keld_paths.h"
#include "app/appl.h"
#include "ui/app/uiapp.h"
#include "core/core.h"
#include "core/desktop.h"
#include "core/input.h"
#include "core/resources.h"
#include "gui/gui.h"
#include "gui/menu.h"
#include "gui/menumgr.h"
#include "gui/view.h"
#include "platform/headless.h"
#include "support/support.h"

// Brings up the desktop, resources and menus on the headless platform and checks the menu numbers
// and command keys that come out of the resource folder. It then plays a press, a move and a
// release at points taken from the menu manager's own rectangles, and pumps the event loop. The
// result is read from globals. Since there is no fixture, the tail of the test takes the state
// down by hand.
TEST(AppMenuBar, FileQuitChosenFromTheDrawnBarQuits)
{
    TEST_RESET_CORE();
    _CP_CORE_CREATE();
    gMACOS->idleInterval = 0.01;
    PLAT_HL_INSTALL(nullptr, 0);
    _CP_DESKTOP_INIT();
    CP_GUI_REGISTER();
    _CP_VIEW_INIT();
    CP_RES_RESET();
    ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
    KELD_APPL_REGISTER();
    KELD_UI_APP_REGISTER();
    STDSetAppParams();
    // The user answers the quit question with yes.
    static int asked;
    // A lambda without captures can still reach a static, which keeps its value if the test is
    // repeated in one process, so it is zeroed here.
    asked = 0;
    gKELD_APPL_UI.askQuestion = [](const uint8_t *, uint32_t, int32_t) { return ++asked, 1; };
    _CP_MENU_INIT();
    ASSERT_NE(ap.menuBar, nullptr);

    // Zeros stand in for menus that are absent, so a shorter bar fails the comparisons below.
    int16_t ids[3] = {0, 0, 0}, n = 0;
    for (CPMENU *m = ap.menuBar->menus; m && n < 3; m = m->next) ids[n++] = m->menuID;
    EXPECT_EQ(ids[0], 128);
    EXPECT_EQ(ids[1], 129);
    EXPECT_EQ(ids[2], 130);
    CPMENU *file = CP_MENU_GET_REF(129), *edit = CP_MENU_GET_REF(130);
    ASSERT_EQ(CP_MENU_COUNT_ITEMS(file), 14);
    ASSERT_EQ(CP_MENU_COUNT_ITEMS(edit), 14);
    // The array counts from 0 and item numbers from 1: items[13] is the item 14 whose rectangle is
    // asked for below.
    EXPECT_EQ(file->items[13].cmdKey, 'Q');
    EXPECT_EQ(edit->items[4].cmdKey, 'C');   // item 5 sends Copy
    ASSERT_NE(CP_MENU_GET(2006, 0), nullptr);   // the context Edit menu is there too

    CP_RECT t{}, quit{};
    ASSERT_TRUE(MM_TITLE_RECT(129, &t));
    ASSERT_TRUE(MM_ITEM_RECT(file->osMenu, 14, t.bottom, t.left, &quit));
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, int16_t(t.top + 5), int16_t(t.left + 5), 1, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, int16_t(quit.top + 3), int16_t(quit.left + 10), 0, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, int16_t(quit.top + 3), int16_t(quit.left + 10), 1, 0);
    PLAT_HL_RUN_UNTIL_IDLE([] { _Mac_EventCycle(1); }, 50);
    EXPECT_EQ(ap.running, 0);
    EXPECT_EQ(gKELD_APPL_QUIT, 1);
    EXPECT_EQ(asked, 1);
    _KELD_APPL_UNREGISTER();

    gKELD_APPL_QUIT = 0;
    _CP_MENU_KILL();
    _CP_VIEW_KILL_ALL();
    gCP_INPUT_HANDLERS = {};
    gCP_DESKTOP_HANDLERS = {};
    PLAT_HL_UNINSTALL();
    CP_RES_RESET();
    TEST_RESET_CORE();
}
