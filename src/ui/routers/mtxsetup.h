/*
 * mtxsetup.h -- the router setup dialog (7031): one MTX_PREFS edited on a
 * copy. The make pop-up (menu 7030) maps its items one to one to router
 * types and sets which controls the make uses; the level table is a row
 * view of eight columns whose cells are edited in place (a click on a
 * cell of the selected row). Reached through gMTX_HANDLERS.editPrefs.
 */
#pragma once
#include <cstdint>
#include <string>

#include "routers/mtx.h"

struct CPWIND;
struct CPELEMENT;
struct N_RV;

constexpr int16_t MTX_SETUP_DLOG = 7031;
constexpr int16_t MTX_SETUP_MAKE_MENU = 7030;

enum : int16_t {
    MTX_SETUP_E_OK = 1,
    MTX_SETUP_E_CANCEL = 2,
    MTX_SETUP_E_MAKE = 3,
    MTX_SETUP_E_CONNECTION = 4,
    MTX_SETUP_E_LEVELS = 5,
    MTX_SETUP_E_OPTION2 = 6,
    MTX_SETUP_E_REPLIES_ONLY = 7,
    MTX_SETUP_E_TABLE = 8,
    MTX_SETUP_E_TITLE = 9,
    MTX_SETUP_E_TABLE_BAR = 10,
    MTX_SETUP_E_POLL = 11,
    MTX_SETUP_E_PAUSE = 12,
    MTX_SETUP_E_SELECT_DEVICE = 13,
    MTX_SETUP_E_DEV_ID = 14,
};

// The level table's columns.
enum : uint16_t {
    MTX_SETUP_C_LEVEL, MTX_SETUP_C_NAME, MTX_SETUP_C_SOURCES, MTX_SETUP_C_DESTINATIONS, MTX_SETUP_C_FLAGS,
    MTX_SETUP_C_HW_ADDRESS, MTX_SETUP_C_IN_OFFSET, MTX_SETUP_C_OUT_OFFSET, MTX_SETUP_COLUMNS,
};

// The dialog block, the dialog hook's user data: the edited copy first,
// then the level table and the cell being edited.
struct MTX_SETUP_BLOCK {
    MTX_PREFS prefs;
    N_RV *rows;
    uint32_t editRow, editColumn;
    uint8_t editText[256];
    int32_t editNumber;
    uint8_t opened;   // the fields show the copy: their changes count
};

// The make pop-up: the item of a type (1 for one not listed) and the type
// of an item (1 for one not listed).
uint16_t MTX_SETUP_ITEM_OF_TYPE(uint32_t type);
uint32_t MTX_SETUP_TYPE_OF_ITEM(uint16_t item);
// The next hardware address of the cell's stepping: 0, 1, 2, 4 ... 128, 0.
uint8_t MTX_SETUP_NEXT_HW_ADDRESS(uint8_t address);
// The text of a level table cell (row r shows level r + 1).
std::string MTX_SETUP_CELL(const MTX_LEVEL &level, uint16_t row, uint16_t column);

// 1 confirmed (prefs overwritten), 0 cancelled (prefs untouched).
int32_t _MTX_EDIT_PREFS_DIALOG(MTX_PREFS *prefs);
uint32_t _MTX_EDIT_PREFS_DLG(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
