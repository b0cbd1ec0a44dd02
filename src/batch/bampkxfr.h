/*
 * bampkxfr.h -- the packager's encode requests and transfers.
 *
 * Encode requests: a job that needs a clip in a proxy format asks with
 * KELD_BAM_PACK_PROXY_ADD and gets a completion entry. Askers of one clip
 * and format share one request: it looks for a finished material of that
 * format ('STYP' the format, 'MSTA' 2) through the clip's links, else asks
 * the render manager ('mprm' 6) for the proxy now, and answers every asker
 * in entry order once.
 *
 * Transfers: KELD_BAM_PACK_TRANSFER_ADD copies a job's destination with its
 * files, optionally zips them first through a render job of type 6, and
 * queues one transfer job a file (or one for the archive). The jobs of all
 * packagers share one queue and run at most gKELD_BAM_PACK_TRANSFER_JOBS_MAX
 * at once; contents jobs (return to sender, variables) join at its head. A
 * job of kind 0 copies through the file transfer manager or uploads by FTP
 * ([m=ftp]); kinds 1 to 3 send the file's bytes to the initiating station as
 * events 3346, 3345 and 3351; kind 100 puts them into a script variable.
 *
 * Invariants:
 *  (1) request, entry and job ids come from their counters (incremented
 *      before use): never 0. Every completion finds its record by id and
 *      does nothing when it is gone.
 *  (2) gKELD_BAM_PACK_TRANSFER_JOBS_BUSY counts the started jobs not yet
 *      disposed.
 *  (3) an FTP password is read from the address or the credentials file
 *      only into the job's record; it is shown nowhere (addresses in texts
 *      go through CP_FS_OBJ_OBJURL_MASK) and is no part of a destination
 *      name.
 *
 * Main thread only: the cursor, reply, file, FTP and transfer manager
 * hooks all run there.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "comm/address.h"
#include "core/cpt.h"
#include "core/fsspec.h"
#include "core/objurl.h"

struct CP_FS_FILE;
struct FTP_CXN;
struct NTM_CURS;
struct KELD_BAM_PACK_DEST;
struct KELD_BAM_PACK_FILE_ENTRY;

// Texts of the transfers (string list 3315), by item.
constexpr int16_t KELD_BAM_PACK_XFER_STR_LIST = 3315;
enum : int16_t {
    KELD_BAM_PACK_XS_ARCHIVE_FAILED = 1,
    KELD_BAM_PACK_XS_TARGET = 2,
    KELD_BAM_PACK_XS_DESTINATION = 3,
    KELD_BAM_PACK_XS_FILE = 4,
    KELD_BAM_PACK_XS_ARCHIVE_START = 5,
    KELD_BAM_PACK_XS_NO_MEMORY = 6,
    KELD_BAM_PACK_XS_EMPTY = 7,
    KELD_BAM_PACK_XS_NOT_OPENED = 8,
    KELD_BAM_PACK_XS_NO_CONNECTION = 9,
    KELD_BAM_PACK_XS_BAD_FTP_URL = 10,
    KELD_BAM_PACK_XS_FTM_REFUSED = 11,
    KELD_BAM_PACK_XS_NO_URL = 12,
    KELD_BAM_PACK_XS_FTM_FAILED = 13,
    KELD_BAM_PACK_XS_TIME = 14,
    KELD_BAM_PACK_XS_READ_ERROR = 15,
    KELD_BAM_PACK_XS_RETURNED = 16,
    KELD_BAM_PACK_XS_NOT_SENT = 17,
    KELD_BAM_PACK_XS_FTP_LOGIN = 18,
    KELD_BAM_PACK_XS_FTP_DIRECTORY = 19,
    KELD_BAM_PACK_XS_FTP_STORE = 20,
    KELD_BAM_PACK_XS_FTP_TRANSFER = 21,
    KELD_BAM_PACK_XS_FTP_FAILED = 22,
    KELD_BAM_PACK_XS_LIST_TOO_LONG = 23,
    KELD_BAM_PACK_XS_ITEM_VARIABLE = 24,
    KELD_BAM_PACK_XS_VARIABLE = 25,
};

// System messages of the transfers.
enum : uint32_t {
    KELD_BAM_PACK_SMES_ARCHIVED = 79,
    KELD_BAM_PACK_SMES_TRANSFERRED = 80,
    KELD_BAM_PACK_SMES_PROGRESS = 88,
    KELD_BAM_PACK_SMES_DELEGATED = 104,
};

// The return-to-sender events.
enum : uint32_t {
    KELD_BAM_PACK_EVENT_PRINT = 3345,
    KELD_BAM_PACK_EVENT_CLIPBOARD = 3346,
    KELD_BAM_PACK_EVENT_OPEN = 3351,
};

/* ---- encode requests ---- */

// Progress kinds: 0 the percent (data: u32), 1 the render manager's text
// (data: length-prefixed).
enum : uint32_t { KELD_BAM_PACK_PROGRESS_PERCENT = 0, KELD_BAM_PACK_PROGRESS_TEXT = 1 };

struct KELD_BAM_PACK_PROXY_RESULT {
    uint32_t clipId;
    uint32_t materialId;
    uint32_t formatId;
    CP_FSSPEC file;                  // the encoded file
};

typedef void (*KELD_BAM_PACK_PROXY_PROGRESS)(uint32_t entryId, const void *data, uint32_t kind, uintptr_t refcon);
typedef void (*KELD_BAM_PACK_PROXY_COMPLETION)(uint32_t entryId, const KELD_BAM_PACK_PROXY_RESULT *result,
                                               int32_t success, uintptr_t refcon);

struct KELD_BAM_PACK_PROXY_ENTRY {
    uint32_t id;
    KELD_BAM_PACK_PROXY_PROGRESS progress;
    KELD_BAM_PACK_PROXY_COMPLETION completion;
    uintptr_t refcon;
};

struct KELD_BAM_PACK_PROXY {
    uint32_t id;
    NTM_CURS *links;                 // 'COME' of the clip
    NTM_CURS *materials;             // 'MEDI' of those links
    uint32_t clipId, formatId, materialId, containerId;
    CP_FSSPEC file;
    uint8_t asked;                   // the render manager was asked
    std::vector<KELD_BAM_PACK_PROXY_ENTRY> entries;
};

extern std::vector<KELD_BAM_PACK_PROXY *> gKELD_BAM_PACK_PROXIES;   // newest last
extern uint32_t gKELD_BAM_PACK_PROXY_IDs;

// True when encode requests can be made (the proxy-format cursor is open).
int32_t KELD_BAM_PACK_PROXY_INIT(void);
// An entry id, or 0 (no cursor, a procedure missing, no memory, the
// cursors not opened).
uint32_t KELD_BAM_PACK_PROXY_ADD(uint32_t clipId, uint32_t formatId, uint32_t containerId,
                                 KELD_BAM_PACK_PROXY_PROGRESS progress, KELD_BAM_PACK_PROXY_COMPLETION completion,
                                 uintptr_t refcon);
// The completion entry of that id removed from its request (a request left
// without entries goes); unknown ids are ignored; nothing is called.
void KELD_BAM_PACK_PROXY_ABORT(uint32_t entryId);
// Every encode request disposed, nothing called.
void KELD_BAM_PACK_PROXY_KILL(void);

// The render manager's reply hook (reference: the request id).
void _KELD_BAM_PACK_PROXY_CREATE_COMPLETION(uint32_t code, void *data, uint32_t size, uintptr_t refcon,
                                            int32_t foreignOrder, int32_t last);

/* ---- transfers ---- */

// Request progress kinds: 0 the percent of a file, 2 a file done.
enum : uint32_t { KELD_BAM_PACK_XFER_PERCENT = 0, KELD_BAM_PACK_XFER_FILE_DONE = 2 };

struct KELD_BAM_PACK_TRANSFER_RESULT {
    uint32_t kind;                   // of the destination
    uint8_t itemVariable;
    uint8_t destName[256];           // length-prefixed
    uint8_t error[256];              // length-prefixed, empty on success
};

// (request id, value, file index, kind, refcon)
typedef void (*KELD_BAM_PACK_TRANSFER_PROGRESS)(uint32_t id, uint32_t value, uint32_t index, uint32_t kind,
                                                uintptr_t refcon);
// (request id, result, success, refcon)
typedef void (*KELD_BAM_PACK_TRANSFER_COMPLETION)(uint32_t id, const KELD_BAM_PACK_TRANSFER_RESULT *result,
                                                  int32_t success, uintptr_t refcon);

struct KELD_BAM_PACK_TRANSFER {
    uint32_t runId;
    uint32_t id;
    uint32_t archiveRef;             // 0 none outstanding
    uint32_t running;                // transfer jobs still running
    uint32_t archiveJob;             // the archive's transfer job
    KELD_BAM_PACK_DEST *dest;        // a copy with its own files
    KELD_BAM_PACK_TRANSFER_PROGRESS progress;
    KELD_BAM_PACK_TRANSFER_COMPLETION completion;
    uintptr_t refcon;
};

// A job's procedures (to its request): (job id, value, index, kind, refcon)
// and (job id, text, success, refcon).
typedef void (*KELD_BAM_PACK_JOB_PROGRESS)(uint32_t jobId, uint32_t value, uint32_t index, uint32_t kind,
                                           uintptr_t refcon);
typedef void (*KELD_BAM_PACK_JOB_COMPLETION)(uint32_t jobId, const uint8_t *text, int32_t success, uintptr_t refcon);

// FTP states of a job.
enum : uint32_t {
    KELD_BAM_PACK_FTP_LOGIN = 0, KELD_BAM_PACK_FTP_DIRECTORY = 1, KELD_BAM_PACK_FTP_STORING = 2,
    KELD_BAM_PACK_FTP_ALL_SENT = 3, KELD_BAM_PACK_FTP_FAILED = 4,
};
constexpr uint16_t KELD_BAM_PACK_FTP_PORT = 21;
constexpr uint32_t KELD_BAM_PACK_FTP_PROGRESS_SECONDS = 5;
constexpr uint32_t KELD_BAM_PACK_FTP_REPORT_SECONDS = 60;
constexpr uint16_t KELD_BAM_PACK_FTM_PRIORITY = 300;
constexpr uint32_t KELD_BAM_PACK_FTM_NO_SUBS = 2;

struct KELD_BAM_PACK_TRANSFER_JOB {
    uint32_t runId;
    uint32_t id;
    uint8_t busy, abortPending;
    uint8_t targetName[64];
    uint32_t clientId;
    uint32_t ftmId;
    uint32_t clipId;
    CP_FSSPEC source;
    CP_FS_FILE *file;
    uint64_t size, read;
    uint32_t index;
    std::vector<uint8_t> buffer;
    OBJURL url;                      // the destination
    CLS_ADR address;                 // FTP
    uint8_t host[256];               // or the volume
    uint8_t path[256];
    uint8_t newName[256];
    uint8_t hasNewName;
    uint8_t copyReferencedFiles;
    uint8_t user[256];
    uint8_t password[256];
    uint32_t kind;
    uint8_t itemVariable;
    uint8_t variable[64];
    FTP_CXN *cxn;
    uint32_t cxnHandle;
    uint32_t ftpState;
    CPT start;
    uint32_t reportDeadline, progressDeadline;
    uint32_t lastPercent;
    uint32_t blockLength;            // of the read outstanding
    KELD_BAM_PACK_JOB_PROGRESS progress;
    KELD_BAM_PACK_JOB_COMPLETION completion;
    uintptr_t refcon;                // the request's id
};

// The return-to-sender payload: this head (big-endian), then the bytes.
constexpr uint32_t KELD_BAM_PACK_DATA_HEAD = 264;
struct KELD_BAM_PACK_DATA {
    uint32_t type;                   // 'TEXT'
    uint32_t length;
    uint8_t name[256];               // length-prefixed; zero for the clipboard
};
static_assert(sizeof(KELD_BAM_PACK_DATA) == KELD_BAM_PACK_DATA_HEAD);

extern std::vector<KELD_BAM_PACK_TRANSFER *> gKELD_BAM_PACK_TRANSFERS;
extern std::vector<KELD_BAM_PACK_TRANSFER_JOB *> gKELD_BAM_PACK_TRANSFER_JOBS;   // the queue, head first
extern uint32_t gKELD_BAM_PACK_TRANSFER_IDs;
extern uint32_t gKELD_BAM_PACK_TRANSFER_JOBS_BUSY;
extern uint16_t gKELD_BAM_PACK_TRANSFER_JOBS_MAX;

// A request id, or 0 (no destination or procedure, no memory, no start).
uint32_t KELD_BAM_PACK_TRANSFER_ADD(uint32_t runId, const KELD_BAM_PACK_DEST *dest,
                                    KELD_BAM_PACK_TRANSFER_PROGRESS progress,
                                    KELD_BAM_PACK_TRANSFER_COMPLETION completion, uintptr_t refcon);
// The transfer request of that id disposed, nothing called.
void KELD_BAM_PACK_TRANSFER_ABORT(uint32_t requestId);

uint32_t _KELD_BAM_PACK_TRANSFER_JOB_ADD(uint32_t runId, const CP_FSSPEC *source, const char *destUrl,
                                         KELD_BAM_PACK_JOB_PROGRESS progress, KELD_BAM_PACK_JOB_COMPLETION completion,
                                         uintptr_t request, const uint8_t *targetName, uint32_t clientId,
                                         const uint8_t *newName, uint8_t copyReferencedFiles, uint32_t kind,
                                         uint32_t index, uint8_t itemVariable, const uint8_t *variable,
                                         uint32_t clipId);
void _KELD_BAM_PACK_TRANSFER_JOB_EXECUTE_NEXT(void);
void _KELD_BAM_PACK_TRANSFER_JOB_ABORT(uint32_t jobId);
KELD_BAM_PACK_TRANSFER_JOB *_KELD_BAM_PACK_TRANSFER_JOB_FIND_BY_ID(uint32_t jobId);

// Destination name (out: 256 bytes, length-prefixed) of a destination.
void _KELD_BAM_PACK_TRANSFER_GET_DEST_NAME(const KELD_BAM_PACK_DEST *dest, uint8_t *out);
// "HH:MM:SS:FF", "MM:SS:FF" or "SS:FF" of end - start.
std::string _KELD_BAM_PACK_TRANSFER_EXPIRED_TIME_TO_STRING(const CPT *start, const CPT *end);
// 1 with the FTP parts of an address (host, user and password present).
int32_t _KELD_BAM_PACK_TRANSFER_JOB_OBJURL_TO_FTP(const char *url, CLS_ADR *address, uint8_t *path, uint8_t *user,
                                                  uint8_t *password);

// In place, the words at 0 and 4 of a payload from the other order.
void KELD_BAM_PACK_DATA_SWIXEL(void *data);

// Tests and the engine's stop: every request and job dropped.
void _KELD_BAM_PACK_TRANSFER_RESET(void);
