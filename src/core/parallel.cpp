/*
 * parallel.cpp -- runs of parts on the calling thread and its helpers (see
 * parallel.h).
 *
 * One run at a time: the run's parts are handed out by an atomic counter,
 * each thread taking the next until none is left; the caller then waits
 * until every part taken has ended. Helpers sleep on a condition between
 * runs and are woken by the run's number changing.
 */
#include "core/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace {

// More helpers than this seldom pay for a few milliseconds of work.
constexpr uint32_t kMostThreads = 8;

struct Run {
    CP_PARALLEL_PART part = nullptr;
    void *refcon = nullptr;
    uint32_t count = 0;
    std::atomic<uint32_t> next{0};
    std::atomic<uint32_t> done{0};
};

struct Pool {
    std::mutex lock;
    std::condition_variable wake, finished;
    std::vector<std::thread> *helpers = new std::vector<std::thread>;
    pid_t owner = getpid();      // a forked child has none of the helpers
    Run *run = nullptr;          // the run going, under lock
    uint64_t generation = 0;     // counts runs, under lock
    uint32_t inRun = 0;          // helpers inside the current run, under lock
    bool stopping = false;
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
            stopping = true;
            ending.swap(*helpers);
        }
        wake.notify_all();
        for (std::thread &t : ending)
            if (t.joinable()) t.join();
        std::lock_guard<std::mutex> g(lock);
        stopping = false;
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

// Takes parts of r until none is left.
void takeParts(Run *r)
{
    tInPart = true;
    for (uint32_t i; (i = r->next.fetch_add(1, std::memory_order_relaxed)) < r->count;) {
        r->part(i, r->refcon);
        r->done.fetch_add(1, std::memory_order_acq_rel);
    }
    tInPart = false;
}

void helperMain(Pool *p)
{
    uint64_t seen = 0;
    std::unique_lock<std::mutex> g(p->lock);
    for (;;) {
        p->wake.wait(g, [&] { return p->stopping || (p->run && p->generation != seen); });
        if (p->stopping) return;
        seen = p->generation;
        Run *r = p->run;
        p->inRun++;
        g.unlock();
        takeParts(r);
        g.lock();
        if (--p->inRun == 0) p->finished.notify_all();
    }
}

}  // namespace

struct CP_PARALLEL_RUNNING {
    Run run;
    std::unique_lock<std::mutex> one;   // the pool's, while the helpers have the run
};

namespace {

// Hands r to the helpers (started when missing); false when the pool
// cannot take it (one processor, a run going, inside a part).
bool handOut(Pool &p, std::unique_lock<std::mutex> &one, Run &r)
{
    if (tInPart || tStarted || threadsWanted() == 1 || !one.try_lock()) return false;
    std::lock_guard<std::mutex> g(p.lock);
    p.forgetAfterFork();
    try {
        while (p.helpers->size() + 1 < threadsWanted()) p.helpers->emplace_back(helperMain, &p);
    } catch (...) {
        // Fewer helpers: the caller takes the parts they would have.
    }
    p.run = &r;
    p.generation++;
    return true;
}

// The caller's share of r, then the wait for the helpers still in it.
void finish(Pool &p, Run &r)
{
    takeParts(&r);
    std::unique_lock<std::mutex> g(p.lock);
    // Every part is taken; the helpers still in the run end theirs.
    p.finished.wait(g, [&] { return p.inRun == 0 && r.done.load(std::memory_order_acquire) == r.count; });
    p.run = nullptr;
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
    p.wake.notify_all();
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
    p.wake.notify_all();
    return running;
}

void CP_PARALLEL_JOIN(CP_PARALLEL_RUNNING *running)
{
    if (!running) return;
    finish(pool(), running->run);
    tStarted--;
    delete running;
}

uint32_t CP_PARALLEL_THREADS(void) { return threadsWanted(); }
