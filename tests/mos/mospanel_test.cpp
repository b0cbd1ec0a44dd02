// The newsroom driver's panels in the preferences dialog on the headless
// screen: the four panels in order, the settings panel's switches enabling
// their fields and its confirmation, the NCS list's new entry.
#include <cstdlib>
#include <string>

#include "app/appl.h"
#include "app/applprefs.h"
#include "controls/ppdialog.h"
#include "controls/textfield.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/prefpanels.h"
#include "gui/view.h"
#include "mos/mos.h"
#include "mos/mosdrv.h"
#include "support/appgui.h"
#include "support/support.h"

namespace {

// Opens the driver's preference panels on a headless screen and checks that their elements and the
// driver's settings follow each other. This hook answers 0 to every event, so the driver runs
// without an application behind it. SetUp starts the driver before the panels are added, because
// they refer to records inside gMOS; for the same reason TearDown ends the dialog before the
// driver. Tests look a panel up by name, open it in a window of its own, press its elements and
// read the result from gMOS.
int32_t mosPanelHook(const char *, const uint8_t *, uint32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return 0; }

struct MosPanels : ::testing::Test {
    std::string savedHome;
    // Keeps a variable that was not set apart from one set to an empty text, so that TearDown
    // restores exactly what it found.
    bool hadHome = false;
    PP_DIALOG *dialog = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        const char *old = getenv("XDG_CONFIG_HOME");
        hadHome = old != nullptr;
        if (hadHome) savedHome = old;
        // Has to precede MOS_INIT: the tests expect the defaults, which stored settings in the
        // user's own directory would replace.
        setenv("XDG_CONFIG_HOME", TEST_TEMP_DIR("mospanel").c_str(), 1);
        KELD_MOS_REGISTER();
        gKELD_APPL_FLAGS = KELD_MOD_MOS;
        ASSERT_NE(MOS_INIT(mosPanelHook, 0, 0), 0);
        dialog = PP_INIT(0, 0, TEST_PSTR("Preferences:"));
        ASSERT_NE(dialog, nullptr);
        KELD_APPL_ADD_PREFS(dialog);
    }
    void TearDown() override
    {
        if (dialog) PP_KILL(dialog);
        MOS_KILL();
        if (hadHome) setenv("XDG_CONFIG_HOME", savedHome.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        TEST_FILED_MESSAGES();
        TEST_APP_GUI_DOWN();
    }
    // Panel names carry their length in the first byte, so they are turned into a string before
    // the comparison. An unknown name gives null.
    const PP_PANEL *panel(const char *name) const
    {
        for (int i = 0; i < dialog->panelCount; i++)
            if (std::string(reinterpret_cast<const char *>(dialog->panels[i].name + 1), dialog->panels[i].name[0]) ==
                name)
                return &dialog->panels[i];
        return nullptr;
    }
    // The elements go in before CP_WM_INIT is sent, since the panel's hook sets their values and
    // states at that point. The caller has to kill the window.
    CPWIND *open(const PP_PANEL *p)
    {
        CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, p->hook, p->refcon, 0, nullptr, 0);
        if (!w) return nullptr;
        _PP_APPEND_DITL(w, p->items);
        p->hook(w, CP_WM_INIT, 0, 0, nullptr, 0, p->refcon);
        return w;
    }
};

TEST_F(MosPanels, FourPanelsOnTheDriversRecords)
{
    std::string names;
    for (int i = 0; i < dialog->panelCount; i++)
        names += std::string(reinterpret_cast<const char *>(dialog->panels[i].name + 1), dialog->panels[i].name[0]) +
                 "|";
    // The names are searched as one run, so the four panels must stand next to each other in this
    // order, while other panels may come before or after.
    EXPECT_NE(names.find("MOS Settings|MOS Lower Port|MOS Upper Port|NCS Connections|"), std::string::npos) << names;
    ASSERT_TRUE(panel("MOS Lower Port") && panel("MOS Upper Port"));
    EXPECT_EQ(panel("MOS Lower Port")->refcon, &gMOS->settings.lower);
    EXPECT_EQ(panel("MOS Upper Port")->refcon, &gMOS->settings.upper);
}

TEST_F(MosPanels, SettingsSwitchesEnableTheirFieldsAndConfirmingStores)
{
    const PP_PANEL *p = panel("MOS Settings");
    ASSERT_NE(p, nullptr);
    CPWIND *w = open(p);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(gMOS->settingsWind, w);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, 5), 1);   // logging on by default
    EXPECT_NE(CP_ELEMENT_GETSTATE(w, 14), 0);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, 18), 0) << "replacement only with replacing on";

    CP_WIND_HIT_ELEMENT(w, 5);   // logging off
    // Element 17 is not among these: replacing does not depend on logging, and the next hit still
    // switches it on.
    for (uint32_t e : {6u, 7u, 9u, 14u, 15u, 16u, 19u, 21u}) EXPECT_EQ(CP_ELEMENT_GETSTATE(w, e), 0) << e;
    CP_WIND_HIT_ELEMENT(w, 17);
    EXPECT_NE(CP_ELEMENT_GETSTATE(w, 18), 0);

    N_TN *id = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, 1));
    N_TN *replacement = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, 18));
    ASSERT_TRUE(id && replacement);
    N_TN_SETTEXT(id, TEST_PSTR("studio.mos"));
    N_TN_SETTEXT(replacement, TEST_PSTR(""));
    // Outside the dialog nobody confirms the panel, so the message is sent to its hook directly;
    // it copies the fields to the settings. The emptied replacement is stored as "-".
    p->hook(w, CP_WM_PANEDONE, 0, 0, nullptr, 0, p->refcon);
    EXPECT_STREQ(gMOS->settings.mosID, "studio.mos");
    EXPECT_EQ(gMOS->settings.loggingOn, 0);
    EXPECT_EQ(gMOS->settings.replaceUnconvertible, 1);
    EXPECT_EQ(STR_TEXT(gMOS->settings.replacement), "-");
    CP_WIND_KILL(w);
    // The driver must forget the window with its end, or the pointer would refer to a dead one.
    EXPECT_EQ(gMOS->settingsWind, nullptr);
}

TEST_F(MosPanels, NewNcsAndHostButtonsFollowTheSelection)
{
    const PP_PANEL *p = panel("NCS Connections");
    ASSERT_NE(p, nullptr);
    CPWIND *w = open(p);
    ASSERT_NE(w, nullptr);
    // The list is still empty, so there is no selection for these two buttons to work on.
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, 6), 0);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, 7), 0);
    CP_WIND_HIT_ELEMENT(w, 4);
    // An ASSERT, because the entry read next exists only if the button added it.
    ASSERT_EQ(gMOS->settings.ncsCount, 1);
    EXPECT_EQ(STR_TEXT(gMOS->ncs[0].ncsID), "New NCS");
    EXPECT_EQ(gMOS->ncs[0].upper.port, 10541);
    CP_WIND_KILL(w);
}

}   // namespace
