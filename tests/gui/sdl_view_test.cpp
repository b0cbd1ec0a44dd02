/*
 * sdl_view_test.cpp -- the program's event loop on the SDL2 backend under
 * Xvfb with one view shown: the X server's pixels (Xvfb keeps them in an
 * XWD file) must show the view's frame and content where the view says.
 *
 * The program runs in a child process started by fork, with a small
 * application of its own that makes the view; the child is killed at the
 * end (the libraries under SDL keep blocks to the end of a process).
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/shell.h"
#include "draw/draw.h"
#include "gui/gui.h"
#include "gui/view.h"
#include "platform/display.h"
#include "platform/headless.h"
#include "support/support.h"
#include "support/xvfb.h"

namespace {


uint32_t viewHook(CPVIEW *, uint16_t, void *, void *) { return 0; }

// A document view of the given content place and size, painted red and
// blue in 16-bit parts.
void paintedView(int16_t h, int16_t v, int16_t width, int16_t height, uint16_t red, uint16_t blue)
{
    CPVIEW *view = CP_VIEW_NEW(0, CP_VIEW_K_CLOSE, viewHook, nullptr);
    if (!view) return;
    CP_VIEW_SET_SIZE(view, width, height, 0);
    CP_VIEW_SET_POS_EXTENDED(view, h, v, 0);
    CP_VIEW_SHOW(view);
    CPGDISAVE save;
    GDI_ENTER(&view->gdi, &save);
    GDI_SET_FORE_RGB(&view->gdi, red, 0, blue);
    DRW_PAINT_RECT(&view->gdi, &view->gdi.bounds);
    GDI_LEAVE(&view->gdi, &save);
}

// The child's application: one document view, content (150, 200) to
// (350, 500), painted blue.
void makeView(void) { paintedView(200, 150, 300, 200, 0, 65535); }

// A child's own mark for the test of several windows: a small view in the
// desktop's bottom left corner in a colour of its own, a part of its window
// that windows a step away leave uncovered, whichever lies on top.
uint16_t gMarkRed;
constexpr int16_t kMarkV = 742, kMarkH = 5;
void makeMark(void) { paintedView(kMarkH, kMarkV, 20, 20, gMarkRed, 65535); }

[[noreturn]] void runChild(const std::string &display, const std::string &dir, void (*make)(void) = makeView)
{
    TEST_SDL_CHILD_DESKTOP(display, dir);
    static STD_APP_HANDLERS app{};
    app.InitAp = make;
    STD_APP_REGISTER(&app);
    CP_GUI_REGISTER();
    static std::string settings;
    settings = dir;
    gSHELL_OPTIONS.settingsDir = settings.c_str();
    _exit(_Mac_RUN());
}

// The children killed, the X server ended and its last screen kept as a
// PNG beside the settings.
void endAll(const std::vector<pid_t> &children, TEST_XVFB *x, const TEST_SHOT &shot, const std::string &dir)
{
    for (pid_t child : children) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    TEST_XVFB_STOP(x);
    if (!shot.argb.empty())
        PLAT_PNG_WRITE_ARGB((dir + "/screenshot.png").c_str(), shot.argb.data(), shot.width, shot.height,
                            shot.width * 4);
}

TEST(SdlView, ViewFrameAndContentOnTheXScreen)
{
    const std::string dir = TEST_TEMP_DIR("sdlview");
    TEST_XVFB x;
    if (!TEST_XVFB_START(dir, 1280, 1024, &x)) GTEST_SKIP() << "no Xvfb";
    const pid_t child = fork();
    if (child == 0) runChild(":" + std::to_string(x.display), dir);
    // The window (1024 x 768) is centred on the screen without decoration:
    // desktop point (v, h) is screen point (v + 128, h + 128). The server
    // writes its file while it draws: wait for a whole frame seen twice.
    const auto X = [](int32_t v) { return v + 128; };
    const uint32_t kDesk = 0x5A6E82, kBlue = 0x0000FF, kFrame = 0xFFFFFFFF;
    TEST_SHOT shot, before;
    const bool ok = TEST_WAIT_UNTIL(
        [&] {
            before = std::move(shot);
            return TEST_XWD_READ(x.fbFile, &shot) && shot.rgb(X(155), X(205)) == kBlue &&
                   shot.rgb(X(0), X(900)) == kDesk && shot.rgb(X(767), X(1023)) == kDesk && shot.argb == before.argb;
        },
        120);   // a bound against hangs, generous for a loaded machine
    endAll({child}, &x, shot, dir);
    ASSERT_TRUE(ok) << "screenshot: " << dir << "/screenshot.png";
    struct Probe { const char *what; int32_t v, h; uint32_t rgb; };
    const Probe probes[] = {
        {"content top-left", 150, 200, kBlue},
        {"content bottom-right", 349, 499, kBlue},
        {"title bar (22 high)", 128, 300, kFrame},
        {"above the title bar", 127, 300, kDesk},
        {"left frame", 250, 199, kFrame},
        {"left of the frame", 250, 198, kDesk},
        {"bottom frame", 350, 300, kFrame},
        {"below the frame", 351, 300, kDesk},
        {"right of the frame", 250, 501, kDesk},
    };
    for (const Probe &p : probes) {
        SCOPED_TRACE(p.what);
        if (p.rgb == kFrame)   // drawn in the appearance's colours
            EXPECT_NE(shot.rgb(X(p.v), X(p.h)), kDesk) << "screenshot: " << dir << "/screenshot.png";
        else
            EXPECT_EQ(shot.rgb(X(p.v), X(p.h)), p.rgb) << "screenshot: " << dir << "/screenshot.png";
    }
}

// Three of the program's windows on one display without a window manager
// (a server and two stations, say): each in a place of its own, the first
// centred and each further one a step below and right. Every child marks
// its desktop in its own colour; where a mark lies on the X screen tells
// where its window is.
TEST(SdlView, WindowsOnOneDisplayEachTakeAPlaceOfTheirOwn)
{
    const std::string dir = TEST_TEMP_DIR("sdlplaces");
    TEST_XVFB x;
    if (!TEST_XVFB_START(dir, 1600, 1200, &x)) GTEST_SKIP() << "no Xvfb";
    constexpr int kChildren = 3;
    const uint16_t reds[kChildren] = {0x0000, 0x8080, 0xFFFF};
    std::vector<pid_t> children;
    for (int i = 0; i < kChildren; i++) {
        const std::string own = dir + "/child" + std::to_string(i);
        mkdir(own.c_str(), 0700);
        const pid_t child = fork();
        if (child == 0) {
            setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);   // the places' locks
            gMarkRed = reds[i];
            runChild(":" + std::to_string(x.display), own, makeMark);
        }
        children.push_back(child);
    }
    // The top left pixel of each child's mark, and from it the window's.
    const auto markAt = [](const TEST_SHOT &shot, uint32_t rgb, int32_t *v, int32_t *h) {
        for (int32_t y = 0; y < shot.height; y++)
            for (int32_t x = 0; x < shot.width; x++)
                if (shot.rgb(y, x) == rgb) {
                    *v = y - kMarkV;
                    *h = x - kMarkH;
                    return true;
                }
        return false;
    };
    const auto colour = [&](int i) { return uint32_t(reds[i] >> 8) << 16 | 0xFF; };
    TEST_SHOT shot, before;
    int32_t v[kChildren] = {}, h[kChildren] = {};
    const bool ok = TEST_WAIT_UNTIL(
        [&] {
            before = std::move(shot);
            if (!TEST_XWD_READ(x.fbFile, &shot) || shot.argb != before.argb) return false;
            for (int i = 0; i < kChildren; i++)
                if (!markAt(shot, colour(i), &v[i], &h[i])) return false;
            return true;
        },
        120);   // a bound against hangs, generous for a loaded machine
    endAll(children, &x, shot, dir);
    ASSERT_TRUE(ok) << "screenshot: " << dir << "/screenshot.png";
    // Which child got which place is the order they came to it.
    std::vector<std::pair<int32_t, int32_t>> places;
    for (int i = 0; i < kChildren; i++) places.emplace_back(v[i], h[i]);
    std::sort(places.begin(), places.end());
    for (int i = 0; i < kChildren; i++) {
        SCOPED_TRACE("place " + std::to_string(i));
        EXPECT_EQ(places[size_t(i)], std::make_pair((1200 - 768) / 2 + 32 * i, (1600 - 1024) / 2 + 32 * i))
            << "screenshot: " << dir << "/screenshot.png";
    }
}

}  // namespace
