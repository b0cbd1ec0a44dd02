// The user's preference blobs: made, resized and stored while logged on,
// written to the user's file and back at the next logon; a damaged file
// gives what it holds whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "app/clmprefs.h"
#include "core/core.h"
#include "core/files.h"
#include "core/strings.h"
#include "core/types.h"
#include "support/support.h"

namespace {

constexpr uint32_t kWinp = CP_FOURCC("winp"), kCols = CP_FOURCC("cols"), kCreator = CP_FOURCC("KeyG"),
                   kGood = CP_FOURCC("good"), kBad = CP_FOURCC("bad ");

class ClmPrefs : public ::testing::Test {
protected:
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CP_CORE_CREATE();
        std::string t = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/clmprefsXXXXXX";
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        dir = t;
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &file, 1), 0);
        uint8_t user[64];
        STR_C2P("Ann/..", user);
        // The slash in "Ann/.." must not survive, or the file would lie in another folder: it
        // becomes an underscore, and the name comes out as "Pref " + "Ann_.." + ".mac".
        KELDCLM_PREF_FILE_NAME(user, file.name);
    }
    void TearDown() override
    {
        // The file goes first, since rmdir removes an empty folder and nothing else. A test that
        // wrote no file makes this unlink fail, which does no harm.
        unlink(path().c_str());
        rmdir(dir.c_str());
        TEST_RESET_CORE();
    }
    // The name is length-prefixed: byte 0 holds the count and the text starts at byte 1, with no
    // ending zero to rely on.
    std::string path() { return dir + "/" + std::string(reinterpret_cast<char *>(file.name + 1), file.name[0]); }
    std::string dir;
    CP_FSSPEC file{};
};

}  // namespace

TEST_F(ClmPrefs, BlobsAreMadeResizedAndComeBackAtTheNextLogon)
{
    EXPECT_EQ(path(), dir + "/Pref Ann_...mac") << "one component";
    KELDCLM_PREFS prefs;
    EXPECT_EQ(KELDCLM_READ_PREFERENCE(&prefs, kWinp, 16), nullptr) << "nobody logged on";
    KELDCLM_SAVE_PREFERENCE(&prefs, kWinp, 4, "abcd");
    EXPECT_TRUE(prefs.blobs.empty());

    prefs.loggedOn = true;
    EXPECT_EQ(KELDCLM_PREFS_LOAD(&prefs, &file), 0) << "no file yet";
    // Size 0 asks for a blob without making one, so an unknown key gives null. The next call, with
    // 16, makes it and fills it with zeros.
    EXPECT_EQ(KELDCLM_READ_PREFERENCE(&prefs, kWinp, 0), nullptr);
    const uint8_t *p = KELDCLM_READ_PREFERENCE(&prefs, kWinp, 16);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; i++) EXPECT_EQ(p[i], 0) << i;
    EXPECT_EQ(KELDCLM_PREFS_WRITE(&prefs, &file, kCreator), 1);
    KELDCLM_SAVE_PREFERENCE(&prefs, kWinp, 3, "xyz");
    KELDCLM_SAVE_PREFERENCE(&prefs, kCols, 5, "12345");
    ASSERT_NE(KELDCLM_READ_PREFERENCE(&prefs, kCols, 0), nullptr);
    // Blobs stay in the order they were made: winp is entry 0, cols entry 1.
    EXPECT_EQ(prefs.blobs[1].data.size(), 5u) << "size 0 leaves it as it is";
    EXPECT_EQ(KELDCLM_PREFS_WRITE(&prefs, &file, kCreator), 1) << "rewritten whole";

    KELDCLM_PREFS next;
    next.loggedOn = true;
    EXPECT_EQ(KELDCLM_PREFS_LOAD(&next, &file), 1);
    ASSERT_EQ(next.blobs.size(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(KELDCLM_READ_PREFERENCE(&next, kWinp, 0)), 3), "xyz");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(KELDCLM_READ_PREFERENCE(&next, kCols, 0)), 5), "12345");
    // Asking for more than the 3 bytes held grows the blob: the old bytes stay in front and the
    // new ones are zero. The expected string needs its explicit length 6, or it would end at the
    // first zero.
    const uint8_t *grown = KELDCLM_READ_PREFERENCE(&next, kWinp, 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(grown), 6), std::string("xyz\0\0\0", 6));
}

TEST_F(ClmPrefs, AChunkRunningPastTheEndIsDropped)
{
    KELDCLM_PREFS prefs;
    prefs.loggedOn = true;
    KELDCLM_SAVE_PREFERENCE(&prefs, kGood, 4, "1234");
    KELDCLM_SAVE_PREFERENCE(&prefs, kBad, 8, "12345678");
    ASSERT_EQ(KELDCLM_PREFS_WRITE(&prefs, &file, kCreator), 1);
    // The sum counts 12 bytes ahead of each blob's data: 33 bytes keep the first blob's 4 and just
    // 5 of the second's 8. The load still answers 1 and keeps the first.
    ASSERT_EQ(truncate(path().c_str(), 12 + 4 + 12 + 5), 0);
    KELDCLM_PREFS next;
    next.loggedOn = true;
    EXPECT_EQ(KELDCLM_PREFS_LOAD(&next, &file), 1);
    ASSERT_EQ(next.blobs.size(), 1u);
    EXPECT_EQ(next.blobs[0].key, kGood);
}

// The owner changes the block it was handed and gives it back: whole, a
// shorter head, a part from inside, or more than the blob holds.
TEST_F(ClmPrefs, ABlobGivenBackWithItsOwnBytesStaysByteForByte)
{
    // Sixteen different characters, so that a copy shifted by even one byte shows.
    const std::string bytes = "0123456789abcdef";
    const struct {
        const char *what;
        uint32_t from, size;
        std::string kept;
    } cases[] = {
        {"whole", 0, 16, bytes},
        {"its head", 0, 10, bytes.substr(0, 10)},
        {"a part from inside", 4, 8, bytes.substr(4, 8)},
        {"more than it holds: to its end", 12, 40, bytes.substr(12)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KELDCLM_PREFS prefs;
        prefs.loggedOn = true;
        uint8_t *p = KELDCLM_READ_PREFERENCE(&prefs, kWinp, 16);
        ASSERT_NE(p, nullptr);
        std::memcpy(p, bytes.data(), 16);
        // The source points into the very blob being replaced. A save that resized the blob before
        // taking the bytes could read freed or overwritten memory; for the inside part, bytes 4 to
        // 11 must move down to 0.
        KELDCLM_SAVE_PREFERENCE(&prefs, kWinp, c.size, p + c.from);
        // The block is fetched afresh because the save may have moved it, and with size 0 so that
        // the read itself does not change the length checked next.
        const uint8_t *back = KELDCLM_READ_PREFERENCE(&prefs, kWinp, 0);
        ASSERT_EQ(prefs.blobs[0].data.size(), c.kept.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(back), c.kept.size()), c.kept);
    }
}
