/*
 * sdl_test.cpp -- the real program on the SDL2 backend under Xvfb.
 *
 * Xvfb keeps its screen in a file (-fbdir, XWD format); the test reads the
 * pixels the X server shows, saves them as a PNG beside the settings and
 * checks that the window presents the composed desktop.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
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

// The X screen from Xvfb's XWD file as bytes alpha, red, green, blue.
struct Screen {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> argb;
    uint32_t at(int32_t v, int32_t h) const
    {
        const uint8_t *q = &argb[(size_t(v) * size_t(width) + size_t(h)) * 4];
        return (uint32_t(q[1]) << 16) | (uint32_t(q[2]) << 8) | q[3];
    }
};

bool readXwd(const std::string &path, Screen *out)
{
    const std::vector<uint8_t> f = TEST_READ_FILE(path);
    if (f.size() < 100) return false;
    const uint32_t headerSize = be32(&f[0]), width = be32(&f[16]), height = be32(&f[20]);
    const uint32_t byteOrder = be32(&f[28]), bpp = be32(&f[44]), rowBytes = be32(&f[48]);
    const uint32_t ncolors = be32(&f[76]);
    if (bpp != 32 || width > 8192 || height > 8192 || ncolors > 65536) return false;
    const size_t start = size_t(headerSize) + size_t(ncolors) * 12;
    if (f.size() < start || (f.size() - start) / rowBytes < height) return false;
    out->width = int32_t(width);
    out->height = int32_t(height);
    out->argb.assign(size_t(width) * height * 4, 0);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            const uint8_t *p = &f[start + size_t(y) * rowBytes + size_t(x) * 4];
            const uint32_t px = byteOrder == 0 ? (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0])
                                               : be32(p);
            uint8_t *q = &out->argb[(size_t(y) * width + x) * 4];
            q[0] = 0xFF, q[1] = uint8_t(px >> 16), q[2] = uint8_t(px >> 8), q[3] = uint8_t(px);
        }
    return true;
}

pid_t spawn(const std::vector<std::string> &args, const std::vector<std::string> &env, const std::string &errFile)
{
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    for (const std::string &e : env) putenv(strdup(e.c_str()));
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

struct Child {
    pid_t pid = -1;
    int stopSignal = SIGKILL;
    ~Child()
    {
        if (pid <= 0) return;
        kill(pid, stopSignal);
        waitpid(pid, nullptr, 0);
    }
};

TEST(SdlBackend, ProgramPresentsTheDesktopUnderXvfb)
{
    if (system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
    const std::string dir = TEST_TEMP_DIR("sdl");
    // Xvfb picks a free display itself and writes its number to the pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Child xvfb, keld;
    xvfb.stopSignal = SIGTERM;   // lets it remove its lock file
    xvfb.pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-fbdir", dir,
                      "-nolisten", "tcp"},
                     {}, dir + "/xvfb.log");
    close(fds[1]);
    std::string number;
    struct pollfd pfd = {fds[0], POLLIN, 0};
    char c;
    while (poll(&pfd, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "no Xvfb";
    const std::string disp = ":" + number;
    // Third-party libraries under SDL keep blocks to the end: no leak report here.
    keld.pid = spawn({KELD_BINARY, "--settings", dir}, {"DISPLAY=" + disp, "ASAN_OPTIONS=detect_leaks=0"},
                     dir + "/keld.log");
    // The 1024 x 768 window is centred on the 1280 x 1024 screen; with no
    // window manager it has no decoration: desktop (v, h) is (v+128, h+128).
    const uint32_t kDesk = 0x5A6E82;
    Screen shot;
    const bool shown = waitUntil(
        [&] {
            return readXwd(dir + "/Xvfb_screen0", &shot) && shot.width == 1280 && shot.at(128, 128) == kDesk &&
                   shot.at(128 + 767, 128 + 1023) == kDesk;
        },
        15);
    ASSERT_TRUE(PLAT_PNG_WRITE_ARGB((dir + "/screenshot.png").c_str(), shot.argb.data(), shot.width, shot.height,
                                    shot.width * 4));
    EXPECT_TRUE(shown) << "screenshot: " << dir << "/screenshot.png";
    EXPECT_NE(shot.at(127, 127), kDesk);   // outside the window: the X root
    EXPECT_NE(shot.at(128 + 768, 128 + 1024), kDesk);
    kill(keld.pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(waitUntil([&] { return waitpid(keld.pid, &status, WNOHANG) == keld.pid; }, 10));
    keld.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << TEST_READ_FILE(dir + "/keld.log").size();
}

}  // namespace

#include <SDL2/SDL.h>

namespace {

// Input translation, in process on SDL's dummy video driver.
struct SdlInput : ::testing::Test {
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (!gPLAT_SDL.open(320, 200, 0)) GTEST_SKIP() << "no SDL video driver";
        PLAT_FLUSH_EVENTS();
    }
    void TearDown() override { gPLAT_SDL.close(); }
    static std::vector<PLAT_EVENT> drain()
    {
        std::vector<PLAT_EVENT> v;
        PLAT_EVENT e;
        while (gPLAT_SDL.wait(0, &e)) v.push_back(e);
        return v;
    }
    static void key(Uint32 type, SDL_Keycode sym, Uint16 mod, Uint8 repeat = 0)
    {
        SDL_Event ev{};
        ev.type = type;
        ev.key.keysym.sym = sym;
        ev.key.keysym.mod = mod;
        ev.key.repeat = repeat;
        SDL_SetModState(SDL_Keymod(mod));
        SDL_PushEvent(&ev);
    }
};

TEST_F(SdlInput, KeysAndModifiers)
{
    struct Case {
        const char *what;
        SDL_Keycode sym;
        Uint16 mod;
        uint16_t modifiers, keyCode, scanCode;
    };
    const Case cases[] = {
        {"F5", SDLK_F5, 0, 0, 16, 96},
        {"F15", SDLK_F15, 0, 0, 16, 113},
        {"forward delete", SDLK_DELETE, 0, 0, 127, 117},
        {"return", SDLK_RETURN, 0, 0, 13, 36},
        {"ctrl-q is command-q", SDLK_q, KMOD_LCTRL, 0x100, 'q', 0},
        {"ctrl-shift-q", SDLK_q, KMOD_LCTRL | KMOD_LSHIFT, 0x300, 'Q', 0},
        {"alt is option", SDLK_x, KMOD_LALT, 0x800, 'x', 0},
        {"super is control", SDLK_LEFT, KMOD_LGUI, 0x1000, 28, 123},
        {"caps lock", SDLK_UP, KMOD_CAPS, 0x400, 30, 126},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        key(SDL_KEYDOWN, c.sym, c.mod);
        key(SDL_KEYUP, c.sym, 0);
        std::vector<PLAT_EVENT> got = drain();
        // [modifiers], key down, [modifiers back to 0], key up
        std::vector<PLAT_EVENT> keys;
        for (const PLAT_EVENT &e : got)
            if (e.kind != PLAT_EV_MODIFIERS) keys.push_back(e);
        ASSERT_EQ(keys.size(), 2u);
        EXPECT_EQ(keys[0].kind, PLAT_EV_KEY_DOWN);
        EXPECT_EQ(keys[0].modifiers, c.modifiers);
        EXPECT_EQ(keys[0].keyCode, c.keyCode);
        EXPECT_EQ(keys[0].scanCode, c.scanCode);
        EXPECT_EQ(keys[1].kind, PLAT_EV_KEY_UP);
        if (c.modifiers) {
            EXPECT_EQ(got.front().kind, PLAT_EV_MODIFIERS);
            EXPECT_EQ(got.front().modifiers, c.modifiers);
        }
    }
    key(SDL_KEYDOWN, SDLK_F5, 0, 1);
    std::vector<PLAT_EVENT> rep = drain();
    ASSERT_EQ(rep.size(), 1u);
    EXPECT_EQ(rep[0].kind, PLAT_EV_KEY_REPEAT);
}

TEST_F(SdlInput, TypedTextBecomesLatin1Keys)
{
    SDL_SetModState(KMOD_NONE);
    key(SDL_KEYDOWN, SDLK_a, KMOD_LSHIFT);   // the key itself gives nothing
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    strcpy(ev.text.text, "A\xC3\xA9\xE2\x82\xAC!");   // A, e acute, euro sign, !
    SDL_PushEvent(&ev);
    std::vector<uint16_t> keys;
    for (const PLAT_EVENT &e : drain())
        if (e.kind == PLAT_EV_KEY_DOWN) keys.push_back(e.keyCode);
    EXPECT_EQ(keys, (std::vector<uint16_t>{'A', 0xE9, '!'}));
}

TEST_F(SdlInput, MouseDropAndQuit)
{
    SDL_SetModState(KMOD_NONE);
    SDL_Event ev{};
    ev.type = SDL_MOUSEBUTTONDOWN;
    ev.button.button = SDL_BUTTON_RIGHT;
    ev.button.x = 40;
    ev.button.y = 30;
    SDL_PushEvent(&ev);
    ev = {};
    ev.type = SDL_DROPFILE;
    ev.drop.file = SDL_strdup("/tmp/a clip.mov");
    SDL_PushEvent(&ev);
    ev = {};
    ev.type = SDL_QUIT;
    SDL_PushEvent(&ev);
    const std::vector<PLAT_EVENT> got = drain();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].kind, PLAT_EV_MOUSE_DOWN);
    EXPECT_EQ(got[0].button, 2);
    EXPECT_EQ(got[0].v, 30);
    EXPECT_EQ(got[0].h, 40);
    EXPECT_EQ(got[1].kind, PLAT_EV_DROP_FILE);
    EXPECT_EQ(got[1].text, "/tmp/a clip.mov");
    EXPECT_EQ(got[2].kind, PLAT_EV_APPLE);
    EXPECT_EQ(got[2].aeID, 0x71756974u);
}

TEST_F(SdlInput, PostedEventsFromOtherThreadsArrive)
{
    std::thread([] {
        PLAT_EVENT e;
        e.kind = PLAT_EV_WAKE;
        PLAT_POST_EVENT(e);
    }).join();
    PLAT_EVENT e;
    ASSERT_TRUE(gPLAT_SDL.wait(1.0, &e));
    EXPECT_EQ(e.kind, PLAT_EV_WAKE);
    EXPECT_FALSE(gPLAT_SDL.wait(0.02, &e));
}

}  // namespace
