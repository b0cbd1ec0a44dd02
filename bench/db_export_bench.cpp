// bench/db_export_bench.cpp: a synchronous tab-delimited export of 100,000
// records of eight fields (numbers and texts) from a cursor's record list,
// against the sqlite3 shell writing the same rows with ".mode tabs" from a
// database file to a file, same run. The aim is under a second for ours.
// The shell starts a process and reads a file, which ours does not: no peer
// exports records held in memory, so the fair figure is against the floor,
// the same rows formatted and written plainly in this process.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/strings.h"
#include "db/cursor.h"
#include "db/exchange.h"
#include "clip_rows.h"
#include "ratio.h"

// Handed to posix_spawnp so that the shell runs with this process's environment.
extern char **environ;

namespace {

constexpr uint32_t kRecords = 100000;

struct Field {
    const char *id, *name;
    uint16_t type;
};
// The order is shared by hand with the fs indexes in world(), the columns of makeSqlite and the
// format string of BM_PlainTabText. A field added or moved here has to be changed in all of them.
constexpr Field kFields[] = {
    {"NUM ", "Number", NTM_TYPE_ULONG}, {"NAME", "Name", NTM_TYPE_STR63}, {"CODE", "Code", NTM_TYPE_STR31},
    {"DUR ", "Duration", NTM_TYPE_ULONG}, {"NOTE", "Notes", NTM_TYPE_STR63}, {"TCIN", "In", NTM_TYPE_LONG},
    {"TOUT", "Out", NTM_TYPE_LONG}, {"CHAN", "Channel", NTM_TYPE_USHORT},
};

// Packs the first character into the highest byte: "NUM " becomes 0x4E554D20. The string needs at
// least four characters, and the casts to uint8_t keep a char above 0x7F from spreading its sign
// into the other bytes.
uint32_t fourcc(const char *s)
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint8_t(s[3]);
}

// The clip rows and three more numbers.
struct Row : keld_bench::ClipRow {
    int32_t in, out;
    uint16_t channel;
};

// Row 0 has in -50,000, out 0 and channel 0; row 99,999 has in 49,999, out 299,997 and channel 15.
// Half of the in values are negative, so signed output is covered.
Row rowOf(uint32_t i) { return {keld_bench::clipRowOf(i), int32_t(i) - 50000, int32_t(i * 3), uint16_t(i % 16)}; }

// The cursor, the database file and the output folder, made once.
struct World {
    std::string dir;
    NTM_CURS *cursor = nullptr;
    bool ok = false;
};

// Copies n bytes, which must not exceed the field's size, and sets the fill byte at offset + size
// whatever n is, so a short text still marks its field as filled.
void put(uint8_t *r, const NTM_FIELD *f, const void *v, size_t n)
{
    memcpy(r + f->offset, v, n);
    r[f->offset + f->size] = NTM_FILL_FILLED;
}

// Builds a length byte and the characters, cut to the field's size less one, and passes on only
// the bytes used: a text of 5 characters makes n = 6.
void putText(uint8_t *r, const NTM_FIELD *f, const std::string &s)
{
    uint8_t p[256];
    p[0] = uint8_t(std::min<size_t>(s.size(), f->size - 1));
    memcpy(p + 1, s.data(), p[0]);
    put(r, f, p, p[0] + 1u);
}

bool makeSqlite(const std::string &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    // BEGIN is sent along with the table, so the 100,000 inserts share one transaction instead of
    // committing one by one.
    bool ok = sqlite3_exec(db,
                           "CREATE TABLE t(num INTEGER, name TEXT, code TEXT, dur INTEGER, note TEXT,"
                           " tcin INTEGER, tout INTEGER, chan INTEGER); BEGIN;",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt *st = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?,?,?,?)", -1, &st, nullptr) == SQLITE_OK;
    for (uint32_t i = 0; ok && i < kRecords; i++) {
        const Row r = rowOf(i);
        sqlite3_bind_int64(st, 1, r.number);
        // SQLITE_TRANSIENT makes SQLite take its own copy of each text, so the binding doesn't
        // depend on r, which lasts for one pass only.
        sqlite3_bind_text(st, 2, r.name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, r.code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 4, r.duration);
        sqlite3_bind_text(st, 5, r.note.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 6, r.in);
        sqlite3_bind_int64(st, 7, r.out);
        sqlite3_bind_int64(st, 8, r.channel);
        ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
    }
    // Finalized before the connection is closed, on the failure path too; a statement that was
    // never prepared is null, which SQLite accepts.
    sqlite3_finalize(st);
    ok = ok && sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

World &world(void)
{
    static World w;
    // A folder name marks the work as tried. If a later step failed, further calls return the same
    // world with ok false and the benchmarks skip; only a failed mkdtemp is tried again.
    if (!w.dir.empty()) return w;
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-export-bench-XXXXXX";
    if (!mkdtemp(tmpl.data())) return w;
    w.dir = tmpl;
    _CP_CORE_CREATE();
    // A detached cursor gets zero for base and table, so its description is put together below by
    // hand.
    NTM_CURS *c = NTM_CURS_NEW(0, 0, NTM_CURS_F_DETACHED, nullptr, nullptr, 0);
    uint8_t name[64];
    STR_C2P("Clips", name);
    if (!c || NTM_DESC_INIT(&c->desc, fourcc("CLIP"), name) != 1) return w;
    for (const Field &f : kFields) {
        STR_C2P(f.name, name);
        if (!_NTM_BASE_FIELD_ADD(&c->desc, fourcc(f.id), name, f.type, 0, 0)) return w;
    }
    // Valid only now that all eight fields are added, as it sets the spacing of the records in the
    // block.
    const uint32_t size = c->desc.d.recordSize;
    std::vector<uint8_t> block(size_t(size) * kRecords, 0);
    const NTM_FIELD *fs[8];
    // Looked up in the order of kFields, so fs[0] is the number and fs[7] the channel.
    for (int k = 0; k < 8; k++) fs[k] = NTM_DESC_FIELD_GET(&c->desc, fourcc(kFields[k].id));
    for (uint32_t i = 0; i < kRecords; i++) {
        uint8_t *r = block.data() + size_t(i) * size;
        const Row row = rowOf(i);
        NTM_PUT<uint32_t>(r, i + 1);
        // The fill byte behind the header, besides the one that put() sets for each field.
        r[NTM_HEADER_SIZE] = NTM_FILL_FILLED;
        put(r, fs[0], &row.number, 4);
        putText(r, fs[1], row.name);
        putText(r, fs[2], row.code);
        put(r, fs[3], &row.duration, 4);
        putText(r, fs[4], row.note);
        put(r, fs[5], &row.in, 4);
        put(r, fs[6], &row.out, 4);
        put(r, fs[7], &row.channel, 2);
    }
    if (NTM_CURS_FOUND_SET(c, block.data(), kRecords, 1) != 1) return w;
    w.cursor = c;
    w.ok = makeSqlite(w.dir + "/rows.db");
    keld_bench::note("100,000 records of 8 fields; ours writes the header line of names as the shell does");
    return w;
}

void BM_NtmExportTabText(benchmark::State &st)
{
    World &w = world();
    if (!w.ok) {
        st.SkipWithError("no cursor");
        return;
    }
    const std::string out = w.dir + "/ours.txt";
    CP_FSSPEC spec{};
    if (FT_PATH_TO_SPEC(out.c_str(), &spec, 0) != 0) {
        st.SkipWithError("no file");
        return;
    }
    for (auto _ : st) {
        // The field list is made inside the loop, so its cost is part of each export.
        NTM_FIELD *fields = NTM_EXCHANGE_EXPORT_FIELDS(w.cursor);
        if (_NTM_EXCHANGE_EXPORT_START(w.cursor, 0, &spec, NTM_EXCHANGE_FORMAT_TEXT, fields,
                                       w.cursor->desc.d.fieldCount, 0, 1, 1) != 1)
            st.SkipWithError("export failed");
    }
    struct stat s {};
    // Each iteration writes the same records to the same path, so the size of the last file stands
    // for all. s starts zeroed, so a failed stat reports 0 bytes.
    stat(out.c_str(), &s);
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(s.st_size));
    st.SetItemsProcessed(int64_t(st.iterations()) * kRecords);
}

// The sqlite3 shell: headers on, tab mode, the rows to a file.
void BM_Sqlite3ShellTabs(benchmark::State &st)
{
    World &w = world();
    if (!w.ok) {
        st.SkipWithError("no database");
        return;
    }
    const std::string out = ".output " + w.dir + "/peer.txt";
    const std::string db = w.dir + "/rows.db";
    // The -cmd settings are carried out before the SQL at the end, so mode, headers and output
    // file are in place when the rows come.
    std::vector<std::string> args = {"sqlite3", "-batch", "-cmd", ".mode tabs", "-cmd", ".headers on",
                                     "-cmd", out, db, "SELECT * FROM t;"};
    std::vector<char *> argv;
    // The pointers lead into the strings of args, which must stay unchanged while argv is in use.
    // posix_spawnp needs the null at the end.
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : st) {
        pid_t pid = 0;
        int status = 0;
        // waitpid is reached only if the spawn worked, and the exit code is read only after a
        // normal exit. The time thus runs from starting the process to its end.
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) < 0 ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            st.SkipWithError("sqlite3 failed");
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kRecords);
}

// The floor: the same rows, already in memory as ours are, formatted as tab
// text with the header line and written through a buffered file, in this
// process (no other engine exports records it holds in memory).
void BM_PlainTabText(benchmark::State &st)
{
    World &w = world();
    if (!w.ok) {
        st.SkipWithError("no rows");
        return;
    }
    std::vector<Row> rows;
    rows.reserve(kRecords);
    // Made before the loop, so that the floor times only formatting and writing.
    for (uint32_t i = 0; i < kRecords; i++) rows.push_back(rowOf(i));
    const std::string out = w.dir + "/plain.txt";
    for (auto _ : st) {
        FILE *f = fopen(out.c_str(), "wb");
        if (!f) {
            st.SkipWithError("no file");
            return;
        }
        // The tab goes before each name but the first, so the line has none at its end.
        for (size_t k = 0; k < std::size(kFields); k++) fprintf(f, k ? "\t%s" : "%s", kFields[k].name);
        fputs("\r", f);
        for (const Row &r : rows)
            fprintf(f, "%u\t%s\t%s\t%u\t%s\t%d\t%d\t%u\r", r.number, r.name.c_str(), r.code.c_str(), r.duration,
                    r.note.c_str(), r.in, r.out, unsigned(r.channel));
        // Closing writes out what is still buffered, so it belongs inside the timed loop.
        fclose(f);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kRecords);
}

BENCHMARK(BM_NtmExportTabText)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainTabText)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Sqlite3ShellTabs)->Unit(benchmark::kMillisecond)->Iterations(5);
// These names include the iteration count, so they have to follow any change to Iterations(5)
// above.
KELD_BENCH_RATIO("BM_NtmExportTabText/iterations:5", "BM_PlainTabText/iterations:5",
                 "tab export, 100,000 records / the same rows formatted plainly (floor)");
KELD_BENCH_RATIO("BM_NtmExportTabText/iterations:5", "BM_Sqlite3ShellTabs/iterations:5",
                 "tab export, 100,000 records / sqlite3 shell .mode tabs");

}  // namespace

int main(int argc, char **argv)
{
    const int rc = keld_bench::run(argc, argv);
    World &w = world();
    // The cursor is null if its set-up failed.
    if (w.cursor) NTM_CURS_DISPOSE(&w.cursor);
    std::error_code ec;
    // Takes the database and the output files of all runs with it.
    if (!w.dir.empty()) std::filesystem::remove_all(w.dir, ec);
    return rc;
}
