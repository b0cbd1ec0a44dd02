// Query blocks: building, alternatives, checking, matching, text and bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "keld_paths.h"
#include "core/strings.h"
#include "core/byteorder.h"
#include "db/query.h"
#include "db/swixel.h"
#include "support/support.h"

namespace {

// Exercises query blocks on their own, without a base, a job or a stored table. The fixture
// describes a table of a header, a text and a number, and builds records for it byte by byte.
// Blocks are made from a descriptor, given keys by field id, and then checked, matched against
// such records, planned into number ranges or turned into their stored bytes. Expected results are
// worked out beside the calls, by plain comparisons or from the layout. Adding a key may replace
// the block, so those calls take the address of the pointer, and a block is disposed before its
// descriptor.
constexpr uint32_t kQueryName = CP_FOURCC("NAME"), kAge = CP_FOURCC("AGE "), kWho = CP_FOURCC("WHO ");

// Gives each test its own People descriptor. Its layout is a 24-byte header, the text at 25 and
// the number at 42, each followed by one fill byte, so a record takes 47 bytes.
class DbQuery : public testing::Test {
protected:
    void SetUp() override
    {
        // Initialising the descriptor already gives it the header as field 0, so the two fields
        // added below become fields 1 and 2 and a new query holds three keys.
        ASSERT_TRUE(NTM_DESC_INIT(&d, CP_FOURCC("PEOP"), TEST_PSTR("People")));
        name = _NTM_BASE_FIELD_ADD(&d, kQueryName, TEST_PSTR("Name"), NTM_TYPE_STR15, 0, 0);
        age = _NTM_BASE_FIELD_ADD(&d, kAge, TEST_PSTR("Age"), NTM_TYPE_ULONG, 0, NTM_FIELD_F_INDEXED);
        ASSERT_TRUE(name && age);
        // Both pointers are taken again once the last field is added, because an add may move the
        // field array and leave the first pointer behind.
        name = &d.fields[1];
        age = &d.fields[2];
    }
    void TearDown() override { NTM_DESC_DISPOSE(&d); }
    // Lays out one record by the descriptor's offsets: the id first, then each value with its fill
    // byte right after it. With filled false the number is still written, but its fill byte stays
    // 0, which is what makes the field empty. The text must fit its 15 characters, as nothing here
    // cuts it.
    std::vector<uint8_t> Record(uint32_t id, const char *n, uint32_t a, bool filled = true)
    {
        std::vector<uint8_t> r(d.d.recordSize, 0);
        NTM_PUT<uint32_t>(r.data(), id);
        r[NTM_HEADER_SIZE] = NTM_FILL_FILLED;
        r[name->offset] = uint8_t(std::strlen(n));
        std::memcpy(&r[name->offset + 1], n, r[name->offset]);
        r[name->offset + name->size] = NTM_FILL_FILLED;
        NTM_PUT<uint32_t>(&r[age->offset], a);
        r[age->offset + age->size] = filled ? NTM_FILL_FILLED : 0;
        return r;
    }
    // Makes a text key value of the field's full 16 bytes, a length byte and then the characters.
    // Setting a key takes a whole field's worth of bytes, so a shorter buffer would not do; s may
    // have at most 15 characters.
    static std::vector<uint8_t> Str(const char *s)
    {
        std::vector<uint8_t> v(16, 0);
        v[0] = uint8_t(std::strlen(s));
        std::memcpy(&v[1], s, v[0]);
        return v;
    }
    NTM_DESC d{};
    NTM_FIELD *name = nullptr, *age = nullptr;
};

}  // namespace

TEST_F(DbQuery, NewBlockHasAKeyPerField)
{
    NTM_QUERY *q = NTM_QUERY_NEW(&d);
    ASSERT_NE(q, nullptr);
    // A block is a 20-byte head, 24 bytes a key and two value areas of one record each, for the
    // first and second values. Here that is 20 + 3 * 24 + 2 * 47 = 186.
    EXPECT_EQ(q->blockSize, (3u * 12u + d.d.recordSize) * 2u + 20u);
    EXPECT_EQ(MEM_GET_SIZE_PTR(q), q->blockSize);
    EXPECT_EQ(q->keyCount, 3);
    EXPECT_EQ(q->flags, 0u);
    const NTM_QUERY_KEY *k = _NTM_QUERY_GET_KEY(q, kAge);
    ASSERT_NE(k, nullptr);
    // A key's value lies in the value area at the offset its field has in a record.
    EXPECT_EQ(k->valueOffset, age->offset);
    EXPECT_EQ(k->flags, NTM_FIELD_F_INDEXED);
    EXPECT_EQ(k->keyType, NTM_KEY_NONE);
    NTM_QUERY_DISPOSE(&q);
    EXPECT_EQ(q, nullptr);
    // The first call set q to null, and disposing it once more must do nothing.
    NTM_QUERY_DISPOSE(&q);

    // The flag is set on the descriptor before the query is made, since the query takes its raw
    // flag from there.
    d.d.flags |= NTM_TABLE_F_RAW_CURSOR;
    q = NTM_QUERY_BY_RECID(&d, 0x1234);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->limit, 1u);
    EXPECT_EQ(q->flags, NTM_QUERY_F_RAW | NTM_QUERY_F_ONE);
    uint32_t id = 0;
    EXPECT_TRUE(NTM_QUERY_GET_KEY_VALUE(q, NTM_HEADER_ID, &id, nullptr));
    EXPECT_EQ(id, 0x1234u);
    NTM_QUERY *c = NTM_QUERY_CLONE(q);
    ASSERT_NE(c, nullptr);
    // Compares the whole block, values included, so a clone can hold no pointer or number of its
    // own.
    EXPECT_EQ(std::memcmp(c, q, q->blockSize), 0);
    NTM_QUERY_DISPOSE(&c);
    NTM_QUERY_DISPOSE(&q);
}

TEST_F(DbQuery, CheckClearAndMissingFields)
{
    NTM_QUERY *q = NTM_QUERY_NEW(&d);
    const uint32_t lo = 10, hi = 20;
    // A second value is passed with a key type that uses only one, to see that it is not kept.
    ASSERT_TRUE(NTM_QUERY_SET_KEY_VALUE(q, kAge, NTM_KEY_EQUAL, &lo, &hi));
    ASSERT_TRUE(NTM_QUERY_CHECK(&d, q));
    EXPECT_EQ(q->flags & (NTM_QUERY_F_ONE | NTM_QUERY_F_ALL | NTM_QUERY_F_MANY), NTM_QUERY_F_ONE);
    // v2 starts at 1 so that the 0 expected below has to be written by the call.
    uint32_t v1 = 0, v2 = 1;
    NTM_QUERY_GET_KEY_VALUE(q, kAge, &v1, &v2);
    EXPECT_EQ(v1, lo);
    EXPECT_EQ(v2, 0u);   // only ranges keep a second value
    // With a second field in use the next check must sort the query anew, from one key to many.
    NTM_QUERY_SET_KEY_TYPE(q, kQueryName, NTM_KEY_FILLED);
    NTM_QUERY_CHECK(&d, q);
    EXPECT_NE(q->flags & NTM_QUERY_F_MANY, 0u);

    NTM_QUERY_CLEAR(q);
    EXPECT_EQ(NTM_QUERY_GET_KEY_TYPE(q, kAge), 0);
    EXPECT_EQ(q->flags & (NTM_QUERY_F_ONE | NTM_QUERY_F_ALL | NTM_QUERY_F_MANY), 0u);
    NTM_QUERY_GET_KEY_VALUE(q, kAge, &v1, nullptr);
    EXPECT_EQ(v1, lo);   // the values stay

    NTM_DESC other{};
    ASSERT_TRUE(NTM_DESC_INIT(&other, CP_FOURCC("OTHR"), TEST_PSTR("Other")));
    // Clearing the key types does not help here: a block still names its fields, and the check
    // wants them in the descriptor it is given.
    EXPECT_EQ(NTM_QUERY_CHECK(&other, q), 0);   // Name is missing there
    EXPECT_EQ(NTM_QUERY_CHECK(&d, nullptr), 0);
    EXPECT_EQ(NTM_QUERY_BY_FIELD(&other, kAge, &lo), nullptr);
    NTM_DESC_DISPOSE(&other);
    NTM_QUERY_DISPOSE(&q);
}

TEST_F(DbQuery, RecordFits)
{
    // Zed's number is stored as 0 and marked empty, so one record can show both the empty test and
    // how comparisons treat an empty field.
    const std::vector<uint8_t> bob = Record(1, "Bob", 30), ann = Record(2, "Ann", 45), nobody = Record(3, "Zed", 0, false);
    const uint32_t v10 = 10, v20 = 20, v30 = 30, v45 = 45, v50 = 50;
    // One query and its answer for each of the three records. A case with check false holds no
    // keys at all and shows the bare defaults: AND of nothing is true, OR of nothing is false.
    struct Case {
        const char *what;
        // Takes the address of the block pointer because adding an alternative can put a larger
        // block in its place.
        std::function<void(NTM_QUERY **)> build;
        bool check;
        std::vector<int> want;   // bob, ann, nobody
    };
    // Reversed bounds are not swapped. Between 50 and 10 asks for x >= 50 and x <= 10, which no
    // number meets; outside 50 and 10 asks for x < 50 or x > 10, which every number meets, Zed's
    // empty 0 included. In the last case Age = 10 matches nobody, yet all three fit, because a key
    // marked as answered by an index is left out of the test.
    const Case cases[] = {
        {"unchecked AND fits all", [](NTM_QUERY **) {}, false, {1, 1, 1}},
        {"unchecked OR fits none", [](NTM_QUERY **q) { (*q)->flags |= NTM_QUERY_F_OR; }, false, {0, 0, 0}},
        {"equal", [&](NTM_QUERY **q) { NTM_QUERY_SET_KEY_VALUE(*q, kAge, NTM_KEY_EQUAL, &v30, nullptr); }, true,
         {1, 0, 0}},
        {"between 30 and 50", [&](NTM_QUERY **q) { NTM_QUERY_SET_KEY_VALUE(*q, kAge, NTM_KEY_BETWEEN, &v30, &v50); },
         true, {1, 1, 0}},
        {"between reversed fits none",
         [&](NTM_QUERY **q) { NTM_QUERY_SET_KEY_VALUE(*q, kAge, NTM_KEY_BETWEEN, &v50, &v10); }, true, {0, 0, 0}},
        {"outside reversed fits all",
         [&](NTM_QUERY **q) { NTM_QUERY_SET_KEY_VALUE(*q, kAge, NTM_KEY_OUTSIDE, &v50, &v10); }, true, {1, 1, 1}},
        {"greater or equal 45",
         [&](NTM_QUERY **q) { NTM_QUERY_SET_KEY_VALUE(*q, kAge, NTM_KEY_GREATER_EQUAL, &v45, nullptr); }, true,
         {0, 1, 0}},
        {"empty / filled", [&](NTM_QUERY **q) { NTM_QUERY_SET_KEY_TYPE(*q, kAge, NTM_KEY_EMPTY); }, true, {0, 0, 1}},
        {"undefined key type 3", [&](NTM_QUERY **q) { NTM_QUERY_SET_KEY_TYPE(*q, kAge, 3); }, true, {0, 0, 0}},
        {"begins with b",
         [&](NTM_QUERY **q) { NTM_QUERY_SET_KEY_VALUE(*q, kQueryName, NTM_KEY_BEGINS, Str("b").data(), nullptr); }, true,
         {1, 0, 0}},
        {"AND of two fields",
         [&](NTM_QUERY **q) {
             // Only Ann has an n in her name; all three numbers are below 50, so the text key
             // alone decides.
             NTM_QUERY_SET_KEY_VALUE(*q, kQueryName, NTM_KEY_CONTAINS, Str("n").data(), nullptr);
             NTM_QUERY_SET_KEY_VALUE(*q, kAge, NTM_KEY_LESS, &v50, nullptr);
         },
         true, {0, 1, 0}},
        {"OR of two fields",
         [&](NTM_QUERY **q) {
             (*q)->flags |= NTM_QUERY_F_OR;
             // The key is written in lower case and the record says Zed: text keys compare without
             // regard to case. Bob comes in through his 30.
             NTM_QUERY_SET_KEY_VALUE(*q, kQueryName, NTM_KEY_EQUAL, Str("zed").data(), nullptr);
             NTM_QUERY_SET_KEY_VALUE(*q, kAge, NTM_KEY_EQUAL, &v30, nullptr);
         },
         true, {1, 0, 1}},
        {"alternatives with OR: any of three",
         [&](NTM_QUERY **q) {
             NTM_QUERY_SET_KEY_VALUE(*q, kAge, NTM_KEY_EQUAL, &v10, nullptr);
             // The last argument joins the added key to the field's others: 1 for any of them, 0
             // for all of them. It works within one field, apart from the query's own OR flag
             // between fields.
             NTM_QUERY_ADD_KEY_VALUE(q, kAge, NTM_KEY_EQUAL, &v30, nullptr, 1);
             NTM_QUERY_ADD_KEY_VALUE(q, kAge, NTM_KEY_EQUAL, &v45, nullptr, 1);
         },
         true, {1, 1, 0}},
        {"alternatives without OR: all of three",
         [&](NTM_QUERY **q) {
             NTM_QUERY_SET_KEY_VALUE(*q, kAge, NTM_KEY_GREATER, &v10, nullptr);
             NTM_QUERY_ADD_KEY_VALUE(q, kAge, NTM_KEY_GREATER, &v20, nullptr, 0);
             // Less is strict, so Ann's 45 falls out here after passing the two keys before it,
             // and Bob's 30 passes all three.
             NTM_QUERY_ADD_KEY_VALUE(q, kAge, NTM_KEY_LESS, &v45, nullptr, 0);
         },
         true, {1, 0, 0}},
        {"a key answered by an index is skipped",
         [&](NTM_QUERY **q) { NTM_QUERY_SET_KEY_VALUE_EXT(*q, kAge, NTM_KEY_EQUAL, &v10, nullptr, NTM_QK_F_INDEXED); },
         true, {1, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NTM_QUERY *q = NTM_QUERY_NEW(&d);
        c.build(&q);
        if (c.check) {
            ASSERT_TRUE(NTM_QUERY_CHECK(&d, q));
        }
        EXPECT_EQ(NTM_QUERY_RECORD_FITS(q, &d, bob.data()), c.want[0]);
        EXPECT_EQ(NTM_QUERY_RECORD_FITS(q, &d, ann.data()), c.want[1]);
        EXPECT_EQ(NTM_QUERY_RECORD_FITS(q, &d, nobody.data()), c.want[2]);
        NTM_QUERY_DISPOSE(&q);
    }
    // No query fits no record, unlike a query without keys, which fits them all.
    EXPECT_EQ(NTM_QUERY_RECORD_FITS(nullptr, &d, bob.data()), 0);
}

// A relation field is text in the view but also has the related record's id in the four bytes
// before its value. A key flagged as a related id compares that slot and leaves the text alone.
TEST_F(DbQuery, RelatedIdKeysCompareTheIdSlots)
{
    NTM_DESC view{};
    ASSERT_TRUE(NTM_DESC_COPY(&view, &d));
    NTM_FIELD *who = _NTM_BASE_FIELD_ADD(&view, kWho, TEST_PSTR("Who"), NTM_TYPE_STR15, 0, NTM_FIELD_F_RELATION_ID);
    ASSERT_NE(who, nullptr);
    // Laying the view out again moves offsets, so the field is looked up afresh before its offset
    // is used.
    _NTM_BASE_DESC_RELAYOUT(&view);
    who = NTM_DESC_FIELD_GET(&view, kWho);
    std::vector<uint8_t> r(view.d.recordSize, 0);
    NTM_PUT<uint32_t>(&r[who->offset - 4], 0xABCD);
    const uint32_t id = 0xABCD, other = 0xABCE;
    for (uint16_t type : {NTM_KEY_EQUAL, NTM_KEY_NOT_EQUAL, NTM_KEY_LESS}) {
        for (uint32_t v : {id, other}) {
            SCOPED_TRACE(testing::Message() << type << " " << v);
            NTM_QUERY *q = NTM_QUERY_NEW(&view);
            // The value handed over is a four-byte id, although the field is a text of 16 bytes.
            ASSERT_TRUE(NTM_QUERY_SET_KEY_VALUE_EXT(q, kWho, type, &v, nullptr, NTM_QK_F_RELATED_ID));
            ASSERT_TRUE(NTM_QUERY_CHECK(&view, q));
            // Ids are only equal or not. A less key fits nothing, even for v = 0xABCE, where the
            // stored 0xABCD is the smaller number.
            const int want = type == NTM_KEY_EQUAL ? v == id : type == NTM_KEY_NOT_EQUAL ? v != id : 0;
            EXPECT_EQ(NTM_QUERY_RECORD_FITS(q, &view, r.data()), want);
            NTM_QUERY_DISPOSE(&q);
        }
    }
    NTM_DESC_DISPOSE(&view);
}

// Number fields of one word compare as their type says: a signed field
// below zero is less than zero, an unsigned one above 2^31 is greater.
TEST_F(DbQuery, NumberKeysCompareByTheFieldsSign)
{
    NTM_DESC view{};
    ASSERT_TRUE(NTM_DESC_COPY(&view, &d));
    constexpr uint32_t kSigned = CP_FOURCC("SGND");
    ASSERT_NE(_NTM_BASE_FIELD_ADD(&view, kSigned, TEST_PSTR("Signed"), NTM_TYPE_LONG, 0, 0), nullptr);
    _NTM_BASE_DESC_RELAYOUT(&view);
    // The words sit where the two readings part: 0x80000000 is the lowest signed number but the
    // middle of the unsigned ones, and 0xFFFFFFFF is -1 or the highest.
    const uint32_t words[] = {0x80000000u, 0xFFFFFFFFu, 0, 1, 0x7FFFFFFFu};
    const uint16_t keyTypes[] = {NTM_KEY_BETWEEN,   NTM_KEY_OUTSIDE, NTM_KEY_EQUAL,      NTM_KEY_NOT_EQUAL,
                                 NTM_KEY_LESS,      NTM_KEY_GREATER, NTM_KEY_LESS_EQUAL, NTM_KEY_GREATER_EQUAL};
    for (const uint32_t fieldId : {kAge, kSigned}) {
        const NTM_FIELD *f = NTM_DESC_FIELD_GET(&view, fieldId);
        ASSERT_NE(f, nullptr);
        // Widens to 64 bits by the field's sign, so plain comparisons below give the right answer
        // for both: 0xFFFFFFFF becomes -1 for the signed field and 4294967295 for the other.
        const auto value = [&](uint32_t w) { return fieldId == kSigned ? int64_t(int32_t(w)) : int64_t(w); };
        std::vector<uint8_t> r(view.d.recordSize, 0);
        for (size_t t = 0; t < std::size(keyTypes); t++)
            for (const uint32_t v1 : words)
                for (const uint32_t v2 : {0u, 0x80000000u})
                    for (const uint32_t stored : words) {
                        const uint16_t type = keyTypes[t];
                        SCOPED_TRACE(testing::Message() << std::hex << fieldId << " type " << type << " " << v1 << " "
                                                        << v2 << " stored " << stored);
                        NTM_PUT<uint32_t>(&r[f->offset], stored);
                        const int64_t x = value(stored), a = value(v1), b = value(v2);
                        // The entries stand in the order of keyTypes, since both are indexed by t;
                        // a type added to one needs its place in the other.
                        const bool want[] = {x >= a && x <= b, x < a || x > b, x == a, x != a,
                                             x < a,            x > a,            x <= a, x >= a};
                        NTM_QUERY *q = NTM_QUERY_NEW(&view);
                        ASSERT_TRUE(NTM_QUERY_SET_KEY_VALUE(q, fieldId, type, &v1, &v2));
                        EXPECT_EQ(NTM_QUERY_RECORD_FITS(q, &view, r.data()), want[t] ? 1 : 0);
                        NTM_QUERY_DISPOSE(&q);
                    }
    }
    NTM_DESC_DISPOSE(&view);
}

// A plan's word tests made into one range a field decide every number as
// the keys do: each key type alone at the words' edges (signed and not),
// two keys of a field that must both hold, and a field's keys that come to
// no one range (joined by OR, or an "outside" beside another) refused.
TEST_F(DbQuery, WordRangesDecideAsTheKeysDo)
{
    NTM_DESC view{};
    ASSERT_TRUE(NTM_DESC_COPY(&view, &d));
    constexpr uint32_t kSigned = CP_FOURCC("SGND");
    ASSERT_NE(_NTM_BASE_FIELD_ADD(&view, kSigned, TEST_PSTR("Signed"), NTM_TYPE_LONG, 0, 0), nullptr);
    _NTM_BASE_DESC_RELAYOUT(&view);
    const uint32_t words[] = {0x80000000u, 0xFFFFFFFFu, 0, 1, 2, 0x7FFFFFFFu};
    const uint16_t types[] = {NTM_KEY_BETWEEN,   NTM_KEY_OUTSIDE, NTM_KEY_EQUAL,      NTM_KEY_NOT_EQUAL,
                              NTM_KEY_LESS,      NTM_KEY_GREATER, NTM_KEY_LESS_EQUAL, NTM_KEY_GREATER_EQUAL};
    struct Key {
        uint16_t type;
        uint32_t v1, v2;
    };
    // Every range the plan gives tests the record as NTM_QUERY_RECORD_FITS does.
    const auto agree = [&](uint32_t fieldId, const std::vector<Key> &keys, bool orKeys, bool ranged) {
        const NTM_FIELD *f = NTM_DESC_FIELD_GET(&view, fieldId);
        ASSERT_NE(f, nullptr);
        NTM_QUERY *q = NTM_QUERY_NEW(&view);
        // The first key fills the one the new block already has for the field; the rest are added
        // beside it, which may move the block.
        ASSERT_TRUE(NTM_QUERY_SET_KEY_VALUE(q, fieldId, keys[0].type, &keys[0].v1, &keys[0].v2));
        for (size_t k = 1; k < keys.size(); k++)
            ASSERT_TRUE(NTM_QUERY_ADD_KEY_VALUE(&q, fieldId, keys[k].type, &keys[k].v1, &keys[k].v2, orKeys));
        if (orKeys) _NTM_QUERY_GET_KEY(q, fieldId)->flags |= NTM_QK_F_OR;
        NTM_QUERY_PLAN plan;
        NTM_QUERY_PLAN_MAKE(q, &view, &plan);
        // One word test must cover all the field's keys, however many there are, before ranges can
        // be asked for.
        ASSERT_EQ(NTM_QUERY_PLAN_WORDS(q, plan), 1);
        NTM_QUERY_WORD_RANGE range[2];
        // A count of 0 means the plan gives no range and the keys themselves must be tested. There
        // is room for two, so a plan that wrongly gave one range a key would show.
        EXPECT_EQ(NTM_QUERY_PLAN_RANGES(plan, range, 2), ranged ? 1 : 0);
        std::vector<uint8_t> r(view.d.recordSize, 0);
        for (const uint32_t stored : words) {
            // Without a range, range[0] holds nothing to compare, so only the refusal is tested.
            if (!ranged) break;
            NTM_PUT<uint32_t>(&r[f->offset], stored);
            const int64_t v = NTM_QUERY_WORD_AT(&r[f->offset], fieldId == kSigned);
            EXPECT_EQ(NTM_QUERY_RANGE_FITS(range[0], v), NTM_QUERY_RECORD_FITS(q, &view, r.data()) == 1)
                << std::hex << "stored " << stored;
        }
        NTM_QUERY_DISPOSE(&q);
    };
    for (const uint32_t fieldId : {kAge, kSigned}) {
        for (const uint16_t type : types)
            for (const uint32_t v1 : words)
                for (const uint32_t v2 : {0u, 2u, 0x80000000u}) {
                    SCOPED_TRACE(testing::Message() << std::hex << fieldId << " type " << type << " " << v1 << " " << v2);
                    // Each single key must come to one range, not equal and outside among them, so
                    // a range has to be able to leave numbers out as well as take them in.
                    agree(fieldId, {{type, v1, v2}}, false, true);
                }
        SCOPED_TRACE(testing::Message() << std::hex << fieldId);
        // Above 0 and at most 2 meet in the one range 1 to 2.
        agree(fieldId, {{NTM_KEY_GREATER, 0, 0}, {NTM_KEY_LESS_EQUAL, 2, 0}}, false, true);
        // Refused although the second key rules out nothing the first lets in: keys are judged by
        // their form here, not by whether their numbers could still be joined.
        agree(fieldId, {{NTM_KEY_BETWEEN, 1, 0x7FFFFFFFu}, {NTM_KEY_NOT_EQUAL, 0, 0}}, false, false);
        agree(fieldId, {{NTM_KEY_LESS, 1, 0}, {NTM_KEY_GREATER, 2, 0}}, false, true);   // none between
        // The same keys as the line before, now joined by OR: below 1 or above 2 is two separate
        // pieces, which one range of this kind is not made to hold.
        agree(fieldId, {{NTM_KEY_LESS, 1, 0}, {NTM_KEY_GREATER, 2, 0}}, true, false);
    }
    NTM_DESC_DISPOSE(&view);
}

// A key is read as its own type and size: one unlike its field (as a
// station may send it) is refused by the check and never fits, without a
// byte read past the record, whose last field here is a 16-byte text.
TEST_F(DbQuery, KeysUnlikeTheirFieldAreRefusedAndNeverRead)
{
    NTM_DESC tail{};
    ASSERT_TRUE(NTM_DESC_INIT(&tail, CP_FOURCC("TAIL"), TEST_PSTR("Tail")));
    ASSERT_TRUE(_NTM_BASE_FIELD_ADD(&tail, kAge, TEST_PSTR("Age"), NTM_TYPE_ULONG, 0, 0));
    ASSERT_TRUE(_NTM_BASE_FIELD_ADD(&tail, kQueryName, TEST_PSTR("Name"), NTM_TYPE_STR15, 0, 0));
    const NTM_FIELD *text = NTM_DESC_FIELD_GET(&tail, kQueryName);
    // The text's fill byte must be the record's last byte; otherwise a read beyond the field would
    // still land inside the vector and go unseen.
    ASSERT_EQ(text->offset + text->size + 1, tail.d.recordSize);
    std::vector<uint8_t> r(tail.d.recordSize, 0);
    // The text is full, so a reader that trusts the length byte gets to the field's very end.
    r[text->offset] = 15;
    std::memset(&r[text->offset + 1], 'a', 15);
    r[text->offset + text->size] = NTM_FILL_FILLED;

    // A field and the type and size its key is made to claim, which may differ from the field's
    // own.
    struct Case {
        const char *what;
        uint32_t field;
        uint16_t type;
        uint32_t size;
        uint16_t keyType;
    };
    const Case cases[] = {
        {"as it is", kQueryName, NTM_TYPE_STR15, 16, NTM_KEY_CONTAINS},
        {"an address on the text", kQueryName, NTM_TYPE_ADDRESS, 16, NTM_KEY_NOT_CONTAINS},
        {"a span on the text", kQueryName, NTM_TYPE_CPS, 16, NTM_KEY_EQUAL},
        {"a file spec on the text", kQueryName, NTM_TYPE_FSPEC, 16, NTM_KEY_LESS},
        {"a double on the text", kQueryName, NTM_TYPE_DOUBLE, 16, NTM_KEY_GREATER},
        {"a shorter text", kQueryName, NTM_TYPE_STR15, 8, NTM_KEY_EQUAL},
        {"a longer text", kQueryName, NTM_TYPE_STR255, 256, NTM_KEY_BEGINS},
        {"a span on the number", kAge, NTM_TYPE_CPS, 4, NTM_KEY_LESS},
        {"no type", kAge, 0, 4, NTM_KEY_EQUAL},
        {"a type past the last", kAge, NTM_TYPE_LAST + 1, 4, NTM_KEY_EQUAL},
        {"the header as text", NTM_HEADER_ID, NTM_TYPE_STR15, NTM_HEADER_SIZE, NTM_KEY_ENDS},
    };
    // Longer than any field the keys are set on, because setting a key copies by the field's size.
    // The leading 3 also makes it a proper text of three characters.
    const std::vector<uint8_t> value(300, 3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NTM_QUERY *q = NTM_QUERY_NEW(&tail);
        ASSERT_TRUE(NTM_QUERY_SET_KEY_VALUE(q, c.field, c.keyType, value.data(), nullptr));
        NTM_QUERY_KEY *k = _NTM_QUERY_GET_KEY(q, c.field);
        // Compared before the key is overwritten, so it tells whether the case leaves the key as
        // the field has it; only then may the checks pass.
        const bool same = k->type == c.type && k->size == c.size;
        k->type = c.type;
        k->size = c.size;
        // The result is dropped: messages filed earlier are of no interest, and the search below
        // reads them again after the checks.
        TEST_FILED_MESSAGES();
        EXPECT_EQ(NTM_QUERY_KEYS_FIT(&tail, q), same ? 1 : 0);
        EXPECT_EQ(NTM_QUERY_CHECK(&tail, q), same ? 1 : 0);
        if (!same) {
            EXPECT_NE(TEST_FILED_MESSAGES().find("Query key does not fit its field"), std::string::npos);
            q->flags |= NTM_QUERY_F_ONE;   // as if checked: the record test itself refuses the key
            EXPECT_EQ(NTM_QUERY_RECORD_FITS(q, &tail, r.data()), 0);
        }
        NTM_QUERY_DISPOSE(&q);
    }

    // A field too short for its type fails the check even with a key like it.
    NTM_FIELD *age = NTM_DESC_FIELD_GET(&tail, kAge);
    age->type = NTM_TYPE_CPT;   // 8 bytes read from a 4-byte field
    // Made after the field's type was changed, so key and field agree and only the field's own
    // size is left to fail the check.
    NTM_QUERY *q = NTM_QUERY_NEW(&tail);
    EXPECT_EQ(NTM_QUERY_CHECK(&tail, q), 0);
    NTM_QUERY_DISPOSE(&q);
    NTM_DESC_DISPOSE(&tail);
}

TEST_F(DbQuery, StoredBytesAndTheirCheck)
{
    NTM_QUERY *q = NTM_QUERY_NEW(&d);
    // The value 0x01020304 has four different bytes, so a wrong byte order shows in the stored
    // form.
    const uint32_t v30 = 30, v45 = 0x01020304, v99 = 99;
    ASSERT_TRUE(NTM_QUERY_SET_KEY_VALUE(q, kAge, NTM_KEY_EQUAL, &v30, nullptr));
    ASSERT_TRUE(NTM_QUERY_ADD_KEY_VALUE(&q, kAge, NTM_KEY_EQUAL, &v45, nullptr, 1));
    // The text field's own key was never set, so it stays in the block with type 0 and the added
    // one follows at the end. The block thus has five keys: three from the descriptor and two
    // added.
    ASSERT_TRUE(NTM_QUERY_ADD_KEY_VALUE(&q, kQueryName, NTM_KEY_BETWEEN, Str("a").data(), Str("m").data(), 0));
    ASSERT_TRUE(NTM_QUERY_SET_KEY_VALUE(q, NTM_HEADER_ID, NTM_KEY_GREATER, &v99, nullptr));
    q->limit = 7;
    const uint32_t size = q->blockSize;
    // Each added key brings 24 bytes and room for its two values, 4 bytes each for the number and
    // 16 each for the text: 20 + 24 * 5 + 2 * (47 + 4 + 16) = 274.
    EXPECT_EQ(size, 20u + 24u * 5u + 2u * (d.d.recordSize + 4u + 16u));
    std::vector<uint8_t> native(size);
    std::memcpy(native.data(), q, size);

    // From here the block is in stored byte order and its own fields cannot be read as numbers,
    // which is why the size was taken beforehand.
    ASSERT_TRUE(_NTM_SWIXEL_QUERY(q, size, NTM_SWIXEL_OUT));
    const std::string dir = TEST_TEMP_DIR("query");
    // Looks into q itself and not a copy; it stays good because no key is added after this point.
    const uint8_t *qb = reinterpret_cast<const uint8_t *>(q);
    TEST_WRITE_FILE(dir + "/q.bin", std::vector<uint8_t>(qb, qb + size));
    FILE *p = popen(("python3 '" KELD_SOURCE_DIR "/tests/db/query_check.py' '" + dir + "/q.bin'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    // A script that failed would otherwise show only as missing output.
    EXPECT_EQ(pclose(p), 0);
    const uint32_t v = d.d.recordSize;
    // The head line gives the size of one value area, 47 + 20 = 67, then the limit and the number
    // of keys. Added keys have their values after the record's part of the area, at 47 for the
    // number and 51 for the text. In the last row 0161 is a length of 1 and the letter a.
    const std::string want = "100 " + std::to_string(size) + " " + std::to_string(v + 20) + " 7 5\n" +
                             "22 0 24 20d NULL 7 00000063 00000000\n" +
                             "8 25 16 0 NAME 0 " + std::string(32, '0') + " " + std::string(32, '0') + "\n" +
                             "2 42 4 10000004 AGE  4 0000001e 00000000\n" +
                             "2 " + std::to_string(v) + " 4 10000004 AGE  4 01020304 00000000\n" +
                             "8 " + std::to_string(v + 4) + " 16 0 NAME 1 0161" + std::string(28, '0') + " 016d" +
                             std::string(28, '0') + "\n";
    EXPECT_EQ(out, want);

    ASSERT_TRUE(_NTM_SWIXEL_QUERY(q, size, NTM_SWIXEL_IN));
    // Turning the block out and in again must give back every byte, unused values included.
    EXPECT_EQ(std::memcmp(q, native.data(), size), 0);

    // Blocks from outside are checked before anything reads them.
    _NTM_SWIXEL_QUERY(q, size, NTM_SWIXEL_OUT);
    TEST_FILED_MESSAGES();
    EXPECT_EQ(_NTM_SWIXEL_QUERY(q, size - 1, NTM_SWIXEL_IN), 0);   // truncated
    std::vector<uint8_t> bad(qb, qb + size);
    // The fifth key starts at 20 + 24 * 4 and its value offset 4 bytes on. The new offset, 67 - 8
    // = 59, leaves 8 bytes of the area for a 16-byte value. It is written big-endian because the
    // copy is in stored order.
    CORE_PUT_BE32(&bad[20 + 24 * 4 + 4], v + 20 - 8);              // a key's values past the area
    EXPECT_EQ(_NTM_SWIXEL_QUERY(reinterpret_cast<NTM_QUERY *>(bad.data()), size, NTM_SWIXEL_IN), 0);
    EXPECT_EQ(std::memcmp(bad.data(), qb, 20), 0);                 // left as it came
    EXPECT_NE(TEST_FILED_MESSAGES().find("Bad query block"), std::string::npos);
    NTM_QUERY_DISPOSE(&q);
}
