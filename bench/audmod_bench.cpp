// bench/audmod_bench.cpp: 60 s of 48 kHz 16-bit stereo to IMA ADPCM, the
// audio transcoder stream module against libswresample and libavcodec
// called directly in the same run.
//
// Ours: a source pushes the minute in blocks of 1920 frames (40 ms) into
// the transcoder's input, waiting while it holds data back; its worker converts 4800-frame chunks and pushes
// them out; the main thread delivers until every packet reached a sink.
// The peer: the same samples through swr_convert into planar frames of 64
// and avcodec_send_frame / avcodec_receive_packet. Items are sample frames.
#include <cmath>
#include <cstring>
#include <vector>

#include "ratio.h"
#include "core/byteorder.h"
#include "core/strings.h"
#include "media/gvrxcode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace {
constexpr uint32_t kRate = 48000, kSeconds = 60, kFrames = kRate * kSeconds, kBlock = 1920, kChunk = 4800;
constexpr uint32_t kPacketFrames = 64, kPacketBytes = 68;
uint64_t sAudmodBenchBytes;

const std::vector<uint8_t> &minute()
{
    static std::vector<uint8_t> b = [] {
        std::vector<uint8_t> v(size_t(kFrames) * 4);
        for (uint32_t f = 0; f < kFrames; f++)
            for (uint32_t c = 0; c < 2; c++)
                CORE_PUT_BE16(&v[(size_t(f) * 2 + c) * 2],
                              uint16_t(int16_t(12000 * std::sin(2 * M_PI * 440.0 * f / kRate + c))));
        return v;
    }();
    return b;
}

uint32_t audmodBenchSink(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *, uint32_t *size, MEM_OBJ *,
                         uintptr_t, uint8_t *, uint32_t)
{
    if (selector == GVR_SEL_DATA) sAudmodBenchBytes += *size;
    return 1;
}

DATA_DESCRIPTION audmodBenchDesc(uint32_t compression, uint32_t frames)
{
    DATA_DESCRIPTION d{};
    d.size = DD_SIZE;
    d.dataType = CP_FOURCC("radi");
    d.channels = 2;
    d.sampleBits = 16;
    d.sampleSize = 4;
    d.soundCompression = compression;
    d.sampleRate = kRate << 16;
    d.audioFramesPerSample = frames;
    d.audioBytesPerSample = frames * 4;
    return d;
}

void BM_TranscoderIma4(benchmark::State &st)
{
    const std::vector<uint8_t> &in = minute();
    MST_INIT();
    const uint32_t id = MST_REGISTER_TRANSCODER(gMST_AUDIO_CODEC.proc, 0);
    MST_DESCRIPTION d{};
    MST_TRANSCODER_FIND_BY_KIND(MST_KIND_AUDIO_CODEC, 0, 0, &d);
    DATA_DESCRIPTION target = audmodBenchDesc(CP_FOURCC("ima4"), 0);
    MST_TRANSCODER_SET_PROPERTY(id, MST_XCODE_DESC, &target);
    GVR_SOCKET_SETUP so{}, si{};
    STR_C2P("Bench Feed", so.name);
    so.dataKind = si.dataKind = CP_FOURCC("radi");
    STR_C2P("Bench Sink", si.name);
    si.dataKind = CP_FOURCC("cadi");
    GVR_SOCKET *feed = GVR_SOCKET_REGISTER(0, GVR_DIR_OUTPUT, 2, &so, 0, audmodBenchSink, 0);
    GVR_SOCKET *sink = GVR_SOCKET_REGISTER(0, GVR_DIR_INPUT, 0, &si, 0, audmodBenchSink, 0);
    const DATA_DESCRIPTION desc = audmodBenchDesc(CP_FOURCC("twos"), kChunk);
    GVR_SOCKET_DESCRIBE_DATA(feed, &desc, 0);
    _GVR_IDLE(0);
    GVR_ROUTER_SET_CROSS_BY_SOCKETS(0, _GVR_SOCKET_FROM_SERIAL(d.sockets[1].socket), sink);
    GVR_ROUTER_SET_CROSS_BY_SOCKETS(0, feed, _GVR_SOCKET_FROM_SERIAL(d.sockets[0].socket));
    const uint64_t want = uint64_t(kFrames) / kPacketFrames * kPacketBytes;
    const GVR_SOCKET *input = _GVR_SOCKET_FROM_SERIAL(d.sockets[0].socket);
    for (auto _ : st) {
        sAudmodBenchBytes = 0;
        for (uint32_t f = 0; f < kFrames; f += kBlock) {
            // A source that waits while the transcoder holds data back.
            do {
                _GVR_IDLE(0);
                _MST_IDLE_TASKS(0);
            } while (input->flags & GVR_SF_OVERFLOW);
            GVR_SOCKET_PUSH_DATA(feed, &in[size_t(f) * 4], kBlock * 4, 6, nullptr);
        }
        while (sAudmodBenchBytes < want) {
            _GVR_IDLE(0);
            _MST_IDLE_TASKS(0);
        }
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kFrames);
    GVR_ROUTER_SET_CROSS_BY_SOCKETS(0, nullptr, _GVR_SOCKET_FROM_SERIAL(d.sockets[0].socket));
    _MST_IDLE_TASKS(0);
    GVR_SOCKET_UNREGISTER(&sink);
    GVR_SOCKET_UNREGISTER(&feed);
}

void BM_LibrariesIma4(benchmark::State &st)
{
    const std::vector<uint8_t> &in = minute();
    const AVCodec *enc = avcodec_find_encoder(AV_CODEC_ID_ADPCM_IMA_QT);
    AVCodecContext *ctx = avcodec_alloc_context3(enc);
    ctx->sample_fmt = enc->sample_fmts[0];
    ctx->sample_rate = kRate;
    av_channel_layout_default(&ctx->ch_layout, 2);
    avcodec_open2(ctx, enc, nullptr);
    SwrContext *swr = nullptr;
    swr_alloc_set_opts2(&swr, &ctx->ch_layout, ctx->sample_fmt, kRate, &ctx->ch_layout, AV_SAMPLE_FMT_S16, kRate, 0,
                        nullptr);
    swr_init(swr);
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    std::vector<int16_t> host(size_t(kFrames) * 2);
    uint64_t bytes = 0;
    for (auto _ : st) {
        bytes = 0;
        for (size_t i = 0; i < host.size(); i++) host[i] = int16_t(CORE_GET_BE16(&in[i * 2]));
        for (uint32_t f = 0; f < kFrames; f += kPacketFrames) {
            av_frame_unref(frame);
            frame->format = ctx->sample_fmt;
            frame->nb_samples = kPacketFrames;
            av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
            av_frame_get_buffer(frame, 0);
            const auto *src = reinterpret_cast<const uint8_t *>(&host[size_t(f) * 2]);
            swr_convert(swr, frame->data, kPacketFrames, &src, kPacketFrames);
            avcodec_send_frame(ctx, frame);
            while (avcodec_receive_packet(ctx, packet) == 0) {
                bytes += uint64_t(packet->size);
                av_packet_unref(packet);
            }
        }
    }
    benchmark::DoNotOptimize(bytes);
    st.SetItemsProcessed(int64_t(st.iterations()) * kFrames);
    av_packet_free(&packet);
    av_frame_free(&frame);
    swr_free(&swr);
    avcodec_free_context(&ctx);
}
}   // namespace

BENCHMARK(BM_TranscoderIma4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibrariesIma4)->Unit(benchmark::kMillisecond)->UseRealTime();
KELD_BENCH_RATIO("BM_TranscoderIma4/real_time", "BM_LibrariesIma4/real_time", "60 s of 48 kHz stereo to IMA ADPCM / the libraries direct");
KELD_BENCH_MAIN();
