// bench/ihost_bench.cpp: the internet host serving small GETs over 25
// connections, the latency of one request and its reply (99th percentile),
// and the cost of an idle turn with 10 and 100 pipes, each against a plain
// poll() server sending the same bytes in the same run. Our idle turn leaves
// the waiting on sockets to the network thread's epoll set, so its fair peer
// asks an epoll set made once (poll() over every socket per turn, shown
// beside it, is more work than ours does).
//
// The clients run on threads of their own with blocking sockets bounded by
// poll() time-outs, while the host runs on the main thread's idle hooks: a
// client waiting on the main thread would wait on a host that never runs.
// Every wait is bounded; a stalled run ends with an error, never a hang.
#include <sys/epoll.h>

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "comm/ihost.h"
#include "comm/tcp.h"
#include "core/strings.h"
#include "loopback.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWaitMs = 5000;          // longest wait for one reply
constexpr double kRunSeconds = 60.0;   // longest pumping of one iteration
const char kRequest[] = "GET /status.xml HTTP/1.1\r\nHost: bench\r\n\r\n";
const char kBody[] = "<status ok=\"1\"/>";

// One request and its whole reply (head and Content-length bytes); false
// on a time-out, a close or a reply without a length.
bool exchange(int s, std::string *reply = nullptr)
{
    if (send(s, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) != ssize_t(sizeof kRequest - 1)) return false;
    std::string in;
    char buf[4096];
    size_t want = std::string::npos;
    while (want == std::string::npos || in.size() < want) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, kWaitMs) != 1) return false;
        const ssize_t n = recv(s, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) return false;
        in.append(buf, size_t(n));
        const size_t end = in.find("\r\n\r\n");
        if (want == std::string::npos && end != std::string::npos) {
            std::string head = in.substr(0, end);
            for (char &c : head) c = char(std::tolower(uint8_t(c)));
            const size_t at = head.find("content-length: ");
            if (at == std::string::npos) return false;
            want = end + 4 + std::strtoul(head.c_str() + at + 16, nullptr, 10);
        }
    }
    if (reply) *reply = in;
    return in.size() == want;
}

/* ---- the two servers ----------------------------------------------------------------- */

int32_t answer(IHOST *h, uint32_t code, uint16_t mode, CLS_PIPE *pipe, const uint8_t *, uint16_t, uintptr_t)
{
    static const uint8_t kType[] = "\x08text/xml";
    if (code == IHOST_K_GET && mode == IHOST_MODE_COMPLETE)
        IHOST_SND_HTTP_REPLY_EXT(h, pipe, nullptr, kBody, sizeof kBody - 1, 0, kType);
    return 1;   // the connection stays for the next request
}

struct Host {
    IHOST *host = nullptr;
    uint16_t port = 0;
    explicit Host(uint16_t pipes)
    {
        BENCH_NET_SETUP();
        IHOST_SETTINGS s{};
        s.kind = IHOST_KIND_HTTP;
        s.port = BENCH_FREE_PORT();
        s.connections = pipes;
        STR_C2P("127.0.0.1", s.name);
        host = IHOST_INIT(&s, answer, 0, nullptr, 0);
        port = s.port;
    }
    ~Host() { IHOST_KILL(&host); }
    static void turn()
    {
        CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
        _OT_IDLE(0);
    }
    // Runs the host until done() or the run's bound; false when the bound came first.
    template <class F> static bool pumpUntil(F done)
    {
        const auto end = Clock::now() + std::chrono::duration<double>(kRunSeconds);
        while (!done()) {
            if (Clock::now() > end) return false;
            turn();
        }
        return true;
    }
};

// The same reply bytes from one poll() loop on its own thread.
struct Peer {
    int fd = -1;
    uint16_t port = 0;
    std::string reply;
    std::atomic<bool> stop{false};
    std::thread thread;
    explicit Peer(std::string bytes) : reply(std::move(bytes))
    {
        fd = BENCH_LOOPBACK_LISTENER(&port);
        thread = std::thread([this] { run(); });
    }
    ~Peer()
    {
        stop = true;
        thread.join();
        close(fd);
    }
    void run()
    {
        std::vector<pollfd> fds{{fd, POLLIN, 0}};
        std::vector<std::string> pending{""};
        char buf[4096];
        while (!stop) {
            if (poll(fds.data(), fds.size(), 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int c = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (c >= 0) {
                    const int one = 1;
                    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    fds.push_back({c, POLLIN, 0});
                    pending.emplace_back();
                }
            }
            for (size_t i = 1; i < fds.size(); i++) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    close(fds[i].fd);
                    fds.erase(fds.begin() + ptrdiff_t(i));
                    pending.erase(pending.begin() + ptrdiff_t(i));
                    i--;
                    continue;
                }
                pending[i].append(buf, size_t(n));
                for (size_t end; (end = pending[i].find("\r\n\r\n")) != std::string::npos;) {
                    pending[i].erase(0, end + 4);
                    (void)!send(fds[i].fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                }
            }
        }
        for (size_t i = 1; i < fds.size(); i++) close(fds[i].fd);
    }
};

// The reply bytes of our host, for the peer to send.
std::string hostReply()
{
    Host h(2);
    std::string reply;
    std::atomic<bool> done{false};
    std::thread t([&] {
        const int s = BENCH_CONNECT(h.port);
        if (s >= 0) exchange(s, &reply), close(s);
        done = true;
    });
    Host::pumpUntil([&] { return done.load(); });
    t.join();
    return reply;
}

/* ---- clients ---------------------------------------------------------------------------- */

// `connections` clients each doing `each` exchanges; latencies in
// microseconds when asked. pump() runs the server side on this thread (or
// nothing, for the peer) until the clients end; false on any failure.
template <class Pump>
bool clients(uint16_t port, int connections, int each, Pump pump, std::vector<double> *latencies = nullptr)
{
    std::atomic<int> running{connections};
    std::atomic<bool> failed{false};
    std::vector<std::vector<double>> lat(static_cast<size_t>(connections));
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; c++)
        threads.emplace_back([&, c] {
            const int s = BENCH_CONNECT(port);
            for (int i = 0; s >= 0 && i < each && !failed; i++) {
                const auto t0 = Clock::now();
                if (!exchange(s)) {
                    failed = true;
                    break;
                }
                if (latencies)
                    lat[size_t(c)].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
            if (s < 0) failed = true;
            else close(s);
            running--;
        });
    const bool inTime = pump([&] { return running.load() == 0; });
    if (!inTime) failed = true;   // the clients' own bounded waits end them
    for (std::thread &t : threads) t.join();
    if (latencies)
        for (const auto &l : lat) latencies->insert(latencies->end(), l.begin(), l.end());
    return !failed;
}

template <class F> bool sleepUntil(F done)
{
    const auto end = Clock::now() + std::chrono::duration<double>(kRunSeconds);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

double percentile99(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

/* ---- benchmarks --------------------------------------------------------------------------- */

constexpr int kConnections = 25, kEach = 40;   // 1,000 GETs an iteration

void BM_HostGets(benchmark::State &st)
{
    Host h(kConnections);
    if (!h.host) return st.SkipWithError("no host");
    for (auto _ : st)
        if (!clients(h.port, kConnections, kEach, [](auto done) { return Host::pumpUntil(done); }))
            return st.SkipWithError("a request stalled or failed");
    st.SetItemsProcessed(int64_t(st.iterations()) * kConnections * kEach);
}

void BM_PeerGets(benchmark::State &st)
{
    Peer peer(hostReply());
    if (peer.reply.empty()) return st.SkipWithError("no reply to copy");
    for (auto _ : st)
        if (!clients(peer.port, kConnections, kEach, [](auto done) { return sleepUntil(done); }))
            return st.SkipWithError("a request stalled or failed");
    st.SetItemsProcessed(int64_t(st.iterations()) * kConnections * kEach);
}

void BM_HostRequestReply(benchmark::State &st)
{
    Host h(2);
    if (!h.host) return st.SkipWithError("no host");
    std::vector<double> lat;
    for (auto _ : st)
        if (!clients(h.port, 1, 200, [](auto done) { return Host::pumpUntil(done); }, &lat))
            return st.SkipWithError("a request stalled or failed");
    st.counters["p99_us"] = percentile99(lat);
    st.SetItemsProcessed(int64_t(st.iterations()) * 200);
}

void BM_PeerRequestReply(benchmark::State &st)
{
    Peer peer(hostReply());
    if (peer.reply.empty()) return st.SkipWithError("no reply to copy");
    std::vector<double> lat;
    for (auto _ : st)
        if (!clients(peer.port, 1, 200, [](auto done) { return sleepUntil(done); }, &lat))
            return st.SkipWithError("a request stalled or failed");
    st.counters["p99_us"] = percentile99(lat);
    st.SetItemsProcessed(int64_t(st.iterations()) * 200);
}

// One idle turn of a host whose pipes all wait for connections.
void BM_HostIdle(benchmark::State &st)
{
    Host h(uint16_t(st.range(0)));
    if (!h.host) return st.SkipWithError("no host");
    for (auto _ : st) Host::turn();
}

// The peer's idle turn: a poll() without waiting over as many sockets.
void BM_PeerIdle(benchmark::State &st)
{
    std::vector<pollfd> fds;
    for (int64_t i = 0; i < st.range(0); i++) {
        uint16_t port;
        fds.push_back({BENCH_LOOPBACK_LISTENER(&port), POLLIN, 0});
    }
    for (auto _ : st) benchmark::DoNotOptimize(poll(fds.data(), fds.size(), 0));
    for (const pollfd &p : fds) close(p.fd);
}

// The same turn when the sockets wait in an epoll set made once, as ours
// wait on the network thread: the turn asks the set, whatever its size.
void BM_PeerEpollIdle(benchmark::State &st)
{
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    std::vector<int> fds;
    for (int64_t i = 0; i < st.range(0); i++) {
        uint16_t port;
        fds.push_back(BENCH_LOOPBACK_LISTENER(&port));
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fds.back();
        epoll_ctl(ep, EPOLL_CTL_ADD, fds.back(), &ev);
    }
    epoll_event got[64];
    for (auto _ : st) benchmark::DoNotOptimize(epoll_wait(ep, got, 64, 0));
    for (int fd : fds) close(fd);
    close(ep);
}

}  // namespace

BENCHMARK(BM_HostGets)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerGets)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostRequestReply)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerRequestReply)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostIdle)->Arg(10)->Arg(100);
BENCHMARK(BM_PeerIdle)->Arg(10)->Arg(100);
BENCHMARK(BM_PeerEpollIdle)->Arg(10)->Arg(100);
KELD_BENCH_RATIO("BM_HostGets/real_time", "BM_PeerGets/real_time", "25 connections of small GETs / poll() server");
KELD_BENCH_RATIO("BM_HostRequestReply/real_time", "BM_PeerRequestReply/real_time", "request and reply / poll() server");
KELD_BENCH_RATIO("BM_HostIdle/10", "BM_PeerEpollIdle/10", "idle turn, 10 pipes / epoll set asked (same work)");
KELD_BENCH_RATIO("BM_HostIdle/100", "BM_PeerEpollIdle/100", "idle turn, 100 pipes / epoll set asked (same work)");
KELD_BENCH_RATIO("BM_HostIdle/100", "BM_PeerIdle/100", "idle turn, 100 pipes / poll() over 100 sockets");
int main(int argc, char **argv) { return BENCH_NET_MAIN(argc, argv); }
