/*
 * queryedit.h -- the query editor: the modal dialog 9202 in which a user
 * states what a cursor's query finds. One row per condition (a field, an
 * operator, one or two values), how the rows combine (all or any), a
 * result limit, and two options: search only within the records listed,
 * delete the records found.
 *
 * A row takes four element ids n .. n + 3 from 13 on: the operator pop-up
 * (menu 9201, whose item number is the key type), the field pop-up (menu
 * 9202 with every field name appended, item i + 1 field i), the first and
 * the second value. Rows lie 45 pixels apart from y = 35; the fixed
 * elements below them move with the last row.
 *
 * The editor works on a copy of the query: the values the type editors
 * change while it is open reach the caller's block only on OK, so Cancel
 * leaves it byte for byte as it was.
 *
 * Modal; main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

struct CPWIND;
struct CPELEMENT;
struct N_PU;
struct N_TN;
struct NTM_CURS;
struct NTM_QUERY;

constexpr int16_t NTM_UI_QUERY_DLOG = 9202;
constexpr int16_t NTM_UI_QUERY_FIELD_MENU = 9202;
constexpr int16_t NTM_UI_QUERY_KEY_MENU = 9201;
// Texts of the editor in string list 9205 (NTM_QUERY_STR_LIST).
enum : int16_t {
    NTM_UI_QUERY_STR_VALUE = 6,     // the first row's first value at the start
    NTM_UI_QUERY_STR_DATE = 7,      // prompt of the date dialogs
    NTM_UI_QUERY_STR_HOST = 8,      // title of the host selection
    NTM_UI_QUERY_STR_DELETE = 9,    // asks before deleting
    NTM_UI_QUERY_STR_TABLE = 10,    // before the table's name
    NTM_UI_QUERY_STR_MATCH = 11,
    NTM_UI_QUERY_STR_LIMIT = 12,
    NTM_UI_QUERY_STR_TITLE = 15,    // before the table's name: the title of a set-up query
};
// Fixed elements of the dialog.
enum : uint16_t {
    NTM_UI_QE_OK = 1, NTM_UI_QE_CANCEL = 2, NTM_UI_QE_TABLE = 3, NTM_UI_QE_ADD = 4, NTM_UI_QE_REMOVE = 5,
    NTM_UI_QE_MATCH = 7, NTM_UI_QE_ALL = 8, NTM_UI_QE_ANY = 9, NTM_UI_QE_REFINE = 10, NTM_UI_QE_DELETE = 11,
    NTM_UI_QE_LIMIT = 12, NTM_UI_QE_FIRST_ROW = 13,
};
// A cursor with this flag edits a set-up query: titled, without options.
constexpr uint32_t NTM_UI_QE_CURS_TITLED = 0x4000;

// One condition row.
struct NTM_UI_QUERY_ROW {
    uint16_t first;       // its first element id (the operator pop-up)
    int16_t y;
    uint16_t field;       // item of the field pop-up: field index + 1; 0 none yet
    uint8_t editable;     // the values are typed in (else their own editors)
    N_PU *keyPopup;
    N_PU *fieldPopup;
    N_TN *value[2];
};

struct NTM_UI_QUERY_STATE {
    NTM_CURS *cursor;
    NTM_QUERY *query;     // the working copy
    uint16_t fieldCount;
    std::vector<NTM_UI_QUERY_ROW> rows;   // the newest last
    uint16_t nextId;
    int16_t nextY;
    uint16_t result;
    CPWIND *window;
};

// With the option key held, clears the query without a dialog; else runs
// the editor, 0 when it was cancelled. Then NTM_QUERY_CHECK's answer.
int32_t NTM_UI_QUERY_EDIT(NTM_CURS *cursor, NTM_QUERY *query);

uint32_t _NTM_UI_QUERY_EDIT_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                 uintptr_t b, void *user);
int32_t _NTM_UI_QUERY_EDIT_CREATE_ITEM(CPWIND *window, NTM_UI_QUERY_STATE *s);
int32_t _NTM_UI_QUERY_EDIT_APPEND_ITEM(CPWIND *window, NTM_UI_QUERY_STATE *s);
int32_t _NTM_UI_QUERY_EDIT_REMOVE_ITEM(CPWIND *window, NTM_UI_QUERY_STATE *s);
uint16_t _NTM_UI_QUERY_EDIT_FIRSTFIELD(const NTM_UI_QUERY_STATE *s);
void _NTM_UI_QUERY_EDIT_SETUP_POPUP(NTM_UI_QUERY_STATE *s, NTM_UI_QUERY_ROW *row);
void _NTM_UI_QUERY_EDIT_SETUP_FIELDS(NTM_UI_QUERY_STATE *s, uint16_t fieldIndex, NTM_UI_QUERY_ROW *row);
void _NTM_UI_QUERY_EDIT_ENTER_FIELD(NTM_UI_QUERY_STATE *s, uint16_t index);
void _NTM_UI_QUERY_EDIT_EXTRACT_DATA(NTM_UI_QUERY_STATE *s);
