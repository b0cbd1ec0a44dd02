/*
 * desktop_test.cpp -- the screen record from the backend's screens and the
 * depth views take from the screens they touch.
 */
#include "core/desktop.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/shell.h"
#include "platform/headless.h"
#include "platform/compositor.h"
#include "support/support.h"

namespace {

// Stand-in views: a global rectangle and the depth values of a context.
struct FakeView {
    // Edges run top, left, bottom, right, as every rectangle in these tests does.
    CP_RECT rect;
    CP_DESKTOP_VIEW_DEPTH depth;
};
// The addresses of these elements are handed out as view pointers, so the vector must not grow or
// shrink while the code under test walks the views.
std::vector<FakeView> sViews;
int sSetDepthCalls, sStickies;

// A fake's address travels as an opaque CPVIEW pointer and comes back through asFake. Nothing here
// reads it as a real view.
CPVIEW *asView(FakeView *v) { return reinterpret_cast<CPVIEW *>(v); }
FakeView *asFake(CPVIEW *v) { return reinterpret_cast<FakeView *>(v); }

struct DesktopTest : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        sViews.clear();
        sSetDepthCalls = sStickies = 0;
        // The handlers capture nothing and reach the fakes through the file-level variables, which
        // is why SetUp empties those first.
        gCP_DESKTOP_HANDLERS = {
            .firstView = [] { return sViews.empty() ? nullptr : asView(&sViews[0]); },
            .nextView =
                [](CPVIEW *v) {
                    // The position comes from pointer subtraction, so v must point into sViews.
                    // With one fake, the first view gives 0 + 1 = 1, which is not below the size
                    // 1, and the walk ends with null.
                    const size_t i = size_t(asFake(v) - sViews.data()) + 1;
                    return i < sViews.size() ? asView(&sViews[i]) : nullptr;
                },
            .viewRect = [](CPVIEW *v, CP_RECT *r) { *r = asFake(v)->rect; return int32_t(1); },
            .getDepth = [](CPVIEW *v, CP_DESKTOP_VIEW_DEPTH *d) { *d = asFake(v)->depth; },
            .setDepth = [](CPVIEW *v, const CP_DESKTOP_VIEW_DEPTH *d) { asFake(v)->depth = *d; sSetDepthCalls++; },
            .cleanupStickies = [] { sStickies++; },
        };
    }
    void TearDown() override
    {
        // The handlers are cleared so that none of them stays installed once the test is over.
        gCP_DESKTOP_HANDLERS = {};
        PLAT_HL_UNINSTALL();
        TEST_RESET_CORE();
    }
};

// A 32-bit main screen with a 22-pixel bar on top, an 8-bit one to its right.
const PLAT_SCREEN kTwo[] = {
    {0, 0, 768, 1024, 22, 0, 768, 1024, 32},
    {0, 1024, 600, 1824, 0, 1024, 600, 1824, 8},
};

TEST_F(DesktopTest, OneScreen)
{
    // The full bounds come first, then the usable area, then the depth. The usable area here loses
    // 22 pixels at the top and 28 at the bottom.
    const PLAT_SCREEN one = {0, 0, 768, 1024, 22, 0, 740, 1024, 32};
    PLAT_HL_INSTALL(&one, 1);
    ASSERT_TRUE(_CP_DESKTOP_INIT());
    CP_RECT d;
    CP_DESKTOP_GET_RECT(&d);
    EXPECT_EQ(std::vector<int16_t>({d.top, d.left, d.bottom, d.right}), std::vector<int16_t>({0, 0, 768, 1024}));
    const CP_RECT u = gDESKTOP.mainUsable;
    EXPECT_EQ(std::vector<int16_t>({u.top, u.left, u.bottom, u.right}), std::vector<int16_t>({22, 0, 740, 1024}));
    EXPECT_EQ(ap.screenWidth, 1024);
    // This stays the full 768 although the usable rectangle is only 740 - 22 = 718 high.
    EXPECT_EQ(ap.usableHeight, 768);
    EXPECT_EQ(ap.desktopRect.top, 22);
    EXPECT_EQ(ap.desktopRect.bottom, 740);
    EXPECT_EQ(gDESKTOP.screens[0].main, 1);
    EXPECT_EQ(gDESKTOP.screens[0].depth, 32);
    // The set-up call has already recorded this screen, so asking again finds no difference.
    EXPECT_FALSE(CP_DESKTOP_CHANGED());
}

TEST_F(DesktopTest, ScreenRectNumbering)
{
    PLAT_HL_INSTALL(kTwo, 2);
    _CP_DESKTOP_INIT();
    EXPECT_EQ(CP_DESKTOP_SCREEN_COUNT(), 2);
    struct Case { int16_t n; int32_t ok; int16_t left, width; };
    // Numbers 0 and 1 both give the main screen and 2 the next one. One past the last screen and
    // negative numbers are refused.
    const Case cases[] = {{0, 1, 0, 1024}, {1, 1, 0, 1024}, {2, 1, 1024, 800}, {3, 0, 0, 0}, {-1, 0, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        CP_RECT b{}, s{};
        ASSERT_EQ(CP_DESKTOP_SCREEN_RECT(c.n, &b, &s), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(b.left, c.left);
        // The second rectangle is the screen in its own coordinates, starting at 0,0, so its right
        // edge is the width: 1824 - 1024 = 800.
        EXPECT_EQ(s.right, c.width);
        EXPECT_EQ(s.top, 0);
        EXPECT_EQ(s.left, 0);
    }
    // Either output may be null when only the existence of the screen matters.
    EXPECT_TRUE(CP_DESKTOP_SCREEN_RECT(2, nullptr, nullptr));
    CP_RECT d;
    CP_DESKTOP_GET_RECT(&d);
    // The desktop is the union of both screens: the right edge comes from the second, the bottom
    // from the taller first (768 over 600).
    EXPECT_EQ(d.right, 1824);
    EXPECT_EQ(d.bottom, 768);
    EXPECT_EQ(ap.screenWidth, 1824);
}

TEST_F(DesktopTest, DepthTable)
{
    struct Case { int16_t size; uint16_t depth, format, index; };
    // Different sizes can share a depth and an index and still differ in format: 8 and 40 both
    // give depth 8 and index 3, but formats 4 and 2.
    const Case cases[] = {{1, 1, 1, 1}, {2, 1, 1, 1}, {33, 1, 1, 1}, {34, 1, 1, 1}, {4, 4, 3, 2}, {36, 4, 3, 2},
                          {8, 8, 4, 3}, {40, 8, 2, 3}, {16, 16, 5, 4}, {24, 24, 6, 7}, {32, 32, 7, 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        uint16_t d = 0, f = 0, i = 0;
        ASSERT_TRUE(CP_DESKTOP_DEPTH_OF(c.size, &d, &f, &i));
        EXPECT_EQ(d, c.depth);
        EXPECT_EQ(f, c.format);
        EXPECT_EQ(i, c.index);
    }
    uint16_t d = 9, f = 9, i = 9;
    EXPECT_FALSE(CP_DESKTOP_DEPTH_OF(12, &d, &f, &i));
    EXPECT_EQ(d + f + i, 27);   // untouched
}

TEST_F(DesktopTest, ViewTakesShallowestScreenItTouches)
{
    PLAT_HL_INSTALL(kTwo, 2);
    _CP_DESKTOP_INIT();
    struct Case {
        const char *what;
        CP_RECT rect;
        uint8_t colourBefore;
        CP_DESKTOP_VIEW_DEPTH want;
        int32_t changed;
    };
    // The wanted values are depth, format, index and colour. The straddling view spans 900 to 1200
    // across the border at 1024, so 8 bits win over 32. The last view starts at 768, exactly where
    // the main screen ends, so they share no pixel and it counts as off screen.
    const Case cases[] = {
        {"on the 32-bit screen", {100, 100, 300, 500}, 0, {32, 7, 6, 1}, 1},
        {"straddling 32 and 8 bits", {100, 900, 300, 1200}, 0, {8, 4, 3, 1}, 1},
        {"off every screen, colour kept", {-500, -500, -400, -400}, 1, {0, 0, 0, 1}, 1},
        {"off every screen, no colour kept", {2000, 0, 2100, 100}, 0, {0, 0, 0, 0}, 1},
        {"touching an edge only", {768, 0, 800, 100}, 1, {0, 0, 0, 1}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // 77 matches no expected value, so every case starts out different and must report a
        // change.
        sViews = {{c.rect, {77, 77, 77, c.colourBefore}}};
        EXPECT_EQ(CP_DESKTOP_APPLY_TO_VIEW(asView(&sViews[0])), c.changed);
        const CP_DESKTOP_VIEW_DEPTH &d = sViews[0].depth;
        EXPECT_EQ(d.depth, c.want.depth);
        EXPECT_EQ(d.pixelFormat, c.want.pixelFormat);
        EXPECT_EQ(d.depthIndex, c.want.depthIndex);
        EXPECT_EQ(d.colour, c.want.colour);
    }
    // This view already holds what its screen gives, so nothing is changed and the answer is
    // false.
    sViews = {{{100, 100, 300, 500}, {32, 7, 6, 1}}};
    EXPECT_FALSE(CP_DESKTOP_APPLY_TO_VIEW(asView(&sViews[0])));
}

TEST_F(DesktopTest, ActivationTouchesViewsOnlyWhenScreensChanged)
{
    // Only the first screen is installed. The view hangs over its right edge, but its depth
    // already fits that screen.
    PLAT_HL_INSTALL(kTwo, 1);
    _CP_DESKTOP_INIT();
    sViews = {{{100, 900, 300, 1200}, {32, 7, 6, 1}}};
    _CP_DESKTOP_ACTIVATE();
    EXPECT_EQ(sSetDepthCalls, 0);
    EXPECT_EQ(sStickies, 0);
    PLAT_HL_INSTALL(kTwo, 2);   // a second screen was plugged in
    _CP_DESKTOP_ACTIVATE();
    EXPECT_EQ(sSetDepthCalls, 1);
    EXPECT_EQ(sStickies, 1);
    // The view's right edge at 1200 now reaches the 8-bit screen that starts at 1024.
    EXPECT_EQ(sViews[0].depth.depth, 8);
    PLAT_HL_INSTALL(kTwo, 1);   // and removed again: its slot must not linger
    // Asking also records the new state, so the removal is reported once and the second call below
    // answers false.
    EXPECT_TRUE(CP_DESKTOP_CHANGED());
    EXPECT_EQ(gDESKTOP.screens[1].bounds.right, 0);
    EXPECT_FALSE(CP_DESKTOP_CHANGED());
}

TEST_F(DesktopTest, SeventeenthScreenIsLeftOut)
{
    std::vector<PLAT_SCREEN> many;
    // The screens stand side by side, 100 pixels wide. The seventeenth would span 1600 to 1700, so
    // a desktop ending at 1600 shows that it was not counted.
    for (int16_t i = 0; i < 17; i++)
        many.push_back({0, int16_t(i * 100), 100, int16_t(i * 100 + 100), 0, int16_t(i * 100), 100,
                        int16_t(i * 100 + 100), 32});
    PLAT_HL_INSTALL(many.data(), 17);
    _CP_DESKTOP_INIT();
    EXPECT_EQ(CP_DESKTOP_SCREEN_COUNT(), 16);
    CP_RECT d;
    CP_DESKTOP_GET_RECT(&d);
    EXPECT_EQ(d.right, 1600);
}

}  // namespace

TEST_F(DesktopTest, MenuBarTakesTheTopOfTheUsableArea)
{
    const PLAT_SCREEN full = {0, 0, 768, 1024, 0, 0, 768, 1024, 32};
    PLAT_HL_INSTALL(&full, 1);
    ASSERT_TRUE(_CP_DESKTOP_INIT());
    EXPECT_EQ(ap.desktopRect.top, 0);
    PLAT_SURFACE *bar = PLAT_COMP_NEW({0, 0, 20, 1024}, PLAT_SURF_MENUBAR);
    PLAT_COMP_SHOW(bar, 1);
    // The bar appeared after set-up, so the usable area follows it only once the screens are
    // looked at again.
    CP_DESKTOP_CHANGED();
    EXPECT_EQ(ap.desktopRect.top, 20);
    EXPECT_EQ(gDESKTOP.mainUsable.top, 20);
    PLAT_COMP_DISPOSE(&bar);
}
