/*
 * curshook.h -- notices to a cursor's hooks and the change echoes that keep
 * every open cursor current.
 *
 * Everything that happens to a cursor is told to its hooks through
 * _NTM_CURS_CALL_HOOK: the bookkeeping of the notice (pending queries,
 * re-sorts, the mounted bytes) is done first, then each hook is called in
 * the order added with a fresh NTM_CURS_HOOK_PARAM, and the results are
 * ORed. A hook may dispose its cursor or start further notices on it
 * (notices nest): after every hook the cursor must still exist with the
 * same sequence id, or the notice ends.
 *
 * The echo handlers apply inserts, modifies and deletes made by anybody to
 * a cursor's lists (local echoes come from the base's open-cursor registry,
 * db/opencurs.h; remote ones from the remote protocol). Modify and delete
 * echoes arrive sorted by record id (unsigned), which their handlers
 * bisect.
 *
 * Threading: main thread only.
 */
#pragma once
#include <cstdint>

#include "db/cursor.h"

// Notice codes and what their two values are.
enum : int32_t {
    NTM_CURS_MSG_CHANGED = 1,            // (index, field id or previous-record copy or 0)
    NTM_CURS_MSG_ECHO_REMOVED = 2,       // (record id, 0)
    NTM_CURS_MSG_ECHO_ADDED = 3,         // (index, 0)
    NTM_CURS_MSG_SEL_CHANGED = 4,        // (index, field id or 0)
    NTM_CURS_MSG_LIST = 5,               // (record count or 0, 0)
    NTM_CURS_MSG_SELECTION = 6,          // (selection count or 0, 0)
    NTM_CURS_MSG_QUERY_START = 7,        // (query id, 0)
    NTM_CURS_MSG_RECEIVED = 8,           // (record count, 0)
    NTM_CURS_MSG_QUERY_DONE = 9,         // (query id, write pending)
    NTM_CURS_MSG_ABORTED = 10,
    NTM_CURS_MSG_INSERTED = 11,          // (1 done or 0 failed, 0)
    NTM_CURS_MSG_MODIFIED = 12,          // (1 done or 0 failed, 0)
    NTM_CURS_MSG_DELETED = 13,           // (1 done or 0 failed, 0)
    NTM_CURS_MSG_MOUNTED = 14,
    NTM_CURS_MSG_DISPOSED = 15,
    NTM_CURS_MSG_DESCRIPTOR = 16,
    NTM_CURS_MSG_STATUS = 17,            // (status block, 0)
    NTM_CURS_MSG_RAW_INSERT = 18,        // (count, records)
    NTM_CURS_MSG_RAW_MODIFY = 19,        // (count, records)
    NTM_CURS_MSG_RAW_DELETE = 20,        // (count, ids)
    NTM_CURS_MSG_ECHO_LIST_MODIFIED = 21,
    NTM_CURS_MSG_ECHO_SEL_MODIFIED = 22,
    NTM_CURS_MSG_ECHO_LIST_DELETED = 23,
    NTM_CURS_MSG_ECHO_SEL_DELETED = 24,
    NTM_CURS_MSG_SORTED = 25,            // (1 the selection, 0)
    NTM_CURS_MSG_VIEW_ADD = 26,          // (index, 0); non-zero refuses
    NTM_CURS_MSG_VIEW_DELETE = 27,
    NTM_CURS_MSG_VIEW_STORE = 28,
    NTM_CURS_MSG_VIEW_QUERY = 29,
    NTM_CURS_MSG_MOUNT_REFUSED = 30,     // a station's cursor: the engine refused to open it
};

// The parameter block of every notice, zero-filled before each one. In
// memory only: item is pointer-wide.
struct NTM_CURS_HOOK_PARAM {
    uintptr_t item;          // 1: second value; 17: status block; 18-20 raw: records or ids
    uint32_t count;          // 5, 6, 8: first value; 18-20 raw: records or ids
    uint32_t index;          // 1, 3, 4; 26-28: first value
    uint32_t recordId;       // 2
    const NTM_FIELD *field;  // 1, 3, 4: the field named by the second value, or null
    uint8_t flag;            // 9: second value; 10: 1; 11-13: done; 14: re-mount; 25: the selection
};

// Bookkeeping, then the hooks; the ORed results, or 0 when the cursor is
// gone or has no hooks.
int32_t _NTM_CURS_CALL_HOOK(NTM_CURS *c, int32_t code, uintptr_t value1, uintptr_t value2);
// The same for application code; 0 for a cursor that is gone.
int32_t NTM_CURS_SEND_MSG(NTM_CURS *c, int32_t code, uintptr_t value1, uintptr_t value2);
int32_t _NTM_CURS_QUERY_PENDING(const NTM_CURS *c, uint32_t queryId);
// An owner's report of NTM_CURS_MSG_MOUNT_REFUSED: `what` with the base
// and table as four characters and the owner's subject (a record id, 0
// none) as its information, queued as an error.
void NTM_CURS_REPORT_REFUSED(const char *what, uint32_t baseId, uint32_t tableId, uint32_t subject);

// Echoes; 1.
int32_t _NTM_CURS_ECHO_INSERT(NTM_CURS *c, const void *records, uint32_t count);
int32_t _NTM_CURS_ECHO_MODIFY(NTM_CURS *c, const void *records, uint32_t count);
int32_t _NTM_CURS_ECHO_DELETE(NTM_CURS *c, const uint32_t *ids, uint32_t count, int32_t cascade);
