// Servers over the memory transport: settings, quota and the fair idle,
// sends and broadcasts, the negotiation a connecting client gets, a station
// closing to a server of its own process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "comm/client.h"
#include "comm/server.h"
#include "core/byteorder.h"
#include "core/strings.h"
#include "core/types.h"
#include "memlink.h"

using namespace memlink;

namespace {
struct Server : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        gNow = CPT{10, 0, 0, 0, 150000};
        CP_ASYNC_CLOCK_SET_SOURCE(clock, 0);
        gDelivered.clear();
        gStatus.clear();
        ASSERT_TRUE(CLS_INIT());
        old = CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_TCPIP, &kTransport);
    }
    void TearDown() override
    {
        while (gCLSSE) CLS_SERVER_KILL(gCLSSE);
        while (peers) CLS_PIPE_KILL(peers, &peers);
        CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_TCPIP, old);
        _CLS_KILL(0);
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
    }
    CLS_SERVER *make(uint16_t pipes, uint8_t poll = 0)
    {
        CLS_SERVER_SETTINGS s{};
        s.transports = CLS_SERVER_T_TCPIP;
        s.tcpPipes = pipes;
        s.tcpPort = 8039;
        s.pollInterval = poll;
        s.msgCompression = 1;
        return CLS_SERVER_INIT(&s, collect, nullptr, nullptr, nullptr, 0);
    }
    std::vector<CLS_PIPE *> pipesOf(CLS_SERVER *s)
    {
        std::vector<CLS_PIPE *> v;
        for (CLS_PIPE *p = s->pipes; p; p = reinterpret_cast<CLS_PIPE *>(p->links.next)) v.push_back(p);
        return v;
    }
    // A client-side pipe joined to a server pipe, from a peer address.
    CLS_PIPE *connectTo(CLS_PIPE *serverPipe, uint32_t peerIP = 0)
    {
        CLS_PIPE *c = CLS_PIPE_NEW(&peers, CLS_PIPE_KIND_TCPIP, recordStatus, 9, 0, 0);
        serverPipe->peerIP = peerIP;
        if (End *old = endOf(serverPipe)->peer) old->peer = nullptr;   // a pipe taken again
        join(c, serverPipe);
        return c;
    }
    // A station of this process on the server's first pipe; each idle of
    // its pipe moves the clock a second.
    CLS_CLIENT *stationOf(CLS_SERVER *s)
    {
        CLS_ADR adr;
        CLS_ADR_INIT(&adr);
        adr.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("x", adr.host);
        adr.resolved = 1;
        adr.ip[0] = 0x7F000001;
        CLS_CLIENT *c = CLS_CLIENT_INIT(nullptr, nullptr, nullptr, 0);
        if (!CLS_CLIENT_OPEN(c, &adr)) {
            CLS_CLIENT_KILL(c);
            return nullptr;
        }
        join(c->pipe, pipesOf(s)[0]);
        endOf(c->pipe)->secondsPerIdle = 1;
        return c;
    }
    CLS_PIPE *peers = nullptr;
    const CLS_PIPE_TRANSPORT *old = nullptr;
};
}  // namespace

TEST_F(Server, SettingsComeBackWithPollAndAddressAndSwapBothWays)
{
    CLS_SERVER_SETTINGS s{};
    s.transports = CLS_SERVER_T_TCPIP;
    s.tcpPipes = 2;
    s.tcpPort = 8039;
    ASSERT_NE(CLS_SERVER_INIT(&s, collect, nullptr, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(s.pollInterval, 60);
    uint8_t dotted[64];
    CLS_GET_LOCAL_IPADR(dotted, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(s.localIP + 1), s.localIP[0]),
              std::string(reinterpret_cast<char *>(dotted + 1), dotted[0]));

    s.serialCount = 2;
    s.serial[1] = 0x0102;
    s.tcpOptions = 0x11223344;
    s.msgCipher = 1;
    CLS_SERVER_SETTINGS w = s;
    CLS_SERVER_SETTINGS_SWIXEL(&w);
    const auto *b = reinterpret_cast<const uint8_t *>(&w);
    EXPECT_EQ(CORE_GET_BE32(b), CLS_SERVER_T_TCPIP);
    EXPECT_EQ(CORE_GET_BE16(b + 106), 2);
    EXPECT_EQ(CORE_GET_BE16(b + 108), 8039);
    EXPECT_EQ(CORE_GET_BE16(b + 110), 2);
    EXPECT_EQ(CORE_GET_BE16(b + 114), 0x0102);
    EXPECT_EQ(CORE_GET_BE32(b + 296), 0x11223344u);
    EXPECT_EQ(b[301], 60);
    EXPECT_EQ(CORE_GET_BE16(b + 308), 1);
    CLS_SERVER_SETTINGS_SWIXEL(&w);
    EXPECT_EQ(std::memcmp(&w, &s, sizeof s), 0);
}

TEST_F(Server, QuotaGrowsWithTheSquareRoot)
{
    const std::pair<uint16_t, uint16_t> cases[] = {{4, 5}, {24, 5}, {36, 6}, {100, 10}};
    for (auto [pipes, quota] : cases) {
        SCOPED_TRACE(pipes);
        CLS_SERVER *s = make(pipes);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->quota, quota);
        EXPECT_EQ(pipesOf(s).size(), pipes);
        for (CLS_PIPE *p : pipesOf(s)) EXPECT_EQ(p->flags & (CLS_PIPE_F_POLLING | CLS_PIPE_F_SERVER),
                                                 CLS_PIPE_F_POLLING | CLS_PIPE_F_SERVER);
        CLS_SERVER_KILL(s);
    }
}

// A pipe its transport's thread woke is served by the next idle, wherever
// the quota's turn stands.
TEST_F(Server, IdleServesWokenPipesAtOnce)
{
    CLS_SERVER *s = make(100);
    const auto pipes = pipesOf(s);
    CLS_SERVER_IDLE(s);   // the turn moves on from the first pipes
    for (size_t i : {2u, 50u, 99u}) endOf(pipes[i])->woken = true;
    std::vector<uint32_t> before;
    for (CLS_PIPE *p : pipes) before.push_back(endOf(p)->idles);
    CLS_SERVER_IDLE(s);
    for (size_t i : {2u, 50u, 99u}) {
        EXPECT_EQ(endOf(pipes[i])->idles - before[i], 1u) << i;
        EXPECT_FALSE(endOf(pipes[i])->woken) << i;
    }
}

TEST_F(Server, IdleServesBusyPipesAndTenQuietOnesInTurn)
{
    CLS_SERVER *s = make(100);
    const auto pipes = pipesOf(s);
    auto idles = [&] {
        std::vector<uint32_t> v;
        for (CLS_PIPE *p : pipes) v.push_back(endOf(p)->idles);
        return v;
    };
    // Ten pipes with input waiting.
    std::vector<CLS_PIPE *> clients;
    for (size_t i = 5; i < 100; i += 10) {
        clients.push_back(connectTo(pipes[i]));
        const uint8_t m[8] = {};
        CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(clients.back()), clients.back(), m, 8, CP_FOURCC("DATA"), 8192, 0);
        CLS_PROCESS_PIPE_OUT_PACKETS(clients.back(), nullptr, nullptr, 0);
    }
    std::vector<uint32_t> before = idles();
    CLS_SERVER_IDLE(s);
    std::vector<uint32_t> after = idles();
    uint32_t quietServed = 0;
    for (size_t i = 0; i < pipes.size(); i++) {
        const bool busy = i % 10 == 5;
        if (busy) EXPECT_EQ(after[i] - before[i], 1u) << i;
        else quietServed += after[i] - before[i];
    }
    EXPECT_LE(quietServed, 10u);
    EXPECT_EQ(gDelivered.size(), 10u);
    // Quiet pipes come up in turn: within ten idles every one was served.
    for (int i = 0; i < 12; i++) CLS_SERVER_IDLE(s);
    after = idles();
    for (size_t i = 0; i < pipes.size(); i++) EXPECT_GE(after[i] - before[i], 1u) << i;
}

TEST_F(Server, SmallServerServesEveryPipeEachIdle)
{
    CLS_SERVER *s = make(4);
    const auto pipes = pipesOf(s);
    CLS_SERVER_IDLE(s);
    for (CLS_PIPE *p : pipes) EXPECT_EQ(endOf(p)->idles, 1u);
}

TEST_F(Server, SendsAndBroadcasts)
{
    CLS_SERVER *a = make(3), *b = make(1);
    const auto pa = pipesOf(a), pb = pipesOf(b);
    std::vector<CLS_PIPE *> clients;
    for (CLS_PIPE *p : pa) clients.push_back(connectTo(p));
    connectTo(pb[0]);
    for (CLS_PIPE *p : pa) CLS_PAD_DISPOSE(&CLS_PAD_OUT_QUEUE(p));   // the negotiation's packets
    EXPECT_FALSE(CLS_SERVER_SEND(a, pb[0], "x", CP_FOURCC("DATA"), 1));
    EXPECT_TRUE(CLS_SERVER_SEND(a, pa[0], "x", CP_FOURCC("DATA"), 1));
    EXPECT_FALSE(CLS_PAD_OUT_QUEUE(pa[0])->head.flags & CLS_PAD_F_URGENT);
    CLS_PAD_DISPOSE(&CLS_PAD_OUT_QUEUE(pa[0]));
    EXPECT_TRUE(CLS_SERVER_BROADCAST_BUT_ONE(a, pa[1], "y", CP_FOURCC("EVNT"), 1));
    EXPECT_EQ(CLS_PAD_OUT_QUEUE(pa[1]), nullptr);
    for (CLS_PIPE *p : {pa[0], pa[2]}) {
        ASSERT_NE(CLS_PAD_OUT_QUEUE(p), nullptr);
        EXPECT_TRUE(CLS_PAD_OUT_QUEUE(p)->head.flags & CLS_PAD_F_URGENT);
    }
    EXPECT_EQ(CLS_PAD_OUT_QUEUE(pb[0])->head.type, CLS_PAD_TYPE_POLL);   // untouched but for its negotiation
    CLS_PIPE_CLOSE(pa[2]);
    EXPECT_EQ(CLS_SERVER_SEND_EXTENDED(a, nullptr, "z", CP_FOURCC("ALL "), 1, 0, 0, nullptr), 0u);
    EXPECT_FALSE(CLS_SERVER_SEND(a, pa[2], "x", CP_FOURCC("DATA"), 1));
    EXPECT_EQ(CLS_SERVER_BROADCAST(make(2), "x", CP_FOURCC("DATA"), 1), 0u);   // nobody connected
}

TEST_F(Server, ConnectingClientGetsPollConfigurationAndApplicationConfiguration)
{
    CLS_SERVER *s = make(1, 30);
    CLS_PIPE *p = pipesOf(s)[0];
    CLS_PIPE *c = CLS_PIPE_NEW(&peers, CLS_PIPE_KIND_TCPIP, recordStatus, 9, 0, 0);
    endOf(c)->peer = endOf(p);
    endOf(p)->peer = endOf(c);
    tOpen(p, nullptr);
    std::vector<uint32_t> order;
    for (CLS_PACKET *q = CLS_PAD_OUT_QUEUE(p); q; q = reinterpret_cast<CLS_PACKET *>(q->links.next))
        order.push_back(q->head.type);
    EXPECT_EQ(order, (std::vector<uint32_t>{CLS_PAD_TYPE_POLL, CLS_PAD_TYPE_CONFIG, CLS_PRIV_APP_CONFIG}));
    EXPECT_EQ((p->flags & CLS_PIPE_F_MSG_COMP_MASK) >> CLS_PIPE_F_MSG_COMP_SHIFT, 1u);
    EXPECT_EQ(p->pollInterval, 30u);
    tOpen(c, nullptr);
    for (int i = 0; i < 20; i++) {
        CLS_SERVER_IDLE(s);
        CLS_PROCESS_PIPE_PACKETS(c, collect, nullptr, 0);
    }
    EXPECT_EQ((c->flags & CLS_PIPE_F_MSG_COMP_MASK) >> CLS_PIPE_F_MSG_COMP_SHIFT, 1u);
    EXPECT_EQ(c->pollInterval, 30u);
    const auto m = pattern(20000);
    ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(c), c, m.data(), 20000, CP_FOURCC("DATA"), c->maxPacket, 0));
    for (int i = 0; i < 20; i++) {
        CLS_PROCESS_PIPE_PACKETS(c, collect, nullptr, 0);
        CLS_SERVER_IDLE(s);
    }
    ASSERT_EQ(gDelivered.size(), 1u);
    EXPECT_EQ(gDelivered[0].data, m);
}

TEST_F(Server, AddressOfThisServer)
{
    CLS_SERVER *s = make(1);
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    a.kind = CLS_ADR_KIND_TCPIP;
    a.port = 8039;
    struct Case {
        uint32_t ip;
        int16_t port;
        bool ok;
    };
    const Case cases[] = {
        {0x7F000001, 8039, true},
        {CLS_GET_LOCAL_IPADR(nullptr, nullptr), 8039, true},
        {0x7F000001, 8040, false},
        {0x0A090909, 8039, false},
    };
    for (const Case &c : cases) {
        if (!c.ip) continue;   // no network engine: no main address to match
        a.resolved = 1;
        a.ip[0] = c.ip;
        a.port = c.port;
        EXPECT_EQ(bool(CLS_SERVER_IS_ADRES_OK(s, &a)), c.ok) << std::hex << c.ip;
    }
    // A host name is looked up first.
    CLS_ADR_INIT(&a);
    a.kind = CLS_ADR_KIND_TCPIP;
    a.port = 8039;
    STR_C2P("localhost", a.host);
    EXPECT_TRUE(CLS_SERVER_IS_ADRES_OK(s, &a));
    EXPECT_EQ(a.ip[0] & 0xFF000000u, 0x7F000000u);
    a.kind = CLS_ADR_KIND_SERIAL;
    EXPECT_FALSE(CLS_SERVER_IS_ADRES_OK(s, &a));
}

// A guarded server: one address holds its share of pipes not yet admitted,
// the last pipes stay for admitted stations, and every pipe its owner did
// not admit in time is closed; an admitted one stays, and holds more.
TEST_F(Server, GuardClosesWhatIsNotAdmittedInTimeAndKeepsPipesFree)
{
    CLS_SERVER *s = make(12);
    const CLS_SERVER_GUARD guard = {.admitSeconds = 5, .perPeer = 4, .reserved = 2, .heldBytes = 32768, .evictFirstDue = 0};
    CLS_SERVER_SET_GUARD(s, &guard);
    const auto p = pipesOf(s);
    constexpr uint32_t squatter = 0x0A000001;
    for (size_t i = 0; i < 6; i++) connectTo(p[i], squatter);
    for (size_t i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p[i]->guard, i < 4 ? CLS_SERVER_G_WATCHED : CLS_SERVER_G_DROP);
        EXPECT_EQ(p[i]->heldMax, guard.heldBytes);
    }
    EXPECT_EQ(CLS_PAD_OUT_QUEUE(p[4]), nullptr) << "nothing negotiated with a refused peer";
    CLS_SERVER_IDLE(s);
    for (size_t i = 0; i < 6; i++) EXPECT_EQ(CLS_PIPE_IS_OPEN(p[i]), i < 4 ? 1 : 0) << i;
    EXPECT_NE(TEST_FILED_MESSAGES().find("holds its share"), std::string::npos);

    // Other peers fill the pipes up to the reserve.
    for (size_t i = 6; i < 12; i++) connectTo(p[i], 0x0A000100 + uint32_t(i));
    connectTo(p[4], 0x0A000200);
    EXPECT_EQ(p[4]->guard, CLS_SERVER_G_DROP) << "the reserve";
    CLS_SERVER_IDLE(s);
    CLS_SERVER_PIPE_ADMIT(s, p[6], 0);
    CLS_SERVER_PIPE_ADMIT(s, p[7], 10);
    EXPECT_EQ(p[6]->guard, CLS_SERVER_G_NONE);
    EXPECT_EQ(p[6]->heldMax, 0u) << "an admitted station may send whole messages";
    connectTo(p[4], 0x0A000201);
    EXPECT_EQ(p[4]->guard, CLS_SERVER_G_WATCHED) << "an admitted pipe leaves the watched ones";

    advance(6);
    CLS_SERVER_IDLE(s);
    for (size_t i = 0; i < 12; i++) EXPECT_EQ(CLS_PIPE_IS_OPEN(p[i]), i == 6 || i == 7 ? 1 : 0) << i;
    EXPECT_EQ(TEST_FILED_MESSAGES().find("did not log on in time"), std::string::npos) << "one line a period";
    advance(5);
    CLS_SERVER_IDLE(s);
    EXPECT_FALSE(CLS_PIPE_IS_OPEN(p[7])) << "its extra time is over";
    EXPECT_NE(TEST_FILED_MESSAGES().find("did not log on in time"), std::string::npos);
    EXPECT_TRUE(CLS_PIPE_IS_OPEN(p[6]));

    // The owner drops a pipe: what it queued still goes out first.
    CLS_PAD_DISPOSE(&CLS_PAD_OUT_QUEUE(p[6]));
    ASSERT_TRUE(CLS_SERVER_SEND(s, p[6], "bye", CP_FOURCC("BYE "), 3));
    CLS_SERVER_PIPE_DROP(s, p[6]);
    CLS_SERVER_IDLE(s);
    EXPECT_FALSE(CLS_PIPE_IS_OPEN(p[6]));
    EXPECT_GE(endOf(p[6])->writes, 1u);
}

// An evicting guard: a newcomer on the last free pipe closes the watched
// pipe nearest its deadline (one given more time goes later), never an
// admitted one, so the next newcomer finds a pipe again.
TEST_F(Server, GuardEvictsTheWatchedPipeNearestItsDeadlineForANewcomer)
{
    CLS_SERVER *s = make(4);
    const CLS_SERVER_GUARD guard = {.admitSeconds = 5, .perPeer = 0, .reserved = 0, .heldBytes = 0, .evictFirstDue = 1};
    CLS_SERVER_SET_GUARD(s, &guard);
    const auto p = pipesOf(s);
    for (size_t i = 0; i < 3; i++) {
        connectTo(p[i], 0x0A000001 + uint32_t(i));
        advance(1);
    }
    CLS_SERVER_PIPE_ADMIT(s, p[1], 0);    // a station that logged on
    CLS_SERVER_PIPE_ADMIT(s, p[0], 10);   // the oldest, given more time
    connectTo(p[3], 0x0A000004);
    const uint8_t after[] = {CLS_SERVER_G_WATCHED, CLS_SERVER_G_NONE, CLS_SERVER_G_DROP, CLS_SERVER_G_WATCHED};
    for (size_t i = 0; i < 4; i++) EXPECT_EQ(p[i]->guard, after[i]) << i;
    CLS_SERVER_IDLE(s);
    EXPECT_FALSE(CLS_PIPE_IS_OPEN(p[2]));
    EXPECT_NE(TEST_FILED_MESSAGES().find("makes room for a new one"), std::string::npos);
    connectTo(p[2], 0x0A000005);
    EXPECT_EQ(p[2]->guard, CLS_SERVER_G_WATCHED);
    EXPECT_EQ(p[3]->guard, CLS_SERVER_G_DROP) << "now nearest its deadline";
    EXPECT_EQ(p[0]->guard, CLS_SERVER_G_WATCHED);
}

// Many stations logging on at once, most of them in already: one still
// logging on keeps its pipe while pipes are free; the newcomer on the last
// free pipe makes room as before.
TEST_F(Server, GuardLetsAStationLogOnWhilePipesAreFree)
{
    CLS_SERVER *s = make(8);
    const CLS_SERVER_GUARD guard = {.admitSeconds = 5, .perPeer = 0, .reserved = 4, .heldBytes = 0, .evictFirstDue = 1};
    CLS_SERVER_SET_GUARD(s, &guard);
    const auto p = pipesOf(s);
    for (size_t i = 0; i < 5; i++) {
        connectTo(p[i], 0x0A000001 + uint32_t(i));
        CLS_SERVER_PIPE_ADMIT(s, p[i], 0);
    }
    connectTo(p[5], 0x0A000006);
    advance(1);
    connectTo(p[6], 0x0A000007);
    EXPECT_EQ(p[5]->guard, CLS_SERVER_G_WATCHED) << "still logging on, one pipe free";
    EXPECT_EQ(p[6]->guard, CLS_SERVER_G_WATCHED);
    connectTo(p[7], 0x0A000008);
    EXPECT_EQ(p[5]->guard, CLS_SERVER_G_DROP) << "the last pipe taken: the oldest not logged on goes";
    EXPECT_EQ(p[6]->guard, CLS_SERVER_G_WATCHED);
    EXPECT_EQ(p[7]->guard, CLS_SERVER_G_WATCHED);
    for (size_t i = 0; i < 5; i++) EXPECT_EQ(p[i]->guard, CLS_SERVER_G_NONE) << i;
}

// A server with no more pipes than its guard keeps for admitted stations
// still lets one connection at a time log on.
TEST_F(Server, GuardOfAFewPipesLeavesOneToANewConnection)
{
    const CLS_SERVER_GUARD guard = {.admitSeconds = 5, .perPeer = 0, .reserved = 4, .heldBytes = 0, .evictFirstDue = 0};
    for (uint16_t n : {1, 3, 4, 5}) {
        SCOPED_TRACE(n);
        CLS_SERVER *s = make(n);
        CLS_SERVER_SET_GUARD(s, &guard);
        const auto p = pipesOf(s);
        connectTo(p[0], 0x0A000001);
        EXPECT_EQ(p[0]->guard, CLS_SERVER_G_WATCHED);
        if (n > 1) {
            connectTo(p[1], 0x0A000002);
            EXPECT_EQ(p[1]->guard, CLS_SERVER_G_DROP) << "one not admitted holds the pipe left";
            CLS_SERVER_PIPE_ADMIT(s, p[0], 0);
            CLS_SERVER_IDLE(s);   // the refused one closes
            connectTo(p[2], 0x0A000003);
            EXPECT_EQ(p[2]->guard, CLS_SERVER_G_WATCHED) << "admitted, it leaves the pipe to the next";
        }
        CLS_SERVER_KILL(s);
        while (peers) CLS_PIPE_KILL(peers, &peers);
    }
}

// Nothing idles the server but the closing station's thread: the close
// serves it, so the last message arrives and the last poll is answered
// before the close's limit (each pass of the close moves the clock a second).
TEST_F(Server, StationClosingToAServerOfItsOwnProcessKeepsServingIt)
{
    CLS_SERVER *s = make(1);
    CLS_CLIENT *c = stationOf(s);
    ASSERT_NE(c, nullptr);
    const uint32_t kLast = CP_FOURCC("LAST");
    ASSERT_TRUE(CLS_CLIENT_SEND(c, "last", kLast, 4));
    CPT limit;
    _CLS_LATER(&limit, CLS_CLIENT_CLOSE_SECONDS);
    CLS_CLIENT_KILL(c);
    EXPECT_FALSE(_CLS_PASSED(&limit));
    ASSERT_EQ(gDelivered.size(), 1u);
    EXPECT_EQ(gDelivered[0].type, kLast);
    EXPECT_EQ(gDelivered[0].data, (std::vector<uint8_t>{'l', 'a', 's', 't'}));
}

// The same wait in a retrieve: the station's reply comes from a server only
// this thread idles, so the retrieve serves it while it waits.
TEST_F(Server, StationRetrievingFromAServerOfItsOwnProcessKeepsServingIt)
{
    static CLS_SERVER *sAnswering;
    const uint32_t kAsk = CP_FOURCC("ASK "), kAnswer = CP_FOURCC("ANSW");
    CLS_SERVER_SETTINGS set{};
    set.transports = CLS_SERVER_T_TCPIP;
    set.tcpPipes = 1;
    set.tcpPort = 8039;
    auto answer = [](uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe) {
        collect(0, type, data, size, pipe);
        CLS_SERVER_SEND(sAnswering, pipe, "yes", CP_FOURCC("ANSW"), 3);
    };
    sAnswering = CLS_SERVER_INIT(&set, answer, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(sAnswering, nullptr);
    CLS_CLIENT *c = stationOf(sAnswering);
    ASSERT_NE(c, nullptr);
    uint8_t timedOut = 0;
    uint32_t type = 0;
    void *reply = CLS_CLIENT_SYNC_RETRIEVE_EXTENDED(c, kAsk, "q", 1, kAnswer, kAnswer, &timedOut, &type, 5, 0);
    ASSERT_NE(reply, nullptr) << "no reply within the limit";
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(type, kAnswer);
    EXPECT_EQ(std::memcmp(reply, "yes", 3), 0);
    MEM_DISPOSE_PTR(&reply);
    ASSERT_EQ(gDelivered.size(), 1u);
    EXPECT_EQ(gDelivered[0].type, kAsk);
    CLS_CLIENT_KILL(c);
}

// A server's data procedure closing the pipe a message came on, in the
// middle of a bundle: the rest of the bundle goes with the connection, the
// other pipes are served on, and the closed pipe takes a new connection.
namespace {
const uint32_t kCloseAt = CP_FOURCC("STOP");
void closeAtStop(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    collect(0, type, data, size, pipe);
    if (type == kCloseAt) CLS_PIPE_CLOSE(pipe);
}
}  // namespace

TEST_F(Server, DataProcedureClosingItsPipeMidBundleLeavesTheOthersServed)
{
    CLS_SERVER_SETTINGS set{};
    set.transports = CLS_SERVER_T_TCPIP;
    set.tcpPipes = 2;
    set.tcpPort = 8039;
    CLS_SERVER *s = CLS_SERVER_INIT(&set, closeAtStop, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(s, nullptr);
    const auto sp = pipesOf(s);
    CLS_PIPE *first = connectTo(sp[0]), *second = connectTo(sp[1]);
    first->flags |= CLS_PIPE_F_BUNDLING;
    const uint8_t m[4] = {1, 2, 3, 4};
    for (uint32_t type : {kCloseAt, CP_FOURCC("MSG1"), CP_FOURCC("MSG2")})
        ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(first), first, m, 4, type, 8192, 0));
    ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(second), second, m, 4, CP_FOURCC("MSG3"), 8192, 0));
    CLS_PROCESS_PIPE_OUT_PACKETS(first, nullptr, nullptr, 0);
    CLS_PROCESS_PIPE_OUT_PACKETS(second, nullptr, nullptr, 0);
    EXPECT_EQ(endOf(first)->writes, 1u);   // one bundle
    for (int i = 0; i < 5; i++) CLS_SERVER_IDLE(s);
    std::vector<uint32_t> types;
    for (const Message &d : gDelivered) types.push_back(d.type);
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<uint32_t>{CP_FOURCC("MSG3"), kCloseAt}));
    EXPECT_FALSE(CLS_PIPE_IS_OPEN(sp[0]));
    EXPECT_TRUE(CLS_PIPE_IS_OPEN(sp[1]));
    EXPECT_EQ(CLS_PAD_IN_QUEUE(sp[0]), nullptr);

    gDelivered.clear();   // the freed pipe serves the next connection
    CLS_PIPE *third = connectTo(sp[0]);
    ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(third), third, m, 4, CP_FOURCC("MSG4"), 8192, 0));
    CLS_PROCESS_PIPE_OUT_PACKETS(third, nullptr, nullptr, 0);
    for (int i = 0; i < 5; i++) CLS_SERVER_IDLE(s);
    ASSERT_EQ(gDelivered.size(), 1u);
    EXPECT_EQ(gDelivered[0].type, CP_FOURCC("MSG4"));
}

// A data procedure that kills its own server: the idle serving it ends at
// once, without touching the server or the pipes that went with it; the
// other servers are served at the next pass.
namespace {
CLS_SERVER *sToKill;
void killServerAtStop(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    collect(0, type, data, size, pipe);
    if (type != kCloseAt || !sToKill) return;
    CLS_SERVER *s = std::exchange(sToKill, nullptr);
    CLS_SERVER_KILL(s);
}
}  // namespace

TEST_F(Server, DataProcedureKillingItsServerEndsTheIdleAtOnce)
{
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "all servers idled" : "the server idled");
        TearDown();
        SetUp();
        CLS_SERVER_SETTINGS set{};
        set.transports = CLS_SERVER_T_TCPIP;
        set.tcpPipes = 3;
        set.tcpPort = 8039;
        CLS_SERVER *s = CLS_SERVER_INIT(&set, killServerAtStop, nullptr, nullptr, nullptr, 0);
        ASSERT_NE(s, nullptr);
        CLS_SERVER *other = make(1);
        ASSERT_NE(other, nullptr);
        sToKill = s;
        const uint8_t m[4] = {1, 2, 3, 4};
        const auto sp = pipesOf(s);
        for (size_t i = 0; i < sp.size(); i++) {
            CLS_PIPE *c = connectTo(sp[i]);
            ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(c), c, m, 4, i ? CP_FOURCC("MSG0") : kCloseAt, 8192, 0));
            CLS_PROCESS_PIPE_OUT_PACKETS(c, nullptr, nullptr, 0);
        }
        CLS_PIPE *toOther = connectTo(pipesOf(other)[0]);
        ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(toOther), toOther, m, 4, CP_FOURCC("OTHR"), 8192, 0));
        CLS_PROCESS_PIPE_OUT_PACKETS(toOther, nullptr, nullptr, 0);
        if (all) CLS_SERVERS_IDLE_ALL();
        else CLS_SERVER_IDLE(s);
        ASSERT_EQ(sToKill, nullptr);
        EXPECT_EQ(gCLSSE, other);
        ASSERT_EQ(gDelivered.size(), 1u);
        EXPECT_EQ(gDelivered[0].type, kCloseAt);
        for (int i = 0; i < 3; i++) CLS_SERVERS_IDLE_ALL();
        ASSERT_EQ(gDelivered.size(), 2u);
        EXPECT_EQ(gDelivered[1].type, CP_FOURCC("OTHR"));
    }
}
