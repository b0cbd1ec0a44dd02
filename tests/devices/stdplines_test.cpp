// The serial protocol engine on real lines: its two roles on two ptys the
// test joins, at 38400 8O1, closed and opened again; the python3 peer as a
// VTR and a VDCP server on a pty and as an AMP server on loopback TCP.
// Ticks are pinned: a resend happens only when the test moves them.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "comm/pipe.h"
#include "comm/pypeer.h"
#include "comm/serial.h"
#include "comm/tcp.h"
#include "core/shell.h"
#include "devices/stdp_fixture.h"
#include "support/pty.h"

using namespace stdp_test;

namespace {
// A python peer of stdp_peer.py.
struct Peer : TEST_PY_PEER {
    explicit Peer(const char *mode) : TEST_PY_PEER("../devices/stdp_peer.py", {mode}) {}
};

constexpr C_LINE k8O1 = {12, C_DATA_8, C_PARITY_ODD, 1, C_FLOW_NONE, 1, 17, 19, 8, 0};   // 38400

struct StdpLines : ::testing::Test, TEST_PTY_PORTS {
    void SetUp() override
    {
        TEST_RESET_CORE();
        gHeard = {};
        gAnswer = nullptr;
        _CLS_KILL(0);
        _C_KILL(0);
        begin(TEST_TEMP_DIR("devices-lines"));
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        PLAT_TICKS_FIX(1, now = 1000);
    }
    void TearDown() override
    {
        for (STDP_PORT *&p : ports) STDP_PORT_KILL(&p);
        while (pipes) CLS_PIPE_KILL(pipes, &pipes);
        _C_KILL(0);
        _CLS_KILL(0);
        end();
        gSHELL_OPTIONS = {};
        PLAT_TICKS_FIX(0, 0);
    }
    // An outgoing pipe on the named port, its line at 38400 8O1.
    CLS_PIPE *serialPipe(const char *name)
    {
        C_CON *c = C_CON_FROM_INDEX(C_INDEX_FROM_NAME(TEST_PSTR(name)));
        EXPECT_NE(c, nullptr);
        if (!c) return nullptr;
        c->line = k8O1;
        CLS_PIPE *p = CLS_PIPE_NEW(&pipes, CLS_PIPE_KIND_SERIAL, nullptr, 0, 0, 0);
        CLS_ADR a = serialTo(name);
        EXPECT_TRUE(p && CLS_PIPE_OPEN(p, &a));
        return p;
    }
    STDP_PORT *portOn(CLS_PIPE *pipe, uint32_t type, uint8_t role, uint8_t channel = 0)
    {
        STDP_SETTINGS s{};
        s.type = type;
        s.role = role;
        s.ampChannel = channel;
        STDP_PORT *p = STDP_PORT_NEW(&s, pipe, nullptr, 0, role ? nullptr : onDevice);
        EXPECT_NE(p, nullptr);
        ports.push_back(p);
        return p;
    }
    // One pass: the joined lines' bytes cross, every port steps, the
    // network engine runs; waits on the lines' descriptors, not on time.
    void pass()
    {
        if (joined) {
            cross(lines[0].master, lines[1].master);
            cross(lines[1].master, lines[0].master);
        }
        for (STDP_PORT *p : ports) STDP_PORT_IDLE(p);
        _OT_IDLE(0);
        std::vector<pollfd> fds;
        for (TEST_PTY_LINE &l : lines) fds.push_back({l.master, POLLIN, 0});
        if (!fds.empty()) poll(fds.data(), fds.size(), 1);
        else _CLS_WAIT(1);
    }
    static void cross(int from, int to)
    {
        char b[512];
        const ssize_t n = read(from, b, sizeof b);
        if (n > 0) {
            ASSERT_EQ(write(to, b, size_t(n)), n);
        }
    }
    bool pump(const std::function<bool()> &done, double seconds = 10)
    {
        return TEST_PTY_PUMP(done, [this] { pass(); }, seconds);
    }
    std::function<bool()> heard(size_t n)
    {
        return [n] { return gHeard.events.size() >= n; };
    }
    void advance(uint32_t ticks) { PLAT_TICKS_FIX(1, now += ticks); }
    CLS_PIPE *pipes = nullptr;
    std::vector<STDP_PORT *> ports;
    bool joined = false;
    uint32_t now = 0;
};

// The device side answers a status sense at once from inside its handler.
void answerSense(STDP_PORT *port, STDP_CMD *rec)
{
    if (rec->cmd1 != 6 || rec->cmd2 != 0x20 || rec->replyCount != 1) return;
    uint8_t data[15];
    for (uint8_t i = 0; i < rec->data[0]; i++) data[i] = uint8_t(i + 1);
    ASSERT_TRUE(STDP_CMD_TYPE1(port, kJob, 7, 0x20, data, rec->data[0], nullptr, 0, 0));
    STDP_PORT_IDLE(port);
}
}  // namespace

// A controller polls a device side across two joined ptys at 38400 8O1;
// both lines close and open again (a pty keeps no parity) and poll again.
TEST_F(StdpLines, ControllerPollsDeviceSideAcrossJoinedPtys)
{
    port("ttyA0");
    port("ttyB0");
    joined = true;
    ASSERT_TRUE(C_INIT());
    CLS_PIPE *a = serialPipe("ttyA0");
    CLS_PIPE *b = serialPipe("ttyB0");
    ASSERT_TRUE(a && b);
    STDP_PORT *ctl = portOn(a, STDP_TYPE_VTR, STDP_ROLE_CONTROLLER);
    portOn(b, STDP_TYPE_VTR, STDP_ROLE_DEVICE);
    gAnswer = answerSense;
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        gHeard = {};
        const uint8_t five = 5;
        ASSERT_TRUE(STDP_CMD_TYPE1(ctl, kJob, 6, 0x20, &five, 1, onDone, 0, 0));
        ASSERT_TRUE(pump(heard(2)));
        EXPECT_EQ(gHeard.all(), "d11:06,20:05 | c8:test:01 02 03 04 05");
        for (CLS_PIPE *p : {a, b}) {
            ASSERT_TRUE(CLS_PIPE_CLOSE(p));
            CLS_ADR again = p->address;
            ASSERT_TRUE(CLS_PIPE_OPEN(p, &again)) << "a parity line opens again on a pty";
        }
    }
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("keeps no parity"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error setting serial attributes"), std::string::npos) << log;
}

// The python VTR reads the engine's frames by the byte table and answers a
// poll with its data and a play with the ACK.
TEST_F(StdpLines, PythonVtrAnswersPollAndPlay)
{
    Peer py("vtr");
    const std::string path = py.line(30);
    ASSERT_FALSE(path.empty());
    portAt("ttyV0", path);
    ASSERT_TRUE(C_INIT());
    CLS_PIPE *p = serialPipe("ttyV0");
    ASSERT_NE(p, nullptr);
    STDP_PORT *ctl = portOn(p, STDP_TYPE_VTR, STDP_ROLE_CONTROLLER);
    const uint8_t three = 3;
    ASSERT_TRUE(STDP_CMD_TYPE1(ctl, kJob, 6, 0x20, &three, 1, onDone, 0, 0));
    ASSERT_TRUE(STDP_CMD_TYPE1(ctl, kJob, 2, 0x01, nullptr, 0, onDone, 0, 0));
    ASSERT_TRUE(pump(heard(2)));
    EXPECT_EQ(gHeard.all(), "c8:test:01 02 03 | c8:test:");
    EXPECT_EQ(py.line(10), "cmd 61 20 03 84");
    EXPECT_EQ(py.line(10), "cmd 20 01 21");
}

// The python VDCP server refuses the first frame with the checksum NAK:
// the engine resends it 30 ticks later and the ACK completes it.
TEST_F(StdpLines, PythonVdcpNakIsResent)
{
    Peer py("vdcp");
    const std::string path = py.line(30);
    ASSERT_FALSE(path.empty());
    portAt("ttyW0", path);
    ASSERT_TRUE(C_INIT());
    CLS_PIPE *p = serialPipe("ttyW0");
    ASSERT_NE(p, nullptr);
    STDP_PORT *ctl = portOn(p, STDP_TYPE_VDCP, STDP_ROLE_CONTROLLER);
    ASSERT_TRUE(STDP_CMD_TYPE1(ctl, kJob, 1, 0x02, nullptr, 0, onDone, 0, 0));
    ASSERT_TRUE(pump(heard(1)));
    EXPECT_EQ(gHeard.all(), "c10:test:04");
    EXPECT_EQ(py.line(10), "cmd 02 02 10 02 EE");
    for (int i = 0; i < 20; i++) pass();
    EXPECT_EQ(gHeard.events.size(), 1u) << "no resend before the deadline";
    advance(STDP_PARTIAL_TICKS);
    ASSERT_TRUE(pump(heard(2)));
    EXPECT_EQ(gHeard.all(), "c10:test:04 | c8:test:");
    EXPECT_EQ(py.line(10), "cmd 02 02 10 02 EE");
    EXPECT_NE(TEST_FILED_MESSAGES().find("[STDP VDCP] Nack: Checksum Error - ttyW0"), std::string::npos);
}

// An AMP channel on loopback TCP: opened, a play and a status sense in
// text frames, and closed by the port's kill.
TEST_F(StdpLines, PythonAmpChannelOverTcp)
{
    Peer py("amp");
    const std::string portText = py.line(30);
    ASSERT_FALSE(portText.empty());
    ASSERT_TRUE(CLS_INIT());
    ASSERT_TRUE(CLS_TCPIP_AVAILABLE());
    CLS_PIPE *p = CLS_PIPE_NEW(&pipes, CLS_PIPE_KIND_TCPIP, nullptr, 0, 0, 0);
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    a.kind = CLS_ADR_KIND_TCPIP;
    STR_C2P("127.0.0.1", a.host);
    a.port = int16_t(std::stoi(portText));
    ASSERT_TRUE(p && CLS_PIPE_OPEN(p, &a));
    STDP_PORT *ctl = portOn(p, STDP_TYPE_AMP, STDP_ROLE_CONTROLLER, 2);
    const uint8_t two = 2;
    ASSERT_TRUE(STDP_CMD_AMP(ctl, kJob, STDP_CMD1_SPECIAL, STDP_CMD2_AMP_CRAT, nullptr, 0, onDone, 0, 0, 0));
    ASSERT_TRUE(STDP_CMD_AMP(ctl, kJob, 2, 0x01, nullptr, 0, onDone, 0, 0, 0));
    ASSERT_TRUE(STDP_CMD_AMP(ctl, kJob, 6, 0x20, &two, 1, onDone, 0, 0, 0));
    ASSERT_TRUE(pump(heard(3)));
    EXPECT_EQ(gHeard.all(), "c8:test: | c8:test: | c8:test:01 02");
    STDP_PORT_KILL(&ports[0]);
    EXPECT_EQ(py.line(10), "frame CRAT 204Vtr2");
    EXPECT_EQ(py.line(10), "frame CMDS 2001");
    EXPECT_EQ(py.line(10), "frame CMDS 612002");
    EXPECT_EQ(py.line(10, [this] { pass(); }), "frame STOP ");
}
