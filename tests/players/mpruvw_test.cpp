// Player kind 5 on the UVW-1400 simulated on a pseudo-terminal
// (devices/uvw_line.h): a player made through the settings command reports
// local and offline until the machine answers, its commands end with the
// driver's result (-330 for a failure), and resets leave nothing behind.
#include <gtest/gtest.h>

#include <vector>

#include "core/setrec.h"
#include "devices/uvw.h"
#include "devices/uvw_line.h"
#include "players/mpr.h"
#include "players/mpr_world.h"
#include "players/mprkinds.h"

using namespace uvw_test;

namespace {

constexpr uint32_t kId = 5;

std::vector<std::pair<uint16_t, int32_t>> gEnded;
void ended(uint32_t, int32_t result, uint32_t command, uint32_t, void *, uint32_t, uint32_t)
{
    gEnded.push_back({uint16_t(command), result});
}

struct MprUvw : ::testing::Test, UvwLine {
    MPR_DEVICE *d = nullptr;
    void SetUp() override
    {
        upLine("mpruvw");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        gEnded.clear();
        MPR_KINDS_REGISTER();
        step = [] {
            _MPR_IDLE(0);
            _CP_ASYNC_TASKS();
        };
        ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_DEVICE_SETREC), 1);
        std::vector<CP_SETREC_OP> ops;
        for (const char *v : {"kind=5", "name=Deck", "deviceId=5", "uvwKind=serial", "uvwSerialPort=ttyU0"})
            ops.push_back({CP_SETREC_OP_SET, std::string("MPR Device Setup[0].") + v});
        d = MPR_TEST_START_FROM_SETTINGS(ops, kId);
        ASSERT_NE(d, nullptr);
    }
    void TearDown() override
    {
        MPR_KILL();
        downLine();
        gSHELL_OPTIONS = {};
    }
    UVW_DEVICE *driver() const { return static_cast<UVW_DEVICE *>(d->kindPtr[0]); }
    int32_t run(uint16_t command, const void *data = nullptr)
    {
        const size_t n = gEnded.size();
        EXPECT_EQ(MPR_CONTROL(kId, command, 0, data, nullptr, ended, 0), 1u);
        if (!pump([&] { return gEnded.size() > n; })) return 1;
        return gEnded.back().second;
    }
};

}  // namespace

TEST_F(MprUvw, ANewPlayerIsLocalAndOfflineUntilTheMachineAnswers)
{
    EXPECT_EQ(STR_TEXT(d->description.kindText), "VTR via RS422 Protocol");
    EXPECT_EQ(d->description.capabilities, 0x1C7u);
    EXPECT_EQ(d->description.features, uint32_t(MPR_FEAT_EJECT));
    EXPECT_EQ(d->description.recordBits, 1u);
    EXPECT_EQ(d->status.end, mprTc(23, 59, 59, 24));
    ASSERT_TRUE(pump([&] { return (d->status.deviceState & (MPR_DS_LOCAL | MPR_DS_OFFLINE)) == (MPR_DS_LOCAL | MPR_DS_OFFLINE); }));
    sim.replies[0xA0] = "10203040";
    sim.replies[0xD7] = std::string("\x00\x00\x00\x80\x00", 5);
    ASSERT_TRUE(pump([&] { return (d->status.deviceState & (MPR_DS_LOCAL | MPR_DS_OFFLINE)) == 0; }));
    ASSERT_TRUE(pump([&] { return d->status.position == mprTc(10, 20, 30, 40) && (d->status.transport & MPR_TR_PLAYING); }));
    ASSERT_TRUE(pump([&] { return d->status.second == 0x1Fu; }));
}

// Results through the player layer: the machine's answers, a refusal, a
// command the machine lacks, and one never acknowledged.
TEST_F(MprUvw, CommandsEndWithTheMachinesAnswer)
{
    EXPECT_EQ(run(MPR_CMD_EJECT), MPR_OK);
    sim.ejectDone = "\x01";
    EXPECT_EQ(run(MPR_CMD_EJECT), MPR_ERR_VTR) << "eject succeeds on 03 alone";
    MPR_POSITION p{};
    p.flags = MPR_POS_F_POSITION;
    p.position = mprTc(1, 2, 3, 4);
    sim.heard.clear();
    EXPECT_EQ(run(MPR_CMD_GOTO, &p), MPR_OK);
    EXPECT_NE(hexOf(sim.heard).find("DF 93 30 31 30 32 30 33 30 34 40"), std::string::npos);
    const uint16_t three = 3;
    EXPECT_EQ(run(MPR_CMD_STEP, &three), MPR_ERR_VTR) << "the machine has no step";
    sim.ack = "\x0B";
    EXPECT_EQ(run(MPR_CMD_STOP), MPR_ERR_VTR);

    sim.silent = true;
    const size_t n = gEnded.size();
    ASSERT_EQ(MPR_CONTROL(kId, MPR_CMD_PLAY, 0, nullptr, nullptr, ended, 0), 1u);
    // The machine is silent: the clock may run (a poll in flight times out first).
    ASSERT_TRUE(pump([&] {
        gFrames += 5;
        return gEnded.size() > n;
    }));
    EXPECT_EQ(gEnded.back(), (std::pair<uint16_t, int32_t>{MPR_CMD_PLAY, MPR_ERR_VTR})) << "unanswered, still ended";
    ASSERT_TRUE(pump([&] { return (d->status.deviceState & MPR_DS_OFFLINE) != 0; }));
}

// Resets close and reopen the driver (the sanitizer sees what a reset
// would leave); the defaults are the VTR's.
TEST_F(MprUvw, ResetsReopenTheDriverAndLeaveNothing)
{
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(gcMPR_KIND_UVW.driver.main(d, MPR_SEL_RESET, nullptr), 1u);
        ASSERT_NE(driver(), nullptr);
        ASSERT_TRUE(pump([&] { return CLS_PIPE_IS_OPEN(driver()->pipe) != 0; }));
    }
    EXPECT_EQ(run(MPR_CMD_STILL), MPR_OK);
    MPR_DEVICE_SETUP s{};
    ASSERT_EQ(gcMPR_KIND_UVW.driver.main(d, MPR_SEL_DEFAULT_SETUP, &s), 1u);
    EXPECT_EQ(s.general.value[MPR_GS_PLAY_LATENCY], 16u);
    EXPECT_EQ(s.general.value[MPR_GS_SEARCH_DURATION], mprTc(0, 2, 0, 0));
    EXPECT_EQ(s.general.value[MPR_GS_REC_START_LATENCY], 6u);
    EXPECT_EQ(s.general.value[MPR_GS_REC_STOP_LATENCY], 6u);
    EXPECT_EQ(gcMPR_KIND_UVW.driver.main(d, MPR_SEL_EDIT_SETUP, &s), 0u) << "no dialog without windows";
    MPR_ACTION a{};
    a.command = MPR_CMD_OPEN_PLAY;
    EXPECT_EQ(gcMPR_KIND_UVW.driver.control(d, &a), 0u);
}
