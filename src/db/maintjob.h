/*
 * maintjob.h -- pack (NTM_JOB_PACK) and re-index (NTM_JOB_REINDEX) jobs.
 *
 * Pack closes the holes of a table's data file one slot a step: a hole (a
 * deleted slot or one whose header is not filled) takes the last used
 * record, and the file is cut behind it. States: 0 prepare -> 1 per slot
 * -> 2 trim -> finished.
 *
 * Backup (NTM_JOB_BACKUP, inside the base's backup transaction) writes each
 * table's caches and starts an asynchronous copy of every file of its
 * folder through the core's file copies (core/fsops.h), counting them in
 * job->indexNumber; each finished copy lowers the count, and once none is
 * pending the transaction ends. Reads are served all along. States:
 * 0 start copies -> 1 wait -> 2 end transaction -> finished; 0 -> 3 when
 * the backup folder cannot be had.
 *
 * Re-index throws every index of a table away, makes a fresh one for
 * every indexed field and enters the records one a step; slots with
 * impossible header flags become deleted and free. States: 0 rebuild ->
 * 1 per record -> finished (the job queue saves the indexes).
 *
 * Invariants:
 *  (1) pack waits for scans, writes and fill jobs of its table; re-index
 *      waits for pack jobs of its table and holds the scan count raised
 *      while it runs;
 *  (2) a table in the layout without fill flags is left to its conversion:
 *      both jobs finish at once;
 *  (3) neither aborts: both resume from the state and position kept in
 *      the job.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct NTM_JOB;

// Header flags no stored record can carry: re-index deletes such a slot.
constexpr uint32_t NTM_REC_F_IMPOSSIBLE = 0x3FFFE3FFu;

void _NTM_JOB_EXECUTE_PACK(NTM_JOB *job);
void _NTM_JOB_EXECUTE_REINDEX(NTM_JOB *job);
// One step of the backup (above).
void _NTM_JOB_EXECUTE_BACKUP(NTM_JOB *job);
// A backup job that ends with copies still running cancels them.
void _NTM_JOB_BACKUP_CANCEL(NTM_JOB *job);

// Registers the pack, container pack, re-index and backup kinds where no
// other module did.
void _NTM_MAINT_JOBS_REGISTER(void);
