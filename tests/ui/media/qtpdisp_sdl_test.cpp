/*
 * qtpdisp_sdl_test.cpp -- a movie in a window element on an X screen: a
 * child of this program runs the application's event loop on a private
 * Xvfb through the SDL2 backend, with one window whose element shows a
 * playback object's movie of a solid colour; the screen is read back and
 * saved as a picture.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "keld_paths.h"
#include "core/files.h"
#include "core/resources.h"
#include "core/shell.h"
#include "gui/element.h"
#include "gui/gui.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "media/media_tools.h"
#include "media/qtpctl.h"
#include "media/qtpdisp.h"
#include "media/qtutil.h"
#include "platform/headless.h"
#include "ui/media/qtpdispwin.h"
#include "support/support.h"
#include "support/xvfb.h"

namespace {

std::string sDir;
CPWIND *sWindow;
CP_QT *sMovie;

// Windows of the program's own (the message window) are hidden each pass.
void hideOthers(void)
{
    for (CPWIND *w = gWINDLIST; w; w = w->next)
        if (w != sWindow && !(w->flags & CP_WIND_F_PANE) && w->view && CP_VIEW_IS_VISIBLE(w->view)) CP_WIND_HIDE(w);
}

uint32_t standardHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

void makeMovieWindow(void)
{
    CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, standardHook, nullptr, 0, nullptr, 0);
    if (!w) return;
    sWindow = w;
    CP_VIEW_SET_SIZE(w->view, 400, 300, 0);
    CP_VIEW_SET_POS_EXTENDED(w->view, 100, 100, 0);
    const CP_RECT r{20, 20, 170, 220};
    CP_ELEMENT_ADD(w, CP_QT_ELEMENT_KIND, 1, &r, 0, nullptr, nullptr);
    CP_WIND_SHOW(w);
    QT_INIT();
    CP_FSSPEC spec{};
    if (FT_PATH_TO_SPEC((sDir + "/m.mov").c_str(), &spec, 0)) return;
    sMovie = CP_QT_CREATE_FROM_FILE(0, &spec, nullptr, 0);
    CP_QT_VISUAL_CONTEXT vc{};
    vc.kind = CP_QT_VC_ELEMENT;
    vc.window = w;
    vc.element = 1;
    CP_QT_SET_PROPERTY(sMovie, CP_QT_P_VISUAL, &vc, 0);
    CP_QT_SET_PROPERTY(sMovie, CP_QT_P_ACTIVE, nullptr, 1);
}

constexpr const char *kChildVar = "KELD_QTPDISP_SDL_CHILD";   // "display dir"

[[noreturn]] void runChild(const std::string &display, const std::string &dir)
{
    TEST_SDL_CHILD_DESKTOP(display, dir);
    sDir = dir;
    CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources");
    static STD_APP_HANDLERS app{};
    app.InitAp = makeMovieWindow;
    app.NullAp = hideOthers;
    STD_APP_REGISTER(&app);
    CP_GUI_REGISTER();
    _CP_QT_DISPLAY_REGISTER();
    static std::string settings;
    settings = dir;
    gSHELL_OPTIONS.settingsDir = settings.c_str();
    _exit(_Mac_RUN());
}

// Pixels of the screen within a few steps of the colour.
int32_t near(const TEST_SHOT &shot, uint32_t rgb)
{
    int32_t n = 0;
    for (int32_t v = 0; v < shot.height; v++)
        for (int32_t h = 0; h < shot.width; h++) {
            const uint32_t p = shot.rgb(v, h);
            bool close = true;
            for (int s = 0; s < 24; s += 8) close = close && std::abs(int((p >> s) & 0xFF) - int((rgb >> s) & 0xFF)) <= 12;
            n += close;
        }
    return n;
}

}  // namespace

// The child's side: runs only when the screen test started this program.
TEST(QtpDisplaySdl, Child)
{
    const char *v = std::getenv(kChildVar);
    if (!v) GTEST_SKIP() << "the child of AMovieInAWindowElementOnTheXScreen";
    const std::string s = v;
    const size_t blank = s.find(' ');
    runChild(s.substr(0, blank), s.substr(blank + 1));
}

TEST(QtpDisplaySdl, AMovieInAWindowElementOnTheXScreen)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    const std::string dir = TEST_TEMP_DIR("qtpdispsdl");
    ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "color=c=0x20C040:size=64x48:rate=25", "-frames:v", "50", "-c:v",
                            "mjpeg", "-q:v", "1", dir + "/m.mov"}), 0);
    TEST_XVFB x;
    if (!TEST_XVFB_START(dir, 1280, 1024, &x)) GTEST_SKIP() << "no Xvfb";
    TEST_SPAWN_IO io;
    io.file = "/proc/self/exe";
    io.env = {std::string(kChildVar) + "=:" + std::to_string(x.display) + " " + dir};
    const pid_t child = TEST_SPAWN({"ui_media_tests", "--gtest_filter=QtpDisplaySdl.Child"}, io);
    // The element is 200 x 150, the movie 4:3: it fills the element.
    constexpr int32_t kArea = 200 * 150;
    TEST_SHOT shot;
    const bool ok = TEST_WAIT_UNTIL(
        [&] { return TEST_XWD_READ(x.fbFile, &shot) && near(shot, 0x20C040) >= kArea * 9 / 10; }, 120);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    TEST_XVFB_STOP(&x);
    if (!shot.argb.empty())
        PLAT_PNG_WRITE_ARGB((dir + "/movie.png").c_str(), shot.argb.data(), shot.width, shot.height, shot.width * 4);
    ASSERT_TRUE(ok) << "screenshot: " << dir << "/movie.png";
    EXPECT_LE(near(shot, 0x20C040), kArea * 11 / 10) << "the element's box only";
}
