// pty.h -- serial lines on pseudo-terminals for the tests of the serial
// layer and of every serial device: a fake sysfs tree lists the ports, the
// connection manager opens their slave ends through links in a fake device
// folder (C_SET_PORT_FOLDERS), and the test holds the master ends as the
// far side of each line (or hands a python peer's own slave to a port).
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "comm/address.h"
#include "comm/serial.h"
#include "core/strings.h"
#include "platform/ticks.h"

// Runs pass until done answers true; false when `seconds` went by first.
// The waiting is pass's own (a poll on the lines), never a sleep.
inline bool TEST_PTY_PUMP(const std::function<bool()> &done, const std::function<void()> &pass, double seconds)
{
    const double end = PLAT_SECONDS() + seconds;
    while (!done()) {
        if (PLAT_SECONDS() > end) return false;
        pass();
    }
    return true;
}

// Bytes written at one end of a pty reach the other end's input queue a
// moment later, from a kernel worker: FIONREAD and poll see them only then.
// A simulator whose driver looks before it reads waits here after writing,
// until `fd`'s queue holds `want` bytes.
inline bool TEST_PTY_QUEUED(int fd, int want, double seconds = 10)
{
    const double end = PLAT_SECONDS() + seconds;
    for (int n = 0; ioctl(fd, FIONREAD, &n) == 0 && n < want;) {
        if (PLAT_SECONDS() > end) return false;
        sched_yield();
    }
    return true;
}

// One line: a pty pair whose slave a port's link points at.
struct TEST_PTY_LINE {
    int master = -1, slave = -1;
    std::string slavePath;
    bool make()
    {
        char name[128];
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
        slavePath = name;
        fcntl(master, F_SETFL, O_NONBLOCK);
        return true;
    }
    void drop()
    {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
        master = slave = -1;
    }
    // What the far end reads: at least `want` bytes, or what came in `seconds`.
    std::string readAll(double seconds = 5, size_t want = 1)
    {
        std::string got;
        const double end = PLAT_SECONDS() + seconds;
        while (got.size() < want && PLAT_SECONDS() < end) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                char b[4096];
                const ssize_t n = read(master, b, sizeof b);
                if (n > 0) got.append(b, size_t(n));
            }
        }
        return got;
    }
    // What is waiting at the far end now, without a wait.
    std::string readNow()
    {
        std::string got;
        char b[4096];
        for (ssize_t n; (n = read(master, b, sizeof b)) > 0;) got.append(b, size_t(n));
        return got;
    }
    void send(const std::string &s) { ASSERT_EQ(write(master, s.data(), s.size()), ssize_t(s.size())); }
    // Sent, and waited for until the slave's queue shows it: for a far end
    // whose driver (in this thread) only looks before it reads.
    void deliver(const std::string &s)
    {
        int before = 0;
        ioctl(slave, FIONREAD, &before);
        send(s);
        EXPECT_TRUE(TEST_PTY_QUEUED(slave, before + int(s.size())));
    }
};

// The fake tree of ports under a test's folder. begin() points the
// connection manager at it; end() points it back and drops the lines.
struct TEST_PTY_PORTS {
    std::string dir;
    std::deque<TEST_PTY_LINE> lines;

    void begin(const std::string &folder)
    {
        dir = folder;
        std::filesystem::create_directories(dir + "/sys");
        std::filesystem::create_directories(dir + "/dev");
        C_SET_PORT_FOLDERS((dir + "/sys").c_str(), (dir + "/dev").c_str());
    }
    void end()
    {
        C_SET_PORT_FOLDERS("/sys/class/tty", "/dev");
        for (TEST_PTY_LINE &l : lines) l.drop();
        lines.clear();
    }
    // A port entry: with a device link it is a port; type 0 has no hardware.
    void entry(const std::string &name, bool device = true, int type = -1)
    {
        std::filesystem::create_directories(dir + "/sys/" + name);
        if (device) std::filesystem::create_directories(dir + "/sys/" + name + "/device");
        if (type >= 0) std::ofstream(dir + "/sys/" + name + "/type") << type << "\n";
    }
    // A port backed by a new pty, whose far end the test holds.
    TEST_PTY_LINE &port(const std::string &name)
    {
        entry(name);
        lines.emplace_back();
        TEST_PTY_LINE &l = lines.back();
        EXPECT_TRUE(l.make());
        point(name, l.slavePath);
        return l;
    }
    // A port whose device is a slave someone else made (a peer's pty).
    void portAt(const std::string &name, const std::string &slavePath)
    {
        entry(name);
        point(name, slavePath);
    }
    void point(const std::string &name, const TEST_PTY_LINE &l) { point(name, l.slavePath); }
    void point(const std::string &name, const std::string &slavePath)
    {
        const std::string link = dir + "/dev/" + name;
        std::error_code ec;
        std::filesystem::remove(link, ec);
        std::filesystem::create_symlink(slavePath, link);
    }
    static CLS_ADR serialTo(const char *portName, const char *connection = "")
    {
        CLS_ADR a;
        CLS_ADR_INIT(&a);
        a.kind = CLS_ADR_KIND_SERIAL;
        STR_C2P(portName, a.serialPort);
        STR_C2P(connection, a.serialConnection);
        return a;
    }
};

// The address of a test's listener on the loopback.
inline CLS_ADR TEST_LOOPBACK_ADR(uint16_t port)
{
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    a.kind = CLS_ADR_KIND_TCPIP;
    STR_C2P("127.0.0.1", a.host);
    a.port = int16_t(port);
    return a;
}
