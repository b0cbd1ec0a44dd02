// The slot-server driver against the python chassis of vsr_peer.py on a
// pseudo-terminal: slots sharing one chassis, the poll cycle's reports to
// the owners, the macro engine (results, retries, the duplicate rule, the
// running macros synchronised), the clip list, clip information, the
// clock, going offline, and each slot's control actions and board
// settings. Ticks are pinned: a reply deadline passes only when the test
// moves them.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

#include "comm/serial.h"
#include "core/async.h"
#include "core/calendar.h"
#include "core/strings.h"
#include "devices/stdp.h"
#include "devices/vsr.h"
#include "devices/vsr_fixture.h"

using namespace vtr_test;

namespace {

struct HookCall {
    uint16_t slot;
    int32_t event, code;
    uint32_t word;
    float percent;
    std::string board;
    uint8_t encoder;
};
std::vector<HookCall> gVsrHeard;
struct DoneCall {
    int32_t result;
    uintptr_t refcon;
    CPT time;
    std::vector<VSR_CLIPINFO> info;
    VSR_CLIPINFO record;
};
std::vector<DoneCall> gVsrDone;
int gMonitors, gMonitorsKilled;

void vsrHook(VSR_SLOT *, int32_t event, int32_t code, int32_t, const void *data, uintptr_t refcon)
{
    HookCall h{uint16_t(refcon), event, code, 0, 0, "", 0};
    if (event == VSR_EV_STATUS && code == VSR_HOOK_DISK) memcpy(&h.percent, data, sizeof h.percent);
    else if (event == VSR_EV_STATUS) memcpy(&h.word, data, sizeof h.word);
    else {
        const auto *b = static_cast<const VSR_BOARD *>(data);
        h.board = STR_TEXT(b->name);
        h.encoder = b->encoder;
    }
    gVsrHeard.push_back(h);
}
void vsrDone(int32_t result, const void *, uintptr_t refcon) { gVsrDone.push_back({result, refcon, {}, {}, {}}); }
void clockDone(int32_t result, const void *data, uintptr_t refcon)
{
    gVsrDone.push_back({result, refcon, data ? *static_cast<const CPT *>(data) : CPT{}, {}, {}});
}
VSR_CHASSIS *gInfoChassis;
void infoDone(int32_t result, const void *data, uintptr_t refcon)
{
    DoneCall d{result, refcon, {}, {}, {}};
    if (data) {
        const auto *i = static_cast<const VSR_CLIPINFO *>(data);
        d.info.assign(i, i + gInfoChassis->info.size());
    }
    gVsrDone.push_back(d);
}
void recordDone(int32_t result, const void *data, uintptr_t refcon)
{
    DoneCall d{result, refcon, {}, {}, {}};
    if (data) d.record = *static_cast<const VSR_CLIPINFO *>(data);
    gVsrDone.push_back(d);
}

struct Vsr : ::testing::Test, VsrLine {
    VSR_SLOT *slots[3] = {};
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CLS_KILL(0);
        _C_KILL(0);
        gVsrHeard.clear();
        gVsrDone.clear();
        gMonitors = gMonitorsKilled = 0;
        gVSR_HANDLERS.monitorOpen = [](VSR_CHASSIS *) -> void * { return &++gMonitors; };
        gVSR_HANDLERS.monitorKill = [](void *) { gMonitorsKilled++; };
        ASSERT_TRUE(upVsr("vsr"));
        step = [this] {
            for (VSR_SLOT *s : slots)
                if (s) VSR_IDLE(s);
            _CP_ASYNC_TASKS();
        };
    }
    void TearDown() override
    {
        for (VSR_SLOT *&s : slots) VSR_KILL(&s);
        gVSR_HANDLERS = {};
        _C_KILL(0);
        _CLS_KILL(0);
        down();
    }
    VSR_SLOT *open(uint16_t number, int i = 0)
    {
        prefs.slot = number;
        slots[i] = VSR_NEW(&prefs, vsrHook, number);
        return slots[i];
    }
    // Slot `number` open, the chassis ready and the board reported; its
    // clip list loaded.
    VSR_SLOT *ready(uint16_t number, int i = 0)
    {
        VSR_SLOT *s = open(number, i);
        EXPECT_NE(s, nullptr);
        if (!s) return nullptr;
        EXPECT_TRUE(pump([&] { return s->boardReported && !s->chassis->listBusy && !s->chassis->listRequest; }));
        settle();
        commands();
        return s;
    }
    VSR_CHASSIS *chassis() const { return slots[0]->chassis; }
    int32_t act(VSR_SLOT *s, int32_t selector, const void *pointer = nullptr, double speed = 0, uint32_t clip = 0)
    {
        return VSR_SLOT_CONTROL(s, selector, 0, clip, pointer, vsrDone, 7, speed);
    }
    bool waitDone(size_t n = 1)
    {
        return pump([&] { return gVsrDone.size() >= n; });
    }
    // The slot's state as the chassis reports it.
    void stateIs(VSR_SLOT *s, uint8_t state)
    {
        say("state " + std::to_string(s->prefs.slot) + " " + std::to_string(state / 16) + std::to_string(state % 16));
        EXPECT_TRUE(pump([&] { return s->status->state == state; }));
    }
    size_t entriesRunning() const
    {
        size_t n = 0;
        for (const VSR_MACRO &m : chassis()->macros) n += m.running != 0;
        return n;
    }
};

}  // namespace

// Slots 2 and 3 of one address share one chassis, connection and monitor;
// each owner hears of its own board; killing one keeps the chassis polling,
// killing both closes it. An invalid slot number opens nothing.
TEST_F(Vsr, TwoSlotsShareOneChassisUntilTheLastIsKilled)
{
    prefs.log = 1;
    prefs.slot = 7;
    EXPECT_EQ(VSR_NEW(&prefs, vsrHook, 7), nullptr);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[VSR] Invalid Slotnumber"), std::string::npos);
    VSR_SLOT *a = open(2, 0), *b = open(3, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->chassis, b->chassis);
    const C_CON *con = C_CON_FROM_INDEX(C_INDEX_FROM_NAME(prefs.adr.serialPort));
    ASSERT_NE(con, nullptr);
    EXPECT_EQ(con->line.baud, C_BAUD_38400);
    EXPECT_EQ(con->line.dataBits, C_DATA_8);
    EXPECT_EQ(con->line.parity, C_PARITY_EVEN);
    EXPECT_EQ(gMonitors, 1);
    EXPECT_EQ(STR_TEXT(a->chassis->name).rfind("VSR @ ", 0), 0u);
    ASSERT_TRUE(pump([&] { return a->boardReported && b->boardReported; }));
    settle();
    EXPECT_GT(heard("cmd 68 02 "), 0u);
    EXPECT_GT(heard("cmd 68 03 "), 0u);
    std::vector<std::string> boards;
    for (const HookCall &h : gVsrHeard)
        if (h.event == VSR_EV_BOARD) boards.push_back(std::to_string(h.slot) + " " + h.board + " " + std::to_string(h.encoder));
    std::sort(boards.begin(), boards.end());   // the slots' polls may answer in either order
    EXPECT_EQ(boards, (std::vector<std::string>{"2 SDI Encoder 1", "3 SDI Decoder 0"}));
    EXPECT_TRUE(b->decoder);
    EXPECT_FALSE(a->decoder);

    VSR_KILL(&slots[0]);
    EXPECT_EQ(gMonitorsKilled, 0);
    const size_t polls = timePolls();
    settle();
    EXPECT_GT(timePolls(), polls) << "the chassis polls on for slot 3";
    VSR_KILL(&slots[1]);
    EXPECT_EQ(gMonitorsKilled, 1);
    ASSERT_NE(open(3), nullptr);
    EXPECT_EQ(gMonitors, 2) << "a new chassis";
}

// A running count that differs from the driver's sends one 'msta' (data
// F0); its one-byte answer clears the running entries, whose owners hear -1.
TEST_F(Vsr, AnMstaOfNoMacrosEndsTheRunningOnesFailed)
{
    VSR_SLOT *s = ready(1);
    say("hold 20");
    ASSERT_EQ(act(s, VSR_SC_STOP), 1);
    ASSERT_TRUE(pump([&] { return entriesRunning() == 1; }));
    settle();
    EXPECT_EQ(heard("cmd 61 F0 "), 0u);
    say("msta");
    say("runcount 0");
    ASSERT_TRUE(waitDone());
    EXPECT_EQ(gVsrDone[0].result, VSR_ERR_FAILED);
    EXPECT_EQ(entriesRunning(), 0u);
    settle();
    EXPECT_EQ(heard("cmd 61 F0 "), 1u);
}

// An 'msta' listing macro 07 adopts the free entry 07, without a completion.
TEST_F(Vsr, AnMstaListingAMacroAdoptsItsFreeEntry)
{
    prefs.log = 1;
    ready(1);
    say("msta 07");
    say("runcount 1");
    const VSR_MACRO &m = chassis()->macros[6];
    ASSERT_TRUE(pump([&] { return m.running != 0; }));
    EXPECT_EQ(m.number, 0x07);
    EXPECT_TRUE(m.inUse);
    EXPECT_EQ(m.completion, nullptr);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[VSR] Sync Macro's Check"), std::string::npos);
}

// A macro's finish: 0xA4 is success without a word; 0x21 the chassis's text
// and "[VSR] Macro Fail", the owner -33.
TEST_F(Vsr, AMacrosResultReachesItsCompletion)
{
    VSR_SLOT *s = ready(1);
    const struct {
        const char *result;
        int32_t want;
        const char *text;
    } cases[] = {
        {"A4", 0, nullptr},
        {"21", -33, "[VSR] Error: \"The Clip ID doesn't exist. Please Check Clip ID.\" [21]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.result);
        gVsrDone.clear();
        TEST_FILED_MESSAGES();
        say(std::string("result 20 ") + c.result);
        ASSERT_EQ(act(s, VSR_SC_STOP), 1);
        ASSERT_TRUE(waitDone());
        EXPECT_EQ(gVsrDone[0].result, c.want);
        const std::string log = TEST_FILED_MESSAGES();
        if (!c.text) {
            EXPECT_EQ(log.find("[VSR]"), std::string::npos) << log;
            continue;
        }
        EXPECT_NE(log.find(c.text), std::string::npos) << log;
        EXPECT_NE(log.find("-33"), std::string::npos) << log;
        EXPECT_NE(log.find("[VSR] Macro Fail"), std::string::npos) << log;
    }
}

// A finish with 0xA1 (the number in use) starts the macro again under a new
// number; the owner hears once, when the second one is done.
TEST_F(Vsr, ANumberInUseStartsTheMacroAgain)
{
    VSR_SLOT *s = ready(1);
    say("result 20 A1 1");
    ASSERT_EQ(act(s, VSR_SC_STOP), 1);
    ASSERT_TRUE(waitDone());
    EXPECT_EQ(gVsrDone[0].result, 0);
    std::vector<std::string> stops;
    for (const std::string &l : lines)
        if (l.rfind("cmd 20 ", 0) == 0) stops.push_back(l.substr(7, 2));
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_NE(stops[0], stops[1]);
    settle();
    EXPECT_EQ(gVsrDone.size(), 1u);
}

// The duplicate rule, per slot and code: a third 0x2F waits for one of two,
// a second 0x23 for the first; 0x45 may run many times.
TEST_F(Vsr, TheSameMacroTwiceOnASlotIsRefused)
{
    ready(1);
    const struct {
        uint8_t code;
        std::vector<int32_t> starts;
    } cases[] = {
        {VSR_M_NEXT, {1, 1, 0}},
        {VSR_M_PLAY, {1, 0}},
        {VSR_M_INFO, {1, 1, 1}},
    };
    for (const auto &c : cases) {
        std::vector<int32_t> got;
        for (size_t i = 0; i < c.starts.size(); i++) got.push_back(_VSR_BASE_MACRO_CMD(chassis(), c.code, nullptr, 0, nullptr, 0, 1));
        EXPECT_EQ(got, c.starts) << int(c.code);
    }
    EXPECT_EQ(_VSR_BASE_MACRO_CMD(chassis(), VSR_M_PLAY, nullptr, 0, nullptr, 0, 2), 1) << "another slot";
}

// The disk figures as the percentage used (100.0 for a size of 0) and a
// slot's position (four FF bytes: none) reach the owner.
TEST_F(Vsr, TheDiskAndThePositionReachTheOwner)
{
    say("disk 3 1000 250");
    VSR_SLOT *s = ready(1);
    const auto percents = [] {
        std::vector<float> p;
        for (const HookCall &h : gVsrHeard)
            if (h.code == VSR_HOOK_DISK) p.push_back(h.percent);
        return p;
    };
    EXPECT_EQ(percents(), std::vector<float>{25.0f});
    EXPECT_EQ(chassis()->clipCount, 3);
    say("disk 12 0 5");
    VSR_MONITOR_ASK_DISK(chassis());
    ASSERT_TRUE(pump([&] { return percents().size() == 2; }));
    EXPECT_EQ(percents()[1], 100.0f);
    EXPECT_EQ(chassis()->clipCount, 12);

    say("loaded 1 00000005");
    const struct {
        const char *tc;
        uint32_t want;
    } cases[] = {{"00:00:05:00", tcOf(0, 0, 5, 0)}, {"none", SMPTE_NO_TIME}, {"01:02:03:04", tcOf(1, 2, 3, 4)}};
    for (const auto &c : cases) {
        say(std::string("tc 1 ") + c.tc);
        ASSERT_TRUE(pump([&] {
            return gVsrHeard.back().code == VSR_HOOK_POSITION && gVsrHeard.back().word == c.want;
        })) << c.tc;
        EXPECT_EQ(s->status->position, c.want);
    }
    EXPECT_EQ(s->status->loaded, 5u);
}

// The clip list takes only the ids a 'clst' reply carries whatever its
// count promises; then the clip information, the clock and a delete.
TEST_F(Vsr, TheClipListInformationClockAndDelete)
{
    say("clip 00000001 news 00:00:10:00");
    say("clip 00000002 - 00:01:00:00");
    say("clstlie 3");
    say("date 12:30:15:10 29 12 2026");
    VSR_SLOT *s = ready(1);
    EXPECT_EQ(chassis()->clips, (std::vector<uint32_t>{1, 2}));

    gInfoChassis = chassis();
    ASSERT_EQ(VSR_BASE_CONTROL(s, VSR_BC_CLIPINFO, nullptr, infoDone, 3), 1);
    ASSERT_TRUE(waitDone());
    ASSERT_EQ(gVsrDone[0].result, 0);
    ASSERT_EQ(gVsrDone[0].info.size(), 2u);
    EXPECT_EQ(STR_TEXT(gVsrDone[0].info[0].name), "news");
    EXPECT_EQ(gVsrDone[0].info[0].tc, tcOf(0, 0, 10, 0));
    EXPECT_EQ(STR_TEXT(gVsrDone[0].info[1].name), "");
    EXPECT_EQ(gVsrDone[0].info[1].tc, tcOf(0, 1, 0, 0));

    ASSERT_EQ(VSR_BASE_CONTROL(s, VSR_BC_CLOCK, nullptr, clockDone, 4), 1);
    ASSERT_TRUE(waitDone(2));
    ASSERT_EQ(gVsrDone[1].result, 0);
    DT_DATE d{};
    d.year = 2026;
    d.month = 12;
    d.day = 29;
    DT_DATE_TO_GDN(&d);
    const CPT &t = gVsrDone[1].time;
    EXPECT_EQ(t.day, d.gdn);
    EXPECT_EQ(t.hours * 1000000 + t.minutes * 10000 + t.seconds * 100 + t.frames, 12301510);

    const uint32_t id = 1;
    ASSERT_EQ(VSR_BASE_CONTROL(s, VSR_BC_DELETE, &id, vsrDone, 5), 1);
    EXPECT_EQ(chassis()->clips, std::vector<uint32_t>{2});
    EXPECT_EQ(nextMacro(VSR_M_DELETE), "06 00 00 00 01");
    ASSERT_TRUE(waitDone(3));
    EXPECT_EQ(gVsrDone[2].result, 0);
    EXPECT_EQ(VSR_BASE_CONTROL(s, 99, nullptr, vsrDone, 5), 0);

    // The monitor's network answers: macro 0x4C with the kind and the
    // address (0 for text that is not one).
    VSR_MONITOR_SET_NETWORK(chassis(), 3, TEST_PSTR("255.255.255.0"));
    EXPECT_EQ(nextMacro(VSR_M_NETWORK), "4C 03 FF FF FF 00");
    ASSERT_TRUE(pump([&] { return !chassis()->macros[0].inUse && !chassis()->macros[1].inUse; }));
    VSR_MONITOR_SET_NETWORK(chassis(), 1, TEST_PSTR("x.x.x.x"));
    EXPECT_EQ(nextMacro(VSR_M_NETWORK), "4C 01 00 00 00 00");
}

// The line lost: pending completions get -1 and every slot is reported
// again with chassis flag 0x1000; back online the board is reported again.
TEST_F(Vsr, GoingOfflineReportsEverySlotAgain)
{
    VSR_SLOT *s = ready(1);
    say("hold 20");
    ASSERT_EQ(act(s, VSR_SC_STOP), 1);
    ASSERT_TRUE(pump([&] { return entriesRunning() == 1; }));
    gVsrHeard.clear();
    say("mute 1");
    // The chassis answers nothing now: the clock moves for the resends.
    ASSERT_TRUE(pump([&] {
        advance(60);
        return !chassis()->ready;
    }, 30));
    ASSERT_EQ(gVsrDone.size(), 1u);
    EXPECT_EQ(gVsrDone[0].result, VSR_ERR_FAILED);
    ASSERT_TRUE(pump([&] { return !gVsrHeard.empty(); }));
    EXPECT_EQ(gVsrHeard[0].code, VSR_HOOK_STATE_AGAIN);
    EXPECT_EQ(gVsrHeard[0].word, uint32_t(VSR_CF_1000) | VSR_ST_IDLE);
    EXPECT_FALSE(s->boardReported);
    say("mute 0");
    ASSERT_TRUE(pump([&] {
        if (!chassis()->port->current) advance(60);
        return s->boardReported;
    }, 30));
    EXPECT_EQ(gVsrHeard.back().event, VSR_EV_BOARD);
}

// Slot 6 drives the VTR with macro 0x4E: play, stop, shuttle's speed
// classes, go to; still is no VTR action (-1 at once).
TEST_F(Vsr, TheVtrSlotSendsVtrCommands)
{
    VSR_SLOT *s = ready(6);
    ASSERT_TRUE(s->vtr);
    const uint32_t at = tcOf(0, 1, 2, 3);
    const struct {
        int32_t selector;
        double speed;
        const char *want;
    } cases[] = {
        {VSR_SC_SHUTTLE, 25.0, "4E 11 04"}, {VSR_SC_SHUTTLE, -85.0, "4E 21 20"}, {VSR_SC_SHUTTLE, 0.0, "4E 11 00"},
        {VSR_SC_SHUTTLE, 100.0, "4E 10"},   {VSR_SC_SHUTTLE, -100.0, "4E 20"},   {VSR_SC_PLAY, 0, "4E 01"},
        {VSR_SC_STOP, 0, "4E 00"},          {VSR_SC_GOTO, 0, "4E 31 03 02 01 00"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(act(s, c.selector, &at, c.speed), 1) << c.want;
        EXPECT_EQ(nextMacro(VSR_M_VTR), c.want);
        ASSERT_TRUE(pump([&] { return entriesRunning() == 0 && !chassis()->macros[0].inUse; }));
    }
    gVsrDone.clear();
    EXPECT_EQ(act(s, VSR_SC_STILL), 1);
    ASSERT_EQ(gVsrDone.size(), 1u);
    EXPECT_EQ(gVsrDone[0].result, VSR_ERR_FAILED);
}

// A decoder's shuttle, step and play by its state and position.
TEST_F(Vsr, ADecoderShuttlesAndStepsFromAStill)
{
    VSR_SLOT *s = ready(1);
    EXPECT_EQ(act(s, VSR_SC_PLAY), 0) << "no clip selected";
    say("loaded 1 00000001");
    const struct {
        uint8_t state;
        const char *tc;
        uint32_t at;
        int32_t selector;
        double speed;
        const char *want;   // null: done at once
    } cases[] = {
        {0x08, "00:00:05:00", tcOf(0, 0, 5, 0), VSR_SC_SHUTTLE, -45.0, "30 01 01 10"},
        {0x01, "00:00:05:00", tcOf(0, 0, 5, 0), VSR_SC_SHUTTLE, -45.0, nullptr},
        {0x08, "00:00:05:00", tcOf(0, 0, 5, 0), VSR_SC_STEP, -200, "32 01 00 00 00 00 00"},
        {0x08, "00:00:05:00", tcOf(0, 0, 5, 0), VSR_SC_STEP, 10, "32 01 10 05 00 00 00"},
        {0x08, "00:00:00:00", 0, VSR_SC_STEP, -5, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.want ? c.want : "at once");
        say(std::string("tc 1 ") + c.tc);
        stateIs(s, c.state);
        ASSERT_TRUE(pump([&] { return s->status->position == c.at; }));
        commands();
        gVsrDone.clear();
        ASSERT_EQ(act(s, c.selector, nullptr, c.speed), 1);
        if (!c.want) {
            ASSERT_EQ(gVsrDone.size(), 1u);
            EXPECT_EQ(gVsrDone[0].result, 0);
            settle();
            EXPECT_TRUE(commands().empty());
            continue;
        }
        EXPECT_EQ(nextMacro(c.want[0] == '3' && c.want[1] == '0' ? VSR_M_SHUTTLE : VSR_M_GOTO), c.want);
        ASSERT_TRUE(waitDone());
        EXPECT_EQ(gVsrDone[0].result, 0);
    }
}

// An encoder's recording: a new id above the last, skipping the chassis's;
// record on; a close with an empty name names the clip by the id's eight
// hex digits and reads its information back.
TEST_F(Vsr, AnEncoderRecordsAndClosesAClip)
{
    say("clip 00000001 old 00:00:01:00");
    VSR_SLOT *s = ready(2);
    VSR_CLIPINFO info{};
    ASSERT_EQ(VSR_SLOT_CONTROL(s, VSR_SC_OPEN_RECORD, 0, 0, &info, recordDone, 1, 0), 1);
    ASSERT_EQ(gVsrDone.size(), 1u);
    EXPECT_EQ(gVsrDone[0].record.id, 2u);
    EXPECT_EQ(info.code, 8);
    ASSERT_EQ(act(s, VSR_SC_RECORD_ON), 1);
    EXPECT_EQ(nextMacro(VSR_M_RECORD), "2B 00 00 00 02 02 FF FF FF FF 00 00 00 00 00");
    stateIs(s, 0x40);
    EXPECT_EQ(VSR_SLOT_CONTROL(s, VSR_SC_OPEN_RECORD, 0, 0, &info, recordDone, 1, 0), 0) << "while recording";
    ASSERT_EQ(act(s, VSR_SC_RECORD_OFF), 1);
    EXPECT_EQ(nextMacro(VSR_M_STOP), "20 02 01");
    ASSERT_TRUE(waitDone(3));
    gVsrDone.clear();
    ASSERT_EQ(VSR_SLOT_CONTROL(s, VSR_SC_CLOSE_RECORD, 0, 0, nullptr, recordDone, 1, 0), 1);
    std::string name = "41 00 00 00 02 30 30 30 30 30 30 30 32";
    for (int i = 8; i < 55; i++) name += " 00";
    EXPECT_EQ(nextMacro(VSR_M_NAME), name);
    ASSERT_TRUE(waitDone());
    EXPECT_EQ(gVsrDone[0].result, 0);
    EXPECT_EQ(STR_TEXT(gVsrDone[0].record.name), "00000002");
    EXPECT_EQ(gVsrDone[0].record.tc, tcOf(0, 0, 10, 0));
    EXPECT_EQ(gVsrDone[0].record.code, 8);
    EXPECT_GT(heard("cmd 45 "), 0u);
}

// Board settings: kind and value byte by property, out-of-range values and
// decoder slots refused.
TEST_F(Vsr, BoardSettingsGoAsMacro4B)
{
    VSR_SLOT *enc = ready(2, 0), *dec = ready(1, 1);
    const struct {
        VSR_SLOT *slot;
        int32_t property, value;
        const char *want;   // null: refused
    } cases[] = {
        {enc, VSR_P_INPUT, 4, "4B 02 02 45"}, {enc, VSR_P_BITRATE, 3, "4B 02 01 06"},
        {enc, VSR_P_RESOLUTION, 2, "4B 02 08 04"}, {enc, VSR_P_5, 2, "4B 02 06 12"},
        {enc, VSR_P_BITRATE, 5, nullptr},     {enc, 7, 1, nullptr},
        {dec, VSR_P_BITRATE, 1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.want ? c.want : "refused");
        const int32_t ok = VSR_SET_PROPERTY(c.slot, c.property, c.value, vsrDone, 1);
        EXPECT_EQ(ok, c.want ? 1 : 0);
        if (!c.want) continue;
        EXPECT_EQ(nextMacro(VSR_M_BOARD), c.want);
        ASSERT_TRUE(pump([&] { return !chassis()->macros[0].inUse; }));
    }
}
