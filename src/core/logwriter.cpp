/*
 * logwriter.cpp -- the files of logs and their shared writer thread (see
 * logwriter.h).
 *
 * Invariants:
 *  (1) every batch in the queue, or taken by the writer and not yet done,
 *      counts in its stream's `queued - done`; a stream is freed only when
 *      the two are equal after its close batch, so the writer never sees a
 *      freed stream.
 *  (2) the writer takes batches in queue order and finishes one before it
 *      takes the next: a file's bytes land in the order handed over, and a
 *      file closed and opened again (a log made anew) gets the new lines
 *      after the old.
 *  (3) `thread` runs exactly while `running`; both change under `lock`
 *      on the thread that owns the streams, or at the end of the process.
 */
#include "core/logwriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "core/files.h"
#include "core/logflush.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "platform/fsys.h"

struct CP_LOG_STREAM {
    int fd;
    std::string name;        // for messages
    uint64_t queued;         // batches handed to the writer (under the writer's lock)
    uint64_t done;           // of those, finished (under the writer's lock)
    int32_t error;           // the first failure the writer met, 0 when none (under the lock)
    bool reported;           // the failure was reported (owning thread only)
};

namespace {
constexpr size_t kSpareBuffers = 16;   // written buffers kept for reuse

struct Batch {
    CP_LOG_STREAM *stream;
    uint8_t *bytes;          // null: the stream's close
    uint32_t length;
};

struct Writer {
    std::mutex lock;
    std::condition_variable work;   // a batch was queued, or the writer is to end
    std::condition_variable done;   // a batch was finished
    std::deque<Batch> queue;
    uint32_t waiters = 0;           // threads sleeping on `done`
    std::vector<uint8_t *> spare;
    std::thread thread;
    bool running = false;
    bool stopping = false;

    Writer() { spare.reserve(kSpareBuffers); }   // keeping a buffer never allocates
    // The end of the process: whatever was handed over is written first.
    ~Writer()
    {
        stop();
        for (uint8_t *b : spare) delete[] b;
    }
    void stop();
};

Writer &writer()
{
    static Writer w;
    return w;
}

// Writes all of it, going on after interrupted and partial writes.
int32_t writeAll(int fd, const uint8_t *p, uint32_t length)
{
    while (length) {
        const ssize_t n = write(fd, p, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return PFS_ERRNO(errno);
        }
        if (n == 0) return PFS_ERR_IO;
        p += n;
        length -= uint32_t(n);
    }
    return 0;
}

void writerBody(Writer *w)
{
    std::unique_lock<std::mutex> lk(w->lock);
    for (;;) {
        w->work.wait(lk, [w] { return w->stopping || !w->queue.empty(); });
        if (w->queue.empty()) return;   // stopping, and everything written
        const Batch b = w->queue.front();
        w->queue.pop_front();
        const int fd = b.stream->fd;
        lk.unlock();
        int32_t err = 0;
        if (b.bytes) err = writeAll(fd, b.bytes, b.length);
        else if (fd >= 0 && close(fd) != 0) err = PFS_ERRNO(errno);
        lk.lock();
        if (err && !b.stream->error) b.stream->error = err;
        b.stream->done++;
        if (b.bytes) {
            if (w->spare.size() < kSpareBuffers) w->spare.push_back(b.bytes);
            else delete[] b.bytes;
        }
        if (w->waiters) w->done.notify_all();
    }
}

void Writer::stop()
{
    std::thread t;
    {
        std::lock_guard<std::mutex> g(lock);
        if (!running) return;
        stopping = true;
        running = false;
        t = std::move(thread);
    }
    work.notify_one();
    t.join();
    std::lock_guard<std::mutex> g(lock);
    stopping = false;
}

// Under w.lock: starts the writer when it does not run. False when no
// thread could be made.
bool startLocked(Writer &w)
{
    if (w.running) return true;
    try {
        w.thread = std::thread(writerBody, &w);
    } catch (...) {
        return false;
    }
    w.running = true;
    return true;
}

// Under w.lock: queues a batch, starting the writer when needed. False
// (nothing queued) when the writer cannot run.
bool queueLocked(Writer &w, const Batch &b)
{
    if (!startLocked(w)) return false;
    try {
        w.queue.push_back(b);
    } catch (...) {
        return false;
    }
    b.stream->queued++;
    return true;
}

// Sleeps until `finished` holds (tested under the lock).
template <typename Pred> void waitFor(Writer &w, std::unique_lock<std::mutex> &lk, Pred finished)
{
    if (finished()) return;
    w.waiters++;
    w.done.wait(lk, finished);
    w.waiters--;
}

// The stream's first failure, reported once; 0 when there is none.
int32_t reportFailure(CP_LOG_STREAM *s, int32_t error)
{
    if (!error || s->reported) return error;
    s->reported = true;
    CP_CORE_MESSAGEC("[LOG] Write failed", error, s->name.c_str(), "CP_LOG", CP_MSG_F_NEVER_LOG, 0);
    return error;
}
}  // namespace

CP_LOG_STREAM *CP_LOG_STREAM_OPEN(const CP_FSSPEC *spec, bool append, uint32_t creator, uint32_t type, bool *made)
{
    if (made) *made = false;
    if (!spec) return nullptr;
    std::string path;
    int32_t err = FT_SPEC_TO_PATH(spec, path) ? int32_t(PFS_ERR_PARAM) : 0;
    struct stat st;
    const bool existed = !err && stat(path.c_str(), &st) == 0;
    if (!err && !existed) {
        const int16_t e = FT_CREATE(spec, creator, type);
        if (e && e != PFS_ERR_EXISTS) err = e;
    }
    int fd = -1;
    if (!err) {
        fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | (append ? O_APPEND : 0));
        if (fd < 0) err = PFS_ERRNO(errno);
    }
    // Started afresh: an empty file is left alone (truncating it changes
    // nothing but makes some file systems write the new data at the close).
    if (!err && existed && !append && (fstat(fd, &st) != 0 || (st.st_size && ftruncate(fd, 0) != 0))) err = PFS_ERRNO(errno);
    CP_LOG_STREAM *s = nullptr;
    if (!err) {
        s = new (std::nothrow) CP_LOG_STREAM{fd, STR_TEXT(spec->name), 0, 0, 0, false};
        if (!s) err = -108;
    }
    if (!err && made) *made = !existed;
    if (err) {
        if (fd >= 0) close(fd);
        CP_CORE_ERRORC("[LOG] File open failed", err, STR_TEXT(spec->name).c_str());
    }
    return s;
}

int32_t CP_LOG_STREAM_WRITE(CP_LOG_STREAM *s, uint8_t *buffer, uint32_t length)
{
    if (!s || !buffer) {
        CP_LOG_BUFFER_PUT(buffer);
        return 0;
    }
    Writer &w = writer();
    int32_t error;
    bool queued;
    {
        std::lock_guard<std::mutex> g(w.lock);
        error = s->error;
        queued = !error && queueLocked(w, Batch{s, buffer, length});
    }
    if (queued) {
        w.work.notify_one();
        return 1;
    }
    CP_LOG_BUFFER_PUT(buffer);
    reportFailure(s, error ? error : -108);
    return 0;
}

void CP_LOG_STREAM_SYNC(CP_LOG_STREAM *s)
{
    if (!s) return;
    Writer &w = writer();
    std::unique_lock<std::mutex> lk(w.lock);
    waitFor(w, lk, [s] { return s->done == s->queued; });
}

int32_t CP_LOG_STREAM_CLOSE(CP_LOG_STREAM **ref, bool drop)
{
    if (!ref || !*ref) return 0;
    CP_LOG_STREAM *s = *ref;
    *ref = nullptr;
    Writer &w = writer();
    std::vector<uint8_t *> dropped;
    bool queued;
    int32_t error;
    {
        std::unique_lock<std::mutex> lk(w.lock);
        if (drop) {
            for (auto it = w.queue.begin(); it != w.queue.end();) {
                if (it->stream != s) {
                    ++it;
                    continue;
                }
                dropped.push_back(it->bytes);
                s->queued--;
                it = w.queue.erase(it);
            }
        }
        queued = queueLocked(w, Batch{s, nullptr, 0});
        if (queued) w.work.notify_one();
        // Without a close batch (no memory, no thread) the file is closed
        // here, once the writer is done with what it holds of it.
        waitFor(w, lk, [s] { return s->done == s->queued; });
        error = s->error;
    }
    for (uint8_t *b : dropped) CP_LOG_BUFFER_PUT(b);
    if (!queued && close(s->fd) != 0 && !error) error = PFS_ERRNO(errno);
    reportFailure(s, error);
    delete s;
    return error ? 0 : 1;
}

uint8_t *CP_LOG_BUFFER_GET(void)
{
    Writer &w = writer();
    {
        std::lock_guard<std::mutex> g(w.lock);
        if (!w.spare.empty()) {
            uint8_t *b = w.spare.back();
            w.spare.pop_back();
            return b;
        }
    }
    return new (std::nothrow) uint8_t[CP_LOG_PENDING_BYTES];
}

void CP_LOG_BUFFER_PUT(uint8_t *buffer)
{
    if (!buffer) return;
    Writer &w = writer();
    {
        std::lock_guard<std::mutex> g(w.lock);
        if (w.spare.size() < kSpareBuffers) {
            w.spare.push_back(buffer);
            return;
        }
    }
    delete[] buffer;
}

void CP_LOG_WRITER_STOP(void) { writer().stop(); }

bool CP_LOG_WRITER_RUNNING(void)
{
    Writer &w = writer();
    std::lock_guard<std::mutex> g(w.lock);
    return w.running;
}
