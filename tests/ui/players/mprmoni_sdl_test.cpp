/*
 * mprmoni_sdl_test.cpp -- "Media Player Status" on an X screen: a child of
 * this program runs the application's event loop on a private Xvfb through
 * the SDL2 backend with the monitor window, two simulation players (one
 * with an open clip, playing from the monitor's pane) and a floating
 * control pane on the other, idle player; the screen is read back: the
 * tree's rows carry ink, and the playing pane's Play lamp looks unlike the
 * idle pane's while their unlit Still buttons look alike.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "keld_paths.h"
#include "controls/controls.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/gui.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "platform/display.h"
#include "platform/headless.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"
#include "support/support.h"
#include "support/xvfb.h"
#include "ui/players/mprmoni.h"
#include "ui/players/mprpane.h"
#include "ui/players/uiplayers.h"

namespace {

std::string sDir;
MPR_PANE *sIdlePane;
bool sWritten;

MPR_MONITOR *monitor(void) { return gMPRSYS ? static_cast<MPR_MONITOR *>(gMPRSYS->monitor) : nullptr; }

uint32_t player(const char *name)
{
    MPR_DEVICE_SETUP s{};
    STR_C2P(name, s.name);
    s.kind = 30;
    s.deviceId = _MPR_NEW_DEVICE_ID();
    MPR_DEVICE *d = _MPR_DEV_CREATE_ONE(&s, 1, 0, 0);
    if (d) _MPR_DEV_OPEN(d);
    return d ? d->setup.deviceId : 0;
}

void startPlayers(void)
{
    static std::string settings;
    settings = sDir;
    gSHELL_OPTIONS.settingsDir = settings.c_str();
    MPR_KINDS_REGISTER();
    KELD_UI_PLAYERS_REGISTER();
    if (MPR_INIT(MPR_INIT_F_MONITOR | MPR_INIT_F_MONITOR_AT_ONCE) != 1 || !monitor() || !monitor()->window) return;
    const uint32_t one = player("Sim One"), two = player("Sim Two");
    MPR_CLIPSPEC clip{};
    clip.flags = MPR_CLIP_F_NAME;
    STR_C2P("Take 1", clip.name);
    MPR_CONTROL(one, MPR_CMD_OPEN_PLAY, 0, &clip, nullptr, nullptr, 0);
    MPR_DEVICE2PANE(one, monitor()->controlPane);
    sIdlePane = MPR_PANE_NEW(nullptr, 0, 0, TEST_PSTR("Idle"), 0);
    MPR_DEVICE2PANE(two, sIdlePane);
    CP_VIEW_SET_POS_EXTENDED(monitor()->window->view, 20, 40, 0);
    if (sIdlePane && sIdlePane->ownWindow) CP_VIEW_SET_POS_EXTENDED(sIdlePane->ownWindow->view, 420, 40, 0);
    if (monitor()->audioPane && monitor()->audioPane->ownWindow)
        CP_VIEW_SET_POS_EXTENDED(monitor()->audioPane->ownWindow->view, 420, 300, 0);
    CP_WIND_HIT_ELEMENT(monitor()->controlPane->window, MPR_PANE_E_PLAY);
}

bool ours(CPWIND *w)
{
    const MPR_MONITOR *m = monitor();
    return m && (w == m->window || (m->audioPane && w == m->audioPane->ownWindow) ||
                 (sIdlePane && w == sIdlePane->ownWindow));
}

// Global rectangle of a pane's element (pane elements sit in the host view).
void globalRect(CPWIND *host, CPWIND *w, uint16_t item, std::FILE *out)
{
    int16_t left = 0, top = 0;
    CP_VIEW_GET_POS(host->view, &left, &top);
    CP_RECT r{};
    CP_ELEMENT_GETPOS(w, item, &r);
    std::fprintf(out, "%d %d %d %d\n", r.top + top, r.left + left, r.bottom + top, r.right + left);
}

// Each pass: other windows hidden; once the playing pane's lamp is lit,
// the rectangles the parent reads are written.
void eachPass(void)
{
    for (CPWIND *w = gWINDLIST; w; w = w->next)
        if (!(w->flags & CP_WIND_F_PANE) && w->view && CP_VIEW_IS_VISIBLE(w->view) && !ours(w)) CP_WIND_HIDE(w);
    const MPR_MONITOR *m = monitor();
    if (sWritten || !m || !m->controlPane || !m->controlPane->window || !sIdlePane || !sIdlePane->window) return;
    if (CP_ELEMENT_GETVAL(m->controlPane->window, MPR_PANE_E_PLAY) != 1) return;
    const std::string path = sDir + "/rects.txt";
    std::FILE *out = std::fopen((path + ".part").c_str(), "w");
    if (!out) return;
    globalRect(m->window, m->window, MPR_MONITOR_E_TREE, out);
    for (uint16_t item : {MPR_PANE_E_PLAY, MPR_PANE_E_STILL}) {
        globalRect(m->window, m->controlPane->window, item, out);
        globalRect(sIdlePane->ownWindow, sIdlePane->window, item, out);
    }
    std::fclose(out);
    std::rename((path + ".part").c_str(), path.c_str());
    sWritten = true;
}

constexpr const char *kChildVar = "KELD_MPRMONI_SDL_CHILD";   // "display dir"

[[noreturn]] void runChild(const std::string &display, const std::string &dir)
{
    TEST_SDL_CHILD_DESKTOP(display, dir);
    sDir = dir;
    CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources");
    static STD_APP_HANDLERS app{};
    app.InitAp = startPlayers;
    app.NullAp = eachPass;
    STD_APP_REGISTER(&app);
    CP_GUI_REGISTER();
    CP_CONTROLS_REGISTER();
    _exit(_Mac_RUN());
}

struct Rect {
    int top, left, bottom, right;
};

// The desktop window's corner on the X screen: its first pixel that is not
// the screen's black.
void desktopCorner(const TEST_SHOT &shot, int *top, int *left)
{
    *top = *left = -1;
    for (int v = 0; v < shot.height && *top < 0; v++)
        for (int h = 0; h < shot.width; h++)
            if (shot.rgb(v, h)) {
                *top = v;
                *left = h;
                break;
            }
}

// A rectangle of the desktop's coordinates on the shot.
Rect onShot(const TEST_SHOT &shot, Rect r)
{
    int top = 0, left = 0;
    desktopCorner(shot, &top, &left);
    return {r.top + top, r.left + left, r.bottom + top, r.right + left};
}

std::string pixels(const TEST_SHOT &shot, Rect r)
{
    r = onShot(shot, r);
    std::string s;
    for (int v = r.top; v < r.bottom && v < shot.height; v++)
        for (int h = r.left; h < r.right && h < shot.width; h++) s += std::to_string(shot.rgb(v, h)) + ",";
    return s;
}

int inkedBands(const TEST_SHOT &shot, Rect tree)
{
    tree = onShot(shot, tree);
    int inked = 0;
    for (int band = tree.top; band + 18 <= tree.bottom; band += 18) {
        int dark = 0;
        for (int v = band; v < band + 18; v++)
            for (int h = tree.left + 40; h < tree.right - 20; h++) dark += (shot.rgb(v, h) & 0xFF) < 0x60;
        inked += dark > 10;
    }
    return inked;
}

}  // namespace

// The child's side: runs only when the screen test started this program.
TEST(MprMonitorSdl, Child)
{
    const char *v = std::getenv(kChildVar);
    if (!v) GTEST_SKIP() << "the child of TheMonitorWindowOnTheXScreen";
    const std::string s = v;
    const size_t blank = s.find(' ');
    runChild(s.substr(0, blank), s.substr(blank + 1));
}

TEST(MprMonitorSdl, TheMonitorWindowOnTheXScreen)
{
    const std::string dir = TEST_TEMP_DIR("mprmonisdl");
    TEST_XVFB x;
    if (!TEST_XVFB_START(dir, 1280, 1024, &x)) GTEST_SKIP() << "no Xvfb";
    TEST_SPAWN_IO io;
    io.file = "/proc/self/exe";
    io.env = {std::string(kChildVar) + "=:" + std::to_string(x.display) + " " + dir};
    const pid_t child = TEST_SPAWN({"ui_players_tests", "--gtest_filter=MprMonitorSdl.Child"}, io);
    Rect tree{}, playing{}, idle{}, still{}, idleStill{};
    TEST_SHOT shot;
    const bool ok = TEST_WAIT_UNTIL(
        [&] {
            std::ifstream in(dir + "/rects.txt");
            if (!(in >> tree.top >> tree.left >> tree.bottom >> tree.right >> playing.top >> playing.left >>
                  playing.bottom >> playing.right >> idle.top >> idle.left >> idle.bottom >> idle.right >>
                  still.top >> still.left >> still.bottom >> still.right >> idleStill.top >> idleStill.left >>
                  idleStill.bottom >> idleStill.right))
                return false;
            // The two panes' Still buttons look alike (both unlit): their Play
            // buttons differ only by the lamp.
            return TEST_XWD_READ(x.fbFile, &shot) && inkedBands(shot, tree) >= 5 &&
                   pixels(shot, still) == pixels(shot, idleStill) && pixels(shot, playing) != pixels(shot, idle);
        },
        120);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    TEST_XVFB_STOP(&x);
    if (!shot.argb.empty())
        PLAT_PNG_WRITE_ARGB((dir + "/monitor.png").c_str(), shot.argb.data(), shot.width, shot.height, shot.width * 4);
    ASSERT_TRUE(ok) << "screenshot: " << dir << "/monitor.png, child log: " << dir << "/child.log";
}
