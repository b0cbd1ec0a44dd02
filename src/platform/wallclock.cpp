/*
 * wallclock.cpp -- the computer's wall clock and the local time zone.
 */
#include "platform/wallclock.h"

#include <sys/time.h>

#include <ctime>
#include <mutex>

namespace {
std::mutex sFixLock;
bool sFixed;
int64_t sFixSec;
int32_t sFixUsec, sFixOffset;
}  // namespace

int32_t PLAT_TIME_OF_DAY(int64_t *sec, int32_t *usec)
{
    {
        std::lock_guard<std::mutex> g(sFixLock);
        if (sFixed) {
            *sec = sFixSec;
            *usec = sFixUsec;
            return 1;
        }
    }
    struct timeval tv;
    if (gettimeofday(&tv, nullptr) != 0) return 0;
    *sec = int64_t(tv.tv_sec);
    *usec = int32_t(tv.tv_usec);
    return 1;
}

int32_t PLAT_GMT_OFFSET(int64_t utcSec)
{
    {
        std::lock_guard<std::mutex> g(sFixLock);
        if (sFixed) return sFixOffset;
    }
    const time_t t = time_t(utcSec);
    struct tm lt;
    if (!localtime_r(&t, &lt)) return 0;
    return int32_t(lt.tm_gmtoff);
}

int32_t PLAT_DAYLIGHT_SAVING(int64_t utcSec)
{
    {
        std::lock_guard<std::mutex> g(sFixLock);
        if (sFixed) return 0;
    }
    const time_t t = time_t(utcSec);
    struct tm lt;
    return localtime_r(&t, &lt) && lt.tm_isdst > 0;
}

void PLAT_WALLCLOCK_FIX(int32_t on, int64_t sec, int32_t usec, int32_t gmtOffset)
{
    std::lock_guard<std::mutex> g(sFixLock);
    sFixed = on != 0;
    sFixSec = sec;
    sFixUsec = usec;
    sFixOffset = gmtOffset;
}
