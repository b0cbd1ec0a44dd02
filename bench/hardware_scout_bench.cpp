// bench/hardware_scout_bench.cpp: one move from a tape deck to a movie file
// scouted whole and ranked (analysis, sort, selection, lock) on a site
// graph of 500 nodes and 2000 wires: the deck, four layers of 100 signal
// relays (each a transcoder of its own) and 99 encoders; the deck feeds
// two relays, every relay four of the next layer, every last-layer relay
// about eight encoders. Against SQLite enumerating the same simple paths
// from the deck to the encoders over the same wires with a recursive query
// (the path kept as text, a node not taken twice); same run, the counts
// checked equal.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "hardware/hameng.h"
#include "hardware/hammove.h"
#include "engine_world.h"
#include "ratio.h"

namespace {

constexpr uint32_t F(const char (&s)[5]) { return CP_FOURCC(s); }
constexpr uint32_t kLayers = 4, kRelays = 100, kEncoders = 99, kWires = 2000;
constexpr uint32_t kDeckFanOut = 2, kRelayFanOut = 4;
// Node numbers (the SQLite side's): the deck 0, relay r of layer l 1 + l * 100 + r, the encoders after.
constexpr uint32_t relayNode(uint32_t layer, uint32_t r) { return 1 + layer * kRelays + r; }
constexpr uint32_t encoderNode(uint32_t e) { return 1 + kLayers * kRelays + e; }
// Connectors: a node's entering connector is 10000 + its number, its leaving one 20000 + it.
constexpr uint32_t in(uint32_t node) { return 10000 + node; }
constexpr uint32_t out(uint32_t node) { return 20000 + node; }

std::vector<std::pair<uint32_t, uint32_t>> siteWires()
{
    std::vector<std::pair<uint32_t, uint32_t>> w;
    for (uint32_t j = 0; j < kDeckFanOut; j++) w.push_back({0, relayNode(0, j)});
    for (uint32_t l = 0; l + 1 < kLayers; l++)
        for (uint32_t r = 0; r < kRelays; r++)
            for (uint32_t j = 0; j < kRelayFanOut; j++)
                w.push_back({relayNode(l, r), relayNode(l + 1, (r * kRelayFanOut + j) % kRelays)});
    for (uint32_t i = 0; w.size() < kWires; i++)
        w.push_back({relayNode(kLayers - 1, (i / 8) % kRelays), encoderNode(i % kEncoders)});
    return w;
}

struct Site {
    KELDHAM_ENGINE engine{};
    bool up = false;
    Site()
    {
        _CP_CORE_CREATE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        gKELDHAM_ENG = &engine;
        gKELDHAM_UI = {};
        auto add = [&](const std::string &name, uint32_t from, uint32_t to, uint32_t src, uint32_t dst) {
            auto d = std::make_unique<KELDHAM_DEVICE>();
            d->id = uint32_t(engine.graph.devices.size() + 1);
            STR_C2P(name.c_str(), d->name);
            auto c = std::make_unique<KELDHAM_DEVCOMPONENT>();
            c->device = d.get();
            c->id = d->id;
            c->kind = KELDHAM_KIND_TRANSCODER;
            STR_C2P(name.c_str(), c->name);
            auto t = std::make_unique<KELDHAM_TRANSCODER_TRACK>();
            *t = {};
            t->component = c.get();
            t->from = from;
            t->to = to;
            t->sourceFlavour = src;
            t->destFlavour = dst;
            c->tracks.push_back(std::move(t));
            KELDHAM_DEVCOMPONENT *made = c.get();
            d->components.push_back(std::move(c));
            engine.graph.devices.push_back(std::move(d));
            _KELDHAM_CONFIG_ADD_DEVC_TO_NODES(made);
        };
        add("Deck", 0, out(0), F("BTAS"), F("SDiV"));
        for (uint32_t l = 0; l < kLayers; l++)
            for (uint32_t r = 0; r < kRelays; r++) {
                const uint32_t n = relayNode(l, r);
                add("Relay " + std::to_string(n), in(n), out(n), F("SDiV"), F("SDiV"));
            }
        for (uint32_t e = 0; e < kEncoders; e++)
            add("Encoder " + std::to_string(e), in(encoderNode(e)), 0, F("SDiV"), F("MooV"));
        for (auto [from, to] : siteWires()) {
            auto w = std::make_unique<KELDHAM_WIRE>();
            *w = {};
            w->from = out(from);
            w->to = in(to);
            engine.graph.wires.push_back(std::move(w));
        }
        up = engine.graph.nodes.size() == 500 && engine.graph.wires.size() == kWires;
        keld_bench::note("site: " + std::to_string(engine.graph.nodes.size()) + " nodes, " +
                         std::to_string(engine.graph.wires.size()) + " wires");
    }
    ~Site()
    {
        engine.moves.clear();
        gKELDHAM_ENG = nullptr;
    }
};

Site &site()
{
    static Site s;
    return s;
}

// One move scouted whole and ranked; the number of paths found.
size_t scoutAndRank(uint32_t id)
{
    auto m = std::make_unique<KELDHAM_TRANSACTION>();
    m->id = id;
    m->header.mode = KELDHAM_MODE_MANUAL;
    KELD_MATERIAL_SPEC s{}, d{};
    s.kind = KELD_MATERIAL_KIND_STORAGE;
    s.flavor = F("BTAS");
    s.component = F("VISO");
    d.kind = KELD_MATERIAL_KIND_FILE;
    d.flavor = F("MooV");
    d.component = s.component;
    m->sources.push_back(s);
    m->destinations.push_back(d);
    m->header.sourceCount = m->header.destinationCount = 1;
    KELDHAM_TRANSACTION *move = m.get();
    site().engine.moves.push_back(std::move(m));
    _KELDHAM_MMOVE_SCOUT_SPAWN(move);
    for (auto &scout : move->scouts)
        while (!scout->finished) _KELDHAM_MMOVE_SCOUT_ONE(move, scout.get());
    const size_t found = move->paths.size();
    _KELDHAM_MMOVE_SCOUT_CLEANUP(move);
    _KELDHAM_MMOVE_PATH_SELECT(move);
    _KELDHAM_MMOVE_PATH_UNLOCK(move);
    site().engine.moves.clear();
    return found;
}

const char *kSchema = "CREATE TABLE wires(src INTEGER, dst INTEGER);"
                      "CREATE INDEX wires_src ON wires(src);"
                      "CREATE TABLE encoders(id INTEGER PRIMARY KEY);";
const char *kPaths = "WITH RECURSIVE walk(node, path, depth) AS ("
                     " SELECT 0, ',0,', 0"
                     " UNION ALL"
                     " SELECT w.dst, walk.path || w.dst || ',', walk.depth + 1 FROM walk JOIN wires w ON w.src = walk.node"
                     " WHERE instr(walk.path, ',' || w.dst || ',') = 0 AND walk.depth < 100)"
                     " SELECT count(*) FROM walk WHERE node IN (SELECT id FROM encoders)";

struct Peer : BENCH_SQLITE {
    Peer() : BENCH_SQLITE("scout-bench", kSchema)
    {
        sqlite3_stmt *w = prepare("INSERT INTO wires VALUES(?, ?)");
        sqlite3_stmt *e = prepare("INSERT INTO encoders VALUES(?)");
        if (!w || !e) return;
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (auto [from, to] : siteWires()) {
            sqlite3_bind_int(w, 1, int(from));
            sqlite3_bind_int(w, 2, int(to));
            sqlite3_step(w);
            sqlite3_reset(w);
        }
        for (uint32_t i = 0; i < kEncoders; i++) {
            sqlite3_bind_int(e, 1, int(encoderNode(i)));
            sqlite3_step(e);
            sqlite3_reset(e);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(w);
        sqlite3_finalize(e);
    }
    size_t paths() const
    {
        sqlite3_stmt *q = prepare(kPaths);
        size_t n = 0;
        if (q && sqlite3_step(q) == SQLITE_ROW) n = size_t(sqlite3_column_int64(q, 0));
        sqlite3_finalize(q);
        return n;
    }
};

Peer &peer()
{
    static Peer p;
    return p;
}

void BM_ScoutAndRank(benchmark::State &st)
{
    if (!site().up) {
        st.SkipWithError("the site was not built");
        return;
    }
    const size_t want = peer().paths();
    uint32_t id = 0;
    size_t found = 0;
    for (auto _ : st) found = scoutAndRank(++id);
    if (found != want || !found)
        st.SkipWithError(("ours found " + std::to_string(found) + " paths, SQLite " + std::to_string(want)).c_str());
    keld_bench::note("paths: " + std::to_string(found) + " (SQLite " + std::to_string(want) + ")");
}

void BM_SqliteRecursivePaths(benchmark::State &st)
{
    if (!peer().db) {
        st.SkipWithError("no SQLite base");
        return;
    }
    size_t n = 0;
    for (auto _ : st) benchmark::DoNotOptimize(n = peer().paths());
    if (!n) st.SkipWithError("SQLite found no path");
}

}  // namespace

BENCHMARK(BM_ScoutAndRank)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SqliteRecursivePaths)->Unit(benchmark::kMillisecond)->Iterations(5);

KELD_BENCH_RATIO("BM_ScoutAndRank/iterations:5", "BM_SqliteRecursivePaths/iterations:5", "scout and rank one move");

KELD_BENCH_MAIN();
