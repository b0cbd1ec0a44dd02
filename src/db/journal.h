/*
 * journal.h -- overwrites of a durable table's slots, old or new after a
 * cut: the new images wait in memory until the commit, go to the table's
 * journal file, which is synced, and only then over their slots.
 *
 * A slot written in place can reach the device in part (the kernel writes
 * pages back whenever it likes; a power cut stops it halfway). So a modify
 * job's write over a slot that was on the device at the last sync of the
 * data file is staged instead (NTM_JOURNAL_OVERWRITING on): reads of the slot get the staged image, and the commit
 * (NTM_JOURNAL_APPLY, from NTM_DURABLE_SYNC_TABLE) does
 *   1. the journal file written whole and synced (its folder entry too,
 *      the first time the file is made),
 *   2. the images written over their slots,
 * then the caller syncs the data file and calls NTM_JOURNAL_CLEAR. A cut
 * before 1 ends leaves an incomplete journal and untouched slots: the
 * mount discards it (old). A cut after 1 leaves a complete journal: the
 * mount writes it over the slots again (new).
 *
 * Once the data file is synced the journal is left on the device as it
 * is: its images are in their slots, and a replay writes the same bytes
 * again. So a modify costs the journal's sync and the data file's, and
 * the next commit's journal is written over it (the same length for the
 * same number of slots: nothing of the file's size changes). It is cut
 * to nothing (and synced) only when a replay would undo an answered
 * write: a write in place over one of its slots, or a cut of the data
 * file below one, both cut it at the commit's sync; and when the table's
 * files are closed cleanly, copied by a backup, dropped or converted
 * (NTM_JOURNAL_RETIRE). Slots appended since the last sync, deleted slots
 * (the header alone), writes outside a modify and relaxed bases are
 * written in place as before.
 *
 * The journal file, "<table>.jnl" beside the data file, all big-endian:
 *   OFFSET  SIZE        DESCRIPTION
 *   0       4           'KJNL'
 *   4       4           record size of the table
 *   8       4           count of entries
 *   12      4           CRC-32 of bytes 0-11 and of every entry
 *   16      4+size each entry: slot number, the slot's bytes as stored
 * Empty (length 0) after a clean close and when a cut is due (above). The file is the only addition to a
 * table folder; the data file, index files and free list are unchanged.
 *
 * Invariants:
 *  (1) a staged slot is below the slot count of the data file; a cut of
 *      the file drops the staged slots past it.
 *  (2) a slot is either staged or written in place since the last commit,
 *      never both: a write in place drops the slot's staged image.
 *  (3) the journal on the device is empty, names images of the commit
 *      under way, or names images its slots on the device hold, none of
 *      them written in place since: a commit that writes a named slot in
 *      place cuts and syncs it before it answers.
 *
 * Threading: main thread only.
 */
#pragma once
#include <cstdint>

#include "db/record.h"

// Writes of the table are staged while on (a modify job's record, the
// commit's flush of delayed cache records); others go in place.
void NTM_JOURNAL_OVERWRITING(NTM_TABLE *t, int32_t on);
// 1 when the image (the slot's bytes as they go to the file) was staged
// and nothing is to be written now; 0 when the caller writes it in place.
int32_t NTM_JOURNAL_STAGE(NTM_TABLE *t, uint32_t slot, const uint8_t *image);
// A write of slot in place: its staged image, if any, is dropped.
void NTM_JOURNAL_UNSTAGE(NTM_TABLE *t, uint32_t slot);
// The staged image of the slot (its bytes as stored), or 0.
const uint8_t *NTM_JOURNAL_STAGED(const NTM_TABLE *t, uint32_t slot);
// The data file cut to count slots.
void NTM_JOURNAL_CUT(NTM_TABLE *t, uint32_t count);
// The slot count on the device is to be counted again (the base turned
// durable, the table mounted).
void NTM_JOURNAL_RECOUNT(NTM_TABLE *t);

// Steps 1 and 2 above; 1 when done or nothing was staged.
int32_t NTM_JOURNAL_APPLY(NTM_TABLE *t);
// After the data file's sync: the data file's slots as they are now count
// as on the device; the journal is cut and synced when a write in place
// touched one of its slots since it was written.
int32_t NTM_JOURNAL_CLEAR(NTM_TABLE *t);
// The journal on the device cut to nothing and synced, if it names any
// slot: before the table's files are closed cleanly, copied or replaced.
// 1 when the journal is empty on the device.
int32_t NTM_JOURNAL_RETIRE(NTM_TABLE *t);
// At mount: a complete journal written over its slots and the data file
// synced, an incomplete one discarded; then the journal is cut. 1 when
// the table's files are as the journal says (or there was none).
int32_t NTM_JOURNAL_REPLAY(NTM_TABLE *t);
// The staged images freed (the table goes; nothing is written).
void NTM_JOURNAL_FORGET(NTM_TABLE *t);
