/*
 * disk.h -- a table's files: descriptor, preferences, records and the
 * free list; records read and written one slot at a time through the
 * record cache (db/reccache.h); the pack helpers and the maintenance pass.
 *
 * Files, in the table folder, each named after the table ('/' and ':'
 * replaced), type 'data', creator 'KeLd':
 *   ".des"  file header; tag 'desc' (84, 1) and NTM_TABLE_DESC; tag 'fiel'
 *           (72, field count) and the NTM_FIELDs in order
 *   ".prf"  file header; tag 'pref' (1308, 1) and the preferences record
 *   ".dat"  file header; slot n at 44 + n x record size, one whole record
 *   ".del"  no header; u32 record numbers of free slots, a stack
 * All big-endian, except the records of a data file whose byte-order word
 * is non-zero (little-endian records, converted on every load and save).
 *
 * File header (44 bytes), also of the index header and container files:
 *   OFFSET SIZE DESCRIPTION
 *   0      2    version, 5
 *   2      2    byte order: data file only; 0 big-endian records
 *   4      4    flags: index header file only (bit 31 complete)
 *   8      36   reserved, 0
 *
 * Preferences record (1308 bytes; in memory native, in the file
 * big-endian), offsets NTM_PREF_*; defaults in NTM_DISK_PREFS_DEFAULT.
 *
 * Invariants:
 *  (1) a stored record carries only the persistent header flags
 *      (NTM_REC_F_STORED); working bits never reach a file.
 *  (2) table->otherByteOrder is 1 exactly when the data file's record order
 *      differs from the host's; records in memory are always native.
 *  (3) a record number read from the free list or asked by a caller is
 *      checked against the data file before a slot is read.
 *  (4) files open lazily; with keep-open 0 each operation closes them.
 *  (5) the free list names only slots inside the data file: a slot is
 *      freed after its deleted header is written there.
 *
 * Threading: main thread only.
 */
#pragma once
#include <cstdint>

#include "core/filesio.h"
#include "db/record.h"
#include "db/swixel.h"

struct NTM_INDEX;

constexpr uint32_t NTM_FILE_HEADER_SIZE = sizeof(NTM_FILE_HEADER);
constexpr uint32_t NTM_DISK_CREATOR     = CP_FOURCC("KeLd");
constexpr uint32_t NTM_DISK_FILE_TYPE   = CP_FOURCC("data");
constexpr uint32_t NTM_DISK_TAG_DESC    = CP_FOURCC("desc");
constexpr uint32_t NTM_DISK_TAG_FIELDS  = CP_FOURCC("fiel");
constexpr uint32_t NTM_DISK_TAG_PREFS   = CP_FOURCC("pref");

// _NTM_DISK_OPEN_FILE kinds; any other kind with an index opens its data file.
constexpr uint32_t NTM_DISK_KIND_DATA       = 0x10000000;
constexpr uint32_t NTM_DISK_KIND_DELETED    = 0x10000001;
constexpr uint32_t NTM_DISK_KIND_INDEX_DATA = 1;   // "-1.idx"

// Preferences record offsets (u32 unless noted) and their table properties.
enum : uint32_t {
    NTM_PREF_WRITE_DELAY   = 0,      // property 3: index write delay, seconds
    NTM_PREF_UNLOAD_DELAY  = 4,      // property 4: index unload delay, seconds
    NTM_PREF_MEMORY        = 8,      // property 1: memory size, bytes
    NTM_PREF_CACHE_SIZE    = 12,     // property 0: record cache, bytes
    NTM_PREF_BLOCK_SIZE    = 16,     // property 2: index block, bytes
    NTM_PREF_LIST_ALL      = 20,     // u8: table flag 0x8
    NTM_PREF_FLAG_80       = 492,    // u8: table flag 0x80
    NTM_PREF_FLAG_100      = 493,    // u8: table flag 0x100
    NTM_PREF_ENCIPHER      = 494,    // u8: table flag 0x200
    NTM_PREF_ALT_FOLDER    = 496,    // CP_FSSPEC, 522 bytes
    NTM_PREF_USE_ALT       = 1220,   // u8
    NTM_PREF_NO_FREE_LIST  = 1221,   // u8, property 6
    NTM_PREF_KEEP_OPEN     = 1288,   // property 5: seconds a file stays open
    NTM_PREF_WRITE_BACK    = 1304,   // record write-back delay, seconds; 0 writes through
};
constexpr uint32_t NTM_PREF_OLD_KEEP_OPEN = 2;   // keep-open of a record shorter than 1308 bytes

// Data file size of `count` slots, and its slot count (64-bit, 0 for an empty file).
inline uint64_t NTM_DISK_SLOT_OFFSET(uint32_t recordSize, uint32_t slot)
{
    return NTM_FILE_HEADER_SIZE + uint64_t(slot) * recordSize;
}
uint32_t NTM_DISK_SLOTS_IN(uint64_t fileSize, uint32_t recordSize);

// Preferences: native reads and writes of the table's record.
uint32_t NTM_PREF_GET(const NTM_TABLE *t, uint32_t offset);
void NTM_PREF_SET(NTM_TABLE *t, uint32_t offset, uint32_t value);
uint8_t NTM_PREF_GET8(const NTM_TABLE *t, uint32_t offset);
void NTM_PREF_SET8(NTM_TABLE *t, uint32_t offset, uint8_t value);
// The defaults into a 1308-byte record.
void NTM_DISK_PREFS_DEFAULT(uint8_t *prefs);
// Host <-> big-endian of a 1308-byte record (its own inverse).
void NTM_DISK_PREFS_SWIXEL(uint8_t *prefs);
// A file header image: version 5, the byte-order word and the flags word.
void NTM_DISK_MAKE_HEADER(uint8_t *out, uint16_t byteOrder, uint32_t flags);

// Whether the base opens files read-only; the table's keep-open seconds
// (5 for no table).
int32_t NTM_DISK_FILES_READ_ONLY(const NTM_TABLE *t);
uint32_t NTM_DISK_KEEP_OPEN(const NTM_TABLE *t);
// The table folder's file named after the table with `ending` (".dat", ...).
void NTM_DISK_TABLE_FILE(const NTM_TABLE *t, const char *ending, CP_FSSPEC *out);

/* ---- descriptor and preferences ------------------------------------------------- */

int32_t _NTM_DISK_LOAD_DESC(NTM_TABLE *t);
int32_t _NTM_DISK_SAVE_DESC(NTM_TABLE *t);
int32_t _NTM_DISK_LOAD_PREF(NTM_TABLE *t);
int32_t _NTM_DISK_SAVE_PREF(NTM_TABLE *t);

/* ---- data and free-list files --------------------------------------------------- */

int32_t _NTM_DISK_OPEN_FILE(NTM_TABLE *t, NTM_INDEX *x, uint32_t kind, int32_t readHeader);
void NTM_DISK_CLOSE_FILES(NTM_TABLE *t);
uint32_t _NTM_DISK_RECORD_COUNT(NTM_TABLE *t);
uint32_t _NTM_DISK_RECORD_COUNT_FROM_FILE(const CP_FSSPEC *file, uint32_t recordSize);
int32_t _NTM_DISK_SET_COUNT(NTM_TABLE *t, uint32_t count);
uint32_t _NTM_DISK_DEL_COUNT(NTM_TABLE *t);
int32_t _NTM_DISK_DEL_RESET(NTM_TABLE *t);
int32_t _NTM_DISK_DEL_APPEND(NTM_TABLE *t, uint32_t recordNumber);

/* ---- records ---------------------------------------------------------------------- */

// What the check of a record read from the data file (host order,
// deciphered) finds wrong against its descriptor, or null when nothing:
// the header carries only stored flags; a filled text's length fits its
// field.
// Any thread.
const char *NTM_DISK_RECORD_FLAW(const NTM_TABLE *t, const uint8_t *record);
// A record that failed the check is not served: it is reported ("Damaged
// record not served", its slot and id, once a slot while the table is
// mounted), counted in t->damagedRecords and the table marked damaged.
// Main thread; the loads below call it themselves.
void NTM_DISK_RECORD_DAMAGED(NTM_TABLE *t, uint32_t slot, const uint8_t *record, const char *flaw);
// 1 when slot n of the table was reported so (a load of it fails for that).
int32_t NTM_DISK_SLOT_DAMAGED(const NTM_TABLE *t, uint32_t slot);
// The slots reported of a table, forgotten when it unmounts.
void NTM_DISK_DAMAGE_FORGET(const NTM_TABLE *t);

// A new record block (MEM_DISPOSE_PTR it), or 0; deleted records load too
// but are not cached. A record that fails its check does not load.
uint8_t *_NTM_DISK_LOAD_RECORD(NTM_TABLE *t, uint32_t recordNumber);
// buffer 0: the table's record buffer.
int32_t _NTM_DISK_LOAD_RECORD_TO_BUF(NTM_TABLE *t, uint32_t recordNumber, uint8_t *buffer);
// Slot n as the file holds it (host order), without the check or the
// cache: for the re-index, which frees slots whose flags cannot be.
int32_t _NTM_DISK_LOAD_SLOT_UNCHECKED(NTM_TABLE *t, uint32_t recordNumber, uint8_t *buffer);
// Slots first .. first + count - 1 read at once into buffer (count records),
// in host order, a cached record's image in place of the file's; the
// number read (cut at the end of the file, or before a record that fails
// its check), or 0 when the file does not hold the first of them whole
// (records held for their commit, db/journal.h, lie past its end).
// Nothing is added to the cache.
uint32_t _NTM_DISK_LOAD_RECORD_RUN(NTM_TABLE *t, uint32_t first, uint32_t count, uint8_t *buffer);
// For readers on other threads: the data file's whole slots as mapped
// (*slots of them: those on disk; records held for their commit past them
// are read as staged), the file kept open until _NTM_DISK_MAPPED_DONE; null
// (*slots 0) when it cannot be mapped. The bytes stay readable until the
// mapping is let go (the file closed, or mapped anew when it outgrew the
// mapping) or the file is cut: both call gNTM_DISK_MAPPING_WAIT first.
const uint8_t *_NTM_DISK_MAPPED_SLOTS(NTM_TABLE *t, uint32_t *slots);
void _NTM_DISK_MAPPED_DONE(NTM_TABLE *t);
// Set while readers on other threads use mapped slots or a table's
// descriptor; returns once they are done.
extern void (*gNTM_DISK_MAPPING_WAIT)(void);
// Returns once no reader on another thread uses them (gNTM_DISK_MAPPING_WAIT).
void _NTM_DISK_READERS_WAIT(void);
// The image of slot n in host order from its file bytes: a modify waiting
// for the commit's journal in their place, deciphered (the cache is not
// looked at). Main thread.
void _NTM_DISK_SLOT_IMAGE(const NTM_TABLE *t, uint32_t n, const uint8_t *fileBytes, uint8_t *out);
// The image of a slot in host order from the bytes given, deciphered (the
// journal and the cache are not looked at). Any thread.
void _NTM_DISK_SLOT_DECODE(const NTM_TABLE *t, const uint8_t *fileBytes, uint8_t *out);
// Copies of one field of every slot of the mapped data file, as
// _NTM_DISK_SLOT_FIELDS gives it (host order, with its fill flags), kept
// with the mapping: a scan testing the field reads a few bytes a slot
// instead of the slot's own lines. The slots written since are read again
// when the copy is next asked for; the copies go with the mapping.
struct NTM_FIELD_COPY {
    const uint8_t *bytes;   // `stride` bytes a slot, the field's place in a record's image
    const uint8_t *whole;   // a byte a slot: 0 when the slot must be read whole (deleted, enciphered)
    uint32_t slots;         // the slots copied, from 0
    uint32_t stride;        // the field's size and its fill flags
};
// The copy of field f for the first `slots` slots of the mapping (as
// _NTM_DISK_MAPPED_SLOTS gave them), brought up to date; 0 when the field
// is not copied (a relation, or one the file's byte order turns by rules of
// its own). Main thread, while no other thread reads the mapping: the
// copies change here.
int32_t _NTM_DISK_FIELD_COPY(NTM_TABLE *t, const NTM_FIELD *f, uint32_t slots, NTM_FIELD_COPY *out);
// The slots changed since the table's slotWrites was `since`, into out
// (room for NTM_SLOTS_WRITTEN_KEPT), as they were changed; their count, or
// NTM_NONE when more changes were made than the table keeps, or one that
// changed every slot (the file cut).
uint32_t _NTM_DISK_SLOTS_WRITTEN_SINCE(const NTM_TABLE *t, uint32_t since, uint32_t *out);
// A slot of the table's open data file written in place: the copies of
// every mapping of the file read it again.
void _NTM_DISK_SLOT_WRITTEN(NTM_TABLE *t, uint32_t slot);
// Only the given fields of a slot (each with its fill flags) in host order
// at their places in out, the rest of out left as it was; 0 when the slot
// must be read whole (a deleted or an enciphered record):
// _NTM_DISK_SLOT_DECODE then. The journal is not looked at. Any thread.
int32_t _NTM_DISK_SLOT_FIELDS(const NTM_TABLE *t, const uint8_t *fileBytes, const NTM_FIELD *const *fields,
                              uint32_t count, uint8_t *out);
// The header (and the header's fill flag) of slot n, from the cache or the
// file; a record that fails its check gives its header too.
int32_t _NTM_DISK_LOAD_RECORD_HEAD(NTM_TABLE *t, uint32_t recordNumber, NTM_RECORD_HEADER *header, uint8_t *fill);
// A slot of another data file of the table's byte order and layout.
uint8_t *_NTM_DISK_LOAD_RECORD_FROM_FILE(NTM_TABLE *t, FT_FILEREF *file, uint32_t recordSize,
                                         uint32_t recordNumber);
int32_t _NTM_DISK_SAVE_RECORD(NTM_TABLE *t, const uint8_t *record, uint32_t *recordNumber, int32_t isNew);
int32_t _NTM_DISK_SAVE_RECORD_TO_FILE(NTM_TABLE *t, const uint8_t *record, uint32_t recordNumber);
int32_t _NTM_DISK_DEL_RECORD(NTM_TABLE *t, uint8_t *record, uint32_t recordNumber);

/* ---- pack support ---------------------------------------------------------------------- */

int32_t _NTM_DISK_MOVE_RECORD(NTM_TABLE *t, uint32_t from, uint32_t to);
int32_t _NTM_DISK_FILL_ONE_GAP(NTM_TABLE *t, uint32_t recordNumber);
int32_t _NTM_DISK_GET_LAST_USED(NTM_TABLE *t, uint32_t *recordNumber);

/* ---- maintenance ------------------------------------------------------------------------ */

// Base activity bits the pass leaves for the monitor.
enum : uint16_t {
    NTM_ACT_INDEX_OPEN  = 0x1,
    NTM_ACT_INDEX_DIRTY = 0x2,
    NTM_ACT_FILE_OPEN   = 0x4,
    NTM_ACT_FLUSH       = 0x8,
};
// One pass over the base's tables (the monitor's idle runs it when the
// statistics-changed byte is set).
void NTM_DISK_MAINTENANCE(NTM_BASE *base);
void NTM_DISK_MAINTAIN_TABLE(NTM_TABLE *t, uint32_t *bytes, uint32_t *loaded, uint32_t *dirty, uint16_t *activity);
