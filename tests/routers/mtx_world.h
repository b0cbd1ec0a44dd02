// mtx_world.h -- what the router tests share: a clock the test moves (the
// tick count pinned, the time stamps of a source the test sets), the owner
// hook's record of crosspoint changes, and the prefs of a router.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/cpt.h"
#include "core/strings.h"
#include "core/timers.h"
#include "platform/ticks.h"
#include "routers/mtx.h"
#include "support/support.h"
#include "support/wire.h"

namespace mtx_test {

inline CPT gNow{};
inline uint32_t gTicks = 0;
inline uint32_t gTicksLeft = 0;   // ticks not yet a whole second of gNow

inline uint32_t testClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = gNow;
    return 0;
}

// Ticks and seconds move together.
inline void advance(uint32_t ticks)
{
    PLAT_TICKS_FIX(1, gTicks += ticks);
    gTicksLeft += ticks;
    CPT_ADD_SECONDS(&gNow, gTicksLeft / 60);
    gTicksLeft %= 60;
    CP_TIMERS_IDLE();
}

inline void startClock()
{
    CPT_GET(&gNow);
    CP_ASYNC_CLOCK_SET_SOURCE(testClock, 0);
    PLAT_TICKS_FIX(1, gTicks = 1000);
    gTicksLeft = 0;
    CP_TIMERS_IDLE();
}

inline void stopClock()
{
    CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
    PLAT_TICKS_FIX(0, 0);
}

// "d2l1s3" for each change: destination, level, source.
inline std::vector<std::string> gHeard;

inline int32_t heardHook(MTX_ROUTER *, int32_t code, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                         uint32_t)
{
    EXPECT_EQ(code, MTX_EVENT_CROSS);
    EXPECT_EQ(a4, 0u);
    gHeard.push_back("d" + std::to_string(a2) + "l" + std::to_string(a3) + "s" +
                     std::to_string(*reinterpret_cast<const uint16_t *>(a1)));
    return 0;
}

inline std::string heard()
{
    std::string s;
    for (const std::string &h : gHeard) s += (s.empty() ? "" : " ") + h;
    gHeard.clear();
    return s;
}

inline std::string hex(const std::string &s) { return TEST_HEX_PAIRS(s); }
inline std::string bytes(std::initializer_list<int> b) { return TEST_BYTES(b); }

inline MTX_PREFS prefsOf(uint32_t type, uint16_t levels, uint16_t sources = 64, uint16_t destinations = 64)
{
    MTX_PREFS p;
    MTX_INIT_PREFS(&p);
    p.type = type;
    p.levels = levels;
    for (MTX_LEVEL &l : p.level) {
        l.sources = sources;
        l.destinations = destinations;
    }
    return p;
}

}  // namespace mtx_test
