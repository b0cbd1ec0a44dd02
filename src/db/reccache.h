/*
 * reccache.h -- a table's record cache: whole records in slots, found by
 * record number through a private index, written back late or at once.
 *
 * Slot count = cache size / record size + 1 (size 0: no cache). The private
 * index 'Cche' ("_Cache_", type 2 at offset 0, 4096-byte blocks, no files)
 * maps record number -> slot number; a free slot is keyed 0xFFFFFFFF, so
 * free slots sort after every used one.
 *
 * Invariants:
 *  (1) every slot has exactly one entry in the index, keyed by its record
 *      number (0xFFFFFFFF when free); a free slot is clean.
 *  (2) a slot is dirty only while the write-back delay is not 0; at delay 0
 *      every save reaches the data file before the call returns.
 *  (3) when a dirty slot must make room, every dirty slot is written first,
 *      in record-number order (the data file is walked forwards).
 *  (4) the victim is a clean slot when there is one; among equals the
 *      oldest tick; a later slot wins a tie.
 *  (5) every slot lies in one of two lists, the clean and the dirty ones
 *      (free slots among the clean), each in the order of the slots' ticks,
 *      oldest first: a victim is found at the head of one, among the slots
 *      of its oldest tick, not by a walk of every slot.
 *
 * Threading: main thread only.
 */
#pragma once
#include <cstdint>

#include "db/record.h"

struct NTM_CACHE_SLOT {
    uint8_t *record;         // one record of the table's record size
    uint32_t recordNumber;   // NTM_NONE: free
    uint32_t tick;           // of the last use
    uint8_t dirty;
    uint32_t older, newer;   // its neighbours in its list (NTM_NONE: none)
};

constexpr uint32_t NTM_CACHE_INDEX_ID    = CP_FOURCC("Cche");
constexpr uint32_t NTM_CACHE_BLOCK_BYTES = 4096;

int32_t _NTM_DISK_CACHE_CREATE(NTM_TABLE *t, uint32_t bytes);
void _NTM_DISK_CACHE_DISPOSE(NTM_TABLE *t);
int32_t _NTM_DISK_CACHE_SAVE(NTM_TABLE *t);
// The slot's record (counted as a hit, its tick refreshed), or 0 (a miss).
uint8_t *_NTM_DISK_CACHE_GET_RECORD(NTM_TABLE *t, uint32_t recordNumber);
int32_t _NTM_DISK_CACHE_ADD_RECORD(NTM_TABLE *t, const uint8_t *record, uint32_t recordNumber, int32_t dirty);
void _NTM_DISK_CACHE_DEL_RECORD(NTM_TABLE *t, uint32_t recordNumber);
// 1 with the slot and its buffer when the record is cached; counts nothing.
int32_t _NTM_DISK_CACHE_FIND(NTM_TABLE *t, uint32_t recordNumber, uint32_t *slot, uint8_t **buffer);
int32_t _NTM_DISK_CACHE_ADD_RECNUM(NTM_TABLE *t, uint32_t slot, uint32_t recordNumber);
int32_t _NTM_DISK_CACHE_MOD_RECNUM(NTM_TABLE *t, uint32_t slot, uint32_t oldNumber, uint32_t newNumber);
// Drops every slot at or above `count` (the data file was cut there).
void NTM_DISK_CACHE_CUT(NTM_TABLE *t, uint32_t count);
