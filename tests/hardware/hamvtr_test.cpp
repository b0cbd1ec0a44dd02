// A move from a tape deck end to end: the tape player kind drives the
// python 9-pin deck on a pseudo-terminal, the deck a media player of the
// hardware engine; the set-up cues the tape, and the move's timeline starts
// the deck play preroll + 125 frames before the move's start.
#include <string>
#include <vector>

#include "core/calendar.h"
#include "core/setrec.h"
#include "devices/vtr_fixture.h"
#include "ham_graph.h"
#include "platform/wallclock.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"
#include "players/mpr_world.h"

namespace ham_vtr_test {

using ham_graph::HamByHand;
using ham_graph::kMovie;
using ham_graph::kSdi;
using ham_graph::kTape;

constexpr uint32_t kDeckId = 7;
constexpr int64_t kTen = 1798538400;   // 2026-12-29 10:00:00 UTC

struct HamVtr : ::testing::Test, vtr_test::VtrLine {
    int64_t frame = 0;
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CLS_KILL(0);
        _C_KILL(0);
        _KELDACM_IMC_RESET();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        _DTU_INIT();
        clock(0);
        ASSERT_TRUE(up("hamvtr"));
        MPR_KINDS_REGISTER();
        ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_DEVICE_SETREC), 1);
        say("tc 00:00:10:00");
        say("status 00 20 00 00 00");
        const std::vector<CP_SETREC_OP> ops = {
            {CP_SETREC_OP_SET, "MPR Device Setup[0].kind=6"},
            {CP_SETREC_OP_SET, "MPR Device Setup[0].name=Deck"},
            {CP_SETREC_OP_SET, "MPR Device Setup[0].deviceId=" + std::to_string(kDeckId)},
            {CP_SETREC_OP_SET, "MPR Device Setup[0].vtrKind=serial"},
            {CP_SETREC_OP_SET, "MPR Device Setup[0].vtrSerialPort=ttyV0"},
        };
        ASSERT_NE(MPR_TEST_START_FROM_SETTINGS(ops, kDeckId), nullptr);
        CP_FSSPEC folder{};
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
        ham_graph::startEngine(&folder);
        ASSERT_NE(gKELDHAM_ENG, nullptr);
        step = [] {
            KELDHAM_IDLE();
            _MPR_IDLE(0);
        };
        ASSERT_TRUE(pump([&] { return position() == vtr_test::tcOf(0, 0, 10, 0); }));
        settle();
        commands();
    }
    void TearDown() override
    {
        ham_graph::stopEngine();
        _C_KILL(0);
        _CLS_KILL(0);
        _KELDACM_IMC_RESET();
        gKELD_APPL_HARDWARE = {};
        gKELD_APPL_FLAGS = 0;
        down();
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
        TEST_FILED_MESSAGES();
        TEST_RESET_CORE();
    }
    // The wall clock `f` frames after 10:00:00 (the move's timeline runs on it).
    void clock(int64_t f)
    {
        frame = f;
        PLAT_WALLCLOCK_FIX(1, kTen + f / 25, int32_t(f % 25) * 40000, 0);
        CPT_GET(nullptr);
    }
    static uint32_t position()
    {
        MPR_STATUS s;
        return MPR_GET_STATUS(kDeckId, &s) ? s.position : 0;
    }
    // Whether the deck has taken a command frame beginning with `what`, in the lines gathered so far.
    bool heard(const std::string &what, std::vector<std::string> &got)
    {
        for (const std::string &c : commands()) got.push_back(c);
        for (const std::string &c : got)
            if (c.rfind(what, 0) == 0) return true;
        return false;
    }
};

TEST_F(HamVtr, TheSetUpCuesTheDeckAndTheTimelineStartsIt)
{
    // The deck on player 7 into a router, out to a simulation clip recorder.
    ham_graph::Site s = HamByHand::site();
    s.deck->transcoderMode = KELDHAM_TRC_MODE_PLAYER;
    s.deck->playerId = kDeckId;
    const uint32_t recorder = MPR_DEVICE_CREATE(TEST_PSTR("Recorder"), MPR_KIND_SIMULATION, 0);
    ASSERT_NE(recorder, 0u);
    MPR_DEVICE *r = _MPR_DEV_FIND(nullptr, recorder, 0);
    r->description.recordBits = 0x5;
    r->description.maxRecordClips = 1;
    s.encoder->transcoderMode = KELDHAM_TRC_MODE_PLAYER;
    s.encoder->playerId = recorder;

    KELD_MATERIAL_SPEC source = ham_graph::spec(KELD_MATERIAL_KIND_STORAGE, kTape);
    CPD_MAKE_FROM_FRAMES(&source.duration, 100);
    source.trim[0] = SMPTE_FRAMES2TIME(25 * 60);   // 00:01:00:00: cued 125 frames before it
    const uint32_t id = HamByHand::allocate(source, ham_graph::spec(KELD_MATERIAL_KIND_FILE, kMovie), 0, 0,
                                           KELDHAM_MODE_AUTOMATIC);
    KELDHAM_TRANSACTION *m = HamByHand::move(id);
    ASSERT_NE(m, nullptr);
    HamByHand::givePath(m, {s.deck->tracks[0]->node, s.matrix->inputs[0]->node, s.matrix->outputs[0]->node,
                            s.encoder->tracks[0]->node});
    std::vector<std::string> got;
    ASSERT_TRUE(pump([&] { return heard("24 31", got); })) << "the cue of the set-up";
    EXPECT_EQ(got.back(), "24 31 00 55 00 00") << "00:00:55:00, frames first";
    EXPECT_FALSE(heard("20 01", got)) << "no play before the cue is done";
    say("tc 00:00:55:00");
    ASSERT_TRUE(pump([&] { return m->state == KELDHAM_MOVE_AUTO; })) << TEST_FILED_MESSAGES();
    MPR_DESCRIPTION d{};
    ASSERT_EQ(MPR_DESCRIBE(kDeckId, &d), 1);
    const SMPTERec preroll = SMPTE_FROM_WORD(d.general.value[MPR_GS_PLAY_LATENCY]);
    EXPECT_EQ(m->preroll, SMPTE_TIME2FRAMES(&preroll) + 125);
    // The start fires on the timeline before the move's start (the player layer
    // tests a timer at the timeline's first frame within its second).
    const KELDHAM_ACTION *start = nullptr;
    for (auto &a : m->actions)
        if (a->actionClass == KELDHAM_ACTION_PLAY && a->command == MPR_CMD_PLAY) start = a.get();
    ASSERT_NE(start, nullptr);
    uint32_t at = 0;
    ASSERT_TRUE(pump([&] {
        clock(frame + 1);   // the timeline moves with the clock, the players' idle with the ticks
        advance(3);
        MPR_STATUS st{};
        if (!at && (start->busy || start->done) && MPR_GET_STATUS(m->playerId, &st)) at = SMPTE_WORD2FRAMES(st.position);

        return heard("20 01", got);
    })) << "played as the timeline starts";
    EXPECT_GE(at, KELDHAM_TIMELINE_START - m->preroll);
    EXPECT_LT(at, KELDHAM_TIMELINE_START);
}

}  // namespace ham_vtr_test
