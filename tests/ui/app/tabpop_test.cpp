// Text fields that pick a table's record: the shared cursor, the list,
// reading the text back and completing it.
#include "ui/app/tabpop.h"

#include "db/curshook.h"
#include "dbui/ui_fixture.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"

namespace {
// Exercises text fields whose typed text names a record of a table, checking the pop-up list, the
// reading back of text, completion and the shared cursor's lifetime. The fixture puts two text
// fields in one window, and its attach helper seeds the cursor with three names and reports the
// query as done by hand. From there the attached field's menu is filled from the cursor, and its
// text is matched against that list. Fields on the same table share one entry in gCURS_CACHE,
// which counts its users and outlasts them. That cache is global state, so the fixture empties it
// around each test.
constexpr uint32_t kBase = 0, kTabpopTable = 0;

struct TabTextPopups : UiWorld {
    CPWIND *w = nullptr;
    void SetUp() override
    {
        UiWorld::SetUp();
        gCURS_CACHE.clear();
        w = hostWindow();
        ASSERT_NE(w, nullptr);
        // Index 2 spans 80 to 100 and index 3 spans 110 to 130, so the two fields do not overlap.
        for (uint16_t index : {2, 3}) {
            const CP_RECT r{int16_t(20 + 30 * index), 20, int16_t(40 + 30 * index), 220};
            ASSERT_NE(CP_ELEMENT_ADD(w, CP_ELEMENT_T_TEXT, index, &r, 0, nullptr, nullptr), nullptr);
            ASSERT_NE(N_TN_INIT(nullptr, w, index, nullptr, N_TN_K_POPUP, N_TN_O_SINGLE, nullptr, nullptr, 0, 0, 31),
                      nullptr);
        }
    }
    void TearDown() override
    {
        // Detaching comes while the window and the cache entries still exist. A field the test
        // already detached just answers 0 here.
        KELD_UTIL_TABTEXTPOP_DETTACH(w, 2);
        KELD_UTIL_TABTEXTPOP_DETTACH(w, 3);
        gCURS_CACHE.clear();
        UiWorld::TearDown();
    }
    // Attaches field `index` and, for the cursor's first attachment, gives
    // the cursor a table of names and lets its query complete.
    NTM_CURS *attach(uint16_t index, KELD_UTIL_FILTER_PROC filter = nullptr, uint32_t refcon = 0)
    {
        // Must be read before the attachment, which puts an entry in the cache. An entry left with
        // no users also counts as not first, so its records are not added twice.
        const bool first = gCURS_CACHE.empty();
        KELD_UTIL_TABTEXTPOP_ATTACH(w, index, kBase, kTabpopTable, 0, nullptr, 0, filter, refcon);
        NTM_CURS *c = KELD_UTIL_TABTEXTPOP_GET_CURSOR(w, index);
        EXPECT_NE(c, nullptr);
        if (!c || !first) return c;
        EXPECT_EQ(NTM_DESC_INIT(&c->desc, fourcc("ITEM"), TEST_PSTR("Items")), 1);
        EXPECT_NE(_NTM_BASE_FIELD_ADD(&c->desc, fourcc("NAME"), TEST_PSTR("Name"), NTM_TYPE_STR31, 0, 0), nullptr);
        // The ids do not follow the alphabet: Abbey is added last as 7 but sorts ahead of Abbot,
        // 5. A list left in insertion order would therefore fail the tests.
        addText(c, 5, "NAME", "Abbot");
        addText(c, 6, "NAME", "Zephyr");
        addText(c, 7, "NAME", "Abbey");
        _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_QUERY_DONE, 1, 0);
        return c;
    }
    // Reads the field's pop-up menu back as strings. Menu items count from 1, and a field without
    // a menu gives an empty vector.
    std::vector<std::string> items(uint16_t index)
    {
        std::vector<std::string> out;
        auto *menu = static_cast<CPMENU *>(element(w, index)->popupMenu);
        for (int16_t i = 1; menu && i <= CP_MENU_COUNT_ITEMS(menu); i++) {
            uint8_t t[256];
            CP_MENU_GET_ITEM_TEXT(menu, i, t);
            out.push_back(pstr(t));
        }
        return out;
    }
};

// A nonzero answer leaves the record out. The name is a length-prefixed string, so p[0] is its
// length and p[1] its first letter: with 'Z' as refcon Zephyr goes and Abbot stays. A record with
// an empty or missing name is kept.
int32_t leaveOutZ(NTM_CURS *c, uint32_t index, uint32_t refcon)
{
    const uint8_t *p = NTM_CURS_FIELD_GET_PTR(c, 0, UiWorld::fourcc("NAME"), index);
    return p && p[0] && p[1] == refcon;
}
}  // namespace

TEST_F(TabTextPopups, ListIsSortedFilteredAndCarriesIds)
{
    attach(2, leaveOutZ, 'Z');
    EXPECT_EQ(items(2), (std::vector<std::string>{"Abbey", "Abbot"}));
    auto *menu = static_cast<CPMENU *>(element(w, 2)->popupMenu);
    uint32_t id = 0;
    // Property 1 of a menu item holds its record id. Item 1 is Abbey, hence 7.
    CP_MENU_GET_PROPERTY(menu, 1, 1, &id);
    EXPECT_EQ(id, 7u);
    // A record left out of the list is never named by the text.
    setText(w, 2, "zephyr");
    EXPECT_EQ(KELD_UTIL_TABTEXTPOP_GETSELECTED(w, 2), -1);
}

TEST_F(TabTextPopups, TextReadsAsTheRecordItNames)
{
    attach(2);
    struct Case {
        const char *typed;
        int32_t id;
        const char *after;
    };
    const Case cases[] = {
        {"ABBOT", 5, "Abbot"},   // other letter case: the record's own spelling replaces it
        {"abbe", 7, "Abbey"},
        {"abb", 7, "Abbey"},     // the first in list order that it begins
        {"Abbotx", -1, ""},      // names nothing: cleared
        {"", -1, ""},
    };
    for (const Case &k : cases) {
        setText(w, 2, k.typed);
        // Reading the selection also rewrites the field, so the text is compared after this call.
        // For "abb" both Abbey and Abbot fit; Abbey sorts first, giving 7 and the full name.
        EXPECT_EQ(KELD_UTIL_TABTEXTPOP_GETSELECTED(w, 2), k.id) << k.typed;
        EXPECT_EQ(text(w, 2), k.after) << k.typed;
    }
    KELD_UTIL_TABTEXTPOP_SETSELECTED(w, 2, 6);
    EXPECT_EQ(text(w, 2), "Zephyr");
    EXPECT_EQ(KELD_UTIL_TABTEXTPOP_GETSELECTED(w, 9), -1);   // no such element
    KELD_UTIL_TABTEXTPOP_ATTACH(w, 1, kBase, kTabpopTable, 0, nullptr, 0, nullptr, 0);   // not a text field
    EXPECT_EQ(KELD_UTIL_TABTEXTPOP_GET_CURSOR(w, 1), nullptr);
}

TEST_F(TabTextPopups, CompletesOnlyToTheOneCandidateInTheFocusedField)
{
    attach(2);
    CP_WIND_ADD_FOCUS(w, 2);
    CP_WIND_ADD_FOCUS(w, 3);
    CP_WIND_SETFOCUS(w, 2);
    ASSERT_EQ(KELD_UTIL_TABTEXTPOP_GET_CURSOR(w, 2) != nullptr, true);
    struct Case {
        const char *before;
        uint8_t typed;
        int32_t answer;
        const char *after;
    };
    const Case cases[] = {
        {"ab", 'b', 0, "ab"},                                       // Abbey and Abbot: nothing
        {"abb", 'e', KELD_UTIL_TABTEXTPOP_COMPLETED, "Abbey"},
        {"z", 'e', KELD_UTIL_TABTEXTPOP_COMPLETED, "Zephyr"},
        {"q", 'x', 0, "q"},
    };
    for (const Case &k : cases) {
        setText(w, 2, k.before);
        // The typed letter is passed separately and is not yet in the field. "abb" with 'e' makes
        // "abbe", which fits Abbey alone, while "ab" with 'b' makes "abb", which fits two names
        // and leaves the text as it was.
        EXPECT_EQ(KELD_UTIL_TABTEXTPOP_AUTO_COMPLETE(w, 2, k.typed), k.answer) << k.before;
        EXPECT_EQ(text(w, 2), k.after) << k.before;
    }
    setText(w, 3, "abb");
    EXPECT_EQ(KELD_UTIL_TABTEXTPOP_AUTO_COMPLETE(w, 3, 'e'), 0);   // not the focused field
    EXPECT_EQ(text(w, 3), "abb");
}

TEST_F(TabTextPopups, FieldsOnOneTableShareACursorAndOutliveEachOther)
{
    NTM_CURS *c = attach(2);
    EXPECT_EQ(attach(3), c);
    ASSERT_EQ(gCURS_CACHE.size(), 1u);
    EXPECT_EQ(gCURS_CACHE[0].useCount, 2u);
    EXPECT_EQ(items(3).size(), 3u);   // the second field filled from the records already there

    EXPECT_EQ(KELD_UTIL_TABTEXTPOP_DETTACH(w, 2), 1);
    EXPECT_EQ(KELD_UTIL_TABTEXTPOP_DETTACH(w, 2), 0);
    EXPECT_EQ(KELD_UTIL_TABTEXTPOP_GET_CURSOR(w, 2), nullptr);
    // The refused second detach must not lower the count again: two users less one leaves 1.
    EXPECT_EQ(gCURS_CACHE[0].useCount, 1u);
    addText(c, 8, "NAME", "Bell");
    _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_QUERY_DONE, 2, 0);   // the other field still hears the cursor
    EXPECT_EQ(items(3), (std::vector<std::string>{"Abbey", "Abbot", "Bell", "Zephyr"}));
    setText(w, 3, "bell");
    EXPECT_EQ(KELD_UTIL_TABTEXTPOP_GETSELECTED(w, 3), 8);

    // The last one gone, the entry keeps its cursor for the next attachment.
    EXPECT_EQ(KELD_UTIL_TABTEXTPOP_DETTACH(w, 3), 1);
    ASSERT_EQ(gCURS_CACHE.size(), 1u);
    EXPECT_EQ(gCURS_CACHE[0].useCount, 0u);
    const auto menus = [] {
        size_t n = 0;
        for (CPMENU *m = gMENUS; m; m = m->next) n++;
        return n;
    };
    // Taken while field 2 still holds the menu from its first attachment. Attaching again builds a
    // new one, so an equal count means the old one was disposed of.
    const size_t before = menus();
    EXPECT_EQ(attach(2), c);
    EXPECT_EQ(items(2).size(), 4u);
    EXPECT_EQ(menus(), before) << "the field's earlier list was replaced, not left behind";
}

TEST_F(TabTextPopups, AFieldClosedWithoutDetachingIsLeftAloneAndLetGo)
{
    NTM_CURS *c = attach(2);
    CPWIND *other = hostWindow();
    ASSERT_NE(other, nullptr);
    const CP_RECT r{20, 20, 40, 220};
    ASSERT_NE(CP_ELEMENT_ADD(other, CP_ELEMENT_T_TEXT, 2, &r, 0, nullptr, nullptr), nullptr);
    ASSERT_NE(N_TN_INIT(nullptr, other, 2, nullptr, N_TN_K_POPUP, N_TN_O_SINGLE, nullptr, nullptr, 0, 0, 31), nullptr);
    KELD_UTIL_TABTEXTPOP_ATTACH(other, 2, kBase, kTabpopTable, 0, nullptr, 0, nullptr, 0);
    ASSERT_EQ(KELD_UTIL_TABTEXTPOP_GET_CURSOR(other, 2), c);
    CP_WIND_KILL(other);
    run();
    addText(c, 8, "NAME", "Bell");
    _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_QUERY_DONE, 2, 0);   // reaches the open field only
    EXPECT_EQ(items(2).size(), 4u);
    // Three fields have attached by now, two in this window and one in the closed one. A count of
    // 2 shows that the closed field no longer holds the cursor.
    attach(3);
    EXPECT_EQ(gCURS_CACHE[0].useCount, 2u) << "the closed field's use ended";
}

TEST_F(TabTextPopups, AFieldClosedBeforeTheMountLeavesTheQueryToTheNextField)
{
    // Attaches directly because the helper would report the query as done, and this test needs the
    // cursor still waiting for its mount.
    KELD_UTIL_TABTEXTPOP_ATTACH(w, 2, kBase, kTabpopTable, 0, nullptr, 0, nullptr, 0);
    NTM_CURS *c = KELD_UTIL_TABTEXTPOP_GET_CURSOR(w, 2);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->mounted, 0) << "the server has not answered the mount yet";
    ASSERT_EQ(NTM_DESC_INIT(&c->desc, fourcc("ITEM"), TEST_PSTR("Items")), 1);
    ASSERT_NE(_NTM_BASE_FIELD_ADD(&c->desc, fourcc("NAME"), TEST_PSTR("Name"), NTM_TYPE_STR31, 0, 0), nullptr);
    EXPECT_EQ(KELD_UTIL_TABTEXTPOP_DETTACH(w, 2), 1);
    KELD_UTIL_TABTEXTPOP_ATTACH(w, 3, kBase, kTabpopTable, 0, nullptr, 0, nullptr, 0);
    ASSERT_EQ(KELD_UTIL_TABTEXTPOP_GET_CURSOR(w, 3), c);
    addText(c, 5, "NAME", "Stale");   // a query starts by letting go of what the cursor holds
    // Plays the server's mount answer by hand: the flag first, then the message. Field 2 has gone,
    // so field 3 has to start the query; if it did not, the stale record would remain and the
    // count would be 1.
    c->mounted = 1;
    _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_MOUNTED, 0, 0);
    EXPECT_EQ(NTM_CURS_RECORD_COUNT(c, 0), 0u) << "the field still open asked for the records";
}
