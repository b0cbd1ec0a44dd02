/*
 * qtplay.h -- CP_QT: the playback object. One movie (read from a movie
 * file or made new), a task thread of its own for the slow work (reading,
 * saving, flushing sample references, the time-code scan), and the owner's
 * hook, called on the main thread when a task is done or the movie changes.
 *
 * Tasks are queued to the thread (CP_QT_TASK_*) and come back through the
 * done list, which the core idle hook "CPQT" (_CP_QT_IDLE) empties, one
 * task per object and pass, before the object's own idle pass. A read task
 * builds a separate movie (newMovie) that the main thread takes over.
 *
 * Invariants:
 *  (1) the critical region guards tasks, done, activeTasks and both
 *      sample-reference lists; no other lock is taken while it is held.
 *  (2) the task thread uses the movie only inside counted tasks (every
 *      code but the reads); the main thread uses it only while
 *      activeTasks (the counted tasks queued or running) is 0. Either
 *      side first takes the movie to its thread
 *      (_CP_QT_TASK_MOVIE_TO_THREAD).
 *  (3) the owner's hook is called on the main thread only.
 *  (4) an object is freed only by _CP_QT_CLEANUP, after its thread was
 *      joined (CP_QT_STATE_THREAD_ENDED) and both lists are empty.
 *
 * Threading: every public call on the main thread, except what
 * CP_QT_APPEND_MEDIA_SAMPLES takes under the region (qtpwork.h).
 */
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "core/async.h"
#include "core/cpt.h"
#include "core/fsspec.h"
#include "media/movie.h"

struct CP_QT;
struct CPGDI;
struct CPWIND;
struct CP_PICTURE;
struct PLAT_SURFACE;

// The owner's hook: (object, code, sub-code, result, data, extra, reference
// value). Only CP_QT_HOOK_ELEMENT looks at the answer.
typedef uint32_t (*CP_QT_HOOK)(CP_QT *o, uint32_t code, uint32_t subCode, int32_t result, void *data,
                               uint32_t extra, uintptr_t refCon);

// Hook codes.
enum : uint32_t {
    CP_QT_HOOK_CREATED  = 0,    // task 3 done
    CP_QT_HOOK_OPENED   = 1,    // task 4 or 6 done; result: the open's error, 0 ready
    CP_QT_HOOK_DISPOSED = 2,    // a notified dispose: the thread has stopped
    CP_QT_HOOK_SAVED    = 3,    // result 0 saved, -1 failed
    CP_QT_HOOK_CHANGED  = 5,    // sub-code 0: a re-read grew a track; 11: duration (data: SMPTE word)
    CP_QT_HOOK_TIME     = 6,    // sub-code 9 movie time, 10 time code
    CP_QT_HOOK_PLAYING  = 7,
    CP_QT_HOOK_TRACKS   = 8,    // the track information table was rebuilt
    CP_QT_HOOK_ELEMENT  = 10,
    CP_QT_HOOK_SCANNED  = 11,   // data: CP_QT_TC_SEGMENT array (the owner's), extra: its size
};
enum : uint32_t {
    CP_QT_SUB_GROWN    = 0,
    CP_QT_SUB_TIME     = 9,
    CP_QT_SUB_TIMECODE = 10,
    CP_QT_SUB_DURATION = 11,
};

// Task codes.
enum : uint32_t {
    CP_QT_TASK_SAVE     = 1,
    CP_QT_TASK_DISPOSE  = 2,
    CP_QT_TASK_CREATED  = 3,
    CP_QT_TASK_READ     = 4,
    CP_QT_TASK_REREAD   = 5,
    CP_QT_TASK_NEW      = 6,
    CP_QT_TASK_SERVICE  = 7,
    CP_QT_TASK_START    = 8,
    CP_QT_TASK_STOP     = 9,
    CP_QT_TASK_UPDATE   = 10,
    CP_QT_TASK_GOTO     = 11,
    CP_QT_TASK_PREROLL  = 12,
    CP_QT_TASK_TC_SCAN  = 13,
};
constexpr uint32_t CP_QT_TASK_F_SILENT = 1;   // no hook when done

// State flags.
enum : uint32_t {
    CP_QT_STATE_ACTIVE       = 0x1,
    CP_QT_STATE_VISUAL       = 0x2,
    CP_QT_STATE_HAS_SPEC     = 0x4,
    CP_QT_STATE_THREAD_ENDED = 0x8,
    CP_QT_STATE_PROXY        = 0x20,
    CP_QT_STATE_GROWING      = 0x40,
    CP_QT_STATE_RESOLVE      = 0x80,
    CP_QT_STATE_PLAYING      = 0x100,
    CP_QT_STATE_LOOP         = 0x200,
    CP_QT_STATE_ON_THREAD    = 0x400,
    CP_QT_STATE_TIMECODE     = 0x1000,
    CP_QT_STATE_ALPHA        = 0x2000,
};

// Pending requests (served by the idle pass).
enum : uint32_t {
    CP_QT_REQ_TRACKS    = 0x1,
    CP_QT_REQ_VISUAL    = 0x2,
    CP_QT_REQ_BOX       = 0x4,
    CP_QT_REQ_ACTIVATE  = 0x8,
    CP_QT_REQ_DEACTIVATE = 0x10,
    CP_QT_REQ_GOTO      = 0x20,
    CP_QT_REQ_UPDATE    = 0x40,
    CP_QT_REQ_DISPOSING = 0x80,
    CP_QT_REQ_START     = 0x100,
    CP_QT_REQ_STOP      = 0x200,
    CP_QT_REQ_TASK      = 0x400,
    CP_QT_REQ_PREROLL   = 0x800,
    CP_QT_REQ_DURATION  = 0x1000,
};

// Creation flags.
enum : uint32_t {
    CP_QT_F_RESOLVE   = 2,    // open with data references resolved
    CP_QT_F_GROWING   = 4,    // re-read the file while it grows
    CP_QT_F_ON_THREAD = 16,   // movie operations on the task thread
};

// Store flags.
constexpr uint32_t CP_QT_STORE_LOCKED = 1;   // the file is locked: unlock for the save, lock again

// Seconds between two looks at a growing file's date.
constexpr uint32_t CP_QT_REREAD_SECONDS = 10;
// The layer's error for a reader that may not run on the task thread.
constexpr int32_t CP_QT_ERR_NOT_THREAD_SAFE = MV_ERR_NOT_THREAD_SAFE;

struct CP_QT_TASK {
    uint32_t code;
    uint32_t flags;        // CP_QT_TASK_F_*
    int32_t result;
    void *data;            // the time-code scan's segments
    uint32_t dataSize;
    std::vector<uint8_t> payload;
};

// Channel labels of a sound track (MV_CHANNEL_* values).
constexpr uint32_t CP_QT_MAX_LABELS = 64;
struct CP_QT_CHANNEL_LABELS {
    uint16_t count;
    uint32_t labels[CP_QT_MAX_LABELS];
};

// Track information entry flags.
enum : uint32_t {
    CP_QT_TI_MANY_DESCS = 1,
    CP_QT_TI_NO_DESC    = 2,
    CP_QT_TI_LABELS     = 4,
};
struct CP_QT_TRACK_INFO {
    uint16_t kind;            // track code >> 16
    uint32_t code;
    uint32_t flags;           // CP_QT_TI_*
    MV_MEDIA handler;         // the layer's media stands for its handler
    uint16_t channels, bits;  // the largest over the sound descriptions
    CP_QT_CHANNEL_LABELS labels;
};

// Audio levels: kind 4, up to 18 meters.
constexpr uint32_t CP_QT_LEVELS_KIND = 4;
constexpr uint32_t CP_QT_MAX_METERS = 18;
struct CP_QT_LEVELS {
    uint32_t kind;
    uint16_t count;
    uint16_t ids[CP_QT_MAX_METERS];
    float levels[CP_QT_MAX_METERS];
};

// The 64-bit sample reference record a writer hands in, 22 bytes.
#pragma pack(push, 2)
struct CP_QT_SAMPLE_REF_REC {
    uint64_t offset;
    uint32_t size;
    uint32_t duration;      // per sample, media units
    uint32_t count;
    int16_t flags;          // CP_QT_SAMPLE_NOT_SYNC
};
#pragma pack(pop)
static_assert(sizeof(CP_QT_SAMPLE_REF_REC) == 22);
constexpr int16_t CP_QT_SAMPLE_NOT_SYNC = 1;

struct CP_QT_SAMPLE_REF {
    CP_QT_SAMPLE_REF_REC rec;
    MV_MEDIA media;
    MV_TRACK track;
    std::vector<uint8_t> desc;
    uint32_t factor1, factor2;   // their product: the track duration inserted (media units)
};

// One stretch of continuous time code.
struct CP_QT_TC_SEGMENT {
    uint32_t kind;       // always CP_QT_TC_SEGMENT_KIND
    uint32_t position;   // the movie frame it begins at, as a SMPTE word
    uint32_t timeCode;   // hours, minutes, seconds, frames there
    CPD duration;        // its length in frames
};
constexpr uint32_t CP_QT_TC_SEGMENT_KIND = 1;

// Where the movie is shown (copied whole).
enum : uint32_t {
    CP_QT_VC_OFFSCREEN = 1,
    CP_QT_VC_INVISIBLE = 2,
    CP_QT_VC_ELEMENT   = 3,   // without a window: invisible
    CP_QT_VC_WINDOW    = 4,
    CP_QT_VC_FULL      = 5,
};
// Backgrounds laid behind a movie drawn with alpha.
enum : uint32_t {
    CP_QT_BG_NONE = 0, CP_QT_BG_BLACK, CP_QT_BG_WHITE, CP_QT_BG_CHESS, CP_QT_BG_BARS, CP_QT_BG_PICTURE,
};
// The layer of the background track: behind every other track; the track
// table leaves it out.
constexpr int16_t CP_QT_BACKGROUND_LAYER = 31660;
struct CP_QT_VISUAL_CONTEXT {
    uint32_t kind;             // CP_QT_VC_*
    uint16_t screen;           // 0..9 (larger: 0)
    CPWIND *window;            // kind 3
    int16_t element;           // 0: the whole window
    uint32_t background;       // CP_QT_BG_*
    CP_PICTURE *picture;       // CP_QT_BG_PICTURE
    PLAT_SURFACE *windowRef;   // kind 4
};

// Answered (object, CP_QT_FRAME_DRAWN, 0 or -1, reference value).
typedef void (*CP_QT_FRAME_PROC)(CP_QT *o, uint32_t code, int32_t result, uintptr_t refCon);
constexpr uint32_t CP_QT_FRAME_DRAWN = 13;
struct CP_QT_FRAME_REQUEST {
    CP_QT_FRAME_PROC callback;
    uintptr_t refCon;
    CPGDI *target;          // null: nothing is copied
    MV_RECT targetRect;
    uint32_t time;          // SMPTE word
    uint32_t deadline;      // ticks, once current
};

struct CP_QT {
    CP_QT *next, *prev;
    CP_FSSPEC spec;
    uint32_t state;            // CP_QT_STATE_*
    uint32_t pending;          // CP_QT_REQ_*
    CP_QT_HOOK hook;
    uintptr_t refCon;
    uint32_t timeMode;         // a time-mode id (SMPTE format; 3 kept as 8)
    uint32_t timeScale, frameDuration;
    uint32_t currentTime;      // SMPTE word last reported
    CP_QT_TRACK_INFO *trackInfo;
    uint16_t trackInfoCount;
    uint32_t targetTime;
    MV_RECT requestedBox;
    int32_t playRate;          // 16.16
    MV_MOVIE movie;
    MV_MOVIE newMovie;         // a read's result until the main thread takes it
    uint32_t tasksDeadline;
    CP_ASYNC_REC *thread;
    CP_ASYNC_SEMA sema;
    CP_ASYNC_CRITSECT cs;
    uint16_t activeTasks;
    // Told each time the thread finished a task (waits for activeTasks 0).
    std::mutex finishedMx;
    std::condition_variable finished;
    std::deque<CP_QT_TASK *> tasks, done;
    uint32_t rereadDeadline;   // ticks; 0 none armed
    CPT modified;              // the file's remembered modification date
    uint8_t haveModified;
    std::deque<CP_QT_SAMPLE_REF *> refs, freeRefs;
    MV_RECT movieBox;
    int64_t lastMovieTime;
    uint8_t playing;
    uint32_t lastTimeCode;
    uint64_t routing;
    CP_QT_LEVELS *levels;
    // Display (qtpdisp.h).
    CP_QT_VISUAL_CONTEXT visual;      // in force while CP_QT_STATE_VISUAL
    CP_QT_VISUAL_CONTEXT requestedVisual;
    CPGDI *offscreen;                 // the offscreen context's buffer
    MV_TRACK bgTrack;
    std::vector<uint8_t> bgData, bgDesc;
    std::deque<CP_QT_FRAME_REQUEST *> frames;
    CP_QT_FRAME_REQUEST *frame;       // the one being served
};

// The state flags change on the main thread while the task thread reads
// them: after creation, both go through these two.
inline void _CP_QT_STATE_SET(CP_QT *o, uint32_t bits, bool on)
{
    std::atomic_ref<uint32_t> s(o->state);
    if (on) s.fetch_or(bits);
    else s.fetch_and(~bits);
}
inline uint32_t _CP_QT_STATE(const CP_QT *o) { return std::atomic_ref<uint32_t>(const_cast<CP_QT *>(o)->state).load(); }

// The process's objects, oldest first.
extern CP_QT *gCP_QT_LIST;
// Read from the behaviour record at each creation: [0] debug lines,
// [1] movies on their task thread.
extern uint8_t gCP_QT_PREFS[2];
extern uint32_t gCP_QT_IDLE;

CP_QT *CP_QT_CREATE(uint32_t flags, const CP_FSSPEC *spec, CP_QT_HOOK hook, uintptr_t refCon);
CP_QT *CP_QT_CREATE_FROM_FILE(uint32_t flags, const CP_FSSPEC *spec, CP_QT_HOOK hook, uintptr_t refCon);
// 1 when the dispose task is queued; 0 for null or a disposal already begun.
// notify 0: silent, *variable cleared at once; else hook 2 once the thread stopped.
int32_t CP_QT_DISPOSE(CP_QT **variable, int32_t notify);
// Queues a save to spec (null: the object's own file). 1 when queued.
int32_t CP_QT_STORE(CP_QT *o, uint32_t flags, const CP_FSSPEC *spec);

// Time mode: an SMPTE format (3 is kept as 8); fills time scale and frame
// duration from the time-mode table. 1, or 0 for an unknown mode.
int32_t _CP_QT_SET_TIME_MODE(CP_QT *o, uint32_t mode);
// A movie time (movie units) as frames of the object's time mode.
uint32_t _CP_QT_MOVIE_FRAMES(const CP_QT *o, int64_t time);
// The movie's duration in frames; 0 without a movie.
uint32_t _CP_QT_DURATION_FRAMES(const CP_QT *o);

// The owner's hook, when there is one; 0 otherwise.
uint32_t _CP_QT_NOTIFY(CP_QT *o, uint32_t code, uint32_t sub, int32_t result, void *data, uint32_t extra);
// A debug line (level 2, location "CPQT") when the behaviour asks for them.
void _CP_QT_DEBUG(const char *text, int32_t code, const char *info = nullptr);
int32_t _CP_QT_TASK_Q(CP_QT *o, uint32_t flags, uint32_t code, const void *payload, uint32_t size);
int32_t _CP_QT_TASK_IS_ACTIVE(CP_QT *o);
// Takes the movie to the calling thread; 0 or the layer's error (queued).
int32_t _CP_QT_TASK_MOVIE_TO_THREAD(MV_MOVIE m);
// Reads the object's file into newMovie (tasks 4 and 5). 0 or an error.
int32_t _CP_QT_TASK_DO_READ(CP_QT *o);
// Writes the movie to spec beside and over the old file. 0 or -1.
int32_t _CP_QT_TASK_DO_SAVE(CP_QT *o, const CP_FSSPEC *spec);
// The core idle hook: finished tasks of every object, then its idle pass.
void _CP_QT_IDLE(uint32_t refcon);
void _CP_QT_IDLE_ONE(CP_QT *o);
void _CP_QT_CLEANUP(CP_QT *o);
