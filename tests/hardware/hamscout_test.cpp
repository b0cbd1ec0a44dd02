// Scouting on small graphs built by hand: where a scout starts, how its
// walk goes through routers, transcoders and wires, what it refuses, the
// paths it records with their trace, and a walk cut into idle slices.
#include <string>
#include <vector>

#include "ham_graph.h"

namespace ham_scout_test {

using namespace ham_graph;

// The tests share one cycle: lay wires between numbered connectors, allocate a move, spawn its
// scouts, walk them to the end, then compare the recorded paths and the trace text. In the site's
// basic graph connector 10 leaves the Deck, 20 enters the Matrix, 30 leaves its output 1 and 40
// enters the Encoder, so the wires {10, 20} and {30, 40} make one complete route.
struct HamScout : ham_graph::HamByHand {
    ham_graph::Site s{};
    void SetUp() override
    {
        HamByHand::SetUp();
        s = site();
    }
    // Adds to the wires already in the graph; a test that scouts several graphs in turn clears
    // graph().wires first.
    static void wires(const std::vector<std::pair<uint32_t, uint32_t>> &list)
    {
        for (auto [from, to] : list) wire(from, to);
    }
    // A move from tape to a movie file, scouted whole; the idle passes it took.
    static uint32_t scouted(uint32_t &id, uint32_t destFlavour = kMovie)
    {
        id = allocate(spec(KELD_MATERIAL_KIND_STORAGE, kTape), spec(KELD_MATERIAL_KIND_FILE, destFlavour));
        KELDHAM_TRANSACTION *m = move(id);
        EXPECT_NE(m, nullptr);
        // The scouts exist only after the spawn. A failure here gives 0 passes, which is also
        // below the limit of 10000, so a caller has to check the move as well.
        if (!m || !_KELDHAM_MMOVE_SCOUT_SPAWN(m)) return 0;
        uint32_t passes = 0;
        // The passes of all scouts are counted together, so a walk that never ends stops at 10000
        // instead of hanging the test. Finished scouts stay in m->scouts, where a test can still
        // look at them.
        for (auto &scout : m->scouts)
            while (!scout->finished && passes < 10000) {
                _KELDHAM_MMOVE_SCOUT_ONE(m, scout.get());
                passes++;
            }
        return passes;
    }
    // Each call allocates a move of its own, so the routes of an earlier call don't mix with
    // these.
    static std::vector<std::string> found(uint32_t destFlavour = kMovie)
    {
        uint32_t id = 0;
        scouted(id, destFlavour);
        return move(id) ? routes(move(id)) : std::vector<std::string>{};
    }
};

TEST_F(HamScout, ARouterInputReachesOnlyTheOutputsOfItsLayer)
{
    // Connector 31 is the Matrix's second output. It is wired on as well, so only the layer rule
    // keeps the walk away from it.
    wires({{10, 20}, {30, 40}, {31, 41}});
    uint32_t id = 0;
    scouted(id);
    KELDHAM_TRANSACTION *m = move(id);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(routes(m), (std::vector<std::string>{"Deck:Matrix i1:Matrix o1:Encoder"}));
    ASSERT_EQ(m->paths.size(), 1u);
    // The steps are Deck 0, input 1, output 2, Encoder 3. Only the output's step carries the
    // number of the input feeding it, here 1; the input's own step keeps 0.
    EXPECT_EQ(m->paths[0]->steps[2].routerSource, 1) << "the input that feeds the output";
    EXPECT_EQ(m->paths[0]->steps[1].routerSource, 0);
    // The recorded path was read just above, so it holds its steps apart from the scout's stack.
    EXPECT_TRUE(m->scouts[0]->steps.empty()) << "a finished scout frees its stack";
    EXPECT_EQ(occurrences(gTrace, "Test Target Matrix"), 1u) << "output 2 is never tried";
    _KELDHAM_MMOVE_SCOUT_CLEANUP(m);
    EXPECT_TRUE(m->scouts.empty());
    EXPECT_NE(gTrace.find("-------\rScouting Finished, found 1 valid paths\r-------\r"), std::string::npos);
}

TEST_F(HamScout, TwoTracksFedFromOneConnectorAreBothTried)
{
    // The new track takes its input from connector 40, as the Encoder's first track does, but
    // writes mp4 instead of a movie.
    track(s.encoder, 40, "SDI In", 0, "", kSdi, kMp4, F("VID "));
    // Nodes are made again after a track or port is added; the walk goes over nodes, so the new
    // track would not be tried without this.
    nodes(s.encoder);
    wires({{10, 20}, {30, 40}});
    EXPECT_EQ(found(), (std::vector<std::string>{"Deck:Matrix i1:Matrix o1:Encoder"}));
    // Both tracks are tested though only one fits the movie. The count comes before the second
    // scouting, which adds lines to the same trace.
    EXPECT_EQ(occurrences(gTrace, "Test Target Encoder\r"), 2u);
    EXPECT_EQ(found(kMp4), (std::vector<std::string>{"Deck:Matrix i1:Matrix o1:Encoder"}))
        << "the second track is the one that writes mp4";
}

// A second router behind output 1: its output of the same layer and number
// as the first router's is a loop.
TEST_F(HamScout, CascadedRoutersWithTheSameOutputAreRefused)
{
    struct Case {
        int16_t layer, number;
        size_t paths;
    };
    // Layer and number must both equal those of the first router's output 1 for a refusal: 1/1 is
    // a loop, while 1/2 differs in number and 2/1 in layer, and each of these gives one path.
    const Case cases[] = {{1, 1, 0}, {1, 2, 1}, {2, 1, 1}};
    uint32_t id = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.layer) + "/" + std::to_string(c.number));
        KELDHAM_DEVCOMPONENT *second = component(s.routers, "Matrix 2", ++id, KELDHAM_KIND_ROUTER);
        // The input follows the layer of the output under test. Fixed to layer 1, it could not
        // reach the output of the 2/1 case, and that case would find no path for a reason other
        // than the loop.
        port(second, false, 50, "In A", c.layer, 1);
        port(second, true, 60, "Out A", c.layer, c.number);
        nodes(second);
        graph().wires.clear();
        wires({{10, 20}, {30, 50}, {60, 40}});
        // Without this the loop message of the first case would still be found in the two that
        // follow.
        gTrace.clear();
        EXPECT_EQ(found().size(), c.paths);
        EXPECT_EQ(gTrace.find("Scout Router Loop Detection @ Matrix 2") != std::string::npos, c.paths == 0);
        // Each case puts its router on connectors 50 and 60, so the router of the case before has
        // to leave the graph first.
        _KELDHAM_CONFIG_DEL_DEVC_BY_IDS(0, second->id);
    }
}

TEST_F(HamScout, TheStackHoldsAHundredAndOneStepsAndRefusesLoops)
{
    // One node more than the stack takes: indexes 0 to 100 fill it and 101 is refused. The nodes
    // point into ports, so both vectors get their full size at once; growing ports later would
    // leave those pointers dangling.
    std::vector<KELDHAM_ROUTER_PORT> ports(102);
    std::vector<KELDHAM_NODE> many(102);
    KELDHAM_PATH scout{};
    for (size_t i = 0; i < many.size(); i++) {
        ports[i] = {};
        // All the ports are alike and belong to one router, yet their pushes succeed: repeated
        // inputs are not taken for a loop.
        ports[i].component = s.matrix;
        many[i] = {};
        many[i].component = s.matrix;
        many[i].input = &ports[i];
    }
    for (size_t i = 0; i < KELDHAM_PATH_STEPS_MAX; i++) ASSERT_EQ(_KELDHAM_MMOVE_SCOUT_PUSH_NODE(&scout, &many[i]), 1);
    EXPECT_EQ(_KELDHAM_MMOVE_SCOUT_PUSH_NODE(&scout, &many[101]), 0);
    EXPECT_EQ(scout.steps.size(), KELDHAM_PATH_STEPS_MAX);
    // Pops from the top down to the given node but keeps it: node 10 leaves indexes 0 to 10, which
    // is 11 steps.
    EXPECT_EQ(_KELDHAM_MMOVE_SCOUT_REMOVE_UNTILL_NODE(&scout, &many[10]), 1);
    EXPECT_EQ(scout.steps.size(), 11u) << "the node stays on top";
    EXPECT_EQ(_KELDHAM_MMOVE_SCOUT_PUSH_NODE(&scout, &many[10]), 1) << "already on top";
    EXPECT_EQ(scout.steps.size(), 11u);
    // Unlike the call above, this takes the node itself off along with all above it: node 5 leaves
    // indexes 0 to 4, which is 5 steps. Node 50 went with the earlier removal, so looking for it
    // gives 0.
    EXPECT_EQ(_KELDHAM_MMOVE_SCOUT_REMOVE_NODE(&scout, &many[5]), 1);
    EXPECT_EQ(scout.steps.size(), 5u);
    EXPECT_EQ(_KELDHAM_MMOVE_SCOUT_REMOVE_NODE(&scout, &many[50]), 0);
    // Two tracks of one transcoder on one stack are a loop.
    KELDHAM_TRANSCODER_TRACK *second = track(s.encoder, 42, "In 2", 0, "", kSdi, kMovie);
    nodes(s.encoder);
    // The first track goes on; the second is another node but has the same component, and that is
    // what the loop check goes by.
    ASSERT_EQ(_KELDHAM_MMOVE_SCOUT_PUSH_NODE(&scout, s.encoder->tracks[0]->node), 1);
    EXPECT_EQ(_KELDHAM_MMOVE_SCOUT_PUSH_NODE(&scout, second->node), 0);
    EXPECT_NE(gTrace.find("Scout Transcoder Loop Detection @ Encoder\r"), std::string::npos);
    const std::string log = TEST_FILED_MESSAGES();
    for (const char *t : {"Scout too many levels", "Scout Node already on top", "Scout Remove node not found"})
        EXPECT_NE(log.find(t), std::string::npos) << t;
}

// A wire whose far end has no node ends the enumeration of the wires after
// it; a purged node is no longer reached; a wire back into the node it
// leaves does not walk for ever.
TEST_F(HamScout, WhatEndsAWalk)
{
    struct Case {
        const char *what;
        std::vector<std::pair<uint32_t, uint32_t>> wires;
        bool purge;
        size_t paths;
    };
    // The first two cases hold the same wires and differ only in order: connector 99 has no node,
    // so {10, 99} in front hides {10, 20}, while behind it does no harm. The purge comes last
    // because the encoder is gone from the graph afterwards.
    const Case cases[] = {
        {"a wire to an unused connector first", {{10, 99}, {10, 20}, {30, 40}}, false, 0},
        {"the unused connector after", {{10, 20}, {10, 99}, {30, 40}}, false, 1},
        {"a wire from a transcoder back into it", {{10, 20}, {30, 45}, {46, 45}}, false, 0},
        {"the encoder purged", {{10, 20}, {30, 40}}, true, 0},
    };
    // The Loop component is in the graph for all the cases, but only the third wires it: 30 leads
    // into its input 45 and its output 46 leads back to 45, so the encoder is never reached.
    KELDHAM_DEVCOMPONENT *loop = component(s.encoders, "Loop", 35, KELDHAM_KIND_TRANSCODER);
    track(loop, 45, "Loop In", 46, "Loop Out", kSdi, kSdi);
    nodes(loop);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        graph().wires.clear();
        wires(c.wires);
        if (c.purge) _KELDHAM_CONFIG_DEL_DEVC_BY_IDS(0, s.encoder->id);
        uint32_t id = 0;
        // Fewer passes than the limit means that the scout finished by itself.
        EXPECT_LT(scouted(id), 10000u) << "walked to its end";
        ASSERT_NE(move(id), nullptr);
        EXPECT_EQ(move(id)->paths.size(), c.paths);
    }
}

TEST_F(HamScout, MatchingASpecificationToANode)
{
    KELDHAM_NODE *out1 = s.matrix->outputs[0]->node, *out2 = s.matrix->outputs[1]->node;
    KELDHAM_NODE *in = s.matrix->inputs[0]->node, *deck = s.deck->tracks[0]->node;
    KELDHAM_NODE *encoder = s.encoder->tracks[0]->node;
    // The Encoders stand at location 7 and the specification below asks for 8, a difference that
    // counts only when the move has the destination location flag.
    s.encoders->location = 7;
    KELD_MATERIAL_SPEC onOut1 = spec(KELD_MATERIAL_KIND_SIGNAL, kSdi);
    onOut1.device.present = 30;
    KELD_MATERIAL_SPEC signal = spec(KELD_MATERIAL_KIND_SIGNAL, kSdi);
    KELD_MATERIAL_SPEC elsewhere = spec(KELD_MATERIAL_KIND_FILE, kMovie);
    elsewhere.container.present = 8;
    KELD_MATERIAL_SPEC otherDevice = spec(KELD_MATERIAL_KIND_FILE, kMovie);
    otherDevice.station.present = 9;
    KELD_MATERIAL_SPEC stream = spec(KELD_MATERIAL_KIND_STREAM, kMovie);
    KELD_MATERIAL_SPEC structured = spec(KELD_MATERIAL_KIND_FILE, kMovie);
    structured.typeWord = 5;
    // The structure 6 stays set for all the cases; the movie specifications that leave typeWord as
    // spec() made it still pass this test, and only the one asking for 5 is refused.
    CORE_PUT_BE32(s.encoder->setup + KELDHAM_TRC_FILE_STRUCTURE, 6);
    struct Case {
        const char *what;
        const KELD_MATERIAL_SPEC *spec;
        KELDHAM_NODE *node;
        int32_t side;
        uint32_t flags;
        int32_t want;
        const char *trace;
    };
    const Case cases[] = {
        {"a connector on the node", &onOut1, out1, KELDHAM_SIDE_DESTINATION, 0, 1, ""},
        {"a connector elsewhere", &onOut1, out2, KELDHAM_SIDE_DESTINATION, 0, 0, ""},
        {"an output port never takes material in", &onOut1, out1, KELDHAM_SIDE_SOURCE, 0, 0, ""},
        {"an input port gives none out", &onOut1, in, KELDHAM_SIDE_DESTINATION, 0, 0, ""},
        {"no connector: the track's flavour", &signal, deck, KELDHAM_SIDE_DESTINATION, 0, 1, ""},
        {"no connector, no track", &signal, out1, KELDHAM_SIDE_DESTINATION, 0, 0, ""},
        {"another location without the flag", &elsewhere, encoder, KELDHAM_SIDE_DESTINATION, 0, 1, ""},
        {"another location", &elsewhere, encoder, KELDHAM_SIDE_DESTINATION, KELDHAM_MMOVE_F_DEST_LOCATION, 0,
         "Destination Location Mismatch\r"},
        {"another device", &otherDevice, encoder, KELDHAM_SIDE_DESTINATION, 0, 0, "Device ID Mismatch with: Encoders\r"},
        {"a stream of another flavour", &stream, deck, KELDHAM_SIDE_DESTINATION, 0, 0,
         "Transcoder output Flavor Mismatch. Transcoder Flavor: SDI, Spec Flavor: QuickTime Movie\r"},
        {"another file structure", &structured, encoder, KELDHAM_SIDE_DESTINATION, 0, 0,
         "Destination File Structure Mismatch\r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t id = allocate(*c.spec, *c.spec, c.flags);
        // Cleared after the allocation, so the exact comparison below sees only what the match
        // wrote. An empty text in the table thus also demands silence.
        gTrace.clear();
        EXPECT_EQ(_KELDHAM_MATCH_SPECTONODE(c.spec, c.node, c.side, move(id)), c.want);
        EXPECT_EQ(gTrace, c.trace);
    }
}

// A source of kind 1 in a container that the player does not hold (it holds
// another), where the player needs its material mounted: only its linked
// library helps.
TEST_F(HamScout, AContainerNotMountedMatchesOnlyThroughTheLinkedLibrary)
{
    constexpr uint32_t kContainer = 77;
    // Mounting is asked for in two places, here in the engine's setup and below in the player's
    // own.
    gKELDHAM_ENG->setup.flags |= KELDHAM_SETUP_F_MOUNTED;
    KELDHAM_DEVCOMPONENT *server = component(s.encoders, "Server", 33, KELDHAM_KIND_TRANSCODER);
    track(server, 0, "", 43, "Out", kMovie, kSdi);
    nodes(server);
    server->setup[KELDHAM_TRC_NEEDS_MOUNTED] = 1;
    server->mounted.push_back({kContainer + 1, {}});   // another container only
    KELDHAM_DEVCOMPONENT *library = component(s.encoders, "Library", 34, KELDHAM_KIND_LIBRARY);
    KELD_MATERIAL_SPEC source = spec(KELD_MATERIAL_KIND_FILE, kMovie);
    source.containerId = kContainer;
    struct Case {
        const char *what;
        uint32_t linked;
        bool held;
        int32_t want;
    };
    const Case cases[] = {
        {"no library", 0, false, 0},
        {"a library that is not in the graph", 999, false, 0},
        {"a library without the container", 34, false, 0},
        {"a library holding it", 34, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // 34 is the Library's id and 999 belongs to no component.
        CORE_PUT_BE32(server->setup + KELDHAM_TRC_LIBRARY, c.linked);
        library->mounted.clear();
        if (c.held) library->mounted.push_back({kContainer, {}});
        gTrace.clear();
        EXPECT_EQ(_KELDHAM_MATCH_SPECTONODE(&source, server->tracks[0]->node, KELDHAM_SIDE_SOURCE, nullptr), c.want);
        // A link to a component that is not in the graph is refused without this text; the other
        // refusals write it.
        EXPECT_EQ(gTrace.find("Mounted Container Missing") != std::string::npos, c.want == 0 && c.linked != 999);
    }
    // The list now holds 78 and then 77, so the match must look past the first entry. The link is
    // set to 0 to leave the server's own list as the only way to match.
    server->mounted.push_back({kContainer, {}});
    CORE_PUT_BE32(server->setup + KELDHAM_TRC_LIBRARY, 0);
    EXPECT_EQ(_KELDHAM_MATCH_SPECTONODE(&source, server->tracks[0]->node, KELDHAM_SIDE_SOURCE, nullptr), 1)
        << "mounted in the server itself";
}

TEST_F(HamScout, ARoutesTraceLineByLine)
{
    // The deck is wired straight to the encoder, past the router, so the route has just two lines.
    // The source line ends with its connector, while the destination line begins with it.
    wires({{10, 40}});
    uint32_t id = 0;
    scouted(id);
    ASSERT_EQ(move(id)->paths.size(), 1u);
    const std::string want = "-------\r"
                             "Route for \"Video\"\r"
                             "01: [TRAN] VTR 1.Deck.Video Out\r"
                             "02: [TRAN] SDI In.Encoders.Encoder\r"
                             "-------\r";
    EXPECT_NE(gTrace.find(want), std::string::npos) << gTrace;
    // Position 0: the trace must open with this text, while the others may stand anywhere in it.
    EXPECT_EQ(gTrace.find("Scout for External Storage"), 0u) << gTrace;
    EXPECT_NE(gTrace.find("\rBegin Scout for External Storage C=[Video] F=[Betacam SP] @ Deck\r"), std::string::npos);
    EXPECT_NE(gTrace.find("Output Match @ Encoder\r"), std::string::npos);
    EXPECT_NE(gTrace.find("\rEnd Scout\r"), std::string::npos);
}

// A source that fits no node is dropped with its text; with none left the
// move's client hears message 31 and the move finds no path.
TEST_F(HamScout, ASourceThatFitsNoNodeIsDropped)
{
    KELDHAM_MMOVE h{};
    h.sourceCount = 2;
    h.destinationCount = 1;
    h.mode = KELDHAM_MODE_MANUAL;
    h.clientId = 0x55;
    // The first source asks for a movie from storage, which no node gives; the second has the
    // tape's flavour and fails by its component alone.
    KELD_MATERIAL_SPEC sources[2] = {spec(KELD_MATERIAL_KIND_STORAGE, kMovie), spec(KELD_MATERIAL_KIND_STORAGE, kTape)};
    sources[1].component = F("TTXT");   // no destination of its component
    const KELD_MATERIAL_SPEC destination = spec(KELD_MATERIAL_KIND_FILE, kMovie);
    const uint32_t id = _KELDHAM_MMOVE_ALLOCATE(&h, sources, &destination);
    idle();
    KELDHAM_TRANSACTION *m = move(id);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->sources.empty());
    // The count in the header has to follow the list as sources are dropped.
    EXPECT_EQ(m->header.sourceCount, 0);
    for (const char *t : {"Source Material \"External Storage C=[Video] F=[QuickTime Movie]\" Can't be used\r",
                          "Source Material \"External Storage C=[TeleText] F=[Betacam SP]\" Can't be used\r"})
        EXPECT_EQ(occurrences(gTrace, t), 1u) << t;
    // Two sources are dropped, but the client hears a single message, sent once none is left.
    EXPECT_EQ(gSystemMessages, (std::vector<std::pair<uint32_t, uint32_t>>{{0x55, KELDHAM_SYSMSG_NO_SOURCE}}));
    idle(2);
    EXPECT_EQ(m->state, uint32_t(KELDHAM_MOVE_MANUAL)) << "no path: it waits in manual mode";
}

// Two meshed routers: 30 outputs into 30 inputs, each of whose 30 outputs
// feeds the encoder. The walk takes more than one idle pass and finds the
// 900 paths in the order of a walk done whole.
TEST_F(HamScout, AWalkCutIntoSlicesFindsThePathsOfOnePass)
{
    constexpr int16_t kN = 30;
    gKELDHAM_UI.trace = nullptr;
    KELDHAM_DEVCOMPONENT *first = component(s.routers, "R1", 41, KELDHAM_KIND_ROUTER);
    KELDHAM_DEVCOMPONENT *second = component(s.routers, "R2", 42, KELDHAM_KIND_ROUTER);
    port(first, false, 1000, "In", 1, 1);
    wire(10, 1000);
    for (int16_t a = 1; a <= kN; a++) {
        port(first, true, 1100 + uint32_t(a), "Out", 1, a);
        port(second, false, 1200 + uint32_t(a), "In", 1, a);
        // R2's outputs are numbered 101 to 130 to keep them apart from R1's 1 to 30 in the same
        // layer. With equal numbers the loop check would refuse the 30 pairs where both agree,
        // leaving 870 paths.
        port(second, true, 1300 + uint32_t(a), "Out", 1, int16_t(100 + a));
        wire(1100 + uint32_t(a), 1200 + uint32_t(a));
        wire(1300 + uint32_t(a), 40);
    }
    nodes(first);
    nodes(second);
    uint32_t id = 0;
    const uint32_t passes = scouted(id);
    // A walk done in one pass would never resume from a kept stack, and the comparison below would
    // then prove nothing about slices.
    EXPECT_GT(passes, 1u);
    std::vector<std::string> want;
    // The walk goes depth first in the order of the ports: all 30 outputs of R2 behind R1's output
    // 1, then those behind output 2, so the 31st path is the first through R1 o2.
    for (int a = 1; a <= kN; a++)
        for (int b = 1; b <= kN; b++)
            want.push_back("Deck:R1 i1:R1 o" + std::to_string(a) + ":R2 i" + std::to_string(a) + ":R2 o" +
                           std::to_string(100 + b) + ":Encoder");
    ASSERT_NE(move(id), nullptr);
    EXPECT_EQ(routes(move(id)), want);
}

}  // namespace ham_scout_test
