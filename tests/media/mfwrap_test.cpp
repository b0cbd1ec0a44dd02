/*
 * mfwrap_test.cpp -- recordings through the multi-file wrapper writer on
 * real files: the media files the options make, where and under what
 * names; a DV recording read back by ffprobe (reference movie, while
 * recording and after the close) and sox (the audio files); time code;
 * pre-record rings as they enter the movie's tracks.
 *
 * The playback object's task thread and the files' workers are waited for
 * by pumping the core's hooks, never by sleeping.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/engine_world.h"
#include "core/files.h"
#include "core/smpte.h"
#include "media/dff.h"
#include "media/dv_fixtures.h"
#include "media/media_tools.h"
#include "media/mfwrap.h"
#include "media/mvdesc.h"
#include "media/mvfile.h"
#include "media/qtplay.h"
#include "media/qtutil.h"
#include "platform/movielib.h"
#include "platform/ticks.h"
#include "support/support.h"

namespace {

int32_t mfwLevel(void) { return 7; }

struct MfwEvents {
    std::vector<uint32_t> codes;
    size_t count(uint32_t e) const { return size_t(std::count(codes.begin(), codes.end(), e)); }
};

int32_t mfwHook(DFF_FILE *, uint32_t event, uintptr_t, uint32_t, uint32_t, uintptr_t, int32_t, uintptr_t,
                uintptr_t refcon)
{
    reinterpret_cast<MfwEvents *>(refcon)->codes.push_back(event);
    return 1;
}

constexpr uint32_t kPalFrame = 144000;

// A movie read back: its frames as they come.
struct MfwReads {
    bool opened = false, closed = false;
    std::vector<std::vector<uint8_t>> frames;
};
int32_t mfwReadHook(DFF_FILE *, uint32_t event, uintptr_t a, uint32_t b, uint32_t c, uintptr_t, int32_t, uintptr_t,
                    uintptr_t refcon)
{
    auto *r = reinterpret_cast<MfwReads *>(refcon);
    r->opened = r->opened || event == DFF_EV_OPEN;
    r->closed = r->closed || event == DFF_EV_CLOSED;
    const auto *p = reinterpret_cast<const uint8_t *>(a);
    if (event == DFF_EV_READ && p) r->frames.emplace_back(p, p + ((uint64_t(b) << 32) | c));
    return 1;
}

struct Mfw : EngineWorld {
    QT_LEVEL_PROBE probeBefore = nullptr;
    uint16_t formatBefore = 0, typesBefore = 0;
    std::string dir;
    MfwEvents ev;
    void SetUpAbove() override
    {
        _CP_ASYNC_INIT();
        if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
        gQT = QT_STATE{};
        probeBefore = gQT_LEVEL_PROBE;
        typesBefore = gNUMFT;   // the movie layer's start registers file types
        gQT_LEVEL_PROBE = mfwLevel;
        formatBefore = SMPTE_GET_FORMAT();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        QT_INIT();
        gCP_QT_IDLE = 0;
        dir = TEST_TEMP_DIR("mfw");
    }
    void TearDownAbove() override
    {
        for (CP_QT *o = gCP_QT_LIST; o; o = o->next) {
            CP_QT *v = o;
            CP_QT_DISPOSE(&v, 0);
        }
        EXPECT_TRUE(pump([] { return gCP_QT_LIST == nullptr; })) << "objects left";
        gCP_QT_LIST = nullptr;
        if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
        gQT = QT_STATE{};
        gQT_LEVEL_PROBE = probeBefore;
        gNUMFT = typesBefore;
        SMPTE_SET_FORMAT(formatBefore);
        PLAT_TICKS_FIX(0, 0);
    }
    static bool pump(const std::function<bool()> &f)
    {
        return TEST_WAIT_UNTIL(
            [&] {
                run(1);
                _CP_ASYNC_TASKS();
                _CP_QT_IDLE(0);
                return f();
            },
            30);
    }
    CP_FSSPEC spec(const std::string &name)
    {
        CP_FSSPEC s{};
        EXPECT_TRUE(TEST_PATH_SPEC(dir + "/" + name, &s));
        return s;
    }
    bool exists(const std::string &rel) const
    {
        struct stat st;
        return stat((dir + "/" + rel).c_str(), &st) == 0;
    }
    // A wrapper whose movie exists (event 1 seen).
    DFF_FILE *open(const std::string &name, uint32_t flags, uint32_t preroll = 0, uint32_t openFlags = 0)
    {
        CP_FSSPEC s = spec(name);
        // The pre-record amount is the record's before the media files are made.
        DFF_FILE *f = nullptr;
        gMfwPreroll = preroll;
        f = DFF_NEW_EXT(&s, 0xFF000000u | flags, openFlags, mfwMadeHook, reinterpret_cast<uintptr_t>(&ev), 0, 0);
        EXPECT_NE(f, nullptr);
        EXPECT_TRUE(pump([&] { return ev.count(DFF_EV_OPEN) || ev.count(DFF_EV_FAILED); }));
        return f;
    }
    void close(DFF_FILE *&f)
    {
        EXPECT_EQ(DFF_CLOSE(&f, 0), 1);
        EXPECT_EQ(f, nullptr);
        EXPECT_TRUE(pump([&] { return ev.count(DFF_EV_CLOSED) != 0; }));
    }
    static inline uint32_t gMfwPreroll = 0;
    static int32_t mfwMadeHook(DFF_FILE *f, uint32_t event, uintptr_t a, uint32_t b, uint32_t c, uintptr_t d,
                               int32_t e, uintptr_t x, uintptr_t refcon)
    {
        if (event == DFF_EV_MADE) f->preroll = gMfwPreroll;
        return mfwHook(f, event, a, b, c, d, e, x, refcon);
    }
    // The frame number of a movie's time-code track's first sample; -1 when none.
    static int64_t startFrame(const std::string &movie)
    {
        MV_MOVIE m = nullptr;
        int64_t frame = -1;
        if (MV_ENTER_MOVIES() != 0 || MV_NEW_MOVIE_FROM_FILE(movie, 0, &m) != 0) return frame;
        if (MV_TRACK t = MV_GET_MOVIE_INDTRACK_TYPE(m, 1, MV_TIMECODE_TYPE))
            if (MV_TIMECODE_TRACK_START(t, &frame) != 0) frame = -1;
        MV_DISPOSE_MOVIE(m);
        return frame;
    }
    // The sample offsets of a track of a movie file, in media order.
    static std::vector<uint64_t> offsets(const std::string &movie, int32_t track)
    {
        std::vector<uint64_t> out;
        MV_MOVIE m = nullptr;
        if (MV_ENTER_MOVIES() != 0 || MV_NEW_MOVIE_FROM_FILE(movie, 0, &m) != 0) return out;
        MV_TRACK t = MV_GET_MOVIE_INDTRACK(m, track);
        if (t && t->media)
            for (const MV_SAMPLE &s : t->media->samples) out.push_back(s.offset);
        MV_DISPOSE_MOVIE(m);
        return out;
    }
};

/* ---- the media files ------------------------------------------------------------------- */

TEST_F(Mfw, OptionsMakeTheirFilesWithNamesAndMasks)
{
    struct Case {
        uint32_t flags;
        const char *movie;
        std::vector<std::string> files;   // relative to the test folder
        std::vector<uint32_t> masks;
    };
    const Case cases[] = {
        {0x12, "a.mov", {"a.dv", "a1.aif"}, {0, 3}},
        {0x02, "b.mov", {"b.dv", "b1.aif", "b2.aif"}, {0, 1, 2}},
        {0x14, "c.mov", {"c.dv", "c1.aif", "c2.aif"}, {0, 3, 12}},
        {0x20 | 0x80, "d.mov", {"media.dir/d.dv", "media.dir/dp.dat"}, {0, 0}},
        {0x40 | 0xF000 | 0x100, "e.mov", {"Media/e.qtc"}, {0}},
        {0x2000 | 0x100000, "f.mov", {"f.dat", "f.qtc"}, {0, 0}},
        // A name from outside stays one component inside the media folder.
        {0x20, "x:..:y.mov", {"media.dir/x_.._y.dv"}, {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.movie);
        ev = {};
        DFF_FILE *f = open(c.movie, c.flags);
        ASSERT_NE(f, nullptr);
        uint16_t state = 0, slots = 0;
        ASSERT_EQ(_DFF_WRAPPER_INFO(f, &state, &slots), 1);
        EXPECT_EQ(state, DFF_WRAP_OPEN);
        ASSERT_EQ(slots, c.files.size());
        for (uint16_t i = 0; i < slots; i++) {
            uint32_t mask = 99;
            CP_FSSPEC s{};
            ASSERT_EQ(_DFF_WRAPPER_SLOT_INFO(f, i, &s, nullptr, &mask), 1);
            EXPECT_EQ(mask, c.masks[i]) << i;
            EXPECT_TRUE(exists(c.files[i])) << c.files[i];
        }
        close(f);
        // Nothing was written: the media files and the movie are gone again.
        for (const std::string &file : c.files) EXPECT_FALSE(exists(file)) << file;
    }
}

TEST_F(Mfw, AFolderOrFileThatCannotBeMadeFailsTheOpen)
{
    TEST_WRITE_FILE(dir + "/media.dir", {1});   // a file where the folder would go
    CP_FSSPEC s = spec("m.mov");
    EXPECT_EQ(DFF_NEW(&s, 0xFF000022u, 0, mfwHook, reinterpret_cast<uintptr_t>(&ev)), nullptr);
    EXPECT_NE(TEST_FILED_MESSAGES().find("media folder cannot be made"), std::string::npos);
    EXPECT_EQ(gCP_QT_LIST, nullptr);
    // A media file that cannot be made fails the open; the close still reports.
    ASSERT_EQ(mkdir((dir + "/bad1.aif").c_str(), 0755), 0);
    DFF_FILE *f = open("bad.mov", 0x12);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ev.count(DFF_EV_FAILED), 1u);
    EXPECT_EQ(ev.count(DFF_EV_OPEN), 0u);
    close(f);
    EXPECT_EQ(gCP_QT_LIST, nullptr) << "no movie was made";
    EXPECT_FALSE(exists("bad.mov"));
    EXPECT_FALSE(exists("bad.dv"));
}

/* ---- recording ---------------------------------------------------------------------------- */

// Video, two mono files split out of the DV sound, the preset time code:
// the movie is readable while recording and after the close.
TEST_F(Mfw, DvRecordingReadsBackInOtherTools)
{
    const std::string dv = DV_FIXTURE(DvKind::Pal);
    if (dv.empty() || !MEDIA_TOOL_PRESENT("ffprobe", "-version")) GTEST_SKIP() << "no ffmpeg";
    const auto frames = DV_FRAMES(dv, kPalFrame);
    ASSERT_EQ(frames.size(), 10u);
    DFF_FILE *f = open("rec.mov", 0x02 | 0x100 | 0x40000);
    ASSERT_NE(f, nullptr);
    const CPT start{10, 0, 0, 5, 0};
    ASSERT_EQ(DFF_SET_PROPERTY(f, DFF_P_START_TC, &start), 1);
    for (size_t i = 0; i < 5; i++)
        ASSERT_EQ(DFF_WRITE_VIDEO_SAMPLES(f, i, 1, frames[i].data(), kPalFrame, nullptr, nullptr), 1);
    // Every file started: the movie was stored while recording.
    ASSERT_TRUE(pump([&] { return ev.count(DFF_EV_HEADER) != 0; }));
    auto p = MEDIA_PROBE(dir + "/rec.mov", {"-enable_drefs", "1"});
    EXPECT_EQ(p["0.codec_name"], "dvvideo");
    for (size_t i = 5; i < frames.size(); i++)
        ASSERT_EQ(DFF_WRITE_VIDEO_SAMPLES(f, i, 1, frames[i].data(), kPalFrame, nullptr, nullptr), 1);
    close(f);
    EXPECT_EQ(TEST_READ_FILE(dir + "/rec.qtc").size(), 4u) << "one sample: the preset";
    p = MEDIA_PROBE(dir + "/rec.mov", {"-enable_drefs", "1", "-count_packets"});
    EXPECT_EQ(p["0.codec_name"], "dvvideo");
    EXPECT_EQ(p["0.nb_read_packets"], "10");
    EXPECT_EQ(p["0.duration"], "0.400000");
    EXPECT_EQ(p["1.codec_type"], "audio");
    EXPECT_EQ(p["1.channels"], "1");
    EXPECT_EQ(p["2.codec_type"], "audio");
    EXPECT_EQ(p["3.codec_tag_string"], "tmcd");
    // The sound: one movie sample per write of a frame's 1920 sample frames.
    ASSERT_EQ(MV_ENTER_MOVIES(), 0);
    for (int32_t track : {2, 3}) {
        EXPECT_EQ(p[std::to_string(track - 1) + ".duration_ts"], "19200") << track;
        MV_MOVIE m = nullptr;
        ASSERT_EQ(MV_NEW_MOVIE_FROM_FILE(dir + "/rec.mov", 0, &m), 0);
        const MV_MEDIA md = MV_GET_TRACK_MEDIA(MV_GET_MOVIE_INDTRACK(m, track));
        ASSERT_NE(md, nullptr);
        EXPECT_EQ(md->duration(), 19200u) << track;
        EXPECT_EQ(md->samples.size(), 10u) << track;
        MV_DISPOSE_MOVIE(m);
    }
    // The start code, read as players read it (from the time-code file).
    EXPECT_EQ(startFrame(dir + "/rec.mov"), ((10 * 60 + 0) * 60 + 0) * 25 + 5);
    if (MEDIA_TOOL_PRESENT("sox", "--version")) {
        for (const char *a : {"rec1.aif", "rec2.aif"}) {
            std::string out;
            ASSERT_EQ(MEDIA_RUN({"sox", "--i", "-s", dir + "/" + a}, &out), 0) << a;
            EXPECT_EQ(std::stoul(out), 10u * 1920u) << a;
            ASSERT_EQ(MEDIA_RUN({"sox", "--i", "-c", dir + "/" + a}, &out), 0);
            EXPECT_EQ(std::stoul(out), 1u);
        }
    }
}

// Video writes reach the files of their proxy selector; a lone DV file
// carries its sound in a second track on the same file.
TEST_F(Mfw, VideoWritesReachTheirFilesAndALoneDvFileGetsItsSoundTrack)
{
    const std::string dv = DV_FIXTURE(DvKind::Pal);
    if (dv.empty()) GTEST_SKIP() << "no ffmpeg";
    const auto frames = DV_FRAMES(dv, kPalFrame);
    ASSERT_GE(frames.size(), 3u);
    struct Case {
        const char *movie;
        uint32_t flags;
        uint16_t proxy;
        uint64_t mainBytes, proxyBytes;   // after two writes
        bool soundTrack;
    };
    const Case cases[] = {
        {"main.mov", 0x80, 0, 2 * kPalFrame, 0, false},
        {"prox.mov", 0x80, 1, 0, 2 * kPalFrame, false},
        {"lone.mov", 0, 0, 2 * kPalFrame, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.movie);
        ev = {};
        DFF_FILE *f = open(c.movie, c.flags);
        ASSERT_NE(f, nullptr);
        for (uint64_t i = 0; i < 2; i++)
            ASSERT_EQ(DFF_WRITE_VIDEO_SAMPLES2(f, i, 1, frames[i].data(), kPalFrame, nullptr, nullptr, c.proxy), 1);
        close(f);
        const std::string stem = std::string(c.movie).substr(0, 4);
        const auto size = [&](const std::string &name) {
            struct stat st;
            return stat((dir + "/" + name).c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
        };
        EXPECT_EQ(size(stem + ".dv"), c.mainBytes);
        EXPECT_EQ(size(stem + "p.dat"), c.proxyBytes);
        MV_MOVIE m = nullptr;
        ASSERT_EQ(MV_ENTER_MOVIES(), 0);
        ASSERT_EQ(MV_NEW_MOVIE_FROM_FILE(dir + "/" + c.movie, 0, &m), 0);
        MV_TRACK sound = MV_GET_MOVIE_INDTRACK_TYPE(m, 1, MV_SOUND_TYPE);
        EXPECT_EQ(sound != nullptr, c.soundTrack);
        if (sound && c.soundTrack) {
            ASSERT_FALSE(sound->media->descs.empty());
            EXPECT_EQ(MV_DESC_FORMAT(sound->media->descs[0]), MV_FOUR("vdva"));
            EXPECT_EQ(sound->media->samples.size(), 2u);
        }
        MV_DISPOSE_MOVIE(m);
        if (!c.soundTrack) continue;
        // Read back as a movie: the frames keep the sound they carry (the
        // sound track is theirs), byte for byte.
        MfwReads reads;
        CP_FSSPEC s = spec(c.movie);
        DFF_FILE *r = DFF_OPEN(&s, 0, mfwReadHook, reinterpret_cast<uintptr_t>(&reads));
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(pump([&] { return reads.opened; }));
        for (uint32_t n : {1u, 0u}) {
            ASSERT_EQ(DFF_READ_SAMPLES(r, 0, n, 0, 1, 0, 0, 1, CP_FOURCC("dv25")), 1);
            ASSERT_TRUE(pump([&] { return reads.frames.size() == (n ? 1u : 2u); }));
            EXPECT_TRUE(reads.frames.back() == frames[n]) << "frame " << n;
        }
        EXPECT_EQ(DFF_CLOSE(&r, 0), 1);
        EXPECT_TRUE(pump([&] { return reads.closed; }));
    }
}

// With time-code samples every write adds one; no sound reaches the audio
// files before a frame with sound.
TEST_F(Mfw, TimeCodeSamplesEachAddOne)
{
    DFF_FILE *f = open("tc.mov", 0xF000 | 0x100000 | 0x12);
    ASSERT_NE(f, nullptr);
    for (uint16_t i = 0; i < 3; i++) {
        const DFF_WRAP_TC tc{0, 0, 1, 2, 3, i, 2500, 100};
        ASSERT_EQ(DFF_WRITE_TC_SAMPLES(f, &tc, sizeof tc, 0, nullptr, 0, nullptr), 1);
    }
    const std::vector<uint8_t> notDv(kPalFrame, 0);
    EXPECT_EQ(DFF_WRITE_VIDEO_SAMPLES(f, 0, 1, notDv.data(), notDv.size(), nullptr, nullptr), 1);
    close(f);
    const auto qtc = TEST_READ_FILE(dir + "/tc.qtc");
    ASSERT_EQ(qtc.size(), 12u);
    // 01:02:03:02 at 25 frames a second.
    EXPECT_EQ((qtc[8] << 24 | qtc[9] << 16 | qtc[10] << 8 | qtc[11]), ((1 * 60 + 2) * 60 + 3) * 25 + 2);
    EXPECT_EQ(offsets(dir + "/tc.mov", 1), (std::vector<uint64_t>{0, 4, 8}));
    EXPECT_FALSE(exists("tc1.aif")) << "no sound came";
}

// The ring of each file enters its track oldest first at the common start
// frame; the region is not overwritten by the start frame.
TEST_F(Mfw, PreRecordRingsEnterTheMovieOldestFirst)
{
    const std::string dv = DV_FIXTURE(DvKind::Pal);
    if (dv.empty()) GTEST_SKIP() << "no ffmpeg";
    const auto frames = DV_FRAMES(dv, kPalFrame);
    ASSERT_EQ(frames.size(), 10u);
    const uint64_t F = kPalFrame;
    struct Case {
        const char *movie;
        uint32_t preroll, before, after;
        std::vector<uint64_t> video;   // in frames of the video file
    };
    const Case cases[] = {
        // Five frames into a ring of three: frames 2, 3, 4 lie at 2, 0, 1.
        {"full.mov", 3, 5, 2, {2, 0, 1, 3, 4}},
        // Two frames into a ring of five: those two, then on.
        {"part.mov", 5, 2, 1, {0, 1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.movie);
        ev = {};
        DFF_FILE *f = open(c.movie, 0x12, c.preroll);
        ASSERT_NE(f, nullptr);
        size_t n = 0;
        for (; n < c.before; n++)
            ASSERT_EQ(DFF_WRITE_VIDEO_SAMPLES(f, n, 1, frames[n].data(), F, nullptr, nullptr), 1);
        EXPECT_EQ(DFF_CONTROL(f, DFF_CTL_TO_DATA_END), 1);
        for (size_t k = 0; k < c.after; k++, n++)
            ASSERT_EQ(DFF_WRITE_VIDEO_SAMPLES(f, n, 1, frames[n].data(), F, nullptr, nullptr), 1);
        close(f);
        const std::string stem = std::string(c.movie).substr(0, std::string(c.movie).size() - 4);
        std::vector<uint64_t> want;
        for (uint64_t v : c.video) want.push_back(v * F);
        EXPECT_EQ(offsets(dir + "/" + c.movie, 1), want);
        // The audio file's ring follows the same frames: one movie sample a
        // frame, its 1920 stereo sample frames.
        const auto audio = offsets(dir + "/" + c.movie, 2);
        ASSERT_EQ(audio.size(), c.video.size());
        const uint64_t first = *std::min_element(audio.begin(), audio.end());
        std::vector<uint64_t> audioFrames;
        for (uint64_t a : audio) audioFrames.push_back((a - first) / (1920 * 4));
        EXPECT_EQ(audioFrames, c.video);
        const auto video = TEST_READ_FILE(dir + "/" + stem + ".dv");
        ASSERT_GE(video.size(), want.back() + F);
        // The first frame of the movie is the oldest frame the ring kept.
        const size_t oldest = c.before > c.preroll ? c.before - c.preroll : 0;
        EXPECT_TRUE(std::equal(frames[oldest].begin(), frames[oldest].end(), video.begin() + long(want[0])));
    }
}
}   // namespace
