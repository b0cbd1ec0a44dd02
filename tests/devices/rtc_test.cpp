// The house clock: its master-clock client against a client/server server
// of this process on a loopback port chosen at run time, answering through
// RTC_HANDLE_SRV_MSG (or with bytes a case writes), the guarded server's
// side, the reader's readings, the jump detector and readers on other
// threads. The wall clock and the ticks are pinned and moved by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "comm/client.h"
#include "comm/loopback.h"
#include "comm/pipe.h"
#include "comm/server.h"
#include "comm/tcp.h"
#include "core/calendar.h"
#include "core/cpt.h"
#include "core/smpte.h"
#include "devices/rtc.h"
#include "platform/ticks.h"
#include "platform/wallclock.h"
#include "support/support.h"

namespace {
// 2026-12-29 00:00:00 UTC, read as local time with no offset.
constexpr int64_t kMidnight = 1798502400;
constexpr uint32_t kUnknownMessage = 0x70696E67;   // 'ping'

// What the test's server answers to a clock request: RTC_HANDLE_SRV_MSG
// (size 0), or these bytes.
struct Craft {
    uint32_t size = 0;
    RTC_TIME_ANSWER answer{};
};
Craft gCraft;
CLS_SERVER *gServer;
bool gGuarded;

void serve(uintptr_t, uint32_t type, void *data, uint32_t, CLS_PIPE *pipe)
{
    if (type == RTC_MSG_TIME && gCraft.size) {
        MEM_DISPOSE_PTR(&data);
        RTC_TIME_ANSWER a = gCraft.answer;
        RTC_TIME_ANSWER_SWIXEL(&a);
        CLS_SERVER_SEND(gServer, pipe, &a, RTC_MSG_TIME, gCraft.size);
        return;
    }
    const int32_t taken = gGuarded ? TIM_LOCK_HANDLE_SERVER_MESSAGE(gServer, type, data, pipe)
                                   : RTC_HANDLE_SRV_MSG(gServer, type, data, pipe);
    if (!taken) MEM_DISPOSE_PTR(&data);
}

// A plain station's answers.
std::vector<std::vector<uint8_t>> gAnswers;
void stationData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *)
{
    const auto *b = static_cast<const uint8_t *>(data);
    if (type == RTC_MSG_TIME) gAnswers.emplace_back(b, b + (b ? size : 0));
    MEM_DISPOSE_PTR(&data);
}

RTC_TIME_ANSWER answerAt(SMPTERec tc, uint32_t usec)
{
    RTC_TIME_ANSWER a{};
    a.hours = tc.hours;
    a.minutes = tc.minutes;
    a.seconds = tc.seconds;
    a.frames = tc.frames;
    a.usec = usec;
    return a;
}

int32_t gdn(int16_t year, int16_t month, int16_t day)
{
    DT_DATE d{};
    d.year = year;
    d.month = month;
    d.day = day;
    DT_DATE_TO_GDN(&d);
    return d.gdn;
}

std::string tcText(const CPT &t)
{
    char b[16];
    snprintf(b, sizeof b, "%02u:%02u:%02u:%02u", t.hours, t.minutes, t.seconds, t.frames);
    return b;
}

struct Rtc : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CLS_KILL(0);
        gCraft = {};
        gGuarded = false;
        gAnswers.clear();
        gRTC_HANDLERS = {};
        SMPTE_SET_FORMAT(SMPTE_F_25);
        PLAT_TICKS_FIX(1, ticks = 1000);
        at(kMidnight + 10 * 3600, 0);
    }
    void TearDown() override
    {
        RTC_KILL(&clock);
        while (gCLSC) CLS_CLIENT_KILL(gCLSC);
        if (gServer) CLS_SERVER_KILL(gServer);
        gServer = nullptr;
        _CLS_KILL(0);
        gRTC_HANDLERS = {};
        PLAT_TICKS_FIX(0, 0);
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
        SMPTE_SET_FORMAT(SMPTE_F_25);
    }
    void at(int64_t sec, int32_t usec)
    {
        wallSec = sec;
        wallUsec = usec;
        PLAT_WALLCLOCK_FIX(1, sec, usec, 0);
    }
    void later(int64_t us)
    {
        const int64_t t = wallSec * 1000000 + wallUsec + us;
        at(t / 1000000, int32_t(t % 1000000));
    }
    void advance(uint32_t n) { PLAT_TICKS_FIX(1, ticks += n); }
    void serverOn(uint16_t p, const CLS_SERVER_GUARD *guard = nullptr)
    {
        CLS_SERVER_SETTINGS s{};
        s.transports = CLS_SERVER_T_TCPIP;
        s.tcpPipes = 4;
        s.tcpPort = int16_t(p);
        gServer = CLS_SERVER_INIT(&s, serve, nullptr, nullptr, nullptr, 0);
        ASSERT_NE(gServer, nullptr);
        if (guard) CLS_SERVER_SET_GUARD(gServer, guard);
        port = p;
    }
    static CLS_ADR to(uint16_t p)
    {
        CLS_ADR a;
        CLS_ADR_INIT(&a);
        a.kind = CLS_ADR_KIND_TCPIP;
        a.host[0] = 9;
        memcpy(a.host + 1, "127.0.0.1", 9);
        a.port = int16_t(p);
        return a;
    }
    // A clock on the settings the case edits from the defaults.
    void make(const std::function<void(RTC_SETTINGS &)> &edit)
    {
        uint8_t stored[RTC_SETTINGS_SIZE];
        RTC_INIT_PREFS(stored);
        RTC_SETTINGS s;
        RTC_SETTINGS_FROM_STORED(stored, &s);
        edit(s);
        RTC_SETTINGS_TO_STORED(&s, stored);
        clock = RTC_NEW(stored);
        ASSERT_NE(clock, nullptr);
    }
    // A clock on the master clock at the server's port, on line.
    void makeOnMaster(uint32_t flags)
    {
        make([&](RTC_SETTINGS &s) {
            s.flags = flags;
            for (uint16_t &v : s.source) v = RTC_SRC_MASTER;
            CLS_ADR a = to(port);
            CLS_ADR_TO_STORED(&a, s.master);
        });
        ASSERT_NE(clock->client, nullptr);
        ASSERT_TRUE(pump([&] { return CLS_CLIENT_IS_ONLINE(clock->client) != 0; }));
    }
    bool pump(const std::function<bool()> &done, double seconds = 20)
    {
        const double end = PLAT_SECONDS() + seconds;
        while (!done()) {
            if (PLAT_SECONDS() > end) return false;
            for (CLS_CLIENT *c = gCLSC; c; c = reinterpret_cast<CLS_CLIENT *>(c->links.next)) CLS_CLIENT_IDLE(c);
            if (gServer) CLS_SERVER_IDLE(gServer);
            _OT_IDLE(0);
            _CLS_WAIT(1);
        }
        return true;
    }
    // One request, answered `afterUs` later by the wall clock.
    void exchange(int64_t afterUs)
    {
        advance(60);
        _RTC_TM_IDLE(clock);
        ASSERT_EQ(clock->inFlight, 1);
        later(afterUs);
        ASSERT_TRUE(pump([&] { return clock->inFlight == 0; }));
    }
    std::string log()
    {
        logged += TEST_FILED_MESSAGES();
        return logged;
    }
    RTC_CLOCK *clock = nullptr;
    uint16_t port = 0;
    uint32_t ticks = 0;
    int64_t wallSec = 0;
    int32_t wallUsec = 0;
    std::string logged;
};
}  // namespace

// An answer's delay is half its turnaround and how far into its frame the
// server read its clock; a slow answer is dropped as a loss.
TEST_F(Rtc, AnswersAreTakenByTheirSizeAndTurnaround)
{
    struct Case {
        const char *what;
        uint32_t size;
        uint32_t usec;
        int64_t afterUs;
        bool used;
        int64_t delay;   // 100 ns units
    };
    const Case cases[] = {
        {"0 us is the start of frame 12", 20, 0, 0, true, 0},
        {"20 ms into frame 12", 20, 500000, 0, true, 200000},
        {"read before its frame began: no negative delay", 20, 470000, 0, true, 0},
        {"1999 us turnaround is used", 20, 480000, 1999, true, 9990},
        {"2000 us turnaround is dropped", 20, 480000, 2000, false, 0},
        {"an 8-byte answer after 1000 us", 8, 0, 1000, true, 5000},
        {"another size is ignored", 12, 480000, 0, false, 0},
    };
    serverOn(TEST_LOOPBACK_FREE_PORT(SOCK_STREAM));
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        gCraft.size = k.size;
        gCraft.answer = answerAt({10, 0, 0, 12}, k.usec);
        makeOnMaster(RTC_F_FULL_LOG);
        exchange(k.afterUs);
        EXPECT_EQ(clock->synchronised, k.used ? 1 : 0);
        if (k.used) {
            EXPECT_EQ(clock->lastDelay, k.delay);
        }
        const bool slow = k.afterUs >= RTC_TURNAROUND_MAX_US;
        EXPECT_EQ(clock->lost, slow ? 1 : 0) << "the lost lamp";
        EXPECT_EQ(log().find("Rejected Network Time Packet") != std::string::npos, slow) << logged;
        logged.clear();
        RTC_KILL(&clock);
    }
}

// A synchronised stamp carries the keeper's time of day and the computer
// clock's day, moved across midnight where the two lie on either side.
TEST_F(Rtc, StampsTakeTheKeepersTimeAndTheDayAcrossMidnight)
{
    struct Case {
        const char *what;
        int64_t computer;   // wall microseconds since kMidnight
        SMPTERec keeper;
        int32_t dayMove;
        uint32_t flags;
    };
    const Case cases[] = {
        {"the keeper past midnight, the computer before", -200000, {0, 0, 1, 0}, 1, 0},
        {"the keeper before midnight, the computer past", 400000, {23, 59, 59, 0}, -1, 0},
        {"both on the same side", 12 * 3600 * 1000000LL, {12, 0, 5, 3}, 0, 0},
        {"the fixed date", 12 * 3600 * 1000000LL, {12, 0, 5, 3}, 0, RTC_F_FIXED_DATE},
    };
    serverOn(TEST_LOOPBACK_FREE_PORT(SOCK_STREAM));
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        at(kMidnight, 0);
        later(k.computer);
        CPT computer{};
        CPT_RTC_GET(&computer);
        gCraft.size = sizeof(RTC_TIME_ANSWER);
        gCraft.answer = answerAt(k.keeper, 0);
        makeOnMaster(k.flags);
        exchange(0);
        ASSERT_EQ(clock->synchronised, 1);
        CPT t{};
        const uint32_t usec = RTC_GET_TIME(clock, &t);
        EXPECT_EQ(tcText(t), tcText(CPT{k.keeper.hours, k.keeper.minutes, k.keeper.seconds, k.keeper.frames, 0}));
        EXPECT_EQ(t.day, (k.flags & RTC_F_FIXED_DATE) ? gdn(2005, 1, 1) : computer.day + k.dayMove);
        EXPECT_EQ(usec, k.keeper.frames * 40000u) << clock->lastDelay << " " << clock->turnaroundUs;
        RTC_KILL(&clock);
    }
}

// Unsynchronised, the clock is the computer clock; the fixed date holds
// whatever the source.
TEST_F(Rtc, UnsynchronisedClockIsTheComputerClock)
{
    later(123456);
    make([](RTC_SETTINGS &s) { s.flags = RTC_F_FIXED_DATE; });
    CPT t{}, computer{};
    EXPECT_EQ(RTC_GET_TIME(clock, &t), 123456u);
    CPT_RTC_GET(&computer);
    EXPECT_EQ(tcText(t), tcText(computer));
    EXPECT_EQ(t.day, gdn(2005, 1, 1));
    EXPECT_EQ(clock->client, nullptr) << "no master clock unless all three sources say so";
    EXPECT_EQ(RTC_GET_TIME(nullptr, &t), 0u);
}

// The server answers through RTC_HANDLE_SRV_MSG: the clock synchronises,
// loses it when the server stops and reopens 3 s later when it is back.
TEST_F(Rtc, StoppedServerSuspendsAndRestartedResumes)
{
    serverOn(TEST_LOOPBACK_FREE_PORT(SOCK_STREAM));
    makeOnMaster(0);
    exchange(300);
    EXPECT_EQ(clock->synchronised, 1);
    EXPECT_EQ(clock->lastDelay, 4500) << "150 us back, and read 300 us into its frame";
    CLS_SERVER_KILL(gServer);
    gServer = nullptr;
    ASSERT_TRUE(pump([&] { return log().find("Connection to Masterclock Suspended") != std::string::npos; }));
    EXPECT_EQ(clock->synchronised, 0);
    EXPECT_EQ(clock->lost, 1);
    serverOn(port);
    later(2900000);
    CLS_CLIENT_IDLE(clock->client);
    EXPECT_FALSE(clock->client->pipe->flags & (CLS_PIPE_F_OPENING | CLS_PIPE_F_OPEN)) << "not before 3 s";
    later(200000);
    ASSERT_TRUE(pump([&] { return log().find("Connection to Masterclock Resumed") != std::string::npos; })) << logged;
    exchange(0);
    EXPECT_EQ(clock->synchronised, 1);
}

// A failed connection moves to the host's next address: a non-zero one
// comes first, and four zero addresses end the turn all the same.
TEST_F(Rtc, FailedConnectionRotatesToTheNextAddress)
{
    struct Case {
        uint32_t in[4], out[4];
    };
    const Case cases[] = {
        {{0, 0, 7, 9}, {7, 9, 0, 0}},
        {{5, 6, 0, 0}, {6, 0, 0, 5}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    make([](RTC_SETTINGS &) {});
    for (const Case &k : cases) {
        SCOPED_TRACE(k.in[2]);
        CLS_PIPE p{};
        memcpy(p.address.ip, k.in, sizeof k.in);
        clock->synchronised = 1;
        _RTC_TM_STATUS(&p, CLS_PIPE_S_OPEN_FAILED, reinterpret_cast<uintptr_t>(clock));
        EXPECT_EQ(memcmp(p.address.ip, k.out, sizeof k.out), 0);
        EXPECT_TRUE(p.flags & CLS_PIPE_F_RECONNECT_PENDING);
        EXPECT_EQ(clock->synchronised, 0);
    }
}

// At 30 frames a second a frame lasts 33333 us: an answer's delay stays
// within its frame and never goes negative, and every reading of the
// synchronised clock stays within its second.
TEST_F(Rtc, ThirtyFramesStayWithinTheSecond)
{
    SMPTE_SET_FORMAT(SMPTE_F_30);
    serverOn(TEST_LOOPBACK_FREE_PORT(SOCK_STREAM));
    later(983333);   // frame 29
    makeOnMaster(0);
    exchange(0);
    ASSERT_EQ(clock->synchronised, 1);
    EXPECT_GE(clock->lastDelay, 0);
    EXPECT_LT(clock->lastDelay, 333330);
    for (int step = 0; step < 120; step++) {
        later(8333);
        CPT t{};
        EXPECT_LT(RTC_GET_TIME(clock, &t), 1000000u) << step;
    }
    RTC_KILL(&clock);
    gCraft.size = sizeof(RTC_TIME_ANSWER);
    gCraft.answer = answerAt({10, 0, 0, 29}, 0);
    makeOnMaster(0);
    exchange(0);
    EXPECT_EQ(clock->lastDelay, 0) << "0 us is the start of frame 29";
}

// The guarded server answers strangers before any logon, keeps a pipe that
// asks the time for the guard's period at a time (a silent one is cut),
// answers at most ten a second and gives its hardware word to logged-on
// pipes alone.
TEST_F(Rtc, GuardedServerAnswersStrangersWithinItsLimits)
{
    const CLS_SERVER_GUARD guard = {
        .admitSeconds = 5, .perPeer = 8, .reserved = 1, .heldBytes = 1024, .evictFirstDue = 0};
    gGuarded = true;
    serverOn(TEST_LOOPBACK_FREE_PORT(SOCK_STREAM), &guard);
    CLS_ADR a = to(port);
    CLS_CLIENT *asking = CLS_CLIENT_INIT_AND_OPEN(&a, stationData, nullptr, nullptr, 0);
    CLS_CLIENT *silent = CLS_CLIENT_INIT_AND_OPEN(&a, stationData, nullptr, nullptr, 0);
    ASSERT_TRUE(asking && silent);
    asking->reconnect = silent->reconnect = 0;
    ASSERT_TRUE(pump([&] { return CLS_CLIENT_IS_ONLINE(asking) && CLS_CLIENT_IS_ONLINE(silent); }));
    for (int second = 0; second < 8; second++) {
        SCOPED_TRACE(second);
        later(1000000);
        advance(60);
        ASSERT_TRUE(CLS_CLIENT_SEND(asking, nullptr, RTC_MSG_TIME, 0));
        ASSERT_TRUE(pump([&] { return gAnswers.size() == size_t(second + 1); }));
    }
    EXPECT_TRUE(CLS_CLIENT_IS_ONLINE(asking)) << "asking the time keeps the pipe";
    EXPECT_TRUE(pump([&] { return !CLS_CLIENT_IS_ONLINE(silent); })) << "the guard cut the silent pipe";
    RTC_TIME_ANSWER got{};
    memcpy(&got, gAnswers.back().data(), sizeof got);
    RTC_TIME_ANSWER_SWIXEL(&got);
    EXPECT_EQ(got.hardware, 0u) << "a stranger";
    EXPECT_EQ(got.zero, 0u);

    // Twelve in one second, then one in the next, from a logged-on pipe:
    // the answers come in order, so the last one shows none is missing.
    gAnswers.clear();
    advance(60);
    for (int i = 0; i < 12; i++) ASSERT_TRUE(CLS_CLIENT_SEND(asking, nullptr, RTC_MSG_TIME, 0));
    ASSERT_TRUE(pump([&] { return gAnswers.size() == RTC_REQUESTS_PER_SECOND; }));
    gRTC_HANDLERS.pipeProved = [](uint32_t) -> int32_t { return 1; };
    advance(60);
    ASSERT_TRUE(CLS_CLIENT_SEND(asking, nullptr, RTC_MSG_TIME, 0));
    ASSERT_TRUE(pump([&] { return gAnswers.size() > RTC_REQUESTS_PER_SECOND; }));
    ASSERT_TRUE(pump([&] {
        RTC_TIME_ANSWER last{};
        memcpy(&last, gAnswers.back().data(), sizeof last);
        return last.hardware != 0 || CLS_GET_HARDWARE_ADR(nullptr) == 0;
    }));
    EXPECT_EQ(gAnswers.size(), RTC_REQUESTS_PER_SECOND + 1) << "ten a second";
    memcpy(&got, gAnswers.back().data(), sizeof got);
    RTC_TIME_ANSWER_SWIXEL(&got);
    EXPECT_EQ(got.hardware, CLS_GET_HARDWARE_ADR(nullptr)) << "a logged-on pipe";
    EXPECT_EQ(RTC_HANDLE_SRV_MSG(gServer, kUnknownMessage, nullptr, nullptr), 0) << "other types are left to others";
}

// The jump detector compares the clock's advance with the tick counter's
// every 30 ticks, in frames of the current format.
TEST_F(Rtc, JumpDetectorReportsStepsOfMoreThanThreeFrames)
{
    make([](RTC_SETTINGS &s) { s.flags = RTC_F_JUMPS; });
    struct Step {
        const char *what;
        uint32_t ticks;
        int64_t wallUs;
        int32_t jump;   // 0: none reported
        bool back;
    };
    const Step steps[] = {
        {"undisturbed", 30, 500000, 0, false},
        {"fewer than 30 ticks: not looked at", 29, 5000000, 0, false},
        {"5 s forward", 1, 500000, 125, false},
        {"5 s back", 30, -4500000, -100, true},
        {"undisturbed again", 30, 500000, 0, false},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        advance(s.ticks);
        later(s.wallUs);
        _RTC_JMP_IDLE(clock);
        const std::string l = TEST_FILED_MESSAGES();
        const size_t at = l.find("Time Jump Detected: ");
        ASSERT_EQ(at != std::string::npos, s.jump != 0) << l;
        if (s.jump) {
            EXPECT_NEAR(atoi(l.c_str() + at + 20), s.jump, 1) << l;
        }
        EXPECT_EQ(l.find("Time was set Back!") != std::string::npos, s.back) << l;
    }
}

// Readings of the reader feed the keeper with a 45 ms delay; four threads
// read the time through the installed clock source meanwhile: every stamp
// whole, none earlier than the one before.
TEST_F(Rtc, ThreadsReadWholeStampsThatNeverGoBack)
{
    make([](RTC_SETTINGS &s) {
        s.flags = RTC_F_CLOCK_SOURCE;
        s.source[1] = s.source[2] = RTC_SRC_READER;
        TC100_SETTINGS r;
        TC100_SETTINGS_FROM_STORED(s.reader, &r);
        r.type = TC100_T_COMPUTER;
        TC100_SETTINGS_TO_STORED(&r, s.reader);
    });
    ASSERT_NE(clock->reader, nullptr);
    TC100_IDLE(clock->reader);
    ASSERT_EQ(clock->synchronised, 1);
    EXPECT_EQ(clock->lastDelay, RTC_READER_DELAY);
    CPT first{};
    CP_ASYNC_CLOCK_TIME(&first);
    EXPECT_EQ(first.minutes, 59u) << "the reader's time, a minute behind the computer's";

    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; i++)
        readers.emplace_back([&] {
            uint64_t last = 0;
            while (!done.load()) {
                CPT t{};
                CP_ASYNC_CLOCK_TIME(&t);
                const bool whole = t.hours < 24 && t.minutes < 60 && t.seconds < 60 && t.frames < 25;
                const SMPTERec tc = CPT_TC(&t);
                const uint64_t key = (uint64_t(uint32_t(t.day)) << 32) | SMPTE_TO_WORD(&tc);
                if (!whole || key < last) bad++;
                last = key;
            }
        });
    for (int i = 0; i < 200; i++) {
        later(40000);
        TC100_IDLE(clock->reader);
    }
    done = true;
    for (std::thread &t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
    CPT t{};
    CP_ASYNC_CLOCK_TIME(&t);
    EXPECT_EQ(tcText(t), "09:59:08:01") << "200 frames on, and the 45 ms since the reading";
}
