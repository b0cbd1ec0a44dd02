// Query jobs and sub-scans on real tables: what the indexes answer, what is
// tested, delivery order and chunks, limits, page mode, fetches of result
// sets, relation keys, records deleted under a running scan, and 200
// random queries against sqlite3.
#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>
#include <sstream>
#include <tuple>

#include "keld_paths.h"
#include "core/packers.h"
#include "db/deljob.h"
#include "db/disk.h"
#include "db/queryjob.h"
#include "db/swixel.h"
#include "queryjob_fixture.h"

namespace {

std::vector<int> gEnds;
void endOf(NTM_JOB *, int32_t success, uintptr_t) { gEnds.push_back(success); }

struct QueryJobTest : QueryWorld {
    // Items 1..60: A = id % 10, B = id % 7, T and U short words.
    void fill60()
    {
        makeItems();
        const char *words[] = {"ab", "abc", "b", "ca", "dab"};
        for (uint32_t id = 1; id <= 60; id++) addItem(id, id % 10, id % 7, words[id % 5], words[(id / 5) % 5]);
    }
    NTM_QUERY *newQuery() { return NTM_QUERY_NEW(&table(kItems)->view); }
    // Record id deleted by a delete job stepped alone, other jobs standing.
    bool deleteNow(uint32_t id)
    {
        NTM_JOB *del = _NTM_JOB_CREATE(base, kItems, NTM_JOB_DELETE);
        if (!del) return false;
        del->ids = static_cast<uint32_t *>(MEM_NEW_PTR(4, MEM_F_ALLOC));
        del->ids[0] = id;
        del->idCount = del->idCapacity = 1;
        del->options |= NTM_JOB_O_NO_RELCHECK;
        gEnds.clear();
        del->completion = endOf;
        for (int i = 0; i < 20 && gEnds.empty(); i++) {
            _NTM_JOB_EXECUTE(del);
            _NTM_JOB_COMMIT(base);   // the end of the pass: the delete is answered once synced
        }
        return gEnds == std::vector<int>{1};
    }
    void resetStats()
    {
        base->tested = base->deliveredUntested = base->fitted = 0;
        base->subScansMax = 0;
    }
};

std::vector<uint32_t> idsWhere(bool (*fits)(uint32_t))
{
    std::vector<uint32_t> out;
    for (uint32_t id = 1; id <= 60; id++)
        if (fits(id)) out.push_back(id);
    return out;
}


}  // namespace

TEST_F(QueryJobTest, IndexesAnswerWhatTheyCanAndScansTestTheRest)
{
    fill60();
    const uint32_t seven = 7, three = 3, two = 2;
    const std::vector<uint8_t> none = text31("zz");
    struct Case {
        const char *name;
        std::vector<uint32_t> expected;
        uint32_t tested, subScans;
        NTM_QUERY *(*make)(QueryJobTest *, const void *, const void *);
        const void *v1, *v2;
    };
    const Case cases[] = {
        {"one indexed equal key: only its matches, untested", idsWhere([](uint32_t id) { return id % 10 == 7; }), 0, 1,
         [](QueryJobTest *t, const void *v, const void *) {
             NTM_QUERY *q = t->newQuery();
             NTM_QUERY_SET_KEY_VALUE(q, kFA, NTM_KEY_EQUAL, v, nullptr);
             return q;
         },
         &seven, nullptr},
        {"AND of disjoint indexed keys: no sub-scan", {}, 0, 0,
         [](QueryJobTest *t, const void *v, const void *w) {
             NTM_QUERY *q = t->newQuery();
             NTM_QUERY_SET_KEY_VALUE(q, kFA, NTM_KEY_EQUAL, v, nullptr);
             NTM_QUERY_SET_KEY_VALUE(q, kFT, NTM_KEY_EQUAL, w, nullptr);
             return q;
         },
         &seven, none.data()},
        {"OR of indexed A and unindexed B: A's matches first, each once",
         [] {
             std::vector<uint32_t> v = idsWhere([](uint32_t id) { return id % 10 == 3; });
             for (uint32_t id : idsWhere([](uint32_t id) { return id % 7 == 2 && id % 10 != 3; })) v.push_back(id);
             return v;
         }(),
         60 - 6, 2,
         [](QueryJobTest *t, const void *v, const void *w) {
             NTM_QUERY *q = t->newQuery();
             NTM_QUERY_SET_KEY_VALUE(q, kFA, NTM_KEY_EQUAL, v, nullptr);
             NTM_QUERY_SET_KEY_VALUE(q, kFB, NTM_KEY_EQUAL, w, nullptr);
             q->flags |= NTM_QUERY_F_OR;
             return q;
         },
         &three, &two},
        {"AND with OR alternatives on the indexed field and an unindexed key",
         idsWhere([](uint32_t id) { return (id % 10 == 3 || id % 10 == 7) && id % 7 == 2; }), 12, 1,
         [](QueryJobTest *t, const void *v, const void *w) {
             NTM_QUERY *q = t->newQuery();
             const uint32_t seven = 7;
             NTM_QUERY_SET_KEY_VALUE(q, kFA, NTM_KEY_EQUAL, v, nullptr);
             NTM_QUERY_ADD_KEY_VALUE(&q, kFA, NTM_KEY_EQUAL, &seven, nullptr, 1);
             NTM_QUERY_SET_KEY_VALUE(q, kFB, NTM_KEY_EQUAL, w, nullptr);
             return q;
         },
         &three, &two},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resetStats();
        Delivered d;
        gEnds.clear();
        NTM_JOB *j = queryJob(kItems, c.make(this, c.v1, c.v2), &d);
        j->completion = endOf;
        drain();
        EXPECT_EQ(d.ids, c.expected);
        EXPECT_EQ(base->tested, c.tested);
        EXPECT_EQ(base->subScansMax, c.subScans);
        EXPECT_EQ(gEnds, std::vector<int>{1});
    }

    // A table that holds no records answers at once.
    table(kItems)->live.d.flags |= NTM_TABLE_F_NO_RECORDS;
    resetStats();
    Delivered d;
    gEnds.clear();
    NTM_JOB *j = queryJob(kItems, newQuery(), &d);
    j->completion = endOf;
    drain();
    EXPECT_TRUE(d.ids.empty());
    EXPECT_EQ(base->subScansMax, 0u);
    EXPECT_EQ(gEnds, std::vector<int>{1});
}

TEST_F(QueryJobTest, LimitChunksAndPageMode)
{
    // Limit 1 stops the scan at the first fit and delivers it at once.
    fill60();
    NTM_QUERY *q = newQuery();
    const uint32_t two = 2;
    NTM_QUERY_SET_KEY_VALUE(q, kFB, NTM_KEY_EQUAL, &two, nullptr);
    q->limit = 1;
    Delivered one;
    queryJob(kItems, q, &one);
    drain();
    EXPECT_EQ(one.ids, std::vector<uint32_t>{2});
    EXPECT_EQ(base->tested, 2u);

    // 1,000-byte records: 32 to a chunk, the tail at the end.
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_BEGIN(base, TEST_PSTR("Wide"), CP_FOURCC("WIDE")), 1);
    for (const char *f : {"W1  ", "W2  ", "W3  "}) field(CP_FOURCC("WIDE"), fourcc(f), f, NTM_TYPE_STR255, 0);
    field(CP_FOURCC("WIDE"), CP_FOURCC("BLOB"), "Blob", NTM_TYPE_BLOB, 0, 1000 - 25 - 3 * 257 - 1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_END(base, CP_FOURCC("WIDE")), 1);
    NTM_TABLE *wide = table(CP_FOURCC("WIDE"));
    ASSERT_EQ(wide->live.d.recordSize, 1000u);
    for (uint32_t id = 1; id <= 70; id++) {
        std::vector<uint8_t> r = blank(wide, id);
        insert(wide, r);
    }
    Delivered all;
    queryJob(CP_FOURCC("WIDE"), NTM_QUERY_NEW(&wide->view), &all);
    drain();
    EXPECT_EQ(all.chunks, (std::vector<uint32_t>{32, 32, 6}));
    EXPECT_EQ(all.ids.size(), 70u);

    // Page mode: one chunk, then nothing until the cursor continues.
    Delivered paged;
    NTM_JOB *j = queryJob(CP_FOURCC("WIDE"), NTM_QUERY_NEW(&wide->view), &paged);
    j->options |= NTM_JOB_O_PAGE_MODE;
    j->cursorID = 77;
    drain(200);
    EXPECT_EQ(paged.chunks, std::vector<uint32_t>{32});
    NTM_JOB_CONTINUE_CURSOR(base, 78);   // another cursor's
    drain(200);
    EXPECT_EQ(paged.chunks, std::vector<uint32_t>{32});
    NTM_JOB_CONTINUE_CURSOR(base, 77);
    drain(200);
    EXPECT_EQ(paged.chunks, (std::vector<uint32_t>{32, 32}));
    NTM_JOB_CONTINUE_CURSOR(base, 77);
    drain(200);
    EXPECT_EQ(paged.chunks, (std::vector<uint32_t>{32, 32, 6}));
    EXPECT_TRUE(NTM_JOB_CUE_EMPTY(base));

    // A paged fetch by ids (no query) continues the same way.
    Delivered byIds;
    j = queryJob(CP_FOURCC("WIDE"), nullptr, &byIds);
    j->byIds = 1;
    j->ids = static_cast<uint32_t *>(MEM_NEW_PTR(40 * 4, MEM_F_ALLOC));
    for (uint32_t i = 0; i < 40; i++) j->ids[i] = i + 1;
    j->idCount = j->idCapacity = 40;
    j->options |= NTM_JOB_O_PAGE_MODE;
    j->cursorID = 79;
    drain(200);
    EXPECT_EQ(byIds.chunks, std::vector<uint32_t>{32});
    NTM_JOB_CONTINUE_CURSOR(base, 79);
    drain(200);
    EXPECT_EQ(byIds.chunks, (std::vector<uint32_t>{32, 8}));
    EXPECT_TRUE(NTM_JOB_CUE_EMPTY(base));
}

// Long scans run side by side, on two tables, their records tested on
// several threads: each job gets its own records in record order, a limit
// cuts where it should, a paged job still gets one chunk per continue, and
// a modify waiting for its commit is seen.
TEST_F(QueryJobTest, LongScansSideBySideKeepTheirOrderLimitsAndPages)
{
    makeItems();
    const char *words[] = {"ab", "abc", "b", "ca", "dab"};
    for (uint32_t id = 1; id <= 1500; id++) addItem(id, id % 10, id % 7, words[id % 5], words[(id / 5) % 5]);
    const auto range = [&](uint32_t lo, uint32_t hi, uint32_t limit) {
        NTM_QUERY *q = newQuery();
        NTM_QUERY_SET_KEY_VALUE(q, kFB, NTM_KEY_BETWEEN, &lo, &hi);
        q->limit = limit;
        return q;
    };
    const auto idsIn = [](uint32_t lo, uint32_t hi, size_t most) {
        std::vector<uint32_t> v;
        for (uint32_t id = 1; id <= 1500 && v.size() < most; id++)
            if (id % 7 >= lo && id % 7 <= hi) v.push_back(id);
        return v;
    };
    // A second table scanned in the same passes: numbers N = id % 9.
    constexpr uint32_t kNums = CP_FOURCC("NUMS"), kN = CP_FOURCC("N   ");
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_BEGIN(base, TEST_PSTR("Numbers"), kNums), 1);
    field(kNums, kN, "N", NTM_TYPE_ULONG, 0);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_END(base, kNums), 1);
    NTM_TABLE *nums = table(kNums);
    for (uint32_t id = 1; id <= 900; id++) {
        std::vector<uint8_t> r = blank(nums, id);
        const uint32_t n = id % 9;
        set(nums, r, "N   ", &n, 4);
        insert(nums, r);
    }
    Delivered low, high, firstFew, eights;
    queryJob(kItems, range(0, 2, 0), &low);
    NTM_QUERY *eight = NTM_QUERY_NEW(&nums->view);
    const uint32_t eightValue = 8;
    NTM_QUERY_SET_KEY_VALUE(eight, kN, NTM_KEY_EQUAL, &eightValue, nullptr);
    queryJob(kNums, eight, &eights);
    queryJob(kItems, range(3, 6, 0), &high);
    queryJob(kItems, range(1, 5, 700), &firstFew);
    drain();
    EXPECT_EQ(low.ids, idsIn(0, 2, 1500));
    EXPECT_EQ(high.ids, idsIn(3, 6, 1500));
    EXPECT_EQ(firstFew.ids, idsIn(1, 5, 700));
    std::vector<uint32_t> wantEights;
    for (uint32_t id = 8; id <= 900; id += 9) wantEights.push_back(id);
    EXPECT_EQ(eights.ids, wantEights);

    Delivered paged;
    NTM_JOB *j = queryJob(kItems, range(0, 5, 0), &paged, 100 * table(kItems)->view.d.recordSize);
    j->options |= NTM_JOB_O_PAGE_MODE;
    j->cursorID = 80;
    for (uint32_t chunks = 1; chunks <= 4; chunks++) {
        drain(200);
        EXPECT_EQ(paged.chunks, std::vector<uint32_t>(chunks, 100)) << "before continue " << chunks;
        NTM_JOB_CONTINUE_CURSOR(base, 80);
    }
    for (int i = 0; i < 20 && !NTM_JOB_CUE_EMPTY(base); i++) {
        drain(200);
        NTM_JOB_CONTINUE_CURSOR(base, 80);
    }
    EXPECT_EQ(paged.ids, idsIn(0, 5, 1500));
    EXPECT_TRUE(NTM_JOB_CUE_EMPTY(base));
    // Each delivery tells the results still expected: every record not
    // tested yet, and those delivered; the records that did not fit before
    // the chunk's last are no longer counted, those after it still are.
    size_t delivered = 0;
    for (size_t i = 0; i < paged.chunks.size(); i++) {
        delivered += paged.chunks[i];
        if (!paged.chunks[i]) continue;
        const uint32_t last = paged.ids[delivered - 1];
        EXPECT_EQ(paged.expected[i], 1500 - (last + 1) / 7) << "chunk " << i;
    }

    // A modify written in the pass that starts the scan's tests, beside
    // them: until the pass's commit its image waits in the journal, newer
    // than the file's bytes, and the hand-on tests it again.
    Delivered modified;
    queryJob(kItems, range(100, 100, 0), &modified);
    NTM_TABLE *t = table(kItems);
    std::vector<uint8_t> r = load(t, 1000);
    const uint32_t b = 100;
    set(t, r, "B   ", &b, 4);
    NTM_JOB *modify = _NTM_JOB_CREATE(base, kItems, NTM_JOB_MODIFY);
    ASSERT_NE(modify, nullptr);
    modify->records = MEM_COPY_MEM(r.data(), uint32_t(r.size()), MEM_F_ALLOC);
    modify->ownsRecords = 1;
    modify->count = 1;
    modify->raw = 1;
    drain();
    EXPECT_EQ(modified.ids, std::vector<uint32_t>{1000});
}

namespace {

// The blocks of a raw query answered in wire order: each whole, with the
// run-length items kept for it and those of its bytes made from scratch.
struct WireBlocks {
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<uint32_t> counts;
    std::vector<std::vector<uint8_t>> items, itemsOfBytes;
};

void collectWire(NTM_JOB *job, void *records, uint32_t count, int32_t, uintptr_t data)
{
    auto *w = reinterpret_cast<WireBlocks *>(data);
    const auto *b = static_cast<const uint8_t *>(records);
    w->blocks.emplace_back(b, b + _NTM_JOB_RESULT_HEAD(job) + size_t(count) * job->resultRecordSize);
    w->counts.push_back(count);
    uint32_t from = 0, to = 0, length = 0;
    const uint8_t *items = nullptr;
    if (_NTM_JOB_RESULT_ITEMS(job, &from, &to, &items, &length)) {
        w->items.emplace_back(items, items + length);
        std::vector<uint8_t> made(MEM_RLE_ITEMS_ROOM(to - from));
        made.resize(MEM_RLE_ITEMS(b + from, to - from, made.data()));
        w->itemsOfBytes.push_back(made);
    }
    MEM_DISPOSE_PTR(&records);
}

}  // namespace

// A raw scan answered in wire order, tested apart: each chunk is a cleared
// head and the fits' wire images, in order, as many as a chunk holds up to
// the limit; the items kept for a chunk are those of its bytes.
TEST_F(QueryJobTest, WireOrderedScansFillTheirChunksByteForByte)
{
    NTM_TABLE *t = makeItems();
    const char *words[] = {"ab", "abc", "b", "ca", "dab"};
    for (uint32_t id = 1; id <= 1500; id++) addItem(id, id % 10, id % 7, words[id % 5], words[(id / 5) % 5]);
    constexpr uint32_t kHead = 12;
    const uint32_t size = t->live.d.recordSize;
    struct Case {
        uint32_t lo, hi, limit, chunk;
    } cases[] = {{0, 5, 0, 37}, {1, 2, 300, 50}, {3, 3, 0, 1000}};
    for (const Case &c : cases) {
        WireBlocks w;
        NTM_QUERY *q = newQuery();
        NTM_QUERY_SET_KEY_VALUE(q, kFB, NTM_KEY_BETWEEN, &c.lo, &c.hi);
        q->limit = c.limit;
        NTM_JOB *j = _NTM_JOB_CREATE(base, kItems, NTM_JOB_QUERY);
        ASSERT_NE(j, nullptr);
        j->query = q;
        j->raw = 1;
        j->resultRecordSize = size;
        j->resultHead = kHead;
        j->chunkBytes = c.chunk * size;
        j->receive = collectWire;
        j->receiveData = reinterpret_cast<uintptr_t>(&w);
        j->wireResults = _NTM_JOB_RESULTS_IN_WIRE_ORDER(j);
        ASSERT_TRUE(j->wireResults);
        ASSERT_EQ(_NTM_JOB_KEEP_RESULT_ITEMS(j), 1);
        drain();
        std::vector<uint32_t> ids;
        for (uint32_t id = 1; id <= 1500 && (!c.limit || ids.size() < c.limit); id++)
            if (id % 7 >= c.lo && id % 7 <= c.hi) ids.push_back(id);
        const std::string at = "B in " + std::to_string(c.lo) + ".." + std::to_string(c.hi);
        size_t next = 0;
        for (size_t k = 0; k < w.blocks.size(); k++) {
            const std::vector<uint8_t> &b = w.blocks[k];
            EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + kHead), std::vector<uint8_t>(kHead, 0)) << at;
            if (k + 1 < w.blocks.size()) EXPECT_EQ(w.counts[k], c.chunk) << at << " chunk " << k;
            for (uint32_t i = 0; i < w.counts[k] && next < ids.size(); i++, next++) {
                std::vector<uint8_t> want = load(t, ids[next]);
                _NTM_SWIXEL_RECORDS(&t->live, want.data(), 1, NTM_SWIXEL_OUT);
                ASSERT_TRUE(std::equal(want.begin(), want.end(), b.begin() + kHead + size_t(i) * size))
                    << at << " record " << ids[next];
            }
        }
        EXPECT_EQ(next, ids.size()) << at;
        EXPECT_EQ(std::accumulate(w.counts.begin(), w.counts.end(), size_t(0)), ids.size()) << at;
        EXPECT_FALSE(w.items.empty()) << at;
        EXPECT_EQ(w.items, w.itemsOfBytes) << at;
    }
}

TEST_F(QueryJobTest, FetchReadsAResultSetInChunks)
{
    NTM_TABLE *t = makeItems();
    const uint32_t size = t->view.d.recordSize;
    ASSERT_EQ(_NTM_CURS_RESULTSET_WRITE_DESC(base->baseId, 0, 9, &t->view), 1);
    std::vector<uint8_t> records;
    for (uint32_t id = 1; id <= 20; id++) {
        std::vector<uint8_t> r = blank(t, id);
        records.insert(records.end(), r.begin(), r.end());
    }
    ASSERT_EQ(_NTM_CURS_RESULTSET_APPEND(base->baseId, 0, 9, records.data(), uint32_t(records.size())), 1);
    EXPECT_TRUE(std::filesystem::exists(dir + "/Base/00000000-9.~rs"));

    NTM_JOB *j = _NTM_JOB_CREATE(base, 0, NTM_JOB_FETCH);
    ASSERT_NE(j, nullptr);
    Delivered d;
    d.size = size;
    j->cursorID = 9;
    j->first = 5;
    j->count = 10;
    j->chunkBytes = 4 * size;
    j->receive = TEST_COLLECT;
    j->receiveData = reinterpret_cast<uintptr_t>(&d);
    drain();
    EXPECT_EQ(d.chunks, (std::vector<uint32_t>{4, 4, 2}));
    EXPECT_EQ(d.lasts, (std::vector<int32_t>{0, 0, 1}));
    EXPECT_EQ(d.ids, (std::vector<uint32_t>{6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));

    _NTM_CURS_RESULTSET_DELETE(base->baseId, 0, 9);
    EXPECT_FALSE(std::filesystem::exists(dir + "/Base/00000000-9.~rs"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/Base/00000000-9.~ds"));
}

TEST_F(QueryJobTest, RelationKeysGoThroughTheRelatedTable)
{
    NTM_TABLE *t = makeItems(true);
    addOwner(100, "ann");
    addOwner(101, "");
    addItem(1, 0, 0, "x", "x", 100);
    addItem(2, 0, 0, "x", "x", 0);
    addItem(3, 0, 0, "x", "x", 101);
    addItem(4, 0, 0, "x", "x", 100);
    const std::vector<uint8_t> ann = text31("ann");
    struct Case {
        const char *name;
        uint16_t keyType;
        const void *value;
        uint32_t keyFlags;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"equal, through the owners' index", NTM_KEY_EQUAL, ann.data(), 0, {1, 4}},
        {"equal, tested on view records", NTM_KEY_EQUAL, ann.data(), NTM_QK_F_NO_INDEX, {1, 4}},
        {"empty, through the indexes", NTM_KEY_EMPTY, nullptr, 0, {2, 3}},
        {"empty, tested on view records", NTM_KEY_EMPTY, nullptr, NTM_QK_F_NO_INDEX, {2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NTM_QUERY *q = NTM_QUERY_NEW(&t->view);
        ASSERT_EQ(NTM_QUERY_SET_KEY_VALUE_EXT(q, kFOwner, c.keyType, c.value, nullptr, c.keyFlags), 1);
        Delivered d;
        queryJob(kItems, q, &d);
        drain();
        std::sort(d.ids.begin(), d.ids.end());
        EXPECT_EQ(d.ids, c.expected);
    }
}

// A key that is not of its field's type and size fails the job's check:
// the job ends unsuccessfully, nothing delivered, on the index path and the
// scan path alike.
TEST_F(QueryJobTest, AKeyUnlikeItsFieldEndsTheJobWithNothingDelivered)
{
    fill60();
    const std::vector<uint8_t> value(64, 7);
    const struct {
        uint32_t field;
        uint16_t type;
        uint32_t size;
    } cases[] = {{kFA, NTM_TYPE_CPS, 4}, {kFB, NTM_TYPE_ADDRESS, 4}, {kFT, NTM_TYPE_STR31, 8}, {kFU, NTM_TYPE_CPD, 32}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.field);
        NTM_QUERY *q = newQuery();
        ASSERT_EQ(NTM_QUERY_SET_KEY_VALUE(q, c.field, NTM_KEY_EQUAL, value.data(), nullptr), 1);
        NTM_QUERY_KEY *k = _NTM_QUERY_GET_KEY(q, c.field);
        k->type = c.type;
        k->size = c.size;
        Delivered d;
        NTM_JOB *j = queryJob(kItems, q, &d);
        ASSERT_NE(j, nullptr);
        int32_t result = -1;
        j->completion = [](NTM_JOB *, int32_t r, uintptr_t data) { *reinterpret_cast<int32_t *>(data) = r; };
        j->completionData = reinterpret_cast<uintptr_t>(&result);
        drain();
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(d.ids.empty());
    }
}

TEST_F(QueryJobTest, RecordDeletedBeforeItsScanStepIsNotDelivered)
{
    fill60();
    Delivered d;
    NTM_JOB *q = queryJob(kItems, newQuery(), &d);
    _NTM_JOB_EXECUTE(q);   // spawns the scan of all 60
    EXPECT_EQ(q->expectedResults, 60u);
    ASSERT_TRUE(deleteNow(30));
    EXPECT_EQ(q->expectedResults, 59u);
    drain();
    EXPECT_EQ(d.ids.size(), 59u);
    EXPECT_EQ(std::count(d.ids.begin(), d.ids.end(), 30u), 0);
}

// Scans of every record share the main index's list of them; records
// inserted and deleted while two such scans stand (a freed slot taken
// again among them) change neither scan's list under it: each delivers the
// records it started with, less those deleted, once each and in order, and
// a scan begun afterwards finds the table as it now is.
TEST_F(QueryJobTest, ScansOfEveryRecordKeepTheirNumbersWhileTheTableChanges)
{
    makeItems();
    constexpr uint32_t kCount = 2000;
    for (uint32_t id = 1; id <= kCount; id++) addItem(id, id, id % 10, "ab", "cd");
    const uint32_t seven = 7;
    const auto sevens = [&](NTM_JOB **j, Delivered *d) {
        NTM_QUERY *q = newQuery();
        ASSERT_EQ(NTM_QUERY_SET_KEY_VALUE(q, kFB, NTM_KEY_EQUAL, &seven, nullptr), 1);
        *j = queryJob(kItems, q, d);
        ASSERT_NE(*j, nullptr);
        _NTM_JOB_EXECUTE(*j);   // spawns its scan of every record
    };
    NTM_JOB *j1, *j2;
    Delivered d1, d2;
    sevens(&j1, &d1);
    sevens(&j2, &d2);
    std::vector<uint32_t> want;
    for (uint32_t id = 7; id <= kCount; id += 10)
        if (id != 17 && id != 1507) want.push_back(id);
    for (uint32_t id : {3u, 17u, 1507u}) ASSERT_TRUE(deleteNow(id));
    for (uint32_t id = kCount + 1; id <= kCount + 5; id++) addItem(id, id, 7, "ef", "gh");
    drain();
    EXPECT_EQ(d1.ids, want);
    EXPECT_EQ(d2.ids, want);

    NTM_JOB *j3;
    Delivered d3;
    sevens(&j3, &d3);
    drain();
    for (uint32_t id = kCount + 1; id <= kCount + 5; id++) want.push_back(id);
    std::sort(d3.ids.begin(), d3.ids.end());   // a slot freed and taken again holds a new one early
    EXPECT_EQ(d3.ids, want);
}

TEST_F(QueryJobTest, RandomQueriesAgreeWithSqlite)
{
    makeItems();
    std::mt19937 rng(50);
    const std::string dir2 = TEST_TEMP_DIR("oracle");
    auto word = [&] {
        std::string w;
        for (uint32_t n = 1 + rng() % 3; n--;) w += char('a' + rng() % 4);
        return w;
    };
    {
        std::ofstream rows(dir2 + "/rows.txt");
        for (uint32_t id = 1; id <= 10000; id++) {
            const uint32_t a = rng() % 50, b = rng() % 50;
            const std::string t = word(), u = word();
            addItem(id, a, b, t.c_str(), u.c_str());
            rows << id << ' ' << a << ' ' << b << ' ' << t << ' ' << u << '\n';
        }
    }
    NTM_CURS *c = NTM_CURS_NEW(base->baseId, kItems, 0, nullptr, nullptr, 0);
    ASSERT_NE(c, nullptr);
    const uint32_t fields[] = {kFA, kFB, kFT, kFU};
    const char *columns[] = {"a", "b", "t", "u"};
    const uint16_t intTypes[] = {1, 2, 4, 5, 6, 7, 8, 9};
    const uint16_t textTypes[] = {4, 5, 11, 12, 13, 14};
    std::vector<NTM_QUERY *> queries;
    std::ofstream spec(dir2 + "/queries.txt");
    for (int n = 0; n < 200; n++) {
        NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
        const bool orJoin = rng() % 2;
        if (orJoin) q->flags |= NTM_QUERY_F_OR;
        spec << (orJoin ? "or" : "and");
        std::vector<int> chosen = {0, 1, 2, 3};
        std::shuffle(chosen.begin(), chosen.end(), rng);
        chosen.resize(1 + rng() % 3);
        std::sort(chosen.begin(), chosen.end());
        for (size_t k = 0; k < chosen.size(); k++) {
            const int f = chosen[k];
            const bool orKeys = rng() % 2;
            const uint32_t keys = 1 + rng() % 2;
            spec << (k ? " | " : " ") << columns[f] << ' ' << (orKeys ? 1 : 0) << ' ';
            for (uint32_t i = 0; i < keys; i++) {
                if (i) spec << " ; ";
                if (f < 2) {
                    const uint16_t type = intTypes[rng() % 8];
                    uint32_t v1 = rng() % 50, v2 = rng() % 50;
                    if (v1 > v2) std::swap(v1, v2);
                    if (i == 0)
                        NTM_QUERY_SET_KEY_VALUE(q, fields[f], type, &v1, &v2);
                    else
                        NTM_QUERY_ADD_KEY_VALUE(&q, fields[f], type, &v1, &v2, orKeys);
                    spec << type << ' ' << v1 << ' ' << v2;
                } else {
                    const uint16_t type = textTypes[rng() % 6];
                    const std::string w = word();
                    const std::vector<uint8_t> v = text31(w.c_str());
                    if (i == 0)
                        NTM_QUERY_SET_KEY_VALUE(q, fields[f], type, v.data(), nullptr);
                    else
                        NTM_QUERY_ADD_KEY_VALUE(&q, fields[f], type, v.data(), nullptr, orKeys);
                    spec << type << ' ' << w << " -";
                }
            }
            if (orKeys) _NTM_QUERY_GET_KEY(q, fields[f])->flags |= NTM_QK_F_OR;
        }
        spec << '\n';
        ASSERT_EQ(NTM_QUERY_CHECK(&c->desc, q), 1);
        queries.push_back(q);
    }
    spec.close();
    FILE *p = popen(("python3 '" KELD_SOURCE_DIR "/tests/db/query_oracle.py' '" + dir2 + "/rows.txt' '" + dir2 +
                     "/queries.txt'")
                        .c_str(),
                    "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[65536];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(pclose(p), 0);
    std::istringstream lines(out);
    for (size_t n = 0; n < queries.size(); n++) {
        std::string line;
        std::getline(lines, line);
        ASSERT_EQ(NTM_CURS_QUERY(c, queries[n], 1), 1) << n;
        std::vector<uint32_t> got;
        for (uint32_t i = 0; i < c->recordCount; i++) got.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
        std::sort(got.begin(), got.end());
        std::string gotText;
        for (uint32_t id : got) gotText += (gotText.empty() ? "" : " ") + std::to_string(id);
        EXPECT_EQ(gotText, line) << "query " << n;
        NTM_QUERY_DISPOSE(&queries[n]);
    }
    NTM_CURS_DISPOSE(&c);
}

TEST_F(QueryJobTest, GapOfADeleteWithoutFreeListIsFilledOnceTheScanEnds)
{
    fill60();
    NTM_TABLE *t = table(kItems);
    NTM_PREF_SET8(t, NTM_PREF_NO_FREE_LIST, 1);
    Delivered d;
    NTM_JOB *q = queryJob(kItems, newQuery(), &d);
    _NTM_JOB_EXECUTE(q);
    ASSERT_EQ(t->scanCount, 1u);
    const uint32_t slot = _NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, 10);
    ASSERT_TRUE(deleteNow(10));
    ASSERT_EQ(base->maintCount, 1u);
    _NTM_JOB_EXECUTE(base->maintJobs);   // waits for the scan
    EXPECT_EQ(base->maintCount, 1u);
    EXPECT_EQ(_NTM_DISK_RECORD_COUNT(t), 60u);
    drain();
    EXPECT_EQ(d.ids.size(), 59u);
    EXPECT_EQ(_NTM_DISK_RECORD_COUNT(t), 59u);
    EXPECT_EQ(_NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, 60), slot);
    EXPECT_EQ(textAt(t, load(t, 60), "T   "), "ab");
    EXPECT_EQ(NTM_BASE_TABLE_CHECK(base, kItems), 1);
}

namespace {

// One generated item as the brute force sees it.
struct Item {
    uint32_t id, a, b;
    std::string t, u;
};

// A key of the cursor's sort: the field and descending.
struct SortBy {
    uint32_t field;
    bool descending;
};

struct OrderCase {
    const char *what;
    std::function<void(NTM_QUERY **)> keys;   // fills the query
    std::function<bool(const Item &)> fits;
    std::vector<SortBy> sort;                 // empty: delivery order, by record number
};

std::string fieldText(const Item &it, uint32_t f)
{
    char buf[16];
    if (f == kFA || f == kFB) {
        snprintf(buf, sizeof buf, "%010u", f == kFA ? it.a : it.b);
        return buf;
    }
    return f == kFT ? it.t : it.u;
}

}  // namespace

// Several thousand records in slots with gaps (deletes, a freed slot taken
// again), some rows newer in the write-back cache than in the file; each
// query's records, and their order, are those of a filter and sort over
// the rows themselves.
TEST_F(QueryJobTest, ResultsAndOrderEqualABruteForceFilterAndSort)
{
    makeItems();
    NTM_TABLE *t = table(kItems);
    std::mt19937 rng(76);
    auto word = [&] {
        std::string w;
        for (uint32_t n = 1 + rng() % 4; n--;) w += char('a' + rng() % 5);
        return w;
    };
    std::vector<Item> items;
    for (uint32_t id = 1; id <= 3000; id++) {
        Item it{id, uint32_t(rng() % 100), uint32_t(rng() % 100), word(), word()};
        addItem(it.id, it.a, it.b, it.t.c_str(), it.u.c_str());
        items.push_back(it);
    }
    // Gaps: three slots freed, one of them taken again by a new item.
    for (uint32_t id : {5u, 1200u, 2999u}) {
        ASSERT_TRUE(deleteNow(id));
        items.erase(std::find_if(items.begin(), items.end(), [&](const Item &it) { return it.id == id; }));
    }
    addItem(3001, 7, 7, "aaa", "eee");
    items.push_back({3001, 7, 7, "aaa", "eee"});
    // Newer images in the cache only: the file still holds the old B and U.
    NTM_PREF_SET(t, NTM_PREF_WRITE_BACK, 60);
    ASSERT_EQ(_NTM_DISK_CACHE_CREATE(t, 64 * t->live.d.recordSize), 1);
    for (uint32_t id : {10u, 11u, 12u, 700u}) {
        Item &it = *std::find_if(items.begin(), items.end(), [&](const Item &x) { return x.id == id; });
        std::vector<uint8_t> r = load(t, id);
        it.b = 1000 + id;
        it.u = "zz";
        set(t, r, "B   ", &it.b, 4);
        setText(t, r, "U   ", "zz");
        uint32_t n = _NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, id);
        ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r.data(), &n, 0), 1);
    }

    const auto eq = [](uint32_t f, uint32_t v) {
        return [=](NTM_QUERY **q) { NTM_QUERY_SET_KEY_VALUE(*q, f, NTM_KEY_EQUAL, &v, nullptr); };
    };
    const auto range = [](uint32_t f, uint32_t lo, uint32_t hi) {
        return [=](NTM_QUERY **q) { NTM_QUERY_SET_KEY_VALUE(*q, f, NTM_KEY_BETWEEN, &lo, &hi); };
    };
    const auto text = [](uint32_t f, uint16_t type, const char *w) {
        return [=](NTM_QUERY **q) { NTM_QUERY_SET_KEY_VALUE(*q, f, type, QueryWorld::text31(w).data(), nullptr); };
    };
    const auto both = [](std::function<void(NTM_QUERY **)> x, std::function<void(NTM_QUERY **)> y, bool orJoin) {
        return [=](NTM_QUERY **q) {
            x(q);
            y(q);
            if (orJoin) (*q)->flags |= NTM_QUERY_F_OR;
        };
    };
    const auto begins = [](const std::string &s, const char *w) { return s.rfind(w, 0) == 0; };
    const OrderCase cases[] = {
        {"all, in slot order", [](NTM_QUERY **) {}, [](const Item &) { return true; }, {}},
        {"indexed equality", eq(kFA, 42), [](const Item &i) { return i.a == 42; }, {}},
        {"unindexed equality, newer cached rows", eq(kFB, 1010), [](const Item &i) { return i.b == 1010; }, {}},
        {"unindexed range", range(kFB, 10, 12), [](const Item &i) { return i.b >= 10 && i.b <= 12; }, {}},
        {"indexed range", range(kFA, 90, 99), [](const Item &i) { return i.a >= 90; }, {}},
        {"indexed text begins", text(kFT, NTM_KEY_BEGINS, "ab"), [&](const Item &i) { return begins(i.t, "ab"); },
         {}},
        {"unindexed text contains", text(kFU, NTM_KEY_CONTAINS, "z"),
         [](const Item &i) { return i.u.find('z') != std::string::npos; }, {}},
        {"indexed and unindexed", both(range(kFA, 0, 49), text(kFU, NTM_KEY_BEGINS, "c"), false),
         [&](const Item &i) { return i.a <= 49 && begins(i.u, "c"); }, {}},
        {"indexed or unindexed, sorted", both(eq(kFA, 3), eq(kFB, 4), true),
         [](const Item &i) { return i.a == 3 || i.b == 4; }, {{kFB, false}, {kFT, true}}},
        {"all by indexed text", [](NTM_QUERY **) {}, [](const Item &) { return true; }, {{kFT, false}}},
        {"all by indexed text, descending", [](NTM_QUERY **) {}, [](const Item &) { return true; }, {{kFT, true}}},
        {"all by indexed number, then unindexed text descending", [](NTM_QUERY **) {},
         [](const Item &) { return true; }, {{kFA, false}, {kFU, true}}},
        {"range by unindexed number descending", range(kFA, 20, 60),
         [](const Item &i) { return i.a >= 20 && i.a <= 60; }, {{kFB, true}, {kFT, false}}},
        {"text by unindexed text", text(kFT, NTM_KEY_CONTAINS, "e"),
         [](const Item &i) { return i.t.find('e') != std::string::npos; }, {{kFU, false}}},
    };

    NTM_CURS *c = NTM_CURS_NEW(base->baseId, kItems, 0, nullptr, nullptr, 0);
    ASSERT_NE(c, nullptr);
    for (const OrderCase &k : cases) {
        SCOPED_TRACE(k.what);
        NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
        k.keys(&q);
        NTM_CURS_UNSORT(c);
        c->flags &= ~NTM_CURS_F_RESORT;
        for (const SortBy &s : k.sort) {
            c->flags |= NTM_CURS_F_RESORT;
            ASSERT_EQ(NTM_CURS_SORT(c, 0, s.field, s.descending, NTM_CURS_SORT_ADD), 1);
        }
        ASSERT_EQ(NTM_CURS_QUERY(c, q, 1), 1);
        NTM_QUERY_DISPOSE(&q);

        std::vector<Item> want;
        for (const Item &it : items)
            if (k.fits(it)) want.push_back(it);
        // The order: by the sort keys, or by slot when there are none.
        std::vector<std::string> wantKeys, gotKeys;
        std::vector<uint32_t> wantIds, gotIds;
        const auto keyOf = [&](const Item &it) {
            std::string key;
            for (const SortBy &s : k.sort) {
                // Inverted bytes, ended by a byte above (descending) or
                // below (ascending) every byte of a value.
                std::string v = fieldText(it, s.field);
                if (s.descending)
                    for (char &ch : v) ch = char(0xFF - uint8_t(ch));
                key += v + (s.descending ? '\xFF' : '\x01');
            }
            return key;
        };
        if (k.sort.empty()) {
            std::sort(want.begin(), want.end(), [&](const Item &x, const Item &y) {
                return _NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, x.id) < _NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, y.id);
            });
        } else {
            std::stable_sort(want.begin(), want.end(),
                             [&](const Item &x, const Item &y) { return keyOf(x) < keyOf(y); });
        }
        for (const Item &it : want) {
            wantIds.push_back(it.id);
            wantKeys.push_back(keyOf(it));
        }
        for (uint32_t i = 0; i < c->recordCount; i++) {
            const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 0, i);
            gotIds.push_back(id);
            const auto it = std::find_if(items.begin(), items.end(), [&](const Item &x) { return x.id == id; });
            ASSERT_NE(it, items.end()) << id;
            gotKeys.push_back(keyOf(*it));
            // What was delivered is the row itself, newer cached fields included.
            uint32_t b = 0;
            NTM_CURS_FIELD_GET(c, 0, kFB, i, &b, 4);
            EXPECT_EQ(b, it->b) << id;
        }
        ASSERT_FALSE(want.empty());
        if (k.sort.empty()) {
            EXPECT_EQ(gotIds, wantIds);
        } else {
            EXPECT_EQ(gotKeys, wantKeys);   // ties may come in any order
            std::sort(gotIds.begin(), gotIds.end());
            std::sort(wantIds.begin(), wantIds.end());
            EXPECT_EQ(gotIds, wantIds);
        }
    }
    NTM_CURS_DISPOSE(&c);
}

// An unindexed test rules most slots out on their query fields alone: the
// slots as they come (stored plain, stored enciphered, newer in the cache)
// must all give the rows a filter over the items gives, in slot order, with
// every record counted as tested.
TEST_F(QueryJobTest, UnindexedTestsSeeEveryFormOfASlot)
{
    makeItems();
    NTM_TABLE *t = table(kItems);
    std::vector<Item> items;
    for (uint32_t id = 1; id <= 600; id++) {
        if (id == 301) t->live.d.flags |= NTM_TABLE_F_ENCIPHERED;   // the rest stored enciphered
        Item it{id, id % 7, id % 50, id % 3 ? "abc" : "bcd", id % 4 ? "xy" : "zz"};
        addItem(it.id, it.a, it.b, it.t.c_str(), it.u.c_str());
        items.push_back(it);
    }
    // A cache of more records than a run of scans tested apart holds whole:
    // the run finds the span of its numbers and holds the cached records there.
    NTM_PREF_SET(t, NTM_PREF_WRITE_BACK, 60);
    ASSERT_EQ(_NTM_DISK_CACHE_CREATE(t, 1000 * t->live.d.recordSize), 1);
    for (uint32_t id : {20u, 21u, 420u}) {   // newer B in the cache only
        Item &it = items[id - 1];
        std::vector<uint8_t> r = load(t, id);
        it.b = 777;
        set(t, r, "B   ", &it.b, 4);
        uint32_t n = _NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, id);
        ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r.data(), &n, 0), 1);
    }

    const struct {
        const char *what;
        uint32_t lo, hi;     // B between
        const char *u;       // and U equal, or null
        bool orJoin;
        std::function<bool(const Item &)> fits;
    } cases[] = {
        {"range", 10, 12, nullptr, false, [](const Item &i) { return i.b >= 10 && i.b <= 12; }},
        {"range of cached rows only", 777, 777, nullptr, false, [](const Item &i) { return i.b == 777; }},
        {"range and text", 0, 9, "zz", false, [](const Item &i) { return i.b <= 9 && i.u == "zz"; }},
        {"range or text", 40, 41, "zz", true, [](const Item &i) { return (i.b >= 40 && i.b <= 41) || i.u == "zz"; }},
    };
    NTM_CURS *c = NTM_CURS_NEW(base->baseId, kItems, 0, nullptr, nullptr, 0);
    ASSERT_NE(c, nullptr);
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
        ASSERT_EQ(NTM_QUERY_SET_KEY_VALUE(q, kFB, NTM_KEY_BETWEEN, &k.lo, &k.hi), 1);
        if (k.u) {
            ASSERT_EQ(NTM_QUERY_SET_KEY_VALUE(q, kFU, NTM_KEY_EQUAL, QueryWorld::text31(k.u).data(), nullptr), 1);
        }
        if (k.orJoin) q->flags |= NTM_QUERY_F_OR;
        base->tested = base->fitted = 0;
        ASSERT_EQ(NTM_CURS_QUERY(c, q, 1), 1);
        NTM_QUERY_DISPOSE(&q);
        std::vector<uint32_t> want, got;
        for (const Item &it : items)
            if (k.fits(it)) want.push_back(it.id);   // ids ascend with the slots here
        for (uint32_t i = 0; i < c->recordCount; i++) {
            got.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
            const Item &it = items[got.back() - 1];
            uint32_t b = 0;
            NTM_CURS_FIELD_GET(c, 0, kFB, i, &b, 4);
            EXPECT_EQ(b, it.b) << it.id;
            uint8_t text[32] = {};
            NTM_CURS_FIELD_GET(c, 0, kFT, i, text, sizeof text);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(text + 1), text[0]), it.t) << it.id;
        }
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(got, want);
        EXPECT_EQ(base->tested, uint32_t(items.size()));
        EXPECT_EQ(base->fitted, uint32_t(want.size()));
    }
    NTM_CURS_DISPOSE(&c);
}

// An unindexed word field tested straight from the file's bytes keeps its
// fill flags: empty and filled values are told apart.
TEST_F(QueryJobTest, UnindexedScansSeeWhetherAWordIsFilled)
{
    NTM_TABLE *t = makeItems();
    std::vector<uint32_t> empty, filled;
    for (uint32_t id = 1; id <= 600; id++) {
        std::vector<uint8_t> r = blank(t, id);
        const uint32_t b = id % 9;   // zero too, filled
        if (id % 5) set(t, r, "B   ", &b, 4), filled.push_back(id);
        else empty.push_back(id);
        setText(t, r, "T   ", "abc");
        insert(t, r);
    }
    NTM_CURS *c = NTM_CURS_NEW(base->baseId, kItems, 0, nullptr, nullptr, 0);
    ASSERT_NE(c, nullptr);
    for (const auto &[keyType, want] : {std::pair{NTM_KEY_EMPTY, empty}, std::pair{NTM_KEY_FILLED, filled}}) {
        NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
        ASSERT_EQ(NTM_QUERY_SET_KEY_TYPE(q, kFB, keyType), 1);
        ASSERT_EQ(NTM_CURS_QUERY(c, q, 1), 1);
        NTM_QUERY_DISPOSE(&q);
        std::vector<uint32_t> got;
        for (uint32_t i = 0; i < c->recordCount; i++) got.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
        EXPECT_EQ(got, want) << keyType;
    }
    NTM_CURS_DISPOSE(&c);
}

// An unindexed scan reads the data file as it stands after each change:
// slots overwritten in place, slots appended, the file cut and grown
// again over the cut slots.
TEST_F(QueryJobTest, UnindexedScansSeeTheDataFileAsItChanges)
{
    NTM_TABLE *t = makeItems();
    for (uint32_t id = 1; id <= 400; id++) addItem(id, id % 7, id % 50, "abc", "xy");
    NTM_CURS *c = NTM_CURS_NEW(base->baseId, kItems, 0, nullptr, nullptr, 0);
    ASSERT_NE(c, nullptr);
    const auto idsOfB = [&](uint32_t b) {
        std::vector<uint32_t> got;
        NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
        EXPECT_EQ(NTM_QUERY_SET_KEY_VALUE(q, kFB, NTM_KEY_BETWEEN, &b, &b), 1);
        EXPECT_EQ(NTM_CURS_QUERY(c, q, 1), 1);
        NTM_QUERY_DISPOSE(&q);
        for (uint32_t i = 0; i < c->recordCount; i++) got.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
        return got;
    };
    const auto span = [](uint32_t from, uint32_t to) {
        std::vector<uint32_t> v;
        for (uint32_t id = from; id <= to; id++) v.push_back(id);
        return v;
    };
    const struct {
        const char *what;
        std::function<void()> change;
        uint32_t b;
        std::vector<uint32_t> want;
    } steps[] = {
        {"as inserted", [] {}, 10, {10, 60, 110, 160, 210, 260, 310, 360}},
        {"overwritten in place",
         [&] {
             for (uint32_t id : {5u, 6u}) {
                 std::vector<uint8_t> r = load(t, id);
                 const uint32_t b = 900;
                 set(t, r, "B   ", &b, 4);
                 uint32_t n = _NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, id);
                 ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r.data(), &n, 0), 1);
             }
         },
         900, {5, 6}},
        {"grown", [&] { for (uint32_t id = 401; id <= 500; id++) addItem(id, 0, 901, "abc", "xy"); }, 901, span(401, 500)},
        {"cut", [&] { ASSERT_EQ(_NTM_DISK_SET_COUNT(t, 400), 1); }, 901, {}},
        {"grown again over the cut slots",
         [&] { for (uint32_t id = 501; id <= 520; id++) addItem(id, 0, 902, "abc", "xy"); }, 902, span(501, 520)},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(idsOfB(step.b), step.want);
    }
    EXPECT_EQ(idsOfB(901), std::vector<uint32_t>{});
    NTM_CURS_DISPOSE(&c);
}

namespace {

bool gPipeFull;
CLS_PIPE *const kStation = reinterpret_cast<CLS_PIPE *>(uintptr_t(0x2000));
int32_t pipeFull(CLS_PIPE *c) { return c == kStation && gPipeFull; }
// As the remote server's receive: the chunk goes to the station's pipe.
void sendToStation(NTM_JOB *job, void *records, uint32_t count, int32_t last, uintptr_t data)
{
    TEST_COLLECT(job, records, count, last, data);
    job->state |= NTM_JOB_S_OUTPUT;
}

}  // namespace

// A find is answered in the pass that finds it, even behind many others
// (ten a pass, not once the read list has come round again), and a scan
// tested on the helper threads runs there to its end and is answered in
// the pass that hands on its last records, not turns later among the
// other read jobs; a scan's deliveries go on in a pass while the station's
// pipe has room and wait for it when full.
TEST_F(QueryJobTest, ReadsAreAnsweredInThePassThatHandsOnTheirLastRecords)
{
    makeItems();
    for (uint32_t id = 1; id <= 300; id++) addItem(id, id, id % 7, "ab", "cd");
    struct Handler {
        decltype(gNTM_JOB_HANDLERS.clientOutputQueued) was = gNTM_JOB_HANDLERS.clientOutputQueued;
        ~Handler() { gNTM_JOB_HANDLERS.clientOutputQueued = was; }
    } handler;
    gNTM_JOB_HANDLERS.clientOutputQueued = pipeFull;
    const uint32_t size = table(kItems)->view.d.recordSize;
    const auto passesToAnswer = [&](NTM_JOB *j) {
        gEnds.clear();
        j->completion = endOf;
        int passes = 0;
        while (gEnds.empty() && passes < 100) {
            _NTM_JOB_IDLE_ALL(base);
            passes++;
        }
        return passes;
    };
    const uint32_t wanted = 57;
    NTM_QUERY *byA = newQuery();
    ASSERT_EQ(NTM_QUERY_SET_KEY_VALUE(byA, kFA, NTM_KEY_EQUAL, &wanted, nullptr), 1);
    Delivered found;
    EXPECT_EQ(passesToAnswer(queryJob(kItems, byA, &found)), 1);
    EXPECT_EQ(found.ids, std::vector<uint32_t>{57});

    // A crowd of finds at once: a step for each waiting read in a pass, up
    // to the most a pass gives; the rest in the next.
    gEnds.clear();
    std::vector<Delivered> many(NTM_JOB_READ_STEPS_MOST + 6);
    for (uint32_t i = 0; i < many.size(); i++) {
        NTM_QUERY *q = newQuery();
        const uint32_t a = 100 + i;
        ASSERT_EQ(NTM_QUERY_SET_KEY_VALUE(q, kFA, NTM_KEY_EQUAL, &a, nullptr), 1);
        queryJob(kItems, q, &many[i])->completion = endOf;
    }
    _NTM_JOB_IDLE_ALL(base);
    EXPECT_EQ(gEnds.size(), NTM_JOB_READ_STEPS_MOST);
    _NTM_JOB_IDLE_ALL(base);
    EXPECT_EQ(gEnds.size(), many.size());
    for (uint32_t i = 0; i < many.size(); i++) EXPECT_EQ(many[i].ids, std::vector<uint32_t>{100 + i});

    const uint32_t lo = 3, hi = 3;
    const auto threes = [&](Delivered *d) {
        NTM_QUERY *q = newQuery();
        NTM_QUERY_SET_KEY_VALUE(q, kFB, NTM_KEY_BETWEEN, &lo, &hi);
        NTM_JOB *j = queryJob(kItems, q, d, 5 * size);
        j->client = kStation;
        j->receive = sendToStation;
        return j;
    };
    std::vector<uint32_t> want;
    for (uint32_t id = 3; id <= 300; id += 7) want.push_back(id);
    // The first pass makes the sub-scan and starts the tests of every
    // record (a query no index answers takes its first step as the run
    // starts), the second hands them on.
    gPipeFull = false;
    Delivered roomy;
    EXPECT_EQ(passesToAnswer(threes(&roomy)), 2);
    EXPECT_EQ(roomy.ids, want);

    gPipeFull = true;
    Delivered full;
    NTM_JOB *j = threes(&full);
    j->completion = endOf;
    gEnds.clear();
    for (int i = 0; i < 5; i++) _NTM_JOB_IDLE_ALL(base);
    EXPECT_EQ(full.chunks, std::vector<uint32_t>{5});   // one chunk, then the wait
    EXPECT_TRUE(gEnds.empty());
    gPipeFull = false;
    drain();
    EXPECT_EQ(full.ids, want);
    EXPECT_EQ(gEnds, std::vector<int>{1});
}

// Scans going at once, and a run given fewer records than they have left:
// the oldest is given them first, so that scans started together end one
// after the other; the others meanwhile have their own steps.
TEST_F(QueryJobTest, ARunGivesItsRecordsToTheOldestScanFirst)
{
    makeItems();
    constexpr uint32_t kCount = 3000, kGive = 1500;
    for (uint32_t id = 1; id <= kCount; id++) addItem(id, id, id % 10, "ab", "cd");
    const uint32_t seven = 7;
    std::vector<Delivered> d(3);
    for (Delivered &each : d) {
        NTM_QUERY *q = newQuery();
        ASSERT_EQ(NTM_QUERY_SET_KEY_VALUE(q, kFB, NTM_KEY_BETWEEN, &seven, &seven), 1);
        queryJob(kItems, q, &each, 10 * table(kItems)->view.d.recordSize);
    }
    base->apartGive = kGive;
    _NTM_JOB_IDLE_ALL(base);   // the sub-scans and the first run
    // Its parts end before the next pass sets their deadline: every record
    // the run was given is tested, however busy the machine (without
    // helpers they ran whole at the run's start).
    if (gNTM_DISK_MAPPING_WAIT) gNTM_DISK_MAPPING_WAIT();
    _NTM_JOB_IDLE_ALL(base);   // handed on
    EXPECT_EQ(d[0].ids.size(), kGive / 10);
    for (size_t i = 1; i < d.size(); i++) EXPECT_LE(d[i].ids.size(), 3u) << "scan " << i;
    drain();
    std::vector<uint32_t> want;
    for (uint32_t id = 7; id <= kCount; id += 10) want.push_back(id);
    for (size_t i = 0; i < d.size(); i++) EXPECT_EQ(d[i].ids, want) << "scan " << i;
}

// A scan's records are tested on the helpers from one pass to the start of
// a later one; whatever happens in between (the requests that come in, and
// the writes of the passes between) is seen: a record written meanwhile is
// read and tested again at the hand-on, the data file cut or more records
// written than the table keeps count of throw the tests away and the scan
// reads the table as it now is, and a job that ends meanwhile is handed
// nothing.
TEST_F(QueryJobTest, ChangesWhileAScanIsTestedApartAreSeen)
{
    NTM_TABLE *t = makeItems();
    constexpr uint32_t kCount = 3000;
    for (uint32_t id = 1; id <= kCount; id++) addItem(id, id, id % 10, "ab", "cd");
    const auto writeB = [&](uint32_t id, uint32_t b) {
        std::vector<uint8_t> r = load(t, id);
        set(t, r, "B   ", &b, 4);
        uint32_t n = _NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, id);
        ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r.data(), &n, 0), 1);
    };
    const auto sevens = [](uint32_t last, std::vector<uint32_t> plus, std::vector<uint32_t> minus) {
        std::vector<uint32_t> v;
        for (uint32_t id = 1; id <= last; id++)
            if ((id % 10 == 7 || std::count(plus.begin(), plus.end(), id)) && !std::count(minus.begin(), minus.end(), id))
                v.push_back(id);
        return v;
    };
    std::vector<uint32_t> many;   // more than the table keeps count of
    for (uint32_t id = 1001; id <= 1000 + NTM_SLOTS_WRITTEN_KEPT + 8; id++) many.push_back(id);
    std::vector<uint32_t> manyAnd2500 = many;
    manyAnd2500.push_back(2500);
    // Kept: the pass after the change hands on the run's tests (most of the
    // records that fit); else it hands on none (its own steps give a few).
    enum Tests { kKept, kThrownAway, kNone };
    const struct {
        const char *what;
        std::function<void(NTM_JOB *)> change;
        std::vector<uint32_t> want;
        Tests tests;
    } steps[] = {
        {"nothing", [](NTM_JOB *) {}, sevens(kCount, {}, {}), kKept},
        {"records written", [&](NTM_JOB *) { writeB(2500, 7); writeB(17, 1); writeB(2997, 0); },
         sevens(kCount, {2500}, {17, 2997}), kKept},
        {"more records written than the table keeps count of",
         [&](NTM_JOB *) {
             for (const uint32_t id : many) writeB(id, 7);
         },
         sevens(kCount, manyAnd2500, {17, 2997}), kThrownAway},
        {"the data file cut", [&](NTM_JOB *) { ASSERT_EQ(_NTM_DISK_SET_COUNT(t, 2000), 1); },
         sevens(2000, many, {17}), kThrownAway},
        {"the job ended", [](NTM_JOB *j) { j->state |= NTM_JOB_S_END; }, {}, kNone},
        // The parts read the job's own numbers: these wait for them.
        {"a record taken out of the queries",
         [&](NTM_JOB *) {
             _NTM_JOB_DELETE_RECORD_FROM_QUERIES(base, kItems, _NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, 27));
         },
         sevens(2000, many, {17, 27}), kThrownAway},
        {"the job killed", [](NTM_JOB *j) { _NTM_JOB_KILL(j); }, {}, kNone},
    };
    const uint32_t seven = 7;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        NTM_QUERY *q = newQuery();
        ASSERT_EQ(NTM_QUERY_SET_KEY_VALUE(q, kFB, NTM_KEY_BETWEEN, &seven, &seven), 1);
        Delivered d;
        gEnds.clear();
        NTM_JOB *j = queryJob(kItems, q, &d);
        j->completion = endOf;
        _NTM_JOB_IDLE_ALL(base);   // the sub-scan, its records tested apart
        ASSERT_TRUE(d.ids.empty());
        if (gNTM_DISK_MAPPING_WAIT) gNTM_DISK_MAPPING_WAIT();   // every record tested, however busy the machine
        step.change(j);
        _NTM_JOB_IDLE_ALL(base);
        if (step.tests == kKept) {
            EXPECT_GE(d.ids.size(), step.want.size() / 2) << "handed on";
        } else if (step.tests == kThrownAway) {
            EXPECT_LE(d.ids.size(), 2u) << "its own steps";
        }
        drain();
        EXPECT_EQ(d.ids, step.want);
        EXPECT_EQ(gEnds.size(), 1u) << "answered once";
        EXPECT_TRUE(NTM_JOB_CUE_EMPTY(base));
    }
}

// Two bases' scans at once: the helpers take one run at a time, so a base
// whose run starts stops the other's parts first. Each base is handed its
// own records, every one that fits, in order, however the passes of the
// two interleave.
TEST_F(QueryJobTest, TwoBasesScanningAtOnceAreEachHandedTheirOwnRecords)
{
    constexpr uint32_t kCount = 6000, kGive = 1024;
    CP_FSSPEC parent{};
    ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &parent, 1), 0);
    struct Second {
        NTM_BASE *base;
        ~Second()
        {
            while (base && base->tables) _NTM_BASE_TABLE_UNMOUNT(base, base->tables);
            if (base) NTM_BASE_KILL(&base);
        }
    } second{NTM_BASE_NEW(&parent, TEST_PSTR("Second"), CP_FOURCC("TBA2"))};
    ASSERT_NE(second.base, nullptr);
    // The fixture's helpers work on `base`: the second base takes its place
    // while its items are made and its queries queued.
    const auto onSecond = [&](const std::function<void()> &f) {
        std::swap(base, second.base);
        f();
        std::swap(base, second.base);
    };
    const std::array<uint32_t, 2> modulo = {10, 13};
    const auto fill = [&](uint32_t m) {
        makeItems();
        for (uint32_t id = 1; id <= kCount; id++) addItem(id, id, id % m, "ab", "cd");
    };
    fill(modulo[0]);
    onSecond([&] { fill(modulo[1]); });

    // Each base: B = 3, B = 7, and B = 5 limited to 100 records.
    struct Scan {
        uint32_t b, limit;
        Delivered got;
    };
    std::array<std::array<Scan, 3>, 2> scans;
    for (std::array<Scan, 3> &each : scans) {
        each[0] = {3, 0, {}};
        each[1] = {7, 0, {}};
        each[2] = {5, 100, {}};
    }
    const auto queue = [&](std::array<Scan, 3> &each) {
        for (Scan &s : each) {
            NTM_QUERY *q = newQuery();
            ASSERT_EQ(NTM_QUERY_SET_KEY_VALUE(q, kFB, NTM_KEY_BETWEEN, &s.b, &s.b), 1);
            q->limit = s.limit;
            queryJob(kItems, q, &s.got, 50 * table(kItems)->view.d.recordSize);
        }
        base->apartGive = kGive;   // many runs, each a few parts
    };
    queue(scans[0]);
    onSecond([&] { queue(scans[1]); });
    for (int pass = 0; pass < 5000 && !(NTM_JOB_CUE_EMPTY(base) && NTM_JOB_CUE_EMPTY(second.base)); pass++) {
        _NTM_JOB_IDLE_ALL(base);
        _NTM_JOB_IDLE_ALL(second.base);
        // Now and then two passes of one base in a row: its run is handed on
        // while the other's goes, or stopped by it.
        if (pass % 3 == 0) _NTM_JOB_IDLE_ALL(pass % 2 ? base : second.base);
    }
    EXPECT_TRUE(NTM_JOB_CUE_EMPTY(base));
    EXPECT_TRUE(NTM_JOB_CUE_EMPTY(second.base));
    for (size_t b = 0; b < scans.size(); b++)
        for (const Scan &s : scans[b]) {
            std::vector<uint32_t> want;
            for (uint32_t id = 1; id <= kCount && (!s.limit || want.size() < s.limit); id++)
                if (id % modulo[b] == s.b) want.push_back(id);
            EXPECT_EQ(s.got.ids, want) << "base " << b << ", B = " << s.b;
        }
}
