/*
 * mosglue.h -- the newsroom glue: the application side of the newsroom
 * driver. It owns its settings ("KELD-MOS Settings"), starts the driver
 * with its own hook and hands every driver event on to the media objects
 * that are switched on, collecting their answers into the one answer the
 * driver expects. It answers the machine-information questions itself.
 *
 * "KELD-MOS Settings", KELD_MOS_SETTINGS, 2656 bytes, big-endian on disk:
 *   OFFSET SIZE DESCRIPTION                                  DEFAULT
 *   0      4    media objects to start: bit 0 version 1.x,   1
 *               bit 1 version 2
 *   4      456  playout server address (CLS_ADR)             "127.0.0.1", 8025, kind 2
 *   460    1    running orders into the playlist as one event 0
 *   461    1    zero
 *   462    522  graphics server clip folder (CP_FSSPEC)      home folder
 *   984    1    commit stories                               0
 *   985    1    create sequence files                        0
 *   986    1    story container on                           0
 *   987    64   story container channel, length-prefixed     empty
 *   1051   1    octext running-order messages                0
 *   1052   1    "octext_roAirReset" when an upper port opens 0
 *   1053   1    send item status                             0
 *   1054   1    find the station of a running order          0
 *   1055   1    zero
 *   1056   1    log playlists                                0
 *   1057   3    zero
 *   1060   1024 playlist log (CP_LOG_SETTINGS)               "MOSPlaylistLog", preferences
 *                                                            folder, rotate, delete, 1, 1
 *   2084   1    give objects a proxy path                    0
 *   2085   1    clip events manual                           0
 *   2086   2    zero
 *   2088   64   proxy path technical description            "QT"
 *   2152   64   placeholder container (31 characters)        empty
 *   2216   16   commit-stories station filter (15 chars)     "PCR"
 *   2232   1    ignore locked events                         0
 *   2233   3    zero
 *   2236   96   status map: 12 x {u16 playout state, u16 0,  gKELD_MOS_STATUS_MAPPING
 *               u32 MOS status}
 *   2332   64   zero
 *   2396   1    item status also on a start-time change      0
 *   2397   256  proxy path prefix, length-prefixed           empty
 *   2653   1    existing running orders to the driver        0
 *   2654   2    zero
 *
 * Media objects register themselves at the end of their own start with
 * _KELD_MOS_MEDIA_OBJECT_ADD; the list is newest first, and every event is
 * offered in that order. An object's hook gets the KELD_MOS_MSG_* messages
 * and answers a u32 as each message says; message 1 (stop) makes the object
 * unlink and free its entry (_KELD_MOS_MEDIA_OBJECT_REMOVE) and its record.
 *
 * Each media object is a module with one const descriptor
 * (KELD_MOS_OBJECT_MODULE: gcKELD_MOS_V1X_OBJECT, gcKELD_MOS_V2_OBJECT),
 * which the folder's registration puts in its place in gKELD_MOS_OBJECTS;
 * an empty place is a media object this build does not have, and is left
 * out when the settings ask for it.
 *
 * Main thread only: the driver hook runs inside the driver's idle and its
 * connection callbacks, the objects' messages inside the hook and the
 * glue's idle.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "comm/address.h"
#include "core/cpt.h"
#include "core/fsspec.h"
#include "core/log.h"
#include "core/memory.h"

struct KELD_MOS_GLUE;
struct KELD_MOS_MEDIA_OBJECT;

constexpr uint32_t KELD_MOS_SETTINGS_SIZE = 2656;
constexpr uint32_t KELD_MOS_STATUS_MAP_COUNT = 12;
constexpr uint16_t KELD_MOS_PLAYOUT_PORT = 8025;

// Bits of the media-object field.
enum : uint32_t { KELD_MOS_OBJECT_V1X = 1, KELD_MOS_OBJECT_V2 = 2 };

// Messages to a media object (data, x, y as each names them).
enum : uint32_t {
    KELD_MOS_MSG_IDLE = 0,
    KELD_MOS_MSG_STOP = 1,                  // the object frees itself and its entry
    KELD_MOS_MSG_OBJECT_CREATE = 2,         // data MOS_OBJECT, x 129-byte status; 1 created
    KELD_MOS_MSG_OBJECT_REQUEST = 3,        // data MOS_OBJECT (objID), y reply id; 1 mine, answer follows
    KELD_MOS_MSG_ALL_BEGIN = 4,             // object mode; non-zero accepted
    KELD_MOS_MSG_ALL_END_REFUSED = 5,
    KELD_MOS_MSG_ALL_END_ACCEPTED = 6,
    KELD_MOS_MSG_LIST_BEGIN = 7,            // list mode, y reply id; non-zero accepted
    KELD_MOS_MSG_LIST_END_REFUSED = 8,
    KELD_MOS_MSG_LIST_END_ACCEPTED = 9,
    KELD_MOS_MSG_RO_CREATE = 10,            // 10 to 14: data MOS_RUNNING_ORDER (roDelete: roID),
    KELD_MOS_MSG_RO_DELETE = 11,            //   x status text, y reply id; 1 done, 2 postponed, 0 refused
    KELD_MOS_MSG_RO_REPLACE = 12,
    KELD_MOS_MSG_RO_METADATA_REPLACE = 13,
    KELD_MOS_MSG_RO_READY_TO_AIR = 14,
    KELD_MOS_MSG_STORY_DELETE = 15,         // 15 to 18: data MOS_STORY_CHANGE; 1 go on, 0 refuse
    KELD_MOS_MSG_STORY_REPLACE = 16,
    KELD_MOS_MSG_STORY_APPEND = 17,
    KELD_MOS_MSG_STORY_INSERT = 18,
    KELD_MOS_MSG_STORIES_APPENDED = 19,     // 19 to 21: data running order, y reply id; as 10
    KELD_MOS_MSG_STORIES_INSERTED = 20,
    KELD_MOS_MSG_STORIES_DELETED = 21,
    KELD_MOS_MSG_STORY_MOVED = 22,          // data MOS_STORY_CHANGE, y reply id; as 10
    KELD_MOS_MSG_STORIES_SWAPPED = 23,      // reserved: never sent
    KELD_MOS_MSG_UPPER_OPENED = 24,         // 24 to 26: data NCS ID
    KELD_MOS_MSG_UPPER_REOPENED = 25,
    KELD_MOS_MSG_UPPER_LOST = 26,
    KELD_MOS_MSG_RO_LIST_ALL_ONE = 27,      // data MOS_RO_DESC, x NCS ID
    KELD_MOS_MSG_RO_LIST_ALL_END = 28,
    KELD_MOS_MSG_RO_LIST = 29,              // data MOS_RUNNING_ORDER
    KELD_MOS_MSG_RO_REQUEST = 30,           // data roID, x MOS_RO_DESC to fill; 1 known
    KELD_MOS_MSG_STORIES_MOVED = 31,        // data MOS_STORY_CHANGE, y reply id; as 10
};

// Answers of a media object to the running-order messages.
enum : uint32_t { KELD_MOS_OBJ_REFUSED = 0, KELD_MOS_OBJ_DONE = 1, KELD_MOS_OBJ_POSTPONED = 2 };

// (glue, entry, message, data, x, y, the object's reference value)
typedef uint32_t (*KELD_MOS_MEDIA_OBJECT_HOOK)(KELD_MOS_GLUE *glue, KELD_MOS_MEDIA_OBJECT *entry, uint32_t message,
                                               uintptr_t data, uintptr_t x, uintptr_t y, uintptr_t reference);

struct KELD_MOS_MEDIA_OBJECT {
    LLD link;
    KELD_MOS_MEDIA_OBJECT_HOOK hook;
    uintptr_t reference;     // the media object's own record
};

struct KELD_MOS_STATUS_MAP_ENTRY {
    uint16_t playoutState;
    uint16_t zero;
    uint32_t mosStatus;      // MOS_STATUS_*
};
static_assert(sizeof(KELD_MOS_STATUS_MAP_ENTRY) == 8);

// The defaults, entry n for playout state n.
extern const KELD_MOS_STATUS_MAP_ENTRY gKELD_MOS_STATUS_MAPPING[KELD_MOS_STATUS_MAP_COUNT];

struct KELD_MOS_SETTINGS {
    uint32_t mediaObjects;              // KELD_MOS_OBJECT_*
    CLS_ADR playout;
    uint8_t roAsOneEvent;
    uint8_t zero1;
    CP_FSSPEC graphicsFolder;
    uint8_t commitStories;
    uint8_t createSequenceFiles;
    uint8_t storyContainerOn;
    uint8_t storyContainerChannel[64];
    uint8_t octextRoMessages;
    uint8_t airResetOnOpen;
    uint8_t sendItemStatus;
    uint8_t findStationByRo;
    uint8_t zero2;
    uint8_t logPlaylists;
    uint8_t zero3[3];
    CP_LOG_SETTINGS playlistLog;
    uint8_t proxyPathOn;
    uint8_t clipEventsManual;
    uint8_t zero4[2];
    uint8_t proxyDescription[64];
    uint8_t placeholderContainer[64];
    uint8_t commitStationFilter[16];
    uint8_t ignoreLockedEvents;
    uint8_t zero5[3];
    KELD_MOS_STATUS_MAP_ENTRY statusMap[KELD_MOS_STATUS_MAP_COUNT];
    uint8_t zero6[64];
    uint8_t itemStatusOnStartChange;
    uint8_t proxyPrefix[256];
    uint8_t existingRosToDriver;
    uint8_t zero7[2];
};
static_assert(sizeof(KELD_MOS_SETTINGS) == KELD_MOS_SETTINGS_SIZE && offsetof(KELD_MOS_SETTINGS, playout) == 4 &&
              offsetof(KELD_MOS_SETTINGS, roAsOneEvent) == 460 &&
              offsetof(KELD_MOS_SETTINGS, graphicsFolder) == 462 &&
              offsetof(KELD_MOS_SETTINGS, commitStories) == 984 &&
              offsetof(KELD_MOS_SETTINGS, storyContainerChannel) == 987 &&
              offsetof(KELD_MOS_SETTINGS, octextRoMessages) == 1051 &&
              offsetof(KELD_MOS_SETTINGS, logPlaylists) == 1056 &&
              offsetof(KELD_MOS_SETTINGS, playlistLog) == 1060 &&
              offsetof(KELD_MOS_SETTINGS, proxyPathOn) == 2084 &&
              offsetof(KELD_MOS_SETTINGS, proxyDescription) == 2088 &&
              offsetof(KELD_MOS_SETTINGS, placeholderContainer) == 2152 &&
              offsetof(KELD_MOS_SETTINGS, commitStationFilter) == 2216 &&
              offsetof(KELD_MOS_SETTINGS, ignoreLockedEvents) == 2232 &&
              offsetof(KELD_MOS_SETTINGS, statusMap) == 2236 &&
              offsetof(KELD_MOS_SETTINGS, itemStatusOnStartChange) == 2396 &&
              offsetof(KELD_MOS_SETTINGS, proxyPrefix) == 2397 &&
              offsetof(KELD_MOS_SETTINGS, existingRosToDriver) == 2653);

// The glue's one record, gKELD_MOS: null while the glue does not run.
struct KELD_MOS_GLUE {
    KELD_MOS_SETTINGS settings;
    CP_FSSPEC folder;                   // "MOS" in the modules folder
    KELD_MOS_MEDIA_OBJECT *objects;     // newest first
    uint16_t listAllCountdown;          // objects still appending to a list-mode answer
};
extern KELD_MOS_GLUE *gKELD_MOS;

// A media object's module: its start, 1 started (the object has added its
// entry), 0 failed (it has reported why).
struct KELD_MOS_OBJECT_MODULE {
    int32_t (*start)(KELD_MOS_GLUE *glue);
};
// The media objects in place (a test's stand-in in one); null: not in
// this build.
struct KELD_MOS_OBJECT_MODULES {
    const KELD_MOS_OBJECT_MODULE *v1x;
    const KELD_MOS_OBJECT_MODULE *v2;
};
extern KELD_MOS_OBJECT_MODULES gKELD_MOS_OBJECTS;

// Life cycle. INIT does nothing while the glue runs; any failure of the
// folder, a media object or the driver stops the glue again.
void KELD_MOS_INIT(const CP_FSSPEC *modules);
void KELD_MOS_KILL(void);
void KELD_MOS_IDLE(void);

// A new entry at the head of the list: it, or null (missing argument, memory).
KELD_MOS_MEDIA_OBJECT *_KELD_MOS_MEDIA_OBJECT_ADD(KELD_MOS_GLUE *glue, KELD_MOS_MEDIA_OBJECT_HOOK hook,
                                                  uintptr_t reference);
// Unlinks and frees an entry (the object's own answer to message 1).
void _KELD_MOS_MEDIA_OBJECT_REMOVE(KELD_MOS_GLUE *glue, KELD_MOS_MEDIA_OBJECT *entry);
uint32_t _KELD_MOS_MEDIA_OBJECT_SEND_MESSAGE(KELD_MOS_GLUE *glue, KELD_MOS_MEDIA_OBJECT *entry, uint32_t message,
                                             uintptr_t data, uintptr_t x, uintptr_t y);

// The driver hook (MOS_HOOK); reference is the glue record.
int32_t _KELD_MOS_HOOK(const char *mosID, const uint8_t *ncsID, uint32_t event, uintptr_t a, uintptr_t b,
                       uintptr_t c, uintptr_t reference);

// A list-mode object has appended all its objects: 1 when it is the last
// (it then ends the list with MOS_REQUEST_ALL_DONE); 1 also at countdown 0;
// 0 while the glue does not run.
int32_t _KELD_MOS_LIST_ALL_CAN_SEND_DONE(void);

// An item's state to the NCS of the running order (texts length-prefixed;
// objID may be null). An item the driver does not know is still sent,
// without it, when itemID is "commited". The driver's answer, 0 when
// nothing was sent.
int32_t _KELD_MOS_SEND_RO_ITEM_STATUS(const uint8_t *roID, const uint8_t *storyID, const uint8_t *itemID,
                                      uint32_t status, const CPT *time, const uint8_t *objID);

// Settings: defaults and byte order (its own inverse) of a record; the
// file read over the defaults / written, while the glue runs.
void _KELD_MOS_PREFS_DEFAULTS(KELD_MOS_SETTINGS *s);
void _KELD_MOS_PREFS_SWIXEL(KELD_MOS_SETTINGS *s);
// The stored (big-endian) record: the defaults, then the file of the folder
// (the settings folder when null) over them; 1 read, 0 missing.
int32_t KELD_MOS_GLUE_SETTINGS_READ(KELD_MOS_SETTINGS *stored, const CP_FSSPEC *folder);
// The record's field table, registered by KELD_MOS_REGISTER.
extern const CP_SETREC_DESC gcKELD_MOS_SETTINGS_SETREC;
void KELD_MOS_PREFS_LOAD(void);
int32_t KELD_MOS_PREFS_SAVE(void);

// Getters of the running glue's settings: 0 (or null) while it does not run.
uint8_t KELD_MOS_PREFS_ADD_RO_TO_PLAYLIST(void);
// The switch, unless a station name is given, the filter is not empty and
// does not occur in the name (ignoring case).
uint8_t KELD_MOS_PREFS_COMMIT_STORIES(const uint8_t *stationName);
uint8_t KELD_MOS_PREFS_CREATE_SEQUENCE_FILES(void);
// airReset (optional) is cleared, and gets its switch when octext is on.
uint8_t KELD_MOS_PREFS_OCTEXT_RO_MESSAGES(uint8_t *airReset);
// 1 when story containers are on and the channel equals theirs exactly.
int32_t KELD_MOS_PREFS_IS_STORY_CONTAINER(const uint8_t *channel);
uint8_t KELD_MOS_PREFS_SEND_ITEM_STATUS(void);
uint8_t KELD_MOS_PREFS_SEND_ITEM_STATUS_CPT_COMPARE(void);
uint8_t KELD_MOS_PREFS_FIND_STATION_BY_RO(void);
uint8_t KELD_MOS_PREFS_LOG_PLAYLISTS(void);
const CP_LOG_SETTINGS *KELD_MOS_PREFS_LOG_PLAYLISTS_SETTINGS_GET(void);
// Both outputs (64 and 256 bytes, optional) cleared, then filled; the switch.
uint8_t KELD_MOS_PREFS_OBJECT_PROXY_INFO(uint8_t *description, uint8_t *prefix);
uint8_t KELD_MOS_PREFS_CLIP_EVENTS_MANUAL(void);
// Length-prefixed; empty while the glue does not run.
const uint8_t *KELD_MOS_PREFS_PLACEHOLDER_CONTAINER_GET(void);
uint8_t KELD_MOS_PREFS_IGNORE_LOCKED_EVENTS(void);
const KELD_MOS_STATUS_MAP_ENTRY *KELD_MOS_GET_RO_STAT_MAP_PREFS(void);
uint8_t KELD_MOS_PREFS_EXISTING_ROs_TO_DRIVER(void);
