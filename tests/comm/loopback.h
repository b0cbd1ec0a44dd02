// loopback.h -- sockets on 127.0.0.1 at ports the system chooses, for the
// communications tests.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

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

// A loopback port of the type that nobody uses now.
inline uint16_t TEST_LOOPBACK_FREE_PORT(int type)
{
    sockaddr_in sa;
    const int s = TEST_LOOPBACK_SOCKET(type, -1, &sa);
    if (s >= 0) close(s);
    return ntohs(sa.sin_port);
}
