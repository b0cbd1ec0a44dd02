/*
 * rowedit_test.cpp -- the row view's type-ahead search, column sizing to
 * the drawn texts, the header double click and moving the owner's records.
 */
#include "controls/textfield.h"
#include "draw/gdi.h"
#include "draw/pixels.h"
#include "gui/ctxmenu.h"
#include "gui/texted.h"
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

namespace {

struct RowEditTest : RowViewTest {
    void SetUp() override
    {
        RowViewTest::SetUp();
        gRows = numbered(5);
        rv = make({20, 20, 200, 220}, 0);
        N_RV_SETMAX(rv, 5);
        show();
        gWindMsgs.clear();
    }
    void TearDown() override
    {
        N_RV_HANDLE_TEXT_INPUT_END();
        _CP_CTXM_KILL();
        RowViewTest::TearDown();
    }
    N_TN *editField()
    {
        for (CPELEMENT *e = w->elements; e; e = e->next)
            if (e->type == CP_ELEMENT_T_TEXT) return N_TN_OF(e);
        return nullptr;
    }
    std::vector<WindMsg> ended()
    {
        std::vector<WindMsg> out;
        for (const WindMsg &m : gWindMsgs)
            if (m.msg == CP_WM_RVENTRYEND) out.push_back(m);
        return out;
    }
    N_RV *rv = nullptr;
};

TEST_F(RowEditTest, ReturnStoresTheTextEscapeKeepsTheValue)
{
    for (const uint8_t endKey : {uint8_t(13), uint8_t(27)}) {
        SCOPED_TRACE(endKey);
        gWindMsgs.clear();
        STR255 value;
        STR_C2P("Ab", value);
        N_RV_HANDLE_TEXT_INPUT_BEGIN(rv, 1, 2, N_RV_EDIT_TEXT, 0, 255, value, 0);
        ASSERT_TRUE(rv->flags & N_RV_F_EDITING);
        N_TN *tn = editField();
        ASSERT_NE(tn, nullptr);
        ASSERT_NE(tn->editor, nullptr);
        EXPECT_TRUE(tn->editor->active) << "the field takes the keys";
        const CP_RECT &r = tn->element->rect;
        EXPECT_TRUE(r.left > rv->rowsRect.left + 110 && r.left < rv->rowsRect.left + 116) << "over the third column";
        EXPECT_TRUE(r.top > rv->rowsRect.top + 18 && r.top < rv->rowsRect.top + 24) << "in the second row";
        for (const char *c = "xyz"; *c; c++) PLAT_HL_KEY(uint8_t(*c), 0, 0);
        run();
        STR255 typed;
        N_TN_GETTEXT(tn, typed);
        ASSERT_NE(STR_TEXT(typed), "Ab") << "the keys reached the field";
        PLAT_HL_KEY(endKey, 0, 0);
        run();
        EXPECT_FALSE(rv->flags & N_RV_F_EDITING);
        EXPECT_EQ(editField(), nullptr) << "the edit element is gone";
        EXPECT_EQ(STR_TEXT(value), endKey == 27 ? std::string("Ab") : STR_TEXT(typed));
        const std::vector<WindMsg> e = ended();
        ASSERT_EQ(e.size(), 1u) << "message 32 also after Escape";
        EXPECT_EQ(e[0].a, 2) << "the column";
        EXPECT_EQ(e[0].e, nullptr);
        EXPECT_EQ(N_RV_HANDLE_TEXT_INPUT_END(), 0) << "nothing left open";
    }
}

TEST_F(RowEditTest, NumbersAreWrittenBackInTheCallersForm)
{
    int32_t i32 = 42;
    N_RV_HANDLE_TEXT_INPUT_BEGIN(rv, 0, 0, N_RV_EDIT_INT, -1e6, 1e6, &i32, 0);
    N_TN_SETTEXT(editField(), TEST_PSTR("-1234"));
    EXPECT_EQ(N_RV_HANDLE_TEXT_INPUT_END(), 1);
    EXPECT_EQ(i32, -1234);

    int16_t i16 = 5;
    N_RV_HANDLE_TEXT_INPUT_BEGIN(rv, 0, 0, N_RV_EDIT_INT16, -1e6, 1e6, &i16, 0);
    N_TN_SETTEXT(editField(), TEST_PSTR("70000"));
    N_RV_HANDLE_TEXT_INPUT_END();
    EXPECT_EQ(i16, 32767) << "cut to the 16-bit range, not wrapped";

    uint32_t hex = 0x10;
    N_RV_HANDLE_TEXT_INPUT_BEGIN(rv, 4, 1, N_RV_EDIT_HEX, 0, 0, &hex, 0);
    N_TN_SETTEXT(editField(), TEST_PSTR("BEEF"));
    N_RV_HANDLE_TEXT_INPUT_END();
    EXPECT_EQ(hex, 0xBEEFu);

    // An unknown type opens nothing.
    N_RV_HANDLE_TEXT_INPUT_BEGIN(rv, 0, 0, 12, 0, 0, &i32, 0);
    EXPECT_EQ(editField(), nullptr);
    EXPECT_FALSE(rv->flags & N_RV_F_EDITING);
}

TEST_F(RowEditTest, KillingTheRowViewForgetsItsEdit)
{
    STR255 value;
    STR_C2P("keep", value);
    N_RV_HANDLE_TEXT_INPUT_BEGIN(rv, 2, 0, N_RV_EDIT_TEXT, 0, 255, value, 0);
    ASSERT_NE(editField(), nullptr);
    gRV = nullptr;
    CP_ELEMENT_KILL(w, CP_ELEMENT_FIND_BY_INDEX(w->elements, 1));
    EXPECT_EQ(editField(), nullptr);
    EXPECT_EQ(N_RV_HANDLE_TEXT_INPUT_END(), 0);
    EXPECT_EQ(STR_TEXT(value), "keep");
}

}   // namespace

#include "gui_world.h"

namespace {

void plainDraw(N_RV *, uint16_t, uint16_t, uint16_t, CP_RECT, uint32_t) {}
uint32_t stdHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

// With the whole GUI up: an edit still open when the program exits is
// stored, not lost with its window.
struct RowEditAtExit : GuiWorld {};

TEST_F(RowEditAtExit, EditOpenAtExitIsStored)
{
    CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, stdHook, nullptr, 0, nullptr, 0);
    ASSERT_NE(w, nullptr);
    CP_VIEW_SET_SIZE(w->view, 300, 200, 0);
    const CP_RECT r{10, 10, 150, 250};
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, 1, &r, 0, nullptr, nullptr);
    N_RV rec{};
    rec.element = 1;
    rec.columnCount = 1;
    rec.rowHeight = 18;
    rec.slots[0].width = 200;
    N_RV *rv = N_RV_INIT_EXTENDED(&rec, w, plainDraw, 0);
    ASSERT_NE(rv, nullptr);
    N_RV_SETMAX(rv, 3);
    CP_WIND_SHOW(w);
    STR255 value;
    STR_C2P("old", value);
    N_RV_HANDLE_TEXT_INPUT_BEGIN(rv, 1, 0, N_RV_EDIT_TEXT, 0, 255, value, 0);
    CPELEMENT *field = nullptr;
    for (CPELEMENT *e = w->elements; e; e = e->next)
        if (e->type == CP_ELEMENT_T_TEXT) field = e;
    ASSERT_NE(field, nullptr);
    N_TN_SETTEXT(N_TN_OF(field), TEST_PSTR("typed"));
    gCP_CORE_HANDLERS.guiKill();
    EXPECT_EQ(STR_TEXT(value), "typed");
    gCP_CORE_HANDLERS.guiInit();   // the world's end expects a GUI
}

}  // namespace
