// bench/db_engine_bench.cpp: the engine against SQLite on one table of
// 100,000 clip rows (three indexed fields: number, name, code; duration and
// notes unindexed), both in files of the same folder, same run. Each side
// does the whole job inside the clock, through its ordinary interface:
// ours through a local cursor (queries and fetches synchronous, records
// copied into the cursor's list, writes answered once on the device), the
// peer through prepared statements whose rows are read column by column
// into a row of ours. Writes are durable on both sides: a durable base
// against SQLite with journal_mode=WAL and synchronous=FULL (each commit
// synced once).
//   insert      2,000 rows one a transaction; 100,000 rows 1,000 a transaction
//   find        10,000 look-ups of one row by the indexed number
//   1% query    10 queries of a duration range (unindexed) fitting 1%
//   sorted scan every row in the order of the indexed name
//   modify      1,000 rows changed by id, one a transaction
//   delete      10% of the rows by id, in one transaction
// The reading runs go once on warm caches (the files as the loads left
// them, in the page cache) and, for the 1% query and the sorted scan, once
// cold: before each iteration every file of both sides is synced and
// dropped from the page cache (posix_fadvise DONTNEED), each side's own
// cache in the process (the engine's records, SQLite's pages) kept. The
// program prints these conditions before its table.
// Aims: the 1% query and the sorted scan within 1x, inserts within 1x,
// finds and modifies ahead.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/durable.h"
#include "db/query.h"
#include "db/table.h"
#include "clip_rows_lite.h"
#include "ratio.h"

namespace {

constexpr uint32_t kRecords = 100000;
// kRecords has to stay a multiple of kBatch. The fill loops step by kBatch and write a whole batch
// each time, here 100 of them, so a remainder would read rows() past its end.
constexpr uint32_t kOneEach = 2000, kBatch = 1000;
constexpr uint32_t kFinds = 10000, kQueries = 10, kModifies = 1000;
constexpr uint32_t kTable = CP_FOURCC("CLIP"), kBaseId = CP_FOURCC("BNCE");
constexpr uint32_t kNum = CP_FOURCC("NUM "), kName = CP_FOURCC("NAME"), kCode = CP_FOURCC("CODE"),
                   kDur = CP_FOURCC("DUR "), kNote = CP_FOURCC("NOTE");
// Durations run 0 .. 8999: a range of 90 fits 1% of the rows.
constexpr uint32_t kDurations = 9000, kOnePercent = kDurations / 100;

using Row = keld_bench::ClipRow;

// Gives an empty string when the folder can't be made, which both open functions test. An empty
// TMPDIR counts as unset. mkdtemp writes the final name over the X's in place, so tmpl holds the
// real path afterwards.
std::string tempFolder(void)
{
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-dbengine-bench-XXXXXX";
    return mkdtemp(tmpl.data()) ? tmpl : std::string();
}

// Every file under the folder synced and its pages dropped from the page
// cache: the next read comes from the device (or the device's cache).
void dropPageCache(const std::string &dir)
{
    std::error_code ec;
    // Walk errors land in ec and end the loop instead of throwing.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const int fd = open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        // DONTNEED leaves dirty pages where they are, so the file is synced first; without this,
        // freshly written data could still be read from memory in a cold run.
        fsync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

// Row i of this vector gets id i + 1 in both databases. The first call fills it and later calls
// hand out the same vector, so both sides store and are checked against the same values.
const std::vector<Row> &rows(void)
{
    static std::vector<Row> all;
    if (all.empty())
        for (uint32_t i = 0; i < kRecords; i++) all.push_back(keld_bench::clipRowOf(i));
    return all;
}

/* ---- ours -------------------------------------------------------------------------------- */

struct Ntm {
    std::string dir;
    NTM_BASE *base = nullptr;
    NTM_CURS *cursor = nullptr;
    const NTM_FIELD *num = nullptr, *name = nullptr, *code = nullptr, *dur = nullptr, *note = nullptr;
};

Ntm ntmOpen(void)
{
    Ntm n;
    // Stored before anything else can fail, so that ntmClose finds the folder and removes it after
    // a half-finished opening.
    n.dir = tempFolder();
    CP_FSSPEC parent{};
    uint8_t name[64];
    if (n.dir.empty() || FT_PATH_TO_SPEC(n.dir.c_str(), &parent, 1) != 0) return n;
    STR_C2P("Base", name);
    static uint32_t made;   // each world its own base id: the shared one stays open beside
    const uint32_t baseId = kBaseId + made++;
    n.base = NTM_BASE_NEW(&parent, name, baseId);
    STR_C2P("Clips", name);
    // From here on ok short-circuits: after the first failing step no further create call is made
    // and no cursor is opened.
    bool ok = n.base && NTM_BASE_TABLE_CREATE_BEGIN(n.base, name, kTable) == 1;
    // The three indexed fields match the three CREATE INDEX statements of liteOpen. A field
    // indexed on one side only would make the comparison uneven.
    const struct {
        uint32_t id;
        const char *name;
        uint16_t type;
        uint32_t flags;
    } fields[] = {{kNum, "Number", NTM_TYPE_ULONG, NTM_FIELD_F_INDEXED},
                  {kName, "Name", NTM_TYPE_STR63, NTM_FIELD_F_INDEXED},
                  {kCode, "Code", NTM_TYPE_STR31, NTM_FIELD_F_INDEXED},
                  {kDur, "Duration", NTM_TYPE_ULONG, 0},
                  {kNote, "Notes", NTM_TYPE_STR63, 0}};
    for (const auto &f : fields) {
        STR_C2P(f.name, name);
        ok = ok && NTM_BASE_TABLE_CREATE_FIELD(n.base, kTable, f.id, name, f.type, 0, f.flags) == 1;
    }
    ok = ok && NTM_BASE_TABLE_CREATE_END(n.base, kTable) == 1;
    if (ok) n.cursor = NTM_CURS_NEW(baseId, kTable, 0, nullptr, nullptr, 0);
    if (!n.cursor) return n;
    n.num = NTM_CURS_GET_FIELD(n.cursor, kNum);
    n.name = NTM_CURS_GET_FIELD(n.cursor, kName);
    n.code = NTM_CURS_GET_FIELD(n.cursor, kCode);
    n.dur = NTM_CURS_GET_FIELD(n.cursor, kDur);
    n.note = NTM_CURS_GET_FIELD(n.cursor, kNote);
    // A missing field is turned into a missing cursor, so callers test n.cursor alone and then use
    // all five pointers. This relies on the dispose call clearing the pointer whose address it
    // gets.
    if (!n.num || !n.name || !n.code || !n.dur || !n.note) NTM_CURS_DISPOSE(&n.cursor);
    return n;
}

// Closes from the inside out: the cursor, the base it works on, then the files. Each step is
// skipped when its part is missing, so a partly opened or never filled Ntm may be passed, and
// remove_all reports a folder already gone through ec or its count, not by throwing.
void ntmClose(Ntm &n)
{
    if (n.cursor) NTM_CURS_DISPOSE(&n.cursor);
    if (n.base) NTM_BASE_KILL(&n.base);
    std::error_code ec;
    if (!n.dir.empty()) std::filesystem::remove_all(n.dir, ec);
}

// A field takes size + 1 bytes of the record: the value at its offset and, right behind it, the
// byte that marks it as filled. Both have to be written.
void putLong(uint8_t *r, const NTM_FIELD *f, uint32_t v)
{
    NTM_PUT<uint32_t>(r + f->offset, v);
    r[f->offset + f->size] = NTM_FILL_FILLED;
}

// Stores a length byte followed by the characters. One byte of the size goes to the length, so
// with a size of 64 a text of 70 characters is cut to 63. Bytes behind a shorter text keep what
// they held, which doesn't matter to ntmRow, as it reads no further than the length.
void putText(uint8_t *r, const NTM_FIELD *f, const std::string &s)
{
    const size_t n = std::min<size_t>(s.size(), f->size - 1);
    r[f->offset] = uint8_t(n);
    memcpy(r + f->offset + 1, s.data(), n);
    r[f->offset + f->size] = NTM_FILL_FILLED;
}

// Rows first .. first + count - 1 inserted by one write of the selection.
bool ntmInsert(Ntm &n, uint32_t first, uint32_t count)
{
    if (!NTM_CURS_SELECTION_CREATE(n.cursor, count, 0)) return false;
    for (uint32_t k = 0; k < count; k++) {
        // The second argument picks the list: 1 is the selection being prepared for a write, 0 the
        // records found by a query or fetch.
        uint8_t *r = NTM_CURS_RECORD_GET_Nth(n.cursor, 1, k);
        const Row &row = rows()[first + k];
        // A batch with first = 1000 gets ids 1,001 to 2,000. modifiedId and deletedIds count on
        // the ids running from 1 to kRecords without gaps.
        NTM_PUT<uint32_t>(r, first + k + 1);   // the ids SQLite's rows get
        // The header has a fill byte of its own right behind it, set apart from those of the
        // fields.
        r[NTM_HEADER_SIZE] = NTM_FILL_FILLED;
        putLong(r, n.num, row.number);
        putText(r, n.name, row.name);
        putText(r, n.code, row.code);
        putLong(r, n.dur, row.duration);
        putText(r, n.note, row.note);
    }
    return NTM_CURS_SELECTION_INSERT(n.cursor, 1) != 0;
}

// A fresh durable table of every row, or an empty world.
Ntm ntmFilled(void)
{
    Ntm n = ntmOpen();
    bool ok = n.cursor != nullptr;
    // 100 writes of 1,000 rows. The first failing write stops the loop, and the world is then
    // closed before it is returned.
    for (uint32_t i = 0; ok && i < kRecords; i += kBatch) ok = ntmInsert(n, i, kBatch);
    if (!ok) ntmClose(n);
    return n;
}

// What a caller reads of a found record: every field into a row.
Row ntmRow(const Ntm &n, uint32_t index)
{
    const uint8_t *r = NTM_CURS_RECORD_GET_Nth(n.cursor, 0, index);
    const auto text = [&](const NTM_FIELD *f) {
        return std::string(reinterpret_cast<const char *>(r + f->offset + 1), r[f->offset]);
    };
    // The values follow the member order of the row type, number and duration first and then the
    // texts, not the order in which the table's fields were created.
    return {NTM_GET<uint32_t>(r + n.num->offset), NTM_GET<uint32_t>(r + n.dur->offset), text(n.name), text(n.code),
            text(n.note)};
}

// Reads every found record in full but keeps only the sum of the numbers. Callers hand the sum to
// DoNotOptimize, so the reads have a visible result and can't be dropped by the compiler.
uint64_t ntmReadAll(const Ntm &n)
{
    uint64_t sum = 0;
    const uint32_t count = NTM_CURS_RECORD_COUNT(n.cursor, 0);
    for (uint32_t i = 0; i < count; i++) sum += ntmRow(n, i).number;
    return sum;
}

/* ---- SQLite -------------------------------------------------------------------------------- */

struct Lite {
    std::string dir;
    sqlite3 *db = nullptr;
    sqlite3_stmt *ins = nullptr, *find = nullptr, *range = nullptr, *sorted = nullptr, *update = nullptr,
                 *remove = nullptr;
};

Lite liteOpen(void)
{
    Lite l;
    l.dir = tempFolder();
    if (l.dir.empty() || sqlite3_open((l.dir + "/bench.db").c_str(), &l.db) != SQLITE_OK) return l;
    sqlite3_exec(l.db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                 "CREATE TABLE clips(id INTEGER PRIMARY KEY, num INTEGER, name TEXT, code TEXT, dur INTEGER,"
                 " note TEXT);"
                 "CREATE INDEX cnum ON clips(num); CREATE INDEX cname ON clips(name);"
                 "CREATE INDEX ccode ON clips(code);",
                 nullptr, nullptr, nullptr);
    // Statements are compiled against the schema, so they can be prepared only after the tables
    // exist.
    sqlite3_prepare_v2(l.db, "INSERT INTO clips VALUES(?, ?, ?, ?, ?, ?)", -1, &l.ins, nullptr);
    sqlite3_prepare_v2(l.db, "SELECT * FROM clips WHERE num = ?", -1, &l.find, nullptr);
    // BETWEEN includes both ends, so callers bind the last value wanted, not the one after it.
    // With no index on dur each run passes over the whole table.
    sqlite3_prepare_v2(l.db, "SELECT * FROM clips WHERE dur BETWEEN ? AND ?", -1, &l.range, nullptr);
    sqlite3_prepare_v2(l.db, "SELECT * FROM clips ORDER BY name", -1, &l.sorted, nullptr);
    // The parameters are numbered in the order written, duration 1, note 2, id 3, and
    // BM_SqliteModify binds them by these numbers.
    sqlite3_prepare_v2(l.db, "UPDATE clips SET dur = ?, note = ? WHERE id = ?", -1, &l.update, nullptr);
    sqlite3_prepare_v2(l.db, "DELETE FROM clips WHERE id = ?", -1, &l.remove, nullptr);
    return l;
}

// Statements are finalized before the connection, since sqlite3_close refuses to close while any
// is left. Both calls accept null, so a Lite that was never opened may be passed as well.
void liteClose(Lite &l)
{
    for (sqlite3_stmt *s : {l.ins, l.find, l.range, l.sorted, l.update, l.remove}) sqlite3_finalize(s);
    sqlite3_close(l.db);
    std::error_code ec;
    if (!l.dir.empty()) std::filesystem::remove_all(l.dir, ec);
}

bool liteExec(Lite &l, const char *sql) { return sqlite3_exec(l.db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Writes the rows in one transaction, so count sets how many rows share one synced commit: with a
// count of 1 each row pays for its own.
bool liteInsert(Lite &l, uint32_t first, uint32_t count)
{
    bool ok = liteExec(l, "BEGIN");
    for (uint32_t i = first; i < first + count; i++) {
        const Row &r = rows()[i];
        keld_bench::clipRowBind(l.ins, i + 1, r);
        // The step stands left of the && so that it runs even when an earlier row has failed; ok
        // only remembers the failure.
        ok = sqlite3_step(l.ins) == SQLITE_DONE && ok;
        // A stepped statement has to be reset before the next row can be bound to it.
        sqlite3_reset(l.ins);
    }
    // COMMIT is also on the left, so it is sent after a failed row too and the transaction isn't
    // left open for the next BEGIN.
    return liteExec(l, "COMMIT") && ok;
}

Lite liteFilled(void)
{
    Lite l = liteOpen();
    bool ok = l.db != nullptr;
    for (uint32_t i = 0; ok && i < kRecords; i += kBatch) ok = liteInsert(l, i, kBatch);
    if (!ok) liteClose(l);
    return l;
}

// Every row of a statement read into rows of ours; the number of rows.
uint64_t liteReadAll(sqlite3_stmt *s, uint64_t *sum)
{
    uint64_t n = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        const auto text = [&](int col) {
            return std::string(reinterpret_cast<const char *>(sqlite3_column_text(s, col)),
                               size_t(sqlite3_column_bytes(s, col)));
        };
        // Columns count from 0 in table order: 0 is the id, which is not read, 1 num, 2 name, 3
        // code, 4 dur, 5 note. The initializer follows the row type instead, hence 1, 4, 2, 3, 5.
        const Row r{uint32_t(sqlite3_column_int64(s, 1)), uint32_t(sqlite3_column_int64(s, 4)), text(2), text(3),
                    text(5)};
        *sum += r.number;
        n++;
    }
    // Ends the statement's read and makes it ready for new bindings and another run.
    sqlite3_reset(s);
    return n;
}

/* ---- the shared worlds of the reading runs ---------------------------------------------------------- */

// Made at the first call; with make false only looked at (to close it).
Ntm &ntmShared(bool make = true)
{
    static Ntm n;
    static bool made;
    if (!made && make) {
        // Set before the fill, so a failed fill is not tried again by the next run. Benchmarks
        // call this ahead of their timed loop, which keeps the load of 100,000 rows off the clock;
        // if no reading run is chosen, the table is never built.
        made = true;
        n = ntmFilled();
    }
    return n;
}

Lite &liteShared(bool make = true)
{
    static Lite l;
    static bool made;
    if (!made && make) {
        made = true;
        l = liteFilled();
    }
    return l;
}

}  // namespace

/* ---- insert -------------------------------------------------------------------------------------- */

static uint32_t insertTotal(const benchmark::State &st) { return st.range(0) == 1 ? kOneEach : kRecords; }

// Each iteration fills a new, empty table; making and removing it happens with the clock stopped.
// Only the inserts and their loop are timed.
static void BM_NtmInsert(benchmark::State &st)
{
    const auto per = uint32_t(st.range(0));
    for (auto _ : st) {
        st.PauseTiming();
        Ntm n = ntmOpen();
        st.ResumeTiming();
        bool ok = n.cursor != nullptr;
        for (uint32_t i = 0; ok && i < insertTotal(st); i += per) ok = ntmInsert(n, i, per);
        st.PauseTiming();
        ntmClose(n);
        // The clock is started again before the error test, so that leaving the loop by break
        // still pairs each pause with a resume, as Google Benchmark requires.
        st.ResumeTiming();
        if (!ok) {
            st.SkipWithError("insert failed");
            break;
        }
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * insertTotal(st));
}

static void BM_SqliteInsert(benchmark::State &st)
{
    const auto per = uint32_t(st.range(0));
    for (auto _ : st) {
        st.PauseTiming();
        Lite l = liteOpen();
        st.ResumeTiming();
        bool ok = l.db != nullptr;
        for (uint32_t i = 0; ok && i < insertTotal(st); i += per) ok = liteInsert(l, i, per);
        st.PauseTiming();
        liteClose(l);
        st.ResumeTiming();
        if (!ok) {
            st.SkipWithError("insert failed");
            break;
        }
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * insertTotal(st));
}

/* ---- reading ---------------------------------------------------------------------------------------- */

static std::vector<uint32_t> findNumbers(void)
{
    std::vector<uint32_t> v;
    // 7919 shares no factor with 100,000, so the 10,000 look-ups hit different rows in a scattered
    // order: 0, 7919, 15838, and at k = 13, 102,947 wraps to 2,947. The largest product, about 79
    // million, fits 32 bits.
    for (uint32_t k = 0; k < kFinds; k++) v.push_back(rows()[(k * 7919u) % kRecords].number);
    return v;
}

static void BM_NtmFind(benchmark::State &st)
{
    Ntm &n = ntmShared();
    if (!n.cursor) return st.SkipWithError("no table");
    const std::vector<uint32_t> numbers = findNumbers();
    for (auto _ : st) {
        uint64_t sum = 0, found = 0;
        for (uint32_t v : numbers) {
            // A query object is built and disposed for each look-up inside the clock, as part of
            // our ordinary interface. The peer binds a new value to a statement it already has.
            NTM_QUERY *q = NTM_QUERY_BY_FIELD(&n.cursor->desc, kNum, &v);
            if (q && NTM_CURS_QUERY(n.cursor, q, 1)) sum += ntmReadAll(n), found += n.cursor->recordCount;
            // Reached when the query failed as well, since q stays with this function after the
            // run.
            NTM_QUERY_DISPOSE(&q);
        }
        // One row is expected for each number, so any other total fails the run instead of giving
        // a time for wrong work.
        if (found != kFinds) st.SkipWithError("finds missed");
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kFinds);
}

static void BM_SqliteFind(benchmark::State &st)
{
    Lite &l = liteShared();
    if (!l.db) return st.SkipWithError("no table");
    const std::vector<uint32_t> numbers = findNumbers();
    for (auto _ : st) {
        uint64_t sum = 0, found = 0;
        for (uint32_t v : numbers) {
            sqlite3_bind_int64(l.find, 1, v);
            found += liteReadAll(l.find, &sum);
        }
        if (found != kFinds) st.SkipWithError("finds missed");
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kFinds);
}

// Keeps a range of 90 values inside the durations: the low end is at most 8,909 and the high end
// then 8,998. For k from 0 to 9 the products stay below 8,910, so the ranges start at 0, 877, ...
// 7,893 and don't overlap.
static uint32_t rangeLow(uint32_t k) { return (k * 877u) % (kDurations - kOnePercent); }

// The rows all ten ranges fit, counted over the rows themselves.
static uint64_t onePercentRows(void)
{
    // A row is counted once for each range it fits, as the queries report it. The half-open test
    // here equals the inclusive one of the queries: for k = 1, 877 <= duration < 967 is BETWEEN
    // 877 AND 966.
    uint64_t n = 0;
    for (uint32_t k = 0; k < kQueries; k++)
        for (const Row &r : rows()) n += r.duration >= rangeLow(k) && r.duration < rangeLow(k) + kOnePercent;
    return n;
}

static void ntmQuery1Percent(benchmark::State &st, bool cold)
{
    Ntm &n = ntmShared();
    if (!n.cursor) return st.SkipWithError("no table");
    const uint64_t want = onePercentRows();
    for (auto _ : st) {
        if (cold) {
            st.PauseTiming();
            // Dropped once for all ten queries, so pages the first query reads back in may serve
            // the other nine.
            dropPageCache(n.dir);
            st.ResumeTiming();
        }
        uint64_t sum = 0, found = 0;
        for (uint32_t k = 0; k < kQueries; k++) {
            // NTM_KEY_BETWEEN is given the last value inside the range, as SQLite's BETWEEN is: 0
            // to 89 for k = 0.
            const uint32_t lo = rangeLow(k), hi = lo + kOnePercent - 1;
            NTM_QUERY *q = NTM_QUERY_NEW(&n.cursor->desc);
            if (q && NTM_QUERY_SET_KEY_VALUE(q, kDur, NTM_KEY_BETWEEN, &lo, &hi) && NTM_CURS_QUERY(n.cursor, q, 1))
                sum += ntmReadAll(n), found += n.cursor->recordCount;
            NTM_QUERY_DISPOSE(&q);
        }
        if (found != want) st.SkipWithError("wrong count");
        benchmark::DoNotOptimize(sum);
    }
}

static void liteQuery1Percent(benchmark::State &st, bool cold)
{
    Lite &l = liteShared();
    if (!l.db) return st.SkipWithError("no table");
    const uint64_t want = onePercentRows();
    for (auto _ : st) {
        if (cold) {
            st.PauseTiming();
            dropPageCache(l.dir);
            st.ResumeTiming();
        }
        uint64_t sum = 0, found = 0;
        for (uint32_t k = 0; k < kQueries; k++) {
            const uint32_t lo = rangeLow(k);
            sqlite3_bind_int64(l.range, 1, lo);
            sqlite3_bind_int64(l.range, 2, lo + kOnePercent - 1);
            found += liteReadAll(l.range, &sum);
        }
        // Both sides are held to the count taken from the rows themselves, not to each other's
        // result, so a mistake common to both would still show.
        if (found != want) st.SkipWithError("wrong count");
        benchmark::DoNotOptimize(sum);
    }
}

static void BM_NtmQuery1Percent(benchmark::State &st) { ntmQuery1Percent(st, false); }
static void BM_SqliteQuery1Percent(benchmark::State &st) { liteQuery1Percent(st, false); }
static void BM_NtmQuery1PercentCold(benchmark::State &st) { ntmQuery1Percent(st, true); }
static void BM_SqliteQuery1PercentCold(benchmark::State &st) { liteQuery1Percent(st, true); }

// Sorts through state kept on the shared cursor, which later runs also use, so each iteration has
// to undo what it set.
static void ntmSortedScan(benchmark::State &st, bool cold)
{
    Ntm &n = ntmShared();
    if (!n.cursor) return st.SkipWithError("no table");
    NTM_CURS *c = n.cursor;
    for (auto _ : st) {
        if (cold) {
            st.PauseTiming();
            dropPageCache(n.dir);
            st.ResumeTiming();
        }
        c->flags |= NTM_CURS_F_RESORT;
        // The order is set before the query runs, so it is in place when the records arrive.
        NTM_CURS_SORT(c, 0, kName, 0, NTM_CURS_SORT_SET);
        NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
        // The query has no keys and has to fit every row; a smaller count fails the run. The order
        // itself is not checked.
        const bool ok = q && NTM_CURS_QUERY(c, q, 1) && c->recordCount == kRecords;
        NTM_QUERY_DISPOSE(&q);
        benchmark::DoNotOptimize(ntmReadAll(n));
        // The sort flag, the sort and the 100,000 records are removed with the clock stopped.
        // Otherwise the next iteration would start from a cursor already sorted and filled.
        st.PauseTiming();
        c->flags &= ~NTM_CURS_F_RESORT;
        NTM_CURS_UNSORT(c);
        NTM_CURS_DATA_DISPOSE(c, 0);
        st.ResumeTiming();
        if (!ok) {
            st.SkipWithError("scan failed");
            break;
        }
    }
}

static void liteSortedScan(benchmark::State &st, bool cold)
{
    Lite &l = liteShared();
    if (!l.db) return st.SkipWithError("no table");
    for (auto _ : st) {
        if (cold) {
            st.PauseTiming();
            dropPageCache(l.dir);
            st.ResumeTiming();
        }
        uint64_t sum = 0;
        // The statement takes no parameters, and liteReadAll resets it at the end, so it can
        // simply be run again.
        if (liteReadAll(l.sorted, &sum) != kRecords) st.SkipWithError("scan failed");
        benchmark::DoNotOptimize(sum);
    }
}

static void BM_NtmSortedScan(benchmark::State &st) { ntmSortedScan(st, false); }
static void BM_SqliteSortedScan(benchmark::State &st) { liteSortedScan(st, false); }
static void BM_NtmSortedScanCold(benchmark::State &st) { ntmSortedScan(st, true); }
static void BM_SqliteSortedScanCold(benchmark::State &st) { liteSortedScan(st, true); }

/* ---- modify and delete -------------------------------------------------------------------------------- */

static uint32_t modifiedId(uint32_t k) { return (k * 7919u) % kRecords + 1; }

static void BM_NtmModify(benchmark::State &st)
{
    for (auto _ : st) {
        st.PauseTiming();
        Ntm n = ntmFilled();
        st.ResumeTiming();
        bool ok = n.cursor != nullptr;
        for (uint32_t k = 0; ok && k < kModifies; k++) {
            const uint32_t id = modifiedId(k);
            // The found list is emptied first, so that the count of 1 tested below speaks for this
            // fetch and not for the record of the pass before.
            NTM_CURS_DATA_DISPOSE(n.cursor, 0);
            // The record is fetched by id and copied from the found list into an empty selection;
            // the changes are made on that copy and the selection is then written. The && chain
            // stops at the first step that fails.
            ok = NTM_CURS_FETCH_BY_ID(n.cursor, &id, 1, 1, 0) && n.cursor->recordCount == 1 &&
                 NTM_CURS_SELECTION_CREATE(n.cursor, 0, 0) && NTM_CURS_RECORD_TO_SELECTION(n.cursor, n.cursor, 0, 0);
            if (!ok) break;
            uint8_t *r = NTM_CURS_RECORD_GET_Nth(n.cursor, 1, 0);
            putLong(r, n.dur, k);
            putText(r, n.note, "changed by the bench");
            // One write for each record makes each change a transaction of its own, matching the
            // peer's updates outside any BEGIN.
            ok = NTM_CURS_SELECTION_MODIFY(n.cursor, 1) != 0;
        }
        st.PauseTiming();
        ntmClose(n);
        st.ResumeTiming();
        if (!ok) {
            st.SkipWithError("modify failed");
            break;
        }
    }
}

static void BM_SqliteModify(benchmark::State &st)
{
    for (auto _ : st) {
        st.PauseTiming();
        Lite l = liteFilled();
        st.ResumeTiming();
        bool ok = l.db != nullptr;
        for (uint32_t k = 0; ok && k < kModifies; k++) {
            sqlite3_bind_int64(l.update, 1, k);
            // SQLITE_STATIC tells SQLite not to copy the text, which is right for a literal that
            // lives as long as the program.
            sqlite3_bind_text(l.update, 2, "changed by the bench", -1, SQLITE_STATIC);
            sqlite3_bind_int64(l.update, 3, modifiedId(k));
            // An UPDATE that fits no row also ends in SQLITE_DONE, so the count of changed rows is
            // what shows that the id was there.
            ok = sqlite3_step(l.update) == SQLITE_DONE && sqlite3_changes(l.db) == 1;
            sqlite3_reset(l.update);
        }
        st.PauseTiming();
        liteClose(l);
        st.ResumeTiming();
        if (!ok) {
            st.SkipWithError("modify failed");
            break;
        }
    }
}

static std::vector<uint32_t> deletedIds(void)
{
    std::vector<uint32_t> v;
    // Ids 1, 11, ... 99,991: 10,000 of them in rising order, used for both sides.
    for (uint32_t id = 1; id <= kRecords; id += 10) v.push_back(id);
    return v;
}

static void BM_NtmDelete(benchmark::State &st)
{
    const std::vector<uint32_t> ids = deletedIds();
    for (auto _ : st) {
        st.PauseTiming();
        Ntm n = ntmFilled();
        st.ResumeTiming();
        // All ids go in one call, which stands against the single BEGIN and COMMIT of the peer.
        const bool ok = n.cursor && _NTM_CURS_LOCAL_DELETE(n.cursor, ids.data(), uint32_t(ids.size()), 1);
        st.PauseTiming();
        ntmClose(n);
        st.ResumeTiming();
        if (!ok) {
            st.SkipWithError("delete failed");
            break;
        }
    }
}

static void BM_SqliteDelete(benchmark::State &st)
{
    const std::vector<uint32_t> ids = deletedIds();
    for (auto _ : st) {
        st.PauseTiming();
        Lite l = liteFilled();
        st.ResumeTiming();
        bool ok = l.db && liteExec(l, "BEGIN");
        for (uint32_t id : ids) {
            sqlite3_bind_int64(l.remove, 1, id);
            // The step comes before ok in the test so that it runs for each id, even after one has
            // failed.
            ok = sqlite3_step(l.remove) == SQLITE_DONE && ok;
            sqlite3_reset(l.remove);
        }
        // After a failure no COMMIT is sent, and closing the connection rolls the open transaction
        // back.
        ok = ok && liteExec(l, "COMMIT");
        st.PauseTiming();
        liteClose(l);
        st.ResumeTiming();
        if (!ok) {
            st.SkipWithError("delete failed");
            break;
        }
    }
}

BENCHMARK(BM_NtmInsert)->Arg(1)->Arg(kBatch)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteInsert)->Arg(1)->Arg(kBatch)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NtmFind)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteFind)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NtmQuery1Percent)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteQuery1Percent)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NtmSortedScan)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteSortedScan)->Unit(benchmark::kMillisecond)->Iterations(3);
// Cold runs are registered after the warm ones and share their files. Benchmarks run in this
// order, so moving a cold run up would leave the warm ones without the pages the loads had put in
// the cache.
BENCHMARK(BM_NtmQuery1PercentCold)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteQuery1PercentCold)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NtmSortedScanCold)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteSortedScanCold)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NtmModify)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteModify)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NtmDelete)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteDelete)->Unit(benchmark::kMillisecond)->Iterations(1);
// The names have to equal those the library builds from function, argument and iteration count.
// Changing Arg, kBatch or Iterations above means changing these strings too.
KELD_BENCH_RATIO("BM_NtmInsert/1/iterations:1", "BM_SqliteInsert/1/iterations:1",
                 "insert, 2,000 rows one a transaction / SQLite");
KELD_BENCH_RATIO("BM_NtmInsert/1000/iterations:1", "BM_SqliteInsert/1000/iterations:1",
                 "insert, 100,000 rows 1,000 a transaction / SQLite");
KELD_BENCH_RATIO("BM_NtmFind/iterations:3", "BM_SqliteFind/iterations:3", "10,000 indexed finds / SQLite");
KELD_BENCH_RATIO("BM_NtmQuery1Percent/iterations:3", "BM_SqliteQuery1Percent/iterations:3",
                 "10 unindexed 1% queries / SQLite");
KELD_BENCH_RATIO("BM_NtmSortedScan/iterations:3", "BM_SqliteSortedScan/iterations:3",
                 "scan sorted by the indexed name / SQLite");
KELD_BENCH_RATIO("BM_NtmQuery1PercentCold/iterations:3", "BM_SqliteQuery1PercentCold/iterations:3",
                 "10 unindexed 1% queries, page cache dropped / SQLite");
KELD_BENCH_RATIO("BM_NtmSortedScanCold/iterations:3", "BM_SqliteSortedScanCold/iterations:3",
                 "scan sorted by the indexed name, page cache dropped / SQLite");
KELD_BENCH_RATIO("BM_NtmModify/iterations:1", "BM_SqliteModify/iterations:1", "1,000 modifies by id / SQLite");
KELD_BENCH_RATIO("BM_NtmDelete/iterations:1", "BM_SqliteDelete/iterations:1", "delete 10% by id / SQLite");

int main(int argc, char **argv)
{
    _CP_CORE_CREATE();
    rows();   // the rows are made once, outside every clock: both sides read them
    printf("conditions: %u rows; durability: a durable base (each write answered once synced) against SQLite "
           "journal_mode=WAL synchronous=FULL (each commit synced);\n"
           "  transactions: inserts %u rows one a transaction and %u rows %u a transaction, modifies one a "
           "transaction, the 10%% delete one transaction;\n"
           "  caches: warm runs read files the loads left in the page cache; cold runs sync and drop every file "
           "of both sides from it before each iteration; in-process caches (the engine's records, SQLite's "
           "default page cache) kept\n",
           kRecords, kOneEach, kRecords, kBatch);
    // Flushed so that the conditions stand ahead of whatever the library prints.
    fflush(stdout);
    const int rc = keld_bench::run(argc, argv);
    // Closed only after the runs are over, as they hold references to these two worlds. With false
    // a world that was never needed is not built just to be closed.
    ntmClose(ntmShared(false));
    liteClose(liteShared(false));
    return rc;
}
