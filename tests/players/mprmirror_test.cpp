// The mirrored player over two players of this process (simulation players
// with clips, or the test kind where a player must keep a command), on
// pinned ticks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/byteorder.h"
#include "core/memory.h"
#include "mpr_world.h"
#include "platform/ticks.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"

namespace {

constexpr uint16_t kMirrorKind = 25;
constexpr uint16_t kSimClips = 30;
// Starting value of the pinned clock. Deadlines in the tests are traced from here, for example
// 700000 + 300 for five seconds later.
constexpr uint32_t kMirrorT0 = 700000;
// Ticks run at 60 a second, so `5 * kSecond - 1` is 299 ticks, the last moment before a five
// second limit.
constexpr uint32_t kSecond = 60;

// recordDone, and the blocks handed over freed.
void mirrorDone(uint32_t device, int32_t result, uint32_t command, uint32_t clipRef, void *data, uint32_t size,
                uint32_t context)
{
    recordDone(device, result, command, clipRef, data, size, context);
}

class MprMirror : public ::testing::Test {
protected:
    // A member, so it is built before SetUp and outlives TearDown; MPR_KILL still finds it there.
    MprWorld world;
    // The fixture's own copy of the pinned tick count. Change it through advance(), which moves
    // the copy and the platform clock together; otherwise the next advance() would jump from a
    // stale value.
    uint32_t ticks = kMirrorT0;

    void SetUp() override
    {
        // The clock is pinned before the players start, so a time taken during the start already
        // counts from kMirrorT0.
        PLAT_TICKS_FIX(1, ticks);
        MPR_KINDS_REGISTER();
        ASSERT_EQ(MPR_INIT(0), 1);
    }
    void TearDown() override
    {
        // The players end while the ticks are still pinned; the real clock comes back after that.
        MPR_KILL();
        PLAT_TICKS_FIX(0, 0);
        TEST_FILED_MESSAGES();
    }
    // Moves the clock and does nothing else. A deadline that has passed shows its effect when
    // idles() runs next.
    void advance(uint32_t by) { PLAT_TICKS_FIX(1, ticks += by); }
    // Lets commands and answers travel between the mirror and its two players. The clock stands
    // still meanwhile, so extra passes never bring a deadline nearer.
    void idles(int n = 3)
    {
        for (int i = 0; i < n; i++) _MPR_IDLE(0);
    }
    uint32_t make(const char *name, uint16_t kind) { return MPR_DEVICE_CREATE(TEST_PSTR(name), kind, 0); }
    // A mirror of the two players, with volume replacements when given.
    uint32_t mirror(uint32_t main, uint32_t backup, const char *mainVolume = "", const char *backupVolume = "")
    {
        // The mirror is created from a whole setup record because its kind area must name both
        // players before it opens; make() has no way to pass one.
        MPR_DEVICE_SETUP s{};
        s.kind = kMirrorKind;
        STR_C2P("Mirror", s.name);
        s.deviceId = _MPR_NEW_DEVICE_ID();
        // The kind area is raw bytes with a fixed layout: the main's id at 0 and the backup's at
        // 4, both big-endian whatever the host, then Pascal strings with the volumes at 136 and
        // 200.
        CORE_PUT_BE32(s.kindArea, main);
        CORE_PUT_BE32(s.kindArea + 4, backup);
        STR_C2P(mainVolume, s.kindArea + 136);
        STR_C2P(backupVolume, s.kindArea + 200);
        MPR_DEVICE *d = _MPR_DEV_CREATE_ONE(&s, 1, 0, 0);
        EXPECT_NE(d, nullptr);
        // EXPECT with a guard instead of ASSERT, since gtest's ASSERT macros return without a
        // value and this method returns an id. A failed creation is reported here and the test
        // goes on with an id that has no open player.
        if (d) {
            EXPECT_EQ(_MPR_DEV_OPEN(d), 1);
        }
        EXPECT_TRUE(d && d->open);
        return s.deviceId;
    }
    static MPR_CLIPSPEC clip(const char *name, const char *url = "")
    {
        MPR_CLIPSPEC c{};
        // The URL flag is set just for a URL with text in it, so a clip made from a name alone
        // does not claim an address.
        c.flags = MPR_CLIP_F_NAME | (url[0] ? uint32_t(MPR_CLIP_F_URL) : 0u);
        STR_C2P(name, c.name);
        // One byte less than the field is copied into a zeroed record, so even a URL that is too
        // long keeps its closing zero. The name beside it is a Pascal string, this one a C string.
        strncpy(reinterpret_cast<char *>(c.url), url, sizeof c.url - 1);
        return c;
    }
    // Reads the player's list from its head, so the names come in list order, and comparisons with
    // it check the order too. The mirror has a list of its own besides those of its two players.
    static std::vector<std::string> clipNames(uint32_t player)
    {
        std::vector<std::string> names;
        for (MPR_OPEN_CLIP *c = mprPlayer(player)->clips; c; c = c->next) names.push_back(STR_TEXT(c->spec.name));
        return names;
    }
};

TEST_F(MprMirror, AFailingMainLeavesThePlayToTheBackupWhichBecomesActive)
{
    const uint32_t main = make("Main", MPR_KIND_NO_DRIVER);   // listed, never open
    const uint32_t backup = make("Backup", kSimClips);
    const uint32_t m = mirror(main, backup);
    EXPECT_EQ(STR_TEXT(mprPlayer(m)->description.kindText), "Mirrored Device");
    ASSERT_EQ(MPR_CONTROL(m, MPR_CMD_PLAY, 0, nullptr, nullptr, mirrorDone, 0), 1u);
    idles();
    // Two players lie behind the mirror, yet the caller gets a single completion, and the failure
    // of the main does not show in its result.
    ASSERT_EQ(gDone.size(), 1u);
    EXPECT_EQ(gDone[0].result, MPR_OK);
    ASSERT_NE(mprPlayer(backup)->status.transport & MPR_TR_PLAYING, 0u);
    // The backup's next status is the mirror's.
    advance(kSecond);
    idles();
    EXPECT_NE(mprPlayer(m)->status.transport & MPR_TR_PLAYING, 0u);
    EXPECT_EQ(mprPlayer(m)->status.position, mprPlayer(backup)->status.position);
}

TEST_F(MprMirror, AnOpenWaitsForBothAnswersAndOtherCommandsForTheFirstSuccess)
{
    struct Row {
        uint16_t command;
        bool waitsForBoth;
    };
    // With the backup answering and the main silent, an open has 0 completions and a stop or go-to
    // has 1. After the main's answer the count is 1 in each row: the open ends then, the others do
    // not end twice.
    const Row rows[] = {{MPR_CMD_OPEN_PLAY, true}, {MPR_CMD_STOP, false}, {MPR_CMD_GOTO, false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.command);
        // The completions and the kept commands are globals shared by the rows; without the
        // clearing, the counts below would include the row before.
        gDone.clear();
        gTestKind.mode = kKeep;
        const uint32_t main = make("Main", kTestKind);
        const uint32_t backup = make("Backup", kSimClips);
        const uint32_t m = mirror(main, backup);
        const MPR_CLIPSPEC c = clip("Clip");
        MPR_POSITION go{};
        go.flags = MPR_POS_F_POSITION;
        // The command decides what the data pointer means: a clip, a position or nothing. The cast
        // gives the branches a common type, as a clip pointer and a position pointer have none.
        const void *data = r.command == MPR_CMD_OPEN_PLAY ? static_cast<const void *>(&c)
                           : r.command == MPR_CMD_GOTO    ? &go
                                                          : nullptr;
        ASSERT_EQ(MPR_CONTROL(m, r.command, 0, data, nullptr, mirrorDone, 0), 1u);
        idles();
        ASSERT_FALSE(gTestKind.reached.empty());
        EXPECT_EQ(gDone.size(), r.waitsForBoth ? 0u : 1u) << "the backup answered, the main did not";
        // The test stands in for the main's driver and ends the kept command, using the clip
        // reference that the command reached it with. The check above matters, as back() on an
        // empty vector is undefined.
        _MPR_DEV_CONTROL_END(mprPlayer(main), MPR_OK, gTestKind.reached.back().clipRef, nullptr, 0);
        idles();
        ASSERT_EQ(gDone.size(), 1u);
        EXPECT_EQ(gDone[0].result, MPR_OK);
        if (r.command == MPR_CMD_OPEN_PLAY) {
            EXPECT_EQ(clipNames(m), std::vector<std::string>{"Clip"});
            EXPECT_EQ(clipNames(backup), std::vector<std::string>{"Clip"});
        }
        // The next row makes three new players with the same names, so this row's are taken away
        // first, the mirror before the two it refers to.
        for (uint32_t id : {m, main, backup}) MPR_DEVICE_REMOVE(id);
        gTestKind.reached.clear();
    }
}

TEST_F(MprMirror, APlayerThatNeverAnswersEndsTheOpenFiveSecondsAfterTheOther)
{
    gTestKind.mode = kKeep;
    const uint32_t main = make("Main", kTestKind), backup = make("Backup", kSimClips);
    const uint32_t m = mirror(main, backup);
    const MPR_CLIPSPEC c = clip("Clip");
    ASSERT_EQ(MPR_CONTROL(m, MPR_CMD_OPEN_PLAY, 0, &c, nullptr, mirrorDone, 0), 1u);
    idles();
    // The backup answered at tick 700000, since idling does not move the clock. At 700299 the open
    // still waits; one tick more, 700300, ends it.
    advance(5 * kSecond - 1);
    idles();
    EXPECT_TRUE(gDone.empty());
    advance(1);
    idles();
    ASSERT_EQ(gDone.size(), 1u);
    EXPECT_EQ(gDone[0].result, MPR_OK) << "the backup's answer";
    EXPECT_NE(TEST_FILED_MESSAGES().find("Cmd Timeout on one response"), std::string::npos);
    // The main's late answer finds nothing to end.
    ASSERT_FALSE(gTestKind.reached.empty());
    _MPR_DEV_CONTROL_END(mprPlayer(main), MPR_OK, gTestKind.reached.back().clipRef, nullptr, 0);
    idles();
    // Still one: the open ended by the timeout must not complete a second time.
    EXPECT_EQ(gDone.size(), 1u);
}

TEST_F(MprMirror, ItsDeviceStateTellsOneOfflineFromBoth)
{
    const uint32_t main = make("Main", kSimClips), backup = make("Backup", kSimClips);
    const uint32_t m = mirror(main, backup);
    struct Row {
        bool mainOffline, backupOffline;
        uint32_t state;
    };
    // The last row clears both flags again, which shows that the mirror's state follows its
    // players back and is not merely added to.
    const Row rows[] = {{true, false, 4}, {true, true, MPR_DS_OFFLINE}, {false, false, 0}};
    for (const Row &r : rows) {
        _MPR_DEV_MODIFY_DEV_STATUS(mprPlayer(main), MPR_DS_OFFLINE, r.mainOffline);
        _MPR_DEV_MODIFY_DEV_STATUS(mprPlayer(backup), MPR_DS_OFFLINE, r.backupOffline);
        idles();
        // Both bits are kept by the mask, so the comparison also fails when the bit for the other
        // case is set alongside the right one.
        EXPECT_EQ(mprPlayer(m)->status.deviceState & (MPR_DS_OFFLINE | 4), r.state)
            << r.mainOffline << r.backupOffline;
    }
}

TEST_F(MprMirror, AClipOpenedOnAPlayerBehindItsBackIsClosedAfterThePlay)
{
    const uint32_t main = make("Main", kSimClips), backup = make("Backup", kSimClips);
    const uint32_t m = mirror(main, backup);
    const MPR_CLIPSPEC mine = clip("Mine"), stray = clip("Stray");
    ASSERT_EQ(MPR_CONTROL(m, MPR_CMD_OPEN_PLAY, 0, &mine, nullptr, mirrorDone, 0), 1u);
    idles();
    // Sent straight to the backup, so the mirror has no part in it. No completion function is
    // given, and gDone stays with the mirror's commands.
    ASSERT_EQ(MPR_CONTROL(backup, MPR_CMD_OPEN_PLAY, 0, &stray, nullptr, nullptr, 0), 1u);
    idles();
    ASSERT_EQ(clipNames(backup), (std::vector<std::string>{"Mine", "Stray"}));
    ASSERT_EQ(MPR_CONTROL(m, MPR_CMD_PLAY, 0xFFFFFFFFu, nullptr, nullptr, mirrorDone, 0), 1u);
    idles();
    // 599 ticks after the play, one short of the ten seconds, the stray clip must still be there.
    advance(10 * kSecond - 1);
    idles();
    EXPECT_EQ(clipNames(backup).size(), 2u) << "checked only 10 s after the play";
    // The next status after the deadline checks (the mirror reads both every 5 s).
    advance(5 * kSecond);
    // The clock now stands at 599 + 300 = 899 ticks after the play. With a status read each 300
    // ticks, one read falls past the 600 tick deadline; the additional passes leave room for the
    // close that follows it.
    idles(5);
    EXPECT_EQ(clipNames(backup), std::vector<std::string>{"Mine"});
    EXPECT_EQ(clipNames(main), std::vector<std::string>{"Mine"});
    // Kept in a string so that the search and the failure message work on the same text.
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("Clip should not be opened in device"), std::string::npos) << log;
}

TEST_F(MprMirror, EachPlayerOpensTheClipOnItsOwnVolume)
{
    const uint32_t main = make("Main", kSimClips), backup = make("Backup", kSimClips);
    // The backup is given the volume B. Its copy of the clip's URL must then say [v=B] where the
    // caller wrote [v=A], while the main's copy keeps A.
    const uint32_t m = mirror(main, backup, "", "B");
    const MPR_CLIPSPEC c = clip("Clip", "[f=clip.mov][v=A][l=News]");
    ASSERT_EQ(MPR_CONTROL(m, MPR_CMD_OPEN_PLAY, 0, &c, nullptr, mirrorDone, 0), 1u);
    idles();
    ASSERT_EQ(gDone.size(), 1u);
    const std::string onMain = reinterpret_cast<const char *>(mprPlayer(main)->clips->spec.url);
    const std::string onBackup = reinterpret_cast<const char *>(mprPlayer(backup)->clips->spec.url);
    EXPECT_NE(onMain.find("[v=A]"), std::string::npos) << onMain;
    EXPECT_NE(onBackup.find("[v=B]"), std::string::npos) << onBackup;
    // Together with the line before, this shows that the volume was replaced and that no second
    // one was added beside it.
    EXPECT_EQ(onBackup.find("[v=A]"), std::string::npos) << onBackup;
    EXPECT_NE(TEST_FILED_MESSAGES().find("Replaced Volume URL"), std::string::npos);
}

// The simulation kind lends its clip's specification on Record On and Off:
// the mirror keeps copies only.
TEST_F(MprMirror, RecordsThroughTheMirrorRunClean)
{
    const uint32_t main = make("Main", kSimClips), backup = make("Backup", kSimClips);
    const uint32_t m = mirror(main, backup);
    const MPR_CLIPSPEC c = clip("Take");
    // The order is that of a real recording: open, on, off, close. The open carries the clip; the
    // three that follow pass no data.
    for (uint16_t command : {MPR_CMD_OPEN_RECORD, MPR_CMD_RECORD_ON, MPR_CMD_RECORD_OFF, MPR_CMD_CLOSE_RECORD}) {
        gDone.clear();
        ASSERT_EQ(MPR_CONTROL(m, command, command == MPR_CMD_OPEN_RECORD ? 0 : 0xFFFFFFFFu,
                              command == MPR_CMD_OPEN_RECORD ? &c : nullptr, nullptr, mirrorDone, 0),
                  1u)
            << command;
        idles();
        ASSERT_EQ(gDone.size(), 1u) << command;
        EXPECT_EQ(gDone[0].result, MPR_OK) << command;
    }
    // Closing the recording through the mirror must take the clip off both players' lists.
    EXPECT_TRUE(clipNames(main).empty());
    EXPECT_TRUE(clipNames(backup).empty());
}

}  // namespace
