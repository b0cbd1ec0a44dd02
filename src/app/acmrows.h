/*
 * acmrows.h -- records of the access manager's own tables, built and
 * written in this process: default rows, the key table's rows, the
 * passwords hashed out of user records.
 *
 * A row is a raw record of its table (header, then every field with its
 * fill-flag byte), native order, as the write jobs take it. Writes go to
 * the base's job queue: a synchronous write runs the job to its end and
 * may only be asked outside a running job of the same base (at start-up);
 * a queued write runs at the base's next idle, behind the job that asked.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

struct NTM_BASE;

struct KELDACM_ROW {
    std::vector<uint8_t> bytes;
};

// A blank row of a table with its record id (0: a fresh id at insert),
// header filled; empty when the base has no such table.
KELDACM_ROW KELDACM_ROW_NEW(NTM_BASE *base, uint32_t tableId, uint32_t recordId);
// A field's bytes (at most its size) and its filled bit; 0 when the row's
// table has no such field.
int32_t KELDACM_ROW_SET(NTM_BASE *base, uint32_t tableId, KELDACM_ROW *row, uint32_t fieldId, const void *data,
                        uint32_t size);
int32_t KELDACM_ROW_SET_PSTR(NTM_BASE *base, uint32_t tableId, KELDACM_ROW *row, uint32_t fieldId, const char *text);

enum : int32_t {
    KELDACM_ROWS_QUEUED = 0,
    KELDACM_ROWS_SYNC = 1,
};
// Rows inserted where their record ids (and unique values) are not taken
// yet: a row whose id exists changes nothing. 1 when the job ran (sync) or
// was queued.
int32_t KELDACM_ROWS_INSERT_NEW(NTM_BASE *base, uint32_t tableId, const std::vector<KELDACM_ROW> &rows, int32_t how);
// Rows written over the stored records of their ids.
int32_t KELDACM_ROWS_MODIFY(NTM_BASE *base, uint32_t tableId, const std::vector<KELDACM_ROW> &rows, int32_t how);
// Records deleted by id.
int32_t KELDACM_ROWS_DELETE(NTM_BASE *base, uint32_t tableId, const std::vector<uint32_t> &ids, int32_t how);

// Every stored record of a table, in record-id order, handed to the
// visitor (which may not write to the table); 1 when the table was read.
typedef void (*KELDACM_ROW_VISIT)(const uint8_t *record, uintptr_t user);
int32_t KELDACM_ROWS_EACH(NTM_BASE *base, uint32_t tableId, KELDACM_ROW_VISIT visit, uintptr_t user);
// The stored record of an id, copied into the row; 0 when there is none.
int32_t KELDACM_ROW_LOAD(NTM_BASE *base, uint32_t tableId, uint32_t recordId, KELDACM_ROW *row);
// A field of a stored or built record; null when the table has no such
// field or it is not filled.
const uint8_t *KELDACM_ROW_FIELD(NTM_BASE *base, uint32_t tableId, const uint8_t *record, uint32_t fieldId);
