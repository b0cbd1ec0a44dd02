// The tape player kind: a kind-6 player made from "MPR Device Setup" (set
// through the settings command) drives the python 9-pin deck on a
// pseudo-terminal through MPR_CONTROL; its status follows the deck.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/fsspec.h"
#include "core/prefs.h"
#include "core/setrec.h"
#include "devices/srs422a.h"
#include "devices/vtr_fixture.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
#include "players/mprplace.h"
#include "players/mprstat.h"
#include "players/mpr_world.h"

using namespace vtr_test;

namespace {

// Each test sends commands to one tape player and compares the hex frames that reach the simulated
// deck with expected text, while say() sets the status and time code the deck reports back.
// start() builds the player from settings and waits for contact with the deck, so it comes before
// any command. Work moves on through the step hook, which runs the player layer's idle call.
// Completions gather in gDone, which results() hands over and empties, so a later check sees new
// ones alone.
constexpr uint32_t kTapeId = 7;
// The controller's handlers as a process starts: none.
const TEST_RESET_STEP sTapeReset(TEST_LAYER_APP + 1, [] { gSRS422A_HANDLERS = {}; });

// d is null until start() has run and is not reset when a test removes the player. vtr() reads
// through d, so it must not be called before start() or after a removal; position() looks the
// player up by id and needs no d.
struct MprTape : ::testing::Test, VtrLine {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CLS_KILL(0);
        _C_KILL(0);
        ASSERT_TRUE(up("mprtape"));
        MPR_KINDS_REGISTER();
        step = [] { _MPR_IDLE(0); };
    }
    void TearDown() override
    {
        // The players go first because the tape player still holds its controller, which talks
        // over the line; the line itself goes last.
        MPR_KILL();
        _C_KILL(0);
        _CLS_KILL(0);
        down();
    }
    // The player's entry through the settings command, then the layer.
    void start(const std::vector<std::string> &more = {})
    {
        // The record kind has to be registered before the operations below can name "MPR Device
        // Setup".
        ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_DEVICE_SETREC), 1);
        // The deck's answers are set before the player exists, so the first contact finds it
        // stopped at 00:00:10:00, the position waited for below.
        say("tc 00:00:10:00");
        say("status 00 20 00 00 00");
        std::vector<CP_SETREC_OP> ops = {
            {CP_SETREC_OP_SET, "MPR Device Setup[0].kind=6"},
            {CP_SETREC_OP_SET, "MPR Device Setup[0].name=Deck"},
            {CP_SETREC_OP_SET, "MPR Device Setup[0].deviceId=" + std::to_string(kTapeId)},
            {CP_SETREC_OP_SET, "MPR Device Setup[0].vtrKind=serial"},
            {CP_SETREC_OP_SET, "MPR Device Setup[0].vtrSerialPort=ttyV0"},
        };
        // Extra settings come without their prefix: "recordTcLatency=5" becomes "MPR Device
        // Setup[0].recordTcLatency=5".
        for (const std::string &m : more) ops.push_back({CP_SETREC_OP_SET, "MPR Device Setup[0]." + m});
        d = MPR_TEST_START_FROM_SETTINGS(ops, kTapeId);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->status.deviceState & MPR_DS_OFFLINE) << "offline from the open";
        // A position of 10 seconds can only have come from the deck, since position() gives 0 when
        // there is no status. That makes it the sign that the offline bit should be gone.
        ASSERT_TRUE(pump([&] { return position() == tcOf(0, 0, 10, 0); }));
        EXPECT_FALSE(d->status.deviceState & MPR_DS_OFFLINE);
        settle();
        // The frames sent while opening are thrown away here, so a test's first nextCommand()
        // returns the frame of its own command.
        commands();
    }
    SRS422A_DEVICE *vtr() const { return static_cast<SRS422A_DEVICE *>(d->kindPtr[0]); }
    uint32_t position() const
    {
        MPR_STATUS s;
        return MPR_GET_STATUS(kTapeId, &s) ? s.position : 0;
    }
    uint32_t command(uint16_t cmd, const void *data = nullptr)
    {
        // The return value tells only that the command was taken. A Goto without its position flag
        // also returns 1 and then fails in its completion with MPR_ERR_FAILED.
        return MPR_CONTROL(kTapeId, cmd, 0, data, nullptr, recordDone, 0);
    }
    // Goto the time code; its completion `done`.
    uint32_t cueTo(uint32_t tc, MPR_COMPLETION_HOOK done = recordDone)
    {
        MPR_POSITION go{};
        go.flags = MPR_POS_F_POSITION;
        go.position = tc;
        return MPR_CONTROL(kTapeId, MPR_CMD_GOTO, 0, &go, nullptr, done, 0);
    }
    // The completions so far, then forgotten.
    std::vector<int32_t> results()
    {
        std::vector<int32_t> r;
        for (const Done &x : gDone) r.push_back(x.result);
        gDone.clear();
        return r;
    }
    bool doneCount(size_t n)
    {
        // Waits for at least n completions; that there are no more than expected shows when
        // results() is compared with the full list.
        return pump([&] { return gDone.size() >= n; });
    }
    MPR_DEVICE *d = nullptr;
};

}  // namespace

// The kind as it describes itself and its default settings.
TEST(MprTapeKind, DescribesAVtrAndDefaultsItsSettings)
{
    MprWorld w;
    MPR_KINDS_REGISTER();
    // The zeroed device holds no controller, so the selectors are tried without a line, and the
    // close at the end has nothing to close and returns 0.
    MPR_DEVICE dev{};
    MPR_DESCRIPTION desc{};
    ASSERT_EQ(gcMPR_KIND_TAPE.driver.main(&dev, MPR_SEL_DESCRIBE, &desc), 1u);
    EXPECT_EQ(STR_TEXT(desc.kindText), "VTR via RS422 Protocol");
    EXPECT_EQ(desc.features, 0x10u);
    EXPECT_EQ(desc.capabilities, 0x1C7u);
    EXPECT_EQ(desc.recordBits, 0x11u);
    EXPECT_EQ(desc.maxPlayClips, 0);
    EXPECT_EQ(desc.maxRecordClips, 1);
    MPR_DEVICE_SETUP s{};
    ASSERT_EQ(gcMPR_KIND_TAPE.driver.main(&dev, MPR_SEL_DEFAULT_SETUP, &s), 1u);
    EXPECT_EQ(s.general.value[MPR_GS_PLAY_LATENCY], 16u);
    EXPECT_EQ(s.general.value[MPR_GS_SEARCH_DURATION], 0x00020000u);
    EXPECT_EQ(s.general.value[MPR_GS_REC_START_LATENCY], 6u);
    EXPECT_EQ(s.general.value[MPR_GS_REC_STOP_LATENCY], 6u);
    EXPECT_EQ(s.kindArea[456], 'P');
    // This byte is the cue speed: it turns to 33 once the handler below sets cueSpeed and
    // confirms.
    EXPECT_EQ(s.kindArea[457], 20);
    EXPECT_EQ(gcMPR_KIND_TAPE.driver.main(&dev, MPR_SEL_EDIT_SETUP, &s), 0u) << "no dialog without windows";
    // The window storey's dialog edits a copy; only a confirmed one is kept.
    static int32_t answer;
    // The lambda captures nothing; it can read answer because that is static, and the test changes
    // the reply between calls.
    gSRS422A_HANDLERS.editPrefs = [](SRS422A_PREFS *p) {
        p->cueSpeed = 33;
        return answer;
    };
    answer = 0;
    EXPECT_EQ(gcMPR_KIND_TAPE.driver.main(&dev, MPR_SEL_EDIT_SETUP, &s), 0u);
    // The handler had already written 33 by the time it answered 0, so the 20 still here shows
    // that it wrote to the copy.
    EXPECT_EQ(s.kindArea[457], 20);
    answer = 1;
    EXPECT_EQ(gcMPR_KIND_TAPE.driver.main(&dev, MPR_SEL_EDIT_SETUP, &s), 1u);
    EXPECT_EQ(s.kindArea[457], 33);
    EXPECT_EQ(gcMPR_KIND_TAPE.driver.main(&dev, MPR_SEL_CLOSE, nullptr), 0u) << "no controller";
}

// Commands through MPR_CONTROL reach the deck as the kind maps them.
TEST_F(MprTape, CommandsReachTheDeckAsTheKindMapsThem)
{
    start({"vtrCueShuttleSpeed=30"});
    MPR_POSITION noFlag{};
    noFlag.position = tcOf(0, 1, 0, 0);
    MPR_CLIPSPEC insert{};
    insert.flags = MPR_CLIP_F_PASSED;
    const float reverse = -1.0f;
    const int16_t back = -3;
    // The rows depend on their order. The clip opened in the fourth row turns record on from 20 02
    // into 20 65 and record off from 20 00 into 20 64, until the close row brings 20 02 back. The
    // cue speed of 30 from start() is the 1E in the last row.
    const struct {
        const char *what;
        uint16_t cmd;
        const void *data;
        const char *frames;   // "" none
        int32_t result;
    } cases[] = {
        {"goto without the position flag", MPR_CMD_GOTO, &noFlag, "", MPR_ERR_FAILED},
        {"record without a record clip", MPR_CMD_RECORD_ON, nullptr, "20 02", MPR_OK},
        {"record off without one", MPR_CMD_RECORD_OFF, nullptr, "20 00", MPR_OK},
        {"open record clip (insert)", MPR_CMD_OPEN_RECORD, &insert, "42 30 20 00", MPR_OK},
        {"record on the open clip", MPR_CMD_RECORD_ON, nullptr, "20 65", MPR_OK},
        {"record off on the open clip", MPR_CMD_RECORD_OFF, nullptr, "20 64", MPR_OK},
        {"close the record clip", MPR_CMD_CLOSE_RECORD, nullptr, "42 30 00 00", MPR_OK},
        {"record again without one", MPR_CMD_RECORD_ON, nullptr, "20 02", MPR_OK},
        {"reverse play", MPR_CMD_PLAY, &reverse, "21 23 40", MPR_OK},
        {"fast forward", MPR_CMD_FFD, nullptr, "20 10", MPR_OK},
        {"rewind", MPR_CMD_REW, nullptr, "20 20", MPR_OK},
        {"eject", MPR_CMD_EJECT, nullptr, "20 0F", MPR_OK},
        {"a command the kind has not", MPR_CMD_SELECT, nullptr, "", MPR_ERR_FAILED},
        {"step 3 back at the set cue speed", MPR_CMD_STEP, &back, "21 23 1E", -2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(command(c.cmd, c.data), 1u);
        // -2 is no result of the player layer but marks a row whose completion is not awaited. Its
        // step is left running, so it has to be the last row; the checks after the loop look at
        // that running step.
        if (c.result == -2) {
            EXPECT_EQ(nextCommand(), c.frames);
            continue;
        }
        ASSERT_TRUE(doneCount(1));
        EXPECT_EQ(results(), std::vector<int32_t>{c.result});
        if (*c.frames) {
            EXPECT_EQ(nextCommand(), c.frames);
        }
        settle();
        // Nothing may follow the expected frame, and for a row with "" this is the check that
        // nothing was sent at all.
        EXPECT_TRUE(commands().empty());
    }
    // The target is counted from the deck's 00:00:10:00: three frames back is 00:00:09:22 at 25
    // frames a second.
    SMPTERec back3 = SMPTE_FROM_WORD(tcOf(0, 0, 10, 0));
    SMPTE_TIMEADD(&back3, -3);
    EXPECT_EQ(vtr()->target, SMPTE_TO_WORD(&back3));
    EXPECT_TRUE(d->status.transport & MPR_TR_LOCATE_SHUTTLE);
}

// A cue the deck never reaches ends Goto with -330 after the search's 20 s.
TEST_F(MprTape, ACueTheDeckNeverReachesEndsGotoWithVtrFailure)
{
    start();
    ASSERT_EQ(cueTo(tcOf(0, 10, 0, 0)), 1u);
    // The time code travels with frames first and hours last, two decimal digits to a byte, so
    // 00:10:00:00 goes out as 00 00 10 00.
    EXPECT_EQ(nextCommand(), "24 31 00 00 10 00");
    say("status 00 00 20 00 00");   // shuttling, for ever
    settle();
    EXPECT_TRUE(d->status.transport & MPR_TR_LOCATE_SEARCH);
    EXPECT_TRUE(d->status.transport & MPR_TR_SHUTTLE);
    // The clock counts 60 ticks to a second, so a search of 20 seconds is 1200 ticks.
    advance(SRS422A_SEARCH_SECONDS * 60);
    ASSERT_TRUE(doneCount(1));
    EXPECT_EQ(results(), std::vector<int32_t>{MPR_ERR_VTR});
    EXPECT_FALSE(d->status.transport & MPR_TR_LOCATE_SEARCH);
}

// While recording, the position is the deck's time code plus the Record
// TC Latency.
TEST_F(MprTape, ARecordingPlayerShowsTheTimeCodePlusItsRecordLatency)
{
    start({"recordTcLatency=5"});
    say("status 00 02 00 00 00");   // recording
    say("tc 00:00:20:00");
    settle();
    EXPECT_TRUE(d->status.transport & MPR_TR_RECORDING);
    // 00:00:20:00 from the deck plus the latency of 5 frames gives 00:00:20:05.
    EXPECT_EQ(position(), tcOf(0, 0, 20, 5));
    say("status 00 20 00 00 00");
    say("tc 00:00:21:00");
    settle();
    EXPECT_EQ(position(), tcOf(0, 0, 21, 0)) << "stopped: the time code as it is";
}

// The controller's flags as the player's transport and device-state bits.
TEST_F(MprTape, TheDecksFlagsBecomeTransportAndDeviceStateBits)
{
    start();
    // Recording is raised here by the fifth status byte, while the record latency test raises it
    // by 02 in the second; both must give MPR_TR_RECORDING.
    const struct {
        const char *status;
        uint32_t transport, state;
    } cases[] = {
        {"00 20 00 00 00", MPR_TR_IDLE, 0},
        {"00 01 00 00 00", MPR_TR_PLAYING, 0},
        {"00 01 02 00 00", MPR_TR_PLAYING | MPR_TR_STILL, 0},
        {"00 00 20 00 00", MPR_TR_SHUTTLE, 0},
        {"00 04 00 00 00", MPR_TR_FFWD, 0},
        {"00 08 00 00 00", MPR_TR_REWIND, 0},
        {"00 00 00 00 10", MPR_TR_RECORDING, 0},
        {"21 20 00 00 00", MPR_TR_IDLE, MPR_DS_LOCAL | MPR_DS_NO_MEDIUM},
        {"00 00 00 00 00", MPR_TR_IDLE, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        say(std::string("status ") + c.status);
        settle();
        // The whole words are compared, not single bits, so a flag left over from the row before
        // fails the test. The last row, with no flag set, must fall back to idle.
        EXPECT_EQ(d->status.transport, c.transport);
        EXPECT_EQ(d->status.deviceState, c.state);
    }
    say("ub 01 23 45 67");
    settle();
    // The user bits keep the order in which they were sent: 01 is the highest byte.
    EXPECT_EQ(d->status.second, 0x01234567u);
}

// End to end: a player from the settings plays, cues to 00:10:00:00 and
// stills, each completion 0, its position the deck's.
TEST_F(MprTape, APlayerFromTheSettingsPlaysCuesAndStills)
{
    start();
    const float forward = 1.0f;
    ASSERT_EQ(command(MPR_CMD_PLAY, &forward), 1u);
    EXPECT_EQ(nextCommand(), "20 01");
    say("status 00 01 00 00 00");
    say("tc 00:00:12:00");
    settle();
    EXPECT_EQ(position(), tcOf(0, 0, 12, 0));
    EXPECT_EQ(d->status.transport, uint32_t(MPR_TR_PLAYING));

    ASSERT_EQ(cueTo(tcOf(0, 10, 0, 0)), 1u);
    // Still is sent while the cue is under way and has to wait its turn: the next frame is the cue
    // alone, and the command's still follows only after the cue has ended.
    ASSERT_EQ(command(MPR_CMD_STILL), 1u);
    EXPECT_EQ(nextCommand(), "24 31 00 00 10 00");
    say("status 00 00 20 00 01");   // shuttling to the cue point
    say("tc 00:05:00:00");
    settle();
    EXPECT_EQ(position(), tcOf(0, 5, 0, 0));
    say("tc 00:10:00:00");
    say("status 00 20 01 00 00");   // there, cued up
    ASSERT_TRUE(doneCount(2));
    EXPECT_EQ(results(), (std::vector<int32_t>{MPR_OK, MPR_OK}));
    std::string stills = nextCommand();
    // The two stills may be read together, joined by " | ", or one at a time; both cases are
    // brought to the same text.
    if (stills == "21 13 00") stills += " | " + nextCommand();
    EXPECT_EQ(stills, "21 13 00 | 21 13 00") << "the cue's own still, then the command's";
    EXPECT_EQ(position(), tcOf(0, 10, 0, 0));
}

// A player removed while its cue runs: the removal aborts the cue, whose
// action ends once, as a failed cue.
TEST_F(MprTape, APlayerRemovedWhileCueingFailsItsAction)
{
    start();
    ASSERT_EQ(cueTo(tcOf(0, 10, 0, 0)), 1u);
    EXPECT_EQ(nextCommand(), "24 31 00 00 10 00");
    ASSERT_EQ(MPR_DEVICE_REMOVE(kTapeId), 1);
    // No pass runs between the removal and this check, so the completion must come from within
    // MPR_DEVICE_REMOVE itself.
    EXPECT_EQ(results(), std::vector<int32_t>{MPR_ERR_VTR});
    EXPECT_EQ(gSRS422A_DEVSES, nullptr);
    // These passes give a second completion the chance to show up; none may.
    for (int i = 0; i < 20; i++) pass();
    EXPECT_TRUE(gDone.empty());
}

namespace {
void removeOnDone(uint32_t device, int32_t result, uint32_t command, uint32_t clipRef, void *data, uint32_t size,
                  uint32_t context)
{
    // The completion is recorded before the removal, since the test waits on gDone.
    recordDone(device, result, command, clipRef, data, size, context);
    MPR_DEVICE_REMOVE(device);
}
}  // namespace

// A completion that removes its player while the controller is reporting:
// the controller goes once the report is over.
TEST_F(MprTape, ACompletionMayRemoveItsPlayer)
{
    start();
    ASSERT_EQ(cueTo(tcOf(0, 10, 0, 0), removeOnDone), 1u);
    EXPECT_EQ(nextCommand(), "24 31 00 00 10 00");
    // No cued-up status is sent this time; reaching the time code is enough to end the Goto with
    // MPR_OK.
    say("tc 00:10:00:00");
    ASSERT_TRUE(doneCount(1));
    EXPECT_EQ(results(), std::vector<int32_t>{MPR_OK});
    EXPECT_EQ(_MPR_DEV_FIND(nullptr, kTapeId, 0), nullptr);
    EXPECT_EQ(gSRS422A_DEVSES, nullptr);
    // The idle code runs on without the player, so anything still pointing at the removed
    // controller would be used here.
    for (int i = 0; i < 20; i++) pass();
}
