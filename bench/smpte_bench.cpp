// Time code <-> frame count conversions, ours against libavutil's time code
// helpers on the same counts. Before timing, libavutil serves as an oracle:
// every count of a drop-frame day and of a 25 fps day must print alike.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/timecode.h>
}

#include "core/smpte.h"

namespace {
// 7919 is prime, so unless a day's count is a multiple of it, the walk modulo the day meets every
// count before it repeats. At 25 fps one step is 5 minutes, 16 seconds and 19 frames.
constexpr uint32_t kStride = 7919;  // walks a day in uneven steps

// Every format except the drop-frame one is set up as 25 fps. The start frame is 0, so a frame
// number given to libavutil is the day count itself.
AVTimecode avTc(uint16_t format)
{
    AVTimecode tc;
    const bool drop = format == SMPTE_F_2997_DROP;
    av_timecode_init(&tc, drop ? AVRational{30000, 1001} : AVRational{25, 1},
                     drop ? AV_TIMECODE_FLAG_DROPFRAME | AV_TIMECODE_FLAG_24HOURSMAX : AV_TIMECODE_FLAG_24HOURSMAX, 0,
                     nullptr);
    return tc;
}

// Stops at the first count that differs, and leaves the global format set to the one it checked.
bool sameAsPeer(uint16_t format)
{
    // The conversions below get only a count or a record, so the format has to be chosen first.
    SMPTE_SET_FORMAT(format);
    const AVTimecode tc = avTc(format);
    const uint32_t perDay = uint32_t(gSMTPE[format].perDay);
    for (uint32_t n = 0; n < perDay; n++) {
        const SMPTERec t = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(n));
        uint8_t ours[16];
        // The text is length-prefixed: ours[0] holds its length and the characters start at ours +
        // 1.
        SMPTE_TIME2STRING(&t, ours, 1);
        char peer[AV_TIMECODE_STR_SIZE];
        av_timecode_make_string(&tc, peer, int(n));
        // libavutil puts a semicolon before the frames of a drop-frame code. Count 1800 prints as
        // 00:01:00;02 and becomes 00:01:00:02 here.
        if (char *semi = strchr(peer, ';')) *semi = ':';
        // The lengths are compared first, so memcmp runs only over text that both sides have.
        if (ours[0] != strlen(peer) || memcmp(ours + 1, peer, ours[0]) != 0) {
            fprintf(stderr, "format %u count %u: ours %.*s, libavutil %s\n", format, n, ours[0], ours + 1, peer);
            return false;
        }
    }
    return true;
}

void BM_OursFramesToTime(benchmark::State &st)
{
    SMPTE_SET_FORMAT(uint16_t(st.range(0)));
    const uint32_t perDay = uint32_t(gSMTPE[st.range(0)].perDay);
    uint32_t n = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(SMPTE_FRAMES2TIME(n));
        n = (n + kStride) % perDay;
    }
}

void BM_AvFramesToTime(benchmark::State &st)
{
    const AVTimecode tc = avTc(uint16_t(st.range(0)));
    const uint32_t perDay = uint32_t(gSMTPE[st.range(0)].perDay);
    uint32_t n = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(av_timecode_get_smpte_from_framenum(&tc, int(n)));
        n = (n + kStride) % perDay;
    }
}

void BM_OursTimeToFrames(benchmark::State &st)
{
    SMPTE_SET_FORMAT(uint16_t(st.range(0)));
    SMPTERec t{13, 47, 29, 11};
    for (auto _ : st) {
        benchmark::DoNotOptimize(SMPTE_TIME2FRAMES(&t));
        // 7 and 60 share no factor, so the minutes run through all 60 values (47, 54, 1, 8 and so
        // on), including the tens, where drop-frame skips no numbers.
        t.minutes = uint8_t((t.minutes + 7) % 60);
    }
}

void BM_AvTimeToFrames(benchmark::State &st)
{
    const bool drop = st.range(0) == SMPTE_F_2997_DROP;
    const AVRational rate = drop ? AVRational{30000, 1001} : AVRational{25, 1};
    int mm = 47;
    for (auto _ : st) {
        AVTimecode tc;
        // libavutil does this conversion while it fills a context, leaving the count in tc.start,
        // so the set-up is part of the time measured.
        av_timecode_init_from_components(&tc, rate, drop ? AV_TIMECODE_FLAG_DROPFRAME : 0, 13, mm, 29, 11, nullptr);
        benchmark::DoNotOptimize(tc.start);
        mm = (mm + 7) % 60;
    }
}
}  // namespace

BENCHMARK(BM_OursFramesToTime)->Arg(SMPTE_F_25)->Arg(SMPTE_F_2997_DROP);
BENCHMARK(BM_AvFramesToTime)->Arg(SMPTE_F_25)->Arg(SMPTE_F_2997_DROP);
BENCHMARK(BM_OursTimeToFrames)->Arg(SMPTE_F_25)->Arg(SMPTE_F_2997_DROP);
BENCHMARK(BM_AvTimeToFrames)->Arg(SMPTE_F_25)->Arg(SMPTE_F_2997_DROP);

int main(int argc, char **argv)
{
    // A mismatch ends the program with status 1 before anything is timed.
    if (!sameAsPeer(SMPTE_F_25) || !sameAsPeer(SMPTE_F_2997_DROP)) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
