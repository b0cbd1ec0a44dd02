/*
 * fsfile.h -- CP_FS_FILE: an open file served by a worker thread of its own.
 *
 * Callers queue open, read, write and close jobs; the worker runs them in
 * order and each finished job comes back through the core hook
 * "CP Filesystem" on the main thread, where the file's callback is called.
 * A caller that does not ask for asynchronous use (job flag 16) waits for
 * all of the file's jobs; their callbacks then run on the waiting thread
 * before the call returns. Offsets and sizes are 64-bit.
 *
 * Life of a file: made -> open job -> open (codes 6, 1) or failed (code 2)
 * -> reads and writes -> closing (no new jobs) -> close job (code 3) ->
 * worker ends -> its completion (an "Async" pass) destroys the file.
 * Job records go pool -> queue -> worker -> done list -> callback -> held
 * list (a kept read buffer) or pool; pooled records are freed 10 seconds
 * after their last use.
 *
 * Threading: each file's job lists are guarded by its own mutex; the pool
 * and the list of files by gCPFSBUFFMUTX, taken first when both are needed.
 * Opening and closing run on the main thread (the worker is an
 * asynchronous record); reads, writes and waits may come from any thread.
 * A wait sleeps until a job is done; it never spins.
 *
 * Small copied writes that nobody is called back for (log lines) join into
 * one 16 KB job. The worker is woken for such a job only once it is full,
 * once another job follows it, when someone waits for the file or closes
 * it, at the core's late exit, or at the first idle pass once the tick
 * count the core caches has moved on by CP_FS_FILE_PARK_TICKS: a stream of
 * lines costs one wake-up and one write per batch, and a line lies in
 * memory for at most about two ticks of a program that idles.
 */
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "core/fsspec.h"

struct CP_FS_FILE;
struct CP_ASYNC_REC;
struct CP_ASYNC_SEMA_OBJ;

// (file, code, buffer, count, extra, result, file refcon, job refcon) -> 2
// to keep a read buffer (code 4), else 0.
typedef uint32_t (*CP_FS_FILE_CALLBACK)(CP_FS_FILE *file, uint32_t code, void *buffer, uint64_t count,
                                        uintptr_t extra, int32_t result, uintptr_t fileRefcon,
                                        uintptr_t jobRefcon);

// Callback codes.
enum : uint32_t {
    CP_FS_FILE_OPENED      = 1,
    CP_FS_FILE_OPEN_FAILED = 2,   // result = the error
    CP_FS_FILE_CLOSED      = 3,
    CP_FS_FILE_READ_DONE   = 4,   // extra = job refcon
    CP_FS_FILE_WRITE_DONE  = 5,   // extra = address of the job's u64 offset
    CP_FS_FILE_STREAM_OPEN = 6,   // on the worker thread, before code 1
};
constexpr uint32_t CP_FS_FILE_KEEP_BUFFER = 2;

// Open flags.
enum : uint32_t {
    CP_FS_FILE_F_READ   = 1,
    CP_FS_FILE_F_WRITE  = 2,       // created when missing
    CP_FS_FILE_F_RSRC   = 4,       // the resource stream (in the file's companion)
    CP_FS_FILE_F_APPEND = 8,       // with 2
    CP_FS_FILE_F_ASYNC  = 16,      // return before the open is done
    CP_FS_FILE_F_BLOCKS = 0x2000,  // set by the open: a block size is in force
};

// Job flags (open and close jobs take the open or close flags).
enum : uint32_t {
    CP_FSFILEIO_F_ASYNC       = 16,
    CP_FSFILEIO_F_COPY        = 32,        // write: copy the data into the job
    CP_FSFILEIO_F_FREE        = 64,        // write: free the caller's block afterwards (unless 32)
    CP_FSFILEIO_F_OWN_BUFFER  = 128,       // read: into the job's own buffer
    CP_FSFILEIO_F_OFFSET      = 0x100,     // use the given offset (the queue position stays)
    CP_FSFILEIO_F_DROP_ALL    = 0x200,     // close: drop every queued job, not only reads
    CP_FSFILEIO_F_NO_CALLBACK = 0x400,
    CP_FSFILEIO_F_FLUSH       = 0x800,     // close: flush first
    CP_FSFILEIO_F_RELEASE     = 0x1000,    // the job's refcon is a MEM_OBJ released after the job
    CP_FSFILEIO_F_BLOCKS      = 0x2000,    // split into block-size pieces (added by the file)
    CP_FSFILEIO_F_ON_WORKER   = 0x8000,    // call back on the worker thread
    CP_FSFILEIO_F_NO_CACHE    = 0x10000,   // read: leave nothing in the page cache
};

// Job kinds.
enum : int16_t {
    kCP_FSFILEIO_DO_OPEN  = 1,
    kCP_FSFILEIO_DO_WRITE = 2,
    kCP_FSFILEIO_DO_READ  = 3,
    kCP_FSFILEIO_DO_CLOSE = 4,
    kCP_FSFILEIO_DO_COPY  = 5,   // a write whose bytes the kernel copies from another open file
};

// A kernel copy's result when the two files' file systems cannot copy
// between them (nothing was copied; the caller reads and writes instead).
constexpr int32_t CP_FS_FILE_ERR_NO_KERNEL_COPY = -4;

// Property ids.
enum : uint32_t {
    CP_FS_FILE_P_SIZE     = 1,    // u64
    CP_FS_FILE_P_POSITION = 4,    // u64: the queue position (get), the stream's mark (set)
    CP_FS_FILE_P_SPEC     = 21,   // CP_FSSPEC
};

// One job: this head, then `capacity` bytes of its own buffer.
struct FILEIOREF {
    uint32_t expiry;      // tick deadline while in the free pool
    CP_FS_FILE *file;
    int16_t kind;         // kCP_FSFILEIO_DO_*
    uint8_t atMark;       // the job continues at the queue position
    uint64_t offset;
    uint32_t flags;
    uintptr_t refcon;
    void *buffer;         // the caller's, or ownBuffer()
    int32_t result;       // 0 or the platform's error (-1: this layer's own failure)
    uint32_t count;       // bytes asked, then bytes moved
    uint16_t blockSize;
    uint32_t length;      // bytes asked
    uint32_t capacity;    // bytes of the own buffer
    CP_FS_FILE *from;     // a kernel copy's source file
    uint8_t *ownBuffer() { return reinterpret_cast<uint8_t *>(this + 1); }
};

struct CP_FS_FILE {
    uint32_t flags;                 // open flags
    CP_FSSPEC spec;
    CP_FS_FILE_CALLBACK callback;
    uintptr_t refcon;
    uint64_t queuePosition;         // where the next job without an offset starts
    uint64_t size;                  // the stream's size as last read or set
    std::mutex lock;                // the three lists and the counters
    std::condition_variable changed;   // a job entered the done list or was delivered
    CP_ASYNC_SEMA_OBJ *semaphore;   // wakes the worker
    uint16_t blockSize;             // bytes per platform call; 0 = whole jobs
    std::deque<FILEIOREF *> queue;  // waiting for the worker
    std::deque<FILEIOREF *> held;   // read buffers the callback kept
    std::deque<FILEIOREF *> done;   // waiting for their callback
    uint32_t outstanding;           // queued and not yet called back
    CP_ASYNC_REC *thread;
    uint8_t closing;
    uint8_t open;
    uint8_t finished;
    int32_t stream;                 // the descriptor, -1 when closed
    FILEIOREF *parked;              // the queue's last write, joining lines, the worker not yet woken
    uint32_t parkedTick;            // the tick count (cached) when it was parked
    uint32_t borrowed;              // other files' copy jobs reading this stream, not yet run or gone
};

extern std::vector<CP_FS_FILE *> gCPFSOPENOBJ;   // creation order
extern std::vector<FILEIOREF *> gCPFSIOFREE;     // the free pool
extern std::mutex gCPFSBUFFMUTX;

int32_t CP_FS_FILE_OPEN(const CP_FSSPEC *spec, uint32_t flags, CP_FS_FILE_CALLBACK callback, uintptr_t refcon,
                        CP_FS_FILE **out);
int32_t CP_FS_FILE_READ(CP_FS_FILE *file, void *buffer, uint32_t length, uint32_t reserved, uint64_t offset,
                        uint32_t flags, uintptr_t refcon);
int32_t CP_FS_FILE_WRITE(CP_FS_FILE *file, const void *data, uint32_t length, uint32_t reserved, uint64_t offset,
                         uint32_t flags, uintptr_t refcon);
// Writes `length` bytes of the open file `from`, taken at the same offset,
// copied by the kernel without passing through memory of ours; it ends as a
// write (code 5, no buffer). The job borrows `from`: a close of `from` queued
// later waits for the job before it ends the stream, so the copy reads it
// whole; a source already closing is refused (0). The result is
// CP_FS_FILE_ERR_NO_KERNEL_COPY when the two file systems cannot do it.
int32_t CP_FS_FILE_COPY_FROM(CP_FS_FILE *file, CP_FS_FILE *from, uint32_t length, uint64_t offset, uint32_t flags,
                             uintptr_t refcon);
int32_t CP_FS_FILE_CLOSE(CP_FS_FILE **ref, uint32_t flags);
int32_t CP_FS_FILE_FINISH_IO(CP_FS_FILE *file);
int32_t CP_FS_FILE_RELEASE_BUFFER(CP_FS_FILE *file, void *buffer);
int32_t CP_FS_FILE_GET_PROPERTY(CP_FS_FILE *file, uint32_t id, void *out);
int32_t CP_FS_FILE_SET_PROPERTY(CP_FS_FILE *file, uint32_t id, const uint64_t *value, uint32_t high, uint32_t low);

// Ticks a batch of joined writes may wait for more before the worker
// writes it.
constexpr uint32_t CP_FS_FILE_PARK_TICKS = 1;

// The hook "CP Filesystem": one finished job per file and pass, and the
// batches of joined writes that have waited long enough handed to their
// workers.
void _CP_FS_FILE_IDLE(uint32_t refcon);
// Frees pooled job records whose 10 seconds have passed (the pool's interval).
void _CP_FS_FILE_POOL_TRIM(void);
// Sleeps until some file has a finished job waiting for its callback, or
// `seconds` have passed; returns at once when one waits already. For a
// caller that waits for jobs while it serves the idle (the hook above).
void _CP_FS_FILE_WAIT_DONE(double seconds);
