/*
 * trans.h -- NTM_TRANS: the transaction queue of a base.
 *
 * A transaction is a unit of work that the job scheduler (db/job.h) runs
 * alone on its base: while one is current no other starts, and write jobs
 * run only when they carry its number (or, under flag 0x1, none at all);
 * read jobs are never held back.
 *
 * A transaction goes waiting (NTM_BASE_TRANSACTION_REQUEST), current (its
 * hook answered kNTM_TRANSACTION_BEGIN with non-zero), finished
 * (NTM_BASE_TRANSACTION_END while current) and freed (after
 * kNTM_TRANSACTION_END). A waiting transaction that is ended is freed
 * without any hook call.
 *
 * A synchronous write held back by the current transaction joins it when
 * it is made inside that transaction's own hook; elsewhere it waits only
 * while the base's own pass can still move the transaction (its writes,
 * reads, syncs), and then fails with a logged error (db/job.h).
 *
 * Invariants:
 *  (1) numbers run 1 .. 0xFFFFFFFD per base; 0 never names a transaction.
 *  (2) an entry is in the waiting queue or current, never both; the
 *      waiting count is the queue's length.
 *  (3) an entry goes back to the base's pool only after it left the queue
 *      and stopped being current.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct MEM_POOL;
struct NTM_BASE;

// Hook messages.
enum : int32_t {
    kNTM_TRANSACTION_BEGIN = 1,   // 0 drops the transaction
    kNTM_TRANSACTION_STEP  = 2,   // current, not finished, no job of its own due
    kNTM_TRANSACTION_END   = 3,   // finished: the entry is freed after it
};

// Transaction flags.
enum : uint32_t {
    NTM_TRANS_F_OPEN_WRITES = 0x1,   // writes of no transaction may run meanwhile
    NTM_TRANS_F_YIELD       = 0x4,   // later requests without it go first
    NTM_TRANS_F_KILL_WAITS  = 0x8,   // NTM_BASE_KILL waits until it has run
};

// The last number handed out before the counter starts again at 1.
constexpr uint32_t NTM_TRANS_LAST_NUMBER = 0xFFFFFFFDu;
// Released entries the pool keeps.
constexpr uint32_t NTM_TRANS_POOL_KEEP = 64;

// (transaction number, message, user data) -> for the begin message, 0 drops it.
typedef int32_t (*NTM_TRANS_HOOK)(uint32_t number, int32_t msg, uintptr_t userData);

// One entry (in memory only; the user word is pointer-wide here).
struct NTM_TRANS {
    NTM_TRANS *next, *prev;   // waiting queue (LLD links)
    uint8_t finished;         // NTM_BASE_TRANSACTION_END came while current
    uint8_t inHook;           // its hook is running (a synchronous write made there joins it)
    uint32_t number;
    uint32_t flags;           // NTM_TRANS_F_*
    NTM_TRANS_HOOK hook;
    uintptr_t userData;
};

// New number, 0 on failure (no base of that id, no memory).
uint32_t NTM_BASE_TRANSACTION_REQUEST(uint32_t baseID, NTM_TRANS_HOOK hook, uintptr_t userData, uint32_t flags);
// Number of the running transaction, 0 when none (or no base).
uint32_t NTM_BASE_TRANSACTION_GET_CURRENT(uint32_t baseID);
// Current: marks it finished. Waiting: frees it silently. Else nothing.
void NTM_BASE_TRANSACTION_END(uint32_t baseID, uint32_t number);

/* ---- for the base and the scheduler ------------------------------------------ */

// The base's pool; 0 without memory.
int32_t _NTM_TRANS_QUEUE_INIT(NTM_BASE *base);
// Frees every entry (without hook calls) and the pool.
void _NTM_TRANS_QUEUE_DISPOSE(NTM_BASE *base);
// The next number of the base's counter.
uint32_t _NTM_TRANS_NEXT_NUMBER(NTM_BASE *base);
// The entry the scheduler starts next: the head, or under NTM_TRANS_F_YIELD
// the first later one without it (the head when there is none); null when
// the queue is empty.
NTM_TRANS *_NTM_TRANS_CHOOSE(const NTM_BASE *base);
// Unlinks the chosen entry, makes it current and calls its begin hook; a
// refusal frees it. 1 when a transaction is current afterwards.
int32_t _NTM_TRANS_BEGIN_NEXT(NTM_BASE *base);
// Calls the end hook of the finished current transaction and frees it.
void _NTM_TRANS_END_CURRENT(NTM_BASE *base);
// Calls the current transaction's step hook.
void _NTM_TRANS_STEP_CURRENT(NTM_BASE *base);
// 1 when the job, a write, may not run now because another transaction is
// current (one without NTM_TRANS_F_OPEN_WRITES, not yet finished).
int32_t _NTM_TRANS_HOLDS_BACK(const NTM_BASE *base, uint32_t jobTransaction);
// 1 when a waiting transaction, or the current one (until its end hook
// ran), carries the flag.
int32_t _NTM_TRANS_ANY_WITH_FLAG(const NTM_BASE *base, uint32_t flag);
