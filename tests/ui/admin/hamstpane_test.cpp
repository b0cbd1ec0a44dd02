// The hardware status pane on a test window: the lights by move state,
// states of other moves, two panes on one move, a new and the same move id,
// the count-down on a fixed clock (past the end and after the done state),
// clicks on the lights, idle turns that allocate nothing, and removal.
#include <gtest/gtest.h>

#if defined(__has_include)
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#endif
#endif

#include <bit>
#include <cstring>
#include <vector>

#include "app/imc.h"
#include "core/cpt.h"
#include "core/memory.h"
#include "core/smpte.h"
#include "app/swixel.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "hardware/hamrec.h"
#include "platform/wallclock.h"
#include "support/appgui.h"
#include "ui/admin/hamstpane.h"

namespace hamstpane_test {

// Tests give times as seconds after this base, so no result depends on the machine's own clock.
constexpr int64_t kStart = 1800000000;
constexpr uint16_t kHost = 1;

uint32_t plain(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// Each test gets a pinned clock and one host window with a single plain element, on which it puts
// its panes.
struct StatusPane : ::testing::Test {
    CPWIND *host = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        at(0);
        host = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, plain, nullptr, 0, nullptr, 0);
        ASSERT_NE(host, nullptr);
        CP_VIEW_SET_SIZE(host->view, 400, 100, 0);
        const CP_RECT r{10, 10, 40, 390};
        ASSERT_NE(CP_ELEMENT_ADD(host, CP_ELEMENT_T_PLAIN, kHost, &r, 0, nullptr, nullptr), nullptr);
        CP_WIND_SHOW(host);
    }
    void TearDown() override
    {
        // Gives the real clock back, or later tests in the same program would run with time
        // standing still.
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
        TEST_APP_GUI_DOWN();
    }
    static void at(int64_t seconds) { PLAT_WALLCLOCK_FIX(1, kStart + seconds, 0, 0); }
    // at() only moves the clock. The tests run an idle turn after it before they look at the
    // read-out or the bar.
    static void idle() { _CP_WIND_IDLE_ALL(); }

    // The move state as the bus hands it to the windows (wire order); the
    // broadcast's answer.
    static uint32_t state(uint32_t moveId, int16_t code, uint32_t seconds = 0)
    {
        KELD_HAM_STATE s{};
        s.moveId = moveId;
        s.code = code;
        // The length travels in frames. Adding 0.5 before the cut to a whole number rounds the
        // rate, so 29.97 counts as 30 and 60 seconds become 1800 frames.
        CPD_MAKE_FROM_FRAMES(&s.total, seconds * uint32_t(gSMTPE[SMPTE_GET_FORMAT()].perSecond + 0.5f));
        std::vector<uint8_t> wire(sizeof s);
        memcpy(wire.data(), &s, sizeof s);
        // The bus delivers big-endian fields, so a little-endian machine swaps them here and a
        // big-endian one sends the bytes as they are.
        if constexpr (std::endian::native == std::endian::little) _KELD_SWXL_HAM_STATE(wire.data());
        // The windows get a pointer into a local buffer that is gone when this function returns,
        // so a receiver has to take what it needs during the call.
        return CP_WIND_SEND_EVENT(KELDACM_EVENT_MATERIAL_MOVE, int32_t(wire.size()), 0,
                                  reinterpret_cast<uintptr_t>(wire.data()), 1, 0);
    }
    // The values in element order: prepared, running, off air, done. {1, 1, 0, 0} therefore means
    // prepared and running are lit. The loop relies on the four indexes following one another.
    static std::vector<int> lights(const KELDGUI_HAM_STATUS_PANE *p)
    {
        std::vector<int> v;
        for (uint16_t i = KELDGUI_HAM_STATUS_E_PREPARED; i <= KELDGUI_HAM_STATUS_E_DONE; i++)
            v.push_back(CP_ELEMENT_GETVAL(p->window, i));
        return v;
    }
    static uint32_t shown(const KELDGUI_HAM_STATUS_PANE *p) { return N_LC_GETVAL_SMPTE(&p->time); }
    // The bar's value and maximum, both in frames. The value is the time gone by, while the
    // read-out shows the time left.
    static std::pair<uint32_t, uint32_t> bar(const KELDGUI_HAM_STATUS_PANE *p)
    {
        const CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(p->window->elements, KELDGUI_HAM_STATUS_E_BAR);
        return {uint32_t(e->value), e->maximum};
    }
    static uint32_t tc(uint8_t h, uint8_t m, uint8_t s)
    {
        const SMPTERec r{h, m, s, 0};
        return SMPTE_TO_WORD(&r);
    }
};

TEST_F(StatusPane, LightsFollowTheMoveStatesAndEveryWindowSeesThem)
{
    struct Case {
        std::vector<int16_t> states;
        std::vector<int> lights;
    };
    // Starting does not light prepared by itself, off air puts running out, and both disposed and
    // completed leave done as the only light. The states in the last row light nothing.
    const Case cases[] = {
        {{KELDHAM_STATE_READY}, {1, 0, 0, 0}},
        {{KELDHAM_STATE_READY, KELDHAM_STATE_STARTING}, {1, 1, 0, 0}},
        {{KELDHAM_STATE_STARTING, KELDHAM_STATE_OFF_AIR}, {0, 0, 1, 0}},
        {{KELDHAM_STATE_READY, KELDHAM_STATE_STARTING, KELDHAM_STATE_OFF_AIR, KELDHAM_STATE_DISPOSED}, {0, 0, 0, 1}},
        {{KELDHAM_STATE_READY, KELDHAM_STATE_STARTING, KELDHAM_STATE_COMPLETED}, {0, 0, 0, 1}},
        {{KELDHAM_STATE_PATH, KELDHAM_STATE_FAILED, KELDHAM_STATE_ON_AIR}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        // A new pane for each case, so that no light from the case before can make this one pass.
        KELDGUI_HAM_STATUS_PANE *p = KELDGUI_HAM_STATUS_PANE_ADD(host, kHost, 0);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->window, nullptr);
        EXPECT_EQ(shown(p), KELDGUI_HAM_STATUS_NO_TIME);
        KELDGUI_HAM_STATUS_PANE_SET_HAMID(p, 7);
        for (int16_t s : c.states) EXPECT_EQ(state(7, s, 60), 0u) << "the broadcast goes on to every window";
        EXPECT_EQ(lights(p), c.lights) << "after " << c.states.size() << " states, the last " << c.states.back();
        KELDGUI_HAM_STATUS_PANE_REMOVE(&p);
        EXPECT_EQ(p, nullptr);
    }
    // Removal takes a null pane and a null pointer to one, and setting an id on a null pane is
    // ignored. There is nothing to compare: the test passes by getting through these calls.
    KELDGUI_HAM_STATUS_PANE *none = nullptr;
    KELDGUI_HAM_STATUS_PANE_REMOVE(&none);
    KELDGUI_HAM_STATUS_PANE_REMOVE(nullptr);
    KELDGUI_HAM_STATUS_PANE_SET_HAMID(nullptr, 3);
}

// Panes a and b share move 7 while c follows 8, which shows both that one broadcast serves several
// panes and that a pane ignores a move that is not its own.
TEST_F(StatusPane, EachPaneFollowsItsOwnMoveAndANewIdStartsAfresh)
{
    KELDGUI_HAM_STATUS_PANE *a = KELDGUI_HAM_STATUS_PANE_ADD(host, kHost, 0);
    KELDGUI_HAM_STATUS_PANE *b = KELDGUI_HAM_STATUS_PANE_ADD(host, kHost, 0);
    KELDGUI_HAM_STATUS_PANE *c = KELDGUI_HAM_STATUS_PANE_ADD(host, kHost, 0);
    ASSERT_TRUE(a && b && c && a->window && b->window && c->window);
    KELDGUI_HAM_STATUS_PANE_SET_HAMID(a, 7);
    KELDGUI_HAM_STATUS_PANE_SET_HAMID(b, 7);
    KELDGUI_HAM_STATUS_PANE_SET_HAMID(c, 8);
    state(7, KELDHAM_STATE_READY);
    state(7, KELDHAM_STATE_STARTING, 60);
    idle();
    EXPECT_EQ(lights(a), (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ(lights(b), (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ(lights(c), (std::vector<int>{0, 0, 0, 0})) << "another move's states";
    EXPECT_EQ(shown(c), KELDGUI_HAM_STATUS_NO_TIME);

    at(10);
    KELDGUI_HAM_STATUS_PANE_SET_HAMID(a, 7);   // the same id: all kept
    idle();
    EXPECT_EQ(lights(a), (std::vector<int>{1, 1, 0, 0}));
    // 60 seconds less the 10 gone by. Had the repeated id started the pane afresh, dashes would
    // stand here.
    EXPECT_EQ(shown(a), tc(0, 0, 50));
    KELDGUI_HAM_STATUS_PANE_SET_HAMID(b, 9);   // another: dark, dashes, no count-down
    EXPECT_EQ(lights(b), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(shown(b), KELDGUI_HAM_STATUS_NO_TIME);
    // The idle turn matters: a count-down left over from move 7 would write its time over the
    // dashes now.
    idle();
    EXPECT_EQ(bar(b), (std::pair<uint32_t, uint32_t>{0, 0}));
    EXPECT_EQ(shown(b), KELDGUI_HAM_STATUS_NO_TIME);
    state(7, KELDHAM_STATE_OFF_AIR);
    EXPECT_EQ(lights(b), (std::vector<int>{0, 0, 0, 0})) << "b no longer follows 7";
    for (auto *p : {&a, &b, &c}) KELDGUI_HAM_STATUS_PANE_REMOVE(p);
}

TEST_F(StatusPane, AOneMinuteMoveCountsDownAndHoldsAtZeroPastItsEnd)
{
    KELDGUI_HAM_STATUS_PANE *p = KELDGUI_HAM_STATUS_PANE_ADD(host, kHost, 0);
    ASSERT_TRUE(p && p->window);
    KELDGUI_HAM_STATUS_PANE_SET_HAMID(p, 21);
    // The same rounding as in state(), so that the bar's expected frames match the length that was
    // sent.
    const uint32_t fps = uint32_t(gSMTPE[SMPTE_GET_FORMAT()].perSecond + 0.5f);
    const uint32_t minute = 60 * fps;
    state(21, KELDHAM_STATE_STARTING, 60);
    idle();
    EXPECT_EQ(shown(p), tc(0, 1, 0));
    EXPECT_EQ(bar(p), (std::pair<uint32_t, uint32_t>{0, minute}));
    at(15);
    idle();
    EXPECT_EQ(shown(p), tc(0, 0, 45));
    // After 15 of 60 seconds the bar stands at a quarter while the read-out shows the 45 seconds
    // left.
    EXPECT_EQ(bar(p), (std::pair<uint32_t, uint32_t>{15 * fps, minute}));
    at(59);
    idle();
    EXPECT_EQ(shown(p), tc(0, 0, 1));
    at(90);   // past the end, no done state yet
    idle();
    // 60 seconds less 90 must show as zero and not wrap round to a huge time, and the bar must
    // stop at its maximum. The check an hour later shows that both hold.
    EXPECT_EQ(shown(p), tc(0, 0, 0));
    EXPECT_EQ(bar(p), (std::pair<uint32_t, uint32_t>{minute, minute}));
    at(3600);
    idle();
    EXPECT_EQ(shown(p), tc(0, 0, 0));
    EXPECT_EQ(bar(p), (std::pair<uint32_t, uint32_t>{minute, minute}));

    state(21, KELDHAM_STATE_COMPLETED);
    // The lights change within the broadcast itself, so they are checked before the idle turn; the
    // bar is checked after it.
    EXPECT_EQ(lights(p), (std::vector<int>{0, 0, 0, 1}));
    idle();
    EXPECT_EQ(bar(p), (std::pair<uint32_t, uint32_t>{0, 0}));
    KELDGUI_HAM_STATUS_PANE_REMOVE(&p);
}

// Allocations of this thread while counting is on, seen through the
// sanitizer's allocator hooks (installed once; they stay for the program).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HAMSTPANE_COUNTS_ALLOCATIONS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define HAMSTPANE_COUNTS_ALLOCATIONS 1
#endif
#ifdef HAMSTPANE_COUNTS_ALLOCATIONS
// Both are per thread, so what other threads allocate meanwhile is not counted.
thread_local bool tCounting = false;
thread_local uint32_t tAllocations = 0;
bool countAllocations()
{
    // A static local is set up once, so calling this again does not install a second pair of
    // hooks, which would count each allocation twice.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(
                                      [](const volatile void *, size_t) {
                                          if (tCounting) tAllocations++;
                                      },
                                      [](const volatile void *) {}) != 0;
    return installed;
}
#endif

// Idle turns of a pane, counting down, past its end and with no move,
// allocate nothing.
TEST_F(StatusPane, IdleTurnsAllocateNothing)
{
#ifndef HAMSTPANE_COUNTS_ALLOCATIONS
    GTEST_SKIP() << "allocations are counted through the address sanitizer's hooks";
#else
    ASSERT_TRUE(countAllocations());
    tAllocations = 0;
    tCounting = true;
    // One allocation that is known to happen. If the hooks missed the program's own allocator, the
    // zeros expected below would prove nothing.
    void *probe = MEM_NEW_PTR(16, MEM_F_ALLOC);
    tCounting = false;
    MEM_DISPOSE_PTR(&probe);
    ASSERT_EQ(tAllocations, 1u) << "the hook counts";
    KELDGUI_HAM_STATUS_PANE *p = KELDGUI_HAM_STATUS_PANE_ADD(host, kHost, 0);
    ASSERT_TRUE(p && p->window);
    KELDGUI_HAM_STATUS_PANE_SET_HAMID(p, 8);
    // Runs one idle turn for each second from the first to the last, both included, so 0 to 5 is
    // six turns. The pane's hook is called directly and counting is on only around it, which keeps
    // the work of other windows and of setting the clock out of the sum.
    const auto turns = [p](int64_t from, int64_t to) {
        uint32_t counted = 0;
        for (int64_t t = from; t <= to; t++) {
            at(t);
            tAllocations = 0;
            tCounting = true;
            p->window->hook(p->window, CP_WM_IDLE, 0, 0, nullptr, 0, p->window->userData);
            tCounting = false;
            counted += tAllocations;
        }
        return counted;
    };
    EXPECT_EQ(turns(0, 5), 0u) << "no move";
    // The last turn left the clock at 5 seconds, so this 30 second move is over by 35 and the
    // turns up to 40 also cover the time past its end.
    state(8, KELDHAM_STATE_STARTING, 30);
    EXPECT_EQ(turns(0, 40), 0u) << "counting down and past the end";
    EXPECT_EQ(shown(p), tc(0, 0, 0));
    state(8, KELDHAM_STATE_COMPLETED);
    EXPECT_EQ(turns(41, 45), 0u) << "done";
    KELDGUI_HAM_STATUS_PANE_REMOVE(&p);
#endif
}

// Hits all four lights, the lit one and the dark ones: they report the move and must not toggle
// like boxes the user sets.
TEST_F(StatusPane, ClickingALightChangesNothing)
{
    KELDGUI_HAM_STATUS_PANE *p = KELDGUI_HAM_STATUS_PANE_ADD(host, kHost, 0);
    ASSERT_TRUE(p && p->window);
    KELDGUI_HAM_STATUS_PANE_SET_HAMID(p, 4);
    state(4, KELDHAM_STATE_READY);
    for (uint16_t i = KELDGUI_HAM_STATUS_E_PREPARED; i <= KELDGUI_HAM_STATUS_E_DONE; i++) CP_WIND_HIT_ELEMENT(p->window, i);
    EXPECT_EQ(lights(p), (std::vector<int>{1, 0, 0, 0}));
    KELDGUI_HAM_STATUS_PANE_REMOVE(&p);
}

}  // namespace hamstpane_test
