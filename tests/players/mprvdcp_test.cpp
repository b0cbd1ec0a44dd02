// The VDCP player kinds: players of kinds 9, 10 and 18 made from "MPR
// Device Setup" (set through the settings command) drive the python disk
// server on a pseudo-terminal through MPR_CONTROL; their status follows
// the controller's reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/fsspec.h"
#include "core/setrec.h"
#include "devices/vdcp.h"
#include "devices/vtr_fixture.h"
#include "players/mpr.h"
#include "players/mpr_world.h"
#include "players/mprkinds.h"
#include "players/mprplace.h"

using namespace vtr_test;

namespace {

// The deviceId that start() writes into the settings and command() addresses. It only happens to
// equal one of the kind numbers.
constexpr uint32_t kServerId = 9;
// The controller's handlers as a process starts: none.
const TEST_RESET_STEP sVdcpReset(TEST_LAYER_APP + 1, [] { gVDCP_HANDLERS = {}; });

// The kinds as they describe themselves and their defaults.
TEST(MprVdcpKind, DescribesEachKindAndDefaultsItsSettings)
{
    MprWorld w;
    MPR_KINDS_REGISTER();
    struct Case {
        const MPR_KIND_DESC *desc;
        uint8_t play, rec;
        const char *text;
        uint32_t capabilities, recordBits;
        uint16_t maxPlay, maxRecord;
        uint32_t features, openDuration, playLatency;
    };
    // The description follows the two ports. A play port of 0 gives no play clips, as in the
    // MediaStream row, where record port 130 still yields one record clip. The AMP kind differs:
    // its play port alone brings the record bits too, and without one only capability 0x20 is
    // left.
    const Case cases[] = {
        {&gcMPR_KIND_VDCP_OMNEON, 1, 0, "Omneon via VDCP @ port 1", 0x1DE7, 0, 20, 0, 0x927, 0x400, 16},
        {&gcMPR_KIND_VDCP, 2, 130, "Video Disk Control Protocol @ port 2", 0x1DE7, 0x25, 20, 1, 0x927, 0x400, 16},
        {&gcMPR_KIND_VDCP_MEDIASTREAM, 0, 130, "MediaStream @ port 0", 0, 0x25, 0, 1, 0x927, 0x400, 16},
        {&gcMPR_KIND_VDCP_AMP, 1, 0, "AMP @ port 1", 0x1DE7, 0x25, 20, 1, 0x907, 0x300, 5},
        {&gcMPR_KIND_VDCP_AMP, 0, 0, "AMP @ port 0", 0x20, 0, 0, 0, 0x907, 0x300, 5},
    };
    for (const Case &c : cases) {
        MPR_DEVICE dev{};
        dev.setup.kind = c.desc->kind;
        // The defaults must be in place first: the port numbers below are changed in a copy read
        // from this kind area, so every other setting keeps its default.
        ASSERT_EQ(c.desc->driver.main(&dev, MPR_SEL_DEFAULT_SETUP, &dev.setup), 1u);
        EXPECT_EQ(dev.setup.general.value[MPR_GS_OPEN_PLAY_DURATION], c.openDuration);
        EXPECT_EQ(dev.setup.general.value[MPR_GS_PLAY_LATENCY], c.playLatency);
        EXPECT_EQ(dev.setup.general.value[MPR_GS_SEARCH_DURATION], 20u);
        VDCP_PREFS p;
        VDCP_PREFS_FROM_STORED(dev.setup.kindArea, &p);
        EXPECT_EQ(p.latencyPlaying, 40);
        // Reads the raw bytes as well as the unpacked value: 40 is 0x0028, so offset 468 holds 0
        // and 469 holds 40. A moved field or a swapped byte order would show here.
        EXPECT_EQ(dev.setup.kindArea[468], 0) << "stored big-endian";
        EXPECT_EQ(dev.setup.kindArea[469], 40);
        p.playPort = c.play;
        p.recPort = c.rec;
        VDCP_PREFS_TO_STORED(&p, dev.setup.kindArea);
        MPR_DESCRIPTION desc{};
        ASSERT_EQ(c.desc->driver.main(&dev, MPR_SEL_DESCRIBE, &desc), 1u);
        EXPECT_EQ(STR_TEXT(desc.kindText), c.text);
        EXPECT_EQ(desc.capabilities, c.capabilities);
        EXPECT_EQ(desc.recordBits, c.recordBits);
        EXPECT_EQ(desc.maxPlayClips, c.maxPlay);
        EXPECT_EQ(desc.maxRecordClips, c.maxRecord);
        EXPECT_EQ(desc.features, c.features);
    }
    // The window storey's dialog edits a copy; only a confirmed one is kept.
    MPR_DEVICE dev{};
    ASSERT_EQ(gcMPR_KIND_VDCP.driver.main(&dev, MPR_SEL_DEFAULT_SETUP, &dev.setup), 1u);
    EXPECT_EQ(gcMPR_KIND_VDCP.driver.main(&dev, MPR_SEL_EDIT_SETUP, &dev.setup), 0u) << "no dialog without windows";
    // Being static, it can be read by the handler below without a capture, and the loop can change
    // it between calls.
    static int32_t answer;
    // The handler writes 300 whatever it answers, so a stored value that is still 40 proves that
    // the refused copy was dropped.
    gVDCP_HANDLERS.editPrefs = [](VDCP_PREFS *p) {
        p->latencyCued = 300;
        return answer;
    };
    // The refused round has to come first. Once the confirmed round has stored 300, a refusal
    // could no longer be checked against the default of 40.
    for (answer = 0; answer < 2; answer++) {
        EXPECT_EQ(gcMPR_KIND_VDCP.driver.main(&dev, MPR_SEL_EDIT_SETUP, &dev.setup), uint32_t(answer));
        VDCP_PREFS p;
        VDCP_PREFS_FROM_STORED(dev.setup.kindArea, &p);
        EXPECT_EQ(p.latencyCued, answer ? 300 : 40);
    }
}

// Max Shuttle and Total Storage's hours and minutes through the settings
// command's fields of the kind area; values outside their ranges refused.
TEST(MprVdcpKind, TheSettingsCommandSetsMaxShuttleAndTotalStorage)
{
    VDCP_PREFS p;
    VDCP_INIT_PREFS(&p);
    uint8_t area[VDCP_PREFS_SIZE];
    VDCP_PREFS_TO_STORED(&p, area);
    // Finds a field by its name in the kind's table; an unknown name gives nullptr, which the loop
    // below reports by name before using the field.
    const auto field = [](const char *name) -> const CP_SETREC_FIELD * {
        for (uint32_t i = 0; i < gcMPR_KIND_VDCP_FIELDS.count; i++)
            if (!strcmp(gcMPR_KIND_VDCP_FIELDS.fields[i].name, name)) return &gcMPR_KIND_VDCP_FIELDS.fields[i];
        return nullptr;
    };
    struct Case {
        const char *name, *value;
        bool taken;
    };
    const Case cases[] = {
        {"vdcpMaxShuttle", "50.5", true}, {"vdcpMaxShuttle", "0", false},   {"vdcpMaxShuttle", "100.5", false},
        {"vdcpMaxShuttle", "nan", false}, {"vdcpMaxShuttle", "5x", false},  {"vdcpTotalStorageH", "255", true},
        {"vdcpTotalStorageH", "256", false}, {"vdcpTotalStorageM", "59", true}, {"vdcpTotalStorageM", "60", false},
    };
    // All cases write to the same area, and each field's refused values follow its accepted one.
    // The checks after the loop therefore also show that a refusal leaves the stored value alone:
    // 50.5 outlives 0, 100.5, nan and 5x.
    for (const Case &c : cases) {
        const CP_SETREC_FIELD *f = field(c.name);
        ASSERT_NE(f, nullptr) << c.name;
        std::string why;
        EXPECT_EQ(CP_SETREC_PARSE(f, c.value, area, why), c.taken) << c.name << "=" << c.value << " " << why;
    }
    std::string shown;
    ASSERT_TRUE(CP_SETREC_FORMAT(field("vdcpMaxShuttle"), area, shown));
    EXPECT_EQ(shown, "50.5");
    VDCP_PREFS_FROM_STORED(area, &p);
    EXPECT_FLOAT_EQ(p.maxShuttle, 50.5f);
    EXPECT_EQ(p.totalStorage[0], 255);
    EXPECT_EQ(p.totalStorage[1], 59);
    EXPECT_EQ(p.totalStorage[2], 0);
}

// Joins a real controller to a scripted python server. A test describes the server with say(),
// calls start() to make the player, issues commands, then checks the frames sent through
// nextCommand() and the completions in gDone.
struct MprVdcp : ::testing::Test, VtrLine {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CLS_KILL(0);
        _C_KILL(0);
        // The flag is set in the derived fixture's constructor, which has run before SetUp, so the
        // script and the poll lists are chosen before up() is called.
        if (ampPeer) {
            script = "../devices/amp_peer.py";
            polls = {"cmd 61 20", "cmd 61 0C", "cmd A0 1C", "crat"};
            timePoll = "cmd 61 20";
            checksumChars = 0;
        } else {
            script = "../devices/vdcp_peer.py";
            polls = {"cmd 30 05", "cmd 30 06", "cmd 30 08", "cmd 30 10", "cmd 30 01", "cmd 20 22"};
            timePoll = "cmd 30 05";
        }
        ASSERT_TRUE(up("mprvdcp"));
        MPR_KINDS_REGISTER();
        step = [] {
            _MPR_IDLE(0);
            _CP_ASYNC_TASKS();
        };
    }
    void TearDown() override
    {
        // The players go first, while the controller layer and the line they use still exist; the
        // line itself is taken down last.
        MPR_KILL();
        _C_KILL(0);
        _CLS_KILL(0);
        down();
    }
    // A player of the kind through the settings command, online.
    void start(int kind, int playPort = 1)
    {
        // The record must be registered before the settings operations below can name its fields.
        ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_DEVICE_SETREC), 1);
        const std::string e = "MPR Device Setup[0].";
        std::vector<CP_SETREC_OP> ops = {
            {CP_SETREC_OP_SET, e + "kind=" + std::to_string(kind)},
            {CP_SETREC_OP_SET, e + "name=Server"},
            {CP_SETREC_OP_SET, e + "deviceId=" + std::to_string(kServerId)},
            {CP_SETREC_OP_SET, e + "vdcpPlayPort=" + std::to_string(playPort)},
            {CP_SETREC_OP_SET, e + "vdcpLatencyCued=30"},
        };
        // The AMP peer is reached over loopback TCP, where path supplies the port; the other kinds
        // open the pseudo-terminal by its serial port name.
        if (ampPeer) {
            ops.push_back({CP_SETREC_OP_SET, e + "vdcpKind=tcpip"});
            ops.push_back({CP_SETREC_OP_SET, e + "vdcpHost=127.0.0.1"});
            ops.push_back({CP_SETREC_OP_SET, e + "vdcpPort=" + path});
        } else {
            ops.push_back({CP_SETREC_OP_SET, e + "vdcpKind=serial"});
            ops.push_back({CP_SETREC_OP_SET, e + "vdcpSerialPort=ttyV0"});
        }
        d = MPR_TEST_START_FROM_SETTINGS(ops, kServerId);
        ASSERT_NE(d, nullptr);
        ASSERT_NE(ctl(), nullptr);
        EXPECT_EQ(ctl()->prefs.latencyCued, 30) << "the settings command's value";
        if (ampPeer) {   // its polls go once a frame: the start-up chain's end
            ASSERT_TRUE(pump([&] { return !lines.empty() && lines.back() == "cmd 40 41"; }));
        } else {
            // A valid status is not enough, since it may still report the server offline; both
            // conditions must hold before a test issues commands.
            ASSERT_TRUE(pump([&] { return ctl()->statusValid && !(d->status.deviceState & MPR_DS_OFFLINE); }));
            settle();
        }
        // Takes the frames of the start-up so that a test's first nextCommand() sees the frame of
        // its own command.
        commands();
    }
    // Usable only after start() has set d, and not after MPR_KILL() until the next start().
    VDCP_DEVICE *ctl() const { return static_cast<VDCP_DEVICE *>(d->kindPtr[0]); }
    // A return of 1 means only that the command was taken. Its outcome arrives later through
    // recordDone in gDone: PLAY without a play port returns 1 here and then completes with an
    // error.
    uint32_t command(uint16_t cmd, const void *data = nullptr, uint32_t clipRef = 0)
    {
        return MPR_CONTROL(kServerId, cmd, clipRef, data, nullptr, recordDone, 0);
    }
    bool doneCount(size_t n)
    {
        // Waits for at least n completions since gDone was last cleared, so a test that issues
        // several commands clears it in between.
        return pump([&] { return gDone.size() >= n; });
    }
    MPR_CLIPSPEC named(const char *name)
    {
        // Only the name is given and flagged; it is stored as a length-prefixed string.
        MPR_CLIPSPEC s{};
        s.flags = MPR_CLIP_F_NAME;
        STR_C2P(name, s.name);
        return s;
    }
    MPR_DEVICE *d = nullptr;
    bool ampPeer = false;
};

// The AMP kind against the python AMP server on loopback TCP.
struct MprAmp : MprVdcp {
    MprAmp() { ampPeer = true; }
};

}  // namespace

// Kind 9 drops a ".mov" extension from the server ID, kind 10 keeps it;
// the clip opened keeps the controller's clip id.
TEST_F(MprVdcp, OpeningAClipCuesItsServerId)
{
    // The byte before the name is its length, so the two frames differ there as well: 04 for
    // "news" and 08 for "news.mov".
    const struct {
        int kind;
        const char *frame;
    } cases[] = {
        {9, "20 24 04 6E 65 77 73"},
        {10, "20 24 08 6E 65 77 73 2E 6D 6F 76"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        // Both IDs exist on the server, so either cue succeeds and only the frame tells which one
        // was asked for.
        say("clip news 00:00:10:00");
        say("clip news.mov 00:00:10:00");
        say("status 01 01 00 00 00 00");
        start(c.kind);
        const MPR_CLIPSPEC s = named("news.mov");
        ASSERT_EQ(command(MPR_CMD_OPEN_PLAY, &s), 1u);
        EXPECT_EQ(nextCommand(), c.frame);
        ASSERT_TRUE(doneCount(1));
        EXPECT_EQ(gDone[0].result, MPR_OK);
        ASSERT_NE(d->clips, nullptr);
        EXPECT_EQ(d->clips->kindWord, ctl()->cued);
        // The next round starts a new player under the same deviceId and looks at gDone[0], so the
        // old completion and the old player must both be gone.
        gDone.clear();
        MPR_KILL();
    }
}

// A delete on kind 10 ends 125 frames after the server's acknowledgement.
TEST_F(MprVdcp, ADeleteEndsLaterOnKind10)
{
    start(10);
    const MPR_CLIPSPEC s = named("old");
    ASSERT_EQ(command(MPR_CMD_DELETE_CLIP, &s), 1u);
    EXPECT_EQ(nextCommand(), "20 26 03 6F 6C 64");
    // Gives the acknowledgement time to arrive; without this, an empty gDone would not show that
    // the delete is being held back.
    settle();
    EXPECT_TRUE(gDone.empty());
    // Simulated time runs at 60 ticks a second. At 25 frames a second, 240 ticks are 100 frames,
    // still too early; the 60 ticks further down bring the total to 300, which is 125 frames.
    advance(4 * 60);
    settle();
    EXPECT_TRUE(gDone.empty()) << "not before 125 frames";
    advance(60);
    ASSERT_TRUE(doneCount(1));
    EXPECT_EQ(gDone[0].result, MPR_OK);
}

// A list of the server's IDs; one entry with an empty name is no list.
TEST_F(MprVdcp, ListsTheServersIds)
{
    say("clip CLIPB001 00:00:01:00");
    say("clip clipa002 00:00:01:00");
    start(10);
    ASSERT_EQ(command(MPR_CMD_LIST_CLIPS), 1u);
    ASSERT_TRUE(doneCount(1));
    EXPECT_EQ(gDone[0].result, MPR_OK);
    // The names come back sorted without regard to case. A plain byte comparison would put
    // "CLIPB001" first, as a capital C sorts before a small one.
    EXPECT_EQ(gDone[0].names, (std::vector<std::string>{"clipa002", "CLIPB001"}));
}

TEST_F(MprVdcp, AOneEntryListWithAnEmptyNameIsNoList)
{
    say("type TEK:PDR");
    say("clip - 00:00:01:00");
    start(10);
    ASSERT_EQ(command(MPR_CMD_LIST_CLIPS), 1u);
    ASSERT_TRUE(doneCount(1));
    // The lone nameless entry counts as an empty list, not as a failure: the command still
    // completes with MPR_OK.
    EXPECT_EQ(gDone[0].result, MPR_OK);
    EXPECT_TRUE(gDone[0].names.empty());
}

// The controller's status word as the player's transport and device state
// (idle stands alone when no other transport bit is set).
TEST_F(MprVdcp, TheStatusWordMapsOntoThePlayersStatus)
{
    start(10);
    const struct {
        uint32_t word, transport, device;
    } cases[] = {
        {VDCP_S_PORT_DOWN, MPR_TR_IDLE, MPR_DS_LOCAL},
        {VDCP_S_OFFLINE, MPR_TR_IDLE, MPR_DS_OFFLINE},
        {VDCP_S_AMP_NO_MEDIUM | VDCP_S_B2_BIT4 | VDCP_S_B2_BIT5, MPR_TR_IDLE, 0x70},
        {VDCP_S_PLAYING, MPR_TR_PLAYING, 0},
        {VDCP_S_PLAYING | VDCP_S_STILL, MPR_TR_STILL, 0},
        {VDCP_S_PLAYING | VDCP_S_BIT5, MPR_TR_SHUTTLE, 0},
        {VDCP_S_AMP_FFWD | VDCP_S_AMP_REWIND, MPR_TR_FFWD | MPR_TR_REWIND, 0},
        {0x200 | 0x400, MPR_TR_LOCATE_SHUTTLE | MPR_TR_LOCATE_SEARCH, 0},
        {VDCP_S_RECORDING, MPR_TR_RECORDING, 0},
        {VDCP_S_IDLE, MPR_TR_IDLE, 0},
    };
    // Limits the comparison to the device bits the table covers; other state bits may be set
    // without failing a case.
    const uint32_t devMask = MPR_DS_LOCAL | MPR_DS_OFFLINE | 0x70;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        // Hands the status word straight to the player's hook, so no server answer is needed. The
        // cases share one player, so each word must also clear what the one before it set: the
        // offline bit of the second case has to be gone by the third.
        ctl()->hook(ctl(), 1, VDCP_HOOK_STATUS, 0, &c.word, ctl()->refcon);
        EXPECT_EQ(d->status.transport & 0x3FF, c.transport);
        EXPECT_EQ(d->status.deviceState & devMask, c.device);
    }
}

// The AMP kind without a play port refuses transport commands (-333); its
// delete ends as soon as the server answers.
TEST_F(MprAmp, WithoutAPlayPortOnlyDeletesAndAtOnce)
{
    start(31, 0);
    ASSERT_EQ(command(MPR_CMD_PLAY), 1u);
    ASSERT_TRUE(doneCount(1));
    EXPECT_EQ(gDone[0].result, MPR_ERR_CLIP_NOT_OPEN);
    gDone.clear();
    const MPR_CLIPSPEC s = named("old");
    ASSERT_EQ(command(MPR_CMD_DELETE_CLIP, &s), 1u);
    // No simulated time is advanced here, unlike in the kind 10 delete, so a held-back completion
    // would make this wait fail.
    ASSERT_TRUE(doneCount(1));
    EXPECT_EQ(gDone[0].result, MPR_OK);
    // This is the first frame since start-up, so the refused PLAY sent nothing. The count 00 05
    // covers the two length bytes 00 03 and the three letters of "old".
    EXPECT_EQ(nextCommand(), "AE 10 00 05 00 03 6F 6C 64");
}
