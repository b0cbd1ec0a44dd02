// A clip played end to end against the seeded server with the hardware,
// event, content, access and resource engines (keld --mask 0x3D), logged
// on as the Administrator: the clip view's trim pane registers its AV monitor,
// browses the clip onto the monitor's destination, the server moves it
// onto the monitor's video component and reaches that component's player
// through an alias of it on this station's player server; the movie player
// opens the clip's file and shows it in the pane, its sound on SDL's disk
// audio driver.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <map>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/clmsess.h"
#include "app/imc.h"
#include "app/matspec.h"
#include "app/swixel.h"
#include "content/clipres.h"
#include "core/memory.h"
#include "core/smpte.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "platform/wallclock.h"
#include "comm/server.h"
#include "core/async.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/prefs.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "hardware/hamapi.h"
#include "hardware/hamrec.h"
#include "hardware/hardware.h"
#include "media/media_tools.h"
#include "media/qtutil.h"
#include "platform/headless.h"
#include "players/mpr.h"
#include "ui/content/cliptrim.h"
#include "ui/content/clipview.h"
#include "ui/content/guicodes.h"
#include "ui/content/guihandlers.h"
#include "ui/content/uicontent.h"
#include "support/xvfb.h"
#include "ui/gui_server.h"
#include "ui/admin/hamstpane.h"
#include "ui/ingest/avmon_host.h"
#include "ui/ingest/avmon.h"
#include "ui/ingest/uiingest.h"
#include "ui/media/qtout.h"
#include "ui/players/mprpane.h"
#include "ui/players/uiplayers.h"
#include "ui/timeline/tlelem.h"
#include "ui/timeline/tlepedit.h"
#include "ui/timeline/tlewind.h"
#include "ui/timeline/uitimeline.h"
#include "players/mprstat.h"
#include "controls/lcd.h"
#include "controls/timelineview.h"
#include "content/tlobj.h"
#include "content/tljobs.h"

namespace avmon_play_test {

std::vector<CPWIND *> views()
{
    std::vector<CPWIND *> out;
    for (CPWIND *w = gWINDLIST; w; w = w->next)
        if (w->classID == KELD_GUI_CLASS_CLIP_VIEW && !(w->flags & CP_WIND_F_KILLING)) out.push_back(w);
    return out;
}

KELDGUI_CLIPTRIM_PANE *trimOf(CPWIND *w)
{
    KELDGUI_CLIP_PANE *p = KELDGUI_CLIP_VIEW_PANE(w);
    return p ? p->trim : nullptr;
}

// The move states heard on the bus (code and text), told when no player comes.
std::vector<std::string> gStates;
int32_t stateCatcher(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_EVENT || code != KELDACM_EVENT_MATERIAL_MOVE || size < 356) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    gStates.push_back(std::to_string(int16_t(CORE_GET_BE16(p + 12))) + " " +
                      std::string(reinterpret_cast<const char *>(p + 101), p[100]));
    return 0;
}

struct AvMonPlay : GuiServer {
    std::string audio;

    static void SetUpTestSuite()
    {
        sMask = "0x3D";
        GuiServer::SetUpTestSuite();
        sMask = "0x31";
    }
    void SetUp() override
    {
        GuiServer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        audio = settings + "/sound.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", audio.c_str(), 1);
        unsetenv("SDL_DISKAUDIODELAY");   // the driver takes the sound at its own pace
        // The Administrator browses full materials (the editor of this world sees proxies only).
        ASSERT_TRUE(KELD_TEST_LOG_ON_STATION(settings, port, "Administrator", password("Administrator")))
            << TEST_FILED_MESSAGES();
        ASSERT_TRUE(stationUp(dir + "/media")) << TEST_FILED_MESSAGES();
        gStates.clear();
        KELDACM_IMC_REGISTER_MODULE_EXT(CP_FOURCC("avpt"), stateCatcher, 0, 0, 0, 0, 0);
    }
    // This station as the start-up makes it, once logged on: the movie
    // layer, the windows' folders, its 'mham' entry (the engine does not run
    // here), its player server on a port free now ("MPR Server Setup" names
    // the one below it) and the movies' folder among the files other
    // stations may have it play. False when a part is missing.
    static bool stationUp(const std::string &movies)
    {
        if (!gQT.installed) QT_INIT();
        if (!gQT.installed) return false;
        KELD_UI_PLAYERS_REGISTER();
        KELD_UI_CONTENT_REGISTER();
        KELD_UI_INGEST_REGISTER();
        KELDHAM_REGISTER();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_HARDWARE, gKELD_APPL_HARDWARE.engine.imcHook, 0, 0, 0, 0, 0);
        std::vector<uint8_t> stored(gcMPR_SERVER_SETREC.size);
        gcMPR_SERVER_SETREC.defaults(stored.data());
        CLS_SERVER_SETTINGS s;
        memcpy(&s, stored.data(), sizeof s);
        CLS_SERVER_SETTINGS_SWIXEL(&s);
        s.tcpPort = int16_t(KELD_TEST_FREE_PORT() - 1);
        CLS_SERVER_SETTINGS_SWIXEL(&s);
        memcpy(stored.data(), &s, sizeof s);
        if (!gcMPR_SERVER_SETREC.save(nullptr, stored)) return false;
        CP_FSSPEC folder{};
        uint8_t path[256] = {};
        if (FT_PATH_TO_SPEC(movies.c_str(), &folder, 0) != 0 || FT_FSSpec2PATHNAME(&folder, path) != 0) return false;
        const std::string roots = STR_TEXT(path) + "\n";
        if (!FT_PREFS_WRITE(roots.data(), roots.size(), TEST_PSTR("MPR Media Roots"), nullptr, 0, nullptr)) return false;
        return MPR_INIT(MPR_INIT_F_SERVER_NEXT) == 1;
    }
    void TearDown() override
    {
        for (CPWIND *w : views()) {
            if (KELDGUI_CLIPTRIM_PANE *t = trimOf(w)) t->dirty = 0;
            CP_WIND_KILL(w);
        }
        CP_WIND_KILL_ALL_BY_ID(KELD_GUI_TLE_CLASS);   // its monitors released before the station goes
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
        settle(0.3);
        MPR_KILL();
        gKELD_APPL_HARDWARE = {};
        unsetenv("SDL_AUDIODRIVER"), unsetenv("SDL_DISKAUDIOFILE");
        GuiServer::TearDown();
    }
};

// What the monitor shows: the movie's frame and the picture on the
// headless desktop, in the movie's display rectangle.
struct Reading {
    uint32_t frame = 0;
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
};

Reading readPicture(QT_MOVIE *o)
{
    Reading r;
    QT_MOVIE_GET_PROPERTY(o, QT_MP_TIME_FRAMES, &r.frame);
    CP_RECT box{o->applied.rect.top, o->applied.rect.left, o->applied.rect.bottom, o->applied.rect.right};
    CP_VIEW_RECT_TO_GLOBAL(o->window->view, &box);
    r.width = box.right - box.left;
    r.height = box.bottom - box.top;
    for (int16_t v = box.top; v < box.bottom; v++)
        for (int16_t h = box.left; h < box.right; h++) r.argb.push_back(PLAT_HL_PIXEL(v, h));
    return r;
}

// The mean difference of the colour channels between the picture and a
// frame of width x height (ARGB bytes) scaled onto it.
double meanDifference(const Reading &r, const std::vector<uint8_t> &frame, int width, int height)
{
    if (r.argb.empty() || frame.size() < size_t(width) * height * 4) return 255;
    double sum = 0;
    for (int v = 0; v < r.height; v++)
        for (int h = 0; h < r.width; h++) {
            const uint32_t p = r.argb[size_t(v) * r.width + h];
            const uint8_t *f = &frame[(size_t(v * height / r.height) * width + size_t(h * width / r.width)) * 4];
            for (int c = 0; c < 3; c++) sum += std::abs(int(p >> (16 - 8 * c) & 0xFF) - int(f[1 + c]));
        }
    return sum / (3.0 * r.width * r.height);
}

// The sound the disk driver wrote (signed 16-bit stereo at 48 kHz): the
// loudness and the zero crossings a second of the left channel in a span.
struct Sound {
    double rms = 0, crossings = 0;
};
Sound soundIn(const std::vector<uint8_t> &raw, size_t fromFrame, size_t frames)
{
    Sound s;
    const size_t total = raw.size() / 4;
    if (fromFrame >= total) return s;
    frames = std::min(frames, total - fromFrame);
    int16_t last = 0;
    double sum = 0;
    int crossings = 0;
    for (size_t i = fromFrame; i < fromFrame + frames; i++) {
        int16_t v;
        memcpy(&v, &raw[4 * i], 2);
        sum += double(v) * v;
        if ((v >= 0) != (last >= 0)) crossings++;
        last = v;
    }
    s.rms = frames ? std::sqrt(sum / frames) : 0;
    s.crossings = frames ? crossings * 48000.0 / frames : 0;
    return s;
}

// A clip opened in its view is browsed onto the trim pane's monitor; the
// server prepares it on the monitor's movie player and the player pane
// plays it: the picture is the movie's frame as ffmpeg decodes it, it moves,
// and the sound output holds the clip's tone while it plays and silence
// after Still.
TEST_F(AvMonPlay, AClipOpenedInItsViewPlaysOnTheTrimPanesMonitor)
{
    const GUI_TEST_SEED &s = seeded();
    ASSERT_EQ(KELDGUI_CLIP_VIEW_EXT2(&s.clips[0], 1, KELDCLM_GET_CURRENT_INFO(), KELDGUI_CLIP_VIEW_F_LIST,
                                     KELDGUI_CLIP_VIEW_NO_POSITION),
              1);
    ASSERT_EQ(views().size(), 1u);
    KELDGUI_CLIPTRIM_PANE *t = trimOf(views()[0]);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(pump([&] { return t->monitor && t->destination; }, 30)) << TEST_FILED_MESSAGES() << [&] {
        // Which step of the registration stopped: the look-up of this
        // computer (computer 0 with no cookie: not found) or the answer.
        const auto *m = t->monitor ? static_cast<KELDGUI_AVMONITOR *>(CP_ASYNC_FIND_COOKIE(t->monitor)) : nullptr;
        if (!m) return std::string("no monitor");
        return "computer " + std::to_string(m->block.computerId) + ", waiting cookie " + std::to_string(m->cookie) +
               ", destination " + std::to_string(m->destination);
    }();
    ASSERT_TRUE(pump([&] { return t->player != 0; }, 30)) << TEST_FILED_MESSAGES() << [] {
        std::string heard;
        for (const std::string &line : gStates) heard += line + "\n";
        return heard;
    }();
    // The player the server prepared is the monitor's own, shown in its pane.
    auto *monitor = static_cast<KELDGUI_AVMONITOR *>(CP_ASYNC_FIND_COOKIE(t->monitor));
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(t->player, monitor->video);
    QT_MOVIE *o = nullptr;
    ASSERT_TRUE(pump([&] {
        for (const QT_ELEM_NODE &n : gQTELEMS)
            if (n.window == monitor->paneWindow) o = n.movie;
        return o != nullptr;
    }, 10));

    // Played from the trim pane's player pane.
    ASSERT_NE(t->playerPane, nullptr);
    ASSERT_EQ(t->playerPane->device, t->player);
    ASSERT_NE(CP_WIND_HIT_ELEMENT(t->playerPane->window, MPR_PANE_E_PLAY), 0u);
    ASSERT_TRUE(pump([&] { return o->applied.state == QT_STATE_PLAY; }, 10));
    settle(0.3);
    const Reading early = readPicture(o);
    settle(1.0);
    const Reading later = readPicture(o);
    EXPECT_GE(later.frame, early.frame + 20) << "a second later";
    EXPECT_NE(early.argb, later.argb) << "the picture moves";

    // Still: the frame it stands on is ffmpeg's.
    ASSERT_NE(CP_WIND_HIT_ELEMENT(t->playerPane->window, MPR_PANE_E_STILL), 0u);
    ASSERT_TRUE(pump([&] { return o->applied.state != QT_STATE_PLAY; }, 10));
    settle(0.2);
    const Reading still = readPicture(o);
    ASSERT_GT(still.width, 0);
    const std::string movie = s.movies[0];
    const double same = meanDifference(still, MEDIA_FFMPEG_FRAME(movie, int(still.frame)), 160, 120);
    EXPECT_LT(same, 12.0) << "frame " << still.frame;
    EXPECT_LT(same, meanDifference(still, MEDIA_FFMPEG_FRAME(movie, 0), 160, 120)) << "not the first frame";

    // The sound: the tone while it played, silence after Still.
    settle(0.6);
    const std::vector<uint8_t> raw = TEST_READ_FILE(audio);
    size_t first = 0;
    while (first + 4 <= raw.size() && !raw[first] && !raw[first + 1] && !raw[first + 2] && !raw[first + 3]) first += 4;
    first /= 4;
    const Sound playing = soundIn(raw, first + 4800, 24000);
    EXPECT_GT(playing.rms, 1000.0);
    EXPECT_NEAR(playing.crossings, 2 * 1000.0, 40.0) << "the clip's 1 kHz tone";
    const Sound after = soundIn(raw, raw.size() / 4 - 9600, 9600);
    EXPECT_LT(after.rms, 50.0) << "silence after Still";
}


// The move states' totals heard on the bus, by move.
std::map<uint32_t, CPD> gTotals;

int32_t totalCatcher(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_EVENT || code != KELDACM_EVENT_MATERIAL_MOVE || size < sizeof(KELD_HAM_STATE)) return 0;
    KELD_HAM_STATE st;
    memcpy(&st, data, sizeof st);
    if constexpr (std::endian::native == std::endian::little) _KELD_SWXL_HAM_STATE(&st);
    if (st.code == KELDHAM_STATE_STARTING) gTotals[st.moveId] = st.total;
    return 0;
}

void clipMaterials(KELDCOM_CLIP2MAT_RESULT *r, uintptr_t refcon)
{
    *reinterpret_cast<KELDCOM_CLIP2MAT_RESULT **>(refcon) = r;
}

// A one-minute move of the clip's picture onto a monitor, run by the
// server: the status pane on it counts down the move's length (its minute
// and the players' pre- and post-roll) on the station's clock, held by the
// test, holds 00:00:00 and a full bar past its end, and shows the done
// light alone once the move is gone, its bar empty at the next idle.
TEST_F(AvMonPlay, AMoveOntoAMonitorCountsDownInTheStatusPane)
{
    CPWIND *host = AVMON_TEST_HOST();
    ASSERT_NE(host, nullptr);
    KELDACM_CLIENT_INFO *info = KELDCLM_GET_CURRENT_INFO();
    KELDGUI_AVMONITOR *monitor = KELDGUI_AVMONITOR_PANE_NEW(info, host, AVMON_TEST_HOST_FIRST, 0x4, nullptr);
    KELDGUI_HAM_STATUS_PANE *status = KELDGUI_HAM_STATUS_PANE_ADD(host, AVMON_TEST_HOST_FIRST + 1, 0);
    ASSERT_TRUE(monitor && status && status->window);
    ASSERT_TRUE(pump([&] { return KELDGUI_AVMONITOR_PANE_GET_DESTINATION(monitor, nullptr, nullptr) != 0; }, 30));

    // The clip's picture and the monitor's picture component, as the content and resource clients give them.
    const uint32_t picture = CP_FOURCC("VISO");
    KELDCOM_CLIP2MAT_RESULT *clip = nullptr;
    ASSERT_TRUE(KELDCOM_CLIP2MATERIALS_ASYNC(info, seeded().clips[0], nullptr, picture, clipMaterials,
                                             reinterpret_cast<uintptr_t>(&clip)));
    ASSERT_TRUE(pump([&] { return clip != nullptr; }, 20));
    ASSERT_EQ(clip->count, 1u);
    KELD_MATERIAL_SPEC source = clip->specs[0];
    source.dataBlock = 0;
    KELDCOM_CLIP2MATERIALS_DISPOSE(&clip);
    KELD_MATERIAL_SPEC *block = nullptr;
    uint32_t count = 0;
    std::vector<uint8_t> properties(8368);
    KELD_MATERIAL_DEST2MATERIALS(0, monitor->destination, &block, &count, properties.data(), nullptr);
    KELD_MATERIAL_SPEC destination{};
    for (uint32_t i = 0; i < count; i++)
        if (block[i].component == picture) destination = block[i];
    MEM_DISPOSE_PTR(&block);
    ASSERT_EQ(destination.component, picture);

    KELDACM_IMC_REGISTER_MODULE_EXT(CP_FOURCC("avpu"), totalCatcher, 0, 0, 0, 0, 0);
    gTotals.clear();
    const int64_t t0 = 1800000000;
    PLAT_WALLCLOCK_FIX(1, t0, 0, 0);
    KELDHAM_MMOVE h{};
    h.sourceCount = h.destinationCount = 1;
    h.mode = KELDHAM_MODE_AUTOMATIC;
    h.startMode = 2;   // as soon as it is ready
    const uint32_t fps = uint32_t(gSMTPE[SMPTE_GET_FORMAT()].perSecond + 0.5f);
    CPD_MAKE_FROM_FRAMES(&h.duration, 60 * fps);
    const uint32_t move = KELDHAM_MMOVE_ALLOCATE(info, &h, &source, &destination);
    ASSERT_NE(move, 0u) << suiteLog();
    KELDGUI_HAM_STATUS_PANE_SET_HAMID(status, int32_t(move));
    ASSERT_TRUE(pump([&] { return status->running && gTotals.count(move); }, 30)) << suiteLog();
    const uint32_t total = CPD_TO_FRAMES(&gTotals[move]) / fps;
    EXPECT_GE(total, 60u) << "the minute and the players' pre- and post-roll";
    auto shown = [&] { return N_LC_GETVAL_SMPTE(&status->time); };
    auto tc = [](uint32_t seconds) {
        const SMPTERec r{uint8_t(seconds / 3600), uint8_t(seconds / 60 % 60), uint8_t(seconds % 60), 0};
        return SMPTE_TO_WORD(&r);
    };
    auto bar = [&] {
        const CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(status->window->elements, KELDGUI_HAM_STATUS_E_BAR);
        return std::pair<uint32_t, uint32_t>{uint32_t(e->value), e->maximum};
    };
    // The windows idle once a frame of the clock, so the test moves it.
    PLAT_WALLCLOCK_FIX(1, t0 + 1, 0, 0);
    EXPECT_TRUE(pump([&] { return shown() == tc(total - 1); }, 5)) << shown();
    EXPECT_EQ(CP_ELEMENT_GETVAL(status->window, KELDGUI_HAM_STATUS_E_RUNNING), 1);
    PLAT_WALLCLOCK_FIX(1, t0 + 30, 0, 0);
    EXPECT_TRUE(pump([&] { return shown() == tc(total - 30); }, 5)) << shown();
    EXPECT_LT(bar().first, bar().second);
    PLAT_WALLCLOCK_FIX(1, t0 + total + 5, 0, 0);
    EXPECT_TRUE(pump([&] { return shown() == tc(0); }, 5)) << "past its end";
    EXPECT_EQ(bar().first, bar().second);
    EXPECT_GT(bar().second, 0u);

    KELDHAM_MMOVE_DEALLOCATE(info, move);
    ASSERT_TRUE(pump([&] { return !status->running; }, 20));
    std::vector<int> lights;
    for (uint16_t i = KELDGUI_HAM_STATUS_E_PREPARED; i <= KELDGUI_HAM_STATUS_E_DONE; i++)
        lights.push_back(CP_ELEMENT_GETVAL(status->window, i));
    EXPECT_EQ(lights, (std::vector<int>{0, 0, 0, 1}));
    PLAT_WALLCLOCK_FIX(1, t0 + total + 6, 0, 0);
    EXPECT_TRUE(pump([&] { return bar() == std::pair<uint32_t, uint32_t>{0, 0}; }, 5)) << "empty at the next idle";
    PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
    KELDGUI_HAM_STATUS_PANE_REMOVE(&status);
    KELDGUI_AVMONITOR_PANE_KILL(&monitor);
    CP_WIND_KILL(host);
}

// The child of the screenshot: the same station on SDL2 under the
// parent's Xvfb, the clip played a second and stood still; the movie's
// frame and its picture's place on the desktop written where the parent
// said.
constexpr const char *kChildVar = "KELD_AVMON_PLAY_CHILD";   // movies' folder|clip id|note file

TEST(AvMonPlayScreenChild, Run)
{
    GUI_TEST_SDL_CHILD([] {
        const char *v = std::getenv(kChildVar);
        if (!v) _exit(8);
        const std::string s = v;
        const size_t a = s.find('|'), b = s.rfind('|');
        uint32_t clip = uint32_t(std::stoul(s.substr(a + 1, b - a - 1)));
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!AvMonPlay::stationUp(s.substr(0, a))) _exit(9);
        if (KELDGUI_CLIP_VIEW_EXT2(&clip, 1, KELDCLM_GET_CURRENT_INFO(), KELDGUI_CLIP_VIEW_F_LIST,
                                   KELDGUI_CLIP_VIEW_NO_POSITION) != 1 || views().empty())
            _exit(10);
        KELDGUI_CLIPTRIM_PANE *t = trimOf(views()[0]);
        if (!t || !KELD_TEST_PUMP_STATION([&] { return t->player != 0; }, 60)) _exit(11);
        auto *monitor = static_cast<KELDGUI_AVMONITOR *>(CP_ASYNC_FIND_COOKIE(t->monitor));
        QT_MOVIE *o = nullptr;
        for (const QT_ELEM_NODE &n : gQTELEMS)
            if (monitor && n.window == monitor->paneWindow) o = n.movie;
        if (!o || !t->playerPane) _exit(12);
        CP_WIND_HIT_ELEMENT(t->playerPane->window, MPR_PANE_E_PLAY);
        KELD_TEST_PUMP_STATION([] { return false; }, 1.0);
        CP_WIND_HIT_ELEMENT(t->playerPane->window, MPR_PANE_E_STILL);
        KELD_TEST_PUMP_STATION([&] { return o->applied.state != QT_STATE_PLAY; }, 10);
        KELD_TEST_PUMP_STATION([] { return false; }, 0.5);
        uint32_t frame = 0;
        QT_MOVIE_GET_PROPERTY(o, QT_MP_TIME_FRAMES, &frame);
        CP_RECT box{o->applied.rect.top, o->applied.rect.left, o->applied.rect.bottom, o->applied.rect.right};
        CP_VIEW_RECT_TO_GLOBAL(o->window->view, &box);
        std::ofstream(s.substr(b + 1)) << frame << " " << box.top << " " << box.left << " " << box.bottom << " "
                                       << box.right << "\n";
    });
}

// The same road on SDL2 under Xvfb: the screen, saved as a picture, shows
// the frame the movie stands on where the monitor's picture lies (the
// desktop window placed where the X server put it, near the middle). A
// suite of its own, so a server of its own: this station waits for the
// child without running.
struct AvMonPlayOnX : AvMonPlay {};

TEST_F(AvMonPlayOnX, TheClipPlaysOnAnXScreen)
{
    const char *keep = std::getenv("KELD_TEST_SHOTS");   // a folder that keeps the picture
    const std::string shots = keep ? std::string(keep) : TEST_TEMP_DIR("avmonshot");
    const std::string png = shots + "/avmonitor.png", note = settings + "/child.note";
    setenv(kChildVar, (dir + "/media|" + std::to_string(seeded().clips[0]) + "|" + note).c_str(), 1);
    TEST_SHOT shot;
    const bool shown = screenshotOnX("ui_ingest_tests", "AvMonPlayScreenChild.Run", "Administrator", png, &shot);
    unsetenv(kChildVar);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(std::ifstream(png).good());
    uint32_t frame = 0;
    int top = 0, left = 0, bottom = 0, right = 0;
    ASSERT_TRUE(std::ifstream(note) >> frame >> top >> left >> bottom >> right) << "the child played nothing";
    ASSERT_GT(right - left, 0);
    const std::vector<uint8_t> want = MEDIA_FFMPEG_FRAME(seeded().movies[0], int(frame));
    ASSERT_GE(want.size(), 160u * 120 * 4);
    // The desktop (1024 x 768) lies near the middle of the screen: the best of the places around it.
    // Each place's sum of channel differences against the frame scaled onto the picture, given up once
    // it passes the best so far: the same least mean difference as comparing every place whole.
    const int width = right - left, height = bottom - top;
    std::vector<int16_t> scaled(size_t(width) * height * 3);
    for (int v = 0; v < height; v++)
        for (int h = 0; h < width; h++) {
            const uint8_t *f = &want[(size_t(v * 120 / height) * 160 + size_t(h * 160 / width)) * 4];
            for (int c = 0; c < 3; c++) scaled[(size_t(v) * width + h) * 3 + c] = f[1 + c];
        }
    int64_t bestSum = -1;
    for (int dv = -40; dv <= 40; dv++)
        for (int dh = -40; dh <= 40; dh++) {
            const int v0 = (shot.height - 768) / 2 + dv + top, h0 = (shot.width - 1024) / 2 + dh + left;
            if (v0 < 0 || h0 < 0 || v0 + height > shot.height || h0 + width > shot.width) continue;
            int64_t sum = 0;
            for (int v = 0; v < height && (bestSum < 0 || sum < bestSum); v++) {
                const uint8_t *q = &shot.argb[(size_t(v0 + v) * shot.width + h0) * 4];
                const int16_t *f = &scaled[size_t(v) * width * 3];
                for (int h = 0; h < width; h++, q += 4, f += 3)
                    sum += std::abs(q[1] - f[0]) + std::abs(q[2] - f[1]) + std::abs(q[3] - f[2]);
            }
            if (bestSum < 0 || sum < bestSum) bestSum = sum;
        }
    const double best = bestSum < 0 ? 255 : double(bestSum) / (3.0 * width * height);
    EXPECT_LT(best, 12.0) << png;
}

}  // namespace avmon_play_test

namespace avmon_play_test {

// The edit pane of the timeline editor on the seeded project and its
// timeline, end to end: the seeded clip is prepared by the server on the
// player monitor's movie player, marked 10 to 30 and put in by Overwrite
// at the recorder's mark in 100; a second station's timeline object sees
// the content there with the marked length; undo takes it out on both;
// another tab stills the playing player.
// Run in a process of its own (EditPanePlay below starts it): in one
// process only the first station life's player server is reached by the
// server's move of a browsed clip; a later life's monitor player is
// reported off-line.
constexpr char kEditPaneChildVar[] = "KELD_TEST_EDIT_PANE_CHILD";
struct EditPaneChild : AvMonPlay {
    static bool child() { return std::getenv(kEditPaneChildVar) != nullptr; }
    static void SetUpTestSuite()
    {
        if (child()) AvMonPlay::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        if (child()) AvMonPlay::TearDownTestSuite();
    }
    void SetUp() override
    {
        if (!child()) GTEST_SKIP() << "run by EditPanePlay in a process of its own";
        AvMonPlay::SetUp();
    }
    void TearDown() override
    {
        if (child()) AvMonPlay::TearDown();
    }
};

// The editor on the seeded project with its timeline on the edit tab,
// once the timeline, the edit tab and the player's monitor with its
// destination are there; null when they do not come within `seconds`.
KELD_GUI_TLE_WINDOW *openEditPane(const GUI_TEST_SEED &s, double seconds)
{
    auto *prefs = reinterpret_cast<KELD_GUI_TLE_PREFS *>(
        KELDCLM_READ_PREFERENCE(KELDCLM_GET_CURRENT_INFO(), KELD_GUI_TLE_CLASS, KELD_GUI_TLE_PREFS_SIZE));
    if (!prefs) return nullptr;
    KELD_GUI_TLE_PREF_SET(prefs->lastPane, uint32_t(KELD_GUI_TLE_PANE_EDIT));
    if (KELD_GUI_TLE_VIEW(s.project, nullptr) != 1) return nullptr;
    KELD_GUI_TLE_WINDOW *t = nullptr;
    for (CPWIND *x = CP_WIND_GET_LIST_HEADER(); x; x = x->next)
        if (x->classID == KELD_GUI_TLE_CLASS) t = _KELD_GUI_TLE_OF(x);
    if (!t) return nullptr;
    const KELD_GUI_TLE_EDIT_PANE &ep = t->edit;
    const bool up = KELD_TEST_PUMP_STATION([&] {
        return t->timeline == s.timeline && ep.timelineObject && CP_PANE_GET_SELECTED(t->panes) == KELD_GUI_TLE_PANE_EDIT &&
               ep.player.monitor && gKELDGUI_HANDLERS.avMonitorGetDestination(ep.player.monitor, nullptr);
    }, seconds);
    return up ? t : nullptr;
}

// The seeded clip on the edit pane's player; whether the server prepared
// it on a player within `seconds`.
bool loadSeededClip(KELD_GUI_TLE_WINDOW *t, const GUI_TEST_SEED &s, double seconds)
{
    uint8_t name[64];
    STR_C2P("testsrc", name);
    _KELD_GUI_TLE_PANE_EDIT_LOAD_CLIP(t, s.clips[0], name, 1, -1);
    return KELD_TEST_PUMP_STATION([&] { return t->edit.player.device != 0; }, seconds);
}

// The edit's marks: the player 10 to 30, the recorder in at 100.
constexpr uint32_t kPlayerIn = 10, kPlayerOut = 30, kRecorderIn = 100;
void markTheEdit(KELD_GUI_TLE_WINDOW *t)
{
    const uint32_t in = SMPTE_FRAMES2TIME(kPlayerIn), out = SMPTE_FRAMES2TIME(kPlayerOut),
                   at = SMPTE_FRAMES2TIME(kRecorderIn);
    _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_PLAYER_IN, &in, 1);
    _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_PLAYER_OUT, &out, 1);
    _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_RECORDER_IN, &at, 1);
}

// Each track's contents of a timeline object as (start, end) frames, over
// the timeline's ten seconds; the seeded timeline's and the one after the edit.
using Spans = std::vector<std::vector<std::pair<uint32_t, uint32_t>>>;
const Spans kCut = {{{0, 50}, {100, 120}}, {{0, 50}, {100, 120}}}, kSeededSpans = {{{0, 50}}, {{0, 50}}};
Spans spansOf(uint32_t object)
{
    Spans found;
    TimelineTrackInfo info{};
    const CPT from{}, to{0, 0, 10, 0, 0};
    const auto framesOf = [](const CPT &x) {
        CPD d{};
        CPD_SET_TC(&d, CPT_TC(&x));
        return CPD_TO_FRAMES(&d);
    };
    for (uint32_t track = KELD_COM_TL_TRACK_GET_NEXT_BY_ID(object, 0, &info); track;
         track = KELD_COM_TL_TRACK_GET_NEXT_BY_ID(object, track, &info)) {
        ContentData *c = nullptr;
        uint16_t n = 0;
        found.emplace_back();
        if (KELD_COM_TL_TRACK_CONTENT_GET_DATA(object, track, &from, &to, &c, &n))
            for (uint16_t i = 0; i < n; i++) found.back().push_back({framesOf(c[i].start), framesOf(c[i].end)});
        KELD_COM_TL_CONTENT_DISPOSE_DATA(&c);
    }
    return found;
}

TEST_F(EditPaneChild, Run)
{
    const GUI_TEST_SEED &s = seeded();
    KELD_UI_TIMELINE_REGISTER();
    CLS_CLIENT *me = KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT];
    putRow(me, KELD_COM_BASE_ID, CP_FOURCC("PROJ"), {{CP_FOURCC("TLIN"), s.timeline}}, s.project);
    struct Restore {   // the seeded rows as they were, whatever happens
        CLS_CLIENT *me;
        uint32_t project;
        ~Restore() { putRow(me, KELD_COM_BASE_ID, CP_FOURCC("PROJ"), {{CP_FOURCC("TLIN"), 0}}, project); }
    } restore{me, s.project};
    KELD_GUI_TLE_WINDOW *t = openEditPane(s, 30);
    ASSERT_NE(t, nullptr) << "the timeline or the player's monitor never came" << TEST_FILED_MESSAGES();
    KELD_GUI_TLE_EDIT_PANE &ep = t->edit;

    // The clip on the player: prepared by the server on the monitor's player.
    ASSERT_TRUE(loadSeededClip(t, s, 30)) << "the clip was not prepared" << TEST_FILED_MESSAGES() << [] {
        std::string heard;
        for (const std::string &l : gStates) heard += l + "\n";
        return heard;
    }();
    EXPECT_EQ(ep.player.device, gKELDGUI_HANDLERS.avMonitorPlayer(ep.player.monitor));

    // Marks: the player 10 to 30, the recorder in at 100; Overwrite.
    markTheEdit(t);
    for (const auto &[lc, want] : {std::pair{ep.player.in, kPlayerIn}, {ep.player.out, kPlayerOut}, {ep.recorder.in, kRecorderIn}}) {
        ASSERT_NE(lc, nullptr);
        EXPECT_EQ(N_LC_GETVAL_SMPTE(lc), SMPTE_FRAMES2TIME(want)) << "the marks shown";
    }
    ASSERT_EQ(CP_ELEMENT_GETSTATE(t->editPane, KELD_GUI_TLE_E_OVERWRITE), 1) << "a clip and a timeline: Overwrite on";
    const int32_t beeps = PLAT_HL_BEEPS();
    EXPECT_NE(CP_WIND_HIT_ELEMENT(t->editPane, KELD_GUI_TLE_E_OVERWRITE), 0u);
    EXPECT_EQ(PLAT_HL_BEEPS(), beeps) << "the edit was offered";
    EXPECT_EQ(t->timelineElement->pendingJobs, 1u) << "the clip add left";

    ASSERT_TRUE(pump([&] { return t->timelineElement->pendingJobs == 0; }, 20)) << "the clip add was not answered";
    ASSERT_NE(_KELD_COM_TL_JOBS(ep.timelineObject), nullptr);
    EXPECT_EQ(_KELD_COM_TL_JOBS(ep.timelineObject)->count, 1) << "the server's answer left an undo step";

    // A second station sees the content at 100 with the marked 20 frames,
    // on every track of the clip's components.
    CLS_CLIENT *second = station("Administrator", adminPassword());
    ASSERT_NE(second, nullptr);
    as(second);
    const uint32_t other = KELD_COM_TL_OPEN(s.timeline, 4, 0, nullptr, 0);
    as(nullptr);
    ASSERT_NE(other, 0u);
    struct Shut {
        uint32_t o;
        ~Shut() { KELD_COM_TL_CLOSE(o); }
    } shut{other};
    ASSERT_TRUE(pump([&] { return KELD_COM_TL_HAS_DATA(other, nullptr, nullptr) == 1 && spansOf(other) == kCut; }, 30))
        << "the second station never saw the edit" << TEST_FILED_MESSAGES();
    EXPECT_EQ(spansOf(ep.timelineObject), kCut);

    // Undo takes it out on both stations.
    ASSERT_EQ(KELD_GUI_TIMELINE_UNDO_REDO(t->timelineElement, 0), 1);
    EXPECT_TRUE(pump([&] { return spansOf(other) == kSeededSpans && spansOf(ep.timelineObject) == kSeededSpans; }, 30))
        << "the undo was not seen";

    // Playing, then another tab: the player stills.
    ASSERT_NE(ep.player.pane, nullptr);
    ASSERT_NE(CP_WIND_HIT_ELEMENT(ep.player.pane->window, MPR_PANE_E_PLAY), 0u);
    MPR_STATUS st{};
    const auto playing = [&] { return MPR_GET_STATUS(ep.player.device, &st) == 1 && (st.transport & MPR_TR_PLAYING) != 0; };
    ASSERT_TRUE(pump(playing, 10)) << "the player never played";
    CP_PANE_SELECT(t->panes, int32_t(KELD_GUI_TLE_PANE_PROJECT), 1);
    EXPECT_TRUE(pump([&] { return !playing(); }, 10)) << "another tab leaves the player playing";
}

// The edit pane's run above in a child process of this program: it passes.
TEST(EditPanePlay, TheEditPaneCutsAPlayedClipIntoTheTimelineAndUndoTakesItOut)
{
    if (EditPaneChild::child()) GTEST_SKIP() << "the child itself";
    const std::string log = TEST_TEMP_DIR("editpane") + "/child.log";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv(kEditPaneChildVar, "1", 1);
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        char filter[] = "--gtest_filter=EditPaneChild.Run";
        char self[] = "/proc/self/exe";
        char *argv[] = {self, filter, nullptr};
        execv(self, argv);
        _exit(127);
    }
    int status = -1;
    const bool ended = TEST_WAIT_UNTIL([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 240);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    const std::vector<uint8_t> out = TEST_READ_FILE(log);
    const std::string text(out.begin(), out.end());
    EXPECT_TRUE(ended) << "the child did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

// The child of the edited timeline's screenshot: the same edit on SDL2
// under the parent's Xvfb, then the desktop points of the video row's
// middle at frames 25 (the seeded content), 75 (the gap) and 110 (the
// content the edit put in) written where the parent said.
constexpr const char *kEditShotVar = "KELD_EDIT_PANE_SHOT";   // movies' folder|project|timeline|clip|note file
constexpr uint32_t kShotFrames[] = {25, 75, 110};

TEST(EditPaneScreenChild, Run)
{
    GUI_TEST_SDL_CHILD([] {
        const char *v = std::getenv(kEditShotVar);
        if (!v) _exit(8);
        std::vector<std::string> part;
        std::string rest = v;
        for (size_t bar; (bar = rest.find('|')) != std::string::npos; rest.erase(0, bar + 1)) part.push_back(rest.substr(0, bar));
        part.push_back(rest);
        if (part.size() != 5) _exit(8);
        GUI_TEST_SEED seed;
        seed.project = uint32_t(std::stoul(part[1]));
        seed.timeline = uint32_t(std::stoul(part[2]));
        seed.clips = {uint32_t(std::stoul(part[3]))};
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!AvMonPlay::stationUp(part[0])) _exit(9);
        KELD_UI_TIMELINE_REGISTER();
        KELD_GUI_TLE_WINDOW *t = openEditPane(seed, 60);
        if (!t) _exit(10);
        CP_VIEW_SET_POS_EXTENDED(t->window->view, 0, 40, 0);
        if (!loadSeededClip(t, seed, 60)) _exit(11);
        markTheEdit(t);
        if (!CP_WIND_HIT_ELEMENT(t->editPane, KELD_GUI_TLE_E_OVERWRITE)) _exit(12);
        if (!KELD_TEST_PUMP_STATION([&] {
                return t->timelineElement->pendingJobs == 0 && spansOf(t->edit.timelineObject) == kCut;
            }, 30))
            _exit(13);
        // Zoomed to fit, as its button does: the edit's 20 frames a fair width.
        if (KELD_GUI_TIMELINE_SET_ZOOM(t->timelineElement, KELD_GUI_TIMELINE_Z_FIT) != 1) _exit(14);
        KELD_TEST_PUMP_STATION([] { return false; }, 0.5);
        N_TIMELINE *tl = t->timelineElement->control;
        if (!tl) _exit(14);
        std::ofstream note(part[4]);
        for (const uint32_t frame : kShotFrames) {
            int16_t x = 0;
            const CPT at = _KELD_GUI_TIMELINE_AT_FRAMES(frame);
            if (N_TIMELINE_TIME_TO_X(tl, &at, &x) != 0) _exit(15);
            const CP_POINT local{int16_t(tl->rv.rowsRect.top + tl->trackHeight / 2), int16_t(tl->rv.rowsRect.left + x)};
            CP_POINT global{};
            CP_VIEW_LOCAL_TO_GLOBAL_POINT(tl->paneWindow->view, &local, &global);
            note << global.v << " " << global.h << " ";
        }
        note << "end\n";
    });
}

// The edit pane's Overwrite on SDL2 under Xvfb: the screen, saved as a
// picture, shows the edited timeline zoomed to fit, the new content drawn
// at frame 110 of the video row where the seeded timeline had its gap, like
// the seeded content at 25 and unlike the gap left at 75. A suite of its own, so a
// server of its own (the edit stays on its timeline).
struct EditPaneOnX : AvMonPlay {};

TEST_F(EditPaneOnX, TheEditedTimelineOnAnXScreen)
{
    const GUI_TEST_SEED &s = seeded();
    CLS_CLIENT *me = KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT];
    putRow(me, KELD_COM_BASE_ID, CP_FOURCC("PROJ"), {{CP_FOURCC("TLIN"), s.timeline}}, s.project);
    const char *keep = std::getenv("KELD_TEST_SHOTS");   // a folder that keeps the picture
    const std::string png = (keep ? std::string(keep) : TEST_TEMP_DIR("editshot")) + "/edited.png",
                      note = settings + "/edit.note";
    setenv(kEditShotVar,
           (dir + "/media|" + std::to_string(s.project) + "|" + std::to_string(s.timeline) + "|" +
            std::to_string(s.clips[0]) + "|" + note)
               .c_str(),
           1);
    TEST_SHOT shot;
    const bool shown = screenshotOnX("ui_ingest_tests", "EditPaneScreenChild.Run", "Administrator", png, &shot);
    unsetenv(kEditShotVar);
    putRow(me, KELD_COM_BASE_ID, CP_FOURCC("PROJ"), {{CP_FOURCC("TLIN"), 0}}, s.project);
    ASSERT_TRUE(shown);
    std::ifstream in(note);
    std::vector<uint32_t> colours;
    // The desktop (1024 x 768) lies in the middle of the screen.
    const int dv = (shot.height - 768) / 2, dh = (shot.width - 1024) / 2;
    for (const uint32_t frame : kShotFrames) {
        int v = -1, h = -1;
        ASSERT_TRUE(in >> v >> h) << "the child made no edit; its log is beside " << png;
        ASSERT_TRUE(v >= 0 && v < 768 && h >= 0 && h < 1024) << "frame " << frame << " off the desktop: " << v << ", " << h;
        colours.push_back(shot.rgb(dv + v, dh + h));
    }
    std::string end;
    ASSERT_TRUE(in >> end && end == "end");
    EXPECT_NE(colours[0], colours[1]) << "the seeded content is drawn, " << png;
    EXPECT_NE(colours[2], colours[1]) << "the edit's content is drawn where the gap was, " << png;
    const auto near = [](uint32_t a, uint32_t b) {
        for (int shift : {0, 8, 16})
            if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 24) return false;
        return true;
    };
    EXPECT_TRUE(near(colours[0], colours[2])) << std::hex << colours[0] << " and " << colours[2]
                                              << ": both the clip's content on the video row, " << png;
}

}  // namespace avmon_play_test
