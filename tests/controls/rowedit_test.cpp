/*
 * rowedit_test.cpp -- the row view's type-ahead search, column sizing to
 * the drawn texts, the header double click and moving the owner's records.
 */
#include "gui/gdi.h"
#include "gui/pixels.h"
#include "rowview_fixture.h"

namespace {

// The width of a text in a font role, as the drawing layer measures it.
int16_t textWidth(int role, const char *s)
{
    CPGDI g{};
    if (!GDI_NEW(&g, 8, 8, 7, 0)) return -1;
    CPGDISAVE save{};
    GDI_ENTER(&g, &save);
    GDI_SET_TEXT_SPECS(&g, ap.fontName[role], 0, ap.fontSize[role]);
    const int16_t w = GDI_GET_TEXT_WIDTH(&g, TEST_PSTR(s));
    GDI_LEAVE(&g, &save);
    GDI_DISPOSE(&g);
    return w;
}

TEST_F(RowViewTest, TypeAheadFindsTheRowWhoseTextStartsWithTheKeys)
{
    gRows = {{"apple", "x"}, {"Banana", "kiwi"}, {"berry", "lime"}, {"Cherry", "lemon"}, {"", "fig"}};
    N_RV *rv = make({20, 20, 200, 220}, 0, 0);
    N_RV_SETMAX(rv, 5);
    show();
    CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, 1);
    auto key = [e](uint16_t k) { return CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_KEY, int16_t(k), nullptr, 0); };

    EXPECT_EQ(key('b'), 1u);
    EXPECT_EQ(rv->currentRow, 1u) << "case is ignored";
    key('e');
    EXPECT_EQ(rv->currentRow, 2u) << "'be' within the time";
    key('z');
    EXPECT_EQ(rv->currentRow, 2u) << "no match: nothing moves, the key still counts";
    PLAT_HL_TICKS(N_RV_KEYFIND_TICKS + 1);
    key('c');
    EXPECT_EQ(rv->currentRow, 3u) << "after the time a new search";
    EXPECT_EQ(N_RV_AUTO_KEYFIND(rv, 27), 0) << "a key outside 32..126 is not used";
    key('a');
    EXPECT_EQ(rv->currentRow, 0u) << "and it emptied the buffer";

    // The key column is searched when one was accepted.
    rv->keyColumn = 1;
    PLAT_HL_TICKS(N_RV_KEYFIND_TICKS + 1);
    key('l');
    EXPECT_EQ(rv->currentRow, 2u);
}

TEST_F(RowViewTest, AutoSizeTakesTheWiderOfHeaderAndCells)
{
    gHeaders = {"Name", "", "A rather long header"};
    gRows = {{"x", "mid", "y"}, {"a much longer name", "", "z"}};
    for (int i = 0; i < 20; i++) gRows.push_back({"", "", ""});
    gRows.push_back({"the longest name of them all, far below", "", ""});
    N_RV *rv = make({20, 20, 200, 620}, 0);
    N_RV_SETMAX(rv, uint32_t(gRows.size()));

    N_RV_AUTO_SIZE_COLUMNS(rv, 1);
    EXPECT_EQ(rv->slots[0].width, textWidth(3, "a much longer name") + 11) << "the widest visible cell";
    EXPECT_EQ(rv->slots[1].width, textWidth(3, "mid") + 11) << "an empty header needs 18 only";
    EXPECT_EQ(rv->slots[2].width, textWidth(0, "A rather long header") + 18);

    N_RV_AUTO_SIZE_COLUMNS(rv, 0);
    EXPECT_EQ(rv->slots[0].width, textWidth(3, "the longest name of them all, far below") + 11) << "all rows";

    // Without a header, columns only grow.
    CP_ELEMENT_KILL(w, CP_ELEMENT_FIND_BY_INDEX(w->elements, 1));
    gRows = {{"ab", "", ""}};
    rv = make({20, 20, 200, 620}, 0, 0);
    N_RV_SETMAX(rv, 1);
    N_RV_AUTO_SIZE_COLUMNS(rv, 1);
    EXPECT_EQ(rv->slots[0].width, 60);
    EXPECT_EQ(rv->slots[1].width, 50);
}

TEST_F(RowViewTest, HeaderDoubleClickSizesTheColumns)
{
    gHeaders = {"N", "S", "K"};
    gRows = {{"a", "b", "c"}};
    N_RV *rv = make({20, 20, 200, 320}, 0);
    N_RV_SETMAX(rv, 1);
    show();
    PLAT_HL_TICKS(40);
    const CP_POINT g = global(w, int16_t(rv->elementRect.top + 4), int16_t(rv->rowsRect.left + 10));
    PLAT_HL_CLICK(g.v, g.h, 1, 0);
    PLAT_HL_CLICK(g.v, g.h, 1, 0);
    run();
    EXPECT_EQ(gLastResult, N_RV_R_AUTOSIZE);
    EXPECT_TRUE(gColumnsClicked.empty());
    EXPECT_EQ(rv->slots[0].width, std::max(textWidth(0, "N") + 18, textWidth(3, "a") + 11));
}

TEST_F(RowViewTest, SwapItemsMovesOrExchangesRecords)
{
    N_RV *rv = make({20, 20, 200, 220}, 0, 0);
    N_RV_SETMAX(rv, 6);
    struct Case { const char *what; uint32_t from, to; uint16_t mods; std::vector<int> want; };
    const Case cases[] = {
        {"down", 1, 4, 0, {0, 2, 3, 4, 1, 5}},
        {"up", 4, 1, 0, {0, 4, 1, 2, 3, 5}},
        {"in place", 2, 2, 0, {0, 1, 2, 3, 4, 5}},
        {"option exchanges", 0, 5, CP_MOD_OPTION, {5, 1, 2, 3, 4, 0}},
        {"command exchanges", 1, 3, CP_MOD_CMD, {0, 3, 2, 1, 4, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> recs = {0, 1, 2, 3, 4, 5};
        gMACOS->modifiers = c.mods;
        EXPECT_EQ(N_RV_HANDLE_SWAP_ITEMS(rv, recs.data(), sizeof(int), c.from, c.to), 1);
        EXPECT_EQ(recs, c.want);
    }
    gMACOS->modifiers = 0;
}

}   // namespace
