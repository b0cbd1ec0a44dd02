/*
 * qt_world.h -- the movie layer started for movie objects on the headless
 * screen: a level probe of the test's own, the movie clock held still,
 * 25 frames a second, waiting for the asynchronous workers, the RMS of
 * a stretch of a movie's mix, tween steps compared, and a tone movie for
 * the tweens (QtToneWorld).
 */
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/screen_world.h"
#include "core/async.h"
#include "core/files.h"
#include "core/smpte.h"
#include "media/media_tools.h"
#include "media/mvaudio.h"
#include "media/mvplay.h"
#include "media/qtmovie.h"
#include "media/qtmoviea.h"
#include "media/qttween.h"
#include "media/qtutil.h"
#include "platform/movielib.h"

inline bool operator==(const QT_TWEEN_STEP &a, const QT_TWEEN_STEP &b)
{
    return a.from == b.from && a.to == b.to && a.frames == b.frames;
}
inline void PrintTo(const QT_TWEEN_STEP &s, std::ostream *os)
{
    *os << "{" << s.from << "," << s.to << "," << s.frames << "}";
}

inline int32_t gQtWorldLevel = 7;
inline int32_t QT_WORLD_LEVEL(void) { return gQtWorldLevel; }
inline double gQtWorldNow = 0;
inline double QT_WORLD_CLOCK(void) { return gQtWorldNow; }

struct QtWorld : ScreenWorld {
    QT_LEVEL_PROBE probeBefore = nullptr;
    MV_CLOCK clockBefore = nullptr;
    uint16_t formatBefore = 0;
    uint16_t typesBefore = 0;
    std::string dir;
    void SetUpAbove() override
    {
        ScreenWorld::SetUpAbove();
        if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
        gQT = QT_STATE{};
        probeBefore = gQT_LEVEL_PROBE;
        typesBefore = gNUMFT;
        gQT_LEVEL_PROBE = QT_WORLD_LEVEL;
        gQtWorldLevel = 7;
        clockBefore = gMV_CLOCK;
        gMV_CLOCK = QT_WORLD_CLOCK;
        gQtWorldNow = 10;
        formatBefore = SMPTE_GET_FORMAT();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        QT_INIT();
        dir = TEST_TEMP_DIR("qtw");
    }
    void TearDownAbove() override
    {
        EXPECT_TRUE(runUntil([] { return !QT_MOVIEA_BUSY(); })) << "no worker left for the next test";
        closeWindows();
        if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
        gQT = QT_STATE{};
        gQT_LEVEL_PROBE = probeBefore;
        gNUMFT = typesBefore;
        gMV_CLOCK = clockBefore;
        SMPTE_SET_FORMAT(formatBefore);
        ScreenWorld::TearDownAbove();
    }
    CP_FSSPEC spec(const std::string &path)
    {
        CP_FSSPEC s{};
        EXPECT_TRUE(TEST_PATH_SPEC(path, &s));
        return s;
    }
    // PAL DV (720 x 576) of that many seconds with one stereo sound track
    // per tone frequency given (0: silence).
    std::string dvMovie(const std::string &name, int seconds, std::vector<int> tones)
    {
        const std::string mov = dir + "/" + name;
        std::vector<std::string> args = {"-f", "lavfi", "-i", "smptebars=size=720x576:rate=25"};
        for (int f : tones) {
            args.insert(args.end(), {"-f", "lavfi", "-i",
                                     f ? "sine=frequency=" + std::to_string(f) + ":sample_rate=48000"
                                       : "anullsrc=sample_rate=48000"});
        }
        args.insert(args.end(), {"-t", std::to_string(seconds), "-map", "0:v"});
        for (size_t i = 0; i < tones.size(); i++) args.insert(args.end(), {"-map", std::to_string(i + 1) + ":a"});
        args.insert(args.end(), {"-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-ac", "2", mov});
        EXPECT_EQ(MEDIA_FFMPEG(args), 0);
        return mov;
    }
    // The RMS of the mix's left channel over [from, from + seconds) of the
    // movie; -1 when nothing could be read.
    static double mixLevel(MV_MOVIE m, double from, double seconds)
    {
        MV_AUDIO_EXTRACTION *x = nullptr;
        if (MV_MOVIE_AUDIO_EXTRACTION_BEGIN(m, &x) != 0) return -1;
        if (from > 0) MV_MOVIE_AUDIO_EXTRACTION_SET_TIME(x, int64_t(from * m->timeScale));
        std::vector<uint8_t> buf(4 * 4800);
        double sum = 0;
        uint64_t n = 0;
        const uint64_t want = uint64_t(seconds * MV_EXTRACT_RATE);
        bool end = false;
        while (!end && n < want) {
            uint32_t frames = 4800;
            if (MV_MOVIE_AUDIO_EXTRACTION_FILL_BUFFER(x, buf.data(), &frames, &end) != 0 || !frames) break;
            for (uint32_t i = 0; i < frames && n < want; i++, n++) {
                const double l = int16_t(buf[4 * i] << 8 | buf[4 * i + 1]);
                sum += l * l;
            }
        }
        MV_MOVIE_AUDIO_EXTRACTION_END(x);
        return n ? std::sqrt(sum / double(n)) : -1;
    }
    // Event cycles and passes of the asynchronous layer until done() holds; false after a generous wall-clock limit.
    static bool runUntil(const std::function<bool()> &done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            run(1);
            _CP_ASYNC_TASKS();   // the core's "Async" hook, not registered in the test worlds
        }
        return true;
    }
};

// A tone movie for the tweens: o, 2 s of a 1 kHz sine (48 kHz, 16-bit
// big-endian), its sound track 0x20001; the movie layer's value-point table
// is emptied after the test.
struct QtToneWorld : QtWorld {
    QT_MOVIE *o = nullptr;
    void TearDownAbove() override
    {
        gQT_TWEEN_HANDLERS = QT_TWEEN_HANDLERS{};
        QT_MOVIE_DISPOSE(&o);
        QtWorld::TearDownAbove();
    }
    // Call under ASSERT_NO_FATAL_FAILURE, after skipping without ffmpeg.
    void openTone()
    {
        const std::string mov = dir + "/tone.mov";
        ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-t", "2", "-c:a",
                                "pcm_s16be", mov}),
                  0);
        CP_FSSPEC s = spec(mov);
        o = QT_MOVIE_OPEN(&s, 0);
        ASSERT_NE(o, nullptr) << TEST_FILED_MESSAGES();
    }
};
