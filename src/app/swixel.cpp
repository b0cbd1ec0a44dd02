/*
 * swixel.cpp -- byte-order converters of the records stations share, and
 * the database byte-order hook that applies them to table fields.
 *
 * Each converter lists its fields as (width, offset) in the order the
 * layout gives them; a Swap walks them over the record and never touches
 * a byte past the size it was given (the first field that does not fit is
 * remembered and reported by the entry points).
 */
#include "app/swixel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "app/appl.h"
#include "app/bamtrig.h"
#include "comm/address.h"
#include "core/cpt.h"
#include "core/message.h"
#include "core/tools.h"
#include "core/types.h"

namespace {

// In-place swaps at byte offsets of one record, bounded by its size.
struct Swap {
    // The record belongs to the caller. The size must not exceed the real buffer, because the
    // bounds kept below rest on it alone.
    uint8_t *p;
    uint32_t size;
    // Only the first miss is kept, so this is the end of one field, not the length of the whole
    // layout. The database hook and the movement packet use it to refuse and report a value.
    uint32_t shortAt = 0;   // the end a field needed past size; 0 when all fit

    bool fits(uint32_t off, uint32_t width)
    {
        // The width is compared with the room left after off, so a very large width cannot wrap
        // round and pass; testing off first keeps the subtraction from going below zero. With size
        // 24, off 20 and width 4 fit (4 <= 4), while off 22 leaves 2 and fails, setting shortAt to
        // 26.
        if (off <= size && width <= size - off) return true;
        if (!shortAt) shortAt = off + width;
        return false;
    }
    // Reads the field at off as a T, applies the swap, writes it back.
    template <class T, class F> void swapAt(uint32_t off, F swap)
    {
        // A field that does not fit is skipped and the walk goes on with the next one. The miss
        // shows only in shortAt, so a caller that must not keep a half-converted record has to
        // test it.
        if (!fits(off, sizeof(T))) return;
        T v;
        // Copied through a local because the record is plain bytes and p + off need not be aligned
        // for T.
        memcpy(&v, p + off, sizeof v);
        swap(v);
        memcpy(p + off, &v, sizeof v);
    }
    void s16(uint32_t off) { swapAt<uint16_t>(off, [](uint16_t &v) { v = uint16_t(M2I_S(v)); }); }
    void u32(uint32_t off) { swapAt<uint32_t>(off, [](uint32_t &v) { v = M2I_L(v); }); }
    void f32(uint32_t off) { swapAt<float>(off, [](float &v) { M2I_F(&v); }); }
    void u64(uint32_t off) { swapAt<uint64_t>(off, [](uint64_t &v) { v = M2I_LL(v); }); }
    void cpd(uint32_t off) { swapAt<CPD>(off, [](CPD &d) { CPD_SWIXEL(&d); }); }
    void cpt(uint32_t off) { swapAt<CPT>(off, [](CPT &t) { CPT_SWIXEL(&t); }); }
    void adr(uint32_t off) { swapAt<CLS_ADR>(off, [](CLS_ADR &a) { CLS_ADR_SWIXEL(&a); }); }
    void u32s(std::initializer_list<uint32_t> offs)
    {
        for (uint32_t o : offs) u32(o);
    }
    void s16s(std::initializer_list<uint32_t> offs)
    {
        for (uint32_t o : offs) s16(o);
    }
    // Converts count neighbouring 4-byte words: from 20 with count 3 it takes 20, 24 and 28.
    void u32run(uint32_t from, uint32_t count)
    {
        for (uint32_t i = 0; i < count; i++) u32(from + 4 * i);
    }
    // Native reads (0 when the field lies past the end).
    uint16_t get16(uint32_t off)
    {
        // A missing field reads as 0 and also sets shortAt through fits, so a value too short to
        // show its kind is still refused by the hook although the converter goes on with kind 0.
        uint16_t v = 0;
        if (fits(off, 2)) memcpy(&v, p + off, 2);
        return v;
    }
    uint32_t get32(uint32_t off)
    {
        uint32_t v = 0;
        if (fits(off, 4)) memcpy(&v, p + off, 4);
        return v;
    }
};

// Does nothing when all fields fitted. The second number in the text is the end of the first field
// that missed: a 20-byte trim value reports that 24 are needed, a 10-byte one reports 12, because
// its word at 8 already fails.
void reportShort(const char *what, const Swap &s)
{
    if (!s.shortAt) return;
    char info[96];
    snprintf(info, sizeof info, "%s: %u bytes, the layout needs %u", what, s.size, s.shortAt);
    CP_CORE_ERRORC("[SWXL] record too short to convert", -1, info);
}

/* ---- the records --------------------------------------------------------------------- */

void volume(Swap &s, uint32_t base)
{
    // Looks at the kind as it lies at that moment. Leaving with kind 2, the first call converts
    // the address at 824, the swap below turns the kind into 0x02000000 and the second call does
    // nothing. Arriving, the first call sees 0x02000000 and the second sees 2.
    auto kindAddress = [&] {
        const uint32_t kind = s.get32(base);
        if (kind == KELD_SWXL_VOLUME_KIND_A) s.adr(base + 824);
        else if (kind == KELD_SWXL_VOLUME_KIND_B) s.adr(base + 1016);
    };
    // One of the two readings of the kind shows 2 or 3: the address is
    // converted once in either direction.
    kindAddress();
    s.u32s({base + 0, base + 4, base + 172});
    s.adr(base + 176);
    kindAddress();
}

// Takes a base because the same 24-byte layout also lies inside a material, at 308.
void trim(Swap &s, uint32_t base) { s.u32s({base + 8, base + 12, base + 16, base + 20}); }

// The offset b lets one walk serve a single record, the pair in hamState and the array in a
// movement packet. No offset may be listed twice, since a second swap would undo the first. The
// order is free except inside volume, whose kind has to be read on both sides of its own swap.
void material(Swap &s, uint32_t b)
{
    for (uint32_t o : {0u, 4u, 8u, 112u, 180u, 248u, 264u, 252u, 256u, 260u, 3776u, 3044u, 300u, 3780u, 3784u,
                       3788u, 3792u, 3796u, 3800u})
        s.u32(b + o);
    s.cpt(b + 284);
    s.cpt(b + 292);
    s.cpd(b + 268);
    s.s16(b + 304);
    for (uint32_t o : {340u, 3048u, 3116u, 3184u, 3252u}) s.u32(b + o);
    s.adr(b + 3320);
    volume(s, b + 408);
    trim(s, b + 308);
}

void deviceSetup(Swap &s)
{
    // Read before anything is swapped, and usable in both directions: kind 1 in the other order
    // reads 16777216, which is above 99, so it is swapped back to 1 for the switch. A record too
    // short for this word gives kind 0 and takes the default branch.
    uint32_t kind = s.get32(1996);
    if (kind > KELD_SWXL_DEVICE_KIND_MAX) kind = M2I_L(kind);
    switch (kind & 0xFFFF) {
    case 1:
        // Byte 1548 chooses between two layouts of kind 1. A single byte reads the same in either
        // order, so no direction is needed. The size test is made here because this read goes
        // straight through p and bypasses fits.
        if (s.size > 1548 && s.p[1548]) {
            s.s16s({0, 2, 4, 6, 8});
            s.adr(12);
            s.s16s({468, 470, 472, 508, 540});
            s.s16s({524, 526, 528, 530, 532, 534, 536, 538});
        } else {
            s.u32(64);
            s.s16(68);
            s.u32(972);
            s.s16s({976, 978, 980, 982, 984, 986});
            s.s16(1444);
            s.u32(1448);
            s.adr(988);
            // Fifteen entries of 60 bytes. The last one has d = 840, and its last field, at 968,
            // ends at 970, just before the word at 972 converted above.
            for (uint32_t i = 0; i < 15; i++) {
                const uint32_t d = 60 * i;
                s.s16s({106 + d, 108 + d, 110 + d});
                s.u32s({112 + d, 116 + d});
                s.s16s({120 + d, 122 + d, 126 + d, 128 + d});
            }
        }
        break;
    case 4:
        s.u32s({572, 580, 648, 716, 784});
        s.s16s({788, 790});
        s.u32(1248);
        s.s16(0);
        s.u32s({4, 564});
        s.adr(792);
        s.adr(108);
        break;
    default:
        break;
    }
    // The kind word is converted for unknown kinds too; the switch worked on the local copy.
    s.u32(1996);
}

void destProp(Swap &s)
{
    // Taken before the swap at offset 0. Kind 4 in the other order reads 0x0400, or 1024; that is
    // above 255, so it is turned back into 4 and the same case runs in both directions.
    uint16_t kind = s.get16(0);
    if (kind > KELD_SWXL_DEST_KIND_MAX) kind = uint16_t(M2I_S(kind));
    s.s16(0);
    s.u32s({4, 8});
    s.s16(268);
    switch (kind) {
    case 4: s.u32s({432, 436, 440}); break;
    case 8:
    case 16: s.u32(1028); break;
    case 9:
        s.u32s({368, 380, 376});
        s.s16s({384, 386, 388, 6466, 6468, 6470, 6472, 390, 2392, 4394});
        break;
    case 11:
        s.s16s({434, 960});
        s.u32run(964, 100);
        s.u32s({1864, 1868});
        s.s16(1874);
        s.u32run(1876, 100);
        s.u32run(2288, 20);
        s.u32(2372);
        s.s16s({2380, 2446, 2448});
        break;
    case 17: s.u32s({368, 376, 380}); break;
    case 18: s.u32s({368, 436, 440, 444}); break;
    case 19: s.u32s({368, 372}); break;
    case 20: {
        // The entry count is read on both sides of its swap, and the reading that is at most 255
        // is used. Leaving with 3 entries, converted reads 0x03000000, so stored gives the 3;
        // arriving, converted gives it. If neither reading is small enough, no entry is converted.
        const uint32_t stored = s.get32(368);
        s.u32(368);
        const uint32_t converted = s.get32(368);
        const uint32_t n = converted <= KELD_SWXL_DEST_KIND_MAX ? converted
                           : stored <= KELD_SWXL_DEST_KIND_MAX  ? stored
                                                                : 0;
        // Two parallel arrays. The second starts 1024 bytes, or 256 words, after the first, so a
        // count of at most 255 keeps the first from running into it and swapping words twice.
        for (uint32_t i = 0; i < n; i++) s.u32s({372 + 4 * i, 1396 + 4 * i});
        break;
    }
    case 21:
        s.u32s({368, 372, 384, 388});
        // Two arrays of 100 words lying end to end: 392 + 400 = 792 and 792 + 400 = 1192, where
        // the next single word follows.
        for (uint32_t i = 0; i < 100; i++) s.u32s({392 + 4 * i, 792 + 4 * i});
        s.u32s({1192, 1200});
        break;
    case 22: s.u32(368); break;
    case 23:
        s.u32(372);
        s.u32run(376, 256);
        break;
    case 26: s.s16(1136); break;
    case 27: s.cpd(368); break;
    case 28:
        s.u32s({368, 376});
        for (uint32_t i = 0; i < 20; i++) s.s16s({380 + 326 * i, 448 + 326 * i, 446 + 326 * i});
        break;
    default: break;
    }
}

// The two materials lie back to back: 356 + 3880 = 4236, and 4236 + 3880 = 8116, which is the next
// word converted here. A change to the material's size would move these offsets as well.
void hamState(Swap &s)
{
    s.u32(8);
    s.s16(12);
    s.u32s({32, 4, 8116, 8188});
    s.s16(8184);
    s.u32s({8192, 8196});
    s.cpd(16);
    material(s, 356);
    material(s, 4236);
}

void hamPackHeader(Swap &s)
{
    s.u32s({176, 180, 8});
    s.s16s({4, 6, 0, 2});
    s.u32s({76, 80, 156, 84});
    s.cpd(160);
}

/* ---- the database hook's fields ------------------------------------------------------ */

// The words at 0 and 88 to 116 are not numbers of this station.
void moduleAxes(Swap &s)
{
    for (uint32_t o = 4; o <= 84; o += 4) s.u32(o);
    s.u32s({120, 124, 128, 132, 136, 140});
}

void prmSetup(Swap &s)
{
    s.adr(10084);
    s.u32s({0, 10072, 10080, 10888, 10540, 10544, 10076});
    s.s16s({5070, 68});
    s.u32s({10548, 10884});
    s.s16s({10560, 10562});
}

void pbin(Swap &s)
{
    // The kind is tested in both byte orders, so the converter needs no direction. Only a bin1
    // value has the further words at 8 and 12 converted; for other kinds they stay as they lie.
    const uint32_t stored = s.get32(0);
    const uint32_t other = M2I_L(stored);
    auto isBin = [](uint32_t k) { return k == CP_FOURCC("bin2") || k == CP_FOURCC("bin3"); };
    const bool bin1 = (stored == CP_FOURCC("bin1") || other == CP_FOURCC("bin1")) && !isBin(stored) && !isBin(other);
    s.u32(0);
    s.s16(4);
    if (bin1) s.u32s({8, 12});
}

void groupPrefs(Swap &s)
{
    s.u32s({0, 4, 8, 12, 16, 20, 24, 28, 32});
    s.u32s({40, 44, 48, 52, 56, 60, 64});
    s.u32s({204, 208, 68, 212});
}

void ingest(Swap &s)
{
    s.u32s({0, 4, 8, 12, 16});
    s.u32run(20, 20);
}

void coro(Swap &s)
{
    // Ten entries of 1080 bytes, which end at 10800, where the fields that follow the array begin.
    for (uint32_t i = 0; i < 10; i++) {
        const uint32_t d = 1080 * i;
        s.u32s({0 + d, 4 + d});
        s.s16(72 + d);
        s.u32s({76 + d, 80 + d});
    }
    s.s16s({10800, 10816, 10802});
    s.u32s({10808, 10812});
    s.f32(10804);
}

void filterValue(Swap &s, const KELD_SWIXEL_REQ &r)
{
    // Without the row nothing tells what the value holds, so it stays as it is and no error is
    // reported.
    if (!r.hasRow) return;
    uint32_t prop = r.rowProp;
    uint16_t type = r.rowDataType;
    if (r.direction == KELD_SWXL_TO_OTHER) {   // the row left in the other order already
        prop = M2I_L(prop);
        type = uint16_t(M2I_S(type));
    }
    // These two properties have a fixed layout and are settled before the engine is asked for a
    // flavour.
    if (prop == CP_FOURCC("FLAG")) {
        s.u32run(0, 12);
        return;
    }
    if (prop == CP_FOURCC("SRVR")) {
        s.u32(0);
        return;
    }
    // With no propFlavor callback the flavour is 0, which matches no branch below, and the value
    // is left unconverted.
    uint32_t flavour = gKELD_APPL_ENGINE.propFlavor ? gKELD_APPL_ENGINE.propFlavor(prop) : 0;
    // A non-zero type in the row overrides the two CPT flavours: 1 converts a CPD at 0, any other
    // value one word at 0. With type 0 the flavour stands, and CPTT then converts the word at 4
    // instead.
    if ((flavour == CP_FOURCC("CPTT") || flavour == CP_FOURCC("CPT ")) && type) flavour = type == 1 ? CP_FOURCC("DURA") : CP_FOURCC("UL  ");
    if (flavour == CP_FOURCC("DURA")) s.cpd(0);
    else if (flavour == CP_FOURCC("CPTT")) s.u32(4);
    else if (flavour == CP_FOURCC("CPT ") || flavour == CP_FOURCC("LANG") || flavour == CP_FOURCC("UL  ")) s.u32(0);
}

void objectPair(Swap &s)
{
    // The pair is swapped only while its first word does not read as one of the listed codes. A
    // pair that already shows one stays as it is, whatever the direction.
    const uint32_t kind = s.get32(0);
    for (uint32_t k : {CP_FOURCC("mcon"), CP_FOURCC("dest"), CP_FOURCC("mate"), CP_FOURCC("clip"), CP_FOURCC("plst"), CP_FOURCC("pbin"), CP_FOURCC("proj"),
                       CP_FOURCC("sorc")})
        if (kind == k) return;
    s.u32s({4, 0});
}

// A script trigger as the batch queue keeps it (app/bamtrig.h): the eight
// words, the run day and the n ids its count names (at most the field holds).
void triggerRecord(Swap &s, int32_t direction)
{
    // The count must be known in this station's order before the words are swapped, so an arriving
    // one is turned round in the local copy only.
    uint32_t n = s.get32(KELDBAM_TRIGGER_COUNT);
    if (direction != KELD_SWXL_TO_OTHER) n = M2I_L(n);
    s.u32run(0, 8);
    s.u32(KELDBAM_TRIGGER_RUN_DAY);
    // The size test keeps the unsigned subtraction from wrapping. A count larger than the room is
    // cut to the whole ids present, without marking the value as short: 12 bytes after the header
    // hold 3 ids, so a count of 5 converts 3.
    if (s.size > KELDBAM_TRIGGER_HEADER_SIZE)
        s.u32run(KELDBAM_TRIGGER_HEADER_SIZE, std::min(n, (s.size - KELDBAM_TRIGGER_HEADER_SIZE) / 4));
}

void serverData(Swap &s, int32_t direction)
{
    // The switch needs the kind in this station's order, so an arriving kind is swapped first and
    // a leaving one last. Kind 3 arrives as 768, is not below 256 and becomes 3 before the switch.
    uint16_t kind = s.get16(0);
    if (direction == KELD_SWXL_TO_OTHER) {
        if (kind > KELD_SWXL_SERV_KIND_BOUND) return;   // converted already
    } else {
        if (kind < KELD_SWXL_SERV_KIND_BOUND) return;
        s.s16(0);
        kind = s.get16(0);
    }
    switch (kind) {
    case 1: s.adr(4); break;
    case 2: s.u32s({504, 708}); break;
    case 3: {
        if (direction != KELD_SWXL_TO_OTHER) s.s16(4);
        // The sub-kind follows the same rule as the kind: swapped before this read when arriving,
        // after it when leaving. Only 2 and 6 have an address at 8.
        const uint16_t sub = s.get16(4);
        if (sub == 2 || sub == 6) s.adr(8);
        if (direction == KELD_SWXL_TO_OTHER) s.s16(4);
        break;
    }
    case 4:
        s.s16(6);
        s.u32s({8, 12, 16});
        s.u32run(20, 256);
        break;
    case 5:
        s.s16(4);
        s.u32s({8, 12});
        s.adr(328);
        s.u32(16);
        s.s16s({86, 122, 124});
        for (uint32_t i = 0; i < 10; i++) s.u32(784 + 36 * i);
        break;
    default: break;
    }
    if (direction == KELD_SWXL_TO_OTHER) s.s16(0);
}

}  // namespace

/* ---- entry points ---------------------------------------------------------------------- */

#define FIXED(name, sizeConst, body)                                   \
    void name(void *record)                                            \
    {                                                                  \
        if (!record) return;                                           \
        Swap s{static_cast<uint8_t *>(record), sizeConst};             \
        body;                                                          \
    }

// Converts in one direction only. A marker of 1 in the other order reads 256, so the record is
// converted and the marker becomes 1; a second call then returns at once. Like the FIXED
// converters it takes the size from a constant and reports nothing, so the caller must pass a full
// record.
void KELD_SWIXEL_POSTER_FRAME(void *record)
{
    if (!record) return;
    Swap s{static_cast<uint8_t *>(record), KELD_SWXL_POSTER_SIZE};
    if (s.get16(0) == KELD_SWXL_POSTER_NATIVE) return;
    s.s16(0);
    s.u32(4);
    for (uint32_t o : {12u, 16u, 20u, 24u}) s.f32(o);
}

// Change, thing id and type, property id, value id, the property's kind and flags.
FIXED(KELD_SWIXEL_PROP_UPDATE, KELD_SWXL_PROP_UPDATE_SIZE, s.u32run(0, 7))
FIXED(KELD_SWIXEL_MODULE_AXES, KELD_SWXL_MODULE_AXES_SIZE, moduleAxes(s))
FIXED(KELD_SWIXEL_PRM_SETUP, KELD_SWXL_PRM_SETUP_SIZE, prmSetup(s))
FIXED(_KELD_SWXL_VOLUME, KELD_SWXL_VOLUME_SIZE, volume(s, 0))
FIXED(_KELD_SWXL_TRIM, KELD_SWXL_TRIM_SIZE, trim(s, 0))
FIXED(_KELD_SWXL_DEVICESETUP, KELD_SWXL_DEVICESETUP_SIZE, deviceSetup(s))
FIXED(_KELD_SWXL_DESTPROP, KELD_SWXL_DESTPROP_SIZE, destProp(s))
FIXED(_KELD_SWXL_HAM_CONTROL, KELD_SWXL_HAM_CONTROL_SIZE, {
    s.u32(0);
    s.s16s({4, 6});
    s.f32(8);
})
FIXED(_KELD_SWXL_MATERIAL, KELD_SWXL_MATERIAL_SIZE, material(s, 0))
FIXED(_KELD_SWXL_HAM_STATE, KELD_SWXL_HAM_STATE_SIZE, hamState(s))
FIXED(_KELD_SWXL_WINDPARAM, KELD_SWXL_WINDPARAM_SIZE, {
    s.u32run(0, 10);
    s.u32s({48, 56});
    s.s16s({316, 318, 322, 320});
})

int32_t _KELD_SWXL_HAM_PACK(void *record, uint32_t size, int32_t direction)
{
    if (!record) return 0;
    Swap s{static_cast<uint8_t *>(record), size};
    if (size < KELD_SWXL_HAM_PACK_HEADER) {
        // Called only to set shortAt for the report; the size is already known to be too small.
        s.fits(0, KELD_SWXL_HAM_PACK_HEADER);
        reportShort("movement packet", s);
        return 0;
    }
    // The counts in this station's order: read after the header's
    // conversion when arriving, before it when leaving.
    auto countsFit = [&](uint32_t *n) {
        *n = uint32_t(s.get16(0)) + s.get16(2);
        // Divides the room instead of multiplying the count. A packet of 4128 bytes has 3880 after
        // the header and so holds one spec; counts of 1 and 1 give n = 2 and are refused.
        return *n <= (size - KELD_SWXL_HAM_PACK_HEADER) / KELD_SWXL_MATERIAL_SIZE;
    };
    uint32_t n = 0;
    if (direction == KELD_SWXL_PACK_LEAVING) {
        if (!countsFit(&n)) {
            // Cannot succeed here; it records the needed end for the report. Two specs need 248 +
            // 7760 = 8008 bytes.
            s.fits(KELD_SWXL_HAM_PACK_HEADER, n * KELD_SWXL_MATERIAL_SIZE);
            reportShort("movement packet", s);
            return 0;
        }
        for (uint32_t i = 0; i < n; i++) material(s, KELD_SWXL_HAM_PACK_HEADER + i * KELD_SWXL_MATERIAL_SIZE);
        hamPackHeader(s);
        return 1;
    }
    // Arriving: check the counts as they will read before converting anything.
    {
        Swap probe{static_cast<uint8_t *>(record), size};
        uint16_t a = probe.get16(0), b = probe.get16(2);
        // The header is still in the other order, so the counts are swapped in locals. A refusal
        // at this point leaves the packet exactly as it arrived.
        n = uint32_t(uint16_t(M2I_S(a))) + uint16_t(M2I_S(b));
        if (n > (size - KELD_SWXL_HAM_PACK_HEADER) / KELD_SWXL_MATERIAL_SIZE) {
            s.fits(KELD_SWXL_HAM_PACK_HEADER, n * KELD_SWXL_MATERIAL_SIZE);
            reportShort("movement packet", s);
            return 0;
        }
    }
    hamPackHeader(s);
    countsFit(&n);
    for (uint32_t i = 0; i < n; i++) material(s, KELD_SWXL_HAM_PACK_HEADER + i * KELD_SWXL_MATERIAL_SIZE);
    return 1;
}

int32_t _KELD_HOOK_SWIXEL(const KELD_SWIXEL_REQ *req)
{
    // Each path returns 0, so the result does not tell the engine whether a value was converted; a
    // refused value shows only in the error report.
    if (!req || !req->data) return 0;
    const KELD_SWIXEL_REQ &r = *req;
    // Converted on a copy: a value shorter than its layout stays as it was.
    std::vector<uint8_t> copy(r.data, r.data + r.size);
    Swap s{copy.data(), r.size};
    const uint32_t t = r.table, f = r.field;
    const bool data = f == CP_FOURCC("DATA");
    // The table and field pick the layout. A pair not listed falls through the chain, and its
    // bytes are written back unchanged. Only the filter, trigger and server converters look at the
    // direction; the others are their own inverse or work from the kind they find.
    if ((t == CP_FOURCC("SRCC") || t == CP_FOURCC("DSTC")) && data) material(s, 0);
    else if ((t == CP_FOURCC("SORC") || t == CP_FOURCC("DEST") || t == CP_FOURCC("STEP")) && data) destProp(s);
    else if (t == CP_FOURCC("MCON") && data) volume(s, 0);
    else if (t == CP_FOURCC("DEVI") && data) deviceSetup(s);
    else if (t == CP_FOURCC("PBIN") && data) pbin(s);
    else if (t == CP_FOURCC("GRUP") && data) moduleAxes(s);
    else if (t == CP_FOURCC("GRUP") && f == CP_FOURCC("PRFS")) groupPrefs(s);
    else if (t == CP_FOURCC("INGS") && data) ingest(s);
    else if (t == CP_FOURCC("MEDI") && f == CP_FOURCC("TRIM")) trim(s, 0);
    else if (t == CP_FOURCC("MEDI") && f == CP_FOURCC("SIZE")) s.u64(0);
    else if (t == CP_FOURCC("CORO") && f == CP_FOURCC("DESC")) coro(s);
    else if (t == CP_FOURCC("FLTR") && (f == CP_FOURCC("FROM") || f == CP_FOURCC("TO  "))) filterValue(s, r);
    else if ((t == CP_FOURCC("BATR") && f == CP_FOURCC("FLAG")) || (t == CP_FOURCC("STEP") && f == CP_FOURCC("FROM")))
        objectPair(s);
    else if (t == CP_FOURCC("COFI") && (f == CP_FOURCC("FLAG") || data)) objectPair(s);
    else if (t == CP_FOURCC("COFI") && f == CP_FOURCC("SEEN")) triggerRecord(s, r.direction);
    else if (t == CP_FOURCC("SERV") && data) serverData(s, r.direction);
    else if (t == CP_FOURCC("PXYT") && data) prmSetup(s);
    // One field that did not fit rejects the whole value: the partly swapped copy is dropped and
    // r.data was never written.
    if (s.shortAt) {
        char what[32];
        // The ids are spelled highest byte first, giving for example "field TRIM of MEDI", which
        // fits the 32 bytes with room to spare.
        snprintf(what, sizeof what, "field %c%c%c%c of %c%c%c%c", char(f >> 24), char(f >> 16), char(f >> 8), char(f),
                 char(t >> 24), char(t >> 16), char(t >> 8), char(t));
        reportShort(what, s);
        return 0;
    }
    if (r.size) memcpy(r.data, copy.data(), r.size);
    return 0;
}

void KELD_DB_INSTALL_SWIXELS(void)
{
    // If the engine offers no installer, nothing is installed and no error is raised.
    if (gKELD_APPL_NTM.installSwixel) gKELD_APPL_NTM.installSwixel(_KELD_HOOK_SWIXEL);
}
