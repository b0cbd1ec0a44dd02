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

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/shell.h"
#include "gui/draw.h"
#include "gui/gui.h"
#include "gui/view.h"
#include "platform/display.h"
#include "platform/headless.h"
#include "support/support.h"
#include "support/xvfb.h"

namespace {


uint32_t viewHook(CPVIEW *, uint16_t, void *, void *) { return 0; }

// The child's application: one document view, content (150, 200) to
// (350, 500), painted blue.
void makeView(void)
{
    CPVIEW *v = CP_VIEW_NEW(0, CP_VIEW_K_CLOSE, viewHook, nullptr);
    if (!v) return;
    CP_VIEW_SET_SIZE(v, 300, 200, 0);
    CP_VIEW_SET_POS_EXTENDED(v, 200, 150, 0);
    CP_VIEW_SHOW(v);
    CPGDISAVE save;
    GDI_ENTER(&v->gdi, &save);
    GDI_SET_FORE_RGB(&v->gdi, 0, 0, 65535);
    DRW_PAINT_RECT(&v->gdi, &v->gdi.bounds);
    GDI_LEAVE(&v->gdi, &save);
}

[[noreturn]] void runChild(const std::string &display, const std::string &dir)
{
    TEST_SDL_CHILD_DESKTOP(display, dir);
    static STD_APP_HANDLERS app{};
    app.InitAp = makeView;
    STD_APP_REGISTER(&app);
    CP_GUI_REGISTER();
    static std::string settings;
    settings = dir;
    gSHELL_OPTIONS.settingsDir = settings.c_str();
    _exit(_Mac_RUN());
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
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    TEST_XVFB_STOP(&x);
    if (!shot.argb.empty())
        PLAT_PNG_WRITE_ARGB((dir + "/screenshot.png").c_str(), shot.argb.data(), shot.width, shot.height,
                            shot.width * 4);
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

}  // namespace
