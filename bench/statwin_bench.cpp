// bench/statwin_bench.cpp: one update of a statistics-style window of 50
// segment displays and 100 level meters, drawn incrementally (the changed
// cells and meter rows only, as the network statistics window draws
// them), against the same values set with drawing held and every element
// then drawn whole, on the headless desktop, in one run. The window is
// updated 25 times a second: the share of a core is 25 x the time of one
// update.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "controls/controls.h"
#include "controls/lcd.h"
#include "controls/vumeter.h"
#include "core/apbe.h"
#include "core/core.h"
#include "core/desktop.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "draw/gdi.h"
#include "gui/elemvalue.h"
#include "gui/gui.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "platform/headless.h"
#include "gui_start.h"
#include "ratio.h"

namespace {

constexpr int kLcds = 50, kMeters = 100, kRate = 25;

struct World {
    CPWIND *w = nullptr;
    std::vector<N_LC *> lcds;
    uint32_t step = 0;
    World()
    {
        if (!BENCH_GUI_START()) return;
        auto standard = [](CPWIND *win, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                           void *) -> uint32_t {
            return CP_WIND_HANDLE_STD_EVENT(win, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
        };
        w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, standard, nullptr, 0, nullptr, 0);
        if (!w) return;
        CP_VIEW_SET_SIZE(w->view, 1000, 700, 0);
        // Ten columns: five displays over ten horizontal meters each.
        for (int c = 0; c < 10; c++) {
            const int16_t left = int16_t(5 + c * 99);
            for (int r = 0; r < 5; r++) {
                const CP_RECT at{int16_t(5 + r * 24), left, int16_t(25 + r * 24), int16_t(left + 90)};
                const uint16_t index = uint16_t(1 + c * 5 + r);
                CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, index, &at, 0, nullptr, nullptr);
                lcds.push_back(N_LC_INIT(nullptr, w, index, N_LC_M_NUMBER, 8, nullptr, 2));
            }
            for (int r = 0; r < 10; r++) {
                const CP_RECT at{int16_t(130 + r * 56), left, int16_t(180 + r * 56), int16_t(left + 90)};
                const uint16_t index = uint16_t(100 + c * 10 + r);
                CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, index, &at, 0, nullptr, nullptr);
                N_VU_INIT(nullptr, w, index, 0, 0, 2500000, 4000000, 5000000);
            }
        }
        CP_WIND_SHOW(w);
        for (int i = 0; i < 20; i++) _Mac_EventCycle(1);
    }
    // New values as a busy network gives them: the low digits of the
    // displays and the meters' levels move a little at every update.
    void setValues()
    {
        step++;
        for (int i = 0; i < kLcds; i++) N_LC_SETVAL_LONG(lcds[size_t(i)], 1000000u + step * uint32_t(37 + i));
        for (int i = 0; i < kMeters; i++) {
            uint32_t level = 1000000u + ((step * 7919u + uint32_t(i) * 104729u) % 3000000u);
            CP_ELEMENT_SETVAL_BY_TYPE(w, uint32_t(100 + i), CP_VT_U32, &level);
        }
    }
};

World &world()
{
    static World w;
    return w;
}

// Percent of a core at 25 updates a second: 2500 x the CPU seconds of one
// update (the reporter prints the figure with a seconds mark).
void coreShare(benchmark::State &st)
{
    st.counters["core_pct_at_25Hz"] = benchmark::Counter(double(st.iterations()) / (kRate * 100.0),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_UpdateIncremental(benchmark::State &st)
{
    World &x = world();
    if (!x.w || x.lcds.size() != kLcds) return st.SkipWithError("no window");
    for (auto _ : st) {
        x.setValues();
        _CP_WIND_IDLE_ALL();   // the meters move towards their levels
    }
    coreShare(st);
}

void BM_UpdateFullRedraw(benchmark::State &st)
{
    World &x = world();
    if (!x.w || x.lcds.size() != kLcds) return st.SkipWithError("no window");
    CPGDI *g = &x.w->view->gdi;
    for (auto _ : st) {
        GDI_SET_DRAW_LOCK(g, 1);
        x.setValues();
        _CP_WIND_IDLE_ALL();
        GDI_SET_DRAW_LOCK(g, 0);
        for (CPELEMENT *e = x.w->elements; e; e = e->next) CP_ELEMENT_DRAW(e);
    }
    coreShare(st);
}

}  // namespace

BENCHMARK(BM_UpdateIncremental)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateFullRedraw)->Unit(benchmark::kMicrosecond);
KELD_BENCH_RATIO("BM_UpdateIncremental", "BM_UpdateFullRedraw", "incremental / full redraw, one update");
KELD_BENCH_MAIN()
