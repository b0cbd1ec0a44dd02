// bench/texted_bench.cpp: a keystroke (type and delete one character) in
// the middle of a 32,000-character styled text, drawn into a 600 x 400
// buffer, against the same edit followed by a full layout and a full
// redraw (what an engine without incremental layout does per key).
#include <benchmark/benchmark.h>

#include <string>

#include "gui/fonts.h"
#include "gui/pixels.h"
#include "gui/textengine.h"

namespace {

struct Bed {
    CPGDI g{};
    CPGDISAVE s{};
    TE_REC *te = nullptr;
    bool ok = false;
    Bed()
    {
        if (!GDI_NEW(&g, 600, 400, 7, 0)) return;
        GDI_ENTER(&g, &s);
        const CP_RECT view{0, 0, 400, 600}, dest{0, 2, 400, 600};
        const TE_STYLE plain{0, 0, 12, {0, 0, 0}};
        te = TE_STYLE_NEW(&dest, &view, &g, &plain);
        std::string text;
        const char *words[] = {"take ", "clip ", "timecode ", "ingest ", "render ", "a ", "of ", "the "};
        for (int i = 0; text.size() < 32000; i++) {
            text += words[i % 8];
            if (i % 13 == 12) text += '\r';
        }
        text.resize(32000);
        TE_SET_TEXT(te, reinterpret_cast<const uint8_t *>(text.data()), 32000);
        for (int32_t a = 0; a < 32000; a += 97) {   // a style run every 97 characters
            TE_SET_SELECT(te, a, a + 40);
            const TE_STYLE s{0, uint16_t(a % 2), uint16_t(a % 3 ? 12 : 14), {uint16_t(a * 7), 0, 0}};
            TE_SET_STYLE(te, TE_DO_FACE | TE_DO_SIZE | TE_DO_COLOR, &s, 0);
        }
        TE_AUTO_VIEW(te, 0);
        TE_ACTIVATE(te);
        TE_SET_SELECT(te, 300, 300);   // a visible line
        ok = true;
    }
    ~Bed()
    {
        TE_DISPOSE(&te);
        if (g.port) {
            GDI_LEAVE(&g, &s);
            GDI_DISPOSE(&g);
        }
    }
};

void BM_KeystrokeIncremental(benchmark::State &st)
{
    Bed b;
    if (!b.ok) { st.SkipWithError("no buffer"); return; }
    for (auto _ : st) {
        TE_KEY(b.te, 'x');
        TE_KEY(b.te, 8);
        benchmark::DoNotOptimize(b.g.pixelBase[0]);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * 2);
}

void BM_KeystrokeFullLayout(benchmark::State &st)
{
    Bed b;
    if (!b.ok) { st.SkipWithError("no buffer"); return; }
    for (auto _ : st) {
        for (uint16_t k : {uint16_t('x'), uint16_t(8)}) {
            TE_KEY(b.te, k);
            TE_CAL_TEXT(b.te);
            TE_UPDATE(b.te, nullptr);
        }
        benchmark::DoNotOptimize(b.g.pixelBase[0]);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * 2);
}

}  // namespace

BENCHMARK(BM_KeystrokeIncremental)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeFullLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
