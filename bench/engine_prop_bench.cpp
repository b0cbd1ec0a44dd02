// bench/engine_prop_bench.cpp: 10,000 property sets, each a 'UL  ' value of
// 'MOTY' for a thing of its own, sent to 'mcom' in this process: queued,
// started on deferred turns (five at a time), the thing's PLNK rows
// looked up, a new row with its data index and compare key written to the
// table's file, the set answered, the change entries broadcast. Against
// SQLite upserting the same 10,000 rows (thing, property, type, the
// 256-byte index, the compare key) one statement at a time, each its own
// transaction, into a table keyed by thing, property and type, without
// syncing the file (ours does not sync either); same run. Each iteration
// writes rows of new things. The aim is at least 1,000 sets a second.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/imc.h"
#include "app/rem.h"
#include "content/propdata.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/files.h"
#include "core/resources.h"
#include "core/smpte.h"
#include "db/job.h"
#include "engine/comeng.h"
#include "engine/comprop.h"
#include "engine/compropsrv.h"
#include "engine/engine.h"
#include "engine_world.h"
#include "ratio.h"

namespace {

constexpr uint32_t kSets = 10000;
constexpr uint32_t kProperty = CP_FOURCC("MOTY"), kClip = CP_FOURCC("clip");

struct World : BENCH_ENGINE {
    World() : BENCH_ENGINE("prop-bench")
    {
        KELD_COM_PROP_SRV_STATUS s{};
        up = up && _KELD_COM_PROP_SRV_STATUS(&s) && s.ready;
    }
};

World &world()
{
    static World w;
    return w;
}

uint32_t gAnswered, gStored;
void answered(uint32_t code, void *, uint32_t, uintptr_t, int32_t, int32_t)
{
    gAnswered++;
    gStored += code == KELD_COM_PROP_ANS_SET;
}

std::vector<uint8_t> setRequest(uint32_t thing, uint32_t value)
{
    KELD_COM_PROP_REQUEST q{};
    q.job = thing;
    q.info.thing = thing;
    q.info.thingType = kClip;
    q.info.property = kProperty;
    q.info.size = 4;
    std::vector<uint8_t> b(sizeof q + 4);
    memcpy(b.data(), &q, sizeof q);
    CORE_PUT_BE32(b.data() + sizeof q, value);
    return b;
}

void BM_PropServerSets(benchmark::State &st)
{
    World &w = world();
    if (!w.up) {
        st.SkipWithError("no content engine");
        return;
    }
    uint32_t first = 1;
    for (auto _ : st) {
        st.PauseTiming();
        std::vector<std::vector<uint8_t>> requests;
        for (uint32_t i = 0; i < kSets; i++) requests.push_back(setRequest(first + i, i));
        first += kSets;
        gAnswered = gStored = 0;
        st.ResumeTiming();
        for (const auto &r : requests)
            KELDACM_IMC_SEND(KELD_IMC_ID_CONTENT, KELD_COM_PROP_SET_REQ, r.data(), uint32_t(r.size()), answered, 0, 0);
        while (gAnswered < kSets) {
            _NTM_JOB_IDLE_ALL(gKELDCOM_ENG->base);
            _CP_ASYNC_TASKS();
        }
        st.PauseTiming();
        if (gStored != kSets) st.SkipWithError("a set was not stored");
        st.ResumeTiming();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kSets);
}

void BM_SqliteUpserts(benchmark::State &st)
{
    KELD_PROP_STORED rows[1];
    uint8_t value[4];
    for (auto _ : st) {
        st.PauseTiming();
        BENCH_SQLITE peer("prop-sqlite", "CREATE TABLE plnk(id INTEGER PRIMARY KEY, thing INTEGER, prop INTEGER,"
                                         " type INTEGER, idx BLOB, numb INTEGER, UNIQUE(thing, prop, type));");
        sqlite3_stmt *up =
            peer.prepare("INSERT INTO plnk(thing, prop, type, idx, numb) VALUES(?, ?, ?, ?, ?)"
                         " ON CONFLICT(thing, prop, type) DO UPDATE SET idx = excluded.idx, numb = excluded.numb");
        if (!up) {
            st.SkipWithError("no SQLite base");
            return;
        }
        st.ResumeTiming();
        int failures = 0;
        for (uint32_t i = 0; i < kSets; i++) {
            // The same index and key as the server makes of the value.
            CORE_PUT_BE32(value, i);
            KELD_COM_PROP_DATA_TO_DATA_INDEX(KELD_PROP_KIND_UL, value, 4, &rows[0]);
            sqlite3_bind_int64(up, 1, i + 1);
            sqlite3_bind_int64(up, 2, kProperty);
            sqlite3_bind_int64(up, 3, kClip);
            sqlite3_bind_blob(up, 4, rows[0].index, sizeof rows[0].index, SQLITE_STATIC);
            sqlite3_bind_int64(up, 5, rows[0].key.day);
            failures += sqlite3_step(up) != SQLITE_DONE;
            sqlite3_reset(up);
        }
        st.PauseTiming();
        if (failures) st.SkipWithError("sqlite failed");
        sqlite3_finalize(up);
        peer.end();
        st.ResumeTiming();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kSets);
}

}  // namespace

BENCHMARK(BM_PropServerSets)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteUpserts)->Unit(benchmark::kMillisecond)->Iterations(3);
KELD_BENCH_RATIO("BM_PropServerSets/iterations:3", "BM_SqliteUpserts/iterations:3",
                 "10,000 property sets / SQLite upserts of the same rows");
KELD_BENCH_MAIN();
