// A move from tape to disk end to end against the system's own emulators:
// the tape player kind drives the 9-pin VTR emulator over a joined pair of
// pseudo-terminals (the emulator's attached player a simulation deck), and
// the VDCP kind records on the VDCP emulator over another pair (its
// attached player a simulation clip recorder). The emulators' logs show the
// commands in the order the move's actions give them, each at its time on
// the move's timeline (the wall clock pinned, a frame a pass).
#include <algorithm>
#include <string>
#include <vector>

#include "ham_emu.h"

namespace ham_emu_test {

using ham_emu::EmuSite;
using ham_graph::HamByHand;

struct HamEmu : ::testing::Test, EmuSite {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CLS_KILL(0);
        _C_KILL(0);
        _KELDACM_IMC_RESET();
        ASSERT_NO_FATAL_FAILURE(up(TEST_TEMP_DIR("hamemu")));
        ham_graph::gCaught.clear();
        KELDACM_IMC_REGISTER_MODULE_EXT(ham_graph::kCatcher, ham_graph::catcher, 0, 0, 0, 0, 0);
    }
    void TearDown() override
    {
        down();
        _KELDACM_IMC_RESET();
        gKELD_APPL_HARDWARE = {};
        gKELD_APPL_FLAGS = 0;
        TEST_FILED_MESSAGES();
        TEST_RESET_CORE();
    }
};

TEST_F(HamEmu, ATapeToDiskMoveDrivesBothEmulatorsInItsOrder)
{
    const uint32_t id = startMove();
    ASSERT_NE(id, 0u);
    KELDHAM_TRANSACTION *m = HamByHand::move(id);
    ASSERT_TRUE(pump([&] { return heard("CMD: 24"); })) << said;
    // The prerolls the building gave the deck's play and the disk's record.
    uint32_t playPreroll = 0, recordPreroll = 0, stopPreroll = 0, stopOffset = 0;
    for (auto &a : m->actions) {
        if (a->actionClass != KELDHAM_ACTION_PLAY) continue;
        if (a->command == MPR_CMD_PLAY) playPreroll = a->preroll;
        if (a->command == MPR_CMD_RECORD_ON) recordPreroll = a->preroll;
        if (a->command == MPR_CMD_STOP) {
            stopPreroll = a->preroll;
            stopOffset = a->offset;
        }
    }
    EXPECT_EQ(stopOffset, 100u) << "the source's length";
    ASSERT_GT(playPreroll, 0u);
    ASSERT_TRUE(pump([&] { return HamByHand::move(id) == nullptr; }, 60)) << said;

    const std::string b = "\x95";   // the emulators' logs put a bullet between CMD-1 and CMD-2
    const std::string cue = "[VTR EMU] [49] - CMD: 24" + b + "31 DATA: 00550000", play = "CMD: 20" + b + "01",
                      stop = "[VTR EMU] - CMD: 20" + b + "00";
    const std::string init = "[VDCP EMU] Cmd - CMD: A0" + b + "23 DATA: 0454414B45", record = "CMD: 10" + b + "02",
                      end = "[VDCP EMU] Cmd - CMD: 10" + b + "00", size = "CMD: B0" + b + "14 DATA: 0454414B45";
    // The deck cued 125 frames before the source's in point, then played and stopped.
    EXPECT_TRUE(inOrder({cue, play, stop})) << said;
    // The disk's clip made with the record clip's name, recorded, ended and closed.
    EXPECT_TRUE(inOrder({init, record, end, size, "HAM Record Clip Closed"})) << said;
    EXPECT_TRUE(inOrder({cue, init, play, record})) << "the set-up before the timeline\n" << said;
    // The play reaches the emulator play preroll + 125 frames before the move's
    // start; the record at the record preroll, both within a controller's
    // poll cycle; the stop after the source's 100 frames.
    const int64_t start = KELDHAM_TIMELINE_START;
    constexpr int64_t kPoll = 10;   // frames: a controller's poll cycle and the lines' passes
    EXPECT_GE(when(play), start - int64_t(playPreroll)) << said;
    EXPECT_LE(when(play), start - int64_t(playPreroll) + kPoll) << said;
    EXPECT_GE(when(record), start - int64_t(recordPreroll)) << said;
    EXPECT_LE(when(record), start - int64_t(recordPreroll) + kPoll) << said;
    EXPECT_GE(when(stop), start + stopOffset - int64_t(stopPreroll)) << said;
    EXPECT_LE(when(stop), start + stopOffset - int64_t(stopPreroll) + kPoll) << said;
    EXPECT_FALSE(heard("MPR Error")) << said;
}

// The disk recorder is reset once the move completed (as the player monitor
// does after its setup was edited): its controller starts again with the
// port down and no recording, so the cleanup's "Close Material" is refused;
// the actions after it still run (the material made available) and the
// move goes, with no error said for the cleanup.
TEST_F(HamEmu, AFailedCloseLetsTheCleanupFinish)
{
    const uint32_t id = startMove();
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(pump([&] { return heard("HAM Fired Finish Timer"); }, 60)) << said;
    ASSERT_FALSE(heard("HAM Record Close")) << "the cleanup waits for the de-allocation\n" << said;
    MPR_DEVICE *disk = _MPR_DEV_FIND(nullptr, ham_emu::kDiskId, 0);
    ASSERT_NE(disk, nullptr);
    ASSERT_EQ(disk->main(disk, MPR_SEL_RESET, nullptr), 1u);
    const size_t saidAt = said.size(), caughtAt = ham_graph::gCaught.size();
    ASSERT_TRUE(pump([&] { return HamByHand::move(id) == nullptr; }, 60)) << said;
    const std::string after = said.substr(saidAt);
    const size_t refused = after.find("[VDCP] Port Down"), close = after.find("HAM Record Close");
    EXPECT_NE(refused, std::string::npos) << after;
    EXPECT_NE(close, std::string::npos) << after;
    EXPECT_LT(refused, close) << after;
    EXPECT_EQ(after.find("HAM Record Clip Closed"), std::string::npos) << after;
    EXPECT_EQ(after.find("CMD: B0"), std::string::npos) << "no size asked of a clip the server was not told to close\n"
                                                        << after;
    std::vector<int16_t> codes;
    for (size_t i = caughtAt; i < ham_graph::gCaught.size(); i++)
        if (ham_graph::gCaught[i].move == id) codes.push_back(ham_graph::gCaught[i].code);
    EXPECT_TRUE(std::find(codes.begin(), codes.end(), KELDHAM_STATE_AVAILABLE) != codes.end())
        << "the cleanup went on past the close\n" << ::testing::PrintToString(codes);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), KELDHAM_STATE_DISPOSED);
    EXPECT_FALSE(heard("MPR Error")) << said;
}

}  // namespace ham_emu_test
