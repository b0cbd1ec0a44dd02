/*
 * query.cpp -- building, checking, matching and describing query blocks,
 * and their byte order (layout in query.h).
 *
 * Invariants of a block built here:
 *  (1) blockSize == 20 + 24 * keyCount + 2 * valueSize;
 *  (2) every key's value (4 bytes for 'NULL', else its size) lies inside
 *      the value area; field keys come first, in descriptor order;
 *  (3) an alternative key owns the bytes it was given at the end of each
 *      area, so the offsets of older keys never change.
 */
#include "db/query.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "core/byteorder.h"
#include "core/memory.h"
#include "core/strings.h"
#include "core/tools.h"
#include "db/fieldtext.h"
#include "db/swixel.h"

namespace {

// Keys start right after the header and the values follow the last key, so everything is reached
// from the block's own address. The const_cast lets one helper serve readers and writers; callers
// holding a const block must not write through the result.
inline NTM_QUERY_KEY *keys(const NTM_QUERY *q)
{
    return reinterpret_cast<NTM_QUERY_KEY *>(reinterpret_cast<uint8_t *>(const_cast<NTM_QUERY *>(q)) +
                                             NTM_QUERY_HEADER_SIZE);
}
// Finds a value area from keyCount and valueSize, so both must be set and in native order first.
// With 2 keys and valueSize 12, area 1 starts at 20 + 48 = 68 and area 2 at 80.
inline uint8_t *area(const NTM_QUERY *q, int which)   // 1 or 2
{
    return reinterpret_cast<uint8_t *>(keys(q) + q->keyCount) + (which == 2 ? q->valueSize : 0);
}
inline uint32_t valueSize(const NTM_QUERY_KEY &k) { return k.fieldId == NTM_HEADER_ID ? 4 : k.size; }

// Computed in 64 bits: twice a large 32-bit value size would wrap in 32 bits and let a wrong block
// size pass the comparisons in the callers.
uint64_t blockBytes(uint64_t keyCount, uint64_t values)
{
    return NTM_QUERY_HEADER_SIZE + keyCount * sizeof(NTM_QUERY_KEY) + 2 * values;
}

}  // namespace

// Makes one key per field of the descriptor, each value at the field's own record offset, so a
// value area has the shape of a record. With 3 fields and a record size of 40 the block takes 20 +
// 72 + 80 = 172 bytes. Null comes back for a missing descriptor, a missing field list, a size
// beyond 32 bits or no memory.
NTM_QUERY *NTM_QUERY_NEW(const NTM_DESC *d)
{
    if (!d || (d->d.fieldCount && !d->fields)) return nullptr;
    const uint64_t bytes = blockBytes(d->d.fieldCount, d->d.recordSize);
    if (bytes > UINT32_MAX) return nullptr;
    // The cleared memory matters: the loop below sets neither key types nor values, so they start
    // as zero.
    NTM_QUERY *q = static_cast<NTM_QUERY *>(MEM_NEW_PTR(uint32_t(bytes), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!q) {
        NTM_LOG_MESSAGE("Out of memory", "query", uint32_t(bytes), -1, NTM_LOG_GENERAL, nullptr);
        return nullptr;
    }
    q->flags = (d->d.flags & NTM_TABLE_F_RAW_CURSOR) ? uint32_t(NTM_QUERY_F_RAW) : 0u;
    q->blockSize = uint32_t(bytes);
    q->valueSize = d->d.recordSize;
    q->keyCount = d->d.fieldCount;
    NTM_QUERY_KEY *k = keys(q);
    for (uint16_t i = 0; i < d->d.fieldCount; i++) {
        const NTM_FIELD &f = d->fields[i];
        k[i].type = f.type;
        k[i].valueOffset = f.offset;
        k[i].size = f.size;
        // Field flags and key flags share this word. swapValues later reads the relation flag from
        // it, so setters OR their flags in instead of assigning.
        k[i].flags = f.flags;
        k[i].fieldId = f.fieldId;
    }
    return q;
}

// A flat copy is enough because the block holds offsets and no pointers. Null gives null.
NTM_QUERY *NTM_QUERY_CLONE(const NTM_QUERY *q)
{
    return q ? static_cast<NTM_QUERY *>(MEM_COPY_MEM(q, q->blockSize, MEM_F_ALLOC)) : nullptr;
}

void NTM_QUERY_DISPOSE(NTM_QUERY **q)
{
    if (q) MEM_DISPOSE_PTR(q);
}

// Brings a block to its settled form after its keys were set: unused values become zero and the
// ONE, ALL or MANY flag is derived anew. Matching trusts the ALL flag, so run this after changing
// key types.
int32_t NTM_QUERY_CHECK(const NTM_DESC *d, NTM_QUERY *q)
{
    if (!q) return 0;
    NTM_QUERY_KEY *k = keys(q);
    uint32_t used = 0;
    for (uint16_t i = 0; i < q->keyCount; i++) {
        if (!NTM_DESC_FIELD_GET(d, k[i].fieldId)) {
            SysBeep(1);
            return 0;
        }
    }
    // Must come before the clearing below, whose lengths are taken from the key sizes.
    if (!NTM_QUERY_KEYS_FIT(d, q)) return 0;
    for (uint16_t i = 0; i < q->keyCount; i++) {
        // A key without a test loses both values; a key with one operand keeps the first and loses
        // the second. Only BETWEEN and OUTSIDE keep both.
        if (k[i].keyType == NTM_KEY_NONE) std::memset(area(q, 1) + k[i].valueOffset, 0, valueSize(k[i]));
        if (k[i].keyType != NTM_KEY_BETWEEN && k[i].keyType != NTM_KEY_OUTSIDE)
            std::memset(area(q, 2) + k[i].valueOffset, 0, valueSize(k[i]));
        // Counts keys, not fields: one field with a single alternative, both testing, gives 2 and
        // so MANY.
        if (k[i].keyType != NTM_KEY_NONE) used++;
    }
    q->flags &= ~uint32_t(NTM_QUERY_F_ONE | NTM_QUERY_F_ALL | NTM_QUERY_F_MANY);
    q->flags |= used == 0 ? NTM_QUERY_F_ALL : used == 1 ? NTM_QUERY_F_ONE : NTM_QUERY_F_MANY;
    return 1;
}

// Compares each key, alternatives included, with its field's present type and size, and logs the
// first that differs. A block made for a descriptor that has since changed is refused here.
int32_t NTM_QUERY_KEYS_FIT(const NTM_DESC *d, const NTM_QUERY *q)
{
    if (!q || !d) return 0;
    const NTM_QUERY_KEY *k = keys(q);
    for (uint16_t i = 0; i < q->keyCount; i++) {
        const NTM_FIELD *f = NTM_DESC_FIELD_GET(d, k[i].fieldId);
        if (f && f->type == k[i].type && f->size == k[i].size && NTM_FIELD_SIZE_FITS(f->type, f->size)) continue;
        NTM_LOG_MESSAGE("Query key does not fit its field", f ? "type or size" : "no such field", k[i].fieldId, -1,
                        NTM_LOG_GENERAL, nullptr);
        return 0;
    }
    return 1;
}

// Only the types and the three count flags are reset. Values, the OR flag and added alternatives
// stay in the block; NTM_QUERY_CHECK then zeroes the values and sets ALL.
void NTM_QUERY_CLEAR(NTM_QUERY *q)
{
    if (!q) return;
    q->flags &= ~uint32_t(NTM_QUERY_F_ONE | NTM_QUERY_F_ALL | NTM_QUERY_F_MANY);
    for (uint16_t i = 0; i < q->keyCount; i++) keys(q)[i].keyType = NTM_KEY_NONE;
}

// Returns the first key of the field. Alternatives are appended behind it, so setters and getters
// that go by field id never reach them. The pointer goes into the block and dies when
// NTM_QUERY_ADD_KEY_VALUE_EXT replaces it.
NTM_QUERY_KEY *_NTM_QUERY_GET_KEY(NTM_QUERY *q, uint32_t fieldId)
{
    if (!q) return nullptr;
    for (uint16_t i = 0; i < q->keyCount; i++)
        if (keys(q)[i].fieldId == fieldId) return &keys(q)[i];
    return nullptr;
}

// The way to reach alternative keys. Nothing is checked here: q must not be null and index must be
// below keyCount.
NTM_QUERY_KEY *_NTM_QUERY_GET_Nth_KEY(NTM_QUERY *q, uint32_t index) { return &keys(q)[index]; }

// Leaves the ONE, ALL and MANY flags as they were, so NTM_QUERY_CHECK has to follow before the
// block is matched.
int32_t NTM_QUERY_SET_KEY_TYPE(NTM_QUERY *q, uint32_t fieldId, uint16_t keyType)
{
    NTM_QUERY_KEY *k = _NTM_QUERY_GET_KEY(q, fieldId);
    if (!k) return 0;
    k->keyType = keyType;
    return 1;
}

// An unknown field and a null block also answer 0.
uint16_t NTM_QUERY_GET_KEY_TYPE(NTM_QUERY *q, uint32_t fieldId)
{
    const NTM_QUERY_KEY *k = _NTM_QUERY_GET_KEY(q, fieldId);
    return k ? k->keyType : 0;
}

// Sets type, flags and values of the field's first key in place. A null value leaves the bytes
// already in its area. When it returns 0 the block is unchanged.
int32_t NTM_QUERY_SET_KEY_VALUE_EXT(NTM_QUERY *q, uint32_t fieldId, uint16_t keyType, const void *value1,
                                    const void *value2, uint32_t keyFlags)
{
    NTM_QUERY_KEY *k = _NTM_QUERY_GET_KEY(q, fieldId);
    if (!k) return 0;
    uint32_t size = valueSize(*k);
    uint32_t at = k->valueOffset;
    // A related-id key compares the id stored just before the field's bytes, so the value is
    // written to the matching slot before valueOffset, and only the id's size is copied.
    if ((keyFlags & NTM_QK_F_RELATED_ID) && fieldId != NTM_HEADER_ID) {
        if (at < NTM_RELATION_ID_SIZE) return 0;   // no id slot before the first bytes
        size = NTM_RELATION_ID_SIZE;
        at -= NTM_RELATION_ID_SIZE;
    }
    k->keyType = keyType;
    k->flags |= keyFlags;
    if (value1) std::memcpy(area(q, 1) + at, value1, size);
    if (value2) std::memcpy(area(q, 2) + at, value2, size);
    return 1;
}

int32_t NTM_QUERY_SET_KEY_VALUE(NTM_QUERY *q, uint32_t fieldId, uint16_t keyType, const void *value1,
                                const void *value2)
{
    return NTM_QUERY_SET_KEY_VALUE_EXT(q, fieldId, keyType, value1, value2, 0);
}

// Adds another key for a field that has one already. The block has no spare room, so a larger one
// is built and put in place of *qp; older pointers into the block are then invalid. On 0 the old
// block and *qp are untouched.
int32_t NTM_QUERY_ADD_KEY_VALUE_EXT(NTM_QUERY **qp, uint32_t fieldId, uint16_t keyType, const void *value1,
                                    const void *value2, uint32_t keyFlags)
{
    if (!qp || !*qp) return 0;
    NTM_QUERY *old = *qp;
    const NTM_QUERY_KEY *first = _NTM_QUERY_GET_KEY(old, fieldId);
    if (!first) return 0;
    const uint32_t s = first->size;
    // One more key and room for one more value in each area. A 92-byte block with 2 keys and 12
    // value bytes grows by 8 + 24 for a 4-byte field to 124, which is 20 + 72 + 2 * 16.
    const uint64_t bytes = uint64_t(old->blockSize) + 2ull * s + sizeof(NTM_QUERY_KEY);
    // keyCount is 16 bits wide; one more than UINT16_MAX would wrap to 0.
    if (bytes > UINT32_MAX || old->keyCount == UINT16_MAX) return 0;
    NTM_QUERY *q = static_cast<NTM_QUERY *>(MEM_NEW_PTR(uint32_t(bytes), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!q) {
        NTM_LOG_MESSAGE("Out of memory", "query key", uint32_t(bytes), -1, NTM_LOG_GENERAL, nullptr);
        return 0;
    }
    *q = *old;
    // The new sizes and key count have to be in place before area(q, ...) is used below, as it
    // computes its addresses from them.
    q->blockSize = uint32_t(bytes);
    q->valueSize = old->valueSize + s;
    q->flags |= NTM_QUERY_F_ALTERNATIVES;
    q->keyCount = uint16_t(old->keyCount + 1);
    std::memcpy(keys(q), keys(old), size_t(old->keyCount) * sizeof(NTM_QUERY_KEY));
    const size_t firstIndex = size_t(first - keys(old));
    NTM_QUERY_KEY &k = keys(q)[old->keyCount];
    k = keys(old)[firstIndex];
    // The new value goes behind the old ones. With an old valueSize of 12 it starts at 12 in both
    // areas, and the copied values keep their offsets.
    k.valueOffset = old->valueSize;
    k.flags |= keyFlags;
    k.keyType = keyType;
    std::memcpy(area(q, 1), area(old, 1), old->valueSize);
    std::memcpy(area(q, 2), area(old, 2), old->valueSize);
    // NTM_QUERY_PLAN_MAKE reads the OR flag from the field's first key, so it has to be set there
    // and not just on the new key.
    if (keyFlags & NTM_QK_F_OR) keys(q)[firstIndex].flags |= NTM_QK_F_OR;
    const uint32_t size = fieldId == NTM_HEADER_ID ? 4 : s;
    if (value1) std::memcpy(area(q, 1) + k.valueOffset, value1, size);
    if (value2) std::memcpy(area(q, 2) + k.valueOffset, value2, size);
    // Freed last, since everything above still copies from the old block; value1 and value2 may
    // point into it too.
    MEM_DISPOSE_PTR(qp);
    *qp = q;
    return 1;
}

int32_t NTM_QUERY_ADD_KEY_VALUE(NTM_QUERY **q, uint32_t fieldId, uint16_t keyType, const void *value1,
                                const void *value2, int32_t orSwitch)
{
    return NTM_QUERY_ADD_KEY_VALUE_EXT(q, fieldId, keyType, value1, value2, orSwitch ? uint32_t(NTM_QK_F_OR) : 0u);
}

// Hands out addresses inside the block, not copies. They hold until the block is freed or replaced
// by an added key.
int32_t NTM_QUERY_GET_KEY_VALUE_BASE_BY_QK(NTM_QUERY *q, NTM_QUERY_KEY *key, uint8_t **value1, uint8_t **value2)
{
    if (!q || !key) return 0;
    if (value1) *value1 = area(q, 1) + key->valueOffset;
    if (value2) *value2 = area(q, 2) + key->valueOffset;
    return 1;
}

int32_t NTM_QUERY_GET_KEY_VALUE_BASE(NTM_QUERY *q, uint32_t fieldId, uint8_t **value1, uint8_t **value2)
{
    return NTM_QUERY_GET_KEY_VALUE_BASE_BY_QK(q, _NTM_QUERY_GET_KEY(q, fieldId), value1, value2);
}

// Copies 4 bytes for the header id and the key's size for other fields; each buffer given must
// have that room.
int32_t NTM_QUERY_GET_KEY_VALUE(NTM_QUERY *q, uint32_t fieldId, void *value1, void *value2)
{
    NTM_QUERY_KEY *k = _NTM_QUERY_GET_KEY(q, fieldId);
    if (!k) return 0;
    if (value1) std::memcpy(value1, area(q, 1) + k->valueOffset, valueSize(*k));
    if (value2) std::memcpy(value2, area(q, 2) + k->valueOffset, valueSize(*k));
    return 1;
}

// A null value leaves the key's value zero, so the query then tests for equality with zero bytes.
// If the field is unknown or the check fails, the block is freed and null returned.
NTM_QUERY *NTM_QUERY_BY_FIELD(const NTM_DESC *d, uint32_t fieldId, const void *value)
{
    NTM_QUERY *q = NTM_QUERY_NEW(d);
    if (!q) return nullptr;
    q->flags |= NTM_QUERY_F_ONE;
    if (!NTM_QUERY_SET_KEY_VALUE(q, fieldId, NTM_KEY_EQUAL, value, nullptr) || !NTM_QUERY_CHECK(d, q)) {
        NTM_QUERY_DISPOSE(&q);
        return nullptr;
    }
    return q;
}

NTM_QUERY *NTM_QUERY_BY_RECID(const NTM_DESC *d, uint32_t recordId)
{
    NTM_QUERY *q = NTM_QUERY_NEW(d);
    if (!q) return nullptr;
    q->flags |= NTM_QUERY_F_ONE;
    // One record at most can be wanted for an id, so the limit is set along with the key.
    q->limit = 1;
    if (!NTM_QUERY_SET_KEY_VALUE(q, NTM_HEADER_ID, NTM_KEY_EQUAL, &recordId, nullptr) || !NTM_QUERY_CHECK(d, q)) {
        NTM_QUERY_DISPOSE(&q);
        return nullptr;
    }
    return q;
}

/* ---- matching ---------------------------------------------------------------------------- */

static int32_t keyFits(const NTM_QUERY *q, const NTM_QUERY_KEY &k, const NTM_FIELD &f, const uint8_t *r,
                       bool fillFlags)
{
    // Tests one key against one record. cmp gives the order of the record's value relative to the
    // key's: negative when the record's is lower, 0 when they match.
    const uint8_t *v1 = area(q, 1), *v2 = area(q, 2);
    if (k.type != f.type || k.size != f.size) return 0;   // read as the field's type: never past it
    if (k.flags & NTM_QK_F_RELATED_ID) {
        // An id can only be the same or different; ordering and text tests on it never fit.
        if (k.keyType != NTM_KEY_EQUAL && k.keyType != NTM_KEY_NOT_EQUAL) return 0;
        if (f.offset < NTM_RELATION_ID_SIZE || k.valueOffset < NTM_RELATION_ID_SIZE) return 0;
        const bool same = NTM_GET<uint32_t>(r + f.offset - NTM_RELATION_ID_SIZE) ==
                          NTM_GET<uint32_t>(v1 + k.valueOffset - NTM_RELATION_ID_SIZE);
        return (k.keyType == NTM_KEY_EQUAL) == same;
    }
    auto cmp = [&](const uint8_t *values, uint16_t keyType) {
        return _NTM_COMPARE(k.type, r, f.offset, values, k.valueOffset, k.size, keyType, &f);
    };
    switch (k.keyType) {
    // Both ends belong to BETWEEN: with 10 and 20 the record values 10 and 20 fit and 21 does not.
    // OUTSIDE is its exact opposite, so 10 and 20 fail there. NTM_KEY_EQUAL is passed to obtain a
    // plain ordering.
    case NTM_KEY_BETWEEN: return cmp(v1, NTM_KEY_EQUAL) >= 0 && cmp(v2, NTM_KEY_EQUAL) <= 0;
    case NTM_KEY_OUTSIDE: return cmp(v1, NTM_KEY_EQUAL) < 0 || cmp(v2, NTM_KEY_EQUAL) > 0;
    case NTM_KEY_EQUAL: return cmp(v1, k.keyType) == 0;
    case NTM_KEY_NOT_EQUAL: return cmp(v1, k.keyType) != 0;
    case NTM_KEY_LESS: return cmp(v1, k.keyType) < 0;
    case NTM_KEY_GREATER: return cmp(v1, k.keyType) > 0;
    case NTM_KEY_LESS_EQUAL: return cmp(v1, k.keyType) <= 0;
    case NTM_KEY_GREATER_EQUAL: return cmp(v1, k.keyType) >= 0;
    case NTM_KEY_BEGINS:
    case NTM_KEY_CONTAINS:
    case NTM_KEY_ENDS: return cmp(v1, k.keyType) == 0;
    case NTM_KEY_NOT_CONTAINS: return cmp(v1, k.keyType) != 0;
    // Without fill flags in the descriptor no field counts as empty: EMPTY never fits and FILLED
    // always does.
    case NTM_KEY_EMPTY: return fillFlags && !NTM_FIELD_FILLED(r, &f);
    case NTM_KEY_FILLED: return !fillFlags || NTM_FIELD_FILLED(r, &f);
    default: return 0;   // 3, 10, 15 and unknown types never fit
    }
}

// The number fields compared as one 32-bit word, as their comparison
// members compare them: 1 unsigned, 2 signed, 0 another kind.
static int numberKind(const NTM_FIELD &f)
{
    // Signedness changes the order: the bits FFFFFFFF are 4294967295 as an unsigned word but -1 as
    // a signed one, so the two kinds must be kept apart.
    if (f.size != 4) return 0;
    switch (f.type) {
    case NTM_TYPE_RECID:
    case NTM_TYPE_ULONG:
    case NTM_TYPE_HEX:
    case NTM_TYPE_DATE:
    case NTM_TYPE_ACCESS: return 1;
    case NTM_TYPE_LONG: return 2;
    default: return 0;
    }
}

// The key as a word test, when keyFits would compare the field's number
// with its values and nothing else.
static bool takeWord(const NTM_QUERY *q, const NTM_QUERY_KEY &k, const NTM_FIELD &f, NTM_QUERY_PLAN::Word *w)
{
    const int kind = numberKind(f);
    if (!kind || k.type != f.type || k.size != f.size || (k.flags & NTM_QK_F_RELATED_ID)) return false;
    // Text tests and the EMPTY and FILLED tests are not number comparisons and stay with keyFits.
    switch (k.keyType) {
    case NTM_KEY_BETWEEN:
    case NTM_KEY_OUTSIDE:
    case NTM_KEY_EQUAL:
    case NTM_KEY_NOT_EQUAL:
    case NTM_KEY_LESS:
    case NTM_KEY_GREATER:
    case NTM_KEY_LESS_EQUAL:
    case NTM_KEY_GREATER_EQUAL: break;
    default: return false;
    }
    w->keyType = k.keyType;
    w->value1 = NTM_QUERY_WORD_AT(area(q, 1) + k.valueOffset, kind == 2);
    w->value2 = NTM_QUERY_WORD_AT(area(q, 2) + k.valueOffset, kind == 2);
    return true;
}

// Groups the testing keys by field, so that matching many records need not search the block each
// time. The plan points to the descriptor's fields, holds key indexes and copies word values. It
// must be made again when the query's keys or values change, and the descriptor must outlive it.
void NTM_QUERY_PLAN_MAKE(const NTM_QUERY *q, const NTM_DESC *d, NTM_QUERY_PLAN *out)
{
    out->fields.clear();
    out->keys.clear();
    out->words.clear();
    out->desc = d;
    out->fillFlags = d && NTM_DESC_HAS_FILL_FLAGS(d);
    if (!q || !d || !d->fields) return;
    const NTM_QUERY_KEY *k = keys(q);
    // The keys that test are few: each field is looked for from them, not
    // from every slot.
    for (uint16_t t = 0; t < q->keyCount; t++) {
        if (!NTM_QUERY_KEY_TESTS(k[t])) continue;
        const uint32_t fieldId = k[t].fieldId;
        bool planned = false;
        // An alternative of a field already planned is skipped here, since the field's first
        // testing key gathered all of them.
        for (const NTM_QUERY_PLAN::Field &pf : out->fields) planned |= k[out->keys[pf.firstKey]].fieldId == fieldId;
        const NTM_FIELD *f = planned ? nullptr : NTM_DESC_FIELD_GET(d, fieldId);
        if (!f) continue;
        // The field's first key may itself have no test, yet it is the one that carries the OR
        // flag, so it is looked up separately from t.
        uint16_t first = 0;
        while (k[first].fieldId != fieldId) first++;
        const size_t from = out->keys.size();
        bool words = true;
        // Starting at t loses nothing: an earlier testing key of this field would have planned it
        // already.
        for (uint16_t i = t; i < q->keyCount; i++)
            if (k[i].fieldId == fieldId && NTM_QUERY_KEY_TESTS(k[i])) {
                out->keys.push_back(i);
                // A word is pushed even for a key that cannot be one, which keeps words and keys
                // under the same index.
                out->words.push_back({});
                // takeWord stands first so that it runs for every key; a single failure makes the
                // whole field fall back to keyFits.
                words = takeWord(q, k[i], *f, &out->words.back()) && words;
            }
        out->fields.push_back({f, (k[first].flags & NTM_QK_F_OR) != 0, uint16_t(from), uint16_t(out->keys.size() - from),
                               words, numberKind(*f) == 2});
    }
}

// Builds a plan for a single record. Loops over records should make the plan once and call
// NTM_QUERY_RECORD_FITS_PLANNED.
int32_t NTM_QUERY_RECORD_FITS(const NTM_QUERY *q, const NTM_DESC *d, const void *record)
{
    if (!q) return 0;
    NTM_QUERY_PLAN plan;
    NTM_QUERY_PLAN_MAKE(q, d, &plan);
    return NTM_QUERY_RECORD_FITS_PLANNED(q, d, record, plan);
}

// Two levels are combined: the keys of one field by that field's OR flag, and the fields among
// themselves by the query's OR flag. The plan must come from this same query, because its indexes
// are used on q's keys.
int32_t NTM_QUERY_RECORD_FITS_PLANNED(const NTM_QUERY *q, const NTM_DESC *d, const void *record,
                                      const NTM_QUERY_PLAN &plan)
{
    if (!q) return 0;
    if (q->flags & NTM_QUERY_F_ALL) return 1;
    const bool orQuery = (q->flags & NTM_QUERY_F_OR) != 0;
    // With nothing to test, an AND query fits and an OR query does not; the last line does the
    // same for a plan without fields.
    if (!d || !d->d.fieldCount || !d->fields) return orQuery ? 0 : 1;
    const uint8_t *r = static_cast<const uint8_t *>(record);
    const bool fillFlags = plan.desc == d ? plan.fillFlags : NTM_DESC_HAS_FILL_FLAGS(d) != 0;
    const NTM_QUERY_KEY *k = keys(q);
    for (const NTM_QUERY_PLAN::Field &pf : plan.fields) {
        int32_t verdict = 1;
        if (pf.words) {
            verdict = NTM_QUERY_FIELD_WORDS_FIT(plan, pf, NTM_QUERY_WORD_AT(r + pf.field->offset, pf.isSigned));
        } else {
            for (uint16_t i = pf.firstKey; i < pf.firstKey + pf.keyCount; i++) {
                verdict = keyFits(q, k[plan.keys[i]], *pf.field, r, fillFlags);
                // Alternatives stop at the first fit, joined keys at the first failure, so the
                // last verdict is the field's result.
                if (pf.orField ? verdict : !verdict) break;
            }
        }
        if (!orQuery && !verdict) return 0;
        if (orQuery && verdict) return 1;
    }
    return orQuery ? 0 : 1;
}

// Tells whether the plan can be run on words alone. An ALL query or an empty plan answers 0, as it
// has no word to test.
int32_t NTM_QUERY_PLAN_WORDS(const NTM_QUERY *q, const NTM_QUERY_PLAN &plan)
{
    if (!q || (q->flags & NTM_QUERY_F_ALL) || plan.fields.empty()) return 0;
    for (const NTM_QUERY_PLAN::Field &pf : plan.fields)
        if (!pf.words) return 0;
    return 1;
}

namespace {

// The range of one word test.
NTM_QUERY_WORD_RANGE rangeOf(const NTM_QUERY_PLAN::Word &w)
{
    constexpr int64_t least = INT64_MIN, most = INT64_MAX;
    const int64_t v = w.value1;
    switch (w.keyType) {
    case NTM_KEY_BETWEEN: return {v, w.value2, false};
    case NTM_KEY_OUTSIDE: return {v, w.value2, true};
    case NTM_KEY_EQUAL: return {v, v, false};
    case NTM_KEY_NOT_EQUAL: return {v, v, true};
    // LESS 5 becomes everything up to 4. At the least value v - 1 would overflow, so the range {1,
    // 0} is given, which holds no number.
    case NTM_KEY_LESS: return v == least ? NTM_QUERY_WORD_RANGE{1, 0, false} : NTM_QUERY_WORD_RANGE{least, v - 1, false};
    case NTM_KEY_GREATER: return v == most ? NTM_QUERY_WORD_RANGE{1, 0, false} : NTM_QUERY_WORD_RANGE{v + 1, most, false};
    case NTM_KEY_LESS_EQUAL: return {least, v, false};
    default: return {v, most, false};   // NTM_KEY_GREATER_EQUAL
    }
}

}  // namespace

// Turns each planned field into one range, in plan order, or returns 0 if some field has no such
// form; out may then be partly filled. How the fields combine is still up to the query's OR flag.
int32_t NTM_QUERY_PLAN_RANGES(const NTM_QUERY_PLAN &plan, NTM_QUERY_WORD_RANGE *out, size_t room)
{
    if (plan.fields.size() > room) return 0;
    for (size_t f = 0; f < plan.fields.size(); f++) {
        const NTM_QUERY_PLAN::Field &pf = plan.fields[f];
        // Alternatives form a union, which one range cannot express in general.
        if (!pf.words || (pf.orField && pf.keyCount > 1)) return 0;
        NTM_QUERY_WORD_RANGE r{INT64_MIN, INT64_MAX, false};
        for (uint16_t i = pf.firstKey; i < pf.firstKey + pf.keyCount; i++) {
            const NTM_QUERY_WORD_RANGE k = rangeOf(plan.words[i]);
            // A single key is taken as it is, so an OUTSIDE or NOT_EQUAL range survives; among
            // several keys such a range cannot be intersected and ends in 0.
            if (pf.keyCount == 1) {
                r = k;
                break;
            }
            if (k.outside) return 0;
            // Joined keys intersect: GREATER 10 with LESS_EQUAL 20 gives 11 to 20. Contradicting
            // keys, such as GREATER 20 with LESS 10, end as 21 to 9, a range no value meets.
            r.lo = std::max(r.lo, k.lo);
            r.hi = std::min(r.hi, k.hi);
        }
        out[f] = r;
    }
    return 1;
}

/* ---- text form ----------------------------------------------------------------------------- */

void NTM_QUERY_TO_STRING(const NTM_QUERY *q, NTM_CURS *c, uint8_t *out)
{
    if (!out || !c) return;
    // out is a length-prefixed string, so a zero first byte empties it; the same byte later tells
    // whether a separator is due.
    out[0] = 0;
    auto add = [out](const uint8_t *piece) { STR_ADD(out, piece); };
    auto addc = [&](const char *piece) {
        STR255 p;
        STR_C2P(piece, p);
        add(p);
    };
    auto addres = [&](int16_t item) {
        STR255 p;
        STR_COPY(p, GETRESSTR(NTM_QUERY_STR_LIST, item));
        add(p);
    };
    if (!q) {
        addres(NTM_QUERY_STR_NONE);
        return;
    }
    NTM_QUERY *qq = const_cast<NTM_QUERY *>(q);
    for (uint16_t i = 0; i < q->keyCount; i++) {
        const NTM_QUERY_KEY &k = keys(q)[i];
        const uint16_t t = k.keyType;
        if (t == NTM_KEY_NONE || t == NTM_KEY_EMPTY || t == NTM_KEY_FILLED) continue;
        const NTM_FIELD *f = NTM_DESC_FIELD_GET(&c->desc, k.fieldId);
        if (out[0]) addres((q->flags & NTM_QUERY_F_OR) ? NTM_QUERY_STR_OR : NTM_QUERY_STR_AND);
        if (f) add(f->name);
        STR255 v1, v2;
        NTM_CURS_FIELD_DATA_TO_STRING(c, k.fieldId, area(qq, 1) + k.valueOffset, v1);
        NTM_CURS_FIELD_DATA_TO_STRING(c, k.fieldId, area(qq, 2) + k.valueOffset, v2);
        switch (t) {
        case NTM_KEY_BETWEEN:
            addc(": \"");
            add(v1);
            addres(NTM_QUERY_STR_RANGE);
            add(v2);
            addc("\"");
            break;
        case NTM_KEY_OUTSIDE:
            addc(": < \"");
            add(v1);
            addres(NTM_QUERY_STR_OR);
            addc("\"> \"");
            add(v2);
            addc("\"");
            break;
        case NTM_KEY_EQUAL:
            addres(NTM_QUERY_STR_IS);
            add(v1);
            addc("\"");
            break;
        case NTM_KEY_BEGINS:
            addres(NTM_QUERY_STR_IS);
            add(v1);
            addc("**\"");
            break;
        case NTM_KEY_CONTAINS:
            addres(NTM_QUERY_STR_HAS);
            add(v1);
            addc("**\"");
            break;
        case NTM_KEY_ENDS:
            addres(NTM_QUERY_STR_HAS);
            add(v1);
            addc("\"");
            break;
        case NTM_KEY_NOT_CONTAINS:
            addc(" <> \"**");
            add(v1);
            addc("**\"");
            break;
        default: {
            const char *open = t == NTM_KEY_NOT_EQUAL       ? " <> \""
                               : t == NTM_KEY_LESS          ? " < \""
                               : t == NTM_KEY_GREATER       ? " > \""
                               : t == NTM_KEY_LESS_EQUAL    ? " <= \""
                               : t == NTM_KEY_GREATER_EQUAL ? " >= \""
                                                            : nullptr;
            if (!open) break;   // undefined key types add nothing
            addc(open);
            add(v1);
            addc("\"");
            break;
        }
        }
    }
    // Text gathered so far is dropped for an ALL query, and a query whose keys were all skipped
    // gets the same wording.
    if ((q->flags & NTM_QUERY_F_ALL) || !out[0]) {
        out[0] = 0;
        addres(NTM_QUERY_STR_ALL);
    }
}

/* ---- checking and byte order ------------------------------------------------------------------ */

int32_t NTM_QUERY_VALID(const NTM_QUERY *q, uint32_t size)
{
    // Checks a block by its sizes before its keys are read: the key loop runs only once keyCount
    // is known to lie within size bytes.
    const char *why = nullptr;
    if (!q || size < NTM_QUERY_HEADER_SIZE) {
        why = "shorter than its header";
    } else if (q->blockSize != size || blockBytes(q->keyCount, q->valueSize) != size) {
        why = "sizes disagree";
    } else {
        const NTM_QUERY_KEY *k = keys(q);
        for (uint16_t i = 0; i < q->keyCount && !why; i++) {
            // The larger of the two sizes counts, because the header id uses 4 bytes whatever its
            // key's size says.
            const uint32_t bytes = k[i].size > valueSize(k[i]) ? k[i].size : valueSize(k[i]);
            // Added in 64 bits so a huge offset cannot wrap. With valueSize 12, a 4-byte key at
            // offset 8 ends at 12 and passes; at offset 10 it ends at 14 and fails.
            const uint64_t end = uint64_t(k[i].valueOffset) + bytes;
            const bool slot = (k[i].flags & (uint32_t(NTM_QK_F_RELATED_ID) | NTM_FIELD_F_RELATION_ID)) != 0;
            // A key with an id slot also needs room before its value, or the slot would reach back
            // out of the area.
            if (end > q->valueSize || (slot && k[i].valueOffset < NTM_RELATION_ID_SIZE)) why = "key outside its values";
        }
    }
    if (!why) return 1;
    NTM_LOG_MESSAGE("Bad query block", why, size, -1, NTM_LOG_GENERAL, nullptr);
    return 0;
}

// Converting twice restores the bytes, so the same function serves both directions and also undoes
// a failed conversion.
static void swapHeader(NTM_QUERY *q)
{
    q->flags = CORE_BE(q->flags);
    q->blockSize = CORE_BE(q->blockSize);
    q->valueSize = CORE_BE(q->valueSize);
    q->limit = CORE_BE(q->limit);
    q->keyCount = CORE_BE(q->keyCount);
    q->reserved = CORE_BE(q->reserved);
}

static void swapKey(NTM_QUERY_KEY &k)
{
    k.type = CORE_BE(k.type);
    k.reserved = CORE_BE(k.reserved);
    k.valueOffset = CORE_BE(k.valueOffset);
    k.size = CORE_BE(k.size);
    k.flags = CORE_BE(k.flags);
    k.fieldId = CORE_BE(k.fieldId);
    k.keyType = CORE_BE(k.keyType);
    k.reserved2 = CORE_BE(k.reserved2);
}

// Both values of every key, converted as a field of the key's type. The
// id slot goes with a field's first key only (alternatives have none).
static void swapValues(NTM_QUERY *q, int32_t direction)
{
    NTM_QUERY_KEY *k = keys(q);
    for (uint16_t i = 0; i < q->keyCount; i++) {
        // A stand-alone field is built from the key so the record converter can be used, with the
        // key's value offset in place of the record offset.
        NTM_FIELD f{};
        f.type = k[i].type;
        f.size = k[i].size;
        f.fieldId = k[i].fieldId;
        f.offset = k[i].valueOffset;
        const bool firstOfField = _NTM_QUERY_GET_KEY(q, k[i].fieldId) == &k[i];
        if (firstOfField && (k[i].flags & (uint32_t(NTM_FIELD_F_RELATION_ID) | NTM_QK_F_RELATED_ID)))
            f.flags = NTM_FIELD_F_RELATION_ID;
        for (int a = 1; a <= 2; a++)
            _NTM_SWIXEL_FIELD_DATA(&f, area(q, a) + f.offset, 0, nullptr, area(q, a), direction);
    }
}

// Converts a block in place between big-endian and native order. A block refused on the way in is
// put back byte for byte; one refused on the way out has not been touched.
int32_t _NTM_SWIXEL_QUERY(NTM_QUERY *q, uint32_t size, int32_t direction)
{
    if (std::endian::native == std::endian::big) return NTM_QUERY_VALID(q, size);
    if (!q || size < NTM_QUERY_HEADER_SIZE) return NTM_QUERY_VALID(q, size);
    if (direction == NTM_SWIXEL_IN) {
        // Incoming, the header goes first because the key count and sizes are needed in native
        // order to find the rest.
        swapHeader(q);
        // Tested before any key is converted: a wrong keyCount would make the loop below write
        // past the block.
        if (q->blockSize != size || blockBytes(q->keyCount, q->valueSize) != size) {
            NTM_QUERY_VALID(q, size);   // logs
            swapHeader(q);
            return 0;
        }
        for (uint16_t i = 0; i < q->keyCount; i++) swapKey(keys(q)[i]);
        if (!NTM_QUERY_VALID(q, size)) {
            for (uint16_t i = 0; i < q->keyCount; i++) swapKey(keys(q)[i]);
            swapHeader(q);
            return 0;
        }
        swapValues(q, direction);
        return 1;
    }
    if (!NTM_QUERY_VALID(q, size)) return 0;
    // Outgoing runs in reverse: values need native keys, and keys need a native header for their
    // count, so the header is converted last.
    swapValues(q, direction);
    for (uint16_t i = 0; i < q->keyCount; i++) swapKey(keys(q)[i]);
    swapHeader(q);
    return 1;
}
