// bench/media_bench.cpp: the movie layer against the libraries used bare.
//
// Describe: both open a 10 GB movie file whose 'mdat' is a sparse hole
// before its 'moov' (74565 DV frames referenced in the same file) and build
// its sample tables: ours through MV_NEW_MOVIE_FROM_FILE (which also
// resolves the one data reference, a few stat calls), the peer through
// avformat_open_input. Neither reads the media; the bytes each reads are
// noted (from /proc/self/io).
//
// Idle pass: a playback object with an offscreen context goes to each of
// the same ten frames in turn and its idle pass runs until the frame is
// drawn (go-to, update, service), against the bare decode below.
//
// Decode: both decode the same ten DV25 frames into the same 720 x 480
// 32-bit pixels: ours through MV_GET_MOVIE_FRAME (sample lookup, read from
// the file, decode, scale), the peer a bare decode and scale loop over the
// same frames held in memory plus a read of each frame from the file.
//
// Playback: two movies ffmpeg makes, 250 frames of 720 x 480 at 29.97
// each: DV25, and H.264 with B-frames (libx264's defaults). Ours opens the
// file as a movie (MV_NEW_MOVIE_FROM_FILE) once and each iteration draws
// its 250 frames in order into 32-bit ARGB pixels (MV_GET_MOVIE_FRAME:
// sample lookup, read from the file, decode, scale). The peer, each
// iteration, demuxes the same file with libavformat, decodes every frame
// with the same decoder and thread count and converts it into the same
// pixels with libswscale. Aim: ours within 1.2 x the peer's time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ratio.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/files.h"
#include "core/smpte.h"
#include "media/mvaudio.h"
#include "media/mvdesc.h"
#include "media/mvdref.h"
#include "media/mvfile.h"
#include "media/mvplay.h"
#include "media/qtpctl.h"
#include "media/qtpdisp.h"
#include "media/qtutil.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr uint32_t kDv = 144000;
constexpr uint64_t kHole = 10ull << 30;

std::string tempDir()
{
    static std::string dir;
    if (dir.empty()) {
        char t[] = "/tmp/keld-mvbench-XXXXXX";
        dir = mkdtemp(t);
    }
    return dir;
}

uint64_t bytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string k;
    uint64_t v = 0;
    while (io >> k >> v)
        if (k == "rchar:") return v;
    return 0;
}

// ftyp, a 64-bit 'mdat' over a 10 GB hole, then the 'moov' of a movie of
// DV frames referencing the same file.
const std::string &sparseMovie()
{
    static std::string path;
    if (!path.empty()) return path;
    MV_ENTER_MOVIES();
    path = tempDir() + "/sparse.mov";
    const std::string small = tempDir() + "/small.mov";
    { std::ofstream(path) << ""; }
    MV_DATA_REF ref;
    MV_DATA_REF_FROM_PATH(path, path, &ref);
    MV_MOVIE m = nullptr;
    MV_CREATE_MOVIE_STORAGE(small, &m);
    MV_TRACK t = nullptr;
    MV_MEDIA md = nullptr;
    MV_NEW_MOVIE_TRACK(m, 720 << 16, 576 << 16, 0, &t);
    MV_NEW_TRACK_MEDIA(t, MV_VIDEO_TYPE, 25, &ref, &md);
    MV_IMAGE_DESC d{};
    d.codec = MV_FOUR("dvcp"), d.width = 720, d.height = 576;
    const uint32_t frames = uint32_t((kHole - 36) / kDv);
    MV_ADD_MEDIA_SAMPLE_REFERENCES64(md, 36, kDv, 1, MV_IMAGE_DESC_MAKE(d), frames, true, nullptr);
    MV_INSERT_MEDIA_INTO_TRACK(t, 0, 0, frames, MV_FIXED_ONE);
    MV_UPDATE_MOVIE_IN_STORAGE(m);
    MV_DISPOSE_MOVIE(m);
    std::ifstream in(small, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    size_t at = 0;   // the 'moov' atom of the small file
    while (at + 8 <= b.size() && CORE_GET_BE32(&b[at + 4]) != MV_FOUR("moov")) at += CORE_GET_BE32(&b[at]);
    std::vector<uint8_t> head(36, 0);
    CORE_PUT_BE32(&head[0], 20), CORE_PUT_BE32(&head[4], MV_FOUR("ftyp")), CORE_PUT_BE32(&head[8], MV_FOUR("qt  "));
    CORE_PUT_BE32(&head[20], 1), CORE_PUT_BE32(&head[24], MV_FOUR("mdat"));
    CORE_PUT_BE32(&head[28], uint32_t((kHole + 16) >> 32)), CORE_PUT_BE32(&head[32], uint32_t(kHole + 16));
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    (void)!write(fd, head.data(), head.size());
    (void)!pwrite(fd, b.data() + at, b.size() - at, off_t(20 + kHole + 16 - 0));
    close(fd);
    keld_bench::note("describe: a " + std::to_string(kHole >> 30) + " GB sparse movie of " + std::to_string(frames) +
                     " frames, 'moov' " + std::to_string(b.size() - at) + " bytes");
    return path;
}

void BM_DescribeOurs(benchmark::State &st)
{
    const std::string &p = sparseMovie();
    uint64_t read = 0;
    for (auto _ : st) {
        const uint64_t before = bytesRead();
        MV_MOVIE m = nullptr;
        if (MV_NEW_MOVIE_FROM_FILE(p, 0, &m) != 0) st.SkipWithError("not opened");
        if (!read) read = bytesRead() - before;   // the first open's: later ones add the meter's own reads
        benchmark::DoNotOptimize(m);
        MV_DISPOSE_MOVIE(m);
    }
    keld_bench::note("describe, ours: " + std::to_string(read) + " bytes read");
}

void BM_DescribeLibav(benchmark::State &st)
{
    const std::string &p = sparseMovie();
    uint64_t read = 0;
    for (auto _ : st) {
        const uint64_t before = bytesRead();
        AVFormatContext *fc = nullptr;
        if (avformat_open_input(&fc, p.c_str(), nullptr, nullptr) < 0) st.SkipWithError("not opened");
        if (!read) read = bytesRead() - before;
        avformat_close_input(&fc);
    }
    keld_bench::note("describe, libavformat: " + std::to_string(read) + " bytes read");
}

// Ten NTSC DV frames from ffmpeg's test pattern, in a movie of ours.
struct DvMovie {
    MV_MOVIE m = nullptr;
    std::vector<uint8_t> frames;
    std::string dv;
};
DvMovie &dvMovie()
{
    static DvMovie d;
    if (d.m) return d;
    MV_ENTER_MOVIES();
    d.dv = tempDir() + "/v.dv";
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 10 "
                            "-c:v dvvideo -pix_fmt yuv411p -f dv " + d.dv;
    if (std::system(cmd.c_str()) != 0) return d;
    std::ifstream in(d.dv, std::ios::binary);
    d.frames.assign(std::istreambuf_iterator<char>(in), {});
    MV_DATA_REF ref;
    MV_DATA_REF_FROM_PATH(d.dv, "", &ref);
    MV_NEW_MOVIE(&d.m);
    MV_SET_MOVIE_TIME_SCALE(d.m, 30000);
    MV_TRACK t = nullptr;
    MV_MEDIA md = nullptr;
    MV_NEW_MOVIE_TRACK(d.m, 720 << 16, 480 << 16, 0, &t);
    MV_NEW_TRACK_MEDIA(t, MV_VIDEO_TYPE, 30000, &ref, &md);
    MV_IMAGE_DESC desc{};
    desc.codec = MV_FOUR("dvc "), desc.width = 720, desc.height = 480;
    MV_ADD_MEDIA_SAMPLE_REFERENCES64(md, 0, 120000, 1001, MV_IMAGE_DESC_MAKE(desc), 10, true, nullptr);
    MV_INSERT_MEDIA_INTO_TRACK(t, 0, 0, 10010, MV_FIXED_ONE);
    return d;
}

void BM_DvThroughTheLayer(benchmark::State &st)
{
    DvMovie &d = dvMovie();
    if (!d.m) return st.SkipWithError("no ffmpeg");
    std::vector<uint8_t> px(720 * 4 * 480);
    const MV_PIXELS out{px.data(), 720 * 4, 720, 480, MV_PIXELS_32};
    int64_t i = 0;
    for (auto _ : st) MV_GET_MOVIE_FRAME(d.m, (i++ % 10) * 1001, &out);
    st.SetItemsProcessed(st.iterations());
}

// The DV movie in a playback object drawing offscreen, active and idle.
CP_QT *dvObject()
{
    static CP_QT *o = nullptr;
    static bool tried = false;
    if (tried) return o;
    tried = true;
    DvMovie &d = dvMovie();
    if (!d.m || !_CP_CORE_CREATE()) return nullptr;
    SMPTE_SET_FORMAT(SMPTE_F_2997);
    QT_INIT();
    const std::string path = tempDir() + "/v.mov";
    CP_FSSPEC spec{};
    if (MV_PUT_MOVIE_INTO_FILE(d.m, path) || FT_PATH_TO_SPEC(path.c_str(), &spec, 0)) return nullptr;
    CP_QT *made = CP_QT_CREATE_FROM_FILE(0, &spec, nullptr, 0);
    if (!made) return nullptr;
    CP_QT_VISUAL_CONTEXT vc{};
    vc.kind = CP_QT_VC_OFFSCREEN;
    CP_QT_SET_PROPERTY(made, CP_QT_P_VISUAL, &vc, 0);
    CP_QT_SET_PROPERTY(made, CP_QT_P_ACTIVE, nullptr, 1);
    for (int i = 0; i < 100000 && !(made->movie && !made->pending && made->offscreen); i++) {
        _CP_ASYNC_TASKS();
        _CP_QT_IDLE(0);
    }
    if (made->movie && made->offscreen) o = made;
    return o;
}

void BM_DvIdlePassOffscreen(benchmark::State &st)
{
    CP_QT *o = dvObject();
    if (!o) return st.SkipWithError("no playback object");
    uint32_t i = 0;
    for (auto _ : st) {
        const uint32_t word = SMPTE_FRAMES2TIME(i++ % 10);
        CP_QT_DO(o, CP_QT_DO_GOTO, &word);
        while (o->pending) _CP_QT_IDLE_ONE(o);
    }
    st.SetItemsProcessed(st.iterations());
}

void BM_DvBareLibavcodec(benchmark::State &st)
{
    DvMovie &d = dvMovie();
    if (!d.m) return st.SkipWithError("no ffmpeg");
    const AVCodec *dec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
    AVCodecContext *c = avcodec_alloc_context3(dec);
    c->width = 720, c->height = 480;
    avcodec_open2(c, dec, nullptr);
    AVFrame *f = av_frame_alloc();
    AVPacket *pkt = av_packet_alloc();
    SwsContext *sws = nullptr;
    std::vector<uint8_t> px(720 * 4 * 480), buf(120000);
    const int fd = open(d.dv.c_str(), O_RDONLY);
    int64_t i = 0;
    for (auto _ : st) {
        const int64_t n = i++ % 10;
        (void)!pread(fd, buf.data(), buf.size(), off_t(n * 120000));
        av_new_packet(pkt, 120000);
        memcpy(pkt->data, buf.data(), buf.size());
        avcodec_send_packet(c, pkt);
        avcodec_receive_frame(c, f);
        sws = sws_getCachedContext(sws, f->width, f->height, AVPixelFormat(f->format), 720, 480, AV_PIX_FMT_ARGB,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
        uint8_t *dst[4] = {px.data()};
        int lines[4] = {720 * 4};
        sws_scale(sws, f->data, f->linesize, 0, f->height, dst, lines);
        av_packet_unref(pkt);
    }
    close(fd);
    st.SetItemsProcessed(st.iterations());
    sws_freeContext(sws);
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&c);
}

constexpr int32_t kMixRate = 44100, kMixFrames = 10 * kMixRate, kMixBlock = 4096;

// 10 s of a stereo tone at 44.1 kHz, big-endian.
const std::vector<uint8_t> &mixPcm()
{
    static std::vector<uint8_t> pcm;
    if (pcm.empty()) {
        pcm.resize(size_t(kMixFrames) * 4);
        for (int32_t i = 0; i < kMixFrames; i++) {
            const auto v = uint16_t(int16_t(12000 * std::sin(2 * M_PI * 1000 * i / double(kMixRate))));
            CORE_PUT_BE16(&pcm[4 * size_t(i)], v), CORE_PUT_BE16(&pcm[4 * size_t(i) + 2], v);
        }
    }
    return pcm;
}

void BM_MixThroughTheLayer(benchmark::State &st)
{
    MV_MOVIE m = nullptr;
    MV_TRACK t = nullptr;
    MV_MEDIA md = nullptr;
    if (MV_ENTER_MOVIES() || MV_NEW_MOVIE(&m)) return st.SkipWithError("no movie");
    MV_SET_MOVIE_TIME_SCALE(m, kMixRate);
    MV_NEW_MOVIE_TRACK(m, 0, 0, 0x100, &t);
    MV_NEW_TRACK_MEDIA(t, MV_SOUND_TYPE, kMixRate, nullptr, &md);
    MV_SOUND_DESC d{};
    d.format = MV_FOUR("twos"), d.channels = 2, d.sampleSize = 16, d.sampleRate = uint32_t(kMixRate) << 16, d.bytesPerFrame = 4;
    MV_ADD_MEDIA_SAMPLE(md, mixPcm().data(), 4, 1, MV_SOUND_DESC_MAKE(d), kMixFrames, true, nullptr);
    MV_INSERT_MEDIA_INTO_TRACK(t, 0, 0, kMixFrames, MV_FIXED_ONE);
    std::vector<uint8_t> out(size_t(kMixBlock) * 4);
    for (auto _ : st) {
        MV_AUDIO_EXTRACTION *x = nullptr;
        MV_MOVIE_AUDIO_EXTRACTION_BEGIN(m, &x);
        for (bool end = false; !end;) {
            uint32_t n = kMixBlock;
            if (MV_MOVIE_AUDIO_EXTRACTION_FILL_BUFFER(x, out.data(), &n, &end) || !n) break;
            benchmark::DoNotOptimize(out.data());
        }
        MV_MOVIE_AUDIO_EXTRACTION_END(x);
    }
    st.SetItemsProcessed(st.iterations());
    MV_DISPOSE_MOVIE(m);
    MV_EXIT_MOVIES();
}

void BM_MixBareSwresample(benchmark::State &st)
{
    const std::vector<uint8_t> &pcm = mixPcm();
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    std::vector<int16_t> in(size_t(kMixBlock) * 2), res(size_t(kMixBlock) * 4);
    std::vector<uint8_t> out(res.size() * 2);
    for (auto _ : st) {
        SwrContext *swr = nullptr;
        swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 48000, &stereo, AV_SAMPLE_FMT_S16, kMixRate, 0, nullptr);
        swr_init(swr);
        for (int32_t at = 0, n = 1; n; at += n) {   // a block of none drains the tail
            n = std::min(kMixBlock, kMixFrames - at);
            for (int32_t i = 0; i < 2 * n; i++) in[size_t(i)] = int16_t(CORE_GET_BE16(&pcm[4 * size_t(at) + 2 * size_t(i)]));
            const auto *src = reinterpret_cast<const uint8_t *>(in.data());
            auto *dst = reinterpret_cast<uint8_t *>(res.data());
            const int got = swr_convert(swr, &dst, kMixBlock * 2, n ? &src : nullptr, n);
            for (int i = 0; i < 2 * got; i++) CORE_PUT_BE16(&out[2 * size_t(i)], uint16_t(res[size_t(i)]));
            benchmark::DoNotOptimize(out.data());
        }
        swr_free(&swr);
    }
    st.SetItemsProcessed(st.iterations());
}

constexpr int kFrames = 250, kWidth = 720, kHeight = 480;   // the playback benchmarks' movies

// The movie of a codec, made once; "" when ffmpeg failed.
std::string playMovie(const std::string &name, const std::string &codec)
{
    const std::string path = tempDir() + "/" + name + ".mov";
    static std::vector<std::string> made;
    for (const std::string &m : made)
        if (m == path) return path;
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v " +
                            std::to_string(kFrames) + " " + codec + " " + path;
    if (std::system(cmd.c_str()) != 0) return "";
    made.push_back(path);
    return path;
}

const std::string &dvFile()
{
    static const std::string p = playMovie("dv", "-c:v dvvideo -pix_fmt yuv411p");
    return p;
}

const std::string &h264File()
{
    static const std::string p = playMovie("h264", "-c:v libx264 -pix_fmt yuv420p");
    return p;
}

void throughTheLayer(benchmark::State &st, const std::string &file)
{
    if (file.empty()) return st.SkipWithError("no ffmpeg");
    MV_ENTER_MOVIES();
    MV_MOVIE m = nullptr;
    if (MV_NEW_MOVIE_FROM_FILE(file, 0, &m) != 0) return st.SkipWithError("the movie does not open");
    std::vector<uint8_t> px(size_t(kWidth) * 4 * kHeight);
    const MV_PIXELS out{px.data(), kWidth * 4, kWidth, kHeight, MV_PIXELS_32};
    int drawn = 0;
    for (auto _ : st) {
        drawn = 0;
        for (int n = 0; n < kFrames; n++) {
            const int64_t at = MV_CONVERT_TIME_SCALE(int64_t(n) * 1001 + 500, 30000, m->timeScale);   // mid-frame
            drawn += MV_GET_MOVIE_FRAME(m, at, &out) == 0;
        }
        benchmark::DoNotOptimize(px.data());
    }
    if (drawn != kFrames) st.SkipWithError("frames not drawn");
    st.SetItemsProcessed(st.iterations() * kFrames);
    MV_DISPOSE_MOVIE(m);
}

void bareLibav(benchmark::State &st, const std::string &file)
{
    if (file.empty()) return st.SkipWithError("no ffmpeg");
    // Opened once, as ours: each iteration goes back to the start.
    AVFormatContext *fc = nullptr;
    if (avformat_open_input(&fc, file.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(fc, nullptr) < 0)
        return st.SkipWithError("the file does not open");
    const AVStream *vs = fc->streams[0];
    const AVCodec *dec = avcodec_find_decoder(vs->codecpar->codec_id);
    AVCodecContext *c = avcodec_alloc_context3(dec);
    avcodec_parameters_to_context(c, vs->codecpar);
    c->thread_count = 0;   // as the layer's decoders: the library chooses
    avcodec_open2(c, dec, nullptr);
    AVFrame *f = av_frame_alloc();
    AVPacket *pkt = av_packet_alloc();
    SwsContext *sws = nullptr;
    std::vector<uint8_t> px(size_t(kWidth) * 4 * kHeight);
    int decoded = 0;
    const auto take = [&] {
        while (avcodec_receive_frame(c, f) == 0) {
            sws = sws_getCachedContext(sws, f->width, f->height, AVPixelFormat(f->format), kWidth, kHeight,
                                       AV_PIX_FMT_ARGB, SWS_BILINEAR, nullptr, nullptr, nullptr);
            uint8_t *dst[4] = {px.data()};
            int lines[4] = {kWidth * 4};
            sws_scale(sws, f->data, f->linesize, 0, f->height, dst, lines);
            decoded++;
        }
    };
    for (auto _ : st) {
        av_seek_frame(fc, 0, 0, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(c);
        decoded = 0;
        while (av_read_frame(fc, pkt) >= 0) {
            if (pkt->stream_index == 0) avcodec_send_packet(c, pkt);
            av_packet_unref(pkt);
            take();
        }
        avcodec_send_packet(c, nullptr);
        take();
        benchmark::DoNotOptimize(px.data());
    }
    if (decoded != kFrames) st.SkipWithError("frames not decoded");
    st.SetItemsProcessed(st.iterations() * kFrames);
    sws_freeContext(sws);
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&c);
    avformat_close_input(&fc);
}

void BM_Dv250ThroughTheLayer(benchmark::State &st) { throughTheLayer(st, dvFile()); }
void BM_Dv250BareLibav(benchmark::State &st) { bareLibav(st, dvFile()); }
void BM_H264_250ThroughTheLayer(benchmark::State &st) { throughTheLayer(st, h264File()); }
void BM_H264_250BareLibav(benchmark::State &st) { bareLibav(st, h264File()); }

}  // namespace

BENCHMARK(BM_DescribeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DescribeLibav)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DvThroughTheLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DvBareLibavcodec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DvIdlePassOffscreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixThroughTheLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixBareSwresample)->Unit(benchmark::kMillisecond);
KELD_BENCH_RATIO("BM_MixThroughTheLayer", "BM_MixBareSwresample", "10 s of 44.1 kHz stereo mixed to 48 kHz / bare swr_convert");
KELD_BENCH_RATIO("BM_DescribeOurs", "BM_DescribeLibav", "describe a sparse 10 GB movie / avformat_open_input");
KELD_BENCH_RATIO("BM_DvThroughTheLayer", "BM_DvBareLibavcodec", "DV25 frames through the layer / bare libavcodec");
KELD_BENCH_RATIO("BM_DvIdlePassOffscreen", "BM_DvBareLibavcodec", "DV25 frames drawn by the idle pass / bare libavcodec");
BENCHMARK(BM_Dv250ThroughTheLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dv250BareLibav)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_H264_250ThroughTheLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_H264_250BareLibav)->Unit(benchmark::kMillisecond);
KELD_BENCH_RATIO("BM_Dv250ThroughTheLayer", "BM_Dv250BareLibav", "250 DV25 frames drawn by the layer / libav's own decode");
KELD_BENCH_RATIO("BM_H264_250ThroughTheLayer", "BM_H264_250BareLibav", "250 H.264 frames drawn by the layer / libav's own decode");
KELD_BENCH_MAIN()
