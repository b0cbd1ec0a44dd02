/*
 * clsclient.cpp -- the station's half of the remote database protocol.
 *
 * Open (waiting): 'ntm1' of version 5 answered by 'ntm2'; when no answer
 * or an empty one came, once more with version 4, whose fields are 68
 * bytes. Transactions go out as 'ntm7' (queries, fetches and aborts at the
 * head of the pipe's output); the engine answers with 'ntm9' parts and an
 * 'ntm8' completion. Echoes ('ntm:', 'ntm;', 'ntm<') go to every cursor of
 * their pipe on their table (and layout) that takes echoes.
 *
 * Open (not waiting): 'ntmF' answered by 'ntmG'. The engine answers each
 * at once, in the order they came; a refusal is an empty 'ntmG' that names
 * no cursor, so the opens not yet answered are kept per pipe in the order
 * sent, and an empty answer refuses the oldest.
 */
#include "db/clsclient.h"

#include <cstring>
#include <deque>
#include <vector>

#include "comm/client.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/notice.h"
#include "db/base.h"
#include "db/clsproto.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/curshook.h"
#include "db/job.h"
#include "db/query.h"

namespace {

// One completion wait; the innermost is first.
struct Wait {
    CLS_CLIENT *client;
    uint32_t cursorId;
    uint16_t kind;
    bool done;
    uint32_t result;
    CPT limit;
    Wait *outer;
};
Wait *sWaits;

bool clientAlive(const CLS_CLIENT *client)
{
    for (CLS_CLIENT *c = gCLSC; c; c = reinterpret_cast<CLS_CLIENT *>(c->links.next))
        if (c == client) return true;
    return false;
}

bool online(const NTM_CURS *c) { return c && c->client && CLS_CLIENT_IS_ONLINE(c->client); }

// The cursor of a message that came on pipe: it must use that pipe.
NTM_CURS *cursorOn(uint32_t cursorId, const CLS_PIPE *pipe)
{
    NTM_CURS *c = NTM_CURS_FIND_BY_ID(cursorId);
    return c && c->client && c->client->pipe == pipe ? c : nullptr;
}

bool alive(const NTM_CURS *c, uint32_t seq) { return _NTM_CURS_EXISTS(c) && c->seqId == seq; }

// Runs the client until the completion of kind for the cursor arrives;
// false when the wait ended without it. *result: the completion's result.
// Between passes that moved nothing the wait sleeps until the network has
// news (see CLS_CLIENT_WAIT_PASS): a station waiting for a busy server
// leaves the machine to others.
bool waitFor(NTM_CURS *c, uint16_t kind, uint32_t *result)
{
    Wait w{c->client, c->seqId, kind, false, 0, {}, sWaits};
    _CLS_LATER(&w.limit, NTM_CLS_COMPLETION_SECONDS);
    sWaits = &w;
    const uint16_t pointer = CP_BUSY_GET();
    CP_BUSY_SET(CLS_CURSOR_BUSY);
    while (!w.done) {
        if (CP_CORE_USER_ABORTED() || !clientAlive(w.client) || !CLS_CLIENT_IS_ONLINE(w.client) ||
            _CLS_PASSED(&w.limit))
            break;
        CLS_CLIENT_WAIT_PASS(w.client);
    }
    // Nested waits ended inside the loop: w is the innermost again.
    sWaits = w.outer;
    CP_BUSY_SET(int16_t(pointer));
    *result = w.done ? w.result : 0;
    return w.done;
}

NTM_CLS_TRANS headerOf(const NTM_CURS *c, uint16_t kind)
{
    NTM_CLS_TRANS h{};
    h.flags = c->flags;
    h.baseId = c->baseId;
    h.tableId = c->desc.d.tableId;
    h.cursorId = c->seqId;
    h.kind = kind;
    return h;
}

// Kinds that go to the head of the pipe's output.
bool urgent(uint16_t kind)
{
    return kind == NTM_TRANS_QUERY || kind == NTM_TRANS_ABORT || kind == NTM_TRANS_FETCH_IDS ||
           kind == NTM_TRANS_QUERY_ANY_BASE;
}

// Queues a transaction whose payload is already in wire order.
bool sendMessage(NTM_CURS *c, const uint8_t *m, const NTM_CLS_TRANS &h)
{
    const uint32_t size = NTM_CLS_TRANS_SIZE + h.length;
    return (urgent(h.kind) ? CLS_CLIENT_SEND_EXTENDED(c->client, m, NTM_MSG_TRANS, size, 1, 0, nullptr)
                           : CLS_CLIENT_SEND(c->client, m, NTM_MSG_TRANS, size)) != 0;
}

// A transaction with payload bytes; records (count of them, in the
// cursor's layout) are turned to wire order, as are ids.
enum class Payload { None, Records, Ids, Query };

int32_t transact(NTM_CURS *c, NTM_CLS_TRANS h, const void *payload, Payload what, int32_t wait)
{
    if (!online(c)) return 0;
    uint8_t *m = NTM_CLS_TRANS_NEW(&h, payload);
    if (!m) return 0;
    uint8_t *p = m + NTM_CLS_TRANS_SIZE;
    switch (what) {
    case Payload::Records: _NTM_SWIXEL_RECORDS(&c->desc, p, h.count, NTM_SWIXEL_OUT); break;
    case Payload::Ids: _NTM_SWIXEL_RECIDS(reinterpret_cast<uint32_t *>(p), h.count); break;
    case Payload::Query: _NTM_SWIXEL_QUERY(reinterpret_cast<NTM_QUERY *>(p), h.length, NTM_SWIXEL_OUT); break;
    case Payload::None: break;
    }
    const bool queued = sendMessage(c, m, h);
    MEM_DISPOSE_PTR(&m);
    if (!queued) return 0;
    const uint32_t seq = c->seqId;
    if (h.kind == NTM_TRANS_QUERY || h.kind == NTM_TRANS_QUERY_ANY_BASE || h.kind == NTM_TRANS_FETCH_IDS) {
        _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_QUERY_START, h.querySeq, 0);
        if (!alive(c, seq)) return wait ? 0 : 1;
    }
    if (!wait) return 1;
    uint32_t result;
    waitFor(c, h.kind, &result);
    return int32_t(result);
}

// Opens sent without waiting and not yet answered: (pipe, cursor), in the
// order sent.
struct PendingOpen {
    const CLS_PIPE *pipe;
    uint32_t cursor;
};
std::deque<PendingOpen> sOpensLater;

// Takes the pipe's pending open of the cursor (any when cursor is 0, the
// oldest); the cursor's id, or 0 when none was pending.
uint32_t takePendingOpen(const CLS_PIPE *pipe, uint32_t cursor)
{
    for (auto it = sOpensLater.begin(); it != sOpensLater.end(); ++it) {
        if (it->pipe != pipe || (cursor && it->cursor != cursor)) continue;
        const uint32_t id = it->cursor;
        sOpensLater.erase(it);
        return id;
    }
    return 0;
}

// A cursor answer applied to the cursor it names; fieldSize 72, or 68 for
// version 4. Takes the reply. The cursor it names goes into named.
int32_t applyOpen(void *reply, uint32_t size, uint32_t fieldSize, uint32_t *named = nullptr)
{
    uint32_t flags = 0, cursorId = 0;
    NTM_DESC d;
    const bool ok = NTM_CLS_CURS_REPLY_GET(reply, size, fieldSize, &flags, &cursorId, &d);
    MEM_DISPOSE_PTR(&reply);
    if (!ok) return 0;
    if (named) *named = cursorId;
    NTM_CURS *c = NTM_CURS_FIND_BY_ID(cursorId);
    if (!c) {
        NTM_DESC_DISPOSE(&d);
        return 0;
    }
    c->flags = flags;
    NTM_DESC_DISPOSE(&c->desc);
    c->desc = d;
    _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_MOUNTED, 0, 0);
    return 1;
}

// An open request of a version, in wire order.
NTM_CLS_CURS openRequest(const NTM_CURS *c, uint32_t tableId, uint16_t version)
{
    NTM_CLS_CURS req{};
    req.flags = c->flags;
    req.baseId = c->baseId;
    req.tableId = tableId;
    req.cursorId = c->seqId;
    req.desc.fieldCount = version;   // the version overlays the field count
    _NTM_SWIXEL_CLS_CURS(&req);
    return req;
}

// One open request of a version, waiting; 1 when the cursor mounted.
int32_t openWaiting(NTM_CURS *c, uint32_t tableId, uint16_t version)
{
    const NTM_CLS_CURS req = openRequest(c, tableId, version);
    uint8_t timedOut = 0;
    uint32_t type = 0;
    void *r = CLS_CLIENT_SYNC_RETRIEVE(c->client, NTM_MSG_OPEN, &req, sizeof req, NTM_MSG_OPENED, NTM_MSG_OPENED,
                                       &timedOut, &type);
    if (!r) return 0;
    return applyOpen(r, MEM_GET_SIZE_PTR(r),
                     version == NTM_CLS_VERSION ? uint32_t(sizeof(NTM_FIELD)) : NTM_CLS_OLD_FIELD_SIZE);
}

// The sequence ids of the cursors of a pipe that pass the test, so that
// hooks may dispose cursors while they are served.
template <class F> std::vector<uint32_t> cursorsOf(const CLS_PIPE *pipe, F test)
{
    std::vector<uint32_t> ids;
    for (NTM_CURS *c = gCURSORS; c; c = c->next)
        if (c->client && c->client->pipe == pipe && test(c)) ids.push_back(c->seqId);
    return ids;
}

/* ---- incoming ---------------------------------------------------------------------- */

void completed(const NTM_CLS_TRANS &h, CLS_PIPE *pipe)
{
    for (Wait *w = sWaits; w; w = w->outer) {
        if (w->done || w->cursorId != h.cursorId || w->kind != h.kind || !clientAlive(w->client) ||
            w->client->pipe != pipe)
            continue;
        w->done = true;
        w->result = h.result;
        break;
    }
    NTM_CURS *c = cursorOn(h.cursorId, pipe);
    if (!c) return;
    switch (h.kind) {
    case NTM_TRANS_DELETE: _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_DELETED, h.result, 0); break;
    case NTM_TRANS_MODIFY: _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_MODIFIED, h.result, 0); break;
    case NTM_TRANS_INSERT: _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_INSERTED, h.result, 0); break;
    case NTM_TRANS_QUERY_ANY_BASE:
        c->baseId = h.baseId;
        [[fallthrough]];
    case NTM_TRANS_QUERY:
    case NTM_TRANS_FETCH_IDS:
        c->spooledCount = h.length;   // the records the job put out
        if (_NTM_CURS_QUERY_PENDING(c, h.querySeq)) _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_QUERY_DONE, h.querySeq, 0);
        break;
    default: break;
    }
}

// Hands a part's records (or, count 0, its new descriptor: 84 bytes and
// the fields) to the cursor as the local path does; takes the block.
void deliver(NTM_CURS *c, void *block, uint32_t count, uint8_t filter)
{
    if (count) {
        _NTM_CURS_LOCAL_QUERY_RECEIVE_EXT(nullptr, block, count, 0, c->seqId, filter);
        return;
    }
    NTM_DESC d{};
    memcpy(&d.d, block, sizeof d.d);
    d.fields = static_cast<NTM_FIELD *>(
        MEM_COPY_MEM(static_cast<uint8_t *>(block) + sizeof d.d, d.d.fieldCount * uint32_t(sizeof(NTM_FIELD)),
                     MEM_F_ALLOC));
    MEM_DISPOSE_PTR(&block);
    if (d.fields || !d.d.fieldCount) _NTM_CURS_LOCAL_QUERY_RECEIVE_EXT(nullptr, &d, 0, 0, c->seqId, filter);
    NTM_DESC_DISPOSE(&d);
}

void part(const NTM_CLS_TRANS &h, uint8_t *data, CLS_PIPE *pipe)
{
    NTM_CURS *c = cursorOn(h.cursorId, pipe);
    if (!c || !_NTM_CURS_QUERY_PENDING(c, h.querySeq)) {
        MEM_DISPOSE_PTR(&data);
        return;
    }
    for (Wait *w = sWaits; w; w = w->outer)
        if (w->cursorId == h.cursorId) _CLS_LATER(&w->limit, NTM_CLS_COMPLETION_SECONDS);
    c->expectedCount = h.result;
    if (h.kind == NTM_TRANS_STATUS) {
        if (h.length >= NTM_CLS_STATUS_SIZE)
            _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_STATUS, reinterpret_cast<uintptr_t>(data + NTM_CLS_TRANS_SIZE), 0);
        MEM_DISPOSE_PTR(&data);
        return;
    }
    memmove(data, data + NTM_CLS_TRANS_SIZE, h.length);
    if (h.count == 0) {   // a new descriptor: 84 bytes and its fields
        NTM_TABLE_DESC d;
        if (h.length < sizeof d) {
            MEM_DISPOSE_PTR(&data);
            return;
        }
        memcpy(&d, data, sizeof d);
        _NTM_SWIXEL_DESC(&d);
        if (!NTM_CLS_COUNT_FITS(d.fieldCount, sizeof(NTM_FIELD), h.length - uint32_t(sizeof d))) {
            MEM_DISPOSE_PTR(&data);
            return;
        }
        memcpy(data, &d, sizeof d);
        _NTM_SWIXEL_FIELD(reinterpret_cast<NTM_FIELD *>(data + sizeof d), d.fieldCount);
    } else if (!NTM_CLS_COUNT_FITS(h.count, c->desc.d.recordSize, h.length)) {
        MEM_DISPOSE_PTR(&data);
        return;
    } else {
        _NTM_SWIXEL_RECORDS(&c->desc, data, h.count, NTM_SWIXEL_IN);
    }
    MEM_SET_SIZE_PTR(&data, h.length);
    deliver(c, data, h.count, h.flag);
}

void echo(uint32_t type, const NTM_CLS_TRANS &h, uint8_t *data, CLS_PIPE *pipe)
{
    uint8_t *p = data + NTM_CLS_TRANS_SIZE;
    if (type == NTM_MSG_ECHO_DEL) {
        if (!NTM_CLS_COUNT_FITS(h.count, 4, h.length)) return;
        _NTM_SWIXEL_RECIDS(reinterpret_cast<uint32_t *>(p), h.count);
        const auto *ids = reinterpret_cast<const uint32_t *>(p);
        for (uint32_t id : cursorsOf(pipe, [&](const NTM_CURS *c) {
                 return c->baseId == h.baseId && c->desc.d.tableId == h.tableId && !(c->flags & NTM_CURS_F_NO_ECHO);
             }))
            if (NTM_CURS *c = NTM_CURS_FIND_BY_ID(id)) _NTM_CURS_ECHO_DELETE(c, ids, h.count, h.flag);
        return;
    }
    // The layout byte is the low byte of the cursor-id word.
    const bool raw = (h.cursorId & 0xFF) != 0;
    bool converted = false;
    for (uint32_t id : cursorsOf(pipe, [&](const NTM_CURS *c) {
             return c->baseId == h.baseId && c->desc.d.tableId == h.tableId && !(c->flags & NTM_CURS_F_NO_ECHO) &&
                    ((c->flags & NTM_CURS_F_RAW) != 0) == raw;
         })) {
        NTM_CURS *c = NTM_CURS_FIND_BY_ID(id);
        if (!c || !NTM_CLS_COUNT_FITS(h.count, c->desc.d.recordSize, h.length)) continue;
        if (!converted) {   // every cursor of one table and layout has its descriptor
            _NTM_SWIXEL_RECORDS(&c->desc, p, h.count, NTM_SWIXEL_IN);
            converted = true;
        }
        if (type == NTM_MSG_ECHO_MOD)
            _NTM_CURS_ECHO_MODIFY(c, p, h.count);
        else
            _NTM_CURS_ECHO_INSERT(c, p, h.count);
    }
}

}  // namespace

/* ---- opening and closing --------------------------------------------------------------- */

int32_t _NTM_CLS_CURS_MOUNT(NTM_CURS *c, uint32_t tableId, int32_t wait)
{
    if (!online(c)) return 0;
    if (!wait) {
        const NTM_CLS_CURS req = openRequest(c, tableId, NTM_CLS_VERSION);
        if (!CLS_CLIENT_SEND(c->client, &req, NTM_MSG_OPEN_LATER, sizeof req)) return 0;
        sOpensLater.push_back({c->client->pipe, c->seqId});
        return 1;
    }
    const uint32_t seq = c->seqId;
    const uint16_t pointer = CP_BUSY_GET();
    CP_BUSY_SET(CLS_CURSOR_BUSY);
    int32_t ok = openWaiting(c, tableId, NTM_CLS_VERSION);
    if (!ok && alive(c, seq) && online(c)) ok = openWaiting(c, tableId, NTM_CLS_VERSION_OLD);
    CP_BUSY_SET(int16_t(pointer));
    return ok && alive(c, seq);
}

int32_t _NTM_CLS_CURS_MOUNTED(void *reply, uint32_t size) { return applyOpen(reply, size, sizeof(NTM_FIELD)); }

// The answer to an open sent without waiting: the cursor it names mounts;
// an empty one refuses the pipe's oldest open.
static void openedLater(void *reply, uint32_t size, const CLS_PIPE *pipe)
{
    if (reply && size) {
        uint32_t named = 0;
        applyOpen(reply, size, sizeof(NTM_FIELD), &named);
        if (named) takePendingOpen(pipe, named);
        return;
    }
    MEM_DISPOSE_PTR(&reply);
    if (NTM_CURS *c = NTM_CURS_FIND_BY_ID(takePendingOpen(pipe, 0))) _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_MOUNT_REFUSED, 0, 0);
}

int32_t _NTM_CLS_CURS_UNMOUNT(NTM_CURS *c)
{
    if (!online(c)) return 0;
    NTM_CLS_CURS req{};
    req.baseId = c->baseId;
    req.cursorId = c->seqId;
    _NTM_SWIXEL_CLS_CURS(&req);
    return CLS_CLIENT_SEND(c->client, &req, NTM_MSG_CLOSE, sizeof req) != 0;
}

uint32_t _NTM_CLS_CURS_NEW_ID(NTM_CURS *c, uint32_t count)
{
    if (!online(c)) return NTM_NONE;
    uint8_t req[4];
    CORE_PUT_BE32(req, count);
    uint8_t timedOut = 0;
    uint32_t type = 0;
    void *r = CLS_CLIENT_SYNC_RETRIEVE(c->client, NTM_MSG_NEW_IDS, req, 4, NTM_MSG_IDS, NTM_MSG_IDS, &timedOut, &type);
    const uint32_t first = r && MEM_GET_SIZE_PTR(r) >= 4 ? CORE_GET_BE32(static_cast<const uint8_t *>(r)) : NTM_NONE;
    MEM_DISPOSE_PTR(&r);
    return first;
}

/* ---- transactions ----------------------------------------------------------------------- */

int32_t _NTM_CLS_CURS_INSERT(NTM_CURS *c, int32_t wait)
{
    if (!online(c)) return 0;
    const uint32_t size = c->desc.d.recordSize;
    std::vector<uint8_t> records;
    uint32_t n = 0;
    for (uint32_t i = 0; i < c->selectionCount; i++) {
        const uint8_t *r = c->selection + size_t(i) * size;
        if (NTM_GET<uint32_t>(r) == NTM_NONE) continue;   // left out
        records.insert(records.end(), r, r + size);
        n++;
    }
    NTM_CLS_TRANS h = headerOf(c, NTM_TRANS_INSERT);
    h.length = uint32_t(records.size());
    h.count = n;
    return transact(c, h, records.data(), Payload::Records, wait);
}

int32_t _NTM_CLS_CURS_MODIFY(NTM_CURS *c, int32_t wait)
{
    if (!online(c)) return 0;
    NTM_CLS_TRANS h = headerOf(c, NTM_TRANS_MODIFY);
    h.length = c->selectionCount * c->desc.d.recordSize;
    h.count = c->selectionCount;
    return transact(c, h, c->selection, Payload::Records, wait);
}

int32_t _NTM_CLS_CURS_DELETE(NTM_CURS *c, const uint32_t *ids, uint32_t count, int32_t wait)
{
    if (!online(c) || (count && !ids) || count > (UINT32_MAX - NTM_CLS_TRANS_SIZE) / 4) return 0;
    NTM_CLS_TRANS h = headerOf(c, NTM_TRANS_DELETE);
    h.length = count * 4;
    h.count = count;
    return transact(c, h, ids, Payload::Ids, wait);
}

int32_t _NTM_CLS_CURS_QUERY(NTM_CURS *c, NTM_QUERY *query, int32_t wait)
{
    if (!online(c) || !query || query->blockSize < NTM_QUERY_HEADER_SIZE) return 0;
    NTM_CLS_TRANS h = headerOf(c, (query->flags & NTM_QUERY_F_ANY_BASE) ? NTM_TRANS_QUERY_ANY_BASE : NTM_TRANS_QUERY);
    h.length = query->blockSize;
    h.querySeq = gQUERY_SEQ++;
    // The engine deletes by the copy's flag; the caller's query stays a plain one.
    uint8_t *copy = static_cast<uint8_t *>(MEM_COPY_MEM(query, h.length, MEM_F_ALLOC));
    if (!copy) return 0;
    query->flags &= ~NTM_QUERY_F_DELETE;
    const int32_t r = transact(c, h, copy, Payload::Query, wait);
    MEM_DISPOSE_PTR(&copy);
    return r;
}

int32_t _NTM_CLS_CURS_QUERY_BY_ID(NTM_CURS *c, const uint32_t *ids, uint32_t count, int32_t wait, int32_t filter)
{
    if (!online(c) || (count && !ids) || count > (UINT32_MAX - NTM_CLS_TRANS_SIZE) / 4) return 0;
    NTM_CLS_TRANS h = headerOf(c, NTM_TRANS_FETCH_IDS);
    h.length = count * 4;
    h.count = count;
    h.flag = filter ? 1 : 0;
    h.querySeq = gQUERY_SEQ++;
    return transact(c, h, ids, Payload::Ids, wait);
}

int32_t _NTM_CLS_CURS_QUERY_ABORT(NTM_CURS *c, int32_t wait)
{
    if (!online(c)) return 0;
    if (!c->pendingCount) {
        _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_ABORTED, 0, 0);
        return 1;
    }
    c->pendingCount = 0;
    NTM_CLS_TRANS h = headerOf(c, NTM_TRANS_ABORT);
    h.querySeq = gQUERY_SEQ;   // the engine ends every job of the cursor below it
    h.flag = wait ? 1 : 0;
    uint8_t m[NTM_CLS_TRANS_SIZE];
    NTM_CLS_TRANS_TO_WIRE(&h, m);
    if (!sendMessage(c, m, h)) return 0;
    const uint32_t seq = c->seqId;
    _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_ABORTED, 0, 0);
    if (!wait) return 1;
    // The engine answers an abort with result 0: the answer itself counts.
    uint32_t result;
    return alive(c, seq) && waitFor(c, NTM_TRANS_ABORT, &result);
}

int32_t _NTM_CLS_CURS_CONTINUE(NTM_CURS *c)
{
    if (!online(c)) return 0;
    NTM_CLS_TRANS h = headerOf(c, NTM_TRANS_CONTINUE);
    uint8_t m[NTM_CLS_TRANS_SIZE];
    NTM_CLS_TRANS_TO_WIRE(&h, m);
    return sendMessage(c, m, h);
}

/* ---- containers and tables --------------------------------------------------------------- */

namespace {

// A container request of the cursor's table, in wire order.
NTM_CLS_CONT contRequest(const NTM_CURS *c, uint32_t recordId, uint32_t fieldId, uint32_t length,
                         const void *container)
{
    NTM_CLS_CONT req{};
    req.recordId = recordId;
    req.fieldId = fieldId;
    req.tableId = c->desc.d.tableId;
    req.baseId = c->baseId;
    req.length = length;
    if (container) memcpy(req.value, container, sizeof req.value);
    _NTM_SWIXEL_CLS_CONT(&req, NTM_SWIXEL_OUT);
    return req;
}

}  // namespace

void *_NTM_CLS_CONT_READ(NTM_CURS *c, uint32_t recordId, uint32_t fieldId, uint32_t length)
{
    if (!online(c)) return nullptr;
    const NTM_CLS_CONT req = contRequest(c, recordId, fieldId, length, nullptr);
    uint8_t timedOut = 0;
    uint32_t type = 0;
    return CLS_CLIENT_SYNC_RETRIEVE_EXTENDED(c->client, NTM_MSG_CONT_READ, &req, sizeof req, NTM_MSG_CONT_DATA,
                                             NTM_MSG_CONT_DATA, &timedOut, &type, NTM_CLS_CONT_SECONDS, 0);
}

int32_t _NTM_CLS_CONT_WRITE(NTM_CURS *c, uint32_t recordId, const void *container, uint32_t fieldId,
                            const void *data, uint32_t length, int32_t wait)
{
    if (!online(c) || !data || !container || length > UINT32_MAX - NTM_CLS_CONT_SIZE) return 0;
    auto *m = static_cast<uint8_t *>(MEM_NEW_PTR(NTM_CLS_CONT_SIZE + length, MEM_F_ALLOC | MEM_F_CLEAR));
    if (!m) return 0;
    const NTM_CLS_CONT req = contRequest(c, recordId, fieldId, length, container);
    memcpy(m, &req, sizeof req);
    memcpy(m + NTM_CLS_CONT_SIZE, data, length);
    int32_t r;
    if (wait) {
        uint8_t timedOut = 0;
        uint32_t type = 0;
        void *answer = CLS_CLIENT_SYNC_RETRIEVE_EXTENDED(c->client, NTM_MSG_CONT_WRITE, m, NTM_CLS_CONT_SIZE + length,
                                                         NTM_MSG_CONT_DONE, NTM_MSG_CONT_DONE, &timedOut, &type,
                                                         NTM_CLS_CONT_SECONDS, 0);
        MEM_DISPOSE_PTR(&answer);
        r = type == NTM_MSG_CONT_DONE;
    } else {
        r = CLS_CLIENT_SEND(c->client, m, NTM_MSG_CONT_WRITE, NTM_CLS_CONT_SIZE + length) != 0;
    }
    MEM_DISPOSE_PTR(&m);
    return r;
}

NTM_TABLE_LIST_ENTRY *_NTM_CLS_LIST_TABLES(CLS_CLIENT *client, uint32_t baseId, uint16_t *count)
{
    if (count) *count = 0;
    if (!CLS_CLIENT_IS_ONLINE(client)) return nullptr;
    uint8_t req[4];
    CORE_PUT_BE32(req, baseId);
    uint8_t timedOut = 0;
    uint32_t type = 0;
    void *r = CLS_CLIENT_SYNC_RETRIEVE(client, NTM_MSG_LIST, req, 4, NTM_MSG_TABLES, NTM_MSG_TABLES, &timedOut, &type);
    const uint32_t size = r ? MEM_GET_SIZE_PTR(r) : 0;
    const uint32_t n = size / NTM_CLS_TABLE_ENTRY_SIZE;
    if (!r || size % NTM_CLS_TABLE_ENTRY_SIZE || n > UINT16_MAX) {
        MEM_DISPOSE_PTR(&r);
        return nullptr;
    }
    auto *list = static_cast<NTM_TABLE_LIST_ENTRY *>(r);
    for (uint32_t i = 0; i < n; i++) {
        list[i].baseID = CORE_BE(list[i].baseID);
        list[i].tableID = CORE_BE(list[i].tableID);
        if (list[i].name[0] > 63) list[i].name[0] = 63;
    }
    if (count) *count = uint16_t(n);
    return list;
}

/* ---- what the engine sends ----------------------------------------------------------------- */

int32_t NTM_CLS_CLIENT_DATA(uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    auto *m = static_cast<uint8_t *>(data);
    NTM_CLS_TRANS h;
    switch (type) {
    case NTM_MSG_OPENED:
        if (m && size) _NTM_CLS_CURS_MOUNTED(m, size);
        else MEM_DISPOSE_PTR(&data);
        return 1;
    case NTM_MSG_OPENED_LATER:
        openedLater(data, size, pipe);
        return 1;
    case NTM_MSG_DISCARD:
    case NTM_MSG_IDS: break;
    case NTM_MSG_DONE:
        if (NTM_CLS_TRANS_GET(m, size, &h, false)) completed(h, pipe);
        break;
    case NTM_MSG_PART:
        if (!NTM_CLS_TRANS_GET(m, size, &h)) break;
        part(h, m, pipe);
        return 1;
    case NTM_MSG_ECHO_DEL:
    case NTM_MSG_ECHO_MOD:
    case NTM_MSG_ECHO_INS:
        if (NTM_CLS_TRANS_GET(m, size, &h)) echo(type, h, m, pipe);
        break;
    default: return 0;
    }
    MEM_DISPOSE_PTR(&data);
    return 1;
}

namespace {

// Ends the pending queries of the cursors named (their hooks hear each
// done, oldest first) and leaves them unmounted.
void endPending(const std::vector<uint32_t> &cursors)
{
    for (uint32_t id : cursors) {
        NTM_CURS *c = NTM_CURS_FIND_BY_ID(id);
        while (c && c->pendingCount) {
            const uint32_t before = c->pendingCount, query = c->pendingQueries[0];
            _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_QUERY_DONE, query, 0);
            c = NTM_CURS_FIND_BY_ID(id);
            if (c && c->pendingCount >= before && c->pendingCount && c->pendingQueries[0] == query) {
                // The notice did not take it off: do so, so the loop ends.
                memmove(c->pendingQueries, c->pendingQueries + 1, (c->pendingCount - 1) * 4);
                c->pendingCount--;
            }
        }
        if (c) c->mounted = 0;
    }
}

// What a cursor of a killed client keeps: a client that is never online,
// so that the cursor stays remote and every request of it fails.
CLS_CLIENT sGone;

}  // namespace

void NTM_CLS_CLIENT_STATUS(CLS_PIPE *pipe, int32_t status)
{
    if (!pipe) return;
    if (status == CLS_PIPE_S_REOPENED) {
        for (uint32_t id : cursorsOf(pipe, [](const NTM_CURS *c) { return !(c->flags & NTM_CURS_F_DETACHED); }))
            if (NTM_CURS *c = NTM_CURS_FIND_BY_ID(id)) _NTM_CLS_CURS_MOUNT(c, c->desc.d.tableId, 1);
        return;
    }
    if (status != CLS_PIPE_S_LOST && status != CLS_PIPE_S_CLOSED) return;
    while (takePendingOpen(pipe, 0)) {   // no answer comes for them on this pipe
    }
    endPending(cursorsOf(pipe, [](const NTM_CURS *) { return true; }));
}

void NTM_CLS_CLIENT_KILLED(CLS_CLIENT *client)
{
    if (!client || client == &sGone) return;
    std::vector<uint32_t> ids;
    for (NTM_CURS *c = gCURSORS; c; c = c->next)
        if (c->client == client) ids.push_back(c->seqId);
    // First let go of the client: a hook told below may look at it.
    for (uint32_t id : ids)
        if (NTM_CURS *c = NTM_CURS_FIND_BY_ID(id)) c->client = &sGone;
    endPending(ids);
}
