// The content windows' glue on the headless desktop: the Specials items a
// user's rights give, the control-surface actions, close-all's order, the
// Clips menu of the open clip views, and display attributes applied to a
// row and picked in their editor.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/clm.h"
#include "app/clmsess.h"
#include "core/core.h"
#include "core/shell.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "draw/pixels.h"
#include "draw/raster.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/menu.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "platform/headless.h"
#include "routers/hifd.h"
#include "support/appgui.h"
#include "support/support.h"
#include "ui/app/clmmenu.h"
#include "ui/content/dispattr.h"
#include "ui/content/guiclips.h"
#include "ui/content/guiglue.h"
#include "ui/content/guihandlers.h"
#include "ui/content/uicontent.h"

namespace glue_test {

std::vector<std::string> gOpened;   // the windows the entries were asked for

struct Glue : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        KELD_UI_CONTENT_REGISTER();
        gOpened.clear();
        gKELDGUI_HANDLERS = {};
    }
    void TearDown() override
    {
        KELDGUI_SPECIALS_ACTIONS_REMOVE();
        KELD_GUI_CLIP_MENU_SETUP(nullptr);
        gKELDGUI_HANDLERS = {};
        if (hook) CP_CORE_HOOK_UNREGISTER(hook);
        TEST_APP_GUI_DOWN();
    }
    // Logged on (a session of its own) with context word 2 and the
    // administrator flag.
    static void logOn(uint32_t rights, bool admin)
    {
        if (!gFCL) gFCL = new KELDCLM_SESSION{};
        gFCL->info.rights[KELDACM_RIGHTS_ADMIN_WORD] = admin ? KELDACM_RIGHTS_ADMIN_BIT : 0;
        KELDACM_APPL_CONTEXT_GET()->settings.uiMasks[0] = rights;
    }
    // The entries of the ingest, live-assist and administration windows, as their folders will fill them.
    static void allWindowsThere()
    {
        auto &h = gKELDGUI_HANDLERS;
        h.filingView = [](KELDACM_CLIENT_INFO *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
            return opened("filing");
        };
        h.cisoWindNew = [](KELDACM_CLIENT_INFO *, uint32_t) { return opened("ciso"); };
        h.evmNaviNew = [](KELDACM_CLIENT_INFO *) { return opened("event navigator"); };
        h.liveAssistWind = [](KELDACM_CLIENT_INFO *) { return opened("live assist"); };
        h.specialSpotter = [](KELDACM_CLIENT_INFO *) { return opened("spotter"); };
        h.specialRouting = [](KELDACM_CLIENT_INFO *) { return opened("routing"); };
        h.configNaviNew = [](KELDACM_CLIENT_INFO *) { return opened("configuration"); };
        h.comNaviNew = [](KELDACM_CLIENT_INFO *) { return opened("navigator"); };
        h.tleView = [](uint32_t project, KELDACM_CLIENT_INFO *) {
            return opened("timeline editor " + std::to_string(project));
        };
    }
    static int32_t opened(const std::string &what)
    {
        gOpened.push_back(what);
        return 1;
    }
    // "text value key" per item, "-" a separator.
    static std::vector<std::string> items(CPMENU *m)
    {
        std::vector<std::string> out;
        for (int16_t i = 1; i <= CP_MENU_COUNT_ITEMS(m); i++) {
            uint8_t t[256];
            CP_MENU_GET_ITEM_TEXT(m, i, t);
            std::string s = STR_TEXT(t);
            if (s != "-") {
                uint32_t value = 0;
                CP_MENU_GET_PROPERTY(m, uint32_t(i), 1, &value);
                s += " " + std::to_string(value);
                if (m->items[i - 1].flags & CP_MENU_IF_CMD) s += " " + std::string(1, char(m->items[i - 1].cmdKey));
            }
            out.push_back(s);
        }
        return out;
    }
    static std::vector<uint32_t> actions()
    {
        std::vector<uint32_t> codes;
        for (const HIFD_NEED &n : gHIFD ? gHIFD->needs : std::vector<HIFD_NEED>{})
            if (n.hook == _KELDGUI_HIFD_HOOK) codes.push_back(n.code);
        return codes;
    }
    uint32_t hook = 0;
};

using Items = std::vector<std::string>;

// The items by context word 2 and the administrator flag; a window whose
// folder is not there has no item, and a group left empty no separator.
TEST_F(Glue, SpecialsFollowTheRightsAndTheWindowsThere)
{
    const Items all = {"-", "Content Navigator 3303 D", "Filing 3318 I", "Continuous Ingest 3331 M",
                       "Event Navigator 3304 R", "Live Assist 3321 L", "Timeline Editor 3315 E", "-", "Spotter 3311",
                       "Routing 3314", "-", "Configuration 3310"};
    const struct {
        const char *what;
        uint32_t rights;
        bool admin, windowsThere;
        Items items;
        std::vector<uint32_t> actions;
    } cases[] = {
        {"no rights", 0, false, true, {}, {1, 2}},
        {"the navigator", 0x8, false, false, {"-", "Content Navigator 3303 D"}, {1, 2, 3}},
        {"the timeline editor", 0x1, false, false, {"-", "Timeline Editor 3315 E"}, {1, 2}},
        {"routing without its window", 0x10, false, false, {}, {1, 2}},
        {"routing", 0x10, false, true, {"-", "Routing 3314"}, {1, 2}},
        {"filing without its window", 0x2, false, false, {}, {1, 2}},
        {"filing", 0x2, false, true, {"-", "Filing 3318 I"}, {1, 2, 4}},
        {"the administrator without rights", 0, true, true, {"-", "Configuration 3310"}, {1, 2}},
        {"everything", 0x33F, true, true, all, {1, 2, 3, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        gKELDGUI_HANDLERS = {};
        if (c.windowsThere) allWindowsThere();
        logOn(c.rights, c.admin);
        CPMENU *m = CP_MENU_NEW(700, TEST_PSTR("Client"));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(KELDGUI_SPECIALS_MENU_APPEND(m), 2);
        EXPECT_EQ(items(m), c.items);
        EXPECT_EQ(actions(), c.actions);
        CP_MENU_KILL(m);
    }
    // Appended again: the actions are there once.
    EXPECT_EQ(KELDGUI_SPECIALS_MENU_APPEND(nullptr), 2);
    EXPECT_EQ(actions(), (std::vector<uint32_t>{1, 2, 3, 4}));
}

// Each command opens its window with the client given, the timeline editor
// on the project last shown; other commands are not the Specials'.
TEST_F(Glue, SpecialsCommandsOpenTheirWindows)
{
    allWindowsThere();
    const std::pair<uint32_t, const char *> commands[] = {
        {3303, "navigator"},   {3318, "filing"},  {3331, "ciso"},    {3304, "event navigator"},
        {3321, "live assist"}, {3315, "timeline editor 0"}, {3311, "spotter"}, {3314, "routing"},
        {3310, "configuration"},
    };
    KELDACM_CLIENT_INFO info{};
    for (const auto &[command, window] : commands) {
        gOpened.clear();
        EXPECT_EQ(KELDGUI_SPECIALS_MENU_HANDLE(9, &info, command), 1) << command;
        EXPECT_EQ(gOpened, std::vector<std::string>{window}) << command;
    }
    gOpened.clear();
    EXPECT_EQ(KELDGUI_SPECIALS_MENU_HANDLE(2, &info, 3300), 0);
    EXPECT_TRUE(gOpened.empty());
}

// The client menu enables each item by its class: the event navigator by
// bit 0x200, and nothing once the user is gone.
TEST_F(Glue, ClientMenuEnablesTheSpecialsByRights)
{
    allWindowsThere();
    CPMENU *m = CP_MENU_GET_REF(int16_t(KELDCLM_MENU_CLIENT));
    ASSERT_NE(m, nullptr);
    KELDACM_APPL_CONTEXT_GET()->applId = 1;
    gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI;
    logOn(0x208, false);
    KELDGUI_SPECIALS_MENU_APPEND(m);
    ASSERT_EQ(items(m), (Items{"Log On 0", "-", "Content Navigator 3303 D", "Event Navigator 3304 R"}));
    KELDCLM_MENU_ADJUST();
    EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(m, 3), 1);
    EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(m, 4), 1);
    // Bit 0x200 gone from the rights: the event navigator is disabled.
    KELDACM_APPL_CONTEXT_GET()->settings.uiMasks[0] = 0x8;
    KELDCLM_MENU_ADJUST();
    EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(m, 3), 1);
    EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(m, 4), 0);
    // Logged off.
    _KELDCLM_RESET();
    KELDCLM_MENU_ADJUST();
    EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(m, 3), 0);
    // A client menu hit reaches the Specials with the item's value.
    logOn(0x208, false);
    uint32_t value = 3303;
    gOpened.clear();
    KELD_APPL_APP_HOOK(5, 0, 0, KELDCLM_MENU_CLIENT, 3, &value);
    EXPECT_EQ(gOpened, std::vector<std::string>{"navigator"});
}

std::vector<uint32_t> gKilled;   // classes, in kill order
std::vector<uint32_t> gSaved, gClosed;

uint32_t classedHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    if (msg == CP_WM_KILLBEGIN) gKilled.push_back(w->classID);
    if (msg == CP_WM_CLOSE) gClosed.push_back(w->classID);
    if (msg == CP_WM_SAVE) {
        gSaved.push_back(w->classID);
        return 1;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

CPWIND *classed(uint32_t cls)
{
    CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT | CP_VIEW_K_CLOSE, classedHook, nullptr, 0, nullptr, cls);
    if (w) CP_WIND_SHOW(w);
    return w;
}

// Close-all kills its classes in order, whatever order they opened in, and
// leaves other windows alone.
TEST_F(Glue, CloseAllKillsTheClassesInOrder)
{
    const std::vector<uint32_t> order = {3307, 3329, 3312, 3311, 3300, 3301, 3332, 3303, 3304, 3310, 3313, 3325, 3314,
                                         3302, 3315, 3316, 3317, 3318, 3321, 3322, 3323, 3324, 3326, 3327, 3328, 3331};
    CPWIND *other = classed(9999);
    ASSERT_NE(other, nullptr);
    for (auto it = order.rbegin(); it != order.rend(); ++it) ASSERT_NE(classed(*it), nullptr);
    ASSERT_NE(classed(3300), nullptr);   // a second clip view
    gKilled.clear();
    KELDGUI_CLOSE_ALL();
    std::vector<uint32_t> want = order;
    want.insert(want.begin() + 5, 3300);
    EXPECT_EQ(gKilled, want);
    EXPECT_TRUE(CP_WIND_EXISTS(other));
    CP_WIND_KILL(other);
}

// Actions 1 and 2 act on a pressed control only: the front document window
// is closed, the save goes to the first window that takes it.
TEST_F(Glue, ControlSurfaceActionsActOnPressOnly)
{
    allWindowsThere();
    CPWIND *back = classed(3329), *front = classed(3300);
    ASSERT_TRUE(back && front);
    CP_WIND_SELECT(front);
    gClosed.clear();
    gSaved.clear();
    _KELDGUI_HIFD_HOOK(nullptr, nullptr, KELDGUI_ACTION_CLOSE, 0, 0.0);
    _KELDGUI_HIFD_HOOK(nullptr, nullptr, KELDGUI_ACTION_SAVE, 0, 0.0);
    EXPECT_TRUE(gClosed.empty());
    EXPECT_TRUE(gSaved.empty());
    _KELDGUI_HIFD_HOOK(nullptr, nullptr, KELDGUI_ACTION_SAVE, 0, 1.0);
    EXPECT_EQ(gSaved.size(), 1u);
    _KELDGUI_HIFD_HOOK(nullptr, nullptr, KELDGUI_ACTION_CLOSE, 0, 1.0);
    EXPECT_EQ(gClosed, std::vector<uint32_t>{3300});
    CP_WIND_KILL(front);
    _KELDGUI_HIFD_HOOK(nullptr, nullptr, KELDGUI_ACTION_NAVIGATOR, 0, 1.0);
    _KELDGUI_HIFD_HOOK(nullptr, nullptr, KELDGUI_ACTION_FILING, 0, 0.5);
    EXPECT_EQ(gOpened, (std::vector<std::string>{"navigator", "filing"}));
    CP_WIND_KILL(back);
}

// A clip view's clips: (clip, name, belongs to the one before).
struct Clip {
    uint32_t id;
    std::string name;
    bool sub;
};
using ClipList = std::vector<Clip>;

KELDGUI_CLIP_MENU_ENTRY entryOf(const Clip &c)
{
    KELDGUI_CLIP_MENU_ENTRY e{};
    e.clip = c.id;
    STR_C2P(c.name.c_str(), e.name);
    return e;
}

// The clip view's side, as its window will answer.
int32_t listClips(CPWIND *w, std::vector<KELDGUI_CLIP_MENU_ENTRY> *entries)
{
    const auto *clips = static_cast<const ClipList *>(w->userData);
    if (!clips) return 0;
    for (size_t i = 0; i < clips->size(); i++) {
        const Clip &c = (*clips)[i];
        if (i > 0 && c.sub && !entries->empty()) entries->back().subs.push_back(entryOf(c));
        else entries->push_back(entryOf(c));
    }
    return 1;
}

std::vector<uint32_t> gShown;

int32_t showClip(const uint32_t *clips, uint32_t count, KELDACM_CLIENT_INFO *, uint32_t flags, uint32_t position)
{
    if (count == 1 && flags == 2 && position == 0xFFFFFFFF) gShown.push_back(clips[0]);
    return 1;
}

// Eleven clip views of several clips each and two of one: ten sub-menus,
// the eleventh a plain item opening its first clip, sorted ignoring case.
TEST_F(Glue, ClipsMenuListsTheClipViewsClips)
{
    gKELDGUI_HANDLERS.clipViewMenuItemsList = listClips;
    gKELDGUI_HANDLERS.clipViewExt2 = showClip;
    std::vector<ClipList> views;
    const char *names[] = {"kilo", "Alpha", "juliet", "Echo", "bravo", "India", "delta", "Golf", "charlie", "hotel",
                           "Foxtrot"};
    for (uint32_t v = 0; v < 11; v++)
        views.push_back({{100 * (v + 1), names[v], false}, {100 * (v + 1) + 1, "sub a", true},
                         {100 * (v + 1) + 2, "sub b", true}});
    views.push_back({{5000, "Zulu", false}});
    views.push_back({{6000, "lima", false}});
    std::vector<CPWIND *> windows;
    for (ClipList &l : views) {
        CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, classedHook, &l, 0, nullptr, 3300);
        ASSERT_NE(w, nullptr);
        windows.push_back(w);
    }
    CPMENU *m = CP_MENU_GET_REF(KELDGUI_CLIPS_MENU);
    ASSERT_NE(m, nullptr) << "the Clips menu is in the menu bar";
    ASSERT_EQ(CP_MENU_COUNT_ITEMS(m), 5);
    STDAdjustMenus();
    std::vector<std::string> texts;
    for (int16_t i = 6; i <= CP_MENU_COUNT_ITEMS(m); i++) {
        uint8_t t[256];
        CP_MENU_GET_ITEM_TEXT(m, i, t);
        texts.push_back(STR_TEXT(t) + (m->items[i - 1].submenu ? ">" + std::to_string(m->items[i - 1].mark) : ""));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"-", "Alpha>150", "bravo>151", "charlie>152", "delta>153", "Echo>154",
                                               "Foxtrot>155", "Golf>156", "hotel>157", "India>158", "juliet>159",
                                               "kilo", "lima", "Zulu"}));
    CPMENU *sub = m->items[6].submenu;
    ASSERT_NE(sub, nullptr);
    std::vector<std::string> subTexts;
    for (int16_t i = 1; i <= CP_MENU_COUNT_ITEMS(sub); i++) {
        uint8_t t[256];
        CP_MENU_GET_ITEM_TEXT(sub, i, t);
        subTexts.push_back(STR_TEXT(t));
    }
    EXPECT_EQ(subTexts, (std::vector<std::string>{"Alpha", "-", "sub a", "sub b"}));

    // Alpha is clip 200; kilo 100 (item 17); a heading's own item opens nothing.
    gShown.clear();
    STDHandleMenu(3342, 17);
    STDHandleMenu(150, 1);
    STDHandleMenu(150, 4);
    STDHandleMenu(159, 3);
    STDHandleMenu(3342, 19);
    EXPECT_EQ(KELD_GUI_CLIP_MENU_HANDLE(3342, 7), 0);
    EXPECT_EQ(KELD_GUI_CLIP_MENU_HANDLE(3342, 3), 0);
    EXPECT_EQ(KELD_GUI_CLIP_MENU_HANDLE(160, 1), 0);
    EXPECT_EQ(gShown, (std::vector<uint32_t>{100, 200, 202, 301, 5000}));

    // No clip views left: the menu is back to its own five items.
    for (CPWIND *w : windows) CP_WIND_KILL(w);
    STDAdjustMenus();
    EXPECT_EQ(CP_MENU_COUNT_ITEMS(m), 5);
    EXPECT_TRUE(_KELD_GUI_CLIP_MENU_ENTRIES().empty());
}

// A 40 x 20 offscreen row, default background white.
struct Row {
    CPGDI g{};
    Row()
    {
        GDI_NEW(&g, 40, 20, 6, 0);
        CPGDISAVE s{};
        GDI_ENTER(&g, &s);
        GDI_SET_FORE_RGB(&g, 0xFFFF, 0xFFFF, 0xFFFF);
        const CP_RECT all{0, 0, 20, 40};
        DRW_PAINT_RECT(&g, &all);
        GDI_SET_FORE_RGB(&g, 0x1111, 0x2222, 0x3333);
        GDI_SET_TEXT_SPECS(&g, ap.fontName[1], 1, 12);
        GDI_LEAVE(&g, &s);
    }
    ~Row() { GDI_DISPOSE(&g); }
    uint32_t at(int x, int y) const { return RAS_GET_PIXEL(g.port, x, y) & 0xFFFFFF; }
    uint32_t pixel(const CP_RGB &c) const { return RAS_RGB_TO_PIXEL(g.port, &c) & 0xFFFFFF; }
};

// A row under each word: painted or not, its style, and the pen colour
// given back.
TEST_F(Glue, DisplayAttributeOfARow)
{
    const CP_RGB dark{0, 0, 0}, light{0xFFFF, 0xFFFF, 0xFFFF};
    const struct {
        const char *what;
        CP_RGB text;
        uint32_t word;
        int32_t selected;
        int32_t painted;
        CP_RGB colour;     // painted
        uint16_t face;     // the row's style afterwards (bold before)
    } cases[] = {
        {"zero", dark, 0, 0, 0, {}, 1},
        {"colour alone behind dark text", dark, 0x80000, 0, 1, {25600, 25600, 25600}, 1},
        {"colour alone behind light text", light, 0x80000, 0, 1, {0, 0, 0}, 1},
        {"red 3, green 1, blue 2", dark, 0x80000 | (0x36u << 12), 0, 1, {64000, 38400, 51200}, 1},
        {"selected keeps its highlight and takes the style", dark, 0x80000 | 0x800 | 0x200, 1, 0, {}, 2},
        {"plain style forced", dark, 0x800, 0, 0, {}, 0},
        {"style bits without bit 11", dark, 0x700, 0, 0, {}, 1},
    };
    const CP_RGB saved = ap.text;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ap.text = c.text;
        Row row;
        CPGDISAVE s{};
        GDI_ENTER(&row.g, &s);
        const CP_RECT cell{2, 5, 18, 35};
        EXPECT_EQ(KELD_GUI_COM_SET_RV_DISPATTR(&row.g, &cell, c.word, c.selected), c.painted);
        CP_RGB fore{};
        GDI_GET_FORE(&row.g, &fore);
        EXPECT_EQ(fore.red, 0x1111);
        EXPECT_EQ(fore.blue, 0x3333);
        EXPECT_EQ(row.g.textFace, c.face);
        EXPECT_EQ(row.g.textSize, 12);
        GDI_LEAVE(&row.g, &s);
        const uint32_t white = row.pixel(light);
        EXPECT_EQ(row.at(20, 10), c.painted ? row.pixel(c.colour) : white);
        EXPECT_EQ(row.at(4, 10), white) << "outside the cell";
    }
    ap.text = saved;
}

// Palette clicks by their offset in a cell: only inside a swatch.
TEST_F(Glue, PaletteHitsOnlyTheSwatches)
{
    const struct {
        int32_t dx, dy, bits;
    } cases[] = {
        {0, 5, -1},   {14, 5, -1},  {15, 5, -1},  {5, 0, -1},        {5, 15, -1},       {1, 1, 0},
        {13, 13, 0},  {16 * 5 + 7, 16 * 2 + 7, 1 * 16 + 1 * 4 + 2}, {16 * 15 + 13, 16 * 3 + 1, 63}, {256, 5, -1},
        {5, 64, -1},  {-1, 5, -1},
    };
    for (const auto &c : cases) EXPECT_EQ(_KELD_GUI_DISPATTR_PALETTE_HIT(c.dx, c.dy), c.bits) << c.dx << "," << c.dy;
}

// The editor's steps while it is the top dialog: in one idle pass up to
// and with the next click, whose events the next pass has seen.
struct Step {
    std::function<void(CPWIND *)> run;
    bool click;
};
std::deque<Step> gSteps;

void runStep(uint32_t)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (!d || d->ditlID != KELD_GUI_DISPATTR_DIALOG || !(d->flags & CP_WIND_F_MODAL)) return;
    if (gSteps.empty()) {
        CP_DLG_DONE(d, 0);
        return;
    }
    while (!gSteps.empty()) {
        const Step step = gSteps.front();
        gSteps.pop_front();
        step.run(d);
        if (step.click || !CP_WIND_EXISTS(d) || !(d->flags & CP_WIND_F_MODAL)) return;
    }
}

// A click at an offset from an item's top-left corner.
Step clickIn(uint16_t item, int16_t dx = 5, int16_t dy = 5)
{
    return {[=](CPWIND *d) {
                const CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(d->elements, item);
                if (!e) return;
                const CP_POINT l{int16_t(e->rect.top + dy), int16_t(e->rect.left + dx)};
                CP_POINT g{};
                CP_VIEW_LOCAL_TO_GLOBAL_POINT(d->view, &l, &g);
                PLAT_HL_CLICK(g.v, g.h, 1, 0);
            },
            true};
}

Step hitItem(uint16_t item)
{
    return {[=](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, item); }, false};
}

Step look(std::function<void(CPWIND *)> f) { return {std::move(f), false}; }

struct EditorCase {
    const char *what;
    uint32_t word;
    std::vector<Step> steps;
    int32_t answer;
    uint32_t after;
};

void runEditor(const std::vector<EditorCase> &cases)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        gSteps.assign(c.steps.begin(), c.steps.end());
        uint32_t word = c.word;
        EXPECT_EQ(KELD_GUI_COM_EDIT_DISPATTR(&word), c.answer);
        EXPECT_EQ(word, c.after);
        EXPECT_TRUE(gSteps.empty());
    }
}

// The style buttons change the word as the table says; OK gives it back.
TEST_F(Glue, DisplayAttributeEditorStyles)
{
    hook = CP_CORE_HOOK_REGISTER(runStep, 0, 1 | 2 | 0x10, nullptr);
    ASSERT_NE(hook, 0u);
    runEditor({
        {"no style on: explicit plain", 0, {hitItem(4), hitItem(1)}, 1, 0x800},
        {"no style off clears the style", 0xB00, {hitItem(4), hitItem(1)}, 1, 0},
        {"bold then italic, bold off", 0, {hitItem(5), hitItem(6), hitItem(5), hitItem(1)}, 1, 0xA00},
        {"underline", 0x900, {hitItem(7), hitItem(1)}, 1, 0xD00},
    });
    EXPECT_EQ(KELD_GUI_COM_EDIT_DISPATTR(nullptr), 0);
}

// The palette and the no-colour button; Cancel leaves the word, whatever
// was clicked.
TEST_F(Glue, DisplayAttributeEditorColours)
{
    hook = CP_CORE_HOOK_REGISTER(runStep, 0, 1 | 2 | 0x10, nullptr);
    ASSERT_NE(hook, 0u);
    runEditor({
        {"a swatch: red 1, green 1, blue 2", 0, {clickIn(10, 16 * 5 + 7, 16 * 2 + 7), hitItem(1)}, 1,
         0x80000 | (0x16u << 12)},
        {"a dividing line changes nothing", 0x80000 | (0x3Fu << 12),
         {clickIn(10, 16 * 5 + 14, 7), clickIn(10, 16 * 5, 7), clickIn(10, 7, 16 * 2 + 15), hitItem(1)}, 1,
         0x80000 | (0x3Fu << 12)},
        {"colour off and on again", 0x80000 | (0x21u << 12), {hitItem(9), hitItem(9), hitItem(1)}, 1,
         0x80000 | (0x21u << 12)},
        {"colour off", 0x80000 | (0x21u << 12), {hitItem(9), hitItem(1)}, 1, 0x21u << 12},
        {"cancel after changes", 0x900, {hitItem(4), clickIn(10, 20, 20), hitItem(2)}, 0, 0x900},
    });
}

// The buttons on opening follow the word.
TEST_F(Glue, DisplayAttributeEditorOpensOnTheWord)
{
    hook = CP_CORE_HOOK_REGISTER(runStep, 0, 1 | 2 | 0x10, nullptr);
    const struct {
        uint32_t word;
        std::vector<int> on;   // items 4, 5, 6, 7, 9
    } cases[] = {
        {0, {1, 0, 0, 0, 1}},
        {0x80000 | 0x700, {1, 0, 0, 0, 0}},
        {0xA00, {0, 0, 1, 0, 1}},
        {0xF00, {0, 1, 1, 1, 1}},
    };
    for (const auto &c : cases) {
        std::vector<int> seen;
        gSteps = {look([&](CPWIND *d) {
            for (uint16_t i : {4, 5, 6, 7, 9}) seen.push_back(CP_ELEMENT_GETVAL(d, i));
            CP_WIND_HIT_ELEMENT(d, 2);
        })};
        uint32_t word = c.word;
        KELD_GUI_COM_EDIT_DISPATTR(&word);
        EXPECT_EQ(seen, c.on) << std::hex << c.word;
    }
}

// The palette's pixels: each swatch its colour, the pens' lines between.
TEST_F(Glue, DisplayAttributePaletteIsDrawnCellByCell)
{
    hook = CP_CORE_HOOK_REGISTER(runStep, 0, 1 | 2 | 0x10, nullptr);
    std::vector<std::string> wrong;
    int checked = 0;
    gSteps = {look([&](CPWIND *d) {
        CP_VIEW_DRAW(d->view);
        const CPELEMENT *p = CP_ELEMENT_FIND_BY_INDEX(d->elements, KELD_GUI_DISPATTR_PALETTE);
        RAS_PORT *port = d->view->gdi.port;
        if (!p || !port) return;
        const uint16_t base = ap.text.green >= 32768 ? 0 : 25600;
        for (int c = 0; c < 16; c++)
            for (int r = 0; r < 4; r++) {
                const CP_RGB want{uint16_t(base + (c / 4) * 12800), uint16_t(base + (c % 4) * 12800),
                                  uint16_t(base + r * 12800)};
                for (const auto &[x, y] : {std::pair{1, 1}, {13, 13}, {7, 7}}) {
                    const int h = p->rect.left + 16 * c + x, v = p->rect.top + 16 * r + y;
                    checked++;
                    if ((RAS_GET_PIXEL(port, h, v) & 0xFFFFFF) != (RAS_RGB_TO_PIXEL(port, &want) & 0xFFFFFF))
                        wrong.push_back(std::to_string(c) + "," + std::to_string(r));
                }
                // The dividing line right of the swatch is not its colour.
                const int h = p->rect.left + 16 * c + 14, v = p->rect.top + 16 * r + 7;
                if ((RAS_GET_PIXEL(port, h, v) & 0xFFFFFF) == (RAS_RGB_TO_PIXEL(port, &want) & 0xFFFFFF))
                    wrong.push_back("line " + std::to_string(c) + "," + std::to_string(r));
            }
        CP_WIND_HIT_ELEMENT(d, 2);
    })};
    uint32_t word = 0;
    KELD_GUI_COM_EDIT_DISPATTR(&word);
    EXPECT_EQ(checked, 16 * 4 * 3);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, first " << wrong[0];
}

// The kind icons: kinds 1 to 6 from their colour icons, none for others.
TEST_F(Glue, KindIcons)
{
    EXPECT_EQ(KELD_GUI_COM_GET_KIND_ICON(0), nullptr);
    EXPECT_EQ(KELD_GUI_COM_GET_KIND_ICON(7), nullptr);
    for (uint32_t k = 1; k <= 6; k++) {
        const CP_CICON *icon = KELD_GUI_COM_GET_KIND_ICON(k);
        ASSERT_NE(icon, nullptr) << k;
        EXPECT_EQ(icon->width, 16);
        EXPECT_EQ(KELD_GUI_COM_GET_KIND_ICON(k), icon) << "kept";
    }
}

}  // namespace glue_test
