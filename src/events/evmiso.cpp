/*
 * evmiso.cpp -- the ingest schedule overview (evmiso.h).
 */
#include "events/evmiso.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/imc.h"
#include "content/comids.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"
#include "events/evmdb.h"
#include "events/evmingsrow.h"
#include "events/evmisosrv.h"

namespace {

// Keeps, for each open view, a copy of the ingest schedule as tracks of items, and tells the
// view's owner of changes through a hook. A view opens a cursor on INGS; the cursor's messages
// arrive in cursorHook, which reads the rows and adds, moves or erases items. Reads are answered
// from this copy, while add, edit, delete and restart only send a message and leave the copy to be
// changed by the cursor's echoes. Views are found by id in sViews, and a count of awaited answers
// delays their release. A query is refused until the mount has set kInitialised.
enum : uint32_t {
    kInitialised = 1,
    kDisposed = 2,
    kDisposing = 4,
};
constexpr uint32_t kMarked = 1;   // an item's flag: not in the running query's result (yet)
constexpr uint32_t kRequestSize = 1568;

struct Item {
    uint32_t flags;
    KELD_EVM_ISO_ITEM_DATA data;
};
struct Track {
    uint32_t id;
    uint8_t name[64];
    std::vector<Item> items;
};
struct View {
    KELDACM_CLIENT_INFO client;
    uint32_t id;
    uint32_t options;
    NTM_CURS *cursor;
    // Rows of the running query already taken from the cursor; the next part starts at this index.
    uint32_t processed;
    std::vector<Track> tracks;
    uint32_t state;
    // Mount and query answers still awaited. Disposal waits until this is back at 0.
    uint16_t pending;
    KELD_EVM_ISO_HOOK hook;
    uintptr_t refcon;
};

std::vector<std::unique_ptr<View>> sViews;
uint32_t sLastId;

// Still finds a view that is being disposed, so that the cursor's late answers can bring pending
// down. liveView is the stricter lookup, for calls that need a usable view.
View *viewOf(uint32_t id)
{
    for (auto &v : sViews)
        if (v->id == id && !(v->state & kDisposed)) return v.get();
    return nullptr;
}
View *liveView(uint32_t id)
{
    View *v = viewOf(id);
    return v && !(v->state & kDisposing) ? v : nullptr;
}

void tell(View *v, uint32_t message, uintptr_t d1 = 0, uintptr_t d2 = 0)
{
    // Silent once disposal has begun, which is why the final KELD_EVM_ISO_MSG_DISPOSED is sent by
    // calling the hook directly.
    if (v->hook && !(v->state & kDisposing)) v->hook(v->id, message, d1, d2, v->refcon);
}

// The clip's name when the row has a clip the view names, else NAME.
const uint8_t *shownName(const KELD_EVM_INGS_ROW &r) { return r.clipId && r.clipName[0] ? r.clipName : r.name; }

KELD_EVM_ISO_ITEM_DATA dataOf(const KELD_EVM_INGS_ROW &r)
{
    KELD_EVM_ISO_ITEM_DATA d{};
    d.recordId = r.recordId;
    STR_COPY_MAX(d.name, shownName(r), 63);
    if (r.sourceId) STR_COPY_MAX(d.source, r.sourceName, 63);
    d.from = r.from;
    d.to = r.to;
    CPT_COMPARE(&r.to, &r.from, &d.duration);
    d.clipId = r.clipId;
    d.state = r.state;
    d.sourceId = r.sourceId;
    d.destinationId = r.destinationId;
    d.groupId = r.groupId;
    // r.data is still big-endian as stored, so each word is converted here. Without a clip the
    // three words stay 0.
    if (r.clipId) {
        d.dataWord20 = CORE_GET_BE32(r.data + offsetof(KELD_EVM_INGS_DATA, pathSourceId));
        d.serverSeqId = CORE_GET_BE32(r.data + offsetof(KELD_EVM_INGS_DATA, serverSeqId));
        d.eventId = CORE_GET_BE32(r.data + offsetof(KELD_EVM_INGS_DATA, eventId));
    }
    return d;
}

// The row's track id, 0 when the row is not shown.
uint32_t trackIdOf(const View *v, const KELD_EVM_INGS_ROW &r)
{
    // The source wins even when clip tracks are on. With source 0 and clip 7 the answer is 7 under
    // KELD_EVM_ISO_O_CLIP_TRACKS and 0 without it.
    if (r.sourceId) return r.sourceId;
    return (v->options & KELD_EVM_ISO_O_CLIP_TRACKS) ? r.clipId : 0;
}

Track *trackOf(View *v, uint32_t id)
{
    for (Track &t : v->tracks)
        if (t.id == id) return &t;
    return nullptr;
}

void tellOrder(View *v)
{
    std::vector<uint32_t> ids;
    for (const Track &t : v->tracks) ids.push_back(t.id);
    uint32_t n = uint32_t(ids.size());
    // The ids and their count live only for this call, so the owner must copy what it wants to
    // keep.
    tell(v, KELD_EVM_ISO_MSG_TRACK_ORDER, reinterpret_cast<uintptr_t>(ids.data()), reinterpret_cast<uintptr_t>(&n));
}

// Where an item starting at `from` goes: before the items of an equal start.
size_t insertionIndex(const Track &t, const CPT &from)
{
    // Halves the range until lo is the first start not earlier than `from`, which needs the items
    // in order of start. With starts 10, 20, 20, 30 and a new 20, mid goes 2, 1, 0 and the answer
    // is 1.
    size_t lo = 0, hi = t.items.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (CPT_COMPARE(&t.items[mid].data.from, &from, nullptr) < 0) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// The item for the row on its track (made when needed); the track, or null.
Track *addItem(View *v, const KELD_EVM_INGS_ROW &r)
{
    const uint32_t id = trackIdOf(v, r);
    if (!id) return nullptr;
    Track *t = trackOf(v, id);
    if (!t) {
        Track fresh{};
        fresh.id = id;
        STR_COPY_MAX(fresh.name, r.sourceId ? r.sourceName : shownName(r), 63);
        // The owner hears of the track before it is in the list, and gets the new order only once
        // it is.
        tell(v, KELD_EVM_ISO_MSG_TRACK_ADDED, id, reinterpret_cast<uintptr_t>(fresh.name));
        // After the tracks of an equal name.
        auto at = std::upper_bound(v->tracks.begin(), v->tracks.end(), fresh, [](const Track &a, const Track &b) {
            return STR_COMPARE(a.name, b.name) < 0;
        });
        t = &*v->tracks.insert(at, std::move(fresh));
        // The owner's hook may change the track list, which would leave t pointing at a moved or
        // removed element, so the track is looked up again by id.
        const uint32_t keep = t->id;
        tellOrder(v);
        t = trackOf(v, keep);
        if (!t) return nullptr;
    }
    const KELD_EVM_ISO_ITEM_DATA d = dataOf(r);
    t->items.insert(t->items.begin() + ptrdiff_t(insertionIndex(*t, d.from)), Item{0, d});
    return t;
}

struct Found {
    Track *track = nullptr;
    size_t index = 0;
};
Found findItem(View *v, uint32_t recordId)
{
    for (Track &t : v->tracks)
        for (size_t i = 0; i < t.items.size(); i++)
            if (t.items[i].data.recordId == recordId) return {&t, i};
    return {};
}

void removeTrack(View *v, size_t index)
{
    // Moved out first so that the id and name outlive the erase, and the owner is told when the
    // list no longer has the track.
    Track t = std::move(v->tracks[index]);
    v->tracks.erase(v->tracks.begin() + ptrdiff_t(index));
    tell(v, KELD_EVM_ISO_MSG_TRACK_REMOVED, t.id, reinterpret_cast<uintptr_t>(t.name));
}

void removeAllTracks(View *v)
{
    while (!v->tracks.empty()) removeTrack(v, v->tracks.size() - 1);
}

// The order matters: the tracks go, the owner gets its last message, and kDisposed then hides the
// view from viewOf, so a hook call made while the cursor is disposed finds nothing. v is dangling
// on return.
void freeView(View *v)
{
    const bool wasReady = v->state & kInitialised;
    removeAllTracks(v);
    if (wasReady && v->hook) v->hook(v->id, KELD_EVM_ISO_MSG_DISPOSED, 0, 0, v->refcon);
    v->state |= kDisposed;
    if (v->cursor) NTM_CURS_DISPOSE(&v->cursor);
    std::erase_if(sViews, [v](const std::unique_ptr<View> &p) { return p.get() == v; });
}

void checkDisposal(View *v)
{
    if ((v->state & kDisposing) && !(v->state & kDisposed) && !v->pending) freeView(v);
}

KELD_EVM_INGS_ROW rowAt(NTM_CURS *c, uint32_t index)
{
    return KELD_EVM_INGS_ROW_READ(c, NTM_CURS_RECORD_GET_Nth(c, 0, index));
}

void rowModified(View *v, const KELD_EVM_INGS_ROW &r)
{
    const Found f = findItem(v, r.recordId);
    if (!f.track) return;
    // Copied before the erase, which destroys the item they come from. Adding the row again then
    // places it by its new start, on another track if that changed.
    const uint32_t oldTrack = f.track->id, oldState = f.track->items[f.index].data.state;
    f.track->items.erase(f.track->items.begin() + ptrdiff_t(f.index));
    Track *t = addItem(v, r);
    if (!t) return;
    const uint32_t id = t->id;
    const KELD_EVM_ISO_ITEM_DATA d = dataOf(r);
    if (oldState != r.state) tell(v, KELD_EVM_ISO_MSG_ITEM_STATE, reinterpret_cast<uintptr_t>(&id),
                                  reinterpret_cast<uintptr_t>(&d));
    tell(v, id == oldTrack ? KELD_EVM_ISO_MSG_ITEM_CHANGED : KELD_EVM_ISO_MSG_ITEM_MOVED,
         reinterpret_cast<uintptr_t>(&id), reinterpret_cast<uintptr_t>(&d));
}

// Writing the item with flags 0 clears kMarked, which is what keeps it when the query ends. A
// record now on another track loses its old item and gets a new one. No message is sent for the
// single item.
void rowReceived(View *v, const KELD_EVM_INGS_ROW &r)
{
    const Found f = findItem(v, r.recordId);
    if (f.track && f.track->id == trackIdOf(v, r)) {
        f.track->items[f.index] = Item{0, dataOf(r)};
        return;
    }
    if (f.track) f.track->items.erase(f.track->items.begin() + ptrdiff_t(f.index));
    addItem(v, r);
}

// The refcon is the view's id, not a pointer, so a call for a view already freed ends at the
// lookup.
int32_t cursorHook(NTM_CURS *c, int32_t code, void *param, uintptr_t id)
{
    View *v = viewOf(uint32_t(id));
    if (!v) return 0;
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        v->cursor = c;
        if (v->pending) v->pending--;
        if (!(v->state & kDisposing)) {
            v->state |= kInitialised;
            tell(v, KELD_EVM_ISO_MSG_READY);
        }
        break;
    case NTM_CURS_MSG_MOUNT_REFUSED:
        NTM_CURS_REPORT_REFUSED("[ISO] The ingest schedule refused the view", KELD_EVM_BASE_ID, KELDEVM_TABLE_INGS,
                                0);
        if (v->pending) v->pending--;
        break;
    case NTM_CURS_MSG_ECHO_ADDED: {
        const KELD_EVM_INGS_ROW r = rowAt(c, p->index);
        if (Track *t = addItem(v, r)) {
            const uint32_t track = t->id;
            const KELD_EVM_ISO_ITEM_DATA d = dataOf(r);
            tell(v, KELD_EVM_ISO_MSG_ITEM_ADDED, reinterpret_cast<uintptr_t>(&track), reinterpret_cast<uintptr_t>(&d));
        }
        break;
    }
    case NTM_CURS_MSG_ECHO_REMOVED: {
        const Found f = findItem(v, p->recordId);
        if (!f.track) break;
        const uint32_t track = f.track->id, record = p->recordId;
        f.track->items.erase(f.track->items.begin() + ptrdiff_t(f.index));
        tell(v, KELD_EVM_ISO_MSG_ITEM_REMOVED, reinterpret_cast<uintptr_t>(&track),
             reinterpret_cast<uintptr_t>(&record));
        break;
    }
    case NTM_CURS_MSG_CHANGED: rowModified(v, rowAt(c, p->index)); break;
    case NTM_CURS_MSG_RECEIVED: {
        // The count covers the rows held so far, so each part starts where the last one stopped:
        // counts of 50 and then 120 read rows 0 to 49 and then 50 to 119.
        const uint32_t n = NTM_CURS_RECORD_COUNT(c, 0);
        for (uint32_t i = v->processed; i < n; i++) rowReceived(v, rowAt(c, i));
        v->processed = n;
        tell(v, KELD_EVM_ISO_MSG_PART);
        break;
    }
    case NTM_CURS_MSG_QUERY_DONE:
        if (v->pending) v->pending--;
        // Items still marked were not returned by this query and are dropped without a message of
        // their own; a track left empty stays.
        if (!(v->state & kDisposing)) {
            for (Track &t : v->tracks)
                std::erase_if(t.items, [](const Item &i) { return i.flags & kMarked; });
            tell(v, KELD_EVM_ISO_MSG_QUERY_DONE);
        }
        break;
    default: return 0;
    }
    // The owner may have disposed of the view inside its hook, so v is looked up again before a
    // waiting disposal is completed.
    if ((v = viewOf(uint32_t(id)))) checkDisposal(v);
    return 0;
}

// The item message of a request: the caller's part, then the view's client.
int32_t send(View *v, uint32_t code, KELD_EVM_ISO_ITEM_MSG &m)
{
    // Written over whatever the caller put there, so a request carries the view's own client and
    // user.
    m.clientId = v->client.clientId;
    m.userId = v->client.userId;
    return KELDACM_IMC_SEND(KELD_IMC_ID_EVENT, code, &m, sizeof m, nullptr, 0, 0);
}

std::unique_ptr<KELD_EVM_ISO_ITEM_MSG> requestFrom(const KELD_EVM_ISO_ITEM_MSG *caller)
{
    // The new message is zeroed and only its first kRequestSize bytes come from the caller, so
    // anything after them starts at 0.
    auto m = std::make_unique<KELD_EVM_ISO_ITEM_MSG>();
    memcpy(m.get(), caller, kRequestSize);
    return m;
}

}  // namespace

uint32_t KELD_EVM_ISO_NEW(const KELDACM_CLIENT_INFO *client, uint32_t options, KELD_EVM_ISO_HOOK hook,
                          uintptr_t refcon)
{
    if (!client || !hook) return 0;
    auto v = std::make_unique<View>();
    v->client = *client;
    v->id = ++sLastId;
    v->options = options;
    v->pending = 1;
    v->hook = hook;
    v->refcon = refcon;
    const uint32_t id = v->id;
    // The view is registered before the cursor is made, so a hook call during NTM_CURS_NEW can
    // already find it.
    sViews.push_back(std::move(v));
    CLS_CLIENT *conn = KELDACM_CLIENT_CONNECTION(client, KELDACM_CONN_EVENT);
    NTM_CURS *c = NTM_CURS_NEW(KELD_EVM_BASE_ID, KELDEVM_TABLE_INGS, NTM_CURS_F_MOUNT_NO_WAIT, conn, cursorHook, id);
    View *made = viewOf(id);
    if (!c) {
        CP_CORE_ERRORC("[ISO] Cannot open the ingest schedule", -1, nullptr);
        if (made) {
            // Without a cursor no mount answer will come, so the count is cleared and the view is
            // freed at once.
            made->pending = 0;
            made->state |= kDisposing;
            freeView(made);
        }
        return 0;
    }
    if (made) made->cursor = c;
    return id;
}

void KELD_EVM_ISO_DISPOSE(uint32_t view)
{
    View *v = viewOf(view);
    if (!v || (v->state & kDisposing)) return;
    if (!v->pending) {
        v->state |= kDisposing;
        return freeView(v);
    }
    // The owner hears of it now; the view goes when its cursor is quiet.
    if ((v->state & kInitialised) && v->hook) v->hook(v->id, KELD_EVM_ISO_MSG_DISPOSED, 0, 0, v->refcon);
    // Clearing kInitialised keeps freeView from sending KELD_EVM_ISO_MSG_DISPOSED a second time.
    v->state = (v->state | kDisposing) & ~uint32_t(kInitialised);
}

int32_t KELD_EVM_ISO_QUERY(uint32_t view, const CPT *from, const CPT *to, uint32_t zero, uint32_t zero2,
                           uint32_t options)
{
    View *v = liveView(view);
    if (!v || !from || !to || zero || zero2 || !(v->state & kInitialised) || !v->cursor) return 0;
    // Clearing tells the owner of the removed tracks; marking keeps the old items readable until
    // the answer shows which are gone.
    if (options & KELD_EVM_ISO_Q_CLEAR_TRACKS) removeAllTracks(v);
    else
        for (Track &t : v->tracks)
            for (Item &i : t.items) i.flags |= kMarked;
    NTM_QUERY *q = NTM_QUERY_NEW(&v->cursor->desc);
    if (!q || !NTM_QUERY_SET_KEY_VALUE(q, KELDEVM_INGS_F_FROM, NTM_KEY_BETWEEN, from, to)) {
        if (q) NTM_QUERY_DISPOSE(&q);
        CP_CORE_ERRORC("[ISO] Cannot ask for the ingest schedule", -1, nullptr);
        return 0;
    }
    // The cursor keeps the query: inserted rows that fit it are echoed.
    NTM_CURS_SET_QUERY(v->cursor, q);
    v->processed = 0;
    v->pending++;
    const int32_t result = NTM_CURS_QUERY(v->cursor, nullptr, 0);
    if (!result) {
        if ((v = viewOf(view)) && v->pending) v->pending--;
        CP_CORE_ERRORC("[ISO] The ingest schedule's query failed", -1, nullptr);
    }
    return result;
}

int32_t KELD_EVM_ISO_TRACK_ITEMS_GET(uint32_t view, uint32_t track, const CPT *from, const CPT *to,
                                     KELD_EVM_ISO_ITEM_DATA **array, uint32_t *count)
{
    View *v = liveView(view);
    Track *t = v && (v->state & kInitialised) ? trackOf(v, track) : nullptr;
    if (!t || !from || !array || !count) return 0;
    std::vector<KELD_EVM_ISO_ITEM_DATA> out;
    for (const Item &i : t->items) {
        const CPT &s = i.data.from, &e = i.data.to;
        // With `to`, an item that touches either end of the span counts: 10 to 20 is in the span
        // 20 to 30. Without it, `from` is a single moment and the item's end is excluded: at 20,
        // an item from 10 to 20 is out and one from 20 to 30 is in.
        const bool in = to ? CPT_COMPARE(&e, from, nullptr) >= 0 && CPT_COMPARE(&s, to, nullptr) <= 0
                           : CPT_COMPARE(&s, from, nullptr) <= 0 && CPT_COMPARE(&e, from, nullptr) > 0;
        if (in) out.push_back(i.data);
    }
    *count = uint32_t(out.size());
    *array = static_cast<KELD_EVM_ISO_ITEM_DATA *>(MEM_NEW_PTR(uint32_t(out.size() * sizeof out[0]) + 1, MEM_F_ALLOC | MEM_F_CLEAR));
    // The extra byte in the size keeps an empty result from asking for zero bytes, so no items
    // gives an answer of 1, a count of 0 and a block that still has to be disposed of.
    if (!*array) return 0;
    if (!out.empty()) memcpy(*array, out.data(), out.size() * sizeof out[0]);
    return 1;
}

void KELD_EVM_ISO_TRACK_ITEMS_DISPOSE(KELD_EVM_ISO_ITEM_DATA **array)
{
    if (array && *array) MEM_DISPOSE_PTR(array);
}

int32_t KELD_EVM_ISO_TRACK_ITEM_GET_DATA(uint32_t view, uint32_t track, uint32_t recordId,
                                         KELD_EVM_ISO_ITEM_DATA *data)
{
    View *v = liveView(view);
    Track *t = v ? trackOf(v, track) : nullptr;
    if (!t || !data) return 0;
    for (const Item &i : t->items)
        if (i.data.recordId == recordId) {
            *data = i.data;
            return 1;
        }
    return 0;
}

int32_t KELD_EVM_ISO_ITEM_ADD(uint32_t view, const KELD_EVM_ISO_ITEM_MSG *message, uint16_t recurrence,
                              uint16_t count)
{
    View *v = liveView(view);
    if (!v || !(v->state & kInitialised) || !message) return 0;
    auto m = requestFrom(message);
    if (!count) count = 1;
    // An advanced or single request does not recur, so both values become 1: recurrence 3 with
    // count 0 is sent as 1 and 1.
    if (m->advanced || count == 1) recurrence = count = 1;
    m->recurrence = recurrence;
    m->count = count;
    STR_COPY_MAX(m->creator, v->client.userName, 63);
    return send(v, KELDEVM_MSG_ISO_ADD, *m);
}

int32_t KELD_EVM_ISO_ITEM_EDIT(uint32_t view, const KELD_EVM_ISO_ITEM_MSG *message, uint16_t editGroup)
{
    View *v = liveView(view);
    if (!v || !(v->state & kInitialised) || !message) return 0;
    auto m = requestFrom(message);
    // An edit carries its edit group in the recurrence word, with the count at 0.
    m->recurrence = editGroup;
    m->count = 0;
    return send(v, KELDEVM_MSG_ISO_EDIT, *m);
}

int32_t KELD_EVM_ISO_ITEM_DELETE(uint32_t view, uint32_t recordId, uint32_t groupId, uint8_t deleteClips)
{
    View *v = liveView(view);
    // One id is enough, but with both at 0 the request would name nothing to delete.
    if (!v || !(v->state & kInitialised) || (!recordId && !groupId)) return 0;
    auto m = std::make_unique<KELD_EVM_ISO_ITEM_MSG>();
    m->recordId = recordId;
    m->groupId = groupId;
    m->deleteClips = deleteClips;
    return send(v, KELDEVM_MSG_ISO_DELETE, *m);
}

int32_t KELD_EVM_ISO_ITEM_RESTART(uint32_t view, uint32_t recordId)
{
    View *v = liveView(view);
    if (!v || !(v->state & kInitialised)) return 0;
    auto m = std::make_unique<KELD_EVM_ISO_ITEM_MSG>();
    m->recordId = recordId;
    return send(v, KELDEVM_MSG_ISO_RESTART, *m);
}
