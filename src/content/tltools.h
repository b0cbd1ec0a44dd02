/*
 * tltools.h -- timeline-level operations around the timeline object:
 * creating a timeline record (empty, or from part of another timeline),
 * deleting one, testing whether a name is taken, building a timeline from a
 * list of clips, a clip's duration and components, and asking the timeline
 * module to turn a timeline's edits into sub-clips.
 *
 * Requests to the timeline module 'mcot' (big-endian):
 *
 *   CODE  RECORD                                    ANSWERS
 *   44    KELD_COM_TL_CREATE_DATA (380), n track     45 created, 46 failed
 *         ids, d bytes of value-point data ('DATS')
 *   47    KELD_COM_TL_DELETE_DATA (8)               48 done, 49 failed
 *   89    KELD_COM_TL_SUB_CLIPS_DATA (16)           90 done, 91 failed
 *
 * KELD_COM_TL_CREATE_DATA:
 *   OFFSET SIZE DESCRIPTION
 *   0      4    new timeline record id (taken from 'TLIN' beforehand)
 *   4      64   name, length-prefixed, cleaned
 *   68     256  description, length-prefixed
 *   324    16   duration (CPD)
 *   340    4    flags of the new timeline
 *   344    4    client id (0 without a client record)
 *   348    4    source timeline id (0: an empty timeline)
 *   352    1    range present (a source, both ends, end at or after start), 3 zero
 *   356    8    range start (CPT)
 *   364    8    range end (CPT)
 *   372    2    n, source track ids (only with a source; none: all), 2 zero
 *   376    4    d, size of the value-point data
 *
 * A clip-list build (one record per run): the timeline is created (the
 * call waits), an object opened on it; when it has loaded, the clips are
 * added one after the other at the running insert position, each on the
 * completion of the one before. A clip the module refuses (22) is skipped.
 * The owner's hook hears the outcome once (0 all added, 21 a request did
 * not leave or the object went, else the failure code of the clip add);
 * then the object is closed and the record freed.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "app/imc.h"
#include "content/comrows.h"
#include "core/cpt.h"
#include "core/types.h"

struct KELD_COM_TL_CREATE_DATA {
    uint32_t timelineId;
    uint8_t name[64];
    uint8_t description[256];
    CPD duration;
    uint32_t flags;
    uint32_t clientId;
    uint32_t sourceId;
    uint8_t hasRange;
    uint8_t zero353[3];
    CPT rangeStart, rangeEnd;
    uint16_t trackCount;
    uint16_t zero374;
    uint32_t dataSize;
};
static_assert(sizeof(KELD_COM_TL_CREATE_DATA) == 380 && offsetof(KELD_COM_TL_CREATE_DATA, duration) == 324 &&
              offsetof(KELD_COM_TL_CREATE_DATA, clientId) == 344 && offsetof(KELD_COM_TL_CREATE_DATA, rangeStart) == 356 &&
              offsetof(KELD_COM_TL_CREATE_DATA, trackCount) == 372);

struct KELD_COM_TL_DELETE_DATA {
    uint32_t timelineId;
    uint32_t clientId;
};
static_assert(sizeof(KELD_COM_TL_DELETE_DATA) == 8);

struct KELD_COM_TL_SUB_CLIPS_DATA {
    uint32_t requestId;
    uint32_t timelineId;
    uint32_t clipId;    // 0: the timeline's own 'CLIP'
    uint32_t options;   // the timeline module's
};
static_assert(sizeof(KELD_COM_TL_SUB_CLIPS_DATA) == 16);

void KELD_COM_TL_CREATE_DATA_SWIXEL(KELD_COM_TL_CREATE_DATA *r);
void KELD_COM_TL_DELETE_DATA_SWIXEL(KELD_COM_TL_DELETE_DATA *r);
void KELD_COM_TL_SUB_CLIPS_DATA_SWIXEL(KELD_COM_TL_SUB_CLIPS_DATA *r);

// The clip tables read: content/comrows.h.

// Cursor flags of the name look-up.
constexpr uint32_t KELD_COM_TL_EXISTS_FLAGS = 0x80;
// Cursor flags of the clip look-ups: raw records, no echo.
constexpr uint32_t KELD_COM_TL_CLIP_FLAGS = 0x3;

// What a timeline is made of.
struct TimelineCreate {
    const uint8_t *name;          // required, length-prefixed
    const uint8_t *description;   // may be null
    const CPD *duration;          // required
    uint32_t flags;
    uint32_t sourceId;            // 0: an empty timeline
    const CPT *rangeStart, *rangeEnd;
    const uint32_t *trackIds;
    uint16_t trackCount;
    uint8_t uniqueName;           // fail when the name is taken
    KELDACM_IMC_REPLY_HOOK reply; // null: the timeline objects' reply hook
    uintptr_t replyRefcon;
    const void *data;             // value-point data; may be null
    uint32_t dataSize;
};

// The new timeline record id once the server answered that it made it; 0
// (reported) when it was not sent, not answered or refused (the caller's
// reply hook hears the answer either way). *tooLarge (may be null) is set
// when the value-point data exceeds the field.
uint32_t KELD_COM_TL_TIMELINE_CREATE(const TimelineCreate &create, uint8_t *tooLarge);
// 1 when the request left.
int32_t KELD_COM_TL_TIMELINE_DELETE(uint32_t timelineId);
// 1 when a timeline carries the name (length-prefixed).
int32_t KELD_COM_TL_TIMELINE_EXISTS(const uint8_t *name);

// (result code, reference): 0 every clip added.
typedef void (*TimelineBuildDone)(int32_t code, uintptr_t refcon);
// The new timeline record id, or 0 (nothing built, the hook not called).
uint32_t KELD_COM_TL_TIMELINE_CREATE_FROM_CLIPLIST(const uint8_t *name, const uint8_t *description, const CPD *duration,
                                                   uint32_t flags, uint8_t uniqueName, const uint32_t *clipIds,
                                                   uint32_t clipCount, TimelineBuildDone hook, uintptr_t refcon);
// Builds still running (tests).
uint32_t _KELD_COM_TL_BUILD_COUNT(void);

// 1 when the clip record was read; *out zeroed first.
int32_t KELD_COM_TL_CLIP_GET_DURATION(uint32_t clipId, CPD *out);
// The distinct components of the clip's 'COME' records in record order:
// *out a new block (the caller's, MEM_DISPOSE_PTR; null when none).
int32_t KELD_COM_TL_CLIP_GET_COMPONENTS(uint32_t clipId, uint32_t **out, uint16_t *count);

// (request id, 1 done else 0, reference).
typedef void (*TimelineSubClipsDone)(uint32_t requestId, uint32_t success, uintptr_t refcon);
// The request id, 0 when the request did not leave.
uint32_t KELD_COM_TL_EDITS_TO_SUBCLIPS(uint32_t timelineId, uint32_t options, uint32_t clipId,
                                       TimelineSubClipsDone hook, uintptr_t refcon);
// Replies 90 and 91 (from the timeline objects' reply hook).
void _KELD_COM_TL_SUB_CLIPS_REPLY(uint32_t code, uintptr_t refcon);
// Requests waiting for their replies forgotten, as at start (tests: the
// ids start again with the timeline objects').
void _KELD_COM_TL_SUB_CLIPS_RESET(void);
