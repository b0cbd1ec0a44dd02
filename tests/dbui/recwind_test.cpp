// The record-list window on a real base: closing and hiding, the title
// naming the query, the opening action of the first idle, the cursor's
// disposal elsewhere, the rights and the size procedure.
#include "dbui/recwind.h"

#include <algorithm>
#include <functional>
#include <string>

#include "controls/gui_world.h"
#include "core/files.h"
#include "db/fieldtext.h"
#include "db/queryjob_fixture.h"
#include "dbui/exchdlg.h"
#include "dbui/recselect.h"
#include "dbui/recview.h"
#include "draw/draw.h"
#include "gui/drag.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"

namespace {

struct RecordWindow : WithWindows<QueryWorld> {
    void SetUp() override
    {
        QueryWorld::SetUp();
        makeItems();
        for (uint32_t i = 1; i <= 12; i++) addItem(100 + i, i, 0, ("t" + std::to_string(i)).c_str(), "");
    }
    void tableFlags(uint32_t flags)
    {
        const uint32_t mask = NTM_TABLE_F_LIST_ALL | NTM_TABLE_F_SEARCH_ON_OPEN;
        ASSERT_EQ(NTM_BASE_TABLE_SET_FLAGS(base, kItems, flags, mask), 1);
    }
    NTM_CURS *items(uint32_t flags = 0)
    {
        NTM_CURS *c = NTM_CURS_NEW(kDbWorldBase, kItems, flags, nullptr, nullptr, 0);
        EXPECT_NE(c, nullptr);
        return c;
    }
    static CPWIND *open(NTM_CURS *c, uint32_t style = 0, int32_t own = 0, const char *title = nullptr,
                        uint32_t access = NTM_ACCESS_FULL)
    {
        CPWIND *w = NTM_UI_WIND_ATTACH(c, title ? TEST_PSTR(title) : nullptr, access, style, own);
        EXPECT_NE(w, nullptr);
        return w;
    }
    // A window owning its cursor, once it has listed all the items.
    CPWIND *listingAll(NTM_CURS *&c)
    {
        tableFlags(NTM_TABLE_F_LIST_ALL);
        c = items();
        CPWIND *w = open(c, 0, 1);
        run(3);
        drain();
        run(3);
        return w;
    }
    static std::string title(CPWIND *w)
    {
        uint8_t t[256] = {0};
        CP_WIND_GET_PROPERTY(w, CP_WIND_P_TITLE, t);
        return pstr(t);
    }
    static std::string describe(NTM_CURS *c, NTM_QUERY *q)
    {
        uint8_t t[256];
        NTM_QUERY_TO_STRING(q, c, t);
        return pstr(t);
    }
    // The pointer the window asks for (over no element).
    static uint32_t pointer(CPWIND *w) { return w->hook(w, CP_WM_CURSOR, 0, 0, nullptr, 0, w->userData); }
    static bool hasHook(const NTM_CURS *c, NTM_CURS_HOOK_PROC proc)
    {
        for (uint16_t i = 0; i < c->hookCount; i++)
            if (c->hooks[i].proc == proc) return true;
        return false;
    }
};

}  // namespace

// Style 0 gets the close box and closes (disposing an owned cursor); a
// style without the close box gets one that only hides.
TEST_F(RecordWindow, CloseBoxClosesOrHidesByStyle)
{
    struct Case {
        const char *what;
        uint32_t style;
        int32_t own;
        bool windowStays, cursorStays;
    };
    const Case cases[] = {
        {"default style, owned cursor", 0, 1, false, false},
        {"default style, caller's cursor", 0, 0, false, true},
        {"style with the close box", CP_VIEW_K_CLOSE | CP_VIEW_K_GROW, 1, false, false},
        {"style without the close box", CP_VIEW_K_GROW, 1, true, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        NTM_CURS *c = items();
        CPWIND *w = open(c, k.style, k.own);
        ASSERT_TRUE(c && w);
        EXPECT_TRUE(w->view->kind & CP_VIEW_K_CLOSE);
        run(3);
        CP_WIND_HIT_CLOSEBOX(w);
        EXPECT_EQ(CP_WIND_EXISTS(w) != 0, k.windowStays);
        EXPECT_EQ(_NTM_CURS_EXISTS(c) != 0, k.cursorStays);
        if (k.windowStays) {
            EXPECT_FALSE(CP_VIEW_IS_VISIBLE(w->view));
        }
        if (_NTM_CURS_EXISTS(c) && !CP_WIND_EXISTS(w)) {
            EXPECT_EQ(c->hookCount, 0) << "the closed window leaves no hook behind";
        }
        if (CP_WIND_EXISTS(w)) CP_WIND_KILL(w);
        if (_NTM_CURS_EXISTS(c)) NTM_CURS_DISPOSE(&c);
    }
}

// The title before the first query is kept once; every query's title is
// that title, ": " and the query, cut to 63 characters.
TEST_F(RecordWindow, TitleNamesTheQueryAfterTheTitleSavedOnce)
{
    NTM_CURS *c = items(NTM_CURS_F_NO_AUTO_QUERY);
    const std::string caller(40, 'W');
    CPWIND *w = open(c, 0, 0, caller.c_str());
    ASSERT_TRUE(c && w);
    EXPECT_EQ(title(w), caller);

    const std::vector<uint8_t> longText = text31(std::string(31, 'x').c_str());
    NTM_QUERY *q1 = NTM_QUERY_BY_FIELD(&c->desc, kFT, longText.data());
    ASSERT_NE(q1, nullptr);
    const std::string first = caller + ": " + describe(c, q1);
    ASSERT_GT(first.size(), 63u);
    NTM_CURS_SET_QUERY(c, q1);
    ASSERT_NE(NTM_CURS_QUERY(c, q1, 0), 0);
    EXPECT_EQ(title(w), first.substr(0, 63));
    EXPECT_EQ(pointer(w), uint32_t(NTM_UI_BUSY_FIRST)) << "busy while the query runs";
    drain();
    run(3);
    EXPECT_EQ(pointer(w), 0u);

    const uint32_t five = 5;
    NTM_QUERY *q2 = NTM_QUERY_BY_FIELD(&c->desc, kFA, &five);
    ASSERT_NE(q2, nullptr);
    NTM_CURS_SET_QUERY(c, q2);
    ASSERT_NE(NTM_CURS_QUERY(c, q2, 0), 0);
    EXPECT_EQ(title(w), (caller + ": " + describe(c, q2)).substr(0, 63)) << "the first query's title is not kept";
    drain();
    run(3);
    CP_WIND_KILL(w);
}

// The strip above the list names the query, after a prefix telling a
// table's query from a local list's; the local list's query button waits.
TEST_F(RecordWindow, QueryStripNamesTheQuery)
{
    for (const bool detached : {false, true}) {
        SCOPED_TRACE(detached ? "local list" : "table");
        NTM_CURS *table = items(NTM_CURS_F_NO_AUTO_QUERY);
        ASSERT_NE(table, nullptr);
        NTM_CURS *c = detached ? NTM_CURS_CLONE(table, 0, NTM_CURS_F_DETACHED | NTM_CURS_F_NO_AUTO_QUERY) : table;
        ASSERT_NE(c, nullptr);
        const uint32_t five = 5;
        NTM_CURS_SET_QUERY(c, NTM_QUERY_BY_FIELD(&c->desc, kFA, &five));
        CPWIND *w = open(c);
        ASSERT_NE(w, nullptr);
        const std::string prefix = detached ? pstr(GETRESSTR(NTM_UI_STR_LIST, NTM_UI_STR_DETACHED_QUERY)) + " "
                                            : pstr(GETRESSTR(NTM_UI_STR_LIST, NTM_UI_STR_TABLE_QUERY));
        gSTRCAPSTATE = 1;
        gSTRCAP[0] = 0;
        w->hook(w, CP_WM_UPDATE, 0, 0, nullptr, 0, w->userData);
        gSTRCAPSTATE = 0;
        EXPECT_EQ(pstr(gSTRCAP), prefix + describe(c, NTM_CURS_GET_QUERY(c)));
        const CPELEMENT *query = element(w, NTM_UI_WIND_QUERY);
        ASSERT_NE(query, nullptr);
        EXPECT_EQ((query->flags & CP_ELEMENT_F_ENABLED) != 0, !detached);
        CP_WIND_KILL(w);
        if (detached) NTM_CURS_DISPOSE(&c);
        NTM_CURS_DISPOSE(&table);
    }
}

// Select All with the list not focused focuses it and selects every row.
TEST_F(RecordWindow, SelectAllFocusesTheList)
{
    NTM_CURS *c = nullptr;
    CPWIND *w = listingAll(c);
    ASSERT_TRUE(c && w);
    ASSERT_EQ(c->recordCount, 12u);
    N_RV *rv = nullptr;
    NTM_UI_WIND_GET_INFO(w, &rv, nullptr);
    CP_WIND_SETFOCUS(w, 0);
    EXPECT_EQ(w->hook(w, CP_WM_SELECTALL, 0, 0, nullptr, 0, w->userData), 1u);
    EXPECT_TRUE(gFOCUSWINDOW == w && gFOCUSINDEX == NTM_UI_WIND_LIST);
    for (uint32_t r = 0; r < 12; r++) EXPECT_TRUE(N_RV_GET_SELECTED(rv, r)) << r;
    CP_WIND_KILL(w);
}

// The first idle runs the table's opening action: flag 8 lists every
// record, flag 0x100 opens the query editor; a cursor with flag 0x40 does
// neither. Only the first idle does it.
TEST_F(RecordWindow, FirstIdleRunsTheTablesOpeningAction)
{
    struct Case {
        const char *what;
        uint32_t tableFlags, cursorFlags;
        uint32_t records;
        bool editor;
    };
    const Case cases[] = {
        {"list all", NTM_TABLE_F_LIST_ALL, 0, 12, false},
        {"search on open", NTM_TABLE_F_SEARCH_ON_OPEN, 0, 0, true},
        {"list all, cursor without auto query", NTM_TABLE_F_LIST_ALL, NTM_CURS_F_NO_AUTO_QUERY, 0, false},
        {"search, cursor without auto query", NTM_TABLE_F_SEARCH_ON_OPEN, NTM_CURS_F_NO_AUTO_QUERY, 0, false},
        {"neither flag", 0, 0, 0, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        tableFlags(k.tableFlags);
        static int editorOpened;
        editorOpened = 0;
        // Every idle pass cancels a query editor that has opened.
        const std::function<void()> cancelEditor = [] {
            if (CPWIND *d = dialog(); d && d->ditlID == 9202) {
                editorOpened++;
                CP_WIND_HIT_ELEMENT(d, 2);
            }
        };
        play(std::vector<std::function<void()>>(200, cancelEditor));
        NTM_CURS *c = items(k.cursorFlags);
        CPWIND *w = open(c);
        ASSERT_TRUE(c && w);
        for (int i = 0; i < 4; i++) {
            run(3);
            drain();
        }
        EXPECT_EQ(c->recordCount, k.records);
        EXPECT_EQ(editorOpened, k.editor ? 1 : 0);
        CP_WIND_KILL(w);
        NTM_CURS_DISPOSE(&c);
    }
}

// A cursor disposed elsewhere closes its window at once, and the window
// does not dispose it again; so does logging off its client.
TEST_F(RecordWindow, CursorDisposedElsewhereClosesTheWindow)
{
    NTM_CURS *c = items();
    CPWIND *w = open(c, 0, 1);
    ASSERT_TRUE(c && w);
    // A selection makes the disposal tell its hooks once more after code 15.
    ASSERT_EQ(NTM_CURS_SELECTION_CREATE(c, 2, 1), 1);
    NTM_CURS *other = items();
    CPWIND *stays = open(other, 0, 1);
    NTM_CURS_DISPOSE(&c);
    EXPECT_EQ(c, nullptr);
    EXPECT_FALSE(CP_WIND_EXISTS(w));
    EXPECT_TRUE(CP_WIND_EXISTS(stays));

    // Logging off: the windows of the client's cursors close, others stay.
    static int client;
    NTM_CURS *remote = items();
    ASSERT_NE(remote, nullptr);
    CPWIND *remoteWindow = open(remote, 0, 0);
    remote->client = reinterpret_cast<CLS_CLIENT *>(&client);
    NTM_CURS_DISPOSE_ALL_FOR_CLIENT(reinterpret_cast<CLS_CLIENT *>(&client));
    EXPECT_FALSE(CP_WIND_EXISTS(remoteWindow));
    EXPECT_FALSE(_NTM_CURS_EXISTS(remote));
    EXPECT_TRUE(CP_WIND_EXISTS(stays) && _NTM_CURS_EXISTS(other));
    CP_WIND_KILL(stays);
    EXPECT_FALSE(_NTM_CURS_EXISTS(other)) << "the window owned it";
}

// The buttons and the drops follow the user's rights.
TEST_F(RecordWindow, ButtonsDropsAndCommandsFollowTheRights)
{
    struct Case {
        const char *what;
        uint32_t access;
        std::vector<uint16_t> buttons;
        bool drops, exports, imports;
    };
    const Case cases[] = {
        {"full", NTM_ACCESS_FULL,
         {NTM_UI_WIND_NEW, NTM_UI_WIND_DELETE, NTM_UI_WIND_QUERY, NTM_UI_WIND_EDIT}, true, true, true},
        {"browse only", NTM_ACCESS_BROWSE, {NTM_UI_WIND_QUERY}, false, true, false},
        {"create and modify", NTM_ACCESS_CREATE | NTM_ACCESS_MODIFY, {NTM_UI_WIND_NEW, NTM_UI_WIND_EDIT}, true,
         false, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        NTM_CURS *c = items(NTM_CURS_F_NO_AUTO_QUERY);
        CPWIND *w = open(c, 0, 1, nullptr, k.access);
        ASSERT_TRUE(c && w);
        std::vector<uint16_t> buttons;
        for (uint16_t i : {NTM_UI_WIND_NEW, NTM_UI_WIND_DELETE, NTM_UI_WIND_QUERY, NTM_UI_WIND_EDIT})
            if (element(w, i)) buttons.push_back(i);
        EXPECT_EQ(buttons, k.buttons);
        std::vector<uint32_t> flavours;
        for (uint32_t i = 0; i < gCPDD_DATA.acceptCount; i++)
            if (gCPDD_DATA.accept[i].window == w) flavours.push_back(gCPDD_DATA.accept[i].flavor);
        const std::vector<uint32_t> drops = {kItems, CPDD_FLAVOR_ANY};
        EXPECT_EQ(flavours, k.drops ? drops : std::vector<uint32_t>());
        EXPECT_EQ(NTM_UI_WIND_ACCEPTS(w, CP_WM_EXPORT), k.exports ? 1 : 0);
        EXPECT_EQ(NTM_UI_WIND_ACCEPTS(w, CP_WM_IMPORT), k.imports ? 1 : 0);
        EXPECT_EQ(NTM_UI_WIND_ACCEPTS(w, CP_WM_PRINT), 0);
        CP_WIND_KILL(w);
    }
    EXPECT_EQ(gCURSORS, nullptr);
}

// Never smaller than 120 x 120; the list keeps its margins (whole rows:
// it may end up to a row short) and the window fits the list.
TEST_F(RecordWindow, SizeProcedureKeepsTheMinimumAndTheListMargins)
{
    NTM_CURS *c = items(NTM_CURS_F_NO_AUTO_QUERY);
    CPWIND *w = open(c, 0, 1);
    ASSERT_TRUE(c && w);
    N_RV *rv = nullptr;
    ASSERT_EQ(NTM_UI_WIND_GET_INFO(w, &rv, nullptr), c);
    struct Case {
        uint16_t width, height, placedWidth, placedHeight;
    };
    for (const Case &k : {Case{50, 30, 120, 120}, Case{119, 500, 120, 500}, Case{640, 480, 640, 480}}) {
        SCOPED_TRACE(std::to_string(k.width) + " x " + std::to_string(k.height));
        uint16_t width = k.width, height = k.height;
        EXPECT_EQ(_NTM_UI_WIND_CLEANUP(w, &width, &height), 1u);
        CP_RECT list{};
        ASSERT_EQ(CP_ELEMENT_GETPOS(w, NTM_UI_WIND_LIST, &list), 1);
        EXPECT_EQ(list.top, 20);
        EXPECT_EQ(list.left, 3);
        EXPECT_EQ(list.right, k.placedWidth - 20);
        EXPECT_LE(list.bottom, k.placedHeight - 20);
        EXPECT_GT(list.bottom, k.placedHeight - 20 - rv->rowHeight);
        EXPECT_EQ(width, k.placedWidth);
        EXPECT_EQ(height, std::max(120, list.bottom + 20));
    }
    CP_WIND_KILL(w);
}

// Other windows are none of the record-list window's business.
TEST_F(RecordWindow, OtherWindowsAreLeftAlone)
{
    CPWIND *host = hostWindow();
    ASSERT_NE(host, nullptr);
    N_RV *rv = reinterpret_cast<N_RV *>(1);
    uint32_t table = 7;
    EXPECT_EQ(NTM_UI_WIND_GET_INFO(host, &rv, &table), nullptr);
    EXPECT_EQ(rv, reinterpret_cast<N_RV *>(1));
    NTM_UI_WIND_DETTACH(host);
    EXPECT_TRUE(CP_WIND_EXISTS(host));
    EXPECT_EQ(NTM_UI_WIND_ATTACH(nullptr, nullptr, NTM_ACCESS_FULL, 0, 1), nullptr);

    NTM_CURS *c = items(NTM_CURS_F_NO_AUTO_QUERY);
    CPWIND *w = open(c, 0, 1);
    ASSERT_TRUE(c && w);
    EXPECT_EQ(w->classID, NTM_UI_CLASS);
    EXPECT_EQ(NTM_UI_WIND_GET_INFO(w, &rv, &table), c);
    EXPECT_EQ(table, kItems);
    EXPECT_EQ(NTM_UI_RV_CURSOR(rv), c);
    EXPECT_TRUE(hasHook(c, _NTM_UI_WIND_PATCH));
    CP_WIND_KILL(w);
}

namespace {

// The file the standard open and save dialogs answer with.
std::string gExchangeFile;
// The standard list dialog that offers the import formats.
constexpr int32_t kFormatListDialog = 2013;
int32_t saveAnswer(CP_FSSPEC *spec, const uint8_t *) { return TEST_PATH_SPEC(gExchangeFile, spec); }
int32_t openAnswer(CP_FSSPEC *spec, const uint8_t *, const uint32_t *, uint32_t)
{
    return TEST_PATH_SPEC(gExchangeFile, spec);
}

}  // namespace

// File > Export on the window writes the window's records in the format the
// export dialog names, to the file the save dialog names; File > Import
// reads a file the open dialog names into the window's table, after the
// format list and the column map.
TEST_F(RecordWindow, ExportAndImportRunThroughTheirDialogs)
{
    NTM_CURS *c = nullptr;
    CPWIND *w = listingAll(c);
    ASSERT_TRUE(c && w);
    ASSERT_EQ(c->recordCount, 12u);
    const std::string dir = TEST_TEMP_DIR("recwind");
    CP_CORE_GET_BEHAVIOR()->fileFlags |= 2;
    gFT_HANDLERS.storeFile = saveAnswer;
    gFT_HANDLERS.selectFile = openAnswer;

    gExchangeFile = dir + "/items.txt";
    play({[] {},
          [] {
              CPWIND *d = dialog();
              ASSERT_TRUE(d && d->ditlID == NTM_EXCHANGE_EXPORT_DLOG);
              CP_ELEMENT_SETVAL(d, NTM_EXCHANGE_EXP_FORMAT, NTM_EXCHANGE_FORMAT_TEXT);
              CP_WIND_HIT_ELEMENT(d, NTM_EXCHANGE_EXP_FORMAT);
              CP_WIND_HIT_ELEMENT(d, NTM_EXCHANGE_EXP_OK);
          }});
    EXPECT_EQ(w->hook(w, CP_WM_EXPORT, 1, 0, nullptr, 0, w->userData), 1u);
    const std::vector<uint8_t> bytes = TEST_READ_FILE(gExchangeFile);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.rfind("A\tB\tT\tU\t\r", 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 13);
    EXPECT_NE(text.find("\r7\t0\tt7\t"), std::string::npos) << text;

    // Column 0 lands in the record header (a fresh id all the same), 1 in A.
    gExchangeFile = dir + "/new.txt";
    TEST_WRITE_FILE(gExchangeFile, {'0', '\t', '7', '7', '\t', '5', '\t', 'n', 'e', 'w', '\r'});
    static std::vector<int32_t> dialogs;
    dialogs.clear();
    const std::function<void()> answer = [] {
        CPWIND *d = dialog();
        if (!d || (!dialogs.empty() && dialogs.back() == d->ditlID)) return;
        dialogs.push_back(d->ditlID);
        if (d->ditlID == NTM_EXCHANGE_IMPORT_DLOG) CP_WIND_HIT_ELEMENT(d, NTM_EXCHANGE_IMP_OK);
        else d->hook(d, CP_WM_KEY, 13, 0, nullptr, 0, d->userData);   // Return takes the first format
    };
    play(std::vector<std::function<void()>>(20, answer));
    EXPECT_EQ(w->hook(w, CP_WM_IMPORT, 1, 0, nullptr, 0, w->userData), 1u);
    EXPECT_EQ(dialogs, (std::vector<int32_t>{kFormatListDialog, NTM_EXCHANGE_IMPORT_DLOG}));
    drain();
    NTM_CURS *check = items(NTM_CURS_F_NO_AUTO_QUERY);
    const uint32_t a = 77;
    NTM_QUERY *q = NTM_QUERY_BY_FIELD(&check->desc, kFA, &a);
    NTM_CURS_SET_QUERY(check, q);
    ASSERT_EQ(NTM_CURS_QUERY(check, q, 1), 1);
    ASSERT_EQ(check->recordCount, 1u);
    uint8_t t[256];
    NTM_CURS_DATA_TO_STRING(check, 0, kFT, 0, t);
    EXPECT_EQ(pstr(t), "new");
    EXPECT_NE(NTM_CURS_RECORD_GET_ID(check, 0, 0), 0u);
    NTM_CURS_DISPOSE(&check);
    CP_WIND_KILL(w);
}
