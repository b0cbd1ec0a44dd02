/*
 * writejob.h -- the insert (NTM_JOB_INSERT) and modify (NTM_JOB_MODIFY)
 * jobs: one record per step into the data file, every index and the
 * container file.
 *
 * Insert states: 0 prepare -> 1 next record -> 2 unique check, once per
 * index -> 3 write -> 1 ...; 3 -> 10 take back -> 1 when an index refuses.
 * A call runs one state pass (five under NTM_JOB_O_SYNC) and always ends
 * after a record was written or skipped.
 * Modify states: 0 prepare (records sorted by id) -> 1 one record -> 1 ...
 *
 * Record marks:
 *  - id 0 (insert): a fresh id, the header's filled bit set;
 *  - id NTM_NONE: skipped; modify sets it on records it left unchanged, so
 *    the echo tells cursors only of real changes;
 *  - NTM_REC_F_COLLIDED (insert under NTM_JOB_O_MARK_DUPS): a unique
 *    index holds the value already; the record was not written;
 *  - fill-flag bit NTM_FILL_CHANGED (modify): the field changed; a
 *    caller's NTM_FILL_KEEP keeps the stored value.
 *
 * Invariants:
 *  (1) a record that cannot be entered into every index is taken out of
 *      the indexes done and out of the data file;
 *  (2) a modified record whose index update fails is written back in its
 *      stored form, and the index updates done are reversed;
 *  (3) hooks run while the job carries NTM_JOB_O_BUSY.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct NTM_JOB;

// Fill-flag bits of a modify's records.
enum : uint8_t {
    NTM_FILL_KEEP    = 0x02,   // caller: the field stays as stored
    NTM_FILL_CHANGED = 0x04,   // set by the modify on every changed field
    NTM_FILL_STORED  = 0x31,   // the bits a stored fill-flag byte keeps
};

// Insert passes per call under NTM_JOB_O_SYNC.
constexpr uint32_t NTM_INSERT_SYNC_PASSES = 5;
// The records a queued insert or modify takes at most in one step.
constexpr uint32_t NTM_WRITE_STEP_RECORDS = 32;

// Modify index results.
enum : int32_t {
    NTM_MODIFY_IDX_FAILED  = 0,   // rolled back
    NTM_MODIFY_IDX_DONE    = 1,
    NTM_MODIFY_IDX_ALTERED = 2,   // an index changed the record
};

void _NTM_JOB_EXECUTE_INSERT(NTM_JOB *job);
void _NTM_JOB_EXECUTE_MODIFY(NTM_JOB *job);
int32_t _NTM_JOB_EXECUTE_MODIFY_INDECES(NTM_JOB *job, const uint8_t *stored, uint8_t *record);

// Registers the insert and modify kinds where no other module did.
void _NTM_WRITE_JOBS_REGISTER(void);
