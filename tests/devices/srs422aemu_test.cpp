// The 9-pin VTR emulator on a pseudo-terminal: frames the test writes and
// the answers it reads, the owner's events and questions, the cue and
// auto-edit tasks on pinned ticks, and the 9-pin controller driving the
// emulator over a joined pair of lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "comm/serial.h"
#include "core/strings.h"
#include "devices/emu_fixture.h"
#include "devices/srs422a.h"
#include "devices/srs422aemu.h"
#include "devices/stdp.h"
#include "devices/timebase.h"

using namespace emu_test;

namespace {

struct EmuHeard {
    int32_t kind, what, event;
    float speed;
    uint32_t word;
    int32_t duration;
};
std::vector<EmuHeard> gEmuHeard;
uint32_t gEmuOwnerTime;
uint16_t gEmuOwnerState;

void emuHook(SRS422A_EMULATOR *, int32_t kind, int32_t what, int32_t event, void *p, uintptr_t)
{
    if (kind == SRS422A_EMU_K_QUESTION) {
        if (what == SRS422A_EMU_W_TIME) *static_cast<uint32_t *>(p) = gEmuOwnerTime;
        if (what == SRS422A_EMU_W_STATE && gEmuOwnerState) *static_cast<uint16_t *>(p) = gEmuOwnerState;
        return;
    }
    EmuHeard h{kind, what, event, 0, 0, 0};
    if (kind == SRS422A_EMU_K_INFO) h.duration = *static_cast<int32_t *>(p);
    else if (event == SRS422A_EMU_EV_SHUTTLE) h.speed = *static_cast<float *>(p);
    else if (event == SRS422A_EMU_EV_CUE) h.word = *static_cast<uint32_t *>(p);
    gEmuHeard.push_back(h);
}

struct Srs422aEmu : ::testing::Test, EmuLines {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CLS_KILL(0);
        _C_KILL(0);
        gEmuHeard.clear();
        gEmuOwnerTime = 0;
        gEmuOwnerState = 0;
    }
    void TearDown() override
    {
        SRS422A_EMU_KILL(&e);
        SRS422A_KILL(&vtr);
        _C_KILL(0);
        _CLS_KILL(0);
        down();
    }
    void start(bool withController = false, bool withSlave = false)
    {
        up("srs422aemu", withController, withSlave);
        SRS422A_EMU_PREFS p;
        SRS422A_EMU_INIT_PREFS(&p);
        p.adr = serialTo("ttyE0");
        p.slave = serialTo("ttyS0");
        p.slaveConfigured = withSlave ? 1 : 0;
        e = SRS422A_EMU_NEW(&p, emuHook, 0);
        ASSERT_NE(e, nullptr);
        step = [this] {
            SRS422A_EMU_IDLE(e);
            if (vtr) SRS422A_IDLE(vtr);
        };
        ASSERT_TRUE(pump([&] { return e->pipeOpen != 0; }));
    }
    std::vector<int32_t> events()
    {
        std::vector<int32_t> out;
        for (const EmuHeard &h : gEmuHeard)
            if (h.kind == SRS422A_EMU_K_EVENT) out.push_back(h.event);
        return out;
    }
    // Seconds of pinned ticks, a few passes after each tick step.
    void runFor(double seconds, uint32_t stepTicks = 6)
    {
        for (uint32_t t = 0; t < uint32_t(seconds * 60); t += stepTicks) {
            advance(stepTicks);
            passes(2);
        }
    }
    SRS422A_EMULATOR *e = nullptr;
    SRS422A_DEVICE *vtr = nullptr;
};

}  // namespace

// Answers as the tables give them; every command but a sense logged; a bad
// checksum NAKed with nothing done.
TEST_F(Srs422aEmu, AnswersTheCommandsAsTheTablesGive)
{
    start();
    EXPECT_EQ(e->status[1], 0xA0) << "created stopped";
    EXPECT_EQ(e->tc, 0u);
    EXPECT_EQ(e->mode, SRS422A_EMU_MODE_TELL);
    const struct {
        const char *frame, *reply;
    } cases[] = {
        {"00 11", "12 11 21 46"},
        {"00 0C", "10 01"},
        {"10 01", "10 01"},
        {"20 77", "10 01"},
        {"60 31", "74 31 00 05 00 00"},
        {"44 31 00 03 00 00", "10 01"},
        {"60 31", "74 31 00 03 00 00"},
        {"40 99", "10 01"},
        {"60 99", "10 01"},
        {"61 20 03", "73 20 00 A0 00"},
        {"41 30 24", "10 01"},
        {"61 20 45", "75 20 80 24 00 00 00"},
        {"61 20 92", "72 20 00 00"},
        {"44 05 01 02 03 04", "10 01"},
        {"61 0C 10", "74 05 01 02 03 04"},
    };
    for (const auto &c : cases) EXPECT_EQ(ask(c.frame), c.reply) << c.frame;
    const std::string log = TEST_FILED_MESSAGES();
    for (const char *line : {"[VTR EMU] SYSTEM_CONTROL", "Device Type Request", "[VTR EMU] TRANSPORT_CONTRO Unhandled",
                             "CMD: 20\x95" "77", "[VTR EMU] PRESET_CONTROL Not Handled", "CMD: 40\x95" "99",
                             "CMD: 44\x95" "31 DATA: 00030000", "[VTR EMU] STATUS_SENSE Not Handled"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("CMD: 61"), std::string::npos) << "senses are not logged";

    std::string bad = emuFrame("20 01");
    bad.back() = char(bad.back() + 1);
    emu->send(bad);
    EXPECT_EQ(reply(), "11 12 04");
    passes(3);
    EXPECT_EQ(e->status[1], 0xA0) << "still stopped";
    EXPECT_TRUE(events().empty());
}

// Speeds by the 9-pin law: 0x40 is play speed, told at once as 100; the
// tape runs at it; speed 0 stops and tells stop at the next step.
TEST_F(Srs422aEmu, SpeedCommandsRunTheTapeByTheNinePinLaw)
{
    start();
    EXPECT_EQ(ask("21 11 40"), "10 01");
    ASSERT_EQ(gEmuHeard.size(), 1u);
    EXPECT_EQ(gEmuHeard[0].event, SRS422A_EMU_EV_SHUTTLE);
    EXPECT_NEAR(gEmuHeard[0].speed, 100.0f, 0.01f);
    EXPECT_EQ(e->status[2], 0x10);
    EXPECT_NEAR(e->tb->rate, 1.0f, 1e-5f);
    passes(1);
    advance(60 * 2);
    passes(2);
    EXPECT_EQ(e->tc, emuTc(0, 0, 2, 0)) << "two seconds at play speed";
    EXPECT_EQ(ask("22 22 20 80"), "10 01");
    EXPECT_NEAR(gEmuHeard.back().speed, -100.0f * std::pow(10.0f, 32.5f / 32 - 2), 0.01f);
    EXPECT_EQ(e->status[2], 0x08);
    EXPECT_EQ(ask("21 13 00"), "10 01");
    EXPECT_FALSE(e->tb->running);
    EXPECT_EQ(e->status[2], 0x02);
    EXPECT_EQ(events().back(), SRS422A_EMU_EV_STOP);
}

// A cue task: told at once, the tape there after 2 s and 14 ticks, then
// stopped with cue-up complete; a time sense while playing answers the
// owner's time 3 frames earlier; rewinding stops at the tape's start.
TEST_F(Srs422aEmu, CuesPlaysAndRewindsTheEmulatedTape)
{
    start();
    EXPECT_EQ(ask("24 31 00 00 01 00"), "10 01");
    passes(1);
    ASSERT_FALSE(gEmuHeard.empty());
    EXPECT_EQ(gEmuHeard.back().event, SRS422A_EMU_EV_CUE);
    EXPECT_EQ(gEmuHeard.back().word, emuTc(0, 1, 0, 0));
    EXPECT_EQ(e->status[4], 0x01) << "cueing";
    advance(2 * 60);
    passes(2);
    EXPECT_EQ(e->tc, emuTc(0, 1, 0, 0));
    advance(14);
    passes(2);
    EXPECT_EQ(e->task, SRS422A_EMU_TASK_NONE);
    EXPECT_EQ(ask("61 20 05"), "75 20 00 80 03 00 00");

    gEmuOwnerTime = emuTc(0, 0, 20, 0);
    EXPECT_EQ(ask("20 01"), "10 01");
    passes(1);
    EXPECT_EQ(events().back(), SRS422A_EMU_EV_PLAY);
    EXPECT_EQ(ask("61 0C 03"), "74 04 22 19 00 00");
    passes(1);
    EXPECT_EQ(e->tc, emuTc(0, 0, 20, 0)) << "the tape follows the player";

    EXPECT_EQ(ask("20 20"), "10 01");
    runFor(30, 60);
    EXPECT_EQ(e->tc, emuTc(14, 0, 0, 0));
    EXPECT_FALSE(e->tb->running);
    EXPECT_EQ(events().back(), SRS422A_EMU_EV_REWIND);
}

// Mode 1 (the owner records): an auto edit from 00:01:00:00 to 00:01:10:00
// tells the owner 250 frames, records in at the in point and tells no
// record out at the out point.
TEST_F(Srs422aEmu, AnAutoEditInRecordModeTellsTheDuration)
{
    start();
    gEmuOwnerState = SRS422A_EMU_STATE_RECORDS;
    passes(1);
    EXPECT_EQ(e->mode, SRS422A_EMU_MODE_RECORD);
    EXPECT_EQ(ask("44 14 00 00 01 00"), "10 01");
    EXPECT_EQ(ask("44 15 00 10 01 00"), "10 01");
    EXPECT_EQ(e->status[3], 0x03);
    EXPECT_EQ(ask("20 42"), "10 01");
    ASSERT_EQ(gEmuHeard.size(), 1u);
    EXPECT_EQ(gEmuHeard[0].kind, SRS422A_EMU_K_INFO);
    EXPECT_EQ(gEmuHeard[0].duration, 250);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[VTR EMU] Rec Duration"), std::string::npos);
    EXPECT_EQ(ask("61 0C 03"), "74 04 00 00 00 00") << "the emulator's own time while a task runs";
    runFor(2.5);
    EXPECT_EQ(e->phase, 4u);
    runFor(5.5);
    EXPECT_EQ(e->phase, 5u);
    EXPECT_EQ(events(), std::vector<int32_t>{SRS422A_EMU_EV_RECORD_IN});
    runFor(10.5);
    EXPECT_EQ(e->phase, 6u);
    runFor(3.5);
    EXPECT_EQ(e->task, SRS422A_EMU_TASK_NONE);
    EXPECT_EQ(events(), std::vector<int32_t>{SRS422A_EMU_EV_RECORD_IN}) << "no record out";
    EXPECT_EQ(e->status[1], 0xA0);
}

// Modes: 2 tells only play and stop and every new time code as a cue; the
// owner's play state returns to mode 0 at 00:00:00:00; 5 becomes 4 with a
// slave configured.
TEST_F(Srs422aEmu, ModesDecideWhatTheOwnerIsTold)
{
    start();
    SRS422A_EMU_SET_MODE(e, SRS422A_EMU_MODE_CUES);
    EXPECT_EQ(ask("20 0F"), "10 01");
    EXPECT_EQ(ask("44 04 00 00 02 00"), "10 01");
    passes(2);
    ASSERT_EQ(gEmuHeard.size(), 1u) << "no eject in mode 2";
    EXPECT_EQ(gEmuHeard[0].event, SRS422A_EMU_EV_CUE);
    EXPECT_EQ(gEmuHeard[0].word, emuTc(0, 2, 0, 0));
    EXPECT_EQ(ask("20 01"), "10 01");
    passes(1);
    EXPECT_EQ(events().back(), SRS422A_EMU_EV_PLAY);

    gEmuOwnerState = SRS422A_EMU_STATE_PLAYS;
    passes(2);
    EXPECT_EQ(e->mode, SRS422A_EMU_MODE_TELL);
    EXPECT_EQ(e->tc, 0u);
    gEmuOwnerState = 0;
    SRS422A_EMU_SET_MODE(e, SRS422A_EMU_MODE_SILENT);
    EXPECT_EQ(e->mode, SRS422A_EMU_MODE_SILENT);
    e->prefs.slaveConfigured = 1;
    SRS422A_EMU_SET_MODE(e, SRS422A_EMU_MODE_SILENT);
    EXPECT_EQ(e->mode, SRS422A_EMU_MODE_SLAVE);
    gEmuHeard.clear();
    EXPECT_EQ(ask("20 01"), "10 01");
    passes(2);
    EXPECT_TRUE(gEmuHeard.empty()) << "nothing told in mode 4";
}

// The 9-pin controller on a line joined to the emulator's: it names the
// emulator's device type and its Goto ends 0 once the emulator has cued up.
TEST_F(Srs422aEmu, TheControllerDrivesTheEmulatorOverAJoinedLine)
{
    start(true);
    SRS422A_PREFS p;
    SRS422A_INIT_PREFS(&p);
    p.adr = serialTo("ttyC0");
    vtr = SRS422A_NEW(&p, nullptr, 0);
    ASSERT_NE(vtr, nullptr);
    ASSERT_TRUE(pump([&] { return vtr->known != 0; }));
    EXPECT_NE(TEST_FILED_MESSAGES().find("BVW-D75P"), std::string::npos);
    static std::vector<int32_t> done;
    done.clear();
    const uint32_t target = emuTc(0, 1, 0, 0);
    ASSERT_EQ(SRS422A_CONTROL(vtr, SRS422A_SEL_CUE_SEARCH, 0, &target, [](int32_t r, uintptr_t) { done.push_back(r); },
                              0, 0),
              1);
    ASSERT_TRUE(pump([&] { return e->task == SRS422A_EMU_TASK_CUE && e->phase == 2; }));
    advance(2 * 60 + 1);
    ASSERT_TRUE(pump([&] { return e->phase == 3; }));
    advance(15);
    ASSERT_TRUE(pump([&] { return !done.empty(); }));
    EXPECT_EQ(done, std::vector<int32_t>{SRS422A_OK});
    EXPECT_EQ(e->tc, target);
}

// Mode 4: after the first answered command the slave VTR's controller is
// captured; once it has gone quiet bytes are relayed both ways, and 10 s
// without a byte from the automation side release it.
TEST_F(Srs422aEmu, TheSlaveVtrIsCapturedRelayedAndReleased)
{
    start(false, true);
    SRS422A_PREFS p;
    SRS422A_INIT_PREFS(&p);
    p.adr = serialTo("ttyS0");
    vtr = SRS422A_NEW(&p, nullptr, 0);
    ASSERT_NE(vtr, nullptr);
    ASSERT_TRUE(pump([&] { return !(vtr->flags & SRS422A_F_OFFLINE); }));
    SRS422A_EMU_SET_MODE(e, SRS422A_EMU_MODE_SILENT);
    ASSERT_EQ(e->mode, SRS422A_EMU_MODE_SLAVE);
    EXPECT_EQ(ask("20 01"), "10 01");
    EXPECT_EQ(e->slave, vtr);
    EXPECT_TRUE(vtr->captured);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[VTR EMU] Grabbed VTR for Emu Control"), std::string::npos);
    ASSERT_TRUE(pump([&] { return vtr->silent != 0; }));
    passes(3);
    slaveAcks = false;
    fromSlave.clear();

    const std::string asked = emuFrame("61 20 05");
    emu->send(asked);
    ASSERT_TRUE(pump([&] { return fromSlave.size() >= asked.size(); }));
    EXPECT_EQ(fromSlave, asked) << "the automation's bytes reach the slave";
    const std::string answered = emuFrame("75 20 00 01 00 00 00");
    slave->send(answered);
    ASSERT_TRUE(pump([&] { return fromEmu.size() >= answered.size(); }));
    EXPECT_EQ(fromEmu, answered) << "the slave's answer reaches the automation";

    advance(SRS422A_EMU_CAPTURE_SECONDS * 60 - 10);
    passes(3);
    EXPECT_EQ(e->slave, vtr) << "not yet";
    advance(11);
    passes(3);
    EXPECT_EQ(e->slave, nullptr);
    EXPECT_FALSE(vtr->captured);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[VTR EMU] VTR Control Released"), std::string::npos);
    // A captured controller whose owner ends it is forgotten.
    slaveAcks = true;
    fromEmu.clear();
    EXPECT_EQ(ask("20 00"), "10 01");
    ASSERT_EQ(e->slave, vtr);
    SRS422A_KILL(&vtr);
    passes(3);
    EXPECT_EQ(e->slave, nullptr);
    EXPECT_EQ(ask("20 01"), "10 01") << "answering by itself";
}
