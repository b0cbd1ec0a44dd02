/*
 * divider_test.cpp -- dividers dragged on a headless window: outline and
 * live tracking, the limits from the view's edges, what the owner is told
 * (message 45), the cursor and the look.
 */
#include "controls/divider.h"

#include "menus_fixture.h"

namespace {

// Each test builds its divider with make(), plays the mouse with drag() and compares the final
// rectangle with those the window hook was told.
class DividerTest : public MenusTest {
protected:
    CPWIND *w = nullptr;
    N_DIV *d = nullptr;
    std::vector<CP_RECT> told;   // the rectangles of the messages 45
    // The hook is a plain function pointer and its lambda can capture nothing, so it finds the
    // running test through this pointer, set just before the hook is installed.
    static inline DividerTest *sSelf;
    // Builds a window whose only element, index 1, becomes the divider. It overwrites w and d, so
    // a test that calls it again kills the earlier window first.
    void make(uint16_t orientation, uint32_t options, CP_RECT r)
    {
        w = window({r});   // a view of 300 x 200
        d = N_DIV_INIT(nullptr, w, 1, orientation, options);
        ASSERT_NE(d, nullptr);
        CP_ELEMENT_DRAW(d->element);
        run();
        told.clear();
        sSelf = this;
        w->hook = [](CPWIND *win, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                     void *user) -> uint32_t {
            // Only in this message is b read as a rectangle. It is copied at once, and the message
            // then goes on to the usual recording.
            if (msg == CP_WM_DIVIDER) sSelf->told.push_back(*reinterpret_cast<const CP_RECT *>(b));
            return recordingHook(win, msg, a, index, e, b, user);
        };
    }
    // Presses at `from` (view points), moves through `steps` and lets go at the last.
    void drag(CP_POINT from, const std::vector<CP_POINT> &steps)
    {
        mouse(w, PLAT_EV_MOUSE_DOWN, from);
        // The button is let go at the last step, or at the starting point if there are no steps.
        CP_POINT last = from;
        for (const CP_POINT &p : steps) {
            const CP_POINT g = global(w, p.v, p.h);
            PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, g.v, g.h, 1, 0);
            last = p;
        }
        mouse(w, PLAT_EV_MOUSE_UP, last);
        run();
    }
    static std::array<int16_t, 4> box(const CP_RECT &r) { return {r.top, r.left, r.bottom, r.right}; }
};

TEST_F(DividerTest, InitMakesAFivePixelBar)
{
    make(N_DIV_VERTICAL, 0, {20, 60, 180, 90});
    EXPECT_EQ(d->element->type, CP_ELEMENT_T_DIVIDER);
    // The element was 30 wide; the bar keeps its left edge at 60 and takes five pixels, ending at
    // 65.
    EXPECT_EQ(box(d->element->rect), (std::array<int16_t, 4>{20, 60, 180, 65}));
    EXPECT_EQ(box(d->element->hitRect), box(d->element->rect));
    EXPECT_EQ(d->leftLimit + d->rightLimit + d->topLimit + d->bottomLimit, 200);
    // The cursor over it, and beside it.
    CP_POINT in{100, 62}, out{100, 70};
    EXPECT_EQ(CP_ELEMENT_DISPATCH_MESSAGE(d->element, CP_EM_CURSOR, 0, &in, 0), 2004u);
    EXPECT_EQ(CP_ELEMENT_DISPATCH_MESSAGE(d->element, CP_EM_CURSOR, 0, &out, 0), 0u);
    CP_WIND_KILL(w);
    make(N_DIV_HORIZONTAL, 0, {100, 20, 130, 280});
    EXPECT_EQ(box(d->element->rect), (std::array<int16_t, 4>{100, 20, 105, 280}));
    CP_POINT on{102, 150};
    EXPECT_EQ(CP_ELEMENT_DISPATCH_MESSAGE(d->element, CP_EM_CURSOR, 0, &on, 0), 2014u);
    // The window has a single element, so index 7 finds none and no divider is made.
    EXPECT_EQ(N_DIV_INIT(nullptr, w, 7, N_DIV_VERTICAL, 0), nullptr);
    // Both cursors are resources of the application.
    for (int16_t id : {2004, 2014}) {
        uint32_t size = 0;
        EXPECT_NE(CP_RES_GET_BYTES(CP_FOURCC("CURS"), id, &size), nullptr) << id;
    }
}

TEST_F(DividerTest, DragsKeepTheLimits)
{
    // The bar keeps its distance from the pointer: held at 62 with its left edge at 60, a move to
    // 32 asks for 30, and the left limit holds it at 50. Limits count from the view's edges, so a
    // right limit of 120 in a view 300 wide stops the right edge at 180.
    struct Case {
        const char *what;
        uint16_t orientation;
        uint32_t options;
        CP_RECT start;
        int16_t limitID, limit;   // property set first (0: none)
        CP_POINT from;
        std::vector<CP_POINT> steps;
        CP_RECT end;
        // Live tracking tells the owner at each step that moves the bar; an outline drag tells
        // once, and not at all if the bar ends where it began. With the top limit of 30, the steps
        // to 60 and 10 put the bar at 58 and then 30, two reports.
        size_t reports;
    } const cases[] = {
        {"outline: stops at the left limit", N_DIV_VERTICAL, N_DIV_O_OUTLINE, {20, 60, 180, 65}, 0, 0,
         {100, 62}, {{100, 45}, {100, 32}}, {20, 50, 180, 55}, 1},
        {"outline: a click without a move", N_DIV_VERTICAL, N_DIV_O_OUTLINE, {20, 100, 180, 105}, 0, 0,
         {100, 102}, {{100, 102}}, {20, 100, 180, 105}, 0},
        {"outline: out and back", N_DIV_VERTICAL, N_DIV_O_OUTLINE, {20, 100, 180, 105}, 0, 0,
         {100, 102}, {{100, 140}, {100, 102}}, {20, 100, 180, 105}, 0},
        {"live: every step is told", N_DIV_VERTICAL, 0, {20, 100, 180, 105}, 0, 0,
         {100, 102}, {{100, 112}, {100, 122}, {100, 132}, {100, 142}}, {20, 140, 180, 145}, 4},
        {"live: right limit 120", N_DIV_VERTICAL, 0, {20, 100, 180, 105}, 41, 120,
         {100, 102}, {{100, 252}}, {20, 175, 180, 180}, 1},
        {"outline: bottom limit", N_DIV_HORIZONTAL, N_DIV_O_OUTLINE, {100, 20, 105, 280}, 0, 0,
         {102, 150}, {{190, 150}}, {145, 20, 150, 280}, 1},
        {"live: top limit 30", N_DIV_HORIZONTAL, 0, {100, 20, 105, 280}, 42, 30,
         {102, 150}, {{60, 150}, {10, 150}}, {30, 20, 35, 280}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        make(c.orientation, c.options, c.start);
        if (c.limitID) {
            // The property is handed over by address, as a 16-bit value.
            uint16_t limit = uint16_t(c.limit);
            CP_ELEMENT_SET_PROPERTY(w, 1, c.limitID, &limit);
        }
        drag(c.from, c.steps);
        EXPECT_EQ(box(d->element->rect), box(c.end));
        // The area that takes the mouse must move along with the bar, or the next press would have
        // to aim at the old place.
        EXPECT_EQ(box(d->element->hitRect), box(c.end));
        ASSERT_EQ(told.size(), c.reports);
        if (!told.empty()) {
            EXPECT_EQ(box(told.back()), box(c.end));
        }
        CP_WIND_KILL(w);
    }
}

TEST_F(DividerTest, Looks)
{
    make(N_DIV_VERTICAL, N_DIV_O_RAISED, {20, 100, 180, 105});
    const CP_RECT r = d->element->rect;
    // The raised frame: light left edge, dark right edge; the grip dots dark
    // near the centre line.
    EXPECT_EQ(pixel(w, 60, r.left), penPixel(0, 1));
    EXPECT_EQ(pixel(w, 60, int16_t(r.right - 1)), penPixel(1, 1));
    int dark = 0;
    // Counts dark pixels by their lowest byte, over the 40 rows around the bar's middle at 100 and
    // up to two columns past its right edge.
    for (int16_t v = 80; v < 120; v++)
        for (int16_t h = r.left; h < r.right + 2; h++) dark += (pixel(w, v, h) & 0xFF) < 0x60 ? 1 : 0;
    EXPECT_GE(dark, 5);
    // An outline dragged away and back leaves no band behind.
    d->options |= N_DIV_O_OUTLINE;
    // Both colours are taken before the drag. Moving from 102 to 140 puts the outline at 138 to
    // 143, so column 141 lies under it, and column 102 lies on the bar itself.
    const uint32_t away = pixel(w, 60, 141), home = pixel(w, 60, int16_t(r.left + 2));
    drag({100, 102}, {{100, 140}, {100, 102}});
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(pixel(w, 60, 141), away);
    EXPECT_EQ(pixel(w, 60, int16_t(r.left + 2)), home);
    const std::string dir = TEST_TEMP_DIR("divider");
    EXPECT_EQ(PLAT_HL_SAVE_PNG((dir + "/divider.png").c_str()), 1);
}

}  // namespace
