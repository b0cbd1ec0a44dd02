/*
 * recview.h -- record views: a row view bound to a cursor, one row per
 * record of the cursor's record list and one column per field.
 *
 * A window that shows records fills its row view, initialises it with
 * NTM_UI_RV as the draw procedure, binds it (NTM_UI_RV_ATTACH), hands
 * every window message to NTM_UI_RV_HANDLE_EVENT first (stopping when it
 * answers non-zero) and unbinds it on closing (NTM_UI_RV_DETTACH). From
 * then on the view follows the cursor's notices by itself: changed rows
 * are redrawn, appended records counted, the query and delete buttons
 * follow the cursor's work.
 *
 * The link lives in the row view's user word; the view never owns the
 * cursor. A cursor disposed first unbinds the view (notice 15): its rows
 * then draw blank and every message is ignored.
 *
 * Columns: slot i shows field i of the cursor's field array (at most the
 * first N_RV_MAX_COLUMNS fields), hidden as the field is hidden in lists,
 * marked ascending where the field is a sort key.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "controls/rowview.h"
#include "db/cursor.h"

struct CPWIND;
struct CPELEMENT;
struct CPMENU;

// Strings of the record views and the record editor.
constexpr int16_t NTM_UI_STR_LIST = 9206;
enum : int16_t {
    NTM_UI_STR_DRAG_LABEL = 1,
    NTM_UI_STR_ASK_DELETE = 2,
    NTM_UI_STR_HOST_TITLE = 4,
    NTM_UI_STR_STAMP_TITLE = 5,
    NTM_UI_STR_SLOT_TITLE = 6,
    NTM_UI_STR_DATE_TITLE = 7,
    NTM_UI_STR_FILE_TITLE = 8,
    NTM_UI_STR_NEW_RECORD = 9,
    NTM_UI_STR_EDIT_RECORD = 10,
    NTM_UI_STR_RECORD_SUFFIX = 11,
    NTM_UI_STR_NO_PRINT = 12,
    NTM_UI_STR_OPEN_FILE = 13,
    NTM_UI_STR_NOT_OPENED = 14,
    NTM_UI_STR_TEXT_TOO_LONG = 15,
};
// Alerts when the owner of a detached cursor refuses a change.
constexpr int16_t NTM_UI_ALERT_LIST = 9207;
enum : int16_t {
    NTM_UI_ALERT_DELETE_REFUSED = 4,
    NTM_UI_ALERT_STORE_REFUSED = 5,
    NTM_UI_ALERT_ADD_REFUSED_1 = 6,   // also: no memory for the new record
    NTM_UI_ALERT_ADD_REFUSED_2 = 7,
    NTM_UI_ALERT_ADD_REFUSED_3 = 8,
};

// The window class of the record dialogs ('NTMU'): a double click in
// their list chooses (hits element 1).
constexpr uint32_t NTM_UI_CLASS = CP_FOURCC("NTMU");
// The column menu's resource.
constexpr int16_t NTM_UI_RV_COLUMN_MENU = 10000;
// The menu command that runs the query (Find).
constexpr int16_t NTM_UI_RV_MSG_FIND = 60;
// Pen position of a cell's text: right of the left edge, above the bottom.
constexpr int16_t NTM_UI_RV_TEXT_INSET = 3;

// The view's link to its cursor, in the row view's user word.
struct NTM_UI_RV_LINK {
    NTM_CURS *cursor;
};

// 1 when bound; 0 when a pointer is missing or memory fails.
int32_t NTM_UI_RV_ATTACH(N_RV *rv, NTM_CURS *cursor, uint32_t unused);
// Unhooks the view from its cursor and frees the link.
void NTM_UI_RV_DETTACH(N_RV *rv);
// Frees the link only (the cursor is gone).
void _NTM_UI_RV_DETTACH(N_RV *rv);
// The bound cursor, or null.
NTM_CURS *NTM_UI_RV_CURSOR(const N_RV *rv);

// The row-view options of the buttons the cursor's rights allow: new
// (create), delete, query (browse) and edit (modify).
uint32_t NTM_UI_RV_BUTTON_OPTIONS(const NTM_CURS *c);

// The draw procedure: header cells and data cells.
void NTM_UI_RV(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t colour);
// Header click: 1 when the records were re-sorted.
int32_t NTM_UI_RV_SORT(N_RV *rv, uint32_t column, int32_t descending);
// The column menu: a new menu of every field of the cursor (the caller
// kills it), or null.
CPMENU *_NTM_UI_RV_COLMENU_BUILD(N_RV *rv);
void _NTM_UI_RV_COLMENU(N_RV *rv);
// The cursor hook of a bound view (user: the row view); 0.
int32_t _NTM_UI_PATCH_RV(NTM_CURS *cursor, int32_t code, void *param, uintptr_t user);
// Non-zero when the window message was handled.
uint32_t NTM_UI_RV_HANDLE_EVENT(N_RV *rv, CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                uintptr_t b);
