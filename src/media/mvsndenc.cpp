/*
 * mvsndenc.cpp -- MV_SOUND_ENCODER_*: sound compression over libavcodec
 * (mvsndenc.h). Samples pass through host-order 16-bit and libswresample
 * into the encoder's own sample format.
 */
#include "media/mvsndenc.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "core/msgqueue.h"
#include "media/movie.h"

namespace {

struct CodecRow {
    uint32_t codec;
    AVCodecID id;
    uint32_t packetBytesPerChannel;   // fixed packets; 0 variable
};
const CodecRow kCodecs[] = {
    {MV_FOUR("ima4"), AV_CODEC_ID_ADPCM_IMA_QT, 34},
    {MV_FOUR("ulaw"), AV_CODEC_ID_PCM_MULAW, 0},
    {MV_FOUR("alaw"), AV_CODEC_ID_PCM_ALAW, 0},
    {MV_FOUR("MPA3"), AV_CODEC_ID_MP3, 0},
};
// An MPEG layer III packet's bound: 1.25 bytes a sample and 7200 besides.
constexpr uint32_t kMp3Slack = 7200;

// The result points into the static table, so an encoder can keep it for its whole life. Null
// means a codec outside the table.
const CodecRow *rowOf(uint32_t codec)
{
    for (const CodecRow &r : kCodecs)
        if (r.codec == codec) return &r;
    return nullptr;
}

int32_t fail(const char *text, int32_t code, const char *info)
{
    CP_CORE_ERRORC(text, code, info);
    return code;
}

}   // namespace

// Everything OPEN allocates hangs here and is released by CLOSE. frame, packet and in are reused
// from packet to packet.
struct MV_SOUND_ENCODER {
    const CodecRow *row = nullptr;
    AVCodecContext *ctx = nullptr;
    SwrContext *swr = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    MV_SOUND_FORMAT from{};
    uint32_t frameSize = 0;   // frames a packet; 0 any
    std::vector<int16_t> in;
};

int32_t MV_SOUND_ENCODER_AVAILABLE(uint32_t codec)
{
    const CodecRow *r = rowOf(codec);
    return r && avcodec_find_encoder(r->id) ? 1 : 0;
}

int32_t MV_SOUND_ENCODER_OPEN(const MV_SOUND_FORMAT &from, uint32_t codec, MV_SOUND_ENCODER **out)
{
    if (!out) return fail("No place for the sound encoder", MV_ERR_PARAM, "MV_SOUND_ENCODER_OPEN");
    *out = nullptr;
    const CodecRow *row = rowOf(codec);
    const AVCodec *enc = row ? avcodec_find_encoder(row->id) : nullptr;
    if (!enc) return fail("No encoder for this sound codec in this build", MV_ERR_PARAM, "MV_SOUND_ENCODER_OPEN");
    if (!MV_SOUND_BYTES_PER_SAMPLE(from.format) || from.rate < 1000 || from.rate > 384000 || from.channels < 1 ||
        from.channels > 8)
        return fail("A sound format no encoder takes", MV_ERR_PARAM, "MV_SOUND_ENCODER_OPEN");
    auto *e = new MV_SOUND_ENCODER;
    e->row = row;
    e->from = from;
    e->ctx = avcodec_alloc_context3(enc);
    e->frame = av_frame_alloc();
    e->packet = av_packet_alloc();
    int rc = e->ctx && e->frame && e->packet ? 0 : AVERROR(ENOMEM);
    if (rc >= 0) {
        // The encoder's first listed sample format is taken, and swr bridges from 16-bit to it. An
        // encoder that lists none gets 16-bit.
        e->ctx->sample_fmt = enc->sample_fmts ? enc->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        e->ctx->sample_rate = from.rate;
        // Format, rate and layout must be in the context before avcodec_open2. frame_size is read
        // only afterwards, because the encoder sets it while opening.
        av_channel_layout_default(&e->ctx->ch_layout, from.channels);
        rc = avcodec_open2(e->ctx, enc, nullptr);
    }
    if (rc >= 0) {
        const bool variable = enc->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
        e->frameSize = variable ? 0 : uint32_t(std::max(e->ctx->frame_size, 0));
        // Layout and rate are the same on both sides, so only the sample format changes. No filter
        // is involved, and step frames in give step frames out, which ENCODE relies on.
        rc = swr_alloc_set_opts2(&e->swr, &e->ctx->ch_layout, e->ctx->sample_fmt, from.rate, &e->ctx->ch_layout,
                                 AV_SAMPLE_FMT_S16, from.rate, 0, nullptr);
    }
    if (rc >= 0) rc = swr_init(e->swr);
    if (rc < 0) {
        // CLOSE copes with members that are still null. enc belongs to the library and not to the
        // context, so its name can still be used in the message below.
        MV_SOUND_ENCODER_CLOSE(e);
        return fail("The sound encoder does not start", MV_ERR_PARAM, enc->name);
    }
    *out = e;
    return 0;
}

int32_t MV_SOUND_ENCODER_BUFFER_SIZES(const MV_SOUND_ENCODER *e, uint32_t targetBytes, uint32_t *inFrames,
                                      uint32_t *inBytes, uint32_t *outBytes)
{
    if (!e || !inFrames || !inBytes || !outBytes) return MV_ERR_PARAM;
    const auto channels = uint32_t(e->from.channels);
    const uint32_t frameBytes = channels * uint32_t(MV_SOUND_BYTES_PER_SAMPLE(e->from.format));
    uint32_t frames = targetBytes / frameBytes;
    // Rounds down to whole packets. For 'ima4' from stereo 'twos', 1000 bytes are 250 frames of 4
    // bytes; 250 % 64 is 58, which leaves 192 frames or 768 bytes.
    if (e->frameSize) frames -= frames % e->frameSize;
    if (!frames) return MV_ERR_BUFFER_SPACE;
    *inFrames = frames;
    *inBytes = frames * frameBytes;
    // Fixed packets give an exact size: 192 stereo 'ima4' frames are 3 packets of 34 bytes a
    // channel, 204 bytes. 'MPA3' gets a bound, 10080 for 1152 stereo frames, and the two PCM
    // codecs make one byte a sample.
    if (e->row->packetBytesPerChannel) *outBytes = frames / e->frameSize * e->row->packetBytesPerChannel * channels;
    else if (e->row->id == AV_CODEC_ID_MP3) *outBytes = frames * channels * 5 / 4 + kMp3Slack;
    else *outBytes = frames * channels;
    return 0;
}

void MV_SOUND_ENCODER_PARAMS(const MV_SOUND_ENCODER *e, std::vector<uint8_t> *out)
{
    out->clear();
    if (e && e->ctx->extradata && e->ctx->extradata_size > 0)
        out->assign(e->ctx->extradata, e->ctx->extradata + e->ctx->extradata_size);
}

// A call whose frames are not a multiple of the packet size puts silence at its end, so only the
// last call of a stream should do that. MV_SOUND_ENCODER_BUFFER_SIZES gives counts that divide
// evenly.
int32_t MV_SOUND_ENCODER_ENCODE(MV_SOUND_ENCODER *e, const uint8_t *in, uint32_t frames, std::vector<uint8_t> *out)
{
    if (!e || !out || (frames && !in)) return fail("No sound to encode", MV_ERR_PARAM, "MV_SOUND_ENCODER_ENCODE");
    const auto channels = uint32_t(e->from.channels);
    // Without a fixed packet size the whole input goes as one frame. With 64 a packet, 100 frames
    // are padded to 128. Zero frames give padded 0, so the loop is skipped and 0 returned; the
    // minimum of 1 avoids dividing by zero.
    const uint32_t step = e->frameSize ? e->frameSize : std::max<uint32_t>(frames, 1);
    const uint32_t padded = (frames + step - 1) / step * step;
    e->in.assign(size_t(padded) * channels, 0);
    MV_SOUND_TO_S16(e->from.format, in, frames * channels, e->in.data());
    for (uint32_t at = 0; at < padded; at += step) {
        // The encoder may still hold a reference to the last frame's buffer, so each round drops
        // ours and takes a new one instead of writing over it.
        av_frame_unref(e->frame);
        e->frame->format = e->ctx->sample_fmt;
        e->frame->nb_samples = int(step);
        e->frame->sample_rate = e->ctx->sample_rate;
        int rc = av_channel_layout_copy(&e->frame->ch_layout, &e->ctx->ch_layout);
        if (rc >= 0) rc = av_frame_get_buffer(e->frame, 0);
        const auto *src = reinterpret_cast<const uint8_t *>(e->in.data() + size_t(at) * channels);
        if (rc >= 0) rc = swr_convert(e->swr, e->frame->data, int(step), &src, int(step));
        if (rc >= 0) rc = avcodec_send_frame(e->ctx, e->frame);
        // One frame may yield no packet or several, so packets are taken until the encoder wants
        // more input. That state is AVERROR(EAGAIN), the normal way out of this loop and not a
        // failure.
        while (rc >= 0) {
            rc = avcodec_receive_packet(e->ctx, e->packet);
            if (rc < 0) break;
            // Packets are appended as they come, so those made before a failure stay in *out.
            out->insert(out->end(), e->packet->data, e->packet->data + e->packet->size);
            av_packet_unref(e->packet);
        }
        if (rc < 0 && rc != AVERROR(EAGAIN)) return fail("The sound encoder failed", MV_ERR_PARAM, e->ctx->codec->name);
    }
    return 0;
}

void MV_SOUND_ENCODER_CLOSE(MV_SOUND_ENCODER *e)
{
    if (!e) return;
    // Each of these library calls accepts a pointer to null, which lets OPEN use CLOSE on a
    // half-built encoder.
    swr_free(&e->swr);
    av_frame_free(&e->frame);
    av_packet_free(&e->packet);
    avcodec_free_context(&e->ctx);
    delete e;
}
