/*
 * job.cpp -- jobs of a base: kinds, creation, linking, stepping, ending,
 * delays, synchronous runs, the cursor operations and the scheduler pass.
 *
 * The pass (_NTM_JOB_IDLE_ALL) in order:
 *   0. the records the scans tested apart since an earlier pass handed
 *      on (db/scanjob.h), before anything is written, unless the run is
 *      young and goes on through this pass;
 *   1. one step of one maintenance job, the jobs taking turns;
 *   2. reindex jobs become exclusive once no write or read job is left;
 *   3. while exclusive: up to 10 reindex steps and nothing else;
 *   4. the next records of the scans that can be tested on several
 *      threads started on the helpers (db/scanjob.h), to go on beside the
 *      rest of the pass; then transactions and writes: start the next
 *      transaction when no write job waits, then 5 write turns, or one for
 *      each write job waiting when more wait (at most 64);
 *   5. up to 10 read steps of the other read jobs from where the last
 *      pass stopped, or one for each read job waiting when more wait (at
 *      most 64) (a find's scan, which one step ends, takes it at once and
 *      the find is finished after it; a job its step ended is answered at
 *      once);
 *   6. one sync of every file the pass wrote, then the answers of its
 *      successful write jobs (group commit, db/durable.h); while more
 *      reads or writes wait, a data sync still going is left to the next
 *      pass, which ends it after its own writes and answers those it
 *      carried (one still going then is left again: the writes of the
 *      passes meanwhile wait for the syncs begun after it, together), and
 *      the main thread goes on with the stations' requests meanwhile;
 *   7. an immediate next turn when anything ran or a transaction waits.
 */
#include "db/job.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

#include "core/async.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/notice.h"
#include "core/pools.h"
#include "db/base.h"
#include "db/container.h"
#include "db/durable.h"
#include "db/hooks.h"
#include "db/idxsearch.h"
#include "db/index.h"
#include "db/maintjob.h"
#include "db/opencurs.h"
#include "db/scanjob.h"
#include "db/trans.h"

NTM_JOB *gNTM_JOB_CURRENT;
uint32_t gQUERY_SEQ = 1;
NTM_JOB_HANDLERS gNTM_JOB_HANDLERS;

// The read jobs a base lists, by address: with hundreds of stations'
// reads waiting, the pass and the scans tested apart look a job up often.
struct NTM_JOB_READ_SET {
    std::unordered_set<const NTM_JOB *> jobs;
};

namespace {

constexpr uint16_t kNoClass = 0xFFFF;

// The class of every kind; kinds not listed are refused.
constexpr uint16_t kKindClass[NTM_JOB_KIND_COUNT] = {
    kNoClass,                    // 0
    NTM_JOB_CLASS_REINDEX,       // 1 reindex
    NTM_JOB_CLASS_MAINTENANCE,   // 2 pack
    NTM_JOB_CLASS_WRITE,         // 3 insert
    NTM_JOB_CLASS_WRITE,         // 4 modify
    NTM_JOB_CLASS_WRITE,         // 5 delete
    NTM_JOB_CLASS_READ,          // 6 query
    kNoClass,                    // 7
    NTM_JOB_CLASS_READ,          // 8 fetch
    kNoClass,                    // 9
    NTM_JOB_CLASS_SUB,           // 10 sub-scan
    NTM_JOB_CLASS_SUB,           // 11 sub-delete
    NTM_JOB_CLASS_SUB,           // 12 sub-del-check
    NTM_JOB_CLASS_MAINTENANCE,   // 13 fill
    kNoClass,                    // 14
    kNoClass,                    // 15
    NTM_JOB_CLASS_MAINTENANCE,   // 16 contpack
    NTM_JOB_CLASS_MAINTENANCE,   // 17 backup
};

const NTM_JOB_KIND_DESC *sKinds[NTM_JOB_KIND_COUNT];

// Delay record: the job is looked up again when the delay falls due.
struct DelayRef {
    NTM_BASE *base;
    NTM_JOB *job;
};

// One class list of a base.
struct JobList {
    NTM_JOB **head;
    uint32_t *count;
    uint32_t *peak;
};

bool listOf(NTM_BASE *b, uint16_t jobClass, JobList *out)
{
    switch (jobClass) {
    case NTM_JOB_CLASS_REINDEX: *out = {&b->reindexJobs, &b->reindexCount, &b->reindexMax}; return true;
    case NTM_JOB_CLASS_WRITE: *out = {&b->writeJobs, &b->writeCount, &b->writeMax}; return true;
    case NTM_JOB_CLASS_READ: *out = {&b->readJobs, &b->readCount, &b->readMax}; return true;
    case NTM_JOB_CLASS_MAINTENANCE: *out = {&b->maintJobs, &b->maintCount, &b->maintMax}; return true;
    default: return false;
    }
}

bool inList(const NTM_JOB *head, const NTM_JOB *job)
{
    if (!job) return false;
    for (const NTM_JOB *j = head; j; j = j->next)
        if (j == job) return true;
    return false;
}

// Whether a job, which may have ended and been freed since it was named,
// is in the base's read list: looked up by its address, never read.
bool inReadList(const NTM_BASE *base, const NTM_JOB *job)
{
    if (!job) return false;
    if (base->readSet) return base->readSet->jobs.count(job) != 0;
    return inList(base->readJobs, job);
}

void outOfMemory(void) { NTM_LOG_MESSAGE("Out of memory", "job pool", 0, -1, NTM_LOG_GENERAL, nullptr); }

// The table's write-pending flag into the job's options.
void noteWritePending(NTM_JOB *job)
{
    if (job->table && job->table->writePending) job->options |= NTM_JOB_O_WRITE_PENDING;
}

// Steps the container pack jobs of the table until their moves are complete.
void completeContainerMoves(NTM_BASE *base, NTM_TABLE *table)
{
    for (NTM_JOB *j = base->maintJobs; j; j = j->next) {
        if (j->kind != NTM_JOB_CONT_PACK || j->table != table) continue;
        while ((j->options & NTM_JOB_O_IN_STEP) && j->stepProc) j->stepProc(j);
    }
}

bool otherWriteOnTable(const NTM_BASE *base, const NTM_JOB *job)
{
    for (const NTM_JOB *j = base->writeJobs; j; j = j->next)
        if (j != job && j->table == job->table) return true;
    return false;
}

int32_t delayDue(int32_t, uintptr_t refcon)
{
    auto *ref = reinterpret_cast<DelayRef *>(refcon);
    if (inList(ref->base->maintJobs, ref->job)) ref->job->delay = nullptr;
    MEM_DISPOSE_PTR(&ref);
    return 0;
}

// What a log line names of a job.
void logSubject(const void *p, uint16_t *kind, const NTM_BASE **base, const NTM_TABLE **table)
{
    const auto *job = static_cast<const NTM_JOB *>(p);
    *kind = job->kind;
    *base = job->base;
    *table = job->table;
}

// The base's open cursors hear of a successful write.
void tellChange(NTM_JOB *job)
{
    const uint32_t tableId = job->table->live.d.tableId;
    const auto n = uint32_t(job->count);
    switch (job->kind) {
    case NTM_JOB_DELETE:
        _NTM_BASE_OPEN_CURSOR_TELL_DEL(job->base, tableId, job->ids, job->idCount,
                                       (job->options & NTM_JOB_O_CASCADE) != 0);
        break;
    case NTM_JOB_INSERT: _NTM_BASE_OPEN_CURSOR_TELL_INS(job->base, tableId, job->records, n); break;
    case NTM_JOB_MODIFY: _NTM_BASE_OPEN_CURSOR_TELL_MOD(job->base, tableId, job->records, n); break;
    default: break;
    }
}

// A finished re-index: every index of the table goes to disk whole.
void saveIndexes(NTM_TABLE *table)
{
    for (NTM_INDEX *x = table->indexes; x; x = reinterpret_cast<NTM_INDEX *>(x->link.next)) {
        _NTM_IDX_SAVE(x);
        x->changed = 0;
    }
}

void syncDone(NTM_JOB *, int32_t success, uintptr_t data) { *reinterpret_cast<uint8_t *>(data) = uint8_t(success); }

// A write the current transaction holds back while nothing the base's pass
// runs can end that transaction (no write of its own, no read, no sync to
// answer): waiting for it would never return.
bool heldForEver(const NTM_BASE *base, const NTM_JOB *job)
{
    if (job->jobClass != NTM_JOB_CLASS_WRITE || (job->state & NTM_JOB_S_END) ||
        !_NTM_TRANS_HOLDS_BACK(base, job->transaction))
        return false;
    const uint32_t current = base->transRunning->number;
    for (const NTM_JOB *w = base->writeJobs; w; w = w->next)
        if (w->transaction == current) return false;
    return !base->readJobs && !base->committing && !base->syncing;
}

bool isWrite(const NTM_JOB *job)
{
    return job->kind == NTM_JOB_INSERT || job->kind == NTM_JOB_MODIFY || job->kind == NTM_JOB_DELETE;
}

void answer(NTM_JOB *job);

// A query whose sub-scan has its last records within one step (a find).
bool shortScan(const NTM_JOB *job)
{
    const NTM_JOB *sub = job->subJobs;
    if (job->kind != NTM_JOB_QUERY || !sub || sub->kind != NTM_JOB_SUB_SCAN || (job->state & NTM_JOB_S_END)) return false;
    const NTM_JOB *holder = sub->ownRecordNumbers ? sub : job;
    return holder->recordNumberCount - std::min(sub->subPosition, holder->recordNumberCount) <= NTM_SCAN_STEP_RECORDS;
}

// One read step of r in a pass: a find's scan, which one step ends, takes
// that step too and the find its own step after it (which finishes it),
// and a job its step ended is answered now, not at its next turn, which
// with many reads waiting comes only once every other one has had its own.
// The job to go on with: r's successor while it is still linked.
NTM_JOB *readStep(NTM_BASE *base, NTM_JOB *r, bool *ran)
{
    NTM_JOB *after = r->next;
    const uint32_t unlinks = base->jobUnlinks;   // none since: the next one is still linked
    *ran |= _NTM_JOB_EXECUTE(r) != 0;
    if (base->jobUnlinks == unlinks && shortScan(r)) {
        _NTM_JOB_EXECUTE(r);
        if (base->jobUnlinks == unlinks && !r->subJobs && !(r->state & NTM_JOB_S_END)) _NTM_JOB_EXECUTE(r);
    }
    if (base->jobUnlinks == unlinks && (r->state & NTM_JOB_S_END)) _NTM_JOB_EXECUTE(r);
    return base->jobUnlinks == unlinks || inReadList(base, after) ? after : nullptr;
}

// One write turn of w: a job its step ended is ended in the same turn, not
// at its next one. 1 when the step ran.
int32_t writeTurn(NTM_BASE *base, NTM_JOB *w)
{
    const uint32_t unlinks = base->jobUnlinks;   // none since: w is still linked
    const int32_t ran = _NTM_JOB_EXECUTE(w);
    if (base->jobUnlinks == unlinks && (w->state & NTM_JOB_S_END)) _NTM_JOB_EXECUTE(w);
    return ran;
}

void freeSubJobs(NTM_JOB *job)
{
    while (NTM_JOB *sub = job->subJobs) {
        MEM_LLD_UNLINK(sub, &job->subJobs);
        freeSubJobs(sub);
        _NTM_JOB_CLEANUP(sub);
        _NTM_JOB_DISPOSE(sub);
    }
}

}  // namespace

/* ---- kinds ------------------------------------------------------------------- */

uint16_t _NTM_JOB_KIND_CLASS(uint16_t kind) { return kind < NTM_JOB_KIND_COUNT ? kKindClass[kind] : kNoClass; }

int32_t _NTM_JOB_KIND_REGISTER(const NTM_JOB_KIND_DESC *desc)
{
    if (!desc || !desc->step || _NTM_JOB_KIND_CLASS(desc->kind) == kNoClass) return 0;
    sKinds[desc->kind] = desc;
    return 1;
}

const NTM_JOB_KIND_DESC *_NTM_JOB_KIND_GET(uint16_t kind)
{
    return kind < NTM_JOB_KIND_COUNT ? sKinds[kind] : nullptr;
}

void _NTM_JOB_KIND_UNREGISTER(uint16_t kind)
{
    if (kind < NTM_JOB_KIND_COUNT) sKinds[kind] = nullptr;
}

/* ---- the pool of a base ------------------------------------------------------------- */

int32_t _NTM_JOB_QUEUE_INIT(NTM_BASE *base)
{
    gNTM_LOG_SUBJECTS.job = logSubject;
    base->jobPool = MEM_POOL_NEW(sizeof(NTM_JOB), NTM_JOB_POOL_KEEP, 0);
    if (!base->readSet) base->readSet = new (std::nothrow) NTM_JOB_READ_SET;
    return base->jobPool != nullptr && base->readSet != nullptr;
}

void _NTM_JOB_QUEUE_DISPOSE(NTM_BASE *base)
{
    _NTM_JOB_SCANS_APART_DROP(base);
    MEM_POOL_DISPOSE(&base->jobPool);
    delete base->readSet;
    base->readSet = nullptr;
}

void _NTM_JOB_READ_UNLISTED(NTM_JOB *job)
{
    if (job && job->base && job->base->readSet) job->base->readSet->jobs.erase(job);
}

/* ---- creation ----------------------------------------------------------------------- */

int32_t _NTM_JOB_INIT(NTM_JOB *job)
{
    const uint16_t c = _NTM_JOB_KIND_CLASS(job->kind);
    const NTM_JOB_KIND_DESC *d = c == kNoClass ? nullptr : sKinds[job->kind];
    if (!d) return 0;
    job->jobClass = c;
    job->desc = d;
    job->stepProc = d->step;
    if (job->kind == NTM_JOB_SUB_SCAN) {
        NTM_BASE *b = job->base;
        if (++b->subScans > b->subScansMax) b->subScansMax = b->subScans;
        if (job->table) {
            job->table->scanCount++;
            job->table->monScanPending = 1;   // the monitor shows even a short scan
        }
        b->changed = 1;
    }
    return 1;
}

NTM_JOB *_NTM_JOB_NEW(NTM_BASE *base, uint32_t tableID, uint16_t kind)
{
    if (!base) return nullptr;
    auto *job = static_cast<NTM_JOB *>(MEM_POOL_GET(base->jobPool, 1));
    if (!job) {
        outOfMemory();
        return nullptr;
    }
    if (tableID) {
        job->table = _NTM_BASE_TABLE_FIND(base, tableID);
        if (!job->table || ((job->table->live.d.flags & NTM_TABLE_F_NO_RECORDS) && kind != NTM_JOB_QUERY)) {
            MEM_POOL_FREE(base->jobPool, job);
            return nullptr;
        }
    }
    job->base = base;
    job->kind = kind;
    if (!_NTM_JOB_INIT(job)) {
        MEM_POOL_FREE(base->jobPool, job);
        return nullptr;
    }
    if (job->table && (kind == NTM_JOB_INSERT || kind == NTM_JOB_MODIFY || kind == NTM_JOB_DELETE ||
                       kind == NTM_JOB_SUB_DELETE || kind == NTM_JOB_SUB_DEL_CHECK))
        completeContainerMoves(base, job->table);
    CP_CORE_YIELD_NO_SLEEP();
    return job;
}

NTM_JOB *_NTM_JOB_CREATE(NTM_BASE *base, uint32_t tableID, uint16_t kind)
{
    NTM_JOB *job = _NTM_JOB_NEW(base, tableID, kind);
    if (!job) return nullptr;
    if (!_NTM_JOB_LINK(job)) {   // a sub-job kind has no list of its own
        _NTM_JOB_CLEANUP(job);
        _NTM_JOB_DISPOSE(job);
        return nullptr;
    }
    return job;
}

int32_t _NTM_JOB_LINK(NTM_JOB *job)
{
    if (!job || !job->base) return 0;
    NTM_BASE *base = job->base;
    JobList l;
    if (!listOf(base, job->jobClass, &l)) return 0;
    if (job->jobClass == NTM_JOB_CLASS_WRITE && job->table) {
        job->table->writePending = 1;
        job->table->monWritePending = 1;   // the monitor shows even a short write
        _NTM_CALL_TABLE_EVENT(base->baseId, job->table->live.d.tableId, NTM_TABLE_EVENT_PACK_CREATED);
    } else if (job->jobClass == NTM_JOB_CLASS_READ) {
        noteWritePending(job);
        try {
            if (base->readSet) base->readSet->jobs.insert(job);
        } catch (const std::bad_alloc &) {
            outOfMemory();
            return 0;
        }
    }
    MEM_LLD_LINK_END(job, l.head);
    job->listed = 1;
    if (++*l.count > *l.peak) *l.peak = *l.count;
    base->changed = 1;   // the monitor shows the peaks
    return 1;
}

NTM_JOB *_NTM_JOB_SUB_CREATE(NTM_JOB *parent, uint16_t kind)
{
    if (!parent || !parent->base) return nullptr;
    NTM_BASE *base = parent->base;
    auto *job = static_cast<NTM_JOB *>(MEM_POOL_GET(base->jobPool, 1));
    if (!job) {
        outOfMemory();
        return nullptr;
    }
    job->base = base;
    job->table = parent->table;
    job->kind = kind;
    if (!_NTM_JOB_INIT(job)) {
        MEM_POOL_FREE(base->jobPool, job);
        return nullptr;
    }
    job->parent = parent;
    MEM_LLD_LINK_END(job, &parent->subJobs);
    return job;
}

/* ---- stepping and ending ----------------------------------------------------------- */

int32_t _NTM_JOB_EXECUTE(NTM_JOB *job)
{
    if (!job) return 0;
    gNTM_JOB_CURRENT = job;
    if (job->state & NTM_JOB_S_END) return _NTM_JOB_KILL(job);
    if (!_NTM_JOB_READY(job)) return 0;
    if (NTM_JOB *sub = job->subJobs)
        sub->stepProc(sub);
    else
        job->stepProc(job);
    return 1;
}

int32_t _NTM_JOB_READY(NTM_JOB *job)
{
    if ((job->options & (NTM_JOB_O_BUSY | NTM_JOB_O_PAUSED)) || job->delay) return 0;
    if (job->jobClass == NTM_JOB_CLASS_READ && (job->state & NTM_JOB_S_OUTPUT) && job->client) {
        if (gNTM_JOB_HANDLERS.clientOutputQueued && gNTM_JOB_HANDLERS.clientOutputQueued(job->client)) return 0;
        job->state &= ~NTM_JOB_S_OUTPUT;
    }
    noteWritePending(job);
    return 1;
}

int32_t _NTM_JOB_IN_READ_LIST(const NTM_BASE *base, const NTM_JOB *job)
{
    return base && inReadList(base, job) ? 1 : 0;
}

void _NTM_JOB_FINISH(NTM_JOB *job)
{
    if (job) job->state |= NTM_JOB_S_END | NTM_JOB_S_SUCCESS;
}

void _NTM_JOB_ABORT(NTM_JOB *job)
{
    if (!job) return;
    job->state &= ~NTM_JOB_S_SUCCESS;
    job->state |= NTM_JOB_S_END;
}

int32_t _NTM_JOB_KILL(NTM_JOB *job)
{
    if (!job || !job->base) return 0;
    NTM_BASE *base = job->base;
    if (job->delay) CP_ASYNC_ABORT(job->delay, 0);
    job->delay = nullptr;
    while ((job->options & NTM_JOB_O_IN_STEP) && job->stepProc) job->stepProc(job);
    job->options |= NTM_JOB_O_BUSY;
    noteWritePending(job);

    int32_t more = 0;
    JobList l;
    // The job itself says whether it is linked: with hundreds of reads
    // waiting a walk of the list for each one ended would cost the pass
    // more than its steps.
    if (job->listed && listOf(base, job->jobClass, &l)) {
        MEM_LLD_UNLINK(job, l.head);
        job->listed = 0;
        if (job->jobClass == NTM_JOB_CLASS_READ) _NTM_JOB_READ_UNLISTED(job);
        --*l.count;
        base->jobUnlinks++;
        if (job->jobClass == NTM_JOB_CLASS_WRITE && job->table && job->table->writePending &&
            !otherWriteOnTable(base, job)) {
            job->table->writePending = 0;
            _NTM_CALL_TABLE_EVENT(base->baseId, job->table->live.d.tableId, NTM_TABLE_EVENT_PACK_ENDED);
        }
        if (job->jobClass != NTM_JOB_CLASS_MAINTENANCE) more = *l.head != nullptr;
    }
    if (base->readResume == job) base->readResume = nullptr;
    if (base->maintResume == job) base->maintResume = nullptr;
    if (gNTM_JOB_CURRENT == job) gNTM_JOB_CURRENT = nullptr;

    // A durable base answers a successful write once the pass has synced it.
    if ((job->state & NTM_JOB_S_SUCCESS) && isWrite(job) && NTM_BASE_IS_DURABLE(base)) {
        MEM_LLD_LINK_END(job, &base->committing);
        return more;
    }
    answer(job);
    return more;
}

namespace {

// Every job of `from` to the end of `to`, in order; ended without success
// unless `ok`.
void moveJobs(NTM_JOB **from, NTM_JOB **to, bool ok)
{
    while (NTM_JOB *j = *from) {
        MEM_LLD_UNLINK(j, from);
        if (!ok) _NTM_JOB_ABORT(j);   // not on the device: not done
        MEM_LLD_LINK_END(j, to);
    }
}

// The syncs begun for base->syncing waited for and ended; their jobs are
// then to be answered.
void settleCommit(NTM_BASE *base)
{
    if (!base->commitBegun) return;
    base->commitBegun = 0;
    const bool ok = NTM_DURABLE_SYNC_BASE_END(base) && base->commitBegunOk;
    moveJobs(&base->syncing, &base->synced, ok);
}

}  // namespace

void _NTM_JOB_COMMIT_BEGIN(NTM_BASE *base)
{
    if (!base) return;
    // A sync the last pass left going and still going: this pass's writes
    // wait for the next begin, whose syncs then carry them too.
    if (base->commitBegun && !NTM_DURABLE_SYNC_BASE_DONE(base)) return;
    settleCommit(base);
    if (!base->committing) return;
    // With no reads or writes to go on beside them, the syncs are made here:
    // begun on the sync thread and waited for at once, they would only add
    // its hand-over to every answer.
    if (!base->readJobs && !base->writeJobs) {
        moveJobs(&base->committing, &base->synced, NTM_DURABLE_SYNC_BASE(base));
        return;
    }
    base->commitBegunOk = 1;   // a failure of what begins clears it
    if (!NTM_DURABLE_SYNC_BASE_BEGIN(base)) base->commitBegunOk = 0;
    base->commitBegun = 1;
    moveJobs(&base->committing, &base->syncing, true);
}

void _NTM_JOB_COMMIT(NTM_BASE *base, int32_t mayLeave)
{
    if (!base) return;
    // Only answers wait for a sync: a pass of maintenance steps alone (a
    // pack moving slots) leaves its writes to the next commit or the close.
    if (base->commitBegun && (!mayLeave || NTM_DURABLE_SYNC_BASE_DONE(base))) settleCommit(base);
    // What was written since the begin (a pass a hook turned), usually
    // nothing; left to the next pass's commit when it may be.
    if (base->committing && !mayLeave) moveJobs(&base->committing, &base->synced, NTM_DURABLE_SYNC_BASE(base));
    while (NTM_JOB *j = base->synced) {
        MEM_LLD_UNLINK(j, &base->synced);
        answer(j);
    }
    if (base->commitBegun || base->committing) CP_CORE_YIELD_NO_SLEEP();   // the next pass ends them
}

namespace {

void answer(NTM_JOB *job)
{
    NTM_BASE *base = job->base;
    if (job->pendingResults && job->desc && job->desc->flushResults) job->desc->flushResults(job);
    const int32_t success = (job->state & NTM_JOB_S_SUCCESS) != 0;
    if (success) {
        if (isWrite(job) && job->table && !(job->options & NTM_JOB_O_NO_TRIGGER))
            _NTM_CALL_TABLE_TRIGGER(base->baseId, job->table->live.d.tableId);
        if (job->table) tellChange(job);
        if (job->kind == NTM_JOB_REINDEX && job->table) saveIndexes(job->table);
        if (job->desc && job->desc->succeeded) job->desc->succeeded(job);
    }
    freeSubJobs(job);
    if (job->completion) job->completion(job, success, job->completionData);
    if (job->completion2) job->completion2(job, success, job->completion2Data);
    if (gNTM_JOB_CURRENT == job) gNTM_JOB_CURRENT = nullptr;
    _NTM_JOB_CLEANUP(job);
    _NTM_JOB_DISPOSE(job);
}

}  // namespace

bool _NTM_JOB_OWN_NUMBERS(NTM_JOB *job)
{
    if (!job->lentNumbers) return true;
    const size_t bytes = size_t(job->recordNumberCount) * 4;
    auto *own = static_cast<uint32_t *>(MEM_NEW_PTR(uint32_t(bytes), MEM_F_ALLOC));
    if (!own && bytes) return false;
    if (bytes) memcpy(own, job->recordNumbers, bytes);
    NTM_IDX_RETURN_RECNUMS(job->lentNumbers);
    job->lentNumbers = nullptr;
    job->recordNumbers = own;
    return true;
}

void _NTM_JOB_CLEANUP(NTM_JOB *job)
{
    if (!job) return;
    _NTM_JOB_BACKUP_CANCEL(job);   // a backup ended early: its copies stop
    if (job->progress) {
        CP_PROGRESS_CLOSE(job->progress);
        job->progress = nullptr;
    }
    _NTM_JOB_SCANS_APART_LET_GO(job->recordNumbers);
    if (job->lentNumbers) {
        NTM_IDX_RETURN_RECNUMS(job->lentNumbers);
        job->lentNumbers = nullptr;
        job->recordNumbers = nullptr;
    }
    MEM_DISPOSE_PTR(&job->recordNumbers);
    MEM_DISPOSE_PTR(&job->ids);
    MEM_BUF_DISPOSE(&job->results);
    _NTM_JOB_DROP_RESULT_ITEMS(job);
    if (!job->queryBorrowed) MEM_DISPOSE_PTR(&job->query);   // a query block is one pointer block
    job->query = nullptr;
    MEM_DISPOSE_PTR(&job->packBuffer);
    MEM_DISPOSE_PTR(&job->scanRun);
    job->scanRunCount = 0;
    if (job->packFile) _NTM_CONT_DEL_FH(job->packFile);   // a container pack ended early
    job->packFile = nullptr;
    if (job->ownsRecords) MEM_DISPOSE_PTR(&job->records);
    job->records = nullptr;
    if (job->kind == NTM_JOB_SUB_SCAN && job->base) {
        if (job->base->subScans) job->base->subScans--;
        if (job->table && job->table->scanCount) job->table->scanCount--;
    }
}

void _NTM_JOB_DISPOSE(NTM_JOB *job)
{
    if (job && job->base) MEM_POOL_FREE(job->base->jobPool, job);
}

void _NTM_JOB_SUB_END(NTM_JOB *job)
{
    if (!job || !job->parent) return;
    MEM_LLD_UNLINK(job, &job->parent->subJobs);
    freeSubJobs(job);
    _NTM_JOB_CLEANUP(job);
    _NTM_JOB_DISPOSE(job);
}

/* ---- delays and synchronous runs ---------------------------------------------------- */

void _NTM_JOB_SET_DELAY(NTM_JOB *job, const CPD *duration)
{
    if (!job || job->delay) return;
    auto *ref = static_cast<DelayRef *>(MEM_NEW_PTR(sizeof(DelayRef), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!ref) {
        outOfMemory();
        return;
    }
    ref->base = job->base;
    ref->job = job;
    if (!CP_ASYNC_NEW_DELAY(&job->delay, 0, duration, delayDue, reinterpret_cast<uintptr_t>(ref))) {
        job->delay = nullptr;
        MEM_DISPOSE_PTR(&ref);
    }
}

int32_t _NTM_JOB_EXECUTE_SYNC(NTM_JOB *job)
{
    if (!job || !job->base) return 0;
    NTM_BASE *base = job->base;
    uint8_t result = 2;
    job->completion2 = syncDone;
    job->completion2Data = reinterpret_cast<uintptr_t>(&result);
    // A synchronous query steps itself while its steps move it on (a fetch
    // by ids, a find, a lookup of a trigger's turn are done in a few): only
    // one that waits, or still runs after its own steps, takes passes of
    // the whole base, which step every other job too.
    if (job->kind == NTM_JOB_QUERY && (job->options & NTM_JOB_O_SYNC) && !base->reindexExclusive) {
        for (uint32_t n = 0; result == 2 && n < NTM_JOB_SYNC_OWN_STEPS; n++) {
            const uint32_t unlinks = base->jobUnlinks;
            const bool stepped = _NTM_JOB_EXECUTE(job) != 0;
            if (result != 2) break;
            if (job->state & NTM_JOB_S_END) _NTM_JOB_KILL(job);
            // Not ready, or the lists changed under it (a hook's work): the passes go on with it.
            if (!stepped || base->jobUnlinks != unlinks) break;
        }
    }
    if (job->jobClass == NTM_JOB_CLASS_WRITE && _NTM_TRANS_HOLDS_BACK(base, job->transaction) &&
        base->transRunning->inHook)
        job->transaction = base->transRunning->number;   // made inside the current turn: one of its writes
    bool aborted = false;
    while (result == 2) {
        if (heldForEver(base, job)) {
            NTM_LOG_MESSAGE("A synchronous write waits for a transaction that does not end", "transaction",
                            base->transRunning->number, -1, NTM_LOG_JOB, job);
            _NTM_JOB_ABORT(job);
            _NTM_JOB_KILL(job);
            break;
        }
        _NTM_BASE_IDLE(base->uid);
        if (result == 2 && !aborted && CP_CORE_USER_ABORTED()) {
            _NTM_JOB_ABORT(job);
            aborted = true;
        }
    }
    return result;
}

/* ---- cursor operations ------------------------------------------------------------- */

void NTM_JOB_CONTINUE_CURSOR(NTM_BASE *base, uint32_t cursorID, CLS_PIPE *client)
{
    if (!base) return;
    for (NTM_JOB *j = base->readJobs; j; j = j->next)
        if (j->receive && j->cursorID == cursorID && j->client == client)   // by-ids fetches too
            j->options &= ~NTM_JOB_O_PAUSED;
}

int32_t NTM_JOB_ABORT_ALL_FOR_CURSOR(NTM_BASE *base, uint32_t cursorID, uint32_t querySeq, CLS_PIPE *client)
{
    if (!base || !base->readJobs) return 0;
    for (NTM_JOB *j = base->readJobs; j; j = j->next)
        if (j->client == client && j->cursorID == cursorID && (querySeq == 0 || j->querySeq < querySeq))
            j->state |= NTM_JOB_S_END;
    return 1;
}

int32_t NTM_JOB_CUE_EMPTY(NTM_BASE *base)
{
    if (!base) return 0;
    return !base->reindexJobs && !base->writeJobs && !base->maintJobs && !base->readJobs;
}

/* ---- the pass ------------------------------------------------------------------------ */

void _NTM_JOB_IDLE_ALL(NTM_BASE *base)
{
    if (!base) return;
    bool ran = false;
    // 0. the scans tested apart since an earlier pass, before anything is written
    ran |= _NTM_JOB_SCANS_APART_JOIN(base) != 0;

    // 1. one maintenance step, in turn
    if (NTM_JOB *m = inList(base->maintJobs, base->maintResume) ? base->maintResume : base->maintJobs) {
        NTM_JOB *after = m->next;
        base->maintResume = nullptr;
        ran |= _NTM_JOB_EXECUTE(m) != 0;
        base->maintResume = inList(base->maintJobs, after) ? after : nullptr;
    }

    // 2. and 3. reindexing alone
    if (base->reindexJobs && !base->writeJobs && !base->readJobs) base->reindexExclusive = 1;
    if (base->reindexExclusive && !base->reindexJobs) base->reindexExclusive = 0;
    if (base->reindexExclusive) {
        NTM_JOB *j = base->reindexJobs;
        for (uint32_t n = 0; j && n < NTM_JOB_REINDEX_STEPS; n++) {
            NTM_JOB *after = j->next;
            ran |= _NTM_JOB_EXECUTE(j) != 0;
            j = inList(base->reindexJobs, after) ? after : nullptr;
        }
    } else {
        // Scans tested on several threads: started before the writes, which
        // go on beside them (a record written meanwhile is tested again at
        // the hand-on).
        ran |= _NTM_JOB_SCANS_APART_START(base) != 0;

        // 4. transactions and writes
        if (!base->writeJobs && !base->transRunning && base->transQueue) _NTM_TRANS_BEGIN_NEXT(base);
        const uint32_t turns = std::max(NTM_JOB_WRITE_TURNS, std::min(base->writeCount, NTM_JOB_WRITE_TURNS_MOST));
        for (uint32_t turn = 0; turn < turns; turn++) {
            NTM_TRANS *cur = base->transRunning;
            if (!cur) {
                if (!base->writeJobs) break;
                ran |= writeTurn(base, base->writeJobs) != 0;
                continue;
            }
            NTM_JOB *own = base->writeJobs;
            while (own && own->transaction != cur->number) own = own->next;
            if (own) {
                ran |= writeTurn(base, own) != 0;
            } else if (cur->finished) {
                _NTM_TRANS_END_CURRENT(base);
            } else {
                const bool open = (cur->flags & NTM_TRANS_F_OPEN_WRITES) != 0;
                // The turns past the five are for waiting writes: a
                // transaction's hook is not stepped more for the writes it
                // holds back.
                if (turn >= NTM_JOB_WRITE_TURNS) break;
                _NTM_TRANS_STEP_CURRENT(base);
                if (open) {
                    NTM_JOB *loose = base->writeJobs;
                    while (loose && loose->transaction != 0) loose = loose->next;
                    if (loose) ran |= writeTurn(base, loose) != 0;
                }
            }
        }

        // The writes' syncs begin: the data files' go on beside the reads.
        _NTM_JOB_COMMIT_BEGIN(base);

        // 5. reads from where the last pass stopped
        NTM_JOB *r = inReadList(base, base->readResume) ? base->readResume : base->readJobs;
        base->readResume = nullptr;
        const uint32_t steps = std::max(NTM_JOB_READ_STEPS, std::min(base->readCount, NTM_JOB_READ_STEPS_MOST));
        for (uint32_t n = 0; r && n < steps;) {
            // A scan the pass moved apart has had its turn: the steps go to the others.
            if (r->apartPass == base->apartPasses) {
                r = r->next;
                continue;
            }
            n++;
            r = readStep(base, r, &ran);
        }
        base->readResume = r;
    }

    // 6. the writes of the pass on the device, then their answers; with
    // more reads or writes waiting, a sync still going is left to the next
    // pass, whose work runs meanwhile.
    _NTM_JOB_COMMIT(base, (base->writeJobs || base->readJobs) && !base->reindexExclusive);

    // 7.
    const NTM_TRANS *cur = base->transRunning;
    if (ran || ((!cur || cur->finished) && base->transQueue)) CP_CORE_YIELD_NO_SLEEP();
}
