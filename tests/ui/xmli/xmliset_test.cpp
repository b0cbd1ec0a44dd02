// The XML interface's panel in the preferences dialog on the headless
// screen: only the administrator sees it, the port fields follow their
// boxes, and confirming writes the settings.
#include <gtest/gtest.h>

#include <string>

#include "app/acmrec.h"
#include "app/appl.h"
#include "ui/app/applprefs.h"
#include "controls/ppdialog.h"
#include "controls/textfield.h"
#include "controls/fieldvalue.h"
#include "core/byteorder.h"
#include "core/shell.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/prefpanels.h"
#include "gui/view.h"
#include "support/appgui.h"
#include "support/support.h"
#include "ui/xmli/uixmli.h"
#include "ui/xmli/xmlipanel.h"
#include "xmli/xmli.h"
#include "xmli/xmlitr.h"

namespace {

// Picks a user, builds the preferences dialog for that user and works the XML interface's panel by
// hand. The fixture replaces the client library's current-user callback with one that reads a
// static record, so a test has to set the user id before it adds the panels. The second test
// follows one port number along the whole path: text field, global settings record, file on disk,
// and back into the record on reload.
KELDACM_CLIENT_INFO sXmlisetUser;
// A user id of 0 yields null, not an empty record, so the panel code meets the case of no current
// user at all.
KELDACM_CLIENT_INFO *xmlisetCurrent(void) { return sXmlisetUser.userId ? &sXmlisetUser : nullptr; }

struct XmliPanel : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        dir = TEST_TEMP_DIR("xmliset");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        KELD_XMLI_REGISTER();
        KELD_UI_XMLI_REGISTER();
        gKELD_APPL_CLM.getCurrentInfo = xmlisetCurrent;
        gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI;
        // Load only once the settings directory is set. The second test relies on the values this
        // leaves: AE on, TCP off, TCP port 8052.
        KELD_XMLI_PREFS_LOAD();
    }
    void TearDown() override
    {
        sXmlisetUser = {};
        TEST_FILED_MESSAGES();
        gSHELL_OPTIONS = {};
        TEST_APP_GUI_DOWN();
    }
    // Null means the dialog has no such panel. The pointer leads into the dialog's own panels, so
    // use it before PP_KILL.
    static const PP_PANEL *panelOf(PP_DIALOG *d)
    {
        for (int i = 0; i < d->panelCount; i++)
            if (d->panels[i].panelID == KELD_XMLI_PREFS_PANEL) return &d->panels[i];
        return nullptr;
    }
    std::string dir;
};

TEST_F(XmliPanel, OnlyTheAdministratorGetsThePanel)
{
    // 0 is no user, 2 an ordinary user and 1 the administrator. Each pass builds a new dialog,
    // because the panels are chosen when they are added.
    for (uint32_t user : {0u, 2u, 1u}) {
        sXmlisetUser.userId = user;
        PP_DIALOG *d = PP_INIT(0, 0, TEST_PSTR("Preferences:"));
        ASSERT_NE(d, nullptr);
        KELD_APPL_ADD_PREFS(d);
        const PP_PANEL *p = panelOf(d);
        EXPECT_EQ(p != nullptr, user == 1) << "user " << user;
        if (p) {
            // The name is a Pascal string: the length is in byte 0 and the text starts at byte 1.
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(p->name + 1), p->name[0]), "XML Interface");
            EXPECT_EQ(p->refcon, &gKELD_XMLI_PREFS);
        }
        PP_KILL(d);
    }
}

TEST_F(XmliPanel, PortFieldsFollowTheirBoxesAndConfirmingWrites)
{
    sXmlisetUser.userId = 1;
    PP_DIALOG *d = PP_INIT(0, 0, TEST_PSTR("Preferences:"));
    ASSERT_NE(d, nullptr);
    KELD_APPL_ADD_PREFS(d);
    const PP_PANEL *mine = panelOf(d);
    ASSERT_NE(mine, nullptr);
    KELD_XMLI_PREFS *s = &gKELD_XMLI_PREFS;
    CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, _KELD_XMLI_PREFS_WIND_HOOK, s, 0, nullptr, 0);
    ASSERT_NE(w, nullptr);
    _PP_APPEND_DITL(w, mine->items);
    // INIT goes out by hand after the items are appended, since the elements must exist before the
    // hook can fill them.
    _KELD_XMLI_PREFS_WIND_HOOK(w, CP_WM_INIT, 0, 0, nullptr, 0, s);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, KELD_XMLI_EL_AE), 1);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, KELD_XMLI_EL_TCP), 0);
    for (uint16_t i : {KELD_XMLI_EL_TCP_PORT, KELD_XMLI_EL_TCP_MAX, KELD_XMLI_EL_HTTP_PORT, KELD_XMLI_EL_HTTP_MAX})
        EXPECT_EQ(CP_ELEMENT_GETSTATE(w, i), 0) << "off with its transport: " << i;
    N_TN *port = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, KELD_XMLI_EL_TCP_PORT));
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->value, 8052);

    CP_WIND_HIT_ELEMENT(w, KELD_XMLI_EL_TCP);
    EXPECT_NE(CP_ELEMENT_GETSTATE(w, KELD_XMLI_EL_TCP_PORT), 0);
    EXPECT_NE(CP_ELEMENT_GETSTATE(w, KELD_XMLI_EL_TCP_MAX), 0);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, KELD_XMLI_EL_HTTP_PORT), 0) << "HTTP's fields follow HTTP's box";
    // 70000 is above the 16-bit limit. Clamping gives 65535, while plain truncation would give
    // 70000 - 65536 = 4464, so the check below tells the two apart.
    N_TN_SETTEXT(port, TEST_PSTR("70000"));   // the range holds
    // PANEDONE moves the elements' values into the record; the checks read s, not the window.
    _KELD_XMLI_PREFS_WIND_HOOK(w, CP_WM_PANEDONE, 0, 0, nullptr, 0, s);
    EXPECT_EQ(s->rawTcp, 1);
    EXPECT_EQ(s->tcpPort, 65535);
    PP_KILL(d);
    CP_WIND_KILL(w);

    s->rawTcp = 0;   // written by the apply below with the transports down
    KELD_APPL_APPLY_PREFS();
    const auto b = TEST_READ_FILE(dir + "/KELD XMLI Settings");
    ASSERT_EQ(b.size(), 24u);
    // The TCP port sits big-endian at offset 16 of the 24-byte file.
    EXPECT_EQ(CORE_GET_BE16(&b[16]), 65535);
    // Spoils the value in memory, so that 65535 can only come back from the file.
    s->tcpPort = 1;
    KELD_APPL_RELOAD_PREFS();
    EXPECT_EQ(gKELD_XMLI_PREFS.tcpPort, 65535);
}

}  // namespace
