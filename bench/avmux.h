// bench/avmux.h: the libavformat peer of the recording benchmarks: frames
// already in memory written as one video stream, 25 a second, through a
// muxer into a file, and the file closed.
#pragma once
extern "C" {
#include <libavcodec/codec_id.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <string>

namespace keld_bench {

struct AvFrames {
    const uint8_t *first = nullptr;
    size_t stride = 0;     // from one frame to the next; 0: the same frame every time
    uint32_t size = 0;     // bytes a frame
    uint32_t count = 0;
};

// nullptr when written, else what failed.
inline const char *avMux(const std::string &path, const char *format, AVCodecID codec, int width, int height,
                         const AvFrames &frames)
{
    AVFormatContext *oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, format, path.c_str()) < 0) return "no muxer";
    AVStream *s = avformat_new_stream(oc, nullptr);
    if (!s) {
        avformat_free_context(oc);
        return "no stream";
    }
    s->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    s->codecpar->codec_id = codec;
    s->codecpar->width = width;
    s->codecpar->height = height;
    s->time_base = AVRational{1, 25};
    if (avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(oc, nullptr) < 0) {
        avio_closep(&oc->pb);
        avformat_free_context(oc);
        return "open failed";
    }
    const char *failed = nullptr;
    AVPacket *pkt = av_packet_alloc();
    for (uint32_t i = 0; pkt && i < frames.count && !failed; i++) {
        pkt->data = const_cast<uint8_t *>(frames.first + frames.stride * i);
        pkt->size = int(frames.size);
        pkt->stream_index = 0;
        pkt->pts = pkt->dts = av_rescale_q(i, AVRational{1, 25}, s->time_base);
        pkt->duration = av_rescale_q(1, AVRational{1, 25}, s->time_base);
        pkt->flags = AV_PKT_FLAG_KEY;
        if (av_write_frame(oc, pkt) < 0) failed = "write failed";
    }
    if (!pkt) failed = "no packet";
    av_packet_free(&pkt);
    av_write_trailer(oc);
    avio_closep(&oc->pb);
    avformat_free_context(oc);
    return failed;
}

}   // namespace keld_bench
