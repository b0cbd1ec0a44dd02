// bench/message_bench.cpp: the cost of a report to its caller, from 1 and 4
// threads, against writing the same line with the C library's stdio (the
// peer: what a module would do without the queue; stdio guards its stream
// with its own lock). The queue is never allowed to fill, so every call
// really queues: a poster that finds 4000 waiting takes them out, inside the
// clock, as the stdio peer's writes are. Without a running core nothing is
// filed, so taking is all the filer does, and any one thread at a time may
// do it; the line the peer formats and writes to /dev/null is the work that
// taking stands for.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <mutex>

#include "core/core.h"
#include "core/message.h"
#include "ratio.h"

static constexpr uint32_t kHighWater = 4000;   // below CP_MSG_QUEUE_MAX, with room for every thread

static std::mutex sDrainLock;

static void drain(void)
{
    std::lock_guard<std::mutex> g(sDrainLock);
    while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
}

static void BM_CoreMessage(benchmark::State &st)
{
    drain();
    for (auto _ : st) {
        if (CP_CORE_MESSAGE_PENDING() >= kHighWater) drain();
        CP_CORE_MESSAGEC("bench", -1, "information", "BENCH", CP_MSG_F_NEVER_LOG, 0);
    }
    drain();
    st.SetItemsProcessed(st.iterations());
}

static void BM_StdioLine(benchmark::State &st)
{
    static FILE *sink = fopen("/dev/null", "w");
    for (auto _ : st) fprintf(sink, "%s [%d] - %s in %s\n", "bench", -1, "information", "BENCH");
    st.SetItemsProcessed(st.iterations());
}

// A burst of 5000 reports from one caller: never waits for filing.
static void BM_CoreMessageBurst5000(benchmark::State &st)
{
    for (auto _ : st) {
        for (int i = 0; i < 5000; i++) CP_CORE_MESSAGEC("burst", i, nullptr, nullptr, 0, 1);
        drain();
    }
    st.SetItemsProcessed(st.iterations() * 5000);
}

BENCHMARK(BM_CoreMessage)->Threads(1)->Threads(4);
BENCHMARK(BM_StdioLine)->Threads(1)->Threads(4);
BENCHMARK(BM_CoreMessageBurst5000);
KELD_BENCH_RATIO("BM_CoreMessage/threads:1", "BM_StdioLine/threads:1", "report, 1 thread / stdio line");
KELD_BENCH_RATIO("BM_CoreMessage/threads:4", "BM_StdioLine/threads:4", "report, 4 threads / stdio line");
KELD_BENCH_MAIN()
