/*
 * cursor.h -- NTM_CURS, the cursor: a window onto one table of one base,
 * holding a private copy of its descriptor, the record list, the
 * selection, the ids marked for deletion, an optional query, sort keys, the
 * user's access rights and the hooks told of everything that happens to it.
 *
 * Records in both lists have the layout of the cursor's descriptor
 * (db/record.h). A cursor with a client is remote; without one it is local.
 * Every operation here works on the lists in memory and is the same for
 * both kinds; only mounting, unmounting and new ids go to the server for a
 * remote cursor (through the registered NTM_CURS_REMOTE).
 *
 * Invariants:
 *  (1) every live cursor is in gCURSORS (newest first) with a sequence id
 *      unique in this process; a cursor record back in gCURS_POOL is dead
 *      for every operation that checks existence.
 *  (2) records[0 .. recordCount) and selection[0 .. selectionCount) are
 *      desc.d.recordSize bytes each, end to end.
 *  (3) a borrowed cursor never frees its selection, delete ids or record
 *      list.
 *  (4) sort keys index the cursor's own field array.
 *
 * Notices (codes NTM_CURS_MSG_*) go through _NTM_CURS_CALL_HOOK
 * (db/curshook.h); a hook may dispose the cursor, so every sender re-checks
 * existence before touching the cursor again.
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
struct CLS_SERVER;
struct CLS_PIPE;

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
    uint8_t disposing;              // NTM_CURS_DISPOSE runs: a nested one returns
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

/* ---- constants ------------------------------------------------------------------ */

// Record list: room at creation and growth, in records.
constexpr uint32_t NTM_CURS_LIST_FIRST = 6;
constexpr uint32_t NTM_CURS_LIST_STEP = 25;
// Released cursor records the pool keeps.
constexpr uint32_t NTM_CURS_POOL_KEEP = 64;
// Records up to this size move without heap memory.
constexpr uint32_t NTM_CURS_MOVE_BUFFER = 1024;

// Options of NTM_CURS_FIELD_SET_EXTENDED.
enum : uint32_t {
    NTM_CURS_SET_QUIET = 0x1,      // no notice to the hooks
    NTM_CURS_SET_CHANGED = 0x2,    // only when the bytes differ
    NTM_CURS_SET_RAW_SIZE = 0x4,   // the size as given, not the type's limit
};

// Bits of a field's fill-flag byte.
enum : uint8_t {
    NTM_FILL_TOUCHED = 0x2,        // cleared by every write of the field
};

// Copy options of NTM_CURS_CLONE.
enum : uint32_t {
    NTM_CURS_COPY_RECORDS = 0x1,
    NTM_CURS_COPY_SELECTION = 0x2,
    NTM_CURS_COPY_DELETE_IDS = 0x4,
    NTM_CURS_COPY_HOOKS = 0x8,
    NTM_CURS_COPY_SORT_KEYS = 0x10,
};

// Modes of NTM_CURS_SORT.
enum : int16_t {
    NTM_CURS_SORT_NOW = 1,
    NTM_CURS_SORT_ADD = 2,
    NTM_CURS_SORT_REMOVE = 3,
    NTM_CURS_SORT_SET = 4,
    NTM_CURS_SORT_IS_KEY = 5,
};

// Actions of NTM_CURS_GET_ACTION_ACCESS.
enum : int16_t {
    NTM_CURS_ACTION_BROWSE = 11,
    NTM_CURS_ACTION_CREATE = 12,
    NTM_CURS_ACTION_DELETE = 13,
    NTM_CURS_ACTION_MODIFY = 14,
};

/* ---- the remote side ------------------------------------------------------------ */

/*
 * What a remote cursor asks of the server, and the echoes the open-cursor
 * registry sends to remote clients. The remote database protocol registers
 * one of these when it starts; until then a remote cursor cannot mount and
 * no echo leaves this process.
 */
struct NTM_CURS_REMOTE {
    // 1 when the server mounted the cursor on the table (the descriptor is
    // then the cursor's); wait 0: sent without waiting for the answer.
    int32_t (*mount)(NTM_CURS *cursor, uint32_t tableId, int32_t wait);
    void (*unmount)(NTM_CURS *cursor);
    // The first of n fresh ids of the server, 0xFFFFFFFF on failure.
    uint32_t (*newIds)(NTM_CURS *cursor, uint32_t n);
    // Records in the raw layout when raw, else in the table's view layout.
    void (*sendInserted)(CLS_SERVER *connection, uint32_t cursorId, CLS_PIPE *client, NTM_TABLE *table,
                         const void *records, uint32_t count, int32_t raw);
    void (*sendModified)(CLS_SERVER *connection, uint32_t cursorId, CLS_PIPE *client, NTM_TABLE *table,
                         const void *records, uint32_t count, int32_t raw);
    void (*sendDeleted)(CLS_SERVER *connection, uint32_t cursorId, CLS_PIPE *client, uint32_t baseId,
                        uint32_t tableId, const uint32_t *ids, uint32_t count, int32_t cascade);
    // The cursor operations (db/cursops.h): non-zero when the request was
    // sent (or, synchronous, answered). Their replies give the notices of
    // the local path.
    int32_t (*query)(NTM_CURS *cursor, NTM_QUERY *query, int32_t synchronous);
    int32_t (*queryById)(NTM_CURS *cursor, const uint32_t *ids, uint32_t count, int32_t synchronous,
                         int32_t filter);
    int32_t (*resume)(NTM_CURS *cursor);
    int32_t (*abort)(NTM_CURS *cursor, int32_t flag);
    int32_t (*insert)(NTM_CURS *cursor, int32_t synchronous);   // the selection
    int32_t (*modify)(NTM_CURS *cursor, int32_t synchronous);
    int32_t (*remove)(NTM_CURS *cursor, const uint32_t *ids, uint32_t count, int32_t synchronous);
    // A new block with the data, or null.
    void *(*containerRead)(NTM_CURS *cursor, uint32_t recordId, uint32_t fieldId, uint32_t size);
    int32_t (*containerWrite)(NTM_CURS *cursor, uint32_t recordId, void *container, uint32_t fieldId,
                              const void *data, uint32_t size, uint32_t transfer);
};
extern const NTM_CURS_REMOTE *gNTM_CURS_REMOTE;
void _NTM_CURS_REMOTE_REGISTER(const NTM_CURS_REMOTE *remote);

/* ---- the cursors ---------------------------------------------------------------- */

extern NTM_CURS *gCURSORS;
extern MEM_POOL *gCURS_POOL;
extern uint32_t gCURSOR_SEQ;

// Creation and disposal.
NTM_CURS *NTM_CURS_NEW(uint32_t baseId, uint32_t tableId, uint32_t flags, CLS_CLIENT *client,
                       NTM_CURS_HOOK_PROC hook, uintptr_t user);
NTM_CURS *NTM_CURS_CLONE(NTM_CURS *source, uint32_t copyOptions, uint32_t flags);
void NTM_CURS_DISPOSE(NTM_CURS **variable);
void NTM_CURS_DISPOSE_ALL_FOR_CLIENT(CLS_CLIENT *client);
NTM_CURS *NTM_CURS_GET_NEW(void);
int32_t _NTM_CURS_EXISTS(const NTM_CURS *c);
// Into and out of gCURSORS (and the look-ups by address and sequence id).
void _NTM_CURS_LINK(NTM_CURS *c);
void _NTM_CURS_UNLINK(NTM_CURS *c);
NTM_CURS *NTM_CURS_FIND_BY_ID(uint32_t seqId);
int32_t _NTM_CURS_LOCAL_MOUNT(NTM_CURS *c, uint32_t tableId);
void _NTM_CURS_LOCAL_UNMOUNT(NTM_CURS *c);

// Descriptor, query, hooks, rights.
NTM_FIELD *NTM_CURS_GET_FIELD(const NTM_CURS *c, uint32_t fieldId);
uint32_t NTM_CURS_GET_TABLE_FLAGS(const NTM_CURS *c);
NTM_QUERY *NTM_CURS_GET_QUERY(const NTM_CURS *c);
void NTM_CURS_SET_QUERY(NTM_CURS *c, NTM_QUERY *query);
int32_t NTM_CURS_ADD_HOOK(NTM_CURS *c, NTM_CURS_HOOK_PROC proc, uintptr_t user);
int32_t NTM_CURS_REM_HOOK(NTM_CURS *c, NTM_CURS_HOOK_PROC proc, uintptr_t user);
int32_t NTM_CURS_SET_USER_ACCESS(NTM_CURS *c, uint32_t access);
int32_t NTM_CURS_GET_ACTION_ACCESS(const NTM_CURS *c, int16_t action);
int32_t NTM_CURS_SET_TRANSACTION(NTM_CURS *c, uint32_t transaction);
uint32_t NTM_CURS_GET_NEW_ID(NTM_CURS *c);
uint32_t NTM_CURS_GET_NEW_IDS(NTM_CURS *c, uint32_t n);

// Records; sel 0 the record list, else the selection.
uint32_t NTM_CURS_RECORD_COUNT(const NTM_CURS *c, int32_t sel);
uint8_t *NTM_CURS_RECORD_GET_Nth(const NTM_CURS *c, int32_t sel, uint32_t index);
uint32_t NTM_CURS_RECORD_GET_ID(const NTM_CURS *c, int32_t sel, uint32_t index);
uint32_t NTM_CURS_RECORD_GET_FLAGS(const NTM_CURS *c, int32_t sel, uint32_t index);
int32_t NTM_CURS_RECORD_FIND_BY_ID(const NTM_CURS *c, int32_t sel, uint32_t id);
int32_t NTM_CURS_RECORD_DELETE_BY_ID(NTM_CURS *c, uint32_t id);
int32_t NTM_CURS_RECORD_DELETE(NTM_CURS *c, uint32_t index, int32_t all);
void NTM_CURS_DATA_DISPOSE(NTM_CURS *c, int32_t which);
int32_t NTM_CURS_DATA_REMOVE_ONE(NTM_CURS *c, int32_t sel, uint32_t index);
// copy 0: the block (a pointer block) becomes the cursor's.
int32_t NTM_CURS_FOUND_SET(NTM_CURS *c, void *records, uint32_t n, int32_t copy);
int32_t NTM_CURS_SELECTION_SET(NTM_CURS *c, void *block, uint32_t n);
int32_t NTM_CURS_SELECTION_CREATE(NTM_CURS *c, uint32_t n, int32_t withIds);
int32_t NTM_CURS_SELECTION_CREATE_MORE(NTM_CURS *c, uint32_t n, int32_t withIds);
int32_t NTM_CURS_RECORD_TO_SELECTION(NTM_CURS *c, NTM_CURS *target, uint32_t index, int32_t all);
int32_t NTM_CURS_RECORD_MOVE(NTM_CURS *source, NTM_CURS *target, uint32_t sourceIndex, uint32_t targetIndex,
                             int32_t sourceSel, int32_t targetSel, int32_t append, int32_t keep);
int32_t NTM_CURS_SORT(NTM_CURS *c, int32_t sel, uint32_t fieldId, int32_t descending, int16_t mode);
int32_t NTM_CURS_UNSORT(NTM_CURS *c);
// Room for n more records in the record list, so that appending them
// moves nothing; 0 when memory fails.
int32_t _NTM_CURS_RECORD_RESERVE(NTM_CURS *c, uint32_t n);
// Appends one empty record to the record list (made when missing); its
// address, or 0 when memory fails.
uint8_t *_NTM_CURS_RECORD_APPEND(NTM_CURS *c);

// Fields; 'NULL' names the record header.
uint8_t *NTM_CURS_FIELD_GET_PTR(const NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index);
int32_t NTM_CURS_FIELD_GET(const NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index, void *dst,
                           uint32_t max);
int32_t NTM_CURS_FIELD_SET_EXTENDED(NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index, const void *data,
                                    uint32_t size, uint32_t options);
int32_t NTM_CURS_FIELD_SET_BY_VAL(NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index, uint32_t value);
int32_t NTM_CURS_FIELD_IS_FILLED(const NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index);
uint8_t NTM_CURS_FIELD_GET_FLAGS(const NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index);
int32_t NTM_CURS_FIELD_SET_FLAGS(NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index, uint8_t values,
                                 uint8_t mask);
int32_t NTM_CURS_FIELD_GET_VIEW_RECID(const NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index);
int32_t NTM_CURS_CONTAINER_GET_INFO(const NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index, void *dst);
int32_t NTM_CURS_CONTAINER_GET_SIZE(const NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index,
                                    uint32_t *size);
