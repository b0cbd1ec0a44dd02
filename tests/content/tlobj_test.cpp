// The timeline object on local content and resource bases: the order of
// its events while it loads, the track order, the range queries against a
// scan of every content, the folding of change notices into one deferred
// event, the timeline record's own data, tracks that go while their
// cursors mount and the clip events of the bus.
#include <algorithm>
#include <cstring>

#include "app/imc.h"
#include "content_world.h"
#include "core/byteorder.h"
#include "core/memory.h"

namespace tlobj_test {

// The ids are grouped by kind to keep failures readable: 0x72xx are tracks, 0x73xx sources, 0x74xx
// contents and 0xC0xx components. kNoComponent is never added to the base, so a track that names
// it has a missing component.
constexpr uint32_t kTimeline = 0x7100;
constexpr uint32_t kVideo = 0xC001, kAudio = 0xC002, kTitles = 0xC003, kNoComponent = 0xC0FF;

// The helpers read sHeard, the one list into which the recording hook puts the events of every
// object it is hooked to. Tests clear it before a step so that the counts and positions belong to
// that step alone.
struct Timeline : ContentWorld {
    // Count of an event heard.
    static size_t heard(uint32_t event)
    {
        return size_t(std::count_if(sHeard.begin(), sHeard.end(), [&](const HeardEvent &h) { return h.event == event; }));
    }
    static const HeardEvent *last(uint32_t event)
    {
        // The search runs from the newest event back. The pointer goes into sHeard itself, so it
        // must not be used after the list is cleared or has grown; null means the event was not
        // heard.
        for (auto it = sHeard.rbegin(); it != sHeard.rend(); ++it)
            if (it->event == event) return &*it;
        return nullptr;
    }
    // Track 0x7201 on video with contents A [0, 100), B [100, 250), C [300, 400),
    // written out of start order; their sources on clips 0xA1, 0xA2, 0xA3.
    void threeContents()
    {
        addTimeline(kTimeline);
        addComponent(kVideo, "Video 1", 1);
        addTrack(0x7201, kTimeline, kVideo);
        for (uint32_t k = 1; k <= 3; k++) addSource(0x7300 + k, 0xA0 + k);
        // The sixth value of a row is its group: A and C share 9 and B has 0, which the grouped
        // query relies on. The k-th source is 0x7300 + k on clip 0xA0 + k, so content B leads
        // through 0x7302 to clip 0xA2.
        addContents({{0x7403, 0x7201, 0x7303, 300, 100, 9, "C"},
                     {0x7401, 0x7201, 0x7301, 0, 100, 9, "A"},
                     {0x7402, 0x7201, 0x7302, 100, 150, 0, "B"}});
    }
    static std::vector<uint32_t> ids(const ContentData *d, uint16_t n)
    {
        // With n at 0 the pointer is not touched, so a null answer gives an empty list.
        std::vector<uint32_t> out;
        for (uint16_t i = 0; i < n; i++) out.push_back(d[i].contentId);
        return out;
    }
};

uint32_t sAddedLate;
uint32_t lateHook(uint32_t, uint32_t event, void *data, void *, uintptr_t)
{
    // A hook is a plain function pointer and can capture nothing, so what it heard goes through
    // sAddedLate.
    if (event == KELD_COM_TL_EV_LOADED && data) sAddedLate = static_cast<TimelineInfo *>(data)->recordId;
    return KELD_COM_TL_ANSWER_GO_ON;
}

// Each row: what the base holds, how the first hook answers event 1, and
// the events heard; the object loads exactly when event 6 is among them.
TEST_F(Timeline, LoadsInOrderOfItsNotices)
{
    struct Case {
        const char *what;
        bool record;
        int tracks;
        uint32_t answerToRead;
        std::vector<uint32_t> expected;   // 3 and 4 of each track in any interleaving
    };
    const Case cases[] = {
        {"two tracks", true, 2, 1, {1, 3, 4, 3, 4, 6, 16}},
        {"no tracks: loaded at once, no order", true, 0, 1, {1, 6}},
        {"no record: nothing", false, 0, 1, {}},
        {"a hook gives up at the read", true, 2, KELD_COM_TL_ANSWER_GIVE_UP, {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs bases of its own, so the fixture is taken down and set up by hand inside
        // the one test. The last row's world is left for the framework's own TearDown.
        TearDown();
        SetUp();
        if (c.record) addTimeline(kTimeline);
        addComponent(kVideo, "Video 1", 1);
        for (int k = 0; k < c.tracks; k++) addTrack(0x7201 + k, kTimeline, kVideo);
        sAnswers = {{KELD_COM_TL_EV_READ, c.answerToRead}};
        const uint32_t id = openLoaded(kTimeline);
        std::vector<uint32_t> got = events();
        // Per track its component comes before its loaded event.
        for (int k = 0; k < c.tracks && c.answerToRead == 1; k++) {
            // The sort below loses the order within a track, so it is checked here first, on the
            // events that carry this track's id.
            std::vector<uint32_t> mine;
            for (const HeardEvent &h : sHeard)
                if (h.value == 0x7201u + k && (h.event == 3 || h.event == 4)) mine.push_back(h.event);
            EXPECT_EQ(mine, (std::vector<uint32_t>{3, 4})) << "track " << k;
        }
        std::vector<uint32_t> want = c.expected;
        // The first event and the last two keep their places and only the middle is sorted: 1, 3,
        // 4, 3, 4, 6, 16 becomes 1, 3, 3, 4, 4, 6, 16. The size checks keep the iterators in range
        // for short lists; 1, 6 leaves just the 6 to sort, and an empty list nothing.
        std::sort(got.begin() + (got.empty() ? 0 : 1), got.end() - (got.size() > 2 ? 2 : 0));
        std::sort(want.begin() + (want.empty() ? 0 : 1), want.end() - (want.size() > 2 ? 2 : 0));
        EXPECT_EQ(got, want);
        // Starting at 9, a value no answer uses, shows that the call wrote the flag.
        uint8_t tracks = 9, contents = 9;
        const bool isLoaded = std::find(want.begin(), want.end(), 6u) != want.end();
        EXPECT_EQ(KELD_COM_TL_HAS_DATA(id, &tracks, &contents), isLoaded ? 1 : 0);
        if (isLoaded) {
            // The answer is a yes or no and not a count: two tracks also give 1.
            EXPECT_EQ(tracks, c.tracks ? 1 : 0);
        }
        TimelineInfo info{};
        ASSERT_EQ(KELD_COM_TL_INFO_GET(id, &info), 1) << "the object stays open";
        // Giving up at the read sets the record id to 0, while a record that does not exist leaves
        // the id the object was opened with.
        EXPECT_EQ(info.recordId, c.answerToRead == KELD_COM_TL_ANSWER_GIVE_UP ? 0u : kTimeline);
    }
}

TEST_F(Timeline, HooksInOrderOneAnsweringZeroHidesTheEventAndALateOneHearsTheLoad)
{
    addTimeline(kTimeline, "Evening news");
    const uint32_t id = openLoaded(kTimeline);
    // Later tests of this file rely on this and name their first object with a plain 2.
    EXPECT_EQ(id, 2u) << "the first id handed out";
    ASSERT_EQ(events(), (std::vector<uint32_t>{1, 6}));

    sAddedLate = 0;
    // The object has already loaded, so the event is delivered from inside this call and no pump
    // is needed before the check.
    ASSERT_EQ(KELD_COM_TL_HOOK_ADD(id, lateHook, 0), 1);
    EXPECT_EQ(sAddedLate, kTimeline) << "event 6 at once, with the info";
    EXPECT_EQ(KELD_COM_TL_HOOK_ADD(id, nullptr, 0), 0);

    // The recording hook answers 0 to event 17: the late hook, after it, never hears it.
    sHeard.clear();
    sAnswers = {{KELD_COM_TL_EV_RECORD_CHANGED, KELD_COM_TL_ANSWER_STOP}};
    // The late hook makes room for a second entry of RECORD, so that an event passed on to the
    // next entry would show up as a second 17 in sHeard.
    ASSERT_EQ(KELD_COM_TL_HOOK_REMOVE(id, lateHook), 1);
    ASSERT_EQ(KELD_COM_TL_HOOK_ADD(id, RECORD, 7), 1);   // a second entry of the same hook
    // Adding a hook to a loaded object sends it event 6 at once, so the list has to be cleared
    // again after the add.
    sHeard.clear();
    uint8_t name[64];
    // Names are stored with their length in the first byte, which is why the check below reads the
    // text from name + 1 and takes name[0] as its length.
    STR_C2P("Late news", name);
    change(KELD_COM_BASE_ID, KELD_COM_T_TIMELINE, kTimeline, KELD_COM_F_NAME, name, 0);
    pump();
    EXPECT_EQ(events(), (std::vector<uint32_t>{17})) << "one of the two entries only";
    TimelineInfo info{};
    KELD_COM_TL_INFO_GET(id, &info);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(info.name + 1), info.name[0]), "Late news");

    // Removing takes the first entry; the other stays and hears on.
    ASSERT_EQ(KELD_COM_TL_HOOK_REMOVE(id, RECORD), 1);
    sHeard.clear();
    sAnswers.clear();
    KELD_COM_TL_CLOSE(id);
    // Two entries would have recorded the closing twice; the single 2 shows that exactly one was
    // left.
    EXPECT_EQ(events(), (std::vector<uint32_t>{2}));
    EXPECT_EQ(KELD_COM_TL_HOOK_REMOVE(id, RECORD), 0) << "no object";
    EXPECT_EQ(_KELD_COM_TL_OBJECT_COUNT(), 0u);
}

TEST_F(Timeline, TracksSortByComponentNumberEqualOnesReversedAMissingOneLast)
{
    addTimeline(kTimeline);
    // Video and Titles share number 3 to force a tie, and Audio has the lowest number although its
    // track is neither the first nor the last added.
    addComponent(kVideo, "Video 1", 3);
    addComponent(kAudio, "Audio 1", 1, CP_FOURCC("soun"));
    addComponent(kTitles, "Titles", 3);
    addTrack(0x7201, kTimeline, kVideo);
    addTrack(0x7202, kTimeline, kAudio);
    addTrack(0x7203, kTimeline, kTitles);
    addTrack(0x7204, kTimeline, kNoComponent);
    openLoaded(kTimeline);
    // Listed newest first (0x7204, 0x7203, 0x7202, 0x7201): by number 1, then
    // the 3s in the reverse of that order, then the missing one.
    const HeardEvent *order = last(KELD_COM_TL_EV_TRACK_ORDER);
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->order, (std::vector<uint32_t>{0x7202, 0x7201, 0x7203, 0x7204}));
    // The order is told once for the whole load, not once for each track.
    EXPECT_EQ(heard(KELD_COM_TL_EV_TRACK_ORDER), 1u);

    std::vector<uint32_t> walked;
    TimelineTrackInfo info{};
    // An id of 0 asks for the first track, a track's id for the one after it, and an answer of 0
    // ends the walk.
    for (uint32_t t = KELD_COM_TL_TRACK_GET_NEXT_BY_ID(2, 0, &info); t;
         t = KELD_COM_TL_TRACK_GET_NEXT_BY_ID(2, t, &info))
        walked.push_back(t);
    EXPECT_EQ(walked, order->order);
    EXPECT_EQ(info.componentId, KELD_COM_TL_MISSING_ID);
    EXPECT_EQ(info.flavour, KELD_COM_TL_MISSING_FLAVOUR);
    EXPECT_EQ(info.number, KELD_COM_TL_NO_NUMBER);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(info.name + 1), info.name[0]), "Undefined");
    ASSERT_EQ(KELD_COM_TL_TRACK_GET_NEXT_BY_ID(2, 0, &info), 0x7202u);
    EXPECT_EQ(info.componentId, kAudio);
    EXPECT_EQ(info.flavour, CP_FOURCC("soun"));
    EXPECT_EQ(info.channels, 2u);
    EXPECT_EQ(info.colour[5], 6);
    // An id that is not in the list ends the walk; it does not start again at the first track.
    EXPECT_EQ(KELD_COM_TL_TRACK_GET_NEXT_BY_ID(2, 0x9999, &info), 0u);
    EXPECT_EQ(KELD_COM_TL_TRACK_GET_NEXT_BY_ID(3, 0, &info), 0u) << "no object 3";
}

// Contents A [0, 100), B [100, 250), C [300, 400); each row also against the scan.
TEST_F(Timeline, RangeQueriesTakeTheLaterContentAtABoundaryAndTouchingOnes)
{
    threeContents();
    const uint32_t id = openLoaded(kTimeline);
    uint8_t tracks = 0, contents = 0;
    ASSERT_EQ(KELD_COM_TL_HAS_DATA(id, &tracks, &contents), 1);
    EXPECT_EQ(contents, 1);
    constexpr uint32_t A = 0x7401, B = 0x7402, C = 0x7403;
    struct Case {
        const char *what;
        uint32_t from;
        int32_t to;   // -1: a position only
        std::vector<uint32_t> found;
    };
    // A position belongs to a content from its start up to, but not including, its end: 99 finds A
    // and 100 finds B. A range also takes contents it merely touches: 250 to 300 finds B, which
    // ends at 250, and C, which starts at 300.
    const Case cases[] = {
        {"a position on a boundary: the later content", 100, -1, {B}},
        {"a position in the first", 0, -1, {A}},
        {"the last frame of one", 99, -1, {A}},
        {"a position in a gap", 250, -1, {}},
        {"a position after all", 400, -1, {}},
        {"a range ending at a start includes it", 250, 300, {B, C}},
        {"a range inside one", 120, 130, {B}},
        {"a range over everything, in start order", 0, 1000, {A, B, C}},
        {"a range after everything", 401, 500, {}},
        {"a range of one frame at an end touches it", 400, 400, {C}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A position-only row has -1 here, which would turn into a huge frame number if converted
        // as it stands. The value made from 0 instead goes unused, since such a row passes null
        // for the end.
        const CPT from = at(c.from), to = at(uint32_t(std::max(c.to, 0)));
        ContentData *d = nullptr, *scan = nullptr;
        // The counts start at 99 so that a query that finds nothing must really write its 0.
        uint16_t n = 99, ns = 99;
        ASSERT_EQ(KELD_COM_TL_TRACK_CONTENT_GET_DATA(id, 0x7201, &from, c.to < 0 ? nullptr : &to, &d, &n), 1);
        EXPECT_EQ(ids(d, n), c.found);
        // The scan looks at every content and serves as the reference: a fault in the faster
        // search shows as a difference between the two answers.
        ASSERT_EQ(_KELD_COM_TL_TRACK_CONTENT_GET_DATA_LINEAR(id, 0x7201, &from, c.to < 0 ? nullptr : &to, &scan, &ns),
                  1);
        EXPECT_EQ(ids(scan, ns), c.found) << "the scan";
        // The two arrays are compared byte for byte, so the queries must agree on every field and
        // not just on the ids. When nothing is found there may be no array to compare.
        if (n && ns) {
            EXPECT_EQ(memcmp(d, scan, n * sizeof *d), 0);
        }
        // Disposing takes the address of the pointer and sets it to null, which is what makes a
        // second call harmless.
        KELD_COM_TL_CONTENT_DISPOSE_DATA(&d);
        KELD_COM_TL_CONTENT_DISPOSE_DATA(&scan);
        EXPECT_EQ(d, nullptr);
    }
    // Neighbours in time, free ranges.
    const CPT p100 = at(100), p260 = at(260), p0 = at(0), p500 = at(500), p250 = at(250), p300 = at(300);
    // At 100 both neighbours touch the position: A, which ends there, counts as the previous one
    // and B, which starts there, as the next.
    EXPECT_EQ(KELD_COM_TL_CONTENT_FIND_PREVIOUS_IN_TIME(id, 0x7201, &p100), A);
    EXPECT_EQ(KELD_COM_TL_CONTENT_FIND_PREVIOUS_IN_TIME(id, 0x7201, &p0), 0u);
    EXPECT_EQ(KELD_COM_TL_CONTENT_FIND_NEXT_IN_TIME(id, 0x7201, &p100), B) << "A ends at 100";
    EXPECT_EQ(KELD_COM_TL_CONTENT_FIND_NEXT_IN_TIME(id, 0x7201, &p260), C);
    EXPECT_EQ(KELD_COM_TL_CONTENT_FIND_NEXT_IN_TIME(id, 0x7201, &p500), 0u);
    const uint32_t ignoreB[] = {B};
    // Free follows the same touching rule as the ranges, so 250 to 260 is taken by B's end alone.
    // The ignore list removes B from the question, as an edit needs that moves B itself.
    EXPECT_EQ(KELD_COM_TL_TRACK_IS_FREE(id, 0x7201, &p260, &p260, nullptr, 0), 1);
    EXPECT_EQ(KELD_COM_TL_TRACK_IS_FREE(id, 0x7201, &p250, &p260, nullptr, 0), 0) << "B ends at 250";
    EXPECT_EQ(KELD_COM_TL_TRACK_IS_FREE(id, 0x7201, &p250, &p260, ignoreB, 1), 1);
    EXPECT_EQ(KELD_COM_TL_TRACK_IS_FREE(id, 0x7201, &p250, &p300, ignoreB, 1), 0) << "C starts at 300";
    EXPECT_EQ(KELD_COM_TL_TRACK_IS_FREE(id, 0x9999, &p0, &p0, nullptr, 0), 0) << "no such track";

    // One content whole, its source's fields included; the group; a merge.
    ContentData a{};
    ASSERT_EQ(KELD_COM_TL_CONTENT_GET_DATA(id, 0x7201, A, &a), 1);
    EXPECT_EQ(a.sourceId, 0x7301u);
    EXPECT_EQ(a.trackId, 0x7201u);
    EXPECT_EQ(a.sourcePresent, 1);
    EXPECT_EQ(a.sourceClipId, 0xA1u);
    EXPECT_EQ(a.sourceTimelineId, 0u) << "not filled";
    EXPECT_EQ(CPD_TO_FRAMES(&a.sourceIn), 12u) << "whole frames of 12.75";
    EXPECT_EQ(CPD_TO_FRAMES(&a.duration), 100u);
    EXPECT_EQ(a.end.seconds, 4) << "100 frames at 25 per second";
    EXPECT_EQ(a.rate, 1.0f);
    // An unknown content is refused, and a still holds content A for the merge below.
    EXPECT_EQ(KELD_COM_TL_CONTENT_GET_DATA(id, 0x7201, 0x9999, &a), 0);
    ContentData *group = nullptr;
    uint16_t n = 0;
    ASSERT_EQ(KELD_COM_TL_CONTENT_GET_GROUPED(id, 9, &group, &n), 1);
    EXPECT_EQ(ids(group, n), (std::vector<uint32_t>{A, C}));
    ContentData *both = KELD_COM_TL_CONTENT_DATA_MERGE(group, n, &a, 1);
    ASSERT_NE(both, nullptr);
    // The merge puts the second list behind the first, neither sorting nor dropping the A that is
    // now there twice. The result is an array of its own, disposed separately from group.
    EXPECT_EQ(ids(both, 3), (std::vector<uint32_t>{A, C, A}));
    KELD_COM_TL_CONTENT_DISPOSE_DATA(&both);
    KELD_COM_TL_CONTENT_DISPOSE_DATA(&group);
    KELD_COM_TL_CONTENT_DISPOSE_DATA(&group);   // twice: nothing
}

TEST_F(Timeline, FiftyChangesWithinFiveFramesGiveOneDeferredEvent)
{
    threeContents();
    const uint32_t id = openLoaded(kTimeline);
    // Loading leaves a deferred event pending; it is let out first, so that it cannot be mistaken
    // for one caused by the changes below.
    advance(KELD_COM_TL_TIMER_FRAMES);   // the load's own deferred event
    sHeard.clear();
    for (uint32_t k = 0; k < 50; k++) {
        // The clock moves one frame at k = 9, 19, 29, 39 and 49, so five frames have passed since
        // the first change when the last one is made. That no deferred event is heard by then
        // shows that each change starts the wait anew.
        if (k % 10 == 9) advance(1);   // the clock moves, never 5 frames at a time
        changeWord(KELD_COM_T_TRACK, 0x7201, KELD_COM_F_FLAG, k);
        pump();
    }
    // The track's own event is not folded: each of the fifty changes is told at once.
    EXPECT_EQ(heard(KELD_COM_TL_EV_TRACK_FLAGS), 50u);
    EXPECT_EQ(heard(KELD_COM_TL_EV_CHANGED), 0u);
    advance(KELD_COM_TL_TIMER_FRAMES - 1);
    EXPECT_EQ(heard(KELD_COM_TL_EV_CHANGED), 0u) << "4 quiet frames";
    advance(1);
    EXPECT_EQ(heard(KELD_COM_TL_EV_CHANGED), 1u);
    // The timer fires once and does not repeat until something changes again.
    advance(100);
    EXPECT_EQ(heard(KELD_COM_TL_EV_CHANGED), 1u);
    TimelineTrackInfo info{};
    KELD_COM_TL_TRACK_GET_NEXT_BY_ID(id, 0, &info);
    EXPECT_EQ(info.flags, 49u);
    // A closing object's timer goes with it: nothing fires later.
    changeWord(KELD_COM_T_TRACK, 0x7201, KELD_COM_F_FLAG, 1);
    pump();
    KELD_COM_TL_CLOSE(id);
    sHeard.clear();
    advance(100);
    EXPECT_TRUE(sHeard.empty());
}

TEST_F(Timeline, ContentsFollowTheirTrackThroughInsertsMovesAndDeletes)
{
    threeContents();
    addComponent(kAudio, "Audio 1", 2);
    addTrack(0x7202, kTimeline, kAudio);
    const uint32_t id = openLoaded(kTimeline);
    sHeard.clear();
    // An insert lands sorted, with its source.
    addSource(0x7304, 0xA4);
    addContents({{0x7404, 0x7201, 0x7304, 260, 20, 0, "D"}});
    pump();
    const CPT from = at(0), to = at(1000);
    ContentData *d = nullptr;
    uint16_t n = 0;
    ASSERT_EQ(KELD_COM_TL_TRACK_CONTENT_GET_DATA(id, 0x7201, &from, &to, &d, &n), 1);
    // D starts at 260 and so lands between B at 100 and C at 300, although it was added last.
    EXPECT_EQ(ids(d, n), (std::vector<uint32_t>{0x7401, 0x7402, 0x7404, 0x7403}));
    EXPECT_EQ(d[2].sourcePresent, 1);
    KELD_COM_TL_CONTENT_DISPOSE_DATA(&d);
    EXPECT_EQ(heard(KELD_COM_TL_EV_CONTENTS), 1u);

    // B moves to the audio track: it leaves one and arrives on the other with its source.
    sHeard.clear();
    // Only the field that names the track is written; the object has to take this as a departure
    // from 0x7201 and an arrival on 0x7202.
    changeWord(KELD_COM_T_CONTENT, 0x7402, KELD_COM_F_TLTR, 0x7202);
    pump();
    // The departure is told before the arrival and carries the id of the track that was left.
    EXPECT_EQ(sHeard.front(), (HeardEvent{0, KELD_COM_TL_EV_CONTENT_LEFT, 0x7201, {}}));
    ContentData b{};
    EXPECT_EQ(KELD_COM_TL_CONTENT_GET_DATA(id, 0x7201, 0x7402, &b), 0);
    ASSERT_EQ(KELD_COM_TL_CONTENT_GET_DATA(id, 0x7202, 0x7402, &b), 1);
    EXPECT_EQ(b.sourcePresent, 1);
    EXPECT_EQ(b.sourceClipId, 0xA2u);

    // A moves later in time: re-sorted, told as a change.
    sHeard.clear();
    const CPD later = length(500);
    // A now covers 500 to 600 and sorts behind D at 260 and C at 300; B is no longer on this
    // track.
    change(KELD_COM_BASE_ID, KELD_COM_T_CONTENT, 0x7401, KELD_COM_F_OFFS, &later, sizeof later);
    pump();
    EXPECT_EQ(last(KELD_COM_TL_EV_CONTENT_CHANGED)->value, 0x7201u);
    ASSERT_EQ(KELD_COM_TL_TRACK_CONTENT_GET_DATA(id, 0x7201, &from, &to, &d, &n), 1);
    EXPECT_EQ(ids(d, n), (std::vector<uint32_t>{0x7404, 0x7403, 0x7401}));
    KELD_COM_TL_CONTENT_DISPOSE_DATA(&d);

    // The video track goes: its contents with it (the relation), the track with event 5.
    sHeard.clear();
    remove(KELD_COM_T_TRACK, 0x7201);
    pump();
    EXPECT_EQ(heard(KELD_COM_TL_EV_TRACK_REMOVED), 1u);
    EXPECT_EQ(last(KELD_COM_TL_EV_TRACK_REMOVED)->value, 0x7201u);
    // The walk also takes a null info when only the ids are wanted.
    EXPECT_EQ(KELD_COM_TL_TRACK_GET_NEXT_BY_ID(id, 0, nullptr), 0x7202u);
    EXPECT_EQ(KELD_COM_TL_TRACK_GET_NEXT_BY_ID(id, 0x7202, nullptr), 0u);

    // A track added once loaded: 3, 4, 16, the count untouched.
    sHeard.clear();
    addTrack(0x7203, kTimeline, kVideo);
    pump();
    EXPECT_EQ(events(), (std::vector<uint32_t>{3, 4, 16}));
    // The new track is on the component with number 1 and so sorts before the audio track with
    // number 2.
    EXPECT_EQ(last(KELD_COM_TL_EV_TRACK_ORDER)->order, (std::vector<uint32_t>{0x7203, 0x7202}));
}

TEST_F(Timeline, UserAndValuePointDataRespectTheirFields)
{
    addTimeline(kTimeline);
    const uint32_t id = openLoaded(kTimeline);
    struct Case {
        const char *what;
        uint32_t length;
        int32_t ok;
    };
    // The field begins with the length of the data, so the room for the data is the field's size
    // less that length. In the last row, adding 4 to 0xFFFFFFFF in 32 bits gives 3, which would
    // pass a check made on the sum.
    const Case cases[] = {
        {"empty", 0, 1},
        {"the field's room", KELD_COM_TL_PRFS_MAX - KELD_COM_TL_PRFS_LENGTH, 1},
        {"one byte over", KELD_COM_TL_PRFS_MAX - KELD_COM_TL_PRFS_LENGTH + 1, 0},
        {"a length that would wrap", 0xFFFFFFFFu, 0},
    };
    uint32_t kept = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A refused row has only 8 bytes behind its pointer whatever length it claims, so the call
        // has to refuse before it reads the data.
        std::vector<uint8_t> data(c.ok ? c.length : 8, 0);
        for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7 + 1);
        ASSERT_EQ(KELD_COM_TL_USER_DATA_SET(id, data.data(), c.length), c.ok);
        pump();
        if (c.ok) kept = c.length;
        uint8_t *got = nullptr;
        uint32_t n = 99;
        ASSERT_EQ(KELD_COM_TL_USER_DATA_GET(id, &got, &n), 1);
        EXPECT_EQ(n, kept) << "a refused write leaves the stored data";
        if (c.ok) {
            EXPECT_TRUE(std::equal(data.begin(), data.end(), got));
        }
        // The data handed out is the caller's to free, here and after the value points below.
        MEM_DISPOSE_PTR(&got);
        EXPECT_EQ(CORE_GET_BE32(stored(KELD_COM_T_TIMELINE, kTimeline, KELD_COM_F_PRFS).data()), kept);
    }
    // A stored length is checked against the field: beyond it nothing is copied.
    for (const auto &[length, ok] : {std::pair{1020u, 1}, {1021u, 0}, {5000u, 0}}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> raw(KELD_COM_TL_PRFS_MAX, 0xEE);
        CORE_PUT_BE32(raw.data(), length);
        change(KELD_COM_BASE_ID, KELD_COM_T_TIMELINE, kTimeline, KELD_COM_F_PRFS, raw.data(), uint32_t(raw.size()));
        pump();
        // The pointer starts as a value that is not null, so a refused read has to clear it for
        // the check below to hold.
        uint8_t *got = reinterpret_cast<uint8_t *>(1);
        uint32_t n = 99;
        EXPECT_EQ(KELD_COM_TL_USER_DATA_GET(id, &got, &n), ok);
        EXPECT_EQ(n, ok ? length : 0u);
        if (ok) {
            EXPECT_EQ(got[length - 1], 0xEE);
            MEM_DISPOSE_PTR(&got);
        } else {
            EXPECT_EQ(got, nullptr);
        }
    }

    // Value points: too large says so and stores nothing; one's own store is event 20, not 17.
    std::vector<uint8_t> points(KELD_COM_TL_DATS_MAX + 1, 0x5A);
    uint8_t tooLarge = 0;
    sHeard.clear();
    EXPECT_EQ(KELD_COM_TL_RVP_DATA_SET(id, points.data(), uint32_t(points.size()), &tooLarge), 0);
    EXPECT_EQ(tooLarge, 1);
    // The field's first byte is still 0, where a write would have left 0x5A.
    EXPECT_EQ(stored(KELD_COM_T_TIMELINE, kTimeline, KELD_COM_F_DATS)[0], 0);
    ASSERT_EQ(KELD_COM_TL_RVP_DATA_SET(id, points.data(), KELD_COM_TL_DATS_MAX, &tooLarge), 1);
    pump();
    // The flag was 1 from the refused call, so the accepted one must have reset it.
    EXPECT_EQ(tooLarge, 0);
    EXPECT_EQ(heard(KELD_COM_TL_EV_RVP_STORED), 1u);
    EXPECT_EQ(heard(KELD_COM_TL_EV_RECORD_CHANGED), 0u);
    uint8_t *rvp = nullptr;
    ASSERT_EQ(KELD_COM_TL_RVP_DATA_GET(id, &rvp), 1);
    EXPECT_EQ(rvp[KELD_COM_TL_DATS_MAX - 1], 0x5A);
    MEM_DISPOSE_PTR(&rvp);

    // The properties of no object: nothing to edit (the dialog's own test
    // edits an object's).
    EXPECT_EQ(KELD_COM_TL_PROPERTIES(id + 99), 0);
    EXPECT_EQ(KELD_COM_TL_USER_DATA_SET(99, "x", 1), 0) << "no object";
}

TEST_F(Timeline, AClipIdAHookSetsAtTheReadIsWrittenBack)
{
    addTimeline(kTimeline, "Flattened", 0);
    struct Setter {
        static uint32_t hook(uint32_t, uint32_t event, void *data, void *, uintptr_t)
        {
            // The hook gets the object's info to change in place. What it leaves in clipId is what
            // the object then stores in the record, which was made with clip 0.
            if (event == KELD_COM_TL_EV_READ) static_cast<TimelineInfo *>(data)->clipId = 0xC11Fu;
            return KELD_COM_TL_ANSWER_GO_ON;
        }
    };
    ASSERT_NE(KELD_COM_TL_OPEN(kTimeline, 0, 0, Setter::hook, 0), 0u);
    pump();
    const std::vector<uint8_t> clip = stored(KELD_COM_T_TIMELINE, kTimeline, KELD_COM_F_CLIP);
    ASSERT_EQ(clip.size(), 4u);
    uint32_t v;
    // The word is copied in the machine's own byte order, unlike the big-endian length at the head
    // of the user data.
    memcpy(&v, clip.data(), 4);
    EXPECT_EQ(v, 0xC11Fu);
}

// The track's cursors mount as a server answers, one table at a time.
TEST_F(Timeline, ATrackDeletedWhileItsCursorsMountGoesAtTheLastMountWithoutAQuery)
{
    addTimeline(kTimeline);
    addComponent(kVideo, "Video 1", 1);
    addTrack(0x7201, kTimeline, kVideo);
    addTrack(0x7202, kTimeline, kVideo);
    addContents({{0x7401, 0x7201, 0x7301, 0, 100}});
    // From here on a cursor waits until finishMounts names its table, so the test decides how far
    // the load has come. The tables are released in the order the object asks for them: timeline,
    // tracks, then each track's contents and sources.
    deferMounts();
    const uint32_t id = KELD_COM_TL_OPEN(kTimeline, 0, 0, RECORD, 0);
    ASSERT_NE(id, 0u);
    finishMounts(KELD_COM_T_TIMELINE);
    pump();
    finishMounts(KELD_COM_T_TRACK);
    pump();
    finishMounts(KELD_COM_T_CONTENT);   // the sources of both tracks still wait
    pump();
    // The open cursors are counted while both tracks still wait for their sources, to be compared
    // with the count after the last mount.
    const size_t cursors = [] {
        size_t k = 0;
        for (NTM_CURS *c = gCURSORS; c; c = c->next) k++;
        return k;
    }();
    remove(KELD_COM_T_TRACK, 0x7201);   // takes its content along
    pump();
    // The removal is told right away, although the track's cursors are still mounting and can only
    // go later.
    ASSERT_NE(last(KELD_COM_TL_EV_TRACK_REMOVED), nullptr);
    EXPECT_EQ(last(KELD_COM_TL_EV_TRACK_REMOVED)->value, 0x7201u);
    // Track 0x7202 has not loaded yet, so the removal of the other one must not complete the load.
    EXPECT_EQ(KELD_COM_TL_HAS_DATA(id, nullptr, nullptr), 0) << "still loading";
    sHeard.clear();
    finishMounts(KELD_COM_T_SOURCE);
    pump();
    // The deleted track's cursors went without a query; the other loaded the timeline.
    EXPECT_EQ(events(), (std::vector<uint32_t>{3, 4, 6, 16}));
    // No event after the removal may carry the deleted track's id.
    for (const HeardEvent &h : sHeard) EXPECT_NE(h.value, 0x7201u);
    size_t now = 0;
    for (NTM_CURS *c = gCURSORS; c; c = c->next) now++;
    EXPECT_EQ(now, cursors - 4) << "its three cursors, and the other track's component cursor (read once)";
    EXPECT_EQ(KELD_COM_TL_HAS_DATA(id, nullptr, nullptr), 1);
}

// A track's flags changed on the base while its cursors still mount keep
// the new value when the component is read at the last mount.
TEST_F(Timeline, AFlagChangeHeardWhileTheTrackLoadsOutlivesTheComponentsRead)
{
    addTimeline(kTimeline);
    addComponent(kVideo, "Video 1", 1);
    // The track starts with flags 1 and is changed to 0, so an old value put back by the later
    // read would show.
    addTrack(0x7201, kTimeline, kVideo, 1);
    deferMounts();
    const uint32_t id = KELD_COM_TL_OPEN(kTimeline, 0, 0, RECORD, 0);
    ASSERT_NE(id, 0u);
    finishMounts(KELD_COM_T_TIMELINE);
    pump();
    finishMounts(KELD_COM_T_TRACK);
    pump();
    // A track that is not there answers 0xFFFFFFFF, which cannot be taken for flags of 0.
    const auto flags = [&] {
        TimelineTrackInfo info{};
        return KELD_COM_TL_TRACK_GET_NEXT_BY_ID(id, 0, &info) == 0x7201 ? info.flags : 0xFFFFFFFFu;
    };
    ASSERT_EQ(flags(), 1u) << "the track is read";
    changeWord(KELD_COM_T_TRACK, 0x7201, KELD_COM_F_FLAG, 0);
    pump();
    EXPECT_EQ(flags(), 0u) << "the change is heard";
    // These are the track's last mounts, at which its component is read. That read may fill in the
    // component's values but must leave the flags heard in the meantime alone.
    finishMounts(KELD_COM_T_CONTENT);
    finishMounts(KELD_COM_T_SOURCE);
    pump();
    ASSERT_EQ(KELD_COM_TL_HAS_DATA(id, nullptr, nullptr), 1);
    EXPECT_EQ(flags(), 0u) << "the component's read kept it";
}

TEST_F(Timeline, ClipEventsReachTheObjectsThatUseTheClip)
{
    threeContents();
    // The second timeline has no contents and so uses no clip; it is there to show that an event
    // does not go to every open object.
    addTimeline(0x7101, "Other");
    const uint32_t uses = openLoaded(kTimeline);
    const uint32_t other = openLoaded(0x7101);
    struct Case {
        const char *what;
        uint32_t code;
        uint32_t clip;
        uint32_t size;
        size_t heard;
    };
    const Case cases[] = {
        {"proxy done for a used clip", KELDACM_EVENT_PROXY_DONE, 0xA2, 324, 1},
        {"next proxy for a used clip", KELDACM_EVENT_NEXT_PROXY, 0xA3, 324, 1},
        {"a clip nobody uses", KELDACM_EVENT_PROXY_DONE, 0xB0, 324, 0},
        {"under four bytes", KELDACM_EVENT_PROXY_DONE, 0xA2, 3, 0},
        {"another event", KELDACM_EVENT_MATERIAL_CHANGED, 0xA2, 324, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sHeard.clear();
        // The buffer has at least four bytes so that the clip id can be written even in the row
        // that announces 3; only the announced size is cut short.
        std::vector<uint8_t> payload(std::max<uint32_t>(c.size, 4), 0);
        CORE_PUT_BE32(payload.data(), c.clip);   // the wire's order
        // The events are checked without a pump, so the object must have passed them on by the
        // time the broadcast returns.
        KELDACM_IMC_BROADCAST_EVENT(c.code, payload.data(), c.size, KELDACM_IMC_EF_LOCAL);
        EXPECT_EQ(heard(KELD_COM_TL_EV_CLIP_CHANGED), c.heard);
        // In the rows that expect no event the list should be empty, and this loop then checks
        // nothing.
        for (const HeardEvent &h : sHeard) {
            EXPECT_EQ(h.objectId, uses);
            EXPECT_NE(h.objectId, other);
            EXPECT_EQ(h.value, c.clip);
        }
    }
}

TEST_F(Timeline, CallsNeedAnOpenObjectAndOpeningNeedsARecordId)
{
    EXPECT_EQ(KELD_COM_TL_OPEN(0, 0, 0, RECORD, 0), 0u);
    // 2 is the id the first successful open gets, so these calls use a number that is valid later
    // but has no object yet.
    EXPECT_EQ(KELD_COM_TL_HAS_DATA(2, nullptr, nullptr), 0);
    EXPECT_EQ(KELD_COM_TL_HOOK_ADD(2, RECORD, 0), 0);
    CPT p{};
    ContentData *d = nullptr;
    uint16_t n = 0;
    EXPECT_EQ(KELD_COM_TL_TRACK_CONTENT_GET_DATA(2, 1, &p, nullptr, &d, &n), 0);
    EXPECT_EQ(KELD_COM_TL_CONTENT_FIND_NEXT_IN_TIME(2, 1, &p), 0u);
    uint8_t *data = nullptr;
    EXPECT_EQ(KELD_COM_TL_RVP_DATA_GET(2, &data), 0);
    KELD_COM_TL_CLOSE(2);   // nothing to close
    // A timeline whose record is not read yet has no user data to write.
    addTimeline(kTimeline);
    // Opening gives an id before the record has been read; the pump below delivers the read, and
    // the same write then succeeds.
    const uint32_t id = KELD_COM_TL_OPEN(kTimeline, 0, 0, RECORD, 0);
    ASSERT_EQ(id, 2u);
    EXPECT_EQ(KELD_COM_TL_USER_DATA_SET(id, "x", 1), 0);
    pump();
    EXPECT_EQ(KELD_COM_TL_USER_DATA_SET(id, "x", 1), 1);
}

// A hook may close the object from inside any event while it loads: after
// the close (event 2 and a 5 for each track) nothing goes out, also not on
// later notices.
TEST_F(Timeline, AHookClosingTheObjectInsideAnEventEndsItCleanly)
{
    // The hook is a plain function and cannot capture the event to close at, so it takes it from a
    // static.
    static uint32_t sCloseAt;
    struct Closer {
        static uint32_t hook(uint32_t id, uint32_t event, void *data, void *extra, uintptr_t refcon)
        {
            // The event is recorded before the close, so it stands in the list ahead of the
            // closing event that the close sends from inside this hook.
            RECORD(id, event, data, extra, refcon);
            if (event == sCloseAt) KELD_COM_TL_CLOSE(id);
            return KELD_COM_TL_ANSWER_GO_ON;
        }
    };
    for (uint32_t event : {KELD_COM_TL_EV_READ, KELD_COM_TL_EV_TRACK_COMPONENT, KELD_COM_TL_EV_TRACK_LOADED,
                           KELD_COM_TL_EV_LOADED, KELD_COM_TL_EV_TRACK_ORDER, KELD_COM_TL_EV_CHANGED}) {
        SCOPED_TRACE(event);
        TearDown();
        SetUp();
        threeContents();
        // A second track leaves work undone when the hook closes at the first track's event: its
        // component and load would otherwise still be told.
        addTrack(0x7202, kTimeline, kVideo);
        sCloseAt = event;
        const uint32_t id = KELD_COM_TL_OPEN(kTimeline, 0, 0, Closer::hook, 0);
        ASSERT_NE(id, 0u);
        pump();
        // The deferred change comes only when its timer runs out, so the row that closes at that
        // event needs the clock moved.
        advance(KELD_COM_TL_TIMER_FRAMES);
        EXPECT_EQ(_KELD_COM_TL_OBJECT_COUNT(), 0u);
        const auto closing = std::find_if(sHeard.begin(), sHeard.end(),
                                          [](const HeardEvent &h) { return h.event == KELD_COM_TL_EV_CLOSING; });
        ASSERT_NE(closing, sHeard.end());
        for (auto h = closing + 1; h != sHeard.end(); ++h) EXPECT_EQ(h->event, KELD_COM_TL_EV_TRACK_REMOVED);
        // With two tracks the events 3 and 4 would be heard twice if the load went on after the
        // close.
        EXPECT_EQ(heard(event), 1u);
        const size_t before = sHeard.size();
        changeWord(KELD_COM_T_TRACK, 0x7201, KELD_COM_F_FLAG, 3);   // notices on cursors long gone
        pump();
        advance(KELD_COM_TL_TIMER_FRAMES);
        EXPECT_EQ(sHeard.size(), before);
    }
}

// An answer of many contents finds their sources through an index of the
// sources cursor made for it; one content alone looks the cursor through.
TEST_F(Timeline, ManyContentsCarryTheSameSourcesAsOneAtATime)
{
    addTimeline(kTimeline);
    addComponent(kVideo, "Video 1", 1);
    addTrack(0x7201, kTimeline, kVideo);
    std::vector<ContentRow> rows;
    for (uint32_t i = 0; i < 40; i++) {
        if (i != 17) addSource(0x7300 + i, 0xB000 + i);   // one source missing
        // 13 and 40 have no common factor, so i * 13 % 40 takes each value from 0 to 39 once,
        // starting 0, 13, 26, 39, 12. Content, source and start share that value, so the rows go
        // in out of order and yet each content can be predicted from its place in time.
        rows.push_back({0x7400 + (i * 13) % 40, 0x7201, 0x7300 + (i * 13) % 40, 10 * ((i * 13) % 40), 10});
    }
    addContents(rows);
    const uint32_t id = openLoaded(kTimeline);
    // The last content covers 390 to 400, so this range takes in all 40.
    const CPT from = at(0), to = at(400);
    ContentData *all = nullptr;
    uint16_t n = 0;
    ASSERT_EQ(KELD_COM_TL_TRACK_CONTENT_GET_DATA(id, 0x7201, &from, &to, &all, &n), 1);
    ASSERT_EQ(n, 40);
    for (uint16_t i = 0; i < n; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[i].contentId, 0x7400u + i) << "in start order";
        // Content 0x7411 names the source that was left out. It must still be in the answer,
        // marked as having no source and with a clip id of 0.
        EXPECT_EQ(all[i].sourcePresent, i == 17 ? 0 : 1);
        EXPECT_EQ(all[i].sourceClipId, i == 17 ? 0u : 0xB000u + i);
        ContentData one{};
        ASSERT_EQ(KELD_COM_TL_CONTENT_GET_DATA(id, 0x7201, all[i].contentId, &one), 1);
        // The single lookup finds the source by another path, so the whole structs are compared,
        // the one without a source included.
        EXPECT_EQ(memcmp(&one, &all[i], sizeof one), 0);
    }
    KELD_COM_TL_CONTENT_DISPOSE_DATA(&all);
}

}  // namespace tlobj_test
