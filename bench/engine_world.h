// bench/engine_world.h -- what the in-process engine benchmarks share: the
// content engine started with the resource base on a fresh folder under
// TMPDIR and ended with the folder removed, and the SQLite peer's base made
// from a schema in a folder of its own (synchronous off: neither side syncs).
#pragma once
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/rem.h"
#include "core/core.h"
#include "core/files.h"
#include "core/resources.h"
#include "core/smpte.h"
#include "engine/comeng.h"
#include "engine/engine.h"

// A new folder under TMPDIR named after tag; empty when none could be made.
inline std::string BENCH_TEMP_DIR(const char *tag)
{
    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-" + tag + "-XXXXXX";
    return mkdtemp(dir.data()) ? dir : std::string();
}

// The content engine of this process on its own folder; up once its base is
// open (the caller adds its own conditions).
struct BENCH_ENGINE {
    std::string dir;
    bool up = false;

    explicit BENCH_ENGINE(const char *tag)
    {
        _CP_CORE_CREATE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        dir = BENCH_TEMP_DIR(tag);
        if (dir.empty() || !CP_RES_LOAD_FOLDER(KELD_RESOURCES)) return;
        CP_FSSPEC modules{};
        if (FT_PATH_TO_SPEC(dir.c_str(), &modules, 1) != 0) return;
        KELDREM_INIT(&modules);
        KELDCOM_REGISTER();
        KELDCOM_INIT(&modules);
        up = gKELDCOM_ENG && gKELDCOM_ENG->base;
    }
    ~BENCH_ENGINE()
    {
        KELDCOM_KILL();
        KELDREM_KILL();
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    BENCH_ENGINE(const BENCH_ENGINE &) = delete;
    BENCH_ENGINE &operator=(const BENCH_ENGINE &) = delete;
};

// The peer's base "bench.db" made by schema; db is null when it could not be.
struct BENCH_SQLITE {
    std::string dir;
    sqlite3 *db = nullptr;

    BENCH_SQLITE(const char *tag, const char *schema)
    {
        dir = BENCH_TEMP_DIR(tag);
        if (dir.empty()) return;
        const std::string prefix = "PRAGMA synchronous=OFF;";
        if (sqlite3_open((dir + "/bench.db").c_str(), &db) != SQLITE_OK ||
            sqlite3_exec(db, (prefix + schema).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            db = nullptr;
        }
    }
    ~BENCH_SQLITE() { end(); }
    // Closed and removed (outside the clock: call it paused).
    void end()
    {
        sqlite3_close(db);
        db = nullptr;
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
        dir.clear();
    }
    // A prepared statement, null on a fault.
    sqlite3_stmt *prepare(const char *sql) const
    {
        sqlite3_stmt *s = nullptr;
        if (db) sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        return s;
    }
    BENCH_SQLITE(const BENCH_SQLITE &) = delete;
    BENCH_SQLITE &operator=(const BENCH_SQLITE &) = delete;
};
