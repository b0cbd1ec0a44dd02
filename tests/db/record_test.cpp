// Record model: sizes, descriptors, layouts, lookups and log lines.
#include <gtest/gtest.h>

#include <string>

#include "core/strings.h"
#include "db/index.h"
#include "db/record.h"
#include "support/support.h"

namespace {

// Checks how descriptors lay out their fields, how fields, tables and indexes are looked up, and
// how log lines are worded. The layout tests build descriptors through Desc, which sets one up on
// construction and disposes of it on destruction, with fields added in the order their offsets are
// expected. The logging tests share the filed-message text, which they fetch after the calls under
// test, and one of them also swaps the global gNTM_LOG_SUBJECTS callbacks.
struct Desc {
    NTM_DESC d{};
    // EXPECT rather than ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a constructor.
    explicit Desc(const char *name = "Clips") { EXPECT_TRUE(NTM_DESC_INIT(&d, CP_FOURCC("CLIP"), TEST_PSTR(name))); }
    ~Desc() { NTM_DESC_DISPOSE(&d); }
    NTM_FIELD *Add(const char *id, uint16_t type, uint32_t size = 0, uint32_t flags = 0)
    {
        // CP_FOURCC is given an array of five chars, so the pointer is cast back to one; id must
        // therefore point to four characters and a terminator.
        const uint32_t fid = CP_FOURCC(*reinterpret_cast<const char (*)[5]>(id));
        return _NTM_BASE_FIELD_ADD(&d, fid, TEST_PSTR(id), type, size, flags);
    }
};

uint32_t Id(const char (&s)[5]) { return CP_FOURCC(s); }

}  // namespace

TEST(DbRecord, HeaderOnlyAndFieldPacking)
{
    Desc t;
    ASSERT_EQ(t.d.d.fieldCount, 1);
    // Each field takes its size plus one byte for its fill flag: 24 + 1 for the header here, 0 + 1
    // for the blob, 64 + 1 for the name and 96 + 1 for the container below.
    EXPECT_EQ(t.d.d.recordSize, 25u);
    EXPECT_EQ(t.d.fields[0].fieldId, NTM_HEADER_ID);
    EXPECT_EQ(t.d.fields[0].flags, 0x20Du);
    EXPECT_EQ(t.d.fields[0].type, NTM_TYPE_RECORD);
    EXPECT_EQ(STR_TEXT(t.d.fields[0].name), "Record");
    EXPECT_TRUE(NTM_DESC_HAS_FILL_FLAGS(&t.d));

    NTM_FIELD *blob = t.Add("BLOB", NTM_TYPE_BLOB);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->size, 0u);
    EXPECT_EQ(blob->offset, 25u);
    EXPECT_EQ(t.d.d.recordSize, 26u);   // its fill flag alone
    NTM_FIELD *name = t.Add("NAME", NTM_TYPE_STR63);
    EXPECT_EQ(name->offset, 26u);
    EXPECT_EQ(name->size, 64u);
    NTM_FIELD *cont = t.Add("CONT", NTM_TYPE_CONTAINER, 0, NTM_FIELD_F_HIDDEN);
    EXPECT_EQ(cont->offset, 26u + 65u);
    // The container flag comes from the type; the caller passed only the hidden one.
    EXPECT_EQ(cont->flags, NTM_FIELD_F_HIDDEN | NTM_FIELD_F_CONTAINER);
    EXPECT_EQ(t.d.d.recordSize, 25u + 1u + 65u + 97u);
    EXPECT_TRUE(NTM_DESC_HAS_FILL_FLAGS(&t.d));
    ASSERT_NE(t.Add("ODD?", 40), nullptr);   // a type without a size: 0
    EXPECT_EQ(t.d.fields[4].size, 0u);
    EXPECT_EQ(t.d.d.recordSize, 25u + 1u + 65u + 97u + 1u);
}

TEST(DbRecord, StandardAndSignificantSizes)
{
    struct Case { uint16_t type; uint32_t size; int32_t has; };
    const Case sizes[] = {{1, 4, 1}, {4, 2, 1}, {8, 16, 1}, {11, 256, 1}, {12, 16, 1}, {13, 456, 1},
                          {14, 522, 1}, {15, 0, 0}, {16, 1, 1}, {22, 24, 1}, {23, 96, 1}, {24, 1364, 1},
                          {25, 12, 1}, {26, 8, 1}, {0, 0, 0}, {27, 0, 0}};
    for (const Case &c : sizes) {
        SCOPED_TRACE(c.type);
        // Types without a size must leave 0 here, whether the call writes it or not.
        uint32_t s = 0;
        EXPECT_EQ(_NTM_BASE_FIELD_SIZE_BY_TYPE(c.type, &s), c.has);
        EXPECT_EQ(s, c.size);
    }
    struct Limit { uint16_t type; uint8_t len; uint32_t size; uint32_t want; uint8_t lenAfter; };
    // For strings the first byte is the length: 200 in a 16-byte field is cut to 15 and the whole
    // 16 bytes count, while 3 needs only 4 bytes. For the other types that byte is plain data and
    // stays 9; a record or synchro value is limited to 4 bytes.
    const Limit limits[] = {
        {NTM_TYPE_STR15, 200, 16, 16, 15}, {NTM_TYPE_STR15, 3, 16, 4, 3},
        {NTM_TYPE_STR31, 32, 32, 32, 31},  {NTM_TYPE_STR63, 63, 64, 64, 63},
        {NTM_TYPE_PASSWORD, 16, 16, 16, 15}, {NTM_TYPE_STR255, 255, 256, 256, 255},
        {NTM_TYPE_RECID, 9, 4, 4, 9},      {NTM_TYPE_RECORD, 9, 24, 4, 9},
        {NTM_TYPE_SYNCHRO, 9, 12, 4, 9},   {NTM_TYPE_CPS, 9, 1364, 1364, 9},
    };
    for (const Limit &c : limits) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << int(c.len));
        uint8_t v[256] = {c.len};
        EXPECT_EQ(_NTM_BASE_FIELD_LIMIT_SIZE(c.type, v, c.size), c.want);
        EXPECT_EQ(v[0], c.lenAfter);
    }
}

TEST(DbRecord, RelationViewLayout)
{
    Desc people("People");
    people.Add("NAME", NTM_TYPE_STR63);   // a 63-character name, size 64
    Desc raw, view;
    raw.Add("WHAT", NTM_TYPE_STR15);
    raw.Add("WHO ", NTM_TYPE_RECID, 0, NTM_FIELD_F_INDEXED);
    raw.Add("WHEN", NTM_TYPE_CPT);
    // The constructor already filled this descriptor, so it is released before the copy takes its
    // place. The destructor then disposes of the copy.
    NTM_DESC_DISPOSE(&view.d);
    ASSERT_TRUE(NTM_DESC_COPY(&view.d, &raw.d));

    ASSERT_TRUE(_NTM_BASE_VIEW_RELATION(&raw.d, &view.d, Id("WHO "), &people.d, Id("KLDC"), Id("NAME")));
    const NTM_FIELD *r = NTM_DESC_FIELD_GET(&raw.d, Id("WHO "));
    const NTM_FIELD *v = NTM_DESC_FIELD_GET(&view.d, Id("WHO "));
    EXPECT_EQ(r->type, NTM_TYPE_RECID);
    EXPECT_EQ(r->size, 4u);
    EXPECT_EQ(v->type, NTM_TYPE_STR63);
    EXPECT_EQ(v->size, 64u);
    EXPECT_EQ(v->flags & NTM_FIELD_F_RELATION_ID, NTM_FIELD_F_RELATION_ID);
    EXPECT_EQ(v->relTable, Id("CLIP"));
    EXPECT_EQ(v->relIndex, NTM_HEADER_ID);
    EXPECT_EQ(v->relKey, Id("NAME"));
    EXPECT_EQ(v->relBase, Id("KLDC"));
    // WHAT takes 16 + 1 bytes from 25, so the id slot is at 42 and the name at 46. In the view WHO
    // needs 4 + 64 + 1 = 69 bytes against 4 + 1 = 5 in the raw record, hence the difference of 64
    // below.
    EXPECT_EQ(v->offset, 25u + 17u + 4u);   // after the id slot
    EXPECT_EQ(NTM_DESC_FIELD_GET(&view.d, Id("WHEN"))->offset, v->offset + 65u);
    EXPECT_EQ(view.d.d.recordSize, raw.d.d.recordSize + 64u);
    EXPECT_NE(raw.d.d.flags & NTM_TABLE_F_RELATIONS, 0u);
    EXPECT_NE(view.d.d.flags & NTM_TABLE_F_RELATIONS, 0u);

    // Keyed on the header: the view field stays a record id.
    ASSERT_TRUE(_NTM_BASE_VIEW_RELATION(&raw.d, &view.d, Id("WHO "), &people.d, Id("KLDC"), NTM_HEADER_ID));
    v = NTM_DESC_FIELD_GET(&view.d, Id("WHO "));
    EXPECT_EQ(v->type, NTM_TYPE_RECID);
    // The view now holds the id slot and a 4-byte record id, 9 bytes against 5. The 64 bytes of
    // the first relation are gone, so a second call replaces the earlier one.
    EXPECT_EQ(view.d.d.recordSize, raw.d.d.recordSize + 4u);
}

TEST(DbRecord, LookupsLogWhatIsMissing)
{
    TEST_FILED_MESSAGES();
    Desc t;
    EXPECT_EQ(_NTM_BASE_FIELD_FIND(&t.d, NTM_HEADER_ID), t.d.fields);
    EXPECT_EQ(_NTM_BASE_FIELD_FIND(&t.d, Id("GONE")), nullptr);
    NTM_BASE base{};
    STR_C2P("Content", base.name);
    EXPECT_EQ(_NTM_BASE_TABLE_FIND(&base, Id("TABL")), nullptr);
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("[GENERAL] Field not found - GONE in Clips in NTM5"), std::string::npos) << log;
    EXPECT_NE(log.find("[GENERAL] Table not found - TABL in NTM5"), std::string::npos) << log;
}

TEST(DbRecord, LogLineByCategory)
{
    // Static, so that the lambdas below can use them without a capture; only captureless lambdas
    // convert to plain function pointers.
    static NTM_BASE base{};
    static NTM_TABLE table{};
    STR_C2P("Content", base.name);
    table.base = &base;
    STR_C2P("Clips", table.live.d.name);
    struct FakeJob { uint16_t kind; };
    static const FakeJob job{NTM_JOB_CONT_PACK};
    // The callbacks are global, so they are put back at the end. The checks in between are all
    // EXPECT, which do not return early and skip that.
    const NTM_LOG_SUBJECTS saved = gNTM_LOG_SUBJECTS;
    gNTM_LOG_SUBJECTS.job = [](const void *j, uint16_t *kind, const NTM_BASE **b, const NTM_TABLE **t) {
        *kind = static_cast<const FakeJob *>(j)->kind;
        *b = &base;
        *t = &table;
    };
    gNTM_LOG_SUBJECTS.index = [](const void *, const NTM_TABLE **t, const uint8_t **key) {
        *t = &table;
        *key = TEST_PSTR("Name");
    };
    struct Case { int32_t category; const void *object; uint32_t number; const char *want; };
    // The category picks the prefix and which names go before the detail. A number is added in
    // hex, 255 as FF, and left out when 0; the unknown category 99 is logged as GENERAL.
    const Case cases[] = {
        {NTM_LOG_JOB, &job, 0x1A, "[JOB] Oops [-5] - contpack:Content:Clips:detail (1A) in NTM5"},
        {NTM_LOG_CURS, nullptr, 0, "[CURS] Oops [-5] - detail in NTM5"},
        {NTM_LOG_INDEX, &job, 0, "[INDEX] Oops [-5] - Content:Clips:Name:detail in NTM5"},
        {NTM_LOG_DISK, &table, 0, "[DISK] Oops [-5] - Content:Clips:detail in NTM5"},
        {NTM_LOG_TABLE, &table, 255, "[TABLE] Oops [-5] - Content:Clips:detail (FF) in NTM5"},
        {NTM_LOG_GENERAL, &table, 0, "[GENERAL] Oops [-5] - detail in NTM5"},
        {99, nullptr, 0, "[GENERAL] Oops [-5] - detail in NTM5"},
    };
    TEST_FILED_MESSAGES();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.category);
        NTM_LOG_MESSAGE("Oops", "detail", c.number, -5, c.category, c.object);
        const std::string line = TEST_FILED_MESSAGES();
        EXPECT_NE(line.find(c.want), std::string::npos) << line;
    }
    // With no callbacks a job line falls back to placeholders, and a null detail leaves nothing
    // after the last colon.
    gNTM_LOG_SUBJECTS = {};
    NTM_LOG_MESSAGE("Oops", nullptr, 0, -5, NTM_LOG_JOB, &job);   // nobody names jobs yet
    NTM_LOG_MESSAGE("Oops", nullptr, 0, -5, NTM_LOG_DISK, nullptr);
    const std::string rest = TEST_FILED_MESSAGES();
    EXPECT_NE(rest.find("[JOB] Oops [-5] - (job?):(no base):(no table): in NTM5"), std::string::npos) << rest;
    EXPECT_NE(rest.find("[DISK] Oops [-5] - (no base):: in NTM5"), std::string::npos) << rest;
    gNTM_LOG_SUBJECTS = saved;
}

TEST(DbRecord, TableIndexByKeyField)
{
    NTM_TABLE table{};
    NTM_INDEX byName{}, byAge{};
    byName.field.fieldId = CP_FOURCC("NAME");
    byAge.field.fieldId = CP_FOURCC("AGE ");
    MEM_LLD_LINK_END(&byName, &table.indexes);
    MEM_LLD_LINK_END(&byAge, &table.indexes);
    // The second index in the list, so the search has to go past the first; the match is on the
    // key field's id.
    EXPECT_EQ(_NTM_BASE_TABLE_FIND_INDEX(&table, CP_FOURCC("AGE ")), &byAge);
    EXPECT_EQ(_NTM_BASE_TABLE_FIND_INDEX(&table, CP_FOURCC("NAME")), &byName);
    EXPECT_EQ(_NTM_BASE_TABLE_FIND_INDEX(&table, CP_FOURCC("GONE")), nullptr);
    EXPECT_EQ(_NTM_BASE_TABLE_FIND_INDEX(nullptr, CP_FOURCC("NAME")), nullptr);
}
