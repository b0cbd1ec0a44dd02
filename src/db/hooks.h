/*
 * hooks.h -- the engine hook table gNTMHOOKS: procedures the application
 * registers so that the engine, which knows nothing of the meaning of its
 * data, calls them at fixed points (record writes, text forms, comparison,
 * byte order, editing, drawing, import, packing).
 *
 * An entry names its code and the base, table and field it serves (0: any).
 * Every call finds the first entry of its code by bisection; only when one
 * exists is the parameter block filled (zeroed first), and the entries of
 * the code are walked in registration order under the kind's rules:
 *
 *   calling   A every matching entry, results ignored
 *             B in order until one answers non-zero (it takes the event)
 *             C only the first matching entry
 *   matching  T  table 0 or equal, and base 0 or equal
 *             TF T on the cursor's table and base when there is a cursor;
 *                with a field, the entry's field 0 or equal
 *             F  the entry's field 0 or equal (no table or base test)
 *             code 11: T with a cursor, and the entry's field exactly the
 *                field's id (0 for a whole record)
 *
 * Invariants:
 *  (1) gNTMHOOKS[0..gNUM_NTMHOOKS) is sorted by code, ascending; entries of
 *      one code keep their registration order;
 *  (2) no two entries share code, base, table and field (the first stays).
 *
 * Threading: registration at start-up; calls on the main thread. A hook
 * must not register hooks while a call walks the table.
 */
#pragma once
#include <cstdint>

#include "core/fsspec.h"
#include "db/cursor.h"
#include "db/record.h"

enum : uint16_t {
    NTM_HOOK_SWIXEL = 1,
    NTM_HOOK_BLOB_COMPARE = 2,
    NTM_HOOK_CONTAINER_EDIT = 3,
    NTM_HOOK_FIELD_TO_STRING = 4,
    NTM_HOOK_STRING_TO_FIELD = 5,
    NTM_HOOK_STRING_TO_RECORD = 6,
    NTM_HOOK_CUSTOM_RV_DRAW = 7,
    NTM_HOOK_FIELD_EDIT = 8,             // also the query editor's
    NTM_HOOK_RECORD_EDIT = 9,
    NTM_HOOK_RECORD_SWAP = 10,
    NTM_HOOK_PREP_DATA = 11,
    NTM_HOOK_CURS_INS = 12,
    NTM_HOOK_CURS_DEL = 13,
    NTM_HOOK_CURS_MOD = 14,
    NTM_HOOK_EXCHANGE_TEST = 15,
    NTM_HOOK_EXCHANGE_IMPORT = 16,
    NTM_HOOK_CONTAINER_SET_DATA = 18,
    NTM_HOOK_PRINT_INTERCEPT = 19,
    NTM_HOOK_PRE_INSERT = 20,
    NTM_HOOK_PRE_MODIFY = 21,
    NTM_HOOK_PRE_DELETE = 22,
    NTM_HOOK_DELETE_INTERCEPT = 23,
    NTM_HOOK_MODIFY_INTERCEPT = 24,
    NTM_HOOK_INSERT_INTERCEPT = 25,
    NTM_HOOK_DELETE_RECORD_DONE = 26,
    NTM_HOOK_MODIFY_RECORD_DONE = 27,
    NTM_HOOK_INSERT_RECORD_DONE = 28,
    NTM_HOOK_TABLE_TRIGGER = 29,
    NTM_HOOK_TABLE_EVENT = 30,
    NTM_HOOK_LAST = 30,
};

// Events of code 30.
enum : uint32_t {
    NTM_TABLE_EVENT_PACK_CREATED = 15,
    NTM_TABLE_EVENT_PACK_ENDED = 16,
};

// Directions of the byte-order conversion (code 1 and db/swixel.h).
enum : int32_t {
    NTM_SWIXEL_OUT = 0,   // before writing or sending
    NTM_SWIXEL_IN = 1,    // after reading or receiving
};

// The parameter block, zero-filled before each call.
struct NTM_HOOK_PARAM {
    NTM_CURS *cursor;
    const NTM_FIELD *field;
    const void *element;         // code 2: the stored value
    const void *key;             // code 2: the value searched for
    uint16_t keyType;            // code 2
    int16_t result;              // code 2: -1, 0, 1; code 15: the import format
    void *data;                  // field data; code 18: the container data written
    void *record;                // or the first of several, or the id list (22)
    void *record2;               // codes 24, 27: the stored record before the change
    uint32_t index;
    uint32_t count;              // records or ids; code 18: the data size
    void *text;                  // codes 4, 5, 6: the text; code 19: the print value
    uint8_t listFlag;            // 1 the selection, 0 the record list
    uint8_t option;
    uint32_t extra;              // code 3: the caller's value
    uint32_t event;              // code 30: the table event; 7: the column; 1: the direction
    uint32_t tableId;
    uint32_t baseId;
    uint32_t fieldId;
    uint32_t recordId;
    const NTM_DESC *descriptor;  // code 8: the cursor's; code 1: the table's
    const CP_FSSPEC *item;       // codes 15, 16: the file to import
    void *view;                  // code 7: the cell (CP_RECT)
    void *place;                 // code 7: the drawing context (CPGDI)
};

typedef int32_t (*NTM_HOOK_PROC)(NTM_HOOK_PARAM *param, uintptr_t user);

struct NTM_HOOK {
    uint16_t code;
    uint32_t tableId;   // 0 any
    uint32_t baseId;    // 0 any
    uint32_t fieldId;   // 0 any (but see code 11)
    uintptr_t user;
    NTM_HOOK_PROC proc;
};

extern NTM_HOOK *gNTMHOOKS;
extern uint32_t gNUM_NTMHOOKS;

// 1, also when the code, base, table and field are already registered
// (nothing is added); 0 when memory fails or the code or procedure is bad.
int32_t NTM_HOOK_REGISTER(uint16_t code, uint32_t baseId, uint32_t tableId, uint32_t fieldId, NTM_HOOK_PROC proc,
                          uintptr_t user);
// 1 with the index of the first entry of the code, else 0 with the index
// where it would go.
int32_t _NTM_HOOK_BS(uint16_t code, int32_t *index);
// Engine shut-down: the table is freed.
void _NTM_HOOK_DISPOSE_ALL(void);

/* ---- the calls, one per kind ----------------------------------------------------- */

// 1: C/F (no field: the first entry); the hook's result, 0 without one.
int32_t _NTM_CALL_SWIXEL(const NTM_FIELD *field, void *data, uint32_t tableId, const NTM_DESC *desc, void *record,
                         int32_t direction);
// 2: C/F; the result the hook set, 0 without one.
int32_t _NTM_CALL_BLOB_COMPARE(uint32_t fieldId, const void *element, const void *key, uint16_t keyType);
// 3: B/TF; 1 when a hook took the edit.
int32_t _NTM_CALL_CONTAINER_EDIT(NTM_CURS *c, const NTM_FIELD *f, uint32_t value, uint32_t index, uint8_t listFlag,
                                 void *record);
// 4, 5: C/TF; 1 when an entry matched.
int32_t _NTM_CALL_FIELD_TO_STRING(NTM_CURS *c, const NTM_FIELD *f, const void *data, uint8_t *text);
int32_t _NTM_CALL_STRING_TO_FIELD(NTM_CURS *c, const NTM_FIELD *f, void *data, const uint8_t *text);
// 6: C/TF, the selection record at the index; 1 when an entry matched.
int32_t _NTM_CALL_STRING_TO_RECORD(NTM_CURS *c, uint32_t index, const NTM_FIELD *f, const uint8_t *text);
// 7: B/TF; 1 when a hook drew the cell.
int32_t _NTM_CALL_CUSTOM_RV_DRAW(NTM_CURS *c, uint32_t index, uint8_t listFlag, const NTM_FIELD *f, void *view,
                                 void *place, uint32_t column);
// 8: C/TF on the selection record at the index; 0 when no entry matched,
// else 1; a non-zero answer sets the field's filled bit (tables with fill flags).
int32_t _NTM_CALL_FIELD_EDIT(NTM_CURS *c, const NTM_FIELD *f, uint32_t index);
// 8 for the query editor: C/TF, no table or base in the block; 1 when matched.
int32_t _NTM_CALL_FIELD_EDIT_QUERY(NTM_CURS *c, const NTM_FIELD *f, void *value1, void *value2);
// 9: B/T; the taking hook's result (low 16 bits, signed), else 0.
int32_t _NTM_CALL_RECORD_EDIT(NTM_CURS *c, uint32_t index, uint8_t option);
// 10: A/T.
void _NTM_CALL_RECORD_SWAP(NTM_CURS *c, uint8_t listFlag);
// 11: A; a new selection record, whole (f null) or one field.
void _NTM_CALL_PREP_DATA(NTM_CURS *c, const NTM_FIELD *f, uint32_t index);
// 12, 13, 14: A/T.
void _NTM_CALL_CURS_INS(NTM_CURS *c);
void _NTM_CALL_CURS_DEL(NTM_CURS *c);
void _NTM_CALL_CURS_MOD(NTM_CURS *c);
// 15: B/T; the format a hook chose (0 not recognised).
int32_t _NTM_CALL_EXCHANGE_TEST(uint32_t baseId, uint32_t tableId, const CP_FSSPEC *file);
// 16: B/T; 1 when a hook imported the file.
int32_t _NTM_CALL_EXCHANGE_IMPORT(NTM_CURS *c, const CP_FSSPEC *file);
// 18: B/T; 1 when a hook took it.
int32_t _NTM_CALL_CONTAINER_SET_DATA(uint32_t baseId, uint32_t tableId, uint32_t fieldId, uint32_t word48,
                                     void *data, uint32_t size);
// 19: B/T; 1 when a hook printed. The cursor is required.
int32_t _NTM_CALL_PRINT_INTERCEPT(NTM_CURS *c, void *value);
// 20, 21: B/T; the taking hook's result.
int32_t _NTM_CALL_PRE_INSERT(uint32_t baseId, uint32_t tableId, void *records, uint32_t count);
int32_t _NTM_CALL_PRE_MODIFY(uint32_t baseId, uint32_t tableId, void *records, uint32_t count);
// 22: B/T.
void _NTM_CALL_PRE_DELETE(uint32_t baseId, uint32_t tableId, uint32_t *ids, uint32_t count, uint8_t cascade);
// 23, 24, 25: B/T; 1 when taken: the record is not deleted or written.
int32_t _NTM_CALL_DELETE_INTERCEPT(uint32_t baseId, uint32_t tableId, uint32_t recordId);
int32_t _NTM_CALL_MODIFY_INTERCEPT(uint32_t baseId, uint32_t tableId, void *newRecord, void *stored,
                                   uint32_t recordId);
int32_t _NTM_CALL_INSERT_INTERCEPT(uint32_t baseId, uint32_t tableId, void *record);
// 26, 27, 28, 29, 30: A/T.
void _NTM_CALL_DELETE_RECORD_DONE(uint32_t baseId, uint32_t tableId, void *record, uint32_t recordId);
void _NTM_CALL_MODIFY_RECORD_DONE(uint32_t baseId, uint32_t tableId, void *stored, void *newRecord,
                                  uint32_t recordId);
void _NTM_CALL_INSERT_RECORD_DONE(uint32_t baseId, uint32_t tableId, void *record, uint32_t recordId);
void _NTM_CALL_TABLE_TRIGGER(uint32_t baseId, uint32_t tableId);
void _NTM_CALL_TABLE_EVENT(uint32_t baseId, uint32_t tableId, uint32_t event);

// A detached cursor (flags 0x5) holding the block's records: with a count,
// the record array as its borrowed selection; else a copy of the record
// (and of the second record when there is one) as its record list. Null
// without records or a descriptor. The hook disposes it before returning.
NTM_CURS *NTM_HOOK_CURS_FROM_HOOK_PARAM(const NTM_HOOK_PARAM *param);
