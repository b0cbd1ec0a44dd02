// loopback.h -- sockets on 127.0.0.1, and ports for the tests' servers.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A socket of the type bound to 127.0.0.1 (listening with backlog >= 0 for
// a stream socket), its address in *sa; -1 on failure.
inline int TEST_LOOPBACK_SOCKET(int type, int backlog, sockaddr_in *sa)
{
    const int s = socket(AF_INET, type, 0);
    *sa = sockaddr_in{};
    sa->sin_family = AF_INET;
    sa->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof *sa;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr *>(sa), sizeof *sa) != 0 ||
        (backlog >= 0 && listen(s, backlog) != 0) || getsockname(s, reinterpret_cast<sockaddr *>(sa), &len) != 0) {
        if (s >= 0) close(s);
        return -1;
    }
    return s;
}

// A stream socket connected to the loopback port; -1 when it cannot connect.
inline int TEST_LOOPBACK_DIAL(uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// Whether the far end ended the socket's connection (end of file or reset);
// bytes waiting are read and dropped.
inline bool TEST_LOOPBACK_ENDED(int fd)
{
    char b[64];
    const ssize_t n = recv(fd, b, sizeof b, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// The ports handed out by TEST_LOOPBACK_FREE_PORTS lie below the system's
// range of ports for connections made without a bind, so neither a
// connection of any process nor a bind to port 0 can take one between the
// probe and the test's own bind. Test programs running at the same time
// share that stretch: each takes a block of it for its lifetime, held by a
// lock on the block's file in a folder of the user's.
namespace test_loopback {
constexpr uint16_t kFirstPort = 10000, kBlockPorts = 64;

inline uint16_t firstEphemeralPort()
{
    unsigned lo = 32768, hi = 60999;
    if (FILE *f = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (fscanf(f, "%u %u", &lo, &hi) != 2) lo = 32768;
        fclose(f);
    }
    return uint16_t(lo > 65535 ? 65535 : lo);
}

// The first port of a block no process holds yet, 0 when none is left.
// Processes start looking at places of their own, so that one seldom
// takes the block another has just let go, whose ports may still be held
// by connections waiting out their time.
inline uint16_t takeBlock()
{
    const std::string dir = "/tmp/keld-test-ports-" + std::to_string(getuid());
    mkdir(dir.c_str(), 0700);
    const uint16_t end = firstEphemeralPort();
    const uint32_t blocks = end > kFirstPort ? uint32_t(end - kFirstPort) / kBlockPorts : 0;
    static uint32_t start = uint32_t(getpid()) * 2654435761u;
    for (uint32_t i = 0; i < blocks; i++) {
        const uint32_t first = kFirstPort + (start++ % blocks) * kBlockPorts;
        const std::string path = dir + "/" + std::to_string(first);
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return 0;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return uint16_t(first);   // held until the process ends
        close(fd);
    }
    return 0;
}

}   // namespace test_loopback

// Whether no socket of the type holds the loopback port (a bind without
// address reuse: a connection waiting out its time counts too).
inline bool TEST_LOOPBACK_PORT_UNBOUND(int type, uint16_t port)
{
    const int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    const bool ok = bind(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    close(s);
    return ok;
}

// The first of `count` (1 to 64) consecutive loopback ports of the type that
// nobody holds now, not even a connection waiting out its time, and no
// other process is handed; the process's blocks are handed round in turn,
// and another is taken when none of them has such a run. 0 when none is found.
inline uint16_t TEST_LOOPBACK_FREE_PORTS(int type, uint16_t count)
{
    using namespace test_loopback;
    static std::vector<uint16_t> blocks;
    static uint32_t next;
    if (count < 1 || count > kBlockPorts) return 0;
    const auto freeRun = [&](uint16_t first) {
        for (uint16_t i = 0; i < count; i++)
            if (!TEST_LOOPBACK_PORT_UNBOUND(type, uint16_t(first + i))) return false;
        return true;
    };
    for (;;) {
        for (size_t tries = blocks.size() * kBlockPorts; tries > 0; tries--) {
            const uint32_t at = next;
            next = (next + 1) % uint32_t(blocks.size() * kBlockPorts);
            if (at % kBlockPorts + count > kBlockPorts) continue;   // the run would leave its block
            const uint16_t port = uint16_t(blocks[at / kBlockPorts] + at % kBlockPorts);
            if (freeRun(port)) {
                next = (at + count) % uint32_t(blocks.size() * kBlockPorts);
                return port;
            }
        }
        const uint16_t first = takeBlock();
        if (!first) return 0;
        next = uint32_t(blocks.size() * kBlockPorts);
        blocks.push_back(first);
    }
}

// A loopback port of the type that nobody uses now and no other process is
// handed; failing that, one the system chooses.
inline uint16_t TEST_LOOPBACK_FREE_PORT(int type)
{
    if (const uint16_t port = TEST_LOOPBACK_FREE_PORTS(type, 1)) return port;
    sockaddr_in sa;
    const int s = TEST_LOOPBACK_SOCKET(type, -1, &sa);
    if (s >= 0) close(s);
    return ntohs(sa.sin_port);
}
