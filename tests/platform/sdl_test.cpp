/*
 * sdl_test.cpp -- the real program on the SDL2 backend under Xvfb.
 *
 * Xvfb keeps its screen in a file (-fbdir, XWD format); the test reads the
 * pixels the X server shows, saves them as a PNG beside the settings and
 * checks that the window presents the composed desktop.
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

#include "keld_paths.h"
#include "platform/headless.h"
#include "support/support.h"
#include "support/xvfb.h"

namespace {


TEST(SdlBackend, ProgramPresentsTheDesktopUnderXvfb)
{
    const std::string dir = TEST_TEMP_DIR("sdl");
    TEST_XVFB x;
    if (!TEST_XVFB_START(dir, 1280, 1024, &x)) GTEST_SKIP() << "no Xvfb";
    const std::string disp = "DISPLAY=:" + std::to_string(x.display);
    const std::string log = dir + "/keld.log";
    // Third-party libraries under SDL keep blocks to the end: no leak report here.
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    TEST_SPAWN_IO io;
    io.out = io.err = fd;
    io.file = KELD_BINARY;
    io.env = {disp, "ASAN_OPTIONS=detect_leaks=0", "SDL_VIDEODRIVER="};   // the program picks X11 on its own
    const pid_t keld = TEST_SPAWN({"keld", "--settings", dir}, io);
    close(fd);
    // The 1024 x 768 window is centred on the 1280 x 1024 screen; with no
    // window manager it has no decoration: desktop (v, h) is (v+128, h+128).
    // The server writes its file while it draws: wait for a frame seen twice.
    // The menu bar covers the desktop's top 20 rows; the windows opened at
    // start (the built-in router's monitor, the message list) stay in the
    // left part.
    const uint32_t kDesk = 0x5A6E82, kBar = 0xECECEC;
    TEST_SHOT shot, before;
    const bool shown = TEST_WAIT_UNTIL(
        [&] {
            before = std::move(shot);
            return TEST_XWD_READ(x.fbFile, &shot) && shot.rgb(128 + 20, 128 + 900) == kDesk &&
                   shot.rgb(128 + 2, 128 + 1020) == kBar &&
                   shot.rgb(128 + 767, 128 + 1023) == kDesk && shot.argb == before.argb;
        },
        120);   // a bound against hangs, generous for a loaded machine
    if (!shot.argb.empty())
        PLAT_PNG_WRITE_ARGB((dir + "/screenshot.png").c_str(), shot.argb.data(), shot.width, shot.height,
                            shot.width * 4);
    EXPECT_TRUE(shown) << "screenshot: " << dir << "/screenshot.png";
    EXPECT_NE(shot.rgb(127, 127), kDesk);   // outside the window: the X root
    EXPECT_NE(shot.rgb(128 + 768, 128 + 1024), kDesk);
    kill(keld, SIGTERM);
    int status = 0;
    const bool ended = TEST_WAIT_UNTIL([&] { return waitpid(keld, &status, WNOHANG) == keld; }, 30);
    if (!ended) {
        kill(keld, SIGKILL);
        waitpid(keld, &status, 0);
    }
    TEST_XVFB_STOP(&x);
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
}

}  // namespace

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
// Under AddressSanitizer (g++ says so by a macro, clang by a feature).
#if defined(__SANITIZE_ADDRESS__)
#define SDL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SDL_TEST_ASAN 1
#endif
#endif
#ifdef SDL_TEST_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Input translation, in process on SDL's dummy video driver.
struct SdlInput : ::testing::Test {
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (!gPLAT_SDL.open(320, 200, 0)) GTEST_SKIP() << "no SDL video driver";
        PLAT_FLUSH_EVENTS();
    }
    void TearDown() override
    {
        gPLAT_SDL.close();
        unsetenv("SDL_VIDEODRIVER");   // later tests start programs on real displays
    }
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

// A changed rectangle reaching past the buffer is cut to it: nothing is
// read before or after the pixels (the sanitizer build checks).
TEST_F(SdlInput, PresentCopiesOnlyTheRectangleInsideTheBuffer)
{
    constexpr int32_t kW = 320, kH = 200;
    std::vector<uint32_t> pixels(size_t(kW) * kH, 0xFF336699u);
    gPLAT_SDL.present(pixels.data(), kW, kH, kW * 4, 0, 0, kH, kW);   // the texture is made
    gPLAT_SDL.present(pixels.data(), kW, kH, kW * 4, -8, -8, kH + 40, kW + 40);
    gPLAT_SDL.present(pixels.data(), kW, kH, kW * 4, kH + 5, kW + 5, kH + 9, kW + 9);
    gPLAT_SDL.present(pixels.data(), kW, kH, kW * 2, 0, 0, kH, kW);   // rows shorter than the width
}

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

// The wait on a real X connection: it blocks in poll() on the connection
// and on the shared queue, and hands out what either brings.
TEST(SdlOnX11, WaitHandsOutWhatTheServerAndOtherThreadsSend)
{
    const std::string dir = TEST_TEMP_DIR("sdlx11");
    TEST_XVFB x;
    if (!TEST_XVFB_START(dir, 640, 480, &x)) GTEST_SKIP() << "no Xvfb";
    const char *oldDisplay = getenv("DISPLAY");
    const std::string saved = oldDisplay ? oldDisplay : "";
    const std::string display = ":" + std::to_string(x.display);
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
#ifdef SDL_TEST_ASAN
    // The session bus library under SDL keeps a block to the end.
    __lsan::ScopedDisabler thirdParty;
#endif
    const bool opened = gPLAT_SDL.open(320, 200, 0);
    Display *other = opened ? XOpenDisplay(display.c_str()) : nullptr;
    PLAT_FLUSH_EVENTS();
    if (opened && other) {
        // Another client moves the pointer into the window (centred on the
        // screen) until the move comes through; mapping the window takes a
        // moment, so the first moves may miss it.
        PLAT_EVENT e;
        bool moved = false;
        for (int i = 0; i < 100 && !moved; i++) {
            XWarpPointer(other, None, DefaultRootWindow(other), 0, 0, 0, 0, 320 + i % 2, 240);
            XFlush(other);
            while (!moved && gPLAT_SDL.wait(0.1, &e)) moved = e.kind == PLAT_EV_MOUSE_MOVE;
        }
        EXPECT_TRUE(moved);
        EXPECT_EQ(e.v, 100);
        EXPECT_NEAR(e.h, 160, 1);
        // An event posted by another thread ends the wait.
        std::thread([] {
            PLAT_EVENT w;
            w.kind = PLAT_EV_COMMAND;
            w.aeID = 0x71756974;   // 'quit'
            PLAT_POST_EVENT(w);
        }).join();
        bool posted = false;
        while (!posted && gPLAT_SDL.wait(10.0, &e)) posted = e.kind == PLAT_EV_COMMAND;
        EXPECT_TRUE(posted);
    }
    if (other) XCloseDisplay(other);
    if (opened) gPLAT_SDL.close();
    if (oldDisplay) setenv("DISPLAY", saved.c_str(), 1);
    else unsetenv("DISPLAY");
    TEST_XVFB_STOP(&x);
    ASSERT_TRUE(opened) << "no SDL window on " << display;
}

}  // namespace
