// Tracks create (31) and delete (33), set track flags (41), timeline create
// (44, empty and as a copy) and timeline delete (47) in one process.
#include <gtest/gtest.h>

#include "engine/comtladd.h"
#include "engine/comtltrk.h"
#include "tl_world.h"

namespace comtltrk_test {

using namespace tlw;

// Each test builds a request byte by byte, sends it through the server in this process, lets the
// queued work finish and then reads the records straight from the base. The builders produce the
// wire bytes, run() sends them and drains, and ids(), timeline() and spans() turn the stored
// records into values that compare with ==. serveAll() has to run before the first request,
// because it fills the table of starters that requests are dispatched through. Undo and redo name
// the same kUid and kObject as the edit they concern.
constexpr uint32_t kVideo = CP_FOURCC("VISO"), kAudio1 = CP_FOURCC("AMO1");
constexpr uint32_t kUid = 5, kObject = 6, kClient = 9;
// Compared with the first half of each gTlMessages entry; the second half is the message's text,
// such as the new timeline's name.
constexpr uint32_t kCopiedMessage = 1, kSourceMissingMessage = 3,
                   kCopyFailedMessage = 5;
constexpr uint32_t kDescription = CP_FOURCC("DESC"), kUserData = CP_FOURCC("DATS");

Bytes tracksCreateBytes(uint32_t timeline, const std::vector<uint32_t> &components)
{
    // The count field has 16 bits and has to agree with the number of ids appended below. An empty
    // list gives a header with count 0 and nothing behind it.
    KELD_COM_TL_TRACK_NEW_DATA d{timeline, 1, uint16_t(components.size()), 0, kClient, kUid, kObject};
    Bytes b;
    KELD_COM_TL_WIRE_PUT(b, d, KELD_COM_TL_TRACK_NEW_DATA_SWIXEL);
    KELD_COM_TL_WIRE_IDS(b, components.data(), components.size());
    return b;
}

Bytes tracksDeleteBytes(const std::vector<uint32_t> &tracks)
{
    // Unlike the create request, this one carries no timeline: the tracks are named by their own
    // ids.
    KELD_COM_TL_TRACK_DELETE_DATA d{uint16_t(tracks.size()), 0, kClient, kUid, kObject};
    Bytes b;
    KELD_COM_TL_WIRE_PUT(b, d, KELD_COM_TL_TRACK_DELETE_DATA_SWIXEL);
    KELD_COM_TL_WIRE_IDS(b, tracks.data(), tracks.size());
    return b;
}

// The fields of a timeline create request, with defaults that ask for an empty timeline. The tests
// name just the fields they care about, so a new field needs a default that leaves the existing
// requests as they are.
struct Create {
    uint32_t id;
    std::string name = "Copy";
    uint32_t duration = 77;
    // 0 asks for an empty timeline, another value names the timeline to copy.
    uint32_t copyOf = 0;
    int64_t from = -1, to = -1;   // the range, when from >= 0
    std::vector<uint32_t> tracks = {};
    std::string user = {};
};
// Lays out a fixed part of 380 bytes, then the track ids, then the user data. The two tails have
// no offsets of their own; a reader finds them through the counts at 372 and 376.
Bytes createBytes(const Create &c)
{
    Bytes b = World::words(380, {{0, c.id}, {340, 2}, {344, kClient}, {348, c.copyOf}});
    // The name is a length byte at 4 with its text from 5 on, and the description starts at 68.
    // That leaves 63 bytes for a name, which nothing here checks.
    b[4] = uint8_t(c.name.size());
    memcpy(b.data() + 5, c.name.data(), c.name.size());
    // Five bytes: the length 4 and the four letters, without the literal's terminating zero.
    memcpy(b.data() + 68, "\x04" "Long", 5);
    PUT_FRAMES_CPD(b, 324, c.duration);
    // A start of 0 is a valid range, so -1 stands for no range. When from is given, to has to be
    // given as well, since it is converted to unsigned without a test of its own.
    if (c.from >= 0) {
        b[352] = 1;
        PUT_FRAMES_CPT(b, 356, uint32_t(c.from));
        PUT_FRAMES_CPT(b, 364, uint32_t(c.to));
    }
    CORE_PUT_BE16(b.data() + 372, uint16_t(c.tracks.size()));
    CORE_PUT_BE32(b.data() + 376, uint32_t(c.user.size()));
    // Ids first, user data second: the reverse order would make the reader take user bytes for
    // track ids.
    KELD_COM_TL_WIRE_IDS(b, c.tracks.data(), c.tracks.size());
    b.insert(b.end(), c.user.begin(), c.user.end());
    return b;
}

// The world of the timeline server with the starters these tests need, and readers that leave out
// record ids where the server assigns them.
struct TlTracks : World {
    void serveAll()
    {
        // An ASSERT inside serve() leaves just that function, so the wrapper is needed to stop
        // here as well.
        ASSERT_NO_FATAL_FAILURE(serve());
        starters.edits();
        starters[KELD_COM_TL_REQ_PASTE] = _KELD_COM_TL_SRV_CLIPBOARD_ADD;
        starters[KELD_COM_TL_REQ_UNDO] = KELD_COM_TL_SRV_UNDO;
        starters[KELD_COM_TL_REQ_REDO] = KELD_COM_TL_SRV_REDO;
    }
    ComOutcome &run(uint32_t code, const Bytes &b)
    {
        ComOutcome &o = tl(code, b);
        // The outcome is filled while the queue drains; before that the returned reference has no
        // answer to look at.
        drain();
        return o;
    }
    // Every record's id with its table.
    static std::vector<std::pair<uint32_t, uint32_t>> ids()
    {
        // The tables are visited in a fixed order, so snapshots taken before an edit and after its
        // undo can be compared directly.
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t t : {kTimeline, kTLTR, kTLTC, kTLTM})
            for (const auto &[id, r] : records(t)) out.push_back({t, id});
        return out;
    }
    // A timeline's tracks (component, flags) with their spans, by component.
    static std::vector<std::tuple<uint32_t, uint32_t, std::vector<Span>>> timeline(uint32_t id)
    {
        // Leaves out the track ids, because a copy's tracks get ids the test can't know in
        // advance. The rows are told apart by component, flags and contents.
        std::vector<std::tuple<uint32_t, uint32_t, std::vector<Span>>> out;
        for (const auto &[t, r] : records(kTLTR))
            if (word(kTLTR, r, kTimeline) == id)
                out.push_back({word(kTLTR, r, kComponent), word(kTLTR, r, kFlag), spans(t)});
        // A track without contents counts as starting at 0, which also avoids reading the first
        // element of an empty vector.
        const auto first = [](const auto &row) { return std::get<2>(row).empty() ? 0 : std::get<2>(row)[0].start; };
        std::sort(out.begin(), out.end(), [&](const auto &a, const auto &b) {
            return std::pair(std::get<0>(a), first(a)) < std::pair(std::get<0>(b), first(b));
        });
        return out;
    }
    // Timeline 1 (300 frames): video track 10 with [0, 50) and [100, 150),
    // video track 11 with [20, 60), audio track 12 with [0, 100), video
    // track 13 with [500, 510). Timeline 2: video track 20 with [5, 15).
    void timelines()
    {
        ASSERT_NO_FATAL_FAILURE(serveAll());
        put(kTimeline, 1, {T(kName, "Evening"), F(kDuration, 300)});
        put(kTimeline, 2, {T(kName, "Late"), F(kDuration, 40)});
        put(kTLTR, 10, {W(kTimeline, 1), W(kComponent, kVideo)});
        put(kTLTR, 11, {W(kTimeline, 1), W(kComponent, kVideo)});
        put(kTLTR, 12, {W(kTimeline, 1), W(kComponent, kAudio1)});
        put(kTLTR, 13, {W(kTimeline, 1), W(kComponent, kVideo)});
        put(kTLTR, 20, {W(kTimeline, 2), W(kComponent, kVideo)});
        // The arguments are id, track, start, duration, source offset, group and rate. Each
        // content gets a source record numbered 1000 higher, so content 4 has source 1004. At rate
        // 1, cutting ten frames off the head moves the source offset by ten.
        content(1, 10, 0, 50, 1.0f, 5, 1.0f);
        content(2, 10, 100, 50, 2.0f, 5, 1.0f);
        content(3, 11, 20, 40, 3.0f, 6, 1.0f);
        content(4, 12, 0, 100, 4.0f, 6, 1.0f);
        // Lies beyond the timeline's 300 frames, so a copy leaves it out with or without a range.
        content(5, 13, 500, 10, 5.0f, 7, 1.0f);
        content(6, 20, 5, 10, 6.0f, 8, 1.0f);
    }
};

TEST_F(TlTracks, TracksAreCreatedPerComponentAndUndone)
{
    ASSERT_NO_FATAL_FAILURE(serveAll());
    // Timeline 1 has no record of its own in this test; the tracks merely carry its id.
    put(kTLTR, 10, {W(kTimeline, 1), W(kComponent, kVideo)});
    ComOutcome &o = run(KELD_COM_TL_REQ_TRACKS_CREATE, tracksCreateBytes(1, {kVideo, kAudio1}));
    EXPECT_EQ(o.code, KELD_COM_TL_DONE);
    using Row = std::tuple<uint32_t, uint32_t, std::vector<Span>>;
    // The audio component sorts before the video one. The track that was there keeps flags 0, and
    // the two created ones have 1.
    EXPECT_EQ(timeline(1), (std::vector<Row>{{kAudio1, 1, {}}, {kVideo, 0, {}}, {kVideo, 1, {}}}));
    EXPECT_EQ(run(KELD_COM_TL_REQ_UNDO, undoRequest(kUid, kObject)).code, KELD_COM_TL_DONE);
    EXPECT_EQ(records(kTLTR).size(), 1u);
    // No components: answered, and the next request has the base.
    EXPECT_EQ(run(KELD_COM_TL_REQ_TRACKS_CREATE, tracksCreateBytes(1, {})).code, KELD_COM_TL_DONE);
    EXPECT_EQ(run(KELD_COM_TL_REQ_TRACKS_DELETE, tracksDeleteBytes({})).code, KELD_COM_TL_DONE);
    EXPECT_EQ(run(KELD_COM_TL_REQ_TRACK_FLAGS, words(8, {{0, 10}, {4, 6}})).code, KELD_COM_TL_TRACK_FLAGS_DONE);
    EXPECT_EQ(word(kTLTR, records(kTLTR).at(10), kFlag), 6u);
    // A missing track fails a flags request, whereas a delete request counts it as done.
    EXPECT_EQ(run(KELD_COM_TL_REQ_TRACK_FLAGS, words(8, {{0, 99}, {4, 6}})).code, KELD_COM_TL_TRACK_FLAGS_FAILED);
}

TEST_F(TlTracks, ADeletedTrackGoesWithItsContentsAndSourcesAndComesBackWhole)
{
    ASSERT_NO_FATAL_FAILURE(serveAll());
    put(kTLTR, 10, {W(kTimeline, 1), W(kComponent, kVideo)});
    put(kTLTR, 11, {W(kTimeline, 1), W(kComponent, kVideo)});
    content(1, 10, 0, 10, 1.0f);
    content(2, 10, 20, 10, 2.0f);
    content(3, 10, 40, 10, 3.0f);
    content(4, 11, 0, 10, 4.0f);
    const auto before = ids();
    // A track that does not exist counts as deleted.
    ComOutcome &o = run(KELD_COM_TL_REQ_TRACKS_DELETE, tracksDeleteBytes({10, 99}));
    EXPECT_EQ(o.code, KELD_COM_TL_DONE);
    const auto after = ids();
    // Track 10 takes contents 1 to 3 and sources 1001 to 1003 with it; track 11 keeps its whole
    // chain.
    EXPECT_EQ(after, (std::vector<std::pair<uint32_t, uint32_t>>{{kTLTR, 11}, {kTLTC, 4}, {kTLTM, 1004}}));
    EXPECT_EQ(run(KELD_COM_TL_REQ_UNDO, undoRequest(kUid, kObject)).code, KELD_COM_TL_DONE);
    // Undo restores the records under their old ids, not as new records with the same values, so
    // references between them still hold.
    EXPECT_EQ(ids(), before);
    EXPECT_EQ(spans(10), (std::vector<Span>{{0, 10, 1.0f}, {20, 10, 2.0f}, {40, 10, 3.0f}}));
    EXPECT_EQ(run(KELD_COM_TL_REQ_REDO, undoRequest(kUid, kObject)).code, KELD_COM_TL_DONE);
    EXPECT_EQ(ids(), after);
}

TEST_F(TlTracks, AnEmptyTimelineIsCreatedWithItsFields)
{
    ASSERT_NO_FATAL_FAILURE(serveAll());
    ComOutcome &o = run(KELD_COM_TL_REQ_TIMELINE_CREATE, createBytes({.id = 40, .user = "abc"}));
    EXPECT_EQ(o.code, KELD_COM_TL_TIMELINE_CREATED);
    // Success carries no data; a failed create returns the id of the timeline that was not made.
    EXPECT_TRUE(o.data.empty());
    const Bytes r = records(kTimeline).at(40);
    EXPECT_EQ(text(kTimeline, r, kName), "Copy");
    EXPECT_EQ(text(kTimeline, r, kDescription), "Long");
    EXPECT_EQ(frames(kTimeline, r, kDuration), 77u);
    EXPECT_EQ(word(kTimeline, r, kFlag), 2u);
    EXPECT_EQ(memcmp(r.data() + field(kTimeline, kUserData)->offset, "abc", 3), 0);
}

TEST_F(TlTracks, ACopyTakesTheListedTracksInTheRange)
{
    ASSERT_NO_FATAL_FAILURE(timelines());
    ComOutcome &o = run(KELD_COM_TL_REQ_TIMELINE_CREATE,
                        createBytes({.id = 50, .copyOf = 1, .from = 10, .to = 120, .tracks = {10, 11, 13}}));
    ASSERT_EQ(o.answers, 1);
    EXPECT_EQ(o.code, KELD_COM_TL_TIMELINE_CREATED);
    ASSERT_EQ(gTlMessages.size(), 1u);
    EXPECT_EQ(gTlMessages[0], (std::pair<uint32_t, std::string>{kCopiedMessage, "Copy"}));
    // Track 13 has nothing in the range and gets no track; the range's
    // start lands at zero.
    using Row = std::tuple<uint32_t, uint32_t, std::vector<Span>>;
    // The range is [10, 120). Content 1 at [0, 50) loses ten frames, lands at [0, 40) and its
    // source offset grows from 1 to 11. Content 2 at [100, 150) keeps twenty frames and lands at
    // 90. Content 3 fits whole and moves from 20 to 10.
    EXPECT_EQ(timeline(50), (std::vector<Row>{{kVideo, 1, {{0, 40, 11.0f}, {90, 20, 2.0f}}},
                                              {kVideo, 1, {{10, 40, 3.0f}}}}));
    // The copy has the source's duration, neither the 110 frames of the range nor the 77 of the
    // request.
    EXPECT_EQ(frames(kTimeline, records(kTimeline).at(50), kDuration), 300u);
    EXPECT_EQ(KELD_COM_TL_SRV_COPIES_RUNNING(), 0u);
    EXPECT_EQ(gKELD_COM_TL_SRV_JOBS, nullptr);   // the copy's own jobs are gone
}

TEST_F(TlTracks, CopiesWithoutARangeTakeTheSourcesDurationEachTheirOwn)
{
    ASSERT_NO_FATAL_FAILURE(timelines());
    // The three requests are sent before anything drains, so the copies are under way together and
    // would show it if they shared state. The references have to stay valid while later requests
    // are added.
    ComOutcome &a = tl(KELD_COM_TL_REQ_TIMELINE_CREATE, createBytes({.id = 51, .copyOf = 1}));
    ComOutcome &b = tl(KELD_COM_TL_REQ_TIMELINE_CREATE, createBytes({.id = 52, .copyOf = 2}));
    ComOutcome &missing = tl(KELD_COM_TL_REQ_TIMELINE_CREATE, createBytes({.id = 53, .copyOf = 9}));
    drain();
    EXPECT_EQ(a.code, KELD_COM_TL_TIMELINE_CREATED);
    EXPECT_EQ(b.code, KELD_COM_TL_TIMELINE_CREATED);
    using Row = std::tuple<uint32_t, uint32_t, std::vector<Span>>;
    EXPECT_EQ(timeline(51), (std::vector<Row>{{kAudio1, 1, {{0, 100, 4.0f}}},
                                              {kVideo, 1, {{0, 50, 1.0f}, {100, 50, 2.0f}}},
                                              {kVideo, 1, {{20, 40, 3.0f}}}}));
    EXPECT_EQ(timeline(52), (std::vector<Row>{{kVideo, 1, {{5, 10, 6.0f}}}}));
    EXPECT_EQ(frames(kTimeline, records(kTimeline).at(51), kDuration), 300u);
    EXPECT_EQ(frames(kTimeline, records(kTimeline).at(52), kDuration), 40u);
    // A missing source: 46 with the new id, and no record.
    EXPECT_EQ(missing.code, KELD_COM_TL_TIMELINE_CREATE_FAILED);
    EXPECT_EQ(missing.data, COM_BE32S({53}));
    EXPECT_EQ(records(kTimeline).count(53), 0u);
    // The requests share one message list, so the test looks for the message anywhere in it and
    // assumes no order.
    EXPECT_TRUE(std::any_of(gTlMessages.begin(), gTlMessages.end(),
                            [](const auto &m) { return m.first == kSourceMissingMessage; }));
}

// A content of the source without its source record fails the track edit:
// the new timeline goes again.
TEST_F(TlTracks, ACopyThatFailsLeavesNoTimeline)
{
    ASSERT_NO_FATAL_FAILURE(timelines());
    // Content 9 at [20, 25) lies within timeline 2's 40 frames, so the copy reaches it and then
    // finds no source 4242.
    put(kTLTC, 9, {W(kTLTR, 20), W(kTLTM, 4242), F(kOffset, 20), F(kDuration, 5)});
    ComOutcome &o = run(KELD_COM_TL_REQ_TIMELINE_CREATE, createBytes({.id = 54, .copyOf = 2}));
    ASSERT_EQ(o.answers, 1);
    EXPECT_EQ(o.code, KELD_COM_TL_TIMELINE_CREATE_FAILED);
    EXPECT_EQ(o.data, COM_BE32S({54}));
    EXPECT_EQ(records(kTimeline).count(54), 0u);
    EXPECT_TRUE(std::any_of(gTlMessages.begin(), gTlMessages.end(),
                            [](const auto &m) { return m.first == kCopyFailedMessage; }));
    // The count of running copies and the job list have to be empty after a failure too, just as
    // after a copy that succeeds.
    EXPECT_EQ(KELD_COM_TL_SRV_COPIES_RUNNING(), 0u);
    EXPECT_EQ(gKELD_COM_TL_SRV_JOBS, nullptr);
    TEST_FILED_MESSAGES();
}

TEST_F(TlTracks, ATimelineIsDeletedWithEverythingOnIt)
{
    ASSERT_NO_FATAL_FAILURE(timelines());
    EXPECT_EQ(run(KELD_COM_TL_REQ_TIMELINE_DELETE, words(8, {{0, 1}, {4, kClient}})).code, KELD_COM_TL_TIMELINE_DELETED);
    EXPECT_EQ(ids(), (std::vector<std::pair<uint32_t, uint32_t>>{
                         {kTimeline, 2}, {kTLTR, 20}, {kTLTC, 6}, {kTLTM, 1006}}));
    // Deleting a timeline that is already gone gets the same answer, so a repeated request is
    // harmless.
    EXPECT_EQ(run(KELD_COM_TL_REQ_TIMELINE_DELETE, words(8, {{0, 1}, {4, kClient}})).code, KELD_COM_TL_TIMELINE_DELETED);
}

}  // namespace comtltrk_test
