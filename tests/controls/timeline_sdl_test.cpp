/*
 * timeline_sdl_test.cpp -- a timeline with every control on, shown by the
 * program's event loop on the SDL2 backend under Xvfb: the X server's
 * screen is saved as a picture, the element rectangles the child laid out
 * are checked against the layout rules, and every shown control is seen
 * on the screen where its rectangle says.
 *
 * The program runs in a child process with a small application of its own
 * that makes the window and the control and writes the rectangles to a
 * file; the child is killed at the end. The child is this test program
 * started anew (fork and exec) with only TimelineSdl.Child selected, so it
 * starts from a fresh process whatever the tests before left behind.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>

#include "keld_paths.h"
#include "controls/controls.h"
#include "controls/timeline.h"
#include "core/resources.h"
#include "core/shell.h"
#include "gui/gui.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "platform/headless.h"
#include "support/support.h"
#include "support/xvfb.h"

namespace {

constexpr uint32_t kAllOn = N_TIMELINE_ZOOM_CONTROLS | N_TIMELINE_HEIGHT_CONTROLS | N_TIMELINE_SELECT_TOOL |
                            N_TIMELINE_TRIM_TOOL | N_TIMELINE_DRAG_TOOL | N_TIMELINE_CUSTOM_CONTROLS |
                            N_TIMELINE_LOCATOR_BAND | N_TIMELINE_TRACK_LINES;

std::string sDir;
CPWIND *sWindow;

// Each idle pass: windows of the program's own (the message window that
// opens at start) are hidden, so the control is seen whole.
void hideOthers(void)
{
    for (CPWIND *w = gWINDLIST; w; w = w->next)
        if (w != sWindow && !(w->flags & CP_WIND_F_PANE) && w->view && CP_VIEW_IS_VISIBLE(w->view)) CP_WIND_HIDE(w);
}

uint32_t standardHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

// The child's application: the window, the control, and a file with the
// pane's rectangle, its elements' and the view's place on the desktop.
void makeTimeline(void)
{
    CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, standardHook, nullptr, 0, nullptr, 0);
    if (!w) return;
    sWindow = w;
    CP_VIEW_SET_SIZE(w->view, 760, 360, 0);
    CP_VIEW_SET_POS_EXTENDED(w->view, 100, 100, 0);
    const CP_RECT host{10, 10, 350, 750};
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, 1, &host, 0, nullptr, nullptr);
    CP_WIND_SHOW(w);
    N_TIMELINE *tl = N_TIMELINE_NEW(w, 1, 24, kAllOn, nullptr, 0);
    if (!tl) return;
    for (uint32_t i = 1; i <= 4; i++) N_TIMELINE_TRACK_ADD(tl, reinterpret_cast<const uint8_t *>("\x05" "Track"), i, 1, 0);
    const CPT start{10, 0, 0, 0, 150000};
    N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_VISIBLE_START, &start, 1);
    FILE *f = std::fopen((sDir + "/rects.txt").c_str(), "w");
    if (!f) return;
    CP_POINT origin{}, zero{};
    CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &zero, &origin);
    CP_RECT R{};
    CP_WIND_GET_PROPERTY(tl->paneWindow, CP_WIND_P_RECT, &R);
    std::fprintf(f, "0 %d %d %d %d 1\n", R.top, R.left, R.bottom, R.right);
    for (uint16_t i = 1; i <= 21; i++) {
        const CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(tl->paneWindow->elements, i);
        if (!e) continue;
        std::fprintf(f, "%u %d %d %d %d %d\n", i, e->rect.top, e->rect.left, e->rect.bottom, e->rect.right,
                     (e->flags & CP_ELEMENT_F_VISIBLE) ? 1 : 0);
    }
    for (int i = 0; i < 4; i++)
        std::fprintf(f, "%d %d %d %d %d %d\n", 100 + i, tl->frames[i].r.top, tl->frames[i].r.left,
                     tl->frames[i].r.bottom, tl->frames[i].r.right, tl->frames[i].on);
    std::fprintf(f, "99 %d %d 0 0 1\nend\n", origin.v, origin.h);
    std::fclose(f);
}

constexpr const char *kChildVar = "KELD_TIMELINE_SDL_CHILD";   // "display dir"

[[noreturn]] void runChild(const std::string &display, const std::string &dir)
{
    TEST_SDL_CHILD_DESKTOP(display, dir);
    sDir = dir;
    CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources");
    static STD_APP_HANDLERS app{};
    app.InitAp = makeTimeline;
    app.NullAp = hideOthers;
    STD_APP_REGISTER(&app);
    CP_GUI_REGISTER();
    CP_CONTROLS_REGISTER();
    static std::string settings;
    settings = dir;
    gSHELL_OPTIONS.settingsDir = settings.c_str();
    _exit(_Mac_RUN());
}

struct Rect {
    int top = 0, left = 0, bottom = 0, right = 0, shown = 0;
};

bool readRects(const std::string &path, std::array<Rect, 110> *out)
{
    std::ifstream in(path);
    std::string word;
    bool whole = false;
    while (in >> word) {
        if (word == "end") {
            whole = true;
            break;
        }
        const int i = std::stoi(word);
        Rect r;
        in >> r.top >> r.left >> r.bottom >> r.right >> r.shown;
        if (i >= 0 && i < 110) (*out)[size_t(i)] = r;
    }
    return whole;
}

// The child's side: runs only when the screen test started this program.
TEST(TimelineSdl, Child)
{
    const char *v = std::getenv(kChildVar);
    if (!v) GTEST_SKIP() << "the child of EveryControlOnTheXScreenWhereTheLayoutPutsIt";
    const std::string s = v;
    const size_t blank = s.find(' ');
    runChild(s.substr(0, blank), s.substr(blank + 1));
}

TEST(TimelineSdl, EveryControlOnTheXScreenWhereTheLayoutPutsIt)
{
    const std::string dir = TEST_TEMP_DIR("timelinesdl");
    TEST_XVFB x;
    if (!TEST_XVFB_START(dir, 1280, 1024, &x)) GTEST_SKIP() << "no Xvfb";
    TEST_SPAWN_IO io;
    io.file = "/proc/self/exe";
    io.env = {std::string(kChildVar) + "=:" + std::to_string(x.display) + " " + dir};
    const pid_t child = TEST_SPAWN({"controls_tests", "--gtest_filter=TimelineSdl.Child"}, io);
    // Desktop point (v, h) is screen point (v + 128, h + 128).
    const uint32_t kDesk = 0x5A6E82;
    std::array<Rect, 110> r{};
    TEST_SHOT shot, before;
    const bool ok = TEST_WAIT_UNTIL(
        [&] {
            before = std::move(shot);
            if (!readRects(dir + "/rects.txt", &r)) return false;
            const int v = r[99].top + r[7].top + 40 + 128, h = r[99].left + r[7].left + 40 + 128;
            return TEST_XWD_READ(x.fbFile, &shot) && shot.rgb(v, h) != kDesk && shot.argb == before.argb;
        },
        120);   // a bound against hangs, generous for a loaded machine
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    TEST_XVFB_STOP(&x);
    if (!shot.argb.empty())
        PLAT_PNG_WRITE_ARGB((dir + "/timeline.png").c_str(), shot.argb.data(), shot.width, shot.height,
                            shot.width * 4);
    ASSERT_TRUE(ok) << "screenshot: " << dir << "/timeline.png";

    // The layout rules, from the child's rectangles.
    const Rect &R = r[0], &area = r[7], &a = r[100], &b = r[101], &c = r[102], &d = r[103];
    EXPECT_EQ(area.left, R.left + 3);
    EXPECT_EQ(area.top, R.top + 30 + 19);
    EXPECT_EQ(area.right, R.right - 20);
    EXPECT_EQ(r[3].left, area.left - 1);
    EXPECT_EQ(r[3].right, area.right + 18);
    EXPECT_EQ(a.right, r[11].right + 17);
    EXPECT_EQ(b.right, r[12].right + 5);
    EXPECT_EQ(r[13].left, r[12].right + 18);
    EXPECT_EQ(c.left, r[13].left - 4);
    EXPECT_EQ(c.right, r[15].right + 4);
    EXPECT_EQ(d.left, c.right + 8);
    EXPECT_EQ(d.right, R.right - 4);
    for (const Rect *f : {&a, &b, &c, &d}) EXPECT_EQ(f->shown, 1);

    // Every shown control is on the screen: its centre is not the desktop
    // and lies inside the window.
    const auto screen = [&](int v, int h) { return shot.rgb(r[99].top + v + 128, r[99].left + h + 128); };
    for (int i = 1; i <= 21; i++) {
        SCOPED_TRACE(i);
        if (!r[size_t(i)].shown || i == 19) continue;
        const int v = (r[size_t(i)].top + r[size_t(i)].bottom) / 2, h = (r[size_t(i)].left + r[size_t(i)].right) / 2;
        EXPECT_NE(screen(v, h), kDesk) << "screenshot: " << dir << "/timeline.png";
    }
    // Frame A's edge is drawn: it differs from the face two pixels inside.
    EXPECT_NE(screen(a.top + 8, a.left), screen(a.top + 8, a.left + 2)) << "screenshot: " << dir << "/timeline.png";
}

}  // namespace
