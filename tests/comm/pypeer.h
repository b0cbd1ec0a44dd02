// pypeer.h -- a python3 peer of the communications tests: one of the
// scripts in tests/comm run as a child, its stdout read line by line while
// the caller idles, killed when the test ends.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "keld_paths.h"
#include "platform/ticks.h"
#include "support/support.h"

struct TEST_PY_PEER {
    pid_t pid = -1;
    int in = -1, out = -1;
    std::string buf;
    TEST_PY_PEER(const char *script, std::vector<std::string> args)
    {
        int a[2], b[2];
        // Close-on-exec keeps these ends out of other children the test starts. A stray copy of a
        // write end would hide the end of the output from line().
        if (pipe2(a, O_CLOEXEC) != 0 || pipe2(b, O_CLOEXEC) != 0) return;
        std::vector<std::string> all = {"python3", std::string(KELD_SOURCE_DIR "/tests/comm/") + script};
        all.insert(all.end(), args.begin(), args.end());
        TEST_SPAWN_IO io;
        io.in = a[0];
        io.out = b[1];
        pid = TEST_SPAWN(all, io);
        // The child has its own copies. If this process kept b[1] open, the read in line() would
        // never see end of file after the script exits.
        close(a[0]);
        close(b[1]);
        in = a[1];
        out = b[0];
    }
    ~TEST_PY_PEER()
    {
        if (in >= 0) close(in);
        if (pid > 0) {
            // The kill does not depend on the script's cooperation, and the wait then reaps the
            // child so that no zombie stays behind.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
    }
    TEST_PY_PEER(const TEST_PY_PEER &) = delete;
    TEST_PY_PEER &operator=(const TEST_PY_PEER &) = delete;
    void send(const char *s) { (void)!write(in, s, strlen(s)); }
    // The next line, or "" after `seconds`; idle runs meanwhile.
    std::string line(double seconds, const std::function<void()> &idle = nullptr)
    {
        const double end = PLAT_SECONDS() + seconds;
        for (;;) {
            // Buffered text is looked at before the time and the pipe, so three lines that came in
            // one read are handed out by three calls.
            const size_t nl = buf.find('\n');
            if (nl != std::string::npos) {
                std::string l = buf.substr(0, nl);
                buf.erase(0, nl + 1);
                return l;
            }
            if (PLAT_SECONDS() > end) return "";
            if (idle) idle();
            pollfd p{out, POLLIN, 0};
            // With an idle function the wait is cut to 2 ms, so that it runs often.
            if (poll(&p, 1, idle ? 2 : 20) > 0) {
                char tmp[4096];
                const ssize_t n = read(out, tmp, sizeof tmp);
                if (n <= 0) return "";
                buf.append(tmp, size_t(n));
            }
        }
    }
};

inline std::string TEST_HEX(const std::string &bytes)
{
    static const char *digits = "0123456789abcdef";
    std::string s;
    // Unsigned, since a negative char would index before the digits; byte 0xAF gives "af".
    for (unsigned char c : bytes) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}
inline std::string TEST_UNHEX(const std::string &hex)
{
    std::string s;
    // Takes whole pairs: "0aff1" gives two bytes and the last digit is dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) s += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return s;
}
