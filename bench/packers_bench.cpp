// Run-length and Huffman packing against zlib at levels 1 and 6 on the same
// bytes: speed as time, size as a note (zlib's LZ77 stage finds the repeated
// words a byte-wise Huffman code cannot, so its output is smaller). The fair
// peer of the Huffman pack is zlib's Huffman-only strategy, which does the
// same work (no match search); the levels are shown beside it with sizes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "core/memory.h"
#include "core/packers.h"
#include "ratio.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Text with skewed byte frequencies, the usual packet body; trimmed to a
// length whose stream meets the Huffman size rule.
const Bytes &textData()
{
    // The block runs once, on the first call, and later callers get the same buffer. The
    // benchmarks take it before their timed loop, so building it is not measured. The fixed seed
    // gives the same word sequence on each run, which keeps the sizes and times of two runs
    // comparable.
    static const Bytes data = [] {
        std::mt19937 rng(11);
        static const char *kWords[] = {"clip ", "the ", "server ", "news ", "archive ", "title ", "a ",
                                       "edit ", "channel ", "recorded ", "late ", "bulletin ", "of ", "and "};
        Bytes b;
        // The test comes before a whole word is added, so the text can pass 1,048,576 bytes by up
        // to 8: at 1,048,575 a nine-letter piece such as "recorded " still goes in.
        while (b.size() < (1u << 20)) {
            const char *w = kWords[rng() % (sizeof kWords / sizeof *kWords)];
            b.insert(b.end(), w, w + strlen(w));
        }
        // Drops one byte at a time from the end until the encoder accepts the text. Success is the
        // only way out, and the accepted bytes are returned as they were tested. Each trial's
        // result is released before the next one; p starts as null, so the release has a defined
        // value to look at after a refusal too.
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
        // One round adds a run and then 0 to 5 single bytes, so with no singles two runs stand
        // side by side. The last round can carry the buffer up to 44 bytes past 1 MiB (40 + 5 -
        // 1).
        while (b.size() < (1u << 20)) {
            b.insert(b.end(), 2 + rng() % 39, uint8_t(rng()));
            for (uint32_t i = rng() % 6; i > 0; i--) b.push_back(uint8_t(rng()));
        }
        return b;
    }();
    return data;
}

// A query's answer as a station gets it: 64 KB of fixed-size records in
// wire order, each a rising id, a few short texts and numbers in fields
// padded with zeros.
const Bytes &recordData()
{
    static const Bytes data = [] {
        std::mt19937 rng(3);
        constexpr size_t kRecord = 256;
        Bytes b;
        // The size test looks one record ahead, so the buffer ends on a record boundary: 65536 /
        // 256 gives 256 records, with ids 100000 to 100255.
        for (uint32_t id = 100000; b.size() + kRecord <= 65536; id++) {
            Bytes r(kRecord, 0);
            // High byte first: id 100000 is 0x000186A0 and is stored as 00 01 86 A0. Rising ids
            // therefore change mainly in the last byte from record to record.
            for (int k = 0; k < 4; k++) r[k] = uint8_t(id >> (24 - 8 * k));
            r[8] = 0x31;
            // A length is 6 to 25, so a text ends at most 25 bytes after its field's start: 41,
            // 105 and 137 for the three fields. That stays clear of the next field (80, 112, 176),
            // and the rest keeps the zeros of the fresh record. A wider length range would need
            // wider spacing.
            for (const size_t field : {16u, 80u, 112u}) {   // texts: a length byte and letters
                const size_t len = 6 + rng() % 20;
                r[field] = uint8_t(len);
                for (size_t i = 1; i <= len; i++) r[field + i] = uint8_t('a' + rng() % 26);
            }
            // Each number takes four bytes and one more after it, leaving three zeros before the
            // next field. The last one written is byte 196, so 197 to 255 stay zero and form the
            // longest run in a record.
            for (const size_t field : {176u, 184u, 192u}) {   // numbers, big-endian
                const uint32_t v = rng() % 100000;
                for (int k = 0; k < 4; k++) r[field + k] = uint8_t(v >> (24 - 8 * k));
                r[field + 4] = 0x31;
            }
            b.insert(b.end(), r.begin(), r.end());
        }
        return b;
    }();
    return data;
}

// The encoder hands its result back through p and the caller releases it, so the timed loop covers
// obtaining and freeing that block as well as the packing. The zlib helpers write into one buffer
// made before their loop.
template <int32_t (*Encode)(const void *, uint32_t, void **, uint32_t *)>
void packOurs(benchmark::State &st, const Bytes &in)
{
    for (auto _ : st) {
        void *p = nullptr;
        uint32_t n = 0;
        if (Encode(in.data(), uint32_t(in.size()), &p, &n) != MEM_PACK_OK) st.SkipWithError("not packed");
        MEM_DISPOSE_PTR(&p);
    }
    // Counts input bytes, not packed ones. The unpacking helpers count the unpacked size too, so
    // the rates of both directions share one unit.
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
}

// Packs once before the loop, so only decoding and the release of its output are timed. The packed
// block is kept for all iterations and released after the last.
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

// compressBound gives the worst-case size for this input, so the buffer has room even for bytes
// that do not shrink. n goes in as the capacity and comes back as the length written, to which the
// vector is then cut.
Bytes zlibPacked(const Bytes &in, int level)
{
    Bytes out(compressBound(uLong(in.size())));
    uLongf n = uLongf(out.size());
    compress2(out.data(), &n, in.data(), uLong(in.size()), level);
    out.resize(n);
    return out;
}

// The percentage is packed size over input size, so smaller is better: 1000 bytes packed to 250
// print as 25.0%.
void noteSize(const char *what, const Bytes &in, size_t packed)
{
    char line[160];
    snprintf(line, sizeof line, "size %-28s %8zu -> %8zu bytes (%.1f%%)", what, in.size(), packed,
             100.0 * double(packed) / double(in.size()));
    keld_bench::note(line);
}

// Packs once more outside the timed loop just to learn the size, and notes nothing if the encoder
// refuses. The benchmark library may call a benchmark function several times while it settles the
// iteration count, so the same note can be issued more than once.
template <int32_t (*Encode)(const void *, uint32_t, void **, uint32_t *)>
void noteOurSize(const char *what, const Bytes &in)
{
    void *p = nullptr;
    uint32_t n = 0;
    if (Encode(in.data(), uint32_t(in.size()), &p, &n) == MEM_PACK_OK) noteSize(what, in, n);
    MEM_DISPOSE_PTR(&p);
}

void packZlib(benchmark::State &st, const Bytes &in, const char *what)
{
    const int level = int(st.range(0));
    Bytes out(compressBound(uLong(in.size())));
    uLongf n = 0;
    for (auto _ : st) {
        // compress2 replaces the capacity in n with the compressed length, so it is set afresh for
        // each call. The last length outlives the loop and goes into the size note.
        n = uLongf(out.size());
        compress2(out.data(), &n, in.data(), uLong(in.size()), level);
        benchmark::DoNotOptimize(out.data());
    }
    noteSize((std::string(what) + ", zlib level " + std::to_string(level)).c_str(), in, n);
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
}

// zlib's Huffman coding alone (no match search): the same work as hUFf.
size_t huffmanOnly(const Bytes &in, Bytes &out)
{
    // Sets up and tears down the deflate state on each call, as compress2 does inside, so both
    // zlib figures include that cost. The single deflate call with Z_FINISH relies on out having
    // room for the whole stream. A result of 0 means the state could not be set up.
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_HUFFMAN_ONLY) != Z_OK) return 0;
    z.next_in = const_cast<Bytef *>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    const size_t n = z.total_out;
    deflateEnd(&z);
    return n;
}

void BM_ZlibHuffmanOnlyText(benchmark::State &st)
{
    const Bytes &in = textData();
    Bytes out(compressBound(uLong(in.size())));
    size_t n = 0;
    for (auto _ : st) {
        n = huffmanOnly(in, out);
        benchmark::DoNotOptimize(out.data());
    }
    noteSize("text, zlib Huffman only", in, n);
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
}

// The level only shapes the stream prepared before the loop; uncompress needs no level. The output
// buffer has exactly the original size, and m is reset each time because uncompress overwrites the
// capacity with the length.
void unpackZlib(benchmark::State &st, const Bytes &in)
{
    const Bytes packed = zlibPacked(in, int(st.range(0)));
    Bytes out(in.size());
    for (auto _ : st) {
        uLongf m = uLongf(out.size());
        uncompress(out.data(), &m, packed.data(), uLong(packed.size()));
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
}

void BM_RlePack(benchmark::State &st)
{
    packOurs<MEM_RLE_ENCODE>(st, runData());
    noteOurSize<MEM_RLE_ENCODE>("runs, RLEC", runData());
}
void BM_RlePackRecords(benchmark::State &st)
{
    packOurs<MEM_RLE_ENCODE>(st, recordData());
    noteOurSize<MEM_RLE_ENCODE>("records, RLEC", recordData());
}
void BM_ZlibPackRecords(benchmark::State &st) { packZlib(st, recordData(), "records"); }
void BM_RleUnpack(benchmark::State &st) { unpackOurs<MEM_RLE_ENCODE, MEM_RLE_DECODE>(st, runData()); }
void BM_ZlibPackRuns(benchmark::State &st) { packZlib(st, runData(), "runs"); }
void BM_ZlibUnpackRuns(benchmark::State &st) { unpackZlib(st, runData()); }
// The packer with its default options, in the shape the helpers take.
int32_t hufEncode(const void *source, uint32_t length, void **result, uint32_t *packedLength)
{
    // Default arguments are not part of a function's type, so the encoder itself does not fit the
    // four-parameter template argument. This wrapper does, and the defaults are filled in at this
    // call.
    return MEM_HUF_ENCODE(source, length, result, packedLength);
}
void BM_HufPack(benchmark::State &st)
{
    packOurs<hufEncode>(st, textData());
    noteOurSize<hufEncode>("text, hUFf", textData());
}
void BM_HufUnpack(benchmark::State &st) { unpackOurs<hufEncode, MEM_HUF_DECODE>(st, textData()); }
void BM_ZlibPackText(benchmark::State &st) { packZlib(st, textData(), "text"); }
void BM_ZlibUnpackText(benchmark::State &st) { unpackZlib(st, textData()); }

}  // namespace

BENCHMARK(BM_RlePack);
// Each Arg value reaches st.range(0) as the zlib level and is appended to the benchmark's name, as
// in BM_ZlibPackRuns/6. The ratio entries below refer to those full names, so a changed level has
// to be changed there too.
BENCHMARK(BM_ZlibPackRuns)->Arg(1)->Arg(6);
BENCHMARK(BM_RlePackRecords);
BENCHMARK(BM_ZlibPackRecords)->Arg(1);
BENCHMARK(BM_RleUnpack);
BENCHMARK(BM_ZlibUnpackRuns)->Arg(1)->Arg(6);
BENCHMARK(BM_HufPack);
BENCHMARK(BM_ZlibPackText)->Arg(1)->Arg(6);
BENCHMARK(BM_ZlibHuffmanOnlyText);
BENCHMARK(BM_HufUnpack);
BENCHMARK(BM_ZlibUnpackText)->Arg(1)->Arg(6);
// The labels put our packer first and zlib second; with times divided in that order, a value below
// 1 means ours took less.
KELD_BENCH_RATIO("BM_RlePack", "BM_ZlibPackRuns/1", "RLEC pack / zlib level 1");
KELD_BENCH_RATIO("BM_RlePack", "BM_ZlibPackRuns/6", "RLEC pack / zlib level 6");
KELD_BENCH_RATIO("BM_RleUnpack", "BM_ZlibUnpackRuns/1", "RLEC unpack / inflate of level 1");
KELD_BENCH_RATIO("BM_RleUnpack", "BM_ZlibUnpackRuns/6", "RLEC unpack / inflate of level 6");
KELD_BENCH_RATIO("BM_HufPack", "BM_ZlibHuffmanOnlyText", "hUFf pack / zlib Huffman only (the same work)");
KELD_BENCH_RATIO("BM_HufPack", "BM_ZlibPackText/1", "hUFf pack / zlib level 1");
KELD_BENCH_RATIO("BM_HufPack", "BM_ZlibPackText/6", "hUFf pack / zlib level 6");
KELD_BENCH_RATIO("BM_HufUnpack", "BM_ZlibUnpackText/1", "hUFf unpack / inflate of level 1");
KELD_BENCH_RATIO("BM_HufUnpack", "BM_ZlibUnpackText/6", "hUFf unpack / inflate of level 6");
KELD_BENCH_MAIN()
