// The slot-server player kind: players of kind 8 made from "MPR Device
// Setup" (set through the settings command) drive the python chassis of
// vsr_peer.py on a pseudo-terminal through MPR_CONTROL; their description
// follows the board the chassis reports, their status its slot states.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/setrec.h"
#include "core/smpte.h"
#include "devices/vsr.h"
#include "devices/vsr_fixture.h"
#include "players/mpr.h"
#include "players/mpr_world.h"
#include "players/mprkinds.h"

using namespace vtr_test;

namespace {

// Checks the slot-server kind in two ways: by calling its driver entry directly on a bare device,
// and by running whole players against the chassis. In the second way start() makes the players
// from settings, command() hands a request to MPR_CONTROL, and pump() lets idle work run until a
// condition holds. Completions are appended to the shared gHanded in order of arrival, so tests
// wait for a count and then read by index. The macros that reached the chassis are compared as hex
// text. Both records must be emptied at the right moments, or a later check sees older entries.
constexpr uint32_t kDecoderId = 21, kEncoderId = 22;

// The first character lands in the top byte: "VBIR" gives 0x56424952. The casts to uint8_t keep a
// negative char from spreading its sign into the higher bytes, and the array type accepts just
// four characters and the terminator.
constexpr uint32_t code4(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint8_t(s[3]);
}

// A completion that keeps what it was handed.
struct Handed {
    int32_t result;
    uint16_t command;
    std::vector<uint8_t> data;
};
std::vector<Handed> gHanded;
void keepDone(uint32_t, int32_t result, uint32_t command, uint32_t, void *data, uint32_t size, uint32_t)
{
    const auto *b = static_cast<const uint8_t *>(data);
    // The bytes are copied before the block is released below, so tests can read them long after
    // the completion. Null data is kept as an empty vector.
    gHanded.push_back({result, uint16_t(command), b ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>{}});
    if (MPR_COMPLETION_OWNS_DATA(command)) MEM_DISPOSE_PTR(&data);   // the completion's block
}
MPR_CLIPSPEC specOf(const Handed &h)
{
    MPR_CLIPSPEC s{};
    // Data shorter than a record leaves the result zeroed, so a missing record shows up as a wrong
    // value in the test and not as a read past the end.
    if (h.data.size() >= sizeof s) memcpy(&s, h.data.data(), sizeof s);
    return s;
}

// The kind's defaults and its description before a board is known.
TEST(MprVsrKind, DefaultsItsTimingAndSlotAndDescribesItself)
{
    MprWorld w;
    MPR_DEVICE dev{};
    dev.setup.kind = gcMPR_KIND_VSR.kind;
    // The driver is called without a registered player. In this test it answers 1 for the
    // selectors it carries out, and 0 for the setup dialog and for idling without a slot.
    ASSERT_EQ(gcMPR_KIND_VSR.driver.main(&dev, MPR_SEL_DEFAULT_SETUP, &dev.setup), 1u);
    const struct {
        int32_t which;
        uint32_t frames;
    } timing[] = {{MPR_GS_TIMED_PLAY_LATENCY, 75}, {MPR_GS_TIMED_STILL_LATENCY, 75}, {MPR_GS_PLAY_LATENCY, 4},
                  {MPR_GS_SEARCH_DURATION, 75},    {MPR_GS_REC_START_LATENCY, 28},   {MPR_GS_REC_STOP_LATENCY, 3}};
    // The table is in frames while the setup holds SMPTE time, so the expected value goes through
    // the same conversion.
    for (const auto &t : timing) EXPECT_EQ(dev.setup.general.value[t.which], SMPTE_FRAMES2TIME(t.frames)) << t.which;
    EXPECT_EQ(dev.setup.kindArea[456], 0) << "the slot stored big-endian";
    EXPECT_EQ(dev.setup.kindArea[457], 1);
    MPR_DESCRIPTION desc{};
    // Filled with ones first, so the zero expected below proves that the driver wrote the field.
    desc.capabilities = 0xFFFF;
    ASSERT_EQ(gcMPR_KIND_VSR.driver.main(&dev, MPR_SEL_DESCRIBE, &desc), 1u);
    EXPECT_EQ(STR_TEXT(desc.kindText), "VSR 2000 Board");
    EXPECT_EQ(desc.capabilities, 0u);
    EXPECT_EQ(gcMPR_KIND_VSR.driver.main(&dev, MPR_SEL_EDIT_SETUP, &dev.setup), 0u) << "no dialog without windows";
    EXPECT_EQ(gcMPR_KIND_VSR.driver.main(&dev, MPR_SEL_IDLE, nullptr), 0u) << "no slot";

    uint8_t area[VSR_PREFS_SIZE];
    memcpy(area, dev.setup.kindArea, sizeof area);
    const CP_SETREC_FIELD *slot = nullptr;
    // Looked up by name, so the test does not depend on the order of the fields.
    for (uint32_t i = 0; i < gcMPR_KIND_VSR_FIELDS.count; i++)
        if (!strcmp(gcMPR_KIND_VSR_FIELDS.fields[i].name, "vsrSlot")) slot = &gcMPR_KIND_VSR_FIELDS.fields[i];
    ASSERT_NE(slot, nullptr);
    std::string why;
    // Slots 1 to 6 are the range. The two refused values come after the 6 on purpose: the slot
    // read back at the end is still 6, so a refused value leaves the stored setup alone.
    EXPECT_TRUE(CP_SETREC_PARSE(slot, "6", area, why));
    EXPECT_FALSE(CP_SETREC_PARSE(slot, "7", area, why));
    EXPECT_FALSE(CP_SETREC_PARSE(slot, "0", area, why));
    VSR_PREFS p;
    VSR_PREFS_FROM_STORED(area, &p);
    EXPECT_EQ(p.slot, 6);
}

struct MprVsr : ::testing::Test, VsrLine {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CLS_KILL(0);
        _C_KILL(0);
        gHanded.clear();
        ASSERT_TRUE(upVsr("mprvsr"));
        MPR_KINDS_REGISTER();
        // The work done at each turn of pump(). Without it neither the players' idling nor the
        // asynchronous tasks would run, and the waits in these tests would end without a result.
        step = [] {
            _MPR_IDLE(0);
            _CP_ASYNC_TASKS();
        };
    }
    void TearDown() override
    {
        // The players go first, while the line to the chassis still stands; down() takes the line
        // away last.
        MPR_KILL();
        _C_KILL(0);
        _CLS_KILL(0);
        down();
    }
    // Players on the chassis's slots through the settings command, open,
    // their boards reported.
    void start(const std::vector<std::pair<uint32_t, int>> &players)
    {
        ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_DEVICE_SETREC), 1);
        std::vector<CP_SETREC_OP> ops;
        // All players name the same serial port, so they share one chassis and differ only in id
        // and slot. A pair {22, 2} at index 0 gives "deviceId=22" and "vsrSlot=2" under "MPR
        // Device Setup[0].".
        for (size_t i = 0; i < players.size(); i++) {
            const std::string e = "MPR Device Setup[" + std::to_string(i) + "].";
            for (const std::string &v : {std::string("kind=8"), "name=Slot " + std::to_string(players[i].second),
                                         "deviceId=" + std::to_string(players[i].first), std::string("vsrKind=serial"),
                                         std::string("vsrSerialPort=ttyV0"),
                                         "vsrSlot=" + std::to_string(players[i].second)})
                ops.push_back({CP_SETREC_OP_SET, e + v});
        }
        // The list must not be empty: its first entry is the player that d points to for the rest
        // of the test.
        d = MPR_TEST_START_FROM_SETTINGS(ops, players[0].first);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(STR_TEXT(d->description.kindText), "VSR 2000 Board") << "until the board is known";
        EXPECT_EQ(d->description.capabilities, 0u);
        for (const auto &p : players) {
            MPR_DEVICE *m = mprPlayer(p.first);
            ASSERT_NE(m, nullptr);
            ASSERT_TRUE(pump([&] {
                // The slot pointer is tested before use because it can still be null. The wait
                // also covers the clip list, neither being read nor requested, so a test's first
                // command does not meet the one made at opening.
                auto *s = static_cast<VSR_SLOT *>(m->kindPtr[0]);
                return s && s->boardReported && !s->chassis->listBusy && !s->chassis->listRequest;
            }));
        }
        // What the opening itself sent is let through and thrown away, so later checks see only
        // macros caused by the test.
        settle();
        commands();
    }
    uint32_t command(uint32_t id, uint16_t cmd, const void *data = nullptr, uint32_t clipRef = 0)
    {
        // The value returned says only whether the request was taken, 1 in these tests. How it
        // ended comes later through keepDone, so an accepted command can still fail.
        return MPR_CONTROL(id, cmd, clipRef, data, nullptr, keepDone, 0);
    }
    bool handed(size_t n)
    {
        // n is the total since gHanded was last cleared, not the number of further completions.
        return pump([&] { return gHanded.size() >= n; });
    }
    MPR_DEVICE *d = nullptr;
};

}  // namespace

// A decoder's description once its board is reported; Open Clip checks the
// chassis's list, Select stops the slot and cues the clip at its in point.
TEST_F(MprVsr, ADecoderDescribesItsBoardAndCuesAtTheInPoint)
{
    // The clip is put on the chassis before the player opens, so the list read at opening already
    // holds it.
    say("clip 00000001 news 00:00:30:00");
    start({{kDecoderId, 1}});
    EXPECT_EQ(d->description.capabilities, 0x39E7u);
    EXPECT_EQ(d->description.maxPlayClips, 20);
    EXPECT_EQ(STR_TEXT(d->description.kindText), "SDI Decoder");

    MPR_CLIPSPEC s{};
    s.flags = MPR_CLIP_F_CLIP_NUMBER;
    s.material[1] = 1;
    // Only the in point is marked as given. The out point stays unset, which is why the cue macro
    // below ends in FF FF FF FF.
    s.timeFlags = MPR_CLIP_T_IN;
    s.inPoint = mprTc(0, 0, 10, 0);
    ASSERT_EQ(command(kDecoderId, MPR_CMD_OPEN_PLAY, &s), 1u);
    ASSERT_TRUE(handed(1));
    EXPECT_EQ(gHanded[0].result, MPR_OK);
    ASSERT_NE(d->clips, nullptr);
    ASSERT_EQ(command(kDecoderId, MPR_CMD_SELECT, nullptr, d->clips->ref), 1u);
    EXPECT_EQ(nextMacro(VSR_M_STOP), "20 01 01");
    // After the macro number 2D come the clip id 00 00 00 01, slot 01 and the in point. Ten
    // seconds is written 00 10 00 00: frames, seconds, minutes, hours, in BCD.
    EXPECT_EQ(nextMacro(VSR_M_CUE), "2D 00 00 00 01 01 00 10 00 00 FF FF FF FF");
    ASSERT_TRUE(handed(2));
    EXPECT_EQ(gHanded[1].result, MPR_OK);
    // The completion alone does not prove the state; the transport bits follow what the chassis
    // reports, so they are waited for separately.
    ASSERT_TRUE(pump([&] { return (d->status.transport & MPR_TR_STILL) != 0; }));

    // Play from the cued still plays on; an empty list would be -330, this one lists the clip.
    ASSERT_EQ(command(kDecoderId, MPR_CMD_PLAY, nullptr, d->clips->ref), 1u);
    // Playing on needs just the slot, because the clip is already cued. A play without a cue sends
    // macro 23 with the clip id instead, as the recording test shows.
    EXPECT_EQ(nextMacro(VSR_M_PLAY_ON), "21 01");
    ASSERT_TRUE(pump([&] { return (d->status.transport & MPR_TR_PLAYING) != 0; }));
    // This one ends in recordDone, which fills gDone with the clip names; gHanded and its count
    // are not touched.
    ASSERT_EQ(MPR_CONTROL(kDecoderId, MPR_CMD_LIST_CLIPS, 0, nullptr, nullptr, recordDone, 0), 1u);
    ASSERT_TRUE(pump([&] { return !gDone.empty(); }));
    EXPECT_EQ(gDone[0].result, MPR_OK);
    EXPECT_EQ(gDone[0].names, std::vector<std::string>{"news"});
}

TEST_F(MprVsr, AListOnAnEmptyChassisEndsFailed)
{
    start({{kDecoderId, 1}});
    // Taken with 1 although the chassis has no clips: the failure is reported only in the
    // completion.
    ASSERT_EQ(command(kDecoderId, MPR_CMD_LIST_CLIPS), 1u);
    ASSERT_TRUE(handed(1));
    EXPECT_EQ(gHanded[0].result, MPR_ERR_VTR);
    const MPR_CLIPSPEC none{};
    ASSERT_EQ(command(kDecoderId, MPR_CMD_OPEN_PLAY, &none), 1u);
    ASSERT_TRUE(handed(2));
    EXPECT_EQ(gHanded[1].result, MPR_ERR_FAILED) << "no clip number";
}

// An encoder's properties: its list, 'VBIR' 3.0 as board setting kind 1
// value 6; the decoder's 'ACHN' is refused.
TEST_F(MprVsr, AnEncoderSetsItsBoardThroughProperties)
{
    start({{kEncoderId, 2}, {kDecoderId, 1}});
    MPR_DEVICE *enc = mprPlayer(kEncoderId);
    // Opened on a ready chassis, a player reads the chassis's clock.
    TEST_FILED_MESSAGES();
    // The log was emptied just before, so the "[VSR] Time" message looked for below comes from
    // this reset and not from the opening.
    ASSERT_EQ(gcMPR_KIND_VSR.driver.main(mprPlayer(kDecoderId), MPR_SEL_RESET, nullptr), 1u);
    ASSERT_TRUE(pump([&] { return heard("cmd 63 ") > 0; }));
    settle();
    EXPECT_NE(TEST_FILED_MESSAGES().find("[VSR] Time"), std::string::npos);
    EXPECT_EQ(STR_TEXT(enc->description.kindText), "SDI Encoder");
    EXPECT_EQ(enc->description.recordBits, 5u);
    MPR_PROPERTY list[2]{};
    ASSERT_EQ(command(kEncoderId, MPR_CMD_GET_PROPERTY, list), 1u);
    ASSERT_TRUE(handed(1));
    ASSERT_EQ(gHanded[0].data.size(), 2 * sizeof(MPR_PROPERTY));
    const auto *got = reinterpret_cast<const MPR_PROPERTY *>(gHanded[0].data.data());
    EXPECT_EQ(STR_TEXT(got[0].name), "Encoding Bitrate");
    EXPECT_EQ(got[0].code, code4("VBIR"));
    EXPECT_EQ(got[0].kind, 4u);
    EXPECT_FLOAT_EQ(got[0].maximum, 4.0f);
    EXPECT_EQ(STR_TEXT(got[1].name), "Encoding Resolution");

    MPR_PROPERTY p{};
    p.code = code4("VBIR");
    p.value = 3.0f;
    ASSERT_EQ(command(kEncoderId, MPR_CMD_SET_PROPERTY, &p), 1u);
    // Slot 02, setting kind 01, value 06: the bitrate of 3.0 travels as twice its number.
    EXPECT_EQ(nextMacro(VSR_M_BOARD), "4B 02 01 06");
    ASSERT_TRUE(handed(2));
    EXPECT_EQ(gHanded[1].result, MPR_OK);
    p.code = code4("ACHN");
    command(kDecoderId, MPR_CMD_SET_PROPERTY, &p);
    ASSERT_TRUE(handed(3));
    EXPECT_NE(gHanded[2].result, MPR_OK);
    // A macro could still be on its way when the refusal arrives, so the line is left to settle
    // before its absence is checked.
    settle();
    EXPECT_TRUE(commands().empty()) << "no board setting sent";
}

// End to end: the encoder on slot 2 records a named clip; the decoder on
// slot 3 of the same chassis plays it by the id the recording handed back.
TEST_F(MprVsr, AnEncoderRecordsAClipThatTheDecoderPlays)
{
    start({{kEncoderId, 2}, {kDecoderId, 3}});
    MPR_CLIPSPEC s{};
    s.flags = MPR_CLIP_F_NAME;
    STR_C2P("take one", s.name);
    s.outPoint = mprTc(0, 0, 10, 0);
    const uint16_t steps[] = {MPR_CMD_OPEN_RECORD, MPR_CMD_RECORD_ON, MPR_CMD_RECORD_OFF, MPR_CMD_CLOSE_RECORD};
    // Completion i belongs to step i, so index 0 holds the opened record and index 3 the closed
    // one. Only the opening step carries a clip record.
    for (size_t i = 0; i < 4; i++) {
        ASSERT_EQ(command(kEncoderId, steps[i], i == 0 ? &s : nullptr, 0xFFFFFFFFu), 1u) << steps[i];
        ASSERT_TRUE(handed(i + 1)) << steps[i];
        EXPECT_EQ(gHanded[i].result, MPR_OK) << steps[i];
        if (steps[i] == MPR_CMD_RECORD_ON) {
            // Recording is switched off only after the slot has reported that it records;
            // otherwise the test could pass without a recording ever being seen.
            ASSERT_TRUE(pump([&] { return (mprPlayer(kEncoderId)->status.transport & MPR_TR_RECORDING) != 0; }));
        }
    }
    const MPR_CLIPSPEC opened = specOf(gHanded[0]), closed = specOf(gHanded[3]);
    EXPECT_EQ(opened.material[1], 1u) << "the first new clip id";
    EXPECT_EQ(closed.material[1], 1u);
    EXPECT_EQ(STR_TEXT(closed.name), "take one");
    // The clip was opened by name alone but comes back marked with material and clip number. That
    // lets the decoder find it by id.
    EXPECT_EQ(closed.flags, MPR_CLIP_F_MATERIAL | MPR_CLIP_F_CLIP_NUMBER);
    EXPECT_EQ(closed.outPoint, mprTc(0, 0, 10, 0));

    // Counting starts again at 1 for the decoder. The closed record is a copy, so clearing does
    // not affect it.
    gHanded.clear();
    ASSERT_EQ(command(kDecoderId, MPR_CMD_OPEN_PLAY, &closed), 1u);
    ASSERT_TRUE(handed(1));
    EXPECT_EQ(gHanded[0].result, MPR_OK);
    // Drops the macros the recording and the opening left, so the next check concerns the
    // decoder's play command.
    commands();
    ASSERT_EQ(command(kDecoderId, MPR_CMD_PLAY, nullptr, 0xFFFFFFFFu), 1u);
    // Clip id 00 00 00 01 as handed back by the encoder, then 03, the decoder's own slot.
    EXPECT_EQ(nextMacro(VSR_M_PLAY), "23 00 00 00 01 03");
    ASSERT_TRUE(handed(2));
    EXPECT_EQ(gHanded[1].result, MPR_OK);
    ASSERT_TRUE(pump([&] { return (mprPlayer(kDecoderId)->status.transport & MPR_TR_PLAYING) != 0; }));
}

// Two players on one slot number of a chassis: only the first hears the
// slot's state.
TEST_F(MprVsr, OnlyTheFirstPlayerOnASlotHearsItsState)
{
    constexpr uint32_t kSecondId = 23;
    start({{kDecoderId, 1}, {kSecondId, 1}});
    say("state 1 04");
    ASSERT_TRUE(pump([&] { return (d->status.transport & MPR_TR_PLAYING) != 0; }));
    // The first player's change shows that the report has arrived. The extra settling gives the
    // second player time to change too, so its unchanged state means something.
    settle();
    EXPECT_EQ(mprPlayer(kSecondId)->status.transport & MPR_TR_PLAYING, 0u);
    EXPECT_EQ(STR_TEXT(mprPlayer(kSecondId)->description.kindText), "SDI Decoder") << "its board all the same";
}
