/*
 * cursor.h -- NTM_CURS, the cursor record: a window onto one table of one
 * base, holding a private copy of its descriptor, the record list, the
 * selection, the ids marked for deletion, an optional query, sort keys, the
 * user's access rights and the hooks told of everything that happens to it.
 *
 * Records in both lists have the layout of the cursor's descriptor (db/record.h).
 * A cursor with a client is remote; without one it is local.
 *
 * Threading: main thread only.
 */
#pragma once
#include <cstdint>

#include "core/memory.h"
#include "core/pools.h"
#include "db/record.h"

struct NTM_CURS;
struct NTM_QUERY;
struct CLS_CLIENT;

// Cursor flags given at creation.
enum : uint32_t {
    NTM_CURS_F_RAW = 0x1,              // the table's live (raw) layout
    NTM_CURS_F_NO_ECHO = 0x2,
    NTM_CURS_F_DETACHED = 0x4,         // never mounted: descriptor and lists only
    NTM_CURS_F_NO_TRIGGER = 0x10,
    NTM_CURS_F_ECHO_SELECTION = 0x20,
    NTM_CURS_F_NO_AUTO_QUERY = 0x40,
    NTM_CURS_F_EMPTY_QUERY = 0x80,
    NTM_CURS_F_RESORT = 0x100,
    NTM_CURS_F_RAW_ECHO = 0x200,
    NTM_CURS_F_MODIFY_CONTAINERS = 0x400,
    NTM_CURS_F_NO_RELATION_CHECK = 0x800,
    NTM_CURS_F_KEEP_COLLIDED = 0x1000,
    NTM_CURS_F_QUIET_DELETE = 0x2000,
    NTM_CURS_F_NUMERIC_DATES = 0x4000,  // dates shown as year-month-day numbers
    NTM_CURS_F_PAGED = 0x8000,
    NTM_CURS_F_NO_VIEW_SORT = 0x10000,
    NTM_CURS_F_MOUNT_NO_WAIT = 0x20000,
    NTM_CURS_F_ECHO_PREVIOUS = 0x40000,
};

// (procedure, user word): called with the cursor, the notice code, the
// notice's parameter block and the user word; results are ORed.
typedef int32_t (*NTM_CURS_HOOK_PROC)(NTM_CURS *cursor, int32_t code, void *param, uintptr_t user);
struct NTM_CURS_HOOK_ENTRY {
    NTM_CURS_HOOK_PROC proc;
    uintptr_t user;
};

struct NTM_CURS {
    NTM_CURS *next, *prev;          // the global cursor list, newest first
    MEM_BUF *records;               // the record list, records end to end
    uint32_t recordCount;
    uint8_t *selection;             // pointer block, records end to end
    uint32_t selectionCount;
    uint32_t *deleteIds;            // in marking order
    uint32_t deleteCount;
    uint32_t spooledCount;
    uint32_t expectedCount;
    NTM_DESC desc;                  // the cursor's own copy
    NTM_QUERY *query;               // owned; may be null
    uint32_t baseId;
    uint32_t flags;                 // NTM_CURS_F_* and the jobs' bits
    uint32_t seqId;                 // from gCURSOR_SEQ, first 1
    uint32_t transaction;           // 0 none
    CLS_CLIENT *client;             // null: local
    uint8_t mounted;
    uint8_t mountedBefore;
    uint8_t borrowed;               // the selection belongs to somebody else
    uint32_t *pendingQueries;
    uint32_t pendingCount, pendingCapacity;
    uint16_t hookCount;
    NTM_CURS_HOOK_ENTRY *hooks;     // called in the order added
    void *work;                     // for the operation driving the cursor
    NTM_SORT_KEY *sortKeys;         // most significant first
    uint16_t sortKeyCount;
    uint32_t userAccess;            // NTM_ACCESS_*; 0xFFFFFFFF at creation
};

// A record of a list: sel 0 the record list, else the selection; null when
// the index is out of range.
inline uint8_t *_NTM_CURS_RECORD_AT(const NTM_CURS *c, int32_t sel, uint32_t index)
{
    if (!c) return nullptr;
    if (sel) {
        return c->selection && index < c->selectionCount ? c->selection + size_t(index) * c->desc.d.recordSize
                                                         : nullptr;
    }
    if (!c->records || index >= c->recordCount) return nullptr;
    return static_cast<uint8_t *>(MEM_BUF_GET_DATA(c->records)) + size_t(index) * c->desc.d.recordSize;
}
