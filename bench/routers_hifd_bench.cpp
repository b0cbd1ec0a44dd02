// The control-surface poll: one poll over 500 centred axes, every one
// moved, with 1000 links (two a control) to a need whose hook sums the
// values, against a bare loop recomputing the same 500 values by the same
// law in the same program. Before timing, the poll's values are checked
// against the loop's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/strings.h"
#include "ratio.h"
#include "routers/hifd.h"

namespace {

constexpr uint32_t kControls = 500;
// Both links of a control join the same need to the same control, so the hook adds each value
// twice. The bare loop stands in for that with a multiplication by this constant.
constexpr uint32_t kLinksPerControl = 2;
constexpr int32_t kMax = 255, kCentre = 128, kDeadZone = 10;

// Runs on from poll to poll and is not reset; only the hook adds to it.
double gSum;
void sumHook(void *, void *, uint32_t, uintptr_t, double value) { gSum += value; }

// The peer's value: the centred law with a dead zone on 0..255.
float peerValue(int32_t raw)
{
    const float r = float(raw), c = float(kCentre), z = float(kDeadZone), max = float(kMax);
    // The two sides have their own widths: 118 steps below the dead zone, 117 above it. Reading 0
    // gives -1, 59 gives -(1 - 59/118) = -0.5, 118 to 138 give 0, and 255 gives 117/117 = 1.
    if (r < c - z) return -(1 - r / (c - z));
    if (r > c + z) return (r - c - z) / (max - c - z);
    return 0;
}

// A new pass shifts each reading by 13 modulo 256, so two polls in a row never give a control the
// same reading. Control 0 gets 13 at pass 1 and 26 at pass 2. Unsigned wrap-around does no harm,
// since 256 divides 2^32.
int32_t reading(uint32_t i, uint32_t pass) { return int32_t((i * 7 + pass * 13) % (kMax + 1)); }

struct World {
    std::vector<HIFD_CONTROL *> controls;
    bool ok = true;
    uint32_t pass = 0;
    World()
    {
        _CP_CORE_CREATE();
        uint8_t group[16], action[16];
        STR_C2P("Bench", group);
        STR_C2P("Sum", action);
        HIFD_ADD_NEEDS(group, action, 1, HIFD_K_AXIS, sumHook, 0);
        // Relies on the need added just above being the first in the list.
        const uint32_t key = gHIFD->needs[0].key;
        HIFD_DEVICE *d = HIFD_ADD_DEVICE(HIFD_D_CONSOLE, group, nullptr);
        for (uint32_t i = 0; i < kControls; i++) {
            uint8_t name[16];
            STR_C2P(("Axis " + std::to_string(i)).c_str(), name);
            HIFD_CONTROL *c = HIFD_ADD_CONTROL(d, HIFD_K_AXIS, 0, name, uint16_t(i + 1), 0, kMax, kCentre);
            HIFD_CONTROL_PROPERTIES p{};
            p.control = c->id;
            p.deadZone = kDeadZone;
            p.flags = HIFD_PF_CENTRED;
            gHIFD->props.push_back(p);
            for (uint32_t l = 0; l < kLinksPerControl; l++) gHIFD->links.push_back({key, c->id, {0, 0, 0}, 0});
            controls.push_back(c);
        }
        // Props and links were pushed straight into the lists, so the flag is raised by hand,
        // before the first poll.
        gHIFD->matchPending = 1;
        poll();
        // The comparison is exact, with no tolerance: a change to the order of float operations in
        // peerValue can make it fail.
        for (uint32_t i = 0; i < kControls; i++)
            if (controls[i]->value != peerValue(reading(i, pass))) {
                fprintf(stderr, "control %u: ours %g, the loop's %g\n", i, double(controls[i]->value),
                        double(peerValue(reading(i, pass))));
                ok = false;
            }
    }
    void poll()
    {
        // Advanced before the readings are set, so that afterwards reading(i, pass) still gives
        // what this poll used; the constructor's check depends on it.
        pass++;
        for (uint32_t i = 0; i < kControls; i++) HIFD_SET_READING(controls[i], reading(i, pass));
        _HIFD_IDLE();
    }
};

World &world()
{
    // Built at the first call, which both benchmarks make ahead of their timed loop, so set-up and
    // check are not measured.
    static World w;
    return w;
}

void BM_OursPoll(benchmark::State &st)
{
    World &w = world();
    if (!w.ok) return st.SkipWithError("the poll's values differ from the loop's");
    for (auto _ : st) {
        w.poll();
        benchmark::DoNotOptimize(gSum);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kControls);
    keld_bench::note(std::to_string(kControls) + " controls, " + std::to_string(kControls * kLinksPerControl) +
                     " links, every control moved at each poll");
}

void BM_BareLoop(benchmark::State &st)
{
    World &w = world();
    for (auto _ : st) {
        // Moves the shared pass on as poll() does, so the inputs change at each iteration here
        // too.
        w.pass++;
        double sum = 0;
        for (uint32_t i = 0; i < kControls; i++) sum += kLinksPerControl * double(peerValue(reading(i, w.pass)));
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kControls);
}
}  // namespace

BENCHMARK(BM_OursPoll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMicrosecond);
KELD_BENCH_RATIO("BM_OursPoll", "BM_BareLoop", "one poll of 500 controls and 1000 links, ours / a bare loop");
KELD_BENCH_MAIN()
