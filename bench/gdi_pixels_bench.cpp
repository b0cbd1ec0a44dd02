// bench/gdi_pixels_bench.cpp: filling a full-HD 32-bit buffer and turning
// it into 24-bit RGB, against memset and memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gui/draw.h"
#include "gui/pixels.h"

static constexpr uint16_t kW = 1920, kH = 1080;

static void BM_GdiFillRect(benchmark::State &st)
{
    CPGDI g{};
    if (!GDI_NEW(&g, kW, kH, 7, 0)) { st.SkipWithError("no buffer"); return; }
    CPGDISAVE s{};
    GDI_ENTER(&g, &s);
    GDI_SET_FORE_RGB(&g, 0x1234, 0x5678, 0x9ABC);
    for (auto _ : st) {
        DRW_PAINT_RECT(&g, &g.bounds);
        benchmark::DoNotOptimize(g.pixelBase[0]);
    }
    GDI_LEAVE(&g, &s);
    st.SetBytesProcessed(int64_t(st.iterations()) * kW * kH * 4);
    GDI_DISPOSE(&g);
}

static void BM_Memset(benchmark::State &st)
{
    std::vector<uint8_t> b(size_t(kW) * kH * 4);
    for (auto _ : st) {
        std::memset(b.data(), 0x5A, b.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(b.size()));
}

static void BM_GdiArgbToRgb(benchmark::State &st)
{
    std::vector<uint8_t> src(size_t(kW) * kH * 4, 0x5A), dst(size_t(kW) * kH * 3);
    for (auto _ : st) {
        GDI_CONVERT_FORMAT(6, 7, src.data(), dst.data(), uint32_t(kW) * kH, nullptr);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(src.size()));
}

static void BM_Memcpy(benchmark::State &st)
{
    std::vector<uint8_t> src(size_t(kW) * kH * 3, 0x5A), dst(src.size());
    for (auto _ : st) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(src.size()));
}

BENCHMARK(BM_GdiFillRect);
BENCHMARK(BM_Memset);
BENCHMARK(BM_GdiArgbToRgb);
BENCHMARK(BM_Memcpy);
BENCHMARK_MAIN();
