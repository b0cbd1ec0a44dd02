// System folders by kind and preference files, and the appearance and
// behaviour records stored through them.
#include <gtest/gtest.h>
#include <signal.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/apbe.h"
#include "core/core.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/objurl.h"
#include "core/prefs.h"
#include "support/support.h"

namespace {
// Checked on each call of the replacement setxattr below, which stands in for the library's
// function in the whole test program. It has to go back to false after a test, or later tests
// would lose their attributes too; TearDown sees to that even when a test stops early.
std::atomic<bool> gPrefsNoUserAttributes{false};
}  // namespace

// The file system keeps no user attributes while a test says so: the
// Finder information then has only the file's companion to live in.
extern "C" int setxattr(const char *path, const char *name, const void *value, size_t size, int flags) noexcept
{
    // Just the "user." namespace is refused, with the error a file system without such attributes
    // gives; other names still reach the kernel.
    if (gPrefsNoUserAttributes && strncmp(name, "user.", 5) == 0) {
        errno = ENOTSUP;
        return -1;
    }
    // The system call is made directly because calling setxattr by name would come straight back
    // here and never end.
    return int(syscall(SYS_setxattr, path, name, value, size, flags));
}

// Gives each test a temporary folder, both as a path and as the file spec that the preference
// calls take as their last argument. Tests of code that takes no folder argument point
// gSHELL_OPTIONS.settingsDir at the same place.
class Prefs : public ::testing::Test {
protected:
    void SetUp() override
    {
        TEST_RESET_CORE();
        dir = TEST_TEMP_DIR("prefs");
        // The last argument is 1 where these tests convert a folder and 0 where they convert the
        // path of a file.
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
    }
    void TearDown() override
    {
        // settingsDir is set from c_str() of strings that end with the test, so the pointer must
        // not outlive it.
        gSHELL_OPTIONS = {};
        gPrefsNoUserAttributes = false;
    }
    std::string dir;
    CP_FSSPEC folder{};
};

TEST_F(Prefs, StatusesAndDefaultsLeftInPlace)
{
    const uint8_t rec[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The key holds characters that do not belong in a file name: '/' and ':' become '_' and '#'
    // becomes '-', so "a/b:c#d" is stored as "a_b_c-d".
    ASSERT_EQ(FT_PREFS_WRITE(rec, 8, TEST_PSTR("a/b:c#d"), nullptr, 0, &folder), 1);
    EXPECT_EQ(TEST_READ_FILE(dir + "/a_b_c-d"), std::vector<uint8_t>(rec, rec + 8));

    // The status tells how the 8-byte file compares with the size asked for: 8 gives 1 (equal), 12
    // gives 2 (file shorter), 4 gives 3 (file longer).
    const struct {
        uint64_t expected;
        int32_t status;
        std::vector<uint8_t> after;   // the 12-byte buffer, defaults 0xEE
    } cases[] = {
        {8, 1, {1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE, 0xEE, 0xEE}},
        {12, 2, {1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE, 0xEE, 0xEE}},   // shorter file: only its bytes
        {4, 3, {1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},   // longer: the expected bytes
    };
    for (const auto &c : cases) {
        // The 0xEE filling shows which bytes were touched. With 4 expected, bytes 4 to 11 must
        // still be 0xEE, so the read neither clears the rest nor writes past the expected size.
        std::vector<uint8_t> buf(12, 0xEE);
        EXPECT_EQ(FT_PREFS_READ(buf.data(), c.expected, TEST_PSTR("a/b:c#d"), nullptr, 0, nullptr, &folder), c.status)
            << c.expected;
        EXPECT_EQ(buf, c.after) << c.expected;
    }
    void *whole = nullptr;
    // Without a buffer the read allocates a block and hands it to the caller, who must dispose of
    // it. The size is then an upper limit: 100 is allowed, the file has 8, and the result is
    // status 1 with a block of 8 bytes.
    EXPECT_EQ(FT_PREFS_READ(nullptr, 100, TEST_PSTR("a/b:c#d"), nullptr, 0, &whole, &folder), 1);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(MEM_GET_SIZE_PTR(whole), 8u);
    EXPECT_EQ(memcmp(whole, rec, 8), 0);
    MEM_DISPOSE_PTR(&whole);

    // The file carries the preference type and the application's creator.
    ap.creator = CP_FOURCC("KeLd");
    // The folder "Sub" does not exist yet; the write has to make it.
    ASSERT_EQ(FT_PREFS_WRITE(rec, 8, TEST_PSTR("typed"), TEST_PSTR("Sub"), 0, &folder), 1);
    CP_FSSPEC f{};
    ASSERT_EQ(FT_PATH_TO_SPEC((dir + "/Sub/typed").c_str(), &f, 0), 0);
    FT_FINFO info{};
    ASSERT_EQ(FT_GET_FINFO(&f, nullptr, nullptr, &info, nullptr, nullptr), 1);
    EXPECT_EQ(info.fdType, CP_FOURCC("pref"));

    // Size 0 deletes; a missing file reads as 0 and leaves the buffer alone.
    EXPECT_EQ(FT_PREFS_WRITE(rec, 0, TEST_PSTR("a/b:c#d"), nullptr, 0, &folder), 1);
    std::vector<uint8_t> buf(12, 0xEE);
    EXPECT_EQ(FT_PREFS_READ(buf.data(), 12, TEST_PSTR("a/b:c#d"), nullptr, 0, nullptr, &folder), 0);
    EXPECT_EQ(buf, std::vector<uint8_t>(12, 0xEE));
    // Deleting what is not there counts as success, so callers need not check for the file first.
    EXPECT_EQ(FT_PREFS_WRITE(rec, 0, TEST_PSTR("a/b:c#d"), nullptr, 0, &folder), 1);   // already gone

    // A key that would name the folder or its parent stays a file inside it.
    ASSERT_EQ(FT_PREFS_WRITE(rec, 8, TEST_PSTR(".."), nullptr, 0, &folder), 1);
    // The key ".." became the file name "_", and the 8 bytes are found inside the folder.
    EXPECT_EQ(TEST_READ_FILE(dir + "/_").size(), 8u);
}

// Where the file system keeps no user attributes the type lives in the
// file's companion: it follows the written file out of the temporary, and a
// write that fails leaves no companion behind either.
TEST_F(Prefs, WrittenWithoutUserAttributesTheCompanionFollows)
{
    ap.creator = CP_FOURCC("KeLd");
    const uint8_t rec[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    gPrefsNoUserAttributes = true;
    // names is the full sorted listing expected afterwards, so a forgotten temporary file or
    // companion fails the comparison as surely as a missing file does.
    struct Case { const char *what; bool folderInTheWay; int32_t result; std::vector<std::string> names; };
    const Case cases[] = {
        {"a new file, then over it", false, 1, {"._PRM Setup", "PRM Setup"}},
        {"a folder in the way", true, 0, {"PRM Setup"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string sub = dir + "/" + (c.folderInTheWay ? "b" : "a");
        ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
        if (c.folderInTheWay) {
            ASSERT_EQ(mkdir((sub + "/PRM Setup").c_str(), 0700), 0);
            // With a file inside, the folder can be neither replaced by a rename nor taken away by
            // a plain rmdir, so the write has to fail.
            TEST_WRITE_FILE(sub + "/PRM Setup/inside", {1});
        }
        CP_FSSPEC in{};
        ASSERT_EQ(FT_PATH_TO_SPEC(sub.c_str(), &in, 1), 0);
        // The first round creates the file, the second replaces one that already has a companion.
        // With the folder in the way both rounds must return 0.
        for (int i = 0; i < 2; i++)
            EXPECT_EQ(FT_PREFS_WRITE(rec, sizeof rec, TEST_PSTR("PRM Setup"), nullptr, 0, &in), c.result);
        std::vector<std::string> names;
        DIR *d = opendir(sub.c_str());
        ASSERT_NE(d, nullptr);
        // Only the two standard entries are skipped. Other names with a leading dot must stay in
        // the list, since the companion "._PRM Setup" is one of them.
        while (const dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.emplace_back(e->d_name);
        closedir(d);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names);
        // After a refused write there is only the folder, which has no preference type to look at.
        if (!c.result) continue;
        CP_FSSPEC f{};
        ASSERT_EQ(FT_PATH_TO_SPEC((sub + "/PRM Setup").c_str(), &f, 0), 0);
        FT_FINFO info{};
        // The attributes were refused during the writes, so type and creator can come only from
        // the companion. This fails if the companion kept the temporary file's name.
        ASSERT_EQ(FT_GET_FINFO(&f, nullptr, nullptr, &info, nullptr, nullptr), 1);
        EXPECT_EQ(info.fdType, CP_FOURCC("pref"));
        EXPECT_EQ(info.fdCreator, CP_FOURCC("KeLd"));
    }
    TEST_FILED_MESSAGES();
}

TEST_F(Prefs, FolderKinds)
{
    // Five bytes are the length byte and the four characters of a length-prefixed string.
    memcpy(ap.appName, TEST_PSTR("KELD"), 5);
    memcpy(ap.settingsFolder, TEST_PSTR("KELD"), 5);
    snprintf(ap.homeDir.path, sizeof ap.homeDir.path, "%s", dir.c_str());
    const char *was = getenv("XDG_CONFIG_HOME");
    // A copy is needed because setenv may invalidate the pointer that getenv returned. From here
    // on, was only tells whether the variable existed.
    const std::string saved = was ? was : "";
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    std::string p;
    CP_FSSPEC s{}, t{};

    ASSERT_EQ(FT_GET_SYSTEM_PATH(2, &s, TEST_PSTR("Sub")), 1);
    ASSERT_EQ(FT_SPEC_TO_PATH(&s, p), 0);
    EXPECT_EQ(p, dir + "/config/QZT/Sub");
    // An empty name means that the spec stands for the folder itself and not for an entry in it.
    EXPECT_EQ(s.name[0], 0);
    // Made for the program's settings: this user's alone.
    for (const char *made : {"/config", "/config/QZT", "/config/QZT/Sub"}) {
        // The mask leaves the permission bits; 0700 is required of each level that was made, not
        // just of the innermost one.
        struct stat st{};
        ASSERT_EQ(stat((dir + made).c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }

    // Settings beside the application: kind 2 is kind 10.
    ap.flags = CP_AP_F_SETTINGS_HERE;
    ASSERT_EQ(FT_GET_SYSTEM_PATH(2, &s, nullptr), 1);
    ASSERT_EQ(FT_GET_SYSTEM_PATH(10, &t, nullptr), 1);
    // The specs must agree in volume and folder number, a stricter check than comparing the two
    // paths as text.
    EXPECT_EQ(s.vRefNum, t.vRefNum);
    EXPECT_EQ(int32_t(s.parID), int32_t(t.parID));
    ASSERT_EQ(FT_SPEC_TO_PATH(&s, p), 0);
    EXPECT_EQ(p, dir + "/KELD Settings");
    ASSERT_EQ(FT_GET_SYSTEM_PATH(11, &s, TEST_PSTR("x")), 1);
    ASSERT_EQ(FT_SPEC_TO_PATH(&s, p), 0);
    EXPECT_EQ(p, dir + "/KELD Data/x");
    // Kinds without a folder here are refused with 0 and do not fall back to another folder.
    for (int16_t k : {0, 1, 8, 12}) EXPECT_EQ(FT_GET_SYSTEM_PATH(k, &s, nullptr), 0) << k;

    // --settings DIR is the application's settings folder itself.
    const std::string opt = dir + "/opt";
    // CP_AP_F_SETTINGS_HERE and XDG_CONFIG_HOME are both still set, so the checks below also show
    // that this option wins over them, for kind 2 as well.
    gSHELL_OPTIONS.settingsDir = opt.c_str();
    ASSERT_EQ(FT_GET_SETTINGS_FOLDER(&s), 1);
    ASSERT_EQ(FT_SPEC_TO_PATH(&s, p), 0);
    EXPECT_EQ(p, opt);
    EXPECT_EQ(std::string(CP_SHELL_SETTINGS_DIR()), opt);
    ASSERT_EQ(FT_GET_SYSTEM_PATH(2, &s, TEST_PSTR("Other")), 1);
    ASSERT_EQ(FT_SPEC_TO_PATH(&s, p), 0);
    EXPECT_EQ(p, opt + "/Other");
    // A variable that was absent has to be removed again; setting it to an empty string would
    // leave it present for later tests.
    if (was) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

// A write killed half-way leaves the old record whole, never a torn one.
TEST_F(Prefs, KilledWriteLeavesTheOldFile)
{
    // Old and new record differ in length and in letter, so the file found after the kill shows
    // which of them it is.
    const std::vector<uint8_t> oldRec(1000, 'A');
    ASSERT_EQ(FT_PREFS_WRITE(oldRec.data(), oldRec.size(), TEST_PSTR("Big"), nullptr, 0, &folder), 1);
    // 48 MiB make a single write last long enough for a kill to land in the middle of it.
    const size_t big = 48u << 20;
    // The three delays, from 0.2 to 20 milliseconds, aim the kill at different stages of the
    // writing.
    for (int delayUs : {200, 2000, 20000}) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        // The writer must be a process of its own: SIGKILL cannot be caught, so it gets no chance
        // to tidy up, as in a real crash.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The large buffer is filled before the byte goes down the pipe, so the delay measures
            // time spent in the writes and not in the preparation.
            std::vector<uint8_t> rec(big, 'B');
            (void)!write(ready[1], "g", 1);
            // Repeating the write keeps the child busy even when one round ends before the kill
            // arrives.
            for (int i = 0; i < 20; i++) FT_PREFS_WRITE(rec.data(), rec.size(), TEST_PSTR("Big"), nullptr, 0, &folder);
            // _exit skips the exit handlers and buffered output copied from the parent, which
            // would otherwise run or appear twice.
            _exit(0);
        }
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        usleep(useconds_t(delayUs));
        kill(pid, SIGKILL);
        // Once the wait returns the child is gone, and nothing can change the file while it is
        // read.
        waitpid(pid, nullptr, 0);
        close(ready[0]);
        close(ready[1]);
        const std::vector<uint8_t> now = TEST_READ_FILE(dir + "/Big");
        // Both lengths are allowed, since a child may have finished a write before it was killed;
        // the next round then starts from the 48 MiB file.
        ASSERT_TRUE(now.size() == oldRec.size() || now.size() == big) << now.size();
        // Both records consist of one letter, so equal ends mean one whole record. A file of full
        // length with an unwritten tail would begin with 'B' and end in 0.
        EXPECT_EQ(now.front(), now.back());
    }
}

TEST_F(Prefs, AppearanceAndBehaviourStoredBigEndian)
{
    gSHELL_OPTIONS.settingsDir = dir.c_str();
    CP_APBE_APPE a;
    CP_APBE_BEHA b;
    CP_APBE_APPE_DEFAULT(&a);
    CP_APBE_BEHA_DEFAULT(&b);
    a.look = 3;
    // The two bytes differ, so a swapped order shows: offset 124 must hold 0x12 and 0x34, where a
    // plain copy from a little-endian machine would give 0x34 and 0x12.
    b.idleSpeed = 0x1234;
    ASSERT_EQ(CP_APBE_STORE(&a, &b), 1);
    const std::vector<uint8_t> af = TEST_READ_FILE(dir + "/Appearance");
    const std::vector<uint8_t> bf = TEST_READ_FILE(dir + "/Behavior");
    // The records have fixed sizes on disk, 440 and 1416 bytes; the damage tests below rely on the
    // same numbers.
    ASSERT_EQ(af.size(), 440u);
    ASSERT_EQ(bf.size(), 1416u);
    EXPECT_EQ(af[4], 0);
    EXPECT_EQ(af[5], 3);
    EXPECT_EQ(bf[124], 0x12);
    EXPECT_EQ(bf[125], 0x34);

    // A short file covers only its bytes: the defaults stay in the rest.
    TEST_WRITE_FILE(dir + "/Behavior", {0, 0, 0, 9, 0, 0, 0, 2});
    CP_APBE_APPE ra;
    CP_APBE_BEHA rb;
    CP_APBE_APPE_DEFAULT(&ra);
    CP_APBE_BEHA_DEFAULT(&rb);
    CP_APBE_READ(&ra, &rb);
    EXPECT_EQ(ra.look, 3);
    // The eight bytes are two big-endian 32-bit numbers, 9 and 2. The idle speed lies at offset
    // 124, far past the end of the file, and so keeps its default.
    EXPECT_EQ(rb.generalFlags, 9u);
    EXPECT_EQ(rb.keyFlags, 2u);
    EXPECT_EQ(rb.idleSpeed, 86);   // the default

    // The old record is converted once, removed, and the new files written.
    memcpy(ap.appName, TEST_PSTR("KELD"), 5);
    // Built byte by byte in the old layout. Its 16-bit numbers are big-endian too: bytes 26 and 27
    // are 0 and 10, giving font size 10.
    std::vector<uint8_t> look(166, 0);
    look[0] = 0x12;                 // text colour red, high byte
    look[18] = 0x80 | 0x20;         // window flags 0 and 1
    look[25] = 1;                   // look - 1
    look[27] = 10;                  // size of fonts 1, 3, 4, 5
    look[30] = 3;
    memcpy(&look[31], "Foo", 3);
    look[158] = 1;                  // drag and drop off
    look[163] = 50;                 // idle speed
    TEST_WRITE_FILE(dir + "/KELD Look", look);
    // Both new files exist at this point, and the appearance file still says look 3. Getting 2
    // shows that an old record, where present, goes before them.
    CP_APBE_READ(&ra, &rb);
    EXPECT_EQ(ra.text.red, 0x1200);
    EXPECT_EQ(ra.look, 2);
    EXPECT_EQ(ra.fontSize[2], 10);
    // Index 3 is the fourth font. Its name has the length first, 3, and then the text, just as
    // bytes 30 to 33 of the old record.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(ra.fontName[3] + 1), ra.fontName[3][0]), "Foo");
    EXPECT_EQ(rb.windowFlags & 0x3Fu,   // bit 2 has no source and stays
              CP_APBE_WF_AUTO_ARRANGE | CP_APBE_WF_HIDE_FLOATERS | CP_APBE_WF_RESTORE_POS | CP_APBE_WF_NO_DRAG);
    EXPECT_EQ(rb.idleSpeed, 50);
    struct stat st;
    EXPECT_NE(stat((dir + "/KELD Look").c_str(), &st), 0);
    // The behaviour file had only 8 bytes before, so the full length proves that it was written
    // anew.
    EXPECT_EQ(TEST_READ_FILE(dir + "/Behavior").size(), 1416u);

    // An old record's values are checked too: sizes of 65535 take the defaults.
    look[26] = look[27] = look[28] = look[29] = 0xFF;
    TEST_WRITE_FILE(dir + "/KELD Look", look);
    CP_APBE_APPE_DEFAULT(&ra);
    CP_APBE_BEHA_DEFAULT(&rb);
    // Fetching the messages also clears them, so the count below covers just the read that
    // follows.
    TEST_FILED_MESSAGES();
    CP_APBE_READ(&ra, &rb);
    EXPECT_EQ(ra.fontSize[0], 9);
    EXPECT_EQ(ra.fontSize[1], 12);
    const std::string filed = TEST_FILED_MESSAGES();
    // Each message ends its line, so counting line ends counts messages. Two bad sizes in one
    // record still make a single message.
    EXPECT_EQ(std::count(filed.begin(), filed.end(), '\n'), 1) << filed;
}

TEST_F(Prefs, WholeReadsStopAtTheReadersLargestSize)
{
    // 3 GiB, sparse: only the first 1000 bytes are read, and the file is kept aside.
    const std::string path = dir + "/Huge";
    TEST_WRITE_FILE(path, std::vector<uint8_t>(16, 0xAB));
    // Lengthening the file leaves a hole that reads as zeros and takes up hardly any disk space.
    // The size is past what a signed 32-bit number holds.
    ASSERT_EQ(truncate(path.c_str(), 3ll << 30), 0);
    TEST_FILED_MESSAGES();
    void *whole = nullptr;
    EXPECT_EQ(FT_PREFS_READ_EX(nullptr, 1000, TEST_PSTR("Huge"), nullptr, 0, &whole, &folder), 3);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(MEM_GET_SIZE_PTR(whole), 1000u);
    // Byte 15 is the last one with real data, so the beginning of the file was read and not some
    // later part.
    EXPECT_EQ(static_cast<uint8_t *>(whole)[15], 0xAB);
    MEM_DISPOSE_PTR(&whole);
    const std::string filed = TEST_FILED_MESSAGES();
    EXPECT_NE(filed.find("too long"), std::string::npos) << filed;
    EXPECT_EQ(std::count(filed.begin(), filed.end(), '\n'), 1) << filed;
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0);
    // The file was moved aside at its full length; the limit cuts what is read, not what is kept.
    ASSERT_EQ(stat((path + ".damaged").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 3ll << 30);
    unlink((path + ".damaged").c_str());
    // Within the limit the whole file is read.
    TEST_WRITE_FILE(path, std::vector<uint8_t>(1000, 1));
    // A file of exactly the limit is not too long: 1000 bytes with a limit of 1000 give status 1.
    EXPECT_EQ(FT_PREFS_READ_EX(nullptr, 1000, TEST_PSTR("Huge"), nullptr, 0, &whole, &folder), 1);
    EXPECT_EQ(MEM_GET_SIZE_PTR(whole), 1000u);
    MEM_DISPOSE_PTR(&whole);
}

// Damaged appearance and behaviour files: the fields that read well are
// kept, the rest take the defaults, each file is kept aside with one
// message and written anew.
TEST_F(Prefs, DamagedAppearanceAndBehaviourFiles)
{
    gSHELL_OPTIONS.settingsDir = dir.c_str();
    CP_APBE_APPE def;
    CP_APBE_BEHA defB;
    CP_APBE_APPE_DEFAULT(&def);
    CP_APBE_BEHA_DEFAULT(&defB);
    ASSERT_EQ(CP_APBE_STORE(&def, &defB), 1);
    // The stored defaults serve as the good files from which the damaged ones are made.
    const std::vector<uint8_t> goodA = TEST_READ_FILE(dir + "/Appearance"), goodB = TEST_READ_FILE(dir + "/Behavior");
    CP_APBE_APPE hostA = def;   // written in host order
    CP_APBE_BEHA hostB = defB;
    const auto *ha = reinterpret_cast<const uint8_t *>(&hostA);
    const auto *hb = reinterpret_cast<const uint8_t *>(&hostB);
    // A fixed seed makes the random bytes the same in each run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto random = [&seed](size_t n) {
        std::vector<uint8_t> v(n);
        // The unsigned arithmetic wraps by definition. Bits 16 to 23 are taken because the lowest
        // bits of such a generator repeat after very few steps.
        for (auto &c : v) c = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
        return v;
    };
    // The vector is taken by value, so the good bytes stay untouched for the other cases.
    auto shorter = [](std::vector<uint8_t> v) { v.pop_back(); return v; };
    auto longer = [](std::vector<uint8_t> v) { v.push_back(0); return v; };
    struct Case {
        const char *what;
        std::vector<uint8_t> a, b;
    } const cases[] = {
        {"empty", {}, {}},
        {"one byte short", shorter(goodA), shorter(goodB)},
        {"one byte over", longer(goodA), longer(goodB)},
        {"wrong byte order", std::vector<uint8_t>(ha, ha + 440), std::vector<uint8_t>(hb, hb + 1416)},
        {"all 0xFF", std::vector<uint8_t>(440, 0xFF), std::vector<uint8_t>(1416, 0xFF)},
        {"random", random(440), random(1416)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TEST_WRITE_FILE(dir + "/Appearance", c.a);
        TEST_WRITE_FILE(dir + "/Behavior", c.b);
        TEST_FILED_MESSAGES();
        CP_APBE_APPE a = def;
        CP_APBE_BEHA b = defB;
        CP_APBE_READ(&a, &b);
        const std::string filed = TEST_FILED_MESSAGES();
        EXPECT_EQ(std::count(filed.begin(), filed.end(), '\n'), 2) << filed;
        // The copy must equal this round's bytes, so a newer damaged file takes the place of the
        // one kept from the round before.
        EXPECT_EQ(TEST_READ_FILE(dir + "/Appearance.damaged"), c.a);
        EXPECT_EQ(TEST_READ_FILE(dir + "/Behavior.damaged"), c.b);
        EXPECT_EQ(TEST_READ_FILE(dir + "/Appearance").size(), 440u);
        EXPECT_EQ(TEST_READ_FILE(dir + "/Behavior").size(), 1416u);
        // Whatever the bytes were, the values must end within the ranges the program can use. With
        // all 0xFF a 16-bit field reads 65535, which none of these ranges allows.
        EXPECT_TRUE(a.look >= 1 && a.look <= 6);
        for (int i = 0; i < 5; i++) EXPECT_TRUE(a.fontSize[i] >= 7 && a.fontSize[i] <= 48 && a.fontName[i][0] <= 63);
        EXPECT_LE(b.nullCountdown, 100u);
        EXPECT_LE(b.idleSpeed, 100u);
        // The rate is computed from the record, so its limit holds only if the fields behind it
        // were checked.
        EXPECT_LE(CP_APBE_IDLE_RATE(&b), 40000u);
        EXPECT_TRUE(b.errorLog.period >= 1 && b.errorLog.period <= 6);
    }
    // A good file is neither reported nor moved.
    TEST_WRITE_FILE(dir + "/Appearance", goodA);
    TEST_WRITE_FILE(dir + "/Behavior", goodB);
    // The last round left this file; without removing it, the check at the end could not tell an
    // old copy from a new one.
    unlink((dir + "/Appearance.damaged").c_str());
    CP_APBE_APPE a = def;
    CP_APBE_BEHA b = defB;
    CP_APBE_READ(&a, &b);
    EXPECT_EQ(TEST_FILED_MESSAGES(), "");
    struct stat st;
    EXPECT_NE(stat((dir + "/Appearance.damaged").c_str(), &st), 0);
}

// An error-log folder inside the settings folder moves with it.
TEST_F(Prefs, ErrorLogFolderIsStoredRelativeToTheSettingsFolder)
{
    const std::string settings = dir + "/Settings", moved = dir + "/Moved";
    ASSERT_EQ(mkdir(settings.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((settings + "/Logs").c_str(), 0755), 0);
    gSHELL_OPTIONS.settingsDir = settings.c_str();
    CP_APBE_APPE a;
    CP_APBE_BEHA b;
    CP_APBE_APPE_DEFAULT(&a);
    CP_APBE_BEHA_DEFAULT(&b);
    CP_FSSPEC logs{};
    ASSERT_EQ(FT_PATH_TO_SPEC((settings + "/Logs").c_str(), &logs, 1), 0);
    ASSERT_EQ(CP_FS_OBJ_OBJURL_FROM_FSPEC(&logs, b.errorLog.folder, 2), 1);
    ASSERT_EQ(CP_APBE_STORE(&a, &b), 1);
    const std::vector<uint8_t> stored = TEST_READ_FILE(settings + "/Behavior");
    // The text begins at byte 421 of the stored file and names only "Logs", with none of the
    // folders above it.
    EXPECT_STREQ(reinterpret_cast<const char *>(stored.data()) + 388 + 33, "[o=2][l=Logs]");

    // From here on, a stored absolute path would lead nowhere.
    ASSERT_EQ(rename(settings.c_str(), moved.c_str()), 0);
    gSHELL_OPTIONS.settingsDir = moved.c_str();
    // Going back to the defaults drops the address still in memory, so the folder found below must
    // come from the file.
    CP_APBE_BEHA_DEFAULT(&b);
    CP_APBE_READ(&a, &b);
    CP_FSSPEC got{};
    ASSERT_EQ(CP_FS_OBJ_OBJURL_TO_FSPEC(b.errorLog.folder, &got, 0, 0), 1);
    std::string path;
    // A folder's path may end in a slash, which is taken off before comparing; the length check
    // keeps a bare "/" intact.
    ASSERT_EQ(FT_SPEC_TO_PATH(&got, path), 0);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    EXPECT_EQ(path, moved + "/Logs");

    // A folder outside the settings folder stays as it is.
    OBJURL outside;
    CP_FSSPEC d{};
    ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &d, 1), 0);
    ASSERT_EQ(CP_FS_OBJ_OBJURL_FROM_FSPEC(&d, outside, 2), 1);
    // The call below works on the text in place, so a copy is needed to see that it did not
    // change.
    const std::string before = outside;
    // The temporary folder contains the settings folder but is not inside it, so it counts as
    // outside.
    EXPECT_EQ(CP_FS_OBJ_OBJURL_SETTINGS_RELATIVE(outside), 0);
    EXPECT_EQ(before, outside);
}
