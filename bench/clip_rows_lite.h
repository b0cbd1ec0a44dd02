// bench/clip_rows_lite.h: a clip row bound to SQLite's insert statement
// (id, number, name, code, duration, note), as the database benchmarks'
// peers store it.
#pragma once
#include <sqlite3.h>

#include "clip_rows.h"

namespace keld_bench {

// Binds row r with key id to ins; the row's texts must outlive the step.
inline void clipRowBind(sqlite3_stmt *ins, int64_t id, const ClipRow &r)
{
    sqlite3_bind_int64(ins, 1, id);
    sqlite3_bind_int64(ins, 2, r.number);
    sqlite3_bind_text(ins, 3, r.name.c_str(), int(r.name.size()), SQLITE_STATIC);
    sqlite3_bind_text(ins, 4, r.code.c_str(), int(r.code.size()), SQLITE_STATIC);
    sqlite3_bind_int64(ins, 5, r.duration);
    sqlite3_bind_text(ins, 6, r.note.c_str(), int(r.note.size()), SQLITE_STATIC);
}

}  // namespace keld_bench
