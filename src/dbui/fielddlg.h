/*
 * fielddlg.h -- the small dialogs that edit one field value: the access
 * rights of a type-21 field (dialog 9205, a check box per right) and the
 * synchronisation link of a type-25 field (dialog 9213, its three words in
 * hexadecimal, of which the record id is shown but never changed).
 *
 * Modal; main thread only.
 */
#pragma once
#include <cstdint>

#include "dbui/recview.h"

struct CPWIND;
struct CPELEMENT;

constexpr int16_t NTM_UI_ACCESS_DLOG = 9205;
constexpr int16_t NTM_UI_SYNCHRO_DLOG = 9213;
// Titles of the frames and fields in the record strings (NTM_UI_STR_LIST).
enum : int16_t {
    NTM_UI_STR_SELECT_FRAME = 3,      // before the table's name
    NTM_UI_STR_SYNCHRO_FRAME = 16,
    NTM_UI_STR_SYNCHRO_RECORD = 17,   // 18 the destination, 19 the third word
    NTM_UI_STR_ACCESS_FRAME = 20,
};

// The three words of a type-25 field.
struct NTM_SYNCHRO {
    uint32_t recordId;
    uint32_t destinationId;
    uint32_t third;
};
static_assert(sizeof(NTM_SYNCHRO) == 12);

// 1 on OK, the mask then exactly the rights checked; 0 on Cancel.
int32_t NTM_UI_ACCESS_EDIT(uint32_t *mask);
// 1 on OK with the destination id and the third word as entered; 0 on
// Cancel. The record id stays as it was.
int32_t _NTM_UI_SYNCHRO_EDIT(NTM_SYNCHRO *link);

uint32_t _NTM_UI_ACCESS_EDIT_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                  uintptr_t b, void *user);
uint32_t _NTM_UI_SYNCHRO_EDIT_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                   uintptr_t b, void *user);
