// bench/db_write_bench.cpp: durable inserts (write jobs queued together,
// group commit) of one row a job and of 1,000 rows a job against SQLite
// with synchronous=FULL, and the relaxed base against SQLite with WAL and
// synchronous=NORMAL, a transaction per job; a synchronous insert job of
// 100,000 records of about 200 bytes into a table with three indexed
// fields (and its id index), against SQLite inserting the same rows into
// a table with three indexes in one transaction, both on files in the
// same folder (SQLite with synchronous=OFF); and a
// backup of that table (its caches written, every file copied and flushed)
// against cp -r of the table's folder followed by sync of the copies; same
// run; each side's timed run ends with its close, so that both end with
// every row on the device. The aim for the insert is at least 50,000 records a second. Last, a
// container pack moving 256 MB of container data down over a freed first
// block (64 KB a step, the owning records following) and synced, against cp
// of the same file and sync of the copy, each after a sync outside the clock
// (so neither writes back the other's pages); the aim is 100 MB a second.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/core.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/container.h"
#include "db/disk.h"
#include "db/durable.h"
#include "db/job.h"
#include "db/trans.h"
#include "db/table.h"
#include "clip_rows_lite.h"
#include "ratio.h"

extern char **environ;

namespace {

constexpr uint32_t kRecords = 100000;
constexpr uint32_t kTable = CP_FOURCC("CLIP");

struct Field {
    const char *id, *name;
    uint16_t type;
    uint32_t flags;
};
// 4 + 64 + 32 + 4 + 64 + 4 + 4 + 4 bytes of values behind the record header.
constexpr Field kFields[] = {
    {"NUM ", "Number", NTM_TYPE_ULONG, NTM_FIELD_F_INDEXED},
    {"NAME", "Name", NTM_TYPE_STR63, NTM_FIELD_F_INDEXED},
    {"CODE", "Code", NTM_TYPE_STR31, NTM_FIELD_F_INDEXED},
    {"DUR ", "Duration", NTM_TYPE_ULONG, 0},
    {"NOTE", "Notes", NTM_TYPE_STR63, 0},
    {"TCIN", "In", NTM_TYPE_ULONG, 0},
    {"TOUT", "Out", NTM_TYPE_ULONG, 0},
    {"CHAN", "Channel", NTM_TYPE_ULONG, 0},
};

uint32_t fourcc(const char *s)
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint8_t(s[3]);
}

std::string tempFolder(void)
{
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-dbwrite-bench-XXXXXX";
    return mkdtemp(tmpl.data()) ? tmpl : std::string();
}

using Row = keld_bench::ClipRow;
Row rowOf(uint32_t i) { return keld_bench::clipRowOf(i); }

void putText(uint8_t *r, const NTM_FIELD *f, const std::string &s)
{
    const size_t n = std::min<size_t>(s.size(), f->size - 1);
    r[f->offset] = uint8_t(n);
    memcpy(r + f->offset + 1, s.data(), n);
    r[f->offset + f->size] = NTM_FILL_FILLED;
}

void putLong(uint8_t *r, const NTM_FIELD *f, uint32_t v)
{
    NTM_PUT<uint32_t>(r + f->offset, v);
    r[f->offset + f->size] = NTM_FILL_FILLED;
}


// A base in a fresh folder with the table, and an insert job of kRecords
// records ready to run; null base when it could not be made.
struct Made {
    std::string dir;
    NTM_BASE *base = nullptr;
    NTM_JOB *job = nullptr;
};

// A base with the table of kFields, durable unless asked; null base when
// it could not be made.
Made makeTable(bool durable = true)
{
    Made m;
    m.dir = tempFolder();
    CP_FSSPEC parent{};
    uint8_t name[64];
    STR_C2P("Base", name);
    if (m.dir.empty() || FT_PATH_TO_SPEC(m.dir.c_str(), &parent, 1) != 0) return m;
    m.base = NTM_BASE_NEW(&parent, name, CP_FOURCC("BNCH"));
    STR_C2P("Clips", name);
    bool ok = m.base && NTM_BASE_TABLE_CREATE_BEGIN(m.base, name, kTable) == 1;
    for (const Field &f : kFields) {
        STR_C2P(f.name, name);
        ok = ok && NTM_BASE_TABLE_CREATE_FIELD(m.base, kTable, fourcc(f.id), name, f.type, 0, f.flags) == 1;
    }
    ok = ok && NTM_BASE_TABLE_CREATE_END(m.base, kTable) == 1;
    if (!ok && m.base) NTM_BASE_KILL(&m.base);
    if (m.base) NTM_BASE_SET_DURABLE(m.base, durable);
    return m;
}

// An insert job of the rows first .. first + count - 1 (ids from first + 1).
NTM_JOB *insertJob(Made &m, uint32_t first, uint32_t count)
{
    NTM_TABLE *t = m.base ? _NTM_BASE_TABLE_FIND(m.base, kTable) : nullptr;
    NTM_JOB *j = t ? _NTM_JOB_CREATE(m.base, kTable, NTM_JOB_INSERT) : nullptr;
    if (!j) return nullptr;
    const uint32_t size = t->live.d.recordSize;
    auto *block = static_cast<uint8_t *>(MEM_NEW_PTR(size * count, MEM_F_ALLOC | MEM_F_CLEAR));
    const NTM_FIELD *fNum = NTM_DESC_FIELD_GET(&t->live, fourcc("NUM ")),
                    *fName = NTM_DESC_FIELD_GET(&t->live, fourcc("NAME")),
                    *fCode = NTM_DESC_FIELD_GET(&t->live, fourcc("CODE")),
                    *fDur = NTM_DESC_FIELD_GET(&t->live, fourcc("DUR ")),
                    *fNote = NTM_DESC_FIELD_GET(&t->live, fourcc("NOTE"));
    for (uint32_t k = 0; k < count; k++) {
        const uint32_t i = first + k;
        uint8_t *r = block + size_t(k) * size;
        const Row row = rowOf(i);
        NTM_PUT<uint32_t>(r, i + 1);
        r[NTM_HEADER_SIZE] = NTM_FILL_FILLED;
        putLong(r, fNum, row.number);
        putText(r, fName, row.name);
        putText(r, fCode, row.code);
        putLong(r, fDur, row.duration);
        putText(r, fNote, row.note);
    }
    j->records = block;
    j->ownsRecords = 1;
    j->count = count;
    j->raw = 1;
    return j;
}

Made makeInsert(void)
{
    Made m = makeTable();
    m.job = insertJob(m, 0, kRecords);
    if (m.job) m.job->options |= NTM_JOB_O_SYNC;
    return m;
}

void unmake(Made &m)
{
    if (m.base) NTM_BASE_KILL(&m.base);
    std::error_code ec;
    if (!m.dir.empty()) std::filesystem::remove_all(m.dir, ec);
}

bool run(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int status = 0;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 && waitpid(pid, &status, 0) >= 0 &&
           WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

static void BM_NtmInsertJob(benchmark::State &st)
{
    for (auto _ : st) {
        st.PauseTiming();
        Made m = makeInsert();
        if (!m.job) {
            st.SkipWithError("no table");
            unmake(m);
            break;
        }
        st.counters["record bytes"] = m.job->table->live.d.recordSize;
        st.ResumeTiming();
        const int32_t done = _NTM_JOB_EXECUTE_SYNC(m.job);
        st.PauseTiming();
        if (!done) st.SkipWithError("insert failed");
        unmake(m);
        st.ResumeTiming();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kRecords);
}

// The table of the insert, made once for both backups.
static Made &filled(void)
{
    static Made m;
    static bool tried;
    if (!tried) {
        tried = true;
        m = makeInsert();
        if (m.job && !_NTM_JOB_EXECUTE_SYNC(m.job)) unmake(m);
        m.job = nullptr;
    }
    return m;
}

static void BM_NtmBackup(benchmark::State &st)
{
    Made &m = filled();
    if (!m.base) {
        st.SkipWithError("no table");
        return;
    }
    const std::string into = m.dir + "/backups";
    for (auto _ : st) {
        st.PauseTiming();
        std::error_code ec;
        std::filesystem::remove_all(into, ec);
        std::filesystem::create_directories(into, ec);
        NTM_BASE_SETUP s = NTM_BASE_SETUP_GET(m.base);
        FT_PATH_TO_SPEC(into.c_str(), &s.backupFolder, 1);
        s.copyIntoFolder = 1;
        NTM_BASE_SETUP_PUT(m.base, &s);
        st.ResumeTiming();
        NTM_BASE_BACKUP(m.base);
        // The copies run on the core's file jobs; their ends come back through the core's idle.
        for (int i = 0; i < 1000000 && m.base->backupTrans; i++) {
            _NTM_JOB_IDLE_ALL(m.base);
            CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
        }
        if (m.base->backupTrans) st.SkipWithError("backup did not end");
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(kRecords) * 213);
}

static void BM_CpBackup(benchmark::State &st)
{
    Made &m = filled();
    if (!m.base) {
        st.SkipWithError("no table");
        return;
    }
    const std::string from = m.dir + "/Base/Clips", into = m.dir + "/cp-backup";
    for (auto _ : st) {
        st.PauseTiming();
        std::error_code ec;
        std::filesystem::remove_all(into, ec);
        st.ResumeTiming();
        std::vector<std::string> sync = {"sync"};
        if (!run({"cp", "-r", from, into})) st.SkipWithError("cp failed");
        for (const auto &e : std::filesystem::directory_iterator(into, ec)) sync.push_back(e.path().string());
        if (!run(sync)) st.SkipWithError("sync failed");
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(kRecords) * 213);
}

constexpr uint32_t kContTable = CP_FOURCC("CONT"), kContField = CP_FOURCC("DATA");
constexpr uint32_t kContBlocks = 256, kContBlockBytes = 1 << 20;

// A table whose records 1..kContBlocks hold 1 MB of container data each.
static Made &contFilled(void)
{
    static Made m;
    static bool tried;
    if (tried) return m;
    tried = true;
    m.dir = tempFolder();
    CP_FSSPEC parent{};
    uint8_t name[64];
    STR_C2P("Base", name);
    if (m.dir.empty() || FT_PATH_TO_SPEC(m.dir.c_str(), &parent, 1) != 0) return m;
    m.base = NTM_BASE_NEW(&parent, name, CP_FOURCC("BNCC"));
    STR_C2P("Media", name);
    bool ok = m.base && NTM_BASE_TABLE_CREATE_BEGIN(m.base, name, kContTable) == 1;
    STR_C2P("Data", name);
    ok = ok && NTM_BASE_TABLE_CREATE_FIELD(m.base, kContTable, kContField, name, NTM_TYPE_CONTAINER, 0, 0) == 1;
    ok = ok && NTM_BASE_TABLE_CREATE_END(m.base, kContTable) == 1;
    NTM_TABLE *t = ok ? _NTM_BASE_TABLE_FIND(m.base, kContTable) : nullptr;
    NTM_JOB *j = t ? _NTM_JOB_CREATE(m.base, kContTable, NTM_JOB_INSERT) : nullptr;
    if (!j) {
        unmake(m);
        return m;
    }
    const uint32_t size = t->live.d.recordSize;
    auto *block = static_cast<uint8_t *>(MEM_NEW_PTR(size * kContBlocks, MEM_F_ALLOC | MEM_F_CLEAR));
    for (uint32_t i = 0; i < kContBlocks; i++) {
        NTM_PUT<uint32_t>(block + size_t(i) * size, i + 1);
        block[size_t(i) * size + NTM_HEADER_SIZE] = NTM_FILL_FILLED;
    }
    j->records = block;
    j->ownsRecords = 1;
    j->count = kContBlocks;
    j->raw = 1;
    j->options |= NTM_JOB_O_SYNC;
    if (!_NTM_JOB_EXECUTE_SYNC(j)) {
        unmake(m);
        return m;
    }
    std::vector<uint8_t> data(kContBlockBytes);
    for (uint32_t i = 0; i < kContBlocks && m.base; i++) {
        for (size_t k = 0; k < data.size(); k += 4096) data[k] = uint8_t(i + k);
        NTM_CONTAINER ref{};
        STR_C2P("Take", ref.name);
        ref.dataType = CP_FOURCC("MOOV");
        if (!_NTM_CONT_DATA_STORE(t, kContField, i + 1, &ref, data.data(), kContBlockBytes)) unmake(m);
    }
    return m;
}

static NTM_JOB *contPackJob(NTM_BASE *base)
{
    for (NTM_JOB *j = base->maintJobs; j; j = j->next)
        if (j->kind == NTM_JOB_CONT_PACK) return j;
    return nullptr;
}

static void BM_NtmContainerPack(benchmark::State &st)
{
    Made &m = contFilled();
    NTM_TABLE *t = m.base ? _NTM_BASE_TABLE_FIND(m.base, kContTable) : nullptr;
    if (!t) {
        st.SkipWithError("no table");
        return;
    }
    uint32_t first = 1;
    uint64_t moved = 0;
    for (auto _ : st) {
        st.PauseTiming();
        // The oldest block is emptied and stored again at the end: the pack
        // moves every other block down by 1 MB.
        std::vector<uint8_t> data(kContBlockBytes, uint8_t(first));
        NTM_CONTAINER ref{};
        STR_C2P("Take", ref.name);
        ref.dataType = CP_FOURCC("MOOV");
        _NTM_CONT_DATA_STORE(t, kContField, first, &ref, nullptr, 0);
        _NTM_CONT_DATA_STORE(t, kContField, first, &ref, data.data(), kContBlockBytes);
        first = first % kContBlocks + 1;
        moved += uint64_t(kContBlocks - 1) * (kContBlockBytes + 96);
        const std::string file = m.dir + "/Base/Media/Data-1.cda";
        if (!run({"sync"})) st.SkipWithError("sync failed");   // no earlier write-back inside the clock
        st.ResumeTiming();
        for (NTM_JOB *j; (j = contPackJob(m.base));) {
            if (j->delay) CP_ASYNC_ABORT(j->delay, 0);
            _NTM_JOB_EXECUTE(j);
        }
        if (!run({"sync", file})) st.SkipWithError("sync failed");   // what it moved on the disk, as cp's copy
    }
    st.SetBytesProcessed(int64_t(moved));
}

static void BM_CpContainerFile(benchmark::State &st)
{
    Made &m = contFilled();
    if (!m.base) {
        st.SkipWithError("no table");
        return;
    }
    const std::string from = m.dir + "/Base/Media/Data-1.cda", to = m.dir + "/copy.cda";
    for (auto _ : st) {
        st.PauseTiming();
        if (!run({"sync"})) st.SkipWithError("sync failed");   // the pack's pages are not cp's to write
        st.ResumeTiming();
        if (!run({"cp", from, to}) || !run({"sync", to})) st.SkipWithError("cp failed");
        st.PauseTiming();
        std::filesystem::remove(to);
        st.ResumeTiming();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(kContBlocks - 1) * (kContBlockBytes + 96));
}

// SQLite with the same table and indexes in a fresh folder, with pragmas.
struct Lite {
    std::string dir;
    sqlite3 *db = nullptr;
    sqlite3_stmt *ins = nullptr;
};
static Lite openLite(const char *pragmas)
{
    Lite l;
    l.dir = tempFolder();
    sqlite3 *&db = l.db;
    sqlite3_open((l.dir + "/bench.db").c_str(), &db);
    sqlite3_exec(db, pragmas, nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                     "CREATE TABLE clips(id INTEGER PRIMARY KEY, num INTEGER, name TEXT, code TEXT, dur INTEGER,"
                     " note TEXT, tcin INTEGER, tout INTEGER, chan INTEGER);"
                     "CREATE INDEX cnum ON clips(num); CREATE INDEX cname ON clips(name);"
                     "CREATE INDEX ccode ON clips(code);",
                     nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO clips VALUES(?, ?, ?, ?, ?, ?, 0, 0, 0)", -1, &l.ins, nullptr);
    return l;
}
static void closeLite(Lite &l)
{
    sqlite3_finalize(l.ins);
    sqlite3_close(l.db);
    std::error_code ec;
    std::filesystem::remove_all(l.dir, ec);
}
// Rows first .. first + count - 1 in one transaction; 1 when committed.
static bool liteInsert(Lite &l, const std::vector<Row> &rows, uint32_t first, uint32_t count)
{
    sqlite3_exec(l.db, "BEGIN", nullptr, nullptr, nullptr);
    for (uint32_t i = first; i < first + count; i++) {
        const Row &r = rows[i];
        keld_bench::clipRowBind(l.ins, i + 1, r);
        sqlite3_step(l.ins);
        sqlite3_reset(l.ins);
    }
    return sqlite3_exec(l.db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}
static std::vector<Row> allRows(void)
{
    std::vector<Row> rows;
    for (uint32_t i = 0; i < kRecords; i++) rows.push_back(rowOf(i));
    return rows;
}

// The rows in transactions of `per` rows, with pragmas.
static void liteInserts(benchmark::State &st, const char *pragmas, uint32_t total, uint32_t per)
{
    const std::vector<Row> rows = allRows();
    for (auto _ : st) {
        st.PauseTiming();
        Lite l = openLite(pragmas);
        st.ResumeTiming();
        bool ok = true;
        for (uint32_t i = 0; i < total; i += per) ok = liteInsert(l, rows, i, std::min(per, total - i)) && ok;
        // Closed within the clock, as the engine's base: both end with every row on the device.
        sqlite3_finalize(l.ins);
        ok = sqlite3_close(l.db) == SQLITE_OK && ok;
        l.ins = nullptr;
        l.db = nullptr;
        st.PauseTiming();
        if (!ok) st.SkipWithError("sqlite failed");
        closeLite(l);
        st.ResumeTiming();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * total);
}

static void BM_SqliteInsert(benchmark::State &st)
{
    // The engine's single insert job syncs once at its end; SQLite here
    // leaves it all to the system (the engine's old relaxed behaviour).
    liteInserts(st, "PRAGMA synchronous=OFF", kRecords, kRecords);
}

/* Durable inserts: stations' write jobs queued together, answered after
 * the pass that ran them synced (one flush covers every job of the pass);
 * against SQLite committing each job's rows with synchronous=FULL, and with
 * journal_mode=WAL and synchronous=NORMAL; and the relaxed base. A job of
 * one row is bound by the device's flush time, so those runs take
 * kOneEach rows; batches of 1,000 rows take all 100,000. */
constexpr uint32_t kOneEach = 2000;

static void ntmInserts(benchmark::State &st, bool durable, uint32_t total)
{
    const auto per = uint32_t(st.range(0));
    for (auto _ : st) {
        st.PauseTiming();
        Made m = makeTable(durable);
        bool ok = m.base != nullptr;
        for (uint32_t i = 0; ok && i < total; i += per) ok = insertJob(m, i, std::min(per, total - i)) != nullptr;
        st.ResumeTiming();
        for (uint32_t i = 0; ok && !NTM_JOB_CUE_EMPTY(m.base) && i < 100000000; i++) _NTM_JOB_IDLE_ALL(m.base);
        ok = ok && NTM_JOB_CUE_EMPTY(m.base) && _NTM_DISK_RECORD_COUNT(_NTM_BASE_TABLE_FIND(m.base, kTable)) == total;
        // Closed within the clock: a relaxed base's rows reach the device
        // here, as SQLite's WAL at its close (the same durability at the end).
        if (m.base) NTM_BASE_KILL(&m.base);
        st.PauseTiming();
        if (!ok) st.SkipWithError("insert failed");
        unmake(m);
        st.ResumeTiming();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * total);
}

static uint32_t totalFor(const benchmark::State &st) { return st.range(0) == 1 ? kOneEach : kRecords; }
static void BM_NtmDurable(benchmark::State &st) { ntmInserts(st, true, totalFor(st)); }
static void BM_NtmRelaxed(benchmark::State &st) { ntmInserts(st, false, totalFor(st)); }
static void BM_SqliteFull(benchmark::State &st)
{
    liteInserts(st, "PRAGMA synchronous=FULL", totalFor(st), uint32_t(st.range(0)));
}
static void BM_SqliteWalNormal(benchmark::State &st)
{
    liteInserts(st, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", totalFor(st), uint32_t(st.range(0)));
}

BENCHMARK(BM_NtmDurable)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteFull)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NtmRelaxed)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteWalNormal)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
KELD_BENCH_RATIO("BM_NtmDurable/1/iterations:1", "BM_SqliteFull/1/iterations:1",
                 "durable, 2,000 jobs of one row / SQLite FULL, a transaction each");
KELD_BENCH_RATIO("BM_NtmDurable/1000/iterations:1", "BM_SqliteFull/1000/iterations:1",
                 "durable, 100 jobs of 1,000 rows / SQLite FULL, a transaction each");
KELD_BENCH_RATIO("BM_NtmRelaxed/1/iterations:1", "BM_SqliteWalNormal/1/iterations:1",
                 "relaxed, 2,000 jobs of one row / SQLite WAL+NORMAL");
KELD_BENCH_RATIO("BM_NtmRelaxed/1000/iterations:1", "BM_SqliteWalNormal/1000/iterations:1",
                 "relaxed, 100 jobs of 1,000 rows / SQLite WAL+NORMAL");
BENCHMARK(BM_NtmInsertJob)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NtmBackup)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CpBackup)->Unit(benchmark::kMillisecond)->Iterations(5);
KELD_BENCH_RATIO("BM_NtmInsertJob/iterations:3", "BM_SqliteInsert/iterations:3",
                 "insert job, 100,000 records, 3 indexes / SQLite");
BENCHMARK(BM_NtmContainerPack)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CpContainerFile)->Unit(benchmark::kMillisecond)->Iterations(3);
KELD_BENCH_RATIO("BM_NtmBackup/iterations:5", "BM_CpBackup/iterations:5", "backup of that table / cp -r and sync");
KELD_BENCH_RATIO("BM_NtmContainerPack/iterations:3", "BM_CpContainerFile/iterations:3",
                 "container pack moving 255 MB / cp of the file");

int main(int argc, char **argv)
{
    const int rc = keld_bench::run(argc, argv);
    unmake(filled());
    unmake(contFilled());
    return rc;
}
