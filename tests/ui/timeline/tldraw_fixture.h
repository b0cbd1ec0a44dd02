/*
 * tldraw_fixture.h -- reading back what a timeline control's owner drew:
 * the control's messages go through a recorder (which keeps each track's
 * name box and row rectangle and the header's) on their way to the owner,
 * a pass of the row view draws into its buffer, and the test reads the
 * buffer's pixels as red, green and blue bytes.
 */
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <vector>

#include "controls/rowview.h"
#include <cstring>

#include "core/apbe.h"
#include "core/shell.h"
#include "core/strings.h"
#include "gui/viewdraw.h"
#include "controls/timeline.h"
#include "controls/timelineview.h"
#include "draw/pixels.h"

namespace tldraw_fixture {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};
inline std::ostream &operator<<(std::ostream &os, const Rgb &c)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.r, c.g, c.b);
    return os << buf;
}
inline Rgb rgbOf(const CP_RGB &c) { return {c.red >> 8, c.green >> 8, c.blue >> 8}; }

// The program's default look with DejaVu fonts while a test draws; the
// appearance values before it afterwards.
struct Look {
    CP_RGB shades[6]{}, dimmedText{}, text{}, face{}, highlight{}, field{}, field2{}, tooltip{};
    uint8_t fontName[5][64]{};
    uint16_t fontSize[5]{}, look = 0;
    bool applied = false;
    void apply()
    {
        std::memcpy(shades, ap.faceShade, sizeof shades);
        dimmedText = ap.dimmedText, text = ap.text, face = ap.face, highlight = ap.highlight, field = ap.field,
        field2 = ap.field2, tooltip = ap.tooltip;
        std::memcpy(fontName, ap.fontName, sizeof fontName);
        std::memcpy(fontSize, ap.fontSize, sizeof fontSize);
        look = ap.look;
        CP_APBE_APPE a;
        CP_APBE_APPE_DEFAULT(&a);
        for (int i = 0; i < 5; i++) STR_C2P(i == 2 ? "DejaVu Sans Mono" : "DejaVu Sans", a.fontName[i]);
        CP_APBE_APPE_APPLY(&a);
        applied = true;
    }
    void restore()
    {
        if (!applied) return;
        std::memcpy(ap.faceShade, shades, sizeof shades);
        ap.dimmedText = dimmedText, ap.text = text, ap.face = face, ap.highlight = highlight, ap.field = field,
        ap.field2 = field2, ap.tooltip = tooltip;
        std::memcpy(ap.fontName, fontName, sizeof fontName);
        std::memcpy(ap.fontSize, fontSize, sizeof fontSize);
        ap.look = look;
        CP_VIEW_CHANGE_COLORS();
        applied = false;
    }
};

struct Pixels {
    static inline std::map<uint32_t, CP_RECT> sNames, sRows;
    static inline CP_RECT sHeader{};
    static inline N_TIMELINE_PROC sOwner;
    static inline N_TIMELINE *sWatched;

    static uint32_t recorder(N_TIMELINE *tl, uint32_t code, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                             uintptr_t a5, uintptr_t a6, uint32_t ownerData)
    {
        if (code == N_TIMELINE_M_DRAW_NAME && a3) sNames[uint32_t(a1)] = *reinterpret_cast<const CP_RECT *>(a3);
        if (code == N_TIMELINE_M_DRAW_TRACK && a3) sRows[uint32_t(a1)] = *reinterpret_cast<const CP_RECT *>(a3);
        if (code == N_TIMELINE_M_DRAW_HEADER && a3) sHeader = *reinterpret_cast<const CP_RECT *>(a3);
        return sOwner ? sOwner(tl, code, a1, a2, a3, a4, a5, a6, ownerData) : N_TIMELINE_A_DEFAULT;
    }
    static void watch(N_TIMELINE *tl)
    {
        ASSERT_NE(tl, nullptr);
        sWatched = tl;
        sOwner = tl->proc;
        tl->proc = recorder;
    }
    static void unwatch()
    {
        if (sWatched && sWatched->proc == recorder) sWatched->proc = sOwner;
        sWatched = nullptr;
        sOwner = nullptr;
        sNames.clear();
        sRows.clear();
    }
    static void drawPass(N_TIMELINE *tl)
    {
        sNames.clear();
        sRows.clear();
        ASSERT_EQ(N_TIMELINE_REDRAW(tl, 0), 1);
        ASSERT_FALSE(sRows.empty()) << "the row view drew no row";
    }
    static CP_RECT nameBox(uint32_t track)
    {
        EXPECT_TRUE(sNames.count(track)) << track;
        return sNames[track];
    }
    // x of a time in the buffer's coordinates (the row's left edge is the name box's).
    static int16_t xOf(N_TIMELINE *tl, const CPT &t)
    {
        int16_t x = 0;
        EXPECT_EQ(N_TIMELINE_TIME_TO_X(tl, &t, &x), 0) << "not in view";
        const CP_RECT row = sRows.begin()->second;
        return int16_t(row.left - tl->nameWidth + x);
    }
    // A content's box as the control gives it (one pixel off the bottom),
    // cut to the row at either side out of view.
    static CP_RECT boxOf(N_TIMELINE *tl, uint32_t track, const CPT &from, const CPT &to)
    {
        EXPECT_TRUE(sRows.count(track)) << track;
        const CP_RECT row = sRows[track];
        int16_t x1 = 0, x2 = 0;
        const int32_t c1 = N_TIMELINE_TIME_TO_X(tl, &from, &x1), c2 = N_TIMELINE_TIME_TO_X(tl, &to, &x2);
        const int16_t origin = int16_t(row.left - tl->nameWidth);
        return CP_RECT{row.top, c1 < 0 ? row.left : int16_t(origin + x1), int16_t(row.bottom - 1),
                       c2 > 0 ? row.right : int16_t(origin + x2)};
    }
    static Rgb pixel(N_TIMELINE *tl, int16_t h, int16_t v)
    {
        CPGDI *g = N_RV_GET_GDI(&tl->rv);
        EXPECT_NE(g, nullptr);
        if (!g || v < g->bounds.top || v >= g->bounds.bottom || h < g->bounds.left || h >= g->bounds.right) {
            ADD_FAILURE() << "outside the buffer: " << h << ", " << v;
            return {-1, -1, -1};
        }
        std::vector<uint8_t> row(size_t(g->bounds.right - g->bounds.left) * 3 + 16);
        EXPECT_EQ(GDI_GET_SCANLINE_DATA(2, v - g->bounds.top, g, row.data()), 1);
        const uint8_t *p = row.data() + size_t(h - g->bounds.left) * 3;
        return {p[0], p[1], p[2]};
    }
    // Pixels of a colour in r.
    static uint32_t count(N_TIMELINE *tl, const CP_RECT &r, const Rgb &c)
    {
        uint32_t n = 0;
        for (int16_t v = r.top; v < r.bottom; v++)
            for (int16_t h = r.left; h < r.right; h++) n += pixel(tl, h, v) == c;
        return n;
    }
    // The bottom ten rows of the header, left to right, row by row.
    static std::vector<Rgb> header(N_TIMELINE *tl)
    {
        std::vector<Rgb> out;
        for (int16_t v = int16_t(sHeader.bottom - 10); v < sHeader.bottom; v++)
            for (int16_t h = sHeader.left; h < sHeader.right; h++) out.push_back(pixel(tl, h, v));
        return out;
    }
    // Whether a column range of the header's bottom rows differs between two readings.
    static bool changed(N_TIMELINE *, const std::vector<Rgb> &a, const std::vector<Rgb> &b, int16_t left, int16_t right)
    {
        const int16_t w = int16_t(sHeader.right - sHeader.left);
        for (int16_t v = 0; v < 10; v++)
            for (int16_t h = left; h < right; h++) {
                const size_t i = size_t(v) * size_t(w) + size_t(h - sHeader.left);
                if (i < a.size() && i < b.size() && !(a[i] == b[i])) return true;
            }
        return false;
    }
};

}  // namespace tldraw_fixture
