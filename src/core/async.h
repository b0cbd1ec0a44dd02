/*
 * async.h -- the asynchronous layer: delays, timers, intervals, deferred
 * calls and worker threads whose completions run on the main thread; the
 * locks used across the system; the replaceable clock; cookies.
 *
 * One list of records (gASYNCS, creation order) is served by the core's
 * "Async" idle hook. Records are made, aborted and served on the main
 * thread only. A worker thread's body runs on its own thread; it shares
 * with the main thread only result, done and abort requested, always under
 * the record's mutex.
 *
 * Safe from any thread: CP_ASYNC_THREAD_TASK_WAKE_MAIN, the lock
 * operations, the clock reads and the cookie operations (and, for a body,
 * CP_ASYNC_THREAD_TASK_IS_ABORTED, _SLEEP and _SIGNAL_ABORT).
 *
 * Results are 1/0 unless said otherwise; record "out" arguments may be null.
 * Refcons and deferred arguments are pointer-wide: these records are never
 * stored or sent.
 */
#pragma once
#include <cstdint>

#include "core/cpt.h"

struct CP_ASYNC_REC;
struct CP_ASYNC_TASK;      // the platform side of a thread record
struct CP_ASYNC_SEMA_OBJ;  // a counting semaphore
struct CP_ASYNC_CS_OBJ;    // a recursive critical region

typedef CP_ASYNC_SEMA_OBJ *CP_ASYNC_MUTEX;   // a semaphore of maximum 1
typedef CP_ASYNC_SEMA_OBJ *CP_ASYNC_SEMA;
typedef CP_ASYNC_CS_OBJ *CP_ASYNC_CRITSECT;

// Delays, timers, intervals: (result, refcon) -> answer handed back by an abort.
typedef int32_t (*CP_ASYNC_CALLBACK)(int32_t result, uintptr_t refcon);
typedef int32_t (*CP_ASYNC_THREAD_BODY)(CP_ASYNC_REC *rec, uintptr_t bodyRefcon);
typedef void (*CP_ASYNC_COMPLETION)(CP_ASYNC_REC *rec, int32_t result, uint32_t result2, uintptr_t refcon);
typedef void (*CP_ASYNC_DEFERRED)(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d);
// Clock source: (time stamp out, 0, flags, refcon) -> microseconds within the second.
typedef uint32_t (*CP_ASYNC_CLOCK_SOURCE)(CPT *out, uint8_t zero, uint32_t flags, uintptr_t refcon);

enum : uint16_t {
    CP_ASYNC_DELAY    = 1,
    CP_ASYNC_TIMER    = 2,
    CP_ASYNC_INTERVAL = 3,
    CP_ASYNC_THREAD   = 4,
    CP_ASYNC_DEFER    = 6,
};

enum : uint32_t {
    CP_ASYNC_F_PAUSED    = 1,   // skipped while set
    CP_ASYNC_F_SUSPENDED = 2,   // a thread waits for CP_ASYNC_THREAD_START
};

// What an abort with result 0 hands the callback.
constexpr int32_t CP_ASYNC_ABORTED = -2994;

struct CP_ASYNC_REC {
    CP_ASYNC_REC *next, *prev;     // list links; the first record's prev is the last
    uint32_t flags;                // CP_ASYNC_F_*
    CPT due;                       // delays, timers, intervals
    CPD interval;                  // intervals
    uint16_t kind;                 // CP_ASYNC_DELAY ...
    CP_ASYNC_CALLBACK callback;
    uintptr_t refcon;              // for the callback or the completion
    uint8_t remove;                // set by an abort: removed on the next pass
    uint8_t suspended;             // created suspended and not started yet
    CP_ASYNC_THREAD_BODY body;
    CP_ASYNC_COMPLETION completion;
    uintptr_t bodyRefcon;
    uint32_t result2;              // 0 unless the body stores one (under the mutex)
    int32_t result;                // the abort code, or the body's answer
    uint8_t done;                  // the body has returned
    uint8_t startPending;          // the task waits for the first pass
    uint8_t abortRequested;
    CP_ASYNC_MUTEX mutex;          // guards result, result2, done, abortRequested
    uintptr_t args[4];             // deferred call
    CP_ASYNC_DEFERRED function;
    uint16_t deferredPasses;
    CP_ASYNC_TASK *task;           // threads
};

extern CP_ASYNC_REC *gASYNCS;

/* ---- records (main thread) ------------------------------------------------ */
// Due at now plus the duration (now when null); 0 without a callback.
int32_t CP_ASYNC_NEW_DELAY(CP_ASYNC_REC **rec, uint32_t flags, const CPD *duration, CP_ASYNC_CALLBACK cb,
                           uintptr_t refcon);
// Due at the given time (at once when null).
int32_t CP_ASYNC_NEW_TIMER(CP_ASYNC_REC **rec, uint32_t flags, const CPT *due, CP_ASYNC_CALLBACK cb,
                           uintptr_t refcon);
// First due at now plus the interval, then one interval after each pass that serves it.
int32_t CP_ASYNC_NEW_INTERVAL(CP_ASYNC_REC **rec, uint32_t flags, const CPD *interval, CP_ASYNC_CALLBACK cb,
                              uintptr_t refcon);
// function(a, b, c, d) once, on the second pass that reaches the record.
int32_t CP_ASYNC_NEW_DEFERRED_CALLBACK(uint32_t flags, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d,
                                       CP_ASYNC_DEFERRED function);
// A worker thread; its body starts at the first pass after creation (or at
// CP_ASYNC_THREAD_START with CP_ASYNC_F_SUSPENDED).
int32_t CP_ASYNC_NEW_THREAD(CP_ASYNC_REC **rec, uint32_t flags, CP_ASYNC_THREAD_BODY body, uintptr_t bodyRefcon,
                            CP_ASYNC_COMPLETION completion, uintptr_t refcon);
// A thread that runs a fixed command line through /bin/sh and answers its
// exit status (-1 when it did not exit normally). Never build the text from
// outside input: use CP_ASYNC_NEW_SHELL_ARGV for that.
int32_t CP_ASYNC_NEW_SHELL(const char *command, CP_ASYNC_COMPLETION completion, uintptr_t refcon);
// The same for a program and its arguments (null-terminated vector, looked
// up on PATH), started directly, no shell in between.
int32_t CP_ASYNC_NEW_SHELL_ARGV(const char *const argv[], CP_ASYNC_COMPLETION completion, uintptr_t refcon);
// The same with entries ("NAME=value", null-terminated vector) added to the
// program's environment over this process's ones of the same names.
int32_t CP_ASYNC_NEW_SHELL_ARGV_ENV(const char *const argv[], const char *const env[], CP_ASYNC_COMPLETION completion,
                                    uintptr_t refcon);

int32_t CP_ASYNC_THREAD_START(CP_ASYNC_REC *rec);
void CP_ASYNC_THREAD_SIGNAL_ABORT(CP_ASYNC_REC *rec, int32_t result);
int32_t CP_ASYNC_THREAD_TASK_IS_ABORTED(CP_ASYNC_REC *rec);
// Signals abort (result 0), waits for the body, hands out both results,
// calls the completion and destroys the record.
int32_t CP_ASYNC_THREAD_JOIN(CP_ASYNC_REC *rec, uint32_t *result2, int32_t *result);
// Asks the body to stop, waits for it and destroys the record without
// calling the completion.
void CP_ASYNC_THREAD_KILL(CP_ASYNC_REC *rec);
void CP_ASYNC_THREAD_SLEEP(uint32_t milliseconds);
void CP_ASYNC_THREAD_TASK_WAKE_MAIN(uintptr_t anything);

// Not for threads: callback(result or CP_ASYNC_ABORTED for 0, refcon),
// removal on the next pass; answers the callback's answer.
int32_t CP_ASYNC_ABORT(CP_ASYNC_REC *rec, int32_t result);
// Not for threads: callback(0, refcon) and removal at once.
void CP_ASYNC_FINISHED(CP_ASYNC_REC *rec);
void CP_ASYNC_SET_TIMEOUT_TIME(CP_ASYNC_REC *rec, const CPT *due);
// Due at now plus seconds in whole frames of the current time-code format.
void CP_ASYNC_SET_TIMEOUT_SECONDS(CP_ASYNC_REC *rec, uint32_t seconds);

/* ---- locks (any thread) ----------------------------------------------------- */
CP_ASYNC_MUTEX CP_ASYNC_MUTEX_CREATE(void);
// Flag 1: wait at most `timeout` milliseconds; otherwise for ever.
int32_t CP_ASYNC_MUTEX_LOCK(CP_ASYNC_MUTEX m, uint32_t flags, uint32_t timeout);
void CP_ASYNC_MUTEX_UNLOCK(CP_ASYNC_MUTEX m);
void CP_ASYNC_MUTEX_DISPOSE(CP_ASYNC_MUTEX *m);
CP_ASYNC_SEMA CP_ASYNC_SEMA_CREATE(uint32_t initial, uint32_t maximum);
int32_t CP_ASYNC_SEMA_WAITFOR(CP_ASYNC_SEMA s);
void CP_ASYNC_SEMA_SIGNAL(CP_ASYNC_SEMA s);
void CP_ASYNC_SEMA_DISPOSE(CP_ASYNC_SEMA *s);
CP_ASYNC_CRITSECT CP_ASYNC_CRITSECT_CREATE(void);
// A region held by another thread is looked at for some tens of microseconds
// before the caller sleeps: regions are held briefly, and a sleeper costs
// its waker a system call and itself a wake-up.
// 1 when entered (also for null: nothing entered); 0 when the region was
// disposed while waiting.
int32_t CP_ASYNC_CRITSECT_ENTER(CP_ASYNC_CRITSECT cs);
void CP_ASYNC_CRITSECT_LEAVE(CP_ASYNC_CRITSECT cs);
void CP_ASYNC_CRITSECT_DISPOSE(CP_ASYNC_CRITSECT *cs);

// A spinning thread's pause between two looks at what another thread holds.
inline void CP_ASYNC_RELAX(void)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

/* ---- clock (any thread) ------------------------------------------------------- */
void CP_ASYNC_CLOCK_SET_SOURCE(CP_ASYNC_CLOCK_SOURCE source, uintptr_t refcon);
uint32_t CP_ASYNC_CLOCK_TIME2(CPT *out, uint32_t flags);
uint32_t CP_ASYNC_CLOCK_TIME(CPT *out);
uint32_t CP_ASYNC_CLOCK_RTC_TIME(CPT *out);
// The time of day as a frame count of the current format.
uint32_t CP_ASYNC_CLOCK_CYCLE(void);

/* ---- cookies (any thread) --------------------------------------------------------- */
// The next id for a non-null pointer; 0 for null (an id is used up all the same).
uint32_t CP_ASYNC_REGISTER_COOKIE(void *p);
void CP_ASYNC_UNREGISTER_COOKIE(uint32_t id);
// The pointer, or null with the message "[CP Async] Cookie not found".
void *CP_ASYNC_FIND_COOKIE(uint32_t id);

/* ---- the core's side ---------------------------------------------------------------- */
// Registers the "Async" hook (mask 3, divider 1).
void _CP_ASYNC_INIT(void);
void _CP_ASYNC_KILL(void);
// One pass over the list.
void _CP_ASYNC_TASKS(void);
void _CP_ASYNC_TASKS_HOOK(uint32_t refcon);
// Unlinks and frees a record of the list.
void _CP_ASYNC_REMOVE(CP_ASYNC_REC *rec);
