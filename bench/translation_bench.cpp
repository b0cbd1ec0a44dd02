// bench/translation_bench.cpp: Mac -> Windows line ends (CR -> CR LF) on
// 1 MB holding 30,000 CRs, ours against a plain copy loop that does the
// same expansion into a std::string, in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/memory.h"
#include "core/translation.h"
#include "ratio.h"

// The step is 1,048,576 / 30,000 = 34, so the last CR lands at 29,999 * 34 = 1,019,966 and the
// tail after it holds none.
static std::string sample(void)
{
    std::string s(1 << 20, 'a');
    const size_t step = s.size() / 30000;
    for (size_t i = 0; i < 30000; i++) s[i * step] = '\r';
    return s;
}

static void BM_ConvCrToCrLf(benchmark::State &st)
{
    const std::string in = sample();
    CONV_TXT_INIT();
    for (auto _ : st) {
        st.PauseTiming();
        // CONV_CONVERT gets the addresses of the pointer and the length and may change both, so
        // each pass starts from a new copy, made and freed off the clock.
        uint8_t *p = static_cast<uint8_t *>(MEM_COPY_MEM(in.data(), uint32_t(in.size()), 1));
        int32_t len = int32_t(in.size());
        st.ResumeTiming();
        CONV_CONVERT(&gTAB_MAC2WIN, &p, &len);
        benchmark::DoNotOptimize(p);
        st.PauseTiming();
        MEM_DISPOSE_PTR(&p);
        st.ResumeTiming();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
}

static void BM_CopyLoopCrToCrLf(benchmark::State &st)
{
    const std::string in = sample();
    for (auto _ : st) {
        std::string out;
        // A sixteenth more is 65,536 bytes, above the 30,000 line feeds added, so the string does
        // not grow again inside the loop.
        out.reserve(in.size() + in.size() / 16);
        for (const char c : in) {
            out += c;
            if (c == '\r') out += '\n';
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Both benchmarks count input bytes, not the longer output, so their rates compare directly.
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
}

BENCHMARK(BM_ConvCrToCrLf)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyLoopCrToCrLf)->Unit(benchmark::kMicrosecond);
KELD_BENCH_RATIO("BM_ConvCrToCrLf", "BM_CopyLoopCrToCrLf", "CR -> CR LF, 1 MB / copy loop");
KELD_BENCH_MAIN()
