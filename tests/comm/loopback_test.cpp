// Clients against a real packet server in a child process (this program
// run again as LoopbackPeer.DISABLED_Serve), over TCP on a loopback port
// chosen at run time, and over the local channel when the server allows
// local delivery. Every wait is bounded; the child is killed at the end.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "comm/childpeer.h"
#include "comm/client.h"
#include "comm/filepkt.h"
#include "comm/linkctl.h"
#include "comm/localchan.h"
#include "comm/loopback.h"
#include "comm/server.h"
#include "comm/tcp.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/types.h"
#include "platform/ticks.h"
#include "support/support.h"

namespace fs = std::filesystem;

namespace {
// The program plays two roles: a child process runs the server from DISABLED_Serve, and the
// fixture's tests drive clients in the parent. Requests are told apart by the message types named
// here; serverData answers them in the child, while the parent's callbacks record what comes back
// in file-level vectors. Nothing moves in the parent unless a test idles its clients, which pump
// does until a condition on those vectors holds, or blocks in retrieve. The child takes its
// settings from the environment, so they are fixed before it starts, and it prints its port once
// the server is up.
const uint32_t kLoopbackReq = CP_FOURCC("REQ "), kLoopbackAns1 = CP_FOURCC("ANS1"), kLoopbackAns2 = CP_FOURCC("ANS2"),
               kLoopbackOther = CP_FOURCC("OTHR"), kEcho = CP_FOURCC("ECHO"), kCount = CP_FOURCC("CNT "),
               kHowMany = CP_FOURCC("HOW?"), kSendFile = CP_FOURCC("SNDF"), kFileLog = CP_FOURCC("FLOG"),
               kLoopbackFile = CP_FOURCC("FILE");

/* ---- the server process ------------------------------------------------------------------- */

uint32_t sCounted;
// Grows by one "code name;" entry per serverFile call and is returned whole for a kFileLog
// request. It lives in the child, so a test that starts its own server starts with an empty log.
std::string sFileLog;
// How far the child's clock runs ahead of the real one. Set before aheadClock is installed,
// because that function reads it on each call.
int32_t sAheadSeconds;
// Set once by DISABLED_Serve and used by serverData to reply. The data procedure needs it, so the
// server is idled after the assignment.
CLS_SERVER *sServer;

// Reads the real clock into *out and then shifts it, so the result still advances normally. The
// return value is the real clock's own, unchanged by the shift.
uint32_t aheadClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    const uint32_t rc = CPT_RTC_GET(out);
    CPT_ADD_SECONDS(out, uint32_t(sAheadSeconds));
    return rc;
}

// Answers by message type and owns the block in data: it is disposed of once, at the end. A new
// branch must not return early, nor keep the pointer past the call. An unknown type is dropped
// without an answer.
void serverData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    auto send = [&](uint32_t t, const void *d, uint32_t n) { CLS_SERVER_SEND(sServer, pipe, d, t, n); };
    if (type == kLoopbackReq) {
        const uint8_t other[3] = {1, 2, 3}, reply[5] = {9, 8, 7, 6, 5};
        // The unrelated type goes out first on purpose of the check: a client blocked in retrieve
        // has to pass it to its data procedure and keep waiting until the second answer type
        // arrives.
        send(kLoopbackOther, other, 3);
        send(kLoopbackAns2, reply, 5);
    } else if (type == kEcho) {
        send(kEcho, data, size);
    } else if (type == kCount) {
        sCounted++;
    } else if (type == kHowMany) {
        uint8_t n[4];
        // Big-endian, matching the CORE_GET_BE32 on the client's side; a count of 50 travels as 00
        // 00 00 32 in hex.
        CORE_PUT_BE32(n, sCounted);
        send(kLoopbackAns1, n, 4);
    } else if (type == kFileLog) {
        send(kLoopbackAns1, sFileLog.data(), uint32_t(sFileLog.size()));
    } else if (type == kSendFile && data) {
        // The path arrives without a terminating zero, since the client sends back.size() bytes,
        // so the string is built from the size and not by looking for an end.
        const std::string path(static_cast<const char *>(data), size);
        CP_FSSPEC spec{};
        FT_PATH_TO_SPEC(path.c_str(), &spec, 0);
        CLS_PAD_SEND_FILE(pipe, &spec, kLoopbackFile, nullptr, 0);
    }
    MEM_DISPOSE_PTR(&data);
}

// The name in the spec is length-prefixed: name[0] holds the length and the characters start at
// name + 1. A received take.mov leaves "8 take.mov;9 take.mov;" behind, one entry per code.
uint32_t serverFile(uintptr_t, uint16_t code, CP_FSSPEC *spec, uint32_t, uint32_t, CLS_PIPE *, uint32_t,
                    const void *)
{
    sFileLog += std::to_string(code) + " " + std::string(reinterpret_cast<char *>(spec->name + 1), spec->name[0]) + ";";
    return 1;
}

// An unset or empty variable gives the fallback. Text that is not a number gives 0, as atoi does,
// and not the fallback.
int envInt(const char *name, int fallback)
{
    const char *v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

/* ---- the client side ------------------------------------------------------------------------- */

struct LoopbackHeard {
    uint32_t type;
    // Empty both for a null block and for a block of no bytes; the two cannot be told apart here.
    std::vector<uint8_t> data;
};
// In order of arrival, which the echo test relies on when it compares by index.
std::vector<LoopbackHeard> sLoopbackHeard;
// Codes from every client of the test in one list, without the pipe they came from. A test with
// several clients has to count codes or clear the list between steps.
std::vector<uint16_t> sStatus;
// Entries of the form "code name", such as "10 take.mov", one element per callback.
std::vector<std::string> sClientFiles;

// Copies the bytes before disposing of the block, because the callback owns it. The null test
// matters: a null block must not be turned into an iterator range.
void clientData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *)
{
    const auto *b = static_cast<const uint8_t *>(data);
    sLoopbackHeard.push_back({type, b ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>()});
    MEM_DISPOSE_PTR(&data);
}
void loopbackClientStatus(CLS_PIPE *, uint16_t code, uintptr_t) { sStatus.push_back(code); }
uint32_t clientFile(uintptr_t, uint16_t code, CP_FSSPEC *spec, uint32_t, uint32_t, CLS_PIPE *, uint32_t,
                    const void *)
{
    sClientFiles.push_back(std::to_string(code) + " " +
                           std::string(reinterpret_cast<char *>(spec->name + 1), spec->name[0]));
    return 1;
}
// Tells whether the code has come since sStatus was last cleared. It is a history, not a state: a
// pipe that opened and then closed still answers true for the opening.
bool saw(uint16_t code)
{
    for (uint16_t c : sStatus)
        if (c == code) return true;
    return false;
}

// The server process: this program again, its stdout read for the port.
struct ServerProcess : TEST_CHILD_PEER {
    // Runs the disabled test by name and sets KELD_TEST_PEER, without which that test skips
    // itself. The tests hold this object as a local, so it is destroyed before TearDown removes
    // the folders the child works in.
    explicit ServerProcess(const std::vector<std::string> &env)
        : TEST_CHILD_PEER("comm_tests", "LoopbackPeer.DISABLED_Serve", "KELD_TEST_PEER", env)
    {
    }
};

struct Loopback : ::testing::Test {
    // The records are file-level and outlive a test, so they are cleared here. Settings folder and
    // receive folder are in place before CLS_INIT runs.
    void SetUp() override
    {
        TEST_RESET_CORE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        dir = TEST_TEMP_DIR("comm-loopback");
        // Keeps a pointer into dir, so dir must not be reassigned while the options are set;
        // TearDown resets the options first.
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        sLoopbackHeard.clear();
        sStatus.clear();
        sClientFiles.clear();
        fs::create_directories(dir + "/out");
        CLS_PAD_SET_RECEIVE_FOLDER((dir + "/client-in").c_str());
        ASSERT_TRUE(CLS_INIT());
    }
    // Works from the clients down: the loop takes the head until the list is empty, which relies
    // on the kill unlinking it, and then the local channel and the library are shut. The folder
    // goes last, when the options no longer point at its name.
    void TearDown() override
    {
        while (gCLSC) CLS_CLIENT_KILL(gCLSC);
        CLS_LOCAL_CLOSE();
        _CLS_KILL(0);
        CLS_PAD_SET_RECEIVE_FOLDER(nullptr);
        gSHELL_OPTIONS = {};
        fs::remove_all(dir);
    }
    // Settings for the child as NAME=value strings. Compression 1 asks for run-length packing and
    // 2 for Huffman, for messages and files alike; ahead is in seconds. Both child folders lie
    // under dir, so removing dir takes them too.
    std::vector<std::string> serverEnv(int pipes, int local, int compression, int ahead)
    {
        return {"KELD_TEST_PEER_PIPES=" + std::to_string(pipes), "KELD_TEST_PEER_LOCAL=" + std::to_string(local),
                "KELD_TEST_PEER_COMP=" + std::to_string(compression), "KELD_TEST_PEER_AHEAD=" + std::to_string(ahead),
                "KELD_TEST_PEER_FOLDER=" + dir + "/server-in", "KELD_TEST_PEER_SETTINGS=" + dir + "/server-settings"};
    }
    CLS_ADR to(uint16_t port)
    {
        CLS_ADR a;
        CLS_ADR_INIT(&a);
        a.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("127.0.0.1", a.host);
        // The address field is signed 16-bit, so a port above 32767 is stored as a negative
        // number: 40000 becomes -25536. The bits are the same, and a cast back to uint16_t
        // restores it.
        a.port = int16_t(port);
        return a;
    }
    // Opens a client with the recording callbacks. The result can be null when the connection is
    // refused, which the refusal test allows for and the others assert against.
    CLS_CLIENT *open(uint16_t port)
    {
        CLS_ADR a = to(port);
        return CLS_CLIENT_INIT_AND_OPEN(&a, clientData, clientFile, loopbackClientStatus, 0);
    }
    // Idles every client until done answers true or the time is up.
    bool pump(const std::function<bool()> &done, double seconds = 10)
    {
        // The condition is tested before the time, so one that already holds returns true without
        // idling anything, and one met during the last round still counts.
        const double end = PLAT_SECONDS() + seconds;
        while (!done()) {
            if (PLAT_SECONDS() > end) return false;
            // The next link is read after the client was idled, so a callback run from here must
            // not free the client it belongs to.
            for (CLS_CLIENT *c = gCLSC; c; c = reinterpret_cast<CLS_CLIENT *>(c->links.next)) CLS_CLIENT_IDLE(c);
            _OT_IDLE(0);
            CLS_LOCAL_IDLE();
            _CLS_WAIT(2);
        }
        return true;
    }
    // Sends a request and blocks until one of the two answer types arrives, with 10 as the limit;
    // *got receives the type that ended the wait. An empty vector stands for no reply as well as
    // for a reply of no bytes, so callers check the size before reading.
    std::vector<uint8_t> retrieve(CLS_CLIENT *c, uint32_t type, const void *data, uint32_t size, uint32_t *got)
    {
        uint8_t timedOut = 0;
        void *reply = CLS_CLIENT_SYNC_RETRIEVE_EXTENDED(c, type, data, size, kLoopbackAns1, kLoopbackAns2, &timedOut, got, 10,
                                                        CLS_RETRIEVE_NO_CANCEL);
        std::vector<uint8_t> v;
        if (reply) {
            const auto *b = static_cast<const uint8_t *>(reply);
            // The length comes from the memory block itself, as the call returns no size. The
            // block belongs to the caller and is disposed of once copied.
            v.assign(b, b + MEM_GET_SIZE_PTR(reply));
            MEM_DISPOSE_PTR(&reply);
        }
        return v;
    }
    std::string dir;
};
}  // namespace

// The server side, run only in the child.
TEST(LoopbackPeer, DISABLED_Serve)
{
    // Without the variable, someone has run the disabled tests by hand; skipping avoids serving
    // for two minutes with nobody connected.
    if (!std::getenv("KELD_TEST_PEER")) GTEST_SKIP();
    TEST_RESET_CORE();
    SMPTE_SET_FORMAT(SMPTE_F_25);
    // Its settings live in the parent's folder, which the parent removes: the
    // child is killed and never cleans up.
    const char *settingsDir = std::getenv("KELD_TEST_PEER_SETTINGS");
    ASSERT_NE(settingsDir, nullptr);
    fs::create_directories(settingsDir);
    gSHELL_OPTIONS.settingsDir = settingsDir;
    // Before the clock source is installed, so that the first reading is already shifted.
    sAheadSeconds = envInt("KELD_TEST_PEER_AHEAD", 0);
    CP_ASYNC_CLOCK_SET_SOURCE(aheadClock, 0);
    if (const char *folder = std::getenv("KELD_TEST_PEER_FOLDER")) CLS_PAD_SET_RECEIVE_FOLDER(folder);
    ASSERT_TRUE(CLS_INIT());
    CLS_SERVER_SETTINGS s{};
    s.transports = CLS_SERVER_T_TCPIP;
    s.tcpPipes = uint16_t(envInt("KELD_TEST_PEER_PIPES", 4));
    // The port comes from a block this process keeps locked until it ends, so another test program
    // running now is not handed the same one before the server binds it.
    s.tcpPort = int16_t(TEST_LOOPBACK_FREE_PORT(SOCK_STREAM));
    s.localDelivery = uint8_t(envInt("KELD_TEST_PEER_LOCAL", 0));
    s.msgCompression = uint16_t(envInt("KELD_TEST_PEER_COMP", 0));
    // One variable drives both kinds of packing, so the file test with value 2 also packs its
    // messages.
    s.fileCompression = s.msgCompression;
    sServer = CLS_SERVER_INIT(&s, serverData, serverFile, nullptr, nullptr, 0);
    ASSERT_NE(sServer, nullptr);
    // The leading newline puts PORT at the start of a line whatever the test runner printed
    // before. The cast to uint16_t undoes the signed field; without it port 40000 would print as
    // -25536.
    std::printf("\nPORT %d\n", int(uint16_t(s.tcpPort)));
    // Output into a pipe is buffered, and the loop below prints nothing more, so without the flush
    // the parent would wait for the port in vain.
    std::fflush(stdout);
    // Serve until the parent goes (stdin closes) or two minutes pass.
    const double end = PLAT_SECONDS() + 120;
    while (PLAT_SECONDS() < end) {
        if (!TEST_CHILD_PEER_PARENT_THERE()) break;
        CLS_SERVER_IDLE(sServer);
        _OT_IDLE(0);
        _CLS_WAIT(2);
    }
    CLS_SERVER_KILL(sServer);
    _CLS_KILL(0);
    // Leaves at once, without static destructors or the test runner's closing report; what needs
    // an orderly end was shut down just above.
    std::_Exit(0);
}

TEST_F(Loopback, TcpClientNegotiatesPacksAndGetsReplies)
{
    ServerProcess server(serverEnv(4, 0, 1, 2));
    ASSERT_NE(server.port, 0);
    CLS_CLIENT *c = open(server.port);
    ASSERT_NE(c, nullptr);
    // Two separate events are needed: the flags checked next come with the peer's configuration,
    // the clock comparison with the server's time.
    ASSERT_TRUE(pump([] { return saw(CLS_PIPE_S_PEER_CONFIG) && saw(CLS_PIPE_S_SERVER_TIME); }));
    // The server's settings: run-length messages, bundling; no local delivery.
    EXPECT_EQ((c->pipe->flags & CLS_PIPE_F_MSG_COMP_MASK) >> CLS_PIPE_F_MSG_COMP_SHIFT, 1u);
    EXPECT_TRUE(c->pipe->flags & CLS_PIPE_F_BUNDLING);
    EXPECT_FALSE(c->pipe->flags & CLS_PIPE_F_LOCAL);
    EXPECT_EQ(c->pipe->peerPlatform, CLS_PAD_PLATFORM_MAC);
    // Its clock runs 2 s ahead.
    CPT now, server2;
    _CLS_NOW(&now);
    CLS_CLIENT_GET_SERVER_TIME(c, &server2);
    CPD d{};
    EXPECT_GT(CPT_COMPARE(&server2, &now, &d), 0);
    const uint32_t frames = CPD_TO_FRAMES(&d);
    // At 25 frames a second, 2 s are 50 frames. The limits of 37 and 63 leave about half a second
    // either way for the travel and the reading of two clocks.
    EXPECT_GE(frames, 2u * 25 - 13);
    EXPECT_LE(frames, 2u * 25 + 13);

    // A reply of the second type ends the wait; the third type goes to the data procedure.
    uint32_t got = 0;
    // The server sends the unrelated type before this reply, so the five bytes also show that the
    // wait was not ended by the wrong message.
    EXPECT_EQ(retrieve(c, kLoopbackReq, "x", 1, &got), (std::vector<uint8_t>{9, 8, 7, 6, 5}));
    EXPECT_EQ(got, kLoopbackAns2);
    ASSERT_TRUE(pump([] { return !sLoopbackHeard.empty(); }));
    EXPECT_EQ(sLoopbackHeard[0].type, kLoopbackOther);

    // Large and small messages come back whole and in order.
    sLoopbackHeard.clear();
    std::vector<uint8_t> big(100000);
    // In a stretch of 251 bytes the first 200 are 'a' and the other 51 change from byte to byte,
    // so run-length packing meets long runs and bytes it cannot shorten.
    for (size_t i = 0; i < big.size(); i++) big[i] = uint8_t(i % 251 < 200 ? 'a' : i);
    ASSERT_TRUE(CLS_CLIENT_SEND(c, big.data(), kEcho, uint32_t(big.size())));
    for (uint8_t i = 0; i < 3; i++) ASSERT_TRUE(CLS_CLIENT_SEND(c, &i, kEcho, 1));
    ASSERT_TRUE(pump([] { return sLoopbackHeard.size() == 4; }));
    EXPECT_EQ(sLoopbackHeard[0].data, big);
    for (uint8_t i = 0; i < 3; i++) EXPECT_EQ(sLoopbackHeard[1 + i].data, std::vector<uint8_t>{i});
}

TEST_F(Loopback, ClosingSendsEveryQueuedMessageFirst)
{
    ServerProcess server(serverEnv(4, 0, 0, 0));
    ASSERT_NE(server.port, 0);
    CLS_CLIENT *c = open(server.port);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(pump([] { return saw(CLS_PIPE_S_PEER_CONFIG); }));
    // Nothing idles the client between these sends and the close, so what is still queued has to
    // be flushed by the close itself.
    for (uint32_t i = 0; i < 50; i++) ASSERT_TRUE(CLS_CLIENT_SEND(c, &i, kCount, 4));
    CLS_CLIENT_CLOSE(c);
    EXPECT_FALSE(CLS_CLIENT_IS_ONLINE(c));
    CLS_ADR a = to(server.port);
    // The same client object is opened again. The count survives the reconnect because it belongs
    // to the server process and not to a connection.
    ASSERT_TRUE(CLS_CLIENT_OPEN(c, &a));
    // The server takes the closed connection's last bytes at its own pace: a
    // request on the new one may be answered first, so the count is asked
    // for again until all 50 are in (bounded); more would end it at once.
    uint32_t got = 0, counted = 0;
    for (const double end = PLAT_SECONDS() + 10; counted < 50 && PLAT_SECONDS() < end; _CLS_WAIT(10)) {
        const auto n = retrieve(c, kHowMany, nullptr, 0, &got);
        // A request that timed out gives an empty vector; stopping here keeps the next line from
        // reading four bytes that are not there.
        ASSERT_EQ(n.size(), 4u);
        counted = CORE_GET_BE32(n.data());
    }
    EXPECT_EQ(counted, 50u);
}

TEST_F(Loopback, FifthClientOfFourPipesIsRefused)
{
    ServerProcess server(serverEnv(4, 0, 0, 0));
    ASSERT_NE(server.port, 0);
    std::vector<CLS_CLIENT *> clients;
    for (int i = 0; i < 4; i++) {
        clients.push_back(open(server.port));
        ASSERT_NE(clients.back(), nullptr);
    }
    // Four configurations mean that four clients hold the four pipes. Opening the fifth earlier
    // could let it take a pipe meant for another.
    ASSERT_TRUE(pump([&] {
        size_t n = 0;
        for (uint16_t code : sStatus) n += code == CLS_PIPE_S_PEER_CONFIG;
        return n == 4;
    }));
    // From here on a configuration can be put down to the fifth client, since the other four have
    // had theirs.
    sStatus.clear();
    CLS_CLIENT *fifth = open(server.port);   // the kernel may take the call before the server drops it
    if (fifth) {
        // A client that reconnects by itself could be online again when the condition is tested,
        // so a drop would not last.
        fifth->pipe->flags &= ~CLS_PIPE_F_RECONNECT;
        EXPECT_TRUE(pump([&] { return !CLS_CLIENT_IS_ONLINE(fifth); }));
        EXPECT_FALSE(saw(CLS_PIPE_S_PEER_CONFIG));
    }
    // The four still work.
    uint32_t got = 0;
    EXPECT_EQ(retrieve(clients[3], kLoopbackReq, "x", 1, &got).size(), 5u);
}

TEST_F(Loopback, FilesTravelBothWays)
{
    ServerProcess server(serverEnv(4, 0, 2, 0));
    ASSERT_NE(server.port, 0);
    CLS_CLIENT *c = open(server.port);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(pump([] { return saw(CLS_PIPE_S_PEER_CONFIG); }));
    // Longer than 65535 bytes, so a size cut to 16 bits would show. The values repeat every 13
    // bytes and stay below 13, which gives the packing something to work on.
    std::vector<uint8_t> bytes(70000);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t((i * 7) % 13);
    const std::string path = dir + "/out/take.mov";
    TEST_WRITE_FILE(path, bytes);
    CP_FSSPEC spec{};
    ASSERT_EQ(FT_PATH_TO_SPEC(path.c_str(), &spec, 0), 0);
    ASSERT_TRUE(CLS_PAD_SEND_FILE(c->pipe, &spec, kLoopbackFile, nullptr, 0));
    // The sender hears a single code, 10, while the receiving side logs 8 and then 9. Waiting for
    // the 10 first means the server's log is asked for after the transfer.
    ASSERT_TRUE(pump([] { return !sClientFiles.empty(); }));
    EXPECT_EQ(sClientFiles, std::vector<std::string>{"10 take.mov"});
    uint32_t got = 0;
    const auto log = retrieve(c, kFileLog, nullptr, 0, &got);
    EXPECT_EQ(std::string(log.begin(), log.end()), "8 take.mov;9 take.mov;");
    EXPECT_EQ(TEST_READ_FILE(dir + "/server-in/take.mov"), bytes);

    // And back: the server sends the file it received.
    sClientFiles.clear();
    const std::string back = dir + "/server-in/take.mov";
    ASSERT_TRUE(CLS_CLIENT_SEND(c, back.data(), kSendFile, uint32_t(back.size())));
    // This time the client receives, so it hears the pair 8 and 9 that the server logged before.
    // The source is the copy the server stored, so the last comparison covers both trips.
    ASSERT_TRUE(pump([] { return sClientFiles.size() == 2; }));
    EXPECT_EQ(sClientFiles, (std::vector<std::string>{"8 take.mov", "9 take.mov"}));
    EXPECT_EQ(TEST_READ_FILE(dir + "/client-in/take.mov"), bytes);
}

TEST_F(Loopback, TwoProcessesChooseLocalDelivery)
{
    ServerProcess server(serverEnv(4, 1, 2, 0));
    ASSERT_NE(server.port, 0);
    CLS_CLIENT *c = open(server.port);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(pump([] { return saw(CLS_PIPE_S_PEER_CONFIG); }));
    EXPECT_TRUE(c->pipe->flags & CLS_PIPE_F_LOCAL);
    EXPECT_EQ(c->pipe->maxPacket, CLS_PAD_LOCAL_MAX_PACKET);
    // The server asks for Huffman packing; between local processes there is none.
    EXPECT_EQ(c->pipe->flags & (CLS_PIPE_F_MSG_COMP_MASK | CLS_PIPE_F_MSG_CRYPT | CLS_PIPE_F_FILE_COMP_MASK |
                                CLS_PIPE_F_FILE_CRYPT),
              0u);
    uint32_t got = 0;
    EXPECT_EQ(retrieve(c, kLoopbackReq, "x", 1, &got), (std::vector<uint8_t>{9, 8, 7, 6, 5}));
    // A message of several packets comes back over the channel.
    sLoopbackHeard.clear();
    const std::vector<uint8_t> big(150000, 0x5A);
    ASSERT_TRUE(CLS_CLIENT_SEND(c, big.data(), kEcho, uint32_t(big.size())));
    // The unrelated answer to the earlier request can arrive before or after the list was cleared,
    // so the wait looks at the type of the last entry and not at the number of entries.
    ASSERT_TRUE(pump([] { return !sLoopbackHeard.empty() && sLoopbackHeard.back().type == kEcho; }));
    EXPECT_EQ(sLoopbackHeard.back().data, big);
}
