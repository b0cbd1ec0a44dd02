// The TT1100 receiver and the SNMP manager against Debian's snmpd, started
// by the test on a loopback UDP port chosen at run time with its own
// configuration: the community of the receiver's setting, and the six
// tuning variables held by a python3 pass_persist script whose JSON file
// the test reads (and overrides, as a receiver that did not take a value).
// Ticks are pinned: the poll, confirmation and time-out deadlines pass
// when the test moves them, the datagrams travel for real.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <nlohmann/json.hpp>

#include "comm/loopback.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/shell.h"
#include "core/strings.h"
#include "devices/snmp.h"
#include "devices/tuner.h"
#include "keld_paths.h"
#include "platform/ticks.h"
#include "support/pty.h"
#include "support/support.h"

namespace {
constexpr const char *kCommunity = "keldtest";
const char *const kOids[6] = {".1.3.6.1.4.1.1773.1.3.1.1.4.2", ".1.3.6.1.4.1.1773.1.3.1.1.3.2",
                              ".1.3.6.1.4.1.1773.1.3.1.1.5.2", ".1.3.6.1.4.1.1773.1.3.1.1.6.2",
                              ".1.3.6.1.4.1.1773.1.3.1.1.11.2", ".1.3.6.1.4.1.1773.1.3.8.2.1.1.4.3.1"};

std::vector<int32_t> gSnmpHooks;
void onSnmpHook(TUNER *, int32_t code, uintptr_t, uintptr_t) { gSnmpHooks.push_back(code); }
std::string snmpHooks()
{
    std::string s;
    for (int32_t c : gSnmpHooks) s += (s.empty() ? "" : " ") + std::to_string(c);
    return s;
}

// A snmpd of the test's own, its variables in a JSON file.
struct Agent {
    std::string dir, state, override_, log;
    uint16_t port = 0;
    pid_t pid = -1;

    bool start(const std::string &folder)
    {
        dir = folder;
        state = dir + "/state.json";
        override_ = dir + "/override.json";
        log = dir + "/snmpd.log";
        const std::string conf = dir + "/snmpd.conf";
        std::ofstream(conf) << "rwcommunity " << kCommunity << " 127.0.0.1\n"
                            << "pass_persist .1.3.6.1.4.1.1773.1.3 /usr/bin/python3 " KELD_SOURCE_DIR
                               "/tests/devices/tt1100_agent.py "
                            << state << " " << override_ << "\n";
        port = TEST_LOOPBACK_FREE_PORT(SOCK_DGRAM);
        if (!port) return false;
        TEST_SPAWN_IO io;
        io.ownGroup = true;
        io.file = "/usr/sbin/snmpd";
        io.errFile = dir + "/snmpd.err";
        io.env = {"MIBS=", "MIBDIRS=" + dir, "SNMP_PERSISTENT_DIR=" + dir + "/persist", "SNMPCONFPATH=" + dir};
        pid = TEST_SPAWN({"snmpd", "-f", "-C", "-c", conf, "-Lf", log, "udp:127.0.0.1:" + std::to_string(port)}, io);
        if (pid < 0) return false;
        // Started once it says so in its log.
        return TEST_WAIT_UNTIL(
            [&] {
                std::ifstream f(log);
                std::stringstream s;
                s << f.rdbuf();
                return s.str().find("NET-SNMP version") != std::string::npos;
            },
            10);
    }
    void stop()
    {
        if (pid <= 0) return;
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    nlohmann::json values() const
    {
        std::ifstream f(state);
        nlohmann::json j = nlohmann::json::parse(f, nullptr, false);
        return j.is_discarded() ? nlohmann::json::object() : j;
    }
};

struct Tt1100 : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        gSnmpHooks.clear();
        dir = TEST_TEMP_DIR("tt1100");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        PLAT_TICKS_FIX(1, ticks = 1000);
        ASSERT_TRUE(agent.start(dir)) << "snmpd did not start";
    }
    void TearDown() override
    {
        TUNER_KILL(&t);
        agent.stop();
        gSHELL_OPTIONS = {};
        PLAT_TICKS_FIX(0, 0);
    }
    void make(const char *community = kCommunity)
    {
        ASSERT_TRUE(TUNER_SNMP_COMMUNITY_WRITE(TEST_PSTR("Dish"), TEST_PSTR(community)));
        TUNER_SETUP s{};
        STR_C2P("Dish", s.name);
        s.type = TUNER_TYPE_TT1100;
        s.address = TEST_LOOPBACK_ADR(agent.port);
        t = TUNER_NEW(&s, onSnmpHook, 0);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->state, TUNER_S_READY);   // no pipe: ready at once
        EXPECT_EQ(t->pipe, nullptr);
    }
    bool pump(const std::function<bool()> &done, double seconds = 10)
    {
        return TEST_PTY_PUMP(done,
                             [&] {
                                 _TUNER_IDLE(t);
                                 usleep(0);
                             },
                             seconds);
    }
    void advance(uint32_t n) { PLAT_TICKS_FIX(1, ticks += n); }
    // Idles with the clock moving a second a pass, up to `seconds` of it.
    bool pumpMoving(const std::function<bool()> &done, uint32_t seconds)
    {
        for (uint32_t i = 0; i < seconds * 4 && !done(); i++) {
            advance(15);
            pump([&] { return done(); }, 0.05);
        }
        return done();
    }
    TUNER_PARAMS tuning() const
    {
        TUNER_PARAMS p{};
        p.frequency = 11420000;
        p.lnbFrequency = 9750000;
        p.symbolRate = 27500;
        p.fec = 4;
        p.inversion = 1;
        p.service = 77;
        p.fields = TUNER_F_TUNING | TUNER_F_SERVICE | TUNER_F_SYMBOL_RATE;
        return p;
    }
    std::string dir;
    Agent agent;
    TUNER *t = nullptr;
    uint32_t ticks = 0;
};

// A tuning is one SET of the six variables; the read-back confirms it and
// the owner hears it tuned two seconds later.
TEST_F(Tt1100, TuneSetsTheSixAndIsConfirmedTwoSecondsAfterTheReadBack)
{
    make();
    ASSERT_TRUE(pump([] { return snmpHooks() == "0"; }));   // the first answered poll
    const TUNER_PARAMS p = tuning();
    ASSERT_EQ(TUNER_TUNE(t, &p), 1u);
    ASSERT_TRUE(pump([&] { return t->current.service == 77; }));
    const nlohmann::json v = agent.values();
    EXPECT_EQ(v["lnb"], 97500);
    EXPECT_EQ(v["frequency"], 114200);
    EXPECT_EQ(v["symbolRate"], 27500);
    EXPECT_EQ(v["innerCode"], 5);   // FEC 5/6
    EXPECT_EQ(v["invert"], 2);
    EXPECT_EQ(v["service"], 77);
    EXPECT_EQ(t->current.fec, 4);   // read back as the FEC
    EXPECT_EQ(t->current.frequency, 11420000u);
    EXPECT_EQ(t->current.inversion, 1);
    for (int i = 0; i < 20; i++) _TUNER_IDLE(t);
    EXPECT_EQ(snmpHooks(), "0");
    advance(119);
    _TUNER_IDLE(t);
    EXPECT_EQ(snmpHooks(), "0");
    advance(1);
    _TUNER_IDLE(t);
    EXPECT_EQ(snmpHooks(), "0 3");
}

// A receiver whose read-back differs fails the tuning at once; inner code 6
// reads as FEC 5.
TEST_F(Tt1100, ADifferingReadBackFailsTheTuning)
{
    std::ofstream(agent.override_) << R"({"service": 99, "innerCode": 6})";
    make();
    ASSERT_TRUE(pump([] { return snmpHooks() == "0"; }));
    EXPECT_EQ(t->current.fec, 5);
    const TUNER_PARAMS p = tuning();
    ASSERT_EQ(TUNER_TUNE(t, &p), 1u);
    ASSERT_TRUE(pump([] { return snmpHooks() == "0 4"; }));
    EXPECT_EQ(agent.values()["service"], 77);   // the SET was taken
    EXPECT_FALSE(t->tunePending);
}

// An agent gone silent is offline once, after the GET and its retry.
TEST_F(Tt1100, ASilentAgentIsOfflineOnce)
{
    make();
    ASSERT_TRUE(pump([] { return snmpHooks() == "0"; }));
    agent.stop();
    ASSERT_TRUE(pumpMoving([] { return snmpHooks() == "0 1"; }, 20));
    EXPECT_FALSE(t->online);
    pumpMoving([] { return false; }, 15);   // polls go on, unanswered
    EXPECT_EQ(snmpHooks(), "0 1");
}

// The agent never answers another community; the word is never logged.
TEST_F(Tt1100, AWrongCommunityIsNeverAnsweredNorLogged)
{
    make("wrongword");
    pumpMoving([] { return !gSnmpHooks.empty(); }, 15);
    EXPECT_EQ(snmpHooks(), "");
    EXPECT_FALSE(t->online);
    const TUNER_PARAMS p = tuning();
    TUNER_TUNE(t, &p);
    pumpMoving([] { return snmpHooks() == "4"; }, 10);
    EXPECT_EQ(snmpHooks(), "4");   // the SET went unanswered
    EXPECT_NE(agent.values()["service"], 77);
    CP_CORE_MSG m;
    while (_CP_CORE_MESSAGE_TAKE(&m)) {
        EXPECT_EQ(STR_TEXT(m.text).find("wrongword"), std::string::npos);
        EXPECT_EQ(STR_TEXT(m.info).find("wrongword"), std::string::npos);
    }
}

/* ---- the manager alone ---------------------------------------------------------------------- */

struct Answer {
    int32_t calls = 0, op = 0, result = 1;
    int32_t values[6] = {-1, -1, -1, -1, -1, -1};
};
void onAnswer(SNMP_MGR *, int32_t op, int32_t result, SNMP_VARLIST *list, uintptr_t refcon)
{
    auto *a = reinterpret_cast<Answer *>(refcon);
    a->calls++;
    a->op = op;
    a->result = result;
    for (uint32_t i = 0; i < 6; i++) SNMP_VARLIST_GETVAL(list, i, SNMP_TYPE_INTEGER, &a->values[i]);
}

std::string ber(uint8_t tag, const std::string &body)
{
    std::string s(1, char(tag));
    if (body.size() < 128) {
        s += char(body.size());
    } else {
        s += char(0x82);
        s += char(body.size() >> 8);
        s += char(body.size() & 0xFF);
    }
    return s + body;
}
std::string berInt(int64_t v)
{
    std::string b;
    do {
        b.insert(b.begin(), char(v & 0xFF));
        v >>= 8;
    } while (v != 0 && v != -1);
    if (v == 0 && (uint8_t(b[0]) & 0x80)) b.insert(b.begin(), '\0');
    return ber(0x02, b);
}
std::string berOid(const char *text)
{
    std::vector<uint32_t> arcs;
    for (const char *p = text + 1; *p;) {
        arcs.push_back(uint32_t(strtoul(p, const_cast<char **>(&p), 10)));
        if (*p == '.') p++;
    }
    std::string b(1, char(arcs[0] * 40 + arcs[1]));
    for (size_t i = 2; i < arcs.size(); i++) {
        std::string a;
        uint32_t v = arcs[i];
        a.insert(a.begin(), char(v & 0x7F));
        while (v >>= 7) a.insert(a.begin(), char(0x80 | (v & 0x7F)));
        b += a;
    }
    return ber(0x06, b);
}
// A v2c response for the request id with every variable at `value`.
std::string forgedResponse(int32_t reqid, int32_t value)
{
    std::string binds;
    for (const char *o : kOids) binds += ber(0x30, berOid(o) + berInt(value));
    const std::string pdu = ber(0xA2, berInt(reqid) + berInt(0) + berInt(0) + ber(0x30, binds));
    return ber(0x30, berInt(1) + ber(0x04, kCommunity) + pdu);
}

TEST_F(Tt1100, TheManagerTakesOnlyTheAgentsAnswer)
{
    const CLS_ADR a = TEST_LOOPBACK_ADR(agent.port);
    Answer ans;
    SNMP_MGR *m = SNMP_MGR_NEW(&a, TEST_PSTR(kCommunity), onAnswer, reinterpret_cast<uintptr_t>(&ans));
    ASSERT_NE(m, nullptr);
    SNMP_VARLIST *l = SNMP_VARLIST_NEW();
    for (const char *o : kOids) {
        SNMP_VAR *v = SNMP_VAR_NEW(o, SNMP_TYPE_NONE, nullptr);
        ASSERT_EQ(SNMP_VARLIST_ADD(l, &v, 1), 1);
        EXPECT_EQ(v, nullptr);   // freed at once
    }
    // Without the dispose flag the caller keeps its variable.
    const int32_t one = 1;
    SNMP_VAR *kept = SNMP_VAR_NEW(kOids[0], SNMP_TYPE_INTEGER, &one);
    SNMP_VARLIST *other = SNMP_VARLIST_NEW();
    ASSERT_EQ(SNMP_VARLIST_ADD(other, &kept, 0), 1);
    ASSERT_NE(kept, nullptr);
    SNMP_VAR_DISPOSE(&kept);
    SNMP_VARLIST_DISPOSE(&other);
    EXPECT_EQ(SNMP_VAR_NEW("1.3.x", SNMP_TYPE_NONE, nullptr), nullptr);

    // The agent held still, a datagram from another socket answers the
    // request in flight by its id: dropped.
    kill(agent.pid, SIGSTOP);
    ASSERT_EQ(SNMP_MGR_GET(m, l), 1);
    const int32_t reqid = SNMP_MGR_REQUEST_ID(m);
    ASSERT_NE(reqid, 0);
    sockaddr_in from{};
    const int s = TEST_LOOPBACK_SOCKET(SOCK_DGRAM, -1, &from);
    ASSERT_GE(s, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(SNMP_MGR_LOCAL_PORT(m));
    for (const std::string &d : {forgedResponse(reqid, 999), std::string("\x30\x82\xFF\xFF\x02\x01", 6)})
        ASSERT_EQ(sendto(s, d.data(), d.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to),
                  ssize_t(d.size()));
    close(s);
    for (int i = 0; i < 200; i++) SNMP_MGR_IDLE(m);
    EXPECT_EQ(ans.calls, 0);
    EXPECT_TRUE(SNMP_MGR_BUSY(m));
    kill(agent.pid, SIGCONT);
    ASSERT_TRUE(TEST_PTY_PUMP([&] { return ans.calls > 0; }, [&] { SNMP_MGR_IDLE(m); }, 10));
    EXPECT_EQ(ans.op, SNMP_OP_GET);
    EXPECT_EQ(ans.result, SNMP_R_OK);
    EXPECT_EQ(ans.values[0], 1);   // the agent's, not the forged 999

    // A SET of a variable the agent does not hold is refused.
    SNMP_VARLIST *bad = SNMP_VARLIST_NEW();
    SNMP_VAR *v = SNMP_VAR_NEW(".1.3.6.1.4.1.1773.1.3.9.9", SNMP_TYPE_INTEGER, &one);
    SNMP_VARLIST_ADD(bad, &v, 1);
    ans.calls = 0;
    ASSERT_EQ(SNMP_MGR_SET(m, bad), 1);
    ASSERT_TRUE(TEST_PTY_PUMP([&] { return ans.calls > 0; }, [&] { SNMP_MGR_IDLE(m); }, 10));
    EXPECT_EQ(ans.op, SNMP_OP_SET);
    EXPECT_EQ(ans.result, SNMP_R_REFUSED);
    SNMP_VARLIST_DISPOSE(&bad);
    SNMP_VARLIST_DISPOSE(&l);
    SNMP_MGR_DISPOSE(&m);
    EXPECT_EQ(m, nullptr);

    // The library's own lines reach the core's queue.
    while (_CP_CORE_MESSAGE_TAKE(nullptr)) {
    }
    snmp_log(LOG_ERR, "a line of the library\n");
    CP_CORE_MSG msg;
    ASSERT_TRUE(_CP_CORE_MESSAGE_TAKE(&msg));
    EXPECT_EQ(STR_TEXT(msg.info), "a line of the library");
}
}  // namespace
