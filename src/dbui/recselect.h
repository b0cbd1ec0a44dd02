/*
 * recselect.h -- the record-select dialog: a modal list of a table's
 * records (dialog 9204, a record view) from which the user picks one; the
 * value of a chosen field of that record is handed back.
 *
 * On entry the result buffer holds the current value: once the query
 * completes, the first record whose key field equals it becomes the
 * current row, two rows kept above it. The key 'NULL' compares (and the
 * result 'NULL' returns) the 4-byte record id.
 *
 * At the first idle the dialog runs the table's opening action: every
 * record for a table with flag 8, else the query editor; none for a cursor
 * with flag 0x40 (NTM_CURS_F_NO_AUTO_QUERY) or one the caller gave.
 *
 * Modal; main thread only.
 */
#pragma once
#include <cstdint>

#include "controls/rowview.h"

struct CPWIND;
struct CPELEMENT;
struct CLS_CLIENT;
struct NTM_CURS;

constexpr int16_t NTM_UI_SELECT_DLOG = 9204;
// Elements of dialog 9204.
enum : uint16_t {
    NTM_UI_SEL_OK = 1, NTM_UI_SEL_CANCEL = 2, NTM_UI_SEL_LIST = 3, NTM_UI_SEL_VBAR = 4, NTM_UI_SEL_FRAME = 5,
    NTM_UI_SEL_NEW = 6, NTM_UI_SEL_DELETE = 7, NTM_UI_SEL_EDIT = 8, NTM_UI_SEL_HBAR = 9, NTM_UI_SEL_QUERY = 10,
};
// The busy pointer while a query runs: 9200 .. 9205, a step every 15 ticks.
constexpr int16_t NTM_UI_BUSY_FIRST = 9200, NTM_UI_BUSY_LAST = 9205;
constexpr uint32_t NTM_UI_BUSY_TICKS = 15;
// The busy pointer to show now: once the tick count has passed *nextStep
// it advances (after the last, the first again) and the next step is set.
int16_t NTM_UI_BUSY_STEP(int16_t *busyCursor, uint32_t *nextStep);

// The dialog's record (zeroed at the start).
struct NTM_UI_SELECT_DATA {
    N_RV rv;
    NTM_CURS *cursor;
    uint8_t autoQuery;      // 1: the dialog made the cursor and runs its opening action
    uint8_t busy;           // a query is running
    int16_t busyCursor;
    uint32_t nextStep;      // tick count of the busy pointer's next step
    void *result;           // in: the current value; out: the chosen one
    uint8_t *fillFlagOut;   // receives the returned field's fill-flag byte; may be null
    uint32_t keyField;
    uint32_t resultField;   // 0: the key field
};

int32_t NTM_UI_RECORD_SELECT_BY_FIELD(void *result, uint32_t baseId, uint32_t tableId, uint32_t keyField,
                                      CLS_CLIENT *client, uint32_t access, uint32_t unused, uint8_t *fillFlagOut);
int32_t NTM_UI_RECORD_SELECT_FIELD_BY_FIELD(void *result, uint32_t resultField, uint32_t baseId, uint32_t tableId,
                                            uint32_t keyField, CLS_CLIENT *client, uint32_t access, uint32_t unused,
                                            uint8_t *fillFlagOut);
// On the caller's cursor (neither queried by the dialog nor disposed).
int32_t NTM_UI_RECORD_SELECT_FIELD_FROM_CURSOR(NTM_CURS *cursor, void *result, uint32_t resultField,
                                               uint32_t keyField, uint32_t access, uint8_t *fillFlagOut);
int32_t _NTM_UI_RECORD_SELECT_FIELD_BY_FIELD_EXT(void *result, uint32_t resultField, uint32_t baseId,
                                                 uint32_t tableId, uint32_t keyField, CLS_CLIENT *client,
                                                 uint32_t access, uint32_t unused, uint8_t *fillFlagOut,
                                                 NTM_CURS *cursor);
uint32_t _NTM_UI_RECORD_SELECT_BY_FIELD_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index,
                                             CPELEMENT *element, uintptr_t b, void *user);
// Cursor hook of the dialog (user: the dialog's record); always 0.
int32_t _NTM_UI_RECORD_SELECT_BY_FIELD_PATCH(NTM_CURS *cursor, int32_t code, void *param, uintptr_t user);
