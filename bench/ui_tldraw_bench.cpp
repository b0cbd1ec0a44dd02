// The timeline element's drawing of 16 tracks of 5,000 contents in a
// 1920 x 1080 window, against a bare owner of the same control that paints
// the same boxes, edges and names from a list made beforehand, with the
// same primitives, in the same run. Both redraw the whole control (its
// scale, rows, name boxes and locator are the control's in both); only the
// owner differs: the element reads the visible contents from its timeline
// object, asks the control for each box and chooses colours and text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "controls/rowview.h"
#include "controls/timelineview.h"
#include "draw/draw.h"
#include "gui/viewdraw.h"
#include "ratio.h"
#include "tl_world.h"

namespace {

using tl_world::kFirstTrack;
using tl_world::kLength;
using tl_world::kStep;
using tl_world::kTracks;

constexpr uint32_t kContents = 5000;
constexpr uint32_t kEnd = kContents * kStep + 100;
constexpr int16_t kHeightLevel = 3;   // every track in the window
constexpr tl_world::Shape kShape{"keld-tldraw-bench", kContents, kEnd, false, true, 1920, 1080};

// One box of the bare owner: its span in the time area's x and its name.
struct Box {
    int16_t left, right;
    uint8_t name[16];
};

struct World : tl_world::World {
    N_TIMELINE_PROC elementProc = nullptr;
    std::vector<std::vector<Box>> boxes;   // by track index, what is in view

    World() : tl_world::World(kShape)
    {
        if (!element) return;
        N_TIMELINE *tl = element->control;
        const int16_t level = kHeightLevel;
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_HEIGHT, &level, 0);
        elementProc = tl->proc;
        // The bare owner's list: the x of every content in view.
        boxes.resize(kTracks);
        for (uint32_t k = 0; k < kTracks; k++)
            for (uint32_t i = 0; i < kContents; i++) {
                const CPT s = _KELD_GUI_TIMELINE_AT_FRAMES(i * kStep), e = _KELD_GUI_TIMELINE_AT_FRAMES(i * kStep + kLength);
                Box b{};
                if (N_TIMELINE_TIME_TO_X(tl, &s, &b.left) > 0) break;
                if (N_TIMELINE_TIME_TO_X(tl, &e, &b.right) < 0) continue;
                STR_C2P(("Clip " + std::to_string(i)).c_str(), b.name);
                boxes[k].push_back(b);
            }
    }
};

World &world()
{
    static World w;
    return w;
}

// The bare owner: the boxes of its list with a fill, four edges and the
// name, in the primitives the element uses; the control's defaults else.
uint32_t bareOwner(N_TIMELINE *tl, uint32_t code, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t,
                   uintptr_t, uint32_t)
{
    if (code != N_TIMELINE_M_DRAW_TRACK || !a3 || !a4) return N_TIMELINE_A_DEFAULT;
    const auto *row = reinterpret_cast<const CP_RECT *>(a3);
    auto *g = reinterpret_cast<CPGDI *>(a4);
    auto *view = reinterpret_cast<CPVIEW *>(a2);
    const uint32_t k = uint32_t(a1) - kFirstTrack;
    if (k >= kTracks) return N_TIMELINE_A_DEFAULT;
    const int16_t origin = int16_t(row->left - tl->nameWidth);
    for (const Box &b : world().boxes[k]) {
        const int16_t left = int16_t(origin + b.left), right = int16_t(origin + b.right - 1);
        const int16_t top = row->top, bottom = int16_t(row->bottom - 2);
        GDI_SET_FORE_RGB(g, 0x8000, uint16_t(k << 12), 0x2000);
        const CP_RECT fill{int16_t(top + 1), left, bottom, int16_t(right + 1)};
        DRW_PAINT_RECT(g, &fill);
        GDI_SET_FORE_RGB(g, 0xC000, uint16_t(k << 12), 0x3000);
        DRW_MOVETO(g, int16_t(left + 1), top);
        DRW_LINETO(g, right, top);
        GDI_SET_FORE_RGB(g, 0x4CCC, uint16_t(k << 11), 0x1333);
        DRW_MOVETO(g, int16_t(left + 1), bottom);
        DRW_LINETO(g, right, bottom);
        CP_VIEW_APPEARANCE_SET_PEN_EXT(view, 8, 1, 1, g);
        DRW_MOVETO(g, left, int16_t(top + 1));
        DRW_LINETO(g, left, int16_t(bottom - 1));
        DRW_MOVETO(g, right, int16_t(top + 1));
        DRW_LINETO(g, right, int16_t(bottom - 1));
        CP_RECT old{};
        const bool had = GDI_GET_CLIP_RECT(g, &old);
        const CP_RECT clip{top, left, int16_t(bottom + 1), int16_t(right + 1)};
        GDI_SET_CLIP_RECT(g, &clip);
        GDI_SET_TEXT_SPECS(g, ap.fontName[3], 1, ap.fontSize[3]);
        DRW_MOVETO(g, int16_t(left + 5), int16_t(top + ap.fontSize[3] + 2));
        DRW_STRING(g, b.name);
        if (had) GDI_SET_CLIP_RECT(g, &old);
        else GDI_RESTORE_CLIP(g);
    }
    return N_TIMELINE_A_DEFAULT;
}

void redraw(benchmark::State &st, bool bare)
{
    World &w = world();
    if (!w.element) return st.SkipWithError("the timeline did not load");
    N_TIMELINE *tl = w.element->control;
    tl->proc = bare ? bareOwner : w.elementProc;
    for (auto _ : st) N_TIMELINE_REDRAW(tl, 0);
    tl->proc = w.elementProc;
}

void BM_ElementRedraw(benchmark::State &st) { redraw(st, false); }
void BM_BareOwnerRedraw(benchmark::State &st) { redraw(st, true); }

}  // namespace

BENCHMARK(BM_ElementRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareOwnerRedraw)->Unit(benchmark::kMillisecond);
KELD_BENCH_RATIO("BM_ElementRedraw", "BM_BareOwnerRedraw",
                 "redraw of 16 tracks by the element / by a bare owner painting a list made beforehand");

int main(int argc, char **argv)
{
    World &w = world();
    size_t shown = 0;
    for (const auto &track : w.boxes) shown += track.size();
    keld_bench::note("16 tracks of 5,000 contents of 20 frames every 25 at 1920 x 1080, " + std::to_string(shown) +
                     " boxes in view");
    return keld_bench::run(argc, argv);
}
