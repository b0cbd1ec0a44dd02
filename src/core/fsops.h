/*
 * fsops.h -- CP_FS_OBJ_ operations on file-system objects: delete, rename
 * and move (each with a retry-later mode for objects still in use), and two
 * jobs on a worker thread that wait for an object to exist or delete it.
 *
 * Failures are queued as messages whose text is "[DELETE] ", "[RENAME] " or
 * "[MOVE] ", then " - " and the object's name in double quotes, with the
 * platform's error text as information and location "[CPFS]".
 *
 * Retries (flag CP_FS_OBJ_OP_RETRY): a failure that may pass (the object is
 * busy, locked, a folder not yet empty, a name still taken) is tried again
 * every 30 seconds from an asynchronous delay, at most
 * CP_FS_OBJ_RETRY_MAX times; a failure that cannot pass (another volume, a
 * name the file system refuses, the object gone meanwhile) is not retried.
 *
 * Delete, rename, move and their retries run on the main thread; the jobs'
 * bodies on their own worker threads, their callbacks on the main thread.
 */
#pragma once
#include <cstdint>

#include "core/fsspec.h"

// Operation flags.
enum : uint32_t {
    CP_FS_OBJ_OP_RETRY   = 8,     // on failure retry later and answer 1
    CP_FS_OBJ_OP_REPLACE = 128,   // move: an object of the new name is replaced
};

// Job kinds and statuses.
enum : int16_t {
    CP_FS_OBJ_JOB_EXISTS = 5,
    CP_FS_OBJ_JOB_DELETE = 6,
};
enum : uint32_t {
    CP_FS_OBJ_JOB_DONE    = 0,   // exists; or deleted, or already gone
    CP_FS_OBJ_JOB_GAVE_UP = 1,
};

constexpr uint32_t CP_FS_OBJ_RETRY_SECONDS = 30;
constexpr uint32_t CP_FS_OBJ_RETRY_MAX = 2880;       // a day of retries
constexpr uint32_t CP_FS_OBJ_JOB_FIRST_PAUSE = 25;   // frames of 1/30 second
constexpr uint32_t CP_FS_OBJ_JOB_LAST_PAUSE = 1999;  // a longer pause is the last

// (status, refcon), on the main thread.
typedef void (*CP_FS_OBJ_JOB_PROC)(uint32_t status, uint32_t refcon);

// Copy callback codes: (code, a, b, error, refcon), on the main thread.
enum : uint32_t {
    CP_FS_OBJ_COPY_BLOCK = 7,    // a: total size, b: bytes written so far
    CP_FS_OBJ_COPY_DONE = 8,     // a, b: total size
    CP_FS_OBJ_COPY_FAILED = 9,   // a: bytes written, b: total size (both 0: a file did not open)
};
typedef void (*CP_FS_OBJ_COPY_PROC)(uint32_t code, uint64_t a, uint64_t b, int32_t error, uint32_t refcon);
constexpr int32_t CP_FS_OBJ_COPY_CANCELLED = -128;   // the error of a cancelled copy
constexpr uint32_t CP_FS_OBJ_COPY_RING = 16;   // blocks read and not yet written, at most

int32_t CP_FS_OBJ_DELETE(const CP_FSSPEC *spec, uint32_t flags);
int32_t CP_FS_OBJ_RENAME(const CP_FSSPEC *spec, const uint8_t *newName, uint32_t flags);
// Into the folder of dest (dest's name is ignored), with newName when given.
int32_t CP_FS_OBJ_MOVE(const CP_FSSPEC *spec, const CP_FSSPEC *dest, const uint8_t *newName, uint32_t flags);

/*
 * Copies a file's data between two buffered files: in the kernel, many
 * blocks a call, while the file systems allow it; else reads run ahead of
 * the writes by up to CP_FS_OBJ_COPY_RING blocks of blockSize bytes (0: the
 * behaviour's file block size, else 64 KB). Either way each block written
 * is reported; type and creator follow when it is done. With a callback the call answers at once (1: started);
 * without one it yields until the copy has ended and answers 1 only when
 * it succeeded. Dates and the resource stream are not copied.
 */
int32_t CP_FS_OBJ_COPY(const CP_FSSPEC *src, const CP_FSSPEC *dst, uint32_t reserved, uint32_t blockSize,
                       CP_FS_OBJ_COPY_PROC callback, uint32_t refcon);

/*
 * Cancels the running copies that report to callback with refcon (also from
 * inside that callback): the block being copied finishes, nothing more is
 * read or written, both files close, the partial destination is deleted and
 * the callback gets CP_FS_OBJ_COPY_FAILED with CP_FS_OBJ_COPY_CANCELLED.
 * Answers how many copies it cancelled. Main thread.
 */
uint32_t CP_FS_OBJ_COPY_CANCEL(CP_FS_OBJ_COPY_PROC callback, uint32_t refcon);

int32_t CP_FS_OBJ_ASYNC_EXISTS(const CP_FSSPEC *spec, uint32_t flags, CP_FS_OBJ_JOB_PROC callback, uint32_t refcon);
int32_t CP_FS_OBJ_ASYNC_DELETE(const CP_FSSPEC *spec, uint32_t flags, CP_FS_OBJ_JOB_PROC callback, uint32_t refcon);

// The pause after a try of `pause` frames; 0 when that try was the last.
uint32_t _CP_FS_OBJ_JOB_NEXT_PAUSE(uint32_t pause);
// Retries waiting (records alive).
uint32_t _CP_FS_OBJ_RETRIES_PENDING(void);
