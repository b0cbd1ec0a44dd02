// bench/videomod_bench.cpp: 2 s of PAL DV (50 frames) to 360 x 288 'rpza',
// the video transcoder stream module against libavcodec and libswscale
// called directly in the same run.
//
// Ours: a source pushes the frames into the transcoder's 'dv25' input,
// waiting while more than two jobs are queued; its worker decodes, scales
// and compresses; the main thread delivers until every frame reached a
// sink. The peer: one decoder, one scaler and one encoder opened once, the
// same frames through them. Items are frames; real time is 25 a second.
#include <cstring>
#include <vector>

#include "ratio.h"
#include "core/strings.h"
#include "media/gvrvideo.h"
#include "media/mvcodec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace {
constexpr uint32_t kFrames = 50;
// Raised by the sink callback and set back to 0 at the start of each pass; the transcoder
// benchmark's last loop polls it to learn when a pass is done.
uint32_t sVideomodBenchFrames;

// PAL DV frames of a moving gradient, made by the movie layer's compression.
const std::vector<std::vector<uint8_t>> &dvFrames()
{
    // Built once, by whichever benchmark asks first, and then shared. Both ask before their timed
    // loop, so the making of the frames stays out of the results and both get the same bytes.
    static std::vector<std::vector<uint8_t>> frames = [] {
        std::vector<std::vector<uint8_t>> v;
        std::vector<uint8_t> argb(720 * 576 * 4);
        for (uint32_t k = 0; k < kFrames; k++) {
            for (uint32_t y = 0; y < 576; y++)
                for (uint32_t x = 0; x < 720; x++) {
                    uint8_t *p = &argb[(y * 720 + x) * 4];
                    // A constant first byte, then three channels cut to 8 bits. The second moves
                    // by 4 a frame and wraps: x = 300 in frame 10 gives 340, stored as 84.
                    p[0] = 0xFF, p[1] = uint8_t(x + 4 * k), p[2] = uint8_t(y), p[3] = uint8_t(x ^ y);
                }
            const MV_PIXELS px{argb.data(), 720 * 4, 720, 576, MV_PIXELS_32};
            std::vector<uint8_t> data;
            MV_COMPRESS_IMAGE(&px, CP_FOURCC("dvcp"), MV_QUALITY_NORMAL, &data, nullptr);
            v.push_back(data);
        }
        return v;
    }();
    return frames;
}

// Serves both sockets registered below. Only data calls count; every selector is answered with 1.
uint32_t videomodBenchSink(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *, uint32_t *, MEM_OBJ *, uintptr_t,
                           uint8_t *, uint32_t)
{
    if (selector == GVR_SEL_DATA) sVideomodBenchFrames++;
    return 1;
}

// The path is feed, the transcoder's socket 0, its socket 3, then sink. Connecting and describing
// happen before the clock starts.
void BM_TranscoderDvToRpza(benchmark::State &st)
{
    const auto &frames = dvFrames();
    MST_INIT();
    MST_REGISTER_TRANSCODER(gMST_VIDEO_TRANSCODER.proc, 0);
    MST_DESCRIPTION d{};
    MST_TRANSCODER_FIND_BY_KIND(MST_KIND_VIDEO_TRANSCODER, 0, 0, &d);
    GVR_SOCKET_SETUP so{}, si{};
    STR_C2P("Bench Deck", so.name);
    so.dataKind = CP_FOURCC("dv25");
    STR_C2P("Bench Sink", si.name);
    si.dataKind = CP_FOURCC("cvid");
    GVR_SOCKET *feed = GVR_SOCKET_REGISTER(0, GVR_DIR_OUTPUT, 2, &so, 0, videomodBenchSink, 0);
    GVR_SOCKET *sink = GVR_SOCKET_REGISTER(0, GVR_DIR_INPUT, 0, &si, 0, videomodBenchSink, 0);
    // The description holds serials, so the socket is looked up once here; the pointer is kept
    // because the feeding loop reads its overflow flag.
    GVR_SOCKET *input = _GVR_SOCKET_FROM_SERIAL(d.sockets[0].socket);
    GVR_ROUTER_SET_CROSS_BY_SOCKETS(0, feed, input);
    GVR_ROUTER_SET_CROSS_BY_SOCKETS(0, _GVR_SOCKET_FROM_SERIAL(d.sockets[3].socket), sink);
    DATA_DESCRIPTION desc{};
    desc.size = DD_SIZE;
    desc.dataType = CP_FOURCC("dv25");
    desc.subType = CP_FOURCC("sd50");
    desc.videoCodec = CP_FOURCC("dvcp");
    desc.width = 720;
    desc.height = 576;
    desc.pixelKind = 6;
    desc.frameRate = 25;
    GVR_SOCKET_DESCRIBE_DATA(feed, &desc, 0);
    _GVR_IDLE(0);
    _MST_IDLE_TASKS(0);
    for (auto _ : st) {
        sVideomodBenchFrames = 0;
        for (const auto &f : frames) {
            // The idle calls run at least once before each push, even with no overflow, so
            // finished frames move on while others are still being fed.
            do {
                _GVR_IDLE(0);
                _MST_IDLE_TASKS(0);
            } while (input->flags & GVR_SF_OVERFLOW);
            GVR_SOCKET_PUSH_DATA(feed, f.data(), uint32_t(f.size()), 6, nullptr);
        }
        // After the last push, jobs may still be under way; these turns bring them to the sink,
        // and their time belongs to the pass.
        while (sVideomodBenchFrames < kFrames) {
            _GVR_IDLE(0);
            _MST_IDLE_TASKS(0);
        }
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kFrames);
    // Both crosspoints are cleared before the sockets at their ends are unregistered. The input is
    // the transcoder's own, so only feed and sink are unregistered here.
    GVR_ROUTER_SET_CROSS_BY_SOCKETS(0, nullptr, input);
    GVR_ROUTER_SET_CROSS_BY_SOCKETS(0, nullptr, sink);
    _MST_IDLE_TASKS(0);
    GVR_SOCKET_UNREGISTER(&sink);
    GVR_SOCKET_UNREGISTER(&feed);
}

void BM_LibrariesDvToRpza(benchmark::State &st)
{
    const auto &frames = dvFrames();
    const AVCodec *dv = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
    const AVCodec *rpza = avcodec_find_encoder(AV_CODEC_ID_RPZA);
    AVCodecContext *dec = avcodec_alloc_context3(dv), *enc = avcodec_alloc_context3(rpza);
    avcodec_open2(dec, dv, nullptr);
    // Size, pixel format and time base have to be set before the encoder is opened. The decoder
    // needs none of this: the scaler takes its source size and format from each decoded frame.
    enc->width = 360;
    enc->height = 288;
    enc->pix_fmt = AV_PIX_FMT_RGB555LE;
    enc->time_base = {1, 25};
    avcodec_open2(enc, rpza, nullptr);
    AVFrame *in = av_frame_alloc(), *out = av_frame_alloc();
    out->format = AV_PIX_FMT_RGB555LE, out->width = 360, out->height = 288;
    // Allocates from the format and size just set, so those come first. The one picture is
    // refilled for each frame.
    av_frame_get_buffer(out, 0);
    AVPacket *pkt = av_packet_alloc();
    SwsContext *sws = nullptr;
    uint64_t bytes = 0;
    for (auto _ : st) {
        for (const auto &f : frames) {
            // The packet only borrows the vector's bytes: it has no buffer reference of its own,
            // so freeing it at the end leaves them alone.
            pkt->data = const_cast<uint8_t *>(f.data());
            pkt->size = int(f.size());
            if (avcodec_send_packet(dec, pkt) < 0 || avcodec_receive_frame(dec, in) < 0) continue;
            // Makes the context on the first frame, when sws is null, and hands the same one back
            // while size and format stay the same.
            sws = sws_getCachedContext(sws, in->width, in->height, AVPixelFormat(in->format), 360, 288,
                                       AV_PIX_FMT_RGB555LE, SWS_BILINEAR, nullptr, nullptr, nullptr);
            sws_scale(sws, in->data, in->linesize, 0, in->height, out->data, out->linesize);
            avcodec_send_frame(enc, out);
            AVPacket *o = av_packet_alloc();
            // Takes packets until the encoder has none ready and wants another frame; each is
            // unreferenced before the next is received.
            while (avcodec_receive_packet(enc, o) == 0) {
                bytes += uint64_t(o->size);
                av_packet_unref(o);
            }
            av_packet_free(&o);
        }
    }
    benchmark::DoNotOptimize(bytes);
    st.SetItemsProcessed(int64_t(st.iterations()) * kFrames);
    sws_freeContext(sws);
    av_packet_free(&pkt);
    av_frame_free(&in);
    av_frame_free(&out);
    avcodec_free_context(&dec);
    avcodec_free_context(&enc);
}
}   // namespace

// Wall time is what counts, as the transcoder's work runs on a worker thread that the main
// thread's CPU time would leave out.
BENCHMARK(BM_TranscoderDvToRpza)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibrariesDvToRpza)->Unit(benchmark::kMillisecond)->UseRealTime();
KELD_BENCH_RATIO("BM_TranscoderDvToRpza", "BM_LibrariesDvToRpza",
                 "2 s of PAL DV to 360 x 288 rpza (real time: 2000 ms) / the libraries direct");
KELD_BENCH_MAIN();
