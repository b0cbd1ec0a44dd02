// Value-point tracks: 10^6 value reads on a track of 100,000 points,
// ours (the track's bisection and its single-precision line) against
// std::upper_bound over the same points with the same line; and a set of
// 1,000,000 points saved to a memory block and loaded back, against a copy
// of the same bytes with every word byte-swapped there and back. Both
// peers run in the same program on the same points. Before timing, every
// read is checked against the peer's answer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/memory.h"
#include "ratio.h"
#include "routers/rvp.h"
#include "routers/rvpstore.h"

namespace {

constexpr uint32_t kReads = 1000000;
constexpr uint32_t kReadAtoms = 100000;
constexpr uint32_t kStoredAtoms = 1000000;
constexpr uint32_t kTrack = 0x41313031;   // 'A101'

// Points every 1 to 20 frames, values 0 .. 200.
std::vector<RVP_ATOM> points(uint32_t n)
{
    // The seed is fixed, so each run gets the same points, and the shorter track equals the
    // beginning of the longer one.
    std::mt19937 rng(11);
    std::vector<RVP_ATOM> out(n);
    uint32_t frame = 0;
    for (RVP_ATOM &a : out) {
        a = RVP_ATOM{frame, float(rng() % 20001) / 100.0f};
        // The step is at least 1, so frames strictly increase and no two points share one;
        // peerValue divides by their difference. A million points stay below frame 20,000,000,
        // well inside 32 bits.
        frame += 1 + rng() % 20;
    }
    return out;
}

std::vector<uint32_t> frames(const std::vector<RVP_ATOM> &p)
{
    std::mt19937 rng(12);
    std::vector<uint32_t> out(kReads);
    // Frames reach up to 49 past the last point, so reads beyond the end are covered as well as
    // those on and between points. The list of points must not be empty.
    for (uint32_t &f : out) f = rng() % (p.back().time + 50);
    return out;
}

// The peer's read: the first later point by std::upper_bound, then the
// same line between its neighbours.
float peerValue(const std::vector<RVP_ATOM> &p, uint32_t frame)
{
    // Finds the first point strictly later than the frame, so the one before it is the last point
    // at or before the frame.
    const auto it = std::upper_bound(p.begin(), p.end(), frame, [](uint32_t f, const RVP_ATOM &a) { return f < a.time; });
    if (it == p.begin()) return p.front().value;
    const RVP_ATOM &a = *(it - 1);
    // Past the last point its value holds, and a frame exactly on a point gives that point's value
    // without any arithmetic.
    if (it == p.end() || a.time == frame) return a.value;
    const RVP_ATOM &b = *it;
    const float slope = a.value != b.value ? (b.value - a.value) / float(b.time - a.time) : 0.0f;
    // The fused multiply-add rounds once, where a separate product and sum could round twice and
    // miss the exact comparison in World. With points (10, 20) and (14, 30), frame 11 has slope
    // 2.5 and reads 22.5.
    return std::fmaf(slope, float(frame - a.time), a.value);
}

struct World {
    // 0 stands for failure: a track that could not be made, or a read that differed, leaves it so,
    // and BM_OursValueReads then skips.
    uint32_t set = 0;
    std::vector<RVP_ATOM> read, stored;
    std::vector<uint32_t> at;
    World()
    {
        _CP_CORE_CREATE();
        read = points(kReadAtoms);
        stored = points(kStoredAtoms);
        at = frames(read);
        set = RVP_NEW(0, nullptr, 0);
        const RVP_TRACK_PROPERTIES props{0, 200, 0, 0, 0, {0, 0}};
        if (!set || !RVP_TRACK_ADD(set, kTrack, &props, 0) ||
            !RVP_TRACK_SET_ATOMS(set, kTrack, read.data(), uint32_t(read.size())))
            set = 0;
        // The loop tests set as well, so it is passed over when the track was not made and ends at
        // the first mismatch.
        for (uint32_t i = 0; set && i < kReads; i++) {
            float v = 0;
            if (!RVP_TRACK_GET_VAL(set, kTrack, at[i], &v) || v != peerValue(read, at[i])) {
                fprintf(stderr, "frame %u: ours %g, the peer's %g\n", at[i], double(v), double(peerValue(read, at[i])));
                set = 0;
            }
        }
    }
};

World &world()
{
    static World w;
    return w;
}

void BM_OursValueReads(benchmark::State &st)
{
    World &w = world();
    if (!w.set) return st.SkipWithError("the track could not be made or reads differ");
    for (auto _ : st) {
        float sum = 0;
        for (uint32_t f : w.at) {
            float v = 0;
            // The result is not tested here: the constructor has already made each of these reads
            // successfully.
            RVP_TRACK_GET_VAL(w.set, kTrack, f, &v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kReads);
}

void BM_UpperBoundValueReads(benchmark::State &st)
{
    // Needs only the points and frames, not the track, so it runs even when set is 0.
    World &w = world();
    for (auto _ : st) {
        float sum = 0;
        for (uint32_t f : w.at) sum += peerValue(w.read, f);
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kReads);
}

void BM_OursSaveLoad(benchmark::State &st)
{
    World &w = world();
    // A set of its own, so that saving and loading leave the track of the read benchmark alone.
    const uint32_t set = RVP_NEW(0, nullptr, 0);
    const RVP_TRACK_PROPERTIES props{0, 200, 0, 0, 0, {0, 0}};
    if (!set || !RVP_TRACK_ADD(set, kTrack, &props, 0) ||
        !RVP_TRACK_SET_ATOMS(set, kTrack, w.stored.data(), kStoredAtoms))
        return st.SkipWithError("the set could not be made");
    for (auto _ : st) {
        void *block = nullptr;
        // The block is loaded back into the set it was saved from, so the next iteration saves
        // what this one loaded.
        if (!RVP_SAVE(set, RVP_KIND_MEMORY, &block, 0) || !RVP_LOAD(set, RVP_KIND_MEMORY, block, 0)) {
            MEM_DISPOSE_PTR(&block);
            st.SkipWithError("save or load failed");
            // SkipWithError does not leave the loop by itself, so the break is needed; the block
            // is disposed of on this path too.
            break;
        }
        MEM_DISPOSE_PTR(&block);
    }
    // Counts the bytes of the points once per iteration, though they are both saved and loaded;
    // BM_SwappedCopy counts the same way, which keeps the two rates comparable.
    st.SetBytesProcessed(int64_t(st.iterations()) * kStoredAtoms * int64_t(sizeof(RVP_ATOM)));
    keld_bench::note("stored: " + std::to_string(kStoredAtoms) + " points, " +
                     std::to_string(kStoredAtoms * sizeof(RVP_ATOM)) + " bytes of points");
    RVP_CLOSE(set);
}

void BM_SwappedCopy(benchmark::State &st)
{
    World &w = world();
    // Two 32-bit words a point, the frame and the value. Both buffers are allocated ahead of the
    // loop, so the peer's time holds no allocation.
    std::vector<uint32_t> out(2 * kStoredAtoms), back(2 * kStoredAtoms);
    for (auto _ : st) {
        uint32_t words[2];
        for (uint32_t i = 0; i < kStoredAtoms; i++) {
            // Copied rather than read through a cast pointer, because the value is a float and
            // reading it as an integer in place would break the aliasing rules.
            memcpy(words, &w.stored[i], sizeof words);
            out[2 * i] = CORE_BE(words[0]);
            out[2 * i + 1] = CORE_BE(words[1]);
        }
        // A second pass over the whole buffer, as a load follows a finished save; swapping a word
        // twice restores it.
        for (uint32_t i = 0; i < 2 * kStoredAtoms; i++) back[i] = CORE_BE(out[i]);
        benchmark::DoNotOptimize(back.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * kStoredAtoms * int64_t(sizeof(RVP_ATOM)));
}
}  // namespace

BENCHMARK(BM_OursValueReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpperBoundValueReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursSaveLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwappedCopy)->Unit(benchmark::kMillisecond);
// The names must match the registered benchmark functions, so renaming one means changing it here
// as well.
KELD_BENCH_RATIO("BM_OursValueReads", "BM_UpperBoundValueReads", "10^6 value reads, ours / std::upper_bound");
KELD_BENCH_RATIO("BM_OursSaveLoad", "BM_SwappedCopy", "save + load of 10^6 points, ours / swapped memcpy");
KELD_BENCH_MAIN()
