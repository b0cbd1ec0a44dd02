/*
 * maintjob.cpp -- pack and re-index jobs (see maintjob.h).
 */
#include "db/maintjob.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/datetext.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/fsops.h"
#include "core/memory.h"
#include "core/notice.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/container.h"
#include "db/disk.h"
#include "db/idxsearch.h"
#include "db/index.h"
#include "db/journal.h"
#include "db/job.h"
#include "db/reccache.h"

namespace {

enum : uint16_t { kPrepare = 0, kPerSlot = 1, kTrim = 2 };
enum : uint16_t { kBackupStart = 0, kBackupWait = 1, kBackupEnd = 2, kBackupNoFolder = 3 };

NTM_INDEX *nextIndex(const NTM_INDEX *x) { return reinterpret_cast<NTM_INDEX *>(x->link.next); }

bool maintJobOf(const NTM_JOB *job, uint16_t kind)
{
    for (const NTM_JOB *j = job->base->maintJobs; j; j = j->next)
        if (j != job && j->kind == kind && j->table == job->table) return true;
    return false;
}

// The progress of a job, titled with the text and the table's name.
CP_PROGRESS *progress(const NTM_TABLE *t, const char *text)
{
    uint8_t title[256];
    const std::string s = text + std::string(reinterpret_cast<const char *>(t->live.d.name + 1), t->live.d.name[0]);
    title[0] = uint8_t(std::min<size_t>(s.size(), 255));
    memcpy(title + 1, s.data(), title[0]);
    return CP_PROGRESS_OPEN(title);
}

void draw(NTM_JOB *job)
{
    if (job->progress) CP_PROGRESS_DRAW(job->progress, double(job->count), double(job->position));
}

// A hole: deleted, or a header that is not filled; 0 when unreadable.
int32_t isHole(NTM_TABLE *t, uint32_t slot, bool *hole)
{
    NTM_RECORD_HEADER h{};
    uint8_t fill = 0;
    if (!_NTM_DISK_LOAD_RECORD_HEAD(t, slot, &h, &fill)) return 0;
    *hole = (h.flags & NTM_REC_F_DELETED) || !(fill & NTM_FILL_FILLED);
    return 1;
}

void packTrim(NTM_JOB *job)
{
    NTM_TABLE *t = job->table;
    _NTM_DISK_DEL_RESET(t);
    uint32_t last = job->first;
    bool hole = false;
    isHole(t, last, &hole);
    while (job->position < last && hole) isHole(t, --last, &hole);
    job->first = last;
    _NTM_DISK_SET_COUNT(t, (last == 0 && hole) ? 0 : last + 1);
    _NTM_JOB_FINISH(job);
}

void packSlot(NTM_JOB *job)
{
    NTM_TABLE *t = job->table;
    if (t->scanCount || t->writePending || maintJobOf(job, NTM_JOB_FILL)) return;
    job->count = _NTM_DISK_RECORD_COUNT(t);
    job->first = job->count ? uint32_t(job->count - 1) : 0;
    if (!job->count) job->position = 0;
    if (job->position >= job->count) {
        job->step = kTrim;
        return;
    }
    const auto at = uint32_t(job->position);
    bool hole = false;
    if (isHole(t, at, &hole) && hole) {
        uint32_t last = job->first;
        if (!_NTM_DISK_GET_LAST_USED(t, &last) || last <= at) {
            job->first = last;
            job->step = kTrim;
            return;
        }
        job->first = last;
        if (_NTM_DISK_MOVE_RECORD(t, last, at)) _NTM_DISK_SET_COUNT(t, last);
    }
    job->position++;
    draw(job);
}

// What a re-index found, told when it ends: the rows it read back and
// indexed, the slots it could not read or whose record failed its check,
// and the old header index's entries that named none of the rows read back.
struct ReindexCount {
    std::vector<uint32_t> oldEntries;   // the old header index's slot numbers
    std::vector<uint8_t> readBack;      // by slot
    uint32_t rows = 0, unreachable = 0;
};
std::unordered_map<const NTM_JOB *, ReindexCount> sReindexCounts;   // main thread only

void reindexTold(NTM_JOB *job)
{
    const auto it = sReindexCounts.find(job);
    if (it == sReindexCounts.end()) return;
    ReindexCount &c = it->second;
    uint32_t dropped = 0;
    for (const uint32_t n : c.oldEntries) {
        if (n < c.readBack.size() && c.readBack[n] == 1) c.readBack[n] = 2;   // named once
        else dropped++;
    }
    const std::string info = "rows read back " + std::to_string(c.rows) + ", rows unreachable " +
                             std::to_string(c.unreachable) + ", entries dropped " + std::to_string(dropped);
    NTM_LOG_MESSAGE("Re-Index done", info.c_str(), 0, c.unreachable ? -1 : 0, NTM_LOG_TABLE, job->table);
    sReindexCounts.erase(it);
}

// State 0 of a re-index: fresh indexes; 0 when the job is done already.
int32_t rebuildIndexes(NTM_JOB *job)
{
    NTM_TABLE *t = job->table;
    ReindexCount &counts = sReindexCounts[job] = ReindexCount{};
    if (t->indexes)
        NTM_IDX_EACH_ENTRY(NTM_IDX_HEADER_INDEX(t->indexes),
                           [&](const uint8_t *, uint32_t n) { counts.oldEntries.push_back(n); });
    while (NTM_INDEX *x = t->indexes) {
        _NTM_IDX_REMOVE(x);
        _NTM_IDX_DISPOSE(x);
    }
    for (uint16_t i = 0; i < t->live.d.fieldCount; i++)
        if (t->live.fields[i].flags & NTM_FIELD_F_INDEXED) _NTM_IDX_CREATE_EXT(t, &t->live.fields[i], 0, 0);
    job->count = _NTM_DISK_RECORD_COUNT(t);
    counts.readBack.assign(size_t(job->count), 0);
    if (!job->count) return 0;
    _NTM_DISK_DEL_RESET(t);
    t->scanCount++;
    t->monScanPending = 1;
    job->progress = progress(t, "Re-Indexing table ");
    for (NTM_INDEX *x = t->indexes; x; x = nextIndex(x)) {
        x->changed = 1;
        FT_R_CLOSE(&x->dataFile);
    }
    return 1;
}

// A relation field marked filled that points nowhere is emptied; 1 when
// one was.
int32_t clearDeadRelations(NTM_TABLE *t, uint8_t *r)
{
    int32_t changed = 0;
    for (uint16_t i = 1; i < t->view.d.fieldCount; i++) {
        const NTM_FIELD &v = t->view.fields[i];
        if (!v.relTable) continue;
        const NTM_FIELD *f = NTM_DESC_FIELD_GET(&t->live, v.fieldId);
        if (!f || f->size < 4 || !NTM_FIELD_FILLED(r, f)) continue;
        const uint32_t id = NTM_GET<uint32_t>(r + f->offset);
        if (id != 0 && id != NTM_NONE) continue;
        NTM_PUT<uint32_t>(r + f->offset, 0);
        r[f->offset + f->size] &= uint8_t(~NTM_FILL_FILLED);
        changed = 1;
    }
    return changed;
}

void reindexRecord(NTM_JOB *job)
{
    NTM_TABLE *t = job->table;
    const auto n = uint32_t(job->position);
    uint8_t *r = t->recordBuffer;
    ReindexCount &counts = sReindexCounts[job];
    const NTM_INDEX *header = t->indexes ? NTM_IDX_HEADER_INDEX(t->indexes) : nullptr;
    bool loaded = _NTM_DISK_LOAD_RECORD_TO_BUF(t, n, r);
    if (!loaded) {
        // Not served: a slot whose flags cannot be is freed below, any
        // other stays as it is for a repair.
        counts.unreachable++;
        loaded = _NTM_DISK_LOAD_SLOT_UNCHECKED(t, n, r) &&
                 (reinterpret_cast<NTM_RECORD_HEADER *>(r)->flags & NTM_REC_F_IMPOSSIBLE);
    }
    if (loaded) {
        auto *h = reinterpret_cast<NTM_RECORD_HEADER *>(r);
        if ((h->flags & NTM_REC_F_IMPOSSIBLE) || r[NTM_HEADER_SIZE] == 0) h->flags |= NTM_REC_F_DELETED;
        if (h->flags & NTM_REC_F_DELETED) {
            _NTM_DISK_DEL_APPEND(t, n);
        } else {
            int32_t changed = 0;
            if (!(r[NTM_HEADER_SIZE] & NTM_FILL_FILLED)) {
                r[NTM_HEADER_SIZE] |= NTM_FILL_FILLED;
                changed = 1;
            }
            changed |= clearDeadRelations(t, r);
            for (NTM_INDEX *x = t->indexes; x; x = nextIndex(x)) {
                const int32_t res = _NTM_IDX_INSERT(x, r, n, 0, 0, 0, 1);
                if (x == header && res != NTM_IDX_FAILED && n < counts.readBack.size()) {
                    counts.readBack[n] = 1;
                    counts.rows++;
                }
                if (res == NTM_IDX_FAILED) {
                    NTM_LOG_MESSAGE("Index insert failed", nullptr, h->recordId, -1, NTM_LOG_INDEX, x);
                } else if (res == NTM_IDX_MADE_UNIQUE) {
                    NTM_LOG_MESSAGE("Record made unique", nullptr, h->recordId, 0, NTM_LOG_INDEX, x);
                    changed = 1;
                }
            }
            uint32_t at = n;
            if (changed) _NTM_DISK_SAVE_RECORD(t, r, &at, 0);
        }
    }
    job->position++;
    draw(job);
    if (job->position >= job->count) {
        if (t->scanCount) t->scanCount--;
        reindexTold(job);
        _NTM_JOB_FINISH(job);
    }
}

// The backup's destination: the set-up's folder, or unless the set-up
// copies into it, a sub-folder named by the base and the time. 0 when the
// folder cannot be resolved or made.
int32_t backupDestination(NTM_BASE *base, CP_FSSPEC *out)
{
    const NTM_BASE_SETUP s = NTM_BASE_SETUP_GET(base);
    FT_FSPEC_EXT ext{};
    if (!FT_FSPEC_MAKE(&ext, &s.backupFolder) || !FT_FSPEC_RESOLVE(&ext)) return 0;
    *out = ext.spec;
    if (s.copyIntoFolder) return 1;
    uint8_t when[256], name[256];
    CPT_TO_FORMAT_STRING(nullptr, reinterpret_cast<const uint8_t *>("\x12 ddmmyyyy HH:MM:SS"), when);
    STR_COPY_MAX(name, base->name, NTM_MAX_TABLE_NAME);
    STR_ADD(name, when);
    FT_FIX_FILENAME(name);
    CP_FSSPEC sub{};
    if (!FT_GET_DIR_ID(&ext.spec, name, &sub, 1)) return 0;
    *out = sub;
    return 1;
}

// The backup job of the base whose uid is given, while it runs.
NTM_JOB *backupJobOf(uint32_t uid)
{
    for (NTM_BASE *b = gBASES; b; b = reinterpret_cast<NTM_BASE *>(b->links.next)) {
        if (b->uid != uid) continue;
        for (NTM_JOB *j = b->maintJobs; j; j = j->next)
            if (j->kind == NTM_JOB_BACKUP) return j;
    }
    return nullptr;
}

// One copy ended (on the main thread): one pending copy fewer.
void backupCopied(uint32_t code, uint64_t, uint64_t, int32_t error, uint32_t uid)
{
    if (code != CP_FS_OBJ_COPY_DONE && code != CP_FS_OBJ_COPY_FAILED) return;
    NTM_JOB *job = backupJobOf(uid);
    if (code == CP_FS_OBJ_COPY_FAILED && error != CP_FS_OBJ_COPY_CANCELLED)
        NTM_LOG_MESSAGE("Backup copy failed", nullptr, 0, error, NTM_LOG_GENERAL, nullptr);
    if (job && job->indexNumber) job->indexNumber--;
}

// Starts a copy of every file of the table's folder into a folder of the
// same name in dest, counting each in the job's pending copies. The
// table's delayed records and index blocks are written first; no write
// job runs while the backup's transaction does.
void backupTable(NTM_JOB *job, NTM_TABLE *t, const CP_FSSPEC *dest)
{
    _NTM_DISK_CACHE_SAVE(t);
    for (NTM_INDEX *x = t->indexes; x; x = nextIndex(x)) _NTM_IDX_SAVE(x);
    NTM_JOURNAL_RETIRE(t);     // a copy restored alone never replays images over its slots
    NTM_DISK_CLOSE_FILES(t);   // pending sizes reach the files
    std::string from;
    if (FT_SPEC_TO_PATH(&t->folder, from) != 0) return;
    namespace fs = std::filesystem;
    uint8_t folderName[256];
    const std::string leaf = fs::path(from).filename().string();
    STR_C2P(leaf.c_str(), folderName);
    CP_FSSPEC to{};
    if (!FT_GET_DIR_ID(dest, folderName, &to, 1)) {
        NTM_LOG_MESSAGE("Backup copy failed", leaf.c_str(), 0, -1, NTM_LOG_TABLE, t);
        return;
    }
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(from, ec)) {
        if (!e.is_regular_file(ec) || e.file_size(ec) == 0) continue;
        CP_FSSPEC src = t->folder, dst = to;
        STR_C2P(e.path().filename().string().c_str(), src.name);
        STR_COPY(dst.name, src.name);
        if (job->indexNumber == 0xFFFF ||
            !CP_FS_OBJ_COPY(&src, &dst, 0, 0, backupCopied, job->base->uid)) {
            NTM_LOG_MESSAGE("Backup copy failed", e.path().filename().string().c_str(), 0, -1, NTM_LOG_TABLE, t);
            continue;
        }
        job->indexNumber++;
        job->count++;
    }
}

const NTM_JOB_KIND_DESC kPackKind = {NTM_JOB_PACK, _NTM_JOB_EXECUTE_PACK, nullptr, nullptr};
const NTM_JOB_KIND_DESC kReindexKind = {NTM_JOB_REINDEX, _NTM_JOB_EXECUTE_REINDEX, nullptr, nullptr};
const NTM_JOB_KIND_DESC kBackupKind = {NTM_JOB_BACKUP, _NTM_JOB_EXECUTE_BACKUP, nullptr, nullptr};
const NTM_JOB_KIND_DESC kContPackKind = {NTM_JOB_CONT_PACK, _NTM_JOB_EXECUTE_CONT_PACK, nullptr, nullptr};

}  // namespace

void _NTM_JOB_EXECUTE_PACK(NTM_JOB *job)
{
    NTM_TABLE *t = job->table;
    switch (job->step) {
    case kPrepare:
        if (t->scanCount || t->writePending) return;
        _NTM_DISK_CACHE_SAVE(t);
        job->count = _NTM_DISK_RECORD_COUNT(t);
        if (!job->count || !NTM_DESC_HAS_FILL_FLAGS(&t->live)) {   // no holes to tell in that layout
            _NTM_JOB_FINISH(job);
            return;
        }
        _NTM_DISK_DEL_RESET(t);
        job->progress = progress(t, "Packing table ");
        job->step = kPerSlot;
        return;
    case kPerSlot: packSlot(job); return;
    default: packTrim(job); return;
    }
}

void _NTM_JOB_EXECUTE_REINDEX(NTM_JOB *job)
{
    NTM_TABLE *t = job->table;
    if (job->step == kPrepare) {
        if (!t->indexes || !NTM_DESC_HAS_FILL_FLAGS(&t->live)) {   // a conversion rebuilds that layout
            _NTM_JOB_FINISH(job);
            return;
        }
        if (maintJobOf(job, NTM_JOB_PACK)) return;
        _NTM_DISK_CACHE_SAVE(t);
        if (!rebuildIndexes(job)) {
            reindexTold(job);
            _NTM_JOB_FINISH(job);
            return;
        }
        job->step = kPerSlot;
        return;
    }
    reindexRecord(job);
}

// States: 0 start the copies, 1 wait for them, 2 end the transaction
// (3: the folder could not be had). job->indexNumber counts the copies
// still running, job->count the copies started.
void _NTM_JOB_EXECUTE_BACKUP(NTM_JOB *job)
{
    NTM_BASE *base = job->base;
    switch (job->step) {
    case kBackupStart: {
        CP_FSSPEC dest{};
        if (!backupDestination(base, &dest)) {
            NTM_LOG_MESSAGE("Backup folder not found", nullptr, 0, -1, NTM_LOG_GENERAL, nullptr);
            job->step = kBackupNoFolder;
            return;
        }
        uint8_t title[256];
        STR_COPY(title, reinterpret_cast<const uint8_t *>("\x0F" "Backing up base"));
        STR_ADD(title, reinterpret_cast<const uint8_t *>("\x01" " "));
        STR_ADD(title, base->name);
        job->progress = CP_PROGRESS_OPEN(title);
        job->indexNumber = 0;
        job->count = 0;
        for (NTM_TABLE *t = base->tables; t; t = reinterpret_cast<NTM_TABLE *>(t->links.next)) backupTable(job, t, &dest);
        job->step = kBackupWait;
        return;
    }
    case kBackupWait:
        CP_PROGRESS_DRAW(job->progress, double(job->count), double(job->count - job->indexNumber));
        if (job->indexNumber == 0) job->step = kBackupEnd;
        return;
    default:
        NTM_BASE_TRANSACTION_END(base->baseId, base->backupTrans);
        _NTM_JOB_FINISH(job);
        return;
    }
}

void _NTM_JOB_BACKUP_CANCEL(NTM_JOB *job)
{
    if (job && job->kind == NTM_JOB_BACKUP && job->indexNumber && job->base)
        CP_FS_OBJ_COPY_CANCEL(backupCopied, job->base->uid);
}

void _NTM_MAINT_JOBS_REGISTER(void)
{
    if (!_NTM_JOB_KIND_GET(NTM_JOB_BACKUP)) _NTM_JOB_KIND_REGISTER(&kBackupKind);
    if (!_NTM_JOB_KIND_GET(NTM_JOB_PACK)) _NTM_JOB_KIND_REGISTER(&kPackKind);
    if (!_NTM_JOB_KIND_GET(NTM_JOB_REINDEX)) _NTM_JOB_KIND_REGISTER(&kReindexKind);
    if (!_NTM_JOB_KIND_GET(NTM_JOB_CONT_PACK)) _NTM_JOB_KIND_REGISTER(&kContPackKind);
}
