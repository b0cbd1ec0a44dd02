// bench/timeline_bench.cpp: moving a timeline's locator (the strip under
// it restored from the saved background, the new strip saved, the line
// drawn) against redrawing its rows (what moving it would cost without
// the saved strip): eight tracks whose owner paints ten items each, on
// the headless desktop, in one run.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "controls/controls.h"
#include "controls/timeline.h"
#include "controls/timelineview.h"
#include "core/apbe.h"
#include "core/core.h"
#include "core/desktop.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "gui/gui.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "platform/headless.h"
#include "gui_start.h"

namespace {

// Answers 1 to every message and paints only on the draw-track one, where the drawing port arrives
// as an integer and is cast back. All eight tracks get the same ten items, because the track is
// not looked at.
uint32_t owner(N_TIMELINE *tl, uint32_t code, uintptr_t, uintptr_t, uintptr_t, uintptr_t gdi, uintptr_t, uintptr_t,
               uint32_t)
{
    if (code != N_TIMELINE_M_DRAW_TRACK) return 1;
    auto *g = reinterpret_cast<CPGDI *>(gdi);
    for (int i = 0; i < 10; i++) {
        // Item i runs from i * 5 to i * 5 + 3 in the second field: item 0 covers 0 to 3, item 9
        // covers 45 to 48, with a gap of 2 between neighbours.
        CPT a{10, uint8_t(i * 5), 0, 0, 10}, b{10, uint8_t(i * 5 + 3), 0, 0, 10};
        CP_RECT r{};
        // r is used only when the call succeeds; otherwise the item is skipped.
        if (N_TIMELINE_STD_VIEW_GET_DRAW_RECT(tl, &a, &b, &r, nullptr)) {
            DRW_INSETRECT(&r, 0, 2);
            DRW_PAINT_RECT(g, &r);
            DRW_MOVETO(g, int16_t(r.left + 2), int16_t(r.bottom - 3));
            // A Pascal string, length byte first. The literal is split because the c of "clip" is
            // a hex digit and would be read into the \x04 escape.
            DRW_STRING(g, reinterpret_cast<const uint8_t *>("\x04" "clip"));
        }
    }
    return 1;
}

struct World {
    N_TIMELINE *tl = nullptr;
    World()
    {
        // Every early return leaves tl null, which both benchmarks report as a skip.
        if (!BENCH_GUI_START()) return;
        SMPTE_SET_FORMAT(SMPTE_F_25);
        auto standard = [](CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                           void *) -> uint32_t {
            return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
        };
        CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, standard, nullptr, 0, nullptr, 0);
        if (!w) return;
        CP_VIEW_SET_SIZE(w->view, 900, 400, 0);
        const CP_RECT host{10, 10, 390, 890};
        CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, 1, &host, 0, nullptr, nullptr);
        CP_WIND_SHOW(w);
        tl = N_TIMELINE_NEW(w, 1, 30, N_TIMELINE_SELECT_TOOL | N_TIMELINE_TRACK_LINES, owner, 0);
        if (!tl) return;
        for (uint32_t i = 1; i <= 8; i++) N_TIMELINE_TRACK_ADD(tl, reinterpret_cast<const uint8_t *>("\x05" "track"), i, 1, 0);
        // The same value as item 0's start, so the view opens where the painted items begin.
        const CPT start{10, 0, 0, 0, 10};
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_VISIBLE_START, &start, 1);
        for (int i = 0; i < 20; i++) _Mac_EventCycle(1);
    }
};

World &world()
{
    // Built on the first call and shared, so both benchmarks time the same window and tracks.
    static World w;
    return w;
}

void BM_LocatorMove(benchmark::State &st)
{
    N_TIMELINE *tl = world().tl;
    if (!tl) { st.SkipWithError("no timeline"); return; }
    CPT at[2] = {{10, 10, 0, 0, 10}, {10, 40, 0, 0, 10}};
    int i = 0;
    // i++ & 1 alternates between the two places (10, 40, 10, ...), so no pass sets the position
    // the pass before it set.
    for (auto _ : st) N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_LOCATOR, &at[i++ & 1], 0);
}

void BM_RowsRedraw(benchmark::State &st)
{
    N_TIMELINE *tl = world().tl;
    if (!tl) { st.SkipWithError("no timeline"); return; }
    for (auto _ : st) {
        N_RV_REDRAW(&tl->rv);
        _N_TIMELINE_SHOW(tl);
    }
}

BENCHMARK(BM_LocatorMove)->Iterations(1000);
BENCHMARK(BM_RowsRedraw)->Iterations(1000);

}  // namespace

BENCHMARK_MAIN();
