// ham_graph.h -- small device graphs built by hand in a running hardware
// engine (no base), the player layer with its kinds for the moves' virtual
// players, the scouting trace caught line by line, the debug messages of
// the bus and a clock the tests set.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/imc.h"
#include "app/sysmess.h"
#include "core/byteorder.h"
#include "core/calendar.h"
#include "core/files.h"
#include "core/shell.h"
#include "core/strings.h"
#include "hardware/hameng.h"
#include "hardware/hammove.h"
#include "hardware/hardware.h"
#include "platform/ticks.h"
#include "platform/wallclock.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
#include "support/support.h"

namespace ham_graph {

constexpr uint32_t F(const char (&s)[5]) { return CP_FOURCC(s); }
// Flavours by their flags: tape (0x51), a signal (0x12), files (0x19).
const uint32_t kTape = F("BTAS"), kSdi = F("SDiV"), kMovie = F("MooV"), kMp4 = F("mp4 ");
const uint32_t kVideoComponent = F("VISO");   // "Video"

constexpr int64_t kTen = 1798538400;   // 2026-12-29 10:00:00 UTC
constexpr uint32_t kTicks0 = 500000;

// The clock `frame` frames after 10:00:00 (25 frames a second).
inline void at(int64_t frame)
{
    PLAT_WALLCLOCK_FIX(1, kTen + frame / 25, int32_t(frame % 25) * 40000, 0);
    PLAT_TICKS_FIX(1, kTicks0 + uint32_t(frame * 60 / 25));
    CPT_GET(nullptr);
}

// The system messages sent: (client, message number).
inline std::vector<std::pair<uint32_t, uint32_t>> gSystemMessages;
inline int32_t systemMessages(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || code != KELDACM_SYSMESS_REQUEST || size < 16) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    if (CORE_GET_BE32(p + 12)) gSystemMessages.push_back({CORE_GET_BE32(p + 8), CORE_GET_BE32(p + 12)});   // not a debug line
    KELDACM_IMC_REPLY(static_cast<KELDACM_IMC_MSG *>(message), 0, nullptr, 0, 0);
    return 1;
}

inline std::string gTrace;
inline void traceSink(const uint8_t *line) { gTrace += STR_TEXT(line); }

inline KELD_MATERIAL_SPEC spec(uint32_t kind, uint32_t flavour, uint32_t component = kVideoComponent)
{
    KELD_MATERIAL_SPEC s{};
    s.kind = kind;
    s.flavor = flavour;
    s.component = component;
    return s;
}

// The codes (and texts) of the move states heard on the bus.
struct Caught {
    int16_t code;
    uint32_t move;
    std::string text;
};
inline std::vector<Caught> gCaught;
constexpr uint32_t kCatcher = 0x6D657663;   // 'mevc'

inline int32_t catcher(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_EVENT || code != KELDACM_EVENT_MATERIAL_MOVE || size < sizeof(KELD_HAM_STATE)) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    gCaught.push_back({int16_t(CORE_GET_BE16(p + 12)), CORE_GET_BE32(p + 8),
                       std::string(reinterpret_cast<const char *>(p + 101), p[100])});
    return 0;
}

inline std::vector<int16_t> codes(uint32_t move = 0)
{
    std::vector<int16_t> out;
    for (const Caught &c : gCaught)
        if (!move || c.move == move) out.push_back(c.code);
    return out;
}

// A tape deck into a router (one input on layer 1, output 1 on layer 1 and
// output 2 on layer 2), and two encoders writing movies; no wires yet.
struct Site {
    KELDHAM_DEVICE *vtr, *routers, *encoders;
    KELDHAM_DEVCOMPONENT *deck, *matrix, *encoder, *encoderB;
};

// The hardware engine of this process on the folder, its parts and windows'
// handlers none (the windows': what `ui` registers).
inline void startEngine(const CP_FSSPEC *folder, void (*ui)(void) = nullptr)
{
    gKELDHAM_PARTS = {};
    gKELDHAM_UI = {};
    KELDHAM_REGISTER();
    if (ui) ui();
    // These sites are the tests' own, built by hand or written row by row:
    // this computer's registration at the start would add its device, and
    // the rebuild it causes would replace a graph built by hand.
    gKELDHAM_PARTS.registerComputer = nullptr;
    gKELD_APPL_FLAGS = KELD_MOD_HARDWARE;
    KELDHAM_INIT(folder);
}
// The engine and the player layer stopped.
inline void stopEngine()
{
    KELDHAM_KILL();
    gKELDHAM_PARTS = {};
    gKELDHAM_UI = {};
    MPR_KILL();
    gMPRDEVID = 0;
}

struct HamByHand : ::testing::Test {
    std::string dir;
    CP_FSSPEC folder{};

    void SetUp() override
    {
        TEST_RESET_CORE();
        _KELDACM_IMC_RESET();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        _DTU_INIT();
        at(0);
        dir = TEST_TEMP_DIR("hamgraph");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        MPR_KINDS_REGISTER();
        ASSERT_EQ(MPR_INIT(2), 1);
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
        startEngine(&folder);
        ASSERT_NE(gKELDHAM_ENG, nullptr);
        gKELDHAM_UI.trace = traceSink;
        gTrace.clear();
        gSystemMessages.clear();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, systemMessages, 0, 0, 0, 0, 0);
        gCaught.clear();
        KELDACM_IMC_REGISTER_MODULE_EXT(kCatcher, catcher, 0, 0, 0, 0, 0);
    }
    void TearDown() override
    {
        stopEngine();
        memset(gMPR_KINDS, 0, sizeof gMPR_KINDS);
        _KELDACM_IMC_RESET();
        gKELD_APPL_HARDWARE = {};
        gKELD_APPL_FLAGS = 0;
        gSHELL_OPTIONS.settingsDir = nullptr;
        PLAT_TICKS_FIX(0, 0);
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
        TEST_FILED_MESSAGES();
        TEST_RESET_CORE();
    }

    /* ---- the builder ---- */

    static KELDHAM_GRAPH &graph() { return gKELDHAM_ENG->graph; }
    static KELDHAM_DEVICE *device(const char *name, uint32_t id, uint32_t location = 0)
    {
        auto d = std::make_unique<KELDHAM_DEVICE>();
        STR_C2P(name, d->name);
        d->id = id;
        d->location = location;
        graph().devices.push_back(std::move(d));
        return graph().devices.back().get();
    }
    static KELDHAM_DEVCOMPONENT *component(KELDHAM_DEVICE *d, const char *name, uint32_t id, int16_t kind)
    {
        auto c = std::make_unique<KELDHAM_DEVCOMPONENT>();
        c->device = d;
        c->id = id;
        c->kind = kind;
        STR_C2P(name, c->name);
        d->components.push_back(std::move(c));
        return d->components.back().get();
    }
    // A track from connector `from` to `to` (0: none), source track `track`.
    static KELDHAM_TRANSCODER_TRACK *track(KELDHAM_DEVCOMPONENT *c, uint32_t from, const char *fromName, uint32_t to,
                                           const char *toName, uint32_t sourceFlavour, uint32_t destFlavour,
                                           uint32_t track = 0)
    {
        auto t = std::make_unique<KELDHAM_TRANSCODER_TRACK>();
        *t = {};
        t->component = c;
        t->from = from;
        STR_C2P(fromName, t->fromName);
        t->to = to;
        STR_C2P(toName, t->toName);
        t->sourceFlavour = sourceFlavour;
        t->destFlavour = destFlavour;
        t->sourceTrack = track;
        c->tracks.push_back(std::move(t));
        return c->tracks.back().get();
    }
    static KELDHAM_ROUTER_PORT *port(KELDHAM_DEVCOMPONENT *c, bool output, uint32_t connector, const char *name,
                                     int16_t layer, int16_t number)
    {
        auto p = std::make_unique<KELDHAM_ROUTER_PORT>();
        *p = {};
        p->component = c;
        p->connector = connector;
        STR_C2P(name, p->connectorName);
        p->layer = layer;
        p->number = number;
        (output ? c->outputs : c->inputs).push_back(std::move(p));
        return (output ? c->outputs : c->inputs).back().get();
    }
    static Site site()
    {
        Site s{};
        s.vtr = device("VTR 1", 1);
        s.deck = component(s.vtr, "Deck", 11, KELDHAM_KIND_TRANSCODER);
        track(s.deck, 0, "", 10, "Video Out", kTape, kSdi);
        s.routers = device("Router", 2);
        s.matrix = component(s.routers, "Matrix", 21, KELDHAM_KIND_ROUTER);
        port(s.matrix, false, 20, "In 1", 1, 1);
        port(s.matrix, true, 30, "Out 1", 1, 1);
        port(s.matrix, true, 31, "Out 2", 2, 1);
        s.encoders = device("Encoders", 3);
        s.encoder = component(s.encoders, "Encoder", 31, KELDHAM_KIND_TRANSCODER);
        track(s.encoder, 40, "SDI In", 0, "", kSdi, kMovie);
        s.encoderB = component(s.encoders, "Encoder B", 32, KELDHAM_KIND_TRANSCODER);
        track(s.encoderB, 41, "SDI In B", 0, "", kSdi, kMovie);
        for (auto *c : {s.deck, s.matrix, s.encoder, s.encoderB}) nodes(c);
        return s;
    }
    static void nodes(KELDHAM_DEVCOMPONENT *c) { _KELDHAM_CONFIG_ADD_DEVC_TO_NODES(c); }
    static void wire(uint32_t from, uint32_t to)
    {
        auto w = std::make_unique<KELDHAM_WIRE>();
        *w = {};
        w->id = uint32_t(graph().wires.size() + 1);
        w->from = from;
        w->to = to;
        graph().wires.push_back(std::move(w));
    }

    /* ---- moves ---- */

    static uint32_t allocate(const KELD_MATERIAL_SPEC &source, const KELD_MATERIAL_SPEC &destination,
                             uint32_t flags = 0, uint32_t owner = 0, int16_t mode = KELDHAM_MODE_MANUAL)
    {
        KELDHAM_MMOVE h{};
        h.sourceCount = h.destinationCount = 1;
        h.mode = mode;
        h.flags = flags;
        h.ownerId = owner;
        CPD_MAKE_FROM_FRAMES(&h.duration, 250);
        return _KELDHAM_MMOVE_ALLOCATE(&h, &source, &destination);
    }
    static KELDHAM_TRANSACTION *move(uint32_t id) { return _KELDHAM_MMOVE_FIND(id); }
    // The engine's idle, `passes` times.
    static void idle(int passes = 1)
    {
        for (int i = 0; i < passes; i++) KELDHAM_IDLE();
    }
    // A path of the nodes from the move's source to its destination.
    static KELDHAM_PATH *givePath(KELDHAM_TRANSACTION *m, const std::vector<KELDHAM_NODE *> &steps)
    {
        auto p = std::make_unique<KELDHAM_PATH>();
        p->source = m->sources.empty() ? KELD_MATERIAL_SPEC{} : m->sources[0];
        p->destination = m->destinations.empty() ? KELD_MATERIAL_SPEC{} : m->destinations[0];
        for (KELDHAM_NODE *n : steps) {
            p->steps.push_back(KELDHAM_PATH_STEP{});
            p->steps.back().node = n;
        }
        m->paths.push_back(std::move(p));
        return m->paths.back().get();
    }
    // The component names of a path's steps, ':' between them, with 'i' or
    // 'o' and the port number for a router port.
    static std::string route(const KELDHAM_PATH &p)
    {
        std::string s;
        for (const KELDHAM_PATH_STEP &st : p.steps) {
            if (!s.empty()) s += ":";
            s += STR_TEXT(st.node->component->name);
            if (st.node->input) s += " i" + std::to_string(st.node->input->number);
            if (st.node->output) s += " o" + std::to_string(st.node->output->number);
        }
        return s;
    }
    static std::vector<std::string> routes(const KELDHAM_TRANSACTION *m)
    {
        std::vector<std::string> out;
        for (auto &p : m->paths) out.push_back(route(*p));
        return out;
    }
};

inline size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

}  // namespace ham_graph
