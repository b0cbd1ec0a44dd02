// Pack and re-index jobs on a real table: holes closed from the end, a
// table packed to nothing, impossible header flags turned into free slots.
#include "core/core.h"
#include "db/maintjob.h"
#include "db_world.h"

namespace {

constexpr uint32_t kMaintjobClips = CP_FOURCC("CLIP");

struct MaintJobTest : DbWorld {
    NTM_TABLE *t = nullptr;
    std::vector<uint32_t> slots;   // slot of each id 1..n

    // IDs run from 1 in a new table, so ID n lands in slot n - 1: ID 2 is in slot 1. slots only
    // grows, so a test calls this once; after a remount t has to be fetched again.
    void make(uint32_t rows)
    {
        ASSERT_EQ(NTM_BASE_TABLE_CREATE_BEGIN(base, TEST_PSTR("Clips"), kMaintjobClips), 1);
        ASSERT_EQ(NTM_BASE_TABLE_CREATE_FIELD(base, kMaintjobClips, CP_FOURCC("NAME"), TEST_PSTR("Name"), NTM_TYPE_STR31, 0,
                                              NTM_FIELD_F_INDEXED),
                  1);
        ASSERT_EQ(NTM_BASE_TABLE_CREATE_END(base, kMaintjobClips), 1);
        t = table(kMaintjobClips);
        for (uint32_t id = 1; id <= rows; id++) {
            std::vector<uint8_t> r = blank(t, id);
            setText(t, r, "NAME", ("clip " + std::to_string(id)).c_str());
            slots.push_back(insert(t, r));
        }
    }
    void drop(uint32_t id)
    {
        // Loaded before the deletion because the indexes below are given the record's bytes to
        // find their entries.
        std::vector<uint8_t> r = load(t, id);
        ASSERT_FALSE(r.empty());
        const uint32_t n = slots[id - 1];
        ASSERT_EQ(_NTM_DISK_DEL_RECORD(t, r.data(), n), 1);
        // The disk deletion does not stand for the index entries, so the record is taken out of
        // each index of the table in turn.
        for (NTM_INDEX *x = t->indexes; x; x = reinterpret_cast<NTM_INDEX *>(x->link.next))
            _NTM_IDX_DELETE(x, r.data(), n, 1);
    }
    void drain()
    {
        // The limit of 1000 turns makes a job that never ends fail the check below instead of
        // hanging the test.
        for (int i = 0; i < 1000 && !NTM_JOB_CUE_EMPTY(base); i++) _NTM_JOB_IDLE_ALL(base);
        EXPECT_TRUE(NTM_JOB_CUE_EMPTY(base));
    }
};

}  // namespace

TEST_F(MaintJobTest, PackMovesTheLastRecordsIntoTheHoles)
{
    make(5);
    drop(2);   // slot 1
    drop(4);   // slot 3
    ASSERT_EQ(NTM_BASE_TABLE_PACK(base, kMaintjobClips, 0), 1);
    drain();
    EXPECT_EQ(_NTM_DISK_RECORD_COUNT(t), 3u);
    // ID 5 moves from slot 4 into the first hole, slot 1. Slot 3 is then behind the last record
    // and falls away, which leaves IDs 1, 5 and 3 in slots 0 to 2.
    EXPECT_EQ(_NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, 5), 1u);
    for (uint32_t id : {1u, 3u, 5u}) EXPECT_EQ(textAt(t, load(t, id), "NAME"), "clip " + std::to_string(id));
    NTM_INDEX *names = _NTM_BASE_TABLE_FIND_INDEX(t, CP_FOURCC("NAME"));
    EXPECT_EQ(_NTM_IDX_COUNT(names), 3u);
}

// The hole is also the last slot, so there is no record to move into it and the table just shrinks
// to zero.
TEST_F(MaintJobTest, PackOfATableWhoseOnlyRecordIsDeletedLeavesNothing)
{
    make(1);
    drop(1);
    ASSERT_EQ(NTM_BASE_TABLE_PACK(base, kMaintjobClips, 0), 1);
    drain();
    EXPECT_EQ(_NTM_DISK_RECORD_COUNT(t), 0u);
}

TEST_F(MaintJobTest, ReindexRebuildsTheIndexesAndFreesImpossibleSlots)
{
    make(3);
    // A working bit never stored: only a damaged file carries it.
    const uint64_t at = NTM_DISK_SLOT_OFFSET(t->live.d.recordSize, slots[1]) + 4;
    unmountAll();
    {
        // Opened for update in place: a mode that truncates would lose the other records.
        FILE *f = fopen(file("Clips", "Clips.dat").c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        const uint8_t flags[4] = {0, 0, 1, 0};
        ASSERT_EQ(fseek(f, long(at), SEEK_SET), 0);
        ASSERT_EQ(fwrite(flags, 1, 4, f), 4u);
        fclose(f);
    }
    ASSERT_EQ(NTM_BASE_TABLE_MOUNT(base, TEST_PSTR("Clips"), kMaintjobClips), 1);
    // Mounting makes a new table object, so the old pointer must be replaced before anything uses
    // t.
    t = table(kMaintjobClips);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(NTM_BASE_TABLE_REINDEX(base, kMaintjobClips), 1);
    drain();
    // Of three records the damaged one is left out of both indexes and its slot counts as deleted,
    // while its neighbour, ID 3, stays readable.
    EXPECT_EQ(_NTM_IDX_COUNT(t->indexes), 2u);
    EXPECT_EQ(_NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, 2), NTM_NONE);
    EXPECT_EQ(_NTM_IDX_COUNT(_NTM_BASE_TABLE_FIND_INDEX(t, CP_FOURCC("NAME"))), 2u);
    EXPECT_EQ(_NTM_DISK_DEL_COUNT(t), 1u);
    EXPECT_EQ(textAt(t, load(t, 3), "NAME"), "clip 3");
}

// A backup copies every file of each table; copied back as a base of its
// own it mounts with its records and indexes.
TEST_F(MaintJobTest, BackupCopiesEveryTableFileAndTheCopyMounts)
{
    make(3);
    struct Case {
        uint8_t intoFolder;
    };
    for (const Case c : {Case{1}, Case{0}}) {
        // Each case gets a folder of its own, so the check for exactly one entry is not upset by
        // the other case.
        const std::string into = dir + "/backups" + std::to_string(c.intoFolder);
        std::filesystem::create_directories(into);
        // The settings are fetched, changed and put back whole, so those not named here keep their
        // values.
        NTM_BASE_SETUP s = NTM_BASE_SETUP_GET(base);
        ASSERT_EQ(FT_PATH_TO_SPEC(into.c_str(), &s.backupFolder, 1), 0);
        s.copyIntoFolder = c.intoFolder;
        NTM_BASE_SETUP_PUT(base, &s);
        NTM_BASE_BACKUP(base);
        ASSERT_NE(base->backupTrans, 0u);
        // The copies run on the core's file jobs and end through its idle.
        EXPECT_TRUE(TEST_WAIT_UNTIL(
            [&] {
                // Nothing else drives the scheduler during the wait, so the condition itself has
                // to step the jobs and call the foreground hook; backupTrans returning to 0 marks
                // the end.
                _NTM_JOB_IDLE_ALL(base);
                CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
                return base->backupTrans == 0;
            },
            60));
        drain();
        std::vector<std::string> entries;
        for (const auto &e : std::filesystem::directory_iterator(into)) entries.push_back(e.path().filename());
        ASSERT_EQ(entries.size(), 1u);
        // With the option set, the table folder lies directly in the backup folder and there is no
        // base folder to mount, so this case ends here.
        if (c.intoFolder) {
            EXPECT_EQ(entries[0], "Clips");
            continue;
        }
        // rfind from position 0 can match only at the start, so this tests the prefix and leaves
        // the rest of the name open.
        EXPECT_EQ(entries[0].rfind("Base ", 0), 0u) << entries[0];
        // The dated copy, as a base folder of its own.
        const std::string restored = dir + "/restored";
        std::filesystem::create_directories(restored);
        std::filesystem::copy(into + "/" + entries[0], restored + "/Copy", std::filesystem::copy_options::recursive);
        CP_FSSPEC parent{};
        ASSERT_EQ(FT_PATH_TO_SPEC(restored.c_str(), &parent, 1), 0);
        // The name must be that of the folder copied above, as the base is looked for under
        // parent.
        NTM_BASE *copy = NTM_BASE_NEW(&parent, TEST_PSTR("Copy"), CP_FOURCC("COPY"));
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(NTM_BASE_TABLE_MOUNT(copy, TEST_PSTR("Clips"), kMaintjobClips), 1);
        NTM_TABLE *ct = _NTM_BASE_TABLE_FIND(copy, kMaintjobClips);
        ASSERT_NE(ct, nullptr);
        for (uint32_t id = 1; id <= 3; id++) EXPECT_EQ(textAt(ct, load(ct, id), "NAME"), "clip " + std::to_string(id));
        EXPECT_EQ(_NTM_IDX_COUNT(_NTM_BASE_TABLE_FIND_INDEX(ct, CP_FOURCC("NAME"))), 3u);
        // This second base was made by the test itself, so the test also takes it down.
        NTM_BASE_KILL(&copy);
    }
}
