/*
 * itemfilt.h -- the display filters and sort keys of a project object's
 * visible item list.
 *
 * A link is visible when its thing has arrived and, unless the filters are
 * suspended, it passes every filter. One filter per item field:
 *   field             modes             passes when
 *   1  type           equal, range      the thing type is the value, or
 *                                       between the two (unsigned)
 *   2  name           equal, range,     the core's folded string compare
 *                     contains          (equal / between); contains: the
 *                                       text, case folded (empty: always)
 *   3  date           equal, range      the same day as the value, or
 *                                       between the two values' days
 *   21, 31 clip flag  equal             not a clip, or the flag's byte
 * Containment on a type or a date is refused when added. A filter added
 * for a field that has one replaces it (message 13 each time); field 0
 * suspends the filters and removing field 0 resumes them.
 *
 * Sort keys (fields 1, 2, 3, 5, 7, 8; one per field) apply in the order
 * they were first added; a key whose value cannot be read for one of two
 * items leaves the pair to the next key. The sort runs through the core's
 * QSORT with the swap through the process's spare link record.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct KELD_COM_PROJECT_OBJ;

// Filter modes.
enum : uint16_t {
    KELD_FILTER_RANGE = 1,
    KELD_FILTER_EQUAL = 4,
    KELD_FILTER_CONTAINS = 12,
};
// Field 0 of the filter calls: the suspension.
constexpr uint32_t KELD_FILTER_SUSPEND = 0;

// Values: field 1 a u32; field 2 a length-prefixed text; field 3 a CPT;
// fields 21 and 31 one byte.
struct KELD_COM_PROJECT_FILTER {
    uint32_t field;
    uint16_t mode;
    uint8_t value1[128];
    uint8_t value2[128];
};
struct KELD_COM_PROJECT_SORT_KEY {
    uint32_t field;
    uint8_t descending;
};

int32_t KELD_COM_PROJECT_FILTER_ADD(uint32_t id, uint32_t field, uint16_t mode, const void *value1,
                                    const void *value2);
int32_t KELD_COM_PROJECT_FILTER_REMOVE(uint32_t id, uint32_t field);
// Rebuilds the visible list from the bin's links (message 10); the sort
// is not applied again.
int32_t KELD_COM_PROJECT_FILTER_APPLY(uint32_t id);
int32_t KELD_COM_PROJECT_SORT_ADD(uint32_t id, uint32_t field, uint8_t descending);
int32_t KELD_COM_PROJECT_SORT_REMOVE(uint32_t id, uint32_t field, int32_t all);
// 0 when there is no key.
int32_t KELD_COM_PROJECT_SORT_APPLY(uint32_t id);
// A copy of the keys (MEM_DISPOSE_PTR), null without keys; count kept.
KELD_COM_PROJECT_SORT_KEY *KELD_COM_PROJECT_SORT_GET_LIST(uint32_t id, uint32_t *count);

// 1 when the link at index of the record list is to be visible.
int32_t _KELD_COM_PROJECT_FILTER_RECORD_FITS(KELD_COM_PROJECT_OBJ *p, uint32_t index);
// The QSORT callbacks over the visible list; data: the object.
int32_t _KELD_COM_PROJECT_SORT_COMPARE_HOOK(int32_t a, int32_t b, void *object);
void _KELD_COM_PROJECT_SORT_SWAP_HOOK(int32_t a, int32_t b, void *object);
// The keys' values of the visible items read ahead of a sort (the compare
// reads them there, the swap moves them with the records) and freed after;
// 0 when they cannot be held.
int32_t _KELD_COM_PROJECT_SORT_KEYS_READ(KELD_COM_PROJECT_OBJ *p);
void _KELD_COM_PROJECT_SORT_KEYS_FREE(KELD_COM_PROJECT_OBJ *p);
// Frees the object's filters and keys (close).
void _KELD_COM_PROJECT_FILTERS_DISPOSE(KELD_COM_PROJECT_OBJ *p);
