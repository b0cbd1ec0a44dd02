/*
 * Exercises delays, timers, intervals, deferred calls, worker threads and shell commands, which
 * all sit in the list gASYNCS and move on when _CP_ASYNC_TASKS makes a pass. In the Async fixture
 * time stands still until a test moves sNow, which testClock hands to the library, so the tests
 * decide frame by frame what is due. Callbacks write to sLog, while thread and shell completions
 * fill a Done on the test's stack. Threads run in real time, so their tests wait with passUntil or
 * waitForRuns. The last tests do without the fixture and cover locks, the clock source, cookies
 * and the hook.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/async.h"
#include "core/core.h"
#include "core/message.h"
#include "core/smpte.h"
#include "support/support.h"

namespace {
// The fields run hours, minutes, seconds, frames, day. SetUp puts it back to 10:00:00:00, so one
// test's advances do not reach the next.
CPT sNow;
uint32_t testClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = sNow;
    return 0;
}

std::vector<std::string> sLog;   // what the callbacks saw, in order

// The tag is a pointer to text and not a copy, so it must outlive the record; the tests pass
// string literals. The odd answer 77 lets the abort test see that CP_ASYNC_ABORT returns what the
// callback returned.
int32_t logCb(int32_t result, uintptr_t tag)
{
    sLog.push_back(std::string(reinterpret_cast<const char *>(tag)) + ":" + std::to_string(result));
    return 77;
}
void logDeferred(uintptr_t tag, uintptr_t, uintptr_t, uintptr_t)
{
    sLog.push_back(std::string(reinterpret_cast<const char *>(tag)) + ":deferred");
}
uintptr_t tag(const char *s) { return reinterpret_cast<uintptr_t>(s); }

// How long n frames last depends on the SMPTE format in force: 25 frames are one second only under
// SMPTE_F_25.
CPD frames(uint32_t n)
{
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, n);
    return d;
}
void advance(uint32_t n) { CPT_ADD_FRAMES(&sNow, n); }
size_t listCount(void)
{
    size_t n = 0;
    for (CP_ASYNC_REC *r = gASYNCS; r; r = r->next) n++;
    return n;
}

struct Async : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        // Comes before any time is counted, since the tests' frame numbers assume 25 frames a
        // second.
        SMPTE_SET_FORMAT(SMPTE_F_25);
        sNow = CPT{10, 0, 0, 0, 150000};
        CP_ASYNC_CLOCK_SET_SOURCE(testClock, 0);
        sLog.clear();
    }
    void TearDown() override
    {
        // The passes still use testClock. Day 150000 lies in 1993, so with the computer's clock
        // back in place a delay left waiting would be long overdue, and could fire and vanish
        // before the count below notices it.
        for (int i = 0; i < 3; i++) _CP_ASYNC_TASKS();   // marked records go
        EXPECT_EQ(listCount(), 0u) << "a test left records behind";
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
    }
};
}  // namespace

TEST_F(Async, DelaysAndTimersFireOnceWhenDue)
{
    CP_ASYNC_REC *zero, *later, *timer;
    const CPD ten = frames(10);
    // A null delay means no delay: the record is due at once, yet it still waits for a pass, as
    // the empty log below shows.
    ASSERT_TRUE(CP_ASYNC_NEW_DELAY(&zero, 0, nullptr, logCb, tag("zero")));
    ASSERT_TRUE(CP_ASYNC_NEW_DELAY(&later, 0, &ten, logCb, tag("later")));
    CPT at = sNow;
    CPT_ADD_FRAMES(&at, 5);
    // A timer takes a point in time, where a delay takes a length counted from now.
    ASSERT_TRUE(CP_ASYNC_NEW_TIMER(&timer, 0, &at, logCb, tag("timer")));
    EXPECT_TRUE(sLog.empty());
    _CP_ASYNC_TASKS();
    EXPECT_EQ(sLog, (std::vector<std::string>{"zero:0"}));
    EXPECT_EQ(std::memcmp(&ap.curTime, &sNow, sizeof sNow), 0);   // the pass stores its reading
    // The timer is due at frame 5 and fires at exactly that frame. The next pass, at frame 9,
    // finds nothing; at frame 10 the delay fires, and a second pass at the same time does not
    // repeat it.
    advance(5);
    _CP_ASYNC_TASKS();
    advance(4);
    _CP_ASYNC_TASKS();
    EXPECT_EQ(sLog, (std::vector<std::string>{"zero:0", "timer:0"}));
    advance(1);
    _CP_ASYNC_TASKS();
    _CP_ASYNC_TASKS();
    EXPECT_EQ(sLog, (std::vector<std::string>{"zero:0", "timer:0", "later:0"}));
    // Without a callback the call fails and also clears the caller's pointer, so no old record
    // address is left in it.
    EXPECT_EQ(CP_ASYNC_NEW_DELAY(&zero, 0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(zero, nullptr);
}

TEST_F(Async, AbortCallsBackAtOnceAndTheRecordNeverFires)
{
    CP_ASYNC_REC *a, *b;
    CP_ASYNC_NEW_DELAY(&a, 0, nullptr, logCb, tag("a"));
    CP_ASYNC_NEW_DELAY(&b, 0, nullptr, logCb, tag("b"));
    // Abort code 0 reaches the callback as -2994, while another code such as 5 is passed on as it
    // is.
    EXPECT_EQ(CP_ASYNC_ABORT(a, 0), 77);   // the callback's answer
    EXPECT_EQ(CP_ASYNC_ABORT(b, 5), 77);
    EXPECT_EQ(sLog, (std::vector<std::string>{"a:-2994", "b:5"}));
    // Both delays were due at once, so a pass that still served aborted records would add to the
    // log here.
    _CP_ASYNC_TASKS();
    EXPECT_EQ(listCount(), 0u);
    EXPECT_EQ(sLog.size(), 2u);

    // Records that are not in the list: a message, nothing freed or called.
    const uint32_t before = CP_CORE_MESSAGE_PENDING();
    // Looks like a live delay but lies on the stack and was never linked, so the calls below must
    // tell it from a listed record before they touch it.
    CP_ASYNC_REC stray{};
    stray.kind = CP_ASYNC_DELAY;
    stray.callback = logCb;
    EXPECT_EQ(CP_ASYNC_ABORT(&stray, 0), 0);
    _CP_ASYNC_REMOVE(&stray);
    CP_ASYNC_THREAD_KILL(&stray);
    // One message from each of the three calls.
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), before + 3);
    EXPECT_EQ(sLog.size(), 2u);
}

TEST_F(Async, IntervalIsAnchoredOnTheServingPass)
{
    CP_ASYNC_REC *r;
    const CPD second = frames(25);
    ASSERT_TRUE(CP_ASYNC_NEW_INTERVAL(&r, 0, &second, logCb, tag("i")));
    advance(24);
    _CP_ASYNC_TASKS();
    EXPECT_TRUE(sLog.empty());
    // Due at frame 25, served at frame 28. The next due time is 28 + 25 = 53 and not 50, so the
    // pass at frame 52 stays silent and the one at 53 fires. A late pass therefore shifts the
    // intervals after it.
    advance(1 + 3);   // served 3 frames late
    _CP_ASYNC_TASKS();
    EXPECT_EQ(sLog.size(), 1u);
    advance(24);      // one second after the due time it missed: not yet
    _CP_ASYNC_TASKS();
    EXPECT_EQ(sLog.size(), 1u);
    advance(1);       // one second after the serving pass
    _CP_ASYNC_TASKS();
    EXPECT_EQ(sLog.size(), 2u);
    CP_ASYNC_ABORT(r, 0);
    advance(100);
    _CP_ASYNC_TASKS();
    // The last entry is still the one from the abort, although four more periods went by.
    EXPECT_EQ(sLog.back(), "i:-2994");
    // Unlike a delay, an interval needs a length: null is refused.
    EXPECT_EQ(CP_ASYNC_NEW_INTERVAL(&r, 0, nullptr, logCb, 0), 0);
}

namespace {
// Callbacks that make deferred calls, to see in which pass they run.
int32_t deferFrom(int32_t, uintptr_t t)
{
    sLog.push_back(std::string(reinterpret_cast<const char *>(t)) + ":fired");
    CP_ASYNC_NEW_DEFERRED_CALLBACK(0, t, 0, 0, 0, logDeferred);
    return 0;
}
}  // namespace

TEST_F(Async, DeferredCallsNeverRunInTheirOwnPass)
{
    // The log is emptied before each pass, so out[i] holds only what pass i did.
    auto passes = [](int n) {
        std::vector<std::vector<std::string>> out;
        for (int i = 0; i < n; i++) {
            sLog.clear();
            _CP_ASYNC_TASKS();
            out.push_back(sLog);
        }
        return out;
    };
    // Made outside a pass, or from a record that is not the last: counted
    // in that pass, run in the next.
    CP_ASYNC_NEW_DEFERRED_CALLBACK(0, tag("outside"), 0, 0, 0, logDeferred);
    CP_ASYNC_REC *r, *p;
    CP_ASYNC_NEW_DELAY(&r, 0, nullptr, deferFrom, tag("notlast"));
    // Stays in the list behind "notlast", so that the pass still has a record to go to after that
    // callback and then reaches the deferred call added during it.
    CP_ASYNC_NEW_DELAY(&p, CP_ASYNC_F_PAUSED, nullptr, logCb, tag("paused"));
    auto seen = passes(2);
    EXPECT_EQ(seen[0], (std::vector<std::string>{"notlast:fired"}));
    // Deferred calls run in the order they were made, "outside" before "notlast".
    EXPECT_EQ(seen[1], (std::vector<std::string>{"outside:deferred", "notlast:deferred"}));
    CP_ASYNC_ABORT(p, 1);
    _CP_ASYNC_TASKS();
    // Made from the last record's callback: the pass does not reach it.
    CP_ASYNC_NEW_DELAY(&r, 0, nullptr, deferFrom, tag("last"));
    seen = passes(3);
    // The first pass ends with the record that fired and misses the new deferred call, the second
    // only counts it, and the third runs it. Code that defers work cannot rely on the very next
    // pass.
    EXPECT_EQ(seen[0], (std::vector<std::string>{"last:fired"}));
    EXPECT_TRUE(seen[1].empty());
    EXPECT_EQ(seen[2], (std::vector<std::string>{"last:deferred"}));
    EXPECT_EQ(CP_ASYNC_NEW_DEFERRED_CALLBACK(0, 0, 0, 0, 0, nullptr), 0);
}

namespace {
// Shared with finishVictim, which has no other way to reach the record. It must be set before the
// pass.
CP_ASYNC_REC *sVictim;
int32_t finishVictim(int32_t r, uintptr_t t)
{
    logCb(r, t);
    CP_ASYNC_FINISHED(sVictim);   // the record the pass would visit next
    return 0;
}
}  // namespace

TEST_F(Async, CallbacksMayRemoveTheNextRecordAndPausedRecordsWait)
{
    CP_ASYNC_REC *a, *p;
    CP_ASYNC_NEW_DELAY(&a, 0, nullptr, finishVictim, tag("a"));
    // Must be made straight after a: the test is about the neighbour that the pass is about to
    // visit.
    CP_ASYNC_NEW_DELAY(&sVictim, 0, nullptr, logCb, tag("victim"));
    CP_ASYNC_NEW_DELAY(&p, CP_ASYNC_F_PAUSED, nullptr, logCb, tag("paused"));
    _CP_ASYNC_TASKS();
    // Each is logged once. A pass that kept a pointer to the next record across the callback could
    // visit freed memory here.
    EXPECT_EQ(sLog, (std::vector<std::string>{"a:0", "victim:0"}));
    EXPECT_EQ(listCount(), 1u);
    // The pause is lifted by writing the record directly. Its due time has passed meanwhile, so
    // the next pass fires it.
    p->flags = 0;
    _CP_ASYNC_TASKS();
    EXPECT_EQ(sLog.back(), "paused:0");
}

TEST_F(Async, TimeoutSecondsCountWholeFramesOfTheFormat)
{
    struct Case {
        // Two seconds at 29.97 are 59.94 frames, cut down to 59 and not rounded to 60.
        uint16_t format;
        uint32_t frames;
    } cases[] = {{SMPTE_F_25, 50}, {SMPTE_F_2997, 59}, {SMPTE_F_24, 48}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        SMPTE_SET_FORMAT(c.format);
        CP_ASYNC_REC *r;
        // Longer than the two seconds in every format of the table, so the due time can match only
        // if the timeout replaced the delay and was counted from now.
        const CPD hour = frames(90000);
        CP_ASYNC_NEW_DELAY(&r, 0, &hour, logCb, tag("t"));
        CP_ASYNC_SET_TIMEOUT_SECONDS(r, 2);
        CPT want = sNow;
        CPT_ADD_FRAMES(&want, c.frames);
        EXPECT_EQ(std::memcmp(&r->due, &want, sizeof want), 0);
        CP_ASYNC_ABORT(r, 1);
    }
    SMPTE_SET_FORMAT(SMPTE_F_25);
}

/* ---- threads ------------------------------------------------------------- */

namespace {
// Atomic because bodies count on their own threads while the test reads. The fixture does not
// reset it, so a test that compares the count sets it to 0 first.
std::atomic<int> sRuns;
// Must outlive its thread's completion, which writes through a pointer to it. An abortedSeen of -1
// means that no completion has run.
struct Done {
    int calls = 0;
    int32_t result = 0;
    uint32_t result2 = 0;
    int32_t abortedSeen = -1;
};
void onDone(CP_ASYNC_REC *rec, int32_t result, uint32_t result2, uintptr_t refcon)
{
    auto *d = reinterpret_cast<Done *>(refcon);
    d->calls++;
    d->result = result;
    d->result2 = result2;
    // Asked from inside the completion. If the caller still held a lock that this query takes, the
    // test would stop here for good.
    d->abortedSeen = CP_ASYNC_THREAD_TASK_IS_ABORTED(rec);   // must not hang
}
// The return value and result2 travel separately: the value comes back as the completion's result,
// while result2 is left in the record and written under its mutex.
int32_t bodyReturns(CP_ASYNC_REC *rec, uintptr_t value)
{
    sRuns++;
    CP_ASYNC_MUTEX_LOCK(rec->mutex, 0, 0);
    rec->result2 = 99;
    CP_ASYNC_MUTEX_UNLOCK(rec->mutex);
    return int32_t(value);
}
// A body that runs until aborted tells the test it began.
std::mutex sBeganMutex;
std::condition_variable sBegan;
// Waits for a total and not for one more run, so a body that began before the call counts too.
// After 20 seconds it returns false and the caller's assertion ends the test.
bool waitForRuns(int n)
{
    std::unique_lock<std::mutex> lk(sBeganMutex);
    return sBegan.wait_for(lk, std::chrono::seconds(20), [n] { return sRuns.load() >= n; });
}
int32_t bodyUntilAborted(CP_ASYNC_REC *rec, uintptr_t)
{
    {
        // The count changes under the mutex although it is atomic. Otherwise the change and the
        // notify could fall between the waiter's check and its sleep, and the wake-up would be
        // lost.
        std::lock_guard<std::mutex> g(sBeganMutex);
        sRuns++;
    }
    sBegan.notify_all();
    while (!CP_ASYNC_THREAD_TASK_IS_ABORTED(rec)) CP_ASYNC_THREAD_SLEEP(1);
    return 0;
}
// Passes until the completion ran (or 5 s passed).
void passUntil(const Done &d)
{
    for (int i = 0; i < 5000 && !d.calls; i++) {
        _CP_ASYNC_TASKS();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
}  // namespace

TEST_F(Async, ThreadStartsAtTheFirstPassAndCompletesOnTheMainThread)
{
    sRuns = 0;
    Done d;
    CP_ASYNC_REC *r;
    ASSERT_TRUE(CP_ASYNC_NEW_THREAD(&r, 0, bodyReturns, 42, onDone, reinterpret_cast<uintptr_t>(&d)));
    // Gives a thread started too early the time to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sRuns, 0);   // not before the first pass
    passUntil(d);
    EXPECT_EQ(sRuns, 1);
    EXPECT_EQ(d.calls, 1);
    EXPECT_EQ(d.result, 42);
    EXPECT_EQ(d.result2, 99u);
    EXPECT_EQ(d.abortedSeen, 0);
    EXPECT_EQ(CP_ASYNC_NEW_THREAD(&r, 0, nullptr, 0, nullptr, 0), 0);
}

TEST_F(Async, SuspendedThreadStartsOnceOnStart)
{
    sRuns = 0;
    Done d;
    CP_ASYNC_REC *r;
    ASSERT_TRUE(CP_ASYNC_NEW_THREAD(&r, CP_ASYNC_F_SUSPENDED, bodyReturns, 1, onDone,
                                    reinterpret_cast<uintptr_t>(&d)));
    // Passes alone do not start a suspended thread, however many there are.
    for (int i = 0; i < 5; i++) _CP_ASYNC_TASKS();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sRuns, 0);
    EXPECT_EQ(CP_ASYNC_THREAD_START(r), 1);
    // A second start is refused, and the run count of 1 below confirms that the body was not
    // started again.
    EXPECT_EQ(CP_ASYNC_THREAD_START(r), 0);
    passUntil(d);
    EXPECT_EQ(sRuns, 1);
    EXPECT_EQ(d.calls, 1);
}

TEST_F(Async, AbortResultWinsOverTheBodysZero)
{
    Done d;
    CP_ASYNC_REC *r;
    ASSERT_TRUE(CP_ASYNC_NEW_THREAD(&r, 0, bodyUntilAborted, 0, onDone, reinterpret_cast<uintptr_t>(&d)));
    _CP_ASYNC_TASKS();   // started
    // The body returns 0 once it sees the abort, so the 5 in the completion can only come from
    // this call.
    CP_ASYNC_THREAD_SIGNAL_ABORT(r, 5);
    passUntil(d);
    EXPECT_EQ(d.result, 5);
    EXPECT_EQ(d.abortedSeen, 1);
}

TEST_F(Async, JoinAndKillWaitForTheBody)
{
    sRuns = 0;
    Done d;
    CP_ASYNC_REC *r;
    ASSERT_TRUE(CP_ASYNC_NEW_THREAD(&r, 0, bodyUntilAborted, 0, onDone, reinterpret_cast<uintptr_t>(&d)));
    _CP_ASYNC_TASKS();
    // Without this wait the join could come before the body began, which is the separate case
    // tested next.
    ASSERT_TRUE(waitForRuns(1));
    int32_t result = -1;
    uint32_t result2 = 7;
    // The body ends only when aborted, so the join itself must ask it to stop. The result is
    // nevertheless the body's own 0. The starting values -1 and 7 show that both outputs are
    // written.
    EXPECT_EQ(CP_ASYNC_THREAD_JOIN(r, &result2, &result), 1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(result2, 0u);
    EXPECT_EQ(d.calls, 1);
    EXPECT_EQ(listCount(), 0u);

    // Joined before it started: the body never runs, the completion does.
    Done e;
    ASSERT_TRUE(CP_ASYNC_NEW_THREAD(&r, 0, bodyReturns, 3, onDone, reinterpret_cast<uintptr_t>(&e)));
    // No pass came between, so the thread had not started. The run count stays at 1, and both
    // outputs may be null.
    EXPECT_EQ(CP_ASYNC_THREAD_JOIN(r, nullptr, nullptr), 1);
    EXPECT_EQ(sRuns, 1);
    EXPECT_EQ(e.calls, 1);

    // Kill: the running body is asked to stop and waited for; no completion.
    Done k;
    ASSERT_TRUE(CP_ASYNC_NEW_THREAD(&r, 0, bodyUntilAborted, 0, onDone, reinterpret_cast<uintptr_t>(&k)));
    _CP_ASYNC_TASKS();
    // The second run in total: the first body of this test and this one, as the joined thread in
    // between never ran.
    ASSERT_TRUE(waitForRuns(2));
    CP_ASYNC_THREAD_KILL(r);
    EXPECT_EQ(listCount(), 0u);
    EXPECT_EQ(k.calls, 0);
}

TEST_F(Async, ShellCommandsAnswerTheirExitStatus)
{
    Done text, argv, missing;
    ASSERT_TRUE(CP_ASYNC_NEW_SHELL("exit 4", onDone, reinterpret_cast<uintptr_t>(&text)));
    // Shell syntax in an argument stays text: echo prints it and exits 0.
    const char *const echo[] = {"echo", "x; exit 7", nullptr};
    ASSERT_TRUE(CP_ASYNC_NEW_SHELL_ARGV(echo, onDone, reinterpret_cast<uintptr_t>(&argv)));
    // Without a shell the whole text "exit 7" is the name of a program. There is none, so the
    // answer is -1 and not 7.
    const char *const none[] = {"exit 7", nullptr};
    ASSERT_TRUE(CP_ASYNC_NEW_SHELL_ARGV(none, onDone, reinterpret_cast<uintptr_t>(&missing)));
    // The passes serve the whole list, so the three commands may finish in any order; a wait whose
    // command is already done returns at once.
    passUntil(text);
    passUntil(argv);
    passUntil(missing);
    EXPECT_EQ(text.result, 4);
    EXPECT_EQ(argv.result, 0);
    EXPECT_EQ(missing.result, -1);

    // Added environment entries replace this process's ones of the same
    // names; the others pass through. The exit status tells what arrived.
    setenv("KELD_ASYNC_A", "old", 1);
    setenv("KELD_ASYNC_B", "kept", 1);
    // Exits 5 only if the new A arrived with its quotes intact, B passed through and C was added;
    // anything else gives 6.
    const char *const test[] = {"/bin/sh", "-c",
                                "[ \"$KELD_ASYNC_A\" = 'new \"v\"' ] && [ \"$KELD_ASYNC_B\" = kept ] && "
                                "[ \"$KELD_ASYNC_C\" = c ] && exit 5; exit 6",
                                nullptr};
    // The entry without an equals sign must not keep the command from running.
    const char *const env[] = {"KELD_ASYNC_A=new \"v\"", "KELD_ASYNC_C=c", "no equals sign", nullptr};
    Done withEnv;
    ASSERT_TRUE(CP_ASYNC_NEW_SHELL_ARGV_ENV(test, env, onDone, reinterpret_cast<uintptr_t>(&withEnv)));
    passUntil(withEnv);
    EXPECT_EQ(withEnv.result, 5);
    // The change was for the child alone; this process keeps its own value.
    EXPECT_STREQ(getenv("KELD_ASYNC_A"), "old");
    unsetenv("KELD_ASYNC_A");
    unsetenv("KELD_ASYNC_B");
}

/* ---- locks, clock, cookies ---------------------------------------------------- */

TEST(AsyncLocks, MutexSemaphoreAndRegion)
{
    CP_ASYNC_MUTEX m = CP_ASYNC_MUTEX_CREATE();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(CP_ASYNC_MUTEX_LOCK(m, 0, 0), 1);
    // The same thread asks again while it holds the lock. With 1 as the second argument the wait
    // is limited, so it returns 0 where an unlimited wait would never end.
    EXPECT_EQ(CP_ASYNC_MUTEX_LOCK(m, 1, 10), 0);   // not recursive: times out
    CP_ASYNC_MUTEX_UNLOCK(m);
    EXPECT_EQ(CP_ASYNC_MUTEX_LOCK(m, 1, 10), 1);
    CP_ASYNC_MUTEX_UNLOCK(m);
    CP_ASYNC_MUTEX_DISPOSE(&m);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(CP_ASYNC_MUTEX_LOCK(nullptr, 0, 0), 0);

    // Both signals may come before the waiter first waits, so the semaphore has to remember two of
    // them; if one were lost, the join would hang.
    CP_ASYNC_SEMA s = CP_ASYNC_SEMA_CREATE(0, 2);
    std::atomic<int> got{0};
    std::thread waiter([&] {
        CP_ASYNC_SEMA_WAITFOR(s);
        got++;
        CP_ASYNC_SEMA_WAITFOR(s);
        got++;
    });
    CP_ASYNC_SEMA_SIGNAL(s);
    CP_ASYNC_SEMA_SIGNAL(s);
    waiter.join();
    EXPECT_EQ(got, 2);
    CP_ASYNC_SEMA_DISPOSE(&s);

    CP_ASYNC_CRITSECT cs = CP_ASYNC_CRITSECT_CREATE();
    EXPECT_EQ(CP_ASYNC_CRITSECT_ENTER(cs), 1);
    EXPECT_EQ(CP_ASYNC_CRITSECT_ENTER(cs), 1);   // recursive for the holder
    std::atomic<int> entered{-1};
    std::atomic<int32_t> tid{0};
    // The thread gets its own copy of the handle, because the dispose below sets cs to null while
    // the thread is still using it.
    std::thread other([&entered, &tid, region = cs] {
        // Stored before ENTER, which blocks, so that the main thread knows whose sleep to wait
        // for.
        tid = TEST_THREAD_ID();
        entered = CP_ASYNC_CRITSECT_ENTER(region);
    });
    // Two enters and one leave: the region is still held and the other thread has to wait.
    CP_ASYNC_CRITSECT_LEAVE(cs);
    EXPECT_TRUE(TEST_WAIT_UNTIL([&tid] { return tid.load() != 0; }, 10));
    // Past its looks at the holder, asleep in ENTER.
    EXPECT_TRUE(TEST_WAIT_ASLEEP(tid, 10));
    EXPECT_EQ(entered, -1);   // still held once
    // Disposed while the other thread waits in ENTER: it is refused.
    CP_ASYNC_CRITSECT_DISPOSE(&cs);
    other.join();
    EXPECT_EQ(entered, 0);
    EXPECT_EQ(cs, nullptr);
    // A null region lets the caller in, whereas locking a null mutex above answers 0.
    EXPECT_EQ(CP_ASYNC_CRITSECT_ENTER(nullptr), 1);
}

TEST(AsyncClock, SourceReplacesTheComputerClock)
{
    static const CPT kFixed{1, 2, 3, 4, 5};
    auto fixed = [](CPT *out, uint8_t zero, uint32_t flags, uintptr_t refcon) -> uint32_t {
        *out = kFixed;
        return uint32_t(zero + flags + refcon);
    };
    CP_ASYNC_CLOCK_SET_SOURCE(fixed, 500);
    CPT t{};
    // The source returns zero + flags + refcon = 0 + 7 + 500 = 507, so the flags and the refcon
    // both reached it and its answer came back unchanged.
    EXPECT_EQ(CP_ASYNC_CLOCK_TIME2(&t, 7), 507u);
    EXPECT_EQ(std::memcmp(&t, &kFixed, sizeof t), 0);
    // Reads the computer's clock although a source is set: the source's day is 5, far before 1904.
    CP_ASYNC_CLOCK_RTC_TIME(&t);
    EXPECT_GT(t.day, CPT_DAY_1904);
    // A null source brings the computer's clock back, also for the tests that follow.
    CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
    CP_ASYNC_CLOCK_TIME(&t);
    EXPECT_GT(t.day, CPT_DAY_1904);
}

TEST(AsyncCookies, FindRegisteredAndMissOthers)
{
    int a = 0, b = 0;
    const uint32_t ia = CP_ASYNC_REGISTER_COOKIE(&a);
    EXPECT_EQ(CP_ASYNC_REGISTER_COOKIE(nullptr), 0u);   // uses up an id
    const uint32_t ib = CP_ASYNC_REGISTER_COOKIE(&b);
    // The refused null took the id between the two, hence ia + 2.
    EXPECT_EQ(ib, ia + 2);
    EXPECT_EQ(CP_ASYNC_FIND_COOKIE(ia), &a);
    CP_ASYNC_UNREGISTER_COOKIE(ia);
    const uint32_t before = CP_CORE_MESSAGE_PENDING();
    // A miss returns null and also posts one message, so it is not a silent way to ask whether a
    // cookie still exists.
    EXPECT_EQ(CP_ASYNC_FIND_COOKIE(ia), nullptr);
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), before + 1);
    EXPECT_EQ(CP_ASYNC_FIND_COOKIE(ib), &b);
    CP_ASYNC_UNREGISTER_COOKIE(ib);
}

TEST(AsyncInit, RegistersTheAsyncHook)
{
    TEST_RESET_CORE();
    _CP_ASYNC_INIT();
    ASSERT_NE(gCORE, nullptr);
    // Asserted and not just expected, since hooks[0] below would be out of range in an empty list.
    ASSERT_EQ(gCORE->hooks.size(), 1u);
    EXPECT_EQ(gCORE->hooks[0].proc, _CP_ASYNC_TASKS_HOOK);
    EXPECT_EQ(gCORE->hooks[0].mask, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(gCORE->hooks[0].name + 1), gCORE->hooks[0].name[0]),
              "Async");
}
