// bench/batch_trigger_bench.cpp: 10,000 script triggers matched by the
// batch manager's engine against 1,000 trigger rows, each match written as
// a job row of the queue, against SQLite finding the same rows (an index on
// kind, id and event) and inserting the same job rows, in the same run.
// Neither side syncs (the engine's base relaxed, SQLite synchronous=OFF);
// each job row carries the whole trigger record, as the queue keeps it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/bamtrig.h"
#include "batch/bamdb.h"
#include "batch/bameng.h"
#include "core/core.h"
#include "core/cpt.h"
#include "core/files.h"
#include "core/resources.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/durable.h"
#include "db/query.h"
#include "ratio.h"

namespace {

// Builds one fixed set of trigger records and queues it through two engines, timing the matching
// and the job inserts. Destination ids run from 1 to 1,000 and there is one trigger row per id, so
// a trigger yields exactly one job and 10,000 jobs is the pass mark on both sides. Ours and Peer
// each set up a store in a temporary folder once and keep it for the whole program. After an
// iteration the job rows are deleted with the clock stopped, so the next one starts on an empty
// queue while the trigger rows stay.
constexpr uint32_t kRows = 1000, kTriggers = 10000, kObjects = 4;
constexpr uint32_t kDest = CP_FOURCC("dest"), kClip = CP_FOURCC("clip");

std::string tempDir(const char *tag)
{
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp() replaces the XXXXXX inside dir
    // itself, so dir holds the real name afterwards; on failure the result is an empty string,
    // which both constructors test for.
    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-" + tag + "-XXXXXX";
    return mkdtemp(dir.data()) ? dir : std::string();
}

// Trigger i: kObjects clips dropped on destination i % kRows + 1.
std::vector<uint8_t> trigger(uint32_t i)
{
    // The zero fill matters: event and client are not written below and so stay 0, the event that
    // the SQLite rows carry too. Trigger 1234 targets destination 235 and lists clips 1234 to
    // 1237.
    std::vector<uint8_t> r(KELDBAM_TRIGGER_HEADER_SIZE + 4 * kObjects, 0);
    // Offsets are in bytes and the value goes in with the machine's own byte order; memcpy avoids
    // relying on the buffer's alignment.
    const auto put = [&r](uint32_t at, uint32_t v) { memcpy(r.data() + at, &v, 4); };
    put(KELDBAM_TRIGGER_FIRST_ID, i);
    put(KELDBAM_TRIGGER_SOURCE_KIND, kClip);
    put(KELDBAM_TRIGGER_TARGET_ID, i % kRows + 1);
    put(KELDBAM_TRIGGER_TARGET_KIND, kDest);
    put(KELDBAM_TRIGGER_COUNT, kObjects);
    for (uint32_t k = 0; k < kObjects; k++) put(KELDBAM_TRIGGER_HEADER_SIZE + 4 * k, i + k);
    return r;
}

// The batch engine on a folder of its own. up turns true only at the end of a complete setup, so a
// constructor that returns early leaves it false and the benchmark is skipped.
struct Ours {
    std::string dir;
    bool up = false;
    Ours()
    {
        _CP_CORE_CREATE();
        dir = tempDir("bamtrig");
        CP_FSSPEC modules{};
        if (dir.empty() || !CP_RES_LOAD_FOLDER(KELD_RESOURCES) || FT_PATH_TO_SPEC(dir.c_str(), &modules, 1) != 0)
            return;
        gKELD_APPL_FLAGS = KELD_MOD_BATCH;
        KELDBAM_INIT(&modules);
        if (!gKELDBAM_ENG || !gKELDBAM_ENG->base) return;
        NTM_BASE_SET_DURABLE(gKELDBAM_ENG->base, 0);
        NTM_CURS *c = NTM_CURS_NEW(KELD_BAM_BASE_ID, KELDBAM_TABLE_BATR, NTM_CURS_F_RAW, nullptr, nullptr, 0);
        // Room for the 1,000 rows is made in one selection, filled field by field, and then
        // inserted with a single call; the first failure ends the filling through ok.
        bool ok = c && NTM_CURS_SELECTION_CREATE(c, kRows, 1);
        for (uint32_t j = 0; ok && j < kRows; j++) {
            // Row j answers destination j + 1, the same range that trigger() produces: row 0 is
            // hit by triggers 0, 1000, 2000 and so on up to 9000. Script numbers cycle through 1
            // to 20.
            const KELDBAM_OBJECT_SPEC spec{kDest, j + 1, {}};
            const uint32_t script = j % 20 + 1;
            ok = NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELDBAM_F_FLAG, j, &spec, sizeof spec, NTM_CURS_SET_RAW_SIZE) &&
                 NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELDBAM_F_IMPA, j, &script, sizeof script, 0);
        }
        // The count is read from the engine's own trigger cursor, so setup passes only if the
        // engine itself sees the rows and not merely because the insert succeeded.
        up = ok && NTM_CURS_SELECTION_INSERT(c, 1) == 1 && NTM_CURS_RECORD_COUNT(gKELDBAM_ENG->triggers, 0) == kRows;
        NTM_CURS_DISPOSE(&c);
    }
    // The engine is shut down before its folder is removed. The error_code form of remove_all()
    // reports a failed removal there instead of throwing out of a destructor.
    ~Ours()
    {
        KELDBAM_KILL();
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    void clearQueue()
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_BAM_BASE_ID, KELDBAM_TABLE_COFI, NTM_CURS_F_RAW, nullptr, nullptr, 0);
        NTM_QUERY *q = c ? NTM_QUERY_NEW(&c->desc) : nullptr;
        // The query gets no condition, so the delete covers the whole job table.
        if (q) NTM_CURS_DELETE_BY_QUERY(c, q, 1);
        NTM_QUERY_DISPOSE(&q);
        NTM_CURS_DISPOSE(&c);
    }
};

// The SQLite store. match and insert stay null until the last two steps of the constructor, so
// testing them tells whether setup got that far.
struct Peer {
    std::string dir;
    sqlite3 *db = nullptr;
    sqlite3_stmt *match = nullptr, *insert = nullptr;
    Peer()
    {
        dir = tempDir("bamtrig-sqlite");
        if (dir.empty() || sqlite3_open((dir + "/bench.db").c_str(), &db) != SQLITE_OK) return;
        const char *schema =
            "PRAGMA synchronous=OFF;"
            "CREATE TABLE batr (id INTEGER PRIMARY KEY, kind INTEGER, obj INTEGER, event INTEGER, script INTEGER,"
            " delay INTEGER, name BLOB);"
            "CREATE INDEX batr_match ON batr (kind, obj, event);"
            "CREATE TABLE cofi (id INTEGER PRIMARY KEY, due INTEGER, src BLOB, dst BLOB, script INTEGER,"
            " client INTEGER, data BLOB);"
            "CREATE INDEX cofi_script ON cofi (script);";
        if (sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK) return;
        // One transaction around the 1,000 inserts spares a commit per row.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *row = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO batr (kind, obj, event, script, delay, name) VALUES (?, ?, 0, ?, 0, ?)",
                           -1, &row, nullptr);
        // queue() copies sizeof dst.name bytes out of this blob, so it must not be made shorter
        // than that field.
        const std::vector<uint8_t> name(64, 0);
        for (uint32_t j = 0; row && j < kRows; j++) {
            sqlite3_bind_int64(row, 1, kDest);
            sqlite3_bind_int64(row, 2, j + 1);
            sqlite3_bind_int64(row, 3, j % 20 + 1);
            sqlite3_bind_blob(row, 4, name.data(), int(name.size()), SQLITE_STATIC);
            sqlite3_step(row);
            sqlite3_reset(row);
        }
        sqlite3_finalize(row);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "SELECT script, delay, name FROM batr WHERE kind = ? AND obj = ? AND event = ?", -1,
                           &match, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO cofi (due, src, dst, script, client, data) VALUES (?, ?, ?, ?, ?, ?)", -1,
                           &insert, nullptr);
    }
    ~Peer()
    {
        // Finalizing or closing a null handle does nothing in SQLite, so this also serves a
        // constructor that returned early. The database is closed before its folder goes.
        sqlite3_finalize(match);
        sqlite3_finalize(insert);
        sqlite3_close(db);
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    // One trigger: its matches found and each written as a job, a
    // transaction of its own (as each of ours is one insert); the jobs written.
    uint32_t queue(const std::vector<uint8_t> &r)
    {
        uint32_t n = 0;
        sqlite3_bind_int64(match, 1, KELDBAM_TRIGGER_GET(r.data(), KELDBAM_TRIGGER_TARGET_KIND));
        sqlite3_bind_int64(match, 2, KELDBAM_TRIGGER_GET(r.data(), KELDBAM_TRIGGER_TARGET_ID));
        sqlite3_bind_int64(match, 3, KELDBAM_TRIGGER_GET(r.data(), KELDBAM_TRIGGER_EVENT));
        // The SELECT stays open while the job is inserted and committed, since its columns are
        // read up to the insert; SQLite allows a commit with a read still pending.
        while (sqlite3_step(match) == SQLITE_ROW) {
            KELDBAM_OBJECT_SPEC src{kClip, KELDBAM_TRIGGER_GET(r.data(), KELDBAM_TRIGGER_FIRST_ID), {}};
            KELDBAM_OBJECT_SPEC dst{kDest, KELDBAM_TRIGGER_GET(r.data(), KELDBAM_TRIGGER_TARGET_ID), {}};
            memcpy(dst.name, sqlite3_column_blob(match, 2), sizeof dst.name);
            CPT when;
            CPT_GET(&when);
            CPT_ADD_SECONDS(&when, uint32_t(sqlite3_column_int(match, 1)));
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            // The due time is in seconds but cut to the whole minute: day 2 at 01:30:45 gives
            // 172800 + 3600 + 1800 = 178200. The day is widened first because its product with
            // 86400 can outgrow 32 bits.
            sqlite3_bind_int64(insert, 1, int64_t(when.day) * 86400 + when.hours * 3600 + when.minutes * 60);
            // src and dst are locals of this pass, so SQLite takes copies; the record outlives the
            // step and is bound in place.
            sqlite3_bind_blob(insert, 2, &src, sizeof src, SQLITE_TRANSIENT);
            sqlite3_bind_blob(insert, 3, &dst, sizeof dst, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 4, sqlite3_column_int64(match, 0));
            sqlite3_bind_int64(insert, 5, KELDBAM_TRIGGER_GET(r.data(), KELDBAM_TRIGGER_CLIENT_ID));
            sqlite3_bind_blob(insert, 6, r.data(), int(r.size()), SQLITE_STATIC);
            n += sqlite3_step(insert) == SQLITE_DONE ? 1 : 0;
            sqlite3_reset(insert);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        // Ends the read and makes the statement ready for the next trigger's values, which could
        // not be bound otherwise.
        sqlite3_reset(match);
        return n;
    }
};

const std::vector<std::vector<uint8_t>> &triggers()
{
    // Built on the first call and shared from then on, so both benchmarks queue identical records.
    static const std::vector<std::vector<uint8_t>> t = [] {
        std::vector<std::vector<uint8_t>> out;
        for (uint32_t i = 0; i < kTriggers; i++) out.push_back(trigger(i));
        return out;
    }();
    return t;
}

void BM_BamTriggers(benchmark::State &st)
{
    // Static, so the engine is set up once, outside the timed loop, and torn down at program exit
    // even if the library enters this function again.
    static Ours ours;
    if (!ours.up) {
        st.SkipWithError("no batch engine");
        return;
    }
    keld_bench::note("triggers: " + std::to_string(kTriggers) + " of " + std::to_string(kObjects) +
                     " objects against " + std::to_string(kRows) + " trigger rows, one job each");
    for (auto _ : st) {
        uint32_t jobs = 0;
        for (const std::vector<uint8_t> &r : triggers()) jobs += KELDBAM_TRIGGER_QUEUE(r.data(), uint32_t(r.size()));
        if (jobs != kTriggers) st.SkipWithError("jobs missing");
        // Emptying the queue is not part of the work compared, so the clock stands still for it.
        st.PauseTiming();
        ours.clearQueue();
        st.ResumeTiming();
    }
}

void BM_SqliteTriggers(benchmark::State &st)
{
    static Peer peer;
    if (!peer.match || !peer.insert) {
        st.SkipWithError("sqlite failed");
        return;
    }
    for (auto _ : st) {
        uint32_t jobs = 0;
        for (const std::vector<uint8_t> &r : triggers()) jobs += peer.queue(r);
        if (jobs != kTriggers) st.SkipWithError("jobs missing");
        st.PauseTiming();
        sqlite3_exec(peer.db, "DELETE FROM cofi", nullptr, nullptr, nullptr);
        st.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_BamTriggers)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteTriggers)->Unit(benchmark::kMillisecond)->Iterations(3);
// The names must match the registered ones exactly, including the suffix that Iterations(3) adds.
KELD_BENCH_RATIO("BM_BamTriggers/iterations:3", "BM_SqliteTriggers/iterations:3",
                 "10,000 triggers matched against 1,000 rows and queued / SQLite with an index");
KELD_BENCH_MAIN();
