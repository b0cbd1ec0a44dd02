/*
 * job.h -- NTM_JOB: the job queue of a base and its idle scheduler.
 *
 * Every piece of work on a local base is a job: a small state machine that
 * advances one step per call of its kind's step function. The base idle
 * calls _NTM_JOB_IDLE_ALL, which gives steps to the jobs of the four class
 * lists under fixed budgets and starts and ends the base's transactions.
 *
 * Kinds plug in: each module that implements a kind registers one
 * NTM_JOB_KIND_DESC with _NTM_JOB_KIND_REGISTER; a kind without one is
 * refused at creation like an unknown kind. The class of every kind is
 * fixed here.
 *
 * A job is created unlinked (_NTM_JOB_NEW), linked into its class list
 * (_NTM_JOB_CREATE) or its parent (_NTM_JOB_SUB_CREATE), stepped, marked
 * to end (_NTM_JOB_FINISH, _NTM_JOB_ABORT) and ended at its next step by
 * _NTM_JOB_KILL. The first sub-job always runs in its parent's place; a
 * sub-job ends itself (_NTM_JOB_SUB_END) when its work is done.
 *
 * Invariants:
 *  (1) a job of class c is in list c of its base from _NTM_JOB_CREATE to
 *      _NTM_JOB_KILL; each list keeps creation order and its count.
 *  (2) a table's write-pending flag is set exactly while a write job of
 *      that table is linked (or is being killed).
 *  (3) a busy job (NTM_JOB_O_BUSY) is never stepped: it is inside a hook
 *      or ending.
 *  (4) a job with a pending delay is not stepped; the delay record is the
 *      job's until it falls due or the job ends.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/cpt.h"
#include "db/record.h"

struct CP_ASYNC_REC;
struct CP_PROGRESS;
struct MEM_BUF;
struct MEM_POOL;
struct NTM_BASE;
struct NTM_IDX_NUMBERS;
struct NTM_JOB;
struct NTM_QUERY;
struct NTM_TABLE;
struct CLS_PIPE;
struct FT_FILEREF;

// Kinds (NTM_JOB_REINDEX ... NTM_JOB_BACKUP, db/record.h) lie below this.
constexpr uint16_t NTM_JOB_KIND_COUNT = 18;

// Classes.
enum : uint16_t {
    NTM_JOB_CLASS_SUB         = 0,
    NTM_JOB_CLASS_REINDEX     = 1,
    NTM_JOB_CLASS_WRITE       = 2,
    NTM_JOB_CLASS_READ        = 3,
    NTM_JOB_CLASS_MAINTENANCE = 4,
    NTM_JOB_CLASS_COUNT       = 5,
};

// State bits.
enum : uint32_t {
    NTM_JOB_S_END      = 0x80000000u,   // end requested
    NTM_JOB_S_OUTPUT   = 0x40000000u,   // waits until the client's output is sent
    NTM_JOB_S_SUCCESS  = 0x20000000u,
};

// Option bits.
enum : uint32_t {
    NTM_JOB_O_PAUSED        = 0x40000,
    NTM_JOB_O_PAGE_MODE     = 0x80000,
    NTM_JOB_O_SYNC          = 0x100000,
    NTM_JOB_O_KEEP_STAMPS   = 0x200000,
    NTM_JOB_O_MARK_DUPS     = 0x400000,
    NTM_JOB_O_CASCADE       = 0x800000,
    NTM_JOB_O_CONTAINERS    = 0x1000000,
    NTM_JOB_O_IN_STEP       = 0x4000000,    // a step others must let complete first
    NTM_JOB_O_BUSY          = 0x8000000,
    NTM_JOB_O_NO_TRIGGER    = 0x10000000,
    NTM_JOB_O_NO_RELCHECK   = 0x20000000,
    NTM_JOB_O_WRITE_PENDING = 0x40000000,
    NTM_JOB_O_RAW_TEST      = 0x80000000u,
};

// Pass budgets.
constexpr uint32_t NTM_JOB_REINDEX_STEPS = 10;
constexpr uint32_t NTM_JOB_WRITE_TURNS = 5;
constexpr uint32_t NTM_JOB_READ_STEPS = 10;
// With more jobs waiting than those, the pass gives as many write turns and
// read steps as jobs of the class wait, up to these: a crowd of stations'
// finds and one-record writes is answered within a pass or two, not a few
// of them a pass, and its writes share one commit.
constexpr uint32_t NTM_JOB_WRITE_TURNS_MOST = 64;
constexpr uint32_t NTM_JOB_READ_STEPS_MOST = 64;
// The steps a synchronous query takes of itself before it waits in the
// passes like any other read (a fetch of 512 ids takes about 60).
constexpr uint32_t NTM_JOB_SYNC_OWN_STEPS = 128;
// Released jobs the pool keeps.
constexpr uint32_t NTM_JOB_POOL_KEEP = 64;

typedef void (*NTM_JOB_STEP)(NTM_JOB *job);
typedef void (*NTM_JOB_COMPLETION)(NTM_JOB *job, int32_t success, uintptr_t data);
// Takes ownership of the records.
typedef void (*NTM_JOB_RECEIVE)(NTM_JOB *job, void *records, uint32_t count, int32_t last, uintptr_t data);
// 1 to go on, 0 to end the scan.
typedef int32_t (*NTM_JOB_SCAN_OUTPUT)(NTM_JOB *job, void *record, uint32_t recordNumber);

// What a kind's module registers.
struct NTM_JOB_KIND_DESC {
    uint16_t kind;
    NTM_JOB_STEP step;                     // required
    void (*succeeded)(NTM_JOB *job);       // at a successful end, after the echoes and index saves; may be null
    void (*flushResults)(NTM_JOB *job);    // results wait at the end: deliver them; may be null
};

struct NTM_JOB {
    NTM_JOB *next, *prev;          // class list or the parent's sub-jobs (LLD links)
    NTM_JOB *subJobs;
    NTM_JOB *parent;
    uint32_t cursorID;
    uint32_t querySeq;
    uint32_t transaction;
    NTM_BASE *base;
    NTM_TABLE *table;              // null for backup
    CP_PROGRESS *progress;         // progress of pack and reindex
    CLS_PIPE *client;              // the station's pipe of a remote cursor, or null
    CP_ASYNC_REC *delay;
    uint32_t state;                // NTM_JOB_S_*
    uint32_t raw;
    uint32_t options;              // NTM_JOB_O_*
    uint16_t kind;
    uint16_t jobClass;
    uint16_t step;
    uint16_t indexNumber;
    uint16_t indexCount;
    void *records;
    uint8_t ownsRecords;
    // container pack
    FT_FILEREF *packFile;          // the container file's shared handle while the pack runs
    uint64_t packWritePos;
    uint64_t packBytesLeft;
    uint64_t packReadPos;
    uint32_t packFieldID;
    uint8_t packHeader[96];
    uint8_t *packBuffer;
    uint32_t packBufferSize;
    uint64_t count;
    uint64_t position;
    uint64_t handled;              // insert: records stored, marked collided, taken by a hook or skipped
    uint32_t recordNumber;
    uint32_t first;
    NTM_QUERY *query;
    uint8_t queryBorrowed;
    uint32_t subPosition;
    uint32_t *ids;
    uint32_t idCount;
    uint32_t idCapacity;
    uint32_t idsRefused;           // a delete: stored records a hook or a relation kept
    uint8_t byIdsWithQuery;
    uint8_t byIds;
    // A remote read's parts wait in its station's pipe for the next until it ends.
    uint8_t outputWaits;
    // Its receiver takes raw records in wire order: each is turned as it is
    // buffered, those tested apart on the helpers already there.
    uint8_t wireResults;
    // Its receiver's pipe packs runs: the run-length items that the scan's
    // helpers made of the middles of the block's records (scanjob.cpp).
    struct NTM_RESULT_ITEMS *resultItems;
    uint8_t ownRecordNumbers;
    uint32_t *recordNumbers;
    uint32_t recordNumberCount;
    // The index's list that recordNumbers reads, when it was lent (it is
    // only read then: _NTM_JOB_OWN_NUMBERS before a change).
    NTM_IDX_NUMBERS *lentNumbers;
    MEM_BUF *results;
    uint32_t pendingResults;
    uint32_t outputCount;
    uint32_t resultRecordSize;
    uint32_t expectedResults;
    uint32_t chunkBytes;
    // Bytes the receiver keeps free before the records of each block it
    // is handed, when the records go to it as they are (_NTM_JOB_RESULT_HEAD).
    uint32_t resultHead;
    const NTM_JOB_KIND_DESC *desc;
    NTM_JOB_STEP stepProc;
    NTM_JOB_SCAN_OUTPUT scanOutput;
    NTM_JOB_COMPLETION completion;
    uintptr_t completionData;
    NTM_JOB_COMPLETION completion2;
    uintptr_t completion2Data;
    NTM_JOB_RECEIVE receive;
    uintptr_t receiveData;
    // sub-scan: slots scanRunFirst .. + scanRunCount read at once, while
    // the table's slotWrites is scanRunStamp
    uint8_t *scanRun;
    uint32_t scanRunFirst;
    uint32_t scanRunCount;
    uint32_t scanRunStamp;
    // read job: the base's apartPasses when its scan last moved apart
    uint32_t apartPass;
    // In its class's list of the base (linked there, not yet taken out).
    uint8_t listed;
};

// The job being stepped last.
extern NTM_JOB *gNTM_JOB_CURRENT;
// The global query counter of local requests.
extern uint32_t gQUERY_SEQ;

// 1, or 0 for a kind outside the table of kinds or a descriptor without a step.
int32_t _NTM_JOB_KIND_REGISTER(const NTM_JOB_KIND_DESC *desc);
// The kind's registered descriptor, or null.
const NTM_JOB_KIND_DESC *_NTM_JOB_KIND_GET(uint16_t kind);
// Takes a kind's descriptor back (tests; a module that goes away).
void _NTM_JOB_KIND_UNREGISTER(uint16_t kind);
// The class of a kind; 0xFFFF for a kind outside the table.
uint16_t _NTM_JOB_KIND_CLASS(uint16_t kind);

// The base's pool; 0 without memory.
int32_t _NTM_JOB_QUEUE_INIT(NTM_BASE *base);
// The pool; the lists must be empty.
void _NTM_JOB_QUEUE_DISPOSE(NTM_BASE *base);

NTM_JOB *_NTM_JOB_NEW(NTM_BASE *base, uint32_t tableID, uint16_t kind);
NTM_JOB *_NTM_JOB_CREATE(NTM_BASE *base, uint32_t tableID, uint16_t kind);
// Links a job made by _NTM_JOB_NEW into its class list; 0 for a sub-job kind.
int32_t _NTM_JOB_LINK(NTM_JOB *job);
NTM_JOB *_NTM_JOB_SUB_CREATE(NTM_JOB *parent, uint16_t kind);
int32_t _NTM_JOB_INIT(NTM_JOB *job);
int32_t _NTM_JOB_EXECUTE(NTM_JOB *job);
// 1 when the job may take a step now (not busy, paused or delayed, no
// delivery waiting for its client); notes a write pending on its table.
int32_t _NTM_JOB_READY(NTM_JOB *job);
int32_t _NTM_JOB_IN_READ_LIST(const NTM_BASE *base, const NTM_JOB *job);
// Takes a read job out of the base's look-up of its read list, as it
// leaves the list other than by _NTM_JOB_KILL.
void _NTM_JOB_READ_UNLISTED(NTM_JOB *job);
// Runs the job to its end, idling the base; its success (1) or 0. A write
// another transaction holds back joins that transaction when it is made
// inside its hook; otherwise it waits only while the base's pass can still
// end that transaction, then fails with a logged error.
int32_t _NTM_JOB_EXECUTE_SYNC(NTM_JOB *job);
void _NTM_JOB_FINISH(NTM_JOB *job);
void _NTM_JOB_ABORT(NTM_JOB *job);
int32_t _NTM_JOB_KILL(NTM_JOB *job);
// Syncs what the pass wrote and answers the write jobs that wait for it
// (db/durable.h); a failed sync answers them with failure. With `mayLeave`
// (more jobs wait for the next pass) syncs still going are left to it:
// its _NTM_JOB_COMMIT_BEGIN ends them, and the writes they carry are
// answered at its end.
void _NTM_JOB_COMMIT(NTM_BASE *base, int32_t mayLeave = 0);
// The first half, after the pass's writes: the last pass's syncs ended
// and this pass's begun, the data files' left going while the pass reads;
// _NTM_JOB_COMMIT ends them. While the last pass's still go on, nothing
// begins: the writes wait for the next begin.
void _NTM_JOB_COMMIT_BEGIN(NTM_BASE *base);
void _NTM_JOB_CLEANUP(NTM_JOB *job);
// The job's record numbers become its own copy when they were lent; false
// when the copy could not be made (they stay lent).
bool _NTM_JOB_OWN_NUMBERS(NTM_JOB *job);
void _NTM_JOB_DISPOSE(NTM_JOB *job);
// A sub-job whose work is done: cleaned up, unlinked from its parent, freed.
void _NTM_JOB_SUB_END(NTM_JOB *job);
void _NTM_JOB_SET_DELAY(NTM_JOB *job, const CPD *duration);
// Lets the paused query jobs of that cursor of client (null: this
// process) go on; cursor ids are only unique per client.
void NTM_JOB_CONTINUE_CURSOR(NTM_BASE *base, uint32_t cursorID, CLS_PIPE *client = nullptr);
int32_t NTM_JOB_ABORT_ALL_FOR_CURSOR(NTM_BASE *base, uint32_t cursorID, uint32_t querySeq, CLS_PIPE *client);
int32_t NTM_JOB_CUE_EMPTY(NTM_BASE *base);
void _NTM_JOB_IDLE_ALL(NTM_BASE *base);

/*
 * The remote client's side, filled by the client/server glue of the engine
 * when it starts; until then no client counts as having output queued.
 */
struct NTM_JOB_HANDLERS {
    int32_t (*clientOutputQueued)(CLS_PIPE *client);
};
extern NTM_JOB_HANDLERS gNTM_JOB_HANDLERS;
