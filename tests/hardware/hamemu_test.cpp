// A move from tape to disk end to end against the system's own emulators:
// the tape player kind drives the 9-pin VTR emulator over a joined pair of
// pseudo-terminals (the emulator's attached player a simulation deck), and
// the VDCP kind records on the VDCP emulator over another pair (its
// attached player a simulation clip recorder). The emulators' logs show the
// commands in the order the move's actions give them, each at its time on
// the move's timeline (the wall clock pinned, a frame a pass).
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

}  // namespace ham_emu_test
