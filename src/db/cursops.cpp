/*
 * cursops.cpp -- cursor operations on both paths, the local jobs'
 * deliveries and completions, the cursors that query at once, and the
 * result-set files (see cursops.h).
 */
#include "db/cursops.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "comm/client.h"
#include "core/files.h"
#include "core/filesio.h"
#include "core/memory.h"
#include "core/notice.h"
#include "core/shell.h"
#include "core/strings.h"
#include "db/container.h"
#include "db/curshook.h"
#include "db/hooks.h"
#include "db/job.h"
#include "db/query.h"
#include "db/scanjob.h"
#include "db/swixel.h"

namespace {

// Carries out a cursor's queries, fetches, writes and container access, either through the
// function table gNTM_CURS_REMOTE when the cursor has a client or as a job on its local base. The
// entry points check the cursor, tell its hooks and pick the path; the local halves build a job
// that knows the cursor by seqId and not by pointer. Records a job delivers go to the cursor's
// list or, for a spooling query, to result-set files. Hooks may dispose the cursor, so the code
// saves seqId before a call that can reach one and tests it afterwards.
constexpr int16_t kBusyCursor = 4;

// The existence test comes first so that seqId is not read through a pointer whose cursor is gone.
// Comparing the id also catches a different cursor that has since been created at the same
// address.
bool alive(const NTM_CURS *c, uint32_t seq) { return _NTM_CURS_EXISTS(c) && c->seqId == seq; }

// Null has two meanings here: the cursor is local, or it has a client but no remote table is
// installed. Callers therefore test c->client as well before they fall back to the local path.
const NTM_CURS_REMOTE *remoteOf(const NTM_CURS *c) { return c->client ? gNTM_CURS_REMOTE : nullptr; }

// The base of a local cursor, or null.
NTM_BASE *baseOf(const NTM_CURS *c) { return NTM_BASE_FIND(c->baseId); }

// Job options that follow from the cursor's flags.
uint32_t optionsFor(const NTM_CURS *c, uint16_t kind, int32_t synchronous)
{
    const uint32_t f = c->flags;
    uint32_t o = 0;
    const bool write = kind == NTM_JOB_INSERT || kind == NTM_JOB_MODIFY || kind == NTM_JOB_DELETE;
    // Each flag counts only for the job kinds it is paired with. A cursor with both
    // NTM_CURS_F_NO_TRIGGER and NTM_CURS_F_PAGED gives an insert job only the no-trigger option
    // and a query job only page mode.
    if (write && (f & NTM_CURS_F_NO_TRIGGER)) o |= NTM_JOB_O_NO_TRIGGER;
    // Bit 0x200 also asks for the raw echo: such cursors copy records whole.
    if ((kind == NTM_JOB_INSERT || kind == NTM_JOB_MODIFY) && (f & NTM_CURS_F_RAW_ECHO)) o |= NTM_JOB_O_KEEP_STAMPS;
    if (kind == NTM_JOB_INSERT && (f & NTM_CURS_F_KEEP_COLLIDED)) o |= NTM_JOB_O_MARK_DUPS;
    if (kind == NTM_JOB_MODIFY && (f & NTM_CURS_F_MODIFY_CONTAINERS)) o |= NTM_JOB_O_CONTAINERS;
    if (kind == NTM_JOB_DELETE && (f & NTM_CURS_F_NO_RELATION_CHECK)) o |= NTM_JOB_O_NO_RELCHECK;
    if ((kind == NTM_JOB_QUERY || kind == NTM_JOB_FETCH) && (f & NTM_CURS_F_PAGED)) o |= NTM_JOB_O_PAGE_MODE;
    // Modify and delete jobs do not get this option even when the caller runs them synchronously;
    // for them only the use of _NTM_JOB_EXECUTE_SYNC makes the difference.
    if ((kind == NTM_JOB_QUERY || kind == NTM_JOB_INSERT) && synchronous) o |= NTM_JOB_O_SYNC;
    return o;
}

// A job of the cursor on its table, linked, with the cursor's marks.
NTM_JOB *cursorJob(NTM_CURS *c, NTM_BASE *base, uint16_t kind, int32_t synchronous)
{
    NTM_JOB *job = _NTM_JOB_CREATE(base, c->desc.d.tableId, kind);
    if (!job) return nullptr;
    // The id, not the pointer, ties the job to the cursor, so a job that outlives its cursor holds
    // no dangling reference to it.
    job->cursorID = c->seqId;
    job->transaction = c->transaction;
    job->raw = (c->flags & NTM_CURS_F_RAW) ? 1 : 0;
    // Or-ed in, so that options already set when the job was created stay.
    job->options |= optionsFor(c, kind, synchronous);
    return job;
}

// A read job made for the cursor: deliveries, completion, chunks, id.
NTM_JOB *readJob(NTM_CURS *c, NTM_BASE *base, int32_t synchronous)
{
    NTM_JOB *job = cursorJob(c, base, NTM_JOB_QUERY, synchronous);
    if (!job) return nullptr;
    job->completion = _NTM_CURS_LOCAL_QUERY_COMPLETION;
    job->completionData = c->seqId;
    job->receive = _NTM_CURS_LOCAL_QUERY_RECEIVE;
    job->receiveData = c->seqId;
    job->chunkBytes = NTM_RESULT_CHUNK_BYTES;
    // Taken from the table's live descriptor and not from the cursor's copy.
    job->resultRecordSize = job->table->live.d.recordSize;
    // Each read takes a number of its own. The receive and completion handlers pass it to
    // _NTM_CURS_QUERY_PENDING to tell the current read from one that was aborted.
    job->querySeq = gQUERY_SEQ++;
    return job;
}

// Tells code 7, then runs a synchronous job; the job's result, or 1.
int32_t startRead(NTM_CURS *c, NTM_JOB *job, int32_t synchronous)
{
    // The start message must go out before the run: a synchronous job delivers its records and
    // completes inside the next call, and the hook has to hear the number first. For an
    // asynchronous read the 1 only says that the job was left to run later; the outcome comes
    // through the completion.
    _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_QUERY_START, job->querySeq, 0);
    return synchronous ? _NTM_JOB_EXECUTE_SYNC(job) : 1;
}

// A copy of n records of the cursor's size; null when memory fails.
void *copyRecords(const NTM_CURS *c, const void *records, uint32_t n)
{
    // The product is formed in 64 bits so that a too large request is refused and does not wrap.
    // With 100000 records of 50000 bytes it is 5000000000, above UINT32_MAX, and the result is
    // null; in 32 bits it would have become 705032704.
    const uint64_t bytes = uint64_t(n) * c->desc.d.recordSize;
    if (!bytes || bytes > UINT32_MAX) return nullptr;
    void *copy = MEM_NEW_PTR(uint32_t(bytes), MEM_F_ALLOC);
    if (copy) memcpy(copy, records, size_t(bytes));
    return copy;
}

// Removes the records of the list that fit (or, keepFitting, that do not
// fit) the query; the count removed.
uint32_t sieve(NTM_CURS *c, const NTM_QUERY *q, bool keepFitting, bool busyPointer)
{
    const uint32_t size = c->desc.d.recordSize;
    if (!c->records || !c->recordCount) return 0;
    auto *base = static_cast<uint8_t *>(MEM_BUF_GET_DATA(c->records));
    const uint32_t start = TickCount();
    bool busy = false;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < c->recordCount; i++) {
        uint8_t *r = base + size_t(i) * size;
        const bool fits = NTM_QUERY_RECORD_FITS(q, &c->desc, r) != 0;
        // Records that stay are moved down over the gaps, in order and within the same block. With
        // A B C D, keepFitting set and only B not fitting, A stays in place, C moves to slot 1 and
        // D to slot 2; kept ends at 3 and removed is 1.
        if (fits == keepFitting) {
            if (kept != i) memmove(base + size_t(kept) * size, r, size);
            kept++;
        }
        // The busy pointer appears only once the pass has lasted longer than the limit, so short
        // lists do not make it flicker. The unsigned difference stays right when the tick count
        // wraps.
        if (busyPointer && !busy && TickCount() - start > NTM_CURS_REFINE_BUSY_TICKS) {
            CP_BUSY_SET(kBusyCursor);
            busy = true;
        }
    }
    if (busy) CP_BUSY_RESET();
    const uint32_t removed = c->recordCount - kept;
    // Data size and recordCount must shrink together, since the list is addressed as recordCount
    // records of recordSize bytes from the start of the block.
    if (removed) {
        MEM_BUF_SET_DATASIZE(c->records, kept * size);
        c->recordCount = kept;
    }
    return removed;
}

// The record list grows by n records copied from `records`; false when
// memory fails.
bool appendRecords(NTM_CURS *c, const uint8_t *records, uint32_t n)
{
    const uint32_t size = c->desc.d.recordSize;
    // Room for the whole delivery is reserved before the first record is copied. Should an append
    // still fail midway, the records added before it stay in the list.
    if (!_NTM_CURS_RECORD_RESERVE(c, n)) return false;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t *to = _NTM_CURS_RECORD_APPEND(c);
        if (!to) return false;
        memcpy(to, records + size_t(i) * size, size);
    }
    return true;
}

void tellDone(NTM_JOB *job, int32_t success, uintptr_t seqId, int32_t code)
{
    (void)job;
    // A cursor that was disposed before its job finished is no longer found by id, and the message
    // is dropped. The hook gets exactly 1 or 0, whatever nonzero value the job reported.
    if (NTM_CURS *c = NTM_CURS_FIND_BY_ID(uint32_t(seqId))) _NTM_CURS_CALL_HOOK(c, code, success ? 1 : 0, 0);
}

// The result-set file of (base, connection, cursor); false without a folder.
bool resultSetFile(uint32_t baseId, uint32_t connection, uint32_t seqId, bool descriptor, CP_FSSPEC *out)
{
    // An unknown base falls back to ap.homeDir, so a name can be formed for any base id.
    NTM_BASE *base = NTM_BASE_FIND(baseId);
    *out = base ? base->folder : ap.homeDir;
    char name[40];
    // Connection 0x1F and cursor 12 give "0000001f-12.~rs" for the records and "0000001f-12.~ds"
    // for the descriptor; local cursors use connection 0. The longest result is 8 + 1 + 10 + 4 =
    // 23 characters, which fits the buffer with its final zero.
    snprintf(name, sizeof name, "%08x-%u.%s", connection, seqId, descriptor ? "~ds" : "~rs");
    STR_C2P(name, out->name);
    return true;
}

// Opens a result-set file for writing at its end.
FT_FILEREF *openForAppend(const CP_FSSPEC *spec)
{
    FT_FILEREF *f = nullptr;
    if (!FT_W_OPEN_EXTENDED2(spec, ap.creator, NTM_RESULTSET_FILE_TYPE, &f, 0, 1, 0)) return nullptr;
    return f;
}

// An insert or modify job of the selection's records (the selection itself
// or, with copy, the job's own copy); run now when synchronous.
int32_t writeSelection(NTM_CURS *c, uint16_t kind, int32_t synchronous, bool copy, NTM_JOB_COMPLETION done)
{
    NTM_BASE *base = baseOf(c);
    if (!base || !c->selection || !c->selectionCount) return 0;
    // Without a copy the job works on the cursor's own selection, which must then stay in place
    // until the job ends. Both callers ask for a copy whenever the job is not run at once.
    void *records = c->selection;
    if (copy && !(records = copyRecords(c, c->selection, c->selectionCount))) return 0;
    NTM_JOB *job = cursorJob(c, base, kind, synchronous);
    if (!job) {
        // Until the job exists the copy belongs to this function; afterwards ownsRecords hands it
        // to the job. A selection used directly is not the job's to release.
        if (copy) MEM_DISPOSE_PTR(&records);
        return 0;
    }
    job->records = records;
    job->ownsRecords = copy;
    job->count = c->selectionCount;
    job->completion = done;
    job->completionData = c->seqId;
    return synchronous ? _NTM_JOB_EXECUTE_SYNC(job) : 1;
}

// A cursor's query ran into a refused or missing remote path.
int32_t noRemote(void) { return 0; }

}  // namespace

/* ---- query ------------------------------------------------------------------------------- */

int32_t NTM_CURS_QUERY(NTM_CURS *c, NTM_QUERY *query, int32_t synchronous)
{
    if (!_NTM_CURS_EXISTS(c)) return 0;
    NTM_QUERY *q = query ? query : c->query;
    if (!q) return 0;
    // A query marked for deletion takes the other route before the record list is dropped, because
    // NTM_CURS_DELETE_BY_QUERY sieves that list and does not clear it.
    if (q->flags & NTM_QUERY_F_DELETE) return NTM_CURS_DELETE_BY_QUERY(c, q, synchronous);
    // Refining reads nothing from the table: it only drops records from the list in memory that do
    // not fit, and starts no job. The hook is told only if something was removed. The flag serves
    // once and is cleared, so the next call with the same query reads again.
    if (q->flags & NTM_QUERY_F_REFINE) {
        const uint32_t seq = c->seqId;
        if (sieve(c, q, true, true)) _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_LIST, 0, 0);
        // The list hook may have disposed the cursor. A query passed in by the caller is still
        // there then, but the cursor's own must not be touched any more.
        if (!query && !alive(c, seq)) return 1;   // the cursor's own query went with it
        q->flags &= ~NTM_QUERY_F_REFINE;
        return 1;
    }
    const uint32_t seq = c->seqId;
    // The old records go before the new read starts, so that deliveries build a fresh list and do
    // not add to the previous one. The cursor is tested again because it may not survive this
    // step.
    NTM_CURS_DATA_DISPOSE(c, 0);
    if (!alive(c, seq)) return 0;
    if (const NTM_CURS_REMOTE *r = remoteOf(c)) return r->query ? r->query(c, q, synchronous) : noRemote();
    if (c->client) return noRemote();
    return _NTM_CURS_LOCAL_QUERY(c, q, synchronous);
}

int32_t NTM_CURS_DELETE_BY_QUERY(NTM_CURS *c, NTM_QUERY *query, int32_t synchronous)
{
    if (!_NTM_CURS_EXISTS(c)) return 0;
    NTM_QUERY *q = query ? query : c->query;
    if (!q) return 0;
    const uint32_t seq = c->seqId;
    // The records that fit leave the cursor's own list first, so the list already matches the
    // table as it will be once the deletion has run.
    if (sieve(c, q, false, false)) _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_LIST, 0, 0);
    if (!alive(c, seq)) return 0;
    // This flag is what turns the read that follows into a deletion, so it has to be set before
    // the query is handed on. The local path takes it off the query again once the job has been
    // started; this function does not do so for the remote path.
    q->flags |= NTM_QUERY_F_DELETE;
    if (c->client) {
        const NTM_CURS_REMOTE *r = remoteOf(c);
        return r && r->query ? r->query(c, q, synchronous) : noRemote();
    }
    return _NTM_CURS_LOCAL_QUERY(c, q, synchronous);
}

int32_t _NTM_CURS_LOCAL_QUERY(NTM_CURS *c, NTM_QUERY *query, int32_t synchronous)
{
    if (!_NTM_CURS_EXISTS(c) || !query) return 0;
    NTM_BASE *base = baseOf(c);
    if (!base) {
        // Only a query with NTM_QUERY_F_ANY_BASE may run without a known base; it takes the one
        // NTM_BASE_GET_LIST returns. A cursor with base id 0 adopts that base, while a nonzero id
        // that was not found is left as it is.
        if (!(query->flags & NTM_QUERY_F_ANY_BASE) || !(base = NTM_BASE_GET_LIST())) return 0;
        if (!c->baseId) c->baseId = base->baseId;
    }
    // A count of zero makes the first delivery of this query write the descriptor file anew.
    if (query->flags & NTM_QUERY_F_SPOOL) c->spooledCount = 0;
    // The job works on its own copy, also when it runs now: a hook that
    // disposes the cursor meanwhile cannot pull the query from under it.
    NTM_QUERY *copy = NTM_QUERY_CLONE(query);
    if (!copy) return 0;
    NTM_JOB *job = readJob(c, base, synchronous);
    if (!job) {
        NTM_QUERY_DISPOSE(&copy);
        return 0;
    }
    job->query = copy;
    // Both facts are taken before the run because a synchronous job can reach a hook that disposes
    // the cursor, and with it the cursor's own query.
    const uint32_t seq = c->seqId;
    const bool own = query == c->query;
    const int32_t rc = startRead(c, job, synchronous);
    // The delete flag is cleared on the original query only while that query still exists: either
    // it came from the caller, or the cursor that owns it is alive.
    if (!own || alive(c, seq)) query->flags &= ~NTM_QUERY_F_DELETE;
    return rc;
}

/* ---- fetch by ids ------------------------------------------------------------------------ */

int32_t NTM_CURS_FETCH_BY_ID(NTM_CURS *c, const uint32_t *ids, uint32_t count, int32_t synchronous, int32_t filter)
{
    if (!_NTM_CURS_EXISTS(c)) return 0;
    // An empty id list makes no job but still sends the start and done messages, both with
    // sequence number 0, so a hook that waits for the end of a read is not left waiting.
    if (!count) {
        const uint32_t seq = c->seqId;
        _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_QUERY_START, 0, 0);
        if (alive(c, seq)) _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_QUERY_DONE, 0, 0);
        return 1;
    }
    if (c->client) {
        const NTM_CURS_REMOTE *r = remoteOf(c);
        return r && r->queryById ? r->queryById(c, ids, count, synchronous, filter) : noRemote();
    }
    return _NTM_CURS_LOCAL_QUERY_BY_ID(c, ids, count, synchronous, filter);
}

int32_t _NTM_CURS_LOCAL_QUERY_BY_ID(NTM_CURS *c, const uint32_t *ids, uint32_t count, int32_t synchronous,
                                    int32_t filter)
{
    if (!_NTM_CURS_EXISTS(c) || !ids || !count) return 0;
    NTM_BASE *base = baseOf(c);
    if (!base) return 0;
    NTM_QUERY *q = nullptr;
    // The filter is a checked clone of the cursor's query, so the job does not depend on the
    // cursor keeping its own. A query that does not pass the check against the descriptor fails
    // the call before a job is made.
    if (filter && c->query) {
        q = NTM_QUERY_CLONE(c->query);
        if (!q || !NTM_QUERY_CHECK(&c->desc, q)) {
            NTM_QUERY_DISPOSE(&q);
            return 0;
        }
    }
    NTM_JOB *job = readJob(c, base, synchronous);
    if (!job) {
        NTM_QUERY_DISPOSE(&q);
        return 0;
    }
    // A read by ids has the same job kind as a query; this mark and the id list tell them apart.
    // With byIdsWithQuery set, the job has a query to go with the ids.
    job->byIds = 1;
    job->query = q;
    job->byIdsWithQuery = q != nullptr;
    if ((job->ids = static_cast<uint32_t *>(MEM_NEW_PTR(count * 4, MEM_F_ALLOC))) != nullptr) {
        memcpy(job->ids, ids, size_t(count) * 4);
        job->idCount = job->idCapacity = count;
    }
    return startRead(c, job, synchronous);
}

/* ---- continue and abort ------------------------------------------------------------------ */

int32_t NTM_CURS_CONTINUE(NTM_CURS *c)
{
    if (!_NTM_CURS_EXISTS(c)) return 0;
    if (c->client) {
        const NTM_CURS_REMOTE *r = remoteOf(c);
        return r && r->resume ? r->resume(c) : noRemote();
    }
    return _NTM_CURS_LOCAL_CONTINUE(c);
}

int32_t _NTM_CURS_LOCAL_CONTINUE(NTM_CURS *c)
{
    NTM_BASE *base = c ? baseOf(c) : nullptr;
    if (!base) return 0;
    // The result 1 says only that the base was found, not that a job of this cursor was waiting to
    // go on.
    NTM_JOB_CONTINUE_CURSOR(base, c->seqId);
    return 1;
}

int32_t NTM_CURS_QUERY_ABORT(NTM_CURS *c, int32_t flag)
{
    if (!_NTM_CURS_EXISTS(c)) return 0;
    if (c->client) {
        const NTM_CURS_REMOTE *r = remoteOf(c);
        return r && r->abort ? r->abort(c, flag) : noRemote();
    }
    return _NTM_CURS_LOCAL_QUERY_ABORT(c);
}

int32_t _NTM_CURS_LOCAL_QUERY_ABORT(NTM_CURS *c)
{
    if (!_NTM_CURS_EXISTS(c)) return 0;
    // A spooling query's files go with it. Connection 0 is the one the local deliveries write
    // under, so the names match.
    if (c->query && (c->query->flags & NTM_QUERY_F_SPOOL)) _NTM_CURS_RESULTSET_DELETE(c->baseId, 0, c->seqId);
    if (NTM_BASE *base = baseOf(c)) NTM_JOB_ABORT_ALL_FOR_CURSOR(base, c->seqId, 0, nullptr);
    // Sent after the jobs were aborted, and also when there were none. A completion that still
    // arrives for such a query finds it no longer pending and stays silent, so the hook does not
    // hear of both an abort and an end.
    _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_ABORTED, 0, 0);
    return 1;
}

/* ---- deliveries and completions -------------------------------------------------------- */

void _NTM_CURS_LOCAL_QUERY_RECEIVE(NTM_JOB *job, void *records, uint32_t count, int32_t last, uintptr_t seqId)
{
    _NTM_CURS_LOCAL_QUERY_RECEIVE_EXT(job, records, count, last, uint32_t(seqId), 0);
}

// The count decides what `records` is and who owns it. With 0 it is a descriptor that stays the
// caller's; with more it is a block of records that this function takes over and releases on every
// path, also when the cursor is gone or the delivery comes too late.
void _NTM_CURS_LOCAL_QUERY_RECEIVE_EXT(NTM_JOB *job, void *records, uint32_t count, int32_t, uint32_t seqId,
                                       int32_t filter)
{
    NTM_CURS *c = NTM_CURS_FIND_BY_ID(seqId);
    if (!records) return;
    if (!c) {
        if (count) MEM_DISPOSE_PTR(&records);
        return;
    }
    if (!count) {
        // A descriptor (NTM_DESC, the caller's): the cursor takes a copy.
        NTM_DESC copy{};
        // The copy is made before the old descriptor is released, so a cursor whose copy fails
        // keeps a usable one.
        if (!NTM_DESC_COPY(&copy, static_cast<const NTM_DESC *>(records))) return;
        NTM_DESC_DISPOSE(&c->desc);
        c->desc = copy;
        // Fetch deliveries are kept out of the result-set files, here and for the records below;
        // only the deliveries of the read itself are written there.
        if (!c->client && (!job || job->kind != NTM_JOB_FETCH) && c->query && (c->query->flags & NTM_QUERY_F_SPOOL))
            _NTM_CURS_RESULTSET_WRITE_DESC(c->baseId, 0, c->seqId, &c->desc);
        _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_DESCRIPTOR, 0, 0);
        return;
    }
    if (job && !_NTM_CURS_QUERY_PENDING(c, job->querySeq)) {   // late: its query was aborted
        MEM_DISPOSE_PTR(&records);
        return;
    }
    if (job) c->expectedCount = job->expectedResults;
    const uint32_t size = c->desc.d.recordSize;
    auto *r = static_cast<uint8_t *>(records);
    // Spooled records go to the file only: the record list does not grow and NTM_CURS_MSG_RECEIVED
    // is not sent. spooledCount holds how many have come so far, and while it is 0 the descriptor
    // is written first, so that the record file has its layout beside it.
    if (!c->client && c->query && (c->query->flags & NTM_QUERY_F_SPOOL) && (!job || job->kind != NTM_JOB_FETCH)) {
        if (!c->spooledCount) _NTM_CURS_RESULTSET_WRITE_DESC(c->baseId, 0, c->seqId, &c->desc);
        c->spooledCount += count;
        _NTM_CURS_RESULTSET_APPEND(c->baseId, 0, c->seqId, r, count * size);
        MEM_DISPOSE_PTR(&records);
        return;
    }
    uint32_t n = count;
    // Fitting records are moved to the front of the delivered block and only those are appended.
    // Out of 5 records of which numbers 1 and 3 fit, counting from 0, they end up in slots 0 and 1
    // and n is 2. If none fit, the hook hears nothing.
    if (filter && c->query) {
        n = 0;
        for (uint32_t i = 0; i < count; i++) {
            uint8_t *at = r + size_t(i) * size;
            if (!NTM_QUERY_RECORD_FITS(c->query, &c->desc, at)) continue;
            if (n != i) memmove(r + size_t(n) * size, at, size);
            n++;
        }
        if (!n) {
            MEM_DISPOSE_PTR(&records);
            return;
        }
    }
    const bool ok = appendRecords(c, r, n);
    MEM_DISPOSE_PTR(&records);
    // With no memory for the list the whole query is aborted, so the hook gets the abort message
    // in place of a received one.
    if (!ok) {
        NTM_CURS_QUERY_ABORT(c, 0);
        SysBeep(1);
        return;
    }
    // The hook gets the length of the whole list, not the size of this delivery: 20 records added
    // to 50 are told as 70.
    _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_RECEIVED, c->recordCount, 0);
}

void _NTM_CURS_LOCAL_QUERY_COMPLETION(NTM_JOB *job, int32_t, uintptr_t seqId)
{
    NTM_CURS *c = NTM_CURS_FIND_BY_ID(uint32_t(seqId));
    // An aborted query has been told (code 10) already.
    if (!c || !_NTM_CURS_QUERY_PENDING(c, job->querySeq)) return;
    // The job's success value is not passed on; the last argument says only whether the job
    // carries NTM_JOB_O_WRITE_PENDING.
    _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_QUERY_DONE, job->querySeq, (job->options & NTM_JOB_O_WRITE_PENDING) ? 1 : 0);
}

void _NTM_CURS_LOCAL_INSERT_COMPLETION(NTM_JOB *job, int32_t success, uintptr_t seqId)
{
    tellDone(job, success, seqId, NTM_CURS_MSG_INSERTED);
}

void _NTM_CURS_LOCAL_MODIFY_COMPLETION(NTM_JOB *job, int32_t success, uintptr_t seqId)
{
    tellDone(job, success, seqId, NTM_CURS_MSG_MODIFIED);
}

void _NTM_CURS_LOCAL_DELETE_COMPLETION(NTM_JOB *job, int32_t success, uintptr_t seqId)
{
    tellDone(job, success, seqId, NTM_CURS_MSG_DELETED);
}

/* ---- insert, modify, delete ------------------------------------------------------------------- */

int32_t NTM_CURS_SELECTION_INSERT(NTM_CURS *c, int32_t synchronous)
{
    if (!_NTM_CURS_EXISTS(c) || !c->selection || !c->selectionCount) return 0;
    const uint32_t seq = c->seqId;
    // This hook runs before anything is written and may change the selection, drop it or dispose
    // the cursor, so all three conditions are tested again before the path is chosen.
    _NTM_CALL_CURS_INS(c);
    if (!alive(c, seq) || !c->selection || !c->selectionCount) return 0;
    if (c->client) {
        const NTM_CURS_REMOTE *r = remoteOf(c);
        return r && r->insert ? r->insert(c, synchronous) : noRemote();
    }
    return _NTM_CURS_LOCAL_INSERT(c, synchronous);
}

int32_t _NTM_CURS_LOCAL_INSERT(NTM_CURS *c, int32_t synchronous)
{
    if (!c || !c->selection) return 0;
    const uint32_t size = c->desc.d.recordSize;
    for (uint32_t i = 0; i < c->selectionCount; i++) {
        uint8_t *r = c->selection + size_t(i) * size;
        // The second header word is put back with only the collision bit cleared, so that a mark
        // left by an earlier insert is not taken for a collision in this one.
        NTM_PUT<uint32_t>(r + 4, NTM_GET<uint32_t>(r + 4) & ~NTM_REC_F_COLLIDED);
    }
    // A synchronous insert works directly on the selection's records; an asynchronous one gets a
    // copy, since the selection may change before the job runs.
    return writeSelection(c, NTM_JOB_INSERT, synchronous, !synchronous, _NTM_CURS_LOCAL_INSERT_COMPLETION);
}

int32_t NTM_CURS_SELECTION_MODIFY(NTM_CURS *c, int32_t synchronous)
{
    if (!_NTM_CURS_EXISTS(c) || !c->selection || !c->selectionCount) return 0;
    const uint32_t seq = c->seqId;
    // As with an insert, the hook may alter or drop the selection or the cursor, hence the second
    // test.
    _NTM_CALL_CURS_MOD(c);
    if (!alive(c, seq) || !c->selection || !c->selectionCount) return 0;
    if (c->client) {
        const NTM_CURS_REMOTE *r = remoteOf(c);
        return r && r->modify ? r->modify(c, synchronous) : noRemote();
    }
    return _NTM_CURS_LOCAL_MODIFY(c, synchronous);
}

int32_t _NTM_CURS_LOCAL_MODIFY(NTM_CURS *c, int32_t synchronous)
{
    if (!c) return 0;
    // Only a synchronous modify of a single record uses the selection itself. Three records
    // modified synchronously, or one modified asynchronously, are copied first.
    const bool copy = !synchronous || c->selectionCount > 1;
    return writeSelection(c, NTM_JOB_MODIFY, synchronous, copy, _NTM_CURS_LOCAL_MODIFY_COMPLETION);
}

int32_t NTM_CURS_DELETED_DELETE(NTM_CURS *c, int32_t synchronous)
{
    if (!_NTM_CURS_EXISTS(c) || !c->deleteIds || !c->deleteCount) return 0;
    const uint32_t seq = c->seqId;
    // Only the cursor is tested after this hook. If the hook has emptied the id list, the local
    // path refuses a null list or a zero count by itself.
    _NTM_CALL_CURS_DEL(c);
    if (!alive(c, seq)) return 0;
    int32_t rc = 0;
    if (c->client) {
        const NTM_CURS_REMOTE *r = remoteOf(c);
        rc = r && r->remove ? r->remove(c, c->deleteIds, c->deleteCount, synchronous) : noRemote();
    } else {
        rc = _NTM_CURS_LOCAL_DELETE(c, c->deleteIds, c->deleteCount, synchronous);
    }
    // Clearing the marks at once does not disturb a local job that is still to run, because
    // _NTM_CURS_LOCAL_DELETE gave it a copy of the ids.
    if (alive(c, seq)) {   // the marks go whatever the result
        MEM_DISPOSE_PTR(&c->deleteIds);
        c->deleteCount = 0;
    }
    return rc;
}

int32_t _NTM_CURS_LOCAL_DELETE(NTM_CURS *c, const uint32_t *ids, uint32_t count, int32_t synchronous)
{
    NTM_BASE *base = c ? baseOf(c) : nullptr;
    if (!base || !ids || !count) return 0;
    // The job keeps this list beyond the call, while the caller's ids may be released as soon as
    // it returns. If no job can be made the copy is released here.
    auto *copy = static_cast<uint32_t *>(MEM_NEW_PTR(count * 4, MEM_F_ALLOC));
    if (!copy) return 0;
    memcpy(copy, ids, size_t(count) * 4);
    NTM_JOB *job = cursorJob(c, base, NTM_JOB_DELETE, synchronous);
    if (!job) {
        MEM_DISPOSE_PTR(&copy);
        return 0;
    }
    // Replaces the mark cursorJob derived from NTM_CURS_F_RAW: for a deletion it follows
    // NTM_CURS_F_QUIET_DELETE alone.
    job->raw = (c->flags & NTM_CURS_F_QUIET_DELETE) ? 1 : 0;
    job->ids = copy;
    job->idCount = job->idCapacity = count;
    job->completion = _NTM_CURS_LOCAL_DELETE_COMPLETION;
    job->completionData = c->seqId;
    return synchronous ? _NTM_JOB_EXECUTE_SYNC(job) : 1;
}

int32_t NTM_CURS_SELECTION_DELETE(NTM_CURS *c, int32_t synchronous)
{
    if (!_NTM_CURS_EXISTS(c) || !c->selection || !c->selectionCount) return 0;
    for (uint32_t i = 0; i < c->selectionCount; i++) {
        const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 1, i);
        // A record with id 0 or NTM_NONE has nothing in the table to delete and is passed over. If
        // that leaves no ids at all, NTM_CURS_DELETED_DELETE returns 0.
        if (id == 0 || id == NTM_NONE) continue;
        // The ids are added to those already marked on the cursor, so earlier marks are deleted in
        // the same call. The list grows by one entry before the count goes up, so deleteCount does
        // not run ahead of the memory.
        if (!MEM_DB_ADD_AT_END(&c->deleteIds, sizeof(uint32_t), MEM_F_ALLOC)) return 0;
        c->deleteIds[c->deleteCount++] = id;
    }
    return NTM_CURS_DELETED_DELETE(c, synchronous);
}

/* ---- container data ------------------------------------------------------------------------ */

int32_t NTM_CURS_CONTAINER_GET_CONTENT(NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index, void **out,
                                       uint32_t size)
{
    if (out) *out = nullptr;
    if (!out || !_NTM_CURS_EXISTS(c)) return 0;
    NTM_CONTAINER ref{};
    if (!NTM_CURS_CONTAINER_GET_INFO(c, sel, fieldId, index, &ref)) return 0;
    const uint32_t id = NTM_CURS_RECORD_GET_ID(c, sel, index);
    if (id == 0 || id == NTM_NONE) return 0;
    void *block = nullptr;
    if (c->client) {
        const NTM_CURS_REMOTE *r = remoteOf(c);
        block = r && r->containerRead ? r->containerRead(c, id, fieldId, size) : nullptr;
    } else {
        block = _NTM_CURS_LOCAL_CONT_READ(c, id, fieldId, size);
    }
    *out = block;
    // A null block is a success only when no bytes were to be expected. With `size` 0 the length
    // in the container reference decides: length 0 gives 1 with a null block, length 500 gives 0.
    // With `size` 100 a null block is a failure.
    return block != nullptr || (size ? size : ref.length) == 0;
}

void *_NTM_CURS_LOCAL_CONT_READ(NTM_CURS *c, uint32_t recordId, uint32_t fieldId, uint32_t size)
{
    NTM_BASE *base = c ? baseOf(c) : nullptr;
    NTM_TABLE *t = base ? _NTM_BASE_TABLE_FIND(base, c->desc.d.tableId) : nullptr;
    uint8_t *data = nullptr;
    if (!t || !_NTM_CONT_DATA_GET(t, fieldId, recordId, &data, size)) return nullptr;
    return data;
}

int32_t NTM_CURS_CONTAINER_SET_CONTENT(NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index, const void *data,
                                       uint32_t size, const uint8_t *name, uint32_t contentType, uint32_t firstWord,
                                       uint32_t transfer)
{
    // The last argument 1 makes the field change without NTM_CURS_SET_QUIET.
    return NTM_CURS_CONTAINER_SET_CONTENT_EXT(c, sel, fieldId, index, data, size, name, contentType, firstWord,
                                              transfer, 1);
}

int32_t NTM_CURS_CONTAINER_SET_CONTENT_EXT(NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index,
                                           const void *data, uint32_t size, const uint8_t *name,
                                           uint32_t contentType, uint32_t firstWord, uint32_t transfer,
                                           uint32_t notice)
{
    // Null data is accepted only together with size 0.
    if (!_NTM_CURS_EXISTS(c) || (size && !data)) return 0;
    NTM_CONTAINER old{};
    // What is read into `old` is not used; the call makes sure that the field can be read as a
    // container in this record before anything is stored.
    if (!NTM_CURS_CONTAINER_GET_INFO(c, sel, fieldId, index, &old)) return 0;
    const uint32_t id = NTM_CURS_RECORD_GET_ID(c, sel, index);
    if (id == 0 || id == NTM_NONE) return 0;
    NTM_CONTAINER ref{};
    ref.flags = firstWord;
    ref.length = size;
    ref.dataType = contentType;
    if (name) STR_COPY_MAX(ref.name, name, NTM_CONTAINER_NAME_MAX);
    int32_t rc = 0;
    if (c->client) {
        const NTM_CURS_REMOTE *r = remoteOf(c);
        // Only the low byte of `transfer` goes to the remote side; the local store makes no use of
        // it.
        rc = r && r->containerWrite ? r->containerWrite(c, id, &ref, fieldId, data, size, transfer & 0xFF) : 0;
    } else {
        rc = _NTM_CURS_LOCAL_CONT_WRITE(c, id, &ref, fieldId, data, size);
    }
    // The field is set after the store, because the store gets a pointer to `ref` and the record
    // must hold what it has then. A failed store, or null data with content type 0, empties the
    // field, and that call passes 0 as its flags whatever `notice` holds.
    if (!rc || (!data && contentType == 0))
        NTM_CURS_FIELD_SET_EXTENDED(c, sel, fieldId, index, nullptr, 0, 0);
    else
        NTM_CURS_FIELD_SET_EXTENDED(c, sel, fieldId, index, &ref, sizeof ref, (notice & 0xFF) ? 0u : uint32_t(NTM_CURS_SET_QUIET));
    return rc;
}

int32_t _NTM_CURS_LOCAL_CONT_WRITE(NTM_CURS *c, uint32_t recordId, void *container, uint32_t fieldId,
                                   const void *data, uint32_t size)
{
    NTM_BASE *base = c ? baseOf(c) : nullptr;
    NTM_TABLE *t = base ? _NTM_BASE_TABLE_FIND(base, c->desc.d.tableId) : nullptr;
    if (!t || !container) return 0;
    return _NTM_CONT_DATA_STORE(t, fieldId, recordId, static_cast<NTM_CONTAINER *>(container), data, size);
}

/* ---- cursors that query at once ------------------------------------------------------------- */

namespace {

// The cursor with its query run synchronously, or null (and no cursor)
// when the query fails or finds nothing.
NTM_CURS *queried(NTM_CURS *c, NTM_QUERY *q)
{
    // Either argument may be null, so the constructors can hand over whatever they managed to
    // make; the other half is released here and they need no cleanup of their own.
    if (!c || !q) {
        NTM_QUERY_DISPOSE(&q);
        NTM_CURS_DISPOSE(&c);
        return nullptr;
    }
    // From here on the query goes with the cursor and is not released separately. The null passed
    // next makes NTM_CURS_QUERY use it.
    NTM_CURS_SET_QUERY(c, q);
    const int32_t ok = NTM_CURS_QUERY(c, nullptr, 1);
    if (!ok || !_NTM_CURS_EXISTS(c) || !c->recordCount) {
        NTM_CURS_DISPOSE(&c);
        return nullptr;
    }
    return c;
}

}  // namespace

NTM_CURS *NTM_CURS_NEW_BY_ALL(uint32_t baseId, uint32_t tableId, CLS_CLIENT *client, uint32_t flags)
{
    NTM_CURS *c = NTM_CURS_NEW(baseId, tableId, flags, client, nullptr, 0);
    // The query is passed on without a key set, so nothing narrows the read.
    return queried(c, c ? NTM_QUERY_NEW(&c->desc) : nullptr);
}

NTM_CURS *NTM_CURS_NEW_BY_FIELD_EXTENDED(uint32_t baseId, uint32_t tableId, CLS_CLIENT *client, uint32_t fieldId,
                                         const void *value, uint32_t flags, uint32_t keyType)
{
    NTM_CURS *c = NTM_CURS_NEW(baseId, tableId, flags, client, nullptr, 0);
    if (!c) return nullptr;
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    const NTM_FIELD *f = NTM_DESC_FIELD_GET(&c->desc, fieldId);
    if (q && f && value) {
        // Only the value's own bytes are read (a short text is not read past
        // its end) and the caller's bytes are left as they are.
        const auto *src = static_cast<const uint8_t *>(value);
        // Relies on the text types lying next to each other in the enumeration, from
        // NTM_TYPE_STR15 to NTM_TYPE_PASSWORD.
        const bool text = f->type >= NTM_TYPE_STR15 && f->type <= NTM_TYPE_PASSWORD;
        uint32_t n = f->size;
        // Texts carry their length in the first byte. For "abc" in a field of 32 bytes src[0] is
        // 3, so 4 bytes are read and the other 28 stay zero in the padded copy.
        if (text) n = std::min<uint32_t>(src[0] + 1u, f->size);
        else if (fieldId == NTM_HEADER_ID || f->type == NTM_TYPE_RECID || f->type == NTM_TYPE_SYNCHRO) n = 4;
        std::string v(f->size, '\0');
        memcpy(v.data(), src, std::min<uint32_t>(n, f->size));
        // A length byte beyond the field is cut to what the field can hold. With a field size of
        // 16 and a length byte of 40, 16 bytes are copied and the length becomes 15.
        if (text && f->size && uint8_t(v[0]) >= f->size) v[0] = char(f->size - 1);
        // A key that cannot be set or does not pass the check leaves q null, and `queried` then
        // disposes the cursor and returns null.
        if (!NTM_QUERY_SET_KEY_VALUE(q, fieldId, uint16_t(keyType & 0xFFFF), v.data(), nullptr) ||
            !NTM_QUERY_CHECK(&c->desc, q))
            NTM_QUERY_DISPOSE(&q);
    } else {
        NTM_QUERY_DISPOSE(&q);
    }
    return queried(c, q);
}

NTM_CURS *NTM_CURS_NEW_BY_FIELD(uint32_t baseId, uint32_t tableId, CLS_CLIENT *client, uint32_t fieldId,
                                const void *value, uint32_t flags)
{
    return NTM_CURS_NEW_BY_FIELD_EXTENDED(baseId, tableId, client, fieldId, value, flags, NTM_KEY_EQUAL);
}

// Unlike the constructors that go through `queried`, this one returns the cursor also when no
// record was found; null means that something failed. The value is a plain 32-bit number, handed
// on by its address.
NTM_CURS *NTM_CURS_NEW_WHERE(uint32_t baseId, uint32_t tableId, uint32_t flags, CLS_CLIENT *client, uint32_t fieldId,
                             uint32_t value)
{
    NTM_CURS *c = NTM_CURS_NEW(baseId, tableId, flags, client, nullptr, 0);
    if (!c) return nullptr;
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    if (!q || !NTM_QUERY_SET_KEY_VALUE(q, fieldId, NTM_KEY_EQUAL, &value, nullptr)) {
        NTM_QUERY_DISPOSE(&q);
        NTM_CURS_DISPOSE(&c);
        return nullptr;
    }
    NTM_CURS_SET_QUERY(c, q);
    if (!NTM_CURS_QUERY(c, nullptr, 1) || !_NTM_CURS_EXISTS(c)) {
        // A hook may have disposed the cursor during the synchronous query, so it is disposed here
        // only if it still exists.
        if (_NTM_CURS_EXISTS(c)) NTM_CURS_DISPOSE(&c);
        return nullptr;
    }
    return c;
}

NTM_CURS *NTM_CURS_NEW_BY_ID(uint32_t baseId, uint32_t tableId, CLS_CLIENT *client, uint32_t recordId,
                             uint32_t flags)
{
    NTM_CURS *c = NTM_CURS_NEW(baseId, tableId, flags, client, nullptr, 0);
    return queried(c, c ? NTM_QUERY_BY_RECID(&c->desc, recordId) : nullptr);
}

int32_t NTM_CURS_ID_TO_STRING(uint32_t baseId, uint32_t tableId, uint32_t fieldId, uint32_t recordId, void *out,
                              CLS_CLIENT *client)
{
    if (!out) return 0;
    // An empty reference is not an error: the text becomes the empty string and the result is 1. A
    // real id whose record is not found gives 0.
    if (recordId == 0 || recordId == NTM_NONE) {
        static_cast<uint8_t *>(out)[0] = 0;
        return 1;
    }
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(baseId, tableId, client, recordId, NTM_CURS_F_NO_ECHO);
    if (!c) return 0;
    const NTM_FIELD *f = NTM_DESC_FIELD_GET(&c->desc, fieldId);
    // The field's full size is passed as the limit, so `out` needs room for the largest value of
    // the field and not just for the text expected.
    const int32_t ok = f && NTM_CURS_FIELD_GET(c, 0, fieldId, 0, out, f->size);
    NTM_CURS_DISPOSE(&c);
    return ok ? 1 : 0;
}

int32_t NTM_TEST_FILL(uint32_t baseId, uint32_t tableId, uint32_t count)
{
    NTM_CURS *c = NTM_CURS_NEW(baseId, tableId, 0, nullptr, nullptr, 0);
    if (!c) return 0;
    const uint32_t seq = c->seqId;
    // The counter runs on across batches, so the records of one call are numbered from 1 without a
    // break. A count of 0 inserts nothing and returns 1.
    uint32_t counter = 1;
    int32_t ok = 1;
    for (uint32_t done = 0; done < count && ok; done += NTM_TEST_FILL_BATCH) {
        const uint32_t n = std::min(NTM_TEST_FILL_BATCH, count - done);
        if (!NTM_CURS_SELECTION_CREATE(c, n, 1) || !alive(c, seq)) {
            ok = 0;
            break;
        }
        for (uint32_t i = 0; i < n; i++, counter++) {
            // Starts at 1, so the first field of the descriptor is left as the new selection has
            // it.
            for (uint16_t fi = 1; fi < c->desc.d.fieldCount; fi++) {
                const NTM_FIELD &f = c->desc.fields[fi];
                const uint32_t id = f.fieldId;
                switch (f.type) {
                case NTM_TYPE_ULONG: case NTM_TYPE_HEX: case NTM_TYPE_USHORT: case NTM_TYPE_LONG:
                case NTM_TYPE_SHORT: case NTM_TYPE_FLOAT: case NTM_TYPE_ACCESS: case NTM_TYPE_RECORD:
                case NTM_TYPE_DOUBLE:
                    NTM_CURS_FIELD_SET_BY_VAL(c, 1, id, i, counter);
                    break;
                case NTM_TYPE_STR15: case NTM_TYPE_STR31: case NTM_TYPE_STR63: case NTM_TYPE_STR255:
                case NTM_TYPE_PASSWORD: {
                    uint8_t text[16];
                    char digits[12];
                    snprintf(digits, sizeof digits, "%u", counter);
                    STR_C2P(digits, text);
                    // The length byte is part of the value: counter 1234 becomes 4 followed by the
                    // four digits, 5 bytes in all. The largest 32-bit number has 10 digits and
                    // fits both buffers.
                    NTM_CURS_FIELD_SET_EXTENDED(c, 1, id, i, text, text[0] + 1u, NTM_CURS_SET_QUIET);
                    break;
                }
                case NTM_TYPE_BOOL: {
                    // Odd counters give 1, even ones 0.
                    const uint8_t b = counter & 1;
                    NTM_CURS_FIELD_SET_EXTENDED(c, 1, id, i, &b, 1, NTM_CURS_SET_QUIET);
                    break;
                }
                default: break;
                }
                // Setting a field may end in the cursor's disposal. There is then nothing left to
                // release, so the function returns without disposing it.
                if (!alive(c, seq)) return 0;
            }
        }
        // Inserted synchronously, so that the batch is written before the next round creates a new
        // selection in its place.
        ok = NTM_CURS_SELECTION_INSERT(c, 1);
        if (!alive(c, seq)) return 0;
    }
    NTM_CURS_DISPOSE(&c);
    return ok;
}

/* ---- result-set files ------------------------------------------------------------------------ */

uint32_t _NTM_CURS_CONNECTION_NUMBER(const CLS_PIPE *client) { return client ? client->handle : 0; }

int32_t _NTM_CURS_RESULTSET_FILE_NAME(uint32_t baseId, uint32_t connection, uint32_t seqId, CP_FSSPEC *out,
                                      int32_t descriptor)
{
    return out && resultSetFile(baseId, connection, seqId, descriptor != 0, out) ? 1 : 0;
}

int32_t _NTM_CURS_RESULTSET_WRITE_DESC(uint32_t baseId, uint32_t connection, uint32_t seqId, const NTM_DESC *d)
{
    if (!d || !d->fields) return 0;
    CP_FSSPEC spec;
    resultSetFile(baseId, connection, seqId, true, &spec);
    FT_FILEREF *f = nullptr;
    if (!FT_W_OPEN_EXTENDED2(&spec, ap.creator, NTM_RESULTSET_FILE_TYPE, &f, 0, 0, 0)) return 0;
    // The conversion works in place, so header and fields are copied first and the caller's
    // descriptor stays usable. fieldsSlot is zeroed so that no value from memory ends up in the
    // file.
    NTM_TABLE_DESC head = d->d;
    head.fieldsSlot = 0;
    _NTM_SWIXEL_DESC(&head);
    std::string fields(reinterpret_cast<const char *>(d->fields), size_t(d->d.fieldCount) * sizeof(NTM_FIELD));
    _NTM_SWIXEL_FIELD(reinterpret_cast<NTM_FIELD *>(fields.data()), d->d.fieldCount);
    // An older descriptor is cut to nothing before the new one is written. The file then holds the
    // table header followed directly by fieldCount field entries, the layout
    // _NTM_CURS_RESULTSET_READ_DESC expects.
    const int32_t ok = FT_W_SET_EOF(f, 0) && FT_W_WRITEOBJ(f, sizeof head, &head) &&
                       FT_W_WRITEOBJ(f, uint32_t(fields.size()), fields.data());
    FT_W_CLOSE_EXTENDED(&f);
    return ok ? 1 : 0;
}

int32_t _NTM_CURS_RESULTSET_APPEND(uint32_t baseId, uint32_t connection, uint32_t seqId, const void *records,
                                   uint32_t bytes)
{
    if (!records || !bytes) return 0;
    CP_FSSPEC spec;
    resultSetFile(baseId, connection, seqId, false, &spec);
    FT_FILEREF *f = openForAppend(&spec);
    if (!f) return 0;
    // Each chunk goes to the current end of the file, so the records lie in delivery order. They
    // are written as they are in memory, without the conversion the descriptor gets.
    const int32_t ok = FT_SET_FPOS(f, FT_GET_EOF(f)) && FT_W_WRITEOBJ(f, bytes, records);
    FT_W_CLOSE_EXTENDED(&f);
    return ok ? 1 : 0;
}

int32_t _NTM_CURS_RESULTSET_READ_DESC(uint32_t baseId, uint32_t connection, uint32_t seqId, NTM_DESC *out,
                                      int32_t withFields)
{
    if (!out) return 0;
    *out = NTM_DESC{};
    CP_FSSPEC spec;
    resultSetFile(baseId, connection, seqId, true, &spec);
    FT_FILEREF *f = nullptr;
    if (!FT_R_OPEN_EXTENDED(&spec, &f, 0)) return 0;
    NTM_TABLE_DESC head{};
    bool ok = FT_R_READOBJ(f, sizeof head, &head) != 0;
    if (ok) {
        // The header must be converted before fieldCount is used: the size test and the allocation
        // below both depend on it.
        _NTM_SWIXEL_DESC(&head);
        head.fieldsSlot = 0;
        // The file must be long enough for every field the header announces, so a descriptor that
        // was cut short is refused before memory is taken for it. The sum is formed in 64 bits and
        // cannot wrap.
        ok = FT_GET_EOF(f) >= sizeof head + uint64_t(head.fieldCount) * sizeof(NTM_FIELD);
    }
    // Without withFields only the header is returned: out->fields stays null although fieldCount
    // is filled in. The field block allocated here passes to the caller on success.
    if (ok && withFields && head.fieldCount) {
        const uint32_t bytes = head.fieldCount * uint32_t(sizeof(NTM_FIELD));
        out->fields = static_cast<NTM_FIELD *>(MEM_NEW_PTR(bytes, MEM_F_ALLOC));
        ok = out->fields && FT_R_READOBJ(f, bytes, out->fields);
        if (ok) _NTM_SWIXEL_FIELD(out->fields, head.fieldCount);
        else MEM_DISPOSE_PTR(&out->fields);
    }
    FT_R_CLOSE(&f);
    if (!ok) return 0;
    // The header is handed over only at this point, so after a failure `out` is an empty
    // descriptor and not a half-filled one.
    out->d = head;
    return 1;
}

uint32_t _NTM_CURS_RESULTSET_FETCH(uint32_t baseId, uint32_t connection, uint32_t seqId, uint32_t positionHigh,
                                   uint32_t positionLow, void *buffer, uint32_t bytes)
{
    if (!buffer || !bytes) return 0;
    CP_FSSPEC spec;
    resultSetFile(baseId, connection, seqId, false, &spec);
    FT_FILEREF *f = nullptr;
    if (!FT_R_OPEN_EXTENDED(&spec, &f, 0)) return 0;
    // The two halves form one 64-bit position: high 1 and low 16 mean byte 4294967312.
    const uint64_t at = uint64_t(positionHigh) << 32 | positionLow;
    const uint64_t eof = FT_GET_EOF(f);
    uint32_t n = 0;
    if (at < eof) {
        // A read near the end is shortened to what is there. With a file of 1000 bytes, position
        // 900 and a request of 256, 100 bytes are read and 100 is returned. At or past the end the
        // result is 0, the same as for a failed read.
        n = uint32_t(std::min<uint64_t>(bytes, eof - at));
        if (!FT_SET_FPOS(f, at) || !FT_R_READOBJ(f, n, buffer)) n = 0;
    }
    FT_R_CLOSE(&f);
    return n;
}

void _NTM_CURS_RESULTSET_DELETE(uint32_t baseId, uint32_t connection, uint32_t seqId)
{
    CP_FSSPEC spec;
    // Both files of the pair are removed. The results of the deletions are not looked at, so a
    // query that wrote only one of them, or neither, can be cleaned up in the same way.
    resultSetFile(baseId, connection, seqId, false, &spec);
    FT_DELETE(&spec);
    resultSetFile(baseId, connection, seqId, true, &spec);
    FT_DELETE(&spec);
}
