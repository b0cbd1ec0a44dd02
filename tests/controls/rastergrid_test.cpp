/*
 * rastergrid_test.cpp -- the raster element on a headless window: cells
 * painted on and off by clicks and drags (every changed cell told to the
 * owner), exclusive rows and columns, disabled cells, header clicks, the
 * linked scroll bars and drags that scroll, and the look.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

#include "controls/rastergrid.h"
#include "controls/slider.h"
#include "kinds_fixture.h"
#include "platform/headless.h"
#include "support/support.h"

namespace {

// 12 columns of 20 px and 10 rows of 15 px; 8 x 8 of them are shown.
constexpr int16_t kRows = 10, kCols = 12, kCW = 20, kRH = 15;

class RasterTest : public KindsTest {
protected:
    struct Change {
        int16_t row, column, value;
        bool operator==(const Change &) const = default;
    };
    CPWIND *w = nullptr;
    N_TR tr{};
    std::array<uint8_t, kRows * 2> on{}, off{};
    std::vector<Change> changes;
    std::vector<int16_t> rowHeaders, columnHeaders;
    static inline RasterTest *sSelf;

    void SetUp() override
    {
        KindsTest::SetUp();
        sSelf = this;
        w = window();
        tr.bounds = {0, 0, 160, 210};
        tr.columnHeader = {0, 30, 20, 190};
        tr.rowHeader = {20, 0, 140, 30};
        tr.content = {20, 30, 140, 190};
        tr.hBarRect = {144, 30, 160, 190};
        tr.vBarRect = {20, 192, 140, 208};
        tr.rows = kRows;
        tr.columns = kCols;
        tr.columnWidth = kCW;
        tr.rowHeight = kRH;
        tr.values = on.data();
        tr.disabled = off.data();
        tr.rowStride = 2;
        tr.window = w;
        tr.visibleColumns = 8;
        tr.visibleRows = 8;
        tr.paintColumnHeaders = 1;
        tr.refCon = 77;
        tr.cellProc = [](N_TR *t, int16_t, int16_t, int16_t value, const CP_RECT *r) {
            CPGDI *g = &t->window->view->gdi;
            GDI_SET_FORE_RGB(g, value ? 0 : 0xFFFF, value ? 0 : 0xFFFF, value ? 0 : 0xFFFF);
            DRW_PAINT_RECT(g, r);
        };
        tr.rowProc = [](N_TR *, int16_t row, const CP_RECT *) { sSelf->rowHeaders.push_back(row); };
        tr.columnProc = [](N_TR *, int16_t column, const CP_RECT *) { sSelf->columnHeaders.push_back(column); };
        tr.changeProc = [](N_TR *, int16_t row, int16_t column, int16_t value, uint32_t refCon) {
            EXPECT_EQ(refCon, 77u);
            sSelf->changes.push_back({row, column, value});
        };
        ASSERT_NE(CP_ELEMENT_ADD(w, CP_ELEMENT_T_RASTER, 1, &tr.bounds, 0, nullptr, &tr), nullptr);
        // The owner's scroll bars: their values are the first column and row.
        add(w, CP_ELEMENT_T_PLAIN, 2, tr.hBarRect);
        add(w, CP_ELEMENT_T_PLAIN, 3, tr.vBarRect);
        const N_SL_PROC follow = [](N_SL *sl) {
            if (!gN_TR_DRAWSCROLL || !gRASTER) return;
            int16_t &first = sl == &gRASTER->hBar ? gRASTER->firstColumn : gRASTER->firstRow;
            first = int16_t(N_SL_GETVAL(sl));
        };
        ASSERT_NE(N_SL_INIT(&tr.hBar, w, nullptr, 2, N_SL_K_HSCROLL, kCols - 8, 0, follow), nullptr);
        ASSERT_NE(N_SL_INIT(&tr.vBar, w, nullptr, 3, N_SL_K_VSCROLL, kRows - 8, 0, follow), nullptr);
        CP_ELEMENT_FIND_BY_INDEX(w->elements, 2)->link = 1;
        CP_ELEMENT_FIND_BY_INDEX(w->elements, 3)->link = 1;
        CP_WIND_REFRESH(w);
        run();
        changes.clear();
    }
    void TearDown() override
    {
        sSelf = nullptr;
        KindsTest::TearDown();
    }
    // The centre of a shown cell, in the window.
    CP_POINT cell(int16_t row, int16_t column) const
    {
        return {int16_t(tr.content.top + (row - tr.firstRow) * kRH + kRH / 2),
                int16_t(tr.content.left + (column - tr.firstColumn) * kCW + kCW / 2)};
    }
    // Press at the first point, move through the others, let go at the last.
    void drag(const std::vector<CP_POINT> &path, uint16_t mods = 0)
    {
        for (size_t i = 0; i < path.size(); i++) {
            const CP_POINT g = global(w, path[i].v, path[i].h);
            const PLAT_EVENT_KIND k = i == 0 ? PLAT_EV_MOUSE_DOWN : PLAT_EV_MOUSE_MOVE;
            PLAT_HL_MOUSE(k, g.v, g.h, 1, mods);
        }
        const CP_POINT g = global(w, path.back().v, path.back().h);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, g.v, g.h, 1, mods);
        run();
    }
    void disable(int16_t row, int16_t column) { off[row * 2 + column / 8] |= uint8_t(1u << (column % 8)); }
    std::vector<int16_t> onInRow(int16_t row) const
    {
        std::vector<int16_t> out;
        for (int16_t c = 0; c < kCols; c++)
            if (N_TR_GETVAL(&tr, row, c)) out.push_back(c);
        return out;
    }
};

TEST_F(RasterTest, ValuesStatesAndExclusiveLines)
{
    // The planes' layout: cell (1, 9) is bit 1 of byte 1 * stride + 1.
    on[3] = 0x02;
    EXPECT_EQ(N_TR_GETVAL(&tr, 1, 9), 1);
    EXPECT_EQ(N_TR_GETVAL(&tr, 1, 8), 0);
    disable(1, 9);   // a disabled cell keeps its bit but reads off
    struct Case {
        const char *what;
        int16_t row, column;
        int32_t value, state;
    } cases[] = {
        {"disabled with its bit set", 1, 9, 0, 0}, {"plain off", 0, 0, 0, 1},  {"row past the end", kRows, 0, 0, 0},
        {"negative column", 0, -1, 0, 0},          {"column past the end", 0, kCols, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(N_TR_GETVAL(&tr, c.row, c.column), c.value) << c.what;
        EXPECT_EQ(N_TR_GETSTATE(&tr, c.row, c.column), c.state) << c.what;
    }
    N_TR_SETVAL(&tr, 1, 9, 0);
    N_TR_SETVAL(&tr, kRows, 0, 1);
    EXPECT_EQ(on[3], 0x02) << "disabled and outside cells never change";
    EXPECT_TRUE(changes.empty());

    // One per row: (2, 5) on switches the rest of row 2 off, except a disabled cell.
    for (int16_t c = 0; c < kCols; c++) N_TR_SETVAL_ND(&tr, 2, c, 1);
    tr.onePerRow = 1;
    disable(2, 3);
    on[4] |= 0x08;   // (2, 3) on and disabled
    changes.clear();
    N_TR_SETVAL(&tr, 2, 5, 1);
    EXPECT_EQ(onInRow(2), (std::vector<int16_t>{5}));
    EXPECT_EQ(on[4] & 0x08, 0x08);
    EXPECT_EQ(changes.size(), size_t(kCols - 2)) << "only bits that changed are told";

    // One per column; switching off touches nothing else.
    tr.onePerRow = 0;
    tr.onePerColumn = 1;
    N_TR_SETVAL_ND(&tr, 4, 5, 1);
    EXPECT_EQ(N_TR_GETVAL(&tr, 2, 5), 0);
    EXPECT_EQ(changes.back(), (Change{4, 5, 1}));
    N_TR_SETVAL(&tr, 4, 5, 0);
    EXPECT_EQ(N_TR_GETVAL(&tr, 4, 5), 0);

    // Element values by type are not the raster's: no cell moves.
    const auto before = on;
    uint32_t u = 1;
    CP_ELEMENT_SETVAL_BY_TYPE(w, 1, 6, &u);
    CP_ELEMENT_SETVAL(w, 1, 1);
    EXPECT_EQ(on, before);

    // Without a value plane nothing is set and every cell is off and disabled.
    tr.values = nullptr;
    N_TR_SETVAL(&tr, 0, 0, 1);
    EXPECT_EQ(N_TR_GETVAL(&tr, 0, 0), 0);
    EXPECT_EQ(N_TR_GETSTATE(&tr, 0, 0), 0);
}

TEST_F(RasterTest, DragPaintsTheFirstCellsValueAndReportsEveryCell)
{
    disable(3, 2);
    drag({cell(3, 0), cell(3, 1), cell(3, 2), cell(3, 3), cell(3, 4)});
    EXPECT_EQ(onInRow(3), (std::vector<int16_t>{0, 1, 3, 4})) << "the disabled cell is skipped";
    EXPECT_EQ(changes, (std::vector<Change>{{3, 0, 1}, {3, 1, 1}, {3, 3, 1}, {3, 4, 1}}));
    // A press on an on cell clears; a drag down a column, then back up over a cell.
    changes.clear();
    drag({cell(3, 1), cell(4, 1), cell(5, 1), cell(4, 1)});
    EXPECT_EQ(changes, (std::vector<Change>{{3, 1, 0}}));
    EXPECT_EQ(onInRow(3), (std::vector<int16_t>{0, 3, 4}));
    drag({cell(3, 4), cell(3, 3), cell(3, 2), cell(3, 0)});
    EXPECT_TRUE(onInRow(3).empty());
    // A press on the disabled cell leaves it alone.
    changes.clear();
    drag({cell(3, 2)});
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(onInRow(3).empty());
}

TEST_F(RasterTest, HeaderClicksSwitchWholeLines)
{
    const CP_POINT col4{10, int16_t(tr.columnHeader.left + 4 * kCW + 5)};
    drag({col4});
    for (int16_t r = 0; r < kRows; r++) EXPECT_EQ(N_TR_GETVAL(&tr, r, 4), 1) << r;
    drag({col4}, CP_MOD_SHIFT);
    for (int16_t r = 0; r < kRows; r++) EXPECT_EQ(N_TR_GETVAL(&tr, r, 4), 0) << r;
    tr.onePerColumn = 1;
    changes.clear();
    drag({col4});
    EXPECT_EQ(changes, (std::vector<Change>{{0, 4, 1}})) << "exclusive: only row 0";
    // A drag down the row headers switches each row it passes.
    tr.onePerColumn = 0;
    changes.clear();
    const int16_t h = 10;
    drag({{cell(1, 0).v, h}, {cell(2, 0).v, h}, {cell(3, 0).v, h}});
    for (int16_t r : {1, 2, 3}) EXPECT_EQ(onInRow(r).size(), size_t(kCols)) << r;
    EXPECT_TRUE(onInRow(4).empty());
    EXPECT_EQ(changes.size(), size_t(3 * kCols));
}

TEST_F(RasterTest, LinkedBarScrollsAndDragsScrollBack)
{
    // A click on the bar's right arrow: the owner's procedure moves the first column.
    const CPELEMENT *bar = CP_ELEMENT_FIND_BY_INDEX(w->elements, 2);
    clickAt(w, int16_t((tr.hBar.incBox.top + tr.hBar.incBox.bottom) / 2),
            int16_t((tr.hBar.incBox.left + tr.hBar.incBox.right) / 2));
    EXPECT_EQ(N_SL_GETVAL(&tr.hBar), 1u);
    EXPECT_EQ(tr.firstColumn, 1);
    EXPECT_EQ(gRASTER, &tr);
    EXPECT_EQ(gN_TR_DRAWSCROLL, 0);
    EXPECT_TRUE(bar->flags & CP_ELEMENT_F_VISIBLE);
    // The content was redrawn at the new position: column 1 now shows first.
    N_TR_SETVAL_ND(&tr, 0, 1, 1);
    N_TR_REDRAWCONT(&tr);
    run();
    EXPECT_EQ(pixel(w, cell(0, 1).v, cell(0, 1).h), 0x000000u);

    // From column 3 shown first, a drag out to the left scrolls back to 0
    // a column at a time, setting the cells passed.
    tr.firstColumn = 3;
    N_SL_SETVAL(&tr.hBar, 3);
    N_TR_SETVAL_ND(&tr, 0, 1, 0);
    changes.clear();
    drag({cell(2, 3), {cell(2, 3).v, int16_t(tr.content.left - 30)}});
    EXPECT_EQ(tr.firstColumn, 0);
    EXPECT_EQ(N_SL_GETVAL(&tr.hBar), 0u);
    EXPECT_EQ(onInRow(2), (std::vector<int16_t>{0, 1, 2, 3}));
    EXPECT_EQ(changes, (std::vector<Change>{{2, 3, 1}, {2, 2, 1}, {2, 1, 1}, {2, 0, 1}}));
    // And down past the last shown row as far as the grid goes.
    changes.clear();
    drag({cell(7, 5), {int16_t(tr.content.bottom + 20), cell(7, 5).h}});
    EXPECT_EQ(tr.firstRow, kRows - 8);
    EXPECT_EQ(N_SL_GETVAL(&tr.vBar), uint32_t(kRows - 8));
    EXPECT_EQ(changes, (std::vector<Change>{{7, 5, 1}, {8, 5, 1}, {9, 5, 1}}));
}

TEST_F(RasterTest, ScreenshotShowsCellsHeadersAndDimmedCells)
{
    N_TR_SETVAL_ND(&tr, 0, 0, 1);
    disable(1, 1);
    rowHeaders.clear();
    columnHeaders.clear();
    CP_ELEMENT_DRAW(CP_ELEMENT_FIND_BY_INDEX(w->elements, 1));
    run();
    EXPECT_EQ(columnHeaders, (std::vector<int16_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(rowHeaders, (std::vector<int16_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    const std::string png = TEST_TEMP_DIR("raster") + "/raster.png";
    ASSERT_EQ(PLAT_HL_SAVE_PNG(png.c_str()), 1);
    EXPECT_GT(TEST_READ_FILE(png).size(), 500u);
    EXPECT_EQ(pixel(w, cell(0, 0).v, cell(0, 0).h), 0x000000u) << "an on cell";
    EXPECT_EQ(pixel(w, cell(0, 1).v, cell(0, 1).h), 0xFFFFFFu) << "an off cell";
    EXPECT_EQ(pixel(w, 10, tr.columnHeader.left + 5), penPixel(5, 1)) << "a painted column header";
    EXPECT_NE(pixel(w, 30, 10), penPixel(5, 1)) << "row headers are not painted";
    // The disabled cell: its old face under the dimming pattern.
    const CP_POINT d = cell(1, 1);
    std::set<uint32_t> seen;
    for (int16_t dv = -2; dv <= 2; dv++)
        for (int16_t dh = -2; dh <= 2; dh++) seen.insert(pixel(w, int16_t(d.v + dv), int16_t(d.h + dh)));
    EXPECT_EQ(seen, (std::set<uint32_t>{0xFFFFFFu, penPixel(4, 1)}));
    // Nothing is drawn while the window's drawing is suspended.
    w->flags |= CP_WIND_F_SUSPENDED;
    N_TR_SETVAL(&tr, 0, 1, 1);
    run();
    w->flags &= ~CP_WIND_F_SUSPENDED;
    EXPECT_EQ(pixel(w, cell(0, 1).v, cell(0, 1).h), 0xFFFFFFu);
}

}  // namespace
