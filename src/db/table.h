/*
 * table.h -- NTM_TABLE life: creation from code, mounting from the table
 * folder, relations, schema changes by copying records into a new layout,
 * dropping and unmounting, the per-table settings (properties and flags),
 * the consistency check and the re-index and pack requests.
 *
 * An engine mounts each of its tables by name and id; when that fails it
 * creates the table (begin, one call per field, end), declares its
 * relations and adds the fields that newer versions need.
 *
 * A table lives in the base folder's sub-folder named after the table
 * (FT_FIX_FILENAME); its files are described in db/disk.h, its index
 * files in db/index.h and its container files in db/container.h.
 *
 * Conversion (NTM_BASE_TABLE_CONVERT) builds the new table whole in the
 * sub-folder NTM_TABLE_CONVERT_FOLDER of the table folder and only then
 * moves its files over the old ones:
 *  (1) until the folder holds NTM_TABLE_CONVERT_DONE, the old files are
 *      the table; a mount removes such a folder;
 *  (2) once it holds NTM_TABLE_CONVERT_DONE, the new files are the table;
 *      a mount finishes moving them (again) and then removes the folder.
 * So a failure, a cancel or a crash at any point leaves one whole table.
 *
 * Threading: main thread only. A conversion blocks its caller and runs
 * the base idle while it waits for the base's jobs.
 */
#pragma once
#include <cstdint>

#include "db/record.h"

// Table properties (NTM_BASE_TABLE_SET_PROPERTY).
enum : uint32_t {
    NTM_TABLE_PROP_CACHE_SIZE   = 0,   // record cache, bytes; 0 none
    NTM_TABLE_PROP_MEMORY       = 1,   // memory size, bytes: stored only
    NTM_TABLE_PROP_BLOCK_SIZE   = 2,   // index block, bytes
    NTM_TABLE_PROP_WRITE_DELAY  = 3,   // seconds before a changed index block is written
    NTM_TABLE_PROP_UNLOAD_DELAY = 4,   // seconds a quiet index block stays loaded
    NTM_TABLE_PROP_KEEP_OPEN    = 5,   // seconds files stay open; 0 closes after every access
    NTM_TABLE_PROP_NO_FREE_LIST = 6,   // deleted record numbers are not reused
    NTM_TABLE_PROP_LAST         = 6,
};

// String list of the table texts: 5 the conversion refusal, 6 the
// conversion's progress title.
constexpr int16_t NTM_TABLE_STRINGS = 9200;
constexpr int16_t NTM_TABLE_STR_CONVERT_REFUSED = 5;
constexpr int16_t NTM_TABLE_STR_CONVERT_TITLE = 6;

// The header field as every table starts with it.
constexpr uint8_t NTM_TABLE_HEADER_NAME[] = "\x06" "Record";
// An unload delay of 0 is given to the indexes as this.
constexpr uint32_t NTM_TABLE_MIN_UNLOAD_DELAY = 10;

// The conversion's work folder and its completion mark (see above).
constexpr uint8_t NTM_TABLE_CONVERT_FOLDER[] = "\x09" "~convert~";
constexpr uint8_t NTM_TABLE_CONVERT_DONE[] = "\x0A" "convert.ok";

// (table id, field id, old value, old type, old size, output, new type,
// new size): non-zero stores the output in the new field.
typedef int32_t (*NTM_CONVERT_HOOK)(uint32_t tableId, uint32_t fieldId, const void *oldValue, uint16_t oldType,
                                    uint32_t oldSize, void *output, uint16_t newType, uint32_t newSize);

/* ---- creating and mounting --------------------------------------------------------- */

// 1 when the table was mounted; the table id is the caller's, whatever
// the descriptor file says.
int32_t NTM_BASE_TABLE_MOUNT_EXT(NTM_BASE *base, const uint8_t *name, uint32_t tableId, int32_t readOnly);
int32_t NTM_BASE_TABLE_MOUNT(NTM_BASE *base, const uint8_t *name, uint32_t tableId);

int32_t NTM_BASE_TABLE_CREATE_BEGIN(NTM_BASE *base, const uint8_t *name, uint32_t tableId);
int32_t NTM_BASE_TABLE_CREATE_FIELD(NTM_BASE *base, uint32_t tableId, uint32_t fieldId, const uint8_t *name,
                                    uint16_t type, uint32_t size, uint32_t flags);
int32_t NTM_BASE_TABLE_CREATE_END(NTM_BASE *base, uint32_t tableId);
// relatedBaseId 0: the same base.
int32_t NTM_BASE_TABLE_CREATE_RELATION(NTM_BASE *base, uint32_t tableId, uint32_t fieldId, uint32_t relatedTableId,
                                       uint32_t relatedKeyFieldId, uint32_t relatedBaseId);

/* ---- schema changes ------------------------------------------------------------------ */

int32_t NTM_BASE_TABLE_ADD_FIELD(NTM_BASE *base, uint32_t tableId, uint32_t fieldId, const uint8_t *name,
                                 uint16_t type, uint32_t size, uint32_t flags);
// Copies every record into the layout of newDesc (its own fields); 1 when
// every record was copied. oldLayout: the stored records have no fill
// flags. The table record is made anew: look the table up again after.
int32_t NTM_BASE_TABLE_CONVERT(NTM_BASE *base, uint32_t tableId, const NTM_DESC *newDesc, NTM_CONVERT_HOOK hook,
                               int32_t oldLayout, int32_t force);
// Every table of the base converted to its own layout (a rebuild and pack).
int32_t NTM_BASE_CONVERT(NTM_BASE *base);
// Mounting's layout check; 1 when the table is in the current layout or
// was converted to it.
int32_t _NTM_BASE_CHECK_OLD_STYLE_TABLE(NTM_TABLE *table);

/* ---- dropping and unmounting --------------------------------------------------------------- */

// Deletes the data, free-list and index files, then unmounts.
int32_t _NTM_BASE_TABLE_DROP(NTM_TABLE *table);
int32_t NTM_BASE_TABLE_UNMOUNT(NTM_BASE *base, uint32_t tableId);
int32_t _NTM_BASE_TABLE_UNMOUNT(NTM_BASE *base, NTM_TABLE *table);

/* ---- settings ---------------------------------------------------------------------------------- */

// value is read from valueAddress when one is given.
int32_t NTM_BASE_TABLE_SET_PROPERTY(NTM_BASE *base, uint32_t tableId, uint32_t property,
                                    const uint32_t *valueAddress, uint32_t value, int32_t save);
int32_t NTM_BASE_TABLE_SET_CACHE_SIZE(NTM_BASE *base, uint32_t tableId, uint32_t bytes);
// mask is limited to NTM_TABLE_F_SETTABLE; both descriptors, nothing written.
int32_t NTM_BASE_TABLE_SET_FLAGS(NTM_BASE *base, uint32_t tableId, uint32_t values, uint32_t mask);
void _NTM_BASE_TABLE_APPLY_PREFS(NTM_TABLE *table);

/* ---- checks and job requests -------------------------------------------------------------------- */

int32_t NTM_BASE_TABLE_CHECK(NTM_BASE *base, uint32_t tableId);
int32_t NTM_BASE_TABLE_REINDEX(NTM_BASE *base, uint32_t tableId);
int32_t NTM_BASE_TABLE_PACK(NTM_BASE *base, uint32_t tableId, int32_t withContainers);
// Every key of the index in key order, entries of key size (a pointer
// block, the caller frees it), or 0.
uint8_t *NTM_BASE_TABLE_GET_INDEX_DATA(NTM_BASE *base, uint32_t tableId, uint32_t keyFieldId, uint32_t *count);
