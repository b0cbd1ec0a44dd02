/*
 * evmplst.h -- the playlist object: one rundown (a PLST row of the event
 * base and its PLEV rows) read as a flat, sorted and timed list of events,
 * with the projects' story items and final versions and the clips of the
 * content base resolved; and the playlist commands and event status
 * messages a station sends to the playlist server.
 *
 * The object never writes the rundown's events itself: adds, deletes and
 * moves go to the server as one playlist command ('mevm' code 4, below);
 * the object sees the result through its cursors and rebuilds.
 *
 * Rebuild (KELDEVM_PLST_REBUILD_FROM_CURSORS): from the PLEV cursor's rows
 * in IDXx order, the PROJ, CLIP and PRIT cursors' rows where the object has
 * them, the old events kept where their record and sub-order match; sorted
 * by order, then sub-order (the rundown event first); events of PLEV rows
 * that are gone removed; then timed, each story item after the one before
 * it, the final version at its project's start, the project and clip events
 * one after another, the rundown event as long as all of them.
 *
 * Playlist command, big-endian: 0 playlist id, 4 n, 8 + 16k command k
 * (kind, a, b, c). Event status, 28 bytes, big-endian: 0 the sender's
 * object handle (a cookie), 4 playlist, 8 project, 12 story item, 16 clip,
 * 20 status, 24 the extra byte, 25 zero.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/cpt.h"

struct CLS_CLIENT;
struct CP_ASYNC_REC;
struct MEM_BUF;
struct NTM_CURS;

constexpr uint32_t KELDEVM_PLST_CMD_CODE = 4;
constexpr uint32_t KELDEVM_PLST_STATUS_CODE = 12;
constexpr uint32_t KELDEVM_PLST_STATUS_SIZE = 28;
constexpr uint32_t KELDEVM_PLST_CMD_HEAD = 8;
constexpr uint32_t KELDEVM_PLST_CMD_ITEM = 16;
// The sub-order of a project's final version: after all its story items.
constexpr uint32_t KELDEVM_PLST_FINAL_SUBORDER = 0xFFFFFFFF;

// Thing types of an add.
constexpr uint32_t KELDEVM_PLST_THING_CLIP = CP_FOURCC("clip");
constexpr uint32_t KELDEVM_PLST_THING_PROJ = CP_FOURCC("proj");
// The thing type of a playlist itself.
constexpr uint32_t KELDEVM_PLST_THING_PLAYLIST = CP_FOURCC("plst");

enum : uint32_t {
    KELDEVM_PLST_CMD_ADD = 1,
    KELDEVM_PLST_CMD_DELETE = 3,
    KELDEVM_PLST_CMD_MOVE = 4,
};

enum : uint32_t {
    KELDEVM_PLST_ETYPE_RUNDOWN = 1,
    KELDEVM_PLST_ETYPE_PROJECT = 2,
    KELDEVM_PLST_ETYPE_STORY_ITEM = 3,
    KELDEVM_PLST_ETYPE_FINAL_VERSION = 4,
    KELDEVM_PLST_ETYPE_CLIP = 5,
    KELDEVM_PLST_ETYPE_LABEL = 6,
};

// Codes of the change hooks.
enum : int32_t {
    KELDEVM_PLST_HOOK_CREATED = 1,
    KELDEVM_PLST_HOOK_OPENED = 2,
    KELDEVM_PLST_HOOK_INFO = 3,
    KELDEVM_PLST_HOOK_LIST = 4,
    KELDEVM_PLST_HOOK_CLOSED = 5,
    KELDEVM_PLST_HOOK_DELETED = 6,
};

struct KELDEVM_PLST_INFO {
    uint32_t recordId;
    uint8_t name[64];
    CPD duration;
    uint32_t eventCount;
};

struct KELDEVM_PLST_EVENT {
    uint8_t name[64];
    uint8_t clipName[64];
    uint32_t recordId;
    uint32_t ownerEvent;
    uint32_t project;
    uint32_t order;
    uint32_t subOrder;
    uint32_t storyItemId;
    uint32_t in;
    uint32_t out;
    uint32_t start;
    uint32_t type;
    uint32_t flags;
    uint32_t clipFlags;
    uint32_t channel;
    uint32_t clip;
};

struct KELDEVM_PLST;
typedef void (*KELDEVM_PLST_HOOK)(KELDEVM_PLST *object, int32_t code, uintptr_t refcon);

struct KELDEVM_PLST_HOOK_ENTRY {
    KELDEVM_PLST_HOOK proc;
    uintptr_t refcon;
};

struct KELDEVM_PLST {
    KELDEVM_PLST *prev, *next;
    uint8_t label[256];
    uint8_t created;
    uint8_t ready;
    uint8_t fetching;   // a rebuild's content fetch under way
    uint8_t stage;      // the cursor the fetch waits for
    CP_ASYNC_REC *delay;   // a deferred rebuild, or null
    uint32_t resolveLevel;
    uint32_t handle;   // the object's cookie
    KELDEVM_PLST_INFO info;
    CLS_CLIENT *eventConn, *contentConn;   // null: the base is in this process
    NTM_CURS *plst, *plev, *proj, *clip, *prit;
    MEM_BUF *events;   // KELDEVM_PLST_EVENT pointers
    KELDEVM_PLST_HOOK_ENTRY *hooks;
    uint32_t hookCount;
};

// The open objects, in the order of opening.
extern KELDEVM_PLST *gKELDEVM_PLSTS;

struct KELDEVM_PLST_ETYPE {
    uint32_t type;
    const uint8_t *name;   // length-prefixed
};
// Ended by type 0.
extern const KELDEVM_PLST_ETYPE gKELDEVM_PLST_ETYPES[];
// The type's name; "!ERROR!" for any other value.
const uint8_t *KELDEVM_PLST_ETYPE2STRING(uint32_t type);

// Opens an existing playlist: its cursors made at the resolve level
// (levels 1, 4, 5: PROJ, CLIP and PRIT of the content base; 3: PROJ and
// CLIP; 0 and 2: none), over the application context's pipes (local
// without them). The hooks hear 2 when the first rebuild is done.
KELDEVM_PLST *KELDEVM_PLST_OPEN(uint32_t playlistId, uint32_t resolveLevel, KELDEVM_PLST_HOOK hook,
                                uintptr_t refcon);
// A new PLST row with the name and the current time as DATE, then opened;
// the hooks hear 1. Non-zero on success.
KELDEVM_PLST *KELDEVM_PLST_CREATE(const uint8_t *name, uint32_t resolveLevel, KELDEVM_PLST_HOOK hook,
                                  uintptr_t refcon);
// A rebuild: at once, or 15 frames later while a content fetch runs (one
// deferral at most).
void _KELDEVM_PLST_REBUILD(KELDEVM_PLST *object);

// An object for the playlist (0: one still to be made) at that resolve
// level, in the list of open objects, with its cookie and label; no
// cursors yet. Null when memory fails.
KELDEVM_PLST *_KELDEVM_PLST_NEW(uint32_t recordId, uint32_t resolveLevel, const uint8_t *name,
                                KELDEVM_PLST_HOOK hook, uintptr_t refcon);
// Events freed, hooks 4, then 5 when it was ready; out of the list, its
// cursors disposed, freed.
void KELDEVM_PLST_CLOSE(KELDEVM_PLST *object);
int32_t KELDEVM_PLST_ATTACH(KELDEVM_PLST *object, KELDEVM_PLST_HOOK hook, uintptr_t refcon);
int32_t KELDEVM_PLST_RELEASE(KELDEVM_PLST *object, KELDEVM_PLST_HOOK hook, uintptr_t refcon);
const KELDEVM_PLST_INFO *KELDEVM_PLST_GET_INFO(const KELDEVM_PLST *object);
KELDEVM_PLST_EVENT *KELDEVM_PLST_EVENT_GET(const KELDEVM_PLST *object, uint32_t index);
// The label again from the handle and the name.
void _KELDEVM_PLST_LABEL(KELDEVM_PLST *object);

// The event list again from the object's cursors, timed; then the hooks.
int32_t KELDEVM_PLST_REBUILD_FROM_CURSORS(KELDEVM_PLST *object);
// All events freed, the count 0.
void _KELDEVM_PLST_FREE_EVENTS(KELDEVM_PLST *object);

// Playlist commands: with a null command a new block, else one more
// command appended; null when memory fails or the kind is unknown.
MEM_BUF *KELDEVM_PLST_CMD_PREPARE(uint32_t playlistId, MEM_BUF *command, uint32_t kind, uint32_t a, uint32_t b,
                                  uint32_t c);
// Sent as 'mevm' code 4 without a reply; 0 for a block that is not
// 8 + 16n bytes with 0 < n.
int32_t KELDEVM_PLST_CMD_EXECUTE(const MEM_BUF *command);
void KELDEVM_PLST_CMD_DISPOSE(MEM_BUF **command);
// One-command edits of the object's playlist; 1 when sent.
int32_t KELDEVM_PLST_EVENT_ADD(KELDEVM_PLST *object, uint32_t thingType, uint32_t recordId, uint32_t beforeId);
int32_t KELDEVM_PLST_EVENT_DEL(KELDEVM_PLST *object, uint32_t plevId);
int32_t KELDEVM_PLST_EVENT_MOVE(KELDEVM_PLST *object, uint32_t plevId, uint32_t beforeId);

// Writes the event's name (bit 0 of what) and channel (bit 1) into its
// row: a story item's PRIT row, a clip event's PLEV row; every other field
// is kept as stored. Other event types: 0.
int32_t KELDEVM_PLST_EVENT_SET_DATA(KELDEVM_PLST *object, const KELDEVM_PLST_EVENT *event, uint32_t what);
enum : uint32_t { KELDEVM_PLST_SET_NAME = 1, KELDEVM_PLST_SET_CHANNEL = 2 };

// The object hook under 'mevm', registered with the first object: event
// 3338 (a playlist's events changed; its 4-byte id) rebuilds every open
// object of that playlist; mode 3 swaps the id.
int32_t _KELDEVM_PLST_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t refcon,
                               uint32_t flags, int32_t mode);
// The hook to be registered again (tests, after the bus was reset).
void _KELDEVM_PLST_RESET(void);

// The playlist's rows go from the event base of this process: its PLEV
// rows, then its PLST row (whose delete hook reports the thing deleted).
// 1 when the PLST row went; 0 without the base or the row.
int32_t KELDEVM_PLST_DELETE(uint32_t playlistId);

// The 28-byte event status message of an event (no send).
void KELDEVM_PLST_STATUS_MESSAGE(const KELDEVM_PLST *object, const KELDEVM_PLST_EVENT *event, int32_t status,
                                 uint8_t extra, uint8_t out[KELDEVM_PLST_STATUS_SIZE]);
// Sent as 'mevm' code 12 without a reply; status 1 is never sent (0).
int32_t KELDEVM_PLST_EVENT_STATUS(const KELDEVM_PLST *object, const KELDEVM_PLST_EVENT *event, int32_t status,
                                  uint8_t extra);
