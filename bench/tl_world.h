// bench/tl_world.h: the timeline benchmarks' world: the content client's
// local bases in a temporary folder holding one timeline of 16 video
// tracks of contents of 20 frames every 25, and the timeline element on it
// in a window of its own, loaded. What the benchmarks differ in (contents a
// track, where they start, names and colours, the window) is a Shape.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/async.h"
#include "core/files.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "gui/element.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "gui_start.h"
#include "tl_rows.h"
#include "timeline_schema.h"
#include "ui/timeline/tlelem.h"

namespace tl_world {

constexpr uint32_t kTracks = 16;
constexpr uint32_t kLength = 20, kStep = 25;   // contents of 20 frames every 25
constexpr uint32_t kTimeline = 0x7100, kFirstTrack = 0x7200, kFirstComponent = 0xC000, kFirstContent = 0x100000;

inline CPD framesCpd(uint32_t n)
{
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, n);
    return d;
}

struct Shape {
    const char *tag;         // the temporary folder's name
    uint32_t contents;       // a track
    uint32_t end;            // the timeline's length in frames
    bool staggered;          // track k's content i starts at i * 25 + k, else at i * 25
    bool drawn;              // tracks coloured, contents named "Clip i" at rate 1
    int16_t width, height;   // the window; the element fills it but for 10 pixels a side
};

inline uint32_t startOf(const Shape &s, uint32_t track, uint32_t i) { return i * kStep + (s.staggered ? track : 0); }

inline uint32_t hostHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

struct World {
    std::string dir;
    NTM_BASE *content = nullptr, *resource = nullptr;
    KELD_GUI_TIMELINE_ELEMENT *element = nullptr;   // null when the world could not be made
    uint32_t contents = 0;

    explicit World(const Shape &s) : contents(s.contents)
    {
        using tl_rows::insert;
        using tl_rows::set;
        if (!BENCH_GUI_START()) return;
        SMPTE_SET_FORMAT(SMPTE_F_25);
        const char *tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + s.tag + "-XXXXXX";
        if (!mkdtemp(tmpl.data())) return;
        dir = tmpl;
        CP_FSSPEC parent{};
        if (FT_PATH_TO_SPEC(dir.c_str(), &parent, 1) != 0 || !TIMELINE_SCHEMA_MAKE(&parent, &content, &resource))
            return;
        const CPD end = framesCpd(s.end);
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
            if (s.drawn) set(c, i, KELD_COM_F_COLO, colour, 6);
        });
        ok = ok && insert(KELD_COM_BASE_ID, KELD_COM_T_TRACK, kTracks, [&](NTM_CURS *c, uint32_t i) {
            const uint32_t id = kFirstTrack + i, component = kFirstComponent + i, flags = 1;
            set(c, i, NTM_HEADER_ID, &id, 4);
            set(c, i, KELD_COM_F_TLIN, &kTimeline, 4);
            set(c, i, KELD_COM_F_COMP, &component, 4);
            set(c, i, KELD_COM_F_FLAG, &flags, 4);
        });
        for (uint32_t k = 0; ok && k < kTracks; k++)
            ok = insert(KELD_COM_BASE_ID, KELD_COM_T_CONTENT, s.contents, [&](NTM_CURS *c, uint32_t i) {
                const uint32_t id = kFirstContent + k * s.contents + i, track = kFirstTrack + k;
                const CPD start = framesCpd(startOf(s, k, i)), length = framesCpd(kLength);
                set(c, i, NTM_HEADER_ID, &id, 4);
                set(c, i, KELD_COM_F_TLTR, &track, 4);
                set(c, i, KELD_COM_F_OFFS, &start, sizeof start);
                set(c, i, KELD_COM_F_DURA, &length, sizeof length);
                if (!s.drawn) return;
                const float rate = 1.0f;
                uint8_t name[16];
                STR_C2P(("Clip " + std::to_string(i)).c_str(), name);
                set(c, i, KELD_COM_F_RATE, &rate, 4);
                set(c, i, KELD_COM_F_NAME, name, 0);
            });
        if (!ok) return;
        CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, hostHook, nullptr, 0, nullptr, 0);
        if (!w) return;
        CP_VIEW_SET_SIZE(w->view, s.width, s.height, 0);
        const CP_RECT host{10, 10, int16_t(s.height - 10), int16_t(s.width - 10)};
        CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, 1, &host, 0, nullptr, nullptr);
        CP_WIND_SHOW(w);
        element = KELD_GUI_TIMELINE_ELEMENT_ADD(w, 1, nullptr, KELD_GUI_TIMELINE_O_CONTROL);
        if (!element || !element->control || !KELD_GUI_TIMELINE_ELEMENT_SELECT_ID(element, kTimeline, 0)) {
            element = nullptr;
            return;
        }
        for (int pass = 0; pass < 1000000 && !loaded(); pass++) {
            _NTM_JOB_IDLE_ALL(content);
            _NTM_JOB_IDLE_ALL(resource);
            _CP_ASYNC_TASKS();
        }
        if (!loaded()) element = nullptr;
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
    World(const World &) = delete;
    World &operator=(const World &) = delete;
};

}  // namespace tl_world
