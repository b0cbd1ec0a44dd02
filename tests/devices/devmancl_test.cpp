// devmancl_test.cpp -- the device-server client against a stand-in device
// server of ours: this program again in a child process
// (DevmanStandIn.DISABLED_Serve, devman_peer.h), a packet server on a loopback port it
// picks. Its behaviour is chosen by device ids and command codes, and a
// few command codes answer what it saw. Time-outs run on a clock of the
// test that moves a little at every reading.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "devices/devman_peer.h"

namespace {

// The clock: the time at the start plus frames; each reading moves it by
// sDevStep frames.
CPT sDevBase;
uint32_t sDevFrames, sDevStep;
uint32_t devClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = sDevBase;
    CPT_ADD_FRAMES(out, sDevFrames);
    sDevFrames += sDevStep;
    return 0;
}
// Frame labels a second of the clock's time-code format.
uint32_t devFps() { return uint32_t(std::ceil(SMPTE_GETIT()[SMPTE_GET_FORMAT()].perSecond)); }

struct Heard {
    uint32_t captureId;
    uint32_t word;
    uint32_t at;   // clock frames
};
std::vector<Heard> sDevHeard;
void devHook(uint32_t zero, uint32_t captureId, void *message, uintptr_t context)
{
    EXPECT_EQ(zero, 0u);
    EXPECT_EQ(context, 42u);
    const auto *s = static_cast<const DEVMAN_CL_STATUS_MSG *>(message);
    sDevHeard.push_back({captureId, CORE_GET_BE32(s->status), sDevFrames});
}
std::vector<DEVMAN_CL_CMD> sDevDone;
void doneHook(uint32_t, uint32_t, void *message, uintptr_t) { sDevDone.push_back(*static_cast<DEVMAN_CL_CMD *>(message)); }

struct DevmanClient : ::testing::Test {
    std::unique_ptr<DevmanServer> server;
    CLS_ADR adr;
    void SetUp() override
    {
        TEST_RESET_CORE();
        ASSERT_TRUE(CLS_INIT());
        sDevHeard.clear();
        sDevDone.clear();
        sDevFrames = 0;
        sDevStep = 0;
        server = std::make_unique<DevmanServer>("devices_tests");
        ASSERT_NE(server->port, 0);
        adr = server->address();
        ASSERT_EQ(DEVMAN_CL_INIT(TEST_PSTR("MTX")), 1);
    }
    void TearDown() override
    {
        _DEVMAN_CL_KILL(0);
        while (gCLSC) CLS_CLIENT_KILL(gCLSC);
        _CLS_KILL(0);
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        _CLS_WAIT_SET_SLEEPER(nullptr);
        server.reset();
    }
    DEVMAN_CL_CAPTURE_REC *capture(uint32_t device, uint16_t mode = 2)
    {
        return DEVMAN_CL_CAPTURE(&adr, device, nullptr, mode, devHook, 42);
    }
    // The layer's sleeps kept to a millisecond, so the clock's frames pass
    // quicker than the stand-in's time (TearDown puts them back).
    static void quickSleeps()
    {
        _CLS_WAIT_SET_SLEEPER([](uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    }
    // The clock from now on: the test's, moving `step` frames a reading.
    void tick(uint32_t step)
    {
        CPT_GET(&sDevBase);
        sDevFrames = 0;
        sDevStep = step;
        CP_ASYNC_CLOCK_SET_SOURCE(devClock, 0);
    }
    static bool pump(const std::function<bool()> &done)
    {
        const double end = PLAT_SECONDS() + 20;
        while (!done()) {
            if (PLAT_SECONDS() > end) return false;
            _OT_IDLE(0);
            CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
            _CP_ASYNC_TASKS();
            _CLS_WAIT(1);
        }
        return true;
    }
    static uint32_t command(DEVMAN_CL_CAPTURE_REC *cap, uint16_t code, int32_t wait = 0, uint32_t timeout = 0)
    {
        DEVMAN_CL_CMD c;
        DEVMAN_CL_CMD_INIT(&c, 0);
        c.command = code;
        return DEVMAN_CL_CMD_EXTENDED(cap, &c, nullptr, 0, wait, nullptr, timeout);
    }
};

}  // namespace

// The stand-in, run only in the child.
TEST(DevmanStandIn, DISABLED_Serve) { DEVMAN_STAND_IN_SERVE(); }

// Two captures on one server share its connection (one identification);
// the first release keeps it, the last kills the client; the status hook
// runs on the next idle pass with the stored status.
TEST_F(DevmanClient, CapturesShareAConnectionUntilTheLastRelease)
{
    DEVMAN_CL_CAPTURE_REC *a = capture(kDeck);
    ASSERT_NE(a, nullptr) << TEST_FILED_MESSAGES();
    DEVMAN_CL_CAPTURE_REC *b = capture(kRouter);
    ASSERT_NE(b, nullptr) << TEST_FILED_MESSAGES();
    EXPECT_EQ(a->cls, b->cls);
    EXPECT_EQ(a->device.deviceId, kDeck);
    EXPECT_NE(a->device.captureId, b->device.captureId);
    EXPECT_EQ(command(b, kCmdIdents), 1u) << "one connection, one identification";

    _DEVMAN_CL_IDLE(0);
    ASSERT_EQ(sDevHeard.size(), 2u);
    EXPECT_EQ(sDevHeard[0].captureId, a->device.captureId);
    EXPECT_EQ(sDevHeard[0].word, 0xC0DE0000u + a->device.captureId);
    _DEVMAN_CL_IDLE(0);
    EXPECT_EQ(sDevHeard.size(), 2u) << "once per change";

    CLS_CLIENT *shared = b->cls;
    DEVMAN_CL_RELEASE(a);
    EXPECT_EQ(gDEVMANCL->captures.size(), 1u);
    EXPECT_TRUE(CLS_CLIENT_IS_ONLINE(shared));
    EXPECT_EQ(command(b, kCmdIdents), 1u);
    DEVMAN_CL_RELEASE(b);
    EXPECT_TRUE(gDEVMANCL->captures.empty());
    EXPECT_EQ(gCLSC, nullptr) << "the last capture's client is killed";
}

// Captures that fail: no device id, a device record of the wrong size
// (the new client goes with it), a port nobody listens on.
TEST_F(DevmanClient, CapturesFailOnBadInputOrAShortRecord)
{
    EXPECT_EQ(capture(0), nullptr);
    EXPECT_EQ(capture(kShortRecord), nullptr);
    EXPECT_NE(TEST_FILED_MESSAGES().find("device record of 2000 bytes"), std::string::npos);
    EXPECT_TRUE(gDEVMANCL->captures.empty());
    EXPECT_EQ(gCLSC, nullptr);
    adr.port = int16_t(TEST_LOOPBACK_FREE_PORT(SOCK_STREAM));
    EXPECT_EQ(capture(kDeck), nullptr);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Cannot open the connection to the Device Server"), std::string::npos);
}

// Access mode 1 takes only command 55, which goes as message 13 without a
// reply and returns the send's result; the server saw its parameters.
TEST_F(DevmanClient, QuickOnlyCapturesRefuseOtherCommands)
{
    DEVMAN_CL_CAPTURE_REC *quick = capture(kDeck, DEVMAN_CL_ACCESS_QUICK_ONLY);
    DEVMAN_CL_CAPTURE_REC *full = capture(kRouter);
    ASSERT_TRUE(quick && full) << TEST_FILED_MESSAGES();
    EXPECT_EQ(command(quick, kCmdComplete), 0u);
    EXPECT_NE(TEST_FILED_MESSAGES().find("on a device captured for command 55 only"), std::string::npos);
    EXPECT_EQ(DEVMAN_CL_CMD_QUICK_P4(quick, DEVMAN_CL_CMD_QUICK, 0xAB01u, 2, 3, 4), 1u);
    EXPECT_EQ(command(full, kCmdLastQuick), 0xAB01u);
    EXPECT_EQ(DEVMAN_CL_CMD_QUICK_P4(nullptr, DEVMAN_CL_CMD_QUICK, 1, 2, 3, 4), 0u);
}

// A waiting command returns reply 8's result and copies the completion
// into the caller's record; a hook gets the completion instead; without
// waiting the hook comes later and clears the pending flag.
TEST_F(DevmanClient, CompletionsReachTheCallerTheHookOrTheReplyOut)
{
    DEVMAN_CL_CAPTURE_REC *cap = capture(kDeck);
    ASSERT_NE(cap, nullptr) << TEST_FILED_MESSAGES();
    struct {
        DEVMAN_CL_CMD rec;
        char data[4];
    } c;
    DEVMAN_CL_CMD_INIT(&c.rec, 9);
    c.rec.command = kCmdComplete;
    c.rec.dataSize = 4;
    std::memcpy(c.data, "abcd", 4);
    EXPECT_EQ(DEVMAN_CL_CMD_EXTENDED(cap, &c.rec, nullptr, 0, 1, nullptr, 0), kReplyResult);
    EXPECT_EQ(c.rec.result, kDoneResult);
    EXPECT_EQ(c.rec.value, 9u);
    EXPECT_EQ(std::string(c.data, 4), "dcba");

    void *out = nullptr;
    std::memcpy(c.data, "wxyz", 4);
    EXPECT_EQ(DEVMAN_CL_CMD_EXTENDED(cap, &c.rec, doneHook, 0, 1, &out, 0), kReplyResult);
    ASSERT_EQ(sDevDone.size(), 1u);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(MEM_GET_SIZE_PTR(out), DEVMAN_CL_CMD_SIZE + 4);
    EXPECT_EQ(std::string(static_cast<char *>(out) + DEVMAN_CL_CMD_SIZE, 4), "zyxw");
    EXPECT_EQ(std::string(c.data, 4), "wxyz") << "with a reply out the caller's record stays";
    MEM_DISPOSE_PTR(&out);

    EXPECT_EQ(DEVMAN_CL_CMD_EXTENDED(cap, &c.rec, doneHook, 0, 0, nullptr, 0), kReplyResult);
    EXPECT_EQ(cap->pendingCmd.command, kCmdComplete);
    ASSERT_TRUE(pump([] { return sDevDone.size() == 2; }));
    EXPECT_EQ(cap->commandPending, 0);
    EXPECT_EQ(sDevDone[1].result, kDoneResult);
    EXPECT_EQ(sDevDone[1].captureId, cap->device.captureId);
}

// Status 10 reaches the hook of the capture it names; the stored status
// follows it.
TEST_F(DevmanClient, StatusEventsReachTheHook)
{
    DEVMAN_CL_CAPTURE_REC *cap = capture(kDeck);
    ASSERT_NE(cap, nullptr) << TEST_FILED_MESSAGES();
    _DEVMAN_CL_IDLE(0);
    sDevHeard.clear();
    DEVMAN_CL_CMD c;
    DEVMAN_CL_CMD_INIT(&c, 0);
    c.command = kCmdStatus;
    c.param[0] = 0x5747u;
    EXPECT_EQ(DEVMAN_CL_CMD_EXTENDED(cap, &c, nullptr, 0, 0, nullptr, 0), kReplyResult);
    ASSERT_TRUE(pump([] { return !sDevHeard.empty(); }));
    EXPECT_EQ(sDevHeard[0].word, 0x5747u);
    EXPECT_EQ(CORE_GET_BE32(cap->device.status), 0x5747u);
}

// No reply 8 within 25 s: "Device Command Failed..." with "Timeout".
// Waiting for a completion with time-out 0 gives up 10 s after the last
// activity, not 10 s after the start.
TEST_F(DevmanClient, CommandTimeOutsRunOnTheClock)
{
    DEVMAN_CL_CAPTURE_REC *cap = capture(kDeck);
    ASSERT_NE(cap, nullptr) << TEST_FILED_MESSAGES();
    _DEVMAN_CL_IDLE(0);
    sDevHeard.clear();
    quickSleeps();
    tick(1);
    EXPECT_EQ(command(cap, kCmdSilent), 0u);
    EXPECT_GE(sDevFrames, DEVMAN_CL_COMMAND_SECONDS * devFps());
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("Device Command Failed..."), std::string::npos) << log;
    EXPECT_NE(log.find("Timeout"), std::string::npos) << log;

    cap->cls->pipe->pollInterval = 0xFFFF;   // no polls inside the measured quiet
    tick(1);
    EXPECT_EQ(command(cap, kCmdChatty, 1), 0u);
    ASSERT_FALSE(sDevHeard.empty());
    const uint32_t quiet = sDevFrames - sDevHeard.back().at;
    EXPECT_GT(sDevHeard.back().at, 0u);
    EXPECT_GE(quiet, DEVMAN_CL_DEFAULT_TIMEOUT * devFps());
    EXPECT_LT(quiet, (DEVMAN_CL_DEFAULT_TIMEOUT + 2) * devFps());
}

// A completion that comes after the waiting call gave up is dropped: the
// hook hears nothing of it.
TEST_F(DevmanClient, ALateCompletionIsDropped)
{
    DEVMAN_CL_CAPTURE_REC *cap = capture(kDeck);
    ASSERT_NE(cap, nullptr) << TEST_FILED_MESSAGES();
    _DEVMAN_CL_IDLE(0);
    sDevHeard.clear();
    cap->cls->pipe->pollInterval = 0xFFFF;
    tick(1);
    // The clock moves a frame a reading: with quick sleeps the wait's second
    // runs out long before the stand-in's late completion is sent.
    quickSleeps();
    DEVMAN_CL_CMD c;
    DEVMAN_CL_CMD_INIT(&c, 0);
    c.command = kCmdLate;
    EXPECT_EQ(DEVMAN_CL_CMD_EXTENDED(cap, &c, doneHook, 0, 1, nullptr, 1), 0u);
    _CLS_WAIT_SET_SLEEPER(nullptr);
    EXPECT_NE(TEST_FILED_MESSAGES().find("No completion"), std::string::npos);
    CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
    ASSERT_TRUE(pump([] { return !sDevHeard.empty() && sDevHeard.back().word == 0xBEEF; }));
    EXPECT_TRUE(sDevDone.empty());
}

// A lost connection clears the pending flag and is reported; the re-open
// (3 s later on the clock) captures the device again, with the new record.
TEST_F(DevmanClient, ALossClearsPendingAndTheReopenCapturesAgain)
{
    DEVMAN_CL_CAPTURE_REC *cap = capture(kDeck);
    ASSERT_NE(cap, nullptr) << TEST_FILED_MESSAGES();
    const uint32_t first = cap->device.captureId;
    _DEVMAN_CL_IDLE(0);
    sDevHeard.clear();
    DEVMAN_CL_CMD c;
    DEVMAN_CL_CMD_INIT(&c, 0);
    c.command = kCmdDrop;
    EXPECT_EQ(DEVMAN_CL_CMD_EXTENDED(cap, &c, doneHook, 0, 0, nullptr, 0), kReplyResult);
    EXPECT_EQ(cap->commandPending, 1);
    EXPECT_EQ(DEVMAN_CL_CMD_QUICK_P4(cap, DEVMAN_CL_CMD_QUICK, 0, 0, 0, 0), 1u) << "the stand-in drops the line on it";
    ASSERT_TRUE(pump([&] { return !CLS_CLIENT_IS_ONLINE(cap->cls); }));
    EXPECT_EQ(cap->commandPending, 0);
    CPT now, later;
    _CLS_NOW(&now);
    later = now;
    CPT_ADD_SECONDS(&later, DEVMAN_CL_RECONNECT_SECONDS + 1);
    const CPT again = cap->cls->pipe->reconnectTime;
    EXPECT_TRUE(CPT_AFTER(&again, &now) && CPT_AFTER(&later, &again)) << "in 3 s, not the layer's 10";
    EXPECT_NE(TEST_FILED_MESSAGES().find("Connection to Device Server broken"), std::string::npos);
    EXPECT_EQ(command(cap, kCmdIdents), 0u);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Device Pipe was closed, re-opening..."), std::string::npos);

    tick(1);
    ASSERT_TRUE(pump([&] { return cap->device.captureId != first && !sDevHeard.empty(); }))
        << TEST_FILED_MESSAGES();
    EXPECT_NE(TEST_FILED_MESSAGES().find("Connection to Device Server re-opened"), std::string::npos);
    EXPECT_EQ(sDevHeard.back().captureId, cap->device.captureId);
    EXPECT_EQ(command(cap, kCmdIdents), 2u) << "identified again on the new connection";
}
