// bench/engine_sbinq_bench.cpp: smart-bin queries in this process over
// 100,000 clips: a full query of three filters (kind, name beginning,
// duration above) and an incremental one of 10 changed clips, as the
// smart-bin engine runs them. Against SQLite answering the same filters from
// indexed columns and bringing a membership table up to date, in the same
// run. Aims: the full query within 1 s, the incremental one within 50 ms.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/rem.h"
#include "content/comids.h"
#include "content/project.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "engine/comeng.h"
#include "engine/comsbineng.h"
#include "engine_world.h"
#include "ratio.h"

namespace {

// Builds one set of clips twice, in the engine's base and in an SQLite file, and times the same
// smart-bin condition on both. World inserts the clips, the bin and its filters, then lets the
// engine settle; Peer loads the same names and durations. The full benchmarks query every clip.
// The incremental ones first rename the clips of changedClips() off the clock, then time the
// update of the members. Both engine benchmarks share one World and both SQLite ones share one
// Peer, so what one run leaves behind is where the next begins.
constexpr uint32_t kClips = 100000, kChanged = 10;
// 750 frames, counting 25 to the second as clipFrames() does.
constexpr uint32_t kLongFrames = 30 * 25;   // the duration filter: above 30 s
const char *const kStems[] = {"goal", "match", "interview", "weather", "storm", "harbour", "vote", "council"};

// Clip i: its name's stem and its duration in frames.
std::string clipName(uint32_t i) { return std::string(kStems[i % std::size(kStems)]) + " " + std::to_string(i); }
// Spreads durations over 0 to 2999 frames without a random source, so both sides get equal values.
// Clip 1 gets 7919 % 3000 = 1919 frames. The largest product, 99,999 * 7919, still fits in 32
// bits; a much larger kClips would wrap.
uint32_t clipFrames(uint32_t i) { return (i * 7919u) % (120 * 25); }

// The filters' condition in plain code. Only every eighth clip has the stem "goal": clip 8 has 352
// frames and fails, clip 24 has 1056 and is the first to pass. Keep it in step with addBin() and
// Peer::query().
bool passes(uint32_t i) { return i % std::size(kStems) == 0 && clipFrames(i) > kLongFrames; }

// The clips an incremental run changes: the first kChanged members.
const std::vector<uint32_t> &changedClips()
{
    static const std::vector<uint32_t> c = [] {
        std::vector<uint32_t> out;
        // Gives clips 24, 32, 40, 48, 56, 64, 88, 96, 104 and 112. The loop has no bound at
        // kClips, so kChanged must stay below the number of members.
        for (uint32_t i = 0; out.size() < kChanged; i++)
            if (passes(i)) out.push_back(i);
        return out;
    }();
    return c;
}

void turn()
{
    // The REM engine may be absent and is tested for; the content engine is not, so turn() may run
    // only once the world's engine is up.
    if (gKELDREM_ENG && gKELDREM_ENG->base) _NTM_JOB_IDLE_ALL(gKELDREM_ENG->base);
    _NTM_JOB_IDLE_ALL(gKELDCOM_ENG->base);
    _CP_ASYNC_TASKS();
}

struct World : BENCH_ENGINE {
    uint32_t bin = 0;
    // ids[i] is the record id of clip i, the link between the formulas above and the base.
    std::vector<uint32_t> ids;
    // True while the changed clips carry their "renamed" names.
    bool flipped = false;

    World() : BENCH_ENGINE("sbinq-bench")
    {
        if (!up) return;
        // The steps run in this order and stop at the first failure, which leaves up false and
        // makes both engine benchmarks skip.
        up = addClips() && addBin() && settle();
    }
    bool addClips()
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, CP_FOURCC("CLIP"), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr,
                                   nullptr, 0);
        if (!c || !NTM_CURS_SELECTION_CREATE(c, kClips, 1)) return false;
        for (uint32_t i = 0; i < kClips; i++) {
            uint8_t p[256];
            STR_C2P(clipName(i).c_str(), p);
            // The name is a length byte followed by its text, so "goal 8" is written as 6 + 1 = 7
            // bytes.
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("NAME"), i, p, p[0] + 1u, NTM_CURS_SET_QUIET);
            CPD d{};
            CPD_MAKE_FROM_FRAMES(&d, clipFrames(i));
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("DURA"), i, &d, sizeof d, NTM_CURS_SET_QUIET);
            ids.push_back(NTM_CURS_RECORD_GET_ID(c, 1, i));
        }
        const bool ok = NTM_CURS_SELECTION_INSERT(c, 1) == 1;
        NTM_CURS_DISPOSE(&c);
        return ok;
    }
    // Inserts a single record: words are fields set by value, bytes are fields set from a buffer.
    // id may be null when the caller has no use for it.
    static bool insert(uint32_t table, const std::vector<std::pair<uint32_t, uint32_t>> &words,
                       const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> &bytes, uint32_t *id)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        if (!c || !NTM_CURS_SELECTION_CREATE(c, 1, 1)) return false;
        for (const auto &[f, v] : words) NTM_CURS_FIELD_SET_BY_VAL(c, 1, f, 0, v);
        for (const auto &[f, b] : bytes)
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, f, 0, b.data(), uint32_t(b.size()), NTM_CURS_SET_QUIET);
        if (id) *id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        const bool ok = NTM_CURS_SELECTION_INSERT(c, 1) == 1;
        NTM_CURS_DISPOSE(&c);
        return ok;
    }
    // The smart bin and its three filters.
    bool addBin()
    {
        std::vector<uint8_t> name(64, 0);
        STR_C2P("Long goals", name.data());
        if (!insert(CP_FOURCC("PBIN"), {{CP_FOURCC("PROJ"), 1}, {CP_FOURCC("PBIN"), 2}, {CP_FOURCC("TYPE"), KELD_BIN_SMART}},
                    {{CP_FOURCC("NAME"), name}}, &bin))
            return false;
        // Each filter value is a zero-filled block of fixed size with the operand at its front.
        std::vector<uint8_t> clips(KELDCOM_SBIN_FILTER_VALUE, 0), goal(KELDCOM_SBIN_FILTER_VALUE, 0),
            longer(KELDCOM_SBIN_FILTER_VALUE, 0);
        CORE_PUT_BE32(clips.data(), 8);
        STR_C2P("goal", goal.data());
        CPD d{};
        CPD_MAKE_FROM_FRAMES(&d, kLongFrames);
        // The filter's duration goes through CPD_SWIXEL before it is stored, whereas the clips'
        // own DURA fields are written just as CPD_MAKE_FROM_FRAMES leaves them.
        CPD_SWIXEL(&d);
        memcpy(longer.data(), &d, sizeof d);
        // The PBIN field ties each filter to the bin inserted above, so the bin must have its id
        // first.
        const auto filter = [&](uint32_t property, uint32_t mode, uint32_t calc, const std::vector<uint8_t> &from) {
            return insert(CP_FOURCC("FLTR"),
                          {{CP_FOURCC("PBIN"), bin}, {CP_FOURCC("PROP"), property}, {CP_FOURCC("MODE"), mode},
                           {CP_FOURCC("DATS"), calc}},
                          {{CP_FOURCC("FROM"), from}}, nullptr);
        };
        return filter(CP_FOURCC("KIND"), 1, 0, clips) && filter(CP_FOURCC("NAME"), 1, 1, goal) &&
               filter(CP_FOURCC("DURA"), 6, 0, longer);
    }
    // Looked up by id at each use, so no pointer is held across turns; the result can be null.
    KELDCOM_SBIN *smart() const { return _KELDCOM_SBIN_ENG_BIN_FIND(bin); }
    bool idle() const
    {
        const KELDCOM_SBIN *b = smart();
        // An empty query list is not enough: a change may be noted but not yet turned into a
        // query, so changedTotal must be 0 as well.
        return b && b->queries.empty() && gKELDCOM_SBIN_ENG && !gKELDCOM_SBIN_ENG->changedTotal;
    }
    // The filters loaded and the first queries (on the change, then on the
    // bin's first timer) run, so that no query of the engine's own falls
    // into a timed run.
    bool settle()
    {
        // Turns run for this whole span even if idle() already holds, because the bin is also idle
        // before its first timer fires. Only after that is idle() waited for, up to 60 seconds
        // more.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(KELDCOM_SBIN_FIRST_QUERY_SECONDS + 2);
        while (std::chrono::steady_clock::now() < end) turn();
        while (!idle() && std::chrono::steady_clock::now() < end + std::chrono::seconds(60)) turn();
        return smart() && smart()->filters.size() == 3 && idle();
    }
    bool runUntilIdle() const
    {
        // idle() is tested before the first turn, so the caller must have queued its work already
        // or this returns at once. The limit counts turns, not time.
        for (uint64_t i = 0; !idle(); i++) {
            if (i > 100000000) return false;
            turn();
        }
        return true;
    }
    // The changed clips renamed: they leave the bin; every other run they
    // come back.
    bool change()
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, CP_FOURCC("CLIP"), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr,
                                   nullptr, 0);
        if (!c) return false;
        std::vector<uint32_t> wanted;
        for (uint32_t i : changedClips()) wanted.push_back(ids[i]);
        bool ok = NTM_CURS_FETCH_BY_ID(c, wanted.data(), kChanged, 1, 1) == 1 && NTM_CURS_RECORD_COUNT(c, 0) == kChanged;
        for (uint32_t i = 0; ok && i < kChanged; i++) ok = NTM_CURS_RECORD_TO_SELECTION(c, c, 0, i) != 0;
        for (uint32_t i = 0; ok && i < kChanged; i++) {
            const uint32_t clip = NTM_CURS_RECORD_GET_ID(c, 1, i);
            // Finds the clip's number from its id instead of relying on the order of the fetch.
            // The linear search costs nothing in the results, since the caller has paused the
            // timer.
            const uint32_t n = uint32_t(std::find(ids.begin(), ids.end(), clip) - ids.begin());
            uint8_t p[256];
            // Clip 24 goes from "goal 24" to "renamed 24" and back. Its duration stays, so the
            // name filter alone decides whether it is a member.
            STR_C2P((flipped ? clipName(n) : "renamed " + std::to_string(n)).c_str(), p);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("NAME"), i, p, p[0] + 1u, NTM_CURS_SET_QUIET);
        }
        ok = ok && NTM_CURS_SELECTION_MODIFY(c, 1) == 1;
        NTM_CURS_DISPOSE(&c);
        flipped = !flipped;
        return ok;
    }
};

World &world()
{
    static World w;
    return w;
}

uint32_t expectedMembers()
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < kClips; i++) n += passes(i);
    return n;
}

void BM_SbinFullQuery(benchmark::State &st)
{
    World &w = world();
    if (!w.up) {
        st.SkipWithError("no smart bin");
        return;
    }
    keld_bench::note("full query: " + std::to_string(kClips) + " clips, " + std::to_string(expectedMembers()) +
                     " pass the three filters");
    for (auto _ : st) {
        // The query is only started here; the turns in runUntilIdle() carry it out, so both belong
        // to the timed part.
        _KELDCOM_SBIN_ENG_QUERY_NEW(w.smart(), 1);
        if (!w.runUntilIdle()) st.SkipWithError("the query did not end");
    }
}

void BM_SbinIncrementalQuery(benchmark::State &st)
{
    World &w = world();
    if (!w.up) {
        st.SkipWithError("no smart bin");
        return;
    }
    for (auto _ : st) {
        st.PauseTiming();
        const bool changed = w.change();
        st.ResumeTiming();
        if (!changed) st.SkipWithError("the clips did not change");
        // The benchmark itself reports each changed clip to the smart-bin engine, and this report
        // is what the incremental query starts from.
        for (uint32_t i : changedClips()) KELDCOM_SBIN_ENG_THING_CHANGED(CP_FOURCC("clip"), w.ids[i]);
        if (!w.runUntilIdle()) st.SkipWithError("the query did not end");
    }
}

// The peer: the clips in an indexed table and the bin's members in another.
struct Peer : BENCH_SQLITE {
    Peer()
        : BENCH_SQLITE("sbinq", "CREATE TABLE clip(id INTEGER PRIMARY KEY, kind INTEGER, name TEXT, dura INTEGER);"
                                "CREATE INDEX clip_name ON clip(name);"
                                "CREATE INDEX clip_dura ON clip(dura);"
                                "CREATE TABLE inbi(bin INTEGER, id INTEGER, PRIMARY KEY(bin, id));")
    {
        sqlite3_stmt *ins = prepare("INSERT INTO clip VALUES(?, 0, ?, ?)");
        if (!ins) return;
        // One transaction for the whole load, which saves a commit for each of the 100,000 rows.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (uint32_t i = 0; i < kClips; i++) {
            const std::string n = clipName(i);
            // Row ids start at 1, so clip i is row i + 1; the incremental benchmark relies on this
            // shift.
            sqlite3_bind_int64(ins, 1, i + 1);
            // SQLITE_TRANSIENT makes SQLite copy the text, as n lasts only for this pass.
            sqlite3_bind_text(ins, 2, n.c_str(), int(n.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(ins, 3, clipFrames(i));
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(ins);
    }
    // The members brought up to date for the clips the condition names.
    bool query(const std::string &among)
    {
        // A prefix test written as a range: "goal 24" sorts from 'goal' up to but not including
        // 'goam'. In this form the index on name can serve it.
        const std::string pass = "SELECT id FROM clip WHERE kind = 0 AND name >= 'goal' AND name < 'goam' AND dura > " +
                                 std::to_string(kLongFrames) + among;
        // Adds clips that pass and are not yet members, then deletes members that no longer pass.
        // The deletion needs the same restriction as pass: without it, an incremental run would
        // drop every member outside its ten clips. "WHERE 1" is there so that among, which begins
        // with " AND", can be appended.
        const std::string sql = "BEGIN;INSERT OR IGNORE INTO inbi SELECT 1, id FROM (" + pass + ");" +
                                "DELETE FROM inbi WHERE bin = 1" + (among.empty() ? "" : " AND id IN (SELECT id FROM clip WHERE 1" + among + ")") +
                                " AND id NOT IN (" + pass + ");COMMIT;";
        return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
};

Peer &peer()
{
    static Peer p;
    return p;
}

void BM_SqliteFullQuery(benchmark::State &st)
{
    Peer &p = peer();
    // The first pass fills the membership table; the later ones run the same statements over
    // members already up to date.
    for (auto _ : st)
        if (!p.db || !p.query("")) st.SkipWithError("sqlite failed");
}

void BM_SqliteIncrementalQuery(benchmark::State &st)
{
    Peer &p = peer();
    std::string list;
    for (uint32_t i : changedClips()) list += (list.empty() ? "" : ",") + std::to_string(i + 1);
    const std::string among = " AND id IN (" + list + ")";
    bool flipped = false;
    for (auto _ : st) {
        st.PauseTiming();
        // Row 25 becomes "renamed 24", then "goal 24" again. The changed clips all have the stem
        // "goal", so the second form restores exactly what clipName() gave.
        const std::string rename = std::string("UPDATE clip SET name = '") + (flipped ? "goal" : "renamed") +
                                   " ' || (id - 1) WHERE id IN (" + list + ")";
        flipped = !flipped;
        const bool renamed = p.db && sqlite3_exec(p.db, rename.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        st.ResumeTiming();
        if (!renamed || !p.query(among)) st.SkipWithError("sqlite failed");
    }
}

}  // namespace

// The iteration count is part of the name a benchmark reports, so a new count here must also go
// into the KELD_BENCH_RATIO names below.
BENCHMARK(BM_SbinFullQuery)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SqliteFullQuery)->Unit(benchmark::kMillisecond)->Iterations(5);
// With an even count the renames cancel out, and the clips end the run with their first names.
BENCHMARK(BM_SbinIncrementalQuery)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SqliteIncrementalQuery)->Unit(benchmark::kMillisecond)->Iterations(20);
KELD_BENCH_RATIO("BM_SbinFullQuery/iterations:5", "BM_SqliteFullQuery/iterations:5",
                 "full smart-bin query of 3 filters over 100,000 clips / SQLite with indexes (aim: 1 s)");
KELD_BENCH_RATIO("BM_SbinIncrementalQuery/iterations:20", "BM_SqliteIncrementalQuery/iterations:20",
                 "incremental query of 10 changed clips / SQLite with indexes (aim: 50 ms)");
KELD_BENCH_MAIN();
