/*
 * bampkjob.h -- the packager's job steps: within each step of a run every
 * job starts one request per selected clip and specification (material
 * queries, encode requests, metadata jobs) or one per destination with
 * files (transfers), counts the requests still busy, registers each
 * produced file against its transfer and, when its last request of the
 * step ends, reports to its group. Produced files with `saveAs` are named
 * through the metadata engine ("<bla>" + template + "</bla>") and the
 * naming rule (KELD_BAM_BACK_FILE_RENAME_FIX).
 *
 * Every step starter writes the job's summary text into text (256 bytes,
 * length-prefixed) for the group's system message, or the failing
 * request's text on failure.
 *
 * Invariants:
 *  (1) completions find their group, job and entry by ids; an answer
 *      whose group, job or entry is gone is dropped.
 *  (2) a job's busy count of a step goes from its number of entries down
 *      to 0 once; at 0 the group hears of it.
 *  (3) a resolved name is one file-name component: at most 63 bytes,
 *      never empty, "." or "..", no "/", ":" or NUL.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>

struct CP_FSSPEC;
struct KELD_BAM_PACK_GROUP;
struct KELD_BAM_PACK_JOB;
struct KELD_BAM_PACK_MD_RESULT;
struct KELD_BAM_PACK_PROXY_RESULT;
struct KELD_BAM_PACK_TRANSFER_RESULT;
struct NTM_CURS;
struct XML_PARSER;

// Texts of the job steps (string list 3312), by item.
enum : int16_t {
    KELD_BAM_PACK_S_CLIP = 18, KELD_BAM_PACK_S_MATERIAL_FLAVOUR = 19, KELD_BAM_PACK_S_QUERY = 20,
    KELD_BAM_PACK_S_QUERIES = 21, KELD_BAM_PACK_S_CLIPS = 22, KELD_BAM_PACK_S_SPEC = 23,
    KELD_BAM_PACK_S_SPECS = 24, KELD_BAM_PACK_S_MATERIAL = 25, KELD_BAM_PACK_S_MATERIALS = 26,
    KELD_BAM_PACK_S_ERROR = 27, KELD_BAM_PACK_S_NAME_NOT_STARTED = 28, KELD_BAM_PACK_S_NO_MEMORY = 29,
    KELD_BAM_PACK_S_NEW_NAME = 30, KELD_BAM_PACK_S_REQUEST = 31, KELD_BAM_PACK_S_REQUESTS = 32,
    KELD_BAM_PACK_S_FORMATS = 33, KELD_BAM_PACK_S_MD_FILE = 34, KELD_BAM_PACK_S_FILE = 35,
    KELD_BAM_PACK_S_FILES = 36, KELD_BAM_PACK_S_DEST = 37, KELD_BAM_PACK_S_DESTS = 38,
    KELD_BAM_PACK_S_TO_DESTINATION = 43, KELD_BAM_PACK_S_TO_SENDER = 44, KELD_BAM_PACK_S_TO_ITEM_VARIABLE = 45,
    KELD_BAM_PACK_S_TO_VARIABLE = 46,
};
// Names keep 63 bytes.
constexpr uint32_t KELD_BAM_PACK_NAME_MAX = 63;

// The step starters: 1 (materials, metadata) or the number of requests
// (encodings, transfer jobs), 0 for none or a failure (text: the reason).
int32_t _KELD_BAM_PACK_JOB_EXPORT_MATERIAL(KELD_BAM_PACK_GROUP *group, KELD_BAM_PACK_JOB *job, uint8_t *text);
uint32_t _KELD_BAM_PACK_JOB_ENCODE_CLIPS(KELD_BAM_PACK_GROUP *group, KELD_BAM_PACK_JOB *job, uint8_t *text);
int32_t _KELD_BAM_PACK_JOB_METADATA_CREATE(KELD_BAM_PACK_GROUP *group, KELD_BAM_PACK_JOB *job, uint8_t *text);
uint32_t _KELD_BAM_PACK_JOB_TRANSFER(KELD_BAM_PACK_GROUP *group, KELD_BAM_PACK_JOB *job, uint8_t *text);
// A destination of the job has files.
int32_t _KELD_BAM_PACK_JOB_TRANSFER_IS_QUEUED(const KELD_BAM_PACK_JOB *job);

// The hooks and completions (user, refcon: the entry's or job's id).
int32_t _KELD_BAM_PACK_JOB_EXPORT_MATERIAL_CLIP2MAT_CURS_HOOK(NTM_CURS *cursor, int32_t message, void *data,
                                                              uintptr_t entryId);
int32_t _KELD_BAM_PACK_JOB_EXPORT_MATERIAL_CURS_HOOK(NTM_CURS *cursor, int32_t message, void *data, uintptr_t entryId);
void _KELD_BAM_PACK_JOB_ENCODE_CLIPS_PROGRESS(uint32_t requestId, const void *value, uint32_t kind, uintptr_t jobId);
void _KELD_BAM_PACK_JOB_ENCODE_CLIPS_COMPLETION(uint32_t requestId, const KELD_BAM_PACK_PROXY_RESULT *result,
                                                int32_t success, uintptr_t jobId);
void _KELD_BAM_PACK_JOB_METADATA_CREATE_COMPLETION(uint32_t requestId, const KELD_BAM_PACK_MD_RESULT *result,
                                                   int32_t success, uintptr_t jobId);
void _KELD_BAM_PACK_JOB_TRANSFER_PROGRESS(uint32_t requestId, uint32_t value, uint32_t index, uint32_t kind,
                                          uintptr_t jobId);
void _KELD_BAM_PACK_JOB_TRANSFER_COMPLETION(uint32_t requestId, const KELD_BAM_PACK_TRANSFER_RESULT *result,
                                            int32_t success, uintptr_t jobId);
// A name resolution's completion (refcon: the resolution's id).
void _KELD_BAM_PACK_JOB_RESOLVE_FILENAME_COMPLETION(uint32_t requestId, const KELD_BAM_PACK_MD_RESULT *result,
                                                    int32_t success, uintptr_t resolutionId);

// The CSV file of a generated document: the root's "row" children, each
// its "column" texts joined by the delimiter, a CR after each row. 1 when
// written.
int32_t _KELD_BAM_PACK_JOB_METADATA_XML_TO_CSV_FILE(XML_PARSER *tree, const CP_FSSPEC *file, const uint8_t *delimiter);

// The naming rule on a length-prefixed name (256 bytes): the strip
// characters and NUL bytes removed, cut to 63 less the extension's length,
// the extension appended, characters not allowed in file names replaced.
void KELD_BAM_BACK_FILE_RENAME_FIX(uint8_t *name, const uint8_t *strip, const uint8_t *extension);

// Name resolutions still waiting (tests); all dropped (tests, stop).
uint32_t _KELD_BAM_PACK_RESOLUTION_COUNT(void);
void _KELD_BAM_PACK_RESOLUTION_RESET(void);
