/*
 * tablereg.h -- a base's table register, the look at a table's files
 * before it mounts, and the tables a base refused.
 *
 * The register ("Tables" in the base's "Database-Setup" folder) lists
 * every table the base mounted: its id, its name and the slots its data
 * file held when the base was last mounted, backed up or closed. It tells
 * a table removed whole (folder and all) from one that never was.
 *
 * Before a table mounts its files are looked at against what says it
 * holds records (its register entry, its header index's entry count, its
 * free list). A folder, descriptor or data file that is missing, a data
 * file that cannot be read, whose header is not ours, that ends inside a
 * record or that holds no slot while records are named, is refused: the
 * table is neither mounted nor made afresh, the base goes on without it,
 * an error names the base, the table and what is missing, and the remote
 * database server answers work on it with NTM_ERR_TABLE_REFUSED. Only a
 * loss accepted for that table (keld --accept-table-loss BASE:TABLE) lets
 * it start afresh; its folder is kept beside, renamed.
 *
 * One cut is not refused: after a session that did not close the base,
 * a last slot cut short beyond the slots registered is an append that was
 * never answered (answered writes were synced whole); it is left out.
 *
 * Register file, big-endian: the 44-byte file header (version 5), then
 * tag 'tabl' (size 72, count n) and n entries:
 *   OFFSET SIZE DESCRIPTION
 *   0      4    table id
 *   4      4    slots of its data file
 *   8      64   table name, length-prefixed
 * It is written whole into "Tables.new", synced and renamed over "Tables".
 *
 * Threading: main thread only.
 */
#pragma once
#include <cstdint>

#include "db/record.h"

// The code of an error about a refused table, and of the server's answers
// to work on one.
constexpr int32_t NTM_ERR_TABLE_REFUSED = -5106;
constexpr uint32_t NTM_TABLE_REG_TAG = CP_FOURCC("tabl");
constexpr uint32_t NTM_TABLE_REG_ENTRY_SIZE = 72;

// Read at NTM_BASE_NEW (a missing file is an empty register), written at
// mount, backup and close (after every table unmounted, each noted as it
// went); disposed with the base.
void NTM_TABLE_REG_LOAD(NTM_BASE *base);
int32_t NTM_TABLE_REG_SAVE(NTM_BASE *base);
void NTM_TABLE_REG_DISPOSE(NTM_BASE *base);
// The register in memory takes the table's slots now (at unmount, before
// its files close), or the slots given (0 for a table dropped).
void NTM_TABLE_REG_NOTE(NTM_TABLE *t);
void NTM_TABLE_REG_NOTE_SLOTS(NTM_BASE *base, uint32_t tableId, const uint8_t *name, uint32_t slots);
// The slots registered for the table; 0 when none or not registered.
uint32_t NTM_TABLE_REG_SLOTS(const NTM_BASE *base, uint32_t tableId);
// 1 when the register names the table (with any slots).
int32_t NTM_TABLE_REG_KNOWN(const NTM_BASE *base, uint32_t tableId);

// The look before a table mounts. t is the table record with its folder
// (null: the folder is missing) and, with descLoaded, its descriptor.
// 1: mount it. 0: do not; either it was refused (said, and remembered),
// or its loss was accepted (said; its folder moved aside) and the caller
// makes it afresh, or there is nothing to mount and nothing was lost.
int32_t NTM_TABLE_MOUNT_LOOK(NTM_BASE *base, const uint8_t *name, uint32_t tableId, NTM_TABLE *t,
                             int32_t descLoaded);

// What the base found missing of a refused table ("its data file is
// missing", ...); null when the table was not refused.
const char *NTM_TABLE_REFUSED(const NTM_BASE *base, uint32_t tableId);
// Work on a refused table was turned away: said once per table and
// requester kind (read 0, write 1), with NTM_ERR_TABLE_REFUSED.
void NTM_TABLE_REFUSED_SAY(const NTM_BASE *base, uint32_t tableId, int32_t write);

// The explicit acceptance of a table's loss, before the base mounts
// (keld --accept-table-loss); ids are four-character codes.
void NTM_TABLE_ACCEPT_LOSS(uint32_t baseId, uint32_t tableId);
int32_t NTM_TABLE_LOSS_ACCEPTED(uint32_t baseId, uint32_t tableId);
void NTM_TABLE_ACCEPT_LOSS_CLEAR(void);
