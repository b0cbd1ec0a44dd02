/*
 * journal.h -- overwrites of a durable table's slots, old or new after a
 * cut: the new images wait in memory until the commit, go to the table's
 * journal file as one batch, which is synced, and only then over their
 * slots.
 *
 * A slot written in place can reach the device in part (the kernel writes
 * pages back whenever it likes; a power cut stops it halfway). So a modify
 * job's write over a slot that was on the device at the last sync of the
 * data file is staged instead (NTM_JOURNAL_OVERWRITING on): reads of the
 * slot get the staged image, and the commit (NTM_JOURNAL_APPLY, from
 * NTM_DURABLE_SYNC_TABLE) does
 *   1. the batch appended after the live ones and the journal synced (its
 *      folder entry too, the first time the file is made),
 *   2. the images written over their slots, the data file NOT synced.
 * A commit beside a pass's reads (NTM_JOURNAL_BEGIN) writes the batch and
 * leaves its sync going; the images stay where reads find them, and step
 * 2 waits for the sync's end (NTM_JOURNAL_SETTLE, or the commit's
 * NTM_JOURNAL_CLEAR). A write in place of one of their slots meanwhile
 * drops its image, as it drops a staged one.
 * A cut before 1 ends leaves an incomplete batch and untouched slots: the
 * mount stops before it (old). A cut after 1 leaves it whole: the mount
 * writes every live batch over its slots again, in order (new). So a
 * modify costs one sync, the journal's; the page cache serves reads of
 * the slots until they reach the device.
 *
 * The data file is synced and the journal started again (a checkpoint)
 * when:
 *  - the live batches pass kCheckpointBytes (the header of the first is
 *    wiped and synced; the next batch goes at 0 in the next epoch);
 *  - a write in place touches a slot a live batch names, or the data file
 *    is cut below one: a replay would put an older image back, so the
 *    commit checkpoints before it answers;
 *  - the table's files are closed cleanly, copied by a backup, dropped or
 *    converted (NTM_JOURNAL_RETIRE; the journal is cut to nothing).
 * Any sync of the data file for writes in place (appends, deleted slots'
 * headers, writes outside a modify) takes the journal's images along; the
 * batches stay, and a replay writes the same bytes again.
 *
 * The journal file, "<table>.jnl" beside the data file, all big-endian,
 * batches one after another from 0:
 *   OFFSET  SIZE        DESCRIPTION
 *   0       4           'KJNB'
 *   4       4           record size of the table
 *   8       4           epoch: the same in every live batch
 *   12      4           sequence: 0 for the batch at 0, then one more each
 *   16      4           count of entries
 *   20      4           CRC-32 of bytes 0-19 and of every entry
 *   24      4+size each entry: slot number, the slot's bytes as stored
 * The live batches end at the first that is not whole or does not carry
 * the epoch and sequence due there: the file's space is used again after
 * a checkpoint, and what lies past the live end is from an earlier epoch.
 * A journal of the earlier form ('KJNL', record size, count, CRC, then
 * the entries; one commit, the whole file) is still replayed at mount.
 * Empty (length 0) after a clean close. The file is the only addition to
 * a table folder; the data file, index files and free list are unchanged.
 *
 * Invariants:
 *  (1) a staged slot is below the slot count of the data file; a cut of
 *      the file drops the staged slots past it.
 *  (2) a slot is either staged or written in place since the last commit,
 *      never both: a write in place drops the slot's staged image.
 *  (3) the live batches replayed in order over the data file on the
 *      device give every slot they name the image of the last answered
 *      write: a commit that writes a named slot in place, or cuts the
 *      file below one, checkpoints before it answers.
 *  (4) a checkpoint's data sync comes before the journal is wiped: the
 *      images leave the journal only once their slots hold them.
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
// Slots appended while on (an insert job's record, answered only after its
// pass's commit) are held as below; others are written at once.
void NTM_JOURNAL_APPENDING(NTM_TABLE *t, int32_t on);
// A slot an insert just appended to the file of a durable table (its bytes
// there still zeros), while appending: its images are held (NTM_JOURNAL_HOLD)
// and read as staged ones until the commit writes them over it, adjacent
// slots in one write, before the data file's sync (NTM_JOURNAL_APPLY,
// _BEGIN), or until the count is asked again or the journal retires.
void NTM_JOURNAL_APPENDED(NTM_TABLE *t, uint32_t slot);
// 1 when the slot is such a one and the image (its bytes as they go to the
// file) is held in place of the write; 0 when the caller writes.
int32_t NTM_JOURNAL_HOLD(NTM_TABLE *t, uint32_t slot, const uint8_t *image);
// A write of slot in place: its staged or held image, if any, is dropped.
void NTM_JOURNAL_UNSTAGE(NTM_TABLE *t, uint32_t slot);
// The staged (or held) image of the slot (its bytes as stored), or 0.
const uint8_t *NTM_JOURNAL_STAGED(const NTM_TABLE *t, uint32_t slot);
// 1 when any slot is staged.
int32_t NTM_JOURNAL_STAGED_ANY(const NTM_TABLE *t);
// The staged images there are (a slot staged again while its last image
// syncs counts twice).
uint32_t NTM_JOURNAL_STAGED_COUNT(const NTM_TABLE *t);
// Each staged slot from first to last, in order, with its image (bytes as stored).
void NTM_JOURNAL_STAGED_EACH(const NTM_TABLE *t, uint32_t first, uint32_t last,
                             void (*each)(uint32_t slot, const uint8_t *image, void *refcon), void *refcon);
// The data file cut to count slots.
void NTM_JOURNAL_CUT(NTM_TABLE *t, uint32_t count);
// The slot count on the device is to be counted again (the base turned
// durable, the table mounted).
void NTM_JOURNAL_RECOUNT(NTM_TABLE *t);

// Steps 1 and 2 above (a batch still syncing settled first); 1 when done
// or nothing was staged.
int32_t NTM_JOURNAL_APPLY(NTM_TABLE *t);
// Step 1 with the sync left going (the file's first batch: NTM_JOURNAL_APPLY);
// 1 when begun or nothing was staged.
int32_t NTM_JOURNAL_BEGIN(NTM_TABLE *t);
// 1 while a batch NTM_JOURNAL_BEGIN wrote waits to be settled.
int32_t NTM_JOURNAL_SYNCING(const NTM_TABLE *t);
// 1 unless that batch's sync is still going.
int32_t NTM_JOURNAL_SYNCED(const NTM_TABLE *t);
// That batch's sync waited for, then step 2; when it failed, the journal
// ends where it did and its images are staged again for the next commit.
// 1 when done or there was none.
int32_t NTM_JOURNAL_SETTLE(NTM_TABLE *t);
// After the commit's syncs (dataSynced: the data file's among them, when
// it had `slots` slots): those count as on the device; then the batch
// begun beside them settled; a checkpoint when one is due (above).
int32_t NTM_JOURNAL_CLEAR(NTM_TABLE *t, int32_t dataSynced, uint32_t slots);
// The journal's images synced in their slots and the journal cut to
// nothing and synced, if it names any slot: before the table's files are
// closed cleanly, copied or replaced. 1 when the journal is empty on the
// device.
int32_t NTM_JOURNAL_RETIRE(NTM_TABLE *t);
// At mount: the live batches written over their slots in order and the
// data file synced (nothing when the first is not whole); then the
// journal is cut. 1 when
// the table's files are as the journal says (or there was none).
int32_t NTM_JOURNAL_REPLAY(NTM_TABLE *t);
// The staged images freed (the table goes; nothing is written).
void NTM_JOURNAL_FORGET(NTM_TABLE *t);
