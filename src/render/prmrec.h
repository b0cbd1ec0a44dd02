/*
 * prmrec.h -- the proxy and render manager's records: the render job
 * handed to render machines, the proxy format (also the manager's own
 * "PRM Setup"), the proxy information, progress and format-list records
 * of its replies, the tables of job types and proxy types, and the two
 * in-memory records of the dispatcher (queued job, render machine).
 *
 * Every fixed-size record here crosses the network big-endian and is
 * native in memory. Each converter exchanges the bytes of every number in
 * place, from either order to the other (as app/swixel.h's do), so it is
 * its own inverse; texts and settings bytes stay as they are.
 * Bytes that no field covers are zero: a writer zero-fills the record
 * before filling it.
 *
 * Render job, KELD_RFU_JOB (10516 bytes):
 *   OFFSET SIZE DESCRIPTION
 *   0      4    requester reference, echoed by the render machine
 *   4      4    part number of the submitter's work (chunk, 65535 final flatten)
 *   8      2    job type, s16, 1 to 12 (KELD_RFU_T_*); above 99: read in the other order
 *   10     500  output object URL
 *   510    2    zero
 *   512    4    reserved word, zero
 *   516    500  input object URL (type 6: every input, 0xFF between them)
 *   1016   9500 the fields of the type (KELD_RFU_JOB::u)
 *
 * Proxy format, KELD_PRM_SETUP (11548 bytes): see the struct. The same
 * layout is "PRM Setup", the 'DATA' of a 'PXYT' row and the payload of
 * 'mprm' codes 3 and 4; app/swixel.h converts it (KELD_SWIXEL_PRM_SETUP,
 * whose size constant is the end of the last number it converts).
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "app/swixel.h"
#include "comm/address.h"
#include "core/objurl.h"
#include "core/slots.h"

/* ---- the render job ---- */

enum : int16_t {
    KELD_RFU_T_EXPORT = 1,          // movie export of one track or the whole clip
    KELD_RFU_T_2 = 2,               // no fields beyond input and output
    KELD_RFU_T_3 = 3,
    KELD_RFU_T_FLATTEN = 4,         // self-contained copy of the input movie
    KELD_RFU_T_DV = 5,              // DV export
    KELD_RFU_T_ARCHIVE = 6,         // the inputs archived into one file
    KELD_RFU_T_PICTURE_STAMP = 7,
    KELD_RFU_T_COMMAND = 8,         // a command line
    KELD_RFU_T_FILE_COPY = 9,
    KELD_RFU_T_MXF = 10,            // as type 1
    KELD_RFU_T_MXF_SOURCE = 11,     // as type 1
    KELD_RFU_T_12 = 12,             // two words replace the input's start
    KELD_RFU_T_LAST = KELD_RFU_T_12,
    KELD_RFU_T_OTHER_ORDER = 99,    // a type above this is read in the other order
};

constexpr uint32_t KELD_RFU_JOB_SIZE = 10516;
constexpr uint32_t KELD_RFU_SETTINGS_MAX = 8000;   // type 1's export settings
constexpr uint32_t KELD_RFU_COMMAND_SIZE = 256;    // type 8's line with its zero
constexpr uint32_t KELD_RFU_STILL_SIZE = 16;       // type 7's still image settings
constexpr uint32_t KELD_RFU_PART_FINAL = 65535;    // the proxy generation's final flatten
constexpr uint32_t KELD_RFU_DV_FILE_TYPE = 0x64766321;   // 'dvc!'
constexpr uint8_t KELD_RFU_INPUT_SEPARATOR = 0xFF;       // between type 6's inputs

// Types 1, 10 and 11.
struct KELD_RFU_EXPORT {
    uint32_t exportKind;    // of the movie export component; 13 the hinted export
    uint32_t track;         // source track id of a chunk, or a 'TRCK' row id
    uint32_t firstFrame;
    uint32_t frameCount;    // 0 with first frame 0: the whole source
    uint16_t settingsSize;  // 0 to KELD_RFU_SETTINGS_MAX
    uint8_t settings[KELD_RFU_SETTINGS_MAX];   // bytes, never converted
    uint16_t zero8018;
    uint32_t passThrough;   // 0 or 1: proxy format flag 0x4000
};
// Type 4.
struct KELD_RFU_FLATTEN {
    uint32_t option;        // the submitter's, 0 none
    uint32_t firstFrame;    // both 0: the whole movie
    uint32_t frameCount;
    uint32_t track;         // a 'TRCK' row id
};
// Type 5.
struct KELD_RFU_DV {
    uint32_t fileType;      // four-character code of the output, KELD_RFU_DV_FILE_TYPE by default
    uint32_t zero4;
    uint32_t firstFrame;
    uint32_t frameCount;
};
// Type 7.
struct KELD_RFU_STAMP {
    uint16_t still[4];      // the image export settings dialog's four values
    uint8_t stillRest[KELD_RFU_STILL_SIZE - 8];   // the settings' other bytes, not converted
    uint8_t poster[KELD_SWXL_POSTER_SIZE];   // the clip's poster frame record
};
// Type 8.
struct KELD_RFU_COMMAND {
    uint32_t zero0;
    uint32_t zero4;
    char line[KELD_RFU_COMMAND_SIZE];   // zero-terminated inside its room
};

struct KELD_RFU_JOB {
    uint32_t reference;
    uint32_t part;
    int16_t type;                   // KELD_RFU_T_*
    char output[OBJURL_SIZE];
    uint16_t zero510;
    uint32_t reserved;
    char input[OBJURL_SIZE];        // type 12: its first two words are numbers
    union {
        KELD_RFU_EXPORT exp;
        KELD_RFU_FLATTEN flatten;
        KELD_RFU_DV dv;
        KELD_RFU_STAMP stamp;
        KELD_RFU_COMMAND command;
        uint8_t bytes[9500];
    } u;
};
static_assert(sizeof(KELD_RFU_JOB) == KELD_RFU_JOB_SIZE && offsetof(KELD_RFU_JOB, type) == 8 &&
              offsetof(KELD_RFU_JOB, output) == 10 && offsetof(KELD_RFU_JOB, reserved) == 512 &&
              offsetof(KELD_RFU_JOB, input) == 516 && offsetof(KELD_RFU_JOB, u) == 1016);
static_assert(offsetof(KELD_RFU_JOB, u.exp.settingsSize) == 1032 && offsetof(KELD_RFU_JOB, u.exp.settings) == 1034 &&
              offsetof(KELD_RFU_JOB, u.exp.passThrough) == 9036 && offsetof(KELD_RFU_JOB, u.flatten.track) == 1028 &&
              offsetof(KELD_RFU_JOB, u.dv.frameCount) == 1028 && offsetof(KELD_RFU_JOB, u.stamp.poster) == 1032 &&
              offsetof(KELD_RFU_JOB, u.command.line) == 1024);

// The type of a job in either order (a word above 99 swapped), 0 without one.
int16_t KELD_RFU_JOB_TYPE(const void *job);
// In place, to or from the other order: the header, then the type's numbers.
void KELD_RFU_SWIXEL(void *job);
// Whether a job's texts end inside the record: type 8's command line
// within its 256 bytes, type 6's inputs before the record's end (any
// order). 1 acceptable; the engine refuses a job that is not.
int32_t KELD_RFU_JOB_CHECK(const void *job);

/* ---- the job types ---- */

constexpr int16_t KELD_PRM_TEXT_LIST = 3470;       // the manager's texts
constexpr int16_t KELD_PRM_TEXT_NO_JOB_NAME = 29;   // a queued job without a name
constexpr uint32_t KELD_RFU_KIND_BY_EXPORT = 0;    // kind mask taken from the export kind

// Kind bits: which render machines may take a job.
enum : uint32_t {
    KELD_RFU_KIND_GENERAL = 2,
    KELD_RFU_KIND_4 = 4,
    KELD_RFU_KIND_COMMAND = 8,
    KELD_RFU_KIND_EXPORT_7 = 16,
    KELD_RFU_KIND_EXPORT_9 = 32,
    KELD_RFU_KIND_EXPORT_8 = 64,
    KELD_RFU_KIND_ARCHIVE = 128,
    KELD_RFU_KIND_FILE_COPY = 256,
    KELD_RFU_KIND_MXF = 512,
};

struct KELD_RFU_TYPE_INFO {
    int16_t type;          // 0: the row of every type not listed
    int16_t nameItem;      // of KELD_PRM_TEXT_LIST
    int16_t priority;      // through 'mprm' 5: 1 first to 100 last
    uint32_t kindMask;     // KELD_RFU_KIND_BY_EXPORT: by the word at +1016
};
// The row of a type (12 and unknown types share one).
const KELD_RFU_TYPE_INFO *KELD_RFU_TYPE_INFO_GET(int16_t type);
// The kind mask of a native job.
uint32_t KELD_RFU_KIND_MASK(const KELD_RFU_JOB *job);
// The text item of a kind bit in the render machine list (0: bit 1 and
// others without one).
int16_t KELD_RFU_KIND_TEXT_ITEM(uint32_t bit);

/* ---- the proxy format ---- */

constexpr uint32_t KELD_PRM_SETUP_SIZE = 11548;
constexpr const char *KELD_PRM_SETUP_NAME = "PRM Setup";
constexpr uint32_t KELD_PRM_SETTINGS_MAX = 5000;
constexpr uint16_t KELD_PRM_FOLDERS_SIZE = 500;    // +68 when +70 holds the two folders
constexpr uint16_t KELD_PRM_STILL_SIZE = 16;       // +5070 for still image settings
constexpr uint32_t KELD_PRM_CHUNK_DEFAULT = 30;    // the manager's own set-up when it reads 0
constexpr uint16_t KELD_PRM_WIDTH_DEFAULT = 360;
constexpr uint16_t KELD_PRM_HEIGHT_DEFAULT = 288;

// Flags at +10080.
enum : uint32_t {
    KELD_PRM_F_NAME_CLIP = 0x1,
    KELD_PRM_F_PLAYOUT_UPDATE = 0x2,
    KELD_PRM_F_AUDIO_FROM_SOURCE = 0x4,
    KELD_PRM_F_REPLACE = 0x8,
    KELD_PRM_F_WHOLE_CLIP = 0x10,
    KELD_PRM_F_VIDEO_WHOLE = 0x20,
    KELD_PRM_F_AUDIO_WHOLE = 0x40,
    KELD_PRM_F_TIMECODE = 0x200,
    KELD_PRM_F_NAME_MEDIA_SOURCE = 0x400,
    KELD_PRM_F_LIVE = 0x800,
    KELD_PRM_F_DELETE_WATCH_COPY = 0x1000,
    KELD_PRM_F_NAME_MEDIA = 0x2000,
    KELD_PRM_F_PASS_THROUGH = 0x4000,
    KELD_PRM_F_ORDINARY_MATERIAL = 0x8000,
    KELD_PRM_F_HINTED = 0x10000,
    KELD_PRM_F_NEW_CLIP = 0x20000,
    KELD_PRM_F_CLIP_RANGE = 0x40000,
    KELD_PRM_F_FILE_ONLY = 0x80000,
};

struct KELD_PRM_SETUP {
    uint32_t container;             // default destination ('MCON' id)
    uint8_t zero4[64];
    uint16_t audioSize;             // 0 none; KELD_PRM_FOLDERS_SIZE with the folders
    union {
        uint8_t audio[KELD_PRM_SETTINGS_MAX];   // movie export settings of kind 1
        struct {
            char watch[OBJURL_SIZE];    // the external transcoder's folders (types 8, 12, 13)
            char back[OBJURL_SIZE];
        } folders;
    } a;
    uint16_t videoSize;             // KELD_PRM_STILL_SIZE for still image settings
    uint8_t video[KELD_PRM_SETTINGS_MAX];
    uint32_t chunkSeconds;          // 10 to 10000 in the dialog
    uint32_t delay;                 // seconds to wait for a returned file (0 for ever); start delay
    uint32_t flags;                 // KELD_PRM_F_*
    CLS_ADR playout;                // the playout product's database server (flag 0x2)
    uint32_t reserved10540;
    uint32_t reserved10544;
    uint32_t proxyType;             // KELD_PRM_TYPE_*, 0 to 18
    uint8_t extension[8];           // length-prefixed, no point; empty: by proxy type
    uint16_t width;                 // 0: KELD_PRM_WIDTH_DEFAULT
    uint16_t height;                // 0: KELD_PRM_HEIGHT_DEFAULT
    uint8_t suffix[64];             // length-prefixed name suffix
    char commandLine[256];          // zero-terminated
    uint32_t transcoderLimit;       // chunk jobs at the transcoder at once, 0 no limit
    uint32_t track;                 // 'TRCK' row id, 0 none
    uint8_t zero10892[656];
};
static_assert(sizeof(KELD_PRM_SETUP) == KELD_PRM_SETUP_SIZE && offsetof(KELD_PRM_SETUP, audioSize) == 68 &&
              offsetof(KELD_PRM_SETUP, a.folders.back) == 570 && offsetof(KELD_PRM_SETUP, videoSize) == 5070 &&
              offsetof(KELD_PRM_SETUP, chunkSeconds) == 10072 && offsetof(KELD_PRM_SETUP, playout) == 10084 &&
              offsetof(KELD_PRM_SETUP, proxyType) == 10548 && offsetof(KELD_PRM_SETUP, extension) == 10552 &&
              offsetof(KELD_PRM_SETUP, width) == 10560 && offsetof(KELD_PRM_SETUP, suffix) == 10564 &&
              offsetof(KELD_PRM_SETUP, commandLine) == 10628 && offsetof(KELD_PRM_SETUP, track) == 10888 &&
              offsetof(KELD_PRM_SETUP, zero10892) == KELD_SWXL_PRM_SETUP_SIZE);

/* ---- the proxy types ---- */

enum : uint32_t {
    KELD_PRM_TYPE_NONE = 0,
    KELD_PRM_TYPE_CHUNKS = 1,
    KELD_PRM_TYPE_FLATTEN = 7,
    KELD_PRM_TYPE_TRANSCODER_COPY = 8,
    KELD_PRM_TYPE_PICTURE_STAMP = 9,
    KELD_PRM_TYPE_DV = 10,
    KELD_PRM_TYPE_TRANSCODER_FLATTEN = 12,
    KELD_PRM_TYPE_TRANSCODER_RENDER = 13,
    KELD_PRM_TYPE_FILE_COPY = 14,
    KELD_PRM_TYPE_MXF = 17,
    KELD_PRM_TYPE_MXF_SOURCE = 18,
    KELD_PRM_TYPE_COUNT = 19,
};

// The work a proxy type does.
enum : uint8_t {
    KELD_PRM_WORK_NONE = 0,
    KELD_PRM_WORK_CHUNKS,              // chunks per track, joined and flattened
    KELD_PRM_WORK_RENDER,              // one render of the whole clip
    KELD_PRM_WORK_FLATTEN,             // a self-contained movie, track from +10888
    KELD_PRM_WORK_TRANSCODER_COPY,     // a local copy into the watch folder, then the command line
    KELD_PRM_WORK_PICTURE_STAMP,       // from the clip's poster frame
    KELD_PRM_WORK_DV,
    KELD_PRM_WORK_TRANSCODER_FLATTEN,
    KELD_PRM_WORK_TRANSCODER_RENDER,   // rendered into the watch folder as ".avi"
    KELD_PRM_WORK_FILE_COPY,
    KELD_PRM_WORK_MXF,                 // job type 10 or 11, track from +10888
};

struct KELD_PRM_TYPE_INFO {
    uint8_t work;             // KELD_PRM_WORK_*
    int16_t jobType;          // 0 none; type 8 copies locally first, then sends 8 with a command line
    uint32_t exportKind;      // of the movie export component; 0 none
    const char *extension;    // by default, with its point
};
// The row of a proxy type, null past the table.
const KELD_PRM_TYPE_INFO *KELD_PRM_TYPE_INFO_GET(uint32_t proxyType);

/* ---- the replies' records ---- */

constexpr uint32_t KELD_PRM_PROXY_INFO_SIZE = 512;
constexpr uint32_t KELD_PRM_PROGRESS_SIZE = 72;
constexpr uint32_t KELD_PRM_FORMAT_ENTRY_SIZE = 68;

// 'mprm' replies 7 (made) and 8 (not made).
struct KELD_PRM_PROXY_INFO {
    uint32_t clipId;
    uint32_t materialId;     // 0 in reply 8 and when the generation ended early
    uint32_t formatId;       // 'PXYT' row id, 0 the default set-up
    char url[OBJURL_SIZE];   // of the proxy file; zero in reply 8
};
static_assert(sizeof(KELD_PRM_PROXY_INFO) == KELD_PRM_PROXY_INFO_SIZE && offsetof(KELD_PRM_PROXY_INFO, url) == 12);
void _KELD_PRM_PROXY_INFO_SWIXEL(void *record);

// 'mprm' reply 12, any number before the final reply.
struct KELD_PRM_PROGRESS {
    uint32_t done;
    uint32_t total;          // 0 with 0 done: a status text only
    uint8_t text[64];        // length-prefixed
};
static_assert(sizeof(KELD_PRM_PROGRESS) == KELD_PRM_PROGRESS_SIZE && offsetof(KELD_PRM_PROGRESS, text) == 8);
// Read from a reply with KELDPRM_PROGRESS_READ (prmapi.h).

// One entry of 'mprm' reply 10.
struct KELD_PRM_FORMAT_ENTRY {
    uint32_t formatId;       // 'PXYT' row id
    uint8_t name[64];        // length-prefixed
};
static_assert(sizeof(KELD_PRM_FORMAT_ENTRY) == KELD_PRM_FORMAT_ENTRY_SIZE);
// Every whole entry of a list of size bytes.
void KELD_PRM_FORMAT_LIST_SWIXEL(void *list, uint32_t size);

/* ---- the dispatcher's records (memory only) ---- */

struct CLS_CLIENT;
struct KELDACM_IMC_MSG;

// The end of a queued job and every progress report on the way: (job id,
// the job record, result code, reference value).
typedef void (*KELDPRM_JOB_COMPLETION)(uint32_t jobId, KELD_RFU_JOB *job, int32_t result, uintptr_t reference);

// One job waiting for or running on a render machine.
struct KELDPRM_QUEUED_JOB {
    KELDPRM_QUEUED_JOB *prev, *next;   // in order of submission
    uint8_t machineName[64];           // length-prefixed; empty before it is sent
    uint32_t jobId;                    // from the engine's counter, first id 1
    uint32_t treeItem;                 // of the monitor pane's job list (its handle, 0 none)
    uint8_t name[64];                  // length-prefixed
    int16_t priority;                  // 1 first to 100 last
    uint32_t timeLimit;                // seconds a started job may run, 0 no limit
    uint32_t startDeadline;            // not dispatched before it, 0 at once
    uint8_t started;                   // the machine reported the start
    uint8_t sent;
    uint32_t kindMask;
    KELD_RFU_JOB job;
    KELDACM_IMC_MSG *reply;            // the 'mprm' 5 request to answer, or none
    KELDPRM_JOB_COMPLETION completion; // or none
    uintptr_t reference;
};

// One row of the 'RFUS' table.
struct KELDPRM_MACHINE {
    KELDPRM_MACHINE *prev, *next;      // sorted by name when loaded
    uint32_t recordId;
    CLS_ADR address;                   // from 'DATA'
    uint8_t name[64];                  // from 'NAME'
    uint32_t busyDeadline;             // 0 none
    uint32_t cando;                    // kind mask from 'FLAG'; 0 takes every kind
    CPS schedule;                      // the 'FROM' time slot as read
    uint8_t connected;
    CLS_CLIENT *client;                // its client/server link
    uint8_t busy;
    uint8_t connecting;
    uint8_t status[64];                // length-prefixed, shown in the list
    KELD_RFU_JOB last;                 // the job record last sent to it
    uint32_t runningJob;               // queued job id, 0 none
};
