/*
 * rvpdrag_test.cpp -- a value-point track edited with posted mouse events
 * on the headless backend: a point added on the line, presses that add
 * nothing, points kept between their neighbours, deleting, dragging a
 * line, select mode, Escape and the value box.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/mousetrack.h"
#include "core/input.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "draw/pixels.h"
#include "draw/raster.h"
#include "gui/view.h"
#include "platform/headless.h"
#include "routers/rvp_world.h"
#include "support/appgui.h"
#include "ui/routers/rvpdrag.h"
#include "ui/routers/rvpdraw.h"

namespace {

// The view serves only to convert coordinates and receive drawing, so its hook leaves every
// message unanswered.
uint32_t noViewHook(CPVIEW *, uint16_t, void *, void *) { return 0; }

// Gain 0 to 200 over 100 frames in 200 x 40: half a frame and 5 per pixel.
const std::vector<RVP_ATOM> kPoints{{0, 100}, {25, 200}, {50, 0}, {100, 100}};

std::vector<RVP_DRAG_INFO> gInfos;
// Fills in a Pascal string, the length byte 4 and then four characters with no terminator. The
// info is copied, so the test can read it after the drag has ended.
int32_t textHook(uint32_t, uint32_t, const RVP_DRAG_INFO *info, uint8_t *text)
{
    gInfos.push_back(*info);
    text[0] = 4;
    memcpy(text + 1, "-6dB", 4);
    return 1;
}

// View, picture and track rectangle all measure 200 by 40 from the origin, so a point in the view
// is also the pixel to look at. Each test starts with the track already drawn and no hook calls
// recorded.
struct RvpDrag : ::testing::Test {
    CPGDI g{};
    CPVIEW *view = nullptr;
    uint32_t set = 0;
    RVP_DRAG_CONTEXT ctx{};
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        // The time format has to be set before times are turned into frames: at 25 frames a
        // second, the 4 seconds in ctx.right make the 100 frames the track covers.
        SMPTE_SET_FORMAT(SMPTE_F_25);
        view = CP_VIEW_NEW(0, 0, noViewHook, nullptr);
        ASSERT_NE(view, nullptr);
        CP_VIEW_SET_SIZE(view, 200, 40, 0);
        ASSERT_EQ(GDI_NEW(&g, 200, 40, 6, 0), 1);
        set = RVP_NEW(0, RVP_WORLD_HOOK, 0);
        RVP_WORLD_TRACK(set, 1, kPoints);
        ctx.view = view;
        ctx.gdi = &g;
        ctx.rect = CP_RECT{0, 0, 40, 200};
        ctx.right = CPT{0, 0, 4, 0, 0};   // 100 frames on
        ctx.red = 65535;
        redraw();
        gInfos.clear();
    }
    void TearDown() override
    {
        // The modifiers are global to the program and would otherwise carry over into the next
        // test.
        ap.event.modifiers = 0;
        GDI_DISPOSE(&g);
        CP_VIEW_KILL(view);
        // Closing all sets also takes care of one whose handle a test has overwritten with a
        // second set.
        RVP_WORLD_CLOSE_ALL();
        TEST_APP_GUI_DOWN();
    }
    void redraw()
    {
        const CP_RGB white{65535, 65535, 65535}, black{0, 0, 0};
        ASSERT_EQ(RVP_TRACK_DRAW(set, 1, view, &g, &ctx.rect, 0, 100, &white, &black,
                                 RVP_DRAW_F_BACKGROUND | RVP_DRAW_F_ENTER_GDI),
                  1);
    }
    std::vector<uint32_t> pixels() const
    {
        std::vector<uint32_t> out;
        // The mask keeps the 24 colour bits, so whatever the top byte holds cannot make two
        // pictures differ.
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 200; x++) out.push_back(RAS_GET_PIXEL(g.port, x, y) & 0xFFFFFF);
        return out;
    }
    void post(PLAT_EVENT_KIND kind, CP_POINT p, uint16_t mods = 0)
    {
        // Posted mouse events carry global coordinates, while the tests speak in the view's own.
        CP_POINT global{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(view, &p, &global);
        PLAT_HL_MOUSE(kind, global.v, global.h, 1, mods);
    }
    // A press at `at` with the modifiers, moves through `path`, the release
    // at the last point; the answer of the drag.
    int32_t drag(CP_POINT at, const std::vector<CP_POINT> &path, uint16_t mods = 0, uint32_t *flags = nullptr,
                 uint32_t *first = nullptr, uint32_t *second = nullptr, RVP_VALUE_TEXT_HOOK hook = nullptr)
    {
        // The click handler is entered as if the event loop had just delivered the press, so the
        // modifiers are set in the current event as well as in the posted ones. The whole gesture
        // is queued before the call, because nothing could post the moves and the release while it
        // runs.
        ap.event.modifiers = mods;
        ctx.click = at;
        post(PLAT_EV_MOUSE_DOWN, at, mods);
        for (const CP_POINT &p : path) post(PLAT_EV_MOUSE_MOVE, p, mods);
        post(PLAT_EV_MOUSE_UP, path.empty() ? at : path.back(), mods);
        const int32_t result = RVP_TRACK_HANDLE_CLICK_AND_DRAG(set, 1, &ctx, flags, first, second, hook);
        // A press that ends at once leaves its events to the event loop.
        CP_MOUSE_TRACKING tracking;
        CP_POINT p{};
        // The empty loop reads on to the release, so a second drag in the same test does not start
        // with leftovers from the first.
        while (CP_MOUSE_STILLDOWN(&p)) {
        }
        return result;
    }
    std::vector<RVP_ATOM> atoms() const { return RVP_WORLD_ATOMS(set, 1); }
};

// Points are (v, h): frame = h / 2, value = 5 * (40 - v).
TEST_F(RvpDrag, PressesOnPointsAndLines)
{
    // The atoms in after are the whole track, not just the changed point, so an unwanted change
    // elsewhere fails the case too.
    struct Case {
        const char *what;
        CP_POINT at;
        std::vector<CP_POINT> path;
        uint16_t mods;
        uint32_t flags;
        int32_t result;
        std::vector<RVP_ATOM> after;
    };
    // For example, {30, 150} is frame 75 and value 50, exactly on the line from {50, 0} to {100,
    // 100}. Dragged to {20, 140} it becomes frame 70, value 100. With Shift, a move to row 20
    // gives both ends the mouse's value of 100; relatively, both rise by the 50 the mouse
    // travelled, from 0 to 50 and from 100 to 150. Row -30 would be 350 and is held at 200.
    const Case cases[] = {
        {"a press on the line adds a point with its value", {30, 150}, {}, 0, 0, 1,
         {{0, 100}, {25, 200}, {50, 0}, {75, 50}, {100, 100}}},
        {"the added point dragged", {30, 150}, {{20, 140}}, 0, 0, 1,
         {{0, 100}, {25, 200}, {50, 0}, {70, 100}, {100, 100}}},
        {"one frame after a point, off it: nothing", {0, 102}, {{10, 120}}, 0, 0, 0, kPoints},
        {"a point stops one frame short of the next", {0, 50}, {{20, 190}}, 0, 0, 1,
         {{0, 100}, {49, 100}, {50, 0}, {100, 100}}},
        {"and of the one before", {0, 50}, {{0, 0}}, 0, 0, 1, {{0, 100}, {1, 200}, {50, 0}, {100, 100}}},
        {"the first point cannot move in time", {20, 0}, {{10, 100}}, 0, 0, 1,
         {{0, 150}, {25, 200}, {50, 0}, {100, 100}}},
        {"Command on the first point leaves it", {20, 0}, {}, CP_MOD_CMD, 0, 0, kPoints},
        {"Command on another point deletes it", {40, 100}, {}, CP_MOD_CMD, 0, 1, {{0, 100}, {25, 200}, {100, 100}}},
        {"Command on the line does nothing", {30, 150}, {}, CP_MOD_CMD, 0, 0, kPoints},
        {"Shift drags the line's two values", {30, 150}, {{20, 150}}, CP_MOD_SHIFT, 0, 1,
         {{0, 100}, {25, 200}, {50, 100}, {100, 100}}},
        {"relatively with flag 2", {30, 150}, {{20, 150}}, CP_MOD_SHIFT, RVP_CLICK_F_RELATIVE, 1,
         {{0, 100}, {25, 200}, {50, 50}, {100, 150}}},
        {"values stay in the range", {0, 50}, {{-30, 50}}, 0, 0, 1, kPoints},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the same points. The message record is emptied after the reset,
        // so that nothing the reset announces is counted.
        ASSERT_EQ(RVP_TRACK_SET_ATOMS(set, 1, kPoints.data(), uint32_t(kPoints.size())), 1);
        gRvpHeard.clear();
        uint32_t flags = c.flags;
        EXPECT_EQ(drag(c.at, c.path, c.mods, &flags), c.result);
        EXPECT_EQ(atoms(), c.after);
        // A drag that succeeds announces itself exactly once. That includes the case held at the
        // top of the range, whose points end up equal to the old ones.
        EXPECT_EQ(RVP_WORLD_HEARD(RVP_MSG_ATOMS_CHANGED), c.result ? 1u : 0u);
        EXPECT_EQ(flags, c.flags);
    }
}

// A set that adds points only on the line: a press far off it does nothing.
TEST_F(RvpDrag, PointsOnlyOnTheLine)
{
    // This set takes the place of the fixture's in drag() and atoms(), which both read the member.
    set = RVP_NEW(RVP_F_ADD_ON_CURVE, RVP_WORLD_HOOK, 0);
    RVP_WORLD_TRACK(set, 1, kPoints);
    // At frame 75 the line's value is 50 and the press is at 200, which is 30 pixels away.
    EXPECT_EQ(drag({0, 150}, {}), 0);
    EXPECT_EQ(atoms(), kPoints);
    EXPECT_EQ(drag({28, 150}, {}), 1);   // 10 from the line's 50: within 4 pixels
    EXPECT_EQ(atoms().size(), kPoints.size() + 1);
}

TEST_F(RvpDrag, TheDrawingChangesOnlyWhenTheMouseMoves)
{
    const std::vector<uint32_t> before = pixels();
    // The new point has the value the line already had there, so the picture need not change.
    EXPECT_EQ(drag({30, 150}, {}), 1);
    EXPECT_EQ(pixels(), before);
    EXPECT_EQ(drag({30, 150}, {{10, 150}}), 1);   // the new point, now moved up
    EXPECT_NE(pixels(), before);
    EXPECT_EQ(PLAT_HL_CURSOR(), 0) << "the cursor is reset";
}

TEST_F(RvpDrag, SelectModeReportsFrames)
{
    // The flags go in as a request and come back as an answer, so they are set afresh after a call
    // that added the segment bit.
    uint32_t flags = RVP_CLICK_F_SELECT, first = 0, second = 0;
    EXPECT_EQ(drag({30, 150}, {}, CP_MOD_SHIFT, &flags, &first, &second), 1);
    // Shift on the line reports the frames of the points at both ends, 50 and 100.
    EXPECT_EQ(flags, RVP_CLICK_F_SELECT | RVP_CLICK_F_SEGMENT);
    EXPECT_EQ(first, 50u);
    EXPECT_EQ(second, 100u);
    flags = RVP_CLICK_F_SELECT;
    EXPECT_EQ(drag({30, 150}, {}, 0, &flags, &first, &second), 1);
    EXPECT_EQ(flags, RVP_CLICK_F_SELECT);
    // Without Shift the answer is the one frame under the mouse, 150 / 2 = 75, and the second is
    // filled with ones to say there is none.
    EXPECT_EQ(first, 75u);
    EXPECT_EQ(second, 0xFFFFFFFFu);
    EXPECT_EQ(drag({0, 50}, {}, 0, &flags, &first, &second), 1);   // on a point
    EXPECT_EQ(first, 25u);
    // All three calls returned 1, yet select mode has left the points alone.
    EXPECT_EQ(atoms(), kPoints);
}

TEST_F(RvpDrag, EscapeRestoresTheTrack)
{
    // The second press adds a point before Escape arrives, so cancelling has to remove it again as
    // well as undo a move.
    for (const CP_POINT at : {CP_POINT{0, 50}, CP_POINT{30, 150}}) {   // a point, then a new point
        SCOPED_TRACE(at.h);
        gRvpHeard.clear();
        ap.event.modifiers = 0;
        ctx.click = at;
        post(PLAT_EV_MOUSE_DOWN, at);
        post(PLAT_EV_MOUSE_MOVE, {20, 70});
        // Escape lies between two moves, which drag() cannot post, so the gesture is queued by
        // hand. The move and the release behind it must have no effect.
        PLAT_HL_KEY(27, 0x35, 0);
        post(PLAT_EV_MOUSE_MOVE, {10, 80});
        post(PLAT_EV_MOUSE_UP, {10, 80});
        uint32_t flags = 0;
        EXPECT_EQ(RVP_TRACK_HANDLE_CLICK_AND_DRAG(set, 1, &ctx, &flags, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(flags, RVP_CLICK_F_CANCELLED);
        EXPECT_EQ(atoms(), kPoints);
        EXPECT_EQ(RVP_WORLD_HEARD(RVP_MSG_ATOMS_CHANGED), 0u);
        EXPECT_EQ(PLAT_HL_CURSOR(), 0);
    }
}

// The mouse ends at {10, 60}, so the box's left edge is at column 60 + 3 = 63. Its top would be at
// 10 - 17 = -7, above the picture, and the frame is therefore looked for in row 0.
TEST_F(RvpDrag, TheValueBoxAsksTheHook)
{
    uint32_t flags = RVP_CLICK_F_VALUE_BOX;
    EXPECT_EQ(drag({0, 50}, {{10, 60}}, 0, &flags, nullptr, nullptr, textHook), 1);
    // The single move asks the hook once. The saved pair is the point before the drag, and the
    // other is where it is now: 60 / 2 = frame 30 and 5 * (40 - 10) = 150.
    ASSERT_EQ(gInfos.size(), 1u);
    EXPECT_EQ(gInfos[0].segment, 0);
    EXPECT_EQ(gInfos[0].savedFrame, 25u);
    EXPECT_EQ(gInfos[0].frame, 30u);
    EXPECT_EQ(gInfos[0].savedValue, 200.0f);
    EXPECT_EQ(gInfos[0].value, 150.0f);
    // The box: 17 above the mouse, 3 to its right, framed in black.
    EXPECT_EQ(RAS_GET_PIXEL(g.port, 63, 0) & 0xFFFFFF, 0u);
}

}  // namespace
