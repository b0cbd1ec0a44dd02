// The TCP transport against python3 socket peers and sockets of the test,
// on loopback ports chosen at run time; time limits on an injected clock.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "comm/dnr.h"
#include "comm/localchan.h"
#include "comm/packet.h"
#include "comm/pipe.h"
#include "comm/server.h"
#include "comm/tcp.h"
#include "core/appleevents.h"
#include "core/async.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "platform/ticks.h"
#include "comm/loopback.h"
#include "comm/pypeer.h"
#include "support/support.h"

namespace {
std::vector<uint16_t> sTcpCodes;
CPT sTcpNow;
std::atomic<bool> sUseReal{true};
// Status calls made off the main thread, and the network signals seen.
std::thread::id sMainThread;
std::atomic<uint32_t> sOffMain;
std::atomic<uint32_t> sNetworkEvents;

uint32_t tcpTestClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    if (sUseReal) return CPT_RTC_GET(out);
    *out = sTcpNow;
    return 0;
}
void tcpRecord(CLS_PIPE *, uint16_t code, uint32_t)
{
    if (std::this_thread::get_id() != sMainThread) {
        sOffMain++;
        return;
    }
    if (code == CLS_PIPE_S_NETWORK_EVENT) sNetworkEvents++;
    else sTcpCodes.push_back(code);
}
size_t tcpCountOf(uint16_t code)
{
    size_t n = 0;
    for (uint16_t c : sTcpCodes) n += c == code;
    return n;
}

// A python3 peer of tcp_peer.py.
struct Peer : TEST_PY_PEER {
    explicit Peer(std::vector<std::string> args) : TEST_PY_PEER("tcp_peer.py", std::move(args)) {}
};

size_t peerCount(void)
{
    size_t n = 0;
    for (OT_PEER *p = gOT_PEERS; p; p = reinterpret_cast<OT_PEER *>(p->links.next)) n++;
    return n;
}

struct Tcp : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        dir = TEST_TEMP_DIR("comm-tcp");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        sUseReal = true;
        sTcpNow = CPT{10, 0, 0, 0, 150000};
        CP_ASYNC_CLOCK_SET_SOURCE(tcpTestClock, 0);
        sTcpCodes.clear();
        sMainThread = std::this_thread::get_id();
        sOffMain = 0;
        sNetworkEvents = 0;
        ASSERT_TRUE(CLS_INIT());
        ASSERT_TRUE(CLS_TCPIP_AVAILABLE());
    }
    void TearDown() override
    {
        while (pipes) CLS_PIPE_KILL(pipes, &pipes);
        while (ears) CLS_EAR_KILL(ears, &ears);
        while (gCLSSE) CLS_SERVER_KILL(gCLSSE);
        _CLS_KILL(0);
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        gSHELL_OPTIONS = {};
    }
    // A pipe opened to a loopback socket of the test's own, whose accepted
    // end the test writes and reads raw.
    bool openToFarEnd(CLS_PIPE **pipe, int *far)
    {
        sockaddr_in sa;
        const int listener = TEST_LOOPBACK_SOCKET(SOCK_STREAM, 1, &sa);
        if (listener < 0) return false;
        CLS_PIPE *p = CLS_PIPE_NEW(&pipes, CLS_PIPE_KIND_TCPIP, tcpRecord, 0, 0, 0);
        CLS_ADR a = to(ntohs(sa.sin_port));
        if (!p || !CLS_PIPE_OPEN(p, &a)) {
            close(listener);
            return false;
        }
        *far = accept(listener, nullptr, nullptr);
        close(listener);
        *pipe = p;
        return *far >= 0;
    }
    // A pipe opened to the python peer's port (its first line); null on failure.
    CLS_PIPE *openOn(Peer &py)
    {
        CLS_PIPE *p = CLS_PIPE_NEW(&pipes, CLS_PIPE_KIND_TCPIP, tcpRecord, 0, 0, 0);
        CLS_ADR a = to(uint16_t(std::stoi(py.line(60))));
        return p && CLS_PIPE_OPEN(p, &a) ? p : nullptr;
    }
    CLS_ADR to(uint16_t port)
    {
        CLS_ADR a;
        CLS_ADR_INIT(&a);
        a.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("127.0.0.1", a.host);
        a.port = int16_t(port);
        return a;
    }
    void idleAll()
    {
        for (CLS_PIPE *p = pipes; p;) {
            CLS_PIPE *next = reinterpret_cast<CLS_PIPE *>(p->links.next);
            CLS_PIPE_IDLE(p);
            p = next;
        }
        CLS_EARS_IDLE(&ears);
        _OT_IDLE(0);
        _CLS_WAIT(5);
    }
    bool pump(const std::function<bool()> &done, double seconds = 10)
    {
        const double end = PLAT_SECONDS() + seconds;
        while (!done()) {
            if (PLAT_SECONDS() > end) return false;
            idleAll();
        }
        return true;
    }
    // An ear on a port the system chooses with one listening pipe tied to
    // it, and the port's loopback address; null when the ear did not bind.
    CLS_PIPE *onePipeListening(CLS_EAR **ear, sockaddr_in *sa)
    {
        static uint16_t sBound;
        sBound = 0;
        auto hook = [](CLS_EAR *e, void *, int16_t code) -> void * {
            if (code == CLS_EAR_C_BOUND) sBound = e->port;
            return nullptr;
        };
        *ear = CLS_EAR_NEW(&ears, hook, CLS_PIPE_KIND_TCPIP, nullptr, nullptr, nullptr, 0, 4);
        if (!*ear || !pump([] { return sBound != 0; })) return nullptr;
        *sa = sockaddr_in{};
        sa->sin_family = AF_INET;
        sa->sin_port = htons(sBound);
        sa->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return CLS_PIPE_NEW(&pipes, CLS_PIPE_KIND_TCPIP, tcpRecord, 1, 1, sBound);
    }
    // A raw caller connected to that address (with that receive buffer
    // when not 0), once the listening pipe has taken the call; -1 when not.
    int callPipe(CLS_PIPE *listening, const sockaddr_in &sa, int receiveBuffer = 0)
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (receiveBuffer) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (connect(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0 ||
            !pump([&] { return CLS_PIPE_IS_OPEN(listening); })) {
            close(fd);
            return -1;
        }
        return fd;
    }
    CLS_PIPE *pipes = nullptr;
    CLS_EAR *ears = nullptr;
    std::string dir;
};

CLS_PIPE_TCP *rec(CLS_PIPE *p) { return static_cast<CLS_PIPE_TCP *>(p->transport); }
}  // namespace

TEST_F(Tcp, RefusedPortFailsWithTheError)
{
    CLS_PIPE *p = CLS_PIPE_NEW(&pipes, CLS_PIPE_KIND_TCPIP, tcpRecord, 0, 0, 0);
    ASSERT_NE(p, nullptr);
    CLS_ADR a = to(TEST_LOOPBACK_FREE_PORT(SOCK_STREAM));
    ASSERT_TRUE(CLS_PIPE_OPEN_ASYNC(p, &a));
    ASSERT_TRUE(pump([] { return tcpCountOf(CLS_PIPE_S_OPEN_FAILED) > 0; }));
    EXPECT_EQ(rec(p)->connectState, OT_ERR_REFUSED);
    EXPECT_FALSE(CLS_PIPE_IS_OPEN(p));
    EXPECT_FALSE(p->flags & CLS_PIPE_F_OPENING);
    // The synchronous form gives up as soon as the refusal is in.
    EXPECT_FALSE(CLS_PIPE_OPEN(p, &a));
}

// The network thread only queues and wakes: every status call, its signal
// included, reaches the owner on the main thread, so an owner the main
// thread is ending is never entered from the network thread.
TEST_F(Tcp, EchoThenOurCloseIsAnOrderlyEndReportedOnTheMainThread)
{
    Peer py({"serve", "echo"});
    CLS_PIPE *p = openOn(py);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(sTcpCodes, std::vector<uint16_t>{CLS_PIPE_S_OPENED});
    EXPECT_EQ(p->peerIP, 0x7F000001u);
    EXPECT_EQ(p->maxPacket, 8192u);

    ASSERT_TRUE(CLS_PIPE_WRITE_SYNC_PSTR(p, TEST_PSTR("hello")));
    EXPECT_EQ(tcpCountOf(CLS_PIPE_S_WRITE_DONE), 1u);
    ASSERT_TRUE(pump([] { return tcpCountOf(CLS_PIPE_S_INPUT) > 0; }));
    uint32_t n = 0;
    ASSERT_TRUE(pump([&] { return CLS_PIPE_COUNT(p, &n) && n == 5; }));
    char got[8] = {};
    n = 5;
    ASSERT_TRUE(CLS_PIPE_READ(p, got, &n));
    EXPECT_EQ(std::string(got, n), "hello");

    ASSERT_TRUE(CLS_PIPE_CLOSE(p));
    EXPECT_EQ(sTcpCodes.back(), CLS_PIPE_S_CLOSED);
    EXPECT_EQ(py.line(60, [this] { idleAll(); }), "eof");
    EXPECT_EQ(sOffMain.load(), 0u) << "a status call came from another thread";
    EXPECT_GT(sNetworkEvents.load(), 0u) << "the network signal never reached the owner";
}

TEST_F(Tcp, PeersCloseReportsClosedAndLossWithReconnectReportsLost)
{
    {
        Peer py({"serve", "close"});
        CLS_PIPE *p = openOn(py);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(pump([] { return tcpCountOf(CLS_PIPE_S_CLOSED) > 0; }));
        EXPECT_FALSE(CLS_PIPE_IS_OPEN(p));
    }
    sTcpCodes.clear();
    Peer py({"serve", "close"});
    CLS_PIPE *p = openOn(py);
    ASSERT_NE(p, nullptr);
    p->flags |= CLS_PIPE_F_RECONNECT;
    ASSERT_TRUE(pump([] { return tcpCountOf(CLS_PIPE_S_LOST) > 0; }));
    EXPECT_TRUE(p->flags & CLS_PIPE_F_RECONNECT_PENDING);
    EXPECT_EQ(tcpCountOf(CLS_PIPE_S_CLOSED), 0u);
}

// Bytes the far end sent before closing are all read, in order, before the
// close is reported; a count never reports more than 65535 bytes.
TEST_F(Tcp, EverythingSentBeforeThePeersCloseIsReadFirst)
{
    constexpr uint32_t kSize = 300000;
    Peer py({"serve", "close", std::to_string(kSize)});
    CLS_PIPE *p = openOn(py);
    ASSERT_NE(p, nullptr);
    std::vector<uint8_t> got;
    size_t atClose = 0;
    uint32_t most = 0;
    ASSERT_TRUE(pump([&] {
        if (tcpCountOf(CLS_PIPE_S_CLOSED)) return true;
        uint32_t n = 0;
        if (CLS_PIPE_COUNT(p, &n) && n) {
            most = std::max(most, n);
            n = std::min(n, 4096u);   // slowly: idles pass while read bytes wait
            std::vector<uint8_t> chunk(n);
            if (CLS_PIPE_READ(p, chunk.data(), &n)) got.insert(got.end(), chunk.begin(), chunk.begin() + n);
        }
        atClose = got.size();
        return false;
    }));
    EXPECT_EQ(atClose, kSize);
    EXPECT_LE(most, 65535u);
    std::vector<uint8_t> want(kSize);
    for (uint32_t i = 0; i < kSize; i++) want[i] = uint8_t(i * 7);
    EXPECT_TRUE(got == want);
}

// A kill is not an owner's close: with reconnect wanted the owner hears 3
// while the pipe goes, and the peer still sees an orderly end.
TEST_F(Tcp, KillWithReconnectWantedReportsLostAndEndsOrderly)
{
    Peer py({"serve", "echo"});
    CLS_PIPE *p = openOn(py);
    ASSERT_NE(p, nullptr);
    p->flags |= CLS_PIPE_F_RECONNECT;
    CLS_PIPE_KILL(p, &pipes);
    EXPECT_EQ(sTcpCodes, (std::vector<uint16_t>{CLS_PIPE_S_OPENED, CLS_PIPE_S_LOST}));
    EXPECT_EQ(pipes, nullptr);
    EXPECT_EQ(py.line(60, [this] { idleAll(); }), "eof");
    EXPECT_TRUE(pump([] { return peerCount() == 0; })) << "the disposed peer was never freed";
    EXPECT_EQ(sTcpCodes.size(), 2u) << "a killed pipe's owner heard more";
}

// A station's main thread waiting in the layer's wait takes its
// connection's arrivals itself: the wait ends at the far end's bytes, which
// reach the owner as input, and at a wake-up another thread asks for while
// it waits; the far end's close after its bytes is still found.
TEST_F(Tcp, StationsWaitEndsAtItsArrivalsAndAtAWakeFromAnotherThread)
{
    CLS_PIPE *p = nullptr;
    int far = -1;
    ASSERT_TRUE(openToFarEnd(&p, &far));
    ASSERT_TRUE(pump([&] { return CLS_PIPE_IS_OPEN(p); }));
    for (int i = 0; i < 5; i++) idleAll();
    // Ended long before its limit: anything else is a wait that missed its wake.
    auto waitEnds = [] {
        const double from = PLAT_SECONDS();
        _CLS_WAIT(20000);
        return PLAT_SECONDS() - from < 10;
    };
    sTcpCodes.clear();
    ASSERT_EQ(send(far, "ping", 4, 0), 4);
    EXPECT_TRUE(waitEnds()) << "the arrival";
    ASSERT_TRUE(pump([] { return tcpCountOf(CLS_PIPE_S_INPUT) > 0; }));
    uint32_t n = 0;
    ASSERT_TRUE(pump([&] { return CLS_PIPE_COUNT(p, &n) && n == 4; }));
    char got[8] = {};
    ASSERT_TRUE(CLS_PIPE_READ(p, got, &n));
    EXPECT_EQ(std::string(got, n), "ping");
    for (int i = 0; i < 5; i++) idleAll();

    // Another thread's deed once the main thread sleeps in its wait (its system call).
    const pid_t mainTid = gettid();
    std::atomic<bool> stop{false};
    auto whenWaiting = [&](std::function<void()> deed) {
        return std::thread([&, deed] {
            const std::string at = "/proc/self/task/" + std::to_string(mainTid) + "/syscall";
            while (!stop) {
                FILE *f = fopen(at.c_str(), "r");
                long call = -1;
                if (f && fscanf(f, "%ld", &call) != 1) call = -1;
                if (f) fclose(f);
                if (call == SYS_epoll_wait || call == SYS_epoll_pwait) {
                    deed();
                    return;
                }
                std::this_thread::yield();
            }
        });
    };
    std::thread waker = whenWaiting([] { _CLS_WAKE(); });
    EXPECT_TRUE(waitEnds()) << "the wake-up";
    stop = true;
    waker.join();

    // The last bytes and the far end's shut in one segment, taken by the main
    // thread in one arrival while it waits: the close is found though
    // nothing follows.
    stop = false;
    std::thread last = whenWaiting([&] {
        if (send(far, "last", 4, MSG_MORE) == 4) shutdown(far, SHUT_WR);
    });
    EXPECT_TRUE(waitEnds()) << "the last arrival";
    stop = true;
    last.join();
    std::string rest;
    ASSERT_TRUE(pump([&] {
        if (CLS_PIPE_COUNT(p, &n) && n && CLS_PIPE_READ(p, got, &n)) rest.append(got, n);
        return tcpCountOf(CLS_PIPE_S_CLOSED) > 0;
    })) << "the far end's close behind its bytes";
    EXPECT_EQ(rest, "last");
    close(far);
}

// Kept writes go from their own buffers in write order among copied ones,
// across stages and partial sends, and each buffer comes back once sent;
// those a far end never took come back when the connection goes.
TEST_F(Tcp, KeptWritesKeepTheOrderAndComeBackOnceSentOrDropped)
{
    static std::vector<int> sBack;
    sBack.clear();
    auto back = [](void *keep) { sBack.push_back(int(reinterpret_cast<intptr_t>(keep))); };
    CLS_PIPE *p = nullptr;
    int far = -1;
    ASSERT_TRUE(openToFarEnd(&p, &far));
    ASSERT_TRUE(pump([&] { return CLS_PIPE_IS_OPEN(p); }));
    OT_PEER *peer = rec(p)->peer;
    const int small = 1;
    setsockopt(peer->fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    const int farHolds = 32 << 10;   // and what the far end holds unread stays small
    setsockopt(far, SOL_SOCKET, SO_RCVBUF, &farHolds, sizeof farHolds);

    // 40 writes of 9,000 bytes, every third copied, over more than one stage.
    constexpr uint32_t kWrites = 40, kSize = 9000;
    std::vector<std::vector<uint8_t>> bufs(kWrites, std::vector<uint8_t>(kSize));
    std::vector<uint8_t> want;
    for (uint32_t i = 0; i < kWrites; i++) {
        for (uint32_t j = 0; j < kSize; j++) bufs[i][j] = uint8_t(i * 31 + j * 7);
        want.insert(want.end(), bufs[i].begin(), bufs[i].end());
    }
    std::vector<uint8_t> got;
    auto readFar = [&] {
        uint8_t b[65536];
        const ssize_t n = recv(far, b, sizeof b, MSG_DONTWAIT);
        if (n > 0) got.insert(got.end(), b, b + n);
    };
    int kept = 0;
    for (uint32_t i = 0; i < kWrites; i++) {
        ASSERT_TRUE(pump([&] {
            readFar();
            if (i % 3 == 2) {
                uint32_t n = kSize;
                return OT_PEER_WRITE_MORE(peer, bufs[i].data(), &n) != 0;
            }
            const int32_t r = OT_PEER_WRITE_KEPT(peer, bufs[i].data(), kSize, reinterpret_cast<void *>(intptr_t(i)), back);
            EXPECT_GE(r, 0) << "the sender runs: kept, or no room yet";
            return r > 0;
        })) << "write " << i;
        kept += i % 3 != 2;
    }
    OT_PEER_PUSH(peer);
    ASSERT_TRUE(pump([&] {
        readFar();
        return got.size() == want.size() && int(sBack.size()) == kept;
    })) << got.size() << " bytes, " << sBack.size() << " back";
    EXPECT_TRUE(got == want);
    for (size_t i = 1; i < sBack.size(); i++) EXPECT_LT(sBack[i - 1], sBack[i]) << "back in write order";

    // A far end that takes nothing: kept writes until the stage has no
    // room (the sender's batch waits for the far end), then they come back
    // with the connection.
    sBack.clear();
    int taken = 0;
    for (int r = 1; r > 0 && taken < 2000; taken += r > 0) {
        r = OT_PEER_WRITE_KEPT(peer, bufs[taken % kWrites].data(), kSize, nullptr, back);
        if (!r) {
            for (int i = 0; i < 5 && !r; i++) {
                idleAll();
                r = OT_PEER_WRITE_KEPT(peer, bufs[taken % kWrites].data(), kSize, nullptr, back);
            }
        }
    }
    ASSERT_LT(taken, 2000) << "the far end takes nothing: the stage fills";
    for (int i = 0; i < 5; i++) idleAll();
    EXPECT_LT(int(sBack.size()), taken) << "the stage's wait for the far end";
    // Killed while the far end holds the connection and reads nothing: the
    // release waits the close's time for the output, then the connection is
    // reset and every buffer comes back.
    sUseReal = false;
    CLS_PIPE_KILL(p, &pipes);
    for (int i = 0; i < 20; i++) idleAll();
    CPT_ADD_SECONDS(&sTcpNow, CLS_TCP_CLOSE_SECONDS - 1);
    for (int i = 0; i < 20; i++) idleAll();
    EXPECT_LT(int(sBack.size()), taken) << "the output is waited for a while";
    EXPECT_EQ(peerCount(), 1u);
    ASSERT_TRUE(pump([&] {
        CPT_ADD_SECONDS(&sTcpNow, 1);
        return int(sBack.size()) == taken && peerCount() == 0;
    }))
        << sBack.size() << " of " << taken << " back, " << peerCount() << " peers";
    uint8_t b[65536];
    ssize_t n;
    while ((n = recv(far, b, sizeof b, MSG_DONTWAIT)) > 0) {
    }
    EXPECT_EQ(n, -1) << "the far end finds the connection reset, not ended in order";
    EXPECT_EQ(errno, ECONNRESET);
    close(far);
}

// Held writes are copied into the stage while the sender sends the last one
// and takes the stage on by itself: a far end reading on another thread gets
// every byte once, in write order, across stages handed over meanwhile.
TEST_F(Tcp, HeldWritesCopiedWhileTheSenderTakesTheStageArriveInOrder)
{
    CLS_PIPE *p = nullptr;
    int far = -1;
    ASSERT_TRUE(openToFarEnd(&p, &far));
    ASSERT_TRUE(pump([&] { return CLS_PIPE_IS_OPEN(p); }));
    OT_PEER *peer = rec(p)->peer;
    constexpr uint32_t kWrites = 1500;
    std::vector<uint8_t> want;
    for (uint32_t i = 0; i < kWrites; i++) {
        const uint32_t size = 1 + (i * 7919u) % 40000u;   // a few bytes to 40 KB
        for (uint32_t j = 0; j < size; j++) want.push_back(uint8_t((want.size() * 131) >> 8 ^ i));
    }
    std::vector<uint8_t> got;
    got.reserve(want.size());
    std::thread reader([&] {
        const timeval t{20, 0};
        setsockopt(far, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        std::vector<uint8_t> b(1 << 16);
        while (got.size() < want.size()) {
            const ssize_t n = recv(far, b.data(), b.size(), 0);
            if (n <= 0) break;
            got.insert(got.end(), b.data(), b.data() + n);
        }
    });
    struct Join {   // a failed assertion still ends the reader
        std::thread &t;
        int fd;
        ~Join()
        {
            if (!t.joinable()) return;
            shutdown(fd, SHUT_RDWR);
            t.join();
        }
    } join{reader, far};
    size_t at = 0;
    for (uint32_t i = 0; i < kWrites; i++) {
        uint32_t size = 1 + (i * 7919u) % 40000u;
        const double end = PLAT_SECONDS() + 10;
        for (uint32_t n = size; !OT_PEER_WRITE_MORE(peer, want.data() + at, &n); n = size) {
            ASSERT_LT(PLAT_SECONDS(), end) << "write " << i;
            CLS_PIPE_IDLE(p);
            _OT_IDLE(0);
        }
        at += size;
        if (i % 97 == 96) OT_PEER_PUSH(peer);
    }
    OT_PEER_PUSH(peer);
    ASSERT_TRUE(pump([&] { return !peer->staged && !peer->remaining && CLS_PIPE_IS_WRITE_DONE(p); }));
    reader.join();
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    close(far);
}

// A write is copied and done at once, though the reader takes nothing: the
// sender's send of it waits for the reader, the writes after it wait in the
// stage, and one the stage has no room for is refused until the reader has
// taken the rest. Every byte arrives once, in order.
TEST_F(Tcp, SlowReaderLeavesWritesWaitingAndRefusesWhatFindsNoRoom)
{
    constexpr uint32_t kFirst = 20000, kPart = 60000, kParts = 4;
    constexpr uint32_t kSize = kFirst + (kParts + 1) * kPart;
    static_assert(kParts * kPart <= OT_STAGE_SIZE && (kParts + 1) * kPart > OT_STAGE_SIZE);
    Peer py({"serve", "slow", std::to_string(kSize)});
    CLS_PIPE *p = openOn(py);
    ASSERT_NE(p, nullptr);
    const int small = 1;
    setsockopt(rec(p)->peer->fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

    std::vector<uint8_t> data(kSize);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kSize; i++) sum += (i + 1) * (data[i] = uint8_t(i * 7));   // in order, by place
    uint32_t at = 0;
    auto write = [&](uint32_t size) {
        uint32_t n = size;
        if (!CLS_PIPE_WRITE(p, data.data() + at, &n)) return false;
        EXPECT_EQ(n, size);
        at += size;
        return true;
    };
    ASSERT_TRUE(write(kFirst));
    ASSERT_TRUE(pump([&] { return CLS_PIPE_IS_WRITE_DONE(p) != 0; })) << "a write is done once copied";
    for (uint32_t i = 0; i < kParts; i++) {
        ASSERT_TRUE(write(kPart)) << "part " << i;
        ASSERT_TRUE(pump([&] { return CLS_PIPE_IS_WRITE_DONE(p) != 0; }));
    }
    for (int i = 0; i < 5; i++) idleAll();
    EXPECT_FALSE(write(kPart)) << "the stage is full while the first write waits for the reader";
    EXPECT_EQ(tcpCountOf(CLS_PIPE_S_WRITE_ERROR), 0u);

    py.send("go\n");
    ASSERT_TRUE(pump([&] { return write(kPart); })) << "taken once the reader has the rest";
    const OT_PEER *peer = rec(p)->peer;
    ASSERT_TRUE(pump([&] { return !peer->staged && !peer->remaining && CLS_PIPE_IS_WRITE_DONE(p); }));
    EXPECT_EQ(py.line(60), "got " + std::to_string(kSize) + " " + std::to_string(sum));
    EXPECT_EQ(tcpCountOf(CLS_PIPE_S_WRITE_DONE), kParts + 2);
}

// A producer's messages wait in the pipe for the ones it is still making;
// another message, the producer's end, a frame's time or a segment's worth
// sends them.
TEST_F(Tcp, MessagesOfAProducerStillGoingWaitForTheNext)
{
    constexpr uint32_t kPart = 0x50415254, kOther = 0x4F544852;   // 'PART', 'OTHR'
    constexpr uint32_t kSize = 6000, kWire = kSize + CLS_PAD_HEADER_SIZE;
    CLS_PIPE *p = nullptr;
    int far = -1;
    ASSERT_TRUE(openToFarEnd(&p, &far));
    sUseReal = false;   // how long a message may wait is on the test's clock
    const std::vector<uint8_t> data(kSize, 0x5A);
    auto send = [&](uint32_t type) {
        ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(p), p, data.data(), kSize, type, p->maxPacket, 0));
        for (int i = 0; i < 3; i++) {
            CLS_PROCESS_PIPE_OUT_PACKETS(p, nullptr, nullptr, 0);
            _OT_IDLE(0);
        }
    };
    // Bytes waiting at the far end (the kernel's loopback hands them on at once;
    // at least `least` are waited for, a little).
    auto arrived = [&](uint32_t least = 0) {
        int n = 0;
        for (int i = 0; i < 200 && (ioctl(far, FIONREAD, &n) == 0) && uint32_t(n) < least; i++) usleep(10000);
        return uint32_t(n);
    };
    auto drain = [&] {
        std::vector<uint8_t> scrap(1 << 20);
        while (recv(far, scrap.data(), scrap.size(), MSG_DONTWAIT) > 0) {}
    };

    CLS_PIPE_OUTPUT_WAIT(p, kPart, 1);
    send(kPart);
    send(kPart);
    EXPECT_EQ(arrived(), 0u) << "the parts wait for the next";
    send(kOther);
    EXPECT_EQ(arrived(3 * kWire), 3 * kWire) << "another message takes what waits with it";
    drain();

    send(kPart);
    EXPECT_EQ(arrived(), 0u);
    CLS_PIPE_OUTPUT_WAIT(p, kPart, 0);
    EXPECT_EQ(arrived(kWire), kWire) << "the producer's end sends what waits";
    drain();

    CLS_PIPE_OUTPUT_WAIT(p, kPart, 1);
    send(kPart);
    EXPECT_EQ(arrived(), 0u);
    CPT_ADD_FRAMES(&sTcpNow, CLS_PAD_OUT_WAIT_FRAMES + 1);
    CLS_PROCESS_PIPE_OUT_PACKETS(p, nullptr, nullptr, 0);
    EXPECT_EQ(arrived(kWire), kWire) << "nothing waits longer than its frame";
    CLS_PIPE_OUTPUT_WAIT(p, kPart, 0);
    drain();

    constexpr uint32_t kRun = 2 * OT_STAGE_FLUSH / kWire;
    CLS_PIPE_OUTPUT_WAIT(p, kPart, 1);
    for (uint32_t i = 0; i < kRun; i++) send(kPart);
    const uint32_t early = arrived(OT_STAGE_FLUSH);
    EXPECT_GE(early, OT_STAGE_FLUSH) << "a long run leaves a segment at a time";
    EXPECT_LT(early, kRun * kWire);
    CLS_PIPE_OUTPUT_WAIT(p, kPart, 0);
    EXPECT_EQ(arrived(kRun * kWire), kRun * kWire);
    close(far);
}

namespace {
struct Got {
    uint32_t type;
    std::vector<uint8_t> data;
};
std::vector<Got> sGot;
void collectGot(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *)
{
    const auto *b = static_cast<const uint8_t *>(data);
    sGot.push_back({type, b ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>()});
    MEM_DISPOSE_PTR(&data);
}
std::vector<uint8_t> wirePacket(uint32_t type, uint32_t total, uint32_t count, uint32_t number,
                                const uint8_t *data, uint32_t length)
{
    CLS_PAD_HEADER h{};
    h.wireLength = uint16_t(CLS_PAD_HEADER_SIZE + length);
    h.magic = CLS_PAD_MAGIC;
    h.type = type;
    h.total = total;
    h.length = length;
    h.partCount = count;
    h.partNumber = number;
    std::vector<uint8_t> w(CLS_PAD_HEADER_SIZE);
    CLS_PAD_HEADER_TO_WIRE(&h, w.data());
    w.insert(w.end(), data, data + length);
    return w;
}
}  // namespace

// A large message with nothing before it goes out at once straight from its
// bytes, as far as the socket takes it, and the rest follows as packets (the
// part the socket cut as its raw rest): the far end reads the very bytes the
// packets alone would have made, every message in order. Small parts put
// many of the cuts inside headers.
TEST_F(Tcp, LargeMessagesSentFromTheirBytesLeaveTheSameWireInOrder)
{
    constexpr uint32_t kData = 0x44415441, kSmall = 0x534D414C;   // 'DATA', 'SMAL'
    CLS_PIPE *p = nullptr;
    int far = -1;
    ASSERT_TRUE(openToFarEnd(&p, &far));
    ASSERT_TRUE(pump([&] { return CLS_PIPE_IS_OPEN(p); }));
    std::vector<uint8_t> want, got;
    auto expect = [&](uint32_t type, const std::vector<uint8_t> &m, uint32_t maxPacket) {
        const uint32_t part = maxPacket - CLS_PAD_HEADER_SIZE, size = uint32_t(m.size());
        const uint32_t count = size <= part ? 1 : (size + part - 1) / part;
        for (uint32_t i = 0; i < count; i++) {
            const auto w = wirePacket(type, size, count, i + 1, m.data() + size_t(i) * part,
                                      std::min(part, size - i * part));
            want.insert(want.end(), w.begin(), w.end());
        }
    };
    auto readFar = [&] {
        uint8_t b[65536];
        for (ssize_t n; (n = recv(far, b, sizeof b, MSG_DONTWAIT)) > 0;) got.insert(got.end(), b, b + n);
    };
    auto message = [](uint32_t size, uint32_t seed) {
        std::vector<uint8_t> m(size);
        for (uint32_t j = 0; j < size; j++) m[j] = uint8_t(seed * 131 + j * 7 + (j >> 9));
        return m;
    };
    auto idle = [&] {
        return !CLS_PAD_OUT_QUEUE(p) && !CLS_PAD_CURRENT(p) && !rec(p)->peer->staged && !rec(p)->peer->remaining;
    };

    // Room for all of it: nothing is queued, the far end has it whole.
    const auto first = message(200000, 1);
    ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(p), p, first.data(), uint32_t(first.size()), kData, p->maxPacket, 0));
    EXPECT_EQ(CLS_PAD_OUT_QUEUE(p), nullptr) << "sent at once";
    expect(kData, first, p->maxPacket);
    ASSERT_TRUE(pump([&] {
        readFar();
        return got.size() == want.size();
    }));

    // Little room: each message is cut where the socket stops taking it,
    // the far end read dry before it is made.
    const int holds = 16 << 10;
    setsockopt(rec(p)->peer->fd, SOL_SOCKET, SO_SNDBUF, &holds, sizeof holds);
    struct Round {
        uint32_t size, maxPacket;
    };
    const Round rounds[] = {{150000, 150}, {200000, 200}, {170001, 250}, {250000, 1000}, {300000, 8192},
                            {180000, 170}, {210000, 190}, {190000, 300}, {260000, 210},  {400000, 8192},
                            {230000, 160}, {160000, 230}, {220000, 4000}, {240000, 270}, {175000, 180},
                            {185000, 155}, {195000, 215}, {205000, 260}, {215000, 175},  {225000, 195}};
    uint32_t seed = 2, cut = 0;
    for (const Round &r : rounds) {
        ASSERT_TRUE(pump([&] {
            readFar();
            return got.size() == want.size();
        }));
        const auto m = message(r.size, seed++);
        ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(p), p, m.data(), r.size, kData, r.maxPacket, 0));
        if (CLS_PAD_OUT_QUEUE(p) && CLS_PAD_OUT_QUEUE(p)->head.type == CLS_PAD_TYPE_RAW) cut++;
        expect(kData, m, r.maxPacket);
        const auto s = message(100, seed++);   // a small one behind it
        ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(p), p, s.data(), 100, kSmall, p->maxPacket, 0));
        expect(kSmall, s, p->maxPacket);
        ASSERT_TRUE(pump([&] {
            CLS_PROCESS_PIPE_OUT_PACKETS(p, nullptr, nullptr, 0);
            readFar();
            return idle();
        })) << r.size;
    }
    // A socket with no room at all: the message is made whole as packets.
    ASSERT_TRUE(pump([&] {
        readFar();
        return got.size() == want.size();
    }));
    const std::vector<uint8_t> filler(4096, 0xEE);
    for (ssize_t n; (n = send(rec(p)->peer->fd, filler.data(), filler.size(), MSG_DONTWAIT)) > 0;)
        want.insert(want.end(), filler.begin(), filler.begin() + n);
    const auto last = message(100000, seed);
    ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(p), p, last.data(), uint32_t(last.size()), kData, 300, 0));
    ASSERT_NE(CLS_PAD_OUT_QUEUE(p), nullptr);
    EXPECT_EQ(CLS_PAD_OUT_QUEUE(p)->head.partNumber, 1u);
    expect(kData, last, 300);
    ASSERT_TRUE(pump([&] {
        CLS_PROCESS_PIPE_OUT_PACKETS(p, nullptr, nullptr, 0);
        readFar();
        return got.size() >= want.size();
    })) << got.size() << " of " << want.size();
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "the same wire bytes, in order";
    EXPECT_GT(cut, 0u) << "messages cut inside a part";
    close(far);
}

// The parts of a large message are read many at a time straight into its
// block; whatever is not the next part as expected goes back to be read as
// usual, so the rules of reassembly hold as for any other transport.
TEST_F(Tcp, PartsReadStraightIntoTheMessageKeepTheRulesOfReassembly)
{
    constexpr uint32_t kData = 0x44415441, kSolo = 0x534F4C4F, kOther = 0x4F544852;   // 'DATA', 'SOLO', 'OTHR'
    constexpr uint32_t kPart = OT_BUFSIZE - CLS_PAD_HEADER_SIZE;
    CLS_PIPE *p = nullptr;
    int far = -1;
    ASSERT_TRUE(openToFarEnd(&p, &far));
    const int near = rec(p)->peer->fd;
    auto waitingAt = [](int fd) {
        int n = 0;
        return ioctl(fd, FIONREAD, &n) == 0 ? uint32_t(n) : 0u;
    };
    auto unsentAt = [](int fd) {
        int n = 0;
        return ioctl(fd, TIOCOUTQ, &n) == 0 ? uint32_t(n) : 0u;
    };
    // Sends the bytes in pieces cut at `cuts` (each piece whole at the pipe
    // before it is read), and reads until nothing more comes.
    auto deliver = [&](const std::vector<uint8_t> &bytes, std::vector<size_t> cuts) {
        cuts.push_back(bytes.size());
        size_t from = 0;
        for (size_t cut : cuts) {
            while (from < cut) {
                const ssize_t n = send(far, bytes.data() + from, cut - from, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) {
                    from += size_t(n);
                    for (int i = 0; i < 200 && waitingAt(near) < uint32_t(n); i++) usleep(1000);
                }
                // Quiet once no byte waits at the pipe nor in the far end's
                // queue (on a busy machine the rest of a send leaves it later).
                for (int i = 0, quiet = 0; i < 20000 && quiet < 3; i++) {
                    CLS_PIPE_IDLE(p);
                    CLS_PROCESS_PIPE_PACKETS(p, collectGot, nullptr, 0);
                    if (waitingAt(near) || unsentAt(far)) {
                        quiet = 0;
                        usleep(100);
                    } else {
                        quiet++;
                    }
                }
            }
        }
    };
    auto message = [](uint32_t parts, uint32_t last, uint32_t seed) {
        std::vector<uint8_t> m(size_t(parts - 1) * kPart + last);
        for (size_t i = 0; i < m.size(); i++) m[i] = uint8_t(i * 31 + seed + i / 977);
        return m;
    };
    // Its parts, as the sender cuts them (or with the lengths given).
    auto parts = [](uint32_t type, const std::vector<uint8_t> &m, std::vector<uint32_t> lengths = {}) {
        if (lengths.empty())
            for (size_t at = 0; at < m.size(); at += kPart) lengths.push_back(uint32_t(std::min<size_t>(kPart, m.size() - at)));
        std::vector<std::vector<uint8_t>> v;
        uint32_t at = 0;
        for (uint32_t i = 0; i < lengths.size(); i++) {
            v.push_back(wirePacket(type, uint32_t(m.size()), uint32_t(lengths.size()), i + 1, m.data() + at, lengths[i]));
            at += lengths[i];
        }
        return v;
    };
    auto join = [](const std::vector<std::vector<uint8_t>> &packets) {
        std::vector<uint8_t> all;
        for (const auto &w : packets) all.insert(all.end(), w.begin(), w.end());
        return all;
    };
    const uint8_t soloData[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const auto solo = wirePacket(kSolo, 10, 1, 1, soloData, 10);
    struct Case {
        const char *name;
        std::vector<uint8_t> wire;
        std::vector<size_t> cuts;
        std::vector<uint32_t> types;   // delivered, in order
        std::vector<uint8_t> data;     // the 'DATA' message
        const char *filed;
    };
    std::vector<Case> cases;
    {
        const auto m = message(80, 1234, 1);   // more parts than one read takes
        cases.push_back({"in order", join(parts(kData, m)), {}, {kData}, m, nullptr});
        const auto pieces = message(6, kPart, 2);
        const size_t at2 = CLS_PAD_HEADER_SIZE + kPart;
        cases.push_back({"in pieces cut inside headers and bodies and between parts", join(parts(kData, pieces)),
                         {100, at2 + 10, 2 * at2, 2 * at2 + 43, 3 * at2 + 44, 3 * at2 + 45, 4 * at2, 5 * at2 - 1},
                         {kData}, pieces, nullptr});
        auto around = parts(kData, m);
        around.insert(around.begin() + 10, solo);
        cases.push_back({"a whole message between", join(around), {}, {kSolo, kData}, m, nullptr});
        const auto odd = message(3, kPart, 3);
        cases.push_back({"a part shorter than the first", join(parts(kData, odd, {kPart, 100, 2 * kPart - 100})),
                         {}, {kData}, odd, nullptr});
        auto cut = parts(kData, m);
        cut.resize(5);
        const auto other = message(2, 10, 4);
        for (const auto &w : parts(kOther, other)) cut.push_back(w);
        cases.push_back({"another message's part", join(cut), {}, {kOther}, {}, "unfinished message was dropped"});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sGot.clear();
        TEST_FILED_MESSAGES();
        deliver(c.wire, c.cuts);
        std::vector<uint32_t> types;
        for (const auto &g : sGot) types.push_back(g.type);
        EXPECT_EQ(types, c.types);
        for (const auto &g : sGot)
            if (g.type == kData) EXPECT_TRUE(g.data == c.data);
        if (c.filed) EXPECT_NE(TEST_FILED_MESSAGES().find(c.filed), std::string::npos);
        EXPECT_EQ(CLS_PAD_HELD_BYTES(p), 0u);
        EXPECT_TRUE(CLS_PIPE_IS_OPEN(p));
    }
    close(far);
}

// A message being read straight into its block is read on without a count
// first: a far end that ends inside it closes the pipe as any end does,
// with nothing delivered, nothing held and no read error.
TEST_F(Tcp, AFarEndEndingInsideAMessageClosesThePipeQuietly)
{
    constexpr uint32_t kData = 0x44415441;   // 'DATA'
    constexpr uint32_t kPart = OT_BUFSIZE - CLS_PAD_HEADER_SIZE;
    CLS_PIPE *p = nullptr;
    int far = -1;
    ASSERT_TRUE(openToFarEnd(&p, &far));
    const int near = rec(p)->peer->fd;
    std::vector<uint8_t> m(6 * kPart, 0x5A);
    std::vector<uint8_t> wire;
    for (uint32_t i = 0; i < 6; i++) {
        const auto w = wirePacket(kData, uint32_t(m.size()), 6, i + 1, m.data() + i * kPart, kPart);
        wire.insert(wire.end(), w.begin(), w.end());
    }
    // Three parts and half the fourth's body, then the end.
    const size_t cut = 3 * (CLS_PAD_HEADER_SIZE + kPart) + CLS_PAD_HEADER_SIZE + kPart / 2;
    for (size_t from = 0; from < cut;) {
        const ssize_t n = send(far, wire.data() + from, cut - from, MSG_NOSIGNAL);
        ASSERT_GT(n, 0);
        from += size_t(n);
    }
    sGot.clear();
    TEST_FILED_MESSAGES();
    auto pump = [&] {
        CLS_PIPE_IDLE(p);
        CLS_PROCESS_PIPE_PACKETS(p, collectGot, nullptr, 0);
    };
    // The assembly counts the part being read whole.
    const uint32_t held = 4 * kPart;
    int waiting = 1;
    for (int i = 0; i < 20000 && (CLS_PAD_HELD_BYTES(p) != held || waiting); i++) {
        pump();
        if (ioctl(near, FIONREAD, &waiting) != 0) waiting = 0;
        usleep(50);
    }
    EXPECT_EQ(CLS_PAD_HELD_BYTES(p), held) << "the parts so far are held";
    shutdown(far, SHUT_WR);
    for (int i = 0; i < 20000 && CLS_PIPE_IS_OPEN(p); i++) {
        pump();
        usleep(50);
    }
    EXPECT_FALSE(CLS_PIPE_IS_OPEN(p));
    EXPECT_TRUE(sGot.empty());
    EXPECT_EQ(CLS_PAD_HELD_BYTES(p), 0u);
    EXPECT_EQ(TEST_FILED_MESSAGES().find("Read Error"), std::string::npos);
    close(far);
}

TEST_F(Tcp, ConnectDeadlineAndSynchronousLimitOnInjectedTime)
{
    // A listener whose backlog is full: further connects hang unanswered.
    sockaddr_in sa{};
    const int l = TEST_LOOPBACK_SOCKET(SOCK_STREAM, 0, &sa);
    ASSERT_GE(l, 0);
    std::vector<int> fillers;
    for (int i = 0; i < 3; i++) {
        const int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(c, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        fillers.push_back(c);
    }
    sUseReal = false;

    CLS_PIPE *p = CLS_PIPE_NEW(&pipes, CLS_PIPE_KIND_TCPIP, tcpRecord, 0, 0, 0);
    CLS_ADR a = to(ntohs(sa.sin_port));
    ASSERT_TRUE(CLS_PIPE_OPEN_ASYNC(p, &a));
    for (int i = 0; i < 20; i++) idleAll();
    ASSERT_EQ(rec(p)->connectState, 1) << "the connect was answered: the test has no hanging target";
    CPT_ADD_SECONDS(&sTcpNow, 19);
    idleAll();
    EXPECT_EQ(tcpCountOf(CLS_PIPE_S_OPEN_FAILED), 0u);
    CPT_ADD_SECONDS(&sTcpNow, 2);
    idleAll();
    EXPECT_EQ(tcpCountOf(CLS_PIPE_S_OPEN_FAILED), 1u);
    EXPECT_EQ(rec(p)->connectState, OT_ERR_TIMEOUT);

    // Synchronous: 30 s on the tick clock end the wait although the
    // engine's 20 s (on the other clock) have not passed.
    sTcpCodes.clear();
    std::atomic<bool> done{false};
    std::thread ticker([&done] {
        while (!done) {
            PLAT_CLOCK_ADVANCE(1.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const double before = PLAT_SECONDS();
    const int32_t opened = CLS_PIPE_OPEN(p, &a);
    const double waited = PLAT_SECONDS() - before;
    done = true;
    ticker.join();
    EXPECT_FALSE(opened);
    EXPECT_GE(waited, 30.0);
    EXPECT_EQ(rec(p)->connectState, OT_ERR_TIMEOUT);
    EXPECT_EQ(tcpCountOf(CLS_PIPE_S_OPEN_FAILED), 1u);
    for (int c : fillers) close(c);
    close(l);
}

TEST_F(Tcp, ListenersAcceptOnFreePipesRefuseOrAskTheEar)
{
    static CLS_PIPE **sList;
    static uint16_t sPort;
    static int sAsked;
    sList = &pipes;
    sAsked = 0;
    auto earHook = [](CLS_EAR *ear, void *, int16_t code) -> void * {
        if (code == CLS_EAR_C_BOUND) sPort = ear->port;
        if (code != CLS_EAR_C_SUPPLY_PIPE || !sAsked++) return nullptr;   // the first ask is refused
        return CLS_PIPE_NEW(sList, CLS_PIPE_KIND_TCPIP, tcpRecord, 9, 1, sPort);
    };
    sPort = 0;
    CLS_EAR *ear = CLS_EAR_NEW(&ears, earHook, CLS_PIPE_KIND_TCPIP, nullptr, nullptr, nullptr, 0, 4);
    ASSERT_NE(ear, nullptr);
    ASSERT_TRUE(pump([] { return sPort != 0; }));
    EXPECT_EQ(ear->port, sPort);
    CLS_PIPE *first = CLS_PIPE_NEW(&pipes, CLS_PIPE_KIND_TCPIP, tcpRecord, 1, 1, sPort);
    ASSERT_TRUE(first->flags & CLS_PIPE_F_LISTENING);

    Peer c1({"connect", std::to_string(sPort)});
    ASSERT_TRUE(pump([&] { return CLS_PIPE_IS_OPEN(first); }));
    uint32_t n = 0;
    ASSERT_TRUE(pump([&] { return CLS_PIPE_COUNT(first, &n) && n == 1; }));
    char x;
    ASSERT_TRUE(CLS_PIPE_READ(first, &x, &n));

    // Every listening pipe busy: the ear refuses the first time...
    Peer c2({"connect", std::to_string(sPort)});
    EXPECT_EQ(c2.line(60, [this] { idleAll(); }), "reset");
    // ...and supplies a pipe the second time.
    Peer c3({"connect", std::to_string(sPort)});
    CLS_PIPE *third = nullptr;
    ASSERT_TRUE(pump([&] {
        for (CLS_PIPE *p = pipes; p; p = reinterpret_cast<CLS_PIPE *>(p->links.next))
            if (p->owner == 9 && CLS_PIPE_IS_OPEN(p)) third = p;
        return third != nullptr;
    }));
    ASSERT_TRUE(pump([&] { return CLS_PIPE_COUNT(third, &n) && n == 1; }));
    ASSERT_TRUE(CLS_PIPE_WRITE_SYNC_PSTR(third, TEST_PSTR("y")));
    EXPECT_EQ(c3.line(60, [this] { idleAll(); }), "data");
    EXPECT_EQ(sAsked, 2);
    ASSERT_TRUE(CLS_PIPE_WRITE_SYNC_PSTR(first, TEST_PSTR("y")));
    EXPECT_EQ(c1.line(60, [this] { idleAll(); }), "data");

    // After its call ends a listening pipe takes the next one.
    ASSERT_TRUE(pump([&] { return !CLS_PIPE_IS_OPEN(first); }));
    Peer c4({"connect", std::to_string(sPort)});
    ASSERT_TRUE(pump([&] { return CLS_PIPE_IS_OPEN(first); }));
}

// A client that hangs up and calls again at once finds the listener's
// only pipe still ending the first call: the new call waits for that pipe
// instead of being refused, though the ear has no other pipe to give.
TEST_F(Tcp, CallWaitsForAPipeEndingItsLastCall)
{
    CLS_EAR *ear = nullptr;
    sockaddr_in sa;
    CLS_PIPE *only = onePipeListening(&ear, &sa);
    ASSERT_NE(only, nullptr);
    auto *e = static_cast<OT_EAR *>(ear->endpoint);
    const int first = callPipe(only, sa);
    ASSERT_GE(first, 0);
    close(first);   // and at once the next call, before the pipe has seen the hang-up

    Peer next({"connect", std::to_string(ntohs(sa.sin_port))});
    const double end = PLAT_SECONDS() + 10;
    while (OT_EAR_WAITING(e) == 0 && PLAT_SECONDS() < end) {
        _OT_IDLE(0);   // the engine runs, the pipe does not
        _CLS_WAIT(5);
    }
    ASSERT_EQ(OT_EAR_WAITING(e), 1u);
    for (int i = 0; i < 20; i++) _OT_IDLE(0);
    EXPECT_EQ(OT_EAR_WAITING(e), 1u) << "refused while the pipe was ending its call";

    // The pipe ends the first call and takes the waiting one.
    uint32_t n = 0;
    ASSERT_TRUE(pump([&] { return CLS_PIPE_IS_OPEN(only) && CLS_PIPE_COUNT(only, &n) && n == 1; }));
    char x;
    ASSERT_TRUE(CLS_PIPE_READ(only, &x, &n));
    ASSERT_TRUE(CLS_PIPE_WRITE_SYNC_PSTR(only, TEST_PSTR("y")));
    EXPECT_EQ(next.line(60, [this] { idleAll(); }), "data");
    EXPECT_EQ(OT_EAR_WAITING(e), 0u);
}

// A call whose far end shut its side while the pipe's output waited, and
// then reset, leaves nothing of its release behind: the next call the
// listening pipe takes, before the pipe is idled again, is served.
TEST_F(Tcp, ACallResetWhileItsReleaseWaitedLeavesTheNextCallServed)
{
    CLS_EAR *ear = nullptr;
    sockaddr_in sa;
    CLS_PIPE *only = onePipeListening(&ear, &sa);
    ASSERT_NE(only, nullptr);

    // The first caller reads nothing: the pipe writes until its output waits.
    const int first = callPipe(only, sa, 4096);
    ASSERT_GE(first, 0);
    OT_PEER *peer = rec(only)->peer;
    std::vector<uint8_t> block(64u << 10, 'z');
    uint32_t refused = 0;
    ASSERT_TRUE(pump([&] {
        uint32_t n = uint32_t(block.size());
        refused = CLS_PIPE_WRITE(only, block.data(), &n) ? 0 : refused + 1;
        return refused >= 20;
    }));
    // Its release waits for that output; then the connection is reset.
    ASSERT_EQ(shutdown(first, SHUT_WR), 0);
    ASSERT_TRUE(pump([&] { return (peer->pending & OT_PA_RELEASE) != 0; }));
    const linger reset{1, 0};
    setsockopt(first, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(first);
    ASSERT_TRUE(pump([&] { return !CLS_PIPE_IS_OPEN(only) && peer->fd < 0; }));

    // The next call lands on the pipe before its next idle.
    const int next = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(next, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    _OT_SETTLE();
    const double by = PLAT_SECONDS() + 10;
    while (peer->fd < 0 && PLAT_SECONDS() < by) _CLS_WAIT(1);   // the engine runs, the pipe does not
    ASSERT_GE(peer->fd, 0) << "the call did not land on the pipe";
    ASSERT_EQ(send(next, "x", 1, MSG_NOSIGNAL), 1);
    uint32_t n = 0;
    ASSERT_TRUE(pump([&] { return CLS_PIPE_IS_OPEN(only) && CLS_PIPE_COUNT(only, &n) && n == 1; }));
    char x;
    ASSERT_TRUE(CLS_PIPE_READ(only, &x, &n));
    ASSERT_TRUE(CLS_PIPE_WRITE_SYNC_PSTR(only, TEST_PSTR("y")));
    char got = 0;
    ASSERT_TRUE(pump([&] { return recv(next, &got, 1, MSG_DONTWAIT) != -1 || (errno != EAGAIN && errno != EWOULDBLOCK); }));
    EXPECT_EQ(got, 'y') << "the new call was ended";
    EXPECT_TRUE(CLS_PIPE_IS_OPEN(only));
    close(next);
}

// A taken call read in large blocks: after the first arrival the network
// thread is not woken by each further one, and once a read finds the
// socket drained the next arrival is an edge again and is read; no byte is
// lost or reordered on the way.
TEST_F(Tcp, ArrivalsWhileLargeBlocksAreReadComeAsOneEdgeUntilTheSocketIsDrained)
{
    CLS_EAR *ear = nullptr;
    sockaddr_in sa;
    CLS_PIPE *only = onePipeListening(&ear, &sa);
    ASSERT_NE(only, nullptr);
    const int far = callPipe(only, sa);
    ASSERT_GE(far, 0);
    OT_PEER *peer = rec(only)->peer;
    std::vector<uint8_t> in(OT_DIRECT_READ * 2);
    std::string got, sent;
    // Reads as a message's body is read: large blocks, straight from the socket.
    auto readDry = [&] {
        uint32_t n = uint32_t(in.size());
        while (CLS_PIPE_READ(only, in.data(), &n) && n) got.append(reinterpret_cast<const char *>(in.data()), n), n = uint32_t(in.size());
    };
    readDry();
    ASSERT_TRUE(peer->directReads.load());
    auto sendChunk = [&](char c, size_t size) {
        const std::string chunk(size, c);
        ASSERT_EQ(send(far, chunk.data(), chunk.size(), MSG_NOSIGNAL), ssize_t(chunk.size()));
        sent += chunk;
        _OT_SETTLE();   // the network thread has seen the arrival
    };
    for (const char round : {'a', 'k'}) {
        SCOPED_TRACE(round);
        const uint32_t edges = peer->dataEdges.load();
        sendChunk(round, 20000);
        ASSERT_EQ(peer->dataEdges.load(), edges + 1);
        EXPECT_TRUE(peer->arrivalsUnwatched.load());
        for (char c = char(round + 1); c < round + 8; c++) sendChunk(c, 9000 + 1000 * (c - round));
        EXPECT_EQ(peer->dataEdges.load(), edges + 1) << "a later arrival woke the network thread";
        readDry();
        EXPECT_EQ(got, sent);
        EXPECT_FALSE(peer->arrivalsUnwatched.load()) << "a drained socket is watched again";
    }
    // Each arrival after a drain is an edge (the pipe is not read before it).
    for (const std::string tail : {"tail", "and more"}) {
        const uint32_t edges = peer->dataEdges.load();
        ASSERT_EQ(send(far, tail.data(), tail.size(), MSG_NOSIGNAL), ssize_t(tail.size()));
        sent += tail;
        const double end = PLAT_SECONDS() + 10;
        while (peer->dataEdges.load() == edges && PLAT_SECONDS() < end) CP_ASYNC_RELAX();
        ASSERT_GT(peer->dataEdges.load(), edges) << "the arrival after the drain was not told";
        readDry();
        EXPECT_EQ(got, sent);
    }
    close(far);
}

TEST_F(Tcp, BusyPortIsReboundEveryFiveSecondsThenReported)
{
    sockaddr_in sa{};
    const int l = TEST_LOOPBACK_SOCKET(SOCK_STREAM, 1, &sa);
    ASSERT_GE(l, 0);
    const uint16_t port = ntohs(sa.sin_port);
    sUseReal = false;
    TEST_FILED_MESSAGES();

    CLS_EAR *ear = CLS_EAR_NEW(&ears, nullptr, CLS_PIPE_KIND_TCPIP, nullptr, nullptr, nullptr, port, 4);
    ASSERT_NE(ear, nullptr);
    const auto *e = static_cast<const OT_EAR *>(ear->endpoint);
    for (uint32_t i = 1; i <= OT_BIND_RETRIES; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(e->bindRetries, i);
        CPT_ADD_SECONDS(&sTcpNow, 4);
        _CP_ASYNC_TASKS();
        EXPECT_EQ(e->bindRetries, i) << "re-bound before 5 s";
        CPT_ADD_SECONDS(&sTcpNow, 1);
        _CP_ASYNC_TASKS();
        const bool reported = TEST_FILED_MESSAGES().find("TCP/IP Port is in use by another process") != std::string::npos;
        EXPECT_EQ(reported, i == OT_BIND_RETRIES);
    }
    EXPECT_FALSE(e->state & OT_PS_BOUND);
    close(l);
}

TEST_F(Tcp, DisposedPeerStaysUntilItsEndpointIsGone)
{
    Peer py({"serve", "echo"});
    CLS_PIPE *p = openOn(py);
    ASSERT_NE(p, nullptr);
    const size_t before = peerCount();
    CLS_PIPE_KILL(p, &pipes);
    EXPECT_EQ(peerCount(), before) << "freed while still bound";
    ASSERT_TRUE(pump([&] { return peerCount() == before - 1; }));
    EXPECT_EQ(py.line(60), "eof");
}

// The local channel is read when the network thread has seen a datagram
// arrive, and at every idle while no network engine runs; a new run of the
// engine watches it again.
TEST_F(Tcp, LocalChannelIsReadWhenTheNetworkThreadSawDataOrAtEveryIdleWithoutIt)
{
    static std::vector<std::vector<uint8_t>> heard;
    heard.clear();
    constexpr uint32_t kClass = CP_FOURCC("tLoc"), kId = CP_FOURCC("self");
    const uint32_t handler = CP_AE_INSTALL_EVENT_HANDLER(kClass, kId, [](const CP_AEVENT *e, CP_AEVENT *, uint32_t) {
        for (auto &p : e->params)
            if (p.keyword == CLS_LOCAL_PARAM) heard.push_back(p.data);
        return int16_t(0);
    }, 0);
    ASSERT_TRUE(CLS_LOCAL_OPEN());
    uint8_t self[CLS_LOCAL_IDENTITY_SIZE];
    CLS_LOCAL_IDENTITY(self);
    const auto sendAndRead = [&](uint8_t tag) {
        SCOPED_TRACE(int(tag));
        ASSERT_EQ(CLS_LOCAL_SEND(self, kClass, kId, &tag, 1), CLS_LOCAL_SENT);
        const size_t before = heard.size();
        ASSERT_TRUE(pump([&] {
            CLS_LOCAL_IDLE();
            return heard.size() > before;
        }));
        EXPECT_EQ(heard.back(), std::vector<uint8_t>{tag});
        EXPECT_EQ(CLS_LOCAL_IDLE(), 0);
    };
    ASSERT_NE(OT_ENGINE_RUN(), 0u);
    CLS_LOCAL_IDLE();   // the watch starts
    sendAndRead(1);
    sendAndRead(2);
    _OT_KILL();
    EXPECT_EQ(OT_ENGINE_RUN(), 0u);
    uint8_t tag = 3;
    ASSERT_EQ(CLS_LOCAL_SEND(self, kClass, kId, &tag, 1), CLS_LOCAL_SENT);
    EXPECT_EQ(CLS_LOCAL_IDLE(), 1) << "not read at once without the engine";
    ASSERT_TRUE(_OT_INIT());
    sendAndRead(4);
    EXPECT_EQ(heard.size(), 4u);
    CLS_LOCAL_CLOSE();
    CP_AE_REMOVE_EVENT_HANDLER(handler, 0, 0);
}

namespace {
// A raw server's echo: what a pipe brings goes back on it.
CLS_SERVER *sEchoServer;
void echoData(uintptr_t, uint32_t, void *, uint32_t count, CLS_PIPE *pipe)
{
    std::vector<uint8_t> b(count);
    uint32_t n = count;
    if (CLS_PIPE_READ(pipe, b.data(), &n) && n) CLS_PIPE_WRITE_SYNC(pipe, b.data(), n);
}
// The same, keeping what it read.
std::string sServerRead;
void keepAndEcho(uintptr_t user, uint32_t type, void *data, uint32_t count, CLS_PIPE *pipe)
{
    std::vector<uint8_t> b(count);
    uint32_t n = count;
    if (!CLS_PIPE_READ(pipe, b.data(), &n) || !n) return;
    sServerRead.append(reinterpret_cast<const char *>(b.data()), n);
    CLS_PIPE_WRITE_SYNC(pipe, b.data(), n);
    (void)user, (void)type, (void)data;
}

// What a client socket has now: bytes read, "" when none yet, "eof" or "reset".
std::string drain(int fd)
{
    char b[256];
    const ssize_t n = recv(fd, b, sizeof b, MSG_DONTWAIT);
    if (n > 0) return std::string(b, size_t(n));
    if (n == 0) return "eof";
    return errno == EAGAIN || errno == EWOULDBLOCK ? "" : "reset";
}
}  // namespace

// A guard on a real listener closes the connections it refuses or evicts,
// and those only: an admitted station's connection stays with its pipe and
// is served throughout. A closed connection is reset, not waited for, so
// its pipe takes the next call at once (the clock stands still here).
TEST_F(Tcp, GuardClosesTheRefusedConnectionsAndNoOther)
{
    sUseReal = false;
    for (const uint8_t evict : {0, 1}) {
        SCOPED_TRACE(int(evict));
        CLS_SERVER_SETTINGS set{};
        set.transports = CLS_SERVER_T_TCPIP;
        set.tcpPipes = 4;
        set.tcpPort = int16_t(TEST_LOOPBACK_FREE_PORT(SOCK_STREAM));
        sEchoServer = CLS_SERVER_INIT_RAW(&set, echoData, nullptr, 0);
        ASSERT_NE(sEchoServer, nullptr);
        const CLS_SERVER_GUARD guard = {
            .admitSeconds = 5, .perPeer = 0, .reserved = 2, .heldBytes = 0, .evictFirstDue = evict};
        CLS_SERVER_SET_GUARD(sEchoServer, &guard);
        auto serve = [this](const std::function<bool()> &done) {
            return pump([&] {
                CLS_SERVER_IDLE(sEchoServer);
                return done();
            });
        };
        ASSERT_TRUE(serve([] { return sEchoServer->ears->port != 0; }));
        const uint16_t port = uint16_t(set.tcpPort);
        auto openCount = [] {
            size_t n = 0;
            for (CLS_PIPE *p = sEchoServer->pipes; p; p = reinterpret_cast<CLS_PIPE *>(p->links.next))
                n += CLS_PIPE_IS_OPEN(p);
            return n;
        };
        auto echoes = [&](int fd, const std::string &text) {
            if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) != ssize_t(text.size())) return std::string("unsent");
            std::string got;
            serve([&] {
                const std::string d = drain(fd);
                got = d == "eof" || d == "reset" ? d : got + d;
                return got.size() >= text.size() || got == "eof" || got == "reset";
            });
            return got;
        };

        const int station = TEST_LOOPBACK_DIAL(port);
        ASSERT_GE(station, 0);
        ASSERT_TRUE(serve([&] { return openCount() == 1; }));
        for (CLS_PIPE *p = sEchoServer->pipes; p; p = reinterpret_cast<CLS_PIPE *>(p->links.next))
            if (CLS_PIPE_IS_OPEN(p)) CLS_SERVER_PIPE_ADMIT(sEchoServer, p, 0);
        EXPECT_EQ(echoes(station, "logged on"), "logged on");

        // Strangers call one after another: once they reach into the
        // reserve one of them is closed each time (the newcomer, or with
        // eviction the oldest), never the station.
        std::vector<int> strangers;
        for (int round = 0; round < 6; round++) {
            SCOPED_TRACE(round);
            strangers.push_back(TEST_LOOPBACK_DIAL(port));
            ASSERT_GE(strangers.back(), 0);
            const size_t closedWant = strangers.size() > 2 ? strangers.size() - 2 : 0;
            std::vector<bool> closed(strangers.size());
            ASSERT_TRUE(serve([&] {
                size_t n = 0;
                for (size_t i = 0; i < strangers.size(); i++) {
                    if (!closed[i]) {
                        const std::string d = drain(strangers[i]);
                        closed[i] = d == "eof" || d == "reset";
                    }
                    n += closed[i];
                }
                return n == closedWant && openCount() == 1 + strangers.size() - closedWant;
            })) << "open " << openCount();
            if (evict) {
                EXPECT_FALSE(closed.back()) << "the newcomer stays";
            }
            EXPECT_EQ(echoes(station, "still there"), "still there");
        }
        for (int fd : strangers) close(fd);
        close(station);
        CLS_SERVER_KILL(sEchoServer);
    }
}

// A server's calls have their arrivals read by the network thread at their
// edge; what its own thread then reads of the socket itself (a burst past
// what the network thread takes at once) comes after it: bursts below, at
// and past that size come back whole and in order, and the last bytes with
// the far end's shut in one segment are read before the pipe closes.
TEST_F(Tcp, ServersCallsReadAtTheirEdgeComeInOrderAndEndAfterTheirLastBytes)
{
    CLS_SERVER_SETTINGS set{};
    set.transports = CLS_SERVER_T_TCPIP;
    set.tcpPipes = 1;
    set.tcpPort = int16_t(TEST_LOOPBACK_FREE_PORT(SOCK_STREAM));
    sServerRead.clear();
    sEchoServer = CLS_SERVER_INIT_RAW(&set, keepAndEcho, nullptr, 0);
    ASSERT_NE(sEchoServer, nullptr);
    auto serve = [this](const std::function<bool()> &done) {
        return pump([&] {
            CLS_SERVER_IDLE(sEchoServer);
            return done();
        });
    };
    ASSERT_TRUE(serve([] { return sEchoServer->ears->port != 0; }));
    const int station = TEST_LOOPBACK_DIAL(uint16_t(set.tcpPort));
    ASSERT_GE(station, 0);
    CLS_PIPE *sp = sEchoServer->pipes;
    ASSERT_TRUE(serve([&] { return CLS_PIPE_IS_OPEN(sp); }));
    EXPECT_TRUE(rec(sp)->peer->netReads.load());

    std::string sent, got, end;
    auto take = [&] {
        const std::string d = drain(station);
        if (d == "eof" || d == "reset") end = d;
        else got += d;
    };
    uint32_t seed = 0;
    for (const size_t size : {size_t(1), size_t(500), size_t(OT_ARRIVAL_SIZE), size_t(OT_ARRIVAL_SIZE + 1),
                              size_t(3 * OT_ARRIVAL_SIZE + 7), size_t(100000)}) {
        SCOPED_TRACE(size);
        std::string burst(size, '0');
        for (size_t i = 0; i < size; i++) burst[i] = char('0' + (i * 7 + seed) % 10);
        seed++;
        sent += burst;
        // As much as the socket takes before the server looks, the rest as it reads.
        size_t at = 0;
        for (ssize_t n; at < size;) {
            if ((n = send(station, burst.data() + at, size - at, MSG_DONTWAIT | MSG_NOSIGNAL)) <= 0) break;
            at += size_t(n);
        }
        ASSERT_TRUE(serve([&] {
            if (at < size) {
                const ssize_t n = send(station, burst.data() + at, std::min<size_t>(size - at, 9000),
                                       MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) at += size_t(n);
            }
            take();
            return at == size && got.size() >= sent.size();
        }));
    }
    EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size();

    ASSERT_EQ(send(station, "end", 3, MSG_MORE), 3);
    shutdown(station, SHUT_WR);
    ASSERT_TRUE(serve([&] {
        take();
        return !end.empty() && !CLS_PIPE_IS_OPEN(sp);
    }));
    EXPECT_TRUE(sServerRead == sent + "end") << sServerRead.size() << " of " << sent.size() + 3;
    EXPECT_EQ(end, "eof");
    close(station);
    CLS_SERVER_KILL(sEchoServer);
}

namespace {
// A raw server's answer to each request: queued on the server, or written
// by the data procedure itself.
std::string sAnswer;
bool sAnswerQueued, sAnswerLater;
CLS_PIPE *sOwedPipe;   // a request to be answered at a later idle
void answerRequest(uintptr_t, uint32_t, void *, uint32_t count, CLS_PIPE *pipe)
{
    std::vector<uint8_t> b(count);
    uint32_t n = count;
    if (!CLS_PIPE_READ(pipe, b.data(), &n) || !n) return;
    if (sAnswerLater) {
        CLS_SERVER_RAW_HOLD(sEchoServer, pipe, 1);
        sOwedPipe = pipe;
    } else if (sAnswerQueued) {
        CLS_SERVER_RAW_SEND(sEchoServer, pipe, sAnswer.data(), uint32_t(sAnswer.size()));
    } else {
        CLS_PIPE_WRITE_SYNC(pipe, sAnswer.data(), uint32_t(sAnswer.size()));
    }
}
}  // namespace

// A client that sends its request and shuts its sending side has ended
// only its own stream: the answer goes out whole, then the call ends in
// order, also when the owner answers at a later idle, long after the far
// end's release was seen. An answer the client no longer takes (it
// resets) ends the call and its queue.
TEST_F(Tcp, RawServersAnswerToAClientThatShutItsSideGoesOutWhole)
{
    struct Case {
        const char *name;
        bool queued;
        size_t size;
        bool reset;   // the client resets once the answer has begun to go
        bool later;   // the owner holds the pipe and answers at a later idle
    };
    const Case cases[] = {
        {"queued, small", true, 5, false, false},
        {"queued, several pieces", true, 3 * CLS_SERVER_RAW_PIECE + 11, false, false},
        {"written by the data procedure", false, 300000, false, false},
        {"queued at a later idle", true, CLS_SERVER_RAW_PIECE + 3, false, true},
        {"queued, the client resets", true, 8u << 20, true, false},
    };
    CLS_SERVER_SETTINGS set{};
    set.transports = CLS_SERVER_T_TCPIP;
    set.tcpPipes = 1;
    set.tcpPort = int16_t(TEST_LOOPBACK_FREE_PORT(SOCK_STREAM));
    sEchoServer = CLS_SERVER_INIT_RAW(&set, answerRequest, nullptr, 0);
    ASSERT_NE(sEchoServer, nullptr);
    auto serve = [this](const std::function<bool()> &done, double seconds = 20) {
        return pump(
            [&] {
                CLS_SERVER_IDLE(sEchoServer);
                return done();
            },
            seconds);
    };
    ASSERT_TRUE(serve([] { return sEchoServer->ears->port != 0; }));
    CLS_PIPE *sp = sEchoServer->pipes;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sAnswerQueued = c.queued;
        sAnswerLater = c.later;
        sOwedPipe = nullptr;
        sAnswer.assign(c.size, 'a');
        for (size_t i = 0; i < c.size; i++) sAnswer[i] = char('a' + (i * 13) % 26);
        TEST_FILED_MESSAGES();
        const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(client, 0);
        if (c.reset) {   // it takes little at a time, so that the answer waits on the server
            const int small = 4096;
            setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(uint16_t(set.tcpPort));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(client, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
        ASSERT_EQ(send(client, "ask", 3, MSG_NOSIGNAL), 3);
        ASSERT_EQ(shutdown(client, SHUT_WR), 0);

        if (c.reset) {
            ASSERT_TRUE(serve([&] {
                const uint32_t left = CLS_SERVER_RAW_QUEUED(sEchoServer, sp);
                return left && left < c.size;
            }));
            const linger abortive{1, 0};
            setsockopt(client, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            close(client);
            // (What the server handed on before it heard of the reset is lost
            // as the kernel's own buffer is; what it still held is reported.)
            ASSERT_TRUE(serve([&] { return !CLS_PIPE_IS_OPEN(sp) && !CLS_SERVER_RAW_QUEUED(sEchoServer, sp); }));
            continue;
        }
        std::string got, end;
        int idlesAfterShut = 0;
        ASSERT_TRUE(serve([&] {
            if (sOwedPipe && rec(sOwedPipe)->peer->peerShut.load() && ++idlesAfterShut > 50) {
                EXPECT_TRUE(CLS_PIPE_IS_OPEN(sOwedPipe)) << "closed with its answer owed";
                CLS_SERVER_RAW_SEND(sEchoServer, sOwedPipe, sAnswer.data(), uint32_t(sAnswer.size()));
                CLS_SERVER_RAW_HOLD(sEchoServer, sOwedPipe, 0);
                sOwedPipe = nullptr;
            }
            for (std::string d; end.empty() && !(d = drain(client)).empty();) {
                if (d == "eof" || d == "reset") end = d;
                else got += d;
            }
            return !end.empty() && !CLS_PIPE_IS_OPEN(sp);
        })) << got.size() << " of " << c.size;
        EXPECT_EQ(end, "eof");
        EXPECT_TRUE(got == sAnswer) << got.size() << " of " << c.size;
        EXPECT_EQ(TEST_FILED_MESSAGES().find("Reply not written"), std::string::npos);
        close(client);
    }
    CLS_SERVER_KILL(sEchoServer);
}

// A station's pipe holds no release: its write after the far end stopped
// sending, seen only by the write's own check, fails and is reported (the
// call ends; nothing is sent), where it used to answer success.
TEST_F(Tcp, WriteSeeingTheFarEndsReleaseFailsAndIsReported)
{
    CLS_PIPE *p = nullptr;
    int far = -1;
    ASSERT_TRUE(openToFarEnd(&p, &far));
    ASSERT_TRUE(pump([&] { return CLS_PIPE_IS_OPEN(p); }));
    ASSERT_EQ(shutdown(far, SHUT_WR), 0);
    const double end = PLAT_SECONDS() + 10;   // the network thread sees the shut; the pipe is not idled
    while (!rec(p)->peer->peerShut.load() && PLAT_SECONDS() < end) _CLS_WAIT(5);
    ASSERT_TRUE(rec(p)->peer->peerShut.load());
    TEST_FILED_MESSAGES();
    EXPECT_FALSE(CLS_PIPE_WRITE_SYNC_PSTR(p, TEST_PSTR("late")));
    EXPECT_FALSE(CLS_PIPE_IS_OPEN(p));
    EXPECT_NE(TEST_FILED_MESSAGES().find("Not written: connection closed"), std::string::npos);
    std::string got;
    ASSERT_TRUE(pump([&] {
        const std::string d = drain(far);
        got += d;
        return d == "eof" || d == "reset";
    }));
    EXPECT_EQ(got, "eof");
    close(far);
}

// A data event whose bytes a read already took (it drained the socket
// after the edge) leaves the socket unasked; the next edge asks it again
// and its bytes are read.
TEST_F(Tcp, AnEdgeWhoseBytesWereReadLeavesTheSocketUnaskedUntilTheNext)
{
    CLS_PIPE *p = nullptr;
    int far = -1;
    ASSERT_TRUE(openToFarEnd(&p, &far));
    ASSERT_TRUE(pump([&] { return CLS_PIPE_IS_OPEN(p); }));
    OT_PEER *peer = rec(p)->peer;
    auto edgeAfter = [&](uint32_t edges) {   // the network thread counts it; the pipe is not idled
        const double end = PLAT_SECONDS() + 10;
        while (peer->dataEdges.load() == edges && PLAT_SECONDS() < end) CP_ASYNC_RELAX();
        return peer->dataEdges.load() != edges;
    };
    std::string got;
    auto readAll = [&] {
        uint8_t b[256];
        uint32_t n = sizeof b;
        while (CLS_PIPE_READ(p, b, &n) && n) got.append(reinterpret_cast<const char *>(b), n), n = sizeof b;
    };
    for (const std::string burst : {"first", "second burst", "third"}) {
        SCOPED_TRACE(burst);
        const uint32_t edges = peer->dataEdges.load();
        ASSERT_EQ(send(far, burst.data(), burst.size(), 0), ssize_t(burst.size()));
        ASSERT_TRUE(edgeAfter(edges));
        got.clear();
        readAll();   // before the edge's event is handled
        EXPECT_EQ(got, burst);
        EXPECT_EQ(CLS_PIPE_TCP_MAY_READ(p), 0);
        for (int i = 0; i < 3; i++) CLS_PIPE_IDLE(p);   // the event: nothing new to read
        EXPECT_EQ(CLS_PIPE_TCP_MAY_READ(p), 0);
    }
    const uint32_t edges = peer->dataEdges.load();
    ASSERT_EQ(send(far, "last", 4, 0), 4);
    ASSERT_TRUE(edgeAfter(edges));
    got.clear();
    ASSERT_TRUE(pump([&] {
        readAll();
        return got == "last";
    }));
    close(far);
}

// An owner that kills its pipe when it hears the peer closed: the close
// report comes back through the transport without touching the freed pipe.
namespace {
CLS_PIPE **sKillList;
bool sKilledOnClose;
void killOnClosed(CLS_PIPE *pipe, uint16_t code, uint32_t)
{
    if (code != CLS_PIPE_S_CLOSED || sKilledOnClose) return;
    sKilledOnClose = true;
    CLS_PIPE_KILL(pipe, sKillList);
}
}  // namespace

TEST_F(Tcp, OwnerKillingThePipeWhenThePeerClosesIsSafe)
{
    CLS_PIPE *p = nullptr;
    int far = -1;
    ASSERT_TRUE(openToFarEnd(&p, &far));
    sKillList = &pipes;
    sKilledOnClose = false;
    p->status = killOnClosed;
    close(far);
    ASSERT_TRUE(pump([] { return sKilledOnClose; }));
    EXPECT_EQ(pipes, nullptr);
    for (int i = 0; i < 5; i++) idleAll();   // the endpoint's end goes on without the pipe
}

// An owner that kills its pipe when it hears, while the layer's own code
// waits on the pipe: a write waiting for its end, a synchronous open (made
// alone or with its pipe). The waiting code comes back failed, without
// touching the freed pipe or its transport record.
namespace {
uint16_t sKillOnCode;
bool sKilledInWait;
void killOnCode(CLS_PIPE *pipe, uint16_t code, uint32_t)
{
    if (code != sKillOnCode || sKilledInWait) return;
    sKilledInWait = true;
    CLS_PIPE_KILL(pipe, sKillList);
}
}  // namespace

TEST_F(Tcp, OwnerKillingThePipeWhileTheLayerWaitsOnItIsSafe)
{
    sockaddr_in sa;
    const int listener = TEST_LOOPBACK_SOCKET(SOCK_STREAM, 4, &sa);
    ASSERT_GE(listener, 0);
    fcntl(listener, F_SETFL, O_NONBLOCK);   // the calls it took are let go after each case
    const uint16_t open = ntohs(sa.sin_port), refused = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM);
    struct Case {
        const char *name;
        uint16_t code;
        std::function<bool(Tcp &)> run;   // the waiting call's result
    };
    const Case cases[] = {
        {"a write waiting for its end", CLS_PIPE_S_WRITE_DONE,
         [&](Tcp &t) {
             CLS_PIPE *p = CLS_PIPE_NEW(&t.pipes, CLS_PIPE_KIND_TCPIP, tcpRecord, 0, 0, 0);
             CLS_ADR a = t.to(open);
             if (!p || !CLS_PIPE_OPEN(p, &a)) return true;
             p->status = killOnCode;
             return CLS_PIPE_WRITE_SYNC_PSTR(p, TEST_PSTR("hello")) != 0;
         }},
        {"a synchronous open that opens", CLS_PIPE_S_OPENED,
         [&](Tcp &t) {
             CLS_PIPE *p = CLS_PIPE_NEW(&t.pipes, CLS_PIPE_KIND_TCPIP, killOnCode, 0, 0, 0);
             CLS_ADR a = t.to(open);
             return p && CLS_PIPE_OPEN(p, &a);
         }},
        {"a synchronous open refused", CLS_PIPE_S_OPEN_FAILED,
         [&](Tcp &t) {
             CLS_PIPE *p = CLS_PIPE_NEW(&t.pipes, CLS_PIPE_KIND_TCPIP, killOnCode, 0, 0, 0);
             CLS_ADR a = t.to(refused);
             return p && CLS_PIPE_OPEN(p, &a);
         }},
        {"a pipe made and opened", CLS_PIPE_S_OPENED,
         [&](Tcp &t) {
             CLS_ADR a = t.to(open);
             return CLS_PIPE_NEW_AND_OPEN(&t.pipes, killOnCode, 0, &a) != nullptr;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sKillList = &pipes;
        sKillOnCode = c.code;
        sKilledInWait = false;
        EXPECT_FALSE(c.run(*this));
        EXPECT_TRUE(sKilledInWait);
        EXPECT_EQ(pipes, nullptr);
        for (int i = 0; i < 5; i++) idleAll();   // the endpoint's end goes on without the pipe
        for (int fd; (fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) close(fd);
    }
    close(listener);
}

namespace {
CLS_EAR *sEarList;
int sEarBoundCalls;
void *killEarsWhenBound(CLS_EAR *, void *, int16_t code)
{
    if (code != CLS_EAR_C_BOUND) return nullptr;
    sEarBoundCalls++;
    while (sEarList) CLS_EAR_KILL(sEarList, &sEarList);   // as a hook killing its server would
    return nullptr;
}
}  // namespace

// An ear's hook that kills every ear of its list when told the ear is
// bound: the ears' idle ends there, touching none of them again.
TEST_F(Tcp, AnEarsHookKillingTheEarsEndsTheirIdle)
{
    sEarList = nullptr;
    sEarBoundCalls = 0;
    for (int i = 0; i < 2; i++)
        ASSERT_NE(CLS_EAR_NEW(&sEarList, killEarsWhenBound, CLS_PIPE_KIND_TCPIP, nullptr, nullptr, nullptr, 0, 1),
                  nullptr);
    ASSERT_TRUE(pump([] {
        for (CLS_EAR *e = sEarList; e; e = reinterpret_cast<CLS_EAR *>(e->links.next))
            if (!(static_cast<const OT_EAR *>(e->endpoint)->state & OT_PS_BOUND)) return false;
        return true;
    }));
    CLS_EARS_IDLE(&sEarList);
    EXPECT_EQ(sEarList, nullptr);
    EXPECT_EQ(sEarBoundCalls, 1);
}
