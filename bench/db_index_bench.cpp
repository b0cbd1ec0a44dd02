// bench/db_index_bench.cpp: look-ups in a blocked index of 1M u32 keys
// against the floor, a bisection of a sorted array of the same (key,
// record number) entries; and, for scale only, SQLite's in-memory table
// keyed by the same numbers. No peer offers its index without its query
// layer: SQLite's side also binds, steps and resets a statement per look-up,
// so that ratio is not like for like (bench/db_engine_bench compares whole
// finds, ours through a cursor). Last, cached record reads.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/strings.h"
#include "db/disk.h"
#include "db/idxsearch.h"
#include "db/index.h"
#include "db/reccache.h"
#include "ratio.h"

static constexpr uint32_t kKeys = 1000000;
static constexpr uint32_t kLookups = 1000000;

static std::vector<uint32_t> lookups()
{
    std::mt19937 rng(7);
    std::vector<uint32_t> v(kLookups);
    for (uint32_t &k : v) k = (rng() % kKeys) * 2;   // every key present
    return v;
}

// 1M look-ups per iteration.
static void BM_NtmIndexLookup(benchmark::State &st)
{
    NTM_FIELD f{};
    f.type = NTM_TYPE_ULONG;
    f.size = 4;
    f.fieldId = CP_FOURCC("KEY ");
    NTM_INDEX *x = _NTM_IDX_CREATE_EXT(nullptr, &f, 0, 1);
    uint8_t rec[5] = {0, 0, 0, 0, NTM_FILL_FILLED};
    for (uint32_t i = 0; i < kKeys; i++) {
        NTM_PUT<uint32_t>(rec, i * 2);
        _NTM_IDX_INSERT(x, rec, i, 0, 0, 0, 0);
    }
    const std::vector<uint32_t> keys = lookups();
    for (auto _ : st) {
        uint64_t sum = 0;
        for (uint32_t k : keys) {
            uint32_t b, e;
            NTM_PUT<uint32_t>(rec, k);
            if (NTM_IDX_FIND_FIRST_BY_KEY(x, rec, &b, &e)) sum += _NTM_IDX_FIND_RECNUM_BY_INDEX(x, b, e);
        }
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kLookups);
    _NTM_IDX_DISPOSE(x);
}

// The same entries in one sorted array, found by bisection.
static void BM_SortedArrayLookup(benchmark::State &st)
{
    std::vector<std::pair<uint32_t, uint32_t>> entries(kKeys);
    for (uint32_t i = 0; i < kKeys; i++) entries[i] = {i * 2, i};
    const std::vector<uint32_t> keys = lookups();
    for (auto _ : st) {
        uint64_t sum = 0;
        for (uint32_t k : keys) {
            const auto it = std::lower_bound(entries.begin(), entries.end(), std::make_pair(k, 0u));
            if (it != entries.end() && it->first == k) sum += it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kLookups);
}

static void BM_SqliteIndexLookup(benchmark::State &st)
{
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE t(k INTEGER PRIMARY KEY, n INTEGER); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &ins, nullptr);
    for (uint32_t i = 0; i < kKeys; i++) {
        sqlite3_bind_int64(ins, 1, int64_t(i) * 2);
        sqlite3_bind_int64(ins, 2, i);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt *q = nullptr;
    sqlite3_prepare_v2(db, "SELECT n FROM t WHERE k = ?", -1, &q, nullptr);
    const std::vector<uint32_t> keys = lookups();
    for (auto _ : st) {
        uint64_t sum = 0;
        for (uint32_t k : keys) {
            sqlite3_bind_int64(q, 1, k);
            if (sqlite3_step(q) == SQLITE_ROW) sum += uint64_t(sqlite3_column_int64(q, 0));
            sqlite3_reset(q);
        }
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kLookups);
    sqlite3_finalize(q);
    sqlite3_close(db);
}

// Reads of records that all sit in the record cache.
static void BM_NtmCachedRecordRead(benchmark::State &st)
{
    char tmpl[] = "/tmp/keld_bench_XXXXXX";
    const char *dir = mkdtemp(tmpl);
    if (!dir) {
        st.SkipWithError("no temporary folder");
        return;
    }
    auto *base = new NTM_BASE{};
    auto *t = new NTM_TABLE{};
    t->base = base;
    uint8_t name[8];
    STR_C2P("Bench", name);
    NTM_DESC_INIT(&t->live, CP_FOURCC("BNCH"), name);
    STR_C2P("Value", name);
    _NTM_BASE_FIELD_ADD(&t->live, CP_FOURCC("VAL "), name, NTM_TYPE_ULONG, 0, 0);
    NTM_DISK_PREFS_DEFAULT(t->prefs);
    FT_PATH_TO_SPEC(dir, &t->folder, 1);
    const uint32_t count = 10000, size = t->live.d.recordSize;
    _NTM_DISK_CACHE_CREATE(t, count * size);
    std::vector<uint8_t> r(size, 0);
    for (uint32_t i = 0; i < count; i++) {
        NTM_PUT<uint32_t>(r.data(), i + 1);
        uint32_t n;
        _NTM_DISK_SAVE_RECORD(t, r.data(), &n, 1);
    }
    std::mt19937 rng(3);
    std::vector<uint32_t> which(4096);
    for (uint32_t &w : which) w = rng() % count;
    std::vector<uint8_t> buf(size);
    for (auto _ : st) {
        for (uint32_t n : which) _NTM_DISK_LOAD_RECORD_TO_BUF(t, n, buf.data());
        benchmark::DoNotOptimize(buf.data());
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(which.size()));
    _NTM_DISK_CACHE_DISPOSE(t);
    NTM_DISK_CLOSE_FILES(t);
    CP_TIMER_KILL(&t->dataCloseTimer);
    CP_TIMER_KILL(&t->deletedCloseTimer);
    CP_TIMER_KILL(&t->flushTimer);
    NTM_DESC_DISPOSE(&t->live);
    delete t;
    delete base;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

BENCHMARK(BM_NtmIndexLookup)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SortedArrayLookup)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteIndexLookup)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NtmCachedRecordRead);
KELD_BENCH_RATIO("BM_NtmIndexLookup/iterations:3", "BM_SortedArrayLookup/iterations:3",
                 "1M look-ups / bisection of a sorted array (floor)");
KELD_BENCH_RATIO("BM_NtmIndexLookup/iterations:3", "BM_SqliteIndexLookup/iterations:3",
                 "1M look-ups / SQLite statements by row key (scale only)");
KELD_BENCH_MAIN()
