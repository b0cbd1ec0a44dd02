/*
 * recnums.h -- record-number sets: sorted arrays of u32 record numbers
 * (ascending as unsigned numbers, no repeats) held in a pointer block with
 * a separate count. NTM_NONE (0xFFFFFFFF) means no record.
 *
 * The operations change the caller's set in place: its block may be
 * replaced, shrunk or freed (a set of count 0 may have no block). The
 * other array is only read. All three walk both arrays once.
 *
 * Main thread only (no state of their own).
 */
#pragma once
#include <cstdint>

// set := set U a; 1, or 0 (set unchanged) when memory fails.
int32_t _NTM_RECNUMS_UNION(uint32_t **set, uint32_t *count, const uint32_t *a, uint32_t m);
// set := set n a; 1. An empty set stays as it is; an empty a empties it.
int32_t _NTM_RECNUMS_INTERSECT(uint32_t **set, uint32_t *count, const uint32_t *a, uint32_t m);
// set := set - a, NTM_NONE entries dropped; 1.
int32_t _NTM_RECNUMS_SUBSTRACT(uint32_t **set, uint32_t *count, const uint32_t *a, uint32_t m);

// For QSORT over a u32 array: compare (-1, 0, 1 unsigned) and swap.
int32_t _NTM_RECNUMS_COMPARE(int32_t i, int32_t j, void *array);
void _NTM_RECNUMS_SWAP(int32_t i, int32_t j, void *array);
// For BSEARCH_EXEXTENDED: two u32 values at a and b.
int32_t _NTM_RECNUMS_COMPARE_EX(const void *a, const void *b, uint32_t, uint32_t);
// Sorts count numbers ascending and drops repeats; the new count.
uint32_t _NTM_RECNUMS_SORT(uint32_t *array, uint32_t count);
