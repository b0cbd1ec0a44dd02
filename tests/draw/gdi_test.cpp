// Drawing contexts: the drawing check, draw lock, override, clip, text
// measurement and line breaking, colour helpers, copying and pictures.
#include "gui_fixture.h"

#include "draw/draw.h"

// Draws into two small contexts, a and b, that start white, and reads the pixels back as text, so
// that wrong clipping, locking or copying shows up as a wrong picture. Drawing is bracketed by
// GDI_ENTER and GDI_LEAVE with a save record, and nested contexts are left in reverse order. The
// current context, the override and the beep count are globals, which the base fixture resets
// before each test. GdiText builds on the same buffers and gives a a fixed-width face, so that
// widths can be worked out by hand.
class Gdi : public GuiTest {
protected:
    // Zeroed because TearDown still runs when an ASSERT in SetUp fails, and it hands both contexts
    // to GDI_DISPOSE whether or not they were made.
    CPGDI a{}, b{};
    void SetUp() override
    {
        // Has to come first: it resets the core state and clears the current context that GDI_NEW
        // and whiten then work with.
        GuiTest::SetUp();
        ASSERT_EQ(GDI_NEW(&a, 4, 4, 7, 0), 1);
        ASSERT_EQ(GDI_NEW(&b, 4, 4, 7, 0), 1);
        whiten(a);
        whiten(b);
    }
    void TearDown() override
    {
        GDI_DISPOSE(&a);
        GDI_DISPOSE(&b);
        GuiTest::TearDown();
    }
    // Looks for fully black pixels only; a pixel of another colour is '?' in the text and does not
    // count as painted.
    static bool painted(const CPGDI &g) { return ascii(g).find('#') != std::string::npos; }
};

TEST_F(Gdi, DrawingOnlyOnTheEnteredCurrentContext)
{
    const CP_RECT r{0, 0, 2, 2};
    CPGDISAVE sa{}, sb{};
    GDI_ENTER(&a, &sa);
    GDI_ENTER(&b, &sb);
    EXPECT_NE(DRW_PAINT_RECT(&a, &r), 0);   // a is entered but b is current
    EXPECT_EQ(gBeeps, 1);
    EXPECT_FALSE(painted(a));
    // Leaving b makes a current again, so the same paint that was refused above now succeeds.
    GDI_LEAVE(&b, &sb);
    EXPECT_EQ(DRW_PAINT_RECT(&a, &r), 0);
    EXPECT_TRUE(painted(a));
    GDI_LEAVE(&a, &sa);
    EXPECT_EQ(gCURGDI, nullptr);
    EXPECT_EQ(a.enterCount, 0);

    // Not entered at all: the message, the beep, nothing drawn.
    drain();
    EXPECT_NE(DRW_PAINT_RECT(&b, &r), 0);
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), 1u);
    EXPECT_EQ(gBeeps, 2);
    EXPECT_FALSE(painted(b));
}

TEST_F(Gdi, DrawLockNests)
{
    const CP_RECT r{0, 0, 1, 1};
    CPGDISAVE s{};
    GDI_ENTER(&a, &s);
    // The lock is a count: two sets and one release leave 1, so the first paint is refused; the
    // second release brings it to 0 and the paint goes through.
    GDI_SET_DRAW_LOCK(&a, 1);
    GDI_SET_DRAW_LOCK(&a, 1);
    GDI_SET_DRAW_LOCK(&a, 0);
    EXPECT_NE(DRW_PAINT_RECT(&a, &r), 0);
    GDI_SET_DRAW_LOCK(&a, 0);
    EXPECT_EQ(DRW_PAINT_RECT(&a, &r), 0);
    GDI_SET_DRAW_LOCK(&a, 0);   // at 0 stays 0
    EXPECT_EQ(a.drawLock, 0);
    // A paint refused by the lock is silent, unlike one refused for the wrong context, which
    // beeps.
    EXPECT_EQ(gBeeps, 0);
    GDI_LEAVE(&a, &s);
}

TEST_F(Gdi, OverrideLandsForeignDrawingInTheBuffer)
{
    CPGDISAVE sx{}, sw{};
    GDI_ENTER(&a, &sx);
    ASSERT_EQ(GDI_SET_OVERRIDE(&a), 1);
    EXPECT_EQ(GDI_SET_OVERRIDE(&b), 0);   // one override at a time

    GDI_ENTER(&b, &sw);                   // code written for b
    // Entering b under the override leaves b's own count alone and keeps a current, so the paint
    // addressed to b is accepted and lands in a.
    EXPECT_EQ(b.enterCount, 0);
    EXPECT_EQ(GDI_GET_CURRENT(), &a);
    const CP_RECT r{0, 0, 4, 4};
    EXPECT_EQ(DRW_PAINT_RECT(&b, &r), 0);
    GDI_LEAVE(&b, &sw);

    // Null ends the override. This comes after b is left, so that b's enter and leave both run
    // under the same override.
    EXPECT_EQ(GDI_SET_OVERRIDE(nullptr), 1);
    GDI_LEAVE(&a, &sx);
    EXPECT_EQ(ascii(a), "####\n####\n####\n####\n");
    EXPECT_FALSE(painted(b));
    EXPECT_EQ(gBeeps, 0);
}

TEST_F(Gdi, ClipRectAndRestore)
{
    CPGDISAVE s{};
    GDI_ENTER(&a, &s);
    // The far edges are exclusive: clip covers rows 1 and 2 and columns 1 and 2, which gives the 2
    // x 2 block in the middle.
    const CP_RECT clip{1, 1, 3, 3}, all{0, 0, 4, 4};
    GDI_SET_CLIP_RECT(&a, &clip);
    CP_RECT got{};
    // The result tells whether a clip rectangle is set: 1 here, 0 after GDI_RESTORE_CLIP.
    EXPECT_EQ(GDI_GET_CLIP_RECT(&a, &got), 1);
    EXPECT_EQ(got.bottom, 3);
    DRW_PAINT_RECT(&a, &all);
    EXPECT_EQ(ascii(a), "....\n.##.\n.##.\n....\n");
    GDI_RESTORE_CLIP(&a);
    EXPECT_EQ(GDI_GET_CLIP_RECT(&a, &got), 0);
    DRW_PAINT_RECT(&a, &all);
    EXPECT_EQ(ascii(a), "####\n####\n####\n####\n");
    GDI_LEAVE(&a, &s);
}

// Context a measures in the monospaced face: 6 pixels a character.
class GdiText : public Gdi {
protected:
    void SetUp() override
    {
        // The base set-up makes a, which textSpecs then enters.
        Gdi::SetUp();
        textSpecs(a, 10);
    }
    // Enters and leaves g itself, so a test calls it without having entered g. The text settings
    // stay with the context after the leave, and the later measuring relies on that.
    static void textSpecs(CPGDI &g, uint16_t size)
    {
        CPGDISAVE s{};
        GDI_ENTER(&g, &s);
        monoText(&g, 4, size);
        GDI_LEAVE(&g, &s);
    }
    // Breaks text into lines by calling _GDI_NEXT_LINE until pos, which each call moves on,
    // reaches the end.
    std::vector<std::string> lines(const char *text, int16_t width)
    {
        std::vector<std::string> out;
        const int32_t len = int32_t(strlen(text));
        int32_t pos = 0;
        STR255 line;
        CPGDISAVE s{};
        GDI_ENTER(&a, &s);
        // The limit of 50 lines ends the loop even if a call fails to move pos; the comparison
        // then fails instead of the test hanging.
        while (pos < len && out.size() < 50) {
            _GDI_NEXT_LINE(&a, reinterpret_cast<const uint8_t *>(text), len, &pos, width, line);
            // The line comes back with its length in byte 0 and the characters after it, so it may
            // hold zero characters and never more than 255.
            out.emplace_back(reinterpret_cast<const char *>(line + 1), line[0]);
        }
        GDI_LEAVE(&a, &s);
        return out;
    }
};

TEST_F(GdiText, LineBreaking)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(lines("hello world", 40), (V{"hello", "world"}));       // 30 fits, 66 does not
    // 11 characters of 6 pixels are exactly 66: a line as wide as the limit still fits.
    EXPECT_EQ(lines("hello world", 66), (V{"hello world"}));
    EXPECT_EQ(lines("ab\r\ncd", 60), (V{"ab", "cd"}));                // CR LF is one end
    EXPECT_EQ(lines("ab\r\rcd", 60), (V{"ab", "", "cd"}));
    // Three characters take 18 of the 20 pixels and a fourth would need 24.
    EXPECT_EQ(lines("abcdefgh", 20), (V{"abc", "def", "gh"}));        // one word split where it fits
    EXPECT_EQ(lines("abc", 0), (V{"a", "b", "c"}));                   // always one character
    EXPECT_EQ(lines("a\tb", 60), (V{"a b"}));                         // a tab becomes a space
    const std::string longLine(300, 'x');
    // 300 characters need only 1800 pixels, so the width does not force this break; the length
    // byte does, at 255, and leaves 45.
    const V cut = lines(longLine.c_str(), 32000);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0].size(), 255u);
    EXPECT_EQ(cut[1].size(), 45u);
}

TEST_F(GdiText, TextHeight)
{
    struct Case { const char *text; int16_t width; uint32_t height; };
    textSpecs(a, 12);   // lines of 1.2 x 12 = 14.4, 7 pixels a character
    // The fraction is dropped from the total, not from each line: two lines are 28.8, giving 28,
    // and four are 57.6, giving 57 where four times 14 would be 56. At 7 pixels a character, width
    // 20 holds two, so "abcdefgh" makes four lines. A line end after the last text adds no line of
    // its own.
    const Case cases[] = {
        {"", 100, 0}, {"a", 100, 14}, {"a\r\n", 100, 14}, {"a\r\r", 100, 28}, {"abcdefgh", 20, 57},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GDI_GET_TEXT_HEIGHT(&a, reinterpret_cast<const uint8_t *>(c.text), int32_t(strlen(c.text)),
                                      c.width), c.height);
    }
    // The test never enters a around the measuring, so a count of 0 shows that the calls left
    // nothing entered.
    EXPECT_EQ(a.enterCount, 0);
}

TEST_F(GdiText, DrawTextLinesBaselines)
{
    CPGDI g{};
    ASSERT_EQ(GDI_NEW(&g, 20, 40, 7, 0), 1);
    whiten(g);
    textSpecs(g, 10);   // line height 12
    const char *text = "aa bb";
    // Columns 1 to 18 are 18 pixels wide: "aa bb" needs 30 and is broken at the space, while each
    // half needs 12.
    const CP_RECT r{0, 1, 40, 19};
    GDI_DRAW_TEXT_LINES(&g, reinterpret_cast<const uint8_t *>(text), 5, &r);
    // "aa" on baseline 12, "bb" on baseline 24, from x = 1: their underlines
    // are the only rows inked across both characters.
    for (int y = 0; y < 40; y++) {
        SCOPED_TRACE(y);
        bool full = true;
        // Two characters of 6 pixels starting at x = 1 cover columns 1 to 12. The mask drops the
        // alpha byte before comparing with black.
        for (int x = 1; x <= 12; x++) full = full && (RAS_GET_PIXEL(g.port, x, y) & 0xFFFFFF) == 0;
        EXPECT_EQ(full, y == 13 || y == 25);
    }
    // Column 13 is the first one past the text; white there shows that the underline ends with the
    // advance.
    EXPECT_EQ(RAS_GET_PIXEL(g.port, 13, 13) & 0xFFFFFF, 0xFFFFFFu);
    GDI_DISPOSE(&g);
}

TEST_F(Gdi, TextSpecs)
{
    CPGDISAVE s{};
    GDI_ENTER(&a, &s);
    // A size of 0 is raised to 5, in the context and in its port alike.
    GDI_SET_TEXT_SPECS(&a, nullptr, 1, 0);
    EXPECT_EQ(a.textSize, 5);
    EXPECT_EQ(a.port->textSize, 5);
    EXPECT_EQ(a.port->textFace, 1);
    GDI_SET_TEXT_SPECS(&a, TEST_PSTR("dejavu sans"), 0, 12);
    EXPECT_EQ(a.fontName[0], 11);
    EXPECT_NE(a.port->textFont, 0);
    GDI_LEAVE(&a, &s);
}

TEST(GdiColour, Helpers)
{
    struct Q { int32_t qd; CP_RGB rgb; };
    for (const Q &q : {Q{30, {65535, 65535, 65535}}, Q{205, {65535, 0, 0}}, Q{409, {0, 0, 65535}},
                       Q{33, {0, 0, 0}}, Q{1, {0, 0, 0}}}) {
        // Starts as neither black nor any expected colour, so a black result proves that all three
        // channels were written.
        CP_RGB c{1, 1, 1};
        GDI_COLOR_2_RGB(&c, q.qd);
        EXPECT_TRUE(c.red == q.rgb.red && c.green == q.rgb.green && c.blue == q.rgb.blue) << q.qd;
    }
    struct L { CP_RGB rgb; int16_t pct; };
    for (const L &l : {L{{65535, 65535, 65535}, 100}, L{{0, 0, 0}, 0}, L{{32768, 32768, 32768}, 50}})
        EXPECT_EQ(GDI_RGB_LIGHTNESS(&l.rgb), l.pct);
    const CP_RGB src{40000, 10, 0};
    CP_RGB out;
    // The last argument is a percentage: 200 takes 40000 to 80000, which is held at 65535, and 10
    // to 20. With 51, 40000 becomes 20400.
    GDI_FADE_RGB(&src, &out, 200);
    EXPECT_EQ(out.red, 65535);
    EXPECT_EQ(out.green, 20);
    EXPECT_EQ(out.blue, 0);
    GDI_FADE_RGB(&src, &out, 51);
    EXPECT_EQ(out.red, 20400);
}

TEST_F(Gdi, CopyBitsModes)
{
    // a: left half black; b: white.
    CPGDISAVE s{};
    GDI_ENTER(&a, &s);
    // Rectangles are given as top, left, bottom, right, so this one is four rows by two columns.
    const CP_RECT left{0, 0, 4, 2};
    DRW_PAINT_RECT(&a, &left);
    GDI_LEAVE(&a, &s);
    const CP_RECT all{0, 0, 4, 4};

    GDI_ENTER(&b, &s);
    // Only the destination is entered; the source a is read without being current.
    GDI_COPYBITS_EXTENDED(&a, nullptr, &b, all, all, 0, 0, nullptr, nullptr);
    EXPECT_EQ(ascii(b), "##..\n##..\n##..\n##..\n");
    GDI_COPYBITS_EXTENDED(&a, nullptr, &b, all, all, 0, 2, nullptr, nullptr);   // inverted
    EXPECT_EQ(ascii(b), "..##\n..##\n..##\n..##\n");
    // Mode 1 colours: black becomes the foreground, white the background.
    const CP_RGB red{65535, 0, 0}, blue{0, 0, 65535};
    GDI_COPYBITS_EXTENDED(&a, nullptr, &b, all, all, 0, 1, &red, &blue);
    EXPECT_EQ(RAS_GET_PIXEL(b.port, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(RAS_GET_PIXEL(b.port, 3, 0), 0xFF0000FFu);
    // Mode 1 without colours does nothing; the port's colours stay.
    const CP_RGB fore = b.port->fore;
    GDI_COPYBITS_EXTENDED(&a, nullptr, &b, all, all, 0, 1, nullptr, nullptr);
    // Still red from the copy before, so a repaint in any other colour would be noticed.
    EXPECT_EQ(RAS_GET_PIXEL(b.port, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(b.port->fore.red, fore.red);
    // Scaled: a 2 x 2 corner onto the whole 4 x 4.
    const CP_RECT corner{0, 1, 2, 3};
    GDI_COPYBITS_EXTENDED(&a, nullptr, &b, corner, all, 0, 0, nullptr, nullptr);
    EXPECT_EQ(ascii(b), "##..\n##..\n##..\n##..\n");
    GDI_LEAVE(&b, &s);
}

TEST_F(Gdi, CopyBitsThroughMask)
{
    CPGDI m{};
    ASSERT_EQ(GDI_NEW(&m, 4, 4, 7, 0), 1);   // black: keeps the destination
    CPGDISAVE s{};
    GDI_ENTER(&m, &s);
    // A new buffer is black, so the part of the mask that lets the source through has to be
    // painted in white.
    GDI_SET_FORE_RGB(&m, 65535, 65535, 65535);
    const CP_RECT top{0, 0, 2, 4};
    DRW_PAINT_RECT(&m, &top);                 // white: lets the source through
    GDI_LEAVE(&m, &s);
    const std::string maskBefore = ascii(m);

    GDI_ENTER(&a, &s);
    const CP_RECT all{0, 0, 4, 4};
    DRW_PAINT_RECT(&a, &all);                 // source all black
    GDI_LEAVE(&a, &s);

    GDI_ENTER(&b, &s);
    // An unusual foreground, so that a copy which changed the port's colours and did not put them
    // back would show.
    b.port->fore = {1, 2, 3};
    const CP_RECT off{1, 0, 4, 4};
    // With a mask, a source rectangle that starts at row 1 draws nothing at all, and b stays
    // white.
    GDI_COPYBITS_EXTENDED(&a, &m, &b, off, all, 0, 0, nullptr, nullptr);   // not at (0, 0)
    EXPECT_EQ(ascii(b), "....\n....\n....\n....\n");
    EXPECT_EQ(b.port->fore.red, 1);
    GDI_COPYBITS_EXTENDED(&a, &m, &b, all, all, 0, 0, nullptr, nullptr);
    EXPECT_EQ(ascii(b), "####\n####\n....\n....\n");
    GDI_LEAVE(&b, &s);
    EXPECT_EQ(ascii(m), maskBefore);   // inverted and back
    GDI_DISPOSE(&m);
}

TEST_F(Gdi, PictureRecordsAndDrawsBack)
{
    CPGDISAVE s{};
    GDI_ENTER(&a, &s);
    const CP_RECT dot{1, 1, 2, 2};
    DRW_PAINT_RECT(&a, &dot);
    GDI_LEAVE(&a, &s);
    // Taken with a no longer entered. The 2 x 2 area has the black dot in its top left corner.
    CP_PICTURE *pic = GDI_CREATE_PICTURE(&a, CP_RECT{1, 1, 3, 3});
    ASSERT_NE(pic, nullptr);
    CP_RECT box;
    GETPICTURE_BOX(pic, &box);
    // The box is moved to the origin: an area from 1 to 3 is reported as ending at 2.
    EXPECT_EQ(box.bottom, 2);
    EXPECT_EQ(box.right, 2);
    GDI_ENTER(&b, &s);
    // Same size as the picture, so nothing is scaled and the dot lands on row 2, column 2.
    EXPECT_EQ(DRW_DRAW_PICTURE(&b, CP_RECT{2, 2, 4, 4}, pic), 0);
    GDI_LEAVE(&b, &s);
    EXPECT_EQ(ascii(b), "....\n....\n..#.\n....\n");
    DISPOSEPICTURE(pic);
}
