// The file transfer manager's panels in the preferences dialog on the
// headless screen: the hours follow their box, the range holds, and only
// a confirmed dialog writes "FTM Settings".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/appl.h"
#include "ui/app/applprefs.h"
#include "ui/app/ftmprefs.h"
#include "app/ftm.h"
#include "comm/pipe.h"
#include "commui/srvprefs.h"
#include "controls/textfield.h"
#include "core/byteorder.h"
#include "core/shell.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/prefpanels.h"
#include "gui/view.h"
#include "support/appgui.h"
#include "app/ftm_fixture.h"
#include "support/support.h"

namespace {

// Runs the manager's settings panel by hand in a window of its own and follows the values from the
// controls to the live record and on to the disk. SetUp brings up the headless GUI and writes the
// settings file before FTM_INIT, then flags the client and manager modules whose panels the test
// looks up. The panel edits gFTM->prefs in place, so a value is in force before it is saved:
// KELD_APPL_APPLY_PREFS writes the record out, and KELD_APPL_RELOAD_PREFS replaces it with the
// stored one.
struct FtmPrefs : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        dir = TEST_TEMP_DIR("ftmprefs");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        STDSetAppParams();
        ASSERT_TRUE(CLS_INIT());
        FTM_TEST_WRITE_SETTINGS(dir, 0);   // any free port
        ASSERT_EQ(FTM_INIT(0, nullptr, 0), 1) << TEST_FILED_MESSAGES();
        FTM_REGISTER();
        gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI | KELD_MOD_FTM;
    }
    void TearDown() override
    {
        FTM_KILL();
        gFTM_AGENT_REPLY = nullptr;
        _CLS_KILL(0);
        TEST_FILED_MESSAGES();
        gSHELL_OPTIONS = {};
        TEST_APP_GUI_DOWN();
    }
    std::string dir;
};

TEST_F(FtmPrefs, HoursFollowTheirBoxAndOnlyConfirmingWrites)
{
    PP_DIALOG *d = PP_INIT(0, 0, TEST_PSTR("Preferences:"));
    ASSERT_NE(d, nullptr);
    KELD_APPL_ADD_PREFS(d);
    // These point into the dialog's own panel table, so they are looked up after all panels have
    // been added and not used once PP_KILL has run.
    const PP_PANEL *mine = nullptr, *network = nullptr, *client = nullptr;
    for (int i = 0; i < d->panelCount; i++) {
        if (d->panels[i].panelID == KELD_APPL_PANEL_CLIENT) client = &d->panels[i];
        if (d->panels[i].panelID == FTM_PREFS_PANEL) mine = &d->panels[i];
        if (d->panels[i].panelID == FTM_PREFS_NETWORK_PANEL) network = &d->panels[i];
    }
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(FTM_TEST_TEXT(mine->name), "FTM Settings");
    EXPECT_EQ(FTM_TEST_TEXT(network->name), "FTM Network ID");
    EXPECT_EQ(network->ditlID, CLS_SERVER_PANEL);
    // The network panel works on the server part of the same live record, not on a copy.
    EXPECT_EQ(network->refcon, &gFTM->prefs.server);
    // The client and server address panels show their own icons.
    ASSERT_NE(client, nullptr);
    EXPECT_NE(client->icon, nullptr);
    EXPECT_NE(network->icon, nullptr);
    ASSERT_EQ(mine->refcon, &gFTM->prefs);

    FTM_SETTINGS *s = &gFTM->prefs;
    CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, _FTM_PREFS_WIND_HOOK, s, 0, nullptr, 0);
    ASSERT_NE(w, nullptr);
    // The elements are appended before CP_WM_INIT is sent, because the hook sets up their values
    // and states there.
    _PP_APPEND_DITL(w, mine->items);
    _FTM_PREFS_WIND_HOOK(w, CP_WM_INIT, 0, 0, nullptr, 0, s);
    N_TN *hours = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, 2));
    ASSERT_NE(hours, nullptr);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, 1), 0);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, 2), 0) << "no hours while removal is off";
    EXPECT_EQ(hours->value, 24);
    EXPECT_EQ(FTM_TEST_TEXT(hours->unit), "hour(s)");
    CP_WIND_HIT_ELEMENT(w, 1);
    EXPECT_EQ(s->autoRemove, 1);
    EXPECT_NE(CP_ELEMENT_GETSTATE(w, 2), 0);
    struct Case {
        const char *typed;
        uint16_t stored;
    };
    // The hours are held between 1 and 48: 60 is stored as 48, 0 as 1, and 12 stays. The last case
    // leaves 12 in the record, which the file check below relies on.
    for (const Case &c : {Case{"60", 48}, Case{"0", 1}, Case{"12", 12}}) {
        N_TN_SETTEXT(hours, TEST_PSTR(c.typed));
        // Typing alone does not store the hours; the hook takes them over when it gets
        // CP_WM_KILLBEGIN.
        _FTM_PREFS_WIND_HOOK(w, CP_WM_KILLBEGIN, 0, 0, nullptr, 0, s);
        EXPECT_EQ(s->hours, c.stored) << c.typed;
    }
    PP_KILL(d);
    CP_WIND_KILL(w);
    KELD_APPL_APPLY_PREFS();
    auto b = TEST_READ_FILE(dir + "/FTM Settings");
    ASSERT_EQ(b.size(), 316u);
    // The removal switch is the byte at 312 and the hours are a big-endian word at 314, so 12 is
    // stored as the bytes 0 and 12.
    EXPECT_EQ(b[312], 1);
    EXPECT_EQ(CORE_GET_BE16(&b[314]), 12);

    // A cancelled dialog puts the stored record back.
    s->autoRemove = 0;
    // Neither value is applied, so the reload must bring back the 1 and the 12 written above.
    s->hours = 3;
    KELD_APPL_RELOAD_PREFS();
    EXPECT_EQ(gFTM->prefs.autoRemove, 1);
    EXPECT_EQ(gFTM->prefs.hours, 12);
}

}   // namespace
