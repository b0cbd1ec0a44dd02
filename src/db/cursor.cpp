/*
 * cursor.cpp -- cursors: the pool and the global list, creation, mounting,
 * cloning and disposal, fields and records of the two lists, selections,
 * sort keys, access rights and new ids.
 *
 * Disposal order (NTM_CURS_DISPOSE):
 *   1. the hooks hear code 15, then code 6 when a selection goes;
 *   2. the cursor leaves gCURSORS and its table's open-cursor registry;
 *   3. its query, keys, lists, hooks and descriptor are freed and the
 *      record goes back to the pool.
 */
#include "db/cursor.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/pools.h"
#include "core/tools.h"
#include "db/compare.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/hooks.h"
#include "db/opencurs.h"
#include "db/query.h"
#include "db/uinotice.h"

// Head of the linked list of cursors that _NTM_CURS_LINK maintains. sLive and sBySeq index the
// same cursors, so entries go in and out through _NTM_CURS_LINK and _NTM_CURS_UNLINK, which change
// all three together.
NTM_CURS *gCURSORS;
MEM_POOL *gCURS_POOL;
uint32_t gCURSOR_SEQ;
// Null until a remote side registers itself. Code here tests both this pointer and the entry it
// wants before calling, so an entry left null counts as "not offered".
const NTM_CURS_REMOTE *gNTM_CURS_REMOTE;

namespace {

// The cursors of gCURSORS, for existence checks and look-ups by sequence
// id that cost the same however many cursors are open.
std::unordered_set<const NTM_CURS *> sLive;
// Holds cursors with a nonzero sequence id only. The id has to be final before linking, because a
// later change would leave the old key in the map.
std::unordered_map<uint32_t, NTM_CURS *> sBySeq;

// Masks the cursor's flags down to the ones passed on to the open-cursor registry when mounting.
constexpr uint32_t kLayoutFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;   // what the registry keeps

// Zero means "no cursor" to NTM_CURS_FIND_BY_ID, so the counter steps over it when it wraps: after
// 0xFFFFFFFF the first increment gives 0 and the second gives 1.
uint32_t nextSeq(void)
{
    if (++gCURSOR_SEQ == 0) ++gCURSOR_SEQ;
    return gCURSOR_SEQ;
}

// The cursor survived the notices sent since its sequence id was taken.
bool alive(const NTM_CURS *c, uint32_t seq) { return _NTM_CURS_EXISTS(c) && c->seqId == seq; }

// When this holds, each field's data is followed by one flag byte, found at offset + size. Code
// that touches that byte must ask here first, since without fill flags the byte there is not a
// flag.
bool hasFill(const NTM_CURS *c) { return NTM_DESC_HAS_FILL_FLAGS(&c->desc) != 0; }

uint32_t recSize(const NTM_CURS *c) { return c->desc.d.recordSize; }

// The field and the record, or false.
bool locate(const NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index, NTM_FIELD **f, uint8_t **rec)
{
    // On false, *rec is null if it was written at all, while *f may already point to a valid
    // field. With a null cursor neither is written, so callers must not read them after a failure.
    if (!c) return false;
    *f = NTM_DESC_FIELD_GET(&c->desc, fieldId);
    *rec = *f ? _NTM_CURS_RECORD_AT(c, sel, index) : nullptr;
    return *rec != nullptr;
}

uint8_t *records(const NTM_CURS *c) { return static_cast<uint8_t *>(MEM_BUF_GET_DATA(c->records)); }

// The buffer's first size and growth step are multiples of the record size, so the descriptor has
// to be in place before the first record list is made.
bool ensureList(NTM_CURS *c)
{
    if (!c->records) c->records = MEM_BUF_NEW(NTM_CURS_LIST_FIRST * recSize(c), NTM_CURS_LIST_STEP * recSize(c));
    return c->records != nullptr;
}

// Grows the selection by n zero-filled records; its first new record, or null.
uint8_t *growSelection(NTM_CURS *c, uint32_t n)
{
    // The sizes are worked out in size_t and compared with UINT32_MAX before the casts below, as
    // the memory calls take 32-bit sizes. A total of zero bytes, from no records or no descriptor,
    // is refused too.
    const size_t size = recSize(c);
    const size_t old = size * c->selectionCount;
    const size_t total = old + size * n;
    if (total == 0 || total > UINT32_MAX) return nullptr;
    if (!c->selection) {
        c->selection = static_cast<uint8_t *>(MEM_NEW_PTR(uint32_t(total), MEM_F_ALLOC | MEM_F_CLEAR));
        if (!c->selection) return nullptr;
    } else if (!MEM_SET_SIZE_PTR(&c->selection, uint32_t(total))) {
        return nullptr;
    }
    // Clears just the added part; the records that were there keep their contents. The block may
    // have moved while growing, so record pointers taken earlier are stale.
    memset(c->selection + old, 0, total - old);
    c->selectionCount += n;
    return c->selection + old;
}

// The selection and the delete ids go, without a notice.
void dropSelection(NTM_CURS *c)
{
    // Borrowed blocks belong to somebody else, so they are only forgotten here, not freed. The
    // pointers and counts are reset either way, which makes a second call harmless.
    if (!c->borrowed) {
        MEM_DISPOSE_PTR(&c->selection);
        MEM_DISPOSE_PTR(&c->deleteIds);
    }
    c->selection = nullptr;
    c->deleteIds = nullptr;
    c->selectionCount = 0;
    c->deleteCount = 0;
}

void dropRecords(NTM_CURS *c)
{
    // The same borrowed flag governs the record buffer: a cursor that borrowed it lets go of the
    // pointer and leaves the buffer to its owner.
    if (!c->borrowed) MEM_BUF_DISPOSE(&c->records);
    c->records = nullptr;
    c->recordCount = 0;
}

// Everything the record owns; the record goes back to the pool.
void freeCursor(NTM_CURS *c)
{
    // Sends no notices and does not touch the list, so a linked cursor must go through
    // _NTM_CURS_UNLINK first; otherwise the indexes would keep a pointer to a pooled record. The
    // pool gets the record last, because the lines before it still read its members.
    NTM_QUERY_DISPOSE(&c->query);
    MEM_DISPOSE_PTR(&c->sortKeys);
    dropSelection(c);
    dropRecords(c);
    MEM_DISPOSE_PTR(&c->hooks);
    NTM_DESC_DISPOSE(&c->desc);
    MEM_DISPOSE_PTR(&c->pendingQueries);
    MEM_POOL_FREE(gCURS_POOL, c);
}

NTM_TABLE *mountTable(const NTM_CURS *c, uint32_t tableId, NTM_BASE **base)
{
    *base = NTM_BASE_FIND(c->baseId);
    // *base is written even when the table is not found, and is null when the base itself is not
    // open. Callers may use it only after a non-null result.
    return *base ? _NTM_BASE_TABLE_LOOKUP(*base, tableId) : nullptr;
}

// The local mount without its notice: the descriptor by the layout rule
// and the registry entry.
bool localMount(NTM_CURS *c, uint32_t tableId)
{
    NTM_BASE *b;
    NTM_TABLE *t = mountTable(c, tableId, &b);
    if (!t) return false;
    const NTM_DESC *src = &t->live;
    // Without the raw flag the cursor gets the table's view layout, but only if the table has
    // relations. A table without them is marked raw instead, so that comparing the raw flags of
    // two cursors also tells whether their layouts agree.
    if (!(c->flags & NTM_CURS_F_RAW)) {
        if (t->live.d.flags & NTM_TABLE_F_RELATIONS)
            src = &t->view;
        else
            c->flags |= NTM_CURS_F_RAW;   // both layouts are the same
    }
    NTM_DESC copy;
    if (!NTM_DESC_COPY(&copy, src)) return false;
    // The registry entry is made while the old descriptor is still in place. If it fails, only the
    // fresh copy is thrown away and the cursor keeps the fields it had; the swap below comes after
    // the last step that can fail.
    if (!_NTM_BASE_OPEN_CURSOR_ADD(b, c->seqId, tableId, nullptr, nullptr, c->flags & kLayoutFlags, nullptr)) {
        NTM_DESC_DISPOSE(&copy);
        return false;
    }
    NTM_DESC_DISPOSE(&c->desc);
    c->desc = copy;
    return true;
}

bool remoteMount(NTM_CURS *c, uint32_t tableId, int32_t wait)
{
    // False as well when no remote side is registered or it has no mount entry, so NTM_CURS_NEW
    // then fails for a cursor with a client unless mounting was skipped.
    return gNTM_CURS_REMOTE && gNTM_CURS_REMOTE->mount && gNTM_CURS_REMOTE->mount(c, tableId, wait);
}

// Returns the position in the sort key list, not the field index, or -1 when the field is not a
// key.
int32_t keyOf(const NTM_CURS *c, uint16_t fieldIndex)
{
    for (uint16_t k = 0; k < c->sortKeyCount; k++)
        if (c->sortKeys[k].fieldIndex == fieldIndex) return k;
    return -1;
}

bool addKey(NTM_CURS *c, uint16_t fieldIndex, int32_t descending)
{
    // The array grows first and the count follows, so a failed allocation leaves the existing keys
    // and their count as they were.
    if (!MEM_DB_ADD_AT_END(&c->sortKeys, sizeof(NTM_SORT_KEY), MEM_F_ALLOC | MEM_F_CLEAR)) return false;
    c->sortKeys[c->sortKeyCount++] = NTM_SORT_KEY{fieldIndex, uint8_t(descending ? 1 : 0), 0};
    return true;
}

template <class T> bool copyBlock(T **dst, const T *src)
{
    *dst = nullptr;
    // A missing source counts as success with a null copy. That lets a clone ask for a selection
    // or hooks the source does not have without failing; false means the copy itself could not be
    // made.
    if (!src) return true;
    *dst = static_cast<T *>(MEM_COPY_PTR(src, MEM_F_ALLOC));
    return *dst != nullptr;
}

}  // namespace

/* ---- the remote side ------------------------------------------------------------ */

void _NTM_CURS_REMOTE_REGISTER(const NTM_CURS_REMOTE *remote) { gNTM_CURS_REMOTE = remote; }

/* ---- the pool and the list ------------------------------------------------------ */

NTM_CURS *NTM_CURS_GET_NEW(void)
{
    // The pool is made on first use. The record handed out is neither linked nor numbered, so the
    // caller has to set its sequence id and then link it before any look-up can find it.
    if (!gCURS_POOL) gCURS_POOL = MEM_POOL_NEW(sizeof(NTM_CURS), NTM_CURS_POOL_KEEP, 0);
    return gCURS_POOL ? static_cast<NTM_CURS *>(MEM_POOL_GET(gCURS_POOL, 1)) : nullptr;
}

void _NTM_CURS_LINK(NTM_CURS *c)
{
    // Membership begins here: from now on _NTM_CURS_EXISTS and the look-up by sequence id find the
    // cursor, also from inside a hook that runs during its mount.
    MEM_LLD_LINK_BEFORE(c, &gCURSORS);
    sLive.insert(c);
    if (c->seqId) sBySeq[c->seqId] = c;
}

void _NTM_CURS_UNLINK(NTM_CURS *c)
{
    MEM_LLD_UNLINK(c, &gCURSORS);
    sLive.erase(c);
    // The map entry is removed only if it still points to this cursor. Had another cursor been
    // linked under the same id, its entry would stay.
    if (auto it = sBySeq.find(c->seqId); it != sBySeq.end() && it->second == c) sBySeq.erase(it);
}

// Looks up the address without reading through it, so a pointer to a cursor that is already gone
// may be passed. An address can be used again by a later cursor from the pool; code that has to
// tell the two apart compares the sequence id too, as alive() does.
int32_t _NTM_CURS_EXISTS(const NTM_CURS *c) { return c && sLive.count(c) != 0; }

NTM_CURS *NTM_CURS_FIND_BY_ID(uint32_t seqId)
{
    if (!seqId) return nullptr;
    const auto it = sBySeq.find(seqId);
    return it == sBySeq.end() ? nullptr : it->second;
}

/* ---- creation and disposal -------------------------------------------------------- */

int32_t _NTM_CURS_LOCAL_MOUNT(NTM_CURS *c, uint32_t tableId)
{
    // The notice goes out after the descriptor and the registry entry are in place, so a hook can
    // already use the fields. The hook may dispose the cursor, and the 1 returned then says only
    // that the mount worked.
    if (!c || !localMount(c, tableId)) return 0;
    _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_MOUNTED, 0, 0);
    return 1;
}

void _NTM_CURS_LOCAL_UNMOUNT(NTM_CURS *c)
{
    if (c) _NTM_BASE_OPEN_CURSOR_DEL(NTM_BASE_FIND(c->baseId), c->seqId, nullptr);
}

NTM_CURS *NTM_CURS_NEW(uint32_t baseId, uint32_t tableId, uint32_t flags, CLS_CLIENT *client,
                       NTM_CURS_HOOK_PROC hook, uintptr_t user)
{
    NTM_CURS *c = NTM_CURS_GET_NEW();
    if (!c) return nullptr;
    c->client = client;
    c->flags = flags;
    c->baseId = baseId;
    c->seqId = nextSeq();
    // All rights are set until NTM_CURS_SET_USER_ACCESS narrows them. The table's own flags still
    // limit create, delete and modify in NTM_CURS_GET_ACTION_ACCESS.
    c->userAccess = 0xFFFFFFFFu;
    // The hook is added before the mount so that it hears the mounted notice. On failure the
    // record is freed directly, as it has not been linked yet.
    if (hook && !NTM_CURS_ADD_HOOK(c, hook, user)) {
        freeCursor(c);
        return nullptr;
    }
    _NTM_CURS_LINK(c);
    // With no base, no table or the detached flag the cursor is returned unmounted: it is linked
    // and numbered, but no descriptor has been loaded and no mounted notice is sent.
    if (!baseId || !tableId || (flags & NTM_CURS_F_DETACHED)) return c;
    const bool ok = client ? remoteMount(c, tableId, !(flags & NTM_CURS_F_MOUNT_NO_WAIT))
                           : _NTM_CURS_LOCAL_MOUNT(c, tableId) != 0;
    if (!ok) {
        // Unlinking comes before freeing, as the indexes would otherwise still offer a record that
        // the pool may hand out again.
        _NTM_CURS_UNLINK(c);
        freeCursor(c);
        return nullptr;
    }
    return c;
}

NTM_CURS *NTM_CURS_CLONE(NTM_CURS *source, uint32_t copyOptions, uint32_t flags)
{
    // Copies the source's plain members, then builds its own blocks for the parts named in
    // copyOptions, and lastly either mounts the source's table afresh or, when detached, copies
    // the source's descriptor. The clone gets its own sequence id, so deliveries meant for the
    // source do not reach it.
    if (!_NTM_CURS_EXISTS(source)) return nullptr;
    NTM_CURS *c = NTM_CURS_GET_NEW();
    if (!c) return nullptr;
    *c = *source;
    // The structure copy left the clone pointing at the source's blocks. Every such pointer has to
    // be cleared before the first step that can fail, because the failure path runs freeCursor,
    // which would free the source's data.
    c->next = c->prev = nullptr;
    c->desc.fields = nullptr;
    c->borrowed = 0;   // whatever is copied is the clone's own
    c->disposing = 0;
    // The raw flag comes from the source and not from the caller, since the copied records keep
    // the source's layout. Detached holds if either side asks for it.
    c->flags = (flags & ~NTM_CURS_F_RAW) | (source->flags & NTM_CURS_F_RAW);
    if ((flags | source->flags) & NTM_CURS_F_DETACHED) c->flags |= NTM_CURS_F_DETACHED;
    const bool detached = (c->flags & NTM_CURS_F_DETACHED) != 0;

    c->records = nullptr;
    c->recordCount = 0;
    c->selection = nullptr;
    c->selectionCount = 0;
    c->deleteIds = nullptr;
    c->deleteCount = 0;
    c->hooks = nullptr;
    c->hookCount = 0;
    c->sortKeys = nullptr;
    c->sortKeyCount = 0;
    c->query = nullptr;
    c->pendingQueries = nullptr;
    c->pendingCount = c->pendingCapacity = 0;
    bool ok = true;
    if ((copyOptions & NTM_CURS_COPY_RECORDS) && source->records) {
        // Each count is set only once its block is there, and ok stays false after a failure. A
        // half-built clone therefore has no count without data when it reaches freeCursor.
        ok &= (c->records = MEM_BUF_COPY(source->records)) != nullptr;
        if (ok) c->recordCount = source->recordCount;
    }
    if (copyOptions & NTM_CURS_COPY_SELECTION) {
        ok &= copyBlock(&c->selection, source->selection);
        if (ok) c->selectionCount = source->selectionCount;
    }
    if (copyOptions & NTM_CURS_COPY_DELETE_IDS) {
        ok &= copyBlock(&c->deleteIds, source->deleteIds);
        if (ok) c->deleteCount = source->deleteCount;
    }
    if (copyOptions & NTM_CURS_COPY_HOOKS) {
        ok &= copyBlock(&c->hooks, source->hooks);
        if (ok) c->hookCount = source->hookCount;
    }
    if (copyOptions & NTM_CURS_COPY_SORT_KEYS) {
        ok &= copyBlock(&c->sortKeys, source->sortKeys);
        if (ok) c->sortKeyCount = source->sortKeyCount;
    }
    // A detached clone loses its client and gets no query; an attached one gets its own copy of
    // the query, so disposing either cursor leaves the other's query alone.
    if (detached) {
        c->client = nullptr;
    } else if (source->query) {
        ok &= (c->query = NTM_QUERY_CLONE(source->query)) != nullptr;
    }
    c->seqId = nextSeq();
    // Detached clones have no table to mount, so they take the source's descriptor as it is. For
    // the others the descriptor is zeroed, because localMount disposes the old one before it
    // stores the new one.
    if (ok && detached) ok = NTM_DESC_COPY(&c->desc, &source->desc) != 0;
    else if (ok) memset(&c->desc, 0, sizeof c->desc);   // the mount copies the table's
    if (!ok) {
        freeCursor(c);
        return nullptr;
    }
    _NTM_CURS_LINK(c);
    if (detached) {
        _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_MOUNTED, 0, 0);
        return c;
    }
    const uint32_t tableId = source->desc.d.tableId;
    const auto orFieldFlags = [&] {
        // The mount brings the table's own field flags; those set on the source's fields are added
        // here by position. The smaller of the two counts is used because the table may have a
        // different number of fields by now: with 12 in the source and 10 in the table, 10 are
        // visited.
        const uint16_t n = std::min(source->desc.d.fieldCount, c->desc.d.fieldCount);
        for (uint16_t i = 0; i < n; i++) c->desc.fields[i].flags |= source->desc.fields[i].flags;
    };
    if (c->client) {
        // The remote side tells code 14 when the server has answered.
        if (remoteMount(c, tableId, 1)) {
            if (_NTM_CURS_EXISTS(c)) orFieldFlags();
            return c;
        }
    } else if (localMount(c, tableId)) {
        orFieldFlags();
        _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_MOUNTED, 0, 0);
        return c;
    }
    _NTM_CURS_UNLINK(c);
    freeCursor(c);
    return nullptr;
}

void NTM_CURS_DISPOSE(NTM_CURS **variable)
{
    // A pointer to a cursor that is already gone is accepted and ignored, and the variable then
    // keeps its value. It is set to null only after a disposal that ran to its end.
    if (!variable || !_NTM_CURS_EXISTS(*variable)) return;
    NTM_CURS *c = *variable;
    if (c->disposing) return;   // a hook of code 15 or 6 disposing its own cursor
    c->disposing = 1;
    // Kept in a local because the abort and the hooks below can end the cursor. Afterwards c may
    // point to a pooled record, or to a new cursor at the same address, and only the saved id
    // shows the difference.
    const uint32_t seq = c->seqId;
    if (c->pendingCount) NTM_CURS_QUERY_ABORT(c, 0);
    if (!alive(c, seq)) return;
    _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_DISPOSED, 0, 0);
    if (!alive(c, seq)) return;   // a hook disposed it
    // Disposing the selection here sends code 6 while the cursor is still linked. A borrowed
    // selection is skipped, so no such notice goes out; freeCursor later just drops the pointers.
    if (!c->borrowed) NTM_CURS_DATA_DISPOSE(c, 1);
    if (!alive(c, seq)) return;
    _NTM_CURS_UNLINK(c);
    if (!(c->flags & NTM_CURS_F_DETACHED)) {
        if (!c->client)
            _NTM_CURS_LOCAL_UNMOUNT(c);
        else if (gNTM_CURS_REMOTE && gNTM_CURS_REMOTE->unmount)
            gNTM_CURS_REMOTE->unmount(c);
    }
    // Only local cursors delete their spool files here, under connection number 0. It has to
    // happen before freeCursor, which takes the query whose flags are tested.
    if (!c->client && c->query && (c->query->flags & NTM_QUERY_F_SPOOL))
        _NTM_CURS_RESULTSET_DELETE(c->baseId, 0, c->seqId);
    freeCursor(c);
    *variable = nullptr;
}

void NTM_CURS_DISPOSE_ALL_FOR_CLIENT(CLS_CLIENT *client)
{
    // Local cursors have a null client, so without this test a null argument would match and
    // dispose all of them.
    if (!client) return;
    // Record-list windows on these cursors close first (an owning window
    // disposes its cursor as it goes).
    if (gNTM_UI_HANDLERS.clientClosing) gNTM_UI_HANDLERS.clientClosing(client);
    // A disposal may run hooks that dispose other cursors: look again each time.
    for (;;) {
        NTM_CURS *c = gCURSORS;
        while (c && c->client != client) c = c->next;
        if (!c) return;
        const uint32_t seq = c->seqId;
        NTM_CURS_DISPOSE(&c);
        // A finished disposal has set c to null. If c is still set with the same id, the cursor
        // refused, for example because its disposal is already under way further up the call
        // stack, and looking again would find it forever.
        if (c && alive(c, seq)) return;   // would not go: do not spin
    }
}

/* ---- descriptor, query, hooks, rights ----------------------------------------------- */

NTM_FIELD *NTM_CURS_GET_FIELD(const NTM_CURS *c, uint32_t fieldId)
{
    return c ? NTM_DESC_FIELD_GET(&c->desc, fieldId) : nullptr;
}

uint32_t NTM_CURS_GET_TABLE_FLAGS(const NTM_CURS *c) { return c ? c->desc.d.flags : 0; }

NTM_QUERY *NTM_CURS_GET_QUERY(const NTM_CURS *c) { return c ? c->query : nullptr; }

void NTM_CURS_SET_QUERY(NTM_CURS *c, NTM_QUERY *query)
{
    // The cursor takes over the query and disposes the one it had. Passing the query it already
    // holds changes nothing, and null just removes the current one.
    if (!c) return;
    if (c->query != query) NTM_QUERY_DISPOSE(&c->query);
    c->query = query;
}

int32_t NTM_CURS_ADD_HOOK(NTM_CURS *c, NTM_CURS_HOOK_PROC proc, uintptr_t user)
{
    if (!c || !proc) return 0;
    if (!MEM_DB_ADD_AT_END(&c->hooks, sizeof(NTM_CURS_HOOK_ENTRY), MEM_F_ALLOC | MEM_F_CLEAR)) return 0;
    c->hooks[c->hookCount++] = NTM_CURS_HOOK_ENTRY{proc, user};
    return 1;
}

int32_t NTM_CURS_REM_HOOK(NTM_CURS *c, NTM_CURS_HOOK_PROC proc, uintptr_t user)
{
    // Procedure and user value must both match, and only the first match goes: a hook added twice
    // has to be removed twice. When the last entry leaves, the block is freed and the pointer is
    // null again, as NTM_CURS_ADD_HOOK finds it on a new cursor.
    if (!_NTM_CURS_EXISTS(c)) return 0;
    for (uint16_t i = 0; i < c->hookCount; i++) {
        if (c->hooks[i].proc != proc || c->hooks[i].user != user) continue;
        MEM_DB_DELETE_BY_INDEX(&c->hooks, sizeof(NTM_CURS_HOOK_ENTRY), i);
        if (--c->hookCount == 0) MEM_DISPOSE_PTR(&c->hooks);
        return 1;
    }
    return 0;
}

int32_t NTM_CURS_SET_USER_ACCESS(NTM_CURS *c, uint32_t access)
{
    if (!c) return 0;
    c->userAccess = access;
    return 1;
}

int32_t NTM_CURS_GET_ACTION_ACCESS(const NTM_CURS *c, int16_t action)
{
    if (!c) return 0;
    const uint32_t a = c->userAccess;
    const uint32_t t = c->desc.d.flags;
    // Full access stands in for the single rights but does not override the table. On a table with
    // NTM_TABLE_F_NO_DELETE a user with full access still gets 0 for delete, yet 1 for browse,
    // which looks at no table flag.
    const bool full = (a & NTM_ACCESS_FULL) != 0;
    switch (action) {
    case NTM_CURS_ACTION_BROWSE: return full || (a & NTM_ACCESS_BROWSE);
    case NTM_CURS_ACTION_CREATE:
        return (full || (a & NTM_ACCESS_CREATE)) && !(t & (NTM_TABLE_F_PREF_80 | NTM_TABLE_F_NO_CREATE));
    case NTM_CURS_ACTION_DELETE:
        return (full || (a & NTM_ACCESS_DELETE)) && !(t & (NTM_TABLE_F_PREF_80 | NTM_TABLE_F_NO_DELETE));
    case NTM_CURS_ACTION_MODIFY:
        return (full || (a & NTM_ACCESS_MODIFY)) && !(t & (NTM_TABLE_F_PREF_80 | NTM_TABLE_F_NO_MODIFY));
    default: return 0;
    }
}

int32_t NTM_CURS_SET_TRANSACTION(NTM_CURS *c, uint32_t transaction)
{
    if (!c) return 0;
    c->transaction = transaction;
    return 1;
}

uint32_t NTM_CURS_GET_NEW_ID(NTM_CURS *c) { return NTM_CURS_GET_NEW_IDS(c, 1); }

uint32_t NTM_CURS_GET_NEW_IDS(NTM_CURS *c, uint32_t n)
{
    // Returns the first of n ids; prepareNew counts up from it. Cursors with a client ask the
    // remote side and get NTM_NONE when it cannot supply ids. A null cursor takes the local
    // branch.
    if (c && c->client)
        return gNTM_CURS_REMOTE && gNTM_CURS_REMOTE->newIds ? gNTM_CURS_REMOTE->newIds(c, n) : NTM_NONE;
    return GET_UIDS(n);
}

/* ---- records --------------------------------------------------------------------------- */

uint32_t NTM_CURS_RECORD_COUNT(const NTM_CURS *c, int32_t sel)
{
    return c ? (sel ? c->selectionCount : c->recordCount) : 0;
}

uint8_t *NTM_CURS_RECORD_GET_Nth(const NTM_CURS *c, int32_t sel, uint32_t index)
{
    return _NTM_CURS_RECORD_AT(c, sel, index);
}

uint32_t NTM_CURS_RECORD_GET_ID(const NTM_CURS *c, int32_t sel, uint32_t index)
{
    const uint8_t *r = _NTM_CURS_RECORD_AT(c, sel, index);
    // A record begins with its id in the first four bytes, followed by four bytes of flags that
    // NTM_CURS_RECORD_GET_FLAGS reads at offset 4. A bad index gives NTM_NONE here but 0 there, so
    // zero flags do not prove that the record exists.
    return r ? NTM_GET<uint32_t>(r) : NTM_NONE;
}

uint32_t NTM_CURS_RECORD_GET_FLAGS(const NTM_CURS *c, int32_t sel, uint32_t index)
{
    const uint8_t *r = _NTM_CURS_RECORD_AT(c, sel, index);
    return r ? NTM_GET<uint32_t>(r + 4) : 0;
}

int32_t NTM_CURS_RECORD_FIND_BY_ID(const NTM_CURS *c, int32_t sel, uint32_t id)
{
    // A linear scan from the front that returns the first match, so calling it for each record of
    // a long list costs quadratic time.
    const uint32_t n = NTM_CURS_RECORD_COUNT(c, sel);
    for (uint32_t i = 0; i < n; i++)
        if (NTM_GET<uint32_t>(_NTM_CURS_RECORD_AT(c, sel, i)) == id) return int32_t(i);
    return -1;
}

int32_t NTM_CURS_RECORD_DELETE_BY_ID(NTM_CURS *c, uint32_t id)
{
    // Only notes the id in the delete list; the record stays in the cursor and no hook is called.
    // Ids are not checked for duplicates, so noting one twice lists it twice.
    if (!c || id == NTM_NONE) return 0;
    if (!MEM_DB_ADD_AT_END(&c->deleteIds, sizeof(uint32_t), MEM_F_ALLOC)) return 0;
    c->deleteIds[c->deleteCount++] = id;
    return 1;
}

int32_t NTM_CURS_RECORD_DELETE(NTM_CURS *c, uint32_t index, int32_t all)
{
    if (!c) return 0;
    // A single index is checked before its id is read. With all set the index is ignored, and ids
    // noted before a failure stay in the delete list.
    if (!all) return index < c->recordCount && NTM_CURS_RECORD_DELETE_BY_ID(c, NTM_CURS_RECORD_GET_ID(c, 0, index));
    for (uint32_t i = 0; i < c->recordCount; i++)
        if (!NTM_CURS_RECORD_DELETE_BY_ID(c, NTM_CURS_RECORD_GET_ID(c, 0, i))) return 0;
    return 1;
}

void NTM_CURS_DATA_DISPOSE(NTM_CURS *c, int32_t which)
{
    if (!c) return;
    // Nonzero means the selection with its delete ids, zero the record list. The notice follows
    // the disposal, so hooks see the emptied list, and it is sent only if there were records. A
    // hook may dispose the cursor, which is why callers check alive() before they go on.
    if (which) {
        const bool had = c->selectionCount != 0;
        dropSelection(c);
        if (had) _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_SELECTION, 0, 0);
    } else {
        const bool had = c->recordCount != 0;
        dropRecords(c);
        if (had) _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_LIST, 0, 0);
    }
}

int32_t NTM_CURS_DATA_REMOVE_ONE(NTM_CURS *c, int32_t sel, uint32_t index)
{
    uint8_t *r = _NTM_CURS_RECORD_AT(c, sel, index);
    if (!r) return 0;
    const uint32_t size = recSize(c);
    if (sel) {
        // Closes the gap by moving the records behind it down by one. With 5 records and index 1,
        // the 5 - 1 - 1 = 3 records at 2 to 4 move to 1 to 3.
        memmove(r, r + size, size_t(c->selectionCount - index - 1) * size);
        // Removing the last selected record goes through dropSelection, which clears the delete
        // ids too. A borrowed block is not resized, as it belongs to somebody else; only the count
        // shrinks.
        if (--c->selectionCount == 0)
            dropSelection(c);
        else if (!c->borrowed)
            MEM_SET_SIZE_PTR(&c->selection, c->selectionCount * size);
        _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_SELECTION, 0, 0);
    } else {
        MEM_BUF_DELETE(c->records, index * size, size);
        c->recordCount--;
        _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_LIST, 0, 0);
    }
    return 1;
}

int32_t NTM_CURS_FOUND_SET(NTM_CURS *c, void *block, uint32_t n, int32_t copy)
{
    if (!c) return 0;
    // Multiplied in size_t so that too large a set is noticed instead of wrapping. For example,
    // 50,000,000 records of 100 bytes make 5,000,000,000, above the 32-bit limit of 4,294,967,295,
    // and the call returns 0.
    const size_t bytes = size_t(n) * recSize(c);
    if (bytes > UINT32_MAX) return 0;
    // With copy set, the buffer is emptied and the block's bytes are added to it. Otherwise the
    // block itself becomes the buffer's data, and the size is set afterwards to match.
    if (copy) {
        if (!ensureList(c) || !MEM_BUF_SET_DATASIZE(c->records, 0) ||
            !MEM_BUF_ADD_MEM(c->records, block, uint32_t(bytes)))
            return 0;
    } else {
        if (!ensureList(c)) return 0;
        MEM_BUF_SET_DATA(c->records, block);
        MEM_BUF_SET_DATASIZE(c->records, uint32_t(bytes));
    }
    c->recordCount = n;
    _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_LIST, n, 0);
    return 1;
}

int32_t NTM_CURS_SELECTION_SET(NTM_CURS *c, void *block, uint32_t n)
{
    if (!c) return 0;
    // The old selection goes first, while the borrowed flag still tells whether it may be freed;
    // only then is the flag cleared for the new block, which becomes the cursor's own. A null
    // block empties the selection whatever n says.
    dropSelection(c);
    c->borrowed = 0;
    c->selection = static_cast<uint8_t *>(block);
    c->selectionCount = block ? n : 0;
    _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_SELECTION, c->selectionCount, 0);
    return 1;
}

namespace {

// Ids and defaults of the selection records from `first` on, then code 6.
int32_t prepareNew(NTM_CURS *c, uint32_t first, uint32_t n, int32_t withIds)
{
    const uint32_t seq = c->seqId;
    uint32_t id = 0;
    // One request covers the whole run: if it returns 500 for n = 3, the records get 500, 501 and
    // 502.
    if (withIds && (id = NTM_CURS_GET_NEW_IDS(c, n)) == NTM_NONE) return 0;
    for (uint32_t i = first; i < first + n; i++) {
        if (withIds) NTM_CURS_FIELD_SET_BY_VAL(c, 1, NTM_HEADER_ID, i, id++);
        // Both setting the id and preparing the data can run hooks, and a hook may dispose the
        // cursor. The saved sequence id is checked after each of them, before c is read again.
        if (!alive(c, seq)) return 0;
        _NTM_CALL_PREP_DATA(c, nullptr, i);
        if (!alive(c, seq)) return 0;
    }
    _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_SELECTION, c->selectionCount, 0);
    return 1;
}

// The n records at `at` in the order of ctx's keys: their positions are
// sorted (equal keys keep their order), then each record moves once.
void sortRun(const NTM_SORT_CTX &ctx, uint8_t *at, uint32_t n)
{
    const uint32_t size = ctx.recordSize;
    // Sorting positions instead of records keeps swaps down to four bytes each. The records are
    // then gathered into a second buffer, since writing them straight back would overwrite some
    // that are still to be read.
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return _NTM_SORT_RECORDS(at + size_t(a) * size, at + size_t(b) * size, &ctx) < 0;
    });
    std::vector<uint8_t> sorted(size_t(n) * size);
    for (uint32_t i = 0; i < n; i++) memcpy(sorted.data() + size_t(i) * size, at + size_t(order[i]) * size, size);
    memcpy(at, sorted.data(), sorted.size());
}

// The records in the cursor's order. Those already in order at the front
// stay: only the rest are sorted, then merged in from the back, so a part
// appended to a long sorted list costs the part's sort and one pass.
void sortRecords(NTM_CURS *c, uint8_t *base, uint32_t n)
{
    const uint32_t size = recSize(c);
    std::vector<uint8_t> temp(size);
    NTM_SORT_CTX ctx{temp.data(), base, size, n, c->sortKeys, c->sortKeyCount, &c->desc};
    // Counts how many records at the front are already in order; a single record always is, hence
    // the start at 1. Equal neighbours count as ordered, so a fully sorted list ends here after
    // one pass.
    uint32_t ordered = 1;
    while (ordered < n && _NTM_SORT_IT(int32_t(ordered - 1), int32_t(ordered), &ctx) <= 0) ordered++;
    if (ordered == n) return;
    // With n = 10, a front run of 3 is below 5 and the whole list is sorted; a front run of 8
    // leaves 2 records to sort and merge.
    if (ordered < n / 2) {   // mostly out of order: one sort of the whole
        sortRun(ctx, base, n);
        return;
    }
    const uint32_t rest = n - ordered;
    NTM_SORT_CTX tail = ctx;
    tail.records = base + size_t(ordered) * size;
    tail.count = rest;
    sortRun(tail, tail.records, rest);
    // The sorted rest is copied out because the merge writes into the place it occupies.
    std::vector<uint8_t> moved(tail.records, tail.records + size_t(rest) * size);
    // From the back: the larger of the two last ones goes last; on equal
    // keys the front run's record stays before the moved one.
    uint32_t i = ordered, j = rest, k = n;
    // k equals i + j throughout, so the free room between the front run and the placed records is
    // just what the waiting ones need. Keys 1 3 5 7 | 2 6: 7 moves to the end and 6 goes before
    // it, then 3 and 5 move up together and 2 lands behind 1, giving 1 2 3 5 6 7.
    while (j > 0) {
        const uint8_t *b = moved.data() + size_t(j - 1) * size;
        if (i > 0 && _NTM_SORT_RECORDS(base + size_t(i - 1) * size, b, &ctx) > 0) {
            // The front run's records above b move up together.
            uint32_t from = i - 1;
            while (from > 0 && _NTM_SORT_RECORDS(base + size_t(from - 1) * size, b, &ctx) > 0) from--;
            const uint32_t count = i - from;
            memmove(base + size_t(k - count) * size, base + size_t(from) * size, size_t(count) * size);
            k -= count;
            i = from;
        }
        memcpy(base + size_t(--k) * size, b, size);
        j--;
    }
}

}  // namespace

int32_t NTM_CURS_SELECTION_CREATE(NTM_CURS *c, uint32_t n, int32_t withIds)
{
    if (!c) return 0;
    const uint32_t seq = c->seqId;
    NTM_CURS_DATA_DISPOSE(c, 1);
    // Disposing the old selection may have run hooks, so the cursor is checked before it is filled
    // again. With n = 0 the call simply empties the selection and succeeds.
    if (!alive(c, seq)) return 0;
    if (n == 0) return 1;
    c->borrowed = 0;
    if (!growSelection(c, n)) return 0;
    return prepareNew(c, 0, n, withIds);
}

int32_t NTM_CURS_SELECTION_CREATE_MORE(NTM_CURS *c, uint32_t n, int32_t withIds)
{
    if (!c) return 0;
    if (n == 0) return 1;
    if (c->borrowed) return 0;   // somebody else's block cannot grow
    // Taken before growing, because prepareNew must give ids and defaults to the added records
    // only; the earlier ones keep theirs.
    const uint32_t first = c->selectionCount;
    if (!growSelection(c, n)) return 0;
    return prepareNew(c, first, n, withIds);
}

int32_t NTM_CURS_RECORD_TO_SELECTION(NTM_CURS *c, NTM_CURS *target, uint32_t index, int32_t all)
{
    if (!c || index >= c->recordCount) return 0;
    if (!target) target = c;
    // Records are copied byte for byte, so both cursors must be on the same table with the same
    // layout and record size. Within one cursor that holds by itself.
    if (target != c && (target->desc.d.tableId != c->desc.d.tableId ||
                        (target->flags & NTM_CURS_F_RAW) != (c->flags & NTM_CURS_F_RAW) ||
                        target->desc.d.recordSize != c->desc.d.recordSize))
        return 0;
    if (target->borrowed) return 0;
    // With all set the copy starts at record 0 and index no longer selects anything, though it
    // must still be in range; an empty list therefore fails.
    const uint32_t n = all ? c->recordCount : 1;
    const uint32_t from = all ? 0 : index;
    uint8_t *dst = growSelection(target, n);
    if (!dst) return 0;
    memcpy(dst, records(c) + size_t(from) * recSize(c), size_t(n) * recSize(c));
    _NTM_CURS_CALL_HOOK(target, NTM_CURS_MSG_SELECTION, target->selectionCount, 0);
    return 1;
}

int32_t _NTM_CURS_RECORD_RESERVE(NTM_CURS *c, uint32_t n)
{
    if (!c || !recSize(c) || !ensureList(c)) return 0;
    const uint64_t bytes = uint64_t(n) * recSize(c);
    MEM_BUF *b = c->records;
    // Makes room without changing the record count. With 900 of 1000 bytes used and records of 40,
    // two more need 980 and fit; three need 1020, so 120 bytes are added and then taken off the
    // used size again.
    if (uint64_t(b->used) + bytes <= b->capacity) return 1;
    if (bytes > UINT32_MAX || !MEM_BUF_ADD_MEM(b, nullptr, uint32_t(bytes))) return 0;
    b->used -= uint32_t(bytes);   // the room stays, the records do not
    return 1;
}

uint8_t *_NTM_CURS_RECORD_APPEND(NTM_CURS *c)
{
    // Sends no notice; a caller that appends records has to tell the hooks itself, as
    // NTM_CURS_RECORD_MOVE does. The pointer returned is good only until the buffer grows again.
    if (!c || !recSize(c) || !ensureList(c) || !MEM_BUF_ADD_MEM(c->records, nullptr, recSize(c))) return nullptr;
    uint8_t *r = records(c) + size_t(c->recordCount) * recSize(c);
    memset(r, 0, recSize(c));
    c->recordCount++;
    return r;
}

int32_t NTM_CURS_RECORD_MOVE(NTM_CURS *source, NTM_CURS *target, uint32_t sourceIndex, uint32_t targetIndex,
                             int32_t sourceSel, int32_t targetSel, int32_t append, int32_t keep)
{
    if (!source || !target || source->desc.d.tableId != target->desc.d.tableId ||
        recSize(source) != recSize(target))
        return 0;
    const uint8_t *from = _NTM_CURS_RECORD_AT(source, sourceSel, sourceIndex);
    if (!from) return 0;
    const uint32_t size = recSize(source);
    uint8_t fixed[NTM_CURS_MOVE_BUFFER];
    std::vector<uint8_t> heap;
    uint8_t *tmp = fixed;
    if (size > sizeof fixed) {
        heap.resize(size);
        tmp = heap.data();
    }
    // The record is set aside first, because removing it shifts its list and appending may move
    // the target's block; from would be stale in both cases.
    memcpy(tmp, from, size);
    const uint32_t sourceSeq = source->seqId, targetSeq = target->seqId;
    if (!keep) NTM_CURS_DATA_REMOVE_ONE(source, sourceSel, sourceIndex);
    if (!alive(target, targetSeq)) return 0;
    (void)sourceSeq;
    uint8_t *to = nullptr;
    if (!append) {
        // Without append the record overwrites the one at targetIndex rather than being inserted
        // before it. The index is applied after the removal: moving record 1 within a list of 5
        // leaves 4, so target index 3 is then the last one.
        to = _NTM_CURS_RECORD_AT(target, targetSel, targetIndex);
    } else if (!targetSel) {
        to = _NTM_CURS_RECORD_APPEND(target);
    } else if (NTM_CURS_SELECTION_CREATE_MORE(target, 1, 0) && alive(target, targetSeq)) {
        to = _NTM_CURS_RECORD_AT(target, 1, target->selectionCount - 1);
    }
    if (!to) return 0;
    memcpy(to, tmp, size);
    if (append && !targetSel) _NTM_CURS_CALL_HOOK(target, NTM_CURS_MSG_LIST, target->recordCount, 0);
    return 1;
}

int32_t NTM_CURS_SORT(NTM_CURS *c, int32_t sel, uint32_t fieldId, int32_t descending, int16_t mode)
{
    if (!c) return 0;
    // Sorting now uses the keys already stored and ignores fieldId, so it comes before the field
    // look-up. It fails without keys; a list of one record or none is left as it is, but the
    // sorted notice still goes out.
    if (mode == NTM_CURS_SORT_NOW) {
        if (!c->sortKeyCount) return 0;
        const uint32_t n = NTM_CURS_RECORD_COUNT(c, sel);
        if (n > 1) sortRecords(c, sel ? c->selection : records(c), n);
        _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_SORTED, sel ? 1 : 0, 0);
        return 1;
    }
    const int32_t fi = NTM_DESC_FIELD_INDEX(&c->desc, fieldId);
    if (fi < 0) return 0;
    const int32_t k = keyOf(c, uint16_t(fi));
    switch (mode) {
    // Adding fails for a field that is already a key and leaves its direction alone.
    // NTM_CURS_SORT_SET is the mode that adds the key or, if it is there, changes its direction in
    // place.
    case NTM_CURS_SORT_ADD: return k < 0 && addKey(c, uint16_t(fi), descending);
    case NTM_CURS_SORT_REMOVE:
        if (k < 0) return 0;
        MEM_DB_DELETE_BY_INDEX(&c->sortKeys, sizeof(NTM_SORT_KEY), uint32_t(k));
        if (--c->sortKeyCount == 0) MEM_DISPOSE_PTR(&c->sortKeys);
        return 1;
    case NTM_CURS_SORT_SET:
        if (k < 0) return addKey(c, uint16_t(fi), descending);
        c->sortKeys[k].descending = descending ? 1 : 0;
        return 1;
    case NTM_CURS_SORT_IS_KEY: return k >= 0;
    default: return 0;
    }
}

int32_t NTM_CURS_UNSORT(NTM_CURS *c)
{
    if (!c) return 0;
    // Forgets the keys only: the records stay in the order the last sort gave them, and no notice
    // is sent.
    MEM_DISPOSE_PTR(&c->sortKeys);
    c->sortKeyCount = 0;
    return 1;
}

/* ---- fields ----------------------------------------------------------------------------- */

uint8_t *NTM_CURS_FIELD_GET_PTR(const NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index)
{
    NTM_FIELD *f;
    uint8_t *r;
    return locate(c, sel, fieldId, index, &f, &r) ? r + f->offset : nullptr;
}

int32_t NTM_CURS_FIELD_GET(const NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index, void *dst,
                           uint32_t max)
{
    NTM_FIELD *f;
    uint8_t *r;
    if (!dst || !locate(c, sel, fieldId, index, &f, &r)) return 0;
    // A max of 0 means the full size and a larger one has no effect; a field of 32 bytes read with
    // max 16 gives its first 16. With max 0 the caller's memory must hold the whole field.
    uint32_t size = fieldId == NTM_HEADER_ID ? 4 : f->size;   // the header: its record id
    if (max && max < size) size = max;
    memcpy(dst, r + f->offset, size);
    return 1;
}

int32_t NTM_CURS_FIELD_SET_EXTENDED(NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index, const void *data,
                                    uint32_t size, uint32_t options)
{
    NTM_FIELD *f;
    uint8_t *r;
    if (!locate(c, sel, fieldId, index, &f, &r)) return 0;
    // A size of 0 stands for the whole field, and a larger size is cut to the field, so the write
    // cannot reach the flag byte or the next field.
    uint32_t n = size ? std::min(size, f->size) : f->size;
    uint8_t *dst = r + f->offset;
    uint8_t *flag = hasFill(c) ? dst + f->size : nullptr;
    if (data) {
        const uint8_t *src = static_cast<const uint8_t *>(data);
        uint8_t text[256];
        if (!(options & NTM_CURS_SET_RAW_SIZE)) {
            const uint16_t t = f->type;
            // A password is never cut: the one kept would not be the one typed.
            if (t == NTM_TYPE_PASSWORD && src[0] > NTM_PASSWORD_MAX) {
                CP_CORE_ERRORC("[NTM] The password is longer than its field holds: not set", -50, "Password");
                return 0;
            }
            // The range test relies on the string types lying next to each other from
            // NTM_TYPE_STR15 to NTM_TYPE_PASSWORD. These strings start with a length byte, so one
            // of 5 characters uses 6 bytes, and the 256-byte copy holds the longest possible one
            // (255 + 1).
            if (t >= NTM_TYPE_STR15 && t <= NTM_TYPE_PASSWORD && src != dst) {
                // The limit may shorten an over-long length byte: on our copy.
                const uint32_t k = std::min<uint32_t>(n, uint32_t(src[0]) + 1);
                memcpy(text, src, k);
                src = text;
                n = std::min(k, _NTM_BASE_FIELD_LIMIT_SIZE(t, text, k));
            } else {
                n = _NTM_BASE_FIELD_LIMIT_SIZE(t, dst == src ? dst : const_cast<uint8_t *>(src), n);
            }
        }
        // An equal value is skipped only if the field already counts as filled. An unfilled field
        // that happens to hold zeros must still be written when zero is set, or it would go on
        // looking empty.
        if ((options & NTM_CURS_SET_CHANGED) && (!flag || (*flag & NTM_FILL_FILLED)) && memcmp(dst, src, n) == 0)
            return 1;
        // memmove, because the source may lie in the same record and overlap the field.
        if (src != dst) memmove(dst, src, n);
        if (flag) *flag |= NTM_FILL_FILLED;
    } else {
        // Null data empties the field: the filled bit goes and the bytes become zero. With
        // NTM_CURS_SET_CHANGED a field that is already unfilled is left alone and no notice is
        // sent.
        if ((options & NTM_CURS_SET_CHANGED) && flag && !(*flag & NTM_FILL_FILLED)) return 1;
        if (flag) *flag &= uint8_t(~NTM_FILL_FILLED);
        memset(dst, 0, n);
    }
    if (flag) *flag &= uint8_t(~NTM_FILL_TOUCHED);
    if (!(options & NTM_CURS_SET_QUIET))
        _NTM_CURS_CALL_HOOK(c, sel ? NTM_CURS_MSG_SEL_CHANGED : NTM_CURS_MSG_CHANGED, index, fieldId);
    return 1;
}

int32_t NTM_CURS_FIELD_SET_BY_VAL(NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index, uint32_t value)
{
    const NTM_FIELD *f = NTM_CURS_GET_FIELD(c, fieldId);
    if (!f) return 0;
    // The value is converted to a variable of the field's own width before its bytes are copied,
    // so the right ones are taken in either byte order. A 16-bit field keeps the low half: 70000
    // is stored as 4464.
    switch (f->type) {
    case NTM_TYPE_RECID: case NTM_TYPE_ULONG: case NTM_TYPE_HEX: case NTM_TYPE_LONG: case NTM_TYPE_DATE:
    case NTM_TYPE_TIME: case NTM_TYPE_ACCESS: case NTM_TYPE_RECORD: case NTM_TYPE_SYNCHRO:
        return NTM_CURS_FIELD_SET_EXTENDED(c, sel, fieldId, index, &value, 4, 0);
    case NTM_TYPE_USHORT: case NTM_TYPE_SHORT: {
        const uint16_t v = uint16_t(value);
        return NTM_CURS_FIELD_SET_EXTENDED(c, sel, fieldId, index, &v, 2, 0);
    }
    case NTM_TYPE_FLOAT: {
        const float v = float(value);
        return NTM_CURS_FIELD_SET_EXTENDED(c, sel, fieldId, index, &v, 4, 0);
    }
    case NTM_TYPE_DOUBLE: {
        const double v = double(value);
        return NTM_CURS_FIELD_SET_EXTENDED(c, sel, fieldId, index, &v, 8, 0);
    }
    case NTM_TYPE_BOOL: {
        const uint8_t v = uint8_t(value);
        return NTM_CURS_FIELD_SET_EXTENDED(c, sel, fieldId, index, &v, 1, 0);
    }
    case NTM_TYPE_STR15: case NTM_TYPE_STR31: case NTM_TYPE_STR63: case NTM_TYPE_STR255: case NTM_TYPE_PASSWORD:
        // A number cannot become a string here; 0 is accepted as a request to clear the field, and
        // other values fail.
        return value == 0 ? NTM_CURS_FIELD_SET_EXTENDED(c, sel, fieldId, index, nullptr, 0, 0) : 0;
    default: return 0;
    }
}

int32_t NTM_CURS_FIELD_IS_FILLED(const NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index)
{
    NTM_FIELD *f;
    uint8_t *r;
    if (!locate(c, sel, fieldId, index, &f, &r)) return 0;
    // In a layout without fill flags every field that can be located counts as filled. The 0 for a
    // missing field or record looks the same as "not filled".
    return hasFill(c) ? (r[f->offset + f->size] & NTM_FILL_FILLED) != 0 : 1;
}

uint8_t NTM_CURS_FIELD_GET_FLAGS(const NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index)
{
    NTM_FIELD *f;
    uint8_t *r;
    if (!locate(c, sel, fieldId, index, &f, &r) || !hasFill(c)) return 0;
    return r[f->offset + f->size];
}

int32_t NTM_CURS_FIELD_SET_FLAGS(NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index, uint8_t values,
                                 uint8_t mask)
{
    if (!c || !hasFill(c)) return 0;
    uint8_t *r = _NTM_CURS_RECORD_AT(c, sel, index);
    if (!r) return 0;
    const auto set = [&](const NTM_FIELD &f) {
        uint8_t &b = r[f.offset + f.size];
        // Only the bits in mask change. A byte of 0x05 with values 0x02 and mask 0x03 keeps 0x04
        // and becomes 0x06.
        b = uint8_t((b & ~mask) | (values & mask));
    };
    // Field id 0 applies the change to all fields of the record. No hook is called in either case.
    if (fieldId) {
        const NTM_FIELD *f = NTM_CURS_GET_FIELD(c, fieldId);
        if (!f) return 0;
        set(*f);
        return 1;
    }
    for (uint16_t i = 0; i < c->desc.d.fieldCount; i++) set(c->desc.fields[i]);
    return 1;
}

int32_t NTM_CURS_FIELD_GET_VIEW_RECID(const NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index)
{
    NTM_FIELD *f;
    uint8_t *r;
    // The related record's id is stored directly in front of the field's data, so the field must
    // be marked as having one and must start far enough into the record. In all other cases the
    // result is -1.
    if (!locate(c, sel, fieldId, index, &f, &r) || !(f->flags & NTM_FIELD_F_RELATION_ID) ||
        f->offset < NTM_RELATION_ID_SIZE)
        return -1;
    return NTM_GET<int32_t>(r + f->offset - NTM_RELATION_ID_SIZE);
}

int32_t NTM_CURS_CONTAINER_GET_INFO(const NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index, void *dst)
{
    NTM_FIELD *f;
    uint8_t *r;
    // Copies the container's descriptor out of the record, not its contents. A field smaller than
    // the structure is refused, as the copy would run on into the bytes that follow it.
    if (!dst || !locate(c, sel, fieldId, index, &f, &r) || f->size < sizeof(NTM_CONTAINER)) return 0;
    memcpy(dst, r + f->offset, sizeof(NTM_CONTAINER));
    return 1;
}

int32_t NTM_CURS_CONTAINER_GET_SIZE(const NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index,
                                    uint32_t *size)
{
    NTM_CONTAINER k;
    if (!size || !NTM_CURS_CONTAINER_GET_INFO(c, sel, fieldId, index, &k)) return 0;
    *size = k.length;
    return 1;
}
