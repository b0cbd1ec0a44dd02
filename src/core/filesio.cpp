/*
 * filesio.cpp -- FT_ file input and output.
 *
 * Invariants:
 *  (1) every open reference is in gOPENFILEQ (newest first) until its close;
 *  (2) the platform's end of file is the real end; the logical end is what
 *      the caller sees and becomes real at the next write past the real end
 *      and at the close;
 *  (3) reads and writes go to the logical position (pread/pwrite), so the
 *      platform's own mark never matters: realPos only mirrors the last
 *      position used;
 *  (4) a reference has at most one asynchronous request outstanding (busy);
 *      the worker writes only its result, count and the done, busy and
 *      pending bytes, and calls its callback only for
 *      FT_ASYNC_AT_COMPLETION;
 *  (5) positions move when a request starts (on the main thread): a read or
 *      write of n bytes at p leaves the logical position at p + n, as a
 *      synchronous one would.
 *
 * Threading: one worker thread serves the requests in order; the main
 * thread delivers the other callbacks from the "File I/O" hook.
 */
#include "core/filesio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/byteorder.h"
#include "core/core.h"
#include "core/files.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/tools.h"
#include "platform/adouble.h"
#include "platform/fsys.h"

FT_FILEREF *gOPENFILEQ;
uint32_t gFTASYNCIO;

void FT_TAG_SWAP(FT_TAG *t)
{
    if (!t) return;
    t->tag = CORE_BE(t->tag);
    t->size = CORE_BE(t->size);
    t->count = CORE_BE(t->count);
}

/* ---- the I/O worker --------------------------------------------------------- */

namespace {
struct Request {
    FT_FILEREF *ref;
    bool write;
    uint64_t pos;
    uint32_t count;
    void *buffer;
};

// Threads of its own (one unless told), started by the first item, that
// run the items queued to it (unlocked), in order with one thread, and
// wake the waiters after each.
template <class Item> class Serial {
public:
    explicit Serial(void (*complete)(Item &), unsigned threads = 1) : mComplete(complete), mWanted(threads) {}
    ~Serial()
    {
        {
            std::lock_guard<std::mutex> g(mLock);
            mStop = true;
        }
        mWake.notify_all();
        for (std::thread &t : mThreads)
            if (t.joinable()) t.join();
    }
    bool submit(const Item &r)
    {
        std::lock_guard<std::mutex> g(mLock);
        while (mThreads.size() < mWanted) {
            try {
                mThreads.emplace_back([this] { run(); });
            } catch (...) {
                break;   // the threads that started serve the queue
            }
        }
        if (mThreads.empty()) return false;
        mQueue.push_back(r);
        mWake.notify_one();
        return true;
    }
    // Waits until `done` (read under the lock, of what the items store
    // before their wake-up) says so.
    template <class Done> void waitUntil(Done done)
    {
        std::unique_lock<std::mutex> g(mLock);
        mDone.wait(g, done);
    }
    // The same for at most `seconds`.
    template <class Done> void waitUntil(Done done, double seconds)
    {
        std::unique_lock<std::mutex> g(mLock);
        mDone.wait_for(g, std::chrono::duration<double>(seconds), done);
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> g(mLock);
        for (;;) {
            mWake.wait(g, [this] { return mStop || !mQueue.empty(); });
            if (mQueue.empty()) return;
            Item r = mQueue.front();
            mQueue.pop_front();
            g.unlock();
            mComplete(r);
            g.lock();
            mDone.notify_all();
        }
    }

    void (*mComplete)(Item &);
    const unsigned mWanted;
    std::mutex mLock;
    std::condition_variable mWake, mDone;
    std::deque<Item> mQueue;
    std::vector<std::thread> mThreads;
    bool mStop = false;
};

void completeRequest(Request &r)
{
    FT_FILEREF *ref = r.ref;
    uint32_t moved = 0;
    bool failed = false;
    while (moved < r.count) {
        auto *p = static_cast<uint8_t *>(r.buffer) + moved;
        const ssize_t n = r.write ? pwrite(ref->stream, p, r.count - moved, off_t(r.pos + moved))
                                  : pread(ref->stream, p, r.count - moved, off_t(r.pos + moved));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed = true;   // an error, or the end of file before count bytes
            break;
        }
        moved += uint32_t(n);
    }
    ref->asyncResult = failed ? FT_ERR_ASYNC_READ : 0;
    ref->asyncCount = moved;
    if (ref->callAtCompletion) {
        if (ref->callback) ref->callback(ref->asyncResult, moved, ref->refcon);
    } else {
        ref->pending.store(1, std::memory_order_release);
    }
    ref->done.store(1, std::memory_order_release);
    ref->busy.store(0, std::memory_order_release);
}


Serial<Request> &worker()
{
    static Serial<Request> w(completeRequest);
    return w;
}
}  // namespace

/* ---- the "File I/O" hook ------------------------------------------------------ */

void _FT_ASYNC_IDLE(uint32_t)
{
    for (FT_FILEREF *r = gOPENFILEQ; r; r = r->next) {
        if (!r->pending.load(std::memory_order_acquire)) continue;
        r->pending.store(0);
        if (r->callback) r->callback(r->asyncResult, r->asyncCount, r->refcon);
        return;
    }
}

static void registerHook(void)
{
    if (gFTASYNCIO && gCORE)
        for (const CP_CORE_HOOK &h : gCORE->hooks)
            if (h.id == gFTASYNCIO) return;
    static const uint8_t kName[] = {8, 'F', 'i', 'l', 'e', ' ', 'I', '/', 'O'};
    gFTASYNCIO = CP_CORE_HOOK_REGISTER_EXTENDED(_FT_ASYNC_IDLE, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, kName, 1);
}

/* ---- open and close ---------------------------------------------------------------- */

static FT_FILEREF *newRef(int fd, int16_t vRefNum)
{
    FT_FILEREF *r = new (std::nothrow) FT_FILEREF();
    if (!r) return nullptr;
    r->stream = fd;
    r->vRefNum = vRefNum;
    struct stat st;
    const uint64_t size = fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
    r->realEOF = r->logicalEOF = size;
    r->next = gOPENFILEQ;
    if (gOPENFILEQ) gOPENFILEQ->prev = r;
    gOPENFILEQ = r;
    registerHook();
    return r;
}

int32_t FT_R_OPEN_EXTENDED(const CP_FSSPEC *spec, FT_FILEREF **out, int32_t rsrc)
{
    if (!out) return 0;
    *out = nullptr;
    std::string path;
    if (!spec || FT_SPEC_TO_PATH(spec, path)) return 0;
    int fd = -1;
    if (rsrc) {
        if (PFS_RSRC_OPEN(path, false, &fd)) return 0;
    } else if ((fd = open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
        return 0;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return 0;
    }
    *out = newRef(fd, spec->vRefNum);
    if (!*out) close(fd);
    return *out != nullptr;
}

int32_t FT_W_OPEN_EXTENDED2(const CP_FSSPEC *spec, uint32_t creator, uint32_t type, FT_FILEREF **out,
                            int32_t rsrc, int32_t append, int32_t reportErrors)
{
    if (!out) return 0;
    *out = nullptr;
    std::string path;
    int16_t err = !spec ? int16_t(PFS_ERR_PARAM) : FT_SPEC_TO_PATH(spec, path);
    if (!err) err = FT_CREATE(spec, creator, type);
    int fd = -1;
    if (!err && rsrc) {
        err = PFS_RSRC_OPEN(path, !append, &fd);   // a new stream needs nothing of the old one
    } else if (!err) {
        fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) err = PFS_ERRNO(errno);
    }
    if (!err && !(*out = newRef(fd, spec->vRefNum))) {
        close(fd);
        err = PFS_ERR_PARAM;
    }
    if (!err && rsrc) (*out)->rsrcOf = path;
    if (err) {
        if (reportErrors) {
            std::string name = STR_TEXT(spec ? spec->name : nullptr);
            CP_CORE_ERRORC("HOpen/HOpenRF Error", err, name.c_str());
        }
        return 0;
    }
    if (append)
        (*out)->logicalPos = (*out)->logicalEOF;
    else
        (*out)->logicalEOF = 0;
    return 1;
}

int32_t FT_W_OPEN_EXTENDED(const CP_FSSPEC *spec, uint32_t creator, uint32_t type, FT_FILEREF **out,
                           int32_t rsrc, int32_t append)
{
    return FT_W_OPEN_EXTENDED2(spec, creator, type, out, rsrc, append, 1);
}

int32_t FT_R_CLOSE(FT_FILEREF **ref)
{
    if (!ref || !*ref) return 0;
    FT_FILEREF *r = *ref;
    FT_ASYNC_ABORT(r);
    if (r->logicalEOF != r->realEOF && ftruncate(r->stream, off_t(r->logicalEOF)) == 0) r->realEOF = r->logicalEOF;
    int32_t ok = 1;
    if (!r->rsrcOf.empty()) {
        if (const int16_t err = r->realEOF == r->logicalEOF ? PFS_RSRC_STORE(r->rsrcOf, r->stream) : int16_t(PFS_ERR_IO)) {
            CP_CORE_ERRORC("Resource stream not stored", err, r->rsrcOf.c_str());
            ok = 0;
        }
    }
    close(r->stream);
    if (r->prev) r->prev->next = r->next;
    else gOPENFILEQ = r->next;
    if (r->next) r->next->prev = r->prev;
    delete r;
    *ref = nullptr;
    return ok;
}

int32_t FT_W_CLOSE_EXTENDED(FT_FILEREF **ref) { return FT_R_CLOSE(ref); }

/* ---- position and size ------------------------------------------------------------- */

uint64_t FT_GET_EOF(const FT_FILEREF *ref) { return ref ? ref->logicalEOF : 0; }

int32_t FT_W_SET_EOF(FT_FILEREF *ref, uint64_t eof)
{
    if (!ref) return 0;
    ref->logicalEOF = eof;
    if (ref->logicalPos > eof) ref->logicalPos = eof;
    return 1;
}

int32_t FT_GET_FPOS(const FT_FILEREF *ref, uint64_t *out)
{
    if (!ref) return 0;
    if (out) *out = ref->logicalPos;
    return 1;
}

int32_t FT_GET_FPOS_OLD(const FT_FILEREF *ref, uint32_t *out)
{
    if (!ref) return 0;
    if (out) *out = uint32_t(ref->logicalPos);
    return 1;
}

int32_t FT_SET_FPOS(FT_FILEREF *ref, uint64_t pos)
{
    if (!ref) return 0;
    ref->logicalPos = pos;
    return 1;
}

/* ---- synchronous reads and writes ---------------------------------------------------- */

int32_t FT_R_READOBJ(FT_FILEREF *ref, uint32_t count, void *buffer)
{
    if (!ref) return 0;
    if (count == 0) return 1;
    if (!buffer) return 0;
    const uint64_t pos = ref->logicalPos;
    ref->logicalPos = ref->realPos = pos + count;
    for (uint32_t done = 0; done < count;) {
        const ssize_t n = pread(ref->stream, static_cast<uint8_t *>(buffer) + done, count - done, off_t(pos + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;   // an error, or the end of file
        done += uint32_t(n);
    }
    return 1;
}

int32_t FT_W_WRITEOBJ(FT_FILEREF *ref, uint32_t count, const void *data)
{
    if (!ref || (count && !data)) return 0;
    const uint64_t pos = ref->logicalPos;
    if (pos > ref->realEOF) {
        if (ftruncate(ref->stream, off_t(ref->logicalEOF)) != 0) return 0;
        ref->realEOF = ref->logicalEOF;
    }
    const uint64_t end = pos + count;
    ref->logicalPos = ref->realPos = end;
    if (ref->logicalEOF < end) ref->logicalEOF = end;
    if (ref->realEOF < end) ref->realEOF = end;
    for (uint32_t done = 0; done < count;) {
        const ssize_t n =
            pwrite(ref->stream, static_cast<const uint8_t *>(data) + done, count - done, off_t(pos + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        done += uint32_t(n);
    }
    return 1;
}

int32_t FT_R_READTAG(FT_FILEREF *ref, FT_TAG *out)
{
    if (!out || !FT_R_READOBJ(ref, sizeof *out, out)) return 0;
    FT_TAG_SWAP(out);
    return 1;
}

int32_t FT_W_WRITETAG(FT_FILEREF *ref, const FT_TAG *head)
{
    if (!head) return 0;
    FT_TAG t = *head;
    FT_TAG_SWAP(&t);
    return FT_W_WRITEOBJ(ref, sizeof t, &t);
}

int32_t FT_W_WRITE(FT_FILEREF *ref, uint32_t tag, uint32_t size, uint32_t count, const void *data)
{
    const FT_TAG head = {tag, size, count};
    int32_t ok = FT_W_WRITETAG(ref, &head);
    if (data) {
        const uint64_t bytes = uint64_t(size) * count;
        if (bytes > UINT32_MAX) return 0;
        ok = FT_W_WRITEOBJ(ref, uint32_t(bytes), data);
    }
    return ok;
}

int32_t FT_W_WRITE_LINE(FT_FILEREF *ref, const uint8_t *text)
{
    static const uint8_t kCRLF[2] = {13, 10};
    if (!text) return 0;
    return FT_W_WRITEOBJ(ref, text[0], text + 1) && FT_W_WRITEOBJ(ref, 2, kCRLF);
}

/* ---- stable storage ------------------------------------------------------------------- */

namespace {

// The file's written bytes on the device.
bool flush(int fd)
{
    while (fdatasync(fd) != 0)
        if (errno != EINTR) return false;
    return true;
}

// A pending cut or extension made real.
bool realSize(FT_FILEREF *ref)
{
    if (ref->logicalEOF == ref->realEOF) return true;
    if (ftruncate(ref->stream, off_t(ref->logicalEOF)) != 0) return false;
    ref->realEOF = ref->logicalEOF;
    return true;
}

}  // namespace

int32_t FT_W_SYNC(FT_FILEREF *ref) { return ref && realSize(ref) && flush(ref->stream) ? 1 : 0; }

struct FT_SYNC_RUNNING {
    int fd;
    bool ok = false;                  // the worker's, read once done
    std::atomic<bool> done = false;
};

namespace {

// The flushes started by FT_W_SYNC_START, several at once: a commit's
// files (data files and journals of several tables) reach the device
// together, in the time of about one flush, and each caller waits for its
// own.
void completeSync(FT_SYNC_RUNNING *&s)
{
    s->ok = flush(s->fd);
    s->done.store(true, std::memory_order_release);
}

constexpr unsigned kSyncThreads = 4;

Serial<FT_SYNC_RUNNING *> &syncer()
{
    static Serial<FT_SYNC_RUNNING *> s(completeSync, kSyncThreads);
    return s;
}

}  // namespace

FT_SYNC_RUNNING *FT_W_SYNC_START(FT_FILEREF *ref)
{
    if (!ref || !realSize(ref)) return nullptr;
    const int fd = fcntl(ref->stream, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    auto *s = new (std::nothrow) FT_SYNC_RUNNING{fd};
    if (!s) {
        close(fd);
        return nullptr;
    }
    if (!syncer().submit(s)) completeSync(s);   // no thread: the flush now
    return s;
}

int32_t FT_W_SYNC_WAIT(FT_SYNC_RUNNING *sync)
{
    if (!sync) return 0;
    syncer().waitUntil([sync] { return sync->done.load(std::memory_order_acquire); });
    const bool ok = sync->ok;
    close(sync->fd);
    delete sync;
    return ok ? 1 : 0;
}

int32_t FT_W_SYNC_DONE(const FT_SYNC_RUNNING *sync)
{
    return sync && sync->done.load(std::memory_order_acquire) ? 1 : 0;
}

int32_t FT_SYNC_SPEC(const CP_FSSPEC *spec, int32_t folder)
{
    std::string path;
    if (!spec || FT_SPEC_TO_PATH(spec, path) || path.empty()) return 0;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return 0;
    int rc;
    while ((rc = folder ? fsync(fd) : fdatasync(fd)) != 0 && errno == EINTR) {}
    close(fd);
    return rc == 0;
}

/* ---- asynchronous requests ---------------------------------------------------------- */

static int32_t startRequest(FT_FILEREF *ref, uint64_t pos, int32_t count, void *buffer, bool write,
                            uint32_t flags, FT_ASYNC_PROC callback, uint32_t refcon)
{
    if (!ref || !buffer || count < 0 || ref->busy.load(std::memory_order_acquire)) return 0;
    ref->callback = callback;
    ref->refcon = refcon;
    ref->callAtCompletion = (flags & FT_ASYNC_AT_COMPLETION) ? 1 : 0;
    const uint64_t at = pos == FT_POS_CURRENT ? ref->logicalPos : pos;
    if (count == 0) {
        ref->logicalPos = at;
        ref->done = 1;
        ref->busy = 0;
        if (callback) callback(0, 0, refcon);
        return 1;
    }
    ref->done = 0;
    ref->pending = 0;
    ref->asyncResult = 0;
    ref->asyncCount = 0;
    const uint64_t end = at + uint32_t(count);
    ref->logicalPos = ref->realPos = end;
    if (write) {
        if (ref->logicalEOF < end) ref->logicalEOF = end;
        if (ref->realEOF < end) ref->realEOF = end;
    }
    ref->busy = 1;
    if (!worker().submit(Request{ref, write, at, uint32_t(count), buffer})) {
        ref->asyncResult = FT_ERR_ASYNC_READ;
        ref->asyncCount = 0;
        ref->done = 1;
        ref->busy = 0;
        return 0;
    }
    return 1;
}

int32_t FT_ASYNC_READOBJ(FT_FILEREF *ref, uint64_t pos, int32_t count, void *buffer, uint32_t flags,
                         FT_ASYNC_PROC callback, uint32_t refcon)
{
    return startRequest(ref, pos, count, buffer, false, flags, callback, refcon);
}

int32_t FT_ASYNC_WRITEOBJ(FT_FILEREF *ref, uint64_t pos, int32_t count, const void *data, uint32_t flags,
                          FT_ASYNC_PROC callback, uint32_t refcon)
{
    return startRequest(ref, pos, count, const_cast<void *>(data), true, flags, callback, refcon);
}

int32_t FT_ASYNC_ABORT(FT_FILEREF *ref)
{
    if (ref && ref->busy.load(std::memory_order_acquire))
        worker().waitUntil([ref] { return !ref->busy.load(std::memory_order_acquire); });
    return 1;
}

/* ---- block copy and pattern scan ------------------------------------------------------ */

namespace {
constexpr uint32_t kBlock = 25600;

struct CopyJob {
    int32_t status;   // 1 running, else the result
    FT_FILEREF *src, *dst;
    FT_ASYNC_PROC callback;
    uint32_t refcon;
    uint32_t total, done, block;
    uint8_t buffer[kBlock];
};

struct ScanJob {
    int32_t status;   // 1 running, else the result
    FT_FILEREF *ref;
    FT_ASYNC_PROC callback;
    uint32_t refcon;
    std::vector<uint8_t> pattern;
    uint64_t start, remaining, tested;
    int64_t found;
    uint32_t window;
    uint8_t buffer[kBlock];
};
}  // namespace

// Running jobs by slot: a request's 32-bit refcon names its job's slot.
static std::vector<void *> sJobs;

static uint32_t jobSlot(void *job)
{
    for (size_t i = 0; i < sJobs.size(); i++)
        if (!sJobs[i]) {
            sJobs[i] = job;
            return uint32_t(i);
        }
    sJobs.push_back(job);
    return uint32_t(sJobs.size() - 1);
}

static void copyEnd(CopyJob *job, int32_t status, uint32_t slot)
{
    job->status = status;
    sJobs[slot] = nullptr;
    if (job->callback) {   // without one the waiting caller frees the job
        job->callback(status, job->done, job->refcon);
        delete job;
    }
}

static void copyNext(uint32_t slot);

static void copyWritten(int32_t result, int64_t, uint32_t slot)
{
    auto *job = static_cast<CopyJob *>(sJobs[slot]);
    if (!job) return;   // cancelled
    if (result) return copyEnd(job, result, slot);
    job->done += job->block;
    copyNext(slot);
}

static void copyRead(int32_t result, int64_t, uint32_t slot)
{
    auto *job = static_cast<CopyJob *>(sJobs[slot]);
    if (!job) return;   // cancelled
    if (result) return copyEnd(job, result, slot);
    if (!FT_ASYNC_WRITEOBJ(job->dst, FT_POS_CURRENT, int32_t(job->block), job->buffer, 0, copyWritten, slot))
        copyEnd(job, FT_ERR_ASYNC_WRITE, slot);
}

static void copyNext(uint32_t slot)
{
    auto *job = static_cast<CopyJob *>(sJobs[slot]);
    if (job->done >= job->total) return copyEnd(job, 0, slot);
    job->block = job->total - job->done < kBlock ? job->total - job->done : kBlock;
    if (!FT_ASYNC_READOBJ(job->src, FT_POS_CURRENT, int32_t(job->block), job->buffer, 0, copyRead, slot))
        copyEnd(job, FT_ERR_ASYNC_READ, slot);
}

// Without a callback: serve the delivery step until the job ends or the
// user cancels (then wait for what is outstanding and give up). Between
// passes the wait sleeps until a request is back, at most until the next
// idle pass is due.
template <class Job> static int32_t waitJob(Job *job, FT_FILEREF *a, FT_FILEREF *b, bool flush)
{
    while (job->status == 1) {
        CP_CORE_YIELD_TO_OS();
        _FT_ASYNC_IDLE(0);
        if (CP_CORE_USER_ABORTED()) {
            // The job leaves its slot first: a finished request's callback
            // then finds no job and starts nothing more.
            for (void *&s : sJobs)
                if (s == job) s = nullptr;
            FT_ASYNC_ABORT(a);
            if (b) FT_ASYNC_ABORT(b);
            a->pending = 0;
            if (b) b->pending = 0;
            if (job->status == 1) job->status = FT_ERR_ASYNC_READ;
            if (flush) FLUSH_EVENTS();
            break;
        }
        if (job->status == 1)
            worker().waitUntil(
                [a, b] {
                    return a->pending.load(std::memory_order_acquire) ||
                           (b && b->pending.load(std::memory_order_acquire));
                },
                _OS_IDLE_INTERVAL());
    }
    return job->status;
}

int32_t FT_ASYNC_COPY_BLOCK(FT_FILEREF *src, FT_FILEREF *dst, uint32_t length, FT_ASYNC_PROC callback,
                            uint32_t refcon)
{
    if (!src || !dst || length == 0) return 0;
    CopyJob *job = new (std::nothrow) CopyJob();
    if (!job) return 0;
    *job = CopyJob{1, src, dst, callback, refcon, length, 0, 0, {}};
    const uint64_t dstEnd = dst->logicalEOF;
    copyNext(jobSlot(job));
    if (callback) return 1;
    const int32_t status = waitJob(job, src, dst, false);
    delete job;
    // Cancelled or failed: what the copy added past the old end goes again.
    if (status != 0 && dst->logicalEOF > dstEnd) FT_W_SET_EOF(dst, dstEnd);
    return status == 0;
}

static void scanEnd(ScanJob *job, int32_t status, uint32_t slot)
{
    job->status = status;
    sJobs[slot] = nullptr;
    if (job->callback) {
        job->callback(status, status == 0 ? job->found : -1, job->refcon);
        delete job;
    }
}

static void scanNext(uint32_t slot);

static void scanRead(int32_t result, int64_t, uint32_t slot)
{
    auto *job = static_cast<ScanJob *>(sJobs[slot]);
    if (!job) return;   // cancelled
    if (result) return scanEnd(job, result, slot);
    const size_t n = job->pattern.size();
    for (uint32_t i = 0; i + n <= job->window; i++) {
        if (memcmp(job->buffer + i, job->pattern.data(), n) == 0) {
            job->found = int64_t(job->start + job->tested + i);
            return scanEnd(job, 0, slot);
        }
    }
    job->tested += job->window - n + 1;   // the next window overlaps by n - 1
    scanNext(slot);
}

static void scanNext(uint32_t slot)
{
    auto *job = static_cast<ScanJob *>(sJobs[slot]);
    const uint64_t left = job->remaining - job->tested;
    job->window = left < kBlock ? uint32_t(left) : kBlock;
    if (job->window < job->pattern.size()) return scanEnd(job, FT_ERR_NOT_FOUND, slot);
    if (!FT_ASYNC_READOBJ(job->ref, job->start + job->tested, int32_t(job->window), job->buffer, 0, scanRead, slot))
        scanEnd(job, FT_ERR_ASYNC_READ, slot);
}

int32_t FT_ASYNC_PATTERN_SCAN(FT_FILEREF *ref, const void *pattern, uint32_t length, uint64_t *found,
                              FT_ASYNC_PROC callback, uint32_t refcon)
{
    if (!ref || !pattern || length == 0 || length > kBlock) return 0;
    const uint64_t start = ref->logicalPos;
    if (start > ref->logicalEOF || ref->logicalEOF - start < length) return 0;
    ScanJob *job = new (std::nothrow) ScanJob();
    if (!job) return 0;
    job->status = 1;
    job->ref = ref;
    job->callback = callback;
    job->refcon = refcon;
    const auto *p = static_cast<const uint8_t *>(pattern);
    job->pattern.assign(p, p + length);
    job->start = start;
    job->remaining = ref->logicalEOF - start;
    job->found = -1;
    scanNext(jobSlot(job));
    if (callback) return 1;
    const int32_t status = waitJob(job, ref, nullptr, true);
    if (status == 0 && found) *found = uint64_t(job->found);
    delete job;
    return status == 0;
}
