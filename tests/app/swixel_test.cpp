// Byte-order converters of shared records: each is its own inverse on a
// random record, kinds are found in either order, counted parts convert
// exactly as counted, and a record shorter than its layout is left as it
// was, without a byte read or written past its end.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/swixel.h"
#include "core/types.h"
#include "support/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The standard fixes the generator's output, so a seed gives the same bytes on each run and a
// failing case can be repeated.
Bytes randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 r(seed);
    Bytes b(n);
    for (auto &x : b) x = uint8_t(r());
    return b;
}

// Copies the bytes instead of casting a pointer, as record offsets need not be aligned. The value
// is read in this machine's order.
uint32_t get32(const Bytes &b, size_t off)
{
    uint32_t v;
    memcpy(&v, &b[off], 4);
    return v;
}
void put32(Bytes &b, size_t off, uint32_t v) { memcpy(&b[off], &v, 4); }
uint16_t get16(const Bytes &b, size_t off)
{
    uint16_t v;
    memcpy(&v, &b[off], 2);
    return v;
}
void put16(Bytes &b, size_t off, uint16_t v) { memcpy(&b[off], &v, 2); }
// The overloads differ in width only, so a plain int argument would be ambiguous. That is why
// constants are cast before the call.
uint32_t bswap(uint32_t v) { return __builtin_bswap32(v); }
uint16_t bswap(uint16_t v) { return __builtin_bswap16(v); }

// An address's port (at 172 of it) swapped, or not.
bool portSwapped(const Bytes &before, const Bytes &after, size_t adr)
{
    // A port with two equal bytes would pass as swapped even if untouched, so an expected "not
    // swapped" depends on a seed that gives differing bytes.
    return get16(after, adr + 172) == bswap(get16(before, adr + 172));
}

// One round-trip case. The record is filled with random bytes first and prepared afterwards, so
// that the chosen kind is not overwritten.
struct Twice {
    const char *what;
    size_t size;
    std::function<void(Bytes &)> prepare;   // kinds that pick a layout
    std::function<void(void *)> convert;
};

TEST(AppSwixel, EachConverterTwiceRestoresARandomRecord)
{
    auto none = [](Bytes &) {};
    auto kindAt = [](size_t off, uint32_t kind) { return [=](Bytes &b) { put32(b, off, kind); }; };
    // The kind at 1996 and, for kind 1, the flag byte at 1548 choose the layout; random values
    // would seldom hit one of them.
    auto device = [](uint32_t kind, uint8_t flag) {
        return [=](Bytes &b) {
            put32(b, 1996, kind);
            b[1548] = flag;
        };
    };
    // The word at 368 is the pair count for kind 20. Set to 7 it is small enough to convert pairs,
    // where a random value would nearly always be too large.
    auto dest = [](uint16_t kind) {
        return [=](Bytes &b) {
            put16(b, 0, kind);
            put32(b, 368, 7);
        };
    };
    // Some kinds are given in this order and some in the other: 0x03000000 is 3 with its bytes
    // turned. The converter has to pick the same layout on both calls, although the kind reads
    // differently each time.
    std::vector<Twice> cases = {
        {"property update", KELD_SWXL_PROP_UPDATE_SIZE, none, KELD_SWIXEL_PROP_UPDATE},
        {"module access", KELD_SWXL_MODULE_AXES_SIZE, none, KELD_SWIXEL_MODULE_AXES},
        {"render setup", KELD_SWXL_PRM_SETUP_SIZE, none, KELD_SWIXEL_PRM_SETUP},
        {"trim", KELD_SWXL_TRIM_SIZE, none, _KELD_SWXL_TRIM},
        {"movement control", KELD_SWXL_HAM_CONTROL_SIZE, none, _KELD_SWXL_HAM_CONTROL},
        {"window parameters", KELD_SWXL_WINDPARAM_SIZE, none, _KELD_SWXL_WINDPARAM},
        {"volume kind 2", KELD_SWXL_VOLUME_SIZE, kindAt(0, 2), _KELD_SWXL_VOLUME},
        {"volume kind 3 stored", KELD_SWXL_VOLUME_SIZE, kindAt(0, 0x03000000), _KELD_SWXL_VOLUME},
        {"volume other kind", KELD_SWXL_VOLUME_SIZE, none, _KELD_SWXL_VOLUME},
        {"device 1 short form", KELD_SWXL_DEVICESETUP_SIZE, device(1, 1), _KELD_SWXL_DEVICESETUP},
        {"device 1 long form", KELD_SWXL_DEVICESETUP_SIZE, device(0x01000000, 0), _KELD_SWXL_DEVICESETUP},
        {"device 4", KELD_SWXL_DEVICESETUP_SIZE, device(4, 0), _KELD_SWXL_DEVICESETUP},
        {"material", KELD_SWXL_MATERIAL_SIZE, kindAt(408, 2), _KELD_SWXL_MATERIAL},
        {"movement state", KELD_SWXL_HAM_STATE_SIZE,
         [](Bytes &b) {
             // The state holds two material records, at 356 and 4236, each with its kind at 408.
             // One kind is in this order and one in the other, so both ways of reading it are used
             // in a single pass.
             put32(b, 356 + 408, 3);
             put32(b, 4236 + 408, 0x02000000);
         },
         _KELD_SWXL_HAM_STATE},
    };
    for (uint16_t k : {4, 8, 9, 11, 16, 17, 18, 19, 20, 21, 22, 23, 26, 27, 28, 99})
        cases.push_back({"destination", KELD_SWXL_DESTPROP_SIZE, dest(k), _KELD_SWXL_DESTPROP});
    // Every case has its own seed, and the trace names it before it is counted up.
    uint32_t seed = 1;
    for (const Twice &c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(seed));
        Bytes b = randomBytes(c.size, seed++);
        c.prepare(b);
        const Bytes original = b;
        c.convert(b.data());
        // Without this check a converter that did nothing would pass the round trip.
        EXPECT_NE(b, original) << "nothing converted";
        c.convert(b.data());
        EXPECT_EQ(b, original);
    }
}

// The marker at 0 says which order the record is in, so this converter goes one way only: a second
// call does not restore the bytes, unlike with the other converters.
TEST(AppSwixel, PosterFrameInThisOrderIsLeftAlone)
{
    Bytes b = randomBytes(KELD_SWXL_POSTER_SIZE, 7);
    put16(b, 0, KELD_SWXL_POSTER_NATIVE);
    const Bytes native = b;
    KELD_SWIXEL_POSTER_FRAME(b.data());
    EXPECT_EQ(b, native);
    // Written by the other order: marker, frame number and the four floats.
    put16(b, 0, bswap(uint16_t(KELD_SWXL_POSTER_NATIVE)));
    const Bytes other = b;
    KELD_SWIXEL_POSTER_FRAME(b.data());
    EXPECT_EQ(get16(b, 0), KELD_SWXL_POSTER_NATIVE);
    // The word at 8 is not in the list, so nothing is claimed about it here.
    for (size_t off : {4, 12, 16, 20, 24}) EXPECT_EQ(get32(b, off), bswap(get32(other, off))) << off;
    EXPECT_EQ(get16(b, 2), get16(other, 2));   // not a field of the layout
    KELD_SWIXEL_POSTER_FRAME(b.data());        // now native: left alone
    EXPECT_EQ(get32(b, 4), bswap(get32(other, 4)));
}

// All seven words of an entry turn, the property's kind and flags too.
TEST(AppSwixel, PropertyUpdateTurnsEveryWord)
{
    Bytes b = randomBytes(KELD_SWXL_PROP_UPDATE_SIZE, 5);
    const Bytes before = b;
    KELD_SWIXEL_PROP_UPDATE(b.data());
    // Steps through the record word by word, so a field added to the layout without being
    // converted fails here.
    for (size_t off = 0; off < KELD_SWXL_PROP_UPDATE_SIZE; off += 4)
        EXPECT_EQ(get32(b, off), bswap(get32(before, off))) << off;
}

TEST(AppSwixel, DeviceSetupOfKind4StoredInTheOtherOrder)
{
    Bytes b = randomBytes(KELD_SWXL_DEVICESETUP_SIZE, 11);
    // Reads as 4 only once turned. The layout must be chosen by the turned value, or the fields
    // checked below would stay as they were.
    put32(b, 1996, 0x04000000);
    const Bytes before = b;
    _KELD_SWXL_DEVICESETUP(b.data());
    EXPECT_EQ(get32(b, 1996), 4u);
    EXPECT_EQ(get32(b, 572), bswap(get32(before, 572)));
    EXPECT_EQ(get16(b, 0), bswap(get16(before, 0)));
    // The ports of the two addresses lie at 108 + 172 = 280 and 792 + 172 = 964.
    EXPECT_TRUE(portSwapped(before, b, 108));
    EXPECT_TRUE(portSwapped(before, b, 792));
    EXPECT_EQ(get32(b, 64), get32(before, 64));   // a kind-1 field stays
}

// Kind 20 converts exactly its count of pairs, read in this order from
// whichever reading is small.
TEST(AppSwixel, DestinationKind20ConvertsItsCountOfPairs)
{
    // The record is longer than three pairs need, which leaves room to see where the conversion
    // stops.
    Bytes b = randomBytes(KELD_SWXL_DESTPROP_SIZE, 13);
    put16(b, 0, bswap(uint16_t(20)));   // arrived in the other order
    // Read as it lies, the count is 0x03000000, over 50 million; turned, it is 3. The small
    // reading is the one that counts.
    put32(b, 368, bswap(3u));
    const Bytes arrived = b;
    _KELD_SWXL_DESTPROP(b.data());
    EXPECT_EQ(get16(b, 0), 20);
    EXPECT_EQ(get32(b, 368), 3u);
    // Goes one past the count: pairs 0 to 2 must be turned and pair 3 must not. The two halves of
    // a pair lie in separate arrays, 1396 - 372 = 1024 bytes apart.
    for (size_t i = 0; i < 4; i++) {
        const bool in = i < 3;
        EXPECT_EQ(get32(b, 372 + 4 * i) == bswap(get32(arrived, 372 + 4 * i)), in) << i;
        EXPECT_EQ(get32(b, 1396 + 4 * i) == bswap(get32(arrived, 1396 + 4 * i)), in) << i;
    }
    // Now the count reads 3 before the swap and the large number after it, so the choice has to
    // work from this side too.
    _KELD_SWXL_DESTPROP(b.data());   // and leaving again
    EXPECT_EQ(b, arrived);
    // Both readings of the count too large: no pairs at all.
    put32(b, 368, 0x01000100);
    const Bytes huge = b;
    _KELD_SWXL_DESTPROP(b.data());
    EXPECT_EQ(get32(b, 372), get32(huge, 372));
}

// The state between the two calls is checked as well, because an address turned twice within one
// call would look untouched and still pass a plain round trip.
TEST(AppSwixel, VolumeOfKind2ConvertsItsAddressOnceEachWay)
{
    Bytes b = randomBytes(KELD_SWXL_VOLUME_SIZE, 17);
    put32(b, 0, 2);
    const Bytes native = b;
    _KELD_SWXL_VOLUME(b.data());   // leaving: the kind reads 2 before its swap
    EXPECT_EQ(get32(b, 0), bswap(2u));
    // For kind 2 the ports at 824 + 172 = 996 and 176 + 172 = 348 turn, while the one at 1016 +
    // 172 = 1188 must stay.
    EXPECT_TRUE(portSwapped(native, b, 824));
    EXPECT_FALSE(portSwapped(native, b, 1016));
    EXPECT_TRUE(portSwapped(native, b, 176));
    const Bytes sent = b;
    _KELD_SWXL_VOLUME(b.data());   // arriving: it reads 2 after
    EXPECT_TRUE(portSwapped(sent, b, 824));
    EXPECT_EQ(b, native);
}

// 2 destinations and 1 source: three material specs behind the header.
TEST(AppSwixel, MovementPacketConvertsEverySpecItCounts)
{
    const uint32_t size = KELD_SWXL_HAM_PACK_HEADER + 3 * KELD_SWXL_MATERIAL_SIZE;
    // Eight bytes beyond the size given to the converter act as a guard and are compared
    // afterwards.
    Bytes b = randomBytes(size + 8, 19);
    put16(b, 0, 2);
    put16(b, 2, 1);
    // Every spec gets a definite kind at its offset 408, so that its layout does not hang on
    // random bytes.
    for (int i = 0; i < 3; i++) put32(b, KELD_SWXL_HAM_PACK_HEADER + i * KELD_SWXL_MATERIAL_SIZE + 408, 7);
    const Bytes native = b;
    // The direction says when the counts are readable: before the swap when leaving, after it when
    // arrived. Read at the wrong moment, 2 would become 512 and the packet would be refused.
    ASSERT_EQ(_KELD_SWXL_HAM_PACK(b.data(), size, KELD_SWXL_PACK_LEAVING), 1);
    EXPECT_EQ(get16(b, 0), bswap(uint16_t(2)));
    for (int i = 0; i < 3; i++) {
        const size_t spec = KELD_SWXL_HAM_PACK_HEADER + i * KELD_SWXL_MATERIAL_SIZE;
        EXPECT_EQ(get32(b, spec), bswap(get32(native, spec))) << i;
        // The address sits at 3320 of each spec, so this reaches far into the last one and shows
        // that the walk did not stop early.
        EXPECT_TRUE(portSwapped(native, b, spec + 3320)) << i;
    }
    EXPECT_EQ(Bytes(b.end() - 8, b.end()), Bytes(native.end() - 8, native.end()));
    ASSERT_EQ(_KELD_SWXL_HAM_PACK(b.data(), size, KELD_SWXL_PACK_ARRIVED), 1);
    EXPECT_EQ(b, native);
}

TEST(AppSwixel, MovementPacketCountingMoreThanItHoldsIsRefused)
{
    // There is room for two specs, but the counts ask for 2 + 1 = 3.
    const uint32_t size = KELD_SWXL_HAM_PACK_HEADER + 2 * KELD_SWXL_MATERIAL_SIZE;
    for (int32_t dir : {KELD_SWXL_PACK_LEAVING, KELD_SWXL_PACK_ARRIVED}) {
        SCOPED_TRACE(dir);
        Bytes b = randomBytes(size, 23);
        const uint16_t two = 2, one = 1;
        // The counts are written in the order the direction expects, so both rounds are refused
        // for asking for 3 and not for a misread number.
        put16(b, 0, dir == KELD_SWXL_PACK_LEAVING ? two : bswap(two));
        put16(b, 2, dir == KELD_SWXL_PACK_LEAVING ? one : bswap(one));
        const Bytes before = b;
        EXPECT_EQ(_KELD_SWXL_HAM_PACK(b.data(), size, dir), 0);
        // The size has to be checked before the first swap; a refusal halfway would leave a record
        // in mixed order.
        EXPECT_EQ(b, before);
        EXPECT_NE(TEST_FILED_MESSAGES().find("record too short"), std::string::npos);
    }
    // One byte short of the header. The counts are zero and ask for no spec, yet the packet is
    // refused because the header itself does not fit.
    Bytes tiny(KELD_SWXL_HAM_PACK_HEADER - 1, 0);
    EXPECT_EQ(_KELD_SWXL_HAM_PACK(tiny.data(), uint32_t(tiny.size()), KELD_SWXL_PACK_ARRIVED), 0);
    TEST_FILED_MESSAGES();
}

/* ---- the database hook ---------------------------------------------------------------- */

struct HookCase {
    // Shown in the trace when a case fails.
    const char *what;
    const char *table, *field;
    size_t size;
    // Writes the kind or count that selects the layout, after the random fill.
    std::function<void(Bytes &)> prepare;
    // 1 for a record arriving in the other order, 0 for one leaving.
    int32_t direction;
    std::vector<size_t> swapped32, kept32;   // u32 offsets expected swapped / untouched
};

// The array references accept only four-character literals with their terminator, so a name of
// another length does not compile. The request points into the buffer, which must neither be
// resized nor end before the request is used.
KELD_SWIXEL_REQ request(const char (&table)[5], const char (&field)[5], Bytes &b, int32_t direction)
{
    KELD_SWIXEL_REQ r{};
    r.table = CP_FOURCC(table);
    r.field = CP_FOURCC(field);
    r.data = b.data();
    r.size = uint32_t(b.size());
    r.direction = direction;
    return r;
}

TEST(AppSwixel, DatabaseHookConvertsEachSharedFieldByItsTable)
{
    // Most of these records carry their kind as the first word; kind16 is for the server record,
    // whose kind is only two bytes wide.
    auto kind = [](uint32_t k) { return [=](Bytes &b) { put32(b, 0, k); }; };
    auto kind16 = [](uint16_t k) { return [=](Bytes &b) { put16(b, 0, k); }; };
    auto none = [](Bytes &) {};
    // The two server rows hold the same bytes and differ only in direction: leaving, the turned
    // kind no longer reads 2 and the words at 504 and 708 stay; arriving, they turn. In the last
    // queue row a count of 1000 cannot fit into 332 bytes, so the ids are left alone while the
    // count and the words at 324 and 328 still turn.
    const HookCase cases[] = {
        {"bin1 with its two words", "PBIN", "DATA", 16, kind(CP_FOURCC("bin1")), 1, {0, 8, 12}, {}},
        {"bin1 stored", "PBIN", "DATA", 16, kind(bswap(CP_FOURCC("bin1"))), 1, {0, 8, 12}, {}},
        {"bin2 without", "PBIN", "DATA", 16, kind(CP_FOURCC("bin2")), 1, {0}, {8, 12}},
        {"object pair of a clip", "BATR", "FLAG", 8, kind(CP_FOURCC("clip")), 1, {}, {0, 4}},
        {"object pair of another kind", "STEP", "FROM", 8, kind(CP_FOURCC("user")), 1, {0, 4}, {}},
        {"group preferences", "GRUP", "PRFS", 216, none, 1, {0, 32, 40, 64, 68, 212}, {36, 72}},
        {"group access", "GRUP", "DATA", KELD_SWXL_MODULE_AXES_SIZE, none, 1, {4, 84, 120, 140}, {0, 88, 116}},
        {"ingest", "INGS", "DATA", 100, none, 1, {0, 16, 20, 96}, {}},
        {"media trim", "MEDI", "TRIM", KELD_SWXL_TRIM_SIZE, none, 1, {8, 20}, {0, 4}},
        {"server data converted already", "SERV", "DATA", 712, kind16(bswap(uint16_t(2))), 0, {}, {504, 708}},
        {"server data arriving", "SERV", "DATA", 712, kind16(bswap(uint16_t(2))), 1, {504, 708}, {}},
        {"queue's source object", "COFI", "FLAG", 72, kind(CP_FOURCC("user")), 1, {0, 4}, {}},
        {"queue's trigger arriving", "COFI", "SEEN", 332, [](Bytes &b) { put32(b, 24, bswap(2u)); }, 1,
         {0, 4, 8, 12, 16, 20, 24, 28, 48, 324, 328}, {32, 40, 44, 52, 60, 316}},
        {"queue's trigger naming more ids than it holds", "COFI", "SEEN", 332, [](Bytes &b) { put32(b, 24, 1000); },
         0, {24, 324, 328}, {44}},
        {"unknown table", "ZZZZ", "DATA", 16, none, 1, {}, {0, 4}},
    };
    uint32_t seed = 100;
    for (const HookCase &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = randomBytes(c.size, seed++);
        c.prepare(b);
        const Bytes before = b;
        KELD_SWIXEL_REQ r{};
        // The table holds plain pointers, so the five-element array is built by hand, the 0 being
        // the terminator a literal would have.
        r.table = CP_FOURCC({c.table[0], c.table[1], c.table[2], c.table[3], 0});
        r.field = CP_FOURCC({c.field[0], c.field[1], c.field[2], c.field[3], 0});
        r.data = b.data();
        r.size = uint32_t(b.size());
        r.direction = c.direction;
        // The result is 0 for an unknown table too, so it does not tell whether anything was
        // converted.
        EXPECT_EQ(_KELD_HOOK_SWIXEL(&r), 0);
        // Only the offsets listed are checked; a word in neither list may go either way.
        for (size_t off : c.swapped32) EXPECT_EQ(get32(b, off), bswap(get32(before, off))) << off;
        for (size_t off : c.kept32) EXPECT_EQ(get32(b, off), get32(before, off)) << off;
    }
    // A 64-bit size and the server address as one record.
    Bytes size = randomBytes(8, 3);
    const Bytes sizeBefore = size;
    KELD_SWIXEL_REQ r = request("MEDI", "SIZE", size, 1);
    _KELD_HOOK_SWIXEL(&r);
    // A 64-bit value turns as a whole: the eight bytes are reversed end to end. Two separate
    // 32-bit swaps would leave the halves in the wrong places.
    EXPECT_EQ(size, Bytes(sizeBefore.rbegin(), sizeBefore.rend()));
    Bytes serv = randomBytes(460, 4);
    put16(serv, 0, 1);
    const Bytes servBefore = serv;
    r = request("SERV", "DATA", serv, KELD_SWXL_TO_OTHER);
    _KELD_HOOK_SWIXEL(&r);
    EXPECT_EQ(get16(serv, 0), bswap(uint16_t(1)));   // the kind last
    // The address starts at 4, behind the kind, so both copies are cut there and the port is
    // looked for at 172 of the rest.
    EXPECT_TRUE(portSwapped(Bytes(servBefore.begin() + 4, servBefore.end()), Bytes(serv.begin() + 4, serv.end()), 0));
    r.direction = KELD_SWXL_FROM_OTHER;
    _KELD_HOOK_SWIXEL(&r);
    // Coming back, the kind has to be turned before it can choose the layout, the reverse of the
    // way out.
    EXPECT_EQ(serv, servBefore);
}

// Filter values follow the row's property: its own layouts for 'FLAG' and
// 'SRVR', else the property's flavour (a time with a data type is a
// duration or a number).
TEST(AppSwixel, FilterValuesFollowTheRowsProperty)
{
    // Gives DATE and TCOD a time flavour each and everything else 0, which means no conversion
    // unless the hook knows the property itself, as it does FLAG and SRVR.
    gKELD_APPL_ENGINE.propFlavor = [](uint32_t p) -> uint32_t {
        return p == CP_FOURCC("DATE") ? CP_FOURCC("CPT ") : p == CP_FOURCC("TCOD") ? CP_FOURCC("CPTT") : 0;
    };
    struct Case { const char *prop; uint16_t type; std::vector<size_t> swapped32, kept32; };
    // The data type overrides the flavour: TCOD turns the word at 4 with type 0 but the word at 0
    // with type 2, and DATE with type 1 turns only the word at 12.
    const Case cases[] = {
        {"FLAG", 0, {0, 44}, {48}},
        {"SRVR", 0, {0}, {4}},
        {"DATE", 0, {0}, {4}},
        {"TCOD", 0, {4}, {0}},
        {"TCOD", 2, {0}, {4}},       // a number
        {"DATE", 1, {12}, {0, 8}},   // a duration: frame count at 12
        {"NAME", 0, {}, {0, 4}},
    };
    for (int32_t direction : {KELD_SWXL_FROM_OTHER, KELD_SWXL_TO_OTHER})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.prop) + " " + std::to_string(c.type) + " dir " + std::to_string(direction));
            Bytes b = randomBytes(52, 5);
            const Bytes before = b;
            KELD_SWIXEL_REQ r = request("FLTR", "FROM", b, direction);
            r.hasRow = 1;
            r.rowProp = CP_FOURCC({c.prop[0], c.prop[1], c.prop[2], c.prop[3], 0});
            r.rowDataType = c.type;
            // On the way out the row's own fields have been turned before its values, so the hook
            // must turn them back to recognise the property. Without this the outgoing round would
            // match no layout.
            if (direction == KELD_SWXL_TO_OTHER) {   // the row has left already
                r.rowProp = bswap(r.rowProp);
                r.rowDataType = bswap(r.rowDataType);
            }
            _KELD_HOOK_SWIXEL(&r);
            for (size_t off : c.swapped32) EXPECT_EQ(get32(b, off), bswap(get32(before, off))) << off;
            for (size_t off : c.kept32) EXPECT_EQ(get32(b, off), get32(before, off)) << off;
        }
    // No row: nothing to go by.
    Bytes b = randomBytes(52, 6);
    const Bytes before = b;
    KELD_SWIXEL_REQ r = request("FLTR", "TO  ", b, 1);
    _KELD_HOOK_SWIXEL(&r);
    EXPECT_EQ(b, before);
    // The call points are global and this test has no fixture to reset them, so the lambda must
    // not be left for the tests that follow.
    gKELD_APPL_ENGINE.propFlavor = nullptr;
}

TEST(AppSwixel, AShortFieldIsReportedAndNothingPastItIsTouched)
{
    // Exactly sized heap blocks: the sanitizer sees any byte past the end.
    for (const char *table : {"DEVI", "SORC", "SRCC", "MCON", "CORO", "PXYT"}) {
        SCOPED_TRACE(table);
        // 64 bytes are fewer than any of these tables' layouts needs.
        Bytes b = randomBytes(64, 9);
        const Bytes before = b;
        KELD_SWIXEL_REQ r{};
        r.table = CP_FOURCC({table[0], table[1], table[2], table[3], 0});
        // Only CORO begins with "CO" and keeps its record in DESC. Both literals have the same
        // length, so the choice is still an array, as CP_FOURCC takes.
        r.field = CP_FOURCC(table[0] == 'C' && table[1] == 'O' ? "DESC" : "DATA");
        r.data = b.data();
        r.size = uint32_t(b.size());
        r.direction = 1;
        _KELD_HOOK_SWIXEL(&r);
        EXPECT_NE(TEST_FILED_MESSAGES().find("record too short to convert"), std::string::npos);
        // The record must come through whole: the length is checked before the first field is
        // turned, not field by field.
        EXPECT_EQ(b, before);
    }
}

TEST(AppSwixel, InstalledAsTheDatabaseByteOrderHook)
{
    // Static, so that the capture-free lambda can store the hook it is handed.
    static int32_t (*sGot)(const KELD_SWIXEL_REQ *);
    sGot = nullptr;
    KELD_DB_INSTALL_SWIXELS();   // no engine yet: nothing happens
    gKELD_APPL_NTM.installSwixel = [](int32_t (*hook)(const KELD_SWIXEL_REQ *)) -> int32_t {
        sGot = hook;
        return 1;
    };
    KELD_DB_INSTALL_SWIXELS();
    EXPECT_EQ(sGot, _KELD_HOOK_SWIXEL);
    // Takes the lambda out again, as the call point outlives this test.
    gKELD_APPL_NTM.installSwixel = nullptr;
}

}  // namespace
