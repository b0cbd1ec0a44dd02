/*
 * mosv1st.h -- station playlists of the version 1.x media object: the
 * playout stations, their playlists (sorted by 'TCIN', then 'ORDR'), how
 * the media object finds its events by the MOS ids in their memo, the
 * playlist jobs that keep an unpacked running order in step with the NCS,
 * the running order as one event, and the playout states reported back
 * (roItemStat, "octext_storyAired", "octext_roOnAir").
 *
 * Memo ('MEMO', at most 99 characters), "MOS=" then ids joined by "&":
 *   running order     MOS=roID
 *   story             MOS=roID&storyID
 *   item              MOS=roID&storyID&itemID
 *   committed story   MOS=roID&storyID&commited
 * A running order is unpacked on a playlist when its first event has the
 * storyID part "unpacked" (any case); the playout system writes that
 * event, this object never does.
 *
 * Invariants:
 *  (1) an event is addressed by its index in the station's sorted cursor;
 *      indexes are valid only until the cursor changes.
 *  (2) jobs live in their running order from a message's per-story parts
 *      to its end; they are dropped once carried out or when the running
 *      order is not unpacked.
 *  (3) a playlist request that cannot be sent sets no pending bit and
 *      stores no request id.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/cpt.h"
#include "core/memory.h"
#include "mos/mosv1.h"

struct NTM_CURS;
struct MOS_RUNNING_ORDER;
struct MOS_STORY;
struct KELD_MOS_V1X_RO;

constexpr uint32_t KELD_MOS_V1X_MEMO_MAX = 99;
constexpr uint32_t KELD_MOS_V1X_EVENT_NAME_MAX = 31;
// The station cursor: raw, no query at start, echoes with the previous record.
constexpr uint32_t KELD_MOS_V1X_CURS_STATION = 0x40081;
// Playout states: locked above this one; on air; done.
constexpr uint16_t PLAYOUT_STATE_LOCKED_ABOVE = 6;
constexpr uint16_t PLAYOUT_STATE_ON_AIR = 9;

enum : uint32_t {
    KELD_MOS_V1X_JOB_DELETE = 15,
    KELD_MOS_V1X_JOB_APPEND = 17,
    KELD_MOS_V1X_JOB_INSERT = 18,
    KELD_MOS_V1X_JOB_MOVE = 22,
    KELD_MOS_V1X_JOB_MOVE_MANY = 31,
};

struct KELD_MOS_V1X_AIRED {
    LLD link;
    uint8_t storyID[129];
    CPT airTime;             // accumulated, from 00:00:00:00 on day 0
};

struct KELD_MOS_V1X_STATION {
    LLD link;
    KELD_MOS_V1X *record;
    uint8_t name[36];        // length-prefixed, 35 characters
    uint32_t tableId;
    uint32_t baseId;
    KELD_MOS_V1X_AIRED *aired;
    NTM_CURS *cursor;        // the playlist, KELD_MOS_V1X_CURS_STATION
    uint8_t fetched;         // its first query has completed
};

struct KELD_MOS_V1X_PL_JOB {
    uint32_t kind;           // KELD_MOS_V1X_JOB_*
    MOS_STORY *story;        // of the driver's running order; null for 15
    MOS_STORY *second;       // target of a move, null: the end
    uint8_t storyID[129];
};

struct KELD_MOS_V1X_MOS_IDS {
    uint8_t roID[100], storyID[100], itemID[100];   // length-prefixed, 99 characters
};

// Memos: 1 parsed (ids split at "&", text after a third "&" ignored).
int32_t _KELD_MOS_V1x_MEMO_TO_MOS_IDs(const uint8_t *memo, KELD_MOS_V1X_MOS_IDS *ids);
// "MOS=" roID ["&" storyID ["&" itemID]], cut to 99 characters.
void _KELD_MOS_V1x_MEMO_MAKE(const uint8_t *roID, const uint8_t *storyID, const uint8_t *itemID, uint8_t *memo);
// A name of at most 31 characters: prefix and text, a longer one cut to
// end in "...".
void _KELD_MOS_V1x_EVENT_NAME_MAKE(const char *prefix, const uint8_t *text, uint8_t *name);

// Stations.
KELD_MOS_V1X_STATION *_KELD_MOS_V1x_STATION_ADD(KELD_MOS_V1X *r, const uint8_t *name, uint32_t tableId,
                                               uint32_t baseId);
KELD_MOS_V1X_STATION *_KELD_MOS_V1x_STATION_FIND(KELD_MOS_V1X *r, const uint8_t *name, uint32_t tableId);
void _KELD_MOS_V1x_STATION_DELETE(KELD_MOS_V1X *r, KELD_MOS_V1X_STATION *station);
void _KELD_MOS_V1x_STATION_DELETE_ALL(KELD_MOS_V1X *r);
KELD_MOS_V1X_STATION *_KELD_MOS_V1x_STATION_FIND_BY_RO_ON_PLAYLIST(KELD_MOS_V1X *r, const KELD_MOS_V1X_RO *ro);

// Events of a playlist, by index. The event in host order.
int32_t _KELD_MOS_V1x_BASE_RECORD_TO_EVENT(const NTM_CURS *c, uint32_t index, PLAYOUT_EVENT *event,
                                           int32_t fromSelection);
int32_t _KELD_MOS_V1x_STATION_EVENT_FIND(const KELD_MOS_V1X_STATION *s, int32_t from, const uint8_t *roID,
                                         const uint8_t *storyID, const uint8_t *itemID);
int32_t _KELD_MOS_V1x_STATION_EVENT_FIND_LAST(const KELD_MOS_V1X_STATION *s, const uint8_t *roID,
                                              const uint8_t *storyID);
int32_t _KELD_MOS_V1x_STATION_EVENT_GET_NEXT(const KELD_MOS_V1X_STATION *s, int32_t index);
uint32_t _KELD_MOS_V1x_STATION_EVENT_GET_ID(const KELD_MOS_V1X_STATION *s, int32_t index);
void _KELD_MOS_V1x_STATION_EVENT_GET_NAME(const KELD_MOS_V1X_STATION *s, int32_t index, uint8_t *name);
void _KELD_MOS_V1x_STATION_EVENT_GET_MEMO(const KELD_MOS_V1X_STATION *s, int32_t index, uint8_t *memo);
// 1 when the start could be read; order (optional) its 'ORDR'.
int32_t _KELD_MOS_V1x_STATION_EVENT_GET_START_TIME(const KELD_MOS_V1X_STATION *s, int32_t index, CPT *start,
                                                   uint32_t *order);
// The memo's storyID unless it is "unpacked"; 1 when there is one.
int32_t _KELD_MOS_V1x_STATION_EVENT_GET_STORY_ID(const KELD_MOS_V1X_STATION *s, int32_t index, uint8_t *storyID);
uint16_t _KELD_MOS_V1x_STATION_EVENT_GET_STATUS(const KELD_MOS_V1X_STATION *s, int32_t index);
int32_t _KELD_MOS_V1x_STATION_EVENT_IS_DONE(const KELD_MOS_V1X_STATION *s, int32_t index);
int32_t _KELD_MOS_V1x_STATION_EVENT_IS_LOCKED(const KELD_MOS_V1X_STATION *s, int32_t index);
int32_t _KELD_MOS_V1x_STATION_PL_STORY_IS_DONE(const KELD_MOS_V1X_STATION *s, const uint8_t *roID,
                                               const uint8_t *storyID);
int32_t _KELD_MOS_V1x_STATION_PL_STORY_IS_LOCKED(const KELD_MOS_V1X_STATION *s, const uint8_t *roID,
                                                 const uint8_t *storyID, int32_t *index);
int32_t _KELD_MOS_V1x_STATION_PL_RO_IS_UNPACKED(const KELD_MOS_V1X_STATION *s, const uint8_t *roID);
// "Cannot replace a locked story (station: ...)" for the event at index.
void _KELD_MOS_V1x_STATION_LOCKED_TEXT(const KELD_MOS_V1X_STATION *s, int32_t index, uint8_t *text);

// Jobs.
int32_t _KELD_MOS_V1x_STATION_PL_JOB_ADD(KELD_MOS_V1X_RO *ro, uint32_t kind, const uint8_t *storyID,
                                         MOS_STORY *story, MOS_STORY *second, uint8_t *statusText);
void _KELD_MOS_V1x_STATION_PL_JOBS_REMOVE(KELD_MOS_V1X_RO *ro);
int32_t _KELD_MOS_V1x_STATION_PL_JOBS_EXECUTE(KELD_MOS_V1X_RO *ro, uint8_t *statusText);
int32_t _KELD_MOS_V1x_STATION_PL_RO_SYNCRO(KELD_MOS_V1X_RO *ro, MOS_RUNNING_ORDER *driverRo, uint8_t *statusText);
// The hook of a running order's 'CLIP' and 'COMM' cursors (user: the running order).
int32_t _KELD_MOS_V1x_RO_CLIP_CURS_HOOK(NTM_CURS *c, int32_t code, void *param, uintptr_t user);

// The rebuild's plan: old stories of the playlist (storyID, locked) in
// order, new storyIDs in order; out: the old stories to delete (job 15)
// and the new ones to append (job 17), by index.
struct KELD_MOS_V1X_OLD_STORY {
    std::string storyID;
    bool locked;
};
void _KELD_MOS_V1x_SYNCRO_PLAN(const std::vector<KELD_MOS_V1X_OLD_STORY> &old, const std::vector<std::string> &fresh,
                               std::vector<uint32_t> *deleteOld, std::vector<uint32_t> *appendNew);

// The running order as one event.
int32_t _KELD_MOS_V1x_STATION_PL_RO_ADD(KELD_MOS_V1X_STATION *s, KELD_MOS_V1X_RO *ro);
int32_t _KELD_MOS_V1x_STATION_PL_RO_REMOVE(KELD_MOS_V1X_STATION *s, KELD_MOS_V1X_RO *ro);

// Playout data and start mode of the first event with these ids; 1 copied.
int32_t _KELD_MOS_V1x_STATION_PL_JOB_COPY_EVENT_DATA(const KELD_MOS_V1X_STATION *s, const uint8_t *roID,
                                                     const uint8_t *storyID, const uint8_t *itemID,
                                                     PLAYOUT_EVENT *event);
// The trim block's duration from its in and out points and corrections.
void _KELD_MOS_V1x_BASE_CALC_TRIM_DURATION(PLAYOUT_TRIM *trim);

// Status reports from a modification echo (events in host order).
void _KELD_MOS_V1x_RO_SEND_ITEM_STAT(const PLAYOUT_EVENT *now, const PLAYOUT_EVENT *previous);
// The MOS status of a playout state by the glue's map; 11 without one.
uint32_t _KELD_MOS_V1x_EVENT_STATUS_TO_MOS_STATUS(uint16_t playoutState);
void _KELD_MOS_V1x_STATION_OCTEXT_UPDATE_NCS(KELD_MOS_V1X_STATION *s, const PLAYOUT_EVENT *now,
                                             const PLAYOUT_EVENT *previous);
int32_t _KELD_MOS_V1x_STATION_CURS_HOOK(NTM_CURS *c, int32_t code, void *param, uintptr_t user);
// The station's whole playlist into the playlist log.
void _KELD_MOS_V1x_LOG_PLAYLIST(const KELD_MOS_V1X_STATION *s);
