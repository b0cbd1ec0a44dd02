/*
 * recwind.h -- the record-list window: a record view on one cursor filling
 * a document window (resource 9201, class 'NTMU'), a one-line strip above
 * it naming the current query, and the view's new, delete, query and edit
 * buttons as the user's rights allow.
 *
 * The window follows its cursor: while a query runs the mouse pointer
 * turns and the title names the query; when the cursor is disposed
 * elsewhere the window closes without disposing it again. A window opened
 * with the dispose flag owns its cursor and disposes it when it closes.
 *
 * Elements (indices the window assigns): 1 the list, 2 its vertical bar,
 * 3 new, 4 delete, 5 horizontal bar, 6 query, 7 edit, 8 a group frame.
 *
 * Lifecycle: opened (the first idle still to run the table's opening
 * action) -> busy while a query runs (notices 7 to 9) -> closed by the
 * close box (or only hidden), by File > Close, or by the cursor's
 * disposal (notice 15). Closing unbinds the view before the elements go;
 * the record is freed last (message 19).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "controls/rowview.h"
#include "db/cursor.h"

struct CPWIND;
struct CPELEMENT;

constexpr int16_t NTM_UI_WIND_DLOG = 9201;
// Elements of the window.
enum : uint16_t {
    NTM_UI_WIND_LIST = 1, NTM_UI_WIND_VBAR = 2, NTM_UI_WIND_NEW = 3, NTM_UI_WIND_DELETE = 4, NTM_UI_WIND_HBAR = 5,
    NTM_UI_WIND_QUERY = 6, NTM_UI_WIND_EDIT = 7, NTM_UI_WIND_FRAME = 8,
};
// Prefixes of the query strip in NTM_UI_STR_LIST (db/recview.h).
enum : int16_t { NTM_UI_STR_DETACHED_QUERY = 21, NTM_UI_STR_TABLE_QUERY = 22 };
// The view style used when the caller gives none: close box, zoom box, grow box.
constexpr uint32_t NTM_UI_WIND_DEFAULT_STYLE = 7;
// The window never gets smaller than this, either way.
constexpr uint16_t NTM_UI_WIND_MIN_SIZE = 120;
// Titles, saved and shown, are cut to this many characters.
constexpr uint8_t NTM_UI_WIND_TITLE_MAX = 63;

// The window's user record (zeroed when allocated).
struct NTM_UI_WIND_DATA {
    CPWIND *window;         // set once the window is made
    NTM_CURS *cursor;       // null once the cursor is gone or unbound
    N_RV rv;                // the list, bound to the cursor
    uint8_t disposeCursor;  // 1: closing disposes the cursor
    uint8_t hideOnClose;    // 1: the close box only hides the window
    uint8_t cursorGone;     // the cursor told its disposal
    uint8_t busy;           // a query runs
    int16_t busyCursor;     // pointer shown while busy, NTM_UI_BUSY_FIRST .. LAST
    uint32_t nextStep;      // tick count of the pointer's next step
    uint8_t savedTitle[64]; // length-prefixed: the title before the first query
    uint8_t titleSaved;     // savedTitle holds it (an empty title is a title too)
    uint8_t autoQuery;      // the first idle still runs the table's opening action
};

// A new shown window on the cursor, titled `title` (length-prefixed; null
// or empty: the table's name); style 0 for the default. The cursor gets the
// user's access mask. Null (nothing left behind, the cursor without a hook
// of the window) when there is no cursor or the window cannot be made.
CPWIND *NTM_UI_WIND_ATTACH(NTM_CURS *cursor, const uint8_t *title, uint32_t access, uint32_t style,
                           int32_t disposeCursor);
// Unbinds the window from its cursor and disposes the cursor when the
// window owns it. Other windows are left alone.
void NTM_UI_WIND_DETTACH(CPWIND *window);
// The window's cursor (its row view and table id when asked), or null when
// the window is not a record-list window.
NTM_CURS *NTM_UI_WIND_GET_INFO(CPWIND *window, N_RV **rv, uint32_t *tableId);
// 1 when the window is a record-list window whose user may run the File
// command `msg` (CP_WM_EXPORT: browse right, CP_WM_IMPORT: create right).
int32_t NTM_UI_WIND_ACCEPTS(CPWIND *window, int16_t msg);
// Closes every record-list window whose cursor uses the client.
void NTM_UI_WIND_KILL_ALL_FOR_CLIENT(const CLS_CLIENT *client);

uint32_t _NTM_UI_WIND_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element, uintptr_t b,
                           void *user);
// The cursor hook (user: the window's record); always 0.
int32_t _NTM_UI_WIND_PATCH(NTM_CURS *cursor, int32_t code, void *param, uintptr_t user);
// The size procedure; always 1.
uint32_t _NTM_UI_WIND_CLEANUP(CPWIND *window, uint16_t *width, uint16_t *height);
