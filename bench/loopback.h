// bench/loopback.h -- what the network benchmarks share: the core and the
// network layer started once, listening loopback sockets, free ports and
// connections made within a bounded wait.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <benchmark/benchmark.h>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <filesystem>

#include "comm/client.h"
#include "core/core.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "ratio.h"

// The settings folder of a run, made at the set-up and removed at the end.
inline char *BENCH_NET_DIR()
{
    static char dir[] = "/tmp/keld-bench-XXXXXX";
    return dir;
}

// The benchmarks' main: the network thread ends before the program.
inline int BENCH_NET_MAIN(int argc, char **argv)
{
    keld_bench::run(argc, argv);
    if (gCLS) _CLS_KILL(0);
    if (gSHELL_OPTIONS.settingsDir == BENCH_NET_DIR()) {
        std::error_code ec;
        std::filesystem::remove_all(BENCH_NET_DIR(), ec);
    }
    return 0;
}

inline void BENCH_NET_SETUP()
{
    static bool done = [] {
        _CP_CORE_CREATE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        if (mkdtemp(BENCH_NET_DIR())) gSHELL_OPTIONS.settingsDir = BENCH_NET_DIR();
        return CLS_INIT() != 0;
    }();
    (void)done;
}

// A listening loopback socket on a port of the system's choice, its port
// in *port; -1 on failure.
inline int BENCH_LOOPBACK_LISTENER(uint16_t *port)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(s, 128) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        if (s >= 0) close(s);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return s;
}

inline uint16_t BENCH_FREE_PORT()
{
    uint16_t port = 0;
    const int s = BENCH_LOOPBACK_LISTENER(&port);
    close(s);
    return port;
}

// A blocking connection without Nagle's delay, or -1 when none is made
// within waitMs.
inline int BENCH_CONNECT(uint16_t port, int waitMs = 5000)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        close(s);
        return -1;
    }
    pollfd p{s, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    if (poll(&p, 1, waitMs) != 1 || getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err) {
        close(s);
        return -1;
    }
    const int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int flags = fcntl(s, F_GETFL);
    fcntl(s, F_SETFL, flags & ~O_NONBLOCK);
    return s;
}
