// The VDCP kind's emulation port: an emulator of kind 10 made from "MPR
// Emulator Setup" (set through the settings command) answers VDCP frames
// the test writes on a pseudo-terminal and drives its attached simulation
// player.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/setrec.h"
#include "devices/emu_fixture.h"
#include "devices/vdcpemu.h"
#include "devices/vdcpemu_fixture.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
#include "players/mprrec.h"
#include "players/mpr_world.h"

using namespace emu_test;

namespace {

constexpr uint32_t kVdcpEmuPortId = 9;
constexpr uint16_t kVdcpKind = 10;

struct MprVdcpEmu : ::testing::Test, EmuLines {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CLS_KILL(0);
        _C_KILL(0);
        up("mprvdcpemu");
        MPR_KINDS_REGISTER();
        step = [] { _MPR_IDLE(0); };
    }
    void TearDown() override
    {
        MPR_KILL();
        _C_KILL(0);
        _CLS_KILL(0);
        down();
    }
    void start()
    {
        ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_DEVICE_SETREC), 1);
        ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_EMULATOR_SETREC), 1);
        const std::vector<CP_SETREC_OP> ops = {
            // A disk server's kind run by the simulation driver: it opens clips.
            {CP_SETREC_OP_SET, "MPR Device Setup[0].kind=" + std::to_string(kVdcpKind)},
            {CP_SETREC_OP_SET, "MPR Device Setup[0].flags=" + std::to_string(MPR_SETUP_F_SIMULATION)},
            {CP_SETREC_OP_SET, "MPR Device Setup[0].name=Player"},
            {CP_SETREC_OP_SET, "MPR Device Setup[0].deviceId=3"},
            {CP_SETREC_OP_SET, "MPR Emulator Setup[0].kind=" + std::to_string(kVdcpKind)},
            {CP_SETREC_OP_SET, "MPR Emulator Setup[0].name=Port"},
            {CP_SETREC_OP_SET, "MPR Emulator Setup[0].deviceId=" + std::to_string(kVdcpEmuPortId)},
            {CP_SETREC_OP_SET, "MPR Emulator Setup[0].attachedPlayer=3"},
            {CP_SETREC_OP_SET, "MPR Emulator Setup[0].vdcpEmuKind=serial"},
            {CP_SETREC_OP_SET, "MPR Emulator Setup[0].vdcpEmuSerialPort=ttyE0"},
            {CP_SETREC_OP_SET, "MPR Emulator Setup[0].vdcpEmuOptions=16"},
            {CP_SETREC_OP_SET, "MPR Emulator Setup[0].vdcpEmuPlayPort=2"},
        };
        player = MPR_TEST_START_FROM_SETTINGS(ops, 3);
        ASSERT_NE(player, nullptr);
        port = _MPR_DEV_FIND_EMU(nullptr, kVdcpEmuPortId, 0);
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(port->open);
        ASSERT_TRUE(pump([&] { return emulator()->pipeOpen != 0; }));
    }
    VDCP_EMULATOR *emulator() const { return static_cast<VDCP_EMULATOR *>(port->kindPtr[0]); }
    std::string ask(const std::string &hex)
    {
        emu->send(vdcpFrame(hex));
        if (!pump([this] { return vdcpWhole(fromEmu); }, 5)) return "(none)";
        return vdcpTake(fromEmu);
    }
    MPR_DEVICE *player = nullptr;
    MPR_DEVICE *port = nullptr;
};

}  // namespace

// The port's settings come from the settings command; a cue opens the clip
// on the simulation player and ends when it is open; PLAY plays it there;
// variable play reaches it as a shuttle speed.
TEST_F(MprVdcpEmu, ASimulationPlayerCuesAndPlaysAsTheControllerAsks)
{
    start();
    EXPECT_EQ(STR_TEXT(port->description.kindText), "VDCP Emulator");
    EXPECT_EQ(STR_TEXT(emulator()->prefs.adr.serialPort), "ttyE0");
    EXPECT_EQ(VDCP_EMU_OPTIONS(&emulator()->prefs), VDCP_EMU_OPT_KEEP_EXT);
    uint8_t name[64];
    STR_C2P("NEWS", name);
    ASSERT_EQ(VDCP_EMU_ADD_FILE(emulator(), nullptr, 0, name, emuTc(0, 0, 10, 0), 0), 1);

    EXPECT_EQ(ask("30 08"), "30 88" + idHex("Omneon:Director"));
    EXPECT_EQ(ask("B0 16 04" + idHex("NEWS")), "B0 96 01 00 00");
    EXPECT_EQ(ask("A0 24 04" + idHex("NEWS")), "ACK");
    ASSERT_TRUE(pump([&] { return emulator()->current.set; })) << "the player opened the clip";
    EXPECT_EQ(ask("30 05 01"), "30 85 01 81 02");
    EXPECT_EQ(ask("10 01"), "ACK");
    ASSERT_TRUE(pump([&] { return (player->status.transport & MPR_TR_PLAYING) != 0; }));
    EXPECT_EQ(ask("30 05 01"), "30 85 01 84 02");
    EXPECT_EQ(ask("B0 07"), "B0 87 01 04" + idHex("NEWS"));
}
