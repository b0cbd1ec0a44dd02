/*
 * exchange.h -- records out to files and back into tables.
 *
 * Formats, by the number the dialogs and callers use:
 *   1  tab-delimited text ('TEXT', creator 'ttxt'), written and read;
 *   2  offered in the lists, but nothing is written or read;
 *   3  the native record file ('NTME'), written and read without dialogs;
 *   other numbers go to the exchange hooks (codes 15 and 16).
 *
 * Tab-delimited text: a header line of field names, then one line per
 * record; every exported field, in the order of the field array, gives its
 * text and one TAB, so each line ends with a TAB before the line end (CR,
 * LF, both or neither). A TAB, CR or LF inside a name or value is written
 * as a blank, so every line keeps its columns.
 *
 * Native record file, three sections each opened by a 12-byte head
 * {u32 tag, u32 value, u32 count}, big-endian:
 *
 *   OFFSET      SIZE       DESCRIPTION
 *   0           4          'SWIX' ('XIWS': every word is little-endian)
 *   4           4          the exporting cursor's flags (bit 0: raw layout)
 *   8           4          0
 *   12          4          'FIEL'
 *   16          4          72, the size of one field descriptor
 *   20          4          n, the field descriptors
 *   24          72 n       NTM_FIELD in the export order, NTM_FIELD_F_EXPORT
 *                          on the chosen ones
 *   24 + 72n    4          'DATA'
 *   28 + 72n    4          0
 *   32 + 72n    4          r, the records
 *   36 + 72n    size r     the records whole, in the cursor's layout
 *
 * A native file is read back only into a table whose cursor has the same
 * fields (count, ids, types, sizes and offsets) and only when its r records
 * are all in the file.
 *
 * Exports run one record per idle step on a detached clone of the cursor,
 * or to the end inside the call when asked to be synchronous. Imports and
 * prints run to the end inside the call.
 *
 * Printing writes the first 30 shown fields as an HTML page to a private
 * temporary file (mkstemp), hands it to the system's printing and removes
 * it once the print command has taken it.
 *
 * The field array is a copy of the cursor's: NTM_FIELD_F_EXPORT marks the
 * fields to write.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/fsspec.h"
#include "core/types.h"
#include "db/cursor.h"

struct CP_FSSPEC;
struct CP_PROGRESS;
struct FT_FILEREF;
struct CLS_CLIENT;
struct N_RV;

constexpr uint32_t NTM_EXCHANGE_TEXT_CREATOR = 0x74747874;   // 'ttxt'
constexpr uint32_t NTM_EXCHANGE_TEXT_TYPE = 0x54455854;      // 'TEXT'
constexpr uint32_t NTM_EXCHANGE_NATIVE_TYPE = CP_FOURCC("NTME");
// Section tags of the native file.
constexpr uint32_t NTM_EXCHANGE_TAG_SWIX = CP_FOURCC("SWIX");
constexpr uint32_t NTM_EXCHANGE_TAG_XIWS = CP_FOURCC("XIWS");   // 'SWIX' in the other byte order
constexpr uint32_t NTM_EXCHANGE_TAG_FIEL = CP_FOURCC("FIEL");
constexpr uint32_t NTM_EXCHANGE_TAG_DATA = CP_FOURCC("DATA");

enum : int32_t {
    NTM_EXCHANGE_FORMAT_TEXT = 1,
    NTM_EXCHANGE_FORMAT_NONE = 2,     // listed, never read or written
    NTM_EXCHANGE_FORMAT_NATIVE = 3,
};
// Which list of the cursor is exported.
enum : int32_t { NTM_EXCHANGE_SET_RECORDS = 0, NTM_EXCHANGE_SET_SELECTION = 1 };

// Resources: the string list, the format menu, the two dialogs.
constexpr int16_t NTM_EXCHANGE_STR_LIST = 9204;
constexpr int16_t NTM_EXCHANGE_FORMAT_MENU = 9204;
constexpr int16_t NTM_EXCHANGE_EXPORT_DLOG = 9207;
constexpr int16_t NTM_EXCHANGE_IMPORT_DLOG = 9208;
enum : int16_t {
    NTM_EXCHANGE_STR_SAVE_PROMPT = 1,
    NTM_EXCHANGE_STR_OPEN_PROMPT = 2,
    NTM_EXCHANGE_STR_FORMAT_TITLE = 3,
    NTM_EXCHANGE_STR_EXPORT_PROGRESS = 4,
    NTM_EXCHANGE_STR_EXPORT_TEXT = 5,
    NTM_EXCHANGE_STR_NOT_IMPORTED = 6,
    NTM_EXCHANGE_STR_IMPORT_TEXT = 7,
    NTM_EXCHANGE_STR_FORMAT_FIRST = 8,     // 8, 9, 10: formats 1, 2, 3
    NTM_EXCHANGE_STR_IMPORT_PROGRESS = 11,
    NTM_EXCHANGE_STR_BAD_NATIVE = 12,      // a native file that does not fit the table
};

// One running export; zero-filled when made.
struct NTM_EXCHANGE_EXPORT_STATE {
    uint32_t hookId;          // the idle hook; 0 for a synchronous export
    uint8_t cr, lf;           // line-end options of format 1
    uint16_t set;             // NTM_EXCHANGE_SET_*
    int32_t format;
    NTM_FIELD *fields;        // the field-array copy (pointer block), export order
    uint16_t fieldCount;
    uint32_t recordCount;
    uint32_t next;            // index of the next record to write
    NTM_CURS *cursor;         // the clone of an idle export, else the caller's
    uint8_t clone;            // the cursor is the export's own clone
    uint32_t cursorFlags;     // the exporting cursor's flags
    FT_FILEREF *file;
    CP_FSSPEC spec;           // the file, removed when a write fails
    CP_PROGRESS *progress;
    uint8_t failed;           // a write failed: the file goes at the end
    uint8_t *buffer;          // one record (pointer block)
    uint8_t *out;             // bytes not yet written (pointer block)
    uint32_t outUsed;
};

// One column of an import; the column array is a pointer block.
struct NTM_EXCHANGE_COLUMN {
    uint32_t fieldId;         // the field it lands in; 0 not imported
    uint8_t sample[256];      // its text on the shown line, length-prefixed
};
// One import; zero-filled when made.
struct NTM_EXCHANGE_IMPORT_STATE {
    int32_t format;
    NTM_EXCHANGE_COLUMN *columns;
    uint16_t columnCount;
    uint32_t line;            // the line shown in the mapping dialog, from 0
    N_RV *rv;                 // the mapping dialog's row view while it runs
    uint8_t noDialogs;        // a refused file is only logged, not shown
};

// A pointer block copy of the cursor's fields with the default choice
// marked: every field after the record header that is not hidden. Null
// when the cursor has no fields or memory runs out.
NTM_FIELD *NTM_EXCHANGE_EXPORT_FIELDS(const NTM_CURS *c);

/* ---- export -------------------------------------------------------------------- */

// Exports the records (set 0) or the selection (set 1). A null file asks
// with the save dialog, format 0 with the export dialog. 1 when the export
// was started (idle) or done (synchronous; also a native export of no
// records, which writes no file); 0 when the user cancelled, the format is
// not 1 or 3, or the file cannot be made or written.
int32_t NTM_EXCHANGE_EXPORT(NTM_CURS *c, int32_t set, const CP_FSSPEC *file, int32_t format, int32_t reserved,
                            int32_t synchronous);
// The export without dialogs: fields is a copy the export takes over (it
// is freed at the end, also on failure). Answers as NTM_EXCHANGE_EXPORT.
int32_t _NTM_EXCHANGE_EXPORT_START(NTM_CURS *c, int32_t set, const CP_FSSPEC *file, int32_t format,
                                   NTM_FIELD *fields, uint16_t count, uint8_t cr, uint8_t lf, int32_t synchronous);
// The running idle exports (tests).
uint32_t _NTM_EXCHANGE_EXPORT_RUNNING(void);

// Open the file and write what comes before the records; 1/0.
int32_t _NTM_EXCHANGE_EXPORT_TABDEL(NTM_EXCHANGE_EXPORT_STATE *s);
int32_t _NTM_EXCHANGE_EXPORT_NATIVE(NTM_EXCHANGE_EXPORT_STATE *s);
// One record; 1/0.
int32_t _NTM_EXCHANGE_EXPORT_TABDEL_IDLE(NTM_EXCHANGE_EXPORT_STATE *s);
int32_t _NTM_EXCHANGE_EXPORT_NATIVE_IDLE(NTM_EXCHANGE_EXPORT_STATE *s);

/* ---- import -------------------------------------------------------------------- */

// Imports a file into the table (remote with a client). A null file asks
// with the open dialog, format 0 asks the exchange hooks and then the
// user. 1 when records were imported (format 1: the file was read; format
// 3: the records were handed to the table), the hook's answer for other
// formats, 0 when cancelled, refused or unreadable, and for format 2.
int32_t NTM_EXCHANGE_IMPORT(uint32_t baseId, uint32_t tableId, CLS_CLIENT *client, const CP_FSSPEC *file,
                            int32_t format, int32_t noDialogs);

// The columns of the file's first line, column i mapped to field i; 0 when
// the file is not tab-delimited text (or cannot be read).
int32_t _NTM_EXCHANGE_IMPORT_PEEK_RECORD_SETUP(NTM_CURS *c, const CP_FSSPEC *file, NTM_EXCHANGE_IMPORT_STATE *s);
// The samples of line n (from 0); 0 when the file has no such line.
int32_t _NTM_EXCHANGE_IMPORT_PEEK_Nth_RECORD(const CP_FSSPEC *file, NTM_EXCHANGE_IMPORT_STATE *s, uint32_t n);
// The choice of the mapping pop-up for a column: item 1 or 2 unmaps it,
// item k + 3 maps it to field k of the cursor's descriptor; 0 for an
// item or column out of range.
int32_t _NTM_EXCHANGE_IMPORT_MAP(const NTM_CURS *c, NTM_EXCHANGE_IMPORT_STATE *s, uint32_t column, int32_t item);
// Reads the records into the table through the cursor.
int32_t _NTM_EXCHANGE_IMPORT_RECORDS(NTM_CURS *c, const CP_FSSPEC *file, NTM_EXCHANGE_IMPORT_STATE *s);

/* ---- print --------------------------------------------------------------------- */

// Prints the records (set 0) or the selection (set 1) under `title`
// (length-prefixed); 1 when printed, 0 when the page cannot be made or
// printing fails.
int32_t NTM_EXCHANGE_PRINT(NTM_CURS *c, int32_t set, int32_t reserved, const uint8_t *title);
// Removes the printed pages kept long enough (all of them with `all`, as at
// exit); answers how many are still kept.
uint32_t _NTM_EXCHANGE_PRINT_PAGES_SWEEP(int32_t all);
