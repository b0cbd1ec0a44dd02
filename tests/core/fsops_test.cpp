// Delete, rename and move with retries, and the existence and delete jobs,
// on a real folder; retries are driven by an injected clock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include "core/async.h"
#include "core/core.h"
#include "core/fsfile.h"
#include "core/files.h"
#include "core/fsops.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "platform/ticks.h"
#include "support/support.h"

namespace {
// Time the injected clock answers. It stands still until after() moves it, so a retry comes due
// only when a test says so.
CPT sNow;
uint32_t testClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = sNow;
    return 0;
}

bool exists(const std::string &p)
{
    // lstat doesn't follow links, so a link whose target is gone still counts as existing.
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}
std::string content(const std::string &p)
{
    const auto v = TEST_READ_FILE(p);
    return std::string(v.begin(), v.end());
}
// Writes the characters without the closing zero, so "x" makes a one-byte file and "" an empty
// one.
void put(const std::string &p, const char *s) { TEST_WRITE_FILE(p, std::vector<uint8_t>(s, s + strlen(s))); }

// Files the queued messages and hands back what was filed.
std::string filedMessages(void)
{
    return TEST_FILED_MESSAGES();
}

// Fixture on a fresh folder with a frozen clock. The tests act through specs made by spec(), move
// time with after(), and read the outcome from the disk, the filed messages and the count of
// pending retries.
struct FsOps : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        // Set before the clock source is installed, so the first reading already gets this time.
        sNow = CPT{10, 0, 0, 0, 160000};
        CP_ASYNC_CLOCK_SET_SOURCE(testClock, 0);
        dir = TEST_TEMP_DIR("fsops");
        // This spec is the template spec() copies, so a test only has to fill in a name.
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
        // The result is dropped: it clears messages queued during set-up, so a test's first check
        // sees only its own.
        filedMessages();
    }
    void TearDown() override
    {
        // Cancelled retries free their records.
        while (gASYNCS) CP_ASYNC_ABORT(gASYNCS, 0), _CP_ASYNC_TASKS();
        // Checked once the task list is empty: a count above zero here would be a retry that
        // outlived its task.
        EXPECT_EQ(_CP_FS_OBJ_RETRIES_PENDING(), 0u);
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
    }
    // Names are length-prefixed: "clip.mov" stores 8 in name[0] and its letters from name[1] on,
    // with no closing zero. The length is one byte, so a name can't exceed 255 bytes. The object
    // needn't exist, which lets tests name missing sources and future targets.
    CP_FSSPEC spec(const char *name)
    {
        CP_FSSPEC s = folder;
        s.name[0] = uint8_t(strlen(name));
        memcpy(s.name + 1, name, s.name[0]);
        return s;
    }
    // Moves the clock, then runs one pass of the tasks. The order matters: a pass run first would
    // still see the old time and leave a due retry waiting.
    void after(uint32_t seconds)
    {
        CPT_ADD_SECONDS(&sNow, seconds);
        _CP_ASYNC_TASKS();
    }
    std::string dir;
    CP_FSSPEC folder{};
};
}  // namespace

TEST_F(FsOps, DeleteCountsMissingAndInvalidAsDoneAndNamesTheObjectInFailures)
{
    put(dir + "/clip.mov", "x");
    mkdir((dir + "/empty").c_str(), 0755);
    mkdir((dir + "/full").c_str(), 0755);
    put(dir + "/full/inside", "x");

    CP_FSSPEC s = spec("clip.mov");
    EXPECT_EQ(CP_FS_OBJ_DELETE(&s, 0), 1);
    EXPECT_FALSE(exists(dir + "/clip.mov"));
    EXPECT_EQ(CP_FS_OBJ_DELETE(&s, 0), 1) << "missing";
    EXPECT_EQ(filedMessages(), "") << "a missing object logs nothing";

    s = spec("empty");
    EXPECT_EQ(CP_FS_OBJ_DELETE(&s, 0), 1);
    EXPECT_FALSE(exists(dir + "/empty"));

    // A spec that names nothing also counts as done, but unlike a missing object it files a
    // message.
    CP_FSSPEC none{};
    EXPECT_EQ(CP_FS_OBJ_DELETE(&none, 0), 1);
    EXPECT_NE(filedMessages().find("[DELETE]  - Invalid FSpec for Directory or File"), std::string::npos);

    // Deleting doesn't reach into a folder: one with content fails, and its content stays as it
    // was.
    s = spec("full");
    EXPECT_EQ(CP_FS_OBJ_DELETE(&s, 0), 0);
    EXPECT_TRUE(exists(dir + "/full/inside"));
    const std::string m = filedMessages();
    EXPECT_NE(m.find("[DELETE]  - \"full\""), std::string::npos) << m;
    EXPECT_NE(m.find("OS FSDeleteObject Directory Error"), std::string::npos) << m;
    EXPECT_NE(m.find("[CPFS]"), std::string::npos) << m;
}

TEST_F(FsOps, RetriedDeleteSucceedsOnceTheFolderIsEmpty)
{
    mkdir((dir + "/full").c_str(), 0755);
    put(dir + "/full/inside", "x");
    CP_FSSPEC s = spec("full");
    // With the retry flag, 1 means the work was accepted, not that the folder is gone: the first
    // attempt has failed and a retry is pending.
    EXPECT_EQ(CP_FS_OBJ_DELETE(&s, CP_FS_OBJ_OP_RETRY), 1);
    EXPECT_EQ(_CP_FS_OBJ_RETRIES_PENDING(), 1u);
    // Retries come 30 seconds apart. At 29 seconds nothing is due, at 31 the first retry runs,
    // fails on the full folder and is set again, and at 62 the next one finds it empty.
    after(29);
    after(2);   // first retry: still full
    EXPECT_TRUE(exists(dir + "/full"));
    EXPECT_EQ(_CP_FS_OBJ_RETRIES_PENDING(), 1u);
    unlink((dir + "/full/inside").c_str());
    after(31);
    EXPECT_FALSE(exists(dir + "/full"));
    EXPECT_EQ(_CP_FS_OBJ_RETRIES_PENDING(), 0u);
}

TEST_F(FsOps, RenameNeverReplacesAndRefusesNamesLeavingTheFolder)
{
    put(dir + "/a.txt", "a");
    put(dir + "/b.txt", "b");
    // This spec keeps naming a.txt throughout the test, even after the file has become c.txt. The
    // later call for a missing source relies on that.
    CP_FSSPEC a = spec("a.txt");
    EXPECT_EQ(CP_FS_OBJ_RENAME(&a, TEST_PSTR("b.txt"), 0), 0);
    EXPECT_EQ(content(dir + "/b.txt"), "b");
    EXPECT_NE(filedMessages().find("OS FSRenameUnicode File Error"), std::string::npos);

    // Permanent failures are not retried, whatever the flag.
    EXPECT_EQ(CP_FS_OBJ_RENAME(&a, TEST_PSTR(".."), CP_FS_OBJ_OP_RETRY), 0);
    // No pending record shows that the refusal of ".." was final, although the call asked for
    // retries.
    EXPECT_EQ(_CP_FS_OBJ_RETRIES_PENDING(), 0u);
    EXPECT_TRUE(exists(dir + "/a.txt"));

    EXPECT_EQ(CP_FS_OBJ_RENAME(&a, TEST_PSTR("c.txt"), 0), 1);
    EXPECT_EQ(content(dir + "/c.txt"), "a");
    // Drops the messages of the refused renames, which concern a.txt too, so the next search can
    // only match the call after it.
    filedMessages();
    EXPECT_EQ(CP_FS_OBJ_RENAME(&a, TEST_PSTR("d.txt"), 0), 1) << "missing counts as done";
    EXPECT_NE(filedMessages().find("[RENAME]  - \"a.txt\" -  Directory or File does not exist"), std::string::npos);

    // A taken name may be freed: retried, and done once it is.
    CP_FSSPEC c = spec("c.txt");
    EXPECT_EQ(CP_FS_OBJ_RENAME(&c, TEST_PSTR("b.txt"), CP_FS_OBJ_OP_RETRY), 1);
    // The retry is already pending when the name comes free, and 30 seconds later it takes it. The
    // content "a" then proves that c.txt was moved there, since the old b.txt held "b".
    unlink((dir + "/b.txt").c_str());
    after(30);
    EXPECT_EQ(content(dir + "/b.txt"), "a");
    EXPECT_EQ(_CP_FS_OBJ_RETRIES_PENDING(), 0u);
}

TEST_F(FsOps, MoveReplacesAtomicallyOnlyWhenAsked)
{
    mkdir((dir + "/dest").c_str(), 0755);
    put(dir + "/dest/clip.mov", "old");
    put(dir + "/new.mov", "new");
    CP_FSSPEC dest{};
    ASSERT_EQ(FT_PATH_TO_SPEC((dir + "/dest").c_str(), &dest, 1), 0);
    CP_FSSPEC src = spec("new.mov");

    // Without the replace flag a taken name is refused, and both files stay as they were.
    EXPECT_EQ(CP_FS_OBJ_MOVE(&src, &dest, TEST_PSTR("clip.mov"), 0), 0);
    EXPECT_EQ(content(dir + "/dest/clip.mov"), "old");
    EXPECT_TRUE(exists(dir + "/new.mov"));

    struct stat before;
    // The inode is noted before the move, because a rename keeps it while a copy under the same
    // name would get another. Comparing it later tells the two apart where the content alone could
    // not.
    ASSERT_EQ(stat((dir + "/new.mov").c_str(), &before), 0);
    EXPECT_EQ(CP_FS_OBJ_MOVE(&src, &dest, TEST_PSTR("clip.mov"), CP_FS_OBJ_OP_REPLACE), 1);
    struct stat now;
    ASSERT_EQ(stat((dir + "/dest/clip.mov").c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, before.st_ino) << "the source itself took the name";
    EXPECT_EQ(content(dir + "/dest/clip.mov"), "new");
    EXPECT_FALSE(exists(dir + "/new.mov"));

    // Without a new name the object keeps its own.
    put(dir + "/keep.mov", "k");
    CP_FSSPEC keep = spec("keep.mov");
    EXPECT_EQ(CP_FS_OBJ_MOVE(&keep, &dest, nullptr, 0), 1);
    EXPECT_EQ(content(dir + "/dest/keep.mov"), "k");

    // src still names new.mov, which the replacing move took away. Unlike delete and rename, a
    // move doesn't count a missing source as done, and the retry flag doesn't keep it waiting.
    EXPECT_EQ(CP_FS_OBJ_MOVE(&src, &dest, nullptr, CP_FS_OBJ_OP_RETRY), 0) << "missing source: nothing moved";
    EXPECT_EQ(_CP_FS_OBJ_RETRIES_PENDING(), 0u);
}

TEST_F(FsOps, MoveToAnotherVolumeFailsWithoutRetry)
{
    // Differing device numbers mean two file systems, which a rename can't cross. They are
    // compared only after both stat calls have succeeded, since the fields are unset otherwise.
    struct stat a, b;
    if (stat("/dev/shm", &b) != 0 || stat(dir.c_str(), &a) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second volume";
    // mkdtemp writes the chosen name over the X letters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/dev/shm/keld_fsops_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    CP_FSSPEC other{};
    ASSERT_EQ(FT_PATH_TO_SPEC(tmpl, &other, 1), 0);
    put(dir + "/clip.mov", "x");
    CP_FSSPEC s = spec("clip.mov");
    EXPECT_EQ(CP_FS_OBJ_MOVE(&s, &other, nullptr, CP_FS_OBJ_OP_RETRY), 0);
    EXPECT_EQ(_CP_FS_OBJ_RETRIES_PENDING(), 0u);
    EXPECT_TRUE(exists(dir + "/clip.mov"));
    // rmdir removes only an empty folder, which this one is as long as the failed move left
    // nothing in it.
    rmdir(tmpl);
}

namespace {
// What the last job reported. Tests assign a fresh value before each job, since passUntilCalled()
// returns at once while calls is above 0.
struct JobSeen {
    int calls = 0;
    uint32_t status = 99, refcon = 0;
};
JobSeen sJob;
void recordJob(uint32_t status, uint32_t refcon)
{
    sJob.calls++;
    sJob.status = status;
    sJob.refcon = refcon;
}
// Job reports arrive through the task passes, so waiting without running them would never end. The
// limit is in real time because the injected clock stands still, and it turns a lost report into a
// failed check instead of a hang.
void passUntilCalled(void)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (sJob.calls == 0 && std::chrono::steady_clock::now() < end) {
        _CP_ASYNC_TASKS();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
}  // namespace

TEST(FsOpsJobs, PausesGrowByAQuarterFor21Tries)
{
    std::vector<uint32_t> pauses;
    uint32_t total = 0;
    // A pause of 0 means no further try and ends the loop. Each step adds a quarter, rounded down:
    // 25 + 6 = 31, 31 + 7 = 38, and so on up to 2020, the 21st and last.
    for (uint32_t p = CP_FS_OBJ_JOB_FIRST_PAUSE; p; p = _CP_FS_OBJ_JOB_NEXT_PAUSE(p)) {
        pauses.push_back(p);
        total += p;
    }
    EXPECT_EQ(pauses, (std::vector<uint32_t>{25, 31, 38, 47, 58, 72, 90, 112, 140, 175, 218, 272, 340, 425, 531, 663,
                                             828, 1035, 1293, 1616, 2020}));
    // The pauses add up to 10029 in units of a thirtieth of a second, and 10029 / 30 is 334 in
    // whole numbers.
    EXPECT_EQ(total / 30, 334u) << "about 334 seconds in all";
}

TEST_F(FsOps, JobsReportOnTheMainThread)
{
    CP_FSSPEC later = spec("later.mov");
    sJob = {};
    ASSERT_EQ(CP_FS_OBJ_ASYNC_EXISTS(&later, 0, recordJob, 7), 1);
    passUntilCalled();
    EXPECT_EQ(sJob.status, CP_FS_OBJ_JOB_GAVE_UP) << "missing and no retry";
    EXPECT_EQ(sJob.refcon, 7u);

    sJob = {};
    // With the retry flag a missing file keeps the job looking instead of giving up. Its pauses
    // pass in real time, for sNow doesn't move in this test. The first is 25 thirtieths, about 0.8
    // seconds, so the file written after 200 milliseconds is found on a later look.
    ASSERT_EQ(CP_FS_OBJ_ASYNC_EXISTS(&later, CP_FS_OBJ_OP_RETRY, recordJob, 8), 1);
    _CP_ASYNC_TASKS();   // the worker starts
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(sJob.calls, 0);
    put(dir + "/later.mov", "x");
    passUntilCalled();
    EXPECT_EQ(sJob.calls, 1);
    EXPECT_EQ(sJob.status, CP_FS_OBJ_JOB_DONE);

    sJob = {};
    ASSERT_EQ(CP_FS_OBJ_ASYNC_DELETE(&later, 0, recordJob, 9), 1);
    passUntilCalled();
    EXPECT_EQ(sJob.status, CP_FS_OBJ_JOB_DONE);
    EXPECT_FALSE(exists(dir + "/later.mov"));
    // A null spec is refused by the call itself: it answers 0 and starts no job.
    EXPECT_EQ(CP_FS_OBJ_ASYNC_DELETE(nullptr, 0, recordJob, 9), 0);
}

namespace {
// The codes are kept in order of arrival, while the two numbers and the error are those of the
// latest report only. In the report of a finished copy, a is the number of bytes copied.
struct CopySeen {
    std::vector<uint32_t> codes;
    uint64_t a = 0, b = 0;
    int32_t error = 0;
};
CopySeen sCopy;
void recordCopy(uint32_t code, uint64_t a, uint64_t b, int32_t error, uint32_t)
{
    sCopy.codes.push_back(code);
    sCopy.a = a;
    sCopy.b = b;
    sCopy.error = error;
}
// Any code other than a block report ends a copy. The empty check comes first because back() on an
// empty vector is undefined.
bool copyEnded(void) { return !sCopy.codes.empty() && sCopy.codes.back() != CP_FS_OBJ_COPY_BLOCK; }

// Adds to the base fixture what copies need: real time for the workers, a core whose hooks run,
// and a wait for open files to close before the next test.
struct FsCopy : FsOps {
    void SetUp() override
    {
        // Has to come first: it resets the core and installs the frozen clock, and the lines below
        // then undo the clock and make the core record anew.
        FsOps::SetUp();
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);   // the files' workers run in real time
        _CP_ASYNC_INIT();   // makes the core record: yields walk its hooks
        sCopy = {};
    }
    void TearDown() override
    {
        // Closing takes further foreground passes, so they are run until the list of open files is
        // empty. Ticks are then pinned 11 * 60 = 660 ahead, which is 11 seconds at 60 a second,
        // past the age at which the trim frees records. They are released again before the base
        // fixture cleans up.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!gCPFSOPENOBJ.empty() && std::chrono::steady_clock::now() < end) CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
        EXPECT_TRUE(gCPFSOPENOBJ.empty()) << "a copy left a file open";
        PLAT_TICKS_FIX(1, PLAT_TICKS() + 11 * 60);   // pooled job records are freed after 10 seconds
        _CP_FS_FILE_POOL_TRIM();
        PLAT_TICKS_FIX(0, 0);
        FsOps::TearDown();
    }
    // A copy's reports come in during the foreground passes, so this loop is what lets it get on.
    // sCopy must have been reset since the last copy, or the old end code would satisfy the wait
    // at once.
    void waitForCopy()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!copyEnded() && std::chrono::steady_clock::now() < end) CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
        ASSERT_TRUE(copyEnded());
    }
};
}  // namespace

TEST_F(FsCopy, LargeFileArrivesByteForByteInBlocks)
{
    const size_t size = 100u << 20;
    std::vector<uint8_t> data(size);
    // The first term repeats every 256 bytes and so is the same in every 64 KB block. The second
    // adds one per block, so neighbouring blocks that changed places would show: block 0 starts
    // with 0, block 1 with 1.
    for (size_t i = 0; i < size; i++) data[i] = uint8_t(i * 7 + (i >> 16));
    TEST_WRITE_FILE(dir + "/big.mov", data);
    CP_FSSPEC src = spec("big.mov"), dst = spec("copy.mov");
    ASSERT_EQ(CP_FS_OBJ_COPY(&src, &dst, 0, 0, recordCopy, 0), 1);
    waitForCopy();
    ASSERT_EQ(sCopy.codes.back(), CP_FS_OBJ_COPY_DONE) << sCopy.error;
    EXPECT_EQ(sCopy.a, size);
    // A block size of 0 gives 64 KB blocks: 104857600 / 65536 = 1600 block reports, plus one at
    // the end.
    EXPECT_EQ(sCopy.codes.size(), size / 65536 + 1) << "one report per 64 KB block, then done";
    const std::vector<uint8_t> got = TEST_READ_FILE(dir + "/copy.mov");
    ASSERT_EQ(got.size(), size);
    // Finds the offset of the first difference, where comparing the vectors directly would try to
    // print 100 MB on failure. The sizes are asserted equal first, since this reads size bytes
    // from both.
    const uint8_t *d = std::mismatch(got.data(), got.data() + size, data.data()).first;
    EXPECT_EQ(d, got.data() + size) << "first difference at byte " << (d - got.data());
    // 200 MB a run: not left behind for every later run to pile onto.
    std::filesystem::remove(dir + "/big.mov");
    std::filesystem::remove(dir + "/copy.mov");
}

// The kernel copies between files of one file system; between a tmpfs and
// the build folder it refuses, and the copy goes on by reads and writes.
TEST_F(FsCopy, CopyBetweenFileSystemsFallsBackToReadsAndWrites)
{
    char tmpl[] = "/dev/shm/keld-copy-XXXXXX";
    if (!mkdtemp(tmpl)) GTEST_SKIP() << "no tmpfs at /dev/shm";
    const std::string shm = tmpl;
    // 80 full blocks of 64 KB and 123 bytes more, so the copy ends on a short block: 81 block
    // reports and the final one make 82.
    std::vector<uint8_t> data((5u << 20) + 123);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 13 + (i >> 12));
    TEST_WRITE_FILE(shm + "/take.mov", data);
    CP_FSSPEC src{};
    ASSERT_EQ(FT_PATH_TO_SPEC((shm + "/take.mov").c_str(), &src, 0), 0);
    // The order matters: the first round makes "take copy.mov" in the build folder, and the second
    // copies that file back.
    for (const bool outward : {true, false}) {
        SCOPED_TRACE(outward ? "tmpfs to build folder" : "build folder to tmpfs");
        CP_FSSPEC from = src, to = spec("take copy.mov");
        if (!outward) {
            from = spec("take copy.mov");
            ASSERT_EQ(FT_PATH_TO_SPEC(shm.c_str(), &to, 1), 0);
            // Nine bytes are the length byte and the eight letters of back.mov. Only the name
            // changes, so the spec now points to a file inside the folder.
            memcpy(to.name, TEST_PSTR("back.mov"), 9);
        }
        // Without this the end code of the first round would still be there, and waitForCopy()
        // would return before the second copy had run.
        sCopy = {};
        ASSERT_EQ(CP_FS_OBJ_COPY(&from, &to, 0, 0, recordCopy, 0), 1);
        waitForCopy();
        ASSERT_EQ(sCopy.codes.back(), CP_FS_OBJ_COPY_DONE) << sCopy.error;
        EXPECT_EQ(sCopy.codes.size(), data.size() / 65536 + 2) << "one report per block, the short last one too";
        EXPECT_EQ(TEST_READ_FILE(outward ? dir + "/take copy.mov" : shm + "/back.mov"), data);
    }
    std::filesystem::remove_all(shm);
}

TEST_F(FsCopy, EmptyFileAndOddBlockSize)
{
    TEST_WRITE_FILE(dir + "/empty.mov", {});
    CP_FSSPEC src = spec("empty.mov"), dst = spec("empty copy.mov");
    ASSERT_EQ(CP_FS_OBJ_COPY(&src, &dst, 0, 0, recordCopy, 0), 1);
    waitForCopy();
    // An empty file has no block to report, so the end is the only report, yet the target file is
    // still created.
    EXPECT_EQ(sCopy.codes, std::vector<uint32_t>{CP_FS_OBJ_COPY_DONE});
    EXPECT_EQ(sCopy.a, 0u);
    EXPECT_TRUE(exists(dir + "/empty copy.mov"));

    // A last block shorter than the others, and more blocks than the ring holds.
    std::vector<uint8_t> data(1000 * 17 + 3);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i);
    TEST_WRITE_FILE(dir + "/odd.mov", data);
    sCopy = {};
    src = spec("odd.mov");
    dst = spec("odd copy.mov");
    ASSERT_EQ(CP_FS_OBJ_COPY(&src, &dst, 0, 1000, recordCopy, 0), 1);
    waitForCopy();
    // 17003 bytes in blocks of 1000 are 17 full blocks and one of 3 bytes, so 18 block reports and
    // the final one.
    EXPECT_EQ(sCopy.codes.size(), 19u);
    EXPECT_EQ(TEST_READ_FILE(dir + "/odd copy.mov"), data);
}

TEST_F(FsCopy, WaitingCopyAnswersItsOutcome)
{
    put(dir + "/clip.mov", "clip");
    CP_FSSPEC src = spec("clip.mov"), dst = spec("again.mov");
    // Without a callback the call returns only when the copy has ended, and its answer is the
    // outcome. With a callback, 1 only means that the copy was started.
    EXPECT_EQ(CP_FS_OBJ_COPY(&src, &dst, 0, 0, nullptr, 0), 1);
    EXPECT_EQ(content(dir + "/again.mov"), "clip");
    ap.running = 0;   // at exit the core walks no hooks: the copy still ends
    CP_FSSPEC late = spec("late.mov");
    EXPECT_EQ(CP_FS_OBJ_COPY(&src, &late, 0, 0, nullptr, 0), 1);
    // Put back before the fixture's clean-up, which depends on the foreground hooks to get files
    // closed.
    ap.running = 1;
    EXPECT_EQ(content(dir + "/late.mov"), "clip");

    CP_FSSPEC nowhere{};
    ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &nowhere, 1), 0);
    nowhere.parID = 0x7FFFFFF0;   // a folder that does not exist
    memcpy(nowhere.name, TEST_PSTR("x.mov"), 6);
    EXPECT_EQ(CP_FS_OBJ_COPY(&src, &nowhere, 0, 0, nullptr, 0), 0);

    CP_FSSPEC missing = spec("missing.mov");
    EXPECT_EQ(CP_FS_OBJ_COPY(&missing, &dst, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(CP_FS_OBJ_COPY(&folder, &dst, 0, 0, nullptr, 0), 0) << "a folder is not copied";
}

// A waiting copy sleeps between its idle passes while the files' workers
// run, and the passes go on: here the source is a pipe, whose opening holds
// the worker until a writer comes after three passes.
namespace {
// Atomic because the hook counts on the copying thread while the writer thread reads it.
std::atomic<int> sPasses;
void countPass(uint32_t) { sPasses++; }
}  // namespace

TEST_F(FsCopy, WaitingCopySleepsWhileTheWorkersRun)
{
    const std::string pipe = dir + "/pipe.mov";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    static const uint8_t kName[] = {6, 'p', 'a', 's', 's', 'e', 's'};
    sPasses = 0;
    const uint32_t hook = CP_CORE_HOOK_REGISTER_EXTENDED(countPass, 0, CP_HOOK_FOREGROUND, kName, 1);
    // The waiting copy holds the test's own thread, so the pipe's writer needs another. Opening a
    // pipe for writing without blocking fails until a reader is there, hence the loop. It closes
    // without writing, so the reader meets the end of the data at once and an empty file is
    // copied.
    std::thread writer([&] {
        TEST_WAIT_UNTIL([] { return sPasses.load() >= 3; }, 20);
        // The reader's open must be waiting before a writer can come.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int fd;
        while ((fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (fd >= 0) close(fd);
    });
    CP_FSSPEC src = spec("pipe.mov"), dst = spec("piped.mov");
    struct timespec a, b;
    // Processor time of this thread, not elapsed time: sleeping costs almost nothing here, while a
    // busy wait would be counted in full.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    // The outcome is only kept here and checked after the join. A fatal assertion before it would
    // leave the test with the thread still joinable, and destroying such a thread ends the
    // program.
    const bool copied = CP_FS_OBJ_COPY(&src, &dst, 0, 0, nullptr, 0) != 0;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    writer.join();
    CP_CORE_HOOK_UNREGISTER(hook);
    EXPECT_TRUE(copied);
    // A smaller nanosecond part in b is evened out by the seconds: from 1 s 900000000 ns to 2 s
    // 100000000 ns gives 1000000000 - 800000000 = 200000000.
    const int64_t cpuNs = (b.tv_sec - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec);
    EXPECT_LT(cpuNs, 60 * 1000000LL) << "a spinning wait burns the time of its passes";
    EXPECT_GE(sPasses.load(), 3) << "idle passes go on while the copy waits";
    EXPECT_TRUE(exists(dir + "/piped.mov"));
}

// A cancelled copy stops between kernel calls (or before it began), tells
// its callback it failed as cancelled and leaves no partial file; a file it
// never opened is not touched.
namespace {
// Cancels its own copy from within the report. It records first, so the list holds exactly one
// code at the first block, and the cancel is asked for only once.
void cancelAtFirstBlock(uint32_t code, uint64_t a, uint64_t b, int32_t error, uint32_t refcon)
{
    recordCopy(code, a, b, error, refcon);
    if (code == CP_FS_OBJ_COPY_BLOCK && sCopy.codes.size() == 1) {
        // A copy is found by its callback and refcon together, so both must be those it was
        // started with. The answer is the number of copies cancelled.
        EXPECT_EQ(CP_FS_OBJ_COPY_CANCEL(cancelAtFirstBlock, refcon), 1u);
    }
}
}  // namespace

TEST_F(FsCopy, CancelledCopyLeavesNoPartialFile)
{
    std::vector<uint8_t> data(16u << 20);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i >> 9);
    TEST_WRITE_FILE(dir + "/long.mov", data);
    CP_FSSPEC src = spec("long.mov"), dst = spec("part.mov");

    // From the callback, once the first kernel call is back.
    ASSERT_EQ(CP_FS_OBJ_COPY(&src, &dst, 0, 65536, cancelAtFirstBlock, 7), 1);
    waitForCopy();
    EXPECT_EQ(sCopy.codes.front(), CP_FS_OBJ_COPY_BLOCK);
    // One block report and the failure. The file has 256 blocks of 64 KB, so almost all of it was
    // still to come when the cancel was made.
    EXPECT_EQ(sCopy.codes.size(), 2u) << "no block reported after the cancel";
    EXPECT_EQ(sCopy.codes.back(), CP_FS_OBJ_COPY_FAILED);
    EXPECT_EQ(sCopy.error, CP_FS_OBJ_COPY_CANCELLED);
    EXPECT_LT(sCopy.a, data.size());
    EXPECT_FALSE(std::filesystem::exists(dir + "/part.mov"));

    // Before anything was opened: an older file of that name stays.
    put(dir + "/part.mov", "older");
    sCopy = {};
    ASSERT_EQ(CP_FS_OBJ_COPY(&src, &dst, 0, 65536, recordCopy, 8), 1);
    // No pass has run since the copy was started, so it has opened nothing yet. A refcon that
    // doesn't match cancels nothing and leaves it in place for the next call.
    EXPECT_EQ(CP_FS_OBJ_COPY_CANCEL(recordCopy, 9), 0u) << "another refcon";
    EXPECT_EQ(CP_FS_OBJ_COPY_CANCEL(recordCopy, 8), 1u);
    waitForCopy();
    // Cancelling doesn't report by itself here: the failure still reaches the callback, during the
    // passes that follow.
    EXPECT_EQ(sCopy.codes, std::vector<uint32_t>{CP_FS_OBJ_COPY_FAILED});
    EXPECT_EQ(sCopy.error, CP_FS_OBJ_COPY_CANCELLED);
    EXPECT_EQ(content(dir + "/part.mov"), "older");
    EXPECT_EQ(CP_FS_OBJ_COPY_CANCEL(recordCopy, 8), 0u) << "an ended copy is gone";
}

// A reset of the core closes every open file, those of a copy under way
// among them: the copy ends once, as failed, and touches nothing after.
TEST_F(FsCopy, FilesClosedUnderARunningCopyEndItOnce)
{
    // 256 blocks of 64 KB, enough for the copy to be still under way when the loop below stops at
    // its first reports.
    std::vector<uint8_t> data(16u << 20, 0x5A);
    TEST_WRITE_FILE(dir + "/long.mov", data);
    CP_FSSPEC src = spec("long.mov"), dst = spec("cut.mov");
    ASSERT_EQ(CP_FS_OBJ_COPY(&src, &dst, 0, 65536, recordCopy, 4), 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (sCopy.codes.empty() && std::chrono::steady_clock::now() < end) CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
    ASSERT_FALSE(sCopy.codes.empty());
    ASSERT_FALSE(copyEnded()) << "the copy is under way";
    TEST_RESET_CORE();
    // The reset took the core record with it, and without a new one the passes in waitForCopy()
    // would have no hooks to walk.
    _CP_ASYNC_INIT();
    waitForCopy();
    EXPECT_EQ(sCopy.codes.back(), CP_FS_OBJ_COPY_FAILED);
    // Counts the reports that aren't blocks: exactly one means the copy ended once, although both
    // its files were closed under it.
    EXPECT_EQ(std::count_if(sCopy.codes.begin(), sCopy.codes.end(),
                            [](uint32_t c) { return c != CP_FS_OBJ_COPY_BLOCK; }),
              1);
    for (int i = 0; i < 20; i++) CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);   // nothing of the copy comes back
    EXPECT_EQ(sCopy.codes.back(), CP_FS_OBJ_COPY_FAILED);
}

// A copy job borrows its source: a close of the source queued while copies
// from it still wait on the other file holds its stream open for them, so
// they read it whole; a source already closing lends itself to no new copy.
namespace {
// One result for each finished write or kernel copy on the target, in order of completion; 0 is
// success.
std::vector<int32_t> sCopyResults;
uint32_t recordCopyWrite(CP_FS_FILE *, uint32_t code, void *, uint64_t, uintptr_t, int32_t result, uintptr_t,
                         uintptr_t)
{
    if (code == CP_FS_FILE_WRITE_DONE) sCopyResults.push_back(result);
    return 0;
}
}  // namespace

TEST_F(FsCopy, SourceClosedFirstWaitsForTheCopiesReadingIt)
{
    constexpr uint32_t kBlock = 65536, kBlocks = 256;
    std::vector<uint8_t> data(size_t(kBlock) * kBlocks);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t((i * 7) >> 8);
    TEST_WRITE_FILE(dir + "/long.mov", data);
    CP_FSSPEC src = spec("long.mov"), dst = spec("copy.mov");
    CP_FS_FILE *in = nullptr, *out = nullptr;
    ASSERT_EQ(CP_FS_FILE_OPEN(&src, 0, nullptr, 0, &in), 1);
    ASSERT_EQ(CP_FS_FILE_OPEN(&dst, CP_FS_FILE_F_WRITE, recordCopyWrite, 0, &out), 1);
    sCopyResults.clear();
    // All 256 copies are queued before either file is closed. Each has its own offset, i * 65536,
    // so none depends on a file position left by another.
    for (uint32_t i = 0; i < kBlocks; i++)
        ASSERT_EQ(CP_FS_FILE_COPY_FROM(out, in, kBlock, uint64_t(i) * kBlock,
                                       CP_FSFILEIO_F_OFFSET | CP_FSFILEIO_F_ASYNC, i),
                  1);
    // The source is closed first on purpose, with copies from it still queued on the target. The
    // close of the target returns after those have ended, so all 256 results can be counted right
    // after it.
    ASSERT_EQ(CP_FS_FILE_CLOSE(&in, 0), 1);
    ASSERT_EQ(CP_FS_FILE_CLOSE(&out, 0), 1);
    ASSERT_EQ(sCopyResults.size(), kBlocks);
    // At this level a refusal by the kernel is handed back as the result, with no switch to reads
    // and writes. Both files are already closed, so skipping here leaves nothing open.
    if (sCopyResults.front() == CP_FS_FILE_ERR_NO_KERNEL_COPY) GTEST_SKIP() << "no kernel copy in this folder";
    EXPECT_EQ(std::count(sCopyResults.begin(), sCopyResults.end(), 0), kBlocks);
    EXPECT_EQ(TEST_READ_FILE(dir + "/copy.mov"), data);

    ASSERT_EQ(CP_FS_FILE_OPEN(&src, 0, nullptr, 0, &in), 1);
    ASSERT_EQ(CP_FS_FILE_OPEN(&dst, CP_FS_FILE_F_WRITE, recordCopyWrite, 0, &out), 1);
    ASSERT_EQ(CP_FS_FILE_CLOSE(&in, CP_FSFILEIO_F_ASYNC), 1);
    // The source is already closing, so the call itself answers 0 and queues nothing.
    EXPECT_EQ(CP_FS_FILE_COPY_FROM(out, in, kBlock, 0, CP_FSFILEIO_F_OFFSET | CP_FSFILEIO_F_ASYNC, 0), 0);
    ASSERT_EQ(CP_FS_FILE_CLOSE(&out, 0), 1);
}
