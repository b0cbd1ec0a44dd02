/*
 * wallclock.cpp -- the computer's wall clock and the local time zone.
 */
#include "platform/wallclock.h"

#include <sys/time.h>

#include <atomic>
#include <ctime>
#include <mutex>

namespace {
std::mutex sFixLock;
std::atomic<bool> sFixed;   // read without the lock on the common path
int64_t sFixSec;
int32_t sFixUsec, sFixOffset;

// The offset of the last second asked for, packed as second << 24 | offset
// (offset + 2^23): reports of the same second ask the zone once.
std::atomic<uint64_t> sOffsetCache{~uint64_t(0)};
constexpr int32_t kOffsetBias = 1 << 23;

// Under sFixLock, the fixed values; false when the clock runs free.
bool fixedNow(int64_t *sec, int32_t *usec, int32_t *offset)
{
    if (!sFixed.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> g(sFixLock);
    if (!sFixed.load(std::memory_order_relaxed)) return false;
    if (sec) *sec = sFixSec;
    if (usec) *usec = sFixUsec;
    if (offset) *offset = sFixOffset;
    return true;
}
}  // namespace

int32_t PLAT_TIME_OF_DAY(int64_t *sec, int32_t *usec)
{
    if (fixedNow(sec, usec, nullptr)) return 1;
    struct timeval tv;
    if (gettimeofday(&tv, nullptr) != 0) return 0;
    *sec = int64_t(tv.tv_sec);
    *usec = int32_t(tv.tv_usec);
    return 1;
}

int32_t PLAT_GMT_OFFSET(int64_t utcSec)
{
    int32_t fixedOffset;
    if (fixedNow(nullptr, nullptr, &fixedOffset)) return fixedOffset;
    const uint64_t cached = sOffsetCache.load(std::memory_order_relaxed);
    if (utcSec >= 0 && (cached >> 24) == uint64_t(utcSec))
        return int32_t(cached & 0xFFFFFF) - kOffsetBias;
    const time_t t = time_t(utcSec);
    struct tm lt;
    if (!localtime_r(&t, &lt)) return 0;
    const int32_t offset = int32_t(lt.tm_gmtoff);
    if (utcSec >= 0 && utcSec < (int64_t(1) << 40) && offset > -kOffsetBias && offset < kOffsetBias)
        sOffsetCache.store(uint64_t(utcSec) << 24 | uint64_t(offset + kOffsetBias), std::memory_order_relaxed);
    return offset;
}

int32_t PLAT_DAYLIGHT_SAVING(int64_t utcSec)
{
    if (fixedNow(nullptr, nullptr, nullptr)) return 0;
    const time_t t = time_t(utcSec);
    struct tm lt;
    return localtime_r(&t, &lt) && lt.tm_isdst > 0;
}

void PLAT_WALLCLOCK_FIX(int32_t on, int64_t sec, int32_t usec, int32_t gmtOffset)
{
    std::lock_guard<std::mutex> g(sFixLock);
    sFixSec = sec;
    sFixUsec = usec;
    sFixOffset = gmtOffset;
    sFixed.store(on != 0, std::memory_order_release);
}
