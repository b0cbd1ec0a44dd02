// The log settings: the typed name made usable, and the dialog editing a
// copy that only OK hands back, with the pane's items enabled by the mask
// and by the two check boxes.
#include "controls/logdialog.h"

#include <filesystem>

#include "controls/popup.h"
#include "core/files.h"
#include "core/objurl.h"
#include "core/strings.h"
#include "gui/elemvalue.h"
#include "gui/pane.h"
#include "gui_world.h"

namespace {

TEST(LogSettingsName, TypedNamesAreMadeUsable)
{
    struct Case { const char *typed, *want; };
    // The name ends at its first dot, so "ingest.2026.log" keeps only "ingest". Line ends and
    // blanks at the end go, / and : become _, and # becomes -.
    const Case cases[] = {
        {"Main Log", "Main Log"},
        {"Main Log.txt", "Main Log"},
        {"ingest.2026.log", "ingest"},
        {"Feeds \r\n  ", "Feeds"},
        {"a/b:c#d", "a_b_c-d"},
        {".hidden", "_"},   // nothing left: a file name still needs a character
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        uint8_t name[256];
        STR_C2P(c.typed, name);
        // Works in place on the length-prefixed buffer.
        _CP_LOG_SETTINGS_CLEAN_NAME(name);
        EXPECT_EQ(pstr(name), c.want);
    }
}

struct LogDialogTest : GuiWorld {
    CP_LOG_SETTINGS settings{};
    std::string folder;
    void SetUp() override
    {
        GuiWorld::SetUp();
        folder = TEST_TEMP_DIR("logdialog");
        // Fills the record before the test's own values go in, so that nothing is left undefined.
        CP_LOG_SETTINGS_INIT(&settings);
        STR_C2P("Playlist", settings.name);
        CP_FSSPEC spec{};
        // The settings hold the folder as an object URL, so the path goes through a file spec
        // first.
        ASSERT_EQ(FT_PATH_TO_SPEC(folder.c_str(), &spec, 1), 0);
        ASSERT_EQ(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, settings.folder, 2), 1);
        settings.period = 3;
        settings.keep = 2;
    }
    // The pane window inside the running dialog.
    static CPWIND *pane(void)
    {
        // Looked up at each call, because the pane exists only while the dialog is open.
        CPPANE *p = dialog() ? static_cast<CPPANE *>(dialog()->paneContainers) : nullptr;
        return p ? CP_PANE_GET_SELECTED_WIND(p) : nullptr;
    }
    static void type(const char *text)
    {
        uint8_t t[256];
        STR_C2P(text, t);
        CP_ELEMENT_SETVAL_BY_TYPE(pane(), 1, CP_VT_PSTR, t);
        // Setting the value alone does not count as typing; this report makes the dialog look at
        // the name.
        CP_ELEMENT_DISPATCH_VALCHANGED(element(pane(), 1), 1);
    }
};

TEST_F(LogDialogTest, OkHandsBackTheEditsCancelLeavesThem)
{
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        // Each round edits its own copy and leaves the fixture's record as the reference.
        CP_LOG_SETTINGS edited = settings;
        static bool confirm;
        confirm = ok;
        play({[] {},
              [] {
                  type("Night Shift.log");
                  CP_WIND_HIT_ELEMENT(pane(), 3);   // rotation on
                  CP_WIND_HIT_ELEMENT(pane(), 5);   // deletion on
              },
              [] { CP_WIND_HIT_ELEMENT(dialog(), confirm ? 1 : 2); }});
        // 15 sets all four mask bits, so no item is held back.
        EXPECT_EQ(CP_LOG_SETTINGS_EDIT_DIALOG(nullptr, &edited, 15), ok ? 1 : 0);
        if (ok) {
            EXPECT_EQ(pstr(edited.name), "Night Shift");
            EXPECT_EQ(edited.rotate, 1);
            EXPECT_EQ(edited.deleteOld, 1);
        } else {
            // Byte for byte, so even a field the dialog does not show may not change after Cancel.
            EXPECT_EQ(memcmp(&edited, &settings, sizeof edited), 0);
        }
        EXPECT_EQ(dialog(), nullptr);
    }
    EXPECT_EQ(CP_LOG_SETTINGS_EDIT_DIALOG(nullptr, nullptr, 15), 0);
}

TEST_F(LogDialogTest, MaskAndCheckBoxesEnableTheItems)
{
    static std::vector<int32_t> before, after;
    play({[] {},
          [] {
              before.clear();
              for (uint16_t i = 1; i <= 6; i++) before.push_back(CP_ELEMENT_GETSTATE(pane(), i));
              // Items 4 and 6 follow the check boxes 3 and 5. Switching 3 on must enable 4 and
              // leave 6 disabled.
              CP_WIND_HIT_ELEMENT(pane(), 3);   // rotation on: the period follows
              after.clear();
              for (uint16_t i = 1; i <= 6; i++) after.push_back(CP_ELEMENT_GETSTATE(pane(), i));
              CP_WIND_HIT_ELEMENT(dialog(), 2);
          }});
    // 14 is binary 1110: bit 0 is clear, which disables the name.
    EXPECT_EQ(CP_LOG_SETTINGS_EDIT_DIALOG(TEST_PSTR("Playlist log"), &settings, 14), 0);
    // No name (mask bit 0); rotation and deletion off at first.
    EXPECT_EQ(before, (std::vector<int32_t>{0, 1, 1, 0, 1, 0}));
    EXPECT_EQ(after, (std::vector<int32_t>{0, 1, 1, 1, 1, 0}));
}

TEST_F(LogDialogTest, PopUpsShowAndSetPeriodAndKeep)
{
    static uint16_t period, keep;
    play({[] {},
          [] {
              // The element's data is the pop-up's record, which holds the choice.
              auto *pu = static_cast<N_PU *>(CP_ELEMENT_GET_NDATA(pane(), 4));
              auto *ku = static_cast<N_PU *>(CP_ELEMENT_GET_NDATA(pane(), 6));
              period = N_PU_GETVAL(pu);
              keep = N_PU_GETVAL(ku);
              N_PU_SETVAL(pu, 6);
              // N_PU_SETVAL only moves the choice; the report hands it on to the edited copy.
              CP_ELEMENT_DISPATCH_VALCHANGED(element(pane(), 4), 1);
              CP_WIND_HIT_ELEMENT(dialog(), 1);
          }});
    ASSERT_EQ(CP_LOG_SETTINGS_EDIT_DIALOG(nullptr, &settings, 15), 1);
    EXPECT_EQ(period, 3);
    EXPECT_EQ(keep, 2);
    EXPECT_EQ(settings.period, 6);
}

TEST_F(LogDialogTest, AnExistingFileNameNeedsConfirmation)
{
    // The name typed below has no extension, but the dialog looks for the log file, which ends in
    // .txt.
    TEST_WRITE_FILE(folder + "/Taken.txt", {'x'});
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        CP_LOG_SETTINGS edited = settings;
        static bool answer;
        answer = yes;
        // While the question is open, dialog() yields it, so the third step answers with 1 for yes
        // or 3 for no. Only the fourth reaches the settings' OK.
        play({[] {},
              [] { type("Taken"); },   // the question opens inside this step
              [] { CP_WIND_HIT_ELEMENT(dialog(), answer ? 1 : 3); },
              [] { CP_WIND_HIT_ELEMENT(dialog(), 1); }});
        ASSERT_EQ(CP_LOG_SETTINGS_EDIT_DIALOG(nullptr, &edited, 15), 1);
        // A no brings back the name from before the typing, and the dialog can still be confirmed.
        EXPECT_EQ(pstr(edited.name), yes ? "Taken" : "Playlist");
    }
}

}  // namespace
