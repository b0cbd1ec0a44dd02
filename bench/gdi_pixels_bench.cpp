// bench/gdi_pixels_bench.cpp: filling a full-HD 32-bit buffer against
// memset of the same bytes, and turning it into 24-bit RGB against the
// scaler of the movie libraries doing the same conversion (ARGB -> RGB24,
// same size, same pixels).
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>
#include <vector>

#include "draw/draw.h"
#include "draw/pixels.h"
#include "ratio.h"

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

static void BM_SwscaleArgbToRgb(benchmark::State &st)
{
    std::vector<uint8_t> src(size_t(kW) * kH * 4, 0x5A), dst(size_t(kW) * kH * 3);
    SwsContext *c = sws_getContext(kW, kH, AV_PIX_FMT_ARGB, kW, kH, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr,
                                   nullptr);
    if (!c) {
        st.SkipWithError("no scaler");
        return;
    }
    const uint8_t *const in[4] = {src.data(), nullptr, nullptr, nullptr};
    uint8_t *const out[4] = {dst.data(), nullptr, nullptr, nullptr};
    const int inStride[4] = {kW * 4, 0, 0, 0}, outStride[4] = {kW * 3, 0, 0, 0};
    for (auto _ : st) {
        sws_scale(c, in, inStride, 0, kH, out, outStride);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    sws_freeContext(c);
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(src.size()));
}

BENCHMARK(BM_GdiFillRect);
BENCHMARK(BM_Memset);
BENCHMARK(BM_GdiArgbToRgb);
BENCHMARK(BM_SwscaleArgbToRgb);
KELD_BENCH_RATIO("BM_GdiFillRect", "BM_Memset", "fill, full HD / memset");
KELD_BENCH_RATIO("BM_GdiArgbToRgb", "BM_SwscaleArgbToRgb", "ARGB -> RGB24, full HD / swscale");
KELD_BENCH_MAIN()
