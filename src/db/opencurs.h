/*
 * opencurs.h -- the open-cursor registry of a base, its change notices and
 * the conversion of records between the raw and the view layout.
 *
 * Every cursor open on a table of a base, in this process or in a remote
 * client's, has an entry in the base's registry. When a job has inserted,
 * modified or deleted records, it tells the registry, which echoes the
 * change to every local cursor of the table and once to every remote
 * client (through the first of its live entries of that table and layout).
 *
 * Invariants:
 *  (1) entries are only marked for removal (cursor id 0) while a notice
 *      may walk the list; the base idle unlinks them when the purge byte is
 *      set and no notice runs (_NTM_BASE_OPEN_CURSOR_PURGE).
 *  (2) the base's entry count is the length of its list, marked entries
 *      included.
 *  (3) notices take records in the raw layout; view receivers get one
 *      converted copy per notice.
 *
 * Threading: main thread only.
 */
#pragma once
#include <cstdint>

#include "db/record.h"

struct CLS_PIPE;
struct CLS_SERVER;

// Entry flags.
enum : uint32_t {
    NTM_OPEN_CURS_F_RAW = 0x1,        // the cursor works in the raw layout
    NTM_OPEN_CURS_F_NO_ECHO = 0x2,    // it receives no change notices
};

struct NTM_OPEN_CURS {
    NTM_OPEN_CURS *next, *prev;   // the base's list (LLD links)
    uint32_t cursorId;            // 0: waits to be removed
    uint32_t tableId;
    uint8_t name[64];             // length-prefixed, at most 63; empty when none
    CLS_PIPE *client;             // the station's pipe; null: a cursor of this process
    uint32_t flags;               // NTM_OPEN_CURS_F_*
    CLS_SERVER *connection;       // through which echoes reach the client
};

// The base's pool; 0 without memory.
int32_t _NTM_BASE_OPEN_CURSOR_INIT(NTM_BASE *base);
// Drops the list and the pool.
void _NTM_BASE_OPEN_CURSOR_DISPOSE(NTM_BASE *base);
// Unlinks the marked entries unless a notice runs.
void _NTM_BASE_OPEN_CURSOR_PURGE(NTM_BASE *base);

int32_t _NTM_BASE_OPEN_CURSOR_ADD(NTM_BASE *base, uint32_t cursorId, uint32_t tableId, CLS_PIPE *client,
                                  const uint8_t *name, uint32_t flags, CLS_SERVER *connection);
int32_t _NTM_BASE_OPEN_CURSOR_DEL(NTM_BASE *base, uint32_t cursorId, CLS_PIPE *client);
void _NTM_BASE_OPEN_CURSOR_DEL_CLS(CLS_PIPE *client);

// Records in the raw layout.
int32_t _NTM_BASE_OPEN_CURSOR_TELL_INS(NTM_BASE *base, uint32_t tableId, const void *records, uint32_t count);
int32_t _NTM_BASE_OPEN_CURSOR_TELL_MOD(NTM_BASE *base, uint32_t tableId, const void *records, uint32_t count);
int32_t _NTM_BASE_OPEN_CURSOR_TELL_DEL(NTM_BASE *base, uint32_t tableId, const uint32_t *ids, uint32_t count,
                                       int32_t cascade);

// A new pointer block of count records (the caller's; null for count 0);
// 0 when memory fails.
int32_t _NTM_BASE_RAW_TO_VIEW(NTM_TABLE *table, const void *raw, void **out, uint32_t count);
int32_t _NTM_BASE_VIEW_TO_RAW(NTM_TABLE *table, const void *view, void **out, uint32_t count);
