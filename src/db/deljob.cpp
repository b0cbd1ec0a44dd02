/*
 * deljob.cpp -- delete, check, sub-delete and fill jobs (see deljob.h).
 */
#include "db/deljob.h"

#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "db/container.h"
#include "db/disk.h"
#include "db/hooks.h"
#include "db/idxsearch.h"
#include "db/index.h"
#include "db/job.h"
#include "db/scanjob.h"

namespace {

constexpr uint16_t kDeleteStarted = 103;

NTM_INDEX *nextIndex(const NTM_INDEX *x) { return reinterpret_cast<NTM_INDEX *>(x->link.next); }
NTM_TABLE *nextTable(const NTM_TABLE *t) { return reinterpret_cast<NTM_TABLE *>(t->links.next); }

// The delete job a sub-job works for.
NTM_JOB *owner(NTM_JOB *sub) { return sub->parent ? sub->parent : sub; }

void removeId(NTM_JOB *job, uint32_t at)
{
    if (at >= job->idCount) return;
    memmove(job->ids + at, job->ids + at + 1, size_t(job->idCount - at - 1) * 4);
    job->idCount--;
}

bool holdsId(const NTM_JOB *job, uint32_t id)
{
    for (uint32_t i = 0; i < job->idCount; i++)
        if (job->ids[i] == id) return true;
    return false;
}

// A delete job of the base's write list for the table already holds the id.
bool queuedForDelete(const NTM_BASE *base, const NTM_TABLE *t, uint32_t id)
{
    for (const NTM_JOB *j = base->writeJobs; j; j = j->next)
        if (j->kind == NTM_JOB_DELETE && j->table == t && holdsId(j, id)) return true;
    return false;
}

// A relation field of u that the check follows to the table with that id.
bool followed(const NTM_FIELD &f, uint32_t tableId)
{
    return f.relTable == tableId && f.relIndex == NTM_HEADER_ID && !(f.flags & NTM_FIELD_F_NO_RELATION_CHECK);
}

void dropPending(std::vector<NTM_JOB *> &pending)
{
    for (NTM_JOB *j : pending) {
        _NTM_JOB_CLEANUP(j);
        _NTM_JOB_DISPOSE(j);
    }
    pending.clear();
}

// One cascade delete of record id of table u, unlinked.
NTM_JOB *cascadeJob(NTM_BASE *base, NTM_TABLE *u, uint32_t id)
{
    NTM_JOB *j = _NTM_JOB_NEW(base, u->live.d.tableId, NTM_JOB_DELETE);
    if (!j) return nullptr;
    j->ids = static_cast<uint32_t *>(MEM_NEW_PTR(4, MEM_F_ALLOC));
    if (!j->ids) {
        _NTM_JOB_CLEANUP(j);
        _NTM_JOB_DISPOSE(j);
        return nullptr;
    }
    j->ids[0] = id;
    j->idCount = j->idCapacity = 1;
    j->options |= NTM_JOB_O_CASCADE | NTM_JOB_O_NO_RELCHECK;
    return j;
}

// Walks the records of u that point to (t, r) through field f; 0 when one
// of them must stay.
int32_t checkReferrers(NTM_BASE *base, NTM_TABLE *u, NTM_INDEX *x, const NTM_TABLE *t, uint32_t r,
                       NTM_DEL_VISITED *visited, std::vector<NTM_JOB *> *pending)
{
    uint8_t key[4];
    NTM_PUT<uint32_t>(key, r);
    uint32_t block = 0, entry = 0;
    for (int32_t found = NTM_IDX_FIND_FIRST_BY_KEY(x, key, &block, &entry); found;
         found = NTM_IDX_FIND_NEXT_BY_KEY(x, key, &block, &entry)) {
        const uint32_t n = _NTM_IDX_FIND_RECNUM_BY_INDEX(x, block, entry);
        NTM_RECORD_HEADER h{};
        uint8_t fill = 0;
        if (n == NTM_NONE || !_NTM_DISK_LOAD_RECORD_HEAD(u, n, &h, &fill)) continue;
        if (u == t && h.recordId == r) continue;
        const std::pair<uint32_t, uint32_t> node(u->live.d.tableId, h.recordId);
        if (std::find(visited->begin(), visited->end(), node) != visited->end()) continue;
        if (queuedForDelete(base, u, h.recordId)) continue;
        if (_NTM_CALL_DELETE_INTERCEPT(base->baseId, u->live.d.tableId, h.recordId)) return 0;
        visited->push_back(node);
        if (!_NTM_JOB_DELETE_ONE_RECORDS_RELATIONS_CHECK(base, u->live.d.tableId, h.recordId, visited)) return 0;
        NTM_JOB *j = cascadeJob(base, u, h.recordId);
        if (!j) return 0;
        pending->push_back(j);
    }
    return 1;
}

const NTM_JOB_KIND_DESC kDeleteKind = {NTM_JOB_DELETE, _NTM_JOB_EXECUTE_DELETE, nullptr, nullptr};
const NTM_JOB_KIND_DESC kCheckKind = {NTM_JOB_SUB_DEL_CHECK, _NTM_JOB_SUB_RECORD_DELETE_CHECK, nullptr, nullptr};
const NTM_JOB_KIND_DESC kSubDeleteKind = {NTM_JOB_SUB_DELETE, _NTM_JOB_SUB_RECORD_DELETE, nullptr, nullptr};
const NTM_JOB_KIND_DESC kFillKind = {NTM_JOB_FILL, _NTM_JOB_EXECUTE_FILL, nullptr, nullptr};

}  // namespace

void _NTM_JOB_EXECUTE_DELETE(NTM_JOB *job)
{
    if (job->step == kDeleteStarted) {
        if (job->subJobs) return;
        // Every record it was to delete was kept: its caller hears of the refusal.
        if (job->idsRefused && !job->idCount) {
            NTM_LOG_MESSAGE("No record deleted: a hook or a relation kept each", "table", job->table->live.d.tableId,
                            -1, NTM_LOG_JOB, job);
            _NTM_JOB_ABORT(job);
            return;
        }
        _NTM_JOB_FINISH(job);
        return;
    }
    if (!job->ids || !job->idCount) {
        _NTM_JOB_FINISH(job);
        return;
    }
    std::sort(job->ids, job->ids + job->idCount);
    if (!(job->options & NTM_JOB_O_NO_RELCHECK) && !_NTM_JOB_SUB_CREATE(job, NTM_JOB_SUB_DEL_CHECK)) {
        _NTM_JOB_ABORT(job);
        return;
    }
    job->options |= NTM_JOB_O_BUSY;
    _NTM_CALL_PRE_DELETE(job->base->baseId, job->table->live.d.tableId, job->ids, job->idCount,
                         (job->options & NTM_JOB_O_CASCADE) ? 1 : 0);
    job->options &= ~NTM_JOB_O_BUSY;
    if (!_NTM_JOB_SUB_CREATE(job, NTM_JOB_SUB_DELETE)) {
        _NTM_JOB_ABORT(job);
        return;
    }
    job->step = kDeleteStarted;
}

void _NTM_JOB_SUB_RECORD_DELETE_CHECK(NTM_JOB *sub)
{
    NTM_JOB *job = owner(sub);
    NTM_TABLE *t = job->table;
    if (sub->subPosition < job->idCount) {
        const uint32_t id = job->ids[sub->subPosition];
        bool keep = false;
        if (id != NTM_NONE) {
            job->options |= NTM_JOB_O_BUSY;
            const bool stored = _NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, id) != NTM_NONE;
            keep = stored;
            if (keep && !(job->options & NTM_JOB_O_NO_TRIGGER) &&
                _NTM_CALL_DELETE_INTERCEPT(job->base->baseId, t->live.d.tableId, id))
                keep = false;
            if (keep && !(t->live.d.flags & NTM_TABLE_F_NO_RELATION_CHECK)) {
                NTM_DEL_VISITED visited;
                keep = _NTM_JOB_DELETE_ONE_RECORDS_RELATIONS_CHECK(job->base, t->live.d.tableId, id, &visited) != 0;
            }
            job->options &= ~NTM_JOB_O_BUSY;
            if (stored && !keep) job->idsRefused++;
        }
        if (keep) sub->subPosition++;
        else removeId(job, sub->subPosition);
    }
    if (sub->subPosition >= job->idCount) _NTM_JOB_SUB_END(sub);
}

int32_t _NTM_JOB_DELETE_ONE_RECORDS_RELATIONS_CHECK(NTM_BASE *base, uint32_t tableId, uint32_t recordId,
                                                    NTM_DEL_VISITED *visited)
{
    NTM_TABLE *t = _NTM_BASE_TABLE_LOOKUP(base, tableId);
    if (!base || !t || !visited) return 0;
    std::vector<NTM_JOB *> pending;
    int32_t ok = 1;
    for (NTM_TABLE *u = base->tables; u && ok; u = nextTable(u)) {
        const NTM_DESC &d = u->view;
        for (uint16_t i = 1; i < d.d.fieldCount && ok; i++) {
            const NTM_FIELD &f = d.fields[i];
            if (!followed(f, tableId)) continue;
            NTM_INDEX *x = _NTM_BASE_TABLE_FIND_INDEX(u, f.fieldId);
            if (!x) continue;
            ok = checkReferrers(base, u, x, t, recordId, visited, &pending);
        }
    }
    if (!ok) {
        dropPending(pending);
        return 0;
    }
    for (NTM_JOB *j : pending) _NTM_JOB_LINK(j);
    return 1;
}

void _NTM_JOB_SUB_RECORD_DELETE(NTM_JOB *sub)
{
    NTM_JOB *job = owner(sub);
    if (sub->subPosition < job->idCount) {
        const uint32_t id = job->ids[sub->subPosition];
        if (id != NTM_NONE && _NTM_JOB_DELETE_ONE_RECORD(job, id)) sub->subPosition++;
        else removeId(job, sub->subPosition);   // no echo for a delete that did not happen
    }
    if (sub->subPosition >= job->idCount) _NTM_JOB_SUB_END(sub);
}

int32_t _NTM_JOB_DELETE_ONE_RECORD(NTM_JOB *job, uint32_t recordId)
{
    NTM_TABLE *t = job->table;
    const uint32_t n = _NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, recordId);
    if (n == NTM_NONE) {
        if (!job->raw) NTM_LOG_MESSAGE("Record not found in Index", nullptr, recordId, -1, NTM_LOG_JOB, job);
        return 0;
    }
    if (!_NTM_DISK_LOAD_RECORD_TO_BUF(t, n, t->recordBuffer) || NTM_GET<uint32_t>(t->recordBuffer) != recordId) {
        NTM_LOG_MESSAGE("Record not found in Datafile", nullptr, recordId, -1, NTM_LOG_JOB, job);
        return 0;
    }
    std::vector<uint8_t> record(t->recordBuffer, t->recordBuffer + t->live.d.recordSize);
    if (!_NTM_DISK_DEL_RECORD(t, record.data(), n)) {
        NTM_LOG_MESSAGE("Record delete from file failed", nullptr, recordId, -1, NTM_LOG_JOB, job);
        return 0;
    }
    _NTM_CONT_RECORD_DELETE(t, record.data());
    for (NTM_INDEX *x = t->indexes; x; x = nextIndex(x)) _NTM_IDX_DELETE(x, record.data(), n, 1);
    if (NTM_PREF_GET8(t, NTM_PREF_NO_FREE_LIST)) {
        if (NTM_JOB *fill = _NTM_JOB_CREATE(job->base, t->live.d.tableId, NTM_JOB_FILL)) fill->position = n;
    }
    _NTM_JOB_DELETE_RECORD_FROM_QUERIES(job->base, t->live.d.tableId, n);
    const uint32_t was = job->options & NTM_JOB_O_BUSY;
    job->options |= NTM_JOB_O_BUSY;
    _NTM_CALL_DELETE_RECORD_DONE(job->base->baseId, t->live.d.tableId, record.data(), recordId);
    if (!was) job->options &= ~NTM_JOB_O_BUSY;
    return 1;
}

void _NTM_JOB_DELETE_RECORD_FROM_QUERIES(NTM_BASE *base, uint32_t tableId, uint32_t recordNumber)
{
    if (!base) return;
    for (NTM_JOB *j = base->readJobs; j; j = j->next) {
        if (!j->table || j->table->live.d.tableId != tableId) continue;
        for (NTM_JOB *s = j->subJobs; s; s = s->next) {
            NTM_JOB *holder = s->ownRecordNumbers ? s : j;
            if (!holder->recordNumbers) continue;
            for (uint32_t i = s->subPosition; i < holder->recordNumberCount; i++) {
                if (holder->recordNumbers[i] != recordNumber) continue;
                _NTM_JOB_SCANS_APART_LET_GO(holder->recordNumbers);
                if (!_NTM_JOB_OWN_NUMBERS(holder)) break;
                memmove(holder->recordNumbers + i, holder->recordNumbers + i + 1,
                        size_t(holder->recordNumberCount - i - 1) * 4);
                holder->recordNumberCount--;
                if (j->expectedResults) j->expectedResults--;
                break;
            }
        }
    }
}

void _NTM_JOB_EXECUTE_FILL(NTM_JOB *job)
{
    NTM_TABLE *t = job->table;
    if (t->scanCount || t->writePending) return;
    if ((job->position >> 32) == 0 && uint32_t(job->position) < _NTM_DISK_RECORD_COUNT(t))
        _NTM_DISK_FILL_ONE_GAP(t, uint32_t(job->position));
    _NTM_JOB_FINISH(job);
}

void _NTM_DELETE_JOBS_REGISTER(void)
{
    for (const NTM_JOB_KIND_DESC *d : {&kDeleteKind, &kCheckKind, &kSubDeleteKind, &kFillKind})
        if (!_NTM_JOB_KIND_GET(d->kind)) _NTM_JOB_KIND_REGISTER(d);
}
