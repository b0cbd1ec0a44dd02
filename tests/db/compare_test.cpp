// Comparison of field values, index bisection and the sort callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "comm/address.h"
#include "core/slots.h"
#include "core/strings.h"
#include "core/tools.h"
#include "db/compare.h"
#include "db/hooks.h"
#include "support/support.h"

namespace {

// A value of a field as bytes.
std::vector<uint8_t> Str(const char *s, uint32_t size = 32)
{
    // Builds a length-prefixed text: Str("ab") gives 2, 'a', 'b' and then zeros up to size. The
    // text may be at most size - 1 characters long, since nothing here checks that it fits.
    std::vector<uint8_t> v(size, 0);
    v[0] = uint8_t(std::strlen(s));
    std::memcpy(v.data() + 1, s, v[0]);
    return v;
}
// Copies the object's bytes in host order, so T has to be trivially copyable. The type of the
// argument sets the size: Val(-1) gives four bytes, Val(int16_t(-1)) two.
template <class T> std::vector<uint8_t> Val(T x)
{
    std::vector<uint8_t> v(sizeof x);
    std::memcpy(v.data(), &x, sizeof x);
    return v;
}

// A 16-byte text field whose length byte says 200.
std::vector<uint8_t> Overlong()
{
    // Sixteen bytes hold a length byte and at most 15 characters. The case using this value
    // expects it to equal fifteen x's, so a length of 200 has to be cut to what the field can
    // hold.
    std::vector<uint8_t> v(16, 'x');
    v[0] = 200;
    return v;
}

CPS Span()   // Mondays to Sundays 08:00 to 12:00 of 2020
{
    CPS s;
    CPS_INIT(&s);
    s.start = CPT{0, 0, 0, 0, 160000};
    s.end = CPT{0, 0, 0, 0, 170000};
    // Every range is first set to the no-time marker and only then does the first one get its
    // hours. The other way round, the marker would wipe 08:00 to 12:00 again.
    for (auto &day : s.days) {
        for (auto &r : day) r = {SMPTE_FROM_WORD(SMPTE_NO_TIME), SMPTE_FROM_WORD(SMPTE_NO_TIME)};
        day[0] = {SMPTERec{8, 0, 0, 0}, SMPTERec{12, 0, 0, 0}};
    }
    return s;
}

}  // namespace

// Runs one table of value pairs through _NTM_COMPARE. The result is checked as exactly -1, 0 or 1,
// not just by its sign, and a null field means that no field flags apply.
TEST(DbCompare, MembersByTypeAndKey)
{
    NTM_FIELD cs{};
    cs.flags = NTM_FIELD_F_CASE;
    // One character each behind a length byte of 1. The codes 0xE9 and 0xC9 count as equal when
    // case is folded; compared exactly, the first is larger, hence 0 and 1 in the first two cases.
    const uint8_t e9[] = {1, 0xE9}, c9[] = {1, 0xC9};
    const CPS span = Span();
    // Both points share the last member, 165000, which lies between the span's 160000 and 170000.
    // Only the time of day separates them: 09:30 falls within 08:00 to 12:00, 13:00 does not.
    const CPT inside{9, 30, 0, 0, 165000}, outside{13, 0, 0, 0, 165000};
    CLS_ADR a1, a2;
    CLS_ADR_INIT(&a1);
    CLS_ADR_INIT(&a2);
    // Kind and port are the same, so the hosts decide. Folded, "alpha" comes before "BETA", giving
    // -1; by exact bytes 'B' (0x42) would come before 'a' (0x61).
    a1.kind = a2.kind = CLS_ADR_KIND_TCPIP;
    STR_C2P("alpha", a1.host);
    STR_C2P("BETA", a2.host);
    a1.port = a2.port = 8039;

    struct Case {
        const char *what;
        uint16_t type, key;
        std::vector<uint8_t> first, second;
        const NTM_FIELD *field;
        int32_t want;
    };
    const float nanf = std::nanf("");
    // For the begins, contains and ends keys, first is the field's value and second the text
    // looked for; 0 means a match. The large unsigned values guard the signedness: 0x80000000 read
    // as signed would be negative and give -1 against 1. Blobs without a hook compare equal, while
    // an unknown type gives 1 even for identical bytes.
    const Case cases[] = {
        {"folded e-acute", NTM_TYPE_STR15, 4, {e9, e9 + 2}, {c9, c9 + 2}, nullptr, 0},
        {"case-sensitive e-acute", NTM_TYPE_STR15, 4, {e9, e9 + 2}, {c9, c9 + 2}, &cs, 1},
        {"ASCII fold", NTM_TYPE_STR31, 4, Str("Hello"), Str("hELLO"), nullptr, 0},
        {"prefix is smaller", NTM_TYPE_STR31, 4, Str("ab"), Str("abc"), nullptr, -1},
        {"10 before 9 by text", NTM_TYPE_STR31, NTM_KEY_SORT, Str("10"), Str("9"), nullptr, -1},
        {"10 after 9 length first", NTM_TYPE_STR31, NTM_KEY_SORT_LENGTH, Str("10"), Str("9"), nullptr, 1},
        {"same length folded", NTM_TYPE_STR31, NTM_KEY_SORT_LENGTH, Str("ab"), Str("AB"), nullptr, 0},
        {"begins ab: ABC", NTM_TYPE_STR31, NTM_KEY_BEGINS, Str("ABC"), Str("ab"), nullptr, 0},
        {"begins ab: XABC", NTM_TYPE_STR31, NTM_KEY_BEGINS, Str("XABC"), Str("ab"), nullptr, 1},
        {"begins abc: AB", NTM_TYPE_STR31, NTM_KEY_BEGINS, Str("AB"), Str("abc"), nullptr, -1},
        {"begins, case-sensitive", NTM_TYPE_STR31, NTM_KEY_BEGINS, Str("ABC"), Str("ab"), &cs, -1},
        {"contains bc", NTM_TYPE_STR31, NTM_KEY_CONTAINS, Str("ABCD"), Str("bc"), nullptr, 0},
        {"contains cb", NTM_TYPE_STR31, NTM_KEY_NOT_CONTAINS, Str("ABCD"), Str("cb"), nullptr, -1},
        {"contains empty", NTM_TYPE_STR31, NTM_KEY_CONTAINS, Str("ABCD"), Str(""), nullptr, 0},
        {"ends cd", NTM_TYPE_STR31, NTM_KEY_ENDS, Str("ABCD"), Str("cd"), nullptr, 0},
        {"ends bc", NTM_TYPE_STR31, NTM_KEY_ENDS, Str("ABCD"), Str("bc"), nullptr, 1},
        {"ends longer", NTM_TYPE_STR31, NTM_KEY_ENDS, Str("CD"), Str("BCD"), nullptr, 1},
        {"ends: empty key, folded", NTM_TYPE_STR31, NTM_KEY_ENDS, Str("ABCD"), Str(""), nullptr, 0},
        {"ends: empty key, exact", NTM_TYPE_STR31, NTM_KEY_ENDS, Str("ABCD"), Str(""), &cs, 0},
        {"ends: empty value, folded", NTM_TYPE_STR31, NTM_KEY_ENDS, Str(""), Str("cd"), nullptr, 1},
        {"ends: empty value, exact", NTM_TYPE_STR31, NTM_KEY_ENDS, Str(""), Str("cd"), &cs, 1},
        {"ends: both empty", NTM_TYPE_STR31, NTM_KEY_ENDS, Str(""), Str(""), &cs, 0},
        {"length byte past the field", NTM_TYPE_STR15, 4, Overlong(),
         Str("xxxxxxxxxxxxxxx", 16), nullptr, 0},
        {"record id unsigned", NTM_TYPE_RECID, 4, Val(0x80000000u), Val(1u), nullptr, 1},
        {"header id unsigned", NTM_TYPE_RECORD, 4, Val(0x80000000u), Val(1u), nullptr, 1},
        {"synchro first word", NTM_TYPE_SYNCHRO, 4, Val(0x80000000u), Val(1u), nullptr, 1},
        {"signed long", NTM_TYPE_LONG, 4, Val(-1), Val(1), nullptr, -1},
        {"signed short", NTM_TYPE_SHORT, 4, Val(int16_t(-1)), Val(int16_t(1)), nullptr, -1},
        {"unsigned short", NTM_TYPE_USHORT, 4, Val(uint16_t(0xFFFF)), Val(uint16_t(1)), nullptr, 1},
        {"bool signed byte", NTM_TYPE_BOOL, 4, Val(int8_t(-1)), Val(int8_t(1)), nullptr, -1},
        {"float NaN", NTM_TYPE_FLOAT, 4, Val(nanf), Val(1.0f), nullptr, 0},
        {"float", NTM_TYPE_FLOAT, 4, Val(2.0f), Val(1.0f), nullptr, 1},
        {"double NaN", NTM_TYPE_DOUBLE, 4, Val(1.0), Val(std::nan("")), nullptr, 0},
        {"time", NTM_TYPE_TIME, 4, Val(0x0A000000u), Val(0x09000000u), nullptr, 1},
        {"time points", NTM_TYPE_CPT, 4, Val(CPT{1, 0, 0, 0, 5}), Val(CPT{23, 0, 0, 0, 4}), nullptr, 1},
        {"time points equal", NTM_TYPE_CPT, 4, Val(CPT{1, 0, 0, 0, 5}), Val(CPT{1, 0, 0, 0, 5}), nullptr, 0},
        {"span contains: key 4", NTM_TYPE_CPS, NTM_KEY_EQUAL, Val(span), Val(inside), nullptr, 0},
        {"span lacks: key 4", NTM_TYPE_CPS, NTM_KEY_EQUAL, Val(span), Val(outside), nullptr, -1},
        {"span contains: key 5", NTM_TYPE_CPS, NTM_KEY_NOT_EQUAL, Val(span), Val(inside), nullptr, 0},
        {"span lacks: key 5", NTM_TYPE_CPS, NTM_KEY_NOT_EQUAL, Val(span), Val(outside), nullptr, -1},
        {"point before the end", NTM_TYPE_CPS, NTM_KEY_GREATER, Val(span), Val(inside), nullptr, -1},
        {"point after the start", NTM_TYPE_CPS, NTM_KEY_LESS, Val(span), Val(inside), nullptr, 1},
        {"addresses as text", NTM_TYPE_ADDRESS, 4, Val(a1), Val(a2), nullptr, -1},
        {"blob without a hook", NTM_TYPE_BLOB, 4, Str("a"), Str("b"), nullptr, 0},
        {"unknown type", 40, 4, Val(1u), Val(1u), nullptr, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The second value sits behind a few bytes of its element.
        std::vector<uint8_t> second(3, 0xEE);
        // The offset passed below is 3, so the value starts right behind the filler. A compare
        // that ignored the offset would take 0xEE for the length byte or the first byte of the
        // number.
        second.insert(second.end(), c.second.begin(), c.second.end());
        // Only the first value's size is passed. Text pairs are therefore built to equal sizes,
        // which is why the overlong case asks Str for 16 bytes instead of the usual 32.
        EXPECT_EQ(_NTM_COMPARE(c.type, c.first.data(), 0, second.data(), 3, uint32_t(c.first.size()), c.key, c.field),
                  c.want);
    }
}

TEST(DbCompare, BlobCompareAsksTheHook)
{
    NTM_FIELD f{};
    // The hook is registered under this field id, and the compare gets the same field, which ties
    // the two together.
    f.fieldId = CP_FOURCC("BLOB");
    ASSERT_TRUE(NTM_HOOK_REGISTER(NTM_HOOK_BLOB_COMPARE, 0, 0, f.fieldId, [](NTM_HOOK_PARAM *p, uintptr_t) -> int32_t {
        // key is the first value, element the second
        p->result = int16_t(*static_cast<const uint8_t *>(p->key) - *static_cast<const uint8_t *>(p->element));
        // The order travels in p->result; the return value is not the comparison. For the values 2
        // and 1 the result is 2 - 1 = 1, and swapping them gives -1, which also proves which side
        // is key and which is element.
        return 0;
    }, 0));
    const uint8_t one = 1, two = 2;
    EXPECT_EQ(_NTM_COMPARE(NTM_TYPE_BLOB, &two, 0, &one, 0, 1, 4, &f), 1);
    EXPECT_EQ(_NTM_COMPARE(NTM_TYPE_BLOB, &one, 0, &two, 0, 1, 4, &f), -1);
    // Hooks are not tied to this test's locals, so they are dropped here to keep later tests from
    // meeting this one.
    _NTM_HOOK_DISPOSE_ALL();
}

// The search key is a pair: the value passed in and the record number in gSEARCH_RECNUM. The
// return value tells whether an equal value was met, and index tells where the pair is or would be
// inserted, so the two are checked separately.
TEST(DbCompare, BisectionLandsOnTheRecordNumber)
{
    struct Entry { uint32_t value, recnum; };
    // Sorted by value, then record number.
    const Entry entries[] = {{1, 3}, {5, 2}, {5, 4}, {5, 7}, {9, 1}};
    // The entries are searched in an allocated copy because the calls on it pass 0 as the last
    // argument, where the stack array further down passes its count, 3.
    Entry *array = static_cast<Entry *>(MEM_COPY_MEM(entries, sizeof entries, MEM_F_ALLOC));
    struct Case { uint32_t value, recnum; int32_t from, want, index; };
    // Traced for {5, 5}: the fives have record numbers 2, 4 and 7, so 5 belongs before 7 at index
    // 3, and the result is still 1 because the value itself exists. A lower bound of 6 is brought
    // back to 5, the end of the array, and nothing is found.
    const Case cases[] = {
        {5, 4, 0, 1, 2},   // the entry of that record
        {5, 2, 0, 1, 1},
        {5, 7, 0, 1, 3},
        {5, 5, 0, 1, 3},   // none has it: the insertion point, an equal value met
        {5, 9, 0, 1, 4},
        {6, 0, 0, 0, 4},   // no equal value
        {0, 0, 0, 0, 0},
        {9, 1, 2, 1, 4},   // from a lower bound
        {1, 3, 6, 0, 5},   // a bound past the end
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << "/" << c.recnum << " from " << c.from);
        gSEARCH_RECNUM = c.recnum;
        // index is both input, the lower bound, and output, so it is set anew for each case.
        int32_t index = c.from;
        EXPECT_EQ(_NTM_BS(NTM_TYPE_ULONG, &index, array, sizeof(Entry), 0, &c.value, 4, 0, 4, nullptr, 0), c.want);
        EXPECT_EQ(index, c.index);
    }
    // Starts at 3 so that the 0 expected after the unknown type shows that the call wrote it.
    int32_t index = 3;
    const uint32_t key = 5;
    EXPECT_EQ(_NTM_BS(40, &index, array, sizeof(Entry), 0, &key, 4, 0, 4, nullptr, 0), 0);   // unknown type
    EXPECT_EQ(index, 0);
    MEM_DISPOSE_PTR(&array);

    // Text entries: the search ignores case even on a case-sensitive field.
    struct TextEntry { uint8_t text[16]; uint32_t recnum; };
    // The words are in order only when case is ignored: by exact bytes "Berry" would come before
    // "apple". Bisection relies on the array being sorted by the same rule it compares with.
    TextEntry texts[3] = {};
    const char *words[] = {"apple", "Berry", "cherry"};
    for (int i = 0; i < 3; i++) {
        texts[i].text[0] = uint8_t(std::strlen(words[i]));
        std::memcpy(texts[i].text + 1, words[i], texts[i].text[0]);
        texts[i].recnum = uint32_t(i);
    }
    NTM_FIELD cs{};
    cs.flags = NTM_FIELD_F_CASE;
    const uint8_t *berry = TEST_PSTR("BERRY");
    // Has to match the number stored with "Berry", its array index 1, for the search to land on
    // that entry. The field asks for case, yet "BERRY" is found.
    gSEARCH_RECNUM = 1;
    index = 0;
    EXPECT_EQ(_NTM_BS(NTM_TYPE_STR15, &index, texts, sizeof(TextEntry), 0, berry, 16, 0, 4, &cs, 3), 1);
    EXPECT_EQ(index, 1);
}

TEST(DbCompare, SortPutsUnfilledFirstAndDescendingReverses)
{
    NTM_DESC d{};
    ASSERT_TRUE(NTM_DESC_INIT(&d, CP_FOURCC("SORT"), TEST_PSTR("Sort")));
    NTM_FIELD *n = _NTM_BASE_FIELD_ADD(&d, CP_FOURCC("NUMB"), TEST_PSTR("Number"), NTM_TYPE_STR15, 0,
                                       NTM_FIELD_F_LENGTH_FIRST);
    ASSERT_NE(n, nullptr);
    const char *values[] = {"9", "10", nullptr, "2", "1"};   // null: unfilled (bytes left behind)
    // Sized only after the field was added, since the record has to have room for its bytes and
    // the fill byte behind them.
    std::vector<uint8_t> records(size_t(d.d.recordSize) * 5, 0);
    for (uint32_t i = 0; i < 5; i++) {
        uint8_t *r = records.data() + i * d.d.recordSize;
        // The id is the record's original index, so the ids read back after a sort show directly
        // how the records were moved.
        NTM_PUT<uint32_t>(r, i);
        const char *v = values[i] ? values[i] : "0";
        r[n->offset] = uint8_t(std::strlen(v));
        std::memcpy(r + n->offset + 1, v, r[n->offset]);
        // The fill byte lies directly behind the field's own bytes and alone marks the value as
        // present; record 2 keeps the text "0" but counts as unfilled.
        r[n->offset + n->size] = values[i] ? NTM_FILL_FILLED : 0;
    }
    std::vector<uint8_t> temp(d.d.recordSize);
    // Sorts the shared records in place, so a second call starts from the order the first one
    // left. QSORT itself sees only indexes; the callbacks reach the records through the context,
    // with temp as room for one record.
    auto sorted = [&](uint8_t descending) {
        const NTM_SORT_KEY key{1, descending, 0};
        NTM_SORT_CTX s{temp.data(), records.data(), d.d.recordSize, 5, &key, 1, &d};
        QSORT(0, 5, _NTM_SORT_IT, _NTM_SWAP_IT, &s);
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < 5; i++) ids.push_back(NTM_GET<uint32_t>(records.data() + i * d.d.recordSize));
        return ids;
    };
    // Length first puts "10" behind "9". Plain text order would put it between "1" and "2" and
    // give 2, 4, 1, 3, 0.
    EXPECT_EQ(sorted(0), (std::vector<uint32_t>{2, 4, 3, 0, 1}));   // -, 1, 2, 9, 10
    EXPECT_EQ(sorted(1), (std::vector<uint32_t>{1, 0, 3, 4, 2}));

    // Modify jobs order their records by id, unsigned.
    NTM_PUT<uint32_t>(records.data(), 0x80000000u);
    // The descending sort left id 1 in front, and that id has just been overwritten, so the ids
    // are 0x80000000, 0, 3, 4, 2. A signed compare would leave the large one first; unsigned, it
    // goes last.
    NTM_REC_CTX rc{temp.data(), records.data(), d.d.recordSize};
    QSORT(0, 5, _NTM_REC_COMPARE, _NTM_REC_SWAP, &rc);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < 5; i++) ids.push_back(NTM_GET<uint32_t>(records.data() + i * d.d.recordSize));
    EXPECT_EQ(ids.back(), 0x80000000u);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    NTM_DESC_DISPOSE(&d);
}
