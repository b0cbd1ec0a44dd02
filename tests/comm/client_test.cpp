// Clients over the memory transport: a far pipe plays the server and
// answers whenever the client writes.
#include <gtest/gtest.h>

#include "comm/client.h"
#include "core/resources.h"
#include "core/strings.h"
#include "core/types.h"
#include "keld_paths.h"
#include "support/pstr.h"
#include "memlink.h"

using namespace memlink;

namespace {
// kAns1 and kAns2 are the reply types a request accepts; kOther is a type no request here asks
// for.
const uint32_t kReq = CP_FOURCC("REQ "), kAns1 = CP_FOURCC("ANS1"), kAns2 = CP_FOURCC("ANS2"),
               kOther = CP_FOURCC("OTHR");

std::vector<Message> sFar;
CLS_PIPE *sFarPipe;
bool sAnswer = true;
// Plays the server's data procedure. It owns data, so it copies the bytes before freeing the
// block. A request is answered with kOther first and kAns2 second, which makes the client step
// over a message it did not ask for. The third value noted in sFar tells a null block from an
// empty one.
void farData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    const auto *b = static_cast<const uint8_t *>(data);
    sFar.push_back({type, b ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>(), !data});
    MEM_DISPOSE_PTR(&data);
    if (type == kReq && sAnswer) {
        const uint8_t other[3] = {1, 2, 3}, reply[5] = {9, 8, 7, 6, 5};
        CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(pipe), pipe, other, 3, kOther, pipe->maxPacket, 0);
        CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(pipe), pipe, reply, 5, kAns2, pipe->maxPacket, 0);
    }
}
// Replies queued by farData may need another turn to leave, so the pipe is worked until it reports
// nothing done. The limit of 20 turns keeps a pipe that stays busy from hanging the test.
void farTurn()
{
    for (int i = 0; i < 20; i++)
        if (!CLS_PROCESS_PIPE_PACKETS(sFarPipe, farData, nullptr, 0)) break;
}

std::vector<uint16_t> sClientStatus;
void clientStatus(CLS_PIPE *, uint16_t code, uintptr_t) { sClientStatus.push_back(code); }

struct Client : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        // The clock stands still at 10:00 unless a test moves gNow, so time differences come out
        // exact.
        gNow = CPT{10, 0, 0, 0, 150000};
        CP_ASYNC_CLOCK_SET_SOURCE(clock, 0);
        gDelivered.clear();
        sFar.clear();
        sClientStatus.clear();
        sAnswer = true;
        ASSERT_TRUE(CLS_INIT());
        // The former transport is kept so that TearDown can put it back for later tests.
        old = CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_TCPIP, &kTransport);
        CLS_ADR_INIT(&adr);
        adr.kind = CLS_ADR_KIND_TCPIP;
        adr.host[0] = 1;
        adr.host[1] = 'x';
        adr.resolved = 1;
        adr.ip[0] = 0x7F000001;
        far = sFarPipe = CLS_PIPE_NEW(&farList, CLS_PIPE_KIND_TCPIP, nullptr, 0, 0, 0);
        ASSERT_NE(far, nullptr);
        far->flags |= CLS_PIPE_F_SERVER;
    }
    // Clients and far pipes go first, while the memory transport they were opened with is still
    // installed. Both loops take the head of a list and end only because each kill unlinks it.
    void TearDown() override
    {
        while (gCLSC) CLS_CLIENT_KILL(gCLSC);
        while (farList) CLS_PIPE_KILL(farList, &farList);
        CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_TCPIP, old);
        _CLS_KILL(0);
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
    }
    // Opens a client and ties its pipe to the far one. Setting afterWrite makes the far side run
    // inside the client's own write, so a blocking request finds its reply without a second
    // thread. Pass nullptr for a client without a data procedure.
    CLS_CLIENT *connect(CLS_DATAPROC data = collect)
    {
        CLS_CLIENT *c = CLS_CLIENT_INIT(data, nullptr, clientStatus, 0);
        EXPECT_TRUE(CLS_CLIENT_OPEN(c, &adr));
        join(c->pipe, far);
        endOf(c->pipe)->afterWrite = farTurn;
        return c;
    }
    CLS_ADR adr;
    CLS_PIPE *farList = nullptr;
    CLS_PIPE *far = nullptr;
    const CLS_PIPE_TRANSPORT *old = nullptr;
};
}  // namespace

TEST_F(Client, SyncRetrieveTakesTheSecondReplyTypeAndPassesOthersOn)
{
    CLS_CLIENT *c = connect();
    EXPECT_TRUE(c->pipe->flags & CLS_PIPE_F_POLLING);
    const uint8_t req[4] = {1, 2, 3, 4};
    // Starts at 9, a value the call does not return, so the check for 0 proves that it was
    // written.
    uint8_t timedOut = 9;
    uint32_t type = 0;
    void *reply = CLS_CLIENT_SYNC_RETRIEVE(c, kReq, req, 4, kAns1, kAns2, &timedOut, &type);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(MEM_GET_SIZE_PTR(reply), 5u);
    EXPECT_EQ(static_cast<uint8_t *>(reply)[0], 9);
    EXPECT_EQ(type, kAns2);
    EXPECT_EQ(timedOut, 0);
    MEM_DISPOSE_PTR(&reply);
    ASSERT_EQ(gDelivered.size(), 1u);   // the third type went to the data procedure
    EXPECT_EQ(gDelivered[0].type, kOther);
    // No request is left waiting for a reply on the pipe.
    EXPECT_EQ(c->pipe->chainCount, 0u);
}

TEST_F(Client, SyncRetrieveOfflineSendsNothing)
{
    // The client is never opened, so it has no pipe. Being offline is not reported as a timeout:
    // the reply is null and timedOut is 0.
    CLS_CLIENT *c = CLS_CLIENT_INIT(collect, nullptr, nullptr, 0);
    uint8_t timedOut = 9;
    uint32_t type = 0;
    EXPECT_EQ(CLS_CLIENT_SYNC_RETRIEVE(c, kReq, "x", 1, kAns1, kAns2, &timedOut, &type), nullptr);
    EXPECT_EQ(timedOut, 0);
    EXPECT_EQ(type, CLS_PAD_TYPE_CONFIG);   // 'NILL'
    EXPECT_FALSE(CLS_CLIENT_SEND(c, "x", kReq, 1));
    EXPECT_EQ(c->pipe, nullptr);
}

TEST_F(Client, SyncRetrieveWithoutAReplyTimesOut)
{
    // The message text checked below comes from these resources.
    ASSERT_EQ(CP_RES_LOAD_FOLDER(KELD_SOURCE_DIR "/resources"), 1);
    CLS_CLIENT *c = connect();
    // The far side still records the request but sends nothing back.
    sAnswer = false;
    endOf(c->pipe)->secondsPerIdle = 1;
    uint8_t timedOut = 0;
    uint32_t type = 0;
    // The result is dropped on purpose, so that messages filed earlier do not count in the log
    // read below.
    TEST_FILED_MESSAGES();
    EXPECT_EQ(CLS_CLIENT_SYNC_RETRIEVE_EXTENDED(c, kReq, "x", 1, kAns1, kAns2, &timedOut, &type, 5, 0), nullptr);
    EXPECT_EQ(timedOut, 1);
    // The user is told in words of the application's own.
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find(pstr(GETRESSTR(CLS_CLIENT_STRINGS, CLS_CLIENT_STR_NO_REPLY))), std::string::npos) << log;
    // An empty text would be found in any log, so the check above means something only if this one
    // holds.
    EXPECT_NE(pstr(GETRESSTR(CLS_CLIENT_STRINGS, CLS_CLIENT_STR_NO_REPLY)), "");
    EXPECT_EQ(c->pipe->chainCount, 0u);
    // The request did go out, and it was not sent again while waiting.
    ASSERT_EQ(sFar.size(), 1u);
    EXPECT_EQ(sFar[0].type, kReq);
}

TEST_F(Client, CloseDeliversEveryQueuedMessageFirst)
{
    CLS_CLIENT *c = connect();
    // Each message has its own pattern number, so a lost, repeated or reordered one shows in the
    // comparison after the close.
    for (uint32_t i = 0; i < 50; i++) {
        const auto m = pattern(300, i + 1);
        ASSERT_TRUE(CLS_CLIENT_SEND(c, m.data(), CP_FOURCC("MSG "), 300));
    }
    CLS_CLIENT_CLOSE(c);
    EXPECT_EQ(c->pipe, nullptr);
    ASSERT_EQ(sFar.size(), 50u);
    for (uint32_t i = 0; i < 50; i++) EXPECT_EQ(sFar[i].data, pattern(300, i + 1));
    EXPECT_FALSE(CLS_CLIENT_IS_ONLINE(c));
}

TEST_F(Client, ServerClockTwoSecondsAheadShowsInItsTime)
{
    CLS_CLIENT *c = connect();
    // A poll reply carries two times of 8 bytes: the client's own at 0 and the server's at 8, both
    // byte-swapped for the wire. With the clock standing still the trip takes no time, so the
    // whole difference is the server's lead of two seconds.
    std::vector<uint8_t> d(16);
    CPT first = gNow, second = gNow;
    CPT_ADD_SECONDS(&second, 2);
    CPT_SWIXEL(&first);
    CPT_SWIXEL(&second);
    std::memcpy(&d[0], &first, 8);
    std::memcpy(&d[8], &second, 8);
    auto bytes = wireHeader(CLS_PAD_TYPE_POLL, CLS_PAD_F_POLL_REPLY, 16, 16, 1, 1);
    bytes.insert(bytes.end(), d.begin(), d.end());
    // The reply goes straight into the client's incoming bytes, past the far pipe; the next idle
    // reads it.
    auto &in = endOf(c->pipe)->in;
    in.insert(in.end(), bytes.begin(), bytes.end());
    CLS_CLIENT_IDLE(c);
    EXPECT_NE(std::find(sClientStatus.begin(), sClientStatus.end(), CLS_PIPE_S_SERVER_TIME), sClientStatus.end());
    CPT t = CLS_CLIENT_GET_SERVER_TIME(c, nullptr), expect = gNow;
    CPT_ADD_SECONDS(&expect, 2);
    CPD diff{};
    CPT_COMPARE(&t, &expect, &diff);
    EXPECT_LE(CPD_TO_FRAMES(&diff), 1u);
    // A server behind us.
    second = gNow;
    CPT_ADD_SECONDS(&gNow, 3);
    CPT late = second;
    CPT_ADD_SECONDS(&late, 2);   // 1 s behind
    first = gNow;
    CPT_SWIXEL(&first);
    CPT_SWIXEL(&late);
    std::memcpy(&d[0], &first, 8);
    std::memcpy(&d[8], &late, 8);
    bytes = wireHeader(CLS_PAD_TYPE_POLL, CLS_PAD_F_POLL_REPLY, 16, 16, 1, 1);
    bytes.insert(bytes.end(), d.begin(), d.end());
    in.insert(in.end(), bytes.begin(), bytes.end());
    CLS_CLIENT_IDLE(c);
    t = CLS_CLIENT_GET_SERVER_TIME(c, nullptr);
    expect = gNow;
    // 25 frames are one second in the format chosen by SetUp.
    CPT_SUB_FRAMES(&expect, 25);
    CPT_COMPARE(&t, &expect, &diff);
    EXPECT_LE(CPD_TO_FRAMES(&diff), 1u);
}

TEST_F(Client, WithoutDataProcedureMessagesAreDropped)
{
    CLS_CLIENT *c = connect(nullptr);
    const auto m = pattern(5000);
    ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(far), far, m.data(), 5000, kOther, 8192, 0));
    // The two ends take turns: the far pipe sends what it has queued, then the client reads it.
    for (int i = 0; i < 10; i++) {
        CLS_PROCESS_PIPE_PACKETS(far, farData, nullptr, 0);
        CLS_CLIENT_IDLE(c);
    }
    EXPECT_EQ(c->pipe->inQueue, nullptr);
    EXPECT_TRUE(gDelivered.empty());
}

TEST_F(Client, AnswersTheServersConfiguration)
{
    CLS_CLIENT *c = connect();
    // The 1 and the 45 are the values that must turn up in the client's pipe as message
    // compression and poll interval.
    ASSERT_TRUE(CLS_PAD_QUEUE_CONFIG(far, 0, 0, 1, 0, 45, 0));
    for (int i = 0; i < 10; i++) {
        CLS_PROCESS_PIPE_PACKETS(far, farData, nullptr, 0);
        CLS_CLIENT_IDLE(c);
    }
    EXPECT_NE(std::find(sClientStatus.begin(), sClientStatus.end(), CLS_PIPE_S_PEER_CONFIG), sClientStatus.end());
    EXPECT_EQ((c->pipe->flags & CLS_PIPE_F_MSG_COMP_MASK) >> CLS_PIPE_F_MSG_COMP_SHIFT, 1u);
    EXPECT_EQ(c->pipe->pollInterval, 45u);
    EXPECT_EQ(far->peerPlatform, CLS_PAD_PLATFORM_MAC);   // the client's configuration arrived
    EXPECT_TRUE(far->flags & CLS_PIPE_F_BUNDLING);
}

// A data procedure that closes or kills its client at one message of a
// bundle: the rest of the bundle goes with the pipe, and the client's idle
// comes back without touching the freed pipe.
namespace {
CLS_CLIENT *sStopping;
bool sKillClient, sClientStopped;
// The message is recorded first, because the pipe handed to collect goes away with the close or
// kill. The flag is set before that call, so a delivery made from inside it cannot stop the client
// a second time.
void stopClient(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    collect(0, type, data, size, pipe);
    if (type != kOther || sClientStopped) return;
    sClientStopped = true;
    if (sKillClient) CLS_CLIENT_KILL(sStopping);
    else CLS_CLIENT_CLOSE(sStopping);
}
}  // namespace

TEST_F(Client, DataProcedureClosingOrKillingItsClientMidBundleGetsNothingMore)
{
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "killed" : "closed");
        // The fixture has already run SetUp once. Running both again gives each round a new far
        // pipe and an empty delivery list.
        TearDown();
        SetUp();
        sKillClient = kill;
        sClientStopped = false;
        CLS_CLIENT *c = sStopping = connect(stopClient);
        // Switched on by hand, so that the three small messages can share one packet and two are
        // still unread when the first stops the client.
        far->flags |= CLS_PIPE_F_BUNDLING;
        const uint8_t m[4] = {1, 2, 3, 4};
        for (uint32_t type : {kOther, kAns1, kAns2})
            ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(far), far, m, 4, type, far->maxPacket, 0));
        // The loop ends as soon as the client is stopped: after a kill, c points to freed memory
        // and must not be idled again.
        for (int i = 0; i < 10 && !sClientStopped; i++) {
            CLS_PROCESS_PIPE_PACKETS(far, farData, nullptr, 0);
            CLS_CLIENT_IDLE(c);
        }
        ASSERT_TRUE(sClientStopped);
        ASSERT_EQ(gDelivered.size(), 1u);
        EXPECT_EQ(gDelivered[0].type, kOther);
        // A killed client can be checked only through the global list, while a closed one still
        // exists and just has no pipe.
        if (kill) {
            EXPECT_EQ(gCLSC, nullptr);
        } else {
            EXPECT_EQ(c->pipe, nullptr);
            EXPECT_FALSE(CLS_CLIENT_IS_ONLINE(c));
        }
    }
}
