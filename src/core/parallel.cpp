/*
 * parallel.cpp -- runs of parts on the calling thread and its helpers (see
 * parallel.h).
 *
 * One run at a time: the run's parts are handed out by an atomic counter,
 * each thread taking the next until none is left; the caller then waits
 * until every helper in the run has left it. Nothing of a run is under a
 * lock: a run is handed out by storing it and moving the generation on.
 *
 * Invariants:
 *  (1) a helper reads the run only between raising inRun and lowering it
 *      again, and the caller frees a run only after it cleared the run's
 *      pointer and then saw inRun at 0 (both in sequential order, so one
 *      of the two sides sees the other);
 *  (2) a helper sleeps on the generation only after it counted itself in
 *      sleeping and saw the generation unchanged, and the caller looks at
 *      sleeping only after it moved the generation on: a helper that
 *      misses the wake-up sees the new generation instead;
 *  (3) the wake-ups spread as a tree: the caller wakes two sleepers, and
 *      each helper that finds parts left wakes two more before it takes
 *      one, so the caller's system call stays short (each thread woken
 *      costs the waker an interrupt of another processor); no helper
 *      waits for a lock to start on its parts.
 */
#include "core/parallel.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/async.h"

namespace {

// More helpers than this seldom pay for a few milliseconds of work.
constexpr uint32_t kMostThreads = 8;
// The caller's looks at the last helpers' parts before it sleeps: the parts
// of a run stop together, so the wait is mostly short.
constexpr uint32_t kCallerLooks = 2000;
// Sleepers each waker wakes for a run: the caller, then every helper woken.
constexpr int kWakesEach = 2;

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

void futexWait(std::atomic<uint32_t> &word, uint32_t expected)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWake(std::atomic<uint32_t> &word, int count)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

struct Run {
    CP_PARALLEL_PART part = nullptr;
    void *refcon = nullptr;
    uint32_t count = 0;
    std::atomic<uint32_t> next{0};
    std::atomic<uint32_t> done{0};   // parts ended
};

struct Pool {
    std::mutex lock;             // the helpers' list, their start and stop
    std::vector<std::thread> *helpers = new std::vector<std::thread>;
    pid_t owner = getpid();      // a forked child has none of the helpers
    std::atomic<Run *> run{nullptr};           // the run going
    std::atomic<uint32_t> generation{0};       // moves on at every hand-out and at the stop
    std::atomic<uint32_t> inRun{0};            // helpers that may read the run
    std::atomic<uint32_t> sleeping{0};         // helpers asleep on the generation, or about to be
    std::atomic<bool> stopping{false};
    std::mutex runLock;          // one run at a time

    ~Pool()
    {
        stop();
        delete helpers;
    }

    void stop()
    {
        std::vector<std::thread> ending;
        {
            std::lock_guard<std::mutex> g(lock);
            forgetAfterFork();
            stopping.store(true);
            ending.swap(*helpers);
        }
        generation.fetch_add(1);
        futexWake(generation, INT_MAX);
        for (std::thread &t : ending)
            if (t.joinable()) t.join();
        stopping.store(false);
    }

    // In a forked child the helpers' records name threads of the parent:
    // they are set aside, never joined, and new helpers start. Under lock.
    void forgetAfterFork()
    {
        if (owner == getpid()) return;
        static std::vector<std::vector<std::thread> *> setAside;
        setAside.push_back(helpers);
        helpers = new std::vector<std::thread>;
        owner = getpid();
        run.store(nullptr);
        inRun.store(0);
        sleeping.store(0);
    }
};

Pool &pool()
{
    static Pool p;
    return p;
}

thread_local bool tInPart = false;
// Runs this thread started and has not joined yet (it holds the pool's run lock).
thread_local uint32_t tStarted = 0;

// The processors this process may run on (a process bound to fewer than
// the machine has gains nothing from more threads).
uint32_t threadsWanted()
{
    static const uint32_t wanted = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        const int bound = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
        const uint32_t cpus = bound > 0 ? uint32_t(bound) : std::thread::hardware_concurrency();
        return std::clamp<uint32_t>(cpus, 1, kMostThreads);
    }();
    return wanted;
}

// Wakes the next sleepers for r while it has parts left.
void wakeMore(Pool *p, const Run &r)
{
    if (p->sleeping.load() > 0 && r.next.load(std::memory_order_relaxed) < r.count)
        futexWake(p->generation, kWakesEach);
}

// Takes parts of r until none is left.
void takeParts(Run *r)
{
    tInPart = true;
    for (uint32_t i; (i = r->next.fetch_add(1, std::memory_order_relaxed)) < r->count;) {
        r->part(i, r->refcon);
        r->done.fetch_add(1, std::memory_order_release);
    }
    tInPart = false;
}

// seen: the generation before the run the helper was started for.
void helperMain(Pool *p, uint32_t seen)
{
    for (;;) {
        const uint32_t now = p->generation.load();
        if (now == seen) {
            p->sleeping.fetch_add(1);
            if (p->generation.load() == seen) futexWait(p->generation, seen);
            p->sleeping.fetch_sub(1);
            continue;
        }
        seen = now;
        if (p->stopping.load()) return;
        p->inRun.fetch_add(1);
        if (Run *r = p->run.load()) {
            wakeMore(p, *r);
            takeParts(r);
        }
        if (p->inRun.fetch_sub(1) == 1) futexWake(p->inRun, 1);
    }
}

}  // namespace

struct CP_PARALLEL_RUNNING {
    Run run;
    std::unique_lock<std::mutex> one;   // the pool's, while the helpers have the run
};

namespace {

// Hands r to the helpers (started when missing) and wakes them; false
// when the pool cannot take it (one processor, a run going, inside a part).
bool handOut(Pool &p, std::unique_lock<std::mutex> &one, Run &r)
{
    if (tInPart || tStarted || threadsWanted() == 1 || !one.try_lock()) return false;
    {
        std::lock_guard<std::mutex> g(p.lock);
        p.forgetAfterFork();
        try {
            while (p.helpers->size() + 1 < threadsWanted())
                p.helpers->emplace_back(helperMain, &p, p.generation.load());
        } catch (...) {
            // Fewer helpers: the caller takes the parts they would have.
        }
    }
    p.run.store(&r);
    p.generation.fetch_add(1);
    wakeMore(&p, r);
    return true;
}

// The caller's share of r, then the wait for the helpers still in it.
void finish(Pool &p, Run &r)
{
    takeParts(&r);
    // Every part is taken; the helpers still in the run end theirs.
    p.run.store(nullptr);
    for (uint32_t looks = 0;; looks++) {
        const uint32_t in = p.inRun.load();
        if (!in) break;
        if (looks < kCallerLooks) CP_ASYNC_RELAX();
        else futexWait(p.inRun, in);
    }
}

}  // namespace

void CP_PARALLEL_RUN(uint32_t count, CP_PARALLEL_PART part, void *refcon)
{
    if (!count || !part) return;
    Pool &p = pool();
    std::unique_lock<std::mutex> one(p.runLock, std::defer_lock);
    Run r;
    r.part = part;
    r.refcon = refcon;
    r.count = count;
    if (count == 1 || !handOut(p, one, r)) {
        for (uint32_t i = 0; i < count; i++) part(i, refcon);
        return;
    }
    finish(p, r);
}

CP_PARALLEL_RUNNING *CP_PARALLEL_START(uint32_t count, CP_PARALLEL_PART part, void *refcon)
{
    if (!count || !part) return nullptr;
    Pool &p = pool();
    auto *running = new (std::nothrow) CP_PARALLEL_RUNNING;
    if (!running) return nullptr;
    running->run.part = part;
    running->run.refcon = refcon;
    running->run.count = count;
    running->one = std::unique_lock<std::mutex>(p.runLock, std::defer_lock);
    if (!handOut(p, running->one, running->run)) {
        delete running;
        return nullptr;
    }
    tStarted++;
    return running;
}

void CP_PARALLEL_JOIN(CP_PARALLEL_RUNNING *running)
{
    if (!running) return;
    finish(pool(), running->run);
    tStarted--;
    delete running;
}

int32_t CP_PARALLEL_DONE(const CP_PARALLEL_RUNNING *running)
{
    return !running || running->run.done.load(std::memory_order_acquire) == running->run.count ? 1 : 0;
}

uint32_t CP_PARALLEL_THREADS(void) { return threadsWanted(); }
