/*
 * qtmoviea.h -- QT_MOVIEA_*: opening a movie file, or disposing of a movie
 * object, on a worker thread of the core, reported to a completion hook on
 * the main thread.
 *
 * One asynchronous operation of the process runs at a time: each worker
 * takes the movie semaphore (gQT.movieMutex, one token) and its completion
 * gives it back after the hook has run; the operations start in the order
 * they were asked for. A movie changes threads only detached: the worker
 * detaches what it opened, the completion attaches it to the main thread;
 * a disposal detaches it from the main thread before the worker attaches
 * it. A reader that is not thread safe turns the open into one on the main
 * thread (the object is then "synchronous": its movie never changes
 * threads and is not shown in the hidden movie window).
 *
 * Lifecycle: created (opening) -> completion: opened (hook
 * QT_MOVIEA_OPENED) or failed (QT_MOVIEA_FAILED: the object stays, without
 * a movie, until it is disposed) -> QT_MOVIEA_DISPOSE -> completion (hook
 * QT_MOVIEA_DISPOSED) -> freed.
 *
 * Main thread, but for the worker bodies.
 */
#pragma once
#include <cstdint>

#include "media/qtmovie.h"

struct CP_ASYNC_REC;

enum : int32_t {
    QT_MOVIEA_OPENED = 0,
    QT_MOVIEA_FAILED = 2,
    QT_MOVIEA_DISPOSED = 3,
};

// A new object whose open has started: the source's file (a new movie
// without a source: QT_MOVIE_F_NEW is added). Null when the movie layer is
// not started or too old for workers, or no worker could be started.
QT_MOVIE *QT_MOVIEA_CREATE(const QT_MOVIE *source, uint32_t flags, QT_MOVIEA_HOOK hook, uintptr_t ref);
// Starts the disposal and clears the variable: 1 when started (or started
// already), 0 for a null variable or object and when no worker could be
// started (the object is left as it was).
int32_t QT_MOVIEA_DISPOSE(QT_MOVIE **o);
// 1 while an operation waits or runs (its completion not yet run).
int32_t QT_MOVIEA_BUSY(void);

// The worker bodies and completions; thread is null when a body runs on the
// main thread.
int32_t _QT_MOVIEA_OPEN_THREAD(CP_ASYNC_REC *thread, uintptr_t object);
void _QT_MOVIEA_OPEN_THREAD_DONE(CP_ASYNC_REC *thread, int32_t result, uint32_t unused, uintptr_t object);
int32_t _QT_MOVIEA_DISPOSE_THREAD(CP_ASYNC_REC *thread, uintptr_t object);
void _QT_MOVIEA_DISPOSE_THREAD_DONE(CP_ASYNC_REC *thread, int32_t result, uint32_t unused, uintptr_t object);
