/*
 * query.h -- NTM_QUERY: which records of one table a cursor wants. One
 * contiguous block without pointers, copied whole, stored in cursors and
 * jobs and sent unchanged over the wire.
 *
 * Block, n keys, value areas of V bytes, 20 + 24n + 2V bytes in all:
 *   OFFSET        SIZE  DESCRIPTION
 *   0             4     flags (NTM_QUERY_F_*)
 *   4             4     block size
 *   8             4     V, the size of each value area
 *   12            4     result limit; 0 none
 *   16            2     n, the key count
 *   18            2     reserved, 0
 *   20            24n   keys (NTM_QUERY_KEY); key i < field count is field i
 *   20+24n        V     value area 1: the descriptor's record layout
 *   20+24n+V      V     value area 2: the upper bounds
 * A key's values lie at its value offset in each area: the field's size,
 * except the header 'NULL', whose value is the 4-byte record id. Added
 * alternative keys follow the field keys and own space at the end of each
 * area. In memory the numbers are native; _NTM_SWIXEL_QUERY converts the
 * header, the keys and both values of every key.
 *
 * A block from outside (a message, a file) is checked by NTM_QUERY_VALID
 * before anything reads it.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "db/compare.h"
#include "db/cursor.h"
#include "db/record.h"

enum : uint32_t {
    NTM_QUERY_F_RAW = 0x1,            // from a raw-layout descriptor: relations not resolved
    NTM_QUERY_F_ONE = 0x2,            // exactly one key in use
    NTM_QUERY_F_ALL = 0x4,            // no key in use: every record fits
    NTM_QUERY_F_MANY = 0x8,           // two or more keys in use
    NTM_QUERY_F_OR = 0x10,            // fields joined by OR
    NTM_QUERY_F_DELETE = 0x20,        // delete the matching records
    NTM_QUERY_F_REFINE = 0x40,        // filter the record list in memory
    NTM_QUERY_F_ALTERNATIVES = 0x100,
    NTM_QUERY_F_SPOOL = 0x200,
    NTM_QUERY_F_ANY_BASE = 0x400,
};

// Key flags, ORed onto the field's own flags in a key.
enum : uint32_t {
    NTM_QK_F_OR = 0x10000000,         // the field fits when any of its keys fits
    NTM_QK_F_NO_INDEX = 0x8000000,
    NTM_QK_F_INDEXED = 0x4000000,     // answered by an index: matching skips it
    NTM_QK_F_RELATED_ID = 0x400000,   // the value is the related record's id, in the slot before the field
};

struct NTM_QUERY {
    uint32_t flags;
    uint32_t blockSize;
    uint32_t valueSize;
    uint32_t limit;
    uint16_t keyCount;
    uint16_t reserved;
};
static_assert(sizeof(NTM_QUERY) == 20);

struct NTM_QUERY_KEY {
    uint16_t type;          // the field's type
    uint16_t reserved;
    uint32_t valueOffset;   // in each value area
    uint32_t size;          // the field's size
    uint32_t flags;         // the field's flags | NTM_QK_F_*
    uint32_t fieldId;
    uint16_t keyType;       // NTM_KEY_*; 0 not in use
    uint16_t reserved2;
};
static_assert(sizeof(NTM_QUERY_KEY) == 24 && offsetof(NTM_QUERY_KEY, keyType) == 20);

// A key a record's test decides on: in use and not answered by an index.
inline bool NTM_QUERY_KEY_TESTS(const NTM_QUERY_KEY &k)
{
    return k.keyType != NTM_KEY_NONE && !(k.flags & NTM_QK_F_INDEXED);
}

constexpr uint32_t NTM_QUERY_HEADER_SIZE = sizeof(NTM_QUERY);

// String list of the query's text form.
constexpr int16_t NTM_QUERY_STR_LIST = 9205;
enum : int16_t {
    NTM_QUERY_STR_NONE = 1,
    NTM_QUERY_STR_OR = 2,
    NTM_QUERY_STR_AND = 3,
    NTM_QUERY_STR_RANGE = 4,
    NTM_QUERY_STR_ALL = 5,
    NTM_QUERY_STR_IS = 13,       // equal, begins with
    NTM_QUERY_STR_HAS = 14,      // contains, ends with
};

NTM_QUERY *NTM_QUERY_NEW(const NTM_DESC *d);
NTM_QUERY *NTM_QUERY_CLONE(const NTM_QUERY *q);
void NTM_QUERY_DISPOSE(NTM_QUERY **q);
// 1, with flags ONE, ALL or MANY set; 0 (with a beep) for a null query or
// a key whose field d lacks; 0 (logged) when a key does not fit its field.
int32_t NTM_QUERY_CHECK(const NTM_DESC *d, NTM_QUERY *q);
// 1 when every key has the type and size of its field in d and that field
// holds the bytes its values are read at; else 0, logged with the field id.
// A block from outside is checked with this against the layout its records
// are matched in before anything compares with it.
int32_t NTM_QUERY_KEYS_FIT(const NTM_DESC *d, const NTM_QUERY *q);
void NTM_QUERY_CLEAR(NTM_QUERY *q);

NTM_QUERY_KEY *_NTM_QUERY_GET_KEY(NTM_QUERY *q, uint32_t fieldId);
NTM_QUERY_KEY *_NTM_QUERY_GET_Nth_KEY(NTM_QUERY *q, uint32_t index);   // no bounds test
int32_t NTM_QUERY_SET_KEY_TYPE(NTM_QUERY *q, uint32_t fieldId, uint16_t keyType);
uint16_t NTM_QUERY_GET_KEY_TYPE(NTM_QUERY *q, uint32_t fieldId);
int32_t NTM_QUERY_SET_KEY_VALUE_EXT(NTM_QUERY *q, uint32_t fieldId, uint16_t keyType, const void *value1,
                                    const void *value2, uint32_t keyFlags);
int32_t NTM_QUERY_SET_KEY_VALUE(NTM_QUERY *q, uint32_t fieldId, uint16_t keyType, const void *value1,
                                const void *value2);
// Appends an alternative key for the field; the block is replaced. 0 (the
// old block kept) when the field has no key or memory runs out.
int32_t NTM_QUERY_ADD_KEY_VALUE_EXT(NTM_QUERY **q, uint32_t fieldId, uint16_t keyType, const void *value1,
                                    const void *value2, uint32_t keyFlags);
int32_t NTM_QUERY_ADD_KEY_VALUE(NTM_QUERY **q, uint32_t fieldId, uint16_t keyType, const void *value1,
                                const void *value2, int32_t orSwitch);
int32_t NTM_QUERY_GET_KEY_VALUE(NTM_QUERY *q, uint32_t fieldId, void *value1, void *value2);
int32_t NTM_QUERY_GET_KEY_VALUE_BASE(NTM_QUERY *q, uint32_t fieldId, uint8_t **value1, uint8_t **value2);
int32_t NTM_QUERY_GET_KEY_VALUE_BASE_BY_QK(NTM_QUERY *q, NTM_QUERY_KEY *key, uint8_t **value1, uint8_t **value2);

NTM_QUERY *NTM_QUERY_BY_FIELD(const NTM_DESC *d, uint32_t fieldId, const void *value);
NTM_QUERY *NTM_QUERY_BY_RECID(const NTM_DESC *d, uint32_t recordId);

// 1 when the record (in d's layout) fits.
int32_t NTM_QUERY_RECORD_FITS(const NTM_QUERY *q, const NTM_DESC *d, const void *record);
// The keys a record's test decides on, found once for many records: each
// field a key names, at its first key (whose flags say how the field's
// keys join), with its field in the record's layout and its keys that test
// (in use, not answered by an index). A field with none is left out: a
// query has a slot for every field of its table and tests a few.
struct NTM_QUERY_PLAN {
    struct Field {
        const NTM_FIELD *field;
        bool orField;
        uint16_t firstKey, keyCount;   // into keys
        // A field of one 32-bit number whose keys all compare it: tested from
        // the words below, without the comparison members.
        bool words;
        bool isSigned;
    };
    // A comparison of a number field with the key's values, taken out of the
    // query once (the same index as in keys).
    struct Word {
        uint16_t keyType;
        int64_t value1, value2;
    };
    std::vector<Field> fields;
    std::vector<uint16_t> keys;   // key indexes of the query, field by field
    std::vector<Word> words;      // along keys, for the fields with words set
    const NTM_DESC *desc = nullptr;   // the layout it was made for
    bool fillFlags = false;           // whether that layout keeps fill flags
};
void NTM_QUERY_PLAN_MAKE(const NTM_QUERY *q, const NTM_DESC *d, NTM_QUERY_PLAN *out);
// NTM_QUERY_RECORD_FITS with the plan made for q and d.
int32_t NTM_QUERY_RECORD_FITS_PLANNED(const NTM_QUERY *q, const NTM_DESC *d, const void *record,
                                      const NTM_QUERY_PLAN &plan);
// 1 when q tests fields, each of them from its words alone (a number
// compared with the keys' values): NTM_QUERY_WORDS_FIT can test it.
int32_t NTM_QUERY_PLAN_WORDS(const NTM_QUERY *q, const NTM_QUERY_PLAN &plan);

// The word tests below run once a record in a scan: inline, so that the
// scan's loop makes no call for a record that does not fit.

// The number at p as the field's comparison members read it.
inline int64_t NTM_QUERY_WORD_AT(const uint8_t *p, bool isSigned)
{
    const uint32_t w = NTM_GET<uint32_t>(p);
    return isSigned ? int64_t(int32_t(w)) : int64_t(w);
}

// A key taken out as a word: the same answer as the key's comparison.
inline bool NTM_QUERY_WORD_FITS(const NTM_QUERY_PLAN::Word &w, int64_t v)
{
    switch (w.keyType) {
    case NTM_KEY_BETWEEN: return v >= w.value1 && v <= w.value2;
    case NTM_KEY_OUTSIDE: return v < w.value1 || v > w.value2;
    case NTM_KEY_EQUAL: return v == w.value1;
    case NTM_KEY_NOT_EQUAL: return v != w.value1;
    case NTM_KEY_LESS: return v < w.value1;
    case NTM_KEY_GREATER: return v > w.value1;
    case NTM_KEY_LESS_EQUAL: return v <= w.value1;
    default: return v >= w.value1;   // NTM_KEY_GREATER_EQUAL
    }
}

// The verdict of a field's word tests on its number v.
inline int32_t NTM_QUERY_FIELD_WORDS_FIT(const NTM_QUERY_PLAN &plan, const NTM_QUERY_PLAN::Field &pf, int64_t v)
{
    int32_t verdict = 1;
    for (uint16_t i = pf.firstKey; i < pf.firstKey + pf.keyCount; i++) {
        verdict = NTM_QUERY_WORD_FITS(plan.words[i], v);
        if (pf.orField ? verdict : !verdict) break;
    }
    return verdict;
}

// NTM_QUERY_RECORD_FITS_PLANNED for such a plan, the field of
// plan.fields[i] read at fields[i] instead of in a record.
inline int32_t NTM_QUERY_WORDS_FIT(const NTM_QUERY *q, const NTM_QUERY_PLAN &plan, const uint8_t *const *fields)
{
    const bool orQuery = (q->flags & NTM_QUERY_F_OR) != 0;
    for (size_t f = 0; f < plan.fields.size(); f++) {
        const NTM_QUERY_PLAN::Field &pf = plan.fields[f];
        const int32_t verdict = NTM_QUERY_FIELD_WORDS_FIT(plan, pf, NTM_QUERY_WORD_AT(fields[f], pf.isSigned));
        if (!orQuery && !verdict) return 0;
        if (orQuery && verdict) return 1;
    }
    return orQuery ? 0 : 1;
}

// A field's word tests as one range of its number: the field fits when
// its number lies in lo .. hi (none when lo > hi), or, with outside set,
// when it does not. A scan tests a record with a compare or two a field.
struct NTM_QUERY_WORD_RANGE {
    int64_t lo, hi;
    bool outside;
};
// The ranges of a words plan (NTM_QUERY_PLAN_WORDS), one a field of the
// plan in its order, into out (room for `room`): each field's keys joined
// into one (a key alone, or keys all of whose ranges hold at once). 0 when
// a field's keys do not come to one range (keys joined by OR, or an
// "outside" key beside others) or more fields than room.
int32_t NTM_QUERY_PLAN_RANGES(const NTM_QUERY_PLAN &plan, NTM_QUERY_WORD_RANGE *out, size_t room);

inline bool NTM_QUERY_RANGE_FITS(const NTM_QUERY_WORD_RANGE &r, int64_t v) { return (v >= r.lo && v <= r.hi) != r.outside; }

// The text form, at most 255 characters; nothing without out or a cursor.
void NTM_QUERY_TO_STRING(const NTM_QUERY *q, NTM_CURS *c, uint8_t *out);

// A native block of `size` bytes is whole: its sizes agree and every key's
// values (and id slot) lie inside the value areas. 0 otherwise, logged.
int32_t NTM_QUERY_VALID(const NTM_QUERY *q, uint32_t size);
// In place. Coming in, the block is checked first: 0 (nothing read past
// the header) when it is not whole. 1 otherwise.
int32_t _NTM_SWIXEL_QUERY(NTM_QUERY *q, uint32_t size, int32_t direction);
