/*
 * freedbui_test.cpp -- the choice among a CD database's inexact matches
 * (dialog 6012) on the headless screen: its rows, OK without a selection
 * keeping it open, the chosen row and Cancel; and the "FreeDB" panel of
 * the workstation's preferences, whose confirmation saves the settings.
 */
#include <gtest/gtest.h>

#include "app/appl.h"
#include "controls/gui_world.h"
#include "controls/textfield.h"
#include "core/byteorder.h"
#include "core/shell.h"
#include "gui/elemvalue.h"
#include "gui/prefpanels.h"
#include "gui/view.h"
#include "support/appgui.h"
#include "ui/app/applprefs.h"
#include "ui/players/uiplayers.h"
#include "controls/rowview.h"
#include "core/strings.h"
#include "gui/wind.h"
#include "ui/players/freedbui.h"

namespace {
struct FreeDbSelect : GuiWorld {
    static N_RV *list(void) { return N_RV_OF(element(dialog(), FREEDB_SEL_E_LIST)); }
    // Builds three matches whose titles all differ, so a wrong row count or order would show.
    // STR_C2P turns the C literals into the length-prefixed strings the records hold.
    static std::vector<FREEDB_MATCH> matches(void)
    {
        std::vector<FREEDB_MATCH> m(3);
        const char *titles[] = {"A / One", "B / Two", "C / Three"};
        for (int i = 0; i < 3; i++) {
            STR_C2P(titles[i], m[size_t(i)].title);
            STR_C2P(i == 1 ? "jazz" : "rock", m[size_t(i)].category);
        }
        return m;
    }
};
}  // namespace

TEST_F(FreeDbSelect, OkNeedsARowAndGivesItsIndexCancelGivesNone)
{
    const std::vector<FREEDB_MATCH> m = matches();
    uint32_t rows = 0;
    bool openAfterOk = false;
    // The script is set up before FREEDB_SELECT_MATCH, which returns only with the dialog's
    // outcome. Its steps therefore leave what they saw in rows and openAfterOk, to be checked
    // after the call.
    play({[] {}, [&] {
              rows = list() ? list()->rowCount : 0;
              CP_WIND_HIT_ELEMENT(dialog(), FREEDB_SEL_E_OK);   // nothing selected: a beep, still open
          },
          [&] {
              // Looked at one step after the OK hit, so a close that takes effect only after that
              // step would be noticed too.
              openAfterOk = dialog() != nullptr;
              N_RV_SELECT_ITEM(list(), 1);
              CP_WIND_HIT_ELEMENT(dialog(), FREEDB_SEL_E_OK);
          }});
    EXPECT_EQ(FREEDB_SELECT_MATCH(m.data(), uint32_t(m.size())), 1);
    EXPECT_EQ(rows, 3u);
    EXPECT_TRUE(openAfterOk);

    play({[] {}, [&] {
              // A row is selected before Cancel, so -1 shows that Cancel discards a valid choice,
              // not that none was made.
              N_RV_SELECT_ITEM(list(), 2);
              CP_WIND_HIT_ELEMENT(dialog(), FREEDB_SEL_E_CANCEL);
          }});
    EXPECT_EQ(FREEDB_SELECT_MATCH(m.data(), uint32_t(m.size())), -1);
}

namespace {
struct FreeDbPanel : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        dir = TEST_TEMP_DIR("freedbui");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        KELD_UI_PLAYERS_REGISTER();
        gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI;
        // The settings file is the raw bytes of FREEDB_PREFS with the port big-endian: 8880 is
        // 0x22B0, stored as 22 B0. It has to exist before FREEDB_INIT for the old host to reach
        // the panel's field.
        FREEDB_PREFS p{};
        STR_C2P("old.host.test", p.host);
        p.port = CORE_BE(uint16_t(8880));
        TEST_WRITE_FILE(dir + "/FreeDB", std::vector<uint8_t>(reinterpret_cast<uint8_t *>(&p),
                                                              reinterpret_cast<uint8_t *>(&p + 1)));
        ASSERT_EQ(FREEDB_INIT(0), 1);
        ASSERT_EQ(FREEDB_CONNECTIONS(), 0u);
    }
    void TearDown() override
    {
        // Both pointers are null unless a test got that far, so a test stopped early by an
        // assertion still releases just what it made.
        if (w) CP_WIND_KILL(w);
        if (d) PP_KILL(d);
        FREEDB_KILL();
        TEST_FILED_MESSAGES();
        gSHELL_OPTIONS = {};
        TEST_APP_GUI_DOWN();
    }
    std::string dir;
    PP_DIALOG *d = nullptr;
    CPWIND *w = nullptr;
};
}  // namespace

TEST_F(FreeDbPanel, TheWorkstationsPreferencesHoldThePanelAndOkSavesItsFields)
{
    d = PP_INIT(0, 0, TEST_PSTR("Preferences:"));
    ASSERT_NE(d, nullptr);
    KELD_APPL_ADD_PREFS(d);
    const PP_PANEL *p = nullptr;
    // The panel is found by its code, not its position. p points into d->panels, so d has to
    // outlive the uses of p below.
    for (int i = 0; i < d->panelCount; i++)
        if (d->panels[i].panelID == FREEDB_PANEL_CODE) p = &d->panels[i];
    ASSERT_NE(p, nullptr);
    w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, _FREEDB_PANEL_HOOK, p->refcon, 0, nullptr, 0);
    ASSERT_NE(w, nullptr);
    _PP_APPEND_DITL(w, p->items);
    // INIT is sent by hand once the items are in the window, because it fills the host field from
    // the loaded settings.
    _FREEDB_PANEL_HOOK(w, CP_WM_INIT, 0, 0, nullptr, 0, p->refcon);
    EXPECT_EQ(gFREEDB->panelOpen, 1);
    N_TN *host = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, FREEDB_PNL_E_HOST));
    N_TN *port = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, FREEDB_PNL_E_PORT));
    ASSERT_TRUE(host && port);
    uint8_t text[256];
    N_TN_GETTEXT(host, text);
    EXPECT_EQ(STR_TEXT(text), "old.host.test");
    N_TN_SETTEXT(host, TEST_PSTR("cddb.example.test"));
    N_TN_SETTEXT(port, TEST_PSTR("40000"));
    CP_ELEMENT_SETVAL(w, FREEDB_PNL_E_FLAG, 1);
    _FREEDB_PANEL_HOOK(w, CP_WM_PANEDONE, 0, 0, nullptr, 0, p->refcon);
    const std::vector<uint8_t> saved = TEST_READ_FILE(dir + "/FreeDB");
    // The size is checked first, since the memcpy below reads a whole FREEDB_PREFS from the
    // buffer.
    ASSERT_EQ(saved.size(), sizeof(FREEDB_PREFS));
    FREEDB_PREFS s;
    memcpy(&s, saved.data(), sizeof s);
    EXPECT_EQ(s.flag, 1);
    EXPECT_EQ(STR_TEXT(s.host), "cddb.example.test");
    // 40000 is above 32767, so a port handled as signed 16-bit would come back as -25536 and fail
    // here.
    EXPECT_EQ(CORE_BE(s.port), 40000);
    CP_WIND_KILL(w);
    // Cleared so that TearDown does not kill the same window again.
    w = nullptr;
    EXPECT_EQ(gFREEDB->panelOpen, 0);
}
