// Pens: the applied-attribute cache, the standard pens, the list, and
// selection of disposed pens.
#include "gui_fixture.h"

#include "draw/draw.h"

class Pen : public GuiTest {
protected:
    CPGDI g{};
    CPGDISAVE s{};
    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_EQ(GDI_NEW(&g, 8, 2, 7, 0), 1);
        GDI_ENTER(&g, &s);
    }
    void TearDown() override
    {
        GDI_LEAVE(&g, &s);
        GDI_DISPOSE(&g);
        GuiTest::TearDown();
    }
};

TEST_F(Pen, SecondSelectAppliesOnlyTheMode)
{
    CPGDI fresh{};
    ASSERT_EQ(GDI_NEW(&fresh, 2, 2, 7, 0), 1);
    CPGDISAVE fs{};
    GDI_ENTER(&fresh, &fs);
    // The new context's cache is all 0xFE: everything differs.
    EXPECT_EQ(_CP_PEN_ATRIB_DIFF(&fresh.applied, &CP_PEN_GET_STD(0)->attr), 15u);
    fresh.port->penWidth = 7;
    EXPECT_EQ(CP_PEN_SELECT(nullptr, &fresh), nullptr);   // standard pen 0; none before
    EXPECT_EQ(fresh.port->penWidth, 1);
    EXPECT_EQ(fresh.selectedPen, CP_PEN_GET_STD(0));

    // Tamper with the port: a second select must not re-apply colour or
    // size, but must re-apply the mode.
    fresh.port->fore = {1, 2, 3};
    fresh.port->penWidth = 5;
    fresh.port->penMode = RAS_PAT_XOR;
    EXPECT_EQ(CP_PEN_SELECT(nullptr, &fresh), CP_PEN_GET_STD(0));
    EXPECT_EQ(fresh.port->fore.red, 1);
    EXPECT_EQ(fresh.port->penWidth, 5);
    EXPECT_EQ(fresh.port->penMode, RAS_PAT_COPY);
    GDI_LEAVE(&fresh, &fs);
    GDI_DISPOSE(&fresh);
}

TEST_F(Pen, DifferenceRules)
{
    CPPENATTR x{}, y{};
    y.color2 = {65535, 0, 0};
    EXPECT_EQ(_CP_PEN_ATRIB_DIFF(&x, &y), 0u);                      // second colour unused in copy mode
    x.mode = y.mode = CP_PEN_MODE_TWO_COLOR;
    EXPECT_EQ(_CP_PEN_ATRIB_DIFF(&x, &y), uint32_t(CP_PEN_A_MODE));
    y = x;
    x.patKind = y.patKind = CP_PEN_PAT_GRAY;
    x.pattern[0] = 1;                                               // bytes only count for own patterns
    EXPECT_EQ(_CP_PEN_ATRIB_DIFF(&x, &y), 0u);
    x.patKind = y.patKind = CP_PEN_PAT_OWN;
    EXPECT_EQ(_CP_PEN_ATRIB_DIFF(&x, &y), uint32_t(CP_PEN_A_PATTERN));
}

TEST_F(Pen, CloneAndChange)
{
    CPPEN *c = CP_PEN_CLONE(CP_PEN_GET_STD(3), nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->attr.mode, CP_PEN_MODE_XOR);
    EXPECT_EQ(c->attr.patKind, CP_PEN_PAT_OWN);
    EXPECT_EQ(c->attr.pattern[0], 0xF8);
    EXPECT_EQ(c->attr.pattern[7], 0x7C);
    EXPECT_EQ(c->flags & CP_PEN_F_SELECTED, 0u);
    EXPECT_EQ(CP_PEN_GET_STD(8), nullptr);

    c->attr.mask = 0;
    CPPENATTR a{};
    a.mask = CP_PEN_A_SIZE;
    a.size = 1;   // what it has: no change
    CP_PEN_CHANGE(c, &a);
    EXPECT_EQ(c->attr.mask, 0u);
    a.mask = CP_PEN_A_PATTERN;
    a.patKind = CP_PEN_PAT_OWN;   // same kind, other bytes
    CP_PEN_CHANGE(c, &a);
    EXPECT_EQ(c->attr.mask, uint32_t(CP_PEN_A_PATTERN));
    EXPECT_EQ(c->attr.pattern[0], 0);
    CP_PEN_DISPOSE(c);
}

TEST_F(Pen, ListStaysLinkedAndStandardPensAreKept)
{
    CPPEN *p1 = CP_PEN_CREATE(), *p2 = CP_PEN_CREATE(), *p3 = CP_PEN_CREATE();
    EXPECT_EQ(gPENS, p3);
    CP_PEN_DISPOSE(p2);
    EXPECT_EQ(p3->next, p1);
    CP_PEN_DISPOSE(p1);
    CPPEN *last = gPENS;
    while (last->next) last = last->next;
    EXPECT_EQ(gPENS->prev, last);   // the head's prev is the last pen
    CP_PEN_DISPOSE(p3);
    CP_PEN_DISPOSE(CP_PEN_GET_STD(0));
    EXPECT_TRUE(_CP_PEN_IS_LIVE(CP_PEN_GET_STD(0)));
}

TEST_F(Pen, DisposedSelectedPenIsNeverFollowed)
{
    CPPEN *p = CP_PEN_CREATE();
    CP_PEN_SELECT(p, &g);
    CP_PEN_DISPOSE(p);
    CP_RGB c{9, 9, 9};
    GDI_GET_FORE(&g, &c);
    EXPECT_EQ(c.red, 9);                                  // nothing read from the freed pen
    EXPECT_EQ(CP_PEN_SELECT(p, &g), nullptr);             // stale pen: standard pen 0, no previous
    EXPECT_EQ(g.selectedPen, CP_PEN_GET_STD(0));
}

TEST_F(Pen, ModesOnPixels)
{
    // Standard pen 5: transparent, diagonal pattern in the hilite colour.
    // Row 0 of the pattern is 0x01: only column 7 is painted.
    const CP_RECT r{0, 0, 2, 8};
    whiten(g);
    CP_PEN_SELECT(CP_PEN_GET_STD(5), &g);
    DRW_PAINT_RECT(&g, &r);
    EXPECT_EQ(ascii(g), ".......#\n......#.\n");   // hilite of a zeroed ap is black
    // Standard pen 2: xor grey; twice restores.
    CP_PEN_SELECT(CP_PEN_GET_STD(2), &g);
    DRW_PAINT_RECT(&g, &r);
    EXPECT_EQ(ascii(g), "#.#.#.##\n.#.#.###\n");
    DRW_PAINT_RECT(&g, &r);
    EXPECT_EQ(ascii(g), ".......#\n......#.\n");
    // The own pen through the shortcuts.
    EXPECT_EQ(GDI_SET_PENPAT(&g, 2), 0);
    EXPECT_EQ(GDI_SET_PENMODE(&g, 2), 0);
    EXPECT_EQ(GDI_SET_FORE_RGB(&g, 0, 0, 0), 0);
    DRW_PAINT_RECT(&g, &r);
    EXPECT_EQ(ascii(g), "########\n########\n");
    EXPECT_EQ(g.selectedPen, g.ownPen);
}
