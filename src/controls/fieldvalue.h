/*
 * fieldvalue.h -- the value side of the typed text field (N_TN, see
 * textfield.h): key filters, text forms, text-to-value conversion,
 * clamping, stepping, time-code digit editing and the context menus of
 * the time-code and date kinds.
 *
 * Text forms by kind:
 *   3 integer      "-6" (a space and the unit when one is set)
 *   4 decimal      "2.5", "3.0", "1.00" (two decimals, truncated)
 *   5 time code    "HH:MM:SS:FF", "--:--:--:--" for no time
 *   6 hexadecimal  "ab" (maximum 255), "00AB" (65535), "000000AB"
 *   7 time code    "HH:MM:SS", "--:--:--"; read back with frame 00
 *   8 date         the short date, a space and the abbreviated day name
 *
 * Only N_TN_SETTEXT (a = 0), the step calls and _N_TN_TEXTTOVAL (a = 1)
 * report value changes; the setters report nothing of their own.
 *
 * Time-code digit slots: 0 hour tens .. 7 frame units, 8 leave the field.
 * Date steps: 1 day, 7 week, 2.0 one calendar month, 365.0 one calendar
 * year; any other step is a number of days.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "controls/textfield.h"

// Key filters: 0 accepts the (possibly rewritten) key, 1 refuses it.
uint32_t N_TN_ASCII_FILTER(uint16_t *key, N_TN *tn);
uint32_t N_TN_NUM_FILTER(uint16_t *key, N_TN *tn);
uint32_t N_TN_FLOAT_FILTER(uint16_t *key, N_TN *tn);
uint32_t N_TN_SMPTE_FILTER(uint16_t *key, N_TN *tn);
uint32_t N_TN_HEX_FILTER(uint16_t *key, N_TN *tn);
uint32_t N_TN_DATE_FILTER(uint16_t *key, N_TN *tn);
uint32_t N_TN_PW_FILTER(uint16_t *key, N_TN *tn);
// The filter of a kind.
N_TN_KEYFILTER _N_TN_FILTER_OF(uint16_t kind);

// Conversions.
void _N_TN_VALTOTEXT(N_TN *tn);
void _N_TN_TEXTTOVAL(N_TN *tn);

// Values.
void N_TN_SETVAL(N_TN *tn, double value);
void N_TN_SETVALHEX(N_TN *tn, uint32_t value);
void N_TN_SETVALSMPTE(N_TN *tn, uint32_t timeCode);
void N_TN_SETVALGDN(N_TN *tn, int32_t day);
void N_TN_SETVALDATEMAC(N_TN *tn, uint32_t seconds);
uint32_t N_TN_GETVALDATEMAC(N_TN *tn);
void N_TN_SETMIN(N_TN *tn, double minimum);
void N_TN_SETMAX(N_TN *tn, double maximum);
// One step; whether a further step is possible.
int32_t N_TN_INCREMENT(N_TN *tn);
int32_t N_TN_DECREMENT(N_TN *tn);

// Time-code digits (kinds 5 and 7).
uint16_t _N_TN_SLOT(const N_TN *tn);
void _N_TN_SET_SLOT(N_TN *tn, uint16_t slot);
void _N_TN_SELECT_SLOT(N_TN *tn);
// The digit cell under a local point, -1 for none.
int32_t _N_TN_DIGIT_AT(const N_TN *tn, CP_POINT pt);
// Selects the digit under the point and makes it the slot; a point on no
// digit takes the last digit (orNone 0) or re-selects the slot (orNone 1).
void _N_TN_SELECT_DIGIT_AT(N_TN *tn, CP_POINT pt, int32_t keepSlot);
// The digit step of the slot; reports a value change.
void _N_TN_DIGIT_STEP(N_TN *tn, int32_t up);
// The key routing of the time-code kinds (Tab, arrows, backspace).
uint32_t _N_TN_DIGIT_KEY(N_TN *tn, uint16_t *key);
// After a typed digit: the next slot, or the focus moves on.
void _N_TN_DIGIT_TYPED(N_TN *tn);

// Context menus of kinds 5 (2012) and 8 (2009 with the step submenu 208).
uint32_t _N_TN_CTXM_SETUP(N_TN *tn, void *menu);
uint32_t _N_TN_CTXM_CHOICE(N_TN *tn, int16_t item, int16_t menuID);

// The day of a date-menu item relative to today or to the field's day (0
// for items that name no day).
int32_t _N_TN_DATE_ITEM_DAY(const N_TN *tn, int16_t item);
