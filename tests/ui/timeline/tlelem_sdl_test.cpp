// The timeline element with its command bar and tracks, shown by the program's event loop
// on the SDL2 backend under Xvfb: the X server's screen is saved as a
// picture, and the element's tracks are seen on it where its control put
// them.
//
// The program runs in a child process (this test program started anew
// with only TimelineElementSdl.Child selected) with a small application of
// its own: the local bases with a timeline of four tracks, a window with
// the element showing it, and a file naming the track rows' place on the
// desktop once the tracks are shown. The child is killed at the end.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "content/content_world.h"
#include "controls/controls.h"
#include "core/shell.h"
#include "db/job.h"
#include "gui/element.h"
#include "gui/gui.h"
#include "gui/view.h"
#include "keld_paths.h"
#include "platform/headless.h"
#include "support/support.h"
#include "support/xvfb.h"
#include "tl_element_world.h"

namespace {

constexpr const char *kChildVar = "KELD_TIMELINE_ELEMENT_SDL_CHILD";   // "display dir"

std::string sDir;
NTM_BASE *sContent, *sResource;
CPWIND *sWindow;
KELD_GUI_TIMELINE_ELEMENT *sElement;
bool sWritten;

// The child's application: the world, the window and the element.
void makeElement(void)
{
    using namespace tlew;
    SMPTE_SET_FORMAT(SMPTE_F_25);
    CP_FSSPEC parent{};
    if (FT_PATH_TO_SPEC(sDir.c_str(), &parent, 1) != 0 || !TIMELINE_SCHEMA_MAKE(&parent, &sContent, &sResource)) return;
    ContentWorld::addComponent(kCompV1, "Video 1", 1, KELD_GUI_TIMELINE_VIDEO);
    ContentWorld::addComponent(kCompV2, "Video 2", 2, KELD_GUI_TIMELINE_VIDEO);
    ContentWorld::addComponent(kCompA1, "Audio 1", 1001, KELD_GUI_TIMELINE_AUDIO);
    ContentWorld::addComponent(kCompA2, "Audio 2", 1002, KELD_GUI_TIMELINE_AUDIO);
    ContentWorld::addTimeline(kTimeline);
    ContentWorld::addTrack(kV1, kTimeline, kCompV1);
    ContentWorld::addTrack(kV2, kTimeline, kCompV2);
    ContentWorld::addTrack(kA1, kTimeline, kCompA1);
    ContentWorld::addTrack(kA2, kTimeline, kCompA2);
    sWindow = TEST_TIMELINE_WINDOW(940, 420);
    if (!sWindow) return;
    CP_VIEW_SET_POS_EXTENDED(sWindow->view, 100, 100, 0);
    sElement = KELD_GUI_TIMELINE_ELEMENT_ADD(sWindow, 1, nullptr, KELD_GUI_TIMELINE_O_CONTROL);
    if (sElement) KELD_GUI_TIMELINE_ELEMENT_SELECT_ID(sElement, kTimeline, 0);
}

// Each idle pass: the bases' work; windows of the program's own hidden;
// once the four tracks are shown, the rows' place on the desktop.
void idle(void)
{
    for (CPWIND *w = gWINDLIST; w; w = w->next)
        if (w != sWindow && !(w->flags & CP_WIND_F_PANE) && w->view && CP_VIEW_IS_VISIBLE(w->view)) CP_WIND_HIDE(w);
    if (sContent) _NTM_JOB_IDLE_ALL(sContent);
    if (sResource) _NTM_JOB_IDLE_ALL(sResource);
    if (sWritten || !sElement || !sElement->control || sElement->control->trackCount != 4) return;
    N_TIMELINE *tl = sElement->control;
    CP_POINT origin{}, zero{};
    CP_VIEW_LOCAL_TO_GLOBAL_POINT(tl->paneWindow->view, &zero, &origin);
    FILE *f = std::fopen((sDir + "/rows.txt").c_str(), "w");
    if (!f) return;
    // The command bar's busy indicator, idle.
    const CP_RECT &busy = sElement->busyRect;
    CP_POINT centre{int16_t((busy.top + busy.bottom) / 2), int16_t((busy.left + busy.right) / 2)}, idleAt{};
    if (sElement->commandBar) CP_VIEW_LOCAL_TO_GLOBAL_POINT(sElement->commandBar->view, &centre, &idleAt);
    std::fprintf(f, "%d %d %d %d %u %d %d end\n", origin.v + tl->rv.rowsRect.top, origin.h + tl->rv.rowsRect.left,
                 tl->trackHeight, tl->nameWidth, tl->shownTracks, idleAt.v, idleAt.h);
    std::fclose(f);
    sWritten = true;
}

[[noreturn]] void runChild(const std::string &display, const std::string &dir)
{
    TEST_SDL_CHILD_DESKTOP(display, dir);
    sDir = dir;
    CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources");
    static STD_APP_HANDLERS app{};
    app.InitAp = makeElement;
    app.NullAp = idle;
    STD_APP_REGISTER(&app);
    CP_GUI_REGISTER();
    CP_CONTROLS_REGISTER();
    static std::string settings;
    settings = dir;
    gSHELL_OPTIONS.settingsDir = settings.c_str();
    _exit(_Mac_RUN());
}

}  // namespace

// The child's side: runs only when the screen test started this program.
TEST(TimelineElementSdl, Child)
{
    const char *v = std::getenv(kChildVar);
    if (!v) GTEST_SKIP() << "the child of TheElementsTracksOnTheXScreen";
    const std::string s = v;
    const size_t blank = s.find(' ');
    runChild(s.substr(0, blank), s.substr(blank + 1));
}

TEST(TimelineElementSdl, TheElementsTracksOnTheXScreen)
{
    const std::string dir = TEST_TEMP_DIR("tlelemsdl");
    TEST_XVFB x;
    if (!TEST_XVFB_START(dir, 1280, 1024, &x)) GTEST_SKIP() << "no Xvfb";
    TEST_SPAWN_IO io;
    io.file = "/proc/self/exe";
    io.env = {std::string(kChildVar) + "=:" + std::to_string(x.display) + " " + dir};
    const pid_t child = TEST_SPAWN({"ui_timeline_tests", "--gtest_filter=TimelineElementSdl.Child"}, io);
    // Desktop point (v, h) is screen point (v + 128, h + 128).
    const uint32_t kDesk = 0x5A6E82;
    int top = 0, left = 0, height = 0, nameWidth = 0, busyV = 0, busyH = 0;
    unsigned shown = 0;
    TEST_SHOT shot, before;
    const bool ok = TEST_WAIT_UNTIL(
        [&] {
            before = std::move(shot);
            std::ifstream in(dir + "/rows.txt");
            std::string end;
            if (!(in >> top >> left >> height >> nameWidth >> shown >> busyV >> busyH >> end) || end != "end") return false;
            return TEST_XWD_READ(x.fbFile, &shot) && shot.rgb(top + 128 + height / 2, left + 128 + 4) != kDesk &&
                   shot.argb == before.argb;
        },
        120);   // a bound against hangs, generous for a loaded machine
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    TEST_XVFB_STOP(&x);
    if (!shot.argb.empty())
        PLAT_PNG_WRITE_ARGB((dir + "/element.png").c_str(), shot.argb.data(), shot.width, shot.height, shot.width * 4);
    ASSERT_TRUE(ok) << "screenshot: " << dir << "/element.png";
    EXPECT_EQ(shown, 4u);
    EXPECT_EQ(height, 63) << "track height level 2";
    // Every track's name box and row are on the screen, and a name box is
    // not drawn as its row is.
    for (unsigned row = 0; row < shown; row++) {
        SCOPED_TRACE(row);
        const int v = top + 128 + int(row) * height + height / 2;
        EXPECT_NE(shot.rgb(v, left + 128 + 4), kDesk) << "screenshot: " << dir << "/element.png";
        EXPECT_NE(shot.rgb(v, left + 128 + nameWidth + 40), kDesk) << "screenshot: " << dir << "/element.png";
    }
    // The command bar above the tracks: its busy indicator shows the idle icon.
    EXPECT_LT(busyV, top);
    EXPECT_EQ(shot.rgb(busyV + 128, busyH + 128), 0x28AA3Cu) << "screenshot: " << dir << "/element.png";
    int differing = 0;
    for (int h = left + 128; h < left + 128 + nameWidth + 60; h++)
        differing += shot.rgb(top + 128 + height / 2, h) != shot.rgb(top + 128 + height / 2, left + 128 + nameWidth + 40);
    EXPECT_GT(differing, 0) << "screenshot: " << dir << "/element.png";
}
