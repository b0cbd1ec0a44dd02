/*
 * tlobj.h -- the timeline object: the station's live, read-only mirror of
 * one timeline of the content base, built from cursors on its tables and
 * kept current by their change notices.
 *
 * An owner opens an object on a timeline record ('TLIN') and hears, through
 * its hooks, when the timeline is read, when each track (its 'TLTR' record,
 * the track's contents 'TLTC', their sources 'TLTM' and the track's
 * destination component 'COMP' of the resource base) has loaded, when the
 * whole timeline has loaded and when anything changes later. The getters
 * read the cursors when asked; nothing is copied out of them beforehand.
 *
 * Edits go to the timeline module as requests; this object only writes four
 * things of the timeline record: the clip link, the user data ('PRFS'), the
 * value-point data ('DATS') and the properties.
 *
 * A cursor the server refuses (a user who may not browse its table) is
 * reported naming the table, and the object closes: its hooks hear event 2
 * once and the id names nothing from then on.
 *
 * Every call takes an object id; an id of no open object answers 0 and
 * changes nothing. Object ids and job ids come from one counter; the first
 * id handed out is 2.
 *
 * Threading: main thread only. Hooks run from cursor notices, the deferred
 * timer and bus events; a hook may close the object that called it.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "content/comrows.h"
#include "core/cpt.h"
#include "content/comids.h"
#include "core/types.h"

/* ---- the tables read ------------------------------------------------------------ */

// The tables read and their fields: content/comrows.h.

/* ---- sizes and codes --------------------------------------------------------------- */

constexpr uint32_t KELD_COM_TL_PRFS_MAX = 1024;      // the user data field, length word included
constexpr uint32_t KELD_COM_TL_PRFS_LENGTH = 4;      // the big-endian length before the data
constexpr uint32_t KELD_COM_TL_DATS_MAX = 16384;     // the value-point data field
constexpr uint32_t KELD_COM_TL_TIMER_FRAMES = 5;     // quiet before the deferred event 7
constexpr uint16_t KELD_COM_TL_LOADED = 65535;       // pending-track count of a loaded timeline
constexpr uint16_t KELD_COM_TL_NO_NUMBER = 65535;    // component number of a missing component
constexpr uint32_t KELD_COM_TL_FIRST_UID = 1;        // the counter's start; the first id is 2
constexpr uint16_t KELD_COM_TL_MIN_UNDO = 2;
constexpr uint32_t KELD_COM_TL_CATCHER = CP_FOURCC("mctl");   // the bus module of the clip events
constexpr uint32_t KELD_COM_TL_MISSING_ID = CP_FOURCC("UNDE");
constexpr uint32_t KELD_COM_TL_MISSING_FLAVOUR = CP_FOURCC("????");
constexpr int16_t KELD_COM_TL_STRINGS = 3354;        // 1: the name of a missing component
constexpr int16_t KELD_COM_TL_STR_MISSING = 1;

// Cursor flags: mounted without waiting, an empty query, raw records; the
// sources cursor is never queried, only fetched into.
constexpr uint32_t KELD_COM_TL_CURSOR_FLAGS = 0x20081;
constexpr uint32_t KELD_COM_TL_SOURCE_FLAGS = 0x20001;

// Events to the hooks: (data, extra).
enum : uint32_t {
    KELD_COM_TL_EV_READ = 1,            // TimelineInfo; answer 2 gives up loading
    KELD_COM_TL_EV_CLOSING = 2,
    KELD_COM_TL_EV_TRACK_COMPONENT = 3, // TimelineTrackInfo
    KELD_COM_TL_EV_TRACK_LOADED = 4,    // TimelineTrackInfo
    KELD_COM_TL_EV_TRACK_REMOVED = 5,   // u32 track id
    KELD_COM_TL_EV_LOADED = 6,          // none; TimelineInfo to a hook added after loading
    KELD_COM_TL_EV_CHANGED = 7,         // TimelineInfo, after 5 quiet frames
    KELD_COM_TL_EV_CONTENTS = 8,        // u32 track id
    KELD_COM_TL_EV_CONTENT_LEFT = 9,    // u32 track id
    KELD_COM_TL_EV_CONTENT_CHANGED = 10,// u32 track id
    KELD_COM_TL_EV_TRACK_FLAGS = 11,    // TimelineTrackInfo
    KELD_COM_TL_EV_JOB_DATA = 12,       // undo data, redo data (timeline edits)
    KELD_COM_TL_EV_CUSTOM_DATA = 13,
    KELD_COM_TL_EV_UNDO = 14,
    KELD_COM_TL_EV_REDO = 15,
    KELD_COM_TL_EV_TRACK_ORDER = 16,    // u32 track ids, u16 count
    KELD_COM_TL_EV_RECORD_CHANGED = 17, // none, the name in TimelineInfo
    KELD_COM_TL_EV_PROPERTIES = 18,     // TimelineInfo
    KELD_COM_TL_EV_CLIP_CHANGED = 19,   // the bus event's payload
    KELD_COM_TL_EV_RVP_STORED = 20,
};
// Hook answers: 1 goes on to the next hook; anything else ends the walk.
enum : uint32_t {
    KELD_COM_TL_ANSWER_STOP = 0,
    KELD_COM_TL_ANSWER_GO_ON = 1,
    KELD_COM_TL_ANSWER_GIVE_UP = 2,     // to event 1
};

/* ---- records (in memory only) ------------------------------------------------------- */

struct TimelineInfo {
    uint32_t recordId;       // 0 once the object gave up loading
    uint32_t clipId;         // 'CLIP'
    uint32_t flags;          // 'FLAG'
    uint8_t name[64];        // 'NAME', length-prefixed
    uint8_t description[256];// 'DESC', length-prefixed
    CPD duration;            // 'DURA'
};

struct TimelineTrackInfo {
    uint32_t trackId;
    uint32_t flags;          // 'FLAG', refreshed on every change notice
    uint8_t name[36];        // the component's 'NAME', length-prefixed
    uint32_t componentId;    // KELD_COM_TL_MISSING_ID when the component is missing
    uint32_t flavour;        // 'BFLV'; KELD_COM_TL_MISSING_FLAVOUR when missing
    uint16_t number;         // 'NUMB'; KELD_COM_TL_NO_NUMBER when missing
    uint8_t colour[6];       // 'COLO'; zero when missing
    uint32_t channels;       // 'CUNT', carried through
};

struct ContentData {
    uint32_t contentId;      // the 'TLTC' record
    uint32_t sourceId;       // 'TLTM'
    uint32_t trackId;        // 'TLTR'
    CPT start;               // time zero plus 'OFFS'
    CPT end;                 // start plus 'DURA'
    CPD duration;            // 'DURA'
    CPD size;                // 'SIZE'
    uint8_t name[64];        // 'NAME', length-prefixed
    uint32_t flags;          // 'FLAG'
    float rate;              // 'RATE'
    uint32_t groupId;        // 'ID  '
    uint8_t sourcePresent;   // the source fields below are filled only when 1
    uint32_t sourceClipId;
    uint32_t sourceTimelineId;
    uint32_t sourceEffectId;
    uint32_t sourceComponentId;
    CPD sourceIn;            // whole frames of the source offset
    float sourceOffset;      // 'TLTM' 'OFFS', frames
};

// (object id, event, data, extra, reference value) -> answer.
typedef uint32_t (*TimelineHook)(uint32_t objectId, uint32_t event, void *data, void *extra, uintptr_t refcon);

/* ---- calls --------------------------------------------------------------------------- */

uint32_t KELD_COM_TL_OPEN(uint32_t timelineId, uint16_t undoDepth, uint32_t owner, TimelineHook hook,
                          uintptr_t refcon);
void KELD_COM_TL_CLOSE(uint32_t objectId);
int32_t KELD_COM_TL_HOOK_ADD(uint32_t objectId, TimelineHook hook, uintptr_t refcon);
int32_t KELD_COM_TL_HOOK_REMOVE(uint32_t objectId, TimelineHook hook);
int32_t KELD_COM_TL_HAS_DATA(uint32_t objectId, uint8_t *hasTracks, uint8_t *hasContents);
// The timeline's info as last read; 0 for no object.
int32_t KELD_COM_TL_INFO_GET(uint32_t objectId, TimelineInfo *out);

uint32_t KELD_COM_TL_TRACK_GET_NEXT_BY_ID(uint32_t objectId, uint32_t trackId, TimelineTrackInfo *out);
// to null: the one content under `from`. *out (the caller's, may be null
// when none) and *count.
int32_t KELD_COM_TL_TRACK_CONTENT_GET_DATA(uint32_t objectId, uint32_t trackId, const CPT *from, const CPT *to,
                                           ContentData **out, uint16_t *count);
// The same found by looking at every content (the tests' oracle, the
// benchmark's peer).
int32_t _KELD_COM_TL_TRACK_CONTENT_GET_DATA_LINEAR(uint32_t objectId, uint32_t trackId, const CPT *from,
                                                   const CPT *to, ContentData **out, uint16_t *count);
int32_t KELD_COM_TL_CONTENT_GET_DATA(uint32_t objectId, uint32_t trackId, uint32_t contentId, ContentData *out);
int32_t KELD_COM_TL_CONTENT_GET_GROUPED(uint32_t objectId, uint32_t groupId, ContentData **out, uint16_t *count);
uint32_t KELD_COM_TL_CONTENT_FIND_PREVIOUS_IN_TIME(uint32_t objectId, uint32_t trackId, const CPT *position);
uint32_t KELD_COM_TL_CONTENT_FIND_NEXT_IN_TIME(uint32_t objectId, uint32_t trackId, const CPT *position);
int32_t KELD_COM_TL_TRACK_IS_FREE(uint32_t objectId, uint32_t trackId, const CPT *from, const CPT *to,
                                  const uint32_t *ignored, uint16_t ignoredCount);
ContentData *KELD_COM_TL_CONTENT_DATA_MERGE(const ContentData *a, uint16_t countA, const ContentData *b,
                                            uint16_t countB);
void KELD_COM_TL_CONTENT_DISPOSE_DATA(ContentData **data);

// *data: a new block (the caller's) holding *length bytes.
int32_t KELD_COM_TL_USER_DATA_GET(uint32_t objectId, uint8_t **data, uint32_t *length);
int32_t KELD_COM_TL_USER_DATA_SET(uint32_t objectId, const void *data, uint32_t length);
// *data: a new block of KELD_COM_TL_DATS_MAX bytes (the caller's).
int32_t KELD_COM_TL_RVP_DATA_GET(uint32_t objectId, uint8_t **data);
int32_t KELD_COM_TL_RVP_DATA_SET(uint32_t objectId, const void *data, uint32_t length, uint8_t *tooLarge);
int32_t KELD_COM_TL_PROPERTIES(uint32_t objectId);

// The timeline dialog (ui/content/tldlg.h, reached through
// gKELD_CONTENT_WINDOWS): name, description, duration and flags edited in
// place; 1 on OK, 0 on cancel or without windows.
int32_t _KELD_COM_TL_PROPERTIES_DIALOG(TimelineInfo *info);

/* ---- for the object's edits (tljobs.cpp) and the new-track dialog --------------------- */

struct TimelineJobs;
// Null or 0 for no object.
TimelineJobs *_KELD_COM_TL_JOBS(uint32_t objectId);
uint32_t _KELD_COM_TL_CLIENT_ID(uint32_t objectId);
uint32_t _KELD_COM_TL_TIMELINE_ID(uint32_t objectId);
// The next id of the counter objects and jobs share.
uint32_t _KELD_COM_TL_NEW_ID(void);
// An event to the object's hooks: the answer that ended the walk.
uint32_t _KELD_COM_TL_EVENT(uint32_t objectId, uint32_t event, void *data, void *extra);

// Every object closed and the catcher forgotten, as at start (tests).
void _KELD_COM_TL_RESET(void);
// Open objects (tests).
uint32_t _KELD_COM_TL_OBJECT_COUNT(void);
