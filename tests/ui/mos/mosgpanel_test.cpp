// The newsroom glue's panel on the headless screen: first among the
// newsroom panels, its switches storing at once and enabling their
// fields, a text field's change stored; the item status dialog storing
// its map only on OK.
#include <cstddef>
#include <cstdlib>
#include <string>

#include "app/appl.h"
#include "ui/app/applprefs.h"
#include "controls/textfield.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/prefs.h"
#include "core/shell.h"
#include "core/files.h"
#include "core/strings.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/prefpanels.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "mos/mos.h"
#include "mos/mosdrv.h"
#include "mos/mosglue.h"
#include "ui/mos/mos_panels.h"
#include "ui/mos/mosgpanel.h"
#include "support/appgui.h"
#include "ui/mos/uimos.h"
#include "support/support.h"

namespace {

// Drives the newsroom glue's preferences panel and its item status dialog by hitting elements and
// sending messages, then reads the results from the running settings or the stored ones. SetUp
// starts the glue in a temporary configuration home and adds the panels to a dialog; each test
// opens a panel in a window of its own. Switches act on gKELD_MOS->settings at once, while
// KELD_APPL_APPLY_PREFS writes them out and KELD_APPL_RELOAD_PREFS reads them back. The status
// dialog works on a copy of its map and is answered from a core hook while its loop runs.
struct MosGluePanel : ::testing::Test {
    std::string savedHome;
    bool hadHome = false;
    PP_DIALOG *dialog = nullptr;
    // A member and not a local, because gSHELL_OPTIONS.settingsDir points into it until TearDown
    // clears the options; a local would be gone before that.
    std::string settings;   // the settings folder, when a test names one
    // Static because answerStatus is a plain callback and has no fixture to read it from.
    static inline int32_t sStatusButton;   // the dialog's closing button
    static inline uint32_t sStatusHook;

    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        const char *old = getenv("XDG_CONFIG_HOME");
        hadHome = old != nullptr;
        // Copied before setenv, which may invalidate the pointer getenv gave. hadHome keeps a
        // variable that was set but empty apart from one that was not set.
        if (hadHome) savedHome = old;
        const std::string home = TEST_TEMP_DIR("mosgpanel");
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        KELD_MOS_REGISTER();
        KELD_UI_MOS_REGISTER();
        // Must follow the registration, whose connections module it replaces, and come before the
        // glue starts, or the listeners would be started.
        mosPanelsQuietConnections();
        gKELD_APPL_FLAGS = KELD_MOD_MOS;
        CP_FSSPEC modules{};
        ASSERT_EQ(FT_PATH_TO_SPEC(home.c_str(), &modules, 1), 0);
        KELD_MOS_INIT(&modules);
        ASSERT_NE(gKELD_MOS, nullptr);
        dialog = PP_INIT(0, 0, TEST_PSTR("Preferences:"));
        ASSERT_NE(dialog, nullptr);
        KELD_APPL_ADD_PREFS(dialog);
    }
    void TearDown() override
    {
        // Done here and not in the test, so that a failed ASSERT cannot leave the hook registered.
        // The id is static and outlives the fixture, so it is set back to 0 for the next test.
        if (sStatusHook) CP_CORE_HOOK_UNREGISTER(sStatusHook);
        sStatusHook = 0;
        if (dialog) PP_KILL(dialog);
        KELD_MOS_KILL();
        gMOS_CLS = &gcMOS_CLS_MODULE;   // the registration's again
        gSHELL_OPTIONS = {};
        if (hadHome) setenv("XDG_CONFIG_HOME", savedHome.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        TEST_FILED_MESSAGES();
        TEST_APP_GUI_DOWN();
    }
    const PP_PANEL *panel(const char *name) const { return mosPanelNamed(dialog, name); }
    CPWIND *open(const PP_PANEL *p) { return mosPanelOpen(p); }
    // In the dialog's loop: row 3 becomes "DELETED" in its copy, then the
    // chosen button closes it.
    static void answerStatus(uint32_t)
    {
        CPWIND *d = CP_WIND_GET_TOP_DIALOG();
        // The hook may run while no dialog or a different one is on top. The cast of userData
        // below holds for the status dialog only, which is known by its hook function.
        if (!d || d->hook != _KELD_MOS_PREFS_RO_STATUS_WIND_HOOK) return;
        static_cast<KELD_MOS_STATUS_MAP_ENTRY *>(d->userData)[3].mosStatus = MOS_STATUS_DELETED;
        CP_WIND_HIT_ELEMENT(d, uint32_t(sStatusButton));
    }
};

TEST_F(MosGluePanel, SwitchesAndTextsEditTheRunningSettings)
{
    std::string names;
    for (int i = 0; i < dialog->panelCount; i++)
        names += std::string(reinterpret_cast<const char *>(dialog->panels[i].name + 1), dialog->panels[i].name[0]) +
                 "|";
    // Each name is followed by a bar, so this one search proves that both panels are there and
    // that they stand next to each other in this order.
    EXPECT_NE(names.find("MOS Media Object|MOS Settings|"), std::string::npos) << names;
    const PP_PANEL *p = panel("MOS Media Object");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->panelID, 0x4B6D6F73u);
    CPWIND *w = open(p);
    ASSERT_NE(w, nullptr);
    KELD_MOS_SETTINGS &s = gKELD_MOS->settings;
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, 2), 1);
    EXPECT_NE(CP_ELEMENT_GETSTATE(w, 4), 0);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, 21), 0) << "the station filter only with committing on";

    // One switch: the element to hit, the settings byte it turns on, and the element it enables,
    // where 0 means none.
    struct Flip {
        uint32_t element;
        uint8_t KELD_MOS_SETTINGS::*field;
        uint32_t enables;
    };
    // Each byte must start at 0 for a single hit to make it 1. Hitting element 7, for example,
    // sets commitStories to 1 and enables element 21, the station filter; element 26 enables
    // nothing.
    for (const Flip &f : {Flip{7, &KELD_MOS_SETTINGS::commitStories, 21}, Flip{13, &KELD_MOS_SETTINGS::sendItemStatus, 23},
                          Flip{17, &KELD_MOS_SETTINGS::proxyPathOn, 25}, Flip{26, &KELD_MOS_SETTINGS::existingRosToDriver, 0}}) {
        CP_WIND_HIT_ELEMENT(w, f.element);
        EXPECT_EQ(s.*f.field, 1) << f.element;
        if (f.enables) {
            EXPECT_NE(CP_ELEMENT_GETSTATE(w, f.enables), 0) << f.element;
        }
    }
    EXPECT_EQ(KELD_MOS_PREFS_EXISTING_ROs_TO_DRIVER(), 1);
    // Elements 2 and 3 switch separate bits of mediaObjects. Only the version 1.x bit is on at
    // first, so hitting 2 leaves 0, and hitting 3 then leaves the version 2 bit alone.
    CP_WIND_HIT_ELEMENT(w, 2);
    EXPECT_EQ(s.mediaObjects, 0u);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, 4), 0);
    CP_WIND_HIT_ELEMENT(w, 3);
    EXPECT_EQ(s.mediaObjects, uint32_t(KELD_MOS_OBJECT_V2));

    N_TN *filter = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, 21));
    ASSERT_NE(filter, nullptr);
    N_TN_SETTEXT(filter, TEST_PSTR("MCR"));
    // The text was set by code, so the test itself sends the value message for element 21, on
    // which the panel takes the text into the settings.
    p->hook(w, CP_WM_VALUE, 0, 21, nullptr, 0, p->refcon);
    EXPECT_EQ(STR_TEXT(s.commitStationFilter), "MCR");
    CP_WIND_KILL(w);
}

// On a process with the content and newsroom modules: the dialog's OK
// writes the panel's changes into "KELD-MOS Settings" (big-endian), and a
// Cancel brings the stored settings back into the running ones.
TEST_F(MosGluePanel, OkStoresThePanelAndCancelRestoresIt)
{
    gKELD_APPL_FLAGS = KELD_MOD_CONTENT | KELD_MOD_MOS;
    settings = TEST_TEMP_DIR("mosgpanel-settings");
    gSHELL_OPTIONS.settingsDir = settings.c_str();
    CPWIND *w = open(panel("MOS Media Object"));
    ASSERT_NE(w, nullptr);
    CP_WIND_HIT_ELEMENT(w, 3);   // the version 2 object beside the version 1.x one
    CP_WIND_HIT_ELEMENT(w, 7);   // commit stories, which lets the station filter be edited
    N_TN *filter = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, 21));
    ASSERT_NE(filter, nullptr);
    N_TN_SETTEXT(filter, TEST_PSTR("MCR"));
    const PP_PANEL *p = panel("MOS Media Object");
    p->hook(w, CP_WM_VALUE, 0, 21, nullptr, 0, p->refcon);
    KELD_APPL_APPLY_PREFS();
    uint8_t stored[KELD_MOS_SETTINGS_SIZE] = {0};
    ASSERT_GT(FT_PREFS_READ(stored, sizeof stored, TEST_PSTR("KELD-MOS Settings"), nullptr, 0, nullptr, nullptr), 0);
    // The stored bytes follow the layout of the settings structure, so offsetof finds each field.
    // Only the number needs its byte order turned; the single byte and the length-prefixed text
    // below are read as they are.
    EXPECT_EQ(CORE_GET_BE32(stored + offsetof(KELD_MOS_SETTINGS, mediaObjects)),
              uint32_t(KELD_MOS_OBJECT_V1X | KELD_MOS_OBJECT_V2));
    EXPECT_EQ(stored[offsetof(KELD_MOS_SETTINGS, commitStories)], 1);
    EXPECT_EQ(STR_TEXT(stored + offsetof(KELD_MOS_SETTINGS, commitStationFilter)), "MCR");

    CP_WIND_HIT_ELEMENT(w, 2);   // the version 1.x object off, then Cancel
    // The hit has already changed the running settings, with both bits down to version 2 alone, so
    // the reload below has something to undo.
    EXPECT_EQ(gKELD_MOS->settings.mediaObjects, uint32_t(KELD_MOS_OBJECT_V2));
    KELD_APPL_RELOAD_PREFS();
    EXPECT_EQ(gKELD_MOS->settings.mediaObjects, uint32_t(KELD_MOS_OBJECT_V1X | KELD_MOS_OBJECT_V2));
    EXPECT_EQ(STR_TEXT(gKELD_MOS->settings.commitStationFilter), "MCR");
    CP_WIND_KILL(w);
}

TEST_F(MosGluePanel, StatusDialogStoresOnlyOnOk)
{
    // Registered before the dialog is called, since that call returns only when the dialog has
    // been closed from inside its own loop.
    sStatusHook = CP_CORE_HOOK_REGISTER(answerStatus, 0, 1 | 2 | 0x10, nullptr);
    ASSERT_NE(sStatusHook, 0u);
    // Button 2 cancels: the hook has changed row 3 in the copy, yet the call gives 0 and the
    // running map still says READY. Button 1 then gives 1 and the same change arrives.
    sStatusButton = 2;
    EXPECT_EQ(_KELD_MOS_PREFS_RO_STATUS_DIALOG(), 0);
    EXPECT_EQ(gKELD_MOS->settings.statusMap[3].mosStatus, uint32_t(MOS_STATUS_READY));
    sStatusButton = 1;
    EXPECT_EQ(_KELD_MOS_PREFS_RO_STATUS_DIALOG(), 1);
    EXPECT_EQ(gKELD_MOS->settings.statusMap[3].mosStatus, uint32_t(MOS_STATUS_DELETED));
    // The row after it shows that only the edited row changed.
    EXPECT_EQ(gKELD_MOS->settings.statusMap[4].mosStatus, uint32_t(MOS_STATUS_READY));
}

}   // namespace
