/*
 * qtmoviea.cpp -- asynchronous movie opening and disposal (qtmoviea.h).
 *
 * Workers are made suspended and started one after another from sQueue:
 * the next starts when the completion of the one before has run, so the
 * operations keep the order they were asked in (a semaphore alone wakes
 * its waiters in no order).
 */
#include "media/qtmoviea.h"

#include <deque>
#include <string>

#include "core/async.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "media/mvfile.h"
#include "media/mvplay.h"
#include "media/qtutil.h"

namespace {

constexpr uint16_t kHiddenElement = 1;
const char kLocation[] = "CP QT";

// Touched only by main-thread code here: QT_MOVIEA_CREATE, QT_MOVIEA_DISPOSE, QT_MOVIEA_BUSY and
// the completions. That is why neither this queue nor sRunning has a lock.
std::deque<CP_ASYNC_REC *> sQueue;   // made, not started yet
bool sRunning = false;               // a worker has started and its completion has not run

// A record whose start does not return 1 leaves sRunning false, so the loop moves on to the next
// one instead of waiting for a completion that would free the queue.
void startNext()
{
    while (!sRunning && !sQueue.empty()) {
        CP_ASYNC_REC *r = sQueue.front();
        sQueue.pop_front();
        sRunning = CP_ASYNC_THREAD_START(r) == 1;
    }
}

int32_t queueWorker(CP_ASYNC_THREAD_BODY body, CP_ASYNC_COMPLETION done, QT_MOVIE *o)
{
    CP_ASYNC_REC *r = nullptr;
    const uintptr_t ref = reinterpret_cast<uintptr_t>(o);
    // The object pointer serves as reference value for both the body and the completion. Being
    // suspended, the worker cannot run before its turn in sQueue.
    if (!CP_ASYNC_NEW_THREAD(&r, CP_ASYNC_F_SUSPENDED, body, ref, done, ref) || !r) return 0;
    sQueue.push_back(r);
    startNext();
    return 1;
}

// A completion's end: the token back, the next worker on its way.
void workerDone(CP_ASYNC_REC *thread)
{
    // Without a thread no token was taken and sRunning was not set, so there is nothing to give
    // back.
    if (!thread) return;
    // The token goes back before startNext, because the next worker begins by waiting for it.
    CP_ASYNC_SEMA_SIGNAL(gQT.movieMutex);
    sRunning = false;
    startNext();
}

std::string nameOf(const QT_MOVIE *o)
{
    char c[256];
    STR_P2C(o->spec.name, c);
    return c;
}

QT_MOVIE *objectOf(uintptr_t ref) { return reinterpret_cast<QT_MOVIE *>(ref); }

// The movie to be opened or made, into o->beingOpened: 0 or an error.
int32_t openMovie(QT_MOVIE *o)
{
    // The name is a Pascal string, so a zero length byte means no file was given.
    const bool named = o->spec.name[0] != 0;
    const bool storage = (o->flags & QT_MOVIE_F_STORAGE) != 0;
    uint32_t type = 0;
    MV_DATA_REF ref;
    std::string path;
    // An object with neither QT_MOVIE_F_NEW nor a name also falls through to the creation below
    // and gets an empty movie in memory.
    if (!(o->flags & QT_MOVIE_F_NEW) && named) {
        uint64_t size = 0;
        if (!QT_CPSPEC2DATAREF(&o->spec, &type, &ref, 0) ||
            CP_FS_OBJ_GET_PROPERTY(&o->spec, CP_FS_OBJ_P_TOTAL_SIZE, &size) != 1 || size == 0 ||
            FT_SPEC_TO_PATH(&o->spec, path) != 0)
            return -1;
        MV_MOVIE m = nullptr;
        int32_t rc = MV_NEW_MOVIE_FROM_FILE(path, 0, &m);
        if (rc == MV_ERR_UNRESOLVED_REF && m) rc = 0;   // opens all the same
        if (rc == 0 && !m) rc = MV_ERR_BAD_FILE;
        // Stored even when rc reports an error, so that the disposal worker finds a half-opened
        // movie and disposes of it.
        o->beingOpened = m;
        o->storage = rc == 0 && storage ? 1 : 0;
        return rc;
    }
    int32_t rc = 0;
    if (storage && named) {
        if (!QT_CPSPEC2DATAREF(&o->spec, &type, &ref, 0) || FT_SPEC_TO_PATH(&o->spec, path) != 0) return -1;
        rc = MV_CREATE_MOVIE_STORAGE(path, &o->beingOpened);
        if (!o->beingOpened) return rc ? rc : -1;
        o->storage = 1;
    } else {
        rc = MV_NEW_MOVIE(&o->beingOpened);
        if (rc) return rc;
    }
    // Only a movie made here gets the current format's time scale; one opened from a file has
    // returned above with its own.
    MV_SET_MOVIE_TIME_SCALE(o->beingOpened, _QT_MOVIE_TIME_SCALE());
    return rc;
}

}  // namespace

QT_MOVIE *QT_MOVIEA_CREATE(const QT_MOVIE *source, uint32_t flags, QT_MOVIEA_HOOK hook, uintptr_t ref)
{
    if (!gQT.installed || !gQT.qt7) return nullptr;
    if (!source) flags |= QT_MOVIE_F_NEW;
    QT_MOVIE *o = _QT_MOVIE_ALLOC(source ? &source->spec : nullptr, flags);
    o->hook = hook;
    o->hookRef = ref;
    // The hook and this mark must be in place before queueWorker, which may start the worker at
    // once.
    o->opening = 1;
    // On failure the hook is not called; the null result is the only report.
    if (!queueWorker(_QT_MOVIEA_OPEN_THREAD, _QT_MOVIEA_OPEN_THREAD_DONE, o)) {
        delete o;
        return nullptr;
    }
    return o;
}

int32_t _QT_MOVIEA_OPEN_THREAD(CP_ASYNC_REC *thread, uintptr_t object)
{
    QT_MOVIE *o = objectOf(object);
    if (thread) {
        // This token outlives the body: it stays taken until workerDone signals it, so the
        // completion and its hook still run under it.
        if (!CP_ASYNC_SEMA_WAITFOR(gQT.movieMutex)) return -1;
        if (MV_ENTER_MOVIES_ON_THREAD() != 0) return -1;
        o->synchronous = 0;
    }
    int32_t result = openMovie(o);
    if (result == 0 && o->beingOpened) {
        // A box that already has an area is kept; only an empty one, with no height or no width,
        // takes the movie's own box.
        if (o->box.bottom == o->box.top || o->box.right == o->box.left) {
            o->box = o->beingOpened->box;
            o->wanted.rect = o->box;
        }
        o->preferredRate = o->beingOpened->preferredRate;
    }
    if (thread) {
        // The detach must come before this thread leaves the movie layer. A movie that cannot be
        // detached is of no use to the main thread, so it is disposed of here and the error makes
        // the completion open it again there.
        if (o->beingOpened && MV_DETACH_MOVIE_FROM_CURRENT_THREAD(o->beingOpened) == MV_ERR_NOT_THREAD_SAFE) {
            MV_DISPOSE_MOVIE(o->beingOpened);
            o->beingOpened = nullptr;
            result = MV_ERR_NOT_THREAD_SAFE;
        }
        MV_EXIT_MOVIES_ON_THREAD();
    }
    return result;
}

void _QT_MOVIEA_OPEN_THREAD_DONE(CP_ASYNC_REC *thread, int32_t result, uint32_t, uintptr_t object)
{
    QT_MOVIE *o = objectOf(object);
    const std::string name = nameOf(o);
    if (result == MV_ERR_NOT_THREAD_SAFE) {
        CP_CORE_MESSAGEC("[AMOV] Async Open Failed: Not Thread-Safe", -1, name.c_str(), kLocation, 0, CP_MSG_LEVEL_2);
        o->synchronous = 1;
        // With a null thread the body takes no semaphore and skips the detach, so the movie is
        // made on the main thread and stays there. The worker's token is still held meanwhile.
        result = _QT_MOVIEA_OPEN_THREAD(nullptr, object);
    }
    if (result == 0) {
        o->movie = o->beingOpened;
        o->beingOpened = nullptr;
        if (!o->synchronous) MV_ATTACH_MOVIE_TO_CURRENT_THREAD(o->movie);
        if (o->flags & QT_MOVIE_F_METER) _QT_MOVIE_LEVEL_METERING_ON(o);
        if (!o->synchronous && gQT_MOVIE_HANDLERS.movieWindow)
            _QT_MOVIE_OUTPUT(o, gQT_MOVIE_HANDLERS.movieWindow(), kHiddenElement);
        if (!(o->flags & QT_MOVIE_F_INACTIVE)) MV_SET_MOVIE_ACTIVE(o->movie, true);
    } else {
        // The retry on the main thread failed too: "SYNC".
        CP_CORE_MESSAGEC(o->synchronous ? "[AMOV] Async Open Failed SYNC" : "[AMOV] Async Open Failed", result,
                         name.c_str(), kLocation, 0, CP_MSG_LEVEL_MESSAGE);
    }
    // The hook may itself ask for the disposal: sRunning is still set, so that worker only joins
    // the queue and the object still exists for the lines below.
    if (o->hook) o->hook(o, result == 0 ? QT_MOVIEA_OPENED : QT_MOVIEA_FAILED, 0, 0, 0, o->hookRef);
    o->opening = 0;
    workerDone(thread);
}

int32_t QT_MOVIEA_DISPOSE(QT_MOVIE **var)
{
    if (!var || !*var) return 0;
    QT_MOVIE *o = *var;
    *var = nullptr;
    _QT_MOVIE_OUTPUT(o, nullptr, 0);
    // A second request through another variable reports success but queues nothing, so the object
    // is freed once.
    if (o->disposeStarted) return 1;
    o->disposeStarted = 1;
    // What only the main thread may do: the meter window and the cookie go.
    _QT_MOVIE_METER_KILL(o);
    if (o->appendCookie) CP_ASYNC_UNREGISTER_COOKIE(o->appendCookie);
    o->appendCookie = 0;
    // State 1 means attached to the calling thread, state 0 detached. The result is kept so that a
    // failed start attaches again only what was detached here.
    const bool mine = o->movie && MV_GET_MOVIE_THREAD_ATTACH_STATE(o->movie) == 1;
    if (mine) {
        MV_STOP_MOVIE(o->movie);
        MV_DETACH_MOVIE_FROM_CURRENT_THREAD(o->movie);
    }
    if (!queueWorker(_QT_MOVIEA_DISPOSE_THREAD, _QT_MOVIEA_DISPOSE_THREAD_DONE, o)) {
        if (mine) MV_ATTACH_MOVIE_TO_CURRENT_THREAD(o->movie);
        o->disposeStarted = 0;
        return 0;
    }
    return 1;
}

int32_t QT_MOVIEA_BUSY(void) { return sRunning || !sQueue.empty() ? 1 : 0; }

int32_t _QT_MOVIEA_DISPOSE_THREAD(CP_ASYNC_REC *thread, uintptr_t object)
{
    QT_MOVIE *o = objectOf(object);
    bool entered = false;
    if (thread) {
        if (!CP_ASYNC_SEMA_WAITFOR(gQT.movieMutex)) return -1;
        entered = MV_ENTER_MOVIES_ON_THREAD() == 0;
    }
    // Every movie of the object was detached: this thread takes it to dispose of it.
    for (MV_MOVIE *m : {&o->movie, &o->beingOpened}) {
        // An opened movie is in o->movie, while one left by a failed open is still in
        // o->beingOpened. Either may be null.
        if (!*m) continue;
        if (MV_GET_MOVIE_THREAD_ATTACH_STATE(*m) == 0) MV_ATTACH_MOVIE_TO_CURRENT_THREAD(*m);
        MV_DISPOSE_MOVIE(*m);
        *m = nullptr;
    }
    o->storage = 0;
    o->synchronous = 1;
    // The worker leaves what it entered.
    if (entered) MV_EXIT_MOVIES_ON_THREAD();
    return 0;
}

void _QT_MOVIEA_DISPOSE_THREAD_DONE(CP_ASYNC_REC *thread, int32_t, uint32_t, uintptr_t object)
{
    QT_MOVIE *o = objectOf(object);
    o->sound.clear();
    // The last moment the hook may use the object: its movies and sound table are already gone,
    // and it is freed right after.
    if (o->hook) o->hook(o, QT_MOVIEA_DISPOSED, 0, 0, 0, o->hookRef);
    delete o;
    // Needs only the thread record, so it can follow the delete.
    workerDone(thread);
}
