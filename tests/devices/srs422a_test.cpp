// The 9-pin VTR controller against the python deck on a pseudo-terminal:
// the line's supervision, every selector's frame, the cue jobs and how
// they end, presets, a silent deck, a bad checksum and a line that is lost
// and opened again. Ticks are pinned: a deadline passes only when the test
// moves them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/serial.h"
#include "core/strings.h"
#include "devices/stdp.h"
#include "devices/vtr_fixture.h"

using namespace vtr_test;

namespace {

std::vector<vtr_test::Heard> gVtrHeard;
std::vector<int32_t> gVtrDone;

void vtrHook(SRS422A_DEVICE *, int32_t, int32_t value, int32_t, const void *data, uintptr_t)
{
    gVtrHeard.push_back({value, *static_cast<const uint32_t *>(data)});
}
void vtrDone(int32_t result, uintptr_t) { gVtrDone.push_back(result); }

struct Srs422a : ::testing::Test, VtrLine {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CLS_KILL(0);
        _C_KILL(0);
        gVtrHeard.clear();
        gVtrDone.clear();
        ASSERT_TRUE(up("srs422a"));
        step = [this] { SRS422A_IDLE(ctl); };
    }
    void TearDown() override
    {
        SRS422A_KILL(&ctl);
        _C_KILL(0);
        _CLS_KILL(0);
        down();
    }
    // The controller on ttyV0, online with the deck's time code.
    void start(const char *type = "20 25")
    {
        say(std::string("type ") + type);
        say("tc 00:00:10:00");
        say("status 00 20 00 00 00");   // stopped
        SRS422A_PREFS p;
        SRS422A_INIT_PREFS(&p);
        p.adr.kind = CLS_ADR_KIND_SERIAL;
        STR_C2P("ttyV0", p.adr.serialPort);
        ctl = SRS422A_NEW(&p, vtrHook, 0);
        ASSERT_NE(ctl, nullptr);
        ASSERT_TRUE(pump([&] { return ctl->known && ctl->tc == tcOf(0, 0, 10, 0); }));
        settle();
        commands();
    }
    int32_t control(int32_t selector, double speed = 0, const uint32_t *value = nullptr)
    {
        return SRS422A_CONTROL(ctl, selector, 0, value, vtrDone, 0, speed);
    }
    SRS422A_DEVICE *ctl = nullptr;
};

}  // namespace

// Offline the controller asks for the device type, then polls status and
// time; the J-1 family is named and logged.
TEST_F(Srs422a, AsksTheDeviceTypeThenPollsStatusAndTime)
{
    start("B1 70");
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("[SRS422A] Device Type"), std::string::npos) << log;
    EXPECT_NE(log.find("J-1P"), std::string::npos) << log;
    EXPECT_NE(log.find("[SRS422A] vtr->ISJ3"), std::string::npos) << log;
    EXPECT_TRUE(ctl->j1);
    bool status = false, time = false;
    for (const std::string &l : lines) {
        status |= l == "cmd 61 20 05 86";
        time |= l == "cmd 61 0C 03 70";
    }
    EXPECT_TRUE(status && time);
    EXPECT_EQ(ctl->flags, uint32_t(SRS422A_F_STOPPED));
    EXPECT_EQ(gVtrHeard.front().value, SRS422A_HOOK_TC) << "online: no time code until the deck's";
    EXPECT_EQ(gVtrHeard.front().word, SMPTE_NO_TIME);
}

TEST(Srs422aNames, DeviceTypesByFamilyAndCodeWithTheSuffixAndHexFallBack)
{
    const struct {
        uint8_t a, b;
        const char *name;
    } cases[] = {{0x20, 0x25, "BVW-75"}, {0x21, 0x46, "BVW-D75P"}, {0xB0, 0x70, "J-1"}, {0xF0, 0x33, "Panasonic-D450"},
                 {0xA0, 0x70, "MAV-555"}, {0x2F, 0x99, "2099"},   {0x00, 0x00, "0000"}};
    for (const auto &c : cases) {
        char name[32];
        _SRS422A_DEVICE_NAME(c.a, c.b, name, sizeof name);
        EXPECT_STREQ(name, c.name);
    }
}

TEST(Srs422aCodes, BcdBothWaysAndTheSpeedLaw)
{
    uint8_t b[4];
    _SRS422A_TC2BCD(tcOf(23, 59, 58, 29), b);
    EXPECT_EQ(std::memcmp(b, "\x29\x58\x59\x23", 4), 0);
    EXPECT_EQ(_SRS422A_BCD2TC(b), tcOf(23, 59, 58, 29));
    const uint8_t flagged[4] = {0xC5, 0x80 | 0x12, 0x80 | 0x34, 0xC0 | 0x10};
    EXPECT_EQ(_SRS422A_BCD2TC(flagged), tcOf(10, 34, 12, 5)) << "flag bits cleared";
    const uint8_t all[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(_SRS422A_BCD2TC(all), 0x2D55552Du);
    // Play speed is 0x40; each 32 is a factor of ten.
    EXPECT_EQ(_SRS422A_SPEED_BYTE(100.0), 0x40);
    EXPECT_EQ(_SRS422A_SPEED_BYTE(-10.0), 0x20);
    EXPECT_EQ(_SRS422A_SPEED_BYTE(50.0), 0x36);
    EXPECT_EQ(_SRS422A_SPEED_BYTE(1.0), 0x00);
    EXPECT_EQ(_SRS422A_SPEED_BYTE(0.0), 0x00);
}

// Each selector's frame on the line, or its refusal; each answered
// command's completion gets 0.
TEST_F(Srs422a, EverySelectorSendsItsFrame)
{
    start();
    const uint32_t preset = tcOf(1, 2, 3, 4), off = 0, insert = 64, assemble = 31;
    const struct {
        const char *what;
        int32_t selector;
        double speed;
        const uint32_t *value;
        const char *frame;   // null: refused
    } cases[] = {
        {"play", SRS422A_SEL_PLAY, 1, nullptr, "20 01"},
        {"reverse play", SRS422A_SEL_PLAY, -1, nullptr, "21 23 40"},
        {"stop", SRS422A_SEL_STOP, 0, nullptr, "20 00"},
        {"still", SRS422A_SEL_STILL, 0, nullptr, "21 13 00"},
        {"shuttle 150 refused", SRS422A_SEL_SHUTTLE, 150, nullptr, nullptr},
        {"shuttle -50", SRS422A_SEL_SHUTTLE, -50, nullptr, "21 23 36"},
        {"shuttle at play speed", SRS422A_SEL_SHUTTLE, 100, nullptr, "21 13 40"},
        {"shuttle 0", SRS422A_SEL_SHUTTLE, 0, nullptr, "21 13 00"},
        {"eject", SRS422A_SEL_EJECT, 0, nullptr, "20 0F"},
        {"fast forward", SRS422A_SEL_FFWD, 0, nullptr, "20 10"},
        {"rewind", SRS422A_SEL_REWIND, 0, nullptr, "20 20"},
        {"record", SRS422A_SEL_RECORD, 0, nullptr, "20 02"},
        {"edit on", SRS422A_SEL_EDIT_ON, 0, nullptr, "20 65"},
        {"edit off", SRS422A_SEL_EDIT_OFF, 0, nullptr, "20 64"},
        {"preset tc", SRS422A_SEL_PRESET_TC, 0, &preset, "44 04 04 03 02 01"},
        {"preset without a value", SRS422A_SEL_PRESET_TC, 0, nullptr, nullptr},
        {"edit preset 0", SRS422A_SEL_EDIT_PRESET, 0, &off, "42 30 00 00"},
        {"edit preset 64", SRS422A_SEL_EDIT_PRESET, 0, &insert, "42 30 20 00"},
        {"edit preset 31", SRS422A_SEL_EDIT_PRESET, 0, &assemble, "42 30 50 0F"},
        {"search without a time code", SRS422A_SEL_CUE_SEARCH, 0, nullptr, nullptr},
        {"nothing", SRS422A_SEL_NONE, 0, nullptr, nullptr},
        {"past the last", SRS422A_SEL_LAST + 1, 0, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        gVtrDone.clear();
        ASSERT_EQ(control(c.selector, c.speed, c.value), c.frame ? 1 : 0);
        if (!c.frame) continue;
        EXPECT_EQ(nextCommand(), c.frame);
        EXPECT_TRUE(pump([] { return !gVtrDone.empty(); }));
        EXPECT_EQ(gVtrDone, std::vector<int32_t>{SRS422A_OK});
    }
    settle();
    EXPECT_TRUE(commands().empty()) << "the refusals queued nothing";
}

// A search to where the deck stands is done at once and sends nothing.
TEST_F(Srs422a, SearchToTheCurrentTimeCodeIsDoneAtOnce)
{
    start();
    const uint32_t here = ctl->tc;
    ASSERT_EQ(control(SRS422A_SEL_CUE_SEARCH, 0, &here), 1);
    EXPECT_EQ(gVtrDone, std::vector<int32_t>{SRS422A_OK});
    settle();
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(ctl->job, SRS422A_JOB_NONE);
}

// Cueing 25 frames back shuttles at the cue speed for at most 50 s; on
// the target the deck is stilled and the job done.
TEST_F(Srs422a, CueByShuttlingBackAllowsTwiceTheOffsetInSeconds)
{
    start();
    ASSERT_EQ(control(SRS422A_SEL_CUE_SHUTTLE, -25), 1);
    EXPECT_EQ(nextCommand(), "21 23 14");
    EXPECT_TRUE(ctl->flags & SRS422A_F_CUE_SHUTTLE);
    EXPECT_EQ(ctl->target, tcOf(0, 0, 9, 0));
    advanceBetween(ctl->port, 49 * 60);
    settle();
    EXPECT_TRUE(gVtrDone.empty()) << "49 s are within the deadline";
    say("tc 00:00:09:00");
    EXPECT_TRUE(pump([] { return !gVtrDone.empty(); }));
    EXPECT_EQ(gVtrDone, std::vector<int32_t>{SRS422A_OK});
    EXPECT_EQ(nextCommand(), "21 13 00");
    EXPECT_FALSE(ctl->flags & SRS422A_F_CUE_SHUTTLE);

    gVtrDone.clear();
    ASSERT_EQ(control(SRS422A_SEL_CUE_SHUTTLE, 25), 1);
    EXPECT_EQ(nextCommand(), "21 13 14");
    advanceBetween(ctl->port, 50 * 60);
    EXPECT_TRUE(pump([] { return !gVtrDone.empty(); }));
    EXPECT_EQ(gVtrDone, std::vector<int32_t>{SRS422A_ERR_TIMEOUT});
}

// The preset time code holds against the deck's replies for 60 ticks.
TEST_F(Srs422a, APresetIsNotUndoneByTimeRepliesWithin60Ticks)
{
    start();
    const uint32_t preset = tcOf(1, 0, 0, 0);
    ASSERT_EQ(control(SRS422A_SEL_PRESET_TC, 0, &preset), 1);
    EXPECT_EQ(ctl->tc, preset);
    advance(59);
    settle();
    EXPECT_EQ(ctl->tc, preset);
    advance(2);
    settle();
    EXPECT_EQ(ctl->tc, tcOf(0, 0, 10, 0)) << "the deck (which ignored the preset) wins after it";
}

// No tape: the time code is none, whatever the deck sends; user bits of an
// 8-byte reply are the second time value.
TEST_F(Srs422a, NoTapeMeansNoTimeCodeAndUserBitsAreTheSecondValue)
{
    start();
    say("ub 12 34 56 78");
    settle();
    EXPECT_EQ(ctl->second, 0x12345678u);
    EXPECT_EQ(gVtrHeard.back().value, SRS422A_HOOK_SECOND);
    say("status 20 20 00 00 00");
    settle();
    EXPECT_TRUE(ctl->flags & SRS422A_F_NO_TAPE);
    EXPECT_EQ(ctl->tc, SMPTE_NO_TIME);
    const uint32_t target = tcOf(0, 1, 0, 0);
    EXPECT_EQ(control(SRS422A_SEL_CUE_SEARCH, 0, &target), 0) << "no cue without a tape";
    EXPECT_EQ(control(SRS422A_SEL_CUE_SHUTTLE, 10), 0);
}

// A J-1 deck says cue-up complete while still shuttling: at the deadline
// 5 frames short is done, 12 short is not.
TEST_F(Srs422a, AJ1DeckEndsItsSearchAtTheDeadlineWithinNineFrames)
{
    start("B0 70");
    const struct {
        const char *tc;
        int32_t result;
    } cases[] = {{"00:09:59:20", SRS422A_OK}, {"00:09:59:13", SRS422A_ERR_TIMEOUT}};
    const uint32_t target = tcOf(0, 10, 0, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tc);
        gVtrDone.clear();
        say("status 00 00 21 00 00");   // shuttling, cue-up complete
        say(std::string("tc ") + c.tc);
        settle();
        commands();
        ASSERT_EQ(control(SRS422A_SEL_CUE_SEARCH, 0, &target), 1);
        EXPECT_EQ(nextCommand(), "24 31 00 00 10 00");
        advanceBetween(ctl->port, 19 * 60);
        settle();
        EXPECT_TRUE(gVtrDone.empty());
        advanceBetween(ctl->port, 60);
        EXPECT_TRUE(pump([] { return !gVtrDone.empty(); }));
        EXPECT_EQ(gVtrDone, std::vector<int32_t>{c.result});
        EXPECT_EQ(nextCommand(), "21 13 00");
    }
}

// How a search ends on a deck that never raises status byte 4 bit 0, one
// that does, and one that never gets there; each phase is what the deck
// says, then the result (running: none yet).
TEST_F(Srs422a, ASearchEndsOnTheCuePointOrAfterItsDeadline)
{
    start();
    constexpr int32_t kRunning = 1;
    const uint32_t target = tcOf(0, 10, 0, 0);
    struct Phase {
        std::vector<std::string> deck;
        int32_t result;
    };
    const struct {
        const char *what;
        std::vector<Phase> phases;
        int32_t atDeadline;   // kRunning: ended before
    } cases[] = {
        {"parks on the target", {{{"tc 00:10:00:00", "status 00 20 00 00 00"}, SRS422A_OK}}, kRunning},
        {"3 frames off, cued up and still", {{{"tc 00:09:59:27", "status 00 00 03 00 00"}, SRS422A_OK}}, kRunning},
        {"says it is cueing, then cued up",
         {{{"status 00 00 20 00 01", "tc 00:09:00:00"}, kRunning},
          {{"tc 00:10:00:00", "status 00 20 01 00 00"}, SRS422A_OK}},
         kRunning},
        {"never gets there", {{{"status 00 00 20 00 00", "tc 00:05:00:00"}, kRunning}}, SRS422A_ERR_TIMEOUT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        say("tc 00:00:10:00");
        say("status 00 20 00 00 00");
        settle();
        gVtrDone.clear();
        commands();
        ASSERT_EQ(control(SRS422A_SEL_CUE_SEARCH, 0, &target), 1);
        EXPECT_EQ(nextCommand(), "24 31 00 00 10 00");
        settle();
        EXPECT_TRUE(gVtrDone.empty()) << "standing elsewhere is not the cue point";
        for (const Phase &p : c.phases) {
            for (const std::string &s : p.deck) say(s);
            settle();
            if (p.result == kRunning) {
                EXPECT_TRUE(gVtrDone.empty());
                continue;
            }
            EXPECT_EQ(gVtrDone, std::vector<int32_t>{p.result});
        }
        if (c.atDeadline != kRunning) {
            advanceBetween(ctl->port, (SRS422A_SEARCH_SECONDS - 1) * 60);
            settle();
            EXPECT_TRUE(gVtrDone.empty());
            advanceBetween(ctl->port, 60);
            EXPECT_TRUE(pump([] { return !gVtrDone.empty(); }));
            EXPECT_EQ(gVtrDone, std::vector<int32_t>{c.atDeadline});
        }
        EXPECT_FALSE(ctl->flags & SRS422A_F_CUE_SEARCH);
    }
}

// A deck gone silent: after four sends the controller is offline, its job
// ends with -1, no time code, and it asks for the device type again.
TEST_F(Srs422a, ASilentDeckTakesTheControllerOffline)
{
    start();
    ASSERT_EQ(control(SRS422A_SEL_CUE_SHUTTLE, -500), 1);   // 1000 s: the line fails first
    EXPECT_EQ(nextCommand(), "21 23 14");
    say("silent 1");
    const size_t before = lines.size();
    ASSERT_TRUE(pump(
        [&] {
            advance(30);
            return (ctl->flags & SRS422A_F_OFFLINE) != 0;
        },
        20));
    EXPECT_EQ(gVtrDone, std::vector<int32_t>{SRS422A_ERR_OFFLINE});
    EXPECT_EQ(ctl->tc, SMPTE_NO_TIME);
    EXPECT_FALSE(ctl->known);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[SRS422A] Device went Offline"), std::string::npos);
    EXPECT_TRUE(pump([&] {
        advance(30);
        for (size_t i = before; i < lines.size(); i++)
            if (lines[i] == "cmd 00 11 11") return true;
        return false;
    }));
    say("silent 0");
    EXPECT_TRUE(pump([&] {
        advance(30);
        return !(ctl->flags & SRS422A_F_OFFLINE) && ctl->tc == tcOf(0, 0, 10, 0);
    }));
}

// A time reply with a wrong checksum is dropped: the time code stays.
TEST_F(Srs422a, ATimeReplyWithAWrongChecksumChangesNothing)
{
    start();
    say("badsum 1");
    say("tc 00:20:00:00");
    settle();
    EXPECT_EQ(ctl->tc, tcOf(0, 0, 10, 0));
    EXPECT_GT(ctl->port->badChecksums, 0u);
    say("badsum 0");
    EXPECT_TRUE(pump([&] {
        advance(30);
        return ctl->tc == tcOf(0, 20, 0, 0);
    }));
}

// The deck drops its line and offers another: the controller opens it
// 3 s later, still at 38400 8O1, and polls again.
TEST_F(Srs422a, ALostLineIsOpenedAgainThreeSecondsLater)
{
    start();
    say("reopen");
    std::string fresh;
    for (const std::string &l : lines)
        if (l.rfind("/dev/", 0) == 0 && l != path) fresh = l;
    ASSERT_FALSE(fresh.empty());
    point("ttyV0", fresh);
    ASSERT_TRUE(pump([&] { return !ctl->pipeOpen; }));
    EXPECT_TRUE(ctl->pipe->flags & CLS_PIPE_F_RECONNECT_PENDING);
    CPT now, soon;
    _CLS_NOW(&now);
    soon = now;
    CPT_ADD_SECONDS(&soon, SRS422A_REOPEN_SECONDS);
    EXPECT_EQ(CPT_COMPARE(&ctl->pipe->reconnectTime, &soon, nullptr), 0) << "3 s from now";
    for (int i = 0; i < 20; i++) pass();
    EXPECT_FALSE(ctl->pipeOpen) << "not before 3 s";
    advance(3 * 60);
    ASSERT_TRUE(pump([&] { return ctl->pipeOpen != 0; }));
    say("tc 00:30:00:00");
    EXPECT_TRUE(pump([&] {
        advance(30);
        return ctl->tc == tcOf(0, 30, 0, 0);
    }));
    C_CON *con = C_CON_FROM_INDEX(C_INDEX_FROM_NAME(ctl->prefs.adr.serialPort));
    ASSERT_NE(con, nullptr);
    EXPECT_EQ(con->line.baud, C_BAUD_38400);
    EXPECT_EQ(con->line.dataBits, C_DATA_8);
    EXPECT_EQ(con->line.parity, C_PARITY_ODD);
    EXPECT_EQ(con->line.flow, C_FLOW_NONE);
    EXPECT_EQ(TEST_FILED_MESSAGES().find("Error setting serial attributes"), std::string::npos);
}

// A captured controller refuses commands and leaves the line once idle;
// released, it polls again.
TEST_F(Srs422a, ACapturedControllerGoesSilentUntilReleased)
{
    start();
    SRS422A_PREFS other;
    SRS422A_INIT_PREFS(&other);
    EXPECT_EQ(SRS422A_CAPTURE(&other.adr), nullptr);
    ASSERT_EQ(SRS422A_CAPTURE(&ctl->prefs.adr), ctl);
    EXPECT_EQ(control(SRS422A_SEL_PLAY, 1), 0);
    ASSERT_TRUE(pump([&] { return ctl->silent != 0; }));
    drain();
    const size_t polls = timePolls();
    for (int i = 0; i < 50; i++) pass();
    EXPECT_EQ(timePolls(), polls);
    SRS422A_RELEASE(&ctl);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[SRS422A] VTR Released from Emu"), std::string::npos);
    settle();
    EXPECT_GT(timePolls(), polls);
}
