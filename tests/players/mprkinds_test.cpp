// The kinds that need no device: the simulation player moving with a
// fixed wall clock (speeds, limits, following another player, the medium
// and its eject, record clips), the human-operated VTR with a stand-in for
// the window storey's question window, and the still player.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/calendar.h"
#include "core/cpt.h"
#include "core/memory.h"
#include "core/tools.h"
#include "platform/ticks.h"
#include "platform/wallclock.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
#include "players/mpr_world.h"
#include "players/mprstat.h"

namespace {

constexpr int64_t kTen = 1798538400;   // 2026-12-29 (a Tuesday) 10:00:00 UTC, read with no offset
// The tick clock's fixed start. Motion in these tests follows the wall clock set by at(), while
// the eject delay follows this one, so a test can move either without the other.
constexpr uint32_t kKindsT0 = 300000;
// These three kinds are given by number. This one is driven by the simulation like
// MPR_KIND_SIMULATION, but holds open clips, which the plain simulation refuses.
constexpr uint16_t kKindSimClips = 30;
constexpr uint16_t kKindHuman = 15;
constexpr uint16_t kKindStill = 4;

// The wall clock `frame` frames (25 a second) after 10:00:00, read into the
// core's last clock reading.
void at(int64_t frame)
{
    // One frame at 25 a second is 40000 microseconds, so frame 30 gives kTen + 1 second and 5 *
    // 40000 = 200000 microseconds. Frames count from 10:00:00, not from the last call, so a test
    // must pass running totals.
    PLAT_WALLCLOCK_FIX(1, kTen + frame / 25, int32_t(frame % 25) * 40000, 0);
    CPT_GET(nullptr);
}

// The tests share this setup: both clocks stand still until a test moves them, a command goes in
// through run() or MPR_CONTROL, and _MPR_IDLE does the work that depends on time. After a clock
// change, a position is therefore read only once an idle pass has run.
struct MprKinds : ::testing::Test {
    MprWorld world;
    void SetUp() override
    {
        // Both clocks are fixed and the kinds registered before MPR_INIT, so the layer starts on
        // known times with its kinds in place. The day names end up in the "Tue" of the
        // human-operated VTR's question title.
        PLAT_TICKS_FIX(1, kKindsT0);
        _DTU_INIT();   // the day names, as the core's start reads them
        at(0);
        MPR_KINDS_REGISTER();
        ASSERT_EQ(MPR_INIT(66), 1);
    }
    void TearDown() override
    {
        // A first argument of 0 lets go of the clocks that SetUp fixed, so the fixed times do not
        // reach tests that run later in the same process.
        PLAT_TICKS_FIX(0, 0);
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
        TEST_FILED_MESSAGES();
    }
    // Uses EXPECT because gtest's ASSERT macros need a function returning void. A failed creation
    // is reported here, but the calling test goes on with the id it gets.
    uint32_t make(const char *name, uint16_t kind)
    {
        const uint32_t id = MPR_DEVICE_CREATE(TEST_PSTR(name), kind, 0);
        EXPECT_NE(id, 0u);
        EXPECT_TRUE(mprPlayer(id) && mprPlayer(id)->open);
        return id;
    }
    // Returns the player's live status, not a copy: tests also write through it to place a player.
    // The id must belong to an existing player, since the lookup's result is dereferenced
    // directly.
    MPR_STATUS &status(uint32_t id) { return mprPlayer(id)->status; }
    // One command, its end read from the completion.
    int32_t run(uint32_t id, uint16_t command, const void *data = nullptr, uint32_t clipRef = 0)
    {
        // The count taken before the command tells a new completion from an older one still in
        // gDone. A result of 1 means that the command was refused or that nothing had completed
        // after one idle pass.
        const size_t before = gDone.size();
        if (!MPR_CONTROL(id, command, clipRef, data, nullptr, recordDone, 0)) return 1;
        _MPR_IDLE(0);
        return gDone.size() > before ? gDone.back().result : 1;
    }
};

TEST_F(MprKinds, SimulationMovesAtItsSpeedAndStopsAtItsLimitsShowingIdle)
{
    const uint32_t id = make("Sim", MPR_KIND_SIMULATION);
    // No limits were sent yet, so the default end is what the FFD below runs into.
    EXPECT_EQ(status(id).end, mprTc(23, 59, 59, 24)) << "an end limit never set: the day's last frame";

    // FFD: sixteen times normal speed, then the end limit, idle.
    ASSERT_EQ(run(id, MPR_CMD_FFD), MPR_OK);
    EXPECT_EQ(status(id).transport, MPR_TR_SHUTTLE);
    EXPECT_EQ(status(id).second, mprTc(10, 0, 0, 0)) << "the moment the motion began";
    // 25 frames at sixteen times normal speed are 400 frames, which is 16 seconds.
    at(25);
    _MPR_IDLE(0);
    EXPECT_EQ(status(id).position, mprTc(0, 0, 16, 0));
    // 5400 seconds at sixteen times normal speed are 86400, a whole day. The extra second carries
    // the motion past the last frame, so the position must be held at the limit and not wrap to
    // zero.
    at(25 * 5400 + 25);
    _MPR_IDLE(0);
    EXPECT_EQ(status(id).position, mprTc(23, 59, 59, 24));
    EXPECT_EQ(status(id).transport, MPR_TR_IDLE);

    // Rew from 10 s stops at a start limit of 5 s.
    MPR_POSITION limits{};
    // The flags say which fields count: here the start limit and the current position, sent
    // together so that Rew has five seconds of room.
    limits.flags = MPR_POS_F_START | MPR_POS_F_POSITION;
    limits.start = mprTc(0, 0, 5, 0);
    limits.position = mprTc(0, 0, 10, 0);
    ASSERT_EQ(run(id, MPR_CMD_SET_LIMITS, &limits), MPR_OK);
    ASSERT_EQ(run(id, MPR_CMD_REW), MPR_OK);
    // Rew began at frame 25 * 5400 + 25, so five frames have passed: 250 - 5 * 16 = 170 frames, or
    // 6 seconds and 20 frames.
    at(25 * 5400 + 25 + 5);
    _MPR_IDLE(0);
    EXPECT_EQ(status(id).position, mprTc(0, 0, 6, 20)) << "80 frames back in 5";
    // Now 25 frames after Rew began, the motion would have gone 400 frames back from 250. It is
    // held at the start limit, frame 125.
    at(25 * 5400 + 50);
    _MPR_IDLE(0);
    EXPECT_EQ(status(id).position, mprTc(0, 0, 5, 0));
    EXPECT_EQ(status(id).transport, MPR_TR_IDLE);

    // Shuttle 50: four frames a frame; -25: one frame back a frame; 0: still.
    struct Shuttle {
        float speed;
        int64_t frames;
        uint32_t position;
        uint32_t transport;
    };
    // Each row starts from the position the row before left, so their order matters: 125 + 10 * 4
    // = 165 frames (6:15), then 165 - 15 = 150 (6:00), then no movement.
    const Shuttle shuttles[] = {
        {50.0f, 10, mprTc(0, 0, 6, 15), MPR_TR_SHUTTLE},
        {-25.0f, 15, mprTc(0, 0, 6, 0), MPR_TR_SHUTTLE},
        {0.0f, 10, mprTc(0, 0, 6, 0), MPR_TR_STILL},
    };
    // Carries on from the last at() above and only grows, so each step measures just the frames
    // added since the command before it.
    int64_t clock = 25 * 5400 + 50;
    for (const Shuttle &s : shuttles) {
        SCOPED_TRACE(s.speed);
        ASSERT_EQ(run(id, MPR_CMD_SHUTTLE, &s.speed), MPR_OK);
        at(clock += s.frames);
        _MPR_IDLE(0);
        EXPECT_EQ(status(id).position, s.position);
        EXPECT_EQ(status(id).transport, s.transport);
    }

    // Play at normal speed; Step; Goto keeping play; Stop shows idle.
    ASSERT_EQ(run(id, MPR_CMD_PLAY), MPR_OK);
    at(clock += 25);
    _MPR_IDLE(0);
    EXPECT_EQ(status(id).position, mprTc(0, 0, 7, 0));
    // Step is read straight after its completion with the clock unmoved, so the three frames come
    // from the command itself and not from playing on.
    const uint16_t step = 3;
    ASSERT_EQ(run(id, MPR_CMD_STEP, &step), MPR_OK);
    EXPECT_EQ(status(id).position, mprTc(0, 0, 7, 3));
    MPR_POSITION go{};
    go.flags = MPR_POS_F_POSITION | MPR_POS_F_KEEP_PLAYING;
    go.position = mprTc(0, 1, 0, 0);
    ASSERT_EQ(run(id, MPR_CMD_GOTO, &go), MPR_OK);
    EXPECT_EQ(status(id).transport, MPR_TR_PLAYING);
    // The two frames past the target show that play really continued from the new position, beyond
    // the transport merely saying so.
    at(clock += 2);
    _MPR_IDLE(0);
    EXPECT_EQ(status(id).position, mprTc(0, 1, 0, 2));
    ASSERT_EQ(run(id, MPR_CMD_STOP), MPR_OK);
    EXPECT_EQ(status(id).transport, MPR_TR_IDLE);
    // Commands outside its table are failed by the layer.
    EXPECT_EQ(run(id, MPR_CMD_TIMED_STILL), MPR_ERR_FAILED);
    EXPECT_EQ(run(id, MPR_CMD_GET_PROPERTY), MPR_ERR_FAILED);
}

TEST_F(MprKinds, AFollowingSimulationShowsTheOtherPlayersPositionPlusItsOffsetWhilePlaying)
{
    const uint32_t lead = make("Lead", MPR_KIND_SIMULATION), follower = make("Follower", MPR_KIND_SIMULATION);
    // Follow takes eight bytes: the id of the player to follow, then a signed offset in frames,
    // both in the machine's own byte order.
    uint8_t follow[8];
    const int32_t offset = 2;
    memcpy(follow, &lead, 4);
    memcpy(follow + 4, &offset, 4);
    ASSERT_EQ(run(follower, MPR_CMD_FOLLOW, follow), MPR_OK);
    ASSERT_EQ(run(follower, MPR_CMD_PLAY), MPR_OK);
    // The leader is placed by hand and never plays, so the follower's 20:02 can only be the
    // leader's 20:00 plus the offset of 2.
    status(lead).position = mprTc(0, 0, 20, 0);
    at(100);   // its own motion would give 00:00:04:00
    _MPR_IDLE(0);
    EXPECT_EQ(status(follower).position, mprTc(0, 0, 20, 2));
    ASSERT_EQ(run(follower, MPR_CMD_STILL), MPR_OK);
    // The leader jumps on, but the follower was put in still first and must keep the 20:02 it last
    // showed.
    status(lead).position = mprTc(0, 0, 30, 0);
    at(200);
    _MPR_IDLE(0);
    EXPECT_EQ(status(follower).position, mprTc(0, 0, 20, 2)) << "standing on its own";
}

// Completions that own the data of Close Clip (Record) free it.
std::vector<MPR_CLIPSPEC> sClosed;
void closedDone(uint32_t device, int32_t result, uint32_t command, uint32_t clipRef, void *data, uint32_t size,
                uint32_t context)
{
    if (command == MPR_CMD_CLOSE_RECORD && data) {
        EXPECT_EQ(size, sizeof(MPR_CLIPSPEC));
        // The record is copied before recordDone is called, because the data is gone after that.
        sClosed.push_back(*static_cast<MPR_CLIPSPEC *>(data));
    }
    recordDone(device, result, command, clipRef, data, size, context);   // frees it
}

TEST_F(MprKinds, RecordingSetsTheClipsPointsAndClosingEjectsTheMedium)
{
    // The list lives outside the fixture, so entries from an earlier test or a repeated run would
    // spoil the count below.
    sClosed.clear();
    const uint32_t id = make("Rec", kKindSimClips);
    MPR_CLIPSPEC take{};
    STR_C2P("Take", take.name);
    // Only an out point is given at opening. It acts as the longest length, logged as "Max", and
    // is replaced by the real out point at closing.
    take.timeFlags = MPR_CLIP_T_OUT;
    take.outPoint = mprTc(0, 0, 10, 0);
    ASSERT_EQ(run(id, MPR_CMD_OPEN_RECORD, &take), MPR_OK);
    // The reference comes from the Open completion and must be read before another command adds
    // its own; the record commands below need it to name the clip.
    const uint32_t ref = gDone.back().clipRef;
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("\"Take\"\" Max: 00:00:10:00 @ Rec"), std::string::npos) << log;
    at(50);
    ASSERT_EQ(run(id, MPR_CMD_RECORD_ON, nullptr, ref), MPR_OK);
    EXPECT_EQ(status(id).transport, MPR_TR_RECORDING);
    at(75);
    _MPR_IDLE(0);
    EXPECT_EQ(status(id).position, mprTc(0, 0, 1, 0)) << "counted from 0 since Record On";
    ASSERT_EQ(run(id, MPR_CMD_RECORD_OFF, nullptr, ref), MPR_OK);
    // Sent directly because run() passes recordDone, and the clip must be copied by closedDone
    // before it is freed.
    ASSERT_EQ(MPR_CONTROL(id, MPR_CMD_CLOSE_RECORD, ref, nullptr, nullptr, closedDone, 0), 1u);
    _MPR_IDLE(0);
    ASSERT_EQ(sClosed.size(), 1u);
    EXPECT_EQ(sClosed[0].timeFlags, MPR_CLIP_T_IN | MPR_CLIP_T_OUT);
    // The points are times of day, not positions: recording went on at frame 50 (10:00:02:00) and
    // off at frame 75 (10:00:03:00), while the position counted up from zero.
    EXPECT_EQ(sClosed[0].inPoint, mprTc(10, 0, 2, 0));
    EXPECT_EQ(sClosed[0].outPoint, mprTc(10, 0, 3, 0));
    EXPECT_EQ(status(id).recordCount, 0u);
    EXPECT_TRUE(status(id).deviceState & MPR_DS_NO_MEDIUM);

    // Eject clears the medium bit ten seconds later; Play at once.
    ASSERT_EQ(run(id, MPR_CMD_EJECT), MPR_OK);
    // Ticks run at 60 a second and have stood at kKindsT0 since SetUp, so 599 ticks is the last
    // moment without the medium and 600 the first with it.
    PLAT_TICKS_FIX(1, kKindsT0 + 60 * 10 - 1);
    _MPR_IDLE(0);
    EXPECT_TRUE(status(id).deviceState & MPR_DS_NO_MEDIUM);
    PLAT_TICKS_FIX(1, kKindsT0 + 60 * 10);
    _MPR_IDLE(0);
    EXPECT_FALSE(status(id).deviceState & MPR_DS_NO_MEDIUM);
    // Closing again, with no clip named, takes the medium out once more so that Play can be tried.
    // The bit is set within the call, before any idle pass.
    ASSERT_EQ(MPR_CONTROL(id, MPR_CMD_CLOSE_RECORD, 0, nullptr, nullptr, closedDone, 0), 1u);
    EXPECT_TRUE(status(id).deviceState & MPR_DS_NO_MEDIUM);
    _MPR_IDLE(0);
    ASSERT_EQ(run(id, MPR_CMD_PLAY), MPR_OK);
    EXPECT_FALSE(status(id).deviceState & MPR_DS_NO_MEDIUM);
}

TEST_F(MprKinds, SimulationOpensClipsOnlyAsAClipPlayerAndLogsWhatItDoes)
{
    const uint32_t vtr = make("Vtr", MPR_KIND_SIMULATION), clips = make("Clips", kKindSimClips);
    MPR_CLIPSPEC c{};
    STR_C2P("Intro", c.name);
    c.flags = MPR_CLIP_F_NAME | MPR_CLIP_F_SELECTION;
    c.timeFlags = MPR_CLIP_T_IN;
    c.inPoint = mprTc(0, 0, 3, 0);
    EXPECT_EQ(run(vtr, MPR_CMD_OPEN_PLAY, &c), MPR_ERR_FAILED) << "a VTR keeps no open clips";
    TEST_FILED_MESSAGES();
    ASSERT_EQ(run(clips, MPR_CMD_OPEN_PLAY, &c), MPR_OK);
    // Opening a clip for play cues the player at the clip's in point, here 3 seconds.
    EXPECT_EQ(status(clips).position, mprTc(0, 0, 3, 0));
    EXPECT_EQ(status(clips).playCount, 1u);
    const std::string log = TEST_FILED_MESSAGES();
    for (const char *line : {"Simulation VTR: Open for Play", "Intro", "Clips"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    ASSERT_EQ(run(clips, MPR_CMD_SELECT, nullptr, gDone.back().clipRef), MPR_OK);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Simulation VTR: Clip Select"), std::string::npos);

    MPR_DESCRIPTION d;
    ASSERT_EQ(MPR_DESCRIBE(vtr, &d), 1);
    EXPECT_EQ(STR_TEXT(d.kindText), "Simulation Player/Recorder");
    // The exact values pin the whole set, so a capability added or lost fails here. The clip
    // player below has a different set from the VTR.
    EXPECT_EQ(d.capabilities, 0x5C5u);
    EXPECT_EQ(d.features & MPR_FEAT_EJECT, MPR_FEAT_EJECT);
    ASSERT_EQ(MPR_DESCRIBE(clips, &d), 1);
    EXPECT_EQ(d.capabilities, 0x425u);
    EXPECT_EQ(d.recordBits, MPR_REC_RECORDS | MPR_REC_OPEN_CLIPS);
    EXPECT_EQ(d.maxPlayClips, 20u);

    // A virtual player keeps only what its masks let through.
    const uint32_t v = MPR_VIRTUAL_CREATE(TEST_PSTR("Virtual"), nullptr, 0, 65, 0);
    ASSERT_EQ(MPR_DESCRIBE(v, &d), 1);
    EXPECT_EQ(d.capabilities, uint32_t(MPR_CAP_PLAY | MPR_CAP_REWIND));
    EXPECT_EQ(d.recordBits, 0u);
    // Any kind with the simulation flag is driven by it, as a VTR for kind 6.
    MPR_DEVICE_SETUP s{};
    s.kind = MPR_KIND_TAPE;
    s.flags = MPR_SETUP_F_SIMULATION;
    s.deviceId = _MPR_NEW_DEVICE_ID();
    // Creating and opening are separate steps here, and commands are sent only after the open. The
    // capabilities match those of the simulation VTR above, which shows the flag, not the tape
    // kind, chose the driver.
    MPR_DEVICE *tape = _MPR_DEV_CREATE_ONE(&s, 0, 0, 0);
    ASSERT_NE(tape, nullptr);
    ASSERT_EQ(_MPR_DEV_OPEN(tape), 1);
    EXPECT_EQ(tape->description.capabilities, 0x5C5u);
    EXPECT_EQ(run(s.deviceId, MPR_CMD_PLAY), MPR_OK);
}

// The window storey's question window, as a test holds it: what was asked,
// and the actions still waiting for their answer.
struct Question {
    MPR_DEVICE *device;
    MPR_ACTION *action;
    std::string title, text;
};
std::vector<Question> sAsked;
bool sWindowOpens;
std::vector<int16_t> sSounds;

// The expected 1 means that the action was still waiting; a second answer to the same one gives 0.
void answer(size_t i, int32_t how) { EXPECT_EQ(_MPR_DEV_HUMAN_ANSWER(sAsked[i].action, sAsked[i].device, how), 1); }

TEST_F(MprKinds, TheHumanOperatedVtrAsksAndEndsEachCommandWithTheOperatorsAnswer)
{
    const uint32_t id = make("Human", kKindHuman);
    // Two minutes of latency, set by the kind itself, leave a person time to act.
    EXPECT_EQ(mprPlayer(id)->setup.general.value[MPR_GS_PLAY_LATENCY], mprTc(0, 2, 0, 0));
    EXPECT_EQ(mprPlayer(id)->description.general.value[MPR_GS_REC_STOP_LATENCY], mprTc(0, 2, 0, 0));
    EXPECT_EQ(STR_TEXT(mprPlayer(id)->description.kindText), "VTR Operated by a Human being");
    // No window storey: the command fails.
    EXPECT_EQ(run(id, MPR_CMD_PLAY), MPR_ERR_FAILED);

    sAsked.clear();
    sSounds.clear();
    sWindowOpens = true;
    const CP_TOOLS_HANDLERS tools = gCP_TOOLS_HANDLERS;
    gCP_TOOLS_HANDLERS.playSound = [](int16_t sound) -> int32_t {
        sSounds.push_back(sound);
        return 1;
    };
    gMPR_UI_HANDLERS.humanAsk = [](MPR_DEVICE *d, MPR_ACTION *a, const uint8_t *title, const uint8_t *text) -> int32_t {
        if (!sWindowOpens) return 0;
        sAsked.push_back({d, a, STR_TEXT(title), STR_TEXT(text)});
        return 1;
    };
    gMPR_UI_HANDLERS.humanClose = [](MPR_DEVICE *d) {
        // Questions already answered may still be in the list; answering them again does nothing
        // and the 0 is ignored. An answer must not lead to a new question here, since adding to
        // the list would break the loop.
        for (const Question &q : sAsked)
            if (q.device == d) _MPR_DEV_HUMAN_ANSWER(q.action, q.device, MPR_HUMAN_CLOSED);
    };
    struct Ask {
        uint16_t command;
        const char *text;
        int32_t how;
        int32_t result;
        uint32_t transport;
    };
    // The rows run in order on one player. The transport changes only on MPR_HUMAN_DONE: after a
    // failed STOP the player still shows PLAYING, and after a closed window it still shows STILL.
    const Ask asks[] = {
        {MPR_CMD_PLAY, "Please put the VTR in PLAY mode...", MPR_HUMAN_DONE, MPR_OK, MPR_TR_PLAYING},
        {MPR_CMD_STOP, "Please put the VTR in STOP mode...", MPR_HUMAN_FAILED, MPR_ERR_VTR, MPR_TR_PLAYING},
        {MPR_CMD_STILL, "Please put the VTR in PAUSE mode...", MPR_HUMAN_DONE, MPR_OK, MPR_TR_STILL},
        {MPR_CMD_STOP, "Please put the VTR in STOP mode...", MPR_HUMAN_CLOSED, MPR_ERR_FAILED, MPR_TR_STILL},
        {MPR_CMD_STOP, "Please put the VTR in STOP mode...", MPR_HUMAN_DONE, MPR_OK, MPR_TR_IDLE},
    };
    for (const Ask &a : asks) {
        SCOPED_TRACE(a.text);
        sAsked.clear();
        const size_t done = gDone.size();
        ASSERT_EQ(MPR_CONTROL(id, a.command, 0, nullptr, nullptr, recordDone, 0), 1u);
        // The question is asked within MPR_CONTROL, before any idle pass.
        ASSERT_EQ(sAsked.size(), 1u);
        EXPECT_EQ(sAsked[0].title, "Human Operated VTR Request [10:00:00 - Tue 29/12]");
        EXPECT_EQ(sAsked[0].text, a.text);
        _MPR_IDLE(0);
        EXPECT_EQ(gDone.size(), done) << "busy until answered";
        answer(0, a.how);
        // The answer itself ends the command: the completion has come without another idle pass.
        ASSERT_EQ(gDone.size(), done + 1);
        EXPECT_EQ(gDone.back().result, a.result);
        EXPECT_EQ(status(id).transport, a.transport);
        EXPECT_EQ(_MPR_DEV_HUMAN_ANSWER(sAsked[0].action, sAsked[0].device, MPR_HUMAN_DONE), 0) << "answered once";
        _MPR_IDLE(0);
    }
    // One sound for each of the five questions. Checked before the Abort part, which asks a sixth.
    EXPECT_EQ(sSounds, std::vector<int16_t>(5, 4200));

    // Abort closes the open question: its command ends with -1.
    sAsked.clear();
    ASSERT_EQ(MPR_CONTROL(id, MPR_CMD_PLAY, 0, nullptr, nullptr, recordDone, 0), 1u);
    // Abort goes through humanClose, which answers the waiting PLAY as closed. Abort has no
    // completion of its own here, so the last entry in gDone is PLAY's.
    ASSERT_EQ(MPR_CONTROL(id, MPR_CMD_ABORT, 0, nullptr, nullptr, nullptr, 0), 1u);
    EXPECT_EQ(gDone.back().command, MPR_CMD_PLAY);
    EXPECT_EQ(gDone.back().result, MPR_ERR_FAILED);
    _MPR_IDLE(0);
    // A window that cannot be made, and a command it does not ask: failed.
    sWindowOpens = false;
    EXPECT_EQ(run(id, MPR_CMD_STILL), MPR_ERR_FAILED);
    sWindowOpens = true;
    // The window would open this time, so the failure comes from the command having no question
    // and not from the handler.
    EXPECT_EQ(run(id, MPR_CMD_FFD), MPR_ERR_FAILED);
    gCP_TOOLS_HANDLERS = tools;
}

TEST_F(MprKinds, TheStillPlayerEndsEveryCommandAtOnceAndHoldsNoClip)
{
    const uint32_t id = make("Still", kKindStill);
    MPR_CLIPSPEC c{};
    STR_C2P("Card", c.name);
    // With room for no clips, the first open already exceeds the maximum. Play and Goto then fail
    // for want of an open clip, Goto even before its missing position matters.
    EXPECT_EQ(run(id, MPR_CMD_OPEN_PLAY, &c), MPR_ERR_MAX_CLIPS);
    EXPECT_EQ(run(id, MPR_CMD_PLAY), MPR_ERR_CLIP_NOT_OPEN);
    EXPECT_EQ(run(id, MPR_CMD_GOTO), MPR_ERR_CLIP_NOT_OPEN);
    MPR_DESCRIPTION d;
    ASSERT_EQ(MPR_DESCRIBE(id, &d), 1);
    EXPECT_EQ(STR_TEXT(d.kindText), "MAV-70");
    EXPECT_EQ(d.capabilities, 0x63u);
    EXPECT_EQ(d.maxPlayClips + d.maxRecordClips, 0);
}

}  // namespace
