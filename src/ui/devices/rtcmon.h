/*
 * rtcmon.h -- the house clock's monitor window "Real-Time-Clock".
 *
 * Opened by a clock made with RTC_F_MONITOR (rtc.h's gRTC_HANDLERS), killed
 * with it. On each window idle it shows the clock's time stamp, the offset
 * to the reference, the microseconds of the last read that changed them,
 * three lamps (synchronised; connection lost, lit 3 s; offset changed, lit
 * 1 s) and the idles a second, the last request's turnaround and the last
 * interval between the reader's readings. Closing it hides it.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "gui/wind.h"

struct RTC_CLOCK;

constexpr int16_t RTC_MONITOR_DLOG = 4670;
constexpr uint32_t RTC_MONITOR_KIND = 0x4061;
constexpr uint32_t RTC_MONITOR_CLASS = 0x5254434C;   // 'RTCL'

enum : uint16_t {
    RTC_MON_STAMP = 1,
    RTC_MON_SYNC = 2,       // lamp
    RTC_MON_LOST = 3,       // lamp; a click puts it out
    RTC_MON_CHANGED = 4,    // lamp
    RTC_MON_OFFSET = 5,
    RTC_MON_USEC = 6,
    RTC_MON_IDLES = 8,
    RTC_MON_TURNAROUND = 9,
    RTC_MON_INTERVAL = 10,
};

// The window of a clock, shown; null when it cannot be made.
void *RTC_MONITOR_OPEN(RTC_CLOCK *clock);
void RTC_MONITOR_KILL(void *window);
uint32_t _RTC_MONITOR(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
