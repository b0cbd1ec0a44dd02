// The server port kind's windows on the headless screen: the setup dialog
// played by a scripted person (OK stores every item, Cancel nothing), and
// the monitor showing the link's state, putting a lamp out a second after
// it lit and queueing its buttons' commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/stddlg_fixture.h"
#include "controls/textfield.h"
#include "core/timers.h"
#include "gui/element.h"
#include "platform/ticks.h"
#include "players/qrcp.h"
#include "ui/players/mprqrcpui.h"
#include "ui/players/uiplayers.h"

namespace {

using namespace stddlg_test;

// The text comes back as a Pascal string, a length byte and up to 255 characters, which is why the
// buffer holds 256 bytes. The item has to be a text field of this window, since neither the lookup
// nor the field is checked here.
std::string qrcpText(CPWIND *w, uint16_t item)
{
    uint8_t t[256] = {0};
    N_TN_GETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, item)), t);
    return str(t);
}
// Replaces the whole text of the field directly, without key events. The 64-byte buffer leaves
// room for 63 characters after the length byte.
void qrcpType(CPWIND *w, uint16_t item, const char *text)
{
    uint8_t p[64];
    STR_C2P(text, p);
    N_TN_SETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, item)), p);
}

struct QrcpUi : StdDlgTest {
    void SetUp() override
    {
        StdDlgTest::SetUp();
        KELD_UI_PLAYERS_REGISTER();
    }
    void TearDown() override
    {
        // The monitor and dialog state is global, so it is emptied here, and the fixed tick clock
        // is released, before the base fixture tears the screen down. Otherwise the next test
        // would start with this one's values.
        gQRCP_UI = {};
        PLAT_TICKS_FIX(0, 0);
        StdDlgTest::TearDown();
    }
};

}  // namespace

TEST_F(QrcpUi, SetupDialogStoresEveryItemOnOkAndNothingOnCancel)
{
    QRCP_PREFS prefs;
    QRCP_INIT_PREFS(&prefs);
    // 250 frames show as 00:00:10:00 at 25 frames a second, and the 00:00:20:00 typed below has to
    // come back as 500.
    prefs.openRecTime = 250;
    for (const uint16_t button : {QRCP_EL_CANCEL, QRCP_EL_OK}) {
        SCOPED_TRACE(button);
        std::string shown;
        std::vector<uint16_t> tabs;
        // The script is played while the dialog runs inside the call further down. It captures by
        // reference, so shown and tabs have to be declared outside it and are read once the dialog
        // is gone.
        gUserStep = 0;
        gUser = {[&] {
            CPWIND *d = CP_WIND_GET_TOP_DIALOG();
            ASSERT_NE(d, nullptr);
            ASSERT_EQ(d->hook, _MPR_QRCP_DRV_PREF_DLG);
            tabs.assign(d->tabList, d->tabList + d->tabCount);
            // Read before anything is typed, so it proves what the preferences put into the
            // dialog. The two values at the end are joined without a separator, so "11" means that
            // both are on.
            shown = qrcpText(d, QRCP_EL_PORT) + "|" + qrcpText(d, QRCP_EL_TEMP) + "|" + qrcpText(d, QRCP_EL_OPEN_REC) +
                    "|" + std::to_string(CP_ELEMENT_GETVAL(d, QRCP_EL_CHECKSUM)) +
                    std::to_string(CP_ELEMENT_GETVAL(d, QRCP_EL_FROM_TIME));
            qrcpType(d, QRCP_EL_PORT, "12");
            qrcpType(d, QRCP_EL_DEVICE_ID, "7");
            qrcpType(d, QRCP_EL_DELAY, "500");   // past its range: the range's end
            qrcpType(d, QRCP_EL_OPEN_REC, "00:00:20:00");
            CP_WIND_HIT_ELEMENT(d, QRCP_EL_AUDIO + 1);
            CP_WIND_HIT_ELEMENT(d, QRCP_EL_CHECKSUM);
            CP_WIND_HIT_ELEMENT(d, QRCP_EL_FROM_ARRIVAL);
            // Has to be the last step, as this click ends the dialog. The same edits come before
            // it in both passes, so only the button can explain a difference in the result.
            CP_WIND_HIT_ELEMENT(d, button);
        }};
        // Each pass edits a fresh copy, so nothing left by one button can reach the checks of the
        // other.
        QRCP_PREFS edited = prefs;
        EXPECT_EQ(_MPR_QRCP_DRV_PREF_RUN(&edited), button == QRCP_EL_OK ? 1 : 0);
        EXPECT_EQ(shown, "1|8999|00:00:10:00|11");
        EXPECT_EQ(tabs, (std::vector<uint16_t>{QRCP_EL_DEVICE_ID, QRCP_EL_PORT, QRCP_EL_LEAD, QRCP_EL_DELAY,
                                               QRCP_EL_OPEN_REC, QRCP_EL_TEMP}));
        const bool ok = button == QRCP_EL_OK;
        EXPECT_EQ(edited.port, ok ? 12 : 1);
        EXPECT_EQ(edited.deviceId, ok ? 7 : 0);
        EXPECT_EQ(edited.startDelay, ok ? QRCP_FRAMES_MAX : 0);
        EXPECT_EQ(edited.openRecTime, ok ? 500u : 250u);
        EXPECT_EQ(edited.audio[1], ok ? 1 : 0);
        EXPECT_EQ(edited.checksum, ok ? 0 : 1);
        EXPECT_EQ(edited.timedFromArrival, ok ? 1 : 0);
    }
}

TEST_F(QrcpUi, MonitorShowsTheLinkAndQueuesItsButtonsCommands)
{
    uint32_t ticks = 500000;
    // With the ticks held, the error lamp's second passes only when the test moves the clock.
    PLAT_TICKS_FIX(1, ticks);
    CP_TIMERS_IDLE();
    uint8_t stored[sizeof(QRCP_PREFS)];
    QRCP_PREFS prefs;
    QRCP_INIT_PREFS(&prefs);
    // The driver is made from the stored form of its preferences, so the defaults are converted
    // first.
    QRCP_PREFS_TO_STORED(&prefs, stored);
    QRCP_DRIVER *d = _MPR_QRCP_DRV_INIT(stored);
    ASSERT_NE(d, nullptr);
    _MPR_QRCP_MONI_NEW(d);
    auto *w = static_cast<CPWIND *>(d->monitor.window);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->hook, _MPR_QRCP_MONI_WIND);
    EXPECT_EQ(qrcpText(w, QRCP_MON_NAME), "(unknown)");
    EXPECT_EQ(qrcpText(w, QRCP_MON_STANDARD), "-?-");
    EXPECT_EQ(qrcpText(w, QRCP_MON_DEST_TC), "--:--:--:--");

    // The driver's state is filled in by hand in place of a server's answers. Slot 2 is both the
    // front and the control clip, so its time 0x0A000000 is the one expected as the destination
    // time.
    d->initialised = 1;
    STR_C2P("Test Server", d->product);
    d->ntsc = 1;
    d->diskSize = 1000;
    d->slots[2] = {5, 0, 0, 0x0A000000, 1};
    d->frontClip = d->controlClip = 2;
    d->list.resize(3);
    _MPR_QRCP_MONI_STS(d, "playing");
    // One byte each for hours, minutes, seconds and frames: 0A 00 01 02 reads 10:00:01:02.
    _MPR_QRCP_MONI_TC(d, 0x0A000102);
    _MPR_QRCP_MONI_ERR(d);
    // Fields written directly mark nothing as changed, so these two parts are flagged by hand. The
    // idle message then redraws the flagged parts and clears the flags.
    d->monitor.dirty |= QRCP_MD_DEVICE | QRCP_MD_DRIVER;
    w->hook(w, CP_WM_IDLE, 0, 0, nullptr, 0, d);
    EXPECT_EQ(d->monitor.dirty, 0u);
    EXPECT_EQ(qrcpText(w, QRCP_MON_NAME), "Test Server");
    EXPECT_EQ(qrcpText(w, QRCP_MON_STANDARD), "NTSC");
    EXPECT_EQ(qrcpText(w, QRCP_MON_DISK_SIZE), "1000");
    EXPECT_EQ(qrcpText(w, QRCP_MON_STATUS), "playing");
    EXPECT_EQ(qrcpText(w, QRCP_MON_TC), "10:00:01:02");
    EXPECT_EQ(qrcpText(w, QRCP_MON_CLIPS), "3");
    EXPECT_EQ(qrcpText(w, QRCP_MON_DEST_TC), "10:00:00:00");
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, QRCP_MON_LAMP_CLIP), 1);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, QRCP_MON_LAMP_ERROR), 1);
    // 60 ticks make one second. The timers run first, and the idle message after them brings the
    // lamp's new state to the window.
    PLAT_TICKS_FIX(1, ticks += 60);
    CP_TIMERS_IDLE();
    w->hook(w, CP_WM_IDLE, 0, 0, nullptr, 0, d);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, QRCP_MON_LAMP_ERROR), 0) << "out a second after it lit";

    const struct {
        uint16_t button;
        const char *queued;
    } clicks[] = {{QRCP_MON_LIST, "DIR B"}, {QRCP_MON_RELEASE, "REL FOR"}, {QRCP_MON_SCAN, "IUN 0 ALL"},
                  {QRCP_MON_RESET, "RES"}};
    for (const auto &c : clicks) {
        // Emptied before each click, so the single entry found afterwards must come from this
        // button.
        d->queue.clear();
        CP_WIND_HIT_ELEMENT(w, c.button);
        ASSERT_EQ(d->queue.size(), 1u) << c.queued;
        // The last three bytes are taken from the message itself, so their values are not checked,
        // only that exactly three follow the command. For "RES" that makes 1 + 3 + 3 = 7 bytes.
        EXPECT_EQ(d->queue.front().bytes, std::string("\xC9") + c.queued +
                                              d->queue.front().bytes.substr(d->queue.front().bytes.size() - 3))
            << c.queued;
    }
    // These checks see what all four clicks left behind. Reset is the last row because it empties
    // the slots and the control clip.
    EXPECT_EQ(d->scan, QRCP_SCAN_ADDED) << "a scan without marking";
    EXPECT_EQ(d->controlClip, QRCP_NONE) << "reset forgets the open clips";
    EXPECT_EQ(d->slots[2].number, 0u);
    // The window pointer is kept from before and is only asked about afterwards, never read
    // through.
    _MPR_QRCP_DRV_KILL(&d);
    EXPECT_FALSE(CP_WIND_EXISTS(w)) << "the monitor closes with the link";
}
