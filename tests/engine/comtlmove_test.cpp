// Move (23), content edit (25), track edit (27) and modify (35) in one
// process: what they write, what track validation then does to the
// contents they touch, the blocks they answer and the requests that find
// nothing to change.
#include <gtest/gtest.h>

#include <bit>

#include "engine/comtlmove.h"
#include "engine/comtltrk.h"
#include "tl_world.h"

namespace comtlmove_test {

using namespace tlw;

// Builders below put these same three ids into their requests, and the undo test names kUid and
// kObject again, so its undo and redo address the edit made just before.
constexpr uint32_t kUid = 5, kObject = 6, kClient = 9;

// Requests built in the other byte order: this host's own (little-endian),
// as a peer of that order sends them.
bool sForeign = false;
// Appends one record to a request. In the normal case the wire helper gets the record with its
// swixel. With sForeign set the struct's memory is copied as it stands and swixel is ignored,
// which takes the struct's layout to be the wire layout.
template <class R> void PUT(Bytes &out, R record, void (*swixel)(R *))
{
    if (!sForeign) {
        KELD_COM_TL_WIRE_PUT(out, record, swixel);
        return;
    }
    const auto *p = reinterpret_cast<const uint8_t *>(&record);
    out.insert(out.end(), p, p + sizeof record);
}
// Appends the id list that follows the fixed record. The record's count has to be set from the
// same vector, because the list itself carries no length.
void IDS(Bytes &out, const std::vector<uint32_t> &ids)
{
    if (!sForeign) {
        KELD_COM_TL_WIRE_IDS(out, ids.data(), ids.size());
        return;
    }
    const auto *p = reinterpret_cast<const uint8_t *>(ids.data());
    out.insert(out.end(), p, p + 4 * ids.size());
}

// The amount is a length without a sign; the direction travels apart in earlier. Moving 15 frames
// towards zero is therefore amount 15 with earlier true.
Bytes moveBytes(const std::vector<uint32_t> &ids, uint32_t amount, bool earlier)
{
    KELD_COM_TL_MOVE_DATA m{};
    m.timelineId = 1;
    CPD_MAKE_FROM_FRAMES(&m.amount, amount);
    m.earlier = earlier;
    m.count = uint16_t(ids.size());
    m.clientId = kClient;
    m.jobId = kUid;
    m.objectId = kObject;
    Bytes b;
    PUT(b, m, KELD_COM_TL_MOVE_DATA_SWIXEL);
    IDS(b, ids);
    return b;
}

// extended goes into clipboardKind, which decides whether a copy or cut is answered with the plain
// clipboard code or the extended one. The value is fixed at 50 frames in each request built here.
Bytes editBytes(const std::vector<uint32_t> &ids, uint32_t mode, bool ripple, bool extended)
{
    KELD_COM_TL_CONTENT_EDIT_DATA e{};
    e.timelineId = 1;
    e.count = uint16_t(ids.size());
    e.editType = mode;
    e.ripple = ripple;
    e.clipboardKind = extended;
    CPD_MAKE_FROM_FRAMES(&e.value, 50);
    e.clientId = kClient;
    e.jobId = kUid;
    e.objectId = kObject;
    Bytes b;
    PUT(b, e, KELD_COM_TL_CONTENT_EDIT_DATA_SWIXEL);
    IDS(b, ids);
    return b;
}

// from and to are frames on the timeline, and the end is exclusive: 100 to 150 is a range of 50
// frames.
Bytes trackEditBytes(const std::vector<uint32_t> &tracks, uint32_t from, uint32_t to, uint32_t mode)
{
    KELD_COM_TL_TRACK_EDIT_DATA e{};
    e.timelineId = 1;
    e.rangeStart = CPT_OF_FRAMES(from);
    e.rangeEnd = CPT_OF_FRAMES(to);
    e.count = uint16_t(tracks.size());
    e.editType = mode;
    e.clientId = kClient;
    e.jobId = kUid;
    e.objectId = kObject;
    Bytes b;
    PUT(b, e, KELD_COM_TL_TRACK_EDIT_DATA_SWIXEL);
    IDS(b, tracks);
    return b;
}

// Unlike the other builders, this one appends whole change records after the head instead of bare
// ids, and its count is 32 bits wide, not 16.
Bytes modifyBytes(std::vector<KELD_COM_TL_CONTENT_MODIFY_INFO> changes)
{
    KELD_COM_TL_MODIFY_DATA m{};
    m.timelineId = 1;
    m.count = uint32_t(changes.size());
    m.clientId = kClient;
    m.jobId = kUid;
    m.objectId = kObject;
    Bytes b;
    PUT(b, m, KELD_COM_TL_MODIFY_DATA_SWIXEL);
    for (const auto &c : changes) PUT(b, c, KELD_COM_TL_CONTENT_MODIFY_INFO_SWIXEL);
    return b;
}

// Starts a change with each field zero except the id and the mask. The caller then fills in the
// fields its mask bits stand for; a bit set without its field asks for the value zero.
KELD_COM_TL_CONTENT_MODIFY_INFO change(uint32_t id, uint32_t mask)
{
    KELD_COM_TL_CONTENT_MODIFY_INFO c{};
    c.contentId = id;
    c.changeMask = mask;
    return c;
}

// Fixture for one server in this process, with the edit, undo and redo requests wired up and
// helpers to compare the base before and after.
struct TlMove : World {
    // A fatal failure in here returns from this method alone, so tests call it inside
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void serveAll()
    {
        ASSERT_NO_FATAL_FAILURE(serve());
        starters.edits();
        starters[KELD_COM_TL_REQ_UNDO] = KELD_COM_TL_SRV_UNDO;
        starters[KELD_COM_TL_REQ_REDO] = KELD_COM_TL_SRV_REDO;
    }
    // Gives the next case of a loop a fresh world within the same test. The server and the library
    // are shut down before the fixture is torn down and set up again. It ends in SetUp, so the
    // TearDown that gtest runs after the test has a world to take down.
    void again()
    {
        KELD_COM_TL_SRV_KILL();
        KELDCOM_KILL();
        TearDown();
        SetUp();
    }
    // Sends a request and drains the queue, so the outcome can be checked as soon as this returns.
    ComOutcome &run(uint32_t code, const Bytes &b)
    {
        ComOutcome &o = tl(code, b);
        drain();
        return o;
    }
    // The ids and spans of every content, to see that nothing changed.
    static std::vector<std::pair<uint32_t, Span>> state()
    {
        // Joins each content with the source record it names. A content whose source is gone gets
        // -1 as its source start, so a lost source also shows up as a difference. Track, name,
        // flags and rate are not part of the comparison.
        std::vector<std::pair<uint32_t, Span>> out;
        const auto sources = records(kTLTM);
        for (const auto &[id, r] : records(kTLTC)) {
            const auto s = sources.find(word(kTLTC, r, kTLTM));
            out.push_back({id, {frames(kTLTC, r, kOffset), frames(kTLTC, r, kDuration),
                                s == sources.end() ? -1.0f : real(kTLTM, s->second, kOffset)}});
        }
        return out;
    }
    // An answer with clipboard data has the completion record first and the block behind it.
    // Anything shorter than the completion record counts as no entries, which lets cases without a
    // block expect 0.
    static std::vector<Entry> blockOf(const ComOutcome &o)
    {
        if (o.data.size() < KELD_COM_TL_COMPLETION_SIZE) return {};
        return entriesOf(Bytes(o.data.begin() + KELD_COM_TL_COMPLETION_SIZE, o.data.end()));
    }
};

// Track 10: content 1 [10, 30), content 2 [100, 120); each case on a fresh base.
TEST_F(TlMove, AMoveShiftsTheFoundContentsAndPlacesThem)
{
    struct Case {
        const char *what;
        std::vector<uint32_t> ids;
        uint32_t amount;
        bool earlier;
        uint32_t code, message;
        std::vector<Span> track;
    };
    // Worked out: 10 - 15 stops at 0. Content 2 goes from 100 to 15 and keeps its 20 frames, while
    // content 1 is cut to [10, 15). An empty id list succeeds, but a list in which no id is found
    // fails with the request's code plus 1 and message 16.
    const std::vector<Case> cases = {
        {"earlier than zero stops at zero", {1}, 15, true, KELD_COM_TL_DONE, 0, {{0, 20, 1}, {100, 20, 2}}},
        {"onto another trims it", {2}, 85, true, KELD_COM_TL_DONE, 0, {{10, 5, 1}, {15, 20, 2}}},
        {"a missing id is passed over", {2, 999}, 10, false, KELD_COM_TL_DONE, 0, {{10, 20, 1}, {110, 20, 2}}},
        {"none found", {999}, 10, false, KELD_COM_TL_REQ_MOVE + 1, 16, {{10, 20, 1}, {100, 20, 2}}},
        {"no ids", {}, 10, false, KELD_COM_TL_DONE, 0, {{10, 20, 1}, {100, 20, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(serveAll());
        put(kTLTR, 10, {W(kTimeline, 1)});
        content(1, 10, 10, 20, 1.0f, 5, 1.0f);
        content(2, 10, 100, 20, 2.0f, 6, 1.0f);
        ComOutcome &o = run(KELD_COM_TL_REQ_MOVE, moveBytes(c.ids, c.amount, c.earlier));
        ASSERT_EQ(o.answers, 1);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(spans(10), c.track);
        if (c.message) {
            ASSERT_EQ(gTlMessages.size(), 1u);
            EXPECT_EQ(gTlMessages[0].first, c.message);
        }
        again();
    }
}

TEST_F(TlMove, AMoveIsUndoneWhole)
{
    // This move writes two contents: content 2 lands at 15 and content 1 is trimmed from 20 frames
    // to 5. One undo has to restore both, and one redo has to bring both changes back.
    ASSERT_NO_FATAL_FAILURE(serveAll());
    put(kTLTR, 10, {W(kTimeline, 1)});
    content(1, 10, 10, 20, 1.0f, 5, 1.0f);
    content(2, 10, 100, 20, 2.0f, 6, 1.0f);
    const auto before = state();
    ASSERT_EQ(run(KELD_COM_TL_REQ_MOVE, moveBytes({2}, 85, true)).code, KELD_COM_TL_DONE);
    const auto after = state();
    EXPECT_EQ(run(KELD_COM_TL_REQ_UNDO, undoRequest(kUid, kObject)).code, KELD_COM_TL_DONE);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(run(KELD_COM_TL_REQ_REDO, undoRequest(kUid, kObject)).code, KELD_COM_TL_DONE);
    EXPECT_EQ(state(), after);
}

// Content 1 [0, 50) on video track 10 and content 2 [0, 50) on audio track
// 11, one group; content 3 [60, 80) on track 10.
TEST_F(TlMove, AContentEditWorksOnExactlyTheContentsSpans)
{
    struct Case {
        const char *what;
        std::vector<uint32_t> ids;
        uint32_t mode;
        bool ripple, extended;
        uint32_t code;
        size_t images;                    // in the answered block
        std::vector<uint32_t> left;       // content ids afterwards
        std::vector<Span> track10;
    };
    // A split over content 1's own span leaves it whole. The ripple delete takes out [0, 50), so
    // content 3 slides from 60 to 10, while content 2 on the other track stays. An unknown mode is
    // answered like a request that found nothing.
    const std::vector<Case> cases = {
        {"split leaves them", {1}, KELD_COM_TL_MODE_SPLIT, false, false, KELD_COM_TL_DONE, 0, {1, 2, 3},
         {{0, 50, 4}, {60, 20, 5}}},
        {"copy copies them", {1, 2}, KELD_COM_TL_MODE_COPY, false, true, KELD_COM_TL_DONE_CLIPBOARD_EXT, 4,
         {1, 2, 3}, {{0, 50, 4}, {60, 20, 5}}},
        {"cut of a group on two tracks", {1, 2}, KELD_COM_TL_MODE_CUT, false, false, KELD_COM_TL_DONE_CLIPBOARD, 4,
         {3}, {{60, 20, 5}}},
        {"delete with ripple closes the gap", {1}, KELD_COM_TL_MODE_DELETE, true, false, KELD_COM_TL_DONE, 0, {2, 3},
         {{10, 20, 5}}},
        {"none found", {999}, KELD_COM_TL_MODE_CUT, false, false, KELD_COM_TL_REQ_CONTENT_EDIT + 1, 0, {1, 2, 3},
         {{0, 50, 4}, {60, 20, 5}}},
        {"no such mode", {1}, 7, false, false, KELD_COM_TL_REQ_CONTENT_EDIT + 1, 0, {1, 2, 3},
         {{0, 50, 4}, {60, 20, 5}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(serveAll());
        put(kTLTR, 10, {W(kTimeline, 1)});
        put(kTLTR, 11, {W(kTimeline, 1)});
        content(1, 10, 0, 50, 4.0f, 7, 1.0f);
        content(2, 11, 0, 50, 4.0f, 7, 1.0f);
        content(3, 10, 60, 20, 5.0f, 8, 1.0f);
        ComOutcome &o = run(KELD_COM_TL_REQ_CONTENT_EDIT, editBytes(c.ids, c.mode, c.ripple, c.extended));
        ASSERT_EQ(o.answers, 1);
        EXPECT_EQ(o.code, c.code);
        const auto block = blockOf(o);
        EXPECT_EQ(block.size(), c.images);
        // Each copied content brings its source record along, so half of the entries are sources:
        // two contents give four entries, two of them from kTLTM.
        size_t sources = 0;
        for (const Entry &e : block) sources += e.table == kTLTM;
        EXPECT_EQ(sources, c.images / 2);
        // The ids are gathered over all tracks, since spans(10) can't show whether content 2 on
        // track 11 survived.
        std::vector<uint32_t> left;
        for (const auto &[id, r] : records(kTLTC)) left.push_back(id);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(spans(10), c.track10);
        again();
    }
}

TEST_F(TlMove, ATrackEditCopiesARangeAndChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(serveAll());
    put(kTLTR, 10, {W(kTimeline, 1)});
    // Content 1 covers [80, 200), so the range [100, 150) lies inside it and both of its edges cut
    // through the content. The copy has to be trimmed at both ends while the stored content stays
    // in one piece.
    content(1, 10, 80, 120, 5.0f, 7, 2.0f);
    const auto before = state();
    ComOutcome &o = run(KELD_COM_TL_REQ_TRACK_EDIT, trackEditBytes({10}, 100, 150, KELD_COM_TL_MODE_COPY));
    ASSERT_EQ(o.answers, 1);
    ASSERT_EQ(o.code, KELD_COM_TL_DONE_CLIPBOARD);
    EXPECT_EQ(state(), before);
    const auto block = blockOf(o);
    // One content and its source.
    ASSERT_EQ(block.size(), 2u);
    for (const Entry &e : block) {
        if (e.table == kTLTM) {
            EXPECT_EQ(real(kTLTM, e.image, kOffset), 45.0f);   // 5 + 20 frames x rate 2
        } else {
            // The image keeps its place on the timeline, frame 100, and is not moved to zero; only
            // its length is cut to the range.
            EXPECT_EQ(frames(kTLTC, e.image, kOffset), 100u);
            EXPECT_EQ(frames(kTLTC, e.image, kDuration), 50u);
        }
    }
    // The block's header carries the range: its start and length.
    KELD_COM_TL_CLIP_HEAD head;
    // The head is read from the bytes after the completion record, where the block starts.
    const Bytes raw(o.data.begin() + KELD_COM_TL_COMPLETION_SIZE, o.data.end());
    ASSERT_TRUE(KELD_COM_TL_CLIP_HEAD_GET(raw.data(), uint32_t(raw.size()), &head));
    ASSERT_TRUE(head.hasReferenceStart && head.hasRangeDuration);
    EXPECT_EQ(CPT_TC(&head.referenceStart).frames, CPT_OF_FRAMES(100).frames);
    EXPECT_EQ(CPD_TO_FRAMES(&head.rangeDuration), 50u);
}

// Track 10: content 1 [50, 80) source 5.0 rate 1, content 4 [100, 150)
// source 2.0 rate 1, content 2 [200, 220) source 3.0 rate 2; track 11:
// content 3 [100, 140).
TEST_F(TlMove, AModifyAppliesEachChangeThenPlacesTheContents)
{
    ASSERT_NO_FATAL_FAILURE(serveAll());
    put(kTLTR, 10, {W(kTimeline, 1)});
    put(kTLTR, 11, {W(kTimeline, 1)});
    content(1, 10, 50, 30, 5.0f, 7, 1.0f);
    content(4, 10, 100, 50, 2.0f, 8, 1.0f);
    content(2, 10, 200, 20, 3.0f, 9, 2.0f);
    content(3, 11, 100, 40, 6.0f, 10, 1.0f);

    // The start goes from 50 to 40 and the end stays at 80, which makes 40 frames. The source
    // start of 5 - 10 is held at 0.
    auto head = change(1, KELD_COM_TL_MODIFY_HEAD);   // earlier by 10: the source would go to -5
    head.headEarlier = 1;
    CPD_MAKE_FROM_FRAMES(&head.headAmount, 10);
    // Five changes to one content in a single record. The tail takes the length from 20 to 25
    // frames, and the source start becomes 7.5 as given, unaffected by the new rate.
    auto many = change(2, KELD_COM_TL_MODIFY_NAME | KELD_COM_TL_MODIFY_FLAGS | KELD_COM_TL_MODIFY_TAIL |
                              KELD_COM_TL_MODIFY_SOURCE_OFFSET | KELD_COM_TL_MODIFY_RATE);
    // The name is a length byte followed by its characters, so five bytes are copied for four
    // letters.
    memcpy(many.name, "\x04" "Wide", 5);
    many.flags = 3;
    many.tailLonger = 1;
    CPD_MAKE_FROM_FRAMES(&many.tailAmount, 5);
    many.sourceOffset = 7.5f;
    many.rate = 4.0f;
    // Content 3 will cover [90, 130) on track 10. Content 4 at [100, 150) loses its first 30
    // frames to it and becomes [130, 150), with its source start going from 2 to 32 at rate 1.
    auto moved = change(3, KELD_COM_TL_MODIFY_TRACK | KELD_COM_TL_MODIFY_START);   // onto content 4
    moved.trackId = 10;
    moved.start = CPT_OF_FRAMES(90);
    // The unknown id 999 stands between valid changes on purpose: it is passed over, the changes
    // after it still apply and the answer is still a success.
    ComOutcome &o = run(KELD_COM_TL_REQ_MODIFY, modifyBytes({head, change(999, KELD_COM_TL_MODIFY_NAME), many, moved}));
    ASSERT_EQ(o.answers, 1);
    EXPECT_EQ(o.code, KELD_COM_TL_DONE);
    const std::vector<Span> want = {{40, 40, 0.0f}, {90, 40, 6.0f}, {130, 20, 32.0f}, {200, 25, 7.5f}};
    EXPECT_EQ(spans(10), want);
    EXPECT_TRUE(spans(11).empty());
    const Bytes two = records(kTLTC).at(2);
    EXPECT_EQ(text(kTLTC, two, kName), "Wide");
    EXPECT_EQ(word(kTLTC, two, kFlag), 3u);
    EXPECT_EQ(real(kTLTC, two, kRate), 4.0f);

    // Nothing found: 36 and its message, nothing written.
    const auto before = state();
    ComOutcome &none = run(KELD_COM_TL_REQ_MODIFY, modifyBytes({change(998, KELD_COM_TL_MODIFY_FLAGS)}));
    EXPECT_EQ(none.code, KELD_COM_TL_REQ_MODIFY + 1);
    ASSERT_EQ(gTlMessages.size(), 1u);
    EXPECT_EQ(gTlMessages[0].first, 21u);
    EXPECT_EQ(state(), before);
}

// A request whose counts run past its end does not start; one with a count
// of 0 answers and leaves the base to the next request.
TEST_F(TlMove, ShortAndEmptyRequestsAnswerAndFreeTheBase)
{
    ASSERT_NO_FATAL_FAILURE(serveAll());
    put(kTLTR, 10, {W(kTimeline, 1)});
    content(1, 10, 10, 20, 1.0f, 5, 1.0f);
    // The count still says one id, but only two of that id's four bytes are left.
    Bytes shortMove = moveBytes({1}, 5, false);
    shortMove.resize(shortMove.size() - 2);
    EXPECT_EQ(run(KELD_COM_TL_REQ_MOVE, shortMove).code, KELD_COM_TL_REQ_MOVE + 1);
    Bytes shortModify = modifyBytes({change(1, KELD_COM_TL_MODIFY_FLAGS)});
    shortModify.pop_back();
    EXPECT_EQ(run(KELD_COM_TL_REQ_MODIFY, shortModify).code, KELD_COM_TL_REQ_MODIFY + 1);
    EXPECT_EQ(run(KELD_COM_TL_REQ_MODIFY, modifyBytes({})).code, KELD_COM_TL_DONE);
    EXPECT_EQ(run(KELD_COM_TL_REQ_TRACK_EDIT, trackEditBytes({}, 0, 10, KELD_COM_TL_MODE_DELETE)).code,
              KELD_COM_TL_DONE);
    // This move can only be carried out if none of the four requests before it kept hold of the
    // base. It takes content 1 from 10 to 15.
    ComOutcome &next = run(KELD_COM_TL_REQ_MOVE, moveBytes({1}, 5, false));
    EXPECT_EQ(next.code, KELD_COM_TL_DONE);
    EXPECT_EQ(spans(10), (std::vector<Span>{{15, 20, 1.0f}}));
}

// The same edits from a peer of the other byte order ('mcot' told so) do
// what they do in ours: every number is turned, floats, CPT and CPD too.
constexpr uint32_t kForeignModule = CP_FOURCC("tfor");
// Stands in for the server's own hook under a second module id. It passes each argument on
// unchanged and only adds the foreign flag, so the request takes the same path as any other but is
// read as coming from the other byte order.
int32_t foreignHook(void *m, uint32_t code, void *data, uint32_t size, uint32_t refcon, uint32_t flags, int32_t mode)
{
    return _KELD_COM_TL_SRV_IMC_HOOK(m, code, data, size, refcon, flags | KELDACM_IMC_HF_FOREIGN, mode);
}

TEST_F(TlMove, ForeignOrderRequestsActAsTheirOwnOrder)
{
    // The builders' foreign form is simply this host's memory order, which differs from the wire
    // order only on a little-endian host.
    if constexpr (std::endian::native != std::endian::little) GTEST_SKIP() << "the other order is this host's";
    std::vector<Span> seen[2];
    size_t copied[2] = {};
    // Runs the same requests twice, first in our order and then in the other. sForeign must be set
    // before any request is built, because the builders read it.
    for (int turned = 0; turned < 2; turned++) {
        SCOPED_TRACE(turned ? "foreign" : "own");
        sForeign = turned;
        ASSERT_NO_FATAL_FAILURE(serveAll());
        put(kTLTR, 10, {W(kTimeline, 1)});
        content(1, 10, 50, 30, 5.0f, 7, 1.0f);
        content(2, 10, 200, 20, 3.0f, 9, 2.0f);
        KELDACM_IMC_REGISTER_MODULE_EXT(kForeignModule, foreignHook, 0, 0, 0, 0, 0);
        const auto send = [&](uint32_t code, const Bytes &b) -> ComOutcome & {
            // The outcome's address travels with the request and comes back to the reply handler,
            // so the outcome lives on the heap and is kept in the fixture's list beyond this
            // lambda.
            auto *o = new ComOutcome;
            outcomes.push_back(o);
            o->taken = KELDACM_IMC_SEND(turned ? kForeignModule : KELD_IMC_ID_TIMELINE, code, b.data(),
                                        uint32_t(b.size()), COM_TEST_REPLY, reinterpret_cast<uintptr_t>(o), 0);
            drain();
            return *o;
        };
        // Takes content 2 from 200 to 500, well clear of content 1 and of the range copied below.
        EXPECT_EQ(send(KELD_COM_TL_REQ_MOVE, moveBytes({2}, 300, false)).code, KELD_COM_TL_DONE);
        // Start, head, tail and rate together: 70 + 4 gives 74, and 30 - 4 + 9 gives 35 frames.
        // The source start is 5 + 4 x 2 = 13, so the head is reckoned with the new rate of 2 and
        // not the old rate of 1.
        auto head = change(1, KELD_COM_TL_MODIFY_HEAD | KELD_COM_TL_MODIFY_TAIL | KELD_COM_TL_MODIFY_RATE |
                                  KELD_COM_TL_MODIFY_START);
        head.start = CPT_OF_FRAMES(70);
        CPD_MAKE_FROM_FRAMES(&head.headAmount, 4);   // later: 74, source 5 + 4 x 2
        head.tailLonger = 1;
        CPD_MAKE_FROM_FRAMES(&head.tailAmount, 9);
        head.rate = 2.0f;
        auto offset = change(2, KELD_COM_TL_MODIFY_SOURCE_OFFSET | KELD_COM_TL_MODIFY_DURATION);
        offset.sourceOffset = 1.5f;
        CPD_MAKE_FROM_FRAMES(&offset.duration, 15);
        EXPECT_EQ(send(KELD_COM_TL_REQ_MODIFY, modifyBytes({head, offset})).code, KELD_COM_TL_DONE);
        // Only content 1, now [74, 109), reaches into [60, 80), so the block holds one content and
        // its source.
        ComOutcome &copy = send(KELD_COM_TL_REQ_TRACK_EDIT, trackEditBytes({10}, 60, 80, KELD_COM_TL_MODE_COPY));
        EXPECT_EQ(copy.code, KELD_COM_TL_DONE_CLIPBOARD);
        copied[turned] = blockOf(copy).size();
        // Cutting content 2 leaves content 1 as the only span on the track.
        ComOutcome &cut = send(KELD_COM_TL_REQ_CONTENT_EDIT, editBytes({2}, KELD_COM_TL_MODE_CUT, false, true));
        EXPECT_EQ(cut.code, KELD_COM_TL_DONE_CLIPBOARD_EXT);
        seen[turned] = spans(10);
        again();
    }
    // The flag is a global of this file; left set, it would turn the requests of tests that run
    // later.
    sForeign = false;
    // The run in our order is checked against the worked numbers first. Only then does equality
    // with it show that the turned run is right too.
    EXPECT_EQ(seen[0], (std::vector<Span>{{74, 35, 13.0f}}));
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(copied[0], 2u);
    EXPECT_EQ(copied[1], copied[0]);
}

}  // namespace comtlmove_test
