/*
 * swixel.h -- byte order of everything the engine stores or sends.
 *
 * In memory the engine's values are native; in files and messages they are
 * big-endian (db/record.h). Every record crosses one of these converters, in
 * place: direction NTM_SWIXEL_OUT before writing or sending, NTM_SWIXEL_IN
 * after reading or receiving. On a big-endian host they do nothing.
 *
 * Field data by type:
 *   1 2 3 5 7 17 18 21  the u32              8-12 16  nothing (bytes)
 *   4 6                 the u16              13       CLS_ADR_SWIXEL
 *   19                  the day (u32 at 4)   20       u16 at 4, u32 at 12
 *   22                  u32 at 0, 4, 12, 20  23       u32 at 0 4 24 36 44 48 52 56, u64 at 16
 *   24                  CPS_SWIXEL           25       three u32
 *   26                  all 8 bytes
 *   14, 15, 0 and above 26: the byte-order hook (code 1) with the direction.
 * A field flagged NTM_FIELD_F_RELATION_ID also has the id slot before it
 * swapped. A field smaller than its type's size is left alone.
 *
 * The fixed records: the 44-byte file header, the table descriptor (its
 * field-array word is written 0 and cleared when read), field descriptors,
 * record-id lists, and the remote cursor (100 bytes), transaction
 * (48 bytes) and container (116 bytes) message headers. Query blocks: db/query.h.
 */
#pragma once
#include <cstdint>

#include "db/hooks.h"
#include "db/record.h"

// Common header of the descriptor, preferences, data, index and container files.
struct NTM_FILE_HEADER {
    uint16_t version;     // NTM_FILE_VERSION
    uint16_t byteOrder;   // data file: non-zero, records are little-endian
    uint32_t flags;       // index header file: NTM_FILE_F_COMPLETE
    uint8_t reserved[36];
};
static_assert(sizeof(NTM_FILE_HEADER) == 44);

constexpr uint16_t NTM_FILE_VERSION = 5;
constexpr uint32_t NTM_FILE_F_COMPLETE = 0x80000000;

// 'ntm1', 'ntm2', 'ntm3', 'ntm=', 'ntmF', 'ntmG': open and close a cursor.
struct NTM_CLS_CURS {
    uint32_t flags;            // the cursor's flags
    uint32_t baseId;
    uint32_t tableId;
    uint32_t cursorId;         // the cursor's sequence id on the station
    NTM_TABLE_DESC desc;       // reply: the descriptor; request: version at 28
};
static_assert(sizeof(NTM_CLS_CURS) == 100 && offsetof(NTM_CLS_CURS, desc) == 16);
constexpr uint32_t NTM_CLS_CURS_VERSION_AT = 28;   // overlays the descriptor's field count

// 'ntm7' to 'ntm<': a transaction, its completion, parts and echoes.
struct NTM_CLS_TRANS {
    uint32_t flags;            // the cursor's flags
    uint32_t baseId;
    uint32_t tableId;
    uint32_t cursorId;         // echoes: 1 raw layout, 0 view layout
    uint16_t reserved1;
    uint16_t kind;
    uint32_t length;           // payload bytes after the header
    uint32_t count;            // records or ids in the payload
    uint32_t result;
    uint8_t flag;
    uint8_t reserved2[3];
    uint32_t querySeq;
    uint8_t scratch[8];        // 0 on the wire
};
static_assert(sizeof(NTM_CLS_TRANS) == 48 && offsetof(NTM_CLS_TRANS, kind) == 18 &&
              offsetof(NTM_CLS_TRANS, flag) == 32 && offsetof(NTM_CLS_TRANS, querySeq) == 36);

// 'ntmA' and 'ntmC': read and write a container; 'ntmC' has the data after it.
struct NTM_CLS_CONT {
    uint32_t recordId;
    uint32_t fieldId;          // the container field
    uint32_t tableId;
    uint32_t baseId;
    uint32_t length;           // 'ntmA': bytes to read, 0 the stored length; 'ntmC': bytes that follow
    uint8_t value[96];         // 'ntmC': the new NTM_CONTAINER value; 'ntmA': zero
};
static_assert(sizeof(NTM_CLS_CONT) == 116 && offsetof(NTM_CLS_CONT, value) == 20);

// The types whose value is one 32-bit word: turned by a byte swap alone.
inline bool NTM_SWIXEL_WORD_TYPE(uint16_t type)
{
    switch (type) {
    case NTM_TYPE_RECID:
    case NTM_TYPE_ULONG:
    case NTM_TYPE_HEX:
    case NTM_TYPE_LONG:
    case NTM_TYPE_FLOAT:
    case NTM_TYPE_DATE:
    case NTM_TYPE_TIME:
    case NTM_TYPE_ACCESS: return true;
    default: return false;
    }
}

// One field's data; record and descriptor go to the hook. 1, or the
// hook's answer for the types the engine leaves to it.
int32_t _NTM_SWIXEL_FIELD_DATA(const NTM_FIELD *field, void *data, uint32_t tableId, const NTM_DESC *desc,
                               void *record, int32_t direction);
// Every field of count records laid end to end in d's layout.
void _NTM_SWIXEL_RECORDS(const NTM_DESC *d, void *records, uint32_t count, int32_t direction);
// 1 when converting the descriptor's records calls the byte-order hook (a
// field of type 14, 15, 0 or above 26 on a little-endian host).
int32_t _NTM_SWIXEL_BY_HOOK(const NTM_DESC *d);

void _NTM_SWIXEL_HEADER(NTM_FILE_HEADER *h);
void _NTM_SWIXEL_DESC(NTM_TABLE_DESC *d);
void _NTM_SWIXEL_FIELD(NTM_FIELD *fields, uint32_t count);
void _NTM_SWIXEL_RECIDS(uint32_t *ids, uint32_t count);
void _NTM_SWIXEL_CLS_CURS(NTM_CLS_CURS *m);
void _NTM_SWIXEL_CLS_TRANS(NTM_CLS_TRANS *m);
void _NTM_SWIXEL_CLS_CONT(NTM_CLS_CONT *m, int32_t direction);
// A 96-byte container value (field type 23), at any address.
void _NTM_SWIXEL_CONTAINER(void *k, int32_t direction);
