// Folders, volumes, ":" paths and tree copies. Volumes come from a mount
// table written for the test: folders under a temporary folder stand in
// for mounted volumes "Media" and "Old Disk".
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/dirs.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/message.h"
#include "platform/fsys.h"
#include "support/support.h"

static std::string str(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }
static void touch(const std::string &path, const std::string &bytes = "")
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class Dirs : public ::testing::Test {
protected:
    void SetUp() override
    {
        TEST_RESET_CORE();
        base = TEST_TEMP_DIR("dirs");
        media = base + "/Media";
        for (const char *d : {"/Media", "/Media/News", "/Media/Shows", "/Media/Shows/Daily", "/Old Disk"})
            mkdir((base + d).c_str(), 0755);
        touch(media + "/News/clip.mov", "clip");
        std::ofstream(base + "/mountinfo")
            << "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
            << "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
            << "90 28 254:0 /x " << media << " rw,relatime - ext4 /dev/vda rw\n"
            << "91 28 254:0 /y " << base << "/Old\\040Disk ro,relatime - ext4 /dev/vda ro\n"
            << "broken line\n";
        PFS_SET_MOUNT_TABLE((base + "/mountinfo").c_str());
    }
    void TearDown() override { PFS_SET_MOUNT_TABLE(nullptr); }
    CP_FSSPEC path(const char *colonPath)
    {
        CP_FSSPEC s{};
        EXPECT_EQ(FT_PATHNAME2FSSpec(TEST_PSTR(colonPath), &s, 0), 1) << colonPath;
        return s;
    }
    CP_FSSPEC folder(const std::string &p)
    {
        CP_FSSPEC s{};
        EXPECT_EQ(FT_PATH_TO_SPEC(p.c_str(), &s, 1), 0) << p;
        return s;
    }
    std::string base, media;
};

TEST_F(Dirs, FoldersTheMountTableDoesNotListAreOnTheirDevicesVolume)
{
    // A chroot's root missing from the table, and no table at all.
    std::ofstream(base + "/noroot") << "22 28 0:21 / /proc rw,relatime - proc proc rw\n";
    for (const std::string &table : {base + "/noroot", base + "/missing"}) {
        PFS_SET_MOUNT_TABLE(table.c_str());
        // The root is a volume before any file is looked up.
        int16_t root = 0;
        EXPECT_EQ(FT_FIND_VOL(TEST_PSTR("Root"), &root), 1) << table;
        CP_FSSPEC top{};
        ASSERT_EQ(FT_PATH_TO_SPEC("/", &top, 1), 0) << table;
        EXPECT_EQ(top.vRefNum, root) << table;
        const std::string file = media + "/News/clip.mov";
        CP_FSSPEC s{};
        ASSERT_EQ(FT_PATH_TO_SPEC(file.c_str(), &s, 0), 0) << table;
        std::string back;
        EXPECT_EQ(FT_SPEC_TO_PATH(&s, back), 0) << table;
        EXPECT_EQ(back, file) << table;
        const CP_FSSPEC dir = folder(media);
        EXPECT_EQ(FT_SPEC_TO_PATH(&dir, back), 0) << table;
        EXPECT_EQ(back, media) << table;
        // The volume found by device number is listed with the others.
        FT_VOLUME_ENTRY *v = nullptr;
        EXPECT_GE(FT_GET_VOLUMES(&v, 0), 1u) << table;
        MEM_DISPOSE_PTR(&v);
    }
}

TEST_F(Dirs, LookUpsReadTheMountTableAtMostOncePerSecond)
{
    const auto start = std::chrono::steady_clock::now();
    const uint32_t before = PFS_MOUNT_TABLE_READS();
    const std::string file = media + "/News/clip.mov";
    for (int i = 0; i < 10000; i++) {
        CP_FSSPEC s{};
        ASSERT_EQ(FT_PATH_TO_SPEC(file.c_str(), &s, 0), 0);
        if (i % 1000 == 0) {
            FT_VOLUME_ENTRY *v = nullptr;
            FT_GET_VOLUMES(&v, 0);
            MEM_DISPOSE_PTR(&v);
        }
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LE(PFS_MOUNT_TABLE_READS() - before, uint32_t(seconds.count()) + 1);
}

TEST_F(Dirs, VolumesFromTheMountTable)
{
    FT_VOLUME_ENTRY *v = nullptr;
    const uint32_t n = FT_GET_VOLUMES(&v, 0);
    ASSERT_EQ(n, 3u);   // proc left out
    EXPECT_EQ(str(v[0].name), "Root");
    EXPECT_EQ(str(v[1].name), "Media");
    EXPECT_EQ(str(v[1].path), "Media:");
    EXPECT_EQ(uint32_t(v[1].flags), 0u);   // packed: read by value, never by reference
    EXPECT_EQ(str(v[2].name), "Old Disk");   // \040 in the table
    EXPECT_EQ(v[2].flags & 1, 1u);
    const int16_t mediaRef = v[1].vRefNum;
    MEM_DISPOSE_PTR(&v);

    // Found ignoring case, and again with the same name.
    CP_FSSPEC s{};
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(FT_VREF_FROM_VOLNAME(TEST_PSTR("mEDIA"), &s), 0);
        EXPECT_EQ(s.vRefNum, mediaRef);
    }
    EXPECT_EQ(FT_VREF_FROM_VOLNAME(TEST_PSTR("Nowhere"), &s), PFS_ERR_NO_VOLUME);
    uint8_t name[256];
    EXPECT_EQ(FT_VOLNAME_FROM_VREF(&s, name), 0);
    EXPECT_EQ(str(name), "Media");
    uint64_t freeBytes = 0, total = 0, used = 0;
    EXPECT_EQ(FT_GETV_SPACE_INFO(mediaRef, &freeBytes, &total, &used, nullptr, nullptr), 1);
    EXPECT_EQ(used, total - freeBytes);
    EXPECT_EQ(FT_GETV_SPACE_INFO(-999, &freeBytes, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(freeBytes, 0u);
}

TEST_F(Dirs, ColonPathsBothWays)
{
    const CP_FSSPEC news = folder(media + "/News");
    // A path ending in ":" names the folder, with its own name as the name.
    const CP_FSSPEC f = path("Media:News:");
    EXPECT_EQ(int32_t(f.parID), int32_t(news.parID));
    EXPECT_EQ(str(f.name), "News");
    const CP_FSSPEC clip = path("Media:News:clip.mov");
    EXPECT_EQ(int32_t(clip.parID), int32_t(news.parID));
    EXPECT_EQ(str(clip.name), "clip.mov");
    EXPECT_EQ(FT_FILE_EXISTS(&clip), 1);
    uint8_t out[256];
    ASSERT_EQ(FT_FSSpec2PATHNAME(&clip, out), 0);
    EXPECT_EQ(str(out), "Media:News:clip.mov");
    ASSERT_EQ(FT_FSSpec2PATHNAME(&news, out), 0);
    EXPECT_EQ(str(out), "Media:News:");
    CP_FSSPEC root = path("Media:");
    EXPECT_EQ(int32_t(root.parID), 2);

    // Relative paths start at the root's parent: the volume comes first.
    CP_FSSPEC rel{};
    EXPECT_EQ(FT_PATHNAME2FSSpec(TEST_PSTR(":Media:News:clip.mov"), &rel, news.vRefNum), 1);
    EXPECT_EQ(int32_t(rel.parID), int32_t(news.parID));

    // No path climbs out of its folder.
    for (const char *bad : {"", "Nowhere:x", "Media::clip.mov", "Media:News:..", "Media:..:x", "Media:Gone:x"}) {
        CP_FSSPEC s{};
        EXPECT_EQ(FT_PATHNAME2FSSpec(TEST_PSTR(bad), &s, news.vRefNum), 0) << bad;
    }

    // Relative paths between specifications.
    const uint32_t before = CP_CORE_MESSAGE_PENDING();
    const CP_FSSPEC shows = folder(media + "/Shows");
    CP_FSSPEC daily = folder(media + "/Shows/Daily");
    memcpy(daily.name, TEST_PSTR("clip.mov"), 9);
    EXPECT_EQ(FT_SUBSTRACT_PATH(&shows, &daily, out), 1);
    EXPECT_EQ(str(out), "Daily:");
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), before + 1);   // the "Subpath = " note
    EXPECT_EQ(FT_SUBSTRACT_PATH(&shows, &shows, out), 0);
    EXPECT_EQ(FT_SUBSTRACT_PATH(&news, &daily, out), 0);
}

TEST_F(Dirs, FoldersParentsAndListings)
{
    CP_FSSPEC root = folder(media);
    EXPECT_EQ(int32_t(root.parID), 2);
    CP_FSSPEC parent{};
    EXPECT_EQ(FT_GET_PARENT_ID(&root, &parent), 0);
    EXPECT_EQ(int32_t(parent.parID), 1);
    const CP_FSSPEC daily = folder(media + "/Shows/Daily");
    EXPECT_EQ(FT_GET_PARENT_ID(&daily, &parent), 1);
    EXPECT_EQ(int32_t(parent.parID), int32_t(folder(media + "/Shows").parID));

    // Create makes a folder, but never over a file of that name.
    CP_FSSPEC news = folder(media + "/News"), made{};
    EXPECT_EQ(FT_GET_DIR_ID(&news, TEST_PSTR("clip.mov"), &made, 1), 0);
    EXPECT_EQ(FT_GET_DIR_ID(&news, TEST_PSTR("Archive"), &made, 0), 0);
    EXPECT_EQ(FT_GET_DIR_ID(&news, TEST_PSTR("Archive"), &made, 1), 1);
    EXPECT_EQ(FT_DIR_EXISTS(&made), 1);
    // The path form (no ids, as another process keeps a folder) names a
    // folder only when one stands at the path.
    for (const auto &[path, exists] : {std::pair<std::string, int32_t>{media + "/News/Archive", 1},
                                       {media + "/News/clip.mov", 0}, {media + "/Gone", 0}, {"", 0}}) {
        CP_FSSPEC byPath{};
        snprintf(byPath.path, sizeof byPath.path, "%s", path.c_str());
        EXPECT_EQ(FT_DIR_EXISTS(&byPath), exists) << path;
    }
    CP_FSSPEC up{};
    EXPECT_EQ(FT_GET_DIR_ID(&news, TEST_PSTR(".."), &up, 1), 0);
    EXPECT_EQ(FT_GET_DIR_ID(&news, TEST_PSTR("a::b"), &up, 1), 0);

    // An empty folder hands out no arrays.
    CP_FSSPEC *specs = nullptr;
    FT_FINFO *infos = nullptr;
    EXPECT_EQ(FT_GET_FILES(&made, &specs, &infos, 1), 0u);
    EXPECT_EQ(specs, nullptr);
    EXPECT_EQ(infos, nullptr);

    // Items in name order: a folder as its folder specification, a file,
    // a link to a folder resolved to that folder.
    symlink((media + "/Shows").c_str(), (media + "/News/link").c_str());
    ASSERT_EQ(FT_COUNT_FILES_IN_DIR(&news), 3u);
    ASSERT_EQ(FT_GET_FILES(&news, &specs, &infos, 1), 3u);
    EXPECT_EQ(infos[0].fdType, FT_TYPE_FOLDER);   // Archive
    EXPECT_EQ(specs[0].name[0], 0);
    EXPECT_EQ(str(specs[1].name), "clip.mov");
    EXPECT_EQ(infos[1].fdType, CP_FOURCC("MooV"));
    EXPECT_EQ(infos[2].fdType, FT_TYPE_FOLDER);   // link -> Shows
    EXPECT_EQ(infos[2].fdFlags & FT_FLAG_ALIAS, 0);
    EXPECT_EQ(int32_t(specs[2].parID), int32_t(folder(media + "/Shows").parID));
    MEM_DISPOSE_PTR(&specs);
    MEM_DISPOSE_PTR(&infos);
    // Without resolving the link stays an alias in the folder.
    CP_FSSPEC item{};
    FT_FINFO info{};
    ASSERT_EQ(FT_GETNTH_FILE(&news, 3, &item, &info, 0), 0);
    EXPECT_EQ(str(item.name), "link");
    EXPECT_NE(info.fdFlags & FT_FLAG_ALIAS, 0);
    EXPECT_EQ(FT_GETNTH_FILE(&news, 4, &item, &info, 0), PFS_ERR_NOT_FOUND);

    // A name Latin-1 cannot hold is reported, not mangled, and left out.
    touch(media + "/News/\xE6\x97\xA5.txt");
    const uint32_t before = CP_CORE_MESSAGE_PENDING();
    EXPECT_EQ(FT_GET_FILES(&news, &specs, nullptr, 0), 3u);
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), before + 1);
    MEM_DISPOSE_PTR(&specs);
}

static int sAsked;
static int32_t takeAll(const CP_FSSPEC *, const CP_FSSPEC *, const FT_FINFO *, int32_t, int32_t, uint32_t)
{
    sAsked++;
    return 1;
}

TEST_F(Dirs, TreeCopy)
{
    touch(media + "/Shows/Daily/a.txt", "a");
    touch(media + "/Shows/b.txt", "bb");
    const CP_FSSPEC shows = folder(media + "/Shows");
    const CP_FSSPEC dest = folder(base + "/Old Disk");

    // Files refused, delete-empty set: no empty folders are left behind.
    FT_COPY_TREE(&shows, &dest, [](const CP_FSSPEC *, const CP_FSSPEC *, const FT_FINFO *, int32_t isFolder,
                                   int32_t, uint32_t) -> int32_t { return isFolder; },
                 0, nullptr, 1);
    struct stat st;
    EXPECT_NE(stat((base + "/Old Disk/Shows").c_str(), &st), 0);

    // Everything taken: the tree arrives under the new name; a second copy
    // finds equal files and asks only about the folder.
    sAsked = 0;
    FT_COPY_TREE(&shows, &dest, takeAll, 0, TEST_PSTR("Copy"), 0);
    EXPECT_EQ(sAsked, 3);
    EXPECT_EQ(TEST_READ_FILE(base + "/Old Disk/Copy/Daily/a.txt"), (std::vector<uint8_t>{'a'}));
    EXPECT_EQ(TEST_READ_FILE(base + "/Old Disk/Copy/b.txt").size(), 2u);
    sAsked = 0;
    FT_COPY_TREE(&shows, &dest, takeAll, 0, TEST_PSTR("Copy"), 0);
    EXPECT_EQ(sAsked, 1);

    // A copy into a folder inside its own source ends, and holds no copy
    // of itself.
    const CP_FSSPEC daily = folder(media + "/Shows/Daily");
    FT_COPY_TREE(&shows, &daily, takeAll, 0, nullptr, 0);
    EXPECT_EQ(TEST_READ_FILE(media + "/Shows/Daily/Shows/b.txt").size(), 2u);
    EXPECT_EQ(TEST_READ_FILE(media + "/Shows/Daily/Shows/Daily/a.txt").size(), 1u);
    EXPECT_NE(stat((media + "/Shows/Daily/Shows/Daily/Shows").c_str(), &st), 0);
}

// A stored specification whose volume number went stale is found again
// through the volume's name.
TEST_F(Dirs, StoredSpecificationResolvesByVolumeName)
{
    const CP_FSSPEC clip = path("Media:News:clip.mov");
    FT_FSPEC_EXT ext{};
    ASSERT_EQ(FT_FSPEC_MAKE(&ext, &clip), 1);
    EXPECT_EQ(str(ext.volumeName), "Media");
    EXPECT_EQ(uint32_t(ext.flags), 0u);   // a file on a local volume
    ext.spec.vRefNum = -999;
    ASSERT_EQ(FT_FSPEC_RESOLVE(&ext), 1);
    EXPECT_EQ(ext.spec.vRefNum, clip.vRefNum);

    FT_FSPEC_EXT dir{};
    const CP_FSSPEC news = folder(media + "/News");
    FT_FSPEC_MAKE(&dir, &news);
    EXPECT_EQ(uint32_t(dir.flags), uint32_t(FT_FSPEC_FOLDER));
    EXPECT_EQ(FT_FSPEC_RESOLVE(&dir), 1);
    memcpy(dir.volumeName, TEST_PSTR("Gone"), 5);
    dir.spec.vRefNum = -999;
    EXPECT_EQ(FT_FSPEC_RESOLVE(&dir), 0);
}

// Programs sharing a settings folder make its sub-folders at the same
// moment: each of them has the folder afterwards, none is told it failed.
TEST(DirsShared, ProcessesMakingOneFolderAtOnceAllHaveIt)
{
    TEST_RESET_CORE();
    const std::string base = TEST_TEMP_DIR("dirs-shared");
    CP_FSSPEC parent{};
    ASSERT_EQ(FT_PATH_TO_SPEC(base.c_str(), &parent, 1), 0);
    constexpr int kProcesses = 8, kRounds = 40;
    // A barrier before every round, in memory the processes share.
    void *shared = mmap(nullptr, sizeof(pthread_barrier_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto *barrier = static_cast<pthread_barrier_t *>(shared);
    pthread_barrierattr_t attr;
    pthread_barrierattr_init(&attr);
    pthread_barrierattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    ASSERT_EQ(pthread_barrier_init(barrier, &attr, kProcesses), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; p++) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failed = 0;
            for (int r = 0; r < kRounds; r++) {
                pthread_barrier_wait(barrier);
                const std::string name = "Round " + std::to_string(r);
                CP_FSSPEC made{};
                if (!FT_GET_DIR_ID(&parent, TEST_PSTR(name.c_str()), &made, 1)) failed++;
            }
            _exit(failed > 100 ? 100 : failed);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "rounds in which a process was refused its folder";
    }
    pthread_barrier_destroy(barrier);
    munmap(shared, sizeof(pthread_barrier_t));
    struct stat st;
    for (int r = 0; r < kRounds; r++)
        EXPECT_EQ(stat((base + "/Round " + std::to_string(r)).c_str(), &st), 0) << r;
}
