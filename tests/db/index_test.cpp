// Blocked indexes: splits and merges, unique keys, delayed writes and
// unloads, the header file, and a model run against a sorted vector.
#include <algorithm>
#include <random>

#include "core/byteorder.h"
#include "table_fixture.h"

// Helpers for indexes on one u32 field with small blocks, so that a few entries are enough to
// split them. The tests compare block fill, walked entries and saved bytes, and checkShape holds
// the structural rules that must be true after any change.
class Index : public DbTable {
protected:
    // A table with a u32 field 'VAL ' whose index has N = 8 (64-byte blocks).
    NTM_TABLE *u32Table(const char *name, uint32_t flags = NTM_FIELD_F_INDEXED)
    {
        NTM_TABLE *t = makeTable(name, {{"VAL ", "Value", NTM_TYPE_ULONG, 0, flags}});
        NTM_PREF_SET(t, NTM_PREF_BLOCK_SIZE, 64);
        return t;
    }
    std::vector<uint8_t> valueRecord(NTM_TABLE *t, uint32_t v)
    {
        // The id follows from the value, so records of equal value are identical and only the
        // record number passed to the index tells their entries apart.
        std::vector<uint8_t> r = record(t, v + 1000000);
        NTM_PUT<uint32_t>(r.data() + 25, v);
        r[29] = NTM_FILL_FILLED;
        return r;
    }
    static std::vector<uint32_t> counts(const NTM_INDEX *x)
    {
        std::vector<uint32_t> c;
        for (uint32_t i = 0; i < x->blockCount; i++) c.push_back(x->blocks[i]->count);
        return c;
    }
    // (key, record number) of every entry in index order.
    static std::vector<std::pair<uint32_t, uint32_t>> entries(NTM_INDEX *x)
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        uint32_t b, e, n;
        // An empty index has no first entry and gives an empty list.
        if (!NTM_IDX_WALK_FIRST(x, &b, &e, nullptr, &n)) return out;
        do {
            // The key is read from the start of the entry before the walk moves b and e on.
            out.emplace_back(NTM_GET<uint32_t>(NTM_IDX_ENTRY(x, b, e)), n);
        } while (NTM_IDX_WALK_FORWARD(x, &b, &e, nullptr, &n));
        return out;
    }
    // Invariants (2) and (3) of the index.
    static void checkShape(const NTM_INDEX *x)
    {
        std::vector<uint32_t> numbers;
        for (uint32_t i = 0; i < x->blockCount; i++) {
            const NTM_IDX_BLOK *b = x->blocks[i];
            // An empty block may exist only as the sole block of an empty index.
            EXPECT_TRUE(b->count > 0 || x->blockCount == 1);
            EXPECT_LE(b->count, x->perBlock);
            // An unloaded block has no entries in memory, so its copy of the last entry can be
            // compared only while it is loaded.
            if (b->entries && b->count) {
                EXPECT_EQ(memcmp(b->last, b->entries + (b->count - 1) * x->entrySize, x->entrySize), 0) << i;
            }
            numbers.push_back(b->number);
        }
        std::sort(numbers.begin(), numbers.end());
        // Block numbers are 1 to blockCount in some order, with no gap and no repeat.
        for (uint32_t i = 0; i < numbers.size(); i++) EXPECT_EQ(numbers[i], i + 1);
    }
};

TEST_F(Index, TheNinthEntrySplitsTheBlockThreeToSix)
{
    NTM_TABLE *t = u32Table("Split");
    NTM_INDEX *x = _NTM_IDX_CREATE(t, &t->live.fields[1]);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->perBlock, 8u);
    for (uint32_t v = 0; v < 8; v++) {
        std::vector<uint8_t> r = valueRecord(t, v * 10);
        ASSERT_EQ(_NTM_IDX_INSERT(x, r.data(), v, 0, 0, 0, 1), NTM_IDX_DONE);
    }
    EXPECT_EQ(counts(x), std::vector<uint32_t>({8}));
    // The block is full with 0 to 70. The split keeps 0, 10 and 20 and moves five entries; 75 is
    // larger than all of them and makes the second block six.
    std::vector<uint8_t> r = valueRecord(t, 75);
    ASSERT_EQ(_NTM_IDX_INSERT(x, r.data(), 8, 0, 0, 0, 1), NTM_IDX_DONE);
    EXPECT_EQ(counts(x), std::vector<uint32_t>({3, 6})) << "N/2 - 1 kept, N/2 + 1 moved, then the new entry";
    // Goes between 0 and 10, into the first block, which has room again and is not split.
    r = valueRecord(t, 5);
    ASSERT_EQ(_NTM_IDX_INSERT(x, r.data(), 9, 0, 0, 0, 1), NTM_IDX_DONE);
    EXPECT_EQ(counts(x), std::vector<uint32_t>({4, 6}));
    EXPECT_EQ(entries(x).front(), std::make_pair(0u, 0u));
    EXPECT_EQ(entries(x)[1], std::make_pair(5u, 9u));
    checkShape(x);
    // An unfilled key is skipped with only-when-filled.
    r[29] = 0;
    // The skip is reported as done, not as a failure, so the count stays at 10.
    EXPECT_EQ(_NTM_IDX_INSERT(x, r.data(), 10, 0, 0, 0, 1), NTM_IDX_DONE);
    EXPECT_EQ(_NTM_IDX_COUNT(x), 10u);
}

TEST_F(Index, DeletingTheOnlyEntryLeavesOneEmptyBlockOnDisk)
{
    NTM_TABLE *t = u32Table("Empty");
    NTM_INDEX *x = _NTM_IDX_CREATE(t, &t->live.fields[1]);
    std::vector<uint8_t> r = valueRecord(t, 42);
    ASSERT_EQ(_NTM_IDX_INSERT(x, r.data(), 3, 0, 0, 0, 1), NTM_IDX_DONE);
    // Both key and record number must match. The wrong number returns 0 and leaves the entry in
    // place.
    EXPECT_EQ(_NTM_IDX_DELETE(x, r.data(), 4, 1), 0) << "another record number";
    ASSERT_EQ(_NTM_IDX_DELETE(x, r.data(), 3, 1), 1);
    EXPECT_EQ(counts(x), std::vector<uint32_t>({0}));
    ASSERT_EQ(_NTM_DISK_SAVE_IDX(x, NTM_IDX_NO_BLOCK), 1);
    // The folder is the table's path up to its last slash.
    const std::vector<uint8_t> h = TEST_READ_FILE(path(t, "").substr(0, path(t, "").rfind('/')) + "/Value-Main.idx");
    ASSERT_EQ(h.size(), 44u + 12 + 680 + 12 + 56);
    EXPECT_EQ(CORE_GET_BE32(&h[4]), NTM_FILE_F_COMPLETE);
    // The 12 bytes ahead of the block list give its size at 4 and the number of blocks at 8, as
    // big-endian words. The one block takes 56 bytes, with its entry count 12 bytes in.
    EXPECT_EQ(CORE_GET_BE32(&h[44 + 12 + 680 + 4]), 56u);
    EXPECT_EQ(CORE_GET_BE32(&h[44 + 12 + 680 + 8]), 1u) << "one block";
    EXPECT_EQ(CORE_GET_BE32(&h[44 + 12 + 680 + 12 + 12]), 0u) << "holding nothing";
}

TEST_F(Index, ASecondKeyInAUniqueTextIndexGetsTheRecordIdAppended)
{
    NTM_TABLE *t = makeTable("Unique", {{"NAME", "Name", NTM_TYPE_STR15, 0, NTM_FIELD_F_INDEXED | NTM_FIELD_F_UNIQUE}});
    NTM_INDEX *x = _NTM_IDX_CREATE(t, &t->live.fields[1]);
    std::vector<uint8_t> a = record(t, 0x2A), b = record(t, 0xBEEF);
    for (auto *r : {&a, &b}) {
        // A length byte and the text; a 15-character field takes bytes 25 to 40, so its filled
        // byte is 41.
        memcpy(r->data() + 25, "\x03" "ABC", 4);
        (*r)[41] = NTM_FILL_FILLED;
    }
    EXPECT_EQ(_NTM_IDX_INSERT(x, a.data(), 0, 0, 0, 0, 1), NTM_IDX_DONE);
    EXPECT_EQ(_NTM_IDX_INSERT(x, b.data(), 1, 0, 0, 0, 1), NTM_IDX_MADE_UNIQUE);
    // The insert changes the caller's record: a space, # and the id as eight lowercase hex digits
    // follow the text. The bytes to be saved are those after the insert.
    EXPECT_EQ(STR_TEXT(b.data() + 25), "ABC #0000beef");
    // Placed by the changed key: after every "ABC".
    uint32_t blk, e;
    EXPECT_EQ(NTM_IDX_FIND_FIRST_BY_KEY(x, b.data() + 25, &blk, &e), 1);
    EXPECT_EQ(e, 1u);
    // A long text is shortened so that the suffix fits 15 characters.
    std::vector<uint8_t> c = record(t, 7), d = record(t, 8);
    for (auto *r : {&c, &d}) {
        memcpy(r->data() + 25, "\x0F" "ABCDEFGHIJKLMNO", 16);
        (*r)[41] = NTM_FILL_FILLED;
    }
    EXPECT_EQ(_NTM_IDX_INSERT(x, c.data(), 2, 0, 0, 0, 1), NTM_IDX_DONE);
    EXPECT_EQ(_NTM_IDX_INSERT(x, d.data(), 3, 0, 0, 0, 1), NTM_IDX_MADE_UNIQUE);
    // The suffix takes 10 of the 15 characters, which leaves five of the text.
    EXPECT_EQ(STR_TEXT(d.data() + 25), "ABCDE #00000008");
    // Modifying onto a taken key: refused, or made unique.
    std::vector<uint8_t> e2 = a;
    NTM_PUT<uint32_t>(e2.data(), 0x99);
    memcpy(e2.data() + 25, "\x0F" "ABCDEFGHIJKLMNO", 16);
    TEST_FILED_MESSAGES();
    // With the fifth argument 1 a taken key is refused and the old entry goes back in. With 0 in
    // the next call the new record is made unique instead. That call starts from the same old
    // record, and the count is still four.
    EXPECT_EQ(_NTM_IDX_MODIFY(x, a.data(), e2.data(), 0, 1, 1), NTM_IDX_FAILED);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Unique Violation (Re-Inserted old record)"), std::string::npos);
    EXPECT_EQ(_NTM_IDX_MODIFY(x, a.data(), e2.data(), 0, 0, 1), NTM_IDX_MADE_UNIQUE);
    EXPECT_EQ(STR_TEXT(e2.data() + 25), "ABCDE #00000099");
    EXPECT_EQ(_NTM_IDX_COUNT(x), 4u);
}

TEST_F(Index, QuietBlocksUnloadAndReloadUnlessResident)
{
    // The same steps run twice, the second time with the flag that keeps the index in memory.
    for (uint32_t flags : {uint32_t(NTM_FIELD_F_INDEXED), NTM_FIELD_F_INDEXED | NTM_FIELD_F_INDEX_RESIDENT}) {
        const bool resident = flags & NTM_FIELD_F_INDEX_RESIDENT;
        SCOPED_TRACE(resident);
        NTM_TABLE *t = u32Table(resident ? "Resident" : "Unloads", flags);
        NTM_PREF_SET(t, NTM_PREF_WRITE_DELAY, 1);
        NTM_PREF_SET(t, NTM_PREF_UNLOAD_DELAY, 2);
        NTM_INDEX *x = _NTM_IDX_CREATE(t, &t->live.fields[1]);
        for (uint32_t v = 0; v < 20; v++) {
            std::vector<uint8_t> r = valueRecord(t, v);
            ASSERT_EQ(_NTM_IDX_INSERT(x, r.data(), v, 0, 0, 0, 1), NTM_IDX_DONE);
        }
        // 1.5 lies between the write delay of 1 and the unload delay of 2, so blocks are written
        // but stay loaded.
        advance(1.5);   // past the write delay: written, still loaded
        NTM_DISK_MAINTENANCE(base);
        for (uint32_t i = 0; i < x->blockCount; i++) {
            EXPECT_EQ(x->blocks[i]->dirty, 0);
            EXPECT_NE(x->blocks[i]->entries, nullptr);
        }
        advance(1);     // past the unload delay: requested, freed at a later pass
        NTM_DISK_MAINTENANCE(base);
        advance(0.1);
        NTM_DISK_MAINTENANCE(base);
        // Blocks are written in both runs, but only those of the index without the flag leave
        // memory.
        for (uint32_t i = 0; i < x->blockCount; i++) EXPECT_EQ(x->blocks[i]->entries == nullptr, !resident) << i;
        EXPECT_EQ(base->indexOps[2], resident ? 0u : x->blockCount) << "unloads counted";
        std::vector<uint8_t> k(4);
        NTM_PUT<uint32_t>(k.data(), 13);
        uint32_t b, e;
        ASSERT_EQ(NTM_IDX_FIND_FIRST_BY_KEY(x, k.data(), &b, &e), 1);
        EXPECT_EQ(_NTM_IDX_FIND_RECNUM_BY_INDEX(x, b, e), 13u);
        // A single load shows that the right block is chosen without reading the others back.
        EXPECT_EQ(x->loads, resident ? 0u : 1u) << "only the block searched is read again";
        dropTable(t);
        // The table is already dropped, so it is taken off the fixture's list too.
        tables.pop_back();
    }
}

TEST_F(Index, AHeaderWithoutTheCompleteBitIsIgnoredAndTheIndexRebuilt)
{
    NTM_TABLE *t = u32Table("Rebuild");
    NTM_INDEX *x = _NTM_IDX_CREATE(t, &t->live.fields[1]);
    for (uint32_t v = 0; v < 5; v++) {
        std::vector<uint8_t> r = valueRecord(t, v);
        uint32_t n;
        ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r.data(), &n, 1), 1);
        ASSERT_EQ(_NTM_IDX_INSERT(x, r.data(), n, 0, 0, 0, 1), NTM_IDX_DONE);
    }
    // Disposing the index also writes it: nothing else saved it, and creating it again finds all
    // five entries.
    _NTM_IDX_DISPOSE(x);
    static NTM_TABLE *sAsked;
    // Set by the handler below. It is static because a lambda without captures cannot reach a
    // local variable. Null means that no rebuild was asked for.
    sAsked = nullptr;
    gNTM_IDX_HANDLERS.requestReindex = [](NTM_TABLE *table) { sAsked = table; };
    // Whole: loaded as it was.
    x = _NTM_IDX_CREATE(t, &t->live.fields[1]);
    EXPECT_EQ(_NTM_IDX_COUNT(x), 5u);
    EXPECT_EQ(sAsked, nullptr);
    _NTM_IDX_DISPOSE(x);
    const std::string main = dir + "/Rebuild/Value-Main.idx";
    std::vector<uint8_t> h = TEST_READ_FILE(main);
    // Each case changes one byte in a fresh copy of the good file. Words are big-endian, so the
    // first byte carries the top bits: clearing it at 4 drops the complete bit, and 0x7F in the
    // block count makes it far too large. The third case changes the low byte of the entry size
    // from 8 to 9.
    const struct {
        const char *what;
        size_t at;
        uint8_t value;
    } cases[] = {
        {"complete bit clear", 4, 0x00},
        {"block count past the file", 44 + 12 + 680 + 8, 0x7F},
        {"entry size of another field", 44 + 12 + 84 + 3, 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = h;
        bad[c.at] = c.value;
        TEST_WRITE_FILE(main, bad);
        sAsked = nullptr;
        x = _NTM_IDX_CREATE(t, &t->live.fields[1]);
        // A rejected header gives a usable, empty index and one request naming the table, not a
        // failed create.
        EXPECT_EQ(_NTM_IDX_COUNT(x), 0u);
        EXPECT_EQ(sAsked, t);
        _NTM_IDX_REMOVE(x);
        _NTM_IDX_DISPOSE(x);
    }
}

TEST_F(Index, RandomChangesMatchASortedVectorAcrossSavesAndReloads)
{
    NTM_TABLE *t = u32Table("Model");
    NTM_PREF_SET(t, NTM_PREF_WRITE_DELAY, 1);
    NTM_PREF_SET(t, NTM_PREF_UNLOAD_DELAY, 2);
    NTM_INDEX *x = _NTM_IDX_CREATE(t, &t->live.fields[1]);
    // A fixed seed repeats the same steps in each run, so a failing step number can be reached
    // again.
    std::mt19937 rng(12345);
    std::vector<std::pair<uint32_t, uint32_t>> model;   // (key, record number), sorted
    // Numbers are not reused, so no two pairs are equal and each has exactly one place in the
    // sorted order.
    uint32_t nextNumber = 0;
    auto check = [&](const char *when) {
        SCOPED_TRACE(when);
        // Walks the whole index, so entries, their order and the ties between equal keys are all
        // compared.
        ASSERT_EQ(entries(x), model);
        ASSERT_EQ(x->entryCount, model.size());
        checkShape(x);
    };
    for (int step = 1; step <= 100000; step++) {
        // 0 to 4 inserts, 5 to 7 deletes, 8 and 9 change a key. With five inserts to three deletes
        // the index grows to about 20000 entries, several for each of the 3000 keys.
        const uint32_t op = rng() % 10;
        // An empty model forces an insert, since the other branches take a remainder by its size.
        if (op < 5 || model.empty()) {
            const uint32_t key = rng() % 3000;   // duplicates happen
            std::vector<uint8_t> r = valueRecord(t, key);
            ASSERT_EQ(_NTM_IDX_INSERT(x, r.data(), nextNumber, 0, 0, 0, 1), NTM_IDX_DONE);
            model.insert(std::upper_bound(model.begin(), model.end(), std::make_pair(key, nextNumber)),
                         {key, nextNumber});
            nextNumber++;
        } else if (op < 8) {
            const size_t i = rng() % model.size();
            std::vector<uint8_t> r = valueRecord(t, model[i].first);
            ASSERT_EQ(_NTM_IDX_DELETE(x, r.data(), model[i].second, 1), 1) << step;
            model.erase(model.begin() + i);
        } else {
            const size_t i = rng() % model.size();
            // A copy, because the erase below would leave a reference pointing at another pair.
            const auto old = model[i];
            const uint32_t key = rng() % 3000;
            std::vector<uint8_t> o = valueRecord(t, old.first), n = valueRecord(t, key);
            // Only the key changes; the record number stays, and the new key may equal the old
            // one.
            ASSERT_EQ(_NTM_IDX_MODIFY(x, o.data(), n.data(), old.second, 0, 1), NTM_IDX_DONE) << step;
            model.erase(model.begin() + i);
            model.insert(std::upper_bound(model.begin(), model.end(), std::make_pair(key, old.second)),
                         {key, old.second});
        }
        if (step % 1000 == 0) {
            check("every 1000 steps");
            advance(1.1);   // delayed writes and unloads interleave with the changes
            NTM_DISK_MAINTENANCE(base);
        }
        // 25000 is a multiple of 1000, so the index was compared just before. A difference found
        // after this reload therefore comes from saving or loading.
        if (step % 25000 == 0) {
            _NTM_IDX_DISPOSE(x);
            x = _NTM_IDX_CREATE(t, &t->live.fields[1]);
            check("after save and reload");
        }
    }
}
