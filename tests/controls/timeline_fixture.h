/*
 * timeline_fixture.h -- a timeline control on the whole GUI with a
 * recording owner procedure whose answers a test sets per code, and a
 * scripted mouse: presses, drags and clicks at view points of the
 * standard pane, posted to the headless backend and run through the
 * program's event cycle.
 */
#pragma once
#include <functional>
#include <map>
#include <vector>

#include "controls/timeline.h"
#include "controls/timelinemouse.h"
#include "controls/timelinepane.h"
#include "controls/timelineview.h"
#include "core/smpte.h"
#include "gui_world.h"
#include "platform/ticks.h"

struct TlCall {
    uint32_t code;
    uintptr_t a1;
    CPT time;   // what a time argument pointed at (a2 of "nTLY", a5 otherwise), when there is one
};

struct TimelineWorld : GuiWorld {
    CPWIND *w = nullptr;
    N_TIMELINE *tl = nullptr;
    static inline std::vector<TlCall> sCalls;
    static inline std::map<uint32_t, uint32_t> sAnswer;
    // Runs inside the owner procedure for a code (writes out arguments).
    static inline std::map<uint32_t, std::function<void(uintptr_t *)>> sAct;

    static uint32_t ownerProc(N_TIMELINE *, uint32_t code, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                              uintptr_t a5, uintptr_t a6, uint32_t)
    {
        uintptr_t args[7] = {0, a1, a2, a3, a4, a5, a6};
        TlCall c{code, a1, {}};
        if (code == N_TIMELINE_M_MOVED && a2) c.time = *reinterpret_cast<const CPT *>(a2);
        else if (a5 && code != N_TIMELINE_M_BAND_RANGE && code != N_TIMELINE_M_TRIM_BEGIN &&
                 code != N_TIMELINE_M_DRAG_BEGIN)
            c.time = *reinterpret_cast<const CPT *>(a5);
        sCalls.push_back(c);
        if (const auto it = sAct.find(code); it != sAct.end()) it->second(args);
        const auto it = sAnswer.find(code);
        return it == sAnswer.end() ? 1 : it->second;
    }

    void SetUp() override
    {
        GuiWorld::SetUp();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        sCalls.clear();
        sAnswer.clear();
        sAct.clear();
        w = hostWindow();
        ASSERT_NE(w, nullptr);
        // A place remembered from another run would put it off the desktop.
        CP_VIEW_SET_POS_EXTENDED(w->view, 50, 50, 0);
        run();
    }
    void TearDown() override
    {
        if (tl) N_TIMELINE_KILL(tl);
        tl = nullptr;
        PLAT_TICKS_FIX(0, 0);
        sAct.clear();
        GuiWorld::TearDown();
    }
    // A control with tracks 1..n (ids 11, 12, ...) shown from day 10, 10:00.
    void make(uint32_t flags, int tracks = 3, bool owner = true)
    {
        tl = N_TIMELINE_NEW(w, 1, 20, flags, owner ? ownerProc : nullptr, 0);
        ASSERT_NE(tl, nullptr);
        for (int i = 0; i < tracks; i++) {
            uint8_t name[8] = {6, 'T', 'r', 'a', 'c', 'k', uint8_t('1' + i)};
            N_TIMELINE_TRACK_ADD(tl, name, uint32_t(11 + i), 1, 0);
        }
        const CPT s = at(10, 10);
        N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_VISIBLE_START, &s, 1);
        run();
        sCalls.clear();
    }
    static CPT at(int32_t day, uint8_t h = 0, uint8_t m = 0, uint8_t s = 0, uint8_t f = 0)
    {
        return CPT{h, m, s, f, day};
    }
    static bool same(const CPT &a, const CPT &b) { return CPT_COMPARE(&a, &b, nullptr) == 0; }
    CPT prop(uint32_t id)
    {
        CPT t{};
        EXPECT_EQ(N_TIMELINE_GET_PROPERTY(tl, id, &t), 1);
        return t;
    }
    void setT(uint32_t id, CPT t, uint32_t redraw = 0) { ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, id, &t, redraw), 1); }

    // View points: the time area's x of a time, a row's middle.
    int16_t xOf(CPT t)
    {
        int16_t x = 0;
        N_TIMELINE_TIME_TO_X(tl, &t, &x);
        return int16_t(tl->rv.rowsRect.left + x);
    }
    int16_t rowV(int row) { return int16_t(tl->rv.rowsRect.top + row * tl->trackHeight + tl->trackHeight / 2); }
    CPT timeAtH(int16_t h)
    {
        CPT t{};
        N_TIMELINE_X_TO_TIME(tl, h - (tl->rv.rowsRect.left + tl->nameWidth), &t);
        return t;
    }
    CP_POINT global(CP_POINT p)
    {
        CP_POINT g{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(tl->paneWindow->view, &p, &g);
        return g;
    }
    void mouse(PLAT_EVENT_KIND kind, CP_POINT p, uint16_t mods = 0)
    {
        const CP_POINT g = global(p);
        PLAT_HL_MOUSE(kind, g.v, g.h, 1, mods);
    }
    void click(CP_POINT p, uint16_t mods = 0)
    {
        mouse(PLAT_EV_MOUSE_DOWN, p, mods);
        mouse(PLAT_EV_MOUSE_UP, p, mods);
        run(3);
    }
    // Presses at `from`, moves through `steps` (all queued before the
    // cycle runs, so the gesture sees them in order) and lets go.
    void drag(CP_POINT from, const std::vector<CP_POINT> &steps, uint16_t mods = 0)
    {
        mouse(PLAT_EV_MOUSE_DOWN, from, mods);
        CP_POINT last = from;
        for (const CP_POINT &p : steps) {
            mouse(PLAT_EV_MOUSE_MOVE, p, mods);
            last = p;
        }
        mouse(PLAT_EV_MOUSE_UP, last, mods);
        run(3);
    }
    std::vector<uint32_t> codes(bool drawing = false) const
    {
        std::vector<uint32_t> out;
        for (const TlCall &c : sCalls)
            if (drawing || ((c.code < N_TIMELINE_M_DRAW_NAME || c.code > N_TIMELINE_M_DRAW_FOOTER) &&
                            c.code != N_TIMELINE_M_CURSOR))
                out.push_back(c.code);
        return out;
    }
    size_t count(uint32_t code) const
    {
        size_t n = 0;
        for (const TlCall &c : sCalls) n += c.code == code;
        return n;
    }
    const TlCall *last(uint32_t code) const
    {
        for (auto it = sCalls.rbegin(); it != sCalls.rend(); ++it)
            if (it->code == code) return &*it;
        return nullptr;
    }
    CPELEMENT *paneElement(uint16_t index) { return CP_ELEMENT_FIND_BY_INDEX(tl->paneWindow->elements, index); }
    bool enabled(uint16_t index)
    {
        CPELEMENT *e = paneElement(index);
        return e && (e->flags & CP_ELEMENT_F_ENABLED);
    }
    uint32_t pixelAt(CP_POINT p)
    {
        const CP_POINT g = global(p);
        return PLAT_HL_PIXEL(g.v, g.h) & 0xFFFFFF;
    }
};
