// The timeline's mouse work on the headless desktop: the press dispatch,
// double clicks, the selection, trim and drag tools with their bounds,
// the control without an owner, the cursor, the context menu's set-up,
// keys, Edit commands and drops.
#include "timeline_fixture.h"

#include <algorithm>

#include "core/input.h"
#include "gui/focus.h"
#include "gui/menu.h"

namespace {

using TimelineMouse = TimelineWorld;

TEST_F(TimelineMouse, PressesGoToTheNameBoxTheTimeAreaOrTheRowView)
{
    make(N_TIMELINE_SELECT_TOOL, 2);
    // The horizontal position of the edge between names and times. It still belongs to the name
    // box, and the time area starts one pixel further right, so the cases use n and n + 1.
    const int16_t n = int16_t(tl->rv.rowsRect.left + tl->nameWidth);
    struct Case {
        const char *what;
        // The vertical coordinate comes first in a CP_POINT, so the row is given before the
        // horizontal position.
        CP_POINT p;
        std::vector<uint32_t> sent;
        uintptr_t track;
    } const cases[] = {
        {"h = N is the name box", {rowV(0), n}, {N_TIMELINE_M_NAME_CLICK}, 11},
        {"one right of N is the time area", {rowV(1), int16_t(n + 1)}, {N_TIMELINE_M_CLICK}, 12},
        {"below the last shown track: the row view's", {rowV(3), int16_t(n + 40)}, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sCalls.clear();
        PLAT_TICKS_FIX(1, 1000);
        click(c.p);
        PLAT_TICKS_FIX(1, 2000);   // the next case is no double click
        EXPECT_EQ(codes(), c.sent);
        // The press below the tracks sends nothing, so there is no last message whose track could
        // be looked at.
        if (!c.sent.empty()) {
            EXPECT_EQ(sCalls.back().a1, c.track);
        }
    }
}

TEST_F(TimelineMouse, DoubleClicksNeedTheSamePointTheDeadlineAndTheSystem)
{
    make(N_TIMELINE_SELECT_TOOL, 2);
    // With the clock held still both clicks fall on the same tick, which keeps them within the
    // deadline however slowly the test runs.
    PLAT_TICKS_FIX(1, 5000);
    const CP_POINT p{rowV(0), int16_t(xOf(at(10, 10, 30)))};
    // Two quick clicks at one point: the system's double click too.
    click(p);
    click(p);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{N_TIMELINE_M_CLICK, N_TIMELINE_M_DOUBLE_CLICK}));

    // A press on a button between resets the system's count, not ours: the
    // second press at the point sends nothing and still collapses the
    // selection.
    PLAT_TICKS_FIX(1, 6000);
    click(p);
    // A wide selection from 10:05 to 10:40 makes the later collapse visible. Without it the last
    // two checks could pass on what the earlier click left.
    setT(N_TIMELINE_P_SEL_START, at(10, 10, 5));
    setT(N_TIMELINE_P_SEL_END, at(10, 10, 40));
    const CPELEMENT *goTo = paneElement(N_TIMELINE_E_GOTO);
    // This click lands at another point, so it restarts the system's click count while the control
    // still remembers its own last press at p.
    click(CP_POINT{int16_t(goTo->rect.top + 3), int16_t(goTo->rect.left + 3)});
    EXPECT_LT(ap.clickCount, 2);
    sCalls.clear();
    click(p);
    EXPECT_EQ(ap.clickCount, 1);
    EXPECT_TRUE(codes().empty());
    // The expected time is taken back from the pixel. The 10:30 that p was made from may lie
    // between two pixels.
    const CPT t = timeAtH(p.h);
    EXPECT_TRUE(same(prop(N_TIMELINE_P_SEL_START), t));
    EXPECT_TRUE(same(prop(N_TIMELINE_P_SEL_END), t));
}

TEST_F(TimelineMouse, AClickTheOwnerHandlesKeepsTheSelection)
{
    make(N_TIMELINE_SELECT_TOOL, 2);
    const CP_POINT p{rowV(1), xOf(at(10, 10, 30))};
    // The answer 4 tells the control that the owner has dealt with the click, so the selection
    // stays at 10:05 to 10:40. The answer 1 leaves the click to the control, which collapses the
    // selection to the clicked time.
    for (const uint32_t answer : {4u, 1u}) {
        SCOPED_TRACE(answer);
        setT(N_TIMELINE_P_SEL_START, at(10, 10, 5));
        setT(N_TIMELINE_P_SEL_END, at(10, 10, 40));
        sAnswer[N_TIMELINE_M_CLICK] = answer;
        PLAT_TICKS_FIX(1, answer * 1000);
        click(p);
        const CPT s = prop(N_TIMELINE_P_SEL_START), e = prop(N_TIMELINE_P_SEL_END);
        if (answer == 4) {
            EXPECT_TRUE(same(s, at(10, 10, 5)));
            EXPECT_TRUE(same(e, at(10, 10, 40)));
        } else {
            EXPECT_TRUE(same(s, timeAtH(p.h)) && same(e, s));
        }
    }
}

TEST_F(TimelineMouse, SelectionDragsExtendSwapAndReportTheMovingEnd)
{
    make(N_TIMELINE_SELECT_TOOL, 2);
    // Extend (answer 5) with the press between the ends: the start moves.
    setT(N_TIMELINE_P_SEL_START, at(10, 10, 20));
    setT(N_TIMELINE_P_SEL_END, at(10, 10, 40));
    // The answer 5 extends the existing selection instead of starting a new one at the press.
    // Pressed at 10:30, between 10:20 and 10:40, the start follows the mouse and the end stays.
    sAnswer[N_TIMELINE_M_SELECT_PRESS] = 5;
    const int16_t mid = xOf(at(10, 10, 30)), left = int16_t(mid - 60);
    drag({rowV(0), mid}, {{rowV(0), int16_t(mid - 30)}, {rowV(0), left}});
    EXPECT_TRUE(same(prop(N_TIMELINE_P_SEL_START), timeAtH(left)));
    EXPECT_TRUE(same(prop(N_TIMELINE_P_SEL_END), at(10, 10, 40)));
    ASSERT_NE(last(N_TIMELINE_M_SELECT_ENDED), nullptr);

    // A new selection dragged left past its start: the ends swap and
    // "nTLY" reports the start, which now moves.
    sAnswer.clear();
    sCalls.clear();
    const int16_t from = xOf(at(10, 10, 40)), past = int16_t(from - 100);
    // The path goes right of the press first and then crosses it, so the moving end has to change
    // from the end to the start during the drag. The pressed time becomes the end.
    drag({rowV(1), from}, {{rowV(1), int16_t(from + 20)}, {rowV(1), int16_t(from - 40)}, {rowV(1), past}});
    EXPECT_TRUE(same(prop(N_TIMELINE_P_SEL_START), timeAtH(past)));
    EXPECT_TRUE(same(prop(N_TIMELINE_P_SEL_END), timeAtH(from)));
    const TlCall *y = last(N_TIMELINE_M_MOVED);
    ASSERT_NE(y, nullptr);
    EXPECT_TRUE(same(y->time, timeAtH(past)));
    EXPECT_EQ(codes().front(), N_TIMELINE_M_SELECT_PRESS);
    EXPECT_EQ(codes().back(), N_TIMELINE_M_SELECT_ENDED);   // answered 1: kept
    // Answered otherwise the selection collapses to its end with "nTLS".
    sAnswer[N_TIMELINE_M_SELECT_ENDED] = 0;
    sCalls.clear();
    drag({rowV(1), from}, {{rowV(1), int16_t(from + 50)}});
    EXPECT_EQ(codes().back(), N_TIMELINE_M_SELECT_COLLAPSED);
    EXPECT_TRUE(same(prop(N_TIMELINE_P_SEL_START), prop(N_TIMELINE_P_SEL_END)));
    EXPECT_TRUE(same(prop(N_TIMELINE_P_SEL_END), timeAtH(int16_t(from + 50))));
}

TEST_F(TimelineMouse, TheLocatorBandMovesTheLocatorAndTakesARangeWithShift)
{
    make(N_TIMELINE_SELECT_TOOL | N_TIMELINE_LOCATOR_BAND, 2);
    const int16_t band = int16_t(tl->rv.headerRect.top + 4);
    const int16_t x1 = xOf(at(10, 10, 10)), x2 = xOf(at(10, 10, 20)), x3 = xOf(at(10, 10, 35));
    // Over the name column the press is taken without effect.
    click(CP_POINT{band, int16_t(tl->rv.rowsRect.left + 20)});
    EXPECT_TRUE(codes().empty());
    // A press sets the locator; with Shift the moves take a range, which
    // ends ("nTLU") once no modifier is held.
    sCalls.clear();
    // The press reports x1 and moves the locator alone. The range opens with the first move under
    // Shift, which is why the selection starts at x2 and not at x1.
    mouse(PLAT_EV_MOUSE_DOWN, CP_POINT{band, x1}, CP_MOD_SHIFT);
    mouse(PLAT_EV_MOUSE_MOVE, CP_POINT{band, x2}, CP_MOD_SHIFT);
    mouse(PLAT_EV_MOUSE_MOVE, CP_POINT{band, x3}, CP_MOD_SHIFT);
    // This move carries no modifier and so closes the range. The next move and the release must
    // not close it again, which the count of one below checks.
    mouse(PLAT_EV_MOUSE_MOVE, CP_POINT{band, x3});   // Shift let go
    mouse(PLAT_EV_MOUSE_MOVE, CP_POINT{band, x3});
    mouse(PLAT_EV_MOUSE_UP, CP_POINT{band, x3});
    run(3);
    EXPECT_EQ(count(N_TIMELINE_M_BAND_PRESS), 1u);
    EXPECT_EQ(count(N_TIMELINE_M_BAND_RANGE), 1u);
    EXPECT_EQ(count(N_TIMELINE_M_BAND_ENDED), 1u);
    const TlCall *ended = last(N_TIMELINE_M_BAND_ENDED);
    ASSERT_NE(ended, nullptr);
    // The closing message carries the start of the range, x2. Its end, x3, is read from the
    // selection.
    EXPECT_TRUE(same(ended->time, timeAtH(x2)));
    EXPECT_TRUE(same(prop(N_TIMELINE_P_SEL_START), timeAtH(x2)));
    EXPECT_TRUE(same(prop(N_TIMELINE_P_SEL_END), timeAtH(x3)));
    EXPECT_EQ(tl->bandDrag, 0);
    // "nTLY" told of the press first.
    const auto first = std::find_if(sCalls.begin(), sCalls.end(), [](const TlCall &c) { return c.code == N_TIMELINE_M_MOVED; });
    ASSERT_NE(first, sCalls.end());
    EXPECT_TRUE(same(first->time, timeAtH(x1)));
}

TEST_F(TimelineMouse, ASelectionHeldLeftOfTheAreaScrollsBackByStepsToTheRangeStart)
{
    make(N_TIMELINE_SELECT_TOOL, 2);
    const uint8_t quarter = 4;   // steps of V / 4: 15 minutes
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_STEP_DIVISOR, &quarter, 0), 1);
    // The range start is deliberately off the 15 minute grid: from 9:30 a full step would reach
    // 9:15, so the last step has to be cut short at 9:20.
    setT(N_TIMELINE_P_RANGE_START, at(10, 9, 20));
    setT(N_TIMELINE_P_VISIBLE_START, at(10, 10));
    // The tick clock moves 10 ticks at each of the loop's yields; after
    // eight the button is let go.
    uint32_t now = 50000;
    PLAT_TICKS_FIX(1, now);
    std::vector<CPT> starts;
    int yields = 0;
    const CP_POINT outside{rowV(0), int16_t(tl->rv.rowsRect.left + 20)};
    // Queues the same step 40 times. A step does nothing until a gesture is running; from then on
    // it moves the clock, notes the visible start and queues the release at the eighth turn.
    // Without that release the held drag would have nothing to end it.
    play(std::vector<std::function<void()>>(40, [&] {
        if (!tl->toolGesture) return;
        PLAT_TICKS_FIX(1, now += 10);
        starts.push_back(tl->visibleStart);
        if (++yields == 8) mouse(PLAT_EV_MOUSE_UP, outside);
    }));
    const int16_t from = xOf(at(10, 10, 30));
    // Taken before the drag, because scrolling changes which time lies under a pixel.
    const CPT pressed = timeAtH(from);
    mouse(PLAT_EV_MOUSE_DOWN, CP_POINT{rowV(0), from});
    mouse(PLAT_EV_MOUSE_MOVE, CP_POINT{rowV(0), int16_t(from - 20)});
    mouse(PLAT_EV_MOUSE_MOVE, outside);
    run(3);
    gScript.clear();   // its steps hold this test's locals
    ASSERT_GE(starts.size(), 4u);
    // 10:00 -> 9:45 -> 9:30 -> the range start, and no further; the
    // start follows, the end stays where the press was.
    EXPECT_TRUE(same(starts.back(), at(10, 9, 20)));
    // Several turns of the loop can pass between two scroll steps, so equal neighbours are merged
    // and the sequence of starts can be checked without relying on how many turns each one lasted.
    std::vector<CPT> distinct;
    for (const CPT &t : starts)
        if (distinct.empty() || !same(distinct.back(), t)) distinct.push_back(t);
    ASSERT_EQ(distinct.size(), 4u);
    EXPECT_TRUE(same(distinct[0], at(10, 10)));   // before the first deadline
    EXPECT_TRUE(same(distinct[1], at(10, 9, 45)));
    EXPECT_TRUE(same(distinct[2], at(10, 9, 30)));
    EXPECT_TRUE(same(prop(N_TIMELINE_P_SEL_START), at(10, 9, 20)));
    EXPECT_TRUE(same(prop(N_TIMELINE_P_SEL_END), pressed));
}

TEST_F(TimelineMouse, ATrimHeldAtItsUpperBoundMovesBackOnlyLeftOfIt)
{
    make(N_TIMELINE_SELECT_TOOL | N_TIMELINE_TRIM_TOOL, 2);
    const uint32_t trim = N_TIMELINE_TOOL_TRIM;
    // The flags make both tools available, and this property chooses the one that a press uses.
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_TOOL, &trim, 0), 1);
    const CPT lower = at(10, 10, 5), upper = at(10, 10, 40);
    sAnswer[N_TIMELINE_M_TRIM_BEGIN] = 6;
    // The owner's part at the start of a trim: it writes the lower bound through a[5] and the
    // upper one through a[6], and names track 12 as the first track of the trim.
    sAct[N_TIMELINE_M_TRIM_BEGIN] = [&](uintptr_t *a) {
        *reinterpret_cast<CPT *>(a[5]) = lower;
        *reinterpret_cast<CPT *>(a[6]) = upper;
        reinterpret_cast<uint32_t *>(reinterpret_cast<N_TIMELINE_TRIM_INFO *>(a[3])->tracks)[0] = 12;
    };
    const int16_t from = xOf(at(10, 10, 30)), ux = xOf(upper);
    // Starts inside the bounds, goes 20 and 60 pixels past the upper one, and returns by way of 30
    // and 5 to 20 pixels left of it. Three moves in a row thus come closer to the bound without
    // crossing it.
    std::vector<CP_POINT> path = {{rowV(0), int16_t(from + 10)}, {rowV(0), int16_t(ux + 20)},
                                  {rowV(0), int16_t(ux + 60)}, {rowV(0), int16_t(ux + 30)},
                                  {rowV(0), int16_t(ux + 5)}, {rowV(0), int16_t(ux - 20)}};
    drag({rowV(0), from}, path);
    std::vector<CPT> ends;
    for (const TlCall &c : sCalls)
        if (c.code == N_TIMELINE_M_MOVED) ends.push_back(c.time);
    // Held at the bound while the mouse goes right and comes back to it;
    // the first move left of the bound's x moves the end back.
    ASSERT_GE(ends.size(), 2u);
    // A single report at the bound shows that the end arrived there once and that the further
    // moves on the right were silent.
    size_t atBound = 0;
    for (const CPT &e : ends) atBound += same(e, upper);
    EXPECT_EQ(atBound, 1u);
    EXPECT_TRUE(CPT_COMPARE(&ends.back(), &upper, nullptr) < 0);
    const TlCall *end = last(N_TIMELINE_M_TRIM_ENDED);
    ASSERT_NE(end, nullptr);
    // The closing message names the track of the row that was pressed, 11, and not the track 12
    // that the owner listed.
    EXPECT_EQ(end->a1, 11u);
    EXPECT_TRUE(same(prop(N_TIMELINE_P_SEL_START), ends.back()));   // collapsed at the moved end
    EXPECT_EQ(tl->toolGesture, 0);
    // The track list belongs to the gesture alone, so the pointer must be null again once the
    // gesture has ended.
    EXPECT_EQ(tl->gestureTracks, nullptr);
}

TEST_F(TimelineMouse, ADragStopsAtTheRangeStartKeepingItsLengthAndIsFreeToTheRight)
{
    make(N_TIMELINE_SELECT_TOOL | N_TIMELINE_DRAG_TOOL, 2);
    ASSERT_EQ(tl->toolMode, N_TIMELINE_TOOL_DRAG);
    // 25 frames (a second) a pixel, so every move is whole seconds.
    const uint32_t frames = uint32_t(tl->areaWidth - tl->nameWidth - 1) * 25;
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_BASE_FRAMES, &frames, 1), 1);
    // Moving the range start to 10:00:30 takes the visible start with it. Pixel positions must
    // therefore be worked out after this line, as from is below.
    setT(N_TIMELINE_P_RANGE_START, at(10, 10, 0, 30));
    ASSERT_TRUE(same(prop(N_TIMELINE_P_VISIBLE_START), at(10, 10, 0, 30)));
    const CPT s = at(10, 10, 2, 0), e = at(10, 10, 2, 5);
    sAnswer[N_TIMELINE_M_DRAG_BEGIN] = 3;
    sAnswer[N_TIMELINE_M_DRAG_MOVED] = 7;
    sAct[N_TIMELINE_M_DRAG_BEGIN] = [&](uintptr_t *a) {
        *reinterpret_cast<CPT *>(a[5]) = s;
        *reinterpret_cast<CPT *>(a[6]) = e;
    };
    // The press is 4 seconds into the 5 second piece, so the drag must move the piece by the
    // distance travelled and not put its start under the mouse.
    const int16_t from = xOf(at(10, 10, 2, 4));
    const struct {
        const char *what;
        // To the right, 350 pixels are 350 seconds, which takes the start from 10:02:00 to
        // 10:07:50. To the left the mouse travels about a minute and a half, which would end
        // before the range start, so the piece stops at 10:00:30.
        int16_t to;
        CPT start;
    } cases[] = {
        {"left past the range start", int16_t(tl->rv.rowsRect.left + tl->nameWidth + 2), at(10, 10, 0, 30)},
        {"right: no limit", int16_t(from + 350), at(10, 10, 7, 50)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sCalls.clear();
        // A short first move in the same direction gets the drag going before the long one reaches
        // the target.
        drag({rowV(1), from}, {{rowV(1), int16_t(from + (c.to < from ? -10 : 10))}, {rowV(1), c.to}});
        const TlCall *dropped = last(N_TIMELINE_M_DROPPED);
        ASSERT_NE(dropped, nullptr);
        EXPECT_EQ(dropped->a1, 12u);
        EXPECT_TRUE(same(dropped->time, c.start)) << int(dropped->time.minutes) << ":" << int(dropped->time.seconds) << ":" << int(dropped->time.frames);
        EXPECT_TRUE(same(prop(N_TIMELINE_P_SEL_START), c.start));   // collapsed at the new start
    }
}

TEST_F(TimelineMouse, EscapeCancelsATrimAndADrag)
{
    make(N_TIMELINE_SELECT_TOOL | N_TIMELINE_TRIM_TOOL | N_TIMELINE_DRAG_TOOL, 2);
    sAnswer[N_TIMELINE_M_TRIM_BEGIN] = 6;
    sAnswer[N_TIMELINE_M_DRAG_BEGIN] = 3;
    sAnswer[N_TIMELINE_M_DRAG_MOVED] = 7;
    sAct[N_TIMELINE_M_TRIM_BEGIN] = [](uintptr_t *a) {
        *reinterpret_cast<CPT *>(a[5]) = at(10, 10, 5);
        *reinterpret_cast<CPT *>(a[6]) = at(10, 10, 50);
    };
    sAct[N_TIMELINE_M_DRAG_BEGIN] = [](uintptr_t *a) {
        *reinterpret_cast<CPT *>(a[5]) = at(10, 10, 20);
        *reinterpret_cast<CPT *>(a[6]) = at(10, 10, 25);
    };
    const struct {
        // The message expected when the tool finishes and the one expected when it is cancelled.
        // For each run one must come exactly once and the other not at all.
        uint32_t tool, done, cancelled;
    } cases[] = {{N_TIMELINE_TOOL_TRIM, N_TIMELINE_M_TRIM_ENDED, N_TIMELINE_M_TRIM_CANCELLED},
                 {N_TIMELINE_TOOL_DRAG, N_TIMELINE_M_DROPPED, N_TIMELINE_M_DRAG_ENDED}};
    const int16_t from = xOf(at(10, 10, 22));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tool);
        ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_TOOL, &c.tool, 0), 1);
        // The run without Escape comes first and shows that the same moves do complete the
        // gesture, so the missing message in the second run is due to the key.
        for (const bool escape : {false, true}) {
            sCalls.clear();
            mouse(PLAT_EV_MOUSE_DOWN, CP_POINT{rowV(0), from});
            mouse(PLAT_EV_MOUSE_MOVE, CP_POINT{rowV(0), int16_t(from + 10)});
            // The key comes between two moves, while the button is down. The later move and the
            // release must neither finish the gesture nor start a new one.
            if (escape) PLAT_HL_KEY(27, 53, 0);
            mouse(PLAT_EV_MOUSE_MOVE, CP_POINT{rowV(0), int16_t(from + 30)});
            mouse(PLAT_EV_MOUSE_UP, CP_POINT{rowV(0), int16_t(from + 30)});
            run(3);
            EXPECT_EQ(count(c.done), escape ? 0u : 1u) << escape;
            EXPECT_EQ(count(c.cancelled), escape ? 1u : 0u) << escape;
            EXPECT_EQ(tl->toolGesture, 0);
        }
    }
}

TEST_F(TimelineMouse, WithoutAnOwnerTrimsAndDragsNeverStartAndTheSelectionStays)
{
    // The last argument leaves out the owner, so nobody can answer the opening message of a trim
    // or a drag.
    make(N_TIMELINE_SELECT_TOOL | N_TIMELINE_TRIM_TOOL | N_TIMELINE_DRAG_TOOL, 2, false);
    const int16_t from = xOf(at(10, 10, 20)), to = int16_t(from + 80);
    const struct {
        uint32_t tool;
        bool selects;
    } cases[] = {{N_TIMELINE_TOOL_SELECT, true}, {N_TIMELINE_TOOL_TRIM, false}, {N_TIMELINE_TOOL_DRAG, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tool);
        ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_TOOL, &c.tool, 0), 1);
        // Parks the selection at 10:01, away from the drag from 10:20, so that any change made by
        // the trim or drag tool would show.
        setT(N_TIMELINE_P_SEL_COLLAPSE, at(10, 10, 1));
        drag({rowV(0), from}, {{rowV(0), int16_t(from + 20)}, {rowV(0), to}});
        if (c.selects) {
            EXPECT_TRUE(same(prop(N_TIMELINE_P_SEL_START), timeAtH(from)));
            EXPECT_TRUE(same(prop(N_TIMELINE_P_SEL_END), timeAtH(to)));   // "nTLR" kept it
        } else {
            EXPECT_TRUE(same(prop(N_TIMELINE_P_SEL_START), at(10, 10, 1)));
            EXPECT_TRUE(same(prop(N_TIMELINE_P_SEL_END), at(10, 10, 1)));
            EXPECT_EQ(tl->toolGesture, 0);
        }
    }
}

TEST_F(TimelineMouse, CursorsFollowTheToolAndTheOwner)
{
    make(N_TIMELINE_SELECT_TOOL | N_TIMELINE_TRIM_TOOL | N_TIMELINE_DRAG_TOOL, 2);
    const CP_POINT time{rowV(0), xOf(at(10, 10, 30))}, name{rowV(0), int16_t(tl->rv.rowsRect.left + 10)};
    const struct {
        uint32_t tool;
        CP_POINT p;
        // A row with 2099 makes the owner supply that cursor. It wins over the selection and drag
        // tools' own choice, but with no tool chosen the result is still 0. Over the name column
        // the selection tool shows no cursor of its own.
        uint32_t owner;   // 0: the owner answers 1
        uint32_t cursor;
    } cases[] = {
        {N_TIMELINE_TOOL_SELECT, time, 0, N_TIMELINE_CURS_SELECT},
        {N_TIMELINE_TOOL_SELECT, name, 0, 0},
        {N_TIMELINE_TOOL_SELECT, time, 2099, 2099},
        {N_TIMELINE_TOOL_TRIM, time, 0, N_TIMELINE_CURS_TRIM},
        {N_TIMELINE_TOOL_DRAG, time, 0, 0},
        {N_TIMELINE_TOOL_DRAG, time, 2099, 2099},
        {N_TIMELINE_TOOL_NONE, time, 2099, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tool);
        ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_TOOL, &c.tool, 0), 1);
        sAnswer[N_TIMELINE_M_CURSOR] = c.owner ? 2 : 1;
        // The owner hands over its cursor through the 16 bit value at a[3], and the answer 2 says
        // that it should be used.
        sAct[N_TIMELINE_M_CURSOR] = [&](uintptr_t *a) { *reinterpret_cast<uint16_t *>(a[3]) = uint16_t(c.owner); };
        // Calls the pane's hook directly with the point, so the returned id can be checked without
        // moving a mouse.
        EXPECT_EQ(tl->paneWindow->hook(tl->paneWindow, CP_WM_CURSOR, 0, 0, nullptr, reinterpret_cast<uintptr_t>(&c.p),
                                       tl->paneWindow->userData),
                  c.cursor);
    }
    // The cursor resources with these ids must be present, since an id alone would not show that
    // there is anything to display.
    for (int16_t id : {2002, 2005, 2007, 2016, 2017, 2018, 2019, 2020, 2021}) {
        uint32_t size = 0;
        EXPECT_NE(CP_RES_GET_BYTES(CP_FOURCC("CURS"), id, &size), nullptr) << id;
    }
}

TEST_F(TimelineMouse, TheContextMenuCarriesTheTrackAndTimeUnderTheMouse)
{
    make(N_TIMELINE_SELECT_TOOL, 2);
    ASSERT_EQ(N_TIMELINE_CONTEXT_MENU_ADD_ITEM(tl, TEST_PSTR("Mine")), 1);
    // The menu is fetched once and used for all three set-ups, and the test gives it back at the
    // end.
    CPMENU *menu = CP_MENU_GET(N_TIMELINE_MENU_CONTEXT, 0);
    ASSERT_NE(menu, nullptr);
    const struct {
        const char *what;
        CP_POINT p;
        uintptr_t track;
        bool noTime;
    } cases[] = {
        {"over the name column", {rowV(1), int16_t(tl->rv.rowsRect.left + 30)}, 12, true},
        {"over the time area", {rowV(0), xOf(at(10, 10, 30))}, 11, false},
        {"above the rows", {int16_t(tl->rv.rowsRect.top - 5), xOf(at(10, 10, 30))}, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sCalls.clear();
        // The set-up is given no point. It works from the mouse position in the application state,
        // which is in global coordinates.
        ap.mouse = global(c.p);
        N_TIMELINE_CONTEXT_SETUP(tl, menu, 1);
        const TlCall *setup = last(N_TIMELINE_M_CONTEXT_SETUP);
        ASSERT_NE(setup, nullptr);
        EXPECT_EQ(setup->a1, c.track);
        if (c.noTime) {
            EXPECT_EQ(setup->time.day, 0);
            // The four bytes are joined with AND, so the result is 0xFF only if each of them is.
            // Together with day 0 this marks that there is no time under the mouse.
            EXPECT_EQ(setup->time.hours & setup->time.minutes & setup->time.seconds & setup->time.frames, 0xFF);
        } else {
            EXPECT_TRUE(same(setup->time, timeAtH(c.p.h)));
        }
        // The fixed items, the owner's separator and item.
        EXPECT_EQ(CP_MENU_COUNT_ITEMS(menu), 6);
    }
    // Item 6 is the owner's first; the track submenu toggles a track.
    sCalls.clear();
    N_TIMELINE_CONTEXT_CHOICE(tl, 6, N_TIMELINE_MENU_CONTEXT);
    ASSERT_NE(last(N_TIMELINE_M_CONTEXT_CHOSEN), nullptr);
    // Menu items count from 1 and tracks from 0, so item 2 hides tracks[1] and the number of shown
    // tracks falls from 2 to 1.
    N_TIMELINE_CONTEXT_CHOICE(tl, 2, N_TIMELINE_MENU_TRACKS);
    EXPECT_EQ(tl->tracks[1].shown, 0);
    EXPECT_EQ(tl->shownTracks, 1);
    // The second entry of the view menu is the list view. The choice is read back through the
    // property, as an owner would see it.
    N_TIMELINE_CONTEXT_CHOICE(tl, 2, N_TIMELINE_MENU_VIEWS);
    uint32_t view = 0;
    N_TIMELINE_GET_PROPERTY(tl, N_TIMELINE_P_VIEW, &view);
    EXPECT_EQ(view, N_TIMELINE_LIST_VIEW);
    CP_MENU_KILL(menu);
}

TEST_F(TimelineMouse, KeysEditCommandsAndDropsReachTheOwner)
{
    make(N_TIMELINE_SELECT_TOOL, 2);
    CPWIND *pw = tl->paneWindow;
    // Hands a message straight to the pane's hook and returns its result, which for keys tells
    // whether the key was consumed.
    auto send = [&](int16_t msg, int16_t a, int16_t index = 0, uintptr_t b = 0) {
        return pw->hook(pw, msg, a, index, nullptr, b, pw->userData);
    };
    CP_WIND_SETFOCUS(pw, 0);
    EXPECT_EQ(send(CP_WM_KEY, 'a'), 0u);          // not consumed
    EXPECT_EQ(send(CP_WM_SHORTCUT, 29), 1u);      // an arrow counts as handled
    EXPECT_EQ(send(CP_WM_SHORTCUT, 'a'), 0u);
    // Three keys were sent but only two key messages may reach the owner.
    EXPECT_EQ(count(N_TIMELINE_M_KEY), 2u);
    const struct {
        int16_t msg;
        uint32_t code;
    } edits[] = {{CP_WM_COPY, N_TIMELINE_M_COPY},   {CP_WM_PASTE, N_TIMELINE_M_PASTE},
                 {CP_WM_CUT, N_TIMELINE_M_CUT},     {CP_WM_SELECTALL, N_TIMELINE_M_SELECT_ALL},
                 {CP_WM_CLEAR, N_TIMELINE_M_CLEAR}, {CP_WM_UNDO, N_TIMELINE_M_UNDO},
                 {CP_WM_REDO, N_TIMELINE_M_REDO}};
    for (const auto &e : edits) {
        // Cleared for each command, so the comparison also shows that a command sends its one
        // message and nothing else.
        sCalls.clear();
        send(e.msg, 0);
        EXPECT_EQ(codes(), (std::vector<uint32_t>{e.code})) << e.msg;
    }
    // A drop on row 1 over the time area, and one below the rows.
    CPDD_FLAVOR drop{};
    // The row comes from the drop record, while the time comes from the mouse position set on the
    // next line. Row 1 is the second shown track, 12.
    drop.dropRow = 1;
    ap.mouse = global(CP_POINT{rowV(1), xOf(at(10, 10, 40))});
    sCalls.clear();
    send(CP_WM_DROP, 1, N_TIMELINE_E_TRACKS, reinterpret_cast<uintptr_t>(&drop));
    ASSERT_NE(last(N_TIMELINE_M_DROP), nullptr);
    EXPECT_EQ(last(N_TIMELINE_M_DROP)->a1, 12u);
    EXPECT_TRUE(same(last(N_TIMELINE_M_DROP)->time, timeAtH(xOf(at(10, 10, 40)))));
    // With two tracks shown, row 2 lies below the last one. The owner is still told of the drop,
    // but with track 0, and the mouse position is left as it was.
    drop.dropRow = 2;
    send(CP_WM_DROP, 1, N_TIMELINE_E_TRACKS, reinterpret_cast<uintptr_t>(&drop));
    EXPECT_EQ(last(N_TIMELINE_M_DROP)->a1, 0u);
}

}  // namespace
