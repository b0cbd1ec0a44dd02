/*
 * clipboard_x_test.cpp -- the clipboard's text and the X clipboard, under
 * Xvfb with the SDL2 backend: text put here is what xclip reads, text
 * xclip puts is what comes back here.
 *
 * The program's side runs in a child started by fork (SDL keeps blocks to
 * the end of a process); it keeps pumping its events so that it can answer
 * the X server's selection requests, and talks to the test through files.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "core/memory.h"
#include "gui/clipboard.h"
#include "platform/display.h"
#include "support/support.h"
#include "support/xvfb.h"

namespace {

bool exists(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}


std::string readAll(const std::string &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

[[noreturn]] void runChild(const std::string &display, const std::string &dir)
{
    setenv("DISPLAY", display.c_str(), 1);
    if (!gPLAT_SDL.open(320, 240, 0)) _exit(3);
    PLAT_DISPLAY_USE(&gPLAT_SDL);
    _CP_CLIP_RESET();
    CP_CLIP_CLEAR();
    CP_CLIP_SET("caf\xE9 \x80\r2", 8, CP_CLIP_TEXT);
    std::ofstream(dir + "/ready").put('1');
    bool answered = false;
    for (;;) {
        PLAT_EVENT e;
        gPLAT_SDL.wait(0.05, &e);
        if (!answered && exists(dir + "/go")) {
            uint32_t n = 0;
            auto *t = static_cast<char *>(CP_CLIP_GET(&n, CP_CLIP_TEXT));
            std::ofstream out(dir + "/got.tmp", std::ios::binary);
            if (t) out.write(t, n);
            out.close();
            MEM_DISPOSE_PTR(&t);
            rename((dir + "/got.tmp").c_str(), (dir + "/got").c_str());
            answered = true;
        }
    }
}

// Runs a fixed xclip command line on the test's display; its output.
std::string xclip(int display, const char *args, const char *input = nullptr)
{
    std::string cmd = "env DISPLAY=:" + std::to_string(display) + " timeout 10 xclip -selection clipboard " + args;
    // xclip -i stays behind to serve the selection: its output must not
    // hold our pipe open.
    if (input) cmd = "printf '" + std::string(input) + "' | " + cmd + " >/dev/null 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return "<no xclip>";
    std::string out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

TEST(ClipboardX, TextCrossesTheXClipboardBothWays)
{
    if (system("command -v xclip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xclip";
    const std::string dir = TEST_TEMP_DIR("clipx");
    TEST_XVFB x;
    if (!TEST_XVFB_START(dir, 640, 480, &x)) GTEST_SKIP() << "no Xvfb";
    const pid_t child = fork();
    if (child == 0) runChild(":" + std::to_string(x.display), dir);
    const bool ready = TEST_WAIT_UNTIL([&] { return exists(dir + "/ready"); }, 60);
    const std::string ours = "caf\xC3\xA9 \xE2\x82\xAC\n2", theirs = "from xclip \xC3\xBC\nline";
    std::string out, back;
    if (ready) {
        // A new owner of the selection is known to the X server a moment
        // after its program says so: each side waits (bounded) until the
        // selection reads back before the other side takes it.
        TEST_WAIT_UNTIL([&] { return (out = xclip(x.display, "-o")) == ours; }, 30);
        xclip(x.display, "-i", "from xclip \xC3\xBC\\nline");
        TEST_WAIT_UNTIL([&] { return xclip(x.display, "-o") == theirs; }, 30);
        std::ofstream(dir + "/go").put('1');
        if (TEST_WAIT_UNTIL([&] { return exists(dir + "/got"); }, 60)) back = readAll(dir + "/got");
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    TEST_XVFB_STOP(&x);
    ASSERT_TRUE(ready) << "the program did not start on the X display";
    EXPECT_EQ(out, ours);
    EXPECT_EQ(back, "from xclip \xFC\rline");
}

}  // namespace
