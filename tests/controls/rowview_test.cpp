/*
 * rowview_test.cpp -- row views on a headless window: layout to whole
 * rows, the row count's selection rules, selecting and scrolling, clicks
 * with modifiers, keys, header clicks and column resizing, scrolled and
 * fixed columns, and the pixels drawn.
 */
#include <array>

#include "core/memory.h"
#include "gui/layout.h"
#include "gui/menu.h"
#include "gui/menumgr.h"
#include "gui/windmemory.h"
#include "rowview_fixture.h"

namespace {

/* ---------------------------------------------------------------- layout */

TEST_F(RowViewTest, LayoutShowsWholeRowsAndPlacesBarsAndButtons)
{
    // 100 high, header 16, rows 18: 4 rows, and the element shrinks to 88.
    N_RV *rv = make({20, 20, 120, 220}, N_RV_O_REMOVE | N_RV_O_ADD | N_RV_O_GROWBOX, 16, 18,
                    [](N_RV &r) { r.removeButton = 4, r.addButton = 5; });
    ASSERT_NE(rv, nullptr);
    EXPECT_EQ(rv, &rec) << "no private copy without option 0x100";
    // Rects here run top, left, bottom, right, so the element is 120 - 20 = 100 high. Less the
    // header, 84 remain, and 84 / 18 gives 4 whole rows with 12 pixels over.
    EXPECT_EQ(rv->visibleRows, 4u);
    // 20 + 16 + 4 * 18 = 108: the 12 spare pixels are taken off the bottom, and the element's own
    // rect must agree with the record's copy of it.
    EXPECT_EQ(rv->elementRect.bottom, 108);
    EXPECT_EQ(CP_ELEMENT_FIND_BY_INDEX(w->elements, 1)->rect.bottom, 108);
    EXPECT_EQ(rv->rowsRect.top, 36);
    // The rows start at 20 + 16 = 36, but the header rect ends three pixels above them.
    EXPECT_EQ(rv->headerRect.bottom, 33);
    // From the bottom up: grow-box room, remove, add, the bar.
    const CP_RECT rm = CP_ELEMENT_FIND_BY_INDEX(w->elements, 4)->rect;
    const CP_RECT ad = CP_ELEMENT_FIND_BY_INDEX(w->elements, 5)->rect;
    const CP_RECT bar = CP_ELEMENT_FIND_BY_INDEX(w->elements, 2)->rect;
    // Each button takes 17 pixels, stacked upwards from the element's bottom: remove ends at 92,
    // add at 75, and the bar at 58. The bar therefore runs from 35 to 58, beside the rows.
    EXPECT_EQ(rm.bottom, 108 + 1 - 17);
    // The column of bar and buttons lies outside the element, two pixels right of its edge at 220.
    EXPECT_EQ(rm.left, 222);
    EXPECT_EQ(ad.bottom, rm.bottom - 17);
    EXPECT_EQ(bar.bottom, ad.bottom - 17);
    EXPECT_EQ(bar.top, rv->rowsRect.top - 1);
    EXPECT_EQ(CP_ELEMENT_FIND_BY_INDEX(w->elements, 2)->type, CP_ELEMENT_T_SLIDER);
    EXPECT_EQ(CP_ELEMENT_FIND_BY_INDEX(w->elements, 4)->type, CP_ELEMENT_T_ICON);
    EXPECT_FALSE(CP_ELEMENT_FIND_BY_INDEX(w->elements, 4)->flags & CP_ELEMENT_F_ENABLED) << "remove starts disabled";
    EXPECT_TRUE(CP_ELEMENT_FIND_BY_INDEX(w->elements, 5)->flags & CP_ELEMENT_F_ENABLED);

    // The error window's options: a horizontal bar, grids, backgrounds, remove.
    CP_ELEMENT_KILL(w, CP_ELEMENT_FIND_BY_INDEX(w->elements, 1));
    rv = make({20, 20, 120, 220}, 0xE09, 16, 18, [](N_RV &r) { r.hBar = 3, r.removeButton = 4; });
    ASSERT_NE(rv, nullptr);
    EXPECT_EQ(rv->flags, N_RV_F_VGRID | N_RV_F_HGRID | N_RV_F_BACKGROUNDS | N_RV_F_HILITE | N_RV_F_ENABLED);
    EXPECT_EQ(CP_ELEMENT_FIND_BY_INDEX(w->elements, 3)->rect.top, rv->elementRect.bottom + 2);
    // The remove button follows the row count: any rows enable it, and going back to 0 disables it
    // again.
    N_RV_SETMAX(rv, 500);
    EXPECT_TRUE(CP_ELEMENT_FIND_BY_INDEX(w->elements, 4)->flags & CP_ELEMENT_F_ENABLED);
    N_RV_SETMAX(rv, 0);
    EXPECT_FALSE(CP_ELEMENT_FIND_BY_INDEX(w->elements, 4)->flags & CP_ELEMENT_F_ENABLED);

    // No such element: null, and the element is left alone.
    N_RV bad{};
    bad.element = 40;
    EXPECT_EQ(N_RV_INIT(&bad, w, nullptr), nullptr);
}

// With the private option the caller's record serves as a template. The row view works on its own
// copy, which lives as long as the element, so code must use the pointer returned and not the
// record passed in.
TEST_F(RowViewTest, PrivateCopyIsTheRecordInUseAndFreedWithTheElement)
{
    N_RV *rv = make({20, 20, 120, 220}, N_RV_O_PRIVATE | N_RV_O_MULTI);
    ASSERT_NE(rv, nullptr);
    EXPECT_NE(rv, &rec);
    // The element has to point at the copy, because messages sent to the element reach the row
    // view through this pointer.
    EXPECT_EQ(CP_ELEMENT_FIND_BY_INDEX(w->elements, 1)->control, rv);
    EXPECT_EQ(rv->slots[2].width, 70);
    // The column number is read through the macro because the same field also carries the hidden
    // flag in bit 0.
    EXPECT_EQ(N_RV_SLOT_NUMBER(rv->slots[2]), 2);
    N_RV_SETMAX(rv, 20);
    // The kill on the next line frees the record, so the fixture's global pointer to it is dropped
    // first. The local pointer is not used after that either.
    gRV = nullptr;
    CP_ELEMENT_KILL(w, CP_ELEMENT_FIND_BY_INDEX(w->elements, 1));   // ASan catches a leak or a double free
    // The bar is a separate element that outlives the row view. It had been turned into a slider
    // at set-up and must go back to a plain element.
    EXPECT_EQ(CP_ELEMENT_FIND_BY_INDEX(w->elements, 2)->type, CP_ELEMENT_T_PLAIN) << "the bar is released";
}

TEST_F(RowViewTest, WindowsRememberTheColumnLayout)
{
    N_RV *rv = make({20, 20, 120, 220}, 0);
    ASSERT_NE(rv, nullptr);
    w->classID = CP_FOURCC("RVLT");
    // A width that differs from the starting one by 25, so that the check at the end cannot pass
    // by chance.
    const uint16_t wide = uint16_t(rv->slots[0].width + 25);
    rv->slots[0].width = wide;
    _CP_WIND_AUTOROVI_SAVE(w);
    ASSERT_EQ(gNUMAUTOROVI, 1);
    EXPECT_EQ(gAUTOROVI[0].columns, rv->columnCount);
    // Putting the old width back first proves that the apply call, and not the earlier assignment,
    // produces the final width.
    rv->slots[0].width = uint16_t(wide - 25);
    _CP_WIND_AUTOROVI_APPLY(w);
    EXPECT_EQ(rv->slots[0].width, wide) << "the remembered width comes back";
    // The table is global and would outlive this test. Its pointer and its count are reset
    // together, since a count left at 1 would describe a table that is gone.
    MEM_DISPOSE_PTR(&gAUTOROVI);
    gNUMAUTOROVI = 0;
}

/* ---------------------------------------------------------------- row count and selection */

TEST_F(RowViewTest, RowCountChangesFollowTheSelectionRules)
{
    N_RV *rv = make({20, 20, 200, 220}, N_RV_O_MULTI);
    ASSERT_NE(rv, nullptr);
    // Messages sent while the view was being made are dropped, so the count below covers the
    // change of row count alone.
    gWindMsgs.clear();
    N_RV_SETMAX(rv, 10);
    EXPECT_EQ(rv->currentRow, 0u);
    EXPECT_EQ(selected(), (std::vector<uint32_t>{0}));
    EXPECT_GE(count(CP_WM_RVSELECT), 1);

    // Rows 2, 3 and 7 join row 0, which the fill had selected, and then row 0 is taken out. That
    // leaves {2, 3, 7}, a selection whose first row is not row 0.
    for (uint32_t r : {2u, 3u, 7u}) N_RV_SET_SELECTED(rv, r, 1, 0);
    N_RV_SET_SELECTED(rv, 0, 0, 0);
    // Rows 2, 3 and 7 all still exist with 9 rows, yet the selection shrinks to row 2: a multiple
    // selection does not survive a change of the count.
    N_RV_SETMAX(rv, 9);
    EXPECT_EQ(selected(), (std::vector<uint32_t>{2})) << "collapses to its first row";
    // With 2 rows only 0 and 1 are left. Row 2 is not replaced by a neighbour, so nothing stays
    // selected.
    N_RV_SETMAX(rv, 2);
    EXPECT_TRUE(selected().empty()) << "its first row is gone";
    uint16_t first = 0;
    EXPECT_EQ(N_RV_GET_FIRST_SELECTED(rv, &first), 0);

    gWindMsgs.clear();
    N_RV_SELECT_ALL(rv, 1);
    EXPECT_EQ(N_RV_GET_MAX_SELECTED(rv, nullptr), 2u) << "bits beyond the count do not count";
    N_RV_SETMAX(rv, 0);
    EXPECT_EQ(count(CP_WM_RVEMPTY), 1);

    // Single-select: a fill from empty makes row 0 current; 0 rows says 46.
    CP_ELEMENT_KILL(w, CP_ELEMENT_FIND_BY_INDEX(w->elements, 1));
    rv = make({20, 20, 200, 220}, 0);
    gWindMsgs.clear();
    // Row 0 becomes current as it does with multiple selection, but here exactly one select
    // message is expected.
    N_RV_SETMAX(rv, 5);
    EXPECT_EQ(rv->currentRow, 0u);
    EXPECT_EQ(count(CP_WM_RVSELECT), 1);
    N_RV_SETMAX(rv, 0);
    EXPECT_EQ(count(CP_WM_RVEMPTY), 1);

    // Toggle mode: a new list starts with nothing selected.
    CP_ELEMENT_KILL(w, CP_ELEMENT_FIND_BY_INDEX(w->elements, 1));
    rv = make({20, 20, 200, 220}, N_RV_O_MULTI | N_RV_O_TOGGLE);
    N_RV_SETMAX(rv, 5);
    EXPECT_TRUE(selected().empty());
}

TEST_F(RowViewTest, SetMaxAndSelectKeepTheFirstVisibleRowInRange)
{
    N_RV *rv = make({20, 20, 200, 220}, 0, 0, 18);   // no header: 10 rows of 18
    ASSERT_EQ(rv->visibleRows, 10u);
    N_RV_SETMAX(rv, 100);
    uint32_t max = 0;
    // The bar's value is the first visible row, so its maximum is the row count less one page: 100
    // - 10 = 90.
    CP_ELEMENT_GETVAL_BY_TYPE(w, 2, CP_VT_MAX, &max);
    EXPECT_EQ(max, 90u);

    // Scrolling moves no further than needed. Row 40 lies below the view, so it lands at the
    // bottom: 40 - 10 + 1 = 31. Row 5 then lies above the view and lands at the top.
    N_RV_SELECT_ITEM(rv, 40);
    EXPECT_EQ(rv->firstVisible, 31u) << "row 40 becomes the last visible row";
    EXPECT_EQ(N_RV_GET_LIST_START(rv), 31u) << "the bar follows";
    N_RV_SELECT_ITEM(rv, 5);
    EXPECT_EQ(rv->firstVisible, 5u);
    // The last argument is the number of rows to keep above the selected one: 60 - 2 = 58. For row
    // 99 that would give 97, which is cut to the bar's maximum of 90.
    N_RV_SELECT_ITEM_SPECIAL(rv, 60, 2);
    EXPECT_EQ(rv->firstVisible, 58u);
    N_RV_SELECT_ITEM_SPECIAL(rv, 99, 2);
    EXPECT_EQ(rv->firstVisible, 90u) << "no further than the last page";

    // The view stood at row 90, past the new end. The first visible row and the bar must both come
    // back to 50 - 10 = 40, or the two would disagree.
    N_RV_SETMAX(rv, 50);
    EXPECT_EQ(rv->firstVisible, 40u);
    CP_ELEMENT_GETVAL_BY_TYPE(w, 2, CP_VT_MAX, &max);
    EXPECT_EQ(max, 40u);
    EXPECT_EQ(N_RV_GET_LIST_START(rv), 40u);
    // Eight rows fit in a view of ten, so there is nothing to scroll and the first visible row can
    // only be 0.
    N_RV_SETMAX(rv, 8);
    EXPECT_EQ(rv->firstVisible, 0u);
    EXPECT_FALSE(N_RV_IS_ROW_VISIBLE(rv, 10));
}

/* ---------------------------------------------------------------- clicks */

TEST_F(RowViewTest, ClicksSelectRowsByModifiers)
{
    gRows = numbered(9);
    // 194 high less the footer's 14 leaves 180, which is 10 rows of 18. With 9 rows in the list,
    // the tenth place stays blank and gives the steps below a spot under the last row.
    N_RV *rv = make({20, 20, 214, 220}, N_RV_O_MULTI | N_RV_O_BACKGROUNDS, 0, 18,
                    [](N_RV &r) { r.footerHeight = 14; });
    ASSERT_EQ(rv->visibleRows, 10u);
    N_RV_SETMAX(rv, 9);
    show();
    struct Step { const char *what; int32_t row; uint16_t mods; uint32_t result; std::vector<uint32_t> sel; };
    // The steps build on each other, so their order matters. The shift-command step shows that a
    // command-click moves the current row: it extends from row 1 to row 0. Had it extended from
    // row 3, row 2 would have been selected as well.
    const Step steps[] = {
        {"plain click", 3, 0, N_RV_R_CHANGED, {3}},
        {"same again", 3, 0, N_RV_R_SAME, {3}},
        {"shift extends from the current row", 8, CP_MOD_SHIFT, N_RV_R_CHANGED, {3, 4, 5, 6, 7, 8}},
        {"command toggles one", 5, CP_MOD_CMD, N_RV_R_CHANGED, {3, 4, 6, 7, 8}},
        {"command adds one", 1, CP_MOD_CMD, N_RV_R_CHANGED, {1, 3, 4, 6, 7, 8}},
        {"shift with command keeps the others", 0, CP_MOD_SHIFT | CP_MOD_CMD, N_RV_R_CHANGED, {0, 1, 3, 4, 6, 7, 8}},
        {"option does nothing", 2, CP_MOD_OPTION, N_RV_R_SAME, {0, 1, 3, 4, 6, 7, 8}},
        {"below the last row clears", 9, 0, N_RV_R_CHANGED, {}},
        {"below again: nothing to clear", 9, 0, N_RV_R_NONE, {}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        // Cleared for each step, so a message from an earlier click cannot satisfy the count
        // below.
        gWindMsgs.clear();
        clickRow(uint32_t(s.row), s.mods);
        EXPECT_EQ(gLastResult, s.result);
        EXPECT_EQ(selected(), s.sel);
        if (s.result == N_RV_R_CHANGED) {
            EXPECT_GE(count(CP_WM_RVSELECT), 1);
        }
    }
    // Outside the rows (the footer): the selection is cleared, result 4.
    clickRow(2);
    // Five pixels below the rows is inside the 14-pixel footer. Row 2 was just selected, so there
    // is something to clear, yet the result says outside rather than changed, unlike a click on
    // the blank place below the last row.
    click(int16_t(rv->rowsRect.bottom + 5), int16_t(rv->rowsRect.left + 5));
    EXPECT_EQ(gLastResult, N_RV_R_OUTSIDE);
    EXPECT_TRUE(selected().empty());
}

// Toggle mode swaps the roles of the plain click and the command-click: the plain click adds or
// removes one row, and the command-click replaces the whole selection.
TEST_F(RowViewTest, ToggleModeAndSingleSelectClicks)
{
    gRows = numbered(5);
    N_RV *rv = make({20, 20, 200, 220}, N_RV_O_MULTI | N_RV_O_TOGGLE, 0);
    N_RV_SETMAX(rv, 5);
    show();
    clickRow(1);
    clickRow(3);
    EXPECT_EQ(selected(), (std::vector<uint32_t>{1, 3})) << "plain clicks toggle";
    clickRow(3);
    EXPECT_EQ(selected(), (std::vector<uint32_t>{1}));
    clickRow(4, CP_MOD_CMD);
    EXPECT_EQ(selected(), (std::vector<uint32_t>{4})) << "a command-click selects only it";

    CP_ELEMENT_KILL(w, CP_ELEMENT_FIND_BY_INDEX(w->elements, 1));
    rv = make({20, 20, 200, 220}, 0, 0);
    N_RV_SETMAX(rv, 0);
    clickRow(0);
    EXPECT_EQ(gLastResult, N_RV_R_NONE) << "an empty list answers 0";
    N_RV_SETMAX(rv, 5);
    gWindMsgs.clear();
    // The fill made row 0 current, so a click on row 2 is a real change. The second click on it
    // finds it current already and answers that nothing changed.
    clickRow(2);
    EXPECT_EQ(gLastResult, N_RV_R_CHANGED);
    EXPECT_EQ(rv->currentRow, 2u);
    EXPECT_EQ(count(CP_WM_RVSELECT), 1);
    clickRow(2);
    EXPECT_EQ(gLastResult, N_RV_R_SAME);
    clickRow(7);
    EXPECT_EQ(gLastResult, N_RV_R_NONE) << "below the last row";
    // A double click on a row opens it.
    PLAT_HL_TICKS(40);
    // Both clicks use this one point in row 0, with no ticks added between them, so that they
    // count as a double click.
    const CP_POINT g = global(w, int16_t(rv->rowsRect.top + 2), int16_t(rv->rowsRect.left + 5));
    PLAT_HL_CLICK(g.v, g.h, 1, 0);
    PLAT_HL_CLICK(g.v, g.h, 1, 0);
    run();
    EXPECT_EQ(gLastResult, N_RV_R_OPEN);
}

TEST_F(RowViewTest, DraggingARowVerticallyAsksTheOwnerToMoveIt)
{
    // Static, so that the lambda below can reach it without capturing anything. It therefore keeps
    // its contents between runs of this test and is cleared at the start.
    static std::vector<std::pair<int16_t, int16_t>> moves;
    moves.clear();
    gSwapProc = [](N_RV *, int16_t from, int16_t to) { moves.emplace_back(from, to); };
    gRows = numbered(6);
    N_RV *rv = make({20, 20, 200, 220}, 0, 0);
    N_RV_SETMAX(rv, 6);
    show();
    // Takes a starting height and a target in window coordinates. All the events are queued before
    // they are processed, because the press starts tracking that goes on to read the moves and the
    // release.
    auto drag = [&](int16_t fromV, CP_POINT to) {
        PLAT_HL_TICKS(40);
        const CP_POINT a = global(w, fromV, int16_t(rv->rowsRect.left + 30)), b = global(w, to.v, to.h);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, a.v, a.h, 1, 0);
        // The first move goes 8 pixels straight down, so the drag begins as a vertical one even
        // though the target may also lie to the side.
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, int16_t(a.v + 8), a.h, 1, 0);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, b.v, b.h, 1, 0);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, b.v, b.h, 1, 0);
        run();
    };
    const int16_t top = rv->rowsRect.top, left = rv->rowsRect.left;
    // 18 + 5 is a point in row 1, and 4 * 18 + 5 = 77 lies in row 4. The 90 pixels across stay
    // inside the rows.
    drag(int16_t(top + 18 + 5), {int16_t(top + 4 * 18 + 5), int16_t(left + 90)});
    EXPECT_EQ(moves, (std::vector<std::pair<int16_t, int16_t>>{{1, 4}}));
    EXPECT_EQ(rv->currentRow, 4u) << "the target row becomes current";
    // The height matches row 5, but the point is 30 pixels right of the rows. The owner is not
    // asked to move anything, while row 2 stays current from the press.
    drag(int16_t(top + 2 * 18 + 5), {int16_t(top + 5 * 18 + 5), int16_t(rv->rowsRect.right + 30)});
    EXPECT_EQ(moves.size(), 1u) << "let go outside the rows: cancelled";
    EXPECT_EQ(rv->currentRow, 2u);
}

/* ---------------------------------------------------------------- keys */

TEST_F(RowViewTest, KeysMoveWrapScrollAndHitButtons)
{
    gRows = numbered(30);
    N_RV *rv = make({20, 20, 200, 220}, N_RV_O_REMOVE, 0, 18, [](N_RV &r) { r.removeButton = 4; });
    show();
    // The keys go through the core dispatcher and not straight to the element, so the view is
    // activated and element 1 gets the focus first.
    CP_VIEW_ACTIVATE(w->view);
    CP_WIND_ADD_FOCUS(w, 1);
    CP_WIND_SETFOCUS(w, 1);
    auto key = [](uint16_t k) { _CP_CORE_DISPATCH_KEY_HIT(k); };

    N_RV_SETMAX(rv, 30);
    // The fill made row 0 current. It is cleared here to test the keys with no current row, where
    // up and down behave differently.
    N_RV_SELECT_NONE(rv, 0);
    key(30);
    EXPECT_EQ(rv->currentRow, N_RV_NONE) << "up with no current row: nothing";
    key(31);
    EXPECT_EQ(rv->currentRow, 0u) << "down with no current row: row 0";
    // From row 0 up goes to the last row, 29. The view follows to 29 - 10 + 1 = 20.
    key(30);
    EXPECT_EQ(rv->currentRow, 29u) << "up from row 0 wraps";
    EXPECT_EQ(rv->firstVisible, 20u) << "and scrolls it into view";
    key(31);
    EXPECT_EQ(rv->currentRow, 0u) << "down from the last row wraps";
    EXPECT_EQ(rv->firstVisible, 0u);

    key(4);   // end, through the scroll bar
    EXPECT_EQ(rv->firstVisible, 20u);
    key(1);
    EXPECT_EQ(rv->firstVisible, 0u);

    gWindMsgs.clear();
    key(45);
    bool hit = false;
    // Other messages may be recorded too, so the list is searched for a hit that carries the
    // remove button's index.
    for (const WindMsg &m : gWindMsgs) hit = hit || (m.msg == CP_WM_HIT && m.index == 4);
    EXPECT_TRUE(hit) << "'-' hits the remove button";

    // Without a remove button '-' is not used at all, not even by the search.
    EXPECT_EQ(CP_ELEMENT_DISPATCH_MESSAGE(CP_ELEMENT_FIND_BY_INDEX(w->elements, 1), CP_EM_KEY, 45, nullptr, 0), 1u);
    rv->removeButton = 0;
    // The answer tells the caller whether the key was used: 1 above, while the button existed, and
    // 0 now.
    EXPECT_EQ(CP_ELEMENT_DISPATCH_MESSAGE(CP_ELEMENT_FIND_BY_INDEX(w->elements, 1), CP_EM_KEY, 45, nullptr, 0), 0u);
}

/* ---------------------------------------------------------------- header */

TEST_F(RowViewTest, HeaderClicksOfferTheColumnAndResizeIt)
{
    gRows = numbered(4);
    N_RV *rv = make({20, 20, 200, 320}, 0);
    N_RV_SETMAX(rv, 4);
    show();
    const int16_t hv = int16_t(rv->elementRect.top + 5);

    // The columns are 60, 50 and 70 wide, so 70 falls in the second (60 to 110) and 130, used
    // below, in the third.
    click(hv, int16_t(rv->rowsRect.left + 70));   // second column
    EXPECT_EQ(gLastResult, N_RV_R_HEADER);
    EXPECT_EQ(gColumnsClicked, (std::vector<uint16_t>{1}));
    EXPECT_EQ(rv->keyColumn, 1);
    EXPECT_EQ(gLastColumn, 1);

    // The owner now refuses the column. The key column changes only when the owner accepts, so it
    // must stay at 1.
    gAcceptColumn = 0;
    click(hv, int16_t(rv->rowsRect.left + 130));
    EXPECT_EQ(rv->keyColumn, 1) << "a refused click leaves the key column";

    gColumnsClicked.clear();
    // A control-click on the header is reported as a context click, and the owner is not offered
    // the column.
    click(hv, int16_t(rv->rowsRect.left + 10), CP_MOD_CONTROL);
    EXPECT_EQ(gLastResult, N_RV_R_CONTEXT);
    EXPECT_TRUE(gColumnsClicked.empty());

    // Drag the first column's right edge from 58 to 30: width 30; to 3: 8.
    struct Drag { int16_t to; uint16_t width; uint32_t result; };
    for (const Drag &d : {Drag{30, 30, N_RV_R_RESIZED}, Drag{3, 8, N_RV_R_RESIZED}}) {
        // Worked out afresh in each pass, because the first drag changes the width: the grab point
        // is 58 at first and 28 the second time.
        const int16_t x0 = int16_t(rv->rowsRect.left + rv->slots[0].width - 2);
        PLAT_HL_TICKS(40);
        const CP_POINT a = global(w, hv, x0), b = global(w, hv, int16_t(rv->rowsRect.left + d.to));
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, a.v, a.h, 1, 0);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, a.v, int16_t(a.h - 10), 1, 0);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, b.v, b.h, 1, 0);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, b.v, b.h, 1, 0);
        run();
        EXPECT_EQ(gLastResult, d.result);
        // The width is the pointer's distance from the left of the rows, with no allowance for
        // where the edge was grabbed. Letting go at 30 gives 30, and letting go at 3 is raised to
        // the minimum of 8.
        EXPECT_EQ(rv->slots[0].width, d.width);
    }
}

/* ---------------------------------------------------------------- columns */

TEST_F(RowViewTest, ScrolledColumnsSlideUnderFixedOnesAndHidingResetsTheOffset)
{
    gRows = numbered(2, 4);
    N_RV *rv = make({20, 20, 120, 220}, N_RV_O_HBAR, 16, 18, [](N_RV &r) {
        r.hBar = 3;
        r.columnCount = 4;
        r.fixedColumns = 2;
        r.slots[3].width = 90;
    });
    N_RV_SETMAX(rv, 2);
    // 60 + 50 + 70 + 90 = 270 for the four columns. The rows are 200 wide, so the horizontal bar
    // can move by 70.
    EXPECT_EQ(rv->shownWidth, 270);
    uint32_t max = 0;
    CP_ELEMENT_GETVAL_BY_TYPE(w, 3, CP_VT_MAX, &max);
    EXPECT_EQ(max, 270u - 200u);

    rv->hOffset = 50;
    CP_RECT c;
    N_RV_GETNthCOL(&c, rv, rv->rowsRect, 2);
    // This is the column's full position, 60, which lies partly under the two fixed columns that
    // end at 110. The drawing below must clip it there.
    EXPECT_EQ(c.left, rv->rowsRect.left + 110 - 50) << "the third column starts 50 further left";
    show();
    // Emptied after the window is shown, so that entry 2 is the third column of the first row in
    // this redraw.
    gCellsDrawn.clear();
    N_RV_REDRAWCONT(rv);
    ASSERT_GE(gCellsDrawn.size(), 3u);
    EXPECT_EQ(gCellsDrawn[2].left, rv->rowsRect.left + 110) << "but is drawn only right of the second";

    // Hiding the wide last column: everything fits, the offset goes to 0.
    rv->slots[3].column |= 1;
    // Changes made directly to a slot take effect on the range only through this call. Without the
    // last column the width is 180, less than the 200 available.
    _N_RV_SETUP_HSCROLL(rv);
    EXPECT_EQ(rv->hOffset, 0);

    // Offset beyond the new maximum (not zero): back to 0, not cut.
    rv->slots[3].column &= ~1;
    rv->slots[2].width = 30;
    // The columns now add up to 60 + 50 + 30 + 90 = 230, so the maximum is 30. An offset of 65 is
    // beyond it and goes to 0 instead of 30.
    rv->hOffset = 65;
    _N_RV_SETUP_HSCROLL(rv);
    EXPECT_EQ(rv->hOffset, 0);
}

/* ---------------------------------------------------------------- scrolling */

TEST_F(RowViewTest, WheelAndBarScrollAndTellTheOwner)
{
    gRows = numbered(50);
    N_RV *rv = make({20, 20, 200, 220}, N_RV_O_SCROLLMSG, 0);
    N_RV_SETMAX(rv, 50);
    show();
    gWindMsgs.clear();
    // A negative delta moves down the list, here three rows from row 0. The value is passed by
    // address, so it needs a variable.
    int16_t delta = -3;
    CP_ELEMENT_DISPATCH_MESSAGE(CP_ELEMENT_FIND_BY_INDEX(w->elements, 1), CP_EM_WHEEL, 0, &delta, 0);
    EXPECT_EQ(rv->firstVisible, 3u);
    EXPECT_EQ(count(CP_WM_RVSCROLL), 1);
    gWindMsgs.clear();
    N_RV_SET_LIST_START(rv, 10);
    EXPECT_EQ(rv->firstVisible, 10u);
    EXPECT_EQ(N_RV_GET_LIST_START(rv), 10u);
    EXPECT_EQ(count(CP_WM_RVSCROLL), 0) << "only scrolls by the bar are reported";
}

/* ---------------------------------------------------------------- pixels */

TEST_F(RowViewTest, DrawsBackgroundsSelectionGridAndHeader)
{
    gRows = numbered(3);
    ap.face = {0xE000, 0xE000, 0xE000};
    ap.highlight = {0x2000, 0x4000, 0xC000};
    N_RV *rv = make({20, 20, 200, 220}, N_RV_O_BACKGROUNDS | N_RV_O_HGRID | N_RV_O_VGRID);
    N_RV_SETMAX(rv, 3);
    N_RV_SELECT_ITEM(rv, 1);
    show();
    ASSERT_EQ(PLAT_HL_SAVE_PNG((TEST_TEMP_DIR("rowview") + "/rowview.png").c_str()), 1);
    // Reduces 16-bit channels to the 8-bit form the pixels are read in: the highlight 2000, 4000,
    // C000 becomes 2040C0.
    auto rgb = [](const CP_RGB &c) { return uint32_t(c.red >> 8) << 16 | uint32_t(c.green >> 8) << 8 | (c.blue >> 8); };
    CP_RGB list, grid;
    // The expected colours come from the same fade routine with fixed percentages, so the checks
    // hold for whatever face colour the test sets.
    GDI_FADE_RGB(&ap.face, &list, 86);
    GDI_FADE_RGB(&ap.face, &grid, 93);
    // A reference into the fixture's own record, since neither view in this test asks for a
    // private copy. That is why it can still be used after the first view is killed and the second
    // made.
    const CP_RECT &r = rv->rowsRect;
    EXPECT_EQ(px(int16_t(r.top + 2), int16_t(r.left + 40)), rgb(list)) << "an unselected row";
    EXPECT_EQ(px(int16_t(r.top + 18 + 2), int16_t(r.left + 40)), rgb(ap.highlight)) << "the selected row";
    EXPECT_EQ(px(int16_t(r.top + 17), int16_t(r.left + 30)), rgb(grid)) << "a horizontal grid line";
    EXPECT_EQ(px(int16_t(r.top + 5), int16_t(r.left + 59)), rgb(grid)) << "a vertical grid line";
    EXPECT_EQ(px(int16_t(r.bottom - 5), int16_t(r.left + 40)), rgb(list)) << "the empty rest of the rows";
    // Some header text was drawn in the first column's header cell.
    bool ink = false;
    // Looks for one pixel that differs from the header's background near the column's right edge.
    // The exact shapes of the letters are not checked, so the test does not depend on the font.
    for (int16_t h = int16_t(r.left + 3); h < r.left + 40 && !ink; h++)
        for (int16_t v = rv->headerRect.top; v < rv->headerRect.bottom && !ink; v++)
            ink = px(v, h) != px(rv->headerRect.top, int16_t(r.left + 58));
    EXPECT_TRUE(ink);

    // Double buffered: nothing reaches the window until the idle copy.
    CP_ELEMENT_KILL(w, CP_ELEMENT_FIND_BY_INDEX(w->elements, 1));
    CP_WIND_REFRESH(w);
    run();
    rv = make({20, 20, 200, 220}, N_RV_O_BACKGROUNDS | N_RV_O_DOUBLEBUF);
    ASSERT_TRUE(rv->offPresent);
    N_RV_SETMAX(rv, 3);
    N_RV_SELECT_ITEM(rv, 2);
    N_RV_DRAW(rv);
    // A nonzero state means the buffer holds drawing that the window has not received. The idle
    // call copies it and sets the state back to 0.
    EXPECT_NE(rv->offState, 0);
    EXPECT_NE(px(int16_t(r.top + 36 + 2), int16_t(r.left + 40)), rgb(ap.highlight));
    _CP_WIND_IDLE_ALL();
    EXPECT_EQ(rv->offState, 0);
    EXPECT_EQ(px(int16_t(r.top + 36 + 2), int16_t(r.left + 40)), rgb(ap.highlight)) << "copied at idle";
    EXPECT_EQ(px(int16_t(r.top + 2), int16_t(r.left + 40)), rgb(list));

    // Scrolled by the wheel, the buffer shows what a full redraw shows.
    N_RV_SETMAX(rv, 40);
    N_RV_SELECT_ITEM(rv, 5);
    // Finishes the pending copy first, so that the cells counted and the pixels read afterwards
    // belong to the wheel scroll.
    _CP_WIND_IDLE_ALL();
    int16_t delta = -3;
    gCellsDrawn.clear();
    CP_ELEMENT_DISPATCH_MESSAGE(CP_ELEMENT_FIND_BY_INDEX(w->elements, 1), CP_EM_WHEEL, 0, &delta, 0);
    ASSERT_EQ(rv->firstVisible, 3u) << "a double-buffered row view scrolls outside bar tracking too";
    // Three new rows of three columns make 9 cells. The rows that stay in view are shifted inside
    // the buffer and not drawn again.
    EXPECT_EQ(gCellsDrawn.size(), 3u * 3u) << "only the three rows that came into view are drawn";
    _CP_WIND_IDLE_ALL();
    std::vector<uint32_t> shifted, full;
    // One pixel in every third line, down the whole height of the rows, so a shift that is off by
    // some lines shows up as a difference from the full redraw.
    for (int16_t v = r.top; v < r.bottom; v += 3) shifted.push_back(px(v, int16_t(r.left + 40)));
    N_RV_REDRAW(rv);
    _CP_WIND_IDLE_ALL();
    for (int16_t v = r.top; v < r.bottom; v += 3) full.push_back(px(v, int16_t(r.left + 40)));
    EXPECT_EQ(shifted, full);
    EXPECT_EQ(px(int16_t(r.top + 2 * 18 + 2), int16_t(r.left + 40)), rgb(ap.highlight)) << "row 5, third shown";
}

}   // namespace

namespace {

// A layout keeps each kind's margins inside the room it gives: the row
// view room for its bars, fields and pop-ups for their arrows.
TEST_F(RowViewTest, KindsKeepTheirLayoutMargins)
{
    struct Case { uint16_t type; std::array<int16_t, 4> want; };
    const Case cases[] = {
        {CP_ELEMENT_T_TEXT, {3, 4, 3, 15}},
        {CP_ELEMENT_T_POPUP, {3, 3, 3, 15}},
        {CP_ELEMENT_T_TABS, {3, 0, 0, 0}},
        {CP_ELEMENT_T_DIVIDER, {0, 0, 0, 0}},
    };
    const CPELEMENT bare{};   // these kinds' margins do not depend on the element
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const CP_ELEMENT_KIND_DESC *d = CP_ELEMENT_KIND_GET(c.type);
        // Both the description and its margins entry are checked before the call through that
        // pointer.
        ASSERT_TRUE(d && d->margins);
        // Starting from -1 shows that all four values are written. The divider's zeros would
        // otherwise pass even if the procedure did nothing.
        std::array<int16_t, 4> m{-1, -1, -1, -1};
        d->margins(&bare, m.data());
        EXPECT_EQ(m, c.want);
    }
    make({20, 20, 200, 320}, N_RV_O_HBAR, 16, 18, [](N_RV &r) { r.hBar = 3; });
    // Header 16 and four rows of 18 fit above the horizontal bar's 20.
    const CP_RECT cell{0, 0, 3 + 16 + 4 * 18 + 20, 200};
    CP_WIND_LAYOUT(w, &cell, CP_LAY_ELEMENT, 1);
    const CP_RECT r = CP_ELEMENT_FIND_BY_INDEX(w->elements, 1)->rect;
    EXPECT_EQ(r.top, 3);
    EXPECT_EQ(r.left, 3);
    // The cell is 111 high, and 111 - 20 = 91 leaves exactly the header and four rows, so
    // shrinking to whole rows takes nothing more off.
    EXPECT_EQ(r.bottom, 3 + 16 + 4 * 18);
    EXPECT_EQ(r.right, 200 - 20);
}

// The pop-up's items match the columns by position, counted from 1, so item 2 stands for slot 1.
// Choosing an item flips that column between shown and hidden.
TEST_F(RowViewTest, ColumnPopUpShowsAndHidesColumns)
{
    gRows = numbered(3);
    N_RV *rv = make({20, 20, 200, 320}, N_RV_O_HBAR, 16, 18, [](N_RV &r) { r.hBar = 3; });
    N_RV_SETMAX(rv, 3);
    show();
    // The menu opens relative to the last click, so there must be one before the position is read
    // below.
    clickRow(1);
    CPMENU *menu = CP_MENU_NEW(7300, TEST_PSTR("Columns"));
    ASSERT_NE(menu, nullptr);
    for (const char *t : {"Name", "Size", "Kind"}) CP_MENU_APPEND_ITEM(menu, TEST_PSTR(t), 0, 0);
    // The menu opens 5 up and 20 left of the click; a click on item 2 ("Size").
    CP_POINT local{};
    CP_VIEW_GET_LOCAL_MOUSE_FROM_CLICK(w->view, &local);
    const CP_POINT where = global(w, int16_t(local.v - 5), int16_t(local.h - 20));
    CP_RECT item{};
    ASSERT_TRUE(MM_ITEM_RECT(menu->osMenu, 2, where.v, where.h, &item));
    // Queued before the pop-up is opened, because that call does not return until the menu has
    // been dealt with.
    PLAT_HL_CLICK(int16_t((item.top + item.bottom) / 2), int16_t(item.left + 20), 1, 0);
    N_RV_HANDLE_COLUMN_POPUP(rv, menu);
    EXPECT_TRUE(N_RV_SLOT_HIDDEN(rv->slots[1]));
    EXPECT_FALSE(N_RV_SLOT_HIDDEN(rv->slots[0]));
    // The widths were 60, 50 and 70. With the 50 hidden, 130 remain.
    EXPECT_EQ(rv->shownWidth, 60 + 70) << "the horizontal range follows";
    CP_MENU_KILL(menu);
}

TEST_F(RowViewTest, NewRecordsAreSizedAndCursorsShowTheHeaderParts)
{
    gHeaders = {"Name", "Size"};
    const CP_RECT r{20, 20, 200, 320};
    for (uint16_t i = 1; i <= 2; i++) CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, i, &r, 0, nullptr, nullptr);
    N_RV *rv = gRV = N_RV_INIT_NEW(w, 1, 2, 0, 0, 0, 0, 0, 2, 0, ownerDraw, 77);
    ASSERT_NE(rv, nullptr);
    // Given no heights, the call derives them from the font sizes and drops the fraction. A size
    // of 12 would give 17 for a row (17.6) and 16 for a header (16.6).
    EXPECT_EQ(rv->rowHeight, int(ap.fontSize[3] * 1.3 + 2.0));
    EXPECT_EQ(rv->headerHeight, int(ap.fontSize[0] * 1.3 + 1.0));
    EXPECT_EQ(rv->userData, 77u);
    EXPECT_EQ(rv->flags & (N_RV_F_BACKGROUNDS | N_RV_F_HGRID), N_RV_F_BACKGROUNDS | N_RV_F_HGRID);
    EXPECT_GT(rv->slots[0].width, 18) << "sized to the header text";
    EXPECT_EQ(CP_ELEMENT_FIND_BY_INDEX(w->elements, 1)->kindData, rv) << "the element owns the copy";

    CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, 1);
    auto cursor = [e](int16_t v, int16_t h) {
        CP_POINT p{v, h};
        return CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_CURSOR, 0, &p, 0);
    };
    // One height inside the header, and a point 4 pixels short of the first column's right edge,
    // close enough to count as the edge.
    const int16_t hv = int16_t(rv->elementRect.top + 3), edge = int16_t(rv->rowsRect.left + rv->slots[0].width - 4);
    EXPECT_EQ(cursor(hv, edge), 2004u) << "near a column's right edge";
    EXPECT_EQ(cursor(hv, int16_t(rv->rowsRect.left + 2)), 0u);
    EXPECT_EQ(cursor(int16_t(rv->rowsRect.top + 3), edge), 0u) << "not over the rows";
    // The modifiers are global state, so they are set back to 0 at the end. The point tested is
    // the one that gave 0 without the key.
    gMACOS->modifiers = CP_MOD_OPTION;
    EXPECT_EQ(cursor(hv, int16_t(rv->rowsRect.left + 2)), 2002u) << "Option held";
    gMACOS->modifiers = 0;
}

}   // namespace
