/*
 * comxwatch.h -- XML import watch folders: one folder object per row of
 * the content base's table XMLI, looked into on a timer; each document
 * found is imported (comximp.h), through the folder's mapping file when it
 * is in another vocabulary (comxmap.h), and then deleted, or moved into the
 * folder's "Skipped Files" when it cannot be parsed, recognised or mapped.
 *
 * XMLI row: 'NAME' the folder's name; 'PATH' the watched folder's object
 * address; 'DATA' the mapping file's object address (empty: documents come
 * in the import format); 'FLAG' bit 1: drop line breaks and tabs from
 * element contents.
 *
 * Scan: first 30 s after the rows were loaded (or what the engine's
 * settings say, comsetup.h), then every second while any folder had files
 * waiting, else every 10 s. Each scan imports at most one
 * file; the folders take turns; a folder lists its files again (no folders,
 * no names beginning with ".") only once every listed file was processed.
 *
 * Skipped files keep their name inside "Skipped Files": "name.ext", then
 * "name [1].ext", "name [2].ext", ... , each at most 63 characters (the
 * base name is cut to fit).
 *
 * Invariants:
 *  (1) at most one folder object holds the turn, and one does whenever the
 *      list is not empty.
 *  (2) the scan timer lives no longer than the engine record: the stop
 *      aborts it before the record goes.
 *  (3) a folder object exists only with a resolved folder and, when a
 *      mapping file is set, its parsed mapping.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>

struct CP_FSSPEC;

enum : int32_t {
    KELDCOM_XWATCH_E_NOT_XML = -1,
    KELDCOM_XWATCH_E_NOT_IMPORT = -5,
    KELDCOM_XWATCH_E_NO_ROOT = -6,
    KELDCOM_XWATCH_E_MAP = -7,
    KELDCOM_XWATCH_E_FOLDER = -13,
    KELDCOM_XWATCH_E_NOT_FILE = -14,    // not a regular file (a FIFO, a device), or unreadable
    KELDCOM_XWATCH_E_TOO_LARGE = -15,   // larger than KELDCOM_XWATCH_MAX_BYTES
};
// The largest document a watch folder imports: it is read whole and its
// tree takes a few times its size. A larger one is skipped unread.
constexpr uint64_t KELDCOM_XWATCH_MAX_BYTES = 16u << 20;

enum : uint32_t {
    KELDCOM_XWATCH_BUSY_SCAN = 1,
    KELDCOM_XWATCH_IDLE_SCAN = 10,
    KELDCOM_XWATCH_FLAG_DROP_BREAKS = 0x1,
    KELDCOM_XWATCH_OLD_ID = 1,        // the row converted from the old fixed folder
    KELDCOM_XWATCH_SKIPPED_NAME_MAX = 63,
};

constexpr char KELDCOM_XWATCH_OLD_FOLDER[] = "XML Import";
constexpr char KELDCOM_XWATCH_OLD_MAPPING[] = "KELDImportMapping.xml";
constexpr char KELDCOM_XWATCH_SKIPPED[] = "Skipped Files";

// The engine's start and stop. modules: the folder holding "COM".
void KELDCOM_XWATCH_INIT(const CP_FSSPEC *modules);
void KELDCOM_XWATCH_KILL(void);

// Folder objects now (tests).
uint32_t _KELDCOM_XWATCH_FOLDER_COUNT(void);
// The first free name for the file in the folder (a POSIX path).
std::string _KELDCOM_XWATCH_SKIPPED_NAME(const std::string &folder, const std::string &file);
