/*
 * prmgen.h -- proxy generations, their first half: the job, the clip's
 * materials read from the content base, the source, an existing proxy,
 * the file names, the source tracks and the proxy's material and track
 * records. Cutting into chunks and joining come after the records; until
 * they are there a generation that has written its records waits.
 *
 * A generation reads the content base through three cursors ('MEDI',
 * 'COME' and, with flag 0x40000, 'CLIP'; cursor flags 0x20083) whose
 * hook finds the job by its asynchronous cookie. At most
 * KELDPRM_GENERATIONS_MAX run at once; a further request is refused.
 *
 * Debug lines go to the log of module bit 128 ("[PROX]" for faults).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "app/basehelp.h"
#include "content/container.h"
#include "core/cpt.h"
#include "core/fsspec.h"
#include "render/prmrec.h"

struct CLS_CLIENT;
struct CLS_PIPE;
struct KELDACM_IMC_MSG;
struct KELD_PROP_DATA;
struct NTM_CURS;
struct QT_MOVIE;

constexpr uint32_t KELDPRM_GENERATIONS_MAX = 256;
constexpr uint32_t KELDPRM_GEN_ROW_KIND = CP_FOURCC("prox");   // its row in the monitor pane
constexpr uint32_t KELDPRM_NAME_CLIP_MAX = 50;
constexpr uint32_t KELDPRM_NAME_SOURCE_MAX = 49;

// Material status values and flavours of the content base.
enum : uint32_t {
    KELDPRM_MSTA_READY = 2,
    KELDPRM_MSTA_RECORDING = 6,
    KELDPRM_FLAV_MOOV = CP_FOURCC("MooV"),
    KELDPRM_FLAV_MOOW = CP_FOURCC("MooW"),
    KELDPRM_FLAV_MXF = CP_FOURCC("Mxf "),
    KELDPRM_MATERIAL_F_PROXY = 0x1,
    KELDPRM_MATERIAL_F_NO_DURATION = 0x2,
};

// Component codes and track ids.
enum : uint32_t {
    KELDPRM_COMP_WHOLE = CP_FOURCC("VISO"),
    KELDPRM_COMP_TIME = CP_FOURCC("TIME"),
    KELDPRM_COMP_VIDEO = CP_FOURCC("VIDE"),
    KELDPRM_COMP_MIX = CP_FOURCC("MIXL"),
    KELDPRM_COMP_STILL = CP_FOURCC("TICG"),
    KELDPRM_TRACK_VIDEO_1 = 0x10001,
    KELDPRM_TRACK_VIDEO_LAST = 0x10008,
    KELDPRM_TRACK_AUDIO_1 = 0x20001,
    KELDPRM_TRACK_AUDIO_END = 0x2000B,   // not included
};

// One entry of the clip's 'COME' rows.
struct KELDPRM_CLIP_ENTRY {
    uint32_t clip, media, component, track;
    int32_t offset;
    uint32_t trim;
};

// One material of the clip as the 'MEDI' cursor read it.
struct KELDPRM_MATERIAL {
    uint32_t id, media, container, status, flags, flavour, format;
    uint8_t fileName[64], name[64];   // length-prefixed
    CPD duration;
    CPT from, to;
};

// One source track.
struct KELDPRM_COMPONENT {
    uint32_t code;           // the entry's component, KELDPRM_COMP_WHOLE for the whole clip
    uint32_t media;          // record id of its material
    uint32_t sourceTrack;
    uint32_t proxyTrack;
    uint32_t container;
    uint8_t fileName[64];    // length-prefixed
    CP_FSSPEC source;        // its source file
    char sourceUrl[OBJURL_SIZE];
    uint8_t audio, video;
    uint8_t hasTrack;        // its track of the track movie is made
};

// One piece of the work: a span of one source track, or the whole clip.
struct KELDPRM_CHUNK {
    uint32_t firstFrame;
    uint32_t length;         // frames
    CPT started;             // when its job started
    float speed;             // percent of real time
    float progress;          // percent
    uint32_t component;      // index into the generation's components
    uint8_t ready, done, inProgress, awaiting, failed, external, appended, retried;
    uint32_t jobId;          // its render job, 0 none
    CP_FSSPEC file;          // its chunk file (P with the number before the extension)
    char url[OBJURL_SIZE];
    uint32_t number;         // from 1
    uint32_t pollDeadline;   // ticks: the transcoder's return looked for
    uint32_t timeoutDeadline;   // ticks, 0 none
};

// The track movie's own tracks.
enum : uint32_t {
    KELDPRM_TRACK_TEXT = 0x50001,
    KELDPRM_TRACK_TIMECODE = 0x60001,
};
constexpr uint32_t KELDPRM_CHUNK_ROW_KIND = CP_FOURCC("chck");
constexpr uint32_t KELDPRM_GROWTH_SECONDS = 5;      // between unchanged checks
constexpr uint32_t KELDPRM_GROWTH_STABLE = 5;       // unchanged checks beyond this: stable
constexpr uint32_t KELDPRM_RETURN_POLL_SECONDS = 30;
constexpr uint64_t KELDPRM_RETURN_MIN_BYTES = 1000;  // a returned file larger than this
constexpr uint32_t KELDPRM_SYNC_SECONDS = 10;       // the material synchronised after the end
constexpr uint32_t KELDPRM_DONE_EVENT_SECONDS = 30; // 3324 after the end
constexpr uint32_t KELDPRM_LIVE_SYNC_SECONDS = 10, KELDPRM_LIVE_FIRST_RELOAD_SECONDS = 15,
                   KELDPRM_LIVE_RELOAD_SECONDS = 10;
constexpr uint32_t KELDPRM_MORI_SIZE = 200, KELDPRM_MORI_TIMECODE_AT = 128;
constexpr uint32_t KELDPRM_PLAYOUT_CLOSE_TURNS = 10;   // idle turns before the playout link closes

struct KELD_PRM_GENPROXY {
    uint32_t clip;
    uint32_t id;             // from the engine's generation counter
    uint32_t container;      // destination
    uint32_t cookie;
    KELD_PRM_SETUP setup;    // native
    uint32_t media;          // 'MEDI' of the source material
    uint32_t sourceRecord;   // record id of the source material, 0 for a growing one
    uint32_t format;         // 'PXYT' id, 0 the engine's set-up
    CPD duration;
    CPT recordStart;
    uint8_t growing;
    uint8_t proxyName[64], finalName[64], clipName[64];   // length-prefixed
    uint8_t clipOwnName[64];
    uint32_t proxyMaterial;  // 0 until made
    KELDCOM_CONTAINER_INFO destination;
    std::vector<KELDPRM_CLIP_ENTRY> entries;   // the 'COME' result
    std::vector<KELDPRM_MATERIAL> materials;   // the 'MEDI' result
    std::vector<KELDPRM_COMPONENT> components;
    uint32_t videoCount, audioCount;
    uint8_t whole, append;   // whole-clip mode (no final flatten); per-track append mode
    int16_t priority;
    KELDACM_IMC_MSG *reply;  // the 'mprm' 6 request, or none
    NTM_CURS *medi, *come, *clipCursor;
    uint8_t mounted;         // which of them have been mounted
    uint32_t fetchesAsked, fetchesAnswered;
    uint8_t waiting;         // still ingesting, or nothing to cut
    uint8_t ended;
    // Chunks and render jobs.
    std::vector<KELDPRM_CHUNK> chunks;
    uint32_t growthDeadline; // ticks
    uint32_t unchangedChecks, lastLength;
    uint8_t noFlatten;       // a recording that never grew
    uint32_t clipIn;         // flag 0x40000: the clip's in point in frames
    uint8_t posterFetched, moriFetched;
    uint8_t poster[KELD_SWXL_POSTER_SIZE];
    uint8_t mori[KELDPRM_MORI_SIZE];
    uint32_t moriSize;
    uint32_t propertyJob;    // the pending property read, 0 none
    uint32_t propertyKind;   // 'MORI' or 'POST'
    CP_FSSPEC proxyFile, finalFile, textFile, timecodeFile, watchFile, returnFile, returnDest;
    char proxyUrl[OBJURL_SIZE], finalUrl[OBJURL_SIZE], watchUrl[OBJURL_SIZE], returnUrl[OBJURL_SIZE];
    uint8_t returnName[64];
    uint8_t playoutContainer[64], playoutTitle[64];   // length-prefixed
    // Joining and the end.
    QT_MOVIE *movie;         // the track movie
    uint8_t timecodeAdded;
    uint8_t flattenRunning, flattenDone, flattenRetried, flattenFailed;
    uint32_t flattenJob;
    uint32_t flattenAmount;
    uint32_t saveDeadline, syncDeadline, reloadDeadline;   // ticks, 0 none
    uint8_t reloadSent;      // a first 3325 went out
    CLS_CLIENT *playout;     // the link to the playout product's database
    NTM_CURS *playoutClip, *playoutComm;
    uint32_t playoutCountdown;   // 0 none
};

// The running generations in order of start.
const std::vector<KELD_PRM_GENPROXY *> &KELDPRM_GENERATIONS(void);

// Starts a generation (see KELDPRM_PARTS::genProxyForClip).
int32_t KELDPRM_GENPROXY_FOR_CLIP(uint32_t clip, uint32_t container, void *contentPipe, uint32_t format,
                                  KELDACM_IMC_MSG *reply, int16_t priority);
void KELDPRM_GENERATIONS_KILL(void);
// A job appended to the list with the next generation id and a cookie
// (the start's first steps); null without engine or memory.
KELD_PRM_GENPROXY *_KELDPRM_GENPROXY_NEW(uint32_t clip, uint32_t container, uint32_t format, KELDACM_IMC_MSG *reply,
                                          int16_t priority);

int32_t _KELDPRM_GENPROXY_CURS(NTM_CURS *c, int32_t code, void *data, uintptr_t cookie);
// The proxy and final file names of the job from the source's file name
// (length-prefixed); sameContainer: the source lies in the destination.
void _KELDPRM_GENPROXY_MAKE_NAME(KELD_PRM_GENPROXY *job, int32_t sameContainer, const uint8_t *sourceName,
                                 uint32_t media);
// Builds the components from the entries and materials and writes the
// records; 0 when there are none.
int32_t _KELDPRM_GENPROXY_TRACKS(KELD_PRM_GENPROXY *job);
int32_t _KELDPRM_GENPROXY_CREATE_DB_ENTRIES(KELD_PRM_GENPROXY *job);
int32_t _KELDPRM_GENPROXY_MODIFY_DB_ENTRIES(KELD_PRM_GENPROXY *job);
// Ends a job (_KELDPRM_GENPROXY_CLEANUP).
void _KELDPRM_GENPROXY_END(KELD_PRM_GENPROXY *job, int32_t failed);
// The job's cursors and cookie released and the job out of the list, freed
// once no hook of it is on the stack.
void _KELDPRM_GENPROXY_RELEASE(KELD_PRM_GENPROXY *job);
// The generation found by its id (the render jobs' word +0), null gone.
KELD_PRM_GENPROXY *_KELDPRM_GENPROXY_FIND(uint32_t id);
// The generation list drawn again at the idle's end.
void _KELDPRM_GENPROXY_REDRAW(void);
// Length-prefixed texts: a copy; " n" appended (255 at most).
void _KELDPRM_PSTR_COPY(uint8_t *dst, const uint8_t *src);
void _KELDPRM_PSTR_INDEX(uint8_t *text, uint32_t index);
// A cursor disposed once its hook has returned.
void _KELDPRM_CURS_DISPOSE_LATER(NTM_CURS *c);
// A debug line of the generation with the proxy's name, or a detail.
void _KELDPRM_GENPROXY_DEBUG(const char *text, const uint8_t *detail, int32_t code);

/* ---- chunks, render jobs and the external transcoder (prmchunk.cpp) ---- */

// The chunk table of the job's duration and components (no files).
void _KELDPRM_GENPROXY_CUT(KELD_PRM_GENPROXY *job);
// The files resolved and the chunks cut.
void _KELDPRM_GENPROXY_CREATE_CHUNKS(KELD_PRM_GENPROXY *job);
void _KELDPRM_GENPROXY_CREATE_CHUNK(KELD_PRM_GENPROXY *job, uint32_t component, KELDPRM_CHUNK *chunk,
                                    uint32_t total, uint32_t firstFrame, uint32_t number, int32_t whole);
void _KELDPRM_GENPROXY_IDLE(void);
void _KELDPRM_GENPROXY_NEXT(KELD_PRM_GENPROXY *job);
void _KELDPRM_GENPROXY_JOB_REPLY(uint32_t jobId, KELD_RFU_JOB *record, int32_t code, uintptr_t reference);
void _KELDPRM_GENPROXY_PROGRESS(KELD_PRM_GENPROXY *job, uint32_t flattenAmount);
void _KELDPRM_GENPROXY_MESSAGE(KELD_PRM_GENPROXY *job, const char *text, const uint8_t *detail, int32_t code);
void _KELDPRM_GENPROXY_START_CMDLINEJOB(KELD_PRM_GENPROXY *job);
// The generation's copies into the watch folder stopped without reports.
void _KELDPRM_GENPROXY_CANCEL_COPIES(KELD_PRM_GENPROXY *job);
void _KELDPRM_GENPROXY_COPY_HOOK(uint32_t code, uint64_t a, uint64_t b, int32_t error, uint32_t refcon);
void _KELDPRM_GENPROXY_PROP_COMPLETION(int32_t status, uint32_t propertyJob, KELD_PROP_DATA *value, uint32_t cookie);
// One file-name component: not empty, no "/" and neither "." nor "..".
bool _KELDPRM_ONE_COMPONENT(const uint8_t *name);

/* ---- joining, the end and the playout link (prmjoin.cpp) ---- */

void _KELDPRM_GENPROXY_CREATE_MOVIES(KELD_PRM_GENPROXY *job);
// A word of the proxy material's row written, or the row deleted; 1 done.
int32_t _KELDPRM_GENPROXY_MATERIAL_SET(KELD_PRM_GENPROXY *job, uint32_t field, uint32_t value);
int32_t _KELDPRM_GENPROXY_MATERIAL_DELETE(KELD_PRM_GENPROXY *job);
// The step's last parts: appending, the live proxy, the final flatten.
void _KELDPRM_GENPROXY_JOIN_STEP(KELD_PRM_GENPROXY *job);
// The final flatten's answers (part 65535).
void _KELDPRM_GENPROXY_FLATTEN_REPLY(KELD_PRM_GENPROXY *job, const KELD_RFU_JOB *record, int32_t code);
void _KELDPRM_GENPROXY_CLEANUP(KELD_PRM_GENPROXY *job, int32_t failed);
int32_t _KELDPRM_GENPROXY_CLEANUP_NOTIFY_COM(int32_t result, uintptr_t material);
int32_t _KELDPRM_GENPROXY_CLEANUP_NOTIFY_CLIENT(int32_t result, uintptr_t event);
void _KELDPRM_GENPROXY_KTV_STATUS(CLS_PIPE *pipe, uint16_t code, uintptr_t job);
void _KELDPRM_GENPROXY_KTV_DATA(uintptr_t job, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe);
int32_t _KELDPRM_GENPROXY_KTV_CURS(NTM_CURS *c, int32_t code, void *data, uintptr_t job);
// A generation with a playout link: one idle turn of it.
void _KELDPRM_GENPROXY_KTV_IDLE(KELD_PRM_GENPROXY *job);
// Its cursors disposed and the link closed.
void _KELDPRM_GENPROXY_KTV_CLOSE(KELD_PRM_GENPROXY *job);
