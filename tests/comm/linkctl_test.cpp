// Link control over the memory link on an injected clock: polls and the
// server's clock, keep-alive close and reconnect, the configuration rules,
// private messages, the reset; and the local channel between two processes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "comm/localchan.h"
#include "core/appleevents.h"
#include "core/byteorder.h"
#include "core/shell.h"
#include "core/types.h"
#include "memlink.h"

using namespace memlink;

namespace {
using LinkControl = ::memlink::Link;

// A configuration packet as a peer sends it, built from the table.
std::vector<uint8_t> configBytes(uint16_t version, uint16_t msgCompression, uint32_t maxPacket, uint32_t psnHigh = 0,
                                 uint32_t psnLow = 0, uint32_t handle = 0, uint32_t poll = 0)
{
    std::vector<uint8_t> d(40, 0);
    CORE_PUT_BE16(&d[0], version);
    CORE_PUT_BE16(&d[2], 1);   // file compression
    CORE_PUT_BE16(&d[6], msgCompression);
    CORE_PUT_BE16(&d[8], 1);   // message enciphering
    CORE_PUT_BE32(&d[12], CLS_PAD_PLATFORM_MAC);
    CORE_PUT_BE32(&d[20], poll);
    CORE_PUT_BE32(&d[24], maxPacket);
    CORE_PUT_BE32(&d[28], psnLow);
    CORE_PUT_BE32(&d[32], psnHigh);
    CORE_PUT_BE32(&d[36], handle);
    auto bytes = wireHeader(CLS_PAD_TYPE_CONFIG, CLS_PAD_F_CONFIG, 40, 40, 1, 1);
    bytes.insert(bytes.end(), d.begin(), d.end());
    return bytes;
}

void inject(CLS_PIPE *p, const std::vector<uint8_t> &bytes)
{
    auto &in = endOf(p)->in;
    in.insert(in.end(), bytes.begin(), bytes.end());
}
}  // namespace

TEST_F(LinkControl, ConfigurationPacketBytesMatchTheTable)
{
    ASSERT_TRUE(CLS_PAD_QUEUE_CONFIG(server, 2, 1, 1, 0, 45, 0));
    CLS_PACKET *p = CLS_PAD_OUT_QUEUE(server);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->head.flags, uint32_t(CLS_PAD_F_CONFIG));
    EXPECT_EQ(p->head.type, CLS_PAD_TYPE_CONFIG);
    const uint32_t hw = CLS_GET_HARDWARE_ADR(nullptr);
    char cmd[400];
    std::snprintf(cmd, sizeof cmd,
                  "python3 -c \"import struct,sys;sys.stdout.write(struct.pack('>HHHHHH4sIIIIII',5,2,1,1,0,0,"
                  "b'MAC ',%u,45,8192,0,0,0).hex())\"",
                  hw);
    FILE *f = popen(cmd, "r");
    ASSERT_NE(f, nullptr);
    char out[200] = {0};
    const bool got = fgets(out, sizeof out, f) != nullptr;
    pclose(f);
    if (!got) GTEST_SKIP() << "python3 missing";
    std::string mine;
    for (uint32_t i = 0; i < 40; i++) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", CLS_PAD_DATA(p)[i]);
        mine += b;
    }
    EXPECT_EQ(mine, out);
}

TEST_F(LinkControl, ClientLearnsAServerClockTwoSecondsAhead)
{
    client->flags |= CLS_PIPE_F_POLLING;
    CPT sent = gNow;
    CLS_PROCESS_PIPE_PACKETS(client, collect, nullptr, 0);   // the first poll goes at once
    ASSERT_FALSE(endOf(server)->in.empty());
    endOf(server)->in.clear();
    advance(1);   // one second there and back
    // The server answered half-way, its clock 2 s ahead of ours.
    CPT answer = sent;
    CPT_ADD_FRAMES(&answer, 25 / 2);
    CPT_ADD_SECONDS(&answer, 2);
    std::vector<uint8_t> d(16);
    CPT a = sent, b = answer;
    CPT_SWIXEL(&a);
    CPT_SWIXEL(&b);
    std::memcpy(&d[0], &a, 8);
    std::memcpy(&d[8], &b, 8);
    auto bytes = wireHeader(CLS_PAD_TYPE_POLL, CLS_PAD_F_POLL_REPLY, 16, 16, 1, 1);
    bytes.insert(bytes.end(), d.begin(), d.end());
    inject(client, bytes);
    CLS_PROCESS_PIPE_PACKETS(client, collect, nullptr, 0);
    EXPECT_TRUE(sawStatus(client, CLS_PIPE_S_SERVER_TIME));
    EXPECT_TRUE(client->flags & CLS_PIPE_F_POLL_ANSWERED);
    CPT expect = gNow;
    CPT_ADD_SECONDS(&expect, 2);
    CPD diff{};
    CPT_COMPARE(&gSRV_TIME, &expect, &diff);
    EXPECT_LE(CPD_TO_FRAMES(&diff), 1u);
    EXPECT_TRUE(gDelivered.empty());   // polls never reach the owner
}

TEST_F(LinkControl, PollExchangeBetweenTheTwoSides)
{
    server->flags |= CLS_PIPE_F_POLLING;
    pump();
    // server request -> client reply -> server reply -> client measures
    EXPECT_TRUE(sawStatus(client, CLS_PIPE_S_SERVER_TIME));
    EXPECT_TRUE(server->flags & CLS_PIPE_F_POLL_ANSWERED);
    EXPECT_TRUE(gDelivered.empty());
}

TEST_F(LinkControl, SilentPeerIsPolledClosedAndReopened)
{
    client->flags |= CLS_PIPE_F_POLLING | CLS_PIPE_F_RECONNECT;
    CLS_PROCESS_PIPE_PACKETS(client, collect, nullptr, 0);   // polls at once
    EXPECT_EQ(client->pollOutstanding, 1);
    advance(59);
    CLS_PROCESS_PIPE_PACKETS(client, collect, nullptr, 0);
    EXPECT_TRUE(CLS_PIPE_IS_OPEN(client));
    advance(2);
    CLS_PROCESS_PIPE_PACKETS(client, collect, nullptr, 0);   // nothing came for a whole interval
    EXPECT_FALSE(CLS_PIPE_IS_OPEN(client));
    EXPECT_TRUE(sawStatus(client, CLS_PIPE_S_CLOSED));
    advance(9);
    CLS_PIPE_IDLE(client);
    EXPECT_FALSE(CLS_PIPE_IS_OPEN(client));
    advance(2);
    CLS_PIPE_IDLE(client);
    EXPECT_TRUE(CLS_PIPE_IS_OPEN(client));
    EXPECT_TRUE(sawStatus(client, CLS_PIPE_S_REOPENED));
}

TEST_F(LinkControl, ConfigurationRules)
{
    struct Case {
        const char *what;
        uint16_t version;
        uint32_t maxPacket;
        bool bundling;
        uint32_t expectMax;
    };
    const Case cases[] = {
        {"version 5", 5, 4096, true, 4096},
        {"version 4: no bundling", 4, 4096, false, 4096},
        {"peer maximum 44 ignored", 5, 44, true, 8192},
        {"peer maximum 0 ignored", 5, 0, true, 8192},
        {"peer maximum 70000 ignored", 5, 70000, true, 8192},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        client->flags &= ~(CLS_PIPE_F_BUNDLING | CLS_PIPE_F_MSG_COMP_MASK | CLS_PIPE_F_MSG_CRYPT);
        client->maxPacket = 8192;
        gStatus.clear();
        inject(client, configBytes(c.version, 1, c.maxPacket, 0, 0, 0, 30));
        CLS_PROCESS_PIPE_IN_PACKETS(client, collect, nullptr, 0);
        EXPECT_TRUE(sawStatus(client, CLS_PIPE_S_PEER_CONFIG));
        EXPECT_EQ(bool(client->flags & CLS_PIPE_F_BUNDLING), c.bundling);
        EXPECT_EQ((client->flags & CLS_PIPE_F_MSG_COMP_MASK) >> CLS_PIPE_F_MSG_COMP_SHIFT, 1u);
        EXPECT_TRUE(client->flags & CLS_PIPE_F_MSG_CRYPT);
        EXPECT_EQ(client->maxPacket, c.expectMax);
        EXPECT_EQ(client->pollInterval, 30u);
        EXPECT_EQ(client->peerPlatform, CLS_PAD_PLATFORM_MAC);
        // A message still makes it through with what was agreed.
        server->flags |= client->flags & (CLS_PIPE_F_MSG_COMP_MASK | CLS_PIPE_F_MSG_CRYPT);
        gDelivered.clear();
        const auto msg = pattern(20000);
        ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(server), server, msg.data(), 20000, CP_FOURCC("DATA"),
                                 client->maxPacket, 0));
        pump();
        ASSERT_EQ(gDelivered.size(), 1u);
        EXPECT_EQ(gDelivered[0].data, msg);
    }
    // A server side keeps its own compression whatever the client says.
    inject(server, configBytes(5, 2, 8192));
    CLS_PROCESS_PIPE_IN_PACKETS(server, collect, nullptr, 0);
    EXPECT_NE((server->flags & CLS_PIPE_F_MSG_COMP_MASK) >> CLS_PIPE_F_MSG_COMP_SHIFT, 2u);
}

TEST_F(LinkControl, OneProcessHoldingBothEndsDoesNotChooseLocalDelivery)
{
    server->peerIP = client->peerIP = 0x7F000001;
    ASSERT_TRUE(CLS_PAD_QUEUE_CONFIG(server, 0, 0, 2, 0, 60, 1));
    pump();
    EXPECT_TRUE(sawStatus(client, CLS_PIPE_S_PEER_CONFIG));
    EXPECT_FALSE(client->flags & CLS_PIPE_F_LOCAL);
    EXPECT_EQ((client->flags & CLS_PIPE_F_MSG_COMP_MASK) >> CLS_PIPE_F_MSG_COMP_SHIFT, 2u);
    CLS_LOCAL_CLOSE();
}

TEST_F(LinkControl, PrivateMessages)
{
    // Identification: 100 bytes are too few for status 10; 144 bytes give it.
    std::vector<uint8_t> shortIdent(100, 0);
    ASSERT_TRUE(CLS_PAD_SND_PRIV_MSG(server, shortIdent.data(), 100, CLS_PRIV_IDENT));
    pump();
    EXPECT_FALSE(sawStatus(client, CLS_PIPE_S_PEER_IDENT));
    std::string machine;
    CLS_PIPE_STATUSPROC keep = client->status;
    static std::string *seen;
    seen = &machine;
    client->status = [](CLS_PIPE *p, uint16_t code, uint32_t) {
        if (code == CLS_PIPE_S_PEER_IDENT && p->identPayload) {
            const auto *id = static_cast<const CLS_PAD_IDENT *>(p->identPayload);
            *seen = std::string(reinterpret_cast<const char *>(id->machine + 1), id->machine[0]);
        }
    };
    const uint8_t name[] = "\007station";
    ASSERT_TRUE(CLS_PAD_SND_IDENT_MSG(server, name, nullptr, 7));
    pump();
    EXPECT_EQ(machine, "station");
    EXPECT_EQ(client->identPayload, nullptr);
    client->status = keep;

    // Restart, shut down and (by default) quit are refused and logged with the peer.
    client->peerIP = 0x0A000002;
    for (uint32_t code : {CLS_PRIV_RESTART, CLS_PRIV_SHUTDOWN, CLS_PRIV_QUIT}) {
        SCOPED_TRACE(code);
        TEST_FILED_MESSAGES();
        ASSERT_TRUE(CLS_PAD_SND_PRIV_MSG(server, nullptr, 0, code));
        pump();
        const std::string log = TEST_FILED_MESSAGES();
        EXPECT_NE(log.find("refused"), std::string::npos) << log;
        EXPECT_NE(log.find("10.0.0.2"), std::string::npos) << log;
        EXPECT_TRUE(ap.running);
    }
    // Too large for one packet.
    std::vector<uint8_t> big(8192 - 43);
    EXPECT_FALSE(CLS_PAD_SND_PRIV_MSG(server, big.data(), uint32_t(big.size()), CLS_PRIV_APP_9));
    EXPECT_TRUE(CLS_PAD_SND_PRIV_MSG(server, big.data(), uint32_t(big.size()) - 1, CLS_PRIV_APP_9));
    EXPECT_TRUE(CLS_PAD_SND_APP_CONFIG(server));
    pump();
    EXPECT_TRUE(gDelivered.empty());
}

TEST_F(LinkControl, ResetEmptiesTheReceiversOutQueue)
{
    const auto msg = pattern(20000);
    client->flags |= CLS_PIPE_F_BUNDLING | (1u << CLS_PIPE_F_MSG_COMP_SHIFT);
    ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(client), client, msg.data(), 20000, CP_FOURCC("DATA"), 8192, 0));
    inject(client, wireHeader(CP_FOURCC("RSET"), CLS_PAD_F_RESET | CLS_PAD_F_EMPTY, 0, 0, 1, 1));
    CLS_PROCESS_PIPE_PACKETS(client, collect, nullptr, 0);
    EXPECT_EQ(CLS_PAD_OUT_QUEUE(client), nullptr);
    EXPECT_EQ(CLS_PAD_CURRENT(client), nullptr);
    EXPECT_FALSE(client->flags & (CLS_PIPE_F_RESET_PENDING | CLS_PIPE_F_BUNDLING | CLS_PIPE_F_MSG_COMP_MASK));
    EXPECT_TRUE(CLS_PIPE_IS_OPEN(client));
    pump();
    EXPECT_TRUE(gDelivered.empty());
}

/* ---- the local channel between two processes --------------------------------------- */

namespace {
std::vector<std::vector<uint8_t>> sLocalIn;
int16_t takeLocal(const CP_AEVENT *e, CP_AEVENT *, uint32_t)
{
    for (auto &p : e->params)
        if (p.keyword == CLS_LOCAL_PARAM) sLocalIn.push_back(p.data);
    return 0;
}
}  // namespace

TEST_F(LinkControl, TwoProcessesChooseLocalDelivery)
{
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The peer process: opens its channel, tells its identity and
        // echoes every packet back to the identity it is given.
        close(toParent[0]);
        close(toChild[1]);
        CLS_LOCAL_CLOSE();
        sLocalIn.clear();
        CP_AE_INSTALL_EVENT_HANDLER(CLS_AE_CLASS, CLS_AE_TO_SERVER, takeLocal, 0);
        if (!CLS_LOCAL_OPEN()) _exit(2);
        uint8_t id[8];
        CLS_LOCAL_IDENTITY(id);
        if (write(toParent[1], id, 8) != 8) _exit(3);
        uint8_t parent[8];
        if (read(toChild[0], parent, 8) != 8) _exit(4);
        for (int i = 0; i < 5000 && sLocalIn.empty(); i++) {
            CLS_LOCAL_IDLE();
            usleep(1000);
        }
        if (sLocalIn.empty()) {
            CLS_LOCAL_CLOSE();
            _exit(5);
        }
        const int rc = CLS_LOCAL_SEND(parent, CLS_AE_CLASS, CLS_AE_TO_CLIENT, sLocalIn[0].data(),
                                      uint32_t(sLocalIn[0].size()));
        CLS_LOCAL_CLOSE();
        _exit(rc == CLS_LOCAL_SENT ? 0 : 6);
    }
    close(toParent[1]);
    close(toChild[0]);
    ASSERT_TRUE(CLS_LOCAL_OPEN());
    uint8_t peer[8], self[8];
    ASSERT_EQ(read(toParent[0], peer, 8), 8);
    CLS_LOCAL_IDENTITY(self);
    ASSERT_EQ(write(toChild[1], self, 8), 8);

    // The server (the child) offers local delivery and asks for compression.
    client->peerIP = 0x7F000001;
    inject(client, configBytes(5, 2, 8192, CLS_LOCAL_IDENTITY_HIGH(peer), CLS_LOCAL_IDENTITY_LOW(peer), 77));
    CLS_PROCESS_PIPE_IN_PACKETS(client, collect, nullptr, 0);
    EXPECT_TRUE(client->flags & CLS_PIPE_F_LOCAL);
    EXPECT_EQ(client->maxPacket, CLS_PAD_LOCAL_MAX_PACKET);
    EXPECT_EQ(client->flags & (CLS_PIPE_F_MSG_COMP_MASK | CLS_PIPE_F_MSG_CRYPT | CLS_PIPE_F_FILE_COMP_MASK), 0u);
    EXPECT_EQ(client->peerPipe, 77u);

    // A packet goes to the child as a datagram and comes back whole.
    sLocalIn.clear();
    const uint32_t handler = CP_AE_INSTALL_EVENT_HANDLER(CLS_AE_CLASS, CLS_AE_TO_CLIENT, takeLocal, 0);
    const auto msg = pattern(30000);
    ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(client), client, msg.data(), 30000, CP_FOURCC("DATA"),
                             client->maxPacket, 0));
    CLS_PROCESS_PIPE_OUT_PACKETS(client, nullptr, nullptr, 0);
    EXPECT_TRUE(endOf(client)->in.empty() && endOf(server)->in.empty());   // not over the transport
    EXPECT_TRUE(TEST_WAIT_UNTIL([] { return CLS_LOCAL_IDLE() > 0 || !sLocalIn.empty(); }, 10));
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(sLocalIn.size(), 1u);
    ASSERT_EQ(sLocalIn[0].size(), 44u + 30000);
    EXPECT_EQ(CORE_GET_BE32(&sLocalIn[0][8]), 77u);   // the receiving pipe's handle
    EXPECT_EQ(std::memcmp(sLocalIn[0].data() + 44, msg.data(), msg.size()), 0);
    CP_AE_REMOVE_EVENT_HANDLER(handler, 0, 0);
    close(toParent[0]);
    close(toChild[1]);
    CLS_LOCAL_CLOSE();
}

TEST_F(LinkControl, LocalEventsDispatchLikeReceivedPackets)
{
    const auto msg = pattern(500);
    auto bytes = wireHeader(CP_FOURCC("DATA"), 0, 500, 500, 1, 1);
    CORE_PUT_BE32(&bytes[8], server->handle);
    bytes.insert(bytes.end(), msg.begin(), msg.end());
    CP_AEVENT *e = nullptr;
    uint8_t self[8] = {};
    ASSERT_TRUE(CP_AE_CREATE_APPLE_EVENT(self, CLS_AE_CLASS, CLS_AE_TO_SERVER, 0, 0, &e));
    int16_t err = 0;
    CP_AE_SET_PARAM(e, CLS_LOCAL_PARAM, bytes.data(), uint32_t(bytes.size()), CLS_LOCAL_PARAM_TYPE, &err);
    EXPECT_EQ(_CLS_PAD_AE_PIPE_HANDLE(e, "test"), server->handle);
    EXPECT_EQ(_CLS_PAD_DISPATCH_AE(e, server, collect, nullptr, 0), 0);
    CLS_PAD_CHECK(&CLS_PAD_IN_QUEUE(server), server, collect, 0);
    ASSERT_EQ(gDelivered.size(), 1u);
    EXPECT_EQ(gDelivered[0].data, msg);
    // A packet whose lengths disagree with the event is refused.
    bytes.resize(bytes.size() - 1);
    CP_AE_SET_PARAM(e, CLS_LOCAL_PARAM, bytes.data(), uint32_t(bytes.size()), CLS_LOCAL_PARAM_TYPE, &err);
    gDelivered.clear();
    _CLS_PAD_DISPATCH_AE(e, server, collect, nullptr, 0);
    CLS_PAD_CHECK(&CLS_PAD_IN_QUEUE(server), server, collect, 0);
    EXPECT_TRUE(gDelivered.empty());
    CP_AE_DISPOSE_APPLE_EVENT(e);
}
