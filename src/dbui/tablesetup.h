/*
 * tablesetup.h -- the table set-up dialog (9206): one table's preferences
 * (cache, memory and index block sizes in KB, index and file timing in
 * seconds, the flag preferences, the container folder) and its schema
 * (fields added, deleted, reordered, renamed, retyped, resized, their
 * flags).
 *
 * The dialog works on a copy of the table's live descriptor. OK stores
 * the preferences (saved and applied at once), then
 *  - when the layout changed (a field added, deleted, moved, retyped,
 *    resized or renamed) and the user agrees, converts the table to the
 *    copy; a declined conversion keeps the old layout and flags;
 *  - when only field flags changed, gives them to the live fields, saves
 *    the descriptor and, when an indexed, unique or index-in-memory bit
 *    changed, re-indexes the table so its indexes match what was saved.
 * Cancel stores nothing.
 *
 * Modal; one at a time (its state lives in this module). Main thread.
 */
#pragma once
#include <cstdint>

#include "controls/popup.h"
#include "controls/rowview.h"
#include "core/fsspec.h"
#include "db/record.h"

constexpr int16_t NTM_PREF_EDIT_DLOG = 9206;
constexpr int16_t NTM_PREF_EDIT_TYPE_MENU = 9205;   // item n: field type n

// Elements of dialog 9206.
enum : uint16_t {
    NTM_PE_OK = 1, NTM_PE_CANCEL = 2, NTM_PE_LIST = 3, NTM_PE_LIST_BAR = 4, NTM_PE_PREFS_FRAME = 5,
    NTM_PE_DELETE = 6, NTM_PE_NEW = 7, NTM_PE_CACHE_KB = 8, NTM_PE_UNIQUE = 9, NTM_PE_INDEXED = 10,
    NTM_PE_UNLOAD = 11, NTM_PE_IN_MEMORY = 12, NTM_PE_WRITE_DELAY = 13, NTM_PE_HIDDEN = 14,
    NTM_PE_LIST_ALL = 15, NTM_PE_MEMORY_KB = 16, NTM_PE_FIELD_FRAME = 17, NTM_PE_DEFAULT_SORT = 18,
    NTM_PE_TYPE = 19, NTM_PE_NAME = 20, NTM_PE_SIZE = 21, NTM_PE_FLAG_80 = 24, NTM_PE_FLAG_100 = 25,
    NTM_PE_ENCIPHER = 26, NTM_PE_FOLDER = 27, NTM_PE_BLOCK_KB = 28, NTM_PE_NO_FREE_LIST = 29,
    NTM_PE_KEEP_OPEN = 30, NTM_PE_LENGTH_FIRST = 34, NTM_PE_WRITE_BACK = 35, NTM_PE_CASE = 36,
};

// Texts in string list 9200.
enum : int16_t {
    NTM_PE_STR_CONVERT = 25, NTM_PE_STR_FLAGS_SAVED = 26, NTM_PE_STR_NEW_FIELD = 27,
    NTM_PE_STR_FIELD_FRAME = 35, NTM_PE_STR_PREFS_FRAME = 36, NTM_PE_STR_NAME = 38, NTM_PE_STR_SIZE = 39,
};

// Field flags the dialog's boxes edit; those that decide the indexes.
constexpr uint32_t NTM_PE_FIELD_FLAGS = NTM_FIELD_F_HIDDEN | NTM_FIELD_F_UNIQUE | NTM_FIELD_F_INDEXED |
                                        NTM_FIELD_F_INDEX_RESIDENT | NTM_FIELD_F_DEFAULT_SORT |
                                        NTM_FIELD_F_LENGTH_FIRST | NTM_FIELD_F_CASE;
constexpr uint32_t NTM_PE_INDEX_FLAGS = NTM_FIELD_F_UNIQUE | NTM_FIELD_F_INDEXED | NTM_FIELD_F_INDEX_RESIDENT;
// Ranges of the number fields.
constexpr double NTM_PE_MAX_BYTES_KB = 4294967295.0;
constexpr double NTM_PE_MAX_SECONDS = 3600.0;
constexpr uint8_t NTM_PE_FOLDER_CHARS = 33, NTM_PE_NAME_CHARS = 31;

// The dialog's state while it is open.
struct NTM_PREF_EDIT {
    NTM_TABLE *table;
    NTM_DESC work;             // copy of the live descriptor, its own fields
    N_RV list;
    N_PU *typePopup;           // element 19
    uint8_t layoutChanged, flagsChanged;
    uint8_t showing;           // the fields are being filled by the dialog
    CP_FSSPEC folder;          // alternative container folder
    uint8_t useFolder;
};

// Runs the dialog on the table; 1 when it ended with OK.
int32_t _NTM_BASE_PREF_EDIT(NTM_TABLE *table);
uint32_t _NTM_BASE_PREF_EDITHOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                 void *user);
void _NTM_BASE_PREF_EDITHOOKRV(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell,
                               uint32_t colour);
// The open dialog's state, or null (for tests).
NTM_PREF_EDIT *_NTM_BASE_PREF_EDIT_STATE(void);
// The id a new field gets: the smallest number from the field count on
// that no field has as its id.
uint32_t _NTM_BASE_PREF_NEW_FIELD_ID(const NTM_DESC *d);
