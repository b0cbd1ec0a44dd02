/*
 * writejob.cpp -- insert and modify jobs (see writejob.h for the states
 * and the record marks).
 */
#include "db/writejob.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/cpt.h"
#include "core/memory.h"
#include "core/tools.h"
#include "db/container.h"
#include "db/disk.h"
#include "db/hooks.h"
#include "db/idxsearch.h"
#include "db/index.h"
#include "db/journal.h"
#include "db/job.h"
#include "db/opencurs.h"

namespace {

enum : uint32_t {
    kPrepare = 0,
    kNextRecord = 1,
    kUniqueCheck = 2,
    kWrite = 3,
    kTakeBack = 10,
};

NTM_INDEX *nextIndex(const NTM_INDEX *x) { return reinterpret_cast<NTM_INDEX *>(x->link.next); }

NTM_INDEX *indexAt(const NTM_TABLE *t, uint32_t n)
{
    NTM_INDEX *x = t->indexes;
    while (x && n--) x = nextIndex(x);
    return x;
}

uint16_t indexCount(const NTM_TABLE *t)
{
    uint16_t n = 0;
    for (NTM_INDEX *x = t->indexes; x; x = nextIndex(x)) n++;
    return n;
}

uint32_t recordSize(const NTM_JOB *job) { return job->table->live.d.recordSize; }
uint32_t recordCount(const NTM_JOB *job) { return uint32_t(job->count); }
uint8_t *recordAt(const NTM_JOB *job, uint64_t n)
{
    return static_cast<uint8_t *>(job->records) + size_t(n) * recordSize(job);
}
// Records sit at any offset of their lists, so header fields are copied,
// never read through a cast pointer.
constexpr size_t kFlagsAt = offsetof(NTM_RECORD_HEADER, flags);
constexpr size_t kChangedAt = offsetof(NTM_RECORD_HEADER, changed);
constexpr size_t kCreatedAt = offsetof(NTM_RECORD_HEADER, created);
uint32_t idOf(const uint8_t *record) { return NTM_GET<uint32_t>(record); }

uint32_t baseId(const NTM_JOB *job) { return job->base->baseId; }
uint32_t tableId(const NTM_JOB *job) { return job->table->live.d.tableId; }

// The job's records in the raw layout, owned by the job; 0 when the
// conversion failed.
int32_t toRaw(NTM_JOB *job)
{
    if (job->raw || !(job->table->live.d.flags & NTM_TABLE_F_RELATIONS)) return 1;
    void *raw = nullptr;
    if (recordCount(job) && !_NTM_BASE_VIEW_TO_RAW(job->table, job->records, &raw, recordCount(job))) return 0;
    if (job->ownsRecords) MEM_DISPOSE_PTR(&job->records);
    job->records = raw;
    job->ownsRecords = 1;
    job->raw = 1;
    return 1;
}

// Hooks run with the job busy, so a hook that turns the event loop cannot
// step it again.
struct BusyScope {
    NTM_JOB *job;
    uint32_t was;
    explicit BusyScope(NTM_JOB *j) : job(j), was(j->options & NTM_JOB_O_BUSY) { j->options |= NTM_JOB_O_BUSY; }
    ~BusyScope()
    {
        if (!was) job->options &= ~NTM_JOB_O_BUSY;
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;
};

void stamp(uint8_t *record, size_t at)
{
    CPT now{};
    CPT_GET_LAST(&now);
    NTM_PUT<CPT>(record + at, now);
}

void nextRecord(NTM_JOB *job)
{
    job->position++;
    job->step = kNextRecord;
}

/* ---- insert ------------------------------------------------------------------------- */

// State 1: 1 when the call goes on with this record.
int32_t insertNext(NTM_JOB *job)
{
    if (job->position >= job->count) {
        // Records to insert of which not one went in (each rolled back) end
        // as a failure, not as done.
        if (job->count && !job->handled) {
            NTM_LOG_MESSAGE("Insert stored no record", nullptr, 0, -1, NTM_LOG_JOB, job);
            _NTM_JOB_ABORT(job);
        } else {
            _NTM_JOB_FINISH(job);
        }
        return 0;
    }
    uint8_t *r = recordAt(job, job->position);
    if (idOf(r) == 0) {
        NTM_PUT<uint32_t>(r, GET_UID());
        r[NTM_HEADER_SIZE] |= NTM_FILL_FILLED;
    } else if (idOf(r) == NTM_NONE) {
        job->handled++;
        job->position++;
        return 0;
    }
    job->indexNumber = 0;
    job->step = job->indexCount ? kUniqueCheck : kWrite;
    return 1;
}

// State 2: the unique check against one index.
int32_t insertUniqueCheck(NTM_JOB *job)
{
    uint8_t *r = recordAt(job, job->position);
    NTM_INDEX *x = indexAt(job->table, job->indexNumber);
    if (x && (x->field.flags & NTM_FIELD_F_UNIQUE) && NTM_FIELD_FILLED(r, &x->field)) {
        uint32_t block = 0, entry = 0;
        if (_NTM_IDX_FIND_INSERT(x, r, &block, &entry, 0) == 2) {
            if (job->options & NTM_JOB_O_MARK_DUPS) {
                NTM_PUT<uint32_t>(r + kFlagsAt, NTM_GET<uint32_t>(r + kFlagsAt) | NTM_REC_F_COLLIDED);
                job->handled++;
                nextRecord(job);
                return 0;
            }
            if (!_NTM_IDX_MAKE_FIELD_UNIQUE(x, r)) {
                NTM_LOG_MESSAGE("Unique Violation: Rollback", nullptr, idOf(r), 0, NTM_LOG_INDEX, x);
                nextRecord(job);
                return 0;
            }
        }
    }
    if (++job->indexNumber >= job->indexCount) job->step = kWrite;
    return 1;
}

// State 3: the record into the data file and every index.
void insertWrite(NTM_JOB *job)
{
    uint8_t *r = recordAt(job, job->position);
    {
        BusyScope busy(job);
        if (_NTM_CALL_INSERT_INTERCEPT(baseId(job), tableId(job), r)) {
            job->handled++;
            nextRecord(job);
            return;
        }
    }
    if (!(job->options & NTM_JOB_O_KEEP_STAMPS)) stamp(r, kCreatedAt);
    uint32_t n = NTM_NONE;
    // A slot appended for it is written by the pass's commit, with the others.
    NTM_JOURNAL_APPENDING(job->table, 1);
    const int32_t saved = _NTM_DISK_SAVE_RECORD(job->table, r, &n, 1);
    NTM_JOURNAL_APPENDING(job->table, 0);
    if (!saved) {
        NTM_LOG_MESSAGE("Failed to save record to disk", nullptr, idOf(r), -1, NTM_LOG_DISK, job->table);
        _NTM_JOB_ABORT(job);
        return;
    }
    job->recordNumber = n;
    job->indexNumber = 0;
    for (NTM_INDEX *x = job->table->indexes; x; x = nextIndex(x)) {
        const int32_t result = _NTM_IDX_INSERT(x, r, n, 0, 0, 0, 1);
        if (result != NTM_IDX_DONE) {
            // A key made unique went in all the same: it comes out too.
            if (result == NTM_IDX_MADE_UNIQUE) job->indexNumber++;
            NTM_LOG_MESSAGE("Index insert failed, (Rolledback)", nullptr, idOf(r), -1, NTM_LOG_JOB, job);
            job->step = kTakeBack;
            return;
        }
        job->indexNumber++;
    }
    {
        BusyScope busy(job);
        _NTM_CALL_INSERT_RECORD_DONE(baseId(job), tableId(job), r, idOf(r));
    }
    _NTM_CONT_RECORD_INSERT(job->table, r);
    job->handled++;
    nextRecord(job);
}

// State 10: the record out of the indexes it entered and out of the file.
void insertTakeBack(NTM_JOB *job)
{
    uint8_t *r = recordAt(job, job->position);
    while (job->indexNumber > 0) {
        NTM_INDEX *x = indexAt(job->table, job->indexNumber - 1u);
        if (!x || !_NTM_IDX_DELETE(x, r, job->recordNumber, 1)) {
            NTM_LOG_MESSAGE("Index delete failed", nullptr, idOf(r), -1, NTM_LOG_JOB, job);
            _NTM_JOB_ABORT(job);
            return;
        }
        job->indexNumber--;
    }
    _NTM_DISK_DEL_RECORD(job->table, r, job->recordNumber);
    nextRecord(job);
}

/* ---- modify ------------------------------------------------------------------------- */

// The records in ascending unsigned id order.
void sortById(NTM_JOB *job)
{
    const uint32_t n = recordCount(job), size = recordSize(job);
    if (n < 2) return;
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return idOf(recordAt(job, a)) < idOf(recordAt(job, b)); });
    std::vector<uint8_t> sorted(size_t(n) * size);
    for (uint32_t i = 0; i < n; i++) memcpy(sorted.data() + size_t(i) * size, recordAt(job, order[i]), size);
    memcpy(job->records, sorted.data(), sorted.size());
}

// The stored values into the new record wherever the new one may not
// change them; 1 when a field after the header changed.
int32_t mergeFields(const NTM_JOB *job, const uint8_t *stored, uint8_t *record)
{
    const NTM_DESC &d = job->table->live;
    int32_t changed = 0;
    for (uint16_t i = 0; i < d.d.fieldCount; i++) {
        const NTM_FIELD &f = d.fields[i];
        const uint32_t fill = f.offset + f.size;
        const bool takeNew = !(record[fill] & NTM_FILL_KEEP) &&
                             ((job->options & NTM_JOB_O_CONTAINERS) || !(f.flags & NTM_FIELD_F_CONTAINER));
        if (!takeNew) {
            memcpy(record + f.offset, stored + f.offset, f.size);
            record[fill] = stored[fill] & NTM_FILL_STORED;
            continue;
        }
        record[fill] &= NTM_FILL_STORED;
        if (i > 0 && (memcmp(record + f.offset, stored + f.offset, f.size) != 0 ||
                      record[fill] != (stored[fill] & NTM_FILL_STORED))) {
            record[fill] |= NTM_FILL_CHANGED;
            changed = 1;
        }
    }
    return changed;
}

void modifyOne(NTM_JOB *job)
{
    NTM_TABLE *t = job->table;
    uint8_t *r = recordAt(job, job->position);
    const uint32_t id = idOf(r);
    if (id == NTM_NONE) return;
    const uint32_t n = _NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, id);
    job->recordNumber = n;
    if (n == NTM_NONE) {
        NTM_LOG_MESSAGE("Record non existing (Modify)", nullptr, id, -1, NTM_LOG_JOB, job);
        return;
    }
    uint8_t *stored = t->recordBuffer;
    if (!_NTM_DISK_LOAD_RECORD_TO_BUF(t, n, stored) || idOf(stored) != id) {
        NTM_LOG_MESSAGE("Record not found in file (?)", nullptr, id, -1, NTM_LOG_JOB, job);
        return;
    }
    // The buffer is the table's scratch; hooks and saves may reuse it.
    std::vector<uint8_t> old(stored, stored + recordSize(job));
    std::memcpy(r + kCreatedAt, old.data() + kCreatedAt, sizeof(CPT));
    if (!mergeFields(job, old.data(), r)) {
        NTM_PUT<uint32_t>(r, NTM_NONE);
        return;
    }
    {
        BusyScope busy(job);
        if (_NTM_CALL_MODIFY_INTERCEPT(baseId(job), tableId(job), r, old.data(), id)) {
            NTM_PUT<uint32_t>(r, NTM_NONE);
            return;
        }
    }
    if (!(job->options & NTM_JOB_O_KEEP_STAMPS)) stamp(r, kChangedAt);
    // Every save of the record below goes through the commit's journal.
    struct Overwriting {
        NTM_TABLE *t;
        explicit Overwriting(NTM_TABLE *table) : t(table) { NTM_JOURNAL_OVERWRITING(t, 1); }
        ~Overwriting() { NTM_JOURNAL_OVERWRITING(t, 0); }
    } overwriting(t);
    uint32_t at = n;
    if (!_NTM_DISK_SAVE_RECORD(t, r, &at, 0)) {
        NTM_LOG_MESSAGE("Failed to save _new_ record", nullptr, id, -1, NTM_LOG_JOB, job);
        at = n;
        _NTM_DISK_SAVE_RECORD(t, old.data(), &at, 0);
        NTM_PUT<uint32_t>(r, NTM_NONE);
        return;
    }
    switch (_NTM_JOB_EXECUTE_MODIFY_INDECES(job, old.data(), r)) {
    case NTM_MODIFY_IDX_DONE:
        if (!(job->options & NTM_JOB_O_NO_TRIGGER)) {
            BusyScope busy(job);
            _NTM_CALL_MODIFY_RECORD_DONE(baseId(job), tableId(job), old.data(), r, id);
        }
        _NTM_CONT_RECORD_INSERT(t, r);
        break;
    case NTM_MODIFY_IDX_ALTERED:
        at = n;
        _NTM_DISK_SAVE_RECORD(t, r, &at, 0);
        break;
    default:
        at = n;
        if (!_NTM_DISK_SAVE_RECORD(t, old.data(), &at, 0))
            NTM_LOG_MESSAGE("Failed to save _old_ record", nullptr, id, -1, NTM_LOG_JOB, job);
        // Nothing changed after all: no cursor hears of it.
        NTM_PUT<uint32_t>(r, NTM_NONE);
        break;
    }
}

const NTM_JOB_KIND_DESC kInsertKind = {NTM_JOB_INSERT, _NTM_JOB_EXECUTE_INSERT, nullptr, nullptr};
const NTM_JOB_KIND_DESC kModifyKind = {NTM_JOB_MODIFY, _NTM_JOB_EXECUTE_MODIFY, nullptr, nullptr};

}  // namespace

namespace {

// One call of the insert's states: until a record was written or skipped,
// or passes state passes were made.
void insertCall(NTM_JOB *job, uint32_t passes)
{
    for (uint32_t pass = 0; pass < passes && !(job->state & NTM_JOB_S_END); pass++) {
        switch (job->step) {
        case kPrepare:
            job->indexCount = indexCount(job->table);
            if (!toRaw(job)) {
                _NTM_JOB_ABORT(job);
                return;
            }
            {
                BusyScope busy(job);
                _NTM_CALL_PRE_INSERT(baseId(job), tableId(job), job->records, recordCount(job));
            }
            job->step = kNextRecord;
            break;
        case kNextRecord:
            if (!insertNext(job)) return;
            break;
        case kUniqueCheck:
            if (!insertUniqueCheck(job)) return;
            break;
        case kWrite: insertWrite(job); return;
        case kTakeBack: insertTakeBack(job); return;
        default: _NTM_JOB_ABORT(job); return;
        }
    }
}

bool queued(const NTM_JOB *job) { return !(job->options & NTM_JOB_O_SYNC); }

}  // namespace

// A synchronous caller's step makes a few state passes. A queued job's step
// takes whole records (each with its unique checks), up to
// NTM_WRITE_STEP_RECORDS of them, and finishes the job after its last one:
// a station's one-record write costs the pass one write turn, and the
// server's own writes of many records (index words, dates) do not hold the
// writes queued behind them for a turn a record.
void _NTM_JOB_EXECUTE_INSERT(NTM_JOB *job)
{
    if (!queued(job)) return insertCall(job, NTM_INSERT_SYNC_PASSES);
    for (uint32_t n = 0; n < NTM_WRITE_STEP_RECORDS && !(job->state & NTM_JOB_S_END); n++) insertCall(job, UINT32_MAX);
    if (!(job->state & NTM_JOB_S_END) && job->step == kNextRecord && job->position >= job->count) insertNext(job);
}

// One record a call for a synchronous caller; a queued job's step goes on
// from its preparation to its records, as the insert's.
void _NTM_JOB_EXECUTE_MODIFY(NTM_JOB *job)
{
    if (job->step == kPrepare) {
        if (!toRaw(job)) {
            _NTM_JOB_ABORT(job);
            return;
        }
        sortById(job);
        {
            BusyScope busy(job);
            _NTM_CALL_PRE_MODIFY(baseId(job), tableId(job), job->records, recordCount(job));
        }
        job->step = kNextRecord;
        if (!queued(job)) return;
    }
    const uint32_t records = queued(job) ? NTM_WRITE_STEP_RECORDS : 1;
    for (uint32_t n = 0; n < records && !(job->state & NTM_JOB_S_END); n++) {
        if (job->position >= job->count) {
            _NTM_JOB_FINISH(job);
            return;
        }
        modifyOne(job);
        job->position++;
    }
    if (queued(job) && !(job->state & NTM_JOB_S_END) && job->position >= job->count) _NTM_JOB_FINISH(job);
}

int32_t _NTM_JOB_EXECUTE_MODIFY_INDECES(NTM_JOB *job, const uint8_t *stored, uint8_t *record)
{
    NTM_INDEX *first = job->table->indexes;
    if (!first || !nextIndex(first)) return NTM_MODIFY_IDX_DONE;
    const int32_t refuse = (job->options & NTM_JOB_O_MARK_DUPS) != 0;
    int32_t altered = 0;
    uint32_t done = 0;
    NTM_INDEX *failed = nullptr;
    for (NTM_INDEX *x = nextIndex(first); x; x = nextIndex(x), done++) {
        const int32_t r = _NTM_IDX_MODIFY(x, stored, record, job->recordNumber, refuse, 1);
        if (r == NTM_IDX_FAILED) {
            NTM_LOG_MESSAGE("Index Modify failed (rollingback...)", nullptr, idOf(record), -1, NTM_LOG_JOB, job);
            failed = x;
            break;
        }
        if (r == NTM_IDX_MADE_UNIQUE) altered = 1;
    }
    if (!failed) return altered ? NTM_MODIFY_IDX_ALTERED : NTM_MODIFY_IDX_DONE;
    // Back from the one that failed to the second index.
    std::vector<uint8_t> back(stored, stored + recordSize(job));
    // The index that refused took nothing.
    for (uint32_t i = done; i-- > 0;) {
        NTM_INDEX *x = indexAt(job->table, i + 1);
        if (!_NTM_IDX_MODIFY(x, record, back.data(), job->recordNumber, 1, 1)) {
            NTM_LOG_MESSAGE("Index Modify failed in rollback (re-index)", nullptr, idOf(record), -1, NTM_LOG_JOB,
                            job);
            break;
        }
    }
    return NTM_MODIFY_IDX_FAILED;
}

void _NTM_WRITE_JOBS_REGISTER(void)
{
    if (!_NTM_JOB_KIND_GET(NTM_JOB_INSERT)) _NTM_JOB_KIND_REGISTER(&kInsertKind);
    if (!_NTM_JOB_KIND_GET(NTM_JOB_MODIFY)) _NTM_JOB_KIND_REGISTER(&kModifyKind);
}
