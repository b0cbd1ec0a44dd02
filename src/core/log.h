/*
 * log.h -- CP_LOG_: log files.
 *
 * A log is a text file that a module appends lines to (the error log is
 * one). Its settings record says where the files go, whether a new file is
 * started every 1, 2, 4, 6, 12 or 24 hours and whether files older than the
 * keep time are deleted. Files started by rotation are listed in an index
 * file beside them ("<index name>.dat"), so deletion works across restarts;
 * only files listed there are ever deleted.
 *
 * CP_LOG_SETTINGS, 1024 bytes, embedded in other preference records (the
 * behaviour record at offset 388), so its layout is a file format; stored
 * big-endian (CP_LOG_SETTINGS_SWAP), zero where not listed:
 *   OFFSET SIZE DESCRIPTION
 *   0      33   log name, length-prefixed, at most 32 characters: the file
 *               name without extension
 *   33     500  folder of the files, an object address (OBJURL)
 *   533    1    rotate: start a new file every period
 *   534    1    delete files older than the keep time
 *   536    4    period code, i32: 1..6 = 1, 2, 4, 6, 12, 24 hours
 *   540    4    keep code, i32: 1..6 = 1, 2, 5, 7, 14, 28 days; else 56
 *   544    33   index name, length-prefixed: the index file's name without
 *               ".dat"; empty means the log name
 *
 * Index file, in the log's folder, big-endian:
 *   0      4    entry count n
 *   4      n*44 entries, oldest first: CPT opening time (8), file name with
 *               extension, length-prefixed, at most 35 characters (36)
 * A count of 1344 or more is not trusted: the count is taken from the file
 * size when the size is 4 plus a multiple of 44, and when that differs
 * from the stored count the index came from a machine of the other byte
 * order (day numbers are swapped, names never); a size that does not fit
 * gives an empty index. An index that cannot be read is kept aside as
 * "<index name>.dat.damaged" and a new one started.
 *
 * File names: without rotation "<name>.txt"; with rotation the name cut to
 * 14 characters, "_mmdd_HHMMSS" of the opening time and ".txt".
 *
 * Main thread only: logs are made, written and disposed there; the bytes
 * reach the disk on the one writer thread all logs share (core/logwriter.h),
 * so a write never waits for the disk. A disposal returns once the file's
 * lines are written and the file is closed.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cpt.h"
#include "core/fsspec.h"
#include "core/memory.h"

struct CP_LOG_SETTINGS {
    uint8_t name[33];        // 0
    char folder[500];        // 33   OBJURL
    uint8_t rotate;          // 533
    uint8_t deleteOld;       // 534
    uint8_t pad;             // 535
    int32_t period;          // 536  CP_LOG_PERIOD_*
    int32_t keep;            // 540
    uint8_t indexName[33];   // 544
    uint8_t reserved[447];   // 577
};
static_assert(sizeof(CP_LOG_SETTINGS) == 1024 && offsetof(CP_LOG_SETTINGS, folder) == 33 &&
              offsetof(CP_LOG_SETTINGS, rotate) == 533 && offsetof(CP_LOG_SETTINGS, period) == 536 &&
              offsetof(CP_LOG_SETTINGS, keep) == 540 && offsetof(CP_LOG_SETTINGS, indexName) == 544);

// Period codes.
enum : int32_t {
    CP_LOG_PERIOD_1H = 1,
    CP_LOG_PERIOD_2H = 2,
    CP_LOG_PERIOD_4H = 3,
    CP_LOG_PERIOD_6H = 4,
    CP_LOG_PERIOD_12H = 5,
    CP_LOG_PERIOD_24H = 6,
};

// Element mask of the settings pane.
enum : uint32_t {
    CP_LOG_EDIT_NAME = 1,
    CP_LOG_EDIT_FOLDER = 2,
    CP_LOG_EDIT_ROTATE = 4,
    CP_LOG_EDIT_DELETE = 8,
};

// One index entry, 44 bytes in memory and on disk.
struct CP_LOG_INDEX_ENTRY {
    CPT opened;
    uint8_t name[36];   // length-prefixed, at most 35 characters
};
static_assert(sizeof(CP_LOG_INDEX_ENTRY) == 44);

constexpr uint32_t CP_LOG_INDEX_TRUSTED_MAX = 1344;   // counts below this are read as stored

struct CP_ASYNC_REC;
struct CP_LOG_STREAM;

// An open log: one node of gCP_LOGS.
struct CP_LOG_REC {
    LLD link;
    uint32_t id;
    uint32_t word1;                  // caller's, not interpreted
    CP_LOG_SETTINGS settings;
    CP_FSSPEC spec;                  // the current (or last) file
    CP_LOG_STREAM *file;             // null while closed
    CP_ASYNC_REC *newFileTimer;
    CP_ASYNC_REC *deleteTimer;
    uint32_t indexCount;
    CP_LOG_INDEX_ENTRY *index;       // growable array (MEM_DB)
    uint32_t word2, word3;           // caller's, not interpreted
    uint32_t reopenAfter;            // ticks: no new open before (0: at once)
};

extern CP_LOG_REC *gCP_LOGS;
extern uint32_t gCP_LOG_ID;
// For each period code (row 0 is code 1) and hour of the day: the hour the
// next file starts at, 0 meaning midnight of the next day.
extern const uint8_t gCP_LOG_NEW_INTERVAL[6][24];

/* ---- settings -------------------------------------------------------------- */

// Defaults: name and index name "log file", the application's settings
// folder, period 1, keep 1. 0 when the folder cannot be found or written
// as an address (the record then stays zero).
int32_t CP_LOG_SETTINGS_INIT(CP_LOG_SETTINGS *s);
// Host <-> big-endian, its own inverse.
void CP_LOG_SETTINGS_SWAP(CP_LOG_SETTINGS *s);

// A log name made usable (typed or stored): line ends and blanks trimmed at
// the end, everything from the first "." on dropped, characters a file name
// cannot hold replaced.
void _CP_LOG_SETTINGS_CLEAN_NAME(uint8_t *name);

/* ---- logs -------------------------------------------------------------------- */

// The new log's id, or 0 (null settings, no memory). Opens no file.
uint32_t CP_LOG_NEW(const CP_LOG_SETTINGS *s, uint32_t word1, uint32_t word2, uint32_t word3);
// Queues the text's bytes (no line end added) at the end of the log's file,
// opening it when needed. 1 when queued.
int32_t CP_LOG_WRITE_STRING(uint32_t id, const uint8_t *text);
// flag non-zero: writes still queued are dropped, not written.
void CP_LOG_DISPOSE(uint32_t id, int32_t flag);

/* ---- internals, open for tests --------------------------------------------------- */

CP_LOG_REC *_CP_LOG_FIND_BY_ID(uint32_t id);
// Keep time in days for a keep code.
int32_t _CP_LOG_KEEP_DAYS(int32_t keep);
// When the file opened at `now` is to be replaced.
void _CP_LOG_NEXT_FILE_TIME(const CPT *now, int32_t period, CPT *due);
// The file name (at most 35 characters) for a file opened at `now`.
void _CP_LOG_FILE_NAME(const CP_LOG_SETTINGS *s, const CPT *now, uint8_t *name);
// Index bytes <-> entries. PARSE answers the entry count and hands out a
// new growable array (null when empty); BUILD a new memory block.
uint32_t _CP_LOG_INDEX_PARSE(const uint8_t *bytes, size_t size, CP_LOG_INDEX_ENTRY **entries);
uint8_t *_CP_LOG_INDEX_BUILD(const CP_LOG_INDEX_ENTRY *entries, uint32_t count, size_t *size);

int32_t _CP_LOG_FILE_OPEN(CP_LOG_REC *log);
void _CP_LOG_FILE_CLOSE(CP_LOG_REC *log, int32_t flag);
int32_t _CP_LOG_FILE_EXISTS(const CP_LOG_SETTINGS *s, const uint8_t *name, CP_FSSPEC *spec);
int32_t _CP_LOG_ADMIN_FILE_READ(CP_LOG_REC *log);
int32_t _CP_LOG_ADMIN_FILE_WRITE(CP_LOG_REC *log);
void _CP_LOG_NEW_LOG_SET_TIMER(CP_LOG_REC *log);
void _CP_LOG_DELETE_LOGS_SET_TIMER(CP_LOG_REC *log, uint32_t seconds);
// One deletion pass (what the deletion timer does when it fires).
void _CP_LOG_DELETE_EXPIRED(CP_LOG_REC *log);
