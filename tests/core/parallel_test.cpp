// Runs of parts: every part once, parts on more than one thread where the
// machine has more than one processor, a run inside a part run on the
// part's own thread, runs one after another reusing the helpers, runs
// started and joined later, a started run telling when its parts have
// ended, a started run waking every helper it has parts for.
#include "core/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

struct Seen {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<uint32_t> times;
    std::set<std::thread::id> threads;
    std::vector<std::thread::id> innerThreads;
};

void countPart(uint32_t part, void *refcon)
{
    auto *s = static_cast<Seen *>(refcon);
    std::lock_guard<std::mutex> g(s->lock);
    s->times[part]++;
    s->threads.insert(std::this_thread::get_id());
}

// Part 0 waits (at most 30 s, a failure then) for a part on another thread.
void meetPart(uint32_t part, void *refcon)
{
    auto *s = static_cast<Seen *>(refcon);
    std::unique_lock<std::mutex> g(s->lock);
    s->times[part]++;
    s->threads.insert(std::this_thread::get_id());
    s->changed.notify_all();
    if (part == 0) s->changed.wait_for(g, std::chrono::seconds(30), [&] { return s->threads.size() > 1; });
}

// Parts that wait (at most 30 s, a failure then) until `want` of them are
// in at once, each on a thread of its own.
struct Meeting {
    std::mutex lock;
    std::condition_variable changed;
    uint32_t in = 0, want = 0;
    std::set<std::thread::id> threads;

    bool met() { return in >= want; }
};

void meetingPart(uint32_t, void *refcon)
{
    auto *m = static_cast<Meeting *>(refcon);
    std::unique_lock<std::mutex> g(m->lock);
    m->in++;
    m->threads.insert(std::this_thread::get_id());
    m->changed.notify_all();
    m->changed.wait_for(g, std::chrono::seconds(30), [&] { return m->met(); });
}

// Parts that wait (at most 30 s, a failure then) until the gate opens.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    std::vector<uint32_t> times;
};

void gatedPart(uint32_t part, void *refcon)
{
    auto *g = static_cast<Gate *>(refcon);
    std::unique_lock<std::mutex> hold(g->lock);
    g->changed.wait_for(hold, std::chrono::seconds(30), [&] { return g->open; });
    g->times[part]++;
}

void nestingPart(uint32_t, void *refcon)
{
    auto *s = static_cast<Seen *>(refcon);
    Seen inner;
    inner.times.assign(3, 0);
    CP_PARALLEL_RUN(3, countPart, &inner);
    std::lock_guard<std::mutex> g(s->lock);
    EXPECT_EQ(inner.times, std::vector<uint32_t>(3, 1));
    s->innerThreads.insert(s->innerThreads.end(), inner.threads.begin(), inner.threads.end());
    s->threads.insert(std::this_thread::get_id());
}

}  // namespace

TEST(Parallel, EveryPartRunsOnceAndTheCallerWaitsForAll)
{
    for (uint32_t count : {0u, 1u, 7u, 1000u}) {
        for (int round = 0; round < 3; round++) {
            Seen s;
            s.times.assign(count, 0);
            CP_PARALLEL_RUN(count, countPart, &s);
            EXPECT_EQ(s.times, std::vector<uint32_t>(count, 1)) << count << " parts, round " << round;
        }
    }
}

TEST(Parallel, PartsRunOnSeveralThreadsWhenThereAreSeveral)
{
    if (CP_PARALLEL_THREADS() < 2) GTEST_SKIP() << "one processor: every part runs on the caller";
    Seen s;
    s.times.assign(2, 0);
    CP_PARALLEL_RUN(2, meetPart, &s);
    EXPECT_EQ(s.times, std::vector<uint32_t>(2, 1));
    EXPECT_EQ(s.threads.size(), 2u) << "the first part waited alone";
}

TEST(Parallel, ARunInsideAPartRunsOnThePartsThread)
{
    Seen s;
    CP_PARALLEL_RUN(4, nestingPart, &s);
    EXPECT_EQ(s.innerThreads.size(), 4u);
    for (const std::thread::id id : s.innerThreads) EXPECT_TRUE(s.threads.count(id));
}

// A started run goes on while the caller works: the helpers alone take
// its parts until the join, which runs what is left and waits for the rest;
// a second start meanwhile (the pool is taken) starts nothing.
TEST(Parallel, AStartedRunGoesOnUntilTheJoin)
{
    if (CP_PARALLEL_THREADS() < 2) {
        Seen s;
        s.times.assign(4, 0);
        EXPECT_EQ(CP_PARALLEL_START(4, countPart, &s), nullptr) << "no helper: nothing starts";
        EXPECT_EQ(s.times, std::vector<uint32_t>(4, 0));
        return;
    }
    for (uint32_t count : {1u, 7u, 1000u}) {
        Seen s;
        s.times.assign(count, 0);
        CP_PARALLEL_RUNNING *run = CP_PARALLEL_START(count, countPart, &s);
        ASSERT_NE(run, nullptr);
        Seen other;
        other.times.assign(3, 0);
        EXPECT_EQ(CP_PARALLEL_START(3, countPart, &other), nullptr) << "the pool is the started run's";
        CP_PARALLEL_RUN(3, countPart, &other);   // runs on the caller meanwhile
        EXPECT_EQ(other.times, std::vector<uint32_t>(3, 1));
        EXPECT_EQ(other.threads, std::set<std::thread::id>{std::this_thread::get_id()});
        CP_PARALLEL_JOIN(run);
        std::lock_guard<std::mutex> g(s.lock);
        EXPECT_EQ(s.times, std::vector<uint32_t>(count, 1)) << count << " parts";
    }
    // The pool is free again after the join.
    Seen s;
    s.times.assign(2, 0);
    CP_PARALLEL_RUN(2, meetPart, &s);
    EXPECT_EQ(s.threads.size(), 2u);
    EXPECT_EQ(CP_PARALLEL_START(0, countPart, &s), nullptr);
}

// A started run tells when its parts have all ended, before its join.
TEST(Parallel, AStartedRunTellsWhenEveryPartHasEnded)
{
    if (CP_PARALLEL_THREADS() < 2) GTEST_SKIP() << "no helper: nothing starts";
    EXPECT_EQ(CP_PARALLEL_DONE(nullptr), 1);
    Gate g;
    g.times.assign(5, 0);
    CP_PARALLEL_RUNNING *run = CP_PARALLEL_START(5, gatedPart, &g);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(CP_PARALLEL_DONE(run), 0) << "no part can end before the gate opens";
    {
        std::lock_guard<std::mutex> hold(g.lock);
        g.open = true;
    }
    g.changed.notify_all();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!CP_PARALLEL_DONE(run) && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    ASSERT_EQ(CP_PARALLEL_DONE(run), 1);
    {
        std::lock_guard<std::mutex> hold(g.lock);
        EXPECT_EQ(g.times, std::vector<uint32_t>(5, 1)) << "every part ended on the helpers";
    }
    CP_PARALLEL_JOIN(run);
}

// The helpers sleep between runs (they look for none); a started run with
// a part for each of them has them all in its parts at once before the
// join, run after run.
TEST(Parallel, AStartedRunWakesEveryHelperItHasPartsFor)
{
    const uint32_t helpers = CP_PARALLEL_THREADS() - 1;
    if (helpers < 2) GTEST_SKIP() << "fewer than two helpers";
    for (int round = 0; round < 4; round++) {
        Meeting m;
        m.want = helpers;
        CP_PARALLEL_RUNNING *run = CP_PARALLEL_START(helpers, meetingPart, &m);
        ASSERT_NE(run, nullptr);
        {
            std::unique_lock<std::mutex> g(m.lock);
            m.changed.wait_for(g, std::chrono::seconds(30), [&] { return m.met(); });
            EXPECT_EQ(m.threads.size(), helpers) << "round " << round;
            EXPECT_FALSE(m.threads.count(std::this_thread::get_id()));
        }
        CP_PARALLEL_JOIN(run);
    }
}
