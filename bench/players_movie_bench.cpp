// bench/players_movie_bench.cpp: Goto on the movie player kind against a bare
// libavformat seek and decode to the same frame.
//
// Two movies ffmpeg makes: 10 s of intra-only 576i (PAL DV) and 10 s of
// long-GOP 1080p H.264 (a key frame every 50 frames, B frames). Ours: a
// kind-2 player shows the movie in a 640 x 360 element of a window on the
// headless screen; each iteration is a Goto command to the next frame of a
// fixed sequence, run through the player layer's idle until the player's
// position is that frame (the movie's idle has then drawn it). The peer:
// av_seek_frame to the key frame before, decode up to the frame, and scale
// it to the same 640 x 360 32-bit pixels.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui_start.h"
#include "ratio.h"
#include "core/async.h"
#include "core/files.h"
#include "core/smpte.h"
#include "gui/element.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "media/qtmovie.h"
#include "media/qtutil.h"
#include "platform/compositor.h"
#include "players/mpr.h"
#include "players/mprclip.h"
#include "players/mprstat.h"
#include "ui/media/uimedia.h"
#include "ui/players/mprqt.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kFrames = 250, kWidth = 640, kHeight = 360;

// The frame of the i-th iteration: jumps forward and back across key frames.
int frameOf(int64_t i) { return int((i * 37 + 11) % (kFrames - 10)); }

std::string tempDir()
{
    static std::string dir;
    if (dir.empty()) {
        char t[] = "/tmp/keld-mprqtbench-XXXXXX";
        dir = mkdtemp(t);
    }
    return dir;
}

// The movie of that kind, made once; empty without ffmpeg.
const std::string &movie(bool longGop)
{
    static std::string paths[2];
    std::string &p = paths[longGop];
    if (!p.empty()) return p;
    const std::string out = tempDir() + (longGop ? "/h264.mov" : "/dv.mov");
    const std::string cmd =
        longGop ? "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -t 10 -c:v libx264 "
                  "-preset veryfast -g 50 -bf 2 -pix_fmt yuv420p " + out
                : "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 10 -c:v dvvideo "
                  "-pix_fmt yuv420p -flags +ildct+ilme -top 1 " + out;
    if (std::system(cmd.c_str()) == 0) p = out;
    return p;
}

uint32_t gDoneCount;
void counted(uint32_t, int32_t, uint32_t, uint32_t, void *, uint32_t, uint32_t) { gDoneCount++; }

uint32_t hostStandard(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

// The player showing the movie: its id, 0 when it could not be made.
struct Player {
    uint32_t id = 0;
    CPWIND *window = nullptr;
};

bool runCommand(uint32_t id, uint16_t cmd, const void *data)
{
    const uint32_t before = gDoneCount;
    if (!MPR_CONTROL(id, cmd, 0xFFFFFFFFu, data, nullptr, counted, 0)) return false;
    for (int i = 0; i < 1000 && gDoneCount == before; i++) _MPR_IDLE(0);
    return gDoneCount != before;
}

uint32_t positionOf(uint32_t id)
{
    MPR_STATUS s{};
    return MPR_GET_STATUS(id, &s) ? s.position : 0;
}

// Goto to the frame, then idle until the player stands on it.
bool gotoFrame(uint32_t id, int frame)
{
    MPR_POSITION go{MPR_POS_F_POSITION, 0, 0, SMPTE_FRAMES2TIME(uint32_t(frame)), 0};
    if (!runCommand(id, MPR_CMD_GOTO, &go)) return false;
    for (int i = 0; i < 1000; i++) {
        if (positionOf(id) == go.position) return true;
        _MPR_IDLE(0);
    }
    return false;
}

// A hash of the window's content pixels.
uint64_t contentHash(CPWIND *w)
{
    PLAT_SURFACE *s = w->view->window;
    int32_t rowBytes = 0;
    const uint8_t *base = PLAT_COMP_PIXELS(s, &rowBytes);
    const PLAT_RECT st = PLAT_COMP_GET_STRUCTURE(s);
    uint64_t h = 1469598103934665603ull;
    for (int32_t y = 0; y < st.bottom - st.top; y += 3)
        for (int32_t x = 0; x < rowBytes; x += 7) h = (h ^ base[y * rowBytes + x]) * 1099511628211ull;
    return h;
}

Player &player(bool longGop)
{
    static Player players[2];
    static bool started = false;
    Player &pl = players[longGop];
    if (pl.id) return pl;
    if (!started) {
        if (!BENCH_GUI_START()) return pl;
        KELD_UI_MEDIA_REGISTER();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        QT_INIT();
        MPR_KIND_REGISTER(&gcMPR_KIND_QT);
        if (MPR_INIT(0) != 1) return pl;
        started = true;
    }
    const std::string &path = movie(longGop);
    if (path.empty()) return pl;
    CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, hostStandard, nullptr, 0, nullptr, 0);
    if (!w) return pl;
    CP_VIEW_SET_SIZE(w->view, kWidth + 20, kHeight + 20, 0);
    const CP_RECT area{10, 10, 10 + kHeight, 10 + kWidth};
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, 1, &area, 0, nullptr, nullptr);
    CP_WIND_SHOW(w);
    uint8_t name[64];
    STR_C2P(longGop ? "H264" : "DV", name);
    const uint32_t id = MPR_DEVICE_CREATE(name, MPR_KIND_QUICKTIME, 0);
    MPR_PROPERTY wind{};
    wind.code = MPR_PROP_WIND;
    wind.value = 1;
    wind.data = CP_ASYNC_REGISTER_COOKIE(w);
    if (!id || !runCommand(id, MPR_CMD_SET_PROPERTY, &wind)) return pl;
    CP_FSSPEC spec{};
    MPR_CLIPSPEC clip{};
    if (FT_PATH_TO_SPEC(path.c_str(), &spec, 0) || !MPR_FSPEC_TO_CLIPSPEC(&spec, &clip)) return pl;
    if (!runCommand(id, MPR_CMD_OPEN_PLAY, &clip)) return pl;
    // Frames are drawn: two frames apart the content differs.
    if (!gotoFrame(id, 5)) return pl;
    const uint64_t a = contentHash(w);
    if (!gotoFrame(id, 130)) return pl;
    keld_bench::note(std::string(longGop ? "H.264" : "DV") + " frames drawn into the element: " +
                     (contentHash(w) != a ? "yes" : "no"));
    pl.id = id;
    pl.window = w;
    return pl;
}

void runOurs(benchmark::State &st, bool longGop)
{
    Player &pl = player(longGop);
    if (!pl.id) return st.SkipWithError("no player (ffmpeg missing?)");
    int64_t i = 0;
    for (auto _ : st)
        if (!gotoFrame(pl.id, frameOf(i++))) return st.SkipWithError("the player did not reach the frame");
    st.SetItemsProcessed(st.iterations());
}

void runPeer(benchmark::State &st, bool longGop)
{
    const std::string &path = movie(longGop);
    if (path.empty()) return st.SkipWithError("no ffmpeg");
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return st.SkipWithError("no input");
    avformat_find_stream_info(fmt, nullptr);
    const int s = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVStream *vs = fmt->streams[s];
    const AVCodec *dec = avcodec_find_decoder(vs->codecpar->codec_id);
    AVCodecContext *c = avcodec_alloc_context3(dec);
    avcodec_parameters_to_context(c, vs->codecpar);
    c->thread_count = 1;
    avcodec_open2(c, dec, nullptr);
    AVFrame *f = av_frame_alloc();
    AVPacket *pkt = av_packet_alloc();
    SwsContext *sws = nullptr;
    std::vector<uint8_t> px(size_t(kWidth) * 4 * kHeight);
    int64_t i = 0;
    for (auto _ : st) {
        const int frame = frameOf(i++);
        const int64_t ts = av_rescale_q(frame, AVRational{1, 25}, vs->time_base) + (vs->start_time == AV_NOPTS_VALUE ? 0 : vs->start_time);
        av_seek_frame(fmt, s, ts, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(c);
        bool got = false;
        while (!got && av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == s) {
                avcodec_send_packet(c, pkt);
                while (!got && avcodec_receive_frame(c, f) == 0)
                    got = f->best_effort_timestamp >= ts;
            }
            av_packet_unref(pkt);
        }
        if (!got) return st.SkipWithError("the peer did not reach the frame");
        sws = sws_getCachedContext(sws, f->width, f->height, AVPixelFormat(f->format), kWidth, kHeight,
                                   AV_PIX_FMT_ARGB, SWS_BILINEAR, nullptr, nullptr, nullptr);
        uint8_t *dst[4] = {px.data()};
        int lines[4] = {kWidth * 4};
        sws_scale(sws, f->data, f->linesize, 0, f->height, dst, lines);
        benchmark::DoNotOptimize(px.data());
    }
    st.SetItemsProcessed(st.iterations());
    sws_freeContext(sws);
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&c);
    avformat_close_input(&fmt);
}

void BM_GotoDvPlayer(benchmark::State &st) { runOurs(st, false); }
void BM_GotoDvLibav(benchmark::State &st) { runPeer(st, false); }
void BM_GotoH264Player(benchmark::State &st) { runOurs(st, true); }
void BM_GotoH264Libav(benchmark::State &st) { runPeer(st, true); }

}  // namespace

KELD_BENCH_RATIO("BM_GotoDvPlayer", "BM_GotoDvLibav", "Goto, intra-only 576i");
KELD_BENCH_RATIO("BM_GotoH264Player", "BM_GotoH264Libav", "Goto, long-GOP 1080p H.264");

BENCHMARK(BM_GotoDvPlayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GotoDvLibav)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GotoH264Player)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GotoH264Libav)->Unit(benchmark::kMillisecond);

KELD_BENCH_MAIN()
