// The file transfer manager's module and agents: its start and end, its
// settings, its texts, agents against real listeners on loopback (a
// scripted server of this test, or keld started with the file-transfer
// bit), the retries on an injected clock.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/ftm.h"
#include "app/ftmproto.h"
#include "comm/childpeer.h"
#include "comm/client.h"
#include "comm/pipe.h"
#include "comm/server.h"
#include "comm/tcp.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/objurl.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "keld_child.h"
#include "platform/ticks.h"
#include "ftm_fixture.h"
#include "support/support.h"

namespace {

// The time the injected clock answers. It stands still until a test moves it, so waits of many
// seconds pass at once.
CPT gNow;
bool gFakeClock;
uint32_t fakeClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = gNow;
    return 1;
}

// The port the module really listens on, taken from the server's first TCP/IP ear. Settings with
// port 0 leave the choice to the system, so the settings cannot tell it. Answers 0 without a
// module, a server or such an ear.
uint16_t listeningPort(const FTM_MOD *m)
{
    for (CLS_EAR *e = m && m->server ? m->server->ears : nullptr; e; e = reinterpret_cast<CLS_EAR *>(e->links.next))
        if (e->kind == CLS_PIPE_KIND_TCPIP) return e->port;
    return 0;
}

// Gives a test its own settings folder and a started network layer, but no module: the tests write
// their settings first and then start it, by start() or FTM_INIT.
struct Ftm : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        dir = TEST_TEMP_DIR("ftm");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        ASSERT_TRUE(CLS_INIT());
    }
    void TearDown() override
    {
        // The module goes before the network layer its server and agents run on. Some tests have
        // already ended it themselves, so this call must also stand a module that is gone.
        FTM_KILL();
        _CLS_KILL(0);
        for (pid_t p : children) KELD_TEST_STOP(p);
        // The clock source is process-wide; left in place, it would give later tests a time that
        // never moves.
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        gFakeClock = false;
        // Reading the filed messages also empties them, so the next test does not find this one's.
        TEST_FILED_MESSAGES();
        gSHELL_OPTIONS = {};
        TEST_RESET_CORE();
    }
    // Call this before start(), so that the module takes its times from the injected clock from
    // the beginning.
    void useFakeClock()
    {
        gNow = CPT{10, 0, 0, 0, 150000};
        CP_ASYNC_CLOCK_SET_SOURCE(fakeClock, 0);
        gFakeClock = true;
    }
    static bool pump(const std::function<bool()> &done, double seconds) { return FTM_TEST_PUMP(done, seconds); }
    // Starts the module listening on a port chosen now.
    FTM_MOD *start()
    {
        FTM_TEST_WRITE_SETTINGS(dir, 0);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // After a failed start the result is null, which the callers check.
        EXPECT_EQ(FTM_INIT(0, nullptr, 0), 1) << TEST_FILED_MESSAGES();
        return gFTM;
    }
    std::string dir;
    // Processes a test started. They are listed here so that TearDown stops them even when an
    // assertion ends the test early.
    std::vector<pid_t> children;
};

/* ---- the module -------------------------------------------------------------------- */

TEST_F(Ftm, DefaultsListenOn3900AndAStartTwiceChangesNothing)
{
    // Another process with the file-transfer bit may hold the port for a while.
    if (KELD_TEST_CONNECTS(FTM_DEFAULT_PORT)) GTEST_SKIP() << "port 3900 is taken on this machine";
    // The port was free a moment ago but may have been taken since. The filed message tells that
    // case, which skips the test, from a real failure.
    if (!FTM_INIT(0, nullptr, 0)) {
        const std::string log = TEST_FILED_MESSAGES();
        if (log.find("cannot listen on its TCP port") != std::string::npos) GTEST_SKIP() << "port 3900 was taken";
        FAIL() << log;
    }
    FTM_MOD *m = gFTM;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->prefs.server.transports, uint32_t(CLS_SERVER_T_TCPIP));
    EXPECT_EQ(m->prefs.server.tcpPipes, 20);
    EXPECT_EQ(m->prefs.autoRemove, 0);
    EXPECT_EQ(m->prefs.hours, 24);
    EXPECT_EQ(listeningPort(m), FTM_DEFAULT_PORT);
    EXPECT_TRUE(KELD_TEST_CONNECTS(FTM_DEFAULT_PORT));
    uint32_t pipes = 0;
    // The list holds the full 20 pipes of the settings right after the start; they are not made
    // one by one as clients come.
    for (CLS_PIPE *p = m->server->pipes; p; p = reinterpret_cast<CLS_PIPE *>(p->links.next)) pipes++;
    EXPECT_EQ(pipes, 20u);
    EXPECT_TRUE(KELD_TEST_EXISTS(dir + "/FTM Drop Folder"));
    EXPECT_NE(std::string(m->dropFolderUrl).find("FTM Drop Folder"), std::string::npos) << m->dropFolderUrl;
    // This read also empties the messages, which is what lets the check after the second start
    // prove that nothing was filed again.
    EXPECT_NE(TEST_FILED_MESSAGES().find("Running File Transfer Manager engine"), std::string::npos);

    const CLS_SERVER *server = m->server;
    // A second start answers 1 like the first, but keeps the same module and the same server.
    EXPECT_EQ(FTM_INIT(0, nullptr, 0), 1);
    EXPECT_EQ(gFTM, m);
    EXPECT_EQ(m->server, server);
    EXPECT_EQ(TEST_FILED_MESSAGES().find("Running"), std::string::npos) << "started once";

    uint8_t version[256];
    EXPECT_EQ(FTM_PROPERTY_GET(0, version), 1);
    EXPECT_EQ(FTM_TEST_TEXT(version), "V 1.2");
    // Property 0 is the version; 1 is not known and answers 0. After FTM_KILL even property 0
    // answers 0.
    EXPECT_EQ(FTM_PROPERTY_GET(1, version), 0);
    FTM_KILL();
    EXPECT_EQ(gFTM, nullptr);
    EXPECT_FALSE(KELD_TEST_CONNECTS(FTM_DEFAULT_PORT));
    EXPECT_EQ(FTM_PROPERTY_GET(0, version), 0);
}

TEST_F(Ftm, APortTakenFailsTheStartAndLeavesNothing)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The address still has port 0, so the system picks a free one. getsockname then writes the
    // chosen port back into it, in network byte order, hence the ntohs for the settings.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    FTM_TEST_WRITE_SETTINGS(dir, ntohs(a.sin_port));
    EXPECT_EQ(FTM_INIT(0, nullptr, 0), 0);
    EXPECT_EQ(gFTM, nullptr);
    // The failure comes after the server's making has begun, so the start has to take the server
    // down again as well as the module.
    EXPECT_EQ(gCLSSE, nullptr) << "no server left";
    EXPECT_NE(TEST_FILED_MESSAGES().find("cannot listen on its TCP port"), std::string::npos);
    close(fd);
    // Nothing was left behind that keeps the port: a start now succeeds.
    FTM_TEST_WRITE_SETTINGS(dir, 0);
    EXPECT_EQ(FTM_INIT(0, nullptr, 0), 1);
}

TEST_F(Ftm, SettingsAreReadBigEndianAndSavedWhole)
{
    // The load brings hours into range: the 60 written here comes back as FTM_HOURS_MAX.
    FTM_TEST_WRITE_SETTINGS(dir, 0, 1, 60);   // hours past the range
    ASSERT_EQ(FTM_INIT(0, nullptr, 0), 1);
    EXPECT_EQ(gFTM->prefs.autoRemove, 1);
    EXPECT_EQ(gFTM->prefs.hours, FTM_HOURS_MAX);
    // Two different bytes show the order: written the wrong way round, this would read back as
    // 0x0201. It also shows that saving writes the value as it stands, without the limit the load
    // applies.
    gFTM->prefs.hours = 0x0102;
    gFTM->prefs.server.tcpPipes = 7;
    ASSERT_EQ(FTM_PREFS_SAVE(), 1);
    const auto b = TEST_READ_FILE(dir + "/FTM Settings");
    // The file is the whole settings record: tcpPipes at byte 106, autoRemove at 312 and hours at
    // 314, so byte 313 between the last two belongs to neither.
    ASSERT_EQ(b.size(), 316u);
    EXPECT_EQ(CORE_GET_BE32(&b[0]), 2u);
    EXPECT_EQ(CORE_GET_BE16(&b[106]), 7);
    EXPECT_EQ(b[312], 1);
    EXPECT_EQ(CORE_GET_BE16(&b[314]), 0x0102);
    FTM_KILL();
    // Both work on the running module's settings, so without a module they answer 0.
    EXPECT_EQ(FTM_PREFS_SAVE(), 0);
    EXPECT_EQ(FTM_PREFS_LOAD(), 0);
}

TEST(FtmTexts, EnumerationsAsShown)
{
    struct Case {
        void (*fn)(uint32_t, uint8_t *);
        uint32_t value;
        const char *want;
    };
    // Values at and just past the ends of the ranges matter most here. Flags add up, so 3 gives
    // both texts with their trailing spaces; 0 gives a dash, while 4, with neither known bit,
    // gives an empty text.
    const Case cases[] = {
        {_FTM_FLAGS_TO_STRING, 0, "-"},
        {_FTM_FLAGS_TO_STRING, 1, "[DELETE] "},
        {_FTM_FLAGS_TO_STRING, 3, "[DELETE] [NO SUB TRANSFER] "},
        {_FTM_FLAGS_TO_STRING, 4, ""},
        {_FTM_PRIORITY_TO_STRING, 100, "Low"},
        {_FTM_PRIORITY_TO_STRING, 200, "Normal"},
        {_FTM_PRIORITY_TO_STRING, 300, "High"},
        {_FTM_PRIORITY_TO_STRING, 10000, "Sub Transfer"},
        {_FTM_PRIORITY_TO_STRING, 0, "???"},
        {_FTM_STATUS_TO_STRING, 0, "???"},
        {_FTM_STATUS_TO_STRING, 1, "Unresolved"},
        {_FTM_STATUS_TO_STRING, 2, "Initializing..."},
        {_FTM_STATUS_TO_STRING, 5, "Distributing..."},
        {_FTM_STATUS_TO_STRING, 6, "Distributed"},
        {_FTM_STATUS_TO_STRING, 7, "Done"},
        {_FTM_STATUS_TO_STRING, 11, "Failed"},
        {_FTM_STATUS_TO_STRING, 12, "Aborted"},
        {_FTM_STATUS_TO_STRING, 13, "???"},
        {_FTM_PATH_TYPE_TO_STRING, 0, "Illegal"},
        {_FTM_PATH_TYPE_TO_STRING, 2, "Shared"},
        {_FTM_PATH_TYPE_TO_STRING, 3, "Remote"},
        {_FTM_PATH_TYPE_TO_STRING, 4, "Illegal"},
        {_FTM_AGENT_STATUS_TO_STRING, 12, "No connection"},
        {_FTM_AGENT_STATUS_TO_STRING, 13, "No connection"},
        {_FTM_AGENT_STATUS_TO_STRING, 15, "Shaking hands..."},
        {_FTM_AGENT_STATUS_TO_STRING, 16, "OK"},
        {_FTM_AGENT_STATUS_TO_STRING, 18, "Connection failed!"},
        {_FTM_AGENT_STATUS_TO_STRING, 19, "Incompatible versions!"},
        {_FTM_AGENT_STATUS_TO_STRING, 20, "Connection closed"},
        {_FTM_AGENT_STATUS_TO_STRING, 21, "No connection"},
    };
    for (const Case &c : cases) {
        uint8_t t[256];
        // The filler makes a function that writes nothing fail: the length byte would then read
        // 0xEE, that is 238 characters of filler.
        memset(t, 0xEE, sizeof t);
        c.fn(c.value, t);
        EXPECT_EQ(FTM_TEST_TEXT(t), c.want) << c.value;
    }
    std::string longUrl(300, 'x');
    uint8_t t[256];
    _FTM_CPFSOBJURL_TO_STRING(longUrl.c_str(), t);
    // The length is a single byte, so the text is cut at 255. Stored unchecked, 300 would wrap
    // round to 44.
    EXPECT_EQ(t[0], 255);
}

TEST(FtmTexts, TheLowestNonZeroPathTypeWins)
{
    struct Case {
        uint32_t held, answer;
        int32_t takes;
    };
    const Case cases[] = {
        {0, 0, 1}, {0, 3, 1},                // a 0 held gives way to any answer
        {3, 1, 1}, {2, 1, 1},                // lower is better
        {1, 1, 0}, {2, 2, 0},                // a tie keeps the earlier holder
        {1, 2, 0}, {2, 3, 0}, {1, 0, 0},     // worse, or no answer
    };
    // A plain "lower wins" would let an answer of 0 beat a held 1; 0 means no answer and needs its
    // own rule on both sides.
    for (const Case &c : cases) EXPECT_EQ(_FTM_PATH_TYPE_TAKES_OVER(c.held, c.answer), c.takes) << c.held << " " << c.answer;
}

/* ---- agents ---------------------------------------------------------------------------- */

TEST_F(Ftm, AnUnreachableAgentIsTriedFourTimesThirtySecondsApart)
{
    // Retry waits run on this clock, while the pump's time limits run on the real one. Moving gNow
    // therefore passes the 30 seconds without the test waiting for them.
    useFakeClock();
    FTM_MOD *m = start();
    ASSERT_NE(m, nullptr);
    const uint16_t deadPort = KELD_TEST_FREE_PORT();   // nobody listens there
    const CLS_ADR adr = FTM_TEST_LOOPBACK(deadPort);
    FTM_AGENT *a = _FTM_AGENT_NEW(m, 7, TEST_PSTR("Nowhere"), &adr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(_FTM_IS_STABLE(m), 0) << "connecting";
    // Each round covers one wait. The count drops as the wait begins, so the first failed attempt
    // already leaves one retry fewer; in all there is one attempt more than FTM_AGENT_RETRIES.
    for (uint32_t retry = 1; retry <= FTM_AGENT_RETRIES; retry++) {
        SCOPED_TRACE(retry);
        ASSERT_TRUE(pump([&] { return a->status == FTM_AGENT_WAITING; }, 20)) << a->status;
        EXPECT_EQ(a->retriesLeft, FTM_AGENT_RETRIES - retry);
        // 29 seconds later it still waits; at 30 it tries again.
        CPT_ADD_SECONDS(&gNow, 29);
        // A condition that is never true just idles the module for 0.05 seconds, giving it the
        // chance to retry too early.
        pump([] { return false; }, 0.05);
        EXPECT_EQ(a->status, FTM_AGENT_WAITING);
        CPT_ADD_SECONDS(&gNow, 1);
        // Any status but waiting will do: in the last round the new attempt may already have
        // failed for good.
        ASSERT_TRUE(pump([&] { return a->status != FTM_AGENT_WAITING; }, 5));
    }
    ASSERT_TRUE(pump([&] { return a->status == FTM_AGENT_FAILED; }, 20)) << a->status;
    uint8_t t[256];
    _FTM_AGENT_STATUS_TO_STRING(a->status, t);
    EXPECT_EQ(FTM_TEST_TEXT(t), "Connection failed!");
    // An agent that has given up counts as settled, unlike one still connecting.
    EXPECT_EQ(_FTM_IS_STABLE(m), 1);
    // No more attempts however long one waits.
    CPT_ADD_SECONDS(&gNow, 600);
    pump([] { return false; }, 0.1);
    EXPECT_EQ(a->status, FTM_AGENT_FAILED);
    _FTM_AGENT_DISPOSE(m, 7);
    EXPECT_EQ(_FTM_AGENT_FIND_BY_ID(m, 7), nullptr);
}

// A scripted peer, this program run again: answers the agent information
// request with the version of KELD_FTM_PEER_VERSION, one byte short when
// KELD_FTM_PEER_SHORT is set.
CLS_SERVER *gPeer;
void peerData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    // The size and contents are checked before the reply is built. Other messages get no answer
    // and are just disposed of.
    if (type == FTM_REQUEST_AGENT_INFO && FTM_MSG_ACCEPT(type, data, size)) {
        FTM_MSG_REPLY_AGENT_INFO r;
        FTM_MSG_INIT(FTM_REPLY_AGENT_INFO, &r);
        r.version = uint16_t(std::atoi(std::getenv("KELD_FTM_PEER_VERSION")));
        FTM_PSTR_SET(r.machine, sizeof r.machine, TEST_PSTR("Peer Station"));
        strcpy(r.dropFolder, "[v=Peer][l=FTM Drop Folder]");
        const bool cut = std::getenv("KELD_FTM_PEER_SHORT") != nullptr;
        // One byte less than the record is enough to make the reply fail the receiver's check,
        // though its version is a good one.
        CLS_SERVER_SEND(gPeer, pipe, &r, FTM_REPLY_AGENT_INFO, cut ? sizeof r - 1 : sizeof r);
    }
    // The callback owns the data, so it is freed whether or not the message was answered.
    MEM_DISPOSE_PTR(&data);
}

// The DISABLED_ prefix keeps this out of normal runs; the parent test starts it by name. The
// variable keeps it from serving for two minutes when someone runs the disabled tests by hand.
TEST(FtmPeer, DISABLED_Serve)
{
    if (!std::getenv("KELD_FTM_PEER")) GTEST_SKIP();
    TEST_RESET_CORE();
    SMPTE_SET_FORMAT(SMPTE_F_25);
    ASSERT_TRUE(CLS_INIT());
    CLS_SERVER_SETTINGS s{};
    s.transports = CLS_SERVER_T_TCPIP;
    s.tcpPipes = 2;
    gPeer = CLS_SERVER_INIT(&s, peerData, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(gPeer, nullptr);
    // The settings leave the port at 0, so there is a number to print only once the ear is
    // listening; the ears get their idle round first.
    CLS_EARS_IDLE(&gPeer->ears);
    // The leading newline sets the port apart from what the test framework has printed on the
    // line. The flush matters because output that does not go to a terminal is held back, and the
    // parent waits for the number.
    std::printf("\nPORT %d\n", int(gPeer->ears ? gPeer->ears->port : 0));
    std::fflush(stdout);
    const double end = PLAT_SECONDS() + 120;
    // Ends after 120 seconds or once the parent is gone, so a crashed test run leaves no peer
    // behind.
    while (PLAT_SECONDS() < end && TEST_CHILD_PEER_PARENT_THERE()) {
        CLS_SERVER_IDLE(gPeer);
        _OT_IDLE(0);
        _CLS_WAIT(2);
    }
    CLS_SERVER_KILL(gPeer);
    _CLS_KILL(0);
    // Leaves at once, without the test framework's closing report or the destructors of static
    // objects.
    std::_Exit(0);
}

TEST_F(Ftm, TheAgentInformationReplyDecidesTheStatus)
{
    struct Case {
        const char *what;
        const char *version;
        bool shortReply;
        uint32_t status;
        const char *name;
    };
    const Case cases[] = {
        {"version 2: ready", "2", false, FTM_AGENT_READY, "Peer Station"},
        {"version 1: incompatible", "1", false, FTM_AGENT_INCOMPATIBLE, "Peer Station"},
        {"a short reply is ignored", "2", true, FTM_AGENT_HANDSHAKE, "Given Name"},
    };
    FTM_MOD *m = start();
    ASSERT_NE(m, nullptr);
    uint32_t id = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> env = {std::string("KELD_FTM_PEER_VERSION=") + c.version};
        if (c.shortReply) env.push_back("KELD_FTM_PEER_SHORT=1");
        TEST_CHILD_PEER peer("app_tests", "FtmPeer.DISABLED_Serve", "KELD_FTM_PEER", env);
        ASSERT_NE(peer.port, 0);
        const CLS_ADR adr = FTM_TEST_LOOPBACK(peer.port);
        FTM_AGENT *a = _FTM_AGENT_NEW(m, id, TEST_PSTR("Given Name"), &adr);
        ASSERT_TRUE(pump([&] { return a->status != FTM_AGENT_CONNECTING; }, 20));
        // The short reply must leave the status alone, so half a second of nothing is what is
        // expected there; the other cases may take up to 20. The result is not looked at, as the
        // status check below decides.
        pump([&] { return a->status != FTM_AGENT_HANDSHAKE; }, c.shortReply ? 0.5 : 20);
        EXPECT_EQ(a->status, c.status);
        // An accepted reply puts the peer's machine name in place of the given one, even when its
        // version is refused. A reply that was not accepted leaves the given name.
        EXPECT_EQ(FTM_TEST_TEXT(a->name), c.name);
        if (c.status == FTM_AGENT_READY) {
            EXPECT_STREQ(a->dropFolder, "[v=Peer][l=FTM Drop Folder]");
        }
        if (c.shortReply) {
            EXPECT_NE(TEST_FILED_MESSAGES().find("Message refused"), std::string::npos);
            EXPECT_EQ(_FTM_IS_STABLE(m), 0) << "still shaking hands";
        }
        if (c.status == FTM_AGENT_INCOMPATIBLE) {
            uint8_t t[256];
            _FTM_AGENT_STATUS_TO_STRING(a->status, t);
            EXPECT_EQ(FTM_TEST_TEXT(t), "Incompatible versions!");
            // The reply sets the status, but the client is closed in the module's next idle round
            // and not while the reply is being handled.
            FTM_IDLE();
            EXPECT_EQ(a->client, nullptr) << "closed at the next idle";
            EXPECT_EQ(a->status, FTM_AGENT_INCOMPATIBLE);
            // The 1 is the record's id, not the agent's. The one agent there is not ready, so
            // nobody is asked and the answer is 0.
            EXPECT_EQ(_FTM_AGENT_REQUEST_OBJECT_PATH(m, 1, "[f=a]", "[f=b]", 0), 0u) << "never used";
        }
        // Disposed of before the next case, so that the module's state there depends on that
        // case's agent alone.
        _FTM_AGENT_DISPOSE(m, id++);
    }
}

TEST_F(Ftm, TheServerAnswersOnlyItsPeersAndRefusesBrokenRequests)
{
    FTM_MOD *m = start();
    ASSERT_NE(m, nullptr);
    // A request from a foreign address is not answered.
    EXPECT_EQ(_FTM_PEER_ALLOWED(m, 0x7F000001), 1);
    EXPECT_EQ(_FTM_PEER_ALLOWED(m, 0x0A636363), 0);
    TEST_WRITE_FILE(dir + "/FTM Peers", {'1', '0', '.', '9', '9', '.', '9', '9', '.', '9', '9', '\n', 'x', '\n'});
    // Loading the settings reads the peers file again while the module runs. The line "x" is
    // reported and passed over; the good line before it still counts and the load succeeds.
    ASSERT_EQ(FTM_PREFS_LOAD(), 1);
    EXPECT_EQ(_FTM_PEER_ALLOWED(m, 0x0A636363), 1);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Not an IPv4 address"), std::string::npos);
    // Over loopback a broken request is dropped, a good one answered.
    FTM_TEST_HEARD heard;
    CLS_CLIENT *c = FTM_TEST_CLIENT(&heard);
    ASSERT_NE(c, nullptr);
    CLS_ADR adr = FTM_TEST_LOOPBACK(listeningPort(m));
    ASSERT_TRUE(CLS_CLIENT_OPEN(c, &adr));
    FTM_MSG_REQUEST_OBJECT_PATH q;
    FTM_MSG_INIT(FTM_REQUEST_OBJECT_PATH, &q);
    q.recordId = 0x80000007;
    // The size is right this time but the text has no ending zero, so it is the check of the
    // contents that must refuse it.
    memset(q.source, 'a', sizeof q.source);   // no end
    CLS_CLIENT_SEND(c, &q, FTM_REQUEST_OBJECT_PATH, sizeof q);
    FTM_MSG_REQUEST_AGENT_INFO info;
    FTM_MSG_INIT(FTM_REQUEST_AGENT_INFO, &info);
    CLS_CLIENT_SEND(c, &info, FTM_REQUEST_AGENT_INFO, sizeof info - 4);   // short
    FTM_MSG_CLIENT_INFO ci;
    FTM_MSG_INIT(FTM_CLIENT_INFO, &ci);
    FTM_PSTR_SET(ci.machine, sizeof ci.machine, TEST_PSTR("Client C"));
    ci.instance = 42;
    CLS_CLIENT_SEND(c, &ci, FTM_CLIENT_INFO, sizeof ci);
    // The pump idles the module's side only; this client is the test's own and has to be idled in
    // the condition.
    ASSERT_TRUE(pump([&] {
        CLS_CLIENT_IDLE(c);
        return !heard.empty();
    }, 20));
    // A wrongly sent answer could still be on its way, so the count of one is checked only after
    // another 0.2 seconds.
    pump([&] { CLS_CLIENT_IDLE(c); return false; }, 0.2);
    ASSERT_EQ(heard.size(), 1u) << "only the good request is answered";
    EXPECT_EQ(heard[0].first, FTM_REPLY_CLIENT_INFO);
    ASSERT_EQ(m->connections.size(), 1u);
    EXPECT_EQ(m->connections[0].kind, FTM_CONN_USER);
    const uint32_t instance = m->connections[0].instance;
    EXPECT_EQ(instance, 42u);
    EXPECT_EQ(FTM_TEST_TEXT(m->connections[0].name), "Client C");
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("FTM_REQUEST_OBJECT_PATH"), std::string::npos) << log;
    EXPECT_NE(log.find("FTM_REQUEST_AGENT_INFO"), std::string::npos) << log;
    // The server goes first: closing a client waits for a server that answers.
    FTM_KILL();
    EXPECT_TRUE(pump([&] {
        CLS_CLIENT_IDLE(c);
        return !CLS_PIPE_IS_OPEN(c->pipe);
    }, 20));
    CLS_CLIENT_KILL(c);
}

// Another station: keld with the file-transfer bit (no access manager),
// its server on a port chosen now. Our agent, which proved nobody there,
// becomes ready, but learns neither the machine nor its drop folder, and
// a path request comes back with every path illegal.
TEST_F(Ftm, AnotherStationAnswersAsAnAgentButTellsNothingBeforeALogon)
{
    const std::string other = dir + "/other";
    const uint16_t port = KELD_TEST_FREE_PORT();
    KELD_TEST_WRITE_SETUP(other, KELD_TEST_FREE_PORT());
    FTM_TEST_WRITE_SETTINGS(other, port);
    // Listed before the wait for its port, so that the process is stopped even if it never
    // listens.
    children.push_back(KELD_TEST_START(other, dir + "/other.err", {"--mask", "0x200"}));
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_CONNECTS(port); }, 30)) << "the other station does not listen";
    EXPECT_TRUE(KELD_TEST_EXISTS(other + "/FTM Drop Folder"));

    FTM_MOD *m = start();
    ASSERT_NE(m, nullptr);
    std::vector<FTM_MSG_REPLY_OBJECT_PATH> paths;
    // The hook is a plain function pointer, so its lambda cannot capture paths; it reaches them
    // through this static pointer.
    static std::vector<FTM_MSG_REPLY_OBJECT_PATH> *sPaths;
    sPaths = &paths;
    gFTM_AGENT_REPLY = [](FTM_AGENT *, uint32_t code, const void *msg) {
        if (code == FTM_REPLY_OBJECT_PATH) sPaths->push_back(*static_cast<const FTM_MSG_REPLY_OBJECT_PATH *>(msg));
    };
    const CLS_ADR adr = FTM_TEST_LOOPBACK(port);
    FTM_AGENT *a = _FTM_AGENT_NEW(m, 3, TEST_PSTR("Other"), &adr);
    ASSERT_TRUE(pump([&] { return a->status == FTM_AGENT_READY; }, 30)) << a->status;
    EXPECT_EQ(FTM_TEST_TEXT(a->name), "Other");
    EXPECT_STREQ(a->dropFolder, "");

    // A folder of this machine and an address on a share of another.
    CP_FSSPEC spec;
    ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &spec, 1), 0);
    char local[OBJURL_SIZE];
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, local, 0));
    const char *remote = "[h=far.example][s=Media][f=clip.mov]";
    uint32_t second = 9;
    // The same address resolved in this process is local, and the other station runs on this
    // machine too. The illegal answer below therefore means it withholds the type, not that the
    // folder cannot be found.
    EXPECT_EQ(_FTM_RESOLVE_OBJECT_PATH(local, &second), uint32_t(FTM_PATH_LOCAL)) << "as it would be told";
    EXPECT_EQ(_FTM_AGENT_REQUEST_OBJECT_PATH(m, 0x80000007, local, remote, FTM_FLAG_DELETE), 1u);
    ASSERT_TRUE(pump([&] { return !paths.empty(); }, 20));
    const FTM_MSG_REPLY_OBJECT_PATH r = paths[0];
    const uint32_t recordId = r.recordId, sourceType = r.sourceType, destType = r.destType,
                   sourceSecond = r.sourceSecond;
    // The id has its top bit set, so it comes back right only if it is carried as an unsigned
    // 32-bit number in both directions.
    EXPECT_EQ(recordId, 0x80000007u);
    EXPECT_EQ(sourceType, uint32_t(FTM_PATH_ILLEGAL));
    EXPECT_EQ(destType, uint32_t(FTM_PATH_ILLEGAL));
    EXPECT_EQ(sourceSecond, 0u);
    // The hook writes into paths, which ends with this test, so it is taken away before that.
    gFTM_AGENT_REPLY = nullptr;
}

}   // namespace
