// The layout script placing elements of a headless window.
#include "gui/layout.h"

#include "gui/elemvalue.h"
#include "wind_fixture.h"

// gtest's templates find this operator and the one below through argument-dependent lookup in the
// global namespace, where CP_RECT lives. Inside the unnamed namespace they would not be found.
static bool operator==(const CP_RECT &a, const CP_RECT &b)
{
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
// Prints top, left, bottom, right, the order of the braces in the expectations, so a failure can
// be compared number by number.
static std::ostream &operator<<(std::ostream &o, const CP_RECT &r)
{
    return o << "(" << r.top << "," << r.left << "," << r.bottom << "," << r.right << ")";
}

namespace {

struct LayoutTest : WindTest {
    CPWIND *w = nullptr;
    void SetUp() override
    {
        WindTest::SetUp();
        w = plainWindow();
        ASSERT_NE(w, nullptr);
    }
    // The 1 x 1 rectangle is only a start value: a test sees an element move when a script places
    // it.
    CPELEMENT *add(uint16_t type, uint16_t index)
    {
        const CP_RECT r{0, 0, 1, 1};
        return CP_ELEMENT_ADD(w, type, index, &r, 0, nullptr, nullptr);
    }
    // Returns a copy, so a rectangle kept from before a layout call stays as it was. The window
    // must already hold an element with this index.
    CP_RECT at(uint16_t index) { return CP_ELEMENT_FIND_BY_INDEX(w->elements, index)->rect; }
};


TEST_F(LayoutTest, ElementMarginsByKind)
{
    // A kind with margins of its own, one without (the test button), the
    // plain kind.
    static const CP_ELEMENT_KIND_DESC field = {
        .margins = [](const CPELEMENT *, int16_t m[4]) {
            // The order is top, left, bottom, right: in the 30 x 200 cell this gives 0+3, 0+4,
            // 30-3 and 200-15.
            CP_ELEMENT_MARGINS_FILL(m, 3, 4, 3, 15);
        }};
    CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_TEXT, &field);
    struct Case { uint16_t type; CP_RECT want; };
    const Case cases[] = {
        {CP_ELEMENT_T_TEXT, {3, 4, 27, 185}},
        {CP_ELEMENT_T_PLAIN, {0, 0, 30, 200}},
        {CP_ELEMENT_T_BUTTON, {3, 3, 27, 197}},
    };
    uint16_t index = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        add(c.type, index);
        CP_RECT cell{0, 0, 30, 200};
        CP_WIND_LAYOUT(w, &cell, CP_LAY_ELEMENT, int32_t(index));
        EXPECT_EQ(at(index), c.want);
        index++;
    }
}

TEST_F(LayoutTest, SplitsGiveTheRestItsMinimum)
{
    add(CP_ELEMENT_T_PLAIN, 1);
    add(CP_ELEMENT_T_PLAIN, 2);
    const CP_RECT wide{0, 0, 50, 120};
    // Only 20 of the 120 pixels remain after the first 100. The rest still gets its minimum of 50
    // and ends at 100+50.
    CP_WIND_LAYOUT(w, &wide, CP_LAY_SPLIT, CP_LAY_LEFT, CP_LAY_PIXELS, 100, 50, CP_LAY_ELEMENT, 1, CP_LAY_ELEMENT, 2);
    EXPECT_EQ(at(1), (CP_RECT{0, 0, 50, 100}));
    EXPECT_EQ(at(2), (CP_RECT{0, 100, 50, 150})) << "the working rectangle grew to 150";

    const CP_RECT high{0, 0, 60, 100};
    // CP_LAY_PERCENT takes one operand more than CP_LAY_PIXELS: the share, the first part's own
    // minimum, then the minimum of the rest. A wrong count would shift the reading of everything
    // after it.
    CP_WIND_LAYOUT(w, &high, CP_LAY_SPLIT, CP_LAY_TOP, CP_LAY_PERCENT, 50, 40, 0, CP_LAY_ELEMENT, 1,
                   CP_LAY_ELEMENT, 2);
    EXPECT_EQ(at(1), (CP_RECT{0, 0, 40, 100})) << "50 % is 30, raised to the minimum 40";
    EXPECT_EQ(at(2), (CP_RECT{40, 0, 60, 100}));

    // Right edge: the first part at the right, the rest before it.
    CP_WIND_LAYOUT(w, &wide, CP_LAY_SPLIT, CP_LAY_RIGHT, CP_LAY_PIXELS, 20, 0, CP_LAY_ELEMENT, 1, CP_LAY_ELEMENT, 2);
    EXPECT_EQ(at(1), (CP_RECT{0, 100, 50, 120}));
    EXPECT_EQ(at(2), (CP_RECT{0, 0, 50, 100}));
}

TEST_F(LayoutTest, AKindsOwnRectangleMovesTheNextPartUp)
{
    CPELEMENT *small = add(CP_ELEMENT_T_PLAIN, 1);
    add(CP_ELEMENT_T_PLAIN, 2);
    // Answers property 36 with a rectangle 12 high at the element's own top and returns 1 for
    // other properties. Other messages go on to the default hook.
    small->hook = [](CPELEMENT *e, int16_t msg, int16_t a, void *d, void *hd) -> uint32_t {
        if (msg == CP_EM_GETPROP && a == 36) {
            *static_cast<CP_RECT *>(d) = {e->rect.top, e->rect.left, int16_t(e->rect.top + 12), e->rect.right};
            return 0;
        }
        return msg == CP_EM_GETPROP ? 1 : _CP_ELEMENT_DUMMY_HOOK(e, msg, a, d, hd);
    };
    const CP_RECT r{0, 0, 100, 100};
    CP_WIND_LAYOUT(w, &r, CP_LAY_SPLIT, CP_LAY_TOP, CP_LAY_PIXELS, 40, 0, CP_LAY_ELEMENT, 1, CP_LAY_ELEMENT, 2);
    EXPECT_EQ(at(1), (CP_RECT{0, 0, 40, 100}));
    // The second part keeps its height of 100-40 = 60 and only moves up, from 40 to 12, so it ends
    // at 72 and not at 100.
    EXPECT_EQ(at(2), (CP_RECT{12, 0, 72, 100})) << "starts right below the 12 pixels used";
}

TEST_F(LayoutTest, CompositeNodesAndReadingPastWhatIsNotPlaced)
{
    for (uint16_t i = 1; i <= 6; i++) add(CP_ELEMENT_T_PLAIN, i);
    add(CP_ELEMENT_T_GROUP, 7);
    const CP_RECT r{0, 0, 100, 300};
    // Rows of a grid, a margin and a group box around a stack.
    CP_WIND_LAYOUT(w, &r, CP_LAY_GRID, CP_LAY_TOP, 2, 10,
                   CP_LAY_MARGIN, 5, 6, 7, 8, CP_LAY_ELEMENT, 1,
                   CP_LAY_GROUP, 7, CP_LAY_STACK, CP_LAY_LEFT, 2, 50, CP_LAY_ELEMENT, 2, CP_LAY_ELEMENT, 3);
    // The grid leaves 10 before each row, so the rows are 10 to 50 and 60 to 100. The margin node
    // reads left, top, right, bottom, unlike a kind's margins: 10+6, 0+5, 50-8, 300-7.
    EXPECT_EQ(at(1), (CP_RECT{16, 5, 42, 293}));
    EXPECT_EQ(at(2), (CP_RECT{76, 8, 92, 58}));
    EXPECT_EQ(at(3), (CP_RECT{76, 58, 92, 108}));
    EXPECT_EQ(at(7), (CP_RECT{72, 4, 96, 296})) << "the group box goes round what its child used";

    // Centre: the middle strip first, then the bands.
    CP_WIND_LAYOUT(w, &r, CP_LAY_CENTRE, CP_LAY_LEFT, 100, CP_LAY_ELEMENT, 4, CP_LAY_ELEMENT, 5, CP_LAY_ELEMENT, 6);
    // The strip of 100 is centred in 300, which leaves (300-100)/2 = 100 for each band.
    EXPECT_EQ(at(4), (CP_RECT{0, 100, 100, 200}));
    EXPECT_EQ(at(5), (CP_RECT{0, 0, 100, 100}));
    EXPECT_EQ(at(6), (CP_RECT{0, 200, 100, 300}));

    // An empty rectangle, an unknown edge and an opcode above 7 place
    // nothing; the nodes after them are still read in order.
    const CP_RECT before = at(2);
    const CP_RECT empty{10, 10, 10, 50};
    CP_WIND_LAYOUT(w, &empty, CP_LAY_GRID, CP_LAY_TOP, 3, 0, CP_LAY_ELEMENT, 2, 8, CP_LAY_SPLIT, 99, CP_LAY_PIXELS,
                   5, 0, CP_LAY_ELEMENT, 2, CP_LAY_ELEMENT, 3);
    EXPECT_EQ(at(2), before);
    // The unknown opcode 9 takes the first cell and the split with edge 99 the second, along with
    // its operands and both children. Element 6 lands in 40 to 60 only if all of these were read
    // past.
    CP_WIND_LAYOUT(w, &r, CP_LAY_STACK, CP_LAY_TOP, 3, 20, 9, CP_LAY_SPLIT, 99, CP_LAY_PIXELS, 5, 0,
                   CP_LAY_ELEMENT, 2, CP_LAY_ELEMENT, 3, CP_LAY_ELEMENT, 6);
    EXPECT_EQ(at(2), before);
    EXPECT_EQ(at(6), (CP_RECT{40, 0, 60, 300})) << "the third cell of the stack";
}

TEST_F(LayoutTest, SplitterElementSitsBetweenTheParts)
{
    add(CP_ELEMENT_T_PLAIN, 1);
    add(CP_ELEMENT_T_PLAIN, 2);
    CPELEMENT *bar = add(CP_ELEMENT_T_DIVIDER, 3);
    // The split position comes from the bar's current rectangle and not from the script, so it
    // must be set before the layout call. The first part ends at 70 and the second starts at 74,
    // behind the 4 pixels of the bar.
    bar->rect = {0, 70, 100, 74};
    const CP_RECT r{0, 0, 100, 200};
    CP_WIND_LAYOUT(w, &r, CP_LAY_SPLITTER, CP_LAY_LEFT, 3, 30, 50, CP_LAY_ELEMENT, 1, CP_LAY_ELEMENT, 2);
    EXPECT_EQ(at(1), (CP_RECT{0, 0, 100, 70}));
    EXPECT_EQ(at(3), (CP_RECT{0, 70, 100, 74}));
    EXPECT_EQ(at(2), (CP_RECT{0, 74, 100, 200}));
}

}   // namespace
