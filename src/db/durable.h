/*
 * durable.h -- a base's writes on stable storage: which files of a table
 * were written since their last sync, one sync of each per scheduler pass
 * that ends write jobs (group commit), and the clean-close marker.
 *
 * The promise: a write job of a durable base is answered (triggers, echoes,
 * its completion) only after the pass that ran it has synced every file
 * written since the last sync: container files, then the free list, then
 * the data file; overwrites go to the table's journal instead, whose
 * sync is their commit (db/journal.h).
 * A pass that answers nothing syncs nothing (a pack's moves
 * sync themselves: the copy before the original goes).
 *
 * Index files are not synced per pass; an index is rebuilt from its data
 * when the mount check (db/mountchk.h) finds that it disagrees, which it
 * looks for whenever the last session did not close the base.
 *
 * A relaxed base (NTM_BASE_SET_DURABLE(base, 0), for scratch bases) answers
 * at once and syncs nothing until it closes.
 *
 * Invariants:
 *  (1) a table's unsynced bits are set by every write to its files and
 *      cleared only by a sync that reached the device.
 *  (2) base->committing holds only successful write jobs, already out of
 *      their class list; they are answered in the order they ended.
 *
 * A pass's commit may run its data files' syncs beside its reads
 * (NTM_DURABLE_SYNC_BASE_BEGIN .. _END): each goes on a thread of the file
 * layer while the main thread reads (and, while more writes wait, writes
 * the next pass's), and nothing it carries is answered before the end;
 * every other sync or change of the table's durable state waits for it
 * first (NTM_DURABLE_SETTLE).
 *
 * Threading: main thread only (the device's flush aside).
 */
#pragma once
#include <cstdint>

#include "db/record.h"

struct CP_FSSPEC;

// NTM_TABLE::unsynced
enum : uint8_t {
    NTM_SYNC_DATA       = 0x01,   // ".dat"
    NTM_SYNC_DELETED    = 0x02,   // ".del"
    NTM_SYNC_CONTAINERS = 0x04,   // the container files
    NTM_SYNC_FOLDER     = 0x08,   // entries of the table and base folders
    NTM_SYNC_JOURNAL    = 0x10,   // overwrites staged for the table's journal
};

// Told of every file (or folder) just synced; tests copy the file there to
// see what a power cut at that moment would leave.
struct NTM_SYNC_HANDLERS {
    void (*synced)(const CP_FSSPEC *spec, int32_t folder, uintptr_t refcon);
    uintptr_t refcon;
};
extern NTM_SYNC_HANDLERS gNTM_SYNC_HANDLERS;

void NTM_BASE_SET_DURABLE(NTM_BASE *base, int32_t durable);
int32_t NTM_BASE_IS_DURABLE(const NTM_BASE *base);

// A write to the table's files (NTM_SYNC_* bits).
void NTM_DURABLE_NOTE(NTM_TABLE *t, uint8_t what);
// Syncs one open file of a durable table before it is closed (descriptor,
// preferences); 1 when synced or nothing asks for it.
int32_t NTM_DURABLE_SYNC_FILE(NTM_TABLE *t, FT_FILEREF *file, const char *ending);
// One open file, or a folder's entries, to the device; the sync handler
// is told. 1 when synced.
int32_t NTM_DURABLE_SYNC_OPEN(FT_FILEREF *file, const CP_FSSPEC *spec);
int32_t NTM_DURABLE_SYNC_FOLDER(const CP_FSSPEC *folder);
// NTM_DURABLE_SYNC_OPEN going on beside the caller (FT_W_SYNC_START); the
// handler is told at the start. Null when it could not begin.
FT_SYNC_RUNNING *NTM_DURABLE_SYNC_START(FT_FILEREF *file, const CP_FSSPEC *spec);
// The table's data file (open or by name) to the device; 1 when synced.
int32_t NTM_DURABLE_SYNC_DATA(NTM_TABLE *t);
// Writes the table's delayed cache records and syncs every file noted.
int32_t NTM_DURABLE_SYNC_TABLE(NTM_TABLE *t);
// Also the index files: for a clean close.
int32_t NTM_DURABLE_SYNC_ALL(NTM_TABLE *t);
// Every table of the base; 1 when all reached the device.
int32_t NTM_DURABLE_SYNC_BASE(NTM_BASE *base);
// NTM_DURABLE_SYNC_BASE in two halves, for a pass that reads meanwhile:
// the syncs begun, each data file's and journal batch's going on beside
// the caller; then ended. 1 when each half went well.
int32_t NTM_DURABLE_SYNC_BASE_BEGIN(NTM_BASE *base);
int32_t NTM_DURABLE_SYNC_BASE_END(NTM_BASE *base);
// 1 when no data or journal sync a commit began is still going (ending
// them waits for nothing then).
int32_t NTM_DURABLE_SYNC_BASE_DONE(const NTM_BASE *base);
// The data and journal syncs a commit began for the table, waited for and
// finished (the journal told, its batch over its slots, the folders
// synced); 1 when none was going. Every
// other sync, cut, count or end of the table's files comes after it. A
// failure also clears the base's commitBegunOk: the writes that sync
// carried are not on the device.
int32_t NTM_DURABLE_SETTLE(NTM_TABLE *t);

// The clean-close marker in the base folder: present while a session has
// the base mounted for writing.
int32_t NTM_DURABLE_WAS_UNCLEAN(const NTM_BASE *base);
int32_t NTM_DURABLE_MARK_OPEN(NTM_BASE *base);
int32_t NTM_DURABLE_MARK_CLOSED(NTM_BASE *base);
