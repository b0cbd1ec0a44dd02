/*
 * rvp.cpp -- RVP_: the value-point track model and its edits (rvp.h).
 */
#include "routers/rvp.h"

#include <cmath>
#include <cstring>

#include "core/msgqueue.h"

// Keeps sets of tracks whose values run over frames, and edits, plays and records them. A track is
// a sorted array of atoms, each a frame and a value, and valueAt() draws straight lines between
// them. The public calls find set and track by id, change the atoms mostly through setValueAt()
// and fade(), and tell the owner through _RVP_SEND. One shared interval drives sampleRunningSets()
// for playback and recording. Owner hooks may close sets or remove tracks, so the walks that call
// hooks continue by id instead of by pointer.
RVP_TRACK_SET *gRVP_SETS;

static uint32_t sLastSetId;            // ids are never reused
static CP_ASYNC_REC *sInterval;        // the shared one-frame interval

namespace {

void sampleRunningSets(void);

// The shared interval's pass: playback and recording sample through it.
// A non-zero code is its end.
int32_t intervalDue(int32_t code, uintptr_t)
{
    if (code == 0) sampleRunningSets();
    return 0;
}

bool startInterval()
{
    if (sInterval) return true;
    CPD frame{};
    CPD_MAKE_FROM_FRAMES(&frame, 1);
    if (!CP_ASYNC_NEW_INTERVAL(&sInterval, 0, &frame, intervalDue, 0)) {
        sInterval = nullptr;
        CP_CORE_ERRORC("[RVP] The value-point interval could not start", -1, "RVP");
        return false;
    }
    return true;
}

// A busy set counts as missing here, so the public calls refuse it; _RVP_SET_ANY is the lookup
// that still sees it.
RVP_TRACK_SET *findSet(uint32_t setId)
{
    RVP_TRACK_SET *s = _RVP_SET_ANY(setId);
    return s && !s->busy ? s : nullptr;
}

RVP_TRACK *findTrack(uint32_t setId, uint32_t trackId, RVP_TRACK_SET **set = nullptr)
{
    RVP_TRACK_SET *s = findSet(setId);
    if (set) *set = s;
    return s ? _RVP_TRACK_FIND(s, trackId) : nullptr;
}

// Bisection over unsigned frames: true with the atom's index when one lies
// at the frame, else false with the index of the first later atom.
bool lookup(const RVP_TRACK *t, uint32_t frame, uint32_t *index)
{
    // The search needs times that strictly rise. With atoms at 0, 10 and 20, frame 10 gives true
    // and index 1, while frame 15 gives false and index 2, which is also the place to insert.
    uint32_t lo = 0, hi = t->atoms ? t->count : 0;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint32_t f = t->atoms[mid].time;
        if (f == frame) {
            *index = mid;
            return true;
        }
        if (f < frame) lo = mid + 1;
        else hi = mid;
    }
    *index = lo;
    return false;
}

uint32_t indexOf(const RVP_TRACK *t, uint32_t frame)
{
    uint32_t i = 0;
    lookup(t, frame, &i);
    return i;
}

// Holds the first value before the first atom and the last value after the last one. Between atoms
// at 0 and 10 with values 0 and 5, frame 4 gives 0.5 * 4 = 2. A track without atoms gives false
// and leaves out untouched.
bool valueAt(const RVP_TRACK *t, uint32_t frame, float *out)
{
    if (!t->atoms || t->count == 0) return false;
    const RVP_ATOM *a = t->atoms;
    uint32_t i = 0;
    if (t->count == 1) *out = a[0].value;
    else if (lookup(t, frame, &i)) *out = a[i].value;
    else if (i == t->count) *out = a[t->count - 1].value;
    else if (i == 0) *out = a[0].value;   // before a first atom that is not at frame 0
    else {
        // Both neighbours exist here, and their times differ as long as the atoms strictly rise,
        // so the divisor is not 0.
        const RVP_ATOM &p = a[i - 1], &n = a[i];
        const float slope = p.value != n.value ? (n.value - p.value) / float(n.time - p.time) : 0.0f;
        *out = std::fmaf(slope, float(frame - p.time), p.value);
    }
    return true;
}

float clampValue(const RVP_TRACK *t, float v)
{
    if (v < t->props.minimum) return t->props.minimum;
    if (v - t->props.maximum > 0.0f) return t->props.maximum;
    return v;
}

// Room for `extra` more atoms and the spare slot, in steps of
// RVP_ATOM_STEP; on failure the track is as it was.
bool grow(RVP_TRACK *t, uint32_t extra)
{
    const uint64_t need = uint64_t(t->count) + extra + 1;
    if (t->atoms && t->capacity >= need) return true;
    uint64_t capacity = t->atoms ? t->capacity : 0;
    // Adds whole steps to the present capacity. With a step of 16, say, 3 full slots and 1 extra
    // atom need 5 slots, so the capacity becomes 19.
    capacity += (need - capacity + RVP_ATOM_STEP - 1) / RVP_ATOM_STEP * RVP_ATOM_STEP;
    if (capacity * sizeof(RVP_ATOM) > UINT32_MAX) return false;
    const uint32_t bytes = uint32_t(capacity * sizeof(RVP_ATOM));
    if (!t->atoms) {
        t->atoms = static_cast<RVP_ATOM *>(MEM_NEW_PTR(bytes, MEM_F_ALLOC));
        if (!t->atoms) return false;
    } else if (!MEM_SET_SIZE_PTR(&t->atoms, bytes)) {
        return false;
    }
    t->capacity = uint32_t(capacity);
    return true;
}

void removeAtoms(RVP_TRACK *t, uint32_t at, uint32_t n)
{
    memmove(t->atoms + at, t->atoms + at + n, (t->count - at - n) * sizeof(RVP_ATOM));
    t->count -= n;
}

// Writes a value clamped to the track's limits: an atom at the frame is overwritten, otherwise a
// new one goes in where lookup() says, which keeps the times rising.
bool setValueAt(RVP_TRACK *t, uint32_t frame, float value)
{
    const float v = clampValue(t, value);
    uint32_t i = 0;
    if (lookup(t, frame, &i)) {
        t->atoms[i].value = v;
        return true;
    }
    if (!grow(t, 1)) return false;
    memmove(t->atoms + i + 1, t->atoms + i, (t->count - i) * sizeof(RVP_ATOM));
    t->atoms[i] = RVP_ATOM{frame, v};
    t->count++;
    return true;
}

// Reads the value at a frame and sets it there: an atom of its own.
bool pin(RVP_TRACK *t, uint32_t frame)
{
    float v = 0;
    return valueAt(t, frame, &v) && setValueAt(t, frame, v);
}

// The last frame of a range, or false when it would pass the last frame.
bool rangeEnd(uint32_t start, uint32_t length, uint32_t *end)
{
    // Compared this way nothing wraps: start 10 and length 5 end at frame 14, and a range may
    // reach UINT32_MAX itself.
    if (length == 0 || length - 1 > UINT32_MAX - start) return false;
    *end = start + length - 1;
    return true;
}

// Makes a range one straight line from startLevel to endLevel, with an atom at both ends and none
// between. A range of one frame takes startLevel. With insert, the curve from start on first moves
// later by length.
bool fade(RVP_TRACK *t, uint32_t start, uint32_t length, float startLevel, bool insert, float endLevel)
{
    uint32_t end = 0;
    if (!rangeEnd(start, length, &end)) return false;
    if (insert) {
        // The pin gives the moved part an atom with the old value at start. With atoms at 0 and
        // 10, start 4 and length 3 pin frame 4, then move 4 and 10 to 7 and 13, leaving 4 to 6 for
        // the new line.
        if (!pin(t, start)) return false;
        for (uint32_t j = indexOf(t, start); j < t->count; j++) t->atoms[j].time += length;
    }
    if (start == end) return setValueAt(t, start, startLevel);
    if (!setValueAt(t, start, startLevel) || !setValueAt(t, end, endLevel)) return false;
    const uint32_t a = indexOf(t, start), b = indexOf(t, end);
    if (b > a + 1) removeAtoms(t, a + 1, b - a - 1);
    return true;
}

bool gain(RVP_TRACK *t, uint32_t start, uint32_t length, float g)
{
    uint32_t end = 0;
    if (!rangeEnd(start, length, &end)) return false;
    float v = 0;
    if (start == end) return valueAt(t, start, &v) && setValueAt(t, start, v + g);
    if (!pin(t, start) || !pin(t, end)) return false;
    const uint32_t a = indexOf(t, start), b = indexOf(t, end);
    // Clamping works atom by atom: with a maximum of 100, a gain of 30 takes 60 and 80 to 90 and
    // 100, so the opposite gain may not bring the old shape back.
    for (uint32_t i = a; i <= b && i < t->count; i++) t->atoms[i].value = clampValue(t, t->atoms[i].value + g);
    return true;
}

// Takes a range out of the time line: the atoms after it move down by
// its length.
void closeUp(RVP_TRACK *t, uint32_t start, uint32_t length)
{
    // A lone atom stays, since a track needs a point to have a value.
    if (t->count <= 1) return;
    const uint32_t i = indexOf(t, start);
    uint32_t removed = 0;
    // The callers have just faded the range, so it holds an atom at each end, or a single one for
    // length 1. With atoms at 0, 10, 14 and 20, start 10 and length 5 drop 10 and 14, and 20 moves
    // to 15.
    if (i + 2 < t->count && length != 1) removed = 2;
    else if (i + 1 < t->count) removed = 1;
    if (!removed) {
        t->count--;
        return;
    }
    removeAtoms(t, i, removed);
    for (uint32_t j = i; j < t->count; j++) t->atoms[j].time -= length;
}

RVP_TRACK_EDIT_DATA *newEditData(uint32_t setId, uint32_t trackId, uint32_t room)
{
    auto *d = static_cast<RVP_TRACK_EDIT_DATA *>(MEM_NEW_PTR(sizeof(RVP_TRACK_EDIT_DATA), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!d) return nullptr;
    d->setId = setId;
    d->trackId = trackId;
    d->atoms = static_cast<RVP_ATOM *>(MEM_NEW_PTR(room * sizeof(RVP_ATOM), MEM_F_ALLOC));
    if (!d->atoms) MEM_DISPOSE_PTR(&d);
    return d;
}

// Cut or copy: the range's atoms relative to its start, the values at both
// ends as its first and last atom.
RVP_TRACK_EDIT_DATA *take(RVP_TRACK_SET *s, RVP_TRACK *t, bool cut, uint32_t start, uint32_t length)
{
    uint32_t end = 0;
    if (!rangeEnd(start, length, &end)) return nullptr;
    RVP_TRACK_EDIT_DATA *d = newEditData(s->id, t->id, length == 1 ? 1 : 2);
    float first = 0, last = 0;
    bool ok = d && valueAt(t, start, &first);
    if (ok && cut) ok = setValueAt(t, start, first) && (length == 1 || pin(t, end));
    if (ok) {
        d->atoms[0] = RVP_ATOM{0, first};
        d->count = 1;
    }
    if (ok && length > 1) {
        ok = valueAt(t, end, &last);
        uint32_t a = 0;
        // An atom at the start is already the data's first, so it is skipped, and b leaves out one
        // at the end. Copying frames 5 to 15 from atoms at 0, 10 and 20 gives atoms at 0, 5 and
        // 10.
        if (lookup(t, start, &a)) a++;
        const uint32_t b = indexOf(t, end);
        const uint32_t inner = b > a ? b - a : 0;
        ok = ok && MEM_SET_SIZE_PTR(&d->atoms, (inner + 2) * uint32_t(sizeof(RVP_ATOM)));
        for (uint32_t k = 0; ok && k < inner; k++)
            d->atoms[1 + k] = RVP_ATOM{t->atoms[a + k].time - start, t->atoms[a + k].value};
        if (ok) {
            d->atoms[inner + 1] = RVP_ATOM{length - 1, last};
            d->count = inner + 2;
        }
    }
    if (!ok) RVP_TRACK_EDIT_DATA_DISPOSE(&d);
    return d;
}

bool paste(RVP_TRACK *t, uint32_t start, const RVP_TRACK_EDIT_DATA *d, bool insert)
{
    if (d->count == 1) return fade(t, start, 1, d->atoms[0].value, insert, d->atoms[0].value);
    // The stretch the data covers: nothing in it but the data's atoms, its
    // ends joined straight to the neighbours.
    const uint32_t span = d->atoms[d->count - 1].time;
    if (d->atoms[0].time != 0 || span == 0 || span > UINT32_MAX - start) return false;
    const uint32_t length = span + 1;
    float before = 0, after = 0;
    if (!valueAt(t, start, &before) || !valueAt(t, start + length, &after)) return false;
    if (!fade(t, start, length, before, insert, after)) return false;
    // The fade with the old values is a placeholder that leaves two atoms, at i and i + 1, for the
    // data to overwrite. Data at 0, 5 and 10 pasted at 20 first makes 20 and 30, then opens one
    // slot after them and writes 20, 25 and 30.
    const uint32_t i = indexOf(t, start);
    const uint32_t extra = d->count - 2;
    if (extra) {
        if (!grow(t, extra)) return false;
        memmove(t->atoms + i + 2 + extra, t->atoms + i + 2, (t->count - i - 2) * sizeof(RVP_ATOM));
    }
    for (uint32_t k = 0; k < d->count; k++) t->atoms[i + k] = RVP_ATOM{d->atoms[k].time + start, d->atoms[k].value};
    t->count += extra;
    return true;
}

// Before message 7: atoms that do not advance go, each reported.
void sweep(RVP_TRACK_SET *s)
{
    for (RVP_TRACK *t = s->tracks; t; t = reinterpret_cast<RVP_TRACK *>(t->link.next)) {
        for (uint32_t i = 1; t->atoms && i < t->count;) {
            if (t->atoms[i].time > t->atoms[i - 1].time) {
                i++;
                continue;
            }
            // i stays, because the next atom has moved into this place. Times 0, 10, 10, 5, 20 end
            // as 0, 10, 20, the strict rise that lookup() needs.
            removeAtoms(t, i, 1);
            CP_CORE_ERRORC("Atoms corrupted!", -1, "RVP");
        }
    }
}

// The whole frames since the transport started, from the start frame.
uint32_t currentFrame(const RVP_TRACK_SET *s)
{
    CPT now{};
    CPT_GET(&now);
    CPD elapsed{};
    CPT_COMPARE(&s->start, &now, &elapsed);
    return s->startFrame + CPD_TO_FRAMES(&elapsed);
}

// Every track with points hears its value at the frame as message 8 (or
// only on a change, with `changes`); the owner may close the set or
// remove tracks meanwhile.
void reportValues(uint32_t setId, uint32_t frame, uint32_t message, bool changes)
{
    RVP_TRACK_SET *s = findSet(setId);
    for (RVP_TRACK *t = s ? s->tracks : nullptr; t;) {
        // The next id is taken before the hook can run, and set and track are found again after
        // it, because the old pointers may be gone. If the hook removes that next track, the walk
        // ends there.
        const auto *next = reinterpret_cast<const RVP_TRACK *>(t->link.next);
        const uint32_t nextId = next ? next->id : 0;
        float v = 0;
        if ((message != RVP_MSG_VALUE_LIVE || !t->recording) && valueAt(t, frame, &v) &&
            (!changes || v != t->lastSampled)) {
            t->lastSampled = v;
            _RVP_SEND(s, message, t->id, v);
            if ((s = findSet(setId)) == nullptr) return;
        }
        t = nextId ? _RVP_TRACK_FIND(s, nextId) : nullptr;
    }
}

// A recording track's open segment runs flat at its last value up to the
// frame before `frame`.
bool extendFlat(RVP_TRACK *t, uint32_t frame)
{
    if (frame <= t->punchFrame) return true;
    // A segment begun at frame 10 and extended to 15 is flat from 10 to 14, and the fade removes
    // older atoms inside it.
    return fade(t, t->punchFrame, frame - t->punchFrame, t->lastRecorded, false, t->lastRecorded);
}

void sampleSet(uint32_t setId)
{
    RVP_TRACK_SET *s = findSet(setId);
    if (!s || s->state == RVP_STATE_STOPPED) return;
    const uint32_t frame = currentFrame(s);
    if (s->state == RVP_STATE_PLAYING) {
        reportValues(setId, frame, RVP_MSG_VALUE_PLAYED, true);
        return;
    }
    bool recording = false;
    for (RVP_TRACK *t = s->tracks; t; t = reinterpret_cast<RVP_TRACK *>(t->link.next)) {
        if (!t->recording) continue;
        recording = true;
        if (!extendFlat(t, frame)) CP_CORE_ERRORC("[RVP] A recorded segment could not grow", -1, "RVP");
    }
    reportValues(setId, frame, RVP_MSG_VALUE_LIVE, true);
    // The report may have closed the set, hence the second lookup. One message covers the tracks
    // that grew, and its argument 0 names none of them.
    if (recording && (s = findSet(setId)) != nullptr) _RVP_SEND(s, RVP_MSG_ATOMS_CHANGED, 0, 0);
}

void sampleRunningSets(void)
{
    for (RVP_TRACK_SET *s = gRVP_SETS; s;) {
        const auto *next = reinterpret_cast<const RVP_TRACK_SET *>(s->link.next);
        // sampleSet() can run hooks that close sets, so the next id is noted first; 0 can mark the
        // end because ids start at 1.
        const uint32_t nextId = next ? next->id : 0;
        sampleSet(s->id);
        s = nextId ? _RVP_SET_ANY(nextId) : nullptr;
    }
}

// The track must be out of its list, or not yet in it, and the caller's own pointer must not be
// used afterwards.
void freeTrack(RVP_TRACK *t)
{
    MEM_DISPOSE_PTR(&t->atoms);
    MEM_DISPOSE_PTR(&t);
}

}  // namespace

/* ---- inside the folder --------------------------------------------------------- */

RVP_TRACK_SET *_RVP_SET_ANY(uint32_t setId)
{
    for (RVP_TRACK_SET *s = gRVP_SETS; s; s = reinterpret_cast<RVP_TRACK_SET *>(s->link.next))
        if (s->id == setId) return s;
    return nullptr;
}

RVP_TRACK *_RVP_TRACK_FIND(const RVP_TRACK_SET *s, uint32_t trackId)
{
    for (RVP_TRACK *t = s ? s->tracks : nullptr; t; t = reinterpret_cast<RVP_TRACK *>(t->link.next))
        if (t->id == trackId) return t;
    return nullptr;
}

RVP_TRACK_SET *_RVP_SET_MAKE(uint32_t flags, RVP_OWNER_HOOK hook, uint32_t refcon)
{
    if (!startInterval()) return nullptr;
    auto *s = static_cast<RVP_TRACK_SET *>(MEM_NEW_PTR(sizeof(RVP_TRACK_SET), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!s) {
        if (!gRVP_SETS) {
            CP_ASYNC_ABORT(sInterval, 0);
            sInterval = nullptr;
        }
        return nullptr;
    }
    s->id = ++sLastSetId;
    s->flags = flags;
    s->state = RVP_STATE_STOPPED;
    s->hook = hook;
    s->refcon = refcon;
    MEM_LLD_LINK_BEFORE(s, &gRVP_SETS);
    return s;
}

// The hook runs before this returns. The sweep comes first, because an owner that reads values
// from its hook depends on rising times.
void _RVP_SEND(RVP_TRACK_SET *s, uint32_t message, uint32_t argument, float value)
{
    if (message == RVP_MSG_ATOMS_CHANGED) sweep(s);
    if (s->hook) s->hook(s->id, message, argument, value, s->refcon);
}

// Takes over the block itself, without a copy. A count of 0 leaves the track empty and disposes
// the block. Capacity equals count, with no spare slot, so the next new atom makes grow() enlarge
// the array.
void _RVP_TRACK_TAKE_ATOMS(RVP_TRACK *t, RVP_ATOM *atoms, uint32_t count)
{
    MEM_DISPOSE_PTR(&t->atoms);
    t->atoms = count ? atoms : nullptr;
    t->count = t->capacity = t->atoms ? count : 0;
    if (!t->atoms) MEM_DISPOSE_PTR(&atoms);
}

/* ---- sets ------------------------------------------------------------------ */

uint32_t RVP_NEW(uint32_t flags, RVP_OWNER_HOOK hook, uint32_t refcon)
{
    RVP_TRACK_SET *s = _RVP_SET_MAKE(flags, hook, refcon);
    if (!s) return 0;
    // Kept before the message, since the hook may close the set and free s.
    const uint32_t id = s->id;
    _RVP_SEND(s, RVP_MSG_OPENED, 0, 0);
    return id;
}

int32_t RVP_CLOSE(uint32_t setId)
{
    RVP_TRACK_SET *s = findSet(setId);
    if (!s) return 0;
    // The owner hears of each track; it may close the set meanwhile.
    while ((s = findSet(setId)) != nullptr && s->tracks) RVP_TRACK_REMOVE(setId, s->tracks->id);
    if (!s) return 1;
    _RVP_SEND(s, RVP_MSG_CLOSING, 0, 0);
    MEM_LLD_UNLINK(s, &gRVP_SETS);
    MEM_DISPOSE_PTR(&s);
    if (!gRVP_SETS && sInterval) {
        CP_ASYNC_ABORT(sInterval, 0);
        sInterval = nullptr;
    }
    return 1;
}

int32_t RVP_SET_PROPERTY(uint32_t setId, uint32_t selector, const void *data)
{
    RVP_TRACK_SET *s = findSet(setId);
    if (!s || !data || selector != RVP_SP_ARMED) return 0;
    const uint8_t armed = *static_cast<const uint8_t *>(data);
    for (RVP_TRACK *t = s->tracks; t; t = reinterpret_cast<RVP_TRACK *>(t->link.next)) t->armed = armed;
    return 1;
}

int32_t RVP_GET_PROPERTY(uint32_t setId, uint32_t selector, uint32_t *out)
{
    RVP_TRACK_SET *s = findSet(setId);
    if (!s || !out) return 0;
    switch (selector) {
    case RVP_SP_STATE:
        *out = s->state;
        return 1;
    case RVP_SP_LENGTH: {
        // The last atom is the latest, so its time stands for the track. Tracks ending at 120 and
        // 300 give 300, and a set whose tracks have just their atom at 0 gives 1.
        uint32_t length = 1;
        for (RVP_TRACK *t = s->tracks; t; t = reinterpret_cast<RVP_TRACK *>(t->link.next))
            if (t->atoms && t->count && t->atoms[t->count - 1].time > length) length = t->atoms[t->count - 1].time;
        *out = length;
        return 1;
    }
    default:
        return 0;
    }
}

/* ---- tracks ------------------------------------------------------------------ */

int32_t RVP_TRACK_ADD(uint32_t setId, uint32_t trackId, const RVP_TRACK_PROPERTIES *props, float value)
{
    RVP_TRACK_SET *s = findSet(setId);
    // Id 0 is refused because RVP_TRACK_GET_NEXT uses it for the start and the end of the walk.
    if (!s || !props || trackId == 0 || _RVP_TRACK_FIND(s, trackId)) return 0;
    auto *t = static_cast<RVP_TRACK *>(MEM_NEW_PTR(sizeof(RVP_TRACK), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!t) return 0;
    t->id = trackId;
    t->props = *props;
    if (!setValueAt(t, 0, value)) {
        freeTrack(t);
        return 0;
    }
    MEM_LLD_LINK_BEFORE(t, &s->tracks);
    _RVP_SEND(s, RVP_MSG_TRACK_ADDED, trackId, value);
    return 1;
}

int32_t RVP_TRACK_REMOVE(uint32_t setId, uint32_t trackId)
{
    RVP_TRACK_SET *s = nullptr;
    RVP_TRACK *t = findTrack(setId, trackId, &s);
    if (!t) return 0;
    // Sent before the removal, so the hook can still read the track.
    _RVP_SEND(s, RVP_MSG_TRACK_REMOVED, trackId, 0);
    if ((s = findSet(setId)) == nullptr || (t = _RVP_TRACK_FIND(s, trackId)) == nullptr) return 1;   // the hook took it
    MEM_LLD_UNLINK(t, &s->tracks);
    freeTrack(t);
    return 1;
}

uint32_t RVP_TRACK_GET_NEXT(uint32_t setId, uint32_t trackId)
{
    RVP_TRACK_SET *s = findSet(setId);
    if (!s) return 0;
    if (trackId == 0) return s->tracks ? s->tracks->id : 0;
    const RVP_TRACK *t = _RVP_TRACK_FIND(s, trackId);
    const auto *next = t ? reinterpret_cast<const RVP_TRACK *>(t->link.next) : nullptr;
    return next ? next->id : 0;
}

int32_t RVP_TRACK_SET_PROPERTY(uint32_t setId, uint32_t trackId, uint32_t selector, const void *data)
{
    RVP_TRACK *t = findTrack(setId, trackId);
    if (!t || !data) return 0;
    switch (selector) {
    case RVP_TP_ARMED:
        t->armed = *static_cast<const uint8_t *>(data);
        return 1;
    case RVP_TP_COLOUR:
        memcpy(&t->props.red, data, 3 * sizeof(uint16_t));
        return 1;
    default:
        return 0;
    }
}

// The room needed at out depends on the selector: one byte for armed, four for the last frame and
// the limits, six for the colour, and a whole RVP_TRACK_PROPERTIES for the properties.
int32_t RVP_TRACK_GET_PROPERTY(uint32_t setId, uint32_t trackId, uint32_t selector, void *out)
{
    RVP_TRACK *t = findTrack(setId, trackId);
    if (!t || !out) return 0;
    switch (selector) {
    case RVP_TP_LAST_FRAME:
        if (!t->atoms || !t->count) return 0;
        memcpy(out, &t->atoms[t->count - 1].time, sizeof(uint32_t));
        return 1;
    case RVP_TP_ARMED:
        *static_cast<uint8_t *>(out) = t->armed;
        return 1;
    case RVP_TP_MINIMUM:
        memcpy(out, &t->props.minimum, sizeof(float));
        return 1;
    case RVP_TP_MAXIMUM:
        memcpy(out, &t->props.maximum, sizeof(float));
        return 1;
    case RVP_TP_COLOUR:
        memcpy(out, &t->props.red, 3 * sizeof(uint16_t));
        return 1;
    case RVP_TP_PROPERTIES:
        memcpy(out, &t->props, sizeof t->props);
        return 1;
    default:
        return 0;
    }
}

// Returns a copy that the caller owns and must dispose, so it stays valid while the track is
// edited.
RVP_ATOM *RVP_TRACK_GET_ATOMS(uint32_t setId, uint32_t trackId, uint32_t *count)
{
    if (!count) return nullptr;
    *count = 0;
    const RVP_TRACK *t = findTrack(setId, trackId);
    if (!t || !t->atoms || !t->count) return nullptr;
    auto *copy = static_cast<RVP_ATOM *>(MEM_COPY_MEM(t->atoms, t->count * uint32_t(sizeof(RVP_ATOM)), MEM_F_ALLOC));
    if (copy) *count = t->count;
    return copy;
}

int32_t RVP_TRACK_SET_ATOMS(uint32_t setId, uint32_t trackId, const RVP_ATOM *atoms, uint32_t count)
{
    RVP_TRACK_SET *s = nullptr;
    RVP_TRACK *t = findTrack(setId, trackId, &s);
    if (!t || !atoms || !count || count > UINT32_MAX / sizeof(RVP_ATOM)) return 0;
    auto *copy = static_cast<RVP_ATOM *>(MEM_COPY_MEM(atoms, count * uint32_t(sizeof(RVP_ATOM)), MEM_F_ALLOC));
    if (!copy) return 0;
    _RVP_TRACK_TAKE_ATOMS(t, copy, count);
    // The sweep inside this message drops atoms whose time does not rise, so the input has to be
    // sorted to survive whole.
    _RVP_SEND(s, RVP_MSG_ATOMS_CHANGED, 0, 0);
    return 1;
}

int32_t RVP_TRACK_GET_VAL(uint32_t setId, uint32_t trackId, uint32_t frame, float *out)
{
    const RVP_TRACK *t = findTrack(setId, trackId);
    return t && out && valueAt(t, frame, out) ? 1 : 0;
}

int32_t RVP_TRACK_SET_VAL(uint32_t setId, uint32_t trackId, uint32_t frame, float value)
{
    RVP_TRACK_SET *s = nullptr;
    RVP_TRACK *t = findTrack(setId, trackId, &s);
    if (!t || !setValueAt(t, frame, value)) return 0;
    _RVP_SEND(s, RVP_MSG_ATOMS_CHANGED, 0, 0);
    return 1;
}

int32_t RVP_TRACK_SET_GAIN(uint32_t setId, uint32_t trackId, uint32_t start, uint32_t length, float g)
{
    RVP_TRACK_SET *s = nullptr;
    RVP_TRACK *t = findTrack(setId, trackId, &s);
    if (!t || !gain(t, start, length, g)) return 0;
    _RVP_SEND(s, RVP_MSG_ATOMS_CHANGED, 0, 0);
    return 1;
}

int32_t RVP_TRACK_SET_FADE(uint32_t setId, uint32_t trackId, uint32_t start, uint32_t length, float startLevel,
                           int32_t insert, float endLevel)
{
    RVP_TRACK_SET *s = nullptr;
    RVP_TRACK *t = findTrack(setId, trackId, &s);
    if (!t || !fade(t, start, length, startLevel, insert != 0, endLevel)) return 0;
    _RVP_SEND(s, RVP_MSG_ATOMS_CHANGED, 0, 0);
    return 1;
}

// Cut and copy hand back new data that the caller disposes; paste reads the data without taking
// it, so it can be pasted again. Shuffle moves the later atoms: cut and clear close the gap, while
// paste opens one.
int32_t RVP_TRACK_EDIT(uint32_t setId, uint32_t trackId, uint32_t mode, uint32_t start, uint32_t length, float value,
                       RVP_TRACK_EDIT_DATA **data, uint32_t flags)
{
    RVP_TRACK_SET *s = nullptr;
    RVP_TRACK *t = findTrack(setId, trackId, &s);
    if (!t || mode > RVP_EDIT_CLEAR || (mode != RVP_EDIT_CLEAR && !data)) return 0;
    if (mode == RVP_EDIT_CUT || mode == RVP_EDIT_COPY) *data = nullptr;
    if (mode != RVP_EDIT_PASTE && length == 0) return 0;
    const bool shuffle = flags & RVP_EDIT_F_SHUFFLE;
    switch (mode) {
    case RVP_EDIT_COPY:
        *data = take(s, t, false, start, length);
        return *data ? 1 : 0;
    case RVP_EDIT_CUT: {
        RVP_TRACK_EDIT_DATA *d = take(s, t, true, start, length);
        if (!d) return 0;
        // The copy is taken by now, so the range can become a flat line at value; closeUp() relies
        // on the end atoms this leaves.
        if (!fade(t, start, length, value, false, value)) {
            RVP_TRACK_EDIT_DATA_DISPOSE(&d);
            return 0;
        }
        if (shuffle) closeUp(t, start, length);
        *data = d;
        _RVP_SEND(s, RVP_MSG_ATOMS_CHANGED, 0, 0);
        return 1;
    }
    case RVP_EDIT_CLEAR:
        if (!fade(t, start, length, value, false, value)) return 0;
        if (shuffle) closeUp(t, start, length);
        _RVP_SEND(s, RVP_MSG_ATOMS_CHANGED, 0, 0);
        return 1;
    default: {   // RVP_EDIT_PASTE
        const RVP_TRACK_EDIT_DATA *d = *data;
        if (!d || !d->count || !d->atoms) return 0;
        // Track ids are unique within one set, not across sets, so set and track are checked
        // apart, each with its own flag to allow a foreign one.
        if (d->setId != s->id && !(flags & RVP_EDIT_F_OTHER_SET)) return 0;
        if (d->trackId != t->id && !(flags & RVP_EDIT_F_OTHER_TRACK)) return 0;
        if (!paste(t, start, d, shuffle)) return 0;
        _RVP_SEND(s, RVP_MSG_ATOMS_CHANGED, 0, 0);
        return 1;
    }
    }
}

void RVP_TRACK_EDIT_DATA_DISPOSE(RVP_TRACK_EDIT_DATA **data)
{
    if (!data || !*data) return;
    MEM_DISPOSE_PTR(&(*data)->atoms);
    MEM_DISPOSE_PTR(data);
}

/* ---- the transport and live recording -------------------------------------------- */

int32_t RVP_TRANSPORT(uint32_t setId, uint32_t mode, uint32_t frame)
{
    RVP_TRACK_SET *s = findSet(setId);
    if (!s || mode > RVP_TRANSPORT_LOCATE) return 0;
    // Stop works from any state and goes back to frame 0, while the other modes need a stopped
    // set. To start elsewhere, locate first and then play or record, since those two ignore frame.
    if (mode == RVP_TRANSPORT_STOP) {
        s->state = RVP_STATE_STOPPED;
        s->startFrame = 0;
        for (RVP_TRACK *t = s->tracks; t; t = reinterpret_cast<RVP_TRACK *>(t->link.next)) t->recording = 0;
        return 1;
    }
    if (s->state != RVP_STATE_STOPPED) return 0;
    if (mode == RVP_TRANSPORT_LOCATE) {
        s->startFrame = frame;
    } else {
        CPT_GET(&s->start);
        s->state = mode == RVP_TRANSPORT_PLAY ? RVP_STATE_PLAYING : RVP_STATE_RECORDING;
        if (mode == RVP_TRANSPORT_RECORD) return 1;
    }
    // With changes false, tracks report even a value equal to the last one, and lastSampled gets
    // its starting point for the passes that follow.
    reportValues(setId, s->startFrame, RVP_MSG_VALUE_PLAYED, false);
    return 1;
}

// No message is sent here; the next pass of sampleSet() tells the owner that the atoms changed.
int32_t RVP_TRACK_RECORD_VAL(uint32_t setId, uint32_t trackId, float value)
{
    RVP_TRACK_SET *s = nullptr;
    RVP_TRACK *t = findTrack(setId, trackId, &s);
    if (!t || s->state != RVP_STATE_RECORDING || !t->armed) return 0;
    const uint32_t c = currentFrame(s);
    bool ok = true;
    if (!t->recording) {
        // Punch in; the frame before keeps the value the curve had there.
        t->recording = 1;
        t->lastRecorded = value;
        t->punchFrame = c;
        float before = 0;
        // Without this atom the old curve would ramp towards the new value: a flat 10 punched in
        // at frame 100 with 50 keeps 10 at frame 99.
        if (c > 0 && valueAt(t, c - 1, &before) && before != value && !setValueAt(t, c - 1, before)) return 0;
        ok = setValueAt(t, c, value);
    } else if (value == t->lastRecorded) {
        ok = extendFlat(t, c);
    } else {
        if (c > t->punchFrame + 1) ok = extendFlat(t, c - 1);
        if (ok) ok = setValueAt(t, c, value);
        // punchFrame marks where the held value began, so it moves when the value changes and not
        // just at punch in.
        t->punchFrame = c;
    }
    t->lastRecorded = value;
    return ok ? 1 : 0;
}

// The set itself keeps recording, so an armed track punches in again with its next recorded value.
// With all set, trackId is ignored and the answer is 1 even when nothing was recording; otherwise
// it is 1 when the track exists.
int32_t RVP_TRACK_RECORD_PUNCH_OUT(uint32_t setId, uint32_t trackId, int32_t all)
{
    RVP_TRACK_SET *s = findSet(setId);
    if (!s) return 0;
    for (RVP_TRACK *t = s->tracks; t; t = reinterpret_cast<RVP_TRACK *>(t->link.next)) {
        if (!all && t->id != trackId) continue;
        t->recording = 0;
        if (!all) return 1;
    }
    return all ? 1 : 0;
}
