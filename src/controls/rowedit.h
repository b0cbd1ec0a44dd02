/*
 * rowedit.h -- the row view's services beyond showing and selecting rows:
 * the type-ahead search, sizing the columns to their content, the column
 * pop-up, moving the owner's records and the built-in reorder drag (and,
 * in rowedit.cpp's editing division, the in-place edit of one cell).
 *
 * The row view never knows a cell's text: it searches and measures by
 * letting the owner's draw procedure draw into a locked context (the
 * drawing layer's string capture takes the first string drawn) or into a
 * scratch context (the pen shows how far the text went).
 *
 * Module-wide state, once for all row views (main thread): the type-ahead
 * buffer and its expiry, the scratch context (made on first use, never
 * freed).
 */
#pragma once
#include <cstdint>

struct N_RV;
struct CPMENU;

// The type-ahead buffer lives this long after the last key.
constexpr uint32_t N_RV_KEYFIND_TICKS = 90;

// Type-ahead search for one key: 1 when the key was used.
int32_t N_RV_AUTO_KEYFIND(N_RV *rv, uint32_t key);
// Shown columns sized to their content (the visible rows, or all rows).
void N_RV_AUTO_SIZE_COLUMNS(N_RV *rv, uint32_t visibleOnly);
// The owner's menu of columns (item k + 1 = column k) at the last click;
// the chosen column is shown or hidden.
void N_RV_HANDLE_COLUMN_POPUP(N_RV *rv, CPMENU *menu);
// Moves record from to index to (Option or Command held: exchanges them)
// and redraws the rows concerned; 0 when no temporary record.
int32_t N_RV_HANDLE_SWAP_ITEMS(N_RV *rv, void *records, uint32_t size, uint32_t from, uint32_t to);
// The built-in reorder drag of the one selected row ('swap', "Hoi").
void _N_RV_HANDLE_EXTENDED_DRAG(N_RV *rv);
