// Table conversion: 50,000 records copied into a new layout (one text
// field widened, every index rebuilt) against SQLite rebuilding the same
// table into a new one with its index, in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "core/core.h"
#include "core/desktop.h"
#include "core/files.h"
#include "core/message.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/disk.h"
#include "db/index.h"
#include "db/reccache.h"
#include "db/table.h"
#include "gui/gui.h"
#include "platform/headless.h"

namespace {

constexpr uint32_t kRecords = 50000;
constexpr uint32_t kBaseId = 0x43564242;    // 'CVBB'
constexpr uint32_t kTableId = 0x43565442;   // 'CVTB'
constexpr uint32_t kName = 0x4E414D45;      // 'NAME'
constexpr uint32_t kCount = 0x434E5420;     // 'CNT '

// Brings up the core and a screenless desktop once per process, as the benchmark function may be
// entered more than once. The screen is installed before the desktop starts, and the GUI and
// control classes are registered before guiInit runs.
void startHeadless()
{
    static bool started = false;
    if (started) return;
    started = true;
    _CP_CORE_CREATE();
    const PLAT_SCREEN s = {0, 0, 768, 1024, 0, 0, 768, 1024, 32};
    PLAT_HL_INSTALL(&s, 1);
    _CP_DESKTOP_INIT();
    CP_GUI_REGISTER();
    CP_CONTROLS_REGISTER();
    gCP_CORE_HANDLERS.guiInit();
}

// Returns the buffer it filled, so the call can stand as an argument. The caller owns out and must
// make it large enough. Using the same buffer again overwrites the earlier text.
uint8_t *pstr(const char *s, uint8_t *out)
{
    STR_C2P(s, out);
    return out;
}

// A base in a fresh folder with a table of kRecords records.
NTM_BASE *makeBase(const std::string &dir)
{
    // Each call starts from an empty folder, so nothing from the iteration before is left in it.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    CP_FSSPEC parent{};
    FT_PATH_TO_SPEC(dir.c_str(), &parent, 1);
    uint8_t name[64], field[64];
    NTM_BASE *base = NTM_BASE_NEW(&parent, pstr("Base", name), kBaseId);
    NTM_BASE_TABLE_CREATE_BEGIN(base, pstr("Clips", name), kTableId);
    NTM_BASE_TABLE_CREATE_FIELD(base, kTableId, kName, pstr("Name", field), NTM_TYPE_STR31, 0, NTM_FIELD_F_INDEXED);
    NTM_BASE_TABLE_CREATE_FIELD(base, kTableId, kCount, pstr("Count", field), NTM_TYPE_ULONG, 0, 0);
    NTM_BASE_TABLE_CREATE_END(base, kTableId);
    NTM_TABLE *t = _NTM_BASE_TABLE_FIND(base, kTableId);
    // Offsets and sizes are taken from the live layout once the table is complete, so the records
    // below follow the layout the table really has.
    const NTM_FIELD *nf = NTM_DESC_FIELD_GET(&t->live, kName);
    const NTM_FIELD *cf = NTM_DESC_FIELD_GET(&t->live, kCount);
    std::vector<uint8_t> r(t->live.d.recordSize);
    for (uint32_t id = 1; id <= kRecords; id++) {
        // The one buffer serves for all records. Zeroing it leaves the unused end of the text
        // field at zero and clears the fill marks.
        std::fill(r.begin(), r.end(), 0);
        NTM_PUT<uint32_t>(r.data(), id);
        // The header has a fill mark of its own right behind it, and each field has one at offset
        // + size, just past its data.
        r[NTM_HEADER_SIZE] = NTM_FILL_FILLED;
        const std::string text = "clip " + std::to_string(id);
        STR_C2P(text.c_str(), r.data() + nf->offset);
        r[nf->offset + nf->size] = NTM_FILL_FILLED;
        NTM_PUT<uint32_t>(r.data() + cf->offset, id * 10);
        r[cf->offset + cf->size] = NTM_FILL_FILLED;
        // Goes in as NTM_NONE and is filled in by the save. The index entries need that number, so
        // the record must be saved before they are made.
        uint32_t n = NTM_NONE;
        _NTM_DISK_SAVE_RECORD(t, r.data(), &n, 1);
        // Saving the record this way is followed by a separate entry in each index of the table.
        // The last argument is false for the index on the header id and true for the others.
        for (NTM_INDEX *x = t->indexes; x; x = reinterpret_cast<NTM_INDEX *>(x->link.next))
            _NTM_IDX_INSERT(x, r.data(), n, 0, 0, 0, x->field.fieldId != NTM_HEADER_ID);
    }
    // Done here, in the untimed setup, so that saving the cache is not left to the conversion.
    _NTM_DISK_CACHE_SAVE(t);
    return base;
}

void BM_NtmTableConvert(benchmark::State &state)
{
    startHeadless();
    const std::string dir = std::filesystem::temp_directory_path().string() + "/keld-convert-bench";
    for (auto _ : state) {
        state.PauseTiming();
        NTM_BASE *base = makeBase(dir);
        state.ResumeTiming();
        uint8_t field[64];
        // The id is that of the existing Name field, now with STR63 in place of STR31. Apart from
        // the small name conversion in its arguments, this is the one call that is timed.
        NTM_BASE_TABLE_ADD_FIELD(base, kTableId, kName, pstr("Name", field), NTM_TYPE_STR63, 0, NTM_FIELD_F_INDEXED);
        state.PauseTiming();
        while (base->tables) _NTM_BASE_TABLE_UNMOUNT(base, base->tables);
        // Comes after the loop that unmounts the tables, and with the clock stopped, so closing is
        // not measured.
        NTM_BASE_KILL(&base);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
    std::filesystem::remove_all(dir);
}

void BM_SqliteTableRebuild(benchmark::State &state)
{
    const std::string path = std::filesystem::temp_directory_path().string() + "/keld-convert-bench.sqlite";
    for (auto _ : state) {
        state.PauseTiming();
        // The file is deleted before opening, so the CREATE statements meet an empty database.
        std::filesystem::remove(path);
        sqlite3 *db = nullptr;
        sqlite3_open(path.c_str(), &db);
        // The trailing BEGIN leaves a transaction open, so all 50,000 inserts share the one commit
        // below and the untimed setup stays short.
        sqlite3_exec(db, "CREATE TABLE c(id INTEGER PRIMARY KEY, name VARCHAR(31), cnt INTEGER);"
                         "CREATE INDEX cn ON c(name); BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *ins = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO c VALUES(?, ?, ?)", -1, &ins, nullptr);
        for (uint32_t id = 1; id <= kRecords; id++) {
            const std::string text = "clip " + std::to_string(id);
            sqlite3_bind_int64(ins, 1, id);
            // SQLITE_TRANSIENT makes SQLite take its own copy, as text is gone at the end of each
            // turn.
            sqlite3_bind_text(ins, 2, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(ins, 3, int64_t(id) * 10);
            sqlite3_step(ins);
            // A stepped statement has to be reset before new values can be bound to it for the
            // next row.
            sqlite3_reset(ins);
        }
        // An unfinalized statement would keep sqlite3_close from closing the database later.
        sqlite3_finalize(ins);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.ResumeTiming();
        // The rows are copied before the index is built, and the new table then takes the old
        // name, all in one transaction. SQLite does not enforce the length in VARCHAR, so the text
        // itself is copied unchanged.
        sqlite3_exec(db, "BEGIN; CREATE TABLE d(id INTEGER PRIMARY KEY, cnt INTEGER, name VARCHAR(63));"
                         "INSERT INTO d SELECT id, cnt, name FROM c; CREATE INDEX dn ON d(name); DROP TABLE c;"
                         "ALTER TABLE d RENAME TO c; COMMIT",
                     nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
    std::filesystem::remove(path);
}

}  // namespace

// The count is fixed because each iteration first writes 50,000 records with the clock stopped.
// Left to choose from the measured time, the library could repeat that setup many more times.
BENCHMARK(BM_NtmTableConvert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteTableRebuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
