// The connections menu follows the connection manager's list: made with
// it, an item per connection in order, rows deleted, gone with the list.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "comm/serial.h"
#include "commui/commui_world.h"
#include "commui/sermenu.h"
#include "core/shell.h"
#include "gui/menu.h"

namespace {

namespace fs = std::filesystem;

struct SerialMenu : CommuiWorld {
    std::string dir;
    void SetUp() override
    {
        CommuiWorld::SetUp();
        // Ends any connection list still standing, so the test starts with no menu and its own
        // C_INIT makes both.
        _C_KILL(0);
        dir = TEST_TEMP_DIR("commui-sermenu");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        // Created out of name order, so the expected "ttyA0,ttyB1" does not simply repeat the
        // order of creation.
        for (const char *port : {"ttyB1", "ttyA0"}) fs::create_directories(dir + "/sys/" + port + "/device");
        fs::create_directories(dir + "/dev");
        C_SET_PORT_FOLDERS((dir + "/sys").c_str(), (dir + "/dev").c_str());
    }
    void TearDown() override
    {
        _C_KILL(0);
        C_SET_PORT_FOLDERS("/sys/class/tty", "/dev");
        // settingsDir points into dir's buffer, which dies with the fixture, so the pointer must
        // not outlive it.
        gSHELL_OPTIONS = {};
        CommuiWorld::TearDown();
    }
    static std::string items()
    {
        CPMENU *m = C_GET_MENU();
        if (!m) return "<none>";
        std::string s;
        for (int16_t i = 1; i <= CP_MENU_COUNT_ITEMS(m); i++) {
            uint8_t t[256];
            CP_MENU_GET_ITEM_TEXT(m, i, t);
            s += (i > 1 ? "," : "") + pstr(t);
        }
        return s;
    }
};

TEST_F(SerialMenu, FollowsTheConnectionList)
{
    ASSERT_EQ(C_GET_MENU(), nullptr);
    ASSERT_TRUE(C_INIT());
    EXPECT_EQ(items(), "ttyA0,ttyB1");
    C_SYSTEM *sys = C_GETSYSPTR();
    ASSERT_TRUE(C_PREF_ADD_PORT(sys));
    ASSERT_TRUE(C_PREF_ADD_PORT(sys));
    // A new port is named after the count before it was added: two rows give COM2, three give
    // COM3.
    EXPECT_EQ(items(), "ttyA0,ttyB1,COM2,COM3");
    // Rows count from 0, so row 2 is COM2, the menu's third item; COM3 moves up but keeps its
    // name.
    ASSERT_TRUE(C_PREF_DEL_PORT(sys, 2));
    EXPECT_EQ(items(), "ttyA0,ttyB1,COM3");
    EXPECT_FALSE(C_PREF_DEL_PORT(sys, 1));   // the first two rows stay, and so do their items
    EXPECT_EQ(items(), "ttyA0,ttyB1,COM3");
    _C_KILL(0);
    EXPECT_EQ(C_GET_MENU(), nullptr);
}

} // namespace
