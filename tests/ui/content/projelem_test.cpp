// The project element: its open flags and layout as tables, and on the
// seeded server the bin pop-up's completion and choice, the full form's
// properties, the item list of a seeded bin driven by clicks on the
// headless desktop (header text, sorting, the stored selection, the drag's
// records read by a python3 decoder, opening by kind), the context menu's
// attach item by rights, a removal with property jobs pending, and a
// picture on SDL2 under Xvfb.
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/applwm.h"
#include "content/binitems.h"
#include "content/binlist.h"
#include "content/comhooks.h"
#include "content/itemfilt.h"
#include "content/projreq.h"
#include "content/thingprop.h"
#include "controls/textfield.h"
#include "core/input.h"
#include "core/memory.h"
#include "content/clipres.h"
#include "controls/stddlg.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/view.h"
#include "platform/headless.h"
#include "ui/content/guidrop.h"
#include "ui/content/guicodes.h"
#include "ui/content/guihandlers.h"
#include "ui/content/projelem.h"
#include "ui/content/tmpldlg.h"
#include "ui/content/ui_tables.h"
#include "ui/gui_server.h"

namespace {

using E = KELD_GUI_COM_PROJECT_ELEMENT;

std::string text(const uint8_t *p) { return STR_TEXT(p); }

CP_RECT R(int t, int l, int b, int r) { return CP_RECT{int16_t(t), int16_t(l), int16_t(b), int16_t(r)}; }

// The timeline editor's timeline changes the host windows heard (project, timeline).
std::vector<std::pair<uint32_t, uint32_t>> gTimelineChanges;

uint32_t plainHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el, uintptr_t b, void *)
{
    if (msg == int16_t(KELD_GUI_WM_TLE_TIMELINE) && b) {
        const auto *pair = reinterpret_cast<const uint32_t *>(b);
        gTimelineChanges.push_back({pair[0], pair[1]});
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
}

// A document window with one plain host element 1 filling it.
CPWIND *hostWindow(int16_t width, int16_t height)
{
    CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, plainHook, nullptr, 0, nullptr, 0);
    if (!w) return nullptr;
    CP_VIEW_SET_SIZE(w->view, width, height, 0);
    CP_VIEW_SET_POS_EXTENDED(w->view, 40, 60, 0);
    const CP_RECT host = R(0, 0, height, width);
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, 1, &host, 0, nullptr, nullptr);
    CP_WIND_SHOW(w);
    return w;
}

// What the owner heard, and what it answers to message 3.
struct Owner {
    std::map<uint32_t, int> heard;
    uint32_t openAnswer = 0;
    uint16_t opened = 0;
    static uint32_t hook(E *, uint32_t message, void *, void *extra, uintptr_t refcon)
    {
        auto *o = reinterpret_cast<Owner *>(refcon);
        o->heard[message]++;
        if (message == KELD_GUI_COM_PROJECT_OWNER_OPEN) o->opened = *static_cast<uint16_t *>(extra);
        return message == KELD_GUI_COM_PROJECT_OWNER_OPEN ? o->openAnswer : 0;
    }
};

std::map<uint32_t, int> gClipViews;

struct ProjectElement : GuiServer {
    CPWIND *window = nullptr;
    E *element = nullptr;
    Owner owner;

    void SetUp() override
    {
        GuiServer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        TEST_UI_CONTENT_UP();
        gClipViews.clear();
        gKELDCOM_GUI_HANDLERS.clipView = [](uint32_t clip, KELDACM_CLIENT_INFO *, uint32_t) {
            gClipViews[clip]++;
            return int32_t(1);
        };
        ASSERT_TRUE(logOn("editor", password("editor"))) << TEST_FILED_MESSAGES();
        window = hostWindow(760, 480);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        KELD_GUI_COM_PROJECT_ELEMENT_REMOVE(&element);
        if (window) CP_WIND_KILL(window);
        gKELDCOM_GUI_HANDLERS.clipView = nullptr;
        TEST_UI_CONTENT_DOWN();
        GuiServer::TearDown();
    }
    void make(uint32_t options)
    {
        element = KELD_GUI_COM_PROJECT_ELEMENT_ADD(window, 1, seeded().project, &gFCL->info, options, Owner::hook,
                                                   reinterpret_cast<uintptr_t>(&owner));
        ASSERT_NE(element, nullptr);
        ASSERT_TRUE(pump([&] { return element->flags[KELD_GUI_COM_PROJECT_B_LOADED] != 0; }))
            << "the project never loaded";
        EXPECT_EQ(element->flags[KELD_GUI_COM_PROJECT_B_FAILED], 0);
        EXPECT_EQ(owner.heard[KELD_GUI_COM_PROJECT_OWNER_LOADED], 1);
    }
    // The full form showing the seeded standard bin's two clips.
    void standardBin()
    {
        ASSERT_NO_FATAL_FAILURE(make(KELD_GUI_COM_PROJECT_O_COLUMNS | KELD_GUI_COM_PROJECT_O_FOOTER));
        ASSERT_NE(element->rv, nullptr);
        ASSERT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(element, nullptr, seeded().bins[1]), 1);
        ASSERT_TRUE(pump([&] { return element->rv->rowCount == seeded().clips.size(); })) << "the items never came";
    }
    // The pop-up's text typed and the field left.
    void type(const char *s)
    {
        N_TN *tn = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(element->paneWindow->elements, KELD_GUI_COM_PROJECT_E_POPUP));
        ASSERT_NE(tn, nullptr);
        uint8_t t[256];
        STR_C2P(s, t);
        N_TN_SETTEXT(tn, t);
        CP_ELEMENT_DISPATCH_VALCHANGED(tn->element, 1);
    }
    std::string popupText()
    {
        N_TN *tn = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(element->paneWindow->elements, KELD_GUI_COM_PROJECT_E_POPUP));
        uint8_t t[256] = {0};
        if (tn) N_TN_GETTEXT(tn, t);
        return text(t);
    }
    std::pair<std::string, uint32_t> chosen(int32_t *answer)
    {
        uint8_t name[64] = {0};
        uint32_t id = 0;
        *answer = KELD_GUI_COM_PROJECT_BIN_GET_SELECTED(element, name, &id);
        return {text(name), id};
    }
    // A click on the desktop at a point of the element's pane window.
    void click(int16_t v, int16_t h, uint16_t mods = 0, int times = 1)
    {
        CP_POINT g{};
        const CP_POINT p{v, h};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(element->paneWindow->view, &p, &g);
        PLAT_HL_TICKS(40);   // no double click with the click before
        for (int i = 0; i < times; i++) PLAT_HL_CLICK(g.v, g.h, 1, mods);
        settle(0.1);
    }
    void clickHeader(uint16_t position, uint16_t mods = 0)
    {
        CP_RECT cell{};
        N_RV_GETNthCOL(&cell, element->rv, element->rv->headerRect, position);
        click(int16_t(element->rv->headerRect.top + 3), int16_t(cell.left + 10), mods);
    }
    void clickRow(uint32_t row, int times = 1)
    {
        const N_RV *rv = element->rv;
        click(int16_t(rv->rowsRect.top + row * rv->rowHeight + 4), int16_t(rv->rowsRect.left + 60), 0, times);
    }
    uint32_t idOf(uint32_t row)
    {
        uint32_t id = 0;
        KELD_COM_PROJECT_ITEM_FIELD_GET(element->object, KELD_ITEM_F_ID, row, &id);
        return id;
    }
    std::vector<uint32_t> selectedIds()
    {
        std::vector<uint32_t> out;
        for (uint32_t r = 0; r < element->rv->rowCount; r++)
            if (N_RV_GET_SELECTED(element->rv, r)) out.push_back(idOf(r));
        return out;
    }
    uint32_t sortKeys()
    {
        uint32_t n = 0;
        KELD_COM_PROJECT_SORT_KEY *list = KELD_COM_PROJECT_SORT_GET_LIST(element->object, &n);
        MEM_DISPOSE_PTR(&list);
        return n;
    }
    uint16_t mark(uint16_t position) { return N_RV_SLOT_MARK(element->rv->slots[position]); }
};

}  // namespace

// The project object's open flags built from the option word.
TEST(ProjectElementOptions, OpenFlagsOfTheOptionWord)
{
    const struct {
        uint32_t options, flags;
    } cases[] = {
        {0x400, 2}, {0x4400, 34}, {0x4C00, 38}, {0x10, 1}, {0x100010, 0}, {0x1C00 | 0x2000, 2 | 4 | 8 | 16}, {0, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(KELD_GUI_COM_PROJECT_OPEN_FLAGS(c.options), c.flags) << std::hex << c.options;
}

// The layout's strips, and the dividers that leave room to tree and list
// and open or hide the marker sub-pane at 170 pixels.
TEST(ProjectElementLayout, StripsAndDividers)
{
    const CP_RECT pane = R(0, 0, 500, 700);
    const uint32_t beside = KELD_GUI_COM_PROJECT_O_TREE | KELD_GUI_COM_PROJECT_O_TOOLBAR,
                   above = beside | KELD_GUI_COM_PROJECT_O_TREE_ABOVE;
    const KELD_GUI_COM_PROJECT_LAYOUT l =
        KELD_GUI_COM_PROJECT_LAYOUT_CALC(pane, beside | KELD_GUI_COM_PROJECT_O_MARKER | KELD_GUI_COM_PROJECT_O_PRITS, 200, 170);
    const auto rect = [&](uint16_t i) {
        const CP_RECT r = l.at[i];
        return std::vector<int>{r.top, r.left, r.bottom, r.right};
    };
    EXPECT_EQ(rect(KELD_GUI_COM_PROJECT_E_TOOLBAR), (std::vector<int>{0, 0, 78, 700}));
    EXPECT_EQ(rect(KELD_GUI_COM_PROJECT_E_MARKER_DIVIDER), (std::vector<int>{324, 0, 330, 700}));
    EXPECT_EQ(rect(KELD_GUI_COM_PROJECT_E_MARKER), (std::vector<int>{330, 0, 500, 700}));
    EXPECT_EQ(rect(KELD_GUI_COM_PROJECT_E_TREE), (std::vector<int>{78, 0, 324, 200}));
    EXPECT_EQ(rect(KELD_GUI_COM_PROJECT_E_TREE_DIVIDER), (std::vector<int>{78, 200, 324, 206}));
    EXPECT_EQ(rect(KELD_GUI_COM_PROJECT_E_PRIT), (std::vector<int>{214, 206, 324, 700}));
    EXPECT_EQ(rect(KELD_GUI_COM_PROJECT_E_LIST), (std::vector<int>{78, 206, 214, 700}));

    // The tree divider: dragged to 20, 680 (beside) or 90, 480 (above).
    const CP_RECT far = R(0, 680, 500, 686), near = R(0, 20, 500, 26), low = R(480, 0, 486, 700), high = R(90, 0, 96, 700);
    const struct {
        uint32_t options;
        CP_RECT moved;
        int16_t marker, want;
    } tree[] = {
        {beside, near, 0, 150}, {beside, far, 0, 550}, {above, high, 0, 150}, {above, low, 0, 272},
        {above, low, 100, 172}, {KELD_GUI_COM_PROJECT_O_TOOLBAR, far, 0, 0},
    };
    for (const auto &c : tree)
        EXPECT_EQ(KELD_GUI_COM_PROJECT_TREE_DIVIDER_CHECK(pane, c.options, 300, c.marker, &c.moved), c.want)
            << std::hex << c.options << " " << c.moved.top << "," << c.moved.left;
    // The marker divider (list top 0: at most 350): its bottom at 500 - position.
    const struct {
        int16_t before, position, want;
    } marker[] = {
        {0, 100, 170}, {200, 100, 0}, {0, 400, 350}, {0, 0, 0}, {250, 180, 180},
    };
    for (const auto &c : marker) {
        const CP_RECT moved = R(500 - c.position - 6, 0, 500 - c.position, 700);
        EXPECT_EQ(KELD_GUI_COM_PROJECT_MARKER_DIVIDER_CHECK(pane, 0, c.before, &moved), c.want)
            << c.before << " -> " << c.position;
    }
    const CP_RECT moved = R(334, 0, 340, 700);
    EXPECT_EQ(KELD_GUI_COM_PROJECT_MARKER_DIVIDER_CHECK(pane, 200, 0, &moved), 0) << "no room for 170 under the list";
}

// The bin pop-up: typed text completes to the first listed bin it begins,
// in any case; text that begins none empties the choice; an empty text
// takes the first bin; a choice by name; a chosen bin deleted on the
// server empties the choice.
TEST_F(ProjectElement, ThePopUpCompletesAndForgetsRemovedBins)
{
    ASSERT_NO_FATAL_FAILURE(make(KELD_GUI_COM_PROJECT_O_POPUP | KELD_GUI_COM_PROJECT_O_POPUP_ROOT |
                                 KELD_GUI_COM_PROJECT_O_POPUP_STANDARD | KELD_GUI_COM_PROJECT_O_POPUP_DYNAMIC));
    EXPECT_EQ(element->rv, nullptr) << "no list in the pop-up form";
    ASSERT_EQ(element->binCount, 3u) << "the root, standard and dynamic bins";
    EXPECT_EQ(text(element->popupTitle).rfind("Seeded ", 0), 0u);
    const GUI_TEST_SEED &s = seeded();
    int32_t answer = 0;
    const struct {
        const char *typed, *shown;
        int32_t answer;
        uint32_t bin;
    } typed[] = {
        {"bI", "bin1", 1, s.bins[1]}, {"x", "", 0, KELD_GUI_COM_PROJECT_NO_BIN}, {"", "Seeded", 1, s.bins[0]},
        {"BIN2", "bin2", 1, s.bins[2]},
    };
    for (const auto &t : typed) {
        type(t.typed);
        EXPECT_EQ(popupText(), t.shown) << t.typed;
        EXPECT_EQ(chosen(&answer), std::make_pair(std::string(t.shown), t.bin)) << t.typed;
        EXPECT_EQ(answer, t.answer) << t.typed;
    }
    const uint8_t byName[] = "\x04" "BIN1", unknown[] = "\x03" "zzz";
    EXPECT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(element, byName, 0), 1);
    EXPECT_EQ(popupText(), "bin1");
    EXPECT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(element, unknown, 0), 0);
    EXPECT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(element, nullptr, s.bins[3]), 0) << "a smart bin is not listed";

    // A bin made on the server is listed; chosen and deleted, the choice empties.
    KELD_COM_BIN_RECORD made{};
    STR_C2P("Abc", made.info.name);
    made.info.type = made.settings.type = KELD_BIN_STANDARD;
    const uint32_t abc = KELD_COM_PROJECT_BIN_CREATE(element->object, s.bins[0], &made);
    ASSERT_NE(abc, 0u) << TEST_FILED_MESSAGES();
    ASSERT_TRUE(pump([&] { return element->binCount == 4; })) << "the new bin was never listed";
    type("ab");
    EXPECT_EQ(popupText(), "Abc");
    EXPECT_EQ(chosen(&answer).second, abc);
    ASSERT_EQ(KELD_COM_PROJECT_BIN_DELETE(element->object, abc, 1), 1);
    ASSERT_TRUE(pump([&] { return element->binCount == 3; })) << "the deleted bin stayed listed";
    EXPECT_EQ(popupText(), "");
    EXPECT_EQ(chosen(&answer), std::make_pair(std::string(), KELD_GUI_COM_PROJECT_NO_BIN));
    EXPECT_EQ(answer, 0);
}

// The full form's properties and its refusals.
TEST_F(ProjectElement, PropertiesOfTheFullForm)
{
    ASSERT_NO_FATAL_FAILURE(make(KELD_GUI_COM_PROJECT_O_COLUMNS));
    uint8_t byte = 1;
    uint32_t word = 0;
    const uint8_t name[] = "\x04" "bin1";
    EXPECT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(element, name, 0), 0) << "by name only in the pop-up form";
    EXPECT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(element, nullptr, 0), 0);
    int32_t answer = 1;
    EXPECT_EQ(chosen(&answer).second, KELD_GUI_COM_PROJECT_NO_BIN);
    EXPECT_EQ(answer, 0);
    for (uint32_t p : {KELD_GUI_COM_PROJECT_P_MONITOR, KELD_GUI_COM_PROJECT_P_MARKER, KELD_GUI_COM_PROJECT_P_FORM}) {
        EXPECT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_GET(element, p, &byte), 0) << p << ": not in the option word";
        EXPECT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_SET(element, p, &byte), 0) << p;
    }
    EXPECT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_SET(element, KELD_GUI_COM_PROJECT_P_TREE_ABOVE, &byte), 0)
        << "no tree";
    EXPECT_FALSE(element->options & KELD_GUI_COM_PROJECT_O_TREE_ABOVE);
    EXPECT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_SET(element, KELD_GUI_COM_PROJECT_P_DIRTY, &byte), 0);
    byte = 0;
    ASSERT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_GET(element, KELD_GUI_COM_PROJECT_P_DIRTY, &byte), 1);
    EXPECT_EQ(byte, 1) << "set though it answered 0";
    ASSERT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(element, nullptr, seeded().bins[1]), 1);
    KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_GET(element, KELD_GUI_COM_PROJECT_P_DIRTY, &byte);
    EXPECT_EQ(byte, 0) << "a bin choice clears it";
    ASSERT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_GET(element, KELD_GUI_COM_PROJECT_P_OBJECT, &word), 1);
    EXPECT_EQ(word, element->object);
    EXPECT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_SET(element, KELD_GUI_COM_PROJECT_P_OBJECT, &word), 0);
    word = KELD_COM_ROOT_PROJECT;
    EXPECT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_SET(element, KELD_GUI_COM_PROJECT_P_PROJECT, &word), 0);
    EXPECT_EQ(element->project, KELD_COM_ROOT_PROJECT) << "kept though it answered 0";
    EXPECT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_GET(element, 8, &word), 0);
    EXPECT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_GET(nullptr, 6, &word), 0);
    EXPECT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_GET(window), element);
    EXPECT_EQ(gKELDCOM_GUI_HANDLERS.projectElementGet(window), element) << "the engine's entry";
    EXPECT_EQ(KELD_GUI_COM_PROJECT_BIN_ITEM_ADD(element, seeded().bins[1], 0, KELD_GUI_THING_CLIP, 0), 0);
}

// The item list of the seeded standard bin, by clicks: the header reads
// the count; a header click replaces the sort keys, a second one turns
// the order, with shift it adds a key; the stored selection follows its
// rows; a property column sorts nothing.
TEST_F(ProjectElement, TheItemListSortsByClicksAndKeepsItsSelection)
{
    ASSERT_NO_FATAL_FAILURE(standardBin());
    uint8_t header[256];
    _KELD_GUI_COM_PROJECT_HEADER_TEXT(element, 1, header);
    EXPECT_EQ(text(header), "Name (2)");
    _KELD_GUI_COM_PROJECT_HEADER_TEXT(element, 2, header);
    EXPECT_EQ(text(header), "Date");

    clickHeader(1);
    EXPECT_EQ(sortKeys(), 1u);
    EXPECT_EQ(mark(1), 1) << "2: ascending";
    const uint32_t first = idOf(0), second = idOf(1);
    clickRow(1);
    EXPECT_EQ(selectedIds(), std::vector<uint32_t>{second});
    EXPECT_EQ(element->stored, std::vector<uint32_t>{second});

    clickHeader(1);
    EXPECT_EQ(mark(1), 2) << "4: descending";
    EXPECT_EQ(idOf(0), second) << "the order turned";
    EXPECT_EQ(idOf(1), first);
    EXPECT_EQ(selectedIds(), std::vector<uint32_t>{second}) << "the stored selection restored";
    EXPECT_TRUE(N_RV_GET_SELECTED(element->rv, 0));

    clickHeader(2, CP_MOD_SHIFT);
    EXPECT_EQ(sortKeys(), 2u) << "shift adds a key";
    EXPECT_EQ(mark(1), 2);
    EXPECT_EQ(mark(2), 1);
    EXPECT_EQ(_KELD_GUI_COM_PROJECT_SORT(element, 4, 0, 1), 0) << "a property column";
    EXPECT_EQ(sortKeys(), 2u);
    clickHeader(3);
    EXPECT_EQ(sortKeys(), 1u) << "without shift the keys are replaced";
    EXPECT_EQ(mark(1), 0);
    EXPECT_EQ(mark(3), 1);

    // Event 9 sorts and restores; event 11 for a property no column shows draws nothing.
    uint32_t count = 2;
    _KELD_GUI_COM_PROJECT_OBJECT_HOOK(element->object, KELD_COM_PROJECT_MSG_ITEMS_DONE, &count, 0, element->id);
    EXPECT_EQ(selectedIds(), std::vector<uint32_t>{second});
    settle(0.1);
    const uint32_t drawn = gKELD_GUI_COM_PROJECT_CELL_DRAWS;
    uint32_t row = 0;
    _KELD_GUI_COM_PROJECT_OBJECT_HOOK(element->object, KELD_COM_PROJECT_MSG_ITEM_CHANGED, &row, CP_FOURCC("none"),
                                      element->id);
    EXPECT_EQ(gKELD_GUI_COM_PROJECT_CELL_DRAWS, drawn);
    _KELD_GUI_COM_PROJECT_OBJECT_HOOK(element->object, KELD_COM_PROJECT_MSG_ITEM_CHANGED, &row, 0, element->id);
    EXPECT_GT(gKELD_GUI_COM_PROJECT_CELL_DRAWS, drawn) << "the row itself is drawn again";
}

// The selection's records, as a drag carries them, read by a python3
// decoder; a double click the owner leaves opens each clip once, one it
// takes opens nothing.
TEST_F(ProjectElement, TheDragsRecordsAndOpeningByKind)
{
    ASSERT_NO_FATAL_FAILURE(standardBin());
    N_RV_SELECT_ALL(element->rv, 1);
    std::vector<KELD_GUI_DROPPED_THING> things = KELD_GUI_COM_PROJECT_SELECTION_LIST(element);
    ASSERT_EQ(things.size(), 3u);
    std::vector<std::string> want = {"dsrb|" + std::to_string(seeded().bins[1]) + "|0|0x0|0||0|0|||0|0"};
    for (uint32_t r = 0; r < 2; r++) {
        uint8_t name[256] = {0};
        uint32_t attr = 0;
        KELD_COM_PROJECT_ITEM_FIELD_GET(element->object, KELD_ITEM_F_NAME, r, name);
        KELD_COM_PROJECT_ITEM_GET_DISPATTR(element->object, r, &attr);
        char hex[16];
        snprintf(hex, sizeof hex, "0x%x", attr);
        want.push_back("clip|" + std::to_string(idOf(r)) + "|0|" + hex + "|" + std::to_string(r) + "|" + text(name) +
                       "|0|0|||0|0");
    }
    KELD_GUI_DROPPED_THING_SWAP(things.data(), uint32_t(things.size()));
    const std::string dir = TEST_TEMP_DIR("projdrag");
    TEST_WRITE_FILE(dir + "/things", std::vector<uint8_t>(reinterpret_cast<uint8_t *>(things.data()),
                                                          reinterpret_cast<uint8_t *>(things.data() + things.size())));
    const auto pairs = TEST_SPAWN_PAIRS({"python3", KELD_SOURCE_DIR "/tests/ui/content/fdrg_decode.py", dir + "/things"});
    for (uint32_t i = 0; i < want.size(); i++)
        EXPECT_EQ(pairs.count(std::to_string(i)) ? pairs.at(std::to_string(i)) : "", want[i]) << i;

    clickRow(1, 2);
    EXPECT_EQ(owner.heard[KELD_GUI_COM_PROJECT_OWNER_OPEN], 1);
    EXPECT_EQ(owner.opened, 2) << "the header and one row";
    EXPECT_EQ(gClipViews, (std::map<uint32_t, int>{{idOf(1), 1}}));
    owner.openAnswer = 1;
    gClipViews.clear();
    clickRow(0, 2);
    EXPECT_EQ(owner.heard[KELD_GUI_COM_PROJECT_OWNER_OPEN], 2);
    EXPECT_TRUE(gClipViews.empty()) << "the owner opened it";
}

// The context menu's attach item: appended with the insert right on clips
// (rights word 0, 0x4) and the second form of attaching (word 53, 0x2),
// enabled for exactly one selected clip; the standard items wait for the
// Edit commands.
TEST_F(ProjectElement, TheContextMenusAttachItemByRights)
{
    ASSERT_NO_FATAL_FAILURE(standardBin());
    KELDACM_CLIENT_INFO info = gFCL->info;
    element->client = &info;
    const struct {
        uint32_t word0, word53;
        bool listed;
    } rights[] = {{0x4, 0x2, true}, {0x4, 0, false}, {0, 0x2, false}, {~0u, ~0u, true}};
    for (const auto &r : rights) {
        info.rights[0] = r.word0;
        info.rights[53] = r.word53;
        for (uint32_t selected : {1u, 2u}) {
            N_RV_SELECT_NONE(element->rv, 0);
            for (uint32_t row = 0; row < selected; row++) N_RV_SET_SELECTED(element->rv, row, 1, 0);
            CPMENU *menu = CP_MENU_GET(KELD_GUI_COM_PROJECT_MENU_CONTEXT, 0);
            ASSERT_NE(menu, nullptr);
            ASSERT_EQ(CP_MENU_COUNT_ITEMS(menu), 7);
            _KELD_GUI_COM_PROJECT_CONTEXT_SETUP(element, menu);
            EXPECT_EQ(CP_MENU_COUNT_ITEMS(menu), r.listed ? 9 : 7) << std::hex << r.word0 << " " << r.word53;
            if (r.listed) {
                EXPECT_EQ(element->ctxAttach, 9);
                EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(menu, 9), selected == 1) << selected;
                _KELD_GUI_COM_PROJECT_CONTEXT_SETUP(element, menu);
                EXPECT_EQ(CP_MENU_COUNT_ITEMS(menu), 9) << "set up again, not appended twice";
            }
            for (int16_t i = 1; i <= 7; i++) EXPECT_FALSE(CP_MENU_GET_ITEM_ENABLE(menu, i)) << i;
            CP_MENU_KILL(menu);
        }
    }
    element->client = &gFCL->info;
}

// Removal while the column titles' property jobs are still out: they are
// aborted, and nothing that arrives later reaches the freed element.
TEST_F(ProjectElement, RemovalAbortsThePendingPropertyJobs)
{
    const uint32_t before = _KELD_COM_PROP_JOB_COUNT();
    element = KELD_GUI_COM_PROJECT_ELEMENT_ADD(window, 1, seeded().project, &gFCL->info, KELD_GUI_COM_PROJECT_O_COLUMNS,
                                               Owner::hook, reinterpret_cast<uintptr_t>(&owner));
    ASSERT_NE(element, nullptr);
    EXPECT_GE(_KELD_COM_PROP_JOB_COUNT(), before + 3) << "name, date and duration";
    const uint32_t id = element->id;
    KELD_GUI_COM_PROJECT_ELEMENT_REMOVE(&element);
    EXPECT_EQ(element, nullptr);
    EXPECT_EQ(_KELD_COM_PROP_JOB_COUNT(), before);
    EXPECT_EQ(_KELD_GUI_COM_PROJECT_ELEMENT_FIND(id), nullptr);
    settle(0.5);
    EXPECT_TRUE(owner.heard.empty());
    KELD_GUI_COM_PROJECT_ELEMENT_REMOVE(nullptr);
    KELD_GUI_COM_PROJECT_ELEMENT_REMOVE(&element);
    EXPECT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_ADD(window, 1, seeded().project, nullptr, 0, nullptr, 0), nullptr)
        << "no client information";
    EXPECT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_ADD(window, 0, seeded().project, &gFCL->info, 0, nullptr, 0), nullptr);
}

// The element listing the seeded standard bin on SDL2 under Xvfb.
TEST(ProjectElementScreenChild, Run)
{
    GUI_TEST_SDL_CHILD([] {
        // The child has no seed record of its own: the project by its name, the bin from the tree.
        uint32_t project = 0;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, CP_FOURCC("PROJ"), KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT],
                                            NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint8_t name[256] = {0};
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("NAME"), i, name, sizeof name);
            if (text(name) == "Seeded") project = NTM_CURS_RECORD_GET_ID(c, 0, i);
        }
        if (c) NTM_CURS_DISPOSE(&c);
        static Owner owner;
        CPWIND *w = hostWindow(760, 480);
        E *e = w && project ? KELD_GUI_COM_PROJECT_ELEMENT_ADD(w, 1, project, &gFCL->info,
                                                               KELD_GUI_COM_PROJECT_O_COLUMNS | KELD_GUI_COM_PROJECT_O_FOOTER,
                                                               Owner::hook, reinterpret_cast<uintptr_t>(&owner))
                            : nullptr;
        if (!e) _exit(8);
        KELD_TEST_PUMP_STATION([e] { return e->flags[KELD_GUI_COM_PROJECT_B_LOADED] != 0; }, 30);
        uint32_t n = 0;
        KELD_COM_BIN_INFO *bins = KELD_COM_PROJECT_BIN_LIST_GET(e->object, 2, &n, 0);
        if (bins && n) KELD_GUI_COM_PROJECT_BIN_SELECT(e, nullptr, bins[0].id);
        KELD_COM_PROJECT_BIN_LIST_DISPOSE(&bins);
        KELD_TEST_PUMP_STATION([e] { return e->rv && e->rv->rowCount >= 2; }, 30);
    });
}

TEST_F(ProjectElement, TheElementOnAnXScreen)
{
    const std::string png = TEST_TEMP_DIR("projshot") + "/element.png";
    TEST_SHOT shot;
    ASSERT_TRUE(screenshotOnX("ui_content_tests", "ProjectElementScreenChild.Run", "editor", png, &shot));
    EXPECT_TRUE(std::ifstream(png).good());
    // The list's rows drawn: something lit where the first row's name is.
    int64_t lit = 0;
    for (int v = 0; v < shot.height; v++)
        for (int h = 0; h < shot.width; h++) lit += shot.rgb(v, h) != 0;
    EXPECT_GT(lit, 0);
}

// A project filed in the bin through the element; a drag that hovers over
// it alone opens it in a project window of its own, over a clip nothing.
TEST_F(ProjectElement, HoveringOverAProjectOpensItsWindow)
{
    ASSERT_NO_FATAL_FAILURE(standardBin());
    static std::vector<std::pair<uint32_t, uint32_t>> sOpened;
    sOpened.clear();
    gKELDCOM_GUI_HANDLERS.projectWindNew = [](uint32_t project, KELDACM_CLIENT_INFO *, uint32_t options) -> CPWIND * {
        sOpened.push_back({project, options});
        return nullptr;
    };
    const uint32_t project = seeded().project, bin = seeded().bins[1];
    ASSERT_NE(KELD_GUI_COM_PROJECT_BIN_ITEM_ADD(element, bin, project, KELD_GUI_THING_PROJECT, 0), 0);
    ASSERT_TRUE(pump([&] { return element->rv->rowCount == 3; })) << "the project was never filed";
    int32_t row = -1;
    for (uint32_t r = 0; r < 3; r++) {
        uint32_t kind = 0;
        KELD_COM_PROJECT_ITEM_FIELD_GET(element->object, KELD_ITEM_F_TYPE, r, &kind);
        if (kind == KELD_GUI_THING_PROJECT) row = int32_t(r);
    }
    ASSERT_GE(row, 0);
    const auto hover = [&](uint32_t r) {
        N_RV_SELECT_NONE(element->rv, 0);
        N_RV_SET_SELECTED(element->rv, r, 1, 0);
        element->paneWindow->hook(element->paneWindow, CP_WM_DRAGHOVER, 0, KELD_GUI_COM_PROJECT_E_LIST, nullptr, 0,
                                  element->paneWindow->userData);
    };
    hover(uint32_t(row == 0 ? 1 : 0));
    EXPECT_TRUE(sOpened.empty()) << "a clip";
    hover(uint32_t(row));
    EXPECT_EQ(sOpened, (std::vector<std::pair<uint32_t, uint32_t>>{{project, 0x86F7}}));
    gKELDCOM_GUI_HANDLERS.projectWindNew = nullptr;
    ASSERT_NE(KELD_COM_PROJECT_ITEM_REMOVE(element->object, bin, project), 0);
    EXPECT_TRUE(pump([&] { return element->rv->rowCount == 2; })) << "the project stayed filed";
}

namespace {

// One word field of every record of a content table on the server, by id.
std::map<uint32_t, uint32_t> serverColumn(uint32_t table, uint32_t field)
{
    std::map<uint32_t, uint32_t> out;
    NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, table, KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT],
                                      NTM_CURS_F_RAW);
    for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        uint32_t v = 0;
        NTM_CURS_FIELD_GET(c, 0, field, i, &v, 4);
        out[NTM_CURS_RECORD_GET_ID(c, 0, i)] = v;
    }
    if (c) NTM_CURS_DISPOSE(&c);
    return out;
}

// The clip-material rows of a clip on the server.
size_t materialRowsOf(uint32_t clip)
{
    size_t n = 0;
    for (const auto &[row, c] : serverColumn(CP_FOURCC("COME"), CP_FOURCC("CLIP"))) n += c == clip;
    return n;
}

// A record written on the server (its id chosen here) or deleted there.
bool serverPut(uint32_t table, uint32_t id, const char *name, uint32_t type = 0)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO,
                               KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT], nullptr, 0);
    if (!c || !NTM_CURS_SELECTION_CREATE(c, 1, 0)) return false;
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("NAME"), 0, TEST_PSTR(name), uint32_t(strlen(name)) + 1, 0);
    if (type) NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("TYPE"), 0, type);
    const bool ok = NTM_CURS_SELECTION_INSERT(c, 1) == 1;
    NTM_CURS_DISPOSE(&c);
    return ok;
}
void serverDelete(uint32_t table, uint32_t id)
{
    NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, table, KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT],
                                      NTM_CURS_F_RAW);
    if (!c) return;
    if (NTM_CURS_RECORD_DELETE_BY_ID(c, id)) NTM_CURS_DELETED_DELETE(c, 1);
    NTM_CURS_DISPOSE(&c);
}

// What the user answers to the dialogs on the next idle passes.
std::function<void(CPWIND *)> gAnswer;
std::vector<std::string> gDialogs;   // the questions' texts, or "template"
void answerDialog(uint32_t)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (!d || !gAnswer) return;
    if (d->hook == _CP_STDDLG_ALERT_HOOK) {
        gDialogs.push_back(STR_TEXT(static_cast<CP_STDDLG_ALERT_REC *>(d->userData)->message));
    } else if (d->hook == _KELD_COM_PROJECT_NEW_FROM_TEMPLATE_DIALOG_HOOK) {
        gDialogs.push_back("template");
    } else {
        return;
    }
    gAnswer(d);
}

}  // namespace

// The attach item answered: no sends nothing; yes asks the server to
// empty the clip of its materials (the second form with no source clip).
// The clip is one of the test's own, given copies of a seeded clip's
// materials first.
TEST_F(ProjectElement, TheAttachItemAnsweredYesEmptiesTheClipOnTheServer)
{
    ASSERT_NO_FATAL_FAILURE(standardBin());
    const uint32_t clip = 0x7A0261, bin = seeded().bins[1];
    ASSERT_TRUE(serverPut(CP_FOURCC("CLIP"), clip, "Attach target")) << TEST_FILED_MESSAGES();
    ASSERT_EQ(KELDCOM_CLIP_ATTACH_CLIP_MATERIAL(seeded().clips[1], clip, 1, gFCL->info.clientId), 1);
    const size_t copies = materialRowsOf(seeded().clips[1]);
    ASSERT_GT(copies, 0u);
    ASSERT_TRUE(pump([&] { return materialRowsOf(clip) == copies; })) << TEST_FILED_MESSAGES();
    ASSERT_NE(KELD_GUI_COM_PROJECT_BIN_ITEM_ADD(element, bin, clip, KELD_GUI_THING_CLIP, 0), 0);
    ASSERT_TRUE(pump([&] { return element->rv->rowCount == 3; })) << "the clip was never filed";
    uint32_t row = 0;
    while (row < 3 && idOf(row) != clip) row++;
    ASSERT_LT(row, 3u);
    const uint32_t hook = CP_CORE_HOOK_REGISTER(answerDialog, 0, 1 | 2 | 0x10, nullptr);
    uint8_t question[256];
    GET_IND_STRING(question, KELD_GUI_COM_PROJECT_STR, KELD_GUI_COM_PROJECT_STR_ATTACH_ASK);

    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        N_RV_SELECT_NONE(element->rv, 0);
        N_RV_SET_SELECTED(element->rv, row, 1, 0);
        CPMENU *menu = CP_MENU_GET(KELD_GUI_COM_PROJECT_MENU_CONTEXT, 0);
        ASSERT_NE(menu, nullptr);
        _KELD_GUI_COM_PROJECT_CONTEXT_SETUP(element, menu);
        ASSERT_EQ(element->ctxAttach, 9);
        EXPECT_TRUE(CP_MENU_GET_ITEM_ENABLE(menu, 9));
        CP_MENU_KILL(menu);
        gDialogs.clear();
        gAnswer = [yes](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, yes ? 1 : 3); };
        _KELD_GUI_COM_PROJECT_CONTEXT_HIT(element, KELD_GUI_COM_PROJECT_CTX_SELECT_ALL);
        EXPECT_TRUE(gDialogs.empty()) << "another item asks nothing";
        _KELD_GUI_COM_PROJECT_CONTEXT_HIT(element, 9);
        EXPECT_EQ(gDialogs, std::vector<std::string>{text(question)});
        if (yes) {
            EXPECT_TRUE(pump([&] { return materialRowsOf(clip) == 0; })) << TEST_FILED_MESSAGES();
        } else {
            settle(0.5);
            EXPECT_EQ(materialRowsOf(clip), copies) << "no sends nothing";
        }
    }
    EXPECT_EQ(materialRowsOf(seeded().clips[1]), copies) << "the source clip keeps its own";
    gAnswer = nullptr;
    CP_CORE_HOOK_UNREGISTER(hook);
    ASSERT_NE(KELD_COM_PROJECT_ITEM_REMOVE(element->object, bin, clip), 0);
    EXPECT_TRUE(pump([&] { return element->rv->rowCount == 2; })) << "the clip stayed filed";
    serverDelete(CP_FOURCC("CLIP"), clip);
}

// Opening the selection by kind: a material through the material entry,
// a project in the timeline editor, a timeline in the editor on the
// element's project then shown there, a playlist in a new playlist
// window, a clip in the clip view, a marker in the clip view on its clip
// at its time; the header and other kinds open nothing.
TEST_F(ProjectElement, OpeningBySelectionKind)
{
    ASSERT_NO_FATAL_FAILURE(standardBin());
    const uint32_t bin = seeded().bins[1], marker = seeded().markers.at(0);
    ASSERT_NE(KELD_GUI_COM_PROJECT_BIN_ITEM_ADD(element, bin, marker, KELD_GUI_THING_MARKER, 0), 0);
    ASSERT_TRUE(pump([&] { return element->rv->rowCount == 3; })) << "the marker was never filed";
    uint32_t markerClip = 0, markerTime = 0;
    for (uint32_t r = 0; r < 3; r++) {
        uint32_t kind = 0;
        KELD_COM_PROJECT_ITEM_FIELD_GET(element->object, KELD_ITEM_F_TYPE, r, &kind);
        if (kind != KELD_GUI_THING_MARKER) continue;
        KELD_COM_PROJECT_ITEM_FIELD_GET(element->object, KELD_ITEM_F_MARKER_CLIP, r, &markerClip);
        KELD_COM_PROJECT_ITEM_FIELD_GET(element->object, KELD_ITEM_F_MARKER_DATE, r, &markerTime);
    }
    ASSERT_EQ(markerClip, seeded().clips[0]);
    const SMPTERec tc = SMPTE_FROM_WORD(markerTime);
    const uint32_t frames = SMPTE_TIME2FRAMES(&tc);

    static std::vector<std::string> sOpened;
    static CPWIND *sPlaylistWindow;
    sOpened.clear();
    sPlaylistWindow = window;
    gTimelineChanges.clear();
    const KELDGUI_HANDLERS saved = gKELDGUI_HANDLERS;
    gKELDGUI_HANDLERS.tleViewOpen = [](uint32_t project, KELDACM_CLIENT_INFO *) {
        sOpened.push_back("editor " + std::to_string(project));
        return int32_t(1);
    };
    gKELDGUI_HANDLERS.plstWindNew = [](CPWIND *host, uint32_t at) -> CPWIND * {
        sOpened.push_back("playlist window " + std::to_string(host != nullptr) + " " + std::to_string(at));
        return sPlaylistWindow;
    };
    gKELDGUI_HANDLERS.plstWindOpen = [](CPWIND *w, uint32_t playlist, uint32_t level) {
        sOpened.push_back("playlist " + std::to_string(w == sPlaylistWindow) + " " + std::to_string(playlist) + " " +
                          std::to_string(level));
        return int32_t(1);
    };
    gKELDGUI_HANDLERS.clipViewExt2 = [](const uint32_t *clips, uint32_t count, KELDACM_CLIENT_INFO *, uint32_t flags,
                                        uint32_t position) {
        sOpened.push_back("clip view " + std::to_string(count ? clips[0] : 0) + " " + std::to_string(count) + " " +
                          std::to_string(flags) + " " + std::to_string(position));
        return int32_t(1);
    };
    gKELDCOM_GUI_HANDLERS.mateView = [](uint32_t material, KELDACM_CLIENT_INFO *) {
        sOpened.push_back("material " + std::to_string(material));
        return int32_t(1);
    };

    const uint32_t project = seeded().project;
    const struct {
        uint32_t kind, id;
        std::vector<std::string> opened;
        std::vector<std::pair<uint32_t, uint32_t>> timelines;
    } cases[] = {
        {KELD_GUI_THING_BIN, bin, {}, {}},
        {KELD_GUI_THING_MATERIAL, seeded().materials[0], {"material " + std::to_string(seeded().materials[0])}, {}},
        {KELD_GUI_THING_PROJECT, 77, {"editor 77"}, {}},
        {KELD_GUI_THING_TIMELINE, seeded().timeline, {"editor " + std::to_string(project)},
         {{project, seeded().timeline}}},
        {KELD_GUI_THING_PLAYLIST, 55, {"playlist window 0 0", "playlist 1 55 1"}, {}},
        {KELD_GUI_THING_CLIP, seeded().clips[1], {}, {}},
        {KELD_GUI_THING_MARKER, marker,
         {"clip view " + std::to_string(markerClip) + " 1 2 " + std::to_string(frames)}, {}},
        {KELD_GUI_THING_MARKER, 0x7A0999, {}, {}},   // not listed
        {KELD_GUI_THING_CONTAINER, seeded().container, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((std::string{char(c.kind >> 24), char(c.kind >> 16), char(c.kind >> 8), char(c.kind)}));
        sOpened.clear();
        gClipViews.clear();
        gTimelineChanges.clear();
        KELD_GUI_DROPPED_THING t{};
        t.type = c.kind;
        t.id = c.id;
        _KELD_GUI_COM_PROJECT_OPEN_THINGS(element, {t});
        EXPECT_EQ(sOpened, c.opened);
        EXPECT_EQ(gTimelineChanges, c.timelines);
        const std::map<uint32_t, int> views = c.kind == KELD_GUI_THING_CLIP ? std::map<uint32_t, int>{{c.id, 1}}
                                                                            : std::map<uint32_t, int>{};
        EXPECT_EQ(gClipViews, views);
    }
    gKELDGUI_HANDLERS = saved;
    gKELDCOM_GUI_HANDLERS.mateView = nullptr;
    ASSERT_NE(KELD_COM_PROJECT_ITEM_REMOVE(element->object, bin, marker), 0);
    EXPECT_TRUE(pump([&] { return element->rv->rowCount == 2; })) << "the marker stayed filed";
}

// File > New: with a template on the server, the File menu's item is
// there while the focused list shows a standard bin; the focused element
// takes 3326 and asks for the template (the menu never sends it for
// another kind of bin); unfocused it takes nothing.
TEST_F(ProjectElement, FileNewFromATemplateOnTheFocusedList)
{
    ASSERT_NO_FATAL_FAILURE(standardBin());
    const uint32_t tmpl = 0x7A0262;
    EXPECT_EQ(KELD_GUI_COM_PROJECT_MENU_NEW_VALID(), KELD_COM_PROJECT_NEW_FROM_TEMPLATE_POSSIBLE());
    ASSERT_TRUE(serverPut(CP_FOURCC("NWFT"), tmpl, "Show", KELD_GUI_THING_PROJECT)) << TEST_FILED_MESSAGES();
    ASSERT_TRUE(pump([] { return KELD_COM_PROJECT_NEW_FROM_TEMPLATE_POSSIBLE() != 0; }))
        << "the shared templates never heard of it";
    EXPECT_EQ(gKELD_APPL_GUI.fileNewFor, _KELD_GUI_COM_PROJECT_FILE_NEW_FOR);
    const uint32_t hook = CP_CORE_HOOK_REGISTER(answerDialog, 0, 1 | 2 | 0x10, nullptr);
    gAnswer = [](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, KELD_COM_TEMPLATE_CANCEL); };

    const struct {
        const char *what;
        uint32_t bin;
        int32_t focus;
        bool possible, taken;
    } cases[] = {
        {"standard bin, list focused", seeded().bins[1], KELD_GUI_COM_PROJECT_E_LIST, true, true},
        {"standard bin, no focus", seeded().bins[1], -1, false, false},
        {"dynamic bin, list focused", seeded().bins[2], KELD_GUI_COM_PROJECT_E_LIST, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(element, nullptr, c.bin), 1);
        ASSERT_TRUE(pump([&] { return element->currentInfo.id == c.bin; }));
        CP_WIND_SETFOCUS(c.focus < 0 ? window : element->paneWindow, c.focus < 0 ? 0 : c.focus);
        EXPECT_EQ(_KELD_GUI_COM_PROJECT_FILE_NEW_FOR(window), c.possible ? 1 : 0);
        EXPECT_EQ(KELD_GUI_COM_PROJECT_MENU_NEW_VALID(), c.possible ? 1 : 0);
        gDialogs.clear();
        const uint32_t taken = element->paneWindow->hook(element->paneWindow, int16_t(KELD_APPL_WM_FILE_NEW), 0, 0,
                                                         nullptr, 0, element->paneWindow->userData);
        EXPECT_EQ(taken, c.taken ? 1u : 0u);
        EXPECT_EQ(gDialogs, c.taken ? std::vector<std::string>{"template"} : std::vector<std::string>{});
    }
    EXPECT_EQ(_KELD_GUI_COM_PROJECT_FILE_NEW_FOR(nullptr), 0);
    gAnswer = nullptr;
    CP_CORE_HOOK_UNREGISTER(hook);
    serverDelete(CP_FOURCC("NWFT"), tmpl);
    EXPECT_TRUE(pump([] { return KELD_COM_PROJECT_NEW_FROM_TEMPLATE_POSSIBLE() == 0; }));
}
