// The control surfaces' window on the headless screen: the device tree's
// texts, binding by drops and double clicks with the kind rules and Option,
// the properties dialog, the panel devices' add, edit and remove, and the
// settings file exported and imported from the tree's context items.
// Modal dialogs are played by a core hook on the idle passes of their loop.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controls/fieldvalue.h"
#include "controls/filepicker.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "controls/treeview.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/files.h"
#include "core/shell.h"
#include "core/strings.h"
#include "devices/ioport.h"
#include "gui/dialog.h"
#include "gui/drag.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "platform/headless.h"
#include "platform/hid.h"
#include "routers/egr.h"
#include "routers/hifd.h"
#include "commui/hostsel.h"
#include "comm/pipe.h"
#include "comm/serial.h"
#include "support/pty.h"
#include "ui/routers/egrwin.h"
#include "support/appgui.h"
#include "support/hidpad.h"
#include "support/support.h"
#include "ui/routers/hifdwin.h"
#include "ui/routers/rtr_handlers.h"
#include "ui/routers/uirouters.h"

namespace {
std::vector<std::string> gWinFired;

void onWinNeed(void *control, void *, uint32_t code, uintptr_t, double value)
{
    gWinFired.push_back(STR_TEXT(static_cast<HIFD_CONTROL *>(control)->name) + ":" + std::to_string(code) + "=" +
                        std::to_string(int(value * 100)));
}

// The user's steps on the modal dialogs: each runs once, on the top dialog.
std::vector<std::function<void(CPWIND *)>> gWinSteps;
size_t gWinStep;
void playDialogs(uint32_t)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (!d || !(d->flags & CP_WIND_F_MODAL)) return;
    if (gWinStep < gWinSteps.size()) gWinSteps[gWinStep++](d);
    else if (++gWinStep > gWinSteps.size() + 50) CP_DLG_DONE(d, 0);   // never wait forever
}

// The port settings dialog as the user answers it: confirmed with the
// kind given, or cancelled.
int32_t gPortAnswer;
int16_t gPortKind;
int32_t gPortAsked;
int32_t portPrefs(IOPORT_SETUP *s)
{
    gPortAsked++;
    if (gPortAnswer) s->kind = gPortKind;
    return gPortAnswer;
}

struct HifdWin : ::testing::Test {
    std::string dir;
    uint32_t hook = 0;
    HIFD_DEVICE *desk = nullptr;
    HIFD_CONTROL *go = nullptr, *shift = nullptr, *knob = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        gWinFired.clear();
        gWinSteps.clear();
        gWinStep = 0;
        gPortAnswer = gPortAsked = 0;
        dir = TEST_TEMP_DIR("hifdwin");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        KELD_UI_ROUTERS_REGISTER();
        gIOPORT_HANDLERS.prefs = portPrefs;
        ASSERT_EQ(HIFD_INIT(HIFD_INIT_EXTERNALS), 1);
        ASSERT_NE(HIFD_WIN_WINDOW(), nullptr) << "opened by the layer's start";
        desk = HIFD_ADD_DEVICE(HIFD_D_RMC, TEST_PSTR("Desk"), TEST_PSTR("Sony"));
        CORE_PUT_BE16(desk->record, HIFD_D_RMC);
        go = HIFD_ADD_CONTROL(desk, HIFD_K_BUTTON, 0, TEST_PSTR("Go"), 1, 0, 1, 0);
        shift = HIFD_ADD_CONTROL(desk, HIFD_K_BUTTON, 0, TEST_PSTR("Shift"), 2, 0, 1, 0);
        knob = HIFD_ADD_CONTROL(desk, HIFD_K_AXIS, 0, TEST_PSTR("Knob"), 3, 0, 255, 127);
        HIFD_WIN_DEVICES_CHANGED();
        HIFD_ADD_NEEDS(TEST_PSTR("Deck"), TEST_PSTR("Play"), 7, HIFD_K_BUTTON, onWinNeed, 0);    // row 0
        HIFD_ADD_NEEDS(TEST_PSTR("Deck"), TEST_PSTR("Fader"), 8, HIFD_K_AXIS, onWinNeed, 0);     // row 1
    }
    void TearDown() override
    {
        if (hook) CP_CORE_HOOK_UNREGISTER(hook);
        HIFD_WIN_CLOSE();
        HIFD_KILL();
        PLAT_HID_RECORDED_CLEAR();
        PLAT_HID_SET_BACKEND(nullptr);
        TEST_ROUTERS_HANDLERS_CLEAR();
        gIOPORT_HANDLERS = {};
        gSHELL_OPTIONS = {};
        TEST_FILED_MESSAGES();
        TEST_APP_GUI_DOWN();
    }
    void play(std::vector<std::function<void(CPWIND *)>> steps)
    {
        gWinSteps = std::move(steps);
        gWinStep = 0;
        if (!hook) hook = CP_CORE_HOOK_REGISTER(playDialogs, 0, 1 | 2 | 0x10, nullptr);
    }
    static N_TV *tree() { return HIFD_WIN_TREE(); }
    static std::string text(const void *of, uint16_t column) { return HIFD_WIN_ROW_TEXT(HIFD_WIN_ITEM_OF(of), column); }
    // A control dropped on a cell, as the drag layer delivers it.
    static void drop(const HIFD_CONTROL *c, uint16_t row, uint16_t column)
    {
        uint32_t id = c->id;
        CPDD_FLAVOR f{};
        f.flavor = HIFD_FLAVOR_CONTROL;
        f.data = reinterpret_cast<uintptr_t>(&id);
        f.size = sizeof id;
        f.dropRow = row;
        f.dropColumn = column;
        f.count = 1;
        CPWIND *w = HIFD_WIN_WINDOW();
        w->hook(w, CP_WM_DROP, 1, HIFD_WIN_E_ACTIONS, nullptr, reinterpret_cast<uintptr_t>(&f), w->userData);
    }
    static const HIFD_LINK *linkOf(uint32_t row)
    {
        for (const HIFD_LINK &l : gHIFD->links)
            if (l.key == gHIFD->needs[row].key) return &l;
        return nullptr;
    }
    // A cell of the actions list, global.
    static CP_POINT cellPoint(uint16_t row, uint16_t column)
    {
        N_RV *rv = HIFD_WIN_ACTIONS();
        int32_t x = rv->rowsRect.left + 4;
        for (uint16_t c = 0; c < column; c++) x += rv->slots[c].width;
        const CP_POINT l{int16_t(rv->rowsRect.top + row * rv->rowHeight + 4), int16_t(x)};
        CP_POINT g{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(HIFD_WIN_WINDOW()->view, &l, &g);
        return g;
    }
    // Two clicks on a cell of the actions list, with the modifiers given.
    static void doubleClick(uint16_t row, uint16_t column, uint16_t mods)
    {
        const CP_POINT g = cellPoint(row, column);
        PLAT_HL_TICKS(60);
        PLAT_HL_CLICK(g.v, g.h, 1, mods);
        PLAT_HL_TICKS(2);
        PLAT_HL_CLICK(g.v, g.h, 1, mods);
        PLAT_HL_RUN_UNTIL_IDLE([] { _Mac_EventCycle(1); }, 100);
    }
    static void select(const HIFD_CONTROL *c)
    {
        uint8_t open = 1;
        N_TV_SET_ITEM_PROPERTY(tree(), HIFD_WIN_ITEM_OF(c->device), N_TV_IP_OPEN, &open, 1);
        ASSERT_EQ(N_TV_SET_SELECTED(tree(), HIFD_WIN_ITEM_OF(c)), 1u);
    }
    static int32_t treeCall(int32_t code, N_TV_ITEM *item, uint16_t index = 0)
    {
        return _HIFD_WIN_TREE_PROC(tree(), code, item, item ? item->userWord : 0, 0, 0,
                                   reinterpret_cast<uintptr_t>(&index), 0);
    }
};

// The groups, each device under its group with its make, the controls'
// columns; a centred axis at rest; a stopped device leaves the tree.
TEST_F(HifdWin, TreeShowsDevicesWithTheirControlsAndSettings)
{
    HIFD_CONTROL_PROPERTIES p{};
    p.control = knob->id;
    p.flags = HIFD_PF_CENTRED | HIFD_PF_REVERSE;
    gHIFD->props = {p};
    HIFD_MATCH_NEEDS();
    _HIFD_IDLE();
    N_TV_ITEM *usb = N_TV_GET_FIRST_ROOT_ITEM(tree());
    ASSERT_NE(usb, nullptr);
    EXPECT_EQ(HIFD_WIN_ROW_TEXT(usb, 0), "USB Devices");
    ASSERT_NE(usb->next, nullptr);
    EXPECT_EQ(HIFD_WIN_ROW_TEXT(usb->next, 0), "External Devices");
    EXPECT_EQ(usb->next->child, HIFD_WIN_ITEM_OF(desk));
    EXPECT_EQ(HIFD_WIN_ITEM_OF(desk)->kind, HIFD_TV_RMC);
    EXPECT_EQ(text(desk, 0), "Desk by Sony");
    struct Case {
        const HIFD_CONTROL *c;
        const char *value, *settings, *raw;
    };
    const Case cases[] = {
        {go, "Released", "[RANGE = On - Off]", "0"},
        {knob, "0.00", "[CENTERED] [CENTER] [REVERSE] [RANGE = 0 <-> +255 C=127]", "127"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(STR_TEXT(c.c->name));
        EXPECT_EQ(text(c.c, 0), STR_TEXT(c.c->name));
        EXPECT_EQ(text(c.c, 1), c.value);
        EXPECT_EQ(text(c.c, 2), c.settings);
        EXPECT_EQ(text(c.c, 3), c.raw);
    }
    HIFD_SET_READING(go, 1);
    HIFD_SET_READING(knob, 255);
    _HIFD_IDLE();
    EXPECT_EQ(text(go, 1), "Pushed");
    EXPECT_EQ(text(knob, 1), "-100.00") << "reversed, times 100";
    EXPECT_EQ(text(knob, 2), "[CENTER] [REVERSE] [RANGE = 0 <-> +255 C=127]");
    HIFD_STOP_DEVICE(desk);
    EXPECT_EQ(HIFD_WIN_ITEM_OF(desk), nullptr);
    EXPECT_EQ(N_TV_GET_FIRST_ROOT_ITEM(tree())->next->child, nullptr);
}

// The main control takes the action's kind, the modifiers only buttons; a
// modifier alone makes a link that fires nothing until a main control is
// bound.
TEST_F(HifdWin, DropsFollowTheKindRules)
{
    drop(knob, 0, HIFD_COL_MAIN);
    EXPECT_EQ(linkOf(0), nullptr) << "an axis on a button action's main control";
    EXPECT_EQ(gHIFD->savePending, 0);
    drop(knob, 1, HIFD_COL_MOD1);
    EXPECT_EQ(linkOf(1), nullptr) << "an axis as a modifier";
    drop(go, 0, HIFD_COL_MOD1 + 1);
    const HIFD_LINK *l = linkOf(0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->control, 0u);
    EXPECT_EQ(l->modifiers[0], 0u);
    EXPECT_EQ(l->modifiers[1], go->id);
    EXPECT_EQ(gHIFD->savePending, 1);
    EXPECT_EQ(HIFD_WIN_ACTION_TEXT(0, HIFD_COL_ACTION), "Deck - Play");
    EXPECT_EQ(HIFD_WIN_ACTION_TEXT(0, HIFD_COL_MAIN), "-");
    EXPECT_EQ(HIFD_WIN_ACTION_TEXT(0, HIFD_COL_MOD1 + 1), "Desk.Go");
    HIFD_SET_READING(go, 1);
    _HIFD_IDLE();
    EXPECT_TRUE(gWinFired.empty());
    drop(knob, 1, HIFD_COL_MAIN);
    drop(shift, 0, HIFD_COL_MAIN);
    ASSERT_EQ(gHIFD->links.size(), 2u);
    HIFD_SET_READING(shift, 1);
    HIFD_SET_READING(knob, 255);
    _HIFD_IDLE();
    EXPECT_EQ(gWinFired, (std::vector<std::string>{"Shift:7=100", "Knob:8=100"})) << "Go holds the modifier";
}

// A control dragged from the tree and released over a cell of the actions
// list binds it there, through the drag layer's own tracking and drop.
TEST_F(HifdWin, ControlDraggedFromTheTreeBindsTheCellItIsDroppedOn)
{
    gMACOS->dragPresent = 1;   // the drag layer's procedures in, the window's accept table after them
    HIFD_WIN_CLOSE();
    _CP_DRAG_INIT();
    ASSERT_NE(HIFD_WIN_OPEN(), nullptr);
    select(shift);
    const CP_POINT to = cellPoint(0, HIFD_COL_MOD1);
    N_TV *t = tree();
    const CP_RECT rows = t->rv.rowsRect;
    const CP_POINT from{int16_t(rows.top + HIFD_WIN_ITEM_OF(shift)->row * t->rv.rowHeight + 4), int16_t(rows.left + 60)};
    CP_VIEW_LOCAL_TO_GLOBAL_POINT(t->window->view, &from, &ap.mouse);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, int16_t((ap.mouse.v + to.v) / 2), int16_t((ap.mouse.h + to.h) / 2), 1, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, to.v, to.h, 1, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, to.v, to.h, 1, 0);
    treeCall(N_TV_C_DRAG, HIFD_WIN_ITEM_OF(shift));
    for (int i = 0; i < 20 && !linkOf(0); i++) _CP_ASYNC_TASKS();   // the drop is delivered after the drag
    ASSERT_NE(linkOf(0), nullptr);
    EXPECT_EQ(linkOf(0)->modifiers[0], shift->id);
    EXPECT_EQ(linkOf(0)->control, 0u);
}

// A double click binds the control selected in the tree; with Option it
// clears the clicked cell, and clearing the last bound cell removes the link.
TEST_F(HifdWin, OptionDoubleClickClearsCellsAndTheLastRemovesTheLink)
{
    select(go);
    doubleClick(0, HIFD_COL_MAIN, 0);
    ASSERT_NE(linkOf(0), nullptr);
    EXPECT_EQ(linkOf(0)->control, go->id);
    select(shift);
    doubleClick(0, HIFD_COL_MOD1, 0);
    EXPECT_EQ(linkOf(0)->modifiers[0], shift->id);
    doubleClick(0, HIFD_COL_MAIN, 0x800);
    ASSERT_NE(linkOf(0), nullptr);
    EXPECT_EQ(linkOf(0)->control, 0u);
    EXPECT_EQ(HIFD_WIN_ACTION_TEXT(0, HIFD_COL_MAIN), "-");
    doubleClick(0, HIFD_COL_MOD1, 0x800);
    EXPECT_EQ(linkOf(0), nullptr);
    EXPECT_TRUE(gHIFD->links.empty());
}

// OK writes the fields and the five flags back, other flags stay; cancel
// changes nothing.
TEST_F(HifdWin, PropertiesDialogWritesBackFieldsAndFlags)
{
    HIFD_CONTROL_PROPERTIES p{};
    p.control = knob->id;
    p.flags = HIFD_PF_PRESET | HIFD_PF_REVERSE;
    gHIFD->props = {p};
    const auto setField = [](CPWIND *d, int16_t index, double v) {
        N_TN_SETVAL(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(d->elements, uint32_t(index))), v);
    };
    std::string shown;
    play({[&](CPWIND *d) {
        shown = STR_TEXT(CP_ELEMENT_FIND_BY_INDEX(d->elements, 3)->title);
        EXPECT_EQ(CP_ELEMENT_GETVAL(d, HIFD_PROPS_E_REVERSE), 1);
        setField(d, HIFD_PROPS_E_MIN, -100);
        setField(d, HIFD_PROPS_E_DEAD, 10);
        CP_ELEMENT_SETVAL(d, HIFD_PROPS_E_CENTRED, 1);
        CP_ELEMENT_SETVAL(d, HIFD_PROPS_E_REVERSE, 0);
        CP_ELEMENT_SETVAL(d, HIFD_PROPS_E_JOG, 1);
        CP_WIND_HIT_ELEMENT(d, HIFD_PROPS_E_OK);
    }});
    ASSERT_EQ(HIFD_WIN_EDIT_PROPERTIES(knob), 1);
    EXPECT_EQ(shown, "Control Properties:");
    ASSERT_EQ(gHIFD->props.size(), 1u);
    EXPECT_EQ(gHIFD->props[0].realMin, -100);
    EXPECT_EQ(gHIFD->props[0].deadZone, 10);
    EXPECT_EQ(gHIFD->props[0].flags, HIFD_PF_PRESET | HIFD_PF_CENTRED | HIFD_PF_JOG);
    EXPECT_EQ(knob->props.flags, gHIFD->props[0].flags) << "matched again";
    EXPECT_EQ(gHIFD->savePending, 1);

    play({[](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, HIFD_PROPS_E_CANCEL); }});
    EXPECT_EQ(HIFD_WIN_EDIT_PROPERTIES(go), 0);
    EXPECT_EQ(gHIFD->props.size(), 1u) << "nothing made for the button";
}

// "Select Device Type" adds an I/O port from its dialog; opening it and
// cancelling leaves it running as it was, confirming makes it again from
// the new settings; removing asks first.
TEST_F(HifdWin, PanelDevicesAreAddedEditedAndRemoved)
{
    gPortAnswer = 1;
    gPortKind = IOPORT_K_NONE;
    play({[](CPWIND *d) {
        auto *r = static_cast<CP_STDDLG_LIST_REC *>(d->userData);
        EXPECT_EQ(r->count, 4u);
        N_RV_SELECT_ITEM(&r->rv, HIFD_ADD_PORT);
        PLAT_HL_KEY(13, 0x24, 0);
    }});
    treeCall(N_TV_C_ADD, nullptr);
    HIFD_DEVICE *port = gHIFD->devices.back().get();
    ASSERT_EQ(port->kind, HIFD_D_GPIO);
    EXPECT_EQ(port->controls.size(), 4u);
    EXPECT_EQ(text(port, 0), "Digital I/O by Advantech");
    IOPORT *running = port->port;
    ASSERT_NE(running, nullptr);

    gPortAnswer = 0;
    gPortAsked = 0;
    treeCall(N_TV_C_DOUBLE, HIFD_WIN_ITEM_OF(port));
    EXPECT_EQ(gPortAsked, 1);
    ASSERT_EQ(gHIFD->devices.back().get(), port);
    EXPECT_EQ(port->port, running) << "cancelled: the same port runs on";
    EXPECT_EQ(port->controls.size(), 4u);

    gPortAnswer = 1;
    gPortKind = IOPORT_K_LINES;
    treeCall(N_TV_C_DOUBLE, HIFD_WIN_ITEM_OF(port));
    port = gHIFD->devices.back().get();
    EXPECT_EQ(port->controls.size(), 2u) << "made again as a two-line port";
    ASSERT_NE(HIFD_WIN_ITEM_OF(port), nullptr);

    const size_t before = gHIFD->devices.size();
    play({[](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, 3); }});   // no
    treeCall(N_TV_C_REMOVE, HIFD_WIN_ITEM_OF(port));
    EXPECT_EQ(gHIFD->devices.size(), before);
    play({[](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, 1); }});   // yes
    treeCall(N_TV_C_REMOVE, HIFD_WIN_ITEM_OF(port));
    EXPECT_EQ(gHIFD->devices.size(), before - 1);
}

// "Select Device Type" adds a console on a serial line: the console's
// status window opens, its Pan and Tilt, bound to a player's jog and
// shuttle actions, follow the joystick, and the window's go home goes out.
TEST_F(HifdWin, ConsoleAddedFromTheWindowDrivesBoundActions)
{
    TEST_PTY_PORTS ports;
    ports.begin(TEST_TEMP_DIR("hifdwin-console"));
    TEST_PTY_LINE &far = ports.port("ttyE0");
    ASSERT_TRUE(C_INIT());
    static CLS_ADR serial;
    serial = TEST_PTY_PORTS::serialTo("ttyE0");
    play({[](CPWIND *d) {
              auto *r = static_cast<CP_STDDLG_LIST_REC *>(d->userData);
              N_RV_SELECT_ITEM(&r->rv, HIFD_ADD_CONSOLE);
              PLAT_HL_KEY(13, 0x24, 0);
          },
          [](CPWIND *) {},
          [](CPWIND *d) {
              CPELEMENT *host = _CP_ELEMENT_GET(d, 4);
              auto *outer = host ? static_cast<CPPANE *>(host->hookData) : nullptr;
              ASSERT_TRUE(outer && outer->count);
              static_cast<CLS_GUI_ADDRESS_PANE *>(outer->panes[0].userData)->work = serial;
              CP_WIND_HIT_ELEMENT(d, 1);
          }});
    treeCall(N_TV_C_ADD, nullptr);
    HIFD_DEVICE *console = gHIFD->devices.back().get();
    ASSERT_EQ(console->kind, HIFD_D_CONSOLE);
    ASSERT_NE(console->panel, nullptr);
    EXPECT_EQ(text(console, 0), "Digital Console @ ttyE0 (Serial) by Egripment");
    auto *drv = static_cast<EGR_HEAD_DRVR *>(console->panel);
    EXPECT_EQ(drv->address, 1);
    EXPECT_EQ(drv->options, EGR_OPT_CONSOLE);
    auto *status = static_cast<CPWIND *>(drv->window);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->classID, EGR_WIN_CLASS);
    uint8_t title[256] = {};
    CP_WIND_GET_PROPERTY(status, CP_WIND_P_TITLE, title);
    EXPECT_EQ(STR_TEXT(title), "Egripment Head Status");

    HIFD_ADD_NEEDS(TEST_PSTR("Player"), TEST_PSTR("Jog"), 10, HIFD_K_AXIS, onWinNeed, 0);
    HIFD_ADD_NEEDS(TEST_PSTR("Player"), TEST_PSTR("Shuttle"), 11, HIFD_K_AXIS, onWinNeed, 0);
    gHIFD->links.push_back({HIFD_NEED_KEY(TEST_PSTR("Player - Jog"), 10), console->controls[0]->id, {}, 0});
    gHIFD->links.push_back({HIFD_NEED_KEY(TEST_PSTR("Player - Shuttle"), 11), console->controls[1]->id, {}, 0});
    const auto idle = [] { _HIFD_IDLE(); };
    // The console's side: each frame the driver sends, answered.
    const auto exchange = [&](const std::string &want, const std::string &reply) {
        std::string got;
        TEST_PTY_PUMP([&] { return (got += far.readNow()).size() >= want.size(); }, idle, 5);
        EXPECT_EQ(got, want);
        TEST_PTY_PUMP([&] { return !drv->writing; }, idle, 5);
        const uint32_t ended = drv->ended;
        far.deliver(reply);
        EXPECT_TRUE(TEST_PTY_PUMP([&] { return drv->ended != ended; }, idle, 5));
    };
    exchange(std::string("\x02\x05\x01\x0F\x11\x21\x03", 7), "\x04");
    exchange(std::string("\x02\x05\x01\x0F\x20\x30\x03", 7),
             std::string("\x02\x0A\x01\x0F\x20\xFF\x33\x80\x80\x00\x62\x03", 12));
    _HIFD_IDLE();
    EXPECT_EQ(gWinFired, (std::vector<std::string>{"Pan:10=100", "Tilt:11=20"}));
    _EGR_WIN_HOOK(status, CP_WM_CTXCHOSEN, EGR_WIN_CTX_HOME, 0, nullptr, 0, nullptr);
    exchange(std::string("\x02\x05\x01\x0F\x20\x30\x03", 7), "\x04");   // the poll already on its way
    std::string got;
    TEST_PTY_PUMP([&] { return (got += far.readNow()).size() >= 11; }, idle, 5);
    EXPECT_EQ(got, std::string("\x02\x09\x01\x0F\x35\x00\x80\x00\x00\xC5\x03", 11)) << "go home";
    HIFD_KILL();
    ports.end();
}

// The context items export the bindings to the home folder and import
// them back; the import stops the panel device until the next start, its
// links stay; a file that is not one shows the alert.
TEST_F(HifdWin, ContextItemsExportAndImportTheSettings)
{
    ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &ap.homeDir, 1), 0);
    _CP_FP_FORGET_LAST_FOLDER();
    const uint32_t goId = go->id, shiftId = shift->id;
    gHIFD->links = {{gHIFD->needs[0].key, goId, {shiftId, 0, 0}, 0}};
    EXPECT_EQ(HIFD_WIN_ACTION_TEXT(0, HIFD_COL_MAIN), "Desk.Go");
    const auto clickOk = [](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, 1); };
    play({clickOk});
    treeCall(N_TV_C_CUSTOM, nullptr, HIFD_CTX_EXPORT);
    const std::string file = dir + "/HIFD Export.hifd";
    ASSERT_FALSE(TEST_READ_FILE(file).empty());
    gHIFD->links.clear();
    const auto chooseFile = [](const char *name) {
        return [name](CPWIND *d) {
            auto *fp = static_cast<CP_FP_REC *>(d->userData);
            for (uint16_t i = 0; i < fp->count; i++)
                if (STR_TEXT(fp->entries[i].name) == name) N_RV_SELECT_ITEM(&fp->rv, i);
            CP_WIND_HIT_ELEMENT(d, 1);
        };
    };
    play({chooseFile("HIFD Export.hifd")});
    treeCall(N_TV_C_CUSTOM, nullptr, HIFD_CTX_IMPORT);
    ASSERT_EQ(gHIFD->links.size(), 1u);
    EXPECT_EQ(gHIFD->links[0].control, goId);
    EXPECT_EQ(gHIFD->links[0].modifiers[0], shiftId);
    EXPECT_TRUE(desk->stopped);
    EXPECT_EQ(HIFD_WIN_ITEM_OF(desk), nullptr) << "gone from the tree until the next start";
    EXPECT_EQ(HIFD_WIN_ACTION_TEXT(0, HIFD_COL_MAIN), "-");

    TEST_WRITE_FILE(dir + "/junk.hifd", std::vector<uint8_t>(20, 'x'));
    std::string alert;
    play({chooseFile("junk.hifd"), [&](CPWIND *d) {
              auto *r = static_cast<CP_STDDLG_ALERT_REC *>(d->userData);
              alert = STR_TEXT(r->message);
              CP_WIND_HIT_ELEMENT(d, 1);
          }});
    treeCall(N_TV_C_CUSTOM, nullptr, HIFD_CTX_IMPORT);
    EXPECT_EQ(alert, HIFD_TEXT_NOT_HIFD);
    EXPECT_EQ(gHIFD->links.size(), 1u);

    treeCall(N_TV_C_CUSTOM, nullptr, HIFD_CTX_CLOSE);
    EXPECT_EQ(HIFD_WIN_WINDOW(), nullptr);
}

// The window keeps 120 by 300 pixels at least; the tree takes the upper
// half, the actions list the rest.
TEST_F(HifdWin, ResizeKeepsTheMinimumAndSplitsTheWindow)
{
    CPWIND *w = HIFD_WIN_WINDOW();
    ASSERT_NE(w->cleanup, nullptr);
    uint16_t width = 50, height = 40;
    w->cleanup(w, &width, &height);
    EXPECT_EQ(width, HIFD_WIN_MIN_WIDTH);
    EXPECT_EQ(height, HIFD_WIN_MIN_HEIGHT);
    width = 800, height = 700;
    w->cleanup(w, &width, &height);
    CP_RECT tree{}, rows{};
    ASSERT_TRUE(CP_ELEMENT_GETPOS(w, HIFD_WIN_E_TREE, &tree));
    ASSERT_TRUE(CP_ELEMENT_GETPOS(w, HIFD_WIN_E_ACTIONS, &rows));
    EXPECT_LE(tree.bottom, 350);
    EXPECT_GE(rows.top, 350);
    EXPECT_GT(rows.bottom, 600);
    EXPECT_GT(tree.right, 700);
}

// A USB jog controller found at start: listed under "USB Devices", its
// button dropped on a player action fires it; the binding exported and
// imported back from the context items fires again.
TEST_F(HifdWin, UsbControllerBoundExportedAndImported)
{
    HIFD_WIN_CLOSE();
    HIFD_KILL();
    PLAT_HID_RECORDED_CLEAR();
    PLAT_HID_SET_BACKEND(&gPLAT_HID_RECORDED);
    PLAT_HID_RECORDED_ADD("jog0", "Jog Shuttle", kTestGamepadDescriptor);
    ASSERT_EQ(HIFD_INIT(HIFD_INIT_USB | HIFD_INIT_EXTERNALS), 1);
    HIFD_ADD_NEEDS(TEST_PSTR("Player 1"), TEST_PSTR("Play"), 3, HIFD_K_BUTTON, onWinNeed, 0);
    HIFD_DEVICE *jog = gHIFD->devices[0].get();
    ASSERT_EQ(jog->kind, HIFD_D_USB);
    N_TV_ITEM *usb = N_TV_GET_FIRST_ROOT_ITEM(tree());
    ASSERT_NE(usb, nullptr);
    EXPECT_EQ(usb->child, HIFD_WIN_ITEM_OF(jog));
    EXPECT_EQ(text(jog, 0), "Jog Shuttle");
    EXPECT_EQ(text(jog->controls[0].get(), 0), "Button 1");
    drop(jog->controls[0].get(), 0, HIFD_COL_MAIN);
    const auto press = [] {   // down and up, a poll each
        PLAT_HID_RECORDED_REPORT("jog0", TEST_GAMEPAD_REPORT(1, 127, 127));
        _HIFD_IDLE();
        PLAT_HID_RECORDED_REPORT("jog0", TEST_GAMEPAD_REPORT(0, 127, 127));
        _HIFD_IDLE();
    };
    press();
    EXPECT_EQ(gWinFired, (std::vector<std::string>{"Button 1:3=100", "Button 1:3=0"}));
    gWinFired.clear();

    ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &ap.homeDir, 1), 0);
    _CP_FP_FORGET_LAST_FOLDER();
    play({[](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, 1); }});
    treeCall(N_TV_C_CUSTOM, nullptr, HIFD_CTX_EXPORT);
    gHIFD->links.clear();
    press();
    EXPECT_TRUE(gWinFired.empty());
    play({[](CPWIND *d) {
        auto *fp = static_cast<CP_FP_REC *>(d->userData);
        for (uint16_t i = 0; i < fp->count; i++)
            if (STR_TEXT(fp->entries[i].name) == "HIFD Export.hifd") N_RV_SELECT_ITEM(&fp->rv, i);
        CP_WIND_HIT_ELEMENT(d, 1);
    }});
    treeCall(N_TV_C_CUSTOM, nullptr, HIFD_CTX_IMPORT);
    EXPECT_EQ(HIFD_WIN_ACTION_TEXT(0, HIFD_COL_MAIN), "Jog Shuttle.Button 1");
    press();
    EXPECT_EQ(gWinFired, (std::vector<std::string>{"Button 1:3=100", "Button 1:3=0"}));
}

}  // namespace
