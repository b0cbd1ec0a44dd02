/*
 * curscache.h -- cursors shared by base and table: every user of a table's
 * records (the record-picking text fields, the smart-bin property cells)
 * takes the one cursor of the cache for that base and table. An entry
 * stays with its cursor when its last user goes, for the next one; an
 * entry whose cursor died is dropped. Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

struct NTM_CURS;

struct KELD_UTIL_CURS_CACHE_ENTRY {
    uint32_t baseId, tableId;
    NTM_CURS *cursor;
    uint32_t cursorSeq;               // the cursor's sequence id: an entry whose cursor died is dropped
    uint32_t useCount;
    uint8_t ownerGone;                // the user that was to query the cursor left before it mounted
};
extern std::vector<KELD_UTIL_CURS_CACHE_ENTRY> gCURS_CACHE;
