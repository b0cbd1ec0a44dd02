/*
 * tlreq.h -- the requests of the timeline module 'mcot' and its replies:
 * their codes and their records, shared by the stations' timeline objects
 * (content/tljobs.h) and the timeline server (engine/comtlsrv.h).
 *
 * Every record is held in host order and is big-endian on the wire: its
 * _SWIXEL converter swaps the multi-byte fields in place and is its own
 * inverse. CPT and CPD fields go through CPT_SWIXEL / CPD_SWIXEL, floats
 * as their 32-bit pattern; bytes and text are left alone. A request is its
 * fixed record, then (where the code has one) a tail of entries, bytes or
 * record ids; the counts in the fixed record say how long the tail is.
 *
 *   CODE  FIXED RECORD                       TAIL
 *   16    KELD_COM_TL_DISPOSE_DATA     28    -
 *   20    KELD_COM_TL_CLIP_ADD_DATA    64    r routing entries (16), t track ids
 *   23    KELD_COM_TL_MOVE_DATA        36    n content ids
 *   25    KELD_COM_TL_CONTENT_EDIT_DATA 44   n content ids
 *   27    KELD_COM_TL_TRACK_EDIT_DATA  44    n track ids
 *   29    KELD_COM_TL_PASTE_DATA       60    size clipboard bytes, n track ids
 *   31    KELD_COM_TL_TRACK_NEW_DATA   24    n component ids
 *   33    KELD_COM_TL_TRACK_DELETE_DATA 16   n track ids
 *   35    KELD_COM_TL_MODIFY_DATA      24    n KELD_COM_TL_CONTENT_MODIFY_INFO (152)
 *   37/39 KELD_COM_TL_UNDO_DATA        12    -
 *   41    KELD_COM_TL_TRACK_FLAGS_DATA 8     -
 * Replies 17 to 40 carry KELD_COM_TL_COMPLETION_INFO (28); 18 and 19 the
 * clipboard data right behind it.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/cpt.h"

// Request codes ('mcot').
enum : uint32_t {
    KELD_COM_TL_REQ_DISPOSE = 16,
    KELD_COM_TL_REQ_CLIP_ADD = 20,
    KELD_COM_TL_REQ_MOVE = 23,
    KELD_COM_TL_REQ_CONTENT_EDIT = 25,
    KELD_COM_TL_REQ_TRACK_EDIT = 27,
    KELD_COM_TL_REQ_PASTE = 29,
    KELD_COM_TL_REQ_TRACKS_CREATE = 31,
    KELD_COM_TL_REQ_TRACKS_DELETE = 33,
    KELD_COM_TL_REQ_MODIFY = 35,
    KELD_COM_TL_REQ_UNDO = 37,
    KELD_COM_TL_REQ_REDO = 39,
    KELD_COM_TL_REQ_TRACK_FLAGS = 41,
    KELD_COM_TL_REQ_TIMELINE_CREATE = 44,
    KELD_COM_TL_REQ_TIMELINE_DELETE = 47,
    KELD_COM_TL_REQ_SUB_CLIPS = 89,
    KELD_COM_TL_FIRST_CODE = 16,
    KELD_COM_TL_LAST_CODE = 47,
};
// Replies. An edit that fails answers its request code + 1; a clip add
// also answers 22 when the clip is missing or has no component rows.
enum : uint32_t {
    KELD_COM_TL_DONE = 17,
    KELD_COM_TL_DONE_CLIPBOARD = 18,        // the data goes on the clipboard as 'TCFD'
    KELD_COM_TL_DONE_CLIPBOARD_EXT = 19,    // as 'TCFE'
    KELD_COM_TL_CLIP_ADD_FAILED = 21,
    KELD_COM_TL_CLIP_REFUSED = 22,
    KELD_COM_TL_UNDO_FAILED = 38,
    KELD_COM_TL_REDO_FAILED = 40,
    KELD_COM_TL_TRACK_FLAGS_DONE = 42,
    KELD_COM_TL_TRACK_FLAGS_FAILED = 43,
    KELD_COM_TL_TIMELINE_CREATED = 45,
    KELD_COM_TL_TIMELINE_CREATE_FAILED = 46,
    KELD_COM_TL_TIMELINE_DELETED = 48,
    KELD_COM_TL_TIMELINE_DELETE_FAILED = 49,
    KELD_COM_TL_SUB_CLIPS_DONE = 90,
    KELD_COM_TL_SUB_CLIPS_FAILED = 91,
};

// The change mask of a content modify entry.
enum : uint32_t {
    KELD_COM_TL_MODIFY_NAME = 0x1,
    KELD_COM_TL_MODIFY_FLAGS = 0x2,
    KELD_COM_TL_MODIFY_TRACK = 0x4,
    KELD_COM_TL_MODIFY_START = 0x8,
    KELD_COM_TL_MODIFY_DURATION = 0x10,
    KELD_COM_TL_MODIFY_HEAD = 0x20,
    KELD_COM_TL_MODIFY_TAIL = 0x40,
    KELD_COM_TL_MODIFY_RATE = 0x80,
    KELD_COM_TL_MODIFY_SOURCE_OFFSET = 0x100,
};

// Edit type 2 of content and track edits: the job is dropped once done
// (no undo step).
constexpr uint32_t KELD_COM_TL_EDIT_DROP_AFTER_DONE = 2;

/* ---- the fixed records ---------------------------------------------------------------- */

struct KELD_COM_TL_DISPOSE_DATA {
    uint32_t jobId;
    uint32_t objectId;          // timeline object id
    uint8_t zero8[20];
};
static_assert(sizeof(KELD_COM_TL_DISPOSE_DATA) == 28);

struct KELD_COM_TL_CLIP_ADD_DATA {
    uint32_t timelineId;        // 'TLIN' record
    uint32_t clipId;
    CPD position;               // insert position from time zero
    CPT in, out;                // source in- and out-point; zero when not given
    uint8_t createTracks;       // a track for every component the timeline lacks
    uint8_t absoluteTimes;      // 0: the clip's 'FROM' is added to the in-point
    uint8_t insert;             // later contents move on; the track list is sent
    uint8_t zero43;
    float rate;                 // the new content's 'RATE'
    uint16_t routingCount;
    uint16_t trackCount;
    uint32_t clientId, jobId, objectId;
};
static_assert(sizeof(KELD_COM_TL_CLIP_ADD_DATA) == 64 && offsetof(KELD_COM_TL_CLIP_ADD_DATA, in) == 24 &&
              offsetof(KELD_COM_TL_CLIP_ADD_DATA, rate) == 44 && offsetof(KELD_COM_TL_CLIP_ADD_DATA, clientId) == 52);

struct KELD_COM_TL_ROUTING_DATA {
    uint32_t value;             // the caller's
    uint32_t sourceComponent;
    uint32_t destComponent;     // 0: the source component
    uint8_t skip;               // not placed, no new track
    uint8_t zero13[3];
};
static_assert(sizeof(KELD_COM_TL_ROUTING_DATA) == 16);

struct KELD_COM_TL_MOVE_DATA {
    uint32_t timelineId;
    CPD amount;
    uint8_t earlier;            // non-zero: earlier by the amount, 0 later
    uint8_t ripple;
    uint16_t count;
    uint32_t clientId, jobId, objectId;
};
static_assert(sizeof(KELD_COM_TL_MOVE_DATA) == 36 && offsetof(KELD_COM_TL_MOVE_DATA, count) == 22);

struct KELD_COM_TL_CONTENT_EDIT_DATA {
    uint32_t timelineId;
    uint16_t count;
    uint16_t zero6;
    uint32_t editType;          // the timeline module's; 2 drops the job once done
    uint8_t ripple;
    uint8_t clipboardKind;      // the done reply with clipboard data: 18 (0) or 19
    uint16_t zero14;
    CPD value;                  // the caller's 16-byte value
    uint32_t clientId, jobId, objectId;
};
static_assert(sizeof(KELD_COM_TL_CONTENT_EDIT_DATA) == 44 && offsetof(KELD_COM_TL_CONTENT_EDIT_DATA, value) == 16);

struct KELD_COM_TL_TRACK_EDIT_DATA {
    uint32_t timelineId;
    CPT rangeStart, rangeEnd;
    uint16_t count;
    uint16_t zero22;
    uint32_t editType;
    uint8_t ripple;
    uint8_t clipboardKind;
    uint16_t zero30;
    uint32_t clientId, jobId, objectId;
};
static_assert(sizeof(KELD_COM_TL_TRACK_EDIT_DATA) == 44 && offsetof(KELD_COM_TL_TRACK_EDIT_DATA, editType) == 24);

struct KELD_COM_TL_PASTE_DATA {
    uint32_t timelineId;
    uint8_t zero4[16];
    uint32_t size;              // of the clipboard data
    uint32_t trackCount;        // 0 unless with-tracks, the list and its count are all given
    CPD position;               // from time zero
    uint8_t withTracks;
    uint8_t zero45[3];
    uint32_t clientId, jobId, objectId;
};
static_assert(sizeof(KELD_COM_TL_PASTE_DATA) == 60 && offsetof(KELD_COM_TL_PASTE_DATA, position) == 28);

struct KELD_COM_TL_TRACK_NEW_DATA {
    uint32_t timelineId;
    uint32_t flags;             // of the new tracks
    uint16_t count;
    uint16_t zero10;
    uint32_t clientId, jobId, objectId;
};
static_assert(sizeof(KELD_COM_TL_TRACK_NEW_DATA) == 24);

struct KELD_COM_TL_TRACK_DELETE_DATA {
    uint16_t count;
    uint16_t zero2;
    uint32_t clientId, jobId, objectId;
};
static_assert(sizeof(KELD_COM_TL_TRACK_DELETE_DATA) == 16);

struct KELD_COM_TL_CONTENT_MODIFY_INFO {
    uint32_t contentId;
    uint32_t changeMask;        // KELD_COM_TL_MODIFY_*
    uint8_t name[64];           // length-prefixed
    uint32_t flags;
    uint32_t trackId;
    float rate;
    float sourceOffset;         // frames
    CPT start;
    CPD duration;
    uint8_t headEarlier;        // non-zero: the start moves earlier and the content grows
    uint8_t zero113[3];
    CPD headAmount;
    uint8_t tailLonger;
    uint8_t zero133[3];
    CPD tailAmount;
};
static_assert(sizeof(KELD_COM_TL_CONTENT_MODIFY_INFO) == 152 && offsetof(KELD_COM_TL_CONTENT_MODIFY_INFO, start) == 88 &&
              offsetof(KELD_COM_TL_CONTENT_MODIFY_INFO, headAmount) == 116 &&
              offsetof(KELD_COM_TL_CONTENT_MODIFY_INFO, tailAmount) == 136);

struct KELD_COM_TL_MODIFY_DATA {
    uint32_t timelineId;
    uint8_t ripple;
    uint8_t zero5[3];
    uint32_t count;
    uint32_t clientId, jobId, objectId;
};
static_assert(sizeof(KELD_COM_TL_MODIFY_DATA) == 24);

// Undo (37) and redo (39).
struct KELD_COM_TL_UNDO_DATA {
    uint32_t jobId, objectId, clientId;
};
static_assert(sizeof(KELD_COM_TL_UNDO_DATA) == 12);

struct KELD_COM_TL_TRACK_FLAGS_DATA {
    uint32_t trackId;
    uint32_t flags;
};
static_assert(sizeof(KELD_COM_TL_TRACK_FLAGS_DATA) == 8);

// The payload of the done and failure replies.
struct KELD_COM_TL_COMPLETION_INFO {
    uint32_t jobId;
    uint32_t objectId;
    uint8_t hasResult;
    uint8_t zero9[3];
    CPD result;                 // valid when hasResult is set
};
static_assert(sizeof(KELD_COM_TL_COMPLETION_INFO) == 28 && offsetof(KELD_COM_TL_COMPLETION_INFO, result) == 12);
constexpr uint32_t KELD_COM_TL_COMPLETION_SIZE = sizeof(KELD_COM_TL_COMPLETION_INFO);

/* ---- converters (each its own inverse) ----------------------------------------------- */

void KELD_COM_TL_DISPOSE_DATA_SWIXEL(KELD_COM_TL_DISPOSE_DATA *r);
void KELD_COM_TL_CLIP_ADD_DATA_SWIXEL(KELD_COM_TL_CLIP_ADD_DATA *r);
void KELD_COM_TL_ROUTING_DATA_SWIXEL(KELD_COM_TL_ROUTING_DATA *r);
void KELD_COM_TL_MOVE_DATA_SWIXEL(KELD_COM_TL_MOVE_DATA *r);
void KELD_COM_TL_CONTENT_EDIT_DATA_SWIXEL(KELD_COM_TL_CONTENT_EDIT_DATA *r);
void KELD_COM_TL_TRACK_EDIT_DATA_SWIXEL(KELD_COM_TL_TRACK_EDIT_DATA *r);
void KELD_COM_TL_PASTE_DATA_SWIXEL(KELD_COM_TL_PASTE_DATA *r);
void KELD_COM_TL_TRACK_NEW_DATA_SWIXEL(KELD_COM_TL_TRACK_NEW_DATA *r);
void KELD_COM_TL_TRACK_DELETE_DATA_SWIXEL(KELD_COM_TL_TRACK_DELETE_DATA *r);
void KELD_COM_TL_CONTENT_MODIFY_INFO_SWIXEL(KELD_COM_TL_CONTENT_MODIFY_INFO *r);
void KELD_COM_TL_MODIFY_DATA_SWIXEL(KELD_COM_TL_MODIFY_DATA *r);
void KELD_COM_TL_UNDO_DATA_SWIXEL(KELD_COM_TL_UNDO_DATA *r);
void KELD_COM_TL_TRACK_FLAGS_DATA_SWIXEL(KELD_COM_TL_TRACK_FLAGS_DATA *r);
void KELD_COM_TL_COMPLETION_INFO_SWIXEL(KELD_COM_TL_COMPLETION_INFO *r);

/* ---- requests on the wire ----------------------------------------------------------------- */

// A fixed record converted to wire order and appended to out.
template <class R> void KELD_COM_TL_WIRE_PUT(std::vector<uint8_t> &out, R record, void (*swixel)(R *))
{
    swixel(&record);
    const auto *p = reinterpret_cast<const uint8_t *>(&record);
    out.insert(out.end(), p, p + sizeof record);
}
// Record ids appended big-endian.
void KELD_COM_TL_WIRE_IDS(std::vector<uint8_t> &out, const uint32_t *ids, size_t count);
