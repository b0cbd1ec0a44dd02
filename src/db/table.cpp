/*
 * table.cpp -- tables: creation, mounting, relations, conversion,
 * dropping, unmounting, settings, the check and job requests (table.h).
 *
 * Divisions: helpers (records, names, logs); the conversion's work folder;
 * creating; mounting; relations; settings; conversion; dropping and
 * unmounting; checks and requests.
 */
#include "db/table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/core.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/notice.h"
#include "core/resources.h"
#include "core/strings.h"
#include "core/timers.h"
#include "core/tools.h"
#include "db/base.h"
#include "db/container.h"
#include "db/disk.h"
#include "db/durable.h"
#include "db/mountchk.h"
#include "db/idxsearch.h"
#include "db/index.h"
#include "db/journal.h"
#include "db/job.h"
#include "db/opencurs.h"
#include "db/reccache.h"
#include "db/scanjob.h"
#include "db/tablereg.h"

namespace fs = std::filesystem;

namespace {

// Records converted between two looks at the progress bar and the user.
constexpr uint32_t kConvertStride = 64;
// The first byte is the length, 0x0B = 11 for "convert.tmp". commitConversion writes its list
// under this name and renames it when whole, so recoverConversion cannot meet a half-written list
// under the name it looks for.
const uint8_t kConvertMarkTemp[] = "\x0B" "convert.tmp";

NTM_TABLE *nextTable(const NTM_TABLE *t) { return reinterpret_cast<NTM_TABLE *>(t->links.next); }
NTM_INDEX *nextIndex(const NTM_INDEX *x) { return reinterpret_cast<NTM_INDEX *>(x->link.next); }

// Takes a counted string: byte 0 is the length and the characters follow, with no terminator
// needed. The pointer is read at once, so callers must not pass null.
std::string text(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

void logTable(const NTM_TABLE *t, const std::string &line, const char *info, uint32_t number, int32_t code)
{
    NTM_LOG_MESSAGE(line.c_str(), info, number, code, NTM_LOG_TABLE, t);
}

// Relies on the text types having consecutive numbers from STR15 to STR255.
bool isString(uint16_t type) { return type >= NTM_TYPE_STR15 && type <= NTM_TYPE_STR255; }

// A table record with default preferences and the header field; its
// folder found (or made) in the base folder. 0 when either fails.
NTM_TABLE *newTable(NTM_BASE *base, const uint8_t *name, uint32_t tableId, int32_t createFolder)
{
    // The record must start cleared: freeTable and the mount code read null pointers as "not made
    // yet".
    auto *t = static_cast<NTM_TABLE *>(MEM_NEW_PTR(sizeof(NTM_TABLE), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!t) {
        NTM_LOG_MESSAGE("Out of memory", "table", 0, -1, NTM_LOG_TABLE, nullptr);
        return nullptr;
    }
    t->base = base;
    NTM_DISK_PREFS_DEFAULT(t->prefs);
    if (!NTM_DESC_INIT(&t->live, tableId, name)) {
        MEM_DISPOSE_PTR(&t);
        return nullptr;
    }
    uint8_t folderName[256];
    // The folder name is a shortened copy made fit for the file system. The descriptor was
    // initialised from the name as given.
    STR_COPY_MAX(folderName, name, NTM_MAX_TABLE_NAME);
    FT_FIX_FILENAME(folderName);
    CP_FSSPEC f{};
    // With createFolder 0, as in mounting, a missing folder gives null without a log entry; the
    // mount code then looks into the reason itself.
    if (!FT_GET_DIR_ID(&base->folder, folderName, &f, createFolder)) {
        if (createFolder)
            NTM_LOG_MESSAGE("Failed to create directory", text(folderName).c_str(), 0, -1, NTM_LOG_TABLE, nullptr);
        // No file, index or timer exists yet, so the descriptor and the record are all there is to
        // release.
        NTM_DESC_DISPOSE(&t->live);
        MEM_DISPOSE_PTR(&t);
        return nullptr;
    }
    t->folder = f;
    // The containers start in the table's own folder; _NTM_BASE_TABLE_APPLY_PREFS may point them
    // elsewhere later.
    t->containerFolder = f;
    return t;
}

// Everything a table record holds, the record itself last; files are
// closed, nothing is written.
void freeTable(NTM_TABLE **tp)
{
    // Accepts null and half-built tables, so the failure paths of mounting and of buildNewTable
    // can use it. A linked table must be unlinked first, or the base's list would keep a pointer
    // to freed memory.
    NTM_TABLE *t = *tp;
    if (!t) return;
    NTM_DURABLE_SETTLE(t);
    _NTM_DISK_CACHE_DISPOSE(t);
    while (t->indexes) _NTM_IDX_DISPOSE(t->indexes);
    NTM_DISK_CLOSE_FILES(t);
    // The timers belong to fields of this record, so they must be gone before its memory is.
    CP_TIMER_KILL(&t->dataCloseTimer);
    CP_TIMER_KILL(&t->deletedCloseTimer);
    CP_TIMER_KILL(&t->flushTimer);
    MEM_DISPOSE_PTR(&t->recordBuffer);
    NTM_DISK_DAMAGE_FORGET(t);
    NTM_JOURNAL_FORGET(t);
    NTM_DESC_DISPOSE(&t->live);
    NTM_DESC_DISPOSE(&t->view);
    MEM_DISPOSE_PTR(tp);
}

void linkTable(NTM_TABLE *t) { MEM_LLD_LINK_BEFORE(t, &t->base->tables); }
void unlinkTable(NTM_TABLE *t) { MEM_LLD_UNLINK(t, &t->base->tables); }

// Goes through the public request by table id, so repeated requests from the index layer collapse
// into the one job already waiting.
void requestReindex(NTM_TABLE *t)
{
    if (t && t->base) NTM_BASE_TABLE_REINDEX(t->base, t->live.d.tableId);
}

// The index layer asks the table layer for re-index jobs.
void fillIndexHandlers()
{
    // Fills the handler just when the slot is empty, so one installed earlier stays. Creating and
    // mounting both call this before they make their first index.
    if (!gNTM_IDX_HANDLERS.requestReindex) gNTM_IDX_HANDLERS.requestReindex = requestReindex;
}

// Replaces the buffer to match the live record size. A size of 0 counts as success and leaves no
// buffer.
bool allocRecordBuffer(NTM_TABLE *t)
{
    MEM_DISPOSE_PTR(&t->recordBuffer);
    if (!t->live.d.recordSize) return true;
    t->recordBuffer = static_cast<uint8_t *>(MEM_NEW_PTR(t->live.d.recordSize, MEM_F_ALLOC | MEM_F_CLEAR));
    return t->recordBuffer != nullptr;
}

// An empty result means failure. Callers must test it before they append a name: an empty folder
// would turn the work folder into a path relative to the current directory, and that path is later
// removed with all it holds.
std::string folderPath(const CP_FSSPEC *folder)
{
    std::string p;
    return FT_SPEC_TO_PATH(folder, p) == 0 ? p : std::string();
}

// The fixed file name of the table with that ending.
std::string tableFileName(const NTM_TABLE *t, const char *ending)
{
    CP_FSSPEC s;
    NTM_DISK_TABLE_FILE(t, ending, &s);
    return text(s.name);
}

/* ---- the conversion's work folder ----------------------------------------------------- */

// The table's files that a conversion replaces: the data and free-list
// files and every index file. Descriptor, preferences and containers stay.
bool replacedByConversion(const NTM_TABLE *t, const std::string &name)
{
    // The length test comes before the compare so that the start position cannot go below 0. A
    // file named just ".idx" does not count as an index file.
    return name == tableFileName(t, ".dat") || name == tableFileName(t, ".del") ||
           (name.size() > 4 && name.compare(name.size() - 4, 4, ".idx") == 0);
}

// Moves the files a completed conversion lists over the table's, deletes
// the replaced files it does not list, then the work folder. Safe to run
// again after a crash at any point.
bool finishConversion(const NTM_TABLE *t, const fs::path &folder, const fs::path &work)
{
    std::ifstream mark(work / text(NTM_TABLE_CONVERT_DONE));
    std::set<std::string> names;
    // Lines with a slash, and the names "." and "..", are dropped, so each move stays within the
    // work folder and the table folder.
    for (std::string line; std::getline(mark, line);)
        if (!line.empty() && line.find('/') == std::string::npos && line != "." && line != "..") names.insert(line);
    std::error_code ec;
    // The deletions come first. They concern old files with no successor, such as the index file
    // of a field that is no longer indexed; a file named in the list is kept even after it has
    // left the work folder.
    for (const fs::directory_entry &e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && replacedByConversion(t, name) && !names.count(name) &&
            !fs::exists(work / name))
            fs::remove(e.path(), ec);
    }
    bool ok = true;
    for (const std::string &name : names) {
        // This test makes a second run harmless. If a crash came after "a.dat" was moved but
        // before "b.idx", the next run finds "a.dat" listed, so it is not deleted, and gone from
        // the work folder, so it is skipped; then "b.idx" is moved.
        if (!fs::exists(work / name)) continue;   // moved before
        fs::rename(work / name, folder / name, ec);
        // ec is overwritten by each rename, so a failure is kept in ok while the remaining files
        // are still tried.
        if (ec) ok = false;
    }
    // The work folder and its completion mark stay after a failed move, so recoverConversion can
    // try again at the next writable mount.
    if (!ok) return false;
    // Removed last because the mark lies inside it: until here the run can be repeated from the
    // list.
    fs::remove_all(work, ec);
    return !ec;
}

// A work folder left behind: finished when it was complete, else removed.
void recoverConversion(const NTM_TABLE *t)
{
    const std::string folder = folderPath(&t->folder);
    if (folder.empty()) return;
    const fs::path work = fs::path(folder) / text(NTM_TABLE_CONVERT_FOLDER);
    std::error_code ec;
    if (!fs::is_directory(work, ec)) return;
    // The mark decides the direction. With it, some old files may already be replaced, so the way
    // is forward. Without it the table's own files have not been touched, and the unfinished copy
    // can be thrown away.
    if (fs::exists(work / text(NTM_TABLE_CONVERT_DONE), ec)) {
        if (!finishConversion(t, folder, work))
            logTable(t, "Failed to finish conversion", text(t->live.d.name).c_str(), 0, -1);
        return;
    }
    fs::remove_all(work, ec);
}

/* ---- settings (internal forms) ---------------------------------------------------------- */

// Moves a running timer earlier by the seconds a delay got shorter.
void shorten(CP_TIMER *timer, uint32_t oldSeconds, uint32_t newSeconds)
{
    // Only a shorter delay moves the timer: from 30 to 10 seconds it is offset by -20. A longer
    // delay leaves the running timer as it is. The comparison also keeps the unsigned subtraction
    // from wrapping.
    if (timer && newSeconds < oldSeconds) CP_TIMER_OFFSET(timer, 0, -int32_t(oldSeconds - newSeconds));
}

// Changes one setting in the preferences and in what is already running: cache, indexes and
// pending timers. With save set, the preferences are also written unless the table or its files
// are read-only; the setting then holds in memory and the answer is still 1.
int32_t setProperty(NTM_TABLE *t, uint32_t property, uint32_t value, int32_t save)
{
    if (property > NTM_TABLE_PROP_LAST) return 0;
    switch (property) {
    case NTM_TABLE_PROP_CACHE_SIZE:
        // The cache is made first, so the preference keeps its former value when the new size
        // cannot be had.
        if (!_NTM_DISK_CACHE_CREATE(t, value)) return 0;
        NTM_PREF_SET(t, NTM_PREF_CACHE_SIZE, value);
        break;
    case NTM_TABLE_PROP_MEMORY:
        NTM_PREF_SET(t, NTM_PREF_MEMORY, value);
        break;
    case NTM_TABLE_PROP_BLOCK_SIZE:
        NTM_PREF_SET(t, NTM_PREF_BLOCK_SIZE, value);
        for (NTM_INDEX *x = t->indexes; x; x = nextIndex(x)) _NTM_IDX_SET_MAX_BLOK_SIZE(x, value);
        break;
    case NTM_TABLE_PROP_WRITE_DELAY: {
        // The old delay must be read before the preference is overwritten, since shorten needs the
        // difference.
        const uint32_t old = NTM_PREF_GET(t, NTM_PREF_WRITE_DELAY);
        for (NTM_INDEX *x = t->indexes; x; x = nextIndex(x)) {
            for (uint32_t b = 0; b < x->blockCount; b++)
                if (x->blocks[b]->dirty) shorten(x->blocks[b]->writeTimer, old, value);
            // Each index keeps its own copy of the delay, so every index of the table has to be
            // told.
            x->writeDelay = value;
        }
        if (t->flushPending) shorten(t->flushTimer, old, value);
        NTM_PREF_SET(t, NTM_PREF_WRITE_DELAY, value);
        break;
    }
    case NTM_TABLE_PROP_UNLOAD_DELAY: {
        const uint32_t old = NTM_PREF_GET(t, NTM_PREF_UNLOAD_DELAY);
        for (NTM_INDEX *x = t->indexes; x; x = nextIndex(x)) {
            for (uint32_t b = 0; b < x->blockCount; b++)
                if (x->blocks[b]->entries) shorten(x->blocks[b]->unloadTimer, old, value);
            // A delay of 0 is raised to the minimum in the index, while the preference keeps the
            // 0. _NTM_BASE_TABLE_APPLY_PREFS makes the same substitution, so the two must change
            // together.
            x->unloadDelay = value ? value : NTM_TABLE_MIN_UNLOAD_DELAY;
        }
        NTM_PREF_SET(t, NTM_PREF_UNLOAD_DELAY, value);
        break;
    }
    case NTM_TABLE_PROP_KEEP_OPEN: {
        const uint32_t old = NTM_PREF_GET(t, NTM_PREF_KEEP_OPEN);
        // The close timers matter just for files that are open now.
        if (t->dataFile) shorten(t->dataCloseTimer, old, value);
        if (t->deletedFile) shorten(t->deletedCloseTimer, old, value);
        NTM_PREF_SET(t, NTM_PREF_KEEP_OPEN, value);
        break;
    }
    case NTM_TABLE_PROP_NO_FREE_LIST:
        // Reduced to 0 or 1 before it goes into an 8-bit preference; a value of 256 would
        // otherwise lose its only set bit.
        NTM_PREF_SET8(t, NTM_PREF_NO_FREE_LIST, value != 0);
        break;
    }
    if (save && !t->readOnly && !NTM_DISK_FILES_READ_ONLY(t)) _NTM_DISK_SAVE_PREF(t);
    return 1;
}

void setFlags(NTM_TABLE *t, uint32_t values, uint32_t mask)
{
    // Bits outside the settable set are dropped silently, which lets the conversion pass a full
    // mask to restore its flags. With flags 0011, values 0100 and mask 0110, all settable, the
    // result is 0101.
    mask &= NTM_TABLE_F_SETTABLE;
    t->live.d.flags = (t->live.d.flags & ~mask) | (values & mask);
    t->view.d.flags = (t->view.d.flags & ~mask) | (values & mask);
}

// Sets one flag in both descriptors without the settable mask. It serves the flags that mirror
// preferences, and the live and view descriptors must agree on them.
void setFlag(NTM_TABLE *t, uint32_t flag, bool on)
{
    for (NTM_DESC *d : {&t->live, &t->view}) d->d.flags = on ? d->d.flags | flag : d->d.flags & ~flag;
}

// The index of a field, unless it is a container (those are never indexed).
void indexField(NTM_TABLE *t, NTM_FIELD *f)
{
    // The indexed flag is cleared when no index could be made, so a flag that remains set means
    // the index exists. The failure does not stop the table from being created or mounted.
    if (!(f->flags & NTM_FIELD_F_INDEXED)) return;
    if (f->type == NTM_TYPE_CONTAINER || !_NTM_IDX_CREATE(t, f)) f->flags &= ~NTM_FIELD_F_INDEXED;
}

}   // namespace

/* ---- creating ------------------------------------------------------------------------------- */

int32_t NTM_BASE_TABLE_CREATE_BEGIN(NTM_BASE *base, const uint8_t *name, uint32_t tableId)
{
    // A refused table is not made afresh over what it lost.
    if (!base || !name || NTM_TABLE_REFUSED(base, tableId)) return 0;
    fillIndexHandlers();
    NTM_TABLE *t = newTable(base, name, tableId, 1);
    if (!t) return 0;
    // A work folder left in this folder has to be settled before new files are made; a later mount
    // would otherwise move its files over the new table's.
    recoverConversion(t);
    linkTable(t);
    // Field 0 is the record header. Its index is required: without it the creation is undone,
    // whereas a failed index on another field just loses its flag.
    if (!_NTM_IDX_CREATE(t, &t->live.fields[0])) {
        unlinkTable(t);
        freeTable(&t);
        return 0;
    }
    return 1;
}

int32_t NTM_BASE_TABLE_CREATE_FIELD(NTM_BASE *base, uint32_t tableId, uint32_t fieldId, const uint8_t *name,
                                    uint16_t type, uint32_t size, uint32_t flags)
{
    NTM_TABLE *t = _NTM_BASE_TABLE_FIND(base, tableId);
    if (!t) return 0;
    // A record-id field is indexed even when the caller did not ask for it; the log tells of the
    // change and the call goes on.
    if (type == NTM_TYPE_RECID && !(flags & NTM_FIELD_F_INDEXED)) {
        logTable(t,
                 "Relation field needs index (Did it)... (" + text(t->live.d.name) + ", field: " +
                     (name ? text(name) : std::string()) + ")",
                 nullptr, 0, 0);
        flags |= NTM_FIELD_F_INDEXED;
    }
    _NTM_DISK_READERS_WAIT();   // the fields may move
    // The pointer is good until the next field is added, since that may move the array. It is used
    // at once for the index and not kept.
    NTM_FIELD *f = _NTM_BASE_FIELD_ADD(&t->live, fieldId, name, type, size, flags);
    if (!f) return 0;
    indexField(t, f);
    return 1;
}

// Last of the three creation calls, after the begin call and one call for each field. Until it has
// run the view has no fields, so NTM_BASE_TABLE_CREATE_RELATION refuses the table.
int32_t NTM_BASE_TABLE_CREATE_END(NTM_BASE *base, uint32_t tableId)
{
    NTM_TABLE *t = _NTM_BASE_TABLE_FIND(base, tableId);
    if (!t) return 0;
    if (!_NTM_DISK_SAVE_DESC(t)) return 0;
    // The view is copied when all fields are in. A field added to the live descriptor later would
    // not show up in it.
    if (!NTM_DESC_COPY(&t->view, &t->live)) return 0;
    NTM_PREF_SET8(t, NTM_PREF_LIST_ALL, 1);
    _NTM_DISK_LOAD_PREF(t);
    // Must follow the loading: it carries the preferences over into the flags, the cache and the
    // delays of the indexes.
    _NTM_BASE_TABLE_APPLY_PREFS(t);
    _NTM_DISK_RECORD_COUNT(t);
    if (!allocRecordBuffer(t)) return 0;
    base->changed = 1;
    return 1;
}

/* ---- mounting ---------------------------------------------------------------------------------- */

int32_t NTM_BASE_TABLE_MOUNT_EXT(NTM_BASE *base, const uint8_t *name, uint32_t tableId, int32_t readOnly)
{
    if (!base || !name) return 0;
    fillIndexHandlers();
    // A table that held records is never mounted empty: its files are
    // looked at before anything opens (or makes) them.
    NTM_TABLE *t = NTM_TABLE_REFUSED(base, tableId) ? nullptr : newTable(base, name, tableId, 0);
    // Null has two causes here: a table already refused, or one whose record or folder could not
    // be had. The look with a null table runs just for the second.
    if (!t) {
        if (!NTM_TABLE_REFUSED(base, tableId)) NTM_TABLE_MOUNT_LOOK(base, name, tableId, nullptr, 0);
        return 0;
    }
    t->readOnly = readOnly || base->mountReadOnly;
    // Recovery moves and deletes files, so it is left out for read-only use. It must come before
    // the descriptor is loaded, because a finished conversion brings its own descriptor.
    if (!t->readOnly && !base->filesReadOnly) recoverConversion(t);
    const int32_t described = _NTM_DISK_LOAD_DESC(t);
    // The caller's id takes precedence over the id stored in the file.
    if (described) t->live.d.tableId = tableId;
    // The table is not linked yet, so a refusal needs no unlinking, just the release.
    if (!NTM_TABLE_MOUNT_LOOK(base, name, tableId, t, described)) {
        freeTable(&t);
        return 0;
    }
    _NTM_DISK_RECORD_COUNT(t);
    linkTable(t);
    if (!NTM_DESC_COPY(&t->view, &t->live)) {
        unlinkTable(t);
        freeTable(&t);
        return 0;
    }
    // The indexes are made after the view was copied, so a flag that indexField clears in the live
    // descriptor has to be carried over to the view by hand.
    for (uint16_t i = 0; i < t->live.d.fieldCount; i++) {
        NTM_FIELD *f = &t->live.fields[i];
        indexField(t, f);
        t->view.fields[i].flags = f->flags;
    }
    _NTM_DISK_LOAD_PREF(t);
    // Runs after the indexes exist, since it sets the delays on each index it finds in the table's
    // list.
    _NTM_BASE_TABLE_APPLY_PREFS(t);
    allocRecordBuffer(t);
    base->changed = 1;
    // Has to stay the last use of t: a conversion unmounts the table, which frees this record, and
    // mounts a new one.
    _NTM_BASE_CHECK_OLD_STYLE_TABLE(t);   // may replace t
    return 1;
}

int32_t NTM_BASE_TABLE_MOUNT(NTM_BASE *base, const uint8_t *name, uint32_t tableId)
{
    return NTM_BASE_TABLE_MOUNT_EXT(base, name, tableId, 0);
}

// Recognises an old layout by its size: the descriptor is laid out afresh without the relation id
// slots, and a differing record size starts a conversion. The conversion stores a descriptor laid
// out the same way, so the check made by its own remount finds equal sizes and does not convert
// again.
int32_t _NTM_BASE_CHECK_OLD_STYLE_TABLE(NTM_TABLE *t)
{
    if (!t) return 0;
    NTM_DESC rebuilt{};
    if (!NTM_DESC_COPY(&rebuilt, &t->live)) return 0;
    for (uint16_t i = 0; i < rebuilt.d.fieldCount; i++) rebuilt.fields[i].flags &= ~NTM_FIELD_F_RELATION_ID;
    _NTM_BASE_DESC_RELAYOUT(&rebuilt);
    int32_t rc = 1;
    if (rebuilt.d.recordSize != t->live.d.recordSize) {
        // In the current layout each field is followed by a fill byte, the header too, so field 1
        // cannot start before NTM_HEADER_SIZE + 1. A field 1 right at NTM_HEADER_SIZE shows
        // records without fill bytes.
        const int32_t oldLayout = t->live.d.fieldCount > 1 && t->live.fields[1].offset == NTM_HEADER_SIZE;
        logTable(t, "Converting table layout", text(t->live.d.name).c_str(), 0, 0);
        rc = NTM_BASE_TABLE_CONVERT(t->base, t->live.d.tableId, &rebuilt, nullptr, oldLayout, 0);
    }
    NTM_DESC_DISPOSE(&rebuilt);
    return rc;
}

/* ---- relations ------------------------------------------------------------------------------------ */

int32_t NTM_BASE_TABLE_CREATE_RELATION(NTM_BASE *base, uint32_t tableId, uint32_t fieldId, uint32_t relatedTableId,
                                       uint32_t relatedKeyFieldId, uint32_t relatedBaseId)
{
    NTM_TABLE *t = base ? _NTM_BASE_TABLE_FIND(base, tableId) : nullptr;
    if (!t || !relatedKeyFieldId || !t->view.fields) return 0;
    // A related base id of 0 means the related table is in the same base.
    NTM_BASE *relBase = relatedBaseId ? NTM_BASE_FIND(relatedBaseId) : base;
    NTM_TABLE *rt = relBase ? _NTM_BASE_TABLE_FIND(relBase, relatedTableId) : nullptr;
    if (!rt) return 0;
    const NTM_FIELD *key = _NTM_BASE_FIELD_FIND(&rt->live, relatedKeyFieldId);
    if (!key || !_NTM_BASE_FIELD_FIND(&t->view, fieldId)) return 0;
    // A missing index on the related key is logged but does not prevent the relation.
    if (!_NTM_BASE_TABLE_FIND_INDEX(rt, relatedKeyFieldId))
        logTable(t,
                 "Relation field has no index... (" + text(rt->live.d.name) + ", field: " + text(key->name) + ")",
                 nullptr, 0, 0);
    // The base's own id is passed in place of 0. The conversion undoes this when it declares the
    // relations again.
    return _NTM_BASE_VIEW_RELATION(&t->live, &t->view, fieldId, &rt->live, relatedBaseId ? relatedBaseId : base->baseId,
                                   relatedKeyFieldId);
}

/* ---- settings ---------------------------------------------------------------------------------------- */

int32_t NTM_BASE_TABLE_SET_PROPERTY(NTM_BASE *base, uint32_t tableId, uint32_t property,
                                    const uint32_t *valueAddress, uint32_t value, int32_t save)
{
    NTM_TABLE *t = base ? _NTM_BASE_TABLE_FIND(base, tableId) : nullptr;
    if (!t) return 0;
    // A value given by address takes precedence over the plain value argument.
    return setProperty(t, property, valueAddress ? *valueAddress : value, save);
}

int32_t NTM_BASE_TABLE_SET_CACHE_SIZE(NTM_BASE *base, uint32_t tableId, uint32_t bytes)
{
    return NTM_BASE_TABLE_SET_PROPERTY(base, tableId, NTM_TABLE_PROP_CACHE_SIZE, nullptr, bytes, 1);
}

int32_t NTM_BASE_TABLE_SET_FLAGS(NTM_BASE *base, uint32_t tableId, uint32_t values, uint32_t mask)
{
    NTM_TABLE *t = base ? _NTM_BASE_TABLE_FIND(base, tableId) : nullptr;
    if (!t) return 0;
    setFlags(t, values, mask);
    return 1;
}

void _NTM_BASE_TABLE_APPLY_PREFS(NTM_TABLE *t)
{
    if (!t) return;
    // Reset first, so that switching the alternative folder off brings the containers back to the
    // table's folder.
    t->containerFolder = t->folder;
    if (NTM_PREF_GET8(t, NTM_PREF_USE_ALT)) {
        CP_FSSPEC alt;
        // The preferences are a raw byte block, so the folder record is copied out rather than
        // read in place; its offset need not be aligned for the type.
        memcpy(&alt, t->prefs + NTM_PREF_ALT_FOLDER, sizeof alt);
        FT_FSPEC_EXT ext{};
        if (FT_FSPEC_MAKE(&ext, &alt) && FT_FSPEC_RESOLVE(&ext)) t->containerFolder = ext.spec;
        else NTM_PREF_SET8(t, NTM_PREF_USE_ALT, 0);
    }
    // Asks for saving, so an alternative folder just switched off because it could not be resolved
    // is also stored as off, provided the cache can be made and the table is writable.
    setProperty(t, NTM_TABLE_PROP_CACHE_SIZE, NTM_PREF_GET(t, NTM_PREF_CACHE_SIZE), 1);
    setFlag(t, NTM_TABLE_F_PREF_80, NTM_PREF_GET8(t, NTM_PREF_FLAG_80));
    setFlag(t, NTM_TABLE_F_SEARCH_ON_OPEN, NTM_PREF_GET8(t, NTM_PREF_FLAG_100));
    setFlag(t, NTM_TABLE_F_LIST_ALL, NTM_PREF_GET8(t, NTM_PREF_LIST_ALL));
    setFlag(t, NTM_TABLE_F_ENCIPHERED, NTM_PREF_GET8(t, NTM_PREF_ENCIPHER));
    const uint32_t unload = NTM_PREF_GET(t, NTM_PREF_UNLOAD_DELAY);
    for (NTM_INDEX *x = t->indexes; x; x = nextIndex(x)) {
        x->writeDelay = NTM_PREF_GET(t, NTM_PREF_WRITE_DELAY);
        x->unloadDelay = unload ? unload : NTM_TABLE_MIN_UNLOAD_DELAY;
    }
    if (t->base) t->base->changed = 1;
}

/* ---- conversion ------------------------------------------------------------------------------------------ */

namespace {

// Whether a cursor is registered on the table (marked entries do not count).
bool cursorsOpenOn(const NTM_BASE *base, uint32_t tableId)
{
    for (const NTM_OPEN_CURS *e = base->openCursors; e; e = e->next)
        if (e->cursorId && e->tableId == tableId) return true;
    return false;
}

// The value of an old field into a new one of the same kind: the old
// size's bytes as far as the new field holds them, a text no longer than
// the new field takes.
void copyValue(const NTM_FIELD *nf, uint8_t *record, const uint8_t *value, uint32_t oldSize, uint8_t fill)
{
    uint8_t *to = record + nf->offset;
    // The field is cleared first, so a value that grew has zeros behind it.
    memset(to, 0, nf->size);
    memcpy(to, value, std::min(oldSize, nf->size));
    // Byte 0 of a text is its length. A text of length 20 put into a field of size 16 gets 16
    // bytes copied and its length cut from 20 to 15, the most that fits behind the length byte.
    if (isString(nf->type) && nf->size && to[0] > nf->size - 1) to[0] = uint8_t(nf->size - 1);
    // The fill byte lies right behind the value, so a field takes size + 1 bytes of the record.
    to[nf->size] = fill;
}

// One old record into the new layout (see NTM_BASE_TABLE_CONVERT).
void convertRecord(const NTM_DESC *old, const NTM_DESC *nd, const uint8_t *from, uint8_t *to, NTM_CONVERT_HOOK hook,
                   bool oldLayout, std::vector<uint8_t> &scratch)
{
    // The whole record is zeroed, fill bytes included, so a field that receives no value below
    // reads as not filled.
    memset(to, 0, nd->d.recordSize);
    memcpy(to, from, NTM_HEADER_SIZE);
    to[NTM_HEADER_SIZE] = oldLayout ? NTM_FILL_FILLED : from[NTM_HEADER_SIZE];
    for (uint16_t i = 1; i < old->d.fieldCount; i++) {
        const NTM_FIELD &of = old->fields[i];
        // Fields are matched by id, not by name or position. A renamed or moved field keeps its
        // values, and an old field whose id is gone is left out.
        const NTM_FIELD *nf = NTM_DESC_FIELD_GET(nd, of.fieldId);
        if (!nf || nf->type == NTM_TYPE_RECORD) continue;
        // The sum is made in 64 bits so that it cannot wrap. A field at offset 40 with size 16
        // needs 57 bytes with its fill byte and 56 in the old layout; in a record of 56 bytes it
        // is thus read just as old layout.
        if (uint64_t(of.offset) + of.size + (oldLayout ? 0 : 1) > old->d.recordSize) continue;
        // Works on a copy, since the length may be corrected below. An old text of length 6
        // holding "Hello" and a zero has its zero at scratch[6], and its length becomes 5.
        scratch.assign(from + of.offset, from + of.offset + of.size);
        const uint8_t fill = oldLayout ? NTM_FILL_FILLED : from[of.offset + of.size];
        // Older tables kept a terminating zero in their first text.
        if (oldLayout && i == 1 && of.type >= NTM_TYPE_STR15 && of.type <= NTM_TYPE_PASSWORD && !scratch.empty() &&
            scratch[0] > 0 && scratch[0] < scratch.size() && scratch[scratch[0]] == 0)
            scratch[0]--;
        // Texts of different text types are copied directly too, with copyValue cutting them to
        // size. Other type changes need the hook; without one, or when it returns 0, the field
        // stays zeroed and not filled.
        if (of.type == nf->type || (isString(of.type) && isString(nf->type))) {
            copyValue(nf, to, scratch.data(), of.size, fill);
        } else if (hook) {
            std::vector<uint8_t> out(nf->size, 0);
            if (hook(old->d.tableId, of.fieldId, scratch.data(), of.type, of.size, out.data(), nf->type, nf->size)) {
                memcpy(to + nf->offset, out.data(), nf->size);
                to[nf->offset + nf->size] = NTM_FILL_FILLED;
            }
        }
    }
}

// Stores a converted record in the new table and enters it in every
// index; a key made unique is stored as made.
bool insertConverted(NTM_TABLE *nt, uint8_t *record)
{
    // NTM_NONE asks for a new slot. The first save puts its number into n, which the index entries
    // and the second save then use.
    uint32_t n = NTM_NONE;
    if (!_NTM_DISK_SAVE_RECORD(nt, record, &n, 1)) return false;
    bool changed = false;
    for (NTM_INDEX *x = nt->indexes; x; x = nextIndex(x)) {
        const int32_t rc = _NTM_IDX_INSERT(x, record, n, 0, 0, 0, x->field.fieldId != NTM_HEADER_ID);
        if (rc == NTM_IDX_FAILED) return false;
        // An index may alter the key in the record buffer, which makes the stored copy out of
        // date. The record is saved once more after all the indexes have seen it, not after each.
        if (rc == NTM_IDX_MADE_UNIQUE) changed = true;
    }
    return !changed || _NTM_DISK_SAVE_RECORD(nt, record, &n, 0);
}

// The new table in the work folder: descriptor, preferences, empty
// indexes. 0 when it cannot be made.
NTM_TABLE *buildNewTable(NTM_TABLE *t, const CP_FSSPEC *work, const NTM_DESC *newDesc)
{
    // Built by hand rather than with newTable, because the folder is the work folder and the
    // fields come from the caller. The table is not linked into the base, so a lookup by id still
    // finds the old one.
    auto *nt = static_cast<NTM_TABLE *>(MEM_NEW_PTR(sizeof(NTM_TABLE), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!nt) return nullptr;
    nt->base = t->base;
    nt->folder = *work;
    // Containers are not converted: the new table refers to the same container folder as the old.
    nt->containerFolder = t->containerFolder;
    memcpy(nt->prefs, t->prefs, sizeof nt->prefs);
    if (!NTM_DESC_COPY(&nt->live, newDesc) || !nt->live.d.fieldCount) {
        freeTable(&nt);
        return nullptr;
    }
    nt->live.d.tableId = t->live.d.tableId;
    STR_COPY_MAX(nt->live.d.name, t->live.d.name, NTM_MAX_TABLE_NAME);   // the folder and files keep their names
    for (uint16_t i = 0; i < nt->live.d.fieldCount; i++) {
        NTM_FIELD *f = &nt->live.fields[i];
        // Relations are not part of the stored table. They are removed here and declared again by
        // the conversion after the remount.
        f->flags &= ~NTM_FIELD_F_RELATION_ID;
        f->relTable = f->relIndex = f->relKey = f->relBase = 0;
        if (!(f->flags & NTM_FIELD_F_INDEXED) || f->type == NTM_TYPE_CONTAINER) {
            f->flags &= ~NTM_FIELD_F_INDEXED;
            continue;
        }
        if (!_NTM_IDX_CREATE_EXT(nt, f, 0, 0)) {
            freeTable(&nt);
            return nullptr;
        }
    }
    // Needed because removing the relation id flags changes the offsets. It has to come before the
    // descriptor is saved and before the first record is converted.
    _NTM_BASE_DESC_RELAYOUT(&nt->live);
    _NTM_DISK_RECORD_COUNT(nt);   // a fresh data file: header only
    // The preferences are saved here, before copyRecords switches off the free list in nt's
    // memory, so the stored setting remains that of the old table.
    if (!_NTM_DISK_SAVE_DESC(nt) || !_NTM_DISK_SAVE_PREF(nt)) {
        freeTable(&nt);
        return nullptr;
    }
    return nt;
}

// Copies the old table's records into nt; false on a failed read or
// insert, or when the user cancels.
bool copyRecords(NTM_TABLE *t, NTM_TABLE *nt, NTM_CONVERT_HOOK hook, bool oldLayout)
{
    const uint32_t count = _NTM_DISK_RECORD_COUNT(t);
    uint8_t title[256];
    GET_IND_STRING(title, NTM_TABLE_STRINGS, NTM_TABLE_STR_CONVERT_TITLE);
    uint8_t tail[80];
    STR_C2P(" - ", tail);
    STR_ADD(tail, t->live.d.name);
    STR_ADD(title, tail);
    CP_PROGRESS *progress = CP_PROGRESS_OPEN(title);
    // The buffers are made once and reused for all records; convertRecord clears the target each
    // time.
    std::vector<uint8_t> from(t->live.d.recordSize), to(nt->live.d.recordSize), scratch;
    // The new table has no free slots: records go to the end without a
    // look at its (empty) free list for each one.
    NTM_PREF_SET8(nt, NTM_PREF_NO_FREE_LIST, 1);
    bool ok = true;
    for (uint32_t n = 0; n < count && ok; n++) {
        // A record that cannot be read fails the whole conversion. The old table then stays in
        // use, instead of a new one that lacks the record.
        if (!_NTM_DISK_LOAD_RECORD_TO_BUF(t, n, from.data())) {
            ok = false;
            break;
        }
        // The record's flags are the 32-bit word at byte 4 of its header. Deleted slots are passed
        // over, so the new file can hold fewer slots than the old.
        const uint32_t flags = NTM_GET<uint32_t>(from.data() + 4);
        if (flags & NTM_REC_F_DELETED) continue;
        // A slot reserved but never written holds no record.
        if (!oldLayout && t->live.d.recordSize > NTM_HEADER_SIZE && !(from[NTM_HEADER_SIZE] & NTM_FILL_FILLED)) continue;
        convertRecord(&t->live, &nt->live, from.data(), to.data(), hook, oldLayout, scratch);
        if (!insertConverted(nt, to.data())) {
            logTable(t, "Conversion: record not copied", nullptr, NTM_GET<uint32_t>(to.data()), -1);
            ok = false;
        }
        if (n % kConvertStride == 0) {
            CP_PROGRESS_DRAW(progress, count, n);
            // A cancel takes the same way out as an error, and the caller discards the work
            // folder.
            if (CP_CORE_USER_ABORTED()) ok = false;
        }
    }
    CP_PROGRESS_CLOSE(progress);
    return ok;
}

// Writes the completion mark listing the new table's files: the moment the
// new files become the table.
bool commitConversion(const fs::path &work)
{
    std::vector<std::string> names;
    std::error_code ec;
    // The names are gathered before the mark's temporary file is made, so it does not list itself.
    // The new descriptor and preferences are in the list as well and replace the old ones.
    for (const fs::directory_entry &e : fs::directory_iterator(work, ec))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    if (ec) return false;
    const fs::path temp = work / text(kConvertMarkTemp);
    {
        // The inner block closes the stream before the rename. The flush comes before the test, so
        // a write error such as a full disk is noticed while the old table is still untouched.
        std::ofstream out(temp, std::ios::trunc);
        for (const std::string &n : names) out << n << '\n';
        out.flush();
        if (!out) return false;
    }
    fs::rename(temp, work / text(NTM_TABLE_CONVERT_DONE), ec);
    return !ec;
}

// Relations of the old view, declared again on the remounted table.
struct Relation {
    // Held by value, because unmounting frees the view they are read from. key is the field id in
    // the related table.
    uint32_t fieldId, table, key, base;
};

}   // namespace

int32_t NTM_BASE_TABLE_CONVERT(NTM_BASE *base, uint32_t tableId, const NTM_DESC *newDesc, NTM_CONVERT_HOOK hook,
                               int32_t oldLayout, int32_t force)
{
    if (!base || !newDesc || !newDesc->fields) return 0;
    // 1. No job may work on the base's tables meanwhile.
    while (base->reindexJobs || base->writeJobs || base->maintJobs) {
        _NTM_BASE_IDLE(base->uid);
        CP_CORE_YIELD_TO_ALL();   // delays and the monitor run meanwhile
        if (CP_CORE_USER_ABORTED()) return 0;
    }
    // Looked up after the wait: other work runs during the yields and may have replaced or
    // unmounted the table.
    NTM_TABLE *t = _NTM_BASE_TABLE_FIND(base, tableId);
    if (!t) return 0;
    if (t->readOnly || NTM_DISK_FILES_READ_ONLY(t)) {
        logTable(t, "Conversion refused: table is read-only", text(t->live.d.name).c_str(), 0, -1);
        return 0;
    }
    // 2. Cursors on the table see the old layout.
    if (!force && cursorsOpenOn(base, tableId) && !TEST_KEYMODIFIER(0)) {
        CP_NOTICE_ALERT(nullptr, NTM_TABLE_STRINGS, NTM_TABLE_STR_CONVERT_REFUSED);
        return 0;
    }
    // 3. The old files whole on disk, no journal to replay over the new.
    _NTM_DISK_CACHE_SAVE(t);
    for (NTM_INDEX *x = t->indexes; x; x = nextIndex(x)) _NTM_IDX_SAVE(x);
    // When the journal cannot be retired the conversion ends here, with the table still mounted
    // and nothing replaced.
    if (!NTM_JOURNAL_RETIRE(t)) return 0;
    NTM_DISK_CLOSE_FILES(t);

    const std::string folder = folderPath(&t->folder);
    CP_FSSPEC workSpec{};
    if (folder.empty()) return 0;
    const fs::path work = fs::path(folder) / text(NTM_TABLE_CONVERT_FOLDER);
    std::error_code ec;
    // Must be empty before the start, because commitConversion lists every regular file it finds
    // in the work folder as part of the new table.
    fs::remove_all(work, ec);
    if (!FT_GET_DIR_ID(&t->folder, NTM_TABLE_CONVERT_FOLDER, &workSpec, 1)) {
        NTM_LOG_MESSAGE("Failed to create directory", text(NTM_TABLE_CONVERT_FOLDER).c_str(), 0, -1, NTM_LOG_TABLE, t);
        return 0;
    }
    // 4. and 5. The new table beside the old one, every live record copied.
    NTM_TABLE *nt = buildNewTable(t, &workSpec, newDesc);
    bool ok = nt && copyRecords(t, nt, hook, oldLayout);
    if (nt) {
        for (NTM_INDEX *x = nt->indexes; x; x = nextIndex(x)) {
            _NTM_IDX_SAVE(x);
            // An index still marked as changed after its save was not written, which fails the
            // conversion. The loop goes on so that the other indexes are handled too.
            ok = ok && !x->changed;
        }
        // Releasing the new table closes its files, which has to happen before they are listed and
        // moved.
        freeTable(&nt);
    }
    // Copying opened the old table's files again.
    NTM_DISK_CLOSE_FILES(t);
    // Up to a successful commit, removing the work folder is enough to go back, since the old
    // files have not been replaced.
    if (!ok || !commitConversion(work)) {
        fs::remove_all(work, ec);
        logTable(t, "Conversion failed, table unchanged", text(t->live.d.name).c_str(), 0, -1);
        return 0;
    }

    // 6. The new files become the table; relations and flags as before.
    std::vector<Relation> relations;
    for (uint16_t i = 0; t->view.fields && i < t->view.d.fieldCount; i++) {
        const NTM_FIELD &f = t->view.fields[i];
        if (f.relTable) relations.push_back({f.fieldId, f.relTable, f.relKey, f.relBase});
    }
    // Flags, read-only state and name are copied out because the unmount below frees t.
    const uint32_t flags = t->live.d.flags;
    const uint8_t readOnly = t->readOnly;
    uint8_t name[64];
    STR_COPY_MAX(name, t->live.d.name, NTM_MAX_TABLE_NAME);
    // The old table has to be unmounted before the files change places: it saves its cache and
    // indexes on the way out, and later that would land in the new files.
    _NTM_BASE_TABLE_UNMOUNT(base, t);
    // finishConversion uses its table just to work out file names, so a record holding the base
    // and an initialised descriptor is enough.
    NTM_TABLE probe{};
    probe.base = base;
    NTM_DESC_INIT(&probe.live, tableId, name);
    const bool moved = finishConversion(&probe, folder, work);
    NTM_DESC_DISPOSE(&probe.live);
    // If the moves failed, the completion mark is still in the work folder and a later writable
    // mount picks up from there.
    if (!moved || !NTM_BASE_TABLE_MOUNT_EXT(base, name, tableId, readOnly)) {
        NTM_LOG_MESSAGE("Failed to mount converted table", text(name).c_str(), 0, -1, NTM_LOG_TABLE, nullptr);
        return 0;
    }
    // The relations hold the resolved base id, so the table's own base is turned back into the 0
    // that the call takes for "same base".
    for (const Relation &r : relations)
        NTM_BASE_TABLE_CREATE_RELATION(base, tableId, r.fieldId, r.table, r.key, r.base == base->baseId ? 0 : r.base);
    NTM_BASE_TABLE_SET_FLAGS(base, tableId, flags, 0xFFFFFFFFu);
    base->changed = 1;
    return 1;
}

int32_t NTM_BASE_TABLE_ADD_FIELD(NTM_BASE *base, uint32_t tableId, uint32_t fieldId, const uint8_t *name,
                                 uint16_t type, uint32_t size, uint32_t flags)
{
    NTM_TABLE *t = base ? _NTM_BASE_TABLE_FIND(base, tableId) : nullptr;
    if (!t) return 0;
    // A size of 0 stands for the type's standard size, which has to be known for the comparison
    // below.
    uint32_t standard = size;
    if (!standard) _NTM_BASE_FIELD_SIZE_BY_TYPE(type, &standard);
    const int32_t at = NTM_DESC_FIELD_INDEX(&t->live, fieldId);
    // A field that already has this type and size counts as done; name and flags are not compared.
    if (at >= 0 && t->live.fields[at].type == type && t->live.fields[at].size == standard) return 1;
    NTM_DESC copy{};
    if (!NTM_DESC_COPY(&copy, &t->live)) return 0;
    if (at > 0) {
        // Closes the gap the old field leaves: with 5 fields and the field at index 2, 5 - 2 - 1 =
        // 2 descriptors move down. The field is then added again under the same id, so the
        // conversion carries its values over when the type is the same or both are texts.
        memmove(copy.fields + at, copy.fields + at + 1, (copy.d.fieldCount - at - 1) * sizeof(NTM_FIELD));
        copy.d.fieldCount--;
        _NTM_BASE_DESC_RELAYOUT(&copy);
    }
    int32_t rc = 0;
    // Index 0 is the record header, which cannot be replaced, so the call returns 0 for it.
    if (at != 0 && _NTM_BASE_FIELD_ADD(&copy, fieldId, name, type, size, flags))
        rc = NTM_BASE_TABLE_CONVERT(base, tableId, &copy, nullptr, 0, 0);
    NTM_DESC_DISPOSE(&copy);
    return rc;
}

int32_t NTM_BASE_CONVERT(NTM_BASE *base)
{
    if (!base) return 0;
    // The ids are gathered first, because each conversion frees the table's record and mounts a
    // new one, which would break a walk along the list.
    std::vector<uint32_t> ids;
    for (NTM_TABLE *t = base->tables; t; t = nextTable(t)) ids.push_back(t->live.d.tableId);
    int32_t ok = 1;
    for (uint32_t id : ids) {
        NTM_TABLE *t = _NTM_BASE_TABLE_FIND(base, id);
        NTM_DESC same{};
        if (!t || !NTM_DESC_COPY(&same, &t->live)) {
            ok = 0;
            continue;
        }
        // The target is the table's own descriptor, so this rewrites the data file without its
        // deleted slots and builds the indexes anew. Force is set, so open cursors do not stop it,
        // and one failure does not keep the other tables from being converted.
        if (!NTM_BASE_TABLE_CONVERT(base, id, &same, nullptr, 0, 1)) ok = 0;
        NTM_DESC_DISPOSE(&same);
    }
    return ok;
}

/* ---- dropping and unmounting ---------------------------------------------------------------------------------- */

int32_t _NTM_BASE_TABLE_DROP(NTM_TABLE *t)
{
    if (!t || !t->base) return 0;
    // Disposed without saving, since the records are about to be deleted.
    _NTM_DISK_CACHE_DISPOSE(t);
    NTM_JOURNAL_RETIRE(t);   // a table made again under the name never gets these images
    NTM_DISK_CLOSE_FILES(t);
    for (const char *ending : {".dat", ".del"}) {
        CP_FSSPEC s;
        NTM_DISK_TABLE_FILE(t, ending, &s);
        FT_DELETE(&s);
    }
    while (NTM_INDEX *x = t->indexes) {
        // The index's file goes first, because x is no longer valid after the disposal.
        _NTM_IDX_REMOVE(x);
        _NTM_IDX_DISPOSE(x);
    }
    NTM_BASE *base = t->base;
    const uint32_t id = t->live.d.tableId;
    STR63 name;
    // Id and name are copied because the unmount frees t.
    STR_COPY_MAX(name, t->live.d.name, NTM_MAX_TABLE_NAME);
    _NTM_BASE_TABLE_UNMOUNT(base, t);
    // Has to follow the unmount, which makes its own note of the table; this one then records 0
    // slots.
    NTM_TABLE_REG_NOTE_SLOTS(base, id, name, 0);   // nothing of it is lost
    return 1;
}

int32_t NTM_BASE_TABLE_UNMOUNT(NTM_BASE *base, uint32_t tableId)
{
    NTM_TABLE *t = base ? _NTM_BASE_TABLE_FIND(base, tableId) : nullptr;
    return t ? _NTM_BASE_TABLE_UNMOUNT(base, t) : 0;
}

// Jobs of a table that goes: ended now, so none keeps a pointer to it.
static void endJobsOf(NTM_BASE *base, const NTM_TABLE *t)
{
    // The jobs are gathered before any is ended, because killing them changes the lists being
    // walked.
    std::vector<NTM_JOB *> ending;
    for (NTM_JOB *list : {base->reindexJobs, base->writeJobs, base->readJobs, base->maintJobs})
        for (NTM_JOB *j = list; j; j = j->next)
            if (j->table == t) ending.push_back(j);
    for (NTM_JOB *j : ending) {
        _NTM_JOB_ABORT(j);
        _NTM_JOB_KILL(j);
    }
}

int32_t _NTM_BASE_TABLE_UNMOUNT(NTM_BASE *base, NTM_TABLE *t)
{
    if (!base || !t) return 0;
    _NTM_JOB_SCANS_APART_DROP(base);   // its scans may read the table
    _NTM_JOB_COMMIT(base);   // answered writes name the table
    endJobsOf(base, t);
    _NTM_DISK_CACHE_SAVE(t);
    for (NTM_INDEX *x = t->indexes; x; x = nextIndex(x)) {
        // A read-only table is not written: its indexes are just marked unchanged.
        if (!t->readOnly) _NTM_IDX_SAVE(x);
        else x->changed = 0;
    }
    // Everything on the device before the base may be marked closed.
    if (!NTM_DURABLE_SYNC_ALL(t)) base->unclean = 1;
    // Taken while the table record is still whole, before its files and indexes go.
    NTM_TABLE_REG_NOTE(t);
    NTM_DISK_CLOSE_FILES(t);
    while (NTM_INDEX *x = t->indexes) _NTM_IDX_DISPOSE(x);
    // Unlinked before it is freed, so the base's list does not lead to freed memory.
    unlinkTable(t);
    freeTable(&t);
    base->changed = 1;
    return 1;
}

/* ---- checks and requests --------------------------------------------------------------------------------------- */

int32_t NTM_BASE_TABLE_CHECK(NTM_BASE *base, uint32_t tableId)
{
    NTM_TABLE *t = base ? _NTM_BASE_TABLE_FIND(base, tableId) : nullptr;
    if (!t) return 0;
    if (!t->indexes) return 1;
    // Counted in signed 64 bits. 100 slots with 8 deleted give 92 expected entries; 10 slots with
    // 12 listed as deleted give -2, which matches no entry count, where unsigned 32-bit arithmetic
    // would wrap to a large number.
    const int64_t live = int64_t(_NTM_DISK_RECORD_COUNT(t)) - int64_t(_NTM_DISK_DEL_COUNT(t));
    const uint32_t entries = _NTM_IDX_COUNT(t->indexes);
    // After a session that did not close the base, or when the counts or
    // positions disagree, the indexes and free list are compared whole.
    if (!base->unclean && live == int64_t(entries) && NTM_MOUNT_POSITIONS_OK(t)) return 1;
    // A read-only table is accepted as it is and no re-index is requested for it.
    if (t->readOnly || NTM_MOUNT_CHECK(t, nullptr)) return 1;
    const std::string info = "T=" + std::to_string(live) + " , I=" + std::to_string(entries);
    NTM_LOG_MESSAGE("Starting Re-Index ", info.c_str(), 0, 0, NTM_LOG_TABLE, t);
    NTM_BASE_TABLE_REINDEX(base, tableId);
    // The answer 0 tells that the table did not pass; the re-index has been requested as a job,
    // not completed here.
    return 0;
}

int32_t NTM_BASE_TABLE_REINDEX(NTM_BASE *base, uint32_t tableId)
{
    if (!base) return 0;
    // A re-index job for the same table already in the list answers the request, so asking twice
    // does not queue the work twice.
    for (NTM_JOB *j = base->reindexJobs; j; j = j->next)
        if (j->kind == NTM_JOB_REINDEX && j->table && j->table->live.d.tableId == tableId) return 1;
    return _NTM_JOB_CREATE(base, tableId, NTM_JOB_REINDEX) != nullptr;
}

int32_t NTM_BASE_TABLE_PACK(NTM_BASE *base, uint32_t tableId, int32_t withContainers)
{
    NTM_TABLE *t = base ? _NTM_BASE_TABLE_FIND(base, tableId) : nullptr;
    if (!t || !_NTM_JOB_CREATE(base, tableId, NTM_JOB_PACK)) return 0;
    // The containers are packed by a direct call for each container field, apart from the job that
    // packs the records.
    if (withContainers)
        for (uint16_t i = 0; i < t->live.d.fieldCount; i++)
            if (t->live.fields[i].type == NTM_TYPE_CONTAINER) _NTM_CONT_DATA_PACK(t, t->live.fields[i].fieldId, 0);
    return 1;
}

uint8_t *NTM_BASE_TABLE_GET_INDEX_DATA(NTM_BASE *base, uint32_t tableId, uint32_t keyFieldId, uint32_t *count)
{
    // Set to 0 first, so an unknown table or a field without an index gives null together with a
    // count of 0. count itself may be null.
    if (count) *count = 0;
    NTM_TABLE *t = base ? _NTM_BASE_TABLE_FIND(base, tableId) : nullptr;
    NTM_INDEX *x = t ? _NTM_BASE_TABLE_FIND_INDEX(t, keyFieldId) : nullptr;
    return x ? NTM_IDX_GET_ALL_DATA(x, count) : nullptr;
}
