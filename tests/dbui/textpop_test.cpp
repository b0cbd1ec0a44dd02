// Text pop-ups on a cursor's records: the list, what typing names and
// completes, and showing a record.
#include "dbui/textpop.h"

#include "gui/elemvalue.h"
#include "gui/menu.h"
#include "ui_fixture.h"

namespace {
// Builds a window whose element 2 is a pop-up text field with an empty menu, and a cursor whose
// records hold one NAME each. The tests pass both to the NTM_UI_TEXTPOP calls, then read the
// result back from the menu or the field's text.
struct TextPopups : UiWorld {
    CPWIND *w = nullptr;
    NTM_CURS *c = nullptr;
    void SetUp() override
    {
        UiWorld::SetUp();
        w = hostWindow();
        ASSERT_NE(w, nullptr);
        const CP_RECT r{20, 20, 40, 220};
        ASSERT_NE(CP_ELEMENT_ADD(w, CP_ELEMENT_T_TEXT, 2, &r, 0, nullptr, nullptr), nullptr);
        ASSERT_NE(N_TN_INIT(nullptr, w, 2, nullptr, N_TN_K_POPUP, N_TN_O_SINGLE, nullptr, nullptr, 0, 0, 31), nullptr);
        CP_ELEMENT_SET_PROPERTY(w, 2, 12, CP_MENU_NEW(0, nullptr));
        c = cursor({{"NAME", "Name", NTM_TYPE_STR31, 0, 0}});
        // The order matters: "Abc" stands ahead of "ab", so a typed "a" meets 7 first.
        addText(c, 7, "NAME", "Abc");
        addText(c, 8, "NAME", "ab");
        addText(c, 9, "NAME", "\xC9" "cran");   // E acute
    }
    CPMENU *menu() { return static_cast<CPMENU *>(element(w, 2)->popupMenu); }
};
}  // namespace

TEST_F(TextPopups, FillListsEveryRecordWithItsId)
{
    // Filling must replace what the menu held: with this item kept the count would be 4.
    CP_MENU_APPEND_ITEM(menu(), TEST_PSTR("stale"), 1, 0);
    NTM_UI_TEXTPOP_FILL(w, 2, c, fourcc("NAME"), 0);
    ASSERT_EQ(CP_MENU_COUNT_ITEMS(menu()), 3);
    std::vector<std::pair<std::string, uint32_t>> items;
    for (int16_t i = 1; i <= 3; i++) {
        uint8_t t[256];
        uint32_t id = 0;
        CP_MENU_GET_ITEM_TEXT(menu(), i, t);
        // The record id travels with the menu item as its property 1; items count from 1.
        CP_MENU_GET_PROPERTY(menu(), uint32_t(i), 1, &id);
        items.emplace_back(pstr(t), id);
    }
    EXPECT_EQ(items[0], (std::pair<std::string, uint32_t>{"Abc", 7}));
    EXPECT_EQ(items[1], (std::pair<std::string, uint32_t>{"ab", 8}));
    NTM_UI_TEXTPOP_FILL(w, 2, c, fourcc("NAME"), 1);   // the empty selection
    EXPECT_EQ(CP_MENU_COUNT_ITEMS(menu()), 0);
}

TEST_F(TextPopups, TypedTextNamesARecord)
{
    struct Case {
        const char *typed;
        // With 1 an unmatched "x" is cleared and "AB" becomes "ab"; with 0 both stay as typed, yet
        // "a" is still completed to "Abc".
        int32_t update;
        uint32_t id;
        const char *after;
    };
    const Case cases[] = {
        {"ab", 0, 8, "ab"},                  // equal wins over the prefix of Abc listed first
        {"AB", 1, 8, "ab"},                  // the record's own spelling replaces the typing
        {"AB", 0, 8, "AB"},
        {"a", 0, 7, "Abc"},                  // completed
        {"\xE9" "CR", 1, 9, "\xC9" "cran"},  // bytes above 191 fold
        {"x", 1, 0, ""},
        {"x", 0, 0, "x"},
        {"", 1, 0, ""},
    };
    for (const Case &k : cases) {
        // Typed afresh for each case, since the call before may have rewritten the field.
        setText(w, 2, k.typed);
        EXPECT_EQ(NTM_UI_TEXTPOP_GETSELECTED(w, 2, c, fourcc("NAME"), 0, k.update), k.id) << k.typed;
        EXPECT_EQ(text(w, 2), k.after) << k.typed;
    }
    // A missing cursor or window gives 0, the same answer as text that matches no record.
    EXPECT_EQ(NTM_UI_TEXTPOP_GETSELECTED(w, 2, nullptr, fourcc("NAME"), 0, 1), 0u);
    EXPECT_EQ(NTM_UI_TEXTPOP_GETSELECTED(nullptr, 2, c, fourcc("NAME"), 0, 1), 0u);
}

TEST_F(TextPopups, SetSelectedShowsTheRecordOrNothing)
{
    NTM_UI_TEXTPOP_SETSELECTED(w, 2, c, fourcc("NAME"), 0, 8);
    EXPECT_EQ(text(w, 2), "ab");
    // No record has id 99; the field still shows "ab" here, so the empty text proves it was
    // cleared.
    NTM_UI_TEXTPOP_SETSELECTED(w, 2, c, fourcc("NAME"), 0, 99);
    EXPECT_EQ(text(w, 2), "");
}
