/*
 * Drives the level meter through element messages and checks its numbers and its drawn pixels. A
 * test sets a target value, and each idle message then moves the shown level towards it, so
 * nothing changes on screen before an idle and a run of the GUI. Time is a fixed clock that the
 * peak test moves on by hand. Bars are checked at single rows or columns, the analog meter by
 * comparing whole pictures.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/vumeter.h"
#include "core/cpt.h"
#include "kinds_fixture.h"

namespace {

// An unlit row has its zone's colour at half strength: 0xFF halves to 0x7F.
constexpr uint32_t kGreen = 0x00FF00, kGreenOff = 0x007F00, kYellow = 0xFFFF00, kYellowOff = 0x7F7F00,
                   kRed = 0xFF0000, kRedOff = 0x7F0000;

struct VuTest : KindsTest {
    CPWIND *w = nullptr;
    void SetUp() override
    {
        KindsTest::SetUp();
        w = window();
        // A fixed time, so the holding of a peak depends on the seconds a test adds and not on the
        // real clock.
        ap.curTime = CPT{10, 0, 0, 0, 160000};
    }
    // Turns a fresh plain element into a meter and draws it once. The null first argument leaves
    // the storage to N_VU_INIT, unlike the test that passes its own N_VU. Null comes back when the
    // meter is refused.
    N_VU *make(uint16_t index, CP_RECT r, uint32_t options, uint32_t minimum, uint32_t l1, uint32_t l2, uint32_t l3,
               const char *title = "")
    {
        add(w, CP_ELEMENT_T_PLAIN, index, r, title);
        N_VU *vu = N_VU_INIT(nullptr, w, index, options, minimum, l1, l2, l3);
        if (vu) CP_ELEMENT_DRAW(vu->element);
        return vu;
    }
    // Sets where the level should go. The shown level follows with the next idle.
    void target(uint16_t index, uint32_t v) { CP_ELEMENT_SETVAL_BY_TYPE(w, index, CP_VT_U32, &v); }
    static void idle(N_VU *vu) { CP_ELEMENT_DISPATCH_MESSAGE(vu->element, CP_EM_IDLE, 0, nullptr, 0); }
    // The value read back is the level as displayed, which can still be on its way to the target.
    static uint32_t shown(N_VU *vu)
    {
        uint32_t v = 0;
        CP_ELEMENT_DISPATCH_MESSAGE(vu->element, CP_EM_GETVALUE, CP_VT_U32, &v, 0);
        return v;
    }
    // The LED row at distance d above a vertical bar's bottom.
    uint32_t row(N_VU *vu, int d)
    {
        const CP_RECT &r = vu->element->rect;
        return pixel(w, int16_t(r.bottom - d), int16_t((r.left + r.right) / 2));
    }
    // Puts one blue pixel on the view behind the meter's back. As long as it survives, the meter
    // has not redrawn that row. Full blue of 65535 reads back as 0x0000FF.
    void scribble(int16_t v, int16_t h)
    {
        CPGDISAVE save{};
        GDI_ENTER(&w->view->gdi, &save);
        CP_PEN_SELECT(CP_PEN_GET_STD(0), &w->view->gdi);
        GDI_SET_FORE_RGB(&w->view->gdi, 0, 0, 65535);
        DRW_PIXEL(&w->view->gdi, h, v);
        GDI_LEAVE(&w->view->gdi, &save);
        PLAT_COMP_INVAL(w->view->window, nullptr);
        run();
    }
};

TEST_F(VuTest, BallisticsByWeights)
{
    struct Case {
        const char *what;
        uint16_t rise, fall;
        uint32_t from, to;
        std::vector<uint32_t> steps;
    };
    // A step gives (shown * weight + target) / (weight + 1), rounded down. Rise 3 from 43 to 100:
    // (129 + 100) / 4 = 57. Fall 6 from 85 to 0: 510 / 7 = 72. In the last case the second sum is
    // 0x1A4000000, more than 32 bits hold, and still has to give 0x69000000.
    const Case cases[] = {
        {"weights 0 jump at once", 0, 0, 0, 100, {100, 100}},
        {"rise 3", 3, 6, 0, 100, {25, 43, 57, 67}},
        {"fall 6", 3, 6, 100, 0, {85, 72, 61}},
        {"large levels do not wrap", 3, 6, 0, 0xF0000000u, {0x3C000000u, 0x69000000u}},
    };
    uint16_t index = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        N_VU *vu = make(index, {20, 20, 148, 40}, 0, 0, 0xFFFFFFFFu, 0, 0);
        ASSERT_NE(vu, nullptr);
        target(index, c.from);
        // The weights are not set yet and a plain bar jumps at once, so one idle puts it on the
        // starting level.
        idle(vu);
        ASSERT_EQ(shown(vu), c.from);
        uint16_t rise = c.rise, fall = c.fall;
        CP_ELEMENT_SET_PROPERTY(w, index, N_VU_P_RISE_WEIGHT, &rise);
        CP_ELEMENT_SET_PROPERTY(w, index, N_VU_P_FALL_WEIGHT, &fall);
        target(index, c.to);
        std::vector<uint32_t> got;
        for (size_t i = 0; i < c.steps.size(); i++) {
            idle(vu);
            got.push_back(shown(vu));
        }
        EXPECT_EQ(got, c.steps);
        CP_ELEMENT_KILL(w, vu->element);
        index++;
    }
}

TEST_F(VuTest, AnalogMeterTakesItsOwnWeightsAndIsSquare)
{
    N_VU *vu = make(3, {20, 20, 100, 60}, N_VU_O_ANALOG, 0, 100, 0, 0);
    ASSERT_NE(vu, nullptr);
    EXPECT_EQ(vu->riseWeight, 3);
    EXPECT_EQ(vu->fallWeight, 6);
    // The rect asked for is 80 high but 40 wide; the meter widens it to 80 by moving the right
    // edge from 60 to 100.
    EXPECT_EQ(vu->element->rect.right, 100);
    EXPECT_TRUE(vu->hasPictures);
}

TEST_F(VuTest, InitRefusesZeroLevelAndMissingElement)
{
    add(w, CP_ELEMENT_T_PLAIN, 3, {20, 20, 148, 40});
    // The first level is 0, which is refused even with the others given. The element must stay a
    // plain one, as the next line checks.
    EXPECT_EQ(N_VU_INIT(nullptr, w, 3, 0, 0, 0, 10, 20), nullptr);
    EXPECT_EQ(CP_ELEMENT_FIND_BY_INDEX(w->elements, 3)->type, CP_ELEMENT_T_PLAIN);
    EXPECT_EQ(N_VU_INIT(nullptr, w, 9, 0, 0, 10, 0, 0), nullptr);
    N_VU mine{};
    ASSERT_EQ(N_VU_INIT(&mine, w, 3, N_VU_O_PEAK, 0, 10, 0, 0), &mine);
    EXPECT_EQ(mine.holdTime, 2u);
    // Counts the levels that are given: 10, 0, 0 makes one zone, and 10, 20, 0 below makes two.
    EXPECT_EQ(mine.zones, 1);
    // Made again on the same element with its own colour: the pen it had goes.
    const CP_RGB blue{0, 0, 65535};
    N_VU_SET_COLOR(&mine, 1, &blue);
    // Kept for the check after the second init, when the meter no longer holds this pen.
    CPPEN *own = mine.pens[0];
    ASSERT_EQ(N_VU_INIT(&mine, w, 3, 0, 0, 10, 20, 0), &mine);
    EXPECT_FALSE(_CP_PEN_IS_LIVE(own));
    EXPECT_EQ(mine.zones, 2);
    CP_ELEMENT_KILL(w, mine.element);
    // The storage belongs to the test and outlives the element, so the kill has to clear the
    // pointer in it.
    EXPECT_EQ(mine.element, nullptr);
}

// Bar 128 high from 0 to 128: the row at distance d shows the value d.
TEST_F(VuTest, ZonesLightBelowTheLevelAndOnlyChangedRowsRedraw)
{
    N_VU *vu = make(3, {20, 20, 148, 40}, 0, 0, 64, 112, 128);
    CP_WIND_SHOW(w);
    run();
    target(3, 100);
    idle(vu);
    run();
    struct Row { int d; uint32_t want; };
    // A row is lit if its value is below the level: at 100, row 98 is lit and row 100 is not.
    // Zones begin at their limit, so row 62 is green and row 64 yellow.
    const Row lit[] = {{0, kGreen}, {10, kGreen}, {62, kGreen}, {64, kYellow}, {98, kYellow},
                       {100, kYellowOff}, {110, kYellowOff}, {112, kRedOff}, {128, kRedOff}};
    for (const Row &r : lit) EXPECT_EQ(row(vu, r.d), r.want) << "row " << r.d;
    EXPECT_EQ(row(vu, 11), 0x000000u);   // the gaps stay black

    // Falling to 30 redraws the rows between the levels only.
    const int16_t h = int16_t((vu->element->rect.left + vu->element->rect.right) / 2);
    // Row 10 is lit both at 100 and at 30, so the fall must leave the blue pixel there alone.
    scribble(int16_t(vu->element->rect.bottom - 10), h);
    target(3, 30);
    idle(vu);
    run();
    EXPECT_EQ(row(vu, 10), 0x0000FFu);
    EXPECT_EQ(row(vu, 28), kGreen);
    EXPECT_EQ(row(vu, 30), kGreenOff);
    EXPECT_EQ(row(vu, 70), kYellowOff);
    // The same target again: nothing is drawn.
    idle(vu);
    idle(vu);
    run();
    EXPECT_EQ(row(vu, 10), 0x0000FFu);
    const std::string dir = TEST_TEMP_DIR("vu");
    EXPECT_EQ(PLAT_HL_SAVE_PNG((dir + "/bar.png").c_str()), 1);
}

TEST_F(VuTest, SwappedZonesAndHorizontalColumns)
{
    // Swapped, the zones run red, yellow, green from the bottom with limits 9, 30 and 100.
    N_VU *v = make(3, {20, 20, 120, 40}, N_VU_O_SWAP, 0, 9, 30, 100);
    N_VU *hz = make(4, {150, 20, 170, 120}, N_VU_O_HORIZONTAL, 0, 50, 0, 0);
    CP_WIND_SHOW(w);
    run();
    target(3, 100);
    target(4, 20);
    idle(v);
    idle(hz);
    run();
    EXPECT_EQ(row(v, 4), kRed);
    EXPECT_EQ(row(v, 20), kYellow);
    EXPECT_EQ(row(v, 50), kGreen);
    // Columns at odd distances from the left edge; column x shows x * 50 / 100.
    auto column = [&](int d) { return pixel(w, 160, int16_t(20 + d)); };
    EXPECT_EQ(column(1), kGreen);
    // Column 39 shows 39 * 50 / 100 = 19, below the level 20; column 41 shows 20 and stays unlit.
    EXPECT_EQ(column(39), kGreen);
    EXPECT_EQ(column(41), kGreenOff);
    EXPECT_EQ(column(2), 0x000000u);
}

TEST_F(VuTest, PeakHoldsTwoSecondsThenDropsToTheLevel)
{
    N_VU *vu = make(3, {20, 20, 148, 40}, N_VU_O_PEAK, 0, 64, 112, 128);
    CP_WIND_SHOW(w);
    run();
    // The level goes to 120 and at once down to 50, which leaves the peak behind at 120.
    target(3, 120);
    idle(vu);
    target(3, 50);
    idle(vu);
    run();
    EXPECT_EQ(shown(vu), 50u);
    EXPECT_EQ(row(vu, 120), kRed);      // the held peak
    EXPECT_EQ(row(vu, 100), kYellowOff);
    struct Step { uint32_t seconds; uint32_t want; };
    const Step steps[] = {{1, kRed}, {1, kRedOff}};   // 1 s: held; 2 s: dropped (drawn a pass later)
    for (const Step &s : steps) {
        CPT_ADD_SECONDS(&ap.curTime, s.seconds);
        // The first idle lets the peak drop once its time is over, and the second draws the
        // change.
        idle(vu);
        idle(vu);
        run();
        EXPECT_EQ(row(vu, 120), s.want);
    }
    EXPECT_EQ(vu->peak, 50u);
    EXPECT_EQ(row(vu, 50), kGreen);    // the peak row at the level, drawn lit
}

TEST_F(VuTest, AnalogNeedleMovesOverTheScale)
{
    N_VU *vu = make(3, {20, 20, 100, 120}, N_VU_O_ANALOG, 0, 80, 0, 100, "VU");
    CP_WIND_SHOW(w);
    run();
    const CP_RECT r = vu->element->rect;
    auto snapshot = [&] {
        std::vector<uint32_t> px;
        for (int16_t y = r.top; y < r.bottom; y++)
            for (int16_t x = r.left; x < r.right; x++) px.push_back(pixel(w, y, x));
        return px;
    };
    const std::vector<uint32_t> rest = snapshot();
    target(3, 100);
    // The analog meter rises with weight 3, a quarter of the remaining way at each idle, so 40 of
    // them bring the needle near the end of the scale.
    for (int i = 0; i < 40; i++) idle(vu);
    run();
    const std::vector<uint32_t> full = snapshot();
    int changed = 0;
    for (size_t i = 0; i < rest.size(); i++) changed += rest[i] != full[i];
    EXPECT_GT(changed, 20);
    // The corner is the scale's light face; some red ticks are on it.
    CP_RGB light = ap.faceShade[2];
    EXPECT_EQ(pixel(w, int16_t(r.top + 1), int16_t(r.left + 1)),
              (uint32_t(light.red >> 8) << 16) | (uint32_t(light.green >> 8) << 8) | (light.blue >> 8));
    int reddish = 0;
    for (uint32_t p : full) reddish += ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) < 0x60;
    EXPECT_GT(reddish, 0);
    const std::string dir = TEST_TEMP_DIR("vu");
    EXPECT_EQ(PLAT_HL_SAVE_PNG((dir + "/analog.png").c_str()), 1);
}

}  // namespace
