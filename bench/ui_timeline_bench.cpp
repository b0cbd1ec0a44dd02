// The timeline element's boundary search, magnet and drag step over 16
// tracks of 10,000 contents each, against std::map::lower_bound (and
// std::lower_bound over sorted vectors) on the same edges in the same run.
// The element asks its timeline object (bisection on each track's cursor,
// then the content's record); the peer holds the edges of every track in
// ordered maps made beforehand. Both answer the same questions at a time
// that walks along the timeline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <vector>

#include "core/memory.h"
#include "ratio.h"
#include "tl_world.h"

namespace {

using tl_world::framesCpd;
using tl_world::kFirstContent;
using tl_world::kFirstTrack;
using tl_world::kLength;
using tl_world::kStep;
using tl_world::kTracks;

constexpr uint32_t kContents = 10000;
constexpr uint32_t kEnd = kContents * kStep + kTracks + 100;
// Track k's content i starts at i * 25 + k.
constexpr tl_world::Shape kShape{"keld-tlelem-bench", kContents, kEnd, true, false, 800, 600};

uint32_t startOf(uint32_t track, uint32_t i) { return tl_world::startOf(kShape, track, i); }

struct World : tl_world::World {
    // The peer's edges: all tracks together, and per track start -> end.
    std::map<uint32_t, uint32_t> edges;
    std::vector<std::map<uint32_t, uint32_t>> tracks;

    World() : tl_world::World(kShape)
    {
        tracks.resize(kTracks);
        for (uint32_t k = 0; k < kTracks; k++)
            for (uint32_t i = 0; i < kContents; i++) {
                tracks[k][startOf(k, i)] = startOf(k, i) + kLength;
                edges[startOf(k, i)] = edges[startOf(k, i) + kLength] = 1;
            }
    }
};

World &world()
{
    static World w;
    return w;
}

uint32_t walk(uint32_t at) { return (at + 7919) % (kContents * kStep); }   // a prime step: every part

void BM_ElementBoundaries(benchmark::State &st)
{
    World &w = world();
    if (!w.element) return st.SkipWithError("the timeline did not load");
    uint32_t at = 0, sum = 0;
    for (auto _ : st) {
        const CPT t = _KELD_GUI_TIMELINE_AT_FRAMES(at);
        CPT previous{}, next{};
        _KELD_GUI_TIMELINE_CONTENT_GET_PREVIOUS_BOUNDERY(w.element, &t, KELD_GUI_TIMELINE_B_ALL, &previous, 0, nullptr, 0);
        _KELD_GUI_TIMELINE_CONTENT_GET_NEXT_BOUNDERY(w.element, &t, KELD_GUI_TIMELINE_B_ALL, &next, 0, nullptr, 0);
        sum += _KELD_GUI_TIMELINE_FRAMES(next) - _KELD_GUI_TIMELINE_FRAMES(previous);
        at = walk(at);
    }
    benchmark::DoNotOptimize(sum);
}

void BM_MapBoundaries(benchmark::State &st)
{
    World &w = world();
    if (!w.element) return st.SkipWithError("the timeline did not load");
    uint32_t at = 0, sum = 0;
    for (auto _ : st) {
        const auto after = w.edges.upper_bound(at), from = w.edges.lower_bound(at);
        const uint32_t next = after == w.edges.end() ? kEnd : after->first;
        const uint32_t previous = from == w.edges.begin() ? 0 : std::prev(from)->first;
        sum += next - previous;
        at = walk(at);
    }
    benchmark::DoNotOptimize(sum);
}

// The magnet to the previous boundary of one selected content a track (the
// first), its start moved on by a walking offset.
void BM_ElementMagnet(benchmark::State &st)
{
    World &w = world();
    if (!w.element) return st.SkipWithError("the timeline did not load");
    _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(w.element);
    std::vector<uint32_t> skip;
    for (uint32_t k = 0; k < kTracks; k++) {
        _KELD_GUI_TIMELINE_CONTENT_SELECT(w.element, kFirstContent + k * kContents, kFirstTrack + k, 1);
        skip.push_back(kFirstContent + k * kContents);
    }
    uint32_t at = 0, sum = 0;
    for (auto _ : st) {
        const CPD offset = framesCpd(at);
        uint32_t distance = 0;
        if (_KELD_GUI_TIMELINE_CONTENT_MAGNETIZE_TO_PREVIOUS(w.element, &offset, 0, &distance, skip.data(),
                                                             uint32_t(skip.size()), 1))
            sum += distance;
        at = walk(at);
    }
    benchmark::DoNotOptimize(sum);
}

void BM_MapMagnet(benchmark::State &st)
{
    World &w = world();
    if (!w.element) return st.SkipWithError("the timeline did not load");
    uint32_t at = 0, sum = 0;
    for (auto _ : st) {
        uint32_t distance = UINT32_MAX;
        bool free = true;
        for (uint32_t k = 0; k < kTracks && free; k++) {
            const auto &m = w.tracks[k];
            const uint32_t s = startOf(k, 0) + at, probe = s - 1;
            // The content under the probe (the selected one passed over).
            auto in = m.upper_bound(probe);
            if (in != m.begin() && std::prev(in)->first != startOf(k, 0) && std::prev(in)->second > probe) free = false;
            // The last content starting before s: its end when before s, else its start.
            auto before = m.lower_bound(s);
            uint32_t boundary = 0;
            while (before != m.begin()) {
                --before;
                if (before->first == startOf(k, 0)) continue;
                boundary = before->second < s ? before->second : before->first;
                break;
            }
            distance = std::min(distance, s - boundary);
        }
        if (free) sum += distance;
        at = walk(at);
    }
    benchmark::DoNotOptimize(sum);
}

// One step of a drag of the first content of every track: the magnet to
// the next edge of the moved ends and the collision test of the snapped
// move, as the control asks at each mouse move.
void BM_ElementDragStep(benchmark::State &st)
{
    World &w = world();
    if (!w.element) return st.SkipWithError("the timeline did not load");
    KELD_GUI_TIMELINE_ELEMENT *e = w.element;
    _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
    MEM_DISPOSE_PTR(&e->draggedContents);
    e->draggedContents = static_cast<uint32_t *>(MEM_NEW_PTR((kTracks + 1) * 4, MEM_F_ALLOC | MEM_F_CLEAR));
    if (!e->draggedContents) return st.SkipWithError("no memory");
    for (uint32_t k = 0; k < kTracks; k++) {
        _KELD_GUI_TIMELINE_CONTENT_SELECT(e, kFirstContent + k * kContents, kFirstTrack + k, 1);
        e->draggedContents[k] = kFirstContent + k * kContents;
    }
    e->dragging = e->magnetism = 1;
    e->magnetThreshold = 10;
    e->dragModifiers = 0;
    const CPT origin = _KELD_GUI_TIMELINE_AT_FRAMES(0);
    uint32_t at = 0, accepted = 0;
    for (auto _ : st) {
        e->dragPosition = origin;   // every step moves later
        const CPT p = _KELD_GUI_TIMELINE_AT_FRAMES(at % 1000 + 1);
        accepted += _KELD_GUI_TIMELINE_HANDLE_DRAG_CAN_DROP(e, &origin, &p) == N_TIMELINE_A_ACCEPT;
        at = walk(at);
    }
    e->dragging = e->magnetism = 0;
    MEM_DISPOSE_PTR(&e->draggedContents);
    _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
    benchmark::DoNotOptimize(accepted);
}

void BM_LowerBoundDragStep(benchmark::State &st)
{
    World &w = world();
    if (!w.element) return st.SkipWithError("the timeline did not load");
    // Each track's starts and edges, sorted, the dragged (first) content left out.
    std::vector<std::vector<uint32_t>> starts(kTracks), edges(kTracks);
    for (uint32_t k = 0; k < kTracks; k++)
        for (uint32_t i = 1; i < kContents; i++) {
            starts[k].push_back(startOf(k, i));
            edges[k].push_back(startOf(k, i));
            edges[k].push_back(startOf(k, i) + kLength);
        }
    const uint32_t threshold = 10;
    uint32_t at = 0, accepted = 0;
    const auto freeOn = [&](uint32_t k, uint32_t from, uint32_t to) {   // no other content spans [from, to]
        const auto &v = starts[k];
        auto it = std::upper_bound(v.begin(), v.end(), to);
        return it == v.begin() || *std::prev(it) + kLength <= from;
    };
    for (auto _ : st) {
        const uint32_t by = at % 1000 + 1;
        uint32_t distance = UINT32_MAX;
        for (uint32_t k = 0; k < kTracks; k++) {
            const uint32_t end = startOf(k, 0) + kLength + by;
            const auto next = std::lower_bound(edges[k].begin(), edges[k].end(), end);
            distance = std::min(distance, next == edges[k].end() ? 0u : *next - end);
        }
        const auto fits = [&](uint32_t move) {
            for (uint32_t k = 0; k < kTracks; k++)
                if (!freeOn(k, startOf(k, 0) + move + 1, startOf(k, 0) + kLength + move - 1)) return false;
            return true;
        };
        accepted += (distance < threshold && fits(by + distance)) || fits(by);
        at = walk(at);
    }
    benchmark::DoNotOptimize(accepted);
}

}  // namespace

BENCHMARK(BM_ElementDragStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LowerBoundDragStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ElementBoundaries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MapBoundaries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ElementMagnet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MapMagnet)->Unit(benchmark::kMicrosecond);
KELD_BENCH_RATIO("BM_ElementBoundaries", "BM_MapBoundaries",
                 "previous and next boundary over 16 tracks / std::map::lower_bound on the same edges");
KELD_BENCH_RATIO("BM_ElementMagnet", "BM_MapMagnet",
                 "magnet over 16 tracks / std::map::lower_bound on each track's edges");
KELD_BENCH_RATIO("BM_ElementDragStep", "BM_LowerBoundDragStep",
                 "one drag step's magnet and collision test over 16 tracks / std::lower_bound on the same edges");

int main(int argc, char **argv)
{
    keld_bench::note("16 tracks of 10,000 contents of 20 frames every 25, the element's timeline object");
    return keld_bench::run(argc, argv);
}
