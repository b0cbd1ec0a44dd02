// Time-code readers on real lines: a pty whose far end the test holds (or
// a python3 reader answering polls) carries the readings; ticks and the
// wall clock are pinned and moved by hand, so no case waits for time.
#include <gtest/gtest.h>

#include <termios.h>

#include <cstdio>
#include <string>
#include <vector>

#include "comm/pipe.h"
#include "comm/pypeer.h"
#include "comm/serial.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "devices/tc100.h"
#include "platform/ticks.h"
#include "platform/wallclock.h"
#include "support/pty.h"
#include "support/support.h"

namespace {
// 2026-12-29 10:00:00 UTC, read as local time with no offset.
constexpr int64_t kTenOClock = 1798538400;

// Not a type of the table: read by the default parser without polls.
constexpr uint16_t kOtherType = 16;

std::vector<std::string> gEvents;

std::string word(uint32_t tc)
{
    char b[16];
    snprintf(b, sizeof b, "%02u:%02u:%02u:%02u", tc >> 24, (tc >> 16) & 0xFF, (tc >> 8) & 0xFF, tc & 0xFF);
    return b;
}

void onReading(_TC100 *, int32_t event, const uint32_t *tc, int32_t locked, uintptr_t)
{
    gEvents.push_back(event == TC100_EV_READING && tc ? word(*tc) + (locked ? " locked" : " unlocked")
                                                      : "event " + std::to_string(event));
}

std::string events()
{
    std::string s;
    for (const std::string &e : gEvents) s += (s.empty() ? "" : " | ") + e;
    gEvents.clear();
    return s;
}

size_t count(const std::string &hay, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) n++;
    return n;
}

struct Tc100Lines : ::testing::Test, TEST_PTY_PORTS {
    void SetUp() override
    {
        TEST_RESET_CORE();
        gEvents.clear();
        _CLS_KILL(0);
        _C_KILL(0);
        begin(TEST_TEMP_DIR("tc100"));
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        PLAT_TICKS_FIX(1, ticks = 1000);
        PLAT_WALLCLOCK_FIX(1, kTenOClock, 0, 0);
        SMPTE_SET_FORMAT(SMPTE_F_25);
    }
    void TearDown() override
    {
        TC100_KILL(&reader);
        _C_KILL(0);
        _CLS_KILL(0);
        end();
        gSHELL_OPTIONS = {};
        PLAT_TICKS_FIX(0, 0);
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
    }
    // A reader of the type on the named port; its connection starts at
    // 38400 8O2, which the reader must change.
    void make(uint16_t type, const char *portName = "ttyT0")
    {
        uint8_t stored[TC100_SETTINGS_SIZE];
        TC100_INIT_PREFS(stored);
        TC100_SETTINGS s;
        TC100_SETTINGS_FROM_STORED(stored, &s);
        s.type = type;
        CLS_ADR a = serialTo(portName);
        CLS_ADR_TO_STORED(&a, s.adr);
        TC100_SETTINGS_TO_STORED(&s, stored);
        ASSERT_TRUE(C_INIT());
        if (C_CON *c = C_CON_FROM_INDEX(C_INDEX_FROM_NAME(TEST_PSTR(portName))))
            c->line = {12, C_DATA_8, C_PARITY_ODD, C_STOP_2, C_FLOW_NONE, 1, 17, 19, 8, 0};
        reader = TC100_NEW(stored, onReading, 0);
        ASSERT_NE(reader, nullptr);
    }
    // The far end's bytes reach the reader: one idle once they are waiting.
    void feed(TEST_PTY_LINE &l, const std::string &bytes)
    {
        l.send(bytes);
        ASSERT_TRUE(TEST_WAIT_UNTIL(
            [&] {
                uint32_t n = 0;
                CLS_PIPE_IDLE(reader->pipe);
                CLS_PIPE_COUNT(reader->pipe, &n);
                return n >= bytes.size();
            },
            10));
        TC100_IDLE(reader);
    }
    void advance(uint32_t n) { PLAT_TICKS_FIX(1, ticks += n); }
    _TC100 *reader = nullptr;
    uint32_t ticks = 0;
};
}  // namespace

// The parsers' lock rules, each type on its own line. A step is bytes the
// reader sends (after `ticks` more ticks) and what the owner hears.
TEST_F(Tc100Lines, ParsersReportTheirReadingsByTheirLockRules)
{
    struct Step {
        uint32_t ticks;
        std::string in;
        std::string heard;
    };
    struct Case {
        const char *what;
        uint16_t type;
        std::vector<Step> steps;
    };
    const std::string a = "10203041 +\r", b = "10203042 +\r", c = "10203043 +\r";
    const Case cases[] = {
        {"poll reader: a new reading is locked, the same again is dropped",
         TC100_T_POLL1,
         {{0, "V12:34:56:07", "12:34:56:07 locked"}, {0, "V12:34:56:07", ""}, {0, "L12:34:56:08", "12:34:56:08 locked"}}},
        {"poll reader: noise and broken readings are skipped",
         TC100_T_POLL2,
         {{0, "xxV12:3x:56", ""}, {0, "V01:02:03:04", "01:02:03:04 locked"}}},
        {"Geologic: out of range, a jump, steady, a step back",
         TC100_T_GEOLOGIC,
         {{0, "25:00:00:00\r", ""},
          {0, "10:00:00:00\r", "10:00:00:00 unlocked"},
          {11, "10:00:00:02\r", "10:00:00:02 locked"},
          {0, "10:00:00:01\r", "10:00:00:01 unlocked"}}},
        {"Miranda: a good reading is locked",
         TC100_T_MIRANDA,
         {{0, "10203040 +\r", "10:20:30:40 locked"}}},
        {"Miranda: 40 bytes are cut to their last 30, the partial frame skipped",
         TC100_T_MIRANDA,
         {{0, "9999999" + a + b + c, "10:20:30:42 locked | 10:20:30:43 locked | event 4"}}},
        {"other types: locked once ten ticks pass without a jump",
         kOtherType,
         {{0, "V10:00:00:00", "10:00:00:00 unlocked"},
          {5, "V10:00:00:01", "10:00:00:01 unlocked"},
          {6, "V10:00:00:02", "10:00:00:02 locked"}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TEST_PTY_LINE &line = port("ttyT0");
        make(k.type);
        TC100_IDLE(reader);   // the first poll
        line.readNow();
        for (const Step &s : k.steps) {
            SCOPED_TRACE(s.in);
            advance(s.ticks);
            feed(line, s.in);
            EXPECT_EQ(events(), s.heard);
        }
        const std::string log = TEST_FILED_MESSAGES();
        EXPECT_EQ(count(log, "Parser Error in TC100"), k.type == TC100_T_GEOLOGIC ? 1u : 0u) << log;
        TC100_KILL(&reader);
        end();
        begin(TEST_TEMP_DIR("tc100"));
        _C_KILL(0);
    }
}

// A poll reader polls on its first idle, again at once after a new reading
// and otherwise every 2 s; the set-up type writes its string once first.
TEST_F(Tc100Lines, PollsGoOutAtOnceAfterAReadingAndEveryTwoSeconds)
{
    TEST_PTY_LINE &line = port("ttyT0");
    make(TC100_T_POLL_SETUP);
    EXPECT_EQ(line.readAll(5, 11), "U23580000\rG");
    TC100_IDLE(reader);
    EXPECT_EQ(line.readAll(5, 1), "L");
    feed(line, "V12:34:56:07");
    EXPECT_EQ(line.readAll(5, 1), "L") << "a new reading asks for the next";
    feed(line, "V12:34:56:07");
    TC100_IDLE(reader);
    EXPECT_EQ(line.readNow(), "") << "the same reading is no reason to poll";
    advance(119);
    TC100_IDLE(reader);
    EXPECT_EQ(line.readNow(), "");
    advance(1);
    TC100_IDLE(reader);
    EXPECT_EQ(line.readAll(5, 1), "L");
}

// The Miranda reader's set-up poll goes out when due, and a good reading
// puts it off for 2 s.
TEST_F(Tc100Lines, MirandaSetUpPollIsPutOffByGoodReadings)
{
    TEST_PTY_LINE &line = port("ttyT0");
    make(TC100_T_MIRANDA);
    TC100_IDLE(reader);
    const std::string poll = "\x13R*>0\rRF>0\rRT>1\rRU>0\rRS>1\rRM>1\r\x11";
    EXPECT_EQ(line.readAll(5, poll.size()), poll);
    advance(100);
    feed(line, "10203040 +\r");
    advance(100);
    TC100_IDLE(reader);
    EXPECT_EQ(line.readNow(), "") << "2 s after the reading, not after the poll";
    advance(20);
    TC100_IDLE(reader);
    EXPECT_EQ(line.readAll(5, poll.size()), poll);
}

// 15 bytes waiting at one idle: the reader is behind, and unlocked; the
// bytes are still parsed.
TEST_F(Tc100Lines, FifteenBytesWaitingAreBufferFull)
{
    TEST_PTY_LINE &line = port("ttyT0");
    make(TC100_T_POLL1);
    feed(line, "V12:34:56:07xy");
    EXPECT_EQ(events(), "12:34:56:07 locked");
    EXPECT_EQ(TEST_FILED_MESSAGES().find("Buffer Full"), std::string::npos) << "14 bytes are not behind";
    feed(line, "zV12:34:56:08xy");
    EXPECT_EQ(events(), "12:34:56:08 locked | event 4");
    EXPECT_EQ(reader->locked, 0);
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("Buffer Full [15] in TC100"), std::string::npos) << log;
}

// A serial reader's line runs at 9600 8N1 whatever its connection said.
TEST_F(Tc100Lines, SerialLineIs9600EightNoneOne)
{
    TEST_PTY_LINE &line = port("ttyT0");
    make(TC100_T_POLL1);
    termios t{};
    ASSERT_EQ(tcgetattr(line.slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & PARENB, tcflag_t(0));
    EXPECT_EQ(t.c_cflag & CSTOPB, tcflag_t(0));
}

// Type 5 needs no line: the computer clock's time of day less 1500 frames.
// Type 6 writes the time of day out whenever it changes.
TEST_F(Tc100Lines, ComputerClockLagsAndTimeOutputWrites)
{
    make(TC100_T_COMPUTER);
    EXPECT_EQ(reader->pipe, nullptr);
    TC100_IDLE(reader);
    EXPECT_EQ(events(), "09:59:00:00 locked");
    TC100_IDLE(reader);
    EXPECT_EQ(events(), "");
    PLAT_WALLCLOCK_FIX(1, kTenOClock, 40000, 0);
    TC100_IDLE(reader);
    EXPECT_EQ(events(), "09:59:00:01 locked");
    TC100_KILL(&reader);
    _C_KILL(0);   // the next C_INIT lists the new port

    TEST_PTY_LINE &line = port("ttyT1");
    make(TC100_T_OUTPUT, "ttyT1");
    TC100_IDLE(reader);
    EXPECT_EQ(line.readAll(5, 12), "10:00:00:01\r");
    TC100_IDLE(reader);
    EXPECT_EQ(line.readNow(), "");
    EXPECT_EQ(events(), "");
}

// A line that hangs up is reopened 3 s later, not before.
TEST_F(Tc100Lines, LostLineReopensAfterThreeSeconds)
{
    TEST_PTY_LINE &line = port("ttyT0");
    make(TC100_T_POLL1);
    ASSERT_TRUE(CLS_PIPE_IS_OPEN(reader->pipe));
    line.drop();
    ASSERT_TRUE(TEST_WAIT_UNTIL(
        [&] {
            TC100_IDLE(reader);
            return !CLS_PIPE_IS_OPEN(reader->pipe);
        },
        10));
    TEST_PTY_LINE &again = port("ttyT0");
    PLAT_WALLCLOCK_FIX(1, kTenOClock + 2, 900000, 0);
    TC100_IDLE(reader);
    EXPECT_FALSE(CLS_PIPE_IS_OPEN(reader->pipe)) << "not before 3 s";
    PLAT_WALLCLOCK_FIX(1, kTenOClock + 3, 100000, 0);
    TC100_IDLE(reader);
    ASSERT_TRUE(CLS_PIPE_IS_OPEN(reader->pipe));
    feed(again, "V01:02:03:04");
    EXPECT_EQ(events(), "01:02:03:04 locked");
}

// A python3 reader on its own pty answers each "L" with the next reading.
TEST_F(Tc100Lines, PythonReaderAnswersPolls)
{
    TEST_PY_PEER py("../devices/tc_peer.py", {"poll"});
    const std::string path = py.line(30);
    ASSERT_FALSE(path.empty());
    portAt("ttyP0", path);
    make(TC100_T_POLL1, "ttyP0");
    ASSERT_TRUE(TEST_WAIT_UNTIL(
        [&] {
            TC100_IDLE(reader);
            return gEvents.size() >= 3;
        },
        20));
    gEvents.resize(3);
    EXPECT_EQ(events(), "10:00:00:00 locked | 10:00:00:01 locked | 10:00:00:02 locked");
}
