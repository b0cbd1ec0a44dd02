/*
 * opencurs.cpp -- the open-cursor registry of a base: entries, marking and
 * purging, the insert, modify and delete notices, and the raw <-> view
 * conversion of records through the related tables' indexes.
 *
 * A notice walks the entries that take notices twice (view receivers,
 * then raw receivers) with the base's busy byte set, so that hooks run by
 * the echoes may open and close cursors: those only add entries at the end
 * or mark them.
 */
#include "db/opencurs.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "core/memory.h"
#include "core/pools.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/disk.h"
#include "db/idxsearch.h"
#include "db/index.h"

// The entries that take change notices, in the list's order (marked ones
// until the purge): a notice walks these alone, however many cursors the
// stations keep open without them.
struct NTM_OPEN_CURS_ECHOES {
    std::vector<NTM_OPEN_CURS *> entries;
};

namespace {

// The base's entries with change notices (none: empty).
std::span<NTM_OPEN_CURS *const> echoEntries(const NTM_BASE *base)
{
    if (!base->openCursEchoes) return {};
    return base->openCursEchoes->entries;
}

NTM_OPEN_CURS *nextOf(const NTM_OPEN_CURS *e) { return e->next; }

bool live(const NTM_OPEN_CURS *e, uint32_t tableId) { return e->cursorId != 0 && e->tableId == tableId; }

// The entry is the first live one of its client for this table and layout:
// the one through which the client's echo goes.
bool firstOfClient(const NTM_BASE *base, const NTM_OPEN_CURS *entry, uint32_t layoutMask)
{
    for (const NTM_OPEN_CURS *e : echoEntries(base)) {
        if (e == entry) break;
        if (!live(e, entry->tableId) || e->client != entry->client) continue;
        if ((e->flags & layoutMask) == (entry->flags & layoutMask)) return false;
    }
    return true;
}

// Keeps the busy byte set for the length of a notice (notices nest).
struct Busy {
    NTM_BASE *base;
    uint8_t was;
    explicit Busy(NTM_BASE *b) : base(b), was(b->openCursBusy) { b->openCursBusy = 1; }
    ~Busy() { base->openCursBusy = was; }
};

NTM_TABLE *quietTable(const NTM_BASE *base, uint32_t tableId)
{
    if (base)
        for (NTM_TABLE *t = base->tables; t; t = reinterpret_cast<NTM_TABLE *>(t->links.next))
            if (t->live.d.tableId == tableId) return t;
    return nullptr;
}

// The related table of a view field: in its own base, or in the table's.
NTM_TABLE *relatedTable(const NTM_TABLE *table, const NTM_FIELD &vf)
{
    const NTM_BASE *b = vf.relBase ? NTM_BASE_FIND(vf.relBase) : table->base;
    return quietTable(b, vf.relTable);
}

enum class Echo { Insert, Modify };

// Marks a live entry for the purge.
void forget(NTM_BASE *base, NTM_OPEN_CURS *e)
{
    e->cursorId = 0;
    base->openCursPurge = 1;
}

// Keeps e among the entries with change notices; false without memory.
bool keepEcho(NTM_BASE *base, NTM_OPEN_CURS *e)
{
    if (!base->openCursEchoes) base->openCursEchoes = new (std::nothrow) NTM_OPEN_CURS_ECHOES;
    if (!base->openCursEchoes) return false;
    try {
        base->openCursEchoes->entries.push_back(e);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// Both passes of an insert or modify notice.
void tellChanged(NTM_BASE *base, NTM_TABLE *table, const uint8_t *raw, uint32_t count, Echo kind)
{
    if (echoEntries(base).empty()) return;
    Busy busy(base);
    const uint32_t tableId = table->live.d.tableId;
    const bool relations = (table->live.d.flags & NTM_TABLE_F_RELATIONS) != 0;
    for (const bool rawPass : {false, true}) {
        void *converted = nullptr;
        const void *records = nullptr;
        bool tried = false;
        // Entries added by hooks during the pass are told too, as they were
        // open when the change became visible (looked up by place: the
        // entries may move as they are added to).
        for (size_t i = 0; i < echoEntries(base).size(); i++) {
            NTM_OPEN_CURS *e = echoEntries(base)[i];
            if (!live(e, tableId)) continue;
            if (((e->flags & NTM_OPEN_CURS_F_RAW) != 0) != rawPass) continue;
            if (!tried) {
                tried = true;
                if (rawPass || !relations)
                    records = raw;
                else if (_NTM_BASE_RAW_TO_VIEW(table, raw, &converted, count))
                    records = converted;
            }
            if (!records) break;   // no memory for the view copy: no view echoes
            if (!e->client) {
                if (NTM_CURS *c = NTM_CURS_FIND_BY_ID(e->cursorId)) {
                    if (kind == Echo::Insert)
                        _NTM_CURS_ECHO_INSERT(c, records, count);
                    else
                        _NTM_CURS_ECHO_MODIFY(c, records, count);
                }
            } else if (gNTM_CURS_REMOTE && firstOfClient(base, e, NTM_OPEN_CURS_F_RAW)) {
                auto send = kind == Echo::Insert ? gNTM_CURS_REMOTE->sendInserted : gNTM_CURS_REMOTE->sendModified;
                if (send) send(e->connection, e->cursorId, e->client, table, records, count, rawPass);
            }
        }
        MEM_DISPOSE_PTR(&converted);
    }
}

}  // namespace

/* ---- entries --------------------------------------------------------------------- */

int32_t _NTM_BASE_OPEN_CURSOR_INIT(NTM_BASE *base)
{
    base->openCursEchoes = nullptr;
    base->openCursPool = MEM_POOL_NEW(sizeof(NTM_OPEN_CURS), NTM_BASE_OPEN_CURSOR_POOL_KEEP, 0);
    return base->openCursPool != nullptr;
}

void _NTM_BASE_OPEN_CURSOR_DISPOSE(NTM_BASE *base)
{
    while (NTM_OPEN_CURS *e = base->openCursors) {
        MEM_LLD_UNLINK(e, &base->openCursors);
        MEM_POOL_FREE(base->openCursPool, e);
    }
    base->openCursCount = 0;
    base->openCursPurge = 0;
    delete base->openCursEchoes;
    base->openCursEchoes = nullptr;
    MEM_POOL_DISPOSE(&base->openCursPool);
}

void _NTM_BASE_OPEN_CURSOR_PURGE(NTM_BASE *base)
{
    if (!base || base->openCursBusy || !base->openCursPurge) return;
    if (base->openCursEchoes)
        std::erase_if(base->openCursEchoes->entries, [](const NTM_OPEN_CURS *e) { return e->cursorId == 0; });
    for (NTM_OPEN_CURS *e = base->openCursors; e;) {
        NTM_OPEN_CURS *next = nextOf(e);
        if (e->cursorId == 0) {
            MEM_LLD_UNLINK(e, &base->openCursors);
            MEM_POOL_FREE(base->openCursPool, e);
            base->openCursCount--;
        }
        e = next;
    }
    base->openCursPurge = 0;
}

int32_t _NTM_BASE_OPEN_CURSOR_ADD(NTM_BASE *base, uint32_t cursorId, uint32_t tableId, CLS_PIPE *client,
                                  const uint8_t *name, uint32_t flags, CLS_SERVER *connection)
{
    if (!base || !base->openCursPool) return 0;
    auto *e = static_cast<NTM_OPEN_CURS *>(MEM_POOL_GET(base->openCursPool, 1));
    if (e && !(flags & NTM_OPEN_CURS_F_NO_ECHO) && !keepEcho(base, e)) {
        MEM_POOL_FREE(base->openCursPool, e);
        e = nullptr;
    }
    if (!e) {
        NTM_LOG_MESSAGE("Out of memory", "cursor pool", 0, -1, NTM_LOG_GENERAL, nullptr);
        return 0;
    }
    MEM_LLD_LINK_END(e, &base->openCursors);
    e->cursorId = cursorId;
    e->tableId = tableId;
    if (name) STR_COPY_MAX(e->name, name, NTM_MAX_TABLE_NAME);
    e->client = client;
    e->flags = flags;
    e->connection = connection;
    base->openCursCount++;
    return 1;
}

int32_t _NTM_BASE_OPEN_CURSOR_DEL(NTM_BASE *base, uint32_t cursorId, CLS_PIPE *client)
{
    if (!base || cursorId == 0) return 0;
    for (NTM_OPEN_CURS *e = base->openCursors; e; e = nextOf(e)) {
        if (e->cursorId == cursorId && e->client == client) {
            forget(base, e);
            return 1;
        }
    }
    return 0;
}

void _NTM_BASE_OPEN_CURSOR_DEL_CLS(CLS_PIPE *client)
{
    if (!client) return;
    for (NTM_BASE *b = gBASES; b; b = reinterpret_cast<NTM_BASE *>(b->links.next))
        for (NTM_OPEN_CURS *e = b->openCursors; e; e = nextOf(e))
            if (e->client == client) {
                forget(b, e);
                e->client = nullptr;
            }
}

/* ---- notices ---------------------------------------------------------------------- */

int32_t _NTM_BASE_OPEN_CURSOR_TELL_INS(NTM_BASE *base, uint32_t tableId, const void *records, uint32_t count)
{
    if (!base) return 0;
    if (!records) return 1;
    NTM_TABLE *t = quietTable(base, tableId);
    if (!t) return 0;
    if (count) tellChanged(base, t, static_cast<const uint8_t *>(records), count, Echo::Insert);
    return 1;
}

int32_t _NTM_BASE_OPEN_CURSOR_TELL_MOD(NTM_BASE *base, uint32_t tableId, const void *records, uint32_t count)
{
    if (!base) return 0;
    if (!records) return 1;
    NTM_TABLE *t = quietTable(base, tableId);
    if (!t) return 0;
    if (echoEntries(base).empty()) return 1;
    // Records that no longer exist (id 0xFFFFFFFF) are nobody's news.
    const uint32_t size = t->live.d.recordSize;
    const auto *in = static_cast<const uint8_t *>(records);
    uint32_t gone = 0;
    for (uint32_t i = 0; i < count; i++) gone += NTM_GET<uint32_t>(in + size_t(i) * size) == NTM_NONE;
    if (gone == count) return 1;
    if (gone == 0) {
        tellChanged(base, t, in, count, Echo::Modify);
        return 1;
    }
    std::vector<uint8_t> kept;
    kept.reserve(size_t(count - gone) * size);
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *r = in + size_t(i) * size;
        if (NTM_GET<uint32_t>(r) != NTM_NONE) kept.insert(kept.end(), r, r + size);
    }
    tellChanged(base, t, kept.data(), count - gone, Echo::Modify);
    return 1;
}

int32_t _NTM_BASE_OPEN_CURSOR_TELL_DEL(NTM_BASE *base, uint32_t tableId, const uint32_t *ids, uint32_t count,
                                       int32_t cascade)
{
    if (!base) return 0;
    if (!ids || !count || echoEntries(base).empty()) return 1;
    Busy busy(base);
    for (size_t i = 0; i < echoEntries(base).size(); i++) {
        NTM_OPEN_CURS *e = echoEntries(base)[i];
        if (!live(e, tableId)) continue;
        if (!e->client) {
            if (NTM_CURS *c = NTM_CURS_FIND_BY_ID(e->cursorId)) _NTM_CURS_ECHO_DELETE(c, ids, count, cascade);
        } else if (gNTM_CURS_REMOTE && gNTM_CURS_REMOTE->sendDeleted && firstOfClient(base, e, 0)) {
            gNTM_CURS_REMOTE->sendDeleted(e->connection, e->cursorId, e->client, base->baseId, tableId, ids, count,
                                          cascade);
        }
    }
    return 1;
}

/* ---- raw and view layouts ---------------------------------------------------------- */

namespace {

// One field of a relation: raw id -> view key value, or back.
typedef void (*CONVERT_RELATION)(NTM_TABLE *table, const NTM_FIELD &rf, const NTM_FIELD &vf, const uint8_t *in,
                                 uint8_t *out, std::vector<uint8_t> &key);

void relationToView(NTM_TABLE *table, const NTM_FIELD &rf, const NTM_FIELD &vf, const uint8_t *r, uint8_t *v,
                    std::vector<uint8_t> &)
{
    const uint8_t rawFill = r[rf.offset + rf.size];
    const uint32_t id = NTM_GET<uint32_t>(r + rf.offset);
    const bool slot = (vf.flags & NTM_FIELD_F_RELATION_ID) && vf.offset >= NTM_RELATION_ID_SIZE;
    NTM_TABLE *rt = (rawFill & NTM_FILL_FILLED) ? relatedTable(table, vf) : nullptr;
    if (rt && id != NTM_NONE && rt->indexes && rt->indexes->field.fieldId == NTM_HEADER_ID) {
        const uint32_t n = _NTM_IDX_FIND_RECNUM_BY_ID(rt->indexes, id);
        const NTM_FIELD *key = NTM_DESC_FIELD_GET(&rt->live, vf.relKey);
        if (n != NTM_NONE && key && _NTM_DISK_LOAD_RECORD_TO_BUF(rt, n, nullptr)) {
            memcpy(v + vf.offset, rt->recordBuffer + key->offset, std::min(key->size, vf.size));
            v[vf.offset + vf.size] = rt->recordBuffer[key->offset + key->size];
            if (slot) NTM_PUT<uint32_t>(v + vf.offset - NTM_RELATION_ID_SIZE, id);
            return;
        }
    }
    memset(v + vf.offset, 0, vf.size);
    v[vf.offset + vf.size] = rawFill & uint8_t(~NTM_FILL_FILLED);
    if (slot) NTM_PUT<uint32_t>(v + vf.offset - NTM_RELATION_ID_SIZE, NTM_NONE);
}

void relationToRaw(NTM_TABLE *table, const NTM_FIELD &rf, const NTM_FIELD &vf, const uint8_t *v, uint8_t *r,
                   std::vector<uint8_t> &key)
{
    const uint8_t viewFill = v[vf.offset + vf.size];
    NTM_TABLE *rt = (viewFill & NTM_FILL_FILLED) ? relatedTable(table, vf) : nullptr;
    NTM_INDEX *x = rt ? _NTM_BASE_TABLE_FIND_INDEX(rt, vf.relKey) : nullptr;
    memset(r + rf.offset, 0, rf.size);
    if (x) {
        key.assign(x->field.size, 0);
        memcpy(key.data(), v + vf.offset, std::min(x->field.size, vf.size));
        uint32_t b, e;
        NTM_RECORD_HEADER h;
        if (NTM_IDX_FIND_FIRST_BY_KEY(x, key.data(), &b, &e)) {   // the first in key order
            const uint32_t n = _NTM_IDX_FIND_RECNUM_BY_INDEX(x, b, e);
            if (n != NTM_NONE && _NTM_DISK_LOAD_RECORD_HEAD(rt, n, &h, nullptr)) {
                NTM_PUT<uint32_t>(r + rf.offset, h.recordId);
                r[rf.offset + rf.size] = viewFill | NTM_FILL_FILLED;
                return;
            }
        }
    }
    r[rf.offset + rf.size] = viewFill & uint8_t(~NTM_FILL_FILLED);
}

// Converts count records from one layout to the other: plain fields are
// copied with their fill byte, relation fields go through `relation`.
int32_t convert(NTM_TABLE *table, const void *in, void **out, uint32_t count, bool toView,
                CONVERT_RELATION relation)
{
    if (!table || !out) return 0;
    *out = nullptr;
    const NTM_DESC &rd = table->live;
    const NTM_DESC &vd = table->view;
    const bool relations = (rd.d.flags & NTM_TABLE_F_RELATIONS) && vd.fields && vd.d.fieldCount == rd.d.fieldCount;
    const NTM_DESC &from = toView || !relations ? rd : vd;
    const NTM_DESC &to = toView && relations ? vd : rd;
    const uint32_t inSize = from.d.recordSize, outSize = to.d.recordSize;
    if (count == 0) return 1;   // the empty block
    if (uint64_t(outSize) * count > UINT32_MAX) return 0;
    auto *dst = static_cast<uint8_t *>(MEM_NEW_PTR(outSize * count, MEM_F_ALLOC | MEM_F_CLEAR));
    if (!dst) return 0;
    *out = dst;
    if (!relations) {
        memcpy(dst, in, size_t(inSize) * count);
        return 1;
    }
    std::vector<uint8_t> key;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *src = static_cast<const uint8_t *>(in) + size_t(i) * inSize;
        uint8_t *o = dst + size_t(i) * outSize;
        for (uint16_t f = 0; f < rd.d.fieldCount; f++) {
            const NTM_FIELD &ff = from.fields[f];
            const NTM_FIELD &tf = to.fields[f];
            if (f == 0 || !vd.fields[f].relTable) {
                memcpy(o + tf.offset, src + ff.offset, std::min(ff.size, tf.size));
                o[tf.offset + tf.size] = src[ff.offset + ff.size];
            } else {
                relation(table, rd.fields[f], vd.fields[f], src, o, key);
            }
        }
    }
    return 1;
}

}  // namespace

int32_t _NTM_BASE_RAW_TO_VIEW(NTM_TABLE *table, const void *raw, void **out, uint32_t count)
{
    return convert(table, raw, out, count, true, relationToView);
}

int32_t _NTM_BASE_VIEW_TO_RAW(NTM_TABLE *table, const void *view, void **out, uint32_t count)
{
    return convert(table, view, out, count, false, relationToRaw);
}
