// Index search and walking: positions, walks, record ids and numbers, and
// the set searches by query key type.
#include <algorithm>

#include "table_fixture.h"

// Fifteen records, saved on disk and entered in three indexes: the header field, the value and the
// name. In a record the value is at 25 with its filled byte at 29, and the name is at 30 with its
// filled byte at 62. The tests rely on record number n having id 100 + n.
class IdxSearch : public DbTable {
protected:
    void SetUp() override
    {
        // The base fixture comes first, since makeTable depends on it.
        DbTable::SetUp();
        t = makeTable("Search", {{"VAL ", "Value", NTM_TYPE_ULONG, 0, NTM_FIELD_F_INDEXED},
                                 {"NAME", "Name", NTM_TYPE_STR31, 0, NTM_FIELD_F_INDEXED}});
        // Has to precede the index creation. At 8 bytes an entry the value index holds 8 a block,
        // so 15 entries cannot fit in one.
        NTM_PREF_SET(t, NTM_PREF_BLOCK_SIZE, 64);   // several blocks even here
        head = _NTM_IDX_CREATE(t, &t->live.fields[0]);
        val = _NTM_IDX_CREATE(t, &t->live.fields[1]);
        name = _NTM_IDX_CREATE(t, &t->live.fields[2]);
        // Record n has id 100 + n, value v(n) and a name; 5, 9 and 12 share value 7.
        static const char *kNames[] = {"apple", "Banana", "cherry", "date", "elder", "fig", "grape",
                                       "HONEYDEW", "kiwi", "lemon", "mango", "nectarine", "olive", "pear", "quince"};
        for (uint32_t n = 0; n < 15; n++) {
            std::vector<uint8_t> r = record(t, 100 + n);
            // Record 0 has 10, record 1 has 13, up to 52 for record 14. The shared 7 is the
            // smallest, so key order is 5, 9, 12, 0, 1, 2 and so on, which differs from number
            // order.
            const uint32_t v = (n == 5 || n == 9 || n == 12) ? 7 : 10 + n * 3;
            NTM_PUT<uint32_t>(r.data() + 25, v);
            r[29] = NTM_FILL_FILLED;
            STR_C2P(kNames[n], r.data() + 30);
            r[62] = NTM_FILL_FILLED;
            uint32_t got;
            ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r.data(), &got, 1), 1);
            // The expected results below name records by n, so the numbers must be handed out from
            // 0 without gaps.
            ASSERT_EQ(got, n);
            for (NTM_INDEX *x : {head, val, name}) ASSERT_NE(_NTM_IDX_INSERT(x, r.data(), n, 0, 0, 0, 1), 0);
        }
    }
    // Copies the numbers out and frees the array, which belongs to the caller of a search. A null
    // array with count 0 gives an empty vector.
    static std::vector<uint32_t> take(uint32_t *a, uint32_t count)
    {
        std::vector<uint32_t> v(a, a + count);
        MEM_DISPOSE_PTR(&a);
        return v;
    }
    // Every record number of the index, as a search asks for them.
    static std::vector<uint32_t> allNumbers(NTM_INDEX *x)
    {
        uint32_t count = 0;
        uint32_t *a = NTM_IDX_GET_ALL_RECNUMS(x, &count);
        return take(a, count);
    }
    std::vector<uint32_t> find(NTM_INDEX *x, const uint8_t *key, uint16_t type)
    {
        // Starts wrong on purpose: a search that finds nothing must set it to 0 as well as return
        // null.
        uint32_t count = 99;
        uint32_t *a = NTM_IDX_FIND_RECORDS(x, key, type, &count);
        EXPECT_EQ(a == nullptr, count == 0);
        return take(a, count);
    }
    static std::vector<uint8_t> u32(uint32_t v)
    {
        // Four bytes written the same way as the value in a record, so the two compare as keys.
        std::vector<uint8_t> k(4);
        NTM_PUT<uint32_t>(k.data(), v);
        return k;
    }
    static std::vector<uint8_t> text(const char *s)
    {
        // A length byte and up to 31 characters, the size of the name field, with the rest zero.
        std::vector<uint8_t> k(32, 0);
        STR_C2P(s, k.data());
        return k;
    }
    NTM_TABLE *t = nullptr;
    NTM_INDEX *head = nullptr, *val = nullptr, *name = nullptr;
};

TEST_F(IdxSearch, PositionsAtTheEndsAndWalksStopThere)
{
    // The position starts at 9, 9 so that a call which fails to set it is noticed.
    uint32_t b = 9, e = 9, id = 0, n = 0;
    // A start succeeds even without a matching entry: it gives the place where the key would be,
    // and NTM_NONE as the record number.
    ASSERT_EQ(NTM_IDX_WALK_START(val, u32(0).data(), &b, &e, &id, &n, 0), 1);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(e, 0u);
    EXPECT_EQ(n, NTM_NONE) << "no entry with key 0";
    ASSERT_EQ(NTM_IDX_WALK_START(val, u32(1000).data(), &b, &e, &id, &n, 0), 1);
    EXPECT_EQ(b, val->blockCount - 1);
    // Past the last key the position is one beyond the last entry of the last block, not the start
    // of a further block.
    EXPECT_EQ(e, val->blocks[b]->count) << "after the end";
    EXPECT_EQ(NTM_IDX_WALK_FORWARD(val, &b, &e, &id, &n), 0);
    // The failed step forward left the position alone, so one step back lands on the last entry,
    // value 52 of record 14.
    EXPECT_EQ(NTM_IDX_WALK_BACKWARD(val, &b, &e, &id, &n), 1);
    EXPECT_EQ(n, 14u);
    EXPECT_EQ(id, 114u);

    ASSERT_EQ(NTM_IDX_WALK_FIRST(val, &b, &e, &id, &n), 1);
    EXPECT_EQ(n, 5u) << "the smallest key, 7, first record number first";
    EXPECT_EQ(NTM_IDX_WALK_BACKWARD(val, &b, &e, &id, &n), 0);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(e, 0u);

    // With the tie-break: the entry (7, 9) itself.
    n = 9;
    ASSERT_EQ(NTM_IDX_WALK_START(val, u32(7).data(), &b, &e, &id, &n, 1), 1);
    EXPECT_EQ(n, 9u);
    EXPECT_EQ(id, 109u);
}

TEST_F(IdxSearch, IdsNumbersAndPositionsTranslate)
{
    EXPECT_EQ(_NTM_IDX_FIND_RECNUM_BY_ID(name, 111), 11u);
    // Ids start at 100, so 99 has no record.
    EXPECT_EQ(_NTM_IDX_FIND_RECNUM_BY_ID(val, 99), NTM_NONE);
    uint32_t b, e;
    // Returns the entry's place in its block and stores the block in b; the two calls after it
    // turn that position back into number and id.
    e = _NTM_IDX_FIND_INDEX_BY_RECNUM(name, 7, &b);
    ASSERT_NE(e, NTM_NONE);
    EXPECT_EQ(_NTM_IDX_FIND_RECNUM_BY_INDEX(name, b, e), 7u);
    EXPECT_EQ(_NTM_IDX_FIND_RECID_BY_INDEX(name, b, e), 107u);
    e = _NTM_IDX_FIND_INDEX_BY_RECNUM(head, 3, &b);
    ASSERT_NE(e, NTM_NONE);
    EXPECT_EQ(_NTM_IDX_FIND_RECID_BY_INDEX(head, b, e), 103u);
    // A block beyond the end is answered with NTM_NONE.
    EXPECT_EQ(_NTM_IDX_FIND_RECNUM_BY_INDEX(head, 99, 0), NTM_NONE);
    // A text search ignores case in the index.
    ASSERT_EQ(NTM_IDX_FIND_FIRST_BY_KEY(name, text("honeydew").data(), &b, &e), 1);
    EXPECT_EQ(_NTM_IDX_FIND_RECNUM_BY_INDEX(name, b, e), 7u);
    ASSERT_EQ(NTM_IDX_FIND_FIRST_BY_KEY(val, u32(7).data(), &b, &e), 1);
    // The first find is record 5 and these two steps reach 9 and 12. The next key is 10, so the
    // third step returns 0.
    EXPECT_EQ(NTM_IDX_FIND_NEXT_BY_KEY(val, u32(7).data(), &b, &e), 1);
    EXPECT_EQ(NTM_IDX_FIND_NEXT_BY_KEY(val, u32(7).data(), &b, &e), 1);
    EXPECT_EQ(NTM_IDX_FIND_NEXT_BY_KEY(val, u32(7).data(), &b, &e), 0);
}

TEST_F(IdxSearch, SetSearchesByKeyType)
{
    using V = std::vector<uint32_t>;
    V all(15);
    for (uint32_t i = 0; i < 15; i++) all[i] = i;
    // One row for each query. Key comparisons give records in key order: less than 13 is 7, 7, 7,
    // 10, so records 5, 9, 12, 0. The filled search gives them by record number instead, starting
    // at 0 and not at 5. Keys such as 8 and 46 are not in the index and show that a bound need not
    // be. HONEYDEW is missing from the names without "e" because text matching ignores case.
    const struct {
        const char *what;
        NTM_INDEX *x;
        std::vector<uint8_t> key;
        uint16_t type;
        V want;
    } cases[] = {
        {"equal, in key order", val, u32(7), NTM_KEY_EQUAL, {5, 9, 12}},
        {"equal, absent", val, u32(8), NTM_KEY_EQUAL, {}},
        {"not equal", val, u32(7), NTM_KEY_NOT_EQUAL, {0, 1, 2, 3, 4, 6, 7, 8, 10, 11, 13, 14}},
        {"less", val, u32(13), NTM_KEY_LESS, {5, 9, 12, 0}},
        {"less or equal", val, u32(13), NTM_KEY_LESS_EQUAL, {5, 9, 12, 0, 1}},
        {"greater", val, u32(46), NTM_KEY_GREATER, {13, 14}},
        {"greater than all", val, u32(52), NTM_KEY_GREATER, {}},
        {"greater or equal", val, u32(43), NTM_KEY_GREATER_EQUAL, {11, 13, 14}},
        {"begins with, any case", name, text("HON"), NTM_KEY_BEGINS, {7}},
        {"contains", name, text("an"), NTM_KEY_CONTAINS, {1, 10}},
        {"ends with", name, text("e"), NTM_KEY_ENDS, {0, 3, 6, 11, 12, 14}},
        {"does not contain", name, text("e"), NTM_KEY_NOT_CONTAINS, {1, 5, 8, 10}},
        {"empty on an always-filled field", val, u32(0), NTM_KEY_EMPTY, {}},
        {"filled", val, u32(0), NTM_KEY_FILLED, all},
        {"a type the index does not answer", val, u32(7), 3, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(find(c.x, c.key.data(), c.type), c.want);
    }
}

TEST_F(IdxSearch, EmptyFieldsAreTheHeaderIndexMinusThisOne)
{
    // A sixteenth record with a name but no value. It enters the header and name indexes; the
    // value index accepts the call without adding an entry, so subtracting it from the header
    // index leaves record 15.
    std::vector<uint8_t> r = record(t, 200);
    r[29] = 0;   // value not filled
    STR_C2P("zucchini", r.data() + 30);
    r[62] = NTM_FILL_FILLED;
    uint32_t n;
    ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r.data(), &n, 1), 1);
    for (NTM_INDEX *x : {head, val, name}) ASSERT_NE(_NTM_IDX_INSERT(x, r.data(), n, 0, 0, 0, 1), 0);
    EXPECT_EQ(find(val, u32(0).data(), NTM_KEY_EMPTY), std::vector<uint32_t>({15}));
    EXPECT_EQ(find(val, u32(0).data(), NTM_KEY_FILLED).size(), 15u);
}

TEST_F(IdxSearch, RangesAllNumbersAndAllKeys)
{
    uint32_t count = 9;
    auto range = [&](uint32_t low, uint32_t high) {
        // Both ends are included: 13 to 22 covers the values 13, 16, 19 and 22 of records 1 to 4.
        uint32_t *a = NTM_IDX_FIND_RECORDS_BY_RANGE(val, u32(low).data(), u32(high).data(), &count);
        return take(a, count);
    };
    EXPECT_EQ(range(13, 22), std::vector<uint32_t>({1, 2, 3, 4}));
    EXPECT_EQ(range(7, 7), std::vector<uint32_t>({5, 9, 12}));
    // An impossible range is treated like one without matches: null and count 0.
    EXPECT_EQ(NTM_IDX_FIND_RECORDS_BY_RANGE(val, u32(30).data(), u32(20).data(), &count), nullptr) << "low > high";
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(NTM_IDX_FIND_RECORDS_BY_RANGE(val, u32(60).data(), u32(90).data(), &count), nullptr);
    uint32_t *all = NTM_IDX_GET_ALL_RECNUMS(name, &count);
    std::vector<uint32_t> nums = take(all, count);
    ASSERT_EQ(nums.size(), 15u);
    EXPECT_TRUE(std::is_sorted(nums.begin(), nums.end()));
    uint8_t *keys = NTM_IDX_GET_ALL_DATA(val, &count);
    ASSERT_EQ(count, 15u);
    EXPECT_EQ(NTM_GET<uint32_t>(keys), 7u);
    // Keys are packed one after another in key order, four bytes each: three times 7, then 10 at
    // index 3 and 52 at index 14. Duplicates are kept.
    EXPECT_EQ(NTM_GET<uint32_t>(keys + 3 * 4), 10u);
    EXPECT_EQ(NTM_GET<uint32_t>(keys + 14 * 4), 52u);
    MEM_DISPOSE_PTR(&keys);
}

// Every record number is kept with the index between searches: each kind of
// change to its entries is seen by the next search.
TEST_F(IdxSearch, AllNumbersFollowEveryChange)
{
    std::vector<uint32_t> want(15);
    for (uint32_t n = 0; n < 15; n++) want[n] = n;
    ASSERT_EQ(allNumbers(val), want);
    // The first array has been freed by take, so the second answer must come from the index's own
    // list.
    ASSERT_EQ(allNumbers(val), want) << "asked again";
    std::vector<uint8_t> r = record(t, 200);
    NTM_PUT<uint32_t>(r.data() + 25, 1);   // first in key order
    r[29] = NTM_FILL_FILLED;
    ASSERT_NE(_NTM_IDX_INSERT(val, r.data(), 40, 0, 0, 0, 1), 0);
    // Key 1 is the smallest in the index, yet 40 goes last: the list is ordered by record number,
    // not by key. No record 40 was saved on disk; the index works from the bytes it is given.
    want.push_back(40);
    EXPECT_EQ(allNumbers(val), want) << "an insert";
    // The key stays the same and only its record number changes, from 40 to 30.
    ASSERT_NE(_NTM_IDX_MODIFY_RECNUM_WITH_RECORD(val, r.data(), 40, 30, 1), 0);
    want.back() = 30;
    EXPECT_EQ(allNumbers(val), want) << "a record moved";
    ASSERT_NE(_NTM_IDX_DELETE(val, r.data(), 30, 1), 0);
    want.pop_back();
    EXPECT_EQ(allNumbers(val), want) << "a delete";
    EXPECT_EQ(find(val, u32(0).data(), NTM_KEY_FILLED), want);
    // Enough inserts to split its blocks (64 bytes a block here).
    for (uint32_t n = 0; n < 40; n++) {
        NTM_PUT<uint32_t>(r.data() + 25, 1000 + n);
        ASSERT_NE(_NTM_IDX_INSERT(val, r.data(), 100 + n, 0, 0, 0, 1), 0);
        want.push_back(100 + n);
    }
    EXPECT_EQ(allNumbers(val), want) << "blocks split";
    // A number in the middle taken out and put back (record 5, value 7).
    std::vector<uint8_t> five = record(t, 105);
    NTM_PUT<uint32_t>(five.data() + 25, 7);
    five[29] = NTM_FILL_FILLED;
    ASSERT_NE(_NTM_IDX_DELETE(val, five.data(), 5, 1), 0);
    std::vector<uint32_t> without5 = want;
    without5.erase(std::find(without5.begin(), without5.end(), 5u));
    EXPECT_EQ(allNumbers(val), without5) << "a delete in the middle";
    ASSERT_NE(_NTM_IDX_INSERT(val, five.data(), 5, 0, 0, 0, 1), 0);
    EXPECT_EQ(allNumbers(val), want) << "an insert in the middle";
    for (uint32_t n = 0; n < 40; n++) {   // the blocks merge and go again
        // Number 100 + n was entered under key 1000 + n, so that key must be put back before each
        // delete.
        NTM_PUT<uint32_t>(r.data() + 25, 1000 + n);
        ASSERT_NE(_NTM_IDX_DELETE(val, r.data(), 100 + n, 1), 0);
        want.erase(std::find(want.begin(), want.end(), 100 + n));
        // Compared after each delete, so a merge that loses or repeats numbers is pinned to its
        // step.
        ASSERT_EQ(allNumbers(val), want) << "deletes, " << n;
    }
    // A broken index holding one number under two keys gives it once:
    // queries take these numbers as a sorted set.
    NTM_PUT<uint32_t>(r.data() + 25, 5000);
    // Number 3 is already there under its own value, 19.
    ASSERT_NE(_NTM_IDX_INSERT(val, r.data(), 3, 0, 0, 0, 1), 0);
    EXPECT_EQ(allNumbers(val), want) << "a number twice";
    _NTM_IDX_REMOVE(val);
    EXPECT_TRUE(allNumbers(val).empty()) << "the index removed";
}

// A scan lent the list reads the numbers as they were lent while the index
// goes on changing: numbers added past the end, a delete and an insert in
// the middle, a delete at the end. The index's own list follows each one.
TEST_F(IdxSearch, ALentListStaysAsLentWhileTheIndexChanges)
{
    // A scan's loan of the list: what it reads, given back at the end.
    struct Loan {
        // Takes the loan on construction and gives it back on destruction. A Loan is not to be
        // copied, as the copy would give the same list back a second time.
        explicit Loan(NTM_INDEX *x) : at(NTM_IDX_LEND_ALL_RECNUMS(x, &count, &list)) {}
        ~Loan() { NTM_IDX_RETURN_RECNUMS(list); }
        std::vector<uint32_t> read() const { return at ? std::vector<uint32_t>(at, at + count) : std::vector<uint32_t>(); }
        uint32_t count = 0;
        NTM_IDX_NUMBERS *list = nullptr;
        // Must stay the last member. Members are set up in the order declared, so count and list
        // get their defaults before the lending call fills them; declared earlier, at would have
        // its results overwritten.
        const uint32_t *at;
    };
    std::vector<uint32_t> want(15);
    for (uint32_t n = 0; n < 15; n++) want[n] = n;
    ASSERT_EQ(allNumbers(val), want);
    {
        // Lives through all the changes below and is given back at the end of this block, before
        // the final check.
        const Loan first(val);
        ASSERT_EQ(first.read(), want);
        // A copy, because want follows the index from here on.
        const std::vector<uint32_t> asLent = want;

        std::vector<uint8_t> r = record(t, 300);
        r[29] = NTM_FILL_FILLED;
        // Each change is made with the list lent twice: to the first scan,
        // and as it is just before the change.
        auto change = [&](const char *what, auto edit) {
            SCOPED_TRACE(what);
            // A second loan, taken just before the edit and given back when change returns. The
            // edit alters both the index and want; afterwards this loan must read as before it,
            // the first as at the start, and a fresh query as the new want.
            const Loan now(val);
            const std::vector<uint32_t> asNow = now.read();
            ASSERT_EQ(asNow, want);
            edit();
            EXPECT_EQ(now.read(), asNow);
            EXPECT_EQ(first.read(), asLent);
            EXPECT_EQ(allNumbers(val), want);
        };
        for (uint32_t n = 40; n < 45; n++) {
            change("added past the end", [&] {
                // Numbers 40 to 44 get the values 540 to 544. The delete at the end uses 544 to
                // find number 44.
                NTM_PUT<uint32_t>(r.data() + 25, 500 + n);
                ASSERT_NE(_NTM_IDX_INSERT(val, r.data(), n, 0, 0, 0, 1), 0);
                want.push_back(n);
            });
        }
        std::vector<uint8_t> five = record(t, 105);
        NTM_PUT<uint32_t>(five.data() + 25, 7);
        five[29] = NTM_FILL_FILLED;
        change("a delete in the middle", [&] {
            ASSERT_NE(_NTM_IDX_DELETE(val, five.data(), 5, 1), 0);
            // Position 5 holds number 5, because want still begins with 0 to 14.
            want.erase(want.begin() + 5);
        });
        change("put back in the middle", [&] {
            ASSERT_NE(_NTM_IDX_INSERT(val, five.data(), 5, 0, 0, 0, 1), 0);
            want.insert(want.begin() + 5, 5);
        });
        change("a delete at the end", [&] {
            NTM_PUT<uint32_t>(r.data() + 25, 544);
            ASSERT_NE(_NTM_IDX_DELETE(val, r.data(), 44, 1), 0);
            want.pop_back();
        });
    }
    // The index keeps its own list when the loans end: 0 to 14 and 40 to 43 remain.
    EXPECT_EQ(allNumbers(val), want) << "given back";
}
