/*
 * ticks.h -- the monotonic clock of the process.
 *
 * Ticks are sixtieths of a second since the process started (the unit of
 * event times, double-click times and tick timers). Safe from any thread.
 */
#pragma once
#include <cstdint>

uint32_t PLAT_TICKS(void);
// Seconds since the process started, monotonic.
double PLAT_SECONDS(void);
// Tests drive the clock: a non-zero offset (seconds) is added to every reading.
void PLAT_CLOCK_ADVANCE(double seconds);
// Tests pin the tick count: while on, PLAT_TICKS answers `ticks`.
void PLAT_TICKS_FIX(int32_t on, uint32_t ticks);
