/*
 * compare.cpp -- the comparison members by field type, index bisection with
 * the record-number tie-break, and the sort callbacks of cursors and modify
 * jobs (rules in compare.h).
 *
 * Members read their values in place through memcpy (record fields are not
 * aligned); only the address comparison formats both values and the time,
 * span and duration members copy them into aligned records for the core.
 */
#include "db/compare.h"

#include <cstring>

#include "comm/address.h"
#include "core/cpt.h"
#include "core/slots.h"
#include "core/strings.h"
#include "db/hooks.h"

// Compares two field values according to their type, bisects sorted index arrays and supplies
// compare and swap callbacks for sorting records. _NTM_COMPARE and _NTM_BS both build a context
// and have member() pick a comparison; the sort callbacks reach it through _NTM_COMPARE for each
// sort key. A comparison returns negative, 0 or positive for its first operand against its second,
// and the match-type keys use 0 for a hit. This global is shared state: the bisection reads it to
// choose among equal keys, so it must hold the wanted record number before a search starts and
// stay unchanged until it ends.
uint32_t gSEARCH_RECNUM = 0;

namespace {

// Compares instead of subtracting, because a difference can wrap: as uint32_t, 1 against
// 0xFFFFFFFF gives -1 here, while 1 - 0xFFFFFFFF would give 2.
template <class T> int32_t order(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

// The calling convention of all members: first already points at its value, while base2 is the
// start of the other record or element and still needs offset added.
template <class T> int32_t bsNumber(const uint8_t *first, const uint8_t *base2, const NTM_COMPARE_CTX *,
                                    uint32_t offset)
{
    return order(NTM_GET<T>(first), NTM_GET<T>(base2 + offset));
}

int32_t bsCpt(const CPT &a, const CPT &b)
{
    // Only byte-identical points count as equal; for all others CPT_AFTER decides the sign.
    if (std::memcmp(&a, &b, sizeof a) == 0) return 0;
    return CPT_AFTER(&a, &b) ? 1 : -1;
}

int32_t bsCptMember(const uint8_t *first, const uint8_t *base2, const NTM_COMPARE_CTX *, uint32_t offset)
{
    return bsCpt(NTM_GET<CPT>(first), NTM_GET<CPT>(base2 + offset));
}

CPT timeToCpt(uint32_t word)
{
    // Starts zeroed so that members the conversion leaves alone hold the same value on both sides
    // of bsCpt's byte comparison.
    CPT t{};
    CPT_SET_TC(&t, SMPTE_FROM_WORD(word));
    // Cleared after the conversion, so that two times are ordered by time of day alone.
    t.day = 0;
    return t;
}

int32_t bsTime(const uint8_t *first, const uint8_t *base2, const NTM_COMPARE_CTX *, uint32_t offset)
{
    return bsCpt(timeToCpt(NTM_GET<uint32_t>(first)), timeToCpt(NTM_GET<uint32_t>(base2 + offset)));
}

int32_t bsCpd(const uint8_t *first, const uint8_t *base2, const NTM_COMPARE_CTX *, uint32_t offset)
{
    const CPD a = NTM_GET<CPD>(first), b = NTM_GET<CPD>(base2 + offset);
    return CPD_COMPARE(&a, &b);
}

// The key type decides what the second operand is: a single point for greater, less, equal and not
// equal, a whole span otherwise. The first operand is a span in every case.
int32_t bsCps(const uint8_t *first, const uint8_t *base2, const NTM_COMPARE_CTX *ctx, uint32_t offset)
{
    const uint8_t *second = base2 + offset;
    switch (ctx->keyType) {
    case NTM_KEY_GREATER:
    case NTM_KEY_LESS: {
        const CPT point = NTM_GET<CPT>(second);
        // Greater tests the point against the span's end, less against its start at offset 0. The
        // point is the left operand here, so the sign is that of second against first, the reverse
        // of the other members.
        const CPT edge = NTM_GET<CPT>(first + (ctx->keyType == NTM_KEY_GREATER ? offsetof(CPS, end) : 0));
        return CPT_COMPARE(&point, &edge, nullptr);
    }
    case NTM_KEY_EQUAL:
    case NTM_KEY_NOT_EQUAL: {
        const CPT point = NTM_GET<CPT>(second);
        thread_local CPS span;   // 1364 bytes: not on the stack of every compare (scans test on several threads)
        std::memcpy(&span, first, sizeof span);
        // Yields a match or no match, not an order. Not-equal gets the same answer as equal, 0
        // when the point fits, so the negation is left to the caller.
        return CPS_CPT_FITS(&point, &span) == 0 ? 0 : -1;
    }
    default: {
        thread_local CPS a, b;
        std::memcpy(&a, first, sizeof a);
        std::memcpy(&b, second, sizeof b);
        return CPS_COMPARE(&a, &b);
    }
    }
}

int32_t bsFloat(const uint8_t *first, const uint8_t *base2, const NTM_COMPARE_CTX *, uint32_t offset)
{
    const float a = NTM_GET<float>(first), b = NTM_GET<float>(base2 + offset);
    return a < b ? -1 : a > b ? 1 : 0;   // unordered: equal
}

int32_t bsDouble(const uint8_t *first, const uint8_t *base2, const NTM_COMPARE_CTX *, uint32_t offset)
{
    const double a = NTM_GET<double>(first), b = NTM_GET<double>(base2 + offset);
    return a < b ? -1 : a > b ? 1 : 0;
}

int32_t bsBlob(const uint8_t *first, const uint8_t *base2, const NTM_COMPARE_CTX *ctx, uint32_t offset)
{
    // The hook receives the second operand before the first, the other way round from this
    // function's own parameters.
    return _NTM_CALL_BLOB_COMPARE(ctx->fieldId, base2 + offset, first, ctx->keyType);
}

// Addresses are ordered by their formatted text, not by their binary fields.
int32_t bsAddress(const uint8_t *first, const uint8_t *base2, const NTM_COMPARE_CTX *, uint32_t offset)
{
    thread_local CLS_ADR a, b;
    std::memcpy(&a, first, sizeof a);
    std::memcpy(&b, base2 + offset, sizeof b);
    STR255 ta, tb;
    CLS_ADR_TO_STRING(&a, ta);
    CLS_ADR_TO_STRING(&b, tb);
    return STR_COMPARE(ta, tb);
}

/* ---- texts ---------------------------------------------------------------------------- */

inline uint8_t fold(uint8_t c) { return ((c >= 'a' && c <= 'z') || c >= 192) ? uint8_t(c & ~0x20) : c; }

// A view into the record, without a terminator; it is valid only as long as the field's bytes are.
struct Text {
    const uint8_t *s;
    uint32_t len;
};

// A length-prefixed text in a field of `size` bytes (0: a full string).
inline Text textAt(const uint8_t *p, uint32_t size)
{
    // The length byte is clamped so that a bad one can't lead past the field: with size 32 the cap
    // is 31, and a length byte of 200 is read as 31.
    const uint32_t cap = size == 0 || size > 256 ? 255 : size - 1;
    return {p + 1, p[0] > cap ? cap : p[0]};
}

template <bool CS> inline int32_t byteOrder(uint8_t a, uint8_t b)
{
    // fold clears bit 0x20, which pairs 'a' with 'A' and the bytes 0xE0-0xFF with 0xC0-0xDF.
    if constexpr (!CS) {
        a = fold(a);
        b = fold(b);
    }
    return order(a, b);
}

// With lengthFirst a shorter text precedes any longer one, so "Z" comes before "AB"; without it
// "AB" comes first, and length only decides when one text is a prefix of the other.
template <bool CS> int32_t textMatch(Text f, Text s, bool lengthFirst)
{
    if (lengthFirst && f.len != s.len) return f.len > s.len ? 1 : -1;
    const uint32_t n = f.len < s.len ? f.len : s.len;
    for (uint32_t i = 0; i < n; i++)
        if (int32_t c = byteOrder<CS>(f.s[i], s.s[i])) return c;
    return order(f.len, s.len);
}

// Returns 0 when f starts with s, whatever follows: "ABC" matches "AB". An empty s matches
// everything.
template <bool CS> int32_t textBegins(Text f, Text s)
{
    for (uint32_t i = 0; i < s.len; i++) {
        if (i >= f.len) return -1;   // f is a proper prefix of s
        if (int32_t c = byteOrder<CS>(f.s[i], s.s[i])) return c;
    }
    return 0;
}

// Tells only found (0) from not found (-1), so the result can't order values.
template <bool CS> int32_t textContains(Text f, Text s)
{
    if (!s.len) return 0;
    // Written as a sum because f.len - s.len would wrap around for an s longer than f.
    for (uint32_t at = 0; at + s.len <= f.len; at++) {
        uint32_t i = 0;
        while (i < s.len && byteOrder<CS>(f.s[at + i], s.s[i]) == 0) i++;
        if (i == s.len) return 0;
    }
    return -1;
}

template <bool CS> int32_t textEnds(Text f, Text s)
{
    if (!s.len) return 0;       // an empty key matches every value
    // Also keeps the indexes of the backward loop below from going under zero.
    if (s.len > f.len) return 1;
    for (uint32_t i = 1; i <= s.len; i++)
        if (int32_t c = byteOrder<CS>(f.s[f.len - i], s.s[s.len - i])) return c;
    return 0;
}

template <bool CS> int32_t bsString(const uint8_t *first, const uint8_t *base2, const NTM_COMPARE_CTX *ctx,
                                    uint32_t offset)
{
    const Text f = textAt(first, ctx->size), s = textAt(base2 + offset, ctx->size);
    switch (ctx->keyType) {
    case NTM_KEY_BEGINS: return textBegins<CS>(f, s);
    // Both key types return 0 when the text is found; whoever asked for not-contains must invert
    // the result.
    case NTM_KEY_CONTAINS:
    case NTM_KEY_NOT_CONTAINS: return textContains<CS>(f, s);
    case NTM_KEY_ENDS: return textEnds<CS>(f, s);
    default: return textMatch<CS>(f, s, ctx->keyType == NTM_KEY_SORT_LENGTH);
    }
}

// Names inside file specs (at 6) and container references (at 60).
template <uint32_t At, uint32_t Size> int32_t bsName(const uint8_t *first, const uint8_t *base2,
                                                     const NTM_COMPARE_CTX *, uint32_t offset)
{
    // The context is ignored: names compare without case and in plain text order, whatever the key
    // type or the field's flags.
    return textMatch<false>(textAt(first + At, Size), textAt(base2 + offset + At, Size), false);
}

// Null means the type can't be compared, and each caller has its own answer for that.
// caseSensitive matters only to the string and password types.
NTM_COMPARE_PROC member(uint16_t type, bool caseSensitive)
{
    switch (type) {
    case NTM_TYPE_RECID:
    case NTM_TYPE_ULONG:
    case NTM_TYPE_HEX:
    case NTM_TYPE_DATE:
    case NTM_TYPE_ACCESS:
    case NTM_TYPE_RECORD:     // the record id, first word of the header
    case NTM_TYPE_SYNCHRO:    // the first word
        return bsNumber<uint32_t>;
    case NTM_TYPE_USHORT: return bsNumber<uint16_t>;
    case NTM_TYPE_LONG: return bsNumber<int32_t>;
    case NTM_TYPE_SHORT: return bsNumber<int16_t>;
    case NTM_TYPE_BOOL: return bsNumber<int8_t>;
    case NTM_TYPE_FLOAT: return bsFloat;
    case NTM_TYPE_DOUBLE: return bsDouble;
    case NTM_TYPE_CPT: return bsCptMember;
    case NTM_TYPE_TIME: return bsTime;
    case NTM_TYPE_CPD: return bsCpd;
    case NTM_TYPE_CPS: return bsCps;
    case NTM_TYPE_ADDRESS: return bsAddress;
    case NTM_TYPE_FSPEC: return bsName<offsetof(CP_FSSPEC, name), sizeof(CP_FSSPEC::name)>;
    case NTM_TYPE_CONTAINER: return bsName<offsetof(NTM_CONTAINER, name), sizeof(NTM_CONTAINER::name)>;
    case NTM_TYPE_BLOB: return bsBlob;
    case NTM_TYPE_STR15:
    case NTM_TYPE_STR31:
    case NTM_TYPE_STR63:
    case NTM_TYPE_STR255:
    case NTM_TYPE_PASSWORD: return caseSensitive ? bsString<true> : bsString<false>;
    default: return nullptr;
    }
}

}  // namespace

int32_t _NTM_COMPARE(uint16_t type, const void *base1, uint32_t offset1, const void *base2, uint32_t offset2,
                     uint32_t size, uint16_t keyType, const NTM_FIELD *field)
{
    // The element size is 0 because there is no array here. Without a field the flags are 0, so
    // texts compare without case.
    NTM_COMPARE_CTX ctx{type, keyType, 0, offset2, size, offset1, field ? field->fieldId : 0,
                        field ? field->flags : 0};
    const NTM_COMPARE_PROC proc = member(type, (ctx.fieldFlags & NTM_FIELD_F_CASE) != 0);
    // A type without a comparison reads as different, never as a match.
    if (!proc) return 1;
    return proc(static_cast<const uint8_t *>(base1) + offset1, static_cast<const uint8_t *>(base2), &ctx, offset2);
}

int32_t _NTM_BS(uint16_t type, int32_t *index, const void *array, uint32_t elementSize, uint32_t fieldOffset,
                const void *keyBase, uint32_t size, uint32_t keyOffset, uint16_t keyType, const NTM_FIELD *field,
                int32_t count)
{
    NTM_COMPARE_CTX ctx{type, keyType, elementSize, fieldOffset, size, keyOffset, field ? field->fieldId : 0,
                        field ? field->flags : 0};
    // Bisection ignores case even when the field is flagged case-sensitive, so the array has to be
    // in case-blind order.
    const NTM_COMPARE_PROC proc = member(type, false);
    if (!proc) {
        *index = 0;
        return 0;
    }
    return _NTM_BSEARCH_EXEXTENDED(static_cast<const uint8_t *>(keyBase) + keyOffset, index, array, elementSize,
                                   proc, &ctx, fieldOffset, count);
}

// The array must be sorted by key, then by the record number in each element's last four bytes.
// *index goes in as the first element to search and comes out as the match or the insertion point.
// Take elements (3,10), (5,12), (5,30), key 5 and gSEARCH_RECNUM 20: the middle has 12, too low,
// the next has 30, too high, so *index ends at 2. With gSEARCH_RECNUM 0 it ends at 1, the first
// equal key.
int32_t _NTM_BSEARCH_EXEXTENDED(const void *key, int32_t *index, const void *array, uint32_t elementSize,
                                NTM_COMPARE_PROC compare, NTM_COMPARE_CTX *ctx, uint32_t offset, int32_t count)
{
    // *index is left as it was on this path.
    if (!array || elementSize < sizeof(uint32_t)) return 0;
    // A count of 0 or less means as many elements as the memory block holds, not an empty array.
    const int64_t n = count > 0 ? count : int64_t(MEM_GET_SIZE_PTR(array) / elementSize);
    const uint8_t *a = static_cast<const uint8_t *>(array);
    const uint8_t *k = static_cast<const uint8_t *>(key);
    auto recnum = [&](int64_t i) { return NTM_GET<uint32_t>(a + (i + 1) * elementSize - sizeof(uint32_t)); };
    auto cmp = [&](int64_t i) { return compare(k, a + i * elementSize, ctx, offset); };
    int64_t low = *index < 0 ? 0 : *index;
    if (low > n) {
        *index = int32_t(n);
        return 0;
    }
    int64_t high = n - 1;
    bool equalMet = false;
    while (low <= high) {
        int64_t mid = (low + high) / 2;
        const int32_t c = cmp(mid);
        if (c == 0) {
            equalMet = true;
            const uint32_t rn = recnum(mid);
            // On equal keys the record number steers the search. On an exact hit the loop below
            // steps back to the first of identical entries, which may lie before the starting
            // index.
            if (rn > gSEARCH_RECNUM) {
                high = mid - 1;
            } else if (rn < gSEARCH_RECNUM) {
                low = mid + 1;
            } else {
                while (mid > 0 && cmp(mid - 1) == 0 && recnum(mid - 1) == rn) mid--;
                *index = int32_t(mid);
                return 1;
            }
        } else if (c < 0) {
            high = mid - 1;
        } else {
            low = mid + 1;
        }
    }
    *index = int32_t(low);
    // 1 says that an equal key was met, not that *index points at one: in the example above,
    // record number 40 gives 1 with *index 3, past the end.
    return equalMet ? 1 : 0;
}

/* ---- sorting ------------------------------------------------------------------------------ */

int32_t _NTM_SORT_IT(int32_t i, int32_t j, void *sortCtx)
{
    const NTM_SORT_CTX *s = static_cast<const NTM_SORT_CTX *>(sortCtx);
    // size_t keeps the offset from wrapping at 32 bits: record 3,000,000 of 2,000 bytes each
    // starts at 6,000,000,000.
    return _NTM_SORT_RECORDS(s->records + size_t(i) * s->recordSize, s->records + size_t(j) * s->recordSize, s);
}

// The first key that differs decides; 0 means that all usable keys tie.
int32_t _NTM_SORT_RECORDS(const uint8_t *ri, const uint8_t *rj, const NTM_SORT_CTX *s)
{
    const bool fillFlags = NTM_DESC_HAS_FILL_FLAGS(s->desc);
    for (uint16_t k = 0; k < s->keyCount; k++) {
        const NTM_SORT_KEY &key = s->keys[k];
        // A key naming a field the layout doesn't have is skipped, not treated as an error.
        if (key.fieldIndex >= s->desc->d.fieldCount) continue;
        const NTM_FIELD *f = &s->desc->fields[key.fieldIndex];
        int32_t r;
        const bool fi = !fillFlags || NTM_FIELD_FILLED(ri, f);
        const bool fj = !fillFlags || NTM_FIELD_FILLED(rj, f);
        // An unfilled field sorts before any filled one and two unfilled ones tie, so the bytes of
        // an unfilled field are never compared.
        if (!fi && !fj) {
            r = 0;
        } else if (!fi) {
            r = -1;
        } else if (!fj) {
            r = 1;
        } else {
            const uint16_t keyType = (f->flags & NTM_FIELD_F_LENGTH_FIRST) ? NTM_KEY_SORT_LENGTH : NTM_KEY_SORT;
            r = _NTM_COMPARE(f->type, ri, f->offset, rj, f->offset, f->size, keyType, f);
        }
        // Descending also flips the rule for unfilled fields, which then come last.
        if (r) return key.descending ? -r : r;
    }
    return 0;
}

static void swapThrough(uint8_t *temp, uint8_t *a, uint8_t *b, uint32_t size)
{
    // Besides saving work, this keeps memcpy from being given the same block as source and
    // destination, which it doesn't allow.
    if (a == b) return;
    std::memcpy(temp, a, size);
    std::memcpy(a, b, size);
    std::memcpy(b, temp, size);
}

void _NTM_SWAP_IT(int32_t i, int32_t j, void *sortCtx)
{
    NTM_SORT_CTX *s = static_cast<NTM_SORT_CTX *>(sortCtx);
    // The context's single temp buffer must hold a full record, and two sorts running at once
    // can't share a context.
    swapThrough(s->temp, s->records + size_t(i) * s->recordSize, s->records + size_t(j) * s->recordSize,
                s->recordSize);
}

int32_t _NTM_REC_COMPARE(int32_t i, int32_t j, void *recCtx)
{
    const NTM_REC_CTX *c = static_cast<const NTM_REC_CTX *>(recCtx);
    // The record's first word is the whole key, compared unsigned; no layout is needed.
    return order(NTM_GET<uint32_t>(c->records + size_t(i) * c->recordSize),
                 NTM_GET<uint32_t>(c->records + size_t(j) * c->recordSize));
}

void _NTM_REC_SWAP(int32_t i, int32_t j, void *recCtx)
{
    NTM_REC_CTX *c = static_cast<NTM_REC_CTX *>(recCtx);
    swapThrough(c->temp, c->records + size_t(i) * c->recordSize, c->records + size_t(j) * c->recordSize,
                c->recordSize);
}
