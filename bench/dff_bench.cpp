// Writing a recording of DVCPRO HD frames (576000 bytes each, 25 a second:
// 14.4 MB/s in real time), 250 frames (10 s) a run: through media file
// access (one data object handed over per frame, no copy; the file closed
// synchronously, every write completed) and through libavformat's raw
// muxer writing the same packets and closing its file, in the same run.
// Both leave the data in the page cache (neither flushes to the disk);
// the file is removed outside the clock. Printed: the ratio and how many
// times real time each writes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/files.h"
#include "core/pools.h"
#include "media/dff.h"
#include "avmux.h"
#include "ratio.h"

static constexpr uint32_t kFrame = 576000;
static constexpr uint32_t kFrames = 250;
static constexpr double kRealTime = 10.0;   // seconds of material a run
static std::string sDir;
static std::vector<uint8_t> sFrame;

static bool prepare(void)
{
    if (!sDir.empty()) return true;
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-dff-bench-XXXXXX";
    if (!mkdtemp(tmpl.data())) return false;
    sDir = tmpl;
    sFrame.resize(kFrame);
    for (size_t i = 0; i < sFrame.size(); i++) sFrame[i] = uint8_t(i * 29 + (i >> 10));
    _CP_ASYNC_INIT();
    return true;
}

// Bytes a second, and seconds of material a second of the clock: x real time.
static void note(benchmark::State &st)
{
    st.SetBytesProcessed(int64_t(st.iterations()) * kFrames * int64_t(kFrame));
    st.counters["x_real_time"] = benchmark::Counter(double(st.iterations()) * kRealTime, benchmark::Counter::kIsRate);
}

static void BM_DffWrite(benchmark::State &st)
{
    if (!prepare()) {
        st.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = sDir + "/ours.dvc";
    CP_FSSPEC spec{};
    FT_PATH_TO_SPEC(path.c_str(), &spec, 0);
    MEM_OBJ *frame = MEM_OBJ_NEW(nullptr, kFrame, 0);
    if (!frame) {
        st.SkipWithError("no memory object");
        return;
    }
    MEM_OBJ_SET_DATA(frame, sFrame.data(), kFrame, 0);
    for (auto _ : st) {
        DFF_FILE *f = DFF_NEW(&spec, CP_FOURCC("DATA"), DFF_OPEN_F_SYNC, nullptr, 0);
        if (!f) {
            st.SkipWithError("DFF_NEW failed");
            break;
        }
        for (uint32_t i = 0; i < kFrames; i++)
            if (!DFF_WRITE_TC_SAMPLES(f, nullptr, kFrame, 0, frame, 0, nullptr)) st.SkipWithError("write refused");
        DFF_CLOSE(&f, DFF_CLOSE_F_SYNC);
        st.PauseTiming();
        unlink(path.c_str());
        st.ResumeTiming();
    }
    MEM_OBJ_REFCOUNT_DEC(&frame);
    note(st);
}

static void BM_AvformatWrite(benchmark::State &st)
{
    if (!prepare()) {
        st.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = sDir + "/peer.dvc";
    const keld_bench::AvFrames in{sFrame.data(), 0, kFrame, kFrames};
    for (auto _ : st) {
        // DVCPRO HD 1080i
        if (const char *failed = keld_bench::avMux(path, "rawvideo", AV_CODEC_ID_DVVIDEO, 1280, 1080, in)) {
            st.SkipWithError(failed);
            break;
        }
        st.PauseTiming();
        unlink(path.c_str());
        st.ResumeTiming();
    }
    note(st);
}

BENCHMARK(BM_DffWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_AvformatWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
KELD_BENCH_RATIO("BM_DffWrite/iterations:10/real_time", "BM_AvformatWrite/iterations:10/real_time",
                 "250 DVCPRO HD frames (10 s, 144 MB), media file access / libavformat");

int main(int argc, char **argv)
{
    const int rc = keld_bench::run(argc, argv);
    if (!sDir.empty()) rmdir(sDir.c_str());
    return rc;
}
