/*
 * dialler.h -- the number list of a dialler window.
 *
 * A dialler is any window of class 'DAIL' whose user data is a DAILR.
 * The window itself (layout, dialling) belongs to whoever opens it; this
 * side only fills its list: one entry per number, labelled.
 */
#pragma once
#include <cstdint>

#include "db/cursor.h"

struct N_RV;

constexpr uint32_t DAILR_CLASS = 0x4441494C;   // 'DAIL'

struct DAILR_ENTRY {
    uint8_t number[16];   // length-prefixed, at most 15 characters
    uint8_t label[64];    // length-prefixed, at most 63 characters
};
static_assert(sizeof(DAILR_ENTRY) == 80);

struct DAILR {
    uint32_t listShown;      // non-zero when the list view exists
    N_RV *list;              // the view showing the entries
    DAILR_ENTRY *entries;    // pointer block, `count` entries
    uint16_t count;
};

// The record of the first dialler window in the window list, or null.
DAILR *DAILR_FIND(void);
// Empties the list; nothing for null.
void DAILR_CLEAR_NUMBERS(DAILR *d);
// Appends a number (cut to 15 characters) labelled `label`; 0 without
// change for a null dialler, a missing or empty number, or no memory.
int32_t DAILR_ADD_NUMBER(DAILR *d, const uint8_t *label, const uint8_t *number);
// Fills the open dialler, if any, from record `index` of list `sel`: every
// filled field after the header flagged NTM_FIELD_F_DIALLER, in descriptor
// order. An index past the list only empties it.
void NTM_DIALLER_FILL(NTM_CURS *c, int32_t sel, uint32_t index);
