/*
 * log.cpp -- CP_LOG_: log files (see log.h for the records and formats).
 *
 * Divisions, in order: settings; names, times and the index format; logs
 * (records, writing, disposal); timers (rotation and deletion); file access.
 *
 * Invariants:
 *  (1) a log's file is open only between a write and the next rotation
 *      boundary or disposal; the next write opens a new one.
 *  (2) index[0..indexCount) lists the files made by rotation, oldest first;
 *      only names found there are ever deleted, and only plain names (no
 *      "/", not "." or "..") that the log's own rotation could have made.
 *  (3) each timer variable is null exactly when its asynchronous record is
 *      gone (fired or aborted).
 *  (4) a log has pending lines only while its file is open; they reach the
 *      file before it closes, unless the close drops its writes.
 */
#include "core/log.h"

#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/datetext.h"
#include "core/files.h"
#include "core/filesio.h"
#include "core/fsobj.h"
#include "core/logflush.h"
#include "core/logwriter.h"
#include "core/message.h"
#include "core/objurl.h"
#include "core/prefs.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/timers.h"

CP_LOG_REC *gCP_LOGS;
uint32_t gCP_LOG_ID;

namespace {
constexpr int32_t kKeepDays[6] = {1, 2, 5, 7, 14, 28};
constexpr uint32_t kNameMax = 32;        // log and index names
constexpr uint32_t kRotatedNameMax = 14;
constexpr uint32_t kReopenSeconds = 10;
constexpr uint32_t kFileNameMax = 35;    // index entries
constexpr uint32_t kCreator = CP_FOURCC("ttxt"), kType = CP_FOURCC("TEXT");
const uint8_t kDatePattern[] = {4, 'm', 'm', 'd', 'd'};
const uint8_t kTimePattern[] = {6, 'H', 'H', 'M', 'M', 'S', 'S'};

void pset(uint8_t *dst, const char *src, uint32_t max)
{
    const size_t n = strnlen(src, max);
    dst[0] = uint8_t(n);
    memcpy(dst + 1, src, n);
}

std::string pstr(const uint8_t *p, uint32_t max)
{
    const uint32_t n = p[0] < max ? p[0] : max;
    return std::string(reinterpret_cast<const char *>(p + 1), n);
}

int32_t periodRow(int32_t period)
{
    // A code out of range (from a damaged record) counts as 24 hours.
    return period >= 1 && period <= 6 ? period - 1 : 5;
}
}  // namespace

const uint8_t gCP_LOG_NEW_INTERVAL[6][24] = {
    { 1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,  0},   // 1 h
    { 2,  2,  4,  4,  6,  6,  8,  8, 10, 10, 12, 12, 14, 14, 16, 16, 18, 18, 20, 20, 22, 22,  0,  0},   // 2 h
    { 4,  4,  4,  4,  8,  8,  8,  8, 12, 12, 12, 12, 16, 16, 16, 16, 20, 20, 20, 20,  0,  0,  0,  0},   // 4 h
    { 6,  6,  6,  6,  6,  6, 12, 12, 12, 12, 12, 12, 18, 18, 18, 18, 18, 18,  0,  0,  0,  0,  0,  0},   // 6 h
    {12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0},   // 12 h
    { 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0},   // 24 h
};

/* ---- settings ------------------------------------------------------------- */

int32_t CP_LOG_SETTINGS_INIT(CP_LOG_SETTINGS *s)
{
    if (!s) return 0;
    memset(s, 0, sizeof *s);
    CP_FSSPEC folder;
    if (!FT_GET_SYSTEM_PATH(2, &folder, ap.settingsFolder[0] ? ap.settingsFolder : nullptr) ||
        !CP_FS_OBJ_OBJURL_FROM_FSPEC(&folder, s->folder, 2)) {
        memset(s->folder, 0, sizeof s->folder);
        return 0;
    }
    pset(s->name, "log file", kNameMax);
    pset(s->indexName, "log file", kNameMax);
    s->period = 1;
    s->keep = 1;
    return 1;
}

void _CP_LOG_SETTINGS_CLEAN_NAME(uint8_t *name)
{
    if (!name) return;
    STR_CLEANUP_EXTENDED(name, 6);
    for (uint32_t i = 1; i <= name[0]; i++)
        if (name[i] == '.') {
            name[0] = uint8_t(i - 1);
            break;
        }
    FT_FIX_FILENAME(name);
}

void CP_LOG_SETTINGS_SWAP(CP_LOG_SETTINGS *s)
{
    if (!s) return;
    s->period = CORE_BE(s->period);
    s->keep = CORE_BE(s->keep);
}

/* ---- names, times and the index format ---------------------------------------- */

int32_t _CP_LOG_KEEP_DAYS(int32_t keep)
{
    return keep >= 1 && keep <= 6 ? kKeepDays[keep - 1] : 56;
}

void _CP_LOG_NEXT_FILE_TIME(const CPT *now, int32_t period, CPT *due)
{
    if (!now || !due) return;
    *due = *now;
    due->hours = gCP_LOG_NEW_INTERVAL[periodRow(period)][now->hours < 24 ? now->hours : 23];
    due->minutes = due->seconds = due->frames = 0;
    if (due->hours == 0) due->day++;
}

void _CP_LOG_FILE_NAME(const CP_LOG_SETTINGS *s, const CPT *now, uint8_t *name)
{
    if (!name) return;
    name[0] = 0;
    if (!s) return;
    std::string n = pstr(s->name, kNameMax);
    if (s->rotate) {
        if (n.size() > kRotatedNameMax) n.resize(kRotatedNameMax);
        uint8_t date[256], time[256];
        CPT_TO_FORMAT_STRING(now, kDatePattern, date);
        CPT_TO_FORMAT_STRING(now, kTimePattern, time);
        n += '_';
        n += pstr(date, 255);
        n += '_';
        n += pstr(time, 255);
    }
    n += ".txt";
    pset(name, n.c_str(), kFileNameMax);
}

// The entry count of index bytes, -1 when they are no index.
static int64_t indexCount(const uint8_t *bytes, size_t size, bool *foreign)
{
    *foreign = false;
    if (!bytes || size < 4) return -1;
    const size_t stride = sizeof(CP_LOG_INDEX_ENTRY);
    const uint32_t n = CORE_GET_BE32(bytes);
    if (n >= CP_LOG_INDEX_TRUSTED_MAX) {
        // Take the count from the size; a different count means the other
        // byte order wrote it.
        if ((size - 4) % stride != 0) return -1;
        const size_t bySize = (size - 4) / stride;
        *foreign = bySize != n;
        return int64_t(bySize);
    }
    return (size - 4) / stride < n ? -1 : int64_t(n);   // body shorter than its count: unreadable
}

uint32_t _CP_LOG_INDEX_PARSE(const uint8_t *bytes, size_t size, CP_LOG_INDEX_ENTRY **entries)
{
    if (!entries) return 0;
    *entries = nullptr;
    const size_t stride = sizeof(CP_LOG_INDEX_ENTRY);
    bool foreign = false;
    const int64_t count = indexCount(bytes, size, &foreign);
    if (count <= 0 || uint64_t(count) > UINT32_MAX / stride) return 0;
    const auto n = uint32_t(count);
    auto *out = static_cast<CP_LOG_INDEX_ENTRY *>(MEM_NEW_PTR(uint32_t(n * stride), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!out) return 0;
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t *e = bytes + 4 + size_t(i) * stride;
        CP_LOG_INDEX_ENTRY &d = out[i];
        memcpy(&d.opened, e, 4);
        d.opened.day = int32_t(CORE_GET_BE32(e + 4));
        if (foreign) CPT_SWIXEL(&d.opened);
        memcpy(d.name, e + 8, sizeof d.name);
        if (d.name[0] > kFileNameMax) d.name[0] = kFileNameMax;
    }
    *entries = out;
    return n;
}

uint8_t *_CP_LOG_INDEX_BUILD(const CP_LOG_INDEX_ENTRY *entries, uint32_t count, size_t *size)
{
    const size_t stride = sizeof(CP_LOG_INDEX_ENTRY);
    const size_t total = 4 + size_t(count) * stride;
    auto *b = static_cast<uint8_t *>(MEM_NEW_PTR(uint32_t(total), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!b) return nullptr;
    CORE_PUT_BE32(b, count);
    for (uint32_t i = 0; i < count; i++) {
        uint8_t *e = b + 4 + size_t(i) * stride;
        memcpy(e, &entries[i].opened, 4);
        CORE_PUT_BE32(e + 4, uint32_t(entries[i].opened.day));
        memcpy(e + 8, entries[i].name, sizeof entries[i].name);
    }
    if (size) *size = total;
    return b;
}

/* ---- logs ----------------------------------------------------------------------- */

namespace {
// A log as this file makes it: the record the header shows, then the lines
// not yet handed to the file.
struct LogWithLines {
    CP_LOG_REC rec;
    uint8_t *pending;         // a CP_LOG_BUFFER_GET buffer, or null
    uint32_t pendingLength;
    uint32_t flushDue;        // ticks: handed over at the idle pass after
};
static_assert(std::is_standard_layout_v<LogWithLines>, "the record must start the block");

LogWithLines &lines(CP_LOG_REC *log) { return *reinterpret_cast<LogWithLines *>(log); }
}  // namespace

CP_LOG_REC *_CP_LOG_FIND_BY_ID(uint32_t id)
{
    for (CP_LOG_REC *l = gCP_LOGS; l; l = reinterpret_cast<CP_LOG_REC *>(l->link.next))
        if (l->id == id) return l;
    return nullptr;
}

uint32_t CP_LOG_NEW(const CP_LOG_SETTINGS *s, uint32_t word1, uint32_t word2, uint32_t word3)
{
    if (!s) return 0;
    auto *log = static_cast<CP_LOG_REC *>(MEM_LLD_CREATE_END(&gCP_LOGS, sizeof(LogWithLines), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!log) {
        CP_CORE_ERRORC("[LOG] No memory for a log", -108, "CP_LOG_NEW");
        return 0;
    }
    log->id = ++gCP_LOG_ID;
    log->word1 = word1;
    log->word2 = word2;
    log->word3 = word3;
    log->settings = *s;
    // Names come from stored records: never longer than their fields, and
    // cleaned as typed names are (a zero byte would cut every file name).
    for (uint8_t *n : {log->settings.name, log->settings.indexName}) {
        if (n[0] > kNameMax) n[0] = kNameMax;
        if (n[0]) _CP_LOG_SETTINGS_CLEAN_NAME(n);
    }
    log->settings.folder[sizeof log->settings.folder - 1] = 0;
    if (log->settings.indexName[0] == 0) memcpy(log->settings.indexName, log->settings.name, kNameMax + 1);
    _CP_LOG_ADMIN_FILE_READ(log);
    _CP_LOG_DELETE_LOGS_SET_TIMER(log, 60);
    _CP_LOG_NEW_LOG_SET_TIMER(log);
    return log->id;
}

// Gives the pending buffer to the log writer as it stands (no copy); the
// next line takes another. 0 when the lines are lost (said so).
static int32_t handOver(CP_LOG_REC *log)
{
    LogWithLines &l = lines(log);
    if (!l.pendingLength) return 1;
    const uint32_t length = l.pendingLength;
    uint8_t *full = l.pending;
    l.pending = nullptr;
    l.pendingLength = 0;
    if (log->file) return CP_LOG_STREAM_WRITE(log->file, full, length);
    CP_LOG_BUFFER_PUT(full);
    CP_CORE_MESSAGEC("[LOG] Write failed", -36, pstr(log->spec.name, 255).c_str(), "CP_LOG", CP_MSG_F_NEVER_LOG, 0);
    return 0;
}

static void dropPending(CP_LOG_REC *log)
{
    CP_LOG_BUFFER_PUT(lines(log).pending);
    lines(log).pending = nullptr;
    lines(log).pendingLength = 0;
}

static const uint8_t kHookName[] = {3, 'L', 'o', 'g'};

// The idle pass: buffers whose first line has waited long enough go to
// their files.
static void flushIdle(uint32_t)
{
    for (CP_LOG_REC *l = gCP_LOGS; l; l = reinterpret_cast<CP_LOG_REC *>(l->link.next))
        if (lines(l).pendingLength && TIMEOUT_IS_EXPIRED(lines(l).flushDue)) handOver(l);
}

// The core's late exit: every log's lines reach the disk, and the writer
// ends (a later core starts another when it needs one).
static void flushAtExit(uint32_t)
{
    CP_LOG_FLUSH(0, 1);
    CP_LOG_WRITER_STOP();
}

// The idle and exit hooks, once per core.
static void registerHooks(void)
{
    if (gCORE)
        for (const CP_CORE_HOOK &h : gCORE->hooks)
            if (h.proc == flushIdle) return;
    CP_CORE_HOOK_REGISTER_EXTENDED(flushIdle, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, kHookName, 1);
    CP_CORE_HOOK_REGISTER_EXTENDED(flushAtExit, 0, CP_HOOK_LATE_EXIT, kHookName, 1);
}

int32_t CP_LOG_WRITE_STRING(uint32_t id, const uint8_t *text)
{
    CP_LOG_REC *log = _CP_LOG_FIND_BY_ID(id);
    if (!log || !text) return 0;
    if (!log->file && !_CP_LOG_FILE_OPEN(log)) return 0;
    LogWithLines &l = lines(log);
    const uint32_t n = text[0];
    if (n > CP_LOG_PENDING_BYTES - l.pendingLength && !handOver(log)) return 0;
    if (!l.pending) {
        l.pending = CP_LOG_BUFFER_GET();
        if (!l.pending) {
            CP_CORE_ERRORC("[LOG] No memory for a log", -108, "CP_LOG_WRITE_STRING");
            return 0;
        }
    }
    if (!l.pendingLength) {
        l.flushDue = TIMEOUT_MARK(CP_LOG_FLUSH_TICKS, 0);
        registerHooks();   // a core made since the last batch has none yet
    }
    memcpy(l.pending + l.pendingLength, text + 1, n);
    l.pendingLength += n;
    return 1;
}

int32_t CP_LOG_FLUSH(uint32_t id, int32_t wait)
{
    int32_t ok = 1;
    for (CP_LOG_REC *l = gCP_LOGS; l; l = reinterpret_cast<CP_LOG_REC *>(l->link.next)) {
        if (id && l->id != id) continue;
        if (!handOver(l)) ok = 0;
        if (wait && l->file) CP_LOG_STREAM_SYNC(l->file);
    }
    return ok;
}

void CP_LOG_DISPOSE(uint32_t id, int32_t flag)
{
    CP_LOG_REC *log = _CP_LOG_FIND_BY_ID(id);
    if (!log) return;
    // Forget the timer first: the abort calls its callback.
    if (CP_ASYNC_REC *t = log->newFileTimer) log->newFileTimer = nullptr, CP_ASYNC_ABORT(t, 0);
    if (CP_ASYNC_REC *t = log->deleteTimer) log->deleteTimer = nullptr, CP_ASYNC_ABORT(t, 0);
    _CP_LOG_FILE_CLOSE(log, flag);
    dropPending(log);
    MEM_DISPOSE_PTR(&log->index);
    MEM_LLD_DELETE(log, &gCP_LOGS);
}

/* ---- timers ------------------------------------------------------------------------ */

static int32_t newFileFired(int32_t result, uintptr_t refcon)
{
    CP_LOG_REC *log = _CP_LOG_FIND_BY_ID(uint32_t(refcon));
    if (!log) return 0;
    log->newFileTimer = nullptr;
    if (result != 0) return 0;
    _CP_LOG_FILE_CLOSE(log, 0);
    _CP_LOG_NEW_LOG_SET_TIMER(log);
    return 0;
}

void _CP_LOG_NEW_LOG_SET_TIMER(CP_LOG_REC *log)
{
    if (!log || !log->settings.rotate || log->newFileTimer) return;
    CPT now, due;
    CPT_GET(&now);
    _CP_LOG_NEXT_FILE_TIME(&now, log->settings.period, &due);
    if (!CP_ASYNC_NEW_TIMER(&log->newFileTimer, 0, &due, newFileFired, log->id)) log->newFileTimer = nullptr;
}

static int32_t deleteFired(int32_t result, uintptr_t refcon)
{
    CP_LOG_REC *log = _CP_LOG_FIND_BY_ID(uint32_t(refcon));
    if (!log) return 0;
    log->deleteTimer = nullptr;
    if (result != 0) return 0;
    _CP_LOG_DELETE_EXPIRED(log);
    _CP_LOG_DELETE_LOGS_SET_TIMER(log, 3600);
    return 0;
}

void _CP_LOG_DELETE_LOGS_SET_TIMER(CP_LOG_REC *log, uint32_t seconds)
{
    if (!log || !log->settings.deleteOld || log->deleteTimer) return;
    CPT due;
    CPT_GET(&due);
    CPT_ADD_SECONDS(&due, seconds);
    if (!CP_ASYNC_NEW_TIMER(&log->deleteTimer, 0, &due, deleteFired, log->id)) log->deleteTimer = nullptr;
}

// A name the log's rotation could have made: "<name cut to 14>_mmdd_HHMMSS.txt",
// one plain component.
static bool ownRotatedName(const CP_LOG_SETTINGS *s, const uint8_t *name)
{
    std::string n = pstr(name, kFileNameMax);
    std::string base = pstr(s->name, kNameMax);
    if (base.size() > kRotatedNameMax) base.resize(kRotatedNameMax);
    if (n.find('/') != std::string::npos || n.find('\0') != std::string::npos || n == "." || n == "..") return false;
    const std::string tail = "_mmdd_HHMMSS.txt";
    if (n.size() != base.size() + tail.size() || n.compare(0, base.size(), base) != 0) return false;
    for (size_t i = 0; i < tail.size(); i++) {
        const char c = n[base.size() + i], t = tail[i];
        if (t == '_' || t == '.' || t == 't' || t == 'x') {
            if (c != t) return false;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

void _CP_LOG_DELETE_EXPIRED(CP_LOG_REC *log)
{
    if (!log) return;
    CPT now;
    CPT_GET(&now);
    const int64_t keepDays = _CP_LOG_KEEP_DAYS(log->settings.keep);
    const auto secondOfDay = [](const CPT &t) {
        return int64_t(t.hours) * 3600 + int64_t(t.minutes) * 60 + int64_t(t.seconds);
    };
    bool removed = false;
    for (uint32_t i = 0; i < log->indexCount;) {
        CP_LOG_INDEX_ENTRY &e = log->index[i];
        // Whole days since the file opened; a file from the future is never old.
        const int64_t age = (int64_t(now.day) - e.opened.day) * 86400 + secondOfDay(now) - secondOfDay(e.opened);
        if (age < 0 || age / 86400 < keepDays) {
            i++;
            continue;
        }
        CP_FSSPEC spec;
        if (!ownRotatedName(&log->settings, e.name)) {
            // Not a name this log makes: dropped, never handed to the file system.
            CP_CORE_MESSAGEC("[LOG] Index entry ignored", -37, pstr(e.name, kFileNameMax).c_str(), "CP_LOG", 0, 0);
        } else if (_CP_LOG_FILE_EXISTS(&log->settings, e.name, &spec) && (!spec.name[0] || !FT_DELETE(&spec))) {
            i++;   // still there: tried again at the next pass
            continue;
        }
        MEM_DB_DELETE_BY_INDEX(&log->index, sizeof(CP_LOG_INDEX_ENTRY), i);
        log->indexCount--;
        removed = true;
    }
    if (removed) _CP_LOG_ADMIN_FILE_WRITE(log);
}

/* ---- file access --------------------------------------------------------------------- */

// The log's folder as a specification; 0 when its address cannot be resolved.
static int32_t logFolder(const CP_LOG_SETTINGS *s, CP_FSSPEC *folder)
{
    return CP_FS_OBJ_OBJURL_TO_FSPEC(s->folder, folder, 0, 0);
}

static void inFolder(const CP_FSSPEC *folder, const uint8_t *name, CP_FSSPEC *out)
{
    *out = *folder;
    memcpy(out->name, name, size_t(name[0]) + 1);
}

int32_t _CP_LOG_FILE_EXISTS(const CP_LOG_SETTINGS *s, const uint8_t *name, CP_FSSPEC *spec)
{
    if (spec) FT_INIT_SPEC(spec);
    if (!s || !name) return 0;
    CP_FSSPEC folder, f;
    if (!logFolder(s, &folder)) return 1;   // unknown folder: counts as taken
    inFolder(&folder, name, &f);
    if (spec) *spec = f;
    return FT_FILE_EXISTS(&f);
}

int32_t _CP_LOG_FILE_OPEN(CP_LOG_REC *log)
{
    if (!log) return 0;
    if (log->file) return 1;
    // After a failed open, writes are lost for a while instead of trying
    // again: the failure's own message, filed into this log, would retry
    // and fail again at every pass.
    if (log->reopenAfter && !TIMEOUT_IS_EXPIRED(log->reopenAfter)) return 0;
    log->reopenAfter = TIMEOUT_MARK(0, kReopenSeconds);
    CP_FSSPEC folder;
    if (!logFolder(&log->settings, &folder)) return 0;
    CPT now;
    CPT_GET(&now);
    uint8_t name[256];
    _CP_LOG_FILE_NAME(&log->settings, &now, name);
    inFolder(&folder, name, &log->spec);
    // Without rotation lines go to the end of an existing file; a rotated
    // file of the same name is started afresh.
    bool made = false;
    log->file = CP_LOG_STREAM_OPEN(&log->spec, !log->settings.rotate, kCreator, kType, &made);
    if (!log->file) return 0;
    log->reopenAfter = 0;
    // A file made before (appended to, or started afresh) is marked as a
    // new one is.
    if (!made)
        for (const auto &[id, want] : {std::pair{CP_FS_OBJ_P_CREATOR, kCreator}, std::pair{CP_FS_OBJ_P_TYPE, kType}}) {
            uint32_t have = 0;
            if (!CP_FS_OBJ_GET_PROPERTY(&log->spec, id, &have) || have != want)
                CP_FS_OBJ_SET_PROPERTY(&log->spec, id, &want, 0, 0);
        }
    if (log->settings.rotate) {
        if (MEM_DB_ADD_AT_END(&log->index, sizeof(CP_LOG_INDEX_ENTRY), MEM_F_ALLOC | MEM_F_CLEAR)) {
            CP_LOG_INDEX_ENTRY &e = log->index[log->indexCount++];
            e.opened = now;
            memcpy(e.name, name, size_t(name[0]) + 1);
        }
        _CP_LOG_ADMIN_FILE_WRITE(log);
    }
    return 1;
}

void _CP_LOG_FILE_CLOSE(CP_LOG_REC *log, int32_t flag)
{
    if (!log) return;
    // The pending lines go first, or are dropped with the queued writes.
    if (flag) dropPending(log);
    else handOver(log);
    if (log->file) CP_LOG_STREAM_CLOSE(&log->file, flag != 0);
}

static int32_t indexSpec(const CP_LOG_REC *log, CP_FSSPEC *spec)
{
    CP_FSSPEC folder;
    if (!logFolder(&log->settings, &folder)) return 0;
    std::string n = pstr(log->settings.indexName, kNameMax) + ".dat";
    uint8_t name[256];
    pset(name, n.c_str(), 255);
    inFolder(&folder, name, spec);
    return 1;
}

int32_t _CP_LOG_ADMIN_FILE_READ(CP_LOG_REC *log)
{
    if (!log) return 0;
    MEM_DISPOSE_PTR(&log->index);
    log->indexCount = 0;
    CP_FSSPEC spec;
    if (!indexSpec(log, &spec) || !FT_FILE_EXISTS(&spec)) return 0;
    FT_FILEREF *ref = nullptr;
    if (!FT_R_OPEN_EXTENDED(&spec, &ref, 0)) return 0;
    const uint64_t size = FT_GET_EOF(ref);
    int32_t ok = 0;
    // More than the largest trusted index plus slack is not an index.
    if (size <= 4 + uint64_t(CP_LOG_INDEX_TRUSTED_MAX) * 44 * 64) {
        std::string bytes(size_t(size), '\0');
        bool foreign = false;
        const auto *b = reinterpret_cast<const uint8_t *>(bytes.data());
        if (FT_R_READOBJ(ref, uint32_t(size), bytes.data()) && indexCount(b, bytes.size(), &foreign) >= 0) {
            log->indexCount = _CP_LOG_INDEX_PARSE(b, bytes.size(), &log->index);
            ok = 1;
        }
    }
    FT_R_CLOSE(&ref);
    // Not replaced: its files stay listed for whoever mends it.
    if (!ok) FT_KEEP_ASIDE(&spec, "[LOG] Index unreadable, kept aside");
    return ok;
}

int32_t _CP_LOG_ADMIN_FILE_WRITE(CP_LOG_REC *log)
{
    if (!log) return 0;
    CP_FSSPEC spec;
    if (!indexSpec(log, &spec)) return 0;
    size_t size = 0;
    uint8_t *bytes = _CP_LOG_INDEX_BUILD(log->index, log->indexCount, &size);
    if (!bytes) return 0;
    FT_FILEREF *ref = nullptr;
    // Made as the buffered files make theirs: type by extension, our creator.
    int32_t ok = FT_W_OPEN_EXTENDED(&spec, ap.creator, FT_EXT2OSType(spec.name), &ref, 0, 0);
    if (ok) {
        ok = FT_W_WRITEOBJ(ref, uint32_t(size), bytes);
        FT_W_CLOSE_EXTENDED(&ref);
    }
    MEM_DISPOSE_PTR(&bytes);
    return ok;
}
