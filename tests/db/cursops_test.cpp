// Cursor operations on a local base: queries and refines, fetches by id,
// aborts and late deliveries, spooled result sets, deletes, inserts and
// their completions, the cursors that query at once, and the test fill.
#include <filesystem>

#include "queryjob_fixture.h"

namespace {

// One hook call, with the parameter block copied so that it can be examined after the call has
// returned.
struct CursopsHeard {
    int32_t code;
    NTM_CURS_HOOK_PARAM param;
};
// Shared by all cursors opened here, so messages of two cursors mix in one sequence; SetUp and
// open() empty it.
std::vector<CursopsHeard> gCursopsHeard;

// The cursor and the last argument are ignored. The cast relies on every message handing over an
// NTM_CURS_HOOK_PARAM.
int32_t listen(NTM_CURS *, int32_t code, void *param, uintptr_t)
{
    gCursopsHeard.push_back({code, *static_cast<NTM_CURS_HOOK_PARAM *>(param)});
    return 0;
}

std::vector<int32_t> codes()
{
    std::vector<int32_t> out;
    for (const CursopsHeard &h : gCursopsHeard) out.push_back(h.code);
    return out;
}

// Each test starts with 60 items whose values follow from the id, so the expected ids and counts
// can be worked out by hand.
struct CursOps : QueryWorld {
    void SetUp() override
    {
        QueryWorld::SetUp();
        gCursopsHeard.clear();
        makeItems();
        const char *words[] = {"ab", "abc", "b", "ca", "dab"};
        // For id 13 this gives A = 13 % 10 = 3, B = 13 % 7 = 6, the first text words[3] = "ca" and
        // the second words[2] = "b".
        for (uint32_t id = 1; id <= 60; id++) addItem(id, id % 10, id % 7, words[id % 5], words[(id / 5) % 5]);
    }
    NTM_CURS *open(uint32_t flags = 0)
    {
        NTM_CURS *c = NTM_CURS_NEW(base->baseId, kItems, flags, nullptr, listen, 0);
        EXPECT_NE(c, nullptr);
        // Drops what creating the cursor reported, and also anything heard earlier from other
        // cursors; open before the messages a test wants to check.
        gCursopsHeard.clear();
        return c;
    }
    // The caller either disposes the query or hands it to the cursor with NTM_CURS_SET_QUERY. The
    // key value is passed by the address of a parameter that ends with this call, so later use
    // relies on the query holding the value itself.
    NTM_QUERY *equalA(NTM_CURS *c, uint32_t a)
    {
        NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
        NTM_QUERY_SET_KEY_VALUE(q, kFA, NTM_KEY_EQUAL, &a, nullptr);
        return q;
    }
    // Sorted, so comparisons are about which records arrived and not about the order of their
    // delivery.
    static std::vector<uint32_t> ids(const NTM_CURS *c)
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < c->recordCount; i++) out.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
        std::sort(out.begin(), out.end());
        return out;
    }
};

}  // namespace

TEST_F(CursOps, QueriesAndRefines)
{
    NTM_CURS *c = open();
    EXPECT_EQ(NTM_CURS_QUERY(c, nullptr, 1), 0);   // neither given nor own
    EXPECT_TRUE(gCursopsHeard.empty());

    NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
    // With 1 as the last argument the call returns when the query is finished, so the list is
    // complete and nothing is pending. With 0 the records arrive during drain().
    ASSERT_EQ(NTM_CURS_QUERY(c, nullptr, 1), 1);
    EXPECT_EQ(c->recordCount, 60u);
    ASSERT_FALSE(gCursopsHeard.empty());
    EXPECT_EQ(gCursopsHeard.front().code, NTM_CURS_MSG_QUERY_START);
    EXPECT_EQ(gCursopsHeard.back().code, NTM_CURS_MSG_QUERY_DONE);
    EXPECT_EQ(gCursopsHeard.front().param.count, 0u);
    EXPECT_EQ(c->pendingCount, 0u);

    // A refine filters the list in memory: one code 5, its flag cleared.
    NTM_QUERY *q = equalA(c, 3);
    NTM_QUERY_CHECK(&c->desc, q);
    q->flags |= NTM_QUERY_F_REFINE;
    gCursopsHeard.clear();
    // A refine needs no drain() although the last argument is 0: it works on the records already
    // in the list and is done when the call returns.
    ASSERT_EQ(NTM_CURS_QUERY(c, q, 0), 1);
    EXPECT_EQ(codes(), std::vector<int32_t>{NTM_CURS_MSG_LIST});
    EXPECT_EQ(ids(c), (std::vector<uint32_t>{3, 13, 23, 33, 43, 53}));
    // The cleared flag is what sends the next run of the same query object to the table.
    EXPECT_FALSE(q->flags & NTM_QUERY_F_REFINE);

    // The next run of the same query goes to the table and empties the list first.
    gCursopsHeard.clear();
    ASSERT_EQ(NTM_CURS_QUERY(c, q, 0), 1);
    // The old matches are gone at once and the new ones are not there until drain() has run the
    // job.
    EXPECT_EQ(c->recordCount, 0u);
    drain();
    EXPECT_EQ(ids(c), (std::vector<uint32_t>{3, 13, 23, 33, 43, 53}));
    // The first LIST belongs to the emptying, before the query starts; the records then come in
    // one RECEIVED.
    EXPECT_EQ(codes(), (std::vector<int32_t>{NTM_CURS_MSG_LIST, NTM_CURS_MSG_QUERY_START, NTM_CURS_MSG_RECEIVED,
                                             NTM_CURS_MSG_QUERY_DONE}));
    // The query was passed as an argument and not set on the cursor, so it is still the test's to
    // dispose.
    NTM_QUERY_DISPOSE(&q);
}

TEST_F(CursOps, FetchesById)
{
    NTM_CURS *c = open();
    // No ids is a valid request: it succeeds and still sends the start and done pair, so a
    // listener that waits for the end is not left hanging.
    EXPECT_EQ(NTM_CURS_FETCH_BY_ID(c, nullptr, 0, 1, 0), 1);
    ASSERT_EQ(codes(), (std::vector<int32_t>{NTM_CURS_MSG_QUERY_START, NTM_CURS_MSG_QUERY_DONE}));
    EXPECT_EQ(gCursopsHeard[1].param.flag, 0);
    EXPECT_EQ(c->pendingCount, 0u);

    // Id 999 does not exist and is passed over without failing the call; the other three arrive.
    const uint32_t wanted[] = {13, 999, 4, 23};
    ASSERT_EQ(NTM_CURS_FETCH_BY_ID(c, wanted, 4, 1, 0), 1);
    EXPECT_EQ(ids(c), (std::vector<uint32_t>{4, 13, 23}));
    // Filtered by the cursor's query; appended to what the list holds.
    NTM_CURS_SET_QUERY(c, equalA(c, 3));
    const uint32_t more[] = {33, 34};
    // Id 34 has A = 4 and is rejected by the query, while 33 passes. Id 4 does not match either
    // but stays, since the filter applies to the fetched records and not to those already in the
    // list.
    ASSERT_EQ(NTM_CURS_FETCH_BY_ID(c, more, 2, 1, 1), 1);
    EXPECT_EQ(ids(c), (std::vector<uint32_t>{4, 13, 23, 33}));
}

TEST_F(CursOps, ASynchronousFetchOrFindStepsItselfAndNoOtherJob)
{
    // Another cursor's query waits in the read list before them.
    NTM_CURS *other = open();
    NTM_CURS_SET_QUERY(other, NTM_QUERY_NEW(&other->desc));
    // Started without waiting, so its job is first in line; a synchronous call that simply ran the
    // base's jobs would advance it.
    ASSERT_EQ(NTM_CURS_QUERY(other, nullptr, 0), 1);
    ASSERT_EQ(other->pendingCount, 1u);
    NTM_CURS *c = open();
    // A counter of the base's passes, compared after both synchronous calls to prove that neither
    // ran one.
    const uint32_t passes = base->apartPasses;
    // Ids from 60 down to 1 and one that is not there: steps of their own.
    std::vector<uint32_t> wanted{1000}, all;
    // The loop ends when the unsigned id reaches 0, before it could wrap. Descending order keeps
    // the requested ids from matching the order in the table.
    for (uint32_t id = 60; id >= 1; id--) wanted.push_back(id);
    for (uint32_t id = 1; id <= 60; id++) all.push_back(id);
    ASSERT_EQ(NTM_CURS_FETCH_BY_ID(c, wanted.data(), uint32_t(wanted.size()), 1, 0), 1);
    EXPECT_EQ(ids(c), all);
    NTM_CURS_DATA_DISPOSE(c, 0);
    NTM_QUERY *q = equalA(c, 4);
    EXPECT_EQ(NTM_CURS_QUERY(c, q, 1), 1);
    NTM_QUERY_DISPOSE(&q);
    EXPECT_EQ(ids(c), (std::vector<uint32_t>{4, 14, 24, 34, 44, 54}));
    EXPECT_EQ(base->apartPasses, passes) << "no pass of the base ran inside them";
    EXPECT_EQ(other->pendingCount, 1u);
    // The waiting cursor has received nothing yet; the drain() below then brings its 60 records,
    // which shows that its job was left intact.
    EXPECT_EQ(other->recordCount, 0u);
    drain();
    EXPECT_EQ(other->pendingCount, 0u);
    EXPECT_EQ(other->recordCount, 60u);
}

TEST_F(CursOps, AbortDropsLateDeliveriesAndDisposalAbortsPendingQueries)
{
    NTM_CURS *c = open();
    NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
    ASSERT_EQ(NTM_CURS_QUERY(c, nullptr, 0), 1);
    ASSERT_EQ(c->pendingCount, 1u);
    // Read before the abort, which empties the pending list; the late delivery below has to carry
    // this number.
    const uint32_t id = c->pendingQueries[0];
    ASSERT_EQ(NTM_CURS_QUERY_ABORT(c, 0), 1);
    EXPECT_EQ(c->pendingCount, 0u);
    // A delivery of the aborted query that was already on its way.
    NTM_JOB late{};
    late.kind = NTM_JOB_QUERY;
    late.querySeq = id;
    void *block = MEM_NEW_PTR(c->desc.d.recordSize, MEM_F_ALLOC | MEM_F_CLEAR);
    _NTM_CURS_LOCAL_QUERY_RECEIVE(&late, block, 1, 0, c->seqId);
    drain();
    EXPECT_EQ(c->recordCount, 0u);
    // No RECEIVED among the codes: the late record was dropped without a word to the hook.
    EXPECT_EQ(codes(), (std::vector<int32_t>{NTM_CURS_MSG_QUERY_START, NTM_CURS_MSG_ABORTED}));

    // Disposing a cursor with a query running aborts it first.
    ASSERT_EQ(NTM_CURS_QUERY(c, nullptr, 0), 1);
    gCursopsHeard.clear();
    NTM_CURS_DISPOSE(&c);
    EXPECT_EQ(codes(), (std::vector<int32_t>{NTM_CURS_MSG_ABORTED, NTM_CURS_MSG_DISPOSED}));
    EXPECT_EQ(base->readCount, 1u);   // marked to end at its next step
    // The job outlives its cursor, so this step runs with the cursor already gone; it must end the
    // job and leave the queue empty.
    drain();
    EXPECT_TRUE(NTM_JOB_CUE_EMPTY(base));
}

TEST_F(CursOps, SpooledQueryWritesResultSetFilesThatDisposalRemoves)
{
    NTM_CURS *c = open();
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    q->flags |= NTM_QUERY_F_SPOOL;
    NTM_CURS_SET_QUERY(c, q);
    ASSERT_EQ(NTM_CURS_QUERY(c, nullptr, 1), 1);
    // Spooled records go to the file and are counted apart, so the list in memory stays empty.
    EXPECT_EQ(c->recordCount, 0u);
    EXPECT_EQ(c->spooledCount, 60u);
    // Built while the cursor exists, because the name contains its sequence number and the last
    // checks come after disposal.
    const std::string stem = dir + "/Base/00000000-" + std::to_string(c->seqId);
    ASSERT_TRUE(std::filesystem::exists(stem + ".~rs"));
    EXPECT_EQ(std::filesystem::file_size(stem + ".~rs"), 60u * c->desc.d.recordSize);
    // The descriptor file is a fixed part of 84 bytes and 72 for each field; four fields would
    // make 84 + 4 * 72 = 372. The record file above has no header at all.
    EXPECT_EQ(std::filesystem::file_size(stem + ".~ds"), 84u + 72u * c->desc.d.fieldCount);
    NTM_DESC back{};
    ASSERT_EQ(_NTM_CURS_RESULTSET_READ_DESC(base->baseId, 0, c->seqId, &back, 1), 1);
    EXPECT_EQ(back.d.recordSize, c->desc.d.recordSize);
    EXPECT_EQ(back.fields[1].fieldId, kFA);
    // The descriptor read back holds data of its own, separate from the cursor's, and is released
    // separately.
    NTM_DESC_DISPOSE(&back);
    NTM_CURS_DISPOSE(&c);
    EXPECT_FALSE(std::filesystem::exists(stem + ".~rs"));
    EXPECT_FALSE(std::filesystem::exists(stem + ".~ds"));
}

TEST_F(CursOps, WritesReportTheirSuccessAndDeletesEmptyTheMarks)
{
    NTM_CURS *c = open();
    NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
    ASSERT_EQ(NTM_CURS_QUERY(c, nullptr, 1), 1);

    // The selection delete skips records without an id; the echo removes the rest.
    ASSERT_EQ(NTM_CURS_SELECTION_CREATE(c, 3, 0), 1);
    const uint32_t a = 5, b = 6;
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &a, 4, NTM_CURS_SET_QUIET);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 2, &b, 4, NTM_CURS_SET_QUIET);
    gCursopsHeard.clear();
    ASSERT_EQ(NTM_CURS_SELECTION_DELETE(c, 1), 1);
    EXPECT_EQ(c->deleteCount, 0u);
    EXPECT_EQ(c->recordCount, 58u);
    ASSERT_FALSE(gCursopsHeard.empty());
    EXPECT_EQ(gCursopsHeard.back().code, NTM_CURS_MSG_DELETED);
    EXPECT_EQ(gCursopsHeard.back().param.flag, 1);
    EXPECT_TRUE(load(table(kItems), 5).empty());

    // A delete that cannot start still drops its marks.
    ASSERT_EQ(NTM_CURS_RECORD_DELETE(c, 0, 0), 1);
    ASSERT_EQ(c->deleteCount, 1u);
    const uint32_t baseId = c->baseId;
    // An id no base has makes the delete fail before it starts. The real id is put back below
    // because the later steps use the same cursor.
    c->baseId = CP_FOURCC("GONE");
    EXPECT_EQ(NTM_CURS_DELETED_DELETE(c, 1), 0);
    EXPECT_EQ(c->deleteCount, 0u);
    EXPECT_EQ(c->deleteIds, nullptr);
    c->baseId = baseId;

    // Inserts: a fresh record goes in; a failed one answers 0 and says so.
    ASSERT_EQ(NTM_CURS_SELECTION_CREATE(c, 1, 1), 1);
    const uint32_t nine = 9;
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, kFA, 0, &nine, 4, NTM_CURS_SET_QUIET);
    gCursopsHeard.clear();
    ASSERT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
    EXPECT_EQ(gCursopsHeard.back().code, NTM_CURS_MSG_INSERTED);
    EXPECT_EQ(gCursopsHeard.back().param.flag, 1);
    EXPECT_FALSE(load(table(kItems), NTM_CURS_RECORD_GET_ID(c, 1, 0)).empty());

    // Makes the table refuse the insert. The caller learns of it twice, by the result 0 and by
    // INSERTED with flag 0; the mark is removed again so that the modify can write.
    table(kItems)->readOnly = 1;
    ASSERT_EQ(NTM_CURS_SELECTION_CREATE(c, 1, 1), 1);
    gCursopsHeard.clear();
    EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 0);
    ASSERT_FALSE(gCursopsHeard.empty());
    EXPECT_EQ(gCursopsHeard.back().code, NTM_CURS_MSG_INSERTED);
    EXPECT_EQ(gCursopsHeard.back().param.flag, 0);
    table(kItems)->readOnly = 0;

    // A modify writes the selection back.
    NTM_CURS_DATA_DISPOSE(c, 1);
    ASSERT_EQ(NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0), 1);
    const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
    const uint32_t big = 4242;
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, kFB, 0, &big, 4, NTM_CURS_SET_QUIET);
    ASSERT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
    const std::vector<uint8_t> r = load(table(kItems), id);
    ASSERT_FALSE(r.empty());
    // The offset comes from the table's own layout, since these are stored bytes and not a record
    // of the cursor.
    EXPECT_EQ(NTM_GET<uint32_t>(r.data() + NTM_DESC_FIELD_GET(&table(kItems)->live, kFB)->offset), 4242u);
}

TEST_F(CursOps, DeleteByQueryRemovesTheMatchesFromListAndTable)
{
    NTM_CURS *c = open();
    NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
    ASSERT_EQ(NTM_CURS_QUERY(c, nullptr, 1), 1);
    NTM_QUERY *q = equalA(c, 3);
    gCursopsHeard.clear();
    ASSERT_EQ(NTM_CURS_DELETE_BY_QUERY(c, q, 1), 1);
    // The flag that makes the query delete is taken off again; if it stayed, a later ordinary run
    // of the same query would be at risk of deleting.
    EXPECT_FALSE(q->flags & NTM_QUERY_F_DELETE);
    EXPECT_EQ(c->recordCount, 54u);
    const std::vector<int32_t> heard = codes();
    // Six records leave the list with one message, not one each. A = 3 matches six of 60, which
    // leaves 54.
    EXPECT_EQ(std::count(heard.begin(), heard.end(), NTM_CURS_MSG_LIST), 1);
    for (uint32_t id : {3u, 13u, 23u, 33u, 43u, 53u}) EXPECT_TRUE(load(table(kItems), id).empty()) << id;
    EXPECT_FALSE(load(table(kItems), 4).empty());
    EXPECT_EQ(base->writeCount, 0u);
    NTM_QUERY_DISPOSE(&q);
}

TEST_F(CursOps, CursorsThatQueryAtOnceAndFieldTexts)
{
    // The literal is split because a and b are hex digits and would otherwise become part of the
    // escape. The first byte is the length, 2.
    const uint8_t ab[] = "\x02" "ab";   // shorter than the field: nothing past it is read
    NTM_CURS *c = NTM_CURS_NEW_BY_FIELD(base->baseId, kItems, nullptr, kFT, ab, 0);
    ASSERT_NE(c, nullptr);
    // Ids divisible by 5 have words[0] = "ab"; "abc" starts the same but is no match for equality.
    EXPECT_EQ(ids(c), (std::vector<uint32_t>{5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60}));
    NTM_CURS_DISPOSE(&c);
    const std::string tooLong = std::string(1, char(200)) + std::string(200, 'a');
    // A text longer than the field can hold is refused with no cursor, not cut and then searched
    // for.
    EXPECT_EQ(NTM_CURS_NEW_BY_FIELD(base->baseId, kItems, nullptr, kFT, tooLong.data(), 0), nullptr);
    EXPECT_EQ(uint8_t(tooLong[0]), 200) << "the caller's value is left alone";
    const uint32_t four = 4;
    c = NTM_CURS_NEW_BY_FIELD_EXTENDED(base->baseId, kItems, nullptr, kFB, &four, 0, NTM_KEY_GREATER);
    ASSERT_NE(c, nullptr);
    // Ids 5, 12 to 54 and 6, 13 to 55 in steps of 7: eight of each.
    EXPECT_EQ(c->recordCount, 16u);   // B = 5 or 6
    NTM_CURS_DISPOSE(&c);
    c = NTM_CURS_NEW_BY_ALL(base->baseId, kItems, nullptr, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->recordCount, 60u);
    NTM_CURS_DISPOSE(&c);
    // A single id that is not found gives null, not a cursor with an empty list.
    EXPECT_EQ(NTM_CURS_NEW_BY_ID(base->baseId, kItems, nullptr, 999, 0), nullptr);
    // Counts the registered cursors. The two calls that returned null must not have left a
    // half-made one in the list.
    const uint32_t cursors = [] {
        uint32_t n = 0;
        for (NTM_CURS *k = gCURSORS; k; k = k->next) n++;
        return n;
    }();
    EXPECT_EQ(cursors, 0u);

    uint8_t text[32] = {9, 'x'};
    EXPECT_EQ(NTM_CURS_ID_TO_STRING(base->baseId, kItems, kFT, 3, text, nullptr), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(text + 1), text[0]), "ca");
    // The buffer still holds "ca" from the call before, so the length 0 shows that id 0 writes an
    // empty text and succeeds. The unknown id 999 fails.
    EXPECT_EQ(NTM_CURS_ID_TO_STRING(base->baseId, kItems, kFT, 0, text, nullptr), 1);
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(NTM_CURS_ID_TO_STRING(base->baseId, kItems, kFT, 999, text, nullptr), 0);
}

TEST_F(CursOps, TestFillInsertsNumberedRecords)
{
    // A fill of no records succeeds and adds nothing, as the total of 60 + 250 = 310 confirms.
    EXPECT_EQ(NTM_TEST_FILL(base->baseId, kItems, 0), 1);
    ASSERT_EQ(NTM_TEST_FILL(base->baseId, kItems, 250), 1);
    NTM_CURS *c = NTM_CURS_NEW_BY_ALL(base->baseId, kItems, nullptr, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->recordCount, 310u);
    NTM_CURS_DISPOSE(&c);
    const uint8_t t250[] = "\x03" "250";
    // Searched by text because the ids given to the filled records are not known here; the
    // fixture's own words contain no digits, so one match is expected.
    c = NTM_CURS_NEW_BY_FIELD(base->baseId, kItems, nullptr, kFT, t250, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->recordCount, 1u);
    uint32_t a = 0, b = 0;
    NTM_CURS_FIELD_GET(c, 0, kFA, 0, &a, 4);
    NTM_CURS_FIELD_GET(c, 0, kFB, 0, &b, 4);
    // The number is stored whole; the remainders used by the fixture do not apply to filled
    // records.
    EXPECT_EQ(a, 250u);
    EXPECT_EQ(b, 250u);
    NTM_CURS_DISPOSE(&c);
    EXPECT_EQ(gCURSORS, nullptr);
}

TEST_F(CursOps, ContainerDataGoesThroughTheCursor)
{
    const uint32_t kClipTable = CP_FOURCC("CLPS"), kData = CP_FOURCC("DATA");
    // The fields of a new table are added between BEGIN and END, and the cursor is opened after
    // END so that it sees the finished layout.
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_BEGIN(base, TEST_PSTR("Clips"), kClipTable), 1);
    field(kClipTable, kData, "Data", NTM_TYPE_CONTAINER, 0);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_END(base, kClipTable), 1);
    NTM_CURS *c = NTM_CURS_NEW(base->baseId, kClipTable, 0, nullptr, listen, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(NTM_CURS_SELECTION_CREATE(c, 2, 1), 1);
    ASSERT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
    // The inserted records are queried back because the contents below are set on the list, not on
    // the selection.
    NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
    ASSERT_EQ(NTM_CURS_QUERY(c, nullptr, 1), 1);
    ASSERT_EQ(c->recordCount, 2u);

    // Without a notice the field changes silently; with one, code 1 is told.
    const char hello[] = "hello";
    gCursopsHeard.clear();
    // The last argument is 0, so no notice is sent. The plain call further down has no such
    // argument and reports the change.
    ASSERT_EQ(NTM_CURS_CONTAINER_SET_CONTENT_EXT(c, 0, kData, 0, hello, 5, TEST_PSTR("Greeting"),
                                                 CP_FOURCC("TEXT"), 0, 0, 0),
              1);
    EXPECT_TRUE(gCursopsHeard.empty());
    uint32_t size = 0;
    ASSERT_EQ(NTM_CURS_CONTAINER_GET_SIZE(c, 0, kData, 0, &size), 1);
    EXPECT_EQ(size, 5u);
    ASSERT_EQ(NTM_CURS_CONTAINER_SET_CONTENT(c, 0, kData, 1, "abc", 3, TEST_PSTR("Other"), CP_FOURCC("TEXT"), 0, 0), 1);
    EXPECT_EQ(codes(), std::vector<int32_t>{NTM_CURS_MSG_CHANGED});

    void *block = nullptr;
    ASSERT_EQ(NTM_CURS_CONTAINER_GET_CONTENT(c, 0, kData, 0, &block, 0), 1);
    ASSERT_NE(block, nullptr);
    // The block is taken as exactly 5 bytes, the size reported above, and is not assumed to end in
    // a zero. The caller disposes it.
    EXPECT_EQ(std::string(static_cast<char *>(block), 5), "hello");
    MEM_DISPOSE_PTR(&block);

    // No data and no content type clears the field; a size without data fails.
    ASSERT_EQ(NTM_CURS_CONTAINER_SET_CONTENT(c, 0, kData, 1, nullptr, 0, nullptr, 0, 0, 0), 1);
    EXPECT_FALSE(NTM_CURS_FIELD_IS_FILLED(c, 0, kData, 1));
    EXPECT_EQ(NTM_CURS_CONTAINER_SET_CONTENT(c, 0, kData, 0, nullptr, 4, nullptr, 0, 0, 0), 0);
    // The list has two records, so index 5 is out of range. The call leaves no block, so there is
    // nothing to dispose after a failure.
    EXPECT_EQ(NTM_CURS_CONTAINER_GET_CONTENT(c, 0, kData, 5, &block, 0), 0);
    EXPECT_EQ(block, nullptr);
}
