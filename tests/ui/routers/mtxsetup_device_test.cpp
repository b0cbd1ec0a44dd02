// The setup dialog's "Select Device" against the device-server stand-in:
// the client starts under the name "MTX", the chooser is asked with the
// title "Select Device" over the server of the prefs' connection, and the
// device it returns is stored in the dialog's copy.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comm/client.h"
#include "comm/pipe.h"
#include "core/shell.h"
#include "core/strings.h"
#include "devices/devman_peer.h"
#include "devices/devmancl.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "routers/mtx.h"
#include "support/appgui.h"
#include "support/support.h"
#include "ui/routers/mtxsetup.h"
#include "ui/routers/rtr_handlers.h"

// The DISABLED_ prefix keeps this out of an ordinary run; it serves only when disabled tests are
// asked for explicitly.
TEST(DevmanStandIn, DISABLED_Serve) { DEVMAN_STAND_IN_SERVE(); }

namespace {

std::string sChooserTitle;

struct SelectDevice : ::testing::Test {
    std::unique_ptr<DevmanServer> server;
    std::string dir;
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        dir = TEST_TEMP_DIR("mtxsetup_device");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        ASSERT_TRUE(CLS_INIT());
        server = std::make_unique<DevmanServer>("ui_routers_tests");
        ASSERT_NE(server->port, 0);
        sChooserTitle.clear();
        // The chooser answers with an index into the offered list, not with a device id, and with
        // -1 when kRouter is not listed. The title may be null, which is recorded as an empty
        // string.
        gDEVMAN_CL_WINDOWS.chooser = [](const std::vector<DEVMAN_CL_ENTRY> &devices, uint32_t, const uint8_t *title) {
            sChooserTitle = title ? STR_TEXT(title) : "";
            for (size_t i = 0; i < devices.size(); i++)
                if (devices[i].deviceId == kRouter) return int32_t(i);
            return int32_t(-1);
        };
    }
    void TearDown() override
    {
        gDEVMAN_CL_WINDOWS = {};
        // The device client exists only if the test got as far as starting it. The clients still
        // listed go next, and the client layer after them.
        if (gDEVMANCL) _DEVMAN_CL_KILL(0);
        while (gCLSC) CLS_CLIENT_KILL(gCLSC);
        _CLS_KILL(0);
        TEST_ROUTERS_HANDLERS_CLEAR();
        gSHELL_OPTIONS = {};
        TEST_FILED_MESSAGES();
        TEST_APP_GUI_DOWN();
        // The server outlasts its clients, so none of them is shut down against a peer that has
        // already gone.
        server.reset();
    }
};

TEST_F(SelectDevice, TheChosenDeviceGoesIntoTheCopy)
{
    // The dialog works on this block through a pointer, so the window has to be killed before the
    // block leaves scope.
    MTX_SETUP_BLOCK block{};
    MTX_INIT_PREFS(&block.prefs);
    // The dialog enables its device button for type 23.
    block.prefs.type = 23;
    block.prefs.connection = server->address();
    CPWIND *w = CP_WIND_NEW_EXT(MTX_SETUP_DLOG, CP_VIEW_K_DOCUMENT, _MTX_EDIT_PREFS_DLG, &block, 0, nullptr, 0);
    ASSERT_NE(w, nullptr);
    CP_WIND_HIT_ELEMENT(w, MTX_SETUP_E_SELECT_DEVICE);
    EXPECT_EQ(block.prefs.deviceServer, kRouter) << TEST_FILED_MESSAGES();
    EXPECT_EQ(sChooserTitle, "Select Device");
    ASSERT_NE(gDEVMANCL, nullptr);
    EXPECT_EQ(STR_TEXT(gDEVMANCL->name), "MTX");
    CP_WIND_KILL(w);
}

}  // namespace
