// The access manager's server against hostile peers, over the memory
// transport on a test-driven clock: squatters and a peer that starts
// messages it never finishes leave room for a station that logs on, and
// failed proofs make the next challenge wait longer until the pipe closes.
#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/acmauth.h"
#include "app/acmeng.h"
#include "app/acmthrottle.h"
#include "app/appl.h"
#include "comm/memlink.h"
#include "comm/server.h"
#include "core/files.h"
#include "core/shell.h"
#include "core/strings.h"
#include "support/support.h"

using namespace memlink;

namespace {

struct Received {
    CLS_PIPE *pipe;
    uint32_t type;
    std::vector<uint8_t> data;
};
std::vector<Received> gGot;

void stationData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    const auto *b = static_cast<const uint8_t *>(data);
    gGot.push_back({pipe, type, b ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>()});
    MEM_DISPOSE_PTR(&data);
}

CLS_SERVER *gServer;
void serverData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    if (!KELDACM_CLS_SRV_DATA(gServer, type, data, size, pipe)) MEM_DISPOSE_PTR(&data);
}
void serverStatus(CLS_PIPE *pipe, uint16_t code, uintptr_t) { KELDACM_CLS_SRV_STATUS(pipe, code); }

struct AcmGuard : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _KELD_APPL_RESET();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        gNow = CPT{10, 0, 0, 0, 150000};
        CP_ASYNC_CLOCK_SET_SOURCE(clock, 0);
        gGot.clear();
        dir = TEST_TEMP_DIR("acmguard");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        STDSetAppParams();
        CP_FSSPEC modules{};
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &modules, 1), 0);
        KELDACM_INIT(&modules);
        ASSERT_NE(gKELDACM_ENG, nullptr);
        const auto b = TEST_READ_FILE(dir + "/" + gcKELDACM_ADMIN_FILE);
        password.assign(b.begin(), b.end());
        password = password.substr(0, password.find('\n'));
        ASSERT_FALSE(password.empty());
        ASSERT_TRUE(CLS_INIT());
        old = CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_TCPIP, &kTransport);
        CLS_SERVER_SETTINGS s{};
        s.transports = CLS_SERVER_T_TCPIP;
        s.tcpPipes = 20;
        s.tcpPort = 8039;
        gServer = CLS_SERVER_INIT(&s, serverData, nullptr, serverStatus, nullptr, 0);
        ASSERT_NE(gServer, nullptr);
        CLS_SERVER_SET_GUARD(gServer, &KELDACM_SERVER_GUARD);
        for (CLS_PIPE *p = gServer->pipes; p; p = reinterpret_cast<CLS_PIPE *>(p->links.next)) serverPipes.push_back(p);
    }
    void TearDown() override
    {
        while (gCLSSE) CLS_SERVER_KILL(gCLSSE);
        gServer = nullptr;
        while (peers) CLS_PIPE_KILL(peers, &peers);
        CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_TCPIP, old);
        _CLS_KILL(0);
        KELDACM_KILL();
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        _KELD_APPL_RESET();
        TEST_FILED_MESSAGES();
        gSHELL_OPTIONS = {};
        TEST_RESET_CORE();
    }
    // A peer from an address on the next server pipe not open.
    CLS_PIPE *connect(uint32_t ip)
    {
        CLS_PIPE *s = nullptr;
        for (CLS_PIPE *p : serverPipes)
            if (!CLS_PIPE_IS_OPEN(p)) {
                s = p;
                break;
            }
        if (!s) return nullptr;
        if (End *gone = endOf(s)->peer) gone->peer = nullptr;
        CLS_PIPE *c = CLS_PIPE_NEW(&peers, CLS_PIPE_KIND_TCPIP, recordStatus, 9, 0, 0);
        s->peerIP = ip;
        join(c, s);
        return c;
    }
    static CLS_PIPE *serverEnd(CLS_PIPE *c) { return endOf(c)->peer ? endOf(c)->peer->pipe : nullptr; }
    void pump(int turns = 20)
    {
        for (int i = 0; i < turns; i++) {
            CLS_SERVER_IDLE(gServer);
            KELDACM_IDLE();
            for (CLS_PIPE *c = peers; c; c = reinterpret_cast<CLS_PIPE *>(c->links.next))
                if (CLS_PIPE_IS_OPEN(c)) CLS_PROCESS_PIPE_PACKETS(c, stationData, nullptr, 0);
        }
    }
    static void send(CLS_PIPE *c, uint32_t type, const void *data, uint32_t size)
    {
        ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(c), c, data, size, type, c->maxPacket, 0));
    }
    // The last message of a type to a pipe, taken; empty when none came.
    static std::vector<uint8_t> take(CLS_PIPE *c, uint32_t type)
    {
        for (auto r = gGot.rbegin(); r != gGot.rend(); ++r)
            if (r->pipe == c && r->type == type) {
                std::vector<uint8_t> d = r->data;
                gGot.erase(std::next(r).base());
                return d;
            }
        return {};
    }
    bool registers(CLS_PIPE *c)
    {
        KELDACM_APPL_INFO info{};
        STR_C2P("station", info.name);
        info.mask = KELD_MOD_CLIENT_UI;
        KELDACM_APPL_INFO_SWIXEL(&info);
        send(c, KELDACM_MSG_APPL_REGISTER, &info, sizeof info);
        pump();
        return take(c, KELDACM_MSG_APPL_ANSWER).size() == sizeof(KELDACM_SETTINGS);
    }
    // A logon exchange as a station runs it; the user id (0 refused) and the
    // seconds the challenge kept it waiting. -1 when no answer came.
    int64_t logOn(CLS_PIPE *c, const char *name, const std::string &pw, uint32_t *waited = nullptr)
    {
        KELDACM_AUTH_START start{};
        STR_C2P(name, start.name);
        KELDACM_AUTH_RANDOM(start.clientNonce, sizeof start.clientNonce);
        send(c, KELDACM_MSG_AUTH_START, &start, sizeof start);
        pump();
        std::vector<uint8_t> reply;
        uint32_t seconds = 0;
        while ((reply = take(c, KELDACM_MSG_AUTH_CHALLENGE)).empty() && seconds < 60 && CLS_PIPE_IS_OPEN(c)) {
            advance(1);
            seconds++;
            pump();
        }
        if (waited) *waited = seconds;
        if (reply.size() != sizeof(KELDACM_AUTH_CHALLENGE)) return -1;
        KELDACM_AUTH_CHALLENGE ch;
        memcpy(&ch, reply.data(), sizeof ch);
        KELDACM_AUTH_CHALLENGE_SWIXEL(&ch);
        uint8_t p[256], ck[KELDACM_KEY_SIZE], sk[KELDACM_KEY_SIZE], digest[KELDACM_KEY_SIZE];
        STR_C2P(pw.c_str(), p);
        if (!KELDACM_AUTH_DERIVE(p, ch.salt, ch.opsLimit, ch.memLimitKiB, ck, sk, nullptr)) return -1;
        KELDACM_AUTH_DIGEST(start.name, start.clientNonce, ch.serverNonce, ch.salt, digest);
        KELDACM_AUTH_PROOF proof;
        KELDACM_AUTH_CLIENT_PROOF(ck, sk, digest, proof.proof);
        send(c, KELDACM_MSG_AUTH_PROOF, &proof, sizeof proof);
        pump();
        reply = take(c, KELDACM_MSG_AUTH_RESULT);
        if (reply.size() != sizeof(KELDACM_AUTH_RESULT)) return -1;
        KELDACM_AUTH_RESULT r;
        memcpy(&r, reply.data(), sizeof r);
        KELDACM_AUTH_RESULT_SWIXEL(&r);
        return r.userId;
    }
    std::string dir, password;
    CLS_PIPE *peers = nullptr;
    std::vector<CLS_PIPE *> serverPipes;
    const CLS_PIPE_TRANSPORT *old = nullptr;
};

// The raw bytes of one packet: part `number` of `count` of a message.
std::vector<uint8_t> part(uint32_t type, uint32_t total, uint32_t length, uint32_t count, uint32_t number)
{
    auto b = wireHeader(type, 0, total, length, count, number);
    b.resize(b.size() + length, 0x33);
    return b;
}

}  // namespace

TEST_F(AcmGuard, SquattersAndAnUnfinishedFloodLeaveRoomForAStation)
{
    const CLS_SERVER_GUARD &g = KELDACM_SERVER_GUARD;
    // Silent sockets from one address: a few are watched, the rest go at once.
    std::vector<CLS_PIPE *> squatters;
    for (int i = 0; i < 12; i++) squatters.push_back(connect(0x0A000009));
    pump(2);
    const auto open = [](const std::vector<CLS_PIPE *> &v) {
        return std::count_if(v.begin(), v.end(), [](CLS_PIPE *c) { return serverEnd(c) && CLS_PIPE_IS_OPEN(serverEnd(c)); });
    };
    EXPECT_EQ(open(squatters), g.perPeer);

    // A peer that starts message after message and finishes none.
    CLS_PIPE *flood = connect(0x0A000007);
    ASSERT_NE(flood, nullptr);
    CLS_PIPE *floodEnd = serverEnd(flood);
    uint32_t most = 0;
    for (uint32_t i = 0; i < 40; i++) {
        endOf(floodEnd)->in = part(CP_FOURCC("FLD0") + i, g.heldBytes - i, 60000, 2, 1);
        CLS_PIPE_STATUS(floodEnd, CLS_PIPE_S_INPUT);
        pump(1);
        most = std::max(most, CLS_PAD_HELD_BYTES(floodEnd));
    }
    EXPECT_LE(most, g.heldBytes) << "bytes held by the flooding pipe";
    EXPECT_TRUE(CLS_PIPE_IS_OPEN(floodEnd));
    endOf(floodEnd)->in = part(CP_FOURCC("FLD!"), 10u << 20, 60000, 200, 1);
    CLS_PIPE_STATUS(floodEnd, CLS_PIPE_S_INPUT);
    pump(2);
    EXPECT_FALSE(CLS_PIPE_IS_OPEN(floodEnd)) << "a message over what it may hold closes the pipe";
    EXPECT_EQ(CLS_PAD_HELD_BYTES(floodEnd), 0u);

    // A real station still registers and logs on, and its pipe is admitted.
    CLS_PIPE *station = connect(0x0A000005);
    ASSERT_NE(station, nullptr);
    ASSERT_TRUE(registers(station));
    EXPECT_EQ(logOn(station, "Administrator", password), int64_t(KELDACM_USER_ADMIN));
    EXPECT_EQ(serverEnd(station)->guard, CLS_SERVER_G_NONE);

    // The squatters' time runs out; the station stays.
    advance(g.admitSeconds + 1);
    pump(2);
    EXPECT_EQ(open(squatters), 0);
    EXPECT_TRUE(CLS_PIPE_IS_OPEN(serverEnd(station)));
    // A registered station at its logon dialog is not cut, however long the
    // person takes, but stays watched until it logs on.
    CLS_PIPE *idle = connect(0x0A000006);
    ASSERT_TRUE(registers(idle));
    TEST_FILED_MESSAGES();
    for (int minute = 0; minute < 60; minute++) {
        advance(60);
        pump(1);
    }
    ASSERT_TRUE(serverEnd(idle) && CLS_PIPE_IS_OPEN(serverEnd(idle))) << "cut while it waits for its logon";
    EXPECT_EQ(serverEnd(idle)->guard, CLS_SERVER_G_WATCHED);
    EXPECT_EQ(TEST_FILED_MESSAGES().find("did not log on in time"), std::string::npos);
    EXPECT_EQ(logOn(idle, "Administrator", password), int64_t(KELDACM_USER_ADMIN));
    EXPECT_EQ(serverEnd(idle)->guard, CLS_SERVER_G_NONE);
    EXPECT_TRUE(CLS_PIPE_IS_OPEN(serverEnd(station)));
}

// Registered stations that never log on, from two addresses, fill every
// pipe but the reserve: a new station still registers and logs on, and
// the squatter nearest its deadline made room for it.
TEST_F(AcmGuard, RegisteredSquattersMakeRoomForANewStation)
{
    const CLS_SERVER_GUARD &g = KELDACM_SERVER_GUARD;
    std::vector<CLS_PIPE *> squatters;
    for (uint32_t i = 0; i < 2u * g.perPeer; i++) {
        squatters.push_back(connect(0x0A000010 + i % 2));
        ASSERT_TRUE(registers(squatters.back())) << i;
        advance(1);
    }
    CLS_PIPE *station = connect(0x0A000005);
    ASSERT_NE(station, nullptr);
    ASSERT_TRUE(registers(station));
    EXPECT_EQ(logOn(station, "Administrator", password), int64_t(KELDACM_USER_ADMIN));
    EXPECT_FALSE(CLS_PIPE_IS_OPEN(serverEnd(squatters[0]))) << "the first registered goes first";
    EXPECT_TRUE(CLS_PIPE_IS_OPEN(serverEnd(squatters[1])));
    EXPECT_NE(TEST_FILED_MESSAGES().find("makes room for a new one"), std::string::npos);
}

// Each failed proof makes the next challenge wait twice as long, on the
// pipe and for the name on any pipe; the fifth closes the pipe; the right
// password logs on once the wait is over.
TEST_F(AcmGuard, FailedProofsWaitLongerUntilThePipeCloses)
{
    CLS_PIPE *c = connect(0x0A000005);
    ASSERT_TRUE(registers(c));
    CLS_PIPE *end = serverEnd(c);
    const uint32_t waits[KELDACM_THROTTLE_CLOSE_AFTER] = {0, 1, 2, 4, 8};
    for (uint32_t i = 0; i < KELDACM_THROTTLE_CLOSE_AFTER; i++) {
        SCOPED_TRACE(i);
        uint32_t waited = 99;
        EXPECT_EQ(logOn(c, "administrator", "wrong horse", &waited), 0);
        EXPECT_EQ(waited, waits[i]);
    }
    EXPECT_FALSE(CLS_PIPE_IS_OPEN(end)) << "closed after the fifth failure";
    EXPECT_NE(TEST_FILED_MESSAGES().find("Too many failed logons"), std::string::npos);

    // Another pipe for the same name waits out the name's delay, then the
    // right password passes, and the run of that name is over.
    CLS_PIPE *again = connect(0x0A000006);
    ASSERT_TRUE(registers(again));
    uint32_t waited = 0;
    EXPECT_EQ(logOn(again, "Administrator", password, &waited), int64_t(KELDACM_USER_ADMIN));
    EXPECT_EQ(waited, 16u);
    EXPECT_EQ(KELDACM_THROTTLE_WAIT(0, TEST_PSTR("ADMINISTRATOR")), 0u);
    // A name nobody has is throttled the same way: nothing tells it apart.
    EXPECT_EQ(logOn(again, "nobody", "x"), 0);
    EXPECT_EQ(logOn(again, "nobody", "x", &waited), 0);
    EXPECT_EQ(waited, 1u);
}
