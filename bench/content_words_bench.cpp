// Splitting 10 MB of text for the word index: ours (two passes, each byte
// classed by its neighbours, the words stored folded into a fresh array)
// against a plain loop that classes each byte as letter or digit by one
// table and copies the runs of two or more lower-cased into a vector of
// the same 68-byte entries, in the same run. Both read the same bytes and
// keep every word; the peer knows nothing of '%', ',', '.', '-' or
// apostrophes. Aim: 100 MB/s for ours.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "content/finderwords.h"
#include "core/memory.h"
#include "ratio.h"

namespace {

constexpr size_t kBytes = 10u << 20;

// Words of Latin 1 letters, numbers and the odd mark, as a description reads.
const std::string &text()
{
    static const std::string t = [] {
        static const char *const parts[] = {"Goal", "second", "half", "50%", "3.14", "-12", "It's", "\xC9lan",
                                            "na\xEFve", "v1.2", "interview", "and", "a", "-", ",", "the"};
        std::mt19937 rng(7);
        std::string s;
        s.reserve(kBytes + 16);
        while (s.size() < kBytes) {
            s += parts[rng() % std::size(parts)];
            s += rng() % 9 ? ' ' : '.';
        }
        s.resize(kBytes);
        return s;
    }();
    return t;
}

void BM_FinderWords(benchmark::State &st)
{
    const std::string &t = text();
    uint32_t words = 0;
    for (auto _ : st) {
        KELD_COM_FINDER_WORD *w = nullptr;
        uint32_t count = 0;
        _KELD_COM_FINDER_BYTES_TO_WORDS(KELD_COM_LANG_ROMAN, reinterpret_cast<const uint8_t *>(t.data()),
                                        uint32_t(t.size()), &w, &count);
        benchmark::DoNotOptimize(w);
        words = count;
        MEM_DISPOSE_PTR(&w);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(t.size()));
    keld_bench::note("ours: " + std::to_string(words) + " words in " + std::to_string(kBytes) + " bytes");
}

void BM_PlainClassifyingLoop(benchmark::State &st)
{
    const std::string &t = text();
    std::array<uint8_t, 256> alnum{};
    for (int c = 0; c < 256; c++) alnum[c] = std::isalnum(c) || c >= 0xC0;
    for (auto _ : st) {
        std::vector<KELD_COM_FINDER_WORD> out;
        size_t start = 0;
        bool open = false;
        const auto *p = reinterpret_cast<const uint8_t *>(t.data());
        for (size_t i = 0; i <= t.size(); i++) {
            if (i < t.size() && alnum[p[i]]) {
                if (!open) start = i;
                open = true;
                continue;
            }
            if (open && i - start >= 2) {
                KELD_COM_FINDER_WORD w{};
                const size_t n = std::min<size_t>(i - start, KELD_COM_FINDER_WORD_MAX);
                for (size_t k = 0; k < n; k++) w.word[1 + k] = uint8_t(std::tolower(p[start + k]));
                w.word[0] = uint8_t(n);
                out.push_back(w);
            }
            open = false;
        }
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(t.size()));
}

}  // namespace

BENCHMARK(BM_FinderWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainClassifyingLoop)->Unit(benchmark::kMillisecond);
KELD_BENCH_RATIO("BM_FinderWords", "BM_PlainClassifyingLoop");
KELD_BENCH_MAIN()
