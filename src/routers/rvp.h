/*
 * rvp.h -- RVP_: value-point tracks, envelopes over time (gain and pan of
 * a timeline's audio channels), their edits and their stored form.
 *
 * A set (RVP_TRACK_SET) holds tracks (RVP_TRACK); each track holds its
 * points (RVP_ATOM, media/qttween.h: frame `time`, `value`) with straight
 * lines between them. Callers address a set by its id and a track by its
 * id, never by pointer. Sets live in one process-wide list, the newest at
 * the head; a set's tracks likewise, the newest first.
 *
 * Invariants:
 *  (1) set ids come from a counter incremented before use (the first set
 *      is 1) and are never reused; track ids are unique within a set and
 *      never 0 (0 starts RVP_TRACK_GET_NEXT's walk).
 *  (2) a track's atoms are sorted by strictly increasing frame. Values set
 *      one at a time (a value, a gain, a fade) are clamped to the track's
 *      minimum and maximum; atoms given whole (RVP_TRACK_SET_ATOMS, a
 *      paste, a load) are taken as they are, and before every message
 *      RVP_MSG_ATOMS_CHANGED an atom whose frame does not exceed its
 *      predecessor's is removed and "Atoms corrupted!" reported.
 *  (3) capacity >= count + 1 once a track has been edited: the array grows
 *      by RVP_ATOM_STEP atoms as soon as count + 1 reaches the capacity.
 *      (A copy made by RVP_TRACK_SET_ATOMS or a load has capacity = count;
 *      its next insertion grows it.)
 *  (4) a set whose busy byte is set is found by no operation: a worker
 *      thread of the storage (rvpstore.cpp) owns it until its completion,
 *      on the main thread, clears the byte.
 *
 * Value at a frame: the atom's value at its frame, the last atom's after
 * the last, the first atom's before the first (a track whose first atom
 * is not at frame 0), linear in between in single precision (a fused
 * multiply-add); a track without atoms has no value.
 *
 * Results: 1 (or an id) for success, 0 for failure (a missing or busy
 * set, a missing track or output, a failed allocation; a failed growth
 * leaves the track as it was).
 *
 * Threading: main thread only, but for the storage's workers (rvpstore.h).
 */
#pragma once
#include <cstdint>

#include "core/async.h"
#include "core/cpt.h"
#include "core/fsspec.h"
#include "core/memory.h"
#include "media/qttween.h"

// A track's range and colour, 16 bytes, also the stored form.
struct RVP_TRACK_PROPERTIES {
    float minimum;
    float maximum;
    uint16_t red, green, blue;   // all zero: the appearance's pen 8
    uint8_t reserved[2];         // kept and stored as they are
};
static_assert(sizeof(RVP_TRACK_PROPERTIES) == 16 && sizeof(RVP_ATOM) == 8);

constexpr uint32_t RVP_ATOM_STEP = 100;   // atoms an array grows by

// Transport states (RVP_GET_PROPERTY selector 0).
enum : uint32_t {
    RVP_STATE_STOPPED   = 0,
    RVP_STATE_PLAYING   = 1,
    RVP_STATE_RECORDING = 2,
};

// Set flags given at creation.
enum : uint32_t {
    RVP_F_ADD_ON_CURVE = 1,   // a click adds a point only on the drawn curve
};

struct RVP_TRACK {
    LLD link;
    uint32_t id;
    RVP_TRACK_PROPERTIES props;
    uint8_t armed;            // takes recorded values
    uint8_t recording;        // a recorded segment is open
    uint32_t punchFrame;
    float lastRecorded;
    float lastSampled;        // reports value changes during playback
    uint32_t count, capacity;
    RVP_ATOM *atoms;          // memory block of capacity atoms, or null
};

// hook(set id, message, argument, value, refcon); the answer is ignored.
typedef void (*RVP_OWNER_HOOK)(uint32_t setId, uint32_t message, uint32_t argument, float value, uint32_t refcon);

// Owner messages.
enum : uint32_t {
    RVP_MSG_OPENED        = 0,   // made by RVP_NEW, or a load finished well
    RVP_MSG_LOAD_FAILED   = 1,
    RVP_MSG_CLOSING       = 2,
    RVP_MSG_SAVED         = 3,
    RVP_MSG_SAVE_FAILED   = 4,
    RVP_MSG_TRACK_ADDED   = 5,   // argument: track id; value: the initial value as passed
    RVP_MSG_TRACK_REMOVED = 6,   // argument: track id
    RVP_MSG_ATOMS_CHANGED = 7,
    RVP_MSG_VALUE_PLAYED  = 8,   // argument: track id; value: the new value
    RVP_MSG_VALUE_LIVE    = 9,   // argument: track id; value: the new value
};

struct RVP_TRACK_SET {
    LLD link;
    uint32_t id;
    uint32_t flags;           // RVP_F_*
    uint32_t state;           // RVP_STATE_*
    CPT start;                // when the transport started
    uint32_t startFrame;
    RVP_TRACK *tracks;        // newest first
    CP_FSSPEC file;           // its file, once saved to or loaded from one
    uint8_t busy;             // a worker thread saves or loads the set
    RVP_OWNER_HOOK hook;
    uint32_t refcon;
};

extern RVP_TRACK_SET *gRVP_SETS;

// A cut or copy: frames relative to the copied range's start (the first
// atom at 0, the last at the length - 1). The caller's until
// RVP_TRACK_EDIT_DATA_DISPOSE.
struct RVP_TRACK_EDIT_DATA {
    uint32_t setId;
    uint32_t trackId;
    uint32_t count;
    RVP_ATOM *atoms;          // memory block
};

// RVP_SET_PROPERTY / RVP_GET_PROPERTY selectors.
enum : uint32_t {
    RVP_SP_STATE  = 0,   // get: the transport state (u32)
    RVP_SP_LENGTH = 1,   // get: the highest last frame over the tracks, at least 1 (u32)
    RVP_SP_ARMED  = 2,   // set: the armed byte of every track (u8)
};

// RVP_TRACK_SET_PROPERTY / RVP_TRACK_GET_PROPERTY selectors.
enum : uint32_t {
    RVP_TP_LAST_FRAME = 0,   // get: the last atom's frame (u32)
    RVP_TP_ARMED      = 1,   // u8
    RVP_TP_MINIMUM    = 2,   // get: f32
    RVP_TP_MAXIMUM    = 3,   // get: f32
    RVP_TP_COLOUR     = 4,   // red, green, blue (3 x u16)
    RVP_TP_PROPERTIES = 5,   // get: RVP_TRACK_PROPERTIES
};

// RVP_TRACK_EDIT modes and flags.
enum : uint32_t {
    RVP_EDIT_CUT   = 0,
    RVP_EDIT_COPY  = 1,
    RVP_EDIT_PASTE = 2,
    RVP_EDIT_CLEAR = 3,
};
enum : uint32_t {
    RVP_EDIT_F_SHUFFLE     = 1,   // cut, clear: close the range up; paste: insert
    RVP_EDIT_F_OTHER_SET   = 2,   // paste data taken from another set
    RVP_EDIT_F_OTHER_TRACK = 4,   // paste data taken from another track
};

/* ---- sets ------------------------------------------------------------------ */
// Starts the shared sampling interval when none runs; message 0; the id.
uint32_t RVP_NEW(uint32_t flags, RVP_OWNER_HOOK hook, uint32_t refcon);
// Every track removed (message 6 each), message 2, the set freed; the
// last set's close ends the shared interval.
int32_t RVP_CLOSE(uint32_t setId);
int32_t RVP_SET_PROPERTY(uint32_t setId, uint32_t selector, const void *data);
int32_t RVP_GET_PROPERTY(uint32_t setId, uint32_t selector, uint32_t *out);

/* ---- tracks ------------------------------------------------------------------ */
// A new track (id not 0, not in the set) with one atom (0, the clamped
// value); message 5 with the value as passed.
int32_t RVP_TRACK_ADD(uint32_t setId, uint32_t trackId, const RVP_TRACK_PROPERTIES *props, float value);
int32_t RVP_TRACK_REMOVE(uint32_t setId, uint32_t trackId);
// The first track's id for 0, else the next one's; 0 at the end or for a
// track not in the set.
uint32_t RVP_TRACK_GET_NEXT(uint32_t setId, uint32_t trackId);
int32_t RVP_TRACK_SET_PROPERTY(uint32_t setId, uint32_t trackId, uint32_t selector, const void *data);
int32_t RVP_TRACK_GET_PROPERTY(uint32_t setId, uint32_t trackId, uint32_t selector, void *out);
// A copy of the atoms (a memory block, the caller's), their count into
// *count; null with count 0 when there is none or no copy could be made.
RVP_ATOM *RVP_TRACK_GET_ATOMS(uint32_t setId, uint32_t trackId, uint32_t *count);
// The atoms replaced by a copy (capacity = count); message 7.
int32_t RVP_TRACK_SET_ATOMS(uint32_t setId, uint32_t trackId, const RVP_ATOM *atoms, uint32_t count);
int32_t RVP_TRACK_GET_VAL(uint32_t setId, uint32_t trackId, uint32_t frame, float *out);
int32_t RVP_TRACK_SET_VAL(uint32_t setId, uint32_t trackId, uint32_t frame, float value);
// gain added over [start, start + length); a range longer than a frame
// first pins the values at both of its ends. Message 7.
int32_t RVP_TRACK_SET_GAIN(uint32_t setId, uint32_t trackId, uint32_t start, uint32_t length, float gain);
// One straight line from startLevel at start to endLevel at start +
// length - 1; insert first opens an empty stretch of length frames at
// start. Message 7.
int32_t RVP_TRACK_SET_FADE(uint32_t setId, uint32_t trackId, uint32_t start, uint32_t length, float startLevel,
                           int32_t insert, float endLevel);
// Cut, copy, paste or clear (RVP_EDIT_*, flags RVP_EDIT_F_*). Cut and copy
// hand out new data in *data; paste takes *data; clear needs none.
int32_t RVP_TRACK_EDIT(uint32_t setId, uint32_t trackId, uint32_t mode, uint32_t start, uint32_t length, float value,
                       RVP_TRACK_EDIT_DATA **data, uint32_t flags);
void RVP_TRACK_EDIT_DATA_DISPOSE(RVP_TRACK_EDIT_DATA **data);

/* ---- the transport and live recording -------------------------------------------- */
// RVP_TRANSPORT modes.
enum : uint32_t {
    RVP_TRANSPORT_STOP   = 0,   // any state: stopped, start frame 0, no track recording
    RVP_TRANSPORT_PLAY   = 1,   // from stopped: message 8 for every track with points
    RVP_TRANSPORT_RECORD = 2,   // from stopped
    RVP_TRANSPORT_LOCATE = 3,   // while stopped: the start frame; message 8 for every track with points
};
// The set's current frame while it runs: its start frame plus the whole
// frames since the transport started. Every frame the shared interval
// samples the running sets: playing, message 8 for a track whose value
// changed; recording, the open segments run on flat to the current frame,
// message 9 for a changed track that is not recording, then one message 7.
int32_t RVP_TRANSPORT(uint32_t setId, uint32_t mode, uint32_t frame);
// Records a value at the current frame of a recording set into an armed
// track: the first value punches in (the curve before it keeps its shape),
// the same value again extends the open segment flat, a new one ends the
// flat part two frames before and ramps to it. No message of its own.
int32_t RVP_TRACK_RECORD_VAL(uint32_t setId, uint32_t trackId, float value);
// Ends recording on the track, or on every track of the set with `all`;
// the recorded points stay.
int32_t RVP_TRACK_RECORD_PUNCH_OUT(uint32_t setId, uint32_t trackId, int32_t all);

/* ---- inside the folder ---------------------------------------------------------- */
// The set of that id, busy or not (the storage's completions), or null.
RVP_TRACK_SET *_RVP_SET_ANY(uint32_t setId);
// The set made as RVP_NEW makes it, without message 0; null when the
// shared interval cannot start or no memory is left.
RVP_TRACK_SET *_RVP_SET_MAKE(uint32_t flags, RVP_OWNER_HOOK hook, uint32_t refcon);
// The owner's message; message 7 first removes atoms out of order.
void _RVP_SEND(RVP_TRACK_SET *s, uint32_t message, uint32_t argument, float value);
// Hands a memory block of count atoms to the track (capacity = count),
// freeing what it held; null with count 0 empties it.
void _RVP_TRACK_TAKE_ATOMS(RVP_TRACK *t, RVP_ATOM *atoms, uint32_t count);
RVP_TRACK *_RVP_TRACK_FIND(const RVP_TRACK_SET *s, uint32_t trackId);
