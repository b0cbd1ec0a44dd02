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
// The flag bit keeps a count pinned at 0 apart from "off": it is stored as 0x100000000, which
// tests true and is cut back to 0.
std::atomic<uint64_t> sFixed{0};  // bit 32: on; low word: the ticks
}  // namespace

double PLAT_SECONDS(void)
{
    return std::chrono::duration<double>(Clock::now() - sStart).count() + sOffset.load();
}

uint32_t PLAT_TICKS(void)
{
    if (const uint64_t f = sFixed.load(std::memory_order_relaxed)) return uint32_t(f);
    // Going through 64 bits makes the count wrap modulo 2^32 instead of overflowing the conversion
    // from double.
    return uint32_t(uint64_t(PLAT_SECONDS() * 60.0));
}

void PLAT_CLOCK_ADVANCE(double seconds)
{
    double cur = sOffset.load();
    while (!sOffset.compare_exchange_weak(cur, cur + seconds)) {
    }
}

void PLAT_TICKS_FIX(int32_t on, uint32_t ticks)
{
    sFixed.store(on ? (uint64_t(1) << 32) | ticks : 0, std::memory_order_relaxed);
}
