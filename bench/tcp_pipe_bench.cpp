// bench/tcp_pipe_bench.cpp: 1 GiB through a pair of TCP pipes on loopback
// (one connecting, one accepting on a listener), against the same bytes
// through a plain pair of non-blocking loopback sockets driven by poll in
// the same single thread. Both sides write 64 KiB blocks and read what
// they can; the pipes' writes leave from the caller's buffer.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "comm/pipe.h"
#include "comm/tcp.h"
#include "core/core.h"

namespace {
constexpr uint64_t kTotal = uint64_t(1) << 30;
constexpr uint32_t kBlock = 64 << 10;

// Zero means the listener has no port yet. The hook fills it in, and the benchmark waits on it.
uint16_t sPort;
void *earHook(CLS_EAR *ear, void *, int16_t code)
{
    if (code == CLS_EAR_C_BOUND) sPort = ear->port;
    return nullptr;
}

// Both ends live in one thread, so each wait has to give both of them a turn.
void idleBoth(CLS_PIPE *a, CLS_PIPE *b)
{
    CLS_PIPE_IDLE(a);
    CLS_PIPE_IDLE(b);
    _OT_IDLE(0);
}

void BM_TcpPipePair(benchmark::State &st)
{
    if (!CLS_INIT() || !CLS_TCPIP_AVAILABLE()) {
        st.SkipWithError("no TCP/IP");
        return;
    }
    CLS_EAR *ears = nullptr;
    CLS_PIPE *pipes = nullptr;
    // Cleared for every run, or the wait below would end at once on the port of an earlier
    // listener.
    sPort = 0;
    CLS_EAR_NEW(&ears, earHook, CLS_PIPE_KIND_TCPIP, nullptr, nullptr, nullptr, 0, 1);
    while (!sPort) {
        CLS_EARS_IDLE(&ears);
        _OT_IDLE(0);
    }
    // The accepting pipe is made with the bound port before the other one connects to it.
    CLS_PIPE *in = CLS_PIPE_NEW(&pipes, CLS_PIPE_KIND_TCPIP, nullptr, 0, 1, sPort);
    CLS_PIPE *out = CLS_PIPE_NEW(&pipes, CLS_PIPE_KIND_TCPIP, nullptr, 0, 0, 0);
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    a.kind = CLS_ADR_KIND_TCPIP;
    // The host is length-prefixed: the first byte is 9, the length of the address text, which is
    // copied without a terminator.
    a.host[0] = 9;
    std::memcpy(a.host + 1, "127.0.0.1", 9);
    // The field is signed, so ports above 32767 turn negative with the same 16 bits: 40000 is held
    // as -25536.
    a.port = int16_t(sPort);
    if (!CLS_PIPE_OPEN(out, &a)) {
        st.SkipWithError("no connection");
        return;
    }
    while (!CLS_PIPE_IS_OPEN(in)) idleBoth(in, out);
    std::vector<uint8_t> block(kBlock, 0xA5), sink(kBlock);
    for (auto _ : st) {
        uint64_t sent = 0, got = 0;
        while (got < kTotal) {
            // A new block is offered only once the last write is done. The block's contents never
            // change, so it can be sent again and again.
            if (sent < kTotal && CLS_PIPE_IS_WRITE_DONE(out)) {
                // n goes in as the size offered, and the value the call leaves in it is what gets
                // counted, so it is set afresh each time.
                uint32_t n = kBlock;
                if (CLS_PIPE_WRITE(out, block.data(), &n)) sent += n;
            }
            uint32_t waiting = 0;
            if (CLS_PIPE_COUNT(in, &waiting) && waiting) {
                // Never asks for more than the sink can hold.
                uint32_t n = waiting < kBlock ? waiting : kBlock;
                if (CLS_PIPE_READ(in, sink.data(), &n)) got += n;
            }
            idleBoth(in, out);
        }
        benchmark::DoNotOptimize(sink.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(kTotal));
    while (pipes) CLS_PIPE_KILL(pipes, &pipes);
    while (ears) CLS_EAR_KILL(ears, &ears);
    // Undoes the CLS_INIT of this run, after the loops above have emptied both lists.
    _CLS_KILL(0);
}

void BM_PlainSocketPair(benchmark::State &st)
{
    const int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    // The port is left at zero, so the system picks a free one. getsockname then reads it back
    // into sa for the connect.
    bind(l, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    listen(l, 1);
    getsockname(l, reinterpret_cast<sockaddr *>(&sa), &len);
    const int w = socket(AF_INET, SOCK_STREAM, 0);
    // This returns before accept is called because the kernel completes the connection in the
    // listener's queue, so one thread can do both.
    connect(w, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    const int r = accept(l, nullptr, nullptr);
    close(l);
    const int one = 1;
    for (int s : {w, r}) {
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Set only now, so that connect and accept above could block until they were complete.
        fcntl(s, F_SETFL, O_NONBLOCK);
    }
    std::vector<uint8_t> block(kBlock, 0xA5), sink(kBlock);
    for (auto _ : st) {
        uint64_t sent = 0, got = 0;
        uint32_t off = 0;
        while (got < kTotal) {
            // Once all is sent, no write event is asked for. A writable socket would otherwise
            // wake poll at once on every pass.
            pollfd p[2] = {{w, short(sent < kTotal ? POLLOUT : 0), 0}, {r, POLLIN, 0}};
            poll(p, 2, 100);
            if (sent < kTotal && (p[0].revents & POLLOUT)) {
                const ssize_t n = send(w, block.data() + off, kBlock - off, MSG_NOSIGNAL);
                if (n > 0) {
                    sent += uint64_t(n);
                    // off follows sent modulo the block: after 50000 bytes the next send offers
                    // the other 15536. As kTotal is a whole number of blocks, sent ends exactly on
                    // it.
                    off = (off + uint32_t(n)) % kBlock;
                }
            }
            if (p[1].revents & POLLIN) {
                const ssize_t n = recv(r, sink.data(), kBlock, 0);
                if (n > 0) got += uint64_t(n);
            }
        }
        benchmark::DoNotOptimize(sink.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(kTotal));
    close(w);
    close(r);
}
}  // namespace

// Rates use wall time, because time spent waiting in the kernel does not show up as CPU time.
BENCHMARK(BM_TcpPipePair)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_PlainSocketPair)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_MAIN();
