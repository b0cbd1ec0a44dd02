/*
 * evmflat.h -- timeline flattening: a timeline made into one finished
 * movie attached to a clip. A station asks with KELDEVM_TL_FLATTEN_BEGIN
 * ('mevm' code 1); the engine answers with a flattener id, opens the
 * timeline, prepares the output material, clip and component rows of the
 * content base, builds a reference movie of the timeline's media, has it
 * rendered into the formats the destination asks for and reports progress
 * and the end by broadcast event 3304. Code 2 closes a flattener.
 *
 * Request, 'mevm' code 1 (172 bytes, big-endian):
 *   OFFSET SIZE DESCRIPTION
 *   0      4    timeline record id
 *   4      4    output clip id (0: a new clip)
 *   8      4    option flags (KELDEVM_FLAT_O_*; the destination's are added)
 *   12     4    destination id
 *   16     4    client id of the requesting station
 *   20     8    first time stamp (CPT): start of the range taken
 *   28     8    second time stamp (CPT): end of that range
 *   36     2    mode word (1 once received)
 *   38     64   output name, length-prefixed (empty: the timeline's)
 *   102    2    zero
 *   104    4    start time code of the time-code track: hours, minutes,
 *               seconds, frames from the high byte down (0: none)
 *   108    64   name of the requesting user, length-prefixed
 * Reply: 4 bytes, the flattener id (0 refused). Code 2: 4 bytes, the id to
 * close; an empty reply.
 *
 * Who may send: a station's request is taken only from a pipe whose
 * proved user holds the clips right to create (and, for a named output
 * clip, to modify); the client id and user name of the request are
 * replaced by the pipe's registered client and proved user. A close is
 * taken from the client that made the flattener, or with full access.
 * Refusals answer 0 and are logged.
 *
 * Event 3304 (324 bytes, big-endian, the window parameters): u32 0
 * flattener id; u32 4 state (KELDEVM_FLAT_S_*); u32 8 output clip (for
 * progress: the frame reached); u32 12 1 (for progress: the end); u32 16
 * output material; at 60 a length-prefixed text.
 *
 * The destination's settings (its 'DATA', 8368 bytes, as stored) read here:
 *   OFFSET SIZE DESCRIPTION
 *   368    4    output container ('MCON')
 *   372    4    render container
 *   376    4    option flags, added to the request's
 *   380    2    audio render kind
 *   382    2    video render kind
 *   384    2    output clip kind
 *   386    2    frame width (0: 720)
 *   388    2    frame height (0: 576)
 *   392    4    background kind of the movie
 *   396    4    start time code (as the request's) for the material origin
 *   400    2048 audio render parameters: u16 length, data
 *   2448   2048 video render parameters
 *   4496   2048 clip render parameters
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/matspec.h"
#include "content/container.h"
#include "content/tlobj.h"
#include "core/cpt.h"
#include "core/fsspec.h"

struct KELDACM_IMC_MSG;
struct NTM_CURS;
struct QT_MOVIE;

/* ---- codes ---------------------------------------------------------------------------------- */

enum : uint32_t {
    KELDEVM_MSG_TL_FLATTEN = 1,
    KELDEVM_MSG_TL_FLATTEN_CLOSE = 2,
};

// Option flags.
enum : uint32_t {
    KELDEVM_FLAT_O_KEEP = 0x1,            // kept after the end, following timeline changes
    KELDEVM_FLAT_O_TRACK_ORDER = 0x2,     // restart when the track order changes
    KELDEVM_FLAT_O_TWEEN = 0x10,          // volume tween tracks
    KELDEVM_FLAT_O_ONE_VIDEO = 0x20,      // one output video track for all video tracks
    KELDEVM_FLAT_O_NO_RENDER = 0x40,      // fail when a content needs rendering
    KELDEVM_FLAT_O_NAME_TWEENS = 0x80,
    KELDEVM_FLAT_O_GRAPHICS = 0x100,      // a graphics sequence file
    KELDEVM_FLAT_O_STILLS = 0x200,        // still and title materials too
    KELDEVM_FLAT_O_PROXIES = 0x400,       // proxy materials too
    KELDEVM_FLAT_O_PAN = 0x800,           // pan tween tracks as well
    KELDEVM_FLAT_O_SUBCLIPS = 0x1000,     // the edits into sub-clips afterwards
    KELDEVM_FLAT_O_SUBCLIP_OPTION = 0x2000,
    KELDEVM_FLAT_O_TIMECODE = 0x4000,     // a time-code track
    KELDEVM_FLAT_O_PROXY_TRACKS = 0x8000, // disabled proxy tracks
    KELDEVM_FLAT_O_ORIGIN = 0x10000,      // the output clip's material origin
    KELDEVM_FLAT_O_ORIGIN_DEST = 0x20000, // ... from the destination's start time code
    KELDEVM_FLAT_O_ORIGIN_SOURCE = 0x40000,   // ... from the first video content's source
    KELDEVM_FLAT_O_NAME_CLIP_ID = 0x80000,
};

// States of event 3304.
enum : uint32_t {
    KELDEVM_FLAT_S_SUCCEEDED = 1,
    KELDEVM_FLAT_S_FAILED = 2,
    KELDEVM_FLAT_S_CLOSED = 3,
    KELDEVM_FLAT_S_RENDER_STARTED = 4,
    KELDEVM_FLAT_S_PROGRESS = 5,
};

// Progress bits; the job is complete at KELDEVM_FLAT_P_COMPLETE.
enum : uint32_t {
    KELDEVM_FLAT_P_MATERIAL = 0x1,
    KELDEVM_FLAT_P_CLIP = 0x2,
    KELDEVM_FLAT_P_MOVIE = 0x4,
    KELDEVM_FLAT_P_COMPONENTS_WRITTEN = 0x8,
    KELDEVM_FLAT_P_COMPONENTS_NEW = 0x10,
    KELDEVM_FLAT_P_COMPONENTS_DELETED = 0x20,
    KELDEVM_FLAT_P_TWEENS = 0x40,
    KELDEVM_FLAT_P_CLIP_RENDER = 0x80,
    KELDEVM_FLAT_P_VIDEO_RENDER = 0x100,
    KELDEVM_FLAT_P_AUDIO_RENDER = 0x200,
    KELDEVM_FLAT_P_CLIP_RUNNING = 0x400,
    KELDEVM_FLAT_P_VIDEO_RUNNING = 0x800,
    KELDEVM_FLAT_P_AUDIO_RUNNING = 0x1000,
    KELDEVM_FLAT_P_COMPLETE = 1023,
    KELDEVM_FLAT_P_READY_TO_RENDER = 0x7F,
};

// System messages of the flatten (level 4, to the requesting client).
enum : uint32_t {
    KELDEVM_FLAT_SM_NOT_STARTED = 24,
    KELDEVM_FLAT_SM_FAILED = 25,
    KELDEVM_FLAT_SM_NEEDS_RENDER = 26,
    KELDEVM_FLAT_SM_RUNNING = 27,
};

// Kinds of flattener.
enum : uint16_t { KELDEVM_FLAT_K_QUICKTIME = 1, KELDEVM_FLAT_K_OMNEON = 2 };
constexpr uint16_t KELDEVM_FLAT_CLIP_KIND_OMNEON = 13;
constexpr uint16_t KELDEVM_FLAT_CLIP_KIND_FINAL_RENDER = 14;

/* ---- records -------------------------------------------------------------------------------- */

constexpr uint32_t KELDEVM_FLATTEN_REQUEST_SIZE = 172;
constexpr uint32_t KELDEVM_FLATTEN_NAME_MAX = 63;

struct KELDEVM_FLATTEN_REQUEST {
    uint32_t timelineId;
    uint32_t clipId;
    uint32_t options;
    uint32_t destinationId;
    uint32_t clientId;
    CPT first;
    CPT second;
    uint16_t mode;
    uint8_t name[64];
    uint16_t zero102;
    uint32_t startTimeCode;
    uint8_t userName[64];
};
static_assert(sizeof(KELDEVM_FLATTEN_REQUEST) == KELDEVM_FLATTEN_REQUEST_SIZE &&
              offsetof(KELDEVM_FLATTEN_REQUEST, first) == 20 && offsetof(KELDEVM_FLATTEN_REQUEST, mode) == 36 &&
              offsetof(KELDEVM_FLATTEN_REQUEST, name) == 38 && offsetof(KELDEVM_FLATTEN_REQUEST, startTimeCode) == 104 &&
              offsetof(KELDEVM_FLATTEN_REQUEST, userName) == 108);
// In place, to or from the other order; its own inverse.
void KELDEVM_FLATTEN_REQUEST_SWIXEL(KELDEVM_FLATTEN_REQUEST *r);

// The destination's settings, read from its 'DATA' (offsets above).
constexpr uint32_t KELDEVM_FLAT_DEST_AT = 368;
constexpr uint32_t KELDEVM_FLAT_PARAMS_ROOM = 2048;
struct KELDEVM_FLAT_DEST {
    uint32_t container;
    uint32_t renderContainer;
    uint32_t options;
    uint16_t audioKind, videoKind, clipKind;
    uint16_t width, height;
    uint16_t zero390;
    uint32_t background;
    uint32_t startTimeCode;
    uint8_t audioParams[KELDEVM_FLAT_PARAMS_ROOM];
    uint8_t videoParams[KELDEVM_FLAT_PARAMS_ROOM];
    uint8_t clipParams[KELDEVM_FLAT_PARAMS_ROOM];
};
static_assert(offsetof(KELDEVM_FLAT_DEST, audioKind) == 380 - KELDEVM_FLAT_DEST_AT &&
              offsetof(KELDEVM_FLAT_DEST, background) == 392 - KELDEVM_FLAT_DEST_AT &&
              offsetof(KELDEVM_FLAT_DEST, audioParams) == 400 - KELDEVM_FLAT_DEST_AT &&
              offsetof(KELDEVM_FLAT_DEST, clipParams) == 4496 - KELDEVM_FLAT_DEST_AT &&
              KELDEVM_FLAT_DEST_AT + sizeof(KELDEVM_FLAT_DEST) <= 8368);

// A graphics sequence event (two per graphics content).
struct KELDEVM_GS_EVENT {
    CPT time;              // the content's start for a show, its end for a hide
    uint8_t hide;          // 0 show, 1 hide
    uint8_t done;
    const uint8_t *data;   // the material's graphics data (checked: its tags lie inside)
};

// A graphics data block: template name at 0, u32 tag count at 144, tags
// of 194 bytes from 148 (name at 66, value at 130, length-prefixed).
constexpr uint32_t KELDEVM_GS_COUNT_AT = 144;
constexpr uint32_t KELDEVM_GS_TAGS_AT = 148;
constexpr uint32_t KELDEVM_GS_TAG_SIZE = 194;
constexpr uint32_t KELDEVM_GS_TAG_NAME_AT = 66;
constexpr uint32_t KELDEVM_GS_TAG_VALUE_AT = 130;
// The tag count of a block of size bytes (a count above 0xFFFF is taken
// as the other order); 1 when the block holds that many tags, else 0
// (reported).
int32_t KELDEVM_GS_TAG_COUNT(const uint8_t *data, uint32_t size, uint32_t *count);

// A kept timeline track.
struct KELDEVM_FLAT_TRACK {
    TimelineTrackInfo info;
    std::vector<ContentData> contents;
    std::vector<uint8_t> proxyMarks;   // option 0x8000
    uint32_t outputId;
};

// A clip used, with its materials in flatten order.
struct KELDEVM_FLAT_CLIP {
    uint32_t clipId;
    std::vector<KELD_MATERIAL_SPEC> materials;
    std::vector<std::vector<uint8_t>> data;   // each material's data block
    QT_MOVIE *movie;      // the source movie opened, or null
    int32_t movieIndex;   // the material it came from, -1 none
};

// A component row of the output material.
struct KELDEVM_FLAT_COMPONENT {
    uint32_t id;          // 0 a new row
    uint32_t component, track;
    uint8_t used;
};

struct KELDEVM_FLATTENER {
    uint32_t progress;
    uint16_t audioBase, videoBase;
    uint32_t container;
    uint32_t materialId;
    uint32_t clipId;
    uint32_t timelineId;
    uint32_t id;
    uint32_t timeline;      // the timeline object
    uint32_t options;
    uint32_t destinationId;
    uint32_t clientId;
    uint16_t kind;
    CPT first, second;
    uint8_t hasFirst, hasSecond;
    KELDEVM_FLAT_DEST dest;
    CP_FSSPEC movieFile;
    KELDCOM_CONTAINER_INFO containerInfo;
    uint8_t timelineName[64];
    CPD timelineDuration;
    uint8_t start, running, prepared, startRequest;
    int64_t originFrames;       // source offset less the timeline start of the first video content
    std::vector<KELDEVM_FLAT_TRACK> tracks;
    std::vector<KELDEVM_FLAT_CLIP> clips;
    std::vector<KELDEVM_FLAT_COMPONENT> components;
    uint32_t graphicsContainer;
    KELDCOM_CONTAINER_INFO graphicsInfo;
    uint8_t failed, hasAudio, hasVideo, simple, needsRender;
    uint32_t startTicks;
    uint8_t outputName[64];
    uint8_t named;              // the request named the output
    uint8_t userName[64];
    uint8_t movieName[64];      // the movie file's name
    uint8_t fileName[64];       // the material's 'FNAM'
    uint32_t startTimeCode;
    CPD movieDuration;
    std::vector<KELDEVM_GS_EVENT> graphics;
    CP_FSSPEC videoSource;      // the copy without audio the video render reads
    uint8_t clipStageRan;
    uint8_t audioEnded, videoEnded;
};

/* ---- the station's side ------------------------------------------------------------------- */

// (code, data, refcon): code 1 with the address of the flattener id.
typedef void (*KELDEVM_FLATTEN_HOOK)(uint32_t code, void *data, uintptr_t refcon);

struct KELDEVM_FLATTEN_ENTRY {
    uint32_t id;      // 0 until the reply
    KELDEVM_FLATTEN_HOOK hook;
    uintptr_t refcon;
};
extern std::vector<KELDEVM_FLATTEN_ENTRY *> gEVMFLATTENERS;

// Non-zero when sent. first, second, name and startTimeCode may be null.
int32_t KELDEVM_TL_FLATTEN_BEGIN(uint32_t timelineId, uint32_t clipId, uint32_t destinationId, const CPT *first,
                                 const CPT *second, uint32_t flags, uint16_t mode, const uint8_t *name,
                                 KELDEVM_FLATTEN_HOOK hook, uintptr_t refcon, uint32_t clientId,
                                 const uint32_t *startTimeCode);
// The entries, as at start (tests).
void _KELDEVM_TL_FLATTEN_CLIENT_RESET(void);

/* ---- the engine ----------------------------------------------------------------------------- */

extern std::vector<KELDEVM_FLATTENER *> gEVMSRVFLATTENERS;

// 'mevm' codes 1 and 2 (the module hook's); 1 taken.
int32_t _KELDEVM_TL_FLATTEN(KELDACM_IMC_MSG *message, const uint8_t *data, uint32_t size);
int32_t _KELDEVM_TL_FLATTEN_CLOSE(KELDACM_IMC_MSG *message, const uint8_t *data, uint32_t size);
// Converts the payloads of codes 1 and 2 (request mode); 1 converted.
int32_t KELDEVM_TL_FLATTEN_SWIXEL(uint32_t code, uint8_t *data, uint32_t size);
// Every flattener cleaned up (the engine's stop).
void KELDEVM_TL_FLATTEN_KILL_ALL(void);
KELDEVM_FLATTENER *KELDEVM_TL_FLATTEN_FIND(uint32_t id);

// Steps of the job (evmflsrv.cpp, evmflmov.cpp).
void _KELDEVM_TL_FLATTEN_FINISH_CHECK(KELDEVM_FLATTENER *f);
void _KELDEVM_TL_FLATTEN_CLEANUP(KELDEVM_FLATTENER *f);
// The clips' open source movies closed.
void _KELDEVM_TL_FLATTEN_RELEASE_MOVIES(KELDEVM_FLATTENER *f);
void _KELDEVM_TL_FLATTEN_SET_ORIGIN(KELDEVM_FLATTENER *f);
int32_t _KELDEVM_TL_FLATTEN_DO_QTANDOMNEON(KELDEVM_FLATTENER *f);
void _KELDEVM_TL_FLATTEN_CREATE_TWEEN_TRACKS(KELDEVM_FLATTENER *f);
void _KELDEVM_TL_FLATTEN_FINISH_RENDER_CHECK(KELDEVM_FLATTENER *f);
void _KELDEVM_TL_FLATTEN_EVENT(const KELDEVM_FLATTENER *f, uint32_t state, uint32_t value1, uint32_t value2,
                               const char *text);
void _KELDEVM_TL_FLATTEN_LOG(const char *text, const char *info, int32_t code);
// Sorts materials: flag 1 puts proxy materials (material flag bit 0) last
// and the rest by descending bandwidth; flag 0 the other way round.
void _KELDEVM_TL_FLATTEN_ORDER_CLIPMATERIALS(KELD_MATERIAL_SPEC *materials, uint32_t count, int32_t flag);

/* ---- the graphics sequence file -------------------------------------------------------------- */

// The whole text of the file, appended to out (the events are sorted and
// marked done); *last the time of the last event written. 1, 0 on a
// memory failure.
struct MEM_BUF;
int32_t KELDEVM_GS_TEXT(KELDEVM_GS_EVENT *events, uint16_t count, MEM_BUF *out, CPT *last);
// The file beside the movie's name in the graphics container and its
// material on the output clip. 0 success, 1 failure; no events: nothing.
int32_t _KELDEVM_TL_FLATTEN_DO_GS_SEQ(KELDEVM_FLATTENER *f, uint16_t count, KELDEVM_GS_EVENT *events);
// The graphics container asked of the content manager ('mcom' code 6).
void _KELDEVM_TL_FLATTEN_DO_GS_IMCM_REPLY_HOOK(uint32_t code, void *data, uint32_t size, uintptr_t refcon,
                                               int32_t foreignOrder, int32_t last);
