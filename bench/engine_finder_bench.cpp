// bench/engine_finder_bench.cpp: re-indexing 100,000 clips in this
// process: each clip's record read a page at a time, its name cut into
// words, each word looked up in WORD, its W2IT rows read and rewritten.
// Against SQLite's FTS5 indexing the same 100,000 names in one transaction
// into a file without syncing it; same run. The index already holds the
// clips (the first run made their words), so ours rewrites what it finds,
// as a re-index of a live base does. Aim: at least 2,000 things a second.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/rem.h"
#include "content/comids.h"
#include "core/async.h"
#include "core/core.h"
#include "core/files.h"
#include "core/resources.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "engine/comeng.h"
#include "engine/comfinder.h"
#include "engine/engine.h"
#include "engine_world.h"
#include "ratio.h"

namespace {

constexpr uint32_t kClips = 100000;

// Clip names of three to five words from a vocabulary of some thousands.
const std::vector<std::string> &names()
{
    static const std::vector<std::string> n = [] {
        static const char *const stems[] = {"goal", "match", "interview", "weather", "storm", "harbour", "vote",
                                            "council", "school", "fire", "concert", "market", "road", "night"};
        std::mt19937 rng(11);
        std::vector<std::string> out;
        for (uint32_t i = 0; i < kClips; i++) {
            std::string s;
            const uint32_t words = 3 + rng() % 3;
            for (uint32_t w = 0; w < words; w++) {
                if (w) s += ' ';
                s += stems[rng() % std::size(stems)];
                s += std::to_string(rng() % 300);
            }
            out.push_back(s);
        }
        return out;
    }();
    return n;
}

struct World : BENCH_ENGINE {
    World() : BENCH_ENGINE("finder-bench")
    {
        if (!up) return;
        up = false;
        if (!addClips()) return;
        KELD_COM_FINDER_SRV_INIT();
        KELD_COM_FINDER_SRV_STATUS s{};
        up = _KELD_COM_FINDER_SRV_STATUS(&s) == 1;
    }
    // The clips, before the index runs (so that it does not follow them).
    static bool addClips()
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, CP_FOURCC("CLIP"), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr,
                                   nullptr, 0);
        if (!c || !NTM_CURS_SELECTION_CREATE(c, kClips, 1)) return false;
        for (uint32_t i = 0; i < kClips; i++) {
            uint8_t p[256];
            STR_C2P(names()[i].c_str(), p);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("NAME"), i, p, p[0] + 1u, NTM_CURS_SET_QUIET);
        }
        const bool ok = NTM_CURS_SELECTION_INSERT(c, 1) == 1;
        NTM_CURS_DISPOSE(&c);
        return ok;
    }
    static bool reIndex()
    {
        KELD_COM_FINDER_SRV_RE_INDEX(1);
        KELD_COM_FINDER_SRV_STATUS s{};
        while (_KELD_COM_FINDER_SRV_STATUS(&s) && (s.reIndexing || s.groups || s.busy)) {
            _NTM_JOB_IDLE_ALL(gKELDCOM_ENG->base);
            _CP_ASYNC_TASKS();
        }
        return !s.reIndexing;
    }
};

World &world()
{
    static World w;
    return w;
}

void BM_FinderReIndex(benchmark::State &st)
{
    World &w = world();
    if (!w.up) {
        st.SkipWithError("no word index");
        return;
    }
    World::reIndex();   // the words made once, before the timed runs
    for (auto _ : st)
        if (!World::reIndex()) st.SkipWithError("the re-index failed");
    st.SetItemsProcessed(int64_t(st.iterations()) * kClips);
}

void BM_SqliteFts5(benchmark::State &st)
{
    const std::vector<std::string> &n = names();
    for (auto _ : st) {
        st.PauseTiming();
        BENCH_SQLITE peer("fts", "CREATE VIRTUAL TABLE clip USING fts5(name);");
        sqlite3 *db = peer.db;
        sqlite3_stmt *ins = peer.prepare("INSERT INTO clip(rowid, name) VALUES(?, ?)");
        st.ResumeTiming();
        int failures = !ins;
        if (ins) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (uint32_t i = 0; ins && i < kClips; i++) {
            sqlite3_bind_int64(ins, 1, i + 1);
            sqlite3_bind_text(ins, 2, n[i].c_str(), int(n[i].size()), SQLITE_STATIC);
            failures += sqlite3_step(ins) != SQLITE_DONE;
            sqlite3_reset(ins);
        }
        if (ins) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        st.PauseTiming();
        if (failures) st.SkipWithError("sqlite failed");
        sqlite3_finalize(ins);
        peer.end();
        st.ResumeTiming();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kClips);
}

}  // namespace

BENCHMARK(BM_FinderReIndex)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteFts5)->Unit(benchmark::kMillisecond)->Iterations(1);
KELD_BENCH_RATIO("BM_FinderReIndex/iterations:1", "BM_SqliteFts5/iterations:1",
                 "re-indexing 100,000 clips / SQLite FTS5 indexing their names");
KELD_BENCH_MAIN();
