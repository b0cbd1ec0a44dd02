// The timeline element's drawing of 16 tracks of 5,000 contents in a
// 1920 x 1080 window, against a bare owner of the same control that paints
// the same boxes, edges and names from a list made beforehand, with the
// same primitives, in the same run. Both redraw the whole control (its
// scale, rows, name boxes and locator are the control's in both); only the
// owner differs: the element reads the visible contents from its timeline
// object, asks the control for each box and chooses colours and text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "controls/rowview.h"
#include "controls/timelineview.h"
#include "core/async.h"
#include "core/files.h"
#include "core/smpte.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "draw/draw.h"
#include "gui/element.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "gui_start.h"
#include "ratio.h"
#include "tl_rows.h"
#include "timeline_schema.h"
#include "ui/timeline/tlelem.h"

namespace {

constexpr uint32_t kTracks = 16, kContents = 5000;
constexpr uint32_t kLength = 20, kStep = 25;   // contents of 20 frames every 25
constexpr uint32_t kTimeline = 0x7100, kFirstTrack = 0x7200, kFirstComponent = 0xC000, kFirstContent = 0x100000;
constexpr uint32_t kEnd = kContents * kStep + 100;
constexpr int16_t kHeightLevel = 3;   // every track in the window

CPD framesCpd(uint32_t n)
{
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, n);
    return d;
}

using tl_rows::insert;
using tl_rows::set;

uint32_t hostHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

// One box of the bare owner: its span in the time area's x and its name.
struct Box {
    int16_t left, right;
    uint8_t name[16];
};

struct World {
    std::string dir;
    NTM_BASE *content = nullptr, *resource = nullptr;
    KELD_GUI_TIMELINE_ELEMENT *element = nullptr;
    N_TIMELINE_PROC elementProc = nullptr;
    std::vector<std::vector<Box>> boxes;   // by track index, what is in view

    World()
    {
        if (!BENCH_GUI_START()) return;
        SMPTE_SET_FORMAT(SMPTE_F_25);
        const char *tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-tldraw-bench-XXXXXX";
        if (!mkdtemp(tmpl.data())) return;
        dir = tmpl;
        CP_FSSPEC parent{};
        if (FT_PATH_TO_SPEC(dir.c_str(), &parent, 1) != 0 || !TIMELINE_SCHEMA_MAKE(&parent, &content, &resource))
            return;
        const CPD end = framesCpd(kEnd);
        bool ok = insert(KELD_COM_BASE_ID, KELD_COM_T_TIMELINE, 1, [&](NTM_CURS *c, uint32_t i) {
            set(c, i, NTM_HEADER_ID, &kTimeline, 4);
            set(c, i, KELD_COM_F_DURA, &end, sizeof end);
        });
        ok = ok && insert(KELDREM_BASE_ID, KELD_COM_T_COMPONENT, kTracks, [&](NTM_CURS *c, uint32_t i) {
            const uint32_t id = kFirstComponent + i, flavour = KELD_GUI_TIMELINE_VIDEO;
            const uint16_t number = uint16_t(i + 1);
            const uint8_t colour[6] = {0x80, 0, uint8_t(i * 16), 0, 0x20, 0};
            set(c, i, NTM_HEADER_ID, &id, 4);
            set(c, i, KELD_COM_F_NUMB, &number, 2);
            set(c, i, KELD_COM_F_BFLV, &flavour, 4);
            set(c, i, KELD_COM_F_COLO, colour, 6);
        });
        ok = ok && insert(KELD_COM_BASE_ID, KELD_COM_T_TRACK, kTracks, [&](NTM_CURS *c, uint32_t i) {
            const uint32_t id = kFirstTrack + i, component = kFirstComponent + i, flags = 1;
            set(c, i, NTM_HEADER_ID, &id, 4);
            set(c, i, KELD_COM_F_TLIN, &kTimeline, 4);
            set(c, i, KELD_COM_F_COMP, &component, 4);
            set(c, i, KELD_COM_F_FLAG, &flags, 4);
        });
        for (uint32_t k = 0; ok && k < kTracks; k++)
            ok = insert(KELD_COM_BASE_ID, KELD_COM_T_CONTENT, kContents, [&](NTM_CURS *c, uint32_t i) {
                const uint32_t id = kFirstContent + k * kContents + i, track = kFirstTrack + k;
                const CPD start = framesCpd(i * kStep), length = framesCpd(kLength);
                const float rate = 1.0f;
                uint8_t name[16];
                STR_C2P(("Clip " + std::to_string(i)).c_str(), name);
                set(c, i, NTM_HEADER_ID, &id, 4);
                set(c, i, KELD_COM_F_TLTR, &track, 4);
                set(c, i, KELD_COM_F_OFFS, &start, sizeof start);
                set(c, i, KELD_COM_F_DURA, &length, sizeof length);
                set(c, i, KELD_COM_F_RATE, &rate, 4);
                set(c, i, KELD_COM_F_NAME, name, 0);
            });
        if (!ok) return;
        CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, hostHook, nullptr, 0, nullptr, 0);
        if (!w) return;
        CP_VIEW_SET_SIZE(w->view, 1920, 1080, 0);
        const CP_RECT host{10, 10, 1070, 1910};
        CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, 1, &host, 0, nullptr, nullptr);
        CP_WIND_SHOW(w);
        element = KELD_GUI_TIMELINE_ELEMENT_ADD(w, 1, nullptr, KELD_GUI_TIMELINE_O_CONTROL);
        if (!element || !element->control || !KELD_GUI_TIMELINE_ELEMENT_SELECT_ID(element, kTimeline, 0)) return;
        for (int pass = 0; pass < 1000000 && !loaded(); pass++) {
            _NTM_JOB_IDLE_ALL(content);
            _NTM_JOB_IDLE_ALL(resource);
            _CP_ASYNC_TASKS();
        }
        if (!loaded()) {
            element = nullptr;
            return;
        }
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
    bool loaded() const
    {
        return element && element->timelineObject && element->control->trackCount == kTracks &&
               KELD_COM_TL_HAS_DATA(element->timelineObject, nullptr, nullptr);
    }
    ~World()
    {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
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
