// Free property values per kind: where a written value goes (index text,
// inline bytes, compare key, container), what is read back, when a new
// value equals the stored one, the cleaning of texts and the conversion
// of texts into values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "keld_paths.h"
#include "core/byteorder.h"
#include "core/calendar.h"
#include "core/datetext.h"
#include "core/resources.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "engine/comprop.h"
#include "support/support.h"

namespace comprop_test {

using Bytes = std::vector<uint8_t>;

// A text with its length in the first byte. That byte holds at most 255, which is the longest text
// the cases pass.
Bytes pstr(const std::string &s)
{
    Bytes b{uint8_t(s.size())};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}
// The closing zero counts in the size, so 254 characters make a value of 255 bytes.
Bytes cstr(const std::string &s)
{
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}
Bytes be32(uint32_t v)
{
    Bytes b(4);
    CORE_PUT_BE32(b.data(), v);
    return b;
}
std::string indexText(const uint8_t *index) { return std::string(reinterpret_cast<const char *>(index + 1), index[0]); }

// A 'MORI' block: texts at 0 and 64, in and out times.
Bytes origin(const char *first, const char *second, uint32_t in, uint32_t out)
{
    Bytes b(KELD_COM_PROP_BLOCK_SIZE, 0);
    const Bytes a = pstr(first), c = pstr(second);
    // Each text goes in with its length byte and must fit its own place: the first has 64 bytes
    // before the second begins, so at most 63 characters.
    memcpy(b.data() + KELD_PROP_MORI_TEXT1, a.data(), a.size());
    memcpy(b.data() + KELD_PROP_MORI_TEXT2, c.data(), c.size());
    CORE_PUT_BE32(b.data() + KELD_PROP_MORI_IN, in);
    CORE_PUT_BE32(b.data() + KELD_PROP_MORI_OUT, out);
    return b;
}

// A poster frame as a station writes it: marker 1, frame at 4, area flag at 8.
Bytes poster(uint32_t frame, uint8_t areaFlag = 0, uint8_t a = 0, uint8_t b = 0)
{
    Bytes r(28, 0);
    CORE_PUT_BE16(r.data(), 1);
    // These two bytes are the area's numbers; they appear in the index text when the area flag is
    // set, as in "Area 2 - 3".
    r[2] = a;
    r[3] = b;
    // Holds either a frame number or a four-character picture code: 250 is shown as a time, 'JPEG'
    // as "Picture".
    CORE_PUT_BE32(r.data() + 4, frame);
    r[8] = areaFlag;
    return r;
}

struct Values : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        CP_RES_RESET();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
        // The rate is fixed because time texts depend on it: at 25 frames a second frame 250 reads
        // 00:00:10:00, and 24 is the last valid frame number.
        SMPTE_SET_FORMAT(SMPTE_F_25);
        _DTU_INIT();   // the local date order and separator
    }
    // Empties the message log too, so nothing filed by one test is left for the next.
    void TearDown() override
    {
        CP_RES_RESET();
        TEST_FILED_MESSAGES();
        TEST_RESET_CORE();
    }
};

// Each kind written, then read back from the row as stored.
TEST_F(Values, EachKindIsIndexedKeyedAndReadBack)
{
    // One byte each for hours, minutes, seconds and frames: 0x0A, 0x14, 0x1E, 0x0C.
    const uint32_t tc = 0x0A141E0C;   // 10:20:30:12
    // Four bytes of time, hours first, followed by the day number as a big-endian word.
    Bytes stamp = {10, 0, 0, 0, 0, 0, 0, 0};
    CORE_PUT_BE32(stamp.data() + 4, 160000);
    // Here the time runs the other way, from frames at byte 0 to hours at byte 3, with the days as
    // a 16-bit number behind it. The key puts the hours first again: 1, 0, 0, 0 and 3 days.
    Bytes duration(16, 0);
    duration[3] = 1;                      // one hour
    CORE_PUT_BE16(duration.data() + 4, 3);   // three days
    Bytes visual(KELD_COM_PROP_BLOCK_SIZE, 0);
    // Running values instead of zeros, so bytes stored at the wrong place would not compare equal.
    for (size_t i = 0; i < visual.size(); i++) visual[i] = uint8_t(i);
    struct Case {
        const char *what;
        uint32_t kind;
        Bytes value;
        const char *text;   // null: only its length is checked (<= 54 beside inline bytes)
        bool inlined, keyed;
        CPT key;
        bool container, readsBack;
    };
    // The STRG sizes include the length byte: 253 characters make 254 bytes, which fit the index,
    // and one more character brings in the container. In the key the times fill the first four
    // parts and numbers or days the fifth, which is signed, so 0x80000001 is stored there as a
    // negative number.
    const Case cases[] = {
        {"STRG short", KELD_PROP_KIND_STRG, pstr("Hello"), "Hello", false, false, {}, false, true},
        {"STRG of 254 bytes: index only", KELD_PROP_KIND_STRG, pstr(std::string(253, 'x')), nullptr, false, false, {},
         false, true},
        {"STRG of 255 bytes: container too", KELD_PROP_KIND_STRG, pstr(std::string(254, 'x')), nullptr, false, false,
         {}, true, true},
        {"TEXT short", KELD_PROP_KIND_TEXT, cstr("ab"), "ab", false, false, {}, false, true},
        {"TEXT of 255 bytes", KELD_PROP_KIND_TEXT, cstr(std::string(254, 'y')), nullptr, false, false, {}, true, true},
        {"UL top bit", KELD_PROP_KIND_UL, be32(0x80000001u), "2147483649", true, true, {0, 0, 0, 0, int32_t(0x80000001u)},
         false, true},
        {"TC", KELD_PROP_KIND_TC, be32(tc), "10:20:30:12", true, true, {10, 20, 30, 12, 0}, false, true},
        {"CPT", KELD_PROP_KIND_CPT, be32(160000), nullptr, true, true, {0, 0, 0, 0, 160000}, false, true},
        {"CPTT", KELD_PROP_KIND_CPTT, stamp, nullptr, true, true, {10, 0, 0, 0, 160000}, false, true},
        {"DURA", KELD_PROP_KIND_DURA, duration, nullptr, true, true, {1, 0, 0, 0, 3}, false, true},
        {"BOOL 1", KELD_PROP_KIND_BOOL, {1}, "Yes", true, true, {0, 0, 0, 0, 1}, false, true},
        {"BOOL 0", KELD_PROP_KIND_BOOL, {0}, "No", true, true, {0, 0, 0, 0, 0}, false, true},
        {"VISE", KELD_PROP_KIND_VISE, visual, nullptr, true, false, {}, false, true},
        {"MORI", KELD_PROP_KIND_MORI, origin("Tape 7", "Shelf", 0x0A000000, 0x0A010000),
         "10:00:00:00 - 10:01:00:00 - Tape 7 - Shelf", true, false, {}, false, true},
        {"POFR frame", KELD_PROP_KIND_POFR, poster(250), "00:00:10:00", false, false, {}, true, false},
        {"POFR picture, area", KELD_PROP_KIND_POFR, poster(CP_FOURCC("JPEG"), 1, 2, 3), "Picture - Area 2 - 3", false,
         false, {}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KELD_PROP_STORED s;
        // Filled with 0xEE so that any byte the conversion does not write itself fails the check
        // for zeros below.
        memset(&s, 0xEE, sizeof s);
        EXPECT_EQ(KELD_COM_PROP_DATA_TO_DATA_INDEX(c.kind, c.value.data(), uint32_t(c.value.size()), &s), 1);
        if (c.text) { EXPECT_EQ(indexText(s.index), c.text); }
        EXPECT_GT(s.index[0], 0);
        if (c.inlined) {
            // Text and inline bytes share the index: the length byte and the text must end before
            // the place where the inline value begins.
            EXPECT_LE(s.index[0], KELD_COM_PROP_INLINE - 1);
            EXPECT_EQ(memcmp(s.index + KELD_COM_PROP_INLINE, c.value.data(), c.value.size()), 0);
        }
        // Zeroed first: nothing of the earlier bytes behind what was written.
        const size_t used = c.inlined ? KELD_COM_PROP_INLINE + c.value.size() : 1 + s.index[0];
        for (size_t i = used; i < KELD_COM_PROP_INDEX_SIZE; i++) ASSERT_EQ(s.index[i], 0) << "at " << i;
        EXPECT_EQ(s.keyed, c.keyed);
        // Compares the whole key, so the parts a kind does not use have to be zero as well.
        if (c.keyed) { EXPECT_EQ(memcmp(&s.key, &c.key, sizeof c.key), 0); }
        EXPECT_EQ(s.container, c.container);
        Bytes back;
        EXPECT_EQ(KELD_COM_PROP_INDEX_TO_DATA(c.kind, s.index, &back), c.readsBack);
        // A text put into the container is read from it; the index keeps its first 255 characters.
        if (c.readsBack && !c.container) { EXPECT_EQ(back, c.value); }
        // True only for the two text kinds, and only while they fit. Numbers are readable from the
        // index too, yet this question is answered with no for them.
        EXPECT_EQ(KELD_COM_PROP_READS_INDEX(c.kind, uint32_t(c.value.size())), !c.container && c.value.size() < 255 &&
                                                                                   (c.kind == KELD_PROP_KIND_STRG ||
                                                                                    c.kind == KELD_PROP_KIND_TEXT));
    }
    // Kinds without an index form: container only, index zero.
    KELD_PROP_STORED s;
    // The result 0 means that no index form was made; the row is filled in all the same and marks
    // the value for the container.
    EXPECT_EQ(KELD_COM_PROP_DATA_TO_DATA_INDEX(CP_FOURCC("SLOT"), visual.data(), 12, &s), 0);
    EXPECT_TRUE(s.container);
    EXPECT_FALSE(s.keyed);
    EXPECT_EQ(s.index[0], 0);
    Bytes none;
    EXPECT_FALSE(KELD_COM_PROP_INDEX_TO_DATA(CP_FOURCC("SLOT"), s.index, &none));
}

// A new value equal to the stored one is not written; numbers are never
// taken as equal (so the same number is written and broadcast again).
TEST_F(Values, EqualityFollowsTheKind)
{
    Bytes visualChanged(KELD_COM_PROP_BLOCK_SIZE, 0), visualTail(KELD_COM_PROP_BLOCK_SIZE, 0);
    // The words compared are two bytes each, so twelve of them cover bytes 0 to 23. Byte 23 is the
    // last that counts and byte 24 the first that does not.
    visualChanged[23] = 1;   // the twelfth word
    visualTail[24] = 1;      // beyond the twelve words compared
    struct Case {
        const char *what;
        uint32_t kind;
        Bytes stored, now;
        bool equal;
    };
    // STRG and the texts inside MORI ignore case, while TEXT must match exactly. An empty new
    // value never equals a stored "Hello".
    const Case cases[] = {
        {"STRG other case", KELD_PROP_KIND_STRG, pstr("Hello"), pstr("hELLO"), true},
        {"STRG other text", KELD_PROP_KIND_STRG, pstr("Hello"), pstr("Hellx"), false},
        {"STRG longer", KELD_PROP_KIND_STRG, pstr("Hello"), pstr("Hello!"), false},
        {"TEXT same", KELD_PROP_KIND_TEXT, cstr("ab"), cstr("ab"), true},
        {"TEXT other case", KELD_PROP_KIND_TEXT, cstr("ab"), cstr("AB"), false},
        {"UL same", KELD_PROP_KIND_UL, be32(7), be32(7), false},
        {"BOOL same", KELD_PROP_KIND_BOOL, {1}, {1}, false},
        {"VISE words differ", KELD_PROP_KIND_VISE, Bytes(KELD_COM_PROP_BLOCK_SIZE, 0), visualChanged, false},
        {"VISE beyond the words", KELD_PROP_KIND_VISE, Bytes(KELD_COM_PROP_BLOCK_SIZE, 0), visualTail, true},
        {"MORI texts in other case", KELD_PROP_KIND_MORI, origin("Tape", "A", 1, 2), origin("TAPE", "a", 1, 2), true},
        {"MORI other out time", KELD_PROP_KIND_MORI, origin("Tape", "A", 1, 2), origin("Tape", "A", 1, 3), false},
        {"empty new value", KELD_PROP_KIND_STRG, pstr("Hello"), {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KELD_PROP_STORED s;
        // Equality is tested against the index row only, so the stored value is first converted
        // into one, as a write would do.
        KELD_COM_PROP_DATA_TO_DATA_INDEX(c.kind, c.stored.data(), uint32_t(c.stored.size()), &s);
        EXPECT_EQ(KELD_COM_PROP_EQUALS_INDEX(c.kind, s.index, c.now.data(), uint32_t(c.now.size())), c.equal);
    }
}

TEST_F(Values, TextsLoseControlBytes)
{
    struct Case {
        const char *what;
        uint32_t kind;
        Bytes in, out;
        bool changed;
    };
    // Bytes below 32 are dropped except 9, 10 and 13. In {3, a, 1, b} the length covers all three
    // bytes, so losing one lowers it to 2. In {1, a, 1, b} the dropped byte lies beyond the
    // length, which stays 1 while the size still falls from 4 to 3.
    const Case cases[] = {
        {"TEXT with a bell: one shorter", KELD_PROP_KIND_TEXT, {'a', 7, 'b', 0}, {'a', 'b', 0}, true},
        {"TEXT tab, line feed, return kept", KELD_PROP_KIND_TEXT, {'a', 9, 10, 13, 0}, {'a', 9, 10, 13, 0}, false},
        {"TEXT without its zero", KELD_PROP_KIND_TEXT, {'a', 1}, {'a'}, true},
        {"STRG length covering all: lowered", KELD_PROP_KIND_STRG, {3, 'a', 1, 'b'}, {2, 'a', 'b'}, true},
        {"STRG length not covering all: kept", KELD_PROP_KIND_STRG, {1, 'a', 1, 'b'}, {1, 'a', 'b'}, true},
        {"STRG length byte below 32 not examined", KELD_PROP_KIND_STRG, {2, 'a', 'b'}, {2, 'a', 'b'}, false},
        {"other kinds untouched", KELD_PROP_KIND_UL, {0, 0, 0, 7}, {0, 0, 0, 7}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes v = c.in;
        uint32_t size = uint32_t(v.size());
        // Works in place and lowers the size, but cannot shorten the vector; that is done next,
        // before the comparison.
        EXPECT_EQ(KELD_COM_PROP_SRV_FILTER_DATA(v.data(), c.kind, &size), c.changed);
        v.resize(size);
        EXPECT_EQ(v, c.out);
    }
}

TEST_F(Values, TextsConvertToTheKindOrFail)
{
    // A date in the local order, as the system writes it.
    DT_DATE d{};
    // The date text is made from day number 160000 by the same local settings that will parse it,
    // so the cases hold whatever the date order and separator are.
    d.gdn = 160000;
    DT_GDN_TO_DATE(&d);
    uint8_t dateText[256];
    DT_DATE_TO_STRING(&d, 0, dateText);
    const std::string date = STR_TEXT(dateText);
    Bytes stampAt10 = {10, 0, 0, 0, 0, 0, 0, 0}, midnight(8, 0);
    CORE_PUT_BE32(stampAt10.data() + 4, 160000);
    CORE_PUT_BE32(midnight.data() + 4, 160000);
    const auto dura = [](uint16_t days, uint8_t h, uint8_t m, uint8_t s, uint8_t f) {
        Bytes b(16, 0);
        // Takes its arguments in reading order and stores them reversed, frames at byte 0 and
        // hours at byte 3.
        b[0] = f, b[1] = s, b[2] = m, b[3] = h;
        CORE_PUT_BE16(b.data() + 4, days);
        return b;
    };
    Bytes mori(KELD_COM_PROP_BLOCK_SIZE, 0);
    // The first byte of the in time is its hour, so this block says 01:00:00:00 with an out time
    // of zero and both texts empty.
    mori[KELD_PROP_MORI_IN] = 1;
    struct Case {
        const char *what;
        uint32_t kind;
        std::string text;
        bool ok;
        Bytes value;
    };
    // Limits seen here: 25 is no frame number at 25 frames a second, and 65536 days no longer fit
    // 16 bits. The long UL text is cut to its first 20 digits, 12345678901234567890, which exceeds
    // 32 bits and ends at UINT32_MAX rather than wrapping. A STRG is cut to 255 characters.
    const Case cases[] = {
        {"BOOL YES", KELD_PROP_KIND_BOOL, "YES", true, {1}},
        {"BOOL true", KELD_PROP_KIND_BOOL, "true", true, {1}},
        {"BOOL No", KELD_PROP_KIND_BOOL, "No", true, {0}},
        {"BOOL 0", KELD_PROP_KIND_BOOL, "0", true, {0}},
        {"BOOL maybe", KELD_PROP_KIND_BOOL, "maybe", false, {}},
        {"TC colons", KELD_PROP_KIND_TC, "10:00:00:24", true, {10, 0, 0, 24}},
        {"TC digits", KELD_PROP_KIND_TC, "01020304", true, {1, 2, 3, 4}},
        {"TC 25 hours", KELD_PROP_KIND_TC, "25:00:00:00", false, {}},
        {"TC frame of the rate", KELD_PROP_KIND_TC, "10:00:00:25", false, {}},
        {"TC 60 seconds", KELD_PROP_KIND_TC, "10:00:60:00", false, {}},
        {"TC not a time", KELD_PROP_KIND_TC, "ten o'clock", false, {}},
        {"MORI time", KELD_PROP_KIND_MORI, "01:00:00:00", true, mori},
        {"DURA days and time", KELD_PROP_KIND_DURA, "3 days 01:00:00:00", true, dura(3, 1, 0, 0, 0)},
        {"DURA one day, comma", KELD_PROP_KIND_DURA, "1 Day, 00:00:10:00", true, dura(1, 0, 0, 10, 0)},
        {"DURA time alone", KELD_PROP_KIND_DURA, "00000012", true, dura(0, 0, 0, 0, 12)},
        {"DURA days alone", KELD_PROP_KIND_DURA, "2 days", true, dura(2, 0, 0, 0, 0)},
        {"DURA 65536 days", KELD_PROP_KIND_DURA, "65536 days", false, {}},
        {"DURA words", KELD_PROP_KIND_DURA, "some days 01:00:00:00", false, {}},
        {"DURA bad time", KELD_PROP_KIND_DURA, "1 day 24:00:00:00", false, {}},
        {"CPTT date and time", KELD_PROP_KIND_CPTT, date + " 10:00:00:00", true, stampAt10},
        {"CPTT date: midnight", KELD_PROP_KIND_CPTT, date, true, midnight},
        {"CPTT no date", KELD_PROP_KIND_CPTT, "10:00:00:00", false, {}},
        {"CPT date", KELD_PROP_KIND_CPT, date, true, be32(160000)},
        {"CPT not a date", KELD_PROP_KIND_CPT, "soon", false, {}},
        {"UL number", KELD_PROP_KIND_UL, "42", true, be32(42)},
        {"UL first 20 characters", KELD_PROP_KIND_UL, "123456789012345678901", true, be32(UINT32_MAX)},
        {"STRG", KELD_PROP_KIND_STRG, "abc", true, pstr("abc")},
        {"STRG kept to 255", KELD_PROP_KIND_STRG, std::string(300, 'z'), true, pstr(std::string(255, 'z'))},
        {"TEXT as it came", KELD_PROP_KIND_TEXT, "abc", true, cstr("abc")},
        {"kind without text form", CP_FOURCC("SLOT"), "abc", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes in = cstr(c.text);
        // Starts with a byte in it, so a conversion that appended to the vector instead of
        // replacing its contents would fail.
        Bytes out{0xEE};
        EXPECT_EQ(KELD_COM_PROP_TEXT_TO_DATA(c.kind, in.data(), uint32_t(in.size()), &out), c.ok);
        if (c.ok) { EXPECT_EQ(out, c.value); }
    }
    // A text without its zero is read no further than its size.
    Bytes out;
    const uint8_t bounded[] = {'7', '8', '9'};
    // The size given is 2, so the 9 that follows must not be read: the result is 78, not 789.
    ASSERT_TRUE(KELD_COM_PROP_TEXT_TO_DATA(KELD_PROP_KIND_UL, bounded, 2, &out));
    EXPECT_EQ(out, be32(78));
}

// Stored booleans from before the compare key: their index text decides.
TEST_F(Values, StoredBooleansConvertByTheirText)
{
    const std::pair<const char *, uint8_t> cases[] = {{"yes", 1}, {"YES", 1}, {"No", 0}, {"maybe", 0}, {"", 0}};
    for (const auto &[text, want] : cases) {
        SCOPED_TRACE(text);
        // Only the text is filled in; the inline byte is still 0, so a stored "yes" can become 1
        // only by way of its text.
        uint8_t index[KELD_COM_PROP_INDEX_SIZE] = {};
        const Bytes p = pstr(text);
        memcpy(index, p.data(), p.size());
        KELD_PROP_STORED s;
        // Text that is not a yes counts as 0 here, "maybe" and the empty text included, whereas
        // converting "maybe" as a new value fails.
        EXPECT_EQ(KELD_COM_PROP_BOOL_FROM_INDEX(index, &s), want);
        // The row is written anew rather than copied: "YES" becomes "Yes" and "maybe" becomes
        // "No", with the inline byte and the key agreeing.
        EXPECT_EQ(indexText(s.index), want ? "Yes" : "No");
        EXPECT_EQ(s.index[KELD_COM_PROP_INLINE], want);
        EXPECT_EQ(s.key.day, want);
    }
}

}  // namespace comprop_test
