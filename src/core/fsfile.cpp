/*
 * fsfile.cpp -- buffered file objects: the job queue, the worker, the
 * delivery of finished jobs and the pool of job records.
 *
 * Invariants:
 *  (1) outstanding = jobs in the queue + jobs being run + jobs in the done
 *      list + jobs being called back; it drops after the callback.
 *  (2) Only the worker touches the stream, except SET_PROPERTY, which acts
 *      on it at once on the calling thread.
 *  (3) The worker ends only once the file is finished and its queue and
 *      done list are empty; whoever finds that so signals the semaphore.
 *  (4) A file leaves gCPFSOPENOBJ only in its worker's completion.
 *  (5) Data moves at the job's own offset (pread, pwrite): the stream's mark
 *      never decides where bytes land. Jobs without a given offset take the
 *      queue position and advance it; jobs with one leave it alone.
 *  (6) A copy job borrows its source file from its queueing until it has run
 *      or gone: the source closes its stream, and is freed, only once
 *      nothing borrows it (`borrowed`, under the source's lock).
 */
#include "core/fsfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "core/async.h"
#include "core/core.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/pools.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/timers.h"
#include "platform/adouble.h"
#include "platform/fsys.h"

std::vector<CP_FS_FILE *> gCPFSOPENOBJ;
std::vector<FILEIOREF *> gCPFSIOFREE;
std::mutex gCPFSBUFFMUTX;

static const uint8_t kHookName[] = {13, 'C', 'P', ' ', 'F', 'i', 'l', 'e', 's', 'y', 's', 't', 'e', 'm'};
static constexpr uint32_t kSlowTicks = 30;
static constexpr uint32_t kPoolSeconds = 10;

// Jobs in the files' done lists, over all files, and the threads sleeping in
// _CP_FS_FILE_WAIT_DONE. The count changes under the file's lock; a worker
// that adds to it wakes the sleepers only when there are any.
static std::atomic<int32_t> sDoneWaiting{0};
static std::atomic<int32_t> sDoneSleepers{0};
static std::mutex sDoneLock;
static std::condition_variable sDoneArrived;
// Files with a parked batch of joined writes (their `parked`, changed under
// the file's lock).
static std::atomic<int32_t> sParked{0};
// The tick count of the idle's last look at parked batches: it looks once
// per tick, not on every pass.
static std::atomic<uint32_t> sParkLook{0};

// Under f->lock: the parked batch, if any, is no longer held back; true when
// there was one (the caller wakes the worker unless the worker took it).
static bool unpark(CP_FS_FILE *f)
{
    if (!f->parked) return false;
    f->parked = nullptr;
    sParked.fetch_sub(1);
    return true;
}

/* ---- the job pool ------------------------------------------------------------------ */

// A record whose own buffer holds `capacity` bytes: the first pooled one
// large enough, else a new one.
static FILEIOREF *jobGet(uint32_t capacity)
{
    FILEIOREF *job = nullptr;
    {
        std::lock_guard<std::mutex> g(gCPFSBUFFMUTX);
        for (size_t i = 0; i < gCPFSIOFREE.size(); i++) {
            if (gCPFSIOFREE[i]->capacity < capacity) continue;
            job = gCPFSIOFREE[i];
            gCPFSIOFREE.erase(gCPFSIOFREE.begin() + ptrdiff_t(i));
            break;
        }
    }
    if (!job) {
        if (capacity > UINT32_MAX - sizeof(FILEIOREF)) return nullptr;
        job = static_cast<FILEIOREF *>(MEM_NEW_PTR(uint32_t(sizeof(FILEIOREF) + capacity), MEM_F_ALLOC));
        if (!job) return nullptr;
        job->capacity = capacity;
    }
    const uint32_t keep = job->capacity;
    memset(job, 0, sizeof *job);
    job->capacity = keep;
    return job;
}

/* ---- borrowed sources ------------------------------------------------------------- */

// A copy job's hold on its source; false when the source is closing already.
static bool borrowSource(CP_FS_FILE *from)
{
    std::lock_guard<std::mutex> g(from->lock);
    if (from->closing) return false;
    from->borrowed++;
    return true;
}

// The source is no longer read: a close or a destruction waiting for it may
// go on. The notify comes under the lock, so the waiter, which may free the
// source, runs only once this is done with it.
static void unborrow(CP_FS_FILE *from)
{
    if (!from) return;
    std::lock_guard<std::mutex> g(from->lock);
    from->borrowed--;
    from->changed.notify_all();
}

static void returnSource(FILEIOREF *job)
{
    CP_FS_FILE *from = job->from;
    job->from = nullptr;
    unborrow(from);
}

// Under f->lock (held by `lk`): until no copy job reads the file's stream.
static void waitUnborrowed(CP_FS_FILE *f, std::unique_lock<std::mutex> &lk)
{
    f->changed.wait(lk, [f] { return f->borrowed == 0; });
}

static void jobRecycle(FILEIOREF *job)
{
    returnSource(job);
    job->expiry = TIMEOUT_MARK(0, kPoolSeconds);
    job->file = nullptr;
    std::lock_guard<std::mutex> g(gCPFSBUFFMUTX);
    try {
        gCPFSIOFREE.push_back(job);
        return;
    } catch (...) {
    }
    MEM_DISPOSE_PTR(&job);
}

void _CP_FS_FILE_POOL_TRIM(void)
{
    std::lock_guard<std::mutex> g(gCPFSBUFFMUTX);
    auto keep = gCPFSIOFREE.begin();
    for (FILEIOREF *job : gCPFSIOFREE) {
        if (TIMEOUT_IS_EXPIRED(job->expiry)) MEM_DISPOSE_PTR(&job);
        else *keep++ = job;
    }
    gCPFSIOFREE.erase(keep, gCPFSIOFREE.end());
}

static int32_t poolInterval(int32_t, uintptr_t)
{
    _CP_FS_FILE_POOL_TRIM();
    return 0;
}

static void lateExit(uint32_t)
{
    std::lock_guard<std::mutex> g(gCPFSBUFFMUTX);
    for (FILEIOREF *job : gCPFSIOFREE) MEM_DISPOSE_PTR(&job);
    gCPFSIOFREE.clear();
}

// The core's late exit: batches still parked in files nobody closed are
// written before the process ends (their callbacks are not waited for).
static void lateExitHook(uint32_t)
{
    std::vector<CP_FS_FILE *> files;
    {
        std::lock_guard<std::mutex> g(gCPFSBUFFMUTX);
        files = gCPFSOPENOBJ;
    }
    for (CP_FS_FILE *f : files) {
        std::unique_lock<std::mutex> lk(f->lock);
        FILEIOREF *batch = f->parked;
        if (!unpark(f)) continue;
        CP_ASYNC_SEMA_SIGNAL(f->semaphore);
        f->changed.wait(lk, [f, batch] { return std::find(f->queue.begin(), f->queue.end(), batch) == f->queue.end(); });
    }
    lateExit(0);
}

// Records still pooled when the process ends without the core's exit.
static struct PoolAtExit {
    ~PoolAtExit() { lateExit(0); }
} sPoolAtExit;

// First use: the delivery hook, the pool's interval and the exit hook.
static void firstUse(void)
{
    bool registered = false;
    if (gCORE)
        for (const CP_CORE_HOOK &h : gCORE->hooks)
            if (h.proc == _CP_FS_FILE_IDLE) registered = true;
    if (registered) return;
    CP_CORE_HOOK_REGISTER_EXTENDED(_CP_FS_FILE_IDLE, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, kHookName, 1);
    CP_CORE_HOOK_REGISTER_EXTENDED(lateExitHook, 0, CP_HOOK_LATE_EXIT, kHookName, 1);
    // One interval per core, made with its hooks.
    CPD every{};
    CPD_MAKE_FROM_FRAMES(&every, uint32_t(kPoolSeconds * gSMTPE[SMPTE_GET_FORMAT()].perSecond));
    CP_ASYNC_NEW_INTERVAL(nullptr, 0, &every, poolInterval, 0);
}

/* ---- the worker ----------------------------------------------------------------------- */

static std::string fileName(const CP_FS_FILE *f)
{
    return STR_TEXT(f->spec.name);
}

static void slowJob(const CP_FS_FILE *f, const char *what, uint32_t started)
{
    const uint32_t took = TIMEOUT_MARK(0, 0) - started;
    if (took > kSlowTicks) CP_CORE_MESSAGEC(what, int32_t(took), fileName(f).c_str(), "CPFS", 1, 2);
}

static void doOpen(CP_FS_FILE *f, FILEIOREF *job)
{
    const uint32_t started = TIMEOUT_MARK(0, 0);
    const bool writing = (f->flags & CP_FS_FILE_F_WRITE) != 0;
    int32_t err = 0;
    std::string path;
    const bool rsrc = (f->flags & CP_FS_FILE_F_RSRC) != 0;
    if (writing) {
        const int16_t e = FT_CREATE(&f->spec, ap.creator, FT_EXT2OSType(f->spec.name));
        if (e && e != PFS_ERR_EXISTS) err = e;
    }
    if (!err && FT_SPEC_TO_PATH(&f->spec, path)) err = -1;
    int fd = -1;
    if (!err && rsrc) {
        err = PFS_RSRC_OPEN(path, false, &fd);
    } else if (!err) {
        fd = open(path.c_str(), (writing ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        if (fd < 0 && writing && (errno == EACCES || errno == EPERM)) fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) err = PFS_ERRNO(errno);
    }
    uint64_t size = 0;
    if (!err) {
        struct stat st;
        if (fstat(fd, &st) != 0) err = PFS_ERRNO(errno);
        else size = uint64_t(st.st_size);
    }
    uint64_t position = 0;
    if (!err && writing) {
        if (!(f->flags & CP_FS_FILE_F_APPEND)) {
            // An empty file is left alone: truncating it changes nothing
            // but makes some file systems write the new data out at the
            // close instead of in their own time.
            if (size && ftruncate(fd, 0) != 0) err = -1;
            size = 0;
        } else if (lseek(fd, off_t(size), SEEK_SET) < 0) {
            err = -1;
        } else {
            position = size;
        }
    }
    if (err && fd >= 0) {
        close(fd);
        fd = -1;
    }
    {
        std::lock_guard<std::mutex> g(f->lock);
        f->stream = fd;
        f->size = size;
        f->open = err == 0;
        if (!err && position) {
            // Appending: jobs at the queue position, also those queued while
            // the open ran, continue at the old end.
            f->queuePosition += position;
            for (FILEIOREF *q : f->queue)
                if (q->atMark) q->offset += position;
        }
    }
    job->result = err;
    if (!err && f->callback) f->callback(f, CP_FS_FILE_STREAM_OPEN, nullptr, 0, 0, 0, f->refcon, job->refcon);
    if (!(f->flags & CP_FS_FILE_F_ASYNC)) slowJob(f, "Hook took long kCP_FSFILEIO_DO_OPEN", started);
}

// One transfer at the job's offset; with block splitting, pieces of at most
// the block size, stopping at the first error. Returns the platform error.
static int32_t transfer(int fd, FILEIOREF *job, bool reading)
{
    auto *p = static_cast<uint8_t *>(job->buffer);
    const uint32_t total = job->length;
    const uint32_t piece = (job->flags & CP_FSFILEIO_F_BLOCKS) && job->blockSize ? job->blockSize : total;
    job->count = 0;
    if (!p && total) return PFS_ERR_PARAM;
    if (job->offset > uint64_t(INT64_MAX) - total) return PFS_ERR_PARAM;
    while (job->count < total) {
        const uint32_t want = std::min(piece, total - job->count);
        const off_t at = off_t(job->offset + job->count);
        const ssize_t n = reading ? pread(fd, p + job->count, want, at) : pwrite(fd, p + job->count, want, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return PFS_ERRNO(errno);
        }
        if (n == 0) return reading ? int32_t(PFS_ERR_EOF) : int32_t(PFS_ERR_IO);
        job->count += uint32_t(n);
    }
    if (reading && (job->flags & CP_FSFILEIO_F_NO_CACHE))
        posix_fadvise(fd, off_t(job->offset), off_t(job->count), POSIX_FADV_DONTNEED);
    return 0;
}

// The job's range of `in` copied to the same range of `out` by the kernel.
// Returns the platform error.
static int32_t kernelCopy(int in, int out, FILEIOREF *job)
{
    uint64_t copied = 0;
    const int16_t e = PFS_KERNEL_COPY(in, out, job->offset, job->length, &copied);
    job->count = uint32_t(copied);
    if (e == PFS_KERNEL_COPY_REFUSED) return CP_FS_FILE_ERR_NO_KERNEL_COPY;
    if (e) return e;
    return copied < job->length ? int32_t(PFS_ERR_EOF) : 0;   // the source is shorter than asked
}

static void doClose(CP_FS_FILE *f, FILEIOREF *job)
{
    const uint32_t started = TIMEOUT_MARK(0, 0);
    int fd;
    {
        std::unique_lock<std::mutex> lk(f->lock);
        waitUnborrowed(f, lk);   // copies queued before the close read the stream whole
        f->finished = 1;
        f->open = 0;
        fd = f->stream;
        f->stream = -1;
    }
    int32_t err = 0;
    if (fd >= 0 && (f->flags & CP_FS_FILE_F_RSRC) && (f->flags & CP_FS_FILE_F_WRITE)) {
        // The resource stream goes back into the file's companion.
        std::string path;
        err = FT_SPEC_TO_PATH(&f->spec, path);
        if (!err) err = PFS_RSRC_STORE(path, fd);
        if (err) CP_CORE_ERRORC("Resource stream not stored", err, fileName(f).c_str());
    } else if (fd >= 0) {
        if ((job->flags & CP_FSFILEIO_F_FLUSH) && fsync(fd) != 0) err = PFS_ERRNO(errno);
    }
    if (fd >= 0) {
        if (close(fd) != 0 && !err) err = PFS_ERRNO(errno);
    }
    job->result = err;
    if (!(job->flags & CP_FSFILEIO_F_ASYNC)) slowJob(f, "Hook took long kCP_FSFILEIO_DO_CLOSE", started);
}

static void execute(CP_FS_FILE *f, FILEIOREF *job)
{
    switch (job->kind) {
    case kCP_FSFILEIO_DO_OPEN:
        doOpen(f, job);
        break;
    case kCP_FSFILEIO_DO_READ:
    case kCP_FSFILEIO_DO_WRITE:
    case kCP_FSFILEIO_DO_COPY: {
        int fd, in = -1;
        {
            std::lock_guard<std::mutex> g(f->lock);
            fd = f->stream;
        }
        if (job->kind == kCP_FSFILEIO_DO_COPY) {
            std::lock_guard<std::mutex> g(job->from->lock);
            in = job->from->stream;
        }
        const bool reading = job->kind == kCP_FSFILEIO_DO_READ;
        if (fd < 0 || (job->kind == kCP_FSFILEIO_DO_COPY && in < 0)) job->result = PFS_ERR_PARAM;
        else if (job->kind == kCP_FSFILEIO_DO_COPY) job->result = kernelCopy(in, fd, job);
        else job->result = transfer(fd, job, reading);
        if (!reading && job->count) {
            std::lock_guard<std::mutex> g(f->lock);
            f->size = std::max(f->size, job->offset + job->count);
        }
        break;
    }
    case kCP_FSFILEIO_DO_CLOSE:
        doClose(f, job);
        break;
    default:
        job->result = -1;
        break;
    }
}

static void releaseRefcon(FILEIOREF *job)
{
    if (!(job->flags & CP_FSFILEIO_F_RELEASE) || !job->refcon) return;
    MEM_OBJ *obj = reinterpret_cast<MEM_OBJ *>(job->refcon);
    MEM_OBJ_REFCOUNT_DEC(&obj);
    job->refcon = 0;
}

// The callback for a finished job; afterwards the job goes to the pool or
// (a kept read buffer) to the held list.
static void callBack(CP_FS_FILE *f, FILEIOREF *job)
{
    uint32_t answer = 0;
    const bool call = f->callback && !(job->flags & CP_FSFILEIO_F_NO_CALLBACK);
    switch (job->kind) {
    case kCP_FSFILEIO_DO_OPEN: {
        bool opened;
        {
            std::lock_guard<std::mutex> g(f->lock);
            opened = f->open && job->result == 0;
            if (!opened) f->finished = 1;
        }
        if (!opened) CP_CORE_ERRORC("[CPFS] File Open failed", job->result ? job->result : -1, fileName(f).c_str());
        if (call)
            f->callback(f, opened ? CP_FS_FILE_OPENED : CP_FS_FILE_OPEN_FAILED, nullptr, 0, 0,
                        opened ? 0 : job->result ? job->result : -1, f->refcon, job->refcon);
        break;
    }
    case kCP_FSFILEIO_DO_CLOSE:
        if (call) f->callback(f, CP_FS_FILE_CLOSED, nullptr, 0, 0, job->result, f->refcon, job->refcon);
        break;
    case kCP_FSFILEIO_DO_READ:
        if (call)
            answer = f->callback(f, CP_FS_FILE_READ_DONE, job->buffer, job->count, job->refcon, job->result,
                                 f->refcon, job->refcon);
        break;
    case kCP_FSFILEIO_DO_WRITE:
    case kCP_FSFILEIO_DO_COPY:
        if (call)
            f->callback(f, CP_FS_FILE_WRITE_DONE, job->buffer, job->count, reinterpret_cast<uintptr_t>(&job->offset),
                        job->result, f->refcon, job->refcon);
        if ((job->flags & CP_FSFILEIO_F_FREE) && !(job->flags & CP_FSFILEIO_F_COPY)) MEM_DISPOSE_PTR(&job->buffer);
        break;
    default:
        break;
    }
    if (job->kind == kCP_FSFILEIO_DO_READ && answer == CP_FS_FILE_KEEP_BUFFER) {
        std::lock_guard<std::mutex> g(f->lock);
        f->held.push_back(job);
    } else {
        jobRecycle(job);
    }
}

// Invariant (3): called with f->lock held.
static void endIfDone(CP_FS_FILE *f)
{
    if (f->finished && f->queue.empty() && f->done.empty()) CP_ASYNC_SEMA_SIGNAL(f->semaphore);
}

static int32_t workerBody(CP_ASYNC_REC *, uintptr_t refcon)
{
    auto *f = reinterpret_cast<CP_FS_FILE *>(refcon);
    for (;;) {
        CP_ASYNC_SEMA_WAITFOR(f->semaphore);
        bool stop = false;
        for (;;) {
            FILEIOREF *job = nullptr;
            {
                std::lock_guard<std::mutex> g(f->lock);
                if (f->finished && f->queue.empty() && f->done.empty()) {
                    stop = true;
                    break;
                }
                if (f->queue.empty()) break;
                job = f->queue.front();
                f->queue.pop_front();
                if (job == f->parked) unpark(f);
            }
            execute(f, job);
            returnSource(job);
            releaseRefcon(job);
            if (job->flags & CP_FSFILEIO_F_ON_WORKER) {
                callBack(f, job);
                std::lock_guard<std::mutex> g(f->lock);
                f->outstanding--;
                f->changed.notify_all();
            } else {
                {
                    std::lock_guard<std::mutex> g(f->lock);
                    f->done.push_back(job);
                    sDoneWaiting.fetch_add(1);
                    f->changed.notify_all();
                }
                if (sDoneSleepers.load()) {
                    // Taking the lock orders this after a sleeper's test.
                    { std::lock_guard<std::mutex> g(sDoneLock); }
                    sDoneArrived.notify_all();
                }
                CP_ASYNC_THREAD_TASK_WAKE_MAIN(0);
            }
        }
        if (stop) return 0;
    }
}

static void destroy(CP_FS_FILE *f)
{
    {
        // A file whose open failed ends without a close: copies still
        // queued from it find its stream gone, but its record stays until
        // they have looked.
        std::unique_lock<std::mutex> lk(f->lock);
        waitUnborrowed(f, lk);
    }
    {
        std::lock_guard<std::mutex> g(gCPFSBUFFMUTX);
        gCPFSOPENOBJ.erase(std::remove(gCPFSOPENOBJ.begin(), gCPFSOPENOBJ.end(), f), gCPFSOPENOBJ.end());
    }
    sDoneWaiting.fetch_sub(int32_t(f->done.size()));
    unpark(f);
    for (auto *list : {&f->queue, &f->done, &f->held})
        for (FILEIOREF *job : *list) {
            releaseRefcon(job);
            jobRecycle(job);
        }
    if (f->stream >= 0) close(f->stream);
    CP_ASYNC_SEMA_DISPOSE(&f->semaphore);
    delete f;
}

static void workerDone(CP_ASYNC_REC *, int32_t, uint32_t, uintptr_t refcon)
{
    destroy(reinterpret_cast<CP_FS_FILE *>(refcon));
}

/* ---- delivery ---------------------------------------------------------------------------- */

// One finished job of the file, called back on this thread. False when
// none was waiting.
static bool deliverOne(CP_FS_FILE *f)
{
    FILEIOREF *job;
    {
        std::lock_guard<std::mutex> g(f->lock);
        if (f->done.empty()) {
            endIfDone(f);
            return false;
        }
        job = f->done.front();
        f->done.pop_front();
        sDoneWaiting.fetch_sub(1);
    }
    callBack(f, job);
    std::lock_guard<std::mutex> g(f->lock);
    f->outstanding--;
    endIfDone(f);
    f->changed.notify_all();
    return true;
}

// Delivers the file's jobs on this thread until none is outstanding,
// sleeping while the worker runs.
static void waitAll(CP_FS_FILE *f)
{
    bool wake;
    {
        std::lock_guard<std::mutex> g(f->lock);
        wake = unpark(f);
    }
    if (wake) CP_ASYNC_SEMA_SIGNAL(f->semaphore);
    for (;;) {
        if (deliverOne(f)) continue;
        std::unique_lock<std::mutex> lk(f->lock);
        if (f->outstanding == 0) return;
        f->changed.wait(lk, [f] { return f->outstanding == 0 || !f->done.empty(); });
        if (f->outstanding == 0) return;
    }
}

void _CP_FS_FILE_WAIT_DONE(double seconds)
{
    if (sDoneWaiting.load() > 0 || seconds <= 0) return;
    sDoneSleepers.fetch_add(1);
    {
        std::unique_lock<std::mutex> lk(sDoneLock);
        sDoneArrived.wait_for(lk, std::chrono::duration<double>(seconds), [] { return sDoneWaiting.load() > 0; });
    }
    sDoneSleepers.fetch_sub(1);
}

static bool listed(CP_FS_FILE *f)
{
    return std::find(gCPFSOPENOBJ.begin(), gCPFSOPENOBJ.end(), f) != gCPFSOPENOBJ.end();
}

void _CP_FS_FILE_IDLE(uint32_t)
{
    const uint32_t now = gTIMER_TICK.load();
    const bool look = sParked.load() > 0 && sParkLook.exchange(now) != now;
    if (sDoneWaiting.load() == 0 && !look) return;
    CP_FS_FILE *f;
    {
        std::lock_guard<std::mutex> g(gCPFSBUFFMUTX);
        f = gCPFSOPENOBJ.empty() ? nullptr : gCPFSOPENOBJ.front();
    }
    while (f) {
        deliverOne(f);
        bool more, wake = false;
        {
            std::lock_guard<std::mutex> g(f->lock);
            more = !f->done.empty();
            if (f->parked && look && int32_t(now - f->parkedTick) >= int32_t(CP_FS_FILE_PARK_TICKS))
                wake = unpark(f);
        }
        if (wake) CP_ASYNC_SEMA_SIGNAL(f->semaphore);
        if (more) CP_CORE_YIELD_NO_SLEEP();
        std::lock_guard<std::mutex> g(gCPFSBUFFMUTX);
        if (!listed(f)) {   // the walk stops where the list changed under it: the next pass looks again
            sParkLook.store(now - 1);
            break;
        }
        const auto it = std::find(gCPFSOPENOBJ.begin(), gCPFSOPENOBJ.end(), f) + 1;
        f = it == gCPFSOPENOBJ.end() ? nullptr : *it;
    }
}

/* ---- the operations --------------------------------------------------------------------------- */

static void enqueue(CP_FS_FILE *f, FILEIOREF *job)
{
    {
        std::lock_guard<std::mutex> g(f->lock);
        unpark(f);
        f->queue.push_back(job);
        f->outstanding++;
    }
    CP_ASYNC_SEMA_SIGNAL(f->semaphore);
}

// Ends a file whose worker runs but that will never be used: waits for the
// worker and destroys the file through its completion.
static void abandon(CP_FS_FILE *f)
{
    {
        std::lock_guard<std::mutex> g(f->lock);
        f->finished = 1;
        f->closing = 1;
        endIfDone(f);
    }
    CP_ASYNC_THREAD_JOIN(f->thread, nullptr, nullptr);
}

int32_t CP_FS_FILE_OPEN(const CP_FSSPEC *spec, uint32_t flags, CP_FS_FILE_CALLBACK callback, uintptr_t refcon,
                        CP_FS_FILE **out)
{
    if (out) *out = nullptr;
    if (!spec || !out) return 0;
    firstUse();
    CP_FS_FILE *f = new (std::nothrow) CP_FS_FILE();
    if (!f) return 0;
    f->spec = *spec;
    f->flags = flags & ~CP_FS_FILE_F_BLOCKS;
    f->callback = callback;
    f->refcon = refcon;
    f->stream = -1;
    const CP_APBE_BEHA *b = CP_CORE_GET_BEHAVIOR();
    f->blockSize = uint16_t(b ? uint32_t(b->fileBlockKB) * 1024 : 0);   // 16 bits: 64 KB means whole jobs
    if (f->blockSize) f->flags |= CP_FS_FILE_F_BLOCKS;
    f->semaphore = CP_ASYNC_SEMA_CREATE(0, 1000);
    if (!f->semaphore) {
        delete f;
        return 0;
    }
    try {
        std::lock_guard<std::mutex> g(gCPFSBUFFMUTX);
        gCPFSOPENOBJ.push_back(f);
    } catch (...) {
        destroy(f);
        return 0;
    }
    if (!CP_ASYNC_NEW_THREAD(&f->thread, CP_ASYNC_F_SUSPENDED, workerBody, reinterpret_cast<uintptr_t>(f), workerDone,
                             reinterpret_cast<uintptr_t>(f))) {
        destroy(f);
        return 0;
    }
    FILEIOREF *job = jobGet(0);
    if (!job) {
        CP_ASYNC_THREAD_START(f->thread);
        abandon(f);
        return 0;
    }
    job->file = f;
    job->kind = kCP_FSFILEIO_DO_OPEN;
    job->flags = f->flags;
    job->refcon = refcon;
    enqueue(f, job);
    CP_ASYNC_THREAD_START(f->thread);
    if (flags & CP_FS_FILE_F_ASYNC) {
        *out = f;
        return 1;
    }
    waitAll(f);
    bool opened;
    {
        std::lock_guard<std::mutex> g(f->lock);
        opened = f->open;
    }
    if (opened) {
        *out = f;
        return 1;
    }
    abandon(f);
    return 0;
}

// Small copied writes at the queue position that no callback reports on
// join the last such write still waiting, so that a stream of log lines
// costs the worker one system call per batch, not one per line. A new
// batch is parked: the worker is not woken for it until it must be (see
// fsfile.h).
static constexpr uint32_t kJoinCapacity = 16384;

static bool joinable(const CP_FS_FILE *f, int16_t kind, bool own, uint32_t length, uint32_t flags)
{
    return kind == kCP_FSFILEIO_DO_WRITE && own && length <= kJoinCapacity && (flags & CP_FSFILEIO_F_ASYNC) &&
           !(flags & (CP_FSFILEIO_F_OFFSET | CP_FSFILEIO_F_RELEASE | CP_FSFILEIO_F_ON_WORKER)) &&
           (!f->callback || (flags & CP_FSFILEIO_F_NO_CALLBACK));
}

// Under f->lock: true when the data went into the waiting last write.
static bool joinWaiting(CP_FS_FILE *f, const void *data, uint32_t length, uint32_t flags)
{
    if (f->queue.empty()) return false;
    FILEIOREF *tail = f->queue.back();
    if (tail->kind != kCP_FSFILEIO_DO_WRITE || !tail->atMark || tail->flags != flags ||
        tail->buffer != tail->ownBuffer() || tail->offset + tail->length != f->queuePosition ||
        tail->capacity - tail->length < length)
        return false;
    memcpy(tail->ownBuffer() + tail->length, data, length);
    tail->length += length;
    tail->count = tail->length;
    f->queuePosition += length;
    return true;
}

static int32_t queueTransfer(CP_FS_FILE *f, int16_t kind, void *buffer, uint32_t length, uint64_t offset,
                             uint32_t flags, uintptr_t refcon, CP_FS_FILE *from = nullptr)
{
    if (!f) return 0;
    if (from && !borrowSource(from)) {
        CP_CORE_ERRORC("[CPFS] Copy from a file that is closing", -1, fileName(from).c_str());
        return 0;
    }
    const bool own = kind == kCP_FSFILEIO_DO_READ ? (flags & CP_FSFILEIO_F_OWN_BUFFER) || !buffer
                                                  : (flags & CP_FSFILEIO_F_COPY) != 0;
    if (kind == kCP_FSFILEIO_DO_READ && !buffer) flags |= CP_FSFILEIO_F_OWN_BUFFER;
    const bool join = joinable(f, kind, own, length, flags);
    if (join) flags |= (f->flags & CP_FS_FILE_F_BLOCKS) ? uint32_t(CP_FSFILEIO_F_BLOCKS) : 0u;
    bool closing;
    {
        std::lock_guard<std::mutex> g(f->lock);
        closing = f->closing != 0;
        if (!closing && join && joinWaiting(f, buffer, length, flags)) return 1;
    }
    if (closing) {   // outside f's lock: a copy within one file borrows f itself
        unborrow(from);
        return 0;
    }
    FILEIOREF *job = jobGet(own ? (join ? std::max(length, kJoinCapacity) : length) : 0);
    bool wake = true;
    if (!job) {
        unborrow(from);
        CP_CORE_ERRORC("[CPFS] No job record", -1, fileName(f).c_str());
        return 0;
    }
    job->file = f;
    job->kind = kind;
    job->flags = flags | ((f->flags & CP_FS_FILE_F_BLOCKS) ? uint32_t(CP_FSFILEIO_F_BLOCKS) : 0u);
    job->refcon = refcon;
    job->length = length;
    job->count = length;
    job->blockSize = f->blockSize;
    job->buffer = own ? job->ownBuffer() : buffer;
    job->from = from;
    if (kind == kCP_FSFILEIO_DO_WRITE && own && length) memcpy(job->ownBuffer(), buffer, length);
    {
        std::lock_guard<std::mutex> g(f->lock);
        if (f->closing) {   // a close came in meanwhile
            jobRecycle(job);
            return 0;
        }
        // Only jobs at the queue position move it: a job at a given offset
        // must not shift where the next sequential job lands.
        job->atMark = !(flags & CP_FSFILEIO_F_OFFSET);
        job->offset = job->atMark ? f->queuePosition : offset;
        if (job->atMark) f->queuePosition += length;
        // A parked batch behind which another job queues (or which is full)
        // goes to the worker now; a new batch waits for more.
        const bool wasParked = unpark(f);
        if (join) {
            f->parked = job;
            f->parkedTick = gTIMER_TICK.load();
            sParked.fetch_add(1);
            wake = wasParked;
        }
        f->queue.push_back(job);
        f->outstanding++;
    }
    if (wake) CP_ASYNC_SEMA_SIGNAL(f->semaphore);
    if (!(flags & CP_FSFILEIO_F_ASYNC)) waitAll(f);
    return 1;
}

int32_t CP_FS_FILE_READ(CP_FS_FILE *file, void *buffer, uint32_t length, uint32_t, uint64_t offset, uint32_t flags,
                        uintptr_t refcon)
{
    return queueTransfer(file, kCP_FSFILEIO_DO_READ, buffer, length, offset, flags, refcon);
}

int32_t CP_FS_FILE_WRITE(CP_FS_FILE *file, const void *data, uint32_t length, uint32_t, uint64_t offset,
                         uint32_t flags, uintptr_t refcon)
{
    if (!data && length) return 0;
    return queueTransfer(file, kCP_FSFILEIO_DO_WRITE, const_cast<void *>(data), length, offset, flags, refcon);
}

int32_t CP_FS_FILE_COPY_FROM(CP_FS_FILE *file, CP_FS_FILE *from, uint32_t length, uint64_t offset, uint32_t flags,
                             uintptr_t refcon)
{
    if (!from) return 0;
    return queueTransfer(file, kCP_FSFILEIO_DO_COPY, nullptr, length, offset, flags, refcon, from);
}

int32_t CP_FS_FILE_CLOSE(CP_FS_FILE **ref, uint32_t flags)
{
    if (!ref || !*ref) return 0;
    CP_FS_FILE *f = *ref;
    FILEIOREF *job = jobGet(0);
    if (!job) return 0;
    bool referenced = false;
    std::deque<FILEIOREF *> dropped;
    {
        std::lock_guard<std::mutex> g(f->lock);
        if (f->closing) {
            jobRecycle(job);
            return 0;
        }
        f->closing = 1;
        unpark(f);   // the close job below wakes the worker
        std::deque<FILEIOREF *> kept;
        for (FILEIOREF *q : f->queue) {
            const bool drop = q->kind == kCP_FSFILEIO_DO_READ ||
                              ((flags & CP_FSFILEIO_F_DROP_ALL) && q->kind == kCP_FSFILEIO_DO_WRITE);
            if (drop) {
                dropped.push_back(q);
                continue;
            }
            if (q->kind == kCP_FSFILEIO_DO_WRITE && !(q->flags & CP_FSFILEIO_F_COPY) &&
                (q->flags & CP_FSFILEIO_F_NO_CALLBACK))
                referenced = true;   // nobody would learn when the caller's memory is free
            kept.push_back(q);
        }
        f->queue.swap(kept);
        f->outstanding -= uint32_t(dropped.size());
        job->file = f;
        job->kind = kCP_FSFILEIO_DO_CLOSE;
        job->flags = flags;
        f->queue.push_back(job);
        f->outstanding++;
        f->changed.notify_all();
    }
    for (FILEIOREF *q : dropped) {
        releaseRefcon(q);
        if (q->kind == kCP_FSFILEIO_DO_WRITE && (q->flags & CP_FSFILEIO_F_FREE) && !(q->flags & CP_FSFILEIO_F_COPY))
            MEM_DISPOSE_PTR(&q->buffer);
        jobRecycle(q);
    }
    CP_ASYNC_SEMA_SIGNAL(f->semaphore);
    if (flags & CP_FSFILEIO_F_ASYNC) {
        if (!referenced) return 1;
        CP_CORE_ERRORC("[CPFS] Request to Close File Async invalid due to referenced memory", -1, nullptr);
    }
    *ref = nullptr;
    waitAll(f);
    // The worker has nothing left to do and is joined here rather than at a
    // later pass of the tasks. No copy job of another file still reads the
    // file: the close job waited for them.
    if (f->thread) CP_ASYNC_THREAD_JOIN(f->thread, nullptr, nullptr);
    return 1;
}

int32_t CP_FS_FILE_FINISH_IO(CP_FS_FILE *file)
{
    if (!file) return 0;
    waitAll(file);
    return 1;
}

int32_t CP_FS_FILE_RELEASE_BUFFER(CP_FS_FILE *file, void *buffer)
{
    if (!file || !buffer) return 0;
    FILEIOREF *job = nullptr;
    {
        std::lock_guard<std::mutex> g(file->lock);
        for (auto it = file->held.begin(); it != file->held.end(); ++it) {
            if ((*it)->buffer != buffer || !((*it)->flags & CP_FSFILEIO_F_OWN_BUFFER)) continue;
            job = *it;
            file->held.erase(it);
            break;
        }
    }
    if (job) jobRecycle(job);
    return 0;
}

int32_t CP_FS_FILE_GET_PROPERTY(CP_FS_FILE *file, uint32_t id, void *out)
{
    if (!file || !out) return 0;
    std::lock_guard<std::mutex> g(file->lock);
    switch (id) {
    case CP_FS_FILE_P_SIZE:
        memcpy(out, &file->size, sizeof file->size);
        return 1;
    case CP_FS_FILE_P_POSITION:
        memcpy(out, &file->queuePosition, sizeof file->queuePosition);
        return 1;
    case CP_FS_FILE_P_SPEC:
        memcpy(out, &file->spec, sizeof file->spec);
        return 1;
    default:
        return 0;
    }
}

int32_t CP_FS_FILE_SET_PROPERTY(CP_FS_FILE *file, uint32_t id, const uint64_t *value, uint32_t high, uint32_t low)
{
    if (!file || (id != CP_FS_FILE_P_SIZE && id != CP_FS_FILE_P_POSITION)) return 0;
    const uint64_t v = value ? *value : (uint64_t(high) << 32) | low;
    if (v > uint64_t(INT64_MAX)) return 0;
    std::lock_guard<std::mutex> g(file->lock);
    if (file->stream < 0) return 0;
    if (id == CP_FS_FILE_P_SIZE) {
        if (ftruncate(file->stream, off_t(v)) != 0) {
            CP_CORE_ERRORC("[CPFS] Set size failed", PFS_ERRNO(errno), fileName(file).c_str());
            return 0;
        }
        file->size = v;
    } else {
        if (lseek(file->stream, off_t(v), SEEK_SET) < 0) {
            CP_CORE_ERRORC("[CPFS] Set position failed", PFS_ERRNO(errno), fileName(file).c_str());
            return 0;
        }
        file->queuePosition = v;
    }
    return 1;
}
