// Path analysis, selection and locking on small graphs built by hand: the
// penalties and exclusions of a path, the ranking, the destination's
// constraint, the locks between moves, the 'In Use' pins on a simulated
// I/O board, and the readiness wait on the engine's clock.
#include <string>
#include <vector>

#include "core/tools.h"
#include "devices/ioport.h"
#include "ham_graph.h"

namespace ham_path_test {

using ham_graph::F;
using ham_graph::kMovie;
using ham_graph::kSdi;
using ham_graph::kTape;
using ham_graph::spec;

// Fixture with one ready-made site: a tape deck, a router and an encoder. The accessors read the
// node from the component at each call, and most tests chain them as deck, in, out(i), encoder,
// which is the order that signal takes and the order in which steps are locked.
struct HamPath : ham_graph::HamByHand {
    ham_graph::Site s{};
    void SetUp() override
    {
        HamByHand::SetUp();
        s = site();
        gKELDHAM_UI.trace = nullptr;
    }
    KELDHAM_NODE *deck() const { return s.deck->tracks[0]->node; }
    KELDHAM_NODE *in() const { return s.matrix->inputs[0]->node; }
    KELDHAM_NODE *out(size_t i) const { return s.matrix->outputs[i]->node; }
    KELDHAM_NODE *encoder() const { return s.encoder->tracks[0]->node; }
    // A media-player transcoder (mode 1) with a status received.
    static void player(KELDHAM_DEVCOMPONENT *c, uint32_t statusFlags = 0)
    {
        // The status block is zeroed at its full size, so activity and busy read as idle until a
        // test writes them. Calling this again wipes what the previous case wrote, so it has to
        // come before any write into the status. The flags live in a field of their own beside the
        // block.
        c->transcoderMode = KELDHAM_TRC_MODE_PLAYER;
        c->status.assign(KELDHAM_MPR_STATUS_SIZE, 0);
        c->statusSeen = 1;
        c->statusFlags = statusFlags;
    }
    // A tape-to-movie move of its own.
    static uint32_t tapeToMovie(uint32_t flags = 0, uint32_t owner = 0)
    {
        // Returns the id, not the move; move() resolves it. Two moves made with the default owner
        // count as the same owner in the lock rules.
        return allocate(spec(KELD_MATERIAL_KIND_STORAGE, kTape), spec(KELD_MATERIAL_KIND_FILE, kMovie), flags, owner);
    }
};

// Four steps from a file reader through a router to a writer; what the
// path carries and the devices' settings make its penalty.
TEST_F(HamPath, PenaltiesOfAPath)
{
    KELDHAM_DEVICE *far = device("Far", 4, 8);
    struct Case {
        const char *what;
        uint32_t sourceKind, flavour, moveFlags, setupFlags, destLocation;
        bool player;
        uint32_t penalty;
        bool excluded;
    };
    // Each row differs from the first, whose four steps cost 3. A foreign location adds 1, and an
    // assignment ending there 10 more: 3 + 1 + 10 = 14. The setup flag leaves that 14 alone and
    // only excludes the path. The player adds its cost of 5 and 1 for not holding the material, 3
    // + 5 + 1 = 9; an assignment is spared that last 1 and comes to 8.
    const Case cases[] = {
        {"a file written, no signal", KELD_MATERIAL_KIND_FILE, kMovie, 0, 0, 0, false, 3, false},
        {"an external signal in", KELD_MATERIAL_KIND_SIGNAL, kMovie, 0, 0, 0, false, 4, false},
        {"no file track", KELD_MATERIAL_KIND_STORAGE, kTape, 0, 0, 0, false, 4, false},
        {"the writer in another location", KELD_MATERIAL_KIND_FILE, kMovie, 0, 0, 7, false, 4, false},
        {"an assignment ending there", KELD_MATERIAL_KIND_FILE, kMovie, KELDHAM_MMOVE_F_ASSIGN_ONLY, 0, 7, false, 14,
         false},
        {"... refused by the setup", KELD_MATERIAL_KIND_FILE, kMovie, KELDHAM_MMOVE_F_ASSIGN_ONLY,
         KELDHAM_SETUP_F_NO_FOREIGN_END, 7, false, 14, true},
        {"no source id asked for", KELD_MATERIAL_KIND_FILE, kMovie, KELDHAM_MMOVE_F_SOURCE_ID, 0, 0, false, 4, false},
        {"a player of cost 5 holding none of it", KELD_MATERIAL_KIND_FILE, kMovie, 0, 0, 0, true, 9, false},
        {"... for an assignment", KELD_MATERIAL_KIND_FILE, kMovie, KELDHAM_MMOVE_F_ASSIGN_ONLY, 0, 0, true, 8, false},
    };
    // Components of earlier cases stay in the graph, so each case takes two new ids; the nine
    // cases use 101 to 118.
    uint32_t id = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KELDHAM_DEVCOMPONENT *reader = component(s.vtr, "Reader", ++id, KELDHAM_KIND_TRANSCODER);
        track(reader, 0, "", 0, "", c.flavour, c.flavour);
        nodes(reader);
        KELDHAM_DEVCOMPONENT *writer = component(far, "Writer", ++id, KELDHAM_KIND_TRANSCODER);
        track(writer, 0, "", 0, "", c.flavour, c.flavour);
        nodes(writer);
        if (c.player) {
            player(writer);
            CORE_PUT_BE16(writer->setup + KELDHAM_TRC_COST, 5);
        }
        // Assigned rather than or-ed in, so that a flag set for one case does not reach the next.
        gKELDHAM_ENG->setup.flags = c.setupFlags;
        KELD_MATERIAL_SPEC destination = spec(KELD_MATERIAL_KIND_FILE, c.flavour);
        destination.container.present = c.destLocation;
        const uint32_t move = allocate(spec(c.sourceKind, c.flavour), destination, c.moveFlags);
        // The qualified name is needed because the local variable called move hides the fixture's
        // method of the same name.
        KELDHAM_TRANSACTION *m = HamByHand::move(move);
        KELDHAM_PATH *p = givePath(m, {reader->tracks[0]->node, in(), out(0), writer->tracks[0]->node});
        // The analysis answers 1 for the refused path as well. Whether a path may be used is told
        // by its excluded field, not by the return value.
        EXPECT_EQ(_KELDHAM_MMOVE_PATH_ANALIZE(m, p), 1);
        EXPECT_EQ(p->penalty, c.penalty);
        EXPECT_EQ(p->excluded, c.excluded ? 1 : 0);
        // One component name per step. The router shows up twice because its input and its output
        // are separate nodes.
        EXPECT_EQ(STR_TEXT(p->deviceText), "Reader:Matrix:Matrix:Writer");
    }
}

// What a path's steps carry in and out.
TEST_F(HamPath, TheStepsSpecificationsFollowTheNodes)
{
    KELD_MATERIAL_SPEC source = spec(KELD_MATERIAL_KIND_STORAGE, kTape);
    STR_C2P("Tape 12", source.name);
    source.bandwidth = 50;
    CPD_MAKE_FROM_FRAMES(&source.duration, 125);
    const uint32_t id = allocate(source, spec(KELD_MATERIAL_KIND_FILE, kMovie));
    KELDHAM_TRANSACTION *m = move(id);
    KELDHAM_PATH *p = givePath(m, {deck(), in(), out(0), encoder()});
    _KELDHAM_MMOVE_PATH_ANALIZE(m, p);
    EXPECT_EQ(p->bandwidth, 50u);
    EXPECT_EQ(p->duration, 125u);
    EXPECT_EQ(STR_TEXT(p->destination.name), "Tape 12") << "taken from the source";
    // Both bits are expected at once: the destination is a file, while the deck and the encoder
    // are joined by a signal on their connectors.
    EXPECT_EQ(p->pathFlags, uint32_t(KELDHAM_PATH_F_FILE | KELDHAM_PATH_F_SIGNAL));
    const KELDHAM_PATH_STEP &first = p->steps[0], &last = p->steps[3];
    EXPECT_EQ(first.input.kind, uint32_t(KELD_MATERIAL_KIND_STORAGE));
    EXPECT_EQ(first.output.kind, uint32_t(KELD_MATERIAL_KIND_SIGNAL)) << "the deck's connector";
    EXPECT_EQ(first.output.flavor, kSdi);
    EXPECT_EQ(first.output.device.present, 10u);
    EXPECT_EQ(STR_TEXT(first.output.device.name), "Video Out");
    EXPECT_EQ(first.output.station.present, 1u) << "the deck's device";
    // A router node does not change the kind it is handed, so this step still shows the source's
    // storage kind although the deck's output before it is a signal. Code that needs the kind on
    // the cable has to look at the transcoder steps at either end.
    EXPECT_EQ(p->steps[1].input.kind, uint32_t(KELD_MATERIAL_KIND_STORAGE)) << "a router step has no flavour";
    EXPECT_EQ(last.input.kind, uint32_t(KELD_MATERIAL_KIND_SIGNAL));
    EXPECT_EQ(STR_TEXT(last.input.device.name), "SDI In");
    EXPECT_EQ(last.output.kind, uint32_t(KELD_MATERIAL_KIND_FILE)) << "the destination";
}

// The last status of a media player keeps a path or excludes it.
TEST_F(HamPath, TheDevicesStatusExcludesAPath)
{
    constexpr uint32_t kOffline = KELDHAM_MPR_F_OFFLINE, kLocal = KELDHAM_MPR_F_LOCAL;
    struct Case {
        const char *what;
        uint32_t flags, activity, busy, moveFlags;
        bool alias, checkMedia;
        bool excluded;
        uint32_t extra;   // penalty beyond the path's 4 and the player's 1
        const char *report;
    };
    // An empty report means that the log is not checked for the row, not that nothing was filed;
    // the busy device is excluded this way. Local control excludes a path unless the move is an
    // assignment or the device is an alias waiting for its player.
    const Case cases[] = {
        {"on line", 0, 0, 0, 0, false, false, false, 0, ""},
        {"local control", kLocal, 0, 0, 0, false, false, true, 0, "Device is in Local Mode"},
        {"local control, an assignment", kLocal, 0, 0, KELDHAM_MMOVE_F_ASSIGN_ONLY, false, false, false, 0, ""},
        {"disposed", 0x80, 0, 0, 0, false, false, true, 0, "Device is Disposed"},
        {"off line", kOffline, 0, 0, 0, false, false, true, 0, "Device is Offline"},
        {"under emulator control", 0x2000, 0, 0, 0, false, false, true, 0, "Device is under Emulator Control"},
        {"a hardware error", 0x4, 0, 0, 0, false, false, true, 0, "Device has Hardware Error, skipping"},
        {"recording", 0, KELDHAM_MPR_S_RECORDING, 0, 0, false, false, true, 0, "Device is already Recording, skipping"},
        {"busy", 0, 0, 1, 0, false, false, true, 0, ""},
        {"waiting for its alias, not an alias", KELDHAM_MPR_F_ALIAS_OFFLINE, 0, 0, 0, false, false, true, 0,
         "Device is online (Alias)"},
        {"waiting for its alias", KELDHAM_MPR_F_ALIAS_OFFLINE | kLocal, 0, 0, 0, true, false, false, 0, ""},
        {"no medium", KELDHAM_MPR_F_NO_TAPE, 0, 0, 0, false, false, false, 1, ""},
        {"other media for an assignment", 0, 0, 0, KELDHAM_MMOVE_F_ASSIGN_ONLY, false, true, true, 0,
         "Device Has other Media Loaded"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        player(s.encoder, c.flags);
        // Activity is 32 bits at offset 4 and busy 16 bits at offset 50, both copied in the
        // machine's own byte order. The setup fields below are big-endian and go through
        // CORE_PUT_BE16 instead.
        memcpy(s.encoder->status.data() + 4, &c.activity, 4);
        const uint16_t busy = uint16_t(c.busy);
        memcpy(s.encoder->status.data() + 50, &busy, 2);
        CORE_PUT_BE16(s.encoder->setup + KELDHAM_TRC_ALIAS, c.alias ? 1 : 0);
        s.encoder->setup[KELDHAM_TRC_CHECK_MEDIA] = c.checkMedia ? 1 : 0;
        KELDHAM_TRANSACTION *m = move(tapeToMovie(c.moveFlags));
        KELDHAM_PATH *p = givePath(m, {deck(), in(), out(0), encoder()});
        // The result is dropped on purpose: this takes away what was filed so far, so that the log
        // read after the analysis belongs to this case alone.
        TEST_FILED_MESSAGES();
        _KELDHAM_MMOVE_PATH_ANALIZE(m, p);
        EXPECT_EQ(p->excluded, c.excluded ? 1 : 0);
        if (!c.excluded) {
            const bool assign = c.moveFlags & KELDHAM_MMOVE_F_ASSIGN_ONLY;
            // The path's 4, the player's 1 unless the move is an assignment, the row's extra, and
            // 1 for local control on a device that is no alias. No medium gives 4 + 1 + 1 = 6; an
            // assignment to a device in local control gives 4 + 0 + 0 + 1 = 5. Excluded paths are
            // left out, their penalty being of no use to the ranking.
            EXPECT_EQ(p->penalty, 4 + (assign ? 0u : 1u) + c.extra + ((c.flags & kLocal) && !c.alias ? 1u : 0u));
        }
        const std::string log = TEST_FILED_MESSAGES();
        if (*c.report) {
            EXPECT_NE(log.find(c.report), std::string::npos) << log;
        }
        // The mark is set on the move, not on the path, so it outlives the dropped path. It is set
        // only when local control was the reason for an exclusion; the assignment that is let
        // through leaves it 0.
        EXPECT_EQ(m->localMode, std::string(c.report) == "Device is in Local Mode" ? 1 : 0);
    }
    // A pool of another number.
    player(s.encoder);
    // Pools count only with this setup flag. The destination asks for pool 3 in its slot field and
    // the encoder belongs to pool 4, so the path is excluded although the device is on line.
    gKELDHAM_ENG->setup.flags = KELDHAM_SETUP_F_POOLS;
    CORE_PUT_BE16(s.encoder->setup + KELDHAM_TRC_POOL, 4);
    KELD_MATERIAL_SPEC pooled = spec(KELD_MATERIAL_KIND_FILE, kMovie);
    pooled.slot = 3;
    KELDHAM_TRANSACTION *m = move(allocate(spec(KELD_MATERIAL_KIND_STORAGE, kTape), pooled));
    KELDHAM_PATH *p = givePath(m, {deck(), in(), out(0), encoder()});
    _KELDHAM_MMOVE_PATH_ANALIZE(m, p);
    EXPECT_EQ(p->excluded, 1);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Device not in Pool"), std::string::npos);
}

// The ranking of QSORT's comparisons over made-up paths.
TEST_F(HamPath, Ranking)
{
    struct Path {
        const char *label;
        uint32_t penalty;
        const char *text;
        uint32_t component, bandwidth, bit;
    };
    struct Case {
        const char *what;
        QSORT_COMPARE compare;
        std::vector<Path> paths;
        std::string order;
    };
    // In both bandwidth rankings the source's flag bit outranks the bandwidth: c has 20 and the
    // bit, and comes last in the second row but first in the third. Equal bandwidths fall back on
    // the lower penalty, so d (20, penalty 0) precedes b (20, penalty 9) in the second row, and d
    // precedes a at 10 in the third.
    const Case cases[] = {
        {"penalty, then device text, then component", _KELDHAM_MMOVE_PATH_SELECT_COMPARE_PENALTIES,
         {{"a", 5, "A", 1, 0, 0}, {"b", 3, "Z", 1, 0, 0}, {"c", 3, "B", 2, 0, 0}, {"d", 3, "B", 1, 0, 0}}, "dcba"},
        {"highest bandwidth first", _KELDHAM_MMOVE_PATH_SELECT_COMPAREHI,
         {{"a", 1, "A", 1, 10, 0}, {"b", 9, "A", 1, 20, 0}, {"c", 0, "A", 1, 20, 1}, {"d", 0, "A", 1, 20, 0}}, "dbac"},
        {"lowest bandwidth first", _KELDHAM_MMOVE_PATH_SELECT_COMPARE,
         {{"a", 1, "A", 1, 10, 0}, {"b", 9, "A", 1, 5, 0}, {"c", 0, "A", 1, 20, 1}, {"d", 0, "A", 1, 10, 0}}, "cbda"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KELDHAM_TRANSACTION *m = move(tapeToMovie());
        for (const Path &p : c.paths) {
            // The paths have no steps, because the comparisons look only at fields of the path
            // itself. The label sits in the destination's name, travels with the path through the
            // swaps and spells the final order.
            KELDHAM_PATH *made = givePath(m, {});
            made->penalty = p.penalty;
            STR_C2P(p.text, made->deviceText);
            made->source.component = p.component;
            made->bandwidth = p.bandwidth;
            made->source.materialFlags = p.bit;
            STR_C2P(p.label, made->destination.name);
        }
        QSORT(0, int32_t(m->paths.size()), c.compare, _KELDHAM_MMOVE_PATH_SELECT_SWAP, m);
        std::string order;
        for (auto &p : m->paths) order += STR_TEXT(p->destination.name);
        EXPECT_EQ(order, c.order);
    }
}

// The first path for a destination by its most specific constraint, of
// its component, not locked by another move.
TEST_F(HamPath, TheBestPathForADestination)
{
    constexpr uint32_t kLocation = 5, kDevice = 6, kComponent = 7, kConnector = 8;
    struct Case {
        const char *what;
        uint32_t location, device, component, connector;
        const char *want;
    };
    const Case cases[] = {
        {"nothing named", 0, 0, 0, 0, "other location"},
        {"a location", kLocation, 0, 0, 0, "location"},
        {"a device", kLocation, kDevice, 0, 0, "device"},
        {"a component", kLocation, kDevice, kComponent, 0, "component"},
        {"a connector", kLocation, kDevice, kComponent, kConnector, "connector"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KELD_MATERIAL_SPEC d = spec(KELD_MATERIAL_KIND_FILE, kMovie);
        // The four levels of a constraint lie in fields whose names differ from the levels:
        // container holds the location, station the device, location2 the component and device the
        // connector. A zero leaves that level open.
        d.container.present = c.location;
        d.station.present = c.device;
        d.location2.present = c.component;
        d.device.present = c.connector;
        KELDHAM_TRANSACTION *m = move(allocate(spec(KELD_MATERIAL_KIND_STORAGE, kTape), d));
        // Every path uses the same encoder node, which no move holds, so the lock check lets them
        // all pass and only the constraint decides.
        auto add = [&](const char *label, uint32_t component, uint32_t l, uint32_t dv, uint32_t cp, uint32_t cn) {
            KELDHAM_PATH *p = givePath(m, {encoder()});
            STR_C2P(label, p->destination.name);
            p->destination.component = component;
            p->destination.container.present = l;
            p->destination.station.present = dv;
            p->destination.location2.present = cp;
            p->destination.device.present = cn;
        };
        // Added first and matching every level, so it would win each case if the material
        // component were not compared. The others follow from general to specific: with location 5
        // alone, the path at location 9 is passed over and the one labelled location is the first
        // to fit.
        add("another component", F("TTXT"), kLocation, kDevice, kComponent, kConnector);
        add("other location", ham_graph::kVideoComponent, 9, 0, 0, 0);
        add("location", ham_graph::kVideoComponent, kLocation, 0, 0, 0);
        add("device", ham_graph::kVideoComponent, kLocation, kDevice, 0, 0);
        add("component", ham_graph::kVideoComponent, kLocation, kDevice, kComponent, 0);
        add("connector", ham_graph::kVideoComponent, kLocation, kDevice, kComponent, kConnector);
        const KELDHAM_PATH *p = _KELDHAM_MMOVE_PATH_FIND_BY_DEST_AND_NOT_LOCKED(m, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(STR_TEXT(p->destination.name), c.want);
    }
}

// Locks between two moves whose time spans overlap.
TEST_F(HamPath, LocksBetweenMoves)
{
    // A router input shared by two moves blocks neither.
    KELDHAM_TRANSACTION *a = move(tapeToMovie());
    KELDHAM_TRANSACTION *b = move(tapeToMovie());
    givePath(a, {in(), out(0)});
    givePath(b, {in(), out(1)});
    EXPECT_EQ(_KELDHAM_MMOVE_PATH_LOCK(a), 1);
    EXPECT_EQ(_KELDHAM_MMOVE_PATH_LOCK(b), 1);
    // A router input may feed several outputs, so it takes no holder and the two moves do not meet
    // there. Each output has one source at a time and records the move that holds it.
    EXPECT_EQ(in()->holderCount, 0);
    EXPECT_EQ(out(0)->holders[0], a->id);
    EXPECT_EQ(out(1)->holders[0], b->id);
    // Locking again answers 1 but adds no second entry; otherwise the single unlock below would
    // leave a holder behind.
    EXPECT_EQ(_KELDHAM_MMOVE_PATH_LOCK(a), 1) << "once";
    EXPECT_EQ(out(0)->holderCount, 1);
    _KELDHAM_MMOVE_PATH_UNLOCK(a);
    _KELDHAM_MMOVE_PATH_UNLOCK(b);
    EXPECT_EQ(out(0)->holderCount + out(1)->holderCount, 0);
    EXPECT_EQ(_KELDHAM_MMOVE_PATH_LOCK(a), 0) << "a move unlocked locks no more";

    struct Case {
        const char *what;
        uint32_t flagsA, flagsB, ownerB;
        bool later;   // b's span after a's
        int32_t locks;
    };
    // Both moves want the encoder, and the first always has owner 1. Overlapping moves of one
    // owner may share it only if one of them is open ended or sets no crosspoints; being open
    // ended does not help between different owners. Spans that do not overlap never conflict, and
    // a pre-empting move takes the node from its holder.
    const Case cases[] = {
        {"other owners", 0, 0, 2, false, 0},
        {"the same owner", 0, 0, 1, false, 0},
        {"the same owner, one open ended", KELDHAM_MMOVE_F_OPEN_ENDED, 0, 1, false, 1},
        {"the same owner, no crosspoints", 0, KELDHAM_MMOVE_F_NO_CROSSPOINTS, 1, false, 1},
        {"other owners, open ended", 0, KELDHAM_MMOVE_F_OPEN_ENDED, 2, false, 0},
        {"spans apart", 0, 0, 2, true, 1},
        {"pre-empting", 0, KELDHAM_MMOVE_F_PRE_EMPT, 2, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KELDHAM_TRANSACTION *first = move(tapeToMovie(c.flagsA, 1));
        KELDHAM_TRANSACTION *second = move(tapeToMovie(c.flagsB, c.ownerB));
        givePath(first, {encoder()});
        // The deck comes before the contested encoder, so a refused lock has already taken one
        // node and must give it back.
        givePath(second, {deck(), encoder()});
        if (c.later) {
            // The end has to move along with the start: both moves were allocated with the same
            // span, so the old end would lie before the new start.
            second->start = first->end;
            CPT_ADD_SECONDS(&second->start, 10);
            second->end = second->start;
        }
        ASSERT_EQ(_KELDHAM_MMOVE_PATH_LOCK(first), 1);
        TEST_FILED_MESSAGES();
        // The check answers 1 when the path is blocked, the reverse of the lock, which answers 1
        // on success; hence 1 - c.locks.
        EXPECT_EQ(_KELDHAM_MMOVE_PATH_CHECK_LOCK(second, second->paths[0].get()), 1 - c.locks);
        EXPECT_EQ(_KELDHAM_MMOVE_PATH_LOCK(second), c.locks);
        const std::string log = TEST_FILED_MESSAGES();
        if (!c.locks) {
            EXPECT_NE(log.find("Node is Locked"), std::string::npos);
            EXPECT_EQ(deck()->holderCount, 0) << "what it had locked is released";
        }
        if (c.flagsB & KELDHAM_MMOVE_F_PRE_EMPT) {
            EXPECT_EQ(first->state, uint32_t(KELDHAM_MOVE_KILL)) << "de-allocated";
        }
        // Even a pre-empted move can still be unlocked here: it is only marked KILL, and no idle
        // has run to remove it. Both locks must go, as the next case wants the same nodes.
        _KELDHAM_MMOVE_PATH_UNLOCK(first);
        _KELDHAM_MMOVE_PATH_UNLOCK(second);
    }
}

TEST_F(HamPath, ANodeHoldsTwentyLocks)
{
    // These ids belong to no move, so there is nobody to conflict with and only the full array can
    // stop the lock. The encoder is the last step, which means the deck and the output are already
    // held when it fails and have to be released. The twenty old entries must survive that
    // release, since a move takes out only its own id.
    for (uint32_t i = 0; i < KELDHAM_NODE_HOLDERS_MAX; i++) encoder()->holders[i] = 90000 + i;   // moves long gone
    encoder()->holderCount = KELDHAM_NODE_HOLDERS_MAX;
    KELDHAM_TRANSACTION *m = move(tapeToMovie());
    givePath(m, {deck(), in(), out(0), encoder()});
    EXPECT_EQ(_KELDHAM_MMOVE_PATH_LOCK(m), 0);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Lock Array too small"), std::string::npos);
    EXPECT_EQ(deck()->holderCount + out(0)->holderCount, 0) << "all released";
    EXPECT_EQ(encoder()->holderCount, KELDHAM_NODE_HOLDERS_MAX);
    EXPECT_EQ(m->pathLocked, 0);
}

// A recording encoder's 'In Use' pin on a simulated board: up while any
// move holds it; a pin already down still clears its output.
TEST_F(HamPath, InUsePinsCountTheirMoves)
{
    constexpr uint32_t kPinConnector = 500;
    KELDHAM_DEVCOMPONENT *gpi = component(s.encoders, "Lights", 36, KELDHAM_KIND_GPI);
    IOPORT_SETUP settings;
    IOPORT_DEFAULT_PREFS(&settings);
    settings.kind = IOPORT_K_DIO48;
    settings.outputMask = 1;
    auto *port = IOPORT_NEW(gpi->name, &settings, nullptr, 0);
    ASSERT_NE(port, nullptr);
    gpi->driver = port;
    KELDHAM_GPI_PIN pin{};
    STR_C2P("Rec Light", pin.name);
    // The pin is found by its connector number: transcoders whose setup names 500 as their In Use
    // connector drive this one.
    pin.connector = kPinConnector;
    gpi->pins.push_back(pin);
    // The deck names the same pin, to show that naming it is not enough: only a transcoder that
    // records raises the count.
    for (KELDHAM_DEVCOMPONENT *c : {s.encoder, s.deck}) CORE_PUT_BE32(c->setup + KELDHAM_TRC_IN_USE, kPinConnector);

    // Open ended and of the same owner, so that the lock rules let b take the encoder while a
    // still holds it.
    KELDHAM_TRANSACTION *a = move(tapeToMovie(KELDHAM_MMOVE_F_OPEN_ENDED));
    KELDHAM_TRANSACTION *b = move(tapeToMovie(KELDHAM_MMOVE_F_OPEN_ENDED));
    givePath(a, {deck(), in(), out(0), encoder()});
    givePath(b, {encoder()});
    ASSERT_EQ(_KELDHAM_MMOVE_PATH_LOCK(a), 1);
    EXPECT_EQ(gpi->pins[0].uses, 1u) << "the encoder alone: a deck does not record";
    EXPECT_EQ(IOPORT_GET_STATE(port, 1), 1);
    ASSERT_EQ(_KELDHAM_MMOVE_PATH_LOCK(b), 1);
    EXPECT_EQ(gpi->pins[0].uses, 2u);
    _KELDHAM_MMOVE_PATH_UNLOCK(a);
    EXPECT_EQ(IOPORT_GET_STATE(port, 1), 1) << "b still records";
    _KELDHAM_MMOVE_PATH_UNLOCK(b);
    // The second unlock must leave the count alone. It is unsigned, so taking 1 from 0 would wrap
    // to a huge number and the pin would seem in use.
    _KELDHAM_MMOVE_PATH_UNLOCK(b);
    EXPECT_EQ(gpi->pins[0].uses, 0u) << "unlocked once";
    EXPECT_EQ(IOPORT_GET_STATE(port, 1), 0);

    // The output is raised directly, past the use count, which gives a pin that is up with 0 uses.
    // The release below finds nothing to count down, yet has to clear the output and keep the
    // count at 0.
    IOPORT_SET_OUTPUT(port, 1, 1);
    TEST_FILED_MESSAGES();
    _KELDHAM_MMOVE_IN_USE_GPI(kPinConnector, 0);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Pin is already down"), std::string::npos);
    EXPECT_EQ(IOPORT_GET_STATE(port, 1), 0) << "cleared all the same";
    EXPECT_EQ(gpi->pins[0].uses, 0u);
}

// Selection: analysed, ranked and locked per destination; with none left
// the client hears 32, or 33 when a device was in local mode; all or
// nothing drops every path when one destination has none.
TEST_F(HamPath, Selection)
{
    // These two cables join the deck to the router and the router to the encoder, so the scouting
    // finds the route by itself and no path is handed to the move.
    wire(10, 20);
    wire(30, 40);
    const uint32_t id = tapeToMovie();
    idle(6);
    KELDHAM_TRANSACTION *m = move(id);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->state, uint32_t(KELDHAM_MOVE_MANUAL));
    EXPECT_EQ(routes(m), (std::vector<std::string>{"Deck:Matrix i1:Matrix o1:Encoder"}));
    EXPECT_EQ(ham_graph::codes(id), (std::vector<int16_t>{KELDHAM_STATE_PATH, KELDHAM_STATE_READY}));
    for (KELDHAM_NODE *n : {deck(), out(0), encoder()}) EXPECT_EQ(n->holderCount, 1);
    EXPECT_EQ(in()->holderCount, 0);
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("Found Path:"), std::string::npos);
    EXPECT_NE(log.find("Selected Path:"), std::string::npos);
    EXPECT_NE(log.find("Video - Deck:Matrix:Matrix:Encoder"), std::string::npos) << log;
    // The last part of this test needs the same nodes for moves of the same owner that are not
    // open ended, and this lock would block them.
    _KELDHAM_MMOVE_PATH_UNLOCK(m);

    struct Case {
        const char *what;
        uint32_t status;
        uint32_t message;
    };
    const Case cases[] = {
        {"off line", KELDHAM_MPR_F_OFFLINE, KELDHAM_SYSMSG_NO_DEVICE},
        {"in local mode", KELDHAM_MPR_F_LOCAL, KELDHAM_SYSMSG_LOCAL_MODE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        player(s.encoder, c.status);
        KELDHAM_TRANSACTION *x = move(tapeToMovie());
        x->header.clientId = 0x77;
        givePath(x, {deck(), in(), out(0), encoder()});
        ham_graph::gSystemMessages.clear();
        // The answer is 1 even though no path is left; a caller learns that from the empty list.
        // The client hears which reason it was through the move's local mode mark, and the message
        // is addressed by the client id set above.
        EXPECT_EQ(_KELDHAM_MMOVE_PATH_SELECT(x), 1);
        EXPECT_TRUE(x->paths.empty());
        EXPECT_EQ(ham_graph::gSystemMessages, (std::vector<std::pair<uint32_t, uint32_t>>{{0x77, c.message}}));
    }
    // Back on line with a clean status, as the local mode of the last case would exclude the
    // encoder below too.
    player(s.encoder);

    // Two destinations, only the first reachable.
    for (uint32_t flags : {0u, uint32_t(KELDHAM_MMOVE_F_ALL_OR_NOTHING)}) {
        SCOPED_TRACE(flags);
        KELDHAM_MMOVE h{};
        h.sourceCount = 1;
        h.destinationCount = 2;
        h.flags = flags;
        const KELD_MATERIAL_SPEC source = spec(KELD_MATERIAL_KIND_STORAGE, kTape);
        const KELD_MATERIAL_SPEC d[2] = {spec(KELD_MATERIAL_KIND_FILE, kMovie),
                                         spec(KELD_MATERIAL_KIND_FILE, kMovie, F("TTXT"))};
        KELDHAM_TRANSACTION *x = move(_KELDHAM_MMOVE_ALLOCATE(&h, &source, d));
        givePath(x, {deck(), in(), out(0), encoder()});
        // The second destination wants another component, which the one given path does not serve.
        // Normally the first destination keeps its path and its lock. With all or nothing the
        // selection answers 0, drops that path as well and leaves nothing locked.
        EXPECT_EQ(_KELDHAM_MMOVE_PATH_SELECT(x), flags ? 0 : 1);
        EXPECT_EQ(x->paths.size(), flags ? 0u : 1u);
        EXPECT_EQ(x->pathLocked, flags ? 0 : 1);
        _KELDHAM_MMOVE_PATH_UNLOCK(x);
    }
}

// A remote player not on line: 30 s of waiting, then "Material Move
// Failed, Timeout", and the player is ignored (penalty 10) for 60 s, unless
// it is an alias.
TEST_F(HamPath, ReadinessWaitsThirtySecondsThenIgnoresThePlayer)
{
    const uint32_t sim = MPR_DEVICE_CREATE(TEST_PSTR("Sim Recorder"), MPR_KIND_SIMULATION, 0);
    ASSERT_NE(sim, 0u);
    s.encoder->transcoderMode = KELDHAM_TRC_MODE_PLAYER;
    // The player is named twice, in the component's own field and in its setup; player() is not
    // used here, because it would mark a status as received.
    s.encoder->playerId = sim;
    CORE_PUT_BE32(s.encoder->setup + KELDHAM_TRC_PLAYER, sim);
    for (bool alias : {false, true}) {
        SCOPED_TRACE(alias ? "an alias" : "a player of this station");
        CORE_PUT_BE16(s.encoder->setup + KELDHAM_TRC_ALIAS, alias ? 1 : 0);
        s.encoder->statusFlags = KELDHAM_MPR_F_OFFLINE;   // no status received yet
        // The first pass leaves the encoder ignored until about 91 s. Both this and the clock are
        // set back, so that the alias starts from the same state.
        s.encoder->ignoreUntil = 0;
        ham_graph::at(0);
        const uint32_t id = tapeToMovie();
        givePath(move(id), {deck(), in(), out(0), encoder()});
        idle(4);   // spawned, scouted, selected, waiting
        ASSERT_EQ(move(id)->state, uint32_t(KELDHAM_MOVE_LOCKING));
        // The clock counts 25 frames a second and the wait began at frame 0, so the limit is frame
        // 750: 725 is just short of it and 775 just past it.
        ham_graph::at(29 * 25);
        idle();
        EXPECT_EQ(move(id)->state, uint32_t(KELDHAM_MOVE_LOCKING)) << "still waiting";
        ham_graph::at(31 * 25);
        ham_graph::gCaught.clear();
        idle();
        // The failed move is still in the list after this idle, only marked KILL; later idles
        // remove it.
        ASSERT_NE(move(id), nullptr);
        EXPECT_EQ(move(id)->state, uint32_t(KELDHAM_MOVE_KILL));
        ASSERT_FALSE(ham_graph::gCaught.empty());
        EXPECT_EQ(ham_graph::gCaught.back().code, KELDHAM_STATE_FAILED);
        EXPECT_EQ(ham_graph::gCaught.back().text, KELDHAM_TEXT_TIMEOUT);
        const uint32_t probe = tapeToMovie();
        KELDHAM_PATH *p = givePath(move(probe), {encoder()});
        // The player is ignored from second 31, when the timeout was noticed, until 91. At 90 s
        // the one-step path costs 1 + 10 = 11, at 92 s it is back to 1; an alias costs 1 both
        // times.
        for (int64_t second : {31 + 59, 31 + 61}) {
            ham_graph::at(second * 25);
            // The same path is analysed twice, so the penalty has to be worked out anew each time
            // and not added to the old one.
            _KELDHAM_MMOVE_PATH_ANALIZE(move(probe), p);
            EXPECT_EQ(p->penalty, (!alias && second < 31 + 60) ? 11u : 1u) << second;
        }
        // The probe is ended by hand, and the idles clear it together with the failed move. The
        // next pass counts on an empty list, with no earlier move holding the encoder.
        const KELD_HAM_CONTROL end{probe, KELDHAM_CTL_DEALLOCATE, 0, 0.0f};
        _KELDHAM_MMOVE_CONTROL(&end, 0);
        idle(3);
        ASSERT_TRUE(gKELDHAM_ENG->moves.empty());
    }
}

}  // namespace ham_path_test
