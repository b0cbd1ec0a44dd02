// The satellite receiver layer and its six pipe makes against receivers
// simulated in the test from their wire formats, at the far end of a pty
// line: the test reads each frame a make writes and answers as the
// receiver would. Ticks are pinned and moved by hand, so deadlines pass
// without waiting.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "comm/loopback.h"
#include "comm/pipe.h"
#include "comm/pypeer.h"
#include "comm/serial.h"
#include "core/async.h"
#include "core/cpt.h"
#include "core/memory.h"
#include "core/prefs.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/setrec.h"
#include "devices/tuner.h"
#include "devices/tunerset.h"
#include "platform/ticks.h"
#include "support/pty.h"
#include "support/support.h"

namespace {
// Codes in the order they came, across the whole test: 0 online, 1 offline, 2 scan done, 3 tuned,
// 4 failed. It is a global because the fixture passes no refcon to the hook.
std::vector<int32_t> gHooks;

void onHook(TUNER *, int32_t code, uintptr_t, uintptr_t) { gHooks.push_back(code); }

// The whole history goes into one string, so {0, 1, 0} reads "0 1 0". Comparing it checks order
// and count at once, and a code too many shows as a mismatch.
std::string hooks()
{
    std::string s;
    for (int32_t c : gHooks) s += (s.empty() ? "" : " ") + std::to_string(c);
    return s;
}

// Rover DSR packet: "03" type, length, data, two's complement of the sum.
std::string roverPacket(char type, const std::string &data)
{
    // An 'N' packet's length leaves out the three digits that open its data: "000Alpha" has 8
    // characters and declares 05. Data for an 'N' therefore needs at least three characters, and
    // any length must fit two hex digits.
    const size_t declared = type == 'N' ? data.size() - 3 : data.size();
    char len[3];
    snprintf(len, sizeof len, "%02X", unsigned(declared));
    std::string p = std::string("03") + type + len + data;
    // The sum runs over the leading "03", type, length and data. For type 'A' with data "0" the
    // text is "03A010", whose bytes add up to 0x135; the low byte 0x35 negated is 0xCB, giving
    // "03A010CB".
    uint8_t sum = 0;
    for (char c : p) sum = uint8_t(sum + uint8_t(c));
    char check[3];
    snprintf(check, sizeof check, "%02X", unsigned(uint8_t(-sum)));
    return p + check;
}

// A data rate the TDR6 reads back as the symbol rate at the FEC.
uint32_t dataRateFor(uint32_t symbolRate, uint16_t fec)
{
    // The forward conversion cuts its fraction off, so its result can read back just below the
    // wanted rate. The loop climbs to the first data rate that reads back high enough. The FEC
    // must be in the conversion table: outside it the reverse conversion gives 0 and the loop
    // would not get there.
    uint32_t dr = TUNER_SYMRATE_2_BANDWIDTH(symbolRate, fec);
    while (TUNER_BANDWIDTH_2_SYMRATE(dr, fec) < symbolRate) dr++;
    return dr;
}

// One receiver at a time: make() opens it, pump() steps it and gathers what it writes in got,
// frame() cuts single frames out of got, and line->deliver() plays the receiver's answers. Time
// for the tick deadlines moves only through advance().
struct Tuner : ::testing::Test, TEST_PTY_PORTS {
    void SetUp() override
    {
        TEST_RESET_CORE();
        gHooks.clear();
        _CLS_KILL(0);
        _C_KILL(0);
        begin(TEST_TEMP_DIR("tuner"));
        // Set before make(), because TUNER_NEW reads the bouquets file from the settings folder.
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        PLAT_TICKS_FIX(1, ticks = 1000);
    }
    void TearDown() override
    {
        // The receiver goes first, while the serial and pipe layers it uses are still up. The
        // bouquets in setup are the test's own copy and are not freed with the receiver.
        TUNER_KILL(&t);
        MEM_DISPOSE_PTR(&setup.bouquets);
        _C_KILL(0);
        _CLS_KILL(0);
        end();
        gSHELL_OPTIONS = {};
        PLAT_TICKS_FIX(0, 0);
    }
    // A receiver of the type on a pty line, its line open.
    void make(uint32_t type)
    {
        // The far end of the port is kept, so the test can read and answer as the receiver.
        line = &port("ttyR0");
        ASSERT_TRUE(C_INIT());
        STR_C2P("Dish", setup.name);
        setup.type = type;
        setup.address = serialTo("ttyR0");
        t = TUNER_NEW(&setup, onHook, 0);
        ASSERT_NE(t, nullptr);
        // Only the pipe is idled while it opens, not the receiver, so the make's first own pass is
        // still to come when make() returns. Tests that count passes or expect the opening frame
        // rely on this.
        ASSERT_TRUE(TEST_PTY_PUMP([&] { return t->state == TUNER_S_READY; }, [&] { CLS_PIPE_IDLE(t->pipe); }, 10));
    }
    // Each pass steps the receiver and then collects what it wrote. The line is null in the TCP
    // test, which reads its socket itself. The limit of 10 seconds is real time; the pinned ticks
    // stand still meanwhile.
    bool pump(const std::function<bool()> &done)
    {
        return TEST_PTY_PUMP(done,
                             [&] {
                                 _TUNER_IDLE(t);
                                 if (line) got += line->readNow();
                             },
                             10);
    }
    // The next frame the receiver reads, up to and with `end` (a count of
    // bytes when end is 0).
    std::string frame(char end, size_t count = 0)
    {
        // The index of the frame's last byte. With an end byte it is where that byte is found;
        // with a count of 6 it is 5 once six bytes are there. Bytes after it stay in got for the
        // next call. When the limit passes without a frame the result is empty and got is left
        // alone.
        size_t at = std::string::npos;
        pump([&] {
            at = end ? got.find(end) : (got.size() >= count ? count - 1 : std::string::npos);
            return at != std::string::npos;
        });
        if (at == std::string::npos) return "";
        const std::string f = got.substr(0, at + 1);
        got.erase(0, at + 1);
        return f;
    }
    // Moves the clock without a step, so a deadline that passes here is only noticed at the next
    // _TUNER_IDLE.
    void advance(uint32_t n) { PLAT_TICKS_FIX(1, ticks += n); }
    // Waits for the exact history. Since codes are only added, a wrong or surplus code can never
    // turn into a match, and the call then fails after the full wait.
    bool hooksAre(const std::string &want)
    {
        pump([&] { return hooks() == want; });
        return hooks() == want;
    }
    void writeBouquets(const std::vector<TUNER_PARAMS> &list)
    {
        // The byte order is swapped in a copy, so the caller's list stays usable. The file name is
        // the receiver's name from make() plus " Bouquets", and the file must be written before
        // make(), as it is read when the receiver is created.
        std::vector<TUNER_PARAMS> stored = list;
        for (TUNER_PARAMS &p : stored) TUNER_PARAMS_SWIXEL(&p);
        ASSERT_TRUE(FT_PREFS_WRITE(stored.data(), stored.size() * sizeof(TUNER_PARAMS), TEST_PSTR("Dish Bouquets"),
                                   nullptr, 2, nullptr));
    }
    TUNER_SETUP setup{};
    TUNER *t = nullptr;
    TEST_PTY_LINE *line = nullptr;
    // Bytes the receiver side has read but frame() has not handed out yet.
    std::string got;
    uint32_t ticks = 0;
};

TEST_F(Tuner, TypesConversionsAndHookFilters)
{
    for (uint32_t type : {0u, 8u}) {
        TUNER_SETUP s{};
        s.type = type;
        EXPECT_EQ(TUNER_NEW(&s, onHook, 0), nullptr) << type;
    }
    // The figure agrees with 27500 x 1000 x 2 x 3/4 x 188/204 = 38014705.88, cut to a whole
    // number; FEC 3 is 3/4. The next line, with FEC 0, agrees with the same sum without the
    // fraction: 1843137.25.
    EXPECT_EQ(TUNER_SYMRATE_2_BANDWIDTH(27500, 3), 38014705u);
    EXPECT_EQ(TUNER_SYMRATE_2_BANDWIDTH(1000, 0), 1843137u);
    EXPECT_EQ(TUNER_SYMRATE_2_BANDWIDTH(27500, 9), 0u);   // outside the table
    // One more than the forward result for 1000: 1843137 itself works back to slightly under 1000.
    // This is the gap dataRateFor closes.
    EXPECT_EQ(TUNER_BANDWIDTH_2_SYMRATE(1843138, 0), 1000u);
    EXPECT_EQ(TUNER_BANDWIDTH_2_SYMRATE(38014705, 6), 0u);

    make(TUNER_TYPE_IRD2600);
    _TUNER_CALL_HOOK(t, TUNER_H_TUNED, 0);    // nothing pending: not passed on
    _TUNER_CALL_HOOK(t, TUNER_H_FAILED, 0);   // always
    _TUNER_CALL_HOOK(t, TUNER_H_OFFLINE, 0);  // not online: not passed on
    // Set by hand, as no tuning was sent. The first tuned code uses the flag up, so the second is
    // held back and only one 3 is heard.
    t->tunePending = 1;
    _TUNER_CALL_HOOK(t, TUNER_H_TUNED, 0);
    _TUNER_CALL_HOOK(t, TUNER_H_TUNED, 0);
    EXPECT_EQ(hooks(), "4 3");
}

// The bouquets come from their file; the caller keeps a copy of its own.
TEST_F(Tuner, BouquetsReachTheCallersSetupAsItsOwnCopy)
{
    TUNER_PARAMS a{}, b{};
    a.frequency = 11000000;
    b.frequency = 12000000;
    STR_C2P("Astra", b.name);
    writeBouquets({a, b});
    make(TUNER_TYPE_IRD2600);
    ASSERT_EQ(setup.bouquetCount, 2);
    ASSERT_NE(setup.bouquets, nullptr);
    // Two separate blocks with equal contents: the receiver frees its own, and the fixture
    // disposes of the one in setup.
    EXPECT_NE(setup.bouquets, t->setup.bouquets);
    EXPECT_EQ(setup.bouquets[1].frequency, 12000000u);
    EXPECT_EQ(t->setup.bouquets[1].frequency, 12000000u);
    EXPECT_EQ(STR_TEXT(t->setup.bouquets[1].name), "Astra");
}

// One frame a reply, the next after its wait; a silent receiver goes
// offline once, the next reply brings it online once.
TEST_F(Tuner, FramesWaitForTheirReplyAndGapAndSilenceGoesOfflineOnce)
{
    make(TUNER_TYPE_NTC2197);
    _TUNER_IDLE(t);   // the first pass after open asks nothing
    EXPECT_FALSE(t->queue || t->writing || t->awaitingReply);
    EXPECT_EQ(frame('}'), "\x81{Dsmd=?}");
    line->deliver("{Dsmd=Qpsk}");
    ASSERT_TRUE(hooksAre("0"));
    TUNER_PARAMS p{};
    p.symbolRate = 27500;
    ASSERT_EQ(TUNER_TUNE(t, &p), 1u);
    // Lets the gap after the previous frame pass. The frame that follows is still a poll, for the
    // frequency; the tuning's own frames queue up behind it.
    advance(10);
    EXPECT_EQ(frame('}'), "\x81{Tfrq=?}");
    // No reply yet: the next frame waits, its gap long passed.
    advance(10);
    // With the gap over, the missing reply is the only thing that holds the queued frame back, so
    // repeated passes must leave it at the head of the queue.
    for (int i = 0; i < 5; i++) _TUNER_IDLE(t);
    EXPECT_TRUE(t->awaitingReply);
    ASSERT_NE(t->queue, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(t->queue->bytes), t->queue->length), "\x81{Srpd=Psi}");
    line->deliver("{Tfrq=11000000}");
    // No further advance is needed: the gap ran out while the reply was missing, so the reply
    // alone releases this frame.
    EXPECT_EQ(frame('}'), "\x81{Srpd=Psi}");
    line->deliver("{Ack=OK}");
    pump([&] { return !t->awaitingReply; });
    // The opposite case: the reply is in but the clock has not moved since the write, so passes
    // alone must not send the next frame.
    for (int i = 0; i < 5; i++) _TUNER_IDLE(t);
    EXPECT_FALSE(t->awaitingReply);   // replied, but 10 ticks have not passed
    advance(10);
    EXPECT_EQ(frame('}'), "\x81{LNos=00000}");

    // Silent: 10 s after the write the make times out, the owner hears offline.
    advance(599);
    // The last frame was written at the current pinned tick, so this is one tick short of the
    // time-out: at 60 ticks a second, 10 s is 600.
    for (int i = 0; i < 3; i++) _TUNER_IDLE(t);
    EXPECT_EQ(hooks(), "0");
    advance(1);
    _TUNER_IDLE(t);
    EXPECT_EQ(hooks(), "0 1");
    EXPECT_FALSE(t->tunePending);
    EXPECT_EQ(t->queue, nullptr);   // the tuning's frames went with the receiver
    // The pass after a time-out asks nothing; the next poll goes unanswered:
    // no second offline.
    _TUNER_IDLE(t);
    EXPECT_FALSE(t->awaitingReply);
    EXPECT_EQ(frame('}'), "\x81{LNos=?}");
    // A second full time-out, now with the receiver already offline. The history must stay as it
    // was.
    advance(600);
    _TUNER_IDLE(t);
    EXPECT_EQ(hooks(), "0 1");
    _TUNER_IDLE(t);
    EXPECT_EQ(frame('}'), "\x81{LNBp=?}");
    // Two replies arrive in one delivery; the first must still be taken, as the LNB power check
    // below shows.
    line->deliver("{LNBp=13}{Uhst=x}");
    ASSERT_TRUE(hooksAre("0 1 0"));
    EXPECT_EQ(t->current.lnbPower, 13u);
    // This value came in with the poll answered before the silence: going offline does not clear
    // what was read.
    EXPECT_EQ(t->current.frequency, 11000000u);
}

// A silent TDR6 starts over: a bare LF a pass until a prompt comes, then
// its input is set up again before any poll.
TEST_F(Tuner, ASilentTdr6WaitsForAPromptAndSetsItsInputUpAgain)
{
    make(TUNER_TYPE_TDR6);
    const std::vector<std::string> setUp = {"\n", "DC INPUT RF_A\n", "DC AUTOSEL ON\n"};
    // Each frame is sent only after the prompt for the one before, so the prompt is delivered
    // inside the loop. The first is the bare LF that looks for the receiver.
    for (const std::string &f : setUp) {
        EXPECT_EQ(frame('\n'), f);
        line->deliver(">");
    }
    EXPECT_EQ(frame('\n'), "QDA CR\n");
    ASSERT_TRUE(hooksAre("0"));
    advance(600);   // no reply: the make times out
    ASSERT_TRUE(hooksAre("0 1"));
    // Throws away anything gathered while waiting for the offline code, so the frame read next was
    // written by the restarted make.
    got.clear();
    EXPECT_EQ(frame('\n'), "\n");
    line->deliver(">");
    ASSERT_TRUE(hooksAre("0 1 0"));
    // A frame that never comes is returned as an empty string, which also ends the loop below and
    // then fails the check.
    std::string f = frame('\n');
    while (f == "\n") f = frame('\n');   // LFs sent before the prompt was read
    EXPECT_EQ(f, "DC INPUT RF_A\n");
}

// A make's exchange as steps: what it must send, what the receiver answers.
// A frame read by one step and not answered by a reply is answered with
// the case's ack before the next frame is read.
enum Op { kSent, kUntil, kNever, kReply, kTune, kScan, kHooks, kCheck };
// kSent wants the very next frame, whole; kUntil looks for text within one of the next 40 frames;
// kNever looks back over the frames read so far in the case. For kTune and kScan the text is the
// expected return value, where "0" is a refusal.
struct Step {
    Op op;
    std::string text;                        // a frame, a reply, the hooks
    int tuning = 0;                          // kTune: index into the case's tunings
    std::function<bool(const TUNER *)> check = nullptr;
};
// One receiver's conversation, run from a fresh receiver each time. Bouquets, when given, are
// stored before the receiver is made. With hex set, both the steps' texts and the ack are turned
// into bytes before use.
struct MakeCase {
    const char *what;
    uint32_t type;
    char end;                                // a frame's last byte (0: hex frames of `size` bytes)
    std::string ack;                         // the reply to frames passed over by kUntil
    std::vector<TUNER_PARAMS> tunings;
    std::vector<Step> steps;
    bool hex = false;                        // texts are hex digits
    size_t size = 0;
    std::vector<TUNER_PARAMS> bouquets = {};
};

// The fields mask names the parts of the tuning that are asked for; FEC is not in the default, so
// a case that wants it must add it. Fields not passed here, such as lnbPower, stay 0 until the
// case sets them.
TUNER_PARAMS tuning(uint32_t frequency, uint32_t lnb, uint32_t symbolRate, uint16_t fec, uint32_t service,
                    uint32_t fields = TUNER_F_TUNING | TUNER_F_SERVICE)
{
    TUNER_PARAMS p{};
    p.frequency = frequency;
    p.lnbFrequency = lnb;
    p.symbolRate = symbolRate;
    p.fec = fec;
    p.service = service;
    p.fields = fields;
    return p;
}

// A full status report in one delivery, ending in the prompt. All but the data rate fits the tdr6
// tuning, so the symbol rate passed in alone decides whether it matches: 27509 does against 27500,
// 27510 does not.
std::string tdr6Locks(uint32_t symbolRate)
{
    return "QDA LO 9750\r\nQDA RF 11000\r\nQDA CR 5/6\r\nQDA DR " + std::to_string(dataRateFor(symbolRate, 4)) +
           "\r\nQDA LOCK DEMOD LOCKED\r\nQDA LOCK DECODER LOCKED\r\nDC LOCK TRANSPORT LOCKED\r\n>";
}

// The tunings are given in the layer's units and the expected texts in each receiver's. For the
// Alteia, 10000000 / 125 gives FRQ=80000, 9750000 / 125 gives LNB=78000, and symbol rate 27500 is
// sent as 275000.
std::vector<MakeCase> makeCases()
{
    // Goes out as RF 11000, the frequency divided by 1000, with FEC 4 as 5/6 and service 7 as the
    // programme number.
    const TUNER_PARAMS tdr6 = tuning(11000000, 9750000, 27500, 4, 7);
    // The Newtec writes the service in hex, so 0x1234 appears as Srvc=1234. The symbol rate 4000
    // is padded to 04000.00 and the LNB power 5 to 05.
    TUNER_PARAMS ntc = tuning(11000000, 9750000, 4000, 3, 0x1234);
    ntc.lnbPower = 5;
    // Service 123 is 7B in the IRD2600's hex command.
    TUNER_PARAMS ird = tuning(11000000, 9750000, 27500, 3, 123, TUNER_F_TUNING | TUNER_F_SERVICE | TUNER_F_FEC);
    // The Rover is sent the frequency divided by 1000 in hex: 1420 is 058C and 1500 is 05DC.
    // Symbol rate 27500 is 6B6C. The two differ, so the frames show which bouquet the scan has
    // reached.
    TUNER_PARAMS b0 = tuning(1420000, 0, 27500, 0, 0), b1 = tuning(1500000, 0, 22000, 0, 0);
    // What is sent is the frequency less the LNB's: 11420000 - 10000000 = 1420000, which is
    // 0015AAE0 in hex.
    TUNER_PARAMS str = tuning(11420000, 10000000, 0, 3, 0);
    str.strRate = 0x01020304;
    str.filterWidth = 27000;
    str.lineStandard = 625;
    str.filterValue = 17500;
    str.deemphasis = 99;   // not a listed value: no "u" command... so no code 3
    TUNER_PARAMS strTuned = str;
    // A packet correct in all but its checksum: the last digit is changed to one it cannot already
    // be, so the sum is wrong whatever it was.
    std::string badT = roverPacket('T', "001111000000");
    badT.back() = badT.back() == '0' ? '1' : '0';
    // The copy was taken with the unlisted value, so this is the only difference between the
    // tuning that is refused and the one that is accepted.
    strTuned.deemphasis = 75;
    // In each case the order of steps follows the make's own order of frames. A kReply straight
    // after a frame takes the place of the automatic ack, which is how refusals and status reports
    // are put in.
    return {
        {"Alteia: the service triple before any reported", TUNER_TYPE_ALTEIA, '\r', "OK\r",
         {tuning(10000000, 9750000, 27500, 3, 123)},
         {{kSent, "\\000:TUN;SRQ_$ad\r"},
          {kReply, "FRQ=80000_\r"},
          {kHooks, "0"},
          {kTune, "1"},
          {kUntil, "TUN;FRQ=80000_"},
          {kUntil, "DEM;FEC=3/4_"},
          {kUntil, "DEM;SYM=275000_"},
          {kUntil, "SER;SID=00000,00000,00123_"}}},
        {"Alteia: the triple keeps the reported prefix, and a match is tuned", TUNER_TYPE_ALTEIA, '\r', "OK\r",
         {tuning(10000000, 9750000, 27500, 3, 123)},
         {{kSent, "\\000:TUN;SRQ_$ad\r"},
          {kReply, "TUN;SID=00001,00002,00077_\r"},
          {kHooks, "0"},
          {kTune, "1"},
          {kUntil, "SER;SID=00001,00002,00123_"},
          {kReply, "FRQ=80000;LNB=78000;INS=BAS;FEC=3/4;SYM=275000;SID=00001,00002,00123\r"},
          {kHooks, "0 3"}}},
        {"Newtec 2197: padded numbers, a refused command fails", TUNER_TYPE_NTC2197, '}', "{Ack=OK}",
         {ntc},
         {{kSent, "\x81{Dsmd=?}"},
          {kReply, "{Dsmd=Qpsk}"},
          {kHooks, "0"},
          {kTune, "1"},
          {kUntil, "{LNos=09750}"},
          {kUntil, "{LNBp=05}"},
          {kUntil, "{Tfrq=11000000}"},
          {kUntil, "{Sfrq=04000.00}"},
          {kSent, "\x81{Srvc=1234}"},
          {kReply, "{Ack=Busy}"},
          {kHooks, "0 4"}}},
        {"TDR6: symbol rates 9 apart match and the programme completes", TUNER_TYPE_TDR6, '\n', ">",
         {tdr6},
         {{kSent, "\n"},
          {kReply, ">"},
          {kHooks, "0"},
          {kSent, "DC INPUT RF_A\n"},
          {kReply, ">"},
          {kSent, "DC AUTOSEL ON\n"},
          {kReply, ">"},
          {kSent, "QDA CR\n"},
          {kTune, "1"},
          {kReply, ">"},
          {kUntil, "QDA CR 5/6\n"},
          {kUntil, "QDA RF 11000\n"},
          {kReply, tdr6Locks(27509)},
          {kSent, "DC PROG 7\n"},
          {kReply, "DC PROG ?\r\n>"},
          {kCheck, "", 0, [](const TUNER *t) { return t->current.service == 0 && t->tunePending; }},
          {kSent, "QDA DR\n"},
          {kReply, "DC PROG 7,BBC\r\n>"},
          {kHooks, "0 3"}}},
        {"TDR6: symbol rates 10 apart do not", TUNER_TYPE_TDR6, '\n', ">",
         {tdr6},
         {{kSent, "\n"},
          {kReply, ">"},
          {kSent, "DC INPUT RF_A\n"},
          {kReply, ">"},
          {kSent, "DC AUTOSEL ON\n"},
          {kReply, ">"},
          {kSent, "QDA CR\n"},
          {kTune, "1"},
          {kReply, ">"},
          {kUntil, "QDA RF 11000\n"},
          {kReply, tdr6Locks(27510)},
          {kUntil, "DC PROG\n"},
          {kNever, "DC PROG 7\n"}}},
        {"TDR6: an FEC outside the table sends 5/6", TUNER_TYPE_TDR6, '\n', ">",
         {tuning(11000000, 9750000, 27500, 9, 7)},
         {{kSent, "\n"}, {kReply, ">"}, {kHooks, "0"}, {kTune, "1"}, {kUntil, "QDA CR 5/6\n"}, {kReply, ">"},
          {kSent, "QDA DR 0\n"}}},
        {"IRD2600: the report's last line decides", TUNER_TYPE_IRD2600, '\r', "ACK:1\r",
         {ird},
         {{kSent, "FSTA MSTA\r"},
          {kTune, "1"},
          {kReply, "ACK:1\r"},
          {kSent, "FEND LNOS UNVR\r"},
          {kReply, "ACK:1\r"},
          {kSent, "FEND VTRB R34\r"},
          {kUntil, "FEND TUNF 11000\r"},
          {kUntil, "FEND SPCT AUTO\r"},
          {kUntil, "FEND TUNF LSCN\r"},
          {kUntil, "SRVC 7B\r"},
          {kReply, "SIGNAL quality: 80\r\nVIDEO operation mode: PLAY\r\nHARDWARE status: ALL OK\r\n"
                   "OPERATION status: DECODING\r\nBITSTREAM status: ALL OK\r\n"},
          {kUntil, "FSTA MSTA\r"},
          {kCheck, "", 0, [](const TUNER *t) { return t->tunePending != 0; }},
          {kReply, "VIDEO operation mode: PLAY\r\n"},
          {kHooks, "3"}}},
        {"Rover DSR: checksummed text, a bouquet of no services skipped, presets written", TUNER_TYPE_ROVER_DSR,
         '\r', roverPacket('A', "0"),
         {},
         {{kSent, "01O50\r"},
          {kReply, roverPacket('A', "0")},
          {kUntil, "01G"},
          {kReply, roverPacket('A', "0")},
          {kScan, "1"},
          {kUntil, "01U0601058C"},
          {kUntil, "01U06026B6C"},
          {kUntil, "01J"},
          {kReply, roverPacket('J', "00000000000000" "00")},
          {kUntil, "01U060105DC"},
          {kUntil, "01J"},
          {kReply, roverPacket('J', "00000000000000" "02")},
          {kSent, "01N01S" "9D\r"},
          {kReply, roverPacket('N', "000Alpha") + roverPacket('N', "001" "Beta")},
          {kHooks, "2"},
          {kCheck, "", 0,
           [](const TUNER *t) {
               // The three digits opening each 'N' packet become the service number, so "001Beta"
               // gives service 1 in the second preset and the digits do not appear in the name.
               // Both packets came in a single delivery.
               return t->presetCount == 2 && STR_TEXT(t->presets[0].name) == "Alpha" && t->presets[1].service == 1;
           }}},
         false, 0, {b0, b1}},
        {"Rover DSR: a packet whose checksum fails is dropped", TUNER_TYPE_ROVER_DSR, '\r', roverPacket('A', "0"),
         {},
         {{kSent, "01O50\r"},
          {kReply, badT + roverPacket('A', "0")},
          {kSent, "01B5D\r"},
          {kCheck, "", 0, [](const TUNER *t) { return !t->online && t->current.frequency == 0; }},
          {kReply, roverPacket('T', "002C9C6B6C0D")},
          {kHooks, "0"},
          {kCheck, "", 0,
           [](const TUNER *t) {
               // Read from the data 002C9C6B6C0D: 2C9C is 11420, times 1000 for the frequency;
               // 6B6C is 27500; 0D is 13. The damaged packet carried zeros and the check before
               // the good one shows that it left nothing behind.
               return t->current.frequency == 11420000 && t->current.symbolRate == 27500 && t->current.lnbPower == 13;
           }}}},
        {"STR601: synchronised by DC1, replies by the letter written", TUNER_TYPE_STR601, 0, "52414141411300" "11",
         {str, strTuned},
         {{kSent, "72"},
          {kTune, "0"},
          {kReply, "11"},
          {kHooks, "0"},
          {kSent, "726200000000"},
          {kReply, "524141414113" "0000058C" "11"},
          {kCheck, "", 0, [](const TUNER *t) { return t->current.frequency == 1420000; }},
          {kTune, "1", 1},
          {kUntil, "7261" "0015AAE0"},
          {kUntil, "7273" "01020304"},
          {kUntil, "7269" "01000000"},
          {kUntil, "726d" "01000000"},
          {kUntil, "726f" "02000000"},
          {kUntil, "7275" "01000000"},
          {kReply, "524141414113" "00" "11"},
          {kHooks, "0 3"}},
         true, 6},
    };
}

TEST_F(Tuner, MakesSpeakTheirReceiversProtocols)
{
    for (const MakeCase &c : makeCases()) {
        SCOPED_TRACE(c.what);
        // All cases run within one test and one SetUp, so the history and any unread bytes of the
        // case before are cleared here.
        gHooks.clear();
        got.clear();
        if (!c.bouquets.empty()) writeBouquets(c.bouquets);
        make(c.type);
        const auto bytes = [&](const std::string &s) { return c.hex ? TEST_UNHEX(s) : s; };
        const auto next = [&] {
            // Without this the pinned clock would hold every Newtec frame after the first until
            // the read gave up.
            if (c.type == TUNER_TYPE_NTC2197) advance(10);   // its frames' gap
            return c.end ? frame(c.end) : frame(0, c.size);
        };
        std::vector<std::string> seen;
        // Lets a step list leave out routine answers: a frame stays owed until a kReply answers it
        // or the next frame is wanted.
        bool owed = false;   // the last frame read is not answered yet
        for (const Step &s : c.steps) {
            if ((s.op == kSent || s.op == kUntil) && owed) line->deliver(bytes(c.ack));
            // Steps in between keep the debt. In "kSent, kTune, kReply" the tuning goes in while
            // the frame is still unanswered, and then the case's own reply settles it; in "kSent,
            // kUntil" the ack is delivered before the next read.
            owed = s.op == kSent || s.op == kUntil || (owed && s.op != kReply);
            switch (s.op) {
            case kSent: {
                // The STR601's synchronising byte comes alone, while its commands are six bytes,
                // so a text of two hex digits is read as a single byte.
                std::string f = c.hex && s.text.size() == 2 ? frame(0, 1) : next();
                seen.push_back(f);
                ASSERT_EQ(f, bytes(s.text));
                break;
            }
            case kUntil: {
                std::string f;
                for (int n = 0; n < 40; n++) {
                    f = next();
                    seen.push_back(f);
                    // Stops before the ack, so the matching frame stays owed and the next step may
                    // answer it differently. An empty frame means the read ran out of time, and
                    // trying again would only repeat the wait.
                    if (f.empty() || f.find(bytes(s.text)) != std::string::npos) break;
                    line->deliver(bytes(c.ack));
                }
                ASSERT_NE(f.find(bytes(s.text)), std::string::npos) << s.text << " after " << seen.size() << " frames";
                break;
            }
            case kNever:
                // Covers just the frames read up to this step, so it has to follow a kUntil that
                // goes past the point where the unwanted frame would have come.
                for (const std::string &f : seen) EXPECT_EQ(f.find(bytes(s.text)), std::string::npos) << s.text;
                break;
            case kReply: line->deliver(bytes(s.text)); break;
            case kTune: ASSERT_EQ(std::to_string(TUNER_TUNE(t, &c.tunings[size_t(s.tuning)])), s.text); break;
            case kScan: ASSERT_EQ(std::to_string(TUNER_SCAN(t)), s.text); break;
            case kHooks: ASSERT_TRUE(hooksAre(s.text)) << hooks(); break;
            // Pumped until it holds, so a reply delivered in the step before has time to be read.
            // A condition that is already true passes without waiting for more.
            case kCheck: ASSERT_TRUE(pump([&] { return s.check(t); })); break;
            }
        }
        TUNER_KILL(&t);
        MEM_DISPOSE_PTR(&setup.bouquets);
        // Without this the next TUNER_NEW would be given the last case's type, address and bouquet
        // count.
        setup = {};
        end();
        _C_KILL(0);
        begin(TEST_TEMP_DIR("tuner"));
        // The folder was set up anew, so the option has to follow it before the next case stores
        // bouquets or makes a receiver.
        gSHELL_OPTIONS.settingsDir = dir.c_str();
    }
}

// The scan's presets reach their file as stored records.
TEST_F(Tuner, ScanWritesThePresetsFile)
{
    writeBouquets({tuning(1420000, 0, 27500, 0, 0)});
    make(TUNER_TYPE_ROVER_DSR);
    const std::string ack = roverPacket('A', "0");
    ASSERT_EQ(TUNER_SCAN(t), 1u);
    for (int n = 0; n < 40; n++) {
        const std::string f = frame('\r');
        ASSERT_FALSE(f.empty());
        // The count of services, 01 here, is given only to a 'J' frame that comes while t->data is
        // set; anything else gets the plain ack. The loop's limit keeps a scan that never asks
        // from running on.
        if (f.rfind("01J", 0) == 0 && t->data) {
            line->deliver(roverPacket('J', "00000000000000" "01"));
            break;
        }
        line->deliver(ack);
    }
    // The commands carry the same kind of checksum as the replies: the bytes of "01N01S" add up to
    // 0x163, and 0x63 negated is 0x9D.
    ASSERT_EQ(frame('\r'), "01N01S9D\r");
    line->deliver(roverPacket('N', "000" "An extremely long service name"));
    ASSERT_TRUE(hooksAre("2"));
    void *whole = nullptr;
    ASSERT_EQ(FT_PREFS_READ_EX(nullptr, 0, TEST_PSTR("Dish Presets"), nullptr, 2, &whole, nullptr), 1);
    // One service found makes exactly one record, with nothing before or after it. The size is
    // checked first because the copy below takes a whole record.
    ASSERT_EQ(MEM_GET_SIZE_PTR(whole), TUNER_PARAMS_SIZE);
    TUNER_PARAMS p;
    memcpy(&p, whole, sizeof p);
    MEM_DISPOSE_PTR(&whole);
    // The same swap used for writing the bouquets turns the stored record back to the machine's
    // order.
    TUNER_PARAMS_SWIXEL(&p);
    // 25 of the 30 characters sent are kept.
    EXPECT_EQ(STR_TEXT(p.name), "An extremely long service");   // cut to the field
    EXPECT_EQ(p.service, 0u);
}
// The settings command writes a receiver's files as the layer reads them.
TEST_F(Tuner, TheSettingsCommandWritesTheReceiversFiles)
{
    // The registry outlives a test, so it is emptied before and after; the registrations made here
    // must not reach other tests.
    _CP_SETREC_RESET();
    ASSERT_TRUE(TUNER_SETREC_REGISTER(TEST_PSTR("Dish")));
    ASSERT_TRUE(TUNER_SETREC_REGISTER(TEST_PSTR("Dish")));   // again: nothing more
    FILE *out = tmpfile(), *err = tmpfile();
    // The names begin with the name make() gives the receiver, which is how the values set here
    // reach it. Setting entry 0 twice fills two fields of one bouquet, so a single bouquet is
    // expected later.
    const std::vector<CP_SETREC_OP> ops = {
        {CP_SETREC_OP_SET, "Dish Bouquets[0].frequency=11000000"},
        {CP_SETREC_OP_SET, "Dish Bouquets[0].name=Astra"},
        {CP_SETREC_OP_SET, "Dish SNMP.community=sesame"},
    };
    EXPECT_EQ(CP_SETREC_RUN(ops, nullptr, out, err), CP_SETREC_OK);
    // FEC 6 is one the rate conversions have no entry for; the run ends with a usage error.
    EXPECT_EQ(CP_SETREC_RUN({{CP_SETREC_OP_SET, "Dish Presets[0].fec=6"}}, nullptr, out, err), CP_SETREC_ERR_USAGE);
    fclose(out);
    fclose(err);
    _CP_SETREC_RESET();
    uint8_t community[256];
    TUNER_SNMP_COMMUNITY(TEST_PSTR("Dish"), community);
    EXPECT_EQ(STR_TEXT(community), "sesame");
    // A receiver with no stored community gets the default word.
    TUNER_SNMP_COMMUNITY(TEST_PSTR("Other"), community);
    EXPECT_EQ(STR_TEXT(community), "private");
    make(TUNER_TYPE_IRD2600);
    ASSERT_EQ(setup.bouquetCount, 1);
    EXPECT_EQ(setup.bouquets[0].frequency, 11000000u);
    EXPECT_EQ(STR_TEXT(setup.bouquets[0].name), "Astra");

    // The stored setup: big-endian type, the address in its stored form.
    uint8_t stored[TUNER_SETUP_STORED_SIZE];
    TUNER_SETUP_TO_STORED(&t->setup, stored);
    // The type takes four bytes, highest first, so its low byte is the last of them, at offset 35.
    EXPECT_EQ(stored[35], TUNER_TYPE_IRD2600);
    TUNER_SETUP back;
    TUNER_SETUP_FROM_STORED(stored, &back);
    EXPECT_EQ(STR_TEXT(back.name), "Dish");
    EXPECT_EQ(back.type, uint32_t(TUNER_TYPE_IRD2600));
    EXPECT_EQ(STR_TEXT(back.address.serialPort), "ttyR0");
    // The bouquets are not part of the stored setup. The pointer is set to null even though back
    // was not initialised, so there is nothing to dispose of.
    EXPECT_EQ(back.bouquets, nullptr);
}
CPT gNow;
// The reconnection wait goes by this clock and not by the pinned ticks, so the test moves gNow for
// it and leaves advance() alone.
uint32_t testClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = gNow;
    return 0;
}

// Over TCP: a failed attempt leaves the receiver closed (no tuning taken)
// and the pipe tries again 10 s later, when the receiver listens; a
// receiver that hangs up is offline at once and reconnected 10 s later.
TEST_F(Tuner, ATcpReceiverIsTriedAgainTenSecondsAfterAFailedAttemptOrALoss)
{
    gNow = CPT{10, 0, 0, 0, 150000};
    CP_ASYNC_CLOCK_SET_SOURCE(testClock, 0);
    // Nothing listens on the port yet, so the first attempt has to fail.
    const uint16_t port = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(CLS_INIT());
    STR_C2P("Dish", setup.name);
    setup.type = TUNER_TYPE_TDR6;
    setup.address = TEST_LOOPBACK_ADR(port);
    t = TUNER_NEW(&setup, onHook, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->pipe, nullptr);
    EXPECT_TRUE(t->pipe->flags & CLS_PIPE_F_RECONNECT);
    ASSERT_TRUE(TEST_PTY_PUMP([&] { return (t->pipe->flags & CLS_PIPE_F_RECONNECT_PENDING) != 0; },
                              [&] { _TUNER_IDLE(t); }, 10));
    EXPECT_EQ(t->state, TUNER_S_CLOSED);
    const TUNER_PARAMS p{};
    EXPECT_EQ(TUNER_TUNE(t, &p), 0u);

    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Non-blocking, so an accept with nobody waiting returns at once and the pump can go on
    // stepping the receiver.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    // The clock has not moved since the failure, so these passes must not connect although the
    // listener is now there.
    for (int i = 0; i < 20; i++) _TUNER_IDLE(t);
    EXPECT_EQ(t->state, TUNER_S_CLOSED);   // not before 10 s
    CPT_ADD_SECONDS(&gNow, 10);
    int conn = -1;
    ASSERT_TRUE(TEST_PTY_PUMP(
        [&] {
            // Accepts once and keeps the socket over the passes; the wait ends when both sides see
            // the connection.
            if (conn < 0) conn = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
            return conn >= 0 && t->state == TUNER_S_READY;
        },
        [&] { _TUNER_IDLE(t); }, 10));
    std::string heard;
    ASSERT_TRUE(TEST_PTY_PUMP(
        [&] {
            char b[256];
            // Reads until the non-blocking socket has no more to give, then lets the receiver take
            // another step.
            for (ssize_t n; (n = read(conn, b, sizeof b)) > 0;) heard.append(b, size_t(n));
            return !heard.empty();
        },
        [&] { _TUNER_IDLE(t); }, 10));
    EXPECT_EQ(heard, "\n");
    ASSERT_EQ(write(conn, ">", 1), 1);
    ASSERT_TRUE(hooksAre("0"));
    // The receiver hangs up: offline at once, the connection back 10 s later.
    close(conn);
    conn = -1;
    ASSERT_TRUE(hooksAre("0 1"));
    for (int i = 0; i < 20; i++) _TUNER_IDLE(t);
    // A negative result means no connection was waiting. The clock moves only after this check, so
    // the wait is counted from the loss.
    EXPECT_LT(accept4(listener, nullptr, nullptr, SOCK_NONBLOCK), 0) << "connected again before 10 s";
    CPT_ADD_SECONDS(&gNow, 10);
    ASSERT_TRUE(TEST_PTY_PUMP(
        [&] {
            if (conn < 0) conn = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
            return conn >= 0 && t->state == TUNER_S_READY;
        },
        [&] { _TUNER_IDLE(t); }, 10));
    // The receiver goes before its socket is closed, so the close is not taken for another loss.
    // The clock source is put back last, when no pipe needs it, since TearDown does not do it.
    TUNER_KILL(&t);
    close(conn);
    close(listener);
    CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
}
}  // namespace
