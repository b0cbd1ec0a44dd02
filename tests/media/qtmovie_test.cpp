/*
 * qtmovie_test.cpp -- movie objects over movies ffmpeg makes: opening and
 * its failures, track codes both ways and removal, the request machine and
 * its idle on a clock of the test's own, properties and reloading.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/engine_world.h"
#include "core/files.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "draw/pixels.h"
#include "media/media_tools.h"
#include "media/mediainfo.h"
#include "media/mvdref.h"
#include "media/mvfile.h"
#include "media/mvplay.h"
#include "media/qtmovie.h"
#include "media/qtutil.h"
#include "platform/audio.h"
#include "platform/movielib.h"
#include "platform/ticks.h"
#include "support/support.h"

namespace {

int32_t gQtmLevel = 7;
int32_t qtmLevel(void) { return gQtmLevel; }
double gQtmNow = 0;
double qtmClock(void) { return gQtmNow; }

struct QtMovie : EngineWorld {
    QT_LEVEL_PROBE probeBefore = nullptr;
    MV_CLOCK clockBefore = nullptr;
    uint16_t formatBefore = 0;
    uint16_t typesBefore = 0;
    uint32_t ticks = 1000;
    QT_MOVIE *o = nullptr;
    std::string dir;
    void SetUpAbove() override
    {
        if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
        gQT = QT_STATE{};
        probeBefore = gQT_LEVEL_PROBE;
        typesBefore = gNUMFT;
        gQT_LEVEL_PROBE = qtmLevel;
        gQtmLevel = 7;
        clockBefore = gMV_CLOCK;
        gMV_CLOCK = qtmClock;
        gQtmNow = 50;
        PLAT_TICKS_FIX(1, ticks);
        formatBefore = SMPTE_GET_FORMAT();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        QT_INIT();
        dir = TEST_TEMP_DIR("qtm");
    }
    void TearDownAbove() override
    {
        QT_MOVIE_DISPOSE(&o);
        if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
        gQT = QT_STATE{};
        gQT_LEVEL_PROBE = probeBefore;
        gNUMFT = typesBefore;
        gMV_CLOCK = clockBefore;
        PLAT_TICKS_FIX(0, 0);
        SMPTE_SET_FORMAT(formatBefore);
    }
    CP_FSSPEC spec(const std::string &path)
    {
        CP_FSSPEC s{};
        EXPECT_TRUE(TEST_PATH_SPEC(path, &s));
        return s;
    }
    // Two seconds of PAL DV with two stereo sound tracks and a time code.
    std::string dvMovie()
    {
        const std::string mov = dir + "/dv.mov";
        EXPECT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=48000", "-f", "lavfi", "-i",
                                "sine=frequency=880:sample_rate=48000", "-t", "2", "-map", "0:v", "-map", "1:a",
                                "-map", "2:a", "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le",
                                "-ac", "2", "-timecode", "10:00:00:00", mov}),
                  0);
        return mov;
    }
    void idle(int passes = 1)
    {
        for (int i = 0; i < passes; i++) QT_MOVIE_IDLE(o);
    }
    void advance(double seconds)
    {
        gQtmNow += seconds;
        ticks += uint32_t(seconds * 60);
        PLAT_TICKS_FIX(1, ticks);
    }
    uint32_t frameTime()
    {
        uint32_t f = 0;
        EXPECT_EQ(QT_MOVIE_GET_PROPERTY(o, QT_MP_TIME_FRAMES, &f), 1);
        return f;
    }
};

TEST_F(QtMovie, OpenFailuresAndTheLayerAbsent)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    TEST_WRITE_FILE(dir + "/empty.mov", {});
    CP_FSSPEC empty = spec(dir + "/empty.mov");
    QT_MOVIE bare{};
    EXPECT_EQ(_QT_MOVIE_OPEN_FILE(&bare, &empty, 0), 0);
    EXPECT_EQ(TEST_FILED_MESSAGES().find("[QT]"), std::string::npos) << "silent";
    EXPECT_EQ(QT_MOVIE_OPEN(&empty, 0), nullptr);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[QT] QT_MOVIE_OPEN Failed..."), std::string::npos);

    CP_FSSPEC dv = spec(dvMovie());
    _QT_KILL(0);
    gQT = QT_STATE{};
    gQtmLevel = 0;
    QT_INIT();
    EXPECT_EQ(QT_MOVIE_OPEN(&dv, 0), nullptr);
    EXPECT_EQ(QT_MOVIE_NEW(&dv, 0), nullptr);
}

// A movie whose sound lies in a file that is gone opens either way; only
// an open that resolves its data references says so.
TEST_F(QtMovie, MissingDataReferencesAreReportedOnlyWhenResolving)
{
    const std::string pcm = dir + "/gone.pcm", mov = dir + "/refs.mov";
    TEST_WRITE_FILE(pcm, std::vector<uint8_t>(4 * 480, 0));
    ASSERT_NO_FATAL_FAILURE(MEDIA_PCM_REF_MOVIE(pcm, mov, 480));
    ASSERT_EQ(unlink(pcm.c_str()), 0);

    const std::string said = "[QT] Can't find all Datareferences of movie";
    CP_FSSPEC s = spec(mov);
    for (const uint32_t flags : {0u, uint32_t(QT_MOVIE_F_RESOLVE)}) {
        SCOPED_TRACE(flags);
        TEST_FILED_MESSAGES();
        o = QT_MOVIE_OPEN(&s, flags);
        EXPECT_NE(o, nullptr);
        EXPECT_EQ(TEST_FILED_MESSAGES().find(said) != std::string::npos, flags != 0);
        QT_MOVIE_DISPOSE(&o);
    }
}

// Codes of the DV movie's tracks (video, sound, sound, time code), both
// ways, and what removal takes away.
TEST_F(QtMovie, TrackCodesBothWaysAndTheSoundTable)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    CP_FSSPEC dv = spec(dvMovie());
    o = QT_MOVIE_OPEN(&dv, QT_MOVIE_F_METER);
    ASSERT_NE(o, nullptr) << TEST_FILED_MESSAGES();
    struct Row { uint32_t code; bool found; };
    const Row rows[] = {{0x10001, true}, {0x20001, true}, {0x20002, true}, {0x60001, true},
                        {0x60002, false}, {0x10002, false}, {0x20003, false}, {0x50001, false}};
    for (const Row &r : rows) {
        MV_TRACK t = nullptr;
        uint32_t id = 0;
        const int32_t index = _QT_MOVIE_TRACKID_2_INDEX(o, r.code, &t, &id);
        EXPECT_EQ(index != 0, r.found) << std::hex << r.code;
        if (!index) continue;
        EXPECT_EQ(t->id, id);
        EXPECT_EQ(_QT_MOVIE_TRACK_2_TRACKID(o, t, 0), r.code);
        EXPECT_EQ(_QT_MOVIE_TRACK_2_TRACKID(o, nullptr, id), r.code);
    }
    uint32_t codes[10];
    memset(codes, 0xAB, sizeof codes);
    EXPECT_EQ(QT_MOVIE_GET_PROPERTY(o, QT_MP_TRACK_CODES, codes), 1);
    EXPECT_EQ(codes[0], 0x20001u);
    EXPECT_EQ(codes[1], 0x20002u);
    for (int i = 2; i < 10; i++) EXPECT_EQ(codes[i], 0u);
    EXPECT_EQ(QT_MOVIE_SET_TRACK_PROPERTY(o, QT_TP_VOLUME, 0x20001, 250), 1);
    EXPECT_EQ(o->sound[0].volume, 100.0f) << "250 % changes nothing";
    EXPECT_EQ(QT_MOVIE_SET_TRACK_PROPERTY(o, QT_TP_VOLUME, 0x20001, 50), 1);
    EXPECT_EQ(o->sound[0].track->volume, 128);
    EXPECT_EQ(QT_MOVIE_SET_TRACK_PROPERTY(o, QT_TP_VOLUME, 0x10001, 50), 0) << "not a table entry";
    uint8_t name[256];
    ASSERT_EQ(QT_MOVIE_GET_TRACK_PROPERTY(o, QT_TP_NAME, 0x20002, name), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(name + 1), name[0]), "Sound Track 2");

}

// Removal counts "MPEG" media as video; removing all of a kind walks again
// until a walk removes nothing or takes the walk's last track.
TEST_F(QtMovie, TrackRemoval)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    CP_FSSPEC dv = spec(dvMovie());
    auto handlers = [&] {
        std::string s;
        for (int32_t i = 1; i <= MV_GET_MOVIE_TRACK_COUNT(o->movie); i++) {
            const uint32_t h = MV_GET_MOVIE_INDTRACK(o->movie, i)->media->handler;
            s += std::string{char(h >> 24), char(h >> 16), char(h >> 8), char(h)} + " ";
        }
        return s;
    };
    struct Row { bool mpeg; uint32_t first; uint32_t code; int32_t all; const char *left; };
    const Row rows[] = {
        {false, 0, 0x20002, 0, "vide soun tmcd "},
        {false, 0, 0x20001, 1, "vide tmcd "},
        {false, 0, 0x60007, 0, "vide soun soun "},
        {false, 0x60001, 0x20001, 1, "vide "},   // the last track is sound: the walks end with it
        {true, 0, 0x10002, 0, "vide soun tmcd "},   // the "MPEG" track is video number 2 here
        {true, 0, 0x20002, 0, "vide MPEG soun tmcd "},   // ... and no second sound track
        {false, 0, 0x30001, 1, "vide soun soun tmcd "},
    };
    for (const Row &r : rows) {
        QT_MOVIE_DISPOSE(&o);
        o = QT_MOVIE_OPEN(&dv, 0);
        ASSERT_NE(o, nullptr) << TEST_FILED_MESSAGES();
        if (r.mpeg) {
            MV_GET_MOVIE_INDTRACK(o->movie, 2)->media->handler = MV_MPEG_TYPE;
            EXPECT_EQ(_QT_MOVIE_TRACKID_2_INDEX(o, 0x20001, nullptr, nullptr), 2) << "sound in lookup";
        }
        if (r.first) { EXPECT_EQ(QT_MOVIE_TRACK_REMOVE(o, r.first, 0), 1); }
        EXPECT_EQ(QT_MOVIE_TRACK_REMOVE(o, r.code, r.all), 1);
        EXPECT_EQ(handlers(), r.left) << std::hex << r.code << " all " << r.all;
    }
}

// The request machine on the test's clock: go-to pauses, one frame plays
// and returns (or gives up after 3 s), pause toggles, shuttle 0 restores
// the preferred rate, the applied time reads the frames played, and a
// re-cue while playing keeps the rate.
TEST_F(QtMovie, RequestsCarriedOutByTheIdle)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    CP_FSSPEC dv = spec(dvMovie());
    o = QT_MOVIE_OPEN(&dv, 0);
    ASSERT_NE(o, nullptr) << TEST_FILED_MESSAGES();
    MV_SET_MOVIE_SOUND_OUTPUT(o->movie, "");
    EXPECT_EQ(o->preferredRate, MV_FIXED_ONE);
    uint32_t frames = 0;
    EXPECT_EQ(QT_MOVIE_GET_PROPERTY(o, QT_MP_DURATION_FRAMES, &frames), 1);
    EXPECT_EQ(frames, 50u);
    MEDIA_AUDIO_INFO info{};
    EXPECT_EQ(QT_MOVIE_GET_PROPERTY(o, QT_MP_SOUND_INFO, &info), 1);
    EXPECT_EQ(info.durationFrames, 50u);
    EXPECT_EQ(info.durationSmpte, 0x00000200u);   // 2 s

    uint32_t at = 0x00000105;   // 1 s 5 frames
    EXPECT_EQ(QT_MOVIE_DO(o, QT_DO_GOTO, &at), 1);
    idle();
    EXPECT_EQ(o->applied.state, QT_STATE_PAUSE);
    EXPECT_EQ(frameTime(), 30u);

    // One frame: plays until 31, then back to 30 paused.
    EXPECT_EQ(QT_MOVIE_DO(o, QT_DO_ONE_FRAME, nullptr), 1);
    idle();
    EXPECT_EQ(o->applied.state, QT_STATE_PLAY);
    advance(0.04);
    idle(3);
    EXPECT_EQ(o->applied.state, QT_STATE_PAUSE);
    EXPECT_EQ(frameTime(), 30u);
    EXPECT_EQ(o->playUntil, QT_NONE);
    // ... and gives up after 3 s when the time does not move (rate 0).
    EXPECT_EQ(QT_MOVIE_DO(o, QT_DO_ONE_FRAME, nullptr), 1);
    idle();
    MV_SET_MOVIE_RATE(o->movie, 0);
    advance(2.9);
    idle();
    EXPECT_NE(o->playUntil, QT_NONE);
    advance(0.2);
    idle();
    EXPECT_EQ(o->playUntil, QT_NONE);

    // Pause without data toggles.
    struct Toggle { uint16_t from, to; };
    for (const Toggle t : {Toggle{QT_STATE_PLAY, QT_STATE_PAUSE}, Toggle{QT_STATE_SHUTTLE, QT_STATE_PAUSE},
                           Toggle{QT_STATE_PAUSE, QT_STATE_PLAY}, Toggle{QT_STATE_STOP, QT_STATE_PLAY}}) {
        o->applied.state = t.from;
        EXPECT_EQ(QT_MOVIE_DO(o, QT_DO_PAUSE, nullptr), 1);
        EXPECT_EQ(o->wanted.state, t.to) << t.from;
    }
    uint8_t on = 1;
    QT_MOVIE_DO(o, QT_DO_PAUSE, &on);
    EXPECT_EQ(o->wanted.state, QT_STATE_PAUSE);
    // Draw: the picture at time 0 into a 32-bit context; null draws nothing.
    CPGDI g{};
    ASSERT_EQ(GDI_NEW(&g, 72, 58, 7, 0), 1);
    EXPECT_EQ(QT_MOVIE_DO(o, QT_DO_DRAW, nullptr), 1);
    EXPECT_EQ(QT_MOVIE_DO(o, QT_DO_DRAW, &g), 1);
    const uint8_t *base = GDI_GET_BASE(&g);
    EXPECT_TRUE(std::any_of(base, base + GDI_GET_ROWBYTES(&g) * 58, [](uint8_t b) { return b != 0; }));
    GDI_DISPOSE(&g);
    EXPECT_EQ(QT_MOVIE_DO(o, 0, nullptr), 0);
    EXPECT_EQ(QT_MOVIE_DO(o, 12, nullptr), 0);

    // Shuttle answers 0 always; speed 0 restores the preferred rate and pauses.
    float speed = 30;
    EXPECT_EQ(QT_MOVIE_DO(o, QT_DO_SHUTTLE, &speed), 0);
    idle();
    EXPECT_EQ(o->applied.state, QT_STATE_SHUTTLE);
    EXPECT_EQ(MV_GET_MOVIE_RATE(o->movie), int32_t(0.6 * 65536));
    speed = 0;
    EXPECT_EQ(QT_MOVIE_DO(o, QT_DO_SHUTTLE, &speed), 0);
    idle();
    EXPECT_EQ(o->applied.state, QT_STATE_PAUSE);
    EXPECT_EQ(MV_GET_MOVIE_RATE(o->movie), 0);

    // Play: the applied time follows the frames played; a re-cue keeps rate 1.
    at = 0;
    QT_MOVIE_DO(o, QT_DO_GOTO, &at);
    idle();
    QT_MOVIE_DO(o, QT_DO_PLAY, nullptr);
    idle();
    advance(0.4);
    idle();
    EXPECT_EQ(frameTime(), 10u);
    EXPECT_EQ(QT_MOVIE_DO(o, QT_DO_RECUE, nullptr), 1);
    idle();
    EXPECT_EQ(o->applied.state, QT_STATE_PLAY);
    EXPECT_EQ(MV_GET_MOVIE_RATE(o->movie), MV_FIXED_ONE);
    advance(0.4);
    idle();
    EXPECT_EQ(frameTime(), 20u);

    // Reload keeps time and state.
    EXPECT_EQ(QT_MOVIE_RELOAD(o, nullptr), 1) << TEST_FILED_MESSAGES();
    MV_SET_MOVIE_SOUND_OUTPUT(o->movie, "");
    idle();
    EXPECT_EQ(o->applied.state, QT_STATE_PLAY);
    EXPECT_EQ(frameTime(), 20u);
    // Playing to the end pauses.
    advance(5);
    idle(2);
    EXPECT_EQ(o->applied.state, QT_STATE_PAUSE);
}

// Sound only: the last sound track is selected and gives the duration.
TEST_F(QtMovie, SoundOnlySelectsTheLastSoundTrack)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    CP_FSSPEC dv = spec(dvMovie());
    o = QT_MOVIE_OPEN(&dv, QT_MOVIE_F_SOUND_ONLY);
    ASSERT_NE(o, nullptr) << TEST_FILED_MESSAGES();
    MV_TRACK second = nullptr;
    ASSERT_NE(_QT_MOVIE_TRACKID_2_INDEX(o, 0x20002, &second, nullptr), 0);
    EXPECT_EQ(o->selTrack, second);
    EXPECT_EQ(o->selHandler, second->media.get());
    for (int32_t i = 1; i <= MV_GET_MOVIE_TRACK_COUNT(o->movie); i++) {
        MV_TRACK t = MV_GET_MOVIE_INDTRACK(o->movie, i);
        EXPECT_EQ(t->enabled, t->media->handler == MV_SOUND_TYPE) << i;
    }
    uint32_t codes[10];
    EXPECT_EQ(QT_MOVIE_GET_PROPERTY(o, QT_MP_TRACK_CODES, codes), 0) << "no table";
    EXPECT_EQ(codes[0], 0u);
    uint16_t element = 0;
    EXPECT_EQ(QT_MOVIE_GET_PROPERTY(o, QT_MP_ELEMENT, &element), 0);

    // The reading call of code 8 routes the selected track to a device; a
    // name the driver does not list is reported and leaves it in the mix.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    struct Unset {
        ~Unset() { unsetenv("SDL_AUDIODRIVER"); }
    } unset;
    char device[256], unknown[] = "No Such Output";
    ASSERT_EQ(AUD_DEVICE_NAME(0, device, sizeof device), 1);
    EXPECT_EQ(QT_MOVIE_GET_PROPERTY(o, QT_MP_SOUND_OUTPUT, device), 1);
    EXPECT_STREQ(MV_GET_TRACK_SOUND_OUTPUT(second), device);
    MV_TRACK first = nullptr;
    ASSERT_NE(_QT_MOVIE_TRACKID_2_INDEX(o, 0x20001, &first, nullptr), 0);
    EXPECT_EQ(MV_GET_TRACK_SOUND_OUTPUT(first), nullptr);
    TEST_FILED_MESSAGES();
    EXPECT_EQ(QT_MOVIE_GET_PROPERTY(o, QT_MP_SOUND_OUTPUT, unknown), 1);
    EXPECT_NE(TEST_FILED_MESSAGES().find(unknown), std::string::npos);
    EXPECT_EQ(MV_GET_TRACK_SOUND_OUTPUT(second), nullptr);
}

// New movies, plain and in a storage whose file is not written yet; what a
// null object answers.
TEST_F(QtMovie, NewMoviesAndANullObject)
{
    CP_FSSPEC later = spec(dir + "/later.mov");
    for (const uint32_t flags : {0u, uint32_t(QT_MOVIE_F_STORAGE)}) {
        o = QT_MOVIE_NEW(&later, flags);
        ASSERT_NE(o, nullptr) << TEST_FILED_MESSAGES();
        EXPECT_EQ(o->movie->timeScale, 25);
        EXPECT_EQ(o->storage, flags ? 1 : 0);
        EXPECT_EQ(o->playUntil, QT_NONE);
        EXPECT_EQ(QT_MOVIE_DISPOSE(&o), 1);
        EXPECT_EQ(o, nullptr);
    }
    EXPECT_EQ(QT_MOVIE_DISPOSE(&o), 1);
    EXPECT_EQ(QT_MOVIE_DO(nullptr, QT_DO_PLAY, nullptr), 0);
    EXPECT_EQ(QT_MOVIE_IDLE(nullptr), 0);
    EXPECT_EQ(QT_MOVIE_RELOAD(nullptr, nullptr), 1);
    EXPECT_EQ(QT_MOVIE_SET_NEW_FILE(nullptr, &later), 1);
    EXPECT_EQ(QT_MOVIE_APPEND_NEW_PIECES(nullptr), 1);
    EXPECT_EQ(QT_MOVIE_GET_PROPERTY(nullptr, QT_MP_TIME, nullptr), 0);
}

// The setting table's answers and effects, proxy tracks and the idle's
// display rectangle.
TEST_F(QtMovie, PropertiesAndProxyTracks)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    CP_FSSPEC dv = spec(dvMovie());
    o = QT_MOVIE_OPEN(&dv, 0);
    ASSERT_NE(o, nullptr) << TEST_FILED_MESSAGES();
    uint32_t word = 0x80;
    EXPECT_EQ(QT_MOVIE_SET_PROPERTY(o, QT_MP_VOLUME, &word), 1);
    EXPECT_EQ(o->movie->preferredVolume, 0x80) << "no selected track: the movie's volume";
    int32_t rate = MV_FIXED_ONE / 2;
    EXPECT_EQ(QT_MOVIE_SET_PROPERTY(o, QT_MP_RATE, &rate), 1);
    EXPECT_EQ(o->wanted.state, QT_STATE_PLAY);
    word = 27;
    EXPECT_EQ(QT_MOVIE_SET_PROPERTY(o, QT_MP_TIME_FRAMES, &word), 1);
    EXPECT_EQ(o->wanted.time, 0x00000102u);
    uint32_t segment[2] = {10, 35};
    EXPECT_EQ(QT_MOVIE_SET_PROPERTY(o, QT_MP_ACTIVE_SEGMENT, segment), 0);
    EXPECT_EQ(o->movie->activeSegmentTime, 10);
    EXPECT_EQ(o->movie->activeSegmentDuration, 25);
    for (const uint32_t code : {5u, 8u, 9u, 10u, 11u, 13u, 14u, 16u, 19u, 2u})
        EXPECT_EQ(QT_MOVIE_SET_PROPERTY(o, code, &word), code == 8 ? 1 : 0) << code;
    EXPECT_EQ(QT_MOVIE_SET_PROPERTY(o, QT_MP_NOTHING, nullptr), 1);

    const MV_RECT r{10, 20, 298, 372};
    EXPECT_EQ(QT_MOVIE_SET_PROPERTY(o, QT_MP_RECT, const_cast<MV_RECT *>(&r)), 1);
    EXPECT_EQ(o->applied.rect.right, -1);
    idle();
    EXPECT_EQ(memcmp(&o->movie->box, &r, sizeof r), 0);
    EXPECT_EQ(memcmp(&o->applied.rect, &r, sizeof r), 0);
    EXPECT_EQ(o->applied.rate, MV_FIXED_ONE / 2);
    EXPECT_EQ(frameTime(), 27u);
    uint8_t flag = 9;   // the go-to came after the rate: paused
    EXPECT_EQ(QT_MOVIE_GET_PROPERTY(o, QT_MP_PLAYING, &flag), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(QT_MOVIE_GET_PROPERTY(o, QT_MP_PAUSED, &flag), 1);
    EXPECT_EQ(flag, 1);

    // The second sound track stands in for the first.
    const uint8_t code[4] = {0, 2, 0, 1};
    MV_TRACK main = nullptr, proxy = nullptr;
    ASSERT_NE(_QT_MOVIE_TRACKID_2_INDEX(o, 0x20001, &main, nullptr), 0);
    ASSERT_NE(_QT_MOVIE_TRACKID_2_INDEX(o, 0x20002, &proxy, nullptr), 0);
    ASSERT_EQ(MV_ADD_USER_DATA(o->movie, proxy, QT_PROXY_UDATA, code, 4), 0);
    EXPECT_EQ(QT_MOVIE_FIND_PROXY_TRACK(o, 0x20001), 0x20002u);
    EXPECT_EQ(QT_MOVIE_FIND_PROXY_TRACK(o, 0x10001), 0u);
    EXPECT_EQ(QT_MOVIE_FIND_PROXY_TRACK(o, 0), 0u);
    EXPECT_EQ(_QT_MOVIE_SELECT_TRACKS(o, 1), 1);
    EXPECT_FALSE(main->enabled);
    EXPECT_TRUE(proxy->enabled);
    EXPECT_EQ(_QT_MOVIE_SELECT_TRACKS(o, 0), 1);
    EXPECT_TRUE(main->enabled);
    EXPECT_FALSE(proxy->enabled);
}

}  // namespace
