// bench/tl_rows.h: records of the content client's local bases written for
// a benchmark's world, many by one insert.
#pragma once
#include <cstdint>

#include "db/cursops.h"
#include "db/cursor.h"

namespace tl_rows {

// n blank records of a table written by one insert, fill(c, i) filling each.
template <class F> bool insert(uint32_t base, uint32_t table, uint32_t n, F fill)
{
    NTM_CURS *c = NTM_CURS_NEW(base, table, NTM_CURS_F_RAW, nullptr, nullptr, 0);
    if (!c || !NTM_CURS_SELECTION_CREATE(c, n, 0)) return false;
    for (uint32_t i = 0; i < n; i++) fill(c, i);
    const bool ok = NTM_CURS_SELECTION_INSERT(c, 1) != 0;
    NTM_CURS_DISPOSE(&c);
    return ok;
}

inline void set(NTM_CURS *c, uint32_t i, uint32_t field, const void *v, uint32_t size)
{
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, i, v, size, NTM_CURS_SET_QUIET);
}

}  // namespace tl_rows
