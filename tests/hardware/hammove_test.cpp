// The move lifecycle on simulated time: allocation, a move on a path given
// to it (its scouting finds none) from a simulation player to the move's
// virtual player with its timeline timers, the control sub-codes and the
// routers set for a move, against a router simulator on a pseudo-terminal.
#include <cstring>
#include <string>
#include <vector>

#include "app/imc.h"
#include "comm/client.h"
#include "comm/serial.h"
#include "core/byteorder.h"
#include "core/calendar.h"
#include "core/files.h"
#include "core/shell.h"
#include "core/timers.h"
#include "hardware/hameng.h"
#include "hardware/hammove.h"
#include "ham_fixture.h"
#include "ham_graph.h"
#include "platform/ticks.h"
#include "platform/wallclock.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"
#include "routers/mtrx.h"
#include "routers/mtx.h"
#include "support/pty.h"

namespace ham_move_test {

using ham_test::setName;

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

constexpr uint32_t kHtml = 0x48544D4C;      // 'HTML', "HTML File"
constexpr uint32_t kEye = 0x4559453F;       // 'EYE?'

using ham_graph::at;

using ham_graph::codes;
using ham_graph::gCaught;

struct HamMove : ham_graph::HamByHand {
    KELDHAM_DEVICE *device = nullptr;
    KELDHAM_DEVCOMPONENT *deck = nullptr;
    uint32_t simPlayer = 0;

    void SetUp() override
    {
        HamByHand::SetUp();
        if (HasFatalFailure()) return;
        simPlayer = MPR_DEVICE_CREATE(TEST_PSTR("Sim Deck"), MPR_KIND_SIMULATION, 0);
        ASSERT_NE(simPlayer, 0u);
        // A deck of one transcoder track on the simulation player.
        auto d = std::make_unique<KELDHAM_DEVICE>();
        setName(d->name, "VTR 1");
        device = d.get();
        auto c = std::make_unique<KELDHAM_DEVCOMPONENT>();
        c->device = device;
        c->id = 0x701;
        c->kind = KELDHAM_KIND_TRANSCODER;
        setName(c->name, "Deck");
        CORE_PUT_BE16(c->setup + KELDHAM_TRC_MODE, uint16_t(KELDHAM_TRC_MODE_PLAYER));
        CORE_PUT_BE32(c->setup + KELDHAM_TRC_PLAYER, simPlayer);
        setName(c->setup + 8, "Sim Deck");
        auto t = std::make_unique<KELDHAM_TRANSCODER_TRACK>();
        *t = {};
        t->component = c.get();
        t->sourceFlavour = kHtml;
        t->destFlavour = kEye;
        c->tracks.push_back(std::move(t));
        deck = c.get();
        device->components.push_back(std::move(c));
        gKELDHAM_ENG->graph.devices.push_back(std::move(d));
        _KELDHAM_CONFIG_ADD_DEVC_TO_NODES(deck);
    }
    static KELDHAM_MMOVE header(int16_t mode, uint32_t flags, uint32_t frames)
    {
        KELDHAM_MMOVE h{};
        h.sourceCount = h.destinationCount = 1;
        h.mode = mode;
        h.flags = flags;
        CPD_MAKE_FROM_FRAMES(&h.duration, frames);
        return h;
    }
    uint32_t allocate(const KELDHAM_MMOVE &h)
    {
        KELD_MATERIAL_SPEC s = ham_test::spec(KELD_MATERIAL_KIND_STORAGE, 1, "Tape 12", ham_test::kVideo);
        KELD_MATERIAL_SPEC d = ham_test::spec(KELD_MATERIAL_KIND_FILE, 2, "Clip", ham_test::kVideo);
        return _KELDHAM_MMOVE_ALLOCATE(&h, &s, &d);
    }
    // The test path: one step on the node, and one timed action.
    static void givePath(uint32_t id, KELDHAM_NODE *node)
    {
        KELDHAM_TRANSACTION *m = _KELDHAM_MMOVE_FIND(id);
        ASSERT_NE(m, nullptr);
        auto p = std::make_unique<KELDHAM_PATH>();
        // From the move's source to its destination, so that selection keeps it.
        if (!m->sources.empty()) p->source = m->sources[0];
        if (!m->destinations.empty()) p->destination = m->destinations[0];
        p->steps.push_back(KELDHAM_PATH_STEP{});
        p->steps.back().node = node;
        p->steps.back().routerSource = 7;
        auto a = std::make_unique<KELDHAM_ACTION>();
        *a = {};
        a->move = m;
        a->path = p.get();
        a->actionClass = KELDHAM_ACTION_PLAY;
        m->paths.push_back(std::move(p));
        m->actions.push_back(std::move(a));
    }
    KELDHAM_NODE *deckNode() { return gKELDHAM_ENG->graph.nodes.front().get(); }
    // The engine's idle and the players' at frame `frame`.
    static void run(int64_t frame)
    {
        at(frame);
        for (int i = 0; i < 8; i++) {
            KELDHAM_IDLE();
            _MPR_IDLE(0);
        }
    }
    static uint32_t state(uint32_t id)
    {
        const KELDHAM_TRANSACTION *m = _KELDHAM_MMOVE_FIND(id);
        return m ? m->state : 99;
    }
    static void control(uint32_t id, int16_t sub, float value = 0, int16_t argument = 0, uint32_t pipe = 0)
    {
        const KELD_HAM_CONTROL c{id, sub, argument, value};
        _KELDHAM_MMOVE_CONTROL(&c, pipe);
    }
};

TEST_F(HamMove, AllocationNamesTheMoveAndSpansItsTime)
{
    struct NameCase {
        const char *what, *name, *file;
        uint32_t flavour;
        const char *want;
    };
    const NameCase names[] = {
        {"the source's name", "Tape 12", "", kHtml, "\"Tape 12\" to \"Human Viewable Video\""},
        {"its file name", "", "news.mov", kHtml, "\"news.mov\" to \"Human Viewable Video\""},
        {"its flavour", "", "", kHtml, "\"HTML File\" to \"Human Viewable Video\""},
    };
    for (const NameCase &c : names) {
        SCOPED_TRACE(c.what);
        KELDHAM_MMOVE h = header(KELDHAM_MODE_AUTOMATIC, 0, 0);
        KELD_MATERIAL_SPEC s{}, d{};
        setName(s.name, c.name);
        setName(s.fileName, c.file);
        s.flavor = c.flavour;
        d.flavor = kEye;
        const uint32_t id = _KELDHAM_MMOVE_ALLOCATE(&h, &s, &d);
        ASSERT_NE(id, 0u);
        EXPECT_EQ(STR_TEXT(_KELDHAM_MMOVE_FIND(id)->name), c.want);
    }
    // A zero duration takes the longest source; no start spans now to an hour past the end.
    KELDHAM_MMOVE h = header(KELDHAM_MODE_AUTOMATIC, 0, 0);
    h.sourceCount = 2;
    KELD_MATERIAL_SPEC two[2] = {}, d{};
    two[0].duration.frameCount = 40;
    two[1].duration.frameCount = 250;
    uint32_t id = _KELDHAM_MMOVE_ALLOCATE(&h, two, &d);
    KELDHAM_TRANSACTION *m = _KELDHAM_MMOVE_FIND(id);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->duration, 250u);
    EXPECT_EQ(m->postroll, KELDHAM_POSTROLL_FRAMES);
    EXPECT_EQ(m->start.hours, 10);
    EXPECT_EQ(m->end.hours, 11);
    EXPECT_EQ(m->end.seconds, 10) << "now + 250 frames + 3600 s";
    EXPECT_EQ(STR_TEXT(m->playerName), [&] {
        char t[16];
        snprintf(t, sizeof t, "HAM #%08X", id);
        return std::string(t);
    }());
    EXPECT_NE(_MPR_DEV_FIND(nullptr, m->playerId, 0), nullptr) << "its virtual player";
    // An absolute start: the end is duration - 1 frames later.
    h = header(KELDHAM_MODE_AUTOMATIC, 0, 50);
    h.start = {20, 0, 0, 0, 160000};
    id = allocate(h);
    m = _KELDHAM_MMOVE_FIND(id);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->end.day, 160000);
    EXPECT_EQ(m->end.seconds, 1);
    EXPECT_EQ(m->end.frames, 24);
    // A request shorter than the specifications it counts makes no move.
    std::vector<uint8_t> request(KELD_SWXL_HAM_PACK_HEADER + KELD_MATERIAL_SPEC_SIZE);
    CORE_PUT_BE16(request.data(), 1);
    CORE_PUT_BE16(request.data() + 2, 1);
    EXPECT_EQ(_KELDHAM_MMOVE_ALLOCATE_REQUEST(nullptr, request.data(), uint32_t(request.size())), 0u);
    // A client has at most 256 moves at once.
    KELDHAM_MMOVE mine = header(KELDHAM_MODE_MANUAL, 0, 0);
    mine.clientId = 77;
    for (uint32_t i = 0; i < KELDHAM_MOVES_PER_CLIENT; i++) ASSERT_NE(allocate(mine), 0u);
    EXPECT_EQ(allocate(mine), 0u);
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("does not hold what it counts"), std::string::npos);
    EXPECT_NE(log.find("No more moves for this client"), std::string::npos);
}

// An automatic move of 100 frames: on air at 3000, off air at 3100, completed
// at 3175; with flag 0x10 it de-allocates itself through the bus.
TEST_F(HamMove, AnAutomaticMoveRunsItsTimelineOnItsTimers)
{
    const uint32_t id = allocate(header(KELDHAM_MODE_AUTOMATIC, KELDHAM_MMOVE_F_AUTO_DEALLOCATE, 100));
    ASSERT_NE(id, 0u);
    givePath(id, deckNode());
    run(0);
    EXPECT_EQ(state(id), uint32_t(KELDHAM_MOVE_AUTO));
    EXPECT_EQ(codes(id), (std::vector<int16_t>{KELDHAM_STATE_PATH, KELDHAM_STATE_READY, KELDHAM_STATE_STARTING}));
    EXPECT_EQ(deckNode()->holderCount, 1) << "locked";
    const KELDHAM_TRANSACTION *m = _KELDHAM_MMOVE_FIND(id);
    EXPECT_EQ(m->reportPlayer, simPlayer) << "the player report from the path";
    EXPECT_EQ(m->playSent, 1);
    MPR_STATUS st{};
    ASSERT_EQ(MPR_GET_STATUS(m->playerId, &st), 1);
    EXPECT_EQ(st.position, SMPTE_FRAMES2TIME(3000)) << "the timeline stands at its start";
    gCaught.clear();
    run(1);
    EXPECT_EQ(codes(id), (std::vector<int16_t>{KELDHAM_STATE_ON_AIR}));
    run(99);
    EXPECT_EQ(codes(id), (std::vector<int16_t>{KELDHAM_STATE_ON_AIR}));
    run(101);
    EXPECT_EQ(codes(id), (std::vector<int16_t>{KELDHAM_STATE_ON_AIR, KELDHAM_STATE_OFF_AIR}));
    gCaught.clear();
    run(176);
    run(177);
    EXPECT_EQ(codes(id), (std::vector<int16_t>{KELDHAM_STATE_COMPLETED, KELDHAM_STATE_STOPPED, KELDHAM_STATE_PATH,
                                               KELDHAM_STATE_DISPOSED}))
        << "its own de-allocation stops the timeline";
    EXPECT_EQ(_KELDHAM_MMOVE_FIND(id), nullptr);
    EXPECT_EQ(deckNode()->holderCount, 0) << "unlocked";
}

// Flag 0x2000: no stop or finish timer; 0x40: 17 or 18, and the end.
TEST_F(HamMove, OpenEndedAndCheckOnlyMoves)
{
    const uint32_t open = allocate(header(KELDHAM_MODE_AUTOMATIC, KELDHAM_MMOVE_F_OPEN_ENDED, 10));
    givePath(open, deckNode());
    run(0);
    const KELDHAM_TRANSACTION *m = _KELDHAM_MMOVE_FIND(open);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m->startTimer, 0u);
    EXPECT_EQ(m->stopTimer, 0u);
    EXPECT_EQ(m->finishTimer, 0u);
    run(1);
    run(300);
    EXPECT_EQ(codes(open).back(), KELDHAM_STATE_ON_AIR) << "never off air";

    const uint32_t check = allocate(header(KELDHAM_MODE_AUTOMATIC, KELDHAM_MMOVE_F_CHECK_ONLY, 10));
    givePath(check, deckNode());
    const uint32_t none = allocate(header(KELDHAM_MODE_AUTOMATIC, KELDHAM_MMOVE_F_CHECK_ONLY, 10));
    run(501);
    run(502);
    EXPECT_EQ(codes(check), (std::vector<int16_t>{KELDHAM_STATE_PATH, KELDHAM_STATE_CHECK_PATH, KELDHAM_STATE_PATH,
                                                  KELDHAM_STATE_DISPOSED}));
    EXPECT_EQ(codes(none), (std::vector<int16_t>{KELDHAM_STATE_CHECK_NO_PATH, KELDHAM_STATE_DISPOSED}));
    EXPECT_EQ(_KELDHAM_MMOVE_FIND(check), nullptr);
    EXPECT_EQ(deckNode()->holderCount, 1) << "the check's lock went with it; the open move's stays";
}

// Without a path a manual move waits in manual mode; an automatic one ends.
TEST_F(HamMove, WithoutAPathAManualMoveWaitsAndAnAutomaticOneEnds)
{
    const uint32_t manual = allocate(header(KELDHAM_MODE_MANUAL, 0, 10));
    const uint32_t automatic = allocate(header(KELDHAM_MODE_AUTOMATIC, 0, 10));
    run(0);
    run(1);
    EXPECT_EQ(state(manual), uint32_t(KELDHAM_MOVE_MANUAL));
    EXPECT_EQ(codes(manual), (std::vector<int16_t>{KELDHAM_STATE_NO_PATH}));
    EXPECT_EQ(gCaught.front().text, KELDHAM_TEXT_NO_PATH);
    EXPECT_EQ(codes(automatic), (std::vector<int16_t>{KELDHAM_STATE_NO_PATH, KELDHAM_STATE_DISPOSED}));
    EXPECT_EQ(_KELDHAM_MMOVE_FIND(automatic), nullptr);
}

TEST_F(HamMove, ControlSubCodes)
{
    // 21 twice acts once; a de-allocation in preroll goes through postroll first.
    const uint32_t id = allocate(header(KELDHAM_MODE_MANUAL, 0, 10));
    givePath(id, deckNode());
    run(0);
    ASSERT_EQ(state(id), uint32_t(KELDHAM_MOVE_MANUAL));
    control(id, KELDHAM_CTL_DEALLOCATE);
    control(id, KELDHAM_CTL_DEALLOCATE);
    EXPECT_EQ(state(id), uint32_t(KELDHAM_MOVE_KILL));
    EXPECT_EQ(count(TEST_FILED_MESSAGES(), "HAM De-allocate"), 1u);
    run(1);
    EXPECT_EQ(state(id), 99u);

    const uint32_t pre = allocate(header(KELDHAM_MODE_AUTOMATIC, 0, 10));
    givePath(pre, deckNode());
    KELDHAM_TRANSACTION *m = _KELDHAM_MMOVE_FIND(pre);
    m->state = KELDHAM_MOVE_PREROLL;
    control(pre, KELDHAM_CTL_DEALLOCATE);
    EXPECT_EQ(m->disposePending, 1);
    KELDHAM_MMOVE_IDLE();
    EXPECT_EQ(state(pre), uint32_t(KELDHAM_MOVE_POSTROLL)) << "through postroll";
    KELDHAM_MMOVE_IDLE();
    KELDHAM_MMOVE_IDLE();
    EXPECT_EQ(state(pre), 99u);

    // 24 with 250 frames re-registers stop and finish.
    const uint32_t ext = allocate(header(KELDHAM_MODE_AUTOMATIC, 0, 100));
    givePath(ext, deckNode());
    run(2);
    m = _KELDHAM_MMOVE_FIND(ext);
    ASSERT_NE(m, nullptr);
    const uint32_t stop = m->stopTimer, finish = m->finishTimer;
    control(ext, KELDHAM_CTL_EXTEND, 250.0f);
    EXPECT_EQ(m->duration, 350u);
    EXPECT_NE(m->stopTimer, stop);
    EXPECT_NE(m->finishTimer, finish);
    gCaught.clear();
    run(2 + 101);
    EXPECT_EQ(codes(ext), (std::vector<int16_t>{KELDHAM_STATE_ON_AIR})) << "the old stop is gone";
    run(2 + 351);
    EXPECT_EQ(codes(ext), (std::vector<int16_t>{KELDHAM_STATE_ON_AIR, KELDHAM_STATE_OFF_AIR}));
    // Values that are not whole frames within a day are refused.
    for (float bad : {-1.0f, 2.5f, 3000000.0f}) control(ext, KELDHAM_CTL_EXTEND, bad);
    EXPECT_EQ(m->duration, 350u);
    EXPECT_EQ(count(TEST_FILED_MESSAGES(), "A move control was refused"), 3u);

    // A link whose first move is gone does nothing; a link registers 'NEXT'.
    KELDHAM_MOVE_LINK link{};
    link.moveId = 9999;
    link.nextMoveId = ext;
    _KELDHAM_MMOVE_LINK(&link);
    EXPECT_EQ(m->nextMove, 0u);
    const uint32_t next = allocate(header(KELDHAM_MODE_AUTOMATIC, 0, 10));
    link = {};
    link.moveId = ext;
    link.nextMoveId = next;
    _KELDHAM_MMOVE_LINK(&link);
    EXPECT_EQ(m->nextMove, next);
    EXPECT_NE(m->nextTimer, 0u);
}

// A client that quits takes its moves along, but for those kept past it;
// a device that fails de-allocates the moves holding it.
TEST_F(HamMove, MovesEndWithTheirClientOrTheirDevice)
{
    KELDHAM_MMOVE h = header(KELDHAM_MODE_MANUAL, 0, 10);
    h.clientId = 42;
    const uint32_t gone = allocate(h);
    h.flags = KELDHAM_MMOVE_F_KEEP;
    const uint32_t kept = allocate(h);
    h.flags = 0;
    h.clientId = 43;
    const uint32_t other = allocate(h);
    uint8_t quit[KELDACM_CLIENT_GONE_SIZE] = {};
    CORE_PUT_BE32(quit + 4, 42);
    EXPECT_EQ(KELDHAM_IMC_HOOK(nullptr, KELDACM_EVENT_CLIENT_GONE, quit, sizeof quit, 0, 0, KELD_IMC_MODE_EVENT), 0);
    EXPECT_EQ(state(gone), uint32_t(KELDHAM_MOVE_KILL));
    EXPECT_EQ(state(kept), uint32_t(KELDHAM_MOVE_INIT));
    EXPECT_EQ(state(other), uint32_t(KELDHAM_MOVE_INIT));

    givePath(other, deckNode());
    run(0);
    ASSERT_EQ(deckNode()->holderCount, 1);
    std::vector<uint8_t> status(KELDHAM_MPR_STATUS_SIZE);
    _KELDHAM_MPR_STATUS_HOOK(simPlayer, status.data(), nullptr, deck);
    const uint32_t offline = KELDHAM_MPR_F_OFFLINE;
    memcpy(status.data() + KELDHAM_MPR_FLAGS, &offline, sizeof offline);
    _KELDHAM_MPR_STATUS_HOOK(simPlayer, status.data(), nullptr, deck);
    EXPECT_EQ(state(other), uint32_t(KELDHAM_MOVE_KILL));
    EXPECT_NE(TEST_FILED_MESSAGES().find("HAM mmove de-alloc - Device Error"), std::string::npos);
}

// A track's description: its source track when it has one, both flavours,
// the connectors it has; cut to 99 characters.
TEST(HamTrackText, DescriptionsByWhatTheTrackHas)
{
    struct Case {
        const char *what;
        uint32_t track, from, to;
        const char *fromName;
        const char *want;
    };
    const std::string longName(63, 'x');
    const Case cases[] = {
        {"flavours only", 0, 0, 0, "", "From \"HTML File\" to \"Human Viewable Video\""},
        {"a source track and both connectors", 0x44564657, 5, 6, "In 1",
         "\"DV\" Track from \"HTML File\" to \"Human Viewable Video\" @ Input \"In 1\" @ Output \"Out\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KELDHAM_TRANSCODER_TRACK t{};
        t.sourceTrack = c.track;
        t.sourceFlavour = kHtml;
        t.destFlavour = kEye;
        t.from = c.from;
        t.to = c.to;
        setName(t.fromName, c.fromName);
        setName(t.toName, "Out");
        _KELDHAM_PORT2DESC(&t);
        EXPECT_EQ(std::string(t.description), c.want);
    }
    KELDHAM_TRANSCODER_TRACK t{};
    t.sourceFlavour = kHtml;
    t.destFlavour = kEye;
    t.from = t.to = 1;
    setName(t.fromName, longName.c_str());
    setName(t.toName, longName.c_str());
    _KELDHAM_PORT2DESC(&t);
    EXPECT_EQ(strlen(t.description), 99u);
    const std::string once = t.description;
    setName(t.toName, "Other");
    _KELDHAM_PORT2DESC(&t);
    EXPECT_EQ(std::string(t.description), once) << "made once, while empty";
}

// Sub-code 23 and the control surface: the moves of a code start together,
// none while one of them plays.
TEST_F(HamMove, TheTriggerArmsTheMovesOfItsCode)
{
    KELDHAM_MMOVE h = header(KELDHAM_MODE_AUTOMATIC, KELDHAM_MMOVE_F_WAIT_START, 10);
    h.triggerCode = 0x50007;
    const uint32_t a = allocate(h), b = allocate(h);
    h.triggerCode = 8;
    const uint32_t other = allocate(h);
    _KELDHAM_HIFD_HOOK(7, 0.0f);
    EXPECT_EQ(_KELDHAM_MMOVE_FIND(a)->syncArmed, 0) << "0.0 does nothing";
    control(7, KELDHAM_CTL_TRIGGER);
    for (uint32_t id : {a, b}) {
        const KELDHAM_TRANSACTION *m = _KELDHAM_MMOVE_FIND(id);
        EXPECT_EQ(m->syncArmed, 1);
        EXPECT_EQ(m->syncLead, KELDHAM_SETUP_LEAD_DEFAULT);
        EXPECT_EQ(m->syncStart.frames, 5) << "now + 5 frames";
    }
    EXPECT_EQ(_KELDHAM_MMOVE_FIND(other)->syncArmed, 0);
    _KELDHAM_MMOVE_FIND(a)->syncArmed = _KELDHAM_MMOVE_FIND(b)->syncArmed = 0;
    _KELDHAM_MMOVE_FIND(b)->timeline = KELDHAM_TL_PLAYING;
    _KELDHAM_HIFD_HOOK(7, 1.0f);
    EXPECT_EQ(_KELDHAM_MMOVE_FIND(a)->syncArmed, 0) << "one playing move blocks all";
}

// A move's path through a router sets its crosspoint, on an MTX router or
// (the byte at 1548) one of the older crosspoint-panel layer: the router
// simulator on the far end of the line reads the frame; the graph disposes
// either router with its component, and the engine's idle polls the older
// one once a node.
struct RouterCase {
    bool matrice;
    int16_t layer;
    std::string frame;   // what the simulator reads
};
void crosspointThrough(HamMove &t, const RouterCase &k)
{
    KELDHAM_DEVICE *device = t.device;
    const std::string dir = t.dir;
    {
        TEST_PTY_PORTS ports;
        ports.begin(dir + "/ports");
        TEST_PTY_LINE &line = ports.port("ttyH0");
        ASSERT_TRUE(C_INIT());
        void *router = nullptr;
        if (!k.matrice) {
            MTX_PREFS prefs;
            MTX_INIT_PREFS(&prefs);
            prefs.type = 16;
            prefs.levels = 2;
            for (MTX_LEVEL &l : prefs.level) l.destinations = l.sources = 16;
            prefs.connection = TEST_PTY_PORTS::serialTo("ttyH0");
            router = MTX_NEW(TEST_PSTR("Matrix"), &prefs, 0, nullptr, 0);
        } else {
            MTRX_SETTINGS settings;
            MTRX_DEFAULT_PREFS(&settings);
            settings.type = MTRX_TYPE_QZT;
            settings.outputs = 4;
            settings.packed = 4000 << 1;   // a poll every 4000 ticks: none before the command
            settings.connection = TEST_PTY_PORTS::serialTo("ttyH0");
            router = MTRX_NEW(TEST_PSTR("Matrix"), &settings, nullptr, 0);
        }
        ASSERT_NE(router, nullptr);
        // A router component with output 3 on the case's layer.
        auto c = std::make_unique<KELDHAM_DEVCOMPONENT>();
        c->device = device;
        c->id = 0x702;
        c->kind = KELDHAM_KIND_ROUTER;
        setName(c->name, "Matrix");
        c->driver = router;
        c->setup[KELDHAM_ROUTER_MATRICE] = k.matrice ? 1 : 0;
        auto out = std::make_unique<KELDHAM_ROUTER_PORT>();
        *out = {};
        out->component = c.get();
        out->layer = k.layer;
        out->number = 3;
        c->outputs.push_back(std::move(out));
        KELDHAM_DEVCOMPONENT *matrix = c.get();
        device->components.push_back(std::move(c));
        KELDHAM_NODE *node = _KELDHAM_CONFIG_ADD_DEVC_TO_NODES(matrix);
        ASSERT_NE(node, nullptr);

        const uint32_t id = t.allocate(t.header(KELDHAM_MODE_MANUAL, 0, 10));
        t.givePath(id, node);
        t.run(0);
        std::string frame = line.readAll(5, k.matrice ? 4 : k.frame.size());
        const std::string poll("\x02\x01\x01\x04", 4);   // QZT: the status of output 1
        if (k.matrice && frame.rfind(poll, 0) == 0) {
            // The router's first poll went before the command: answered, the
            // command follows at the engine's idle.
            frame.erase(0, poll.size());
            line.send(std::string("\x02\x01\x01\x09\x0D", 5));
            TEST_PTY_PUMP([&] { return frame.size() >= k.frame.size(); },
                          [&] {
                              KELDHAM_IDLE();
                              frame += line.readAll(0.01, 1);
                          },
                          5);
        }
        ASSERT_GE(frame.size(), k.frame.size()) << TEST_FILED_MESSAGES();
        EXPECT_EQ(frame.substr(0, k.frame.size()), k.frame);
        const std::string sent = "Router: Matrix Set Cross: L=" + std::to_string(k.layer) + ", D=3, S=7";
        EXPECT_NE(TEST_FILED_MESSAGES().find(sent), std::string::npos);
        KELDHAM_KILL();   // the graph disposes its components' routers
        EXPECT_EQ(MTX_FIRST(), nullptr);
        EXPECT_EQ(MTRX_FIRST(), nullptr);
        _C_KILL(0);
        _CLS_KILL(0);
        ports.end();
    }
}

TEST_F(HamMove, APathThroughARouterSetsItsCrosspoint)
{
    // 4-byte frames: level, 0x80 | destination, 0x80 | source, 0x80 | machine
    crosspointThrough(*this, {false, 2, std::string("\x02\x83\x87", 3)});
}

TEST_F(HamMove, APathThroughAnOlderRouterSetsItsCrosspoint)
{
    // QZT: output 3, source 7 as 02 00 03 07 0C
    crosspointThrough(*this, {true, 1, std::string("\x02\x00\x03\x07\x0C", 5)});
}

}  // namespace ham_move_test
