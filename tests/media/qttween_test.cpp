/*
 * qttween_test.cpp -- volume and balance tween tracks from value points:
 * the samples a point list gives (ramps, holds, the cut at the track's end,
 * the closing frame), the table the routers folder fills, and the effect on
 * a tone movie's mix (a 50 % volume tween is 6 dB down) with a balance
 * tween made first still in the input map.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "media/mvaudio.h"
#include "media/qttween.h"
#include "media/qt_world.h"

namespace {

TEST(QtTweenSteps, PointsBecomeRampsHoldsAndTheClosingFrame)
{
    struct Case {
        const char *what;
        std::vector<RVP_ATOM> points;
        uint32_t span;
        int32_t balance;
        std::vector<QT_TWEEN_STEP> steps;
    };
    const Case cases[] = {
        {"one point", {{0, 50}}, 100, 0, {{128, 128, 100}, {0, 0, 1}}},
        {"a repeated time ends the ramps", {{0, 100}, {25, 50}, {25, 80}, {50, 200}}, 100, 0,
         {{256, 128, 25}, {512, 512, 75}, {0, 0, 1}}},
        {"past the end: cut, end value kept", {{0, 100}, {80, 0}, {200, 50}}, 50, 0, {{256, 0, 50}, {0, 0, 1}}},
        {"ramps reaching the end exactly", {{0, 0}, {10, 100}}, 10, 0, {{0, 256, 10}, {0, 0, 1}}},
        {"balance: centre, left, right, truncated", {{0, 100}, {10, 0}, {20, 200}, {30, 150.5f}}, 40, 1,
         {{0, -256, 10}, {-256, 256, 10}, {256, 129, 10}, {129, 129, 10}, {0, 0, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(_QT_TWEEN_STEPS(c.points.data(), uint32_t(c.points.size()), c.span, c.balance), c.steps);
    }
}

// The routers folder's stand-in: track 1 a pan to the left, track 2 half gain.
RVP_ATOM *qttGetAtoms(uint32_t object, uint32_t track, uint32_t *count)
{
    if (object != 7 || !count || (track != 1 && track != 2)) return nullptr;
    auto *p = static_cast<RVP_ATOM *>(MEM_NEW_PTR(sizeof(RVP_ATOM), 0));
    if (!p) return nullptr;
    *p = track == 1 ? RVP_ATOM{0, 100} : RVP_ATOM{0, 50};
    *count = 1;
    return p;
}

using QtTween = QtToneWorld;

TEST_F(QtTween, VolumeTweenHalvesTheMixAndABalanceTweenStays)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    ASSERT_NO_FATAL_FAILURE(openTone());
    const int32_t tracks = MV_GET_MOVIE_TRACK_COUNT(o->movie);
    // Nothing fills the table: no tween.
    EXPECT_EQ(QT_TWEEN_ADD_RVP2SNDTRACK(o, 7, 0x20001, 2, 0, nullptr), 0);
    EXPECT_EQ(MV_GET_MOVIE_TRACK_COUNT(o->movie), tracks);
    gQT_TWEEN_HANDLERS.trackGetAtoms = qttGetAtoms;
    // Missing sound track or value points: nothing either.
    EXPECT_EQ(QT_TWEEN_ADD_RVP2SNDTRACK(o, 7, 0x20002, 2, 0, nullptr), 0);
    EXPECT_EQ(QT_TWEEN_ADD_RVP2SNDTRACK(o, 7, 0x20001, 9, 0, nullptr), 0);
    EXPECT_EQ(MV_GET_MOVIE_TRACK_COUNT(o->movie), tracks);

    const double before = mixLevel(o->movie, 0, 1.5);
    ASSERT_GT(before, 1000);
    EXPECT_EQ(QT_TWEEN_ADD_RVP2SNDTRACK(o, 7, 0x20001, 1, 1, nullptr), 1);
    uint32_t code = 0;
    const uint8_t name[] = "\x04gain";
    EXPECT_EQ(QT_TWEEN_ADD_RVP2SNDTRACK_EXT(o, 7, 0x20001, 2, 0, name, &code), 1);
    MV_TRACK tween = nullptr;
    EXPECT_EQ(code & 0xFFFF0000u, uint32_t(QT_TRACK_TWEEN));
    ASSERT_GT(_QT_MOVIE_TRACKID_2_INDEX(o, code, &tween, nullptr), 0);
    std::vector<uint8_t> got;
    ASSERT_EQ(MV_GET_USER_DATA_ITEM(o->movie, tween, MV_FOUR("name"), 1, &got), 0);
    EXPECT_EQ(std::string(got.begin(), got.end()), "gain");
    // Both entries in the sound media's input map.
    MV_TRACK sound = nullptr;
    ASSERT_GT(_QT_MOVIE_TRACKID_2_INDEX(o, 0x20001, &sound, nullptr), 0);
    MV_ATOM_CONTAINER map = nullptr;
    ASSERT_EQ(MV_ATOM_CONTAINER_FROM_BYTES(sound->media->inputMap.data(), sound->media->inputMap.size(), &map), 0);
    EXPECT_EQ(MV_ATOM_COUNT_CHILDREN_OF_TYPE(map, MV_ATOM_CONTAINER_ROOT, 0x0000696E), 2);
    MV_ATOM_CONTAINER_DISPOSE(map);
    // Half gain: 6 dB down.
    const double after = mixLevel(o->movie, 0, 1.5);
    EXPECT_NEAR(20 * std::log10(after / before), -6.02, 0.2);
}
}   // namespace
