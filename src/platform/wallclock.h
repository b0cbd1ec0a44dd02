/*
 * wallclock.h -- the computer's wall clock and the local time zone.
 *
 * PLAT_TIME_OF_DAY is the calendar clock (UTC seconds and microseconds
 * since 1970, as gettimeofday gives them); PLAT_GMT_OFFSET is the local
 * zone's distance from UTC at a given moment. Safe from any thread.
 *
 * Tests fix the clock with PLAT_WALLCLOCK_FIX so readings are exact; while
 * fixed, every reading answers the fixed values (and no daylight saving).
 */
#pragma once
#include <cstdint>

// UTC seconds and microseconds since 1970-01-01. 1 on success, 0 when the
// clock cannot be read.
int32_t PLAT_TIME_OF_DAY(int64_t *sec, int32_t *usec);
// Seconds east of UTC in the local zone at UTC second `utcSec`.
int32_t PLAT_GMT_OFFSET(int64_t utcSec);
// 1 while daylight saving time is in effect at UTC second `utcSec`.
int32_t PLAT_DAYLIGHT_SAVING(int64_t utcSec);

// Tests: fix the clock at (sec, usec) with the given zone offset; on = 0
// returns to the real clock.
void PLAT_WALLCLOCK_FIX(int32_t on, int64_t sec, int32_t usec, int32_t gmtOffset);
