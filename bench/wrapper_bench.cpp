// bench/wrapper_bench.cpp: recordings through the multi-file wrapper writer.
//
// Recording: 250 PAL DV25 frames (10 s, from ffmpeg's test sources, held
// in memory) through media file access as a wrapper with a video file and
// two mono audio files split out of the DV sound (the reference movie
// stored when every file has started and at the close), against
// libavformat's QuickTime muxer writing the same frames into one movie, in
// the same run. Both leave their files in the page cache; they are removed
// outside the clock. Printed: the ratio and how many times real time each
// records.
//
// Storing: a two-hour reference movie (180,000 DV frames referenced in
// their file, and their sound as a second track on the same frames, as a
// recording of a lone DV file makes it) written into its movie file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/core.h"
#include "core/files.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "media/dff.h"
#include "media/dvframe.h"
#include "media/mvdesc.h"
#include "media/mvdref.h"
#include "media/mvfile.h"
#include "media/qtplay.h"
#include "media/qtutil.h"
#include "avmux.h"
#include "ratio.h"

namespace {
constexpr uint32_t kFrames = 250;
constexpr double kRealTime = 10.0;   // seconds of material a run
constexpr uint32_t kWrapper = 0xFF000002;   // video, two mono audio files
constexpr uint32_t kTwoHours = 180000;

std::string sDir;

std::string tempDir()
{
    if (!sDir.empty()) return sDir;
    const char *tmp = getenv("TMPDIR");
    std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-wrapper-bench-XXXXXX";
    if (mkdtemp(t.data())) sDir = t;
    return sDir;
}

const std::vector<uint8_t> &palFrames()
{
    static std::vector<uint8_t> bytes;
    if (!bytes.empty() || tempDir().empty()) return bytes;
    const std::string file = sDir + "/pal.dif";
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
                            "'aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*997*t):s=48000' -t " +
                            std::to_string(kFrames / 25) + " -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -f dv " + file;
    if (std::system(cmd.c_str()) == 0) {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::remove(file.c_str());
    if (bytes.size() != size_t(kFrames) * DV_FRAME_625) bytes.clear();
    return bytes;
}

void removeAllBut(const std::string &keep)
{
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(sDir, ec))
        if (e.path().filename() != keep) std::filesystem::remove_all(e.path(), ec);
}

void note(benchmark::State &st)
{
    st.SetItemsProcessed(int64_t(st.iterations()) * kFrames);
    st.counters["x_real_time"] = benchmark::Counter(double(st.iterations()) * kRealTime, benchmark::Counter::kIsRate);
}

bool sMovieLayer = false;
bool movieLayer()
{
    if (sMovieLayer) return true;
    if (!_CP_CORE_CREATE()) return false;
    _CP_ASYNC_INIT();
    SMPTE_SET_FORMAT(SMPTE_F_25);
    QT_INIT();
    sMovieLayer = gQT.installed != 0;
    return sMovieLayer;
}

struct Events {
    bool open = false, failed = false, closed = false;
};
int32_t hook(DFF_FILE *, uint32_t event, uintptr_t, uint32_t, uint32_t, uintptr_t, int32_t, uintptr_t, uintptr_t ref)
{
    auto *e = reinterpret_cast<Events *>(ref);
    if (event == DFF_EV_OPEN) e->open = true;
    if (event == DFF_EV_FAILED) e->failed = true;
    if (event == DFF_EV_CLOSED) e->closed = true;
    return 1;
}

// Turns of the core's hooks (the files' completions, the workers, the
// playback objects) until done. There is no shell here: the event cycle
// would do nothing.
template <class F> bool pump(F done)
{
    for (int i = 0; i < 2000000; i++) {
        CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
        if (done()) return true;
    }
    return false;
}

void BM_WrapperRecordDv25(benchmark::State &st)
{
    const std::vector<uint8_t> &frames = palFrames();
    if (frames.empty()) return st.SkipWithError("no ffmpeg");
    if (!movieLayer()) return st.SkipWithError("no movie layer");
    CP_FSSPEC spec{};
    FT_PATH_TO_SPEC((sDir + "/rec.mov").c_str(), &spec, 0);
    for (auto _ : st) {
        Events ev;
        DFF_FILE *f = DFF_NEW_EXT(&spec, kWrapper, 0, hook, reinterpret_cast<uintptr_t>(&ev), 0, 0);
        if (!f || !pump([&] { return ev.open || ev.failed; }) || ev.failed) return st.SkipWithError("not opened");
        for (uint32_t i = 0; i < kFrames; i++)
            if (!DFF_WRITE_VIDEO_SAMPLES(f, i, 1, &frames[size_t(i) * DV_FRAME_625], DV_FRAME_625, nullptr, nullptr))
                return st.SkipWithError("write refused");
        DFF_CLOSE(&f, 0);
        if (!pump([&] { return ev.closed; })) return st.SkipWithError("not closed");
        st.PauseTiming();
        removeAllBut("");
        st.ResumeTiming();
    }
    note(st);
    keld_bench::note("ours: reference movie, DV file and two AIFF files per run");
}

void BM_AvformatRemuxDv25(benchmark::State &st)
{
    const std::vector<uint8_t> &frames = palFrames();
    if (frames.empty()) return st.SkipWithError("no ffmpeg");
    const std::string path = sDir + "/peer.mov";
    const keld_bench::AvFrames in{frames.data(), DV_FRAME_625, DV_FRAME_625, kFrames};
    for (auto _ : st) {
        if (const char *failed = keld_bench::avMux(path, "mov", AV_CODEC_ID_DVVIDEO, 720, 576, in))
            return st.SkipWithError(failed);
        st.PauseTiming();
        unlink(path.c_str());
        st.ResumeTiming();
    }
    note(st);
    keld_bench::note("libavformat: one movie holding the DV frames (their sound stays in the frames)");
}

// The two-hour movie: video references and the DV sound track on the same frames.
MV_MOVIE twoHourMovie()
{
    static MV_MOVIE m = nullptr;
    if (m || tempDir().empty() || MV_ENTER_MOVIES() != 0 || MV_NEW_MOVIE(&m) != 0) return m;
    MV_SET_MOVIE_TIME_SCALE(m, 25);
    MV_DATA_REF ref;
    MV_DATA_REF_FROM_PATH(sDir + "/long.dv", sDir + "/long.mov", &ref);
    MV_IMAGE_DESC id{};
    id.codec = MV_FOUR("dvcp");
    id.width = 720;
    id.height = 576;
    MV_SOUND_DESC sd{};
    sd.format = MV_FOUR("vdva");
    sd.channels = 2;
    sd.sampleSize = 16;
    sd.sampleRate = 48000u << 16;
    MV_TRACK v = nullptr, a = nullptr;
    MV_MEDIA vm = nullptr, am = nullptr;
    MV_NEW_MOVIE_TRACK(m, 720 << 16, 576 << 16, 0, &v);
    MV_NEW_TRACK_MEDIA(v, MV_VIDEO_TYPE, 25, &ref, &vm);
    MV_NEW_MOVIE_TRACK(m, 0, 0, 0x100, &a);
    MV_NEW_TRACK_MEDIA(a, MV_SOUND_TYPE, 48000, &ref, &am);
    const std::vector<uint8_t> vdesc = MV_IMAGE_DESC_MAKE(id), adesc = MV_SOUND_DESC_MAKE(sd);
    for (uint32_t i = 0; i < kTwoHours; i++) {
        MV_ADD_MEDIA_SAMPLE_REFERENCES64(vm, uint64_t(i) * DV_FRAME_625, DV_FRAME_625, 1, vdesc, 1, true, nullptr);
        MV_ADD_MEDIA_SAMPLE_REFERENCES64(am, uint64_t(i) * DV_FRAME_625, DV_FRAME_625, 1920, adesc, 1, true, nullptr);
    }
    MV_INSERT_MEDIA_INTO_TRACK(v, 0, 0, MV_GET_MEDIA_DURATION(vm), MV_FIXED_ONE);
    MV_INSERT_MEDIA_INTO_TRACK(a, 0, 0, MV_GET_MEDIA_DURATION(am), MV_FIXED_ONE);
    return m;
}

void BM_StoreTwoHourReferenceMovie(benchmark::State &st)
{
    MV_MOVIE m = twoHourMovie();
    if (!m || MV_GET_MOVIE_DURATION(m) != kTwoHours) return st.SkipWithError("no movie");
    const std::string path = sDir + "/long.mov";
    for (auto _ : st)
        if (MV_PUT_MOVIE_INTO_FILE(m, path) != 0) return st.SkipWithError("not stored");
    std::error_code ec;
    keld_bench::note("a two-hour reference movie: " + std::to_string(std::filesystem::file_size(path, ec)) +
                     " bytes, 360,000 sample references (aim: under 100 ms)");
}
}   // namespace

BENCHMARK(BM_WrapperRecordDv25)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_AvformatRemuxDv25)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_StoreTwoHourReferenceMovie)->Unit(benchmark::kMillisecond)->UseRealTime();
KELD_BENCH_RATIO("BM_WrapperRecordDv25/iterations:5/real_time", "BM_AvformatRemuxDv25/iterations:5/real_time",
                 "250 DV25 frames (10 s) as a wrapper with two audio files / libavformat's movie");

int main(int argc, char **argv)
{
    const int rc = keld_bench::run(argc, argv);
    if (!sDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(sDir, ec);
    }
    return rc;
}
