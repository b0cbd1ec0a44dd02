/*
 * timers.h -- tick count, tick timers, time-outs and stopwatches.
 *
 * Ticks are sixtieths of a second since start (platform/ticks.h), apart
 * from the time-stamp clock, so they keep running when that clock is
 * replaced or jumps. gTIMER_TICK caches the last reading; CP_TIMERS_IDLE
 * refreshes it, and the core does on every yield and idle pass. gTICKS is
 * the same word under its older name.
 *
 * A deadline is a tick count; 0 counts as expired. Deadlines compare by the
 * signed difference now - deadline, so they survive the counter's wrap as
 * long as they lie less than 2^31 ticks (about 414 days) from now.
 *
 * Threading: TIMEOUT_MARK and TIMEOUT_IS_EXPIRED read the counter and are
 * safe from any thread. Tick timers read only the cache, which is as old as
 * the main thread's last pass; other threads should use time-outs.
 */
#pragma once
#include <atomic>
#include <cstdint>

extern std::atomic<uint32_t> gTIMER_TICK;
extern std::atomic<uint32_t> &gTICKS;

void CP_TIMERS_IDLE(void);

// Reads the counter; returns now + ticks + 60 * seconds (1 where that is 0).
uint32_t TIMEOUT_MARK(uint32_t ticks, uint32_t seconds);
// 1 for deadline 0 (without reading the counter); else 1 once now - deadline,
// signed, is 0 or more.
int32_t TIMEOUT_IS_EXPIRED(uint32_t deadline);

struct CP_TIMER {
    uint32_t deadline;
    uint8_t state;  // 1 from creation
};

// A timer due at the cached tick count (expired at once); null without memory.
CP_TIMER *CP_TIMER_NEW(void);
void CP_TIMER_MARK(CP_TIMER *t, uint32_t ticks, uint32_t seconds);
void CP_TIMER_OFFSET(CP_TIMER *t, int32_t ticks, int32_t seconds);
// 1 for a null timer or once the cached tick count reaches the deadline.
int32_t CP_TIMER_EXPIRED(const CP_TIMER *t);
void CP_TIMER_KILL(CP_TIMER **t);

// The caller's 12 bytes: marked flag, then the time of day of the mark.
struct CP_STOPWATCH {
    uint8_t marked;
    uint8_t pad[3];
    uint32_t sec;
    uint32_t usec;
};
static_assert(sizeof(CP_STOPWATCH) == 12);

enum : int32_t {
    CP_STOPWATCH_MS = 0,
    CP_STOPWATCH_US = 1,
};
enum : uint32_t {
    CP_STOPWATCH_F_MESSAGE = 1,  // queue the result as a message titled `text`
};

void CP_STOPWATCH_MARK(CP_STOPWATCH *w);
// The time since the mark in milliseconds (mode 0) or microseconds (mode 1),
// 0 for any other mode or an unmarked stopwatch. With a text: flag 1 queues
// a message (the text, the value and " ms" / " us" as information); without
// it the text (length-prefixed, 256 bytes) is overwritten with value and
// unit. The stopwatch stays marked.
int64_t CP_STOPWATCH_MEASURE(const CP_STOPWATCH *w, uint8_t *text, int32_t mode, uint32_t flags);
