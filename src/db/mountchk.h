/*
 * mountchk.h -- the mount check: a table's indexes and free list against
 * its data file, after a session that did not close the base or when the
 * counts at mount disagree.
 *
 * What it compares:
 *  - every index entry names a slot inside the data file ("rows lost" when
 *    the header index names slots past its end that the table register
 *    says the file held: the file was cut; other numbers past the end are
 *    only entries naming no record, as a scribbled index has; a table the
 *    register does not name yet counts every one as lost), a live
 *    slot, and the key that slot holds; no slot is named twice by an
 *    index; every live slot whose key is filled has its entry ("rows
 *    recovered" when the header index missed live slots);
 *  - every free-list entry names a deleted slot inside the file, once;
 *    entries that do not are dropped from the file at once, so that no
 *    live record is handed out again.
 * A table whose indexes disagree is logged (table, rows lost and
 * recovered, indexes rebuilt, free-list entries dropped) and the caller
 * rebuilds its indexes.
 *
 * Threading: main thread only.
 */
#pragma once
#include <cstdint>

#include "db/record.h"

struct NTM_MOUNT_REPORT {
    uint32_t slots;            // in the data file
    uint32_t live;             // live slots
    uint32_t rowsLost;         // slots the register held that the data file no longer does, named by the header index
    uint32_t rowsRecovered;    // live slots the header index did not name
    uint32_t indexesBad;       // indexes that disagree with the data
    uint32_t freeDropped;      // free-list entries dropped
    uint32_t entriesNamingNone;   // header-index entries that name no live slot (or one twice)
};

// The cheap look of a clean mount (index entries only, no records): every
// index names only slots inside the data file, each once. 1 when so.
int32_t NTM_MOUNT_POSITIONS_OK(NTM_TABLE *t);
// The whole comparison; 1 when every index agrees with the data (the free
// list is mended either way). Logs what it found when anything disagreed.
int32_t NTM_MOUNT_CHECK(NTM_TABLE *t, NTM_MOUNT_REPORT *report);
