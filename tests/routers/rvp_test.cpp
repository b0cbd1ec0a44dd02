/*
 * rvp_test.cpp -- the value-point track model: the value at a frame,
 * setting with clamping, gain, fade, cut, copy, paste and clear over a
 * table of point lists; the growth of the arrays; the sweep before
 * message 7; sets, tracks, their ids, order, properties and messages.
 */
#include <cmath>
#include <cstring>
#include <functional>

#include "routers/rvp_world.h"

namespace {

// Every test starts with its own empty set, whose owner hook appends what it hears to gRvpHeard.
// Id 0 means that no set was made, so SetUp stops there. The fixture closes nothing itself;
// RVP_WORLD_CLOSE_ALL, registered as a reset step in rvp_world.h, closes the sets that are left.
struct RvpModel : ::testing::Test {
    uint32_t set = 0;
    void SetUp() override
    {
        set = RVP_NEW(0, RVP_WORLD_HOOK, 0);
        ASSERT_NE(set, 0u);
    }
};

// The start value -999 lies outside the tracks' range of 0 to 200, so a read that fails without
// writing cannot pass for a real value. EXPECT rather than ASSERT lets the caller go on to its
// other frames.
float valueAt(uint32_t set, uint32_t track, uint32_t frame)
{
    float v = -999;
    EXPECT_EQ(RVP_TRACK_GET_VAL(set, track, frame, &v), 1) << "frame " << frame;
    return v;
}

// Each row: the points given, one operation, its answer, the points after
// it and values read at frames after it.
TEST_F(RvpModel, ValuesGainsAndFadesOverPointLists)
{
    using Op = std::function<int32_t(uint32_t set, uint32_t track)>;
    // A row is checked in the order of its fields: the given points are loaded whole, op runs, its
    // answer is compared with result, then the full point list with after. The frames in values
    // are read last, so they show the curve as op left it.
    struct Case {
        const char *what;
        std::vector<RVP_ATOM> given;
        Op op;
        int32_t result;
        std::vector<RVP_ATOM> after;
        std::vector<std::pair<uint32_t, float>> values;
    };
    // These helpers bind an operation's arguments by value and leave set and track open, because
    // the table is built before the loop has picked a track for the row.
    const auto setVal = [](uint32_t f, float v) { return Op([=](uint32_t s, uint32_t t) { return RVP_TRACK_SET_VAL(s, t, f, v); }); };
    const auto gain = [](uint32_t a, uint32_t n, float g) {
        return Op([=](uint32_t s, uint32_t t) { return RVP_TRACK_SET_GAIN(s, t, a, n, g); });
    };
    // l0 is the level at frame a and l1 the level at the last frame, a + n - 1. A nonzero ins
    // pushes the old curve later instead of overwriting it.
    const auto fade = [](uint32_t a, uint32_t n, float l0, int32_t ins, float l1) {
        return Op([=](uint32_t s, uint32_t t) { return RVP_TRACK_SET_FADE(s, t, a, n, l0, ins, l1); });
    };
    const Op none = [](uint32_t, uint32_t) { return 1; };
    // Ranges include their first frame and end at start + length - 1: gain(20, 10, -50) pins 20
    // and 29. A one-frame gain pins no neighbours, so frame 49 lies on the line from (0, 100) to
    // (50, 110) and reads 100 + 10 * 49 / 50 = 109.8. The fade with insert puts 20 at 5 and 30 at
    // 14, then resumes the old curve ten frames later: its value 50 from frame 5 lands on 15, and
    // the point at 10 on 20. In the last row 0xFFFFFFF0 + 100 does not fit in 32 bits, so the
    // range is refused.
    const Case cases[] = {
        {"a single point answers every frame", {{40, 70}}, none, 1, {{40, 70}}, {{0, 70}, {40, 70}, {0xFFFFFFFF, 70}}},
        {"between, after the last", {{0, 0}, {10, 1}}, none, 1, {{0, 0}, {10, 1}}, {{5, 0.5f}, {10, 1}, {11, 1}, {90000, 1}}},
        {"before a first point that is not at 0", {{10, 3}, {20, 5}}, none, 1, {{10, 3}, {20, 5}}, {{0, 3}, {15, 4}}},
        {"250 over a maximum of 200 at the same point", {{0, 100}}, setVal(0, 250), 1, {{0, 200}}, {{0, 200}}},
        {"below the minimum", {{0, 100}}, setVal(7, -3), 1, {{0, 100}, {7, 0}}, {{7, 0}}},
        {"a new point in order", {{0, 0}, {10, 100}}, setVal(5, 20), 1, {{0, 0}, {5, 20}, {10, 100}}, {{8, 68}}},
        {"gain over one frame changes it alone", {{0, 100}, {100, 100}}, gain(50, 1, 10), 1,
         {{0, 100}, {50, 110}, {100, 100}}, {{49, 109.8f}}},
        {"gain over a range pins both ends", {{0, 100}, {100, 100}}, gain(20, 10, -50), 1,
         {{0, 100}, {20, 50}, {29, 50}, {100, 100}}, {{0, 100}, {10, 75}, {25, 50}, {100, 100}}},
        {"gain over points inside, clamped", {{0, 150}, {5, 190}, {10, 150}}, gain(0, 11, 20), 1,
         {{0, 170}, {5, 200}, {10, 170}}, {}},
        {"gain of length 0 fails", {{0, 100}}, gain(5, 0, 10), 0, {{0, 100}}, {}},
        {"a fade of length 0 fails", {{0, 100}}, fade(5, 0, 1, 0, 2), 0, {{0, 100}}, {}},
        {"a fade of length 1 sets only the start level", {{0, 100}, {100, 100}}, fade(50, 1, 20, 0, 80), 1,
         {{0, 100}, {50, 20}, {100, 100}}, {}},
        {"a fade is one line through the range", {{0, 100}, {10, 0}, {20, 100}, {30, 0}, {100, 100}},
         fade(5, 20, 50, 0, 60), 1, {{0, 100}, {5, 50}, {24, 60}, {30, 0}, {100, 100}}, {}},
        {"a fade with insert opens a stretch", {{0, 0}, {10, 100}}, fade(5, 10, 20, 1, 30), 1,
         {{0, 0}, {5, 20}, {14, 30}, {15, 50}, {20, 100}}, {}},
        {"a range past the last frame fails", {{0, 100}}, fade(0xFFFFFFF0, 100, 1, 0, 2), 0, {{0, 100}}, {}},
    };
    uint32_t track = 0;
    // Each row gets a new track in the one set, so points from earlier rows cannot leak in.
    // Numbering starts at 1 because track id 0 is refused.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        track++;
        RVP_WORLD_TRACK(set, track, c.given);
        EXPECT_EQ(c.op(set, track), c.result);
        EXPECT_EQ(RVP_WORLD_ATOMS(set, track), c.after);
        for (const auto &[frame, value] : c.values) EXPECT_FLOAT_EQ(valueAt(set, track, frame), value) << frame;
    }
    // The sweep files this text when it finds points out of order, so its absence shows that the
    // operations above kept their lists strictly rising without being repaired.
    EXPECT_EQ(TEST_FILED_MESSAGES().find("Atoms corrupted!"), std::string::npos);
}

// Single precision with the fused multiply-add: the last bit as the
// formula gives it, not as a double would round it.
TEST_F(RvpModel, ValueBetweenPointsIsTheSinglePrecisionFormula)
{
    // The slope here is 199.6 / 1000 = 0.1996 a frame, so frame 333 reads about 0.1 + 330 * 0.1996
    // = 65.97. The comparison below is exact: fmaf rounds once, and a separate multiply and add,
    // or a detour through double, could differ in the last bit.
    RVP_WORLD_TRACK(set, 1, {{3, 0.1f}, {1003, 199.7f}});
    for (uint32_t f : {4u, 333u, 777u, 1002u}) {
        const float slope = (199.7f - 0.1f) / float(1000u);
        EXPECT_EQ(valueAt(set, 1, f), std::fmaf(slope, float(f - 3), 0.1f)) << f;
    }
    // Equal values: no slope at all.
    RVP_WORLD_TRACK(set, 2, {{0, 7}, {0x7FFFFFFF, 7}});
    EXPECT_EQ(valueAt(set, 2, 12345), 7.0f);
}

TEST_F(RvpModel, ArraysGrowInStepsOfAHundredWithASpareSlot)
{
    const RVP_TRACK_PROPERTIES p = RVP_WORLD_PROPS();
    ASSERT_EQ(RVP_TRACK_ADD(set, 9, &p, 50), 1);
    // The test looks straight into the live track record. It keeps using this pointer while points
    // are added, so it relies on the record staying in place when its array grows.
    const RVP_TRACK *t = _RVP_TRACK_FIND(_RVP_SET_ANY(set), 9);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count, 1u);
    EXPECT_EQ(t->capacity, 100u);
    // Each pass adds a point at a new even frame, so count is f + 1 afterwards and ends at 250.
    // Growth comes one point before the array is full: 99 points still fit in 100 slots with one
    // spare, while the 100th already brings 200.
    for (uint32_t f = 1; f < 250; f++) {
        ASSERT_EQ(RVP_TRACK_SET_VAL(set, 9, f * 2, float(f % 200)), 1);
        ASSERT_GT(t->capacity, t->count) << "a spare slot";
        ASSERT_EQ(t->capacity % 100, 0u);
        if (t->count == 99) {
            EXPECT_EQ(t->capacity, 100u);
        }
        if (t->count == 100) {
            EXPECT_EQ(t->capacity, 200u);
        }
    }
    EXPECT_EQ(t->capacity, 300u);
    // A copy given whole has no spare slot; the next point grows it.
    const std::vector<RVP_ATOM> three = {{0, 1}, {5, 2}, {9, 3}};
    // Replacing the list sizes the array to exactly what was given, here 3. The insert at frame 7
    // then grows it by a hundred from there, to 103, so capacity is not always a multiple of 100.
    ASSERT_EQ(RVP_TRACK_SET_ATOMS(set, 9, three.data(), 3), 1);
    EXPECT_EQ(t->capacity, 3u);
    ASSERT_EQ(RVP_TRACK_SET_VAL(set, 9, 7, 4), 1);
    EXPECT_EQ(t->capacity, 103u);
    EXPECT_EQ(RVP_WORLD_ATOMS(set, 9), (std::vector<RVP_ATOM>{{0, 1}, {5, 2}, {7, 4}, {9, 3}}));
}

// Points must have strictly rising times. The sweep repairs a list before the owner is told of the
// change, so a hook that reads the points on message 7 sees them in order.
TEST_F(RvpModel, PointsOutOfOrderGoBeforeMessageSeven)
{
    RVP_WORLD_TRACK(set, 1, {});
    gRvpHeard.clear();
    const std::vector<RVP_ATOM> given = {{0, 1}, {5, 2}, {5, 3}, {9, 4}};
    // Two points share frame 5. The earlier one, with value 2, stays and the later is dropped, and
    // the call still answers 1.
    ASSERT_EQ(RVP_TRACK_SET_ATOMS(set, 1, given.data(), 4), 1);
    EXPECT_EQ(RVP_WORLD_ATOMS(set, 1), (std::vector<RVP_ATOM>{{0, 1}, {5, 2}, {9, 4}}));
    EXPECT_EQ(gRvpHeard, (std::vector<RvpHeard>{{set, RVP_MSG_ATOMS_CHANGED, 0, 0}}));
    EXPECT_EQ(RVP_WORLD_COUNT(TEST_FILED_MESSAGES(), "Atoms corrupted!"), 1u);
    // Nothing to give: refused, nothing heard.
    EXPECT_EQ(RVP_TRACK_SET_ATOMS(set, 1, given.data(), 0), 0);
    EXPECT_EQ(RVP_TRACK_SET_ATOMS(set, 1, nullptr, 3), 0);
    // A falling run in another track of the set is swept by any message 7.
    RVP_WORLD_TRACK(set, 2, {{0, 1}, {8, 1}});
    // The time is overwritten in the live array, past the calls that keep the order, so track 2
    // now has two points at frame 0. The change to track 1 below must then clean track 2 as well,
    // since message 7 names no track and stands for the whole set.
    _RVP_TRACK_FIND(_RVP_SET_ANY(set), 2)->atoms[1].time = 0;
    ASSERT_EQ(RVP_TRACK_SET_VAL(set, 1, 20, 5), 1);
    EXPECT_EQ(RVP_WORLD_ATOMS(set, 2), (std::vector<RVP_ATOM>{{0, 1}}));
    EXPECT_EQ(RVP_WORLD_COUNT(TEST_FILED_MESSAGES(), "Atoms corrupted!"), 1u);
}

// Adds the buffer that copy and cut fill through &data and that paste reads. The fixture owns it
// and disposes of it after the test. A null pointer counts as no data, and dataAtoms then gives an
// empty list.
struct RvpEdit : RvpModel {
    RVP_TRACK_EDIT_DATA *data = nullptr;
    void TearDown() override { RVP_TRACK_EDIT_DATA_DISPOSE(&data); }
    std::vector<RVP_ATOM> dataAtoms() const { return data ? std::vector<RVP_ATOM>(data->atoms, data->atoms + data->count) : std::vector<RVP_ATOM>{}; }
};

TEST_F(RvpEdit, CopyThenPasteElsewhereGivesTheSameRelativePointsWithStraightJoins)
{
    RVP_WORLD_TRACK(set, 1, {{0, 100}, {10, 50}, {20, 80}, {30, 100}, {60, 0}, {100, 100}});
    // The copy covers frames 5 to 24, with times counted from its start. Both ends get a point of
    // their own where the curve has none: frame 5 is halfway from 100 to 50, so 75, and frame 24
    // is 80 + 4 * 2 = 88, stored at 19.
    ASSERT_EQ(RVP_TRACK_EDIT(set, 1, RVP_EDIT_COPY, 5, 20, 0, &data, 0), 1);
    EXPECT_EQ(dataAtoms(), (std::vector<RVP_ATOM>{{0, 75}, {5, 50}, {15, 80}, {19, 88}}));
    EXPECT_EQ(data->setId, set);
    EXPECT_EQ(data->trackId, 1u);
    EXPECT_EQ(RVP_WORLD_ATOMS(set, 1).size(), 6u) << "a copy changes nothing";

    gRvpHeard.clear();
    // The length argument is 0 because the stretch is as long as the data: 20 frames, here 50 to
    // 69. The whole paste sends a single message 7, however many points it moves.
    ASSERT_EQ(RVP_TRACK_EDIT(set, 1, RVP_EDIT_PASTE, 50, 0, 0, &data, 0), 1);
    // (60, 0) lay inside the stretch and is gone; the neighbours stay.
    EXPECT_EQ(RVP_WORLD_ATOMS(set, 1), (std::vector<RVP_ATOM>{{0, 100}, {10, 50}, {20, 80}, {30, 100}, {50, 75},
                                                              {55, 50}, {65, 80}, {69, 88}, {100, 100}}));
    EXPECT_FLOAT_EQ(valueAt(set, 1, 40), 87.5f) << "straight from (30, 100) to (50, 75)";
    EXPECT_NEAR(valueAt(set, 1, 80), 88 + 12 * 11 / 31.0, 1e-4) << "straight from (69, 88) to (100, 100)";
    EXPECT_EQ(gRvpHeard, (std::vector<RvpHeard>{{set, RVP_MSG_ATOMS_CHANGED, 0, 0}}));

    // Pasted with insert: the curve after the paste point moves on by the stretch.
    RVP_WORLD_TRACK(set, 2, {{0, 0}, {100, 100}});
    // The data came from track 1, hence the flag for another track. The old curve reads 10 at the
    // paste point; that value resumes at 10 + 20 = 30, and the end point moves from 100 to 120.
    ASSERT_EQ(RVP_TRACK_EDIT(set, 2, RVP_EDIT_PASTE, 10, 0, 0, &data, RVP_EDIT_F_OTHER_TRACK | RVP_EDIT_F_SHUFFLE), 1);
    EXPECT_EQ(RVP_WORLD_ATOMS(set, 2),
              (std::vector<RVP_ATOM>{{0, 0}, {10, 75}, {15, 50}, {25, 80}, {29, 88}, {30, 10}, {120, 100}}));
}

TEST_F(RvpEdit, PasteChecksWhereTheDataCameFrom)
{
    RVP_WORLD_TRACK(set, 1, {{0, 10}, {50, 20}});
    RVP_WORLD_TRACK(set, 2, {{0, 100}});
    // The second set also has a track 1, so a check of the track id alone would take it for the
    // source. The data carry both ids.
    const uint32_t other = RVP_NEW(0, nullptr, 0);
    RVP_WORLD_TRACK(other, 1, {{0, 100}});
    ASSERT_EQ(RVP_TRACK_EDIT(set, 1, RVP_EDIT_COPY, 0, 1, 0, &data, 0), 1);
    EXPECT_EQ(dataAtoms(), (std::vector<RVP_ATOM>{{0, 10}})) << "one frame: one point";
    struct Case {
        const char *what;
        uint32_t set, track, flags;
        int32_t result;
    };
    // The permissions are separate: the other-track flag does not open another set, while the
    // other-set flag is enough when the track id is the same. The refused rows come first, before
    // a paste has changed either target.
    const Case cases[] = {
        {"another track without flag 4", set, 2, 0, 0},
        {"another set without flag 2", other, 1, 0, 0},
        {"another set with flag 4 only", other, 1, RVP_EDIT_F_OTHER_TRACK, 0},
        {"another track with flag 4", set, 2, RVP_EDIT_F_OTHER_TRACK, 1},
        {"another set with flag 2", other, 1, RVP_EDIT_F_OTHER_SET, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RVP_TRACK_EDIT(c.set, c.track, RVP_EDIT_PASTE, 30, 0, 0, &data, c.flags), c.result);
        if (c.result) {
            EXPECT_EQ(valueAt(c.set, c.track, 30), 10.0f);
        }
    }
    // Two kinds of nothing are refused: a valid address that holds a null pointer, and no address
    // at all.
    RVP_TRACK_EDIT_DATA *none = nullptr;
    EXPECT_EQ(RVP_TRACK_EDIT(set, 1, RVP_EDIT_PASTE, 30, 0, 0, &none, 0), 0) << "no data";
    EXPECT_EQ(RVP_TRACK_EDIT(set, 1, RVP_EDIT_PASTE, 30, 0, 0, nullptr, 0), 0);
}

TEST_F(RvpEdit, CutAndClearFlattenAndCloseUp)
{
    struct Case {
        const char *what;
        uint32_t mode, start, length, flags;
        float value;
        int32_t result;
        std::vector<RVP_ATOM> after, cut;
    };
    const std::vector<RVP_ATOM> given = {{0, 0}, {10, 100}, {20, 0}, {40, 40}};
    // Cutting frames 5 to 14 stores 50, 100 and 60 and leaves 30 at both ends. With close-up the
    // points from 20 on move ten frames earlier and the level 30 appears nowhere. When the range
    // runs past the last point, as with 30 and length 20, no curve is left to close up to, so the
    // level 60 goes on frame 29, just before the gap. Refused rows must leave the given points
    // untouched.
    const Case cases[] = {
        {"cut: flat at the value", RVP_EDIT_CUT, 5, 10, 0, 30, 1,
         {{0, 0}, {5, 30}, {14, 30}, {20, 0}, {40, 40}}, {{0, 50}, {5, 100}, {9, 60}}},
        {"cut and close up", RVP_EDIT_CUT, 5, 10, RVP_EDIT_F_SHUFFLE, 30, 1, {{0, 0}, {10, 0}, {30, 40}},
         {{0, 50}, {5, 100}, {9, 60}}},
        {"cut one frame and close up", RVP_EDIT_CUT, 10, 1, RVP_EDIT_F_SHUFFLE, 7, 1, {{0, 0}, {19, 0}, {39, 40}},
         {{0, 100}}},
        {"clear", RVP_EDIT_CLEAR, 15, 10, 0, 60, 1, {{0, 0}, {10, 100}, {15, 60}, {24, 60}, {40, 40}}, {}},
        {"clear to the end and close up", RVP_EDIT_CLEAR, 30, 20, RVP_EDIT_F_SHUFFLE, 60, 1,
         {{0, 0}, {10, 100}, {20, 0}, {29, 60}}, {}},
        {"length 0", RVP_EDIT_CLEAR, 5, 0, 0, 1, 0, given, {}},
        {"copy of length 0", RVP_EDIT_COPY, 5, 0, 0, 1, 0, given, {}},
        {"no such mode", 4, 5, 3, 0, 1, 0, given, {}},
    };
    uint32_t track = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RVP_WORLD_TRACK(set, ++track, given);
        // The buffer is emptied before each row; otherwise a clear or a refused edit, which stores
        // nothing, would be compared with the points of an earlier cut.
        RVP_TRACK_EDIT_DATA_DISPOSE(&data);
        EXPECT_EQ(RVP_TRACK_EDIT(set, track, c.mode, c.start, c.length, c.value, &data, c.flags), c.result);
        EXPECT_EQ(RVP_WORLD_ATOMS(set, track), c.after);
        EXPECT_EQ(dataAtoms(), c.cut);
    }
    EXPECT_EQ(RVP_TRACK_EDIT(set, 1, RVP_EDIT_CUT, 0, 5, 0, nullptr, 0), 0) << "cut needs somewhere to put it";
    EXPECT_EQ(RVP_TRACK_EDIT(set, 1, RVP_EDIT_CLEAR, 0, 5, 0, nullptr, 0), 1) << "clear needs none";
}

TEST(RvpSets, IdsOrderMessagesAndProperties)
{
    const uint32_t a = RVP_NEW(RVP_F_ADD_ON_CURVE, RVP_WORLD_HOOK, 5);
    const uint32_t b = RVP_NEW(0, RVP_WORLD_HOOK, 5);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(gRVP_SETS->id, b) << "a new set at the head";
    EXPECT_EQ(_RVP_SET_ANY(a)->flags, uint32_t(RVP_F_ADD_ON_CURVE));
    // The set with the highest id is closed before the next is made, which is the case where a
    // counter taken from the live sets would hand the same id out again.
    ASSERT_EQ(RVP_CLOSE(b), 1);
    const uint32_t c = RVP_NEW(0, RVP_WORLD_HOOK, 5);
    EXPECT_EQ(c, b + 1) << "ids are never reused";

    const RVP_TRACK_PROPERTIES p = {0, 200, 1, 2, 3, {0xAB, 0xCD}};
    gRvpHeard.clear();
    EXPECT_EQ(RVP_TRACK_ADD(a, 0, &p, 1), 0) << "track id 0 cannot be walked to";
    // The start value 250 is over the maximum of 200. The stored point is clamped, but the message
    // reports the value as it was passed in, so the owner must not take it for the stored one.
    ASSERT_EQ(RVP_TRACK_ADD(a, 0x41313031, &p, 250), 1);
    ASSERT_EQ(RVP_TRACK_ADD(a, 0x41313031 + 100, &p, 100), 1);
    EXPECT_EQ(RVP_TRACK_ADD(a, 0x41313031, &p, 1), 0) << "twice";
    EXPECT_EQ(RVP_TRACK_ADD(a, 7, nullptr, 1), 0);
    EXPECT_EQ(gRvpHeard, (std::vector<RvpHeard>{{a, RVP_MSG_TRACK_ADDED, 0x41313031, 250},
                                                 {a, RVP_MSG_TRACK_ADDED, 0x41313031 + 100, 100}}));
    EXPECT_EQ(RVP_WORLD_ATOMS(a, 0x41313031), (std::vector<RVP_ATOM>{{0, 200}})) << "clamped; the message has 250";
    EXPECT_EQ(RVP_WORLD_TRACK_IDS(a), (std::vector<uint32_t>{0x41313031 + 100, 0x41313031})) << "newest first";
    EXPECT_EQ(RVP_TRACK_GET_NEXT(a, 99), 0u);
    EXPECT_EQ(RVP_TRACK_GET_NEXT(c, 0), 0u);

    // Set properties.
    uint32_t v = 0;
    ASSERT_EQ(RVP_GET_PROPERTY(a, RVP_SP_STATE, &v), 1);
    EXPECT_EQ(v, uint32_t(RVP_STATE_STOPPED));
    ASSERT_EQ(RVP_GET_PROPERTY(c, RVP_SP_LENGTH, &v), 1);
    EXPECT_EQ(v, 1u) << "at least 1";
    // Length is the frame of the last point, not a number of frames: a point at 1234 gives 1234.
    // Set c has no tracks and answers the lower bound 1.
    ASSERT_EQ(RVP_TRACK_SET_VAL(a, 0x41313031, 1234, 5), 1);
    ASSERT_EQ(RVP_GET_PROPERTY(a, RVP_SP_LENGTH, &v), 1);
    EXPECT_EQ(v, 1234u);
    EXPECT_EQ(RVP_GET_PROPERTY(a, 9, &v), 0);
    EXPECT_EQ(RVP_GET_PROPERTY(a, RVP_SP_STATE, nullptr), 0);
    const uint8_t on = 1;
    EXPECT_EQ(RVP_SET_PROPERTY(c, RVP_SP_ARMED, &on), 1) << "no track: still 1";
    EXPECT_EQ(RVP_SET_PROPERTY(a, RVP_SP_STATE, &on), 0);
    // Arming through the set reaches its tracks, as the read of one track's own flag below shows.
    // That flag can then be cleared for the one track.
    ASSERT_EQ(RVP_SET_PROPERTY(a, RVP_SP_ARMED, &on), 1);

    // Track properties.
    uint8_t armed = 0;
    ASSERT_EQ(RVP_TRACK_GET_PROPERTY(a, 0x41313031, RVP_TP_ARMED, &armed), 1);
    EXPECT_EQ(armed, 1);
    const uint8_t off = 0;
    ASSERT_EQ(RVP_TRACK_SET_PROPERTY(a, 0x41313031, RVP_TP_ARMED, &off), 1);
    ASSERT_EQ(RVP_TRACK_GET_PROPERTY(a, 0x41313031, RVP_TP_ARMED, &armed), 1);
    EXPECT_EQ(armed, 0);
    const uint16_t colour[3] = {0xFFFF, 0x8000, 7};
    ASSERT_EQ(RVP_TRACK_SET_PROPERTY(a, 0x41313031, RVP_TP_COLOUR, colour), 1);
    EXPECT_EQ(RVP_TRACK_SET_PROPERTY(a, 0x41313031, RVP_TP_MINIMUM, colour), 0) << "not settable";
    RVP_TRACK_PROPERTIES got{};
    ASSERT_EQ(RVP_TRACK_GET_PROPERTY(a, 0x41313031, RVP_TP_PROPERTIES, &got), 1);
    const RVP_TRACK_PROPERTIES want = {0, 200, 0xFFFF, 0x8000, 7, {0xAB, 0xCD}};
    // Comparing the raw bytes also covers the two reserved bytes, which must come back as given in
    // p, and shows that setting the colour left the range alone.
    EXPECT_EQ(memcmp(&got, &want, sizeof got), 0) << "reserved bytes kept";
    float f = 0;
    ASSERT_EQ(RVP_TRACK_GET_PROPERTY(a, 0x41313031, RVP_TP_MAXIMUM, &f), 1);
    EXPECT_EQ(f, 200.0f);
    uint32_t last = 0;
    ASSERT_EQ(RVP_TRACK_GET_PROPERTY(a, 0x41313031, RVP_TP_LAST_FRAME, &last), 1);
    EXPECT_EQ(last, 1234u);
    EXPECT_EQ(RVP_TRACK_GET_PROPERTY(a, 0x41313031, 6, &last), 0);
    EXPECT_EQ(RVP_TRACK_GET_PROPERTY(a, 0x41313031, RVP_TP_ARMED, nullptr), 0);

    // An empty point list answers no value and no last frame (mended).
    _RVP_TRACK_TAKE_ATOMS(_RVP_TRACK_FIND(_RVP_SET_ANY(a), 0x41313031 + 100), nullptr, 0);
    EXPECT_EQ(RVP_TRACK_GET_VAL(a, 0x41313031 + 100, 0, &f), 0);
    EXPECT_EQ(RVP_TRACK_GET_PROPERTY(a, 0x41313031 + 100, RVP_TP_LAST_FRAME, &last), 0);
    // Starting at 9 proves that the call writes the count back as 0 and does not merely return
    // null.
    uint32_t n = 9;
    EXPECT_EQ(RVP_TRACK_GET_ATOMS(a, 0x41313031 + 100, &n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(RVP_TRACK_SET_VAL(a, 0x41313031 + 100, 10, 4), 1) << "a point can be set again";

    // Closing: message 6 for each track, then 2.
    gRvpHeard.clear();
    // One track is removed by hand first, so the close reports message 6 for the remaining track
    // alone. A second remove or close of the same id answers 0.
    ASSERT_EQ(RVP_TRACK_REMOVE(a, 0x41313031), 1);
    EXPECT_EQ(RVP_TRACK_REMOVE(a, 0x41313031), 0);
    ASSERT_EQ(RVP_CLOSE(a), 1);
    EXPECT_EQ(RVP_CLOSE(a), 0);
    EXPECT_EQ(gRvpHeard, (std::vector<RvpHeard>{{a, RVP_MSG_TRACK_REMOVED, 0x41313031, 0},
                                                 {a, RVP_MSG_TRACK_REMOVED, 0x41313031 + 100, 0},
                                                 {a, RVP_MSG_CLOSING, 0, 0}}));
    EXPECT_EQ(RVP_TRACK_GET_VAL(a, 0x41313031 + 100, 0, &f), 0);
}

// The shared one-frame interval: made by the first set, ended by the last
// set's close.
TEST(RvpSets, TheSharedIntervalLivesWithTheSets)
{
    // A record marked for removal can still be linked in the list, so it is left out of the count.
    // Comparing with the number found at the start keeps intervals that belong to others from
    // disturbing the test.
    const auto live = [] {
        size_t n = 0;
        for (CP_ASYNC_REC *r = gASYNCS; r; r = r->next)
            if (r->kind == CP_ASYNC_INTERVAL && !r->remove) n++;
        return n;
    };
    const size_t before = live();
    gRvpHeard.clear();
    const uint32_t a = RVP_NEW(0, RVP_WORLD_HOOK, 77);
    EXPECT_EQ(gRvpHeard, (std::vector<RvpHeard>{{a, RVP_MSG_OPENED, 0, 0}}));
    EXPECT_EQ(live(), before + 1);
    const uint32_t b = RVP_NEW(0, nullptr, 0);
    EXPECT_EQ(live(), before + 1) << "one interval for all sets";
    RVP_CLOSE(a);
    EXPECT_EQ(live(), before + 1);
    RVP_CLOSE(b);
    EXPECT_EQ(live(), before);
    // The asynchronous records are served once while no set exists, so the next set has to make
    // its interval anew after the old one was ended.
    _CP_ASYNC_TASKS();
    const uint32_t c = RVP_NEW(0, nullptr, 0);
    EXPECT_EQ(live(), before + 1) << "and made again";
    RVP_CLOSE(c);
}

}  // namespace
