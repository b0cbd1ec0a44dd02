/*
 * idxsearch.h -- positions in an index, the search for a key, walking, the
 * translations between record ids, record numbers and positions, and the
 * set searches that answer one query key with record numbers.
 *
 * A position is (block, entry) in the index's block array. Entries are
 * ordered by (key, record number): searching with tie-break 0 finds the
 * first entry of a key, with 0xFFFFFFFF the place after its last. After
 * the end is (last block, its count).
 *
 * Set results are pointer blocks of u32 record numbers (MEM_DISPOSE_PTR
 * them) with their count; 0 and count 0 when there is none.
 *
 * Threading: main thread only.
 */
#pragma once
#include <cstdint>

#include "db/compare.h"
#include "db/index.h"

int32_t NTM_IDX_WALK_START(NTM_INDEX *x, const uint8_t *key, uint32_t *block, uint32_t *entry, uint32_t *recordId,
                           uint32_t *recordNumber, int32_t useTieBreak);
int32_t NTM_IDX_WALK_FIRST(NTM_INDEX *x, uint32_t *block, uint32_t *entry, uint32_t *recordId,
                           uint32_t *recordNumber);
int32_t NTM_IDX_WALK_FORWARD(NTM_INDEX *x, uint32_t *block, uint32_t *entry, uint32_t *recordId,
                             uint32_t *recordNumber);
int32_t NTM_IDX_WALK_BACKWARD(NTM_INDEX *x, uint32_t *block, uint32_t *entry, uint32_t *recordId,
                              uint32_t *recordNumber);
int32_t NTM_IDX_FIND_FIRST_BY_KEY(NTM_INDEX *x, const uint8_t *key, uint32_t *block, uint32_t *entry);
int32_t NTM_IDX_FIND_NEXT_BY_KEY(NTM_INDEX *x, const uint8_t *key, uint32_t *block, uint32_t *entry);
int32_t _NTM_IDX_FIND_WITH_RECORD_BY_FIELD(NTM_INDEX *x, const uint8_t *key, uint32_t recordNumber,
                                           uint32_t *block, uint32_t *entry);
int32_t _NTM_IDX_FIND_WITH_RECORD(NTM_INDEX *x, const uint8_t *record, uint32_t recordNumber, uint32_t *block,
                                  uint32_t *entry);
uint32_t _NTM_IDX_FIND_RECNUM_BY_INDEX(NTM_INDEX *x, uint32_t block, uint32_t entry);
uint32_t _NTM_IDX_FIND_RECID_BY_INDEX(NTM_INDEX *x, uint32_t block, uint32_t entry);
uint32_t _NTM_IDX_FIND_INDEX_BY_RECNUM(NTM_INDEX *x, uint32_t recordNumber, uint32_t *block);
uint32_t _NTM_IDX_FIND_RECNUM_BY_ID(NTM_INDEX *anyIndex, uint32_t recordId);
// 0 failure, 1 place found (key absent), 2 place found and the key exists.
int32_t _NTM_IDX_FIND_INSERT(NTM_INDEX *x, const uint8_t *record, uint32_t *block, uint32_t *entry,
                             uint32_t tieBreak);

uint32_t *NTM_IDX_FIND_RECORDS(NTM_INDEX *x, const uint8_t *key, uint16_t keyType, uint32_t *count);
uint32_t *NTM_IDX_FIND_RECORDS_BY_RANGE(NTM_INDEX *x, const uint8_t *low, const uint8_t *high, uint32_t *count);
// Every record number the index holds, ascending, each once.
uint32_t *NTM_IDX_GET_ALL_RECNUMS(NTM_INDEX *x, uint32_t *count);
// The same, lent instead of copied: the numbers stay as they are until
// *list is given back (NTM_IDX_RETURN_RECNUMS), however the index changes
// meanwhile. Null (and *list null) when there are none or the index keeps
// no list to lend: NTM_IDX_GET_ALL_RECNUMS then.
const uint32_t *NTM_IDX_LEND_ALL_RECNUMS(NTM_INDEX *x, uint32_t *count, NTM_IDX_NUMBERS **list);
void NTM_IDX_RETURN_RECNUMS(NTM_IDX_NUMBERS *list);
uint8_t *NTM_IDX_GET_ALL_DATA(NTM_INDEX *x, uint32_t *count);

// The table's header index ('NULL'): its first index; 0 when it has none.
NTM_INDEX *NTM_IDX_HEADER_INDEX(NTM_INDEX *x);
