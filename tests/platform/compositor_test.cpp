/*
 * compositor_test.cpp -- z-order, hit tests, composing with alpha and the
 * dirty area, and the harness's read-back.
 */
#include "platform/compositor.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/display.h"
#include "platform/dragmgr.h"
#include "platform/headless.h"
#include "support/support.h"

namespace {

// These tests draw into surfaces in memory and check what the compositor makes of them on a
// headless screen 200 high and 300 wide. The fixture installs the screen afresh with an opaque
// dark blue background, 0xFF000080, which is the colour expected wherever no surface shows.
// Rectangles run top, left, bottom, right with the last two exclusive, and points are given
// vertical first. Drawing has to be followed by PLAT_COMP_INVAL, as fill() does, before it reaches
// the desktop; reading a pixel back composes what is dirty.
struct CompositorTest : ::testing::Test {
    void SetUp() override
    {
        const PLAT_SCREEN s = {0, 0, 200, 300, 0, 0, 200, 300, 32};
        PLAT_HL_INSTALL(&s, 1);
        PLAT_COMP_SET_BACKGROUND(0xFF000080u);
    }
    void TearDown() override { PLAT_HL_UNINSTALL(); }

    // Paints the whole structure, frame included, and not just the content. Rows are rb bytes
    // apart, which need not equal four times the width.
    static void fill(PLAT_SURFACE *s, uint32_t argb)
    {
        int32_t rb = 0;
        uint8_t *p = PLAT_COMP_PIXELS(s, &rb);
        const PLAT_RECT st = PLAT_COMP_GET_STRUCTURE(s);
        for (int y = 0; y < st.bottom - st.top; y++)
            for (int x = 0; x < st.right - st.left; x++) {
                uint8_t *q = p + y * rb + x * 4;
                // Pixels are stored as the bytes A, R, G, B on any host: 0xFF112233 becomes FF 11
                // 22 33. The tests that index into pixels rely on this, with +1 for red and +3 for
                // blue.
                q[0] = uint8_t(argb >> 24), q[1] = uint8_t(argb >> 16), q[2] = uint8_t(argb >> 8), q[3] = uint8_t(argb);
            }
        // A null rectangle marks the whole surface dirty.
        PLAT_COMP_INVAL(s, nullptr);
    }
    // Lists the surfaces from front to back, hidden ones too: ZOrder never shows its surfaces and
    // still finds them here.
    static std::vector<PLAT_SURFACE *> order()
    {
        std::vector<PLAT_SURFACE *> v;
        for (PLAT_SURFACE *s = PLAT_COMP_FRONT(); s; s = PLAT_COMP_NEXT(s)) v.push_back(s);
        return v;
    }
};

TEST_F(CompositorTest, ZOrder)
{
    PLAT_SURFACE *a = PLAT_COMP_NEW({10, 10, 50, 50}, 0);
    PLAT_SURFACE *b = PLAT_COMP_NEW({10, 10, 50, 50}, 0);
    PLAT_SURFACE *c = PLAT_COMP_NEW({10, 10, 50, 50}, 0);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(order(), (std::vector<PLAT_SURFACE *>{c, b, a}));   // new ones come in front
    PLAT_COMP_BRING_TO_FRONT(a);
    EXPECT_EQ(order(), (std::vector<PLAT_SURFACE *>{a, c, b}));
    // The first surface goes directly behind the second: a leaves the front of a, c, b and lands
    // after b, giving c, b, a.
    PLAT_COMP_SEND_BEHIND(a, b);
    EXPECT_EQ(order(), (std::vector<PLAT_SURFACE *>{c, b, a}));
    PLAT_COMP_SEND_BEHIND(c, b);
    EXPECT_EQ(order(), (std::vector<PLAT_SURFACE *>{b, c, a}));
    // With no surface to go behind, b goes to the very back.
    PLAT_COMP_SEND_BEHIND(b, nullptr);
    EXPECT_EQ(order(), (std::vector<PLAT_SURFACE *>{c, a, b}));
    PLAT_COMP_SEND_BEHIND(b, b);   // behind itself: nothing
    PLAT_COMP_DISPOSE(&c);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(order(), (std::vector<PLAT_SURFACE *>{a, b}));
}

TEST_F(CompositorTest, HitTestParts)
{
    // A document window: content (40,20)-(140,220), title bar 22 high, 1-pixel sides.
    PLAT_SURFACE *doc = PLAT_COMP_NEW({40, 20, 140, 220}, PLAT_SURF_CLOSE | PLAT_SURF_ZOOM | PLAT_SURF_GROW);
    // The frame grows the structure outwards from the content: top 40 - 22 = 18, left 20 - 1 = 19,
    // bottom 140 + 1 = 141, right 220 + 1 = 221. So row 140 still hits the window and row 141 hits
    // the desk.
    PLAT_COMP_SET_FRAME(doc, 1, 22, 1, 1);
    // Covers rows 0 to 19 and so overlaps the top two rows of the title bar, 18 and 19. Being
    // newer it is in front, and row 19 belongs to it.
    PLAT_SURFACE *bar = PLAT_COMP_NEW({0, 0, 20, 300}, PLAT_SURF_MENUBAR);
    // Covers the whole screen in front of the others but is never shown. If hit tests counted
    // hidden surfaces, every case below would find this one.
    PLAT_SURFACE *hidden = PLAT_COMP_NEW({0, 0, 200, 300}, 0);
    PLAT_COMP_SHOW(doc, 1);
    PLAT_COMP_SHOW(bar, 1);
    PLAT_RECT close{}, zoom{};
    ASSERT_TRUE(PLAT_COMP_PART_RECT(doc, PLAT_PART_GOAWAY, &close));
    ASSERT_TRUE(PLAT_COMP_PART_RECT(doc, PLAT_PART_ZOOMIN, &zoom));
    struct Case { const char *what; int16_t v, h; int16_t part; PLAT_SURFACE *s; };
    const Case cases[] = {
        {"content", 100, 100, PLAT_PART_CONTENT, doc},
        {"grow corner is content", 139, 219, PLAT_PART_CONTENT, doc},
        {"title bar", 25, 100, PLAT_PART_DRAG, doc},
        {"close box", close.top, close.left, PLAT_PART_GOAWAY, doc},
        {"zoom box", int16_t(zoom.bottom - 1), int16_t(zoom.right - 1), PLAT_PART_ZOOMIN, doc},
        {"left side", 100, 19, PLAT_PART_DRAG, doc},
        {"bottom edge", 140, 100, PLAT_PART_DRAG, doc},
        {"below the window", 141, 100, PLAT_PART_DESK, nullptr},
        {"menu bar over the title", 19, 100, PLAT_PART_MENUBAR, bar},
        {"desk", 180, 280, PLAT_PART_DESK, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A value no surface has, so the desk cases prove that PLAT_COMP_FIND stores null and does
        // not merely leave the variable alone.
        PLAT_SURFACE *got = reinterpret_cast<PLAT_SURFACE *>(1);
        EXPECT_EQ(PLAT_COMP_FIND(c.v, c.h, &got), c.part);
        EXPECT_EQ(got, c.s);
    }
    EXPECT_LT(close.right, zoom.left);
    // The box has to lie inside the title bar, rows 18 to 39.
    EXPECT_GE(close.top, 18);
    EXPECT_LE(close.bottom, 40);
    EXPECT_FALSE(PLAT_COMP_PART_RECT(hidden, PLAT_PART_GOAWAY, &close));
}

TEST_F(CompositorTest, ComposesBackToFrontWithAlpha)
{
    PLAT_SURFACE *back = PLAT_COMP_NEW({0, 0, 100, 100}, 0);
    PLAT_SURFACE *front = PLAT_COMP_NEW({50, 50, 150, 150}, 0);
    fill(back, 0xFFFF0000u);
    fill(front, 0xFF00FF00u);
    PLAT_COMP_SHOW(back, 1);
    PLAT_COMP_SHOW(front, 1);
    EXPECT_EQ(PLAT_HL_PIXEL(10, 10), 0xFFFF0000u);
    EXPECT_EQ(PLAT_HL_PIXEL(75, 75), 0xFF00FF00u);
    EXPECT_EQ(PLAT_HL_PIXEL(160, 160), 0xFF000080u);
    PLAT_COMP_SET_ALPHA(front, 0.75f);
    // At alpha 0.75 green gives 0.75 * 255 = 191 and the red below gives 0.25 * 255 = 64. The
    // tolerance of 1 leaves the rounding open.
    const uint32_t mix = PLAT_HL_PIXEL(75, 75);
    EXPECT_NEAR(int((mix >> 16) & 0xFF), 64, 1);    // a quarter of the red below
    EXPECT_NEAR(int((mix >> 8) & 0xFF), 191, 1);    // three quarters of the green
    PLAT_COMP_BRING_TO_FRONT(back);
    EXPECT_EQ(PLAT_HL_PIXEL(75, 75), 0xFFFF0000u);
    // The move takes the horizontal position first, unlike the pixel reads: the surface now covers
    // rows 100 to 199 and columns 200 to 299, so (150, 250) is inside it.
    PLAT_COMP_MOVE(back, 200, 100);                  // the area it left shows what is behind
    EXPECT_EQ(PLAT_HL_PIXEL(10, 10), 0xFF000080u);
    EXPECT_EQ(PLAT_HL_PIXEL(150, 250), 0xFFFF0000u);
    PLAT_COMP_SHOW(back, 0);
    EXPECT_EQ(PLAT_HL_PIXEL(150, 250), 0xFF000080u);
    PLAT_RECT r;
    // The pixel read just before has already composed the area the hidden surface left.
    EXPECT_FALSE(PLAT_COMP_COMPOSE(&r));            // nothing changed since
}

TEST_F(CompositorTest, DirtyAreaLimitsCompose)
{
    PLAT_SURFACE *s = PLAT_COMP_NEW({0, 0, 100, 100}, 0);
    fill(s, 0xFF112233u);
    PLAT_COMP_SHOW(s, 1);
    PLAT_RECT r;
    // Uses up the dirty area left by fill() and the show, so that the next compose covers only
    // what is marked from here on.
    ASSERT_TRUE(PLAT_COMP_COMPOSE(&r));
    int32_t rb = 0;
    uint8_t *p = PLAT_COMP_PIXELS(s, &rb);
    // Changes the red byte of pixel (10, 10) from 0x11 to 0xEE. The same change at (20, 20) is the
    // one that gets announced.
    p[(10 * rb) + 10 * 4 + 1] = 0xEE;   // drawn without telling: not composed
    p[(20 * rb) + 20 * 4 + 1] = 0xEE;
    const PLAT_RECT one{20, 20, 21, 21};
    PLAT_COMP_INVAL(s, &one);
    ASSERT_TRUE(PLAT_COMP_COMPOSE(&r));
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 21);
    EXPECT_EQ(PLAT_HL_PIXEL(20, 20), 0xFFEE2233u);
    // Still the old red: the read composes dirty areas only, and this pixel was never marked.
    EXPECT_EQ(PLAT_HL_PIXEL(10, 10), 0xFF112233u);
}

TEST_F(CompositorTest, ResizeKeepsOverlappingPixels)
{
    PLAT_SURFACE *s = PLAT_COMP_NEW({10, 10, 30, 30}, 0);
    fill(s, 0xFF445566u);
    // Width comes first, then height: the 20 by 20 surface becomes 40 wide and 10 high with its
    // top left corner fixed. Rows 10 to 19 and columns 10 to 29 are common to both sizes and keep
    // their pixels; column 45 is new.
    ASSERT_TRUE(PLAT_COMP_SIZE(s, 40, 10));
    const PLAT_RECT c = PLAT_COMP_GET_CONTENT(s);
    EXPECT_EQ(c.right, 50);
    EXPECT_EQ(c.bottom, 20);
    PLAT_COMP_SHOW(s, 1);
    EXPECT_EQ(PLAT_HL_PIXEL(15, 15), 0xFF445566u);
    EXPECT_EQ(PLAT_HL_PIXEL(15, 45), 0xFFFFFFFFu);   // new area starts white
    EXPECT_FALSE(PLAT_COMP_SIZE(s, -1, 10));
}

TEST_F(CompositorTest, SavesDesktopAsPng)
{
    PLAT_SURFACE *s = PLAT_COMP_NEW({0, 0, 10, 10}, 0);
    PLAT_COMP_SHOW(s, 1);
    const std::string dir = TEST_TEMP_DIR("comp");
    ASSERT_TRUE(PLAT_HL_SAVE_PNG((dir + "/desk.png").c_str()));
    const std::vector<uint8_t> png = TEST_READ_FILE(dir + "/desk.png");
    ASSERT_GT(png.size(), 8u);
    // The eight-byte signature that starts any PNG file.
    EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8),
              (std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
    EXPECT_FALSE(PLAT_HL_SAVE_PNG((dir + "/no/such/folder.png").c_str()));
    EXPECT_GE(PLAT_HL_PRESENTS(), 1);
}

// A display that shows nothing (a server without a screen) leaves the
// composing to whoever reads the desktop: what it reads is current.
TEST_F(CompositorTest, NothingShownComposesWhenRead)
{
    PLAT_DISPLAY blind = *gPLAT_DISPLAY;
    // The rest of the display stays as installed; only the means of showing is taken away.
    blind.present = nullptr;
    PLAT_DISPLAY_USE(&blind);
    PLAT_SURFACE *s = PLAT_COMP_NEW({10, 10, 20, 20}, 0);
    ASSERT_TRUE(s);
    PLAT_COMP_SHOW(s, 1);
    fill(s, 0xFF112233u);
    PLAT_COMP_PRESENT();
    // A result of 1 means there was still something to compose, so PLAT_COMP_PRESENT left the
    // dirty area untouched.
    EXPECT_EQ(PLAT_COMP_COMPOSE(nullptr), 1) << "not composed for no one";
    int32_t rb = 0;
    const uint8_t *p = PLAT_COMP_DESKTOP_PIXELS(nullptr, nullptr, &rb) + 15 * rb + 15 * 4;
    EXPECT_EQ(p[1], 0x11);
    EXPECT_EQ(p[3], 0x33);
    PLAT_COMP_SHOW(s, 0);
    PLAT_COMP_PRESENT();
    EXPECT_EQ(PLAT_COMP_DESKTOP_PIXELS(nullptr, nullptr, &rb)[15 * rb + 15 * 4 + 3], 0x80) << "the background again";
    // Reading the desktop pixels did the composing and used up the dirty area.
    EXPECT_EQ(PLAT_COMP_COMPOSE(nullptr), 0) << "nothing left dirty";
    PLAT_COMP_DISPOSE(&s);
}

}  // namespace

namespace {

// Kept at file scope because watchOutline gets no pointer of the test's own. The test clears both
// lists first, so a repeated run starts empty.
std::vector<PLAT_RECT> sOutlines;
std::vector<uint32_t> sCornerPixels;

// Each turn of a drag: where the outline is and the desktop pixel at its
// top-left corner.
void watchOutline(const PLAT_EVENT *)
{
    PLAT_RECT o;
    // Turns without an outline are not recorded, so the list length counts the turns that showed
    // one.
    if (!PLAT_COMP_GET_OUTLINE(&o)) return;
    sOutlines.push_back(o);
    int32_t rb = 0;
    const uint8_t *p = PLAT_COMP_DESKTOP_PIXELS(nullptr, nullptr, &rb) + o.top * rb + o.left * 4;
    sCornerPixels.push_back(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}

}  // namespace

// A drag shows its items' outline on the desktop, following the mouse,
// and takes it away at the drop.
TEST_F(CompositorTest, DragOutlineFollowsTheMouse)
{
    sOutlines.clear();
    sCornerPixels.clear();
    PLAT_COMP_PRESENT();
    PLAT_DRAG_INSTALL(nullptr, nullptr, watchOutline, nullptr);
    PLAT_DRAG *drag = PLAT_DRAG_NEW();
    ASSERT_EQ(PLAT_DRAG_ADD_FLAVOR(drag, 1, 0x54455854, "x", 1, 0), 0);
    const PLAT_RECT bounds{10, 20, 30, 60};
    PLAT_DRAG_SET_ITEM_BOUNDS(drag, 1, &bounds);
    // Both events are queued before tracking starts, because PLAT_DRAG_TRACK takes them itself and
    // returns only after the drop.
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, 35, 45, 1, 0);   // 20 down, 30 right
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, 35, 45, 1, 0);
    // The drag starts at (15, 15), so the move to (35, 45) shifts the bounds {10, 20, 30, 60} to
    // {30, 50, 50, 90}.
    PLAT_DRAG_TRACK(drag, 15, 15);
    PLAT_DRAG_DISPOSE(&drag);
    PLAT_DRAG_INSTALL(nullptr, nullptr, nullptr, nullptr);

    // One outline at the start and one after the move; the mouse-up adds none.
    ASSERT_EQ(sOutlines.size(), 2u);
    const PLAT_RECT at[] = {bounds, {30, 50, 50, 90}};
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(sOutlines[i].top, at[i].top);
        EXPECT_EQ(sOutlines[i].left, at[i].left);
        EXPECT_EQ(sOutlines[i].bottom, at[i].bottom);
        EXPECT_EQ(sOutlines[i].right, at[i].right);
        EXPECT_EQ(sCornerPixels[i], 0xFF404040u) << "drawn over the desktop";
    }
    EXPECT_EQ(PLAT_COMP_GET_OUTLINE(nullptr), 0);
    int32_t rb = 0;
    const uint8_t *p = PLAT_COMP_DESKTOP_PIXELS(nullptr, nullptr, &rb) + 30 * rb + 50 * 4;
    EXPECT_EQ(p[3], 0x80) << "the background again where it was";
}
