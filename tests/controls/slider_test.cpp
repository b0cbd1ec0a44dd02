/*
 * slider_test.cpp -- sliders and scroll bars on a headless window: values
 * and their reports, geometry, tracking the thumb, arrow boxes and page
 * clicks, keys, the wheel, the caption procedure, and the pixels drawn.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "controls/slider.h"
#include "kinds_fixture.h"

namespace {

struct Report {
    int16_t a;
    uint32_t value;
    bool operator==(const Report &o) const { return a == o.a && value == o.value; }
};
std::ostream &operator<<(std::ostream &os, const Report &r) { return os << "(a=" << r.a << ", " << r.value << ")"; }

std::vector<Report> gReports;
// Called with each value report, after it is recorded.
std::function<void(const Report &)> gOnReport;

uint32_t sliderWindowHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    if (msg == CP_WM_VALUE && e) {
        gReports.push_back({a, uint32_t(e->value)});
        if (gOnReport) gOnReport(gReports.back());
    }
    return recordingHook(w, msg, a, index, e, b, user);
}

int gProcCalls;
N_SL *gProcSlider;
uint32_t gProcValue;
void captionProc(N_SL *sl)
{
    gProcCalls++;
    gProcSlider = sl;
    gProcValue = N_SL_GETVAL(sl);
}

class SliderTest : public KindsTest {
protected:
    void SetUp() override
    {
        KindsTest::SetUp();
        gReports.clear();
        gOnReport = nullptr;
        gProcCalls = 0;
        gProcSlider = nullptr;
        w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT | CP_VIEW_K_CLOSE, sliderWindowHook, nullptr, 0, nullptr, 0);
        ASSERT_NE(w, nullptr);
        CP_VIEW_SET_SIZE(w->view, 600, 560, 0);
    }
    void TearDown() override
    {
        gOnReport = nullptr;
        KindsTest::TearDown();
    }
    N_SL *make(uint16_t index, uint16_t kind, uint32_t max, CP_RECT r, const char *title = nullptr,
               N_SL_PROC proc = nullptr, N_SL *rec = nullptr)
    {
        CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, index, &r, 0, nullptr, nullptr);
        return N_SL_INIT(rec, w, title ? TEST_PSTR(title) : nullptr, index, kind, max, 0, proc);
    }
    CP_POINT at(int16_t v, int16_t h) const { return global(w, v, h); }
    void down(int16_t v, int16_t h) const { mouse(w, PLAT_EV_MOUSE_DOWN, {v, h}); }
    void move(int16_t v, int16_t h) const { mouse(w, PLAT_EV_MOUSE_MOVE, {v, h}); }
    void up(int16_t v, int16_t h) const { mouse(w, PLAT_EV_MOUSE_UP, {v, h}); }
    static CP_POINT mid(const CP_RECT &r) { return {int16_t((r.top + r.bottom) / 2), int16_t((r.left + r.right) / 2)}; }
    // Releases the button once `n` reports came in.
    void releaseAfter(size_t n)
    {
        gOnReport = [this, n](const Report &) {
            if (gReports.size() >= n) {
                up(0, 0);
                gOnReport = nullptr;
            }
        };
    }
    CPWIND *w = nullptr;
};

std::vector<Report> userReports(std::initializer_list<uint32_t> values)
{
    std::vector<Report> out;
    for (uint32_t v : values) out.push_back({1, v});
    return out;
}

/* ---------------------------------------------------------------- values */

TEST_F(SliderTest, SetValuesClampAndReportProgrammaticChanges)
{
    N_SL *sl = make(3, N_SL_K_HSCROLL, 100, {20, 20, 36, 220});
    ASSERT_NE(sl, nullptr);
    CPELEMENT *e = sl->element;
    EXPECT_EQ(e->type, CP_ELEMENT_T_SLIDER);
    EXPECT_EQ(sl->pageSize, 1u);
    EXPECT_EQ(sl->step, 1u);
    struct Case {
        const char *what;
        uint32_t type;
        uint32_t bits;   // the value's bytes, as the type reads them
        uint32_t want;
    };
    float f150 = 150.5f, fneg = -3.0f, f42 = 42.9f;
    uint32_t b150, bneg, b42;
    std::memcpy(&b150, &f150, 4);
    std::memcpy(&bneg, &fneg, 4);
    std::memcpy(&b42, &f42, 4);
    const Case cases[] = {
        {"u32 inside", CP_VT_U32, 40, 40},
        {"u32 over the maximum", CP_VT_U32, 0xFFFFFFF0u, 100},
        {"s32 negative is 0", CP_VT_S32, uint32_t(-5), 0},
        {"u16", CP_VT_U16, 77, 77},
        {"s16 negative is 0", CP_VT_S16, 0xFFFF, 0},
        {"float truncates", CP_VT_DOUBLE, b42, 42},
        {"float over the maximum", CP_VT_DOUBLE, b150, 100},
        {"float negative", CP_VT_DOUBLE, bneg, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        N_SL_SETVAL(sl, 50);
        gReports.clear();
        e->flags &= ~N_SL_F_THUMB_REDRAW;
        uint32_t bits = c.bits;
        CP_ELEMENT_SETVAL_BY_TYPE(w, 3, c.type, &bits);
        EXPECT_EQ(N_SL_GETVAL(sl), c.want);
        EXPECT_EQ(gReports, std::vector<Report>({{0, c.want}}));
        EXPECT_TRUE(e->flags & N_SL_F_THUMB_REDRAW);
    }
    // The same value again: no report.
    gReports.clear();
    N_SL_SETVAL(sl, 0);
    EXPECT_TRUE(gReports.empty());
    // A smaller maximum pulls the value down and reports it.
    N_SL_SETVAL(sl, 80);
    gReports.clear();
    N_SL_SETMAX(sl, 60);
    EXPECT_EQ(gReports, std::vector<Report>({{0, 60}}));
    uint32_t got = 0;
    CP_ELEMENT_GETVAL_BY_TYPE(w, 3, CP_VT_MAX, &got);
    EXPECT_EQ(got, 60u);
    // Step, page size and origin are read back; the idle redraws the thumb once.
    uint32_t step = 7, page = 9;
    int32_t origin = -4;
    CP_ELEMENT_SETVAL_BY_TYPE(w, 3, CP_VT_STEP, &step);
    N_SL_SETPAGESIZE(sl, page);
    CP_ELEMENT_SETVAL_BY_TYPE(w, 3, 21, &origin);
    EXPECT_EQ(sl->step, 7u);
    EXPECT_EQ(sl->pageSize, 9u);
    EXPECT_EQ(sl->origin, -4);
    float fv = 0;
    CP_ELEMENT_GETVAL_BY_TYPE(w, 3, CP_VT_DOUBLE, &fv);
    EXPECT_EQ(fv, 60.0f);
    CP_WIND_SHOW(w);
    _CP_WIND_IDLE_ALL();   // the windows' idle draws the thumb
    EXPECT_FALSE(e->flags & N_SL_F_THUMB_REDRAW);
}

TEST_F(SliderTest, InitFailsWithoutWindowOrElementAndOwnsOnlyItsOwnRecord)
{
    EXPECT_EQ(N_SL_INIT(nullptr, nullptr, nullptr, 3, 2, 10, 0, nullptr), nullptr);
    EXPECT_EQ(N_SL_INIT(nullptr, w, nullptr, 9, 2, 10, 0, nullptr), nullptr);
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, 4, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(N_SL_INIT(nullptr, w, nullptr, 4, 8, 10, 0, nullptr), nullptr);
    EXPECT_EQ(_CP_ELEMENT_GET(w, 4)->type, CP_ELEMENT_T_PLAIN);   // left as it was
    // A caller's record survives the element; the sanitizer watches the
    // allocated one being freed.
    N_SL mine{};
    ASSERT_EQ(make(5, N_SL_K_VSCROLL, 10, {0, 0, 100, 16}, nullptr, nullptr, &mine), &mine);
    ASSERT_NE(make(6, N_SL_K_VSCROLL, 10, {0, 20, 100, 36}), nullptr);
    CP_ELEMENT_KILL(w, _CP_ELEMENT_GET(w, 5));
    CP_ELEMENT_KILL(w, _CP_ELEMENT_GET(w, 6));
    EXPECT_EQ(mine.element, nullptr);
}

/* ---------------------------------------------------------------- geometry */

TEST_F(SliderTest, LayoutAndThumbs)
{
    // A fader is as long as its range; at the top its thumb is one pixel
    // under the track's top.
    N_SL *f = make(3, N_SL_K_VFADER, 150, {20, 20, 60, 60});
    EXPECT_EQ(f->element->rect.bottom - f->element->rect.top, 189);
    EXPECT_EQ(f->element->rect.right - f->element->rect.left, 16);
    N_SL_SETVAL(f, 150);
    _N_SL_CALCTHUMP(f);
    EXPECT_EQ(f->thumb.top, f->track.top + 1);
    N_SL_SETVAL(f, 0);
    _N_SL_CALCTHUMP(f);
    EXPECT_EQ(f->thumb.bottom, f->track.bottom - 1);

    // Proportional thumbs: track 200, maximum 100.
    ap.propThumbs = 1;
    N_SL *s = make(4, N_SL_K_HSCROLL, 100, {300, 10, 316, 236});
    ASSERT_EQ(s->track.right - s->track.left, 200);
    N_SL_SETVAL(s, 50);   // clear of both ends
    struct Case { uint16_t ppu; uint8_t fixed; int16_t length; };
    for (const Case &c : {Case{10, 0, 33}, Case{1, 0, 133}, Case{1, 1, 11}}) {
        SCOPED_TRACE(c.ppu);
        s->pixelsPerUnit = c.ppu;
        s->fixedThumb = c.fixed;
        ASSERT_EQ(_N_SL_CALCTHUMP(s), 1);
        EXPECT_EQ(s->thumb.right - s->thumb.left, c.length);
    }
    ap.propThumbs = 0;
    N_SL_SETVAL(s, 100);
    _N_SL_CALCTHUMP(s);
    EXPECT_EQ(s->thumb.right, s->track.right - 1);

    // Thin tracks and scroll bars without a range have no thumb.
    for (uint16_t kind : {N_SL_K_HTHIN, N_SL_K_VTHIN, N_SL_K_VSCROLL}) {
        SCOPED_TRACE(kind);
        N_SL *t = make(uint16_t(10 + kind), kind, 0, {400, 300, 500, 400});
        EXPECT_EQ(_N_SL_CALCTHUMP(t), 0);
    }
}

/* ---------------------------------------------------------------- tracking */

TEST_F(SliderTest, DraggingTheThumbReportsEveryValue)
{
    N_SL *sl = make(3, N_SL_K_HFADER, 100, {100, 20, 116, 200}, nullptr, captionProc);
    CP_WIND_SHOW(w);
    run();
    const CP_POINT c = mid(sl->thumb);
    down(c.v, c.h);
    for (int16_t d = 1; d <= 5; d++) move(c.v, int16_t(c.h + d));
    move(c.v, int16_t(c.h - 300));   // far left: clamped to 0
    up(c.v, int16_t(c.h - 300));
    gProcCalls = 0;
    run();
    EXPECT_EQ(gReports, userReports({1, 2, 3, 4, 5, 0}));
    EXPECT_EQ(N_SL_GETVAL(sl), 0u);
    // The procedure ran with every thumb drawing and saw the value.
    EXPECT_EQ(gProcCalls, 6);
    EXPECT_EQ(gProcSlider, sl);
    EXPECT_EQ(gProcValue, 0u);

    // An owner that kills the slider at the first report ends the drag
    // there; the sanitizer watches the freed record.
    gReports.clear();
    gOnReport = [this](const Report &) { CP_ELEMENT_KILL(w, _CP_ELEMENT_GET(w, 3)); };
    const CP_POINT d = mid(sl->thumb);
    down(d.v, d.h);
    for (int16_t x = 1; x <= 3; x++) move(d.v, int16_t(d.h + x));
    up(d.v, int16_t(d.h + 3));
    run();
    EXPECT_EQ(gReports.size(), 1u);
    EXPECT_EQ(_CP_ELEMENT_GET(w, 3), nullptr);
}

TEST_F(SliderTest, ThumbDragByKind)
{
    // Grabbed at the thumb's middle at value 0, maximum 100, then moved.
    struct Case {
        const char *what;
        uint16_t kind;
        CP_RECT rect;
        int16_t dv, dh;
        uint32_t want;
    };
    const Case cases[] = {
        {"vertical fader: up raises, a pixel a unit", N_SL_K_VFADER, {100, 20, 0, 0}, -5, 0, 5},
        {"vertical fader: down stays at 0", N_SL_K_VFADER, {100, 20, 0, 0}, 9, 0, 0},
        {"vertical scroll bar: down raises", N_SL_K_VSCROLL, {100, 20, 326, 36}, 47, 0, 25},
        {"horizontal scroll bar", N_SL_K_HSCROLL, {100, 20, 116, 246}, 0, 47, 25},
        {"wide thumb", N_SL_K_WIDE, {100, 20, 110, 220}, 0, 37, 23},
        {"horizontal thin track", N_SL_K_HTHIN, {100, 20, 116, 220}, 0, 47, 25},
        {"vertical thin track: up raises", N_SL_K_VTHIN, {100, 20, 300, 36}, -47, 0, 25},
    };
    CP_WIND_SHOW(w);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        N_SL *sl = make(3, c.kind, 100, c.rect);
        _N_SL_CALCTHUMP(sl);
        const CP_POINT m = mid(sl->thumb);
        gReports.clear();
        down(m.v, m.h);
        move(int16_t(m.v + c.dv), int16_t(m.h + c.dh));
        up(int16_t(m.v + c.dv), int16_t(m.h + c.dh));
        run();
        EXPECT_EQ(N_SL_GETVAL(sl), c.want);
        if (c.want) EXPECT_EQ(gReports, userReports({c.want}));
        else EXPECT_TRUE(gReports.empty());
        CP_ELEMENT_KILL(w, sl->element);
    }
}

TEST_F(SliderTest, PadDragMovesBothAxesWithOneReportPerChange)
{
    N_SL *sl = make(3, N_SL_K_PAD, 100, {100, 100, 217, 217});   // 100 pixels of travel each way
    sl->max2 = 50;
    CP_WIND_SHOW(w);
    run();
    // One unit per pixel across, two pixels per unit down; the grab point
    // is measured from the thumb, which starts one pixel into the track.
    const CP_POINT c = mid(sl->thumb);
    std::vector<uint32_t> seconds;
    gOnReport = [&](const Report &) { seconds.push_back(sl->value2); };
    down(c.v, c.h);
    move(int16_t(c.v + 10), int16_t(c.h + 20));
    move(int16_t(c.v + 10), int16_t(c.h + 20));   // no change: no report
    move(int16_t(c.v + 400), int16_t(c.h + 400));
    move(int16_t(c.v - 40), int16_t(c.h - 40));   // above and left of the track: kept
    up(int16_t(c.v - 40), int16_t(c.h - 40));
    run();
    EXPECT_EQ(gReports, userReports({21, 100}));
    EXPECT_EQ(seconds, std::vector<uint32_t>({5, 50}));
    EXPECT_EQ(N_SL_GETVAL(sl), 100u);
}

TEST_F(SliderTest, ArrowBoxesStepAndRepeatWhileHeld)
{
    N_SL *sl = make(3, N_SL_K_VSCROLL, 100, {20, 20, 220, 36});
    uint32_t step = 10;
    CP_ELEMENT_SETVAL_BY_TYPE(w, 3, CP_VT_STEP, &step);
    CP_WIND_SHOW(w);
    run();
    gReports.clear();
    // Held on the down box until the bottom: by 10 while a whole step fits, then by 1.
    const CP_POINT inc = mid(sl->incBox), dec = mid(sl->decBox);
    releaseAfter(15);
    down(inc.v, inc.h);
    run();
    EXPECT_EQ(gReports, userReports({10, 20, 30, 40, 50, 60, 70, 80, 90, 91, 92, 93, 94, 95, 96}));
    gReports.clear();
    N_SL_SETVAL(sl, 100);
    gReports.clear();
    releaseAfter(10);
    down(dec.v, dec.h);
    run();
    EXPECT_EQ(gReports, userReports({90, 80, 70, 60, 50, 40, 30, 20, 10, 0}));
    // A plain click is one step.
    gReports.clear();
    down(inc.v, inc.h);
    up(inc.v, inc.h);
    run();
    EXPECT_EQ(gReports, userReports({10}));
}

TEST_F(SliderTest, PageClicksStepOnceAndReportEvenAtTheLimit)
{
    N_SL *sl = make(3, N_SL_K_VSCROLL, 100, {20, 20, 220, 36});
    N_SL_SETPAGESIZE(sl, 30);
    CP_WIND_SHOW(w);
    run();
    gReports.clear();
    const int16_t h = 28, below = 206, above = 40;   // 206: under the thumb even at the end
    for (int16_t at : {below, below, below, below}) clickAt(w, at, h);
    EXPECT_EQ(gReports, userReports({30, 60, 90, 100}));
    gReports.clear();
    clickAt(w, below, h);   // at the maximum: still drawn and reported
    clickAt(w, above, h);
    EXPECT_EQ(gReports, userReports({100, 70}));
    // Disabled, or without a range: clicks do nothing.
    gReports.clear();
    CP_ELEMENT_SETSTATE(w, 3, 0);
    clickAt(w, below, h);
    EXPECT_TRUE(gReports.empty());
    CP_ELEMENT_SETSTATE(w, 3, 1);
    N_SL_SETMAX(sl, 0);
    gReports.clear();
    clickAt(w, below, h);
    EXPECT_TRUE(gReports.empty());
}

/* ---------------------------------------------------------------- keys and wheel */

TEST_F(SliderTest, KeysStepAndStillReachTheWindow)
{
    struct Case {
        const char *what;
        uint16_t kind;
        uint32_t from;
        uint8_t key;
        uint32_t want;   // == from: no report
    };
    const Case cases[] = {
        {"home", N_SL_K_HSCROLL, 40, 1, 0},
        {"end", N_SL_K_HSCROLL, 40, 4, 100},
        {"page up", N_SL_K_HSCROLL, 40, 11, 15},
        {"page up near 0", N_SL_K_HSCROLL, 20, 11, 0},
        {"page down", N_SL_K_HSCROLL, 40, 12, 65},
        {"page down near the end", N_SL_K_HSCROLL, 90, 12, 100},
        {"left", N_SL_K_HSCROLL, 40, 28, 39},
        {"left at 0", N_SL_K_HSCROLL, 0, 28, 0},
        {"down", N_SL_K_HSCROLL, 40, 31, 41},
        {"right at the end", N_SL_K_HSCROLL, 100, 29, 100},
        {"other key", N_SL_K_HSCROLL, 40, 'a', 40},
        {"fader: up raises", N_SL_K_VFADER, 40, 30, 41},
        {"fader: home is the top", N_SL_K_VFADER, 40, 1, 100},
        {"fader: page down lowers", N_SL_K_VFADER, 40, 12, 15},
    };
    uint16_t index = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        N_SL *sl = make(index, c.kind, 100, {20, 20, 36, 220});
        N_SL_SETPAGESIZE(sl, 25);
        CP_WIND_SHOW(w);
        CP_WIND_ADD_FOCUS(w, index);
        CP_WIND_SETFOCUS(w, index);
        N_SL_SETVAL(sl, c.from);
        gReports.clear();
        gWindMsgs.clear();
        PLAT_HL_KEY(c.key, 0, 0);
        run();
        EXPECT_EQ(N_SL_GETVAL(sl), c.want);
        if (c.want != c.from) EXPECT_EQ(gReports, userReports({c.want}));
        else EXPECT_TRUE(gReports.empty());
        const std::vector<int16_t> seen = msgsOf(w);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), CP_WM_KEY), 1);
        CP_ELEMENT_KILL(w, sl->element);
    }
}

TEST_F(SliderTest, WheelMovesVerticalAndHorizontalBarsOppositeWays)
{
    struct Case {
        const char *what;
        uint16_t kind;
        int16_t delta;
        uint16_t multiplier;
        uint32_t want;   // from 50, maximum 100
    };
    const Case cases[] = {
        {"vertical, wheel up", N_SL_K_VSCROLL, 3, 1, 47},
        {"vertical, wheel down", N_SL_K_VSCROLL, -3, 1, 53},
        {"horizontal, wheel up", N_SL_K_HSCROLL, 3, 1, 53},
        {"multiplier", N_SL_K_VSCROLL, -3, 5, 65},
        {"past 0", N_SL_K_VSCROLL, 30, 5, 0},
        {"past the end", N_SL_K_HSCROLL, 30, 5, 100},
        {"a big multiplier keeps its sense", N_SL_K_VSCROLL, 2, 20000, 0},
    };
    uint16_t index = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        N_SL *sl = make(index, c.kind, 100, {20, 20, 220, 220});
        CP_ELEMENT_SET_PROPERTY_BY_VAL(w, index, 44, c.multiplier);
        CP_WIND_SHOW(w);
        N_SL_SETVAL(sl, 50);
        gReports.clear();
        _CP_CORE_DISPATCH_MOUSE_WHEEL(c.delta, at(30, 28), 0);
        run();
        EXPECT_EQ(N_SL_GETVAL(sl), c.want);
        EXPECT_EQ(gReports, userReports({c.want}));
        CP_ELEMENT_KILL(w, sl->element);
    }
}

/* ---------------------------------------------------------------- pixels */

TEST_F(SliderTest, ScreenshotOfBarsAFaderAndACaption)
{
    N_SL *h = make(3, N_SL_K_HSCROLL, 100, {20, 20, 36, 220});
    N_SL *v = make(4, N_SL_K_VSCROLL, 100, {60, 20, 260, 36});
    N_SL_SETVAL(h, 50);
    // Beside them a fader showing value - origin, and a slider whose
    // procedure draws its own caption.
    N_SL *f = make(5, N_SL_K_VFADER, 150, {80, 100, 0, 0}, "Gain");
    int32_t origin = 100;
    CP_ELEMENT_SETVAL_BY_TYPE(w, 5, 21, &origin);
    N_SL_SETVAL(f, 40);
    N_SL *p = make(6, N_SL_K_WIDE, 10, {300, 100, 0, 300}, nullptr, captionProc);
    CP_WIND_SHOW(w);
    run();
    EXPECT_GE(gProcCalls, 1);
    EXPECT_EQ(gProcSlider, p);
    // "-60" above the fader's "+" box: ink on the background.
    int ink = 0;
    const uint32_t bg = pixel(w, 500, 500);
    const CP_RECT &box = f->incBox;
    for (int16_t y = int16_t(box.top - 11); y < box.top - 3; y++)
        for (int16_t x = int16_t(box.left - 2); x < box.right + 2; x++) ink += pixel(w, y, x) != bg;
    EXPECT_GT(ink, 10);
    const std::string dir = TEST_TEMP_DIR("slider");
    EXPECT_EQ(PLAT_HL_SAVE_PNG((dir + "/scrollbars.png").c_str()), 1);
    const uint32_t thumb = penPixel(4, 1), track = penPixel(3, 1), arrow = penPixel(0, 1);
    ASSERT_NE(thumb, track);
    for (N_SL *sl : {h, v}) {
        SCOPED_TRACE(sl->kind);
        const CP_POINT t = mid(sl->thumb);
        EXPECT_EQ(pixel(w, t.v, t.h), thumb);
        // The track beside the thumb: after it on the horizontal bar (at 50),
        // before the end on the vertical one (at 0).
        const CP_POINT rest = sl == h ? CP_POINT{t.v, int16_t(sl->track.right - 10)}
                                      : CP_POINT{int16_t(sl->track.bottom - 10), t.h};
        EXPECT_EQ(pixel(w, rest.v, rest.h), track);
        const CP_POINT a = mid(sl->incBox);
        EXPECT_EQ(pixel(w, a.v, a.h), arrow);
    }
}

}  // namespace
