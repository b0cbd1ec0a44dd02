/*
 * rvprec_test.cpp -- the transport of a value-point track set and live
 * recording, on a clock the test moves frame by frame: punch-in, flat
 * segments and ramps, the messages while playing and recording, stop and
 * locate.
 */
#include <functional>

#include "core/smpte.h"
#include "routers/rvp_world.h"

namespace {

// The one time source of these tests: testClock hands it out and RvpTransport::frames moves it.
// Nothing else advances it, so a test decides exactly which frame a recorded value falls on.
CPT sNow;
uint32_t testClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = sNow;
    return 0;
}

// SetUp puts the frame rate and the test clock in place before it makes the set, so the shared
// interval starts on test time. TearDown goes the other way round: the sets and their interval go
// first, then the normal clock comes back.
struct RvpTransport : ::testing::Test {
    uint32_t set = 0;
    void SetUp() override
    {
        SMPTE_SET_FORMAT(SMPTE_F_25);
        sNow = CPT{10, 0, 0, 0, 150000};
        CP_ASYNC_CLOCK_SET_SOURCE(testClock, 0);
        set = RVP_NEW(0, RVP_WORLD_HOOK, 0);
        ASSERT_NE(set, 0u);
    }
    void TearDown() override
    {
        RVP_WORLD_CLOSE_ALL();
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
    }
    // Frames pass one at a time, the shared interval serving each.
    static void frames(uint32_t n)
    {
        // The records are served after each single frame. Moving the clock by n at once would give
        // the interval one pass instead of n, and the tests that count messages per frame would
        // fail.
        for (uint32_t i = 0; i < n; i++) {
            CPT_ADD_FRAMES(&sNow, 1);
            _CP_ASYNC_TASKS();
        }
    }
    // Arming is a property of an existing track, so the track is made first. RVP_WORLD_TRACK
    // itself leaves a track unarmed, which other tests use for the tracks that must not record.
    void armed(uint32_t track, const std::vector<RVP_ATOM> &atoms)
    {
        RVP_WORLD_TRACK(set, track, atoms);
        const uint8_t on = 1;
        ASSERT_EQ(RVP_TRACK_SET_PROPERTY(set, track, RVP_TP_ARMED, &on), 1);
    }
    std::vector<RvpHeard> heard(uint32_t message) const
    {
        std::vector<RvpHeard> out;
        for (const RvpHeard &h : gRvpHeard)
            if (h.message == message) out.push_back(h);
        return out;
    }
};

// Each row: the points before, what the fader does (frames passing and
// values recorded), the points left.
TEST_F(RvpTransport, RecordingWritesFlatSegmentsAndRamps)
{
    using Step = std::function<void(uint32_t set)>;
    const auto wait = [](uint32_t n) { return Step([=](uint32_t) { frames(n); }); };
    const auto rec = [](float v) {
        return Step([=](uint32_t s) { EXPECT_EQ(RVP_TRACK_RECORD_VAL(s, 1, v), 1) << "value " << v; });
    };
    struct Case {
        const char *what;
        std::vector<RVP_ATOM> given;
        std::vector<Step> steps;
        std::vector<RVP_ATOM> after;
    };
    // A punch at frame 10 fixes the old curve at 9, so the shape before it stays: on the rise from
    // 0 to 200 over 20 frames that point is 90. Where the curve already has the recorded value, or
    // at frame 0, there is no such point. The end of a flat segment runs one frame behind the
    // clock: after 10 + 1 + 4 frames it stands at 14. A new value at 15 therefore leaves 50 at 14
    // and ramps to 80 at 15.
    const Case cases[] = {
        {"a steady fader: one flat segment whose end follows the frames",
         {{0, 100}},
         {wait(10), rec(50), wait(1), rec(50), wait(4)},
         {{0, 100}, {9, 100}, {10, 50}, {14, 50}}},
        {"a value one frame after the punch: set at once, no flat part",
         {{0, 100}},
         {wait(10), rec(50), wait(1), rec(80)},
         {{0, 100}, {9, 100}, {10, 50}, {11, 80}}},
        {"a later value: flat, then a ramp to it",
         {{0, 100}},
         {wait(10), rec(50), wait(5), rec(80), wait(2)},
         {{0, 100}, {9, 100}, {10, 50}, {13, 50}, {14, 50}, {15, 80}, {16, 80}}},
        {"the shape before the punch stays", {{0, 0}, {20, 200}}, {wait(10), rec(0)}, {{0, 0}, {9, 90}, {10, 0}, {20, 200}}},
        {"the same value as the curve needs no point before", {{0, 100}}, {wait(10), rec(100)}, {{0, 100}, {10, 100}}},
        {"punching in at frame 0 leaves no earlier points", {{0, 100}, {50, 0}}, {rec(30)}, {{0, 30}, {50, 0}}},
        {"the same value twice in one frame", {{0, 100}}, {wait(3), rec(20), rec(20)}, {{0, 100}, {2, 100}, {3, 20}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs a fresh, stopped set whose transport begins at 0, and the recording steps
        // address track 1 by number, so the old set with its track 1 goes first.
        RVP_WORLD_CLOSE_ALL();
        set = RVP_NEW(0, RVP_WORLD_HOOK, 0);
        armed(1, c.given);
        ASSERT_EQ(RVP_TRANSPORT(set, RVP_TRANSPORT_RECORD, 0), 1);
        for (const Step &s : c.steps) s(set);
        EXPECT_EQ(RVP_WORLD_ATOMS(set, 1), c.after);
    }
}

TEST_F(RvpTransport, RecordingNeedsARecordingSetAndAnArmedTrack)
{
    const std::vector<RVP_ATOM> points{{0, 100}, {40, 0}};
    armed(1, points);
    RVP_WORLD_TRACK(set, 2, points);   // not armed
    EXPECT_EQ(RVP_TRACK_RECORD_VAL(set, 1, 50), 0);   // stopped
    ASSERT_EQ(RVP_TRANSPORT(set, RVP_TRANSPORT_PLAY, 0), 1);
    frames(3);
    EXPECT_EQ(RVP_TRACK_RECORD_VAL(set, 1, 50), 0);   // playing
    // Recording cannot be entered from play; the set has to be stopped first. Locate is refused in
    // the same way further down, while the set is recording.
    EXPECT_EQ(RVP_TRANSPORT(set, RVP_TRANSPORT_RECORD, 0), 0);
    ASSERT_EQ(RVP_TRANSPORT(set, RVP_TRANSPORT_STOP, 0), 1);
    ASSERT_EQ(RVP_TRANSPORT(set, RVP_TRANSPORT_RECORD, 0), 1);
    frames(3);
    EXPECT_EQ(RVP_TRACK_RECORD_VAL(set, 2, 50), 0);
    EXPECT_EQ(RVP_TRACK_RECORD_VAL(set, 9, 50), 0);
    EXPECT_EQ(RVP_WORLD_ATOMS(set, 1), points);
    EXPECT_EQ(RVP_WORLD_ATOMS(set, 2), points);
    EXPECT_EQ(RVP_TRANSPORT(set, 4, 0), 0);
    EXPECT_EQ(RVP_TRANSPORT(set, RVP_TRANSPORT_LOCATE, 5), 0);
    // Set ids count upwards, so set + 1 has not been handed out yet and names no set.
    EXPECT_EQ(RVP_TRANSPORT(set + 1, RVP_TRANSPORT_STOP, 0), 0);
}

TEST_F(RvpTransport, PlayReportsEveryTrackAtStartThenOnlyChanges)
{
    RVP_WORLD_TRACK(set, 1, {{0, 0}, {100, 100}});
    RVP_WORLD_TRACK(set, 2, {{0, 50}});
    gRvpHeard.clear();
    ASSERT_EQ(RVP_TRANSPORT(set, RVP_TRANSPORT_PLAY, 0), 1);
    // The start reports tracks in walking order, newest first, so 2 comes before 1. After that
    // track 2 stays silent because it is flat, while track 1 rises by 1 each frame.
    EXPECT_EQ(heard(RVP_MSG_VALUE_PLAYED),
              (std::vector<RvpHeard>{{set, RVP_MSG_VALUE_PLAYED, 2, 50}, {set, RVP_MSG_VALUE_PLAYED, 1, 0}}));
    gRvpHeard.clear();
    frames(3);
    EXPECT_EQ(gRvpHeard, (std::vector<RvpHeard>{{set, RVP_MSG_VALUE_PLAYED, 1, 1},
                                                {set, RVP_MSG_VALUE_PLAYED, 1, 2},
                                                {set, RVP_MSG_VALUE_PLAYED, 1, 3}}));

    // Stop clears the start frame: a locate starts the next play there,
    // else play starts from 0.
    ASSERT_EQ(RVP_TRANSPORT(set, RVP_TRANSPORT_STOP, 0), 1);
    gRvpHeard.clear();
    ASSERT_EQ(RVP_TRANSPORT(set, RVP_TRANSPORT_LOCATE, 40), 1);
    ASSERT_EQ(RVP_TRANSPORT(set, RVP_TRANSPORT_PLAY, 0), 1);
    frames(1);
    ASSERT_EQ(RVP_TRANSPORT(set, RVP_TRANSPORT_STOP, 0), 1);
    ASSERT_EQ(RVP_TRANSPORT(set, RVP_TRANSPORT_PLAY, 0), 1);
    // In order: the locate reports both tracks at 40, the play reports them again, one frame
    // brings 41, and the last play starts from 0 because the stop dropped the located frame.
    EXPECT_EQ(heard(RVP_MSG_VALUE_PLAYED), (std::vector<RvpHeard>{{set, RVP_MSG_VALUE_PLAYED, 2, 50},
                                                                  {set, RVP_MSG_VALUE_PLAYED, 1, 40},
                                                                  {set, RVP_MSG_VALUE_PLAYED, 2, 50},
                                                                  {set, RVP_MSG_VALUE_PLAYED, 1, 40},
                                                                  {set, RVP_MSG_VALUE_PLAYED, 1, 41},
                                                                  {set, RVP_MSG_VALUE_PLAYED, 2, 50},
                                                                  {set, RVP_MSG_VALUE_PLAYED, 1, 0}}));
}

TEST_F(RvpTransport, RecordingReportsOtherTracksAndOneChangePerFrame)
{
    armed(1, {{0, 100}});
    RVP_WORLD_TRACK(set, 2, {{0, 0}, {100, 100}});   // a ramp, not armed
    RVP_WORLD_TRACK(set, 3, {{0, 70}});               // flat, not armed
    ASSERT_EQ(RVP_TRANSPORT(set, RVP_TRANSPORT_RECORD, 0), 1);
    frames(2);
    // Giving each of the three tracks its points sent one message 7. The two recorded frames added
    // none, since no value has been punched in yet.
    EXPECT_EQ(RVP_WORLD_HEARD(RVP_MSG_ATOMS_CHANGED), 3u) << "only the tracks made so far";
    ASSERT_EQ(RVP_TRACK_RECORD_VAL(set, 1, 60), 1);
    gRvpHeard.clear();
    frames(3);
    // While the segment on track 1 grows, every frame sends one message 7, after the live value of
    // the moving track 2. The flat track 3 and the recorded track 1 send no live values.
    EXPECT_EQ(gRvpHeard, (std::vector<RvpHeard>{{set, RVP_MSG_VALUE_LIVE, 2, 3},
                                                {set, RVP_MSG_ATOMS_CHANGED, 0, 0},
                                                {set, RVP_MSG_VALUE_LIVE, 2, 4},
                                                {set, RVP_MSG_ATOMS_CHANGED, 0, 0},
                                                {set, RVP_MSG_VALUE_LIVE, 2, 5},
                                                {set, RVP_MSG_ATOMS_CHANGED, 0, 0}}));

    // Punched out, the segment stays and stops growing; no more message 7.
    ASSERT_EQ(RVP_TRACK_RECORD_PUNCH_OUT(set, 1, 0), 1);
    gRvpHeard.clear();
    frames(2);
    EXPECT_EQ(RVP_WORLD_HEARD(RVP_MSG_ATOMS_CHANGED), 0u);
    // The punch was at frame 2 and the clock stood at 5 on punching out, so the segment ends at 4
    // and the two further frames do not extend it.
    EXPECT_EQ(RVP_WORLD_ATOMS(set, 1), (std::vector<RVP_ATOM>{{0, 100}, {1, 100}, {2, 60}, {4, 60}}));
    EXPECT_EQ(RVP_TRACK_RECORD_PUNCH_OUT(set, 9, 0), 0);
    // With 1 as the last argument the call answers 1 even for a track that does not exist; with 0
    // it fails.
    EXPECT_EQ(RVP_TRACK_RECORD_PUNCH_OUT(set, 9, 1), 1);
}

}  // namespace
