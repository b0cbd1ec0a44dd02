/*
 * scanjob.cpp -- sub-scans, the result buffer and its delivery, and fetch
 * jobs (see scanjob.h).
 */
#include "db/scanjob.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <iterator>
#include <new>
#include <span>
#include <vector>

#include "core/core.h"
#include "core/memory.h"
#include "core/packers.h"
#include "core/parallel.h"
#include "core/pools.h"
#include "db/cursops.h"
#include "db/disk.h"
#include "db/idxsearch.h"
#include "db/journal.h"
#include "db/index.h"
#include "db/job.h"
#include "db/opencurs.h"
#include "db/query.h"
#include "db/queryjob.h"
#include "db/reccache.h"
#include "db/swixel.h"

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

struct RecordItems;
int32_t append(NTM_JOB *job, const void *record, int32_t flush, bool turned, const RecordItems *items = nullptr);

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
        if (!k || !NTM_QUERY_KEY_TESTS(*k)) continue;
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
// of the step lie close after r, else loaded alone into the table's buffer;
// null when it cannot be read.
uint8_t *scanRecord(NTM_JOB *sub, const NTM_JOB *holder, uint32_t r)
{
    NTM_TABLE *t = sub->table;
    const uint32_t size = t->live.d.recordSize;
    // A write since the run was read (a hook's too) may have changed its slots.
    if (sub->scanRunStamp != t->slotWrites) sub->scanRunCount = 0;
    if (sub->scanRun && r >= sub->scanRunFirst && r - sub->scanRunFirst < sub->scanRunCount)
        return sub->scanRun + size_t(r - sub->scanRunFirst) * size;
    const uint32_t room = size ? std::max<uint32_t>(1, kRunBytes / size) : 1;
    // A step's records at most: on a base that is written every pass, the
    // rest would be stale by the next step and read again.
    const uint32_t end = std::min(holder->recordNumberCount, sub->subPosition + NTM_SCAN_STEP_RECORDS);
    uint32_t last = r, asked = 1;
    for (uint32_t k = sub->subPosition + 1; k < end; k++) {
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

// The record handed on when it fits the job's query, tested with plan:
// made for the layout tested unless it was already (a step's records share
// one; the job's query and its table's layouts stay put meanwhile).
int32_t outputIfFit(NTM_JOB *job, void *record, NTM_QUERY_PLAN *plan)
{
    job->base->tested++;
    NTM_TABLE *t = job->table;
    const NTM_JOB *scan = job->subJobs;
    const auto *rec = static_cast<const uint8_t *>(record);
    const auto fitsIn = [job, plan](const NTM_DESC *d, const uint8_t *image) {
        if (plan->desc != d) NTM_QUERY_PLAN_MAKE(job->query, d, plan);
        return NTM_QUERY_RECORD_FITS_PLANNED(job->query, d, image, *plan) != 0;
    };
    std::vector<uint8_t> raw;
    bool fits;
    if (!job->query) {
        fits = true;
    } else if (job->raw || (scan && (scan->options & NTM_JOB_O_RAW_TEST)) ||
               !(t->live.d.flags & NTM_TABLE_F_RELATIONS)) {
        fits = fitsIn(&t->live, rec);
    } else {
        // A related record loaded for the test may share the table's buffer.
        raw.assign(rec, rec + t->live.d.recordSize);
        rec = raw.data();
        std::vector<uint8_t> view;
        fits = buildView(job, rec, view) && fitsIn(&t->view, view.data());
    }
    if (!fits) {
        if (job->expectedResults) job->expectedResults--;
        return 1;
    }
    job->base->fitted++;
    return output(job, rec);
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
    // The step's records are tested with one plan, made at the first.
    NTM_QUERY_PLAN plan;
    const bool tests = sub->scanOutput == _NTM_JOB_SUB_RECORD_SCAN_HOOK_OUTPUT_IF_FIT;
    for (uint32_t n = 0; n < NTM_SCAN_STEP_RECORDS && sub->subPosition < holder->recordNumberCount; n++) {
        const uint32_t r = holder->recordNumbers[sub->subPosition];
        if (r != NTM_NONE) {
            uint8_t *record = scanRecord(sub, holder, r);
            if (!record && NTM_DISK_SLOT_DAMAGED(sub->table, r)) {
                // Said where it was read: left out as a record that does
                // not fit, the scan goes on past it.
                if (job->expectedResults) job->expectedResults--;
                sub->subPosition++;
                continue;
            }
            if (!record || !(tests ? outputIfFit(job, record, &plan) : sub->scanOutput(job, record, r)) ||
                (job->state & NTM_JOB_S_END)) {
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
    NTM_QUERY_PLAN plan;
    return outputIfFit(job, record, &plan);
}

int32_t _NTM_JOB_RESULT_APPEND(NTM_JOB *job, const void *record, int32_t flush)
{
    return append(job, record, flush, false);
}

int32_t _NTM_JOB_RESULTS_IN_WIRE_ORDER(const NTM_JOB *job)
{
    return job->raw && job->table && job->resultRecordSize == job->table->live.d.recordSize &&
           !_NTM_SWIXEL_BY_HOOK(&job->table->live);
}

// The run-length items of the block in a job's buffer: from the first
// split point of the first record that brought items to the last split
// point of the last (from .. to - 1 of the block's bytes).
struct NTM_RESULT_ITEMS {
    std::vector<uint8_t> items;
    uint32_t from = 0, to = 0;
};

namespace {

// The items of a record's middle, its bytes from .. to - 1 (none when
// from == to); join: those of the bytes from the end of the middle of the
// record before it (at joinFrom of that record) to its own, when that
// record is the one buffered just before it (null when not known);
// chained: the records after it whose items, each joined to the one
// before it, lie straight behind its own.
struct RecordItems {
    uint32_t from, to;
    const uint8_t *bytes;
    uint32_t length;
    uint32_t joinFrom;
    const uint8_t *join;
    uint32_t joinLength;
    uint32_t chained = 0;
};

// The items of the record just buffered join the block's, behind those
// of the bytes since the last record's middle.
// at: where the record lies in the buffer.
void keepItems(NTM_JOB *job, const RecordItems &r, uint32_t at)
{
    NTM_RESULT_ITEMS &kept = *job->resultItems;
    const auto *block = static_cast<const uint8_t *>(MEM_BUF_GET_DATA(job->results));
    if (kept.items.empty()) {
        kept.from = at + r.from;
    } else if (r.join && kept.to == at - job->resultRecordSize + r.joinFrom) {
        kept.items.insert(kept.items.end(), r.join, r.join + r.joinLength);
    } else {
        const uint32_t gap = at + r.from - kept.to;
        const size_t was = kept.items.size();
        kept.items.resize(was + MEM_RLE_ITEMS_ROOM(gap));
        kept.items.resize(was + MEM_RLE_ITEMS(block + kept.to, gap, kept.items.data() + was));
    }
    kept.items.insert(kept.items.end(), r.bytes, r.bytes + r.length);
    kept.to = at + r.to;
}

// Records of a chunk: chunkBytes rounded down to whole records.
uint32_t chunkRoom(const NTM_JOB *job)
{
    const uint32_t size = job->resultRecordSize;
    return std::max<uint32_t>(1, (job->chunkBytes ? job->chunkBytes : NTM_RESULT_CHUNK_BYTES) / size);
}

// Room for count records more in the job's buffer, at its end; a chunk's
// block begins with its head. A new block is made for as many records as
// are expected (at least count, at most a chunk's unless count is more)
// and left uncleared: every byte of it is written before it is handed on.
// False when out of memory: the job is aborted.
bool reserveRecords(NTM_JOB *job, uint32_t count, uint32_t expected)
{
    const uint32_t size = job->resultRecordSize, room = chunkRoom(job);
    const uint32_t head = _NTM_JOB_RESULT_HEAD(job);
    if (job->query && job->query->limit)
        expected = std::min(expected, job->query->limit - std::min(job->query->limit, job->outputCount));
    const uint64_t want = head + uint64_t(std::max(count, std::min(expected, room))) * size;
    if (!job->results) job->results = MEM_BUF_NEW(0, head + room * size);
    bool ok = job->results != nullptr;
    if (ok && !MEM_BUF_GET_DATA(job->results) && want <= UINT32_MAX) {
        void *block = MEM_NEW_PTR(uint32_t(want), MEM_F_ALLOC);
        ok = block && MEM_BUF_SET_DATA(job->results, block) && MEM_BUF_SET_DATASIZE(job->results, 0);
    }
    if (ok && !MEM_BUF_GET_DATASIZE(job->results) && head) {
        ok = MEM_BUF_ADD_MEM(job->results, nullptr, head) != 0;
        if (ok) std::memset(MEM_BUF_GET_DATA(job->results), 0, head);
    }
    if (!ok || !MEM_BUF_ADD_MEM(job->results, nullptr, count * size)) {
        NTM_LOG_MESSAGE("Out of memory", "query results", job->outputCount, -1, NTM_LOG_JOB, job);
        _NTM_JOB_ABORT(job);
        return false;
    }
    return true;
}

// The buffer's records handed on when a chunk is full, the limit is
// reached or flush asks; 0 once the limit is reached.
int32_t deliverDue(NTM_JOB *job, int32_t flush)
{
    const bool limited = job->query && job->query->limit && job->outputCount >= job->query->limit;
    if (limited) flush = 1;
    if (job->pendingResults && (flush || (job->chunkBytes && job->pendingResults >= chunkRoom(job)))) {
        const uint32_t n = job->pendingResults;
        job->pendingResults = 0;
        if (job->receive)
            _NTM_JOB_RESULT_DELIVER(job, MEM_BUF_STEAL_DATA(job->results), n);
        else
            MEM_BUF_SET_DATASIZE(job->results, 0);
        if (job->resultItems) job->resultItems->items.clear();   // the next block's begin afresh
    }
    return limited ? 0 : 1;
}

// A record into the job's buffer; turned: already in wire order (the
// job's wireResults), else turned here when the receiver wants it so;
// items: those of its middle, made apart.
int32_t append(NTM_JOB *job, const void *record, int32_t flush, bool turned, const RecordItems *items)
{
    const uint32_t size = job->resultRecordSize;
    if (!size) return 0;
    if (record) {
        if (!reserveRecords(job, 1, chunkRoom(job))) return 0;
        const uint32_t at = MEM_BUF_GET_DATASIZE(job->results) - size;
        uint8_t *to = static_cast<uint8_t *>(MEM_BUF_GET_DATA(job->results)) + at;
        std::memcpy(to, record, size);
        if (job->wireResults && !turned) _NTM_SWIXEL_RECORDS(&job->table->live, to, 1, NTM_SWIXEL_OUT);
        if (items && items->from < items->to && job->resultItems) keepItems(job, *items, at);
        job->pendingResults++;
        job->outputCount++;
    }
    return deliverDue(job, flush);
}

// Records already in wire order into the job's buffer at once, count of
// them, no more than fit before the chunk is handed on or the limit
// reached (fitsBeforeDue); items(i) gives the middle's items of the i-th;
// expected: the records known to come, these included, to size a new
// chunk by.
template <typename Items>
int32_t appendTurned(NTM_JOB *job, const uint8_t *records, uint32_t count, uint32_t expected, Items items)
{
    const uint32_t size = job->resultRecordSize;
    if (!size || !count) return 0;
    if (!reserveRecords(job, count, expected)) return 0;
    const uint32_t at = MEM_BUF_GET_DATASIZE(job->results) - count * size;
    std::memcpy(static_cast<uint8_t *>(MEM_BUF_GET_DATA(job->results)) + at, records, size_t(count) * size);
    if (job->resultItems)
        for (uint32_t i = 0; i < count;) {
            const RecordItems r = items(i);
            if (r.from >= r.to) {
                i++;
                continue;
            }
            keepItems(job, r, at + i * size);
            // The records chained behind it, each joining the one before:
            // their items go in at once, as they lie behind its own.
            if (const uint32_t n = std::min(r.chained, count - 1 - i)) {
                const RecordItems last = items(i + n);
                NTM_RESULT_ITEMS &kept = *job->resultItems;
                kept.items.insert(kept.items.end(), r.bytes + r.length, last.bytes + last.length);
                kept.to = at + (i + n) * size + last.to;
            }
            i += std::min(r.chained, count - 1 - i) + 1;
        }
    job->pendingResults += count;
    job->outputCount += count;
    return deliverDue(job, 0);
}

// The records the job's buffer takes before it is handed on: the rest of
// the chunk's room and of the limit (at least one).
uint32_t fitsBeforeDue(const NTM_JOB *job)
{
    uint32_t n = job->chunkBytes ? chunkRoom(job) - std::min(chunkRoom(job), job->pendingResults) : UINT32_MAX;
    if (job->query && job->query->limit) n = std::min(n, job->query->limit - std::min(job->query->limit, job->outputCount));
    return std::max<uint32_t>(1, n);
}

}  // namespace

uint32_t _NTM_JOB_RESULT_HEAD(const NTM_JOB *job) { return job->raw || !job->table ? job->resultHead : 0; }

int32_t _NTM_JOB_KEEP_RESULT_ITEMS(NTM_JOB *job)
{
    if (!job || !job->wireResults) return 0;
    if (!job->resultItems) job->resultItems = new (std::nothrow) NTM_RESULT_ITEMS;
    return job->resultItems != nullptr;
}

int32_t _NTM_JOB_RESULT_ITEMS(const NTM_JOB *job, uint32_t *from, uint32_t *to, const uint8_t **items,
                              uint32_t *length)
{
    if (!job || !job->resultItems || job->resultItems->items.empty()) return 0;
    const NTM_RESULT_ITEMS &kept = *job->resultItems;
    *from = kept.from;
    *to = kept.to;
    *items = kept.items.data();
    *length = uint32_t(kept.items.size());
    return 1;
}

void _NTM_JOB_DROP_RESULT_ITEMS(NTM_JOB *job)
{
    if (!job) return;
    delete job->resultItems;
    job->resultItems = nullptr;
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
    const uint32_t head = _NTM_JOB_RESULT_HEAD(job);
    chunk = std::min<uint64_t>(chunk, (UINT32_MAX - head) / size);
    auto *block = static_cast<uint8_t *>(MEM_NEW_PTR(head + uint32_t(chunk * size), MEM_F_ALLOC));
    if (!block) {
        NTM_LOG_MESSAGE("Out of memory", "fetch", uint32_t(chunk), -1, NTM_LOG_JOB, job);
        _NTM_JOB_ABORT(job);
        return;
    }
    const uint64_t at = job->position * size;
    const uint32_t got = _NTM_CURS_RESULTSET_FETCH(job->base->baseId, connection, job->cursorID, uint32_t(at >> 32),
                                                   uint32_t(at), block + head, uint32_t(chunk * size));
    const uint32_t n = got / size;
    // A result set shorter than asked ends the fetch with what it holds.
    job->position = n < chunk ? end : job->position + n;
    if (!n) MEM_DISPOSE_PTR(&block);
    handOver(job, block, n, job->position >= end);
    if (job->position >= end) _NTM_JOB_FINISH(job);
}

/* ---- scans tested on several threads ---------------------------------------------------------- */

namespace {

// A scan goes apart first with at least this many records left, then to
// its end; a part tests this many; a run is given at most about this many
// records a thread (a few milliseconds' work), and stopped earlier when
// other work waits. A run lasts a pass or so, and a pass that serves a
// crowd of stations takes a millisecond or two: runs given less left the
// helpers idle most of it and a query over a large table took a pass for
// each 64 K of its records.
constexpr uint32_t kApartLeast = 256;
constexpr uint32_t kApartPart = 512;
constexpr uint32_t kApartPassRecords = 262144;
// A run stopped at its deadline has the next given what it tested and this
// share more (1 / n), and no fewer than it had; one that ended has the next
// given twice as much.
constexpr uint32_t kApartGiveMore = 2;
constexpr uint32_t kApartLeastGive = 4 * kApartPart;
// At most this many records of one scan in a pass (a table of a few
// hundred thousand clips in one or two).
constexpr uint32_t kApartMostPerScan = 262144;
// With other work waiting, a run goes on at least this long before its
// hand-on stops it (the passes before then go on without it); a part looks
// at the clock every so many records.
constexpr std::chrono::microseconds kApartLeastRun{500};
constexpr uint32_t kDeadlineEvery = 64;
constexpr size_t kWordFields = 8;

// A table's bytes for the run: its mapped slots, and copies of the records
// the file's bytes do not give (the cache's image, else a modify staged for
// the journal), sorted by number. The copies, not the cache's or the
// journal's own buffers: those change while the run goes on.
struct ApartTable {
    NTM_TABLE *table;
    const uint8_t *mapped;
    uint32_t slots;
    uint32_t slotWrites;
    uint32_t lo, hi;                                    // the span of numbers copies are held for
    std::vector<std::pair<uint32_t, uint32_t>> held;    // number, index of its image
    std::vector<uint8_t> heldImages;                    // in host order
    bool done;                                          // _NTM_DISK_MAPPED_DONE called
};

struct ApartScan {
    NTM_JOB *job, *sub;
    const NTM_JOB *holder;
    ApartTable *bytes;
    std::vector<uint32_t> parts;   // its parts, in order
    // What the scan was at the start: the hand-on checks that it still is.
    uint32_t from;
    // Its holder's numbers, read in place: whatever changes or frees them
    // waits for the parts first (_NTM_JOB_SCANS_APART_LET_GO).
    const uint32_t *numbers;
    uint32_t numberCount;
    NTM_QUERY *query;   // a copy: the job may end while the run goes on
    // The fields the query tests, read first from the file's bytes (empty:
    // each record is read whole before its test).
    std::vector<const NTM_FIELD *> fields;
    NTM_QUERY_PLAN plan;   // the record test's, made once
    // Copies of those fields for the first `copied` slots, when every one
    // of them has one: a slot's test reads them alone.
    std::vector<NTM_FIELD_COPY> copies;
    uint32_t copied = 0;
    // The plan tests each field from its words alone, at most kWordFields
    // of them: a slot's copies are tested where they lie.
    bool words = false;
    // With words: each field's tests as one range (rangeCount of them, the
    // fields' order), tested in a tight loop for the copied slots; 0 none.
    NTM_QUERY_WORD_RANGE ranges[kWordFields] = {};
    uint32_t rangeCount = 0;
    bool wire = false;   // its job's wireResults: the fits are turned on the helpers
    bool items = false;  // its job keeps result items: the fits' are made on the helpers
};

// Positions from .. to of a scan's record numbers. A part that meets a
// record the file does not hold yet ends there (stop < to): the scan's own
// steps read it.
struct alignas(64) ApartPart {   // a line of its own: parts are written on several threads at once
    const ApartScan *scan;
    uint32_t from, to, stop;
    uint32_t tested;                // records tested, from .. stop (the numbers that name one)
    std::vector<uint32_t> fits;     // positions
    std::vector<uint32_t> ranks;    // of each fit: the records tested up to it, itself included
    std::vector<uint8_t> images;    // their records, in order
    // The run-length items of their middles (the scan's items): each
    // record's bytes from .. to - 1, its items at .. at + length - 1, and
    // those of the bytes since the middle of the fit before it, when both
    // have one, at joinAt .. joinAt + joinLength - 1.
    struct Middle {
        uint32_t from, to, at, length;
        uint32_t joinAt, joinLength;
        uint32_t chainTo;   // one past the last fit of the chain of joined middles it begins or lies in
    };
    std::vector<Middle> middles;
    std::vector<uint8_t> items;
    bool unread = false;            // stopped at a record the file does not hold
    bool rising = false;            // its numbers from .. stop rise one by one, none of them NTM_NONE
    uint32_t lo = NTM_NONE, hi = 0; // the least and the greatest record number tested
    // Records that failed their check (left out; reported on the calling thread).
    struct Damaged {
        uint32_t slot, recordId;
        const char *flaw;
    };
    std::vector<Damaged> damaged;
};

}  // namespace

// A base's scans tested apart: started before a pass's writes, they run
// on the helpers while the pass's writes, reads and commit, the requests
// that come in meanwhile and, while the run is young, the next passes go
// on, and are handed on at the start of a pass. They read copies, the mapped
// bytes, which stay (the disk layer waits for the parts before it lets the
// mapping go or cuts the file), and their jobs' record numbers (a change
// or the job's end waits for the parts). A record written meanwhile is
// read and tested again at the hand-on; a table cut, or written more than
// it keeps count of, has its results thrown away.
struct NTM_APART_RUN {
    uint32_t pass = 0;   // base->apartPasses at the start
    CP_PARALLEL_RUNNING *running = nullptr;
    bool started = false;
    // Parts stop at the deadline (set at the hand-on): the pass waits for
    // no more than the run could do while the main thread was busy.
    std::chrono::steady_clock::time_point startedAt;
    std::atomic<int64_t> deadline{INT64_MAX};   // steady clock, nanoseconds
    std::deque<ApartTable> tables;   // its scans point into it
    std::deque<ApartScan> scans;     // its parts point into it
    // Its parts, the first partCount of these: the others are an earlier
    // run's, kept with their buffers' room for the parts of the next.
    std::vector<ApartPart> parts;
    uint32_t partCount = 0;
    std::span<ApartPart> used() { return {parts.data(), partCount}; }
    std::span<const ApartPart> used() const { return {parts.data(), partCount}; }
    // Scans the last hand-on could not move: their own steps go on this pass.
    std::vector<NTM_JOB *> ownSteps;
};

namespace {

std::vector<NTM_APART_RUN *> gGoing;   // runs whose parts may be going

// The run's parts stop once it has had its least time (at once after it):
// its hand-on takes what they tested.
void stopSoon(NTM_APART_RUN *run)
{
    const auto due = std::max(run->startedAt + kApartLeastRun, std::chrono::steady_clock::now());
    const int64_t at = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
    if (at < run->deadline.load(std::memory_order_relaxed)) run->deadline.store(at, std::memory_order_relaxed);
}

// Waits for every run's parts (the disk layer, before the mapped bytes or
// a descriptor change).
void waitAll()
{
    for (NTM_APART_RUN *run : gGoing) {
        CP_PARALLEL_JOIN(run->running);
        run->running = nullptr;
    }
    gGoing.clear();
    gNTM_DISK_MAPPING_WAIT = nullptr;
}

void waitParts(NTM_APART_RUN *run)
{
    if (!run->running) return;
    CP_PARALLEL_JOIN(run->running);
    run->running = nullptr;
    gGoing.erase(std::remove(gGoing.begin(), gGoing.end(), run), gGoing.end());
    if (gGoing.empty()) gNTM_DISK_MAPPING_WAIT = nullptr;
}

// The mapped files let go once the parts are done.
void letGo(NTM_APART_RUN *run)
{
    waitParts(run);
    for (ApartTable &a : run->tables)
        if (!a.done) {
            _NTM_DISK_MAPPED_DONE(a.table);
            a.done = true;
        }
}

// A part's buffer keeps its room for the next run up to this; past it,
// it is freed as the run ends.
constexpr size_t kKeptRoomBytes = 4096;

template <typename T>
void freeIfLarge(std::vector<T> &v)
{
    if (v.capacity() * sizeof(T) > kKeptRoomBytes) std::vector<T>().swap(v);
}

// The run ends: copies freed, files let go, its parts kept for the next.
void clearRun(NTM_APART_RUN *run)
{
    letGo(run);
    for (ApartScan &s : run->scans) MEM_DISPOSE_PTR(&s.query);
    run->scans.clear();
    run->tables.clear();
    for (ApartPart &p : run->used()) {
        freeIfLarge(p.fits);
        freeIfLarge(p.ranks);
        freeIfLarge(p.images);
        freeIfLarge(p.middles);
        freeIfLarge(p.items);
    }
    run->partCount = 0;
    run->started = false;
}

// A new part of the run, positions from .. to of the scan's numbers, in
// the place of an earlier run's when there is one.
void addPart(NTM_APART_RUN &run, const ApartScan *scan, uint32_t from, uint32_t to)
{
    if (run.partCount == run.parts.size()) run.parts.emplace_back();
    ApartPart &p = run.parts[run.partCount++];
    p.scan = scan;
    p.from = from;
    p.to = p.stop = to;
    p.tested = 0;
    p.fits.clear();
    p.ranks.clear();
    p.images.clear();
    p.middles.clear();
    p.items.clear();
    p.damaged.clear();
    p.unread = false;
    p.rising = false;
    p.lo = NTM_NONE;
    p.hi = 0;
}

// The fields the plan of q tests, when reading only those can decide.
std::vector<const NTM_FIELD *> fieldsTested(NTM_QUERY *q, const NTM_QUERY_PLAN &plan)
{
    std::vector<const NTM_FIELD *> fields;
    if (!q || (q->flags & NTM_QUERY_F_ALL)) return fields;
    for (uint32_t i = 0; i < q->keyCount; i++)
        if (_NTM_QUERY_GET_Nth_KEY(q, i)->flags & NTM_QK_F_RELATED_ID) return fields;   // reads the slot before the field
    for (const NTM_QUERY_PLAN::Field &pf : plan.fields) fields.push_back(pf.field);
    return fields;
}

bool keysTestApart(NTM_QUERY *q)
{
    for (uint32_t i = 0; q && i < q->keyCount; i++)
        if (_NTM_QUERY_GET_Nth_KEY(q, i)->type == NTM_TYPE_BLOB) return false;   // a hook compares those
    return true;
}

// The sub-scan of a read job that can be tested apart now, or null.
NTM_JOB *scanApart(NTM_JOB *job)
{
    NTM_JOB *sub = job->subJobs;
    NTM_TABLE *t = job->table;
    if (!sub || !t || sub->kind != NTM_JOB_SUB_SCAN || sub->scanOutput != _NTM_JOB_SUB_RECORD_SCAN_HOOK_OUTPUT_IF_FIT ||
        (sub->options & NTM_JOB_O_IN_STEP) || (job->state & NTM_JOB_S_END))
        return nullptr;
    const NTM_JOB *holder = sub->ownRecordNumbers ? sub : job;
    if (sub->subPosition >= holder->recordNumberCount ||
        (!job->apartPass && holder->recordNumberCount - sub->subPosition < kApartLeast))
        return nullptr;
    const bool rawTest = job->raw || (sub->options & NTM_JOB_O_RAW_TEST) || !(t->live.d.flags & NTM_TABLE_F_RELATIONS);
    if (job->query && !rawTest) return nullptr;   // the view's relations are followed through the cache
    if (!keysTestApart(job->query) || _NTM_SWIXEL_BY_HOOK(&t->live)) return nullptr;
    return _NTM_JOB_READY(job) ? sub : nullptr;
}

ApartTable *tableBytes(NTM_APART_RUN &run, NTM_TABLE *t)
{
    for (ApartTable &a : run.tables)
        if (a.table == t) return a.mapped ? &a : nullptr;
    ApartTable a{t, nullptr, 0, t->slotWrites, NTM_NONE, 0, {}, {}, false};
    a.mapped = _NTM_DISK_MAPPED_SLOTS(t, &a.slots);
    run.tables.push_back(std::move(a));
    return run.tables.back().mapped ? &run.tables.back() : nullptr;
}

void holdStaged(uint32_t slot, const uint8_t *image, void *refcon)
{
    ApartTable &a = *static_cast<ApartTable *>(refcon);
    const uint32_t size = a.table->live.d.recordSize;
    const size_t at = a.heldImages.size();
    a.heldImages.resize(at + size);
    _NTM_DISK_SLOT_DECODE(a.table, image, a.heldImages.data() + at);
    a.held.emplace_back(slot, uint32_t(at / size));
}

// A table whose cached and staged records take little room has all of
// them held for a run: cheaper than the span of the scans' numbers, a walk
// over every number the pass gives (over a hundred thousand).
constexpr uint64_t kApartHoldAllBytes = 65536;

bool holdsAll(const NTM_TABLE *t)
{
    return (uint64_t(t->cacheSlotCount) + NTM_JOURNAL_STAGED_COUNT(t)) * t->live.d.recordSize <= kApartHoldAllBytes;
}

// Copies of the table's cached and staged records its parts may meet.
void holdRecords(ApartTable &a)
{
    if (a.lo > a.hi) return;
    NTM_TABLE *t = a.table;
    const uint32_t size = t->live.d.recordSize;
    for (uint32_t i = 0; i < t->cacheSlotCount; i++) {
        const NTM_CACHE_SLOT &c = t->cacheSlots[i];
        if (c.recordNumber == NTM_NONE || c.recordNumber < a.lo || c.recordNumber > a.hi) continue;
        const size_t at = a.heldImages.size();
        a.heldImages.insert(a.heldImages.end(), c.record, c.record + size);
        a.held.emplace_back(c.recordNumber, uint32_t(at / size));
    }
    const size_t cached = a.held.size();
    NTM_JOURNAL_STAGED_EACH(t, a.lo, a.hi, holdStaged, &a);
    // The cache's image is the newer: a staged one of a cached record goes.
    std::sort(a.held.begin(), a.held.begin() + ptrdiff_t(cached));
    std::vector<std::pair<uint32_t, uint32_t>> merged;
    merged.reserve(a.held.size());
    std::merge(a.held.begin(), a.held.begin() + ptrdiff_t(cached), a.held.begin() + ptrdiff_t(cached), a.held.end(),
               std::back_inserter(merged));
    const auto sameNumber = [](const auto &x, const auto &y) { return x.first == y.first; };
    merged.erase(std::unique(merged.begin(), merged.end(), sameNumber), merged.end());
    a.held.swap(merged);
}

bool pastDeadline(const NTM_APART_RUN &run)
{
    const int64_t deadline = run.deadline.load(std::memory_order_relaxed);
    return deadline != INT64_MAX &&
           std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                   .count() >= deadline;
}

// The copies of the scan's tested fields, when each has one.
void copiesOf(ApartScan &s)
{
    s.copies.assign(s.fields.size(), {});
    s.copied = 0;
    for (size_t k = 0; k < s.fields.size(); k++)
        if (!_NTM_DISK_FIELD_COPY(s.bytes->table, s.fields[k], s.bytes->slots, &s.copies[k])) {
            s.copies.clear();
            return;
        }
    if (!s.copies.empty()) s.copied = s.bytes->slots;
}

// What skipRejected counts, as testRecords does: the records tested,
// the least and the greatest number among them, the last one.
struct RangeSkip {
    uint32_t tested, lo, hi, last;
};

// From pos on (to until at most), the records the scan's ranges reject,
// counted into k: each a copied slot (below `below`, the least number that
// is held or not copied) that is read whole and whose number is not below
// the last, so that the held images' place stays right. The position of
// the first record it cannot pass over (until when none). One: a single
// field is tested.
template <bool One>
uint32_t skipRejected(const ApartScan &scan, const uint32_t *numbers, uint32_t pos, uint32_t until, uint32_t below,
                      RangeSkip &k)
{
    const uint8_t *const whole = scan.copies.front().whole;
    const uint8_t *const bytes = scan.copies.front().bytes;
    const size_t stride = scan.copies.front().stride;
    const NTM_QUERY_WORD_RANGE range = scan.ranges[0];
    const bool isSigned = scan.plan.fields.front().isSigned;
    const bool orQuery = (scan.query->flags & NTM_QUERY_F_OR) != 0;
    const uint32_t fields = scan.rangeCount;
    uint32_t tested = k.tested, lo = k.lo, hi = k.hi, last = k.last;
    for (; pos < until; pos++) {
        const uint32_t r = numbers[pos];
        if (r >= below || r < last || !whole[r]) break;
        bool fits;
        if constexpr (One) {
            fits = NTM_QUERY_RANGE_FITS(range, NTM_QUERY_WORD_AT(bytes + r * stride, isSigned));
        } else {
            fits = !orQuery;
            for (uint32_t f = 0; f < fields; f++) {
                const NTM_FIELD_COPY &c = scan.copies[f];
                const bool one = NTM_QUERY_RANGE_FITS(
                    scan.ranges[f], NTM_QUERY_WORD_AT(c.bytes + size_t(r) * c.stride, scan.plan.fields[f].isSigned));
                if (one == orQuery) {
                    fits = one;
                    break;
                }
            }
        }
        if (fits) break;
        tested++;
        lo = std::min(lo, r);
        hi = std::max(hi, r);
        last = r;
    }
    k = {tested, lo, hi, last};
    return pos;
}

// The part's records tested, until the deadline.
void testRecords(ApartPart &part, const NTM_APART_RUN &run)
{
    part.tested = 0;
    if (pastDeadline(run)) {
        part.stop = part.from;
        return;
    }
    // The counts are kept here and stored as the part ends: the parts of a
    // run lie side by side, and a store at every record would have the
    // threads take each other's lines.
    const uint32_t to = part.to;
    uint32_t tested = 0, lo = NTM_NONE, hi = 0;
    const auto end = [&](uint32_t stop) {
        part.stop = stop;
        part.tested = tested;
        part.lo = lo;
        part.hi = hi;
        const uint32_t *const n = part.scan->numbers;
        part.rising = tested == stop - part.from &&
                      std::adjacent_find(n + part.from, n + stop, [](uint32_t a, uint32_t b) { return a >= b; }) == n + stop;
    };
    const ApartScan &scan = *part.scan;
    const ApartTable &bytes = *scan.bytes;
    const NTM_TABLE *t = bytes.table;
    const NTM_QUERY *q = scan.query;
    const uint32_t size = t->live.d.recordSize;
    thread_local std::vector<uint8_t> image;
    image.resize(size);
    const uint32_t *numbers = scan.numbers;
    // The slots a few records ahead are asked of memory early: records lie a
    // slot apart, too far for the processor to guess the next on its own.
    constexpr uint32_t kAhead = 8;
    const auto prefetch = [&](uint32_t pos) {
        const uint32_t r = pos < to ? numbers[pos] : NTM_NONE;
        if (r == NTM_NONE || r >= bytes.slots || r < scan.copied) return;   // the copies are read in order
        const uint8_t *slot = bytes.mapped + NTM_DISK_SLOT_OFFSET(size, r);
        __builtin_prefetch(slot);
        for (const NTM_FIELD *f : scan.fields) __builtin_prefetch(slot + f->offset);
    };
    for (uint32_t pos = part.from; pos < part.from + kAhead; pos++) prefetch(pos);
    // Record numbers mostly rise: the held images are looked for from the last one found.
    auto from = bytes.held.begin();
    uint32_t last = 0;
    // The fields' ranges, when the copies give them: the records they
    // reject are passed over in a tight loop (skipRejected), the rest go the
    // whole way below.
    const bool ranged = scan.copied && scan.rangeCount;
    for (uint32_t pos = part.from; pos < to; pos++) {
        const uint32_t step = (pos - part.from) % kDeadlineEvery;
        if (step == kDeadlineEvery - 1 && pastDeadline(run)) {
            end(pos);
            return;
        }
        if (ranged) {
            // Up to the next look at the clock.
            const uint32_t until = std::min(to, pos + (step == kDeadlineEvery - 1 ? kDeadlineEvery : kDeadlineEvery - 1 - step));
            RangeSkip k{tested, lo, hi, last};
            const uint32_t below = std::min(scan.copied, from != bytes.held.end() ? from->first : NTM_NONE);
            const uint32_t at = scan.rangeCount == 1 ? skipRejected<true>(scan, numbers, pos, until, below, k)
                                                     : skipRejected<false>(scan, numbers, pos, until, below, k);
            tested = k.tested;
            lo = k.lo;
            hi = k.hi;
            last = k.last;
            if (at == until) {
                pos = until - 1;
                continue;
            }
            pos = at;
        } else {
            prefetch(pos + kAhead);
        }
        const uint32_t r = numbers[pos];
        if (r == NTM_NONE) continue;
        tested++;
        lo = std::min(lo, r);
        hi = std::max(hi, r);
        if (r < last) from = bytes.held.begin();
        last = r;
        const uint8_t *record;
        if (from != bytes.held.end() && from->first < r)
            from = std::lower_bound(from, bytes.held.end(), std::make_pair(r, uint32_t(0)));
        const auto c = from;
        if (c != bytes.held.end() && c->first == r) {
            record = bytes.heldImages.data() + size_t(c->second) * size;
        } else if (r < scan.copied && scan.copies.front().whole[r]) {
            if (scan.words) {
                const uint8_t *at[kWordFields];
                for (size_t k = 0; k < scan.copies.size(); k++)
                    at[k] = scan.copies[k].bytes + size_t(r) * scan.copies[k].stride;
                if (!NTM_QUERY_WORDS_FIT(q, scan.plan, at)) continue;
            } else {
                for (size_t k = 0; k < scan.copies.size(); k++) {
                    const NTM_FIELD_COPY &c = scan.copies[k];
                    memcpy(image.data() + scan.fields[k]->offset, c.bytes + size_t(r) * c.stride, c.stride);
                }
                if (!NTM_QUERY_RECORD_FITS_PLANNED(q, &t->live, image.data(), scan.plan)) continue;
            }
            _NTM_DISK_SLOT_DECODE(t, bytes.mapped + NTM_DISK_SLOT_OFFSET(size, r), image.data());
            record = image.data();
        } else if (r < bytes.slots) {
            // Most records do not fit: their tested fields are all that is read of them.
            const uint8_t *slot = bytes.mapped + NTM_DISK_SLOT_OFFSET(size, r);
            if (!scan.fields.empty() &&
                _NTM_DISK_SLOT_FIELDS(t, slot, scan.fields.data(), uint32_t(scan.fields.size()), image.data()) &&
                !NTM_QUERY_RECORD_FITS_PLANNED(q, &t->live, image.data(), scan.plan))
                continue;
            _NTM_DISK_SLOT_DECODE(t, slot, image.data());
            record = image.data();
        } else {
            tested--;   // not tested: the scan's own steps read it
            end(pos);
            part.unread = true;
            return;
        }
        if (const char *flaw = NTM_DISK_RECORD_FLAW(t, record)) {
            part.damaged.push_back({r, NTM_GET<uint32_t>(record), flaw});
            continue;
        }
        if (q && !NTM_QUERY_RECORD_FITS_PLANNED(q, &t->live, record, scan.plan)) continue;
        part.fits.push_back(pos);
        part.ranks.push_back(tested);
        part.images.insert(part.images.end(), record, record + size);
    }
    end(to);
}

// The run-length items of bytes at the end of part.items; their offset.
uint32_t packOnto(ApartPart &part, const uint8_t *bytes, uint32_t length, uint32_t *packed)
{
    const uint32_t at = uint32_t(part.items.size());
    part.items.resize(at + MEM_RLE_ITEMS_ROOM(length));
    *packed = MEM_RLE_ITEMS(bytes, length, part.items.data() + at);
    part.items.resize(at + *packed);
    return at;
}

// The run-length items of the middle of each record that fit, and of the
// bytes between the middles of fits side by side (as they are buffered).
void packMiddles(ApartPart &part, uint32_t size)
{
    part.middles.assign(part.fits.size(), {0, 0, 0, 0, 0, 0, 0});
    part.items.clear();
    for (size_t k = 0; k < part.middles.size(); k++) {
        const uint8_t *image = part.images.data() + k * size_t(size);
        ApartPart::Middle &m = part.middles[k];
        if (!MEM_RLE_SPLITS(image, size, &m.from, &m.to)) continue;
        if (k && part.middles[k - 1].from < part.middles[k - 1].to) {
            const uint32_t after = part.middles[k - 1].to;
            m.joinAt = packOnto(part, image - size + after, size - after + m.from, &m.joinLength);
        }
        m.at = packOnto(part, image + m.from, m.to - m.from, &m.length);
    }
    // Fits side by side whose middles join: their items lie one behind the other.
    for (size_t k = part.middles.size(); k-- > 0;) {
        ApartPart::Middle &m = part.middles[k];
        if (m.from >= m.to) continue;
        const bool next = k + 1 < part.middles.size() && part.middles[k + 1].joinLength;
        m.chainTo = next ? part.middles[k + 1].chainTo : uint32_t(k + 1);
    }
}

// On a thread of the run: tests the part's records, and turns those that
// fit into wire order when the job's receiver takes them so, then packs
// their middles when it keeps their items.
void testPart(uint32_t index, void *refcon)
{
    const NTM_APART_RUN &run = *static_cast<const NTM_APART_RUN *>(refcon);
    ApartPart &part = static_cast<NTM_APART_RUN *>(refcon)->parts[index];
    testRecords(part, run);
    if (!part.scan->wire || part.fits.empty()) return;
    const NTM_DESC *d = &part.scan->bytes->table->live;
    _NTM_SWIXEL_RECORDS(d, part.images.data(), uint32_t(part.fits.size()), NTM_SWIXEL_OUT);
    if (part.scan->items) packMiddles(part, d->d.recordSize);
}

// The positions of a part's tested records written since the run began
// (written: their numbers, sorted), each with its rank (the records tested
// up to it, itself included), in order.
void writtenIn(const ApartPart &part, std::span<const uint32_t> written,
               std::vector<std::pair<uint32_t, uint32_t>> *out)
{
    out->clear();
    const auto first = std::lower_bound(written.begin(), written.end(), part.lo);
    if (first == written.end() || *first > part.hi) return;
    const uint32_t *const numbers = part.scan->numbers;
    if (part.rising) {
        // Each number written is looked for among the part's: its rank is its place.
        for (auto w = first; w != written.end() && *w <= part.hi; ++w) {
            const uint32_t *at = std::lower_bound(numbers + part.from, numbers + part.stop, *w);
            if (at != numbers + part.stop && *at == *w)
                out->emplace_back(uint32_t(at - numbers), uint32_t(at - numbers) - part.from + 1);
        }
        return;
    }
    uint32_t rank = 0;
    for (uint32_t pos = part.from; pos < part.stop; pos++) {
        const uint32_t r = part.scan->numbers[pos];
        if (r == NTM_NONE) continue;
        rank++;
        if (std::binary_search(first, written.end(), r)) out->emplace_back(pos, rank);
    }
}

// A record written since the run began, read and tested again as the
// scan's own step would; false when the hand-on stops at it (it cannot be
// read now: the scan's own steps read it; or the job is to end).
bool testAgain(const ApartScan &scan, uint32_t pos)
{
    NTM_JOB *job = scan.job, *sub = scan.sub;
    NTM_TABLE *t = job->table;
    const uint32_t r = scan.numbers[pos];
    if (!_NTM_DISK_LOAD_RECORD_TO_BUF(t, r, t->recordBuffer)) {
        sub->subPosition = pos;
        return false;
    }
    if (!sub->scanOutput(job, t->recordBuffer, r) || (job->state & NTM_JOB_S_END)) {
        sub->subPosition = scan.holder->recordNumberCount;
        return false;
    }
    return true;
}

// Back on the calling thread: the scan's parts in order, as its own steps
// would have handed them on (the records written since the run began,
// numbers in `written`, sorted, tested again as they are now); it stops
// where a delivery pauses the job or leaves the station's pipe full.
void handOnApart(const ApartScan &scan, const NTM_APART_RUN &run, std::span<const uint32_t> written)
{
    NTM_JOB *job = scan.job, *sub = scan.sub;
    NTM_BASE *base = job->base;
    const uint32_t size = job->table->live.d.recordSize;
    gNTM_JOB_CURRENT = job;
    // The records tested up to a number of them: the base's count goes up
    // by each, and the job's expected results down by each that did not
    // fit, as though they were handed on one by one.
    const auto count = [base, job](uint32_t tested, uint32_t fits) {
        base->tested += tested;
        job->expectedResults -= std::min(job->expectedResults, tested - fits);
    };
    // Deliveries go on while the station's pipe has room (as at the next pass).
    const auto waits = [job] {
        return (job->options & NTM_JOB_O_PAUSED) || ((job->state & NTM_JOB_S_OUTPUT) && !_NTM_JOB_READY(job));
    };
    std::vector<std::pair<uint32_t, uint32_t>> again;   // the part's records written meanwhile: position, rank
    // The fits still to come in the scan's parts: a new chunk is made for no more.
    uint64_t expected = 0;
    for (const uint32_t i : scan.parts) expected += run.parts[i].fits.size();
    for (const uint32_t i : scan.parts) {
        const ApartPart &part = run.parts[i];
        for (const ApartPart::Damaged &d : part.damaged) {
            uint8_t head[NTM_HEADER_SIZE] = {};
            NTM_PUT<uint32_t>(head, d.recordId);
            NTM_DISK_RECORD_DAMAGED(job->table, d.slot, head, d.flaw);
        }
        writtenIn(part, written, &again);
        uint32_t counted = 0;    // of part.tested
        size_t w = 0;            // of again
        bool afterFit = false;   // the record buffered last is the part's fit before this one
        for (size_t k = 0; k <= part.fits.size(); k++) {
            const uint32_t at = k < part.fits.size() ? part.fits[k] : part.stop;
            for (; w < again.size() && again[w].first <= at; w++) {
                count(again[w].second - 1 - counted, 0);
                counted = again[w].second;   // the test below counts it
                afterFit = false;
                if (!testAgain(scan, again[w].first)) return;
                if (waits()) {
                    sub->subPosition = again[w].first + 1;
                    return;
                }
            }
            if (k == part.fits.size()) break;
            if (w && again[w - 1].first == at) {   // tested again above
                expected--;
                continue;
            }
            // The fits from k up to the next written meanwhile go in at once,
            // as many as the buffer takes before it is handed on: nothing
            // before that hand-on can pause or end the job (one alone when
            // it waits already, as the check after it stops there).
            size_t e = k + 1;
            if (scan.wire && !waits()) {
                e = w < again.size() ? size_t(std::lower_bound(part.fits.begin() + k, part.fits.end(),
                                                               again[w].first) - part.fits.begin())
                                     : part.fits.size();
                e = std::min(e, k + fitsBeforeDue(job));
            }
            const uint32_t n = uint32_t(e - k);
            count(part.ranks[e - 1] - counted, n);
            counted = part.ranks[e - 1];
            base->fitted += n;
            const uint8_t *record = part.images.data() + k * size_t(size);
            const auto itemsOf = [&](uint32_t i) {
                const size_t f = k + i;
                if (!scan.items) return RecordItems{0, 0, nullptr, 0, 0, nullptr, 0};
                const ApartPart::Middle &m = part.middles[f];
                const bool joins = m.joinLength && (i ? true : afterFit);
                const uint32_t chained = m.chainTo > f ? uint32_t(m.chainTo - f - 1) : 0;
                return joins ? RecordItems{m.from,           m.to, part.items.data() + m.at, m.length,
                                           part.middles[f - 1].to, part.items.data() + m.joinAt, m.joinLength,
                                           chained}
                             : RecordItems{m.from, m.to, part.items.data() + m.at, m.length, 0, nullptr, 0, chained};
            };
            const int32_t more = scan.wire ? appendTurned(job, record, n, uint32_t(std::min<uint64_t>(expected, UINT32_MAX)), itemsOf) : output(job, record);
            expected -= std::min<uint64_t>(expected, n);
            k = e - 1;
            if (!more || (job->state & NTM_JOB_S_END)) {
                sub->subPosition = scan.holder->recordNumberCount;
                return;
            }
            afterFit = true;
            if (waits()) {
                sub->subPosition = part.fits[k] + 1;
                return;
            }
        }
        count(part.tested - counted, 0);
        sub->subPosition = part.stop;
        if (part.stop < part.to) break;
    }
}

// A scan handed on to its end ends, and its job is answered, in this pass
// (its own steps: the sub-scan ends, the job finishes, the job ends)
// rather than at its next turns among every other read job.
void finishScan(NTM_BASE *base, const ApartScan &s, uint32_t apartPass)
{
    NTM_JOB *job = s.job;
    // Still the job handed on in this pass (an answer before may have ended it).
    if (!_NTM_JOB_IN_READ_LIST(base, job) || job->apartPass != apartPass || job->subJobs != s.sub ||
        s.sub->subPosition < s.holder->recordNumberCount)
        return;
    for (uint32_t step = 0; step < 3; step++) {
        const uint32_t unlinks = base->jobUnlinks;
        if (!_NTM_JOB_EXECUTE(job) || base->jobUnlinks != unlinks) return;
    }
}

// The scan as it was started: its job still in the list, stepped by no one
// meanwhile, its table's slots changed since one by one (their numbers
// into written, sorted), not all at once (a cut) nor more than it keeps.
bool unchanged(NTM_BASE *base, const NTM_APART_RUN &run, const ApartScan &s, std::vector<uint32_t> *written)
{
    if (!_NTM_JOB_IN_READ_LIST(base, s.job) || s.job->apartPass != run.pass || s.job->subJobs != s.sub ||
        (s.job->state & NTM_JOB_S_END) || s.sub->subPosition != s.from || s.holder->recordNumbers != s.numbers ||
        s.holder->recordNumberCount != s.numberCount || s.job->table != s.bytes->table)
        return false;
    written->resize(NTM_SLOTS_WRITTEN_KEPT);
    const uint32_t n = _NTM_DISK_SLOTS_WRITTEN_SINCE(s.bytes->table, s.bytes->slotWrites, written->data());
    if (n == NTM_NONE) return false;
    written->resize(n);
    std::sort(written->begin(), written->end());
    written->erase(std::unique(written->begin(), written->end()), written->end());
    return true;
}

// The records the next run is given: what this one tested and a share
// more, but no fewer than it was given, when the deadline stopped it; twice
// what it was given when its parts ended (at least a few parts a thread, at
// most the most a run takes).
void giveNext(NTM_BASE *base, const NTM_APART_RUN &run)
{
    uint64_t given = 0, tested = 0;
    bool cut = false;
    for (const ApartPart &p : run.used()) {
        given += p.to - p.from;
        tested += p.stop - p.from;
        cut |= p.stop < p.to && !p.unread;
    }
    const uint64_t threads = CP_PARALLEL_THREADS();
    // A deadline that stopped a run says little of what the next can test:
    // on busy processors the helpers got little time in that pass, and a
    // smaller run would leave them idle once they get more.
    const uint64_t next = cut ? std::max(given, tested + tested / kApartGiveMore) : given * 2;
    base->apartGive = uint32_t(std::clamp<uint64_t>(next, kApartLeastGive * threads, kApartPassRecords * threads));
}

}  // namespace

int32_t _NTM_JOB_SCANS_APART_JOIN(NTM_BASE *base)
{
    if (!base) return 0;
    base->apartPasses++;
    NTM_APART_RUN *run = base->apartRun;
    if (!run || !run->started) return 0;
    // With other work waiting the parts stop at the deadline; alone, they end.
    bool othersWait = base->writeJobs || base->transQueue;
    for (const NTM_JOB *j = base->readJobs; j && !othersWait; j = j->next) othersWait = j->apartPass != run->pass;
    const auto now = std::chrono::steady_clock::now();
    if (othersWait && run->running && now < run->startedAt + kApartLeastRun && !CP_PARALLEL_DONE(run->running)) {
        // The run goes on through this pass: its writes and the other
        // reads do not wait for it. Its scans are still its own (a job that
        // ends meanwhile waits for the parts: every job is there).
        for (ApartScan &s : run->scans)
            if (s.job->apartPass == run->pass) s.job->apartPass = base->apartPasses;
        run->pass = base->apartPasses;
        CP_CORE_YIELD_NO_SLEEP();   // back soon for its hand-on
        return 0;
    }
    base->apartRun = nullptr;   // a pass inside a delivery below has its own
    if (othersWait) stopSoon(run);
    letGo(run);
    giveNext(base, *run);
    // A delivery may reach code that ends other jobs or writes the table:
    // each scan is looked at again before its hand-on.
    bool moved = false;
    std::vector<uint32_t> written;
    for (const ApartScan &s : run->scans) {
        if (!unchanged(base, *run, s, &written)) {
            run->ownSteps.push_back(s.job);   // not started again at once: a table written every pass still moves on
            continue;
        }
        handOnApart(s, *run, written);
        // A scan that stopped where it began at a record the file does not
        // hold yet is left to its own steps in this pass; one the deadline
        // stopped there waits for the next run.
        if (s.sub->subPosition == s.from) {
            if (run->parts[s.parts.front()].unread) run->ownSteps.push_back(s.job);
            continue;
        }
        s.job->apartPass = base->apartPasses;
        moved = true;
    }
    const uint32_t apartPass = base->apartPasses;
    for (const ApartScan &s : run->scans) finishScan(base, s, apartPass);
    clearRun(run);
    // Kept for the scans left to their own steps this pass, and for the
    // next run's parts.
    if (!base->apartRun) base->apartRun = run;
    else delete run;
    return moved ? 1 : 0;
}

int32_t _NTM_JOB_SCANS_APART_START(NTM_BASE *base)
{
    if (!base || !base->readJobs) return 0;
    if (!base->apartRun) {
        base->apartRun = new (std::nothrow) NTM_APART_RUN;
        if (!base->apartRun) return 0;
    }
    NTM_APART_RUN &run = *base->apartRun;
    if (run.started) return 0;
    // A query that will test every record takes its first step now, to go
    // apart in this run rather than the next pass's: it would take it among
    // the read steps after this pass's writes.
    for (NTM_JOB *j = base->readJobs; j;) {
        NTM_JOB *after = j->next;
        const uint32_t unlinks = base->jobUnlinks;
        if (_NTM_JOB_QUERY_SCANS_ALL(j)) _NTM_JOB_EXECUTE(j);
        if (base->jobUnlinks != unlinks) break;   // the list changed under it: the others step as ever
        j = after;
    }
    std::vector<NTM_JOB *> ownSteps;
    ownSteps.swap(run.ownSteps);
    const uint32_t threads = CP_PARALLEL_THREADS();
    const uint32_t most = kApartPassRecords * threads;
    uint32_t left = base->apartGive ? std::min(base->apartGive, most) : most;
    // The scans oldest first (the list's head on), each given what is left
    // of it up to its share, until the run's records are given: scans
    // started together end one after the other instead of all of them late,
    // and a run stopped at its deadline leaves the youngest's parts.
    for (NTM_JOB *j = base->readJobs; j && left && run.scans.size() < most / kApartPart; j = j->next) {
        NTM_JOB *sub = std::find(ownSteps.begin(), ownSteps.end(), j) == ownSteps.end() ? scanApart(j) : nullptr;
        ApartTable *bytes = sub ? tableBytes(run, j->table) : nullptr;
        if (!bytes) continue;
        const NTM_JOB *holder = sub->ownRecordNumbers ? sub : j;
        NTM_QUERY *q = j->query ? NTM_QUERY_CLONE(j->query) : nullptr;
        if (j->query && !q) continue;
        run.scans.push_back({j, sub, holder, bytes, {}, sub->subPosition, holder->recordNumbers,
                             holder->recordNumberCount, q, {}, {}, {}, 0});
        ApartScan &s = run.scans.back();
        s.wire = j->wireResults && !deleting(j);
        s.items = s.wire && j->resultItems;
        NTM_QUERY_PLAN_MAKE(q, &j->table->live, &s.plan);
        s.fields = fieldsTested(q, s.plan);
        s.words = !s.fields.empty() && s.fields.size() <= kWordFields && NTM_QUERY_PLAN_WORDS(q, s.plan);
        if (s.words && NTM_QUERY_PLAN_RANGES(s.plan, s.ranges, kWordFields)) s.rangeCount = uint32_t(s.fields.size());
        const uint32_t give = std::min({s.numberCount - s.from, kApartMostPerScan, left});
        left -= give;
        for (uint32_t from = s.from; from < s.from + give; from += kApartPart) {
            const uint32_t to = std::min(s.from + give, from + kApartPart);
            s.parts.push_back(run.partCount);
            addPart(run, &s, from, to);
        }
        // Its read steps wait for the hand-on.
        j->apartPass = base->apartPasses;
        // The span of its numbers, where the table has records the file
        // does not give; all of them when they are few.
        ApartTable &a = *s.bytes;
        if (holdsAll(a.table)) {
            a.lo = 0;
            a.hi = NTM_NONE - 1;
        } else if (a.table->cacheSlotCount || NTM_JOURNAL_STAGED_ANY(a.table)) {
            for (const uint32_t r : std::span(s.numbers + s.from, give))
                if (r != NTM_NONE) {
                    a.lo = std::min(a.lo, r);
                    a.hi = std::max(a.hi, r);
                }
        }
    }
    if (run.scans.empty()) {
        clearRun(&run);   // a table looked at lets its mapping go; the run stays for the next
        return 0;
    }
    for (ApartTable &a : run.tables)
        if (a.mapped) holdRecords(a);
    run.pass = base->apartPasses;
    run.started = true;
    run.deadline.store(INT64_MAX, std::memory_order_relaxed);
    run.startedAt = std::chrono::steady_clock::now();
    // Another base's parts first, stopped soon: the helpers take one run at a time.
    for (NTM_APART_RUN *other : gGoing) stopSoon(other);
    waitAll();
    // The field copies change as they are brought up to date: only now, with no parts going.
    // Twice: a copy made for a later scan may have moved the bytes an earlier one was given.
    for (int round = 0; round < 2; round++)
        for (ApartScan &s : run.scans) copiesOf(s);
    run.running = CP_PARALLEL_START(run.partCount, testPart, &run);
    if (run.running) {
        gGoing.push_back(&run);
        gNTM_DISK_MAPPING_WAIT = waitAll;
    } else {
        // No helper to take it: the parts run now, whole, and the hand-on waits for the next pass as ever.
        CP_PARALLEL_RUN(run.partCount, testPart, &run);
    }
    return 1;
}

void _NTM_JOB_SCANS_APART_LET_GO(const uint32_t *numbers)
{
    if (!numbers) return;
    // Numbers are a scan's in one run at most.
    for (NTM_APART_RUN *run : gGoing)
        for (const ApartScan &s : run->scans)
            if (s.numbers == numbers) {
                stopSoon(run);
                waitParts(run);
                return;
            }
}

void _NTM_JOB_SCANS_APART_DROP(NTM_BASE *base)
{
    if (!base || !base->apartRun) return;
    clearRun(base->apartRun);
    delete base->apartRun;
    base->apartRun = nullptr;
}

void _NTM_READ_JOBS_REGISTER(void)
{
    for (const NTM_JOB_KIND_DESC *d : {&kQueryKind, &kFetchKind, &kScanKind})
        if (!_NTM_JOB_KIND_GET(d->kind)) _NTM_JOB_KIND_REGISTER(d);
}
