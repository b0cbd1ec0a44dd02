// The VDCP kind's emulation port: an emulator of kind 10 made from "MPR
// Emulator Setup" (set through the settings command) answers VDCP frames
// the test writes on a pseudo-terminal and drives its attached simulation
// player.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/fsobj.h"
#include "core/memory.h"
#include "core/objurl.h"
#include "core/setrec.h"
#include "devices/emu_fixture.h"
#include "devices/vdcpemu.h"
#include "devices/vdcpemu_fixture.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
#include "players/mprrec.h"
#include "players/mpr_world.h"
#include "media/media_tools.h"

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
        up("mprvdcpemu", joined());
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
    void start(const std::vector<CP_SETREC_OP> &more = {})
    {
        ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_DEVICE_SETREC), 1);
        ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_EMULATOR_SETREC), 1);
        std::vector<CP_SETREC_OP> ops = {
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
        ops.insert(ops.end(), more.begin(), more.end());
        player = MPR_TEST_START_FROM_SETTINGS(ops, 3);
        ASSERT_NE(player, nullptr);
        port = _MPR_DEV_FIND_EMU(nullptr, kVdcpEmuPortId, 0);
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(port->open);
        ASSERT_TRUE(pump([&] { return emulator()->pipeOpen != 0; }));
    }
    // A controller's line joined to the emulator's (ttyC0 to ttyE0).
    virtual bool joined() const { return false; }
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
    EXPECT_EQ(ask("30 05 01"), "30 85 01 80 02");
    EXPECT_EQ(ask("10 01"), "ACK");
    ASSERT_TRUE(pump([&] { return (player->status.transport & MPR_TR_PLAYING) != 0; }));
    EXPECT_EQ(ask("30 05 01"), "30 85 01 84 02");
    EXPECT_EQ(ask("B0 07"), "B0 87 01 04" + idHex("NEWS"));
}

namespace {

// Clip records as commands 31 to 33 carry them: a block of 856-byte
// records, each a name, the object address of its file and 5 s of points.
void *clipBlock(const std::vector<std::pair<std::string, std::string>> &clips)
{
    auto *b = static_cast<MPR_CLIPSPEC *>(
        MEM_NEW_PTR(uint32_t(clips.size() * sizeof(MPR_CLIPSPEC)), MEM_F_ALLOC | MEM_F_CLEAR));
    for (size_t i = 0; i < clips.size(); i++) {
        MPR_CLIPSPEC &c = b[i];
        c.flags = MPR_CLIP_F_NAME | MPR_CLIP_F_URL;
        STR_C2P(clips[i].first.c_str(), c.name);
        CP_FSSPEC f{};
        EXPECT_EQ(FT_PATH_TO_SPEC(clips[i].second.c_str(), &f, 0), 0) << clips[i].second;
        EXPECT_NE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&f, reinterpret_cast<char *>(c.url), 0), 0);
        c.timeFlags = MPR_CLIP_T_IN | MPR_CLIP_T_OUT;
        c.inPoint = emuTc(0, 0, 1, 0);
        c.outPoint = emuTc(0, 0, 6, 0);
    }
    return b;
}

}  // namespace

// The emulator's list follows the attached player's: a full list adds the
// clips whose files exist (reported as added), a renamed clip goes and
// comes back under its new name, clips added and removed follow one by one.
TEST_F(MprVdcpEmu, TheEmulatorsListFollowsTheAttachedPlayersClips)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    start();
    const std::string a = dir + "/a.mov", b = dir + "/b.mov";
    ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-t", "1", "-c:a",
                            "pcm_s16be", a}),
              0);
    std::filesystem::copy_file(a, b);
    const auto send = [&](uint16_t command, const std::vector<std::pair<std::string, std::string>> &clips) {
        void *block = clipBlock(clips);
        EXPECT_EQ(MPR_CONTROL(player->setup.deviceId, command, 0, block, nullptr, nullptr, 0), 1u);
        MEM_DISPOSE_PTR(&block);
    };
    const auto published = [&] {
        for (int i = 0; i < 10; i++) {
            advance(60);
            passes(2);
        }
    };
    send(MPR_CMD_EMU_CLIPS, {{"ALPHA", a}, {"BETA", b}, {"GONE", dir + "/missing.mov"}});
    published();
    EXPECT_EQ(ask("30 14" + idHex("ALPHA   ")), "30 94 00 05 00 00") << "out minus in";
    EXPECT_EQ(ask("30 05 02"), "30 85 02 02");
    EXPECT_EQ(ask("B0 18"), "B0 98 00 01 05" + idHex("ALPHA"));
    EXPECT_EQ(ask("B0 02"), "B0 82 00 00 04" + idHex("BETA")) << "a clip without its file is not listed";

    send(MPR_CMD_EMU_CLIPS, {{"ALPHA", a}, {"BRAVO", b}});
    published();
    EXPECT_EQ(ask("30 05 02"), "30 85 02 06");
    EXPECT_EQ(ask("B0 18"), "B0 98 00 00 05" + idHex("BRAVO"));
    EXPECT_EQ(ask("B0 19"), "B0 99 00 00 04" + idHex("BETA"));

    send(MPR_CMD_EMU_REMOVED, {{"ALPHA", a}});
    send(MPR_CMD_EMU_ADDED, {{"CHARLIE", a}});
    published();
    EXPECT_EQ(ask("B0 18"), "B0 98 00 00 07" + idHex("CHARLIE"));
    EXPECT_EQ(ask("B0 19"), "B0 99 00 00 05" + idHex("ALPHA"));
    EXPECT_EQ(ask("30 14" + idHex("ALPHA   ")), "30 94 00 00 00 00");
}

// A record cycle from the automation system becomes the player's commands
// 16 to 19: the recording shows in the player's clip list as growing once
// started and as finished once closed, and in the emulator's list.
TEST_F(MprVdcpEmu, ARecordingShowsAsGrowingThenFinished)
{
    CP_FSSPEC folder{};
    ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 0), 0);
    char url[OBJURL_SIZE] = {0};
    ASSERT_NE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&folder, url, 0), 0);
    start({{CP_SETREC_OP_SET, std::string("MPR Emulator Setup[0].vdcpEmuRecordingFolder=") + url}});
    const auto last = [&](uint32_t *flags) {
        if (player->pendingAdded.empty()) return std::string("(none)");
        *flags = player->pendingAdded.back().flags;
        return STR_TEXT(player->pendingAdded.back().name);
    };
    uint32_t flags = 0;

    EXPECT_EQ(ask("A0 23 04" + idHex("TAKE") + " 00 00 10 00"), "ACK");
    ASSERT_TRUE(pump([&] { return emulator()->current.set; })) << "the record clip opened";
    ASSERT_NE(player->clips, nullptr);
    EXPECT_TRUE(player->clips->record);
    EXPECT_EQ(ask("30 05 01"), "30 85 01 80 02");
    EXPECT_TRUE(player->pendingAdded.empty()) << "nothing to show before the recording starts";

    EXPECT_EQ(ask("10 02"), "ACK");
    ASSERT_TRUE(pump([&] { return (player->status.transport & MPR_TR_RECORDING) != 0 && !player->current; }));
    EXPECT_EQ(last(&flags), "TAKE");
    EXPECT_NE(flags & MPR_CLIP_F_GROWING, 0u) << "growing";
    EXPECT_NE(player->status.deviceState & MPR_DS_CLIPS_ADDED, 0u);

    EXPECT_EQ(ask("10 00"), "ACK");
    ASSERT_TRUE(pump([&] { return !player->clips && !player->current && !player->queue; }));
    EXPECT_EQ(player->status.transport & MPR_TR_RECORDING, 0u);
    EXPECT_EQ(last(&flags), "TAKE");
    EXPECT_EQ(flags & MPR_CLIP_F_GROWING, 0u) << "finished";
    EXPECT_EQ(player->pendingAdded.size(), 2u);
    EXPECT_EQ(ask("B0 16 04" + idHex("TAKE")), "B0 96 01 00 00") << "the emulator lists its recording";
}

// Under option 8 remote control is taken only while the attached player
// has no open clips, and shows in its device state; with a clip open there
// every command is answered and nothing moves.
TEST_F(MprVdcpEmu, RemoteControlIsAskedOfThePlayer)
{
    start({{CP_SETREC_OP_SET, "MPR Emulator Setup[0].vdcpEmuOptions=24"}});
    uint8_t name[64];
    STR_C2P("NEWS", name);
    ASSERT_EQ(VDCP_EMU_ADD_FILE(emulator(), nullptr, 0, name, emuTc(0, 0, 10, 0), 0), 1);
    MPR_CLIPSPEC mine{};
    mine.flags = MPR_CLIP_F_NAME;
    STR_C2P("MINE", mine.name);
    ASSERT_EQ(MPR_CONTROL(player->setup.deviceId, MPR_CMD_OPEN_PLAY, 0, &mine, nullptr, nullptr, 0), 1u);
    ASSERT_TRUE(pump([&] { return player->status.playCount == 1 && !player->current; }));

    EXPECT_EQ(ask("30 08"), "30 88" + idHex("Omneon:Director"));
    EXPECT_EQ(ask("10 01"), "ACK");
    EXPECT_EQ(ask("A0 24 04" + idHex("NEWS")), "ACK");
    passes(5);
    EXPECT_EQ(emulator()->remote, 0);
    EXPECT_EQ(player->status.deviceState & MPR_DS_REMOTE, 0u);
    EXPECT_EQ(player->status.transport & MPR_TR_PLAYING, 0u) << "nothing moves";
    EXPECT_EQ(player->status.playCount, 1) << "nothing was opened";

    ASSERT_EQ(MPR_CONTROL(player->setup.deviceId, MPR_CMD_CLOSE_PLAY, uint32_t(-1), nullptr, nullptr, nullptr, 0), 1u);
    ASSERT_TRUE(pump([&] { return player->status.playCount == 0 && !player->current; }));
    EXPECT_EQ(ask("30 08"), "30 88" + idHex("Omneon:Director"));
    EXPECT_EQ(emulator()->remote, 1);
    EXPECT_NE(player->status.deviceState & MPR_DS_REMOTE, 0u) << "taken";
    advance(60 * (VDCP_EMU_REMOTE_SECONDS + 1));
    ASSERT_TRUE(pump([&] { return (player->status.deviceState & MPR_DS_REMOTE) == 0; })) << "lapsed";
}

// The closed loop in one process: a kind-10 player's controller on one end
// of a joined pseudo-terminal pair, the emulation port on the other, its
// attached simulation player playing what the controller cues. The player
// opens at once, so the controller never sees the cue flag go up: the cue
// ends because the port no longer reports idle once a clip is cued.
namespace {
struct MprVdcpEmuLoop : MprVdcpEmu {
    bool joined() const override { return true; }
};
}  // namespace

TEST_F(MprVdcpEmuLoop, AControllerPlayerCuesAndPlaysThroughThePort)
{
    ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_DEVICE_SETREC), 1);
    ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_EMULATOR_SETREC), 1);
    const std::vector<CP_SETREC_OP> ops = {
        {CP_SETREC_OP_SET, "MPR Device Setup[0].kind=10"},
        {CP_SETREC_OP_SET, "MPR Device Setup[0].flags=" + std::to_string(MPR_SETUP_F_SIMULATION)},
        {CP_SETREC_OP_SET, "MPR Device Setup[0].name=Player"},
        {CP_SETREC_OP_SET, "MPR Device Setup[0].deviceId=3"},
        {CP_SETREC_OP_SET, "MPR Device Setup[1].kind=10"},
        {CP_SETREC_OP_SET, "MPR Device Setup[1].name=Disk Server"},
        {CP_SETREC_OP_SET, "MPR Device Setup[1].deviceId=4"},
        {CP_SETREC_OP_SET, "MPR Device Setup[1].vdcpKind=serial"},
        {CP_SETREC_OP_SET, "MPR Device Setup[1].vdcpSerialPort=ttyC0"},
        {CP_SETREC_OP_SET, "MPR Device Setup[1].vdcpPlayPort=1"},
        {CP_SETREC_OP_SET, "MPR Emulator Setup[0].kind=10"},
        {CP_SETREC_OP_SET, "MPR Emulator Setup[0].name=Port"},
        {CP_SETREC_OP_SET, "MPR Emulator Setup[0].deviceId=9"},
        {CP_SETREC_OP_SET, "MPR Emulator Setup[0].attachedPlayer=3"},
        {CP_SETREC_OP_SET, "MPR Emulator Setup[0].vdcpEmuKind=serial"},
        {CP_SETREC_OP_SET, "MPR Emulator Setup[0].vdcpEmuSerialPort=ttyE0"},
        {CP_SETREC_OP_SET, "MPR Emulator Setup[0].vdcpEmuPlayPort=1"},
    };
    player = MPR_TEST_START_FROM_SETTINGS(ops, 3);
    ASSERT_NE(player, nullptr);
    port = _MPR_DEV_FIND_EMU(nullptr, kVdcpEmuPortId, 0);
    MPR_DEVICE *disk = _MPR_DEV_FIND(nullptr, 4, 0);
    ASSERT_NE(port, nullptr);
    ASSERT_NE(disk, nullptr);
    uint8_t name[64];
    STR_C2P("NEWS", name);
    ASSERT_TRUE(pump([&] { return emulator()->pipeOpen != 0; }));
    ASSERT_EQ(VDCP_EMU_ADD_FILE(emulator(), nullptr, 0, name, emuTc(0, 0, 10, 0), 0), 1);
    // The controller's first status polls (3 s of simulated time).
    for (int i = 0; i < 30; i++) {
        advance(6);
        passes(2);
    }
    MPR_CLIPSPEC news{};
    news.flags = MPR_CLIP_F_NAME;
    STR_C2P("NEWS", news.name);
    gDone.clear();
    ASSERT_EQ(MPR_CONTROL(4, MPR_CMD_OPEN_PLAY, 0, &news, nullptr, recordDone, 0), 1u);
    ASSERT_TRUE(pump([&] {
        advance(1);
        return !gDone.empty();
    })) << TEST_FILED_MESSAGES();
    EXPECT_EQ(gDone[0].result, MPR_OK);
    EXPECT_TRUE(emulator()->current.set) << "cued on the port";
    gDone.clear();
    ASSERT_EQ(MPR_CONTROL(4, MPR_CMD_PLAY, uint32_t(-1), nullptr, nullptr, recordDone, 0), 1u);
    ASSERT_TRUE(pump([&] {
        advance(1);
        return !gDone.empty();
    }));
    EXPECT_EQ(gDone[0].result, MPR_OK) << TEST_FILED_MESSAGES();
    EXPECT_TRUE(pump([&] {
        advance(1);
        return (player->status.transport & MPR_TR_PLAYING) != 0;
    })) << "the attached player plays";
}
