/*
 * rvptween_test.cpp -- a set's gain track laid on a movie's sound track
 * through the movie layer's table that the routers folder fills: the
 * tween's samples are the steps of the track's points, and the tone
 * plays at the set's level where the points hold.
 */
#include <cmath>
#include <vector>

#include "core/byteorder.h"
#include "media/qt_world.h"
#include "media/qtatom.h"
#include "media/qttween.h"
#include "routers/routers.h"
#include "routers/rvp_world.h"

namespace {

constexpr uint32_t kToneGain = 0x41313031;   // 'A101'
constexpr uint32_t kSoundTrack = 0x20001;

using RvpTween = QtToneWorld;

// Each sample of a tween media: its 8.8 start and end and its duration.
std::vector<QT_TWEEN_STEP> tweenSamples(MV_TRACK tween)
{
    std::vector<QT_TWEEN_STEP> out;
    MV_MEDIA md = MV_GET_TRACK_MEDIA(tween);
    int64_t at = 0;
    for (size_t i = 0; md && i < md->samples.size(); i++) {
        std::vector<uint8_t> bytes;
        uint32_t index = 0, duration = 0;
        int64_t time = 0;
        MV_ATOM_CONTAINER c = nullptr;
        if (MV_GET_MEDIA_SAMPLE2(md, at, &bytes, &index, &time, &duration) != 0 ||
            MV_ATOM_CONTAINER_FROM_BYTES(bytes.data(), bytes.size(), &c) != 0)
            break;
        const MV_ATOM twen = MV_ATOM_FIND_CHILD_BY_INDEX(c, MV_ATOM_CONTAINER_ROOT, MV_FOUR("twen"), 1, nullptr);
        const uint8_t *d = MV_ATOM_LEAF_DATA(c, twen, MV_FOUR("data"), 4);
        if (d) out.push_back({int16_t(CORE_GET_BE16(d)), int16_t(CORE_GET_BE16(d + 2)), duration});
        MV_ATOM_CONTAINER_DISPOSE(c);
        at += duration;
    }
    return out;
}

TEST_F(RvpTween, AGainTrackBecomesTheSoundTracksVolumeTween)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    ASSERT_NO_FATAL_FAILURE(openTone());
    const uint32_t set = RVP_NEW(0, nullptr, 0);
    RVP_WORLD_TRACK(set, kToneGain, {{0, 100}, {20, 50}, {40, 150}});

    gQT_TWEEN_HANDLERS = QT_TWEEN_HANDLERS{};
    EXPECT_EQ(QT_TWEEN_ADD_RVP2SNDTRACK(o, set, kSoundTrack, kToneGain, 0, nullptr), 0) << "before the table is filled";
    KELD_ROUTERS_REGISTER();
    EXPECT_EQ(QT_TWEEN_ADD_RVP2SNDTRACK(o, set, kSoundTrack, kToneGain + 1, 0, nullptr), 0) << "no such track";
    EXPECT_EQ(QT_TWEEN_ADD_RVP2SNDTRACK(o, set + 1, kSoundTrack, kToneGain, 0, nullptr), 0) << "no such set";

    const double before = mixLevel(o->movie, 1.7, 0.2);
    ASSERT_GT(before, 1000);
    uint32_t code = 0;
    ASSERT_EQ(QT_TWEEN_ADD_RVP2SNDTRACK_EXT(o, set, kSoundTrack, kToneGain, 0, nullptr, &code), 1);
    MV_TRACK tween = nullptr, sound = nullptr;
    ASSERT_GT(_QT_MOVIE_TRACKID_2_INDEX(o, code, &tween, nullptr), 0);
    ASSERT_GT(_QT_MOVIE_TRACKID_2_INDEX(o, kSoundTrack, &sound, nullptr), 0);

    // 2 s at 25 frames a second: 50 frames, each 48000 / 25 media units.
    const std::vector<RVP_ATOM> points = RVP_WORLD_ATOMS(set, kToneGain);
    std::vector<QT_TWEEN_STEP> want = _QT_TWEEN_STEPS(points.data(), uint32_t(points.size()), 50, 0);
    ASSERT_EQ(want.size(), 4u) << "two ramps, the hold, the closing frame";
    for (QT_TWEEN_STEP &st : want) st.frames *= uint32_t(sound->media->timeScale) / 25;
    EXPECT_EQ(tweenSamples(tween), want);
    // Where the points hold at 150 %: 3.5 dB up.
    EXPECT_NEAR(20 * std::log10(mixLevel(o->movie, 1.7, 0.2) / before), 20 * std::log10(1.5), 0.2);
}

}  // namespace
