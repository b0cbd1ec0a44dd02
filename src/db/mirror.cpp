/*
 * mirror.cpp -- synchronisation sets: creation and disposal, the table
 * entries and their cursors, the synchronisation steps, the deletion of
 * what the remote table lacks, and the tracking of remote echoes (see
 * mirror.h).
 *
 * The synchronisation of one table, step by step:
 *   both remote cursors mounted, transaction running
 *     -> remote query (paged)          message 4, progress 0
 *     -> a part arrives (8)            moved into the local cursor's
 *                                      selection, fetched locally by id
 *     -> local fetch done (9)          replaced records modified, new ones
 *                                      inserted (11, 12)
 *     -> progress step                 message 5; continue the remote query
 *                                      or, once it is complete, delete
 *     -> remote query complete (9)     ...
 *     -> local query of every record   sorted ids merged against it; the
 *                                      ones never received deleted (13)
 *     -> table done                    message 7; the set finishes at busy 0
 */
#include "db/mirror.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "comm/client.h"
#include "core/memory.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/curshook.h"
#include "db/query.h"
#include "db/trans.h"

NTM_MS *gNTM_MS;
uint32_t gNTM_MS_ID = 1;

namespace {

constexpr uint32_t kLocalSyncFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO | NTM_CURS_F_EMPTY_QUERY;
constexpr uint32_t kLocalFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
constexpr uint32_t kRemoteSyncFlags = kLocalSyncFlags | NTM_CURS_F_PAGED | NTM_CURS_F_MOUNT_NO_WAIT;
constexpr uint32_t kRemoteTrackFlags =
    NTM_CURS_F_RAW | NTM_CURS_F_EMPTY_QUERY | NTM_CURS_F_RAW_ECHO | NTM_CURS_F_MOUNT_NO_WAIT;
static_assert(kRemoteSyncFlags == 0x28083 && kRemoteTrackFlags == 0x20281);

int32_t syncLocalHook(NTM_CURS *c, int32_t code, void *param, uintptr_t user);
int32_t syncDeleteLocalHook(NTM_CURS *c, int32_t code, void *param, uintptr_t user);
int32_t trackLocalHook(NTM_CURS *c, int32_t code, void *param, uintptr_t user);
int32_t modifyLocalHook(NTM_CURS *c, int32_t code, void *param, uintptr_t user);
int32_t syncRemoteHook(NTM_CURS *c, int32_t code, void *param, uintptr_t user);
int32_t trackRemoteHook(NTM_CURS *c, int32_t code, void *param, uintptr_t user);

void logError(const char *text, const NTM_MS_TABLE *t)
{
    char info[64];
    const uint32_t id = t ? t->tableId : 0;
    snprintf(info, sizeof info, "table %c%c%c%c", char(id >> 24), char(id >> 16), char(id >> 8), char(id));
    NTM_LOG_MESSAGE(text, info, t && t->set ? t->set->id : 0, -1, NTM_LOG_GENERAL, nullptr);
}

/* ---- sets ---------------------------------------------------------------------------- */

void unlinkSet(NTM_MS *s)
{
    for (NTM_MS **p = &gNTM_MS; *p; p = &(*p)->next) {
        if (*p != s) continue;
        *p = s->next;
        return;
    }
}

void dropCursor(NTM_CURS **c, NTM_CURS_HOOK_PROC proc, NTM_MS_TABLE *t)
{
    if (!*c) return;
    NTM_CURS_REM_HOOK(*c, proc, reinterpret_cast<uintptr_t>(t));
    NTM_CURS_DISPOSE(c);
    *c = nullptr;
}

void freeEntry(NTM_MS_TABLE *t)
{
    if (t->syncLocal) NTM_CURS_REM_HOOK(t->syncLocal, syncDeleteLocalHook, reinterpret_cast<uintptr_t>(t));
    dropCursor(&t->syncLocal, syncLocalHook, t);
    dropCursor(&t->trackLocal, trackLocalHook, t);
    dropCursor(&t->modifyLocal, modifyLocalHook, t);
    dropCursor(&t->syncRemote, syncRemoteHook, t);
    dropCursor(&t->trackRemote, trackRemoteHook, t);
    NTM_QUERY_DISPOSE(&t->query);
    delete t;
}

void unlinkEntry(NTM_MS *s, NTM_MS_TABLE *t)
{
    for (NTM_MS_TABLE **p = &s->tables; *p; p = &(*p)->next) {
        if (*p != t) continue;
        *p = t->next;
        return;
    }
}

// Frees the set when disposal was asked for and no step is outstanding;
// true when it did (the caller then touches nothing of it).
bool freeIfPossible(NTM_MS *s)
{
    if (!(s->flags & NTM_MS_F_DISPOSE) || s->busy) return false;
    unlinkSet(s);   // first: hooks told during the cursors' disposal find nothing
    if ((s->flags & NTM_MS_F_ANNOUNCED) && !(s->flags & NTM_MS_F_SILENT) && s->callback) {
        s->flags |= NTM_MS_F_SILENT;
        s->callback(s->id, NTM_MS_MSG_DISPOSED, nullptr, nullptr, s->reference);
    }
    if (s->transaction) NTM_BASE_TRANSACTION_END(s->localBase, s->transaction);
    while (NTM_MS_TABLE *t = s->tables) {
        s->tables = t->next;
        freeEntry(t);
    }
    delete s;
    return true;
}

// The owner hears a message; the set is held busy meanwhile (a disposal
// from inside waits for it). false when the set is gone afterwards.
bool tell(NTM_MS *s, int32_t msg, void *data = nullptr, void *extra = nullptr)
{
    if ((s->flags & NTM_MS_F_SILENT) || !s->callback) return true;
    s->busy++;
    s->callback(s->id, msg, data, extra, s->reference);
    s->busy--;
    return !freeIfPossible(s);
}

// Gives back a busy unit the entry holds (once); false when that freed
// the set.
bool release(NTM_MS_TABLE *t, uint32_t hold)
{
    NTM_MS *s = t->set;
    if (!(t->flags & hold)) return true;
    t->flags &= ~hold;
    if (s->busy) s->busy--;
    return !freeIfPossible(s);
}

bool entryAlive(uint32_t setId, const NTM_MS_TABLE *t)
{
    NTM_MS *s = _NTM_MS_FIND_BY_ID(setId);
    if (!s) return false;
    for (NTM_MS_TABLE *e = s->tables; e; e = e->next)
        if (e == t) return true;
    return false;
}

// Every step done: message 3, then the transaction ends (message 8).
void synchroDone(NTM_MS *s)
{
    if (s->busy || (s->flags & NTM_MS_F_FINISHED)) return;
    s->flags |= NTM_MS_F_FINISHED;
    bool broken = false;
    for (const NTM_MS_TABLE *t = s->tables; t; t = t->next) broken |= (t->flags & NTM_MS_T_BROKEN) != 0;
    if (!broken && !tell(s, NTM_MS_MSG_ALL_SYNCED)) return;
    if (freeIfPossible(s)) return;
    if (s->transaction) NTM_BASE_TRANSACTION_END(s->localBase, s->transaction);
    s->transaction = 0;
    s->flags &= ~NTM_MS_F_TRANSACTION;
    tell(s, NTM_MS_MSG_TRANSACTION_END);
}

/* ---- synchronisation ------------------------------------------------------------------ */

uint32_t recordSize(const NTM_CURS *c) { return c->desc.d.recordSize; }

bool tellProgress(NTM_MS_TABLE *t, uint32_t percent)
{
    return tell(t->set, NTM_MS_MSG_PROGRESS, &t->tableId, &percent);
}

// Starts the remote query when both remote cursors are mounted.
void startQuery(NTM_MS_TABLE *t)
{
    NTM_MS *s = t->set;
    const uint32_t both = NTM_MS_T_SYNC_MOUNTED | NTM_MS_T_TRACK_MOUNTED;
    if ((t->flags & both) != both || (t->flags & (NTM_MS_T_QUERY_STARTED | NTM_MS_T_FAILED))) return;
    if (!(s->flags & NTM_MS_F_TRANSACTION) || (s->flags & NTM_MS_F_DISPOSE) || !t->syncRemote) return;
    if (t->query) {
        NTM_QUERY *q = NTM_QUERY_CLONE(t->query);
        if (!q) {
            logError("[GENERAL] Mirror: no memory for the query", t);
            return;
        }
        NTM_CURS_SET_QUERY(t->syncRemote, q);
    }
    s->busy++;
    t->flags |= NTM_MS_T_HOLD_SYNC | NTM_MS_T_QUERY_STARTED;
    t->received = t->expected = 0;
    t->ids.clear();
    const uint32_t setId = s->id;
    if (!tell(s, NTM_MS_MSG_QUERY_START, &t->tableId)) return;
    if (!entryAlive(setId, t) || !t->syncRemote) return;
    t->syncRemote->spooledCount = NTM_NONE;   // the engine's completion sets the count put out
    if (!NTM_CURS_QUERY(t->syncRemote, nullptr, 0)) {
        logError("[GENERAL] Mirror: the remote query could not be sent", t);
        if (!entryAlive(setId, t)) return;
        t->flags |= NTM_MS_T_BROKEN;
        if (!release(t, NTM_MS_T_HOLD_SYNC)) return;
        synchroDone(s);
        return;
    }
    if (entryAlive(setId, t)) tellProgress(t, 0);
}

void remoteCursorsOpen(NTM_MS_TABLE *t)
{
    NTM_MS *s = t->set;
    if (!release(t, NTM_MS_T_HOLD_MOUNT)) return;
    if ((s->flags & NTM_MS_F_TRANSACTION) && !(s->flags & NTM_MS_F_DISPOSE)) startQuery(t);
}

// A table's synchronisation ends (done or broken): its unit goes back and
// the set may finish.
void tableEnded(NTM_MS_TABLE *t, bool synced)
{
    NTM_MS *s = t->set;
    const uint32_t setId = s->id;
    dropCursor(&t->syncRemote, syncRemoteHook, t);
    if (t->syncLocal) {
        NTM_CURS_REM_HOOK(t->syncLocal, syncLocalHook, reinterpret_cast<uintptr_t>(t));
        dropCursor(&t->syncLocal, syncDeleteLocalHook, t);
    }
    t->ids.clear();
    t->ids.shrink_to_fit();
    if (!release(t, NTM_MS_T_HOLD_SYNC)) return;
    if (synced && !tell(s, NTM_MS_MSG_TABLE_SYNCED, &t->tableId)) return;
    if (NTM_MS *still = _NTM_MS_FIND_BY_ID(setId)) synchroDone(still);
}

// The remote query ended: either every record arrived and the local ones
// the remote lacks go, or it broke off and nothing is deleted.
void deleteRecords(NTM_MS_TABLE *t)
{
    NTM_MS *s = t->set;
    const uint32_t setId = s->id;
    const bool whole = (t->flags & NTM_MS_T_ENDED_NORMALLY) && t->received >= t->expected;
    if (!whole) {
        logError("[GENERAL] Mirror: the remote query broke off; no local record deleted", t);
        t->flags |= NTM_MS_T_BROKEN;
        tableEnded(t, false);
        return;
    }
    if (!tellProgress(t, 100) || !entryAlive(setId, t)) return;
    dropCursor(&t->syncRemote, syncRemoteHook, t);
    NTM_CURS *local = t->syncLocal;
    if (!local) return tableEnded(t, false);
    NTM_CURS_REM_HOOK(local, syncLocalHook, reinterpret_cast<uintptr_t>(t));
    NTM_CURS_ADD_HOOK(local, syncDeleteLocalHook, reinterpret_cast<uintptr_t>(t));
    std::sort(t->ids.begin(), t->ids.end());
    if (t->query) {
        if (NTM_QUERY *q = NTM_QUERY_CLONE(t->query)) NTM_CURS_SET_QUERY(local, q);
    }
    if (!tell(s, NTM_MS_MSG_DELETING, &t->tableId) || !entryAlive(setId, t)) return;
    if (!t->syncLocal || !NTM_CURS_QUERY(t->syncLocal, nullptr, 0)) {
        if (!entryAlive(setId, t)) return;
        logError("[GENERAL] Mirror: the local records could not be listed", t);
        t->flags |= NTM_MS_T_BROKEN;
        tableEnded(t, false);
    }
}

void partArrived(NTM_MS_TABLE *t, NTM_CURS *remote);

// After a part's writes: progress, then the next part or the deletion.
void progressStep(NTM_MS_TABLE *t)
{
    const uint32_t setId = t->set->id;
    if (!tellProgress(t, _NTM_MS_PROGRESS(t->received, t->expected)) || !entryAlive(setId, t)) return;
    t->flags &= ~NTM_MS_T_FETCHING;
    if (t->syncRemote && t->syncRemote->recordCount) {   // a part came while this one was written
        partArrived(t, t->syncRemote);
        return;
    }
    if (t->flags & NTM_MS_T_QUERY_COMPLETE) {
        deleteRecords(t);
        return;
    }
    if (t->syncRemote && !NTM_CURS_CONTINUE(t->syncRemote)) {
        if (!entryAlive(setId, t)) return;
        logError("[GENERAL] Mirror: the remote query could not go on", t);   // its completion ends it
    }
}

// When disposal was asked for, a hook gives back the entry's units; true
// when the caller is to stop.
bool disposing(NTM_MS_TABLE *t)
{
    if (!(t->set->flags & NTM_MS_F_DISPOSE)) return false;
    if (release(t, NTM_MS_T_HOLD_SYNC)) release(t, NTM_MS_T_HOLD_MOUNT);
    return true;
}

// A part of the remote query: its records go to the local cursor's
// selection and are looked up locally by id.
void partArrived(NTM_MS_TABLE *t, NTM_CURS *remote)
{
    if (disposing(t)) return;
    NTM_CURS *local = t->syncLocal;
    const uint32_t n = remote->recordCount;
    t->expected = remote->expectedCount;
    if (!n || !local || (t->flags & NTM_MS_T_FETCHING)) return;   // a part still being written: this one waits
    if (recordSize(local) != recordSize(remote)) {
        logError("[GENERAL] Mirror: the local and remote layouts differ", t);
        NTM_CURS_DATA_DISPOSE(remote, 0);
        return;
    }
    const uint32_t size = recordSize(remote);
    auto *block = static_cast<uint8_t *>(MEM_NEW_PTR(n * size, MEM_F_ALLOC));
    std::vector<uint32_t> ids(n);
    if (!block) {
        logError("[GENERAL] Mirror: no memory for a part", t);
        return;
    }
    memcpy(block, MEM_BUF_GET_DATA(remote->records), size_t(n) * size);
    for (uint32_t i = 0; i < n; i++) ids[i] = NTM_GET<uint32_t>(block + size_t(i) * size);
    t->received += n;
    const uint32_t setId = t->set->id;
    NTM_CURS_DATA_DISPOSE(remote, 0);
    if (!entryAlive(setId, t) || !t->syncLocal) {
        MEM_DISPOSE_PTR(&block);
        return;
    }
    NTM_CURS_DATA_DISPOSE(t->syncLocal, 0);
    NTM_CURS_SELECTION_SET(t->syncLocal, block, n);
    if (!entryAlive(setId, t)) return;
    t->flags |= NTM_MS_T_FETCHING;
    t->ids.insert(t->ids.end(), ids.begin(), ids.end());
    if (!NTM_CURS_FETCH_BY_ID(t->syncLocal, ids.data(), n, 0, 0)) {
        if (!entryAlive(setId, t)) return;
        logError("[GENERAL] Mirror: the local fetch could not start", t);
        t->flags |= NTM_MS_T_BROKEN;
        t->flags &= ~NTM_MS_T_ENDED_NORMALLY;
        tableEnded(t, false);
    }
}

// The replaced local records (the record list) go to the selection and
// are modified; false when there were none.
bool modifyReplaced(NTM_MS_TABLE *t)
{
    NTM_CURS *c = t->syncLocal;
    if (!c || !c->recordCount) return false;
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (!NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 1)) return false;
    NTM_CURS_DATA_DISPOSE(c, 0);
    const int32_t sent = NTM_CURS_SELECTION_MODIFY(c, 0);
    NTM_CURS_DATA_DISPOSE(c, 1);
    return sent != 0;
}

// The local fetch of a part's ids is done: the local list holds the
// records that exist, the selection the remote ones. Each existing record
// takes the remote copy; the rest are new.
void localFetchDone(NTM_MS_TABLE *t)
{
    if (disposing(t)) return;
    NTM_CURS *c = t->syncLocal;
    const uint32_t size = recordSize(c);
    std::unordered_map<uint32_t, uint32_t> remote;   // id -> selection index
    remote.reserve(c->selectionCount);
    for (uint32_t i = 0; i < c->selectionCount; i++) remote[NTM_CURS_RECORD_GET_ID(c, 1, i)] = i;
    std::vector<uint8_t> taken(c->selectionCount, 0);
    for (uint32_t i = 0; i < c->recordCount; i++) {
        auto it = remote.find(NTM_CURS_RECORD_GET_ID(c, 0, i));
        if (it == remote.end()) continue;
        memcpy(_NTM_CURS_RECORD_AT(c, 0, i), _NTM_CURS_RECORD_AT(c, 1, it->second), size);
        taken[it->second] = 1;
    }
    uint32_t fresh = 0;
    for (uint32_t i = 0; i < c->selectionCount; i++) {
        if (taken[i]) continue;
        if (fresh != i) memcpy(c->selection + size_t(fresh) * size, c->selection + size_t(i) * size, size);
        fresh++;
    }
    const uint32_t setId = t->set->id;
    if (fresh) {
        c->selectionCount = fresh;
        const int32_t sent = NTM_CURS_SELECTION_INSERT(c, 0);
        if (!entryAlive(setId, t)) return;
        if (t->syncLocal) NTM_CURS_DATA_DISPOSE(t->syncLocal, 1);
        if (sent) return;   // the replaced ones follow on its completion
        logError("[GENERAL] Mirror: new records could not be inserted", t);
    } else {
        NTM_CURS_DATA_DISPOSE(c, 1);
    }
    if (!entryAlive(setId, t)) return;
    if (modifyReplaced(t)) return;
    if (entryAlive(setId, t)) progressStep(t);
}

// The local records of the table are listed: those whose ids never came
// from the remote table are deleted (both sides sorted, one merge walk).
void localListed(NTM_MS_TABLE *t)
{
    if (disposing(t)) return;
    NTM_CURS *c = t->syncLocal;
    if (c->recordCount) {
        std::vector<uint32_t> local(c->recordCount);
        for (uint32_t i = 0; i < c->recordCount; i++) local[i] = NTM_CURS_RECORD_GET_ID(c, 0, i);
        std::sort(local.begin(), local.end());
        size_t r = 0;
        for (uint32_t id : local) {
            while (r < t->ids.size() && t->ids[r] < id) r++;
            if (r < t->ids.size() && t->ids[r] == id) continue;
            NTM_CURS_RECORD_DELETE_BY_ID(c, id);
        }
    }
    t->ids.clear();
    t->ids.shrink_to_fit();
    const uint32_t setId = t->set->id;
    NTM_CURS_DATA_DISPOSE(c, 0);
    if (!entryAlive(setId, t) || !t->syncLocal) return;
    if (t->syncLocal->deleteCount && NTM_CURS_DELETED_DELETE(t->syncLocal, 0)) return;   // ends on 13
    if (entryAlive(setId, t)) tableEnded(t, true);
}

/* ---- tracking ------------------------------------------------------------------------- */

// A selection of the cursor with a copy of n records (those that fit the
// query, when given); the count taken.
uint32_t selectCopy(NTM_CURS *c, const uint8_t *records, uint32_t n, const NTM_QUERY *q)
{
    const uint32_t size = recordSize(c);
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (!n || !size) return 0;
    auto *block = static_cast<uint8_t *>(MEM_NEW_PTR(n * size, MEM_F_ALLOC));
    if (!block) return 0;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t *r = records + size_t(i) * size;
        if (q && !NTM_QUERY_RECORD_FITS(q, &c->desc, r)) continue;
        memcpy(block + size_t(kept++) * size, r, size);
    }
    if (!kept) {
        MEM_DISPOSE_PTR(&block);
        return 0;
    }
    NTM_CURS_SELECTION_SET(c, block, kept);
    return kept;
}

void modifyNext(NTM_MS_TABLE *t);

void trackInserted(NTM_MS_TABLE *t, const uint8_t *records, uint32_t n)
{
    NTM_CURS *c = t->trackLocal;
    if (!c || !records || recordSize(c) != recordSize(t->trackRemote)) return;
    if (!selectCopy(c, records, n, t->query)) return;
    NTM_CURS_SELECTION_INSERT(c, 0);
    if (_NTM_CURS_EXISTS(c)) NTM_CURS_DATA_DISPOSE(c, 1);
}

void trackModified(NTM_MS_TABLE *t, const uint8_t *records, uint32_t n)
{
    NTM_CURS *c = t->trackLocal;
    if (!c || !records || !n || recordSize(c) != recordSize(t->trackRemote)) return;
    if (!t->query) {
        if (!selectCopy(c, records, n, nullptr)) return;
        NTM_CURS_SELECTION_MODIFY(c, 0);
        if (_NTM_CURS_EXISTS(c)) NTM_CURS_DATA_DISPOSE(c, 1);
        return;
    }
    NTM_MS_MODIFY_ECHO e{n, std::vector<uint8_t>(records, records + size_t(n) * recordSize(c))};
    t->modifyQueue.push_back(std::move(e));
    modifyNext(t);
}

void trackDeleted(NTM_MS_TABLE *t, const uint32_t *ids, uint32_t n)
{
    NTM_CURS *c = t->trackLocal;
    if (!c || !ids || !n) return;
    if (t->query) {
        NTM_CURS_FETCH_BY_ID(c, ids, n, 0, 0);   // its completion deletes what fits
        return;
    }
    for (uint32_t i = 0; i < n; i++) NTM_CURS_RECORD_DELETE_BY_ID(c, ids[i]);
    NTM_CURS_DELETED_DELETE(c, 0);
}

// The fetched local copies of remotely deleted records: those that fit
// the mirror's query go.
void trackFetched(NTM_MS_TABLE *t)
{
    NTM_CURS *c = t->trackLocal;
    for (uint32_t i = 0; i < c->recordCount; i++) {
        if (t->query && !NTM_QUERY_RECORD_FITS(t->query, &c->desc, _NTM_CURS_RECORD_AT(c, 0, i))) continue;
        NTM_CURS_RECORD_DELETE_BY_ID(c, NTM_CURS_RECORD_GET_ID(c, 0, i));
    }
    if (c->deleteCount) NTM_CURS_DELETED_DELETE(c, 0);
    if (_NTM_CURS_EXISTS(c)) NTM_CURS_DATA_DISPOSE(c, 0);
}

// The next queued modify echo: its records go to the modify cursor's
// selection and their local copies are fetched.
void modifyNext(NTM_MS_TABLE *t)
{
    if ((t->flags & NTM_MS_T_MODIFYING) || t->modifyQueue.empty()) return;
    NTM_MS *s = t->set;
    if (!t->modifyLocal) {
        t->modifyLocal = NTM_CURS_NEW(s->localBase, t->tableId, kLocalFlags, nullptr, modifyLocalHook,
                                      reinterpret_cast<uintptr_t>(t));
        if (!t->modifyLocal) {
            logError("[GENERAL] Mirror: no modify cursor", t);
            return;
        }
    }
    NTM_CURS *c = t->modifyLocal;
    NTM_MS_MODIFY_ECHO e = std::move(t->modifyQueue.front());
    t->modifyQueue.pop_front();
    if (recordSize(c) * uint64_t(e.count) != e.records.size()) return modifyNext(t);
    NTM_CURS_DATA_DISPOSE(c, 0);
    if (!selectCopy(c, e.records.data(), e.count, nullptr)) return modifyNext(t);
    std::vector<uint32_t> ids(e.count);
    for (uint32_t i = 0; i < e.count; i++) ids[i] = NTM_CURS_RECORD_GET_ID(c, 1, i);
    t->flags &= ~(NTM_MS_T_MOD_INSERTED | NTM_MS_T_MOD_MODIFIED);
    t->flags |= NTM_MS_T_MODIFYING;
    if (!NTM_CURS_FETCH_BY_ID(c, ids.data(), e.count, 0, 0)) {
        t->flags &= ~NTM_MS_T_MODIFYING;
        logError("[GENERAL] Mirror: a modify echo could not be applied", t);
    }
}

void modifyStepDone(NTM_MS_TABLE *t, uint32_t bit)
{
    t->flags |= bit;
    const uint32_t both = NTM_MS_T_MOD_INSERTED | NTM_MS_T_MOD_MODIFIED;
    if ((t->flags & both) != both || !(t->flags & NTM_MS_T_MODIFYING)) return;
    t->flags &= ~NTM_MS_T_MODIFYING;
    modifyNext(t);
}

// The local copies of a modify echo's records are here: each remote record
// is modified, inserted or dropped by whether it and its local copy fit
// the mirror's query.
void modifyFetched(NTM_MS_TABLE *t)
{
    NTM_CURS *c = t->modifyLocal;
    const uint32_t size = recordSize(c);
    std::unordered_map<uint32_t, uint32_t> local;   // id -> record list index
    for (uint32_t i = 0; i < c->recordCount; i++) local[NTM_CURS_RECORD_GET_ID(c, 0, i)] = i;
    std::vector<uint8_t> toModify, toInsert;
    uint32_t modifyCount = 0, insertCount = 0;
    for (uint32_t i = 0; i < c->selectionCount; i++) {
        const uint8_t *r = _NTM_CURS_RECORD_AT(c, 1, i);
        auto it = local.find(NTM_GET<uint32_t>(r));
        const bool fits = !t->query || NTM_QUERY_RECORD_FITS(t->query, &c->desc, r);
        const bool exists = it != local.end();
        if (exists && (fits || NTM_QUERY_RECORD_FITS(t->query, &c->desc, _NTM_CURS_RECORD_AT(c, 0, it->second)))) {
            toModify.insert(toModify.end(), r, r + size);
            modifyCount++;
        } else if (!exists && fits) {
            toInsert.insert(toInsert.end(), r, r + size);
            insertCount++;
        }
    }
    NTM_CURS_DATA_DISPOSE(c, 0);
    const uint32_t setId = t->set->id;
    bool modifying = false, inserting = false;
    if (modifyCount && selectCopy(c, toModify.data(), modifyCount, nullptr)) {
        modifying = NTM_CURS_SELECTION_MODIFY(c, 0) != 0;
        if (!entryAlive(setId, t) || !t->modifyLocal) return;
    }
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (insertCount && selectCopy(c, toInsert.data(), insertCount, nullptr)) {
        inserting = NTM_CURS_SELECTION_INSERT(c, 0) != 0;
        if (!entryAlive(setId, t) || !t->modifyLocal) return;
    }
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (!inserting) t->flags |= NTM_MS_T_MOD_INSERTED;
    if (!modifying) t->flags |= NTM_MS_T_MOD_MODIFIED;
    modifyStepDone(t, 0);
}

/* ---- hooks ---------------------------------------------------------------------------- */

NTM_MS_TABLE *entryOf(uintptr_t user) { return reinterpret_cast<NTM_MS_TABLE *>(user); }

int32_t syncRemoteHook(NTM_CURS *c, int32_t code, void *param, uintptr_t user)
{
    NTM_MS_TABLE *t = entryOf(user);
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        if (p->flag) return 0;   // a re-mount after a lost connection: the set does not restart
        t->flags |= NTM_MS_T_SYNC_MOUNTED;
        if (t->flags & NTM_MS_T_FAILED) {
            NTM_MS *s = t->set;
            t->flags &= ~NTM_MS_T_HOLD_MOUNT;
            if (s->busy) s->busy--;
            unlinkEntry(s, t);
            freeEntry(t);
            freeIfPossible(s);
            return 0;
        }
        if (t->flags & NTM_MS_T_TRACK_MOUNTED) remoteCursorsOpen(t);
        return 0;
    case NTM_CURS_MSG_RECEIVED: partArrived(t, c); return 0;
    case NTM_CURS_MSG_QUERY_DONE:
        if (disposing(t) || !(t->flags & NTM_MS_T_QUERY_STARTED)) return 0;
        t->flags |= NTM_MS_T_QUERY_COMPLETE;
        // Ended by the engine (not by a lost connection), still mounted, and
        // every record the engine put out here.
        if (c->mounted && c->client && CLS_CLIENT_IS_ONLINE(c->client) && c->spooledCount != NTM_NONE &&
            t->received + c->recordCount == c->spooledCount)
            t->flags |= NTM_MS_T_ENDED_NORMALLY;
        if (!(t->flags & NTM_MS_T_FETCHING)) deleteRecords(t);
        return 0;
    default: return 0;
    }
}

int32_t trackRemoteHook(NTM_CURS *, int32_t code, void *param, uintptr_t user)
{
    NTM_MS_TABLE *t = entryOf(user);
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        if (p->flag) return 0;
        t->flags |= NTM_MS_T_TRACK_MOUNTED;
        if (t->flags & NTM_MS_T_SYNC_MOUNTED) remoteCursorsOpen(t);
        return 0;
    case NTM_CURS_MSG_RAW_INSERT: trackInserted(t, reinterpret_cast<const uint8_t *>(p->item), p->count); return 0;
    case NTM_CURS_MSG_RAW_MODIFY: trackModified(t, reinterpret_cast<const uint8_t *>(p->item), p->count); return 0;
    case NTM_CURS_MSG_RAW_DELETE: trackDeleted(t, reinterpret_cast<const uint32_t *>(p->item), p->count); return 0;
    default: return 0;
    }
}

int32_t syncLocalHook(NTM_CURS *, int32_t code, void *, uintptr_t user)
{
    NTM_MS_TABLE *t = entryOf(user);
    switch (code) {
    case NTM_CURS_MSG_QUERY_DONE:
        if (t->flags & NTM_MS_T_FETCHING) localFetchDone(t);
        return 0;
    case NTM_CURS_MSG_INSERTED: {
        if (disposing(t)) return 0;
        const uint32_t setId = t->set->id;
        if (modifyReplaced(t) || !entryAlive(setId, t)) return 0;
        progressStep(t);
        return 0;
    }
    case NTM_CURS_MSG_MODIFIED:
        if (disposing(t)) return 0;
        progressStep(t);
        return 0;
    default: return 0;
    }
}

int32_t syncDeleteLocalHook(NTM_CURS *, int32_t code, void *, uintptr_t user)
{
    NTM_MS_TABLE *t = entryOf(user);
    switch (code) {
    case NTM_CURS_MSG_QUERY_DONE: localListed(t); return 0;
    case NTM_CURS_MSG_DELETED:
        if (disposing(t)) return 0;
        tableEnded(t, true);
        return 0;
    default: return 0;
    }
}

int32_t trackLocalHook(NTM_CURS *, int32_t code, void *, uintptr_t user)
{
    if (code == NTM_CURS_MSG_QUERY_DONE) trackFetched(entryOf(user));
    return 0;
}

int32_t modifyLocalHook(NTM_CURS *, int32_t code, void *, uintptr_t user)
{
    NTM_MS_TABLE *t = entryOf(user);
    switch (code) {
    case NTM_CURS_MSG_QUERY_DONE:
        if (t->flags & NTM_MS_T_MODIFYING) modifyFetched(t);
        return 0;
    case NTM_CURS_MSG_INSERTED: modifyStepDone(t, NTM_MS_T_MOD_INSERTED); return 0;
    case NTM_CURS_MSG_MODIFIED: modifyStepDone(t, NTM_MS_T_MOD_MODIFIED); return 0;
    default: return 0;
    }
}

}  // namespace

/* ---- public --------------------------------------------------------------------------- */

uint32_t _NTM_MS_PROGRESS(uint32_t received, uint32_t expected)
{
    if (!expected) return 100;
    const double p = std::trunc(double(received) * 100.0 / double(expected));
    return p >= 100.0 ? 100u : uint32_t(p);
}

NTM_MS *_NTM_MS_FIND_BY_ID(uint32_t setId)
{
    for (NTM_MS *s = gNTM_MS; s; s = s->next)
        if (s->id == setId) return s;
    return nullptr;
}

uint32_t NTM_MS_NEW(uint32_t localBase, uint32_t remoteBase, CLS_CLIENT *client, uint32_t callerWord,
                    NTM_MS_CALLBACK callback, uintptr_t reference)
{
    if (!localBase || !remoteBase || !client || !callback) return 0;
    auto *s = new NTM_MS{};
    s->id = gNTM_MS_ID++;
    if (!gNTM_MS_ID) gNTM_MS_ID = 1;
    s->callerWord = callerWord;
    s->client = client;
    s->localBase = localBase;
    s->remoteBase = remoteBase;
    s->callback = callback;
    s->reference = reference;
    NTM_MS **end = &gNTM_MS;
    while (*end) end = &(*end)->next;
    *end = s;
    s->transaction = NTM_BASE_TRANSACTION_REQUEST(localBase, _NTM_MS_TRANSACTION_HOOK, s->id, 0);
    if (!s->transaction) {
        unlinkSet(s);
        delete s;
        return 0;
    }
    s->busy = 1;
    s->flags |= NTM_MS_F_ANNOUNCED;
    const uint32_t id = s->id;
    tell(s, NTM_MS_MSG_CREATED);
    return id;
}

int32_t NTM_MS_TABLE_ADD(uint32_t setId, uint32_t tableId, const NTM_QUERY *query, uint32_t callerWord)
{
    NTM_MS *s = _NTM_MS_FIND_BY_ID(setId);
    if (!s || !tableId || (s->flags & (NTM_MS_F_DISPOSE | NTM_MS_F_FINISHED))) return 0;
    auto *t = new NTM_MS_TABLE{};
    t->set = s;
    t->callerWord = callerWord;
    t->tableId = tableId;
    if (query && !(t->query = NTM_QUERY_CLONE(query))) {
        delete t;
        return 0;
    }
    NTM_MS_TABLE **end = &s->tables;
    while (*end) end = &(*end)->next;
    *end = t;
    const auto user = reinterpret_cast<uintptr_t>(t);
    t->syncLocal = NTM_CURS_NEW(s->localBase, tableId, kLocalSyncFlags, nullptr, syncLocalHook, user);
    t->trackLocal = t->syncLocal ? NTM_CURS_NEW(s->localBase, tableId, kLocalFlags, nullptr, trackLocalHook, user)
                                 : nullptr;
    if (t->trackLocal) {
        NTM_CURS_SET_TRANSACTION(t->syncLocal, s->transaction);
        t->syncRemote = NTM_CURS_NEW(s->remoteBase, tableId, kRemoteSyncFlags, s->client, syncRemoteHook, user);
    }
    if (!t->syncRemote) {
        logError("[GENERAL] Mirror: the table's cursors could not be made", t);
        unlinkEntry(s, t);
        freeEntry(t);
        return 0;
    }
    s->busy++;
    t->flags |= NTM_MS_T_HOLD_MOUNT;
    t->trackRemote = NTM_CURS_NEW(s->remoteBase, tableId, kRemoteTrackFlags, s->client, trackRemoteHook, user);
    if (!t->trackRemote) {
        // Kept until the synchronisation cursor's mount comes, then removed.
        logError("[GENERAL] Mirror: the remote tracking cursor could not be made", t);
        t->flags |= NTM_MS_T_FAILED;
        return 0;
    }
    return 1;
}

void NTM_MS_DISPOSE(uint32_t setId)
{
    NTM_MS *s = _NTM_MS_FIND_BY_ID(setId);
    if (!s || (s->flags & NTM_MS_F_DISPOSE)) return;
    s->flags |= NTM_MS_F_DISPOSE;
    if (freeIfPossible(s)) return;
    if ((s->flags & NTM_MS_F_ANNOUNCED) && !(s->flags & NTM_MS_F_SILENT) && s->callback) {
        s->flags |= NTM_MS_F_SILENT;
        s->callback(s->id, NTM_MS_MSG_DISPOSED, nullptr, nullptr, s->reference);
    }
    s->flags |= NTM_MS_F_SILENT;
}

void _NTM_MS_KILL_ALL(void)
{
    while (NTM_MS *s = gNTM_MS) {
        s->flags |= NTM_MS_F_DISPOSE | NTM_MS_F_SILENT;
        s->busy = 0;
        freeIfPossible(s);
    }
}

int32_t _NTM_MS_TRANSACTION_HOOK(uint32_t transaction, int32_t code, uintptr_t setId)
{
    if (code != kNTM_TRANSACTION_BEGIN) return 1;
    NTM_MS *s = _NTM_MS_FIND_BY_ID(uint32_t(setId));
    if (!s || s->transaction != transaction) return 0;
    if (s->busy) s->busy--;
    if (s->flags & NTM_MS_F_DISPOSE) {
        s->transaction = 0;   // the base drops it on our answer
        freeIfPossible(s);
        return 0;
    }
    s->flags |= NTM_MS_F_TRANSACTION;
    if (!tell(s, NTM_MS_MSG_SYNC_START)) return 0;
    if (!(s = _NTM_MS_FIND_BY_ID(uint32_t(setId)))) return 0;
    if (s->flags & NTM_MS_F_DISPOSE) return 1;   // ended with the set
    // Each query start may tell the owner: walk by position, re-checking.
    for (size_t i = 0;; i++) {
        NTM_MS *now = _NTM_MS_FIND_BY_ID(uint32_t(setId));
        if (!now || (now->flags & NTM_MS_F_DISPOSE)) return now ? 1 : 0;
        NTM_MS_TABLE *t = now->tables;
        for (size_t k = 0; t && k < i; k++) t = t->next;
        if (!t) break;
        startQuery(t);
    }
    if ((s = _NTM_MS_FIND_BY_ID(uint32_t(setId)))) synchroDone(s);
    return 1;
}
