/*
 * recdrag.h -- records dragged out of a record view or copied to the
 * clipboard, and records dropped or pasted into a cursor's table.
 *
 * One set of five flavours serves both ways, in this order:
 *
 *   ENTRY TYPE             DATA
 *   0     the table's id   the label text, zero-terminated (size without it)
 *   1     'DATA'           the selected records, whole, in row order
 *   2     'FIEL'           the source cursor's fields, NTM_FIELD each
 *   3     'NTMU'           NTM_UI_DROP_CURSOR: where the records come from
 *   4     'TEXT'           the label of entry 0 (a drag set shares the block)
 *
 * The drag machinery frees none of them (ownership 0): a set is freed by
 * NTM_UI_RV_DRAG_DISPOSE. The flavours never leave this process; their
 * records are native, in the source cursor's layout.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "db/cursor.h"
#include "gui/drag.h"

struct N_RV;

constexpr uint32_t NTM_UI_FLAVOR_DATA = CP_FOURCC("DATA");
constexpr uint32_t NTM_UI_FLAVOR_FIELDS = CP_FOURCC("FIEL");
constexpr uint32_t NTM_UI_FLAVOR_CURSOR = CP_FOURCC("NTMU");
constexpr uint32_t NTM_UI_FLAVOR_TEXT = CP_FOURCC("TEXT");
constexpr int16_t NTM_UI_DRAG_ENTRIES = 5;

// The 'NTMU' flavour, in this process only (native byte order).
struct NTM_UI_DROP_CURSOR {
    uint32_t baseId;
    uint32_t tableId;
    uint32_t recordSize;
    uint32_t layoutFlag;    // NTM_CURS_F_RAW of the source cursor
    NTM_TABLE_DESC desc;    // the source cursor's descriptor image
};

struct NTM_UI_DRAG_DATA {
    CPDD_FLAVOR entries[NTM_UI_DRAG_ENTRIES];
    uint8_t sharedLabel;    // entries 0 and 4 point at one block
};

// The selected rows of a bound view; bounds of the visible selected rows
// into *rect. Null when unbound, nothing selected or memory fails.
NTM_UI_DRAG_DATA *NTM_UI_RV_DRAG_CREATE(N_RV *rv, CP_RECT *rect, int16_t *count);
// The drag procedure of record views.
void NTM_UI_RV_DRAG(N_RV *rv);
void NTM_UI_RV_DRAG_DISPOSE(NTM_UI_DRAG_DATA *set);
// A set read from the clipboard; null without 'NTMU' there.
NTM_UI_DRAG_DATA *NTM_UI_RV_DRAG_CREATE_FROM_CLIPBOARD(int16_t *count);

// A copy of the dropped records (the caller frees it), or null.
void *NTM_UI_DATA_FROM_DROP(CPDD_FLAVOR *entries, int32_t count, uint32_t *baseId, uint32_t *tableId,
                            uint32_t *recordCount, uint32_t *layoutFlag);
// A detached cursor holding the dropped records, with the dropped fields
// (the caller disposes it), or null.
NTM_CURS *NTM_UI_CURSOR_FROM_DROP(CPDD_FLAVOR *entries, int32_t count);
// The dropped records inserted into a table of the receiving base: copies
// with new ids from the same table (same base, table and record size),
// else the fields of equal id and type. 1 when an insert was made.
int32_t NTM_UI_INSERT_DROP(CPDD_FLAVOR *entries, int32_t count, uint32_t baseId, uint32_t tableId,
                           CLS_CLIENT *client);
