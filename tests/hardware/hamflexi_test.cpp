// The cassette library in a running hardware engine: a library component
// whose cart machine is the robot simulated on a pty, two players linked
// to it (built by hand), the MOUN rows in the engine's base; ticks are
// pinned and moved by hand.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/imc.h"
#include "app/sysmess.h"
#include "comm/pipe.h"
#include "comm/serial.h"
#include "core/byteorder.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "devices/flx_sim.h"
#include "devices/vtr_fixture.h"
#include "ham_graph.h"
#include "content/comhooks.h"
#include "content/comids.h"
#include "core/cpt.h"
#include "engine/comdb.h"
#include "hardware/hamflexi.h"
#include "hardware/hamgraph.h"
#include "hardware/hammove.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
#include "players/mpr_world.h"
#include "support/pty.h"

namespace ham_flexi_test {
using flx_test::FlexiSim;
using ham_graph::HamByHand;

constexpr uint32_t kLibrary = 51, kVtr1 = 61, kVtr2 = 62;
constexpr uint32_t kTapeA = 0x1001, kTapeB = 0x1002;

std::vector<std::string> gSaid;
int32_t sysmess(void *, uint32_t, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || size != sizeof(KELDACM_SYS_MESS)) return 0;
    KELDACM_SYS_MESS m;
    memcpy(&m, data, sizeof m);
    KELD_ACM_SYS_MESS_SWIXEL(&m);
    gSaid.push_back(STR_TEXT(m.text) + (m.code ? " " + std::to_string(int32_t(m.code)) : ""));
    return 1;
}

bool said(const std::string &text) { return std::find(gSaid.begin(), gSaid.end(), text) != gSaid.end(); }

struct Mount {
    uint32_t container, slot, inUse;
};
std::vector<Mount> mounts(uint32_t component)
{
    std::vector<Mount> out;
    NTM_CURS *c = NTM_CURS_NEW_BY_FIELD(KELDHAM_BASE_ID, KELDHAM_TABLE_MOUN, nullptr, CP_FOURCC("DEVI"), &component,
                                        NTM_CURS_F_RAW);
    for (uint32_t i = 0, n = c ? NTM_CURS_RECORD_COUNT(c, 0) : 0; i < n; i++) {
        Mount m{};
        uint8_t inUse = 0;
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("MCON"), i, &m.container, 4);
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("SRCE"), i, &m.slot, 4);
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("BOOL"), i, &inUse, 1);
        m.inUse = inUse;
        out.push_back(m);
    }
    if (c) NTM_CURS_DISPOSE(&c);
    return out;
}

struct HamFlexi : ::testing::Test {
    std::string dir;
    CP_FSSPEC folder{};
    TEST_PTY_PORTS ports;
    FlexiSim sim;
    KELDHAM_DEVCOMPONENT *library = nullptr, *vtr1 = nullptr, *vtr2 = nullptr;
    uint32_t ticks = 0;

    void SetUp() override
    {
        TEST_RESET_CORE();
        _KELDACM_IMC_RESET();
        _CLS_KILL(0);
        _C_KILL(0);
        PLAT_TICKS_FIX(1, ticks = 1000);
        dir = TEST_TEMP_DIR("hamflexi");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
        ham_graph::startEngine(&folder);
        ASSERT_NE(gKELDHAM_ENG, nullptr);
        gSaid.clear();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, sysmess, 0, 0, 0, 0, 0);
        ports.begin(dir);
        sim.bins = {{0x6030, "A"}, {0x6029, "B"}};
        TEST_PTY_LINE &line = ports.port("ttyF0");
        sim.fd = line.master;
        sim.inbox = line.slave;
        ASSERT_NO_FATAL_FAILURE(beforeLines());
        ASSERT_TRUE(C_INIT());
        KELDHAM_DEVICE *cartDevice = HamByHand::device("Cart", 5);
        library = HamByHand::component(cartDevice, "Cart", kLibrary, KELDHAM_KIND_LIBRARY);
        CORE_PUT_BE16(library->setup + KELDHAM_LIB_TYPE, uint16_t(KELDHAM_LIB_CART));
        uint8_t *settings = library->setup + KELDHAM_FLEXI_SETTINGS;
        FLX_INIT_PREFS(settings);
        const CLS_ADR a = TEST_PTY_PORTS::serialTo("ttyF0");
        CLS_ADR_TO_STORED(&a, settings);
        settings[FLX_SET_UNIT] = 1;
        KELDHAM_DEVICE *vtrs = HamByHand::device("VTRs", 6);
        vtr1 = player(vtrs, "VTR 1", kVtr1, 1);
        vtr2 = player(vtrs, "VTR 2", kVtr2, 2);
        ASSERT_NO_FATAL_FAILURE(beforeOpen());
        KELDHAM_FLEXI_OPEN(library);
        ASSERT_NE(library->driver, nullptr);
        ASSERT_TRUE(pump([this] { return cart()->online && sim.heard.size() >= 95; }));
        sim.heard.clear();
        gSaid.clear();
    }
    void TearDown() override
    {
        ham_graph::stopEngine();
        _KELDACM_IMC_RESET();
        gKELD_APPL_HARDWARE = {};
        gKELD_APPL_FLAGS = 0;
        _C_KILL(0);
        _CLS_KILL(0);
        ports.end();
        gSHELL_OPTIONS.settingsDir = nullptr;
        PLAT_TICKS_FIX(0, 0);
        TEST_FILED_MESSAGES();
        TEST_RESET_CORE();
    }
    virtual void beforeLines() {}
    virtual void beforeOpen() {}
    std::function<void()> alsoIdle;   // more to run at each pass
    static KELDHAM_DEVCOMPONENT *player(KELDHAM_DEVICE *d, const char *name, uint32_t id, uint32_t number)
    {
        KELDHAM_DEVCOMPONENT *c = HamByHand::component(d, name, id, KELDHAM_KIND_TRANSCODER);
        c->transcoderMode = KELDHAM_TRC_MODE_PLAYER;
        CORE_PUT_BE32(c->setup + KELDHAM_TRC_CART_PLAYER, number);
        CORE_PUT_BE32(c->setup + KELDHAM_TRC_LIBRARY, kLibrary);
        return c;
    }
    FLX_CART *cart() const { return static_cast<FLX_CART *>(library->driver); }
    bool pump(const std::function<bool()> &done)
    {
        return TEST_PTY_PUMP(done,
                             [this] {
                                 _KELDHAM_FLEXI_IDLE_HOOK(kLibrary);
                                 sim.serve();
                                 if (alsoIdle) alsoIdle();
                             },
                             10);
    }
    bool hear(const std::string &data)
    {
        return pump([&] { return std::find(sim.heard.begin(), sim.heard.end(), data) != sim.heard.end(); });
    }
    void settle()
    {
        for (int i = 0; i < 20; i++) {
            _KELDHAM_FLEXI_IDLE_HOOK(kLibrary);
            sim.serve();
            if (alsoIdle) alsoIdle();
        }
    }
    void mountInLibrary(uint32_t container, uint32_t bin)
    {
        _KELDHAM_SET_MOUNT_CONTAINER(kLibrary, container, TEST_PSTR("Tape"), bin, 0, nullptr);
    }
    // A player's tape leaves it: the engine's status handling unmounts it.
    static void tapeRemoved(uint32_t player)
    {
        KELDHAM_CONTAINER_MSG m{};
        m.componentId = player;
        m.subCode = KELDHAM_CONTAINER_UNMOUNT;
        gKELDHAM_PARTS.container(&m);
    }
    void advance(uint32_t n) { PLAT_TICKS_FIX(1, ticks += n); }
};

// Slot 0 takes the bin from the library's MOUN row; without one nothing is queued.
TEST_F(HamFlexi, TapeMoveNeedsALibraryBin)
{
    EXPECT_EQ(_KELDHAM_TAPE_MOVE(kVtr1, kTapeA, 0), 0);
    EXPECT_EQ(_KELDHAM_FLEXI_JOB_COUNT(kLibrary), 0u);
    EXPECT_EQ(_KELDHAM_TAPE_MOVE(kLibrary, kTapeA, 0x6030), 0) << "not a player";
    mountInLibrary(kTapeA, 0x6030);
    EXPECT_EQ(_KELDHAM_TAPE_MOVE(kVtr1, kTapeA, 0), 1);
    EXPECT_EQ(_KELDHAM_FLEXI_JOB_COUNT(kLibrary), 1u);
    EXPECT_TRUE(said("Tape Move To VTR"));
}

// Two moves run one after the other; each cassette in a player mounts its
// tape there and switches the lamp on; a tape leaving a player unmounts
// it, deletes its rows and returns the cassette; the lamp goes off with
// the last.
TEST_F(HamFlexi, MovesRunInTurnAndTheLampFollows)
{
    mountInLibrary(kTapeA, 0x6030);
    mountInLibrary(kTapeB, 0x6029);
    ASSERT_EQ(_KELDHAM_TAPE_MOVE(kVtr1, kTapeA, 0), 1);
    ASSERT_EQ(_KELDHAM_TAPE_MOVE(kVtr2, kTapeB, 0), 1);
    ASSERT_TRUE(hear("011011016030010101"));
    settle();
    EXPECT_EQ(sim.take(), "011011016030010101") << "the second waits";
    sim.say("007102110000");
    ASSERT_TRUE(hear("011012016029010102"));
    EXPECT_EQ(sim.take(), "000a0080 011012016029010102");
    ASSERT_EQ(vtr1->mounted.size(), 1u);
    EXPECT_EQ(vtr1->mounted[0].container, kTapeA);
    ASSERT_EQ(mounts(kVtr1).size(), 1u);
    sim.say("007102120000");
    ASSERT_TRUE(hear("000a0080"));
    EXPECT_EQ(_KELDHAM_FLEXI_IN_PLAYERS(kLibrary), 2);
    EXPECT_EQ(_KELDHAM_FLEXI_JOB_COUNT(kLibrary), 0u);
    sim.take();
    tapeRemoved(kVtr1);
    EXPECT_TRUE(vtr1->mounted.empty());
    EXPECT_TRUE(mounts(kVtr1).empty());
    ASSERT_TRUE(hear("011021010101016030"));
    sim.say("007102210000");
    ASSERT_TRUE(hear("000a0080")) << "one still stands in a player";
    sim.take();
    tapeRemoved(kVtr2);
    ASSERT_TRUE(hear("011022010102016029"));
    sim.say("007102220000");
    ASSERT_TRUE(hear("000a0180"));
    EXPECT_EQ(_KELDHAM_FLEXI_IN_PLAYERS(kLibrary), 0);
}

// A move the cart machine refuses fails at once; one it never reports
// ends after 30 s; a full queue refuses more.
TEST_F(HamFlexi, RefusedAndSilentMovesEnd)
{
    mountInLibrary(kTapeA, 0x6030);
    mountInLibrary(kTapeB, 0x7000);   // no cassette there
    ASSERT_EQ(_KELDHAM_TAPE_MOVE(kVtr2, kTapeB, 0), 1);
    ASSERT_EQ(_KELDHAM_TAPE_MOVE(kVtr1, kTapeA, 0), 1);
    ASSERT_TRUE(hear("011011016030010101"));
    EXPECT_TRUE(said("Cassette To VTR Failed 2"));
    advance(30 * 60 - 1);
    settle();
    EXPECT_EQ(_KELDHAM_FLEXI_JOB_COUNT(kLibrary), 1u);
    advance(1);
    settle();
    EXPECT_TRUE(said("Cassette Move Timeout 1"));
    EXPECT_EQ(_KELDHAM_FLEXI_JOB_COUNT(kLibrary), 0u);
    EXPECT_TRUE(mounts(kVtr1).empty()) << "rows unchanged";
    for (uint32_t i = 0; i < KELDHAM_FLEXI_JOBS_MAX; i++) ASSERT_EQ(_KELDHAM_TAPE_MOVE(kVtr2, kTapeA, 0), 1);
    EXPECT_EQ(_KELDHAM_TAPE_MOVE(kVtr2, kTapeA, 0), 0);
}

// In Use marks bins up to 4095; a cassette taken out by hand unmounts its
// tape from the library; the cart machine's restart clears its rows.
TEST_F(HamFlexi, LibraryRowsFollowTheCart)
{
    mountInLibrary(kTapeA, 100);
    mountInLibrary(kTapeB, 0x6029);
    std::vector<Mount> rows = mounts(kLibrary);
    ASSERT_EQ(rows.size(), 2u);
    for (const Mount &m : rows) EXPECT_EQ(m.inUse, m.slot == 100 ? 1u : 0u) << m.slot;
    sim.say(flx_test::kDoorOpen);
    sim.say("0172006029" "0100");
    ASSERT_TRUE(pump([] { return said("Cassette Removed From Cart 24617"); }));
    rows = mounts(kLibrary);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].container, kTapeA);
    _KELDHAM_FLEXI_STATUS_HOOK(cart(), FLX_H_OPENED, 0, 0, kLibrary);
    EXPECT_TRUE(mounts(kLibrary).empty());
}

// Sub-code 4 books a tape for a task, 5 with that task removes the row
// (the tape is ejected from a player holding it).
TEST_F(HamFlexi, ScheduleThenUnscheduleReturnsTheTape)
{
    mountInLibrary(kTapeA, 0x6030);
    ASSERT_EQ(_KELDHAM_TAPE_MOVE(kVtr1, kTapeA, 0), 1);
    ASSERT_TRUE(hear("011011016030010101"));
    sim.say("007102110000");
    ASSERT_TRUE(pump([this] { return !vtr1->mounted.empty(); }));
    KELDHAM_CONTAINER_MSG m{};
    m.componentId = kVtr1;
    m.containerId = kTapeA;
    m.slotOrTask = 77;
    m.subCode = KELDHAM_CONTAINER_SCHEDULE;
    gKELDHAM_PARTS.container(&m);
    uint32_t tape = kTapeA;
    NTM_CURS *c = NTM_CURS_NEW_BY_FIELD(KELDHAM_BASE_ID, KELDHAM_TABLE_TAPS, nullptr, CP_FOURCC("MCON"), &tape,
                                        NTM_CURS_F_RAW);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(NTM_CURS_RECORD_COUNT(c, 0), 1u);
    NTM_CURS_DISPOSE(&c);
    m.slotOrTask = 78;
    m.subCode = KELDHAM_CONTAINER_UNSCHEDULE;
    gKELDHAM_PARTS.container(&m);
    c = NTM_CURS_NEW_BY_FIELD(KELDHAM_BASE_ID, KELDHAM_TABLE_TAPS, nullptr, CP_FOURCC("MCON"), &tape, NTM_CURS_F_RAW);
    ASSERT_NE(c, nullptr) << "another task's booking stays";
    NTM_CURS_DISPOSE(&c);
    m.slotOrTask = 77;
    gKELDHAM_PARTS.container(&m);
    c = NTM_CURS_NEW_BY_FIELD(KELDHAM_BASE_ID, KELDHAM_TABLE_TAPS, nullptr, CP_FOURCC("MCON"), &tape, NTM_CURS_F_RAW);
    EXPECT_EQ(c, nullptr);
    if (c) NTM_CURS_DISPOSE(&c);
}
// VTR 1 is a tape player kind on the python 9-pin deck (its line ttyV0):
// the deck's tape going out is the player's status, which the engine
// follows.
struct HamFlexiDeck : HamFlexi {
    static constexpr uint32_t kDeckId = 7;
    std::unique_ptr<vtr_test::VtrDeck> deck;
    std::vector<std::string> deckSaid;
    std::string part;

    void beforeLines() override
    {
        deck = std::make_unique<vtr_test::VtrDeck>("../devices/vtr_peer.py");
        const std::string path = deck->line(30);
        ASSERT_FALSE(path.empty());
        ports.portAt("ttyV0", path);
    }
    void beforeOpen() override
    {
        MPR_KINDS_REGISTER();
        ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_DEVICE_SETREC), 1);
        const std::vector<CP_SETREC_OP> ops = {
            {CP_SETREC_OP_SET, "MPR Device Setup[0].kind=6"},
            {CP_SETREC_OP_SET, "MPR Device Setup[0].name=Deck"},
            {CP_SETREC_OP_SET, "MPR Device Setup[0].deviceId=" + std::to_string(kDeckId)},
            {CP_SETREC_OP_SET, "MPR Device Setup[0].vtrKind=serial"},
            {CP_SETREC_OP_SET, "MPR Device Setup[0].vtrSerialPort=ttyV0"},
        };
        ASSERT_NE(MPR_TEST_START_FROM_SETTINGS(ops, kDeckId), nullptr);
        CORE_PUT_BE16(vtr1->setup + KELDHAM_TRC_MODE, uint16_t(KELDHAM_TRC_MODE_PLAYER));
        CORE_PUT_BE32(vtr1->setup + KELDHAM_TRC_PLAYER, kDeckId);
        _KELDHAM_CONFIG_SETUP_PLAYER(vtr1);
        alsoIdle = [this] {
            KELDHAM_IDLE();
            _MPR_IDLE(0);
            for (pollfd p{deck->out, POLLIN, 0}; poll(&p, 1, 0) > 0;) {
                char b[4096];
                const ssize_t n = read(deck->out, b, sizeof b);
                if (n <= 0) break;
                part.append(b, size_t(n));
            }
            for (size_t nl; (nl = part.find('\n')) != std::string::npos; part.erase(0, nl + 1))
                deckSaid.push_back(part.substr(0, nl));
        };
    }
    void TearDown() override
    {
        HamFlexi::TearDown();
        memset(gMPR_KINDS, 0, sizeof gMPR_KINDS);
        deck.reset();
    }
    // A line to the deck, once it is in effect.
    void tell(const std::string &line)
    {
        const size_t from = deckSaid.size();
        deck->send((line + "\n").c_str());
        EXPECT_TRUE(pump([&] { return std::find(deckSaid.begin() + from, deckSaid.end(), "ok") != deckSaid.end(); }))
            << line;
    }
    bool deckTook(const std::string &command) const
    {
        return std::any_of(deckSaid.begin(), deckSaid.end(), [&](const std::string &l) { return l.rfind(command, 0) == 0; });
    }
};

// The tape asked back from VTR 1 is ejected there; once the deck reports
// its cassette out, the engine unmounts it, deletes the player's MOUN row
// and has the cart return it to its bin, whose row is no longer in use.
TEST_F(HamFlexiDeck, ATapeTheDeckEjectsGoesBackToItsBin)
{
    tell("status 00 20 00 00 00");   // a tape in, stopped
    ASSERT_TRUE(pump([this] { return vtr1->statusSeen && !(vtr1->statusFlags & KELDHAM_MPR_F_OFFLINE); }));
    mountInLibrary(kTapeA, 0x6030);
    ASSERT_EQ(_KELDHAM_TAPE_MOVE(kVtr1, kTapeA, 0), 1);
    ASSERT_TRUE(hear("011011016030010101"));
    sim.say("007102110000");
    ASSERT_TRUE(pump([this] { return !vtr1->mounted.empty(); }));
    ASSERT_EQ(mounts(kVtr1).size(), 1u);
    sim.take();

    KELDHAM_CONTAINER_MSG m{};
    m.componentId = kVtr1;
    m.containerId = kTapeA;
    m.subCode = KELDHAM_CONTAINER_UNMOUNT;
    gKELDHAM_PARTS.container(&m);
    ASSERT_TRUE(pump([this] { return deckTook("cmd 20 0F"); })) << "the eject";
    settle();
    EXPECT_EQ(vtr1->mounted.size(), 1u) << "mounted until the deck says its tape is out";
    EXPECT_EQ(sim.take().find("011021"), std::string::npos) << "no return yet";

    tell("status 20 20 00 00 00");   // the cassette out
    ASSERT_TRUE(hear("011021010101016030")) << "the return from player 1 to bin 6030";
    EXPECT_TRUE(vtr1->mounted.empty());
    EXPECT_TRUE(mounts(kVtr1).empty());
    sim.say("007102210000");
    ASSERT_TRUE(hear("000a0180")) << "no cassette in a player: the lamp off";
    const std::vector<Mount> bins = mounts(kLibrary);
    ASSERT_EQ(bins.size(), 1u);
    EXPECT_EQ(bins[0].container, kTapeA);
    EXPECT_EQ(bins[0].inUse, 0u);
}

// A move from a tape of the library: its first action asks the cart for
// the tape in VTR 1, and the deck is cued only once the cart reports it
// there; the move's cleanup returns it (the deck ejects it, the cart puts
// it back in its bin) and the move goes only then.
TEST_F(HamFlexiDeck, ALibraryTapesMoveBringsItInAndReturnsIt)
{
    tell("status 20 20 00 00 00");   // no tape in the deck
    ASSERT_TRUE(pump([this] { return vtr1->statusSeen && !(vtr1->statusFlags & KELDHAM_MPR_F_OFFLINE); }));
    mountInLibrary(kTapeA, 0x6030);
    HamByHand::track(vtr1, 0, "", 10, "Video Out", ham_graph::kTape, ham_graph::kSdi);
    vtr1->setup[KELDHAM_TRC_NEEDS_MOUNTED] = 1;
    KELDHAM_DEVCOMPONENT *encoder =
        HamByHand::component(HamByHand::device("Encoders", 7), "Encoder", 71, KELDHAM_KIND_TRANSCODER);
    HamByHand::track(encoder, 40, "SDI In", 0, "", ham_graph::kSdi, ham_graph::kMovie);
    HamByHand::nodes(vtr1);
    HamByHand::nodes(encoder);
    KELD_MATERIAL_SPEC source = ham_graph::spec(KELD_MATERIAL_KIND_STORAGE, ham_graph::kTape);
    source.containerId = kTapeA;
    CPD_MAKE_FROM_FRAMES(&source.duration, 100);
    source.trim[0] = SMPTE_FRAMES2TIME(25 * 60);
    const uint32_t id = HamByHand::allocate(source, ham_graph::spec(KELD_MATERIAL_KIND_FILE, ham_graph::kMovie));
    KELDHAM_TRANSACTION *m = HamByHand::move(id);
    ASSERT_NE(m, nullptr);
    HamByHand::givePath(m, {vtr1->tracks[0]->node, encoder->tracks[0]->node});

    ASSERT_TRUE(hear("011011016030010101")) << "the tape asked into player 1";
    settle();
    EXPECT_FALSE(deckTook("cmd 24 31")) << "the cue waits for the tape";
    tell("status 00 20 00 00 00");   // the cassette in, seen by the player
    ASSERT_TRUE(pump([this] { return !(vtr1->statusFlags & KELDHAM_MPR_F_NO_TAPE); }));
    sim.say("007102110000");
    ASSERT_TRUE(pump([this] { return deckTook("cmd 24 31"); })) << "cued once the tape is in";
    EXPECT_EQ(vtr1->mounted.size(), 1u);
    tell("tc 00:00:55:00");   // the deck got there

    const KELD_HAM_CONTROL end{id, KELDHAM_CTL_DEALLOCATE, 0, 0};
    _KELDHAM_MMOVE_CONTROL(&end, 0);
    ASSERT_TRUE(pump([this] { return deckTook("cmd 20 0F"); })) << "the cleanup ejects the tape";
    tell("status 20 20 00 00 00");
    ASSERT_TRUE(hear("011021010101016030")) << "the cart returns it";
    EXPECT_NE(HamByHand::move(id), nullptr) << "the move waits for the tape back in its bin";
    sim.say("007102210000");
    EXPECT_TRUE(pump([&] { return HamByHand::move(id) == nullptr; }));
}

// With the content base in this process: the cassettes the cart reports
// in its bins become the library's tapes, a known label's by its barcode
// (the label cut to 24 characters), an unknown one's made anew.
struct HamFlexiTapes : HamFlexi {
    NTM_BASE *content = nullptr;
    static constexpr const char *kLong = "A TAPE WITH A LONG LABEL NAME";   // 29 characters
    static constexpr uint32_t kKnown = 700;

    void beforeOpen() override
    {
        const std::string folder = dir + "/content";
        mkdir(folder.c_str(), 0755);
        CP_FSSPEC spec{};
        ASSERT_EQ(FT_PATH_TO_SPEC(folder.c_str(), &spec, 1), 0);
        content = KELDCOM_DB_INIT(&spec);
        ASSERT_NE(content, nullptr);
        sim.bins = {{0x6030, "NEW ONE"}, {0x6029, kLong}};
        // The long label's tape, known by its barcode.
        const std::vector<uint8_t> ref = barcode(std::string(kLong).substr(0, KELDHAM_FLEXI_LABEL_MAX));
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, KELD_COM_T_CONTAINER, NTM_CURS_F_RAW, nullptr, nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &kKnown, 4, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELD_COM_F_NAME, 0, TEST_PSTR("Known tape"), 0, 0);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("MREF"), 0, ref.data(), uint32_t(ref.size()), 0);
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    void TearDown() override
    {
        HamFlexi::TearDown();
        if (content) KELDCOM_DB_KILL(&content);
    }
    static std::vector<uint8_t> barcode(const std::string &label)
    {
        std::vector<uint8_t> b(KELDCOM_BARCODE_SIZE, 0);
        b[5] = 1;
        b[KELDCOM_BARCODE_DATA - 1] = uint8_t(label.size());
        memcpy(b.data() + KELDCOM_BARCODE_DATA, label.data(), label.size());
        return b;
    }
};

TEST_F(HamFlexiTapes, CassettesFoundInBinsBecomeTheLibrarysTapes)
{
    // The tapes in the content base: the known one and one made for "NEW ONE".
    NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, KELD_COM_T_CONTAINER, nullptr, NTM_CURS_F_RAW);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(NTM_CURS_RECORD_COUNT(c, 0), 2u);
    uint32_t made = 0;
    for (uint32_t i = 0; i < 2; i++) {
        if (NTM_CURS_RECORD_GET_ID(c, 0, i) == kKnown) continue;
        made = NTM_CURS_RECORD_GET_ID(c, 0, i);
        uint8_t name[64] = {};
        NTM_CURS_FIELD_GET(c, 0, KELD_COM_F_NAME, i, name, sizeof name);
        EXPECT_EQ(STR_TEXT(name), "NEW ONE") << "the label without its trailing blanks";
        std::vector<uint8_t> ref(KELDCOM_BARCODE_SIZE);
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("MREF"), i, ref.data(), uint32_t(ref.size()));
        EXPECT_EQ(ref, barcode("NEW ONE"));
        uint16_t kind = 0;
        uint32_t flavour = 0;
        CPD length{};
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("KIND"), i, &kind, 2);
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("FLAV"), i, &flavour, 4);
        NTM_CURS_FIELD_GET(c, 0, KELD_COM_F_DURA, i, &length, sizeof length);
        EXPECT_EQ(kind, KELDHAM_FLEXI_TAPE_KIND);
        EXPECT_EQ(flavour, CP_FOURCC("BTAD"));
        EXPECT_EQ(length.hours, 1);
        EXPECT_EQ(length.minutes + length.seconds + length.frames, 0);
    }
    NTM_CURS_DISPOSE(&c);
    ASSERT_NE(made, 0u);
    // Both are mounted in the library at their bins (above 4095: not in use).
    std::vector<Mount> rows = mounts(kLibrary);
    std::sort(rows.begin(), rows.end(), [](const Mount &a, const Mount &b) { return a.slot < b.slot; });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].container, kKnown);
    EXPECT_EQ(rows[0].slot, 0x6029u);
    EXPECT_EQ(rows[1].container, made);
    EXPECT_EQ(rows[1].slot, 0x6030u);
    EXPECT_EQ(rows[0].inUse + rows[1].inUse, 0u);
    ASSERT_EQ(library->mounted.size(), 2u);
    std::vector<std::string> names;
    for (const auto &m : library->mounted) names.push_back(STR_TEXT(m.name));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Known tape", "NEW ONE"}));
}

}  // namespace ham_flexi_test
