/*
 * bampack.h -- the packager's records: loaded packagers, their groups (one
 * run of a packager on a set of clips) and jobs (one target within a run)
 * with what a target of the definition file asks for, the files a job
 * produced, and the deletion of files some seconds later.
 *
 * Protocol: KELD_BAM_PACK_OPEN (or the run's start) loads a definition and
 * keeps it, with its tree, until KELD_BAM_PACK_DISPOSE. A run adds a group
 * (_KELD_BAM_PACK_GROUP_ADD), builds its jobs from the targets
 * (_KELD_BAM_PACK_GROUP_ADD_JOBS), records the files its steps produce
 * (_KELD_BAM_PACK_JOB_ADD_FILE) and ends with _KELD_BAM_PACK_GROUP_DISPOSE,
 * which calls the group's completion when the group was started.
 *
 * Invariants:
 *  (1) group, job and material-query entry ids come from one counter
 *      (gKELD_BAM_PACK_IDs, incremented before use, never reset): unique
 *      and never 0.
 *  (2) a group is linked to its packager or, once its disposal waits for
 *      an outstanding answer (busy), to gKELD_BAM_PACK_ORPHANS with pack
 *      null; hooks find it by id (_KELD_BAM_PACK_GROUP_FIND_BY_ID), never
 *      by a kept pointer.
 *  (3) a job belongs to exactly one group and dies with it.
 *  (4) a destination's address never holds a password: one read from a
 *      definition moves into the credentials file as the tree is loaded.
 *
 * Main thread only: the timer, the cursor and reply hooks run there.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "core/fsspec.h"
#include "core/objurl.h"

struct CP_ASYNC_REC;
struct KELD_PROP_DATA;
struct NTM_CURS;
struct XML_NODE;
struct XML_PARSER;

// Texts of the packager (string list 3312), by item.
constexpr int16_t KELD_BAM_PACK_STR_LIST = 3312;
enum : int16_t {
    KELD_BAM_PACK_S_VERSION = 1,
    KELD_BAM_PACK_S_NO_FLAVOURS = 2,
    KELD_BAM_PACK_S_NO_CONTAINERS = 3,
    KELD_BAM_PACK_S_NO_COMPONENTS = 4,
    KELD_BAM_PACK_S_NO_ENCODER = 5,
    KELD_BAM_PACK_S_NO_METADATA = 6,
    KELD_BAM_PACK_S_PARSER = 7,
    KELD_BAM_PACK_S_TARGET = 8,
    KELD_BAM_PACK_S_PROPERTY = 9,
    KELD_BAM_PACK_S_FORMAT = 10,
    KELD_BAM_PACK_S_FLAVOUR = 11,
    KELD_BAM_PACK_S_COMPONENT = 12,
    KELD_BAM_PACK_S_CONTAINER = 13,
    KELD_BAM_PACK_S_XML_FILE = 14,
    KELD_BAM_PACK_S_CSV_FILE = 15,
    KELD_BAM_PACK_S_DESTINATION = 16,
    KELD_BAM_PACK_S_RETURN = 17,
    KELD_BAM_PACK_S_COM_PREFS_FAILED = 39,
    KELD_BAM_PACK_S_SYNC_DELAY = 40,
    KELD_BAM_PACK_S_ITEM_VARIABLE = 41,
    KELD_BAM_PACK_S_VARIABLE = 42,
};

// System messages of the packager (module 64, to the initiating station).
enum : uint32_t {
    KELD_BAM_PACK_SMES_PARSE = 48,
    KELD_BAM_PACK_SMES_INACTIVE = 49,
    KELD_BAM_PACK_SMES_EMPTY = 50,
    KELD_BAM_PACK_SMES_CRITERIA = 51,
    KELD_BAM_PACK_SMES_METADATA = 56,
    KELD_BAM_PACK_SMES_CONTENT = 57,
    KELD_BAM_PACK_SMES_FOLDER_URL = 76,
    KELD_BAM_PACK_SMES_FOLDER_CREATE = 78,
    KELD_BAM_PACK_SMES_TRANSFER = 84,
};

// Criterion operators.
enum : uint16_t {
    KELD_BAM_PACK_OP_EQUALS = 4, KELD_BAM_PACK_OP_NOT = 5, KELD_BAM_PACK_OP_LESS = 6,
    KELD_BAM_PACK_OP_GREATER = 7, KELD_BAM_PACK_OP_CONTAINS = 12,
};
constexpr uint32_t KELD_BAM_PACK_CRITERION_PROPERTY = 1;

// Metadata file kinds, produced file kinds, transfer kinds.
enum : uint32_t { KELD_BAM_PACK_MD_XML = 1, KELD_BAM_PACK_MD_CSV = 2 };
enum : uint32_t { KELD_BAM_PACK_FILE_CONTENT = 1, KELD_BAM_PACK_FILE_METADATA = 2 };
enum : uint32_t {
    KELD_BAM_PACK_XFER_DESTINATION = 0, KELD_BAM_PACK_XFER_CLIPBOARD = 1, KELD_BAM_PACK_XFER_PRINT = 2,
    KELD_BAM_PACK_XFER_OPEN = 3, KELD_BAM_PACK_XFER_VARIABLE = 100,
};

constexpr uint32_t KELD_BAM_PACK_DELETE_SECONDS = 5;

struct KELD_BAM_PACK_CRITERION {
    uint32_t kind;                        // KELD_BAM_PACK_CRITERION_PROPERTY
    uint8_t name[64];                     // the property's name
    uint16_t op;                          // KELD_BAM_PACK_OP_*
    std::vector<std::vector<uint8_t>> values;   // each 256 bytes, length-prefixed, never empty
};

// A `format` of encodingProfiles or stills.
struct KELD_BAM_PACK_ENCODE_SPEC {
    uint8_t formatName[64];
    uint8_t containerName[64];
    uint32_t formatId;
    uint32_t containerId;                 // 0: the render manager's choice
    uint16_t destinationId;
    uint8_t saveAs;
    uint8_t saveAsName[256];              // macro template of the file name
    uint8_t strip[64];
    uint8_t extension[16];                // at most 5; empty: the encoded file's own
};

// A `material` of materials.
struct KELD_BAM_PACK_MATERIAL_SPEC {
    uint32_t flavourId, containerId, componentId;   // 0: any
    uint16_t destinationId;
    uint8_t flavourName[64], componentName[64], containerName[64];
    uint8_t copyReferencedFiles;
    uint8_t saveAs;
    uint8_t saveAsName[256];
    uint8_t strip[64];
    uint8_t extension[16];
};

struct KELD_BAM_PACK_MD_ATTRIBUTE {
    uint8_t name[256];
    uint8_t value[256];
};

// An xmlFile or csvFile: also the request of the metadata engine. The
// blocks (attributes, templates) are the descriptor's own, made with
// MEM_NEW_PTR and freed by _KELD_BAM_PACK_JOB_METADATA_DISPOSE.
struct KELD_BAM_PACK_MD_DESC {
    uint32_t kind;                        // KELD_BAM_PACK_MD_*
    uint8_t prefix[64];                   // at most 5
    uint8_t extension[16];                // at most 5, ".xml" or ".txt" by default
    uint8_t delimiter[16];                // one character, "," by default
    uint8_t unique[16];                   // "-" and 8 hexadecimal digits, or empty
    uint8_t strip[64];
    uint8_t saveAs;
    uint8_t saveAsName[256];
    uint16_t destinationId;
    uint8_t deleteFile;
    KELD_BAM_PACK_MD_ATTRIBUTE *attributes;
    uint32_t attributeCount;
    char *content;                        // XML text of the template root
    char *subClipTemplate;                // or null
    char *markerTemplate;                 // or null
    uint8_t subClipElement[256];
    uint8_t markerElement[256];
};

// A produced file queued for a transfer.
struct KELD_BAM_PACK_FILE_ENTRY {
    uint32_t clipId;
    CP_FSSPEC file;
    uint32_t kind;                        // KELD_BAM_PACK_FILE_*
    uint8_t copyReferencedFiles;
    uint8_t newName;
    uint8_t name[256];
    uint32_t percent;
    uint32_t jobId;                       // its transfer job
};

// One active transfer element of a target.
struct KELD_BAM_PACK_DEST {
    uint8_t targetName[64];
    uint32_t clientId;                    // destinations and returnToSender
    OBJURL url;                           // destinations; never with a password
    uint16_t id;
    uint8_t zip;
    CP_FSSPEC archive;                    // the target folder and the archive's name
    uint32_t kind;                        // KELD_BAM_PACK_XFER_*
    uint8_t itemVariable;
    uint8_t variable[64];
    std::vector<KELD_BAM_PACK_FILE_ENTRY> files;
};

struct KELD_BAM_PACK_NEW_NAME {
    uint32_t clipId;
    uint32_t formatId;                    // 0 for materials
    uint8_t name[256];
};

// The step entries of a job (filled by the job steps).
struct KELD_BAM_PACK_MATERIAL_ENTRY {
    uint32_t id;
    uint32_t clipId;
    uint32_t spec;                        // index of its material specification
    NTM_CURS *links;                      // 'COME' of the clip
    NTM_CURS *materials;                  // 'MEDI' of those links
    uint8_t busy;                         // until its files are registered
    uint16_t resolutions;                 // file names still being resolved
};
struct KELD_BAM_PACK_ENCODE_ENTRY {
    uint32_t requestId;                   // of the encode requests, 0 none
    uint32_t clipId;
    uint32_t spec;
    uint8_t busy;                         // until its file is registered
    uint32_t percent;
};
struct KELD_BAM_PACK_MD_ENTRY {
    uint32_t requestId;                   // of the metadata engine, 0 none
    uint32_t clipId;
    uint32_t desc;                        // index of its descriptor (freed once all started)
    uint16_t destinationId;
    uint8_t deleteFile;
    uint8_t busy;
    uint8_t written;
    CP_FSSPEC file;                       // the written file
};
struct KELD_BAM_PACK_TRANSFER_ENTRY {
    uint32_t requestId;                   // of the transfers, 0 none
    uint32_t dest;                        // index of the job's destination
    uint32_t percent;
    uint8_t busy;
};

struct KELD_BAM_PACK_GROUP;

struct KELD_BAM_PACK_JOB {
    uint32_t id;
    KELD_BAM_PACK_GROUP *group;
    uint8_t targetName[256];
    CP_FSSPEC folder;
    std::vector<uint32_t> clips;          // selected
    std::vector<KELD_BAM_PACK_MATERIAL_ENTRY> materialEntries;
    uint32_t materialBusy;
    std::vector<KELD_BAM_PACK_ENCODE_ENTRY> encodeEntries;
    uint32_t encodeBusy;
    std::vector<KELD_BAM_PACK_MD_ENTRY> metadataEntries;
    uint32_t metadataBusy;
    std::vector<KELD_BAM_PACK_TRANSFER_ENTRY> transferEntries;
    uint32_t transferBusy;
    std::vector<KELD_BAM_PACK_CRITERION> criteria;
    std::vector<KELD_BAM_PACK_ENCODE_SPEC> encodes;
    std::vector<KELD_BAM_PACK_MATERIAL_SPEC> materials;
    std::vector<KELD_BAM_PACK_MD_DESC> metadata;
    std::vector<KELD_BAM_PACK_DEST> transfers;
    std::vector<KELD_BAM_PACK_NEW_NAME> newNames;
};

struct KELD_BAM_PACK_PROP_SLOT {
    uint32_t clipId;
    uint32_t requestId;                   // 0 once answered
    uint8_t found;
    KELD_PROP_DATA *data;
};
struct KELD_BAM_PACK_PROPERTY {
    uint8_t name[64];
    std::vector<KELD_BAM_PACK_PROP_SLOT> slots;   // one a clip, in the clip cursor's order
};

struct KELD_BAM_PACK;

// (group id, 0, success, reference)
typedef void (*KELD_BAM_PACK_COMPLETION)(uint32_t groupId, int32_t zero, int32_t success, uintptr_t refcon);

struct KELD_BAM_PACK_GROUP {
    KELD_BAM_PACK *pack;                  // null once unlinked
    uint32_t runId;                       // the script run that started it
    uint8_t busy, disposePending, success, started;
    uint8_t starting;                     // a step's requests are being started
    std::vector<uint32_t> clipIds;
    NTM_CURS *clips;                      // 'KLDC' CLIP
    uint32_t propertiesOutstanding;
    std::vector<KELD_BAM_PACK_PROPERTY> properties;
    uint32_t materialJobs, encodeJobs, metadataJobs, transferJobs;   // still busy in that step
    uint32_t jobCount;
    std::vector<KELD_BAM_PACK_JOB *> jobs;   // in target order
    uint32_t id;
    uint32_t clientId;                    // the initiating station, 0 none
    uint32_t encodeRequests, transferRequests;
    KELD_BAM_PACK_COMPLETION completion;
    uintptr_t refcon;
};

struct KELD_BAM_PACK {
    OBJURL url;                           // of the definition file: the key
    XML_PARSER *parser;                   // with the parsed definition
    std::vector<KELD_BAM_PACK_GROUP *> groups;
};

extern std::vector<KELD_BAM_PACK *> gKELD_BAM_PACKS;          // newest last
extern std::vector<KELD_BAM_PACK_GROUP *> gKELD_BAM_PACK_ORPHANS;
extern uint32_t gKELD_BAM_PACK_IDs;
extern std::vector<CP_FSSPEC> gKELD_BAM_PACK_DELETE_FILES;
extern CP_ASYNC_REC *gKELD_BAM_PACK_DELETE_FILES_TIMER;

// Loads and checks a packager for the administration interface: 1 when it
// is loaded (at once when it was), else 0 with the reason in error (256
// bytes, length-prefixed). show: its tree's window is shown.
int32_t KELD_BAM_PACK_OPEN(const char *url, uint8_t *error, int32_t show);
int32_t KELD_BAM_PACK_IS_OPEN(const char *url);
// Unloads the packager of url, or every one with all set; with none left
// the encode requests and the metadata engine stop.
void KELD_BAM_PACK_DISPOSE(const char *url, int32_t all);
// A packager record with its definition parsed, or null (nothing kept).
KELD_BAM_PACK *_KELD_BAM_PACK_INIT(const char *url);
KELD_BAM_PACK *_KELD_BAM_PACK_FIND_BY_OBJURL(const char *url);

// The new name recorded for a clip and a format (0: materials), or null.
const uint8_t *KELD_BAM_PACK_GET_FILENAME(uint32_t groupId, uint32_t jobId, uint32_t clipId, uint32_t formatId);

KELD_BAM_PACK_GROUP *_KELD_BAM_PACK_GROUP_FIND_BY_ID(uint32_t groupId);
KELD_BAM_PACK_JOB *_KELD_BAM_PACK_JOB_FIND_BY_ID(KELD_BAM_PACK_GROUP *group, uint32_t jobId);
KELD_BAM_PACK_MATERIAL_ENTRY *_KELD_BAM_PACK_JOB_IDENT_FIND_BY_ID(uint32_t entryId, KELD_BAM_PACK_GROUP **group,
                                                                  KELD_BAM_PACK_JOB **job);
// The NAME of a clip of the group's clip cursor (out: 256 bytes), or "".
void _KELD_BAM_PACK_GROUP_GET_CLIP_NAME(const KELD_BAM_PACK_GROUP *group, uint32_t clipId, uint8_t *out);

KELD_BAM_PACK_GROUP *_KELD_BAM_PACK_GROUP_ADD(KELD_BAM_PACK *pack, uint32_t runId, const uint32_t *clipIds,
                                              uint32_t count, uint32_t clientId, KELD_BAM_PACK_COMPLETION completion,
                                              uintptr_t refcon);
int32_t _KELD_BAM_PACK_GROUP_ADD_JOBS(KELD_BAM_PACK *pack, KELD_BAM_PACK_GROUP *group);
int32_t _KELD_BAM_PACK_JOB_ADD(KELD_BAM_PACK *pack, XML_NODE *target, KELD_BAM_PACK_GROUP *group);
// 1 when queued for a transfer; 0 when it stays in the folder (or no memory).
int32_t _KELD_BAM_PACK_JOB_ADD_FILE(KELD_BAM_PACK_JOB *job, const CP_FSSPEC *file, uint32_t kind,
                                    uint16_t destinationId, const uint8_t *newName, uint32_t clipId,
                                    uint32_t formatId, uint8_t copyReferencedFiles);
void _KELD_BAM_PACK_JOB_DISPOSE(KELD_BAM_PACK_GROUP *group, KELD_BAM_PACK_JOB *job);
void _KELD_BAM_PACK_GROUP_DISPOSE(KELD_BAM_PACK *pack, KELD_BAM_PACK_GROUP *group);
void _KELD_BAM_PACK_JOB_METADATA_DISPOSE(KELD_BAM_PACK_JOB *job);

// A file of that name in a folder (either form of a folder's
// specification; the folder need not exist). 1 when made.
int32_t _KELD_BAM_PACK_FILE_IN_FOLDER(const CP_FSSPEC *folder, const uint8_t *name, CP_FSSPEC *out);

void _KELD_BAM_PACK_FILE_DELETE(const CP_FSSPEC *file);
void _KELD_BAM_PACK_FILE_DELETE_TIMER_SET(void);
int32_t _KELD_BAM_PACK_FILE_DELETE_TIMER_HOOK(int32_t result, uintptr_t refcon);

// Tests and the engine's stop: everything dropped, the timer too.
void _KELD_BAM_PACK_RESET(void);
