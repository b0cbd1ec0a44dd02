// bench/texted_bench.cpp: typing (a character typed and deleted) and
// replacing (a word selected and typed over) in a styled text of 1,000,
// 8,000 and 32,000 characters (the record holds at most TE_MAX_TEXT, so a
// 1 MB text cannot be had), drawn into a 600 x 400 buffer, against the same
// edits on a std::string at the cursor (storage only: ours also lays out and
// draws the lines that changed), and against the same keystroke followed by
// a full layout and redraw (an engine without incremental layout). The ratio
// at each length shows how the cost grows with the text. The edited line is
// in view at every length, so every run draws what it changes (a text longer
// than the view would otherwise be edited out of sight, drawing nothing).
#include <benchmark/benchmark.h>

#include <string>

#include "draw/fonts.h"
#include "draw/pixels.h"
#include "gui/textengine.h"
#include "ratio.h"

namespace {

std::string sampleText(int32_t length)
{
    std::string text;
    const char *words[] = {"take ", "clip ", "timecode ", "ingest ", "render ", "a ", "of ", "the "};
    for (int i = 0; int32_t(text.size()) < length; i++) {
        text += words[i % 8];
        if (i % 13 == 12) text += '\r';
    }
    text.resize(size_t(length));
    return text;
}

struct Bed {
    CPGDI g{};
    CPGDISAVE s{};
    TE_REC *te = nullptr;
    bool ok = false;
    int32_t length;
    explicit Bed(int32_t n) : length(n)
    {
        if (!GDI_NEW(&g, 600, 400, 7, 0)) return;
        GDI_ENTER(&g, &s);
        const CP_RECT view{0, 0, 400, 600}, dest{0, 2, 400, 600};
        const TE_STYLE plain{0, 0, 12, {0, 0, 0}};
        te = TE_STYLE_NEW(&dest, &view, &g, &plain);
        const std::string text = sampleText(n);
        TE_SET_TEXT(te, reinterpret_cast<const uint8_t *>(text.data()), n);
        for (int32_t a = 0; a < n; a += 97) {   // a style run every 97 characters
            TE_SET_SELECT(te, a, a + 40);
            const TE_STYLE s{0, uint16_t(a % 2), uint16_t(a % 3 ? 12 : 14), {uint16_t(a * 7), 0, 0}};
            TE_SET_STYLE(te, TE_DO_FACE | TE_DO_SIZE | TE_DO_COLOR, &s, 0);
        }
        TE_ACTIVATE(te);
        TE_SET_SELECT(te, n / 2, n / 2);   // the middle, scrolled into view at every length
        TE_AUTO_VIEW(te, 1);
        TE_SEL_VIEW(te);
        TE_AUTO_VIEW(te, 0);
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
    Bed b(int32_t(st.range(0)));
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
    Bed b(int32_t(st.range(0)));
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

void BM_StringKeystroke(benchmark::State &st)
{
    std::string text = sampleText(int32_t(st.range(0)));
    const size_t at = text.size() / 2;
    for (auto _ : st) {
        text.insert(at, 1, 'x');
        text.erase(at, 1);
        benchmark::DoNotOptimize(text.data());
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * 2);
}

// A five-letter word selected and replaced by a seven-letter one, and back
// (the text keeps its length, as the string peer's does).
void BM_ReplaceIncremental(benchmark::State &st)
{
    Bed b(int32_t(st.range(0)));
    if (!b.ok) { st.SkipWithError("no buffer"); return; }
    const int32_t at = b.length / 2;
    for (auto _ : st) {
        TE_SET_SELECT(b.te, at, at + 5);
        TE_STYLE_INSERT(b.te, reinterpret_cast<const uint8_t *>("replace"), 7, nullptr, 0);
        TE_SET_SELECT(b.te, at, at + 7);
        TE_STYLE_INSERT(b.te, reinterpret_cast<const uint8_t *>("takes"), 5, nullptr, 0);
        benchmark::DoNotOptimize(b.g.pixelBase[0]);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * 2);
}

void BM_StringReplace(benchmark::State &st)
{
    std::string text = sampleText(int32_t(st.range(0)));
    const size_t at = text.size() / 2;
    for (auto _ : st) {
        text.replace(at, 5, "replace", 7);
        text.replace(at, 7, "takes", 5);
        benchmark::DoNotOptimize(text.data());
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * 2);
}

}  // namespace

#define LENGTHS ->Arg(1000)->Arg(8000)->Arg(32000)
BENCHMARK(BM_KeystrokeIncremental)->Unit(benchmark::kMicrosecond) LENGTHS;
BENCHMARK(BM_KeystrokeFullLayout)->Unit(benchmark::kMicrosecond) LENGTHS;
BENCHMARK(BM_StringKeystroke)->Unit(benchmark::kMicrosecond) LENGTHS;
BENCHMARK(BM_ReplaceIncremental)->Unit(benchmark::kMicrosecond) LENGTHS;
BENCHMARK(BM_StringReplace)->Unit(benchmark::kMicrosecond) LENGTHS;
KELD_BENCH_RATIO("BM_KeystrokeIncremental/1000", "BM_StringKeystroke/1000", "keystroke, 1,000 chars / std::string");
KELD_BENCH_RATIO("BM_KeystrokeIncremental/8000", "BM_StringKeystroke/8000", "keystroke, 8,000 chars / std::string");
KELD_BENCH_RATIO("BM_KeystrokeIncremental/32000", "BM_StringKeystroke/32000", "keystroke, 32,000 chars / std::string");
KELD_BENCH_RATIO("BM_KeystrokeIncremental/32000", "BM_KeystrokeFullLayout/32000", "keystroke, 32,000 chars / full layout");
KELD_BENCH_RATIO("BM_ReplaceIncremental/1000", "BM_StringReplace/1000", "replace, 1,000 chars / std::string");
KELD_BENCH_RATIO("BM_ReplaceIncremental/8000", "BM_StringReplace/8000", "replace, 8,000 chars / std::string");
KELD_BENCH_RATIO("BM_ReplaceIncremental/32000", "BM_StringReplace/32000", "replace, 32,000 chars / std::string");
KELD_BENCH_MAIN()
