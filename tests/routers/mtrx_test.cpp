/*
 * mtrx_test.cpp -- the older router interface against routers simulated on
 * pseudo-terminal lines, on the test's clock: the exchange cycle (command
 * queue, polls, pacing, holds, time-outs and the connected judgement), the
 * frames and replies of every router type, the names file and the
 * settings command's rows.
 */
#include <poll.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/core.h"
#include "core/corestart.h"
#include "routers/mtrx.h"
#include "routers/mtx_line.h"

namespace mtrx_test {

using mtx_test::advance;
using mtx_test::unhexed;

// "+" connected, "-" disconnected, "o3l2s5" output 3 of layer 2 took source 5.
std::vector<std::string> gEvents;

// For a crosspoint, a is the source, b the output counted from 0 and d the layer. So a = 5, b = 2,
// d = 1 is kept as "o3l1s5". A code other than the three known ones fails the test at once.
int32_t eventHook(MTRX_ROUTER *, int32_t code, int32_t a, int32_t b, int32_t, int32_t d, int32_t e, uint32_t)
{
    EXPECT_EQ(e, 0);
    if (code == MTRX_EVENT_CONNECTED) gEvents.push_back("+");
    else if (code == MTRX_EVENT_DISCONNECTED) gEvents.push_back("-");
    else if (code == MTRX_EVENT_CROSS)
        gEvents.push_back("o" + std::to_string(b + 1) + "l" + std::to_string(d) + "s" + std::to_string(a));
    else ADD_FAILURE() << "hook code " << code;
    return 0;
}

// Reading also empties the list, so each 'H' step sees just what was heard since the one before
// it, and an empty text means that nothing was heard.
std::string events()
{
    std::string s;
    for (const std::string &h : gEvents) s += (s.empty() ? "" : " ") + h;
    gEvents.clear();
    return s;
}

constexpr uint16_t kSlowPolls = 4000 << 1;   // the packed word: a poll every 4000 ticks

// One step of a case.
struct Step {
    // The kind decides how the other fields are read: 'X' uses o, s, l and n, 'T' keeps its ticks
    // in o, and the rest use text alone.
    char kind;   // 'X' cross (answer in n), 'T' ticks then a step, 'W' hex on the wire, 'w' text on the
                 // wire, 'A' the router answers hex, 'a' text, 'b' text byte by byte, 'H' events heard,
                 // 'M' a message filed since the last 'M' or 'N' holds the text, 'N' none does
    int o = 0, s = 0, l = 0, n = 1;
    const char *text = "";
};
// Layer 0 stands for all layers at once. The last argument is the result expected from
// MTRX_SET_CROSS, 0 for a refused crosspoint.
Step X(int o, int s, int l, int answer = 1) { return {'X', o, s, l, answer, ""}; }
// T(0) lets the router take a step without moving the clock, which is enough to send what is
// already due.
Step T(int ticks) { return {'T', ticks, 0, 0, 0, ""}; }
Step W(const char *hex) { return {'W', 0, 0, 0, 0, hex}; }
Step Wt(const char *text) { return {'w', 0, 0, 0, 0, text}; }
Step A(const char *hex) { return {'A', 0, 0, 0, 0, hex}; }
Step At(const char *text) { return {'a', 0, 0, 0, 0, text}; }
// Each byte is followed by a step of its own, so the router has to put the reply together over
// many steps.
Step Ab(const char *text) { return {'b', 0, 0, 0, 0, text}; }
Step H(const char *heard) { return {'H', 0, 0, 0, 0, heard}; }
Step M(const char *text) { return {'M', 0, 0, 0, 0, text}; }
Step N(const char *text) { return {'N', 0, 0, 0, 0, text}; }

struct Case {
    const char *what;
    // Changes the default settings before the router is made. It may be empty, and then the
    // defaults stand.
    std::function<void(MTRX_SETTINGS &)> settings;
    std::vector<Step> steps;
};

struct Mtrx : ::testing::Test, mtx_test::ROUTER_LINES {
    MTRX_ROUTER *router = nullptr;
    // Borrowed from port(); it is replaced with each open() and is not freed here.
    TEST_PTY_LINE *line = nullptr;
    // Counts over the whole test, so that each open() gets a port name not used before.
    int lines = 0;

    void SetUp() override
    {
        linesUp("routers-mtrx");
        gEvents.clear();
    }
    // The router goes before the lines do, since its pipe is still open on one of them.
    void TearDown() override
    {
        MTRX_DISPOSE(&router);
        linesDown();
    }
    // Takes down the router and then both serial layers, so the next open() starts them anew with
    // C_INIT. The layers must not go first, as the router's pipe runs on them.
    void close()
    {
        MTRX_DISPOSE(&router);
        _C_KILL(0);
        _CLS_KILL(0);
    }
    // A router on a new line of its own.
    void open(const std::function<void(MTRX_SETTINGS &)> &tweak)
    {
        // The first call makes "ttyM0" and, because the count has moved on by then, a router named
        // "Router 1".
        const std::string name = "ttyM" + std::to_string(lines++);
        line = &port(name);
        ASSERT_TRUE(C_INIT());
        MTRX_SETTINGS s;
        MTRX_DEFAULT_PREFS(&s);
        s.connection = serialTo(name.c_str());
        // Runs after the connection is filled in, so a case could also replace the connection.
        if (tweak) tweak(s);
        uint8_t routerName[34];
        STR_C2P(("Router " + std::to_string(lines)).c_str(), routerName);
        router = MTRX_NEW(routerName, &s, eventHook, 0);
        // A failed ASSERT leaves open() alone and not the test. Callers therefore check
        // HasFatalFailure() or the router before going on.
        ASSERT_NE(router, nullptr);
        // Events raised while the router is being made are not part of a case.
        gEvents.clear();
    }
    std::string wireBuf;   // read from the line, not yet expected
    // Returns the next n bytes sent by the router. A read may bring more than was asked for, say
    // two frames in one go, and the surplus stays in wireBuf for the next 'W' step.
    std::string wire(size_t n)
    {
        while (wireBuf.size() < n) {
            const std::string more = line->readAll(5, n - wireBuf.size());
            // Nothing came within the wait. The short text is returned as it is, so the comparison
            // fails and shows what did arrive instead of hanging.
            if (more.empty()) break;
            wireBuf += more;
        }
        const std::string out = wireBuf.substr(0, n);
        // The min keeps the erase within the buffer when fewer than n bytes came.
        wireBuf.erase(0, std::min(n, wireBuf.size()));
        return out;
    }
    // The cast holds only for a router whose pipe is open on a serial line; a router without a
    // pipe has no transport to ask.
    int fd() { return static_cast<CLS_PIPE_CMTB *>(router->pipe->transport)->con->fd; }
    // The step's write reaches the line.
    void settle()
    {
        // Idles until the write is no longer pending. The test's clock is left to advance(), so a
        // step's time-outs and polls depend on the ticks the case names.
        EXPECT_TRUE(TEST_PTY_PUMP([&] { return !router->writePending; }, [&] { MTRX_IDLE(router); }, 5));
    }
    // The router gets the bytes, then takes a step.
    void answer(const std::string &bytes)
    {
        line->send(bytes);
        uint32_t waiting = 0;
        // Waits until the whole reply lies in the pipe before the router may step. Idling during
        // the wait could hand it half a frame, and the result would depend on how the bytes
        // happened to arrive. Cases that want a split reply use 'b'.
        EXPECT_TRUE(TEST_PTY_PUMP([&] { return CLS_PIPE_COUNT(router->pipe, &waiting) && waiting >= bytes.size(); },
                                  [&] {
                                      pollfd p{fd(), POLLIN, 0};
                                      // Sleeps for up to 5 ms or until bytes come, so the wait
                                      // does not spin.
                                      poll(&p, 1, 5);
                                  },
                                  5));
        MTRX_IDLE(router);
        // The answer may set off the next queued frame in the same step, and that frame has to be
        // written out too.
        settle();
    }
    // Plays the steps in order on the open router. Whatever a case does not name counts as a
    // failure at the end, so a stray frame or event cannot pass unseen.
    void run(const std::vector<Step> &steps)
    {
        for (size_t i = 0; i < steps.size(); i++) {
            const Step &s = steps[i];
            SCOPED_TRACE(testing::Message() << "step " << i << " " << s.kind << " " << s.text);
            switch (s.kind) {
            case 'X':
                EXPECT_EQ(MTRX_SET_CROSS(router, uint16_t(s.o), uint16_t(s.s), uint16_t(s.l)), s.n);
                // A router without a connection has no pipe and nothing to write, as in the type 1
                // case.
                if (router->pipe) settle();
                break;
            case 'T':
                advance(uint32_t(s.o));
                MTRX_IDLE(router);
                if (router->pipe) settle();
                break;
            case 'W':
            case 'w': {
                const std::string want = s.kind == 'W' ? unhexed(s.text) : std::string(s.text);
                const std::string got = wire(want.size());
                // Compared as hex pairs, so that control bytes can be read in a failure message.
                EXPECT_EQ(TEST_HEX_PAIRS(got), TEST_HEX_PAIRS(want));
                break;
            }
            case 'A':
                answer(unhexed(s.text));
                break;
            case 'a':
                answer(s.text);
                break;
            case 'b':
                for (const char *p = s.text; *p; p++) answer(std::string(1, *p));
                break;
            case 'H':
                EXPECT_EQ(events(), s.text);
                break;
            // Both 'M' and 'N' land here: the text has to be found for 'M' and has to be absent
            // for 'N'.
            default: {
                const std::string log = TEST_FILED_MESSAGES();
                EXPECT_EQ(log.find(s.text) != std::string::npos, s.kind == 'M') << log;
            }
            }
        }
        // Joins what was read but not claimed by a 'W' step with what lies on the line at this
        // moment.
        EXPECT_EQ(TEST_HEX_PAIRS(wireBuf + line->readNow()), "") << "nothing more on the wire";
        wireBuf.clear();
        EXPECT_EQ(events(), "") << "nothing more heard";
    }
    void runAll(const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            open(c.settings);
            // Without a router the steps would work on a null pointer. TearDown does the cleaning
            // up.
            if (HasFatalFailure()) return;
            run(c.steps);
            close();
        }
    }
};

// The exchange cycle on the test's clock.
TEST_F(Mtrx, CycleQueuesPacesAndJudgesTheConnection)
{
    // Makes the settings change for a QZT router. The inner lambda copies its values, since it is
    // called long after this one has returned. With a poll only every 4000 ticks, the cases can
    // place commands between polls at known moments.
    const auto qzt = [](uint16_t outputs, uint16_t repliesOnly = 0) {
        return [=](MTRX_SETTINGS &s) {
            s.type = MTRX_TYPE_QZT;
            s.outputs = outputs;
            s.packed = kSlowPolls;
            s.repliesOnly = repliesOnly;
        };
    };
    // The first case has a poll delay of 10, so a crosspoint set at tick 0 is still silent after 9
    // ticks and is heard with the tenth. In the time-out case an unanswered command gives up after
    // 29 + 1 = 30 ticks. The same bytes then go out again on the next step, and the second
    // time-out brings neither another "-" nor another message, because the router already counts
    // as disconnected.
    runAll({
        {"type 1: a crosspoint takes effect when the poll delay has passed",
         [](MTRX_SETTINGS &s) { s.packed = 10 << 1; },
         {X(3, 5, 1), H("+"), T(9), H(""), T(1), H("o3l1s5"), T(100), H("")}},
        {"the same output set twice before it is sent: one command with the second source",
         qzt(4),
         {T(0), W("02 01 01 04"), X(3, 7, 1), X(3, 9, 1), H("o3l1s7 o3l1s9"), A("02 01 01 01 05"),
          H("+ o1l1s1"), W("02 00 03 09 0E"), A("02 04 00"), H("")}},
        {"replies only: the table changes on a reply alone",
         qzt(4, 1),
         {X(3, 7, 1), H(""), W("02 00 03 07 0C"), A("02 04 00"), H("+"), W("02 01 01 04"), A("02 01 03 07 0D"),
          H("o3l1s7")}},
        {"an unanswered command: disconnected once, sent again until answered, connected on the answer",
         qzt(4),
         {T(0), W("02 01 01 04"), A("02 01 01 02 06"), H("+ o1l1s2"), X(2, 3, 1), H("o2l1s3"), W("02 00 02 03 07"),
          T(29), H(""), N("[MTX] Timeout"), T(1), H("-"), M("[MTX] Timeout"), T(0), W("02 00 02 03 07"), T(30),
          H(""), N("[MTX] Timeout"), T(0), W("02 00 02 03 07"), A("02 04 00"), H("+")}},
        {"refused crosspoints change nothing",
         qzt(4),
         {X(0, 1, 1, 0), X(5, 1, 1, 0), X(1, 1, 2, 0), H("")}},
    });
}

// A router whose connection does not open is not made, and says why.
TEST_F(Mtrx, NewWithoutItsConnectionAnswersNone)
{
    ASSERT_TRUE(C_INIT());
    MTRX_SETTINGS s;
    MTRX_DEFAULT_PREFS(&s);
    s.type = MTRX_TYPE_QZT;
    // No port of this name has been made, so opening it has to fail.
    s.connection = serialTo("ttyGone");
    uint8_t name[34];
    STR_C2P("Gone", name);
    EXPECT_EQ(MTRX_NEW(name, &s, eventHook, 0), nullptr);
    // The failed router must not stay in the list of routers either.
    EXPECT_EQ(MTRX_FIRST(), nullptr);
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("[MTX] Connection not opened"), std::string::npos) << log;
}

// At exit the routers close their pipes before the serial layer goes,
// also when the first router started that layer.
TEST_F(Mtrx, ExitClosesTheRoutersBeforeTheirLines)
{
    // C_INIT is left out on purpose here, so MTRX_NEW is the one to start the serial layer.
    port("ttyX");
    MTRX_SETTINGS s;
    MTRX_DEFAULT_PREFS(&s);
    s.type = MTRX_TYPE_QZT;
    s.connection = serialTo("ttyX");
    // The fixture's router pointer stays null, so disposing of this router is left to the exit
    // walk and not to TearDown.
    ASSERT_NE(MTRX_NEW(nullptr, &s, eventHook, 0), nullptr);
    _CP_CORE_HOOK_EXIT_WALK(CP_HOOK_LATE_EXIT);
    EXPECT_EQ(MTRX_FIRST(), nullptr);
}

// A Sony DVS router's polls: each unit's outputs in chunks.
TEST_F(Mtrx, SonyDvsPollsEachUnitInChunks)
{
    open([](MTRX_SETTINGS &s) {
        s.type = MTRX_TYPE_DVS;
        s.layers = 2;
        s.outputs = 40;
        // Twelve outputs in chunks of 8 give polls from 1 and from 9, the second one covering just
        // 9 to 12. The 40 outputs of the other unit give five polls, from 1, 9, 17, 25 and 33.
        s.numOut[0] = 12;
        s.numOut[1] = 40;
        s.unitAdr[1] = 9;
        s.chunkSize = 0;   // 8 for the make
    });
    ASSERT_NE(router, nullptr);
    std::string polls;
    // The polls are chained through links.next, which is cast back to the entry holding it. Each
    // one is written as unit:first output@unit address.
    for (const MTRX_QUEUE_ENTRY *e = router->polls; e; e = reinterpret_cast<const MTRX_QUEUE_ENTRY *>(e->links.next))
        polls += (polls.empty() ? "" : " ") + std::to_string(e->unit) + ":" + std::to_string(e->firstOutput) + "@" +
                 std::to_string(e->unitAddress);
    EXPECT_EQ(polls, "0:1@0 0:9@0 1:1@9 1:9@9 1:17@9 1:25@9 1:33@9");
    // The 0 given above has been replaced in the router's own settings, so later readers of
    // chunkSize do not meet a zero.
    EXPECT_EQ(router->settings.chunkSize, 8);
}

// Types 4, 5 and 9 set their serial line before the pipe opens.
TEST_F(Mtrx, LineSettingsOfTheirTypes)
{
    struct Row {
        uint16_t type;
        const char *line;
    };
    // The numbers are the values the serial layer keeps in its line record, not bits per second; a
    // change of its codes has to be followed here.
    for (const Row &r : {Row{MTRX_TYPE_DVS, "baud 12, bits 4, parity 2, stop 1, flow 1, packet 512"},
                         Row{MTRX_TYPE_5, "baud 9, bits 4, parity 3, stop 1, flow 1, packet 2000"},
                         Row{MTRX_TYPE_LEITCH, "baud 9, bits 4, parity 1, stop 1, flow 1, packet 2000"}}) {
        SCOPED_TRACE(r.type);
        open([&](MTRX_SETTINGS &s) { s.type = r.type; });
        ASSERT_NE(router, nullptr);
        // Found by the port name in the router's own settings, so this reads the line that the
        // router really opened.
        const C_CON *con = C_CON_FROM_INDEX(C_INDEX_FROM_NAME(router->settings.connection.serialPort));
        ASSERT_NE(con, nullptr);
        char t[128];
        snprintf(t, sizeof t, "baud %d, bits %d, parity %d, stop %d, flow %d, packet %d", con->line.baud,
                 con->line.dataBits, con->line.parity, con->line.stopBits, con->line.flow, con->bufferSize);
        EXPECT_EQ(std::string(t), r.line);
        // Each type gets a new port, so no line settings are carried over from the row before.
        close();
    }
}

// After a command on an output, its poll is passed over once and held for
// the stable status delay (types polling output by output).
TEST_F(Mtrx, CommandedOutputsPollIsPassedOverAndHeld)
{
    struct Make {
        uint16_t type;
        std::function<int(const std::string &)> polled;       // the output a frame polls, 0 a command
        std::function<std::string(const std::string &)> reply;   // the router's answer ("" none)
        const char *seen;
    };
    // All three types follow one pattern. Outputs 1 to 3 are polled and output 5 is then
    // commanded. In the running round its poll is passed over, so 6 follows 4, and in the next
    // round it is still held. After the 150 ticks a round from 1 to 6 is complete again. For type
    // 7 the command "c" goes out ahead of the poll of output 4, for the other two after it.
    const Make makes[] = {
        {MTRX_TYPE_QZT, [](const std::string &f) { return f[1] == 1 ? int(uint8_t(f[2])) : 0; },
         [](const std::string &f) { return f[1] == 1 ? unhexed("02 04 00") : unhexed("02 05 06 00"); },
         "1 2 3 4 c 6 1 2 3 4 6 1 2 3 4 5 6"},
        {MTRX_TYPE_7, [](const std::string &f) { return f[5] == 'Q' ? std::stoi(f.substr(6, 2), nullptr, 16) : 0; },
         [](const std::string &f) { return f[5] == 'Q' ? std::string("\r1F00") : std::string(); },
         "1 2 3 c 4 6 1 2 3 4 6 1 2 3 4 5 6"},
        {MTRX_TYPE_PESA, [](const std::string &f) { return f[0] == 'Y' ? std::stoi(f.substr(1, 3)) : 0; },
         [](const std::string &) { return std::string("G\r\n"); }, "1 2 3 4 c 6 1 2 3 4 6 1 2 3 4 5 6"},
    };
    for (const Make &m : makes) {
        SCOPED_TRACE(m.type);
        open([&](MTRX_SETTINGS &s) {
            s.type = m.type;
            s.outputs = 6;
            s.devNum = 0x1F;
            s.stableDelay = 150;
        });
        ASSERT_NE(router, nullptr);
        std::string seen;
        // One frame from the router and, where the type answers it, one reply. The ASSERT in it
        // leaves this lambda alone, not the test.
        const auto exchange = [&] {
            advance(10);
            MTRX_IDLE(router);
            settle();
            const std::string f = line->readAll(1, 1);
            ASSERT_FALSE(f.empty());
            const int o = m.polled(f);
            seen += (seen.empty() ? "" : " ") + (o ? std::to_string(o) : std::string("c"));
            const std::string r = m.reply(f);
            // Type 7 gives no answer to a command, so its reply is empty and nothing is sent.
            if (!r.empty()) answer(r);
        };
        for (int i = 0; i < 3; i++) exchange();
        EXPECT_EQ(MTRX_SET_CROSS(router, 5, 2, 1), 1);
        // Eight exchanges of 10 ticks are 80 ticks, well within the delay of 150, so the output
        // has to stay held through all of them.
        for (int i = 0; i < 8; i++) exchange();
        // Lets the rest of the hold run out in one go.
        advance(150);
        for (int i = 0; i < 6; i++) exchange();
        EXPECT_EQ(seen, m.seen);
        close();
    }
}

// Golden frames and replies of every type.
TEST_F(Mtrx, WireFormatsOfEveryType)
{
    // Each case names the settings, then the exact bytes in both directions and the events they
    // cause. With slow polls T(4000) brings the next poll, which is how a case gets a fresh frame
    // to answer wrongly.
    runAll({
        {"Sony DVS",
         [](MTRX_SETTINGS &s) {
             // The second byte counts the bytes between itself and the check byte, and the check
             // byte brings the sum of all after the leading 02 to a multiple of 256:
             // 05+31+05+01+61+FF is 19C, and with 64 it makes 200. In the first reply 21 43 holds
             // sources 1 to 4, the low half of each byte first.
             s.type = MTRX_TYPE_DVS;
             // One input more than a nibble can tell apart. Source 16 still goes out in the short
             // form, as 00, while source 17 needs the longer frame with 11 for the source and 10
             // for the output.
             s.inputs = 17;
             s.unitAdr[0] = 5;
             s.numIn[0] = 17;
             s.numOut[0] = 16;
             s.packed = kSlowPolls;
         },
         {T(0), W("02 05 31 05 01 61 FF 64"), A("02 07 31 05 01 71 00 21 43 ED"), H("+ o1l1s1 o2l1s2 o3l1s3 o4l1s4"),
          X(16, 16, 1), H("o16l1s16"), W("02 05 31 05 01 20 00 A4"), A("04"), X(16, 17, 1), H("o16l1s17"),
          W("02 06 31 05 01 22 11 10 80"), A("05"), M("[MTX] Nack"), T(4000), W("02 05 31 05 01 61 FF 64"),
          // the check byte is no nibble of the reply
          A("02 05 31 05 01 71 00 65"), H(""), T(4000), W("02 05 31 05 01 61 FF 64"), A("02 05 31 07 01 71 00 65"),
          M("[MTX] Invalid Router Unit Address 2 received"), T(4000), W("02 05 31 05 01 61 FF 64"), A("33"),
          M("[MTX] Unexpected response data"), T(4000), W("02 05 31 05 01 61 FF 64"), A("02 FE"),
          M("[MTX] Unexpected response size")}},
        {"type 5",
         [](MTRX_SETTINGS &s) { s.type = MTRX_TYPE_5; },
         {X(2, 3, 1), H("o2l1s3"), W("11 81 22 B1"), A("0A"), H("+"), X(3, 4, 1), H("o3l1s4"), W("11 82 23 B1"),
          A("0B"), M("[MTX] Received NAK"), X(3, 5, 1), H("o3l1s5"), W("11 82 24 B1"), A("77"),
          M("[MTX] Unexpected response data")}},
        {"type 5 on three layers",
         [](MTRX_SETTINGS &s) {
             s.type = MTRX_TYPE_5;
             s.layers = 3;
         },
         {X(2, 3, 2), H("o2l2s3"), W("11 A1 62 B1"), A("0A"), H("+"), X(2, 3, 0), H("o2l1s3 o2l3s3"),
          W("11 A1 62 91 42 B1"), A("0A"), W("11 A1 62 B1"), A("0A"), W("11 91 42 B1"), A("0A")}},
        {"QZT router protocol",
         [](MTRX_SETTINGS &s) {
             // The last byte of a command or poll is the sum of those before it: 02+00+03+07 = 0C.
             // A refused or unknown answer is logged and the polling goes on with the next output,
             // here from 2 to 4 with output 3, just commanded, passed over.
             s.type = MTRX_TYPE_QZT;
             s.outputs = 4;
             s.layers = 3;   // always one
             s.packed = kSlowPolls;
         },
         {X(3, 7, 1), H("o3l1s7"), W("02 00 03 07 0C"), A("02 04 00"), H("+"), W("02 01 01 04"),
          A("02 01 01 09 0D"), H("o1l1s9"), T(4000), W("02 01 02 05"), A("02 05 15 00"), M("[MTX] Nack"), T(4000),
          W("02 01 04 07"), A("07"), M("[MTX] Unexpected response data")}},
        {"PESA on two layers",
         [](MTRX_SETTINGS &s) {
             // The two characters before the line end are the low byte of the sum, each half added
             // to the character 0: "Y001" sums to EA, written as > and :. For "H005012012" the sum
             // is 203, so 03 is sent.
             s.type = MTRX_TYPE_PESA;
             s.layers = 2;
             s.outputs = 8;
             s.packed = kSlowPolls;
         },
         {X(5, 12, 1), H("o5l1s12"), Wt("H00501201203\r\n"), At("G\r\n"), H("+"), Wt("Y001>:\r\n"),
          At("00100009\r\n"), H("o1l1s9"), T(4000), Wt("Y002>;\r\n"), At("L\r\n"), M("[MTX] Locked")}},
        {"type 11 with one output",
         [](MTRX_SETTINGS &s) {
             // With a single output the command is SEP and the source alone, 03 for source 3; with
             // more outputs it is SEO and names the output as well, as the next case shows.
             s.type = MTRX_TYPE_11;
             s.outputs = 1;
             s.packed = kSlowPolls;
         },
         {T(0), W("02 53 54 03"), A("02 30 30 30 30 30 30 30 30 30 30 30 37 03"), H("+ o1l1s7"), X(1, 3, 1),
          H("o1l1s3"), W("02 53 45 50 30 33 03")}},
        {"type 11 with four outputs",
         [](MTRX_SETTINGS &s) {
             s.type = MTRX_TYPE_11;
             // The reply has the sources as two digits every six characters, the first after 21
             // characters: 01, 02 and 03. Output 2 was set to 11 just before and goes back to 2,
             // since the router's own status wins. The command itself is not answered, and the
             // poll follows it directly.
             s.outputs = 4;
             s.packed = kSlowPolls;
         },
         {X(2, 11, 1), H("o2l1s11"), W("02 53 45 4F 30 32 49 31 31 03"), W("02 53 54 03"),
          // the fourth output's second digit would be the end byte: not taken
          At("\x02" "012345678901234567890" "01xxxx" "02xxxx" "03xxxx" "0\x03"), H("+ o1l1s1 o2l1s2 o3l1s3")}},
        {"Leitch",
         [](MTRX_SETTINGS &s) {
             // Levels on the wire count from 0, so "Level 1" is layer 2 and 3:5 gives output 3
             // source 5. Output 9 lies beyond the eight outputs and source 0 is none, so both are
             // passed over. With the packed option set, crossing layer 2 takes layer 3 along, and
             // layer 3 is sent first. After the half answer, 600 ticks to the time-out and 3400
             // more make up the 4000 of the next poll.
             s.type = MTRX_TYPE_LEITCH;
             s.layers = 3;
             s.inputs = 8;
             s.outputs = 8;
             s.packed = kSlowPolls | MTRX_PACKED_OPTION;
         },
         {Wt("@ !\rT F\r"), T(0), Wt("r\r"), At("Level 1\r\n3:5 4:6\r\n>"), H("+ o3l2s5 o4l2s6"), T(4000), Wt("r\r"),
          Ab("  LEVEL 0x \r\n1:2 2:3 9:1 4:0\r\n>"), H("o1l1s2 o2l1s3"), X(2, 4, 2), H("o2l3s4 o2l2s4"),
          Wt("x2:4,2\r"), At(">"), Wt("x1:4,2\r"), At("\r\n>"), X(7, 1, 0), H("o7l1s1 o7l2s1 o7l3s1"),
          Wt("x0:1,7/1:1,7/2:1,7\r"), At(">"),
          // a poll's half answer, timed out, is no part of the next answer
          T(4000), T(0), Wt("r\r"), At("Level 1\r\n5:1"), T(600), H("-"), M("[MTX] Timeout"), T(3400), Wt("r\r"),
          At("\r\n>"), H("+")}},
        {"SLX",
         [](MTRX_SETTINGS &s) {
             // Layer 1 is written as A and all layers together as I, each followed by source and
             // output: "A5O3" puts source 5 on output 3. After an error answer the same command is
             // sent once more, and the OK is taken in either case of letters.
             s.type = MTRX_TYPE_SLX;
             s.layers = 2;
         },
         {X(3, 5, 1), H("o3l1s5"), Wt("/01A5O3\r"), At("\r\nOK\r\n"), H("+"), M("MTX] SLX OK"), X(4, 6, 0),
          H("o4l1s6 o4l2s6"), Wt("/01I6O4\r"), At("\r\n?\r\n"), M("MTX] SLX Error"), Wt("/01I6O4\r"),
          At("\r\nok\r\n")}},
        {"SLX polled",
         [](MTRX_SETTINGS &s) {
             // The reply carries one source for each layer, 07 and 09, at fixed places after the
             // L; the line break in front of it must not shift them.
             s.type = MTRX_TYPE_SLX;
             s.addressing = 1;
             s.layers = 2;
             s.packed = kSlowPolls;
         },
         {T(0), Wt("SA\r"), At("\r\nLxxxxxxxxxxx07x09xxxx\r\n"), H("+ o1l1s7 o1l2s9")}},
        {"GVG7",
         [](MTRX_SETTINGS &s) {
             // The two hex digits before the closing 04 bring the sum of the text after the 01 to
             // a multiple of 256: "N0QJ" sums to 119, so E7 is sent. Numbers count from 0, so 0002
             // and 0004 in the reply are output 3 and source 5. Each reply of the router is
             // acknowledged with 06.
             s.type = MTRX_TYPE_GVG7;
             s.layers = 2;
             s.outputs = 8;
             s.inputs = 8;
             s.packed = kSlowPolls;
         },
         {T(0), W("01 4E 30 42 4B 09 44 41 38 04"), At("\x01N0JQ\t0002\t00\t00000004" "00\x04"), W("06"),
          H("+ o3l1s5 o3l2s5"), At("\x01N0JQ\x04"), W("06"), H(""), At("\x06"), X(2, 3, 2), H("o2l2s3"), T(10),
          W("01 4E 30 54 49 09 30 30 30 31 09 30 30 30 32 09 30 30 30 31 38 36 04"), T(4000),
          W("01 4E 30 51 4A 45 37 04")}},
        {"type 12",
         [](MTRX_SETTINGS &s) {
             // Outputs and sources count from 0 on the wire: A3 00 04 is output 1 with source 5,
             // and the command A3 00 01 gives it source 2. The second A3 reply comes without a
             // poll of its own and is still taken.
             s.type = MTRX_TYPE_12;
             s.outputs = 2;
             s.inputs = 8;
             s.devNum = 0x13;
         },
         {T(0), W("C3 00"), A("A3 00 04"), H("+ o1l1s5"), A("A3 01 06"), H("o2l1s7"), X(1, 2, 1), H("o1l1s2"),
          // the poll covering output 1 is passed over once after the command
          T(59), T(1), W("A3 00 01"), T(60), T(0), W("C3 00"), A("93 01 06"), H("")}},
        {"type 7",
         [](MTRX_SETTINGS &s) {
             // After the device number comes the length of the text in hex: "Q01" has 3
             // characters, and the reply's 0E covers 14. In that reply the group 02 05 03 is heard
             // as layer 2, source 5, output 3, while the group of zeros changes nothing.
             s.type = MTRX_TYPE_7;
             s.layers = 2;
             s.outputs = 4;
             s.devNum = 0x1F;
             s.packed = kSlowPolls;
         },
         {T(0), Wt("\r1F03Q01"), At("\r1F0ESx020503000000"), H("+ o3l2s5"), T(4000), Wt("\r1F03Q02"),
          // a group cut short by the reply's end
          At("\r1F06S00203"), H(""), X(2, 4, 1), H("o2l1s4"), T(10), Wt("\r1F08D010402A")}},
    });
}

// The names file: taken at its exact size only, else made again.
TEST_F(Mtrx, NamesFile)
{
    MTRX_SETTINGS s;
    MTRX_DEFAULT_PREFS(&s);
    s.inputs = 2;
    s.outputs = 3;
    s.layers = 2;
    // The file is named after the router, followed by its inputs, outputs and layers: 2, 3 and 2.
    // A router of another size thus gets a file of its own.
    const std::string file = dir + "/Main232";
    // A head of 12 bytes, then 40 bytes for each name. Each layer has its own name, two inputs and
    // three outputs, so 12 + 40 * 12 = 492 bytes.
    const uint32_t size = 12 + 40 * 2 * (1 + 2 + 3);
    uint8_t name[34];
    STR_C2P("Main", name);
    // The default settings need no serial line, so the names can be tested without one.
    router = MTRX_NEW(name, &s, eventHook, 0);
    ASSERT_NE(router, nullptr);
    ASSERT_EQ(std::filesystem::file_size(file), size);
    // With input and output both 0 the name of the layer itself is asked for. An unknown name
    // answers null, shown as "none".
    const auto nameOf = [&](uint16_t layer, uint16_t in, uint16_t out) {
        const MTRX_NAME *n = MTRX_GET_NAME(router->names, layer, in, out, 2, 2, 3);
        return n ? STR_TEXT(n->name) + "/" + std::to_string(n->red) + "," + std::to_string(n->green) : "none";
    };
    EXPECT_EQ(nameOf(1, 0, 0), "L 1/65535,32767");
    EXPECT_EQ(nameOf(2, 2, 0), "Input 2/32767,65535");
    EXPECT_EQ(nameOf(2, 0, 3), "Out 3/32767,65535");
    EXPECT_EQ(nameOf(1, 1, 0), "Input 1/65535,32767");
    // Layer 0, a layer above the last and an input above the last have to answer null and not a
    // neighbouring entry of the array.
    EXPECT_EQ(nameOf(0, 1, 0), "none");
    EXPECT_EQ(nameOf(3, 0, 0), "none");
    EXPECT_EQ(nameOf(1, 3, 0), "none");
    // A name of its own, written and read back.
    MTRX_SETTINGS copy = router->settings;
    STR_C2P("Camera A", router->names[2 + 5].name);   // after the layers and layer 1's five: layer 2, input 1
    router->names[2 + 5].blue = 0x1234;
    // Saved through a copy of the router's settings, from which the sizes in the file name and the
    // length come.
    ASSERT_EQ(_MTRX_SAVE_NAMES(&copy, router->names), 1);
    MTRX_DISPOSE(&router);
    // Made again under the same name and sizes, so the names must now come from the file and not
    // from the defaults.
    router = MTRX_NEW(name, &s, eventHook, 0);
    ASSERT_NE(router, nullptr);
    EXPECT_EQ(nameOf(2, 1, 0), "Camera A/32767,65535");
    EXPECT_EQ(MTRX_GET_NAME(router->names, 2, 1, 0, 2, 2, 3)->blue, 0x1234);
    MTRX_DISPOSE(&router);
    // One byte short: the defaults, written again whole.
    std::filesystem::resize_file(file, size - 1);
    router = MTRX_NEW(name, &s, eventHook, 0);
    ASSERT_NE(router, nullptr);
    EXPECT_EQ(nameOf(2, 1, 0), "Input 1/32767,65535");
    EXPECT_EQ(std::filesystem::file_size(file), size);
    std::ifstream in(file, std::ios::binary);
    std::string head(12, '\0');
    in.read(head.data(), 12);
    // The word NAME, then two numbers with the high byte first, whatever the machine's own order;
    // the first, 28 in hex, is the 40 bytes of one name.
    EXPECT_EQ(TEST_HEX_PAIRS(head), "4E 41 4D 45 00 00 00 28 00 00 00 0C");
    MTRX_DISPOSE(&router);
    // A router name naming a path stays one file in the folder.
    STR_C2P("../up/x", name);
    router = MTRX_NEW(name, &s, eventHook, 0);
    ASSERT_NE(router, nullptr);
    // The slashes are turned into underscores, so the two dots are just part of a file name and no
    // folder "up" appears beside the test's own.
    EXPECT_TRUE(std::filesystem::exists(dir + "/.._up_x232"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir).parent_path() / "up"));
}

// The settings command's rows over a stored record: each lands at its
// byte, big-endian, and the ranges hold.
TEST_F(Mtrx, SettingsRowsAtTheirStoredOffsets)
{
    std::vector<CP_SETREC_FIELD> rows;
    // A base other than 0 shows that the rows add it to their offsets; a row that ignored it would
    // write in front of the record.
    constexpr uint32_t kBase = 100;
    MTRX_SETTINGS_FIELDS_AT(kBase, "router.", &rows);
    std::vector<uint8_t> rec(kBase + MTRX_SETTINGS_SIZE);
    MTRX_SETTINGS d;
    MTRX_DEFAULT_PREFS(&d);
    // The record is stored with the high byte first, so the defaults are swapped before they are
    // copied in, and swapped back after they are read out below.
    MTRX_SETTINGS_SWIXEL(&d);
    std::memcpy(rec.data() + kBase, &d, sizeof d);
    // Looks the row up by its full name, prefix included, and hands back whether the value was
    // taken. An unknown name fails the test, so it cannot be mistaken for a refused value.
    const auto set = [&](const char *field, const char *value) {
        for (const CP_SETREC_FIELD &f : rows)
            if (std::string(f.name) == field) {
                std::string why;
                return CP_SETREC_PARSE(&f, value, rec.data(), why);
            }
        ADD_FAILURE() << field;
        return false;
    };
    struct Row {
        const char *field, *value;
        bool taken;
    };
    // Names count from 1 where the arrays count from 0: offsetOut4 is offsetOut[3] and numOut2 is
    // numOut[1]. The values 65 and 151 lie just past their limits.
    for (const Row &r : {Row{"router.outputs", "40", true}, Row{"router.packed", "33025", true},
                         Row{"router.offsetOut4", "-2", true}, Row{"router.numOut2", "12", true},
                         Row{"router.chunkSize", "65", false}, Row{"router.stableDelay", "151", false},
                         Row{"router.type", "9", true}, Row{"router.connectionSerialPort", "ttyS1", true}}) {
        SCOPED_TRACE(r.field);
        EXPECT_EQ(set(r.field, r.value), r.taken);
    }
    MTRX_SETTINGS s;
    std::memcpy(&s, rec.data() + kBase, sizeof s);
    MTRX_SETTINGS_SWIXEL(&s);
    EXPECT_EQ(s.outputs, 40);
    EXPECT_EQ(s.packed, 33025);
    // 33025 is 0x8101. The lowest and the highest bit are not part of the delay, and the 0x0100
    // between them, moved down by one, is 0x80 or 128.
    EXPECT_EQ(MTRX_POLL_DELAY(s.packed), 128);
    EXPECT_EQ(s.offsetOut[3], -2);
    EXPECT_EQ(s.numOut[1], 12);
    // The refused 65 must leave the stored default as it was.
    EXPECT_EQ(s.chunkSize, MTRX_CHUNK_DEFAULT);
    EXPECT_EQ(s.type, MTRX_TYPE_LEITCH);
    EXPECT_EQ(STR_TEXT(s.connection.serialPort), "ttyS1");
    EXPECT_EQ(rec[kBase + 510], 0x81);   // the packed word, big-endian
    EXPECT_EQ(rec[kBase + 511], 0x01);
    // Outputs sit at bytes 2 and 3 of the record, the high byte first, so 40 is stored as 0 and
    // 40.
    EXPECT_EQ(rec[kBase + 2], 0);
    EXPECT_EQ(rec[kBase + 3], 40);
}

}  // namespace mtrx_test
