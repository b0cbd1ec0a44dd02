// bench/batch_script_bench.cpp: a script run's variable writes and an If
// over 1,250 objects with 20 item variables each and 24 expressions (20
// comparisons with fixed values ignoring case, 4 tests for a value), all
// of which hold, against SQLite in memory doing the same writes, reads and
// comparisons through an index on scope, object and name, in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "batch/bamexec.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/strings.h"
#include "ratio.h"

namespace {

// Times one workload on two engines and reports the ratio between them. Each iteration writes
// 25,000 variables (1,250 objects times 20), then puts the objects through one If, and a run is
// marked failed unless exactly 1,250 of them reach Then. The three text helpers derive their
// strings from the same index, so both sides store and compare equal values: value(3) is "Value 3"
// and fixed(3) is "VALUE 3", equal only when case is ignored. ifSetup() encodes the expressions
// for the script engine, while the SQLite side spells out the same tests in C++.
constexpr uint32_t kObjects = 1250, kVars = 20;

std::string varName(uint32_t k) { return "Field" + std::to_string(k); }
std::string value(uint32_t k) { return "Value " + std::to_string(k); }
std::string fixed(uint32_t k) { return "VALUE " + std::to_string(k); }

// The If's setup: all of its expressions must hold.
std::vector<uint8_t> ifSetup()
{
    std::vector<uint8_t> s(KELDBAM_COMMAND_SETUP_SIZE, 0);
    s[KELDBAM_IF_MODE] = 1;
    CORE_PUT_BE32(&s[KELDBAM_IF_COUNT], KELDBAM_IF_MAX);
    // The first 20 expressions cover variables 0 to 19; the last 4 start again at variable 0, so i
    // = 22 tests Field2 for a value.
    for (uint32_t i = 0; i < KELDBAM_IF_MAX; i++) {
        uint8_t *x = &s[KELDBAM_IF_FIRST + i * KELDBAM_IF_EXPRESSION_SIZE];
        const bool compare = i < kVars;
        CORE_PUT_BE16(x + KELDBAM_IFX_TYPE1, KELDBAM_IF_OPD_ITEM);
        STR_C2P(varName(compare ? i : i - kVars).c_str(), x + KELDBAM_IFX_NAME1);
        CORE_PUT_BE16(x + KELDBAM_IFX_OPERATOR, compare ? KELDBAM_IF_EQUALS : KELDBAM_IF_NOT_NULL);
        CORE_PUT_BE16(x + KELDBAM_IFX_TYPE2, KELDBAM_IF_OPD_FIXED);
        if (compare) STR_C2P(fixed(i).c_str(), x + KELDBAM_IFX_VALUE2);
    }
    return s;
}

void BM_ScriptVariables(benchmark::State &st)
{
    _CP_CORE_CREATE();
    const KELDBAM_COMMAND_DESC *d = KELDBAM_COMMAND_DESC_OF(KELDBAM_CMD_IF);
    std::vector<std::vector<uint8_t>> names;
    for (uint32_t k = 0; k < kVars; k++) {
        // The names are converted ahead of the timed loop, just as the SQLite side builds its
        // strings before its own.
        names.emplace_back(256, 0);
        STR_C2P(varName(k).c_str(), names.back().data());
    }
    keld_bench::note("objects: " + std::to_string(kObjects) + ", item variables each: " + std::to_string(kVars) +
                     ", If expressions: " + std::to_string(KELDBAM_IF_MAX));
    for (auto _ : st) {
        // Runtime and nodes are new in each iteration; objects left in the Then node from the one
        // before would push its count past 1,250.
        KELDBAM_SCRIPT_RUNTIME run{};
        KELDBAM_COMMAND_NODE node{};
        KELDBAM_COMMAND_NODE thenNode{};
        node.type = KELDBAM_CMD_IF;
        node.setup = ifSetup();
        // The links are plain pointers to locals, so both nodes must stay in place until start()
        // has returned.
        node.child = &thenNode;
        thenNode.type = KELDBAM_CMD_THEN;
        thenNode.parent = &node;
        for (uint32_t id = 1; id <= kObjects; id++) {
            run.objects.push_back(id);
            for (uint32_t k = 0; k < kVars; k++)
                _KELD_BAM_SCRIPT_SET_VAR(&run, 0, id, names[k].data(), value(k).c_str());
        }
        std::string failure;
        d->start(&run, &node, &failure);
        if (thenNode.objects.size() != kObjects) st.SkipWithError("objects missing from Then");
    }
}

void BM_SqliteVariables(benchmark::State &st)
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *put = nullptr, *get = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK ||
        sqlite3_exec(db, "CREATE TABLE var (scope INTEGER, object INTEGER, name TEXT, value TEXT);"
                         "CREATE UNIQUE INDEX var_key ON var (scope, object, name);",
                     nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO var VALUES (0, ?, ?, ?)", -1, &put, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT value FROM var WHERE scope = 0 AND object = ? AND name = ?", -1, &get,
                           nullptr) != SQLITE_OK) {
        st.SkipWithError("sqlite failed");
        sqlite3_close(db);
        return;
    }
    std::vector<std::string> names, values, fixeds;
    for (uint32_t k = 0; k < kVars; k++) {
        names.push_back(varName(k));
        values.push_back(value(k));
        fixeds.push_back(fixed(k));
    }
    for (auto _ : st) {
        // On an empty table the 25,000 writes are plain inserts; with the old rows still there,
        // INSERT OR REPLACE would have to remove a row for each key first.
        sqlite3_exec(db, "DELETE FROM var", nullptr, nullptr, nullptr);
        for (uint32_t id = 1; id <= kObjects; id++)
            for (uint32_t k = 0; k < kVars; k++) {
                sqlite3_bind_int64(put, 1, id);
                // SQLITE_STATIC keeps the pointer without copying, which works because the vectors
                // do not change once the loop has begun.
                sqlite3_bind_text(put, 2, names[k].c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_text(put, 3, values[k].c_str(), -1, SQLITE_STATIC);
                sqlite3_step(put);
                // A stepped statement must be reset before it is bound again, or SQLite refuses
                // the new values.
                sqlite3_reset(put);
            }
        uint32_t toThen = 0;
        for (uint32_t id = 1; id <= kObjects; id++) {
            bool holds = true;
            // Stops at the first expression that fails. Here they hold, so an object costs 24
            // lookups and an iteration 30,000.
            for (uint32_t i = 0; holds && i < KELDBAM_IF_MAX; i++) {
                const uint32_t k = i < kVars ? i : i - kVars;
                sqlite3_bind_int64(get, 1, id);
                sqlite3_bind_text(get, 2, names[k].c_str(), -1, SQLITE_STATIC);
                const bool found = sqlite3_step(get) == SQLITE_ROW;
                const auto *v = found ? reinterpret_cast<const char *>(sqlite3_column_text(get, 0)) : nullptr;
                // A comparison needs a value that is present and not empty; a test for a value
                // needs just the row. The text belongs to the statement and is gone after the
                // reset, so it is compared before that.
                holds = i < kVars ? v && *v && strcasecmp(v, fixeds[k].c_str()) == 0 : found;
                sqlite3_reset(get);
            }
            toThen += holds ? 1 : 0;
        }
        if (toThen != kObjects) st.SkipWithError("objects missing from Then");
    }
    // Statements go before the connection, because sqlite3_close() refuses while one is still
    // open.
    sqlite3_finalize(put);
    sqlite3_finalize(get);
    sqlite3_close(db);
}

}  // namespace

BENCHMARK(BM_ScriptVariables)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteVariables)->Unit(benchmark::kMillisecond)->Iterations(3);
// Iterations(3) adds "/iterations:3" to the registered names, so these strings must change along
// with that count.
KELD_BENCH_RATIO("BM_ScriptVariables/iterations:3", "BM_SqliteVariables/iterations:3",
                 "variable writes and a 24-expression If over 1,250 objects / SQLite in memory with an index");
KELD_BENCH_MAIN();
