// Field values as text and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/datetext.h"
#include "core/strings.h"
#include "db/fieldtext.h"
#include "db/hooks.h"
#include "db/query.h"
#include "support/support.h"

namespace {

// Converts single values both ways on a cursor that is never opened: a zeroed struct whose
// descriptor holds one field of each type. Text and Read find the field through Id(type), so a
// case needs only the type and its bytes or text.
class DbFieldText : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(NTM_DESC_INIT(&c.desc, CP_FOURCC("ALLT"), TEST_PSTR("All")));
        // The record type is skipped because the descriptor already has its header field, which Id
        // maps to NTM_HEADER_ID. The blob is given a size of 8; the other types pass 0 and take
        // the size that belongs to their type.
        for (uint16_t type = 1; type <= NTM_TYPE_LAST; type++) {
            if (type == NTM_TYPE_RECORD) continue;
            ASSERT_TRUE(_NTM_BASE_FIELD_ADD(&c.desc, Id(type), TEST_PSTR(("F" + std::to_string(type)).c_str()), type,
                                            type == NTM_TYPE_BLOB ? 8 : 0, 0));
        }
    }
    // The cursor is a member, so just its contents are released. The selection is null unless a
    // test allocated one, and free accepts that. Hooks are not part of the cursor and would
    // otherwise reach into later tests.
    void TearDown() override
    {
        NTM_DESC_DISPOSE(&c.desc);
        std::free(c.selection);
        _NTM_HOOK_DISPOSE_ALL();
    }
    static uint32_t Id(uint16_t type) { return type == NTM_TYPE_RECORD ? NTM_HEADER_ID : CP_FOURCC("F000") + type; }
    std::string Text(uint16_t type, const std::vector<uint8_t> &value)
    {
        std::vector<uint8_t> data(NTM_DESC_FIELD_GET(&c.desc, Id(type))->size, 0);
        // A short value is padded with zeros and a long one is cut to the field. For 20 characters
        // in a STR15, the length byte still says 20 while 15 characters fit, so the conversion has
        // to limit the length itself.
        if (!value.empty()) std::memcpy(data.data(), value.data(), std::min(value.size(), data.size()));
        STR255 t;
        EXPECT_EQ(NTM_CURS_FIELD_DATA_TO_STRING(&c, Id(type), data.data(), t), 1);
        return STR_TEXT(t);
    }
    std::vector<uint8_t> Read(uint16_t type, const char *text)
    {
        // The 0xEE filling makes bytes that the conversion leaves alone visible to the caller.
        std::vector<uint8_t> data(NTM_DESC_FIELD_GET(&c.desc, Id(type))->size, 0xEE);
        EXPECT_EQ(NTM_CURS_STRING_TO_FIELD_DATA(&c, Id(type), TEST_PSTR(text), data.data()), 1);
        return data;
    }
    NTM_CURS c{};
};

// Gives the bytes of a value in host order. The argument's type sets the width, so it must match
// the field: a short needs int16_t(-5), as a plain -5 would give four bytes.
template <class T> std::vector<uint8_t> Val(T x)
{
    std::vector<uint8_t> v(sizeof x);
    std::memcpy(v.data(), &x, sizeof x);
    return v;
}
// Builds a Pascal string; the single length byte limits s to 255 characters.
std::vector<uint8_t> Str(const std::string &s)
{
    std::vector<uint8_t> v(1, uint8_t(s.size()));
    v.insert(v.end(), s.begin(), s.end());
    return v;
}
// Expected times go through the formatter itself, so the cases don't depend on how a date is
// written.
std::string Cpt(const CPT &t)
{
    STR255 s;
    CPT_TO_STRING(&t, 0, 1, 1, 1, s);
    return STR_TEXT(s);
}

}  // namespace

TEST_F(DbFieldText, ValuesAsText)
{
    const CPT made{10, 0, 0, 0, 160000}, changed{11, 30, 0, 0, 160001};
    // The changed time is all zero here, which reads as "never"; the next header has one, and the
    // deleted flag besides.
    NTM_RECORD_HEADER h{0xCAFE0001, 0, {}, made};
    NTM_RECORD_HEADER hd{0xCAFE0001, NTM_REC_F_DELETED, changed, made};
    NTM_CONTAINER cont{};
    STR_C2P("Notes", cont.name);
    cont.dataType = CP_FOURCC("TEXT");
    NTM_CONTAINER unnamed{};
    const uint32_t synchro[3] = {1, 0xABCDEF12, 3};
    const std::string bullet(1, char(NTM_PASSWORD_BULLET));
    struct Case { const char *what; uint16_t type; std::vector<uint8_t> value; std::string want; };
    // Some results are less obvious. Any nonzero byte, such as 7, is true. A time point whose last
    // member is 0 is empty although its first is 12. Full access hides the other rights, while
    // 0x10 | 0x2 lists "Browse " before "Delete ", each with its space.
    const Case cases[] = {
        {"record id in hex", NTM_TYPE_RECID, Val(0xABCu), "00000abc"},
        {"unsigned", NTM_TYPE_ULONG, Val(0xFFFFFFFFu), "4294967295"},
        {"signed long", NTM_TYPE_LONG, Val(-5), "-5"},
        {"signed short", NTM_TYPE_SHORT, Val(int16_t(-5)), "-5"},
        {"unsigned short", NTM_TYPE_USHORT, Val(uint16_t(65531)), "65531"},
        {"text", NTM_TYPE_STR31, Str("Hello"), "Hello"},
        {"text length past the field", NTM_TYPE_STR15, Str(std::string(20, 'x')), std::string(15, 'x')},
        {"password", NTM_TYPE_PASSWORD, Str("abcde"), bullet + bullet + bullet + bullet + bullet},
        {"empty password", NTM_TYPE_PASSWORD, Str(""), ""},
        {"blob placeholder", NTM_TYPE_BLOB, Str("zz"), STR_TEXT(GETRESSTR(NTM_FIELD_STR_LIST, NTM_FIELD_STR_BLOB))},
        {"true", NTM_TYPE_BOOL, {7}, STR_TEXT(GETRESSTR(NTM_FIELD_STR_LIST, NTM_FIELD_STR_TRUE))},
        {"false", NTM_TYPE_BOOL, {0}, STR_TEXT(GETRESSTR(NTM_FIELD_STR_LIST, NTM_FIELD_STR_FALSE))},
        {"no date", NTM_TYPE_DATE, Val(0u), ""},
        {"no time point", NTM_TYPE_CPT, Val(CPT{12, 0, 0, 0, 0}), ""},
        {"full access wins", NTM_TYPE_ACCESS, Val(0x1u | 0x2u | 0x100u), "Full Access"},
        {"rights in bit order", NTM_TYPE_ACCESS, Val(0x10u | 0x2u), "Browse Delete "},
        {"no rights", NTM_TYPE_ACCESS, Val(0u), ""},
        {"header, never changed", NTM_TYPE_RECORD, Val(h), "cafe0001 Created: " + Cpt(made) + ", Changed: never"},
        {"header, deleted", NTM_TYPE_RECORD, Val(hd),
         "cafe0001 Created: " + Cpt(made) + ", Changed: " + Cpt(changed) + ", Flags: [DELETED]"},
        {"synchro", NTM_TYPE_SYNCHRO, {reinterpret_cast<const uint8_t *>(synchro), reinterpret_cast<const uint8_t *>(synchro) + 12},
         "00000001 Dest: abcdef12/00000003"},
        {"container without data", NTM_TYPE_CONTAINER, Val(unnamed), ""},
        {"file spec without a name", NTM_TYPE_FSPEC, {}, ""},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        EXPECT_EQ(Text(cs.type, cs.value), cs.want);
    }
    // Only the start and one later part are compared, since the text between them is not this
    // test's concern.
    const std::string named = Text(NTM_TYPE_CONTAINER, Val(cont));
    EXPECT_EQ(named.rfind("Notes, ", 0), 0u) << named;
    EXPECT_NE(named.find(" Content = TEXT"), std::string::npos) << named;
    // The spec needs a name to get this far: without one the text is empty, as in the last case
    // above, and not "-invalid-".
    CP_FSSPEC gone{};
    gone.vRefNum = -32000;   // no such volume
    STR_C2P("lost", gone.name);
    EXPECT_EQ(Text(NTM_TYPE_FSPEC, Val(gone)), "-invalid-");

    // The flag stays on the cursor, so this comes after the table of cases. Date 0 must remain
    // empty in this form too.
    c.flags |= NTM_CURS_F_NUMERIC_DATES;
    EXPECT_EQ(Text(NTM_TYPE_DATE, Val(0u)), "");
    const std::string numeric = Text(NTM_TYPE_DATE, Val(uint32_t(160000)));
    EXPECT_EQ(std::count(numeric.begin(), numeric.end(), '-'), 2) << numeric;

    STR255 t;
    EXPECT_EQ(NTM_CURS_FIELD_DATA_TO_STRING(&c, CP_FOURCC("GONE"), "x", t), 0);
    // A null value fails and also leaves an empty string, so a caller that ignores the result
    // shows nothing stale.
    EXPECT_EQ(NTM_CURS_FIELD_DATA_TO_STRING(&c, Id(NTM_TYPE_ULONG), nullptr, t), 0);
    EXPECT_EQ(t[0], 0);
}

TEST_F(DbFieldText, TextAsValues)
{
    EXPECT_EQ(Read(NTM_TYPE_LONG, "-5"), Val(-5));
    // 4294967291 is 2^32 - 5, the same 32 bits as -5. For the short below, 65531 is 65536 - 5.
    EXPECT_EQ(Read(NTM_TYPE_LONG, "4294967291"), Val(-5));   // as shown before
    EXPECT_EQ(Read(NTM_TYPE_SHORT, "-5"), Val(int16_t(-5)));
    EXPECT_EQ(Read(NTM_TYPE_SHORT, "65531"), Val(int16_t(-5)));
    EXPECT_EQ(Read(NTM_TYPE_HEX, "00000abc"), Val(0xABCu));
    EXPECT_EQ(Read(NTM_TYPE_DOUBLE, "2.5"), Val(2.5));
    for (uint16_t type : {NTM_TYPE_STR15, NTM_TYPE_STR31, NTM_TYPE_STR63, NTM_TYPE_STR255, NTM_TYPE_PASSWORD}) {
        SCOPED_TRACE(type);
        // 255 characters are the most a Pascal string can carry. Each field keeps its size less
        // the length byte, so a STR31 of 32 bytes keeps 31.
        const std::vector<uint8_t> v = Read(type, std::string(255, 'y').c_str());
        EXPECT_EQ(v[0], NTM_DESC_FIELD_GET(&c.desc, Id(type))->size - 1);
    }
    // False is recognised by the resource's own word in either case. The cast to uint8_t matters
    // because toupper is undefined for negative char values.
    std::string no = STR_TEXT(GETRESSTR(NTM_FIELD_STR_LIST, NTM_FIELD_STR_FALSE));
    for (char &ch : no) ch = char(std::toupper(uint8_t(ch)));
    EXPECT_EQ(Read(NTM_TYPE_BOOL, no.c_str())[0], 0);
    EXPECT_EQ(Read(NTM_TYPE_BOOL, "")[0], 0);
    EXPECT_EQ(Read(NTM_TYPE_BOOL, "whatever")[0], 1);
    // Each part takes one byte, the first at the top: 10, 11, 12, 13 give 0x0A, 0x0B, 0x0C, 0x0D.
    EXPECT_EQ(Read(NTM_TYPE_TIME, "10:11:12:13"), Val(0x0A0B0C0Du));
    EXPECT_EQ(Read(NTM_TYPE_CPS, "x"), std::vector<uint8_t>(1364, 0xEE));   // no text form: untouched
    uint8_t out[4];
    EXPECT_EQ(NTM_CURS_STRING_TO_FIELD_DATA(&c, CP_FOURCC("GONE"), TEST_PSTR("1"), out), 0);
    EXPECT_EQ(NTM_CURS_STRING_TO_FIELD_DATA(&c, Id(NTM_TYPE_ULONG), TEST_PSTR("1"), nullptr), 0);
}

TEST_F(DbFieldText, RecordsHooksAndQueries)
{
    const NTM_FIELD *n = NTM_DESC_FIELD_GET(&c.desc, Id(NTM_TYPE_STR15));
    // One record built by hand. Being zeroed, it has every fill byte at "not filled", which the
    // first check relies on.
    c.selection = static_cast<uint8_t *>(std::calloc(1, c.desc.d.recordSize));
    c.selectionCount = 1;
    c.selection[n->offset] = 3;
    std::memcpy(c.selection + n->offset + 1, "abc", 3);
    STR255 t;
    EXPECT_EQ(NTM_CURS_DATA_TO_STRING(&c, 1, n->fieldId, 0, t), 1);
    EXPECT_EQ(STR_TEXT(t), "-");   // not filled, whatever its bytes say
    // The fill byte lies directly behind the field's own bytes, at offset + size.
    c.selection[n->offset + n->size] = NTM_FILL_FILLED;
    NTM_CURS_DATA_TO_STRING(&c, 1, n->fieldId, 0, t);
    EXPECT_EQ(STR_TEXT(t), "abc");
    // Index 1 is past the single selected record, and list 0 below has no records; both read as
    // unfilled instead of failing.
    NTM_CURS_DATA_TO_STRING(&c, 1, n->fieldId, 1, t);
    EXPECT_EQ(STR_TEXT(t), "-");
    NTM_CURS_DATA_TO_STRING(&c, 0, n->fieldId, 0, t);
    EXPECT_EQ(STR_TEXT(t), "-");

    // A field flagged for the to-text hook goes there first.
    c.desc.fields[n - c.desc.fields].flags |= NTM_FIELD_F_TEXT_HOOK;
    // The hook returns 0, yet the text it wrote is what the caller gets. The record still holds
    // "abc", so "hooked" can come only from here.
    ASSERT_TRUE(NTM_HOOK_REGISTER(NTM_HOOK_FIELD_TO_STRING, 0, 0, n->fieldId, [](NTM_HOOK_PARAM *p, uintptr_t) -> int32_t {
        STR_C2P("hooked", static_cast<uint8_t *>(p->text));
        return 0;
    }, 0));
    NTM_CURS_DATA_TO_STRING(&c, 1, n->fieldId, 0, t);
    EXPECT_EQ(STR_TEXT(t), "hooked");

    // Query texts.
    NTM_QUERY *q = NTM_QUERY_NEW(&c.desc);
    // An empty key restricts nothing, so the query reads as all records, while a null query reads
    // as none.
    NTM_QUERY_SET_KEY_TYPE(q, Id(NTM_TYPE_ULONG), NTM_KEY_EMPTY);
    ASSERT_TRUE(NTM_QUERY_CHECK(&c.desc, q));
    NTM_QUERY_TO_STRING(q, &c, t);
    EXPECT_EQ(STR_TEXT(t), STR_TEXT(GETRESSTR(NTM_QUERY_STR_LIST, NTM_QUERY_STR_ALL)));
    NTM_QUERY_TO_STRING(nullptr, &c, t);
    EXPECT_EQ(STR_TEXT(t), STR_TEXT(GETRESSTR(NTM_QUERY_STR_LIST, NTM_QUERY_STR_NONE)));
    const uint32_t lo = 3, hi = 9;
    // Replaces the empty key on the same field. Between takes both bounds, less-or-equal just the
    // first, and the query is checked again after the change before its text is made.
    NTM_QUERY_SET_KEY_VALUE(q, Id(NTM_TYPE_ULONG), NTM_KEY_BETWEEN, &lo, &hi);
    NTM_QUERY_SET_KEY_VALUE(q, Id(NTM_TYPE_LONG), NTM_KEY_LESS_EQUAL, &hi, nullptr);
    ASSERT_TRUE(NTM_QUERY_CHECK(&c.desc, q));
    NTM_QUERY_TO_STRING(q, &c, t);
    const std::string range = STR_TEXT(GETRESSTR(NTM_QUERY_STR_LIST, NTM_QUERY_STR_RANGE));
    const std::string joiner = STR_TEXT(GETRESSTR(NTM_QUERY_STR_LIST, NTM_QUERY_STR_AND));
    // The names come from SetUp, "F" and the type's number: F2 is the unsigned field with 3 to 9,
    // F5 the signed long with at most 9.
    EXPECT_EQ(STR_TEXT(t), "F2: \"3" + range + "9\"" + joiner + "F5 <= \"9\"");
    NTM_QUERY_DISPOSE(&q);
}
