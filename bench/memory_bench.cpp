// bench/memory_bench.cpp: growing an array one element at a time, ours
// (MEM_DB_ADD_AT_END on a pointer block) against std::vector, growing by
// itself and with its room reserved first, same run (where growing is slow
// the reserved vector shows what is left of the work).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/memory.h"
#include "ratio.h"

struct Item {
    uint32_t id;
    uint32_t flags;
    uint64_t stamp;
};

static void BM_MemDbAppend(benchmark::State &st)
{
    const int64_t n = st.range(0);
    for (auto _ : st) {
        Item *db = nullptr;
        for (int64_t i = 0; i < n; i++) {
            MEM_DB_ADD_AT_END(&db, sizeof(Item), 1);
            db[i].id = uint32_t(i);
        }
        benchmark::DoNotOptimize(db);
        MEM_DISPOSE_PTR(&db);
    }
    st.SetItemsProcessed(st.iterations() * n);
}

static void BM_VectorPushBack(benchmark::State &st)
{
    const int64_t n = st.range(0);
    for (auto _ : st) {
        std::vector<Item> v;
        for (int64_t i = 0; i < n; i++) v.push_back(Item{uint32_t(i), 0, 0});
        benchmark::DoNotOptimize(v.data());
    }
    st.SetItemsProcessed(st.iterations() * n);
}

static void BM_VectorPushBackReserved(benchmark::State &st)
{
    const int64_t n = st.range(0);
    for (auto _ : st) {
        std::vector<Item> v;
        v.reserve(size_t(n));
        for (int64_t i = 0; i < n; i++) v.push_back(Item{uint32_t(i), 0, 0});
        benchmark::DoNotOptimize(v.data());
    }
    st.SetItemsProcessed(st.iterations() * n);
}

BENCHMARK(BM_MemDbAppend)->Arg(100000);
BENCHMARK(BM_VectorPushBack)->Arg(100000);
BENCHMARK(BM_VectorPushBackReserved)->Arg(100000);
KELD_BENCH_RATIO("BM_MemDbAppend/100000", "BM_VectorPushBack/100000", "append / std::vector growing");
KELD_BENCH_RATIO("BM_MemDbAppend/100000", "BM_VectorPushBackReserved/100000", "append / std::vector reserved");
KELD_BENCH_MAIN()
