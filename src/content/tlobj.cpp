/*
 * tlobj.cpp -- the timeline object (tlobj.h).
 *
 * Loading runs on cursor notices:
 *   timeline cursor mounted -> queried by id -> read: event 1, then the
 *   track cursor; track cursor mounted -> queried by timeline -> each
 *   record a track; a track opens three cursors (contents, sources, the
 *   component on the resource base) and, once all three are mounted,
 *   queries the contents (sorted by start) and the component; the
 *   contents bring their sources by id; a track whose contents, sources
 *   and component are in is ready (event 4); the last ready track makes
 *   the timeline loaded (event 6) and the tracks are sorted (event 16).
 *
 * Invariants:
 *  (1) object ids and the tracks' serials are never reused; cursor hooks,
 *      the timer and the bus catcher carry ids, never pointers, and find
 *      their object again after every hook call (a hook may close it).
 *  (2) a track is in its object's list, or unlinked and waiting for the
 *      last of its cursors to mount; either way it is in sTracks until it
 *      is disposed, and disposing it leaves sTracks before its cursors go.
 *  (3) the contents cursor is sorted by 'OFFS' whenever no notice is being
 *      handled; contents of one track do not overlap (the timeline server
 *      keeps them so), so their ends ascend with their starts and the
 *      range queries bisect.
 *  (4) pending is the number of tracks still loading, KELD_COM_TL_LOADED
 *      once the timeline has loaded; it never goes back.
 */
#include "content/tlobj.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "app/acmlink.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "app/remdata.h"
#include "content/contentui.h"
#include "content/tljobs.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/compare.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"

namespace {

constexpr const char *kTag = "[TLOBJ]";

// Track state bits.
enum : uint32_t {
    // The three mounted bits are set in trackCursorOpen and stay set even after the component
    // cursor has been disposed, so they tell that a mount happened and not that a cursor still
    // exists. The three bits of kAllIn follow later, from the query notices.
    kContentsMounted = 0x01,
    kSourcesMounted = 0x02,
    kComponentMounted = 0x04,
    kContentsLoaded = 0x08,
    kSourcesLoaded = 0x10,
    kComponentRead = 0x20,
    kUnlinked = 0x40,          // out of the list, waiting for its cursors
    kReady = 0x80,             // event 4 went out
    // 0x07. Reaching it starts the queries of a linked track; an unlinked one is disposed at that
    // moment. unlinkTrack tests the same mask to decide whether it can dispose at once or has to
    // wait.
    kAllMounted = kContentsMounted | kSourcesMounted | kComponentMounted,
    // 0x38, the condition of checkReady. A track that loaded without trouble ends with 0x07, 0x38
    // and kReady together, which is 0xBF.
    kAllIn = kContentsLoaded | kSourcesLoaded | kComponentRead,
};

// Made by addTrack and deleted by disposeTrack. sTracks and the owner's trackList both hold the
// pointer, so code that has called out (a hook, a query, a sort) has to fetch it again with
// findSerial before using it.
struct TimelineTrackObject {
    uint32_t serial;            // the reference of its cursors' hooks
    uint32_t objectId;          // the owner
    uint32_t trackId;           // the 'TLTR' record
    uint32_t componentId;       // its 'COMP'
    uint32_t flags;             // 'FLAG' as last read or heard
    // Set by the mount notice or by addTrack when NTM_CURS_NEW returns, whichever comes first.
    // component goes back to null once the component has been read, so null here does not mean
    // that the track failed.
    NTM_CURS *contents, *sources, *component;
    uint32_t state;
    std::vector<uint32_t> movedOut;   // contents whose 'TLTR' changed, dropped at the list notice
    TimelineTrackInfo info;
};

struct Hook {
    TimelineHook proc;
    uintptr_t refcon;
};

struct TimelineObject {
    uint32_t id;
    uint32_t clientId;
    uint32_t timelineId;
    uint32_t owner;
    CLS_CLIENT *contentServer, *resourceServer;
    TimelineInfo info;
    NTM_CURS *timeline, *tracks;
    // While loading, the count is kept at most KELD_COM_TL_LOADED - 1, so that a very long track
    // list cannot be mistaken for the loaded mark.
    uint16_t pending;
    std::vector<TimelineTrackObject *> trackList;   // list order
    TimelineJobs jobs;
    CP_ASYNC_REC *timer;
    // closing keeps a second close, the timer and the clip events away from an object being taken
    // down. ownRvpWrite is set around the object's own write of the value points: until the
    // modified notice clears it, change notices of the record are passed over.
    uint8_t closing, ownRvpWrite;
    // Each is set at the first query-done notice that is acted on, so a later one does not start
    // the loading again. The track count in pending means something only after tracksRead.
    uint8_t infoRead, tracksRead;
    std::vector<Hook> hooks;
};

std::vector<TimelineObject *> sObjects;   // newest first
// Counted up before use: the first object gets KELD_COM_TL_FIRST_UID + 1.
uint32_t sUid = KELD_COM_TL_FIRST_UID;
std::unordered_map<uint32_t, TimelineTrackObject *> sTracks;   // by serial
uint32_t sTrackSerial;
// The bus catcher is registered by the first open and shared by the objects after it;
// _KELD_COM_TL_RESET clears the mark so that the next open registers again.
bool sCatcher;

/* ---- look-ups ------------------------------------------------------------------------ */

TimelineObject *findObject(uint32_t id)
{
    // 0 is the answer of a failed open, so it must not match an object.
    if (!id) return nullptr;
    for (TimelineObject *o : sObjects)
        if (o->id == id) return o;
    return nullptr;
}

TimelineTrackObject *findSerial(uintptr_t serial)
{
    // The reference is a 32-bit serial widened to uintptr_t, so cutting it back loses nothing. A
    // null answer means that the track was disposed, which a late cursor notice has to expect.
    const auto it = sTracks.find(uint32_t(serial));
    return it == sTracks.end() ? nullptr : it->second;
}

TimelineTrackObject *findTrack(const TimelineObject *o, uint32_t trackId)
{
    // An unlinked track that still waits for its cursors is not found here, as it has left
    // trackList; findSerial does find it.
    for (TimelineTrackObject *t : o->trackList)
        if (t->trackId == trackId) return t;
    return nullptr;
}

bool loaded(const TimelineObject *o) { return o->pending == KELD_COM_TL_LOADED; }

void report(const char *what, int32_t code, uint32_t value)
{
    char info[64];
    // The value goes behind the tag in eight hexadecimal digits: 26 gives "[TLOBJ] 0000001A".
    snprintf(info, sizeof info, "%s %08X", kTag, value);
    CP_CORE_ERRORC(what, code, info);
}

void closeObject(uint32_t objectId);

// A cursor the server refused (a user without the right to browse its
// table): reported once, and the object closes (its hooks get event 2),
// as it can never load.
void cursorRefused(uint32_t objectId, uint32_t baseId, uint32_t tableId);

/* ---- fields ---------------------------------------------------------------------------- */

// A number field (u16 or u32) of a record of list 0; 0 when absent.
uint32_t numberAt(const NTM_CURS *c, uint32_t fieldId, uint32_t row)
{
    // The record id is not looked up as a field, so f stays null and the id is read by the
    // four-byte path below.
    const NTM_FIELD *f = fieldId == KELD_COM_F_ID ? nullptr : NTM_CURS_GET_FIELD(c, fieldId);
    if (f && f->size == 2) {
        // Two bytes go into a variable of their own and are widened afterwards. Copied straight
        // into a uint32_t they would land in its high half on a big-endian machine.
        uint16_t v = 0;
        return NTM_CURS_FIELD_GET(c, 0, fieldId, row, &v, 2) ? v : 0;
    }
    uint32_t v = 0;
    return NTM_CURS_FIELD_GET(c, 0, fieldId, row, &v, 4) ? v : 0;
}

void bytesAt(const NTM_CURS *c, uint32_t fieldId, uint32_t row, void *out, uint32_t size)
{
    // Cleared first, so that a get which writes nothing leaves zeros and not what the caller had
    // there.
    memset(out, 0, size);
    NTM_CURS_FIELD_GET(c, 0, fieldId, row, out, size);
}

// A length-prefixed text into out (size bytes), never longer than fits.
void textAt(const NTM_CURS *c, uint32_t fieldId, uint32_t row, uint8_t *out, uint32_t size)
{
    uint8_t text[256] = {};
    const NTM_FIELD *f = NTM_CURS_GET_FIELD(c, fieldId);
    if (f) NTM_CURS_FIELD_GET(c, 0, fieldId, row, text, std::min<uint32_t>(f->size, sizeof text));
    // The length byte is cut to what out can hold beside its own length byte. With a stored length
    // of 40 and a size of 32, n is 31 and out[0] says 31, so a reader of out stays inside it. A
    // missing field leaves text zeroed and gives the empty text.
    const uint32_t n = std::min<uint32_t>(text[0], size - 1);
    out[0] = uint8_t(n);
    memcpy(out + 1, text + 1, n);
}

// The first query key of a field set to one 32-bit value, then the query run.
int32_t queryFor(NTM_CURS *c, uint32_t fieldId, uint32_t value)
{
    NTM_QUERY *q = NTM_CURS_GET_QUERY(c);
    // A cursor that has no query yet gets one made from its own description, then the query is
    // read back from the cursor. If there is still none, or the key is refused, nothing is run and
    // the answer is 0.
    if (!q) {
        NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
        q = NTM_CURS_GET_QUERY(c);
    }
    if (!q || !NTM_QUERY_SET_KEY_VALUE(q, fieldId, NTM_KEY_EQUAL, &value, nullptr)) return 0;
    return NTM_CURS_QUERY(c, nullptr, 0);
}

/* ---- frames ------------------------------------------------------------------------------ */

uint64_t framesOf(int64_t days, SMPTERec tc)
{
    // The day length follows the SMPTE format in force, so frame counts compare only when made
    // under the same format. With 2,160,000 frames a day (25 a second), day 2 plus 50 frames is
    // 4,320,050. The product is taken in 64 bits, as 32 would overflow from day 1989 on.
    const uint64_t perDay = uint64_t(SMPTE_GETIT()[SMPTE_GET_FORMAT()].perDay);
    return uint64_t(std::max<int64_t>(days, 0)) * perDay + SMPTE_TIME2FRAMES(&tc);
}
uint64_t framesOf(const CPD &d) { return framesOf(d.days, CPD_TC(&d)); }
uint64_t framesOf(const CPT &t) { return framesOf(t.day, CPT_TC(&t)); }

// The start and end of the contents of one track, read where they lie.
struct Span {
    // A view and not a copy: positions are read from the cursor's records at each call, so a Span
    // must not be kept across anything that can change or dispose the cursor. The fields are
    // looked up once, which spares a bisection the look-up at each probe.
    const NTM_CURS *c;
    const NTM_FIELD *offs, *dura;
    bool ok() const { return c && offs && dura; }
    uint32_t count() const { return NTM_CURS_RECORD_COUNT(c, 0); }
    CPD cpd(const NTM_FIELD *f, uint32_t i) const
    {
        CPD d{};
        // memcpy, because the field's place in the record need not suit the alignment of a CPD.
        memcpy(&d, _NTM_CURS_RECORD_AT(c, 0, i) + f->offset, sizeof d);
        return d;
    }
    uint64_t start(uint32_t i) const { return framesOf(cpd(offs, i)); }
    // The first frame after the content: a start of 100 and a duration of 50 give 150, and frame
    // 150 is no longer covered.
    uint64_t end(uint32_t i) const { return start(i) + framesOf(cpd(dura, i)); }
};

Span spanOf(const NTM_CURS *c)
{
    // A null cursor is allowed and gives a Span whose ok() is false; the getters use this for a
    // missing track.
    return Span{c, c ? NTM_CURS_GET_FIELD(c, KELD_COM_F_OFFS) : nullptr,
                c ? NTM_CURS_GET_FIELD(c, KELD_COM_F_DURA) : nullptr};
}

// First row in [0, n) for which below(row) is false (below is true, then false).
template <class F> uint32_t bisect(uint32_t n, F below)
{
    // Rows starting at 0, 100 and 200 with "start <= 150": row 1 is true, so lo is 2; row 2 is
    // false, so hi is 2, and 2 is returned. The answer is n when below holds for every row and 0
    // when n is 0. The result is meaningless if below changes back from false to true.
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (below(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

/* ---- events ------------------------------------------------------------------------------- */

// The hooks in order until one answers other than 1; that answer, 1 when
// every hook went on (or there is none). The object may be gone after.
uint32_t sendMessage(uint32_t objectId, uint32_t event, void *data, void *extra)
{
    TimelineObject *o = findObject(objectId);
    // An unknown object answers like one whose hooks all went on, so a caller that needs the
    // object afterwards has to look for it itself.
    if (!o) return KELD_COM_TL_ANSWER_GO_ON;
    const std::vector<Hook> hooks = o->hooks;   // a hook may add or remove hooks
    // The loop runs over the copy: a hook removed by an earlier one still hears this event, and a
    // hook added meanwhile hears the next one first.
    for (const Hook &h : hooks) {
        const uint32_t answer = h.proc(objectId, event, data, extra, h.refcon);
        if (answer != KELD_COM_TL_ANSWER_GO_ON) return answer;
        // The object closed in the hook just called: the remaining hooks are not called, and the
        // caller gets the ordinary go-on answer.
        if (!findObject(objectId)) return answer;
    }
    return KELD_COM_TL_ANSWER_GO_ON;
}

void sendTrackEvent(const TimelineTrackObject *t, uint32_t event)
{
    // The hooks get the address of a local copy, so the id stays readable for the rest of them
    // even if the first one makes the track go. The caller's own pointer may be dead on return.
    uint32_t trackId = t->trackId;
    sendMessage(t->objectId, event, &trackId, nullptr);
}

/* ---- the deferred timer -------------------------------------------------------------------- */

int32_t timerFired(int32_t result, uintptr_t refcon)
{
    TimelineObject *o = findObject(uint32_t(refcon));
    if (!o) return 0;
    // Emptied before the event goes out, as this timer is finished: a hook that makes a change can
    // launch a new one, and abortTimer does not touch the old record.
    o->timer = nullptr;
    if (result != CP_ASYNC_ABORTED && loaded(o) && !o->closing)
        sendMessage(o->id, KELD_COM_TL_EV_CHANGED, &o->info, nullptr);
    return 0;
}

void abortTimer(TimelineObject *o)
{
    if (CP_ASYNC_REC *t = o->timer) {
        // The field is emptied before the abort, so that should the abort call timerFired straight
        // away, no pointer to a dying record is left in the object.
        o->timer = nullptr;
        CP_ASYNC_ABORT(t, 0);
    }
}

// Starts the wait for the changed event afresh. Since a running timer is aborted first, a burst of
// changes ends in one event, KELD_COM_TL_TIMER_FRAMES after the last of them. Null is accepted, so
// callers can pass the result of findObject as it is.
void launchTimer(TimelineObject *o)
{
    if (!o || o->closing) return;
    abortTimer(o);
    CPT due{};
    CP_ASYNC_CLOCK_TIME(&due);
    CPT_ADD_FRAMES(&due, KELD_COM_TL_TIMER_FRAMES);
    // Without a timer the change still stands in the object; what is lost is the deferred event
    // for it.
    if (!CP_ASYNC_NEW_TIMER(&o->timer, 0, &due, timerFired, o->id)) o->timer = nullptr;
}

/* ---- tracks --------------------------------------------------------------------------------- */

int32_t contentsHook(NTM_CURS *c, int32_t code, void *param, uintptr_t serial);
int32_t sourcesHook(NTM_CURS *c, int32_t code, void *param, uintptr_t serial);
int32_t componentHook(NTM_CURS *c, int32_t code, void *param, uintptr_t serial);

// Frees the track and its cursors but leaves trackList alone. A track that is still listed has to
// be taken out by the caller first, or the list keeps a dead pointer.
void disposeTrack(TimelineTrackObject *t)
{
    sTracks.erase(t->serial);   // first: the cursors' last notices find nothing
    for (NTM_CURS **c : {&t->contents, &t->sources, &t->component}) {
        if (!*c) continue;
        // A query still running is stopped before its cursor goes. The cursor fields can be null:
        // the component's after its read, or those that addTrack could not open.
        NTM_CURS_QUERY_ABORT(*c, 0);
        NTM_CURS_DISPOSE(c);
    }
    delete t;
}

// Track order: each track, in list order, goes before the first one of the
// new list whose number is at least its own; then event 16.
void sortTracks(TimelineObject *o)
{
    std::vector<TimelineTrackObject *> sorted;
    for (TimelineTrackObject *t : o->trackList) {
        // Tracks A, B and C with the numbers 3, 1 and 3: A goes in first, B before A, and C before
        // A as well, since A's number is at least its own. The result is B, C, A, so of two equal
        // numbers the later one comes first.
        auto at = std::find_if(sorted.begin(), sorted.end(),
                               [&](const TimelineTrackObject *s) { return s->info.number >= t->info.number; });
        sorted.insert(at, t);
    }
    o->trackList = sorted;
    if (sorted.empty()) return;
    std::vector<uint32_t> ids;
    // The hooks get ids and not the track objects, and the array lives just until sendMessage
    // returns; a hook that needs the order later has to copy it. For an empty list no event is
    // sent.
    for (const TimelineTrackObject *t : sorted) ids.push_back(t->trackId);
    uint16_t count = uint16_t(std::min<size_t>(ids.size(), UINT16_MAX));
    sendMessage(o->id, KELD_COM_TL_EV_TRACK_ORDER, ids.data(), &count);
}

void timelineLoaded(uint32_t objectId)
{
    TimelineObject *o = findObject(objectId);
    if (!o) return;
    // Set before the event, so that hooks which ask at once, for instance through
    // KELD_COM_TL_HAS_DATA, already find the timeline loaded.
    o->pending = KELD_COM_TL_LOADED;
    sendMessage(objectId, KELD_COM_TL_EV_LOADED, nullptr, nullptr);
    // A hook may have closed the object in answer to the event, so o is fetched again before the
    // timer and the sort use it.
    if ((o = findObject(objectId)) == nullptr) return;
    launchTimer(o);
    sortTracks(o);
}

// One track less to wait for while loading.
void trackSettled(uint32_t objectId)
{
    TimelineObject *o = findObject(objectId);
    // Once loaded, pending is a mark and no longer a count, so it must not be taken down. Before
    // the track list has been read there is no count either.
    if (!o || o->closing || loaded(o) || !o->tracksRead) return;
    // With three tracks it goes 3, 2, 1, 0, and the step to 0 loads the timeline. The test keeps
    // the unsigned count from wrapping below 0.
    if (o->pending) o->pending--;
    if (!o->pending) timelineLoaded(objectId);
}

// After contents, sources or component came in: event 4 once all three are.
void checkReady(TimelineTrackObject *t)
{
    // Called after each part that comes in, in whatever order they arrive; the call that finds the
    // last bit goes through. kReady stops a second event for the same track, and kUnlinked stops
    // an event for a track whose removal was already announced.
    if ((t->state & kAllIn) != kAllIn || (t->state & (kReady | kUnlinked))) return;
    t->state |= kReady;
    const uint32_t objectId = t->objectId;
    // A copy, as the track can be disposed while the hooks still read the information.
    TimelineTrackInfo info = t->info;
    sendMessage(objectId, KELD_COM_TL_EV_TRACK_LOADED, &info, nullptr);
    TimelineObject *o = findObject(objectId);
    if (!o) return;
    // A track added after loading is not part of the pending count. It gets its place by a new
    // sort, and the timer tells of the change.
    if (loaded(o)) {
        launchTimer(o);
        sortTracks(o);
    } else {
        trackSettled(objectId);
    }
}

// Takes a track out of the object. The pointers passed in may both be dead on return, and if this
// was the last track being waited for, the timeline becomes loaded in here.
void unlinkTrack(TimelineObject *o, TimelineTrackObject *t)
{
    const uint32_t objectId = o->id, serial = t->serial;
    // Sent while the track is still in the list, so a hook can still read its contents. Afterwards
    // both object and track are looked up again, and a track that a hook has already unlinked is
    // not in the list any more and is left alone.
    sendTrackEvent(t, KELD_COM_TL_EV_TRACK_REMOVED);
    if ((o = findObject(objectId)) == nullptr || (t = findSerial(serial)) == nullptr) return;
    launchTimer(o);
    auto it = std::find(o->trackList.begin(), o->trackList.end(), t);
    if (it == o->trackList.end()) return;
    o->trackList.erase(it);
    // Taken before the track may be disposed. A ready track was already counted off by checkReady;
    // one that is not ready still counts as loading and has to be settled below, or the timeline
    // would wait for it for good.
    const bool wasLoading = !(t->state & kReady);
    if ((t->state & kAllMounted) == kAllMounted) {
        disposeTrack(t);
    } else {
        // Cursors that are still mounting keep the track's serial as their reference. The track
        // stays in sTracks until trackCursorOpen sees the last mount and disposes it there.
        t->state |= kUnlinked;
    }
    if (wasLoading) trackSettled(objectId);
}

void addTrack(TimelineObject *o, uint32_t trackId, uint32_t flags, uint32_t componentId)
{
    auto *t = new TimelineTrackObject{};
    t->serial = ++sTrackSerial;
    t->objectId = o->id;
    t->trackId = trackId;
    t->componentId = componentId;
    t->flags = flags;
    t->info.trackId = trackId;
    t->info.flags = flags;
    t->info.number = KELD_COM_TL_NO_NUMBER;
    // New tracks go in front, so until the next sort the list runs opposite to the order in which
    // they were added.
    o->trackList.insert(o->trackList.begin(), t);
    // Entered before the cursors are made: a cursor that mounts inside NTM_CURS_NEW calls its hook
    // at once, and the hook finds the track by this entry.
    sTracks[t->serial] = t;
    const uint32_t objectId = o->id, serial = t->serial;
    // A local cursor mounts inside NTM_CURS_NEW: its hook keeps it (code 14).
    NTM_CURS *made[3] = {};
    made[0] = NTM_CURS_NEW(KELD_COM_BASE_ID, KELD_COM_T_CONTENT, KELD_COM_TL_CURSOR_FLAGS, o->contentServer,
                           contentsHook, serial);
    // The next cursor is made only if the last one was and the track still lives. Closing an
    // object disposes its tracks, so a serial that is still found also means that o is valid here.
    if (made[0] && findSerial(serial))
        made[1] = NTM_CURS_NEW(KELD_COM_BASE_ID, KELD_COM_T_SOURCE, KELD_COM_TL_SOURCE_FLAGS, o->contentServer,
                               sourcesHook, serial);
    if (made[1] && findSerial(serial))
        made[2] = NTM_CURS_NEW(KELDREM_BASE_ID, KELD_COM_T_COMPONENT, KELD_COM_TL_CURSOR_FLAGS, o->resourceServer,
                               componentHook, serial);
    if ((t = findSerial(serial)) == nullptr) return;   // disposed while its cursors mounted
    if (made[0]) t->contents = made[0];
    if (made[1]) t->sources = made[1];
    if (made[2]) t->component = made[2];
    if (made[0] && made[1] && made[2]) return;
    // At least one cursor is missing, so the track can never become ready. It leaves the list,
    // goes with the cursors it has, and is settled, so that the other tracks can still bring the
    // timeline to loaded.
    report("Cannot open the cursors of a timeline track", -1, trackId);
    if ((o = findObject(objectId)) != nullptr) {
        auto it = std::find(o->trackList.begin(), o->trackList.end(), t);
        if (it != o->trackList.end()) o->trackList.erase(it);
    }
    disposeTrack(t);
    trackSettled(objectId);
}

// One of the three cursors mounted: once all three are, the queries.
void trackCursorOpen(TimelineTrackObject *t, NTM_CURS *c, uint32_t bit)
{
    // Stored from the notice, because for a cursor that mounts inside NTM_CURS_NEW addTrack has
    // not yet received the pointer.
    if (bit == kContentsMounted) t->contents = c;
    if (bit == kSourcesMounted) t->sources = c;
    if (bit == kComponentMounted) t->component = c;
    if (t->state & bit) return;   // mounted again
    t->state |= bit;
    if ((t->state & kAllMounted) != kAllMounted) return;
    // This was the mount that unlinkTrack left the track waiting for. Its removal has already been
    // announced and settled, so it is just disposed.
    if (t->state & kUnlinked) {
        disposeTrack(t);
        return;
    }
    const uint32_t serial = t->serial;
    if (!t->contents || !t->component) {
        const uint32_t objectId = t->objectId;
        if (TimelineObject *o = findObject(objectId)) {
            auto it = std::find(o->trackList.begin(), o->trackList.end(), t);
            if (it != o->trackList.end()) o->trackList.erase(it);
        }
        disposeTrack(t);
        trackSettled(objectId);
        return;
    }
    // The sort by start is given to the cursor before the first query; resort() later just asks
    // for it to be carried out.
    NTM_CURS_SORT(t->contents, 0, KELD_COM_F_OFFS, 0, NTM_CURS_SORT_ADD);
    queryFor(t->contents, KELD_COM_F_TLTR, t->trackId);
    // The first query may run hooks that dispose the track, so it is found again before the
    // component is asked for.
    if ((t = findSerial(serial)) != nullptr && t->component) queryFor(t->component, KELD_COM_F_ID, t->componentId);
}

void fetchSource(TimelineTrackObject *t, uint32_t row)
{
    // An index past the end or a missing sources cursor asks for nothing. When the source arrives,
    // sourcesHook hears its query-done notice and starts the timer.
    if (!t->sources || row >= NTM_CURS_RECORD_COUNT(t->contents, 0)) return;
    const uint32_t sourceId = numberAt(t->contents, KELD_COM_F_TLTM, row);
    NTM_CURS_FETCH_BY_ID(t->sources, &sourceId, 1, 0, 0);
}

// Restores the order that the bisecting getters need, so it has to follow each step that adds or
// changes rows. The sort may call out: the hooks look their track up again afterwards.
void resort(NTM_CURS *c) { NTM_CURS_SORT(c, 0, 0, 0, NTM_CURS_SORT_NOW); }

// Contents that moved to another track of the object: that track fetches
// them, this one drops them and their sources.
void dropMovedOut(uint32_t serial)
{
    TimelineTrackObject *t = findSerial(serial);
    while (t && !t->movedOut.empty()) {
        const uint32_t contentId = t->movedOut.back();
        // Taken off the list before any work, so the loop also ends when the content is no longer
        // in the cursor.
        t->movedOut.pop_back();
        const int32_t row = NTM_CURS_RECORD_FIND_BY_ID(t->contents, 0, contentId);
        if (row < 0) continue;
        // Both ids are read while the row is still there; after the removal below it names another
        // content or none.
        const uint32_t to = numberAt(t->contents, KELD_COM_F_TLTR, uint32_t(row));
        const uint32_t sourceId = numberAt(t->contents, KELD_COM_F_TLTM, uint32_t(row));
        TimelineObject *o = findObject(t->objectId);
        // The new track fetches the content before this one drops it. If the new track is not in
        // this object, nothing is fetched and the content just leaves here.
        if (TimelineTrackObject *other = o ? findTrack(o, to) : nullptr; other && other->contents)
            NTM_CURS_FETCH_BY_ID(other->contents, &contentId, 1, 0, 0);
        if ((t = findSerial(serial)) == nullptr) return;
        NTM_CURS_DATA_REMOVE_ONE(t->contents, 0, uint32_t(row));
        if ((t = findSerial(serial)) == nullptr) return;
        // The source's row is looked up now and not earlier, as the calls before may have changed
        // the sources cursor. A source that is already gone is passed over.
        const int32_t src = NTM_CURS_RECORD_FIND_BY_ID(t->sources, 0, sourceId);
        if (src >= 0) NTM_CURS_DATA_REMOVE_ONE(t->sources, 0, uint32_t(src));
        if ((t = findSerial(serial)) == nullptr) return;
        sendTrackEvent(t, KELD_COM_TL_EV_CONTENT_LEFT);
        if ((t = findSerial(serial)) == nullptr) return;
        launchTimer(findObject(t->objectId));
    }
}

int32_t contentsHook(NTM_CURS *c, int32_t code, void *param, uintptr_t serial)
{
    TimelineTrackObject *t = findSerial(serial);
    if (!t) return 0;
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    switch (code) {
    case NTM_CURS_MSG_MOUNTED: trackCursorOpen(t, c, kContentsMounted); break;
    case NTM_CURS_MSG_MOUNT_REFUSED: cursorRefused(t->objectId, KELD_COM_BASE_ID, KELD_COM_T_CONTENT); break;
    case NTM_CURS_MSG_QUERY_DONE:
        if (!(t->state & kContentsLoaded)) {
            resort(c);
            if ((t = findSerial(serial)) == nullptr) break;
            // Set before the sources are asked for: sourcesHook takes a query-done notice as the
            // end of loading only when this bit is there.
            t->state |= kContentsLoaded;
            const uint32_t n = NTM_CURS_RECORD_COUNT(c, 0);
            // The source ids of the whole track go in one request. A null block with n above 0
            // means that memory ran out; with n at 0 null is right, and the request is made with a
            // count of 0.
            auto *ids = n ? static_cast<uint32_t *>(MEM_NEW_PTR(n * 4, MEM_F_ALLOC)) : nullptr;
            for (uint32_t i = 0; ids && i < n; i++) ids[i] = numberAt(c, KELD_COM_F_TLTM, i);
            // No room for the ids, or no fetch: the track goes on without its sources.
            const int32_t asked = (ids || !n) && NTM_CURS_FETCH_BY_ID(t->sources, ids, ids ? n : 0, 0, 0);
            MEM_DISPOSE_PTR(&ids);
            // No request went out, so no notice will come to set kSourcesLoaded; it is set here,
            // as the track would otherwise never be ready. The bit is tested first, since the
            // notice may already have arrived during the call.
            if (!asked && (t = findSerial(serial)) != nullptr && !(t->state & kSourcesLoaded)) {
                t->state |= kSourcesLoaded;
                checkReady(t);
            }
        } else {
            // Records fetched in by id were appended: the last one is new.
            if (const uint32_t n = NTM_CURS_RECORD_COUNT(c, 0)) fetchSource(t, n - 1);
            if (findSerial(serial)) resort(c);
        }
        break;
    case NTM_CURS_MSG_CHANGED:
        // A content now on another track: handled at the list notice that follows.
        if (numberAt(c, KELD_COM_F_TLTR, p->index) != t->trackId)
            t->movedOut.push_back(NTM_CURS_RECORD_GET_ID(c, 0, p->index));
        break;
    case NTM_CURS_MSG_ECHO_ADDED:
        fetchSource(t, p->index);
        if (findSerial(serial)) resort(c);
        break;
    case NTM_CURS_MSG_RECEIVED:
        // While loading, records are put in order as they arrive. Once loaded, the query-done
        // branch fetches the source of the last row as the new record, so sorting here would move
        // that record away from the end.
        if (!(t->state & kContentsLoaded)) resort(c);
        if ((t = findSerial(serial)) != nullptr) sendTrackEvent(t, KELD_COM_TL_EV_CONTENTS);
        break;
    case NTM_CURS_MSG_ECHO_LIST_MODIFIED:
        // Moved contents leave first, so that the sort and the changed event deal with the ones
        // that stay.
        dropMovedOut(uint32_t(serial));
        if ((t = findSerial(serial)) == nullptr) break;
        resort(c);
        if ((t = findSerial(serial)) == nullptr) break;
        sendTrackEvent(t, KELD_COM_TL_EV_CONTENT_CHANGED);
        if ((t = findSerial(serial)) != nullptr) launchTimer(findObject(t->objectId));
        break;
    case NTM_CURS_MSG_ECHO_LIST_DELETED:
        resort(c);
        if ((t = findSerial(serial)) == nullptr) break;
        sendTrackEvent(t, KELD_COM_TL_EV_CONTENT_LEFT);
        if ((t = findSerial(serial)) != nullptr) launchTimer(findObject(t->objectId));
        break;
    default: break;
    }
    return 0;
}

int32_t sourcesHook(NTM_CURS *c, int32_t code, void *, uintptr_t serial)
{
    TimelineTrackObject *t = findSerial(serial);
    if (!t) return 0;
    switch (code) {
    case NTM_CURS_MSG_MOUNTED: trackCursorOpen(t, c, kSourcesMounted); break;
    case NTM_CURS_MSG_MOUNT_REFUSED: cursorRefused(t->objectId, KELD_COM_BASE_ID, KELD_COM_T_SOURCE); break;
    case NTM_CURS_MSG_QUERY_DONE:
        // The first notice after the contents completes the load. Later ones bring sources of
        // contents that were added or moved here, and these lead to the deferred changed event.
        if ((t->state & kContentsLoaded) && !(t->state & kSourcesLoaded)) {
            t->state |= kSourcesLoaded;
            checkReady(t);
        } else {
            launchTimer(findObject(t->objectId));
        }
        break;
    case NTM_CURS_MSG_ECHO_LIST_MODIFIED:
        sendTrackEvent(t, KELD_COM_TL_EV_CONTENT_CHANGED);
        if ((t = findSerial(serial)) != nullptr) launchTimer(findObject(t->objectId));
        break;
    default: break;
    }
    return 0;
}

// The component's fields, or the missing component's.
void readComponent(TimelineTrackObject *t, const NTM_CURS *c)
{
    TimelineTrackInfo &i = t->info;
    i.trackId = t->trackId;
    i.flags = t->flags;
    if (NTM_CURS_RECORD_COUNT(c, 0)) {
        textAt(c, KELD_COM_F_NAME, 0, i.name, sizeof i.name);
        i.componentId = NTM_CURS_RECORD_GET_ID(c, 0, 0);
        i.flavour = numberAt(c, KELD_COM_F_BFLV, 0);
        i.number = uint16_t(numberAt(c, KELD_COM_F_NUMB, 0));
        bytesAt(c, KELD_COM_F_COLO, 0, i.colour, sizeof i.colour);
        i.channels = numberAt(c, KELD_COM_F_CUNT, 0);
        return;
    }
    uint8_t missing[256] = {};
    GET_IND_STRING(missing, KELD_COM_TL_STRINGS, KELD_COM_TL_STR_MISSING);
    const uint32_t n = std::min<uint32_t>(missing[0], sizeof i.name - 1);
    i.name[0] = uint8_t(n);
    memcpy(i.name + 1, missing + 1, n);
    i.componentId = KELD_COM_TL_MISSING_ID;
    i.flavour = KELD_COM_TL_MISSING_FLAVOUR;
    i.number = KELD_COM_TL_NO_NUMBER;
    memset(i.colour, 0, sizeof i.colour);
    i.channels = 0;
}

int32_t componentHook(NTM_CURS *c, int32_t code, void *, uintptr_t serial)
{
    TimelineTrackObject *t = findSerial(serial);
    if (!t) return 0;
    switch (code) {
    case NTM_CURS_MSG_MOUNTED: trackCursorOpen(t, c, kComponentMounted); break;
    case NTM_CURS_MSG_MOUNT_REFUSED: cursorRefused(t->objectId, KELDREM_BASE_ID, KELD_COM_T_COMPONENT); break;
    case NTM_CURS_MSG_QUERY_DONE: {
        if (t->state & kComponentRead) break;
        readComponent(t, c);
        // Set before the event, so that another query-done notice arriving during the hooks does
        // not read the component twice.
        t->state |= kComponentRead;
        TimelineTrackInfo info = t->info;
        sendMessage(t->objectId, KELD_COM_TL_EV_TRACK_COMPONENT, &info, nullptr);
        if ((t = findSerial(serial)) == nullptr) break;
        // The field is emptied before the cursor is disposed, so the track never points to a dead
        // cursor. The mounted bit stays set, so a later unlinkTrack still sees three mounts and
        // disposes the track at once.
        NTM_CURS *gone = t->component;   // read once
        t->component = nullptr;
        NTM_CURS_DISPOSE(&gone);
        if ((t = findSerial(serial)) != nullptr) checkReady(t);
        break;
    }
    default: break;
    }
    return 0;
}

/* ---- the timeline record and the track list --------------------------------------------------- */

void readInfo(TimelineObject *o, const NTM_CURS *c, uint32_t row)
{
    TimelineInfo &i = o->info;
    i.recordId = NTM_CURS_RECORD_GET_ID(c, 0, row);
    textAt(c, KELD_COM_F_NAME, row, i.name, sizeof i.name);
    textAt(c, KELD_COM_F_DESC, row, i.description, sizeof i.description);
    bytesAt(c, KELD_COM_F_DURA, row, &i.duration, sizeof i.duration);
    i.flags = numberAt(c, KELD_COM_F_FLAG, row);
    // An unfilled clip field leaves clipId as it was, unlike the number fields read above it,
    // which become 0 when absent.
    if (NTM_CURS_FIELD_IS_FILLED(c, 0, KELD_COM_F_CLIP, row)) i.clipId = numberAt(c, KELD_COM_F_CLIP, row);
}

// One field for writeTimeline. data has to stay valid until that call returns; the length-prefixed
// texts are passed with a size of 0.
struct FieldWrite {
    uint32_t fieldId;
    const void *data;
    uint32_t size;
};

// Writes fields of the timeline record (the others left as stored); the
// modify's result.
int32_t writeTimeline(TimelineObject *o, std::initializer_list<FieldWrite> fields)
{
    NTM_CURS *c = o->timeline;
    // A record that was never read cannot be written, since the change is made from the row in the
    // cursor.
    const int32_t row = c && o->infoRead ? NTM_CURS_RECORD_FIND_BY_ID(c, 0, o->info.recordId) : -1;
    if (row < 0) {
        report("The timeline record is not read", -1, o->timelineId);
        return 0;
    }
    // List 1 is the selection that the modify sends. It is emptied first, so that a row left by an
    // earlier, failed write does not go along with this one.
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (!NTM_CURS_RECORD_TO_SELECTION(c, nullptr, uint32_t(row), 0) ||
        !NTM_CURS_FIELD_SET_FLAGS(c, 1, 0, 0, NTM_FILL_TOUCHED, NTM_FILL_TOUCHED)) {
        report("Cannot change the timeline record", -108, o->timelineId);
        return 0;
    }
    for (const FieldWrite &f : fields) {
        // The first field that fails ends the write. Nothing has been sent at this point, so the
        // stored record keeps its old values in the fields already set in the selection.
        if (!NTM_CURS_FIELD_SET_EXTENDED(c, 1, f.fieldId, 0, f.data, f.size, NTM_CURS_SET_QUIET)) {
            report("Cannot change a field of the timeline record", -1, f.fieldId);
            return 0;
        }
    }
    if (!NTM_CURS_SELECTION_MODIFY(c, 1)) {
        report("The timeline record was not changed", -1, o->timelineId);
        return 0;
    }
    return 1;
}

void openTrackCursor(uint32_t objectId);

int32_t timelineHook(NTM_CURS *c, int32_t code, void *param, uintptr_t objectId)
{
    TimelineObject *o = findObject(uint32_t(objectId));
    if (!o) return 0;
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        if (p->flag) break;   // mounted again: nothing to do
        // Needed already here: when the cursor mounts inside NTM_CURS_NEW, the query and event 1
        // can run before KELD_COM_TL_OPEN gets its pointer back.
        o->timeline = c;
        queryFor(c, KELD_COM_F_ID, o->timelineId);
        break;
    case NTM_CURS_MSG_MOUNT_REFUSED: cursorRefused(o->id, KELD_COM_BASE_ID, KELD_COM_T_TIMELINE); break;
    case NTM_CURS_MSG_QUERY_DONE: {
        if (o->infoRead || !NTM_CURS_RECORD_COUNT(c, 0)) break;   // none: never loaded
        o->infoRead = 1;
        readInfo(o, c, 0);
        const uint32_t clip = o->info.clipId;
        // The hooks get the object's own information and not a copy, so they can change it. A new
        // clip id is noticed below: read as 5 and set to 9 by a hook, it is written back to the
        // record as 9.
        const uint32_t answer = sendMessage(o->id, KELD_COM_TL_EV_READ, &o->info, nullptr);
        if ((o = findObject(uint32_t(objectId))) == nullptr) break;
        // The object stays open with its record id at 0, but no track cursor is opened, so it does
        // not become loaded.
        if (answer == KELD_COM_TL_ANSWER_GIVE_UP) {
            o->info.recordId = 0;
            break;
        }
        if (o->info.clipId != clip) {
            const uint32_t newClip = o->info.clipId;
            writeTimeline(o, {{KELD_COM_F_CLIP, &newClip, 4}});
            if ((o = findObject(uint32_t(objectId))) == nullptr) break;
        }
        openTrackCursor(o->id);
        break;
    }
    case NTM_CURS_MSG_CHANGED: {
        if (!o->infoRead || NTM_CURS_RECORD_GET_ID(c, 0, p->index) != o->info.recordId) break;
        // The object's own write of the value points; its hooks hear of it by the stored event at
        // the modified notice instead.
        if (o->ownRvpWrite) break;
        const uint32_t recordId = o->info.recordId;
        readInfo(o, c, p->index);
        o->info.recordId = recordId;
        sendMessage(o->id, KELD_COM_TL_EV_RECORD_CHANGED, nullptr, o->info.name);
        break;
    }
    case NTM_CURS_MSG_MODIFIED:
        // Other writes of the record also end in this notice. The flag picks out the one made by
        // KELD_COM_TL_RVP_DATA_SET and is cleared before the event, so a hook may start the next
        // write at once.
        if (!o->ownRvpWrite) break;
        o->ownRvpWrite = 0;
        sendMessage(o->id, KELD_COM_TL_EV_RVP_STORED, nullptr, nullptr);
        break;
    default: break;
    }
    return 0;
}

int32_t tracksHook(NTM_CURS *c, int32_t code, void *param, uintptr_t objectId)
{
    TimelineObject *o = findObject(uint32_t(objectId));
    if (!o) return 0;
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        if (p->flag) break;
        o->tracks = c;
        queryFor(c, KELD_COM_F_TLIN, o->info.recordId);
        break;
    case NTM_CURS_MSG_MOUNT_REFUSED: cursorRefused(o->id, KELD_COM_BASE_ID, KELD_COM_T_TRACK); break;
    case NTM_CURS_MSG_QUERY_DONE: {
        if (o->tracksRead) break;
        o->tracksRead = 1;
        const uint32_t n = NTM_CURS_RECORD_COUNT(c, 0);
        // A timeline without tracks has nothing to wait for and is loaded straight away.
        if (!n) {
            timelineLoaded(o->id);
            break;
        }
        // Set before the first track is added, because a track can settle inside addTrack, when
        // its cursors fail or mount at once.
        o->pending = uint16_t(std::min<uint32_t>(n, KELD_COM_TL_LOADED - 1));
        struct Row {
            uint32_t id, flags, component;
        };
        // The rows are copied out before any track is made: addTrack can run hooks that change
        // this cursor or close the object, and the loop below must not depend on either.
        std::vector<Row> rows;
        for (uint32_t i = 0; i < n; i++)
            rows.push_back({NTM_CURS_RECORD_GET_ID(c, 0, i), numberAt(c, KELD_COM_F_FLAG, i),
                            numberAt(c, KELD_COM_F_COMP, i)});
        for (const Row &r : rows) {
            if ((o = findObject(uint32_t(objectId))) == nullptr || o->closing) break;
            addTrack(o, r.id, r.flags, r.component);
        }
        break;
    }
    case NTM_CURS_MSG_CHANGED: {
        TimelineTrackObject *t = findTrack(o, NTM_CURS_RECORD_GET_ID(c, 0, p->index));
        if (!t) break;
        // Both copies: the component's read, still to come while the track
        // loads, fills the information from the track's own.
        t->flags = t->info.flags = numberAt(c, KELD_COM_F_FLAG, p->index);
        TimelineTrackInfo info = t->info;
        sendMessage(o->id, KELD_COM_TL_EV_TRACK_FLAGS, &info, nullptr);
        launchTimer(findObject(uint32_t(objectId)));
        break;
    }
    case NTM_CURS_MSG_ECHO_REMOVED:
        // Found by the record id in the notice, as the record itself is no longer in the cursor.
        if (TimelineTrackObject *t = findTrack(o, p->recordId)) unlinkTrack(o, t);
        break;
    case NTM_CURS_MSG_ECHO_ADDED:
        // Before the list has been read the record will come with the query, and a track that is
        // already known must not be added twice.
        if (!o->tracksRead || findTrack(o, NTM_CURS_RECORD_GET_ID(c, 0, p->index))) break;
        // Counted before addTrack, which may already settle the track. After loading nothing is
        // counted; checkReady then sorts the new track in.
        if (!loaded(o) && o->pending < KELD_COM_TL_LOADED - 1) o->pending++;
        addTrack(o, NTM_CURS_RECORD_GET_ID(c, 0, p->index), numberAt(c, KELD_COM_F_FLAG, p->index),
                 numberAt(c, KELD_COM_F_COMP, p->index));
        break;
    default: break;
    }
    return 0;
}

void openTrackCursor(uint32_t objectId)
{
    TimelineObject *o = findObject(objectId);
    if (!o) return;
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, KELD_COM_T_TRACK, KELD_COM_TL_CURSOR_FLAGS, o->contentServer,
                               tracksHook, objectId);
    // The cursor may have mounted, been queried and led to a close inside NTM_CURS_NEW.
    if ((o = findObject(objectId)) == nullptr) return;
    if (c) {
        o->tracks = c;
        return;
    }
    report("Cannot open the track cursor of a timeline", -1, o->timelineId);
    o->info.recordId = 0;
    // Without its track list the object could never load, so it closes, and its hooks hear of that
    // by the closing event.
    closeObject(objectId);
}

/* ---- the clip events ------------------------------------------------------------------------- */

bool usesClip(const TimelineObject *o, uint32_t clipId)
{
    for (const TimelineTrackObject *t : o->trackList) {
        if (!(t->state & kSourcesMounted) || !t->sources) continue;
        const NTM_FIELD *f = NTM_CURS_GET_FIELD(t->sources, KELD_COM_F_CLIP);
        if (!f) continue;
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(t->sources, 0); i++) {
            const uint8_t *r = _NTM_CURS_RECORD_AT(t->sources, 0, i);
            // A source without a clip leaves the field unfilled, and the bytes in its place are
            // then not compared. The first match is enough.
            if (NTM_FIELD_FILLED(r, f) && NTM_GET<uint32_t>(r + f->offset) == clipId) return true;
        }
    }
    return false;
}

int32_t clipEventCatcher(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_EVENT) return 0;
    if (code != KELDACM_EVENT_PROXY_DONE && code != KELDACM_EVENT_NEXT_PROXY) return 0;
    if (!data || size < 4) return 0;   // no clip id in it
    const uint32_t clipId = CORE_GET_BE32(static_cast<const uint8_t *>(data));   // big-endian, as every payload
    // The ids are collected first, as a hook may open or close objects and so change sObjects
    // during the loop. Each object is looked up again before its turn.
    std::vector<uint32_t> ids;
    for (const TimelineObject *o : sObjects) ids.push_back(o->id);
    for (uint32_t id : ids) {
        const TimelineObject *o = findObject(id);
        // The hooks get the payload as it came, so the clip id in it is still big-endian.
        if (o && !o->closing && usesClip(o, clipId)) sendMessage(id, KELD_COM_TL_EV_CLIP_CHANGED, data, nullptr);
    }
    return 0;   // the others hear it too
}

/* ---- closing ------------------------------------------------------------------------------------ */

void removeObject(TimelineObject *o)
{
    // o has to be in sObjects, as erasing end() is undefined. Nothing else is released here: the
    // callers have dealt with cursors, tracks and jobs, or there were none yet.
    sObjects.erase(std::find(sObjects.begin(), sObjects.end(), o));
    delete o;
}

void closeObject(uint32_t objectId)
{
    TimelineObject *o = findObject(objectId);
    if (!o || o->closing) return;
    // Sent before anything is taken down, so the hooks can still read the tracks and contents. One
    // of them may close the object itself, hence the second look-up.
    sendMessage(objectId, KELD_COM_TL_EV_CLOSING, nullptr, nullptr);
    if ((o = findObject(objectId)) == nullptr || o->closing) return;
    // From here on launchTimer starts nothing and trackSettled does nothing, so unlinking the
    // tracks below can neither load the timeline nor send a changed event.
    o->closing = 1;
    abortTimer(o);
    for (NTM_CURS **c : {&o->timeline, &o->tracks}) {
        NTM_CURS *gone = *c;
        *c = nullptr;
        if (!gone) continue;
        NTM_CURS_QUERY_ABORT(gone, 0);
        NTM_CURS_DISPOSE(&gone);
    }
    while ((o = findObject(objectId)) != nullptr && !o->trackList.empty()) unlinkTrack(o, o->trackList.front());
    // Tracks still waiting for their cursors go with the object.
    std::vector<TimelineTrackObject *> waiting;
    // Collected first, because disposeTrack erases from sTracks and would invalidate the iterator
    // of this loop.
    for (const auto &[serial, t] : sTracks)
        if (t->objectId == objectId) waiting.push_back(t);
    for (TimelineTrackObject *t : waiting) disposeTrack(t);
    // Done while the object is still in sObjects: the job list and the hooks are reached through
    // its id, and the jobs' owners still have to get their data back.
    _KELD_COM_TL_JOBS_RELEASE_ALL(objectId);
    if ((o = findObject(objectId)) == nullptr) return;
    abortTimer(o);
    removeObject(o);
}

void cursorRefused(uint32_t objectId, uint32_t baseId, uint32_t tableId)
{
    TimelineObject *o = findObject(objectId);
    // Several cursors of one timeline can be refused; after the first one the object is closing or
    // gone, so the others are not reported.
    if (!o || o->closing) return;
    NTM_CURS_REPORT_REFUSED("[TLOBJ] The server refused a cursor of a timeline", baseId, tableId, o->timelineId);
    o->info.recordId = 0;
    closeObject(objectId);
}

/* ---- the getters' common work ---------------------------------------------------------------------- */

const TimelineTrackObject *trackOf(uint32_t objectId, uint32_t trackId)
{
    const TimelineObject *o = findObject(objectId);
    const TimelineTrackObject *t = o ? findTrack(o, trackId) : nullptr;
    // A track whose contents cursor is not there yet counts as not found, which lets the getters
    // use contents without a test of their own.
    return t && t->contents ? t : nullptr;
}

// Rows of the sources cursor by record id, made for one answer of many
// contents (a look-up per content would scan the cursor each time).
using SourceRows = std::unordered_map<uint32_t, uint32_t>;
constexpr size_t kSourceIndexFrom = 16;   // contents in one answer from which the rows are indexed

int32_t sourceRow(const NTM_CURS *s, const SourceRows *index, uint32_t sourceId)
{
    // Without an index the cursor is searched, and a missing cursor gives -1 like a missing
    // source.
    if (!index) return s ? NTM_CURS_RECORD_FIND_BY_ID(s, 0, sourceId) : -1;
    const auto it = index->find(sourceId);
    return it == index->end() ? -1 : int32_t(it->second);
}

// One content of the track's cursor as ContentData.
void contentAt(const TimelineTrackObject *t, uint32_t row, ContentData *out, const SourceRows *index = nullptr)
{
    const NTM_CURS *c = t->contents;
    // The early return for a content without its source relies on this: the source fields then
    // read 0 and sourcePresent stays 0.
    memset(out, 0, sizeof *out);
    out->contentId = NTM_CURS_RECORD_GET_ID(c, 0, row);
    out->sourceId = numberAt(c, KELD_COM_F_TLTM, row);
    out->trackId = numberAt(c, KELD_COM_F_TLTR, row);
    CPD offs{};
    bytesAt(c, KELD_COM_F_OFFS, row, &offs, sizeof offs);
    bytesAt(c, KELD_COM_F_DURA, row, &out->duration, sizeof out->duration);
    bytesAt(c, KELD_COM_F_SIZE, row, &out->size, sizeof out->size);
    CPD step = offs;   // the additions rewrite their duration's frame count
    // Added to the zeroed start, then the duration to a copy of the start: an offset of 100 frames
    // and a duration of 50 give a start of 100 and an end of 150.
    CPT_ADD_DURATION(&out->start, &step);
    out->end = out->start;
    step = out->duration;
    CPT_ADD_DURATION(&out->end, &step);
    textAt(c, KELD_COM_F_NAME, row, out->name, sizeof out->name);
    out->flags = numberAt(c, KELD_COM_F_FLAG, row);
    bytesAt(c, KELD_COM_F_RATE, row, &out->rate, sizeof out->rate);
    out->groupId = numberAt(c, KELD_COM_F_GROUP, row);
    const NTM_CURS *s = t->sources;
    const int32_t src = sourceRow(s, index, out->sourceId);
    if (src < 0) return;
    const uint32_t at = uint32_t(src);
    out->sourcePresent = 1;
    const struct {
        uint32_t fieldId;
        uint32_t *to;
    } ids[] = {{KELD_COM_F_CLIP, &out->sourceClipId},
               {KELD_COM_F_TLIN, &out->sourceTimelineId},
               {KELD_COM_F_TLTE, &out->sourceEffectId},
               {KELD_COM_F_COMP, &out->sourceComponentId}};
    for (const auto &f : ids)
        if (NTM_CURS_FIELD_IS_FILLED(s, 0, f.fieldId, at)) *f.to = numberAt(s, f.fieldId, at);
    bytesAt(s, KELD_COM_F_OFFS, at, &out->sourceOffset, sizeof out->sourceOffset);
    // Whole frames; a negative or unreadable offset is 0, a huge one the largest count.
    const float off = out->sourceOffset;
    // The negated test also catches a value that is not a number. The limit as a float is 2 to the
    // power of 32, so what reaches the cast fits a uint32_t; casting a larger value would be
    // undefined. 12.75 becomes 12.
    const uint32_t frames = !(off > 0.0f) ? 0u : off >= 4294967295.0f ? 0xFFFFFFFFu : uint32_t(double(off));
    CPD_MAKE_FROM_FRAMES(&out->sourceIn, frames);
}

// A new block with the rows' ContentData (null for none); 0 when the rows
// do not fit a count or memory fails.
int32_t contentsOf(const TimelineTrackObject *const *tracks, const std::vector<uint32_t> *rows, size_t trackCount,
                   ContentData **out, uint16_t *count)
{
    size_t total = 0;
    for (size_t k = 0; k < trackCount; k++) total += rows[k].size();
    *out = nullptr;
    *count = 0;
    if (!total) return 1;
    // The count goes out in 16 bits. 70,000 rows are refused as a whole rather than given with a
    // cut count.
    if (total > UINT16_MAX) {
        report("Too many contents for one answer", -1, uint32_t(std::min<size_t>(total, UINT32_MAX)));
        return 0;
    }
    // The block passes to the caller, who releases it with KELD_COM_TL_CONTENT_DISPOSE_DATA.
    auto *block = static_cast<ContentData *>(MEM_NEW_PTR(uint32_t(total * sizeof(ContentData)), MEM_F_ALLOC));
    if (!block) {
        report("Out of memory for timeline contents", -108, uint32_t(total));
        return 0;
    }
    size_t n = 0;
    for (size_t k = 0; k < trackCount; k++) {
        SourceRows index;
        const NTM_CURS *s = tracks[k]->sources;
        // Decided for each track by its own rows: two tracks with 10 rows each are looked up
        // singly, one with 20 gets an index. An index that stays empty is passed as null, which
        // falls back to the search.
        if (rows[k].size() >= kSourceIndexFrom && s)
            for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(s, 0); i++) index.emplace(NTM_CURS_RECORD_GET_ID(s, 0, i), i);
        for (uint32_t row : rows[k]) contentAt(tracks[k], row, &block[n++], index.empty() ? nullptr : &index);
    }
    *out = block;
    *count = uint16_t(total);
    return 1;
}

// Rows of the contents in [from, to] (touching included), or with to null
// the first under from, found by bisecting (invariant (3)).
std::vector<uint32_t> rowsInRange(const Span &s, uint64_t from, const uint64_t *to)
{
    std::vector<uint32_t> rows;
    const uint32_t n = s.count();
    if (!to) {
        // Contents at 0 to 100 and 100 to 150, asked for 100: both start in time, row 1 ends later
        // and is taken, and row 0 ends at 100 exactly, which stops the walk. Asked for 150, no row
        // is found, since a content does not cover its end.
        const uint32_t hi = bisect(n, [&](uint32_t i) { return s.start(i) <= from; });
        uint32_t first = hi;
        for (uint32_t i = hi; i-- > 0 && s.end(i) > from;) first = i;
        if (first < hi) rows.push_back(first);
        return rows;
    }
    const uint32_t hi = bisect(n, [&](uint32_t i) { return s.start(i) <= *to; });
    // Bisecting by the ends works because they ascend with the starts. Touching counts here: a
    // content from 100 to 150 is in the range 150 to 200, as its end is not below 150.
    uint32_t lo = bisect(hi, [&](uint32_t i) { return s.end(i) < from; });
    while (lo > 0 && s.end(lo - 1) >= from) lo--;
    for (uint32_t i = lo; i < hi; i++)
        if (s.end(i) >= from) rows.push_back(i);
    return rows;
}

// The same by looking at every content: the oracle of the tests and the
// peer of the benchmark.
std::vector<uint32_t> rowsInRangeLinear(const Span &s, uint64_t from, const uint64_t *to)
{
    std::vector<uint32_t> rows;
    for (uint32_t i = 0; i < s.count(); i++) {
        const uint64_t start = s.start(i), end = s.end(i);
        // The same two conditions as in rowsInRange, but without relying on the order of the rows.
        if (to ? (end >= from && start <= *to) : (start <= from && end > from)) {
            rows.push_back(i);
            if (!to) break;
        }
    }
    return rows;
}

int32_t trackContents(uint32_t objectId, uint32_t trackId, const CPT *from, const CPT *to, ContentData **out,
                      uint16_t *count, bool linear)
{
    if (!out || !count || !from) return 0;
    *out = nullptr;
    *count = 0;
    const TimelineTrackObject *t = trackOf(objectId, trackId);
    if (!t) return 0;
    const Span s = spanOf(t->contents);
    // A cursor without the start or duration field cannot be searched. That is a success with
    // nothing in it when the cursor is empty, else a failure.
    if (!s.ok()) return NTM_CURS_RECORD_COUNT(t->contents, 0) == 0;
    const uint64_t f = framesOf(*from);
    // Kept in a local, as the range functions take its address, and null there means "the content
    // under from".
    const uint64_t toFrames = to ? framesOf(*to) : 0;
    const std::vector<uint32_t> rows =
        linear ? rowsInRangeLinear(s, f, to ? &toFrames : nullptr) : rowsInRange(s, f, to ? &toFrames : nullptr);
    return contentsOf(&t, &rows, 1, out, count);
}

}  // namespace

/* ---- opening and closing ------------------------------------------------------------------------------ */

uint32_t KELD_COM_TL_OPEN(uint32_t timelineId, uint16_t undoDepth, uint32_t owner, TimelineHook hook,
                          uintptr_t refcon)
{
    KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    if (!ctx || !timelineId) return 0;
    if (!sCatcher) {
        // If the registration fails, no object is made and the mark stays clear, so the next open
        // tries again.
        if (!KELDACM_IMC_REGISTER_MODULE_EXT(KELD_COM_TL_CATCHER, clipEventCatcher, 0, 0, 0, 0, 0)) {
            report("Cannot register the timeline's clip events", -108, KELD_COM_TL_CATCHER);
            return 0;
        }
        sCatcher = true;
    }
    auto *o = new TimelineObject{};
    o->id = _KELD_COM_TL_NEW_ID();
    const KELDACM_CLIENT_INFO *ci = KELDCLM_GET_CURRENT_INFO();
    o->clientId = ci ? ci->clientId : 0;
    o->timelineId = timelineId;
    o->info.recordId = timelineId;
    o->owner = owner;
    // A depth of 0 or 1 becomes KELD_COM_TL_MIN_UNDO; 2 and more are taken as given.
    o->jobs.undoDepth = undoDepth > 1 ? undoDepth : KELD_COM_TL_MIN_UNDO;
    o->contentServer = ctx->conn[KELDACM_CONN_CONTENT];
    o->resourceServer = ctx->conn[KELDACM_CONN_RESOURCE];
    if (hook) o->hooks.push_back({hook, refcon});
    // Hook and object are in place before the cursor is made, since event 1 may go out inside
    // NTM_CURS_NEW and timelineHook finds the object by its id.
    sObjects.insert(sObjects.begin(), o);
    const uint32_t id = o->id;
    // A local cursor mounts (and its hook queries) inside NTM_CURS_NEW.
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, KELD_COM_T_TIMELINE, KELD_COM_TL_CURSOR_FLAGS, o->contentServer,
                               timelineHook, id);
    // A hook may have closed the object, or the server refused the cursor, before the open came
    // back; the caller gets 0.
    if ((o = findObject(id)) == nullptr) return 0;
    if (!c) {
        report("Cannot open the cursor of a timeline", -1, timelineId);
        removeObject(o);
        return 0;
    }
    o->timeline = c;
    return id;
}

void KELD_COM_TL_CLOSE(uint32_t objectId) { closeObject(objectId); }

int32_t KELD_COM_TL_HOOK_ADD(uint32_t objectId, TimelineHook hook, uintptr_t refcon)
{
    TimelineObject *o = findObject(objectId);
    if (!o || !hook) return 0;
    o->hooks.push_back({hook, refcon});
    // A hook that comes too late for the loaded event hears it at once, and alone. It gets the
    // information as data, where the event sent from timelineLoaded carries null. The object may
    // be gone afterwards, so o is not used again.
    if (loaded(o)) hook(objectId, KELD_COM_TL_EV_LOADED, &o->info, nullptr, refcon);
    return 1;
}

int32_t KELD_COM_TL_HOOK_REMOVE(uint32_t objectId, TimelineHook hook)
{
    TimelineObject *o = findObject(objectId);
    if (!o) return 0;
    // Compared by procedure and not by reference: of two entries with the same procedure, the one
    // added first goes.
    auto it = std::find_if(o->hooks.begin(), o->hooks.end(), [&](const Hook &h) { return h.proc == hook; });
    if (it == o->hooks.end()) return 0;
    o->hooks.erase(it);
    return 1;
}

int32_t KELD_COM_TL_HAS_DATA(uint32_t objectId, uint8_t *hasTracks, uint8_t *hasContents)
{
    const TimelineObject *o = findObject(objectId);
    // Before the timeline has loaded the answer is 0 and the two results are not written.
    if (!o || !loaded(o)) return 0;
    uint8_t contents = 0;
    for (const TimelineTrackObject *t : o->trackList)
        if (NTM_CURS_RECORD_COUNT(t->contents, 0)) contents = 1;
    if (hasTracks) *hasTracks = o->trackList.empty() ? 0 : 1;
    if (hasContents) *hasContents = contents;
    return 1;
}

int32_t KELD_COM_TL_INFO_GET(uint32_t objectId, TimelineInfo *out)
{
    const TimelineObject *o = findObject(objectId);
    if (!o || !out) return 0;
    *out = o->info;
    return 1;
}

/* ---- getters -------------------------------------------------------------------------------------------- */

uint32_t KELD_COM_TL_TRACK_GET_NEXT_BY_ID(uint32_t objectId, uint32_t trackId, TimelineTrackInfo *out)
{
    const TimelineObject *o = findObject(objectId);
    if (!o) return 0;
    const auto &list = o->trackList;
    auto it = list.begin();
    // 0 starts at the front. With the tracks 7, 3 and 9 the calls with 0, 7 and 3 give 7, 3 and 9,
    // and the call with 9 gives 0. An id not in the list also gives 0, so a walk ends early if its
    // track is removed meanwhile.
    if (trackId) {
        it = std::find_if(list.begin(), list.end(), [&](const TimelineTrackObject *t) { return t->trackId == trackId; });
        if (it == list.end()) return 0;
        ++it;
    }
    if (it == list.end()) return 0;
    if (out) *out = (*it)->info;
    return (*it)->trackId;
}

int32_t KELD_COM_TL_TRACK_CONTENT_GET_DATA(uint32_t objectId, uint32_t trackId, const CPT *from, const CPT *to,
                                           ContentData **out, uint16_t *count)
{
    return trackContents(objectId, trackId, from, to, out, count, false);
}

int32_t _KELD_COM_TL_TRACK_CONTENT_GET_DATA_LINEAR(uint32_t objectId, uint32_t trackId, const CPT *from,
                                                   const CPT *to, ContentData **out, uint16_t *count)
{
    return trackContents(objectId, trackId, from, to, out, count, true);
}

int32_t KELD_COM_TL_CONTENT_GET_DATA(uint32_t objectId, uint32_t trackId, uint32_t contentId, ContentData *out)
{
    const TimelineTrackObject *t = trackOf(objectId, trackId);
    if (!t || !out) return 0;
    const int32_t row = NTM_CURS_RECORD_FIND_BY_ID(t->contents, 0, contentId);
    if (row < 0) return 0;
    contentAt(t, uint32_t(row), out);
    return 1;
}

int32_t KELD_COM_TL_CONTENT_GET_GROUPED(uint32_t objectId, uint32_t groupId, ContentData **out, uint16_t *count)
{
    const TimelineObject *o = findObject(objectId);
    if (!o || !out || !count || !groupId) return 0;
    std::vector<const TimelineTrackObject *> tracks;
    std::vector<std::vector<uint32_t>> rows;
    for (const TimelineTrackObject *t : o->trackList) {
        if (!t->contents) continue;
        const NTM_FIELD *f = NTM_CURS_GET_FIELD(t->contents, KELD_COM_F_GROUP);
        if (!f) continue;
        std::vector<uint32_t> mine;
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(t->contents, 0); i++)
            if (NTM_GET<uint32_t>(_NTM_CURS_RECORD_AT(t->contents, 0, i) + f->offset) == groupId) mine.push_back(i);
        // tracks and rows grow together, also for a track without a match: contentsOf pairs them
        // by index.
        tracks.push_back(t);
        rows.push_back(std::move(mine));
    }
    return contentsOf(tracks.data(), rows.data(), tracks.size(), out, count);
}

uint32_t KELD_COM_TL_CONTENT_FIND_PREVIOUS_IN_TIME(uint32_t objectId, uint32_t trackId, const CPT *position)
{
    const TimelineTrackObject *t = position ? trackOf(objectId, trackId) : nullptr;
    const Span s = spanOf(t ? t->contents : nullptr);
    if (!s.ok()) return 0;
    const uint64_t at = framesOf(*position);
    // The number of contents that start before the position, so the last of them is one row less.
    // With starts at 0, 100 and 200 and the position 100, below is 1 and row 0 is the answer; a
    // start at the position itself does not count.
    const uint32_t below = bisect(s.count(), [&](uint32_t i) { return s.start(i) < at; });
    return below ? NTM_CURS_RECORD_GET_ID(s.c, 0, below - 1) : 0;
}

uint32_t KELD_COM_TL_CONTENT_FIND_NEXT_IN_TIME(uint32_t objectId, uint32_t trackId, const CPT *position)
{
    const TimelineTrackObject *t = position ? trackOf(objectId, trackId) : nullptr;
    const Span s = spanOf(t ? t->contents : nullptr);
    if (!s.ok()) return 0;
    const uint64_t at = framesOf(*position);
    // The first content that ends after the position, so one lying under it is the answer too.
    // With contents at 0 to 100 and 200 to 250, position 50 gives the first and position 100 the
    // second.
    const uint32_t first = bisect(s.count(), [&](uint32_t i) { return s.end(i) <= at; });
    return first < s.count() ? NTM_CURS_RECORD_GET_ID(s.c, 0, first) : 0;
}

int32_t KELD_COM_TL_TRACK_IS_FREE(uint32_t objectId, uint32_t trackId, const CPT *from, const CPT *to,
                                  const uint32_t *ignored, uint16_t ignoredCount)
{
    const TimelineTrackObject *t = from && to ? trackOf(objectId, trackId) : nullptr;
    const Span s = spanOf(t ? t->contents : nullptr);
    // A missing track, like a missing from or to, answers 0, the same as a range that is taken.
    if (!t) return 0;
    if (!s.ok()) return NTM_CURS_RECORD_COUNT(t->contents, 0) == 0;
    const uint64_t toFrames = framesOf(*to);
    // The range search includes touching contents, so one that ends at 100 makes a range starting
    // at 100 not free unless it is among the ignored ids.
    for (uint32_t row : rowsInRange(s, framesOf(*from), &toFrames)) {
        const uint32_t id = NTM_CURS_RECORD_GET_ID(s.c, 0, row);
        if (!ignored || std::find(ignored, ignored + ignoredCount, id) == ignored + ignoredCount) return 0;
    }
    return 1;
}

ContentData *KELD_COM_TL_CONTENT_DATA_MERGE(const ContentData *a, uint16_t countA, const ContentData *b,
                                            uint16_t countB)
{
    // A null block counts as empty whatever its count says. The sum is made in 32 bits, since two
    // full blocks together exceed a 16-bit count.
    const uint32_t na = a ? countA : 0, nb = b ? countB : 0;
    if (!na && !nb) return nullptr;
    auto *block = static_cast<ContentData *>(MEM_NEW_PTR((na + nb) * uint32_t(sizeof(ContentData)), MEM_F_ALLOC));
    if (!block) {
        report("Out of memory for timeline contents", -108, na + nb);
        return nullptr;
    }
    if (na) memcpy(block, a, na * sizeof(ContentData));
    if (nb) memcpy(block + na, b, nb * sizeof(ContentData));
    // The two inputs are left untouched and still belong to the caller, as does the new block.
    // Null stands both for nothing to merge and for a lack of memory; the second is reported.
    return block;
}

void KELD_COM_TL_CONTENT_DISPOSE_DATA(ContentData **data)
{
    if (data && *data) MEM_DISPOSE_PTR(data);
}

/* ---- the timeline record's own data ------------------------------------------------------------------------ */

namespace {
// The timeline record's row when the object has read it, else -1.
int32_t timelineRow(const TimelineObject *o)
{
    return o && o->infoRead && o->timeline ? NTM_CURS_RECORD_FIND_BY_ID(o->timeline, 0, o->info.recordId) : -1;
}
}  // namespace

int32_t KELD_COM_TL_USER_DATA_GET(uint32_t objectId, uint8_t **data, uint32_t *length)
{
    TimelineObject *o = findObject(objectId);
    if (!o || !data || !length) return 0;
    *data = nullptr;
    *length = 0;
    const int32_t row = timelineRow(o);
    if (row < 0 || !NTM_CURS_FIELD_IS_FILLED(o->timeline, 0, KELD_COM_F_PRFS, uint32_t(row))) return 0;
    const NTM_FIELD *f = NTM_CURS_GET_FIELD(o->timeline, KELD_COM_F_PRFS);
    // A field too short for the length in front cannot be read. This also keeps the subtraction
    // below from wrapping.
    if (!f || f->size < KELD_COM_TL_PRFS_LENGTH) return 0;
    auto *buffer = static_cast<uint8_t *>(MEM_NEW_PTR(f->size, MEM_F_ALLOC | MEM_F_CLEAR));
    if (!buffer) {
        report("Out of memory for the timeline's user data", -108, f->size);
        return 0;
    }
    NTM_CURS_FIELD_GET(o->timeline, 0, KELD_COM_F_PRFS, uint32_t(row), buffer, f->size);
    const uint32_t n = CORE_GET_BE32(buffer);
    if (n > f->size - KELD_COM_TL_PRFS_LENGTH) {   // more than the field holds: refused, nothing copied
        report("The timeline's user data is longer than its field", -1, n);
        MEM_DISPOSE_PTR(&buffer);
        return 0;
    }
    // The bytes move over the length to the start of the block, so the caller gets the pointer
    // that was allocated and can release it. The two areas overlap, hence memmove.
    memmove(buffer, buffer + KELD_COM_TL_PRFS_LENGTH, n);
    *data = buffer;
    *length = n;
    return 1;
}

int32_t KELD_COM_TL_USER_DATA_SET(uint32_t objectId, const void *data, uint32_t length)
{
    TimelineObject *o = findObject(objectId);
    if (!o || (!data && length)) return 0;
    if (length > KELD_COM_TL_PRFS_MAX - KELD_COM_TL_PRFS_LENGTH) {
        report("The timeline's user data is too long", -1, length);
        return 0;
    }
    // The field is written at its full size, with zeros behind the data, so nothing of a longer
    // earlier value remains. Null with a length of 0 is accepted and stores an empty value.
    std::vector<uint8_t> field(KELD_COM_TL_PRFS_MAX, 0);
    CORE_PUT_BE32(field.data(), length);
    if (length) memcpy(field.data() + KELD_COM_TL_PRFS_LENGTH, data, length);
    return writeTimeline(o, {{KELD_COM_F_PRFS, field.data(), uint32_t(field.size())}});
}

int32_t KELD_COM_TL_RVP_DATA_GET(uint32_t objectId, uint8_t **data)
{
    TimelineObject *o = findObject(objectId);
    if (!o || !data) return 0;
    *data = nullptr;
    const int32_t row = timelineRow(o);
    if (row < 0) return 0;
    // The caller gets a block of KELD_COM_TL_DATS_MAX bytes and owns it. No length is stored with
    // this field, so a short value is followed by zeros.
    auto *buffer = static_cast<uint8_t *>(MEM_NEW_PTR(KELD_COM_TL_DATS_MAX, MEM_F_ALLOC | MEM_F_CLEAR));
    if (!buffer) {
        report("Out of memory for the timeline's value points", -108, KELD_COM_TL_DATS_MAX);
        return 0;
    }
    NTM_CURS_FIELD_GET(o->timeline, 0, KELD_COM_F_DATS, uint32_t(row), buffer, KELD_COM_TL_DATS_MAX);
    *data = buffer;
    return 1;
}

int32_t KELD_COM_TL_RVP_DATA_SET(uint32_t objectId, const void *data, uint32_t length, uint8_t *tooLarge)
{
    TimelineObject *o = findObject(objectId);
    // Cleared before the other tests, so a 1 means just one thing: the data was longer than the
    // field.
    if (tooLarge) *tooLarge = 0;
    if (!o || (!data && length)) return 0;
    if (length > KELD_COM_TL_DATS_MAX) {
        if (tooLarge) *tooLarge = 1;
        report("The timeline's value points are too long", -1, length);
        return 0;
    }
    std::vector<uint8_t> field(KELD_COM_TL_DATS_MAX, 0);
    if (length) memcpy(field.data(), data, length);
    // Set before the write, as the notices of the change may arrive while writeTimeline runs. If
    // the write fails, no modified notice will clear it, so it is cleared below; left set, it
    // would hide later changes of the record.
    o->ownRvpWrite = 1;
    const int32_t ok = writeTimeline(o, {{KELD_COM_F_DATS, field.data(), uint32_t(field.size())}});
    if (!ok && (o = findObject(objectId)) != nullptr) o->ownRvpWrite = 0;
    return ok;
}

int32_t _KELD_COM_TL_PROPERTIES_DIALOG(TimelineInfo *info)
{
    if (!info) return 0;
    TimelineDialogData d{};
    memcpy(d.name, info->name, sizeof d.name);
    memcpy(d.description, info->description, sizeof d.description);
    d.duration = info->duration;
    d.flags = info->flags;
    // The dialog edits d, so a cancel leaves the caller's information as it was. A dialog that is
    // not installed answers like a cancel.
    if (!gKELD_CONTENT_WINDOWS.timelineDialog || !gKELD_CONTENT_WINDOWS.timelineDialog(&d)) return 0;
    memcpy(info->name, d.name, sizeof info->name);
    memcpy(info->description, d.description, sizeof info->description);
    info->duration = d.duration;
    info->flags = d.flags;
    return 1;
}

int32_t KELD_COM_TL_PROPERTIES(uint32_t objectId)
{
    TimelineObject *o = findObject(objectId);
    if (!o || timelineRow(o) < 0) return 0;
    TimelineInfo edited = o->info;
    if (!_KELD_COM_TL_PROPERTIES_DIALOG(&edited)) return 0;
    // The dialog may run for a long time, and the object can close meanwhile.
    if ((o = findObject(objectId)) == nullptr) return 0;
    if (!writeTimeline(o, {{KELD_COM_F_NAME, edited.name, 0},
                           {KELD_COM_F_DESC, edited.description, 0},
                           {KELD_COM_F_DURA, &edited.duration, sizeof edited.duration},
                           {KELD_COM_F_FLAG, &edited.flags, 4}}))
        return 0;
    if ((o = findObject(objectId)) == nullptr) return 0;
    // Taken over after the write has succeeded, and field by field: copying the whole of edited
    // would put back the record and clip ids from before the dialog.
    memcpy(o->info.name, edited.name, sizeof o->info.name);
    memcpy(o->info.description, edited.description, sizeof o->info.description);
    o->info.duration = edited.duration;
    o->info.flags = edited.flags;
    sendMessage(objectId, KELD_COM_TL_EV_PROPERTIES, &o->info, nullptr);
    return 1;
}

/* ---- tests ---------------------------------------------------------------------------------------------------- */

void _KELD_COM_TL_RESET(void)
{
    while (!sObjects.empty()) {
        TimelineObject *o = sObjects.front();
        // Without hooks the close below sends its events to nobody.
        o->hooks.clear();
        const uint32_t id = o->id;
        closeObject(id);
        // closeObject does nothing for an object that is already closing; removing it here makes
        // sure that the loop ends.
        if ((o = findObject(id)) != nullptr) removeObject(o);
    }
    while (!sTracks.empty()) disposeTrack(sTracks.begin()->second);
    // Object ids start over, while sTrackSerial runs on, so a late cursor notice cannot meet a new
    // track under an old serial.
    sUid = KELD_COM_TL_FIRST_UID;
    sCatcher = false;
}

uint32_t _KELD_COM_TL_OBJECT_COUNT(void) { return uint32_t(sObjects.size()); }

TimelineJobs *_KELD_COM_TL_JOBS(uint32_t objectId)
{
    TimelineObject *o = findObject(objectId);
    // Points into the object: valid until it closes, so it has to be asked for again after any
    // call that may run a hook.
    return o ? &o->jobs : nullptr;
}

uint32_t _KELD_COM_TL_CLIENT_ID(uint32_t objectId)
{
    const TimelineObject *o = findObject(objectId);
    return o ? o->clientId : 0;
}

uint32_t _KELD_COM_TL_TIMELINE_ID(uint32_t objectId)
{
    const TimelineObject *o = findObject(objectId);
    return o ? o->timelineId : 0;
}

uint32_t _KELD_COM_TL_NEW_ID(void) { return ++sUid; }

uint32_t _KELD_COM_TL_EVENT(uint32_t objectId, uint32_t event, void *data, void *extra)
{
    return sendMessage(objectId, event, data, extra);
}
