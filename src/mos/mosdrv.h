/*
 * mosdrv.h -- the newsroom driver: its one record gMOS, start, idle and
 * stop, the application hook with its events and answers, the message
 * block, reply ids, the object record and the calls the application makes
 * to send objects, running-order requests and item states and to deliver
 * answers it postponed.
 *
 * The driver makes this system a device for newsroom computer systems
 * (NCS). It knows nothing of clips or playlists: whenever a message needs
 * an answer only the application can give, it calls the hook given at
 * start with an event code and acts on the integer answer.
 *
 * Invariants:
 *  (1) at most one driver per process: gMOS, null while stopped. Every
 *      call that needs it tolerates a stopped driver and answers 0
 *      (MOS_GET_MESSAGE_BLOCK: 1); the object calls work without it.
 *  (2) reply ids are never 0; the first is 2.
 *  (3) a connection has at most one pending reply id: the received
 *      message whose answer the application still owes.
 *  (4) the message block is set from the start, so nothing an NCS sends
 *      is handled before the application first clears it.
 *
 * The connections (listeners, client pipes, the job machine, logs and the
 * message builders) are a module of their own with one const descriptor,
 * gcMOS_CLS_MODULE (moscls.h), which the folder's registration puts in
 * place (gMOS_CLS); with none in place the driver runs without any and
 * the answers it would send go nowhere.
 *
 * Main thread only: the hook is called from the driver's idle and from the
 * communication layer's status procedures, which run on the main thread.
 */
#pragma once
#include <cstdint>

#include "core/cpt.h"
#include "core/memory.h"
#include "mos/mosfmt.h"
#include "mos/mosset.h"

struct CPWIND;
struct XML_PARSER;
struct MOS_RUNNING_ORDER;
struct MOS_STORY;
struct MOS_ITEM;

// Hook events: (a, b, c) as each names them.
enum : uint32_t {
    MOS_EV_TIME = 1,                 // a: CPT to fill; non-zero: filled
    MOS_EV_MANUFACTURER = 2,         // a: length-prefixed buffer (2 to 7)
    MOS_EV_MODEL = 3,
    MOS_EV_HW_REV = 4,
    MOS_EV_DOM = 5,
    MOS_EV_SN = 6,
    MOS_EV_ID = 7,
    MOS_EV_OBJECT_CREATE = 8,        // a: MOS_OBJECT, b: status
    MOS_EV_OBJECT_REQUEST = 9,       // a: MOS_OBJECT (objID), c: reply id
    MOS_EV_ALL_OBJECTS = 10,         // object mode
    MOS_EV_ALL_OBJECTS_LIST = 11,    // list mode, c: reply id
    MOS_EV_RO_CREATE = 12,           // a: running order, b: status, c: reply id (12 to 15, 21)
    MOS_EV_RO_DELETE = 13,           // a: roID
    MOS_EV_RO_REPLACE = 14,
    MOS_EV_RO_METADATA_REPLACE = 15,
    MOS_EV_RO_REQUEST = 16,          // a: roID, b: MOS_RO_DESC to fill
    MOS_EV_RO_LIST = 17,             // a: running order
    MOS_EV_RO_REQUEST_FAILED = 18,   // a: roID
    MOS_EV_RO_LIST_ALL_ONE = 19,     // a: MOS_RO_DESC
    MOS_EV_RO_LIST_ALL_END = 20,
    MOS_EV_RO_READY_TO_AIR = 21,
    MOS_EV_STORY_APPENDED = 22,      // a: MOS_STORY_CHANGE, b: status (22, 24, 26, 28)
    MOS_EV_STORIES_APPENDED = 23,    // a: running order, b: status, c: reply id (23, 25, 27)
    MOS_EV_STORY_INSERTED = 24,
    MOS_EV_STORIES_INSERTED = 25,
    MOS_EV_STORY_DELETING = 26,
    MOS_EV_STORIES_DELETED = 27,
    MOS_EV_STORY_REPLACING = 28,
    MOS_EV_STORY_MOVED = 29,         // a: MOS_STORY_CHANGE, b: status, c: reply id (29, 30, 36)
    MOS_EV_STORIES_SWAPPED = 30,
    MOS_EV_RO_CONTROL = 31,          // a: MOS_RO_CONTROL
    MOS_EV_MACHINE_INFO = 32,        // a: MOS_MACHINE_INFO
    MOS_EV_UPPER_OPENED = 33,
    MOS_EV_UPPER_LOST = 34,
    MOS_EV_UPPER_REOPENED = 35,
    MOS_EV_STORIES_MOVED = 36,
};
// The pending kind of a roStoryReplace (the others are their event codes).
constexpr uint32_t MOS_PENDING_STORY_REPLACE = 65535;

// Answers of the hook.
enum : int32_t { MOS_ANSWER_REFUSED = 0, MOS_ANSWER_DONE = 2, MOS_ANSWER_LATER = 3 };

// (MOS ID zero-terminated, NCS ID length-prefixed, event, a, b, c, reference)
typedef int32_t (*MOS_HOOK)(const char *mosID, const uint8_t *ncsID, uint32_t code, uintptr_t a, uintptr_t b,
                            uintptr_t c, uintptr_t reference);

// Connection kinds: lower and upper port, client and server.
enum : uint32_t { MOS_CONN_CLIENT_LOWER = 0, MOS_CONN_CLIENT_UPPER = 1, MOS_CONN_SERVER_LOWER = 2,
                  MOS_CONN_SERVER_UPPER = 3 };

// Job kinds and the message each sends.
enum : uint32_t {
    MOS_JOB_MOS_OBJ = 0,          // data: MOS_OBJECT copy
    MOS_JOB_MOS_LIST_ALL = 1,     // data: MOS_LIST_ALL
    MOS_JOB_RO_REQ = 2,           // data: roID, length-prefixed
    MOS_JOB_RO_REQ_ALL = 3,
    MOS_JOB_RO_STAT = 4,          // data: MOS_ITEM_STATUS
    MOS_JOB_RO_ITEM_STAT = 5,     // data: MOS_ITEM_STATUS
    MOS_JOB_HEARTBEAT = 6,
    MOS_JOB_REQ_MACH_INFO = 7,
    MOS_JOB_AIR_RESET = 8,
    MOS_JOB_ON_AIR = 9,           // data: MOS_ON_AIR
    MOS_JOB_STORY_AIRED = 10,     // data: MOS_STORY_AIRED
};
// Pipe states of a connection and job states of its first job.
enum : uint32_t { MOS_PIPE_NOT_CONNECTED = 0, MOS_PIPE_CONNECTING = 1, MOS_PIPE_FAILED = 2, MOS_PIPE_SUSPENDED = 3,
                  MOS_PIPE_CONNECTED = 4 };
enum : uint32_t { MOS_JOB_READY = 5, MOS_JOB_SENDING = 6, MOS_JOB_WAITING = 7, MOS_JOB_DONE = 8 };

constexpr uint32_t MOS_SHORT_MAX = 63, MOS_PATH_MAX = 255;
constexpr uint32_t MOS_PATH_COUNT = 5;

struct MOS_OBJECT_PATH {
    uint8_t techDescription[64];
    uint8_t prefix[256];
    uint8_t path[256];
};

struct MOS_OBJECT {
    uint8_t objID[129];
    uint8_t objSlug[129];
    uint8_t createdBy[129];
    uint8_t changedBy[129];
    uint8_t statusDescription[129];
    uint32_t type;           // MOS_OBJ_TYPE_*
    uint32_t status;         // MOS_STATUS_*
    uint8_t onAir;           // non-zero: "READY"
    uint16_t objRev;         // written capped at 999
    uint32_t objTB;          // frames per second
    uint32_t objDur;         // frames
    CPT created;
    CPT changed;
    char *description;       // memory block, zero-terminated, owned; null: none
    MOS_OBJECT_PATH paths[MOS_PATH_COUNT];
    uint8_t objGroup[129];
};

// Story events' record (_MOS_PARAM_INIT sets both indexes to -1).
struct MOS_STORY_CHANGE {
    MOS_RUNNING_ORDER *ro;
    MOS_STORY *story;
    MOS_STORY *second;       // target of a move (null: the end) or second of a swap
    int32_t index;
    int32_t secondIndex;
    MOS_STORY **stories;     // roStoryMoveMultiple: the driver's array
    uint16_t storyCount;
};

struct MOS_RO_CONTROL {
    MOS_RUNNING_ORDER *ro;
    MOS_STORY *story;
    MOS_ITEM *item;
    uint32_t command;        // MOS_CONTROL_*
};

struct MOS_MACHINE_INFO {
    uint8_t manufacturer[129], model[129], hwRev[129], swRev[129], dom[129], sn[129], id[129], mosRev[129];
    CPT time, opTime;
    uint32_t profiles;       // bit n: profile n
};

struct MOS_ITEM_STATUS {
    uint8_t itemFlag;        // 1 roItemStat, 0 roStat
    uint8_t roID[129], storyID[129], itemID[129], objID[129];
    uint32_t status;
    CPT time;
};

struct MOS_ON_AIR {
    uint8_t roID[129];
    CPT start;
};

struct MOS_STORY_AIRED {
    uint8_t storyID[129];
    uint32_t duration;
};

// One node of a list-mode answer; the end marker has no object.
struct MOS_LIST_ALL_NODE {
    LLD link;
    MOS_OBJECT *object;
    uint8_t end;
};
struct MOS_LIST_ALL {
    uint32_t endSent;
    MOS_LIST_ALL_NODE *nodes;
};

struct MOS_JOB {
    LLD link;
    uint32_t kind;           // MOS_JOB_*
    uint32_t replyId;        // list mode only
    void *data;              // owned, by kind
};

struct MOS_CONNECTION {
    LLD link;
    uint32_t id;
    uint32_t kind;           // MOS_CONN_*
    uint8_t ncsID[129];
    uint32_t pipeState;      // 4: connected
    uint32_t jobState;
    MOS_JOB *jobs;
    uint32_t pendingReplyId;
    uint32_t pendingKind;
    uint8_t pendingRoID[129];
    uint32_t messageID;      // the last one received, at least 1
    void *transport;         // the connections module's own state
    uint8_t queueFullSaid;   // the log told of the full queue; again once it has room
};
// The jobs one connection holds while its newsroom system is away; one
// more is refused (said in the log once until the queue has room again).
constexpr uint32_t MOS_JOB_QUEUE_MAX = 1024;

// What the connections module gives the driver: one const descriptor
// (gcMOS_CLS_MODULE). A null member: not there (init succeeds, the rest
// does nothing).
struct MOS_CLS_MODULE {
    int32_t (*init)(MOS_DRIVER *driver);          // 1 started
    void (*kill)(MOS_DRIVER *driver);
    void (*idle)(MOS_DRIVER *driver);
    void (*resolveBlocked)(MOS_DRIVER *driver);   // held messages, block just cleared
    // Answers on the connection a message came in on.
    void (*replyRoAck)(MOS_CONNECTION *c, const uint8_t *roID, const uint8_t *status);
    void (*replyMosObject)(MOS_CONNECTION *c, const MOS_OBJECT *object);
    void (*replyMosAck)(MOS_CONNECTION *c, const MOS_OBJECT *object);
    // A text (length-prefixed) into the connection's log.
    void (*log)(MOS_CONNECTION *c, const uint8_t *text);
    // A built message (Latin 1) sent as the answer on the connection.
    void (*replyText)(MOS_CONNECTION *c, const char *text, uint32_t length, int32_t heartbeat);
    // A received message into the connection's log.
    void (*logMessage)(MOS_CONNECTION *c, const char *text, uint32_t length, int32_t heartbeat);
    // 1 when the NCS list entry may speak on the server connection (its
    // peer is that entry's host); null: any entry may.
    int32_t (*admitNcs)(MOS_CONNECTION *c, const MOS_NCS_ENTRY *entry);
    // A server connection's first message named its NCS.
    void (*named)(MOS_CONNECTION *c);
    // A connection is about to be freed: its transport state goes.
    void (*dispose)(MOS_CONNECTION *c);
};
// The connections module in place (the registration's gcMOS_CLS_MODULE;
// a test's stand-in); null: no connections.
extern const MOS_CLS_MODULE *gMOS_CLS;

struct MOS_DRIVER {
    uint32_t user;
    uint32_t replyCounter;
    void *lowerServer, *upperServer;
    MOS_CONNECTION *connections;
    MOS_SETTINGS settings;
    MOS_NCS_ENTRY *ncs;          // settings.ncsCount entries, memory block
    void *sharedLog;
    uint8_t block;
    uint8_t heldPending;
    void *logTimer;
    uint8_t gmtEast;
    CPD gmtOffset;
    CPWIND *listWind, *settingsWind, *ncsWind, *connWind;
    MOS_RUNNING_ORDER *ros;      // newest first
    XML_PARSER *parser;
    MOS_HOOK hook;
    uintptr_t reference;
};
extern MOS_DRIVER *gMOS;

// Start: 1 already running (nothing changed), 0 without a hook or when
// the parser, the connections or the GMT offset fail; else the driver
// runs (non-zero).
int32_t MOS_INIT(MOS_HOOK hook, uintptr_t reference, uint32_t user);
void MOS_KILL(void);
void MOS_IDLE(void);

const char *MOS_GET_MOS_ID_CSTRING(void);
uint8_t MOS_GET_MESSAGE_BLOCK(void);
int32_t MOS_SET_MESSAGE_BLOCK(int32_t on);

MOS_OBJECT *MOS_OBJECT_CREATE(void);
MOS_OBJECT *MOS_OBJECT_COPY(const MOS_OBJECT *object);
void MOS_OBJECT_DISPOSE(MOS_OBJECT **object);

// Sends; NCS IDs length-prefixed, compared ignoring case. 1 queued.
int32_t MOS_SEND_MOS_OBJECT(const uint8_t *ncsID, const MOS_OBJECT *object, int32_t all);
int32_t MOS_SEND_RO_REQUEST(const uint8_t *ncsID, const uint8_t *roID);
int32_t MOS_SEND_RO_REQUEST_DESCRIPTIONS(const uint8_t *ncsID);
int32_t MOS_SEND_RO_ITEM_STATUS(const uint8_t *ncsID, const MOS_RUNNING_ORDER *ro, const MOS_STORY *story,
                                const MOS_ITEM *item, uint32_t status, const CPT *time, const uint8_t *objID);
int32_t MOS_SEND_OCTEXT_RO_AIR_RESET(const uint8_t *ncsID);
int32_t MOS_SEND_OCTEXT_RO_ON_AIR(const uint8_t *ncsID, const uint8_t *roID, const CPT *time);
int32_t MOS_SEND_OCTEXT_STORY_AIRED(const uint8_t *ncsID, const uint8_t *storyID, uint32_t duration);

// Postponed answers, by the reply id the event carried.
int32_t MOS_REQUEST_OBJECT_DONE(uint32_t replyId, MOS_OBJECT *object, int32_t found);
int32_t MOS_REQUEST_ALL_OBJECT_APPEND(uint32_t replyId, const MOS_OBJECT *object);
int32_t MOS_REQUEST_ALL_DONE(uint32_t replyId);
// status: length-prefixed buffer of 129 bytes; an empty one gets
// "Unknown error" when ok is 0.
int32_t MOS_RO_UPDATE_DONE(uint32_t replyId, uint8_t *status, int32_t ok);
int32_t MOS_WRITE_LOG(uint32_t replyId, const uint8_t *text);

MOS_DRIVER *_MOS_GET(void);
// The connections module in place, or one with no members when none is.
const MOS_CLS_MODULE &_MOS_CLS_IN_PLACE(void);
int32_t _MOS_CALL_HOOK(MOS_DRIVER *driver, MOS_CONNECTION *c, uint32_t code, uintptr_t a, uintptr_t b, uintptr_t c3);
void _MOS_PARAM_INIT(MOS_STORY_CHANGE *record);
uint32_t _MOS_REPLY_GET_ID(void);
// The UTC option: the offset read at start, or null when it is off.
const MOS_UTC *_MOS_PREFS_UTC_ENABLED(MOS_UTC *out);

// Connections: appended, found by reply id, jobs appended and found.
MOS_CONNECTION *_MOS_CLS_CONNECTION_CREATE(MOS_DRIVER *driver, const uint8_t *ncsID, uint32_t kind);
void _MOS_CLS_CONNECTION_DISPOSE(MOS_DRIVER *driver, MOS_CONNECTION *c);
MOS_CONNECTION *_MOS_CLS_CONNECTION_FIND_BY_REPLY_ID(MOS_DRIVER *driver, uint32_t replyId);
int32_t _MOS_CLS_CONNECTION_JOB_ADD(MOS_CONNECTION *c, uint32_t kind, void *data, uint32_t replyId);
MOS_JOB *_MOS_CLS_CONNECTION_JOB_FIND_BY_REPLY_ID(MOS_DRIVER *driver, uint32_t replyId);
void _MOS_CLS_CONNECTION_JOB_REMOVE(MOS_CONNECTION *c, MOS_JOB *job);
