/*
 * basemon.h -- the base monitor: every open base's window (dialog 9200,
 * class 'base', the base as its user record), made hidden with the base
 * and living as long as it; closing it only hides it.
 *
 * It shows the base's job-queue peaks, open cursors, index memory, record
 * scans, the record-cache hit rate and file activity, and lists the
 * mounted tables with their record counts, indexes and caches. A double
 * click on the list opens record-list windows; from its context menu (9203)
 * the administrator sets tables up, packs, re-indexes, test-fills, repairs
 * containers and backs the base up.
 *
 * Its idle message drives the base's maintenance pass: the base idle sets
 * the statistics-changed byte every NTM_BASE_STATS_TICKS; the refresh then
 * runs the pass and shows the statistics. The changed byte (set by the job
 * layer and the pass) shows the peaks and collects the tables' marks.
 *
 * Table marks: each table collects between two statistics refreshes
 * whether a write was pending and whether a scan ran (pending marks); a
 * refresh shows them (its record count red while a write, bold while a
 * scan showed) and starts collecting afresh, so a short job still shows
 * once.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "controls/lcd.h"
#include "controls/rowview.h"
#include "db/record.h"

// String list 9200 (shared with the table texts of db/table.h).
enum : int16_t {
    NTM_BASE_MON_STRINGS = 9200,
    NTM_BASE_MON_STR_COLUMN = 8,         // 8 to 11: the column titles
    NTM_BASE_MON_STR_SLOTS = 12,         // after the cache's slot count
    NTM_BASE_MON_STR_NO_CACHE = 13,
    NTM_BASE_MON_STR_ASK_PACK = 14,
    NTM_BASE_MON_STR_ASK_CONTAINERS = 15,
    NTM_BASE_MON_STR_ASK_REINDEX = 16,
    NTM_BASE_MON_STR_ASK_FILL = 17,
};
constexpr int16_t NTM_BASE_MON_MENU = 9203;
// Records a test fill adds to each table.
constexpr uint32_t NTM_BASE_MON_FILL_COUNT = 2000;

// Elements of dialog 9200.
enum : uint16_t {
    NTM_BASE_MON_E_WRITE_PEAK = 1, NTM_BASE_MON_E_CURSORS = 2, NTM_BASE_MON_E_INDEX_LOADED = 3,
    NTM_BASE_MON_E_INDEX_BYTES = 4, NTM_BASE_MON_E_LIST = 5, NTM_BASE_MON_E_LIST_BAR = 6,
    NTM_BASE_MON_E_READ_PEAK = 7, NTM_BASE_MON_E_MAINT_PEAK = 8, NTM_BASE_MON_E_REINDEX_PEAK = 9,
    NTM_BASE_MON_E_INDEX_DIRTY = 10, NTM_BASE_MON_E_TRANS_PEAK = 11, NTM_BASE_MON_E_SCAN_PEAK = 12,
    NTM_BASE_MON_E_DELIVERED = 13, NTM_BASE_MON_E_TESTED = 14,
    NTM_BASE_MON_E_INDEX_LAMPS = 15,     // 15 to 32: counter k on 15 + 3k .. 17 + 3k
    NTM_BASE_MON_E_FITTED = 33, NTM_BASE_MON_E_HIT_RATE = 34,
    NTM_BASE_MON_E_FLUSH_WAITS = 35,     // red
    NTM_BASE_MON_E_INDEX_WAITS = 36,     // red
    NTM_BASE_MON_E_FILE_OPEN = 37,       // yellow
    NTM_BASE_MON_E_INDEX_OPEN = 38,      // yellow
    NTM_BASE_MON_E_FILES_QUIET = 39,     // green
    NTM_BASE_MON_E_INDEX_QUIET = 40,     // green
    NTM_BASE_MON_E_HIDDEN = 41,          // 41 to 43
    NTM_BASE_MON_E_FLUSH_LAMPS = 44,     // 44 to 46
};

// Context menu items.
enum : int16_t {
    NTM_BASE_MON_M_SETUP = 1, NTM_BASE_MON_M_PACK = 2, NTM_BASE_MON_M_REINDEX = 3, NTM_BASE_MON_M_FILL = 5,
    NTM_BASE_MON_M_STATUS = 6, NTM_BASE_MON_M_CONT_FIX = 7, NTM_BASE_MON_M_BACKUP_SETUP = 12,
    NTM_BASE_MON_M_BACKUP = 13,
};

// Size rule: below this height the list goes and the window is a strip.
constexpr uint16_t NTM_BASE_MON_MIN_LIST_HEIGHT = 214;
constexpr uint16_t NTM_BASE_MON_STRIP_HEIGHT = 125;
constexpr uint16_t NTM_BASE_MON_MIN_WIDTH = 404;

// The numeric read-outs, in element order.
constexpr uint16_t NTM_BASE_MON_READOUTS[] = {1, 2, 3, 4, 7, 8, 9, 10, 11, 12};
constexpr int NTM_BASE_MON_READOUT_COUNT = 10;

struct NTM_BASE_MON {
    N_RV list;                                  // its user word: the base
    N_LC *readouts[NTM_BASE_MON_READOUT_COUNT]; // by NTM_BASE_MON_READOUTS
};

uint32_t _NTM_BASE_MON_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                            void *user);
void _NTM_BASE_MON_RV(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t colour);
// Refreshes the window from the base's counters (see above).
void _NTM_BASE_DRAW_STATS(NTM_BASE *base);
// The maintenance pass.
void _NTM_BASE_UPDATE_STATS(NTM_BASE *base);
uint32_t _NTM_BASE_MON_CLEANUP(CPWIND *w, uint16_t *width, uint16_t *height);
// A record-list window on a new local cursor (raw with Command held) for
// each selected table; the window owns its cursor.
void _NTM_BASE_MON_OPEN_LISTS(NTM_BASE *base);
// One context menu item on the list's selected tables.
void _NTM_BASE_MON_MENU(NTM_BASE *base, int16_t item);

// A cell's text as drawn: row -1 the header. The table's row, or null.
void _NTM_BASE_MON_CELL_TEXT(NTM_BASE *base, int32_t row, uint16_t column, uint8_t *out);
NTM_TABLE *_NTM_BASE_MON_TABLE_AT(NTM_BASE *base, uint32_t row);
// Hit rate in percent: hits x 100 / (hits + misses), 0 without hits.
uint32_t _NTM_BASE_MON_HIT_RATE(uint32_t hits, uint32_t misses);
