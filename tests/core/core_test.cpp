// The hook registry, yields, core variables, quit and the core's start-up
// and exit order.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/byteorder.h"
#include "core/core.h"
#include "core/shell.h"
#include "core/tools.h"
#include "support/support.h"

namespace {
// Hooks are captureless lambdas handed over as plain function pointers, so they cannot reach a
// test's locals. They append to this file-wide log instead, and the test compares the whole
// sequence afterwards.
std::vector<std::string> gLog;
// Ids for hooks that unregister themselves or one another while running. The walk must start after
// the registering calls have returned, or a hook would read 0 here.
uint32_t gIds[8];

void rec(const std::string &s) { gLog.push_back(s); }

struct CoreTest : ::testing::Test {
    void SetUp() override
    {
        // The reset gives the test an empty hook table with ids starting at 1 again, so hooks left
        // by an earlier test cannot write into this log.
        TEST_RESET_CORE();
        gLog.clear();
        for (auto &i : gIds) i = 0;
    }
};

// Called after a walk to check that no hook is still marked as running. It scans gCORE->hooks
// alone, not osHooks.
bool anyBusy()
{
    for (const auto &h : gCORE->hooks)
        if (h.busy) return true;
    return false;
}
}  // namespace

TEST_F(CoreTest, FirstHookGetsIdOneAndIdsAreShared)
{
    // The third argument is the mask and the last one the divider. Mask 3 combines 1 and 2, so the
    // hook answers walks called with either value.
    const uint32_t a = CP_CORE_HOOK_REGISTER_EXTENDED([](uint32_t) {}, 0, 3, nullptr, 1);
    const uint32_t b = CP_CORE_HOOK_REGISTER_OSHOOK([](CP_EVENT **, uint32_t) { return int32_t(0); }, 0, nullptr);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    // Names are length-prefixed, and the check reads just the length byte: "unknown hook" is 7 + 1
    // + 4 = 12 characters.
    EXPECT_EQ(gCORE->hooks[0].name[0], 12);   // "unknown hook"
    EXPECT_EQ(gCORE->osHooks[0].name[0], 15); // "unknown OS hook"
    CP_CORE_HOOK_UNREGISTER(b);
    // The OS hook sits in its own table but takes its id from the common sequence, so one
    // unregister call serves both tables without ambiguity.
    EXPECT_TRUE(gCORE->osHooks.empty());
    CP_CORE_HOOK_UNREGISTER(77);   // unknown: nothing changes
    EXPECT_EQ(gCORE->hooks.size(), 1u);
}

// Each row sets up hooks A, B, C (mask 3) whose calls may change the table;
// the walk's calls are compared with what should run.
struct WalkCase {
    const char *what;
    void (*aProc)(uint32_t);
    // The expected calls in order. A comes first in each row because its procedure logs before it
    // touches the table.
    std::vector<std::string> want;
};

TEST_F(CoreTest, WalkKeepsItsPlaceWhenTheTableChanges)
{
    static const WalkCase cases[] = {
        {"plain walk", [](uint32_t) { rec("A"); }, {"A", "B", "C"}},
        {"appended hook runs in the same walk",
         [](uint32_t) {
             // D lands behind C while the walk is still at A. The walk therefore cannot fix its
             // end when it starts, or D would be missing from the log.
             rec("A");
             CP_CORE_HOOK_REGISTER_EXTENDED([](uint32_t) { rec("D"); }, 0, 3, nullptr, 1);
         },
         {"A", "B", "C", "D"}},
        {"self-removal skips no successor",
         [](uint32_t) {
             // Removing A moves B into A's place. A walk that then simply stepped to the next
             // index would pass over B and log A, C.
             rec("A");
             CP_CORE_HOOK_UNREGISTER(gIds[0]);
         },
         {"A", "B", "C"}},
        {"removing a later hook",
         [](uint32_t) {
             rec("A");
             CP_CORE_HOOK_UNREGISTER(gIds[1]);
         },
         {"A", "C"}},
    };
    for (const WalkCase &c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole test, not per row. Without this reset the hooks of the
        // previous row, D among them, would run again.
        TEST_RESET_CORE();
        gLog.clear();
        gIds[0] = CP_CORE_HOOK_REGISTER_EXTENDED(c.aProc, 0, 3, nullptr, 1);
        gIds[1] = CP_CORE_HOOK_REGISTER_EXTENDED([](uint32_t) { rec("B"); }, 0, 3, nullptr, 1);
        gIds[2] = CP_CORE_HOOK_REGISTER_EXTENDED([](uint32_t) { rec("C"); }, 0, 3, nullptr, 1);
        CP_CORE_HOOK_CALL(1);
        EXPECT_EQ(gLog, c.want);
        EXPECT_FALSE(anyBusy());
    }
}

TEST_F(CoreTest, RemovingAnEarlierHookClearsBusyThroughTheId)
{
    gIds[0] = CP_CORE_HOOK_REGISTER_EXTENDED([](uint32_t) { rec("A"); }, 0, 3, nullptr, 1);
    gIds[1] = CP_CORE_HOOK_REGISTER_EXTENDED(
        [](uint32_t) {
            rec("B");
            // B removes A while B itself runs, so B slides from index 1 to 0. Clearing the busy
            // mark at the remembered index would hit C and leave B marked, which the anyBusy check
            // below would catch.
            CP_CORE_HOOK_UNREGISTER(gIds[0]);
        },
        0, 3, nullptr, 1);
    gIds[2] = CP_CORE_HOOK_REGISTER_EXTENDED([](uint32_t) { rec("C"); }, 0, 3, nullptr, 1);
    CP_CORE_HOOK_CALL(1);
    EXPECT_EQ(gLog, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_FALSE(anyBusy());
}

TEST_F(CoreTest, DividerCountsEveryWalkThatReachesTheHookNestedIncluded)
{
    static int calls;
    calls = 0;
    CP_CORE_HOOK_REGISTER_EXTENDED([](uint32_t) { calls++; }, 0, 3, nullptr, 3);
    std::vector<int> firedOn;
    for (int walk = 1; walk <= 9; walk++) {
        const int before = calls;
        // Odd walks pass 1 and even walks pass 2. Firing on 3, 6 and 9 shows one counter for both
        // kinds; separate counters would first fire on walk 5.
        CP_CORE_HOOK_CALL(walk % 2 ? 1 : 2);   // foreground and background walks alike
        if (calls != before) firedOn.push_back(walk);
    }
    EXPECT_EQ(firedOn, (std::vector<int>{3, 6, 9}));
    // A nested walk counts even when the hook is not eligible in it.
    CP_CORE_HOOK_CALL(1 | CP_HOOK_NESTED);
    CP_CORE_HOOK_CALL(1 | CP_HOOK_NESTED);
    CP_CORE_HOOK_CALL(1);
    // The ninth walk left the count at a fresh start. The two nested walks count as one and two
    // without a call, and the plain walk is the third, taking calls from 3 to 4.
    EXPECT_EQ(calls, 4);
}

TEST_F(CoreTest, NestedYieldSkipsTheRunningHookUnlessReentrant)
{
    static int outer, reentrant, plain;
    outer = reentrant = plain = 0;
    CP_CORE_HOOK_REGISTER_EXTENDED(
        [](uint32_t) {
            // Only the first call yields, so a walk that wrongly re-entered the hook would show up
            // as a wrong count, not as endless recursion.
            if (++outer == 1) CP_CORE_HOOK_CALL(1);   // a modal loop yielding from inside
        },
        0, 3, nullptr, 1);
    CP_CORE_HOOK_REGISTER_EXTENDED(
        [](uint32_t) {
            if (++reentrant == 1) CP_CORE_HOOK_CALL(1);
        },
        0, 3 | CP_HOOK_REENTRANT, nullptr, 1);
    CP_CORE_HOOK_REGISTER_EXTENDED([](uint32_t) { plain++; }, 0, 3, nullptr, 1);
    // The outer hook starts a second walk, which skips it and calls the reentrant hook (1). That
    // starts a third walk: reentrant (2), plain (1). Back in the second walk plain runs (2), and
    // the first walk ends with reentrant (3) and plain (3). The inner calls pass no
    // CP_HOOK_NESTED, so the plain hook stays eligible.
    CP_CORE_HOOK_CALL(1);
    EXPECT_EQ(outer, 1);       // not called again while running
    EXPECT_EQ(reentrant, 3);   // its own nested yield and the outer one reach it
    EXPECT_EQ(plain, 3);       // other hooks keep running inside the yields
}

TEST_F(CoreTest, NestedWalksCallOnlyHooksThatAskedForNoSleep)
{
    static int sleeper, eager;
    sleeper = eager = 0;
    CP_CORE_HOOK_REGISTER_EXTENDED([](uint32_t) { sleeper++; }, 0, 3, nullptr, 1);
    CP_CORE_HOOK_REGISTER_EXTENDED(
        [](uint32_t) {
            eager++;
            // The request made during the first walk makes this hook eligible in the nested walk
            // that follows. The sleeper never asks, so it stays at one call.
            CP_CORE_YIELD_NO_SLEEP();
        },
        0, 3, nullptr, 1);
    CP_CORE_HOOK_CALL(1);
    CP_CORE_HOOK_CALL(1 | CP_HOOK_NESTED);
    EXPECT_EQ(sleeper, 1);
    EXPECT_EQ(eager, 2);
    EXPECT_EQ(ap.wake, 1);
}

TEST_F(CoreTest, QuitInsideAHookEndsTheWalk)
{
    STD_APP_HANDLERS app{};
    // KillAp decides the quit: 1 accepts it, while 0, as in the next test, refuses it and leaves
    // ap.running at 1.
    app.KillAp = [] { return int32_t(1); };
    STD_APP_REGISTER(&app);
    CP_CORE_HOOK_REGISTER_EXTENDED(
        [](uint32_t) {
            rec("A");
            CP_CORE_PROC_QUIT();
        },
        0, 3, nullptr, 1);
    CP_CORE_HOOK_REGISTER_EXTENDED([](uint32_t) { rec("B"); }, 0, 3, nullptr, 1);
    CP_CORE_HOOK_CALL(1);
    EXPECT_EQ(gLog, (std::vector<std::string>{"A"}));
    EXPECT_EQ(ap.running, 0);
    EXPECT_EQ(gMACOS->quit, 1);
    // Ending the walk early must still clear the mark on A, the hook that asked to quit.
    EXPECT_FALSE(anyBusy());
    _CP_CORE_YIELD_TO_CORE(0);   // further yields do nothing
    EXPECT_EQ(gLog.size(), 1u);
}

TEST_F(CoreTest, RefusedQuitKeepsRunning)
{
    STD_APP_HANDLERS app{};
    app.KillAp = [] { return int32_t(0); };
    STD_APP_REGISTER(&app);
    EXPECT_EQ(CP_CORE_PROC_QUIT(), 0);
    EXPECT_EQ(ap.running, 1);
    EXPECT_EQ(gMACOS->quit, 0);
}

TEST_F(CoreTest, ExtraYieldPassesWalkNested)
{
    static int calls;
    calls = 0;
    CP_CORE_HOOK_REGISTER_EXTENDED([](uint32_t) { calls++; }, 0, 3, nullptr, 1);
    gCORE->behaviour.extraYields = 2;
    _CP_CORE_YIELD_TO_CORE(0);
    // One ordinary pass plus the two extra ones make three calls, and the nested counter must be
    // back at 0 afterwards.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(gCORE->nested, 0);
}

TEST_F(CoreTest, ExitDrainsPendingWorkThenRunsEachExitHookOnceInOrder)
{
    static int pendingRuns;
    pendingRuns = 0;
    gIds[0] = CP_CORE_HOOK_REGISTER_EXTENDED(
        [](uint32_t) {
            rec("pending");
            // The exit keeps calling a pending hook until it unregisters itself, here in its third
            // run. That also brings pendingCount back to 0.
            if (++pendingRuns == 3) CP_CORE_HOOK_UNREGISTER(gIds[0]);
        },
        0, CP_HOOK_PENDING | 3, nullptr, 1);
    CP_CORE_HOOK_REGISTER_EXTENDED([](uint32_t) { rec("early1"); }, 0, CP_HOOK_EARLY_EXIT, nullptr, 1);
    // This one changes the table under the exit walk: removes itself and
    // registers a late hook.
    gIds[1] = CP_CORE_HOOK_REGISTER_EXTENDED(
        [](uint32_t) {
            rec("early2");
            CP_CORE_HOOK_UNREGISTER(gIds[1]);
            CP_CORE_HOOK_REGISTER_EXTENDED([](uint32_t) { rec("late2"); }, 0, CP_HOOK_LATE_EXIT, nullptr, 1);
        },
        0, CP_HOOK_EARLY_EXIT, nullptr, 1);
    CP_CORE_HOOK_REGISTER_EXTENDED([](uint32_t) { rec("early3"); }, 0, CP_HOOK_EARLY_EXIT, nullptr, 1);
    CP_CORE_HOOK_REGISTER_EXTENDED([](uint32_t) { rec("late1"); }, 0, CP_HOOK_LATE_EXIT, nullptr, 1);
    // A hook with both exit bits runs in neither exit phase: "both" does not appear in the
    // expected log.
    CP_CORE_HOOK_REGISTER_EXTENDED([](uint32_t) { rec("both"); }, 0, CP_HOOK_LATE_EXIT | CP_HOOK_EARLY_EXIT, nullptr, 1);
    EXPECT_EQ(gCORE->pendingCount, 1);
    gCP_CORE_HANDLERS.guiKill = [] { rec("gui kill"); };
    ap.appHook = [](uint16_t code, uint32_t, uint32_t, uint32_t, uint32_t, void *) -> uint32_t {
        if (code == 7) rec("hook 7");
        return 0;
    };
    ap.running = 0;   // the quit was accepted
    _CP_CORE_EXIT();
    // Exit hooks run newest first within their phase. late2 is registered during the early phase,
    // after late1, and so runs before it.
    EXPECT_EQ(gLog, (std::vector<std::string>{"pending", "pending", "pending", "early3", "early2", "early1", "hook 7",
                                              "gui kill", "late2", "late1"}));
    EXPECT_EQ(gCORE->pendingCount, 0);
}

TEST_F(CoreTest, VariablesReplaceByIdAndNeedAValue)
{
    EXPECT_EQ(CP_CORE_VAR_REGISTER(TEST_PSTR("Crashcheck"), 9, 1), 1);
    EXPECT_EQ(CP_CORE_VAR_REGISTER(TEST_PSTR("Crashcheck"), 9, 1), 1);
    // The second registration with id 9 overwrote the first entry; nothing was added.
    EXPECT_EQ(gCORE->vars.size(), 1u);
    uint32_t v = 0;
    EXPECT_EQ(CP_CORE_VAR_GET(9, &v), 1);
    EXPECT_EQ(v, 1u);
    // A missing string or an id of 0 is refused, whereas a missing name is accepted, as the third
    // call shows.
    EXPECT_EQ(CP_CORE_VAR_REGISTER_STRING(nullptr, 6, nullptr), 0);
    EXPECT_EQ(CP_CORE_VAR_REGISTER_STRING(nullptr, 0, TEST_PSTR("x")), 0);
    EXPECT_EQ(CP_CORE_VAR_REGISTER_STRING(nullptr, 6, TEST_PSTR("studio-3")), 1);
    uint8_t s[256] = {};
    EXPECT_EQ(CP_CORE_VAR_GET_STRING(6, s), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(s + 1), s[0]), "studio-3");
    EXPECT_EQ(CP_CORE_VAR_UNREGISTER(6), 1);
    EXPECT_EQ(CP_CORE_VAR_UNREGISTER(6), 0);
    EXPECT_EQ(CP_CORE_VAR_GET(6, nullptr), 0);
}

TEST_F(CoreTest, StartUpOrderAndCrashCheck)
{
    const std::string dir = TEST_TEMP_DIR("core");
    gSHELL_OPTIONS.settingsDir = dir.c_str();
    ap.appHook = [](uint16_t code, uint32_t, uint32_t, uint32_t, uint32_t, void *) -> uint32_t {
        rec("hook " + std::to_string(code));
        return 0;
    };
    gCP_CORE_HANDLERS.guiInit = [] { rec("gui init"); };
    STD_APP_HANDLERS app{};
    app.InitLibs = [] { rec("libs"); };
    STD_APP_REGISTER(&app);
    ASSERT_EQ(_CP_CORE_INIT(), 1);
    // defaults (13, 14) before the GUI, the libraries, then code 6
    EXPECT_EQ(gLog, (std::vector<std::string>{"hook 13", "hook 14", "hook 13", "hook 14", "gui init", "libs",
                                              "hook 6"}));
    // An ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE(gCORE->hooks.empty());
    EXPECT_EQ(std::string(reinterpret_cast<char *>(gCORE->hooks.back().name + 1), 4), "Core");
    EXPECT_EQ(CP_CORE_VAR_GET(9, nullptr), 0);   // a clean previous run
    uint8_t company[256] = {};
    EXPECT_EQ(CP_CORE_VAR_GET_STRING(8, company), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(company + 1), company[0]), "QZT ");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(gCORE->vars[0].name + 1), gCORE->vars[0].name[0]), "Company");
    struct stat st;
    // The marker exists on disk for as long as the run lasts.
    EXPECT_EQ(stat((dir + "/Crashcheck").c_str(), &st), 0);

    // A run that died leaves the marker: the next start notices it.
    TEST_RESET_CORE();
    // The same directory as before, so the second start looks where the first left its marker. The
    // reset without _CP_CORE_EXIT plays the part of the crash.
    gSHELL_OPTIONS.settingsDir = dir.c_str();
    ASSERT_EQ(_CP_CORE_INIT(), 1);
    uint32_t v = 0;
    EXPECT_EQ(CP_CORE_VAR_GET(9, &v), 1);
    EXPECT_EQ(v, 1u);
    ap.running = 0;
    _CP_CORE_EXIT();
    // An orderly exit removes the marker, so stat now fails.
    EXPECT_NE(stat((dir + "/Crashcheck").c_str(), &st), 0);
    // The exit stores the exact unique-id counter beside it.
    const std::vector<uint8_t> uid = TEST_READ_FILE(dir + "/Last UniqueID");
    // CORE_GET_BE32 reads four bytes, so a shorter file has to stop the test here.
    ASSERT_EQ(uid.size(), 4u);
    EXPECT_EQ(CORE_GET_BE32(uid.data()), gUID);
}
