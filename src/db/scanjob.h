/*
 * scanjob.h -- sub-scans (NTM_JOB_SUB_SCAN) that load the records a query
 * job found and hand them on, the job's result buffer and its chunked
 * delivery, and fetch jobs (NTM_JOB_FETCH) that read a cursor's result-set
 * file back.
 *
 * A sub-scan walks a sorted array of record numbers (its own or its
 * parent's), at most NTM_SCAN_STEP_RECORDS a step, and passes each record
 * to its output procedure: plain (the indexes proved the record fits) or
 * after a test against the query. Output is buffered and delivered to the
 * job's receive procedure whenever chunkBytes worth of records wait (0:
 * at the end only), in the view layout unless the job is raw.
 *
 * Invariants:
 *  (1) the receive procedure owns every block handed to it;
 *  (2) a paged job (NTM_JOB_O_PAGE_MODE) is paused after each delivery
 *      until NTM_JOB_CONTINUE_CURSOR;
 *  (3) expectedResults is lowered for each record tested and not fitting.
 *
 * Main thread only (the tests of scans tested apart run on others).
 */
#pragma once
#include <cstdint>

struct NTM_BASE;
struct NTM_JOB;

// Records loaded per sub-scan step.
constexpr uint32_t NTM_SCAN_STEP_RECORDS = 10;
// Chunk of a local delivery, and the buffer of a job delivering at the end.
constexpr uint32_t NTM_RESULT_CHUNK_BYTES = 32768;
// Ids a delete by query adds to its list at a time.
constexpr uint32_t NTM_DELETE_IDS_STEP = 256;

void _NTM_JOB_SUB_RECORD_SCAN(NTM_JOB *sub);
int32_t _NTM_JOB_SUB_RECORD_SCAN_HOOK_OUTPUT(NTM_JOB *job, void *record, uint32_t recordNumber);
int32_t _NTM_JOB_SUB_RECORD_SCAN_HOOK_OUTPUT_IF_FIT(NTM_JOB *job, void *record, uint32_t recordNumber);
// Buffers a raw record (or none) and delivers full chunks, or everything
// with flush. 0 when the query's result limit is reached.
int32_t _NTM_JOB_RESULT_APPEND(NTM_JOB *job, const void *record, int32_t flush);
// Whether the job's raw records can go to its receiver in wire order
// (no field of the table is turned by a hook, which only the main thread
// may call): the receiver sets wireResults then.
int32_t _NTM_JOB_RESULTS_IN_WIRE_ORDER(const NTM_JOB *job);
// Hands count raw records (a pointer block, taken over, the records
// behind _NTM_JOB_RESULT_HEAD bytes) to the receiver.
void _NTM_JOB_RESULT_DELIVER(NTM_JOB *job, void *records, uint32_t count);
// The bytes before the records of each block the job's receiver gets: the
// job's resultHead where the records go to it as they are (raw, or of no
// table), else 0 (a converted block has none).
uint32_t _NTM_JOB_RESULT_HEAD(const NTM_JOB *job);
// For a job in wire order whose receiver's pipe packs runs: the records
// its scans test apart bring the run-length items of their middles, made
// on the helpers, and the job keeps those of its buffer's block, joined by
// the items of the bytes between them (0 for no memory: the receiver packs
// the block whole). _ITEMS gives the kept items of the block being
// delivered, of its bytes from .. to - 1 (0 for none); _DROP frees them.
int32_t _NTM_JOB_KEEP_RESULT_ITEMS(NTM_JOB *job);
int32_t _NTM_JOB_RESULT_ITEMS(const NTM_JOB *job, uint32_t *from, uint32_t *to, const uint8_t **items,
                              uint32_t *length);
void _NTM_JOB_DROP_RESULT_ITEMS(NTM_JOB *job);
void _NTM_JOB_EXECUTE_FETCH(NTM_JOB *job);
// A sub-scan of job over record numbers (its own block when own is set,
// else the job's), testing each record when test is set. 0 when the pool
// is exhausted (an own block is then freed).
NTM_JOB *_NTM_JOB_SCAN_SPAWN(NTM_JOB *job, uint32_t *own, uint32_t count, int32_t test);

// Scans tested apart: the next records of the base's read jobs whose
// sub-scans test records read straight from the data file, on the helper
// threads of CP_PARALLEL_START. _START (before the pass's writes) starts
// them and stamps their jobs with the base's apartPasses (the pass's read
// steps go to the others); 1 when it started any. _JOIN (at the start of
// a later pass, before anything is written) leaves a young run going
// through the pass when other work waits (its jobs stamped again); else it
// waits for them (with other work waiting, stopping them once they have
// had half a millisecond) and hands on the records that fit in each job's
// order, those written meanwhile read and tested again; a scan handed on
// to its end ends and its job is answered; a scan whose job changed, or
// whose table was cut or written more than it keeps count of, meanwhile
// is left to its own steps for that pass. 1 when a scan moved on.
int32_t _NTM_JOB_SCANS_APART_START(NTM_BASE *base);
int32_t _NTM_JOB_SCANS_APART_JOIN(NTM_BASE *base);
// The base's run ends unhanded (its tables or the base go).
void _NTM_JOB_SCANS_APART_DROP(NTM_BASE *base);
// The parts going that read these record numbers end: called before the
// numbers of a job are changed or freed.
void _NTM_JOB_SCANS_APART_LET_GO(const uint32_t *numbers);

// Registers the query, fetch and sub-scan kinds where no other module did.
void _NTM_READ_JOBS_REGISTER(void);
