// bench/engine_cjob_bench.cpp: 10,000 materials registered without probing
// their files: materials whose data lives in the record (flag 0x200, 'DATA'
// filled), each worked by a material job of its own in this process (its
// record fetched, synchronised and written in a transaction of its own:
// status, master, kind, name), the jobs driven by the engine's idle.
// Against SQLite updating the same 10,000 rows (status, master, kind, name)
// one statement at a time, each its own transaction, without syncing the
// file (ours does not sync either); same run. The aim is at least 200
// materials a second.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/rem.h"
#include "content/clipres.h"
#include "core/async.h"
#include "core/core.h"
#include "core/files.h"
#include "core/resources.h"
#include "core/smpte.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "engine/comcjob.h"
#include "engine/comdb.h"
#include "engine/comeng.h"
#include "engine/engine.h"
#include "engine_world.h"
#include "ratio.h"

namespace {

constexpr uint32_t kMaterials = 10000;
constexpr uint32_t kMEDI = CP_FOURCC("MEDI");

struct World : BENCH_ENGINE {
    World() : BENCH_ENGINE("cjob-bench") {}
};

World &world()
{
    static World w;
    return w;
}

// Materials first..first + n - 1, data in the record, not yet synchronised.
bool insertMaterials(uint32_t first, uint32_t n)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kMEDI, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
    if (!c || !NTM_CURS_SELECTION_CREATE(c, n, 0)) return false;
    const uint8_t data[] = {1, 'x'};
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t id = first + i;
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, i, &id, 4, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("FLAG"), i, KELDCOM_MEDI_F_NO_FILE);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("DATA"), i, data, sizeof data, 0);
    }
    const bool done = NTM_CURS_SELECTION_INSERT(c, 1) == 1;
    NTM_CURS_DISPOSE(&c);
    return done;
}

void BM_MaterialJobs(benchmark::State &st)
{
    World &w = world();
    if (!w.up) {
        st.SkipWithError("no content engine");
        return;
    }
    uint32_t first = 1;
    for (auto _ : st) {
        st.PauseTiming();
        if (!insertMaterials(first, kMaterials)) {
            st.SkipWithError("materials not inserted");
            return;
        }
        st.ResumeTiming();
        for (uint32_t i = 0; i < kMaterials; i++)
            KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(first + i, nullptr, 0, 0, 0, nullptr);
        while (KELDCOM_CJOB_COUNT()) {
            KELDCOM_IDLE();
            _NTM_JOB_IDLE_ALL(gKELDCOM_ENG->base);
            _CP_ASYNC_TASKS();
        }
        first += kMaterials;
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kMaterials);
}

void BM_SqliteUpdates(benchmark::State &st)
{
    for (auto _ : st) {
        st.PauseTiming();
        BENCH_SQLITE peer("cjob-sqlite", "CREATE TABLE medi(id INTEGER PRIMARY KEY, flag INTEGER, data BLOB,"
                                         " msta INTEGER, medi INTEGER, kind INTEGER, name TEXT);");
        sqlite3 *db = peer.db;
        if (!db) {
            st.SkipWithError("no SQLite base");
            return;
        }
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *ins = peer.prepare("INSERT INTO medi(id, flag, data) VALUES(?, 512, x'0178')");
        for (uint32_t i = 1; i <= kMaterials; i++) {
            sqlite3_bind_int64(ins, 1, i);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_stmt *up = peer.prepare("UPDATE medi SET msta = ?, medi = id, kind = 1, name = ? WHERE id = ?");
        st.ResumeTiming();
        int failures = 0;
        for (uint32_t i = 1; i <= kMaterials; i++) {
            const std::string name = std::to_string(i) + ".file";
            sqlite3_bind_int64(up, 1, KELDCOM_MSTA_READY);
            sqlite3_bind_text(up, 2, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(up, 3, i);
            failures += sqlite3_step(up) != SQLITE_DONE;
            sqlite3_reset(up);
        }
        st.PauseTiming();
        if (failures) st.SkipWithError("sqlite failed");
        sqlite3_finalize(up);
        peer.end();
        st.ResumeTiming();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kMaterials);
}

}  // namespace

BENCHMARK(BM_MaterialJobs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteUpdates)->Unit(benchmark::kMillisecond)->Iterations(1);
KELD_BENCH_RATIO("BM_MaterialJobs/iterations:1", "BM_SqliteUpdates/iterations:1",
                 "10,000 material jobs without probing / SQLite updates of the same rows");
KELD_BENCH_MAIN();
