// The disk-server controllers' windows on the headless screen: the setup
// dialog answered by a scripted person (OK stores every field, Cancel
// nothing), and the monitor windows of a VDCP controller against the
// python disk server of vdcp_peer.py on a pseudo-terminal and of an AMP
// controller against amp_peer.py on loopback TCP, showing what the
// server reported.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "controls/textfield.h"
#include "core/codes.h"
#include "core/core.h"
#include "core/shell.h"
#include "core/strings.h"
#include "devices/vdcp.h"
#include "devices/stdp.h"
#include "devices/vdcp_fixture.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "platform/display.h"
#include "support/appgui.h"
#include "ui/devices/uidevices.h"
#include "ui/devices/vdcpmon.h"
#include "ui/devices/vdcpprefs.h"

using namespace vtr_test;

namespace {

std::string textOf(CPWIND *w, uint16_t index)
{
    uint8_t t[256] = {0};
    N_TN_GETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, index)), t);
    return STR_TEXT(t);
}

void setText(CPWIND *w, uint16_t index, const char *text)
{
    uint8_t p[256];
    STR_C2P(text, p);
    N_TN_SETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, index)), p);
}

// The lamps first .. first + n - 1 as a row of 0 and 1.
std::string lamps(CPWIND *w, uint16_t first, uint16_t n)
{
    std::string s;
    for (uint16_t i = 0; i < n; i++) s += char('0' + CP_ELEMENT_GETVAL(w, first + i));
    return s;
}

// The person at the setup dialog: once, when it is on top; at the host
// dialog it opens, the prompt read and OK on the second pass.
std::function<void(CPWIND *)> sPerson;
std::string sHostPrompt;
int sHostPasses;
void setupPerson(uint32_t)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (d && d->hook != _VDCP_SETUP_HOOK && sHostPasses > 0 && ++sHostPasses > 2) {
        sHostPasses = 0;
        sHostPrompt = STR_TEXT(CP_ELEMENT_FIND_BY_INDEX(d->elements, 3)->title);
        CP_WIND_HIT_ELEMENT(d, 1);
        return;
    }
    if (!d || d->hook != _VDCP_SETUP_HOOK || !sPerson) return;
    const auto person = std::move(sPerson);
    sPerson = nullptr;
    person(d);
}

struct VdcpSetup : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        dir = TEST_TEMP_DIR("vdcpsetup");   // the host dialog's address book
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        KELD_UI_DEVICES_REGISTER();
        ASSERT_NE(CP_CORE_HOOK_REGISTER(setupPerson, 0, 1 | 2 | 0x10, nullptr), 0u);
    }
    void TearDown() override
    {
        sPerson = nullptr;
        gVDCP_HANDLERS = {};
        gSHELL_OPTIONS = {};
        TEST_APP_GUI_DOWN();
    }
    std::string dir;
};

}  // namespace

// The dialog shows the settings (the legacy port in place of no play
// port); typed values, out-of-range ones at the nearest end, and the check
// boxes are stored on OK; Cancel leaves the settings as they were.
TEST_F(VdcpSetup, OkStoresEveryFieldAndCancelNothing)
{
    VDCP_PREFS prefs;
    VDCP_INIT_PREFS(&prefs);
    prefs.playPort = 0;
    prefs.legacyPort = 3;
    prefs.log = 1;
    prefs.adr.kind = CLS_ADR_KIND_APPLETALK;   // not offered: the host dialog makes it TCP/IP
    for (const uint16_t button : {VDCP_EL_CANCEL, VDCP_EL_OK}) {
        SCOPED_TRACE(button);
        std::string shown;
        sPerson = [&](CPWIND *d) {
            uint8_t title[256] = {0};
            CP_WIND_GET_PROPERTY(d, CP_WIND_P_TITLE, title);
            shown = STR_TEXT(title) + "|";
            for (uint16_t i : {VDCP_EL_PLAY_PORT, VDCP_EL_REC_PORT, VDCP_EL_LATENCY_PLAYING, VDCP_EL_LATENCY_CUED,
                               VDCP_EL_LATENCY_FIX, VDCP_EL_STORAGE_HOURS, VDCP_EL_STORAGE_MINUTES,
                               VDCP_EL_MAX_SHUTTLE})
                shown += textOf(d, i) + "|";
            shown += lamps(d, VDCP_EL_STOP_AS_STILL, 1) + lamps(d, VDCP_EL_LOG, 1) + lamps(d, VDCP_EL_PREROLL, 1);
            setText(d, VDCP_EL_PLAY_PORT, "2");
            setText(d, VDCP_EL_REC_PORT, "130");
            setText(d, VDCP_EL_LATENCY_PLAYING, "12");
            setText(d, VDCP_EL_LATENCY_CUED, "300");
            setText(d, VDCP_EL_LATENCY_FIX, "-150");
            setText(d, VDCP_EL_STORAGE_HOURS, "300");
            setText(d, VDCP_EL_STORAGE_MINUTES, "30");
            setText(d, VDCP_EL_MAX_SHUTTLE, "50.5");
            for (uint16_t i : {VDCP_EL_STOP_AS_STILL, VDCP_EL_LOG, VDCP_EL_PREROLL}) CP_WIND_HIT_ELEMENT(d, i);
            sHostPasses = 1;
            sHostPrompt.clear();
            CP_WIND_HIT_ELEMENT(d, VDCP_EL_CONNECTION);
            CP_WIND_HIT_ELEMENT(d, button);
        };
        VDCP_PREFS edited = prefs;
        EXPECT_EQ(VDCP_EDIT_PREFS(&edited), button == VDCP_EL_OK ? 1 : 0);
        EXPECT_FALSE(sPerson) << "the dialog came up";
        EXPECT_EQ(shown, "VDCP Setup:|3|0|40|40|0|0|1|75.0 %|010") << "minutes start at 1";
        EXPECT_EQ(sHostPrompt, "Select VDCP Connection:");
        if (button == VDCP_EL_CANCEL) {
            EXPECT_EQ(memcmp(&edited, &prefs, sizeof prefs), 0) << "Cancel changes nothing";
            continue;
        }
        EXPECT_EQ(edited.playPort, 2);
        EXPECT_EQ(edited.legacyPort, 3) << "kept, only shown";
        EXPECT_EQ(edited.recPort, 130);
        EXPECT_EQ(edited.latencyPlaying, 12);
        EXPECT_EQ(edited.latencyCued, 255);
        EXPECT_EQ(edited.latencyFix, -100);
        EXPECT_EQ(edited.totalStorage[0], 255) << "the hours' byte holds no more";
        EXPECT_EQ(edited.totalStorage[1], 30);
        EXPECT_FLOAT_EQ(edited.maxShuttle, 50.5f);
        EXPECT_EQ(edited.stopAsStill, 1);
        EXPECT_EQ(edited.log, 0);
        EXPECT_EQ(edited.preroll, 1);
        EXPECT_EQ(edited.adr.kind, CLS_ADR_KIND_TCPIP) << "the connection chosen";
    }
}

namespace {

// A controller with its monitor on the headless screen, against a python server.
struct VdcpMonitor : ::testing::Test, VdcpLine {
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        KELD_UI_DEVICES_REGISTER();
        _CLS_KILL(0);
        _C_KILL(0);
    }
    void TearDown() override
    {
        VDCP_KILL(&ctl);
        _C_KILL(0);
        _CLS_KILL(0);
        down();
        gVDCP_HANDLERS = {};
        TEST_APP_GUI_DOWN();
    }
    CPWIND *window() const { return ctl ? static_cast<CPWIND *>(ctl->monitor) : nullptr; }
    void idle(CP_WIND_HOOK hook) { hook(window(), CP_WM_IDLE, 0, 0, nullptr, 0, ctl); }
};

}  // namespace

// The VDCP window shows the storage remaining, the selected port with its
// record lamp, the open clips and the status bytes, on an idle after the
// controller changed; byte 3's lamps stay lit until clicked.
TEST_F(VdcpMonitor, ShowsTheServersStatus)
{
    ASSERT_TRUE(upVdcp("vdcpmon"));
    say("remain 01:02:03:04");
    say("clip news 00:00:10:00");
    ctl = VDCP_NEW(&prefs, nullptr, 0);
    ASSERT_NE(ctl, nullptr);
    CPWIND *w = window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->hook, _VDCP_MONITOR_HOOK);
    uint8_t title[256] = {0};
    CP_WIND_GET_PROPERTY(w, CP_WIND_P_TITLE, title);
    EXPECT_EQ(STR_TEXT(title), STR_TEXT(ctl->name));
    ASSERT_TRUE(pump([&] { return ctl->remaining && ctl->statusValid && ctl->selectedPort == 1; }));
    say("status 04 82 10 80 00 01");
    ASSERT_TRUE(pump([&] { return ctl->selectedPort == 130 && ctl->status1 == 0x04 && ctl->status3[2] == 0x01; }));
    idle(_VDCP_MONITOR_HOOK);
    EXPECT_EQ(ctl->changed, 0) << "the window took it";
    EXPECT_EQ(textOf(w, VDCP_MON_REMAIN), "01:02:03:04");
    EXPECT_EQ(textOf(w, VDCP_MON_PORT), "130");
    EXPECT_EQ(textOf(w, VDCP_MON_CLIPS), "0");
    EXPECT_EQ(lamps(w, VDCP_MON_RECORD, 1), "1") << "port 130 records";
    EXPECT_EQ(lamps(w, VDCP_MON_BYTE1, 8), "00000100");
    EXPECT_EQ(lamps(w, VDCP_MON_BYTE2, 8), "00010000");
    EXPECT_EQ(lamps(w, VDCP_MON_BYTE3, 24), "100000000000000000000001");

    // Byte 3 cleared: its lamps stay until clicked; the others follow.
    say("status 01 01 00 00 00 00");
    ASSERT_TRUE(pump([&] { return ctl->status1 == 0x01 && ctl->selectedPort == 1 && !ctl->status3[2]; }));
    idle(_VDCP_MONITOR_HOOK);
    EXPECT_EQ(lamps(w, VDCP_MON_RECORD, 1), "0");
    EXPECT_EQ(lamps(w, VDCP_MON_BYTE1, 8), "00000001");
    EXPECT_EQ(lamps(w, VDCP_MON_BYTE2, 8), "00000000");
    EXPECT_EQ(lamps(w, VDCP_MON_BYTE3, 24), "100000000000000000000001");
    CP_WIND_HIT_ELEMENT(w, VDCP_MON_BYTE3);
    CP_WIND_HIT_ELEMENT(w, VDCP_MON_BYTE1);
    EXPECT_EQ(lamps(w, VDCP_MON_BYTE3, 24), "000000000000000000000001") << "a click puts a latched lamp out";
    EXPECT_EQ(lamps(w, VDCP_MON_BYTE1, 8), "00000001") << "the other lamps show the server, not the clicks";

    // A cued clip is open; nothing is shown again until the controller changes.
    const VDCP_CLIPSPEC news = [] {
        VDCP_CLIPSPEC s{};
        STR_C2P("news", s.id);
        return s;
    }();
    bool cued = false;
    static bool *sCued;
    sCued = &cued;
    ASSERT_EQ(VDCP_PORT_CONTROL(ctl, VDCP_LOAD_FOR_PLAY, 0, &news, 0,
                                [](VDCP_DEVICE *, int32_t, int32_t r, const void *, uint32_t, uintptr_t) {
                                    *sCued = r == VDCP_OK;
                                },
                                0, 0),
              1);
    ASSERT_TRUE(pump([&] { return cued; }));
    ctl->changed = 0;
    idle(_VDCP_MONITOR_HOOK);
    EXPECT_EQ(textOf(w, VDCP_MON_CLIPS), "0") << "not without the changed flag";
    ctl->changed = 1;
    idle(_VDCP_MONITOR_HOOK);
    EXPECT_EQ(textOf(w, VDCP_MON_CLIPS), "1");

    _VDCP_MONITOR_HOOK(w, CP_WM_CLOSE, 0, 0, nullptr, 0, ctl);
    EXPECT_TRUE(CP_WIND_EXISTS(w)) << "closing hides it";
    VDCP_KILL(&ctl);
    EXPECT_FALSE(CP_WIND_EXISTS(w)) << "the controller takes it along";
}

// Without a display (a server) the controller opens no window.
TEST_F(VdcpMonitor, NoWindowWithoutADisplay)
{
    ASSERT_TRUE(upVdcp("vdcpmon"));
    const PLAT_DISPLAY *screen = gPLAT_DISPLAY;
    PLAT_DISPLAY_USE(&gPLAT_HEADLESS);
    ctl = VDCP_NEW(&prefs, nullptr, 0);
    PLAT_DISPLAY_USE(screen);
    ASSERT_NE(ctl, nullptr);
    EXPECT_EQ(ctl->monitor, nullptr);
    ASSERT_TRUE(pump([&] { return ctl->statusValid && ctl->changed; })) << "the changed flag is kept all the same";
}

// The AMP window shows the storage remaining the server reports.
TEST_F(VdcpMonitor, TheAmpWindowShowsTheStorageRemaining)
{
    ASSERT_TRUE(upAmp("vdcpampmon"));
    ctl = VDCP_AMP_NEW(&prefs, nullptr, 0);
    ASSERT_NE(ctl, nullptr);
    CPWIND *w = window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->hook, _VDCP_AMP_MONITOR_HOOK);
    // The clock moves on only between commands: a reply the python server
    // is slow to give must not time out and be sent for again, or the late
    // second answer is taken for the next command's.
    ASSERT_TRUE(pump([&] {
        if (!ctl->port || !ctl->port->current) advance(60);
        return ctl->remaining != 0;
    }));
    idle(_VDCP_AMP_MONITOR_HOOK);
    EXPECT_EQ(ctl->changed, 0);
    EXPECT_EQ(textOf(w, VDCP_AMP_MON_REMAIN), "01:00:00:00");
    EXPECT_EQ(textOf(w, VDCP_AMP_MON_PORT), std::to_string(ctl->selectedPort));
    EXPECT_EQ(textOf(w, VDCP_AMP_MON_CLIPS), "0");
    VDCP_AMP_KILL(&ctl);
    EXPECT_FALSE(CP_WIND_EXISTS(w));
}
