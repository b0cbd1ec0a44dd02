// bench/events_sched_bench.cpp: one second of the scheduler's work on 50
// stations, each with 40 schedules (2,000 rows), none due: per station the
// four range queries of its pass (the two activation queries, the due
// templates, the old schedules), 200 in all, on the event base's indexed
// schedule table; against SQLite running the same 200 queries on the same
// rows with an index on (station, date), in the same run. Neither side
// writes: nothing is due.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/appl.h"
#include "content/comids.h"
#include "core/async.h"
#include "core/core.h"
#include "core/cpt.h"
#include "core/files.h"
#include "core/resources.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "events/evmdb.h"
#include "events/evmeng.h"
#include "events/evmsched.h"
#include "ratio.h"

namespace {

// Stations get ids 100 to 149 on both sides, and schedule row i belongs to station 100 + i / 40.
constexpr uint32_t kStations = 50, kPerStation = 40;
constexpr int32_t kToday = 160000;
// Noon on day kToday, the same hour as the schedules, so their distance from now is a whole number
// of days.
const CPT kNow{12, 0, 0, 0, kToday};

// A clock that stands still. With the machine's own time the schedules could fall due or grow old,
// and the pass would then write.
uint32_t heldClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = kNow;
    return 0;
}

// mkdtemp fills in the X's inside the string itself. An empty result means no folder, and both
// callers test for it.
std::string tempDir(const char *tag)
{
    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-" + tag + "-XXXXXX";
    return mkdtemp(dir.data()) ? dir : std::string();
}

// Schedule k of a station: days 2 to 41 ahead, at noon, inactive.
int32_t dayOf(uint32_t k) { return kToday + 2 + int32_t(k); }

void drain(NTM_BASE *b)
{
    // Queries are answered in idle passes of the base, so this runs them until no job is left; the
    // cap keeps a stuck job from hanging the run.
    for (int i = 0; i < 100000 && (b->readJobs || b->writeJobs); i++) _NTM_JOB_IDLE_ALL(b);
}

struct Ours {
    std::string dir;
    NTM_BASE *base = nullptr;
    KELDEVM_ENG engine{};
    bool up = false;
    Ours()
    {
        _CP_CORE_CREATE();
        dir = tempDir("evmsched");
        CP_FSSPEC folder{};
        if (dir.empty() || !CP_RES_LOAD_FOLDER(KELD_RESOURCES) || FT_PATH_TO_SPEC(dir.c_str(), &folder, 1) != 0)
            return;
        // Set before the base and the scheduler start, so that both see the held time from the
        // beginning.
        CP_ASYNC_CLOCK_SET_SOURCE(heldClock, 0);
        gKELD_APPL_FLAGS = KELD_MOD_EVENT;
        base = KELDEVM_DB_INIT(&folder);
        if (!base) return;
        // Makes a selection of n rows, lets fill set each one by its index, and stores them with
        // one insert. ok carries the first failure past the later steps, while the cursor is
        // disposed of either way.
        const auto insert = [](uint32_t table, uint32_t n, auto fill) {
            NTM_CURS *c = NTM_CURS_NEW(KELD_EVM_BASE_ID, table, NTM_CURS_F_RAW, nullptr, nullptr, 0);
            bool ok = c && NTM_CURS_SELECTION_CREATE(c, n, 1);
            for (uint32_t i = 0; ok && i < n; i++) fill(c, i);
            ok = ok && NTM_CURS_SELECTION_INSERT(c, 1) == 1;
            NTM_CURS_DISPOSE(&c);
            return ok;
        };
        std::vector<uint8_t> data(KELDEVM_SCHED_DATA_SIZE, 0);
        CPD ahead{};
        // Ten minutes for the two activation windows and the templates, one day for the age of old
        // schedules. The peer's queries use the same spans, as 600 and 86400 seconds, and a change
        // on one side has to be made on the other.
        ahead.minutes = 10;
        CPD_SWIXEL(&ahead);
        memcpy(data.data() + KELDEVM_SERV_LOOK_AHEAD, &ahead, sizeof ahead);
        memcpy(data.data() + KELDEVM_SERV_LOOK_BEHIND, &ahead, sizeof ahead);
        memcpy(data.data() + KELDEVM_SERV_TEMPLATE_AHEAD, &ahead, sizeof ahead);
        CPD age{};
        age.days = 1;
        CPD_SWIXEL(&age);
        memcpy(data.data() + KELDEVM_SERV_DELETE_AGE, &age, sizeof age);
        const uint32_t serv = 1, plst = 7;
        bool ok = insert(KELDEVM_TABLE_SERV, 1, [&](NTM_CURS *c, uint32_t) {
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &serv, 4, NTM_CURS_SET_QUIET);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("DATA"), 0, data.data(), uint32_t(data.size()), 0);
        });
        ok = ok && insert(KELDEVM_TABLE_BCCH, kStations, [&](NTM_CURS *c, uint32_t i) {
            const uint32_t id = 100 + i;
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, i, &id, 4, NTM_CURS_SET_QUIET);
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("SERV"), i, serv);
        });
        // Row 85, for example, belongs to station 100 + 85 / 40 = 102 and is its schedule 5, on
        // day 160000 + 2 + 5 = 160007.
        ok = ok && insert(KELDEVM_TABLE_BCSC, kStations * kPerStation, [&](NTM_CURS *c, uint32_t i) {
            const CPT when{12, 0, 0, 0, dayOf(i % kPerStation)};
            const uint8_t off = 0;
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("BCCH"), i, 100 + i / kPerStation);
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("PLST"), i, plst);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("DATE"), i, &when, sizeof when, 0);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("BOOL"), i, &off, 1, 0);
        });
        if (!ok) return;
        // Started after the rows are stored, because the scheduler takes its server and stations
        // from the base. The drain lets that loading finish, and up then checks that one server
        // with 50 stations has arrived.
        KELDEVM_SCHED_INIT(&engine);
        drain(base);
        up = gKELDEVM_SCHED && gKELDEVM_SCHED->servers.size() == 1 &&
             gKELDEVM_SCHED->servers[0]->stations.size() == kStations;
    }
    ~Ours()
    {
        // The scheduler goes before the base it queries, the base before its folder, and the clock
        // source is given back once neither is left to read it.
        KELDEVM_SCHED_EXIT(&engine);
        NTM_BASE_KILL(&base);
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    // One pass; the queries it started, all answered.
    uint32_t second()
    {
        _KELDEVM_SCHED_IDLE(0, 0);
        // The count of open queries has to be read between the idle call that starts them and the
        // drain that answers them. If some are still open after the drain the result is 0, which
        // the benchmark reports as an error.
        const uint32_t issued = gKELDEVM_SCHED->servers[0]->queries;
        drain(base);
        return gKELDEVM_SCHED->servers[0]->queries ? 0 : issued;
    }
};

struct Peer {
    std::string dir;
    sqlite3 *db = nullptr;
    sqlite3_stmt *in = nullptr, *out = nullptr, *tmpl = nullptr, *old = nullptr;
    // Noon of a day in seconds. Day 160000 gives 13,824,043,200, too large for 32 bits, so the day
    // is widened before it is multiplied.
    static int64_t stamp(int32_t day) { return int64_t(day) * 86400 + 12 * 3600; }
    // On a failure the four statements stay null, and the benchmark checks them in place of a
    // flag.
    Peer()
    {
        dir = tempDir("evmsched-sqlite");
        if (dir.empty() || sqlite3_open((dir + "/bench.db").c_str(), &db) != SQLITE_OK) return;
        if (sqlite3_exec(db,
                         "PRAGMA synchronous=OFF;"
                         "CREATE TABLE bcsc (id INTEGER PRIMARY KEY, bcch INTEGER, plst INTEGER, date INTEGER,"
                         " active INTEGER, sctp INTEGER);"
                         "CREATE INDEX bcsc_station_date ON bcsc (bcch, date);",
                         nullptr, nullptr, nullptr) != SQLITE_OK)
            return;
        // One transaction for the 2,000 inserts, so that they are not committed one by one.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *row = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO bcsc (bcch, plst, date, active, sctp) VALUES (?, 7, ?, 0, 0)", -1, &row,
                           nullptr);
        for (uint32_t i = 0; row && i < kStations * kPerStation; i++) {
            sqlite3_bind_int64(row, 1, 100 + i / kPerStation);
            sqlite3_bind_int64(row, 2, stamp(dayOf(i % kPerStation)));
            sqlite3_step(row);
            sqlite3_reset(row);
        }
        sqlite3_finalize(row);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        // Nothing matches in, tmpl or old by date, since the earliest schedule is two days ahead.
        // For out, the 40 schedules of a station do pass date > ? and are then dropped because
        // they are inactive.
        sqlite3_prepare_v2(db, "SELECT * FROM bcsc WHERE bcch = ? AND plst != 0 AND date BETWEEN ? AND ? AND active = 0",
                           -1, &in, nullptr);
        sqlite3_prepare_v2(db,
                           "SELECT * FROM bcsc WHERE bcch = ? AND plst != 0 AND (date < ? OR date > ?) AND active = 1",
                           -1, &out, nullptr);
        sqlite3_prepare_v2(db, "SELECT * FROM bcsc WHERE bcch = ? AND sctp != 0 AND date < ?", -1, &tmpl, nullptr);
        sqlite3_prepare_v2(db, "SELECT * FROM bcsc WHERE bcch = ? AND plst != 0 AND date < ? AND active = 0", -1, &old,
                           nullptr);
    }
    ~Peer()
    {
        // Statements are finalized first, as sqlite3_close refuses to close a connection that
        // still has some.
        for (sqlite3_stmt *s : {in, out, tmpl, old}) sqlite3_finalize(s);
        sqlite3_close(db);
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    // Binds the values in the order of the question marks and steps through the whole result, so
    // the cost of fetching rows is counted too. The reset makes the statement ready for the next
    // station.
    static uint32_t run(sqlite3_stmt *s, std::initializer_list<int64_t> values)
    {
        int i = 1;
        for (int64_t v : values) sqlite3_bind_int64(s, i++, v);
        uint32_t rows = 0;
        while (sqlite3_step(s) == SQLITE_ROW) rows++;
        sqlite3_reset(s);
        return rows;
    }
    // The 200 queries; the rows they found.
    uint32_t second()
    {
        // The window runs 600 seconds either side of noon today, while the nearest schedule is
        // 172,800 seconds ahead.
        const int64_t now = stamp(kToday), lo = now - 600, hi = now + 600;
        uint32_t rows = 0;
        for (uint32_t st = 0; st < kStations; st++) {
            const int64_t station = 100 + st;
            rows += run(in, {station, lo, hi}) + run(out, {station, lo, hi}) + run(tmpl, {station, hi}) +
                    run(old, {station, now - 86400});
        }
        return rows;
    }
};

void BM_SchedSecond(benchmark::State &st)
{
    // Built once, before the timed loop, and torn down when the process exits, so neither the
    // setup nor the cleanup is measured.
    static Ours ours;
    if (!ours.up) {
        st.SkipWithError("no scheduler");
        return;
    }
    keld_bench::note("stations: " + std::to_string(kStations) + ", schedules: " +
                     std::to_string(kStations * kPerStation) + ", queries a second: " + std::to_string(4 * kStations));
    // A pass counts only if it started 4 * 50 = 200 queries and got them all answered; a pass that
    // did less would look fast for the wrong reason.
    for (auto _ : st)
        if (ours.second() != 4 * kStations) st.SkipWithError("queries missing");
}

void BM_SqliteSecond(benchmark::State &st)
{
    static Peer peer;
    if (!peer.in || !peer.out || !peer.tmpl || !peer.old) {
        st.SkipWithError("sqlite failed");
        return;
    }
    // A row found here would mean that the peer's data or windows no longer match the case being
    // measured, in which nothing is due.
    for (auto _ : st)
        if (peer.second() != 0) st.SkipWithError("rows found where none is due");
}

}  // namespace

// One iteration is one whole scheduler second. The count is part of the names given to the ratio
// below, so both must agree.
BENCHMARK(BM_SchedSecond)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteSecond)->Unit(benchmark::kMillisecond)->Iterations(1);
KELD_BENCH_RATIO("BM_SchedSecond/iterations:1", "BM_SqliteSecond/iterations:1",
                 "one scheduler second of 50 stations (200 schedule queries) / the same queries in SQLite");
KELD_BENCH_MAIN();
