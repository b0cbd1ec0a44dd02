// The shell: idle rate, open-file limit, home folder, the event loop and
// its timer, and how events reach the application.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "core/appleevents.h"
#include "core/async.h"
#include "core/apbe.h"
#include "core/core.h"
#include "core/input.h"
#include "core/shell.h"
#include "platform/display.h"
#include "platform/ticks.h"
#include "support/support.h"

namespace {
std::vector<std::string> gLog;
void rec(const std::string &s) { gLog.push_back(s); }

struct ShellTest : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        gLog.clear();
        _CP_CORE_CREATE();
        CP_AE_REMOVE_EVENT_HANDLER(0, CP_FOURCC("aevt"), 0);
        _Mac_INIT();
    }
    void TearDown() override { _Mac_EXIT_CLEANUP(); }
};

PLAT_EVENT ev(PLAT_EVENT_KIND kind)
{
    PLAT_EVENT e;
    e.kind = kind;
    return e;
}
}  // namespace

TEST(ShellIdleRate, FromTheBehaviourSpeeds)
{
    struct Case { uint16_t speed; uint32_t countdown; uint32_t rate; };
    const Case cases[] = {{86, 0, 225}, {0, 0, 40000}, {100, 0, 1}, {86, 5, 11025}, {0, 5, 40000}};
    for (const Case &c : cases) {
        CP_APBE_BEHA b{};
        b.idleSpeed = c.speed;
        b.nullCountdown = c.countdown;
        EXPECT_EQ(CP_APBE_IDLE_RATE(&b), c.rate) << "speed " << c.speed << " countdown " << c.countdown;
    }
}

TEST(ShellStartUp, OpenFileLimitAndHomeFolder)
{
    EXPECT_EQ(_Mac_OPEN_FILE_LIMIT_FOR(5000), 5000u);
    EXPECT_EQ(_Mac_OPEN_FILE_LIMIT_FOR(10240), 10240u);
    EXPECT_EQ(_Mac_OPEN_FILE_LIMIT_FOR(20000), 10240u);
    char out[256];
    _Mac_HOME_FROM_EXE_DIR("/opt/Apps/KELD.app/Contents/MacOS", out, sizeof out);
    EXPECT_STREQ(out, "/opt/Apps");
    _Mac_HOME_FROM_EXE_DIR("/opt/keld/bin", out, sizeof out);
    EXPECT_STREQ(out, "/opt/keld/bin");
    _Mac_HOME_FROM_EXE_DIR("/opt/x/MacOS", out, sizeof out);   // no "Contents" above
    EXPECT_STREQ(out, "/opt/x/MacOS");
}

TEST_F(ShellTest, TimerDrivesNullPassesAtTheIdleResolution)
{
    static int passes;
    passes = 0;
    CP_CORE_HOOK_REGISTER_EXTENDED([](uint32_t) { passes++; }, 0, 3, nullptr, 1);
    _Mac_SetIdleResolution(1);   // one pass a second; the first at once
    EXPECT_DOUBLE_EQ(gMACOS->idleInterval, 1.0);
    PLAT_POST_EVENT(ev(PLAT_EV_MOUSE_MOVE));
    _Mac_EventCycle(0);
    EXPECT_EQ(passes, 1);
    PLAT_POST_EVENT(ev(PLAT_EV_MOUSE_MOVE));   // before the interval: no pass
    _Mac_EventCycle(0);
    EXPECT_EQ(passes, 1);
    PLAT_CLOCK_ADVANCE(1.0);
    PLAT_POST_EVENT(ev(PLAT_EV_MOUSE_MOVE));
    _Mac_EventCycle(0);
    EXPECT_EQ(passes, 2);
}

TEST_F(ShellTest, EventsAreReadHoweverOftenTheTimerIsDue)
{
    static int passes;
    passes = 0;
    // Each pass outlasts the interval, so the timer is due again at once.
    CP_CORE_HOOK_REGISTER_EXTENDED(
        [](uint32_t) {
            PLAT_CLOCK_ADVANCE(0.01);
            if (++passes >= 1000) _OS_APP_QUIT();   // bounds the run without the fix
        },
        0, 3, nullptr, 1);
    _Mac_SetIdleResolution(1000);
    PLAT_EVENT e = ev(PLAT_EV_MOUSE_MOVE);
    e.v = 7;
    e.h = 9;
    PLAT_POST_EVENT(e);
    _Mac_EventCycle(0);
    EXPECT_EQ(ap.mouse.v, 7);
    EXPECT_EQ(ap.mouse.h, 9);
    EXPECT_LT(passes, 10);
}

TEST_F(ShellTest, WakeFlagTurnsTheLoopAtOnce)
{
    static int passes;
    passes = 0;
    CP_CORE_HOOK_REGISTER_EXTENDED(
        [](uint32_t) {
            if (++passes == 1) CP_CORE_YIELD_NO_SLEEP();
        },
        0, 3, nullptr, 1);
    _Mac_SetIdleResolution(1);
    PLAT_POST_EVENT(ev(PLAT_EV_MOUSE_MOVE));
    _Mac_EventCycle(0);
    // The first pass asked for no sleep: a nested walk ran it again, and
    // the timer fired once more at once instead of after the interval.
    EXPECT_EQ(passes, 3);
    EXPECT_EQ(gMACOS->timerArmed, 0);
    PLAT_POST_EVENT(ev(PLAT_EV_MOUSE_MOVE));
    _Mac_EventCycle(0);
    EXPECT_EQ(passes, 3);   // no more wake-ups: back to the interval
}

// A quiet process (no window) sleeps between passes nobody asked to
// repeat: the gap doubles from the idle interval up to a quarter second; a
// pass that asks for no sleep, or a line kept at pace, brings the next pass
// at the idle interval again. The backend's waits run on the test's clock.
TEST_F(ShellTest, QuietProcessSpacesOutIdlePasses)
{
    static std::vector<double> waits;
    static int passes, busyFrom, busyTo;
    static bool pace;
    waits.clear();
    passes = 0;
    busyFrom = 12;
    busyTo = 14;
    pace = false;
    PLAT_DISPLAY fake = *gPLAT_DISPLAY;
    const PLAT_DISPLAY *was = gPLAT_DISPLAY;
    fake.wait = [](double timeout, PLAT_EVENT *) {
        waits.push_back(timeout);
        PLAT_CLOCK_ADVANCE(timeout);
        if (waits.size() >= 30) _OS_APP_QUIT();
        return int32_t(0);
    };
    PLAT_DISPLAY_USE(&fake);
    CP_CORE_HOOK_REGISTER_EXTENDED(
        [](uint32_t) {
            ++passes;
            if (passes >= busyFrom && passes < busyTo) CP_CORE_YIELD_NO_SLEEP();
            if (pace) _OS_APP_KEEP_PACE();
        },
        0, 3, nullptr, 1);
    _Mac_SetIdleResolution(225);
    gSHELL_OPTIONS.quietIdle = 1;
    _Mac_EventCycle(0);
    const double tick = 1.0 / 225, eps = 0.002;   // the real clock runs on beside the test's
    ASSERT_GE(waits.size(), 12u);
    EXPECT_NEAR(waits[0], tick, eps);
    EXPECT_NEAR(waits[1], 2 * tick, eps);
    EXPECT_NEAR(waits[2], 4 * tick, eps);
    EXPECT_NEAR(waits[9], 0.25, eps) << "at most a quarter second";
    EXPECT_NEAR(waits[10], 0.25, eps);
    // The passes that asked for no sleep: from then on the gaps start over.
    const auto gapAfterBusy = std::find_if(waits.begin() + 11, waits.end(), [&](double w) { return w > eps; });
    ASSERT_NE(gapAfterBusy, waits.end());
    EXPECT_NEAR(*gapAfterBusy, tick, eps);

    // A line polled each pass keeps the idle interval; so does a windowed process.
    for (int quiet : {1, 0}) {
        waits.clear();
        gMACOS->quit = 0;
        busyFrom = busyTo = 0;
        pace = quiet == 1;
        gSHELL_OPTIONS.quietIdle = quiet;
        _Mac_EventCycle(0);
        ASSERT_FALSE(waits.empty());
        EXPECT_LE(*std::max_element(waits.begin(), waits.end()), tick + eps) << quiet;
    }
    gSHELL_OPTIONS.quietIdle = 0;
    PLAT_DISPLAY_USE(was);
}

// Work handed to the next turns of the loop (a deferred call, which runs
// on the task pass after next) is due at once: a quiet process takes it
// without sleeping its gaps, however long a chain of such calls runs.
TEST_F(ShellTest, QuietProcessRunsDeferredCallsWithoutSleeping)
{
    static std::vector<double> waits;
    static double waitedBeforeLast;
    static int calls;
    waits.clear();
    waitedBeforeLast = -1;
    calls = 0;
    PLAT_DISPLAY fake = *gPLAT_DISPLAY;
    const PLAT_DISPLAY *was = gPLAT_DISPLAY;
    fake.wait = [](double timeout, PLAT_EVENT *) {
        waits.push_back(timeout);
        PLAT_CLOCK_ADVANCE(timeout);
        if (waits.size() >= 40) _OS_APP_QUIT();
        return int32_t(0);
    };
    PLAT_DISPLAY_USE(&fake);
    static const uint8_t kName[] = {5, 'A', 's', 'y', 'n', 'c'};
    CP_CORE_HOOK_REGISTER_EXTENDED(_CP_ASYNC_TASKS_HOOK, 0, 3, kName, 1);
    // Each call queues the next, as a queue worked one item a turn does.
    static void (*next)(uintptr_t, uintptr_t, uintptr_t, uintptr_t);
    next = [](uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
        if (++calls < 20) {
            CP_ASYNC_NEW_DEFERRED_CALLBACK(0, 0, 0, 0, 0, next);
            return;
        }
        waitedBeforeLast = 0;
        for (double w : waits) waitedBeforeLast += w;
    };
    ASSERT_TRUE(CP_ASYNC_NEW_DEFERRED_CALLBACK(0, 0, 0, 0, 0, next));
    _Mac_SetIdleResolution(225);
    gSHELL_OPTIONS.quietIdle = 1;
    _Mac_EventCycle(0);
    gSHELL_OPTIONS.quietIdle = 0;
    PLAT_DISPLAY_USE(was);
    _CP_ASYNC_TASKS();   // the last record goes
    EXPECT_EQ(calls, 20);
    EXPECT_GE(waitedBeforeLast, 0.0);
    EXPECT_LT(waitedBeforeLast, 0.002) << "slept between deferred calls";
    // Once the chain ended the process is quiet again: the gaps grow.
    ASSERT_GE(waits.size(), 2u);
    EXPECT_GT(waits.back(), 1.0 / 225);
}

TEST_F(ShellTest, WithoutTimerEachTurnRunsOneNullPassAndCountdownReloads)
{
    static int passes;
    passes = 0;
    CP_CORE_HOOK_REGISTER_EXTENDED([](uint32_t) { passes++; }, 0, 3, nullptr, 1);
    gMACOS->idleInterval = 0.001;
    ap.countdownReload = 2;
    _Mac_EventCycle(0);   // times out, then one pass
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(gMACOS->nullCountdown, 2u);
    _OS_NULL_EVENTS();    // countdown running: the nested walks do not call a sleeper
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(gMACOS->nullCountdown, 1u);
}

TEST_F(ShellTest, EventsReachTheApplication)
{
    ap.appHook = [](uint16_t code, uint32_t a, uint32_t, uint32_t c, uint32_t d, void *) -> uint32_t {
        rec("hook " + std::to_string(code) + (code == 9 ? " " + std::to_string(a) : "") +
            (code == 5 ? " " + std::to_string(c) + "/" + std::to_string(d) : ""));
        return 0;
    };
    STD_APP_HANDLERS app{};
    app.DoApKey = [](uint16_t k) { rec("key " + std::to_string(k)); };
    app.SuspendResumeEvent = [](int32_t a) { rec("resume " + std::to_string(a)); };
    app.HandleMenu = [](uint32_t m, uint32_t i) { rec("menu " + std::to_string(m) + "/" + std::to_string(i)); };
    app.OpenDoc = [](CP_FSSPEC *s) {
        rec(std::string("open ") + std::string(reinterpret_cast<char *>(s->name + 1), s->name[0]));
        return int32_t(0);
    };
    STD_APP_REGISTER(&app);
    gMACOS->idleInterval = 0.001;

    PLAT_EVENT k = ev(PLAT_EV_KEY_DOWN);
    k.keyCode = 'a';
    PLAT_POST_EVENT(k);
    k.kind = PLAT_EV_KEY_UP;   // key-ups do not dispatch
    PLAT_POST_EVENT(k);
    PLAT_POST_EVENT(ev(PLAT_EV_DEACTIVATE));
    PLAT_POST_EVENT(ev(PLAT_EV_DEACTIVATE));   // no change: nothing
    PLAT_POST_EVENT(ev(PLAT_EV_ACTIVATE));
    PLAT_EVENT m = ev(PLAT_EV_MOUSE_MOVE);
    m.v = 10;
    m.h = 20;
    PLAT_POST_EVENT(m);
    const std::string dir = TEST_TEMP_DIR("shell");
    TEST_WRITE_FILE(dir + "/clip.mov", {1});
    PLAT_EVENT o = ev(PLAT_EV_APPLE);
    o.aeClass = CP_FOURCC("aevt");
    o.aeID = CP_FOURCC("odoc");
    o.text = dir + "/clip.mov";
    PLAT_POST_EVENT(o);
    for (int i = 0; i < 7; i++) _Mac_EventCycle(0);
    _CP_CORE_DISPATCH_MENU_HIT(CP_MENU_ID_FILE, 3);

    gLog.erase(std::remove_if(gLog.begin(), gLog.end(), [](const std::string &s) { return s == "hook 8"; }),
               gLog.end());
    EXPECT_EQ(gLog, (std::vector<std::string>{"hook 9 97", "key 97", "hook 11", "resume 0", "hook 10", "resume 1",
                                              "hook 12", "open clip.mov", "hook 5 129/3", "menu 129/3"}));
    EXPECT_EQ(ap.mouse.v, 10);
    EXPECT_EQ(ap.mouse.h, 20);
}

TEST_F(ShellTest, KeyDispatchOffDropsKeys)
{
    STD_APP_HANDLERS app{};
    app.DoApKey = [](uint16_t) { rec("key"); };
    STD_APP_REGISTER(&app);
    gCORE->behaviour.keyFlags = 1;
    _CP_CORE_DISPATCH_KEY_HIT('x');
    EXPECT_TRUE(gLog.empty());
}

TEST_F(ShellTest, QuitAppleEventAnswersAsTheApplicationDecides)
{
    CP_AEVENT quit{};
    quit.eventClass = CP_FOURCC("aevt");
    quit.eventID = CP_FOURCC("quit");
    STD_APP_HANDLERS app{};
    app.KillAp = [] { return int32_t(0); };
    STD_APP_REGISTER(&app);
    EXPECT_EQ(CP_AE_DISPATCH(&quit, nullptr), CP_AE_ERR_USER_CANCELED);
    EXPECT_EQ(gMACOS->quit, 0);
    app.KillAp = [] { return int32_t(1); };
    STD_APP_REGISTER(&app);
    EXPECT_EQ(CP_AE_DISPATCH(&quit, nullptr), 0);
    EXPECT_EQ(gMACOS->quit, 1);
    EXPECT_EQ(ap.running, 0);
}

TEST_F(ShellTest, OpenDocumentsStopWhenTheApplicationTakesOne)
{
    ap.appHook = [](uint16_t code, uint32_t, uint32_t, uint32_t, uint32_t, void *) -> uint32_t {
        if (code == 12) rec("hook 12");
        return 0;
    };
    STD_APP_HANDLERS app{};
    app.OpenDoc = [](CP_FSSPEC *) { return int32_t(1); };
    STD_APP_REGISTER(&app);
    const std::string dir = TEST_TEMP_DIR("odoc");
    TEST_WRITE_FILE(dir + "/a", {1});
    TEST_WRITE_FILE(dir + "/b", {1});
    CP_AEVENT o{};
    o.eventClass = CP_FOURCC("aevt");
    o.eventID = CP_FOURCC("odoc");
    o.items = {dir + "/a", dir + "/b"};
    EXPECT_EQ(CP_AE_DISPATCH(&o, nullptr), CP_AE_ERR_USER_CANCELED);
    EXPECT_EQ(gLog.size(), 1u);
    o.items = {dir + "/missing"};
    EXPECT_EQ(CP_AE_DISPATCH(&o, nullptr), -43);
}

TEST_F(ShellTest, ProcessCommandsRouteEditsAndGuardThePanels)
{
    static std::vector<uint32_t> edits;
    static int panels;
    edits.clear();
    panels = 0;
    gCP_INPUT_HANDLERS.editMenu = [](uint32_t m) {
        edits.push_back(m);
        return int32_t(1);
    };
    gCP_CORE_HANDLERS.prefPanels = [](const uint8_t *) {
        panels++;
        // a second "pref" while the panels are up does nothing
        PLAT_EVENT again;
        again.kind = PLAT_EV_COMMAND;
        again.aeID = CP_FOURCC("pref");
        PLAT_POST_EVENT(again);
        _Mac_EventCycle(1);
    };
    gMACOS->idleInterval = 0.001;
    for (const char *c : {"copy", "past", "cut ", "sall", "clea", "undo", "redo", "pref"}) {
        PLAT_EVENT e = ev(PLAT_EV_COMMAND);
        e.aeID = CP_FOURCC(*reinterpret_cast<const char(*)[5]>(c));
        PLAT_POST_EVENT(e);
        _Mac_EventCycle(0);
    }
    EXPECT_EQ(edits, (std::vector<uint32_t>{53, 54, 55, 56, 57, 58, 59}));
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(gMACOS->commandBusy, 0);
    gCP_INPUT_HANDLERS = {};
}

TEST_F(ShellTest, WakeUpRequestsFromThreadsCoalesce)
{
    PLAT_FLUSH_EVENTS();
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; i++)
        threads.emplace_back([] {
            for (int k = 0; k < 100; k++) _OS_APP_WAKEUP();
        });
    for (auto &t : threads) t.join();
    int wakes = 0;
    PLAT_EVENT e;
    while (PLAT_TAKE_EVENT(&e)) wakes += e.kind == PLAT_EV_WAKE;
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(gMACOS->timerArmed, 1);
    EXPECT_EQ(ap.wake, 1);
}

// A loop kept busy (every pass asks for the next at once) posts a wake-up
// per timer firing and reads events only every few firings: the wake-ups
// must not pile up in the queue.
TEST_F(ShellTest, WakeUpsOfABusyLoopDoNotPileUp)
{
    PLAT_FLUSH_EVENTS();
    static int passes;
    passes = 0;
    CP_CORE_HOOK_REGISTER_EXTENDED(
        [](uint32_t) {
            CP_CORE_YIELD_NO_SLEEP();
            if (++passes >= 400) _OS_APP_QUIT();
        },
        0, 3, nullptr, 1);
    _Mac_SetIdleResolution(1000);
    _Mac_EventCycle(0);
    int wakes = 0;
    PLAT_EVENT e;
    while (PLAT_TAKE_EVENT(&e)) wakes += e.kind == PLAT_EV_WAKE;
    EXPECT_GE(passes, 400);
    EXPECT_LE(wakes, 1);
}
