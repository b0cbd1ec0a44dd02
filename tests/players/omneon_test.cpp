// Kind 17 (the media-server player over the network interface, whose
// requests are all refused), the media copier and kind 7 (MAV-70).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mpr_world.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"
#include "players/omneon.h"

namespace omneon_test {

// Tests two player kinds and a copier that carry out little or nothing, without a server to talk
// to. Players are made from settings by start(), and run() issues one command and idles until its
// completion is in gDone. Where a server's reports are needed, the test calls the event callback
// itself with the player's address and reads the device's fields right after. Each kind number
// also serves as its player's device id.
constexpr uint32_t kOmneonPlayer = 17, kMavPlayer = 7;

struct Omneon : ::testing::Test {
    MprWorld world;
    void SetUp() override { MPR_KINDS_REGISTER(); }
    void TearDown() override
    {
        MPR_KILL();
        // Reading the filed messages also empties them, so a message from one test is not found by
        // the next.
        TEST_FILED_MESSAGES();
    }
    static MPR_DEVICE *start(uint16_t kind, uint32_t id, std::vector<CP_SETREC_OP> more = {})
    {
        // Null therefore has two causes for the caller: the settings record was not registered, or
        // the player did not open.
        if (CP_SETREC_REGISTER(&gcMPR_DEVICE_SETREC) != 1) return nullptr;
        const std::string at = "MPR Device Setup[0].";
        std::vector<CP_SETREC_OP> ops = {{CP_SETREC_OP_SET, at + "kind=" + std::to_string(kind)},
                                         {CP_SETREC_OP_SET, at + "deviceId=" + std::to_string(id)}};
        // Callers give only the field, and the entry is put in front: "omneonPlayer=Play 2"
        // becomes "MPR Device Setup[0].omneonPlayer=Play 2".
        for (CP_SETREC_OP &o : more) ops.push_back({o.op, at + o.arg});
        return MPR_TEST_START_FROM_SETTINGS(ops, id);
    }
    static int32_t run(uint32_t id, uint16_t command, uint32_t clipRef = 0, const void *data = nullptr)
    {
        // Emptied first, so gDone[0] can only be this command's completion. A result of 1 stands
        // for a request not taken or one still without completion after 20 idle rounds.
        gDone.clear();
        if (MPR_CONTROL(id, command, clipRef, data, nullptr, recordDone, 0) != 1) return 1;
        for (int i = 0; i < 20 && gDone.empty(); i++) _MPR_IDLE(0);
        return gDone.empty() ? 1 : gDone[0].result;
    }
};

TEST_F(Omneon, EveryRequestIsRefusedAndNothingIsReportedAfter)
{
    EXPECT_EQ(start(kOmneonPlayer, kOmneonPlayer), nullptr) << "without names the link does not open";
    // Clears away the failed attempt, as the next start uses the same entry and device id.
    MPR_KILL();
    MPR_DEVICE *d = start(kOmneonPlayer, kOmneonPlayer,
                          {{CP_SETREC_OP_SET, "omneonDirector=10.0.0.9"}, {CP_SETREC_OP_SET, "omneonPlayer=Play 2"}});
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(STR_TEXT(d->description.kindText), "Omneon via Network API");
    EXPECT_EQ(STR_TEXT(d->setup.kindArea + OMNEON_PREFS_SERVER), "10.0.0.9");
    MPR_CLIPSPEC clip{};
    clip.flags = MPR_CLIP_F_NAME;
    STR_C2P("Testclip", clip.name);
    for (uint16_t command : {MPR_CMD_PLAY, MPR_CMD_STOP, MPR_CMD_LIST_CLIPS, MPR_CMD_STEP})
        EXPECT_EQ(run(kOmneonPlayer, command), MPR_ERR_CLIP_NOT_OPEN) << command;
    EXPECT_EQ(run(kOmneonPlayer, MPR_CMD_KIND_29), MPR_OK);
    // Idles on after the last completion, so that a late report of a clip would have time to show
    // before the lists are checked.
    for (int i = 0; i < 20; i++) _MPR_IDLE(0);
    EXPECT_TRUE(d->pendingAdded.empty()) << "a refused request adds no clip";
    EXPECT_TRUE(d->pendingRemoved.empty());
}

TEST_F(Omneon, TheServersReportsBecomeThePlayersStatus)
{
    MPR_DEVICE *d = start(kOmneonPlayer, kOmneonPlayer,
                          {{CP_SETREC_OP_SET, "omneonDirector=D"}, {CP_SETREC_OP_SET, "omneonPlayer=P"}});
    ASSERT_NE(d, nullptr);
    const auto uptr = reinterpret_cast<uintptr_t>(d);
    const uint8_t can[2] = {1, 1};
    // The last argument is the device's address as an integer; the callback finds the player
    // through it, so no link is needed and the first argument can be null.
    _MPR_DEV_CONTROL_OMNEON_CALLBACK(nullptr, OMNEON_EVENT_OPENED, 0, 0, can, 0, 0, uptr);
    EXPECT_EQ(d->description.maxPlayClips, 20u);
    EXPECT_EQ(d->description.capabilities, 0x1DE7u);
    EXPECT_EQ(d->description.recordBits, 0x25u);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[MPR OMNEON] Player Open"), std::string::npos);

    const struct {
        int32_t state;
        uint32_t bit;
    } states[] = {{0, MPR_TR_IDLE}, {1, MPR_TR_STILL}, {2, MPR_TR_PLAYING}, {4, MPR_TR_RECORDING},
                  {5, MPR_TR_SHUTTLE}, {6, MPR_TR_STILL}};
    // The whole transport word is compared, so each state must replace the bits of the one before
    // and not add to them. States 1 and 6 both end as still.
    for (const auto &s : states) {
        _MPR_DEV_CONTROL_OMNEON_CALLBACK(nullptr, OMNEON_EVENT_STATE, s.state, 0, nullptr, 0, 0, uptr);
        EXPECT_EQ(d->status.transport, s.bit) << s.state;
    }
    // The order of the three words is position, start, end; distinct values make a mix-up visible.
    const uint32_t times[3] = {mprTc(1, 0, 0, 5), mprTc(1, 0, 0, 0), mprTc(1, 0, 10, 0)};
    _MPR_DEV_CONTROL_OMNEON_CALLBACK(nullptr, OMNEON_EVENT_TIMES, 0, 0, times, 0, 0, uptr);
    EXPECT_EQ(d->status.position, times[0]);
    EXPECT_EQ(d->status.start, times[1]);
    EXPECT_EQ(d->status.end, times[2]);

    uint8_t entry[OMNEON_LIST_ENTRY_SIZE] = {0};
    STR_C2P("News", entry);
    const uint32_t duration = mprTc(0, 1, 0, 0);
    // A list entry has the name as a length-prefixed string at its start and the duration at byte
    // 64, in host byte order. The duration becomes the clip's out point.
    memcpy(entry + 64, &duration, 4);
    _MPR_DEV_CONTROL_OMNEON_CALLBACK(nullptr, OMNEON_EVENT_CLIP_ADDED, 0, 0, entry, 0, 0, uptr);
    ASSERT_EQ(d->pendingAdded.size(), 1u);
    EXPECT_EQ(STR_TEXT(d->pendingAdded[0].name), "News");
    EXPECT_EQ(d->pendingAdded[0].outPoint, duration);
    EXPECT_EQ(d->pendingAdded[0].timeFlags, 3u);
    _MPR_DEV_CONTROL_OMNEON_CALLBACK(nullptr, OMNEON_EVENT_CLIP_REMOVED, 0, 0, entry, 0, 0, uptr);
    ASSERT_EQ(d->pendingRemoved.size(), 1u);
    EXPECT_EQ(STR_TEXT(d->pendingRemoved[0].name), "News");
}

TEST_F(Omneon, TheMediaCopierHandsOutHandlesAndCopiesNothing)
{
    uint32_t a = OMNEON_MEDIA_COPIER_NEW(), b = OMNEON_MEDIA_COPIER_NEW();
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(OMNEON_MEDIA_COPIER_ADD_TRACK(a, nullptr), 0);
    EXPECT_EQ(OMNEON_MEDIA_COPIER_COPY_TO(a, nullptr), 0);
    // Dispose takes the handle's address and sets it to 0, so the caller is not left with a stale
    // number.
    OMNEON_MEDIA_COPIER_DISPOSE(&a);
    OMNEON_MEDIA_COPIER_DISPOSE(&b);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 0u);
    // A link without a director or a player name does not open.
    uint8_t prefs[OMNEON_PREFS_SIZE];
    OMNEON_INIT_PREFS(prefs);
    EXPECT_EQ(STR_TEXT(prefs + OMNEON_PREFS_SERVER), "Director");
    // A zero length byte makes the player name empty while the default server name stays, so the
    // missing name alone must keep the link from opening.
    prefs[OMNEON_PREFS_PLAYER] = 0;
    EXPECT_EQ(OMNEON_PLR_OPEN(prefs, nullptr, 0), nullptr);
}

TEST_F(Omneon, MavSeventyEndsCommandsOnOpenClipsWithNothingDone)
{
    MPR_DEVICE *d = start(7, kMavPlayer);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(STR_TEXT(d->description.kindText), "MAV-70");
    EXPECT_EQ(d->description.capabilities, 0x63u);
    // With no clip open, Play ends with clip-not-open. Opening one fails as well, because a limit
    // of zero clips is already reached by the first.
    EXPECT_EQ(run(kMavPlayer, MPR_CMD_PLAY), MPR_ERR_CLIP_NOT_OPEN);
    MPR_CLIPSPEC clip{};
    clip.flags = MPR_CLIP_F_NAME;
    STR_C2P("Spot", clip.name);
    EXPECT_EQ(run(kMavPlayer, MPR_CMD_OPEN_PLAY, 0, &clip), MPR_ERR_MAX_CLIPS) << "it describes no open clips";
}

}  // namespace omneon_test
