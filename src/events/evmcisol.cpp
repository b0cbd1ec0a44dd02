/*
 * evmcisol.cpp -- the client ingest schedule list (evmcisol.h).
 */
#include "events/evmcisol.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "app/acmlink.h"
#include "content/comids.h"
#include "core/async.h"
#include "core/datetext.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"
#include "events/evmdb.h"
#include "events/evmingsrow.h"
#include "platform/ticks.h"

namespace {

// Keeps lists of ingest rows from the event database and tells each list's owner what changes. Two
// cursors feed a list: once both are mounted, the first runs one query to fill it and is then
// disposed, while the second delivers later inserts, changes and deletes. One timer shared by all
// lists removes rows whose linger time is over. Owners and cursor hooks know a list by its id
// alone, since an owner's hook may dispose it at any message. A list disposed while a cursor step
// is pending is freed when that step ends.
enum : uint32_t {
    kInitialised = 1,
    kDisposed = 2,
    kDisposing = 4,
    kLoaded = 8,
    kFirstMounted = 0x400,
    kSecondMounted = 0x800,
};
constexpr uint32_t kKeyRelated = 1u << 22;   // the key's value is the related record's id
constexpr uint32_t kTicksPerSecond = 60;
constexpr uint32_t kFirstItems = 25;          // room at creation, in items

// pending counts the cursor steps still to come: one for the pair of mounts, then one for the
// query. The list must not be freed before it reaches 0. client is null or points at clientCopy in
// the same object, so a List must not be copied or moved.
struct List {
    const KELDACM_CLIENT_INFO *client;
    uint32_t id;
    uint32_t options;
    NTM_CURS *first, *second;
    uint32_t state;
    uint16_t pending;
    std::vector<KELD_EVM_CISO_ITEM> items;
    KELD_EVM_CISO_OWNER hook;
    KELD_EVM_CISO_HOOK contentHook;   // the content client's form of the owner
    uintptr_t refcon;
    KELDACM_CLIENT_INFO clientCopy;
};

// Each List has its own allocation, so pointers to it stay valid while the vector grows.
std::vector<std::unique_ptr<List>> sLists;
uint32_t sLastId;
// Started with the first list and aborted with the last; null when no timer runs.
CP_ASYNC_REC *sSweep;

// The lookup for owners and for updates: a list being disposed counts as gone.
List *listOf(uint32_t id)
{
    for (auto &l : sLists)
        if (l->id == id && !(l->state & (kDisposed | kDisposing))) return l.get();
    return nullptr;
}
// The lookup for cursor hooks, which must still find a list being disposed in order to finish its
// pending step and free it.
List *anyListOf(uint32_t id)
{
    for (auto &l : sLists)
        if (l->id == id && !(l->state & kDisposed)) return l.get();
    return nullptr;
}

// Sends a message to the owner, unless the list is being disposed. The owner may dispose the list
// from its hook.
void tell(List *l, uint32_t message, void *d1 = nullptr, void *d2 = nullptr)
{
    if (l->state & kDisposing) return;
    if (l->hook) l->hook(l->id, message, d1, d2, l->refcon);
    // The content form has room for one pointer, so d1 wins when both are given: an added item
    // passes the new count, a changed one the item itself.
    if (l->contentHook) l->contentHook(l->id, message, d1 ? d1 : d2, l->refcon);
}

// States below recording are the ones that leave the list by themselves after a while.
bool lingers(uint32_t state) { return state < KELDEVM_INGS_RECORDING; }

KELD_EVM_CISO_ITEM itemOf(const KELD_EVM_INGS_ROW &r)
{
    KELD_EVM_CISO_ITEM i{};
    i.recordId = r.recordId;
    i.clipId = r.clipId;
    i.groupId = r.groupId;
    i.state = r.state;
    i.sourceId = r.sourceId;
    i.destinationId = r.destinationId;
    i.userId = r.userId;
    STR_COPY_MAX(i.clipName, r.clipName, 63);
    STR_COPY_MAX(i.name, r.name, 63);
    STR_COPY_MAX(i.stateName, r.stateName, 63);
    STR_COPY_MAX(i.sourceName, r.sourceName, 63);
    STR_COPY_MAX(i.destinationName, r.destinationName, 63);
    STR_COPY_MAX(i.userName, r.userName, 63);
    STR_COPY_MAX(i.description, r.description, 63);
    i.automatic = r.automatic;
    i.from = r.from;
    i.to = r.to;
    memcpy(i.data, r.data, sizeof i.data);
    // The deadline is in ticks of a sixtieth of a second, so ten seconds would be 600. Items in
    // other states keep deadline 0, which sweep reads as none. Each update builds the item anew
    // and so restarts the time.
    if (lingers(r.state)) i.deadline = PLAT_TICKS() + KELD_EVM_CISO_LINGER_SECONDS * kTicksPerSecond;
    return i;
}

int32_t indexOf(const List *l, uint32_t recordId)
{
    for (size_t k = 0; k < l->items.size(); k++)
        if (l->items[k].recordId == recordId) return int32_t(k);
    return -1;
}

// Orders by state, highest first, then by start time in descending order. The owner hears of it
// only if the order really changed and the list is loaded.
void sort(List *l)
{
    std::vector<uint32_t> before;
    for (const KELD_EVM_CISO_ITEM &i : l->items) before.push_back(i.recordId);
    // A stable sort keeps equal items in place; otherwise they could change places and cause a
    // needless message.
    std::stable_sort(l->items.begin(), l->items.end(), [](const KELD_EVM_CISO_ITEM &a, const KELD_EVM_CISO_ITEM &b) {
        if (a.state != b.state) return a.state > b.state;
        return CPT_COMPARE(&a.from, &b.from, nullptr) > 0;
    });
    bool moved = false;
    // Compares record ids place by place and stops at the first difference: 7, 9 turned into 9, 7
    // is found at place 0.
    for (size_t k = 0; k < before.size() && !moved; k++) moved = before[k] != l->items[k].recordId;
    uint32_t n = uint32_t(l->items.size());
    if (moved && (l->state & kLoaded)) tell(l, KELD_EVM_CISO_MSG_SORTED, &n);
}

// Replaces the item with the row's record id or appends a new one, so a row that arrives through
// both cursors is held once.
void setItem(List *l, const KELD_EVM_INGS_ROW &r)
{
    KELD_EVM_CISO_ITEM i = itemOf(r);
    const int32_t at = indexOf(l, r.recordId);
    if (at >= 0) l->items[size_t(at)] = i;
    else
        l->items.push_back(i);
    // While the list is being filled the owner hears nothing of single rows; firstHook reports the
    // whole count at the end.
    if (!(l->state & kLoaded)) return;
    uint32_t n = uint32_t(l->items.size());
    if (at >= 0) tell(l, KELD_EVM_CISO_MSG_CHANGED, nullptr, &i);
    else
        tell(l, KELD_EVM_CISO_MSG_ADDED, &n, &i);
    if ((l = listOf(l->id))) sort(l);
}

// The index must be in range. The id is saved before erasing because the message carries it, and
// the message comes last because the owner may dispose the list on it.
void removeAt(List *l, size_t at)
{
    uint32_t id = l->items[at].recordId;
    l->items.erase(l->items.begin() + ptrdiff_t(at));
    uint32_t n = uint32_t(l->items.size());
    tell(l, KELD_EVM_CISO_MSG_REMOVED, &n, &id);
}

// Decides which inserted rows enter the list. Rows already held are updated whatever their state.
bool shown(uint32_t state)
{
    return state == 5 || state == KELDEVM_INGS_RECORDING || state == KELDEVM_INGS_SCHEDULED;
}

// Ends a list for good; l is dead after the erase. The caller sees to it that no step is pending.
void freeList(List *l)
{
    const bool wasReady = l->state & kInitialised;
    // tell is silent while this bit is set, so it is cleared to let the last message through. That
    // message goes only to a list that became ready.
    l->state &= ~uint32_t(kDisposing);
    if (wasReady) tell(l, KELD_EVM_CISO_MSG_DISPOSED);
    // Set before the cursors are disposed, so that a hook they call on the way finds no list.
    l->state |= kDisposed;
    if (l->first) NTM_CURS_DISPOSE(&l->first);
    if (l->second) NTM_CURS_DISPOSE(&l->second);
    std::erase_if(sLists, [l](const std::unique_ptr<List> &p) { return p.get() == l; });
    if (sLists.empty() && sSweep) {
        CP_ASYNC_ABORT(sSweep, CP_ASYNC_ABORTED);
        sSweep = nullptr;
    }
}

// Called at the end of each cursor hook, by id, because the list may already be gone by then.
void checkDisposal(uint32_t id)
{
    List *l = anyListOf(id);
    if (l && (l->state & kDisposing) && !l->pending) freeList(l);
}

int32_t sweep(int32_t result, uintptr_t)
{
    // A nonzero result, such as the abort in freeList, is no regular tick and does no work.
    if (result) return 0;
    const uint32_t now = PLAT_TICKS();
    // The ids are copied first because removing an item calls the owner, who may open or dispose
    // lists meanwhile.
    std::vector<uint32_t> ids;
    for (auto &l : sLists) ids.push_back(l->id);
    // The list is found again for every item, since the owner may have disposed it on the last
    // removal. After a removal k stays, as the next item has moved into that place.
    for (uint32_t id : ids)
        for (size_t k = 0; List *l = listOf(id);) {
            if (k >= l->items.size()) break;
            const uint32_t due = l->items[k].deadline;
            // The signed difference survives a wrap of the tick counter: due 0xFFFFFFF0 and now
            // 0x10 give 32, so the item is due.
            if (due && int32_t(now - due) >= 0) removeAt(l, k);
            else
                k++;
        }
    return 0;
}

void startQuery(List *l)
{
    NTM_QUERY *q = NTM_QUERY_NEW(&l->first->desc);
    // The query asks for states from recording upwards, so rows in a lingering state are not
    // loaded at the start.
    const uint32_t scheduled = KELDEVM_INGS_RECORDING;
    // A view showing the state's name keys on the related id.
    const NTM_FIELD *f = NTM_CURS_GET_FIELD(l->first, KELDEVM_INGS_F_MSTA);
    const uint32_t keyFlags = f && (f->flags & NTM_FIELD_F_RELATION_ID) ? kKeyRelated : 0;
    if (!q || !NTM_QUERY_SET_KEY_VALUE_EXT(q, KELDEVM_INGS_F_MSTA, NTM_KEY_GREATER_EQUAL, &scheduled, nullptr, keyFlags) ||
        !NTM_CURS_QUERY(l->first, q, 0)) {
        CP_CORE_ERRORC("[CISO] Cannot ask for the ingest schedule", -1, nullptr);
        // No query-done message will follow, so the step is counted off here; otherwise the list
        // could never be freed.
        if (l->pending) l->pending--;
    }
    if (q) NTM_QUERY_DISPOSE(&q);
}

// Called for each cursor, in either order. It stores the cursor itself because the mount may be
// reported before NTM_CURS_NEW has returned to open.
void mounted(List *l, NTM_CURS *c, uint32_t bit)
{
    (bit == kFirstMounted ? l->first : l->second) = c;
    l->state |= bit;
    // The first of the two mounts ends here. Both must be in place before the query, so that
    // changes made during the loading reach the list through the second cursor.
    if ((l->state & (kFirstMounted | kSecondMounted)) != (kFirstMounted | kSecondMounted)) return;
    if (l->pending) l->pending--;
    // The owner has already let go of the list. No query is started, and the calling hook frees
    // the list through checkDisposal.
    if (l->state & kDisposing) return;
    l->state |= kInitialised;
    tell(l, KELD_EVM_CISO_MSG_READY);
    if (!(l = listOf(l->id))) return;
    // Counted before the query starts, so that a disposal in between waits for its end.
    l->pending++;
    startQuery(l);
}

int32_t firstHook(NTM_CURS *c, int32_t code, void *, uintptr_t id)
{
    List *l = anyListOf(uint32_t(id));
    if (!l) return 0;
    if (code == NTM_CURS_MSG_MOUNTED) {
        mounted(l, c, kFirstMounted);
    } else if (code == NTM_CURS_MSG_QUERY_DONE) {
        // The step is over even if the list is being disposed; checkDisposal below then frees it.
        if (l->pending) l->pending--;
        if (!(l->state & kDisposing)) {
            for (uint32_t k = 0; k < NTM_CURS_RECORD_COUNT(c, 0); k++)
                setItem(l, KELD_EVM_INGS_ROW_READ(c, NTM_CURS_RECORD_GET_Nth(c, 0, k)));
            sort(l);
            // Set after the rows are in and sorted, which keeps setItem and sort silent up to here
            // and gives the owner one message with the count.
            l->state |= kLoaded;
            uint32_t n = uint32_t(l->items.size());
            tell(l, KELD_EVM_CISO_MSG_LOADED, &n);
            // Later changes come through the second cursor.
            if ((l = anyListOf(uint32_t(id))) && l->first) NTM_CURS_DISPOSE(&l->first);
        }
    } else {
        return 0;
    }
    checkDisposal(uint32_t(id));
    return 0;
}

int32_t secondHook(NTM_CURS *c, int32_t code, void *param, uintptr_t id)
{
    List *l = anyListOf(uint32_t(id));
    if (!l) return 0;
    // A message without parameters gives null records, and the loops below then do nothing.
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    const auto *records = reinterpret_cast<const uint8_t *>(p ? p->item : 0);
    const uint32_t size = c->desc.d.recordSize;
    switch (code) {
    case NTM_CURS_MSG_MOUNTED: mounted(l, c, kSecondMounted); break;
    case NTM_CURS_MSG_RAW_INSERT:
    case NTM_CURS_MSG_RAW_MODIFY:
        // The records lie one after another, recordSize bytes each: with a size of 400, record 2
        // starts at 800. The list is found again each round because the owner may dispose it
        // during setItem.
        for (uint32_t k = 0; records && k < p->count && (l = listOf(uint32_t(id))); k++) {
            const KELD_EVM_INGS_ROW r = KELD_EVM_INGS_ROW_READ(c, records + size_t(k) * size);
            // A changed row that the list holds is taken even when its new state is not one to
            // show. This is how a finished recording gets its new state and its deadline.
            if (shown(r.state) || (code == NTM_CURS_MSG_RAW_MODIFY && indexOf(l, r.recordId) >= 0)) setItem(l, r);
        }
        break;
    case NTM_CURS_MSG_RAW_DELETE:
        // For deletes the records are bare 4-byte ids, not rows, so the step is the size of an id.
        for (uint32_t k = 0; records && k < p->count && (l = listOf(uint32_t(id))); k++) {
            uint32_t gone = 0;
            memcpy(&gone, records + size_t(k) * sizeof gone, sizeof gone);
            const int32_t at = indexOf(l, gone);
            if (at >= 0) removeAt(l, size_t(at));
        }
        break;
    default: return 0;
    }
    checkDisposal(uint32_t(id));
    return 0;
}

uint32_t open(const KELDACM_CLIENT_INFO *client, uint32_t options, KELD_EVM_CISO_OWNER hook,
              KELD_EVM_CISO_HOOK contentHook, uintptr_t refcon)
{
    if (!hook && !contentHook) return 0;
    auto made = std::make_unique<List>();
    List *l = made.get();
    if (client) {
        l->clientCopy = *client;
        l->client = &l->clientCopy;
    }
    l->id = ++sLastId;
    l->options = options;
    // One step stands for both mounts; mounted counts it off when the second arrives.
    l->pending = 1;
    l->hook = hook;
    l->contentHook = contentHook;
    l->refcon = refcon;
    l->items.reserve(kFirstItems);
    // Kept apart from l because the cursor hooks can run while the cursors are being made, and the
    // list may be freed there.
    const uint32_t id = l->id;
    // The list must be registered before the cursors exist, as their hooks find it by id.
    sLists.push_back(std::move(made));
    if (!sSweep) {
        CPD every{};
        every.seconds = KELD_EVM_CISO_SWEEP_SECONDS;
        if (!CP_ASYNC_NEW_INTERVAL(&sSweep, 0, &every, sweep, 0)) sSweep = nullptr;
    }
    CLS_CLIENT *conn = KELDACM_CLIENT_CONNECTION(l->client, KELDACM_CONN_EVENT);
    constexpr uint32_t kFlags = NTM_CURS_F_MOUNT_NO_WAIT;
    NTM_CURS *first = NTM_CURS_NEW(KELD_EVM_BASE_ID, KELDEVM_TABLE_INGS, kFlags | NTM_CURS_F_NO_ECHO, conn,
                                   firstHook, id);
    NTM_CURS *second = first ? NTM_CURS_NEW(KELD_EVM_BASE_ID, KELDEVM_TABLE_INGS,
                                            kFlags | NTM_CURS_F_RAW_ECHO | NTM_CURS_F_EMPTY_QUERY, conn, secondHook, id)
                             : nullptr;
    // Looked up again after the hooks may have run. If the list is gone, 0 is returned.
    l = anyListOf(id);
    if (!l) return 0;
    if (!first || !second || !sSweep) {
        CP_CORE_ERRORC("[CISO] Cannot open the ingest schedule", -1, nullptr);
        // Whatever cursor was made is handed to the list, so that freeList disposes it along with
        // the rest.
        if (first && !l->first) l->first = first;
        if (second && !l->second) l->second = second;
        l->pending = 0;
        l->state |= kDisposing;
        freeList(l);
        return 0;
    }
    // If the query was already answered during the creation, firstHook has disposed the first
    // cursor and cleared the pointer. Without the test for kLoaded the dead cursor would be stored
    // again.
    if (!l->first && !(l->state & kLoaded)) l->first = first;
    if (!l->second) l->second = second;
    return id;
}

// The field's bytes of an item.
void fieldOf(const KELD_EVM_CISO_ITEM &i, uint32_t field, void *value)
{
    // The copies go by memcpy because value may have any alignment. The caller's buffer must fit
    // the field: 4 bytes for a word.
    const auto word = [value](uint32_t v) { memcpy(value, &v, sizeof v); };
    // Strings carry their length in the first byte, so "Cam" copies 4 bytes. There is no closing
    // zero.
    const auto text = [value](const uint8_t *s) { memcpy(value, s, size_t(s[0]) + 1); };
    // Writes date, dash and timecode as one string of at most 255 characters, so the buffer needs
    // 256 bytes.
    const auto stamp = [value](const CPT &t) {
        uint8_t date[256] = {}, tc[16] = {};
        CPT_TO_STRING(&t, 0, 1, 0, 0, date);
        const SMPTERec r = CPT_TC(&t);
        SMPTE_TIME2STRING(&r, tc, 1);
        STR_SET_TEXT(static_cast<uint8_t *>(value), STR_TEXT(date) + " - " + STR_TEXT(tc), 255);
    };
    CPD d{};
    switch (field) {
    case 0: return word(i.recordId);
    case 1: return word(i.clipId);
    case 2: return word(i.groupId);
    case 3: return text(i.clipName);
    case 4: return text(i.name);
    case 5: return text(i.stateName);
    case 6: return word(i.state);
    case 7: return text(i.sourceName);
    case 8: return word(i.sourceId);
    case 9: return text(i.destinationName);
    case 10: return word(i.destinationId);
    case 11: *static_cast<uint8_t *>(value) = i.automatic; return;
    case 12: return text(i.userName);
    case 13: return word(i.userId);
    case 14: memcpy(value, &i.from, sizeof i.from); return;
    case 15: return stamp(i.from);
    case 16: memcpy(value, &i.to, sizeof i.to); return;
    case 17: return stamp(i.to);
    case 18:
        // The length is worked out from end and start on each call; the item does not store it.
        CPT_COMPARE(&i.to, &i.from, &d);
        memcpy(value, &d, sizeof d);
        return;
    case 19: {
        CPT_COMPARE(&i.to, &i.from, &d);
        CPD_TO_STRING(&d, static_cast<uint8_t *>(value));
        return;
    }
    case 20: memcpy(value, i.data, sizeof i.data); return;
    default: return text(i.description);
    }
}

// The cursor of one row to be marked done (its id the user word): fetched
// once mounted, written once fetched, gone once written.
int32_t markHook(NTM_CURS *c, int32_t code, void *param, uintptr_t recordId)
{
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    if (code == NTM_CURS_MSG_MOUNTED) {
        const uint32_t id = uint32_t(recordId);
        // The id to fetch is the cursor's user word, so this works without the list, which may be
        // disposed meanwhile. If the fetch cannot start, no further message would free the cursor,
        // so it is disposed here.
        if (!NTM_CURS_FETCH_BY_ID(c, &id, 1, 0, 0)) {
            CP_CORE_ERRORC("[CISO] Cannot fetch the recording to mark it done", -1, nullptr);
            NTM_CURS_DISPOSE(&c);
        }
    } else if (code == NTM_CURS_MSG_QUERY_DONE) {
        // Each step needs the one before it. An empty result, when the row no longer exists, fails
        // at the first test and is logged. On success the cursor stays open to wait for the
        // modified message.
        if (NTM_CURS_RECORD_COUNT(c, 0) && NTM_CURS_RECORD_TO_SELECTION(c, nullptr, 0, 0) &&
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELDEVM_INGS_F_MSTA, 0, KELDEVM_INGS_DONE) && NTM_CURS_SELECTION_MODIFY(c, 0))
            return 0;
        CP_CORE_ERRORC("[CISO] Cannot mark the recording done", -1, nullptr);
        NTM_CURS_DISPOSE(&c);
    } else if (code == NTM_CURS_MSG_MODIFIED) {
        if (p && !p->flag) CP_CORE_ERRORC("[CISO] The recording was not marked done", -1, nullptr);
        // The last step, reached whether the write was taken or not; the cursor has no other owner
        // to dispose it.
        NTM_CURS_DISPOSE(&c);
    } else if (code == NTM_CURS_MSG_MOUNT_REFUSED) {
        NTM_CURS_REPORT_REFUSED("[CISO] Cannot mark the recording done", KELD_EVM_BASE_ID, KELDEVM_TABLE_INGS, 0);
        NTM_CURS_DISPOSE(&c);
    }
    return 0;
}

uint32_t newForContent(KELDACM_CLIENT_INFO *client, uint32_t options, KELD_EVM_CISO_HOOK hook, uintptr_t refcon)
{
    return open(client, options, nullptr, hook, refcon);
}

}  // namespace

uint32_t KELD_EVM_CISO_NEW(const KELDACM_CLIENT_INFO *client, uint32_t options, KELD_EVM_CISO_OWNER hook,
                           uintptr_t refcon)
{
    return open(client, options, hook, nullptr, refcon);
}

// An unknown id, or a list already being disposed, is ignored. With no step pending the list is
// freed at once.
void KELD_EVM_CISO_DISPOSE(uint32_t list)
{
    List *l = listOf(list);
    if (!l) return;
    if (!l->pending) {
        l->state |= kDisposing;
        return freeList(l);
    }
    tell(l, KELD_EVM_CISO_MSG_DISPOSED);
    // The owner has just had its disposed message, so kInitialised is cleared to keep freeList
    // from sending a second one. The list then stays, silent, until its pending step ends.
    l->state = (l->state | kDisposing) & ~uint32_t(kInitialised);
}

int32_t KELD_EVM_CISO_PROPERTY_GET(uint32_t list, uint32_t property, uint32_t *value)
{
    const List *l = listOf(list);
    if (!l || !value) return 0;
    // The count includes items that are only lingering until their deadline.
    if (property == KELD_EVM_CISO_PROP_COUNT) *value = uint32_t(l->items.size());
    else if (property == KELD_EVM_CISO_PROP_RECORDING)
        *value = uint32_t(std::count_if(l->items.begin(), l->items.end(), [](const KELD_EVM_CISO_ITEM &i) {
            return i.state == KELDEVM_INGS_RECORDING;
        }));
    else
        return 0;
    return 1;
}

// The index follows the current order and is stale after any added, removed or sorted message. Use
// KELD_EVM_CISO_ITEM_INDEX_FIND_BY_ID to get it anew.
int32_t KELD_EVM_CISO_ITEM_FIELD_GET(uint32_t list, uint32_t field, uint32_t index, void *value)
{
    const List *l = listOf(list);
    if (!l || index >= l->items.size() || !value) return 0;
    // A field beyond the last returns 1 and leaves the value untouched.
    if (field > KELD_EVM_CISO_FIELD_LAST) return 1;
    fieldOf(l->items[index], field, value);
    return 1;
}

// A nonzero clipId decides alone and recordId is then ignored. If several items share the clip,
// the first in the current order is found.
int32_t KELD_EVM_CISO_ITEM_INDEX_FIND_BY_ID(uint32_t list, uint32_t recordId, uint32_t *index, uint32_t clipId)
{
    const List *l = listOf(list);
    if (!l || !index) return 0;
    for (size_t k = 0; k < l->items.size(); k++)
        if (clipId ? l->items[k].clipId == clipId : l->items[k].recordId == recordId) {
            *index = uint32_t(k);
            return 1;
        }
    return 0;
}

// Takes only rows that this list holds. A result of 1 means that the cursor was opened, not that
// the row was written: markHook does the rest later and logs any failure.
int32_t KELD_EVM_CISO_ITEM_MARK_AS_DONE(uint32_t list, uint32_t recordId)
{
    const List *l = listOf(list);
    if (!l || indexOf(l, recordId) < 0) return 0;
    CLS_CLIENT *conn = KELDACM_CLIENT_CONNECTION(l->client, KELDACM_CONN_EVENT);
    if (!NTM_CURS_NEW(KELD_EVM_BASE_ID, KELDEVM_TABLE_INGS, NTM_CURS_F_RAW | NTM_CURS_F_MOUNT_NO_WAIT | NTM_CURS_F_NO_ECHO,
                      conn, markHook, recordId)) {
        CP_CORE_ERRORC("[CISO] Cannot open the recording to mark it done", -1, nullptr);
        return 0;
    }
    return 1;
}

void KELD_EVM_CISO_REGISTER(void)
{
    // The content client reaches the lists through this table. Lists made by it get the hook with
    // the single data pointer.
    gKELD_COM_EVM = {newForContent, KELD_EVM_CISO_DISPOSE, KELD_EVM_CISO_ITEM_FIELD_GET,
                     KELD_EVM_CISO_ITEM_INDEX_FIND_BY_ID};
}
