/*
 * markerobj.h -- marker objects: a station's live view of the markers of
 * one clip of the content base ('KLDC'), with the markers the station makes
 * itself (percent and interval marks), each marker's description and the
 * clip's context, told to an owner through one hook.
 *
 * An object keeps a cursor on the clip record ('CLIP'), one on the clip's
 * markers ('MARK', queried by 'CLIP') and, for a smart bin, one on the
 * bin's items ('INBI', by 'PBIN'). Markers are never written through the
 * cursors: adds, edits and deletes go as requests to the marker server
 * (markreq.h) and come back to every open object as the 'MARK' cursor's
 * echoes. Descriptions are the markers' 'DESC' properties, read through
 * the thing properties client; their changes come back as the property
 * event (72) caught under 'mcme', registered once by the first open.
 *
 * The loaded markers are the marker cursor's record list; the displayed
 * markers (every index of the calls) are its selection, rebuilt by key
 * apply: the stored markers of the shown types (time-code jumps always
 * take part, for the offsets), the generated ones, sorted by 'DATE', the
 * offsets counted, hidden jumps and duplicates of the generated ones
 * removed.
 *
 * Load chain: (both cursors mounted: message 0) -> message 4, the clip
 * fetched by id -> its material origin ('MORI' property) -> message 2 ->
 * the marker query -> message 5 -> the descriptions (messages 7) -> 8.
 * A clip selected while a load runs waits; at each completion of the
 * chain a waiting clip of another id restarts the load.
 *
 * Invariants:
 *  (1) objects are named by ids from one counter (the first 1); a call, a
 *      cursor notice or a completion for an id of no live object does
 *      nothing. Hooks and completions carry the id, never the address.
 *  (2) outstanding counts the open, the clip fetch, the origin read, the
 *      marker query and the smart-bin cursor's mount not yet completed;
 *      an object whose close was asked for is disposed by the completion
 *      that brings it to 0 (or at once when it is 0). A clip or marker
 *      cursor the server refuses disposes the object at once, closed or
 *      not; a refused smart-bin cursor completes its mount without a filter.
 *  (3) a closed object refuses every call and tells its owner nothing.
 *  (4) the description table has at most one entry per marker id; the
 *      awaited count is the number of entries with bit 0 set.
 *
 * Main thread only: cursor notices, bus replies and property completions
 * arrive from the main loop. The owner's hook may close the object.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "content/markreq.h"
#include "core/cpt.h"
#include "core/smpte.h"
#include "core/types.h"

struct NTM_CURS;
struct KELDACM_CLIENT_INFO;
struct KELD_PROP_DATA;

constexpr uint32_t KELD_IMC_ID_MARKER_EVENTS = CP_FOURCC("mcme");
constexpr uint32_t KELD_COM_MARKER_NO_CLIP = 0xFFFFFFFF;   // refused as a clip id
// Record ids from here on are stored markers; below, generated or unsent.
constexpr uint32_t KELD_COM_MARKER_FIRST_STORED_ID = 0x10000000;
constexpr uint32_t KELD_COM_MARKER_MAX_INTERVALS = 1000;
constexpr uint32_t KELD_COM_MARKER_REMARK_MAX = 63;

// Owner messages (data; argument).
enum : uint32_t {
    KELD_COM_MARKER_MSG_READY = 0,         // both cursors mounted (once)
    KELD_COM_MARKER_MSG_CLOSED = 1,        // after message 0; before it, a refused cursor (the object is gone)
    KELD_COM_MARKER_MSG_CLIP_INFO = 2,     // KELD_COM_MARKER_CLIP_INFO
    KELD_COM_MARKER_MSG_CLIP_DELETED = 3,  // u32 the clip's id
    KELD_COM_MARKER_MSG_RELOAD = 4,        // all marker data dropped
    KELD_COM_MARKER_MSG_LOADED = 5,        // u32 displayed count
    KELD_COM_MARKER_MSG_NO_CLIP = 6,       // the text (length-prefixed)
    KELD_COM_MARKER_MSG_CHANGED = 7,       // u32 displayed count
    KELD_COM_MARKER_MSG_DESCRIPTIONS = 8,  // u32 count
};

// State flags.
enum : uint32_t {
    KELD_COM_MARKER_S_CLIP_MOUNTED = 0x0001,
    KELD_COM_MARKER_S_MARK_MOUNTED = 0x0002,
    KELD_COM_MARKER_S_READY = 0x0400,         // message 0 sent
    KELD_COM_MARKER_S_LOADED = 0x0800,        // the clip's markers are in, or there is no clip
    KELD_COM_MARKER_S_CLOSED = 0x1000,
    KELD_COM_MARKER_S_CLOSE_ASKED = 0x2000,
    KELD_COM_MARKER_S_CLIP_PENDING = 0x4000,
};

// String list 3345: the text of message 6.
constexpr int16_t KELD_COM_MARKER_STR = 3345;
enum : int16_t { KELD_COM_MARKER_STR_NO_CLIP = 1 };

// Selectors of KELD_COM_MARKER_ITEM_FIELD_GET and what they write.
enum : uint32_t {
    KELD_COM_MARKER_FIELD_ID = 1,           // u32
    KELD_COM_MARKER_FIELD_OFFSET = 2,       // SMPTERec ('OFFS')
    KELD_COM_MARKER_FIELD_OFFSET_TEXT = 3,  // "HH:MM:SS:FF", length-prefixed (16 bytes)
    KELD_COM_MARKER_FIELD_FRAMES = 4,       // u32 position in frames
    KELD_COM_MARKER_FIELD_REMARK = 5,       // 64 bytes, length-prefixed
    KELD_COM_MARKER_FIELD_DESCRIPTION = 6,  // const char *, or null
    KELD_COM_MARKER_FIELD_TYPE = 7,         // u16
    KELD_COM_MARKER_FIELD_RATING = 8,       // u8
    KELD_COM_MARKER_FIELD_SOURCE = 9,       // u32 (sub-clip markers only)
    KELD_COM_MARKER_FIELD_FLAGS = 10,       // u32 without the rating
};

// Owner hook: (object id, message, data, argument, refcon); the answer is
// not read. Data lives only during the call.
typedef uint32_t (*KELD_COM_MARKER_HOOK)(uint32_t id, uint32_t message, void *data, uint32_t argument,
                                         uintptr_t refcon);

/*
 * Marker item: what the item calls exchange. The first 104 bytes are the
 * request payload's from 68 on (in host order here); the description is
 * in memory only.
 */
struct KELD_COM_MARKER_ITEM {
    uint32_t recordId;
    uint32_t clipId;
    uint32_t clipDuration;     // frames
    uint32_t clipStart;        // frames ('FROM')
    uint32_t materialOrigin;   // frames
    SMPTERec position;         // 'DATE'
    uint32_t type;
    uint32_t source;           // sub-clip id ('SRCE')
    uint8_t rating;            // 'FLAG' & 7
    uint8_t zero[3];
    uint32_t flags;            // 'FLAG' without the rating
    uint8_t remark[64];        // length-prefixed, 63 at most
    char *description;         // zero-terminated, or null
};
static_assert(offsetof(KELD_COM_MARKER_ITEM, position) == 20 && offsetof(KELD_COM_MARKER_ITEM, rating) == 32 &&
              offsetof(KELD_COM_MARKER_ITEM, remark) == 40 && offsetof(KELD_COM_MARKER_ITEM, description) == 104 &&
              KELD_COM_MARKER_REQ_ID + 104 == KELD_COM_MARKER_REQ_TEXT_SIZE);

// The clip's context (message 2).
struct KELD_COM_MARKER_CLIP_INFO {
    uint32_t clipId;
    CPD duration;
    uint8_t name[64];          // length-prefixed
    uint32_t from, to;         // frames ('FROM', 'TO  ')
    uint32_t materialOrigin;   // frames
};

// One marker's description: its pending read and the last value.
struct KELD_COM_MARKER_DESC {
    uint32_t markerId;
    uint32_t job;              // the refcon of the read in flight, 0 none
    uint32_t flags;            // KELD_COM_MARKER_DESC_AWAITED
    KELD_PROP_DATA *data;      // the 'DESC' value, or null
};
enum : uint32_t { KELD_COM_MARKER_DESC_AWAITED = 0x1 };   // counted in the last full load

struct KELD_COM_MARKER_OBJ {
    KELD_COM_MARKER_OBJ *next, *prev;
    uint32_t id;
    KELDACM_CLIENT_INFO *client;   // selects the server; may be null
    uint32_t callerWord;           // kept, not read
    uint32_t state;                // KELD_COM_MARKER_S_*
    uint16_t outstanding;
    uint32_t clipId;               // 0 none
    uint32_t pendingClipId;        // with KELD_COM_MARKER_S_CLIP_PENDING
    uint32_t smartBinId;           // 0 no filter
    CPD duration;                  // the clip's 'DURA'
    uint32_t clipStart;            // frames
    uint32_t materialOrigin;       // frames
    uint32_t keys[KELD_MARKER_TYPES];   // non-zero: the type is shown
    uint32_t percentCount;         // key 2's parameter
    uint32_t intervalFrames;       // key 3's parameter
    uint32_t awaited;              // descriptions of the last load not yet in
    NTM_CURS *clipCurs, *markCurs, *binCurs;
    std::vector<KELD_COM_MARKER_DESC> descriptions;
    KELD_COM_MARKER_HOOK hook;
    uintptr_t refcon;
};

// Open objects, in open order; the last id given.
extern KELD_COM_MARKER_OBJ *gKELD_COM_MARKER;
extern uint32_t gKELD_COM_MARKER_ID;
extern uint8_t gKELD_COM_MARKER_EVENT_CATCHER;   // 'mcme' is registered

/* ---- calls: 0 for an id of no open object, or a closed one ---------------------------- */

// Clip 0: an object without a clip. The object id, 0 when refused or
// when a cursor or 'mcme' could not be made.
uint32_t KELD_COM_MARKER_OPEN(uint32_t clipId, KELDACM_CLIENT_INFO *client, uint32_t callerWord,
                              KELD_COM_MARKER_HOOK hook, uintptr_t refcon);
void KELD_COM_MARKER_CLOSE(uint32_t id);
int32_t KELD_COM_MARKER_SELECT_CLIP(uint32_t id, uint32_t clipId);
int32_t KELD_COM_MARKER_SMART_BIN_SET(uint32_t id, uint32_t smartBinId);
// Type 2: value = the number of percent markers (2 at least); type 3:
// value = the interval in seconds (one frame at least). 0 refused.
int32_t KELD_COM_MARKER_KEY_SET(uint32_t id, uint32_t type, uint32_t on, uint32_t value);
int32_t KELD_COM_MARKER_ITEM_COUNT_GET(uint32_t id, uint32_t *count);
int32_t KELD_COM_MARKER_ITEM_INDEX_GET(uint32_t id, uint32_t recordId, uint32_t *index);
// A new item of the displayed marker at index, or null.
KELD_COM_MARKER_ITEM *KELD_COM_MARKER_ITEM_DATA_GET(uint32_t id, uint32_t index);
void KELD_COM_MARKER_ITEM_DATA_DISPOSE(KELD_COM_MARKER_ITEM **item);
int32_t KELD_COM_MARKER_ITEM_FIELD_GET(uint32_t id, uint32_t selector, uint32_t index, void *out);
// Each output may be null; the name is 64 bytes, length-prefixed.
int32_t KELD_COM_MARKER_GET_CLIP_VARS(uint32_t id, uint32_t *clipId, uint32_t *duration, uint32_t *clipStart,
                                      uint32_t *materialOrigin, uint8_t *name);
// The marker server's answer to an add or an edit: ok 1 when it stored
// the marker, 0 when it refused or the connection was lost; once.
typedef void (*KELD_COM_MARKER_DONE)(int32_t ok, uint32_t markerId, uintptr_t refcon);
// The new record id (written into the item too), or 0 (done is not
// called then). done, when given, hears the server's answer.
uint32_t KELD_COM_MARKER_ITEM_ADD(uint32_t id, KELD_COM_MARKER_ITEM *item, KELD_COM_MARKER_DONE done = nullptr,
                                  uintptr_t refcon = 0);
int32_t KELD_COM_MARKER_ITEM_EDIT(uint32_t id, uint32_t mask, KELD_COM_MARKER_ITEM *item,
                                  KELD_COM_MARKER_DONE done = nullptr, uintptr_t refcon = 0);
int32_t KELD_COM_MARKER_ITEM_DELETE(uint32_t id, uint32_t recordId);
// Needs no object: a marker with a fresh id and its description.
int32_t KELD_COM_MARKER_QUICK_ITEM_ADD(uint32_t clipId, const SMPTERec *position, uint32_t type, uint32_t rating,
                                       const uint8_t *remark, uint32_t source, const char *description);

/* ---- inside the module and its tests ---------------------------------------------------- */

// The request payload of an item (mask, creator, the item's words) in the
// wire's order; text: the quick add's description, appended with its zero.
std::vector<uint8_t> _KELD_COM_MARKER_REQUEST_MAKE(uint32_t mask, const uint8_t *creator,
                                                   const KELD_COM_MARKER_ITEM &item, const char *text);
// Rebuilds the displayed markers; message (when not negative) with the count.
void _KELD_COM_MARKER_KEY_APPLY(KELD_COM_MARKER_OBJ *m, int32_t message);
KELD_COM_MARKER_OBJ *_KELD_COM_MARKER_FIND(uint32_t id);
// The 'mcme' catcher.
int32_t _KELD_COM_MARKER_IMC_EVENT_CATCHER(void *message, uint32_t code, void *data, uint32_t size, uint32_t refcon,
                                           uint32_t flags, int32_t mode);
// Replies to 73, 76 and 79 (refcon: the code sent).
void _KELD_COM_MARKER_IMC_REPLY_HOOK(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t foreignOrder,
                                     int32_t last);
// Every object disposed without messages; 'mcme' to be registered again (tests).
void _KELD_COM_MARKER_RESET(void);
