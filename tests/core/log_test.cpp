// Log files: settings record, rotation times and names, the index file,
// writing, rotation and expiry against a real folder and an injected clock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/apbe.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/files.h"
#include "core/fsfile.h"
#include "core/fsobj.h"
#include "core/log.h"
#include "core/logflush.h"
#include "core/logwriter.h"
#include "core/message.h"
#include "core/objurl.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "dates.h"
#include "platform/ticks.h"
#include "support/support.h"

namespace {
// The time that the core's clock reports during these tests. Changing it and then running the
// async tasks lets timers fall due without waiting.
CPT sNow;
uint32_t testClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = sNow;
    return 0;
}

std::string text(const std::vector<uint8_t> &v) { return std::string(v.begin(), v.end()); }
// True for folders too, since it only asks whether the path can be examined.
bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Gives each test an empty folder, a clock standing at 10:15:00 on 9 March 2026, and settings for
// a log named Playlist with rotation and deletion off. TearDown ends the logs still open and
// checks that none left a file or timer behind.
struct Log : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        sNow = CPT{10, 15, 0, 0, TEST_GDN(2026, 3, 9)};
        // The clock is replaced before the async layer starts, so that no timer is set from the
        // real time.
        CP_ASYNC_CLOCK_SET_SOURCE(testClock, 0);
        _CP_ASYNC_INIT();
        dir = TEST_TEMP_DIR("log");
        CP_FSSPEC folder{};
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
        // Everything not set below stays zero, including rotate, deleteOld and the index name. The
        // index is then found under the log's own name, as `index` expects.
        memset(&s, 0, sizeof s);
        ASSERT_EQ(CP_FS_OBJ_OBJURL_FROM_FSPEC(&folder, s.folder, 2), 1);
        STR_NAME(s.name, "Playlist");
        s.period = CP_LOG_PERIOD_24H;
        s.keep = 4;
    }
    void TearDown() override
    {
        while (gCP_LOGS) CP_LOG_DISPOSE(gCP_LOGS->id, 0);
        // Closed files end once their workers' completions have run.
        EXPECT_TRUE(TEST_WAIT_UNTIL(
            [] {
                // Completions run in this hook, so the wait has to call it on each try. Merely
                // sleeping would never empty the list.
                CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
                return gCPFSOPENOBJ.empty();
            },
            10));
        // Ticks run at 60 a second, so this moves the clock 660 ticks on and the records become
        // old enough without a real wait.
        PLAT_TICKS_FIX(1, PLAT_TICKS() + 11 * 60);   // pooled job records go after 10 seconds
        _CP_FS_FILE_POOL_TRIM();
        PLAT_TICKS_FIX(0, 0);
        size_t timers = 0;
        // Timers marked for removal may still stand in the list, so only the unmarked ones count
        // as left behind.
        for (CP_ASYNC_REC *r = gASYNCS; r; r = r->next) timers += r->kind == CP_ASYNC_TIMER && !r->remove;
        EXPECT_EQ(timers, 0u) << "a log left a timer behind";
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
    }
    // Stores a length byte followed by the characters, without a terminator. `p` must have room
    // for both.
    static void STR_NAME(uint8_t *p, const char *c)
    {
        p[0] = uint8_t(strlen(c));
        memcpy(p + 1, c, p[0]);
    }
    std::vector<uint8_t> index() { return TEST_READ_FILE(dir + "/Playlist.dat"); }
    std::string dir;
    CP_LOG_SETTINGS s;
};
}  // namespace

TEST(LogSettings, BehaviourDefaultsAndStoredByteOrder)
{
    TEST_RESET_CORE();
    const std::string dir = TEST_TEMP_DIR("logdefaults");
    gSHELL_OPTIONS.settingsDir = dir.c_str();
    CP_APBE_BEHA b;
    CP_APBE_BEHA_DEFAULT(&b);
    // The option points into `dir`, so it is cleared as soon as the defaults have been made and
    // cannot outlive the string.
    gSHELL_OPTIONS = {};
    const CP_LOG_SETTINGS &l = b.errorLog;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(l.name + 1), l.name[0]), "Main Log");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(l.indexName + 1), l.indexName[0]), "Main Log");
    EXPECT_EQ(l.rotate, 1);
    EXPECT_EQ(l.period, CP_LOG_PERIOD_24H);
    EXPECT_EQ(l.deleteOld, 1);
    EXPECT_EQ(l.keep, 4);
    EXPECT_NE(l.folder[0], 0) << "the settings folder as an address";

    // The behaviour record's converter carries the embedded settings along.
    CP_APBE_BEHA_SWAP(&b);
    const auto *bytes = reinterpret_cast<const uint8_t *>(&b);
    // The log settings start at byte 388 of the record, with the period at 536 and the keep code
    // at 540 within them. After the swap both must read as big-endian numbers, while the name's
    // length byte, 8 for "Main Log", is the same in either order.
    EXPECT_EQ(CORE_GET_BE32(bytes + 388 + 536), 6u);
    EXPECT_EQ(CORE_GET_BE32(bytes + 388 + 540), 4u);
    EXPECT_EQ(bytes[388], 8);
    // Swapping twice gives back the values in the machine's own order, so one converter serves
    // both directions.
    CP_APBE_BEHA_SWAP(&b);
    EXPECT_EQ(b.errorLog.period, 6);
}

TEST(LogTimes, NextFileStartsAtThePeriodBoundary)
{
    const int32_t day = TEST_GDN(2026, 3, 9);
    const struct {
        int32_t period;
        uint8_t h, m;
        uint8_t dueH;
        int32_t dueDay;
    } cases[] = {
        {CP_LOG_PERIOD_24H, 10, 15, 0, day + 1},
        {CP_LOG_PERIOD_4H, 22, 30, 0, day + 1},
        {CP_LOG_PERIOD_4H, 7, 59, 8, day},
        {CP_LOG_PERIOD_4H, 8, 0, 12, day},      // on a boundary: the next one
        {CP_LOG_PERIOD_1H, 23, 59, 0, day + 1},
        {CP_LOG_PERIOD_6H, 17, 0, 18, day},
        {CP_LOG_PERIOD_12H, 11, 59, 12, day},
        {0, 5, 0, 0, day + 1},                  // damaged code: 24 hours
        {7, 5, 0, 0, day + 1},
    };
    // The next start is the first multiple of the period strictly after now. At 22:30 with 4 hours
    // that is 24:00, written as hour 0 of the next day. At 8:00 sharp it is 12:00, not 8:00, or a
    // file would be due again the moment it was opened.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "period " << c.period << " at " << int(c.h) << ":" << int(c.m));
        // Seconds and frames are deliberately not zero, so the check below shows that they are
        // cleared and not carried over.
        const CPT now{c.h, c.m, 12, 7, day};
        CPT due{};
        _CP_LOG_NEXT_FILE_TIME(&now, c.period, &due);
        EXPECT_EQ(due.hours, c.dueH);
        EXPECT_EQ(due.minutes | due.seconds | due.frames, 0);
        EXPECT_EQ(due.day, c.dueDay);
    }
    // Keep codes are not day counts: 4 stands for 7 days and 6 for 28. The codes 0 and 7 both give
    // 56, so a damaged code keeps files longer, not shorter.
    EXPECT_EQ(_CP_LOG_KEEP_DAYS(4), 7);
    EXPECT_EQ(_CP_LOG_KEEP_DAYS(6), 28);
    EXPECT_EQ(_CP_LOG_KEEP_DAYS(0), 56);
    EXPECT_EQ(_CP_LOG_KEEP_DAYS(7), 56);
}

TEST(LogNames, RotatedNamesCarryDateAndTime)
{
    CP_LOG_SETTINGS s{};
    const char *longName = "Newsroom Playlist 2026";   // 22 characters
    s.name[0] = uint8_t(strlen(longName));
    memcpy(s.name + 1, longName, s.name[0]);
    const CPT t{7, 5, 9, 3, TEST_GDN(2026, 3, 9)};
    uint8_t name[256];
    _CP_LOG_FILE_NAME(&s, &t, name);
    EXPECT_EQ(TEST_STR(name), "Newsroom Playlist 2026.txt");
    s.rotate = 1;
    _CP_LOG_FILE_NAME(&s, &t, name);
    // With rotation the name is cut to 14 characters, "Newsroom Playl", before month, day and time
    // are added. Without it, as above, all 22 stay. The frame, 3 here, does not appear in the
    // name.
    EXPECT_EQ(TEST_STR(name), "Newsroom Playl_0309_070509.txt");
}

TEST(LogIndex, BytesOnDiskAndForeignOrder)
{
    CP_LOG_INDEX_ENTRY e{};
    // All the bytes differ, so a field that is swapped or in the wrong place shows up in the
    // comparison.
    e.opened = CPT{0x0A, 0x0B, 0x0C, 0x0D, 0x01020304};
    e.name[0] = 3;
    memcpy(e.name + 1, "a.t", 3);
    size_t size = 0;
    uint8_t *b = _CP_LOG_INDEX_BUILD(&e, 1, &size);
    // 4 bytes of count and 44 for one entry: 8 for the time and 36 for the name with its length
    // byte.
    ASSERT_EQ(size, 48u);
    const std::vector<uint8_t> head(b, b + 16);
    EXPECT_EQ(head, (std::vector<uint8_t>{0, 0, 0, 1, 0x0A, 0x0B, 0x0C, 0x0D, 1, 2, 3, 4, 3, 'a', '.', 't'}));
    std::vector<uint8_t> file(b, b + size);
    MEM_DISPOSE_PTR(&b);

    // The same index as the other byte order writes it.
    std::vector<uint8_t> foreign = file;
    // Only the count and the day change between byte orders. Read the wrong way round, a count of
    // 1 becomes 16777216, which cannot fit the file, and that is how the other order is noticed.
    const uint8_t le[8] = {1, 0, 0, 0, 0x0A, 0x0B, 0x0C, 0x0D};
    memcpy(foreign.data(), le, 8);
    const uint8_t leDay[4] = {4, 3, 2, 1};
    memcpy(foreign.data() + 8, leDay, 4);

    std::vector<uint8_t> shortBody = file;
    shortBody.pop_back();
    std::vector<uint8_t> bigCountBadSize = foreign;
    // 49 bytes leave 45 after the count, which is no multiple of 44, so the number of entries
    // cannot be worked out from the size either.
    bigCountBadSize.push_back(0);
    std::vector<uint8_t> countOfTwo = file;
    // Two entries would need 92 bytes and only 48 are there.
    countOfTwo[3] = 2;

    const struct {
        const char *what;
        std::vector<uint8_t> bytes;
        uint32_t count;
    } cases[] = {
        {"own order", file, 1},
        {"other order: count 16777216, day swapped", foreign, 1},
        {"count past the body", countOfTwo, 0},
        {"body one byte short", shortBody, 0},
        {"untrusted count, size not 4 + 44n", bigCountBadSize, 0},
        {"count only", {0, 0, 0, 0}, 0},
        {"empty file", {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CP_LOG_INDEX_ENTRY *got = nullptr;
        ASSERT_EQ(_CP_LOG_INDEX_PARSE(c.bytes.data(), c.bytes.size(), &got), c.count);
        if (c.count) {
            // Comparing whole entries works because `e` started as zeros, so the unused part of
            // its name is known as well.
            EXPECT_EQ(memcmp(&got[0], &e, sizeof e), 0);
        } else {
            // A refused index must hand back no block, so a caller can go by the pointer as well
            // as by the count.
            EXPECT_EQ(got, nullptr);
        }
        MEM_DISPOSE_PTR(&got);
    }
}

TEST_F(Log, WritesExactBytesAndAppendsWithoutRotation)
{
    // The file exists before the log does, so the final text shows that the log appends and does
    // not start over.
    TEST_WRITE_FILE(dir + "/Playlist.txt", {'o', 'l', 'd', '\r'});
    const uint32_t id = CP_LOG_NEW(&s, 0, 0, 0);
    ASSERT_NE(id, 0u);
    EXPECT_FALSE(exists(dir + "/Playlist.txt.dat"));
    EXPECT_EQ(CP_LOG_WRITE_STRING(id, TEST_PSTR("one\r")), 1);
    EXPECT_EQ(CP_LOG_WRITE_STRING(id, TEST_PSTR("two\r")), 1);
    EXPECT_EQ(CP_LOG_WRITE_STRING(id, nullptr), 0);
    // No log has this number, and the write is refused.
    EXPECT_EQ(CP_LOG_WRITE_STRING(id + 1, TEST_PSTR("x")), 0);
    CP_LOG_DISPOSE(id, 0);
    EXPECT_EQ(text(TEST_READ_FILE(dir + "/Playlist.txt")), "old\rone\rtwo\r");
    EXPECT_TRUE(index().empty()) << "files without rotation are never listed";
    // The number of a disposed log stays dead: the late line is refused and does not reopen the
    // file.
    EXPECT_EQ(CP_LOG_WRITE_STRING(id, TEST_PSTR("late\r")), 0);

    CP_LOG_SETTINGS lost = s;
    memset(lost.folder, 0, sizeof lost.folder);
    const uint32_t id2 = CP_LOG_NEW(&lost, 0, 0, 0);
    // A log without a usable folder is still created and numbered. Only its writes fail, so the
    // caller gets an id that can be disposed as usual. Numbers go on counting after a disposal.
    EXPECT_EQ(id2, id + 1);
    EXPECT_EQ(CP_LOG_WRITE_STRING(id2, TEST_PSTR("lost\r")), 0);
    EXPECT_EQ(CP_LOG_NEW(nullptr, 0, 0, 0), 0u);
}

TEST_F(Log, RotatesAtTheBoundaryAndListsFilesInTheIndex)
{
    s.rotate = 1;
    const uint32_t id = CP_LOG_NEW(&s, 0, 0, 0);
    ASSERT_EQ(CP_LOG_WRITE_STRING(id, TEST_PSTR("a\r")), 1);
    ASSERT_EQ(CP_LOG_WRITE_STRING(id, TEST_PSTR("b\r")), 1);

    // The last frame before midnight at 25 frames a second, to show that the file is not closed
    // early.
    sNow = CPT{23, 59, 59, 24, sNow.day};
    _CP_ASYNC_TASKS();
    EXPECT_NE(_CP_LOG_FIND_BY_ID(id)->file, nullptr) << "not yet midnight";
    sNow = CPT{0, 0, 0, 0, sNow.day + 1};
    _CP_ASYNC_TASKS();
    // The timer only closes the old file. The next one is opened by the next write, five seconds
    // later, which is why its name ends in 000005 and not in 000000.
    EXPECT_EQ(_CP_LOG_FIND_BY_ID(id)->file, nullptr) << "closed at midnight";
    sNow.seconds = 5;
    ASSERT_EQ(CP_LOG_WRITE_STRING(id, TEST_PSTR("c\r")), 1);
    CP_LOG_DISPOSE(id, 0);

    EXPECT_EQ(text(TEST_READ_FILE(dir + "/Playlist_0309_101500.txt")), "a\rb\r");
    EXPECT_EQ(text(TEST_READ_FILE(dir + "/Playlist_0310_000005.txt")), "c\r");
    const std::vector<uint8_t> idx = index();
    ASSERT_EQ(idx.size(), 4u + 2 * 44);
    EXPECT_EQ(CORE_GET_BE32(idx.data()), 2u);
    // Skips the count and the four time bytes of the first entry to reach its day.
    EXPECT_EQ(CORE_GET_BE32(idx.data() + 4 + 4), uint32_t(TEST_GDN(2026, 3, 9)));
    // The second entry begins at 4 + 44. Its name's length byte follows the 8 bytes of time, and
    // the characters start one byte later.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(idx.data() + 4 + 44 + 9), idx[4 + 44 + 8]),
              "Playlist_0310_000005.txt");

    // A new log with the same settings takes the index over.
    const uint32_t again = CP_LOG_NEW(&s, 0, 0, 0);
    EXPECT_EQ(_CP_LOG_FIND_BY_ID(again)->indexCount, 2u);
}

TEST_F(Log, ExpiredFilesAreDeletedOnlyWhenListedAndOwn)
{
    s.rotate = 1;
    s.deleteOld = 1;   // keep code 4: 7 days
    const int32_t today = sNow.day;
    // Five listed files, each testing one rule. Age is counted in whole days from the time of
    // opening: 7 days 23 hours counts as 7 and is deleted, 6 days 23 hours counts as 6 and stays.
    // `file` tells whether the file is made in the log's folder by the loop below.
    struct Old {
        const char *name;
        CPT opened;
        bool file;
    } olds[] = {
        {"Playlist_0301_091500.txt", CPT{11, 15, 0, 0, today - 8}, true},    // 7 days 23 hours
        {"Playlist_0302_111500.txt", CPT{11, 15, 0, 0, today - 7}, true},   // 6 days 23 hours
        {"Playlist_0220_101500.txt", CPT{10, 15, 0, 0, today - 17}, false},  // already gone
        {"../Playlist_0219_101500.txt", CPT{10, 15, 0, 0, today - 18}, false},
        {"victim.txt", CPT{10, 15, 0, 0, today - 19}, true},
    };
    std::vector<CP_LOG_INDEX_ENTRY> entries;
    for (const Old &o : olds) {
        CP_LOG_INDEX_ENTRY e{};
        e.opened = o.opened;
        e.name[0] = uint8_t(strlen(o.name));
        memcpy(e.name + 1, o.name, e.name[0]);
        entries.push_back(e);
        if (o.file) TEST_WRITE_FILE(dir + "/" + o.name, {'x'});
    }
    // This file lies outside the log's folder, in its parent, so the test removes it itself at the
    // end.
    TEST_WRITE_FILE(dir + "/../Playlist_0219_101500.txt", {'x'});
    size_t size = 0;
    uint8_t *b = _CP_LOG_INDEX_BUILD(entries.data(), uint32_t(entries.size()), &size);
    TEST_WRITE_FILE(dir + "/Playlist.dat", std::vector<uint8_t>(b, b + size));
    MEM_DISPOSE_PTR(&b);

    const uint32_t id = CP_LOG_NEW(&s, 0, 0, 0);
    // All five entries are read in as they stand. Judging the names is left to the deletion pass.
    ASSERT_EQ(_CP_LOG_FIND_BY_ID(id)->indexCount, 5u);
    sNow.seconds = 59;
    _CP_ASYNC_TASKS();
    EXPECT_TRUE(exists(dir + "/Playlist_0301_091500.txt")) << "the first pass runs a minute after creation";
    // 10:16:59, more than a minute after the log was made at 10:15:00, so the first pass is due.
    sNow.minutes = 16;
    _CP_ASYNC_TASKS();

    EXPECT_FALSE(exists(dir + "/Playlist_0301_091500.txt"));
    EXPECT_TRUE(exists(dir + "/Playlist_0302_111500.txt"));
    EXPECT_TRUE(exists(dir + "/../Playlist_0219_101500.txt")) << "a name leaving the folder";
    EXPECT_TRUE(exists(dir + "/victim.txt")) << "not a name of this log";
    const std::vector<uint8_t> idx = index();
    // One entry of five remains. Entries whose file is missing or whose name is not accepted leave
    // the index too, although the files they point at are not touched.
    ASSERT_EQ(idx.size(), 4u + 44);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(idx.data() + 4 + 9), idx[4 + 8]), "Playlist_0302_111500.txt");
    EXPECT_NE(_CP_LOG_FIND_BY_ID(id)->deleteTimer, nullptr) << "set again for the next hour";
    unlink((dir + "/../Playlist_0219_101500.txt").c_str());
}

TEST_F(Log, FailedOpenIsNotRetriedAtEveryWrite)
{
    // A folder where the file should be: the open fails and says so once.
    ASSERT_EQ(mkdir((dir + "/Playlist.txt").c_str(), 0755), 0);
    // The pause between attempts is measured in ticks, so they are held still and moved by hand.
    PLAT_TICKS_FIX(1, 5000);
    const uint32_t id = CP_LOG_NEW(&s, 0, 0, 0);
    const uint32_t before = CP_CORE_MESSAGE_PENDING();
    EXPECT_EQ(CP_LOG_WRITE_STRING(id, TEST_PSTR("a\r")), 0);
    const uint32_t afterFirst = CP_CORE_MESSAGE_PENDING();
    EXPECT_GT(afterFirst, before);
    EXPECT_EQ(CP_LOG_WRITE_STRING(id, TEST_PSTR("b\r")), 0);
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), afterFirst) << "no new attempt, no new message";

    rmdir((dir + "/Playlist.txt").c_str());
    PLAT_TICKS_FIX(1, 5000 + 9 * 60);
    // The obstacle is gone, yet 540 ticks are less than the 600 that must pass after a failed
    // attempt, so the file is not even tried.
    EXPECT_EQ(CP_LOG_WRITE_STRING(id, TEST_PSTR("c\r")), 0);
    PLAT_TICKS_FIX(1, 5000 + 10 * 60);
    EXPECT_EQ(CP_LOG_WRITE_STRING(id, TEST_PSTR("d\r")), 1);
    CP_LOG_DISPOSE(id, 0);
    // Lines refused during the pause are lost, not saved up: only the one from the successful
    // attempt is in the file.
    EXPECT_EQ(text(TEST_READ_FILE(dir + "/Playlist.txt")), "d\r");
    PLAT_TICKS_FIX(0, 0);
}

TEST_F(Log, AgeIsSignedWholeDays)
{
    s.rotate = 1;
    s.deleteOld = 1;   // 7 days
    const int32_t today = sNow.day;
    struct Old {
        const char *name;
        int32_t day;
        bool kept;
    } const olds[] = {
        {"Playlist_0310_101500.txt", today + 1, true},   // dated tomorrow
        {"Playlist_0408_101500.txt", today + 30, true},
        {"Playlist_0309_101500.txt", today, true},
        {"Playlist_0101_101500.txt", today - 70000, false},
        {"Playlist_0102_101500.txt", today - 65540, false},   // 4 days in 16 bits
    };
    std::vector<CP_LOG_INDEX_ENTRY> entries;
    for (const Old &o : olds) {
        CP_LOG_INDEX_ENTRY e{};
        e.opened = CPT{10, 0, 0, 0, o.day};
        e.name[0] = uint8_t(strlen(o.name));
        memcpy(e.name + 1, o.name, e.name[0]);
        entries.push_back(e);
        TEST_WRITE_FILE(dir + "/" + o.name, {'x'});
    }
    size_t size = 0;
    uint8_t *b = _CP_LOG_INDEX_BUILD(entries.data(), uint32_t(entries.size()), &size);
    TEST_WRITE_FILE(dir + "/Playlist.dat", std::vector<uint8_t>(b, b + size));
    MEM_DISPOSE_PTR(&b);
    const uint32_t id = CP_LOG_NEW(&s, 0, 0, 0);
    // Called directly, so this test depends on the age rule alone and not on the timer.
    _CP_LOG_DELETE_EXPIRED(_CP_LOG_FIND_BY_ID(id));
    for (const Old &o : olds) EXPECT_EQ(exists(dir + "/" + o.name), o.kept) << o.name;
    EXPECT_EQ(_CP_LOG_FIND_BY_ID(id)->indexCount, 3u);
}

TEST_F(Log, StoredNamesAreCleanedAsTypedOnes)
{
    s.rotate = 1;
    // Length 6, with one zero in the middle and one at the end. The inner one becomes an
    // underscore and the last one is dropped, so the files are named "Pl_ay".
    static const uint8_t kZero[] = {6, 'P', 'l', 0, 'a', 'y', 0};
    memcpy(s.name, kZero, sizeof kZero);
    memcpy(s.indexName, kZero, sizeof kZero);
    const uint32_t id = CP_LOG_NEW(&s, 0, 0, 0);
    ASSERT_EQ(CP_LOG_WRITE_STRING(id, TEST_PSTR("a\r")), 1);
    CP_LOG_DISPOSE(id, 0);
    EXPECT_TRUE(exists(dir + "/Pl_ay_0309_101500.txt"));
    EXPECT_TRUE(exists(dir + "/Pl_ay.dat"));
}

TEST_F(Log, UnreadableIndexIsKeptAside)
{
    s.rotate = 1;
    s.deleteOld = 1;
    // Five entries announced, one there.
    std::vector<uint8_t> bad(4 + 44, 'x');
    bad[0] = bad[1] = bad[2] = 0;
    // Five entries need 224 bytes and the file has 48. The other byte order would make the count
    // larger still, so neither reading fits.
    bad[3] = 5;
    TEST_WRITE_FILE(dir + "/Playlist.dat", bad);
    const uint32_t before = CP_CORE_MESSAGE_PENDING();
    const uint32_t id = CP_LOG_NEW(&s, 0, 0, 0);
    // The damage is reported once, when the log is created, and not at the first write.
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), before + 1);
    EXPECT_EQ(TEST_READ_FILE(dir + "/Playlist.dat.damaged"), bad);
    ASSERT_EQ(CP_LOG_WRITE_STRING(id, TEST_PSTR("a\r")), 1);
    EXPECT_EQ(index().size(), 4u + 44) << "a new index for the new files";
    // Writing the new index must leave the copy alone, since it is all that remains of the old
    // list.
    EXPECT_EQ(TEST_READ_FILE(dir + "/Playlist.dat.damaged"), bad);
}

// A running log's lines reach its file at the first idle pass once the
// first of them has waited CP_LOG_FLUSH_TICKS, without a close.
TEST_F(Log, LinesReachTheFileWhileTheLogIsOpen)
{
    const uint32_t start = PLAT_TICKS();
    // Holds the ticks still, so that the waiting time below is exact to one tick.
    PLAT_TICKS_FIX(1, start);
    const uint32_t id = CP_LOG_NEW(&s, 0, 0, 0);
    ASSERT_EQ(CP_LOG_WRITE_STRING(id, TEST_PSTR("one\r")), 1);
    CP_LOG_REC *log = _CP_LOG_FIND_BY_ID(id);
    ASSERT_NE(log->file, nullptr);
    // One idle pass, then a wait for the writer. Without the sync, the file could be read before
    // the lines handed over have reached it.
    const auto idleThenRead = [&] {
        CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
        CP_LOG_STREAM_SYNC(log->file);
        return text(TEST_READ_FILE(dir + "/Playlist.txt"));
    };
    PLAT_TICKS_FIX(1, start + CP_LOG_FLUSH_TICKS - 1);
    EXPECT_EQ(idleThenRead(), "") << "held a moment, to join the lines that follow";
    // Written one tick before the first line falls due. It does not start a wait of its own but
    // goes out together with the first.
    ASSERT_EQ(CP_LOG_WRITE_STRING(id, TEST_PSTR("two\r")), 1);
    PLAT_TICKS_FIX(1, start + CP_LOG_FLUSH_TICKS);
    EXPECT_EQ(idleThenRead(), "one\rtwo\r");

    // The next batch waits from its own first line; a flush call sends it at once.
    ASSERT_EQ(CP_LOG_WRITE_STRING(id, TEST_PSTR("three\r")), 1);
    EXPECT_EQ(idleThenRead(), "one\rtwo\r");
    // The 1 makes the call wait until the lines are written, so the file can be read straight
    // after it.
    EXPECT_EQ(CP_LOG_FLUSH(id, 1), 1);
    EXPECT_EQ(text(TEST_READ_FILE(dir + "/Playlist.txt")), "one\rtwo\rthree\r");
    PLAT_TICKS_FIX(0, 0);
}

// Lines over several full buffers keep their order; a dropping disposal
// loses what is still pending, a plain one writes it.
TEST_F(Log, FullBuffersKeepTheOrderOfLines)
{
    std::string expected;
    const uint32_t id = CP_LOG_NEW(&s, 0, 0, 0);
    uint8_t line[256];
    // Lines of changing length make the ends of buffers fall at different places within a line.
    // The longest stays under 255 characters, as the length byte requires.
    for (int i = 0; expected.size() < 3 * CP_LOG_PENDING_BYTES + 100; i++) {
        const std::string l = "line " + std::to_string(i) + std::string(size_t(i % 200), '.') + "\r";
        line[0] = uint8_t(l.size());
        memcpy(line + 1, l.data(), l.size());
        ASSERT_EQ(CP_LOG_WRITE_STRING(id, line), 1);
        expected += l;
    }
    CP_LOG_DISPOSE(id, 0);
    // Compared outside the macro, so a failure prints the short message and not two texts of
    // several buffers each.
    EXPECT_TRUE(text(TEST_READ_FILE(dir + "/Playlist.txt")) == expected) << "lines lost or out of order";

    const uint32_t dropped = CP_LOG_NEW(&s, 0, 0, 0);
    ASSERT_EQ(CP_LOG_WRITE_STRING(dropped, TEST_PSTR("gone\r")), 1);
    // The 1 asks for pending lines to be dropped. The file must keep the size that the first log
    // left it with.
    CP_LOG_DISPOSE(dropped, 1);
    EXPECT_EQ(TEST_READ_FILE(dir + "/Playlist.txt").size(), expected.size());
}

// Resetting the core with a log open ends the log first: its lines are
// written and its timers are not freed twice.
TEST_F(Log, CoreResetWithALogOpenWritesItsLines)
{
    s.rotate = 1;
    s.deleteOld = 1;
    const uint32_t id = CP_LOG_NEW(&s, 0, 0, 0);
    ASSERT_EQ(CP_LOG_WRITE_STRING(id, TEST_PSTR("kept\r")), 1);
    TEST_RESET_CORE();
    EXPECT_EQ(gCP_LOGS, nullptr);
    EXPECT_EQ(text(TEST_READ_FILE(dir + "/Playlist_0309_101500.txt")), "kept\r");
    // The fixture's SetUp starts the async layer after its reset. The core has just been reset
    // again, so it is started again before TearDown uses it.
    _CP_ASYNC_INIT();
}

namespace {
// Writes `l` to the log as one line and adds it to `expected`.
void writeLine(uint32_t id, const std::string &l, std::string &expected)
{
    uint8_t p[256];
    p[0] = uint8_t(l.size());
    memcpy(p + 1, l.data(), l.size());
    ASSERT_EQ(CP_LOG_WRITE_STRING(id, p), 1);
    expected += l;
}

// The same tag and number give the same line each time, with up to 96 dots to vary its length. The
// last test relies on this to rebuild text that another process wrote.
std::string numbered(const char *tag, int i) { return std::string(tag) + std::to_string(i) + std::string(size_t(i % 97), '.') + "\r"; }
}  // namespace

// Logs opened and disposed one after another on the same file, each right
// after its last write: every line is in the file, in order, and the next
// log's lines follow the last one's (no close overtakes a write). Some logs
// hand over several full buffers, some only a tail.
TEST_F(Log, LogsOpenedAndClosedInARowLoseNoLine)
{
    std::string expected;
    for (int round = 0; round < 40; round++) {
        SCOPED_TRACE(round);
        const uint32_t id = CP_LOG_NEW(&s, 0, 0, 0);
        ASSERT_NE(id, 0u);
        // Every fourth round writes more than two full buffers. The others write only a few lines,
        // which stay pending until the flush or the disposal.
        const size_t until = expected.size() + (round % 4 == 0 ? 2 * CP_LOG_PENDING_BYTES + 50 : 10 + round);
        for (int i = 0; expected.size() < until; i++) writeLine(id, numbered("r", round * 1000 + i), expected);
        if (round % 3 == 0) {
            EXPECT_EQ(CP_LOG_FLUSH(id, 0), 1);   // handed over, not waited for
        }
        CP_LOG_DISPOSE(id, 0);
        struct stat st;
        ASSERT_EQ(stat((dir + "/Playlist.txt").c_str(), &st), 0);
        // Checked in each round and before the next log opens, so a disposal that returns too soon
        // is caught in the round where it happens.
        ASSERT_EQ(size_t(st.st_size), expected.size()) << "the disposal returned before its lines were written";
    }
    EXPECT_TRUE(text(TEST_READ_FILE(dir + "/Playlist.txt")) == expected) << "lost or out of order";
    EXPECT_TRUE(CP_LOG_WRITER_RUNNING()) << "one writer serves them all, kept between logs";
}

// Two logs written in turn, one flushed now and then, the other filling
// whole buffers: each file holds its own lines in order.
TEST_F(Log, TwoLogsWrittenInTurnKeepTheirOwnOrder)
{
    CP_LOG_SETTINGS other = s;
    STR_NAME(other.name, "Second");
    // The index name is changed along with the file name, so the two logs share nothing but the
    // folder.
    STR_NAME(other.indexName, "Second");
    const uint32_t a = CP_LOG_NEW(&s, 0, 0, 0), b = CP_LOG_NEW(&other, 0, 0, 0);
    std::string wantA, wantB;
    for (int i = 0; wantB.size() < 3 * CP_LOG_PENDING_BYTES; i++) {
        writeLine(a, numbered("a", i), wantA);
        writeLine(b, numbered("b", i), wantB);
        writeLine(b, numbered("B", i), wantB);
        if (i % 500 == 499) {
            ASSERT_EQ(CP_LOG_FLUSH(a, 0), 1);
        }
    }
    // A log number of 0 means all open logs: both files are read right after this one call.
    ASSERT_EQ(CP_LOG_FLUSH(0, 1), 1);
    EXPECT_TRUE(text(TEST_READ_FILE(dir + "/Playlist.txt")) == wantA);
    EXPECT_TRUE(text(TEST_READ_FILE(dir + "/Second.txt")) == wantB);
    writeLine(a, "last a\r", wantA);
    // The log opened last is closed first, while the other still has a line pending. Closing one
    // must not disturb the other.
    CP_LOG_DISPOSE(b, 0);
    CP_LOG_DISPOSE(a, 0);
    EXPECT_TRUE(text(TEST_READ_FILE(dir + "/Playlist.txt")) == wantA);
    EXPECT_TRUE(text(TEST_READ_FILE(dir + "/Second.txt")) == wantB);
}

// The core's exit writes the full buffers still queued and the pending
// tail of a log left open, and ends the writer; a later write starts
// another.
TEST_F(Log, CoreExitWritesQueuedBuffersAndEndsTheWriter)
{
    std::string expected;
    const uint32_t id = CP_LOG_NEW(&s, 0, 0, 0);
    for (int i = 0; expected.size() < 4 * CP_LOG_PENDING_BYTES + 10; i++) writeLine(id, numbered("x", i), expected);
    ASSERT_TRUE(CP_LOG_WRITER_RUNNING());
    // The log is still open here. Its text must be complete when the call returns, both the queued
    // buffers and the 10 or more bytes of the tail.
    _CP_CORE_EXIT();
    EXPECT_TRUE(text(TEST_READ_FILE(dir + "/Playlist.txt")) == expected);
    EXPECT_FALSE(CP_LOG_WRITER_RUNNING());

    // The log outlives the core's exit, and the same number still takes lines. Two more buffers'
    // worth make sure that a new writer has something to do.
    for (int i = 0; expected.size() < 6 * CP_LOG_PENDING_BYTES; i++) writeLine(id, numbered("y", i), expected);
    CP_LOG_DISPOSE(id, 0);
    EXPECT_TRUE(text(TEST_READ_FILE(dir + "/Playlist.txt")) == expected);
}

// A log made by the core lists its files as text of the log's creator,
// whether it made the file or appends to one made elsewhere.
TEST_F(Log, FilesAreMarkedAsTheLogsText)
{
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before);
        unlink((dir + "/Playlist.txt").c_str());
        if (before) TEST_WRITE_FILE(dir + "/Playlist.txt", {'o', 'l', 'd', '\r'});
        const uint32_t id = CP_LOG_NEW(&s, 0, 0, 0);
        ASSERT_EQ(CP_LOG_WRITE_STRING(id, TEST_PSTR("a\r")), 1);
        // Copied before the disposal, since the record it belongs to is gone afterwards.
        CP_FSSPEC spec = _CP_LOG_FIND_BY_ID(id)->spec;
        CP_LOG_DISPOSE(id, 0);
        uint32_t creator = 0, type = 0;
        ASSERT_EQ(CP_FS_OBJ_GET_PROPERTY(&spec, CP_FS_OBJ_P_CREATOR, &creator), 1);
        ASSERT_EQ(CP_FS_OBJ_GET_PROPERTY(&spec, CP_FS_OBJ_P_TYPE, &type), 1);
        EXPECT_EQ(creator, CP_FOURCC("ttxt"));
        EXPECT_EQ(type, CP_FOURCC("TEXT"));
        // In the second round the earlier text must still be there: marking the file must not make
        // it anew.
        EXPECT_EQ(text(TEST_READ_FILE(dir + "/Playlist.txt")), before ? "old\ra\r" : "a\r");
    }
}

// In a child: full buffers handed to the writer, then the process ends
// without the core's exit. What was handed over is still written.
TEST_F(Log, DISABLED_ChildEndsWithBuffersQueued)
{
    const char *into = std::getenv("KELD_LOG_CHILD_DIR");
    // Without the variable the test was not started by its parent, and there is nothing to check
    // here.
    if (!into) GTEST_SKIP();
    CP_FSSPEC folder{};
    ASSERT_EQ(FT_PATH_TO_SPEC(into, &folder, 1), 0);
    // Replaces the folder from SetUp with the parent's, so the parent finds the file after this
    // process has ended.
    ASSERT_EQ(CP_FS_OBJ_OBJURL_FROM_FSPEC(&folder, s.folder, 2), 1);
    std::string expected;
    const uint32_t id = CP_LOG_NEW(&s, 0, 0, 0);
    for (int i = 0; expected.size() < 8 * CP_LOG_PENDING_BYTES; i++) writeLine(id, numbered("c", i), expected);
    // The 0 means that the call does not wait, so buffers may still be queued when the process
    // ends on the next line.
    CP_LOG_FLUSH(id, 0);
    // Leaves at once, without TearDown, so nobody disposes the log. Handlers registered for the
    // normal end of a process still run.
    std::exit(0);
}

TEST_F(Log, BuffersQueuedWhenTheProcessEndsAreWritten)
{
    TEST_SPAWN_IO io;
    // The running test program starts itself again, and the filter picks the one disabled test
    // that plays the child.
    io.file = "/proc/self/exe";
    io.env = {"KELD_LOG_CHILD_DIR=" + dir};
    const int pid = TEST_SPAWN(
        {"core_tests", "--gtest_also_run_disabled_tests", "--gtest_filter=Log.DISABLED_ChildEndsWithBuffersQueued"}, io);
    ASSERT_GT(pid, 0);
    int status = 0;
    // The file is complete only once the child has ended, so it is not read before this returns.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string expected;
    // Rebuilds the child's text with the same tag, numbers and stopping rule. If the loop there
    // changes, this one has to change with it.
    for (int i = 0; expected.size() < 8 * CP_LOG_PENDING_BYTES; i++) expected += numbered("c", i);
    // The size is compared first because a mismatch then prints two numbers and shows how much is
    // missing.
    EXPECT_EQ(TEST_READ_FILE(dir + "/Playlist.txt").size(), expected.size());
    EXPECT_TRUE(text(TEST_READ_FILE(dir + "/Playlist.txt")) == expected);
}
