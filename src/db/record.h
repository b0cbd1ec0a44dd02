/*
 * record.h -- the database engine's record model: field types, field and
 * table descriptors, the record layout, bases and tables in memory, the
 * lookups and the engine's log line.
 *
 * A base is a folder of tables; a table holds fixed-size records of typed
 * fields. Every record is the fields packed in descriptor order, each
 * followed by one fill-flag byte (bit 0: the field holds a value), without
 * alignment: field n+1 starts at offset(n) + size(n) + 1 and the record size
 * is the sum of (size + 1). Field 0 is always the 24-byte record header
 * 'NULL' (NTM_RECORD_HEADER).
 *
 * Byte order, decided once for the whole engine:
 *  (1) in memory every value is native (little-endian on this host):
 *      records, descriptors, query blocks, id lists;
 *  (2) in files and messages everything is big-endian;
 *  (3) everything crosses db/swixel.h on its way in and out, in place.
 *
 * NTM_FIELD (72 bytes) and NTM_TABLE_DESC (84 bytes) are the fixed images
 * that files and messages carry:
 *
 *   NTM_FIELD                          NTM_TABLE_DESC
 *   OFFSET SIZE DESCRIPTION            OFFSET SIZE DESCRIPTION
 *   0      2    type                   0      4    table id
 *   2      2    reserved, 0            4      4    table flags (NTM_TABLE_F_*)
 *   4      4    offset in the record   8      4    record size, fill flags included
 *   8      4    size in bytes          12     2    field count, header included
 *   12     4    flags (NTM_FIELD_F_*)  14     2    reserved, 0
 *   16     4    field id               16     4    field array: written 0,
 *   20     4    related table                      ignored when read
 *   24     4    related index 'NULL'   20     64   name, length-prefixed, <= 63
 *   28     4    related key field
 *   32     4    related base
 *   36     36   name, length-prefixed, <= 35
 *
 * In memory a descriptor is NTM_DESC: the 84-byte image and, beside it, its
 * own field array (a pointer block of field-count NTM_FIELDs). The image's
 * field-array word is never a pointer.
 *
 * Raw and view layouts: a table with relation fields (table flag
 * 0x80000000) keeps a view descriptor in which each relation field takes
 * the type and size of the related key field, carries flag 0x800000 and has
 * a 4-byte slot holding the related record's id just before its data; view
 * offsets are counted again from 0 (_NTM_BASE_DESC_RELAYOUT).
 *
 * Threading: everything here runs on the main thread.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/cpt.h"
#include "core/fsspec.h"
#include "core/memory.h"
#include "core/tools.h"
#include "core/types.h"
#include "platform/ticks.h"

/* ---- field types ----------------------------------------------------------- */

constexpr uint8_t NTM_PASSWORD_MAX = 15;   // characters a password field holds

enum : uint16_t {
    NTM_TYPE_RECID = 1,       // u32 id of a record of another table
    NTM_TYPE_ULONG = 2,
    NTM_TYPE_HEX = 3,         // u32 shown in hexadecimal
    NTM_TYPE_USHORT = 4,
    NTM_TYPE_LONG = 5,
    NTM_TYPE_SHORT = 6,
    NTM_TYPE_FLOAT = 7,
    NTM_TYPE_STR15 = 8,
    NTM_TYPE_STR31 = 9,
    NTM_TYPE_STR63 = 10,
    NTM_TYPE_STR255 = 11,
    NTM_TYPE_PASSWORD = 12,   // up to NTM_PASSWORD_MAX characters, shown masked
    NTM_TYPE_ADDRESS = 13,    // CLS_ADR, 456 bytes
    NTM_TYPE_FSPEC = 14,      // CP_FSSPEC, 522 bytes
    NTM_TYPE_BLOB = 15,       // opaque; the creator gives the size
    NTM_TYPE_BOOL = 16,
    NTM_TYPE_DATE = 17,       // u32 day number; 0 no date
    NTM_TYPE_TIME = 18,       // u32 packed hours, minutes, seconds, frames
    NTM_TYPE_CPT = 19,
    NTM_TYPE_CPD = 20,
    NTM_TYPE_ACCESS = 21,     // u32 access rights (NTM_ACCESS_*)
    NTM_TYPE_RECORD = 22,     // the record header; only 'NULL'
    NTM_TYPE_CONTAINER = 23,  // NTM_CONTAINER, 96 bytes
    NTM_TYPE_CPS = 24,
    NTM_TYPE_SYNCHRO = 25,    // three u32: record id, destination id, third word
    NTM_TYPE_DOUBLE = 26,
    NTM_TYPE_LAST = 26,       // the engine handles no type above
};

// Access-right bits of type-21 fields and of a cursor's user access.
enum : uint32_t {
    NTM_ACCESS_FULL = 0x1,
    NTM_ACCESS_BROWSE = 0x2,
    NTM_ACCESS_MODIFY = 0x4,
    NTM_ACCESS_CREATE = 0x8,
    NTM_ACCESS_DELETE = 0x10,
    NTM_ACCESS_UPLOAD = 0x20,
    NTM_ACCESS_DOWNLOAD = 0x40,
    NTM_ACCESS_CHANGE_TEMPLATES = 0x80,
    NTM_ACCESS_CREATE_USERS = 0x100,
};

/* ---- identifiers ----------------------------------------------------------- */

constexpr uint32_t NTM_NONE = 0xFFFFFFFFu;                 // no record id, no record number
constexpr uint32_t NTM_HEADER_ID = CP_FOURCC("NULL");      // the header field's id
constexpr uint16_t NTM_MAX_TABLE_NAME = 63;                // also the base name
constexpr uint16_t NTM_MAX_FIELD_NAME = 35;

/* ---- field descriptor -------------------------------------------------------- */

enum : uint32_t {
    NTM_FIELD_F_HIDDEN = 0x1,
    NTM_FIELD_F_LOCKED = 0x2,
    NTM_FIELD_F_INDEXED = 0x4,
    NTM_FIELD_F_UNIQUE = 0x8,
    NTM_FIELD_F_EDIT_HOOK = 0x10,        // edited through the field-edit hook
    NTM_FIELD_F_TEXT_HOOK = 0x20,        // text form from the to-text hook
    NTM_FIELD_F_DEFAULT_SORT = 0x40,
    NTM_FIELD_F_NO_RELATION_CHECK = 0x80,
    NTM_FIELD_F_QUERY_EDIT_HOOK = 0x100,
    NTM_FIELD_F_SYSTEM = 0x200,
    NTM_FIELD_F_DIALLER = 0x400,
    NTM_FIELD_F_LENGTH_FIRST = 0x800,    // sorting: a shorter text first
    NTM_FIELD_F_CASE = 0x1000,           // case-sensitive comparisons
    NTM_FIELD_F_RELATION_ID = 0x800000,  // view field with the related id before its data
    NTM_FIELD_F_CONTAINER = 0x20000000,
    NTM_FIELD_F_EXPORT = 0x40000000,
    NTM_FIELD_F_INDEX_RESIDENT = 0x80000000,
};

constexpr uint32_t NTM_HEADER_FLAGS =
    NTM_FIELD_F_HIDDEN | NTM_FIELD_F_INDEXED | NTM_FIELD_F_UNIQUE | NTM_FIELD_F_SYSTEM;   // 0x20D
constexpr uint32_t NTM_RELATION_ID_SIZE = 4;   // the id slot before a relation view field
// A record travels whole in one message to a station, whose reassembly stops at 64 MB.
constexpr uint32_t NTM_RECORD_SIZE_MAX = 64u << 20;

struct NTM_FIELD {
    uint16_t type;
    uint16_t reserved;
    uint32_t offset;       // of the field's data in a record
    uint32_t size;
    uint32_t flags;        // NTM_FIELD_F_*
    uint32_t fieldId;
    uint32_t relTable;     // relation field: the related table; else 0
    uint32_t relIndex;     // relation field: 'NULL'
    uint32_t relKey;       // relation field: the related key field shown by the view
    uint32_t relBase;      // relation field: the related table's base
    uint8_t name[36];      // length-prefixed, at most 35 characters
};
static_assert(sizeof(NTM_FIELD) == 72 && offsetof(NTM_FIELD, fieldId) == 16 &&
              offsetof(NTM_FIELD, relBase) == 32 && offsetof(NTM_FIELD, name) == 36);

/* ---- record header (field 0) -------------------------------------------------- */

enum : uint32_t {
    NTM_REC_F_DELETED = 0x80000000,
    NTM_REC_F_ENCIPHERED = 0x40000000,   // body enciphered on disk
    NTM_REC_F_COLLIDED = 0x20000000,     // insert left out: a unique index collided
    NTM_REC_F_PERSISTENT = 0x1C00,       // bits 10-12: the owning application's
    NTM_REC_F_STORED = NTM_REC_F_DELETED | NTM_REC_F_ENCIPHERED | NTM_REC_F_PERSISTENT,
};

struct NTM_RECORD_HEADER {
    uint32_t recordId;
    uint32_t flags;    // NTM_REC_F_*; other bits are working bits, never stored
    CPT changed;       // last change (also stamped on deletion)
    CPT created;
};
static_assert(sizeof(NTM_RECORD_HEADER) == 24 && offsetof(NTM_RECORD_HEADER, changed) == 8 &&
              offsetof(NTM_RECORD_HEADER, created) == 16);

constexpr uint32_t NTM_HEADER_SIZE = sizeof(NTM_RECORD_HEADER);
constexpr uint8_t NTM_FILL_FILLED = 0x1;   // bit 0 of the fill-flag byte

/* ---- container reference (type 23) --------------------------------------------- */

enum : uint32_t { NTM_CONT_F_ENCIPHERED = 0x20000000 };

struct NTM_CONTAINER {
    uint32_t flags;         // NTM_CONT_F_*
    uint32_t length;        // data bytes in use
    uint8_t reserved1[8];
    uint64_t position;      // of the block header in the container file; 0 none
    uint32_t blockSize;     // bytes reserved after the header
    uint32_t reserved2;
    CPT changed;
    CPT created;
    uint32_t recordId;      // owning record; 0 in a free block
    uint32_t reserved3;
    uint32_t dataType;      // four-character code of the storer
    uint8_t name[36];       // length-prefixed, at most 35 characters
};
static_assert(sizeof(NTM_CONTAINER) == 96 && offsetof(NTM_CONTAINER, position) == 16 &&
              offsetof(NTM_CONTAINER, recordId) == 48 && offsetof(NTM_CONTAINER, dataType) == 56 &&
              offsetof(NTM_CONTAINER, name) == 60);

/* ---- table descriptor ---------------------------------------------------------- */

enum : uint32_t {
    NTM_TABLE_F_NO_MODIFY = 0x1,         // cursors may not modify records
    NTM_TABLE_F_NO_DELETE = 0x2,         // ... delete them
    NTM_TABLE_F_NO_CREATE = 0x4,         // ... create them
    NTM_TABLE_F_LIST_ALL = 0x8,
    NTM_TABLE_F_NO_RELATION_CHECK = 0x10,
    NTM_TABLE_F_EDIT_HOOK = 0x20,
    NTM_TABLE_F_PREF_80 = 0x80,          // from its preference byte: cursors change nothing
    NTM_TABLE_F_SEARCH_ON_OPEN = 0x100,
    NTM_TABLE_F_ENCIPHERED = 0x200,
    NTM_TABLE_F_RAW_CURSOR = 0x20000000,
    NTM_TABLE_F_NO_RECORDS = 0x40000000,
    NTM_TABLE_F_RELATIONS = 0x80000000,
    NTM_TABLE_F_SETTABLE = 0x3FFFFD7F,   // what NTM_BASE_TABLE_SET_FLAGS may change
};

struct NTM_TABLE_DESC {
    uint32_t tableId;
    uint32_t flags;         // NTM_TABLE_F_*
    uint32_t recordSize;
    uint16_t fieldCount;
    uint16_t reserved;
    uint32_t fieldsSlot;    // always 0: see NTM_DESC
    uint8_t name[64];       // length-prefixed, at most 63 characters
};
static_assert(sizeof(NTM_TABLE_DESC) == 84 && offsetof(NTM_TABLE_DESC, fieldCount) == 12 &&
              offsetof(NTM_TABLE_DESC, fieldsSlot) == 16 && offsetof(NTM_TABLE_DESC, name) == 20);

// A descriptor in memory: the image and its own field array.
struct NTM_DESC {
    NTM_TABLE_DESC d;
    NTM_FIELD *fields;      // pointer block of d.fieldCount fields, or null
};

/* ---- unaligned native access to record bytes ------------------------------------- */

template <class T> inline T NTM_GET(const void *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T> inline void NTM_PUT(void *p, T v) { std::memcpy(p, &v, sizeof v); }

/* ---- the platform calls of the engine ---------------------------------------------- */

// Overlapping ranges allowed.
inline void BlockMoveData(const void *src, void *dst, size_t count) { std::memmove(dst, src, count); }
// Sixtieths of a second since start.
inline uint32_t TickCount(void) { return PLAT_TICKS(); }
inline void SysBeep(int16_t duration) { SYS_BEEP(duration); }

/* ---- descriptors ----------------------------------------------------------------- */

// Sizes of the types that have one; 0 for the others (types 15 and above 26).
int32_t _NTM_BASE_FIELD_SIZE_BY_TYPE(uint16_t type, uint32_t *size);
// Bytes that comparing or showing a value of the type reads from a field of
// `size` bytes: texts their length byte and at most 255 characters, blobs
// the field, the rest their type's size; 0 for types the engine lacks.
uint32_t NTM_FIELD_READ_SIZE(uint16_t type, uint32_t size);
// 1 when the type is one the engine handles and a field of `size` bytes
// holds every byte its values are read at.
int32_t NTM_FIELD_SIZE_FITS(uint16_t type, uint32_t size);
// Significant bytes of a value. Types 8, 9, 10, 12: length + 1, but a length
// byte above the type's maximum is lowered to it and `size` is returned;
// 1, 22, 25: 4; 11: length + 1; the rest: size.
uint32_t _NTM_BASE_FIELD_LIMIT_SIZE(uint16_t type, uint8_t *value, uint32_t size);

// A descriptor with only the header field; 0 (and an empty descriptor)
// when memory runs out.
int32_t NTM_DESC_INIT(NTM_DESC *d, uint32_t tableId, const uint8_t *name);
void NTM_DESC_DISPOSE(NTM_DESC *d);
// dst gets its own copy of src's fields; 0 (dst empty) when memory runs out.
int32_t NTM_DESC_COPY(NTM_DESC *dst, const NTM_DESC *src);
// Appends a field: size 0 takes the type's size; zero-filled; type 23 adds
// NTM_FIELD_F_CONTAINER. The new field, or 0 with "Out of memory" logged
// and the descriptor unchanged.
NTM_FIELD *_NTM_BASE_FIELD_ADD(NTM_DESC *d, uint32_t fieldId, const uint8_t *name, uint16_t type,
                               uint32_t size, uint32_t flags);
// The field with that id, or 0 with "Field not found" logged.
NTM_FIELD *_NTM_BASE_FIELD_FIND(const NTM_DESC *d, uint32_t fieldId);
// The same without a log line.
NTM_FIELD *NTM_DESC_FIELD_GET(const NTM_DESC *d, uint32_t fieldId);
int32_t NTM_DESC_FIELD_INDEX(const NTM_DESC *d, uint32_t fieldId);   // -1 when missing
// 1 when every field is followed by its fill-flag byte (the last field's
// offset + size + 1 is the record size).
int32_t NTM_DESC_HAS_FILL_FLAGS(const NTM_DESC *d);
// Offsets and record size counted again from 0, with the id slot before
// every field flagged NTM_FIELD_F_RELATION_ID.
void _NTM_BASE_DESC_RELAYOUT(NTM_DESC *d);
// The view side of a relation: the view field takes the related key
// field's type and size (type 1, size 4 for the header), records the
// relation, gets NTM_FIELD_F_RELATION_ID, and the view is laid out again;
// both flags words get NTM_TABLE_F_RELATIONS. 0 (nothing changed) when a
// field is missing.
int32_t _NTM_BASE_VIEW_RELATION(NTM_DESC *raw, NTM_DESC *view, uint32_t fieldId, const NTM_DESC *related,
                                uint32_t relatedBase, uint32_t keyFieldId);

// A field's data and fill flag in a record.
inline uint8_t *NTM_FIELD_DATA(void *record, const NTM_FIELD *f) { return static_cast<uint8_t *>(record) + f->offset; }
inline int32_t NTM_FIELD_FILLED(const void *record, const NTM_FIELD *f)
{
    return (static_cast<const uint8_t *>(record)[f->offset + f->size] & NTM_FILL_FILLED) != 0;
}

/* ---- sort keys --------------------------------------------------------------------- */

struct NTM_SORT_KEY {
    uint16_t fieldIndex;   // into the descriptor's field array
    uint8_t descending;    // 0 ascending
    uint8_t reserved;
};

/* ---- bases and tables in memory ------------------------------------------------------ */

struct NTM_JOB;
struct NTM_INDEX;
struct NTM_TRANS;
struct NTM_OPEN_CURS;
struct NTM_OPEN_CURS_ECHOES;
struct NTM_CACHE_SLOT;
struct MEM_POOL;
struct CP_TIMER;
struct FT_FILEREF;
struct FT_SYNC_RUNNING;
struct CPWIND;
struct NTM_BASE_MON;

constexpr uint32_t NTM_BASE_SETUP_SIZE = 2108;    // "Base Setup" preferences record
constexpr uint32_t NTM_TABLE_PREFS_SIZE = 1308;   // table preferences record
constexpr uint32_t NTM_SLOTS_WRITTEN_KEPT = 64;   // a table's last changed slots it keeps (a power of 2)

struct NTM_TABLE;
struct NTM_JOURNAL_STATE;

struct NTM_BASE {
    LLD links;                         // in gBASES
    // job layer
    MEM_POOL *jobPool;
    NTM_JOB *reindexJobs;
    uint32_t reindexCount, reindexMax;
    uint8_t reindexExclusive;
    NTM_JOB *readJobs;
    // The jobs of readJobs, looked up without a walk of the list (job.cpp).
    struct NTM_JOB_READ_SET *readSet;
    uint32_t readCount, readMax;
    NTM_JOB *writeJobs;
    uint32_t writeCount, writeMax;
    NTM_JOB *maintJobs;
    uint32_t maintCount, maintMax;
    NTM_JOB *readResume, *maintResume;
    struct NTM_APART_RUN *apartRun;    // its scans tested apart (db/scanjob.h), 0 until the first
    uint32_t jobUnlinks;               // jobs taken out of a class list, ever
    uint32_t apartPasses;              // passes of scans tested apart, ever
    uint32_t apartGive;                // records the next run of them is given (0: the most)
    uint32_t subScans, subScansMax;
    uint32_t deliveredUntested, tested, fitted;
    // transactions
    MEM_POOL *transPool;
    NTM_TRANS *transQueue;
    NTM_TRANS *transRunning;
    uint32_t lastTrans;
    uint32_t transWaiting, transWaitingMax;
    uint32_t uid;                      // this base instance (GET_UID)
    uint32_t idleHook;
    STR63 name;
    uint32_t baseId;
    NTM_TABLE *tables;                 // mounted tables
    CP_FSSPEC folder;
    uint8_t mountReadOnly, filesReadOnly;
    // open-cursor registry
    MEM_POOL *openCursPool;
    NTM_OPEN_CURS *openCursors;
    uint32_t openCursCount;
    NTM_OPEN_CURS_ECHOES *openCursEchoes;   // the entries that take change notices, in the list's order
    uint8_t openCursPurge, openCursBusy;
    // statistics, refreshed by the maintenance pass
    uint32_t indexBytes, indexBytesLoaded, indexBytesDirty;
    CP_TIMER *statsTimer;
    uint32_t cacheHits, cacheMisses, cacheAdds, cacheFlushes;
    uint16_t activity;
    uint32_t indexOps[6];
    uint8_t changed, statsChanged;
    CPWIND *monitor;
    NTM_BASE_MON *monitorRec;          // the monitor's own record while its window lives
    CP_FSSPEC setupFolder;
    uint8_t setup[NTM_BASE_SETUP_SIZE];
    uint32_t backupTrans;              // pending backup transaction; 0 none
    // durability (durable.cpp)
    uint8_t relaxed;                   // writes are answered before they reach stable storage
    uint8_t unclean;                   // the last session did not close the base
    NTM_JOB *committing;               // write jobs done, answered once their files are synced
    NTM_JOB *syncing;                  // those whose syncs are begun (_NTM_JOB_COMMIT_BEGIN)
    NTM_JOB *synced;                   // those whose syncs ended, to be answered
    uint8_t commitBegun;               // syncs are begun for `syncing`
    uint8_t commitBegunOk;             // and what they did so far went well
    struct NTM_TABLE_REG *reg;         // its table register and refused tables (db/tablereg.h)
};

struct NTM_TABLE {
    LLD links;                         // in the base's table list
    NTM_BASE *base;
    NTM_DESC live;                     // raw layout: the files
    NTM_DESC view;                     // what cursors, hooks and remote clients see
    NTM_INDEX *indexes;
    // record cache
    NTM_CACHE_SLOT *cacheSlots;
    uint32_t cacheSlotCount;
    NTM_INDEX *cacheIndex;
    uint32_t cacheFirst[2], cacheLast[2];   // the clean and the dirty slots by last use (db/reccache.h)
    uint8_t flushPending;
    CP_TIMER *flushTimer;
    uint8_t readOnly;
    uint8_t otherByteOrder;            // the data file holds little-endian records
    uint32_t recordCount;              // slots in the data file
    // job layer
    uint8_t writePending;
    uint32_t scanStamp;
    uint32_t scanCount;
    CP_FSSPEC folder;
    FT_FILEREF *dataFile, *deletedFile;
    CP_TIMER *dataCloseTimer, *deletedCloseTimer;
    CP_FSSPEC containerFolder;
    uint8_t *recordBuffer;             // one record, scratch for loads
    uint32_t slotWrites;               // bumped by every change of a slot: a scan's read-ahead is stale
    // The slots of the last changes, at slotWrites modulo their count
    // (NTM_NONE: every slot, the file cut); db/disk.h reads them.
    uint32_t slotsWritten[NTM_SLOTS_WRITTEN_KEPT];
    uint8_t prefs[NTM_TABLE_PREFS_SIZE];
    // base monitor: the record count last shown and the activity marks
    // shown and collected since (a short write or scan still shows once)
    uint32_t monCount;
    uint8_t monWriteShown, monScanShown, monWritePending, monScanPending;
    uint8_t unsynced;                  // NTM_SYNC_* files written since their last sync
    NTM_JOURNAL_STATE *journal;        // staged overwrites (db/journal.h), 0 until the first
    FT_SYNC_RUNNING *dataSyncing;      // the data file's sync a commit began, until NTM_DURABLE_SETTLE
    uint32_t dataSyncSlots;            // the file's slots when it began
    // records that failed their check when read (db/disk.h), not served
    uint8_t damaged;
    uint32_t damagedRecords;
};

extern NTM_BASE *gBASES;

NTM_BASE *NTM_BASE_GET_LIST(void);
NTM_BASE *NTM_BASE_FIND(uint32_t baseId);
// The mounted table, or 0 with "Table not found" logged.
NTM_TABLE *_NTM_BASE_TABLE_FIND(const NTM_BASE *base, uint32_t tableId);
// The same, quietly.
NTM_TABLE *_NTM_BASE_TABLE_LOOKUP(const NTM_BASE *base, uint32_t tableId);
// The table's index keyed on that field, or 0.
NTM_INDEX *_NTM_BASE_TABLE_FIND_INDEX(const NTM_TABLE *table, uint32_t fieldId);
// From the live descriptor; 0 quietly.
NTM_FIELD *NTM_BASE_TABLE_FIELD_GET(const NTM_BASE *base, uint32_t tableId, uint32_t fieldId);

/* ---- the engine's log line ----------------------------------------------------------- */

enum : int32_t {
    NTM_LOG_JOB = 1,       // object: a job
    NTM_LOG_CURS = 2,
    NTM_LOG_INDEX = 3,     // object: an index
    NTM_LOG_DISK = 4,      // object: a table
    NTM_LOG_TABLE = 5,     // object: a table
    NTM_LOG_GENERAL = 6,
};

// Job kinds as the log names them.
enum : uint16_t {
    NTM_JOB_REINDEX = 1,
    NTM_JOB_PACK = 2,
    NTM_JOB_INSERT = 3,
    NTM_JOB_MODIFY = 4,
    NTM_JOB_DELETE = 5,
    NTM_JOB_QUERY = 6,
    NTM_JOB_FETCH = 8,
    NTM_JOB_SUB_SCAN = 10,
    NTM_JOB_SUB_DELETE = 11,
    NTM_JOB_SUB_DEL_CHECK = 12,
    NTM_JOB_FILL = 13,
    NTM_JOB_CONT_PACK = 16,
    NTM_JOB_BACKUP = 17,
};
const char *NTM_JOB_KIND_NAME(uint16_t kind);   // "(job?)" for others

// What a log line names of a job and of an index: the job layer and the
// index module fill these when they start; null: the object is unnamed.
struct NTM_LOG_SUBJECTS {
    void (*job)(const void *job, uint16_t *kind, const NTM_BASE **base, const NTM_TABLE **table);
    void (*index)(const void *index, const NTM_TABLE **table, const uint8_t **keyFieldName);
};
extern NTM_LOG_SUBJECTS gNTM_LOG_SUBJECTS;

// Line: category tag + text; information: context of the object, ":" and
// info; a non-zero number adds " (HEX)". Queued with location "NTM5",
// flags 0, level 2. text and info are zero-terminated; info may be null.
void NTM_LOG_MESSAGE(const char *text, const char *info, uint32_t number, int32_t code, int32_t category,
                     const void *object);

// Ticks a hook may take before it is logged as slow.
constexpr uint32_t NTM_SLOW_HOOK_TICKS = 30;
// "Hook took long <name>" with the ticks as code and the procedure's
// address in hexadecimal (and detail, when given) as info; location "NTM5".
void _NTM_LOG_SLOW_HOOK(const char *name, uint32_t ticks, uintptr_t proc, const char *detail);
