// The tape kind's emulation port: an emulator of kind 6 made from "MPR
// Emulator Setup" (set through the settings command) answers 9-pin frames
// the test writes on a pseudo-terminal and drives its attached player.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/setrec.h"
#include "devices/emu_fixture.h"
#include "devices/srs422aemu.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
#include "players/mpr_world.h"

using namespace emu_test;

namespace {

constexpr uint32_t kEmuPortId = 9;
// The emulator's handlers as a process starts: none.
const TEST_RESET_STEP sTapeEmuReset(TEST_LAYER_APP + 1, [] { gSRS422A_EMU_HANDLERS = {}; });

struct MprTapeEmu : ::testing::Test, EmuLines {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CLS_KILL(0);
        _C_KILL(0);
        up("mprtapeemu");
        MPR_KINDS_REGISTER();
        MPR_KIND_REGISTER(&kTestKindDesc);
        step = [] { _MPR_IDLE(0); };
    }
    void TearDown() override
    {
        MPR_KILL();
        _C_KILL(0);
        _CLS_KILL(0);
        down();
    }
    // A player of the kind with id 3, and the emulator attached to it (or
    // to nothing), from the settings.
    void start(uint16_t playerKind, uint32_t attached = 3, const std::vector<std::string> &more = {})
    {
        ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_DEVICE_SETREC), 1);
        ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_EMULATOR_SETREC), 1);
        std::vector<CP_SETREC_OP> ops = {
            {CP_SETREC_OP_SET, "MPR Device Setup[0].kind=" + std::to_string(playerKind)},
            {CP_SETREC_OP_SET, "MPR Device Setup[0].name=Player"},
            {CP_SETREC_OP_SET, "MPR Device Setup[0].deviceId=3"},
            {CP_SETREC_OP_SET, "MPR Emulator Setup[0].kind=6"},
            {CP_SETREC_OP_SET, "MPR Emulator Setup[0].name=Port"},
            {CP_SETREC_OP_SET, "MPR Emulator Setup[0].deviceId=" + std::to_string(kEmuPortId)},
            {CP_SETREC_OP_SET, "MPR Emulator Setup[0].attachedPlayer=" + std::to_string(attached)},
            {CP_SETREC_OP_SET, "MPR Emulator Setup[0].emuKind=serial"},
            {CP_SETREC_OP_SET, "MPR Emulator Setup[0].emuSerialPort=ttyE0"},
        };
        for (const std::string &m : more) ops.push_back({CP_SETREC_OP_SET, "MPR Emulator Setup[0]." + m});
        player = MPR_TEST_START_FROM_SETTINGS(ops, 3);
        ASSERT_NE(player, nullptr);
        port = _MPR_DEV_FIND_EMU(nullptr, kEmuPortId, 0);
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(port->open);
        ASSERT_TRUE(pump([&] { return emulator()->pipeOpen != 0; }));
    }
    SRS422A_EMULATOR *emulator() const { return static_cast<SRS422A_EMULATOR *>(port->kindPtr[0]); }
    std::vector<uint16_t> reached() const
    {
        std::vector<uint16_t> out;
        for (const TestReach &r : gTestKind.reached) out.push_back(r.command);
        return out;
    }
    MPR_DEVICE *player = nullptr;
    MPR_DEVICE *port = nullptr;
};

}  // namespace

// The kind's emulator as it describes itself; its settings from the
// settings command reach the emulator, the slave's as well.
TEST_F(MprTapeEmu, DescribesItselfAndTakesItsSettingsFromTheSettingsCommand)
{
    start(MPR_KIND_SIMULATION, 3, {"emuSlaveConfigured=1", "emuSlaveKind=serial", "emuSlaveSerialPort=ttyS9"});
    EXPECT_EQ(STR_TEXT(port->description.kindText), "Sony RS422 Protocol Emulator");
    EXPECT_EQ(port->description.features, 0x10u);
    EXPECT_EQ(port->description.capabilities, 0x1C7u);
    EXPECT_EQ(port->description.recordBits, 1u);
    EXPECT_EQ(port->description.maxPlayClips, 0);
    EXPECT_EQ(port->description.maxRecordClips, 0);
    const SRS422A_EMU_PREFS &p = emulator()->prefs;
    EXPECT_EQ(STR_TEXT(p.adr.serialPort), "ttyE0");
    EXPECT_EQ(p.slaveConfigured, 1);
    EXPECT_EQ(p.slave.kind, CLS_ADR_KIND_SERIAL);
    EXPECT_EQ(STR_TEXT(p.slave.serialPort), "ttyS9");
    // Emulation mode 0 is mode 5, which a configured slave makes 4; 1 and 2 are 2 and 3.
    const struct {
        uint16_t mode;
        int16_t emu;
    } modes[] = {{0, SRS422A_EMU_MODE_SLAVE}, {1, SRS422A_EMU_MODE_CUES}, {2, SRS422A_EMU_MODE_EDIT_PLAY},
                 {7, SRS422A_EMU_MODE_EDIT_PLAY}};
    for (const auto &m : modes) {
        EXPECT_EQ(MPR_EMU_SET_MODE(kEmuPortId, m.mode), 1u);
        EXPECT_EQ(emulator()->mode, m.emu) << m.mode;
    }
    MPR_DEVICE_SETUP s{};
    ASSERT_EQ(port->main(port, MPR_SEL_DEFAULT_SETUP, &s), 1u);
    EXPECT_EQ(s.general.value[MPR_GS_PLAY_LATENCY], 16u);
    EXPECT_EQ(s.general.value[MPR_GS_SEARCH_DURATION], 0x00020000u);
    EXPECT_EQ(s.general.value[MPR_GS_REC_START_LATENCY], 6u);
    EXPECT_EQ(s.general.value[MPR_GS_REC_STOP_LATENCY], 6u);
    EXPECT_EQ(s.kindArea[456] << 8 | s.kindArea[457], 80) << "stored big-endian";
    EXPECT_EQ(port->main(port, MPR_SEL_EDIT_SETUP, &s), 0u) << "no dialog without windows";
    // The dialog edits the settings; the emulator made again takes them.
    gSRS422A_EMU_HANDLERS.editPrefs = [](SRS422A_EMU_PREFS *q) {
        STR_C2P("ttyE1", q->adr.serialPort);
        q->slaveConfigured = 0;
        return int32_t(1);
    };
    ASSERT_EQ(port->main(port, MPR_SEL_EDIT_SETUP, &port->setup), 1u);
    ASSERT_EQ(port->main(port, MPR_SEL_CLOSE, nullptr), 1u);
    ASSERT_EQ(port->main(port, MPR_SEL_OPEN, &port->setup), 1u);
    EXPECT_EQ(STR_TEXT(emulator()->prefs.adr.serialPort), "ttyE1");
    EXPECT_EQ(emulator()->prefs.slaveConfigured, 0);
    EXPECT_EQ(STR_TEXT(emulator()->prefs.slave.serialPort), "ttyS9");
}

// Over a simulation player: play reaches it at its next idle step, a cue
// becomes a Goto there, and time senses answer its position.
TEST_F(MprTapeEmu, ASimulationPlayerPlaysAndCuesAsTheControllerAsks)
{
    start(MPR_KIND_SIMULATION);
    EXPECT_EQ(ask("20 01"), "10 01");
    passes(3);
    EXPECT_TRUE(player->status.transport & MPR_TR_PLAYING);
    EXPECT_EQ(ask("20 00"), "10 01");
    EXPECT_EQ(ask("24 31 00 00 01 00"), "10 01");
    advance(5);
    ASSERT_TRUE(pump([&] { return player->status.position == emuTc(0, 1, 0, 0); }));
    advance(3 * 60);
    passes(3);
    EXPECT_EQ(ask("61 0C 04"), "74 00 00 00 01 00") << "the player's position";
}

// The mapping onto the player: a burst of cues within 4 ticks is one Goto
// to the last, none more while it runs; jog at play speed is Shuttle 100;
// eject does nothing.
TEST_F(MprTapeEmu, EventsBecomeThePlayersCommands)
{
    start(kTestKind);
    gTestKind.mode = kKeep;
    for (const char *cue : {"24 31 00 00 01 00", "24 31 00 00 02 00", "24 31 00 00 03 00"}) {
        EXPECT_EQ(ask(cue), "10 01");
        passes(1);
    }
    EXPECT_TRUE(gTestKind.reached.empty()) << "the cue waits 4 ticks";
    advance(5);
    passes(3);
    ASSERT_EQ(reached(), std::vector<uint16_t>{MPR_CMD_GOTO});
    EXPECT_EQ(gTestKind.reached[0].position, emuTc(0, 3, 0, 0));
    EXPECT_EQ(ask("24 31 00 00 04 00"), "10 01");
    advance(5);
    passes(3);
    EXPECT_EQ(reached().size(), 1u) << "one Goto at a time";
    _MPR_DEV_CONTROL_END(player, MPR_OK, player->current ? player->current->clipRef : 0, nullptr, 0);
    passes(3);
    ASSERT_EQ(reached().size(), 2u);
    EXPECT_EQ(gTestKind.reached[1].position, emuTc(0, 4, 0, 0));
    _MPR_DEV_CONTROL_END(player, MPR_OK, player->current ? player->current->clipRef : 0, nullptr, 0);

    gTestKind.mode = kEndAtOnce;
    gTestKind.reached.clear();
    EXPECT_EQ(ask("20 0F"), "10 01");
    EXPECT_EQ(ask("21 11 40"), "10 01");
    EXPECT_EQ(ask("20 10"), "10 01");
    EXPECT_EQ(ask("20 00"), "10 01");
    passes(3);
    EXPECT_EQ(reached(), (std::vector<uint16_t>{MPR_CMD_SHUTTLE, MPR_CMD_FFD, MPR_CMD_STILL}));
    EXPECT_FLOAT_EQ(gTestKind.reached[0].speed, 100.0f);
}

// Without an attached player the line is still answered and nothing is sent.
TEST_F(MprTapeEmu, WithoutAnAttachedPlayerTheLineIsStillAnswered)
{
    start(kTestKind, 0);
    EXPECT_EQ(ask("00 11"), "12 11 21 46");
    EXPECT_EQ(ask("20 01"), "10 01");
    EXPECT_EQ(ask("24 31 00 00 01 00"), "10 01");
    advance(5);
    passes(3);
    EXPECT_TRUE(gTestKind.reached.empty());
}

// A player with an open record clip puts the emulator in mode 1; an auto
// edit's record duration reaches it as a 'maxd' property (command 28).
TEST_F(MprTapeEmu, ARecordingPlayerIsToldTheRecordDuration)
{
    gTestKind.recordBits = MPR_REC_RECORDS | MPR_REC_OPEN_CLIPS;
    start(kTestKind);
    MPR_CLIPSPEC spec{};
    STR_C2P("Take", spec.name);
    ASSERT_EQ(MPR_CONTROL(3, MPR_CMD_OPEN_RECORD, 0, &spec, nullptr, recordDone, 0), 1u);
    ASSERT_TRUE(pump([&] { return !gDone.empty(); }));
    ASSERT_NE(player->clips, nullptr);
    passes(2);
    EXPECT_EQ(emulator()->mode, SRS422A_EMU_MODE_RECORD);
    gTestKind.mode = kKeep;
    gTestKind.reached.clear();
    EXPECT_EQ(ask("44 14 00 00 01 00"), "10 01");
    EXPECT_EQ(ask("44 15 00 10 01 00"), "10 01");
    EXPECT_EQ(ask("20 42"), "10 01");
    ASSERT_TRUE(pump([&] { return !gTestKind.reached.empty(); }));
    EXPECT_EQ(gTestKind.reached[0].command, MPR_CMD_SET_PROPERTY);
    ASSERT_NE(player->current, nullptr);
    const auto *prop = static_cast<const MPR_PROPERTY *>(player->current->property);
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->code, 0x6D617864u);   // 'maxd'
    EXPECT_FLOAT_EQ(prop->value, 250.0f);
}
