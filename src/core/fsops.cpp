/*
 * fsops.cpp -- delete, rename and move of file-system objects with retries,
 * and the existence and delete jobs (see fsops.h).
 *
 * Divisions: messages; one attempt of each operation; retries; jobs; copy.
 *
 * Invariants:
 *  (1) an attempt answers DONE, AGAIN (may pass later) or NEVER; only AGAIN
 *      is retried, and a retry record lives exactly while its delay does.
 *  (2) no operation replaces an existing object unless the caller asked
 *      for it (move with CP_FS_OBJ_OP_REPLACE); the replacing move is one
 *      rename(2), so the destination is never missing in between.
 *  (3) new names are single components (PFS_NAME_TO_UNIX): nothing leaves
 *      the destination folder.
 */
#include "core/fsops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/apbe.h"
#include "core/async.h"
#include "core/core.h"
#include "core/fsfile.h"
#include "core/fsobj.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/shell.h"
#include "platform/adouble.h"
#include "platform/fsys.h"

namespace {
enum Op { OP_DELETE, OP_RENAME, OP_MOVE };
enum Outcome { DONE, AGAIN, NEVER };

const char *const kOpTag[] = {"[DELETE] ", "[RENAME] ", "[MOVE] "};

/* ---- messages ---------------------------------------------------------------- */

void report(Op op, const CP_FSSPEC *spec, const char *info, int32_t code)
{
    std::string t = kOpTag[op];
    if (spec && spec->name[0]) t += " - \"" + std::string(reinterpret_cast<const char *>(spec->name + 1), spec->name[0]) + "\"";
    if (t.size() > 255) t.resize(255);
    CP_CORE_MESSAGEC(t.c_str(), code, info, "[CPFS]", 1, 1);
}

// Errors that cannot pass by waiting.
bool permanent(int e)
{
    switch (e) {
    case EXDEV:
    case EINVAL:
    case ENAMETOOLONG:
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
    case EROFS:
    case ENOENT:
        return true;
    default:
        return false;
    }
}

Outcome outcomeOf(int e) { return permanent(e) ? NEVER : AGAIN; }

// rename(2) that refuses an existing destination.
int renameNoReplace(const std::string &from, const std::string &to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: check, then rename.
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) return EEXIST;
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::string parentOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string lastOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joined(const std::string &folder, const std::string &name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Kind check shared by the three operations: 0 and 3 are not objects.
bool validKind(Op op, const CP_FSSPEC *spec)
{
    const int32_t kind = CP_FS_OBJ_KIND(spec);
    if (kind == CP_FS_OBJ_KIND_NAMED || kind == CP_FS_OBJ_KIND_FOLDER) return true;
    report(op, spec, "Invalid FSpec for Directory or File", 0);
    return false;
}

/* ---- one attempt ------------------------------------------------------------------ */

Outcome deleteOnce(const CP_FSSPEC *spec)
{
    if (!validKind(OP_DELETE, spec)) return DONE;
    std::string path;
    if (!_CP_FS_OBJ_MAC_FSPEC2FSREF(spec, path)) return DONE;   // missing
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return DONE;
    const bool folder = S_ISDIR(st.st_mode);
    if ((folder ? PFS_COMPANION_RMDIR(path) : unlink(path.c_str())) == 0) {
        PFS_COMPANION_DELETE(path);   // the resource stream goes with its file
        return DONE;
    }
    const int e = errno;
    if (e == ENOENT) return DONE;   // gone meanwhile
    report(OP_DELETE, spec, folder ? "OS FSDeleteObject Directory Error" : "OS FSDeleteObject File Error",
           PFS_ERRNO(e));
    return outcomeOf(e);
}

Outcome renameOnce(const CP_FSSPEC *spec, const uint8_t *newName)
{
    if (!validKind(OP_RENAME, spec)) return DONE;
    std::string path;
    if (!_CP_FS_OBJ_MAC_FSPEC2FSREF(spec, path)) {
        report(OP_RENAME, spec, " Directory or File does not exist", 0);
        return DONE;
    }
    const bool folder = CP_FS_OBJ_KIND(spec) == CP_FS_OBJ_KIND_FOLDER;
    const char *info = folder ? "OS HRename Directory Error" : "OS FSRenameUnicode File Error";
    std::string component;
    if (const int16_t err = PFS_NAME_TO_UNIX(newName, component)) {
        report(OP_RENAME, spec, info, folder ? err : -1);
        return NEVER;
    }
    const std::string to = joined(parentOf(path), component);
    const int e = renameNoReplace(path, to);
    if (e == 0) {
        PFS_COMPANION_MOVE(path, to);
        return DONE;
    }
    report(OP_RENAME, spec, info, folder ? PFS_ERRNO(e) : -1);
    return outcomeOf(e);
}

Outcome moveOnce(const CP_FSSPEC *spec, const CP_FSSPEC *dest, const uint8_t *newName, uint32_t flags)
{
    CP_FSSPEC folder = *dest;
    folder.name[0] = 0;
    if (!validKind(OP_MOVE, spec)) return DONE;
    std::string from, to;
    if (!_CP_FS_OBJ_MAC_FSPEC2FSREF(spec, from)) {
        // Nothing was moved: a failure, not a success.
        report(OP_MOVE, spec, " Directory or File does not exist", 0);
        return NEVER;
    }
    const std::string name(reinterpret_cast<const char *>(spec->name + 1), spec->name[0]);
    if (!_CP_FS_OBJ_MAC_FSPEC2FSREF(&folder, to)) {
        CP_CORE_ERRORC("CPFS:FSMoveObject", PFS_ERR_DIR_NOT_FOUND, name.c_str());
        return AGAIN;   // the folder may yet be made
    }
    struct stat ss, ds;
    if (stat(from.c_str(), &ss) != 0 || stat(to.c_str(), &ds) != 0 || ss.st_dev != ds.st_dev) {
        CP_CORE_ERRORC("CPFS:FSMoveObject", PFS_ERR_DIFF_VOLUME, name.c_str());
        return NEVER;
    }
    std::string component = lastOf(from);
    if (newName && newName[0]) {
        if (const int16_t err = PFS_NAME_TO_UNIX(newName, component)) {
            CP_CORE_ERRORC("CPFS:FSMoveObject", err, name.c_str());
            return NEVER;
        }
    }
    to = joined(to, component);
    const bool replace = (flags & CP_FS_OBJ_OP_REPLACE) && newName && newName[0];
    const int e = replace ? (rename(from.c_str(), to.c_str()) == 0 ? 0 : errno) : renameNoReplace(from, to);
    if (e == 0) {
        PFS_COMPANION_MOVE(from, to);
        return DONE;
    }
    CP_CORE_ERRORC("CPFS:FSMoveObject", PFS_ERRNO(e), name.c_str());
    return outcomeOf(e);
}

/* ---- retries ------------------------------------------------------------------------ */

struct Retry {
    LLD link;
    Op op;
    uint32_t tries;
    CP_FSSPEC spec;
    CP_FSSPEC dest;      // move: destination folder
    uint8_t name[256];   // rename, move: the new name (may be empty for a move)
    CP_ASYNC_REC *delay;
};
Retry *sRetries;

int32_t retryFired(int32_t result, uintptr_t refcon);

bool schedule(Retry *r)
{
    CPD d{};
    d.seconds = CP_FS_OBJ_RETRY_SECONDS;
    return CP_ASYNC_NEW_DELAY(&r->delay, 0, &d, retryFired, reinterpret_cast<uintptr_t>(r)) != 0;
}

bool retryLater(Op op, const CP_FSSPEC *spec, const CP_FSSPEC *dest, const uint8_t *name)
{
    auto *r = static_cast<Retry *>(MEM_LLD_CREATE_END(&sRetries, sizeof(Retry), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!r) return false;
    r->op = op;
    r->spec = *spec;
    if (dest) r->dest = *dest;
    if (name) memcpy(r->name, name, size_t(name[0]) + 1);
    if (schedule(r)) return true;
    MEM_LLD_DELETE(r, &sRetries);
    return false;
}

int32_t retryFired(int32_t result, uintptr_t refcon)
{
    Retry *r = reinterpret_cast<Retry *>(refcon);
    r->delay = nullptr;
    if (result == 0) {
        // A retried move passes no flags: a replace is never applied again.
        const Outcome o = r->op == OP_DELETE   ? deleteOnce(&r->spec)
                          : r->op == OP_RENAME ? renameOnce(&r->spec, r->name)
                                               : moveOnce(&r->spec, &r->dest, r->name[0] ? r->name : nullptr, 0);
        if (o == AGAIN && ++r->tries < CP_FS_OBJ_RETRY_MAX && schedule(r)) return 0;
        if (o != DONE) report(r->op, &r->spec, "Retries given up", -1);
    }
    MEM_LLD_DELETE(r, &sRetries);   // done, given up, or cancelled (exit)
    return 0;
}

int32_t finish(Outcome o, uint32_t flags, Op op, const CP_FSSPEC *spec, const CP_FSSPEC *dest, const uint8_t *name)
{
    if (o == DONE) return 1;
    if (o == AGAIN && (flags & CP_FS_OBJ_OP_RETRY)) return retryLater(op, spec, dest, name) ? 1 : 0;
    return 0;
}

/* ---- jobs ------------------------------------------------------------------------------ */

struct Job {
    CP_FS_OBJ_JOB_PROC callback;
    uint32_t refcon;
    int16_t kind;
    CP_FSSPEC spec;
    uint32_t flags;
    uint32_t pause;
};

// Waits frames of 1/30 second in short slices; false when asked to stop.
bool pauseFrames(CP_ASYNC_REC *rec, uint32_t frames)
{
    uint32_t left = frames * 1000 / 30;
    while (left) {
        if (CP_ASYNC_THREAD_TASK_IS_ABORTED(rec)) return false;
        const uint32_t slice = left < 50 ? left : 50;
        CP_ASYNC_THREAD_SLEEP(slice);
        left -= slice;
    }
    return !CP_ASYNC_THREAD_TASK_IS_ABORTED(rec);
}

int32_t jobBody(CP_ASYNC_REC *rec, uintptr_t bodyRefcon)
{
    Job *j = reinterpret_cast<Job *>(bodyRefcon);
    for (;;) {
        const bool ok = j->kind == CP_FS_OBJ_JOB_EXISTS ? CP_FS_OBJ_EXISTS(&j->spec) != 0 : deleteOnce(&j->spec) == DONE;
        if (ok) return int32_t(CP_FS_OBJ_JOB_DONE);
        if (!(j->flags & CP_FS_OBJ_OP_RETRY)) return int32_t(CP_FS_OBJ_JOB_GAVE_UP);
        if (!pauseFrames(rec, j->pause)) return int32_t(CP_FS_OBJ_JOB_GAVE_UP);
        j->pause = _CP_FS_OBJ_JOB_NEXT_PAUSE(j->pause);
        if (!j->pause) return int32_t(CP_FS_OBJ_JOB_GAVE_UP);
    }
}

void jobDone(CP_ASYNC_REC *, int32_t result, uint32_t, uintptr_t refcon)
{
    Job *j = reinterpret_cast<Job *>(refcon);
    const uint32_t status = result == int32_t(CP_FS_OBJ_JOB_DONE) ? CP_FS_OBJ_JOB_DONE : CP_FS_OBJ_JOB_GAVE_UP;
    if (j->callback) j->callback(status, j->refcon);
    MEM_DISPOSE_PTR(&j);
}

int32_t startJob(int16_t kind, const CP_FSSPEC *spec, uint32_t flags, CP_FS_OBJ_JOB_PROC callback, uint32_t refcon)
{
    if (!spec) return 0;
    auto *j = static_cast<Job *>(MEM_NEW_PTR(sizeof(Job), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!j) return 0;
    *j = Job{callback, refcon, kind, *spec, flags, CP_FS_OBJ_JOB_FIRST_PAUSE};
    CP_ASYNC_REC *rec = nullptr;
    if (!CP_ASYNC_NEW_THREAD(&rec, 0, jobBody, reinterpret_cast<uintptr_t>(j), jobDone, reinterpret_cast<uintptr_t>(j))) {
        MEM_DISPOSE_PTR(&j);
        return 0;
    }
    return 1;
}
/* ---- copy ------------------------------------------------------------------------------ */

/*
 * The copy's pump, on the main thread. While the kernel can copy between
 * the two files, one kernel copy of kernelBlocks blocks is in flight
 * at a time and its blocks are reported one by one when it is back; when
 * the file systems refuse, the copy goes on by reads and writes from where
 * it is: at most one read and one write in flight; blocks read wait in the
 * ring (oldest at ringHead) until written; a written block's buffer goes
 * back to the source file. The destination closes first, then the source,
 * whose close ends the copy. A file closed by someone else (a reset
 * closing every open file) fails the copy; it ends once both are closed.
 */
/*
 * A kernel copy is sized to come back after about one tick, so that cancel
 * and progress keep that pace on a slow share and a fast disk is not held
 * up by a hand-over every few megabytes: it starts at kKernelBlocks and
 * doubles or halves by how long the last one took.
 */
constexpr uint32_t kKernelBlocks = 64;
constexpr uint32_t kKernelBlocksMax = 1u << 16;
constexpr std::chrono::microseconds kKernelPace{1000000 / 60};

struct CopyJob {
    CP_FSSPEC src, dst;
    uint32_t refcon;
    CP_FS_OBJ_COPY_PROC callback;
    uint32_t blockSize;
    uint32_t blocksRead, blocksWritten;
    struct {
        void *buffer;
        uint32_t length;
    } ring[CP_FS_OBJ_COPY_RING];
    uint32_t ringHead, ringCount;
    uint64_t total;
    uint64_t readPos, writePos;
    uint32_t busy;   // 1 a read in flight, 2 a write in flight
    CP_FS_FILE *srcFile, *dstFile;
    int32_t error;
    uint8_t dstClosing, srcClosing;
    uint8_t dstOpen;   // the destination was opened (and so written over)
    uint8_t kernel;    // copying in the kernel (until the file systems refuse)
    uint32_t kernelBlocks;                            // blocks of the next kernel copy
    std::chrono::steady_clock::time_point kernelSent;   // when the one in flight went
    uint32_t *ended;   // a waiting caller's: the last code
};
enum : uint32_t { kReading = 1, kWriting = 2 };
std::vector<CopyJob *> sCopies;   // running copies, main thread

uint32_t copySource(CP_FS_FILE *, uint32_t, void *, uint64_t, uintptr_t, int32_t, uintptr_t, uintptr_t);
uint32_t copyDest(CP_FS_FILE *, uint32_t, void *, uint64_t, uintptr_t, int32_t, uintptr_t, uintptr_t);

void copyEnd(CopyJob *j, uint32_t code)
{
    std::erase(sCopies, j);
    // A cancelled copy leaves nothing half written behind.
    if (j->error == CP_FS_OBJ_COPY_CANCELLED && j->dstOpen) CP_FS_OBJ_DELETE(&j->dst, 0);
    if (j->ended) *j->ended = code;
    if (j->callback) {
        if (code == CP_FS_OBJ_COPY_DONE) j->callback(code, j->total, j->total, 0, j->refcon);
        else j->callback(code, j->writePos, j->total, j->error, j->refcon);
    }
    MEM_DISPOSE_PTR(&j);
}

void closeSource(CopyJob *j)
{
    if (j->srcClosing) return;
    j->srcClosing = 1;
    for (; j->ringCount; j->ringCount--, j->ringHead = (j->ringHead + 1) % CP_FS_OBJ_COPY_RING)
        CP_FS_FILE_RELEASE_BUFFER(j->srcFile, j->ring[j->ringHead].buffer);
    CP_FS_FILE_CLOSE(&j->srcFile, CP_FSFILEIO_F_ASYNC);
}

void closeDest(CopyJob *j)
{
    if (j->dstClosing) return;
    j->dstClosing = 1;
    if (j->dstFile) CP_FS_FILE_CLOSE(&j->dstFile, CP_FSFILEIO_F_ASYNC);
    else closeSource(j);
}

void fail(CopyJob *j, int32_t error)
{
    if (!j->error) j->error = error ? error : -1;
    if (!(j->busy & kWriting)) closeDest(j);   // else when the write is back
}

void pump(CopyJob *j)
{
    if (j->error || j->dstClosing) return;
    if (j->kernel) {
        if ((j->busy & kWriting) || j->writePos >= j->total) return;
        const uint64_t rest = j->total - j->writePos;
        const uint32_t len = uint32_t(std::min({rest, uint64_t(j->blockSize) * j->kernelBlocks, uint64_t(1) << 30}));
        j->kernelSent = std::chrono::steady_clock::now();
        if (!CP_FS_FILE_COPY_FROM(j->dstFile, j->srcFile, len, j->writePos, CP_FSFILEIO_F_OFFSET | CP_FSFILEIO_F_ASYNC,
                                  len))
            return fail(j, -1);
        j->busy |= kWriting;
        return;
    }
    if (j->readPos < j->total && !(j->busy & kReading) && j->ringCount < CP_FS_OBJ_COPY_RING) {
        const uint64_t rest = j->total - j->readPos;
        const uint32_t len = rest < j->blockSize ? uint32_t(rest) : j->blockSize;
        if (!CP_FS_FILE_READ(j->srcFile, nullptr, len, 0, j->readPos,
                             CP_FSFILEIO_F_OFFSET | CP_FSFILEIO_F_OWN_BUFFER | CP_FSFILEIO_F_ASYNC, len))
            return fail(j, -1);
        j->busy |= kReading;
        j->readPos += len;
    }
    if (j->ringCount && !(j->busy & kWriting)) {
        const auto &b = j->ring[j->ringHead];
        if (!CP_FS_FILE_WRITE(j->dstFile, b.buffer, b.length, 0, j->writePos, CP_FSFILEIO_F_OFFSET | CP_FSFILEIO_F_ASYNC,
                              b.length))
            return fail(j, -1);
        j->busy |= kWriting;
        j->ringHead = (j->ringHead + 1) % CP_FS_OBJ_COPY_RING;
        j->ringCount--;
    }
}

uint32_t copySource(CP_FS_FILE *file, uint32_t code, void *buffer, uint64_t count, uintptr_t, int32_t result,
                    uintptr_t fileRefcon, uintptr_t jobRefcon)
{
    CopyJob *j = reinterpret_cast<CopyJob *>(fileRefcon);
    switch (code) {
    case CP_FS_FILE_OPENED:
        if (j->error) {   // cancelled while opening
            j->dstClosing = 1;
            closeSource(j);
            return 0;
        }
        CP_FS_FILE_GET_PROPERTY(file, CP_FS_FILE_P_SIZE, &j->total);
        if (!CP_FS_FILE_OPEN(&j->dst, CP_FS_FILE_F_WRITE | CP_FS_FILE_F_ASYNC, copyDest, fileRefcon, &j->dstFile)) {
            j->error = -1;
            CP_FS_FILE_CLOSE(&j->srcFile, CP_FSFILEIO_F_ASYNC | CP_FSFILEIO_F_NO_CALLBACK);
            copyEnd(j, CP_FS_OBJ_COPY_FAILED);
        }
        return 0;
    case CP_FS_FILE_OPEN_FAILED:
        j->srcFile = nullptr;   // ends by itself
        j->error = result ? result : -1;
        copyEnd(j, CP_FS_OBJ_COPY_FAILED);
        return 0;
    case CP_FS_FILE_READ_DONE:
        j->busy &= ~kReading;
        if (j->error || j->dstClosing) return 0;
        if (result || count != jobRefcon) {   // an error, or the file shrank under us
            fail(j, result);
            return 0;
        }
        j->ring[(j->ringHead + j->ringCount) % CP_FS_OBJ_COPY_RING] = {buffer, uint32_t(count)};
        j->ringCount++;
        j->blocksRead++;
        pump(j);
        return CP_FS_FILE_KEEP_BUFFER;
    case CP_FS_FILE_CLOSED: {
        j->srcFile = nullptr;
        if (!j->srcClosing) {   // closed under the copy, not by it
            j->srcClosing = 1;
            if (!j->error) j->error = -1;
        }
        if (j->dstFile) {   // the copy ends once the destination has closed too
            if (!j->dstClosing) {
                j->dstClosing = 1;
                CP_FS_FILE_CLOSE(&j->dstFile, CP_FSFILEIO_F_ASYNC);
            }
            return 0;
        }
        if (j->error) return copyEnd(j, CP_FS_OBJ_COPY_FAILED), 0;
        uint32_t type = 0, creator = 0;
        if (CP_FS_OBJ_GET_PROPERTY(&j->src, CP_FS_OBJ_P_TYPE, &type))
            CP_FS_OBJ_SET_PROPERTY(&j->dst, CP_FS_OBJ_P_TYPE, &type, 0, 0);
        if (CP_FS_OBJ_GET_PROPERTY(&j->src, CP_FS_OBJ_P_CREATOR, &creator))
            CP_FS_OBJ_SET_PROPERTY(&j->dst, CP_FS_OBJ_P_CREATOR, &creator, 0, 0);
        copyEnd(j, CP_FS_OBJ_COPY_DONE);
        return 0;
    }
    default:
        return 0;
    }
}

uint32_t copyDest(CP_FS_FILE *, uint32_t code, void *buffer, uint64_t count, uintptr_t, int32_t result,
                  uintptr_t fileRefcon, uintptr_t jobRefcon)
{
    CopyJob *j = reinterpret_cast<CopyJob *>(fileRefcon);
    switch (code) {
    case CP_FS_FILE_OPENED:
        j->dstOpen = 1;
        if (j->total == 0 || j->error) closeDest(j);   // nothing to pump, or cancelled
        else pump(j);
        return 0;
    case CP_FS_FILE_OPEN_FAILED:
        j->dstFile = nullptr;   // ends by itself
        j->dstClosing = 1;
        if (!j->error) j->error = result ? result : -1;
        closeSource(j);
        return 0;
    case CP_FS_FILE_WRITE_DONE:
        j->busy &= ~kWriting;
        CP_FS_FILE_RELEASE_BUFFER(j->srcFile, buffer);
        if (j->error) {
            closeDest(j);
            return 0;
        }
        if (j->kernel && result == CP_FS_FILE_ERR_NO_KERNEL_COPY) {
            j->kernel = 0;   // on by reads and writes from here
            j->readPos = j->writePos;
            pump(j);
            return 0;
        }
        if (result || count != jobRefcon) {
            fail(j, result);
            return 0;
        }
        if (j->kernel) {
            const auto took = std::chrono::steady_clock::now() - j->kernelSent;
            if (took < kKernelPace / 2 && j->kernelBlocks < kKernelBlocksMax) j->kernelBlocks *= 2;
            else if (took > kKernelPace * 2 && j->kernelBlocks > 1) j->kernelBlocks /= 2;
        }
        // One report per block, also for the blocks of a kernel copy.
        for (const uint64_t end = j->writePos + count; j->writePos < end && !j->error;) {
            j->writePos += std::min<uint64_t>(j->blockSize, end - j->writePos);
            j->blocksWritten++;
            if (j->callback) j->callback(CP_FS_OBJ_COPY_BLOCK, j->total, j->writePos, 0, j->refcon);
        }
        if (j->kernel) j->readPos = j->writePos;
        if (j->error) return 0;   // cancelled from the callback: closing already
        if (j->writePos >= j->total) closeDest(j);
        else pump(j);
        return 0;
    case CP_FS_FILE_CLOSED:
        j->dstFile = nullptr;
        if (!j->dstClosing) {   // closed under the copy, not by it
            j->dstClosing = 1;
            if (!j->error) j->error = -1;
        }
        if (j->srcFile) closeSource(j);   // the source's close ends the copy
        else copyEnd(j, CP_FS_OBJ_COPY_FAILED);   // it closed first, under the copy
        return 0;
    default:
        return 0;
    }
}

}  // namespace

int32_t CP_FS_OBJ_COPY(const CP_FSSPEC *src, const CP_FSSPEC *dst, uint32_t, uint32_t blockSize,
                       CP_FS_OBJ_COPY_PROC callback, uint32_t refcon)
{
    if (!src || !dst || CP_FS_OBJ_KIND(src) != CP_FS_OBJ_KIND_NAMED) return 0;
    uint32_t ended = 0;
    auto *j = static_cast<CopyJob *>(MEM_NEW_PTR(sizeof(CopyJob), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!j) return 0;
    j->src = *src;
    j->dst = *dst;
    j->callback = callback;
    j->refcon = refcon;
    if (!callback) j->ended = &ended;
    if (!blockSize) {
        const CP_APBE_BEHA *b = CP_CORE_GET_BEHAVIOR();
        blockSize = b && b->fileBlockKB ? uint32_t(b->fileBlockKB) * 1024 : 65536;
    }
    j->blockSize = blockSize;
    j->kernel = 1;   // nothing is transformed: the kernel may copy
    j->kernelBlocks = kKernelBlocks;
    try {
        sCopies.push_back(j);
    } catch (...) {
        MEM_DISPOSE_PTR(&j);
        return 0;
    }
    if (!CP_FS_FILE_OPEN(src, CP_FS_FILE_F_READ | CP_FS_FILE_F_ASYNC, copySource, reinterpret_cast<uintptr_t>(j),
                         &j->srcFile)) {
        std::erase(sCopies, j);
        MEM_DISPOSE_PTR(&j);
        return 0;
    }
    if (callback) return 1;
    // Idle passes hand the files' finished jobs to the copy; between them
    // the wait sleeps until a worker has finished one, at most until the
    // next pass is due.
    while (!ended) {
        CP_CORE_YIELD_TO_ALL();
        // While the core walks no hooks (before start-up, at exit) the
        // files' finished jobs are handed back from here.
        if (!ap.running) _CP_FS_FILE_IDLE(0);
        if (!ended) _CP_FS_FILE_WAIT_DONE(_OS_IDLE_INTERVAL());
    }
    return ended == CP_FS_OBJ_COPY_DONE;
}

uint32_t CP_FS_OBJ_COPY_CANCEL(CP_FS_OBJ_COPY_PROC callback, uint32_t refcon)
{
    uint32_t n = 0;
    for (CopyJob *j : std::vector<CopyJob *>(sCopies)) {   // a copy may end while we go
        if (j->callback != callback || j->refcon != refcon || j->error) continue;
        n++;
        j->error = CP_FS_OBJ_COPY_CANCELLED;
        // An open destination closes now, or when its write is back; one
        // still opening closes when it has opened.
        if (j->dstOpen && !(j->busy & kWriting)) closeDest(j);
    }
    return n;
}

int32_t CP_FS_OBJ_DELETE(const CP_FSSPEC *spec, uint32_t flags)
{
    if (!spec) return 0;
    return finish(deleteOnce(spec), flags, OP_DELETE, spec, nullptr, nullptr);
}

int32_t CP_FS_OBJ_RENAME(const CP_FSSPEC *spec, const uint8_t *newName, uint32_t flags)
{
    if (!spec || !newName) return 0;
    return finish(renameOnce(spec, newName), flags, OP_RENAME, spec, nullptr, newName);
}

int32_t CP_FS_OBJ_MOVE(const CP_FSSPEC *spec, const CP_FSSPEC *dest, const uint8_t *newName, uint32_t flags)
{
    if (!spec || !dest) return 0;
    return finish(moveOnce(spec, dest, newName, flags), flags, OP_MOVE, spec, dest, newName);
}

int32_t CP_FS_OBJ_ASYNC_EXISTS(const CP_FSSPEC *spec, uint32_t flags, CP_FS_OBJ_JOB_PROC callback, uint32_t refcon)
{
    return startJob(CP_FS_OBJ_JOB_EXISTS, spec, flags, callback, refcon);
}

int32_t CP_FS_OBJ_ASYNC_DELETE(const CP_FSSPEC *spec, uint32_t flags, CP_FS_OBJ_JOB_PROC callback, uint32_t refcon)
{
    return startJob(CP_FS_OBJ_JOB_DELETE, spec, flags, callback, refcon);
}

uint32_t _CP_FS_OBJ_JOB_NEXT_PAUSE(uint32_t pause)
{
    return pause > CP_FS_OBJ_JOB_LAST_PAUSE ? 0 : pause + pause / 4;
}

uint32_t _CP_FS_OBJ_RETRIES_PENDING(void)
{
    return MEM_LLD_COUNT(sRetries);
}
