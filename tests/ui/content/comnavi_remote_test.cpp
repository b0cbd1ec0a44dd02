// The content navigator on a real server with the content, event,
// hardware, access, resource and batch engines: its panes and View menu by
// the user's rights, the lists as the server holds them, deletions that the
// server decides, finding clips without material, the removable volumes'
// tree, and a picture of the window on SDL2 under Xvfb.
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "app/curscache.h"
#include "content/binlist.h"
#include "content/clipres.h"
#include "content/navvols.h"
#include "content/sbinprops.h"
#include "controls/rowview.h"
#include "controls/stddlg.h"
#include "controls/treeview.h"
#include "core/files.h"
#include "db/exchange.h"
#include "dbui/exchdlg.h"
#include "core/shell.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "hardware/hameng.h"
#include "ui/app/applmenu.h"
#include "ui/app/tabsel.h"
#include "ui/content/comnavi.h"
#include "ui/content/guidrop.h"
#include "ui/content/guiglue.h"
#include "ui/content/guihandlers.h"
#include "ui/content/projelem.h"
#include "ui/content/uicontent.h"
#include "ui/gui_server.h"

namespace comnavi_remote_test {

using Ids = std::vector<uint32_t>;
const uint32_t kClips = CP_FOURCC("CLIP"), kProjects = CP_FOURCC("PROJ"), kContainers = CP_FOURCC("MCON"),
               kMarked = CP_FOURCC("MADE"), kDevices = CP_FOURCC("DEVI"),
               kDeviceRows = CP_FOURCC("DEVE"), kLibraries = CP_FOURCC("LIBR");
const uint32_t fFlag = CP_FOURCC("FLAG"), fName = CP_FOURCC("NAME"), fFlav = CP_FOURCC("FLAV"),
               fFrom = CP_FOURCC("FROM"), fKind = CP_FOURCC("KIND"), fData = CP_FOURCC("DATA"),
               fDeviceName = CP_FOURCC("DEVE"), fStatus = CP_FOURCC("MSTA");

// What the dialogs said and how they were answered: questions with yes,
// alerts with OK (both item 1), the texts kept.
struct Dialogs {
    static inline std::vector<std::string> sSeen;
    static inline uint32_t sHook;
    static void answer(uint32_t)
    {
        CPWIND *d = CP_WIND_GET_TOP_DIALOG();
        if (!d || d->hook != _CP_STDDLG_ALERT_HOOK) return;
        const auto *r = static_cast<CP_STDDLG_ALERT_REC *>(d->userData);
        sSeen.push_back(r->message ? STR_TEXT(r->message) : "");
        CP_WIND_HIT_ELEMENT(d, 1);
    }
    static void start()
    {
        sSeen.clear();
        sHook = CP_CORE_HOOK_REGISTER(answer, 0, 1 | 2 | 0x10, nullptr);
    }
    static void stop()
    {
        if (sHook) CP_CORE_HOOK_UNREGISTER(sHook);
        sHook = 0;
    }
};

struct Navigator : GuiServer {
    static void SetUpTestSuite()
    {
        sMask = "0x7D";
        GuiServer::SetUpTestSuite();
        sMask = "0x31";
    }
    CLS_CLIENT *admin = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> made;   // (table, id) to remove at the end, of 'KLDC'
    std::vector<std::pair<uint32_t, uint32_t>> madeResources;

    void SetUp() override
    {
        GuiServer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        KELD_UI_CONTENT_REGISTER();
    }
    void TearDown() override
    {
        Dialogs::stop();
        KELDGUI_CLOSE_ALL();
        gKELDGUI_HANDLERS = {};
        _KELDCOM_SBIN_GUI_PROPS_RESET();
        gCURS_CACHE.clear();
        if (admin) {
            for (const auto &[table, id] : made) drop(admin, KELD_COM_BASE_ID, table, id);
            for (auto r = madeResources.rbegin(); r != madeResources.rend(); ++r) drop(admin, KELDREM_BASE_ID, r->first, r->second);
        }
        GuiServer::TearDown();
    }
    static void drop(CLS_CLIENT *c, uint32_t base, uint32_t table, uint32_t id)
    {
        NTM_CURS *cur = NTM_CURS_NEW_BY_ID(base, table, c, id, NTM_CURS_F_RAW);
        if (!cur) return;
        if (NTM_CURS_RECORD_COUNT(cur, 0) == 1 && NTM_CURS_RECORD_DELETE(cur, 0, 0)) NTM_CURS_DELETED_DELETE(cur, 1);
        NTM_CURS_DISPOSE(&cur);
    }
    // The Administrator's own station, for rows the users may not write.
    CLS_CLIENT *administrator()
    {
        if (!admin) admin = station("Administrator", adminPassword());
        return admin;
    }
    uint32_t record(uint32_t table, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> &fields)
    {
        const uint32_t id = put(administrator(), KELD_COM_BASE_ID, table, fields);
        if (id) made.push_back({table, id});
        return id;
    }
    static bool exists(CLS_CLIENT *c, uint32_t base, uint32_t table, uint32_t id)
    {
        NTM_CURS *cur = NTM_CURS_NEW_BY_ID(base, table, c, id, NTM_CURS_F_RAW);
        const bool there = cur && NTM_CURS_RECORD_COUNT(cur, 0) == 1;
        if (cur) NTM_CURS_DISPOSE(&cur);
        return there;
    }

    // Logged on as `user`, a navigator opened as the Specials menu opens it.
    KELDGUI_NAVI *open(const std::string &user)
    {
        if (!logOn(user, password(user))) {
            ADD_FAILURE() << user << " did not log on: " << TEST_FILED_MESSAGES();
            return nullptr;
        }
        return openHere();
    }
    KELDGUI_NAVI *openHere()
    {
        EXPECT_EQ(KELDGUI_SPECIALS_MENU_HANDLE(0, KELDCLM_GET_CURRENT_INFO(), KELD_APPL_CLASS_NAVIGATOR), 1);
        KELDGUI_NAVI *n = KELDGUI_COM_NAVI_GET(navigatorWindow());
        EXPECT_NE(n, nullptr);
        return n;
    }
    static CPWIND *navigatorWindow()
    {
        for (CPWIND *w = CP_WIND_GET_LIST_HEADER(); w; w = w->next)
            if (w->classID == KELDGUI_NAVI_CLASS) return w;
        return nullptr;
    }
    static uint32_t selected(KELDGUI_NAVI *n) { return CP_PANE_GET_SELECTED(n->panes); }
    static Ids panes(KELDGUI_NAVI *n)
    {
        Ids ids;
        for (uint16_t i = 0; i < n->panes->count; i++) ids.push_back(n->panes->panes[i].paneID);
        return ids;
    }
    // The list shown, once its cursor is mounted and no query runs.
    bool listed(KELDGUI_NAVI_LIST &l, const std::function<bool(const Ids &)> &done = nullptr, double seconds = 30)
    {
        return pump(
            [&] {
                if (!l.bound || !l.cursor || l.cursor->pendingCount) return false;
                return !done || done(ids(l));
            },
            seconds);
    }
    static Ids ids(KELDGUI_NAVI_LIST &l)
    {
        Ids out;
        for (uint32_t r = 0; l.cursor && r < NTM_CURS_RECORD_COUNT(l.cursor, 0); r++)
            out.push_back(NTM_CURS_RECORD_GET_ID(l.cursor, 0, r));
        return out;
    }
    static void select(KELDGUI_NAVI_LIST &l, const Ids &which)
    {
        N_RV_SELECT_NONE(&l.rv, 0);
        const Ids shown = ids(l);
        for (uint32_t id : which) {
            const auto at = std::find(shown.begin(), shown.end(), id);
            ASSERT_NE(at, shown.end()) << "record " << id << " is not listed";
            N_RV_SET_SELECTED(&l.rv, uint32_t(at - shown.begin()), 1, 0);
        }
    }
    static bool contains(const Ids &v, uint32_t id) { return std::find(v.begin(), v.end(), id) != v.end(); }

    void panesAndViewMenu(const std::string &user, const Ids &expected);
    void deleteThreeClips(bool editor);
    struct Marked {
        uint32_t container, mateRow, mconRow, otherRow;
    };
    Marked markForDeletion();
    void deleteMarked(KELDGUI_NAVI *n, const Ids &rows);
    uint32_t materialOfCopy(const std::string &file);
    uint32_t wordAt(uint32_t table, uint32_t id, uint32_t field);
};

size_t windowCount()
{
    size_t count = 0;
    for (CPWIND *w = CP_WIND_GET_LIST_HEADER(); w; w = w->next) count++;
    return count;
}

std::string menuText(CPMENU *m, int16_t item)
{
    uint8_t t[256] = {0};
    CP_MENU_GET_ITEM_TEXT(m, item, t);
    return STR_TEXT(t);
}

// Which panes a word-5 rights value gives, in order; the list options by
// thing rights and for the super-user.
TEST(NavigatorRights, PanesAndButtonsFollowTheRights)
{
    const struct {
        uint32_t rights;
        Ids panes;
    } cases[] = {
        {0, {10, 5}},
        {0x1, {10, 5, 6}},
        {0x8 | 0x20, {10, 5, 2, 11}},
        {0x4, {10, 5, 8}},
        {0x2 | 0x10, {10, 5, 7, 9}},
        {~0u, {10, 5, 6, 2, 11, 8, 7, 9}},
    };
    for (const auto &c : cases) {
        uint32_t out[8];
        const uint32_t n = KELDGUI_COM_NAVI_PANES(c.rights, out);
        EXPECT_EQ(Ids(out, out + n), c.panes) << std::hex << c.rights;
    }
    KELDACM_CLIENT_INFO none{}, all{}, super{};
    none.userId = 5;
    all.userId = 5;
    for (uint32_t w : {0u, 1u, 2u, 15u, 16u}) all.rights[w] = 0x1C;
    super.userId = KELDGUI_NAVI_SUPER_USER;
    super.rights[KELDACM_RIGHTS_CONTAINERS] = 0x4;
    const struct {
        uint32_t pane;
        const KELDACM_CLIENT_INFO *info;
        int32_t schedule;
        uint32_t options;
    } options[] = {
        {KELDGUI_NAVI_PANE_CLIPS, &none, 0, 0x1623},      {KELDGUI_NAVI_PANE_CLIPS, &all, 0, 0x166F},
        {KELDGUI_NAVI_PANE_MATERIALS, &all, 0, 0x166F},   {KELDGUI_NAVI_PANE_PROJECTS, &none, 0, 0x1633},
        {KELDGUI_NAVI_PANE_PROJECTS, &super, 0, 0x167F},  {KELDGUI_NAVI_PANE_PLAYLISTS, &super, 0, 0x167F},
        {KELDGUI_NAVI_PANE_CONTAINERS, &all, 0, 0x1623},  {KELDGUI_NAVI_PANE_CONTAINERS, &super, 0, 0x166F},
        {KELDGUI_NAVI_PANE_REMOVABLE, &all, 0, 0x164F},   {KELDGUI_NAVI_PANE_REMOVABLE, &all, 1, 0x1603},
        {KELDGUI_NAVI_PANE_DELETIONS, &all, 0, 0x162B},   {KELDGUI_NAVI_PANE_DELETIONS, &none, 0, 0x1623},
    };
    for (const auto &o : options)
        EXPECT_EQ(KELDGUI_COM_NAVI_LIST_OPTIONS(o.pane, o.info, o.schedule), o.options)
            << "pane " << o.pane << " schedule " << o.schedule << " user " << o.info->userId;
}

// The editor gets every pane, the viewer the navigator and clip panes; the
// View menu lists the present panes with the selected one ticked, and the
// same code as the selected pane changes nothing.
void Navigator::panesAndViewMenu(const std::string &user, const Ids &expected)
{
    KELDGUI_NAVI *n = open(user);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(panes(n), expected);
    EXPECT_EQ(selected(n), KELDGUI_NAVI_PANE_NAVIGATOR);
    CP_WIND_SELECT(n->window);
    KELD_APPL_MENU_ENABLE();
    CPMENU *view = CP_MENU_GET_REF(int16_t(KELD_APPL_MENU_VIEW));
    ASSERT_NE(view, nullptr);
    ASSERT_GE(CP_MENU_COUNT_ITEMS(view), int16_t(expected.size()));
    for (size_t i = 0; i < expected.size(); i++) {
        uint32_t value = 0;
        CP_MENU_GET_PROPERTY(view, uint32_t(i + 1), 1, &value);
        EXPECT_EQ(value, expected[i]);
        EXPECT_EQ((view->items[i].flags & CP_MENU_IF_CHECKED) != 0, i == 0) << menuText(view, int16_t(i + 1));
    }
    EXPECT_EQ(menuText(view, 2), "Clips");
    const auto choose = [&](uint32_t code) {
        n->window->hook(n->window, int16_t(KELD_APPL_WM_VIEW_CHOSEN), 0, 0, nullptr, code, n->window->userData);
    };
    choose(KELDGUI_NAVI_PANE_CLIPS);
    EXPECT_EQ(selected(n), KELDGUI_NAVI_PANE_CLIPS);
    CPWIND *clipPane = CP_PANE_GET_SELECTED_WIND(n->panes);
    choose(KELDGUI_NAVI_PANE_CLIPS);
    EXPECT_EQ(selected(n), KELDGUI_NAVI_PANE_CLIPS);
    EXPECT_EQ(CP_PANE_GET_SELECTED_WIND(n->panes), clipPane);
    choose(KELDGUI_NAVI_PANE_DELETIONS);   // a pane the viewer has not: nothing for him
    EXPECT_EQ(selected(n), expected.size() > 2 ? KELDGUI_NAVI_PANE_DELETIONS : KELDGUI_NAVI_PANE_CLIPS);
    // The clip pane's buttons by the clip rights: the viewer has no Delete.
    ASSERT_TRUE(listed(n->clips));
    EXPECT_EQ(n->clips.rv.removeButton != 0, user == "editor");
    KELDCLM_LOGOFF();
    EXPECT_EQ(navigatorWindow(), nullptr) << "log-off closes it";
}

TEST_F(Navigator, TheEditorHasEveryPane) { panesAndViewMenu("editor", {10, 5, 6, 2, 11, 8, 7, 9}); }
TEST_F(Navigator, TheViewerHasTheNavigatorAndClipPanesOnly) { panesAndViewMenu("viewer", {10, 5}); }

// At logon a navigator opens when the settings' option word 1 has bit 1
// and the first interface mask allows the navigator.
TEST_F(Navigator, ALogonOpensANavigatorWhenTheSettingsAskForIt)
{
    ASSERT_TRUE(logOn("editor", password("editor")));
    KELDACM_SETTINGS &settings = KELDACM_APPL_CONTEXT_GET()->settings;
    const struct {
        uint32_t option, mask;
        bool opens;
    } cases[] = {{0, ~0u, false}, {1, 0x8, true}, {1, ~0u & ~0x8u, false}};
    for (const auto &c : cases) {
        settings.options[1] = c.option;
        settings.uiMasks[0] = c.mask;
        KELDGUI_COM_NAVI_AT_LOGON();
        EXPECT_EQ(navigatorWindow() != nullptr, c.opens) << c.option << " " << std::hex << c.mask;
        KELDGUI_CLOSE_ALL();
    }
}

// Project 1 is never in the project list, also after projects are added
// by another station.
TEST_F(Navigator, TheMainProjectIsNeverListed)
{
    KELDGUI_NAVI *n = open("editor");
    ASSERT_NE(n, nullptr);
    ASSERT_TRUE(listed(n->projects, [&](const Ids &v) { return contains(v, seeded().project); }));
    EXPECT_FALSE(contains(ids(n->projects), KELD_COM_ROOT_PROJECT));
    const uint32_t added = record(kProjects, {{fName, pstr("From elsewhere")}});
    ASSERT_NE(added, 0u);
    ASSERT_TRUE(listed(n->projects, [&](const Ids &v) { return contains(v, added); }));
    EXPECT_FALSE(contains(ids(n->projects), KELD_COM_ROOT_PROJECT));
    EXPECT_EQ(n->projects.rv.rowCount, NTM_CURS_RECORD_COUNT(n->projects.cursor, 0));
}

// "All clips" pressed while a search still arrives: the list holds the
// last search's answer alone, each clip once.
TEST_F(Navigator, AllClipsWhileASearchArrivesListsOneAnswer)
{
    const Ids mine = {record(kClips, {{fName, pstr("Twice 1")}}), record(kClips, {{fName, pstr("Twice 2")}})};
    KELDGUI_NAVI *n = open("editor");
    ASSERT_NE(n, nullptr);
    KELDGUI_NAVI_LIST &l = n->clips;
    ASSERT_TRUE(listed(l));
    CP_WIND_HIT_ELEMENT(l.window, KELDGUI_NAVI_E_CLIP_ALL);
    ASSERT_TRUE(listed(l, [&](const Ids &v) { return contains(v, mine[0]) && contains(v, mine[1]); }));
    const size_t once = ids(l).size();
    CP_WIND_HIT_ELEMENT(l.window, KELDGUI_NAVI_E_CLIP_ALL);
    ASSERT_GT(l.cursor->pendingCount, 0u) << "the first search still arrives";
    CP_WIND_HIT_ELEMENT(l.window, KELDGUI_NAVI_E_CLIP_ALL);
    ASSERT_TRUE(listed(l));   // every search sent has answered or was dropped
    Ids shown = ids(l);
    EXPECT_EQ(shown.size(), once);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end()) << "a clip listed twice";
    EXPECT_EQ(n->clips.rv.rowCount, NTM_CURS_RECORD_COUNT(l.cursor, 0));
}

// A double click on a project opens the timeline editor on it once,
// through the GUI entry table.
TEST_F(Navigator, ADoubleClickOnAProjectOpensTheTimelineEditor)
{
    static std::vector<uint32_t> sOpened;
    sOpened.clear();
    KELDGUI_HANDLERS editor{};
    editor.tleView = [](uint32_t project, KELDACM_CLIENT_INFO *) {
        sOpened.push_back(project);
        return int32_t(1);
    };
    KELDGUI_HANDLERS_REGISTER(&editor);
    KELDGUI_NAVI *n = open("editor");
    ASSERT_NE(n, nullptr);
    CP_PANE_SELECT(n->panes, KELDGUI_NAVI_PANE_PROJECTS, 1);
    KELDGUI_NAVI_LIST &l = n->projects;
    ASSERT_TRUE(listed(l, [&](const Ids &v) { return contains(v, seeded().project); }));
    settle(0.2);
    const Ids shown = ids(l);
    const uint32_t row = uint32_t(std::find(shown.begin(), shown.end(), seeded().project) - shown.begin());
    ASSERT_LT(row, l.rv.visibleRows) << "the project's row is out of sight";
    CP_RECT cell{};
    N_RV_GETITEMRECT(&cell, &l.rv, 1, 0, 0, row);
    const CP_POINT local{int16_t((cell.top + cell.bottom) / 2), int16_t(cell.left + 5)};
    CP_POINT g{};
    CP_VIEW_LOCAL_TO_GLOBAL_POINT(n->window->view, &local, &g);
    PLAT_HL_CLICK(g.v, g.h, 1, 0);
    PLAT_HL_CLICK(g.v, g.h, 1, 0);
    EXPECT_TRUE(pump([] { return !sOpened.empty(); }, 5));
    settle(0.2);
    EXPECT_EQ(sOpened, Ids{seeded().project});
}

// The navigator pane holds a project element on the main project, with
// its View-menu items after the panes'. Its unsaved work enables File >
// Save only while that pane is selected; the Save keeps a search bin of
// this station shown in it (no owner on the server) and cleans the
// element, and a bin of another client keeps its owner.
TEST_F(Navigator, TheNavigatorPaneShowsAndSavesTheMainProject)
{
    KELDGUI_NAVI *n = open("editor");
    ASSERT_NE(n, nullptr);
    KELD_GUI_COM_PROJECT_ELEMENT *e = n->element;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->project, KELD_COM_ROOT_PROJECT);
    EXPECT_EQ(e->options, KELDGUI_NAVI_ELEMENT_OPTIONS);
    EXPECT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_GET(n->navigatorPane), e);
    ASSERT_TRUE(pump([&] { return e->flags[KELD_GUI_COM_PROJECT_B_LOADED] != 0; })) << TEST_FILED_MESSAGES();
    CP_RECT pane{}, shown{};
    ASSERT_TRUE(CP_PANE_GET_POS(n->panes, &pane));
    ASSERT_TRUE(CP_PANE_GET_POS(e->pane, &shown));
    EXPECT_EQ(shown.right - shown.left, pane.right - pane.left) << "the element fills the pane";
    EXPECT_EQ(shown.bottom - shown.top, pane.bottom - pane.top);

    CP_WIND_SELECT(n->window);
    KELD_APPL_MENU_ENABLE();
    CPMENU *view = CP_MENU_GET_REF(int16_t(KELD_APPL_MENU_VIEW));
    ASSERT_NE(view, nullptr);
    const int16_t panesShown = int16_t(n->panes->count);
    ASSERT_GT(CP_MENU_COUNT_ITEMS(view), int16_t(panesShown + 1)) << "the element's items follow";
    EXPECT_EQ(menuText(view, int16_t(panesShown + 1)), "-");

    const uint32_t mine = n->info->clientId;
    const auto searchBin = [&](const char *name, uint32_t owner) {
        KELD_COM_BIN_RECORD b{};
        STR_C2P(name, b.info.name);
        b.info.type = b.settings.type = KELD_BIN_SMART;
        b.info.owner = owner;
        const uint32_t id = KELD_COM_PROJECT_BIN_CREATE(e->object, KELD_COM_BIN_SEARCHES, &b);
        KELD_COM_BIN_INFO info{};
        EXPECT_TRUE(id && pump([&] { return KELD_COM_PROJECT_BIN_GET_INFO(e->object, id, &info) != 0; }));
        EXPECT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(e, nullptr, id), 1);
        EXPECT_TRUE(pump([&] { return e->currentBin == id; }));
        return id;
    };
    const auto ownerOnServer = [&](uint32_t bin) -> int64_t {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, CP_FOURCC("PBIN"), administrator(), bin, NTM_CURS_F_RAW);
        if (!c) return -1;
        int64_t owner = -1;
        if (NTM_CURS_RECORD_COUNT(c, 0)) {
            uint32_t v = 0;
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("USER"), 0, &v, 4);
            owner = v;
        }
        NTM_CURS_DISPOSE(&c);
        return owner;
    };
    const auto makeDirty = [&] {
        const uint8_t on = 1;
        KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_SET(e, KELD_GUI_COM_PROJECT_P_DIRTY, &on);
    };
    const auto saveEnabled = [&] {
        KELD_APPL_MENU_ENABLE();
        CPMENU *file = CP_MENU_GET_REF(int16_t(KELD_APPL_MENU_FILE));
        return file && CP_MENU_GET_ITEM_ENABLE(file, 5) != 0;
    };

    const uint32_t kept = searchBin("Navigator's", mine);
    ASSERT_EQ(ownerOnServer(kept), int64_t(mine));
    EXPECT_FALSE(saveEnabled()) << "nothing unsaved";
    makeDirty();
    EXPECT_TRUE(KELDGUI_COM_NAVI_QUERY_DIRTY(n->window));
    EXPECT_TRUE(saveEnabled());
    CP_PANE_SELECT(n->panes, KELDGUI_NAVI_PANE_CLIPS, 1);
    EXPECT_FALSE(KELDGUI_COM_NAVI_QUERY_DIRTY(n->window)) << "another pane is selected";
    EXPECT_FALSE(saveEnabled());
    CP_WIND_SEND_EVENT(CP_WM_SAVE, 0, 0, 0, 0, 0);
    EXPECT_EQ(ownerOnServer(kept), int64_t(mine)) << "a Save on another pane keeps nothing";
    CP_PANE_SELECT(n->panes, KELDGUI_NAVI_PANE_NAVIGATOR, 1);
    CP_WIND_SELECT(n->window);
    KELD_APPL_HANDLE_MENU(uint32_t(CP_MENU_ID_FILE), 5);
    EXPECT_FALSE(KELDGUI_COM_NAVI_QUERY_DIRTY(n->window));
    EXPECT_TRUE(pump([&] { return ownerOnServer(kept) == 0; })) << "saved, the bin has no owner";

    const uint32_t theirs = searchBin("Another station's", mine + 1000);
    makeDirty();
    KELD_APPL_HANDLE_MENU(uint32_t(CP_MENU_ID_FILE), 5);
    settle(0.5);
    EXPECT_EQ(ownerOnServer(theirs), int64_t(mine + 1000));
    for (uint32_t b : {kept, theirs}) EXPECT_EQ(KELD_COM_PROJECT_BIN_DELETE(e->object, b, 1), 1);
    EXPECT_TRUE(pump([&] { return ownerOnServer(kept) == -1 && ownerOnServer(theirs) == -1; }));
}

// Three clips selected, two of them kept by FLAG 0x20: one alert for two,
// and the third deleted where the server allows it.
void Navigator::deleteThreeClips(bool editor)
{
    const uint32_t keep = KELDGUI_NAVI_CLIP_KEEP;
    const Ids clips = {record(kClips, {{fName, pstr("Kept 1")}, {fFlag, raw(keep)}}),
                       record(kClips, {{fName, pstr("Kept 2")}, {fFlag, raw(keep)}}),
                       record(kClips, {{fName, pstr("Doomed")}})};
    for (uint32_t id : clips) ASSERT_NE(id, 0u);
    const std::string user = editor ? "editor" : "viewer";
    ASSERT_TRUE(logOn(user, password(user)));
    // The viewer's station says he may delete; the server's rights say not.
    if (!editor) gFCL->info.rights[KELDACM_RIGHTS_CLIPS] |= KELDGUI_NAVI_R_DELETE;
    KELDGUI_NAVI *n = openHere();
    ASSERT_NE(n, nullptr);
    ASSERT_TRUE(listed(n->clips));
    CP_WIND_HIT_ELEMENT(n->clips.window, KELDGUI_NAVI_E_CLIP_ALL);
    ASSERT_TRUE(listed(n->clips, [&](const Ids &v) { return contains(v, clips[2]); }));
    ASSERT_NE(n->clips.rv.removeButton, 0);
    select(n->clips, clips);
    Dialogs::start();
    CP_WIND_HIT_ELEMENT(n->clips.window, n->clips.rv.removeButton);
    Dialogs::stop();
    ASSERT_EQ(Dialogs::sSeen.size(), 2u);
    EXPECT_EQ(Dialogs::sSeen[0], "Delete the selected clips?");
    EXPECT_EQ(Dialogs::sSeen[1], "2 clips were kept because they may not be deleted.");
    EXPECT_EQ(pump([&] { return !exists(administrator(), KELD_COM_BASE_ID, kClips, clips[2]); }, editor ? 30 : 1),
              editor);
    EXPECT_TRUE(exists(administrator(), KELD_COM_BASE_ID, kClips, clips[0]));
    EXPECT_TRUE(exists(administrator(), KELD_COM_BASE_ID, kClips, clips[1]));
    if (editor) {
        EXPECT_TRUE(pump([&] { return !contains(ids(n->clips), clips[2]); })) << "the echo takes it from the list";
    }
}

TEST_F(Navigator, TheClipDeleteSkipsKeptClips) { deleteThreeClips(true); }
TEST_F(Navigator, AGuestsClipDeleteIsRefusedByTheServer) { deleteThreeClips(false); }

// Finding clips without material: an empty list opens no progress window;
// a run keeps only the clips without material; an abort after the first
// clip leaves the others as they were.
TEST_F(Navigator, FindingClipsWithoutMaterial)
{
    const Ids bare = {record(kClips, {{fName, pstr("Bare 1")}}), record(kClips, {{fName, pstr("Bare 2")}})};
    KELDGUI_NAVI *n = open("editor");
    ASSERT_NE(n, nullptr);
    KELDGUI_NAVI_LIST &l = n->clips;
    ASSERT_TRUE(listed(l));
    // The most windows seen while the search runs: the progress window adds one.
    static size_t sMostWindows;
    static int sAbortAfter;   // passes before the abort; 0 none
    sMostWindows = 0;
    sAbortAfter = 0;
    const uint32_t watcher = CP_CORE_HOOK_REGISTER(
        [](uint32_t) {
            sMostWindows = std::max(sMostWindows, windowCount());
            if (sAbortAfter && --sAbortAfter == 0 && gMACOS) gMACOS->userCancel = 1;
        },
        0, 1 | 2 | 0x10, nullptr);
    const size_t shown = windowCount();
    // The pane starts empty where the table does not search on opening.
    if (ids(l).empty()) {
        CP_WIND_HIT_ELEMENT(l.window, KELDGUI_NAVI_E_CLIP_NO_MATERIAL);
        settle(0.2);
        EXPECT_LE(sMostWindows, shown) << "an empty list shows no progress";
    }
    const auto all = [&] {
        CP_WIND_HIT_ELEMENT(l.window, KELDGUI_NAVI_E_CLIP_ALL);
        return listed(l, [&](const Ids &v) { return contains(v, bare[0]) && contains(v, bare[1]); });
    };
    const std::set<uint32_t> withMaterial(seeded().clips.begin(), seeded().clips.end());
    // Aborted after the first clip.
    ASSERT_TRUE(all());
    const Ids before = ids(l);
    sAbortAfter = 1;
    CP_WIND_HIT_ELEMENT(l.window, KELDGUI_NAVI_E_CLIP_NO_MATERIAL);
    if (gMACOS) gMACOS->userCancel = 0;
    // The first clip is judged: a seeded clip has material and goes, a bare
    // one stays (a clip another test of the program left behind may be
    // either); the clips after it stay as they were.
    const Ids others(before.begin() + 1, before.end());
    Ids kept = others;
    kept.insert(kept.begin(), before[0]);
    const Ids after = ids(l);
    if (withMaterial.count(before[0]))
        EXPECT_EQ(after, others);
    else if (contains(bare, before[0]))
        EXPECT_EQ(after, kept);
    else
        EXPECT_TRUE(after == others || after == kept) << "the clips after the first changed";
    // The whole list.
    sAbortAfter = 0;
    ASSERT_TRUE(all());
    sMostWindows = 0;
    CP_WIND_HIT_ELEMENT(l.window, KELDGUI_NAVI_E_CLIP_NO_MATERIAL);
    EXPECT_EQ(sMostWindows, shown + 1) << "the progress window";
    EXPECT_EQ(windowCount(), shown);
    for (uint32_t id : ids(l)) EXPECT_FALSE(withMaterial.count(id)) << id;
    for (uint32_t id : bare) EXPECT_TRUE(contains(ids(l), id));
    EXPECT_EQ(l.rv.rowCount, NTM_CURS_RECORD_COUNT(l.cursor, 0));
    CP_CORE_HOOK_UNREGISTER(watcher);
}

// Rows marked for deletion: the editor's delete removes a container and
// its row; a refused delete (the viewer's, his station's rights forged)
// keeps both the thing and the row; rows of other kinds stay.
Navigator::Marked Navigator::markForDeletion()
{
    Marked m{};
    m.container = record(kContainers, {{fName, pstr("Old tapes")}});
    m.mateRow = record(kMarked, {{fFlav, raw(KELD_GUI_THING_MATERIAL)}, {fFrom, raw(seeded().materials[1])}});
    m.mconRow = record(kMarked, {{fFlav, raw(KELD_GUI_THING_CONTAINER)}, {fFrom, raw(m.container)}});
    m.otherRow = record(kMarked, {{fFlav, raw(CP_FOURCC("what"))}, {fFrom, raw(m.container)}});
    EXPECT_TRUE(m.container && m.mateRow && m.mconRow && m.otherRow);
    return m;
}

void Navigator::deleteMarked(KELDGUI_NAVI *n, const Ids &rows)
{
    ASSERT_TRUE(listed(n->deletions, [&](const Ids &v) {
        return std::all_of(rows.begin(), rows.end(), [&](uint32_t r) { return contains(v, r); });
    }));
    ASSERT_NE(n->deletions.rv.removeButton, 0);
    select(n->deletions, rows);
    Dialogs::start();
    CP_WIND_HIT_ELEMENT(n->deletions.window, n->deletions.rv.removeButton);
    Dialogs::stop();
    ASSERT_FALSE(Dialogs::sSeen.empty());
    EXPECT_EQ(Dialogs::sSeen[0], "Delete the selected records and what they stand for?");
}

TEST_F(Navigator, ARefusedDeleteKeepsItsMarkedRow)
{
    const Marked m = markForDeletion();
    ASSERT_TRUE(logOn("viewer", password("viewer")));
    KELDACM_APPL_CONTEXT_GET()->settings.uiMasks[3] = ~0u;
    gFCL->info.rights[KELDACM_RIGHTS_MATERIALS] |= KELDGUI_NAVI_R_DELETE;
    gFCL->info.rights[KELDACM_RIGHTS_CONTAINERS] |= KELDGUI_NAVI_R_DELETE;
    KELDGUI_NAVI *n = openHere();
    ASSERT_NE(n, nullptr);
    deleteMarked(n, {m.mateRow, m.mconRow, m.otherRow});
    settle(0.3);
    for (uint32_t row : {m.mateRow, m.mconRow, m.otherRow})
        EXPECT_TRUE(exists(administrator(), KELD_COM_BASE_ID, kMarked, row)) << row;
    EXPECT_TRUE(exists(administrator(), KELD_COM_BASE_ID, kContainers, m.container));
    EXPECT_TRUE(exists(administrator(), KELD_COM_BASE_ID, CP_FOURCC("MEDI"), seeded().materials[1]));
}

TEST_F(Navigator, AMarkedContainerGoesWithItsRow)
{
    const Marked m = markForDeletion();
    KELDGUI_NAVI *n = open("editor");
    ASSERT_NE(n, nullptr);
    deleteMarked(n, {m.mconRow, m.otherRow});
    EXPECT_TRUE(pump([&] { return !exists(administrator(), KELD_COM_BASE_ID, kMarked, m.mconRow); }));
    EXPECT_FALSE(exists(administrator(), KELD_COM_BASE_ID, kContainers, m.container));
    EXPECT_TRUE(exists(administrator(), KELD_COM_BASE_ID, kMarked, m.otherRow));
    EXPECT_TRUE(exists(administrator(), KELD_COM_BASE_ID, kMarked, m.mateRow));
}

// The removable pane's tree from the resource base: an archive library with
// its tape machine, a tape machine of its own, a library; a tape machine
// whose setup holds 500 bytes is none. A clip dropped onto a tape machine
// mounts nothing.
TEST_F(Navigator, TheRemovableVolumesTree)
{
    CLS_CLIENT *a = administrator();
    ASSERT_NE(a, nullptr);
    // A device ('DEVE', named) and its component ('DEVI'), whose id the tree shows.
    const auto device = [&](const std::string &name, uint16_t kind, std::vector<uint8_t> data) {
        const uint32_t dev = put(a, KELDREM_BASE_ID, kDeviceRows, {{fName, pstr(name)}});
        if (!dev) return 0u;
        madeResources.push_back({kDeviceRows, dev});
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> f = {{fDeviceName, raw(dev)}, {fKind, raw(kind)}};
        if (!data.empty()) f.push_back({fData, data});
        const uint32_t id = put(a, KELDREM_BASE_ID, kDevices, f);
        if (id) madeResources.push_back({kDevices, id});
        return id;
    };
    const uint32_t archive = device("Robot", KELDCOM_VOL_DEVICE_ARCHIVE, {});
    std::vector<uint8_t> setup(2000, 0);
    setup[KELDCOM_VOL_SETUP_TAPE] = 1;
    CORE_PUT_BE32(setup.data() + KELDCOM_VOL_SETUP_ARCHIVE, archive);
    CORE_PUT_BE32(setup.data() + KELDCOM_VOL_SETUP_SOURCE, 0x2A);
    const std::vector<uint8_t> robot = pstr("Robot");
    std::copy(robot.begin(), robot.end(), setup.begin() + KELDCOM_VOL_SETUP_LIBRARY);
    const uint32_t inArchive = device("Deck A", KELDCOM_VOL_DEVICE_MACHINE, setup);
    std::vector<uint8_t> alone(2000, 0);
    alone[KELDCOM_VOL_SETUP_TAPE] = 1;
    const uint32_t single = device("Deck B", KELDCOM_VOL_DEVICE_MACHINE, alone);
    std::vector<uint8_t> shortSetup(setup.begin(), setup.begin() + 500);
    const uint32_t tooShort = device("Deck C", KELDCOM_VOL_DEVICE_MACHINE, shortSetup);
    const uint32_t library = put(a, KELDREM_BASE_ID, kLibraries, {{fName, pstr("Shelf")}});
    if (library) madeResources.push_back({kLibraries, library});
    ASSERT_TRUE(archive && inArchive && single && tooShort && library);

    KELDGUI_NAVI *n = open("editor");
    ASSERT_NE(n, nullptr);
    KELDGUI_NAVI_VOLUMES &v = n->volumes;
    ASSERT_TRUE(pump([&] { return v.loads >= 2 && v.tree && v.mounts && !v.mounts->pendingCount; }))
        << "tapes " << (v.tapes.cursor && v.tapes.cursor->mounted) << " schedule "
        << (v.schedule.cursor && v.schedule.cursor->mounted) << " loads " << v.loads << " hardware link "
        << (KELDACM_CLIENT_CONNECTION(&gFCL->info, KELDACM_CONN_HARDWARE) != nullptr);
    const auto named = [](const KELDCOM_VOL_ITEM &i) { return STR_TEXT(i.name); };
    KELDCOM_VOL_ITEM *archives = KELDCOM_VOLS_ROOT(&v.model, KELDCOM_VOL_ROOT_ARCHIVES);
    KELDCOM_VOL_ITEM *machines = KELDCOM_VOLS_ROOT(&v.model, KELDCOM_VOL_ROOT_MACHINES);
    KELDCOM_VOL_ITEM *libraries = KELDCOM_VOLS_ROOT(&v.model, KELDCOM_VOL_ROOT_LIBRARIES);
    ASSERT_TRUE(archives && machines && libraries)
        << "devices " << NTM_CURS_RECORD_COUNT(v.devices, 0) << " libraries " << NTM_CURS_RECORD_COUNT(v.libraries, 0)
        << " roots " << v.model.roots.size();
    EXPECT_EQ(named(*archives), "Archive Libraries");
    std::vector<std::string> decks;
    for (const KELDCOM_VOL_ITEM &m : machines->children) decks.push_back(named(m));
    EXPECT_EQ(decks, (std::vector<std::string>{"Deck A", "Deck B"}));
    const auto robotItem = std::find_if(archives->children.begin(), archives->children.end(),
                                        [&](const KELDCOM_VOL_ITEM &i) { return i.id == archive; });
    ASSERT_NE(robotItem, archives->children.end());
    ASSERT_EQ(robotItem->children.size(), 1u);
    EXPECT_EQ(robotItem->children[0].id, inArchive);
    EXPECT_EQ(STR_TEXT(robotItem->children[0].second), "Robot");
    EXPECT_EQ(robotItem->children[0].source, 0x2Au);
    EXPECT_TRUE(std::any_of(libraries->children.begin(), libraries->children.end(),
                            [&](const KELDCOM_VOL_ITEM &i) { return i.id == library; }));
    // The tree view shows the model.
    EXPECT_EQ(v.shown.size(), 3u + archives->children.size() + robotItem->children.size() + machines->children.size() +
                                  libraries->children.size());
    // A clip dropped onto Deck B: no 'mcon' thing, nothing mounted.
    uint32_t row = 0;
    for (; row < v.tree->rowTotal; row++) {
        const KELDCOM_VOL_ITEM *i = v.tree->rows[row].item->userWord ? v.shown[v.tree->rows[row].item->userWord - 1] : nullptr;
        if (i && i->id == single && v.tree->rows[row].item->parent &&
            v.tree->rows[row].item->parent->kind == KELDCOM_VOL_ROOT_MACHINES)
            break;
    }
    ASSERT_LT(row, v.tree->rowTotal);
    KELD_GUI_DROPPED_THING clip;
    std::memset(&clip, 0, sizeof clip);
    clip.type = KELD_GUI_THING_CLIP;
    clip.id = seeded().clips[0];
    KELD_GUI_DROPPED_THING_SWAP(&clip, 1);
    CPDD_FLAVOR drop;
    std::memset(&drop, 0, sizeof drop);
    drop.flavor = KELD_GUI_FLAVOR_THINGS;
    drop.data = reinterpret_cast<uintptr_t>(&clip);
    drop.size = sizeof clip;
    drop.dropRow = uint16_t(row);
    v.tree->window->hook(v.tree->window, CP_WM_DROP, 1, 1, nullptr, reinterpret_cast<uintptr_t>(&drop),
                         v.tree->window->userData);
    settle(0.5);
    NTM_CURS *mounts = NTM_CURS_NEW_BY_ALL(KELDHAM_BASE_ID, KELDHAM_TABLE_MOUN,
                                           KELDACM_CLIENT_CONNECTION(gFCL ? &gFCL->info : nullptr, KELDACM_CONN_HARDWARE),
                                           NTM_CURS_F_RAW);
    EXPECT_EQ(mounts ? NTM_CURS_RECORD_COUNT(mounts, 0) : 0u, 0u);
    if (mounts) NTM_CURS_DISPOSE(&mounts);
    // A mount row written on the server: its echo brings Deck B the tape, busy.
    const uint32_t tape = record(kContainers, {{fName, pstr("Tape 7")}, {fKind, raw(uint16_t(1))}});
    ASSERT_NE(tape, 0u);
    ASSERT_TRUE(listed(v.tapes, [&](const Ids &t) { return contains(t, tape); }));
    const uint8_t busy = 1;
    const uint32_t mount = put(a, KELDHAM_BASE_ID, KELDHAM_TABLE_MOUN,
                               {{CP_FOURCC("DEVI"), raw(single)}, {CP_FOURCC("MCON"), raw(tape)}, {CP_FOURCC("BOOL"), raw(busy)}});
    ASSERT_NE(mount, 0u);
    const auto deckB = [&]() -> const KELDCOM_VOL_ITEM * {
        KELDCOM_VOL_ITEM *m = KELDCOM_VOLS_ROOT(&v.model, KELDCOM_VOL_ROOT_MACHINES);
        if (!m) return nullptr;
        for (const KELDCOM_VOL_ITEM &i : m->children)
            if (i.id == single) return &i;
        return nullptr;
    };
    EXPECT_TRUE(pump([&] { return deckB() && deckB()->mountedId == tape; }, 10)) << "no mount arrived: " << [&] {
        std::string o = "rows " + std::to_string(NTM_CURS_RECORD_COUNT(v.mounts, 0));
        for (uint32_t r = 0; r < NTM_CURS_RECORD_COUNT(v.mounts, 0); r++)
            o += " devi " + std::to_string(NTM_CURS_FIELD_GET_VIEW_RECID(v.mounts, 0, CP_FOURCC("DEVI"), r)) + " mcon " +
                 std::to_string(NTM_CURS_FIELD_GET_VIEW_RECID(v.mounts, 0, CP_FOURCC("MCON"), r));
        return o + " want " + std::to_string(single) + " " + std::to_string(tape);
    }();
    if (deckB()) {
        EXPECT_EQ(STR_TEXT(deckB()->mountedName), "Tape 7");
        EXPECT_EQ(deckB()->busy, 1);
    }
    Navigator::drop(a, KELDHAM_BASE_ID, KELDHAM_TABLE_MOUN, mount);
    EXPECT_TRUE(pump([&] { return deckB() && deckB()->mountedId == 0; }, 10)) << "the mount stays";

}

// The container pane's Sync lists the container's folder on the server: a
// material whose file is not there becomes missing. The server decides:
// an editor without the whole base's right changes nothing.
TEST_F(Navigator, TheContainerPaneSynchronisesItsFolderOnTheServer)
{
    const uint32_t ready = KELDCOM_MSTA_READY;
    for (const char *user : {"editor", "Administrator"}) {
        SCOPED_TRACE(user);
        const bool super = std::string(user) == "Administrator";
        const uint32_t gone = record(CP_FOURCC("MEDI"), {{CP_FOURCC("MCON"), raw(seeded().container)},
                                                         {CP_FOURCC("FNAM"), pstr("gone.mov")}, {fStatus, raw(ready)}});
        ASSERT_NE(gone, 0u);
        const auto status = [&] {
            uint32_t w = 0;
            NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, CP_FOURCC("MEDI"), administrator(), gone, NTM_CURS_F_RAW);
            if (c && NTM_CURS_RECORD_COUNT(c, 0) == 1) NTM_CURS_FIELD_GET(c, 0, fStatus, 0, &w, sizeof w);
            if (c) NTM_CURS_DISPOSE(&c);
            return w;
        };
        ASSERT_EQ(status(), ready);
        if (super) {
            // A second logon of this station: a fresh one, as another test's.
            KELDCLM_LOGOFF();
            GuiServer::TearDown();
            admin = nullptr;   // went with the stations
            GuiServer::SetUp();
            ASSERT_TRUE(logOn(user, adminPassword())) << TEST_FILED_MESSAGES();
            KELDACM_APPL_CONTEXT_GET()->settings.uiMasks[3] = ~0u;
        } else {
            ASSERT_TRUE(logOn(user, password(user)));
        }
        KELDGUI_NAVI *n = openHere();
        ASSERT_NE(n, nullptr);
        KELDGUI_NAVI_LIST &l = n->containers;
        ASSERT_TRUE(listed(l, [&](const Ids &v) { return contains(v, seeded().container); }));
        select(l, {seeded().container});
        CP_WIND_HIT_ELEMENT(l.window, KELDGUI_NAVI_E_CONTAINER_SYNC);
        if (super) {
            EXPECT_TRUE(pump([&] { return status() == KELDCOM_MSTA_MISSING; }, 15)) << "status " << status();
        } else {
            settle(1.0);
            EXPECT_EQ(status(), ready) << "an editor's sync was taken";
        }
    }
}

// A container dropped onto a tape machine is mounted there by the server's
// hardware engine, which writes its 'MOUN' row; the row's echo shows the
// tape in the deck. The engine builds its device graph when it starts, so
// the machine is written first and the server started again.
TEST_F(Navigator, AContainerDroppedOnATapeMachineIsMountedByTheServer)
{
    CLS_CLIENT *a = administrator();
    ASSERT_NE(a, nullptr);
    const uint32_t dev = put(a, KELDREM_BASE_ID, kDeviceRows, {{fName, pstr("Deck M")}});
    ASSERT_NE(dev, 0u);
    madeResources.push_back({kDeviceRows, dev});
    std::vector<uint8_t> setup(2000, 0);
    setup[KELDCOM_VOL_SETUP_TAPE] = 1;
    const uint32_t deck = put(a, KELDREM_BASE_ID, kDevices,
                              {{fDeviceName, raw(dev)}, {fKind, raw(uint16_t(KELDCOM_VOL_DEVICE_MACHINE))}, {fData, setup}});
    ASSERT_NE(deck, 0u);
    madeResources.push_back({kDevices, deck});
    const uint32_t tape = record(kContainers, {{fName, pstr("Tape 9")}, {fKind, raw(uint16_t(1))}});
    ASSERT_NE(tape, 0u);
    // The server again, its engine's graph now holding Deck M.
    for (CLS_CLIENT *c : stations) CLS_CLIENT_KILL(c);
    stations.clear();
    admin = nullptr;
    KELD_TEST_STOP(sWorld.pid);
    sWorld.pid = KELD_TEST_START_SERVER(sWorld.dir + "/server", sWorld.dir + "/server.err", {"--mask", "0x7D"},
                                        sWorld.port, false);
    ASSERT_GT(sWorld.pid, 0) << "the server did not start again";

    KELDGUI_NAVI *n = open("editor");
    ASSERT_NE(n, nullptr);
    KELDGUI_NAVI_VOLUMES &v = n->volumes;
    ASSERT_TRUE(pump([&] { return v.loads >= 2 && v.tree && v.mounts && !v.mounts->pendingCount; }));
    uint32_t row = 0;
    for (; row < v.tree->rowTotal; row++) {
        const KELDCOM_VOL_ITEM *i = v.tree->rows[row].item->userWord ? v.shown[v.tree->rows[row].item->userWord - 1] : nullptr;
        if (i && i->id == deck && v.tree->rows[row].item->parent &&
            v.tree->rows[row].item->parent->kind == KELDCOM_VOL_ROOT_MACHINES)
            break;
    }
    ASSERT_LT(row, v.tree->rowTotal);
    KELD_GUI_DROPPED_THING thing;
    std::memset(&thing, 0, sizeof thing);
    thing.type = KELD_GUI_THING_CONTAINER;
    thing.id = tape;
    STR_C2P("Tape 9", thing.name);
    KELD_GUI_DROPPED_THING_SWAP(&thing, 1);
    CPDD_FLAVOR drop;
    std::memset(&drop, 0, sizeof drop);
    drop.flavor = KELD_GUI_FLAVOR_THINGS;
    drop.data = reinterpret_cast<uintptr_t>(&thing);
    drop.size = sizeof thing;
    drop.dropRow = uint16_t(row);
    v.tree->window->hook(v.tree->window, CP_WM_DROP, 1, 1, nullptr, reinterpret_cast<uintptr_t>(&drop),
                         v.tree->window->userData);
    const auto deckM = [&]() -> const KELDCOM_VOL_ITEM * {
        KELDCOM_VOL_ITEM *m = KELDCOM_VOLS_ROOT(&v.model, KELDCOM_VOL_ROOT_MACHINES);
        if (!m) return nullptr;
        for (const KELDCOM_VOL_ITEM &i : m->children)
            if (i.id == deck) return &i;
        return nullptr;
    };
    EXPECT_TRUE(pump([&] { return deckM() && deckM()->mountedId == tape; }, 15)) << "the tape is not shown in the deck";
    if (deckM()) EXPECT_EQ(STR_TEXT(deckM()->mountedName), "Tape 9");
    // The row the server's engine wrote.
    NTM_CURS *mounts = NTM_CURS_NEW_BY_ALL(KELDHAM_BASE_ID, KELDHAM_TABLE_MOUN,
                                           KELDACM_CLIENT_CONNECTION(&gFCL->info, KELDACM_CONN_HARDWARE), NTM_CURS_F_RAW);
    ASSERT_NE(mounts, nullptr);
    std::vector<uint32_t> rows;
    const auto word = [&](uint32_t field, uint32_t r) {
        uint32_t w = 0;
        NTM_CURS_FIELD_GET(mounts, 0, field, r, &w, sizeof w);
        return w;
    };
    for (uint32_t r = 0; r < NTM_CURS_RECORD_COUNT(mounts, 0); r++)
        if (word(CP_FOURCC("DEVI"), r) == deck && word(CP_FOURCC("MCON"), r) == tape)
            rows.push_back(NTM_CURS_RECORD_GET_ID(mounts, 0, r));
    NTM_CURS_DISPOSE(&mounts);
    ASSERT_EQ(rows.size(), 1u);
    Navigator::drop(administrator(), KELDHAM_BASE_ID, KELDHAM_TABLE_MOUN, rows[0]);
}

namespace {

// The file the standard open and save dialogs answer with.
std::string gExchangeFile;
int32_t saveAnswer(CP_FSSPEC *spec, const uint8_t *) { return TEST_PATH_SPEC(gExchangeFile, spec); }
int32_t openAnswer(CP_FSSPEC *spec, const uint8_t *, const uint32_t *, uint32_t)
{
    return TEST_PATH_SPEC(gExchangeFile, spec);
}

// The export and import dialogs as a user answers them, each once: the
// text format and OK for the export, Return on the list of formats and OK
// on the column map for the import. The dialogs seen, in order.
struct ExchangeDialogs {
    static constexpr int32_t kFormatList = 2013;   // the standard list dialog offering the formats
    static inline std::vector<int32_t> sSeen;
    static inline uint32_t sHook;
    static void answer(uint32_t)
    {
        CPWIND *d = CP_WIND_GET_TOP_DIALOG();
        if (!d || (!sSeen.empty() && sSeen.back() == d->ditlID)) return;
        sSeen.push_back(d->ditlID);
        if (d->ditlID == NTM_EXCHANGE_EXPORT_DLOG) {
            CP_ELEMENT_SETVAL(d, NTM_EXCHANGE_EXP_FORMAT, NTM_EXCHANGE_FORMAT_TEXT);
            CP_WIND_HIT_ELEMENT(d, NTM_EXCHANGE_EXP_FORMAT);
            CP_WIND_HIT_ELEMENT(d, NTM_EXCHANGE_EXP_OK);
        } else if (d->ditlID == NTM_EXCHANGE_IMPORT_DLOG) {
            CP_WIND_HIT_ELEMENT(d, NTM_EXCHANGE_IMP_OK);
        } else if (d->ditlID == kFormatList) {
            d->hook(d, CP_WM_KEY, 13, 0, nullptr, 0, d->userData);
        }
    }
    ExchangeDialogs() : handlers(gFT_HANDLERS), fileFlags(CP_CORE_GET_BEHAVIOR()->fileFlags)
    {
        CP_CORE_GET_BEHAVIOR()->fileFlags |= 2;   // the standard file dialogs
        gFT_HANDLERS.storeFile = saveAnswer;
        gFT_HANDLERS.selectFile = openAnswer;
        sSeen.clear();
        sHook = CP_CORE_HOOK_REGISTER(answer, 0, 1 | 2 | 0x10, nullptr);
    }
    ~ExchangeDialogs()
    {
        CP_CORE_HOOK_UNREGISTER(sHook);
        gFT_HANDLERS = handlers;
        CP_CORE_GET_BEHAVIOR()->fileFlags = fileFlags;
    }
    FT_HANDLERS handlers;
    uint32_t fileFlags;
};

}  // namespace

// File > Export on the navigator writes the shown pane's records (its clips)
// in the format the export dialog names to the file the save dialog names;
// File > Import reads a file the open dialog names into the pane's table,
// after the list of formats and the column map: the server holds the clip.
TEST_F(Navigator, TheClipPaneExportsAndImportsThroughTheFileDialogs)
{
    KELDGUI_NAVI *n = open("editor");
    ASSERT_NE(n, nullptr);
    CP_PANE_SELECT(n->panes, KELDGUI_NAVI_PANE_CLIPS, 1);
    KELDGUI_NAVI_LIST &l = n->clips;
    ASSERT_TRUE(listed(l));
    CP_WIND_HIT_ELEMENT(l.window, KELDGUI_NAVI_E_CLIP_ALL);
    ASSERT_TRUE(listed(l, [&](const Ids &v) { return contains(v, seeded().clips[0]) && contains(v, seeded().clips[1]); }));
    const std::string dir = TEST_TEMP_DIR("naviexch");
    ExchangeDialogs dialogs;

    gExchangeFile = dir + "/clips.txt";
    EXPECT_EQ(n->window->hook(n->window, CP_WM_EXPORT, 1, 0, nullptr, 0, n->window->userData), 1u);
    EXPECT_EQ(ExchangeDialogs::sSeen, std::vector<int32_t>{NTM_EXCHANGE_EXPORT_DLOG});
    const std::vector<uint8_t> bytes = TEST_READ_FILE(gExchangeFile);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("\rtestsrc\t"), std::string::npos) << text;
    EXPECT_NE(text.find("\rbars\t"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("Name\t", 0), 0u) << "the title line first";
    EXPECT_EQ(size_t(std::count(text.begin(), text.end(), '\r')), ids(l).size() + 1) << "a title line and a line a clip";

    // A clip of one name: column 0 the record header (a fresh id), the name in NAME's column.
    const NTM_CURS *c = l.cursor;
    uint16_t nameColumn = 0;
    for (uint16_t i = 1; i < c->desc.d.fieldCount && !nameColumn; i++)
        if (c->desc.fields[i].fieldId == fName) nameColumn = i;
    ASSERT_NE(nameColumn, 0u);
    const std::string line = "0" + std::string(nameColumn, '\t') + "Imported clip\r";
    gExchangeFile = dir + "/new.txt";
    TEST_WRITE_FILE(gExchangeFile, std::vector<uint8_t>(line.begin(), line.end()));
    ExchangeDialogs::sSeen.clear();
    EXPECT_EQ(n->window->hook(n->window, CP_WM_IMPORT, 1, 0, nullptr, 0, n->window->userData), 1u);
    EXPECT_EQ(ExchangeDialogs::sSeen, (std::vector<int32_t>{ExchangeDialogs::kFormatList, NTM_EXCHANGE_IMPORT_DLOG}));
    uint32_t imported = 0;
    EXPECT_TRUE(pump([&] {
        NTM_CURS *all = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, kClips, administrator(), NTM_CURS_F_RAW);
        for (uint32_t r = 0; all && r < NTM_CURS_RECORD_COUNT(all, 0); r++) {
            uint8_t name[64] = {};
            NTM_CURS_FIELD_GET(all, 0, fName, r, name, sizeof name);
            if (STR_TEXT(name) == "Imported clip") imported = NTM_CURS_RECORD_GET_ID(all, 0, r);
        }
        if (all) NTM_CURS_DISPOSE(&all);
        return imported != 0;
    }, 20)) << "the server holds no imported clip" << TEST_FILED_MESSAGES();
    if (imported) made.push_back({kClips, imported});
}

// A copy of the seeded movie in the movies' folder, and a material row
// naming it, missing for now.
uint32_t Navigator::materialOfCopy(const std::string &file)
{
    std::filesystem::copy_file(seeded().movies[0], sWorld.dir + "/media/" + file,
                               std::filesystem::copy_options::overwrite_existing);
    const uint32_t missing = KELDCOM_MSTA_MISSING;
    return record(CP_FOURCC("MEDI"),
                  {{CP_FOURCC("MCON"), raw(seeded().container)}, {CP_FOURCC("FNAM"), pstr(file)}, {fStatus, raw(missing)}});
}

// A word of a row of the content base, read as the Administrator.
uint32_t Navigator::wordAt(uint32_t table, uint32_t id, uint32_t field)
{
    uint32_t w = 0;
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, table, administrator(), id, NTM_CURS_F_RAW);
    if (c && NTM_CURS_RECORD_COUNT(c, 0) == 1) NTM_CURS_FIELD_GET(c, 0, field, 0, &w, sizeof w);
    if (c) NTM_CURS_DISPOSE(&c);
    return w;
}

// Each re-synchronising button has the server read the material's file
// again (status and size); the full one also relates it to a clip, which
// the server makes for a material of none.
TEST_F(Navigator, TheMaterialButtonsSynchroniseOnTheServer)
{
    struct Case {
        const char *file;
        int16_t button;
        bool makesClip;
    };
    const Case cases[] = {{"sync0.mov", KELDGUI_NAVI_E_MEDIA_SYNC, false}, {"sync4.mov", KELDGUI_NAVI_E_MEDIA_SYNC_FULL, true}};
    std::vector<uint32_t> materials;
    for (const Case &k : cases) {
        materials.push_back(materialOfCopy(k.file));
        ASSERT_NE(materials.back(), 0u);
    }
    KELDGUI_NAVI *n = open("editor");
    ASSERT_NE(n, nullptr);
    KELDGUI_NAVI_LIST &l = n->materials;
    ASSERT_TRUE(listed(l));
    CP_WIND_HIT_ELEMENT(l.window, KELDGUI_NAVI_E_MEDIA_ALL);
    ASSERT_TRUE(listed(l, [&](const Ids &v) { return contains(v, materials[0]) && contains(v, materials[1]); }));
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &k = cases[i];
        SCOPED_TRACE(k.file);
        const uint32_t m = materials[i];
        ASSERT_NO_FATAL_FAILURE(select(l, {m}));
        CP_WIND_HIT_ELEMENT(l.window, k.button);
        EXPECT_TRUE(pump([&] { return wordAt(CP_FOURCC("MEDI"), m, fStatus) == KELDCOM_MSTA_READY; }, 20))
            << "status " << wordAt(CP_FOURCC("MEDI"), m, fStatus) << TEST_FILED_MESSAGES();
        uint64_t size = 0;
        NTM_CURS *row = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, CP_FOURCC("MEDI"), administrator(), m, NTM_CURS_F_RAW);
        if (row && NTM_CURS_RECORD_COUNT(row, 0) == 1) NTM_CURS_FIELD_GET(row, 0, CP_FOURCC("SIZE"), 0, &size, sizeof size);
        if (row) NTM_CURS_DISPOSE(&row);
        EXPECT_EQ(size, std::filesystem::file_size(sWorld.dir + "/media/" + k.file)) << "the file's size";
        std::vector<uint32_t> clips;
        const bool clipped = pump([&] {
            clips = where(administrator(), KELD_COM_BASE_ID, kClips, CP_FOURCC("MEDI"), m);
            return !clips.empty();
        }, k.makesClip ? 20 : 1);
        EXPECT_EQ(clipped, k.makesClip);
        for (uint32_t clip : clips) {
            for (uint32_t row : where(administrator(), KELD_COM_BASE_ID, CP_FOURCC("COME"), CP_FOURCC("CLIP"), clip))
                made.push_back({CP_FOURCC("COME"), row});
            made.push_back({kClips, clip});
        }
    }
}

// Attach offers the clips that take materials (FLAG without bit 4) in the
// record list dialog; the one chosen gets the material's components on
// the server.
TEST_F(Navigator, AttachOffersTheAttachableClipsAndTheServerAttachesTheChosen)
{
    const uint32_t material = materialOfCopy("attach.mov");
    ASSERT_NE(material, 0u);
    const uint32_t keeps = KELDGUI_NAVI_CLIP_NOT_ATTACHABLE;
    const uint32_t takes = record(kClips, {{fName, pstr("Takes materials")}}),
                   refuses = record(kClips, {{fName, pstr("Keeps its own")}, {fFlag, raw(keeps)}});
    ASSERT_TRUE(takes && refuses);
    KELDGUI_NAVI *n = open("editor");
    ASSERT_NE(n, nullptr);
    KELDGUI_NAVI_LIST &l = n->materials;
    ASSERT_TRUE(listed(l));
    CP_WIND_HIT_ELEMENT(l.window, KELDGUI_NAVI_E_MEDIA_ALL);
    ASSERT_TRUE(listed(l, [&](const Ids &v) { return contains(v, material); }));
    ASSERT_NO_FATAL_FAILURE(select(l, {material}));

    static Ids sOffered;
    static uint32_t sChoose;
    sOffered.clear();
    sChoose = takes;
    const uint32_t hook = CP_CORE_HOOK_REGISTER(
        [](uint32_t) {
            CPWIND *d = CP_WIND_GET_TOP_DIALOG();
            if (!d || d->hook != _KELD_UTIL_TABRECORD_SELECT_HOOK) return;
            auto *r = static_cast<KELD_UTIL_TABRECORD *>(d->userData);
            if (!r->cursor || r->cursor->pendingCount) return;
            sOffered.clear();
            int32_t row = -1;
            for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(r->cursor, 0); i++) {
                sOffered.push_back(NTM_CURS_RECORD_GET_ID(r->cursor, 0, i));
                if (sOffered.back() == sChoose) row = int32_t(i);
            }
            if (row >= 0) N_RV_SELECT_ITEM(&r->rv, uint32_t(row));
            CP_WIND_HIT_ELEMENT(d, row >= 0 ? KELD_UTIL_SEL_OK : KELD_UTIL_SEL_CANCEL);
        },
        0, 1 | 2 | 0x10, nullptr);
    CP_WIND_HIT_ELEMENT(l.window, KELDGUI_NAVI_E_MEDIA_ATTACH);
    CP_CORE_HOOK_UNREGISTER(hook);
    EXPECT_TRUE(contains(sOffered, takes));
    EXPECT_TRUE(contains(sOffered, seeded().clips[0]));
    EXPECT_FALSE(contains(sOffered, refuses)) << "a clip with bit 4 is not offered";

    std::vector<uint32_t> rows;
    EXPECT_TRUE(pump([&] {
        rows = where(administrator(), KELD_COM_BASE_ID, CP_FOURCC("COME"), CP_FOURCC("MEDI"), material);
        return !rows.empty();
    }, 20)) << "the material was not attached" << TEST_FILED_MESSAGES();
    for (uint32_t row : rows) {
        EXPECT_EQ(wordAt(CP_FOURCC("COME"), row, CP_FOURCC("CLIP")), takes);
        made.push_back({CP_FOURCC("COME"), row});
    }
}

// The navigator with its clip pane on SDL2 under Xvfb.
// The material pane starts empty; All lists every material, Flagged those
// of FLAG 0x40 and turns the status radios off.
TEST_F(Navigator, TheMaterialListsAreChosenByTheirButtons)
{
    const uint32_t flag = KELDGUI_NAVI_MEDIA_FLAGGED;
    const uint32_t flagged = record(CP_FOURCC("MEDI"), {{CP_FOURCC("MCON"), raw(seeded().container)},
                                                        {CP_FOURCC("FNAM"), pstr("flagged.mov")}, {fFlag, raw(flag)}});
    ASSERT_NE(flagged, 0u);
    KELDGUI_NAVI *n = open("editor");
    ASSERT_NE(n, nullptr);
    KELDGUI_NAVI_LIST &l = n->materials;
    ASSERT_TRUE(listed(l));
    EXPECT_TRUE(ids(l).empty());
    CP_WIND_HIT_ELEMENT(l.window, KELDGUI_NAVI_E_MEDIA_ALL);
    ASSERT_TRUE(listed(l, [&](const Ids &v) { return contains(v, flagged) && contains(v, seeded().materials[0]); }));
    EXPECT_EQ(CP_ELEMENT_GETVAL(l.window, KELDGUI_NAVI_E_MEDIA_ALL), 1);
    CP_WIND_HIT_ELEMENT(l.window, KELDGUI_NAVI_E_MEDIA_FLAGGED);
    ASSERT_TRUE(listed(l, [&](const Ids &v) { return v == Ids{flagged}; }));
    EXPECT_EQ(CP_ELEMENT_GETVAL(l.window, KELDGUI_NAVI_E_MEDIA_ALL), 0);
    EXPECT_EQ(CP_ELEMENT_GETVAL(l.window, KELDGUI_NAVI_E_MEDIA_FLAGGED), 1);
}

// The filing window's destination filter: a destination whose properties
// start with the word 12 is left out, the seeded ones stay.
TEST_F(Navigator, TheDestinationFilterLeavesOutKind12)
{
    const uint32_t twelve = 12;
    const uint32_t left = put(administrator(), KELDREM_BASE_ID, CP_FOURCC("DEST"),
                              {{fName, pstr("Not for filing")}, {fData, raw(twelve)}});
    ASSERT_NE(left, 0u);
    madeResources.push_back({CP_FOURCC("DEST"), left});
    NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELDREM_BASE_ID, CP_FOURCC("DEST"), administrator(), NTM_CURS_F_RAW);
    ASSERT_NE(c, nullptr);
    std::set<uint32_t> kept;
    for (uint32_t r = 0; r < NTM_CURS_RECORD_COUNT(c, 0); r++)
        if (_KELDGUI_COM_NAVI_PANE_CLIP_HOOK(c, r)) kept.insert(NTM_CURS_RECORD_GET_ID(c, 0, r));
    NTM_CURS_DISPOSE(&c);
    EXPECT_FALSE(kept.count(left));
    for (uint32_t d : seeded().destinations) EXPECT_TRUE(kept.count(d)) << d;
}

// The child: a navigator on its clip pane, listing every clip.
TEST(NavigatorScreenChild, Run)
{
    GUI_TEST_SDL_CHILD([] {
        KELD_UI_CONTENT_REGISTER();
        KELDGUI_SPECIALS_MENU_HANDLE(0, KELDCLM_GET_CURRENT_INFO(), KELD_APPL_CLASS_NAVIGATOR);
        KELDGUI_NAVI *n = KELDGUI_COM_NAVI_GET(Navigator::navigatorWindow());
        if (!n) return;
        CP_PANE_SELECT(n->panes, KELDGUI_NAVI_PANE_CLIPS, 1);
        const auto settled = [n] { return n->clips.bound && !n->clips.cursor->pendingCount; };
        for (int i = 0; i < 500 && !settled(); i++) _Mac_EventCycle(1);
        CP_WIND_HIT_ELEMENT(n->clips.window, KELDGUI_NAVI_E_CLIP_ALL);
        for (int i = 0; i < 500 && !settled(); i++) _Mac_EventCycle(1);
    });
}

// The navigator on SDL2 under Xvfb: the child logged on, opened it and the
// screen was saved.
TEST_F(Navigator, ThePaneOfClipsOnAnXScreen)
{
    const char *keep = std::getenv("KELD_TEST_SHOTS");   // a folder that keeps the picture
    const std::string png = (keep ? std::string(keep) : TEST_TEMP_DIR("navishot")) + "/navigator.png";
    TEST_SHOT shot;
    ASSERT_TRUE(screenshotOnX("ui_content_tests", "NavigatorScreenChild.Run", "editor", png, &shot));
    EXPECT_TRUE(std::ifstream(png).good());
}

}  // namespace comnavi_remote_test
