// File-system objects and the addresses built on them. A mount table written
// for the test makes a temporary folder the volume "Media".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>

#include "keld_paths.h"
#include "core/core.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/objurl.h"
#include "core/strings.h"
#include "platform/adouble.h"
#include "platform/fsys.h"
#include "platform/wallclock.h"
#include "support/support.h"

// Reads a length-prefixed string: byte 0 holds the count and the text starts at byte 1. The bytes
// {3,'a','b','c'} give "abc". No terminator is looked for, so the count must be right.
static std::string fsobjStr(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

// Sets the size with ftruncate instead of writing data, so even the 3 MB file of the size test is
// made at once. O_TRUNC empties an existing file first. An ASSERT here leaves only this helper:
// the failure is recorded, but the calling test goes on.
static void makeFile(const std::string &path, off_t size = 4)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
}

// Shared fixture. Media holds top.mov, News with clip.mov and an empty folder Today, and Shows
// with an empty folder Sub. Tests add their own files, mostly in Shows, so expected counts and
// listings there must include Sub.
class FsObj : public ::testing::Test {
  protected:
    void SetUp() override
    {
        TEST_RESET_CORE();
        base = TEST_TEMP_DIR("fsobj");
        media = base + "/Media";
        // Parents come before children because mkdir makes one level only.
        for (const char *d : {"/Media", "/Media/News", "/Media/News/Today", "/Media/Shows", "/Media/Shows/Sub"})
            mkdir((base + d).c_str(), 0755);
        makeFile(media + "/top.mov");
        makeFile(media + "/News/clip.mov");
        // In the second line the fifth field makes the media folder a mount point, which is what
        // turns it into a volume named after its last component. The unnamed streams are destroyed
        // at the end of the statement, so the table is complete on disk before it is handed over
        // below.
        std::ofstream(base + "/mountinfo") << "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                                           << "90 28 254:0 /x " << media << " rw,relatime - ext4 /dev/vda rw\n";
        PFS_SET_MOUNT_TABLE((base + "/mountinfo").c_str());
    }
    // The clock and the mount table are settings of the whole process, so they are put back here,
    // even after a failed assertion. Tests that never fixed the clock pass through the same reset.
    void TearDown() override
    {
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
        PFS_SET_MOUNT_TABLE(nullptr);
    }
    // Builds the specification of a path below the volume; rel starts with a slash, or "/News"
    // would be glued to the folder name. With asFolder the result identifies the folder itself and
    // has an empty name; without it, the result is a name inside the parent folder. A failed
    // conversion is recorded but does not stop the test.
    CP_FSSPEC at(const std::string &rel, bool asFolder = false)
    {
        CP_FSSPEC s{};
        EXPECT_EQ(FT_PATH_TO_SPEC((media + rel).c_str(), &s, asFolder), 0) << rel;
        return s;
    }
    std::string base, media;
};

TEST_F(FsObj, KindsAndExistence)
{
    // The kind follows from which fields are filled: nothing gives NONE, a volume number alone
    // VOLUME, a parent id as well FOLDER, and a name on top of those NAMED. Each specification
    // here adds one field to the one before.
    CP_FSSPEC none{};
    CP_FSSPEC vol{};
    vol.vRefNum = -3;
    CP_FSSPEC folder = vol;
    folder.parID = 2;
    CP_FSSPEC named = folder;
    named.name[0] = 1;
    named.name[1] = 'x';
    EXPECT_EQ(CP_FS_OBJ_KIND(&none), CP_FS_OBJ_KIND_NONE);
    EXPECT_EQ(CP_FS_OBJ_KIND(nullptr), CP_FS_OBJ_KIND_NONE);
    EXPECT_EQ(CP_FS_OBJ_KIND(&vol), CP_FS_OBJ_KIND_VOLUME);
    EXPECT_EQ(CP_FS_OBJ_KIND(&folder), CP_FS_OBJ_KIND_FOLDER);
    EXPECT_EQ(CP_FS_OBJ_KIND(&named), CP_FS_OBJ_KIND_NAMED);

    const uint32_t before = CP_CORE_MESSAGE_PENDING();
    const CP_FSSPEC file = at("/News/clip.mov"), dir = at("/News", true), namedDir = at("/News");
    EXPECT_TRUE(CP_FS_OBJ_EXISTS(&file));
    EXPECT_TRUE(CP_FS_OBJ_EXISTS(&dir));
    EXPECT_FALSE(CP_FS_OBJ_EXISTS(&namedDir));   // a named specification of a folder
    CP_FSSPEC missing = file;
    // Only the name is replaced, so volume and parent folder stay valid and the last component
    // alone is missing.
    STR_C2P("gone.mov", missing.name);
    EXPECT_FALSE(CP_FS_OBJ_EXISTS(&missing));
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), before);   // "not there" is no error
}

TEST_F(FsObj, ColonPathsBothWays)
{
    const CP_FSSPEC clip = at("/News/clip.mov");
    // One length byte, up to 255 characters and a closing zero: the terminator can land at index
    // 256.
    uint8_t path[257];
    ASSERT_TRUE(CP_FS_OBJ_FSPEC_TO_PATHNAME(&clip, path, 0));
    EXPECT_EQ(fsobjStr(path), "Media:News:clip.mov");
    EXPECT_EQ(path[path[0] + 1], 0);   // also zero-terminated
    // A folder specification yields a trailing colon, which is also how the reverse conversion
    // below tells a folder from a name.
    const CP_FSSPEC today = at("/News/Today", true);
    ASSERT_TRUE(CP_FS_OBJ_FSPEC_TO_PATHNAME(&today, path, 0));
    EXPECT_EQ(fsobjStr(path), "Media:News:Today:");

    // Rows that must fail carry null for rel and name; the loop leaves them before either is used.
    struct Case {
        const char *path;
        bool ok;
        const char *rel;    // expected folder, relative to the volume
        const char *name;
    } const cases[] = {
        {"Media:News:clip.mov", true, "/News", "clip.mov"},
        {"mEDIA:News:new.mov", true, "/News", "new.mov"},   // not made yet; volume ignoring case
        {"Media:News:Today:", true, "/News/Today", ""},      // folder specification
        {"Media:Missing:new.mov", false, nullptr, nullptr},
        {"Media:News:clip.mov:x", false, nullptr, nullptr},  // a file is no folder
        {"Media::x", false, nullptr, nullptr},               // no empty component climbs up
        {"Nowhere:x", false, nullptr, nullptr},
        {":News:x", false, nullptr, nullptr},
        {"", false, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        CP_FSSPEC s{};
        ASSERT_EQ(CP_FS_OBJ_FSPEC_FROM_PATHNAME(&s, TEST_PSTR(c.path), 0), int32_t(c.ok));
        if (!c.ok) continue;
        // The parent id is compared with that of the expected folder. "Media:News:clip.mov" must
        // give the id of News plus the name, while "Media:News:Today:" must give the id of Today
        // and an empty name.
        const CP_FSSPEC want = at(c.rel, true);
        EXPECT_EQ(s.vRefNum, want.vRefNum);
        EXPECT_EQ(int32_t(s.parID), int32_t(want.parID));
        EXPECT_EQ(fsobjStr(s.name), c.name);
    }
}

TEST_F(FsObj, ChildParentAndNames)
{
    const CP_FSSPEC shows = at("/Shows", true);
    CP_FSSPEC child{}, parent{};
    // With flags 0 a missing child is refused; the same call with 4 creates the folder.
    EXPECT_FALSE(CP_FS_OBJ_GET_CHILD(&shows, &child, TEST_PSTR("Late"), 0));
    ASSERT_TRUE(CP_FS_OBJ_GET_CHILD(&shows, &child, TEST_PSTR("Late"), 4));   // made
    struct stat st;
    EXPECT_EQ(stat((media + "/Shows/Late").c_str(), &st), 0);
    // The create flag must not let ".." through. The refused call must also leave child alone,
    // since the checks below still expect it to be Late inside Shows.
    EXPECT_FALSE(CP_FS_OBJ_GET_CHILD(&shows, &child, TEST_PSTR(".."), 4));
    ASSERT_TRUE(CP_FS_OBJ_GET_PARENT(&child, &parent));
    EXPECT_TRUE(CP_FS_OBJ_FSPEC_EQUAL(&parent, &shows));

    uint8_t name[256];
    ASSERT_TRUE(CP_FS_OBJ_GET_PROPERTY(&child, CP_FS_OBJ_P_NAME, name));
    EXPECT_EQ(fsobjStr(name), "Late");

    const CP_FSSPEC clip = at("/News/clip.mov");
    ASSERT_TRUE(CP_FS_OBJ_GET_PARENT(&clip, &parent));
    const CP_FSSPEC news = at("/News", true);
    EXPECT_TRUE(CP_FS_OBJ_FSPEC_EQUAL(&parent, &news));
    CP_FSSPEC upper = clip;
    STR_C2P("CLIP.MOV", upper.name);
    EXPECT_TRUE(CP_FS_OBJ_FSPEC_EQUAL(&upper, &clip));
    // A file and the folder around it match under bits 32 and 64 together, but not under 16.
    EXPECT_TRUE(CP_FS_OBJ_EQUAL(&upper, &news, 32 | 64));
    EXPECT_FALSE(CP_FS_OBJ_EQUAL(&upper, &news, 16));

    CP_FSSPEC made{};
    CP_FS_OBJ_FSPEC_MAKE(CP_FS_OBJ_KIND_NAMED, &news, clip.name, &made);
    EXPECT_TRUE(CP_FS_OBJ_FSPEC_EQUAL(&made, &clip));
    // Source and result are the same memory here. Clearing the result before copying the name
    // would lose it.
    CP_FS_OBJ_FSPEC_MAKE(CP_FS_OBJ_KIND_NAMED, &made, made.name, &made);   // overlapping name
    EXPECT_EQ(fsobjStr(made.name), "clip.mov");
}

TEST_F(FsObj, SizesTypeAndLock)
{
    // Two 1 MB files, a sub-folder whose files do not count, a dot-file left out.
    const std::string dir = media + "/Shows";
    makeFile(dir + "/a.mov", 1 << 20);
    makeFile(dir + "/b.mov", 1 << 20);
    makeFile(dir + "/.hidden", 5000);
    makeFile(dir + "/Sub/c.mov", 3 << 20);
    const CP_FSSPEC shows = at("/Shows", true);
    uint64_t total = 0;
    ASSERT_TRUE(CP_FS_OBJ_GET_PROPERTY(&shows, CP_FS_OBJ_P_TOTAL_SIZE, &total));
    // 2 x 1048576 = 2097152 bytes. The 5000 bytes of .hidden and the 3 MB inside Sub must not show
    // up.
    EXPECT_EQ(total, 2u << 20);
    uint32_t items = 0;
    ASSERT_TRUE(CP_FS_OBJ_GET_PROPERTY(&shows, CP_FS_OBJ_P_ITEM_COUNT, &items));
    // The four are a.mov, b.mov, .hidden and Sub. The count includes the dot-file that the size
    // leaves out, but does not descend to c.mov.
    EXPECT_EQ(items, 4u);   // every item, as the catalog counts them

    const CP_FSSPEC a = at("/Shows/a.mov");
    // The result goes through an untyped pointer, so the variable must have the width of the
    // property: 64 bits for sizes, 32 for the item count and the type.
    ASSERT_TRUE(CP_FS_OBJ_GET_PROPERTY(&a, CP_FS_OBJ_P_DATA_SIZE, &total));
    EXPECT_EQ(total, 1u << 20);
    EXPECT_FALSE(CP_FS_OBJ_GET_PROPERTY(&a, 4, &total));
    EXPECT_FALSE(CP_FS_OBJ_GET_PROPERTY(&a, 21, &total));

    const uint32_t type = CP_FOURCC("TEXT");
    // Where the file system refuses the attribute, the read-back is skipped rather than failed.
    if (CP_FS_OBJ_SET_PROPERTY(&a, CP_FS_OBJ_P_TYPE, &type, 0, 0)) {   // needs user attributes
        uint32_t got = 0;
        ASSERT_TRUE(CP_FS_OBJ_GET_PROPERTY(&a, CP_FS_OBJ_P_TYPE, &got));
        EXPECT_EQ(got, type);
    }

    struct stat st;
    // With a null pointer the value comes from the last argument, here 1 for locked.
    ASSERT_TRUE(CP_FS_OBJ_SET_PROPERTY(&a, CP_FS_OBJ_P_LOCKED, nullptr, 0, 1));
    ASSERT_EQ(stat((dir + "/a.mov").c_str(), &st), 0);
    // Locking clears the write bits of owner, group and others; after unlocking, only the owner's
    // bit is required to be back.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    ASSERT_TRUE(CP_FS_OBJ_SET_PROPERTY(&a, CP_FS_OBJ_P_LOCKED, nullptr, 0, 1));   // already so
    const uint8_t unlock = 0;
    ASSERT_TRUE(CP_FS_OBJ_SET_PROPERTY(&a, CP_FS_OBJ_P_LOCKED, &unlock, 0, 1));   // pointer wins
    ASSERT_EQ(stat((dir + "/a.mov").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0200, 0u);
}

TEST_F(FsObj, Extensions)
{
    // Two to four characters count as an extension: "gz" and "mpeg" pass, "b" and "mpeg2" do not.
    // A rejected one is still delivered, cut to five characters, so "abcdefgh" comes back as
    // "abcde" with a result of 0.
    struct Case {
        const char *name, *ext;
        bool ok;
    } const cases[] = {
        {"clip.mpeg", "mpeg", true}, {"clip.mpeg2", "mpeg2", false}, {"clip.mov", "mov", true},
        {"a.b", "b", false},         {"x.tar.gz", "gz", true},       {"clip.abcdefgh", "abcde", false},
        {"noext", "", false},        {"dot.", "", false},
    };
    // Only the name changes from row to row, and no file is made for it, so the extension has to
    // come from the name alone.
    CP_FSSPEC s = at("/top.mov");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        STR_C2P(c.name, s.name);
        uint8_t ext[8];
        EXPECT_EQ(CP_FS_OBJ_GET_PROPERTY(&s, CP_FS_OBJ_P_EXTENSION, ext), int32_t(c.ok));
        EXPECT_EQ(fsobjStr(ext), c.ext);
    }
}

// Busy rules against a fixed wall clock: file times are set relative to it.
class FsObjBusy : public FsObj {
  protected:
    // The base fixture runs first because media and the mount table, which at() needs, are set
    // there.
    void SetUp() override
    {
        FsObj::SetUp();
        path = media + "/News/clip.mov";
        spec = at("/News/clip.mov");
        PLAT_WALLCLOCK_FIX(1, kNow, 0, 0);
    }
    // Takes the ages in the order modified, accessed, while utimensat wants the access time first,
    // hence the swap. Both count back from the fixed clock, not from the real time.
    void ages(int64_t modifiedAgo, int64_t accessedAgo)
    {
        const struct timespec t[2] = {{time_t(kNow - accessedAgo), 0}, {time_t(kNow - modifiedAgo), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
    }
    int busy()
    {
        // Starts at 2, which is neither answer, so a call that succeeds without writing the result
        // is noticed.
        uint8_t b = 2;
        EXPECT_TRUE(CP_FS_OBJ_GET_PROPERTY(&spec, CP_FS_OBJ_P_BUSY, &b));
        return b;
    }
    static constexpr int64_t kNow = 1900000000;
    std::string path;
    CP_FSSPEC spec;
};

TEST_F(FsObjBusy, TimeRules)
{
    // A file is busy when it was changed at most 120 s ago or read at most 15 s ago, both limits
    // included. Each boundary is tried on both sides with the other time out of range: 120 against
    // 121 with a read 20 s ago, and 15 against 16 with a change 121 s ago.
    struct Case {
        const char *what;
        int64_t modifiedAgo, accessedAgo;
        int busy;
    } const cases[] = {
        {"changed 30 s ago", 30, 30, 1},
        {"changed 2 min 1 s ago, read 20 s ago", 121, 20, 0},
        {"changed exactly 120 s ago", 120, 20, 1},
        {"read 15 s ago", 121, 15, 1},
        {"read 16 s ago", 121, 16, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ages(c.modifiedAgo, c.accessedAgo);
        EXPECT_EQ(busy(), c.busy);
    }
    // The behaviour's quiet time replaces the 120 s.
    gCORE = new CP_CORE{};
    // With 300 s the age of 121, free in the table above, becomes busy, and 301 is free. The read
    // age of 20 stays past its own 15 s limit, so the change time alone decides.
    gCORE->behaviour.fileQuietSecs = 300;
    ages(121, 20);
    EXPECT_EQ(busy(), 1);
    ages(301, 20);
    EXPECT_EQ(busy(), 0);
}

TEST_F(FsObjBusy, OpenElsewhereUnlessLocked)
{
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Both times are beyond their limits, so the open descriptor is the only reason left for being
    // busy. A read-only one is enough.
    ages(200, 100);
    EXPECT_EQ(busy(), 1);   // another descriptor is open
    ASSERT_TRUE(CP_FS_OBJ_SET_PROPERTY(&spec, CP_FS_OBJ_P_LOCKED, nullptr, 0, 1));
    // The times are set again so that nothing the property change did to them can affect the
    // result.
    ages(200, 100);
    EXPECT_EQ(busy(), 0);   // locked and quiet
    // Closed before the lock is removed; otherwise the unlocked file would be busy again because
    // of this descriptor.
    close(fd);
    ASSERT_TRUE(CP_FS_OBJ_SET_PROPERTY(&spec, CP_FS_OBJ_P_LOCKED, nullptr, 0, 0));
    ages(200, 100);
    EXPECT_EQ(busy(), 0);
}

TEST_F(FsObjBusy, CopyInProgressCreationDate)
{
    // 1946-02-14 00:34:56 local time, here UTC.
    const int64_t magic = int64_t(1329266096) - 2082844800;
    if (PFS_DATES_SET(path, nullptr, &magic) != 0) GTEST_SKIP() << "no user attributes here";
    PFS_CATINFO c;
    ASSERT_EQ(PFS_CATINFO_GET(path, &c), 0);
    // Setting the date may succeed without the date being kept, so it is read back before the rule
    // is tested.
    if (c.created != magic) GTEST_SKIP() << "creation date not kept here";
    // Makes the file quiet by the time rules, leaving the creation date as the only reason to be
    // busy.
    ages(200, 100);
    const uint32_t before = CP_CORE_MESSAGE_PENDING();
    EXPECT_EQ(busy(), 1);
    // Unlike a missing file, this case must leave exactly one message.
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), before + 1);
}

// The busy test and the in-use flag take momentary leases; another program
// opening the file meanwhile breaks them, which the kernel signals. A
// broken lease must end only the lease: the loop runs a few seconds
// against an opener that reads and appends (no bytes) as fast as it can.
TEST_F(FsObjBusy, LeasesSurviveAConcurrentOpener)
{
    // The opener moves no data, so these quiet times hold through the loop and the last check
    // depends on open descriptors alone.
    ages(200, 100);
    // The opener stops by itself once this program is gone.
    const pid_t opener = TEST_SPAWN({"sh", "-c", "while kill -0 \"$2\" 2>/dev/null; do : < \"$1\"; : >> \"$1\"; done",
                                     "sh", path, std::to_string(getpid())});
    // A fatal check, because the value goes to kill below: -1 there would signal every process
    // this user may reach, and 0 this program's own group.
    ASSERT_GT(opener, 0);
    const CP_FSSPEC news = at("/News", true);
    uint32_t rounds = 0;
    // The steady clock is independent of the wall clock that the fixture has fixed.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
         std::chrono::steady_clock::now() < end; rounds++) {
        uint8_t b = 2;
        // Only the call's success is checked. The answer may be 0 or 1, depending on whether the
        // opener holds the file at that moment.
        ASSERT_TRUE(CP_FS_OBJ_GET_PROPERTY(&spec, CP_FS_OBJ_P_BUSY, &b));
        CP_FS_OBJ_ITERATOR *it = CP_FS_OBJ_ITERATOR_BEGIN(&news, CP_FS_OBJ_IT_FILES, nullptr, 0, 0);
        CP_FSSPEC s;
        CP_FS_OBJ_INFO info;
        // Asking for the info of each file makes the iterator work out the in-use flag, the second
        // user of leases. The names themselves do not matter.
        while (it && CP_FS_OBJ_ITERATOR_NEXT(it, &s, &info, nullptr, nullptr)) {}
        CP_FS_OBJ_ITERATOR_END(&it);
    }
    kill(opener, SIGKILL);
    // Waiting until the opener is gone ensures its descriptors are closed before the final busy
    // check.
    waitpid(opener, nullptr, 0);
    // Getting this far is the main result: the signal for a broken lease ends a program by
    // default.
    EXPECT_GT(rounds, 0u);
    EXPECT_EQ(busy(), 0);   // nobody holds it now
}

// Another machine reads type and creator from the companion: after a
// change, a reader of the published layout sees the new ones.
TEST_F(FsObj, TypeChangeReadsBackFromTheCompanion)
{
    const std::string clip = media + "/News/clip.mov";
    const uint8_t rsrc[] = {1};
    ASSERT_EQ(PFS_RSRC_WRITE(clip, rsrc, 1), 0);
    const CP_FSSPEC s = at("/News/clip.mov");
    // The type is passed by value with a null pointer, the creator below through a pointer, so
    // both ways of setting are covered.
    ASSERT_TRUE(CP_FS_OBJ_SET_PROPERTY(&s, CP_FS_OBJ_P_TYPE, nullptr, 0, CP_FOURCC("MPG ")));
    const uint32_t creator = CP_FOURCC("KeLd");
    ASSERT_TRUE(CP_FS_OBJ_SET_PROPERTY(&s, CP_FS_OBJ_P_CREATOR, &creator, 0, 0));
    const std::string cmd = std::string("python3 '") + KELD_SOURCE_DIR + "/tests/platform/adouble_check.py' finfo '" +
                            media + "/News/._clip.mov'";
    std::string out;
    // If the script cannot be started, out stays empty and the comparison below fails.
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[256];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    // The blank belongs to the four-character type "MPG "; the creator follows it directly.
    EXPECT_EQ(out, "MPG KeLd\n");
}

TEST_F(FsObj, IterationHidesDotFilesAndFilters)
{
    const std::string dir = media + "/Shows";
    makeFile(dir + "/b.mov");
    makeFile(dir + "/.DS_Store");
    makeFile(dir + "/A.mov");
    makeFile(dir + "/._A.mov");   // A.mov's resource companion: never an object of its own
    const CP_FSSPEC shows = at("/Shows", true);

    // The order ignores case: b.mov comes before Sub, although plain byte order would put the
    // capital S first.
    struct Case {
        uint32_t flags;
        const char *want;   // names in order, folders as "<Sub>"
    } const cases[] = {
        {0, "A.mov b.mov <Sub> "},
        {CP_FS_OBJ_IT_ALL, ".DS_Store A.mov b.mov <Sub> "},
        {CP_FS_OBJ_IT_FILES, "A.mov b.mov "},
        {CP_FS_OBJ_IT_FOLDERS, "<Sub> "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        uint32_t count = 0;
        // The 7 and 8 are the caller's own values; the first is found again in word1.
        CP_FS_OBJ_ITERATOR *it = CP_FS_OBJ_ITERATOR_BEGIN(&shows, c.flags, &count, 7, 8);
        ASSERT_NE(it, nullptr);
        // The count is the same for each row: .DS_Store, A.mov, b.mov and Sub. The flags filter
        // what is delivered, not what is counted, and the companion ._A.mov is in neither.
        EXPECT_EQ(count, 4u);
        EXPECT_EQ(it->word1, 7u);
        std::string got;
        CP_FSSPEC s;
        CP_FS_OBJ_INFO info;
        uint32_t kind;
        uint8_t changed = 1;
        while (CP_FS_OBJ_ITERATOR_NEXT(it, &s, &info, &changed, &kind)) {
            EXPECT_EQ(changed, 0);
            // Kind 2 is a folder. Its specification has an empty name, so the name has to be asked
            // for as a property.
            if (kind == 2) {
                uint8_t n[256];
                ASSERT_TRUE(CP_FS_OBJ_GET_PROPERTY(&s, CP_FS_OBJ_P_NAME, n));
                EXPECT_EQ(s.name[0], 0);
                EXPECT_EQ(info.fdType, FT_TYPE_FOLDER);
                EXPECT_TRUE(info.fdFlags & CP_FS_OBJ_F_FOLDER);
                got += "<" + fsobjStr(n) + "> ";
            } else {
                EXPECT_TRUE(CP_FS_OBJ_EXISTS(&s));
                got += fsobjStr(s.name) + " ";
            }
        }
        EXPECT_EQ(got, c.want);
        ASSERT_TRUE(CP_FS_OBJ_ITERATOR_END(&it));
        // Ending the iteration also clears the caller's pointer.
        EXPECT_EQ(it, nullptr);
    }
}

// A file another descriptor holds open for writing is "in use"; one open
// only for reading is not.
TEST_F(FsObj, IterationFlagsFilesOpenForWriting)
{
    const std::string dir = media + "/Shows";
    makeFile(dir + "/rec.mov");
    makeFile(dir + "/play.mov");
    const CP_FSSPEC shows = at("/Shows", true);
    // Runs a fresh iteration for each call, so the flag reflects the descriptors open at that
    // moment. The starting value has all bits set, so a name that is never met fails the checks
    // for "not in use".
    auto flagsOf = [&](const char *name) {
        CP_FS_OBJ_ITERATOR *it = CP_FS_OBJ_ITERATOR_BEGIN(&shows, CP_FS_OBJ_IT_FILES, nullptr, 0, 0);
        uint16_t flags = 0xFFFF;
        CP_FSSPEC s;
        CP_FS_OBJ_INFO info;
        while (it && CP_FS_OBJ_ITERATOR_NEXT(it, &s, &info, nullptr, nullptr))
            if (fsobjStr(s.name) == name) flags = info.fdFlags;
        CP_FS_OBJ_ITERATOR_END(&it);
        return flags;
    };
    const int writer = open((dir + "/rec.mov").c_str(), O_WRONLY | O_CLOEXEC);
    const int reader = open((dir + "/play.mov").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(flagsOf("rec.mov") & CP_FS_OBJ_F_IN_USE);
    EXPECT_FALSE(flagsOf("play.mov") & CP_FS_OBJ_F_IN_USE);
    close(writer);
    close(reader);
    EXPECT_FALSE(flagsOf("rec.mov") & CP_FS_OBJ_F_IN_USE);
}

TEST_F(FsObj, IterationCollectsAllAndSeesChanges)
{
    const std::string dir = media + "/Shows";
    // Starting at 1000 keeps all names at four digits, so sorting by name is also sorting by
    // number and index 149 must be f1149.
    for (int i = 0; i < 150; i++) makeFile(dir + "/f" + std::to_string(1000 + i));
    const CP_FSSPEC shows = at("/Shows", true);
    CP_FSSPEC *specs = nullptr;
    CP_FS_OBJ_INFO *infos = nullptr;
    uint8_t changed = 1;
    const uint32_t n = CP_FS_OBJ_ITERATOR_GET_ALL(nullptr, &shows, &specs, &infos, CP_FS_OBJ_IT_FILES, &changed);
    ASSERT_EQ(n, 150u);   // past one growth step of 100
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(fsobjStr(specs[149].name), "f1149");
    // The block fits the 150 entries exactly, with no spare room left from growing. Both arrays
    // belong to the caller, who disposes of them.
    EXPECT_EQ(MEM_GET_SIZE_PTR(specs), 150 * sizeof(CP_FSSPEC));
    MEM_DISPOSE_PTR(&specs);
    MEM_DISPOSE_PTR(&infos);

    CP_FS_OBJ_ITERATOR *it = CP_FS_OBJ_ITERATOR_BEGIN(&shows, 0, nullptr, 0, 0);
    ASSERT_NE(it, nullptr);
    CP_FSSPEC s;
    ASSERT_TRUE(CP_FS_OBJ_ITERATOR_NEXT(it, &s, nullptr, &changed, nullptr));
    EXPECT_EQ(changed, 0);
    // The access time is left as it is, and the folder's change time moves 100 s ahead. A time of
    // "now" could equal the one the iterator started with.
    const struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 100, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), later, 0), 0);
    // A changed folder is only reported; the iteration still delivers its next item.
    ASSERT_TRUE(CP_FS_OBJ_ITERATOR_NEXT(it, &s, nullptr, &changed, nullptr));
    EXPECT_EQ(changed, 1);
    CP_FS_OBJ_ITERATOR_END(&it);

    const CP_FSSPEC gone = at("/Shows/f1000", false);
    EXPECT_EQ(CP_FS_OBJ_ITERATOR_BEGIN(&gone, 0, nullptr, 0, 0), nullptr);   // not a folder
}

/* ---- addresses of real objects ---------------------------------------------------- */

TEST_F(FsObj, AddressFromSpecification)
{
    OBJURL url;
    const CP_FSSPEC top = at("/top.mov");
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&top, url, 0));
    EXPECT_STREQ(url, "[f=top.mov][v=Media]");
    const CP_FSSPEC clip = at("/News/Today", true);
    // Adding a name to a folder specification makes it name an object inside that folder. x.mov is
    // never created, which shows that building an address does not need the file.
    CP_FSSPEC deep = clip;
    STR_C2P("x.mov", deep.name);
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&deep, url, 0));
    EXPECT_STREQ(url, "[f=x.mov][v=Media][l=News:Today]");
    // Flag 2 drops the file part and leaves the address of the folder.
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&deep, url, 2));
    EXPECT_STREQ(url, "[v=Media][l=News:Today]");
    CP_FSSPEC zero{};
    EXPECT_FALSE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&zero, url, 0));

    // Back again: the object, the folder, and the object that must exist.
    CP_FSSPEC back{};
    // The last argument selects the result: 1 gives the object itself, 2 the folder it lies in.
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_TO_FSPEC("[f=x.mov][v=Media][l=News:Today]", &back, 0, 1));
    EXPECT_TRUE(CP_FS_OBJ_FSPEC_EQUAL(&back, &deep));
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_TO_FSPEC("[f=x.mov][v=Media][l=News:Today]", &back, 0, 2));
    EXPECT_TRUE(CP_FS_OBJ_FSPEC_EQUAL(&back, &clip));
    // The same address that worked above fails once the object has to exist.
    EXPECT_FALSE(CP_FS_OBJ_OBJURL_TO_FSPEC("[f=x.mov][v=Media][l=News:Today]", &back, OBJURL_F_EXISTS, 1));
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_TO_FSPEC("[f=top.mov][v=Media]", &back, OBJURL_F_EXISTS, 1));
    EXPECT_TRUE(CP_FS_OBJ_FSPEC_EQUAL(&back, &top));
    // No volume Other is mounted, so with this flag the second volume in [b=] is used.
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_TO_FSPEC("[f=top.mov][v=Other][b=Media]", &back, OBJURL_F_VOLUME2, 1));
    EXPECT_TRUE(CP_FS_OBJ_FSPEC_EQUAL(&back, &top));
    // The folder has to exist even without the flag, since a specification needs its id; only the
    // last name may be missing.
    EXPECT_FALSE(CP_FS_OBJ_OBJURL_TO_FSPEC("[f=a][v=Media][l=Missing]", &back, 0, 1));
    EXPECT_FALSE(CP_FS_OBJ_OBJURL_TO_FSPEC("", &back, 0, 1));
}

TEST_F(FsObj, PathsOfAddresses)
{
    // Gives this machine a name, so that [h=EDIT1] in the table is recognised as local, ignoring
    // case.
    CP_CORE_VAR_REGISTER_STRING(TEST_PSTR("Host"), CP_VAR_HOSTNAME, TEST_PSTR("edit1"));
    // Style 3 writes slashes, 2 backslashes, and 1 and 0 colons. The code tells which route gave
    // the path: 1 the volume, 2 a drive or a locally mounted share, 3 a network path with host and
    // share, 0 none, with an empty result. With h=other, v=Gone and s=Media, the volume is not
    // mounted here but the share is, so the path starts with Media and the code is 2.
    struct Case {
        const char *url;
        uint32_t style;
        int32_t code;
        const char *path;
    } const cases[] = {
        {"[f=a.mov][v=Media][l=News:Today]", 3, 1, "/Volumes/Media/News/Today/a.mov"},
        {"[f=a.mov][v=Media][l=News:Today]", 1, 1, "Media:News:Today:a.mov"},
        {"[f=a.mov][v=Media][l=News:Today]", 0, 1, "Media:News:Today:a.mov"},
        {"[f=a][e=mov][v=Media]", 1, 1, "Media:a.mov"},
        {"[l=Shows:[x]:Raw][v=V]", 3, 1, "/Volumes/V/Shows/[x]/Raw"},
        {"[h=EDIT1][v=Elsewhere][l=x]", 1, 1, "Elsewhere:x"},              // this machine by name
        {"[h=other][v=Media][l=x]", 1, 1, "Media:x"},                      // mounted here
        {"[h=other][v=Gone][s=Media][p=in:share]", 1, 2, "Media:in:share"},
        {"[h=other][v=Gone][s=Absent]", 1, 0, ""},
        {"[d=C][l=Media:Clips][f=a.mov]", 2, 2, "C:\\Media\\Clips\\a.mov"},
        {"[h=srv][s=Share][p=x:y][f=a]", 2, 3, "\\\\srv\\Share\\x\\y\\a"},
        {"[h=srv][d=D][s=Share][p=x]", 2, 3, "\\\\srv\\Share\\x"},
        {"[a=Media][p=x:y]", 3, 2, "/Volumes/Media/x/y"},
        {"[a=Absent][p=x:y]", 3, 0, ""},
        {"[o=0]", 1, 0, ""},
        {"", 1, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.url) + " style " + std::to_string(c.style));
        uint8_t out[256];
        EXPECT_EQ(CP_FS_OBJ_OBJURL_GET_PATHNAME(c.url, c.style, out, 1), c.code);
        EXPECT_EQ(fsobjStr(out), c.path);
    }
    uint8_t out[256];
    // The path is built on the second volume, Media, since A is not mounted.
    EXPECT_EQ(CP_FS_OBJ_OBJURL_GET_PATHNAME2("[v=A][b=Media][l=x]", 1, out, 0, 1), 1);
    EXPECT_EQ(fsobjStr(out), "Media:x");

    // The root applies to slash paths and stays set beyond this test, so null restores the
    // default. The checks in between do not stop the test, so the reset is reached.
    CP_FS_OBJ_OBJURL_SET_VOLUMES_ROOT("/mnt");
    EXPECT_EQ(CP_FS_OBJ_OBJURL_GET_PATHNAME("[v=Media][f=a]", 3, out, 1), 1);
    EXPECT_EQ(fsobjStr(out), "/mnt/Media/a");
    CP_FS_OBJ_OBJURL_SET_VOLUMES_ROOT(nullptr);
}

TEST_F(FsObj, PathsRelativeToTheHomeFolder)
{
    // Points the home folder at Shows. With [o=1] the folder part starts there and the volume part
    // is ignored, so [l=Sub] becomes Media:Shows:Sub.
    snprintf(ap.homeDir.path, sizeof ap.homeDir.path, "%s/Shows", media.c_str());
    uint8_t out[256];
    EXPECT_EQ(CP_FS_OBJ_OBJURL_GET_PATHNAME("[o=1][l=Sub][f=a.mov][v=Ignored]", 1, out, 1), 1);
    EXPECT_EQ(fsobjStr(out), "Media:Shows:Sub:a.mov");
    EXPECT_EQ(CP_FS_OBJ_OBJURL_GET_PATHNAME("[o=1][l=Sub][f=a.mov]", 3, out, 1), 1);
    // In slash style the path is the real one below the home folder, not one under the volumes
    // root.
    EXPECT_EQ(fsobjStr(out), media + "/Shows/Sub/a.mov");
    CP_FSSPEC s{};
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_TO_FSPEC("[o=1][l=Sub]", &s, OBJURL_F_EXISTS, 2));
    const CP_FSSPEC sub = at("/Shows/Sub", true);
    EXPECT_TRUE(CP_FS_OBJ_FSPEC_EQUAL(&s, &sub));
}
