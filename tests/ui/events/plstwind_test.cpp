// The playlist window on the headless application over an event base and
// a content base of this process: its rows' cell texts, and what a drop,
// a reorder and the delete button send the playlist server (caught here
// as 'mevm' code 4); a deleted rundown's title.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/imc.h"
#include "content/comids.h"
#include "content/content_schema.h"
#include "controls/rowview.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/shell.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "events/evmdb.h"
#include "events/evmplst.h"
#include "gui/wind.h"
#include "support/appgui.h"
#include "support/dblayout.h"
#include "support/support.h"
#include "ui/events/plstwind.h"

namespace plstwindtest {

using content_schema::T;

std::vector<std::vector<uint32_t>> gCommands;   // kind, a, b, c of each command sent
int32_t server(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || code != KELDEVM_PLST_CMD_CODE) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    for (uint32_t at = KELDEVM_PLST_CMD_HEAD; at + KELDEVM_PLST_CMD_ITEM <= size; at += KELDEVM_PLST_CMD_ITEM) {
        std::vector<uint32_t> w(4);
        for (int i = 0; i < 4; i++) memcpy(&w[i], p + at + 4 * i, sizeof w[i]);   // the sender's byte order
        gCommands.push_back(w);
    }
    return 1;
}

struct PlstWind : ::testing::Test {
    std::string dir;
    CP_FSSPEC folder{};
    NTM_BASE *events = nullptr, *content = nullptr;
    KELD_GUI_EVM_PLST_WIND *window = nullptr;
    uint32_t playlist = 0, clip = 0, project = 0, clipEvent = 0, projectEvent = 0;

    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        gCommands.clear();
        dir = TEST_TEMP_DIR("plstwind");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
        events = KELDEVM_DB_INIT(&folder);
        content = NTM_BASE_NEW(&folder, TEST_PSTR("COM DB"), KELD_COM_BASE_ID);
        ASSERT_TRUE(events && content);
        ASSERT_EQ(content_schema::CONTENT_SCHEMA_UP(content, {T("CLIP"), T("PROJ"), T("PRIT")}), 0u);
        ASSERT_TRUE(NTM_BASE_MOUNT_EXT(content, 0, 0));
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_EVENT, server, 0, 0, 0, 0, 0);
        clip = row(KELD_COM_BASE_ID, T("CLIP"), {}, "Opening");
        project = row(KELD_COM_BASE_ID, T("PROJ"), {}, "Story");
        row(KELD_COM_BASE_ID, T("PRIT"), {{T("PROJ"), project}, {T("IDXx"), 1}, {T("CLIP"), clip}}, "Item");
        playlist = row(KELD_EVM_BASE_ID, T("PLST"), {}, "Evening");
        clipEvent = row(KELD_EVM_BASE_ID, T("PLEV"), {{T("PLST"), playlist}, {T("IDXx"), 1}, {T("CLIP"), clip}});
        projectEvent =
            row(KELD_EVM_BASE_ID, T("PLEV"), {{T("PLST"), playlist}, {T("IDXx"), 2}, {T("PROJ"), project}});
        window = KELD_GUI_EVM_PLST_WIND_NEW(nullptr, 0);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(KELD_GUI_EVM_PLST_WIND_OPEN(window, playlist, 1), 1);
        drain();
        ASSERT_TRUE(window->list && window->list->rv && window->list->object);
    }
    void TearDown() override
    {
        KELD_GUI_EVM_PLST_WIND_KILL(&window);
        while (gKELDEVM_PLSTS) KELDEVM_PLST_CLOSE(gKELDEVM_PLSTS);
        NTM_BASE_KILL(&events);
        NTM_BASE_KILL(&content);
        _KELDACM_IMC_RESET();
        _KELDEVM_PLST_RESET();
        TEST_FILED_MESSAGES();
        gSHELL_OPTIONS = {};
        TEST_APP_GUI_DOWN();
    }
    void drain()
    {
        for (int i = 0; i < 20; i++) {
            TEST_DB_DRAIN(events);
            TEST_DB_DRAIN(content);
            _NTM_JOB_IDLE_ALL(events);
            _NTM_JOB_IDLE_ALL(content);
        }
    }
    uint32_t row(uint32_t base, uint32_t table, std::initializer_list<std::pair<uint32_t, uint32_t>> words,
                 const char *name = nullptr)
    {
        NTM_CURS *c = NTM_CURS_NEW(base, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        EXPECT_TRUE(c && NTM_CURS_SELECTION_CREATE(c, 1, 1));
        if (!c) return 0;
        for (const auto &[f, v] : words) NTM_CURS_FIELD_SET_BY_VAL(c, 1, f, 0, v);
        if (name) {
            uint8_t p[64] = {uint8_t(strlen(name))};
            memcpy(p + 1, name, p[0]);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, T("NAME"), 0, p, p[0] + 1u, 0);
        }
        const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
        return id;
    }
    // The list's pane hook told a message, as the window layer would.
    uint32_t tell(int16_t msg, int16_t a, int16_t index, uintptr_t b)
    {
        CPWIND *w = window->list->window;
        return w->hook(w, msg, a, index, nullptr, b, w->userData);
    }
    // The row of the first event of this type.
    uint32_t rowOf(uint32_t type)
    {
        for (uint32_t i = 0; const KELDEVM_PLST_EVENT *e = KELDEVM_PLST_EVENT_GET(window->object, i); i++)
            if (e->type == type) return i;
        ADD_FAILURE() << "no event of type " << type;
        return 0;
    }
    void drop(const std::vector<std::pair<uint32_t, uint32_t>> &things)
    {
        std::vector<uint8_t> data(things.size() * KELD_GUI_EVM_PLST_DROPPED_SIZE + 17, 0);   // a torn tail too
        for (size_t i = 0; i < things.size(); i++) {
            CORE_PUT_BE32(&data[i * KELD_GUI_EVM_PLST_DROPPED_SIZE], things[i].first);
            CORE_PUT_BE32(&data[i * KELD_GUI_EVM_PLST_DROPPED_SIZE + 4], things[i].second);
        }
        CPDD_FLAVOR f{};
        f.flavor = KELD_GUI_EVM_PLST_DRAG_FLAVOR;
        f.data = reinterpret_cast<uintptr_t>(data.data());
        f.size = uint32_t(data.size());
        EXPECT_EQ(tell(CP_WM_DROP, 1, 1, reinterpret_cast<uintptr_t>(&f)), 1u);
    }
};

// Cell texts: orders of story items and final versions, the name marks,
// channels and the clip's red name.
TEST(PlstCells, TextsOfTheColumns)
{
    const auto cell = [](uint32_t type, uint16_t column, uint32_t channel = 0, uint32_t clipFlags = 0) {
        KELDEVM_PLST_EVENT e{};
        e.type = type;
        e.order = 1;
        e.subOrder = 2;
        e.clip = 9;
        e.channel = channel;
        e.clipFlags = clipFlags;
        e.in = 10;
        e.out = 35;
        STR_C2P("Cut", e.clipName);
        uint8_t t[256];
        bool red = false;
        KELD_GUI_EVM_PLST_CELL_TEXT(&e, column, t, &red);
        return std::string(reinterpret_cast<const char *>(t + 1), t[0]) + (red ? " red" : "");
    };
    const struct {
        uint32_t type;
        uint16_t column;
        uint32_t channel, flags;
        const char *text;
    } cases[] = {
        {KELDEVM_PLST_ETYPE_STORY_ITEM, 0, 0, 0, "1.2"},  {KELDEVM_PLST_ETYPE_FINAL_VERSION, 0, 0, 0, "1.F"},
        {KELDEVM_PLST_ETYPE_CLIP, 0, 0, 0, "1"},          {KELDEVM_PLST_ETYPE_CLIP, 1, 0, 0, "Clip"},
        {KELDEVM_PLST_ETYPE_CLIP, 3, 0, 0, "00:00:01:00"}, {KELDEVM_PLST_ETYPE_STORY_ITEM, 4, 0, 0, "- Cut"},
        {KELDEVM_PLST_ETYPE_FINAL_VERSION, 4, 0, 0, "= Cut"}, {KELDEVM_PLST_ETYPE_CLIP, 5, 65, 0, "'A'"},
        {KELDEVM_PLST_ETYPE_CLIP, 5, 2, 0, "2nd"},        {KELDEVM_PLST_ETYPE_CLIP, 5, 12, 0, "12th"},
        {KELDEVM_PLST_ETYPE_CLIP, 5, 1, 0, "1st"},        {KELDEVM_PLST_ETYPE_CLIP, 5, 3, 0, "3rd"},
        {KELDEVM_PLST_ETYPE_CLIP, 5, 0, 0, ""},           {KELDEVM_PLST_ETYPE_CLIP, 6, 0, 4, "Cut red"},
        {KELDEVM_PLST_ETYPE_CLIP, 6, 0, 2, "Cut"},
    };
    for (const auto &c : cases) EXPECT_EQ(cell(c.type, c.column, c.channel, c.flags), c.text) << c.column;
}

// A clip dropped with no row selected is appended; with rows selected it
// goes before the first selected row's event; a dropped playlist event
// is moved there; a torn record is not read.
TEST_F(PlstWind, DropsGoBeforeTheFirstSelectedRow)
{
    drop({{KELDEVM_PLST_THING_CLIP, clip}});
    N_RV_SELECT_ITEM(window->list->rv, rowOf(KELDEVM_PLST_ETYPE_STORY_ITEM));
    drop({{KELDEVM_PLST_THING_PROJ, project}, {CP_FOURCC("plev"), clipEvent}, {CP_FOURCC("mate"), 5}});
    EXPECT_EQ(gCommands, (std::vector<std::vector<uint32_t>>{
                             {KELDEVM_PLST_CMD_ADD, KELDEVM_PLST_THING_CLIP, clip, 0},
                             {KELDEVM_PLST_CMD_ADD, KELDEVM_PLST_THING_PROJ, project, projectEvent},
                             {KELDEVM_PLST_CMD_MOVE, clipEvent, projectEvent, 0},
                         }));
}

// A story item's row deletes and moves its whole project event.
TEST_F(PlstWind, StoryItemRowsActOnTheirProjectEvent)
{
    const uint32_t item = rowOf(KELDEVM_PLST_ETYPE_STORY_ITEM), clipRow = rowOf(KELDEVM_PLST_ETYPE_CLIP);
    tell(CP_WM_RVMOVED, int16_t(item), 1, clipRow);
    N_RV_SELECT_ITEM(window->list->rv, item);
    tell(CP_WM_HIT, 0, 5, 0);
    EXPECT_EQ(gCommands, (std::vector<std::vector<uint32_t>>{
                             {KELDEVM_PLST_CMD_MOVE, projectEvent, clipEvent, 0},
                             {KELDEVM_PLST_CMD_DELETE, projectEvent, 0, 0},
                         }));
}

// The window is titled by its rundown, and "Rundown Deleted" once it goes;
// the list is then empty.
TEST_F(PlstWind, ADeletedRundownKeepsItsWindow)
{
    uint8_t title[256] = {};
    CP_WIND_GET_PROPERTY(window->window, CP_WIND_P_TITLE, title);
    EXPECT_EQ(TEST_DB_TEXT(title), "Evening");
    EXPECT_EQ(window->list->rv->rowCount, KELDEVM_PLST_GET_INFO(window->object)->eventCount);
    NTM_CURS *c = NTM_CURS_NEW(KELD_EVM_BASE_ID, T("PLST"), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
    ASSERT_TRUE(c && NTM_CURS_FETCH_BY_ID(c, &playlist, 1, 1, 0));
    ASSERT_TRUE(NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 1) && NTM_CURS_SELECTION_DELETE(c, 1));
    NTM_CURS_DISPOSE(&c);
    drain();
    CP_WIND_GET_PROPERTY(window->window, CP_WIND_P_TITLE, title);
    EXPECT_EQ(TEST_DB_TEXT(title), "Rundown Deleted");
    EXPECT_EQ(window->list->rv->rowCount, 0u);
}

}  // namespace plstwindtest

namespace plstwindtest {

// The close box kills the window and closes the rundown it opened.
TEST_F(PlstWind, TheCloseBoxClosesTheRundown)
{
    ASSERT_NE(gKELDEVM_PLSTS, nullptr);
    CPWIND *w = window->window;
    window = nullptr;   // the window's own record goes with it
    w->hook(w, CP_WM_CLOSE, 0, 0, nullptr, 0, w->userData);
    EXPECT_FALSE(CP_WIND_EXISTS(w));
    EXPECT_EQ(gKELDEVM_PLSTS, nullptr);
}

}  // namespace plstwindtest

#include "app/clmsess.h"
#include "content/comhooks.h"
#include "controls/divider.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "ui/content/projwind.h"

namespace plstwindtest {

// The person at the dialogs: the rename prompt gets a name, the channel
// dialog a number; both with OK.
std::string sNewName, sNewChannel;
std::vector<std::string> sAsked;
void answer(uint32_t)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (!d) return;
    const bool name = d->hook == _CP_STDDLG_ASK_STRING_HOOK, channel = d->hook == _KELD_GUI_COM_PROJECT_CHAN_DIALOG_HOOK;
    if (!name && !channel) return;
    sAsked.push_back(name ? "name" : "channel");
    N_TN *tn = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(d->elements, name ? 4 : KELD_GUI_COM_PROJECT_CHAN_NUMBER_FIELD));
    if (!tn) return;
    uint8_t t[256];
    STR_C2P((name ? sNewName : sNewChannel).c_str(), t);
    N_TN_SETTEXT(tn, t);
    CP_ELEMENT_DISPATCH_VALCHANGED(tn->element, 1);
    CP_WIND_HIT_ELEMENT(d, 1);
}

std::vector<std::pair<uint32_t, KELDACM_CLIENT_INFO *>> sClipViews, sTimelines;

struct PlstWindClicks : PlstWind {
    uint32_t hook = 0;
    void SetUp() override
    {
        PlstWind::SetUp();
        if (HasFatalFailure()) return;
        sAsked.clear();
        sClipViews.clear();
        sTimelines.clear();
        gKELDCOM_GUI_HANDLERS.clipView = [](uint32_t clip, KELDACM_CLIENT_INFO *info, uint32_t) {
            sClipViews.push_back({clip, info});
            return int32_t(1);
        };
        gKELDCOM_GUI_HANDLERS.tleView = [](uint32_t project, KELDACM_CLIENT_INFO *info) {
            sTimelines.push_back({project, info});
            return int32_t(1);
        };
        hook = CP_CORE_HOOK_REGISTER(answer, 0, 1 | 2 | 0x10, nullptr);
    }
    void TearDown() override
    {
        CP_CORE_HOOK_UNREGISTER(hook);
        gKELDCOM_GUI_HANDLERS = {};
        PlstWind::TearDown();
    }
    // A double click in a column with this row selected.
    void doubleClick(uint32_t row, uint16_t column)
    {
        N_RV_SELECT_ITEM(window->list->rv, row);
        _KELD_GUI_EVM_PLST_LIST_DOUBLE_CLICK(window->list, column);
        drain();
    }
    const KELDEVM_PLST_EVENT *eventOfType(uint32_t type) { return KELDEVM_PLST_EVENT_GET(window->object, rowOf(type)); }
};

// Double clicks on a clip event: the name column renames it, the channel
// column edits its channel, both written back into the rundown; another
// column opens its clip view, a project row the timeline editor, each
// for the current user.
TEST_F(PlstWindClicks, DoubleClicksRenameEditTheChannelAndOpen)
{
    sNewName = "Headline";
    sNewChannel = "12";
    doubleClick(rowOf(KELDEVM_PLST_ETYPE_CLIP), 4);
    doubleClick(rowOf(KELDEVM_PLST_ETYPE_CLIP), 5);
    EXPECT_EQ(sAsked, (std::vector<std::string>{"name", "channel"}));
    const KELDEVM_PLST_EVENT *ev = eventOfType(KELDEVM_PLST_ETYPE_CLIP);
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(TEST_DB_TEXT(ev->name), "Headline");
    EXPECT_EQ(ev->channel, 12u);
    doubleClick(rowOf(KELDEVM_PLST_ETYPE_CLIP), 1);
    doubleClick(rowOf(KELDEVM_PLST_ETYPE_PROJECT), 1);
    EXPECT_EQ(sClipViews, (std::vector<std::pair<uint32_t, KELDACM_CLIENT_INFO *>>{{clip, KELDCLM_GET_CURRENT_INFO()}}));
    EXPECT_EQ(sTimelines,
              (std::vector<std::pair<uint32_t, KELDACM_CLIENT_INFO *>>{{project, KELDCLM_GET_CURRENT_INFO()}}));
    EXPECT_EQ(sAsked.size(), 2u);
}

// Rows dragged out of one playlist window carry their owner events and
// names; dropped on another's list they move before its selected row.
TEST_F(PlstWindClicks, RowsDraggedOutMoveWhereTheyAreDropped)
{
    KELD_GUI_EVM_PLST_WIND *other = KELD_GUI_EVM_PLST_WIND_NEW(nullptr, 0);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(KELD_GUI_EVM_PLST_WIND_OPEN(other, playlist, 1), 1);
    drain();
    N_RV_SELECT_ITEM(other->list->rv, rowOf(KELDEVM_PLST_ETYPE_PROJECT));
    N_RV_SELECT_ITEM(window->list->rv, rowOf(KELDEVM_PLST_ETYPE_CLIP));
    std::vector<uint8_t> data = _KELD_GUI_EVM_PLST_LIST_DRAG_DATA(window->list);
    ASSERT_EQ(data.size(), KELD_GUI_EVM_PLST_DROPPED_SIZE);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&data[21]), data[20]), "Opening");   // the row's name
    CPDD_FLAVOR f{};
    f.flavor = KELD_GUI_EVM_PLST_DRAG_FLAVOR;
    f.data = reinterpret_cast<uintptr_t>(data.data());
    f.size = uint32_t(data.size());
    CPWIND *w = other->list->window;
    EXPECT_EQ(w->hook(w, CP_WM_DROP, 1, 1, nullptr, reinterpret_cast<uintptr_t>(&f), w->userData), 1u);
    KELD_GUI_EVM_PLST_WIND_KILL(&other);
    EXPECT_EQ(gCommands, (std::vector<std::vector<uint32_t>>{{KELDEVM_PLST_CMD_MOVE, clipEvent, projectEvent, 0}}));
}

// As a pane of another window: titled by the rundown, its list filled,
// and killed without its host.
TEST_F(PlstWind, APaneOfAnotherWindowShowsTheRundown)
{
    CPWIND *host = CP_WIND_NEW_EXT(
        KELD_GUI_EVM_PLST_WIND_DITL, CP_VIEW_K_DOCUMENT,
        [](CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el, uintptr_t b, void *) {
            return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
        },
        nullptr, 0, nullptr, 0);
    ASSERT_NE(host, nullptr);
    KELD_GUI_EVM_PLST_WIND *pane = KELD_GUI_EVM_PLST_WIND_NEW(host, 1);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->window, nullptr);
    ASSERT_EQ(KELD_GUI_EVM_PLST_WIND_OPEN(pane, playlist, 1), 1);
    drain();
    ASSERT_TRUE(pane->list && pane->list->rv);
    EXPECT_EQ(pane->list->rv->rowCount, KELDEVM_PLST_GET_INFO(pane->object)->eventCount);
    uint8_t title[256] = {};
    CP_WIND_GET_PROPERTY(CP_PANE_GET_SELECTED_WIND(pane->pane), CP_WIND_P_TITLE, title);
    EXPECT_EQ(TEST_DB_TEXT(title), "Evening");
    EXPECT_EQ(KELD_GUI_EVM_PLST_WIND_OPEN(pane, 0, 1), 0);
    EXPECT_EQ(pane->list->rv->rowCount, 0u);
    KELD_GUI_EVM_PLST_WIND_KILL(&pane);
    EXPECT_EQ(pane, nullptr);
    EXPECT_TRUE(CP_WIND_EXISTS(host));
    CP_WIND_KILL(host);
}

// The divider shares the window between info and list, each keeping at
// least 120 pixels.
TEST_F(PlstWind, TheDividerSharesTheWindow)
{
    CPWIND *w = window->window;
    const CPELEMENT *divider = CP_ELEMENT_FIND_BY_INDEX(w->elements, 3);
    ASSERT_TRUE(divider && divider->type == CP_ELEMENT_T_DIVIDER);
    CP_RECT all{};
    CP_WIND_GET_PROPERTY(w, CP_WIND_P_RECT, &all);
    const auto moveTo = [&](int16_t top) {
        CP_RECT d{};
        CP_ELEMENT_GETPOS(w, 3, &d);
        const CP_RECT at{top, d.left, int16_t(top + N_DIV_THICKNESS), d.right};
        CP_ELEMENT_SETPOS_EXTENDED(w, 3, &at, 1);
        w->hook(w, CP_WM_DIVIDER, 0, 3, nullptr, reinterpret_cast<uintptr_t>(&at), w->userData);
        CP_RECT info{}, list{};
        CP_ELEMENT_GETPOS(w, 2, &info);
        CP_ELEMENT_GETPOS(w, 1, &list);
        EXPECT_EQ(list.top, info.bottom + N_DIV_THICKNESS);
        EXPECT_EQ(list.bottom, all.bottom);
        return int32_t(info.bottom - all.top);
    };
    EXPECT_EQ(moveTo(int16_t(all.top + 200)), 200);
    EXPECT_EQ(moveTo(int16_t(all.top + 30)), KELD_GUI_EVM_PLST_MIN_EXTENT);
    EXPECT_EQ(moveTo(int16_t(all.bottom - 40)), all.bottom - all.top - KELD_GUI_EVM_PLST_MIN_EXTENT - N_DIV_THICKNESS);
}

}  // namespace plstwindtest
