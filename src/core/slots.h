/*
 * slots.h -- CPS time slots: when something recurring may happen.
 *
 * CPS, 1364 bytes, big-endian when stored or sent:
 *   OFFSET SIZE DESCRIPTION
 *   0      8    start CPT; day -1: no start
 *   8      8    end CPT; day 2147483647: open end
 *   16     4    exceptions (CPS_EXC_*): days to leave out
 *   20     1344 seven day entries, Sunday first, each 24 ranges of two
 *               SMPTERec (start, end) = 8 bytes
 * A range whose start or end word is all ones is empty. A range whose end
 * is not later than its start runs past midnight into the next day when a
 * slot is expanded (the tests of one time never see that part).
 *
 * Expansion items (CPS_ITEM, 32 bytes) go into a growable array (MEM_DB).
 *
 * Threading: main thread (the holiday tests use the calendar).
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cpt.h"

enum : uint32_t {
    CPS_EXC_GOOD_FRIDAY = 1,
    CPS_EXC_EASTER = 2,     // Sunday and Monday
    CPS_EXC_WHITSUN = 4,    // Sunday and Monday
    CPS_EXC_CHRISTMAS = 8,  // 25 and 26 December
    CPS_EXC_NEW_YEAR = 16,
    CPS_EXC_FULL_MOON = 32, // mean full-moon days
};

enum : uint32_t {
    CPS_LIST_F_COUNT_ONLY = 1,
    CPS_LIST_F_CLIP = 2,  // clip items to the slot's start and end
};

struct CPS_RANGE {
    SMPTERec start, end;
};

struct CPS {
    CPT start;
    CPT end;
    uint32_t exceptions;
    CPS_RANGE days[7][24];
};
static_assert(sizeof(CPS) == 1364 && offsetof(CPS, exceptions) == 16 && offsetof(CPS, days) == 20);

struct CPS_ITEM {
    CPT start;
    CPT end;
    CPD duration;
};
static_assert(sizeof(CPS_ITEM) == 32);

// No start, open end, no exceptions; every day one range over the whole day.
void CPS_INIT(CPS *s);
int32_t CPS_COMPARE(const CPS *a, const CPS *b);
// 1 + weekday * 24 + range of the first range holding t (weekday 0 Sunday);
// 0 when none does or t lies outside the slot.
int32_t CPS_CPT_IN_SLOT(const CPT *t, const CPS *s);
// -1 before the start, 1 after the end, 0 in a range of its weekday, 2 else.
int32_t CPS_CPT_FITS(const CPT *t, const CPS *s);
// Expands the slot into the intervals it covers. list: address of the
// array variable (null with CPS_LIST_F_COUNT_ONLY). 1; 0 for missing
// arguments, a slot without a start or with an open end, a start not
// before the end, or no memory (the list is then released).
int32_t CPS_TO_ITEM_LIST(const CPS *s, CPS_ITEM **list, uint32_t *count, uint32_t flags);
void CPS_TO_STRING(const CPS *s, uint8_t *text);
// Host <-> big-endian: the day numbers and the exceptions word (the rest
// is bytes). Its own inverse.
void CPS_SWIXEL(CPS *s);
