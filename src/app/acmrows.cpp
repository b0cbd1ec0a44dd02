/*
 * acmrows.cpp -- rows of the access manager's tables, built here and
 * handed to the write jobs (see acmrows.h).
 */
#include "app/acmrows.h"

#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "core/message.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/disk.h"
#include "db/idxsearch.h"
#include "db/job.h"
#include "db/record.h"

namespace {

// Builds raw records of a table in memory, hands copies of them to write jobs, and reads stored
// records back. A row starts blank with its id, has its fields set one at a time, and then goes
// through submit as part of a batch; a deletion builds its own job from ids alone. Reading goes
// through the table's indexes to record numbers and from there to disk. Offsets and sizes come
// from the table's live description, so a row must be used with the table it was built for.
NTM_TABLE *tableOf(NTM_BASE *base, uint32_t tableId) { return base ? _NTM_BASE_TABLE_FIND(base, tableId) : nullptr; }

// A job of the kind over a copy of the rows; linked, and run to its end
// when asked.
int32_t submit(NTM_BASE *base, uint32_t tableId, uint16_t kind, const std::vector<KELDACM_ROW> &rows, uint32_t options,
               int32_t how)
{
    NTM_TABLE *t = tableOf(base, tableId);
    if (!t || rows.empty()) return 0;
    const uint32_t size = t->live.d.recordSize;
    // One row of the wrong size refuses the whole batch before a job exists. This also catches the
    // empty row that KELDACM_ROW_NEW gives for an unknown table.
    for (const KELDACM_ROW &r : rows)
        if (r.bytes.size() != size) return 0;
    NTM_JOB *job = _NTM_JOB_CREATE(base, tableId, kind);
    if (!job) return 0;
    auto *block = static_cast<uint8_t *>(MEM_NEW_PTR(size * uint32_t(rows.size()), MEM_F_ALLOC));
    if (!block) {
        // The job exists by now, so it has to be aborted rather than left without its records.
        _NTM_JOB_ABORT(job);
        return 0;
    }
    // Rows lie back to back: with 40-byte records, row 2 starts at byte 80. The job works on this
    // copy, so the caller may drop its rows even while the job is only queued.
    for (size_t i = 0; i < rows.size(); i++) memcpy(block + i * size, rows[i].bytes.data(), size);
    job->records = block;
    job->ownsRecords = 1;
    job->count = rows.size();
    job->raw = 1;
    job->options |= options;
    return how == KELDACM_ROWS_SYNC ? _NTM_JOB_EXECUTE_SYNC(job) : 1;
}
}  // namespace

KELDACM_ROW KELDACM_ROW_NEW(NTM_BASE *base, uint32_t tableId, uint32_t recordId)
{
    KELDACM_ROW row;
    NTM_TABLE *t = tableOf(base, tableId);
    if (!t) return row;
    row.bytes.assign(t->live.d.recordSize, 0);
    // The id is the record's first four bytes; KELDACM_ROWS_EACH sorts by them and
    // KELDACM_ROW_LOAD checks them.
    NTM_PUT<uint32_t>(row.bytes.data(), recordId);
    row.bytes[NTM_HEADER_SIZE] = NTM_FILL_FILLED;
    return row;
}

int32_t KELDACM_ROW_SET(NTM_BASE *base, uint32_t tableId, KELDACM_ROW *row, uint32_t fieldId, const void *data,
                        uint32_t size)
{
    NTM_TABLE *t = tableOf(base, tableId);
    const NTM_FIELD *f = t ? NTM_DESC_FIELD_GET(&t->live, fieldId) : nullptr;
    if (!f || !row || row->bytes.size() != t->live.d.recordSize) return 0;
    // A password is never cut: the one kept would not be the one given.
    if (f->type == NTM_TYPE_PASSWORD && data && size && static_cast<const uint8_t *>(data)[0] > NTM_PASSWORD_MAX) {
        CP_CORE_ERRORC("[ACM] The password is longer than its field holds: not set", -50, "Password");
        return 0;
    }
    uint8_t *at = row->bytes.data() + f->offset;
    // Clearing first keeps the tail of a longer earlier value from surviving. Null data therefore
    // leaves a zeroed field that still counts as filled.
    memset(at, 0, f->size);
    if (data) memcpy(at, data, std::min(size, f->size));
    // The flag byte follows the field's own bytes: a 4-byte field at offset 12 has its flag at 16.
    // The flag's other bits are kept.
    at[f->size] |= NTM_FILL_FILLED;
    return 1;
}

int32_t KELDACM_ROW_SET_PSTR(NTM_BASE *base, uint32_t tableId, KELDACM_ROW *row, uint32_t fieldId, const char *text)
{
    uint8_t p[256];
    STR_C2P(text, p);
    // The length byte goes along with the text: "abc" passes 4 bytes, an empty text 1.
    return KELDACM_ROW_SET(base, tableId, row, fieldId, p, p[0] + 1u);
}

int32_t KELDACM_ROWS_INSERT_NEW(NTM_BASE *base, uint32_t tableId, const std::vector<KELDACM_ROW> &rows, int32_t how)
{
    // Marking duplicates keeps an id that is taken from being made unique:
    // the row is skipped instead.
    return submit(base, tableId, NTM_JOB_INSERT, rows, NTM_JOB_O_MARK_DUPS, how);
}

int32_t KELDACM_ROWS_MODIFY(NTM_BASE *base, uint32_t tableId, const std::vector<KELDACM_ROW> &rows, int32_t how)
{
    return submit(base, tableId, NTM_JOB_MODIFY, rows, 0, how);
}

int32_t KELDACM_ROWS_DELETE(NTM_BASE *base, uint32_t tableId, const std::vector<uint32_t> &ids, int32_t how)
{
    if (!tableOf(base, tableId) || ids.empty()) return 0;
    NTM_JOB *job = _NTM_JOB_CREATE(base, tableId, NTM_JOB_DELETE);
    if (!job) return 0;
    job->ids = static_cast<uint32_t *>(MEM_NEW_PTR(uint32_t(ids.size() * 4), MEM_F_ALLOC));
    if (!job->ids) {
        _NTM_JOB_ABORT(job);
        return 0;
    }
    memcpy(job->ids, ids.data(), ids.size() * 4);
    job->idCount = job->idCapacity = uint32_t(ids.size());
    return how == KELDACM_ROWS_SYNC ? _NTM_JOB_EXECUTE_SYNC(job) : 1;
}

// Loads and sorts the records before the first visit; the pointer a visitor gets is good only
// until this returns. An unreadable record is skipped and the rest are still visited, so 0 can
// follow a partial walk.
int32_t KELDACM_ROWS_EACH(NTM_BASE *base, uint32_t tableId, KELDACM_ROW_VISIT visit, uintptr_t user)
{
    NTM_TABLE *t = tableOf(base, tableId);
    if (!t || !visit) return 0;
    uint32_t count = 0;
    uint32_t *numbers = NTM_IDX_GET_ALL_RECNUMS(t->indexes, &count);
    std::vector<std::vector<uint8_t>> records;
    bool ok = true;
    for (uint32_t i = 0; i < count; i++) {
        std::vector<uint8_t> r(t->live.d.recordSize);
        if (!_NTM_DISK_LOAD_RECORD_TO_BUF(t, numbers[i], r.data())) {
            ok = false;
            continue;
        }
        if (NTM_GET<uint32_t>(r.data() + 4) & NTM_REC_F_DELETED) continue;
        records.push_back(std::move(r));
    }
    MEM_DISPOSE_PTR(&numbers);
    std::sort(records.begin(), records.end(),
              [](const auto &a, const auto &b) { return NTM_GET<uint32_t>(a.data()) < NTM_GET<uint32_t>(b.data()); });
    for (const auto &r : records) visit(r.data(), user);
    return ok ? 1 : 0;
}

int32_t KELDACM_ROW_LOAD(NTM_BASE *base, uint32_t tableId, uint32_t recordId, KELDACM_ROW *row)
{
    NTM_TABLE *t = tableOf(base, tableId);
    if (!t || !row || recordId == 0 || recordId == NTM_NONE) return 0;
    const uint32_t n = _NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, recordId);
    if (n == NTM_NONE) return 0;
    row->bytes.assign(t->live.d.recordSize, 0);
    // The index only says where to look: a record that carries another id counts as not found. The
    // row is then emptied, while the earlier refusals leave it as it was.
    if (!_NTM_DISK_LOAD_RECORD_TO_BUF(t, n, row->bytes.data()) || NTM_GET<uint32_t>(row->bytes.data()) != recordId) {
        row->bytes.clear();
        return 0;
    }
    return 1;
}

// The result points into the caller's record and lives no longer than it does.
const uint8_t *KELDACM_ROW_FIELD(NTM_BASE *base, uint32_t tableId, const uint8_t *record, uint32_t fieldId)
{
    NTM_TABLE *t = tableOf(base, tableId);
    const NTM_FIELD *f = t && record ? NTM_DESC_FIELD_GET(&t->live, fieldId) : nullptr;
    if (!f || !NTM_FIELD_FILLED(record, f)) return nullptr;
    return record + f->offset;
}
