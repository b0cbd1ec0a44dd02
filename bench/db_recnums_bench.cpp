// Record-number sets: union and intersection of two sorted sets of a
// million record numbers each, against std::set_union and
// std::set_intersection into a vector in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <vector>

#include "core/memory.h"
#include "db/recnums.h"

namespace {

constexpr uint32_t kSize = 1000000;

const std::vector<uint32_t> &setOf(uint32_t seed)
{
    static std::vector<uint32_t> sets[2];
    std::vector<uint32_t> &v = sets[seed & 1];
    if (v.empty()) {
        std::mt19937 rng(seed);
        v.resize(kSize);
        for (uint32_t &x : v) x = rng() % (kSize * 3);
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
    }
    return v;
}

uint32_t *block(const std::vector<uint32_t> &v)
{
    auto *p = static_cast<uint32_t *>(MEM_NEW_PTR(uint32_t(v.size() * 4), MEM_F_ALLOC));
    std::copy(v.begin(), v.end(), p);
    return p;
}

void ours(benchmark::State &state, int32_t (*op)(uint32_t **, uint32_t *, const uint32_t *, uint32_t))
{
    const std::vector<uint32_t> &s = setOf(1), &a = setOf(2);
    for (auto _ : state) {
        state.PauseTiming();
        uint32_t *set = block(s);
        uint32_t n = uint32_t(s.size());
        state.ResumeTiming();
        op(&set, &n, a.data(), uint32_t(a.size()));
        benchmark::DoNotOptimize(set);
        state.PauseTiming();
        MEM_DISPOSE_PTR(&set);
        state.ResumeTiming();
    }
}

void BM_RecNumsUnion(benchmark::State &state) { ours(state, _NTM_RECNUMS_UNION); }
void BM_RecNumsIntersect(benchmark::State &state) { ours(state, _NTM_RECNUMS_INTERSECT); }

template <bool Union> void BM_Std(benchmark::State &state)
{
    const std::vector<uint32_t> &s = setOf(1), &a = setOf(2);
    for (auto _ : state) {
        std::vector<uint32_t> out;
        out.reserve(Union ? s.size() + a.size() : std::min(s.size(), a.size()));
        if (Union)
            std::set_union(s.begin(), s.end(), a.begin(), a.end(), std::back_inserter(out));
        else
            std::set_intersection(s.begin(), s.end(), a.begin(), a.end(), std::back_inserter(out));
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

BENCHMARK(BM_RecNumsUnion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Std<true>)->Name("BM_StdSetUnion")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecNumsIntersect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Std<false>)->Name("BM_StdSetIntersection")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
