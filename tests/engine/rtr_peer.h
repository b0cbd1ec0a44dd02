// rtr_peer.h -- a router the keld router tests simulate: listening on
// loopback TCP and, once keld calls, its connection, read into `got`.
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "support/support.h"
#include "support/wire.h"

// Opens a listening socket when built, takes a connection in accepted(), then gathers what arrives
// on it into got, which the reading methods share and never clear. accepted() has to succeed
// first: until then conn is -1, which poll ignores, so nothing is read.
struct RTR_TEST_PEER {
    int listener = -1, conn = -1;
    uint16_t port = 0;
    std::string got;
    RTR_TEST_PEER()
    {
        sockaddr_in sa{};
        listener = TEST_LOOPBACK_SOCKET(SOCK_STREAM, 1, &sa);
        port = ntohs(sa.sin_port);
    }
    ~RTR_TEST_PEER()
    {
        if (conn >= 0) close(conn);
        if (listener >= 0) close(listener);
    }
    RTR_TEST_PEER(const RTR_TEST_PEER &) = delete;
    RTR_TEST_PEER &operator=(const RTR_TEST_PEER &) = delete;
    bool accepted(double seconds)
    {
        return TEST_WAIT_UNTIL([&] {
            pollfd p{listener, POLLIN, 0};
            // accept runs only once poll reports a caller, so it does not hold up the wait.
            if (poll(&p, 1, 20) > 0) conn = accept(listener, nullptr, nullptr);
            return conn >= 0;
        }, seconds);
    }
    // Reads until `done` says what arrived is enough.
    template <class F> bool readUntil(F done, double seconds)
    {
        return TEST_WAIT_UNTIL([&] {
            pollfd p{conn, POLLIN, 0};
            char b[256];
            if (poll(&p, 1, 20) > 0) {
                const ssize_t n = ::read(conn, b, sizeof b);
                // End of stream (0) or an error (-1) adds nothing, yet done() is still asked.
                if (n > 0) got.append(b, size_t(n));
            }
            return done();
        }, seconds);
    }
    std::string read(size_t want, double seconds)
    {
        // A timeout is not reported: the caller gets whatever came, which may also exceed want.
        readUntil([&] { return got.size() >= want; }, seconds);
        return got;
    }
    bool heard(const std::string &want, double seconds)
    {
        return readUntil([&] { return got.find(want) != std::string::npos; }, seconds);
    }
};
