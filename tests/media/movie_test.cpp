// The movie model: edits and their time mappings, sample descriptions byte
// for byte, who may use a movie, and the layer without its libraries.
#include "media_tools.h"

#include <thread>

#include "core/byteorder.h"
#include "media/mvcomp.h"
#include "media/mvdesc.h"

namespace {

using MediaMovieModel = MediaMovie;

// A video track of `frames` 29.97 frames (time scale 30000, 1001 each) held
// by the movie itself, not yet in the track.
MV_TRACK videoTrack(MV_MOVIE m, uint32_t frames, MV_MEDIA *md)
{
    // EXPECT rather than ASSERT throughout, because a gtest ASSERT cannot return from a function
    // that yields a value.
    MV_TRACK t = nullptr;
    EXPECT_EQ(MV_NEW_MOVIE_TRACK(m, 720 << 16, 480 << 16, 0, &t), 0);
    EXPECT_EQ(MV_NEW_TRACK_MEDIA(t, MV_VIDEO_TYPE, 30000, nullptr, md), 0);
    MV_IMAGE_DESC d{};
    d.codec = MV_FOUR("jpeg");
    d.width = 720;
    d.height = 480;
    const std::vector<uint8_t> frame(64, 0x5A);
    // Each sample lasts 1001 units, so the media runs to frames * 1001. With frames at 0 the media
    // stays empty, ready to receive samples from another track.
    for (uint32_t i = 0; i < frames; i++)
        EXPECT_EQ(MV_ADD_MEDIA_SAMPLE(*md, frame.data(), 64, 1001, MV_IMAGE_DESC_MAKE(d), 1, true, nullptr), 0);
    return t;
}

// A mediaTime of -1 is the answer for a track time that no edit covers, be it a gap or the end.
struct Probe { int64_t trackTime, mediaTime; };
void expectMapping(MV_TRACK t, int64_t duration, std::initializer_list<Probe> probes)
{
    EXPECT_EQ(MV_GET_TRACK_DURATION(t), duration);
    for (const Probe &p : probes) EXPECT_EQ(MV_TRACK_TIME_TO_MEDIA_TIME(t, p.trackTime, nullptr), p.mediaTime) << p.trackTime;
}

// Worked by hand: ten frames of 1001 in a movie of time scale 30000.
TEST_F(MediaMovieModel, InsertScaleDeleteAndAStillFiftyTimesMapAsWorkedByHand)
{
    MV_MOVIE m = keep([] { MV_MOVIE x = nullptr; EXPECT_EQ(MV_NEW_MOVIE(&x), 0); return x; }());
    // The movie now counts in the same units as the media, so an unscaled edit maps one to one and
    // the numbers below need no conversion.
    ASSERT_EQ(MV_SET_MOVIE_TIME_SCALE(m, 30000), 0);
    MV_MEDIA md = nullptr;
    MV_TRACK t = videoTrack(m, 10, &md);
    // Ten frames of 1001 make 10010. Edits are half open: 10009 is the last covered time and 10010
    // already gives -1.
    ASSERT_EQ(MV_INSERT_MEDIA_INTO_TRACK(t, 0, 0, 10010, MV_FIXED_ONE), 0);
    expectMapping(t, 10010, {{0, 0}, {1000, 1000}, {10009, 10009}, {10010, -1}});

    SCOPED_TRACE("scaled by 2: half rate");
    // Each frame now takes 2002 track units, so media time is half the track time, rounded down:
    // 20019 gives 10009.
    ASSERT_EQ(MV_SCALE_TRACK_SEGMENT(t, 0, 10010, 20020), 0);
    int32_t rate = 0;
    EXPECT_EQ(MV_TRACK_TIME_TO_MEDIA_TIME(t, 2002, &rate), 1001);
    EXPECT_EQ(rate, MV_FIXED_ONE / 2);
    expectMapping(t, 20020, {{20019, 10009}});

    SCOPED_TRACE("the middle deleted: frames 3 to 6 gone");
    // The cut runs from 6006 (3 * 2002) to 14014 (7 * 2002). What followed closes up, so track
    // time 6006 now shows what was at 14014, media 7007. The single edit is split into two.
    ASSERT_EQ(MV_DELETE_TRACK_SEGMENT(t, 6006, 8008), 0);
    expectMapping(t, 12012, {{6005, 3002}, {6006, 7007}, {12011, 10009}, {12012, -1}});
    ASSERT_EQ(t->edits.size(), 2u);

    SCOPED_TRACE("a still fifty times, then once more after a gap");
    MV_MEDIA sm = nullptr;
    MV_TRACK still = videoTrack(m, 1, &sm);
    ASSERT_EQ(MV_INSERT_MEDIA_INTO_TRACK(still, 0, 0, 1001, MV_FIXED_ONE), 0);
    // Source and destination are the same track. Each pass copies the first 1001 units to the
    // current end, so after 49 passes the duration is 50 * 1001 = 50050, and 25025, the start of
    // the 26th copy, maps to media 0.
    for (int i = 1; i < 50; i++) ASSERT_EQ(MV_INSERT_TRACK_SEGMENT(still, still, 0, 1001, MV_GET_TRACK_DURATION(still)), 0);
    expectMapping(still, 50050, {{25025, 0}, {50049, 1000}});
    // Inserting past the end leaves 50050 to 60000 empty, and the duration counts the gap: 60000 +
    // 1001 = 61001. That is also the movie's duration, since its longest track sets it.
    ASSERT_EQ(MV_INSERT_MEDIA_INTO_TRACK(still, 60000, 0, 1001, MV_FIXED_ONE), 0);
    expectMapping(still, 61001, {{55000, -1}, {60000, 0}, {61000, 1000}});
    EXPECT_EQ(MV_GET_MOVIE_DURATION(m), 61001);

    SCOPED_TRACE("a segment of one track into another: the samples follow");
    MV_MEDIA om = nullptr;
    MV_TRACK other = videoTrack(m, 0, &om);
    ASSERT_EQ(MV_INSERT_TRACK_SEGMENT(t, other, 5005, 2002, 0), 0);
    // 5005..6006 shows media 2502..3002 (frame 2, 2502.5 rounded down), 6006..7007 media 7007..7507 (frame 7).
    EXPECT_EQ(om->samples.size(), 2u);
    // The copied samples are laid end to end in the new media: frame 2 at 0 and frame 7 at 1001.
    // Media 2502 lay 500 into frame 2, which began at 2002, so track time 0 maps to 500.
    expectMapping(other, 2002, {{0, 500}, {1001, 1001}});

    SCOPED_TRACE("bad segments");
    // The track is 12012 long, so a start of 12012 is already outside it. The next two fail
    // because 10000 + 5000 passes the end, and because media time 10010 is the end of the media.
    EXPECT_EQ(MV_DELETE_TRACK_SEGMENT(t, 12012, 10), MV_ERR_PARAM);
    EXPECT_EQ(MV_SCALE_TRACK_SEGMENT(t, 10000, 5000, 10), MV_ERR_PARAM);
    EXPECT_EQ(MV_INSERT_MEDIA_INTO_TRACK(t, 0, 10010, 10, MV_FIXED_ONE), MV_ERR_PARAM);
}

TEST_F(MediaMovieModel, AMovieBelongsToOneThreadAtATime)
{
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE(&m), 0);
    keep(m);
    int32_t fromOther = 0, attach = 0;
    // Joining at once means the result is written before it is read and the two threads never use
    // the movie together.
    std::thread([&] { fromOther = MV_NEW_MOVIE_TRACK(m, 0, 0, 0, nullptr); }).join();
    EXPECT_EQ(fromOther, MV_ERR_NOT_THREAD_SAFE);
    EXPECT_NE(TEST_FILED_MESSAGES().find("another thread"), std::string::npos);

    ASSERT_EQ(MV_DETACH_MOVIE_FROM_CURRENT_THREAD(m), 0);
    EXPECT_EQ(MV_NEW_MOVIE_TRACK(m, 0, 0, 0, nullptr), MV_ERR_NOT_THREAD_SAFE) << "detached: nobody's";
    std::thread([&] {
        attach = MV_ATTACH_MOVIE_TO_CURRENT_THREAD(m);
        fromOther = MV_NEW_MOVIE_TRACK(m, 0, 0, 0, nullptr);
        // The thread must let go before it ends, so that the attach after the join finds the movie
        // free.
        MV_DETACH_MOVIE_FROM_CURRENT_THREAD(m);
    }).join();
    EXPECT_EQ(attach, 0);
    EXPECT_EQ(fromOther, 0);
    ASSERT_EQ(MV_ATTACH_MOVIE_TO_CURRENT_THREAD(m), 0);
    // Only the attached thread's call added a track; the two refused calls left nothing behind.
    EXPECT_EQ(MV_GET_MOVIE_TRACK_COUNT(m), 1);
}

TEST(MediaMovieLayer, WithoutTheLibrariesEveryMovieIsRefusedAndNothingOffered)
{
    // A zero field matches anything: spit takes every subtype, while dv narrows the search to one.
    const MV_COMPONENT_DESC spit{MV_FOUR("spit"), 0, 0, 0, 0}, dv{MV_FOUR("spit"), MV_FOUR("dvc!"), 0, 0, 0};
    const MV_COMPONENT_DESC grex{MV_FOUR("grex"), MV_FOUR("PNGf"), MV_FOUR("appl"), 0, 0};
    EXPECT_GE(MV_COUNT_COMPONENTS(&spit), 5);
    const MV_COMPONENT *c = MV_FIND_NEXT_COMPONENT(nullptr, &dv);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->lib, "dv");
    // The search resumes after the component passed in, so null here proves there was a single
    // match.
    EXPECT_EQ(MV_FIND_NEXT_COMPONENT(c, &dv), nullptr);
    EXPECT_EQ(MV_COUNT_COMPONENTS(&grex), 1);
    EXPECT_GT(MV_COUNT_COMPONENTS(nullptr), MV_COUNT_COMPONENTS(&spit));

    // The probe is a global shared with other tests. Only EXPECT is used until it is put back,
    // since a failing ASSERT would return early and leave the replacement in place.
    const QT_LEVEL_PROBE kept = gQT_LEVEL_PROBE;
    gQT_LEVEL_PROBE = [] { return int32_t(0); };
    EXPECT_EQ(MV_COUNT_COMPONENTS(nullptr), 0);
    EXPECT_EQ(MV_ENTER_MOVIES(), MV_ERR_NOT_INSTALLED);
    MV_MOVIE m = nullptr;
    EXPECT_EQ(MV_NEW_MOVIE(&m), MV_ERR_NOT_INSTALLED);
    EXPECT_EQ(MV_NEW_MOVIE_FROM_FILE("/dev/null", 0, &m), MV_ERR_NOT_INSTALLED);
    EXPECT_EQ(MV_CREATE_MOVIE_STORAGE("/tmp/x.mov", &m), MV_ERR_NOT_INSTALLED);
    EXPECT_EQ(m, nullptr);
    gQT_LEVEL_PROBE = kept;
    EXPECT_EQ(MV_ENTER_MOVIES(), 0);
    MV_EXIT_MOVIES();
}

std::string hex(const std::vector<uint8_t> &b)
{
    std::string s;
    char x[4];
    // The comma keeps both steps in the loop body. Four chars hold two digits and the terminator.
    for (uint8_t c : b) snprintf(x, sizeof x, "%02x", c), s += x;
    return s;
}

// The three descriptions other readers must take byte for byte.
TEST(MediaMovieLayer, SampleDescriptionsAreByteExact)
{
    MV_IMAGE_DESC img{};
    img.codec = MV_FOUR("dvc ");
    img.width = 720;
    img.height = 480;
    img.vendor = MV_FOUR("appl");
    img.version = 1;
    img.spatialQuality = 0x400;
    img.name = "DV";
    const std::vector<uint8_t> i = MV_IMAGE_DESC_MAKE(img);
    ASSERT_EQ(i.size(), 86u);
    // The leading size counts itself: 0x56 is 86. The name fills 32 bytes, a length byte, two
    // letters and 29 zero bytes. The 0048 pairs, the 0001 after them and the closing 0018 ffff
    // appear although the test sets none of them.
    EXPECT_EQ(hex(i), "00000056" "64766320" "000000000000" "0001" "0001" "0000" "6170706c" "00000000" "00000400"
                      "02d0" "01e0" "00480000" "00480000" "00000000" "0001"
                      "024456" + std::string(58, '0') + "0018" "ffff");

    MV_SOUND_DESC snd{};
    snd.format = MV_FOUR("twos");
    snd.channels = 2;
    snd.sampleSize = 16;
    snd.sampleRate = 0xBB800000u;
    const std::vector<uint8_t> s = MV_SOUND_DESC_MAKE(snd);
    // The rate is 16.16 fixed point, 0xBB80 being 48000. The last words follow from the format:
    // two bytes a sample times two channels gives four bytes a frame.
    EXPECT_EQ(hex(s), "00000034" "74776f73" "000000000000" "0001" "0001" "0000" "00000000" "0002" "0010" "ffff" "0000"
                      "bb800000" "00000001" "00000002" "00000004" "00000002");
    snd.labels = {MV_CHANNEL_MONO, MV_CHANNEL_DISCRETE + 3};
    MV_SOUND_DESC back{};
    ASSERT_EQ(MV_SOUND_DESC_READ(MV_SOUND_DESC_MAKE(snd), &back), 1);
    EXPECT_EQ(back.labels, snd.labels);
    EXPECT_EQ(back.sampleRate, 0xBB800000u) << "the rate's top bit survives";

    const MV_TIMECODE_DEF tc{MV_TC_DROP_FRAME | MV_TC_24_HOUR, 30000, 1001, 30};
    const std::vector<uint8_t> t = MV_TIMECODE_DESC_MAKE(tc, 1);
    EXPECT_EQ(hex(t), "00000026" "746d6364" "000000000000" "0001" "00000000" "00000003" "00007530" "000003e9" "1e00"
                      "00000000");
    MV_TIMECODE_DEF tb{};
    ASSERT_EQ(MV_TIMECODE_DESC_READ(t, &tb), 1);
    EXPECT_EQ(tb.frameDuration, 1001);
}

TEST(MediaMovieLayer, DropFrameTimeCodesCountBothWays)
{
    // Drop-frame skips labels 0 and 1 at each minute except every tenth. Frame 1800 is therefore
    // 0:01:00:02, ten minutes hold 10 * 1800 - 9 * 2 = 17982 frames, and an hour six times that,
    // 107892. Without dropping, ten hours are 36000 * 25.
    const MV_TIMECODE_DEF df{MV_TC_DROP_FRAME, 30000, 1001, 30}, nd{0, 25, 1, 25};
    struct Case { const MV_TIMECODE_DEF *d; int32_t h, m, s, f; int64_t frame; };
    const Case cases[] = {
        {&df, 0, 0, 59, 29, 1799}, {&df, 0, 1, 0, 2, 1800}, {&df, 0, 10, 0, 0, 17982},
        {&df, 1, 0, 0, 0, 107892}, {&df, 0, 9, 59, 29, 17981}, {&nd, 10, 0, 0, 0, 900000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(MV_TIMECODE_TO_FRAME(*c.d, c.h, c.m, c.s, c.f), c.frame);
        int32_t h, m, s, f;
        MV_TIMECODE_FROM_FRAME(*c.d, c.frame, &h, &m, &s, &f);
        EXPECT_EQ(std::vector<int32_t>({h, m, s, f}), std::vector<int32_t>({c.h, c.m, c.s, c.f}));
    }
}

}  // namespace
