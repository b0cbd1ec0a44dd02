/*
 * durable.cpp -- syncing a table's written files and the clean-close
 * marker (see durable.h).
 */
#include "db/durable.h"

#include <filesystem>
#include <string>

#include "core/files.h"
#include "core/filesio.h"
#include "core/strings.h"
#include "db/container.h"
#include "db/disk.h"
#include "db/index.h"
#include "db/journal.h"
#include "db/reccache.h"

NTM_SYNC_HANDLERS gNTM_SYNC_HANDLERS;

static const char kOpenMarker[] = "_OPEN_";

namespace {

bool exists(const CP_FSSPEC &s)
{
    std::string path;
    std::error_code ec;
    return FT_SPEC_TO_PATH(&s, path) == 0 && std::filesystem::exists(path, ec);
}

void told(const CP_FSSPEC &s, bool folder)
{
    if (gNTM_SYNC_HANDLERS.synced) gNTM_SYNC_HANDLERS.synced(&s, folder, gNTM_SYNC_HANDLERS.refcon);
}

// Through the open file when there is one (its pending size goes first),
// else through the name; a file that does not exist has nothing to lose.
bool syncFile(FT_FILEREF *open, const CP_FSSPEC &s)
{
    if (open ? !FT_W_SYNC(open) : (exists(s) && !FT_SYNC_SPEC(&s, 0))) return false;
    told(s, false);
    return true;
}

bool named(const CP_FSSPEC &s) { return s.parID || s.vRefNum || s.name[0] || s.path[0]; }

// A folder that names nothing (a table held in memory alone) has no entries to keep.
bool syncFolder(const CP_FSSPEC &folder)
{
    if (!named(folder)) return true;
    if (!FT_SYNC_SPEC(&folder, 1)) return false;
    told(folder, true);
    return true;
}

void logSync(NTM_TABLE *t, const char *what)
{
    NTM_LOG_MESSAGE("Failed to sync file", what, 0, -1, NTM_LOG_DISK, t);
}

bool syncContainers(NTM_TABLE *t)
{
    for (uint16_t i = 0; i < t->live.d.fieldCount; i++) {
        const NTM_FIELD *f = &t->live.fields[i];
        if (f->type != NTM_TYPE_CONTAINER) continue;
        CP_FSSPEC s;
        NTM_CONT_FILE_SPEC(t, f, &s);
        if (!syncFile(nullptr, s)) return false;
    }
    return true;
}

// One of the table's files when noted; its bit goes once it is synced.
bool syncNoted(NTM_TABLE *t, uint8_t bit, FT_FILEREF *open, const char *ending)
{
    if (!(t->unsynced & bit)) return true;
    CP_FSSPEC s;
    NTM_DISK_TABLE_FILE(t, ending, &s);
    if (!syncFile(open, s)) {
        logSync(t, ending);
        return false;
    }
    t->unsynced &= uint8_t(~bit);
    return true;
}

bool markerSpec(const NTM_BASE *base, CP_FSSPEC *out)
{
    if (!base || base->filesReadOnly) return false;
    *out = base->folder;
    std::string path;
    if (FT_SPEC_TO_PATH(&base->folder, path) != 0) return false;
    path += "/";
    path += kOpenMarker;
    return FT_PATH_TO_SPEC(path.c_str(), out, 0) == 0;
}

}  // namespace

void NTM_BASE_SET_DURABLE(NTM_BASE *base, int32_t durable)
{
    if (!base) return;
    base->relaxed = durable ? 0 : 1;
    for (NTM_TABLE *t = base->tables; t; t = reinterpret_cast<NTM_TABLE *>(t->links.next)) NTM_JOURNAL_RECOUNT(t);
}

int32_t NTM_BASE_IS_DURABLE(const NTM_BASE *base) { return base && !base->relaxed; }

void NTM_DURABLE_NOTE(NTM_TABLE *t, uint8_t what)
{
    if (t) t->unsynced |= what;
}

int32_t NTM_DURABLE_SYNC_OPEN(FT_FILEREF *file, const CP_FSSPEC *spec) { return file && spec && syncFile(file, *spec); }

FT_SYNC_RUNNING *NTM_DURABLE_SYNC_START(FT_FILEREF *file, const CP_FSSPEC *spec)
{
    FT_SYNC_RUNNING *sync = file && spec ? FT_W_SYNC_START(file) : nullptr;
    // Told now: the bytes the sync keeps are those it began with.
    if (sync) told(*spec, false);
    return sync;
}

int32_t NTM_DURABLE_SYNC_FOLDER(const CP_FSSPEC *folder) { return folder && syncFolder(*folder); }

int32_t NTM_DURABLE_SYNC_FILE(NTM_TABLE *t, FT_FILEREF *file, const char *ending)
{
    if (!t || !file || !NTM_BASE_IS_DURABLE(t->base)) return 1;
    t->unsynced |= NTM_SYNC_FOLDER;   // the file may be new
    CP_FSSPEC s;
    NTM_DISK_TABLE_FILE(t, ending, &s);
    return syncFile(file, s);
}

int32_t NTM_DURABLE_SYNC_DATA(NTM_TABLE *t)
{
    if (!t || !NTM_DURABLE_SETTLE(t)) return 0;
    t->unsynced |= NTM_SYNC_DATA;
    return syncNoted(t, NTM_SYNC_DATA, t->dataFile, ".dat");
}

namespace {

// After the data file's sync: the journal told what the device holds
// (slots: the file's slots then), the folders synced when noted.
bool syncTail(NTM_TABLE *t, bool dataSynced, uint32_t slots)
{
    if (!NTM_JOURNAL_CLEAR(t, dataSynced, slots)) return false;
    if (t->unsynced & NTM_SYNC_FOLDER) {
        if (!syncFolder(t->folder) || (t->base && !syncFolder(t->base->folder))) {
            logSync(t, "folder");
            return false;
        }
        t->unsynced &= uint8_t(~NTM_SYNC_FOLDER);
    }
    return true;
}

// The table's commit; with `beside`, the data file's sync is begun and
// left going while the caller goes on (NTM_DURABLE_SETTLE ends it).
bool syncTable(NTM_TABLE *t, bool beside)
{
    if (t->readOnly || NTM_DISK_FILES_READ_ONLY(t)) return true;
    if (!NTM_DURABLE_SETTLE(t)) return false;
    if (t->flushPending) {   // delayed records over synced slots join the journal below
        NTM_JOURNAL_OVERWRITING(t, 1);
        _NTM_DISK_CACHE_SAVE(t);
        NTM_JOURNAL_OVERWRITING(t, 0);
    }
    if (!t->unsynced) return true;
    // Container blocks before the records that point at them, the free
    // list before the slots it hands out again.
    if ((t->unsynced & NTM_SYNC_CONTAINERS) && !syncContainers(t)) {
        logSync(t, "container");
        return false;
    }
    t->unsynced &= uint8_t(~NTM_SYNC_CONTAINERS);
    // Overwrites go through the journal: their batch synced before any of
    // them touches its slot. The data file is synced for writes in place
    // alone; the journal's images reach it then or at a checkpoint.
    // Beside the caller, the batch's sync goes on, and its images wait for it.
    if (!syncNoted(t, NTM_SYNC_DELETED, t->deletedFile, ".del") ||
        !(beside ? NTM_JOURNAL_BEGIN(t) : NTM_JOURNAL_APPLY(t)))
        return false;
    const bool dataDue = t->unsynced & NTM_SYNC_DATA;
    if (dataDue && beside && t->dataFile) {
        // Its bit goes now: a write while the sync goes on notes it again,
        // for the next commit.
        t->unsynced &= uint8_t(~NTM_SYNC_DATA);
        CP_FSSPEC s;
        NTM_DISK_TABLE_FILE(t, ".dat", &s);
        t->dataSyncing = NTM_DURABLE_SYNC_START(t->dataFile, &s);
        if (t->dataSyncing) {
            t->dataSyncSlots = _NTM_DISK_RECORD_COUNT(t);   // the file is open: counted, not made
            return true;
        }
        t->unsynced |= NTM_SYNC_DATA;
        logSync(t, ".dat");
        return false;
    }
    if (beside && !dataDue && NTM_JOURNAL_SYNCING(t)) return true;   // its tail once the batch is settled
    return syncNoted(t, NTM_SYNC_DATA, t->dataFile, ".dat") &&
           syncTail(t, dataDue, dataDue && t->journal ? _NTM_DISK_RECORD_COUNT(t) : 0);
}

}  // namespace

int32_t NTM_DURABLE_SYNC_TABLE(NTM_TABLE *t) { return !t || syncTable(t, false) ? 1 : 0; }

int32_t NTM_DURABLE_SETTLE(NTM_TABLE *t)
{
    if (!t || (!t->dataSyncing && !NTM_JOURNAL_SYNCING(t))) return 1;
    bool ok = true;
    const bool data = t->dataSyncing != nullptr;
    if (data) {
        FT_SYNC_RUNNING *sync = t->dataSyncing;
        t->dataSyncing = nullptr;
        ok = FT_W_SYNC_WAIT(sync) != 0;
        if (!ok) {
            t->unsynced |= NTM_SYNC_DATA;
            logSync(t, ".dat");
        }
    }
    // The journal's batch settles in the tail, after the data file's count;
    // without that, on its own.
    ok = ok ? syncTail(t, data, data ? t->dataSyncSlots : 0) : (NTM_JOURNAL_SETTLE(t), false);
    if (!ok && t->base) t->base->commitBegunOk = 0;   // the commit that began it fails
    return ok ? 1 : 0;
}

int32_t NTM_DURABLE_SYNC_ALL(NTM_TABLE *t)
{
    if (!t || t->readOnly || NTM_DISK_FILES_READ_ONLY(t)) return 1;
    bool ok = true;
    for (NTM_INDEX *x = t->indexes; x; x = reinterpret_cast<NTM_INDEX *>(x->link.next)) {
        if (x->flags & NTM_IDX_F_PRIVATE) continue;
        for (uint32_t kind : {0u, NTM_DISK_KIND_INDEX_DATA}) {
            CP_FSSPEC s = x->spec;
            _NTM_IDX_MAKE_NAME(x, kind, s.name);
            ok = syncFile(kind ? x->dataFile : nullptr, s) && ok;
        }
    }
    if (!ok) logSync(t, ".idx");
    t->unsynced |= NTM_SYNC_FOLDER;
    // A clean close leaves no journal for the next mount to replay.
    return NTM_DURABLE_SYNC_TABLE(t) && NTM_JOURNAL_RETIRE(t) && ok;
}

namespace {

// Each table of the base through `sync`, all of them even after a failure;
// 1 when every one went well.
template <class Sync> int32_t eachTable(NTM_BASE *base, Sync sync)
{
    if (!base) return 0;
    bool ok = true;
    for (NTM_TABLE *t = base->tables; t; t = reinterpret_cast<NTM_TABLE *>(t->links.next)) ok = sync(t) && ok;
    return ok ? 1 : 0;
}

}  // namespace

int32_t NTM_DURABLE_SYNC_BASE(NTM_BASE *base)
{
    return eachTable(base, [](NTM_TABLE *t) { return NTM_DURABLE_SYNC_TABLE(t) != 0; });
}

int32_t NTM_DURABLE_SYNC_BASE_BEGIN(NTM_BASE *base)
{
    return eachTable(base, [](NTM_TABLE *t) { return syncTable(t, true); });
}

int32_t NTM_DURABLE_SYNC_BASE_END(NTM_BASE *base)
{
    return eachTable(base, [](NTM_TABLE *t) { return NTM_DURABLE_SETTLE(t) != 0; });
}

int32_t NTM_DURABLE_SYNC_BASE_DONE(const NTM_BASE *base)
{
    if (!base) return 1;
    for (const NTM_TABLE *t = base->tables; t; t = reinterpret_cast<const NTM_TABLE *>(t->links.next))
        if ((t->dataSyncing && !FT_W_SYNC_DONE(t->dataSyncing)) || !NTM_JOURNAL_SYNCED(t)) return 0;
    return 1;
}

/* ---- the clean-close marker ------------------------------------------------------- */

int32_t NTM_DURABLE_WAS_UNCLEAN(const NTM_BASE *base)
{
    CP_FSSPEC s;
    return markerSpec(base, &s) && exists(s);
}

int32_t NTM_DURABLE_MARK_OPEN(NTM_BASE *base)
{
    CP_FSSPEC s;
    if (!markerSpec(base, &s)) return 0;
    FT_FILEREF *f = nullptr;
    if (!FT_W_OPEN_EXTENDED2(&s, NTM_DISK_CREATOR, NTM_DISK_FILE_TYPE, &f, 0, 0, 0)) return 0;
    FT_W_CLOSE_EXTENDED(&f);
    return syncFolder(base->folder);
}

int32_t NTM_DURABLE_MARK_CLOSED(NTM_BASE *base)
{
    CP_FSSPEC s;
    if (!markerSpec(base, &s) || !exists(s)) return 0;
    return FT_DELETE(&s) && syncFolder(base->folder);
}
