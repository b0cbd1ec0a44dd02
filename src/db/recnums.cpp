/*
 * recnums.cpp -- union, intersection and subtraction of record-number
 * sets as linear merges (see recnums.h).
 */
#include "db/recnums.h"

#include <algorithm>

#include "core/memory.h"
#include "db/record.h"

int32_t _NTM_RECNUMS_UNION(uint32_t **set, uint32_t *count, const uint32_t *a, uint32_t m)
{
    if (!set || !count) return 0;
    if (!m || !a) return 1;
    const uint32_t n = *set ? *count : 0;
    const uint64_t room = uint64_t(n) + m;
    if (room * 4 > UINT32_MAX) return 0;
    auto *out = static_cast<uint32_t *>(MEM_NEW_PTR(uint32_t(room * 4), MEM_F_ALLOC));
    if (!out) return 0;
    const uint32_t *s = *set;
    uint32_t i = 0, j = 0, k = 0;
    while (i < n && j < m) {
        const uint32_t x = s[i], y = a[j];
        if (x < y) {
            out[k++] = x;
            i++;
        } else if (y < x) {
            out[k++] = y;
            j++;
        } else {
            out[k++] = x;
            i++;
            j++;
        }
    }
    while (i < n) out[k++] = s[i++];
    while (j < m) out[k++] = a[j++];
    if (k == n && *set) {   // nothing new: the set keeps its block
        MEM_DISPOSE_PTR(&out);
        return 1;
    }
    MEM_DISPOSE_PTR(set);
    *set = out;
    *count = k;
    return 1;
}

int32_t _NTM_RECNUMS_INTERSECT(uint32_t **set, uint32_t *count, const uint32_t *a, uint32_t m)
{
    if (!set || !count) return 0;
    if (!*set || !*count) return 1;
    if (!m || !a) {
        MEM_DISPOSE_PTR(set);
        *count = 0;
        return 1;
    }
    uint32_t *s = *set;
    const uint32_t n = *count;
    uint32_t i = 0, j = 0, k = 0;
    while (i < n && j < m) {
        if (s[i] < a[j]) {
            i++;
        } else if (a[j] < s[i]) {
            j++;
        } else {
            s[k++] = s[i];
            i++;
            j++;
        }
    }
    *count = k;
    if (!k) MEM_DISPOSE_PTR(set);
    return 1;
}

int32_t _NTM_RECNUMS_SUBSTRACT(uint32_t **set, uint32_t *count, const uint32_t *a, uint32_t m)
{
    if (!set || !count) return 0;
    if (!*set || !*count) return 1;
    uint32_t *s = *set;
    const uint32_t n = *count;
    uint32_t i = 0, j = 0, k = 0;
    while (i < n) {
        const uint32_t x = s[i];
        while (j < m && a[j] < x) j++;
        if (x != NTM_NONE && !(j < m && a[j] == x)) s[k++] = x;
        i++;
    }
    *count = k;
    if (!k) MEM_DISPOSE_PTR(set);
    return 1;
}

int32_t _NTM_RECNUMS_COMPARE(int32_t i, int32_t j, void *array)
{
    const auto *v = static_cast<const uint32_t *>(array);
    return v[i] < v[j] ? -1 : v[i] > v[j] ? 1 : 0;
}

void _NTM_RECNUMS_SWAP(int32_t i, int32_t j, void *array)
{
    auto *v = static_cast<uint32_t *>(array);
    std::swap(v[i], v[j]);
}

int32_t _NTM_RECNUMS_COMPARE_EX(const void *a, const void *b, uint32_t, uint32_t)
{
    const uint32_t x = NTM_GET<uint32_t>(a), y = NTM_GET<uint32_t>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

uint32_t _NTM_RECNUMS_SORT(uint32_t *array, uint32_t count)
{
    if (!array || count < 2) return array ? count : 0;
    // An index's walk is mostly in order already.
    if (std::adjacent_find(array, array + count, [](uint32_t a, uint32_t b) { return a >= b; }) == array + count)
        return count;
    std::sort(array, array + count);
    return uint32_t(std::unique(array, array + count) - array);
}
