// The server port's remote-control link and player kind 29 against a
// python3 server port on a loopback port (tests/players/qrcp_peer.py) that
// prints each command frame it hears and answers from its table or from
// the rules the test gives; ticks and the wall clock pinned, moved by hand.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "comm/address.h"
#include "comm/pipe.h"
#include "comm/pypeer.h"
#include "core/cpt.h"
#include "core/timers.h"
#include "mpr_station.h"
#include "mpr_world.h"
#include "platform/ticks.h"
#include "platform/wallclock.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"
#include "players/qrcp.h"

namespace qrcp_test {

// Tests the link in layers: framing and word parsing on a bare driver, then status replies fed
// straight to the parser, then whole players talking to the python peer. In the fixture tests
// until() runs readPeer(), which idles the player while it waits and sorts the peer's lines into
// counters and the heard list; next() and upTo() then hand those commands out in order.
// Completions collect in gDone through recordDone. The ticks move through advanceSeconds() and the
// frame clock through at(), while the waits are bounded by real seconds. Answers needed during
// start-up must be given with tell() before start().
constexpr int64_t kTen = 1798538400;   // 10:00:00 UTC, read with no offset
constexpr uint32_t kPlayer = 29;
constexpr uint32_t kTicksPerSecond = 60;


TEST(QrcpFraming, PacketsCarryStartByteAddressChecksumAndCR)
{
    struct Case {
        uint8_t checksum, address;
        uint16_t port;
        uint32_t number;
        std::string argument, expected;
    };
    // Start byte C9 goes with a checksum and C8 without one. The checksum is the low byte of the
    // sum in two hex digits, so 0x1FD is sent as FD. It covers the command text but not the
    // address: with P07 added the sum would be 0x2B4 and the digits B4. The CUE literal is split
    // in two because C is a hex digit and would otherwise be read as part of the \xC8 escape.
    const Case cases[] = {
        {1, 1, 7, QRCP_STS_VID, "", "\xC9P07STS VIDFD\r"},   // "STS VID" adds up to 0x1FD
        {0, 0, 7, QRCP_CUE, "", "\xC8" "CUE\r"},
        {0, 1, 12, QRCP_JOG, "-3", "\xC8P12JOG -3\r"},
        {1, 0, 1, QRCP_TAK, "", "\xC9TAKE0\r"},   // 'T'+'A'+'K' = 0xE0
    };
    for (const Case &c : cases) {
        QRCP_DRIVER d{};
        d.prefs.checksum = c.checksum;
        d.prefs.addressPort = c.address;
        d.prefs.port = c.port;
        QRCP_PACKET *p = _MPR_QRCP_PARSE_QUEUE_CMD(&d, c.number, c.argument);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->bytes, c.expected) << c.number;
    }
    QRCP_DRIVER d{};
    // QRCP_COMMANDS is no valid command number: the result is null and nothing is queued.
    EXPECT_EQ(_MPR_QRCP_PARSE_QUEUE_CMD(&d, QRCP_COMMANDS, ""), nullptr);
    EXPECT_TRUE(d.queue.empty());
    // Text going out loses control bytes and frame bytes.
    EXPECT_EQ(QRCP_CLEAN(TEST_PSTR("Ti\rtle\n\xC8\xCA" "2")), "Title2");
}

TEST(QrcpFraming, WordsNumbersAndTimeCodes)
{
    // Byte 0 of a Pascal string is its length, so the first character is at 1. Each call moves the
    // position past the word it returned, and a run of spaces counts as one gap.
    uint32_t at = 1;
    uint8_t w[256];
    const uint8_t *line = TEST_PSTR("  DATA  idle 10:00:00:00\r");
    ASSERT_EQ(_MPR_QRCP_PARSE_GET_WORD(line, &at, w), 1);
    EXPECT_EQ(STR_TEXT(w), "DATA");
    ASSERT_EQ(_MPR_QRCP_PARSE_GET_WORD(line, &at, w), 1);
    EXPECT_EQ(STR_TEXT(w), "idle");
    ASSERT_EQ(_MPR_QRCP_PARSE_GET_WORD(line, &at, w), 1);
    EXPECT_EQ(STR_TEXT(w), "10:00:00:00");
    EXPECT_EQ(_MPR_QRCP_PARSE_GET_WORD(line, &at, w), 0) << "a CR ends the words";
    EXPECT_EQ(QRCP_WORD(TEST_PSTR("DATA a"), 3), "") << "never past the line";

    struct Num {
        const char *text;
        int32_t ok;
        uint32_t value;
    };
    // An empty word counts as the number 0. A word with a letter in it is refused as a whole, and
    // the 77 set beforehand shows that the caller's value is then left alone.
    for (const Num &n : {Num{"123", 1, 123}, Num{"", 1, 0}, Num{"12a", 0, 77}}) {
        uint32_t v = 77;
        EXPECT_EQ(_MPR_QRCP_PARSE_WORD_IS_NUM(TEST_PSTR(n.text), &v), n.ok) << n.text;
        EXPECT_EQ(v, n.value) << n.text;
    }
    struct Tc {
        const char *text;
        int32_t ok;
        uint32_t time;
    };
    // Each field needs exactly two digits with colons between them, so a short first field, a dash
    // or a twelfth character makes the word no time code, and the output stays as it was.
    for (const Tc &t : {Tc{"01:02:03:04", 1, mprTc(1, 2, 3, 4)}, Tc{"1:02:03:04", 0, 0}, Tc{"01-02:03:04", 0, 0},
                        Tc{"01:02:03:045", 0, 0}}) {
        uint32_t v = 0;
        EXPECT_EQ(_MPR_QRCP_PARSE_WORD_IS_TC(TEST_PSTR(t.text), &v), t.ok) << t.text;
        EXPECT_EQ(v, t.time) << t.text;
    }
}

TEST(QrcpStatus, StatusWordsMapToTransportBitsAndPosition)
{
    ASSERT_EQ(SMPTE_SET_FORMAT(SMPTE_F_25), 1);
    struct Case {
        const char *word;
        bool control;
        uint32_t shuttle;
        uint8_t playing, cue;
        uint32_t mode, transport;
        bool shown;
    };
    // The word alone doesn't settle the result. With a shuttle speed of 80, "shuttle" means
    // moving, but with 0 it is a still picture. "stopped" shows a still that must be cued again
    // when there is a control clip, and is idle without one. An unknown word is treated as idle.
    const Case cases[] = {
        {"idle", false, 0, 0, 0, 0, MPR_TR_IDLE, false},
        {"cued", false, 0, 1, 0, 1, MPR_TR_STILL, true},
        {"playing", false, 0, 1, 0, 1, MPR_TR_PLAYING, true},
        {"shuttle", false, 80, 1, 1, 1, MPR_TR_SHUTTLE, true},
        {"shuttle", false, 0, 1, 1, 1, MPR_TR_STILL, true},
        {"stopped", true, 0, 0, 1, 1, MPR_TR_STILL, true},
        {"stopped", false, 0, 0, 0, 1, MPR_TR_IDLE, false},
        {"recording", false, 0, 1, 0, 2, MPR_TR_RECORDING, true},
        {"record", false, 0, 0, 0, 2, MPR_TR_STILL | MPR_TR_RECORDING, true},
        {"weird", false, 0, 0, 0, 1, MPR_TR_IDLE, false},
    };
    for (const Case &c : cases) {
        MPR_DEVICE player{};
        // The transport starts with bits that most rows don't expect, so a parser that merely
        // added its own bits would fail here.
        player.status.transport = MPR_TR_PLAYING | MPR_TR_SHUTTLE;
        QRCP_DRIVER d{};
        d.player = &player;
        d.controlClip = d.frontClip = d.openingClip = QRCP_NONE;
        if (c.control) {
            // The control clip sits in slot 3 and not in slot 0, so the two cannot be mixed up
            // without notice.
            d.slots[3] = {42, 0, 0, mprTc(10, 0, 0, 0), 1};
            d.controlClip = d.frontClip = 3;
        }
        d.hasRecordClip = 1;
        d.recordDescription = mprTc(10, 0, 0, 0);
        d.slots[0] = {7, 0, 0, mprTc(10, 0, 0, 0), 1};
        if (!c.control) d.frontClip = 0;
        d.shuttleSent = int32_t(c.shuttle);
        // A reply is read in the light of the command it answers, so the parser is given an STS
        // VID packet along with the text.
        const QRCP_PACKET p{QRCP_STS_VID, "", "", nullptr, 0};
        // The reported time is on the port's scale and the clip starts at 10:00:00:00. The
        // position is the difference, 00:00:02:05, while the monitor keeps the time as reported.
        const std::string line = std::string("DATA ") + c.word + " 10:00:02:05";
        _MPR_QRCP_PARSE_REPLY(&d, p, QRCP_R_DATA, TEST_PSTR(line.c_str()));
        EXPECT_EQ(d.playing, c.playing) << c.word;
        EXPECT_EQ(d.cueNeeded, c.cue) << c.word;
        EXPECT_EQ(d.mode, c.mode) << c.word;
        EXPECT_EQ(player.status.transport, c.transport) << c.word;
        // In the idle rows no clip is shown, and the position is "no time" even though the reply
        // carried one.
        EXPECT_EQ(player.status.position, c.shown ? mprTc(0, 0, 2, 5) : SMPTE_NO_TIME) << c.word;
        EXPECT_EQ(STR_TEXT(d.monitor.status), c.word);
        EXPECT_EQ(d.monitor.timeCode, mprTc(10, 0, 2, 5));
    }
}

// A player of kind 29 on the peer.
class Qrcp : public ::testing::Test {
protected:
    MprWorld world;
    TEST_PY_PEER peer{"../players/qrcp_peer.py", {}};
    uint16_t port = 0;
    uint32_t ticks = 900000;
    int64_t frame = 0;
    MPR_DEVICE *player = nullptr;
    QRCP_DRIVER *d = nullptr;
    std::vector<std::string> frames;   // whole frames heard
    std::vector<std::string> heard;    // their commands
    size_t taken = 0;                  // commands handed out by next()
    int acks = 0, connects = 0, dones = 0;

    void SetUp() override
    {
        // The ticks are pinned before the timers first run, so that the timers start from the same
        // value in each test.
        PLAT_TICKS_FIX(1, ticks);
        CP_TIMERS_IDLE();
        ASSERT_EQ(SMPTE_SET_FORMAT(SMPTE_F_25), 1);
        at(0);
        // The peer prints its port as its first line, and start() needs that number for the
        // settings.
        const std::string first = peer.line(10);
        ASSERT_EQ(first.rfind("PORT ", 0), 0u) << first;
        port = uint16_t(std::stoi(first.substr(5)));
    }
    void TearDown() override
    {
        // The player is closed while both clocks are still pinned. The filed messages are fetched
        // last, so that those written during the close are included.
        MPR_KILL();
        PLAT_TICKS_FIX(0, 0);
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
        TEST_FILED_MESSAGES();
    }
    // Sets the wall clock to an absolute frame count from 10:00:00 at 25 frames a second, 40000
    // microseconds each. Frame 49 is thus 10:00:01 plus 24 * 40000 = 960000 microseconds. The
    // ticks don't move with it.
    void at(int64_t f)
    {
        frame = f;
        PLAT_WALLCLOCK_FIX(1, kTen + f / 25, int32_t(f % 25) * 40000, 0);
        CPT_GET(nullptr);
    }
    // Moves the ticks, 60 to the second, and runs the timers that have come due. The frame clock
    // stays where at() put it, so the reply timeouts and the frame waits can be tested apart.
    void advanceSeconds(uint32_t s)
    {
        PLAT_TICKS_FIX(1, ticks += s * kTicksPerSecond);
        CP_TIMERS_IDLE();
    }
    void start(std::vector<std::pair<std::string, std::string>> extra)
    {
        // The player kinds and the settings record are registered first, since the settings
        // applied below refer to both.
        MPR_KINDS_REGISTER();
        ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_DEVICE_SETREC), 1);
        const std::string a = "MPR Device Setup[0].";
        std::vector<CP_SETREC_OP> ops = {{CP_SETREC_OP_SET, a + "kind=29"},
                                         {CP_SETREC_OP_SET, a + "deviceId=29"},
                                         {CP_SETREC_OP_SET, a + "qrcpHost=127.0.0.1"},
                                         {CP_SETREC_OP_SET, a + "qrcpKind=tcpip"},
                                         {CP_SETREC_OP_SET, a + "qrcpPort=" + std::to_string(port)},
                                         {CP_SETREC_OP_SET, a + "qrcpLog=true"},
                                         {CP_SETREC_OP_SET, a + "qrcpDeviceId=7"}};
        for (const auto &e : extra) ops.push_back({CP_SETREC_OP_SET, a + e.first + "=" + e.second});
        player = MPR_TEST_START_FROM_SETTINGS(ops, kPlayer);
        ASSERT_NE(player, nullptr);
        // The driver belongs to the player. The fixture keeps just a pointer to it, which is valid
        // as long as the player lives.
        d = static_cast<QRCP_DRIVER *>(player->kindPtr[0]);
        ASSERT_NE(d, nullptr);
        // The format is set to 25 frames again after the start, because the expected frame counts,
        // such as 3600 * 25, rest on it.
        ASSERT_EQ(SMPTE_SET_FORMAT(SMPTE_F_25), 1);
    }
    void idle()
    {
        _MPR_IDLE(0);
        _OT_IDLE(0);
    }
    // One line of the peer, sorted into what it says.
    bool readPeer(double seconds)
    {
        const std::string l = peer.line(seconds, [&] { idle(); });
        if (l.empty()) return false;
        if (l == "ACK") acks++;
        else if (l == "CONNECTED") connects++;
        else if (l == "DONE") dones++;
        else if (l.rfind("HEARD ", 0) == 0) {
            const std::string f = TEST_UNHEX(l.substr(6));
            frames.push_back(f);
            // For the frame C9 "P07STS PRO" "0B" CR this cuts the first and last byte, then the
            // address, then the two checksum digits, and leaves "STS PRO". Tests can therefore
            // compare commands whatever the address and checksum settings are.
            std::string body = f.substr(1, f.size() - 2);
            if (body.size() >= 3 && body[0] == 'P' && isdigit(uchar(body[1])) && isdigit(uchar(body[2])))
                body = body.substr(3);
            if (uchar(f[0]) == QRCP_START_CHECKSUM && body.size() >= 2) body.resize(body.size() - 2);
            heard.push_back(body);
        }
        return true;
    }
    // A plain char may be signed. A byte such as 0xC9 would then be negative, unequal to the start
    // byte constant and not allowed as an argument of isdigit.
    static unsigned char uchar(char c) { return static_cast<unsigned char>(c); }
    // The condition is tested before the deadline, so one that already holds succeeds at once. The
    // deadline is in real seconds and passes even though the test's clocks stand still.
    bool until(const std::function<bool()> &done, double seconds = 10)
    {
        const double end = PLAT_SECONDS() + seconds;
        while (!done()) {
            if (PLAT_SECONDS() > end) return false;
            readPeer(0.005);
        }
        return true;
    }
    // Returns once the peer has said DONE, so the new rule is in force before the next step. The
    // player runs on meanwhile and may send commands, which are kept for next(). A failed
    // assertion leaves just this function, and the calling test goes on.
    void tell(const std::string &line)
    {
        const int before = dones;
        peer.send((line + "\n").c_str());
        ASSERT_TRUE(until([&] { return dones > before; }));
    }
    // The next command heard ("" when none came).
    std::string next(double seconds = 10)
    {
        if (!until([&] { return heard.size() > taken; }, seconds)) return "";
        return heard[taken++];
    }
    // The commands up to and with the first that begins with `prefix`,
    // polls of the status left out unless asked for.
    std::vector<std::string> upTo(const std::string &prefix, bool withPolls = false)
    {
        std::vector<std::string> got;
        for (std::string c; !(c = next()).empty();) {
            if (withPolls || c != "STS VID") got.push_back(c);
            if (c.rfind(prefix, 0) == 0) return got;
        }
        ADD_FAILURE() << "no " << prefix;
        return got;
    }
    // Runs the player for a stretch of real time. It is for showing that something does not happen
    // while the pinned clocks stand still.
    bool idleFor(double seconds)
    {
        const double end = PLAT_SECONDS() + seconds;
        while (PLAT_SECONDS() < end) readPeer(0.005);
        return true;
    }
    void initialised()
    {
        ASSERT_TRUE(until([&] { return d->initialised != 0; })) << ::testing::PrintToString(heard);
    }
    // A result of 1 means that the command was taken on. How it ended comes later through
    // recordDone.
    uint32_t control(uint16_t command, uint32_t ref, const void *data = nullptr)
    {
        return MPR_CONTROL(kPlayer, command, ref, data, nullptr, recordDone, 0);
    }
    // Counts from the last time gDone was cleared, so n includes the commands that a test ended
    // earlier.
    bool ended(size_t n) { return until([&] { return gDone.size() >= n; }); }
    // The clip's number goes into material[1]. Two zero times mean the whole clip; as soon as one
    // is set, both are passed as a selection, so a selection may begin at 0.
    static MPR_CLIPSPEC clip(uint32_t number, uint32_t in = 0, uint32_t out = 0)
    {
        MPR_CLIPSPEC c{};
        c.flags = MPR_CLIP_F_MATERIAL;
        c.material[1] = number;
        if (in || out) {
            c.flags |= MPR_CLIP_F_SELECTION;
            c.timeFlags = MPR_CLIP_T_IN | MPR_CLIP_T_OUT;
            c.inPoint = in;
            c.outPoint = out;
        }
        return c;
    }
    // Opens clip `number`; the completion's clip reference.
    uint32_t open(uint32_t number, uint32_t in = 0, uint32_t out = 0)
    {
        const MPR_CLIPSPEC c = clip(number, in, out);
        // The count is taken before the command goes out, so that a completion which comes at once
        // is not missed.
        const size_t n = gDone.size();
        EXPECT_EQ(control(MPR_CMD_OPEN_PLAY, 0, &c), 1u);
        EXPECT_TRUE(ended(n + 1));
        EXPECT_EQ(gDone.back().result, MPR_OK);
        return gDone.back().clipRef;
    }
};

TEST_F(Qrcp, StartsUpAcknowledgingEveryReplyOfAnAddressedPort)
{
    start({{"qrcpAddressPort", "true"}, {"qrcpServerPort", "7"}, {"qrcpChecksum", "true"}});
    EXPECT_EQ(STR_TEXT(player->description.kindText), "Quantel RCP @ port 7");
    EXPECT_TRUE(player->status.deviceState & MPR_DS_OFFLINE) << "offline until the first reply";
    // The start-up commands without request control. The next one is sent after the reply to the
    // one before, so their order is fixed.
    const std::vector<std::string> want = {"STS PRO", "STS PRO", "STS VER", "STS STA", "VOL SPA", "SPA COM", "FIL RES"};
    for (const std::string &w : want) EXPECT_EQ(next(), w);
    // The characters of "STS PRO" add up to 0x20B, which gives the digits 0B. As in the framing
    // test, the address is not counted.
    EXPECT_EQ(frames[0], "\xC9P07STS PRO" "0B\r");
    initialised();
    // Each reply ("P07" + text + checksum) was taken and acknowledged once.
    ASSERT_TRUE(until([&] { return acks == int(want.size()); }));
    EXPECT_EQ(STR_TEXT(d->monitor.status), "(connected)");
    EXPECT_FALSE(player->status.deviceState & MPR_DS_OFFLINE);
    EXPECT_EQ(STR_TEXT(d->product), "Test Server");
    EXPECT_EQ(STR_TEXT(d->version), "5.1");
    EXPECT_EQ(d->ntsc, 0);
    EXPECT_EQ(d->secondField, 1);
    EXPECT_EQ(d->diskSize, 1000u);
    EXPECT_EQ(d->files, 12u);
    // The free time is kept in frames: one hour is 3600 * 25 = 90000.
    EXPECT_EQ(d->freeTime, 3600u * 25);
    float used;
    // The status field holds the bits of a float, so they are copied. A conversion of the integer
    // would give another number.
    memcpy(&used, &player->status.kindValue8, sizeof used);
    EXPECT_EQ(used, 25.0f);
    const std::string log = TEST_FILED_MESSAGES();
    // The logged length 10 is that of the address and the command, 3 + 7 characters, without start
    // byte, checksum and CR.
    EXPECT_NE(log.find("(10) \"P07STS PRO\""), std::string::npos) << log;
    EXPECT_NE(log.find("QRCP#7 >>"), std::string::npos);
    EXPECT_NE(log.find("QRCP#7 <<"), std::string::npos);
}

TEST_F(Qrcp, WithoutChecksumALineEndsItsCommandAndSplitRepliesParseTheSame)
{
    // The peer is told before the start, because the first replies are sent as soon as the player
    // connects.
    tell("SPLIT");
    start({{"qrcpChecksum", "false"}});
    EXPECT_EQ(next(), "STS PRO");
    EXPECT_EQ(frames[0], "\xC8STS PRO\r");
    initialised();
    // Without checksums no reply is acknowledged; the end of the line alone completes the command,
    // and the queue runs empty.
    EXPECT_EQ(acks, 0);
    EXPECT_EQ(STR_TEXT(d->product), "Test Server");
    EXPECT_EQ(d->freeTime, 3600u * 25);
    EXPECT_TRUE(d->queue.empty());
}

TEST_F(Qrcp, AnInvalidByteRecoversAndEndsTheControlClipsCommandAfterFiftyFrames)
{
    start({});
    initialised();
    // Without the request-control setting the ready wait is not polled:
    // the open stays current with its clip loaded.
    const MPR_CLIPSPEC c = clip(5);
    ASSERT_EQ(control(MPR_CMD_OPEN_PLAY, 0, &c), 1u);
    const std::vector<std::string> got = upTo("STQ 0 REP");
    ASSERT_GE(got.size(), 3u);
    // Just the last three are compared, since the start-up commands come before them in the list.
    EXPECT_EQ(std::vector<std::string>(got.end() - 3, got.end()),
              (std::vector<std::string>{"NSC CLI 5", "GET TIM", "STQ 0 REP 5"}));
    // Both conditions matter: the open still waits for the clip to be ready, yet no reply is
    // outstanding. The bad byte therefore arrives while the link is at rest.
    ASSERT_TRUE(until([&] { return d->readyWait && d->state == QRCP_LS_READY; }));
    tell("RAW 1b");
    idleFor(0.1);
    EXPECT_EQ(d->state, QRCP_LS_READY) << "escape is ignored";
    tell("RAW 07");
    ASSERT_TRUE(until([&] { return d->state == QRCP_LS_RECOVERING; }));
    // Recovery is timed by the frame clock and began at frame 0. One frame before the limit the
    // open must still be pending, and at the limit it ends as refused.
    at(QRCP_RECOVER_FRAMES - 1);
    idleFor(0.1);
    EXPECT_TRUE(gDone.empty());
    at(QRCP_RECOVER_FRAMES);
    ASSERT_TRUE(ended(1));
    EXPECT_EQ(gDone[0].result, MPR_ERR_SERVER_REFUSED);
    EXPECT_EQ(d->state, QRCP_LS_READY);
    EXPECT_EQ(d->controlClip, QRCP_NONE) << "the failed open's slot goes with its clip";
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("Parser Error: invalid data 1B (ignored)"), std::string::npos);
    // The byte is logged two characters wide and filled with a space, hence the two spaces before
    // 7.
    EXPECT_NE(log.find("Parser Error: invalid data  7"), std::string::npos);
    EXPECT_NE(log.find("RECOVERED"), std::string::npos);
}

TEST_F(Qrcp, SilenceForFiveSecondsReopensThreeSecondsLaterOfflineMeanwhile)
{
    start({});
    initialised();
    ASSERT_TRUE(until([&] { return connects == 1; }));
    EXPECT_FALSE(player->status.deviceState & MPR_DS_OFFLINE);
    // The peer leaves DIR B without an answer, so the link stays waiting for a reply.
    tell("R DIR B|-");
    QRCP_MONI_CLICK_LIST(d);
    EXPECT_EQ(upTo("DIR B").back(), "DIR B");
    ASSERT_TRUE(until([&] { return d->state == QRCP_LS_WAIT_REPLY; }));
    // One second short of the limit the pipe must still be open; the next second closes it. The
    // same pair of steps checks the reopening below, which is timed from the close.
    advanceSeconds(QRCP_REPLY_SECONDS - 1);
    idleFor(0.1);
    EXPECT_NE(d->pipe, nullptr);
    advanceSeconds(1);
    ASSERT_TRUE(until([&] { return d->pipe == nullptr; }));
    EXPECT_TRUE(player->status.deviceState & MPR_DS_OFFLINE);
    EXPECT_EQ(STR_TEXT(d->monitor.status), "(nothing)");
    EXPECT_EQ(STR_TEXT(d->portText), "-?-");
    EXPECT_TRUE(d->monitor.lamps[QRCP_LAMP_TIMEOUT].lit);
    advanceSeconds(QRCP_REOPEN_SECONDS - 1);
    idleFor(0.1);
    EXPECT_EQ(d->pipe, nullptr);
    advanceSeconds(1);
    ASSERT_TRUE(until([&] { return connects == 2; }));
    // A new connection knows nothing of the old one, so the start-up runs again from its first
    // command.
    EXPECT_EQ(upTo("FIL RES").front(), "STS PRO") << "the start-up goes again";
    initialised();
    EXPECT_FALSE(player->status.deviceState & MPR_DS_OFFLINE);
}

TEST_F(Qrcp, AServerRefusalEndsTheOpenAndFreesItsSlot)
{
    start({});
    initialised();
    // These are the three commands that an open sends, in order. A refusal is given once, so in
    // the next round the commands before the refused one pass and the open gets one step further.
    for (const char *refused : {"NSC CLI", "GET TIM", "STQ 0 REP"}) {
        SCOPED_TRACE(refused);
        // Cleared so that ended(1) waits for this round's open and not for the previous one.
        gDone.clear();
        tell(std::string("R ") + refused + "|ERR 3");
        const MPR_CLIPSPEC c = clip(9);
        ASSERT_EQ(control(MPR_CMD_OPEN_PLAY, 0, &c), 1u);
        ASSERT_TRUE(ended(1));
        EXPECT_EQ(gDone[0].result, MPR_ERR_SERVER_REFUSED);
        EXPECT_EQ(d->openingClip, QRCP_NONE);
        // A slot number of 0 marks a free slot. Each round gets slot 0 again, which works because
        // the failed open before it gave the slot back.
        EXPECT_EQ(d->slots[0].number, 0u) << "the slot is free again";
        EXPECT_EQ(d->controlClip, QRCP_NONE);
    }
}

// With the request-control setting: the port is taken, the ready wait
// polled, the status polled between commands.
class QrcpControl : public Qrcp {
protected:
    void SetUp() override
    {
        Qrcp::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so it is asked for
        // here before the peer is used.
        if (HasFatalFailure()) return;
        tell("D STS VID|DATA stopped 10:00:00:00");
    }
    void startControlled(std::vector<std::pair<std::string, std::string>> extra = {})
    {
        extra.push_back({"qrcpRequestControl", "true"});
        extra.push_back({"qrcpAudio1", "true"});
        extra.push_back({"qrcpAudio2", "true"});
        start(extra);
        initialised();
        EXPECT_TRUE(d->controlGranted);
        EXPECT_EQ(STR_TEXT(d->portText), "P07");
    }
};

TEST_F(QrcpControl, ShuttleJogAndGotoKeepOneInFlightAndMergeTheRest)
{
    startControlled();
    const uint32_t ref = open(5);
    // With request control the start-up also sends REQ NOR before FIL RES and STA CLR after it.
    // The open then looks up the clip, asks its times, loads it, waits until it is ready and cues
    // it.
    EXPECT_EQ(upTo("CUE"), (std::vector<std::string>{"STS PRO", "STS PRO", "STS VER", "STS STA", "VOL SPA", "SPA COM",
                                                     "REQ NOR", "FIL RES", "STA CLR", "NSC CLI 5", "GET TIM",
                                                     "STQ 0 REP 5", "REA", "CUE"}));
    auto shuttle = [&](float speed) {
        EXPECT_EQ(MPR_CONTROL(kPlayer, MPR_CMD_SHUTTLE, ref, &speed, nullptr, recordDone, 0), 1u);
    };
    auto step = [&](uint16_t n) { EXPECT_EQ(MPR_CONTROL(kPlayer, MPR_CMD_STEP, ref, &n, nullptr, recordDone, 0), 1u); };
    gDone.clear();
    // HOLD keeps back the reply to SHU until GO, so the first shuttle stays in flight while the
    // second is given.
    tell("R SHU|HOLD");
    shuttle(50);
    // The speed is not passed on in proportion: 50 becomes 80, and 100 in reverse becomes -320,
    // four times as much for twice the speed.
    EXPECT_EQ(upTo("SHU"), (std::vector<std::string>{"SHU 80"}));
    shuttle(-100);
    ASSERT_TRUE(ended(2)) << "each ends at once";
    EXPECT_EQ(gDone[1].result, MPR_OK);
    idleFor(0.1);
    // Not even a status poll goes out while a reply is awaited, so the heard list and the cursor
    // stay level.
    EXPECT_EQ(heard.size(), taken) << "nothing while one is in flight";
    tell("GO");
    const std::vector<std::string> after = upTo("SHU", true);
    ASSERT_GE(after.size(), 2u);
    // Once the reply is in, a status poll goes first and the waiting shuttle follows it.
    EXPECT_EQ(after[after.size() - 2], "STS VID");
    EXPECT_EQ(after.back(), "SHU -320");

    tell("R JOG|HOLD");
    step(1);
    EXPECT_EQ(upTo("JOG"), (std::vector<std::string>{"JOG 1"}));
    // Both steps are given while the first is held. They become one JOG of 1 + 2 = 3, but each
    // still ends as a command of its own: two shuttles and three steps make the five completions.
    step(1);
    step(2);
    ASSERT_TRUE(ended(5));
    tell("GO");
    const std::vector<std::string> jog = upTo("JOG", true);
    EXPECT_EQ(jog.back(), "JOG 3") << "the waiting steps add up";
    EXPECT_EQ(jog[jog.size() - 2], "STS VID");
    EXPECT_EQ(gDone.size(), 5u) << "a waiting send ends no command";
}

TEST_F(QrcpControl, PlaysAnUnloadedClipThroughLoadReadyCueAndATakeTenFramesLate)
{
    startControlled({{"qrcpDelayStart", "true"}, {"qrcpStartDelay", "10"}});
    // Opened first so that this clip is the one loaded. The second open then fetches its clip's
    // data without loading it, and the later play has to do the load.
    open(5);
    const uint32_t ref = open(123, mprTc(0, 0, 10, 0), mprTc(0, 1, 0, 0));
    upTo("CUE");   // the first clip's load
    EXPECT_EQ(upTo("GET TIM").back(), "GET TIM");
    EXPECT_EQ(d->slots[1].startTime, mprTc(10, 0, 0, 0));
    // The error is given once, so the first REA fails and the second succeeds.
    tell("R REA|ERR");
    ASSERT_EQ(control(MPR_CMD_PLAY, ref), 1u);
    std::vector<std::string> got = upTo("CUE");
    ASSERT_TRUE(got.size() >= 4u);
    EXPECT_EQ(std::vector<std::string>(got.end() - 4, got.end()),
              (std::vector<std::string>{"STQ 0 REP 123 00:00:10:00 00:01:00:00", "REA", "REA", "CUE"}))
        << "ready asked again until the port is ready";
    // The take is already at the head of the queue, but it is held back until its start frame.
    ASSERT_TRUE(until([&] { return !d->queue.empty() && d->queue.front().number == QRCP_TAK; }));
    // The frame clock has stood at 0 until now. With a delay of 10 the take is still held at frame
    // 9 and goes out at frame 10.
    at(frame + 9);
    idleFor(0.1);
    for (size_t i = taken; i < heard.size(); i++) EXPECT_NE(heard[i], "TAK") << "held until its start";
    // The two opens have ended, but the play has not: it ends with the take.
    EXPECT_EQ(gDone.size(), 2u);
    at(frame + 1);
    got = upTo("TAK", true);
    EXPECT_EQ(got.back(), "TAK");
    EXPECT_EQ(next(), "STS VID");
    ASSERT_TRUE(ended(3));
    EXPECT_EQ(gDone[2].result, MPR_OK);
    EXPECT_EQ(gDone[2].command, MPR_CMD_PLAY);
    EXPECT_EQ(player->status.start, mprTc(0, 0, 10, 0));
    EXPECT_EQ(player->status.end, mprTc(0, 1, 0, 0));
    EXPECT_EQ(d->frontClip, 1u);
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("PLAY (1) -> LOAD"), std::string::npos);
    EXPECT_NE(log.find("TAKE (1) OK -> OK"), std::string::npos);
}

TEST_F(QrcpControl, RecordsAndSavesARecordingOfAnotherLengthUnderItsNumber)
{
    startControlled();
    struct Case {
        const char *recorded;   // the "TMR" answer
        std::vector<std::string> afterStop;
        bool deleted;           // the record clip's number goes to the delete list
    };
    // The plan is 10 s, or 250 frames. A recording of that length is kept as it is. One of 8 s is
    // moved to the temporary number 8999, and its 200 frames are saved under the clip's number 11.
    const Case cases[] = {
        {"DATA 00:00:10:00", {"REC STO", "TMR"}, false},
        {"DATA 00:00:08:00",
         {"REC STO", "TMR", "JUM F123", "SET NUM 8999 =", "SAV 200 0 11", "SET TIT _RECTMP_7"},
         true},
    };
    for (const Case &c : cases) {
        // Both cases run on one player, so the counts below start afresh. The case that deletes
        // comes second, after the first has shown an empty delete list.
        gDone.clear();
        MPR_CLIPSPEC spec{};
        spec.flags = MPR_CLIP_F_MATERIAL;
        STR_C2P("Late\rNews", spec.name);   // a CR could end the command on the server
        spec.outPoint = mprTc(0, 0, 10, 0);
        tell("D STS VID|DATA record 10:00:00:00");
        ASSERT_EQ(control(MPR_CMD_OPEN_RECORD, 0, &spec), 1u);
        const std::vector<std::string> made = upTo("SBY");
        ASSERT_GE(made.size(), 5u);
        // The CR is gone from the title. The 250 in CRE is the planned length in frames, A1 and A2
        // come from the two audio settings, and 11 is the number the port assigned.
        EXPECT_EQ(std::vector<std::string>(made.end() - 5, made.end()),
                  (std::vector<std::string>{"SSE TIT LateNews", "SSE DES 00:00:00:00", "SSE CAT",
                                            "CRE 250 COM A1 A2 11 REP", "SBY"}));
        ASSERT_TRUE(ended(1));
        EXPECT_EQ(gDone[0].result, MPR_OK);
        const uint32_t ref = gDone[0].clipRef;
        EXPECT_EQ(d->recordSpec.material[1], 11u);

        tell("D STS VID|DATA recording 10:00:00:00");
        // Waits until the player itself has read the new status; telling the peer does not yet
        // mean that a poll has fetched it.
        ASSERT_TRUE(until([&] { return STR_TEXT(d->lastStatus) == "recording"; }));
        ASSERT_EQ(control(MPR_CMD_RECORD_ON, ref), 1u);
        EXPECT_EQ(upTo("REC STA").back(), "REC STA");
        ASSERT_TRUE(ended(2));
        EXPECT_EQ(gDone[1].result, MPR_OK);

        // The length is asked for right after the stop, so the answer has to be set before the
        // command is given.
        tell(std::string("R TMR|") + c.recorded);
        ASSERT_EQ(control(MPR_CMD_RECORD_OFF, ref), 1u);
        EXPECT_EQ(upTo(c.afterStop.back()), c.afterStop);
        ASSERT_TRUE(ended(3));
        EXPECT_EQ(gDone[2].command, MPR_CMD_RECORD_OFF);
        EXPECT_EQ(gDone[2].result, MPR_OK);

        tell("D STS VID|DATA stopped 10:00:00:00");
        // The clip is checked inside the completion, where its data is at hand, and the call is
        // then passed on to recordDone so that ended(4) can count it. A wrong size returns before
        // that and lets the wait fail as well.
        ASSERT_EQ(MPR_CONTROL(kPlayer, MPR_CMD_CLOSE_RECORD, ref, nullptr, nullptr,
                              [](uint32_t dev, int32_t r, uint32_t cmd, uint32_t clipRef, void *data, uint32_t size,
                                 uint32_t ctx) {
                                  ASSERT_EQ(size, sizeof(MPR_CLIPSPEC));
                                  EXPECT_EQ(static_cast<MPR_CLIPSPEC *>(data)->material[1], 11u);
                                  recordDone(dev, r, cmd, clipRef, data, size, ctx);
                              },
                              0),
                  1u);
        EXPECT_EQ(upTo("CRE 0 COM").back(), "CRE 0 COM");
        ASSERT_TRUE(ended(4));
        EXPECT_EQ(gDone[3].result, MPR_OK);
        EXPECT_FALSE(d->hasRecordClip);
        if (c.deleted) EXPECT_EQ(upTo("DEL").back(), "DEL 8999") << "the saved recording's temporary clip goes";
        else EXPECT_TRUE(d->deleteList.empty());
    }
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("REC TIME OK (250 fr) -> OK"), std::string::npos);
    EXPECT_NE(log.find("REC TIME OK (200 fr) -> JUMP"), std::string::npos);
    EXPECT_NE(log.find("REC SAVE OK -> OK"), std::string::npos);
}

TEST_F(Qrcp, ListsTheClipsAndWatchesForAddedModifiedAndDeletedOnes)
{
    // The text before the padding has 14 characters. With the column at 60, 45 spaces follow and
    // fill 59, so the name begins at the 60th character, counted from 1.
    const std::string longLine = "DATA 1 F2 x 22" + std::string(QRCP_DIR_NAME_COLUMN - 15, ' ') + "Evening News";
    // The three DIR S answers are used up in the order given: F9 for the modified clip, then F7
    // and F8 for the two deleted ones.
    for (const std::string &l : {std::string("L DATA 1 F1 x 21"), "L " + longLine, std::string("R IMO|DATA 5.1.2"),
                                 std::string("R DIR S|DATA 1 F9 x 23"), std::string("R IDE|DATA 1.2.3"),
                                 std::string("R DIR S|DATA 1 F7 _RECTMP_7"), std::string("R IDE|DATA 1.2.4"),
                                 std::string("R DIR S|DATA 1 F8 Old Clip")})
        tell(l);
    start({{"qrcpListAtConnect", "true"}, {"qrcpWatch", "true"}});
    const std::vector<std::string> listing = upTo("INE");
    // The listing steps through the clips: DIR F leads to IRE for the next clip, then its category
    // and duration are asked. The third DIR F finds no further clip, and the watch begins with
    // INE.
    const std::vector<std::string> want = {"DIR B", "IUN 7 ALL", "DIR F",     "IRE 7 F1", "GET CAT",
                                           "GET DUR", "DIR F",   "IRE 7 F2", "GET CAT", "GET DUR", "DIR F", "INE 7"};
    ASSERT_GE(listing.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(listing.end() - ptrdiff_t(want.size()), listing.end()), want);
    // F8 is the last of the scripted changes, so hearing it shows that the modified and deleted
    // clips have been asked about.
    EXPECT_EQ(upTo("IUN 7 F8").back(), "IUN 7 F8");
    ASSERT_TRUE(until([&] { return d->scan == QRCP_SCAN_WATCH || d->scan == QRCP_SCAN_ADDED; }));

    ASSERT_EQ(control(MPR_CMD_LIST_CLIPS, 0), 1u);
    ASSERT_TRUE(ended(1));
    EXPECT_EQ(gDone[0].result, MPR_OK);
    EXPECT_EQ(gDone[0].names, (std::vector<std::string>{"Evening News", "F1"})) << "a long line names from column 60";
    ASSERT_EQ(player->pendingAdded.size(), 1u);
    // The modified clip is reported through the added list, with its category read anew.
    EXPECT_EQ(player->pendingAdded[0].material[1], 23u);
    EXPECT_EQ(STR_TEXT(player->pendingAdded[0].url + MPR_CLIP_CATALOGUE_CATEGORY), "news");
    ASSERT_EQ(player->pendingRemoved.size(), 1u) << "a temporary record clip is not reported";
    EXPECT_EQ(STR_TEXT(player->pendingRemoved[0].name), "Old Clip");

    // Nothing added: the added watch rests for 10 s.
    size_t ine = 0;
    idleFor(0.2);
    // Counts over the whole heard list, including commands already handed out. The ticks have not
    // moved, so the one INE from the start of the watch must still be alone.
    for (const std::string &h : heard) ine += h == "INE 7";
    EXPECT_EQ(ine, 1u);
    // The rest is timed by the ticks, so moving them is enough to bring the next INE.
    advanceSeconds(QRCP_WATCH_SECONDS);
    EXPECT_EQ(upTo("INE").back(), "INE 7");
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("No Clips Added"), std::string::npos);
    EXPECT_NE(log.find("Clip Modified 23"), std::string::npos);
    EXPECT_NE(log.find("Clip Deleted (Old Clip)"), std::string::npos);
    EXPECT_EQ(log.find("Clip Deleted (_RECTMP_"), std::string::npos);
}

}  // namespace qrcp_test
