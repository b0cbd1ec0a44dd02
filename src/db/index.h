/*
 * index.h -- NTM_INDEX: a table's sorted (key, record number) entries cut
 * into blocks that load on demand, unload after a quiet spell and write
 * back after a delay; their header and data files.
 *
 * Entry: the key field's bytes (field size) and a u32 value, the record
 * number (or, in the record cache's private index, the slot number). In
 * memory both are in host order, like record values; in the data file both
 * are big-endian (the key by its field type), so every host writes the same
 * bytes.
 *
 * Files, in the table folder, named after the key field:
 *   "<field>-Main.idx"  header: the 44-byte file header (flags word
 *                       0x80000000 = complete), tag 'idxm' (680, 1) and the
 *                       index record, tag 'idxb' (56, block count) and the
 *                       block descriptors in key order; all big-endian.
 *   "<field>-1.idx"     data, no header: block number b's entries start at
 *                       b x N x entry size (numbers run from 1, the area of
 *                       number 0 stays empty).
 *
 * Index record image (680 bytes):
 *   OFFSET SIZE  DESCRIPTION
 *      0    12   list links and table (0 on disk)
 *     12    72   key field (NTM_FIELD image)
 *     84     4   entry size (key size + 4)
 *     88     4   unload delay, seconds
 *     92     4   write delay, seconds
 *     96     4   entries per block (N)
 *    100     4   block count
 *    104     4   block array (0 on disk)
 *    108   522   file specification (the table folder)
 *    630     2   reserved
 *    632     4   flags (bit 0 private)
 *    636    24   loads, writes, unloads, 2 reserved, structure changes
 *    660     4   reserved, changed, rebuilding, reserved
 *    664    12   data file, close timer, idle timer (0 on disk)
 *    676     4   entry count
 * Block descriptor image (56 bytes):
 *      0     4   block number
 *      4     4   dirty, unload requested, busy, reserved
 *      8     4   entries (0 on disk)
 *     12     4   entry count
 *     16    12   last-entry address, unload timer, write timer (0 on disk)
 *     28    28   last entry when the entry is at most 28 bytes, else zero
 *
 * Invariants:
 *  (1) blocks[0 .. blockCount) are in key order; within and across blocks
 *      entries ascend by (key, value), the key by the field type's index
 *      comparison, the value as an unsigned number.
 *  (2) an index always has at least one block; only a lone block may be
 *      empty. Every non-empty block's `last` holds a copy of its last entry,
 *      so bisecting the blocks never loads one.
 *  (3) block numbers of a file index are 1 .. blockCount, each used once
 *      (a removed block's number goes to the highest-numbered block).
 *  (4) a block with `entries` null is on disk; it is never dirty.
 *  (5) a private index has no files and no table; its blocks never unload.
 *  (6) `perBlock` is the N the data file was laid out with: a new block
 *      size applies when the index is rebuilt (made anew), never to blocks
 *      already on disk.
 *
 * Threading: main thread only.
 */
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/filesio.h"
#include "core/fsspec.h"
#include "core/memory.h"
#include "core/timers.h"
#include "db/record.h"

struct NTM_TABLE;

constexpr uint32_t NTM_IDX_RECORD_SIZE      = 680;
constexpr uint32_t NTM_IDX_BLOK_IMAGE_SIZE  = 56;
constexpr uint32_t NTM_IDX_INLINE_LAST      = 28;
constexpr uint32_t NTM_IDX_MIN_PER_BLOCK    = 5;
constexpr uint32_t NTM_IDX_ARRAY_STEP       = 256;       // block array grows by this many pointers
constexpr uint32_t NTM_IDX_NO_BLOCK         = 0xFFFFFFFFu; // _NTM_DISK_SAVE_IDX: every block
constexpr uint32_t NTM_IDX_TAG_MAIN         = 0x6964786D; // 'idxm'
constexpr uint32_t NTM_IDX_TAG_BLOCKS       = 0x69647862; // 'idxb'
constexpr uint32_t NTM_IDX_IDLE_TICKS       = 3;          // the index idle works at most this often

// Defaults of an index without a table.
constexpr uint32_t NTM_IDX_DEF_UNLOAD_DELAY = 20;
constexpr uint32_t NTM_IDX_DEF_WRITE_DELAY  = 10;
constexpr uint32_t NTM_IDX_DEF_BLOCK_BYTES  = 16384;
constexpr uint32_t NTM_IDX_DEF_KEEP_OPEN    = 5;

enum : uint32_t {
    NTM_IDX_F_PRIVATE = 0x1,   // no files (the record cache's slot map)
};

// _NTM_IDX_INSERT / _NTM_IDX_MODIFY results.
enum : int32_t {
    NTM_IDX_FAILED      = 0,
    NTM_IDX_DONE        = 1,
    NTM_IDX_MADE_UNIQUE = 2,
};

struct NTM_IDX_BLOK {
    uint32_t number;               // position of the entries in the data file
    uint8_t dirty;                 // entries differ from the file
    uint8_t unloadRequested;       // the next idle frees a clean block's entries
    uint8_t busy;                  // in a split or merge: not unloaded
    uint8_t reserved;
    uint8_t *entries;              // N entries, null when not loaded
    uint32_t count;                // entries in the block
    uint8_t *last;                 // copy of the last entry (inlineLast or own buffer)
    CP_TIMER *unloadTimer;
    CP_TIMER *writeTimer;
    uint8_t inlineLast[NTM_IDX_INLINE_LAST];
};

// A list of record numbers an index keeps, lent to the scans that read it
// (NTM_IDX_LEND_ALL_RECNUMS): while it is lent the index changes a copy,
// but for a number added past the end in the room the list has, and the
// list goes with its last borrower. A borrower reads only the numbers it
// was lent.
struct NTM_IDX_NUMBERS {
    std::vector<uint32_t> values;
    uint32_t lent;    // borrowers
    uint8_t orphan;   // no longer the index's
};
// The index lets go of its list: a list still lent goes with its last borrower.
void _NTM_IDX_NUMBERS_LET_GO(NTM_IDX_NUMBERS *list);
// The index's list, to be changed: a lent one stays as it is with its
// borrowers and the index goes on with a copy (with copy) or an empty list;
// null when none could be made.
NTM_IDX_NUMBERS *_NTM_IDX_OWN_NUMBERS(NTM_INDEX *x, bool copy);

struct NTM_INDEX {
    LLD link;                      // the table's index list
    NTM_TABLE *table;              // null for a private index
    NTM_FIELD field;               // copy of the key field (host order)
    uint32_t entrySize;            // key size + 4
    uint32_t unloadDelay;          // seconds
    uint32_t writeDelay;           // seconds
    uint32_t perBlock;             // N
    uint32_t blockCount;
    NTM_IDX_BLOK **blocks;         // blockCount pointers, capacity in 256 steps
    CP_FSSPEC spec;                // the table folder
    uint32_t flags;                // NTM_IDX_F_*
    uint32_t loads, writes, unloads, reserved1, reserved2, structure;   // since the last pass
    uint8_t changed;               // the header file is out of date
    uint8_t rebuilding;            // set by the re-index job: files written on a read-only table
    FT_FILEREF *dataFile;
    CP_TIMER *closeTimer;
    CP_TIMER *idleTimer;
    uint32_t entryCount;
    uint8_t headerComplete;        // the header file on disk says complete
    uint64_t edits;                // changes to its entries since it was made
    // Its record numbers ascending, as they were at allValuesAt edits (a
    // scan of every record asks them of the main index each time).
    NTM_IDX_NUMBERS *allValues;
    uint64_t allValuesAt;
};

/*
 * The table layer fills this; until it does a new index of a table that
 * already has records is left empty (nothing requests its rebuild).
 */
struct NTM_IDX_HANDLERS {
    void (*requestReindex)(NTM_TABLE *table);
};
extern NTM_IDX_HANDLERS gNTM_IDX_HANDLERS;

/* ---- life ----------------------------------------------------------------- */

NTM_INDEX *_NTM_IDX_CREATE(NTM_TABLE *table, const NTM_FIELD *field);
NTM_INDEX *_NTM_IDX_CREATE_EXT(NTM_TABLE *table, const NTM_FIELD *field, int32_t reindexWhenNew, int32_t priv);
void _NTM_IDX_DISPOSE(NTM_INDEX *x);
void _NTM_IDX_REMOVE(NTM_INDEX *x);
void _NTM_IDX_SAVE(NTM_INDEX *x);

/* ---- entries ----------------------------------------------------------------- */

int32_t _NTM_IDX_INSERT(NTM_INDEX *x, uint8_t *record, uint32_t value, uint32_t position, uint32_t block,
                        int32_t positionGiven, int32_t onlyWhenFilled);
int32_t _NTM_IDX_DELETE(NTM_INDEX *x, const uint8_t *record, uint32_t value, int32_t onlyWhenFilled);
int32_t _NTM_IDX_MODIFY(NTM_INDEX *x, const uint8_t *oldRecord, uint8_t *newRecord, uint32_t value,
                        int32_t refuseDuplicates, int32_t onlyWhenFilled);
int32_t _NTM_IDX_MODIFY_RECNUM_WITH_RECORD(NTM_INDEX *x, uint8_t *record, uint32_t oldValue, uint32_t newValue,
                                           int32_t onlyWhenFilled);
uint32_t _NTM_IDX_COUNT(const NTM_INDEX *x);
int32_t _NTM_IDX_MAKE_FIELD_UNIQUE(NTM_INDEX *x, uint8_t *record);

/* ---- blocks ---------------------------------------------------------------------- */

void _NTM_IDX_IDLE(NTM_INDEX *x);
int32_t _NTM_IDX_PREPARE(NTM_INDEX *x, uint32_t block);
void _NTM_IDX_MARK_DIRTY(NTM_INDEX *x, uint32_t block);
NTM_IDX_BLOK *_NTM_IDX_NEW_BLOK(NTM_INDEX *x, uint32_t at);
void _NTM_IDX_REMOVE_BLOK(NTM_INDEX *x, uint32_t block);
void _NTM_IDX_SET_MAX_BLOK_SIZE(NTM_INDEX *x, uint32_t bytes);
// kind 0: "<field>-Main.idx", else "<field>-<kind>.idx"; out: 64 bytes.
void _NTM_IDX_MAKE_NAME(const NTM_INDEX *x, uint32_t kind, uint8_t *name);
// The same from a key field's name: kind 0 "-Main.idx", else "-" + kind + ".idx".
void NTM_IDX_FILE_NAME(const uint8_t *fieldName, uint32_t kind, uint8_t *name);

/* ---- files --------------------------------------------------------------------------- */

int32_t _NTM_DISK_SAVE_IDX(NTM_INDEX *x, uint32_t block);
int32_t _NTM_DISK_SAVE_IDX_BLOK(NTM_INDEX *x, uint32_t block);
int32_t _NTM_DISK_LOAD_IDX(NTM_INDEX *x);
int32_t _NTM_DISK_LOAD_IDX_DATA(NTM_INDEX *x, uint32_t block);
int32_t _NTM_DISK_SET_MAX_IDX_BLOK_NUM(NTM_INDEX *x, uint32_t number);

/* ---- helpers shared with the search and the cache ------------------------------------- */

// The key of an entry, its value, and the (key, value) order of invariant (1).
inline uint32_t NTM_IDX_ENTRY_VALUE(const NTM_INDEX *x, const uint8_t *entry)
{
    uint32_t v;
    memcpy(&v, entry + x->field.size, 4);
    return v;
}
int32_t _NTM_IDX_KEY_COMPARE(const NTM_INDEX *x, const uint8_t *key, const uint8_t *entryKey);
// A set search's match of an entry's key against a query key under a key type.
int32_t NTM_IDX_QUERY_COMPARE(const NTM_INDEX *x, const uint8_t *entryKey, const uint8_t *key, uint16_t keyType);
// Entry address of (block, position); the block must be loaded.
inline uint8_t *NTM_IDX_ENTRY(const NTM_INDEX *x, uint32_t block, uint32_t position)
{
    return x->blocks[block]->entries + size_t(position) * x->entrySize;
}
// Calls f(key, value) for every entry in order, loading blocks as it
// goes; false when a block cannot be read.
template <class F> bool NTM_IDX_EACH_ENTRY(NTM_INDEX *x, F f)
{
    for (uint32_t b = 0; b < x->blockCount; b++) {
        if (!x->blocks[b]->count) continue;
        if (!_NTM_IDX_PREPARE(x, b)) return false;
        for (uint32_t e = 0; e < x->blocks[b]->count; e++) {
            const uint8_t *entry = NTM_IDX_ENTRY(x, b, e);
            f(entry, NTM_IDX_ENTRY_VALUE(x, entry));
        }
    }
    return true;
}
// The 680-byte and 56-byte big-endian images (for tests and tools).
void _NTM_IDX_TO_IMAGE(const NTM_INDEX *x, uint8_t *image);
void _NTM_IDX_BLOK_TO_IMAGE(const NTM_INDEX *x, const NTM_IDX_BLOK *b, uint8_t *image);
