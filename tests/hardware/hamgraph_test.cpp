// The hardware engine on a local resource base: the graph it builds from
// seeded devices, its purge of a client's components, and its requests
// and events as this process's bus hands them over.
#include <algorithm>
#include <cstring>

#include "app/imc.h"
#include "app/rembase.h"
#include "core/byteorder.h"
#include "core/prefs.h"
#include "hardware/hameng.h"
#include "hardware/hardware.h"
#include "ham_fixture.h"
#include "ham_site.h"

namespace {

using ham_test::Answer;
using ham_test::keep;


// Fixture for the graph tests. A test seeds rows through device(), component(), connector() or
// insert(), drains, and then calls engine(), which builds the graph from what the base holds at
// that moment. The tests share the process-wide gKELDHAM_ENG, gKELDHAM_PARTS and gKELDHAM_UI, so
// SetUp and TearDown empty the tables around each test.
struct HamGraph : RemBase {
    void SetUp() override
    {
        RemBase::SetUp();
        start();
        gKELDHAM_PARTS = {};
    }
    void TearDown() override
    {
        // The engine goes first, while the parts and UI tables still hold their functions, since
        // ending it calls back into them (the panes test counts on that). A test may already have
        // killed its engine, so this can be a second call.
        KELDHAM_KILL();
        gKELDHAM_PARTS = {};
        gKELDHAM_UI = {};
        _KELDACM_IMC_RESET();
        RemBase::TearDown();
    }
    // Starts the engine with the resource base in this process, so nodes can be read as soon as it
    // returns. The flags have to be set before KELDHAM_INIT: without KELD_MOD_RESOURCE the build
    // stays pending instead.
    void engine()
    {
        KELDHAM_REGISTER();
        gKELD_APPL_FLAGS = KELD_MOD_HARDWARE | KELD_MOD_RESOURCE;   // the resource base is here
        KELDHAM_INIT(&modules);
        ASSERT_NE(gKELDHAM_ENG, nullptr);
        ASSERT_NE(gKELDHAM_ENG->base, nullptr);
    }
    static uint32_t device(const char *name, uint32_t location = 0)
    {
        return insert("DEVE", {{"LOCA", location}}, name);
    }
    // Stores a component row. A nonzero clientId goes into DESC and marks the component as a
    // client's, which the engine leaves out when it loads the base. The setup may not be longer
    // than KELDHAM_SETUP_DATA_SIZE, as the copy does not check.
    static uint32_t component(uint32_t device, const char *name, int16_t kind, const std::vector<uint8_t> &setup = {},
                              uint32_t clientId = 0)
    {
        // Zero-filled at full size, so a test gives just the leading bytes it cares about and the
        // rest reads as 0.
        std::vector<uint8_t> data(KELDHAM_SETUP_DATA_SIZE);
        std::copy(setup.begin(), setup.end(), data.begin());
        return insert("DEVI", {{"DEVE", device}, {"KIND", uint32_t(kind)}, {"DESC", clientId}}, name, 0,
                      {"DATA", data.data(), uint32_t(data.size())});
    }
    static uint32_t connector(uint32_t device, const char *name, int16_t kind)
    {
        return insert("DEVP", {{"DEVE", device}, {"KIND", uint32_t(kind)}}, name);
    }
    // The nodes as text: component name, then o<number>/<layer>, i<..>, t<source track>.
    static std::vector<std::string> nodes()
    {
        std::vector<std::string> out;
        for (auto &n : gKELDHAM_ENG->graph.nodes) {
            std::string s = text(n->component->name);
            if (n->output) s += " o" + std::to_string(n->output->number) + "/" + std::to_string(n->output->layer);
            if (n->input) s += " i" + std::to_string(n->input->number) + "/" + std::to_string(n->input->layer);
            if (n->track) s += " t" + std::to_string(n->track->sourceTrack) + "/" + std::to_string(n->track->sourceFlavour);
            out.push_back(s);
        }
        return out;
    }
    // The first component of that name in device order, or null. The graph owns the result: it
    // dangles once the component is disposed or the engine is killed.
    static KELDHAM_DEVCOMPONENT *find(const char *name)
    {
        for (auto &d : gKELDHAM_ENG->graph.devices)
            for (auto &c : d->components)
                if (text(c->name) == name) return c.get();
        return nullptr;
    }
};

// A setup block with big-endian words from byte offset `at`, zeros before it. With at = 8 and two
// values it is 16 bytes long, the values at 8 and 12.
std::vector<uint8_t> be32At(uint32_t at, const std::vector<uint32_t> &values)
{
    std::vector<uint8_t> b(at + 4 * values.size());
    for (size_t i = 0; i < values.size(); i++) CORE_PUT_BE32(b.data() + at + 4 * i, values[i]);
    return b;
}

// Both devices have location 0, so the name decides and Deck's nodes precede Router's. Within Deck
// the tracks sort by track, then flavour; within Router the outputs precede the inputs. The rows
// are inserted in another order so that a build in insertion order would fail.
TEST_F(HamGraph, ASeededSiteGivesItsNodesInScoutingOrder)
{
    const uint32_t router = device("Router");
    const uint32_t in1 = connector(router, "In 1", KELDHAM_CONNECTOR_IN);
    const uint32_t out1 = connector(router, "Out 1", KELDHAM_CONNECTOR_OUT);
    const uint32_t out2 = connector(router, "Out 2", KELDHAM_CONNECTOR_OUT);
    // Kind 5 counts as neither input nor output, so the ROUT row that names this connector yields
    // no node.
    const uint32_t odd = connector(router, "Tally", 5);
    const uint32_t matrix = component(router, "Matrix", KELDHAM_KIND_ROUTER);
    // Two layers; inserted out of order.
    insert("ROUT", {{"DEVI", matrix}, {"DEVP", out2}, {"OFFS", 2}, {"DATA", 2}});
    // DATA becomes the port's number and OFFS its layer: the row with OFFS 2 and DATA 2 above
    // reads back as "o2/2".
    insert("ROUT", {{"DEVI", matrix}, {"DEVP", in1}, {"OFFS", 1}, {"DATA", 1}});
    insert("ROUT", {{"DEVI", matrix}, {"DEVP", out1}, {"OFFS", 1}, {"DATA", 1}});
    insert("ROUT", {{"DEVI", matrix}, {"DEVP", out2}, {"OFFS", 1}, {"DATA", 2}});
    insert("ROUT", {{"DEVI", matrix}, {"DEVP", odd}, {"OFFS", 1}, {"DATA", 3}});   // dropped
    const uint32_t vtr = device("Deck");
    std::vector<uint8_t> player = be32At(KELDHAM_TRC_PLAYER, {77});
    // The mode is the 16-bit word at the start of the setup; the player id 77 sits further on, at
    // KELDHAM_TRC_PLAYER.
    CORE_PUT_BE16(player.data(), uint16_t(KELDHAM_TRC_MODE_PLAYER));
    const uint32_t trc = component(vtr, "Transcoder", KELDHAM_KIND_TRANSCODER, player);
    const uint32_t vin = connector(vtr, "Video In", KELDHAM_CONNECTOR_IN);
    // Inserted first but sorted last (2/1 after 1/3 and 1/9), which is why tracks.back() below is
    // the track whose FROM names "Video In".
    insert("DEVT", {{"DEVI", trc}, {"TRCK", 2}, {"FLAV", 1}, {"FROM", vin}});
    insert("DEVT", {{"DEVI", trc}, {"TRCK", 1}, {"FLAV", 9}});
    insert("DEVT", {{"DEVI", trc}, {"TRCK", 1}, {"FLAV", 3}});
    const uint32_t tuner = component(vtr, "Tuner", KELDHAM_KIND_TUNER);
    insert("TUNR", {{"DEVI", tuner}}, "B channel");
    insert("TUNR", {{"DEVI", tuner}}, "A channel");
    const uint32_t pin = connector(vtr, "Pin A", 1);
    const uint32_t foreign = connector(router, "Elsewhere", 1);
    // The first word is the count, 4, and the connector ids follow: 0 is unwired, `foreign`
    // belongs to Router and 999999 does not exist. The pin that remains keeps its zero-based place
    // in this list, so its index is 1 and not 0.
    component(vtr, "GPI", KELDHAM_KIND_GPI, be32At(KELDHAM_GPI_PINS, {4, 0, pin, foreign, 999999}));
    std::vector<uint8_t> lib(KELDHAM_LIB_SET_UP + 1);
    CORE_PUT_BE16(lib.data(), uint16_t(KELDHAM_LIB_CART));
    lib[KELDHAM_LIB_SET_UP] = 1;
    component(vtr, "Library", KELDHAM_KIND_LIBRARY, lib);
    component(vtr, "Registered", KELDHAM_KIND_TRANSCODER, {}, 42);   // a client's: not from the base
    drain();
    engine();

    EXPECT_EQ(nodes(), (std::vector<std::string>{"Transcoder t1/3", "Transcoder t1/9", "Transcoder t2/1",
                                                 "Matrix o1/1", "Matrix o2/1", "Matrix o2/2", "Matrix i1/1"}));
    EXPECT_EQ(find("Registered"), nullptr);
    KELDHAM_DEVCOMPONENT *t = find("Transcoder");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->playerId, 77u);
    EXPECT_EQ(text(t->tracks.back()->fromName), "Video In");
    KELDHAM_DEVCOMPONENT *g = find("GPI");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->pins.size(), 1u) << "unwired, another device's and missing connectors are dropped";
    EXPECT_EQ(g->pins[0].index, 1);
    EXPECT_EQ(text(g->pins[0].name), "Pin A");
    EXPECT_NE(g->driver, nullptr) << "its I/O port, for the 'In Use' pins";
    ASSERT_EQ(find("Tuner")->channels.size(), 2u);
    EXPECT_EQ(text(find("Tuner")->channels[0].name), "A channel");
    // The row was stored with 1 here, so a 0 shows that the engine clears the byte as it loads the
    // component.
    EXPECT_EQ(find("Library")->setup[KELDHAM_LIB_SET_UP], 0);
    std::vector<std::string> devices;   // beside the resource base's own network device
    for (auto &dv : gKELDHAM_ENG->graph.devices)
        if (text(dv->name) == "Deck" || text(dv->name) == "Router") devices.push_back(text(dv->name));
    EXPECT_EQ(devices, (std::vector<std::string>{"Deck", "Router"})) << "by location, then name";
}

// Every TRIG row is a press action of the control surfaces in group "HAM"
// (its record id the code); a press with a value starts the bound moves,
// and the actions go with the graph.
struct Need {
    std::string group, action;
    uint32_t code, kind;
    KELD_HIFD_NEED_HOOK hook;
};
std::vector<Need> sNeeds;
int32_t sNeedsRemoved;

TEST_F(HamGraph, TheTriggersAreControlSurfaceActions)
{
    // Puts the real handlers back on any way out, including the return of a failed ASSERT. It runs
    // before TearDown.
    struct Restore {
        KELD_APPL_ROUTERS_HANDLERS before = gKELD_APPL_ROUTERS;
        ~Restore() { gKELD_APPL_ROUTERS = before; }
    } restore;
    sNeeds.clear();
    sNeedsRemoved = 0;
    gKELD_APPL_ROUTERS.hifdAddNeeds = [](const uint8_t *group, const uint8_t *action, uint32_t code, uint32_t kind,
                                         KELD_HIFD_NEED_HOOK hook, uintptr_t) {
        sNeeds.push_back({text(group), text(action), code, kind, hook});
        return int32_t(1);
    };
    gKELD_APPL_ROUTERS.hifdRemoveNeeds = [](KELD_HIFD_NEED_HOOK, uintptr_t) { return ++sNeedsRemoved; };
    const uint32_t a = insert("TRIG", {}, "Start Studio A");
    const uint32_t b = insert("TRIG", {}, "Start Studio B");
    drain();
    engine();
    ASSERT_EQ(sNeeds.size(), 2u);
    std::vector<std::string> got;
    for (const Need &n : sNeeds) got.push_back(n.group + "/" + n.action + "/" + std::to_string(n.code) + "/" +
                                               std::to_string(n.kind));
    std::sort(got.begin(), got.end());
    // The code is the low 16 bits of the record id: an id of 0x00010005 would give 5.
    EXPECT_EQ(got, (std::vector<std::string>{"HAM/Start Studio A/" + std::to_string(a & 0xFFFF) + "/1",
                                             "HAM/Start Studio B/" + std::to_string(b & 0xFFFF) + "/1"}));
    // A press with no move bound to the code starts nothing; a release nothing.
    sNeeds[0].hook(nullptr, nullptr, sNeeds[0].code, 0, 1.0);
    sNeeds[0].hook(nullptr, nullptr, sNeeds[0].code, 0, 0.0);
    EXPECT_EQ(TEST_FILED_MESSAGES().find("Sync Started"), std::string::npos);
    // Killed here rather than left to TearDown, because by then Restore has replaced the counting
    // handler.
    KELDHAM_KILL();
    EXPECT_GE(sNeedsRemoved, 1) << "the actions go with the graph";
}

// The count word 0xFFFFFFFF is -1 if read as signed and over four billion if not; either way the
// engine has to read exactly the KELDHAM_GPI_PINS_MAX entries. The one wired pin is in the last of
// them, so stopping an entry early would lose it.
TEST_F(HamGraph, GpiCountsBeyondTheSetupReadThePinsThereAre)
{
    const uint32_t d = device("Panel");
    std::vector<uint32_t> pins(KELDHAM_GPI_PINS_MAX + 1, 0);
    pins[0] = 0xFFFFFFFF;
    pins.back() = connector(d, "Last", 1);
    std::vector<uint8_t> setup = be32At(KELDHAM_GPI_PINS, pins);
    // Brings the block to the exact size of component()'s buffer, which is filled without a bounds
    // check.
    setup.resize(KELDHAM_SETUP_DATA_SIZE);
    component(d, "GPI", KELDHAM_KIND_GPI, setup);
    drain();
    engine();
    ASSERT_NE(find("GPI"), nullptr);
    ASSERT_EQ(find("GPI")->pins.size(), 1u);
    EXPECT_EQ(find("GPI")->pins[0].index, int16_t(KELDHAM_GPI_PINS_MAX - 1));
}

// With no ROUT rows the router still gets a placeholder node, without input or output, so its text
// is the bare name. Adding the component again once it has a port must replace that node, not
// leave it beside the new one.
TEST_F(HamGraph, ARouterWithoutPortsHasOneNodeUntilItsPortsReplaceIt)
{
    const uint32_t d = device("Router");
    component(d, "Matrix", KELDHAM_KIND_ROUTER);
    drain();
    engine();
    ASSERT_EQ(nodes(), std::vector<std::string>{"Matrix"});
    KELDHAM_DEVCOMPONENT *m = find("Matrix");
    auto port = std::make_unique<KELDHAM_ROUTER_PORT>();
    *port = {};
    port->component = m;
    port->number = 4;
    // The component owns the port, which has to be in its list before the nodes are made from it.
    // The layer was zeroed above, hence "o4/0".
    m->outputs.push_back(std::move(port));
    _KELDHAM_CONFIG_ADD_DEVC_TO_NODES(m);
    EXPECT_EQ(nodes(), std::vector<std::string>{"Matrix o4/0"});
    EXPECT_EQ(m->outputs[0]->node, gKELDHAM_ENG->graph.nodes[0].get());
}

std::vector<KELD_HAM_CONTROL> gControls;
int32_t gReferred;

// Follows a node through its purge: the client's event moves it from graph.nodes to graph.purged,
// a pass tells its holders, and a later pass frees it once it has no holders and nodeReferred
// answers 0.
TEST_F(HamGraph, APurgedComponentIsReleasedOnceAndDisposedWhenNothingRefersToIt)
{
    const uint32_t d = device("Deck");
    component(d, "Fixed", KELDHAM_KIND_TRANSCODER);
    drain();
    engine();
    // A component a client registered, as the AV monitors make them.
    KELDHAM_DEVICE *dev = gKELDHAM_ENG->graph.devices[0].get();
    auto c = std::make_unique<KELDHAM_DEVCOMPONENT>();
    c->device = dev;
    c->clientId = 42;
    c->id = 9000;
    c->kind = KELDHAM_KIND_TRANSCODER;
    STR_C2P("Monitor", c->name);
    // Taken before the move below, which leaves `c` empty.
    KELDHAM_DEVCOMPONENT *mon = c.get();
    dev->components.push_back(std::move(c));
    _KELDHAM_CONFIG_ADD_DEVC_TO_NODES(mon);
    // Relies on the new node having gone to the end of the list. 501 plays the id of a move that
    // holds it.
    gKELDHAM_ENG->graph.nodes.back()->holders[0] = 501;
    gKELDHAM_ENG->graph.nodes.back()->holderCount = 1;

    // "Fixed" was stored with client id 0, so an id of 0 must not be taken as a match or the
    // site's own components would go.
    _KELDHAM_CONFIG_DEL_DEVC_BY_IDS(0, 0);
    EXPECT_EQ(gKELDHAM_ENG->graph.nodes.size(), 2u) << "0 and 0 purge nothing";
    gControls.clear();
    gReferred = 1;
    gKELDHAM_PARTS.moveControl = [](const KELD_HAM_CONTROL *c, uint32_t) { gControls.push_back(*c); };
    gKELDHAM_PARTS.nodeReferred = [](const KELDHAM_NODE *) { return gReferred; };
    // Event 3322 of client 42: its node leaves, and the event stays everybody's.
    uint8_t gone[KELDACM_CLIENT_GONE_SIZE] = {};
    CORE_PUT_BE32(gone + 4, 42);
    EXPECT_EQ(KELDHAM_IMC_HOOK(nullptr, KELDACM_EVENT_CLIENT_GONE, gone, sizeof gone, 0, 0, KELD_IMC_MODE_EVENT), 0);
    ASSERT_EQ(gKELDHAM_ENG->graph.nodes.size(), 1u);
    ASSERT_EQ(gKELDHAM_ENG->graph.purged.size(), 1u);
    EXPECT_EQ(gKELDHAM_ENG->graph.purges, 1);
    // The first pass sends the deallocation and sets KELDHAM_NODE_F_TOLD; the flag keeps the
    // second from sending it again.
    for (int pass = 0; pass < 2; pass++) _KELDHAM_PURGE_PASS();
    ASSERT_EQ(gControls.size(), 1u) << "its holders are told once";
    EXPECT_EQ(gControls[0].moveId, 501u);
    EXPECT_EQ(gControls[0].subCode, KELDHAM_CTL_DEALLOCATE);
    KELDHAM_NODE *n = gKELDHAM_ENG->graph.purged[0].get();
    EXPECT_EQ(n->flags, KELDHAM_NODE_F_PURGED | KELDHAM_NODE_F_TOLD);
    n->holderCount = 0;   // the move let go
    _KELDHAM_PURGE_PASS();
    EXPECT_EQ(gKELDHAM_ENG->graph.purged.size(), 1u) << "a scout or candidate path still refers to it";
    gReferred = 0;
    // This pass frees the node, so `n` must not be used from here on.
    _KELDHAM_PURGE_PASS();
    EXPECT_TRUE(gKELDHAM_ENG->graph.purged.empty());
    EXPECT_EQ(gKELDHAM_ENG->graph.purges, 0);
    EXPECT_EQ(find("Monitor"), nullptr);
    EXPECT_NE(find("Fixed"), nullptr);
    // A client without components: nothing changes, and still 0.
    CORE_PUT_BE32(gone + 4, 43);
    EXPECT_EQ(KELDHAM_IMC_HOOK(nullptr, KELDACM_EVENT_CLIENT_GONE, gone, sizeof gone, 0, 0, KELD_IMC_MODE_EVENT), 0);
    EXPECT_EQ(gKELDHAM_ENG->graph.nodes.size(), 1u);
}

// The setup through this process's bus: 7 stores it in "HAM Setup" and a
// new start reads it; 6 answers it.

TEST_F(HamGraph, TheSetupIsStoredAndAnswered)
{
    engine();
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_HARDWARE, KELDHAM_IMC_HOOK, 0, 0, 0, 0, 0);
    Answer a;
    ASSERT_EQ(KELDACM_IMC_SEND(KELD_IMC_ID_HARDWARE, KELDHAM_MSG_SETUP_GET, nullptr, 0, keep, uintptr_t(&a), 0), 1);
    ASSERT_EQ(a.data.size(), KELDHAM_SETUP_SIZE);
    EXPECT_EQ(a.code, uint32_t(KELDHAM_MSG_SETUP_GET));
    EXPECT_EQ(CORE_GET_BE16(a.data.data() + 4), KELDHAM_SETUP_LEAD_DEFAULT);
    // Big-endian layout: the flags in bytes 0 to 3, the lead frames in bytes 4 and 5.
    uint8_t set[KELDHAM_SETUP_SIZE] = {};
    CORE_PUT_BE32(set, 5);
    CORE_PUT_BE16(set + 4, 25);
    ASSERT_EQ(KELDACM_IMC_SEND(KELD_IMC_ID_HARDWARE, KELDHAM_MSG_SETUP_SET, set, sizeof set, keep, uintptr_t(&a), 0), 1);
    EXPECT_EQ(a.code, uint32_t(KELDHAM_MSG_SETUP_SET)) << "code 0: the bus answers with the request's";
    // A fresh engine on the same base, so 5 and 25 can come from nowhere but the stored setup.
    KELDHAM_KILL();
    engine();
    EXPECT_EQ(gKELDHAM_ENG->setup.flags, 5u);
    EXPECT_EQ(gKELDHAM_ENG->setup.leadFrames, 25);
    // A control record of 11 bytes, and one with no part to take it, are not taken.
    uint8_t control[sizeof(KELD_HAM_CONTROL)] = {};
    EXPECT_EQ(KELDHAM_IMC_HOOK(nullptr, KELDHAM_MSG_CONTROL, control, 11, 0, 0, KELD_IMC_MODE_REQUEST), 0);
    // Cleared by hand, as engine() registered the parts again. The record now has the right size,
    // and the missing part alone makes the hook answer 0.
    gKELDHAM_PARTS.moveControl = nullptr;
    EXPECT_EQ(KELDHAM_IMC_HOOK(nullptr, KELDHAM_MSG_CONTROL, control, sizeof control, 0, 0, KELD_IMC_MODE_REQUEST), 0);
    EXPECT_NE(TEST_FILED_MESSAGES().find("wrong size"), std::string::npos);
}

}  // namespace

namespace {

// Starts the engine by hand, because engine() would set KELD_MOD_RESOURCE and expect a base. The
// seeded router must not appear, although it is in the local base.
TEST_F(HamGraph, WithTheResourceManagerElsewhereTheGraphWaitsForItsConnection)
{
    component(device("Router"), "Matrix", KELDHAM_KIND_ROUTER);
    drain();
    KELDHAM_REGISTER();
    gKELD_APPL_FLAGS = KELD_MOD_HARDWARE;
    KELDHAM_INIT(&modules);
    ASSERT_NE(gKELDHAM_ENG, nullptr);
    EXPECT_EQ(gKELDHAM_ENG->rebuildPending, 1);
    KELDHAM_IDLE();   // no connection online yet
    EXPECT_EQ(gKELDHAM_ENG->rebuildPending, 1);
    EXPECT_TRUE(gKELDHAM_ENG->graph.nodes.empty());
}

}  // namespace

namespace {

TEST_F(HamGraph, TheSiteAtScaleGivesEveryNodeAndWire)
{
    ASSERT_EQ(ham_site::SEED(), 1);
    drain();
    engine();
    const KELDHAM_GRAPH &g = gKELDHAM_ENG->graph;
    // At least, since the resource base brings a device of its own.
    EXPECT_GE(g.devices.size(), ham_site::kDevices);
    // One node per transcoder, and one per router port on both sides: 2 routers with 16 ports
    // would add 2 * 2 * 16 = 64.
    EXPECT_EQ(g.nodes.size(), ham_site::kTranscoders + ham_site::kRouters * 2 * ham_site::kPorts);
    // and the wire of this computer, registered as the engine started, to the network
    EXPECT_EQ(g.wires.size(), 2 * ham_site::kTranscoders + 1);
    const KELDHAM_DEVCOMPONENT *router = find("Component 0");
    ASSERT_NE(router, nullptr);
    EXPECT_EQ(router->inputs.size(), ham_site::kPorts);
    EXPECT_EQ(router->outputs.size(), ham_site::kPorts);
}

}  // namespace

namespace {

int gPanes, gRedraws;

TEST_F(HamGraph, ThePanesComeAndGoWithTheEngineAndTheTreeRedrawsOnceABuild)
{
    gPanes = gRedraws = 0;
    // The first function counts a pane opened, the second one closed, the third a redraw. The
    // table has to be filled before engine(), which opens the panes.
    gKELDHAM_UI = {[](KELDHAM_ENGINE *) { gPanes++; }, [](KELDHAM_ENGINE *) { gPanes--; },
                   [](KELDHAM_ENGINE *) { gRedraws++; }, nullptr, nullptr, nullptr};
    engine();
    EXPECT_EQ(gPanes, 1);
    KELDHAM_IDLE();
    KELDHAM_IDLE();
    // Two idles after one build: the second finds nothing new to draw.
    EXPECT_EQ(gRedraws, 1);
    KELDHAM_KILL();
    EXPECT_EQ(gPanes, 0);
}

}  // namespace
