/*
 * adouble_test.cpp -- resource streams in companions: the bytes as another
 * reader of the published layouts sees them, a resource file written
 * elsewhere read here, listings, and damaged companions refused.
 */
#include "keld_paths.h"
#include "platform/adouble.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/fsys.h"
#include "platform/resfile.h"
#include "support/support.h"

namespace {

constexpr uint32_t fourcc(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint8_t(s[3]);
}

std::string run(const std::string &args)
{
    const std::string cmd = std::string("python3 '") + KELD_SOURCE_DIR + "/tests/platform/adouble_check.py' " + args +
                            " 2>&1";
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

struct AppleDoubleTest : ::testing::Test {
    std::string dir = TEST_TEMP_DIR("adouble");
    void TearDown() override
    {
        const std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    std::string file(const char *name, const std::vector<uint8_t> &bytes = {'d'})
    {
        const std::string p = dir + "/" + name;
        TEST_WRITE_FILE(p, bytes);
        return p;
    }
};

// Resources written here, read by a reader of the two layouts: an
// AppleDouble version 2 with the Finder information and the resource
// stream, and the stream a resource file with every resource in it.
TEST_F(AppleDoubleTest, WrittenStreamReadsAsTheStandardLayouts)
{
    const std::string doc = file("notes.txt");
    std::vector<uint8_t> styles(20000);
    for (size_t i = 0; i < styles.size(); i++) styles[i] = uint8_t(i * 7);
    PLAT_RESFILE *res = nullptr;
    ASSERT_EQ(PLAT_RESFILE_OPEN(doc, &res), 0);
    const uint8_t name[] = {4, 'm', 'a', 'i', 'n'};
    ASSERT_EQ(PLAT_RESFILE_ADD(res, fourcc("styl"), 128, nullptr, styles.data(), uint32_t(styles.size())), 0);
    ASSERT_EQ(PLAT_RESFILE_ADD(res, fourcc("TEXT"), -5, name, "abc", 3), 0);
    ASSERT_EQ(PLAT_RESFILE_ADD(res, fourcc("styl"), 129, nullptr, "x", 1), 0);
    ASSERT_EQ(PLAT_RESFILE_UPDATE(res), 0);
    PLAT_RESFILE_CLOSE(&res);

    uint64_t size = 0;
    ASSERT_EQ(PFS_RSRC_SIZE(doc, &size), 0);
    const std::string out = run("entries '" + dir + "/._notes.txt'");
    EXPECT_EQ(out, "00051607 00020000\n"
                   "9 50 32\n"
                   "2 82 " + std::to_string(size) + "\n"
                   "'styl' 128 20000\n'styl' 129 1\n'TEXT' -5 3\n");

    // Read back whole; the stream's length is the size property.
    ASSERT_EQ(PLAT_RESFILE_OPEN(doc, &res), 0);
    std::vector<uint8_t> got;
    EXPECT_EQ(PLAT_RESFILE_GET(res, fourcc("styl"), 128, got), 0);
    EXPECT_EQ(got, styles);
    EXPECT_EQ(PLAT_RESFILE_GET(res, fourcc("styl"), 130, got), PFS_ERR_NOT_FOUND);
    PLAT_RESFILE_CLOSE(&res);
    PFS_CATINFO c;
    ASSERT_EQ(PFS_CATINFO_GET(doc, &c), 0);
    EXPECT_EQ(c.rsrcSize, size);
    EXPECT_EQ(c.dataSize, 1u);

    // The folder shows the file once.
    std::vector<std::string> names;
    ASSERT_EQ(PFS_LIST(dir, names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"notes.txt"});
}

// A sound file from elsewhere: its companion orders the entries its own
// way, its type comes from the companion, its 'snd ' resource reads here.
TEST_F(AppleDoubleTest, ResourceFileFromElsewhereReads)
{
    const std::string snd = file("beep", {});
    ASSERT_EQ(run("write-snd '" + dir + "/._beep' 9 Beep 0001000a0bad"), "");
    PLAT_RESFILE *res = nullptr;
    ASSERT_EQ(PLAT_RESFILE_OPEN(snd, &res), 0);
    std::vector<uint8_t> got;
    ASSERT_EQ(PLAT_RESFILE_GET(res, fourcc("snd "), 9, got), 0);
    EXPECT_EQ(got, (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x0a, 0x0b, 0xad}));
    ASSERT_EQ(PLAT_RESFILE_GET(res, fourcc("STR "), 128, got), 0);
    EXPECT_EQ(got, (std::vector<uint8_t>{1, 'x'}));

    // Written back here, the other resources and the Finder information stay.
    ASSERT_EQ(PLAT_RESFILE_ADD(res, fourcc("snd "), 10, nullptr, "zz", 2), 0);
    ASSERT_EQ(PLAT_RESFILE_UPDATE(res), 0);
    PLAT_RESFILE_CLOSE(&res);
    const std::string out = run("entries '" + dir + "/._beep'");
    EXPECT_NE(out.find("'snd ' 9 6\n'snd ' 10 2\n'STR ' 128 2\n"), std::string::npos) << out;
    PFS_CATINFO c;
    ASSERT_EQ(PFS_CATINFO_GET(snd, &c), 0);
    EXPECT_TRUE(c.hasFinfo);
    EXPECT_EQ(c.finfo.type, fourcc("sfil"));
    EXPECT_EQ(c.finfo.creator, fourcc("snd2"));
}

// A file saved by an earlier version keeps its resources in an extended
// attribute; they read as the file's resources until the stream is
// written, which takes them over and removes the attribute.
TEST_F(AppleDoubleTest, ResourcesOfTheEarlierAttributeReadAndMoveToTheStream)
{
    const std::string doc = file("old");
    // 'KRSR', 1 entry: 'styl' 128, no name, 3 bytes "abc".
    const std::vector<uint8_t> list = {'K', 'R', 'S', 'R', 0, 1, 's', 't', 'y', 'l', 0, 128, 0, 0, 0, 0, 3, 'a', 'b', 'c'};
    if (setxattr(doc.c_str(), "user.keld.rsrc", list.data(), list.size(), 0) != 0)
        GTEST_SKIP() << "no user attributes on this file system";
    PLAT_RESFILE *res = nullptr;
    ASSERT_EQ(PLAT_RESFILE_OPEN(doc, &res), 0);
    std::vector<uint8_t> got;
    ASSERT_EQ(PLAT_RESFILE_GET(res, fourcc("styl"), 128, got), 0);
    EXPECT_EQ(got, (std::vector<uint8_t>{'a', 'b', 'c'}));
    ASSERT_EQ(PLAT_RESFILE_UPDATE(res), 0);
    PLAT_RESFILE_CLOSE(&res);
    EXPECT_LT(getxattr(doc.c_str(), "user.keld.rsrc", nullptr, 0), 0) << "the attribute goes";
    ASSERT_EQ(PLAT_RESFILE_OPEN(doc, &res), 0);
    got.clear();
    EXPECT_EQ(PLAT_RESFILE_GET(res, fourcc("styl"), 128, got), 0) << "now from the stream";
    EXPECT_EQ(got, (std::vector<uint8_t>{'a', 'b', 'c'}));
    PLAT_RESFILE_CLOSE(&res);
}

// Damaged companions and streams are refused whole, never read past.
TEST_F(AppleDoubleTest, DamagedCompanionRefused)
{
    const std::string doc = file("d");
    std::vector<uint8_t> out;
    const struct {
        const char *what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"wrong magic", {0, 5, 0x16, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"entry beyond the end",
         {0, 5, 0x16, 7, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 38, 0,
          0, 1, 0}},
        {"descriptors cut short", {0, 5, 0x16, 7, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}},
    };
    for (const auto &c : cases) {
        TEST_WRITE_FILE(dir + "/._d", c.bytes);
        EXPECT_EQ(PFS_RSRC_READ(doc, out), PFS_ERR_IO) << c.what;
    }
    // A well-formed companion whose stream's map points outside it.
    ASSERT_EQ(unlink((dir + "/._d").c_str()), 0);
    std::vector<uint8_t> stream(40, 0);
    stream[3] = 16;   // data at 16
    stream[7] = 200;  // map at 200: beyond the stream
    stream[15] = 28;
    ASSERT_EQ(PFS_RSRC_WRITE(doc, stream.data(), stream.size()), 0);
    PLAT_RESFILE *res = nullptr;
    EXPECT_EQ(PLAT_RESFILE_OPEN(doc, &res), PFS_ERR_IO);
    EXPECT_EQ(res, nullptr);
    // An empty stream with no Finder information leaves no companion.
    ASSERT_EQ(PFS_RSRC_WRITE(doc, nullptr, 0), 0);
    struct stat st;
    EXPECT_NE(stat((dir + "/._d").c_str(), &st), 0);
}

// Replacing a resource keeps its name unless the call names it anew (an
// empty name is a new name: none).
TEST_F(AppleDoubleTest, ReplacedResourceKeepsItsNameUnlessGivenOne)
{
    const std::string doc = file("named");
    const uint8_t main[] = {4, 'm', 'a', 'i', 'n'}, other[] = {5, 'o', 't', 'h', 'e', 'r'}, none[] = {0};
    const struct {
        const char *what;
        const uint8_t *name;
        const char *want;
    } cases[] = {
        {"no name given", nullptr, "'TEXT' 128 main\n"},
        {"a new name", other, "'TEXT' 128 other\n"},
        {"no name given again", nullptr, "'TEXT' 128 other\n"},
        {"an empty name", none, ""},
    };
    PLAT_RESFILE *res = nullptr;
    ASSERT_EQ(PLAT_RESFILE_OPEN(doc, &res), 0);
    ASSERT_EQ(PLAT_RESFILE_ADD(res, fourcc("TEXT"), 128, main, "a", 1), 0);
    ASSERT_EQ(PLAT_RESFILE_UPDATE(res), 0);
    PLAT_RESFILE_CLOSE(&res);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(PLAT_RESFILE_OPEN(doc, &res), 0);   // the name read back from the stream, not kept in memory
        ASSERT_EQ(PLAT_RESFILE_ADD(res, fourcc("TEXT"), 128, c.name, "bb", 2), 0);
        ASSERT_EQ(PLAT_RESFILE_UPDATE(res), 0);
        PLAT_RESFILE_CLOSE(&res);
        EXPECT_EQ(run("names '" + dir + "/._named'"), c.want);
    }
}

// Type and creator reach the companion too, where another machine reads
// them; a file without a companion gets none for it (the attribute holds
// them), and the companion's other entries stay.
TEST_F(AppleDoubleTest, FinderInformationChangeReachesTheCompanion)
{
    const std::string doc = file("clip");
    const uint8_t rsrc[] = {1, 2, 3};
    ASSERT_EQ(PFS_RSRC_WRITE(doc, rsrc, sizeof rsrc), 0);
    const PFS_FINFO f{fourcc("MooV"), fourcc("KeLd"), 0, 0, 0, 0};
    ASSERT_EQ(PFS_FINFO_SET(doc, &f), 0);
    EXPECT_EQ(run("finfo '" + dir + "/._clip'"), "MooVKeLd\n");
    std::vector<uint8_t> back;
    ASSERT_EQ(PFS_RSRC_READ(doc, back), 0);
    EXPECT_EQ(back, std::vector<uint8_t>(rsrc, rsrc + 3));

    const std::string bare = file("bare");
    ASSERT_EQ(PFS_FINFO_SET(bare, &f), 0);
    struct stat st;
    if (getxattr(bare.c_str(), "user.keld.finfo", nullptr, 0) > 0) EXPECT_NE(stat((dir + "/._bare").c_str(), &st), 0);
    else EXPECT_EQ(run("finfo '" + dir + "/._bare'"), "MooVKeLd\n");   // no user attributes here
}

// A damaged companion blocks no write: it is set aside once, told to the
// handler, and the write starts a new one; a copy goes on without it.
TEST_F(AppleDoubleTest, DamagedCompanionSetAsideByAWriteAndLeftOutOfACopy)
{
    static std::vector<std::string> told;
    told.clear();
    gPFS_COMPANION_HANDLERS.damaged = [](const std::string &f, const std::string &kept) {
        told.push_back(f + " -> " + kept);
    };
    const std::vector<uint8_t> junk{'j', 'u', 'n', 'k'};
    const PFS_FINFO f{fourcc("TEXT"), fourcc("KeLd"), 0, 0, 0, 0};
    const uint8_t rsrc[] = {7};
    const struct {
        const char *what;
        std::function<int16_t(const std::string &)> write;
    } cases[] = {
        {"resource stream", [&](const std::string &p) { return PFS_RSRC_WRITE(p, rsrc, 1); }},
        {"Finder information", [&](const std::string &p) { return PFS_FINFO_SET(p, &f); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        told.clear();
        const std::string doc = file("d");
        TEST_WRITE_FILE(dir + "/._d", junk);
        TEST_WRITE_FILE(dir + "/._d.damaged", {'o', 'l', 'd'});   // an earlier one is not replaced
        ASSERT_EQ(c.write(doc), 0);
        EXPECT_EQ(told, std::vector<std::string>{doc + " -> " + dir + "/._d.damaged2"});
        EXPECT_EQ(TEST_READ_FILE(dir + "/._d.damaged2"), junk);
        std::vector<uint8_t> back;
        EXPECT_EQ(PFS_RSRC_READ(doc, back), 0) << "the new companion is well formed";
        unlink((dir + "/._d.damaged").c_str());
        unlink((dir + "/._d.damaged2").c_str());
    }
    told.clear();
    const std::string from = file("from"), to = file("to");
    TEST_WRITE_FILE(dir + "/._from", junk);
    ASSERT_EQ(PFS_RSRC_WRITE(to, rsrc, 1), 0);   // a stale stream at the other end goes
    EXPECT_EQ(PFS_COMPANION_COPY(from, to), 0);
    EXPECT_EQ(told, std::vector<std::string>{from + " -> "});
    struct stat st;
    EXPECT_NE(stat((dir + "/._to").c_str(), &st), 0);
    EXPECT_EQ(TEST_READ_FILE(dir + "/._from"), junk) << "the source is left alone";
    gPFS_COMPANION_HANDLERS.damaged = nullptr;
}

// A folder whose listing is empty goes with the companions of files that
// are gone; a folder holding anything else stays whole.
TEST_F(AppleDoubleTest, FolderGoesWithItsOrphanCompanions)
{
    const struct {
        const char *what;
        std::vector<const char *> items;
        bool removed;
    } cases[] = {
        {"empty", {}, true},
        {"orphans only", {"._a", "._b"}, true},
        {"an orphan and a file", {"._a", "c"}, false},
        {"an orphan and a dot file", {"._a", ".hidden"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string sub = dir + "/sub";
        ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
        for (const char *item : c.items) TEST_WRITE_FILE(sub + "/" + item, {'x'});
        struct stat st;
        if (c.removed) {
            EXPECT_EQ(PFS_COMPANION_RMDIR(sub), 0);
            EXPECT_NE(stat(sub.c_str(), &st), 0);
        } else {
            EXPECT_EQ(PFS_COMPANION_RMDIR(sub), -1);
            EXPECT_EQ(errno, ENOTEMPTY);
            EXPECT_EQ(stat((sub + "/._a").c_str(), &st), 0) << "nothing removed";
            EXPECT_EQ(system(("rm -rf '" + sub + "'").c_str()), 0);
        }
    }
}

}  // namespace
