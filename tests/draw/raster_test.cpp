// The rasteriser: golden pixels of the shapes on small buffers, and the
// indexed and 16-bit depths.
#include "gui_fixture.h"

#include "draw/draw.h"

using Raster = GuiBuffer;

// Rectangles are top, left, bottom, right, so {0, 0, 6, 7} is the whole buffer of 6 rows by 7
// columns. The pen grows inward: two pixels off each side leave a hole of 7 - 4 = 3 columns by 6 -
// 4 = 2 rows.
TEST_F(Raster, FramesInsideTheRectangle)
{
    make(7, 6);
    const CP_RECT r{0, 0, 6, 7};
    GDI_SET_PENSIZE(&g, 2, 1);   // pens are square: 2 x 2
    DRW_FRAME_RECT(&g, &r);
    EXPECT_EQ(ascii(g), "#######\n"
                        "#######\n"
                        "##...##\n"
                        "##...##\n"
                        "#######\n"
                        "#######\n");
}

TEST_F(Raster, LinesHangBelowRightOfThePen)
{
    make(6, 5);
    // Points go in as h, then v. Both ends are drawn, so the stroke from (5, 0) to (5, 2) covers
    // three rows and leaves the pen on its last point.
    DRW_MOVETO(&g, 0, 0);
    DRW_LINETO(&g, 4, 4);
    DRW_MOVETO(&g, 5, 0);
    DRW_LINETO(&g, 5, 2);
    EXPECT_EQ(g.penPos.h, 5);
    EXPECT_EQ(g.penPos.v, 2);
    EXPECT_EQ(ascii(g), "#....#\n"
                        ".#...#\n"
                        "..#..#\n"
                        "...#..\n"
                        "....#.\n");
}

TEST_F(Raster, OvalsAreSymmetric)
{
    make(7, 7);
    const CP_RECT r{0, 0, 7, 7};
    DRW_FRAME_OVAL(&g, &r);
    const std::string frame = ascii(g);
    EXPECT_EQ(frame, "..###..\n"
                     ".#...#.\n"
                     "#.....#\n"
                     "#.....#\n"
                     "#.....#\n"
                     ".#...#.\n"
                     "..###..\n");
    // Painted over the frame without whitening, which works because the filled oval has the same
    // outline and covers the framed pixels.
    DRW_PAINT_OVAL(&g, &r);
    EXPECT_EQ(ascii(g), "..###..\n"
                        ".#####.\n"
                        "#######\n"
                        "#######\n"
                        "#######\n"
                        ".#####.\n"
                        "..###..\n");
}

TEST_F(Raster, PolygonsFrameAndPaint)
{
    make(5, 4);
    // A CP_POINT holds v before h, the reverse of what DRW_MOVETO takes: {0, 2} is row 0, column
    // 2.
    const CP_POINT tri[3] = {{0, 2}, {3, 0}, {3, 4}};   // apex top centre, base along row 3
    EXPECT_EQ(DRW_PAINT_POLYPOINT(&g, tri, 3), 0);
    EXPECT_EQ(ascii(g), "..#..\n"
                        ".###.\n"
                        ".###.\n"
                        "#####\n");
    CP_POINT many[31] = {};
    // The buffer must be white again, because the refused call and the drawn one both return 0 and
    // only the pixels tell them apart.
    whiten(g);
    EXPECT_EQ(DRW_PAINT_POLYPOINT(&g, many, 31), 0);   // more than 30: nothing
    EXPECT_EQ(ascii(g).find('#'), std::string::npos);
    EXPECT_EQ(DRW_PAINT_POLYPOINT(&g, many, 30), 0);   // 30 points at (0, 0): one pixel
    EXPECT_EQ(RAS_GET_PIXEL(g.port, 0, 0) & 0xFFFFFF, 0u);
}

TEST_F(Raster, InvertAndPixel)
{
    make(3, 1);
    const CP_RECT r{0, 0, 1, 2};
    DRW_INVERT_RECT(&g, &r);
    GDI_SET_FORE_RGB(&g, 65535, 0, 0);
    DRW_PIXEL(&g, 2, 0);
    EXPECT_EQ(RAS_GET_PIXEL(g.port, 0, 0), 0xFF000000u);
    EXPECT_EQ(RAS_GET_PIXEL(g.port, 2, 0), 0xFFFF0000u);
    EXPECT_EQ(g.penPos.h, 2);
}

// At 144 pixels per inch every point is two pixels square: shapes, the
// pen and the clip are in points, the pixel map keeps its own size.
TEST_F(Raster, APortAtAResolutionDrawsInPoints)
{
    // 144 / 72 gives 2 pixels a point, so 8 by 6 pixels make a clip of 4 by 3 points.
    make(8, 6);
    RAS_SET_RESOLUTION(g.port, 144);
    EXPECT_EQ(g.port->clip.bottom, 3);
    EXPECT_EQ(g.port->clip.right, 4);
    const CP_RECT frame{0, 0, 3, 4};
    DRW_FRAME_RECT(&g, &frame);
    EXPECT_EQ(ascii(g), "########\n"
                        "########\n"
                        "##....##\n"
                        "##....##\n"
                        "########\n"
                        "########\n");
    whiten(g);
    DRW_MOVETO(&g, 0, 1);
    DRW_LINETO(&g, 2, 1);
    // Red prints as '?', which tells the single point at (3, 2), pixels 6 and 7 of rows 4 and 5,
    // from the black line.
    GDI_SET_FORE_RGB(&g, 65535, 0, 0);
    DRW_PIXEL(&g, 3, 2);
    EXPECT_EQ(ascii(g), "........\n"
                        "........\n"
                        "######..\n"
                        "######..\n"
                        "......??\n"
                        "......??\n");
    // Negative points lie left of the pixel map, not on it.
    EXPECT_EQ(RAS_TO_PIXELS(g.port, -1), -2);
    EXPECT_EQ(RAS_TO_PIXELS(g.port, 5), 10);
    RAS_SET_RESOLUTION(g.port, 72);
    EXPECT_EQ(g.port->resolution, 0);
    EXPECT_EQ(g.port->clip.right, 8);
}

TEST_F(Raster, IndexedAndSixteenBitDepths)
{
    make(1, 1);
    // The pixel is the raw value stored at that depth. Format 5 keeps five bits a colour: red 31
    // << 10 plus blue 31 is 0x7C1F.
    struct Case { uint16_t format; CP_RGB rgb; uint32_t pixel; };
    const Case cases[] = {
        {4, {65535, 0, 0}, 0x23},        // the 256-colour table's pure red
        {4, {65535, 65535, 65535}, 0},
        {4, {0, 0, 0}, 255},
        {3, {0, 0, 0}, 15},
        {1, {0, 0, 0}, 1},
        {1, {65535, 65535, 65535}, 0},
        {5, {65535, 0, 65535}, 0x7C1F},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        CPGDI b{};
        ASSERT_EQ(GDI_NEW(&b, 9, 3, c.format, 0), 1);
        CPGDISAVE bs{};
        GDI_ENTER(&b, &bs);
        GDI_SET_FORE_RGB(&b, c.rgb.red, c.rgb.green, c.rgb.blue);
        // Row 1, columns 1 to 7 of a map 9 wide, which leaves an unpainted pixel on either side.
        // Column 8 is later compared with the corner (0, 0), so no background value is needed for
        // each format.
        const CP_RECT r{1, 1, 2, 8};
        DRW_PAINT_RECT(&b, &r);
        GDI_LEAVE(&b, &bs);
        EXPECT_EQ(RAS_GET_PIXEL(b.port, 1, 1), c.pixel);
        EXPECT_EQ(RAS_GET_PIXEL(b.port, 7, 1), c.pixel);
        EXPECT_EQ(RAS_GET_PIXEL(b.port, 8, 1), RAS_GET_PIXEL(b.port, 0, 0));   // outside untouched
        GDI_DISPOSE(&b);
    }
}
