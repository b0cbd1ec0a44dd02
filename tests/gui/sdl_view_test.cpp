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

namespace {

bool exists(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

bool waitUntil(const std::function<bool()> &f, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

uint32_t be32(const uint8_t *p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// Xvfb's screen file (XWD, 32 bits a pixel) as bytes alpha, red, green, blue.
struct Shot {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> argb;
    uint32_t at(int32_t v, int32_t h) const
    {
        const uint8_t *q = &argb[(size_t(v) * size_t(width) + size_t(h)) * 4];
        return (uint32_t(q[1]) << 16) | (uint32_t(q[2]) << 8) | q[3];
    }
};

bool readXwd(const std::string &path, Shot *out)
{
    const std::vector<uint8_t> f = TEST_READ_FILE(path);
    if (f.size() < 100) return false;
    const uint32_t headerSize = be32(&f[0]), width = be32(&f[16]), height = be32(&f[20]);
    const uint32_t byteOrder = be32(&f[28]), bpp = be32(&f[44]), rowBytes = be32(&f[48]), ncolors = be32(&f[76]);
    if (bpp != 32 || width > 8192 || height > 8192 || ncolors > 65536 || rowBytes < width * 4) return false;
    const size_t start = size_t(headerSize) + size_t(ncolors) * 12;
    if (f.size() < start || (f.size() - start) / rowBytes < height) return false;
    out->width = int32_t(width);
    out->height = int32_t(height);
    out->argb.assign(size_t(width) * height * 4, 0);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            const uint8_t *p = &f[start + size_t(y) * rowBytes + size_t(x) * 4];
            const uint32_t px =
                byteOrder == 0 ? (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]) : be32(p);
            uint8_t *q = &out->argb[(size_t(y) * width + x) * 4];
            q[0] = 0xFF, q[1] = uint8_t(px >> 16), q[2] = uint8_t(px >> 8), q[3] = uint8_t(px);
        }
    return true;
}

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
    const int fd = open((dir + "/child.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    setenv("DISPLAY", display.c_str(), 1);
    if (!gPLAT_SDL.open(1024, 768, 0)) _exit(3);
    PLAT_DISPLAY_USE(&gPLAT_SDL);
    static STD_APP_HANDLERS app{};
    app.InitAp = makeView;
    STD_APP_REGISTER(&app);
    CP_GUI_REGISTER();
    static std::string settings;
    settings = dir;
    gSHELL_OPTIONS.settingsDir = settings.c_str();
    _exit(_Mac_RUN());
}

struct Proc {
    pid_t pid = -1;
    ~Proc()
    {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

TEST(SdlView, ViewFrameAndContentOnTheXScreen)
{
    if (system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
    const std::string dir = TEST_TEMP_DIR("sdlview");
    int n = 0;
    for (int i = 40; i < 70 && !n; i++)
        if (!exists("/tmp/.X" + std::to_string(i) + "-lock") && !exists("/tmp/.X11-unix/X" + std::to_string(i))) n = i;
    ASSERT_NE(n, 0);
    const std::string display = ":" + std::to_string(n);
    Proc xvfb, child;
    xvfb.pid = fork();
    if (xvfb.pid == 0) {
        const int fd = open("/dev/null", O_WRONLY);
        dup2(fd, 1);
        dup2(fd, 2);
        execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1280x1024x24", "-fbdir", dir.c_str(), "-nolisten",
               "tcp", (char *)nullptr);
        _exit(127);
    }
    ASSERT_TRUE(waitUntil([&] { return exists("/tmp/.X11-unix/X" + std::to_string(n)); }, 10));
    child.pid = fork();
    if (child.pid == 0) runChild(display, dir);
    // The window (1024 x 768) is centred on the screen without decoration:
    // desktop point (v, h) is screen point (v + 128, h + 128).
    const auto X = [](int32_t v) { return v + 128; };
    const uint32_t kDesk = 0x5A6E82, kWhite = 0xFFFFFF, kBlue = 0x0000FF;
    // The X server writes its file while it draws: wait for a whole frame
    // (both ends of the window drawn) seen twice alike.
    Shot shot, before;
    const bool ok = waitUntil(
        [&] {
            before = std::move(shot);
            if (!readXwd(dir + "/Xvfb_screen0", &shot) || shot.width != 1280) return false;
            return shot.at(X(155), X(205)) == kBlue && shot.at(X(0), X(900)) == kDesk &&
                   shot.at(X(767), X(1023)) == kDesk && shot.argb == before.argb;
        },
        20);
    ASSERT_TRUE(PLAT_PNG_WRITE_ARGB((dir + "/screenshot.png").c_str(), shot.argb.data(), shot.width, shot.height,
                                    shot.width * 4));
    ASSERT_TRUE(ok) << "screenshot: " << dir << "/screenshot.png";
    struct Probe { const char *what; int32_t v, h; uint32_t rgb; };
    const Probe probes[] = {
        {"content top-left", 150, 200, kBlue},
        {"content bottom-right", 349, 499, kBlue},
        {"title bar (22 high)", 128, 300, kWhite},
        {"above the title bar", 127, 300, kDesk},
        {"left frame", 250, 199, kWhite},
        {"left of the frame", 250, 198, kDesk},
        {"bottom frame", 350, 300, kWhite},
        {"below the frame", 351, 300, kDesk},
        {"right of the frame", 250, 501, kDesk},
    };
    for (const Probe &p : probes) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(shot.at(X(p.v), X(p.h)), p.rgb) << "screenshot: " << dir << "/screenshot.png";
    }
}

}  // namespace
