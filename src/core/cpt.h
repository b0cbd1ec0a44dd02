/*
 * cpt.h -- CPT time stamps, CPD durations and the clock.
 *
 * CPT, 8 bytes, big-endian when stored or sent:
 *   OFFSET SIZE DESCRIPTION
 *   0      1    hours (0-23)          -- bytes 0-3 are a SMPTERec
 *   1      1    minutes
 *   2      1    seconds
 *   3      1    frames in the current time-code format
 *   4      4    day number, signed: day 0 is 1582-10-15, 1904-01-01 is 117320
 * A stamp whose first four bytes are all ones has no time of day. Day -1
 * and day 2147483647 mark a missing start and an open end.
 *
 * CPD, 16 bytes, big-endian when stored or sent:
 *   0 frames, 1 seconds, 2 minutes, 3 hours (a SMPTERec read backwards)
 *   4 u16 days, 6..11 reserved (left as found), 12 u32 frame count.
 * CPD_MAKE_FROM_FRAMES stores the whole count in the frame count; the
 * comparisons and CPT_ADD/SUB_DURATION store the time part's frames alone.
 * CPD_TO_FRAMES ignores the field and recounts days and time part.
 *
 * Every frame conversion uses the current time-code format (smpte.h).
 *
 * Mac seconds: unsigned 32-bit seconds since 1904-01-01 00:00:00 local
 * time; they cover days 117320 to 166994 (up to 2040-01-01 inclusive).
 *
 * Threading: CPT_GET writes ap.curTime and runs on the main thread;
 * CPT_RTC_GET and CP_DATE_GET_MSEC keep no state and run anywhere; every
 * other routine touches the caller's records only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/smpte.h"

struct CPT {
    uint8_t hours;
    uint8_t minutes;
    uint8_t seconds;
    uint8_t frames;
    int32_t day;
};
static_assert(sizeof(CPT) == 8 && offsetof(CPT, day) == 4);

struct CPD {
    uint8_t frames;
    uint8_t seconds;
    uint8_t minutes;
    uint8_t hours;
    uint16_t days;
    uint8_t reserved[6];
    uint32_t frameCount;
};
static_assert(sizeof(CPD) == 16 && offsetof(CPD, days) == 4 && offsetof(CPD, frameCount) == 12);

constexpr int32_t CPT_DAY_1904 = 117320;      // 1904-01-01
constexpr int32_t CPT_DAY_LAST_MAC = 166994;  // 2040-01-01, the last day of Mac seconds
constexpr int32_t CPT_DAY_NO_START = -1;
constexpr int32_t CPT_DAY_OPEN_END = 2147483647;

inline SMPTERec CPT_TC(const CPT *t) { return SMPTERec{t->hours, t->minutes, t->seconds, t->frames}; }
inline void CPT_SET_TC(CPT *t, SMPTERec tc)
{
    t->hours = tc.hours;
    t->minutes = tc.minutes;
    t->seconds = tc.seconds;
    t->frames = tc.frames;
}
inline SMPTERec CPD_TC(const CPD *d) { return SMPTERec{d->hours, d->minutes, d->seconds, d->frames}; }
inline void CPD_SET_TC(CPD *d, SMPTERec tc)
{
    d->hours = tc.hours;
    d->minutes = tc.minutes;
    d->seconds = tc.seconds;
    d->frames = tc.frames;
}

/* clock */
// Reads the clock into ap.curTime and copies it to `out` (may be null).
// Returns ap.curTime.
CPT *CPT_GET(CPT *out);
// ap.curTime without reading the clock, copied to `out` (may be null).
CPT *CPT_GET_LAST(CPT *out);
// The computer clock: local date and time with the frame of the current
// format. Returns the microseconds within the second, 0 when they are 0 or
// the clock cannot be read.
uint32_t CPT_RTC_GET(CPT *out);
// A millisecond counter that wraps every 49.7 days; take differences only.
uint32_t CP_DATE_GET_MSEC(void);

/* Mac seconds */
int32_t APPLE2CPT(uint32_t seconds, CPT *out);
// 1 inside days 117320..166994; before: out 0, result 0; after: out
// 4294967295, result 0. Frames are ignored.
int32_t CPT2APPLE(const CPT *t, uint32_t *out);
uint32_t DT_CPT_TO_SYS(const CPT *t);
void DT_SYS_TO_CPT(CPT *out, uint32_t seconds);
uint32_t DT_GDN_TO_MAC(int32_t day);

/* arithmetic */
void CPT_ADD_SECONDS(CPT *t, uint32_t seconds);
// Both return the new time of day as a frame count (0 for a null stamp).
uint32_t CPT_ADD_FRAMES(CPT *t, uint32_t frames);
uint32_t CPT_SUB_FRAMES(CPT *t, uint32_t frames);
// Set d's frame count to its time part's frames; return the new time of day
// as a frame count.
uint32_t CPT_ADD_DURATION(CPT *t, CPD *d);
uint32_t CPT_SUB_DURATION(CPT *t, CPD *d);
void CPD_MAKE_FROM_FRAMES(CPD *d, uint32_t count);
uint32_t CPD_TO_FRAMES(const CPD *d);
uint64_t CPD_TO_CPUInt64(const CPD *d);

/* comparison */
// 1 when a is at or after b.
int32_t CPT_AFTER(const CPT *a, const CPT *b);
// -1, 0, 1; d (may be null) receives the distance.
int32_t CPT_COMPARE(const CPT *a, const CPT *b, CPD *d);
// 1 when [s1, e1] and [s2, e2] overlap; o1, o2 (may be null) are zeroed.
int32_t CPT_INTERSECT(const CPT *s1, const CPT *e1, const CPT *s2, const CPT *e2, CPT *o1, CPT *o2);
int32_t CPD_COMPARE(const CPD *a, const CPD *b);

/* byte order: each call is its own inverse */
int32_t CPT_SWIXEL(CPT *t);  // the day number; returns the new value
void CPD_SWIXEL(CPD *d);     // days and frame count
