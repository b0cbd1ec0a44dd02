// Bases on disk: creation with its "Base Setup" record and write test, the
// monitor window, mounting, the idle's backup schedule, closing, table
// lists and the status report.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "keld_paths.h"
#include "core/async.h"
#include "core/files.h"
#include "core/timers.h"
#include "db/base.h"
#include "db/trans.h"
#include "core/engine_world.h"
#include "platform/ticks.h"
#include "sched_fixture.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBaseID = CP_FOURCC("TBAS");

// Reports a failed conversion with EXPECT, because ASSERT cannot be used in a function that
// returns a value. The caller then gets whatever the spec holds.
CP_FSSPEC folderSpec(const std::string &path)
{
    CP_FSSPEC s{};
    EXPECT_EQ(FT_PATH_TO_SPEC(path.c_str(), &s, 1), 0) << path;
    return s;
}

// Runs the Python decoder and turns its lines, "key value", into a map. If it cannot be started
// the map is empty, and a lookup yields an empty string.
std::map<std::string, std::string> pyDecode(const std::string &file)
{
    std::map<std::string, std::string> out;
    const std::string cmd = "python3 '" KELD_SOURCE_DIR "/tests/db/base_setup_check.py' decode '" + file + "'";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        std::string l(line);
        if (!l.empty() && l.back() == '\n') l.pop_back();
        // The split is at the first space, so a value may contain spaces or be empty. Lines
        // without a space are dropped.
        const size_t sp = l.find(' ');
        if (sp != std::string::npos) out[l.substr(0, sp)] = l.substr(sp + 1);
    }
    pclose(p);
    return out;
}

// Starts a program without a shell and waits for it. The result is its exit status, or -1 if it
// could not be started or did not exit normally.
int runArgv(std::vector<const char *> argv)
{
    // The argument array for a new process has to end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char *const *>(argv.data()), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Backup jobs of the test: the copy is done at the first step.
void backupStep(NTM_JOB *job)
{
    // The base and the transaction number are read through the job, so the transaction ends before
    // the job is finished.
    NTM_BASE_TRANSACTION_END(job->base->baseId, job->base->backupTrans);
    _NTM_JOB_FINISH(job);
}
const NTM_JOB_KIND_DESC kBackupKind = {NTM_JOB_BACKUP, backupStep, nullptr, nullptr};
void reindexStep(NTM_JOB *job) { _NTM_JOB_FINISH(job); }
const NTM_JOB_KIND_DESC kReindexKind = {NTM_JOB_REINDEX, reindexStep, nullptr, nullptr};

CPT gNow;   // the injected clock
// Reads gNow at each call, so a test moves the time by assigning to it. The 0 returned goes with a
// time that was delivered.
uint32_t testClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = gNow;
    return 0;
}

// Fixture that remembers the bases, tables and mount a test makes, so that TearDown can release
// them even when an assertion ends the test early.
struct BaseTest : EngineWorld {
    std::string dir;
    CP_FSSPEC parent{};
    std::vector<NTM_BASE *> bases;
    std::vector<NTM_TABLE *> tables;
    std::string mounted;

    void SetUp() override
    {
        EngineWorld::SetUp();
        dir = TEST_TEMP_DIR("dbbase");
        ASSERT_FALSE(dir.empty());
        parent = folderSpec(dir);
    }
    void TearDown() override
    {
        // Tables go before the bases they were made in.
        for (NTM_TABLE *t : tables) TEST_TABLE_DISPOSE(t);
        for (NTM_BASE *b : bases) NTM_BASE_KILL(&b);
        // The mount must be gone before the folder is deleted, since a directory that is a mount
        // point cannot be removed.
        if (!mounted.empty()) runArgv({"umount", mounted.c_str()});
        // Job kinds, clock source and fixed ticks outlast a single test, so they are put back here
        // for the next one.
        for (uint16_t k = 0; k < NTM_JOB_KIND_COUNT; k++) _NTM_JOB_KIND_UNREGISTER(k);
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        PLAT_TICKS_FIX(0, 0);
        // The error code keeps remove_all from throwing in the middle of the cleanup.
        std::error_code ec;
        fs::remove_all(dir, ec);
        EngineWorld::TearDown();
    }
    NTM_BASE *newBase(const char *name, uint32_t id = kBaseID)
    {
        NTM_BASE *b = NTM_BASE_NEW(&parent, TEST_PSTR(name), id);
        // A null result is passed on for the test to judge and is not put on the cleanup list.
        if (b) bases.push_back(b);
        return b;
    }
    void kill(NTM_BASE *b)
    {
        // The base leaves the list while b still names it. NTM_BASE_KILL clears only this local
        // pointer, and TearDown would otherwise close the same base again.
        std::erase(bases, b);
        EXPECT_EQ(NTM_BASE_KILL(&b), 1);
        EXPECT_EQ(b, nullptr);
    }
    NTM_TABLE *addTable(NTM_BASE *b, uint32_t id, const char *name)
    {
        NTM_TABLE *t = TEST_TABLE_NEW(b, id, name);
        tables.push_back(t);
        return t;
    }
    std::string setupFile(const char *name) const { return dir + "/" + name + "/Database-Setup/Base Setup"; }
    // One base idle with the statistics timer due.
    void idleAt(NTM_BASE *b, uint8_t h, uint8_t m, int32_t day)
    {
        static uint32_t ticks = 0;   // never behind the clock the base's timer was set by
        gNow = CPT{h, m, 0, 0, day};
        CPT_GET(nullptr);
        // One tick more than the statistics interval makes the timer due at every call. Taking the
        // maximum with the current ticks keeps the fixed clock from running backwards.
        ticks = std::max(ticks, PLAT_TICKS()) + NTM_BASE_STATS_TICKS + 1;
        PLAT_TICKS_FIX(1, ticks);
        // The timers run first, because the base idle does its maintenance pass only once the
        // statistics timer has fired.
        CP_TIMERS_IDLE();
        _NTM_BASE_IDLE(b->uid);
    }
};

}  // namespace

TEST_F(BaseTest, NewBaseMakesItsFoldersAndDefaultsWithoutASetupFile)
{
    NTM_BASE *b = newBase("Clips");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(fs::is_directory(dir + "/Clips/Database-Setup"));
    EXPECT_EQ(NTM_BASE_FIND(kBaseID), b);
    EXPECT_EQ(pstr(b->name), "Clips");
    EXPECT_EQ(b->mountReadOnly, 0);
    // The write test puts a file into the parent folder and has to take it away again.
    EXPECT_FALSE(fs::exists(dir + "/write_test.~"));

    const NTM_BASE_SETUP s = NTM_BASE_SETUP_GET(b);
    EXPECT_EQ(s.copyIntoFolder, 1);
    EXPECT_EQ(s.scheduled, 0);
    EXPECT_EQ(s.lastSlot, 0);
    EXPECT_EQ(s.lastBackup.day, 0);
    CPS fresh;
    // A schedule initialised on the spot is the reference for the default, so no field values are
    // repeated here.
    CPS_INIT(&fresh);
    EXPECT_EQ(CPS_COMPARE(&s.schedule, &fresh), 0);

    EXPECT_EQ(NTM_BASE_GET_WIND(b), nullptr) << "no windows registered: no monitor";
    EXPECT_EQ(NTM_BASE_GET_WIND(nullptr), nullptr);
}

TEST_F(BaseTest, BaseFolderThatCannotBeMadeFailsTheBase)
{
    CP_FSSPEC unwritable{};   // a folder by its path where nothing can be made
    // The spec has a path but no ids. Under /proc no directory can be made, even by root.
    snprintf(unwritable.path, sizeof unwritable.path, "/proc/keld-no-such-folder");
    // Called directly and not through newBase, as no base is expected; it must not stay registered
    // under its id either.
    EXPECT_EQ(NTM_BASE_NEW(&unwritable, TEST_PSTR("Clips"), kBaseID), nullptr);
    EXPECT_EQ(NTM_BASE_FIND(kBaseID), nullptr);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Failed to create directory"), std::string::npos);
}

TEST_F(BaseTest, SetupRecordReadsAndWritesTheStoredLayout)
{
    // Written by the independent encoder, read by the base.
    fs::create_directories(dir + "/Clips/Database-Setup");
    const std::string cmd = "python3 '" KELD_SOURCE_DIR "/tests/db/base_setup_check.py' encode '" + setupFile("Clips") + "'";
    // The file exists before the base is made, so the base has to read it instead of starting from
    // defaults.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    NTM_BASE *b = newBase("Clips");
    ASSERT_NE(b, nullptr);
    NTM_BASE_SETUP s = NTM_BASE_SETUP_GET(b);
    const int16_t volume = s.backupFolder.vRefNum;
    const int32_t parentID = s.backupFolder.parID;
    EXPECT_EQ(volume, -2);
    EXPECT_EQ(parentID, 0x01020304);
    EXPECT_EQ(pstr(s.backupFolder.name), "Backup");
    EXPECT_STREQ(s.backupFolder.path, "/srv/backups");
    EXPECT_EQ(s.copyIntoFolder, 0);
    EXPECT_EQ(s.schedule.start.day, CPT_DAY_NO_START);
    EXPECT_EQ(s.schedule.end.day, CPT_DAY_OPEN_END);
    EXPECT_EQ(s.schedule.exceptions, 0x21u);
    EXPECT_EQ(s.schedule.days[0][0].start.hours, 10);
    EXPECT_EQ(s.schedule.days[0][0].end.hours, 11);
    EXPECT_EQ(s.lastSlot, 0x0102);
    EXPECT_EQ(s.lastBackup.hours, 23);
    EXPECT_EQ(s.lastBackup.frames, 24);
    EXPECT_EQ(s.lastBackup.day, 160000);
    EXPECT_EQ(s.scheduled, 1);

    // Changed in memory, written at the close, read by the decoder.
    s.lastSlot = 0xBEEF;
    // A negative day checks that the sign survives storage, as 0xBEEF checks that the slot is not
    // read as a signed 16-bit value.
    s.lastBackup.day = -7;
    s.copyIntoFolder = 3;
    s.scheduled = 0;
    NTM_BASE_SETUP_PUT(b, &s);
    // The setup was only changed in memory so far; closing the base brings it to disk, so the
    // decoder must run after this.
    kill(b);
    auto d = pyDecode(setupFile("Clips"));
    EXPECT_EQ(d["volume"], "-2");
    EXPECT_EQ(d["parent"], std::to_string(0x01020304));
    EXPECT_EQ(d["name"], "Backup");
    EXPECT_EQ(d["path"], "/srv/backups");
    EXPECT_EQ(d["reserved_zero"], "1");
    EXPECT_EQ(d["copy"], "3");
    // The bits 0x21 read earlier were not touched and come back in decimal, 33.
    EXPECT_EQ(d["exceptions"], "33");
    // Each time takes four bytes, starting with the hour: 0a 00 00 00 is 10:00 and 0b 00 00 00 is
    // 11:00.
    EXPECT_EQ(d["range_sunday_0"], "0a0000000b000000");
    EXPECT_EQ(d["last_slot"], std::to_string(0xBEEF));
    EXPECT_EQ(d["last_time"], "23:59:58:24");
    EXPECT_EQ(d["last_day"], "-7");
    EXPECT_EQ(d["scheduled"], "0");
}

// A backup folder chosen by this run's ids is stored by its path, which
// names the same folder after a restart; the reopened base backs up into it.
TEST_F(BaseTest, ABackupFolderChosenIsStoredByItsPath)
{
    fs::create_directories(dir + "/backups");
    // Symbolic links are resolved first, so that the text can be compared with the path that comes
    // back from the spec.
    const std::string folder = fs::canonical(dir + "/backups").string();
    NTM_BASE *b = newBase("Clips");
    ASSERT_NE(b, nullptr);
    NTM_BASE_SETUP s = NTM_BASE_SETUP_GET(b);
    s.backupFolder = folderSpec(folder);
    // The test needs a spec that really carries ids; with a bare path the zeros checked below
    // would prove nothing.
    ASSERT_TRUE(s.backupFolder.vRefNum || s.backupFolder.parID) << "chosen by ids";
    NTM_BASE_SETUP_PUT(b, &s);
    kill(b);
    auto d = pyDecode(setupFile("Clips"));
    EXPECT_EQ(d["volume"], "0");
    EXPECT_EQ(d["parent"], "0");
    EXPECT_EQ(d["name"], "");
    EXPECT_EQ(d["path"], folder);

    b = newBase("Clips");
    ASSERT_NE(b, nullptr);
    std::string back;
    s = NTM_BASE_SETUP_GET(b);
    // The reopened base has only the path to go by, and it must lead to the same folder.
    ASSERT_EQ(FT_SPEC_TO_PATH(&s.backupFolder, back), 0);
    EXPECT_EQ(back, folder);
    _NTM_JOB_KIND_UNREGISTER(NTM_JOB_BACKUP);   // only the request is looked at
    NTM_BASE_BACKUP(b);
    EXPECT_EQ(b->backupTrans, 1u) << "the stored folder resolves";
}

TEST_F(BaseTest, ReadOnlyVolumeMakesAReadOnlyBaseAndLeavesNoFile)
{
    // The base's folders are made beforehand through the writable side, as the base cannot create
    // them on a read-only volume.
    fs::create_directories(dir + "/src/Clips/Database-Setup");
    fs::create_directories(dir + "/ro");
    const std::string src = dir + "/src", ro = dir + "/ro";
    if (runArgv({"mount", "--bind", src.c_str(), ro.c_str()}) != 0) GTEST_SKIP() << "no bind mount allowed here";
    // Noted directly after the first mount, so TearDown unmounts it even if the remount below
    // skips the test.
    mounted = ro;
    // Read-only takes a second step, because a bind mount first takes over the flags of its
    // source.
    if (runArgv({"mount", "-o", "remount,ro,bind", ro.c_str()}) != 0) GTEST_SKIP() << "no read-only remount here";
    parent = folderSpec(ro);
    NTM_BASE *b = newBase("Clips");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->mountReadOnly, 1);
    EXPECT_EQ(b->filesReadOnly, 1);
    // Looks through the source folder, which shows the same files as the mount.
    EXPECT_FALSE(fs::exists(src + "/write_test.~"));
    kill(b);   // nothing is written at the close either
    EXPECT_FALSE(fs::exists(src + "/Clips/Database-Setup/Base Setup"));
}

TEST_F(BaseTest, OneSlotADayRequestsABackupWhenItBeginsAndWhenItEnds)
{
    ASSERT_EQ(_NTM_JOB_KIND_REGISTER(&kBackupKind), 1);
    CP_ASYNC_CLOCK_SET_SOURCE(testClock, 0);
    fs::create_directories(dir + "/backups");
    NTM_BASE *b = newBase("Clips");
    ASSERT_NE(b, nullptr);
    NTM_BASE_SETUP s = NTM_BASE_SETUP_GET(b);
    s.backupFolder = folderSpec(dir + "/backups");
    // All ranges are filled with 0xFF before the first of each day is set to 10:00 to 11:00, which
    // leaves one slot a day.
    for (auto &day : s.schedule.days)
        for (CPS_RANGE &r : day) r = CPS_RANGE{{0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}};
    for (auto &day : s.schedule.days) day[0] = CPS_RANGE{{10, 0, 0, 0}, {11, 0, 0, 0}};
    s.scheduled = 1;
    NTM_BASE_SETUP_PUT(b, &s);
    ASSERT_EQ(NTM_BASE_MOUNT(b), 1);

    const int32_t day = 160000;
    std::vector<uint32_t> requested;   // requests seen after each idle
    for (int32_t d = day; d < day + 2; d++)
        for (const auto &[h, m] : {std::pair<uint8_t, uint8_t>{9, 0}, {10, 0}, {10, 30}, {11, 30}, {12, 0}, {23, 0}}) {
            idleAt(b, h, m, d);
            // The backup has to finish between two idles, since a pending one would block the next
            // request.
            for (int i = 0; i < 3; i++) _NTM_JOB_IDLE_ALL(b);   // the backup runs and ends
            // Transaction numbers rise by one, so the last number also tells how many requests
            // there have been.
            requested.push_back(b->lastTrans);
        }
    // Six idles a day: nothing at 9:00, the first request at 10:00, none at 10:30, the second at
    // 11:30 because the slot has ended, then none. The next day repeats this from 2 to 4.
    EXPECT_EQ(requested, (std::vector<uint32_t>{0, 1, 1, 2, 2, 2, 2, 3, 3, 4, 4, 4}));
    EXPECT_EQ(b->backupTrans, 0u);
    s = NTM_BASE_SETUP_GET(b);
    EXPECT_EQ(s.lastBackup.day, day + 1);
    // The last backup of the second day was the one requested at 11:30.
    EXPECT_EQ(s.lastBackup.hours, 11);
    EXPECT_EQ(s.lastSlot, 0);
    kill(b);
    EXPECT_EQ(pyDecode(setupFile("Clips"))["last_day"], std::to_string(day + 1));
}

TEST_F(BaseTest, BackupIsNotRequestedWithoutAFolderOrWhileOneIsPending)
{
    NTM_BASE *b = newBase("Clips");
    ASSERT_NE(b, nullptr);
    _NTM_JOB_KIND_UNREGISTER(NTM_JOB_BACKUP);   // the job cannot start: the transaction ends alone
    NTM_BASE_BACKUP(b);   // no folder set
    EXPECT_EQ(b->lastTrans, 0u);
    NTM_BASE_SETUP s = NTM_BASE_SETUP_GET(b);
    s.backupFolder = folderSpec(dir);
    NTM_BASE_SETUP_PUT(b, &s);
    NTM_BASE_BACKUP(b);
    // The first request is still pending, so this call must not add another: lastTrans stays at 1.
    NTM_BASE_BACKUP(b);
    EXPECT_EQ(b->lastTrans, 1u);
    EXPECT_EQ(b->backupTrans, 1u);
    _NTM_JOB_IDLE_ALL(b);   // no backup kind: the transaction ends without a backup
    _NTM_JOB_IDLE_ALL(b);
    EXPECT_EQ(b->backupTrans, 0u);
    // A transaction that ended without a backup must not count as one, so the date of the last
    // backup stays unset.
    EXPECT_EQ(NTM_BASE_SETUP_GET(b).lastBackup.day, 0);
}

TEST_F(BaseTest, MountRegistersTheIdleOnceAndRequestsReindexing)
{
    ASSERT_EQ(_NTM_JOB_KIND_REGISTER(&kReindexKind), 1);
    NTM_BASE *b = newBase("Clips");
    ASSERT_NE(b, nullptr);
    addTable(b, CP_FOURCC("TAB1"), "One");
    addTable(b, CP_FOURCC("TAB2"), "Two");
    EXPECT_EQ(NTM_BASE_MOUNT(nullptr), 0);
    EXPECT_EQ(NTM_BASE_MOUNT_EXT(b, 0, 1), 1);
    // One reindex is requested for each of the two tables.
    EXPECT_EQ(b->reindexMax, 2u);
    const uint32_t hook = b->idleHook;
    EXPECT_NE(hook, 0u);
    EXPECT_EQ(NTM_BASE_MOUNT(b), 1);
    // The second mount keeps the idle hook of the first; another one would run the base's idle
    // twice in each round.
    EXPECT_EQ(b->idleHook, hook);
    EXPECT_EQ(b->changed, 1);
    size_t idles = 0;
    // The comparison adds 1 or 0, so the sum counts the hooks of that name.
    for (const CP_CORE_HOOK &h : gCORE->hooks) idles += pstr(h.name) == "_NTM_BASE_IDLE";
    EXPECT_EQ(idles, 1u);
}

TEST_F(BaseTest, CloseRunsWaitingKillWaitTransactionsAndDropsTheOthers)
{
    // Static, because a lambda without captures can still reach it and convert to a plain function
    // pointer. It is cleared in case the test is repeated in one process.
    static std::vector<std::string> calls;
    calls.clear();
    auto hook = [](uint32_t n, int32_t msg, uintptr_t tag) -> int32_t {
        calls.push_back(std::to_string(tag) + ":" + std::to_string(msg));
        // The hook ends its own transaction as soon as it begins, so the close that waits for it
        // can go on.
        if (msg == kNTM_TRANSACTION_BEGIN) NTM_BASE_TRANSACTION_END(kBaseID, n);
        return 1;
    };
    NTM_BASE *b = newBase("Clips");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(NTM_BASE_TRANSACTION_REQUEST(kBaseID, hook, 1, NTM_TRANS_F_KILL_WAITS), 0u);
    ASSERT_NE(NTM_BASE_TRANSACTION_REQUEST(kBaseID, hook, 2, 0), 0u);
    kill(b);
    // Entries read "tag:message". Only the transaction with the wait flag was called; the one with
    // tag 2 was dropped without any message.
    EXPECT_EQ(calls, (std::vector<std::string>{"1:1", "1:3"}));
    EXPECT_EQ(NTM_BASE_FIND(kBaseID), nullptr);
    NTM_BASE *none = nullptr;
    EXPECT_EQ(NTM_BASE_KILL(&none), 0);
}

TEST_F(BaseTest, TablesAreListedForOneBaseOrAll)
{
    NTM_BASE *a = newBase("Alpha", CP_FOURCC("AAAA"));
    NTM_BASE *b = newBase("Beta", CP_FOURCC("BBBB"));
    ASSERT_TRUE(a && b);
    addTable(a, CP_FOURCC("TA01"), "First");
    addTable(a, CP_FOURCC("TA02"), "Second");
    addTable(b, CP_FOURCC("TB01"), "Third");
    struct Case {
        uint32_t base;
        std::vector<std::string> names;
    };
    // Base 0 stands for all bases. Within a base the tables come in the order they were added, and
    // an unknown id gives an empty list.
    const Case cases[] = {
        {0, {"Third", "First", "Second"}},   // newest base first
        {CP_FOURCC("AAAA"), {"First", "Second"}},
        {CP_FOURCC("NONE"), {}},
    };
    for (const Case &c : cases) {
        // Starts at a value no case expects, so a count that is not written shows up, above all
        // for the empty list.
        uint16_t count = 99;
        NTM_TABLE_LIST_ENTRY *list = NTM_LIST_TABLES(c.base, nullptr, &count);
        ASSERT_EQ(count, c.names.size());
        for (uint16_t i = 0; i < count; i++) {
            EXPECT_EQ(pstr(list[i].name), c.names[i]);
            EXPECT_EQ(list[i].baseID, c.names[i] == "Third" ? CP_FOURCC("BBBB") : CP_FOURCC("AAAA"));
        }
        // The list is a block handed to the caller, who frees it.
        MEM_DISPOSE_PTR(&list);
    }
}

TEST_F(BaseTest, StatusReportListsEveryBase)
{
    NTM_BASE *b = newBase("Clips");
    ASSERT_NE(b, nullptr);
    addTable(b, CP_FOURCC("TAB1"), "One")->cacheSlotCount = 4;
    (void)TEST_FILED_MESSAGES();
    NTM_REPORT_STATUS();
    const std::string log = TEST_FILED_MESSAGES();
    // The literal is split because the C of "Clips" is a hex digit and would otherwise be read as
    // part of the \x93 escape.
    EXPECT_NE(log.find("Base \x93" "Clips\x94"), std::string::npos) << log;
    EXPECT_NE(log.find("Tables: 1"), std::string::npos) << log;
    EXPECT_NE(log.find("Jobs: 0 (0 )"), std::string::npos) << log;
    EXPECT_NE(log.find("Record caches: 100"), std::string::npos) << log;   // 4 slots of 25 bytes
    EXPECT_NE(log.find(" =============================="), std::string::npos) << log;
}

// Without a monitor window the base idle runs the pass itself.
TEST_F(BaseTest, BaseIdleRunsTheMaintenancePassOnlyAfterTheStatisticsTimer)
{
    NTM_BASE *b = newBase("Clips");
    ASSERT_NE(b, nullptr);
    // The first pass uses up the due timer, so the direct idle call below finds nothing due.
    idleAt(b, 10, 0, 1);
    b->indexBytes = 777;   // stale: the pass counts again from the tables
    // No ticks have passed since the last pass, so the false count must survive this call.
    _NTM_BASE_IDLE(b->uid);
    EXPECT_EQ(b->indexBytes, 777u) << "no statistics due: no pass";
    idleAt(b, 10, 0, 1);
    // The base has no tables, so a fresh count replaces 777 with 0.
    EXPECT_EQ(b->indexBytes, 0u);
    EXPECT_EQ(b->statsChanged, 0);
    EXPECT_EQ(b->changed, 0);
}
