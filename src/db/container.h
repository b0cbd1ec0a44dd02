/*
 * container.h -- container fields (type 23): variable-length data kept
 * outside the fixed-size record, one container file per field.
 *
 * The record holds a 96-byte reference (NTM_CONTAINER, db/record.h); the
 * data lives in "<field>-1.cda" in the table's container folder (the table
 * folder or the preferences' alternative folder). File layout:
 *
 *   OFFSET        SIZE        DESCRIPTION (big-endian)
 *   0             44          file header, version 5 (db/disk.h)
 *   44            96          block: a copy of the owning reference
 *   140           block size  data; length bytes of it in use
 *   ...                       the next block
 *
 * A block whose name is "#FREE#" and whose record id is 0 is free; the
 * container pack job moves used blocks down over free ones.
 *
 * Invariants:
 *  (1) a block header read from a file is checked (its position, block
 *      size and length inside the file) before any data is read or moved.
 *  (2) a failed read leaves the record's reference as it was; only the
 *      repair zeroes references it cannot recover.
 *  (3) the repair builds the new file under the old name + "+" and puts it
 *      in place by rename only when every block was copied.
 *  (4) data of an enciphered table (flag 0x200) is stored enciphered with
 *      block flag 0x20000000; the block header never is.
 *
 * Threading: main thread only.
 */
#pragma once
#include <cstdint>

#include "core/filesio.h"
#include "db/record.h"

struct CP_PROGRESS;

constexpr uint32_t NTM_CONT_REF_SIZE = sizeof(NTM_CONTAINER);
constexpr uint32_t NTM_CONT_LOST = CP_FOURCC("LOST");
constexpr uint8_t NTM_CONT_FREE_NAME[] = "\x06" "#FREE#";
// Bytes of a reference that a block header must repeat, and those the
// repair's scan looks for.
constexpr uint32_t NTM_CONT_IDENTITY_BYTES = 62;
constexpr uint32_t NTM_CONT_SCAN_BYTES = 16;
// String list of the repair: 1 refused while files are open, 2 scanning,
// 3 found by scan, 4 the progress title.
constexpr int16_t NTM_CONT_STRINGS = 9208;

// Shared file handle: one per (table, container field) in use.
struct NTM_CONT_FH {
    LLD links;
    uint32_t fieldId;
    uint32_t tableId;
    FT_FILEREF *file;
    uint32_t useCount;
    NTM_TABLE *table;
};

// Data that arrived before its record.
struct NTM_CONT_INSQ {
    LLD links;
    uint32_t fieldId;
    uint32_t recordId;
    uint8_t *data;          // a copy, length bytes (pointer block)
    uint32_t length;
    NTM_CONTAINER ref;      // the storer's reference
};

extern NTM_CONT_FH *gCONTFH;
extern NTM_CONT_INSQ *gCONT_INSQ;

/* ---- the reference ------------------------------------------------------------------ */

// Host <-> big-endian of a reference or block header; its own inverse.
void NTM_CONT_SWIXEL(NTM_CONTAINER *ref);

/* ---- storing and reading -------------------------------------------------------------- */

// ref in: name and data type of the data; out: the stored reference.
int32_t _NTM_CONT_DATA_STORE(NTM_TABLE *t, uint32_t fieldId, uint32_t recordId, NTM_CONTAINER *ref,
                             const void *data, uint32_t length);
// 1 and a new pointer block with the data (the caller frees it); length 0:
// the reference's data length.
int32_t _NTM_CONT_DATA_GET(NTM_TABLE *t, uint32_t fieldId, uint32_t recordId, uint8_t **data, uint32_t length);
int32_t _NTM_CONT_RECORD_DELETE(NTM_TABLE *t, const uint8_t *record);
int32_t _NTM_CONT_RECORD_INSERT(NTM_TABLE *t, const uint8_t *record);
int32_t _NTM_CONT_INS_QUEUE_EMPTY(void);
int32_t _NTM_CONT_DATA_QUEUE(const NTM_CONTAINER *ref, uint32_t length, const void *data, uint32_t recordId,
                             uint32_t fieldId);
// record copy null: the record lands in the table's record buffer.
int32_t _NTM_CONT_GET_STUFF(NTM_TABLE *t, uint32_t fieldId, uint32_t recordId, uint32_t *recordNumber,
                            uint8_t **recordCopy, uint8_t **fieldAddress, const NTM_FIELD **field);

/* ---- shared file handles ------------------------------------------------------------------ */

int32_t _NTM_CONT_GET_FH(NTM_TABLE *t, uint32_t fieldId, FT_FILEREF **file);
void _NTM_CONT_DEL_FH(FT_FILEREF *file);
uint32_t _NTM_CONT_NUM_FH(void);
// The container file of a field ("<field>-1.cda" in the container folder).
void NTM_CONT_FILE_SPEC(const NTM_TABLE *t, const NTM_FIELD *f, CP_FSSPEC *out);

/* ---- blocks --------------------------------------------------------------------------------- */

int32_t _NTM_CONT_DISK_WRITE_DAT(NTM_TABLE *t, const NTM_FIELD *f, const NTM_CONTAINER *ref, void *data,
                                 uint32_t length, uint64_t *position, int32_t append);
int32_t _NTM_CONT_DISK_READ_DAT(NTM_TABLE *t, const NTM_FIELD *f, const NTM_CONTAINER *ref, uint8_t *buffer,
                                uint32_t length);

/* ---- packing and repair -------------------------------------------------------------------- */

int32_t _NTM_CONT_DATA_PACK(NTM_TABLE *t, uint32_t fieldId, uint64_t position);
/*
 * One step of a container pack job (NTM_JOB_CONT_PACK): the used blocks of
 * the field's file move down over free ones, 64 KB a step, the owning
 * record first taking the new place; orphans are stepped over, a hole of
 * more than 1 MB gets a free header, and the file is cut behind the last
 * block. States: 0 start -> 1 examine -> 9 next -> 1 ...; 1 -> 5 move ->
 * 9; 1 or 9 -> 10 end. While a block is half moved (NTM_JOB_O_IN_STEP)
 * every step moves on without waiting.
 */
struct NTM_JOB;
void _NTM_JOB_EXECUTE_CONT_PACK(NTM_JOB *job);
void _NTM_CONT_WAIT(NTM_TABLE *t, uint32_t fieldId);
int32_t NTM_CONT_FIX(NTM_TABLE *t);
// Releases the handle `file` (from _NTM_CONT_GET_FH) on every path.
int32_t _NTM_CONT_FIX(NTM_TABLE *t, uint32_t fieldId, FT_FILEREF *file);
// 1 copied; 0 the block was not found; -1 the new file could not be written.
int32_t _NTM_CONT_FIX_COPY(CP_PROGRESS *progress, NTM_TABLE *t, FT_FILEREF *oldFile, FT_FILEREF *newFile,
                           NTM_CONTAINER *ref, const uint8_t *record);
