// childpeer.h -- this test program run again as a peer process: one
// disabled test serves while its stdin stays open and prints "PORT n" on
// stdout once it listens. Waits are bounded; the child is killed at the end.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ticks.h"
#include "support/support.h"

struct TEST_CHILD_PEER {
    pid_t pid = -1;
    int toChild = -1, fromChild = -1;
    uint16_t port = 0;
    std::string buf;

    // program: the name shown in argv[0]; test: the full name of the serving
    // test; env: entries for the child besides marker=1.
    TEST_CHILD_PEER(const char *program, const char *test, const char *marker, const std::vector<std::string> &env)
    {
        int a[2], b[2];
        if (pipe2(a, O_CLOEXEC) != 0 || pipe2(b, O_CLOEXEC) != 0) return;
        TEST_SPAWN_IO io;
        io.in = a[0];
        io.out = b[1];
        io.file = "/proc/self/exe";
        io.env = env;
        io.env.push_back(std::string(marker) + "=1");
        pid = TEST_SPAWN({program, "--gtest_also_run_disabled_tests", std::string("--gtest_filter=") + test}, io);
        close(a[0]);
        close(b[1]);
        toChild = a[1];
        fromChild = b[0];
        const double end = PLAT_SECONDS() + 30;
        while (!port && PLAT_SECONDS() < end) {
            pollfd p{fromChild, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char tmp[512];
            const ssize_t n = read(fromChild, tmp, sizeof tmp);
            if (n <= 0) break;
            buf.append(tmp, size_t(n));
            const size_t at = buf.find("PORT ");
            if (at != std::string::npos && buf.find('\n', at) != std::string::npos)
                port = uint16_t(std::atoi(buf.c_str() + at + 5));
        }
    }
    ~TEST_CHILD_PEER()
    {
        if (toChild >= 0) close(toChild);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (fromChild >= 0) close(fromChild);
    }
    TEST_CHILD_PEER(const TEST_CHILD_PEER &) = delete;
    TEST_CHILD_PEER &operator=(const TEST_CHILD_PEER &) = delete;
};

// In the child: true while the parent keeps its end of stdin open.
inline bool TEST_CHILD_PEER_PARENT_THERE(void)
{
    pollfd p{0, POLLIN, 0};
    return poll(&p, 1, 0) <= 0;
}
