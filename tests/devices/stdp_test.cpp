// The serial protocol engine's two roles on an in-memory pipe and a pinned
// tick count: sends, resends, time-outs, the online judgement, holding
// commands back, the device side's replies and the records it recycles.
#include <gtest/gtest.h>

#include "core/memory.h"
#include "devices/stdp_fixture.h"

using namespace stdp_test;

namespace {
constexpr uint32_t kFirst = 0x74737431;    // 'tst1'
constexpr uint32_t kSecond = 0x74737432;   // 'tst2'
constexpr uint32_t kHold = 0x686F6C64;     // 'hold'
const std::string kPlay = bytes({0x20, 0x01, 0x21});
const std::string kStop = bytes({0x20, 0x00, 0x20});
const std::string kSense = bytes({0x61, 0x20, 0x05, 0x86});
const std::string kSenseReply = bytes({0x71, 0x20, 0x05, 0x96});
}  // namespace

// Sends come 4 s after each completed write; the fourth unanswered one
// fails the command once, then status 1, and 4 with the queue failed only
// when the port was online. Offline, the next command simply goes next.
TEST_F(Stdp, UnansweredCommandIsWrittenFourTimesThenFailsOnce)
{
    for (bool online : {false, true}) {
        SCOPED_TRACE(online ? "online" : "offline");
        STDP_PORT_KILL(&port);
        make(STDP_TYPE_VTR, STDP_ROLE_CONTROLLER);
        gHeard = {};
        if (online) {
            queue(6, 0x20, {5});
            step();
            put(kSenseReply);
            step();
            ASSERT_EQ(gHeard.all(), "c8:test:05 | s5");
            EXPECT_TRUE(port->online);
        }
        written();
        gHeard = {};
        queue(2, 0x01, {}, kFirst);
        queue(2, 0x00, {}, kSecond);
        step();
        EXPECT_EQ(hex(written()), hex(kPlay));
        for (int send = 2; send <= 4; send++) {
            SCOPED_TRACE(send);
            advance(STDP_REPLY_SECONDS * 60 - 1);
            step();
            EXPECT_EQ(written(), "");
            advance(1);
            step();
            EXPECT_EQ(hex(written()), hex(kPlay));
            step();   // the write is done: the next 4 s begin
        }
        EXPECT_EQ(gHeard.all(), "");
        advance(STDP_REPLY_SECONDS * 60);
        step();
        if (online) {
            EXPECT_EQ(gHeard.all(), "c9:tst1: | s1 | s4 | c9:tst2:");
            EXPECT_FALSE(port->online);
            EXPECT_EQ(port->queue, nullptr);
        } else {
            EXPECT_EQ(gHeard.all(), "c9:tst1: | s1");
            ASSERT_NE(port->queue, nullptr) << "an offline port keeps its other commands";
            step();
            EXPECT_EQ(hex(written()), hex(kStop));
        }
    }
}

// Once a byte of a reply is in, 30 quiet ticks count as no reply: the
// frame is written again, and a whole reply then completes it.
TEST_F(Stdp, PartialReplyIsResentAfterThirtyQuietTicks)
{
    make(STDP_TYPE_VTR, STDP_ROLE_CONTROLLER);
    queue(6, 0x20, {5});
    step();
    EXPECT_EQ(hex(written()), hex(kSense));
    put(kSenseReply.substr(0, 2));
    step();
    advance(STDP_PARTIAL_TICKS - 1);
    step();
    EXPECT_EQ(written(), "");
    advance(1);
    step();
    EXPECT_EQ(hex(written()), hex(kSense)) << "resent; the partial bytes are flushed first";
    step();
    put(kSenseReply);
    step();
    EXPECT_EQ(gHeard.all(), "s5 | c8:test:05") << "the first bytes made it online";
}

namespace {
void holdBack(STDP_PORT *, int32_t code, int32_t, uint32_t, STDP_CMD **slot)
{
    gHeard.events.push_back("s" + std::to_string(code));
    if (code == STDP_S_OFFER && (*slot)->job == kHold) *slot = nullptr;
}
}  // namespace

// Code 6 offers each queued command in turn; a cleared slot keeps it
// queued. When every one is held back nothing is sent and no idle status
// is reported.
TEST_F(Stdp, StatusHandlerHoldsCommandsBack)
{
    STDP_SETTINGS s{};
    s.type = STDP_TYPE_VTR;
    s.role = STDP_ROLE_CONTROLLER;
    port = STDP_PORT_NEW(&s, pipe, holdBack, 0, nullptr);
    ASSERT_NE(port, nullptr);
    queue(2, 0x00, {}, kHold);
    queue(2, 0x01, {}, kHold);
    step();
    EXPECT_EQ(gHeard.all(true), "s6 | s6");
    EXPECT_EQ(written(), "");
    queue(2, 0x01, {}, kFirst);
    gHeard = {};
    step();
    EXPECT_EQ(gHeard.all(true), "s6 | s6 | s6");
    EXPECT_EQ(hex(written()), hex(kPlay));
    EXPECT_EQ(port->current->job, kFirst);
    EXPECT_EQ(port->queueCount, 2u) << "the held commands stay queued";
}

// A device side reports idle only with its parser at rest and 15 ticks
// after the last byte; its first bytes make it online.
TEST_F(Stdp, DeviceSideReportsIdleAfterFifteenQuietTicks)
{
    make(STDP_TYPE_VTR, STDP_ROLE_DEVICE);
    step();
    EXPECT_EQ(gHeard.all(), "s2");
    gHeard = {};
    put(kPlay.substr(0, 1));
    step();
    advance(STDP_QUIET_TICKS + 1);
    step();
    EXPECT_EQ(gHeard.all(), "s5") << "no idle status in the middle of a frame";
    put(kPlay.substr(1));
    step();
    advance(STDP_QUIET_TICKS - 1);
    step();
    EXPECT_EQ(gHeard.all(), "s5 | d11:02,01:");
    advance(1);
    step();
    EXPECT_EQ(gHeard.all(), "s5 | d11:02,01: | s3");
}

// Killing an AMP port closes the channel with exactly nine bytes; any other
// port writes nothing, and queued commands go without their completions.
TEST_F(Stdp, KillWritesStopOnAmpPortsOnly)
{
    make(STDP_TYPE_AMP, STDP_ROLE_CONTROLLER, true, 0, 2);
    STDP_PORT_KILL(&port);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(written(), "STOP0000\n");
    make(STDP_TYPE_VTR, STDP_ROLE_CONTROLLER);
    queue(2, 0x01);
    step();
    written();
    queue(2, 0x00);
    STDP_PORT_KILL(&port);
    EXPECT_EQ(written(), "");
    EXPECT_EQ(gHeard.count("c9:test:"), 0u);
}

// One record carries every command of a running port: after the first,
// nothing is allocated.
TEST_F(Stdp, RecordsAreRecycled)
{
    make(STDP_TYPE_VTR, STDP_ROLE_CONTROLLER, false);
    for (int i = 0; i < 50; i++) {
        queue(6, 0x20, {5});
        step();
        put(kSenseReply);
        step();
    }
    ASSERT_EQ(gHeard.records.size(), 50u);
    for (const STDP_CMD *r : gHeard.records) EXPECT_EQ(r, gHeard.records[0]);
    EXPECT_EQ(MEM_LLD_COUNT(port->freeList), 1u);
}

// A builder refuses what no frame of its port could carry: nothing is
// queued and the reason is logged.
TEST_F(Stdp, BuildersRefuseWhatWouldNotFit)
{
    struct Case {
        const char *what;
        uint32_t type;
        int builder;   // 0 type 1, 1 AMP, 2 Probel
        uint32_t count;
        uint8_t form;
        int32_t queued;
        bool dle = false;   // one data byte is 0x10, doubled on the wire
    };
    const Case cases[] = {
        {"9-pin count 15", STDP_TYPE_VTR, 0, 15, 0, 1},
        {"9-pin count 16", STDP_TYPE_VTR, 0, 16, 0, 0},
        {"over the record", STDP_TYPE_VDCP, 0, STDP_DATA_MAX + 1, 0, 0},
        {"VDCP at its buffer", STDP_TYPE_VDCP, 0, 115, 0, 1},
        {"VDCP one over", STDP_TYPE_VDCP, 0, 116, 0, 0},
        {"AMP long form at its buffer", STDP_TYPE_AMP, 1, 116, 1, 1},
        {"AMP long form one over", STDP_TYPE_AMP, 1, 117, 1, 0},
        {"AMP short form over 15", STDP_TYPE_AMP, 1, 16, 0, 0},
        {"AMP form 4", STDP_TYPE_AMP, 1, 1, 4, 0},
        {"Probel 7 at 20 bytes", STDP_TYPE_PROBEL7, 2, 13, 0, 1},
        {"Probel 7 over 20 after doubling", STDP_TYPE_PROBEL7, 2, 13, 0, 0, true},
        {"count 0", STDP_TYPE_VTR, 0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        STDP_PORT_KILL(&port);
        make(c.type, STDP_ROLE_CONTROLLER);
        std::string data(c.count, '\x01');
        if (c.dle) data[3] = 0x10;   // 7 + 13 + 1 = 21 bytes
        int32_t got = 0;
        if (c.builder == 0) got = STDP_CMD_TYPE1(port, kJob, 2, 1, data.data(), c.count, onDone, 0, 0);
        if (c.builder == 1) got = STDP_CMD_AMP(port, kJob, 2, 1, data.data(), c.count, onDone, 0, 0, c.form);
        if (c.builder == 2) got = STDP_CMD_PROBEL(port, kJob, 2, data.data(), c.count, onDone, 0, 0);
        EXPECT_EQ(got, c.queued);
        EXPECT_EQ(port->queueCount, uint32_t(c.queued));
        const std::string log = TEST_FILED_MESSAGES();
        if (!c.queued) {
            EXPECT_NE(log.find("[STDP] Command"), std::string::npos) << log;
        }
    }
}

// A refused write completes the command at once with 9 and puts it back.
TEST_F(Stdp, RefusedWriteCompletesWithNine)
{
    make(STDP_TYPE_VTR, STDP_ROLE_CONTROLLER);
    wire().refuse = true;
    queue(2, 0x01);
    step();
    EXPECT_EQ(gHeard.all(), "c9:test:");
    EXPECT_EQ(port->current, nullptr);
    EXPECT_EQ(MEM_LLD_COUNT(port->freeList), 1u);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[STDP] Frame not written"), std::string::npos);
}

namespace {
std::string *sInbound;
void ackAtOnce(STDP_PORT *port, STDP_CMD *rec)
{
    ASSERT_TRUE(STDP_CMD_VACP(port, kJob, STDP_CMD1_SPECIAL, STDP_CMD2_ACK, nullptr, 0, nullptr, 0, 0));
    // A byte arrives while the handler runs: the nested step must not read it.
    if (rec->cmd1 == 0x10) *sInbound += bytes({0x02, 0x12, 0x22});
    STDP_PORT_IDLE(port);
    gHeard.events.push_back("w");
}
}  // namespace

// A device handler steps its own port to answer at once; the nested step
// writes the reply and leaves the read the outer step is parsing alone.
TEST_F(Stdp, DeviceHandlerAnswersAtOnceInsideItsCall)
{
    make(STDP_TYPE_VACP, STDP_ROLE_DEVICE, false);
    sInbound = &wire().inbound;
    gAnswer = ackAtOnce;
    put(bytes({0x04, 0x10, 0x20, 0xAA, 0xBB, 0x02, 0x11, 0x21}));
    step();
    EXPECT_EQ(gHeard.all(), "d11:10,20:AA BB | w | d11:11,21: | w");
    EXPECT_EQ(wire().writes.size(), 2u) << "each reply written inside its handler";
    step();
    EXPECT_EQ(gHeard.all(), "d11:10,20:AA BB | w | d11:11,21: | w | d11:12,22: | w");
    EXPECT_EQ(hex(written()), "04 04 04");
}

namespace {
void queueReply(STDP_PORT *port, STDP_CMD *)
{
    STDP_CMD_TYPE1(port, kJob, 1, 0x01, nullptr, 0, nullptr, 0, 0);
}
}  // namespace

// A peer that sends commands and never reads: the replies stop at 32, the
// rest dropped and counted.
TEST_F(Stdp, DeviceSideHoldsAtMostThirtyTwoReplies)
{
    make(STDP_TYPE_VTR, STDP_ROLE_DEVICE, false);
    gAnswer = queueReply;
    wire().slow = true;
    for (int i = 0; i < 40; i++) {
        put(kPlay);
        step();
    }
    EXPECT_NE(port->current, nullptr);
    EXPECT_EQ(port->queueCount, STDP_DEVICE_QUEUE_MAX);
    EXPECT_EQ(port->repliesRefused, 40u - 1 - STDP_DEVICE_QUEUE_MAX);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[STDP] Reply queue full"), std::string::npos);
    wire().slow = false;
}

// Settings the engine does not know make no port.
TEST_F(Stdp, UnknownTypeOrRoleMakesNoPort)
{
    for (STDP_SETTINGS s : {STDP_SETTINGS{2, 1, 0, 0, 0, {}}, STDP_SETTINGS{3, 2, 0, 0, 0, {}}}) {
        EXPECT_EQ(STDP_PORT_NEW(&s, pipe, nullptr, 0, nullptr), nullptr);
    }
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("[STDP] Unknown protocol type"), std::string::npos);
    EXPECT_NE(log.find("[STDP] Unknown role"), std::string::npos);
}
