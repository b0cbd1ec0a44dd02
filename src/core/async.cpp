/*
 * async.cpp -- the asynchronous layer: the record list and its pass, worker
 * threads, locks, the clock source and cookies.
 *
 * Invariants:
 *  (1) gASYNCS is a doubly linked list in creation order; the first
 *      record's prev is the last record, the last record's next is null.
 *  (2) a record is freed only by freeRecord, never while its own callback,
 *      completion or deferred function runs (sServing): removal is then
 *      only marked and the next pass frees it.
 *  (3) a pass notes the next record before it handles the current one
 *      (sPassNext); unlinking that next record moves the note on, so a
 *      callback may remove any record at once.
 *  (4) a thread record's task exists from creation to freeRecord; freeRecord
 *      lets a task that never started end without its body and joins it.
 *  (5) the body thread touches the record only through result, result2,
 *      done and abortRequested under the record's mutex, and its task's
 *      start word under the task's own lock.
 *
 * Threading: the list and the records are the main thread's. The locks,
 * clock and cookies keep their own locks and serve any thread.
 */
#include "core/async.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/core.h"
#include "core/invariant.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/smpte.h"

extern char **environ;

CP_ASYNC_REC *gASYNCS;

namespace {
CP_ASYNC_REC *sPassNext;   // (3)
CP_ASYNC_REC *sServing;    // (2)
bool sThreadsAvailable = true;
}  // namespace

/* ---- platform objects ------------------------------------------------------- */

struct CP_ASYNC_SEMA_OBJ {
    std::mutex m;
    std::condition_variable cv;
    uint32_t count;
    uint32_t maximum;
};

struct CP_ASYNC_CS_OBJ {
    std::mutex m;
    std::condition_variable cv;
    std::thread::id owner;
    uint32_t depth = 0;
    uint32_t waiters = 0;
    bool disposed = false;
    // The owner, for the looks before a sleep (m decides who enters).
    std::atomic<std::thread::id> holder;
};
// Looks at a region held by another thread before the caller sleeps on it:
// some tens of microseconds.
constexpr uint32_t kRegionLooks = 1000;

enum : int { kNotStarted = 0, kStart = 1, kCancel = 2 };

struct CP_ASYNC_TASK {
    std::thread thread;
    std::mutex m;
    std::condition_variable cv;
    int start = kNotStarted;         // the task's message queue: one message
    bool viaShell = false;           // CP_ASYNC_NEW_SHELL(_ARGV)
    std::vector<std::string> argv;
    std::vector<std::string> env;    // CP_ASYNC_NEW_SHELL_ARGV_ENV: added entries
};

/* ---- the list ------------------------------------------------------------------ */

// (1): the first record's prev is the last one, whose next is null.
[[maybe_unused]] static bool listShaped(void) { return !gASYNCS || (gASYNCS->prev && !gASYNCS->prev->next); }

static void linkEnd(CP_ASYNC_REC *r)
{
    CP_INVARIANT(listShaped());
    r->next = nullptr;
    if (!gASYNCS) {
        r->prev = r;
        gASYNCS = r;
        return;
    }
    CP_ASYNC_REC *last = gASYNCS->prev;
    r->prev = last;
    last->next = r;
    gASYNCS->prev = r;
}

static bool inList(const CP_ASYNC_REC *r)
{
    if (!r) return false;
    for (const CP_ASYNC_REC *x = gASYNCS; x; x = x->next)
        if (x == r) return true;
    return false;
}

static void unlinkRec(CP_ASYNC_REC *r)
{
    if (sPassNext == r) sPassNext = r->next;
    if (gASYNCS == r) {
        gASYNCS = r->next;
        if (gASYNCS) gASYNCS->prev = r->prev;   // still the last record
    } else {
        r->prev->next = r->next;
        if (r->next) r->next->prev = r->prev;
        else gASYNCS->prev = r->prev;
    }
    r->next = r->prev = nullptr;
    CP_INVARIANT(listShaped());
}

static void postStart(CP_ASYNC_TASK *t, int what)
{
    {
        std::lock_guard<std::mutex> g(t->m);
        if (t->start == kNotStarted) t->start = what;
    }
    t->cv.notify_all();
}

// (4): a task that was never started ends without running its body.
static void endTask(CP_ASYNC_REC *r)
{
    CP_ASYNC_TASK *t = r->task;
    if (!t) return;
    postStart(t, kCancel);
    if (t->thread.joinable()) t->thread.join();
    delete t;
    r->task = nullptr;
}

static void freeRecord(CP_ASYNC_REC *r)
{
    if (r == sServing) {   // (2)
        r->remove = 1;
        return;
    }
    if (r->next || r->prev) unlinkRec(r);
    endTask(r);
    CP_ASYNC_MUTEX_DISPOSE(&r->mutex);
    delete r;
}

static CP_ASYNC_REC *newRecord(uint16_t kind, uint32_t flags)
{
    CP_ASYNC_REC *r = new (std::nothrow) CP_ASYNC_REC();
    if (!r) return nullptr;
    r->kind = kind;
    r->flags = flags;
    r->suspended = (flags & CP_ASYNC_F_SUSPENDED) ? 1 : 0;
    return r;
}

static CPT clockNow(void)
{
    CPT now{};
    CP_ASYNC_CLOCK_TIME(&now);
    return now;
}

static int32_t callServing(CP_ASYNC_REC *r, int32_t result)
{
    CP_ASYNC_REC *const saved = sServing;
    sServing = r;
    const int32_t answer = r->callback(result, r->refcon);
    sServing = saved;
    return answer;
}

/* ---- making records ---------------------------------------------------------------- */

static int32_t newTimed(CP_ASYNC_REC **out, uint16_t kind, uint32_t flags, const CPT &due, const CPD *interval,
                        CP_ASYNC_CALLBACK cb, uintptr_t refcon)
{
    if (out) *out = nullptr;
    if (!cb) return 0;
    CP_ASYNC_REC *r = newRecord(kind, flags);
    if (!r) return 0;
    r->due = due;
    if (interval) r->interval = *interval;
    r->callback = cb;
    r->refcon = refcon;
    linkEnd(r);
    if (out) *out = r;
    return 1;
}

static CPT nowPlus(const CPD *d)
{
    CPT due = clockNow();
    if (d) {
        CPD copy = *d;   // adding stores the time part's frames in the duration
        CPT_ADD_DURATION(&due, &copy);
    }
    return due;
}

int32_t CP_ASYNC_NEW_DELAY(CP_ASYNC_REC **rec, uint32_t flags, const CPD *duration, CP_ASYNC_CALLBACK cb,
                           uintptr_t refcon)
{
    return newTimed(rec, CP_ASYNC_DELAY, flags, nowPlus(duration), nullptr, cb, refcon);
}

int32_t CP_ASYNC_NEW_TIMER(CP_ASYNC_REC **rec, uint32_t flags, const CPT *due, CP_ASYNC_CALLBACK cb,
                           uintptr_t refcon)
{
    return newTimed(rec, CP_ASYNC_TIMER, flags, due ? *due : clockNow(), nullptr, cb, refcon);
}

int32_t CP_ASYNC_NEW_INTERVAL(CP_ASYNC_REC **rec, uint32_t flags, const CPD *interval, CP_ASYNC_CALLBACK cb,
                              uintptr_t refcon)
{
    if (!interval) {
        if (rec) *rec = nullptr;
        return 0;
    }
    return newTimed(rec, CP_ASYNC_INTERVAL, flags, nowPlus(interval), interval, cb, refcon);
}

int32_t CP_ASYNC_NEW_DEFERRED_CALLBACK(uint32_t flags, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d,
                                       CP_ASYNC_DEFERRED function)
{
    if (!function) return 0;
    CP_ASYNC_REC *r = newRecord(CP_ASYNC_DEFER, flags);
    if (!r) return 0;
    r->args[0] = a;
    r->args[1] = b;
    r->args[2] = c;
    r->args[3] = d;
    r->function = function;
    linkEnd(r);
    // Due at the next turns of the loop: a quiet process must not sleep
    // its idle gap before them.
    CP_CORE_YIELD_NO_SLEEP();
    return 1;
}

/* ---- threads ---------------------------------------------------------------------------- */

// The task of every thread: waits for its start message, runs the body,
// stores the answer unless a result is already there, and sets done.
static void taskMain(CP_ASYNC_REC *r)
{
    CP_ASYNC_TASK *t = r->task;
    int what;
    {
        std::unique_lock<std::mutex> l(t->m);
        t->cv.wait(l, [t] { return t->start != kNotStarted; });
        what = t->start;
    }
    int32_t answer = 0;
    const bool ran = what == kStart;
    if (ran) answer = r->body(r, r->bodyRefcon);
    const int32_t locked = CP_ASYNC_MUTEX_LOCK(r->mutex, 0, 0);
    if (ran && r->result == 0) r->result = answer;
    r->done = 1;
    if (locked) CP_ASYNC_MUTEX_UNLOCK(r->mutex);
}

int32_t CP_ASYNC_NEW_THREAD(CP_ASYNC_REC **rec, uint32_t flags, CP_ASYNC_THREAD_BODY body, uintptr_t bodyRefcon,
                            CP_ASYNC_COMPLETION completion, uintptr_t refcon)
{
    if (rec) *rec = nullptr;
    if (!sThreadsAvailable || !body) return 0;
    CP_ASYNC_REC *r = newRecord(CP_ASYNC_THREAD, flags);
    if (!r) return 0;
    r->body = body;
    r->bodyRefcon = bodyRefcon;
    r->completion = completion;
    r->refcon = refcon;
    r->mutex = CP_ASYNC_MUTEX_CREATE();   // reported when it fails
    if (!r->mutex) {   // a thread without its lock would race its record: not started
        delete r;
        return 0;
    }
    r->task = new (std::nothrow) CP_ASYNC_TASK();
    if (r->task) {
        try {
            r->task->thread = std::thread(taskMain, r);
        } catch (const std::exception &e) {
            CP_CORE_MESSAGEC("Can't create task", -1, e.what(), "CP_ASYNC", 0, 0);
            delete r->task;
            r->task = nullptr;
        }
    }
    if (!r->task) {
        CP_ASYNC_MUTEX_DISPOSE(&r->mutex);
        delete r;
        return 0;
    }
    linkEnd(r);
    r->startPending = 1;
    if (rec) *rec = r;
    return 1;
}

static int32_t shellBody(CP_ASYNC_REC *r, uintptr_t)
{
    const CP_ASYNC_TASK *t = r->task;
    int status = -1;
    if (t->viaShell) {
        status = system(t->argv[0].c_str());
    } else {
        std::vector<char *> argv;
        for (const std::string &s : t->argv) argv.push_back(const_cast<char *>(s.c_str()));
        argv.push_back(nullptr);
        // The added entries replace this process's ones of the same names.
        std::vector<char *> envp;
        for (char **e = environ; e && *e; e++) {
            const std::string_view entry(*e);
            const bool replaced = std::any_of(t->env.begin(), t->env.end(), [&](const std::string &x) {
                const size_t eq = x.find('=');
                return entry.substr(0, entry.find('=')) == std::string_view(x).substr(0, eq);
            });
            if (!replaced) envp.push_back(*e);
        }
        for (const std::string &s : t->env) envp.push_back(const_cast<char *>(s.c_str()));
        envp.push_back(nullptr);
        pid_t pid;
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
        while (waitpid(pid, &status, 0) < 0)
            if (errno != EINTR) return -1;
    }
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

static int32_t newShell(std::vector<std::string> &&argv, bool viaShell, CP_ASYNC_COMPLETION completion,
                        uintptr_t refcon, std::vector<std::string> &&env = {})
{
    CP_ASYNC_REC *r;
    if (!CP_ASYNC_NEW_THREAD(&r, 0, shellBody, 0, completion, refcon)) return 0;
    // The body cannot run before the next pass posts its start.
    r->task->viaShell = viaShell;
    r->task->argv = std::move(argv);
    r->task->env = std::move(env);
    return 1;
}

int32_t CP_ASYNC_NEW_SHELL(const char *command, CP_ASYNC_COMPLETION completion, uintptr_t refcon)
{
    if (!command || !*command) return 0;
    return newShell({command}, true, completion, refcon);
}

int32_t CP_ASYNC_NEW_SHELL_ARGV(const char *const argv[], CP_ASYNC_COMPLETION completion, uintptr_t refcon)
{
    if (!argv || !argv[0] || !*argv[0]) return 0;
    std::vector<std::string> v;
    for (size_t i = 0; argv[i]; i++) v.emplace_back(argv[i]);
    return newShell(std::move(v), false, completion, refcon);
}

int32_t CP_ASYNC_NEW_SHELL_ARGV_ENV(const char *const argv[], const char *const env[], CP_ASYNC_COMPLETION completion,
                                    uintptr_t refcon)
{
    if (!argv || !argv[0] || !*argv[0]) return 0;
    std::vector<std::string> v, e;
    for (size_t i = 0; argv[i]; i++) v.emplace_back(argv[i]);
    for (size_t i = 0; env && env[i]; i++)
        if (strchr(env[i], '=')) e.emplace_back(env[i]);
    return newShell(std::move(v), false, completion, refcon, std::move(e));
}

int32_t CP_ASYNC_THREAD_START(CP_ASYNC_REC *rec)
{
    if (!rec || rec->kind != CP_ASYNC_THREAD || !(rec->flags & CP_ASYNC_F_SUSPENDED) || !rec->suspended ||
        !rec->startPending || !rec->task)
        return 0;
    rec->suspended = 0;
    rec->startPending = 0;
    postStart(rec->task, kStart);
    return 1;
}

void CP_ASYNC_THREAD_SIGNAL_ABORT(CP_ASYNC_REC *rec, int32_t result)
{
    if (!rec || rec->kind != CP_ASYNC_THREAD) return;
    const int32_t locked = CP_ASYNC_MUTEX_LOCK(rec->mutex, 0, 0);
    rec->abortRequested = 1;
    rec->result = result;
    if (locked) CP_ASYNC_MUTEX_UNLOCK(rec->mutex);
}

int32_t CP_ASYNC_THREAD_TASK_IS_ABORTED(CP_ASYNC_REC *rec)
{
    if (!rec) return 1;
    const int32_t locked = CP_ASYNC_MUTEX_LOCK(rec->mutex, 0, 0);
    const int32_t aborted = rec->abortRequested;
    if (locked) CP_ASYNC_MUTEX_UNLOCK(rec->mutex);
    return aborted;
}

// Completion on the main thread, then the record goes. The record's mutex
// is not held during the completion: the body has finished with it, and the
// completion may ask CP_ASYNC_THREAD_TASK_IS_ABORTED.
static void complete(CP_ASYNC_REC *r)
{
    const int32_t locked = CP_ASYNC_MUTEX_LOCK(r->mutex, 0, 0);
    const int32_t result = r->result;
    const uint32_t result2 = r->result2;
    const CP_ASYNC_COMPLETION completion = r->completion;
    r->completion = nullptr;
    if (locked) CP_ASYNC_MUTEX_UNLOCK(r->mutex);
    if (completion) {
        CP_ASYNC_REC *const saved = sServing;
        sServing = r;
        completion(r, result, result2, r->refcon);
        sServing = saved;
    }
    freeRecord(r);
}

int32_t CP_ASYNC_THREAD_JOIN(CP_ASYNC_REC *rec, uint32_t *result2, int32_t *result)
{
    if (!rec || rec->kind != CP_ASYNC_THREAD || !rec->task) return 0;
    CP_ASYNC_THREAD_SIGNAL_ABORT(rec, 0);
    // A thread that never started is not started now: its body does not run.
    postStart(rec->task, kCancel);
    if (rec->task->thread.joinable()) rec->task->thread.join();
    const int32_t locked = CP_ASYNC_MUTEX_LOCK(rec->mutex, 0, 0);
    if (result) *result = rec->result;
    if (result2) *result2 = rec->result2;
    if (locked) CP_ASYNC_MUTEX_UNLOCK(rec->mutex);
    complete(rec);
    return 1;
}

void CP_ASYNC_THREAD_KILL(CP_ASYNC_REC *rec)
{
    if (!inList(rec)) {
        CP_CORE_MESSAGEC("Async Thread not found...", -1, "CP_ASYNC_THREAD_KILL", nullptr, 0, 0);
        return;
    }
    if (rec->kind != CP_ASYNC_THREAD) return;
    // The body is asked to stop and waited for; no thread is torn down
    // in the middle of its work.
    const int32_t locked = CP_ASYNC_MUTEX_LOCK(rec->mutex, 0, 0);
    rec->abortRequested = 1;
    if (locked) CP_ASYNC_MUTEX_UNLOCK(rec->mutex);
    rec->completion = nullptr;
    freeRecord(rec);
}

void CP_ASYNC_THREAD_SLEEP(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void CP_ASYNC_THREAD_TASK_WAKE_MAIN(uintptr_t)
{
    _OS_APP_WAKEUP();
}

/* ---- aborting and finishing ------------------------------------------------------------------ */

int32_t CP_ASYNC_ABORT(CP_ASYNC_REC *rec, int32_t result)
{
    if (!inList(rec)) {
        CP_CORE_MESSAGEC("Async not found...", -1, "CP_ASYNC_ABORT", nullptr, 0, 0);
        return 0;
    }
    if (rec->kind == CP_ASYNC_THREAD) return 0;
    rec->remove = 1;
    if (!rec->callback) return 0;
    return callServing(rec, result ? result : CP_ASYNC_ABORTED);
}

void CP_ASYNC_FINISHED(CP_ASYNC_REC *rec)
{
    if (!inList(rec) || rec->kind == CP_ASYNC_THREAD) return;
    if (rec->callback) callServing(rec, rec->result);
    freeRecord(rec);
}

void CP_ASYNC_SET_TIMEOUT_TIME(CP_ASYNC_REC *rec, const CPT *due)
{
    if (!rec || !due || rec->kind == CP_ASYNC_THREAD) return;
    rec->due = *due;
}

void CP_ASYNC_SET_TIMEOUT_SECONDS(CP_ASYNC_REC *rec, uint32_t seconds)
{
    if (!rec || rec->kind == CP_ASYNC_THREAD) return;
    const float fps = gSMTPE[SMPTE_GET_FORMAT()].perSecond;
    CPT due = clockNow();
    CPT_ADD_FRAMES(&due, uint32_t(double(seconds) * double(fps)));
    rec->due = due;
}

/* ---- the pass ------------------------------------------------------------------------------------ */

void _CP_ASYNC_REMOVE(CP_ASYNC_REC *rec)
{
    if (!inList(rec)) {
        // Not ours (or already gone): freeing it could free it twice.
        CP_CORE_MESSAGEC("Async Task not found...", -1, "_CP_ASYNC_REMOVE", nullptr, 0, 0);
        return;
    }
    freeRecord(rec);
}

void _CP_ASYNC_TASKS(void)
{
    CPT now = clockNow();
    ap.curTime = now;
    CP_ASYNC_REC *const savedNext = sPassNext;
    for (CP_ASYNC_REC *r = gASYNCS; r; r = sPassNext) {
        sPassNext = r->next;
        if (r->remove) {
            freeRecord(r);
            continue;
        }
        if (r->suspended || (r->flags & CP_ASYNC_F_PAUSED)) continue;
        switch (r->kind) {
        case CP_ASYNC_DELAY:
        case CP_ASYNC_TIMER:
            if (CPT_AFTER(&now, &r->due)) CP_ASYNC_FINISHED(r);
            break;
        case CP_ASYNC_INTERVAL:
            if (CPT_AFTER(&now, &r->due)) {
                callServing(r, 0);
                // Anchored on this pass's reading, not on the missed due time.
                if (!r->remove) {
                    CPT next = now;
                    CPD copy = r->interval;
                    CPT_ADD_DURATION(&next, &copy);
                    r->due = next;
                }
            }
            break;
        case CP_ASYNC_THREAD:
            if (r->startPending) {
                r->startPending = 0;
                if (r->task) postStart(r->task, kStart);
            } else {
                const int32_t locked = CP_ASYNC_MUTEX_LOCK(r->mutex, 0, 0);
                const bool done = r->done;
                if (locked) CP_ASYNC_MUTEX_UNLOCK(r->mutex);
                if (done) complete(r);
            }
            break;
        case CP_ASYNC_DEFER:
            if (++r->deferredPasses >= 2) {
                CP_ASYNC_REC *const saved = sServing;
                sServing = r;
                r->function(r->args[0], r->args[1], r->args[2], r->args[3]);
                sServing = saved;
                r->remove = 1;
            } else {
                CP_CORE_YIELD_NO_SLEEP();   // runs in the next pass, not after a sleep
            }
            break;
        default:
            break;
        }
    }
    sPassNext = savedNext;
}

void _CP_ASYNC_TASKS_HOOK(uint32_t) { _CP_ASYNC_TASKS(); }

void _CP_ASYNC_INIT(void)
{
    sThreadsAvailable = true;   // std::thread is always there
    static const uint8_t kName[] = {5, 'A', 's', 'y', 'n', 'c'};
    CP_CORE_HOOK_REGISTER_EXTENDED(_CP_ASYNC_TASKS_HOOK, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, kName, 1);
}

void _CP_ASYNC_KILL(void)
{
    // Records still waiting at exit are left as they are.
}

/* ---- locks ---------------------------------------------------------------------------------------- */

CP_ASYNC_SEMA CP_ASYNC_SEMA_CREATE(uint32_t initial, uint32_t maximum)
{
    CP_ASYNC_SEMA_OBJ *s = new (std::nothrow) CP_ASYNC_SEMA_OBJ();
    if (!s) return nullptr;
    s->maximum = maximum ? maximum : 1;
    s->count = initial > s->maximum ? s->maximum : initial;
    return s;
}

int32_t CP_ASYNC_SEMA_WAITFOR(CP_ASYNC_SEMA s)
{
    if (!s) return 0;
    std::unique_lock<std::mutex> l(s->m);
    s->cv.wait(l, [s] { return s->count > 0; });
    s->count--;
    return 1;
}

void CP_ASYNC_SEMA_SIGNAL(CP_ASYNC_SEMA s)
{
    if (!s) return;
    {
        std::lock_guard<std::mutex> g(s->m);
        if (s->count < s->maximum) s->count++;
    }
    s->cv.notify_one();
}

void CP_ASYNC_SEMA_DISPOSE(CP_ASYNC_SEMA *s)
{
    if (!s || !*s) return;
    delete *s;
    *s = nullptr;
}

CP_ASYNC_MUTEX CP_ASYNC_MUTEX_CREATE(void)
{
    CP_ASYNC_MUTEX m = CP_ASYNC_SEMA_CREATE(1, 1);
    if (!m) CP_CORE_MESSAGEC("Can't create Mutex", -108, "CP_ASYNC_MUTEX_CREATE", "CP_ASYNC", 0, 2);
    return m;
}

int32_t CP_ASYNC_MUTEX_LOCK(CP_ASYNC_MUTEX m, uint32_t flags, uint32_t timeout)
{
    if (!m) return 0;
    if (!(flags & 1)) return CP_ASYNC_SEMA_WAITFOR(m);
    std::unique_lock<std::mutex> l(m->m);
    if (!m->cv.wait_for(l, std::chrono::milliseconds(timeout), [m] { return m->count > 0; })) return 0;
    m->count--;
    return 1;
}

void CP_ASYNC_MUTEX_UNLOCK(CP_ASYNC_MUTEX m) { CP_ASYNC_SEMA_SIGNAL(m); }
void CP_ASYNC_MUTEX_DISPOSE(CP_ASYNC_MUTEX *m) { CP_ASYNC_SEMA_DISPOSE(m); }

CP_ASYNC_CRITSECT CP_ASYNC_CRITSECT_CREATE(void)
{
    return new (std::nothrow) CP_ASYNC_CS_OBJ();
}

int32_t CP_ASYNC_CRITSECT_ENTER(CP_ASYNC_CRITSECT cs)
{
    if (!cs) return 1;
    const std::thread::id me = std::this_thread::get_id();
    for (uint32_t looks = 0; looks < kRegionLooks; looks++) {
        const std::thread::id h = cs->holder.load(std::memory_order_relaxed);
        if (h == std::thread::id() || h == me) break;
        CP_ASYNC_RELAX();
    }
    std::unique_lock<std::mutex> l(cs->m);
    if (cs->disposed) return 0;
    cs->waiters++;
    cs->cv.wait(l, [&] { return cs->disposed || cs->depth == 0 || cs->owner == me; });
    cs->waiters--;
    if (cs->disposed) {
        // The last waiter out frees what the disposer left behind.
        const bool last = cs->waiters == 0;
        l.unlock();
        if (last) delete cs;
        return 0;
    }
    cs->owner = me;
    if (!cs->depth++) cs->holder.store(me, std::memory_order_relaxed);
    return 1;
}

void CP_ASYNC_CRITSECT_LEAVE(CP_ASYNC_CRITSECT cs)
{
    if (!cs) return;
    bool wake = false;
    {
        std::lock_guard<std::mutex> g(cs->m);
        if (cs->depth == 0 || cs->owner != std::this_thread::get_id()) return;
        if (--cs->depth == 0) {
            cs->owner = std::thread::id();
            cs->holder.store(std::thread::id(), std::memory_order_relaxed);
            wake = cs->waiters > 0;
        }
    }
    if (wake) cs->cv.notify_all();
}

void CP_ASYNC_CRITSECT_DISPOSE(CP_ASYNC_CRITSECT *cs)
{
    if (!cs || !*cs) return;
    CP_ASYNC_CS_OBJ *o = *cs;
    *cs = nullptr;
    bool waiting;
    {
        // Woken under the lock: once it is released a waiter may free the
        // region, so it is not touched again here.
        std::lock_guard<std::mutex> g(o->m);
        o->disposed = true;
        waiting = o->waiters > 0;
        if (waiting) o->cv.notify_all();   // the last waiter frees it
    }
    if (!waiting) delete o;
}

/* ---- clock ------------------------------------------------------------------------------------------ */

namespace {
std::mutex sClockLock;
CP_ASYNC_CLOCK_SOURCE gCPASYNCTIMESRC;
uintptr_t gCPASYNCTIMESRCREFC;
std::atomic<bool> sClockSourceSet;   // without a source the clock is read lock-free
}  // namespace

void CP_ASYNC_CLOCK_SET_SOURCE(CP_ASYNC_CLOCK_SOURCE source, uintptr_t refcon)
{
    std::lock_guard<std::mutex> g(sClockLock);
    gCPASYNCTIMESRC = source;
    gCPASYNCTIMESRCREFC = source ? refcon : 0;
    sClockSourceSet.store(source != nullptr, std::memory_order_release);
}

uint32_t CP_ASYNC_CLOCK_TIME2(CPT *out, uint32_t flags)
{
    CP_ASYNC_CLOCK_SOURCE src = nullptr;
    uintptr_t ref = 0;
    if (sClockSourceSet.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> g(sClockLock);
        src = gCPASYNCTIMESRC;
        ref = gCPASYNCTIMESRCREFC;
    }
    CPT scratch{};
    CPT *t = out ? out : &scratch;
    return src ? src(t, 0, flags, ref) : CPT_RTC_GET(t);
}

uint32_t CP_ASYNC_CLOCK_TIME(CPT *out) { return CP_ASYNC_CLOCK_TIME2(out, 0); }

uint32_t CP_ASYNC_CLOCK_RTC_TIME(CPT *out)
{
    CPT scratch{};
    return CPT_RTC_GET(out ? out : &scratch);
}

uint32_t CP_ASYNC_CLOCK_CYCLE(void)
{
    CPT t{};
    CPT_GET(&t);
    const SMPTERec tc = CPT_TC(&t);
    return SMPTE_TIME2FRAMES(&tc);
}

/* ---- cookies ------------------------------------------------------------------------------------------ */

namespace {
// Cookies by id: looked up at every event of a pipe, a server or a file,
// among as many as the site has stations.
std::mutex gCPASYNC_COOKIE_PROT;
std::unordered_map<uint32_t, void *> gCPASYNC_COOKIES;
uint32_t gCPASYNC_NEXT_COOKIEID = 1;
}  // namespace

uint32_t CP_ASYNC_REGISTER_COOKIE(void *p)
{
    std::lock_guard<std::mutex> g(gCPASYNC_COOKIE_PROT);
    const uint32_t id = gCPASYNC_NEXT_COOKIEID++;
    if (!p) return 0;
    try {
        gCPASYNC_COOKIES.emplace(id, p);
    } catch (...) {
        return 0;   // an id that could never be found is not handed out
    }
    return id;
}

void CP_ASYNC_UNREGISTER_COOKIE(uint32_t id)
{
    std::lock_guard<std::mutex> g(gCPASYNC_COOKIE_PROT);
    gCPASYNC_COOKIES.erase(id);
}

void *CP_ASYNC_FIND_COOKIE(uint32_t id)
{
    {
        std::lock_guard<std::mutex> g(gCPASYNC_COOKIE_PROT);
        const auto at = gCPASYNC_COOKIES.find(id);
        if (at != gCPASYNC_COOKIES.end()) return at->second;
    }
    CP_CORE_MESSAGEC("[CP Async] Cookie not found", -1, nullptr, nullptr, 0, 0);
    return nullptr;
}
