// The timeline's picture: time to x at the span's edges and far away, the
// scale's step and first tick, the owner's drawing rectangles, and the
// locator line on screen.
#include "controls/timelineview.h"

#include <vector>

#include "core/smpte.h"
#include "gui/view.h"
#include "gui_world.h"

namespace {

// The day comes first here although CPT stores it last, so at(10, 9, 59, 59, 24) is the last frame
// before 10:00 on day 10 at 25 frames a second.
CPT at(int32_t day, uint8_t h = 0, uint8_t m = 0, uint8_t s = 0, uint8_t f = 0) { return CPT{h, m, s, f, day}; }

// One record for each draw call the owner receives: the track's id and what the rectangle query
// answered during that call.
struct DrawCheck {
    uint32_t id;
    int32_t ok;
    CP_RECT rect;
    uint32_t flags;
};
std::vector<DrawCheck> sDraws;
// The owner procedure gets no test context, so a test leaves the range and the flags to ask with
// in these globals before it redraws.
CPT sFirst, sSecond;
uint32_t sAskFlags;

uint32_t ownerProc(N_TIMELINE *tl, uint32_t code, uintptr_t a1, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                   uintptr_t, uint32_t)
{
    if (code == N_TIMELINE_M_DRAW_TRACK) {
        // The flags field works both ways: it carries sAskFlags into the query and holds the
        // resulting flags afterwards.
        DrawCheck c{uint32_t(a1), 0, {}, sAskFlags};
        c.ok = N_TIMELINE_STD_VIEW_GET_DRAW_RECT(tl, &sFirst, &sSecond, &c.rect, &c.flags);
        // With the left edge of the time area taken off, the expected numbers do not depend on the
        // name column or on where the pane sits.
        c.rect.left = int16_t(c.rect.left - tl->contentRect.left);    // relative to the time area
        c.rect.right = int16_t(c.rect.right - tl->contentRect.left);
        sDraws.push_back(c);
    }
    return 1;
}

struct TimelineViewTest : GuiWorld {
    CPWIND *w = nullptr;
    N_TIMELINE *tl = nullptr;
    void SetUp() override
    {
        GuiWorld::SetUp();
        // The frame numbers below rest on this rate: 90000 frames are one hour, 3600 * 25.
        SMPTE_SET_FORMAT(SMPTE_F_25);
        sDraws.clear();
        sAskFlags = 0;
        w = hostWindow();
        ASSERT_NE(w, nullptr);
    }
    void TearDown() override
    {
        // A test that kills its own timeline must set tl to null, or it would be killed twice
        // here.
        if (tl) N_TIMELINE_KILL(tl);
        GuiWorld::TearDown();
    }
    void make(uint32_t flags)
    {
        tl = N_TIMELINE_NEW(w, 1, 20, flags, ownerProc, 0);
        ASSERT_NE(tl, nullptr);
        run();
    }
};

TEST_F(TimelineViewTest, TimeToXAtTheSpansEdges)
{
    make(0);
    tl->areaWidth = 920;   // A = 800 with N = 120
    const CPT s = at(10, 10);
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, 6, &s, 0), 1);
    ASSERT_EQ(tl->visibleFrames, 90000u);
    // The span's 90000 frames map to A - 1 = 799 pixels starting at 120 - 1 = 119, so half way
    // gives 119 + trunc(399.5) = 518 and the end 119 + 799 = 918. One frame outside truncates to
    // the same x as the edge; only the class, -1 before and 1 after, tells them apart. Distances
    // are limited to 32767 - 120, which keeps x within 16 bits.
    const struct {
        const char *what;
        CPT t;
        int32_t cls;
        int16_t x;
    } cases[] = {
        {"start", at(10, 10), 0, 119},
        {"end is visible", at(10, 11), 0, 918},
        {"a frame after the end", at(10, 11, 0, 0, 1), 1, 918},
        {"a frame before the start", at(10, 9, 59, 59, 24), -1, 119},
        {"half way", at(10, 10, 30), 0, 518},
        {"far away is limited", at(5000, 10), 1, 32766},
        {"far before", at(1, 10), -1, int16_t(120 - (32767 - 120) - 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int16_t x = 0;
        EXPECT_EQ(N_TIMELINE_TIME_TO_X(tl, &c.t, &x), c.cls);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(N_TIMELINE_STD_VIEW_CPT_IS_VISIBLE(tl, &c.t, nullptr), c.cls == 0 ? 1 : 0);
    }
    CPT back{};
    N_TIMELINE_X_TO_TIME(tl, 400, &back);
    EXPECT_EQ(CPT_TC(&back).minutes, 30);   // trunc(90000 / 799 * 400) = 45056 frames
    // 45056 frames are 45000 for the 30 minutes and 56 more, which is 2 seconds and 6 frames.
    EXPECT_EQ(CPT_TC(&back).seconds, 2);
}

TEST_F(TimelineViewTest, ScaleStepFirstTickAndDayText)
{
    make(0);
    // A label takes 80 pixels, so 800 gives n = 10 and 90000 / 10 = 9000, for which the next step
    // in the table is 15000, ten minutes. Widths below 160 count as one label, even 40, where the
    // division gives 0. The last step, 172800000, is 80 days.
    const struct {
        int32_t a;
        uint32_t v, step;
    } steps[] = {
        {800, 90000, 15000},    // n = 10: the first step of at least 9000
        {159, 90000, 90000},    // one label
        {40, 90000, 90000},     // still one
        {800, 5, 1},
        {800, 4000000000u, 172800000},   // past the table: the last step
    };
    for (const auto &c : steps) {
        tl->visibleFrames = c.v;
        EXPECT_EQ(N_TIMELINE_SCALE_STEP(tl, c.a), c.step) << c.a << " " << c.v;
    }
    const CPT s = at(10, 10, 3);
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, 6, &s, 0), 1);
    CPT t{};
    // 7500 frames are five minutes, so a view starting at 10:03 has its first tick at 10:05,
    // rounded up and never to the left of the view.
    N_TIMELINE_SCALE_FIRST_TICK(tl, 7500, &t);
    const CPT want = at(10, 10, 5);
    EXPECT_EQ(CPT_COMPARE(&t, &want, nullptr), 0);
    N_TIMELINE_SCALE_FIRST_TICK(tl, 4500, &t);   // already on a tick: unchanged
    EXPECT_EQ(CPT_COMPARE(&t, &s, nullptr), 0);
    // On a day scale the same step is passed, yet the tick goes back to midnight of the day the
    // view starts in.
    tl->flags |= N_TIMELINE_DAY_SCALE;
    N_TIMELINE_SCALE_FIRST_TICK(tl, 7500, &t);
    const CPT midnight = at(10);
    EXPECT_EQ(CPT_COMPARE(&t, &midnight, nullptr), 0);

    uint8_t text[256];
    N_TIMELINE_RELATIVE_DAY_TEXT(0, text);
    EXPECT_EQ(pstr(text), "0");
    N_TIMELINE_RELATIVE_DAY_TEXT(-2, text);
    EXPECT_EQ(pstr(text), "-2 days");

    // Heights count in text lines: leaving out the dates takes one line from both header and
    // footer, while leaving out the footer does not touch the header.
    const struct {
        uint32_t flags;
        uint16_t header, footer;
    } heights[] = {{0, 2, 2}, {N_TIMELINE_NO_DATES, 1, 1}, {N_TIMELINE_NO_FOOTER, 2, 0}};
    const uint16_t line = uint16_t(ap.fontSize[0] + 4);
    for (const auto &c : heights) {
        tl->flags = c.flags;
        uint16_t h = 0, f = 0;
        N_TIMELINE_HEADER_FOOTER_HEIGHTS(tl, &h, &f);
        EXPECT_EQ(h, c.header * line);
        EXPECT_EQ(f, c.footer * line);
    }
    tl->flags = N_TIMELINE_LOCATOR_BAND;
    uint16_t h = 0;
    // The locator band adds 11 to the header's two lines. The footer pointer may be null when only
    // the header is wanted.
    N_TIMELINE_HEADER_FOOTER_HEIGHTS(tl, &h, nullptr);
    EXPECT_EQ(h, 2 * line + 11);
}

TEST_F(TimelineViewTest, DrawRectsOnlyWhileTheOwnerDraws)
{
    make(0);
    const CPT s = at(10, 10);
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, 6, &s, 0), 1);
    CP_RECT r{};
    EXPECT_EQ(N_TIMELINE_STD_VIEW_GET_DRAW_RECT(tl, &s, &s, &r, nullptr), 0);   // outside "nTLB"
    // Without a track the owner would get no draw call and sDraws would stay empty. The id 3 is
    // looked for below.
    N_TIMELINE_TRACK_ADD(tl, TEST_PSTR("T"), 3, 1, 0);
    const int16_t a = int16_t(tl->areaWidth - tl->nameWidth);
    // Inside the span the edges follow the time to x rule, one pixel to the left: -1 for the start
    // and -1 + (a - 1) = a - 2 for the end. A range that passes both edges is cut to 0 .. a, and
    // the low two flag bits are set while the bit asked with stays.
    const struct {
        const char *what;
        CPT first, second;
        uint32_t ask;
        int32_t ok;
        int16_t left, right;
        uint32_t flags;
    } cases[] = {
        {"inside", at(10, 10), at(10, 11), 0, 1, -1, int16_t(a - 2), 0},
        {"after the span", at(10, 12), at(10, 13), 0, 0, 0, 0, 0},
        {"before the span", at(10, 8), at(10, 9), 0, 0, 0, 0, 0},
        {"both ends kept", at(10, 9), at(10, 12), 0x80000000u, 1, 0, a, 0x80000003u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sFirst = c.first;
        sSecond = c.second;
        sAskFlags = c.ask;
        // Emptied after the globals are set, so that sDraws[0] belongs to this case and not to an
        // earlier draw.
        sDraws.clear();
        N_TIMELINE_REDRAW(tl, 0);
        run();
        ASSERT_FALSE(sDraws.empty());
        EXPECT_EQ(sDraws[0].id, 3u);
        EXPECT_EQ(sDraws[0].ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(sDraws[0].rect.left, c.left);
            EXPECT_EQ(sDraws[0].rect.right, c.right);
            EXPECT_EQ(sDraws[0].flags, c.flags);
        }
    }
}

TEST_F(TimelineViewTest, TheLocatorIsDrawnOnlyWithTheSelectionTool)
{
    for (const uint32_t flags : {uint32_t(N_TIMELINE_SELECT_TOOL), 0u}) {
        SCOPED_TRACE(flags);
        make(flags);
        N_TIMELINE_TRACK_ADD(tl, TEST_PSTR("T"), 3, 1, 0);
        const CPT s = at(10, 10), loc = at(10, 10, 30);
        ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, 6, &s, 0), 1);
        const uint16_t red[3] = {0xFFFF, 0, 0};
        ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, 28, red, 0), 1);
        ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, 27, &loc, 1), 1);
        run();
        int16_t x = 0;
        // Class 0 makes sure the locator lies inside the span; otherwise the pixel test with the
        // tool off would pass for the wrong reason.
        ASSERT_EQ(N_TIMELINE_TIME_TO_X(tl, &loc, &x), 0);
        const CP_POINT p{int16_t(tl->rv.rowsRect.top + 5), int16_t(tl->rv.rowsRect.left + x)};
        CP_POINT g{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(tl->paneWindow->view, &p, &g);
        const uint32_t pixel = PLAT_HL_PIXEL(g.v, g.h) & 0xFFFFFF;
        if (flags) EXPECT_EQ(pixel, 0xFF0000u);
        else EXPECT_NE(pixel, 0xFF0000u);
        N_TIMELINE_KILL(tl);
        // TearDown and the next round both rely on this: the next make() puts a new timeline with
        // the same id into the same window.
        tl = nullptr;
    }
}

}  // namespace
