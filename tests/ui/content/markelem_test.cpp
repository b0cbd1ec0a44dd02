// The marker element's pieces without a window: where the arrow keys move
// the selection, which marker lies under a point, and how far the area
// scrolls, in the list and the icon view.
#include <gtest/gtest.h>

#include "ui/content/markelem.h"

namespace markelem_test {

constexpr int16_t kLeft = 28, kRight = 29, kUp = 30, kDown = 31;

KELD_GUI_MARKER_ELEMENT listElement()
{
    KELD_GUI_MARKER_ELEMENT e{};
    e.viewType = KELD_GUI_MARKER_VIEW_LIST;
    for (uint8_t c = 0; c < 5; c++) e.columns[c] = {KELD_GUI_MARKER_COLUMN_WIDTHS[c], 0, c};
    e.columns[2].width = 100;   // the text column: what the area leaves
    return e;
}

KELD_GUI_MARKER_ELEMENT iconElement(uint16_t perRow, uint16_t rows)
{
    KELD_GUI_MARKER_ELEMENT e = listElement();
    e.viewType = KELD_GUI_MARKER_VIEW_ICONS;
    e.iconsPerRow = perRow;
    e.iconRows = rows;
    return e;
}

// n markers, index i, k icons per row (0: the list), key -> index.
TEST(MarkerElementKeys, TheArrowsWrapInBothViews)
{
    const struct {
        uint32_t n, i, k;
        int16_t key;
        uint32_t to;
    } cases[] = {
        {1, 0, 0, kDown, 0},  {1, 0, 4, kRight, 0},                          // one marker: nothing moves
        {5, 0, 0, kUp, 4},    {5, 4, 0, kDown, 0},  {5, 2, 0, kUp, 1},      // the list wraps
        {5, 2, 0, kLeft, 2},  {5, 2, 0, kRight, 2},                          // left and right keep it
        {10, 1, 4, kUp, 9},   {10, 9, 4, kDown, 1},                          // icons: same column, wrapped
        {10, 2, 4, kUp, 6},   {10, 5, 4, kUp, 1},   {10, 5, 4, kDown, 9},
        {10, 9, 4, kRight, 0}, {10, 0, 4, kLeft, 9},
        {3, 1, 4, kUp, 1},    {3, 1, 4, kDown, 1},                           // one row: up and down do nothing
    };
    for (const auto &c : cases)
        EXPECT_EQ(KELD_GUI_MARKER_KEY_INDEX(c.n, c.i, c.k, c.key), c.to)
            << c.n << " markers, from " << c.i << ", " << c.k << " a row, key " << c.key;
}

// Points are (v, h). List rows are 59 high (25 without thumbnails); columns in the order
// expand, thumbnail, time code, text, rating; icon tiles 135 x 130.
TEST(MarkerElementGeometry, PointsFindMarkersAndTheSliderReachesTheLast)
{
    KELD_GUI_MARKER_ELEMENT list = listElement();
    uint8_t column = 0;
    EXPECT_EQ(_KELD_GUI_MARKER_ELEMENT_POINT_TO_INDEX(&list, 3, CP_POINT{10, 58}, &column), 0);
    EXPECT_EQ(column, 1u) << "the thumbnail, right of the 16-pixel expand mark";
    EXPECT_EQ(_KELD_GUI_MARKER_ELEMENT_POINT_TO_INDEX(&list, 3, CP_POINT{60, 100}, &column), 1);
    EXPECT_EQ(column, 3u) << "the time code comes before the text";
    EXPECT_EQ(_KELD_GUI_MARKER_ELEMENT_POINT_TO_INDEX(&list, 3, CP_POINT{60, 200}, &column), 1);
    EXPECT_EQ(column, 2u);
    EXPECT_EQ(_KELD_GUI_MARKER_ELEMENT_POINT_TO_INDEX(&list, 3, CP_POINT{10, 350}, &column), 0);
    EXPECT_EQ(column, 255u) << "past the last column";
    EXPECT_EQ(_KELD_GUI_MARKER_ELEMENT_POINT_TO_INDEX(&list, 3, CP_POINT{177, 3}, nullptr), -1) << "below the last row";
    list.columns[1].hidden = 1;
    EXPECT_EQ(_KELD_GUI_MARKER_ELEMENT_POINT_TO_INDEX(&list, 3, CP_POINT{60, 3}, nullptr), 2) << "25-pixel rows";
    // 3 rows of 25 and 2 pixels in an area of 50: 29 to scroll; none in a tall one.
    EXPECT_EQ(_KELD_GUI_MARKER_ELEMENT_SLIDER_MAX(&list, 3, 50), 29u);
    EXPECT_EQ(_KELD_GUI_MARKER_ELEMENT_SLIDER_MAX(&list, 3, 300), 0u);

    const KELD_GUI_MARKER_ELEMENT icons = iconElement(3, 2);
    EXPECT_EQ(_KELD_GUI_MARKER_ELEMENT_POINT_TO_INDEX(&icons, 10, CP_POINT{131, 140}, nullptr), 4);
    EXPECT_EQ(_KELD_GUI_MARKER_ELEMENT_POINT_TO_INDEX(&icons, 10, CP_POINT{10, 405}, nullptr), -1) << "right of the tiles";
    EXPECT_EQ(_KELD_GUI_MARKER_ELEMENT_POINT_TO_INDEX(&icons, 10, CP_POINT{400, 140}, nullptr), -1) << "after the tenth";
    // 10 markers, 3 a row, 2 rows in view: 4 rows of 130 less the area.
    EXPECT_EQ(_KELD_GUI_MARKER_ELEMENT_SLIDER_MAX(&icons, 10, 262), uint32_t(4 * 130 - 260));
    EXPECT_EQ(_KELD_GUI_MARKER_ELEMENT_SLIDER_MAX(&icons, 3, 262), 0u) << "one row";
}

}  // namespace markelem_test
