/*
 * clsserver.cpp -- the engine's half of the remote database protocol.
 *
 * A transaction ('ntm7') in order:
 *   1. the header is read and checked against the message (and its counts
 *      against its length); the block is put into host order in place and
 *      the reply address goes into its words 40 and 44;
 *   2. the base and table are found and the pipe admitted, or the request
 *      is answered at once with an 'ntm8' of result 0;
 *   3. a job of the base is made with the payload copied out and its
 *      options from the cursor flags; the request is its data;
 *   4. reading jobs hand their records to the receive procedure, which
 *      sends them as 'ntm9' parts and lets the job wait for the pipe;
 *   5. the completion sends 'ntm8' and frees the request.
 */
#include "db/clsserver.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "comm/client.h"
#include "comm/packet.h"
#include "comm/server.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/tools.h"
#include "db/base.h"
#include "db/clsclient.h"
#include "db/clsproto.h"
#include "db/container.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/index.h"
#include "db/job.h"
#include "db/opencurs.h"
#include "db/query.h"
#include "db/scanjob.h"
#include "db/table.h"
#include "db/tablereg.h"

namespace {

NTM_CLS_ADMIT_PROC sAdmit;
const NTM_CLS_ROW_FILTER *sRowFilter;

bool admitted(CLS_PIPE *pipe, uint32_t baseId, uint32_t tableId, uint16_t action)
{
    return sAdmit && sAdmit(pipe, baseId, tableId, action) != 0;
}

// Whether the row filter sees the table's records before the pipe does.
bool rowsFiltered(CLS_PIPE *pipe, const NTM_TABLE *t)
{
    return sRowFilter && t && t->base && sRowFilter->applies(pipe, t->base->baseId, t->live.d.tableId) != 0;
}

// The records of the table the pipe may see, kept at the front; their
// count. A layout that does not fit the records keeps none.
uint32_t rowsKept(CLS_PIPE *pipe, const NTM_TABLE *t, const NTM_DESC *d, uint32_t size, void *records, uint32_t count)
{
    if (!d || d->d.recordSize != size) return 0;
    return std::min(count, sRowFilter->keep(pipe, t->base->baseId, t->live.d.tableId, d, records, count));
}

// The table of a request, or null.
NTM_TABLE *tableOf(uint32_t baseId, uint32_t tableId, NTM_BASE **base = nullptr)
{
    NTM_BASE *b = NTM_BASE_FIND(baseId);
    if (base) *base = b;
    return b && tableId ? _NTM_BASE_TABLE_LOOKUP(b, tableId) : nullptr;
}

// An admitted request for a table its base refused at mount is answered as
// one for a missing table, and said (NTM_ERR_TABLE_REFUSED) once per table
// and kind: a station never sees it empty, nor writes into it.
void sayRefused(CLS_PIPE *pipe, uint32_t baseId, uint32_t tableId, uint16_t action)
{
    const NTM_BASE *b = NTM_BASE_FIND(baseId);
    if (!b || !tableId || !NTM_TABLE_REFUSED(b, tableId) || !admitted(pipe, baseId, tableId, action)) return;
    const bool write = action == NTM_CLS_ADMIT_INSERT || action == NTM_CLS_ADMIT_MODIFY || action == NTM_CLS_ADMIT_DELETE;
    NTM_TABLE_REFUSED_SAY(b, tableId, write);
}

CLS_SERVER *serverOfHandle(uint32_t handle)
{
    if (!handle) return nullptr;
    for (CLS_SERVER *s = gCLSSE; s; s = reinterpret_cast<CLS_SERVER *>(s->links.next))
        if (s->handle == handle) return s;
    return nullptr;
}

void reply(CLS_SERVER *server, CLS_PIPE *pipe, uint32_t type, const void *data, uint32_t size,
           const CLS_PAD_PREPACKED *prepacked = nullptr)
{
    CLS_SERVER_SEND_PREPACKED(server, pipe, size ? data : nullptr, type, size, prepacked);
}

// The descriptor of a layout: raw (the files') or the view.
const NTM_DESC *layoutOf(const NTM_TABLE *t, bool raw) { return raw ? &t->live : &t->view; }

/* ---- held requests --------------------------------------------------------------- */

uint32_t wordAt(const uint8_t *m, uint32_t at)
{
    uint32_t v;
    memcpy(&v, m + at, 4);
    return v;
}

void putWord(uint8_t *m, uint32_t at, uint32_t v) { memcpy(m + at, &v, 4); }

NTM_CLS_TRANS heldHeader(uintptr_t request)
{
    NTM_CLS_TRANS h;
    memcpy(&h, reinterpret_cast<const void *>(request), sizeof h);
    return h;
}

// Sends a message to the reply address of a held request.
void replyTo(const uint8_t *request, uint32_t type, const void *data, uint32_t size,
             const CLS_PAD_PREPACKED *prepacked = nullptr)
{
    CLS_SERVER *server = serverOfHandle(wordAt(request, NTM_CLS_REPLY_SERVER_AT));
    CLS_PIPE *pipe = CLS_PIPE_FROM_HANDLE(wordAt(request, NTM_CLS_REPLY_PIPE_AT));
    if (server && pipe) reply(server, pipe, type, data, size, prepacked);
}

// Answers a request at once with result 0.
int32_t refuse(void *request)
{
    _NTM_CLS_SERVER_JOB_COMPLETION(nullptr, 0, reinterpret_cast<uintptr_t>(request));
    return 1;
}

/* ---- transactions ---------------------------------------------------------------- */

// A copy of the payload as a new pointer block; null for none or no memory.
void *payloadCopy(const uint8_t *request, uint32_t length)
{
    return length ? MEM_COPY_MEM(request + NTM_CLS_TRANS_SIZE, length, MEM_F_ALLOC) : nullptr;
}

// Job options of a transaction's cursor flags.
uint32_t optionsOf(uint16_t kind, uint32_t flags)
{
    uint32_t o = 0;
    const bool write = kind == NTM_TRANS_DELETE || kind == NTM_TRANS_MODIFY || kind == NTM_TRANS_INSERT;
    if (write && (flags & NTM_CURS_F_NO_TRIGGER)) o |= NTM_JOB_O_NO_TRIGGER;
    if (kind == NTM_TRANS_DELETE && (flags & NTM_CURS_F_NO_RELATION_CHECK)) o |= NTM_JOB_O_NO_RELCHECK;
    if (kind == NTM_TRANS_MODIFY && (flags & NTM_CURS_F_MODIFY_CONTAINERS)) o |= NTM_JOB_O_CONTAINERS;
    if ((kind == NTM_TRANS_MODIFY || kind == NTM_TRANS_INSERT) && (flags & NTM_CURS_F_RAW_ECHO))
        o |= NTM_JOB_O_KEEP_STAMPS;
    if (kind == NTM_TRANS_QUERY && (flags & NTM_CURS_F_PAGED)) o |= NTM_JOB_O_PAGE_MODE;
    return o;
}

// The record ids of a payload in host order; false when the counts
// disagree or memory fails.
bool takeIds(NTM_JOB *job, const uint8_t *request, const NTM_CLS_TRANS &h)
{
    if (!NTM_CLS_COUNT_FITS(h.count, 4, h.length)) return false;
    job->ids = static_cast<uint32_t *>(payloadCopy(request, h.length));
    if (h.count && !job->ids) return false;
    job->idCount = job->idCapacity = h.count;
    _NTM_SWIXEL_RECIDS(job->ids, h.count);
    return true;
}

// The records of an insert or modify in host order, owned by the job.
bool takeRecords(NTM_JOB *job, const uint8_t *request, const NTM_CLS_TRANS &h, const NTM_DESC *d)
{
    if (!d->d.recordSize || !NTM_CLS_COUNT_FITS(h.count, d->d.recordSize, h.length)) return false;
    void *records = payloadCopy(request, h.length);
    if (h.count && !records) return false;
    _NTM_SWIXEL_RECORDS(d, records, h.count, NTM_SWIXEL_IN);
    job->records = records;
    job->ownsRecords = 1;
    job->count = h.count;
    return true;
}

// The query block of a query request in host order, whole and with every
// key of its field's type and size in the layout d the job matches in.
bool takeQuery(NTM_JOB *job, const uint8_t *request, const NTM_CLS_TRANS &h, const NTM_DESC *d)
{
    if (h.length < NTM_QUERY_HEADER_SIZE) return false;
    auto *q = static_cast<NTM_QUERY *>(payloadCopy(request, h.length));
    if (!q) return false;
    if (!_NTM_SWIXEL_QUERY(q, h.length, NTM_SWIXEL_IN) || !NTM_QUERY_KEYS_FIT(d, q)) {
        MEM_DISPOSE_PTR(&q);
        return false;
    }
    job->query = q;
    job->queryBorrowed = 0;
    return true;
}

// What every reading job of a request gets.
void setUpRead(NTM_JOB *job, uint8_t *request, const NTM_CLS_TRANS &h, CLS_PIPE *pipe)
{
    job->receive = _NTM_CLS_SERVER_JOB_QUERY_RECEIVE;
    job->receiveData = reinterpret_cast<uintptr_t>(request);
    job->chunkBytes = _NTM_CLS_SERVER_CHUNK_BYTES(pipe);
    // Records handed on as they are arrive behind room for the part's header.
    job->resultHead = NTM_CLS_TRANS_SIZE;
    job->cursorID = h.cursorId;
    job->querySeq = h.querySeq;
}

uint16_t actionOf(uint16_t kind)
{
    switch (kind) {
    case NTM_TRANS_DELETE: return NTM_CLS_ADMIT_DELETE;
    case NTM_TRANS_MODIFY: return NTM_CLS_ADMIT_MODIFY;
    case NTM_TRANS_INSERT: return NTM_CLS_ADMIT_INSERT;
    default: return NTM_CLS_ADMIT_READ;
    }
}

// Makes and fills the job of a data or read transaction; false when it
// cannot (the caller answers with result 0; a half-filled job is ended).
bool startJob(NTM_BASE *base, NTM_TABLE *t, uint8_t *request, const NTM_CLS_TRANS &h, CLS_PIPE *pipe)
{
    static constexpr uint16_t kJobKind[] = {0, NTM_JOB_DELETE, NTM_JOB_MODIFY, NTM_JOB_INSERT, NTM_JOB_QUERY, 0,
                                            NTM_JOB_QUERY, NTM_JOB_FETCH, NTM_JOB_QUERY};
    const bool raw = h.kind == NTM_TRANS_QUERY_ANY_BASE || (h.flags & NTM_CURS_F_RAW);
    const uint32_t tableId = t->live.d.tableId;
    NTM_JOB *job = _NTM_JOB_NEW(base, tableId, kJobKind[h.kind]);
    if (!job) return false;
    // Filtered records are read in the host's order, where the filter reads them.
    const bool filtered = rowsFiltered(pipe, t);
    job->client = pipe;
    job->raw = raw ? 1 : 0;
    job->options |= optionsOf(h.kind, h.flags);
    bool ok = true;
    switch (h.kind) {
    case NTM_TRANS_DELETE: ok = takeIds(job, request, h); break;
    case NTM_TRANS_MODIFY:
    case NTM_TRANS_INSERT: ok = takeRecords(job, request, h, layoutOf(t, raw)); break;
    case NTM_TRANS_QUERY:
    case NTM_TRANS_QUERY_ANY_BASE:
        setUpRead(job, request, h, pipe);
        job->resultRecordSize = t->live.d.recordSize;
        ok = takeQuery(job, request, h, layoutOf(t, raw));
        // Its records go out as they are buffered, in wire order; a spooled
        // query's stay in the host's, for the fetches that read them.
        job->wireResults = ok && !filtered && !(job->query && (job->query->flags & NTM_QUERY_F_SPOOL)) &&
                           _NTM_JOB_RESULTS_IN_WIRE_ORDER(job);
        // Its parts are packed mostly on the helpers that test its records.
        if (job->wireResults && CLS_PAD_PACKS_RUNS(pipe)) _NTM_JOB_KEEP_RESULT_ITEMS(job);
        break;
    case NTM_TRANS_FETCH_IDS:
        setUpRead(job, request, h, pipe);
        job->resultRecordSize = t->live.d.recordSize;
        job->byIds = 1;
        ok = takeIds(job, request, h);
        job->wireResults = ok && !filtered && _NTM_JOB_RESULTS_IN_WIRE_ORDER(job);
        break;
    case NTM_TRANS_FETCH_RANGE:
        setUpRead(job, request, h, pipe);
        job->resultRecordSize = layoutOf(t, raw)->d.recordSize;
        ok = h.length >= 8;
        if (ok) {
            const uint8_t *p = request + NTM_CLS_TRANS_SIZE;
            job->first = CORE_GET_BE32(p);
            job->count = CORE_GET_BE32(p + 4);
        }
        break;
    default: ok = false; break;
    }
    if (ok && filtered && sRowFilter->writable &&
        (h.kind == NTM_TRANS_DELETE || h.kind == NTM_TRANS_MODIFY || h.kind == NTM_TRANS_INSERT))
        ok = sRowFilter->writable(pipe, base->baseId, tableId, actionOf(h.kind), layoutOf(t, raw), job->records,
                                  job->ids, h.kind == NTM_TRANS_DELETE ? job->idCount : job->count) != 0;
    if (!ok || !_NTM_JOB_LINK(job)) {
        job->receive = nullptr;
        _NTM_JOB_CLEANUP(job);
        _NTM_JOB_DISPOSE(job);
        return false;
    }
    job->completion = _NTM_CLS_SERVER_JOB_COMPLETION;
    job->completionData = reinterpret_cast<uintptr_t>(request);
    return true;
}

/* ---- echoes --------------------------------------------------------------------------- */

void sendEcho(CLS_SERVER *server, CLS_PIPE *pipe, uint32_t type, const NTM_CLS_TRANS &h, const void *payload,
              const NTM_DESC *recordLayout)
{
    uint8_t *m = NTM_CLS_TRANS_NEW(&h, payload);
    if (!m) return;
    uint8_t *p = m + NTM_CLS_TRANS_SIZE;
    if (recordLayout)
        _NTM_SWIXEL_RECORDS(recordLayout, p, h.count, NTM_SWIXEL_OUT);
    else
        _NTM_SWIXEL_RECIDS(reinterpret_cast<uint32_t *>(p), h.count);
    reply(server, pipe, type, m, NTM_CLS_TRANS_SIZE + h.length);
    MEM_DISPOSE_PTR(&m);
}

void sendChanged(uint32_t type, CLS_SERVER *server, CLS_PIPE *pipe, NTM_TABLE *table, const void *records,
                 uint32_t count, int32_t raw)
{
    if (!table || !table->base || !count) return;
    const NTM_DESC *d = layoutOf(table, raw != 0);
    std::vector<uint8_t> kept;
    if (rowsFiltered(pipe, table)) {
        const auto *from = static_cast<const uint8_t *>(records);
        kept.assign(from, from + size_t(count) * d->d.recordSize);
        count = rowsKept(pipe, table, d, d->d.recordSize, kept.data(), count);
        if (!count) return;
        records = kept.data();
    }
    const uint64_t bytes = uint64_t(count) * d->d.recordSize;
    if (bytes > UINT32_MAX - NTM_CLS_TRANS_SIZE) return;
    NTM_CLS_TRANS h{};
    h.baseId = table->base->baseId;
    h.tableId = table->live.d.tableId;
    h.cursorId = raw ? 1 : 0;
    h.length = uint32_t(bytes);
    h.count = count;
    sendEcho(server, pipe, type, h, records, d);
}

/* ---- engine glue ----------------------------------------------------------------------- */

// Appends a query's records to the cursor's result set on the engine,
// named by the station's pipe and cursor id.
bool spool(NTM_JOB *job, const void *records, uint32_t bytes)
{
    return _NTM_CURS_RESULTSET_APPEND(job->base->baseId, _NTM_CURS_CONNECTION_NUMBER(job->client), job->cursorID,
                                      records, bytes) != 0;
}

// A read job's results wait while the station's pipe holds a backlog:
// parts up to NTM_CLS_OUTPUT_BACKLOG bytes queue behind each other and go
// out in one pump, instead of each part waiting for the last to drain.
int32_t outputQueued(CLS_PIPE *pipe)
{
    if (!pipe) return 0;
    uint32_t queued = 0;
    for (CLS_PACKET *p = CLS_PAD_OUT_QUEUE(pipe); p; p = reinterpret_cast<CLS_PACKET *>(p->links.next)) {
        queued += CLS_PAD_HEADER_SIZE + p->head.length;
        if (queued >= NTM_CLS_OUTPUT_BACKLOG) return 1;
    }
    return 0;
}

void remoteUnmount(NTM_CURS *c) { _NTM_CLS_CURS_UNMOUNT(c); }

// The transfer flag is the wait for the engine's answer.
int32_t remoteContainerWrite(NTM_CURS *c, uint32_t recordId, void *container, uint32_t fieldId, const void *data,
                             uint32_t size, uint32_t transfer)
{
    return _NTM_CLS_CONT_WRITE(c, recordId, container, fieldId, data, size, transfer != 0);
}

}  // namespace

void NTM_CLS_SERVER_SET_ADMISSION(NTM_CLS_ADMIT_PROC proc) { sAdmit = proc; }

void NTM_CLS_SERVER_SET_ROW_FILTER(const NTM_CLS_ROW_FILTER *filter) { sRowFilter = filter; }

uint32_t _NTM_CLS_SERVER_CHUNK_BYTES(const CLS_PIPE *pipe)
{
    const uint32_t packet = pipe ? pipe->maxPacket : 0;
    return std::max(packet, NTM_CLS_CHUNK_MIN_PACKET) - CLS_PAD_HEADER_SIZE;
}

/* ---- dispatch --------------------------------------------------------------------------- */

int32_t NTM_CLS_SERVER_DATA(CLS_SERVER *server, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    switch (type) {
    case NTM_MSG_OPEN:
    case NTM_MSG_OPEN_LATER: return _NTM_CLS_SERVER_HANDLE_OPEN_CURSOR(server, type, data, size, pipe);
    case NTM_MSG_CLOSE: return _NTM_CLS_SERVER_HANDLE_CLOSE_CURSOR(server, type, data, size, pipe);
    case NTM_MSG_TRANS: return _NTM_CLS_SERVER_HANDLE_TRANSACTION(server, type, data, size, pipe);
    case NTM_MSG_NEW_IDS:
    case NTM_MSG_INDEX:
    case NTM_MSG_LIST:
    case NTM_MSG_CONT_READ:
    case NTM_MSG_CONT_WRITE: return _NTM_CLS_SERVER_HANDLE_GET_TAB_DATA(server, type, data, size, pipe);
    default: return 0;
    }
}

void NTM_CLS_SERVER_STATUS(CLS_PIPE *pipe, int32_t status)
{
    if (status != CLS_PIPE_S_CLOSED || !pipe) return;
    _NTM_BASE_OPEN_CURSOR_DEL_CLS(pipe);
    // The pipe may serve another station next: nothing of this one's work
    // reaches it.
    for (NTM_BASE *b = NTM_BASE_GET_LIST(); b; b = reinterpret_cast<NTM_BASE *>(b->links.next)) {
        for (NTM_JOB *j = b->readJobs; j; j = j->next)
            if (j->client == pipe) j->state |= NTM_JOB_S_END;
        for (NTM_JOB **list : {&b->readJobs, &b->writeJobs})
            for (NTM_JOB *j = *list; j; j = j->next) {
                if (j->client != pipe || j->completion != _NTM_CLS_SERVER_JOB_COMPLETION) continue;
                putWord(reinterpret_cast<uint8_t *>(j->completionData), NTM_CLS_REPLY_PIPE_AT, 0);
                j->client = nullptr;
            }
    }
}

int32_t _NTM_CLS_SERVER_HANDLE_OPEN_CURSOR(CLS_SERVER *server, uint32_t type, void *data, uint32_t size,
                                           CLS_PIPE *pipe)
{
    const uint32_t answer = type == NTM_MSG_OPEN ? NTM_MSG_OPENED : NTM_MSG_OPENED_LATER;
    NTM_CLS_CURS req{};
    NTM_BASE *base = nullptr;
    NTM_TABLE *t = nullptr;
    if (data && size >= NTM_CLS_CURS_SIZE) {
        memcpy(&req, data, sizeof req);
        _NTM_SWIXEL_CLS_CURS(&req);
        // The version overlays the descriptor's field count.
        if (req.desc.fieldCount == NTM_CLS_VERSION && admitted(pipe, req.baseId, req.tableId, NTM_CLS_ADMIT_OPEN))
            t = tableOf(req.baseId, req.tableId, &base);
        if (!t && req.desc.fieldCount == NTM_CLS_VERSION) sayRefused(pipe, req.baseId, req.tableId, NTM_CLS_ADMIT_OPEN);
    }
    MEM_DISPOSE_PTR(&data);
    uint8_t *m = nullptr;
    uint32_t n = 0;
    if (t) {
        uint32_t flags = req.flags;
        if (!(flags & NTM_CURS_F_RAW) && !(t->live.d.flags & NTM_TABLE_F_RELATIONS)) flags |= NTM_CURS_F_RAW;
        m = NTM_CLS_CURS_REPLY_NEW(&req, flags, layoutOf(t, flags & NTM_CURS_F_RAW), &n);
        if (m && !_NTM_BASE_OPEN_CURSOR_ADD(base, req.cursorId, req.tableId, pipe, nullptr,
                                            flags & (NTM_OPEN_CURS_F_RAW | NTM_OPEN_CURS_F_NO_ECHO), server)) {
            MEM_DISPOSE_PTR(&m);
            n = 0;
        }
    }
    reply(server, pipe, answer, m, m ? n : 0);
    MEM_DISPOSE_PTR(&m);
    return 1;
}

int32_t _NTM_CLS_SERVER_HANDLE_CLOSE_CURSOR(CLS_SERVER *, uint32_t, void *data, uint32_t size, CLS_PIPE *pipe)
{
    if (data && size >= NTM_CLS_CURS_SIZE) {
        NTM_CLS_CURS req;
        memcpy(&req, data, sizeof req);
        _NTM_SWIXEL_CLS_CURS(&req);
        if (NTM_BASE *b = NTM_BASE_FIND(req.baseId)) _NTM_BASE_OPEN_CURSOR_DEL(b, req.cursorId, pipe);
    }
    MEM_DISPOSE_PTR(&data);
    return 1;
}

int32_t _NTM_CLS_SERVER_HANDLE_TRANSACTION(CLS_SERVER *server, uint32_t, void *data, uint32_t size, CLS_PIPE *pipe)
{
    auto *request = static_cast<uint8_t *>(data);
    NTM_CLS_TRANS h;
    if (!request || size < NTM_CLS_TRANS_SIZE) {   // nobody to answer
        MEM_DISPOSE_PTR(&data);
        return 1;
    }
    const bool whole = NTM_CLS_TRANS_GET(request, size, &h);
    if (!whole) NTM_CLS_TRANS_GET(request, size, &h, false);
    memcpy(request, &h, sizeof h);
    putWord(request, NTM_CLS_REPLY_PIPE_AT, pipe ? pipe->handle : 0);
    putWord(request, NTM_CLS_REPLY_SERVER_AT, server ? server->handle : 0);
    if (!whole) return refuse(request);

    NTM_BASE *base = NTM_BASE_FIND(h.baseId);
    switch (h.kind) {
    case NTM_TRANS_ABORT:
        if (base) NTM_JOB_ABORT_ALL_FOR_CURSOR(base, h.cursorId, h.querySeq, pipe);
        if (h.flag) return refuse(request);
        MEM_DISPOSE_PTR(&data);
        return 1;
    case NTM_TRANS_CONTINUE:
        if (base) NTM_JOB_CONTINUE_CURSOR(base, h.cursorId, pipe);
        MEM_DISPOSE_PTR(&data);
        return 1;
    case NTM_TRANS_QUERY_ANY_BASE:
        base = NTM_BASE_GET_LIST();   // the first base, whatever the request names
        break;
    case NTM_TRANS_DELETE:
    case NTM_TRANS_MODIFY:
    case NTM_TRANS_INSERT:
    case NTM_TRANS_QUERY:
    case NTM_TRANS_FETCH_IDS:
    case NTM_TRANS_FETCH_RANGE: break;
    default: MEM_DISPOSE_PTR(&data); return 1;
    }
    NTM_TABLE *t = base && h.tableId ? _NTM_BASE_TABLE_LOOKUP(base, h.tableId) : nullptr;
    if (!t && base) sayRefused(pipe, base->baseId, h.tableId, actionOf(h.kind));
    if (!t || !admitted(pipe, base->baseId, h.tableId, actionOf(h.kind)) || !startJob(base, t, request, h, pipe))
        return refuse(request);
    return 1;
}

int32_t _NTM_CLS_SERVER_HANDLE_GET_TAB_DATA(CLS_SERVER *server, uint32_t type, void *data, uint32_t size,
                                            CLS_PIPE *pipe)
{
    const auto *in = static_cast<const uint8_t *>(data);
    switch (type) {
    case NTM_MSG_NEW_IDS: {
        if (!in || size < 4) break;
        const uint32_t n = CORE_GET_BE32(in);
        uint32_t first = NTM_NONE;
        // A run that would reach the none id or wrap is refused.
        if (n && n <= NTM_CLS_MAX_IDS && admitted(pipe, 0, 0, NTM_CLS_ADMIT_WRITE) &&
            uint64_t(GET_UIDS(0)) + n <= NTM_NONE)
            first = GET_UIDS(n);
        uint8_t out[4];
        CORE_PUT_BE32(out, first);
        reply(server, pipe, NTM_MSG_IDS, out, 4);
        break;
    }
    case NTM_MSG_INDEX: {
        uint8_t *keys = nullptr;
        uint32_t count = 0;
        if (in && size >= NTM_CLS_CURS_SIZE) {
            NTM_CLS_CURS req;
            memcpy(&req, in, sizeof req);
            _NTM_SWIXEL_CLS_CURS(&req);
            NTM_BASE *b;
            NTM_TABLE *t = tableOf(req.baseId, req.tableId, &b);
            const NTM_INDEX *x = t ? _NTM_BASE_TABLE_FIND_INDEX(t, NTM_HEADER_ID) : nullptr;
            if (x && x->field.size >= 4 && admitted(pipe, req.baseId, req.tableId, NTM_CLS_ADMIT_INDEX))
                keys = NTM_BASE_TABLE_GET_INDEX_DATA(b, req.tableId, NTM_HEADER_ID, &count);
            // A key is the whole record header: the record id leads it.
            for (uint32_t i = 0; keys && i < count; i++)
                memmove(keys + size_t(i) * 4, keys + size_t(i) * x->field.size, 4);
        }
        if (!keys) count = 0;
        _NTM_SWIXEL_RECIDS(reinterpret_cast<uint32_t *>(keys), count);
        reply(server, pipe, NTM_MSG_INDEX_DATA, keys, count * 4);
        MEM_DISPOSE_PTR(&keys);
        break;
    }
    case NTM_MSG_LIST: {
        if (!in || size < 4) break;
        uint16_t n = 0;
        NTM_TABLE_LIST_ENTRY *list = NTM_LIST_TABLES(CORE_GET_BE32(in), nullptr, &n);
        uint32_t kept = 0;
        for (uint16_t i = 0; i < n; i++) {
            NTM_TABLE_LIST_ENTRY e = list[i];
            if (!admitted(pipe, e.baseID, e.tableID, NTM_CLS_ADMIT_LIST)) continue;
            e.baseID = CORE_BE(e.baseID);
            e.tableID = CORE_BE(e.tableID);
            list[kept++] = e;
        }
        reply(server, pipe, NTM_MSG_TABLES, list, kept * NTM_CLS_TABLE_ENTRY_SIZE);
        MEM_DISPOSE_PTR(&list);
        break;
    }
    case NTM_MSG_CONT_READ:
    case NTM_MSG_CONT_WRITE: {
        if (!in || size < NTM_CLS_CONT_SIZE) break;
        NTM_CLS_CONT req;
        memcpy(&req, in, sizeof req);
        _NTM_SWIXEL_CLS_CONT(&req, NTM_SWIXEL_IN);
        const bool write = type == NTM_MSG_CONT_WRITE;
        const uint16_t action = write ? NTM_CLS_ADMIT_MODIFY : NTM_CLS_ADMIT_CONTAINER;
        NTM_TABLE *t = tableOf(req.baseId, req.tableId);
        if (!t) sayRefused(pipe, req.baseId, req.tableId, action);
        if (t && !admitted(pipe, req.baseId, req.tableId, action)) t = nullptr;
        if (write) {
            if (t && req.length <= size - NTM_CLS_CONT_SIZE) {
                NTM_CONTAINER value;
                memcpy(&value, req.value, sizeof value);
                _NTM_CONT_DATA_STORE(t, req.fieldId, req.recordId, &value, in + NTM_CLS_CONT_SIZE, req.length);
            }
            reply(server, pipe, NTM_MSG_CONT_DONE, nullptr, 0);
        } else {
            uint8_t *block = nullptr;
            if (t && !_NTM_CONT_DATA_GET(t, req.fieldId, req.recordId, &block, req.length)) MEM_DISPOSE_PTR(&block);
            reply(server, pipe, NTM_MSG_CONT_DATA, block, block ? MEM_GET_SIZE_PTR(block) : 0);
            MEM_DISPOSE_PTR(&block);
        }
        break;
    }
    default: return 0;
    }
    MEM_DISPOSE_PTR(&data);
    return 1;
}

/* ---- what jobs call ------------------------------------------------------------------------ */

void _NTM_CLS_SERVER_JOB_COMPLETION(NTM_JOB *job, int32_t result, uintptr_t request)
{
    if (!request) return;
    const NTM_CLS_TRANS req = heldHeader(request);
    NTM_CLS_TRANS h{};
    h.kind = req.kind;
    h.baseId = req.kind == NTM_TRANS_QUERY_ANY_BASE && job && job->base ? job->base->baseId : req.baseId;
    h.tableId = req.tableId;
    h.cursorId = req.cursorId;
    h.length = job ? job->outputCount : 0;   // the records put out
    h.result = uint32_t(result);
    h.querySeq = job ? job->querySeq : 0;
    uint8_t wire[NTM_CLS_TRANS_SIZE];
    NTM_CLS_TRANS_TO_WIRE(&h, wire);
    auto *m = reinterpret_cast<uint8_t *>(request);
    if (job && job->outputWaits) {
        CLS_PIPE_OUTPUT_WAIT(CLS_PIPE_FROM_HANDLE(wordAt(m, NTM_CLS_REPLY_PIPE_AT)), NTM_MSG_PART, 0);
        job->outputWaits = 0;
    }
    replyTo(m, NTM_MSG_DONE, wire, sizeof wire);
    if (job) {
        job->completionData = 0;
        job->receiveData = 0;
    }
    MEM_DISPOSE_PTR(&m);
}

void _NTM_CLS_SERVER_JOB_QUERY_RECEIVE(NTM_JOB *job, void *records, uint32_t count, int32_t last, uintptr_t request)
{
    if (!job || !request || !count || !records) {
        MEM_DISPOSE_PTR(&records);
        return;
    }
    const NTM_CLS_TRANS req = heldHeader(request);
    const bool view = job->table && !job->raw;
    const uint32_t size = view ? job->table->view.d.recordSize : job->resultRecordSize;
    const NTM_DESC *d = job->table ? layoutOf(job->table, !view) : nullptr;
    const uint32_t head = _NTM_JOB_RESULT_HEAD(job);
    // Records the pipe may not see are neither sent nor spooled nor counted.
    if (rowsFiltered(job->client, job->table)) {
        const uint32_t kept =
            rowsKept(job->client, job->table, d, size, static_cast<uint8_t *>(records) + head, count);
        job->outputCount -= std::min(job->outputCount, count - kept);
        job->expectedResults -= std::min(job->expectedResults, count - kept);
        count = kept;
        if (!count) {
            MEM_DISPOSE_PTR(&records);
            return;
        }
    }
    const uint64_t bytes = uint64_t(count) * size;
    if (job->kind == NTM_JOB_QUERY && job->query && (job->query->flags & NTM_QUERY_F_SPOOL)) {
        if (bytes <= UINT32_MAX && !spool(job, static_cast<const uint8_t *>(records) + head, uint32_t(bytes)))
            job->state &= ~NTM_JOB_S_SUCCESS;
        MEM_DISPOSE_PTR(&records);
        return;
    }
    if (bytes > UINT32_MAX - NTM_CLS_TRANS_SIZE) {
        MEM_DISPOSE_PTR(&records);
        return;
    }
    NTM_CLS_TRANS h{};
    h.baseId = req.baseId;
    h.tableId = req.tableId;
    h.cursorId = req.cursorId;
    h.count = count;
    h.length = uint32_t(bytes);
    h.result = job->expectedResults;
    h.flag = req.flag;
    h.querySeq = job->querySeq;
    // The part is the block itself when it kept room for the header.
    uint8_t *m = static_cast<uint8_t *>(records);
    if (head == NTM_CLS_TRANS_SIZE) {
        NTM_CLS_TRANS_TO_WIRE(&h, m);
    } else {
        m = NTM_CLS_TRANS_NEW(&h, static_cast<const uint8_t *>(records) + head);
        MEM_DISPOSE_PTR(&records);
        if (!m) return;
    }
    if (d && d->d.recordSize == size && !job->wireResults)
        _NTM_SWIXEL_RECORDS(d, m + NTM_CLS_TRANS_SIZE, count, NTM_SWIXEL_OUT);
    // The parts of a read still going leave together, a segment at a time,
    // instead of one send (and one wake-up of the station) each; a page
    // goes at once (the station asks for the next when it has it).
    if (!last && !job->outputWaits && !(job->options & NTM_JOB_O_PAGE_MODE)) {
        const auto *held = reinterpret_cast<const uint8_t *>(request);
        if (CLS_PIPE *pipe = CLS_PIPE_FROM_HANDLE(wordAt(held, NTM_CLS_REPLY_PIPE_AT))) {
            CLS_PIPE_OUTPUT_WAIT(pipe, NTM_MSG_PART, 1);
            job->outputWaits = 1;
        }
    }
    // The items its records brought from the helpers, where the block is the part.
    CLS_PAD_PREPACKED pieces{};
    const bool prepacked = head == NTM_CLS_TRANS_SIZE &&
                           _NTM_JOB_RESULT_ITEMS(job, &pieces.from, &pieces.to, &pieces.items, &pieces.length);
    replyTo(reinterpret_cast<const uint8_t *>(request), NTM_MSG_PART, m, NTM_CLS_TRANS_SIZE + h.length,
            prepacked ? &pieces : nullptr);
    MEM_DISPOSE_PTR(&m);
    job->state |= NTM_JOB_S_OUTPUT;
}

/* ---- echoes ------------------------------------------------------------------------------ */

void _NTM_CLS_CURS_SEND_DELETE_ECHO(CLS_SERVER *server, uint32_t cursorId, CLS_PIPE *pipe, uint32_t baseId,
                                    uint32_t tableId, const uint32_t *ids, uint32_t count, int32_t cascade)
{
    if (!ids || !count || count > (UINT32_MAX - NTM_CLS_TRANS_SIZE) / 4) return;
    NTM_CLS_TRANS h{};
    h.baseId = baseId;
    h.tableId = tableId;
    h.cursorId = cursorId;
    h.length = count * 4;
    h.count = count;
    h.flag = cascade ? 1 : 0;
    sendEcho(server, pipe, NTM_MSG_ECHO_DEL, h, ids, nullptr);
}

void _NTM_CLS_CURS_SEND_MODIFIED_ECHO(CLS_SERVER *server, uint32_t, CLS_PIPE *pipe, NTM_TABLE *table,
                                      const void *records, uint32_t count, int32_t raw)
{
    sendChanged(NTM_MSG_ECHO_MOD, server, pipe, table, records, count, raw);
}

void _NTM_CLS_CURS_SEND_INSERTED_ECHO(CLS_SERVER *server, uint32_t, CLS_PIPE *pipe, NTM_TABLE *table,
                                      const void *records, uint32_t count, int32_t raw)
{
    sendChanged(NTM_MSG_ECHO_INS, server, pipe, table, records, count, raw);
}

void NTM_CLS_INSTALL(void)
{
    static const NTM_CURS_REMOTE kRemote = {
        .mount = _NTM_CLS_CURS_MOUNT,
        .unmount = remoteUnmount,
        .newIds = _NTM_CLS_CURS_NEW_ID,
        .sendInserted = _NTM_CLS_CURS_SEND_INSERTED_ECHO,
        .sendModified = _NTM_CLS_CURS_SEND_MODIFIED_ECHO,
        .sendDeleted = _NTM_CLS_CURS_SEND_DELETE_ECHO,
        .query = _NTM_CLS_CURS_QUERY,
        .queryById = _NTM_CLS_CURS_QUERY_BY_ID,
        .resume = _NTM_CLS_CURS_CONTINUE,
        .abort = _NTM_CLS_CURS_QUERY_ABORT,
        .insert = _NTM_CLS_CURS_INSERT,
        .modify = _NTM_CLS_CURS_MODIFY,
        .remove = _NTM_CLS_CURS_DELETE,
        .containerRead = _NTM_CLS_CONT_READ,
        .containerWrite = remoteContainerWrite,
    };
    _NTM_CURS_REMOTE_REGISTER(&kRemote);
    gNTM_JOB_HANDLERS.clientOutputQueued = outputQueued;
    gCLS_CLIENT_HANDLERS.killing = NTM_CLS_CLIENT_KILLED;
}
