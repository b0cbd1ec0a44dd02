/*
 * datetext.h -- dates, time stamps and durations as text; typed dates and
 * mail-style (RFC 822) dates read back.
 *
 * Texts are length-prefixed, Windows Latin 1. Words that are the
 * application's come from string list 2051 (DT_STR_LIST):
 *   2-8    mail-style day names, Sunday first ("Sun, ")
 *   9-20   mail-style month names, January first ("Jan ")
 *   21     the text after the time in styles 2 and 4
 *   22-28  day names of the style-4 date, Sunday first
 *   69-71  the day, month and year placeholders of the date template
 *   73, 74 the word after a day count: one day, several days
 * Month and day names elsewhere, the separator and the date order are the
 * local conventions of calendar.h.
 *
 * Styles of DT_DATE_TO_STRING and CPT_TO_STRING:
 *   0 short date (the local order and separator), 1 abbreviated, 2 long
 *   (time with zone), 3 mail style (time stamps only), 4 weekday, day,
 *   month name, year and a blank.
 *
 * Threading: main thread (resource string buffers).
 */
#pragma once
#include <cstdint>

#include "core/calendar.h"
#include "core/cpt.h"

constexpr int16_t DT_STR_LIST = 2051;

void DT_DATE_TO_STRING(const DT_DATE *d, int32_t style, uint8_t *text);
// Parses a typed date in the local order: three runs of digits joined by
// the separator. 1 and the filled date; 0 (date untouched) for anything
// else or a day that does not exist.
int32_t DT_STRING_TO_DATE(const uint8_t *text, DT_DATE *d);
void DT_GET_DATE_FORMAT_STR(uint8_t *text);
// t null: the clock when withDate is set, else nothing happens.
void CPT_TO_STRING(const CPT *t, int32_t style, int32_t withDate, int32_t withTime, int32_t withSeconds,
                   uint8_t *text);
// t null: now. Pattern runs: H h M S F d m y w A a (see datetext.cpp).
void CPT_TO_FORMAT_STRING(const CPT *t, const uint8_t *pattern, uint8_t *text);
void CPD_TO_STRING(const CPD *d, uint8_t *text);
// A mail-style ("Tue, 10 Jun 2003 04:00:00 GMT") or numeric ("2003-06-10
// 04:00:00 +0200") date-time into GMT. 1, or 0 with t untouched.
int32_t CPT_STRING_TO_CPT_RFC822(const char *text, CPT *t);
