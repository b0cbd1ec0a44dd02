// The slot-server driver's windows on the headless screen: the setup dialog
// answered by a scripted person (OK stores the slot and the log flag,
// Cancel nothing), and the chassis monitor of two slots against the python
// chassis of vsr_peer.py on a pseudo-terminal, showing what it reported.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/codes.h"
#include "core/core.h"
#include "core/shell.h"
#include "core/strings.h"
#include "devices/vsr.h"
#include "devices/vsr_fixture.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "support/appgui.h"
#include "ui/devices/uidevices.h"
#include "ui/devices/vsrwin.h"

using namespace vtr_test;

namespace {

std::string vsrText(CPWIND *w, uint16_t index)
{
    uint8_t t[256] = {0};
    N_TN_GETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, index)), t);
    return STR_TEXT(t);
}

std::function<void(CPWIND *)> sVsrPerson;
void vsrPerson(uint32_t)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (!d || d->hook != _VSR_SETUP_HOOK || !sVsrPerson) return;
    const auto person = std::move(sVsrPerson);
    sVsrPerson = nullptr;
    person(d);
}

// The person at the network questions: each answer in turn ("" cancels).
std::vector<std::string> sVsrAnswers;
std::vector<std::string> sVsrPresets;
void vsrAnswerer(uint32_t)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (!d || d->hook != _CP_STDDLG_ASK_STRING_HOOK || sVsrAnswers.empty()) return;
    const std::string answer = sVsrAnswers.front();
    sVsrAnswers.erase(sVsrAnswers.begin());
    N_TN *t = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(d->elements, 4));
    uint8_t shown[256] = {0};
    N_TN_GETTEXT(t, shown);
    sVsrPresets.push_back(STR_TEXT(shown));
    if (answer.empty()) {
        CP_WIND_HIT_ELEMENT(d, 3);   // Cancel
        return;
    }
    uint8_t p[256];
    STR_C2P(answer.c_str(), p);
    N_TN_SETTEXT(t, p);
    CP_WIND_HIT_ELEMENT(d, 1);
}

struct VsrSetup : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        KELD_UI_DEVICES_REGISTER();
        ASSERT_NE(CP_CORE_HOOK_REGISTER(vsrPerson, 0, 1 | 2 | 0x10, nullptr), 0u);
    }
    void TearDown() override
    {
        sVsrPerson = nullptr;
        gVSR_HANDLERS = {};
        TEST_APP_GUI_DOWN();
    }
};

struct VsrMonitor : ::testing::Test, VsrLine {
    VSR_SLOT *a = nullptr, *b = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        KELD_UI_DEVICES_REGISTER();
        _CLS_KILL(0);
        _C_KILL(0);
        sVsrAnswers.clear();
        sVsrPresets.clear();
        ASSERT_NE(CP_CORE_HOOK_REGISTER(vsrAnswerer, 0, 1 | 2 | 0x10, nullptr), 0u);
    }
    void TearDown() override
    {
        VSR_KILL(&a);
        VSR_KILL(&b);
        _C_KILL(0);
        _CLS_KILL(0);
        down();
        gVSR_HANDLERS = {};
        TEST_APP_GUI_DOWN();
    }
};

}  // namespace

TEST_F(VsrSetup, OkStoresTheSlotAndTheLogFlagAndCancelNothing)
{
    VSR_PREFS prefs;
    VSR_INIT_PREFS(&prefs);
    for (const uint16_t button : {VSR_EL_CANCEL, VSR_EL_OK}) {
        SCOPED_TRACE(button);
        std::string shown;
        sVsrPerson = [&](CPWIND *d) {
            uint8_t title[256] = {0};
            CP_WIND_GET_PROPERTY(d, CP_WIND_P_TITLE, title);
            shown = STR_TEXT(title) + "|" + vsrText(d, VSR_EL_SLOT) + "|" +
                    std::to_string(CP_ELEMENT_GETVAL(d, VSR_EL_LOG));
            uint8_t p[8];
            STR_C2P("4", p);
            N_TN_SETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(d->elements, VSR_EL_SLOT)), p);
            CP_WIND_HIT_ELEMENT(d, VSR_EL_LOG);
            CP_WIND_HIT_ELEMENT(d, button);
        };
        VSR_PREFS edited = prefs;
        EXPECT_EQ(VSR_EDIT_PREFS(&edited), button == VSR_EL_OK ? 1 : 0);
        EXPECT_FALSE(sVsrPerson) << "the dialog came up";
        EXPECT_EQ(shown, "VSR Setup:|1|0");
        EXPECT_EQ(edited.slot, button == VSR_EL_OK ? 4 : 1);
        EXPECT_EQ(edited.log, button == VSR_EL_OK ? 1 : 0);
    }
}

// Two slots of one chassis share one window; on an idle after the chassis
// changed it shows the version, address, boards, disk figures and lamps.
TEST_F(VsrMonitor, ShowsTheChassisOfEverySlot)
{
    ASSERT_TRUE(upVsr("vsrmon"));
    say("disk 3 1000 250");
    prefs.slot = 1;
    a = VSR_NEW(&prefs, nullptr, 0);
    prefs.slot = 2;
    b = VSR_NEW(&prefs, nullptr, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    VSR_CHASSIS *c = a->chassis;
    auto *w = static_cast<CPWIND *>(c->monitor);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->hook, _VSR_BASE_MONITOR_HOOK);
    EXPECT_EQ(vsrText(w, VSR_MON_VERSION), "---");
    EXPECT_EQ(vsrText(w, VSR_MON_IP), "x.x.x.x");
    uint8_t title[256] = {0};
    CP_WIND_GET_PROPERTY(w, CP_WIND_P_TITLE, title);
    EXPECT_EQ(STR_TEXT(title), STR_TEXT(c->name));
    step = [&] {
        VSR_IDLE(a);
        VSR_IDLE(b);
    };
    ASSERT_TRUE(pump([&] { return b->boardReported && c->diskSize == 1000 && !c->listBusy && c->ip; }));
    c->windowRefresh = 1;
    w->hook(w, CP_WM_IDLE, 0, 0, nullptr, 0, c);
    EXPECT_EQ(c->windowRefresh, 0) << "the window took it";
    EXPECT_EQ(vsrText(w, VSR_MON_IP), "192.168.1.20");
    EXPECT_EQ(vsrText(w, VSR_MON_BOARDS), "SDI Decoder");
    EXPECT_EQ(vsrText(w, VSR_MON_BOARDS + 1), "SDI Encoder");
    EXPECT_EQ(vsrText(w, VSR_MON_BOARDS + 4), "empty");
    EXPECT_EQ(vsrText(w, VSR_MON_BOARDS + 5), "VTR Controller");
    EXPECT_EQ(vsrText(w, VSR_MON_DISK_SIZE), "1000 Mb");
    EXPECT_EQ(vsrText(w, VSR_MON_DISK_USED), "250 Mb");
    EXPECT_EQ(vsrText(w, VSR_MON_CLIPS), "3 Clips");
    EXPECT_NE(vsrText(w, VSR_MON_VERSION), "---");
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, VSR_MON_LAMP_READY), 1);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, VSR_MON_LAMP_LIST), 0);

    // A click on the address asks for the three network settings; each
    // answered one goes to the chassis as macro 0x4C, a cancelled one not.
    // (One at a time: a second 0x4C waits for the first to finish.)
    commands();
    const struct {
        std::vector<std::string> answers;
        const char *sent;
    } rounds[] = {{{"10.0.0.5", "", ""}, "4C 01 0A 00 00 05"}, {{"", "", "255.255.0.0"}, "4C 03 FF FF 00 00"}};
    for (const auto &r : rounds) {
        sVsrAnswers = r.answers;
        sVsrPresets.clear();
        CP_WIND_HIT_ELEMENT(w, VSR_MON_IP);
        EXPECT_EQ(sVsrPresets, (std::vector<std::string>{"x.x.x.x", "0.0.0.0", "255.255.255.0"}));
        EXPECT_EQ(nextMacro(VSR_M_NETWORK), r.sent);
        ASSERT_TRUE(pump([&] {
            for (const VSR_MACRO &m : c->macros)
                if (m.inUse) return false;
            return true;
        }));
    }

    // A click on the disk figures asks for them again.
    c->diskRequest = 0;
    CP_WIND_HIT_ELEMENT(w, VSR_MON_DISK_USED);
    EXPECT_EQ(c->diskRequest, 1);
    VSR_KILL(&a);
    EXPECT_TRUE(CP_WIND_EXISTS(w)) << "slot 2 keeps the chassis";
    VSR_KILL(&b);
    EXPECT_FALSE(CP_WIND_EXISTS(w));
}
