// Hot folders on a real folder with a pinned tick clock: what is reported,
// when, and what a removal answer does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/hotfolder.h"
#include "platform/ticks.h"
#include "support/support.h"

namespace {
// One report as the tests compare it. The name is empty for reports that concern no file, such as
// the 14 that ends a pass.
struct HotfolderEvent {
    uint32_t code;
    std::string name;
    bool operator==(const HotfolderEvent &o) const { return code == o.code && name == o.name; }
};
// Lets a failed comparison print its events readably, as in 11:clip.mov.
std::ostream &operator<<(std::ostream &os, const HotfolderEvent &e) { return os << e.code << ":" << e.name; }

std::vector<HotfolderEvent> sHotfolderEvents;
// What record() answers when a file is reported ready. Set it before the pass that reports the
// file, as the answer is taken during the report.
uint32_t sAnswerTo11 = 0;

// Stores every report in order of arrival. The name is built from its length byte, as it has no
// closing zero to rely on, and a null item gives an empty one.
uint32_t record(CP_FS_OBJ_HOTFOLDER_ITEM *item, uint32_t code, uint32_t, uint32_t)
{
    sHotfolderEvents.push_back({code, item ? std::string(reinterpret_cast<const char *>(item->spec.name + 1), item->spec.name[0])
                                  : std::string()});
    return code == CP_FS_OBJ_HF_READY ? sAnswerTo11 : 0;
}

// Fixture with one hot folder and a pinned tick clock. Time moves only through advance(), and a
// test then scans by hand and compares what take() hands back.
struct HotFolder : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        sHotfolderEvents.clear();
        sAnswerTo11 = 0;
        ticks = 100000;
        PLAT_TICKS_FIX(1, ticks);
        dir = TEST_TEMP_DIR("hotfolder");
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
    }
    void TearDown() override
    {
        // Killing sets the pointer to null, so a test that has already killed its folder comes
        // through here with a null one.
        CP_FS_OBJ_HOTFOLDER_KILL(&hf);
        PLAT_TICKS_FIX(0, 0);
    }
    // Runs the first pass too, so what a test drops afterwards is seen as an arrival in a later
    // pass.
    void start(uint32_t flags)
    {
        hf = CP_FS_OBJ_HOTFOLDER_SETUP(&folder, flags, record, 0);
        ASSERT_NE(hf, nullptr);
        pass();
    }
    // Ticks run at 60 a second. This only moves the time; nothing is noticed until the next scan.
    void advance(uint32_t seconds)
    {
        ticks += seconds * 60;
        PLAT_TICKS_FIX(1, ticks);
    }
    // A second later, steps until a pass has run (or none was due).
    void pass()
    {
        // A pass is spread over several scans: state is 2 while it runs and 1 between passes. The
        // loop is capped at 100 steps, so a pass that doesn't end fails the check instead of
        // hanging.
        advance(1);
        CP_FS_OBJ_HOTFOLDER_SCAN(hf);
        for (int i = 0; i < 100 && hf->state == 2; i++) CP_FS_OBJ_HOTFOLDER_SCAN(hf);
        ASSERT_EQ(hf->state, 1);
    }
    // A file whose dates lie an hour back, so only its size decides.
    void drop(const char *name, size_t size)
    {
        const std::string p = dir + "/" + name;
        TEST_WRITE_FILE(p, std::vector<uint8_t>(size, 'x'));
        struct timeval old[2];
        gettimeofday(&old[0], nullptr);
        old[0].tv_sec -= 3600;
        old[1] = old[0];
        utimes(p.c_str(), old);
    }
    // Swapping leaves the list empty, so each call gives only what was reported since the one
    // before.
    std::vector<HotfolderEvent> take()
    {
        std::vector<HotfolderEvent> e;
        e.swap(sHotfolderEvents);
        return e;
    }
    uint32_t ticks;
    std::string dir;
    CP_FSSPEC folder{};
    CP_FS_OBJ_HOTFOLDER *hf = nullptr;
};
}  // namespace

TEST_F(HotFolder, StableFileIsReadyAfterTwentySecondsAndAnEmptyOneNever)
{
    start(CP_FS_OBJ_HF_STABLE);
    EXPECT_EQ(take(), (std::vector<HotfolderEvent>{{14, ""}}));
    drop("clip.mov", 5);
    drop("empty.mov", 0);
    pass();
    EXPECT_EQ(take(), (std::vector<HotfolderEvent>{{10, "clip.mov"}, {10, "empty.mov"}, {14, ""}}));

    // Take this scan as second 0, with 5 bytes measured. Second 19 is silent, second 20 finds 9
    // bytes and starts the wait again, second 39 is silent, and second 40 reports the file ready.
    CP_FS_OBJ_HOTFOLDER_SCAN(hf);   // first measurement
    advance(19);
    CP_FS_OBJ_HOTFOLDER_SCAN(hf);
    EXPECT_TRUE(take().empty()) << "19 seconds: not yet";

    drop("clip.mov", 9);   // still growing: the 20 seconds start again
    advance(1);
    CP_FS_OBJ_HOTFOLDER_SCAN(hf);
    advance(19);
    CP_FS_OBJ_HOTFOLDER_SCAN(hf);
    EXPECT_TRUE(take().empty());
    advance(1);
    CP_FS_OBJ_HOTFOLDER_SCAN(hf);
    EXPECT_EQ(take(), (std::vector<HotfolderEvent>{{11, "clip.mov"}}));

    // Five steps of 30 seconds are far beyond the 20 needed, so it is the size of 0 that holds the
    // file back. The finished clip.mov isn't reported a second time either.
    for (int i = 0; i < 5; i++) {
        advance(30);
        CP_FS_OBJ_HOTFOLDER_SCAN(hf);
    }
    EXPECT_TRUE(take().empty()) << "the empty file stays pending";
}

TEST_F(HotFolder, BusyFileWaitsUntilItIsClosed)
{
    start(CP_FS_OBJ_HF_STABLE);
    drop("rec.mov", 5);
    // Opened for appending but never written to, so size and dates stay the same and only the open
    // handle can hold the file back.
    FILE *writer = fopen((dir + "/rec.mov").c_str(), "ab");
    ASSERT_NE(writer, nullptr);
    pass();
    take();
    CP_FS_OBJ_HOTFOLDER_SCAN(hf);
    advance(20);
    CP_FS_OBJ_HOTFOLDER_SCAN(hf);
    const std::vector<HotfolderEvent> whileOpen = take();
    fclose(writer);
    // No time passes between the close and this scan: the 20 seconds already ran while the file
    // was open, so it is ready at once.
    CP_FS_OBJ_HOTFOLDER_SCAN(hf);
    const std::vector<HotfolderEvent> afterClose = take();
    // Where the file system grants no write leases another writer cannot be seen.
    if (!whileOpen.empty()) GTEST_SKIP() << "no write leases here";
    EXPECT_EQ(afterClose, (std::vector<HotfolderEvent>{{11, "rec.mov"}}));
}

TEST_F(HotFolder, ArrivalsRenamesAndDeparturesWithoutStability)
{
    start(0);
    take();
    drop("a.mov", 3);
    drop(".hidden", 3);
    mkdir((dir + "/sub").c_str(), 0755);
    pass();
    // Without the stable flag a file is ready in the pass that finds it. The hidden file and the
    // subfolder bring no events.
    EXPECT_EQ(take(), (std::vector<HotfolderEvent>{{10, "a.mov"}, {11, "a.mov"}, {14, ""}}));
    pass();
    EXPECT_TRUE(take().empty()) << "an unchanged folder is not read again";

    ASSERT_EQ(rename((dir + "/a.mov").c_str(), (dir + "/b.mov").c_str()), 0);
    pass();
    CP_FS_OBJ_HOTFOLDER_SCAN(hf);   // the step after the pass drops what it missed
    // A rename shows as an arrival and a departure. The old name can be missed only once the whole
    // folder has been read, so its 13 comes after the 14.
    EXPECT_EQ(take(), (std::vector<HotfolderEvent>{{10, "b.mov"}, {11, "b.mov"}, {14, ""}, {13, "a.mov"}}));
    EXPECT_EQ(hf->count, 1u);

    drop("B.MOV", 3);   // the same name by case: the same file
    // Both changes fall between two scans, so the next pass sees only B.MOV, which matches the
    // known b.mov: neither an arrival nor a departure.
    unlink((dir + "/b.mov").c_str());
    pass();
    CP_FS_OBJ_HOTFOLDER_SCAN(hf);
    EXPECT_EQ(take(), (std::vector<HotfolderEvent>{{14, ""}}));
}

TEST_F(HotFolder, PendingFileDeletedIsDroppedSilently)
{
    start(CP_FS_OBJ_HF_STABLE);
    drop("gone.mov", 3);
    pass();
    take();
    unlink((dir + "/gone.mov").c_str());
    pass();
    CP_FS_OBJ_HOTFOLDER_SCAN(hf);
    // The file was never reported ready, so its going brings no 13, unlike a.mov in the test
    // above.
    EXPECT_EQ(take(), (std::vector<HotfolderEvent>{{14, ""}}));
    EXPECT_EQ(hf->count, 0u);
}

TEST_F(HotFolder, AnsweringRemoveDeletesTheFileOnce)
{
    start(0);
    take();
    sAnswerTo11 = CP_FS_OBJ_HF_REMOVE;
    drop("done.mov", 3);
    pass();
    CP_FS_OBJ_HOTFOLDER_SCAN(hf);
    EXPECT_EQ(access((dir + "/done.mov").c_str(), F_OK), -1);
    EXPECT_EQ(hf->count, 0u);
    pass();
    CP_FS_OBJ_HOTFOLDER_SCAN(hf);
    // The second 14 comes from the removal itself: it changed the folder, so the folder is read
    // once more.
    EXPECT_EQ(take(), (std::vector<HotfolderEvent>{{10, "done.mov"}, {11, "done.mov"}, {14, ""}, {14, ""}}))
        << "no 13 for a file we removed, and not found again";
}

TEST_F(HotFolder, PresenceReportsEveryReadyFileBetweenPasses)
{
    start(CP_FS_OBJ_HF_PRESENCE);
    drop("a.mov", 1);
    drop("b.mov", 1);
    pass();
    take();
    CP_FS_OBJ_HOTFOLDER_SCAN(hf);
    // No time has passed since the pass: the very next scan reports each ready file with 12 and
    // closes the round with a 14.
    EXPECT_EQ(take(), (std::vector<HotfolderEvent>{{12, "a.mov"}, {12, "b.mov"}, {14, ""}}));
}

TEST_F(HotFolder, SetupNeedsAFolderAndKillEndsAPass)
{
    CP_FSSPEC missing = folder;
    ASSERT_EQ(FT_PATH_TO_SPEC("/", &missing, 1), 0);
    // Names a folder Q in the root, so the parent exists and only the folder itself is missing.
    missing.name[0] = 1;
    missing.name[1] = 'Q';
    EXPECT_EQ(CP_FS_OBJ_HOTFOLDER_SETUP(&missing, 0, record, 0), nullptr);
    EXPECT_EQ(CP_FS_OBJ_HOTFOLDER_SCAN(nullptr), 0);
    EXPECT_EQ(CP_FS_OBJ_HOTFOLDER_KILL(nullptr), 0);

    hf = CP_FS_OBJ_HOTFOLDER_SETUP(&folder, 0, record, 0);
    ASSERT_NE(hf, nullptr);
    // A single scan starts a pass and leaves it unfinished, so the kill below happens in the
    // middle of one.
    CP_FS_OBJ_HOTFOLDER_SCAN(hf);
    EXPECT_EQ(hf->state, 2);
    EXPECT_EQ(CP_FS_OBJ_HOTFOLDER_KILL(&hf), 1);
    EXPECT_EQ(hf, nullptr);
}
