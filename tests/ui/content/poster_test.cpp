// The poster frame's rules without a window: the new record's bytes, the
// crop made to fit a kept ratio, the areas of the crop under the mouse and
// what dragging them does.
#include <gtest/gtest.h>

#include <cstring>

#include "ui/content/poster.h"

namespace poster_test {

constexpr float kAspect = 1.25f;

KELD_GUI_POSTER_FRAME crop(float left, float top, float width, float height, uint8_t n = 4, uint8_t d = 3,
                           uint8_t keep = 0)
{
    KELD_GUI_POSTER_FRAME r = KELD_GUI_POSTER_FRAME_NEW(0);
    r.left = left, r.top = top, r.width = width, r.height = height;
    r.numerator = n, r.denominator = d, r.keepRatio = keep;
    return r;
}

TEST(PosterFrame, ANewRecordHoldsTheFrameAndTheWholePicture)
{
    const KELD_GUI_POSTER_FRAME r = KELD_GUI_POSTER_FRAME_NEW(250);
    uint8_t bytes[KELD_GUI_POSTER_RECORD_SIZE];
    std::memcpy(bytes, &r, sizeof bytes);
    const uint16_t mark = 1;
    const uint32_t frame = 250;
    const float crop[4] = {0.0f, 0.0f, 100.0f, 100.0f};
    uint8_t want[KELD_GUI_POSTER_RECORD_SIZE] = {};
    std::memcpy(want, &mark, 2);
    want[2] = 4;
    want[3] = 3;
    std::memcpy(want + 4, &frame, 4);
    std::memcpy(want + 12, crop, sizeof crop);
    EXPECT_EQ(std::memcmp(bytes, want, sizeof want), 0);
    EXPECT_EQ(KELD_GUI_POSTER_FRAME_IS_INTERNAL_JPEG(&r), 0);
    KELD_GUI_POSTER_FRAME jpeg = r;
    jpeg.frame = KELD_GUI_POSTER_JPEG;
    EXPECT_EQ(KELD_GUI_POSTER_FRAME_IS_INTERNAL_JPEG(&jpeg), 1);
    EXPECT_EQ(KELD_GUI_POSTER_FRAME_IS_INTERNAL_JPEG(nullptr), 0);
}

// A kept ratio r = (n / d) / 1.25 shapes the crop; one that cannot fit the
// picture is pulled back to 0 and no longer kept.
TEST(PosterFrame, AKeptRatioShapesTheCrop)
{
    const struct {
        KELD_GUI_POSTER_FRAME in;
        float left, top, width, height;
        bool fits;
    } cases[] = {
        {crop(0, 0, 100, 100, 4, 3, 1), 0, 0, 100, 93.75f, true},
        {crop(0, 0, 100, 100, 16, 9, 1), 0, 0, 100, 70.3125f, true},
        {crop(0, 0, 100, 100, 1, 2, 1), 0, 0, 40, 100, true},
        {crop(90, 20, 80, 50, 1, 2, 1), 80, 20, 20, 50, true},        // moved back inside
        {crop(0, 0, 100, 100, 4, 3, 0), 0, 0, 100, 100, true},        // not kept: unchanged
        {crop(10, 10, 200, 100, 16, 1, 1), 0, 10, 200, 15.625f, false},   // wider than the picture
    };
    for (const auto &c : cases) {
        KELD_GUI_POSTER_FRAME r = c.in;
        EXPECT_EQ(KELD_GUI_POSTER_CROP_RECALC(&r, kAspect), c.fits) << int(c.in.numerator) << ":" << int(c.in.denominator);
        EXPECT_FLOAT_EQ(r.left, c.left);
        EXPECT_FLOAT_EQ(r.top, c.top);
        EXPECT_FLOAT_EQ(r.width, c.width);
        EXPECT_NEAR(r.height, c.height, 0.001);
        if (!c.fits) EXPECT_EQ(r.keepRatio, 0);
    }
}

TEST(PosterFrame, TheCropsAreasAndTheirDrags)
{
    const KELD_GUI_POSTER_FRAME r = crop(20, 20, 50, 40);
    const struct {
        float x, y;
        int32_t area;
    } hits[] = {
        {20.5f, 21, KELD_GUI_POSTER_AREA_NONE},   // near the top-left corner: no drag
        {20.5f, 40, KELD_GUI_POSTER_AREA_LEFT},  {69, 40, KELD_GUI_POSTER_AREA_RIGHT},
        {40, 19, KELD_GUI_POSTER_AREA_TOP},      {40, 61, KELD_GUI_POSTER_AREA_BOTTOM},
        {45.5f, 39, KELD_GUI_POSTER_AREA_MOVE},  {30, 30, KELD_GUI_POSTER_AREA_NONE},
    };
    for (const auto &h : hits) EXPECT_EQ(KELD_GUI_POSTER_HIT_AREA(&r, h.x, h.y), h.area) << h.x << ", " << h.y;
    EXPECT_EQ(_KELD_GUI_POSTER_EDIT_ELEMENT_PANE_HOOK_AREA_TO_CURSOR(KELD_GUI_POSTER_AREA_LEFT), 2004);
    EXPECT_EQ(_KELD_GUI_POSTER_EDIT_ELEMENT_PANE_HOOK_AREA_TO_CURSOR(KELD_GUI_POSTER_AREA_BOTTOM), 2022);
    EXPECT_EQ(_KELD_GUI_POSTER_EDIT_ELEMENT_PANE_HOOK_AREA_TO_CURSOR(KELD_GUI_POSTER_AREA_MOVE), 2007);
    EXPECT_EQ(_KELD_GUI_POSTER_EDIT_ELEMENT_PANE_HOOK_AREA_TO_CURSOR(KELD_GUI_POSTER_AREA_NONE), 0);

    // The right edge dragged past the left keeps 10 percent; the move area keeps the crop inside.
    KELD_GUI_POSTER_FRAME d = r;
    KELD_GUI_POSTER_CROP_DRAG(&d, KELD_GUI_POSTER_AREA_RIGHT, 15, 40, kAspect);
    EXPECT_FLOAT_EQ(d.width, 10);
    EXPECT_FLOAT_EQ(d.left, 20);
    d = r;
    KELD_GUI_POSTER_CROP_DRAG(&d, KELD_GUI_POSTER_AREA_MOVE, 99, 1, kAspect);
    EXPECT_FLOAT_EQ(d.left, 50);
    EXPECT_FLOAT_EQ(d.top, 0);
    d = r;
    KELD_GUI_POSTER_CROP_DRAG(&d, KELD_GUI_POSTER_AREA_TOP, 40, 5, kAspect);
    EXPECT_FLOAT_EQ(d.top, 5);
    EXPECT_FLOAT_EQ(d.height, 55) << "the bottom stays";
    // With 5:4 kept (r = 1) the other axis follows; a step past the picture is ignored.
    KELD_GUI_POSTER_FRAME k = crop(20, 30, 40, 40, 5, 4, 1);
    KELD_GUI_POSTER_CROP_DRAG(&k, KELD_GUI_POSTER_AREA_RIGHT, 70, 0, kAspect);
    EXPECT_FLOAT_EQ(k.width, 50);
    EXPECT_FLOAT_EQ(k.height, 50);
    const KELD_GUI_POSTER_FRAME before = k;
    KELD_GUI_POSTER_CROP_DRAG(&k, KELD_GUI_POSTER_AREA_RIGHT, 100, 0, kAspect);   // height 80 from top 30: past 100
    EXPECT_FLOAT_EQ(k.width, before.width);
    EXPECT_FLOAT_EQ(k.height, before.height);
    KELD_GUI_POSTER_CROP_DRAG(&k, KELD_GUI_POSTER_AREA_LEFT, 10, 0, kAspect);
    EXPECT_FLOAT_EQ(k.left, 10);
    EXPECT_FLOAT_EQ(k.width, 60);
    EXPECT_FLOAT_EQ(k.top, 20) << "the top moves with the left, the bottom stays";
    EXPECT_FLOAT_EQ(k.height, 60);
}

}  // namespace poster_test
