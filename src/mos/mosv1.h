/*
 * mosv1.h -- the version 1.x media object: the link to the playout
 * server ("KELD Playout Server") and the playout server's clips offered as
 * newsroom objects. Running orders (mosv1ro) and station playlists
 * (mosv1st) build on this record and its entry points; they are one
 * module with one const descriptor (gcKELD_MOS_V1X_RO_MODULE, mosv1ro.h),
 * which the folder's registration puts in place (gKELD_MOS_V1X_RO).
 *
 * The media object reaches the playout server through one client of the
 * client/server layer at the glue's playout address, reads and writes its
 * base 'BASS' with remote cursors and exchanges these messages (every
 * number big-endian):
 *   to server    'SInf'  nothing: asks for the station list
 *   from server  'SInf'  u32 n, then n KELD_MOS_V1X_STATION_ENTRY (44 bytes)
 *   to server    30      playlist insert: KELD_MOS_V1X_PL_REQUEST (56 bytes),
 *                        then n PLAYOUT_EVENT (424 bytes each)
 *   to server    34      playlist delete: the same header, then n u32 ids
 *   from server  41      u32 request id of an insert or delete carried out
 *   from server  'cMod'  u32 record id of a 'CLIP' record that changed
 *   to server    43      one byte, the gateway status (KELD_MOS_V1X_GATEWAY_*)
 * Messages from the server are size-checked; any other type, or a wrong
 * size, is dropped (and logged).
 *
 * PLAYOUT_EVENT, 424 bytes big-endian on the wire and in 'EVNT' (event
 * data from 152); fields not named here are the playout server's and zero
 * in the events this object makes:
 *   OFFSET SIZE DESCRIPTION
 *   0      32   name, length-prefixed, 31 characters ('NAME')
 *   32     100  memo, length-prefixed, 99 characters ('MEMO')
 *   132    8    start time, CPT ('TCIN')
 *   140    4    record id in its playlist table, 0 for a new event
 *   144    8    'SCHE'
 *   152    264  event data ('EVNT'):
 *   152    4      clip record id ('CLIP'), 0 none
 *   156    4      second record id ('CSGM' of a running order, or 'COMM')
 *   180    64     16 u32 words of playout data
 *   244    4      clip options: 'OPTI' flags, 'TYPE' in the upper 16 bits
 *   248    2      event flags (PLAYOUT_EVENT_F_*)
 *   250    2      event kind (PLAYOUT_EVENT_KIND_*)
 *   252    2      playout state 0 to 11
 *   254    2      done mark
 *   256    2      start mode (PLAYOUT_START_*)
 *   260    4      order number ('ORDR')
 *   268    148    trim block (PLAYOUT_TRIM); its duration is the event's
 *
 * PLAYOUT_TRIM, the 'TRIM' field (148 bytes), the used fields:
 *   0 in point and 4 out point (hours, minutes, seconds, frames, one byte
 *   each); 8 duration (CPD); i32 frames: 24 and 48 added to the in point,
 *   28 and 52 taken from the out point when non-zero, 108 added to the out
 *   point when positive.
 *
 * The structures here hold host byte order; the SWIXEL calls turn them to
 * and from the wire's big-endian (their own inverse). The playout server's
 * blocks are big-endian in its records too: 'EVNT' (PLAYOUT_EVENT_DATA),
 * 'TRIM' (PLAYOUT_TRIM) and 'OPTI'; its typed fields are the database's.
 *
 * Main thread only: the client's hooks, the reconnect delay and the
 * cursors' hooks all run there.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "app/basehelp.h"
#include "comm/address.h"
#include "core/cpt.h"
#include "core/memory.h"
#include "core/types.h"
#include "mos/mosglue.h"

struct CLS_CLIENT;
struct CLS_PIPE;
struct CP_ASYNC_REC;
struct CPWIND;
struct NTM_CURS;
struct MOS_OBJECT;
struct KELD_MOS_V1X;
struct KELD_MOS_V1X_RO;        // running orders (mosv1ro)
struct KELD_MOS_V1X_STATION;   // station playlists (mosv1st)

/* ---- the playout server's base (its tables: app/basehelp.h) ------------- */
// Fields of 'CLIP' (and of 'COMM': 'NUMB', 'CLIP', 'TRIM', 'OPTI', 'TYPE').
constexpr uint32_t KELD_MOS_V1X_F_CLIP = CP_FOURCC("CLIP");   // name (text); in 'BLCK' a u32 record id
constexpr uint32_t KELD_MOS_V1X_F_CATT = CP_FOURCC("CATT");   // category
constexpr uint32_t KELD_MOS_V1X_F_PRXY = CP_FOURCC("PRXY");   // proxy path
constexpr uint32_t KELD_MOS_V1X_F_OPTI = CP_FOURCC("OPTI");   // options block
constexpr uint32_t KELD_MOS_V1X_F_DURA = CP_FOURCC("DURA");   // CPD
constexpr uint32_t KELD_MOS_V1X_F_CONT = CP_FOURCC("CONT");   // container name
constexpr uint32_t KELD_MOS_V1X_F_TRIM = CP_FOURCC("TRIM");   // PLAYOUT_TRIM
constexpr uint32_t KELD_MOS_V1X_F_TYPE = CP_FOURCC("TYPE");   // u32
constexpr uint32_t KELD_MOS_V1X_F_GRSR = CP_FOURCC("GRSR");   // sequence file name
constexpr uint32_t KELD_MOS_V1X_F_NUMB = CP_FOURCC("NUMB");   // 'COMM' external number
// Fields of a station playlist table.
constexpr uint32_t KELD_MOS_V1X_F_NAME = CP_FOURCC("NAME");
constexpr uint32_t KELD_MOS_V1X_F_MEMO = CP_FOURCC("MEMO");
constexpr uint32_t KELD_MOS_V1X_F_TCIN = CP_FOURCC("TCIN");
constexpr uint32_t KELD_MOS_V1X_F_SCHE = CP_FOURCC("SCHE");
constexpr uint32_t KELD_MOS_V1X_F_EVNT = CP_FOURCC("EVNT");
constexpr uint32_t KELD_MOS_V1X_F_ORDR = CP_FOURCC("ORDR");

// The 'OPTI' block (BASE_PLAYOUT_OPTI_SIZE bytes): its flags word (u32) at byte 8.
constexpr uint32_t KELD_MOS_V1X_OPTI_FLAGS_AT = 8;
enum : uint32_t { KELD_MOS_V1X_OPTI_NOT_READY = 2, KELD_MOS_V1X_OPTI_STILL = 4 };

/* ---- messages with the playout server ----------------------------------- */
constexpr uint32_t KELD_MOS_V1X_MSG_STATIONS = CP_FOURCC("SInf");
constexpr uint32_t KELD_MOS_V1X_MSG_PL_INSERT = 30;
constexpr uint32_t KELD_MOS_V1X_MSG_PL_DELETE = 34;
constexpr uint32_t KELD_MOS_V1X_MSG_PL_DONE = 41;
constexpr uint32_t KELD_MOS_V1X_MSG_CLIP_CHANGED = CP_FOURCC("cMod");
constexpr uint32_t KELD_MOS_V1X_MSG_GATEWAY_STATUS = 43;

enum : uint8_t { KELD_MOS_V1X_GATEWAY_ERROR = 0, KELD_MOS_V1X_GATEWAY_RESYNC = 1, KELD_MOS_V1X_GATEWAY_READY = 2 };

struct KELD_MOS_V1X_STATION_ENTRY {
    uint32_t baseId;
    uint32_t tableId;
    uint8_t name[36];           // length-prefixed
};
static_assert(sizeof(KELD_MOS_V1X_STATION_ENTRY) == 44);

// Header of a playlist insert (30) or delete (34).
struct KELD_MOS_V1X_PL_REQUEST {
    uint32_t tableId;           // the station's playlist table
    uint32_t count;             // events, or record ids
    uint8_t zero1[8];
    uint32_t requestId;
    uint8_t zero2[36];
};
static_assert(sizeof(KELD_MOS_V1X_PL_REQUEST) == 56 && offsetof(KELD_MOS_V1X_PL_REQUEST, requestId) == 16);

/* ---- the playlist event --------------------------------------------------- */
struct PLAYOUT_TRIM {
    uint8_t in[4];              // hours, minutes, seconds, frames
    uint8_t out[4];
    CPD duration;
    int32_t inAdd1;             // 24
    int32_t outTake1;           // 28
    uint8_t reserved1[16];
    int32_t inAdd2;             // 48
    int32_t outTake2;           // 52
    uint8_t reserved2[52];
    int32_t outAdd;             // 108, when positive
    uint8_t reserved3[36];
};
static_assert(sizeof(PLAYOUT_TRIM) == BASE_EVENT_TRIM_SIZE && offsetof(PLAYOUT_TRIM, duration) == 8 &&
              offsetof(PLAYOUT_TRIM, inAdd1) == 24 && offsetof(PLAYOUT_TRIM, outTake1) == 28 &&
              offsetof(PLAYOUT_TRIM, inAdd2) == 48 && offsetof(PLAYOUT_TRIM, outTake2) == 52 &&
              offsetof(PLAYOUT_TRIM, outAdd) == 108);

// Event flags, shown in the playlist log by their tags in this order.
enum : uint16_t {
    PLAYOUT_EVENT_F_FIRST_IN_C_BLOCK = 1,
    PLAYOUT_EVENT_F_NEW = 2,
    PLAYOUT_EVENT_F_DEL = 4,
    PLAYOUT_EVENT_F_DIF = 8,
    PLAYOUT_EVENT_F_CHANGE_TIME = 16,
    PLAYOUT_EVENT_F_INS_AS_IN = 32,
    PLAYOUT_EVENT_F_AUTO_DEL = 64,
    PLAYOUT_EVENT_F_FIRST_IN_M_BLOCK = 128,
    PLAYOUT_EVENT_F_CHANGE_FILLER = 512,
    PLAYOUT_EVENT_F_AUTO_SKIP = 1024,
    PLAYOUT_EVENT_F_NO_SWITCHER = 2048,
    PLAYOUT_EVENT_F_WARNING = 4096,
    PLAYOUT_EVENT_F_CALC = 8192,
    PLAYOUT_EVENT_F_OVRL = 16384,
    PLAYOUT_EVENT_F_SPACE = 32768,
};
enum : uint16_t {
    PLAYOUT_EVENT_KIND_STORY = 0,     // or an unresolved item
    PLAYOUT_EVENT_KIND_CLIP = 1,
    PLAYOUT_EVENT_KIND_RO = 2,
    PLAYOUT_EVENT_KIND_NO_OBJECT = 4, // an item without an object
};
enum : uint16_t { PLAYOUT_START_NORMAL = 0, PLAYOUT_START_TIMED = 2, PLAYOUT_START_MANUAL = 6 };
constexpr uint16_t PLAYOUT_STATE_DONE = 11;

struct PLAYOUT_EVENT_DATA {
    uint32_t clipId;            // 152
    uint32_t secondId;          // 156
    uint8_t reserved1[20];
    uint32_t playout[16];       // 180
    uint32_t clipOptions;       // 244
    uint16_t flags;             // 248
    uint16_t kind;              // 250
    uint16_t state;             // 252
    uint16_t done;              // 254
    uint16_t startMode;         // 256
    uint8_t reserved2[2];
    uint32_t order;             // 260
    uint8_t reserved3[4];
    PLAYOUT_TRIM trim;          // 268
};
static_assert(sizeof(PLAYOUT_EVENT_DATA) == 264 && offsetof(PLAYOUT_EVENT_DATA, playout) == 28 &&
              offsetof(PLAYOUT_EVENT_DATA, clipOptions) == 92 && offsetof(PLAYOUT_EVENT_DATA, flags) == 96 &&
              offsetof(PLAYOUT_EVENT_DATA, startMode) == 104 && offsetof(PLAYOUT_EVENT_DATA, order) == 108 &&
              offsetof(PLAYOUT_EVENT_DATA, trim) == 116);

struct PLAYOUT_EVENT {
    uint8_t name[32];           // 0
    uint8_t memo[100];          // 32
    CPT start;                  // 132
    uint32_t recordId;          // 140
    uint8_t sche[8];            // 144
    PLAYOUT_EVENT_DATA data;    // 152
    uint8_t reserved[8];        // 416
};
static_assert(sizeof(PLAYOUT_EVENT) == 424 && offsetof(PLAYOUT_EVENT, memo) == 32 &&
              offsetof(PLAYOUT_EVENT, start) == 132 && offsetof(PLAYOUT_EVENT, recordId) == 140 &&
              offsetof(PLAYOUT_EVENT, sche) == 144 && offsetof(PLAYOUT_EVENT, data) == 152);

// Host to big-endian and back (each its own inverse).
void _KELD_MOS_V1x_TRIM_SWIXEL(PLAYOUT_TRIM *trim);
void _KELD_MOS_V1x_EVENT_DATA_SWIXEL(PLAYOUT_EVENT_DATA *data);
void _KELD_MOS_V1x_EVENT_SWIXEL(PLAYOUT_EVENT *event);

/* ---- the media object's record -------------------------------------------- */
// Connection states; the window shows item KELD_MOS_V1X_STATE_TEXT[state] of
// string list KELD_MOS_V1X_STRINGS.
enum : uint32_t {
    KELD_MOS_V1X_CLOSED = 0,
    KELD_MOS_V1X_CONNECTING = 1,
    KELD_MOS_V1X_RETRY_PENDING = 2,
    KELD_MOS_V1X_FETCHING_ROS = 3,
    KELD_MOS_V1X_FETCHING_STATIONS = 4,
    KELD_MOS_V1X_RESYNCHRONISING = 5,
    KELD_MOS_V1X_LOST = 6,
    KELD_MOS_V1X_READY = 7,
};
extern const int16_t KELD_MOS_V1X_STATE_TEXT[8];

enum : uint32_t {
    KELD_MOS_V1X_F_SYNCHRONISED = 1,
    KELD_MOS_V1X_F_UPPER_OPEN = 2,
    KELD_MOS_V1X_F_ERROR = 4,
    KELD_MOS_V1X_F_RESYNC = 8,
};

constexpr int16_t KELD_MOS_V1X_STRINGS = 3393;       // state texts 1-8, title 9, label 10
constexpr int16_t KELD_MOS_V1X_STR_TITLE = 9;
constexpr int16_t KELD_MOS_V1X_STR_LABEL = 10;
constexpr int16_t KELD_MOS_V1X_WINDOW = 3417;        // item list of the status window
constexpr int16_t KELD_MOS_V1X_MENU = 3323;          // its context menu
enum : int16_t { KELD_MOS_V1X_MENU_RESYNC = 1, KELD_MOS_V1X_MENU_AIR_RESET = 3, KELD_MOS_V1X_MENU_CLOSE = 5 };
constexpr uint32_t KELD_MOS_V1X_RECONNECT_SECONDS = 15;
constexpr uint32_t KELD_MOS_V1X_NCS_ID_MAX = 128;

// Remote cursor options of the link's cursors.
constexpr uint32_t KELD_MOS_V1X_CURS_SYNC = 0x281;   // object synchronisation on 'CLIP'
constexpr uint32_t KELD_MOS_V1X_CURS_QUERY = 1;      // object query on 'CLIP'
constexpr uint32_t KELD_MOS_V1X_CURS_CREATE = 0;     // object creation on 'CLIP'

// Object queries: kinds and their node.
enum : uint32_t {
    KELD_MOS_V1X_QUERY_NEW = 0,          // insertion echo: "NEW" to every NCS
    KELD_MOS_V1X_QUERY_CHANGED = 1,      // 'cMod': "UPDATED" to every NCS
    KELD_MOS_V1X_QUERY_REQUEST = 2,      // mosReqObj: the answer, or "NACK"
    KELD_MOS_V1X_QUERY_SYNC = 3,         // listing records: "UPDATED" to every NCS
    KELD_MOS_V1X_QUERY_LIST_APPEND = 4,  // appended to the list-mode answer
    KELD_MOS_V1X_QUERY_LIST_END = 5,     // the list-mode answer's end
};

struct KELD_MOS_V1X_OBJECT_QUERY {
    LLD link;
    KELD_MOS_V1X *record;
    uint32_t clipId;
    uint32_t replyId;           // mosReqObj's, or the list-all reply id
    uint32_t kind;              // KELD_MOS_V1X_QUERY_*
    uint32_t pending;           // 1 until started
    uint8_t *copy;              // the clip record at hand (memory block), or null
};

struct KELD_MOS_V1X {
    KELD_MOS_GLUE *glue;
    CLS_CLIENT *client;                 // to the playout server
    CLS_ADR address;                    // the settings' copy made at start
    CP_ASYNC_REC *reconnect;            // the pending reconnect delay, or null
    uint32_t requestCounter;            // playlist request ids
    CPWIND *window;                     // status window
    uint32_t state;                     // KELD_MOS_V1X_CLOSED ...
    uint32_t flags;                     // KELD_MOS_V1X_F_*
    uint8_t ncsID[KELD_MOS_V1X_NCS_ID_MAX + 1];   // of the upper port opened last
    uint8_t gatewayStatus;              // last sent with message 43
    KELD_MOS_V1X_OBJECT_QUERY *queries; // in request order
    uint32_t listReplyId;               // running list-mode mosReqAll, 0 none
    uint32_t fetches;                   // outstanding: playlists, then blocks
    KELD_MOS_V1X_RO *runningOrders;     // newest first
    KELD_MOS_V1X_STATION *stations;     // newest first
    NTM_CURS *objectSync;               // 'CLIP', KELD_MOS_V1X_CURS_SYNC
    NTM_CURS *objectQuery;              // 'CLIP', KELD_MOS_V1X_CURS_QUERY
    NTM_CURS *objectCreate;             // 'CLIP', KELD_MOS_V1X_CURS_CREATE
    NTM_CURS *roSegments;               // 'CSGM' (running orders)
    KELD_MOS_MEDIA_OBJECT *entry;       // in the glue's list
};

/* ---- the running orders and stations that plug in ---------------------------
 * One const descriptor (gcKELD_MOS_V1X_RO_MODULE) put in place by the
 * folder's registration; an empty member, or none in place, is a part this
 * build lacks. Without stations each announced station counts as fetched
 * at once; without running orders the link is ready as soon as the
 * playlists are fetched, running-order messages are refused and 41 is
 * dropped. */
struct KELD_MOS_V1X_RO_MODULE {
    // A station from a 'SInf' entry, its playlist query started (it calls
    // _KELD_MOS_V1x_FETCH_DONE when the query completes); null: not made.
    KELD_MOS_V1X_STATION *(*stationAdd)(KELD_MOS_V1X *r, const uint8_t *name, uint32_t tableId, uint32_t baseId);
    // Every station with its cursor (a new 'SInf', the stop).
    void (*stationDeleteAll)(KELD_MOS_V1X *r);
    // The running orders' read-back (state 3): ends in _KELD_MOS_V1x_FETCH_DONE
    // per running order, or _KELD_MOS_V1x_SET_READY when there are none.
    void (*roQuery)(KELD_MOS_V1X *r);
    // Messages 10 to 22 and 27 to 31 of the media object hook; its answer.
    uint32_t (*roMessage)(KELD_MOS_V1X *r, uint32_t message, uintptr_t data, uintptr_t x, uintptr_t y);
    // Message 41 with a non-zero request id.
    void (*roRequestDone)(KELD_MOS_V1X *r, uint32_t requestId);
    // The window's menu item 1.
    void (*roResync)(KELD_MOS_V1X *r);
    // Every running order with its cursors, and the 'CSGM' cursor (lost,
    // closed, stop).
    void (*roDisposeAll)(KELD_MOS_V1X *r);
};
// The module in place (a test's stand-in); null: none.
extern const KELD_MOS_V1X_RO_MODULE *gKELD_MOS_V1X_RO;
// The module in place, or one with no members when none is.
const KELD_MOS_V1X_RO_MODULE &_KELD_MOS_V1x_RO_IN_PLACE(void);

/* ---- entry points --------------------------------------------------------- */
// The glue's start: 1 running and registered with the glue, 0 failed
// (stopped again, reported).
int32_t _KELD_MOS_V1x_INIT(KELD_MOS_GLUE *glue);
// This media object's module (its start is _KELD_MOS_V1x_INIT).
extern const KELD_MOS_OBJECT_MODULE gcKELD_MOS_V1X_OBJECT;
// Start with an explicit playout server address (the glue's start uses
// the glue's): the record, or null.
KELD_MOS_V1X *_KELD_MOS_V1x_START(KELD_MOS_GLUE *glue, const CLS_ADR *playout);
// Gateway status 0 to a connected server, then everything freed; *record cleared.
void _KELD_MOS_V1x_KILL(KELD_MOS_V1X **record);
uint32_t _KELD_MOS_V1x_MEDIA_OBJECT_HOOK(KELD_MOS_GLUE *glue, KELD_MOS_MEDIA_OBJECT *entry, uint32_t message,
                                         uintptr_t data, uintptr_t x, uintptr_t y, uintptr_t reference);
// The running object, or null.
KELD_MOS_V1X *_KELD_MOS_V1x_GET(void);

// The client's hooks (user word: the record).
void _KELD_MOS_V1x_CLIENT_STATUS_HOOK(CLS_PIPE *pipe, uint16_t code, uintptr_t user);
void _KELD_MOS_V1x_CLIENT_DATA_HOOK(uintptr_t user, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe);
// Starts the 15-second reconnect delay.
void _KELD_MOS_V1x_CLIENT_OPEN_RETRY(KELD_MOS_V1X *r);

// Counter plus one; 1 when that wraps to 0.
uint32_t _KELD_MOS_V1x_REQUEST_ID_NEW(KELD_MOS_V1X *r);
// Playlist insert / delete to the server: 1 sent, *requestId its id.
int32_t _KELD_MOS_V1x_SEND_PL_INSERT(KELD_MOS_V1X *r, uint32_t tableId, const PLAYOUT_EVENT *events,
                                     uint32_t count, uint32_t *requestId);
int32_t _KELD_MOS_V1x_SEND_PL_DELETE(KELD_MOS_V1X *r, uint32_t tableId, const uint32_t *recordIds, uint32_t count,
                                     uint32_t *requestId);
// 1 while the client is connected.
int32_t _KELD_MOS_V1x_IS_ONLINE(const KELD_MOS_V1X *r);

// An outstanding fetch is done: in state 4 the last one moves to state 3
// and the running orders' read-back; in state 3 the last one makes the
// link ready.
void _KELD_MOS_V1x_FETCH_DONE(KELD_MOS_V1X *r);
// Ready: state 7, synchronised, the error flag cleared when the glue's
// existing-running-orders switch is on, the driver's message block cleared,
// window update.
void _KELD_MOS_V1x_SET_READY(KELD_MOS_V1X *r);
// The window (when there is one) and then the gateway status, sent only on
// change while the client is online.
void _KELD_MOS_V1x_WIND_UPDATE(KELD_MOS_V1X *r);

/* ---- the playlist log --------------------------------------------------------
 * A core log from the glue's playlist log settings, opened on first use;
 * written only while the glue's log-playlists switch is on. */
extern uint32_t gKELD_MOS_V1x_LOG_PLAYLIST_ID;
// 1 when the switch is on; otherwise the log is closed and 0.
int32_t _KELD_MOS_V1x_LOG_DO(void);
// Closes the log (the media object's stop); the next use opens it again.
void _KELD_MOS_V1x_LOG_CLOSE(void);
// "\r" x 3, "dd-mm-yyyy  HH:MM:SS:FF", "\r".
void _KELD_MOS_V1x_LOG_TIME_STAMP(void);
// The text (C string), then a line "\r".
void _KELD_MOS_V1x_LOG_TEXT(const char *text);
void _KELD_MOS_V1x_LOG_DELETE_LIST(const uint32_t *recordIds, uint32_t count);
void _KELD_MOS_V1x_LOG_INSERT_LIST(const PLAYOUT_EVENT *events, uint32_t count);
// A whole playlist: time stamp, "Playlist events: n", each event.
void _KELD_MOS_V1x_LOG_PLAYLIST_EVENTS(const PLAYOUT_EVENT *events, uint32_t count);
// One event in two lines (record id, state, done, start mode, start,
// order, duration, name, memo; then the flag tags).
void _KELD_MOS_V1x_LOG_EVENT(const PLAYOUT_EVENT *event);
// The tags of the set flags, in table order, into text (C string); its length.
uint32_t _KELD_MOS_V1x_EVENT_FLAG_TAGS(uint16_t flags, char *text, uint32_t size);

/* ---- MOS objects from the playout clips ----------------------------------- */
constexpr uint32_t KELD_MOS_V1X_NO_RECORD = 0xFFFFFFFF;
// "KELD1_OBJECT_0x" and the record id in 8 upper-case hex digits, length-prefixed.
void _KELD_MOS_V1x_RECORD_ID_TO_OBJECT_ID(uint32_t recordId, uint8_t *objID);
// The record id of a length-prefixed objID of this object, else KELD_MOS_V1X_NO_RECORD.
uint32_t _KELD_MOS_V1x_RECORD_ID_FROM_OBJECT_ID(const uint8_t *objID);
// The object of a 'CLIP' record (which: 0 the cursor's records, else its
// selection); 1 done.
int32_t _KELD_MOS_V1x_RECORD_TO_OBJECT(NTM_CURS *cursor, int32_t which, uint32_t index, MOS_OBJECT *object);
int32_t _KELD_MOS_V1x_OBJECT_TO_RECORD(NTM_CURS *cursor, int32_t which, uint32_t index, const MOS_OBJECT *object);
// A placeholder clip for the object; 1 created (objID set), else 0 with
// the reason in the 129-byte status text.
int32_t _KELD_MOS_V1x_OBJECT_CREATE(KELD_MOS_V1X *r, MOS_OBJECT *object, uint8_t *statusText);
// Queues a query (cursor: the record at index copied into the node); 0
// without a connection.
int32_t _KELD_MOS_V1x_OBJECT_QUERY_NEW(KELD_MOS_V1X *r, uint32_t clipId, uint32_t replyId, uint32_t kind,
                                       NTM_CURS *cursor, int32_t which, uint32_t index);
// One step of the queue: starts the first node when it is pending.
void _KELD_MOS_V1x_OBJECT_QUERY_IDLE(KELD_MOS_V1X *r);
// What the node's kind asks for (object: the clip's, when found), then the
// node removed.
void _KELD_MOS_V1x_OBJECT_QUERY_DONE(KELD_MOS_V1X *r, KELD_MOS_V1X_OBJECT_QUERY *node, MOS_OBJECT *object,
                                     int32_t found);
// mosReqObj (message 3): 1 queued, 0 not this object's id or no connection.
int32_t _KELD_MOS_V1x_OBJECT_REQUEST(KELD_MOS_V1X *r, const MOS_OBJECT *object, uintptr_t replyId);
// Every clip on the synchronisation cursor (messages 6 and 9).
void _KELD_MOS_V1x_OBJECT_LIST_ALL(KELD_MOS_V1X *r);
// The 'CLIP' cursors' hooks (user word: the record).
int32_t _KELD_MOS_V1x_OBJECT_SYNCHRO_CLIP_CURS_HOOK(NTM_CURS *c, int32_t code, void *param, uintptr_t user);
int32_t _KELD_MOS_V1x_OBJECT_QUERY_CLIP_CURS_HOOK(NTM_CURS *c, int32_t code, void *param, uintptr_t user);
