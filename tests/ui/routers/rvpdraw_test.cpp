/*
 * rvpdraw_test.cpp -- a value-point track drawn into a small off-screen
 * context: the pixels of the line and its marks, the background and the
 * centre line, a drag's partial span, and a track without a value range.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/draw.h"
#include "draw/pixels.h"
#include "draw/raster.h"
#include "gui/view.h"
#include "routers/rvp_world.h"
#include "support/appgui.h"
#include "ui/routers/rvpdraw.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000;
const CP_RGB kCurve{65535, 0, 0};
const CP_RGB kBackground{65535, 65535, 65535};

uint32_t noHook(CPVIEW *, uint16_t, void *, void *) { return 0; }

struct RvpDraw : ::testing::Test {
    CPGDI g{};
    CPVIEW *view = nullptr;
    uint32_t set = 0;
    const CP_RECT rect{0, 0, 40, 200};
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        view = CP_VIEW_NEW(0, 0, noHook, nullptr);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(GDI_NEW(&g, 200, 40, 6, 0), 1);
        paint(kBackground);
        set = RVP_NEW(0, RVP_WORLD_HOOK, 0);
        ASSERT_NE(set, 0u);
    }
    void TearDown() override
    {
        GDI_DISPOSE(&g);
        CP_VIEW_KILL(view);
        RVP_WORLD_CLOSE_ALL();
        TEST_APP_GUI_DOWN();
    }
    void paint(const CP_RGB &c)
    {
        CPGDISAVE s{};
        GDI_ENTER(&g, &s);
        GDI_SET_FORE_RGB(&g, c.red, c.green, c.blue);
        DRW_PAINT_RECT(&g, &rect);
        GDI_LEAVE(&g, &s);
    }
    uint32_t at(int x, int y) const { return RAS_GET_PIXEL(g.port, x, y) & 0xFFFFFF; }
    // The rows of a column in the curve's colour.
    std::vector<int> column(int x) const
    {
        std::vector<int> rows;
        for (int y = 0; y < 40; y++)
            if (at(x, y) == kRed) rows.push_back(y);
        return rows;
    }
    int count(uint32_t colour) const
    {
        int n = 0;
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 200; x++) n += at(x, y) == colour;
        return n;
    }
};

// Gain 0 to 200, four points over 100 frames in 200 x 40: x = 1 + 1.98 f,
// y = 38 - 0.185 v, truncated.
const std::vector<RVP_ATOM> kGain{{0, 100}, {25, 200}, {50, 0}, {100, 100}};

TEST_F(RvpDraw, LineAndMarksOverTheRectangle)
{
    RVP_WORLD_TRACK(set, 1, kGain);
    ASSERT_EQ(RVP_TRACK_DRAW(set, 1, view, &g, &rect, 0, 100, nullptr, &kCurve, RVP_DRAW_F_ENTER_GDI), 1);
    // The marks, 4 x 4 from the point up and left by 2.
    for (const CP_POINT p : {CP_POINT{20, 1}, CP_POINT{1, 50}, CP_POINT{38, 100}, CP_POINT{20, 198}}) {
        EXPECT_EQ(at(p.h, p.v), kRed) << p.h << "," << p.v;
        EXPECT_EQ(at(p.h - 1, p.v - 1) == kRed || p.h == 1 || p.v == 1, true) << p.h << "," << p.v;
    }
    EXPECT_EQ(column(25), (std::vector<int>{11}));       // 20 - 19 * 24 / 49
    EXPECT_EQ(column(75), (std::vector<int>{19, 20}));   // 1 + 37 * 25 / 50
    EXPECT_EQ(column(150), (std::vector<int>{29}));  // 38 - 18 * 50 / 99
    // Inside the inset rectangle only; the frame stays.
    for (int x = 0; x < 200; x++) EXPECT_TRUE(at(x, 0) == kWhite && at(x, 39) == kWhite) << x;
    for (int y = 0; y < 40; y++) EXPECT_TRUE(at(0, y) == kWhite && at(199, y) == kWhite) << y;
    for (int x = 1; x < 199; x++) EXPECT_FALSE(column(x).empty()) << "a gap at " << x;

    // Failures draw nothing.
    paint(kBackground);
    EXPECT_EQ(RVP_TRACK_DRAW(set, 1, nullptr, &g, &rect, 0, 100, nullptr, &kCurve, RVP_DRAW_F_ENTER_GDI), 0);
    EXPECT_EQ(RVP_TRACK_DRAW(set, 1, view, &g, nullptr, 0, 100, nullptr, &kCurve, RVP_DRAW_F_ENTER_GDI), 0);
    EXPECT_EQ(RVP_TRACK_DRAW(set, 1, view, &g, &rect, 100, 100, nullptr, &kCurve, RVP_DRAW_F_ENTER_GDI), 0);
    EXPECT_EQ(RVP_TRACK_DRAW(set, 2, view, &g, &rect, 0, 100, nullptr, &kCurve, RVP_DRAW_F_ENTER_GDI), 0);
    EXPECT_EQ(RVP_TRACK_DRAW(set + 1, 1, view, &g, &rect, 0, 100, nullptr, &kCurve, RVP_DRAW_F_ENTER_GDI), 0);
    EXPECT_EQ(count(kWhite), 200 * 40);
}

TEST_F(RvpDraw, BackgroundAndCentreLine)
{
    RVP_WORLD_TRACK(set, 1, {{0, 0}});
    const CP_RGB blue{0, 0, 65535};
    ASSERT_EQ(RVP_TRACK_DRAW(set, 1, view, &g, &rect, 0, 100, &blue, &kCurve,
                             RVP_DRAW_F_ENTER_GDI | RVP_DRAW_F_BACKGROUND | RVP_DRAW_F_CENTRE),
              1);
    EXPECT_EQ(at(0, 0), 0x0000FFu);
    EXPECT_EQ(at(199, 39), 0x0000FFu);
    CP_RGB faded{};
    GDI_FADE_RGB(&blue, &faded, 140);
    const uint32_t centre = uint32_t(faded.red >> 8) << 16 | uint32_t(faded.green >> 8) << 8 | (faded.blue >> 8);
    EXPECT_EQ(at(2, 19), centre);      // top + 1 + 37 / 2
    EXPECT_EQ(at(100, 19), centre);
    EXPECT_EQ(at(1, 19), 0x0000FFu);   // from left + 2
    EXPECT_EQ(column(100), (std::vector<int>{38}));   // a flat line at 0 on the baseline
}

// Each row: the points, the range and the expected rows of some columns.
TEST_F(RvpDraw, PartialSpansAndRangesWithoutScale)
{
    struct Case {
        const char *what;
        std::vector<RVP_ATOM> atoms;
        RVP_TRACK_PROPERTIES props;
        uint32_t from, to, flags;
        std::vector<std::pair<int, std::vector<int>>> columns;
    };
    const Case cases[] = {
        {"maximum equal to minimum: on the baseline", {{0, 50}, {100, 150}}, RVP_WORLD_PROPS(50, 50), 0, 100, 0,
         {{1, {36, 37, 38}}, {50, {38}}, {150, {38}}}},
        {"a minimum above 0 sits above the baseline", {{0, 50}}, RVP_WORLD_PROPS(50, 250), 0, 100, 0,
         {{60, {29}}}},
        // From the left edge at the height of frame 24 to the point at 25,
        // on to the point at 50 (marked as the current point at the end),
        // level at the height of frame 51 to the x of the point after it.
        {"a drag's span: its line, the marks left out", kGain, RVP_WORLD_PROPS(), 24, 51, RVP_DRAW_F_PARTIAL,
         {{25, {2}}, {50, {1}}, {60, {8}}, {98, {36, 37, 38}}, {150, {38}}}},
        {"a segment drag marks the point before the span's last", kGain, RVP_WORLD_PROPS(), 24, 51,
         RVP_DRAW_F_PARTIAL | RVP_DRAW_F_SEGMENT, {{50, {1, 2}}, {60, {8}}, {98, {36, 37, 38}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RVP_WORLD_CLOSE_ALL();
        set = RVP_NEW(0, RVP_WORLD_HOOK, 0);
        RVP_WORLD_TRACK(set, 1, c.atoms, c.props);
        paint(kBackground);
        uint32_t n = 0;
        RVP_ATOM *atoms = RVP_TRACK_GET_ATOMS(set, 1, &n);
        _RVP_DRAW_ATOMS(atoms, n, c.props, nullptr, &g, rect, 0, 100, c.from, c.to, nullptr, &kCurve,
                        c.flags | RVP_DRAW_F_ENTER_GDI);
        MEM_DISPOSE_PTR(&atoms);
        for (const auto &[x, rows] : c.columns) EXPECT_EQ(column(x), rows) << "column " << x;
    }
}

}  // namespace
