/*
 * activate_test.cpp -- window activation requests, under Xvfb.
 *
 * Xvfb runs no window manager: the test plays one. It lists its own
 * windows on the root, names their owner processes, takes the root's
 * redirect events and reads the activation requests that arrive.
 */
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/activate.h"

// The fixture starts a private X server for a test, points DISPLAY at it and keeps its own
// connection, so the activation requests arrive where the fixture can read them. Tests make
// windows with window(), publish them with listClients(), call the function, then collect the
// messages with requests(). listClients() has to come before the call, because it also selects the
// root events that requests() reads.
extern char **environ;

namespace {

struct Request {
    Window window;
    long source;
};

class ActivateTest : public ::testing::Test {
protected:
    pid_t xvfb = -1;
    Display *d = nullptr;
    std::string oldDisplay;

    void SetUp() override
    {
        if (system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const std::string fd = std::to_string(fds[1]);
        // -displayfd makes the server pick a free display number and write it, with a newline, to
        // the inherited pipe end once it is ready.
        const char *argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", nullptr};
        ASSERT_EQ(posix_spawnp(&xvfb, "Xvfb", nullptr, nullptr, const_cast<char **>(argv), environ), 0);
        // With the parent's copy closed, a server that dies early gives end of file at once
        // instead of a ten-second wait.
        close(fds[1]);
        std::string number;
        pollfd pfd = {fds[0], POLLIN, 0};
        char c;
        while (poll(&pfd, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "no Xvfb";
        const char *old = getenv("DISPLAY");
        oldDisplay = old ? old : "";
        setenv("DISPLAY", (":" + number).c_str(), 1);
        d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
    }
    void TearDown() override
    {
        // gtest runs TearDown even when SetUp stopped early, so d may still be null. The
        // connection closes before the server is killed, since Xlib ends the process when a
        // connection breaks.
        if (d) XCloseDisplay(d);
        if (oldDisplay.empty()) unsetenv("DISPLAY");
        else setenv("DISPLAY", oldDisplay.c_str(), 1);
        // The guard matters: kill() with -1 would signal every process this user may signal.
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
    }
    // A window owned (by its hint) by pid.
    Window window(long pid)
    {
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
        // Xlib reads format 32 data as an array of long, whatever the size of long, so the pid is
        // held in a long and not in a pid_t.
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&pid), 1);
        return w;
    }
    void listClients(std::vector<Window> stacking)
    {
        std::vector<long> v(stacking.begin(), stacking.end());
        XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<unsigned char *>(v.data()), int(v.size()));
        // A client message sent to the root under this mask reaches only a client that selected
        // it. The XSync makes the server take in the list and the selection before the test goes
        // on.
        XSelectInput(d, DefaultRootWindow(d), SubstructureRedirectMask);
        XSync(d, False);
    }
    std::vector<Request> requests()
    {
        // The round trip brings in what the server has already sent, so XPending does not miss a
        // late request.
        XSync(d, False);
        std::vector<Request> out;
        const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == ClientMessage && e.xclient.message_type == active)
                out.push_back({e.xclient.window, e.xclient.data.l[0]});
        }
        return out;
    }
};

}  // namespace

TEST_F(ActivateTest, AsksTheWindowManagerForTheProcessesWindows)
{
    const Window a = window(4242), other = window(777), b = window(4242);
    listClients({a, other, b});   // bottom to top

    EXPECT_EQ(PLAT_ACTIVATE_PROCESS(4242, 0), 1);   // all of them, topmost last
    std::vector<Request> got = requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].window, a);
    EXPECT_EQ(got[1].window, b);
    EXPECT_EQ(got[1].source, 2);

    EXPECT_EQ(PLAT_ACTIVATE_PROCESS(4242, 1), 1);   // front window only
    got = requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].window, b);

    EXPECT_EQ(PLAT_ACTIVATE_PROCESS(31337, 0), 0);   // no window of that process
    EXPECT_TRUE(requests().empty());
    // The root's list still names b, so the lookup meets a dead window. It has to get past that
    // and find a, the other window of 4242.
    XDestroyWindow(d, b);                            // a listed window that is gone
    XSync(d, False);
    EXPECT_EQ(PLAT_ACTIVATE_PROCESS(4242, 1), 1);
}

TEST(ActivateNoDisplay, AnswersFalse)
{
    const char *old = getenv("DISPLAY");
    // Copied, because the string getenv() returned need not survive the unsetenv() below.
    const std::string keep = old ? old : "";
    unsetenv("DISPLAY");
    EXPECT_EQ(PLAT_ACTIVATE_PROCESS(getpid(), 0), 0);
    if (!keep.empty()) setenv("DISPLAY", keep.c_str(), 1);
}
