// Engine hooks: registration, order, calling and matching rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/hooks.h"
#include "support/support.h"

namespace {

// Log of hook calls in the order made. It is global because a hook is a plain function given one
// user word. SetUp clears it, and tests clear it between steps.
std::vector<std::string> gCalls;

// The user word is the hook's name; the answer is its last character - '0'.
int32_t Recorder(NTM_HOOK_PARAM *, uintptr_t user)
{
    const char *name = reinterpret_cast<const char *>(user);
    gCalls.emplace_back(name);
    // "I0" answers 0 and "I1" answers 1, so the name alone decides whether a hook stops a chain.
    return name[std::strlen(name) - 1] - '0';
}
// Meant for string literals: they live as long as the program, so the pointer is still good
// whenever the hook is called.
uintptr_t Name(const char *s) { return reinterpret_cast<uintptr_t>(s); }

constexpr uint32_t kBase = CP_FOURCC("KLDC"), kTable = CP_FOURCC("CLIP"), kField = CP_FOURCC("NAME");

// Gives each test a cursor over a descriptor with one added field, built in memory with no table
// files. Registered hooks are global, so TearDown must empty the list or they would be called in
// the next test.
class DbHooks : public testing::Test {
protected:
    void SetUp() override
    {
        gCalls.clear();
        ASSERT_TRUE(NTM_DESC_INIT(&cursor.desc, kTable, TEST_PSTR("Clips")));
        name = _NTM_BASE_FIELD_ADD(&cursor.desc, kField, TEST_PSTR("Name"), NTM_TYPE_STR31, 0, 0);
        ASSERT_NE(name, nullptr);
        cursor.baseId = kBase;
    }
    void TearDown() override
    {
        NTM_DESC_DISPOSE(&cursor.desc);
        // Allocated with calloc by the tests that need a selection; still null in the others,
        // which free accepts.
        std::free(cursor.selection);
        _NTM_HOOK_DISPOSE_ALL();
    }
    NTM_CURS cursor{};
    NTM_FIELD *name = nullptr;
};

}  // namespace

TEST_F(DbHooks, TableStaysSortedFirstRegistrationWins)
{
    ASSERT_TRUE(NTM_HOOK_REGISTER(NTM_HOOK_TABLE_TRIGGER, 0, 0, 0, Recorder, Name("P0")));
    ASSERT_TRUE(NTM_HOOK_REGISTER(NTM_HOOK_SWIXEL, 0, 0, 0, Recorder, Name("S1")));
    // A repeated key returns true but is not added: the count below is 4, and later calls reach
    // P0, not X0.
    ASSERT_TRUE(NTM_HOOK_REGISTER(NTM_HOOK_TABLE_TRIGGER, 0, 0, 0, Recorder, Name("X0")));   // same key
    ASSERT_TRUE(NTM_HOOK_REGISTER(NTM_HOOK_TABLE_TRIGGER, kBase, 0, 0, Recorder, Name("Q0")));
    ASSERT_TRUE(NTM_HOOK_REGISTER(NTM_HOOK_TABLE_EVENT, 0, 0, 0, Recorder, Name("E0")));
    EXPECT_FALSE(NTM_HOOK_REGISTER(17 + NTM_HOOK_LAST, 0, 0, 0, Recorder, 0));
    EXPECT_FALSE(NTM_HOOK_REGISTER(NTM_HOOK_SWIXEL, 0, 0, 0, nullptr, 0));
    ASSERT_EQ(gNUM_NTMHOOKS, 4u);
    // Equal neighbours are allowed, since P0 and Q0 share one code and differ only in base.
    for (uint32_t i = 1; i < gNUM_NTMHOOKS; i++) EXPECT_LE(gNTMHOOKS[i - 1].code, gNTMHOOKS[i].code);
    int32_t at = -1;
    EXPECT_TRUE(_NTM_HOOK_BS(NTM_HOOK_TABLE_TRIGGER, &at));
    EXPECT_EQ(at, 1);
    EXPECT_FALSE(_NTM_HOOK_BS(NTM_HOOK_PRE_INSERT, &at));
    EXPECT_EQ(at, 1);

    // An id of 0 in a registration matches any base, so P0 is called for both bases and Q0 only
    // for kBase.
    _NTM_CALL_TABLE_TRIGGER(kBase, kTable);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"P0", "Q0"}));
    gCalls.clear();
    _NTM_CALL_TABLE_TRIGGER(CP_FOURCC("KLDR"), kTable);   // Q is for another base
    EXPECT_EQ(gCalls, (std::vector<std::string>{"P0"}));
}

TEST_F(DbHooks, CallingRules)
{
    // B stops at the first non-zero answer.
    NTM_HOOK_REGISTER(NTM_HOOK_INSERT_INTERCEPT, 0, kTable, 0, Recorder, Name("I0"));
    NTM_HOOK_REGISTER(NTM_HOOK_INSERT_INTERCEPT, kBase, 0, 0, Recorder, Name("I1"));
    // Entries of one code are called in the order registered. Were J1's zero ids sorted to the
    // front, it would answer 1 first and be the only call.
    NTM_HOOK_REGISTER(NTM_HOOK_INSERT_INTERCEPT, 0, 0, 0, Recorder, Name("J1"));
    uint8_t rec[64] = {};
    EXPECT_EQ(_NTM_CALL_INSERT_INTERCEPT(kBase, kTable, rec), 1);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"I0", "I1"}));

    // C calls only the first match; a field of another id does not match.
    gCalls.clear();
    NTM_HOOK_REGISTER(NTM_HOOK_FIELD_TO_STRING, 0, 0, CP_FOURCC("OTHR"), Recorder, Name("T9"));
    NTM_HOOK_REGISTER(NTM_HOOK_FIELD_TO_STRING, 0, 0, kField, Recorder, Name("T0"));
    // Would match too, but T0 comes earlier and ends the search even though it answers 0.
    NTM_HOOK_REGISTER(NTM_HOOK_FIELD_TO_STRING, 0, 0, 0, Recorder, Name("U1"));
    STR255 text = {0};
    EXPECT_EQ(_NTM_CALL_FIELD_TO_STRING(&cursor, name, rec, text), 1);   // matched, whatever it answered
    EXPECT_EQ(gCalls, (std::vector<std::string>{"T0"}));

    // A calls all; nothing without entries.
    gCalls.clear();
    // No hook has this code, so nothing is logged. The two calls after it return 0 for the same
    // reason.
    _NTM_CALL_CURS_INS(&cursor);
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(_NTM_CALL_STRING_TO_FIELD(&cursor, name, rec, text), 0);
    EXPECT_EQ(_NTM_CALL_RECORD_EDIT(&cursor, 0, 0), 0);
}

TEST_F(DbHooks, PrepDataNeedsTheExactField)
{
    cursor.selection = static_cast<uint8_t *>(std::calloc(1, cursor.desc.d.recordSize));
    cursor.selectionCount = 1;
    // Field 0 is no wildcard for this code. Registered first, whole0 would show up in the first
    // call if it matched any field; it answers only the call with a null field.
    NTM_HOOK_REGISTER(NTM_HOOK_PREP_DATA, 0, 0, 0, Recorder, Name("whole0"));
    NTM_HOOK_REGISTER(NTM_HOOK_PREP_DATA, 0, 0, kField, Recorder, Name("name0"));
    _NTM_CALL_PREP_DATA(&cursor, name, 0);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"name0"}));
    gCalls.clear();
    _NTM_CALL_PREP_DATA(&cursor, nullptr, 0);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"whole0"}));
}

TEST_F(DbHooks, BlockCarriesTheCallsValues)
{
    EXPECT_EQ(_NTM_CALL_BLOB_COMPARE(kField, "a", "b", 4), 0);   // no hook: equal
    // Static, because a lambda used as a plain function pointer cannot capture. The block is
    // copied so that it can be checked after the call.
    static NTM_HOOK_PARAM got;
    NTM_HOOK_REGISTER(NTM_HOOK_BLOB_COMPARE, 0, 0, kField, [](NTM_HOOK_PARAM *p, uintptr_t) -> int32_t {
        got = *p;
        // The comparison comes back through the block's result: the hook returns 0, yet the caller
        // gets -1.
        p->result = -1;
        return 0;
    }, 0);
    EXPECT_EQ(_NTM_CALL_BLOB_COMPARE(kField, "a", "b", 12), -1);
    EXPECT_STREQ(static_cast<const char *>(got.element), "a");
    EXPECT_STREQ(static_cast<const char *>(got.key), "b");
    EXPECT_EQ(got.keyType, 12);
    EXPECT_EQ(got.fieldId, kField);
    EXPECT_EQ(_NTM_CALL_BLOB_COMPARE(CP_FOURCC("OTHR"), "a", "b", 4), 0);

    // Field edit: a non-zero answer marks the field filled.
    cursor.selection = static_cast<uint8_t *>(std::calloc(1, cursor.desc.d.recordSize));
    cursor.selectionCount = 1;
    // The record id is the first four bytes of a record, which is where the block's recordId comes
    // from.
    NTM_PUT<uint32_t>(cursor.selection, 0x1234);
    NTM_HOOK_REGISTER(NTM_HOOK_FIELD_EDIT, kBase, kTable, 0, [](NTM_HOOK_PARAM *p, uintptr_t) -> int32_t {
        got = *p;
        return 1;
    }, 0);
    EXPECT_EQ(_NTM_CALL_FIELD_EDIT(&cursor, name, 0), 1);
    EXPECT_EQ(got.recordId, 0x1234u);
    EXPECT_EQ(got.listFlag, 1);
    EXPECT_EQ(got.descriptor, &cursor.desc);
    // The hook gets a pointer into the selected record itself, not to a copy of the field.
    EXPECT_EQ(got.data, cursor.selection + name->offset);
    EXPECT_TRUE(NTM_FIELD_FILLED(cursor.selection, name));
}
