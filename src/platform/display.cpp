/*
 * display.cpp -- the shared event queue and the headless backend.
 *
 * Every backend feeds the same queue; the headless backend is nothing but
 * the queue plus one screen of 1024 x 768 and a clipboard in memory.
 */
#include "platform/display.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/ticks.h"

namespace {
// Guards sQueue and sClipboard. Events are posted from any thread under this lock and taken out by
// PLAT_WAIT_QUEUE. It is not recursive, so code that holds it must not call another function here
// that takes it.
std::mutex sLock;
std::condition_variable sCond;
std::deque<PLAT_EVENT> sQueue;
std::string sClipboard;

int32_t headlessOpen(int16_t, int16_t, int32_t) { return 1; }
void headlessClose(void) {}
int32_t headlessScreenCount(void) { return 1; }
int32_t headlessScreen(int32_t index, PLAT_SCREEN *out)
{
    if (index != 0 || !out) return 0;
    *out = {0, 0, 768, 1024, 0, 0, 768, 1024, 32};
    return 1;
}
void headlessSetCursor(int32_t) {}
int32_t headlessGetClip(std::string *out)
{
    std::lock_guard<std::mutex> g(sLock);
    if (out) *out = sClipboard;
    return 1;
}
int32_t headlessSetClip(const std::string &t)
{
    std::lock_guard<std::mutex> g(sLock);
    sClipboard = t;
    return 1;
}
void headlessBeep(void) {}
}  // namespace

// The wait and takeWaiting entries are the shared queue functions themselves, so this backend's
// only input is what PLAT_POST_EVENT was given.
const PLAT_DISPLAY gPLAT_HEADLESS = {
    .name = "headless",
    .open = headlessOpen,
    .close = headlessClose,
    .screenCount = headlessScreenCount,
    .screen = headlessScreen,
    .present = nullptr,   // no one sees the desktop: composed only when read
    .wait = PLAT_WAIT_QUEUE,
    .setCursor = headlessSetCursor,
    .getClipboardText = headlessGetClip,
    .setClipboardText = headlessSetClip,
    .beep = headlessBeep,
    .takeWaiting = PLAT_FLUSH_EVENTS_IF,
    .modifiers = PLAT_POSTED_MODIFIERS,
    .setCursorImage = nullptr,
    .setTitle = nullptr,   // the title is kept (PLAT_DISPLAY_TITLE) for tests to read
};
const PLAT_DISPLAY *gPLAT_DISPLAY = &gPLAT_HEADLESS;

void PLAT_DISPLAY_USE(const PLAT_DISPLAY *d)
{
    // Null selects the headless backend, so this call never leaves gPLAT_DISPLAY null.
    gPLAT_DISPLAY = d ? d : &gPLAT_HEADLESS;
}

// Readable while events posted from any thread wait: a backend that
// blocks in poll() on its own connection watches it too.
static const int sWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

int PLAT_EVENT_WAKE_FD(void) { return sWakeFd; }

void PLAT_EVENT_WAKE_DRAIN(void)
{
    // Reading an eventfd returns its whole count and sets it to zero, so one read clears the
    // wake-ups of several posts. The descriptor is non-blocking, so draining when nothing was
    // posted returns at once.
    uint64_t n;
    if (sWakeFd >= 0) (void)!read(sWakeFd, &n, sizeof n);
}

static std::atomic<uint16_t> sPostedModifiers;

uint16_t PLAT_POSTED_MODIFIERS(void) { return sPostedModifiers.load(); }

void PLAT_POST_EVENT(const PLAT_EVENT &e)
{
    // Only kinds from key down to wheel carry modifiers. A wake or an Apple event has the default
    // 0, and storing that would make held keys look released.
    if (e.kind >= PLAT_EV_KEY_DOWN && e.kind <= PLAT_EV_WHEEL) sPostedModifiers.store(e.modifiers);
    {
        std::lock_guard<std::mutex> g(sLock);
        sQueue.push_back(e);
        // An event that already has a time keeps it, so one posted a second time (as
        // PLAT_DRAG_TRACK does) still tells when it first happened.
        if (!sQueue.back().when) sQueue.back().when = PLAT_TICKS();
    }
    sCond.notify_all();
    const uint64_t one = 1;
    if (sWakeFd >= 0) (void)!write(sWakeFd, &one, sizeof one);
}

void PLAT_POST_WAKE(void)
{
    {
        std::lock_guard<std::mutex> g(sLock);
        // The lock is released at the end of this block, because PLAT_POST_EVENT takes the same
        // mutex and would deadlock if it were still held.
        if (std::any_of(sQueue.begin(), sQueue.end(), [](const PLAT_EVENT &q) { return q.kind == PLAT_EV_WAKE; }))
            return;
    }
    PLAT_EVENT e;
    e.kind = PLAT_EV_WAKE;
    PLAT_POST_EVENT(e);
}

int32_t PLAT_TAKE_EVENT(PLAT_EVENT *out) { return PLAT_WAIT_QUEUE(0, out); }

int32_t PLAT_WAIT_QUEUE(double timeout, PLAT_EVENT *out)
{
    std::unique_lock<std::mutex> g(sLock);
    // A zero timeout only polls, a negative one waits without limit, and a positive one is in
    // seconds. The predicates keep a spurious wake-up from ending the wait early.
    if (sQueue.empty() && timeout != 0) {
        if (timeout < 0)
            sCond.wait(g, [] { return !sQueue.empty(); });
        else
            sCond.wait_for(g, std::chrono::duration<double>(timeout), [] { return !sQueue.empty(); });
    }
    if (sQueue.empty()) return 0;
    // With a null out the event is still removed from the queue and lost.
    if (out) *out = std::move(sQueue.front());
    sQueue.pop_front();
    return 1;
}

int32_t PLAT_EVENTS_PENDING(void)
{
    std::lock_guard<std::mutex> g(sLock);
    return int32_t(sQueue.size());
}

void PLAT_FLUSH_EVENTS(void)
{
    std::lock_guard<std::mutex> g(sLock);
    sQueue.clear();
}

int32_t PLAT_FLUSH_EVENTS_IF(bool (*drop)(const PLAT_EVENT &e))
{
    if (!drop) return 0;
    std::lock_guard<std::mutex> g(sLock);
    // The callback runs with sLock held, so it must not post, take or count events.
    return int32_t(std::erase_if(sQueue, drop));
}

static std::atomic<int32_t> sQuitSignalled;

int32_t PLAT_QUIT_SIGNALLED(void) { return sQuitSignalled.load(); }

void PLAT_CATCH_QUIT_SIGNALS(void)
{
    // Static because the detached thread goes on using the set after this function has returned.
    static sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // sigwait needs the signals blocked. Threads inherit the mask of their creator, so those
    // started after this call have them blocked too.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([] {
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0) continue;
            // Set before the event is posted, so whoever takes the quit event already finds
            // PLAT_QUIT_SIGNALLED answering 1.
            sQuitSignalled.store(1);
            PLAT_EVENT e;
            e.kind = PLAT_EV_APPLE;
            e.aeClass = 0x61657674;  // 'aevt'
            e.aeID = 0x71756974;     // 'quit'
            PLAT_POST_EVENT(e);
        }
    }).detach();
}
