// The timeline element's drawing, read back from the pixels of the
// control's row view buffer after a real pass: the name boxes and their
// buttons by height level, content boxes in track colours or appearance
// pens, selected and cut-off edges, the rate's lighter fill, the text
// lines, and the mark flags in the header.
#include <map>

#include "core/shell.h"
#include "draw/pixels.h"
#include "gui/viewdraw.h"
#include "tl_element_world.h"
#include "tldraw_fixture.h"

namespace tldraw_tests {

using namespace tlew;
using namespace tldraw_fixture;

// V1 coloured {0x8000, 0x4000, 0x2000}: c1 [10, 20), c2 [30, 40) at rate
// 1.5. V2: c3 [50, 60) in group 7 with c5 [52, 62) on A1, which has no
// colour. A2: c4 [0, 1000), cut off at both view edges. Views start at 5.
struct Draw : ElementWorld, Pixels {
    Look look;
    void SetUp() override
    {
        ElementWorld::SetUp();
        look.apply();
        const uint8_t brown[6] = {0x80, 0x00, 0x40, 0x00, 0x20, 0x00}, none[6] = {};
        change(KELDREM_BASE_ID, KELD_COM_T_COMPONENT, kCompV1, KELD_COM_F_COLO, brown, 6);
        change(KELDREM_BASE_ID, KELD_COM_T_COMPONENT, kCompA1, KELD_COM_F_COLO, none, 6);
        ASSERT_NO_FATAL_FAILURE(open());
        for (uint32_t s = 0x7501; s <= 0x7505; s++) addSource(s, kClipA);
        ASSERT_NO_FATAL_FAILURE(contents({{c1, kV1, 0x7501, 10, 10, 0, "One"},
                                          {c2, kV1, 0x7502, 30, 10, 0, "Two"},
                                          {c3, kV2, 0x7503, 50, 10, 7, "Three"},
                                          {c4, kA2, 0x7504, 0, 1000, 0, "Four"},
                                          {c5, kA1, 0x7505, 52, 10, 7, "Five"}}));
        const float fast = 1.5f;
        change(KELD_COM_BASE_ID, KELD_COM_T_CONTENT, c2, KELD_COM_F_RATE, &fast, 4);
        settle();
        // About 4 pixels a frame, the view from frame 5 on.
        const int16_t zoom = KELD_GUI_TIMELINE_ZOOM_MIN;
        ASSERT_EQ(N_TIMELINE_SET_PROPERTY(element->control, N_TIMELINE_P_ZOOM, &zoom, 0), 1);
        setTime(N_TIMELINE_P_VISIBLE_START, 5);
        setTime(N_TIMELINE_P_SEL_COLLAPSE, 0);   // the locator out of view
        watch(element->control);
    }
    void TearDown() override
    {
        unwatch();
        ElementWorld::TearDown();
        look.restore();
    }
    void redraw() { drawPass(element->control); }
    void height(int16_t level)
    {
        ASSERT_EQ(N_TIMELINE_SET_PROPERTY(element->control, N_TIMELINE_P_HEIGHT, &level, 0), 1);
        redraw();
    }
    CP_RECT box(uint32_t track, uint32_t from, uint32_t to) { return boxOf(element->control, track, at(from), at(to)); }
};

// Content boxes: fill, light top, dark bottom and pen-8 sides in the
// track's colour; the appearance pens without one; a rate other than 1
// fills lighter; a selected content has the yellow edges; a content cut
// off at both view edges has no side edges.
TEST_F(Draw, ContentBoxes)
{
    ASSERT_NO_FATAL_FAILURE(height(3));   // every row in the window
    const Rgb fill{0x80, 0x40, 0x20}, light{0xC0, 0x60, 0x30}, dark{0x4C, 0x26, 0x13};
    const Rgb text = rgbOf(ap.text), shade0 = rgbOf(ap.faceShade[0]), shade2 = rgbOf(ap.faceShade[2]),
              shade3 = rgbOf(ap.faceShade[3]);
    const CP_RECT b1 = box(kV1, 10, 20);
    ASSERT_GT(b1.right - b1.left, 30) << "a frame is some pixels wide";
    struct Case {
        const char *what;
        CP_RECT b;
        int16_t dv, dh;   // from the top-left (dv < 0: from the bottom)
        Rgb want;
    };
    const CP_RECT b2 = box(kV1, 30, 40), b5 = box(kA1, 52, 62), b4 = box(kA2, 0, 1000);
    const std::vector<Case> cases = {
        {"fill", b1, -4, 20, fill},
        {"top line, light", b1, 0, 20, light},
        {"bottom line, dark", b1, -1, 20, dark},
        {"left edge", b1, 6, 0, text},
        {"rate 1.5: fill lighter", b2, -4, 20, light},
        {"no colour: pen 3 fill", b5, -4, 20, shade3},
        {"no colour: pen 2 top", b5, 0, 20, shade2},
        {"no colour: pen 0 bottom", b5, -1, 20, shade0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int16_t v = int16_t(c.dv >= 0 ? c.b.top + c.dv : c.b.bottom + c.dv);
        EXPECT_EQ(pixel(element->control, int16_t(c.b.left + c.dh), v), c.want);
    }
    EXPECT_EQ(pixel(element->control, int16_t(b1.right - 1), int16_t(b1.top + 6)), text) << "right edge";
    // Cut off at both ends: the sides are fill.
    const Rgb fill4 = pixel(element->control, int16_t(b4.left + 40), int16_t(b4.bottom - 4));
    EXPECT_EQ(pixel(element->control, b4.left, int16_t(b4.bottom - 4)), fill4);
    EXPECT_EQ(pixel(element->control, int16_t(b4.right - 1), int16_t(b4.bottom - 4)), fill4);

    ASSERT_EQ(_KELD_GUI_TIMELINE_CONTENT_SELECT(element, c1, kV1, 0), 1);
    redraw();
    EXPECT_EQ(pixel(element->control, int16_t(b1.left + 20), b1.top), (Rgb{0xFF, 0xFF, 0x88})) << "selected top";
    EXPECT_EQ(pixel(element->control, b1.left, int16_t(b1.top + 6)), (Rgb{0xFF, 0xFF, 0x88})) << "selected left";
    EXPECT_EQ(pixel(element->control, int16_t(b1.right - 1), int16_t(b1.top + 6)), (Rgb{0xBB, 0xBB, 0x44}))
        << "selected right";
    EXPECT_EQ(pixel(element->control, int16_t(b1.left + 20), int16_t(b1.bottom - 1)), (Rgb{0xBB, 0xBB, 0x44}))
        << "selected bottom";
}

// The lines under the name: the duration with the rate, and the group's
// other anchors two frames away ("-" on the earlier, "+" on the later);
// drawn below level 4 only.
TEST_F(Draw, TextLines)
{
    const auto lines = [&](uint32_t track, uint32_t frame) {
        ContentData c{};
        EXPECT_EQ(_KELD_GUI_TIMELINE_CONTENT_AT(element, track, at(frame), &c), 1);
        uint8_t d[256] = {}, g[64] = {};
        _KELD_GUI_TIMELINE_CONTENT_TEXT(element, c, d, g);
        return std::pair<std::string, std::string>{std::string(reinterpret_cast<char *>(d + 1), d[0]),
                                                   std::string(reinterpret_cast<char *>(g + 1), g[0])};
    };
    EXPECT_EQ(lines(kV1, 12), (std::pair<std::string, std::string>{"00:00:00:10", ""}));
    EXPECT_EQ(lines(kV1, 32).first, "00:00:00:10 (150%)");
    EXPECT_EQ(lines(kV2, 55).second, "-00:00:00:02");
    EXPECT_EQ(lines(kA1, 55).second, "+00:00:00:02");

    // Drawn at level 2: ink over c3's fill in the bands of lines 2 and 3;
    // a track that shows a curve has no duration line.
    redraw();
    const CP_RECT b3 = box(kV2, 50, 60);
    const int16_t h4 = int16_t(ap.fontSize[3]);
    const CP_RECT band2{int16_t(b3.top + h4 + 6), int16_t(b3.left + 5), int16_t(b3.top + 2 * h4 + 5), int16_t(b3.right - 1)},
        band3{int16_t(b3.top + 2 * h4 + 7), int16_t(b3.left + 5), int16_t(b3.top + 3 * h4 + 6), int16_t(b3.right - 1)};
    const Rgb fill = pixel(element->control, int16_t(b3.right - 3), int16_t(b3.bottom - 3));
    const auto ink = [&](const CP_RECT &r) { return uint32_t((r.bottom - r.top) * (r.right - r.left)) - count(element->control, r, fill); };
    EXPECT_GT(ink(band2), 10u) << "the duration";
    EXPECT_GT(ink(band3), 10u) << "the group line";
    _KELD_GUI_TIMELINE_TRACK_DATA_OF(element, kV2)->displayBits = KELD_GUI_TIMELINE_SHOW_VOLUME;
    redraw();
    EXPECT_EQ(ink(band2), 0u) << "no duration beside a curve";
    EXPECT_GT(ink(band3), 10u);
}

// Name boxes: the enable button pressed in pen 5, 14 pixels high below
// level 4 and 13 at it; P and V only on audio tracks below level 4, P
// pressed once its bit is set.
TEST_F(Draw, NameBoxesByHeightLevel)
{
    const Rgb pen5 = rgbOf(ap.faceShade[5]), shade0 = rgbOf(ap.faceShade[0]);
    for (const int16_t level : {int16_t(2), int16_t(KELD_GUI_TIMELINE_HEIGHT_MAX)}) {
        SCOPED_TRACE(level);
        ASSERT_NO_FATAL_FAILURE(height(level));
        const CP_RECT v1 = nameBox(kV1), a1 = nameBox(kA1);
        const int16_t h = level == 2 ? 14 : 13, top = int16_t(v1.top + (level == 2 ? 4 : 3));
        EXPECT_EQ(pixel(element->control, int16_t(v1.right - 38), int16_t(top + h / 2)), pen5) << "enabled: pressed";
        EXPECT_NE(pixel(element->control, int16_t(v1.right - 38), int16_t(top + h)), pen5) << "below the button";
        EXPECT_EQ(pixel(element->control, int16_t(v1.right - 38), int16_t(top + h - 2)), pen5);
        if (level < KELD_GUI_TIMELINE_HEIGHT_MAX) {
            // P's raised frame (its top line in pen 0) on the audio track only.
            EXPECT_EQ(pixel(element->control, int16_t(a1.right - 15), int16_t(a1.bottom - 18)), shade0);
            EXPECT_NE(pixel(element->control, int16_t(v1.right - 15), int16_t(v1.bottom - 18)), shade0);
        } else {
            // Where P would lie, the enable button shows.
            EXPECT_EQ(pixel(element->control, int16_t(a1.right - 8), int16_t(a1.top + 9)), pen5);
        }
    }
    ASSERT_NO_FATAL_FAILURE(height(2));
    _KELD_GUI_TIMELINE_TRACK_DATA_OF(element, kA1)->displayBits = KELD_GUI_TIMELINE_SHOW_PAN;
    redraw();
    const CP_RECT a1 = nameBox(kA1);
    EXPECT_EQ(pixel(element->control, int16_t(a1.right - 18), int16_t(a1.bottom - 8)), pen5) << "P pressed";
    EXPECT_NE(pixel(element->control, int16_t(a1.right - 37), int16_t(a1.bottom - 8)), pen5) << "V not";
}

// Mark in and mark out at one time draw one flag; apart, two; a marker
// its own.
TEST_F(Draw, MarkFlags)
{
    redraw();
    const std::vector<Rgb> plain = header(element->control);
    const auto changedIn = [&](const std::vector<Rgb> &now, int16_t left, int16_t right) {
        return changed(element->control, plain, now, left, right);
    };
    const int16_t x20 = xOf(element->control, at(20)), x30 = xOf(element->control, at(30)),
                  x40 = xOf(element->control, at(40));
    element->markIn = element->markOut = at(20);
    redraw();
    std::vector<Rgb> now = header(element->control);
    EXPECT_TRUE(changedIn(now, x20, int16_t(x20 + 6))) << "mark in";
    EXPECT_FALSE(changedIn(now, int16_t(x20 - 6), x20)) << "no mark out on it";
    element->markOut = at(30);
    const CPT m = at(40);
    ASSERT_EQ(_KELD_GUI_TIMELINE_MARKER_ADD(element, &m), 1);
    redraw();
    now = header(element->control);
    EXPECT_TRUE(changedIn(now, int16_t(x30 - 6), x30)) << "mark out";
    EXPECT_TRUE(changedIn(now, int16_t(x40 - 1), int16_t(x40 + 3))) << "marker";
}


}  // namespace tldraw_tests
