/*
 * qtplay.cpp -- CP_QT: creation, the task thread and its queue, reading,
 * saving, delivering finished tasks, disposal and cleanup (qtplay.h).
 *
 * Divisions: settings and debug lines; the task queue; the task thread;
 * reading and saving; creation and disposal; the idle hook and cleanup.
 */
#include "media/qtplay.h"

#include <atomic>
#include <iterator>
#include <cstring>
#include <new>
#include <string>

#include "core/apbe.h"
#include "core/core.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/timers.h"
#include "media/dataformat.h"
#include "media/mvfile.h"
#include "media/mvplay.h"
#include "media/qtpdisp.h"
#include "media/qtptrack.h"
#include "media/qtpwork.h"
#include "media/qtutil.h"

// Runs each playback object as a pair: a main-thread side that queues tasks and delivers their
// results, and one task thread that carries them out in order. A task goes from o->tasks through
// runTask to o->done, and the idle hook hands it to deliver, which calls the owner's hook and
// frees it. The region o->cs guards both queues and the count of active tasks; the movie itself is
// passed between threads by attaching and detaching. Disposal is a task too: it ends the thread,
// and the idle hook then frees the object.
CP_QT *gCP_QT_LIST;
// The first switch turns the debug lines on; the second makes each object created from then on run
// its movie on the task thread.
uint8_t gCP_QT_PREFS[2];
// Zero until the idle hook is registered, which keeps init from registering it again for each new
// object.
uint32_t gCP_QT_IDLE;

namespace {

// The switches are written on the main thread at creation and read by the
// task threads.
uint8_t pref(int i) { return std::atomic_ref<uint8_t>(gCP_QT_PREFS[i]).load(std::memory_order_relaxed); }

void specName(const CP_FSSPEC *spec, char *out)
{
    // Left as an empty string for a null specification. The buffer must hold 256 bytes, for a
    // Pascal string of 255 characters and its end.
    out[0] = 0;
    if (spec) STR_P2C(spec->name, out);
}

// Reads build o->newMovie and leave o->movie alone, so they do not make the object active: the
// main thread may go on using the movie it has.
bool counted(uint32_t code) { return code != CP_QT_TASK_READ && code != CP_QT_TASK_REREAD; }

uint32_t notify(CP_QT *o, uint32_t code, uint32_t sub, int32_t result, void *data, uint32_t extra)
{
    return _CP_QT_NOTIFY(o, code, sub, result, data, extra);
}

void freeTask(CP_QT_TASK *t)
{
    if (!t) return;
    // Data still here belongs to the task. deliver clears the pointer when the owner takes the
    // segments, so they are not freed twice.
    if (t->data) MEM_DISPOSE_PTR(&t->data);
    delete t;
}

}  // namespace

/* ---------------------------------------------------------------- settings and debug lines */

uint32_t _CP_QT_NOTIFY(CP_QT *o, uint32_t code, uint32_t sub, int32_t result, void *data, uint32_t extra)
{
    // Without an object or a hook the answer is 0.
    return o && o->hook ? o->hook(o, code, sub, result, data, extra, o->refCon) : 0;
}

void _CP_QT_DEBUG(const char *text, int32_t code, const char *info)
{
    if (pref(0)) CP_CORE_MESSAGEC(text, code, info, "CPQT", 0, CP_MSG_LEVEL_2);
}

static int32_t init(void)
{
    const CP_APBE_BEHA *b = CP_CORE_GET_BEHAVIOR();
    if (!b) return 0;
    // Stored at each creation, so a changed log flag takes effect with the next object made.
    std::atomic_ref<uint8_t>(gCP_QT_PREFS[0]).store((b->logFlags & CP_APBE_LF_QT_DEBUG) ? 1 : 0);
    std::atomic_ref<uint8_t>(gCP_QT_PREFS[1]).store((b->logFlags & CP_APBE_LF_QT_THREAD) ? 1 : 0);
    if (!gCP_QT_IDLE) {
        // A Pascal string: the length byte 4, then the characters.
        static const uint8_t kName[] = {4, 'C', 'P', 'Q', 'T'};
        gCP_QT_IDLE = CP_CORE_HOOK_REGISTER_EXTENDED(_CP_QT_IDLE, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, kName, 1);
    }
    return 1;
}

int32_t _CP_QT_SET_TIME_MODE(CP_QT *o, uint32_t mode)
{
    if (!o) return 0;
    // Drop-frame differs only in how frames are labelled, not in their rate, so both modes share
    // one time base.
    if (mode == SMPTE_F_2997_DROP) mode = SMPTE_F_2997;
    uint32_t num = 0, den = 0;
    // Refused before any field is written: a failure keeps the old mode, and frameDuration never
    // becomes a zero divisor here.
    if (!DEF_DATAFORMATS_TIMEBASE_INFO(mode, nullptr, nullptr, &num, &den) || !num || !den) return 0;
    o->timeMode = mode;
    o->timeScale = num;
    o->frameDuration = den;
    return 1;
}

uint32_t _CP_QT_MOVIE_FRAMES(const CP_QT *o, int64_t time)
{
    if (!o || !o->movie || !o->frameDuration || time <= 0) return 0;
    // Rounds down to whole frames. With timeScale 30000 and frameDuration 1001, time 1200 of a
    // movie with 600 units a second becomes 60000, and 60000 / 1001 gives frame 59.
    return uint32_t(uint64_t(MV_CONVERT_TIME_SCALE(time, o->movie->timeScale, int32_t(o->timeScale))) /
                    o->frameDuration);
}

uint32_t _CP_QT_DURATION_FRAMES(const CP_QT *o)
{
    return o && o->movie ? _CP_QT_MOVIE_FRAMES(o, MV_GET_MOVIE_DURATION(o->movie)) : 0;
}

/* ---------------------------------------------------------------- the task queue */

// A counted task is active from its queueing: a main-thread pass that found
// none active has the movie to itself until it queues one.
static void taskPush(CP_QT *o, CP_QT_TASK *t)
{
    // The task and its count change in one region, so no reader sees a queued task that is not
    // counted yet. The semaphore is signalled after leaving, once for each task.
    CP_ASYNC_CRITSECT_ENTER(o->cs);
    o->tasks.push_back(t);
    if (counted(t->code)) o->activeTasks++;
    CP_ASYNC_CRITSECT_LEAVE(o->cs);
    CP_ASYNC_SEMA_SIGNAL(o->sema);
}

static CP_QT_TASK *taskPop(CP_QT *o)
{
    CP_QT_TASK *t = nullptr;
    CP_ASYNC_CRITSECT_ENTER(o->cs);
    // An empty queue gives null, and the thread simply waits again.
    if (!o->tasks.empty()) {
        t = o->tasks.front();
        o->tasks.pop_front();
    }
    CP_ASYNC_CRITSECT_LEAVE(o->cs);
    return t;
}

int32_t _CP_QT_TASK_Q(CP_QT *o, uint32_t flags, uint32_t code, const void *payload, uint32_t size)
{
    if (!o) return 0;
    // The thread ends with the dispose task: nothing queued behind it would run.
    if ((o->pending & CP_QT_REQ_DISPOSING) && code != CP_QT_TASK_DISPOSE) {
        CP_CORE_ERRORC("[CPQT] The object is being disposed", -1, "_CP_QT_TASK_Q");
        return 0;
    }
    CP_QT_TASK *t = new (std::nothrow) CP_QT_TASK{};
    if (!t) {
        CP_CORE_ERRORC("[CPQT] No memory for a task", MV_ERR_MEM_FULL, "_CP_QT_TASK_Q");
        return 0;
    }
    t->code = code;
    t->flags = flags;
    // The payload is copied, so callers may pass a buffer on their stack, as CP_QT_STORE does.
    if (payload && size) {
        const auto *p = static_cast<const uint8_t *>(payload);
        t->payload.assign(p, p + size);
    }
    taskPush(o, t);
    return 1;
}

int32_t _CP_QT_TASK_IS_ACTIVE(CP_QT *o)
{
    // Read under the region because the task thread lowers the count there. A pending read does
    // not show up here.
    CP_ASYNC_CRITSECT_ENTER(o->cs);
    const bool active = o->activeTasks != 0;
    CP_ASYNC_CRITSECT_LEAVE(o->cs);
    return active ? 1 : 0;
}

int32_t _CP_QT_TASK_MOVIE_TO_THREAD(MV_MOVIE m)
{
    // Null counts as an error, so callers that go on only after a 0 skip a missing movie as well.
    if (!m) return MV_ERR_PARAM;
    const int32_t state = MV_GET_MOVIE_THREAD_ATTACH_STATE(m);
    // Already attached to this thread: nothing to do, and repeated calls cost little.
    if (state == 1) return 0;
    // Attached to the other thread of the object, which leaves the movie
    // alone now (invariant 2): released for this one.
    if (state == -1) MV_RELEASE_MOVIE_FROM_ITS_THREAD(m);
    const int32_t err = MV_ATTACH_MOVIE_TO_CURRENT_THREAD(m);
    if (err) CP_CORE_MESSAGEC("AttachMovieToCurrentThread", err, nullptr, "CPQT", 0, CP_MSG_LEVEL_2);
    return err;
}

/* ---------------------------------------------------------------- the task thread */

// Saves: the payload is the target's specification and the lock byte.
static void doSaveTask(CP_QT *o, CP_QT_TASK *t)
{
    CP_FSSPEC spec{};
    // The specification is followed by one lock byte; anything shorter is refused before it is
    // read.
    if (t->payload.size() < sizeof spec + 1) {
        t->result = -1;
        return;
    }
    memcpy(&spec, t->payload.data(), sizeof spec);
    const bool locked = t->payload[sizeof spec] & CP_QT_STORE_LOCKED;
    const uint8_t off = 0, on = 1;
    // A locked file is unlocked for the write and locked again afterwards, whether or not the save
    // succeeded.
    if (locked) CP_FS_OBJ_SET_PROPERTY(&spec, CP_FS_OBJ_P_LOCKED, &off, 0, 0);
    _CP_QT_TASK_MOVIE_TO_THREAD(o->movie);
    // Added before the write, so that samples still waiting are part of the saved file.
    _CP_QT_TASK_DO_ADD_SAMPLES(o);
    t->result = _CP_QT_TASK_DO_SAVE(o, &spec);
    if (locked) CP_FS_OBJ_SET_PROPERTY(&spec, CP_FS_OBJ_P_LOCKED, &on, 0, 0);
}

// The movie work of tasks 7 to 12 (movies run on the thread).
static void doMovieTask(CP_QT *o, CP_QT_TASK *t)
{
    MV_MOVIE m = o->movie;
    // Without the movie on this thread the task does nothing, and its result stays 0.
    if (!m || _CP_QT_TASK_MOVIE_TO_THREAD(m)) return;
    switch (t->code) {
    case CP_QT_TASK_SERVICE: MV_MOVIES_TASK(m); break;
    case CP_QT_TASK_START: {
        int32_t rate = MV_FIXED_ONE;
        if (t->payload.size() >= sizeof rate) memcpy(&rate, t->payload.data(), sizeof rate);
        // The loop flag is set before the movie starts, from the object's state at this moment and
        // not from when the task was queued.
        MV_SET_TIME_BASE_FLAGS(m, (_CP_QT_STATE(o) & CP_QT_STATE_LOOP) ? uint32_t(MV_LOOP_TIME_BASE) : 0u);
        if (rate == MV_FIXED_ONE) MV_START_MOVIE(m);
        else MV_SET_MOVIE_RATE(m, rate);
        break;
    }
    case CP_QT_TASK_STOP: MV_STOP_MOVIE(m); break;
    case CP_QT_TASK_UPDATE: MV_MOVIES_TASK(m); break;
    case CP_QT_TASK_GOTO: {
        int64_t time = 0;
        // The payload is a 64-bit movie time, not an SMPTE word. A shorter payload means time 0.
        if (t->payload.size() >= sizeof time) memcpy(&time, t->payload.data(), sizeof time);
        // Stopped first, so that the movie stays at the time set next and does not run on from it.
        MV_STOP_MOVIE(m);
        MV_SET_MOVIE_TIME(m, time);
        break;
    }
    case CP_QT_TASK_PREROLL: MV_PREROLL_MOVIE(m, MV_GET_MOVIE_TIME(m), 0); break;
    default: break;
    }
}

static void runTask(CP_QT *o, CP_QT_TASK *t)
{
    // The movie as the hand-over published it; a task that finds none does
    // no movie work (the hand-over may be under way).
    CP_ASYNC_CRITSECT_ENTER(o->cs);
    const bool movie = o->movie != nullptr;
    CP_ASYNC_CRITSECT_LEAVE(o->cs);
    // Reads go on, since they are what brings a movie. Counted tasks end quietly with result 0,
    // except a save, which must tell its owner that nothing was written.
    if (!movie && counted(t->code)) {
        if (t->code == CP_QT_TASK_SAVE) {
            CP_CORE_ERRORC("[CPQT] No movie to save", -1, "_CP_QT_TASK_DO_SAVE");
            t->result = -1;
        }
        return;
    }
    switch (t->code) {
    case CP_QT_TASK_SAVE: doSaveTask(o, t); break;
    case CP_QT_TASK_READ:
    case CP_QT_TASK_REREAD: t->result = _CP_QT_TASK_DO_READ(o); break;
    case CP_QT_TASK_TC_SCAN: {
        uint32_t word = 0;
        if (t->payload.size() >= sizeof word) memcpy(&word, t->payload.data(), sizeof word);
        // Only bit 0 asks for a scan; without it the task is still delivered, with no segments.
        if ((word & 1) && !_CP_QT_TASK_MOVIE_TO_THREAD(o->movie)) _CP_QT_TASK_DO_TC_SCAN(o, t);
        break;
    }
    case CP_QT_TASK_SERVICE: case CP_QT_TASK_START: case CP_QT_TASK_STOP:
    case CP_QT_TASK_UPDATE: case CP_QT_TASK_GOTO: case CP_QT_TASK_PREROLL: doMovieTask(o, t); break;
    default: break;   // dispose, created, new: nothing to do here
    }
    // The main thread takes the movie back without a release of ours.
    if (counted(t->code) && o->movie && MV_GET_MOVIE_THREAD_ATTACH_STATE(o->movie) == 1)
        MV_DETACH_MOVIE_FROM_CURRENT_THREAD(o->movie);
}

static int32_t taskThread(CP_ASYNC_REC *, uintptr_t refcon)
{
    CP_QT *o = reinterpret_cast<CP_QT *>(refcon);
    MV_ENTER_MOVIES_ON_THREAD();
    for (bool running = true; running;) {
        // One signal stands for one queued task, so the thread sleeps while there is nothing to
        // do.
        CP_ASYNC_SEMA_WAITFOR(o->sema);
        CP_QT_TASK *t = taskPop(o);
        if (!t) continue;
        runTask(o, t);
        // Worked out while the task still belongs to this thread: once it is on o->done the main
        // thread may deliver and free it, so t is not touched after that.
        running = t->code != CP_QT_TASK_DISPOSE;
        // Lowering the count and adding to o->done form one step, so the main thread never finds
        // the object idle while a finished task is still missing from the list.
        CP_ASYNC_CRITSECT_ENTER(o->cs);
        if (counted(t->code)) o->activeTasks--;
        o->done.push_back(t);
        CP_ASYNC_CRITSECT_LEAVE(o->cs);
        { std::lock_guard<std::mutex> g(o->finishedMx); }
        // The empty locked block above makes this thread wait for anyone between testing the count
        // and sleeping, as _CP_QT_ELEMENT_GONE may be, so this wake reaches them.
        o->finished.notify_all();
        CP_ASYNC_THREAD_TASK_WAKE_MAIN(0);
    }
    MV_EXIT_MOVIES_ON_THREAD();
    return 0;
}

static void taskThreadCompleted(CP_ASYNC_REC *, int32_t, uint32_t, uintptr_t refcon)
{
    CP_QT *o = reinterpret_cast<CP_QT *>(refcon);
    o->thread = nullptr;   // the record goes with this completion
    // Tells the idle hook that the object may be cleaned up once its lists are empty.
    _CP_QT_STATE_SET(o, CP_QT_STATE_THREAD_ENDED, true);
}

/* ---------------------------------------------------------------- reading and saving */

int32_t _CP_QT_TASK_DO_READ(CP_QT *o)
{
    uint32_t type = 0;
    MV_DATA_REF ref;
    uint64_t size = 0;
    std::string path;
    char name[256];
    specName(&o->spec, name);
    if (!QT_CPSPEC2DATAREF(&o->spec, &type, &ref, 0)) return -1;
    // An empty file is refused like a missing one, before the movie layer is asked to open it.
    if (CP_FS_OBJ_GET_PROPERTY(&o->spec, CP_FS_OBJ_P_TOTAL_SIZE, &size) != 1 || size == 0 ||
        FT_SPEC_TO_PATH(&o->spec, path) != 0) {
        CP_CORE_MESSAGEC("[CPQT] The movie file is missing or empty", -1, name, "QT", 0, CP_MSG_LEVEL_ERROR);
        return -1;
    }
    MV_MOVIE m = nullptr;
    int32_t err = MV_NEW_MOVIE_FROM_FILE(path, 0, &m);
    // Unresolved references are left alone unless the object asks for them.
    if (err == MV_ERR_UNRESOLVED_REF && !(_CP_QT_STATE(o) & CP_QT_STATE_RESOLVE)) err = 0;
    // A movie that came with a remaining error is given up here, so o->newMovie is set only
    // together with a result of 0.
    if (m && err) {
        MV_DISPOSE_MOVIE(m);
        m = nullptr;
    }
    // No movie is a failure even when no error was reported, hence the -1.
    if (!m) return err ? err : -1;
    // Done while the movie still belongs to this thread and before the main thread can see it.
    if (_CP_QT_STATE(o) & CP_QT_STATE_PROXY) _CP_QT_SWAP_PROXY_TRACKS(m, 1);
    // Detached so that handOver can attach it on the main thread.
    MV_DETACH_MOVIE_FROM_CURRENT_THREAD(m);
    // Needs no region of its own: the main thread looks at it only after taking this task from
    // o->done, which was filled under the region after this write.
    o->newMovie = m;
    return 0;
}

int32_t _CP_QT_TASK_DO_SAVE(CP_QT *o, const CP_FSSPEC *spec)
{
    uint32_t type = 0;
    MV_DATA_REF ref;
    std::string path;
    if (!o->movie || !QT_CPSPEC2DATAREF(spec, &type, &ref, 0) || FT_SPEC_TO_PATH(spec, path) != 0) {
        CP_CORE_ERRORC("[CPQT] No movie or no file to save it to", -1, "_CP_QT_TASK_DO_SAVE");
        return -1;
    }
    // Written beside the target and renamed over it: a failed save leaves
    // the old file whole.
    if (const int32_t err = MV_PUT_MOVIE_INTO_FILE(o->movie, path)) {
        CP_CORE_ERRORC("[CPQT] CreateMovieStorage Error", err, "_CP_QT_TASK_DO_SAVE");
        return -1;
    }
    return 0;
}

/* ---------------------------------------------------------------- creation and disposal */

static void listAdd(CP_QT *o)
{
    if (!gCP_QT_LIST) {
        gCP_QT_LIST = o;
        return;
    }
    CP_QT *last = gCP_QT_LIST;
    while (last->next) last = last->next;
    // Appended at the end, so the idle hook serves objects in the order of their creation.
    last->next = o;
    o->prev = last;
}

static void listRemove(CP_QT *o)
{
    // An object that was never listed has no neighbours and is not the head, so nothing changes
    // for it.
    if (o->prev) o->prev->next = o->next;
    else if (gCP_QT_LIST == o) gCP_QT_LIST = o->next;
    if (o->next) o->next->prev = o->prev;
    o->next = o->prev = nullptr;
}

// The semaphore, the region and the thread; task 3 queued and the object
// listed. 0 (everything released, the object freed) when the thread
// cannot start.
static int32_t startObject(CP_QT *o)
{
    o->sema = CP_ASYNC_SEMA_CREATE(0, 1000);
    o->cs = CP_ASYNC_CRITSECT_CREATE();
    o->playRate = MV_FIXED_ONE;
    // Adds to the caller's own choice and never takes it away.
    if (pref(1)) o->state |= CP_QT_STATE_ON_THREAD;
    if (!o->sema || !o->cs ||
        !CP_ASYNC_NEW_THREAD(&o->thread, 0, taskThread, reinterpret_cast<uintptr_t>(o), taskThreadCompleted,
                             reinterpret_cast<uintptr_t>(o))) {
        // The object is freed here, together with a movie made before the call, so a caller that
        // gets 0 must not touch o again.
        CP_CORE_ERRORC("[CPQT] The task thread cannot start", -1, "_CP_QT_CREATE");
        CP_ASYNC_CRITSECT_DISPOSE(&o->cs);
        CP_ASYNC_SEMA_DISPOSE(&o->sema);
        MV_DISPOSE_MOVIE(o->movie);
        delete o;
        return 0;
    }
    // Queued before the caller adds its new or read task. One thread works in queue order, so the
    // owner hears of the creation before the opening.
    _CP_QT_TASK_Q(o, 0, CP_QT_TASK_CREATED, nullptr, 0);
    listAdd(o);
    return 1;
}

static CP_QT *newObject(uint32_t stateFlags, const CP_FSSPEC *spec, CP_QT_HOOK hook, uintptr_t refCon)
{
    if (!init()) {
        CP_CORE_ERRORC("[CPQT] No behaviour record", -1, "CP_QT_CREATE");
        return nullptr;
    }
    CP_QT *o = new (std::nothrow) CP_QT{};
    if (!o) {
        CP_CORE_ERRORC("[CPQT] No memory for the object", MV_ERR_MEM_FULL, "CP_QT_CREATE");
        return nullptr;
    }
    if (spec) {
        o->spec = *spec;
        o->state |= CP_QT_STATE_HAS_SPEC;
    }
    o->state |= stateFlags;
    o->hook = hook;
    o->refCon = refCon;
    // Starts from the current SMPTE format; the file's own time scale is replaced by this one when
    // the movie is handed over.
    _CP_QT_SET_TIME_MODE(o, SMPTE_GET_FORMAT());
    return o;
}

CP_QT *CP_QT_CREATE(uint32_t flags, const CP_FSSPEC *spec, CP_QT_HOOK hook, uintptr_t refCon)
{
    CP_QT *o = newObject((flags & CP_QT_F_ON_THREAD) ? uint32_t(CP_QT_STATE_ON_THREAD) : 0u, spec, hook, refCon);
    if (!o) return nullptr;
    // An empty movie is made here at once, so o->movie is usable before the task thread starts.
    // The file variant has none until its read is delivered.
    if (MV_NEW_MOVIE(&o->movie) != 0) {
        delete o;
        return nullptr;
    }
    // Keeps movie times and the object's frame arithmetic in the same units.
    MV_SET_MOVIE_TIME_SCALE(o->movie, int32_t(o->timeScale));
    if (!startObject(o)) return nullptr;
    _CP_QT_TASK_Q(o, 0, CP_QT_TASK_NEW, nullptr, 0);
    return o;
}

CP_QT *CP_QT_CREATE_FROM_FILE(uint32_t flags, const CP_FSSPEC *spec, CP_QT_HOOK hook, uintptr_t refCon)
{
    if (!spec) {
        CP_CORE_ERRORC("[CPQT] No movie file", MV_ERR_PARAM, "CP_QT_CREATE_FROM_FILE");
        return nullptr;
    }
    uint32_t state = 0;
    if (flags & CP_QT_F_RESOLVE) state |= CP_QT_STATE_RESOLVE;
    if (flags & CP_QT_F_GROWING) state |= CP_QT_STATE_GROWING;
    if (flags & CP_QT_F_ON_THREAD) state |= CP_QT_STATE_ON_THREAD;
    CP_QT *o = newObject(state, spec, hook, refCon);
    if (!o || !startObject(o)) return nullptr;
    // The call returns before the file is opened. Success or failure of the read reaches the owner
    // through the opened hook.
    _CP_QT_TASK_Q(o, 0, CP_QT_TASK_READ, nullptr, 0);
    return o;
}

int32_t CP_QT_DISPOSE(CP_QT **variable, int32_t notify)
{
    if (!variable || !*variable) return 0;
    CP_QT *o = *variable;
    // A second call is refused, so that only one dispose task is queued for the thread.
    if (o->pending & CP_QT_REQ_DISPOSING) return 0;
    o->pending |= CP_QT_REQ_DISPOSING;
    _CP_QT_STATE_SET(o, CP_QT_STATE_ACTIVE, false);
    // The movie is stopped here only while the thread has nothing of it.
    CP_ASYNC_CRITSECT_ENTER(o->cs);
    // Both tests are needed: a queued read is not counted in activeTasks, but it is still in
    // o->tasks.
    const bool idle = o->activeTasks == 0 && o->tasks.empty();
    CP_ASYNC_CRITSECT_LEAVE(o->cs);
    if (idle && o->movie && !_CP_QT_TASK_MOVIE_TO_THREAD(o->movie)) {
        MV_STOP_MOVIE(o->movie);
        MV_SET_MOVIE_ACTIVE(o->movie, false);
    }
    if (!_CP_QT_TASK_Q(o, notify ? 0 : CP_QT_TASK_F_SILENT, CP_QT_TASK_DISPOSE, nullptr, 0)) return 0;
    // A silent disposal clears the owner's variable at once, since no hook will follow. With a
    // notice it stays set until the owner is told. The object itself lives on until the idle hook
    // cleans it up.
    if (!notify) *variable = nullptr;
    return 1;
}

int32_t CP_QT_STORE(CP_QT *o, uint32_t flags, const CP_FSSPEC *spec)
{
    if (!o) return 0;
    uint8_t payload[sizeof(CP_FSSPEC) + 1];
    // Without a target the movie is saved to the object's own file. The specification is copied,
    // so it may change after the call.
    memcpy(payload, spec ? spec : &o->spec, sizeof(CP_FSSPEC));
    payload[sizeof(CP_FSSPEC)] = uint8_t(flags & CP_QT_STORE_LOCKED);
    return _CP_QT_TASK_Q(o, 0, CP_QT_TASK_SAVE, payload, sizeof payload);
}

/* ---------------------------------------------------------------- the idle hook and cleanup */

// Main thread: a read movie becomes the object's movie.
static void handOver(CP_QT *o, CP_QT_TASK *t)
{
    MV_MOVIE m = o->newMovie;
    // Taken out of the object first, so that cleanup cannot dispose of the same movie again.
    o->newMovie = nullptr;
    if (!m) return;
    // Comes before anything else is done with the movie, disposal included: the reader left it
    // detached.
    MV_ATTACH_MOVIE_TO_CURRENT_THREAD(m);
    if (t->result != 0) {
        MV_DISPOSE_MOVIE(m);
        return;
    }
    o->movieBox = m->box;
    MV_SET_MOVIE_SELECTION(m, 0, 0);
    // The time scale is changed before the duration is read, so the active segment is given in the
    // new units and covers the whole movie.
    MV_SET_MOVIE_TIME_SCALE(m, int32_t(o->timeScale));
    MV_SET_MOVIE_ACTIVE_SEGMENT(m, 0, MV_GET_MOVIE_DURATION(m));
    MV_SET_MOVIE_TIME(m, 0);
    // Published ready, under the region: a task already queued behind the
    // read finds no movie or this one.
    CP_ASYNC_CRITSECT_ENTER(o->cs);
    o->movie = m;
    CP_ASYNC_CRITSECT_LEAVE(o->cs);
    // The track table and the reported duration still describe no movie; the idle pass brings them
    // up to date.
    o->pending |= CP_QT_REQ_TRACKS | CP_QT_REQ_DURATION;
}

static void deliver(CP_QT *o, CP_QT_TASK *t)
{
    const bool read = t->code == CP_QT_TASK_READ || t->code == CP_QT_TASK_REREAD;
    // A reader that may not run on the thread reads again here.
    if (read && t->result == CP_QT_ERR_NOT_THREAD_SAFE) t->result = _CP_QT_TASK_DO_READ(o);
    if (t->code == CP_QT_TASK_READ) handOver(o, t);
    if (t->code == CP_QT_TASK_REREAD) _CP_QT_REREAD_DONE(o, t);
    static const char *const kDone[] = {nullptr, "Saved", "Disposed", "Created", "Opened"};
    if (t->code < std::size(kDone) && kDone[t->code]) _CP_QT_DEBUG(kDone[t->code], t->result);
    if (t->code == CP_QT_TASK_TC_SCAN) _CP_QT_DEBUG("Scanned", t->result);
    // Joined before the owner is told, so the thread has ended when the disposed hook runs.
    if (t->code == CP_QT_TASK_DISPOSE && o->thread) CP_ASYNC_THREAD_JOIN(o->thread, nullptr, nullptr);
    // The time until the first look for new material counts from the delivery of the creation, not
    // from the call that made the object.
    if (t->code == CP_QT_TASK_CREATED) o->rereadDeadline = TIMEOUT_MARK(0, CP_QT_REREAD_SECONDS);
    if (!(t->flags & CP_QT_TASK_F_SILENT)) {
        switch (t->code) {
        case CP_QT_TASK_SAVE: notify(o, CP_QT_HOOK_SAVED, 0, t->result, nullptr, 0); break;
        case CP_QT_TASK_DISPOSE: notify(o, CP_QT_HOOK_DISPOSED, 0, t->result, nullptr, 0); break;
        case CP_QT_TASK_CREATED: notify(o, CP_QT_HOOK_CREATED, 0, t->result, nullptr, 0); break;
        case CP_QT_TASK_READ:
        case CP_QT_TASK_NEW: notify(o, CP_QT_HOOK_OPENED, 0, t->result, nullptr, 0); break;
        case CP_QT_TASK_TC_SCAN:
            // Without a hook nobody takes the segments; t->data stays set and freeTask releases
            // them.
            if (o->hook) {
                // The segments are the owner's from here.
                void *data = t->data;
                t->data = nullptr;
                notify(o, CP_QT_HOOK_SCANNED, 0, t->result, data, uint16_t(t->dataSize));
            }
            break;
        default: break;
        }
    }
    freeTask(t);
}

void _CP_QT_IDLE(uint32_t)
{
    for (CP_QT *o = gCP_QT_LIST, *next = nullptr; o; o = next) {
        // Fetched first, because cleanup may free o before the loop moves on.
        next = o->next;
        CP_QT_TASK *t = nullptr;
        CP_ASYNC_CRITSECT_ENTER(o->cs);
        // A re-read appends to the movie: it waits while the thread works on it.
        if (!o->done.empty() && !(o->done.front()->code == CP_QT_TASK_REREAD && o->activeTasks)) {
            // At most one finished task per object and pass. Since a waiting re-read stays at the
            // front, results behind it wait too and keep their order.
            t = o->done.front();
            o->done.pop_front();
        }
        // Looked at before the delivery. If anything remains, cleanup waits for a later pass, so
        // results are delivered before the object is freed.
        const bool left = !o->tasks.empty() || !o->done.empty();
        CP_ASYNC_CRITSECT_LEAVE(o->cs);
        if (t) deliver(o, t);
        if ((o->state & CP_QT_STATE_THREAD_ENDED) && !left) _CP_QT_CLEANUP(o);
        else _CP_QT_IDLE_ONE(o);
    }
}

void _CP_QT_CLEANUP(CP_QT *o)
{
    if (!o) return;
    // Comes first, because tearing the context down needs the movie that the loop below disposes
    // of.
    _CP_QT_DISPLAY_CLEANUP(o);
    for (MV_MOVIE *m : {&o->movie, &o->newMovie}) {
        if (!*m) continue;
        // The movie may still be attached elsewhere or nowhere; it is brought to this thread
        // before it is disposed of.
        _CP_QT_TASK_MOVIE_TO_THREAD(*m);
        MV_DISPOSE_MOVIE(*m);
        *m = nullptr;
    }
    // A thread still there (cleanup outside the idle) ends its loop first.
    if (o->thread) {
        // The queue accepts a dispose task even while the object is being disposed of, so the
        // thread is sure to find its reason to end.
        _CP_QT_TASK_Q(o, CP_QT_TASK_F_SILENT, CP_QT_TASK_DISPOSE, nullptr, 0);
        CP_ASYNC_THREAD_JOIN(o->thread, nullptr, nullptr);
    }
    // Only after the join: the thread waits on the semaphore and enters the region until its last
    // task is done.
    CP_ASYNC_CRITSECT_DISPOSE(&o->cs);
    CP_ASYNC_SEMA_DISPOSE(&o->sema);
    delete o->levels;
    delete[] o->trackInfo;
    for (auto *list : {&o->refs, &o->freeRefs})
        for (CP_QT_SAMPLE_REF *r : *list) delete r;
    // Tasks left over are freed without being delivered, so their owner hears nothing of them.
    for (auto *list : {&o->tasks, &o->done})
        for (CP_QT_TASK *t : *list) freeTask(t);
    // Unlinked before the memory goes, so that the list never leads the idle hook to a freed
    // object.
    listRemove(o);
    _CP_QT_DEBUG("Movie Cleanup", 0);
    delete o;
}
