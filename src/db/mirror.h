/*
 * mirror.h -- NTM_MS: table mirroring. A synchronisation set keeps tables
 * of a local base equal to the same tables of a base on another engine:
 * first a full synchronisation under a transaction of the local base
 * (every remote record inserted or modified locally, every local record
 * the remote table lacks deleted), then tracking of the remote table's
 * change echoes.
 *
 * Nothing waits: every step is the reaction to a cursor notice or to the
 * local base's transaction hook. Each mirrored table has five cursors:
 *
 *   local synchronisation   0x83     raw, no echoes, empty query; bound to
 *                                    the set's transaction
 *   local tracking          0x3      raw, no echoes
 *   local modify            0x3      made on first use
 *   remote synchronisation  0x28083  as local synchronisation, paged, mounts
 *                                    without waiting
 *   remote tracking         0x20281  raw, empty query, raw echoes, mounts
 *                                    without waiting
 *
 * Invariants:
 *  (1) the busy count is the number of outstanding steps: the pending
 *      transaction start, each table's remote mount, each table's running
 *      synchronisation. Each step gives its unit back once (the entry's
 *      hold bits say which it still has); the set is finished or freed only
 *      at 0.
 *  (2) no local record is deleted unless the remote query ended with the
 *      engine's completion on a still mounted cursor whose connection is
 *      online, and every record the engine put out (and at least the count
 *      it expected) arrived. A broken synchronisation deletes nothing and
 *      the set does not report the table synchronised.
 *  (3) the callback is never called once NTM_MS_F_SILENT is set; while it
 *      runs the set is held busy, so a disposal from inside it waits.
 *  (4) a hook that frees the set returns at once: nothing touches the set
 *      or its entries afterwards.
 *
 * Threading: main thread only.
 */
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

struct CLS_CLIENT;
struct NTM_CURS;
struct NTM_QUERY;

// Set flags.
enum : uint32_t {
    NTM_MS_F_ANNOUNCED = 0x1,          // the owner heard of the creation
    NTM_MS_F_SILENT = 0x2,             // disposed: no further callbacks
    NTM_MS_F_DISPOSE = 0x4,            // disposal requested
    NTM_MS_F_TRANSACTION = 0x8,        // the local base's transaction runs
    NTM_MS_F_FINISHED = 0x10,          // the synchronisation is finished
};

// Table entry flags.
enum : uint32_t {
    NTM_MS_T_SYNC_MOUNTED = 0x1,       // remote synchronisation cursor mounted
    NTM_MS_T_TRACK_MOUNTED = 0x2,      // remote tracking cursor mounted
    NTM_MS_T_QUERY_STARTED = 0x4,
    NTM_MS_T_QUERY_COMPLETE = 0x8,
    NTM_MS_T_FETCHING = 0x10,          // a local fetch by id runs
    NTM_MS_T_MODIFYING = 0x400,        // a queued modify echo is being applied
    NTM_MS_T_MOD_INSERTED = 0x800,     // ... its inserts are done
    NTM_MS_T_MOD_MODIFIED = 0x1000,    // ... its modifies are done
    NTM_MS_T_HOLD_MOUNT = 0x100000,    // holds a busy unit until both remote cursors mount
    NTM_MS_T_HOLD_SYNC = 0x200000,     // holds a busy unit until its synchronisation ends
    NTM_MS_T_ENDED_NORMALLY = 0x10000000,   // the remote query ended with the engine's completion
    NTM_MS_T_BROKEN = 0x20000000,      // the synchronisation broke off: nothing deleted
    NTM_MS_T_FAILED = 0x40000000,      // setting the table up failed
};

// Callback messages: (set id, message, data, extra, reference). Where a
// table is named, data points to the entry's u32 table id.
enum : int32_t {
    NTM_MS_MSG_CREATED = 0,
    NTM_MS_MSG_DISPOSED = 1,
    NTM_MS_MSG_SYNC_START = 2,         // the local transaction began
    NTM_MS_MSG_ALL_SYNCED = 3,
    NTM_MS_MSG_QUERY_START = 4,        // table
    NTM_MS_MSG_PROGRESS = 5,           // table; extra: u32 percentage 0..100
    NTM_MS_MSG_DELETING = 6,           // table
    NTM_MS_MSG_TABLE_SYNCED = 7,       // table
    NTM_MS_MSG_TRANSACTION_END = 8,
};

typedef int32_t (*NTM_MS_CALLBACK)(uint32_t setId, int32_t message, void *data, void *extra, uintptr_t reference);

struct NTM_MS;

// A modify echo waiting to be applied (mirrors with a query).
struct NTM_MS_MODIFY_ECHO {
    uint32_t count;
    std::vector<uint8_t> records;
};

// One mirrored table (in memory only).
struct NTM_MS_TABLE {
    NTM_MS_TABLE *next;
    NTM_MS *set;
    uint32_t callerWord;
    uint32_t tableId;
    NTM_QUERY *query;                  // owned; null: every record
    std::deque<NTM_MS_MODIFY_ECHO> modifyQueue;
    uint32_t flags;                    // NTM_MS_T_*
    NTM_CURS *syncLocal, *trackLocal, *modifyLocal, *syncRemote, *trackRemote;
    uint32_t received;                 // remote records received
    uint32_t expected;                 // records the remote query expects
    std::vector<uint32_t> ids;         // ids received from the remote table
};

// One synchronisation set (in memory only).
struct NTM_MS {
    NTM_MS *next;
    uint32_t id;                       // from gNTM_MS_ID, first 1
    uint32_t callerWord;
    uint32_t flags;                    // NTM_MS_F_*
    CLS_CLIENT *client;
    uint32_t localBase, remoteBase;
    uint32_t transaction;              // 0 none
    uint32_t busy;
    NTM_MS_TABLE *tables;              // in the order added
    NTM_MS_CALLBACK callback;
    uintptr_t reference;
};

extern NTM_MS *gNTM_MS;
extern uint32_t gNTM_MS_ID;

// The set's id, 0 when an argument is missing or the local transaction
// cannot be requested.
uint32_t NTM_MS_NEW(uint32_t localBase, uint32_t remoteBase, CLS_CLIENT *client, uint32_t callerWord,
                    NTM_MS_CALLBACK callback, uintptr_t reference);
// 1 when all four cursors of the table exist; query (copied) may be null.
int32_t NTM_MS_TABLE_ADD(uint32_t setId, uint32_t tableId, const NTM_QUERY *query, uint32_t callerWord);
// Frees the set now or, while a step is outstanding, after it; the owner
// hears message 1 at once and nothing after it.
void NTM_MS_DISPOSE(uint32_t setId);

// Shut-down: every set is freed now, without callbacks; their local
// transactions end.
void _NTM_MS_KILL_ALL(void);

NTM_MS *_NTM_MS_FIND_BY_ID(uint32_t setId);
int32_t _NTM_MS_TRANSACTION_HOOK(uint32_t transaction, int32_t code, uintptr_t setId);
// The percentage of a table's progress: received × 100 / expected,
// truncated, at most 100 (100 when nothing is expected).
uint32_t _NTM_MS_PROGRESS(uint32_t received, uint32_t expected);
