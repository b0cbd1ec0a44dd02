// ham_emu.h -- a tape deck and a disk recorder of the hardware engine on
// the system's own emulators: the tape player kind on ttyC0 drives the
// 9-pin VTR emulator on ttyE0 (its attached player a simulation deck), the
// VDCP kind recording on ttyC1 drives the VDCP emulator on ttyE1 (its
// attached player a simulation clip recorder), each pair of pseudo-
// terminals joined by carrying the bytes across. The wall clock is pinned
// and moves a frame a pass, the ticks two; the messages filed are kept,
// each line tagged with the pass's frame and the move's timeline frame.
#pragma once
#include <gtest/gtest.h>

#include <poll.h>

#include <functional>
#include <string>
#include <vector>

#include "core/calendar.h"
#include "core/fsobj.h"
#include "core/objurl.h"
#include "core/setrec.h"
#include "core/shell.h"
#include "devices/vdcpemu.h"
#include "ham_graph.h"
#include "platform/ticks.h"
#include "platform/wallclock.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"
#include "players/mpr_world.h"
#include "support/pty.h"

namespace ham_emu {

constexpr uint32_t kDeckId = 7, kTapeSimId = 3, kVtrEmuId = 9, kDiskId = 4, kDiskSimId = 5, kVdcpEmuId = 10;
constexpr int64_t kTen = 1798538400;   // 2026-12-29 10:00:00 UTC

// The settings lines of the deck, the disk and their emulators on the
// lines ttyC0/ttyE0 and ttyC1/ttyE1, recordings going to `recordingUrl`.
inline std::vector<std::string> settings(const std::string &recordingUrl)
{
    const auto d = [](int n, const std::string &f) { return "MPR Device Setup[" + std::to_string(n) + "]." + f; };
    const auto e = [](int n, const std::string &f) { return "MPR Emulator Setup[" + std::to_string(n) + "]." + f; };
    return {
        d(0, "kind=6"), d(0, "name=Deck"), d(0, "deviceId=" + std::to_string(kDeckId)), d(0, "vtrKind=serial"),
        d(0, "vtrSerialPort=ttyC0"),
        d(1, "kind=6"), d(1, "flags=" + std::to_string(MPR_SETUP_F_SIMULATION)), d(1, "name=Tape"),
        d(1, "deviceId=" + std::to_string(kTapeSimId)),
        e(0, "kind=6"), e(0, "name=VTR Port"), e(0, "deviceId=" + std::to_string(kVtrEmuId)),
        e(0, "attachedPlayer=" + std::to_string(kTapeSimId)), e(0, "emuKind=serial"), e(0, "emuSerialPort=ttyE0"),
        d(2, "kind=10"), d(2, "name=Disk"), d(2, "deviceId=" + std::to_string(kDiskId)), d(2, "vdcpKind=serial"),
        d(2, "vdcpSerialPort=ttyC1"), d(2, "vdcpRecPort=1"),
        d(3, "kind=10"), d(3, "flags=" + std::to_string(MPR_SETUP_F_SIMULATION)), d(3, "name=Recorder"),
        d(3, "deviceId=" + std::to_string(kDiskSimId)),
        e(1, "kind=10"), e(1, "name=VDCP Port"), e(1, "deviceId=" + std::to_string(kVdcpEmuId)),
        e(1, "attachedPlayer=" + std::to_string(kDiskSimId)), e(1, "vdcpEmuKind=serial"),
        e(1, "vdcpEmuSerialPort=ttyE1"), e(1, "vdcpEmuPlayPort=1"),
        e(1, "vdcpEmuOptions=" + std::to_string(VDCP_EMU_OPT_LOG)),
        e(1, "vdcpEmuRecordingFolder=" + recordingUrl),
    };
}

// A controller's line and an emulator's, bytes carried across (and waited
// for on the other side: its driver reads them at its next idle).
struct Pair {
    TEST_PTY_LINE *ctl = nullptr, *emu = nullptr;
    void carry()
    {
        if (const std::string e = emu->readNow(); !e.empty()) ctl->deliver(e);
        if (const std::string c = ctl->readNow(); !c.empty()) emu->deliver(c);
    }
};

struct EmuSite : TEST_PTY_PORTS {
    Pair vtr, vdcp;
    int64_t frame = 0;
    uint32_t ticks = 1000;
    std::string said;       // the messages filed so far, each line "frame|timeline frame|text"
    uint32_t moveId = 0;    // the move whose timeline tags the lines
    void (*engineUi)(void) = nullptr;   // registers the engine's windows, if any

    // The lines, the players and emulators from the settings command, the
    // engine on `folder`; until both controllers have met their emulators.
    void up(const std::string &folder)
    {
        SMPTE_SET_FORMAT(SMPTE_F_25);
        _DTU_INIT();
        begin(folder);
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        PLAT_TICKS_FIX(1, ticks);
        clock(0);
        vtr = {&port("ttyC0"), &port("ttyE0")};
        vdcp = {&port("ttyC1"), &port("ttyE1")};
        ASSERT_NE(C_INIT(), 0);
        MPR_KINDS_REGISTER();
        ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_DEVICE_SETREC), 1);
        ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_EMULATOR_SETREC), 1);
        CP_FSSPEC spec{};
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &spec, 0), 0);
        char url[OBJURL_SIZE] = {0};
        ASSERT_NE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 0), 0);
        const std::vector<std::string> sets = settings(url);
        std::vector<CP_SETREC_OP> ops;
        for (const std::string &s : sets) ops.push_back({CP_SETREC_OP_SET, s});
        ASSERT_NE(MPR_TEST_START_FROM_SETTINGS(ops, kDeckId), nullptr) << TEST_FILED_MESSAGES();
        ASSERT_NE(_MPR_DEV_FIND_EMU(nullptr, kVtrEmuId, 0), nullptr);
        ASSERT_NE(_MPR_DEV_FIND_EMU(nullptr, kVdcpEmuId, 0), nullptr);
        ham_graph::startEngine(&spec, engineUi);
        ASSERT_NE(gKELDHAM_ENG, nullptr);
        ASSERT_TRUE(pump([&] { return heard("[SRS422A] Device Type") && heard("[VDCP] Online"); }, 20)) << said;
    }
    void down()
    {
        ham_graph::stopEngine();
        _C_KILL(0);
        _CLS_KILL(0);
        end();
        gSHELL_OPTIONS = {};
        PLAT_TICKS_FIX(0, 0);
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
    }
    // The deck into a router, out to the disk; a move of the source's 100
    // frames from 00:01:00:00 to the disk's clip "TAKE", automatic and
    // deallocated once completed (as an owner would: its cleanup runs then).
    uint32_t startMove()
    {
        ham_graph::Site s = ham_graph::HamByHand::site();
        s.deck->transcoderMode = KELDHAM_TRC_MODE_PLAYER;
        s.deck->playerId = kDeckId;
        s.encoder->transcoderMode = KELDHAM_TRC_MODE_PLAYER;
        s.encoder->playerId = kDiskId;
        KELD_MATERIAL_SPEC source = ham_graph::spec(KELD_MATERIAL_KIND_STORAGE, ham_graph::kTape);
        CPD_MAKE_FROM_FRAMES(&source.duration, 100);
        source.trim[0] = SMPTE_FRAMES2TIME(25 * 60);
        KELD_MATERIAL_SPEC destination = ham_graph::spec(KELD_MATERIAL_KIND_FILE, ham_graph::kMovie);
        STR_C2P("TAKE", destination.fileName);   // in a container of the disk: the record clip's name
        destination.containerId = 1;
        CPD_MAKE_FROM_FRAMES(&destination.duration, 250);
        const uint32_t id = ham_graph::HamByHand::allocate(source, destination, KELDHAM_MMOVE_F_AUTO_DEALLOCATE, 0,
                                                           KELDHAM_MODE_AUTOMATIC);
        KELDHAM_TRANSACTION *m = ham_graph::HamByHand::move(id);
        EXPECT_NE(m, nullptr);
        if (!m) return 0;
        ham_graph::HamByHand::givePath(m, {s.deck->tracks[0]->node, s.matrix->inputs[0]->node,
                                           s.matrix->outputs[0]->node, s.encoder->tracks[0]->node});
        moveId = id;
        return id;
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
    // Passes with time moving until done() or `seconds` have passed.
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
        const KELDHAM_TRANSACTION *m = moveId ? ham_graph::HamByHand::move(moveId) : nullptr;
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

}  // namespace ham_emu
