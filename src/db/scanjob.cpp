/*
 * scanjob.cpp -- sub-scans, the result buffer and its delivery, and fetch
 * jobs (see scanjob.h).
 */
#include "db/scanjob.h"

#include <algorithm>
#include <vector>

#include "core/memory.h"
#include "core/pools.h"
#include "db/cursops.h"
#include "db/disk.h"
#include "db/idxsearch.h"
#include "db/index.h"
#include "db/job.h"
#include "db/opencurs.h"
#include "db/query.h"
#include "db/queryjob.h"

namespace {

constexpr uint16_t kFetchStarted = 0;
constexpr uint16_t kFetchReading = 1;

bool deleting(const NTM_JOB *job) { return job->query && (job->query->flags & NTM_QUERY_F_DELETE); }

// A delete by query collects the record's id; false (the job aborted)
// when memory fails, so that no partial delete follows.
bool collectId(NTM_JOB *job, const void *record)
{
    if (job->idCount == job->idCapacity) {
        const uint64_t capacity = uint64_t(job->idCapacity) + NTM_DELETE_IDS_STEP;
        bool ok = capacity * 4 <= UINT32_MAX;
        if (ok && !job->ids) {
            job->ids = static_cast<uint32_t *>(MEM_NEW_PTR(uint32_t(capacity * 4), MEM_F_ALLOC));
            ok = job->ids != nullptr;
        } else if (ok) {
            ok = MEM_SET_SIZE_PTR(&job->ids, uint32_t(capacity * 4)) != 0;
        }
        if (!ok) {
            NTM_LOG_MESSAGE("Out of memory", "delete ids", job->idCount, -1, NTM_LOG_JOB, job);
            _NTM_JOB_ABORT(job);
            return false;
        }
        job->idCapacity = uint32_t(capacity);
    }
    job->ids[job->idCount++] = NTM_GET<uint32_t>(record);
    return true;
}

int32_t output(NTM_JOB *job, const void *record)
{
    if (deleting(job)) return collectId(job, record) ? 1 : 0;
    return _NTM_JOB_RESULT_APPEND(job, record, 0);
}

// The view record of a raw one, for the fields the query still tests;
// false when a relation cannot be followed (the record does not fit).
bool buildView(NTM_JOB *job, const uint8_t *raw, std::vector<uint8_t> &view)
{
    NTM_TABLE *t = job->table;
    const NTM_DESC &v = t->view;
    NTM_QUERY *q = job->query;
    view.assign(v.d.recordSize, 0);
    memcpy(view.data(), raw, std::min<size_t>(NTM_HEADER_SIZE + 1, view.size()));
    for (uint16_t i = 0; i < v.d.fieldCount; i++) {
        const NTM_FIELD &vf = v.fields[i];
        const NTM_QUERY_KEY *k = _NTM_QUERY_GET_KEY(q, vf.fieldId);
        if (!k || k->keyType == NTM_KEY_NONE || (k->flags & NTM_QK_F_INDEXED)) continue;
        const NTM_FIELD *rf = NTM_DESC_FIELD_GET(&t->live, vf.fieldId);
        if (!rf) return false;
        if (!vf.relTable) {
            memcpy(view.data() + vf.offset, raw + rf->offset, std::min(rf->size, vf.size));
            view[vf.offset + vf.size] = raw[rf->offset + rf->size];
            continue;
        }
        NTM_BASE *rb = NTM_BASE_FIND(vf.relBase ? vf.relBase : job->base->baseId);
        NTM_TABLE *rt = rb ? _NTM_BASE_TABLE_LOOKUP(rb, vf.relTable) : nullptr;
        if (!rt) return false;
        const NTM_FIELD *key = NTM_BASE_TABLE_FIELD_GET(rb, vf.relTable, vf.relKey);
        if (!NTM_FIELD_FILLED(raw, rf)) {
            if (k->keyType == NTM_KEY_EMPTY && key) continue;   // an empty value, unfilled
            return false;
        }
        const uint32_t id = NTM_GET<uint32_t>(raw + rf->offset);
        const uint32_t n = _NTM_IDX_FIND_RECNUM_BY_ID(rt->indexes, id);
        if (!key || n == NTM_NONE || !_NTM_DISK_LOAD_RECORD_TO_BUF(rt, n, rt->recordBuffer)) return false;
        memcpy(view.data() + vf.offset, rt->recordBuffer + key->offset, std::min(key->size, vf.size));
        view[vf.offset + vf.size] = rt->recordBuffer[key->offset + key->size];
        if (vf.offset >= NTM_RELATION_ID_SIZE) NTM_PUT<uint32_t>(view.data() + vf.offset - NTM_RELATION_ID_SIZE, id);
    }
    return true;
}

// Hands a block to the receiver (or frees it), the job busy meanwhile; a
// paged job then waits to be continued.
void handOver(NTM_JOB *job, void *block, uint32_t count, int32_t last)
{
    const uint32_t wasBusy = job->options & NTM_JOB_O_BUSY;
    job->options |= NTM_JOB_O_BUSY;
    if (job->options & NTM_JOB_O_PAGE_MODE) job->options |= NTM_JOB_O_PAUSED;
    if (job->receive)
        job->receive(job, block, count, last, job->receiveData);
    else
        MEM_DISPOSE_PTR(&block);
    if (!wasBusy) job->options &= ~NTM_JOB_O_BUSY;
}

void flushResults(NTM_JOB *job) { _NTM_JOB_RESULT_APPEND(job, nullptr, 1); }

// Slots of a run read at once: at most this many bytes, and only while at
// least one slot in kRunDensity of the span is asked for.
constexpr uint32_t kRunBytes = 65536;
constexpr uint32_t kRunDensity = 4;

// Record r of the sub-scan at its position: from the run read last (no
// slot of the table written since), from a new run when the next numbers
// lie close after r, else loaded alone into the table's buffer; null when
// it cannot be read.
uint8_t *scanRecord(NTM_JOB *sub, const NTM_JOB *holder, uint32_t r)
{
    NTM_TABLE *t = sub->table;
    const uint32_t size = t->live.d.recordSize;
    // A write since the run was read (a hook's too) may have changed its slots.
    if (sub->scanRunStamp != t->slotWrites) sub->scanRunCount = 0;
    if (sub->scanRun && r >= sub->scanRunFirst && r - sub->scanRunFirst < sub->scanRunCount)
        return sub->scanRun + size_t(r - sub->scanRunFirst) * size;
    const uint32_t room = size ? std::max<uint32_t>(1, kRunBytes / size) : 1;
    uint32_t last = r, asked = 1;
    for (uint32_t k = sub->subPosition + 1; k < holder->recordNumberCount; k++) {
        const uint32_t next = holder->recordNumbers[k];
        if (next == NTM_NONE || next <= last || next - r >= room || (next - r + 1) > (asked + 1) * kRunDensity) break;
        last = next;
        asked++;
    }
    if (last > r) {
        if (!sub->scanRun) sub->scanRun = static_cast<uint8_t *>(MEM_NEW_PTR(room * size, MEM_F_ALLOC));
        const uint32_t got = sub->scanRun ? _NTM_DISK_LOAD_RECORD_RUN(t, r, last - r + 1, sub->scanRun) : 0;
        sub->scanRunFirst = r;
        sub->scanRunCount = got;
        sub->scanRunStamp = t->slotWrites;
        if (got) return sub->scanRun;
    }
    return _NTM_DISK_LOAD_RECORD_TO_BUF(t, r, t->recordBuffer) ? t->recordBuffer : nullptr;
}

const NTM_JOB_KIND_DESC kQueryKind = {NTM_JOB_QUERY, _NTM_JOB_EXECUTE_QUERY, nullptr, flushResults};
const NTM_JOB_KIND_DESC kFetchKind = {NTM_JOB_FETCH, _NTM_JOB_EXECUTE_FETCH, nullptr, nullptr};
const NTM_JOB_KIND_DESC kScanKind = {NTM_JOB_SUB_SCAN, _NTM_JOB_SUB_RECORD_SCAN, nullptr, nullptr};

}  // namespace

NTM_JOB *_NTM_JOB_SCAN_SPAWN(NTM_JOB *job, uint32_t *own, uint32_t count, int32_t test)
{
    NTM_JOB *sub = _NTM_JOB_SUB_CREATE(job, NTM_JOB_SUB_SCAN);
    if (!sub) {
        MEM_DISPOSE_PTR(&own);
        return nullptr;
    }
    if (own) {
        sub->recordNumbers = own;
        sub->recordNumberCount = count;
        sub->ownRecordNumbers = 1;
    }
    sub->scanOutput = test ? _NTM_JOB_SUB_RECORD_SCAN_HOOK_OUTPUT_IF_FIT : _NTM_JOB_SUB_RECORD_SCAN_HOOK_OUTPUT;
    return sub;
}

void _NTM_JOB_SUB_RECORD_SCAN(NTM_JOB *sub)
{
    NTM_JOB *job = sub->parent;
    NTM_JOB *holder = sub->ownRecordNumbers ? sub : job;
    for (uint32_t n = 0; n < NTM_SCAN_STEP_RECORDS && sub->subPosition < holder->recordNumberCount; n++) {
        const uint32_t r = holder->recordNumbers[sub->subPosition];
        if (r != NTM_NONE) {
            uint8_t *record = scanRecord(sub, holder, r);
            if (!record || !sub->scanOutput(job, record, r) || (job->state & NTM_JOB_S_END)) {
                sub->subPosition = holder->recordNumberCount;
                break;
            }
        }
        sub->subPosition++;
    }
    if (sub->subPosition >= holder->recordNumberCount) _NTM_JOB_SUB_END(sub);
}

int32_t _NTM_JOB_SUB_RECORD_SCAN_HOOK_OUTPUT(NTM_JOB *job, void *record, uint32_t)
{
    job->base->deliveredUntested++;
    return output(job, record);
}

int32_t _NTM_JOB_SUB_RECORD_SCAN_HOOK_OUTPUT_IF_FIT(NTM_JOB *job, void *record, uint32_t)
{
    job->base->tested++;
    NTM_TABLE *t = job->table;
    const NTM_JOB *scan = job->subJobs;
    const auto *rec = static_cast<const uint8_t *>(record);
    std::vector<uint8_t> raw;
    bool fits;
    if (!job->query) {
        fits = true;
    } else if (job->raw || (scan && (scan->options & NTM_JOB_O_RAW_TEST)) ||
               !(t->live.d.flags & NTM_TABLE_F_RELATIONS)) {
        fits = NTM_QUERY_RECORD_FITS(job->query, &t->live, rec) != 0;
    } else {
        // A related record loaded for the test may share the table's buffer.
        raw.assign(rec, rec + t->live.d.recordSize);
        rec = raw.data();
        std::vector<uint8_t> view;
        fits = buildView(job, rec, view) && NTM_QUERY_RECORD_FITS(job->query, &t->view, view.data());
    }
    if (!fits) {
        if (job->expectedResults) job->expectedResults--;
        return 1;
    }
    job->base->fitted++;
    return output(job, rec);
}

int32_t _NTM_JOB_RESULT_APPEND(NTM_JOB *job, const void *record, int32_t flush)
{
    const uint32_t size = job->resultRecordSize;
    if (!size) return 0;
    const uint32_t room = std::max<uint32_t>(1, (job->chunkBytes ? job->chunkBytes : NTM_RESULT_CHUNK_BYTES) / size);
    if (record) {
        if (!job->results) job->results = MEM_BUF_NEW(room * size, room * size);
        if (!job->results || !MEM_BUF_ADD_MEM(job->results, record, size)) {
            NTM_LOG_MESSAGE("Out of memory", "query results", job->outputCount, -1, NTM_LOG_JOB, job);
            _NTM_JOB_ABORT(job);
            return 0;
        }
        job->pendingResults++;
        job->outputCount++;
    }
    const bool limited = job->query && job->query->limit && job->outputCount >= job->query->limit;
    if (limited) flush = 1;
    // A chunk is the buffer's room: chunkBytes rounded down to whole records.
    if (job->pendingResults && (flush || (job->chunkBytes && job->pendingResults >= room))) {
        const uint32_t n = job->pendingResults;
        job->pendingResults = 0;
        if (job->receive)
            _NTM_JOB_RESULT_DELIVER(job, MEM_BUF_STEAL_DATA(job->results), n);
        else
            MEM_BUF_SET_DATASIZE(job->results, 0);
    }
    return limited ? 0 : 1;
}

void _NTM_JOB_RESULT_DELIVER(NTM_JOB *job, void *records, uint32_t count)
{
    if (job->raw || !job->table) {
        handOver(job, records, count, 0);
        return;
    }
    void *view = nullptr;
    const bool converted = _NTM_BASE_RAW_TO_VIEW(job->table, records, &view, count) && view;
    MEM_DISPOSE_PTR(&records);
    if (converted) handOver(job, view, count, 0);
}

void _NTM_JOB_EXECUTE_FETCH(NTM_JOB *job)
{
    if (job->step == kFetchStarted) {
        job->step = kFetchReading;
        if (job->position < job->first) job->position = job->first;
        return;
    }
    const uint64_t end = uint64_t(job->first) + job->count;
    if (job->position >= end) {
        _NTM_JOB_FINISH(job);
        return;
    }
    const uint32_t connection = _NTM_CURS_CONNECTION_NUMBER(job->client);
    uint32_t size = 0;
    if (job->table) {
        size = job->raw ? job->table->live.d.recordSize : job->table->view.d.recordSize;
    } else {
        NTM_DESC d{};
        if (_NTM_CURS_RESULTSET_READ_DESC(job->base->baseId, connection, job->cursorID, &d, 0)) size = d.d.recordSize;
    }
    if (!size) {
        _NTM_JOB_ABORT(job);
        return;
    }
    const uint64_t rest = end - job->position;
    uint64_t chunk = rest;
    if (job->chunkBytes) chunk = std::min<uint64_t>(rest, std::max<uint32_t>(1, job->chunkBytes / size));
    chunk = std::min<uint64_t>(chunk, UINT32_MAX / size);
    void *block = MEM_NEW_PTR(uint32_t(chunk * size), MEM_F_ALLOC);
    if (!block) {
        NTM_LOG_MESSAGE("Out of memory", "fetch", uint32_t(chunk), -1, NTM_LOG_JOB, job);
        _NTM_JOB_ABORT(job);
        return;
    }
    const uint64_t at = job->position * size;
    const uint32_t got = _NTM_CURS_RESULTSET_FETCH(job->base->baseId, connection, job->cursorID, uint32_t(at >> 32),
                                                   uint32_t(at), block, uint32_t(chunk * size));
    const uint32_t n = got / size;
    // A result set shorter than asked ends the fetch with what it holds.
    job->position = n < chunk ? end : job->position + n;
    if (!n) MEM_DISPOSE_PTR(&block);
    handOver(job, block, n, job->position >= end);
    if (job->position >= end) _NTM_JOB_FINISH(job);
}

void _NTM_READ_JOBS_REGISTER(void)
{
    for (const NTM_JOB_KIND_DESC *d : {&kQueryKind, &kFetchKind, &kScanKind})
        if (!_NTM_JOB_KIND_GET(d->kind)) _NTM_JOB_KIND_REGISTER(d);
}
