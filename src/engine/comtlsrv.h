/*
 * comtlsrv.h -- the timeline server: 'mcot', the bus module that edits the
 * timelines of the content base (TLIN, TLTR, TLTC, TLTM) for the stations'
 * timeline objects.
 *
 * Every station registers the hook (KELD_COM_TL_SRV_REGISTER_MODULE); only
 * where the content base is local does the start-up renumbering of the
 * content group ids complete and the server become present. Elsewhere the
 * hook takes nothing and the requests travel to the server.
 *
 * A request (but 16, a dispose, and 89, the sub-clip job, which need no
 * turn) is queued as a transaction on 'KLDC'; when its turn begins the
 * code's starting function makes an edit job, which holds the turn until its last write completed.
 * A job lives on after it completed, with the before and after images of
 * every record it wrote (comtlundo.h), until the station disposes it (16).
 *
 *   CODE  REQUEST              FIXED  RIGHT    SUCCESS        FAILURE
 *   16    dispose a job        8      -        0 at once, no turn  -
 *   20    clip add             64     create   17             21
 *   23    content move         36     modify   17             24
 *   25    content edit         44     modify   17, 18, 19     26
 *   27    track edit           44     modify   17, 18, 19     28
 *   29    paste                60     create   17             30
 *   31    tracks create        24     create   17             32
 *   33    tracks delete        16     delete   17             34
 *   35    content modify       24     modify   17             36
 *   37    undo                 12     modify   17             38
 *   39    redo                 12     modify   17             40
 *   41    set track flags      8      modify   42             43, no data
 *   44    timeline create      380    create   45             46 + the new id
 *   47    timeline delete      8      delete   48             49, no data
 *   89    edits to sub-clips   16     -        90             91
 * Rights come first: they are those of the user proved on the request's
 * pipe, in the clips' word (a request of this process passes), and a user
 * without the code's right is refused even where the code is not served.
 * A code without a starting function (KELD_COM_TL_SRV_STARTER, asked
 * through the timeline module in its place) is not taken. A payload
 * shorter than its fixed part, or refused, gets its failure reply at once.
 * Counts beyond the fixed part are checked by the starting function before
 * it writes anything.
 *
 * Replies and the completion record are in this server's byte order
 * (big-endian records); a request marked foreign (hook flag 8) is read in
 * the other order, field by field.
 *
 * Invariants:
 *  (1) a job's turn is ended exactly once, on every path: by its
 *      completion, its failure, or its disposal (KELD_COM_TL_TURN).
 *  (2) a queued request is freed only when its turn begins (or was never
 *      queued).
 *  (3) gKELD_COM_TL_SRV_JOBS holds every job, newest first; a job is
 *      found by (job uid, timeline object id), and for a request only
 *      when the request's pipe is its client's (dispose, undo, redo).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "content/tlreq.h"
#include "core/cpt.h"
#include "engine/comeng.h"

struct KELDACM_IMC_MSG;
struct NTM_CURS;

// System messages (kind 1) of the outcomes the station is told of.
enum : uint32_t {
    KELD_COM_TL_MSG_TIMELINE_COPIED = 1,
    KELD_COM_TL_MSG_TIMELINE_CREATE_INIT = 2,
    KELD_COM_TL_MSG_TIMELINE_DELETE = 7,
    KELD_COM_TL_MSG_TRACK_CREATE = 8,
    KELD_COM_TL_MSG_TRACK_DELETE = 9,
    KELD_COM_TL_MSG_CLIP_ADD = 10,
    KELD_COM_TL_MSG_CLIP_MISSING = 11,
    KELD_COM_TL_MSG_TRACK_EDIT_INIT = 12,
    KELD_COM_TL_MSG_PASTE_INIT = 13,
    KELD_COM_TL_MSG_PASTE_TRACK = 14,
    KELD_COM_TL_MSG_MOVE_INIT = 15,
    KELD_COM_TL_MSG_EDIT_INIT = 18,
    KELD_COM_TL_MSG_MODIFY_INIT = 20,
    KELD_COM_TL_MSG_UNDO = 22,
    KELD_COM_TL_MSG_REDO = 23,
    KELD_COM_TL_MSG_KIND = 1,   // the module bits the messages carry
};

// Edit job kinds.
enum : uint32_t {
    KELD_COM_TL_JOB_CLIP_ADD = 1,
    KELD_COM_TL_JOB_MOVE = 2,
    KELD_COM_TL_JOB_CONTENT_EDIT = 3,
    KELD_COM_TL_JOB_TRACK_EDIT = 4,
    KELD_COM_TL_JOB_PASTE = 5,
    KELD_COM_TL_JOB_MODIFY = 6,
    KELD_COM_TL_JOB_TRACKS_CREATE = 7,
    KELD_COM_TL_JOB_TRACKS_DELETE = 8,
};

// The tables a job writes, in the order undo and redo write them.
enum : uint32_t { KELD_COM_TL_TLTM = 0, KELD_COM_TL_TLTC = 1, KELD_COM_TL_TLTR = 2, KELD_COM_TL_TABLES = 3 };

// A dispose names its job in its first 8 bytes; the rest is not read.
constexpr uint32_t KELD_COM_TL_DISPOSE_SIZE = offsetof(KELD_COM_TL_DISPOSE_DATA, zero8);
constexpr uint32_t KELD_COM_TL_SUB_CLIPS_SIZE = 16;
// A turn held longer than this is logged when it ends.
constexpr uint32_t KELD_COM_TL_TURN_WARN_SECONDS = 60;

// A job's turn on 'KLDC': ended once, by End or by the destructor.
struct KELD_COM_TL_TURN {
    uint32_t number = 0;
    uint32_t began = 0;   // ticks
    void Hold(uint32_t transaction);
    void End(void);
    ~KELD_COM_TL_TURN() { End(); }
};

struct KELD_COM_TL_JOB {
    KELD_COM_TL_JOB *next = nullptr, *prev = nullptr;
    uint32_t clientId = 0;
    uint32_t pipe = 0;                  // the request that made it came on it (0: of this process)
    uint32_t pipeClient = 0;            // the client registered on that pipe then; 0 none
    uint32_t jobUid = 0;
    uint32_t timelineObject = 0;
    uint32_t kind = 0;
    uint8_t disposePending = 0;
    uint8_t clipboardFormat = 0;        // 19 instead of 18
    KELDACM_IMC_MSG *message = nullptr; // the request being answered now
    KELD_COM_TL_TURN turn;              // the transaction running for the job now
    CPT referenceStart{};
    uint8_t hasReferenceStart = 0;
    CPD rangeDuration{};
    uint8_t hasRangeDuration = 0;
    uint16_t pendingValidations = 0;
    uint16_t pendingSteps = 0;          // the kind's database steps not yet reported
    uint8_t *clipboard = nullptr;       // owned (new[])
    uint32_t clipboardSize = 0;
    NTM_CURS *undo[KELD_COM_TL_TABLES] = {};   // images: list 0 before, list 1 after
    NTM_CURS *work[KELD_COM_TL_TABLES] = {};   // one undo or redo's writes
    uint32_t undoPending = 0;                  // KELD_COM_TL_PENDING_* bits
    uint8_t undoList = 0;                      // the list being written
    uint32_t failCode = 0;                     // a failed job's reply, after its rollback
    uint32_t failMessage = 0;                  // and its system message
    uint8_t hasTime = 0;
    CPD time{};
    // The kind's own state and how it goes with the job.
    void *extra = nullptr;
    void (*extraFree)(void *extra) = nullptr;
    ~KELD_COM_TL_JOB();
};

extern uint8_t gKELD_COM_TL_SRV_IS_HERE;
extern uint32_t gKELD_COM_TL_SRV_GROUP_ID;
extern KELD_COM_TL_JOB *gKELD_COM_TL_SRV_JOBS;

// The starting function of a code (KELD_COM_TL_STARTER, comeng.h; when it
// fails to start, the server answers the failure): those of 20 to 47, 37
// and 39 undo and redo; null for any other code. It is the timeline
// module's tlStarter: the intake asks the module in its place, so where
// that place is empty no code that needs a turn is taken.
KELD_COM_TL_STARTER KELD_COM_TL_SRV_STARTER(uint32_t code);

// The hook under 'mcot', the old TLTM layout converted, the group ids
// renumbered and the server made present where the base is local.
void KELD_COM_TL_SRV_REGISTER_MODULE(void);
int32_t _KELD_COM_TL_SRV_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t refcon,
                                  uint32_t flags, int32_t mode);
int32_t _KELD_COM_TL_SRV_QUEUED_JOB_TRANSACTION_HOOK(uint32_t number, int32_t msg, uintptr_t user);
// The next free content group id.
uint32_t _KELD_COM_TL_SRV_GET_NEXT_GROUP_ID(void);
// Back to absent, every job freed (the engine's stop; tests).
void KELD_COM_TL_SRV_KILL(void);
// A timeline server error with a number beside it, to the core's message queue.
void KELD_COM_TL_SRV_REPORT(const char *what, int32_t code, uint32_t value);

// A request's u32 at an offset, read in the sender's order.
uint32_t KELD_COM_TL_GET32(const uint8_t *data, uint32_t offset, int32_t foreign);

/* ---- jobs, for the starting functions ---- */

// A new job linked first, with the request's message and turn; null
// without memory (reported).
KELD_COM_TL_JOB *KELD_COM_TL_SRV_JOB_NEW(uint32_t kind, uint32_t clientId, uint32_t jobUid, uint32_t timelineObject,
                                         KELDACM_IMC_MSG *message, uint32_t transaction);
KELD_COM_TL_JOB *KELD_COM_TL_SRV_JOB_FIND(uint32_t jobUid, uint32_t timelineObject);
// The job a request names by its first two words (job uid, timeline
// object), when the request comes on the pipe the job was made on, from
// the station of then: a job is touched only by its own station (and
// this process's only by this process). Null else, a refusal logged.
KELD_COM_TL_JOB *KELD_COM_TL_SRV_JOB_OF(KELDACM_IMC_MSG *message, const uint8_t *data, int32_t foreign);
// Freed unless still working (then only marked dispose-pending); a job
// not in the list is ignored.
void _KELD_COM_TL_SRV_JOB_DISPOSE(KELD_COM_TL_JOB *job);
int32_t KELD_COM_TL_SRV_JOB_WORKING(const KELD_COM_TL_JOB *job);
// The job's completion record, in wire order.
void _KELD_COM_TL_SRV_JOB_IDENTIFIER_INIT(const KELD_COM_TL_JOB *job, KELD_COM_TL_COMPLETION_INFO *info);
// The job's last write completed: the turn ended, then 17 (or 18 / 19 with
// its clipboard) answered and the job kept; a dispose-pending one is freed.
// The job is not touched after the answer: a reply hook in this process
// may dispose it (as may one of the failure answers below).
void KELD_COM_TL_SRV_JOB_COMPLETE(KELD_COM_TL_JOB *job);
// The job failed after it started: what it wrote is rolled back from its
// before images, then code and the system message go out and the job is
// freed.
void KELD_COM_TL_SRV_JOB_FAIL(KELD_COM_TL_JOB *job, uint32_t code, uint32_t systemMessage);
// Answers the failure now (no rollback left), ends the turn, frees the job.
void _KELD_COM_TL_SRV_JOB_FAILED(KELD_COM_TL_JOB *job);
// The system message of an outcome to the client; text length-prefixed or null.
void KELD_COM_TL_SRV_SYSTEM_MESSAGE(uint32_t code, uint32_t clientId, const uint8_t *text);
