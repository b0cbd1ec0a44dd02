/*
 * recedit.h -- the record edit dialog (9203): one record of a cursor, or
 * a new one, as a list of field names and values.
 *
 * The user edits a clone of the caller's cursor (it hears no change
 * echoes); only OK writes: into the table through the clone, or, for a
 * detached cursor, into the caller's record list after its owner agreed
 * (notices 26 and 28). Numbers, texts and time codes are edited in place
 * in the list; addresses, files, dates, stamps, durations, schedules and
 * text containers open their own dialogs.
 *
 * Main thread, modal.
 */
#pragma once
#include <cstdint>

#include "controls/rowview.h"
#include "db/cursor.h"

struct CPWIND;
struct CPELEMENT;

constexpr int16_t NTM_UI_RECORD_EDIT_DLOG = 9203;
constexpr int16_t NTM_UI_LOCK_ICON = 9200;
// Elements of dialog 9203.
enum : uint16_t {
    NTM_UI_RE_OK = 1, NTM_UI_RE_CANCEL = 2, NTM_UI_RE_LIST = 3, NTM_UI_RE_BAR = 4, NTM_UI_RE_GROUP = 5,
};
// The dialog's own request: edit the current row in place.
constexpr int16_t NTM_UI_RE_MSG_EDIT = 1000;
// Largest text container edited here.
constexpr uint32_t NTM_UI_RE_TEXT_MAX = 32768;
// Characters of a text container's name taken from its text.
constexpr uint8_t NTM_UI_RE_NAME_CHARS = 30;

// Options of NTM_UI_RECORD_EDIT_EXTENDED.
enum : uint32_t { NTM_UI_RE_O_NEW = 0x1 };

struct NTM_UI_RECORD_EDIT_DATA {
    NTM_CURS *copy;         // the working copy; its selection is the record
    uint32_t index;         // in the copy's selection: 0
    N_RV rv;                // the field list
    uint8_t text[256];      // in-place buffer of text-like and integer fields
    uint8_t editing;        // an in-place edit is open
    uint32_t value32;       // in-place buffer of hex and time-code fields
    float valueFloat;
    uint8_t firstIdle;      // the first idle opens the first field
    uint8_t newRecord;
    uint16_t editField;     // field index of the open edit
};

int32_t NTM_UI_RECORD_EDIT(NTM_CURS *c, uint32_t index, int32_t newRecord, uint32_t userAccess);
// The stored record's id; 1 for an edit stored in a detached cursor or
// taken over by an application editor; 0 when cancelled or failed.
uint32_t NTM_UI_RECORD_EDIT_EXTENDED(NTM_CURS *c, uint32_t index, uint32_t userAccess, uint32_t options);

uint32_t _NTM_UI_RECORD_EDIT_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                  void *user);
void _NTM_UI_RECORD_EDIT_RV(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t colour);
// The row of the next (previous) field editable in place, wrapping; the
// row itself when there is none.
uint32_t _NTM_UI_RECORD_EDIT_GETNEXT(NTM_UI_RECORD_EDIT_DATA *d, uint32_t row);
uint32_t _NTM_UI_RECORD_EDIT_GETPREV(NTM_UI_RECORD_EDIT_DATA *d, uint32_t row);
uint32_t _NTM_UI_RECORD_EDIT_CLEANUP(CPWIND *w, uint16_t *width, uint16_t *height);
// Rows are the shown fields: field index <-> row; -1 when none.
int32_t _NTM_UI_RECORD_EDIT_FLD_TO_RV(const NTM_CURS *c, uint32_t field);
int32_t _NTM_UI_RECORD_EDIT_RV_TO_FLD(const NTM_CURS *c, uint32_t row);
// Editing class: in place (byDialog 0) or by dialog (1).
int32_t _NTM_UI_RECORD_EDIT_IS_EDITABLE(const NTM_CURS *c, uint32_t field, int32_t byDialog);
// The name a text container gets from its text.
void _NTM_UI_RECORD_EDIT_TEXT_NAME(const uint8_t *text, uint32_t length, uint8_t *name);
