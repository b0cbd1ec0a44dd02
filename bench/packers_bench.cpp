// Run-length and Huffman packing against zlib at level 1 on the same bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/memory.h"
#include "core/packers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Text with skewed byte frequencies, the usual packet body; trimmed to a
// length whose stream meets the Huffman size rule.
const Bytes &textData()
{
    static const Bytes data = [] {
        std::mt19937 rng(11);
        static const char *kWords[] = {"clip ", "the ", "server ", "news ", "archive ", "title ", "a ",
                                       "edit ", "channel ", "recorded ", "late ", "bulletin ", "of ", "and "};
        Bytes b;
        while (b.size() < (1u << 20)) {
            const char *w = kWords[rng() % (sizeof kWords / sizeof *kWords)];
            b.insert(b.end(), w, w + strlen(w));
        }
        for (;; b.pop_back()) {
            void *p = nullptr;
            uint32_t n = 0;
            const int32_t rc = MEM_HUF_ENCODE(b.data(), uint32_t(b.size()), &p, &n);
            MEM_DISPOSE_PTR(&p);
            if (rc == MEM_PACK_OK) return b;
        }
    }();
    return data;
}

// Runs of 2 to 40 equal bytes between short literals, like a graphics plane.
const Bytes &runData()
{
    static const Bytes data = [] {
        std::mt19937 rng(5);
        Bytes b;
        while (b.size() < (1u << 20)) {
            b.insert(b.end(), 2 + rng() % 39, uint8_t(rng()));
            for (uint32_t i = rng() % 6; i > 0; i--) b.push_back(uint8_t(rng()));
        }
        return b;
    }();
    return data;
}

template <int32_t (*Encode)(const void *, uint32_t, void **, uint32_t *)>
void packOurs(benchmark::State &st, const Bytes &in)
{
    for (auto _ : st) {
        void *p = nullptr;
        uint32_t n = 0;
        if (Encode(in.data(), uint32_t(in.size()), &p, &n) != MEM_PACK_OK) st.SkipWithError("not packed");
        MEM_DISPOSE_PTR(&p);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
}

template <int32_t (*Encode)(const void *, uint32_t, void **, uint32_t *),
          int32_t (*Decode)(const void *, uint32_t, void **, uint32_t *, uint32_t)>
void unpackOurs(benchmark::State &st, const Bytes &in)
{
    void *packed = nullptr;
    uint32_t n = 0;
    if (Encode(in.data(), uint32_t(in.size()), &packed, &n) != MEM_PACK_OK) {
        st.SkipWithError("not packed");
        return;
    }
    for (auto _ : st) {
        void *out = nullptr;
        uint32_t m = 0;
        if (Decode(packed, n, &out, &m, 0) != MEM_PACK_OK) st.SkipWithError("not unpacked");
        MEM_DISPOSE_PTR(&out);
    }
    MEM_DISPOSE_PTR(&packed);
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
}

void packZlib(benchmark::State &st, const Bytes &in)
{
    Bytes out(compressBound(uLong(in.size())));
    for (auto _ : st) {
        uLongf n = uLongf(out.size());
        compress2(out.data(), &n, in.data(), uLong(in.size()), 1);
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
}

void unpackZlib(benchmark::State &st, const Bytes &in)
{
    Bytes packed(compressBound(uLong(in.size())));
    uLongf n = uLongf(packed.size());
    compress2(packed.data(), &n, in.data(), uLong(in.size()), 1);
    Bytes out(in.size());
    for (auto _ : st) {
        uLongf m = uLongf(out.size());
        uncompress(out.data(), &m, packed.data(), n);
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
}

void BM_RlePack(benchmark::State &st) { packOurs<MEM_RLE_ENCODE>(st, runData()); }
void BM_RleUnpack(benchmark::State &st) { unpackOurs<MEM_RLE_ENCODE, MEM_RLE_DECODE>(st, runData()); }
void BM_ZlibPackRuns(benchmark::State &st) { packZlib(st, runData()); }
void BM_ZlibUnpackRuns(benchmark::State &st) { unpackZlib(st, runData()); }
void BM_HufPack(benchmark::State &st) { packOurs<MEM_HUF_ENCODE>(st, textData()); }
void BM_HufUnpack(benchmark::State &st) { unpackOurs<MEM_HUF_ENCODE, MEM_HUF_DECODE>(st, textData()); }
void BM_ZlibPackText(benchmark::State &st) { packZlib(st, textData()); }
void BM_ZlibUnpackText(benchmark::State &st) { unpackZlib(st, textData()); }

}  // namespace

BENCHMARK(BM_RlePack);
BENCHMARK(BM_ZlibPackRuns);
BENCHMARK(BM_RleUnpack);
BENCHMARK(BM_ZlibUnpackRuns);
BENCHMARK(BM_HufPack);
BENCHMARK(BM_ZlibPackText);
BENCHMARK(BM_HufUnpack);
BENCHMARK(BM_ZlibUnpackText);
BENCHMARK_MAIN();
