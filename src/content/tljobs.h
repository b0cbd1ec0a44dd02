/*
 * tljobs.h -- timeline edits as requests to the timeline module 'mcot',
 * the job list of a timeline object that makes undo and redo possible,
 * custom jobs (undo steps the owner performs itself), the track-flags
 * request and the timeline clipboard.
 *
 * Every edit adds a job to the object's list and sends its request
 * (content/tlreq.h); the module changes the content base in one
 * transaction and keeps undo records per job, and the new state reaches
 * the object through its cursors. The reply hook marks the job done, or
 * on a failure calls the completion hook and releases the job, so a failed
 * edit leaves no undo step.
 *
 *   add:      the redo branch (every job after the current one) released,
 *             the job appended and made current; past the undo depth the
 *             oldest job released.
 *   undo:     the current job's undo sent (37), the current position one
 *             job back. redo: the job after it made current, its redo sent (39).
 *   release:  the current position moved back when it was the current job;
 *             event 12 with its undo and redo data, event 13 with its custom
 *             data; the module told to forget its undo records (16).
 *
 * Invariants:
 *  (1) current is null or in list; the jobs after it are the redo branch.
 *  (2) count == list.size() <= undo depth once an add has finished.
 *  (3) every release sends 16, once, and hands the owner its data once.
 *  (4) a job is found again by its id after every hook call: a hook may
 *      close the object or release the job.
 *
 * Requests go with KELDACM_IMC_SEND to KELD_IMC_ID_TIMELINE, answered to
 * _KELD_COM_TL_IMC_REPLY_HOOK with the object and job ids as reference;
 * the bus's lost connection (-1) fails the job the message was for.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "content/tlclip.h"
#include "content/tlreq.h"
#include "core/cpt.h"
#include "core/types.h"

// The reply code of a message the bus lost with its connection.
constexpr int32_t KELD_COM_TL_LOST = -1;
// The code a completion hears for a done edit.
constexpr int32_t KELD_COM_TL_COMPLETED = 0;

// (result duration or null, code, reference): KELD_COM_TL_COMPLETED is success.
typedef void (*TimelineCompletion)(const CPD *result, int32_t code, uintptr_t refcon);

struct TimelineJob {
    uint32_t jobId;
    uint8_t done;                          // a done reply arrived
    uint8_t dropAfterDone;                 // edit type 2: released once done
    TimelineCompletion completion;
    uintptr_t refcon;
    TimelineCompletion undoRedoCompletion; // the next done reply's, then cleared
    uintptr_t undoRedoRefcon;
    void *customData;                      // non-null only for custom jobs
    void *undoData, *redoData;             // the owner's: events 14, 15 and 12
};

// The job list of one timeline object (held by the object).
struct TimelineJobs {
    std::vector<TimelineJob *> list;       // request order
    TimelineJob *current = nullptr;        // the step the next undo takes back
    uint16_t count = 0;
    uint16_t undoDepth = 0;
};

// What every edit carries besides its own arguments.
struct TimelineEditOwner {
    void *undoData = nullptr, *redoData = nullptr;
    TimelineCompletion hook = nullptr;
    uintptr_t refcon = 0;
};

/* ---- edits: 1 when the request left, else 0 (the job released) ---------------------------- */

int32_t KELD_COM_TL_CONTENT_MODIFY(uint32_t objectId, uint32_t count, const KELD_COM_TL_CONTENT_MODIFY_INFO *entries,
                                   uint8_t ripple, const TimelineEditOwner &owner);
int32_t KELD_COM_TL_CONTENT_EDIT(uint32_t objectId, uint32_t editType, const uint32_t *contentIds, uint16_t count,
                                 uint8_t ripple, uint8_t clipboardKind, const CPD *value,
                                 const TimelineEditOwner &owner);
// amount and ids required.
int32_t KELD_COM_TL_CONTENT_MOVE(uint32_t objectId, const CPD *amount, uint8_t earlier, const uint32_t *contentIds,
                                 uint16_t count, uint8_t ripple, const TimelineEditOwner &owner);
// Paste: the data exactly as taken from the clipboard. The track list goes
// only with withTracks, a list and a count.
int32_t KELD_COM_TL_CLIPBOARD_ADD(uint32_t objectId, const void *data, uint32_t size, const uint32_t *trackIds,
                                  uint32_t trackCount, const CPD *position, uint8_t withTracks,
                                  const TimelineEditOwner &owner);
// The clip add's own arguments (position required; the track list goes
// only with insert).
struct TimelineClipAdd {
    uint32_t clipId;
    CPD position;
    uint8_t createTracks, insert, absoluteTimes;
    const uint32_t *trackIds;
    uint16_t trackCount;
    const CPT *in, *out;                  // null: not given
    float rate;
    const KELD_COM_TL_ROUTING_DATA *routing;
    uint16_t routingCount;
};
int32_t KELD_COM_TL_CLIP_ADD(uint32_t objectId, const TimelineClipAdd &add, const TimelineEditOwner &owner);
int32_t KELD_COM_TL_TRACK_EDIT(uint32_t objectId, uint32_t editType, const uint32_t *trackIds, uint16_t count,
                               const CPT *rangeStart, const CPT *rangeEnd, uint8_t ripple, uint8_t clipboardKind,
                               const TimelineEditOwner &owner);
// ids and count required.
int32_t KELD_COM_TL_TRACK_DELETE(uint32_t objectId, const uint32_t *trackIds, uint16_t count,
                                 const TimelineEditOwner &owner);
// New tracks (flags 1) on the destination components given; what the
// new-track dialog sends on OK.
int32_t _KELD_COM_TL_TRACKS_CREATE(uint32_t objectId, const uint32_t *componentIds, uint16_t count,
                                   const TimelineEditOwner &owner);
constexpr uint32_t KELD_COM_TL_NEW_TRACK_FLAGS = 1;

// No job: replies 42 and 43 are not looked at.
int32_t KELD_COM_TL_TRACK_SET_FLAGS(uint32_t objectId, uint32_t trackId, uint32_t flags);
// The same with a completion that hears the server: ok 1 on reply 42; 0 on
// 43 (refused or failed), any other reply or a lost connection. It is not
// called when the request did not leave (the answer is 0 then).
typedef void (*TimelineFlagsCompletion)(int32_t ok, uintptr_t refcon);
int32_t KELD_COM_TL_TRACK_SET_FLAGS_EXT(uint32_t objectId, uint32_t trackId, uint32_t flags,
                                        TimelineFlagsCompletion completion, uintptr_t refcon);
// Flag changes whose answer is still awaited (tests).
uint32_t _KELD_COM_TL_TRACK_FLAGS_WAITING(void);

/* ---- undo and redo ------------------------------------------------------------------------- */

// 0 when there is nothing to undo (redo) or the request did not leave;
// *doneAtOnce (may be null) is set for a custom job, finished at once.
int32_t KELD_COM_TL_UNDO(uint32_t objectId, TimelineCompletion hook, uintptr_t refcon, uint8_t *doneAtOnce);
int32_t KELD_COM_TL_REDO(uint32_t objectId, TimelineCompletion hook, uintptr_t refcon, uint8_t *doneAtOnce);

/* ---- custom jobs ----------------------------------------------------------------------------- */

// customData required; 1/0.
int32_t KELD_COM_TL_CUSTOM_JOB_ADD(uint32_t objectId, void *undoData, void *redoData, void *customData,
                                   TimelineCompletion hook, uintptr_t refcon);
// The current job's custom data; null when none.
void *KELD_COM_TL_CUSTOM_JOB_GET_DATA(uint32_t objectId);
// For a current custom job: which 0 replaces its undo data, else its redo
// data; the old value goes first with event 12. value must be non-null.
int32_t KELD_COM_TL_CUSTOM_JOB_REPLACE_UNDO_REDO_DATA(uint32_t objectId, void *value, int32_t which);

/* ---- the clipboard -------------------------------------------------------------------------- */

// 1 when the object exists and the block (tlclip.h) holds its range
// duration: *out is that duration, read big-endian, or as it is when the
// byte after the present byte says a peer of the other byte order wrote it.
int32_t KELD_COM_TL_CLIPBOARD_GET_DURATION(uint32_t objectId, const void *data, uint32_t size, CPD *out);

/* ---- the object's side -------------------------------------------------------------------------- */

void _KELD_COM_TL_IMC_REPLY_HOOK(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t foreignOrder,
                                 int32_t last);
// Every job of the object released (its close).
void _KELD_COM_TL_JOBS_RELEASE_ALL(uint32_t objectId);
