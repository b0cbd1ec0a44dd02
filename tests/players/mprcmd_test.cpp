// The command queue on the test kind, on pinned ticks: when a command
// starts (inside MPR_CONTROL, two idle steps after the one before it, at
// its start condition or its 10-second deadline), what the layer turns
// commands into before the driver sees them, Review, open-clip limits,
// the data commands, Abort and disposal, and completions that come late.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cpt.h"
#include "core/memory.h"
#include "core/smpte.h"
#include "platform/ticks.h"
#include "players/mpr.h"
#include "players/mpr_world.h"

namespace {

constexpr uint32_t kT0 = 100000;

struct MprQueue : ::testing::Test {
    MprWorld world;
    uint32_t id = 0;
    void SetUp() override
    {
        PLAT_TICKS_FIX(1, kT0);
        ASSERT_EQ(MPR_INIT(66), 1);
        id = MPR_DEVICE_CREATE(TEST_PSTR("Deck"), kTestKind, 0);
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(mprPlayer(id)->open);
    }
    void TearDown() override { PLAT_TICKS_FIX(0, 0); }
    MPR_DEVICE *dev() { return mprPlayer(id); }
    uint32_t send(uint16_t command, const void *data = nullptr, const MPR_WHEN *when = nullptr)
    {
        return MPR_CONTROL(id, command, 0, data, when, recordDone, 0);
    }
    size_t reached() const { return gTestKind.reached.size(); }
    void endCurrent(int32_t result = MPR_OK) { ASSERT_EQ(_MPR_DEV_CONTROL_END(dev(), result, 0, nullptr, 0), 1); }
};

TEST_F(MprQueue, ACommandStartsAtOnceOrTwoIdleStepsAfterTheOneBeforeItEnded)
{
    gTestKind.mode = kKeep;
    ASSERT_EQ(send(MPR_CMD_PLAY), 1u);
    EXPECT_EQ(reached(), 1u);   // inside MPR_CONTROL
    ASSERT_EQ(send(MPR_CMD_STOP), 1u);
    _MPR_IDLE(0);
    EXPECT_EQ(reached(), 1u);   // Play still runs
    endCurrent();
    ASSERT_EQ(gDone.size(), 1u);
    EXPECT_EQ(gDone[0].command, MPR_CMD_PLAY);
    _MPR_IDLE(0);               // puts Play back
    EXPECT_EQ(reached(), 1u);
    _MPR_IDLE(0);               // begins Stop
    ASSERT_EQ(reached(), 2u);
    EXPECT_EQ(gTestKind.reached[1].command, MPR_CMD_STOP);

    // A driver that ends inside its begin: the next command starts at once.
    endCurrent();
    _MPR_IDLE(0);
    gTestKind.mode = kEndAtOnce;
    send(MPR_CMD_FFD);
    send(MPR_CMD_STILL);
    ASSERT_EQ(reached(), 4u);
    EXPECT_EQ(gDone.size(), 4u);
    EXPECT_EQ(dev()->current, nullptr);
}

TEST_F(MprQueue, StartConditionsWaitForTheTimeOrThePositionAndNeverPastTenSeconds)
{
    gTestKind.mode = kEndAtOnce;
    // A time of day a minute ahead: it starts at the 10-second deadline.
    MPR_WHEN later{};
    CPT_GET(&later.when);
    CPT_ADD_FRAMES(&later.when, 60 * uint32_t(SMPTE_GETIT()->perSecond));
    send(MPR_CMD_PLAY, nullptr, &later);
    EXPECT_EQ(reached(), 0u);
    PLAT_TICKS_FIX(1, kT0 + 60 * MPR_START_DEADLINE_SECONDS - 1);
    _MPR_IDLE(0);
    EXPECT_EQ(reached(), 0u);
    PLAT_TICKS_FIX(1, kT0 + 60 * MPR_START_DEADLINE_SECONDS);
    _MPR_IDLE(0);
    ASSERT_EQ(reached(), 1u);

    // A time of day that has passed starts at once, and says so.
    TEST_FILED_MESSAGES();
    MPR_WHEN past{};
    CPT_GET(&past.when);
    CPT_SUB_FRAMES(&past.when, 50);
    send(MPR_CMD_STOP, nullptr, &past);
    EXPECT_EQ(reached(), 2u);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Command Executed 'When'"), std::string::npos);

    // The position of a player that does not exist: at once.
    MPR_WHEN nobody{};
    nobody.player = id + 100;
    nobody.value = 0x01000000;
    send(MPR_CMD_STILL, nullptr, &nobody);
    EXPECT_EQ(reached(), 3u);
}

TEST_F(MprQueue, ReviewGoesPlaysAndStillsAtTheEndLessTheStillLatency)
{
    ASSERT_EQ(SMPTE_SET_FORMAT(SMPTE_F_25), 1);
    dev()->setup.general.value[MPR_GS_STILL_LATENCY] = 0x00000005;   // 00:00:00:05
    gTestKind.mode = kEndAtOnce;
    const uint32_t review[4] = {0, 0, 0x00000500, 0x00000A00};   // from 00:00:05:00, still at 00:00:10:00
    EXPECT_EQ(MPR_CONTROL(id, MPR_CMD_REVIEW, 0, nullptr, nullptr, recordDone, 0), 0u);   // no data
    ASSERT_EQ(send(MPR_CMD_REVIEW, review), 1u);
    ASSERT_EQ(reached(), 2u);
    EXPECT_EQ(gTestKind.reached[0].command, MPR_CMD_GOTO);
    EXPECT_EQ(gTestKind.reached[0].position, 0x00000500u);
    EXPECT_EQ(gTestKind.reached[1].command, MPR_CMD_PLAY);
    EXPECT_TRUE(gDone.empty());   // Goto and Play carry no completion
    ASSERT_NE(dev()->queue, nullptr);
    EXPECT_EQ(dev()->queue->command, MPR_CMD_STILL);
    EXPECT_EQ(dev()->queue->when.player, id);
    EXPECT_EQ(dev()->queue->when.value, 0x00000914u);   // 00:00:09:20

    dev()->status.position = 0x00000913;
    PLAT_TICKS_FIX(1, kT0 + 60 * MPR_POSITION_TEST_SECONDS);
    _MPR_IDLE(0);
    EXPECT_EQ(reached(), 2u);
    dev()->status.position = 0x00000914;
    _MPR_IDLE(0);
    ASSERT_EQ(reached(), 3u);
    EXPECT_EQ(gTestKind.reached[2].command, MPR_CMD_STILL);
    ASSERT_EQ(gDone.size(), 1u);
    EXPECT_EQ(gDone[0].command, MPR_CMD_STILL);
}

TEST_F(MprQueue, TheLayerLimitsShuttleAndTurnsTimedPlayByCapability)
{
    gTestKind.mode = kEndAtOnce;
    const struct {
        float speed;
        bool given;
        float runs;
    } shuttles[] = {{250.0f, true, 100.0f}, {-1e9f, true, -100.0f}, {37.5f, true, 37.5f}, {0, false, 0}};
    for (const auto &c : shuttles) {
        SCOPED_TRACE(c.speed);
        gTestKind.reached.clear();
        send(MPR_CMD_SHUTTLE, c.given ? &c.speed : nullptr);
        ASSERT_EQ(reached(), 1u);
        EXPECT_EQ(gTestKind.reached[0].speed, c.runs);
    }
    const struct {
        uint32_t caps;
        uint16_t timedPlay;
    } timed[] = {{0, MPR_CMD_PLAY},
                 {MPR_CAP_TIMED_START, MPR_CMD_STILL},
                 {MPR_CAP_TIMED_PLAY, MPR_CMD_PLAY},
                 {MPR_CAP_TIMED_START | MPR_CAP_TIMED_PLAY, MPR_CMD_TIMED_PLAY}};
    const MPR_TIMED block{MPR_TIMED_F_START, {}, CPT{1, 2, 3, 4, 5}, 0};
    for (const auto &c : timed) {
        SCOPED_TRACE(c.caps);
        dev()->description.capabilities = c.caps;
        gTestKind.reached.clear();
        const float speed = 80.0f;
        send(MPR_CMD_PLAY, &speed);
        send(MPR_CMD_TIMED_PLAY, &block);
        send(MPR_CMD_TIMED_STILL, &block);
        ASSERT_EQ(reached(), 3u);
        EXPECT_EQ(gTestKind.reached[0].speed, 80.0f);
        EXPECT_EQ(gTestKind.reached[1].command, c.timedPlay);
        EXPECT_EQ(gTestKind.reached[1].speed, 0.0f);
        EXPECT_EQ(gTestKind.reached[2].command, MPR_CMD_TIMED_STILL);
    }
}

TEST_F(MprQueue, OpenClipsStopAtTheLimitAndReferencesSkipZeroAndMinusOne)
{
    gTestKind.mode = kEndAtOnce;
    dev()->description.maxPlayClips = 1;
    gMPRCLIPREF = 0xFFFFFFFEu;
    MPR_CLIPSPEC a{}, b{};
    STR_C2P("First", a.name);
    a.inPoint = 0x00000100;
    a.outPoint = 0x00000200;
    STR_C2P("Second", b.name);
    send(MPR_CMD_OPEN_PLAY, &a);
    send(MPR_CMD_OPEN_PLAY, &b);
    ASSERT_EQ(gDone.size(), 2u);
    EXPECT_EQ(gDone[0].result, MPR_OK);
    EXPECT_EQ(gDone[0].clipRef, 1u);   // not -1
    EXPECT_EQ(gDone[1].result, MPR_ERR_MAX_CLIPS);
    EXPECT_EQ(reached(), 1u);   // the refusal never reaches the kind
    uint8_t text[256];
    MPR_ERROR2TEXT(gDone[1].result, text);
    EXPECT_EQ(STR_TEXT(text), "Maximum number of open Clips reached");
    ASSERT_NE(dev()->clips, nullptr);
    EXPECT_EQ(dev()->clips->next, nullptr);
    EXPECT_EQ(STR_TEXT(dev()->clips->spec.name), "First");
    EXPECT_EQ(dev()->status.playCount, 1);
    EXPECT_EQ(dev()->status.play[0].ref, 1u);
    EXPECT_EQ(STR_TEXT(dev()->status.play[0].name), "First");
    EXPECT_EQ(dev()->status.play[0].outPoint, 0x00000200u);

    // -1 names the first open clip; closing it empties the summary.
    MPR_CONTROL(id, MPR_CMD_CLOSE_PLAY, 0xFFFFFFFFu, nullptr, nullptr, recordDone, 0);
    EXPECT_EQ(dev()->clips, nullptr);
    EXPECT_EQ(dev()->status.playCount, 0);

    // A kind that describes more than the status holds gets twenty.
    dev()->description.maxPlayClips = 30;
    gDone.clear();
    for (int i = 0; i < 21; i++) send(MPR_CMD_OPEN_PLAY, &a);
    ASSERT_EQ(gDone.size(), 21u);
    EXPECT_EQ(gDone[19].result, MPR_OK);
    EXPECT_EQ(gDone[20].result, MPR_ERR_MAX_CLIPS);
    EXPECT_EQ(dev()->status.playCount, MPR_OPEN_PLAY_MAX);
}

TEST_F(MprQueue, TheResultTextsNameTheirCodesAndEveryOtherIsAGeneralFailure)
{
    const struct {
        int32_t code;
        const char *text;
    } cases[] = {{-333, "Specified Clip not Open"},   {-332, "Specified Clip not Found"},
                 {-331, "SoundManager Failure"},      {-330, "VTR Failure"},
                 {-329, "CD Audio Failure"},          {-327, "Maximum number of open Clips reached"},
                 {-328, "General Failure"},           {-1, "General Failure"},
                 {-4000, "General Failure"}};
    for (const auto &c : cases) {
        uint8_t text[256];
        MPR_ERROR2TEXT(c.code, text);
        EXPECT_EQ(STR_TEXT(text), c.text) << c.code;
    }
    EXPECT_EQ(STR_TEXT(_MPR_DEV_GETCMDSTR(dev(), MPR_CMD_OPEN_RECORD)), "Deck - Open Clip (Record)");
    EXPECT_EQ(STR_TEXT(_MPR_DEV_GETCMDSTR(dev(), MPR_CMD_LIST_CLIPS)), "Deck - 20");
    EXPECT_EQ(STR_TEXT(_MPR_DEV_GETCMDSTR(dev(), MPR_CMD_NONE)), "Deck");
}

TEST_F(MprQueue, DataCommandsAreAnsweredAtOnceAndNeverComplete)
{
    void *block = MEM_COPY_MEM("clips", 6, MEM_F_ALLOC);
    gTestKind.selectors.clear();
    EXPECT_EQ(send(MPR_CMD_EMU_CLIPS, block), 0u);   // with a hook: 0
    EXPECT_EQ(MPR_CONTROL(id, MPR_CMD_EMU_CLIPS, 0, block, nullptr, nullptr, 0), 1u);
    MEM_DISPOSE_PTR(&block);
    ASSERT_NE(dev()->emuClips, nullptr);
    EXPECT_STREQ(static_cast<const char *>(dev()->emuClips), "clips");   // the layer's own copy
    // Added and removed lists are copied as well: the caller may free its block at once.
    void *added = MEM_COPY_MEM("added", 6, MEM_F_ALLOC);
    EXPECT_EQ(MPR_CONTROL(id, MPR_CMD_EMU_ADDED, 0, added, nullptr, nullptr, 0), 1u);
    MEM_DISPOSE_PTR(&added);
    ASSERT_NE(dev()->emuAdded, nullptr);
    EXPECT_STREQ(static_cast<const char *>(dev()->emuAdded), "added");
    EXPECT_EQ(gTestKind.selectors, (std::vector<int32_t>{MPR_SEL_EMU_CLIPS, MPR_SEL_EMU_CLIPS, MPR_SEL_EMU_ADDED}));
    EXPECT_TRUE(gTestKind.reached.empty());
    _MPR_IDLE(0);
    EXPECT_TRUE(gDone.empty());
}

TEST_F(MprQueue, AbortAndDisposalFailWhatWaitsAndALateCompletionIsIgnored)
{
    gTestKind.mode = kKeep;
    send(MPR_CMD_PLAY);
    send(MPR_CMD_STOP);
    send(MPR_CMD_FFD);
    // Abort refused by the driver: nothing changes.
    gTestKind.immediateAnswer = 0;
    EXPECT_EQ(send(MPR_CMD_ABORT), 0u);
    EXPECT_TRUE(gDone.empty());
    // Accepted: the queued fail in order, the running one is the driver's.
    gTestKind.immediateAnswer = 1;
    EXPECT_EQ(send(MPR_CMD_ABORT), 1u);
    ASSERT_EQ(gDone.size(), 2u);
    EXPECT_EQ(gDone[0].command, MPR_CMD_STOP);
    EXPECT_EQ(gDone[1].command, MPR_CMD_FFD);
    EXPECT_EQ(gDone[1].result, MPR_ERR_FAILED);
    EXPECT_EQ(dev()->queue, nullptr);
    ASSERT_NE(dev()->current, nullptr);

    // Disposal with Abort refused: the running one fails, the queued go silently.
    gDone.clear();
    send(MPR_CMD_REW);
    gTestKind.immediateAnswer = 0;
    MPR_DEVICE *gone = dev();
    MPR_ACTION *running = gone->current;
    ASSERT_EQ(MPR_DEVICE_REMOVE(id), 1);
    ASSERT_EQ(gDone.size(), 1u);
    EXPECT_EQ(gDone[0].command, MPR_CMD_PLAY);
    EXPECT_EQ(gDone[0].result, MPR_ERR_FAILED);
    // The driver's completion after the player went: ignored.
    EXPECT_EQ(_MPR_DEV_CONTROL_END(gone, MPR_OK, 0, nullptr, 0), 0);
    EXPECT_FALSE(_MPR_ACTION_EXISTS(running));
    EXPECT_EQ(gDone.size(), 1u);
    EXPECT_EQ(gTestKind.selectors.back(), MPR_SEL_CLOSE);
}

// A completion that removes its own player: at the end of a command and
// while the player's removal fails it.
void removeItsPlayer(uint32_t device, int32_t result, uint32_t command, uint32_t clipRef, void *data, uint32_t size,
                     uint32_t context)
{
    recordDone(device, result, command, clipRef, data, size, context);
    MPR_DEVICE_REMOVE(device);
}

TEST_F(MprQueue, ACompletionMayRemoveItsOwnPlayer)
{
    gTestKind.mode = kKeep;
    MPR_CONTROL(id, MPR_CMD_PLAY, 0, nullptr, nullptr, removeItsPlayer, 0);
    send(MPR_CMD_STOP);
    MPR_DEVICE *d = dev();
    EXPECT_EQ(_MPR_DEV_CONTROL_END(d, MPR_OK, 0, nullptr, 0), 1);
    EXPECT_EQ(mprPlayer(id), nullptr);
    // Play ended, then the removal's Abort failed Stop.
    ASSERT_EQ(gDone.size(), 2u);
    EXPECT_EQ(gDone[0].command, MPR_CMD_PLAY);
    EXPECT_EQ(gDone[1].command, MPR_CMD_STOP);
    _MPR_IDLE(0);

    const uint32_t other = MPR_DEVICE_CREATE(TEST_PSTR("Other"), kTestKind, 0);
    gTestKind.immediateAnswer = 0;
    MPR_CONTROL(other, MPR_CMD_PLAY, 0, nullptr, nullptr, removeItsPlayer, 0);
    EXPECT_EQ(MPR_DEVICE_REMOVE(other), 1);
    EXPECT_EQ(mprPlayer(other), nullptr);
    ASSERT_EQ(gDone.size(), 3u);
    EXPECT_EQ(gDone[2].result, MPR_ERR_FAILED);
}

}  // namespace
