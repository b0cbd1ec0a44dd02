// The house clock's panels in the preferences dialog on the headless
// screen: the "RTC" panel edits a copy of "KELD Setup"'s clock bytes,
// confirming writes them and makes the clock again, cancelling leaves them;
// the "TC Reader" panel edits the reader's type.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/appl.h"
#include "ui/app/applprefs.h"
#include "app/applsetup.h"
#include "controls/popup.h"
#include "core/byteorder.h"
#include "core/codes.h"
#include "core/shell.h"
#include "devices/rtc.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/prefpanels.h"
#include "gui/view.h"
#include "support/appgui.h"
#include "support/support.h"
#include "ui/devices/rtcprefs.h"
#include "ui/devices/uidevices.h"

namespace {
// Tests the clock and reader panels by building each on a plain window and sending its hook the
// init and done messages a preferences dialog would. The done message moves the controls' values
// into the panel's bytes. For the clock these are a copy, which reaches the setup, the settings
// file and a new clock only through KELD_APPL_APPLY_PREFS, while KELD_APPL_RELOAD_PREFS leaves the
// setup unedited. The reader panel works straight on the bytes it is given.
struct RtcPanel : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        dir = TEST_TEMP_DIR("rtcprefs");
        // Only a pointer into dir is kept, so dir is a member that outlives the setup, and
        // TearDown resets the options before it goes.
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        KELD_UI_DEVICES_REGISTER();
        gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI;
        KELD_APPL_SETUP_DEFAULTS(&gKELD_APPL_SETUP);
    }
    void TearDown() override
    {
        // The window goes before the dialog, whose panel supplied its items and the bytes its hook
        // edits.
        if (w) CP_WIND_KILL(w);
        if (d) PP_KILL(d);
        // Applying the preferences makes a global clock that no test kills, so it is ended here,
        // through a handler that may be unset.
        if (gKELD_APPL_DEVICES.rtcKill) gKELD_APPL_DEVICES.rtcKill(&gKELD_RTC);
        TEST_FILED_MESSAGES();
        gSHELL_OPTIONS = {};
        TEST_APP_GUI_DOWN();
    }
    // The preferences dialog's clock panel on a window of its own.
    const PP_PANEL *open()
    {
        d = PP_INIT(0, 0, TEST_PSTR("Preferences:"));
        EXPECT_NE(d, nullptr);
        if (!d) return nullptr;
        KELD_APPL_ADD_PREFS(d);
        const PP_PANEL *p = nullptr;
        // The panel is found by its ID, so the test does not depend on which other panels are
        // added or in what order.
        for (int i = 0; i < d->panelCount; i++)
            if (d->panels[i].panelID == RTC_PREFS_PANEL) p = &d->panels[i];
        EXPECT_NE(p, nullptr);
        if (!p) return nullptr;
        w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, _RTC_EDIT_PREFS, p->refcon, 0, nullptr, 0);
        EXPECT_NE(w, nullptr);
        if (!w) return nullptr;
        // The items must be in the window before the init message, which fills them from the
        // settings.
        _PP_APPEND_DITL(w, p->items);
        _RTC_EDIT_PREFS(w, CP_WM_INIT, 0, 0, nullptr, 0, p->refcon);
        return p;
    }
    // The cast is unchecked: the index must be that of a pop-up element.
    N_PU *popup(uint16_t index) { return static_cast<N_PU *>(CP_ELEMENT_FIND_BY_INDEX(w->elements, index)->control); }
    RTC_SETTINGS stored(const uint8_t *bytes)
    {
        RTC_SETTINGS s;
        RTC_SETTINGS_FROM_STORED(bytes, &s);
        return s;
    }
    std::string dir;
    uint8_t reader[TC100_SETTINGS_SIZE];
    PP_DIALOG *d = nullptr;
    CPWIND *w = nullptr;
};
}  // namespace

TEST_F(RtcPanel, ConfirmedPanelWritesTheSetupAndMakesTheClockAgain)
{
    const PP_PANEL *p = open();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(p->name + 1), p->name[0]), "RTC");
    EXPECT_NE(p->refcon, static_cast<void *>(gKELD_APPL_SETUP.rtc)) << "the dialog edits a copy";
    for (uint16_t i : {RTC_EL_SOURCE1, RTC_EL_SOURCE2, RTC_EL_SOURCE3}) EXPECT_EQ(N_PU_GETVAL(popup(i)), 1) << i;
    for (uint16_t i : {RTC_EL_MONITOR, RTC_EL_SOURCE, RTC_EL_FIXED, RTC_EL_JUMPS, RTC_EL_LOG})
        EXPECT_EQ(CP_ELEMENT_GETVAL(w, i), 0) << i;

    N_PU_SETVAL(popup(RTC_EL_SOURCE2), 3);   // the reader
    N_PU_SETVAL(popup(RTC_EL_SOURCE3), 2);   // the master clock
    CP_WIND_HIT_ELEMENT(w, RTC_EL_FIXED);
    CP_WIND_HIT_ELEMENT(w, RTC_EL_LOG);
    // Stores the controls in the dialog's copy only; the setup still has flags 0 until the
    // preferences are applied.
    _RTC_EDIT_PREFS(w, CP_WM_PANEDONE, 0, 0, nullptr, 0, p->refcon);
    const RTC_SETTINGS edited = stored(static_cast<const uint8_t *>(p->refcon));
    EXPECT_EQ(edited.flags, RTC_F_FIXED_DATE | RTC_F_FULL_LOG);
    // Pop-up items count from 1: the untouched first source stays at item 1, the computer, while
    // items 3 and 2 become the reader and the master clock.
    EXPECT_EQ(edited.source[0], RTC_SRC_COMPUTER);
    EXPECT_EQ(edited.source[1], RTC_SRC_READER);
    EXPECT_EQ(edited.source[2], RTC_SRC_MASTER);
    EXPECT_EQ(stored(gKELD_APPL_SETUP.rtc).flags, 0u) << "not before the dialog is confirmed";

    KELD_APPL_APPLY_PREFS();
    EXPECT_EQ(memcmp(gKELD_APPL_SETUP.rtc, p->refcon, RTC_SETTINGS_SIZE), 0);
    const auto file = TEST_READ_FILE(dir + "/KELD Setup");
    ASSERT_GE(file.size(), size_t(768 + RTC_SETTINGS_SIZE));
    // The setup record is the last KELD_SETUP_SIZE bytes of the file, with the clock's bytes at
    // 768 in it. They begin with the flags, high byte first.
    EXPECT_EQ(CORE_GET_BE32(&file[file.size() - KELD_SETUP_SIZE + 768]), RTC_F_FIXED_DATE | RTC_F_FULL_LOG);
    auto *clock = static_cast<RTC_CLOCK *>(gKELD_RTC);
    ASSERT_NE(clock, nullptr) << "the clock is made again";
    EXPECT_EQ(clock->settings.flags, RTC_F_FIXED_DATE | RTC_F_FULL_LOG);
}

TEST_F(RtcPanel, CancelledPanelLeavesTheSetup)
{
    const PP_PANEL *p = open();
    ASSERT_NE(p, nullptr);
    CP_WIND_HIT_ELEMENT(w, RTC_EL_JUMPS);
    _RTC_EDIT_PREFS(w, CP_WM_PANEDONE, 0, 0, nullptr, 0, p->refcon);
    // The copy did take the edit, so the unchanged setup below is due to the reload and not to a
    // click that was lost.
    EXPECT_EQ(stored(static_cast<const uint8_t *>(p->refcon)).flags, RTC_F_JUMPS);
    KELD_APPL_RELOAD_PREFS();
    EXPECT_EQ(stored(gKELD_APPL_SETUP.rtc).flags, 0u);
    // Cancelling must not write the file at all, not even with the old values.
    EXPECT_TRUE(TEST_READ_FILE(dir + "/KELD Setup").empty());
}

TEST_F(RtcPanel, ReaderPanelEditsTheType)
{
    // This test makes its own dialog and window instead of calling open(), but keeps them in d and
    // w so that TearDown frees them.
    TC100_INIT_PREFS(reader);
    d = PP_INIT(0, 0, TEST_PSTR("TC Reader Settings:"));
    ASSERT_NE(d, nullptr);
    TC100_APPEND_PREFS(d, reader);
    ASSERT_EQ(d->panelCount, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(d->panels[0].name + 1), d->panels[0].name[0]), "\tTC Reader");
    w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, _TC100_EDIT_PREFS, reader, 0, nullptr, 0);
    ASSERT_NE(w, nullptr);
    _PP_APPEND_DITL(w, d->panels[0].items);
    _TC100_EDIT_PREFS(w, CP_WM_INIT, 0, 0, nullptr, 0, reader);
    // The pop-up's item number is compared with the type constant directly, with no table between
    // them.
    EXPECT_EQ(N_PU_GETVAL(popup(TC100_EL_TYPE)), TC100_T_POLL_SETUP);
    N_PU_SETVAL(popup(TC100_EL_TYPE), TC100_T_MIRANDA);
    _TC100_EDIT_PREFS(w, CP_WM_PANEDONE, 0, 0, nullptr, 0, reader);
    TC100_SETTINGS s;
    TC100_SETTINGS_FROM_STORED(reader, &s);
    EXPECT_EQ(s.type, TC100_T_MIRANDA);
    EXPECT_EQ(s.version, 1u);
}
