// A move from tape to disk end to end against the system's own emulators:
// the tape player kind drives the 9-pin VTR emulator over a joined pair of
// pseudo-terminals (the emulator's attached player a simulation deck), and
// the VDCP kind records on the VDCP emulator over another pair (its
// attached player a simulation clip recorder). The emulators' logs show the
// commands in the order the move's actions give them, each at its time on
// the move's timeline (the wall clock pinned, a frame a pass).
#include <poll.h>

#include <string>
#include <vector>

#include "core/calendar.h"
#include "core/setrec.h"
#include "devices/emu_fixture.h"
#include "devices/vdcpemu.h"
#include "ham_graph.h"
#include "platform/wallclock.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"
#include "players/mpr_world.h"

namespace ham_emu_test {

using ham_graph::HamByHand;
using ham_graph::kMovie;
using ham_graph::kTape;

constexpr uint32_t kDeckId = 7, kTapeSimId = 3, kVtrEmuId = 9, kDiskId = 4, kDiskSimId = 5, kVdcpEmuId = 10;
constexpr int64_t kTen = 1798538400;   // 2026-12-29 10:00:00 UTC

// A controller's line and an emulator's, bytes carried across.
struct Pair {
    TEST_PTY_LINE *ctl = nullptr, *emu = nullptr;
    void carry()
    {
        if (const std::string e = emu->readNow(); !e.empty()) ctl->send(e);
        if (const std::string c = ctl->readNow(); !c.empty()) emu->send(c);
    }
};

struct HamEmu : ::testing::Test, TEST_PTY_PORTS {
    Pair vtr, vdcp;
    int64_t frame = 0;
    uint32_t ticks = 1000;
    std::string said;   // the messages filed so far, each line "frame|timeline frame|text"
    uint32_t moveId = 0;  // the move whose timeline tags the lines

    void SetUp() override
    {
        TEST_RESET_CORE();
        _CLS_KILL(0);
        _C_KILL(0);
        _KELDACM_IMC_RESET();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        _DTU_INIT();
        begin(TEST_TEMP_DIR("hamemu"));
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        PLAT_TICKS_FIX(1, ticks);
        clock(0);
        vtr = {&port("ttyC0"), &port("ttyE0")};
        vdcp = {&port("ttyC1"), &port("ttyE1")};
        ASSERT_NE(C_INIT(), 0);
        MPR_KINDS_REGISTER();
        ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_DEVICE_SETREC), 1);
        ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_EMULATOR_SETREC), 1);
        CP_FSSPEC folder{};
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 0), 0);
        char url[OBJURL_SIZE] = {0};
        ASSERT_NE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&folder, url, 0), 0);
        const auto d = [](int n, const std::string &f) { return "MPR Device Setup[" + std::to_string(n) + "]." + f; };
        const auto e = [](int n, const std::string &f) { return "MPR Emulator Setup[" + std::to_string(n) + "]." + f; };
        const std::vector<std::string> sets = {
            // The deck: the tape kind on ttyC0; the simulation deck behind the VTR emulator on ttyE0.
            d(0, "kind=6"), d(0, "name=Deck"), d(0, "deviceId=" + std::to_string(kDeckId)), d(0, "vtrKind=serial"),
            d(0, "vtrSerialPort=ttyC0"),
            d(1, "kind=6"), d(1, "flags=" + std::to_string(MPR_SETUP_F_SIMULATION)), d(1, "name=Tape"),
            d(1, "deviceId=" + std::to_string(kTapeSimId)),
            e(0, "kind=6"), e(0, "name=VTR Port"), e(0, "deviceId=" + std::to_string(kVtrEmuId)),
            e(0, "attachedPlayer=" + std::to_string(kTapeSimId)), e(0, "emuKind=serial"), e(0, "emuSerialPort=ttyE0"),
            // The disk: the VDCP kind recording on ttyC1; the simulation recorder behind the VDCP emulator on ttyE1.
            d(2, "kind=10"), d(2, "name=Disk"), d(2, "deviceId=" + std::to_string(kDiskId)), d(2, "vdcpKind=serial"),
            d(2, "vdcpSerialPort=ttyC1"), d(2, "vdcpRecPort=1"),
            d(3, "kind=10"), d(3, "flags=" + std::to_string(MPR_SETUP_F_SIMULATION)), d(3, "name=Recorder"),
            d(3, "deviceId=" + std::to_string(kDiskSimId)),
            e(1, "kind=10"), e(1, "name=VDCP Port"), e(1, "deviceId=" + std::to_string(kVdcpEmuId)),
            e(1, "attachedPlayer=" + std::to_string(kDiskSimId)), e(1, "vdcpEmuKind=serial"),
            e(1, "vdcpEmuSerialPort=ttyE1"), e(1, "vdcpEmuPlayPort=1"), e(1, "vdcpEmuOptions=" + std::to_string(VDCP_EMU_OPT_LOG)),
            e(1, std::string("vdcpEmuRecordingFolder=") + url),
        };
        std::vector<CP_SETREC_OP> ops;
        for (const std::string &s : sets) ops.push_back({CP_SETREC_OP_SET, s});
        ASSERT_NE(MPR_TEST_START_FROM_SETTINGS(ops, kDeckId), nullptr) << TEST_FILED_MESSAGES();
        ASSERT_NE(_MPR_DEV_FIND_EMU(nullptr, kVtrEmuId, 0), nullptr);
        ASSERT_NE(_MPR_DEV_FIND_EMU(nullptr, kVdcpEmuId, 0), nullptr);
        ham_graph::startEngine(&folder);
        ASSERT_NE(gKELDHAM_ENG, nullptr);
        // The controllers' first polls: both see their emulators.
        ASSERT_TRUE(pump([&] { return heard("[SRS422A] Device Type") && heard("[VDCP] Online"); }, 20)) << said;
    }
    void TearDown() override
    {
        ham_graph::stopEngine();
        _C_KILL(0);
        _CLS_KILL(0);
        _KELDACM_IMC_RESET();
        gKELD_APPL_HARDWARE = {};
        gKELD_APPL_FLAGS = 0;
        end();
        gSHELL_OPTIONS = {};
        PLAT_TICKS_FIX(0, 0);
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
    // One pass: the engine's and players' idle, the lines carried, the messages gathered.
    void pass()
    {
        KELDHAM_IDLE();
        _MPR_IDLE(0);
        vtr.carry();
        vdcp.carry();
        const std::string m = TEST_FILED_MESSAGES();
        const std::string tag = std::to_string(frame) + "|" + std::to_string(timeline()) + "|";
        for (size_t at = 0, nl; at < m.size(); at = nl + 1) {
            nl = m.find('\n', at);
            if (nl == std::string::npos) nl = m.size();
            said += tag + m.substr(at, nl - at) + "\n";
        }
        pollfd p[2] = {{vtr.ctl->master, POLLIN, 0}, {vdcp.ctl->master, POLLIN, 0}};
        poll(p, 2, 1);
    }
    // Passes with time moving: a frame of the clock and two ticks each.
    bool pump(const std::function<bool()> &done, double seconds = 20)
    {
        return TEST_PTY_PUMP(done, [this] {
            clock(frame + 1);
            PLAT_TICKS_FIX(1, ticks += 2);
            pass();
        }, seconds);
    }
    // The move's timeline frame now; -1 without the move.
    int64_t timeline() const
    {
        const KELDHAM_TRANSACTION *m = moveId ? HamByHand::move(moveId) : nullptr;
        MPR_STATUS st{};
        return m && MPR_GET_STATUS(m->playerId, &st) ? int64_t(SMPTE_WORD2FRAMES(st.position)) : -1;
    }
    bool heard(const std::string &what) const { return said.find(what) != std::string::npos; }
    // The timeline frame at which a line with `what` was first filed; -2 none.
    int64_t when(const std::string &what) const
    {
        const size_t at = said.find(what);
        if (at == std::string::npos) return -2;
        const size_t line = said.rfind('\n', at);
        const size_t from = said.find('|', line == std::string::npos ? 0 : line + 1) + 1;
        return std::stoll(said.substr(from));
    }
    // Whether lines with the texts were filed in the order given.
    bool inOrder(const std::vector<std::string> &texts) const
    {
        size_t last = 0;
        for (const std::string &t : texts) {
            const size_t at = said.find(t, last);
            if (at == std::string::npos) return false;
            last = at + t.size();
        }
        return true;
    }
};

TEST_F(HamEmu, ATapeToDiskMoveDrivesBothEmulatorsInItsOrder)
{
    ham_graph::Site s = HamByHand::site();
    s.deck->transcoderMode = KELDHAM_TRC_MODE_PLAYER;
    s.deck->playerId = kDeckId;
    s.encoder->transcoderMode = KELDHAM_TRC_MODE_PLAYER;
    s.encoder->playerId = kDiskId;
    KELD_MATERIAL_SPEC source = ham_graph::spec(KELD_MATERIAL_KIND_STORAGE, kTape);
    CPD_MAKE_FROM_FRAMES(&source.duration, 100);
    source.trim[0] = SMPTE_FRAMES2TIME(25 * 60);   // 00:01:00:00
    KELD_MATERIAL_SPEC destination = ham_graph::spec(KELD_MATERIAL_KIND_FILE, kMovie);
    STR_C2P("TAKE", destination.fileName);   // in a container of the disk: the record clip's name
    destination.containerId = 1;
    CPD_MAKE_FROM_FRAMES(&destination.duration, 250);
    // Deallocated once completed, as an owner would: the cleanup runs then.
    const uint32_t id =
        HamByHand::allocate(source, destination, KELDHAM_MMOVE_F_AUTO_DEALLOCATE, 0, KELDHAM_MODE_AUTOMATIC);
    KELDHAM_TRANSACTION *m = HamByHand::move(id);
    ASSERT_NE(m, nullptr);
    HamByHand::givePath(m, {s.deck->tracks[0]->node, s.matrix->inputs[0]->node, s.matrix->outputs[0]->node,
                            s.encoder->tracks[0]->node});
    moveId = id;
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
    // start; the record at the record preroll, both within the controllers'
    // poll of a few frames; the stop after the source's 100 frames.
    const int64_t start = KELDHAM_TIMELINE_START;
    EXPECT_GE(when(play), start - int64_t(playPreroll)) << said;
    EXPECT_LE(when(play), start - int64_t(playPreroll) + 6) << said;
    EXPECT_GE(when(record), start - int64_t(recordPreroll)) << said;
    EXPECT_LE(when(record), start - int64_t(recordPreroll) + 6) << said;
    EXPECT_GE(when(stop), start + stopOffset - int64_t(stopPreroll)) << said;
    EXPECT_LE(when(stop), start + stopOffset - int64_t(stopPreroll) + 6) << said;
    EXPECT_FALSE(heard("MPR Error")) << said;
}

}  // namespace ham_emu_test
