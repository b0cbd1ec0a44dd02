/*
 * base.cpp -- bases: creation, mounting, the base idle, closing, table
 * lists, re-indexing all, backup requests and the status report.
 *
 * Closing order (NTM_BASE_KILL):
 *   1. the monitor window goes (gNTM_UI_HANDLERS);
 *   2. read and maintenance jobs are aborted (fill jobs run on);
 *   3. the job idle runs until the queue is empty and no transaction
 *      flagged NTM_TRANS_F_KILL_WAITS waits or runs;
 *   4. the pools go, "Base Setup" is written, the idle hook unregistered;
 *   5. its local cursors are disposed, every table is unmounted, the
 *      open-cursor list is dropped, the base unlinked and freed.
 */
#include "db/base.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/byteorder.h"
#include "core/core.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/numbers.h"
#include "core/pools.h"
#include "core/prefs.h"
#include "core/resources.h"
#include "core/strings.h"
#include "core/timers.h"
#include "core/tools.h"
#include "db/clsclient.h"
#include "db/container.h"
#include "db/cursor.h"
#include "db/disk.h"
#include "db/durable.h"
#include "db/tablereg.h"
#include "db/journal.h"
#include "db/opencurs.h"
#include "db/table.h"
#include "db/deljob.h"
#include "db/maintjob.h"
#include "db/scanjob.h"
#include "db/uinotice.h"
#include "db/writejob.h"

namespace {

const uint8_t kSetupFolder[] = "\x0E" "Database-Setup";
const uint8_t kSetupKey[] = "\x0A" "Base Setup";
const uint8_t kIdleName[] = "\x0E" "_NTM_BASE_IDLE";
const uint8_t kWriteTest[] = "\x0C" "write_test.~";
constexpr uint32_t kTypeTemp = CP_FOURCC("TEMP");
constexpr uint32_t kCreatorAny = CP_FOURCC("????");
constexpr uint16_t kIdleDivider = 1;
constexpr int32_t kBaseNumber = 6116;   // the number of the out-of-memory line

NTM_BASE *findByUID(uint32_t uid)
{
    for (NTM_BASE *b = gBASES; b; b = reinterpret_cast<NTM_BASE *>(b->links.next))
        if (b->uid == uid) return b;
    return nullptr;
}

NTM_TABLE *nextTable(const NTM_TABLE *t) { return reinterpret_cast<NTM_TABLE *>(t->links.next); }

std::string cstr(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

// The folder itself: its volume, its own directory id, no name.
bool folderOf(const CP_FSSPEC *parent, const uint8_t *name, int32_t create, CP_FSSPEC *out)
{
    CP_FSSPEC f{};
    if (!FT_GET_DIR_ID(parent, name, &f, create)) return false;
    *out = f;
    return true;
}

void freeBase(NTM_BASE *base)
{
    _NTM_TRANS_QUEUE_DISPOSE(base);
    _NTM_JOB_QUEUE_DISPOSE(base);
    _NTM_BASE_OPEN_CURSOR_DISPOSE(base);
    CP_TIMER_KILL(&base->statsTimer);
    NTM_TABLE_REG_DISPOSE(base);
    MEM_DISPOSE_PTR(&base);
}

// The write test: a base whose parent folder takes no new file is read-only.
void writeTest(NTM_BASE *base, const CP_FSSPEC *parent)
{
    CP_FSSPEC probe = *parent;
    STR_COPY(probe.name, kWriteTest);
    const int16_t err = FT_CREATE(&probe, kCreatorAny, kTypeTemp);
    if (err == 0) {
        FT_DELETE(&probe);
        return;
    }
    base->mountReadOnly = 1;
    base->filesReadOnly = 1;
}

void disposeLocalCursors(NTM_BASE *base)
{
    for (NTM_OPEN_CURS *e = base->openCursors; e; e = e->next) {
        if (!e->cursorId || e->client) continue;
        NTM_CURS *c = NTM_CURS_FIND_BY_ID(e->cursorId);
        if (c && c->baseId == base->baseId) NTM_CURS_DISPOSE(&c);
    }
}

void statusLine(const std::string &text) { CP_CORE_ERRORC(text.c_str(), 0, ""); }

// Container files of the base's tables open right now.
uint32_t openContainerFiles(const NTM_BASE *base)
{
    uint32_t n = 0;
    for (const NTM_CONT_FH *e = gCONTFH; e; e = reinterpret_cast<const NTM_CONT_FH *>(e->links.next))
        if (e->table && e->table->base == base) n++;
    return n;
}

std::string listText(int16_t index)
{
    uint8_t s[256];
    s[0] = 0;
    GET_IND_STRING(s, NTM_BASE_STATUS_STRINGS, index);
    return cstr(s);
}

std::string bytesText(uint64_t n)
{
    uint8_t s[256];
    s[0] = 0;
    BYTECOUNT_TO_STRING(n, s);
    return cstr(s);
}

}  // namespace

/* ---- "Base Setup" ------------------------------------------------------------ */

void NTM_BASE_SETUP_SWIXEL(NTM_BASE_SETUP *s)
{
    if (!s) return;
    int16_t v = s->backupFolder.vRefNum;
    int32_t d = s->backupFolder.parID;   // packed: by value only
    s->backupFolder.vRefNum = CORE_BE(v);
    s->backupFolder.parID = CORE_BE(d);
    CPS_SWIXEL(&s->schedule);
    s->lastSlot = CORE_BE(s->lastSlot);
    CPT_SWIXEL(&s->lastBackup);
}

NTM_BASE_SETUP NTM_BASE_SETUP_GET(const NTM_BASE *base)
{
    NTM_BASE_SETUP s;
    std::memcpy(&s, base->setup, sizeof s);
    return s;
}

namespace {

// A backup folder named by this run's ids is kept by its path: the ids
// last only while the process runs, and after a restart the same ids may
// name another folder. One that does not resolve now stays as it came.
void backupFolderByPath(CP_FSSPEC *f)
{
    if (!f->vRefNum && !f->parID) return;
    std::string p;
    if (FT_SPEC_TO_PATH(f, p) != 0 || p.empty() || p[0] != '/' || p.size() >= sizeof f->path) return;
    CP_FSSPEC byPath{};
    std::memcpy(byPath.path, p.c_str(), p.size() + 1);
    *f = byPath;
}

}  // namespace

void NTM_BASE_SETUP_PUT(NTM_BASE *base, const NTM_BASE_SETUP *s)
{
    NTM_BASE_SETUP kept = *s;
    backupFolderByPath(&kept.backupFolder);
    std::memcpy(base->setup, &kept, sizeof kept);
}

int32_t _NTM_BASE_SETUP_WRITE(NTM_BASE *base)
{
    // A read-only base opens nothing for writing; without its set-up
    // folder there is nowhere to write.
    if (!base || base->filesReadOnly || base->setupFolder.parID == 0) return 0;
    NTM_BASE_SETUP s = NTM_BASE_SETUP_GET(base);
    NTM_BASE_SETUP_SWIXEL(&s);
    return FT_PREFS_WRITE(&s, sizeof s, kSetupKey, nullptr, 0, &base->setupFolder);
}

/* ---- creating, mounting, closing --------------------------------------------------- */

NTM_BASE *NTM_BASE_NEW(const CP_FSSPEC *parent, const uint8_t *name, uint32_t baseID)
{
    if (!parent || !name) return nullptr;
    auto *base = static_cast<NTM_BASE *>(MEM_NEW_PTR(sizeof(NTM_BASE), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!base) {
        NTM_LOG_MESSAGE("Out of memory", cstr(name).c_str(), kBaseNumber, -1, NTM_LOG_GENERAL, nullptr);
        return nullptr;
    }
    if (!folderOf(parent, name, 1, &base->folder)) {
        NTM_LOG_MESSAGE("Failed to create directory", cstr(name).c_str(), 0, -1, NTM_LOG_GENERAL, nullptr);
        MEM_DISPOSE_PTR(&base);
        return nullptr;
    }
    base->statsTimer = CP_TIMER_NEW();
    if (!_NTM_JOB_QUEUE_INIT(base) || !_NTM_TRANS_QUEUE_INIT(base) || !_NTM_BASE_OPEN_CURSOR_INIT(base) ||
        !base->statsTimer) {
        NTM_LOG_MESSAGE("Out of memory", cstr(name).c_str(), kBaseNumber, -1, NTM_LOG_GENERAL, nullptr);
        freeBase(base);
        return nullptr;
    }

    // "Base Setup": defaults, then whatever part of the file there is.
    NTM_BASE_SETUP s{};
    CPS_INIT(&s.schedule);
    s.copyIntoFolder = 1;
    if (folderOf(&base->folder, kSetupFolder, 1, &base->setupFolder)) {
        NTM_BASE_SETUP_SWIXEL(&s);
        FT_PREFS_READ(&s, sizeof s, kSetupKey, nullptr, 0, nullptr, &base->setupFolder);
        NTM_BASE_SETUP_SWIXEL(&s);
    }
    // As stored: ids in the file are not this run's to turn into a path.
    std::memcpy(base->setup, &s, sizeof s);
    NTM_TABLE_REG_LOAD(base);

    _NTM_WRITE_JOBS_REGISTER();
    _NTM_DELETE_JOBS_REGISTER();
    _NTM_MAINT_JOBS_REGISTER();
    _NTM_READ_JOBS_REGISTER();
    base->uid = GET_UID();
    STR_COPY_MAX(base->name, name, NTM_MAX_TABLE_NAME);
    base->baseId = baseID;
    MEM_LLD_LINK_BEFORE(base, &gBASES);

    if (gNTM_UI_HANDLERS.baseOpened) gNTM_UI_HANDLERS.baseOpened(base);

    writeTest(base, parent);
    base->unclean = uint8_t(NTM_DURABLE_WAS_UNCLEAN(base));
    return base;
}

int32_t NTM_BASE_MOUNT_EXT(NTM_BASE *base, uint32_t, int32_t reindex)
{
    if (!base) return 0;
    if (base->unclean)
        NTM_LOG_MESSAGE("Base was not closed cleanly", cstr(base->name).c_str(), 0, 0, NTM_LOG_GENERAL, nullptr);
    for (NTM_TABLE *t = base->tables; t; t = nextTable(t)) {
        NTM_JOURNAL_REPLAY(t);   // overwrites cut short finished first: the check sees old or new
        if (reindex) NTM_BASE_TABLE_REINDEX(base, t->live.d.tableId);
        else NTM_BASE_TABLE_CHECK(base, t->live.d.tableId);
    }
    // Checked: from now on a session that ends without closing the base
    // leaves the marker for the next mount's check.
    if (!base->mountReadOnly) NTM_DURABLE_MARK_OPEN(base);
    base->unclean = 0;
    NTM_TABLE_REG_SAVE(base);
    _NTM_JOB_IDLE_ALL(base);
    if (!base->idleHook)
        base->idleHook = CP_CORE_HOOK_REGISTER_EXTENDED(_NTM_BASE_IDLE, base->uid,
                                                        CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, kIdleName,
                                                        kIdleDivider);
    base->changed = 1;
    return 1;
}

int32_t NTM_BASE_MOUNT(NTM_BASE *base) { return NTM_BASE_MOUNT_EXT(base, 0, 0); }

int32_t NTM_BASE_KILL(NTM_BASE **variable)
{
    if (!variable || !*variable) return 0;
    NTM_BASE *base = *variable;

    if (gNTM_UI_HANDLERS.baseClosing) gNTM_UI_HANDLERS.baseClosing(base);
    base->monitor = nullptr;

    for (NTM_JOB *j = base->readJobs; j; j = j->next) _NTM_JOB_ABORT(j);
    for (NTM_JOB *j = base->maintJobs; j; j = j->next)
        if (j->kind != NTM_JOB_FILL) _NTM_JOB_ABORT(j);
    while (!NTM_JOB_CUE_EMPTY(base)) _NTM_JOB_IDLE_ALL(base);
    while (_NTM_TRANS_ANY_WITH_FLAG(base, NTM_TRANS_F_KILL_WAITS)) _NTM_JOB_IDLE_ALL(base);

    _NTM_BASE_SETUP_WRITE(base);
    CP_CORE_HOOK_UNREGISTER(base->idleHook);
    base->idleHook = 0;

    // Cursors of this process on the base go with it; a remote entry's id
    // is the client's and names no cursor here. The list goes with its pool.
    disposeLocalCursors(base);
    while (base->tables) _NTM_BASE_TABLE_UNMOUNT(base, base->tables);
    NTM_TABLE_REG_SAVE(base);   // the slots each table held as it went
    if (!base->unclean) NTM_DURABLE_MARK_CLOSED(base);   // a failed sync keeps the mount check for next time
    MEM_LLD_UNLINK(base, &gBASES);
    freeBase(base);
    *variable = nullptr;
    return 1;
}

CPWIND *NTM_BASE_GET_WIND(NTM_BASE *base) { return base ? base->monitor : nullptr; }

/* ---- the base idle -------------------------------------------------------------------- */

void _NTM_BASE_IDLE(uint32_t refcon)
{
    NTM_BASE *base = findByUID(refcon);
    if (!base) return;
    _NTM_BASE_OPEN_CURSOR_PURGE(base);
    if (CP_TIMER_EXPIRED(base->statsTimer)) {
        if (base->cacheHits + base->cacheMisses > NTM_BASE_STATS_HALVE_ABOVE) {
            base->cacheHits /= 2;
            base->cacheMisses /= 2;
        }
        CP_TIMER_MARK(base->statsTimer, NTM_BASE_STATS_TICKS, 0);
        base->statsChanged = 1;
        // The monitor's idle runs the maintenance pass; without a window
        // (no windows, or none could be made) the base idle runs it.
        if (!base->monitor) {
            if (base->statsChanged) NTM_DISK_MAINTENANCE(base);
            base->statsChanged = base->changed = 0;
        }
        NTM_BASE_SETUP s = NTM_BASE_SETUP_GET(base);
        if (s.scheduled) {
            CPT now;
            CPT_GET_LAST(&now);
            const uint16_t slot = uint16_t(CPS_CPT_IN_SLOT(&now, &s.schedule));
            if (slot != s.lastSlot) {
                s.lastSlot = slot;
                NTM_BASE_SETUP_PUT(base, &s);
                NTM_BASE_BACKUP(base);
            }
        }
    }
    _NTM_JOB_IDLE_ALL(base);
}

/* ---- tables of all bases ------------------------------------------------------------ */

NTM_TABLE_LIST_ENTRY *NTM_LIST_TABLES(uint32_t baseID, CLS_CLIENT *client, uint16_t *count)
{
    if (count) *count = 0;
    if (client) return _NTM_CLS_LIST_TABLES(client, baseID, count);
    NTM_TABLE_LIST_ENTRY *list = nullptr;
    uint32_t n = 0;
    for (NTM_BASE *b = gBASES; b; b = reinterpret_cast<NTM_BASE *>(b->links.next)) {
        if (baseID && b->baseId != baseID) continue;
        for (NTM_TABLE *t = b->tables; t; t = nextTable(t)) {
            if (!MEM_DB_ADD_AT_END(&list, sizeof *list, MEM_F_ALLOC | MEM_F_CLEAR)) {
                NTM_LOG_MESSAGE("Out of memory", "table list", 0, -1, NTM_LOG_GENERAL, nullptr);
                MEM_DISPOSE_PTR(&list);
                return nullptr;
            }
            NTM_TABLE_LIST_ENTRY &e = list[n++];
            e.baseID = b->baseId;
            e.tableID = t->live.d.tableId;
            STR_COPY_MAX(e.name, t->live.d.name, NTM_MAX_TABLE_NAME);
        }
    }
    if (count) *count = uint16_t(n);
    return list;
}

void NTM_BASE_REINDEX_ALL(void)
{
    for (NTM_BASE *b = gBASES; b; b = reinterpret_cast<NTM_BASE *>(b->links.next))
        for (NTM_TABLE *t = b->tables; t; t = nextTable(t)) NTM_BASE_TABLE_REINDEX(b, t->live.d.tableId);
}

/* ---- backups ------------------------------------------------------------------------- */

void NTM_BASE_BACKUP(NTM_BASE *base)
{
    if (!base || base->backupTrans) return;
    const NTM_BASE_SETUP s = NTM_BASE_SETUP_GET(base);
    FT_FSPEC_EXT ext{};
    if (!FT_FSPEC_MAKE(&ext, &s.backupFolder) || !FT_FSPEC_RESOLVE(&ext)) return;
    base->backupTrans =
        NTM_BASE_TRANSACTION_REQUEST(base->baseId, _NTM_BASE_BACKUP, reinterpret_cast<uintptr_t>(base), 0);
}

int32_t _NTM_BASE_BACKUP(uint32_t number, int32_t msg, uintptr_t userData)
{
    auto *base = reinterpret_cast<NTM_BASE *>(userData);
    if (msg == kNTM_TRANSACTION_BEGIN) {
        if (!_NTM_JOB_CREATE(base, 0, NTM_JOB_BACKUP)) {
            NTM_BASE_TRANSACTION_END(base->baseId, number);
            base->backupTrans = 0;
        }
    } else if (msg == kNTM_TRANSACTION_END && base->backupTrans) {
        NTM_BASE_SETUP s = NTM_BASE_SETUP_GET(base);
        CPT_GET(&s.lastBackup);
        NTM_BASE_SETUP_PUT(base, &s);
        _NTM_BASE_SETUP_WRITE(base);
        NTM_TABLE_REG_SAVE(base);
        base->backupTrans = 0;
    }
    return 1;
}

/* ---- status report --------------------------------------------------------------------- */

void NTM_REPORT_STATUS(void)
{
    static const char kSeparator[] = " ==============================";
    for (NTM_BASE *b = gBASES; b; b = reinterpret_cast<NTM_BASE *>(b->links.next)) {
        uint32_t tables = 0, indexes = 0;
        uint64_t cacheBytes = 0;
        for (NTM_TABLE *t = b->tables; t; t = nextTable(t)) {
            tables++;
            indexes += MEM_LLD_COUNT(t->indexes);
            cacheBytes += uint64_t(t->cacheSlotCount) * t->live.d.recordSize;
        }
        const uint32_t jobs = b->reindexCount + b->writeCount + b->readCount + b->maintCount;
        statusLine(kSeparator);
        statusLine(listText(1) + cstr(b->name) + listText(2));
        statusLine(listText(3) + std::to_string(tables));
        statusLine(listText(4) + std::to_string(indexes));
        statusLine(listText(5) + std::to_string(b->openCursCount));
        statusLine(listText(6) + std::to_string(openContainerFiles(b)));
        statusLine(listText(7) + std::to_string(jobs) + " (" + std::to_string(uint64_t(jobs) * sizeof(NTM_JOB)) +
                   " )");
        statusLine(listText(8) + bytesText(b->indexBytes));
        statusLine(listText(9) + bytesText(b->indexBytesLoaded));
        statusLine(listText(10) + bytesText(cacheBytes));
        statusLine(kSeparator);
    }
}
