// The device chooser on a real device-server stand-in: what the dialog
// shows and how a person at it is answered.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/rowview.h"
#include "core/strings.h"
#include "gui/element.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "devices/devman_peer.h"
#include "support/appgui.h"
#include "support/support.h"
#include "ui/devices/devmandlg.h"
#include "ui/devices/uidevices.h"

// The stand-in, run only in the child.
TEST(DevmanStandIn, DISABLED_Serve) { DEVMAN_STAND_IN_SERVE(); }

namespace {

// What the chooser showed and how the script went.
struct ChooserSeen {
    uint16_t columns = 0;
    uint16_t widths[2] = {};
    bool refusedOk = false;
    std::string title;
    int step = 0;
};
ChooserSeen sChooserSeen;
int32_t sChooserPick;   // the row to pick after a refused OK; -1: cancel

// The person at the chooser: OK with nothing chosen (refused: the dialog
// stays), then the row, then OK; or Cancel.
void chooserPerson(uint32_t)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (!d || d->hook != _DEVMAN_CL_CHOOSER_HOOK) return;
    N_RV *rv = N_RV_OF(_CP_ELEMENT_GET(d, DEVMAN_CL_CHOOSER_LIST));
    ChooserSeen &s = sChooserSeen;
    if (s.step == 0) {
        s.columns = rv->columnCount;
        s.title = d->view ? STR_TEXT(d->view->title) : "";
        s.widths[0] = rv->slots[0].width;
        s.widths[1] = rv->slots[1].width;
        if (sChooserPick < 0) {
            CP_WIND_HIT_ELEMENT(d, DEVMAN_CL_CHOOSER_CANCEL);
            return;
        }
        s.step = 1;
        CP_WIND_HIT_ELEMENT(d, DEVMAN_CL_CHOOSER_OK);
        return;
    }
    if (s.step == 1) {
        s.refusedOk = true;   // still open after OK without a row
        s.step = 2;
        N_RV_SELECT_ITEM(rv, uint32_t(sChooserPick));
        CP_WIND_HIT_ELEMENT(d, DEVMAN_CL_CHOOSER_OK);
    }
}

struct DevmanChooser : ::testing::Test {
    std::unique_ptr<DevmanServer> server;
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        KELD_UI_DEVICES_REGISTER();   // the host dialog and the chooser
        ASSERT_TRUE(CLS_INIT());
        server = std::make_unique<DevmanServer>("ui_devices_tests");
        ASSERT_NE(server->port, 0);
        sChooserSeen = {};
        ASSERT_NE(CP_CORE_HOOK_REGISTER(chooserPerson, 0, 1 | 2 | 0x10, nullptr), 0u);
    }
    void TearDown() override
    {
        while (gCLSC) CLS_CLIENT_KILL(gCLSC);
        _CLS_KILL(0);
        TEST_APP_GUI_DOWN();
        server.reset();
    }
};

}  // namespace

// The chooser on a server's list: two columns; OK is refused until a row
// is chosen; the chosen device's id and name come back; cancelling gives
// 0. The temporary connection goes either way.
TEST_F(DevmanChooser, ListsTheServersDevicesAndNeedsARow)
{
    CLS_ADR adr;
    CLS_ADR_INIT(&adr);
    adr.kind = CLS_ADR_KIND_TCPIP;
    STR_C2P("127.0.0.1", adr.host);
    adr.port = int16_t(server->port);
    uint8_t name[64] = {};
    sChooserPick = 1;
    EXPECT_EQ(DEVMAN_CL_SELECT_DEVICE(nullptr, N_RV_NONE, name, &adr), kRouter) << TEST_FILED_MESSAGES();
    EXPECT_EQ(STR_TEXT(name), "Router");
    EXPECT_EQ(sChooserSeen.columns, 2);
    EXPECT_EQ(sChooserSeen.widths[0], 100);
    EXPECT_EQ(sChooserSeen.widths[1], 200);
    EXPECT_TRUE(sChooserSeen.refusedOk);
    EXPECT_EQ(gCLSC, nullptr);

    sChooserSeen = {};
    sChooserPick = -1;
    EXPECT_EQ(DEVMAN_CL_SELECT_DEVICE(nullptr, 0, name, &adr, TEST_PSTR("Select Device")), 0u);
    EXPECT_EQ(sChooserSeen.columns, 2);
    EXPECT_EQ(sChooserSeen.title, "Select Device") << "the caller's title";
    EXPECT_EQ(gCLSC, nullptr);
}
