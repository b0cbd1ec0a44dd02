// Playback: the time base on the test's own clock, and video drawn into
// 32-bit, '2vuy' and 'v210' pixels.
#include "media_tools.h"

#include <cmath>

#include "core/byteorder.h"
#include "media/mvdesc.h"
#include "media/mvplay.h"
#include "platform/compositor.h"

namespace {

// The time in seconds that the movie layer sees through testClock. It moves only when a test adds
// to it, so the movie times expected below can be exact numbers.
double sNow;
double testClock() { return sNow; }

// Gives each test a movie with one video track of ten DV frames, each 1001 units long at 30000
// units a second, so the movie ends at 10010 and frame n starts at n * 1001.
class MediaPlay : public MediaMovie {
  protected:
    void SetUp() override
    {
        MediaMovie::SetUp();
        // gMV_CLOCK is global, so the former clock is saved here and put back in TearDown.
        // Otherwise later tests in the same process would run on a clock that stands still.
        kept = gMV_CLOCK;
        gMV_CLOCK = testClock;
        sNow = 100;
        // Ten DV frames of ffmpeg's test pattern (its frame counter moves).
        const std::string dir = TEST_TEMP_DIR("mvp"), dv = dir + "/v.dv";
        ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "testsrc=size=720x480:rate=30000/1001", "-frames:v", "10", "-c:v",
                                "dvvideo", "-pix_fmt", "yuv411p", "-f", "dv", dv}), 0);
        ASSERT_EQ(MV_NEW_MOVIE(&m), 0);
        keep(m);
        // The movie and its media share the scale of 30000, so a frame is 1001 units in both and
        // the times need no conversion.
        ASSERT_EQ(MV_SET_MOVIE_TIME_SCALE(m, 30000), 0);
        MV_TRACK t = nullptr;
        MV_MEDIA md = nullptr;
        ASSERT_EQ(MV_NEW_MOVIE_TRACK(m, 720 << 16, 480 << 16, 0, &t), 0);
        ASSERT_EQ(MV_NEW_TRACK_MEDIA(t, MV_VIDEO_TYPE, 30000, nullptr, &md), 0);
        MV_IMAGE_DESC d{};
        d.codec = MV_FOUR("dvc ");
        d.width = 720;
        d.height = 480;
        const std::vector<uint8_t> frames = TEST_READ_FILE(dv);
        // Ten NTSC DV frames of 120000 bytes. The sample call below reads that many bytes through
        // a bare pointer, so a short file has to stop the test here.
        ASSERT_EQ(frames.size(), 1200000u);
        ASSERT_EQ(MV_ADD_MEDIA_SAMPLE(md, frames.data(), 120000, 1001, MV_IMAGE_DESC_MAKE(d), 10, true, nullptr), 0);
        ASSERT_EQ(MV_INSERT_MEDIA_INTO_TRACK(t, 0, 0, 10010, MV_FIXED_ONE), 0);
    }
    void TearDown() override
    {
        gMV_CLOCK = kept;
        MediaMovie::TearDown();
    }
    MV_CLOCK kept = nullptr;
    MV_MOVIE m = nullptr;
};

// Each part moves sNow by a known amount and compares the movie time that follows. The parts build
// on one another: flags, position and active segment carry over until they are set again.
TEST_F(MediaPlay, TheTimeBaseRunsStopsAndLoopsOnItsClock)
{
    std::vector<uint8_t> pixels(72 * 4 * 48);
    const MV_PIXELS px{pixels.data(), 72 * 4, 72, 48, MV_PIXELS_32};
    ASSERT_EQ(MV_SET_MOVIE_GWORLD(m, &px), 0);
    // Prerolling draws frame 0 before the movie runs, which gives the picture that later frames
    // are compared with.
    ASSERT_EQ(MV_PREROLL_MOVIE(m, 0, MV_FIXED_ONE), 0);
    const std::vector<uint8_t> first = pixels;
    EXPECT_EQ(first[0], 0xFF) << "alpha of a drawn pixel";

    ASSERT_EQ(MV_START_MOVIE(m), 0);
    // Two and a half frames are 2502.5 units, and the time reads as 2502. That lies within frame
    // 2, which covers 2002 up to 3003.
    sNow += 2.5 * 1001 / 30000.0;
    ASSERT_EQ(MV_MOVIES_TASK(m), 0);
    EXPECT_EQ(MV_GET_MOVIE_TIME(m), 2502);
    EXPECT_NE(pixels, first) << "frame 2 drawn over frame 0";
    const std::vector<uint8_t> second = pixels;
    // Now 2.7 frames, about 2702 units, which is still short of frame 3 at 3003.
    sNow += 0.2 * 1001 / 30000.0;
    ASSERT_EQ(MV_MOVIES_TASK(m), 0);
    EXPECT_EQ(pixels, second) << "the same frame is not drawn again";

    // One second is 30000 units, far past the end. The time stops at 10010 and the rate drops to
    // 0, and this shows without a call to MV_MOVIES_TASK in between.
    sNow += 1.0;
    EXPECT_EQ(MV_IS_MOVIE_DONE(m), 1);
    EXPECT_EQ(MV_GET_MOVIE_TIME(m), 10010);
    EXPECT_EQ(MV_GET_MOVIE_RATE(m), 0);

    SCOPED_TRACE("looping: half way round the second time");
    ASSERT_EQ(MV_SET_TIME_BASE_FLAGS(m, MV_LOOP_TIME_BASE), 0);
    // The last run left the movie at its end, so it has to go back to 0 for the sum below to hold.
    ASSERT_EQ(MV_GO_TO_BEGINNING_OF_MOVIE(m), 0);
    ASSERT_EQ(MV_START_MOVIE(m), 0);
    // 1.5 * 10010 is 15015 units. Less one full turn of 10010, that leaves 5005, and a looping
    // movie is not done.
    sNow += 1.5 * 10010 / 30000.0;
    EXPECT_EQ(MV_GET_MOVIE_TIME(m), 5005);
    EXPECT_EQ(MV_IS_MOVIE_DONE(m), 0);

    SCOPED_TRACE("backwards at double speed within an active segment");
    // Looping is cleared first, because the backward run below has to stop at the segment's start
    // instead of coming round again.
    ASSERT_EQ(MV_SET_TIME_BASE_FLAGS(m, 0), 0);
    // The arguments are a start and a duration, so the segment runs from 2002 to 6006, and going
    // to the end lands on 6006 and not on 10010.
    ASSERT_EQ(MV_SET_MOVIE_ACTIVE_SEGMENT(m, 2002, 4004), 0);
    ASSERT_EQ(MV_GO_TO_END_OF_MOVIE(m), 0);
    EXPECT_EQ(MV_GET_MOVIE_TIME(m), 6006);
    // A non-zero rate sets the movie running without MV_START_MOVIE. One frame of clock time at -2
    // moves it by -2002, from 6006 to 4004.
    ASSERT_EQ(MV_SET_MOVIE_RATE(m, -2 * MV_FIXED_ONE), 0);
    sNow += 1001 / 30000.0;
    EXPECT_EQ(MV_GET_MOVIE_TIME(m), 4004);
    // Another second backwards would pass the segment's start by far, so the time holds at 2002
    // and the movie counts as done.
    sNow += 1.0;
    EXPECT_EQ(MV_IS_MOVIE_DONE(m), 1);
    EXPECT_EQ(MV_GET_MOVIE_TIME(m), 2002);

    SCOPED_TRACE("asked often, the time loses nothing to rounding");
    ASSERT_EQ(MV_SET_MOVIE_TIME(m, 2002), 0);
    ASSERT_EQ(MV_START_MOVIE(m), 0);
    // A hundred steps of half a unit add up to 50, hence 2052. If each call rounded the time down
    // and went on from there, the movie would never leave 2002.
    for (int i = 0; i < 100; i++) {
        sNow += 0.5 / 30000;
        MV_MOVIES_TASK(m);
    }
    EXPECT_EQ(MV_GET_MOVIE_TIME(m), 2052);
}

// The same frame three ways: the luma of '2vuy' (8 bits) and 'v210' (10
// bits) agree pixel by pixel, so each layout's component order holds.
TEST_F(MediaPlay, VideoDrawsIntoEachPixelLayout)
{
    constexpr int32_t w = 96, h = 48;
    // The v210 buffer has only 128 bytes a row, enough for 48 pixels, and serves the refusal check
    // further down. The v210 picture that gets compared is drawn into wide, at 256 bytes a row.
    std::vector<uint8_t> uyvy(w * 2 * h), v210(128 * h), argb(w * 4 * h);
    const MV_PIXELS p2{uyvy.data(), w * 2, w, h, MV_PIXELS_2VUY}, p10{v210.data(), 128, w, h, MV_PIXELS_V210};
    const MV_PIXELS p32{argb.data(), w * 4, w, h, MV_PIXELS_32};
    // 3003 is the start of frame 3. All layouts ask for the same time, so they show the same
    // picture.
    ASSERT_EQ(MV_GET_MOVIE_FRAME(m, 3003, &p32), 0);
    ASSERT_EQ(MV_GET_MOVIE_FRAME(m, 3003, &p2), 0);
    std::vector<uint8_t> wide(256 * h);
    const MV_PIXELS wide10{wide.data(), 256, w, h, MV_PIXELS_V210};
    ASSERT_EQ(MV_GET_MOVIE_FRAME(m, 3003, &wide10), 0);
    int32_t worst = 0;
    for (int32_t y = 0; y < h; y++) {
        for (int32_t x = 0; x < w; x++) {
            // '2vuy' stores Cb Y Cr Y, so the luma of pixel x is the odd byte at 2x + 1.
            const int32_t y8 = uyvy[size_t(y * w * 2 + x * 2 + 1)];
            // v210: pixel x's luma sits in group x / 6, place 1, 3, 5, 7, 9, 11 of its 12 components.
            const uint8_t *g = &wide[size_t(y * 256 + (x / 6) * 16)];
            // Three 10-bit components share a 32-bit word. Pixel 10 is in group 1 at place 4, so c
            // is 9: word 3 of the group, shifted by 0.
            const int32_t c = 2 * (x % 6) + 1;
            // Put together byte by byte as little-endian, so the result does not depend on the
            // host's byte order.
            const uint32_t word = uint32_t(g[4 * (c / 3)]) | uint32_t(g[4 * (c / 3) + 1]) << 8 |
                                  uint32_t(g[4 * (c / 3) + 2]) << 16 | uint32_t(g[4 * (c / 3) + 3]) << 24;
            const int32_t y10 = int32_t((word >> (10 * (c % 3))) & 0x3FF);
            // Dividing by 4 brings 10 bits down to 8. The limit of 2 leaves room for rounding,
            // while reading chroma as luma would miss by far more.
            worst = std::max(worst, std::abs(y10 / 4 - y8));
        }
    }
    EXPECT_LE(worst, 2);
    // If all bytes were still zero, nothing would have been drawn into the 32-bit buffer.
    EXPECT_NE(std::count(argb.begin(), argb.end(), 0), ptrdiff_t(argb.size()));
    EXPECT_EQ(MV_GET_MOVIE_FRAME(m, 3003, &p10), MV_ERR_PARAM) << "rows shorter than 128 bytes per 48 pixels";
    // 192 bytes a row, where 96 pixels of 4 bytes need 384.
    const MV_PIXELS narrow{argb.data(), w * 2, w, h, MV_PIXELS_32};
    EXPECT_EQ(MV_SET_MOVIE_GWORLD(m, &narrow), MV_ERR_PARAM);
}

// The alpha byte of a surface's content pixel (x, y).
uint8_t contentAlpha(PLAT_SURFACE *s, int32_t x, int32_t y)
{
    int32_t rowBytes = 0;
    const uint8_t *base = PLAT_COMP_PIXELS(s, &rowBytes);
    // The pixel buffer starts at the corner of the structure, frame included, so the content's
    // offset is added. With content 20 rows down and 1 pixel in, (0, 0) is read at 20 * rowBytes +
    // 4.
    const PLAT_RECT c = PLAT_COMP_GET_CONTENT(s), st = PLAT_COMP_GET_STRUCTURE(s);
    return base[(c.top - st.top + y) * rowBytes + (c.left - st.left + x) * 4];
}

TEST_F(MediaPlay, VideoGoesToAWindowSurfaceAndFullScreen)
{
    struct Reset {
        ~Reset() { PLAT_COMP_RESET(); }
    } reset;   // the compositor as it was, however the test ends
    ASSERT_EQ(PLAT_COMP_SET_DESKTOP({0, 0, 240, 320}), 1);
    // Rectangles run top, left, bottom, right: this one is 72 wide and 48 high, so (71, 47) below
    // is the last content pixel.
    PLAT_SURFACE *s = PLAT_COMP_NEW({40, 40, 88, 112}, PLAT_SURF_CLOSE);
    ASSERT_NE(s, nullptr);
    PLAT_COMP_SET_FRAME(s, 1, 20, 1, 1);
    int32_t rowBytes = 0;
    const uint8_t *top = PLAT_COMP_PIXELS(s, &rowBytes);
    // A copy of the 20 title-bar rows before any video is drawn, to show afterwards that drawing
    // kept to the content.
    const std::vector<uint8_t> frameBefore(top, top + 20 * rowBytes);
    ASSERT_EQ(MV_SET_MOVIE_SURFACE(m, s), 0);
    ASSERT_EQ(MV_PREROLL_MOVIE(m, 0, MV_FIXED_ONE), 0);
    EXPECT_EQ(contentAlpha(s, 0, 0), 0xFF);
    EXPECT_EQ(contentAlpha(s, 71, 47), 0xFF);
    top = PLAT_COMP_PIXELS(s, &rowBytes);
    EXPECT_TRUE(std::vector<uint8_t>(top, top + 20 * rowBytes) == frameBefore) << "the title bar is not the video's";

    // Resized: the next frame fills the new content.
    ASSERT_EQ(PLAT_COMP_SIZE(s, 96, 64), 1);
    ASSERT_EQ(MV_START_MOVIE(m), 0);
    // Five frames on, another picture is due, so the task has to draw, and the corner (95, 63) of
    // the 96 x 64 content shows that it used the new size.
    sNow += 5 * 1001 / 30000.0;
    ASSERT_EQ(MV_MOVIES_TASK(m), 0);
    EXPECT_EQ(contentAlpha(s, 95, 63), 0xFF);

    PLAT_SURFACE *full = nullptr;
    ASSERT_EQ(MV_BEGIN_FULL_SCREEN(m, &full), 0);
    EXPECT_EQ(PLAT_COMP_FRONT(), full);
    EXPECT_TRUE(PLAT_COMP_IS_VISIBLE(full));
    ASSERT_EQ(MV_PREROLL_MOVIE(m, 0, MV_FIXED_ONE), 0);
    // The last pixel of the 320 x 240 desktop, so the full-screen surface covers all of it.
    EXPECT_EQ(contentAlpha(full, 319, 239), 0xFF);
    EXPECT_EQ(MV_SET_MOVIE_GWORLD(m, nullptr), MV_ERR_PARAM) << "full screen holds the video";
    ASSERT_EQ(MV_END_FULL_SCREEN(m), 0);
    EXPECT_EQ(PLAT_COMP_FRONT(), s);
}

double psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    // Both vectors must be equally long, as a's size drives the loop. The bytes are subtracted as
    // int, so negative differences do not wrap.
    double se = 0;
    for (size_t i = 0; i < a.size(); i++) se += double(a[i] - b[i]) * double(a[i] - b[i]);
    // Identical pictures would divide by zero and get 99 instead. If every byte is off by one, se
    // equals the size and the result is about 48 dB.
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / se);
}

// Delta-frame codecs: frame 5 drawn by the layer is ffmpeg's frame 5,
// reached by a jump from its key frame and by playing on from frame 0 (the
// decoder keeps the frames before it; every frame on the way is ffmpeg's),
// and again after a jump back.
TEST(MediaPlayCodecs, DeltaFramesDrawAsFfmpegDecodesThem)
{
    struct Case {
        const char *name;
        int32_t width, height, rate;
        std::vector<std::string> codec;
        double minPsnr;   // 99: pixel for pixel
    };
    const Case cases[] = {
        {"rle", 320, 240, 25, {"-c:v", "qtrle", "-pix_fmt", "rgb24"}, 99},
        {"avc1", 320, 240, 25, {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "0", "-g", "30"}, 40},
        // Pictures decoded out of the order they are shown: the composition
        // offsets tell which is frame 5.
        {"avc1-bframes", 320, 240, 25, {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "3", "-g", "30"}, 40},
        {"dvhq", 960, 720, 50, {"-c:v", "dvvideo", "-pix_fmt", "yuv422p"}, 40},
    };
    // This is a plain TEST without the MediaMovie fixture, so it starts the movie layer itself and
    // ends it after the last case.
    ASSERT_EQ(MV_ENTER_MOVIES(), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = TEST_TEMP_DIR("mvc") + "/" + c.name + ".mov";
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=" + std::to_string(c.rate) + ",hue=H=n*1.3",
                                         "-frames:v", "12"};
        args.insert(args.end(), c.codec.begin(), c.codec.end());
        args.push_back(file);
        ASSERT_EQ(MEDIA_FFMPEG(args), 0);
        // Every frame as ffmpeg decodes it; neighbours differ (the hue turns).
        const std::vector<uint8_t> all = MEDIA_FFMPEG_FRAME(file, -1);
        const size_t bytes = size_t(c.width) * c.height * 4;
        ASSERT_EQ(all.size(), 12 * bytes);
        const auto theirs = [&](int n) { return std::vector<uint8_t>(all.begin() + long(n * bytes), all.begin() + long((n + 1) * bytes)); };
        // Neighbours must score under 20 while a match needs at least 40, so a frame that is one
        // off cannot pass.
        ASSERT_LT(psnr(theirs(4), theirs(5)), 20);
        const std::vector<uint8_t> want = theirs(5);
        MV_MOVIE m = nullptr;
        ASSERT_EQ(MV_NEW_MOVIE_FROM_FILE(file, 0, &m), 0);
        // Movie units for one frame; a scale of 600 at 25 frames a second would give 24. The
        // division drops any remainder, so the scale needs to be a multiple of the rate.
        const int64_t frame = m->timeScale / c.rate;
        std::vector<uint8_t> argb(want.size());
        const MV_PIXELS px{argb.data(), c.width * 4, c.width, c.height, MV_PIXELS_32};
        ASSERT_EQ(MV_GET_MOVIE_FRAME(m, 5 * frame, &px), 0);
        EXPECT_GE(psnr(argb, want), c.minPsnr) << "jumped to";
        for (int n = 0; n < 12; n++) {
            ASSERT_EQ(MV_GET_MOVIE_FRAME(m, n * frame, &px), 0);
            EXPECT_GE(psnr(argb, theirs(n)), c.minPsnr) << "played on to " << n;
        }
        // Going to frame 9 first takes the decoder past frame 5, so for the delta codecs its kept
        // state no longer leads there and it must start again from a key frame.
        ASSERT_EQ(MV_GET_MOVIE_FRAME(m, 9 * frame, &px), 0);
        ASSERT_EQ(MV_GET_MOVIE_FRAME(m, 5 * frame, &px), 0);
        EXPECT_GE(psnr(argb, want), c.minPsnr) << "jumped back to";
        // Written by the layer and read again: the offsets go with the samples.
        const std::string again = file.substr(0, file.size() - 4) + "-again.mov";
        ASSERT_EQ(MV_PUT_MOVIE_INTO_FILE(m, again), 0);
        MV_DISPOSE_MOVIE(m);
        ASSERT_EQ(MV_NEW_MOVIE_FROM_FILE(again, 0, &m), 0);
        // The frame length is still the one worked out from the first movie, so these times are
        // right only if the written file keeps its time scale.
        for (int n : {3, 4}) {
            ASSERT_EQ(MV_GET_MOVIE_FRAME(m, n * frame, &px), 0);
            EXPECT_GE(psnr(argb, theirs(n)), c.minPsnr) << "written and read again: " << n;
        }
        MV_DISPOSE_MOVIE(m);
    }
    MV_EXIT_MOVIES();
}

}  // namespace
