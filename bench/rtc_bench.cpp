// bench/rtc_bench.cpp: reading the house clock against clock_gettime, in
// one thread and in four at once.
//
// Both sides give the local time of day of now: ours reads the wall clock
// and asks the clock's time keeper (synchronised to a reader, so every read
// takes the keeper's path) under the clock's critical section and fills a
// CPT stamp; the peer reads CLOCK_REALTIME and breaks it into local hours,
// minutes and seconds (localtime_r). With four threads every thread reads
// the same clock, as the asynchronous layer's clock source is read.
#include <benchmark/benchmark.h>

#include <time.h>

#include <mutex>

#include "devices/rtc.h"
#include "ratio.h"

namespace {
RTC_CLOCK *clockOnReader(void)
{
    static RTC_CLOCK *sClock;
    static std::once_flag sOnce;
    std::call_once(sOnce, [] {
        uint8_t stored[RTC_SETTINGS_SIZE];
        RTC_INIT_PREFS(stored);
        RTC_SETTINGS s;
        RTC_SETTINGS_FROM_STORED(stored, &s);
        s.source[1] = s.source[2] = RTC_SRC_READER;
        TC100_SETTINGS r;
        TC100_SETTINGS_FROM_STORED(s.reader, &r);
        r.type = TC100_T_COMPUTER;
        TC100_SETTINGS_TO_STORED(&r, s.reader);
        RTC_SETTINGS_TO_STORED(&s, stored);
        sClock = RTC_NEW(stored);
        if (sClock && sClock->reader) TC100_IDLE(sClock->reader);
    });
    return sClock;
}

void BM_RtcGetTime2(benchmark::State &st)
{
    RTC_CLOCK *c = clockOnReader();
    if (!c || !c->synchronised) {
        st.SkipWithError("the clock did not synchronise");
        return;
    }
    for (auto _ : st) {
        CPT t;
        benchmark::DoNotOptimize(RTC_GET_TIME2(c, &t, 0));
        benchmark::DoNotOptimize(t);
    }
    st.SetItemsProcessed(int64_t(st.iterations()));
}

void BM_ClockGettime(benchmark::State &st)
{
    for (auto _ : st) {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        struct tm lt;
        localtime_r(&ts.tv_sec, &lt);
        benchmark::DoNotOptimize(lt);
        benchmark::DoNotOptimize(ts.tv_nsec);
    }
    st.SetItemsProcessed(int64_t(st.iterations()));
}
}   // namespace

BENCHMARK(BM_RtcGetTime2)->UseRealTime();
BENCHMARK(BM_ClockGettime)->UseRealTime();
BENCHMARK(BM_RtcGetTime2)->Threads(4)->UseRealTime();
BENCHMARK(BM_ClockGettime)->Threads(4)->UseRealTime();
KELD_BENCH_RATIO("BM_RtcGetTime2/real_time", "BM_ClockGettime/real_time", "one thread: the house clock / clock_gettime");
KELD_BENCH_RATIO("BM_RtcGetTime2/real_time/threads:4", "BM_ClockGettime/real_time/threads:4",
                 "four threads: the house clock / clock_gettime");
KELD_BENCH_MAIN();
