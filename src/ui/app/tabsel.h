/*
 * tabsel.h -- the record list dialog: a modal list of a table's records
 * (dialog 3418, a record view) from which the user picks one; the filter
 * leaves records out. When the filter leaves nothing, the user is told so
 * instead of being shown an empty list.
 *
 * Sending to a drop target: the same list (dialog 3468) of the drop
 * targets the logged-on user may see, a send date, then the batch
 * manager's trigger.
 *
 * Modal; main thread only.
 */
#pragma once
#include <cstdint>

#include "app/bamtrig.h"
#include "ui/app/tabpop.h"
#include "dbui/recview.h"

struct CPWIND;
struct CPELEMENT;
struct CLS_CLIENT;
struct NTM_CURS;

constexpr int16_t KELD_UTIL_TABRECORD_DLOG = 3418;
constexpr int16_t KELD_UTIL_DROPTARGET_DLOG = 3468;
constexpr int16_t KELD_UTIL_SELECT_STR = 3493;
// Entries of string list 3493.
enum : int16_t {
    KELD_UTIL_SELECT_STR_TITLE = 1, KELD_UTIL_SELECT_STR_DATE = 2, KELD_UTIL_SELECT_STR_NO_TARGET = 3,
    KELD_UTIL_SELECT_STR_NOTHING = 4,
};
// Items of the list dialogs.
enum : uint16_t {
    KELD_UTIL_SEL_OK = 1, KELD_UTIL_SEL_CANCEL = 2, KELD_UTIL_SEL_TITLE = 3, KELD_UTIL_SEL_LIST = 4,
    KELD_UTIL_SEL_VBAR = 5, KELD_UTIL_SEL_HBAR = 6, KELD_UTIL_SEL_ASK_DATE = 7,
};
// Flags the dialog's cursor gets on top of the caller's: an empty query at
// mount, sort again after a query.
constexpr uint32_t KELD_UTIL_TABRECORD_CURS_FLAGS = 0x180;
// The drop targets' cursor: no echoes as well.
constexpr uint32_t KELD_UTIL_DROPTARGET_CURS_FLAGS = 0x182;
// A drop target (app/bamtrig.h) is hidden from users whose access to the
// destination has bit 2.
constexpr uint32_t KELD_UTIL_ACCESS_HIDDEN = 0x4;

// The state of a list dialog.
struct KELD_UTIL_TABRECORD {
    KELD_UTIL_FILTER_PROC filter;
    uint32_t filterRefcon;
    NTM_CURS *cursor;
    uint32_t selectedId;   // in: the initial record; out: the chosen one
    N_RV rv;
    uint8_t askDate;       // drop targets: ask for a send date (element 7)
};

// 1 with *recordId the chosen record; else 0 with *recordId 0.
int32_t KELD_UTIL_TABRECORD_SELECT(uint32_t baseId, uint32_t tableId, uint32_t cursorFlags, CLS_CLIENT *client,
                                   uint32_t *recordId, KELD_UTIL_FILTER_PROC filter, uint32_t filterRefcon);
// Cursor hook: drops the records the filter leaves out once the query is done.
int32_t _KELD_UTIL_TABRECORD_SELECT_CURS(NTM_CURS *cursor, int32_t code, void *param, uintptr_t user);
uint32_t _KELD_UTIL_TABRECORD_SELECT_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                          uintptr_t b, void *user);

// Lets the user choose a drop target and a date, then sends the things (ids
// of the kind) there through the batch manager: its result; 1 when there
// is no target to choose from or the list was cancelled, 0 when the date
// was cancelled.
int32_t KELD_UTIL_SEND_TO_DROPTARGET(const uint32_t *things, uint32_t count, uint32_t kind);
// Cursor hook: keeps the visible drop targets sorted by name once the
// query is done.
int32_t _KELD_UTIL_SELECT_DROPTARGET_CURS(NTM_CURS *cursor, int32_t code, void *param, uintptr_t user);
