/*
 * queryjob.cpp -- query jobs: keys to record numbers, the sub-scans that
 * deliver them, and the turn of a delete by query into a delete job (see
 * queryjob.h).
 */
#include "db/queryjob.h"

#include <vector>

#include "core/memory.h"
#include "db/cursops.h"
#include "db/disk.h"
#include "db/idxsearch.h"
#include "db/index.h"
#include "db/job.h"
#include "db/query.h"
#include "db/recnums.h"
#include "db/scanjob.h"

namespace {

NTM_QUERY_KEY *keyAt(NTM_QUERY *q, uint32_t i) { return _NTM_QUERY_GET_Nth_KEY(q, i); }

const NTM_FIELD *viewField(const NTM_JOB *job, uint32_t fieldId)
{
    return NTM_DESC_FIELD_GET(&job->table->view, fieldId);
}

// The key is answered through a related table: a view query on a relation
// field that names the related record by its key, not by its id.
bool relationMode(const NTM_JOB *job, const NTM_QUERY_KEY *k)
{
    if (job->raw || (job->query->flags & NTM_QUERY_F_RAW) || (k->flags & NTM_QK_F_RELATED_ID)) return false;
    const NTM_FIELD *f = viewField(job, k->fieldId);
    return f && f->relTable != 0;
}

// The related table and its index on the related key field, or null.
NTM_INDEX *relatedIndex(const NTM_JOB *job, const NTM_FIELD *vf, NTM_TABLE **related)
{
    NTM_BASE *rb = NTM_BASE_FIND(vf->relBase ? vf->relBase : job->base->baseId);
    NTM_TABLE *rt = rb ? _NTM_BASE_TABLE_LOOKUP(rb, vf->relTable) : nullptr;
    if (related) *related = rt;
    return rt ? _NTM_BASE_TABLE_FIND_INDEX(rt, vf->relKey) : nullptr;
}

// Index x compares its own type and size at the key's value: a key of
// that type and size, or the 4-byte related id before the value.
bool indexTakes(const NTM_INDEX *x, const NTM_QUERY_KEY *k)
{
    if (k->flags & NTM_QK_F_RELATED_ID) return x->field.size == NTM_RELATION_ID_SIZE;
    return x->field.type == k->type && x->field.size == k->size;
}

// An index can answer the key: this table's index on the field and, for a
// relation, the related table's index on its key field.
NTM_INDEX *answeringIndex(const NTM_JOB *job, const NTM_QUERY_KEY *k)
{
    if (k->flags & NTM_QK_F_NO_INDEX) return nullptr;
    NTM_INDEX *x = _NTM_BASE_TABLE_FIND_INDEX(job->table, k->fieldId);
    if (!x) return nullptr;
    if (relationMode(job, k)) {
        const NTM_INDEX *rx = relatedIndex(job, viewField(job, k->fieldId), nullptr);
        return rx && indexTakes(rx, k) ? x : nullptr;
    }
    return indexTakes(x, k) ? x : nullptr;
}

// The key's record numbers from index x by its type, sorted.
uint32_t *indexResult(NTM_QUERY *q, NTM_QUERY_KEY *k, NTM_INDEX *x, uint32_t *count)
{
    *count = 0;
    uint8_t *v1 = nullptr, *v2 = nullptr;
    if (!NTM_QUERY_GET_KEY_VALUE_BASE_BY_QK(q, k, &v1, &v2)) return nullptr;
    if (k->flags & NTM_QK_F_RELATED_ID) {
        v1 -= NTM_RELATION_ID_SIZE;
        v2 -= NTM_RELATION_ID_SIZE;
    }
    uint32_t *set = nullptr;
    switch (k->keyType) {
    case NTM_KEY_BETWEEN: set = NTM_IDX_FIND_RECORDS_BY_RANGE(x, v1, v2, count); break;
    case NTM_KEY_OUTSIDE: {
        uint32_t n1 = 0, n2 = 0;
        uint32_t *below = NTM_IDX_FIND_RECORDS(x, v1, NTM_KEY_LESS, &n1);
        uint32_t *above = NTM_IDX_FIND_RECORDS(x, v2, NTM_KEY_GREATER, &n2);
        set = below;
        *count = n1;
        if (above && !_NTM_RECNUMS_UNION(&set, count, above, _NTM_RECNUMS_SORT(above, n2))) {
            MEM_DISPOSE_PTR(&set);
            *count = 0;
        }
        MEM_DISPOSE_PTR(&above);
        break;
    }
    default: set = NTM_IDX_FIND_RECORDS(x, v1, k->keyType, count); break;
    }
    *count = _NTM_RECNUMS_SORT(set, *count);
    return set;
}

// Unites (or, with intersect, intersects) b into the set and frees b.
void combine(uint32_t **set, uint32_t *count, uint32_t *b, uint32_t m, bool intersect)
{
    if (intersect)
        _NTM_RECNUMS_INTERSECT(set, count, b, m);
    else
        _NTM_RECNUMS_UNION(set, count, b, m);
    MEM_DISPOSE_PTR(&b);
}

// A sub-scan over the job's record numbers; with SYNC the job steps once.
bool spawnScan(NTM_JOB *job, bool test)
{
    NTM_JOB *sub = _NTM_JOB_SCAN_SPAWN(job, nullptr, job->recordNumberCount, test);
    if (!sub) return false;
    if (test && _NTM_JOB_CHECK_RELATION_KEYS_CKECHED(job)) sub->options |= NTM_JOB_O_RAW_TEST;
    job->expectedResults += job->recordNumberCount;
    if (job->options & NTM_JOB_O_SYNC) sub->stepProc(sub);
    return true;
}

// Every record number of the main index, sorted already, into a set of
// the caller's; false when there is no main index.
bool takeAll(NTM_JOB *job, uint32_t **set, uint32_t *count)
{
    NTM_INDEX *h = NTM_IDX_HEADER_INDEX(job->table->indexes);
    if (!h) return false;
    *set = NTM_IDX_GET_ALL_RECNUMS(h, count);
    return true;
}

// The same as the job's record numbers, which its scans only read: lent
// by the index when it keeps them, instead of copied.
bool takeAllToScan(NTM_JOB *job)
{
    NTM_INDEX *h = NTM_IDX_HEADER_INDEX(job->table->indexes);
    if (!h) return false;
    if (const uint32_t *lent = NTM_IDX_LEND_ALL_RECNUMS(h, &job->recordNumberCount, &job->lentNumbers)) {
        job->recordNumbers = const_cast<uint32_t *>(lent);
        return true;
    }
    return takeAll(job, &job->recordNumbers, &job->recordNumberCount);
}

// A scan over the whole table that tests every record.
bool spawnTestedScanOfAll(NTM_JOB *job)
{
    if (!takeAllToScan(job)) return false;
    if (!job->recordNumberCount) return true;
    return spawnScan(job, true);
}

// The delete by query has collected its ids: the job becomes a delete job
// in the write list, which checks and deletes them.
void becomeDelete(NTM_JOB *job)
{
    NTM_BASE *base = job->base;
    job->query->flags &= ~NTM_QUERY_F_DELETE;
    MEM_LLD_UNLINK(job, &base->readJobs);
    job->listed = 0;
    _NTM_JOB_READ_UNLISTED(job);
    base->jobUnlinks++;
    if (base->readCount) base->readCount--;
    if (base->readResume == job) base->readResume = nullptr;
    job->kind = NTM_JOB_DELETE;
    job->step = 0;
    job->options &= ~NTM_JOB_O_WRITE_PENDING;
    if (!_NTM_JOB_INIT(job) || !_NTM_JOB_LINK(job)) {
        job->jobClass = NTM_JOB_CLASS_SUB;   // in no list: ends at once
        _NTM_JOB_ABORT(job);
        _NTM_JOB_KILL(job);
    }
}

}  // namespace

/* ---- the step --------------------------------------------------------------------------- */

void _NTM_JOB_EXECUTE_QUERY(NTM_JOB *job)
{
    NTM_TABLE *t = job->table;
    if (job->step == NTM_QUERY_JOB_SCANNING) {
        if (job->query && (job->query->flags & NTM_QUERY_F_DELETE) && job->ids && job->idCount) {
            becomeDelete(job);
            return;
        }
        _NTM_JOB_FINISH(job);
        return;
    }
    if (!t || (t->live.d.flags & NTM_TABLE_F_NO_RECORDS)) {
        _NTM_JOB_FINISH(job);
        return;
    }
    if (!job->query && !job->byIds) {
        _NTM_JOB_ABORT(job);
        return;
    }
    if (!t->indexes) {
        _NTM_JOB_FINISH(job);
        return;
    }
    if (!job->resultRecordSize) job->resultRecordSize = t->live.d.recordSize;
    int32_t ok = 1;
    if (job->query && !job->byIds) {
        // Checked in the layout its records are matched in.
        if (!NTM_QUERY_CHECK(job->raw ? &t->live : &t->view, job->query)) {
            _NTM_JOB_ABORT(job);
            return;
        }
        // A spooled query starts a new result set (whatever its keys).
        if (job->query->flags & NTM_QUERY_F_SPOOL)
            _NTM_CURS_RESULTSET_DELETE(job->base->baseId, _NTM_CURS_CONNECTION_NUMBER(job->client), job->cursorID);
        if (job->query->flags & NTM_QUERY_F_ONE)
            ok = _NTM_JOB_QUERY_SPAWN_ONE(job);
        else if (job->query->flags & NTM_QUERY_F_MANY)
            ok = _NTM_JOB_QUERY_SPAWN_MORE(job);
        else
            ok = _NTM_JOB_QUERY_SPAWN_ALL(job);
    } else if (job->byIds) {
        ok = _NTM_JOB_QUERY_SPAWN_BY_IDs(job);
    }
    if (!ok) {
        _NTM_JOB_ABORT(job);
        return;
    }
    if (job->state & NTM_JOB_S_END) return;
    if (!job->subJobs && (!job->query || !(job->query->flags & NTM_QUERY_F_DELETE))) {
        _NTM_JOB_FINISH(job);
        return;
    }
    job->step = NTM_QUERY_JOB_SCANNING;
}

/* ---- spawning ----------------------------------------------------------------------------- */

int32_t _NTM_JOB_QUERY_SPAWN_ALL(NTM_JOB *job)
{
    if (!takeAllToScan(job)) return 0;
    if (!job->recordNumberCount) return 1;
    return spawnScan(job, false);
}

int32_t _NTM_JOB_QUERY_SPAWN_ONE(NTM_JOB *job)
{
    NTM_QUERY *q = job->query;
    NTM_QUERY_KEY *k = nullptr;
    for (uint16_t i = 0; i < q->keyCount && !k; i++)
        if (keyAt(q, i)->keyType != NTM_KEY_NONE) k = keyAt(q, i);
    if (!k) return 0;
    NTM_QUERY_KEY *first = _NTM_QUERY_GET_KEY(q, k->fieldId);
    NTM_INDEX *x = answeringIndex(job, first);
    if (!x) {
        // No index answers it: every record is tested.
        return spawnTestedScanOfAll(job);
    }
    uint8_t answered = 0;
    if (!_NTM_JOB_QUERY_SPAWN_ONE_KEY(job, x, first, &answered, &job->recordNumbers, &job->recordNumberCount))
        return 0;
    if (!job->recordNumberCount) return 1;
    return spawnScan(job, false);
}

int32_t _NTM_JOB_QUERY_SPAWN_ONE_KEY(NTM_JOB *job, NTM_INDEX *x, NTM_QUERY_KEY *k, uint8_t *answered,
                                     uint32_t **set, uint32_t *count)
{
    NTM_QUERY *q = job->query;
    const bool relation = relationMode(job, k);
    const NTM_FIELD *vf = relation ? viewField(job, k->fieldId) : nullptr;
    const bool unite = (k->flags & NTM_QK_F_OR) != 0;
    bool all = true, first = true;
    *set = nullptr;
    *count = 0;
    for (uint16_t i = 0; i < q->keyCount; i++) {
        NTM_QUERY_KEY *key = keyAt(q, i);
        if (key->keyType == NTM_KEY_NONE || key->fieldId != k->fieldId) continue;
        if (key->flags & NTM_QK_F_NO_INDEX) {
            all = false;
            continue;
        }
        uint32_t m = 0;
        uint32_t *part = relation ? _NTM_JOB_FIND_RECNUMS_FROM_RELATION_KEY(job, key, vf, &m) : indexResult(q, key, x, &m);
        m = _NTM_RECNUMS_SORT(part, m);
        *answered = 1;
        if (first) {
            *set = part;
            *count = m;
            first = false;
        } else {
            combine(set, count, part, m, !unite);
        }
    }
    if (all && *answered) {
        for (uint16_t i = 0; i < q->keyCount; i++) {
            NTM_QUERY_KEY *key = keyAt(q, i);
            if (key->keyType != NTM_KEY_NONE && key->fieldId == k->fieldId) key->flags |= NTM_QK_F_INDEXED;
        }
    }
    return 1;
}

int32_t _NTM_JOB_QUERY_SPAWN_MORE(NTM_JOB *job)
{
    NTM_QUERY *q = job->query;
    const NTM_DESC &d = job->table->live;
    // The first key of each field in use, in field order, with its index.
    struct FieldKeys {
        NTM_QUERY_KEY *first;
        NTM_INDEX *x;
    };
    std::vector<FieldKeys> fields;
    uint32_t answerable = 0, scan = 0;
    for (uint16_t fi = 0; fi < d.d.fieldCount; fi++) {
        NTM_QUERY_KEY *first = _NTM_QUERY_GET_KEY(q, d.fields[fi].fieldId);
        if (!first) continue;
        bool used = false;
        for (uint16_t i = 0; i < q->keyCount; i++) {
            const NTM_QUERY_KEY *key = keyAt(q, i);
            if (key->fieldId != first->fieldId || key->keyType == NTM_KEY_NONE) continue;
            used = true;
            if ((key->flags & NTM_QK_F_NO_INDEX) || !answeringIndex(job, first))
                scan++;
            else
                answerable++;
        }
        if (used) fields.push_back({first, answeringIndex(job, first)});
    }

    if (!(q->flags & NTM_QUERY_F_OR)) {
        if (!answerable) {
            if (!takeAllToScan(job)) return 0;
        } else {
            bool firstSet = true;
            for (const FieldKeys &f : fields) {
                if (!f.x || (f.first->flags & NTM_QK_F_NO_INDEX)) continue;
                uint8_t answered = 0;
                uint32_t *part = nullptr;
                uint32_t m = 0;
                if (!_NTM_JOB_QUERY_SPAWN_ONE_KEY(job, f.x, f.first, &answered, &part, &m)) return 0;
                // Alternatives partly answered give too few records: the scan decides.
                if (!answered || (!(f.first->flags & NTM_QK_F_INDEXED) && (f.first->flags & NTM_QK_F_OR))) {
                    MEM_DISPOSE_PTR(&part);
                    continue;
                }
                if (firstSet) {
                    job->recordNumbers = part;
                    job->recordNumberCount = m;
                    firstSet = false;
                } else {
                    combine(&job->recordNumbers, &job->recordNumberCount, part, m, true);
                }
                if (!job->recordNumberCount) {
                    MEM_DISPOSE_PTR(&job->recordNumbers);
                    return 1;   // nothing can fit
                }
            }
            if (firstSet && !takeAllToScan(job)) return 0;
        }
        if (!job->recordNumberCount) return 1;
        // Keys the indexes answered whole are marked; the rest is tested.
        bool test = scan != 0;
        for (const FieldKeys &f : fields)
            if (!(f.first->flags & NTM_QK_F_INDEXED)) test = true;
        return spawnScan(job, test);
    }

    // OR: the indexes' records first, then a tested scan of the others.
    if (answerable) {
        for (const FieldKeys &f : fields) {
            if (!f.x) continue;
            uint8_t answered = 0;
            uint32_t *part = nullptr;
            uint32_t m = 0;
            if (!_NTM_JOB_QUERY_SPAWN_ONE_KEY(job, f.x, f.first, &answered, &part, &m)) return 0;
            if (!answered || !(f.first->flags & NTM_QK_F_INDEXED)) {
                MEM_DISPOSE_PTR(&part);   // partly answered: the scan tests the whole field
                scan++;
                continue;
            }
            combine(&job->recordNumbers, &job->recordNumberCount, part, m, false);
        }
        if (job->recordNumberCount && !spawnScan(job, false)) return 0;
    }
    if (scan) {
        uint32_t *rest = nullptr;
        uint32_t n = 0;
        if (!takeAll(job, &rest, &n)) return 0;
        _NTM_RECNUMS_SUBSTRACT(&rest, &n, job->recordNumbers, job->recordNumberCount);
        if (!n) return 1;
        NTM_JOB *sub = _NTM_JOB_SCAN_SPAWN(job, rest, n, 1);
        if (!sub) return 0;
        if (_NTM_JOB_CHECK_RELATION_KEYS_CKECHED(job)) sub->options |= NTM_JOB_O_RAW_TEST;
        job->expectedResults += n;
        if ((job->options & NTM_JOB_O_SYNC) && job->subJobs == sub) sub->stepProc(sub);
    }
    return 1;
}

int32_t _NTM_JOB_QUERY_SCANS_ALL(const NTM_JOB *job)
{
    if (!job || job->kind != NTM_JOB_QUERY || job->step != 0 || job->subJobs || job->byIds || !job->query ||
        !job->table || !job->table->indexes || (job->table->live.d.flags & NTM_TABLE_F_NO_RECORDS))
        return 0;
    NTM_QUERY *q = job->query;
    bool used = false;
    for (uint16_t i = 0; i < q->keyCount; i++) {
        NTM_QUERY_KEY *key = keyAt(q, i);
        if (key->keyType == NTM_KEY_NONE) continue;
        used = true;
        NTM_QUERY_KEY *first = _NTM_QUERY_GET_KEY(q, key->fieldId);
        if (first && !(key->flags & NTM_QK_F_NO_INDEX) && answeringIndex(job, first)) return 0;
    }
    return used ? 1 : 0;
}

int32_t _NTM_JOB_QUERY_SPAWN_BY_IDs(NTM_JOB *job)
{
    NTM_INDEX *h = NTM_IDX_HEADER_INDEX(job->table->indexes);
    if (!h || !job->ids || !job->idCount) return 0;
    auto *set = static_cast<uint32_t *>(MEM_NEW_PTR(job->idCount * 4, MEM_F_ALLOC));
    if (!set) return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < job->idCount; i++) {
        const uint32_t r = _NTM_IDX_FIND_RECNUM_BY_ID(h, job->ids[i]);
        if (r != NTM_NONE) set[n++] = r;
    }
    job->recordNumbers = set;
    job->recordNumberCount = _NTM_RECNUMS_SORT(set, n);
    if (!job->recordNumberCount) {
        MEM_DISPOSE_PTR(&job->recordNumbers);
        return 1;
    }
    return spawnScan(job, job->byIdsWithQuery && job->query);
}

/* ---- relations ------------------------------------------------------------------------------- */

uint32_t *_NTM_JOB_FIND_RECNUMS_FROM_RELATION_KEY(NTM_JOB *job, NTM_QUERY_KEY *k, const NTM_FIELD *vf,
                                                  uint32_t *count)
{
    *count = 0;
    if (!vf) return nullptr;
    NTM_TABLE *rt = nullptr;
    NTM_INDEX *rx = relatedIndex(job, vf, &rt);
    NTM_INDEX *own = _NTM_BASE_TABLE_FIND_INDEX(job->table, k->fieldId);
    if (!rx || !own || !indexTakes(rx, k)) return nullptr;
    uint32_t rn = 0;
    uint32_t *related = indexResult(job->query, k, rx, &rn);
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < rn; i++) {
        NTM_RECORD_HEADER h{};
        uint8_t fill = 0;
        if (!_NTM_DISK_LOAD_RECORD_HEAD(rt, related[i], &h, &fill)) continue;
        uint8_t key[4];
        NTM_PUT<uint32_t>(key, h.recordId);
        uint32_t m = 0;
        uint32_t *refs = NTM_IDX_FIND_RECORDS(own, key, NTM_KEY_EQUAL, &m);
        if (refs) out.insert(out.end(), refs, refs + m);
        MEM_DISPOSE_PTR(&refs);
    }
    MEM_DISPOSE_PTR(&related);
    // An empty relation shows as an empty view value: it fits "empty" too.
    if (k->keyType == NTM_KEY_EMPTY) {
        uint32_t m = 0;
        uint32_t *unset = NTM_IDX_FIND_RECORDS(own, nullptr, NTM_KEY_EMPTY, &m);
        if (unset) out.insert(out.end(), unset, unset + m);
        MEM_DISPOSE_PTR(&unset);
    }
    if (out.empty()) return nullptr;
    auto *set = static_cast<uint32_t *>(MEM_NEW_PTR(uint32_t(out.size() * 4), MEM_F_ALLOC));
    if (!set) return nullptr;
    memcpy(set, out.data(), out.size() * 4);
    *count = _NTM_RECNUMS_SORT(set, uint32_t(out.size()));
    return set;
}

int32_t _NTM_JOB_CHECK_RELATION_KEYS_CKECHED(NTM_JOB *job)
{
    if (!job || !job->query || !job->table) return 1;
    NTM_QUERY *q = job->query;
    const NTM_DESC &v = job->table->view;
    for (uint16_t fi = 0; v.fields && fi < v.d.fieldCount; fi++) {
        const NTM_FIELD &f = v.fields[fi];
        if (!f.relTable) continue;
        const NTM_QUERY_KEY *first = _NTM_QUERY_GET_KEY(q, f.fieldId);
        if (!first || (first->flags & NTM_QK_F_INDEXED)) continue;
        for (uint16_t i = 0; i < q->keyCount; i++) {
            const NTM_QUERY_KEY *key = keyAt(q, i);
            if (key->fieldId == f.fieldId && key->keyType != NTM_KEY_NONE) return 0;
        }
    }
    return 1;
}
