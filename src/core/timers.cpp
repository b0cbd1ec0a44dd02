/*
 * timers.cpp -- tick count, tick timers, time-outs and stopwatches.
 */
#include "core/timers.h"


#include "core/memory.h"
#include "core/message.h"
#include "core/numbers.h"
#include "core/strings.h"
#include "platform/ticks.h"
#include "platform/wallclock.h"

// Deadlines run on the tick counter, stopwatches on the time of day. Time-outs read the counter
// afresh through readTicks, which also refreshes the shared cache, while tick timers compare
// against the cache alone, so a timer marked and tested between two refreshes sees no time pass. A
// stopwatch has to be marked before it can be measured.
std::atomic<uint32_t> gTIMER_TICK;
std::atomic<uint32_t> &gTICKS = gTIMER_TICK;

static uint32_t readTicks(void)
{
    const uint32_t now = PLAT_TICKS();
    gTIMER_TICK.store(now, std::memory_order_relaxed);
    return now;
}

static uint32_t cachedTicks(void) { return gTIMER_TICK.load(std::memory_order_relaxed); }

// The subtraction wraps with the counter: for deadline 5 and now 0xFFFFFFFE it gives -7, not yet
// due, where a plain now >= deadline would already say expired.
static bool reached(uint32_t now, uint32_t deadline) { return int32_t(now - deadline) >= 0; }

void CP_TIMERS_IDLE(void) { readTicks(); }

uint32_t TIMEOUT_MARK(uint32_t ticks, uint32_t seconds)
{
    // 0 means "already expired": a deadline that lands on 0 as the counter
    // wraps is moved one tick on rather than expiring at once.
    const uint32_t deadline = readTicks() + ticks + 60 * seconds;
    return deadline ? deadline : 1;
}

int32_t TIMEOUT_IS_EXPIRED(uint32_t deadline)
{
    if (!deadline) return 1;
    return reached(readTicks(), deadline);
}

CP_TIMER *CP_TIMER_NEW(void)
{
    auto *t = static_cast<CP_TIMER *>(MEM_NEW_PTR(sizeof(CP_TIMER), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!t) {
        CP_CORE_ERRORC("No memory for a tick timer", -108, "CP_TIMER_NEW");
        return nullptr;
    }
    t->deadline = cachedTicks();
    t->state = 1;
    return t;
}

void CP_TIMER_MARK(CP_TIMER *t, uint32_t ticks, uint32_t seconds)
{
    if (t) t->deadline = cachedTicks() + ticks + 60 * seconds;
}

void CP_TIMER_OFFSET(CP_TIMER *t, int32_t ticks, int32_t seconds)
{
    // Shifts the old deadline rather than counting from now, so periodic timers don't drift.
    // Negative arguments work through unsigned wrap: -1 second adds 0xFFFFFFC4, which is 60 ticks
    // back.
    if (t) t->deadline += uint32_t(ticks) + 60 * uint32_t(seconds);
}

int32_t CP_TIMER_EXPIRED(const CP_TIMER *t) { return !t || reached(cachedTicks(), t->deadline); }

void CP_TIMER_KILL(CP_TIMER **t)
{
    if (t) MEM_DISPOSE_PTR(t);
}

/* ---- stopwatches ----------------------------------------------------------- */

void CP_STOPWATCH_MARK(CP_STOPWATCH *w)
{
    int64_t sec = 0;
    int32_t usec = 0;
    PLAT_TIME_OF_DAY(&sec, &usec);
    w->marked = 1;
    w->sec = uint32_t(sec);
    w->usec = uint32_t(usec);
}

int64_t CP_STOPWATCH_MEASURE(const CP_STOPWATCH *w, uint8_t *text, int32_t mode, uint32_t flags)
{
    if (!w->marked) return 0;
    int64_t sec = 0;
    int32_t usec = 0;
    PLAT_TIME_OF_DAY(&sec, &usec);
    // 64-bit all through: a 32-bit microsecond count wraps after 35 minutes.
    const int64_t ds = int32_t(uint32_t(sec) - w->sec);
    // May be negative, and the seconds make up for it: from 10 s 900000 us to 12 s 100000 us, ds
    // is 2 and dus -800000, giving 2000 - 800 = 1200 ms.
    const int64_t dus = int64_t(usec) - int64_t(w->usec);
    int64_t elapsed = 0;
    if (mode == CP_STOPWATCH_MS)
        elapsed = ds * 1000 + dus / 1000;
    else if (mode == CP_STOPWATCH_US)
        elapsed = ds * 1000000 + dus;
    if (!text) return elapsed;

    uint8_t value[64];
    NUM_TO_STRING(elapsed, value);
    // The leading 3 is the length byte, counting the blank and both letters.
    static const uint8_t kMs[] = {3, ' ', 'm', 's'}, kUs[] = {3, ' ', 'u', 's'};
    STR_ADD(value, mode == CP_STOPWATCH_MS ? kMs : kUs);
    if (flags & CP_STOPWATCH_F_MESSAGE)
        CP_CORE_MESSAGE(text, 0, value, nullptr, 1, 2);
    else
        STR_COPY(text, value);
    return elapsed;
}
