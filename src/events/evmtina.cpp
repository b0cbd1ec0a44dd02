/*
 * evmtina.cpp -- the log follower of a kind-3 server whose archive type is
 * the backup product's (3): every two seconds what was appended to the
 * product's log is read and each complete line handed to the archive jobs
 * (gKELD_APPL_BATCH.archiveJobMessage); a log that has not grown for a
 * minute is deleted, so that the product starts a new one.
 *
 * One check: existence test -> open -> size -> read of the new bytes ->
 * close -> (delete), each step asynchronous, the server busy meanwhile.
 * Callbacks find the server by its cookie; a file whose server is gone is
 * closed and nothing else happens.
 *
 * The first check only takes the file's size: what the log held before
 * the scheduler started is not replayed. A file smaller than the position
 * read (rotated) is logged and read from its new end. Growth moves the
 * quiet deadline a minute on.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/appl.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/fsfile.h"
#include "core/fsops.h"
#include "core/strings.h"
#include "events/evmsched.h"

namespace {

constexpr uint32_t kCheckSeconds = 2, kAfterReadSeconds = 1, kTimeoutSeconds = 10, kQuietSeconds = 60;
constexpr uint8_t kLineMax = 255;
constexpr uint32_t kReadMax = 1u << 20;

CPT later(const CPT &now, uint32_t seconds)
{
    CPT t = now;
    CPT_ADD_SECONDS(&t, seconds);
    return t;
}
CPT clockNow()
{
    CPT t;
    CPT_GET(&t);
    return t;
}
bool passed(const CPT &deadline, const CPT &now) { return CPT_AFTER(&now, &deadline) != 0; }

void handOver(KELDEVM_SCHED_SERVER *s)
{
    KELDEVM_SCHED_TINA &t = s->tina;
    if (!t.line[0]) return;
    if (gKELD_APPL_BATCH.archiveJobMessage) gKELD_APPL_BATCH.archiveJobMessage(s->recordId, t.line);
    else _KELDEVM_SCHED_LOG("[SCHED] No archive jobs here: log line dropped", t.line);
    t.line[0] = 0;
}

void take(KELDEVM_SCHED_SERVER *s, const uint8_t *data, uint64_t n)
{
    KELDEVM_SCHED_TINA &t = s->tina;
    for (uint64_t i = 0; i < n; i++) {
        const uint8_t ch = data[i];
        if (ch == '\r' || ch == '\n') handOver(s);
        else if (t.line[0] < kLineMax) t.line[++t.line[0]] = ch;
    }
}

void fileDone(uint32_t status, uint32_t cookie);

void closeFile(KELDEVM_SCHED_SERVER *s)
{
    if (s->tina.open && !CP_FS_FILE_CLOSE(&s->tina.open, CP_FSFILEIO_F_ASYNC)) {
        s->tina.open = nullptr;
        s->busy = 0;
    }
}

uint32_t fileHook(CP_FS_FILE *file, uint32_t code, void *buffer, uint64_t count, uintptr_t, int32_t result,
                  uintptr_t cookie, uintptr_t)
{
    KELDEVM_SCHED_SERVER *s = _KELDEVM_SCHED_SERVER_OF(uint32_t(cookie));
    if (!s) {
        if (code == CP_FS_FILE_OPENED || code == CP_FS_FILE_READ_DONE) CP_FS_FILE_CLOSE(&file, CP_FSFILEIO_F_ASYNC);
        return 0;
    }
    KELDEVM_SCHED_TINA &t = s->tina;
    const CPT now = clockNow();
    switch (code) {
    case CP_FS_FILE_OPENED: {
        t.open = file;
        uint64_t size64 = 0;
        CP_FS_FILE_GET_PROPERTY(file, CP_FS_FILE_P_SIZE, &size64);
        const uint32_t size = size64 > 0xFFFFFFFEu ? 0xFFFFFFFEu : uint32_t(size64);
        if (t.position == KELDEVM_TINA_NOT_TAKEN) t.position = size;
        if (size < t.position) {
            char text[200];
            snprintf(text, sizeof text,
                     "Time Navigator log file size (%u) not compatible with stored file position (%u). Deleting file.",
                     size, t.position);
            _KELDEVM_SCHED_LOGC(text, "TINA", -1);
            t.quiet = now;
            t.position = size;
        }
        if (size != t.position) {
            // At most kReadMax a check: the rest comes with the next one.
            const uint32_t from = t.position, n = std::min(size - from, kReadMax);
            t.position = from + n;
            t.deleting = 0;
            t.quiet = later(now, kQuietSeconds);
            if (CP_FS_FILE_READ(file, nullptr, n, 0, from,
                                CP_FSFILEIO_F_ASYNC | CP_FSFILEIO_F_OWN_BUFFER | CP_FSFILEIO_F_OFFSET, 0))
                break;
            closeFile(s);
            break;
        }
        if (passed(t.quiet, now)) {
            t.quiet = later(now, kQuietSeconds);
            t.deleting = 1;
        }
        closeFile(s);
        break;
    }
    case CP_FS_FILE_READ_DONE:
        if (result == 0 && buffer) take(s, static_cast<const uint8_t *>(buffer), count);
        closeFile(s);
        break;
    case CP_FS_FILE_CLOSED:
        t.open = nullptr;
        if (!t.deleting) {
            s->nextAttempt = later(now, kAfterReadSeconds);
            t.timeoutMark = later(now, kTimeoutSeconds);
            s->busy = 0;
        } else if (!CP_FS_OBJ_ASYNC_DELETE(&t.file, 0, fileDone, s->cookie)) {
            t.deleting = 0;
            s->busy = 0;
        }
        break;
    case CP_FS_FILE_OPEN_FAILED:
        t.open = nullptr;
        s->busy = 0;
        break;
    default: break;
    }
    return 0;
}

// The existence test's or the deletion's completion.
void fileDone(uint32_t status, uint32_t cookie)
{
    KELDEVM_SCHED_SERVER *s = _KELDEVM_SCHED_SERVER_OF(cookie);
    if (!s) return;
    KELDEVM_SCHED_TINA &t = s->tina;
    if (t.deleting) {
        if (status == CP_FS_OBJ_JOB_DONE) t.position = 0;
        t.deleting = 0;
        s->busy = 0;
        return;
    }
    if (status != CP_FS_OBJ_JOB_DONE) {
        s->busy = 0;
        return;
    }
    CP_FS_FILE *f = nullptr;
    if (!CP_FS_FILE_OPEN(&t.file, CP_FS_FILE_F_READ | CP_FS_FILE_F_ASYNC, fileHook, s->cookie, &f)) s->busy = 0;
}

}  // namespace

void _KELDEVM_SCHED_TINA_START(KELDEVM_SCHED_SERVER *s)
{
    KELDEVM_SCHED_TINA &t = s->tina;
    const CPT now = clockNow();
    s->nextAttempt = t.timeoutMark = now;
    t.quiet = later(now, kQuietSeconds);
    t.position = KELDEVM_TINA_NOT_TAKEN;
}

void _KELDEVM_SCHED_TINA_IDLE(KELDEVM_SCHED_SERVER *s, const CPT &now)
{
    if (CORE_GET_BE16(s->data + KELDEVM_SERV_ARCHIVE_TYPE) != KELDEVM_ARCHIVE_TINA || !s->active || s->busy) return;
    KELDEVM_SCHED_TINA &t = s->tina;
    if (passed(s->nextAttempt, now)) {
        s->nextAttempt = later(now, kCheckSeconds);
        t.timeoutMark = later(now, kTimeoutSeconds);
        uint8_t path[256];
        _KELDEVM_SCHED_DATA_PSTR(s, KELDEVM_SERV_TINA_PATH, KELDEVM_SERV_TINA_PATH_SIZE, path);
        const std::string p(reinterpret_cast<const char *>(path + 1), path[0]);
        if (p.empty() || FT_PATH_TO_SPEC(p.c_str(), &t.file, 0) != 0) return;
        s->busy = 1;
            t.deleting = 0;
        if (!CP_FS_OBJ_ASYNC_EXISTS(&t.file, 0, fileDone, s->cookie)) s->busy = 0;
    } else if (passed(t.timeoutMark, now)) {
        s->nextAttempt = now;
        t.quiet = later(now, kQuietSeconds);
    }
}

void _KELDEVM_SCHED_TINA_STOP(KELDEVM_SCHED_SERVER *s)
{
    if (s->tina.open) CP_FS_FILE_CLOSE(&s->tina.open, CP_FSFILEIO_F_ASYNC);
}
