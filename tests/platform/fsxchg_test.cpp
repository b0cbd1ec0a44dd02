/*
 * fsxchg_test.cpp -- two files exchanging their contents: with the file
 * system's exchange and built from steps, a failing step undone, the
 * refusals, and the unique names.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/adouble.h"
#include "platform/fsxchg.h"
#include "platform/fsys.h"
#include "support/support.h"

namespace {
namespace fs = std::filesystem;

// A failed read is not told apart here: the text is whatever bytes TEST_READ_FILE gives back.
std::string xchgText(const std::string &path)
{
    const std::vector<uint8_t> b = TEST_READ_FILE(path);
    return std::string(b.begin(), b.end());
}
void xchgWrite(const std::string &path, const std::string &text)
{
    TEST_WRITE_FILE(path, std::vector<uint8_t>(text.begin(), text.end()));
}
// The read's result is dropped and r starts empty, so a read that adds nothing gives "", which the
// tests take as having no resources.
std::string xchgRsrc(const std::string &path)
{
    std::vector<uint8_t> r;
    PFS_RSRC_READ(path, r);
    return std::string(r.begin(), r.end());
}
// A set makes listings comparable, since directory_iterator promises no order. It holds every
// entry, so a companion or a temporary file left behind shows up as well.
std::set<std::string> xchgListing(const std::string &dir)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The step xchgFault is to fail. While it is 0, only a step numbered 0 would fail.
uint32_t gXchgFailAt;
int16_t xchgFault(uint32_t step) { return step == gXchgFailAt ? int16_t(PFS_ERR_IO) : int16_t(0); }

// The handlers and gXchgFailAt are globals that outlive a test, so SetUp clears both and TearDown
// clears the handlers again for whatever test runs next.
struct Exchange : ::testing::Test {
    std::string dir, a, b;
    // Tests with several rounds call this again themselves. It resets the handlers, so a round
    // must set noAtomic or fault after the call, not before it.
    void SetUp() override
    {
        dir = TEST_TEMP_DIR("fsxchg");
        fs::create_directories(dir + "/one");
        fs::create_directories(dir + "/two");
        gPFS_XCHG_HANDLERS = {};
        gXchgFailAt = 0;
    }
    void TearDown() override { gPFS_XCHG_HANDLERS = {}; }
    // Gives the two files different text and modes, and resources to b alone, so a check can tell
    // which part went where. A failing ASSERT leaves only this helper: the calling test goes on,
    // with the modes not yet set.
    void makePair(bool across)
    {
        a = dir + "/one/movie.mov";
        b = dir + (across ? "/two" : "/one") + "/tmp.mov";
        xchgWrite(a, "old contents");
        xchgWrite(b, "new contents");
        const std::string rsrc = "new resources";
        ASSERT_EQ(PFS_RSRC_WRITE(b, reinterpret_cast<const uint8_t *>(rsrc.data()), rsrc.size()), 0);
        chmod(a.c_str(), 0640);
        chmod(b.c_str(), 0600);
    }
};

TEST_F(Exchange, ContentsAndCompanionsChangePlaces)
{
    for (bool atomic : {true, false})
        for (bool across : {false, true}) {
            SCOPED_TRACE(std::string(atomic ? "file system's" : "built") + (across ? ", two folders" : ""));
            // Each round needs empty folders for the count at its end: a tmp.mov left in "one" by
            // the round before would make it 4.
            SetUp();
            gPFS_XCHG_HANDLERS.noAtomic = !atomic;
            makePair(across);
            ASSERT_EQ(FSExchangeObjectsCompat(b, a), 0);
            EXPECT_EQ(xchgText(a), "new contents");
            EXPECT_EQ(xchgText(b), "old contents");
            EXPECT_EQ(xchgRsrc(a), "new resources");
            EXPECT_EQ(xchgRsrc(b), "");
            // The new contents came from b, whose mode is 0600, yet a must still show its own
            // 0640.
            if (!atomic) {   // permissions stay with the name
                struct stat st;
                ASSERT_EQ(stat(a.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 0777, 0640u);
            }
            // Two data files and one companion, now beside a: no temporary name stays behind, nor
            // an empty companion for b.
            EXPECT_EQ(xchgListing(dir + "/one").size() + xchgListing(dir + "/two").size(), 3u);
        }
}

TEST_F(Exchange, AFailingStepIsUndoneToTheFirstNames)
{
    gPFS_XCHG_HANDLERS.noAtomic = true;
    gPFS_XCHG_HANDLERS.fault = xchgFault;
    for (uint32_t step : {PFS_XCHG_STEP_RENAME_DEST, PFS_XCHG_STEP_MOVE_SOURCE, PFS_XCHG_STEP_MOVE_DEST,
                          PFS_XCHG_STEP_METADATA, PFS_XCHG_STEP_NAME_DEST}) {
        SCOPED_TRACE(step);
        // The folders go first because SetUp's create_directories accepts existing ones, and
        // leftovers of the last step would blur the listings.
        fs::remove_all(dir + "/one");
        fs::remove_all(dir + "/two");
        SetUp();
        gPFS_XCHG_HANDLERS.noAtomic = true;
        gPFS_XCHG_HANDLERS.fault = xchgFault;
        makePair(true);
        // Taken after makePair and before the fault is armed, so these are the names the undo has
        // to restore exactly.
        const auto one = xchgListing(dir + "/one"), two = xchgListing(dir + "/two");
        gXchgFailAt = step;
        // The caller gets the failing step's own error, even though the undo ran after it.
        EXPECT_EQ(FSExchangeObjectsCompat(b, a), PFS_ERR_IO);
        EXPECT_EQ(xchgText(a), "old contents");
        EXPECT_EQ(xchgText(b), "new contents");
        EXPECT_EQ(xchgRsrc(b), "new resources");
        EXPECT_EQ(xchgRsrc(a), "");
        EXPECT_EQ(xchgListing(dir + "/one"), one);
        EXPECT_EQ(xchgListing(dir + "/two"), two);
        struct stat st;
        ASSERT_EQ(stat(b.c_str(), &st), 0);
        // The source keeps its 0600, so a mode changed on the way has to be put back too.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST_F(Exchange, FoldersAndTwoVolumesAreRefusedUntouched)
{
    makePair(false);
    EXPECT_EQ(FSExchangeObjectsCompat(a, dir + "/two"), PFS_ERR_NOT_FILE);
    EXPECT_EQ(FSExchangeObjectsCompat(a, ""), PFS_ERR_PARAM);
    EXPECT_EQ(xchgText(a), "old contents");
    struct stat here, shm;
    // The refusal needs a target with another device number. The skip comes after the checks
    // above, so those run on every machine.
    if (stat("/dev/shm", &shm) != 0 || stat(dir.c_str(), &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system";
    // This file lies outside the test's folder, so the test removes it itself; the process id
    // keeps runs at the same time apart.
    const std::string other = "/dev/shm/fsxchg-" + std::to_string(getpid());
    xchgWrite(other, "elsewhere");
    EXPECT_EQ(FSExchangeObjectsCompat(a, other), PFS_ERR_DIFF_VOLUME);
    EXPECT_EQ(xchgText(other), "elsewhere");
    fs::remove(other);
}

TEST_F(Exchange, UniqueNamesPassTakenOnesInEitherFolder)
{
    xchgWrite(dir + "/one/00000001", "");
    xchgWrite(dir + "/two/00000002", "");
    uint32_t seed = 1;
    std::string name;
    ASSERT_EQ(GenerateUniqueHFSUniStr(&seed, dir + "/one", dir + "/two", &name), 0);
    // Seed 1 is taken in "one" and 2 in "two", so 3 is the first free in both, and the seed moves
    // on to 4.
    EXPECT_EQ(name, "00000003");
    EXPECT_EQ(seed, 4u);
    // The name is the seed in eight upper-case hex digits; here one folder serves as both.
    seed = 0xABCDEF01;
    ASSERT_EQ(GenerateUniqueHFSUniStr(&seed, dir + "/one", dir + "/one", &name), 0);
    EXPECT_EQ(name, "ABCDEF01");
}

// Each mounted volume's block: the exchange bit by its file system, the
// block cut to the size asked for; bad arguments refused.
TEST(VolumeParms, ExchangeBitByFileSystemAndBlockCutToSize)
{
    std::vector<PFS_VOLUME> volumes;
    ASSERT_EQ(PFS_VOLUMES(volumes), 0);
    ASSERT_FALSE(volumes.empty());
    for (const PFS_VOLUME &v : volumes) {
        SCOPED_TRACE(v.root + " " + v.fsType);
        PFS_VOL_PARMS p{};
        uint32_t actual = 0;
        ASSERT_EQ(FSGetVolParms(v.vRefNum, sizeof p, &p, &actual), 0);
        EXPECT_EQ(actual, sizeof p);
        EXPECT_EQ(p.version, PFS_VOL_PARMS_VERSION);
        const bool exchanging = v.fsType == "ext4" || v.fsType == "tmpfs" || v.fsType == "xfs" || v.fsType == "btrfs";
        // On other file system types the bit is left unchecked; proc and vfat must report none.
        if (exchanging || v.fsType == "proc" || v.fsType == "vfat") {
            EXPECT_EQ(p.extendedAttributes, exchanging ? PFS_VOL_EXT_EXCHANGE : 0u);
        }
    }
    PFS_VOL_PARMS p{};
    // A marker beyond the first 2 bytes: it survives only if the call writes no more than the size
    // asked for.
    p.attributes = 0xABCD;
    uint32_t actual = 0;
    ASSERT_EQ(FSGetVolParms(volumes[0].vRefNum, 2, &p, &actual), 0);
    EXPECT_EQ(actual, 2u);
    EXPECT_EQ(p.attributes, 0xABCDu) << "nothing past the size asked for";
    EXPECT_EQ(FSGetVolParms(volumes[0].vRefNum, sizeof p, nullptr, &actual), PFS_ERR_PARAM);
    EXPECT_EQ(FSGetVolParms(volumes[0].vRefNum, sizeof p, &p, nullptr), PFS_ERR_PARAM);
    EXPECT_EQ(FSGetVolParms(int16_t(-30000), sizeof p, &p, &actual), PFS_ERR_NO_VOLUME);
}

}   // namespace
