// Move, tracks and timelines from a station to a real server (keld with the
// content, access and resource bits): the station writes the records through
// remote cursors, sends its requests to 'mcot' and reads the server's base
// back.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "content/content_server.h"
#include "tl_world.h"

namespace tledit_remote_test {

using namespace tlw;

// Sends timeline edits to the server through tl() and judges them by the code answered and, in the
// first test, by tables read afresh through remote cursors. spansOf() and tracksOf() both rest on
// all(), which hands back the cursor's layout with the records so that fields can be found in
// them. The first test is a chain: its steps build on the records and jobs that earlier ones left.
// The second sends edits as a guest and expects each to be refused.
constexpr uint32_t kVideo = CP_FOURCC("VISO");

struct TlEditRemote : ContentServer {
    std::vector<ComOutcome *> outcomes;

    void TearDown() override
    {
        // The fixture owns the outcomes, so references returned by tl() hold for the whole test
        // body.
        ContentServer::TearDown();
        for (ComOutcome *o : outcomes) delete o;
    }
    ComOutcome &tl(uint32_t code, const Bytes &payload)
    {
        return COM_TEST_SEND(outcomes, KELD_IMC_ID_TIMELINE, code, payload, KELDACM_IMC_F_WAIT);
    }
    // The server's records of a table: id -> (record, the remote layout).
    static std::map<uint32_t, Bytes> all(uint32_t table, KELD_COM_TL_LAYOUT *layout, NTM_DESC *desc)
    {
        std::map<uint32_t, Bytes> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, table, gKELDACM_CLIENT, NTM_CURS_F_RAW);
        // Without a cursor the map is empty and layout stays unset; callers use a layout only on
        // records of its own map, so they never reach it then.
        if (!c) return out;
        for (uint32_t i = 0; i < c->recordCount; i++) {
            const uint8_t *r = _NTM_CURS_RECORD_AT(c, 0, i);
            // The id is the record's first word, so it can be read without the layout.
            out[NTM_GET<uint32_t>(r)] = Bytes(r, r + c->desc.d.recordSize);
        }
        // The layout is built on a copy because the cursor is disposed next. The caller owns that
        // copy and disposes of it after its last use of the layout.
        NTM_DESC_COPY(desc, &c->desc);
        layout->Init(desc, {});
        NTM_CURS_DISPOSE(&c);
        return out;
    }
    // A timeline's contents as (start, duration), by start.
    static std::vector<std::pair<uint32_t, uint32_t>> spansOf(uint32_t timeline)
    {
        NTM_DESC dt{}, dc{};
        KELD_COM_TL_LAYOUT lt, lc;
        const auto tracks = all(kTLTR, &lt, &dt), contents = all(kTLTC, &lc, &dc);
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto &[id, r] : contents) {
            // A content names its track, not its timeline, so the timeline is found through the
            // track. Contents whose track is missing are left out.
            const auto t = tracks.find(lc.Word(r.data(), kTLTR));
            if (t != tracks.end() && lt.Word(t->second.data(), kTimeline) == timeline)
                out.push_back({lc.Frames(r.data(), kOffset), lc.Frames(r.data(), kDuration)});
        }
        // The map runs by content id, so the spans need sorting by start.
        std::sort(out.begin(), out.end());
        NTM_DESC_DISPOSE(&dt);
        NTM_DESC_DISPOSE(&dc);
        return out;
    }
    static size_t tracksOf(uint32_t timeline)
    {
        NTM_DESC dt{};
        KELD_COM_TL_LAYOUT lt;
        const auto tracks = all(kTLTR, &lt, &dt);
        const size_t n = size_t(std::count_if(tracks.begin(), tracks.end(), [&](const auto &t) {
            return lt.Word(t.second.data(), kTimeline) == timeline;
        }));
        NTM_DESC_DISPOSE(&dt);
        return n;
    }
};

Bytes moveBytes(uint32_t id, uint32_t amount)
{
    KELD_COM_TL_MOVE_DATA m{};
    CPD_MAKE_FROM_FRAMES(&m.amount, amount);
    // One id follows the fixed part, hence a count of 1. Job 5 and object 6 name this edit.
    m.count = 1;
    m.clientId = 9;
    m.jobId = 5;
    m.objectId = 6;
    Bytes b;
    KELD_COM_TL_WIRE_PUT(b, m, KELD_COM_TL_MOVE_DATA_SWIXEL);
    KELD_COM_TL_WIRE_IDS(b, &id, 1);
    return b;
}

Bytes copyBytes(uint32_t id, uint32_t source)
{
    Bytes b = World::words(380, {{0, id}, {344, 9}, {348, source}});
    // The name is a length byte and four letters. The literal is split because "\x04C" would be
    // read as one hex escape, C being a hex digit.
    memcpy(b.data() + 4, "\x04" "Copy", 5);
    return b;
}

TEST_F(TlEditRemote, AStationMovesEditsTracksAndCopiesATimelineOnTheServer)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    KELD_COM_TL_SRV_REGISTER_MODULE();   // here only the hook: the server answers
    CLS_CLIENT *me = gKELDACM_CLIENT;
    World::put(kTimeline, 1, {T(kName, "Evening"), F(kDuration, 200)}, me);
    World::put(kTLTR, 10, {W(kTimeline, 1), W(kComponent, kVideo)}, me);
    World::put(kTLTM, 1001, {R(kOffset, 0.0f)}, me);
    World::put(kTLTC, 1, {W(kTLTR, 10), W(kTLTM, 1001), F(kOffset, 40), F(kDuration, 20), R(kRate, 1.0f)}, me);
    // A fatal check inside put() only leaves put(), so the test has to stop here itself.
    ASSERT_FALSE(HasFailure());

    ComOutcome &moved = tl(KELD_COM_TL_REQ_MOVE, moveBytes(1, 30));
    EXPECT_EQ(moved.code, KELD_COM_TL_DONE);
    // The content started at 40 and moved by 30, so it starts at 70 with its duration of 20
    // unchanged.
    EXPECT_EQ(spansOf(1), (std::vector<std::pair<uint32_t, uint32_t>>{{70, 20}}));

    KELD_COM_TL_TRACK_NEW_DATA create{1, 1, 1, 0, 9, 7, 6};
    Bytes creating;
    KELD_COM_TL_WIRE_PUT(creating, create, KELD_COM_TL_TRACK_NEW_DATA_SWIXEL);
    KELD_COM_TL_WIRE_IDS(creating, &kVideo, 1);
    EXPECT_EQ(tl(KELD_COM_TL_REQ_TRACKS_CREATE, creating).code, KELD_COM_TL_DONE);
    EXPECT_EQ(tracksOf(1), 2u);

    // The copy runs its own track edit and paste on the server.
    ComOutcome &copied = tl(KELD_COM_TL_REQ_TIMELINE_CREATE, copyBytes(2, 1));
    EXPECT_EQ(copied.code, KELD_COM_TL_TIMELINE_CREATED);
    // The copy is taken after the move, so it shows 70, not 40.
    EXPECT_EQ(spansOf(2), (std::vector<std::pair<uint32_t, uint32_t>>{{70, 20}}));
    // Timeline 1 has two tracks by now, but only track 10 holds a content, and the copy gets one
    // track.
    EXPECT_EQ(tracksOf(2), 1u);

    const uint32_t track = 10;
    // The 8 and 6 are the job and object that the dispose and undo requests below carry.
    KELD_COM_TL_TRACK_DELETE_DATA del{1, 0, 9, 8, 6};
    Bytes deleting;
    KELD_COM_TL_WIRE_PUT(deleting, del, KELD_COM_TL_TRACK_DELETE_DATA_SWIXEL);
    KELD_COM_TL_WIRE_IDS(deleting, &track, 1);
    EXPECT_EQ(tl(KELD_COM_TL_REQ_TRACKS_DELETE, deleting).code, KELD_COM_TL_DONE);
    EXPECT_TRUE(spansOf(1).empty());
    // Another station, even the same user's, neither undoes nor disposes
    // of this station's job.
    CLS_CLIENT *other = station("Administrator", adminPassword(), me->data);
    ASSERT_NE(other, nullptr);
    gKELDACM_CLIENT = other;   // its requests go on its own pipe
    const uint32_t undone = tl(KELD_COM_TL_REQ_UNDO, World::words(12, {{0, 8}, {4, 6}, {8, 9}})).code;
    const int32_t disposed = tl(KELD_COM_TL_REQ_DISPOSE, World::words(8, {{0, 8}, {4, 6}})).answers;
    // Put back before the checks: spansOf() reads through this global too, and the last undo must
    // come from the station that made the job.
    gKELDACM_CLIENT = me;
    EXPECT_EQ(undone, KELD_COM_TL_UNDO_FAILED);
    EXPECT_EQ(disposed, 1) << "answered all the same";
    EXPECT_NE(serverLog().find("Another client's job is not touched"), std::string::npos);
    EXPECT_TRUE(spansOf(1).empty());
    // The same bytes as the refused undo, so only the sending station makes the difference.
    EXPECT_EQ(tl(KELD_COM_TL_REQ_UNDO, World::words(12, {{0, 8}, {4, 6}, {8, 9}})).code, KELD_COM_TL_DONE);
    EXPECT_EQ(spansOf(1), (std::vector<std::pair<uint32_t, uint32_t>>{{70, 20}}));

    EXPECT_EQ(tl(KELD_COM_TL_REQ_TIMELINE_DELETE, World::words(8, {{0, 2}, {4, 9}})).code, KELD_COM_TL_TIMELINE_DELETED);
    EXPECT_TRUE(spansOf(2).empty());
    EXPECT_EQ(tracksOf(2), 0u);
    // Deleting the copy leaves the source timeline's content in place.
    EXPECT_EQ(spansOf(1).size(), 1u);
}

// Every code here needs a right a guest lacks: refused on the server before
// any turn, with the code's failure answer.
TEST_F(TlEditRemote, AGuestsEditsAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(logOn("", "")) << TEST_FILED_MESSAGES();
    KELD_COM_TL_SRV_REGISTER_MODULE();
    // The failure answer repeats the request's job 5 and object 6 in its first two words, with the
    // rest zero.
    const Bytes record = World::words(KELD_COM_TL_COMPLETION_SIZE, {{0, 5}, {4, 6}});
    struct Case {
        uint32_t code;
        Bytes payload;
        uint32_t failure;
        Bytes answer;
    };
    // Where the answer is record, 5 and 6 are the payload's last two words, as at 28 and 32 of the
    // move's 36 bytes. The other three answer with nothing or, for the create, with the new
    // timeline's id, 2.
    const std::vector<Case> cases = {
        {KELD_COM_TL_REQ_MOVE, World::words(36, {{28, 5}, {32, 6}}), KELD_COM_TL_REQ_MOVE + 1, record},
        {KELD_COM_TL_REQ_CONTENT_EDIT, World::words(44, {{36, 5}, {40, 6}}), KELD_COM_TL_REQ_CONTENT_EDIT + 1,
         record},
        {KELD_COM_TL_REQ_TRACK_EDIT, World::words(44, {{36, 5}, {40, 6}}), KELD_COM_TL_REQ_TRACK_EDIT + 1, record},
        {KELD_COM_TL_REQ_MODIFY, World::words(24, {{16, 5}, {20, 6}}), KELD_COM_TL_REQ_MODIFY + 1, record},
        {KELD_COM_TL_REQ_TRACKS_CREATE, World::words(24, {{16, 5}, {20, 6}}), KELD_COM_TL_REQ_TRACKS_CREATE + 1,
         record},
        {KELD_COM_TL_REQ_TRACKS_DELETE, World::words(16, {{8, 5}, {12, 6}}), KELD_COM_TL_REQ_TRACKS_DELETE + 1,
         record},
        {KELD_COM_TL_REQ_TRACK_FLAGS, World::words(8, {{0, 10}}), KELD_COM_TL_TRACK_FLAGS_FAILED, {}},
        {KELD_COM_TL_REQ_TIMELINE_CREATE, copyBytes(2, 0), KELD_COM_TL_TIMELINE_CREATE_FAILED, COM_BE32S({2})},
        {KELD_COM_TL_REQ_TIMELINE_DELETE, World::words(8, {{0, 1}}), KELD_COM_TL_TIMELINE_DELETE_FAILED, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        ComOutcome &o = tl(c.code, c.payload);
        EXPECT_EQ(o.code, c.failure);
        EXPECT_EQ(o.data, c.answer);
    }
}

}  // namespace tledit_remote_test
