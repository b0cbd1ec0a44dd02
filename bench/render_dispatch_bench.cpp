// bench/render_dispatch_bench.cpp: one dispatch turn of the render manager
// over 1000 queued jobs in 100 priorities and 20 render machines of mixed
// kinds (the engine's choice without sending), against the same choice
// made with a std::priority_queue of the same jobs over the same machines,
// in the same run. Both choices are checked to agree before timing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <queue>
#include <vector>

#include "render/prmeng.h"
#include "render/prmrfu.h"
#include "ratio.h"

namespace {

constexpr uint32_t kJobs = 1000, kPriorities = 100, kMachines = 20;
const int16_t kTypes[] = {KELD_RFU_T_FLATTEN, KELD_RFU_T_FILE_COPY, KELD_RFU_T_COMMAND, KELD_RFU_T_ARCHIVE,
                          KELD_RFU_T_MXF};
const uint32_t kCando[] = {KELD_RFU_KIND_GENERAL, KELD_RFU_KIND_MXF, 0, KELD_RFU_KIND_ARCHIVE,
                           KELD_RFU_KIND_COMMAND | KELD_RFU_KIND_FILE_COPY};

// An engine record with its lists only: no base, no links.
struct World {
    KELDPRM_ENGINE engine{};
    World()
    {
        for (uint32_t i = 0; i < kMachines; i++) {
            auto *m = new KELDPRM_MACHINE{};
            m->recordId = i + 1;
            m->connected = 1;
            m->cando = kCando[i % std::size(kCando)];
            engine.machines.push_back(m);
        }
        for (uint32_t i = 0; i < kJobs; i++) {
            auto *j = new KELDPRM_QUEUED_JOB{};
            j->jobId = i + 1;
            j->priority = int16_t(1 + (i * 37) % kPriorities);
            j->job.type = kTypes[i % std::size(kTypes)];
            j->kindMask = KELD_RFU_KIND_MASK(&j->job);
            engine.jobs.push_back(j);
        }
        gKELDPRM_ENG = &engine;
    }
    ~World()
    {
        gKELDPRM_ENG = nullptr;
        for (auto *m : engine.machines) delete m;
        for (auto *j : engine.jobs) delete j;
    }
};
World &world()
{
    static World w;
    return w;
}

using Pick = std::pair<uint32_t, uint32_t>;   // job id, machine record id

std::vector<Pick> ours()
{
    KELDPRM_PICK picks[kPriorities];
    const uint32_t n = _KELDPRM_DISPATCH_CHOOSE(picks, kPriorities);
    std::vector<Pick> out;
    for (uint32_t i = 0; i < n && i < kPriorities; i++) out.emplace_back(picks[i].job->jobId, picks[i].machine->recordId);
    return out;
}

// The same rule: by priority, then order of submission, at most one job of
// a priority; each machine taken once; done once every machine is taken.
std::vector<Pick> peer()
{
    const KELDPRM_ENGINE &e = world().engine;
    struct Entry {
        int16_t priority;
        uint32_t order;
        const KELDPRM_QUEUED_JOB *job;
        bool operator<(const Entry &o) const
        {
            return priority != o.priority ? priority > o.priority : order > o.order;
        }
    };
    std::priority_queue<Entry> q;
    for (uint32_t i = 0; i < e.jobs.size(); i++)
        if (!e.jobs[i]->sent) q.push({e.jobs[i]->priority, i, e.jobs[i]});
    std::vector<bool> taken(e.machines.size(), false);
    std::vector<Pick> out;
    int16_t done = 0;   // the last priority that had its turn
    size_t free = e.machines.size();
    while (!q.empty() && free) {
        const Entry top = q.top();
        q.pop();
        if (top.priority == done) continue;
        for (size_t m = 0; m < e.machines.size(); m++) {
            const KELDPRM_MACHINE *x = e.machines[m];
            if (taken[m] || !(!x->cando || !top.job->kindMask || (x->cando & top.job->kindMask))) continue;
            taken[m] = true;
            free--;
            out.emplace_back(top.job->jobId, x->recordId);
            done = top.priority;
            break;
        }
    }
    return out;
}

void BM_EngineTurn(benchmark::State &st)
{
    world();
    if (ours() != peer()) st.SkipWithError("the two choices differ");
    for (auto _ : st) benchmark::DoNotOptimize(ours());
    keld_bench::note("1000 jobs in 100 priorities, 20 machines of 5 kinds; " + std::to_string(ours().size()) +
                     " jobs chosen a turn");
}

void BM_PriorityQueueTurn(benchmark::State &st)
{
    world();
    for (auto _ : st) benchmark::DoNotOptimize(peer());
}

}  // namespace

BENCHMARK(BM_EngineTurn);
BENCHMARK(BM_PriorityQueueTurn);
KELD_BENCH_RATIO("BM_EngineTurn", "BM_PriorityQueueTurn",
                 "one dispatch turn over 1000 jobs in 100 priorities / std::priority_queue, same choice");
KELD_BENCH_MAIN();
