/*
 * curshook.cpp -- the notice call with its bookkeeping, and the insert,
 * modify and delete echoes.
 */
#include "db/curshook.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/msgqueue.h"
#include "db/query.h"

namespace {

bool alive(const NTM_CURS *c, uint32_t seq) { return _NTM_CURS_EXISTS(c) && c->seqId == seq; }

bool hookListed(const NTM_CURS *c, const NTM_CURS_HOOK_ENTRY &h)
{
    for (uint16_t i = 0; i < c->hookCount; i++)
        if (c->hooks[i].proc == h.proc && c->hooks[i].user == h.user) return true;
    return false;
}

void addPending(NTM_CURS *c, uint32_t id)
{
    if (c->pendingCount == c->pendingCapacity) {
        const uint32_t capacity = c->pendingCount + 3;
        if (!c->pendingQueries) {
            c->pendingQueries = static_cast<uint32_t *>(MEM_NEW_PTR(capacity * 4, MEM_F_ALLOC | MEM_F_CLEAR));
            if (!c->pendingQueries) return;
        } else if (!MEM_SET_SIZE_PTR(&c->pendingQueries, capacity * 4)) {
            return;   // not recorded
        }
        c->pendingCapacity = capacity;
    }
    c->pendingQueries[c->pendingCount++] = id;
}

void removePending(NTM_CURS *c, uint32_t id)
{
    for (uint32_t i = 0; i < c->pendingCount; i++) {
        if (c->pendingQueries[i] != id) continue;
        memmove(&c->pendingQueries[i], &c->pendingQueries[i + 1], (c->pendingCount - i - 1) * 4);
        c->pendingCount--;
        return;
    }
}

void resort(NTM_CURS *c)
{
    if (c->flags & NTM_CURS_F_RESORT) NTM_CURS_SORT(c, 0, 0, 0, NTM_CURS_SORT_NOW);
}

// The first mounted notice: the default sort key, the raw mark, the empty query.
void firstMount(NTM_CURS *c)
{
    if (c->desc.d.fieldCount >= 2) {
        for (uint16_t i = 0; i < c->desc.d.fieldCount; i++) {
            if (!(c->desc.fields[i].flags & NTM_FIELD_F_DEFAULT_SORT)) continue;
            NTM_CURS_SORT(c, 0, c->desc.fields[i].fieldId, 0, NTM_CURS_SORT_ADD);
            break;
        }
    }
    if (c->flags & NTM_CURS_F_RAW) c->desc.d.flags |= NTM_TABLE_F_RAW_CURSOR;
    if (c->flags & NTM_CURS_F_EMPTY_QUERY) NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
}

// Index of the echoed record with that id (records sorted by id), or -1.
int32_t findEchoed(const uint8_t *records, uint32_t count, uint32_t size, uint32_t id)
{
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint32_t v = NTM_GET<uint32_t>(records + size_t(mid) * size);
        if (v == id) return int32_t(mid);
        if (v < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

bool idListed(const uint32_t *ids, uint32_t count, uint32_t id)
{
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (ids[mid] == id) return true;
        if (ids[mid] < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

// Modify echo on one list: the changed records told one by one, then the
// list notice when any changed. false when the cursor went away.
bool modifyList(NTM_CURS *c, int32_t sel, const uint8_t *echoed, uint32_t count, uint32_t seq)
{
    const uint32_t size = c->desc.d.recordSize;
    std::vector<uint8_t> previous;
    if (!sel && (c->flags & NTM_CURS_F_ECHO_PREVIOUS)) previous.resize(size);
    bool changed = false;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, sel); i++) {
        uint8_t *r = _NTM_CURS_RECORD_AT(c, sel, i);
        const int32_t k = findEchoed(echoed, count, size, NTM_GET<uint32_t>(r));
        if (k < 0) continue;
        if (!previous.empty()) memcpy(previous.data(), r, size);
        memcpy(r, echoed + size_t(k) * size, size);
        changed = true;
        const uintptr_t second = sel || previous.empty() ? 0 : reinterpret_cast<uintptr_t>(previous.data());
        _NTM_CURS_CALL_HOOK(c, sel ? NTM_CURS_MSG_SEL_CHANGED : NTM_CURS_MSG_CHANGED, i, second);
        if (!alive(c, seq)) return false;
    }
    if (changed)
        _NTM_CURS_CALL_HOOK(c, sel ? NTM_CURS_MSG_ECHO_SEL_MODIFIED : NTM_CURS_MSG_ECHO_LIST_MODIFIED, 0, 0);
    return alive(c, seq);
}

// Delete echo on one list, last record first. false when the cursor went away.
bool deleteFromList(NTM_CURS *c, int32_t sel, const uint32_t *ids, uint32_t count, uint32_t seq)
{
    bool removed = false;
    for (uint32_t i = NTM_CURS_RECORD_COUNT(c, sel); i-- > 0;) {
        if (i >= NTM_CURS_RECORD_COUNT(c, sel)) continue;   // a hook shortened the list
        const uint32_t id = NTM_CURS_RECORD_GET_ID(c, sel, i);
        if (!idListed(ids, count, id)) continue;
        const uint32_t size = c->desc.d.recordSize;
        if (sel) {
            uint8_t *r = _NTM_CURS_RECORD_AT(c, 1, i);
            memmove(r, r + size, size_t(c->selectionCount - i - 1) * size);
            c->selectionCount--;
        } else {
            MEM_BUF_DELETE(c->records, i * size, size);
            c->recordCount--;
        }
        removed = true;
        _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_ECHO_REMOVED, id, 0);
        if (!alive(c, seq)) return false;
    }
    if (!removed) return true;
    _NTM_CURS_CALL_HOOK(c, sel ? NTM_CURS_MSG_SELECTION : NTM_CURS_MSG_LIST, NTM_CURS_RECORD_COUNT(c, sel), 0);
    if (!alive(c, seq)) return false;
    _NTM_CURS_CALL_HOOK(c, sel ? NTM_CURS_MSG_ECHO_SEL_DELETED : NTM_CURS_MSG_ECHO_LIST_DELETED, 0, 0);
    return alive(c, seq);
}

}  // namespace

/* ---- notices --------------------------------------------------------------------------- */

int32_t _NTM_CURS_CALL_HOOK(NTM_CURS *c, int32_t code, uintptr_t value1, uintptr_t value2)
{
    if (!_NTM_CURS_EXISTS(c)) return 0;
    const uint32_t seq = c->seqId;
    NTM_CURS_HOOK_PARAM p{};

    switch (code) {
    case NTM_CURS_MSG_QUERY_START:
        if (value1) addPending(c, uint32_t(value1));
        break;
    case NTM_CURS_MSG_QUERY_DONE:
        if (value1) removePending(c, uint32_t(value1));
        resort(c);
        break;
    case NTM_CURS_MSG_ABORTED:
        c->pendingCount = 0;
        resort(c);
        break;
    case NTM_CURS_MSG_MOUNTED:
        if (!c->mountedBefore)
            firstMount(c);
        else
            p.flag = 1;
        c->mounted = c->mountedBefore = 1;
        break;
    default: break;
    }
    if (!alive(c, seq) || !c->hookCount) return 0;

    switch (code) {
    case NTM_CURS_MSG_CHANGED:
    case NTM_CURS_MSG_ECHO_ADDED:
    case NTM_CURS_MSG_SEL_CHANGED:
        p.index = uint32_t(value1);
        p.field = value2 <= UINT32_MAX ? NTM_DESC_FIELD_GET(&c->desc, uint32_t(value2)) : nullptr;
        if (code == NTM_CURS_MSG_CHANGED) p.item = value2;
        break;
    case NTM_CURS_MSG_ECHO_REMOVED: p.recordId = uint32_t(value1); break;
    case NTM_CURS_MSG_LIST:
    case NTM_CURS_MSG_SELECTION:
    case NTM_CURS_MSG_RECEIVED: p.count = uint32_t(value1); break;
    case NTM_CURS_MSG_QUERY_DONE: p.flag = uint8_t(value2); break;
    case NTM_CURS_MSG_INSERTED:
    case NTM_CURS_MSG_MODIFIED:
    case NTM_CURS_MSG_DELETED: p.flag = uint8_t(value1 != 0); break;
    case NTM_CURS_MSG_ABORTED: p.flag = 1; break;
    case NTM_CURS_MSG_STATUS: p.item = value1; break;
    case NTM_CURS_MSG_RAW_INSERT:
    case NTM_CURS_MSG_RAW_MODIFY:
    case NTM_CURS_MSG_RAW_DELETE:
        if (c->flags & NTM_CURS_F_RAW_ECHO) {
            p.item = value2;
            p.count = uint32_t(value1);
        }
        break;
    case NTM_CURS_MSG_SORTED: p.flag = uint8_t(value1 != 0); break;
    case NTM_CURS_MSG_VIEW_ADD:
    case NTM_CURS_MSG_VIEW_DELETE:
    case NTM_CURS_MSG_VIEW_STORE: p.index = uint32_t(value1); break;
    default: break;
    }

    // A hook may remove itself or others (a window closing on code 15): the
    // hooks are those listed now, each called only while still listed.
    const uint16_t n = c->hookCount;
    NTM_CURS_HOOK_ENTRY few[8];
    std::vector<NTM_CURS_HOOK_ENTRY> many;
    const NTM_CURS_HOOK_ENTRY *listed = few;
    if (n <= std::size(few)) {
        std::copy_n(c->hooks, n, few);
    } else {
        many.assign(c->hooks, c->hooks + n);
        listed = many.data();
    }
    int32_t result = 0;
    for (uint16_t i = 0; i < n; i++) {
        const NTM_CURS_HOOK_ENTRY h = listed[i];
        if (!hookListed(c, h)) continue;
        const uint32_t start = TickCount();
        result |= h.proc(c, code, &p, h.user);
        const uint32_t end = TickCount();
        if (!alive(c, seq)) return result;
        if (end >= start && end - start > NTM_SLOW_HOOK_TICKS) {
            char detail[32];
            snprintf(detail, sizeof detail, ", msg = %d", int(code));
            _NTM_LOG_SLOW_HOOK("_NTM_CURS_CALL_HOOK", end - start, reinterpret_cast<uintptr_t>(h.proc), detail);
        }
    }
    return result;
}

int32_t NTM_CURS_SEND_MSG(NTM_CURS *c, int32_t code, uintptr_t value1, uintptr_t value2)
{
    return _NTM_CURS_EXISTS(c) ? _NTM_CURS_CALL_HOOK(c, code, value1, value2) : 0;
}

int32_t _NTM_CURS_QUERY_PENDING(const NTM_CURS *c, uint32_t queryId)
{
    if (!c) return 0;
    for (uint32_t i = 0; i < c->pendingCount; i++)
        if (c->pendingQueries[i] == queryId) return 1;
    return 0;
}

/* ---- echoes ------------------------------------------------------------------------------ */

int32_t _NTM_CURS_ECHO_INSERT(NTM_CURS *c, const void *records, uint32_t count)
{
    if (!c || !records) return 1;
    if (c->flags & NTM_CURS_F_RAW_ECHO) {
        _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_RAW_INSERT, count, reinterpret_cast<uintptr_t>(records));
        return 1;
    }
    if (!c->query) return 1;   // a cursor without a query takes no inserted records
    const uint32_t seq = c->seqId;
    const uint32_t size = c->desc.d.recordSize;
    // Which echoed ids the list holds already: the echoed ids sorted once,
    // each held record bisects them (the list is long, the echo short).
    std::vector<std::pair<uint32_t, uint32_t>> echoed(count);   // (id, position in the echo)
    for (uint32_t k = 0; k < count; k++)
        echoed[k] = {NTM_GET<uint32_t>(static_cast<const uint8_t *>(records) + size_t(k) * size), k};
    std::sort(echoed.begin(), echoed.end());
    std::vector<uint8_t> held(count, 0);
    const uint8_t *list = _NTM_CURS_RECORD_AT(c, 0, 0);
    for (uint32_t i = 0; i < c->recordCount; i++) {
        const uint32_t id = NTM_GET<uint32_t>(list + size_t(i) * size);
        auto it = std::lower_bound(echoed.begin(), echoed.end(), std::pair<uint32_t, uint32_t>{id, 0});
        for (; it != echoed.end() && it->first == id; ++it) held[it->second] = 1;
    }
    std::vector<uint32_t> taken;   // ids added by this echo, sorted
    const auto isHeld = [&](uint32_t k, uint32_t id) {
        return held[k] || std::binary_search(taken.begin(), taken.end(), id);
    };
    _NTM_CURS_RECORD_RESERVE(c, count);   // without it each append may move the whole list
    for (uint32_t k = 0; k < count; k++) {
        const uint8_t *r = static_cast<const uint8_t *>(records) + size_t(k) * size;
        if ((NTM_GET<uint32_t>(r + 4) & NTM_REC_F_COLLIDED) && !(c->flags & NTM_CURS_F_KEEP_COLLIDED)) continue;
        const uint32_t id = NTM_GET<uint32_t>(r);
        if (isHeld(k, id) || !c->query || !NTM_QUERY_RECORD_FITS(c->query, &c->desc, r)) continue;
        uint8_t *dst = _NTM_CURS_RECORD_APPEND(c);
        if (!dst) continue;   // the list cannot grow: the record is skipped
        memcpy(dst, r, size);
        taken.insert(std::upper_bound(taken.begin(), taken.end(), id), id);
        _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_ECHO_ADDED, c->recordCount - 1, 0);
        if (!alive(c, seq)) return 1;
    }
    if (!taken.empty()) _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_RECEIVED, c->recordCount, 0);
    return 1;
}

int32_t _NTM_CURS_ECHO_MODIFY(NTM_CURS *c, const void *records, uint32_t count)
{
    if (!c || !records) return 1;
    if (c->flags & NTM_CURS_F_RAW_ECHO) {
        _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_RAW_MODIFY, count, reinterpret_cast<uintptr_t>(records));
        return 1;
    }
    const uint32_t seq = c->seqId;
    const auto *echoed = static_cast<const uint8_t *>(records);
    if (!modifyList(c, 0, echoed, count, seq)) return 1;
    if (c->flags & NTM_CURS_F_ECHO_SELECTION) modifyList(c, 1, echoed, count, seq);
    return 1;
}

int32_t _NTM_CURS_ECHO_DELETE(NTM_CURS *c, const uint32_t *ids, uint32_t count, int32_t cascade)
{
    if (!c || !ids) return 1;
    if ((c->flags & NTM_CURS_F_RAW_ECHO) && !cascade) {
        _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_RAW_DELETE, count, reinterpret_cast<uintptr_t>(ids));
        return 1;
    }
    const uint32_t seq = c->seqId;
    if (!deleteFromList(c, 0, ids, count, seq)) return 1;
    if ((c->flags & NTM_CURS_F_ECHO_SELECTION) && c->selectionCount) deleteFromList(c, 1, ids, count, seq);
    return 1;
}

void NTM_CURS_REPORT_REFUSED(const char *what, uint32_t baseId, uint32_t tableId, uint32_t subject)
{
    const auto four = [](uint32_t v, char *out) {
        for (int i = 0; i < 4; i++) {
            const char ch = char(v >> (24 - 8 * i));
            out[i] = ch >= 32 && ch < 127 ? ch : '?';
        }
        out[4] = 0;
    };
    char base[5], table[5], info[64];
    four(baseId, base);
    four(tableId, table);
    snprintf(info, sizeof info, "table '%s' of base '%s', %08X", table, base, subject);
    CP_CORE_ERRORC(what, -1, info);
}
