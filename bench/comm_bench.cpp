// bench/comm_bench.cpp: the packet layer (client to server over loopback
// TCP) and the HTTP client, each against plain sockets moving the same bytes
// in the same run. No other packet layer speaks this framing, so the peer is
// the physical floor: the same bytes through a raw loopback socket, read as
// they come; small messages are also set against one raw send per message.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "comm/client.h"
#include "comm/http.h"
#include "comm/server.h"
#include "comm/tcp.h"
#include "core/core.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "loopback.h"
#include "ratio.h"

namespace {
// Measures how fast messages and an HTTP body get through the communication code, next to loops
// that push the same payload through bare sockets. The packet benchmarks queue a batch on the
// client side, then pump both ends from the benchmark's own thread until serverData() has counted
// the payload. One variant does this over TCP through Link, the other through the in-memory
// transport in mem. For the downloads, Source serves a body from a second thread, and both clients
// fetch it over a new connection per iteration. Throughput is reported in payload bytes, so
// framing and HTTP headers are left out of the figure.
const uint32_t kData = CP_FOURCC("DATA");

/* ---- the packet layer ------------------------------------------------------------- */

uint64_t sDelivered;
// Counts payload bytes rather than messages, so the waiting loops need just one total. The block
// passed in belongs to this callback, which has to dispose of it.
void serverData(uintptr_t, uint32_t, void *data, uint32_t size, CLS_PIPE *)
{
    sDelivered += size;
    MEM_DISPOSE_PTR(&data);
}

// A server and a client in one process, neither with a thread here: nothing moves unless turn() is
// called. client is null when the connection could not be started.
struct Link {
    CLS_SERVER *server = nullptr;
    CLS_CLIENT *client = nullptr;
    Link()
    {
        BENCH_NET_SETUP();
        CLS_SERVER_SETTINGS s{};
        s.transports = CLS_SERVER_T_TCPIP;
        s.tcpPipes = 2;
        // The port is kept in 16 signed bits, so 50000 is stored as -15536; the client's address
        // takes the value from the same field and the two ends agree.
        s.tcpPort = int16_t(BENCH_FREE_PORT());
        server = CLS_SERVER_INIT(&s, serverData, nullptr, nullptr, nullptr, 0);
        CLS_ADR a;
        CLS_ADR_INIT(&a);
        a.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("127.0.0.1", a.host);
        a.port = s.tcpPort;
        client = CLS_CLIENT_INIT_AND_OPEN(&a, nullptr, nullptr, nullptr, 0);
        // Pumps until the client's pipe reports bundling, so that connection setup stays out of
        // the timing; the limit of 2,000 turns keeps this from waiting forever.
        for (int i = 0; i < 2000 && client && !(client->pipe->flags & CLS_PIPE_F_BUNDLING); i++) turn();
    }
    ~Link()
    {
        CLS_CLIENT_KILL(client);
        CLS_SERVER_KILL(server);
    }
    void turn()
    {
        const int32_t a = CLS_SERVER_IDLE(server), b = CLS_CLIENT_IDLE(client);
        _OT_IDLE(0);
        // Pauses only when neither end had work, so a transfer in progress is not slowed down and
        // an idle one does not spin.
        if (!a && !b) _CLS_WAIT(1);
    }
};

void BM_PacketMessages(benchmark::State &st)
{
    Link link;
    if (!link.client) {
        st.SkipWithError("no connection");
        return;
    }
    // The first argument is the message size, the second the number of messages per iteration.
    const uint32_t size = uint32_t(st.range(0)), batch = uint32_t(st.range(1));
    const std::vector<uint8_t> msg(size, 0x5A);
    for (auto _ : st) {
        // The counter can restart at 0 because the previous iteration did not end until its whole
        // batch had arrived.
        sDelivered = 0;
        for (uint32_t i = 0; i < batch; i++) CLS_CLIENT_SEND(link.client, msg.data(), kData, size);
        while (sDelivered < uint64_t(size) * batch) link.turn();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * size * batch);
    st.SetItemsProcessed(int64_t(st.iterations()) * batch);
}

// The packet layer's own work, both ends on one thread: two pipes of a
// transport in memory joined back to back (a write lands in the other
// end's input at once, in one copy, as the kernel's would), so that what
// the messages cost in making, bundling, reading, taking apart and
// delivering is measured without sockets or threads.
namespace mem {
// One end's input: bytes from at onward are still unread, and at does not pass in.size(). peer is
// the end that this one's writes go to, null until the two are joined.
struct End {
    std::vector<uint8_t> in;
    size_t at = 0;
    End *peer = nullptr;
};
End *endOf(CLS_PIPE *p) { return static_cast<End *>(p->transport); }
int32_t init(CLS_PIPE *p, int32_t, uint32_t, const uint8_t *, const uint8_t *)
{
    p->transport = new End{};
    p->maxPacket = 8192;
    return 1;
}
// size carries the room in and the bytes copied out; with nothing waiting it becomes 0 and the
// call still succeeds. With 100 bytes waiting and room for 60, the first read gives 60 and the
// second 40.
int32_t read(CLS_PIPE *p, void *buffer, uint32_t *size)
{
    End *e = endOf(p);
    const uint32_t n = std::min<uint32_t>(*size, uint32_t(e->in.size() - e->at));
    std::memcpy(buffer, e->in.data() + e->at, n);
    e->at += n;
    // Once everything is read the buffer starts over. Without this the bytes already read would
    // pile up in front of the new ones.
    if (e->at == e->in.size()) e->in.clear(), e->at = 0;
    *size = n;
    return 1;
}
// Takes the full amount at once and so leaves size as it was. Without a peer the bytes are dropped
// and the call still reports success.
int32_t write(CLS_PIPE *p, const void *buffer, uint32_t *size)
{
    const auto *b = static_cast<const uint8_t *>(buffer);
    if (End *peer = endOf(p)->peer) peer->in.insert(peer->in.end(), b, b + *size);
    return 1;
}
// Reports at most 65,535 bytes: with 100,000 waiting it gives 65,535, and the rest shows up after
// later reads.
int32_t count(CLS_PIPE *p, uint32_t *n)
{
    *n = std::min<uint32_t>(uint32_t(endOf(p)->in.size() - endOf(p)->at), 65535);
    return 1;
}
int16_t writeDone(CLS_PIPE *) { return 0; }
// Just clears the open flag; the End stays until kill() deletes it.
int32_t close(CLS_PIPE *p)
{
    p->flags &= ~CLS_PIPE_F_OPEN;
    return 1;
}
void kill(CLS_PIPE *p)
{
    delete endOf(p);
    p->transport = nullptr;
}
const CLS_PIPE_TRANSPORT kTransport = {.name = "memory",
                                       .init = init,
                                       .read = read,
                                       .write = write,
                                       .count = count,
                                       .writeDone = writeDone,
                                       .open = nullptr,
                                       .openAsync = nullptr,
                                       .close = close,
                                       .idle = nullptr,
                                       .kill = kill,
                                       .earInit = nullptr,
                                       .earKill = nullptr,
                                       .earIdle = nullptr,
                                       .resolveOnReconnect = 0,
                                       .pending = nullptr,
                                       .holdRelease = nullptr};
}  // namespace mem

void BM_PacketLayerInMemory(benchmark::State &st)
{
    BENCH_NET_SETUP();
    // The transport must be swapped before the pipes are made, since endOf() relies on init()
    // having put an End in them. The old one is kept and put back at the end, after the pipes are
    // gone.
    const CLS_PIPE_TRANSPORT *old = CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_SERIAL, &mem::kTransport);
    CLS_PIPE *list = nullptr;
    CLS_PIPE *a = CLS_PIPE_NEW(&list, CLS_PIPE_KIND_SERIAL, nullptr, 0, 0, 0);
    CLS_PIPE *b = CLS_PIPE_NEW(&list, CLS_PIPE_KIND_SERIAL, nullptr, 0, 0, 0);
    mem::endOf(a)->peer = mem::endOf(b);
    mem::endOf(b)->peer = mem::endOf(a);
    // The flags are set by hand because this transport has no open step that would do it.
    for (CLS_PIPE *p : {a, b}) p->flags |= CLS_PIPE_F_OPEN | CLS_PIPE_F_BUNDLING;
    const uint32_t size = uint32_t(st.range(0)), batch = uint32_t(st.range(1));
    const std::vector<uint8_t> msg(size, 0x5A);
    for (auto _ : st) {
        sDelivered = 0;
        for (uint32_t i = 0; i < batch; i++)
            CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(a), a, msg.data(), size, kData, a->maxPacket, 0);
        while (sDelivered < uint64_t(size) * batch) {
            // The messages wait in a's queue and come out at b; running a first lets b find the
            // bytes in the same pass.
            CLS_PROCESS_PIPE_PACKETS(a, serverData, nullptr, 0);
            CLS_PROCESS_PIPE_PACKETS(b, serverData, nullptr, 0);
        }
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * size * batch);
    st.SetItemsProcessed(int64_t(st.iterations()) * batch);
    while (list) CLS_PIPE_KILL(list, &list);
    CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_SERIAL, old);
}

// The same bytes written by one socket and read by another, no framing:
// with `whole` (the physical floor) the batch is one buffer written in as
// few sends as the socket takes; without, each message is its own send, as
// a sender of separate messages without a packet layer does.
void rawSocket(benchmark::State &st, bool whole)
{
    uint16_t port = 0;
    const int l = BENCH_LOOPBACK_LISTENER(&port);
    // Connecting before accept() works on one thread because the kernel completes the connection
    // in the listener's backlog.
    const int w = BENCH_CONNECT(port);
    const int r = accept(l, nullptr, nullptr);
    const uint32_t batch = uint32_t(st.range(1));
    // For 1,000 messages of 100 bytes, whole gives one buffer of 100,000 bytes; otherwise the
    // buffer is a single message.
    const uint32_t size = whole ? uint32_t(st.range(0)) * batch : uint32_t(st.range(0));
    const std::vector<uint8_t> msg(size, 0x5A);
    std::vector<uint8_t> in(1 << 16);
    for (auto _ : st) {
        const uint64_t total = whole ? size : uint64_t(size) * batch;
        uint64_t sent = 0, got = 0;
        while (got < total) {
            // Write readiness is asked for only while bytes remain. Otherwise sending would go on
            // past the total and leave extra bytes for the next iteration to count.
            pollfd p[2] = {{w, short(sent < total ? POLLOUT : 0), 0}, {r, POLLIN, 0}};
            poll(p, 2, 100);
            if (p[0].revents & POLLOUT) {
                // The position inside the current buffer, so that a send cut short is continued
                // and none crosses a message boundary: with size 100 and 250 sent, the next send
                // offers the remaining 50.
                const size_t at = size_t(sent % size);
                // One thread serves both sockets, so a send that blocked on a full buffer would
                // wait for a reader that could not run.
                const ssize_t n = send(w, msg.data() + at, size - at, MSG_DONTWAIT);
                if (n > 0) sent += uint64_t(n);
            }
            if (p[1].revents & POLLIN) {
                const ssize_t n = recv(r, in.data(), in.size(), MSG_DONTWAIT);
                if (n > 0) got += uint64_t(n);
            }
        }
    }
    // Computed from the arguments, because size already contains the batch when whole is set.
    st.SetBytesProcessed(int64_t(st.iterations()) * st.range(0) * batch);
    st.SetItemsProcessed(int64_t(st.iterations()) * batch);
    close(w);
    close(r);
    close(l);
}
void BM_RawSocketStream(benchmark::State &st) { rawSocket(st, true); }
void BM_RawSocketPerMessage(benchmark::State &st) { rawSocket(st, false); }

/* ---- the HTTP client ----------------------------------------------------------------- */

// Serves `size` body bytes to every connection, then closes it.
struct Source {
    int fd = -1;
    uint16_t port = 0;
    uint64_t size;
    // Written by the destructor and read by the serving thread, hence atomic.
    std::atomic<bool> stop{false};
    std::thread thread;
    explicit Source(uint64_t n) : size(n)
    {
        // The listener is ready before the thread starts, so the thread finds fd set and callers
        // can use port as soon as the constructor returns.
        fd = BENCH_LOOPBACK_LISTENER(&port);
        thread = std::thread([this] {
            std::vector<char> block(1 << 16, 'b');
            while (!stop) {
                pollfd p{fd, POLLIN, 0};
                // The 50 ms timeout lets the loop look at stop even when nobody connects.
                if (poll(&p, 1, 50) <= 0) continue;
                const int c = accept(fd, nullptr, nullptr);
                char req[2048];
                (void)!recv(c, req, sizeof req, 0);
                const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
                (void)!send(c, head.data(), head.size(), MSG_NOSIGNAL);
                // A send may take less than offered, so left falls by what really went. With full
                // blocks, a body of 150,000 bytes goes out as 65,536, 65,536 and 18,928.
                // MSG_NOSIGNAL turns a connection closed by the client into an error instead of a
                // signal that ends the process.
                for (uint64_t left = size; left && !stop;) {
                    const ssize_t n = send(c, block.data(), size_t(std::min<uint64_t>(left, block.size())), MSG_NOSIGNAL);
                    if (n <= 0) break;
                    left -= uint64_t(n);
                }
                // Closing also marks the end of the body for BM_RawDownload, which does not look
                // at the length.
                close(c);
            }
        });
    }
    ~Source()
    {
        // The order matters: the thread has to see stop and finish before the socket it polls is
        // closed.
        stop = true;
        thread.join();
        close(fd);
    }
};

uint64_t sReceived;
bool sDone;
// Called once per piece of the body. HTTP_PARTIAL means more will follow; other results, failures
// included, end the wait. The piece is disposed of here.
void countBytes(int32_t result, void *data, uint32_t count, uintptr_t)
{
    sReceived += count;
    if (result != HTTP_PARTIAL) sDone = true;
    MEM_DISPOSE_PTR(&data);
}

void BM_HttpDownload(benchmark::State &st)
{
    BENCH_NET_SETUP();
    const uint64_t size = uint64_t(st.range(0));
    Source src(size);
    const std::string url = "http://127.0.0.1:" + std::to_string(src.port) + "/big";
    uint8_t p[256];
    STR_C2P(url.c_str(), p);
    for (auto _ : st) {
        // Both are reset before the request starts, so a callback from it cannot be overwritten.
        sReceived = 0;
        sDone = false;
        if (!HTTP_READ_URL_EX(p, countBytes, 0, 1u << 20)) {
            st.SkipWithError("request refused");
            return;
        }
        // The request is driven from here: the foreground hook and the idle call run until the
        // callback has set sDone.
        while (!sDone) {
            CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
            _OT_IDLE(0);
        }
        CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);   // the finished request goes
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(size));
}

void BM_RawDownload(benchmark::State &st)
{
    const uint64_t size = uint64_t(st.range(0));
    Source src(size);
    std::vector<char> in(1 << 16);
    for (auto _ : st) {
        const int s = BENCH_CONNECT(src.port);
        const char req[] = "GET /big HTTP/1.1\r\nHost: x\r\nConnection: Close\r\n\r\n";
        (void)!send(s, req, sizeof req - 1, 0);
        uint64_t got = 0;
        // Reads until the server closes or an error occurs, so got includes the response header.
        for (ssize_t n; (n = recv(s, in.data(), in.size(), 0)) > 0;) got += uint64_t(n);
        benchmark::DoNotOptimize(got);
        close(s);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(size));
}
}  // namespace

// UseRealTime() rates by wall clock, which also covers time spent waiting or in another thread,
// and adds "/real_time" to the names used in the ratios below.
BENCHMARK(BM_PacketMessages)->Args({1 << 20, 1})->Args({100, 1000})->UseRealTime();
BENCHMARK(BM_PacketLayerInMemory)->Args({100, 1000})->UseRealTime();
BENCHMARK(BM_RawSocketStream)->Args({1 << 20, 1})->Args({100, 1000})->UseRealTime();
BENCHMARK(BM_RawSocketPerMessage)->Args({100, 1000})->UseRealTime();
KELD_BENCH_RATIO("BM_PacketMessages/1048576/1/real_time", "BM_RawSocketStream/1048576/1/real_time",
                 "1 MB message / raw stream (floor)");
KELD_BENCH_RATIO("BM_PacketMessages/100/1000/real_time", "BM_RawSocketStream/100/1000/real_time",
                 "1,000 x 100 B messages / the same bytes as one raw stream (floor)");
KELD_BENCH_RATIO("BM_PacketLayerInMemory/100/1000/real_time", "BM_RawSocketStream/100/1000/real_time",
                 "1,000 x 100 B, the packet layer's own work / one raw stream");
KELD_BENCH_RATIO("BM_PacketMessages/100/1000/real_time", "BM_RawSocketPerMessage/100/1000/real_time",
                 "1,000 x 100 B messages / one raw send per message");
KELD_BENCH_RATIO("BM_HttpDownload/67108864/real_time", "BM_RawDownload/67108864/real_time", "HTTP download / raw");
// 64 << 20 is 67,108,864, the number that the ratio's names have to carry.
BENCHMARK(BM_HttpDownload)->Arg(64 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawDownload)->Arg(64 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);
int main(int argc, char **argv) { return BENCH_NET_MAIN(argc, argv); }
