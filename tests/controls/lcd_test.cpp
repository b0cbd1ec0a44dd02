/*
 * Checks the segment display from the inside out: which bars a code lights, which codes a value
 * puts into the cells, where cells and separators lie, and which pixels reach the screen. Apart
 * from the glyph table, the tests add a plain element to the fixture's window and let N_LC_INIT
 * turn it into the display. Values then go in by type or through the control's own setters, and
 * are read back from the record, the element or the desktop. Pixel checks need a run() between a
 * change and the reading.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/lcd.h"
#include "core/calendar.h"
#include "core/smpte.h"
#include "kinds_fixture.h"

namespace {

// Short names for the blank and dash codes, so that the expected rows below read like the display
// itself.
constexpr uint8_t _ = N_LC_C_BLANK, M = N_LC_C_DASH;

struct LcdTest : KindsTest {
    CPWIND *w = nullptr;
    void SetUp() override
    {
        KindsTest::SetUp();
        w = window();
        // The time code tests count on 25 frames a second: an offset of 25 is one second, and the
        // blinking dots change within 25 frames.
        SMPTE_SET_FORMAT(SMPTE_F_25);
    }
    N_LC *make(uint16_t index, uint8_t mode, uint8_t cells, CP_RECT r, const CP_RGB *colour = nullptr,
               uint32_t frame = 0)
    {
        // N_LC_INIT looks the element up by window and index, so it has to exist first. The null
        // record makes the control provide its own.
        add(w, CP_ELEMENT_T_PLAIN, index, r);
        return N_LC_INIT(nullptr, w, index, mode, cells, colour, frame);
    }
    // Only the first cellCount codes belong to the display.
    static std::vector<uint8_t> codes(const N_LC *lc) { return {lc->codes, lc->codes + lc->cellCount}; }
    static uint32_t rgbPixel(const CP_RGB &c)
    {
        // Colour channels have 16 bits and pixels 8, so the high byte counts: 8191 becomes 0x1F.
        return (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) | (c.blue >> 8);
    }
    static uint32_t penColour(const CPPEN *p)
    {
        CP_RGB c{};
        CP_PEN_GET_ATTRIB(p, CP_PEN_A_COLOR, &c);
        return rgbPixel(c);
    }
    // A point on segment g (the middle bar) and a point of the cell's
    // background, from the cell's inset rectangle.
    static CP_POINT middleOf(const N_LC *lc, int i)
    {
        CP_RECT r = lc->cells[i];
        DRW_INSETRECT(&r, 2, 2);
        // The bar's thickness, from the width of the inset cell. A cell 20 wide and 40 high is 16
        // x 36 after the inset, so t is 16 / 5 + 1 = 4 and the point lies 18 - 2 = 16 below the
        // inset top and 8 from its left.
        const int t = (r.right - r.left) / (lc->mode == N_LC_M_TEXT ? 16 : 5) + 1;
        return {int16_t(r.top + (r.bottom - r.top) / 2 - t / 2), int16_t(r.left + (r.right - r.left) / 2)};
    }
};

TEST(LcdGlyphs, SegmentsByCodeAndMode)
{
    using S = uint16_t;
    struct Case { const char *what; uint8_t code, mode; S want; };
    const S seven = N_LC_S_A | N_LC_S_B | N_LC_S_C | N_LC_S_D | N_LC_S_E | N_LC_S_F | N_LC_S_G;
    // Numbers and characters share one code space, and the mode decides. The number 8 lights seven
    // bars in mode 0; the character '8', code 56, is blank there and lights the same seven only in
    // mode 3.
    const Case cases[] = {
        {"8 all seven", 8, 0, seven},
        {"digit char blank outside text", '8', 0, 0},
        {"digit char in text", '8', 3, seven},
        {"O like 0", 'O', 3, S(seven & ~N_LC_S_G)},
        {"b lower case like B", 'b', 3, S(N_LC_S_A | N_LC_S_D | N_LC_S_E | N_LC_S_F | N_LC_S_GL | N_LC_S_UR | N_LC_S_LR)},
        {"B loses diagonals outside text", 'B', 0, S(N_LC_S_A | N_LC_S_D | N_LC_S_E | N_LC_S_F)},
        {"hex b is code 11", 11, 0, S(N_LC_S_C | N_LC_S_D | N_LC_S_E | N_LC_S_F | N_LC_S_G)},
        {"dash", '-', 1, N_LC_S_G},
        {"code 16 bar", 16, 2, N_LC_S_G},
        {"point bar", 18, 0, N_LC_S_DP},
        {"blank 17", 17, 3, 0},
        {"space", ' ', 3, 0},
        {"Z", 'z', 3, S(N_LC_S_A | N_LC_S_D | N_LC_S_UR | N_LC_S_LL)},
        {"<", '<', 3, S(N_LC_S_UR | N_LC_S_LR)},
        {"code 28", 28, 0, S(N_LC_S_D | N_LC_S_E | N_LC_S_F | N_LC_S_G)},
        {"code 29 none", 29, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(N_LC_SEGMENTS(c.code, c.mode), c.want);
    }
}

TEST_F(LcdTest, CellCodesByValueTypeAndMode)
{
    DT_DATE leap{};
    leap.year = 2024;
    leap.month = 2;
    leap.day = 29;
    // Turns the leap day into the day number that the date cases carry.
    DT_DATE_TO_GDN(&leap);
    struct Case {
        const char *what;
        uint8_t mode, cells;
        int16_t type;
        // The value as raw bytes, since the setter takes an untyped pointer and the type code
        // alone says how to read it.
        std::vector<uint8_t> data;
        std::vector<uint8_t> want;
        // Last and with a default, so that only the time code rows need to name it.
        int32_t offset = 0;
    };
    auto u32 = [](uint32_t v) { std::vector<uint8_t> b(4); std::memcpy(b.data(), &v, 4); return b; };
    auto u16 = [](uint16_t v) { std::vector<uint8_t> b(2); std::memcpy(b.data(), &v, 2); return b; };
    auto cpt = [](uint32_t tc, int32_t day) {
        CP_VT_TC_DAY_REC r{tc, uint32_t(day)};
        std::vector<uint8_t> b(8);
        std::memcpy(b.data(), &r, 8);
        return b;
    };
    // A length byte followed by the characters, with no terminator.
    auto pstr = [](const char *s) {
        std::vector<uint8_t> b{uint8_t(std::strlen(s))};
        b.insert(b.end(), s, s + std::strlen(s));
        return b;
    };
    // The time code 0x0A141E0C holds 10, 20, 30 and 12 in its bytes; 25 frames more make it
    // 10:20:31:12. The value without a time shows dashes whatever the offset. Numbers that are too
    // long lose their leading digits, while text loses its end.
    const Case cases[] = {
        {"number right-aligned", 0, 8, CP_VT_U32, u32(1234), {_, _, _, _, 1, 2, 3, 4}},
        {"ten digits keep the last eight", 0, 8, CP_VT_U32, u32(4123456789u), {2, 3, 4, 5, 6, 7, 8, 9}},
        {"zero shows one digit", 0, 4, CP_VT_U16, u16(0), {_, _, _, 0}},
        {"i16 read unsigned", 0, 6, CP_VT_S16, u16(0xFFFF), {_, 6, 5, 5, 3, 5}},
        {"time code plus offset", 1, 8, CP_VT_SMPTE, u32(0x0A141E0C), {1, 0, 2, 0, 3, 1, 1, 2}, 25},
        {"no time", 1, 8, CP_VT_SMPTE, u32(SMPTE_NO_TIME), {M, M, M, M, M, M, M, M}, 25},
        {"time code outside mode 1", 0, 4, CP_VT_SMPTE, u32(0x0A141E0C), {_, _, _, _}},
        {"MM SS FF", 1, 8, CP_VT_SMPTE2, u32(0x0A141E0C), {2, 0, 3, 0, 1, 2, _, _}},
        {"hex nibbles", 0, 8, CP_VT_HEX, u32(0x00AB12EF), {0, 0, 10, 11, 1, 2, 14, 15}},
        {"text pads with blanks", 3, 8, CP_VT_PSTR, pstr("HELLO"), {'H', 'E', 'L', 'L', 'O', ' ', ' ', ' '}},
        {"text cut at cells", 3, 3, CP_VT_PSTR, pstr("HELLO"), {'H', 'E', 'L'}},
        {"date long year", 2, 8, CP_VT_TC_DAY, cpt(0, leap.gdn), {2, 9, 0, 2, 2, 0, 2, 4}},
        {"date short year", 2, 6, CP_VT_TC_DAY, cpt(0, leap.gdn), {2, 9, 0, 2, 2, 4}},
        {"no date", 2, 8, CP_VT_TC_DAY, cpt(0, -1), {M, M, M, M, M, M, M, M}},
        {"CPT time in mode 1", 1, 8, CP_VT_TC_DAY, cpt(0x01020304, 5), {0, 1, 0, 2, 0, 3, 0, 4}},
        {"raw codes", 0, 3, CP_VT_HEX2, {19, 14, 22}, {19, 14, 22}},
    };
    uint16_t index = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        N_LC *lc = make(index, c.mode, c.cells, {20, 10, 60, 170});
        ASSERT_NE(lc, nullptr);
        // Type 21 sets the offset. It goes in before the value, so that the codes made by the next
        // call include it.
        if (c.offset) CP_ELEMENT_SETVAL_BY_TYPE(w, index, 21, const_cast<int32_t *>(&c.offset));
        std::vector<uint8_t> data = c.data;
        CP_ELEMENT_SETVAL_BY_TYPE(w, index, c.type, data.data());
        EXPECT_EQ(codes(lc), c.want);
        // Room for the length byte and 16 cells, the most a display has.
        uint8_t text[17] = {};
        // Read as a string, the display returns its cell codes and not printable digits: 1234
        // comes back as bytes 1 to 4 behind four blanks.
        CP_ELEMENT_GETVAL_BY_TYPE(w, index, CP_VT_PSTR, text);
        EXPECT_EQ(std::vector<uint8_t>(text + 1, text + 1 + text[0]), c.want);
        // Each case gets a new element, so neither offset nor codes reach the next one.
        CP_ELEMENT_KILL(w, lc->element);
        index++;
    }
}

TEST_F(LcdTest, ValuesReadBackByType)
{
    N_LC *lc = make(3, N_LC_M_TIMECODE, 8, {20, 10, 60, 170});
    N_LC_SETVAL_SMPTE(lc, 0x01020304);
    EXPECT_EQ(N_LC_GETVAL_SMPTE(lc), 0x01020304u);
    uint16_t low = 0;
    uint32_t word = 0;
    CP_ELEMENT_GETVAL_BY_TYPE(w, 3, CP_VT_U16, &low);
    CP_ELEMENT_GETVAL_BY_TYPE(w, 3, CP_VT_SMPTE, &word);
    // A 16-bit read takes the low word of the packed time code, here seconds and frames.
    EXPECT_EQ(low, 0x0304);
    EXPECT_EQ(word, 0x01020304u);
    CP_RGB red{65535, 0, 0}, got{};
    // One colour sets all three pens: the lit one takes it as given, the other two a dimmed share
    // with fractions cut off, so 30 % of 65535 is 19660.
    CP_ELEMENT_SETVAL_BY_TYPE(w, 3, CP_VT_COLOUR, &red);
    CP_ELEMENT_GETVAL_BY_TYPE(w, 3, CP_VT_COLOUR, &got);
    EXPECT_EQ(std::memcmp(&got, &red, sizeof got), 0);
    EXPECT_EQ(penColour(lc->litPen), 0xFF0000u);
    EXPECT_EQ(penColour(lc->unlitPen), rgbPixel({19660, 0, 0}));   // 30 %
    EXPECT_EQ(penColour(lc->bgPen), rgbPixel({6553, 0, 0}));       // 10 %
}

TEST_F(LcdTest, PalettesByVariant)
{
    struct Case { const char *what; uint16_t variant; const CP_RGB *given; CP_RGB lit, unlit, bg; };
    const CP_RGB blue{0, 0, 50000};
    const Case cases[] = {
        {"default green", 0, nullptr, {8191, 61439, 8191}, {2457, 18431, 2457}, {819, 6143, 819}},
        {"variant 1 dims to 10 %", 1, &blue, blue, {0, 0, 5000}, {0, 0, 5000}},
        {"variant 2 ignores the colour", 2, &blue, {27499, 27499, 23130}, {46517, 52942, 48573},
         {54998, 57054, 48573}},
    };
    uint16_t index = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CPELEMENT *e = add(w, CP_ELEMENT_T_PLAIN, index, {20, 10, 60, 170});
        // Set before the init call, which picks the palette by it.
        e->variant = c.variant;
        N_LC *lc = N_LC_INIT(nullptr, w, index, N_LC_M_NUMBER, 8, c.given, 1);
        ASSERT_NE(lc, nullptr);
        EXPECT_EQ(penColour(lc->litPen), rgbPixel(c.lit));
        EXPECT_EQ(penColour(lc->unlitPen), rgbPixel(c.unlit));
        EXPECT_EQ(penColour(lc->bgPen), rgbPixel(c.bg));
        // The frame argument, 1 here, is kept in the element's flags from bit 22 up.
        EXPECT_EQ((e->flags & CP_ELEMENT_F_KINDFIELD) >> 22, 1u);
        CP_ELEMENT_KILL(w, e);
        index++;
    }
}

TEST_F(LcdTest, LayoutByMode)
{
    // `right` is the element's right edge after the layout, which fits it to whole cells. Eight
    // cells of 17 and three gaps of 4 take 148, so the edge moves from 170 in to 158; the short
    // date needs 179 and moves it out to 189.
    struct Case { const char *what; uint8_t mode, cells; int16_t right; uint16_t seps; std::vector<int16_t> lefts; };
    // Element 10..170 (W = 160).
    const Case cases[] = {
        {"number: equal cells", 0, 6, 10 + 6 * 26, 0, {10, 36, 62, 88, 114, 140}},
        {"time code: gaps of w/3-1 after each pair", 1, 8, 10 + 3 * 4 + 8 * 17, 3,
         {10, 27, 48, 65, 86, 103, 124, 141}},
        {"date: gaps of w/2-1 after cells 2 and 4", 2, 8, 10 + 2 * 7 + 8 * 17, 2,
         {10, 27, 51, 68, 92, 109, 126, 143}},
        {"short date: one gap", 2, 4, 10 + 1 * 19 + 4 * 40, 1, {10, 50, 109, 149}},
        {"more than 16 cells", 0, 40, 10 + 16 * 10, 0, {10, 20}},
    };
    uint16_t index = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        N_LC *lc = make(index, c.mode, c.cells, {20, 10, 60, 170});
        EXPECT_EQ(lc->element->rect.right, c.right);
        EXPECT_EQ(lc->sepCount, c.seps);
        for (size_t i = 0; i < c.lefts.size(); i++) EXPECT_EQ(lc->cells[i].left, c.lefts[i]) << "cell " << i;
        // The first separator starts where the second cell ends.
        if (c.seps) { EXPECT_EQ(lc->seps[0].left, lc->cells[1].right); }
        // A second layout keeps the cells where they are.
        CP_ELEMENT_DISPATCH_MESSAGE(lc->element, CP_EM_RECT, 0, nullptr, 0);
        // The layout writes the same rectangle it reads, so an unstable one would creep with every
        // pass.
        EXPECT_EQ(lc->element->rect.right, c.right);
        CP_ELEMENT_KILL(w, lc->element);
        index++;
    }
}

TEST_F(LcdTest, InitRefusesMissingElementAndKeepsCallersRecord)
{
    EXPECT_EQ(N_LC_INIT(nullptr, nullptr, 3, 0, 8, nullptr, 0), nullptr);
    // No element has index 99, and the call must not create one.
    EXPECT_EQ(N_LC_INIT(nullptr, w, 99, 0, 8, nullptr, 0), nullptr);
    add(w, CP_ELEMENT_T_PLAIN, 3, {20, 10, 60, 170});
    // The record lives on the test's stack, so it can still be read once the element is gone.
    N_LC mine{};
    ASSERT_EQ(N_LC_INIT(&mine, w, 3, 0, 8, nullptr, 0), &mine);
    // The plain element was changed in place to the display's own type.
    EXPECT_EQ(CP_ELEMENT_FIND_BY_INDEX(w->elements, 3)->type, CP_ELEMENT_T_LCD);
    CP_ELEMENT_KILL(w, mine.element);
    EXPECT_EQ(mine.element, nullptr);   // the caller's record survives the kill
}

TEST_F(LcdTest, PixelsOnlyChangedCellsRedrawAndDisabledLook)
{
    N_LC *lc = make(3, N_LC_M_NUMBER, 4, {20, 10, 60, 90}, nullptr, 2);
    CP_WIND_SHOW(w);
    run();
    // 8 lights the middle bar and 0 does not, so one value shows both states.
    N_LC_SETVAL_LONG(lc, 8008);
    run();
    const uint32_t lit = penColour(lc->litPen), unlit = penColour(lc->unlitPen), bg = penColour(lc->bgPen);
    // The pixel checks below tell nothing unless the three colours differ.
    ASSERT_NE(lit, unlit);
    ASSERT_NE(unlit, bg);
    const CP_POINT g0 = middleOf(lc, 0), g1 = middleOf(lc, 1);
    EXPECT_EQ(pixel(w, g0.v, g0.h), lit);     // 8: middle lit
    EXPECT_EQ(pixel(w, g1.v, g1.h), unlit);   // 0: middle unlit
    // The cell's corner lies outside the inset area of the bars.
    EXPECT_EQ(pixel(w, lc->cells[1].top, lc->cells[1].left), bg);
    const std::string dir = TEST_TEMP_DIR("lcd");
    EXPECT_EQ(PLAT_HL_SAVE_PNG((dir + "/lcd.png").c_str()), 1);

    // Scribble on cells 0 and 3; a new value changing only cell 3 redraws
    // only cell 3, and the same value again redraws nothing.
    {
        // The dots go straight into the window's drawing, past the control, which therefore knows
        // nothing of them. Blue is in none of the display's pens.
        CPGDISAVE save{};
        GDI_ENTER(&w->view->gdi, &save);
        GDI_SET_FORE_RGB(&w->view->gdi, 0, 0, 65535);
        // The pixel call takes h before v, the reverse of the points.
        DRW_PIXEL(&w->view->gdi, g0.h, g0.v);
        const CP_POINT g3 = middleOf(lc, 3);
        DRW_PIXEL(&w->view->gdi, g3.h, g3.v);
        GDI_LEAVE(&w->view->gdi, &save);
        PLAT_COMP_INVAL(w->view->window, nullptr);
    }
    run();
    const CP_POINT g3 = middleOf(lc, 3);
    // Makes sure the dot reached the screen; otherwise its survival below would prove nothing.
    ASSERT_EQ(pixel(w, g0.v, g0.h), 0x0000FFu);
    N_LC_SETVAL_LONG(lc, 8008);
    run();
    EXPECT_EQ(pixel(w, g0.v, g0.h), 0x0000FFu);
    EXPECT_EQ(pixel(w, g3.v, g3.h), 0x0000FFu);
    // Cell 0 keeps its 8 and so its blue dot, while cell 3 turns from 8 to 9 and paints over its
    // own.
    N_LC_SETVAL_LONG(lc, 8009);
    run();
    EXPECT_EQ(pixel(w, g0.v, g0.h), 0x0000FFu);
    EXPECT_EQ(pixel(w, g3.v, g3.h), lit);   // 9: middle lit

    // Disabled: lit segments in the unlit colour, the rest in the background's.
    CP_ELEMENT_SETSTATE(w, 3, 0);
    // An explicit draw repaints all cells, so the dot in cell 0 goes as well.
    CP_ELEMENT_DRAW(lc->element);
    run();
    EXPECT_EQ(pixel(w, g0.v, g0.h), unlit);
    EXPECT_EQ(pixel(w, g1.v, g1.h), bg);
}

TEST_F(LcdTest, TimeCodeDotsBlinkWithTheFrames)
{
    N_LC *lc = make(3, N_LC_M_TIMECODE, 8, {20, 10, 60, 170});
    lc->element->flags |= N_LC_F_BLINK;
    CP_WIND_SHOW(w);
    run();
    const CP_RECT &s = lc->seps[0];
    // The upper dot's centre.
    const int16_t mid = int16_t(s.top + (s.bottom - s.top) / 2);
    // The centre of the upper half, one pixel down: a separator from 20 to 60 has its middle at 40
    // and gives v = 31.
    const CP_POINT dot{int16_t(s.top + (mid - s.top) / 2 + 1), int16_t(s.left + (s.right - s.left) / 2)};
    const uint32_t lit = penColour(lc->litPen), unlit = penColour(lc->unlitPen);
    struct Step { uint8_t frames; uint32_t want; };
    // At 25 frames the dots are lit for 0 to 12 and unlit for 13 to 24. The last step goes back to
    // frame 1 to show that they light again.
    const Step steps[] = {{0, lit}, {12, lit}, {13, unlit}, {24, unlit}, {1, lit}};
    for (const Step &st : steps) {
        SCOPED_TRACE(int(st.frames));
        // The frame sits in the low byte as a plain number, below a fixed hour of 1.
        N_LC_SETVAL_SMPTE(lc, 0x01000000u | st.frames);
        // The idle message is sent by hand, so that the dots are brought up to date at each step.
        CP_ELEMENT_DISPATCH_MESSAGE(lc->element, CP_EM_IDLE, 0, nullptr, 0);
        run();
        EXPECT_EQ(pixel(w, dot.v, dot.h), st.want);
    }
}

}  // namespace
