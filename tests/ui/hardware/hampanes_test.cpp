// The hardware engine's panes on the headless application: the device tree
// with its texts, the rebuild button held while a move exists, the
// scouting trace switch, the transactions tree, and a screenshot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/appl.h"
#include "controls/treeview.h"
#include "core/files.h"
#include "core/shell.h"
#include "core/strings.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/pane.h"
#include "gui/wind.h"
#include "hardware/hameng.h"
#include "hardware/hammove.h"
#include "hardware/hardware.h"
#include "platform/headless.h"
#include "support/appgui.h"
#include "support/support.h"
#include "ui/app/applmon.h"
#include "ui/hardware/hampanes.h"
#include "ui/hardware/uihardware.h"

namespace {

// Both tests run the hardware monitor against an engine graph built by hand, so the expected row
// texts are known exactly. The fixture brings up the application, registers and starts the engine,
// and only then fills the graph that the engine owns. A test selects a pane with show(), feeds the
// pane hook or the tree's callback directly and reads the rows back as strings. Engine, monitor
// and switches live in globals, so each test's setup and teardown must reset them.
constexpr uint32_t kHtml = 0x48544D4C;   // 'HTML', "HTML File"
constexpr uint32_t kEye = 0x4559453F;    // 'EYE?', "Human Viewable Video"

// Destination first, the reverse of STR_C2P. The target must have room for the length byte and the
// text.
void named(uint8_t *p, const char *s) { STR_C2P(s, p); }

struct HamPanes : ::testing::Test {
    std::string dir;
    CP_FSSPEC folder{};

    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        _KELD_APPL_RESET();
        dir = TEST_TEMP_DIR("hampanes");
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
        gKELDHAM_UI = {};
        KELDHAM_REGISTER();
        KELD_UI_HARDWARE_REGISTER();
        gKELD_APPL_FLAGS = KELD_MOD_HARDWARE;
        KELDHAM_INIT(&folder);
        ASSERT_NE(gKELDHAM_ENG, nullptr);
        site();
        KELDHAM_IDLE();   // the tree is redrawn on the engine's flag
    }
    void TearDown() override
    {
        // The engine ends first, while the registrations it was started with still stand; the
        // globals are cleared after it.
        KELDHAM_KILL();
        KELD_APPL_MONITOR_KILL();
        gKELDHAM_UI = {};
        gKELDHAM_PARTS = {};
        gKELD_APPL_HARDWARE = {};
        _KELD_APPL_RESET();
        TEST_FILED_MESSAGES();
        TEST_APP_GUI_DOWN();
    }
    // A deck at "Studio 2" with a transcoder, a router and a GPI port; a
    // device without components.
    static std::unique_ptr<KELDHAM_DEVCOMPONENT> component(KELDHAM_DEVICE *d, int16_t kind, const char *name)
    {
        auto c = std::make_unique<KELDHAM_DEVCOMPONENT>();
        // A plain back pointer. It stays good when the device is handed to the graph, because
        // moving a unique_ptr does not move the object.
        c->device = d;
        c->kind = kind;
        named(c->name, name);
        return c;
    }
    static void site()
    {
        KELDHAM_GRAPH &g = gKELDHAM_ENG->graph;
        auto d = std::make_unique<KELDHAM_DEVICE>();
        named(d->name, "Deck");
        named(d->locationName, "Studio 2");
        auto trc = component(d.get(), KELDHAM_KIND_TRANSCODER, "Transcoder");
        // Both tracks carry a source name, but just the one with a non-zero "from" is expected to
        // show it: 0 gives the bare flavours, 9 adds @ Input "In 1".
        for (uint32_t from : {0u, 9u}) {
            auto t = std::make_unique<KELDHAM_TRANSCODER_TRACK>();
            *t = {};
            t->component = trc.get();
            t->sourceFlavour = kHtml;
            t->destFlavour = kEye;
            t->from = from;
            named(t->fromName, "In 1");
            trc->tracks.push_back(std::move(t));
        }
        auto rtr = component(d.get(), KELDHAM_KIND_ROUTER, "Matrix");
        auto in = std::make_unique<KELDHAM_ROUTER_PORT>();
        *in = {};
        in->layer = 1;
        in->number = 4;
        named(in->connectorName, "Cam A");
        rtr->inputs.push_back(std::move(in));
        auto gpi = component(d.get(), KELDHAM_KIND_GPI, "Tally");
        // The index counts from zero and the text from one, so index 1 reads "Pin 2". Two uses
        // read as "2x HIGH", while the pin left without uses reads as LOW.
        KELDHAM_GPI_PIN low{}, high{};
        named(low.name, "Red");
        low.kind = KELDHAM_CONNECTOR_IN;
        named(high.name, "Green");
        high.index = 1;
        high.uses = 2;
        gpi->pins = {low, high};
        KELDHAM_MOUNTED_CONTAINER tape{};
        named(tape.name, "Tape 12");
        gpi->mounted.push_back(tape);
        // Taken before the moves below, which leave trc and rtr null; the components themselves
        // stay at the same address.
        KELDHAM_DEVCOMPONENT *t = trc.get(), *r = rtr.get();
        d->components.push_back(std::move(trc));
        d->components.push_back(std::move(rtr));
        d->components.push_back(std::move(gpi));
        g.devices.push_back(std::move(d));
        // Counts in graph.devices, which therefore holds 2, but has no row in the tree.
        auto empty = std::make_unique<KELDHAM_DEVICE>();
        named(empty->name, "Empty");
        g.devices.push_back(std::move(empty));
        // The transcoder goes first because the lock check takes nodes.front() and expects the
        // first track's row to change.
        _KELDHAM_CONFIG_ADD_DEVC_TO_NODES(t);
        _KELDHAM_CONFIG_ADD_DEVC_TO_NODES(r);
        gKELDHAM_ENG->treeRedraw = 1;
    }
    // The monitor shown on the pane; its window.
    static CPWIND *show(uint32_t id)
    {
        if (!gKELD_APPL_MONITOR_PANE) return nullptr;
        CP_PANE_SELECT(gKELD_APPL_MONITOR_PANE, int32_t(id), 1);
        CP_WIND_SHOW(gKELD_APPL_MONITOR);
        return CP_PANE_GET_SELECTED_WIND(gKELD_APPL_MONITOR_PANE);
    }
    // Every item's text, depth first, indented by level.
    static void texts(N_TV *t, N_TV_ITEM *first, int level, std::vector<std::string> *out)
    {
        // Closed items are walked too, since the open flag is not consulted. A track sits at level
        // 2 (device 0, component 1) and so gets two leading spaces.
        for (N_TV_ITEM *i = first; i; i = i->next) {
            out->push_back(std::string(size_t(level), ' ') + _KELDHAM_MONITOR_ITEM_TEXT(t, i->userWord));
            texts(t, i->child, level + 1, out);
        }
    }
    static std::vector<std::string> tree(N_TV *t)
    {
        std::vector<std::string> out;
        // A missing tree gives an empty list, so the caller's comparison fails instead of
        // crashing.
        if (t) texts(t, N_TV_GET_FIRST_ROOT_ITEM(t), 0, &out);
        return out;
    }
    static void send(CPWIND *w, int16_t msg, int16_t index)
    {
        _KELDHAM_MONITOR_DEVICE_PANE_HOOK(w, msg, 0, index, nullptr, 0, nullptr);
    }
    static void idle(CPWIND *w) { send(w, CP_WM_IDLE, 0); }
};

TEST_F(HamPanes, TheDeviceTreeShowsTheGraph)
{
    CPWIND *w = show(KELDHAM_PANE_DEVICES);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(_KELDHAM_MONITOR_DEVICE_TREE(), nullptr);
    const std::vector<std::string> want = {
        "Deck @ Studio 2",
        " Transcoder",
        "  From \"HTML File\" to \"Human Viewable Video\"",
        "  From \"HTML File\" to \"Human Viewable Video\" @ Input \"In 1\"",
        " Matrix",
        "  Input 1,4 @ Cam A",
        " Tally",
        "  Pin 1 @ Red [LOW]",
        "  Pin 2 @ Green [2x HIGH]",
        "  Mounted Container \"Tape 12\"",
    };
    EXPECT_EQ(tree(_KELDHAM_MONITOR_DEVICE_TREE()), want) << "a device without components is not shown";
    // A locked track says so.
    gKELDHAM_ENG->graph.nodes.front()->holderCount = 1;
    // Row 2 is the first track, after the deck and the transcoder. No redraw is needed between the
    // change and the reading, because the text is made from the item's userWord when asked for.
    EXPECT_EQ(tree(_KELDHAM_MONITOR_DEVICE_TREE())[2], "  [LOCKED] From \"HTML File\" to \"Human Viewable Video\"");
    gKELDHAM_ENG->graph.nodes.front()->holderCount = 0;
    N_TV_ITEM *deck = N_TV_GET_FIRST_ROOT_ITEM(_KELDHAM_MONITOR_DEVICE_TREE());
    // The flags are written straight into the items, so the row array must be built again before
    // drawing. This matters for the picture alone; the text checks ignore it.
    deck->open = 1;
    for (N_TV_ITEM *c = deck->child; c; c = c->next) c->open = 1;
    N_TV_BUILD_ARRAY(_KELDHAM_MONITOR_DEVICE_TREE());
    N_TV_DRAW(_KELDHAM_MONITOR_DEVICE_TREE());
    PLAT_HL_RUN_UNTIL_IDLE([] { _Mac_EventCycle(1); }, 50);
    const std::string png = dir + "/devices.png";
    ASSERT_EQ(PLAT_HL_SAVE_PNG(png.c_str()), 1);
    // A size check alone: it shows that a picture was written, not what is in it.
    EXPECT_GT(TEST_READ_FILE(png).size(), 1000u);

    // The trace switch sets and clears the engine's trace.
    CP_ELEMENT_SETVAL(w, KELDHAM_PANE_TRACE, 1);
    // The hook is called by hand, so the element's value has to be set before the message that
    // makes it read the switch.
    send(w, CP_WM_VALUE, KELDHAM_PANE_TRACE);
    EXPECT_NE(gKELDHAM_UI.trace, nullptr);
    CP_ELEMENT_SETVAL(w, KELDHAM_PANE_TRACE, 0);
    send(w, CP_WM_VALUE, KELDHAM_PANE_TRACE);
    EXPECT_EQ(gKELDHAM_UI.trace, nullptr);
}

// While a move exists the rebuild button is disabled and a hit does
// nothing; the move shows in the transactions tree.
TEST_F(HamPanes, RebuildWaitsForTheMovesAndTheMovesHaveTheirTree)
{
    CPWIND *w = show(KELDHAM_PANE_DEVICES);
    ASSERT_NE(w, nullptr);
    KELDHAM_MMOVE h{};
    named(h.name, "Evening news");
    const uint32_t id = _KELDHAM_MMOVE_ALLOCATE(&h, nullptr, nullptr);
    ASSERT_NE(id, 0u);
    // The button's state is checked after an idle, here and again once the moves are disposed of.
    idle(w);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, KELDHAM_PANE_REBUILD), 0);
    CP_WIND_HIT_ELEMENT(w, KELDHAM_PANE_REBUILD);
    EXPECT_EQ(gKELDHAM_ENG->graph.devices.size(), 2u) << "not rebuilt";

    CPWIND *moves = show(KELDHAM_PANE_TRANSACTIONS);
    ASSERT_NE(moves, nullptr);
    const std::vector<std::string> rows = tree(_KELDHAM_MONITOR_TRANSACTIONS_TREE());
    ASSERT_EQ(rows.size(), 1u);
    // Tests the start of the row; whatever follows the name is left open.
    EXPECT_EQ(rows[0].rfind("Evening news", 0), 0u) << rows[0];
    // Activating the row of a move past waiting for its user ends it.
    N_TV *t = _KELDHAM_MONITOR_TRANSACTIONS_TREE();
    N_TV_ITEM *row = N_TV_GET_FIRST_ROOT_ITEM(t);
    // Borrowed from the engine, so it must not be used after the moves are disposed of below.
    KELDHAM_TRANSACTION *m = _KELDHAM_MMOVE_FIND(id);
    for (uint32_t from : {uint32_t(KELDHAM_MOVE_WAIT_USER), uint32_t(KELDHAM_MOVE_MANUAL)}) {
        m->state = from;
        // Stands in for a double click by calling the tree's own callback. A move in WAIT_USER
        // keeps its state; one in MANUAL goes to KILL.
        t->proc(t, N_TV_C_DOUBLE, row, row->userWord, 0, 0, 0, t->data);
        EXPECT_EQ(m->state, from == KELDHAM_MOVE_MANUAL ? uint32_t(KELDHAM_MOVE_KILL) : from) << from;
    }

    _KELDHAM_MMOVE_DISPOSE_ALL();
    w = show(KELDHAM_PANE_DEVICES);   // a pane's window lives while it is selected
    ASSERT_NE(w, nullptr);
    idle(w);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, KELDHAM_PANE_REBUILD), 1);
    CP_WIND_HIT_ELEMENT(w, KELDHAM_PANE_REBUILD);
    // The count goes from 2 to 0, as the devices made by site() were never stored as resources.
    EXPECT_TRUE(gKELDHAM_ENG->graph.devices.empty()) << "rebuilt from the (empty) resource base";
}

}  // namespace
