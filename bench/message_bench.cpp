// bench/message_bench.cpp: the cost of a report to its caller, from 1 and 4
// threads, against writing the same line with the C library's stdio (the
// peer: what a module would do without the queue). The queue is drained
// between runs, outside the timing, so every call really queues.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "core/core.h"
#include "core/message.h"

static void drain(void)
{
    while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
}

static void BM_CoreMessage(benchmark::State &st)
{
    if (st.thread_index() == 0) drain();
    int n = 0;
    for (auto _ : st) {
        CP_CORE_MESSAGEC("bench", -1, "information", "BENCH", CP_MSG_F_NEVER_LOG, 0);
        if (++n == 1000 / st.threads()) {   // stay below the 5000 limit
            st.PauseTiming();
            if (st.thread_index() == 0) drain();
            n = 0;
            st.ResumeTiming();
        }
    }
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
        st.PauseTiming();
        drain();
        st.ResumeTiming();
    }
    st.SetItemsProcessed(st.iterations() * 5000);
}

BENCHMARK(BM_CoreMessage)->Threads(1)->Threads(4);
BENCHMARK(BM_StdioLine)->Threads(1)->Threads(4);
BENCHMARK(BM_CoreMessageBurst5000);
BENCHMARK_MAIN();
