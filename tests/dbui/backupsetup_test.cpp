// The backup set-up dialog answered on the headless screen: a folder
// chosen lives in memory until OK or the base's close writes it; OK
// writes "Base Setup" with both options.
#include "dbui/backupsetup.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "controls/gui_world.h"
#include "controls/textfield.h"
#include "core/apbe.h"
#include "core/calendar.h"
#include "db/db_world.h"

namespace {

CP_FSSPEC gChosen;

int32_t chooseFolder(CP_FSSPEC *spec, const uint8_t *, uint32_t)
{
    *spec = gChosen;
    return 1;
}

struct BackupSetup : WithWindows<DbWorld> {
    FT_HANDLERS saved{};
    void SetUp() override
    {
        DbWorld::SetUp();
        saved = gFT_HANDLERS;
        gFT_HANDLERS.selectDirectory = chooseFolder;
        CP_CORE_GET_BEHAVIOR()->fileFlags |= 2;   // our own folder panel
        const std::string backups = dir + "/backups";
        std::filesystem::create_directories(backups);
        ASSERT_EQ(FT_PATH_TO_SPEC(backups.c_str(), &gChosen, 1), 0);
    }
    void TearDown() override
    {
        gFT_HANDLERS = saved;
        DbWorld::TearDown();
    }
    std::string setupFile() const { return dir + "/Base/Database-Setup/Base Setup"; }
    std::vector<uint8_t> written() const
    {
        std::ifstream in(setupFile(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static std::string shown(uint16_t index)
    {
        uint8_t t[256] = {};
        if (N_TN *f = N_TN_OF(element(dialog(), index))) N_TN_GETTEXT(f, t);
        return pstr(t);
    }
    int32_t setUpDialog(std::vector<std::function<void()>> steps)
    {
        steps.insert(steps.begin(), [] {});
        play(steps);
        const int32_t r = NTM_BASE_BACKUP_SETUP(base);
        EXPECT_EQ(gScriptStep, steps.size());
        gScript.clear();
        return r;
    }
};

// The chosen folder goes into the base's record at once; Cancel writes no
// file, the base's close does.
TEST_F(BackupSetup, FolderThenCancelStaysInMemory)
{
    static std::string before, after, last;
    EXPECT_EQ(setUpDialog({[] {
                  before = shown(NTM_BS_FOLDER);
                  last = shown(NTM_BS_LAST);
                  CP_WIND_HIT_ELEMENT(dialog(), NTM_BS_FOLDER);
                  after = shown(NTM_BS_FOLDER);
                  CP_WIND_HIT_ELEMENT(dialog(), NTM_BS_CANCEL);
              }}),
              0);
    EXPECT_EQ(before, "(folder not found)");
    EXPECT_EQ(last, "(none yet)");
    EXPECT_EQ(after, dir + "/backups");
    const NTM_BASE_SETUP s = NTM_BASE_SETUP_GET(base);
    // Kept by its path, which names the chosen folder after a restart too.
    CP_FSSPEC kept = s.backupFolder, chosen = gChosen;   // packed: by value
    std::string got, want;
    EXPECT_EQ(FT_SPEC_TO_PATH(&kept, got), 0);
    EXPECT_EQ(FT_SPEC_TO_PATH(&chosen, want), 0);
    EXPECT_EQ(got, want);
    const int32_t keptParent = kept.parID;
    EXPECT_EQ(keptParent, 0);
    EXPECT_FALSE(std::filesystem::exists(setupFile()));
    NTM_BASE_KILL(&base);
    EXPECT_TRUE(std::filesystem::exists(setupFile()));
}

// OK writes the record with the scheduled and copy-into-folder bytes as
// the boxes show them; the last backup reads as a weekday, date and time.
TEST_F(BackupSetup, OkWritesBothOptions)
{
    _DTU_INIT();   // the day names
    NTM_BASE_SETUP s = NTM_BASE_SETUP_GET(base);
    ASSERT_EQ(s.copyIntoFolder, 1);
    CPT_GET(&s.lastBackup);
    NTM_BASE_SETUP_PUT(base, &s);
    static std::string last;
    EXPECT_EQ(setUpDialog({[] {
                  last = shown(NTM_BS_LAST);
                  CP_WIND_HIT_ELEMENT(dialog(), NTM_BS_SCHEDULED);
                  CP_WIND_HIT_ELEMENT(dialog(), NTM_BS_COPY_INTO);
                  CP_WIND_HIT_ELEMENT(dialog(), NTM_BS_OK);
              }}),
              1);
    EXPECT_TRUE(std::regex_match(last, std::regex(R"([A-Za-z]{3} \d\d/\d\d/\d{4} - \d\d:\d\d)"))) << last;
    const std::vector<uint8_t> b = written();
    ASSERT_EQ(b.size(), NTM_BASE_SETUP_SIZE);
    EXPECT_EQ(b[724], 0) << "copy into the folder: off";
    EXPECT_EQ(b[2104], 1) << "scheduled: on";
}

}  // namespace

namespace {

// A schedule confirmed in the slot question acts at once: the last slot is
// reset so that the next check compares afresh, even when the dialog is
// then cancelled.
TEST_F(BackupSetup, ScheduleResetsTheLastSlot)
{
    NTM_BASE_SETUP s = NTM_BASE_SETUP_GET(base);
    s.lastSlot = 5;
    NTM_BASE_SETUP_PUT(base, &s);
    EXPECT_EQ(setUpDialog({[] { CP_WIND_HIT_ELEMENT(dialog(), NTM_BS_SCHEDULE); },
                           [] {},
                           [] { CP_WIND_HIT_ELEMENT(dialog(), 1); },
                           [] {},
                           [] { CP_WIND_HIT_ELEMENT(dialog(), NTM_BS_CANCEL); }}),
              0);
    EXPECT_EQ(NTM_BASE_SETUP_GET(base).lastSlot, 0);
    EXPECT_FALSE(std::filesystem::exists(setupFile()));
}

}  // namespace
