// The application's windows and dialog around the logged-on client: the
// system-message window, the monitor window and the preferences dialog.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "app/acmrec.h"
#include "app/appl.h"
#include "ui/app/applmon.h"
#include "ui/app/applprefs.h"
#include "app/clmsess.h"
#include "ui/app/smwindow.h"
#include "comm/address.h"
#include "commui/srvprefs.h"
#include "controls/rowview.h"
#include "core/prefs.h"
#include "core/resources.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/menu.h"
#include "gui/prefpanels.h"
#include "gui/view.h"
#include "app/keld_child.h"
#include "platform/headless.h"
#include "platform/ticks.h"
#include "support/appgui.h"
#include "support/support.h"

namespace {

constexpr uint32_t kFirst = 0x46525354, kSecond = 0x53434E44;

struct AppClientWindows : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        dir = TEST_TEMP_DIR("clmwind");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        STDSetAppParams();
        gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI;
    }
    void TearDown() override
    {
        PLAT_TICKS_FIX(0, 0);
        _KELDCLM_RESET();
        KELD_APPL_MONITOR_KILL();
        gSHELL_OPTIONS = {};
        TEST_APP_GUI_DOWN();
    }
    static KELDACM_SYS_MESS message(uint32_t type, uint32_t client, const char *text)
    {
        KELDACM_SYS_MESS m;
        memset(&m, 0, sizeof m);
        m.type = type;
        m.clientId = client;
        STR_C2P(text, m.text);
        return m;
    }
    static uint32_t standardHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
    {
        return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
    }
    std::string dir;
};

}  // namespace

TEST_F(AppClientWindows, SystemMessageWindowWaitsBlinksAndRefusesToClose)
{
    gFCL = new KELDCLM_SESSION{};
    gFCL->info.clientId = 7;
    ASSERT_EQ(KELDCLM_SYS_MESS_WIND_OPEN(gFCL), 1);
    CPWIND *w = gFCL->smWindow;
    ASSERT_TRUE(CP_WIND_EXISTS(w));
    PLAT_TICKS_FIX(1, 1000);

    // Three type-4 messages show at once, the last on top.
    for (const char *t : {"one", "two", "three"}) {
        const KELDACM_SYS_MESS m = message(4, 7, t);
        KELDCLM_SYS_MESS_WIND_RECEIVE(&m);
    }
    EXPECT_EQ(gFCL->smw.historyCount, 3u);
    EXPECT_EQ(gFCL->smw.history[0].text[1], 't');
    EXPECT_EQ(gFCL->smw.waiting, 0);

    // An error for this client waits, beeps, and holds the next message.
    const int32_t beeps = PLAT_HL_BEEPS();
    KELDACM_SYS_MESS err = message(3, 7, "error"), next = message(4, 7, "next"), other = message(3, 8, "theirs");
    KELDCLM_SYS_MESS_WIND_RECEIVE(&other);
    KELDCLM_SYS_MESS_WIND_RECEIVE(&err);
    KELDCLM_SYS_MESS_WIND_RECEIVE(&next);
    EXPECT_EQ(gFCL->smw.historyCount, 4u);
    EXPECT_EQ(gFCL->smw.waiting, 1);
    EXPECT_GT(PLAT_HL_BEEPS(), beeps);
    if (ap.menuBar) {
        EXPECT_GT(ap.menuBar->offCount, 0);
    }

    // Closing while it waits beeps and keeps the window.
    const int32_t before = PLAT_HL_BEEPS();
    CP_WIND_HIT_CLOSEBOX(w);
    EXPECT_TRUE(CP_WIND_EXISTS(w));
    EXPECT_TRUE(CP_VIEW_IS_VISIBLE(w->view));
    EXPECT_GT(PLAT_HL_BEEPS(), before);

    // Thirty seconds press OK: the held message shows, the bar comes back.
    PLAT_TICKS_FIX(1, 1000 + KELDCLM_SMW_OK_TICKS + 1);
    _KELDCLM_SYS_MESS_WIND_HOOK(w, CP_WM_IDLE, 0, 0, nullptr, 0, nullptr);
    EXPECT_EQ(gFCL->smw.waiting, 0);
    EXPECT_EQ(gFCL->smw.historyCount, 5u);
    if (ap.menuBar) {
        EXPECT_EQ(ap.menuBar->offCount, 0);
    }

    // The context menu's first command clears the history.
    _KELDCLM_SYS_MESS_WIND_HOOK(w, CP_WM_CTXCHOSEN, 0, 0, nullptr, KELDCLM_SMW_CMD_CLEAR, nullptr);
    EXPECT_EQ(gFCL->smw.historyCount, 0u);

    // Size: at least 500 wide; under 180 high only the message and OK.
    uint16_t width = 300, height = 120;
    _KELDCLM_SYS_MESS_WIND_SIZE_HOOK(w, &width, &height);
    EXPECT_EQ(width, 500);
    EXPECT_EQ(height, 55);
}

// The station's own note of a lost connection: its text is in the row, and
// the row view draws it on the row's one line, cut to a column narrower
// than the text (not wrapped below the row, where nothing shows).
TEST_F(AppClientWindows, SystemMessageRowsDrawTheirText)
{
    gFCL = new KELDCLM_SESSION{};
    gFCL->info.clientId = 7;
    ASSERT_EQ(KELDCLM_SYS_MESS_WIND_OPEN(gFCL), 1);
    KELDCLM_SYS_MESS_WIND_INSERT_LOCAL_MESSAGE(KELDACM_STRINGS, KELDACM_STR_LOST, 3);
    ASSERT_EQ(gFCL->smw.historyCount, 1u);
    uint8_t lost[256];
    GET_IND_STRING(lost, KELDACM_STRINGS, KELDACM_STR_LOST);
    ASSERT_GT(lost[0], 0);
    EXPECT_EQ(memcmp(gFCL->smw.history[0].text, lost, size_t(lost[0]) + 1), 0);
    N_RV *rv = gFCL->smRows;
    ASSERT_NE(rv, nullptr);
    CPGDI *g = N_RV_GET_GDI(rv);
    ASSERT_NE(g, nullptr);
    CPGDISAVE save{};
    GDI_ENTER(g, &save);
    ASSERT_NE(g->port, nullptr);
    for (uint16_t column : {0, 1}) {
        SCOPED_TRACE(column);
        // A cell one row high, narrower than the message.
        const int16_t left = int16_t(rv->rowsRect.left + (column ? rv->slots[0].width : 0));
        const CP_RECT cell{rv->rowsRect.top, left, int16_t(rv->rowsRect.top + rv->rowHeight), int16_t(left + 120)};
        gSTRCAPSTATE = 1;
        gSTRCAP[0] = 0;
        N_RV_CALLROWDRAW(rv, N_RV_CODE_CELL, 0, column, cell, 0, 0);
        gSTRCAPSTATE = 0;
        EXPECT_GT(g->penPos.h, left + 20) << "nothing drawn";
        EXPECT_LE(g->penPos.h, cell.right);
        ASSERT_GT(gSTRCAP[0], 1);
        if (column == 1) {
            EXPECT_EQ(gSTRCAP[gSTRCAP[0]], 0x85) << "cut with an ellipsis";
            EXPECT_EQ(memcmp(gSTRCAP + 1, lost + 1, size_t(gSTRCAP[0]) - 1), 0);
        }
    }
    GDI_LEAVE(g, &save);
}

TEST_F(AppClientWindows, MonitorPanesKeepTheFirstSelection)
{
    EXPECT_EQ(gKELD_APPL_MONITOR, nullptr);
    ASSERT_EQ(KELD_APPL_ADD_MONITOR_PANE(TEST_PSTR("First"), kFirst, CLS_SERVER_DITL_OPTIONS, standardHook, nullptr),
              1);
    ASSERT_NE(gKELD_APPL_MONITOR, nullptr);
    EXPECT_EQ(gKELD_APPL_MONITOR->classID, KELD_APPL_MONITOR_CLASS);
    ASSERT_EQ(KELD_APPL_ADD_MONITOR_PANE(TEST_PSTR("Second"), kSecond, CLS_SERVER_DITL_TCP, standardHook, nullptr), 1);
    EXPECT_EQ(CP_PANE_GET_SELECTED(gKELD_APPL_MONITOR_PANE), uint32_t(kFirst));
    KELD_APPL_REM_MONITOR_PANE(kFirst);
    EXPECT_NE(CP_PANE_GET_SELECTED(gKELD_APPL_MONITOR_PANE), uint32_t(kFirst)) << "its tab is off";
    uint16_t width = 100, height = 100;
    _KELD_APPL_MONITOR_CLEANUP_HOOK(gKELD_APPL_MONITOR, &width, &height);
    EXPECT_EQ(width, 650);
    EXPECT_EQ(height, 450);
}

TEST_F(AppClientWindows, PreferencesFollowTheModulesAndConfirmingWritesTheSetup)
{
    gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI;
    PP_DIALOG *d = PP_INIT(0, 0, TEST_PSTR("Preferences:"));
    ASSERT_NE(d, nullptr);
    KELD_APPL_ADD_PREFS(d);
    ASSERT_GE(d->panelCount, 1);
    EXPECT_EQ(d->panels[0].panelID, KELD_APPL_PANEL_CLIENT);
    for (int i = 1; i < d->panelCount; i++) EXPECT_NE(d->panels[i].panelID, KELD_APPL_PANEL_SERVER);
    const int16_t workstationPanels = d->panelCount;
    PP_KILL(d);

    gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI | KELD_MOD_ACCESS;
    d = PP_INIT(0, 0, TEST_PSTR("Preferences:"));
    KELD_APPL_ADD_PREFS(d);
    ASSERT_EQ(d->panelCount, workstationPanels + 1);
    EXPECT_EQ(d->panels[1].panelID, KELD_APPL_PANEL_SERVER);
    // The user edits the server's address, then confirms.
    auto *adr = static_cast<CLS_ADR *>(d->panels[0].refcon);
    adr->port = 9123;
    PP_KILL(d);
    KELD_APPL_APPLY_PREFS();
    KELD_APPL_SETUP_REC stored;
    ASSERT_EQ(KELD_APPL_SETUP_READ(&stored, nullptr), 1);
    CLS_ADR back;
    CLS_ADR_FROM_STORED(stored.serverAdr, &back);
    EXPECT_EQ(back.port, 9123);
}
