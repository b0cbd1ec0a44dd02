// Drawing primitives: composed figures against golden images, the string
// box's line rules, strings, and the rectangle arithmetic.
#include "gui_fixture.h"

#include "core/shell.h"
#include "draw/draw.h"
#include "draw/fonts.h"

using Draw = GuiBuffer;

TEST_F(Draw, ColourBars)
{
    make(100, 20);
    const CP_RECT r{0, 0, 20, 100};
    DRW_COLORBAR(&g, r, 0, 1);
    const uint32_t want[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        const int first = 12 * i, last = i == 7 ? 99 : 12 * i + 11;   // 12 px bars, the last 16
        EXPECT_EQ(rgb(first, 19), want[i]);
        EXPECT_EQ(rgb(last, 0), want[i]);
    }
    DRW_COLORBAR(&g, r, 0, 0);
    EXPECT_EQ(rgb(0, 0), 0xFFFFFFu);   // white is always full
    EXPECT_EQ(rgb(12, 0), 0xBFBF00u);
    DRW_COLORBAR(&g, r, 1, 1);         // the strip: 75% even with the full flag
    EXPECT_EQ(rgb(12, 12), 0xBFBF00u);
    EXPECT_EQ(rgb(12, 13), 0xBF0000u);  // 20 x 0.6788 = 13
    expectGolden(g, "colorbar_strip");
}

TEST_F(Draw, Chess)
{
    make(60, 30);
    DRW_CHESS_RECT(&g, &g.bounds, 0, 0);   // 24-pixel cells, partial cells covered
    EXPECT_EQ(rgb(0, 0), 0x808080u);
    EXPECT_EQ(rgb(24, 0), 0xC0C0C0u);
    EXPECT_EQ(rgb(59, 29), 0xC0C0C0u);     // column 2, row 1: odd, the light grey
    expectGolden(g, "chess");
    whiten(g);
    DRW_CHESS_RECT(&g, &g.bounds, 0, 200);   // 60 / 200 = 0: nothing
    EXPECT_EQ(rgb(0, 0), 0xFFFFFFu);
}

TEST_F(Draw, Gradient)
{
    make(50, 4);
    const CP_RGB red{65535, 0, 0};
    DRW_GRADIENT_RECT(&g, &g.bounds, &red, 100, 50, 4);
    EXPECT_EQ(rgb(0, 0), 0xFF0000u);                  // 100 percent
    EXPECT_EQ(rgb(49, 3), uint32_t(33422 >> 8) << 16);   // 51 percent
    expectGolden(g, "gradient");
    whiten(g);
    DRW_GRADIENT_RECT(&g, &g.bounds, &red, 100, 50, 3);   // no such direction
    EXPECT_EQ(rgb(0, 0), 0xFFFFFFu);
}

TEST_F(Draw, Arrows)
{
    make(44, 11);
    for (int16_t dir = 0; dir < 4; dir++) DRW_DRAWARROW(&g, CP_RECT{0, int16_t(11 * dir), 11, int16_t(11 * dir + 11)}, dir);
    // Up (the second): apex at the top centre, base along the bottom.
    EXPECT_EQ(rgb(16, 1), 0u);
    EXPECT_EQ(rgb(15, 1), 0xFFFFFFu);
    for (int x = 12; x <= 20; x++) EXPECT_EQ(rgb(x, 9), 0u) << x;
    EXPECT_EQ(rgb(11, 9), 0xFFFFFFu);
    expectGolden(g, "arrows");
}

TEST_F(Draw, EvenArrowsKeepTwoApexPixels)
{
    make(12, 12);
    DRW_DRAWARROW(&g, CP_RECT{0, 0, 12, 12}, 0);   // 10 x 10 inside: down
    EXPECT_EQ(rgb(5, 10), 0u);
    EXPECT_EQ(rgb(6, 10), 0u);
    EXPECT_EQ(rgb(4, 10), 0xFFFFFFu);
    EXPECT_EQ(rgb(7, 10), 0xFFFFFFu);
}

TEST_F(Draw, StandardIcons)
{
    make(120, 16);
    const char *names[] = {">", "||", ">>", "<<", "<||", "^", "->"};
    for (int i = 0; i < 7; i++) {
        SCOPED_TRACE(names[i]);
        const CP_RECT r{0, int16_t(16 * i), 16, int16_t(16 * i + 16)};
        EXPECT_EQ(DRW_STD_ICON(&g, r, TEST_PSTR(names[i])), 0);
    }
    EXPECT_EQ(g.textFace, 0);   // all were figures, no text
    expectGolden(g, "std_icons");
}

TEST_F(Draw, StandardIconOfAnyOtherNameIsBoldText)
{
    make(80, 24);
    DRW_STD_ICON(&g, CP_RECT{0, 0, 24, 80}, TEST_PSTR("PLAY"));
    EXPECT_EQ(g.textFace, 1);
    EXPECT_EQ(g.textSize, 15);   // (24 - 2 x 3) / 1.2
    int ink = 0;
    for (int x = 0; x < 80; x++)
        for (int y = 0; y < 24; y++) ink += rgb(x, y) != 0xFFFFFF;
    EXPECT_GT(ink, 20);
}

TEST_F(Draw, StringBoxLineRules)
{
    make(100, 40);
    monoText(&g);   // 6 px per character, underlined; height 13
    const CP_RECT box{0, 0, 40, 100};
    DRW_STRING_BOX(&g, TEST_PSTR("a\rb"), box, 0);
    // Two lines at x = left + 5, baselines 13 and 26 (underlines 14 and 27).
    EXPECT_EQ(rgb(5, 14), 0u);
    EXPECT_EQ(rgb(5, 27), 0u);
    EXPECT_EQ(rgb(4, 14), 0xFFFFFFu);
    CP_RECT clip;
    EXPECT_EQ(GDI_GET_CLIP_RECT(&g, &clip), 0);   // reset to the whole port
    // A line is cut where it reaches the available width (100 - 10 = 90):
    // 15 characters measure 90, so a line holds 14.
    whiten(g);
    DRW_STRING_BOX(&g, TEST_PSTR("abcdefghijklmnopqrst"), box, 0);
    EXPECT_EQ(rgb(5 + 6 * 14 - 1, 14), 0u);
    EXPECT_EQ(rgb(5 + 6 * 14, 14), 0xFFFFFFu);
    EXPECT_EQ(rgb(5 + 6 * 6 - 1, 27), 0u);
    EXPECT_EQ(rgb(5 + 6 * 6, 27), 0xFFFFFFu);
    expectGolden(g, "string_box_lines");
    // A single line that fits, centred: x = 50 - 3, baseline 20 + 4.
    whiten(g);
    DRW_STRING_BOX(&g, TEST_PSTR("a"), box, 1);
    EXPECT_EQ(rgb(47, 25), 0u);
    EXPECT_EQ(rgb(46, 25), 0xFFFFFFu);
    // Too low for one line: (20 - 10) / 13 = 0 lines, the clip is left alone.
    whiten(g);
    const CP_RECT mine{1, 1, 39, 99};
    GDI_SET_CLIP_RECT(&g, &mine);
    DRW_STRING_BOX(&g, TEST_PSTR("a\rb"), CP_RECT{0, 0, 20, 100}, 0);
    EXPECT_EQ(GDI_GET_CLIP_RECT(&g, &clip), 1);
    EXPECT_EQ(clip.bottom, 39);
    EXPECT_EQ(ascii(g).find('#'), std::string::npos);
}

TEST_F(Draw, TextBoxWrapsJustifiesAndClips)
{
    make(40, 30);
    monoText(&g);   // ascent 10, descent 3: lines 13 apart, underlines 11 and 24
    const CP_RECT box{0, 5, 27, 35};   // 30 wide: five characters a line
    const char *text = "aa bb cc";
    DRW_TEXTBOX(&g, reinterpret_cast<const uint8_t *>(text), 8, &box, -1);   // right
    EXPECT_EQ(rgb(5, 11), 0u);          // "aa bb" fills the line
    EXPECT_EQ(rgb(34, 11), 0u);
    EXPECT_EQ(rgb(23, 24), 0u);         // "cc" against the right edge
    EXPECT_EQ(rgb(22, 24), 0xFFFFFFu);
    whiten(g);
    DRW_TEXTBOX(&g, reinterpret_cast<const uint8_t *>(text), 8, &box, 1);    // centred
    EXPECT_EQ(rgb(14, 24), 0u);
    EXPECT_EQ(rgb(13, 24), 0xFFFFFFu);
    whiten(g);
    const CP_RECT low{0, 5, 24, 35};    // the second underline lies outside: clipped
    DRW_TEXTBOX(&g, reinterpret_cast<const uint8_t *>(text), 8, &low, 0);
    EXPECT_EQ(rgb(5, 11), 0u);
    EXPECT_EQ(rgb(5, 24), 0xFFFFFFu);
    EXPECT_EQ(g.port->clip.bottom, 30);  // the port's clip is back
}

TEST_F(Draw, StringsMoveThePenAndPassTheHook)
{
    make(40, 10);
    monoText(&g);
    DRW_MOVETO(&g, 3, 8);
    DRW_STRING(&g, TEST_PSTR(""));
    EXPECT_EQ(g.penPos.h, 3);
    static int calls;
    calls = 0;
    ap.appHook = [](uint16_t code, uint32_t, uint32_t, uint32_t, uint32_t d, void *p) -> uint32_t {
        if (code == CP_APP_HOOK_TEXT_TO_OS && d == 2) {
            calls++;
            *static_cast<const uint8_t **>(p) = reinterpret_cast<const uint8_t *>("xy");
        }
        return 0;
    };
    DRW_NUM(&g, -5);   // "-5": two characters
    ap.appHook = nullptr;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(g.penPos.h, 15);
}

TEST(DrawRects, Arithmetic)
{
    auto pt = [](int16_t v, int16_t h) { return (uint32_t(uint16_t(v)) << 16) | uint16_t(h); };
    const CP_RECT grid{10, 10, 40, 70};   // 3 rows of 10, 4 columns of 15
    int16_t col = -1, row = -1;
    CP_RECT cell{};
    DRW_INDEX_RECT_P(pt(0, 30), grid, &cell, 4, 3, &col, &row);   // above: row 0
    EXPECT_EQ(row, 0);
    EXPECT_EQ(col, 1);
    EXPECT_EQ(cell.left, 25);
    DRW_INDEX_RECT_P(pt(99, 99), grid, nullptr, 4, 3, &col, &row);   // below and right: last
    EXPECT_EQ(row, 2);
    EXPECT_EQ(col, 3);
    DRW_INDEX_RECT_P(pt(15, 15), grid, &cell, 0, 0, &col, &row);      // zero counts: cell 0, empty
    EXPECT_EQ(row, 0);
    EXPECT_TRUE(DRW_EMPTYRECT(&cell));
    DRW_INDEX_RECT(grid, &cell, 4, 3, 3, 2);
    EXPECT_EQ(cell.top, 30);
    EXPECT_EQ(cell.right, 70);

    CP_RECT lb{};
    const CP_RECT wide{0, 0, 9, 16}, area{0, 0, 300, 400};
    DRW_LETTERBOX_RECT(&wide, &area, &lb);
    EXPECT_EQ(lb.top, 37);
    EXPECT_EQ(lb.bottom, 262);
    EXPECT_EQ(lb.right - lb.left, 400);
    const CP_RECT tall{0, 0, 16, 9};
    DRW_LETTERBOX_RECT(&tall, &area, &lb);
    EXPECT_EQ(lb.bottom - lb.top, 300);
    EXPECT_EQ(lb.left, 116);
    const CP_RECT none{0, 0, 0, 0};
    DRW_LETTERBOX_RECT(&none, &area, &lb);
    EXPECT_TRUE(DRW_EMPTYRECT(&lb));

    CP_RECT c{0, 0, 3, 5};
    DRW_CENTRE_RECT(CP_RECT{0, 0, 10, -2}, &c);   // (-2 - 5) / 2 rounds toward zero
    EXPECT_EQ(c.left, -3);
    EXPECT_EQ(c.top, 3);

    CP_RECT out;
    const CP_RECT a{0, 0, 10, 10}, b{5, 5, 20, 20}, far{30, 30, 40, 40};
    EXPECT_EQ(DRW_SECTRECT(&a, &b, &out), 1);
    EXPECT_EQ(out.top, 5);
    EXPECT_EQ(DRW_SECTRECT(&a, &far, &out), 0);
    EXPECT_TRUE(DRW_EMPTYRECT(&out));
    EXPECT_EQ(DRW_PTINRECT(pt(9, 9), &a), 1);
    EXPECT_EQ(DRW_PTINRECT(pt(10, 9), &a), 0);
    CP_RECT in = b;
    DRW_FIT_RECT(const_cast<CP_RECT *>(&a), &in, 1);
    EXPECT_EQ(in.bottom, 10);
    EXPECT_EQ(in.top, 5);
}

TEST_F(Draw, Leds)
{
    make(12, 12);
    const CP_RGB green{0, 65535, 0};
    DRW_DRAW_LED(&g, &green, &g.bounds, 1);
    EXPECT_EQ(rgb(6, 0), uint32_t(26214 >> 8) << 8);   // outer ring at 40 percent
    EXPECT_EQ(rgb(6, 4), 0x00FF00u);                    // fifth ring at 100 percent
    EXPECT_EQ(rgb(6, 6), 0xFFFFFFu);                    // the centre stays
}
