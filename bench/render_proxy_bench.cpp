// bench/render_proxy_bench.cpp: the proxy display items against ffmpeg's own
// command line on the same files, in the same run.
//
// Waveform: 1000 columns 100 pixels high of four minutes of 48 kHz stereo
// 16-bit PCM ('sowt'). Ours: a requester and a waveform item are made, the
// idle runs until the requester hears the item finished (the clip's
// materials and the folder answered by a stand-in content client one pass
// later, the movie opened, the samples read and peaked, the picture drawn),
// then the requester goes and with it the cache's open movie. The peer:
// `ffmpeg -i w.mov -filter_complex showwavespic=s=1000x100 -frames:v 1`,
// written as raw pixels.
//
// Picture stamps: 360 x 288 of frame 250 (10 s in) of a 20-s 1080p H.264
// movie with a key frame every 50 frames and B-frames, and of a 20-s PAL
// DV movie. Ours: a picture item drawn the same way (letterboxed); the
// peer: `ffmpeg -ss 10 -i v.mov -frames:v 1` scaled to fit 360 x 288,
// written as raw pixels.
//
// Both sides open the file afresh for each picture, inside the clock;
// ffmpeg's process start and exit are part of its work.
//
// Four minutes rather than an hour: the movie layer indexes uncompressed
// sound one entry per sample frame and takes at most MV_MAX_SAMPLES (2^24)
// of them, about 5.8 minutes at 48 kHz; a longer standard PCM movie does not
// open.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ratio.h"
#include "app/matspec.h"
#include "content/clipres.h"
#include "content/container.h"
#include "core/async.h"
#include "core/core.h"
#include "core/files.h"
#include "core/fsspec.h"
#include "core/memory.h"
#include "core/objurl.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "media/qtplay.h"
#include "media/qtutil.h"
#include "render/prxitems.h"

extern char **environ;

namespace {

constexpr uint32_t kFolder = 7;
constexpr uint32_t kSoundTrack = 0x20001, kVideoTrack = 0x10001;
constexpr int kWaveSeconds = 240, kWaveColumns = 1000, kWaveHeight = 100;
constexpr int kStampSeconds = 20, kStampFrame = 250, kStampWidth = 360, kStampHeight = 288;

std::string tempDir()
{
    static std::string dir;
    if (dir.empty()) {
        const char *tmp = getenv("TMPDIR");
        std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-proxybench-XXXXXX";
        if (mkdtemp(t.data())) dir = t;
        // The stand-in folder container's address is that of a file in it.
        if (FILE *f = std::fopen((dir + "/here").c_str(), "w")) std::fclose(f);
    }
    return dir;
}

// ffmpeg with these arguments, quiet; true when it succeeded.
bool ffmpeg(std::vector<std::string> args)
{
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The bench's movies, made once: the waveform's, the H.264 and the DV stamp's.
struct Clip {
    uint32_t id;
    const char *file;
    bool wave;
};
const Clip kWave{1, "w.mov", true}, kH264{2, "h.mov", false}, kDv{3, "d.mov", false};

const std::string &movieOf(const Clip &c)
{
    static std::string paths[4];
    std::string &path = paths[c.id];
    if (!path.empty() || tempDir().empty()) return path;
    const std::string out = tempDir() + "/" + c.file;
    const std::string seconds = std::to_string(c.wave ? kWaveSeconds : kStampSeconds);
    bool made = false;
    if (c.wave)
        made = ffmpeg({"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=48000:duration=" + seconds, "-f", "lavfi",
                       "-i", "sine=frequency=330:sample_rate=48000:duration=" + seconds, "-filter_complex",
                       "[0:a][1:a]amerge=inputs=2", "-c:a", "pcm_s16le", out});
    else if (c.id == kH264.id)
        made = ffmpeg({"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=25", "-t", seconds, "-c:v", "libx264",
                       "-preset", "veryfast", "-g", "50", "-bf", "2", "-pix_fmt", "yuv420p", out});
    else
        made = ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-t", seconds, "-c:v", "dvvideo",
                       "-pix_fmt", "yuv420p", out});
    if (made) path = out;
    return path;
}

/* ---- ours: the items over a stand-in content client ---------------------------------------- */

std::vector<std::function<void()>> gAnswers;   // answered on the next pass, as the real client does
uint32_t gFinished, gFailed;

const Clip *clipOf(uint32_t id)
{
    for (const Clip *c : {&kWave, &kH264, &kDv})
        if (c->id == id) return c;
    return nullptr;
}

KELD_MATERIAL_SPEC materialOf(const Clip &c)
{
    KELD_MATERIAL_SPEC s{};
    s.materialId = c.id + 100;
    s.component = c.wave ? CP_FOURCC("A1  ") : CP_FOURCC("VISO");
    s.status = KELDCOM_MSTA_READY;
    s.flavor = CP_FOURCC("MooV");
    s.containerId = kFolder;
    s.track = c.wave ? kSoundTrack : kVideoTrack;
    s.fileName[0] = uint8_t(std::strlen(c.file));
    std::memcpy(s.fileName + 1, c.file, s.fileName[0]);
    return s;
}

int32_t clipMaterials(const KELDACM_CLIENT_INFO *, uint32_t clip, KELD_MATERIAL_SPEC *, uint32_t,
                      KELDCOM_CLIP2MAT_HOOK h, uintptr_t refcon)
{
    gAnswers.push_back([=] {
        auto *r = new KELDCOM_CLIP2MAT_RESULT{};
        r->clipId = clip;
        if (const Clip *c = clipOf(clip)) {
            r->count = 1;
            r->specs = static_cast<KELD_MATERIAL_SPEC *>(MEM_NEW_PTR(KELD_MATERIAL_SPEC_SIZE, 0));
            r->specs[0] = materialOf(*c);
        }
        h(r, refcon);
    });
    return 1;
}

int32_t folderContainer(uint32_t id, KELDCOM_CONTAINER_HOOK h, uintptr_t refcon)
{
    gAnswers.push_back([=] {
        KELDCOM_CONTAINER_INFO info{};
        info.id = id;
        info.kind = KELDCOM_CONTAINER_KIND_FOLDER;
        // The folder's address: that of a file in it, without the file.
        CP_FSSPEC inside{};
        const bool ok = FT_PATH_TO_SPEC(tempDir().c_str(), &inside, 1) == 0 &&
                        (STR_C2P("here", inside.name), CP_FS_OBJ_OBJURL_FROM_FSPEC(&inside, info.url, 2));
        h(ok && id == kFolder, &info, refcon);
    });
    return 1;
}

void heard(uint32_t, uint32_t code, uint32_t, uint32_t, uint32_t, void *data, uint32_t, uintptr_t)
{
    if (code != KELD_PROXY_ITEM_CHANGED || !data) return;
    (static_cast<const KELD_PROXY_RESULT *>(data)->result ? gFinished : gFailed)++;
}

bool itemsUp()
{
    static const bool up = [] {
        if (!_CP_CORE_CREATE() || !CP_RES_LOAD_FOLDER(KELD_RESOURCES)) return false;
        ap.running = ap.foreground = 1;
        CP_CORE_HOOK_REGISTER(_CP_CORE_IDLE, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, nullptr);
        SMPTE_SET_FORMAT(SMPTE_F_25);
        QT_INIT();
        gKELD_PROXY_CONTENT = {clipMaterials, folderContainer};
        return gQT.installed != 0;
    }();
    return up;
}

KELD_PROXY_PARAMS paramsOf(const Clip &c)
{
    KELD_PROXY_PARAMS p{};
    p.mask = KELD_PROXY_ALL_FIELDS;
    p.clipId = c.id;
    p.component = c.wave ? CP_FOURCC("A1  ") : CP_FOURCC("VISO");
    p.kind = c.wave ? KELD_PROXY_KIND_WAVEFORM : KELD_PROXY_KIND_PICTURE;
    p.frame = c.wave ? 0 : kStampFrame;
    p.length = c.wave ? kWaveSeconds * 25 : 0;
    p.span = 1.0f;
    const int16_t width = c.wave ? kWaveColumns : kStampWidth, height = c.wave ? kWaveHeight : kStampHeight;
    p.bottom = height;
    p.right = width;
    p.waveWidth = c.wave ? width : 0;
    p.depth = 32;
    const uint16_t fore[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    std::memcpy(p.waveColour, fore, sizeof fore);
    return p;
}

// The idle as a station turns it: the content client's answers, the
// asynchronous layer's completions, the core's hooks (ours and the movies').
void turn()
{
    std::vector<std::function<void()>> now;
    now.swap(gAnswers);
    for (auto &f : now) f();
    _CP_ASYNC_TASKS();
    CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
}

// One picture from nothing open to nothing open: a requester, its item
// until it is finished, then the requester killed (the cache keeps a
// released movie open for the next item, so only the last requester's
// going closes it) and the movie object's thread ended. True when the item
// finished.
bool oneItem(const Clip &c)
{
    const uint32_t requester = KELD_PROXY_INIT(0, 0, heard, 0);
    const KELD_PROXY_PARAMS p = paramsOf(c);
    const uint32_t done = gFinished, failed = gFailed;
    if (!requester || !KELD_PROXY_ITEM_CREATE(requester, &p, 0, 0)) return false;
    while (gFinished == done && gFailed == failed) turn();
    KELD_PROXY_KILL(requester);
    while (gCP_QT_LIST) turn();
    return gFinished != done;
}

// Runs ours for a clip; the state's error when a side is missing or failed.
void ours(benchmark::State &st, const Clip &c)
{
    if (movieOf(c).empty()) return st.SkipWithError("ffmpeg made no movie");
    if (!itemsUp()) return st.SkipWithError("no movie layer");
    for (auto _ : st)
        if (!oneItem(c)) return st.SkipWithError("the item failed");
}

void peer(benchmark::State &st, const Clip &c)
{
    if (movieOf(c).empty()) return st.SkipWithError("ffmpeg made no movie");
    const std::string out = tempDir() + "/peer.raw";
    const std::string fit = "scale=" + std::to_string(kStampWidth) + ":" + std::to_string(kStampHeight) +
                            ":force_original_aspect_ratio=decrease";
    const std::string wave = "showwavespic=s=" + std::to_string(kWaveColumns) + "x" + std::to_string(kWaveHeight);
    const std::string at = std::to_string(kStampFrame / 25);
    for (auto _ : st) {
        const bool ok = c.wave ? ffmpeg({"-i", movieOf(c), "-filter_complex", wave, "-frames:v", "1", "-f", "rawvideo",
                                         "-pix_fmt", "bgra", out})
                               : ffmpeg({"-ss", at, "-i", movieOf(c), "-frames:v", "1", "-vf", fit, "-f", "rawvideo",
                                         "-pix_fmt", "bgra", out});
        if (!ok) return st.SkipWithError("ffmpeg failed");
    }
}

void BM_WaveformItem(benchmark::State &st) { ours(st, kWave); }
void BM_WaveformFfmpegShowwavespic(benchmark::State &st) { peer(st, kWave); }
void BM_StampItemH264(benchmark::State &st) { ours(st, kH264); }
void BM_StampFfmpegH264(benchmark::State &st) { peer(st, kH264); }
void BM_StampItemDv(benchmark::State &st) { ours(st, kDv); }
void BM_StampFfmpegDv(benchmark::State &st) { peer(st, kDv); }
BENCHMARK(BM_WaveformItem)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_WaveformFfmpegShowwavespic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_StampItemH264)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_StampFfmpegH264)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_StampItemDv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_StampFfmpegDv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

KELD_BENCH_RATIO("BM_WaveformItem/iterations:5/real_time", "BM_WaveformFfmpegShowwavespic/iterations:5/real_time",
                 "waveform 1000x100 of 4 min 48 kHz stereo PCM");
KELD_BENCH_RATIO("BM_StampItemH264/iterations:20/real_time", "BM_StampFfmpegH264/iterations:20/real_time",
                 "stamp 360x288 of 1080p H.264 frame 250");
KELD_BENCH_RATIO("BM_StampItemDv/iterations:20/real_time", "BM_StampFfmpegDv/iterations:20/real_time",
                 "stamp 360x288 of PAL DV frame 250");
const int sNote = (keld_bench::note("Each side opens the file for each picture; ffmpeg's process start is in its time."), 0);

}  // namespace

KELD_BENCH_MAIN();
