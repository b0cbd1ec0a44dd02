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

#include "core/types.h"

struct N_RV;
struct CPMENU;
struct CPWIND;

// Edit types: the field kind and the form of the caller's value.
enum : uint32_t {
    N_RV_EDIT_TEXT = 1,      // length-prefixed string (255)
    N_RV_EDIT_POPUP = 2,     // the same, with a pop-up list
    N_RV_EDIT_INT = 3,       // int32_t
    N_RV_EDIT_FLOAT = 4,     // float
    N_RV_EDIT_SMPTE = 5,     // uint32_t time code
    N_RV_EDIT_HEX = 6,       // uint32_t
    N_RV_EDIT_SMPTE_HMS = 7, // uint32_t time code
    N_RV_EDIT_DATE = 8,      // uint32_t date in the platform's seconds
    N_RV_EDIT_PASSWORD = 9,  // length-prefixed string (255)
    N_RV_EDIT_DAY = 10,      // int32_t day number
    N_RV_EDIT_INT16 = 11,    // int16_t
};

// Opens an in-place edit of one cell with a typed text field over it; the
// value must stay valid until the edit ends. One edit at a time.
void N_RV_HANDLE_TEXT_INPUT_BEGIN(N_RV *rv, uint32_t row, uint32_t column, uint32_t type, double minimum,
                                  double maximum, void *value, uint16_t options);
// The same with a cell whose left and right are taken (its top and bottom
// become the row's) and the field's font (0 and null: the list font).
void N_RV_HANDLE_TEXT_INPUT_BEGIN_EXTENDED(N_RV *rv, uint32_t row, uint32_t column, uint32_t type, double minimum,
                                           double maximum, void *value, uint16_t options, CP_RECT *cell,
                                           uint16_t fontSize, const uint8_t *fontName);
// Closes the open edit (the value is written back unless the last key was
// Escape) and tells the owner (message 32); the row view's element index,
// or 0 when no edit was open.
uint16_t N_RV_HANDLE_TEXT_INPUT_END(void);
// Whether an edit is open in a row view of the window (any window: null).
int32_t _N_RV_IN_TEXT_ENTRY(CPWIND *window);
// A row view going away forgets its edit without writing anything back.
void _N_RV_FORGET_TEXT_INPUT(N_RV *rv);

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
