/*
 * compare.h -- one comparison of field values for sorting cursors, matching
 * query keys, ordering and searching index blocks and ordering modify jobs.
 *
 * A member compares a first value with a second one of the same field type
 * under a key type and answers 1 when the first is greater, -1 when it is
 * smaller, 0 when equal or matching. In query matching the first value is
 * the record's field and the second the query's; in index search the first
 * is the searched value and the second the index entry.
 *
 * Texts (types 8-12) ignore case unless the field has NTM_FIELD_F_CASE:
 * 'a'-'z' and every byte from 192 up are compared with bit 0x20 cleared
 * (Windows-1252). A length byte beyond its field is read as the field's
 * capacity. Key types of texts: 11 prefix, 12 and 13 contained text,
 * 14 suffix (an empty key matches every value, an empty value only an
 * empty key), 19 length first, any other the whole text.
 *
 * Span fields (type 24) against a time point: key 4 and 5 answer 0 when the
 * point lies in the span, -1 otherwise (so a query's key 4 selects the spans
 * that contain it and key 5 those that do not); key 6 and 7 compare the point
 * with the span's start or end; other keys compare two spans.
 *
 * Index entries: the key bytes followed by the u32 record number, sorted by
 * value and then by record number; gSEARCH_RECNUM is the number sought.
 */
#pragma once
#include <cstdint>

#include "db/record.h"

// Key types of queries and of the comparison.
enum : uint16_t {
    NTM_KEY_NONE = 0,           // a query key not in use
    NTM_KEY_BETWEEN = 1,
    NTM_KEY_OUTSIDE = 2,
    NTM_KEY_EQUAL = 4,
    NTM_KEY_NOT_EQUAL = 5,
    NTM_KEY_LESS = 6,
    NTM_KEY_GREATER = 7,
    NTM_KEY_LESS_EQUAL = 8,
    NTM_KEY_GREATER_EQUAL = 9,
    NTM_KEY_BEGINS = 11,
    NTM_KEY_CONTAINS = 12,
    NTM_KEY_NOT_CONTAINS = 13,
    NTM_KEY_ENDS = 14,
    NTM_KEY_EMPTY = 16,
    NTM_KEY_FILLED = 17,
    NTM_KEY_SORT = 18,          // sorting
    NTM_KEY_SORT_LENGTH = 19,   // sorting a NTM_FIELD_F_LENGTH_FIRST field
};

struct NTM_COMPARE_CTX {
    uint16_t type;
    uint16_t keyType;
    uint32_t elementSize;
    uint32_t offset2;       // of the second value in its element
    uint32_t size;          // the field's size
    uint32_t offset1;
    uint32_t fieldId;       // 0 without a field descriptor
    uint32_t fieldFlags;    // 0 without a field descriptor
};

// (first value, base of the second value, context, offset of the second in its base)
typedef int32_t (*NTM_COMPARE_PROC)(const uint8_t *first, const uint8_t *secondBase, const NTM_COMPARE_CTX *ctx,
                                    uint32_t offset);

extern uint32_t gSEARCH_RECNUM;

int32_t _NTM_COMPARE(uint16_t type, const void *base1, uint32_t offset1, const void *base2, uint32_t offset2,
                     uint32_t size, uint16_t keyType, const NTM_FIELD *field);

// Bisection of `count` entries (0: the array block's size / elementSize),
// whose field lies at fieldOffset, for the key at keyBase + keyOffset.
// Texts ignore case here. Result as _NTM_BSEARCH_EXEXTENDED; an unlisted
// type gives 0 with index 0.
int32_t _NTM_BS(uint16_t type, int32_t *index, const void *array, uint32_t elementSize, uint32_t fieldOffset,
                const void *keyBase, uint32_t size, uint32_t keyOffset, uint16_t keyType, const NTM_FIELD *field,
                int32_t count);
// From *index to count - 1: 1 with *index on the entry of equal value whose
// record number is gSEARCH_RECNUM; else *index is the insertion point and
// the result 1 when an entry of equal value was met, 0 otherwise.
int32_t _NTM_BSEARCH_EXEXTENDED(const void *key, int32_t *index, const void *array, uint32_t elementSize,
                                NTM_COMPARE_PROC compare, NTM_COMPARE_CTX *ctx, uint32_t offset, int32_t count);

// Sorting a cursor's records (QSORT callbacks; data is an NTM_SORT_CTX).
struct NTM_SORT_CTX {
    uint8_t *temp;                 // one record
    uint8_t *records;
    uint32_t recordSize;
    uint32_t count;
    const NTM_SORT_KEY *keys;
    uint16_t keyCount;
    const NTM_DESC *desc;          // the cursor's descriptor
};
int32_t _NTM_SORT_IT(int32_t i, int32_t j, void *sortCtx);
// The same order for two records anywhere (the context's keys and descriptor).
int32_t _NTM_SORT_RECORDS(const uint8_t *ri, const uint8_t *rj, const NTM_SORT_CTX *s);
void _NTM_SWAP_IT(int32_t i, int32_t j, void *sortCtx);

// Ordering a modify job's records by id (data is an NTM_REC_CTX).
struct NTM_REC_CTX {
    uint8_t *temp;
    uint8_t *records;
    uint32_t recordSize;
};
int32_t _NTM_REC_COMPARE(int32_t i, int32_t j, void *recCtx);
void _NTM_REC_SWAP(int32_t i, int32_t j, void *recCtx);
