/*
 * ticks.cpp -- the monotonic clock of the process.
 */
#include "platform/ticks.h"

#include <atomic>
#include <chrono>

namespace {
using Clock = std::chrono::steady_clock;
const Clock::time_point sStart = Clock::now();
std::atomic<double> sOffset{0.0};
}  // namespace

double PLAT_SECONDS(void)
{
    return std::chrono::duration<double>(Clock::now() - sStart).count() + sOffset.load();
}

uint32_t PLAT_TICKS(void)
{
    return uint32_t(uint64_t(PLAT_SECONDS() * 60.0));
}

void PLAT_CLOCK_ADVANCE(double seconds)
{
    double cur = sOffset.load();
    while (!sOffset.compare_exchange_weak(cur, cur + seconds)) {
    }
}
