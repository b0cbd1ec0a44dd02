/*
 * mvcodec.cpp -- MV_COMPRESS_IMAGE (mvcodec.h).
 */
#include "media/mvcodec.h"

#include <algorithm>
#include <cstdio>

#include "core/msgqueue.h"
#include "media/mvdesc.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace {
struct Codec {
    uint32_t format;
    AVCodecID id;
    AVPixelFormat pix;
    int32_t width, height;   // 0: the source's
    int16_t depth;
    const char *name;
};
const Codec kCodecs[] = {
    {MV_FOUR("rle "), AV_CODEC_ID_QTRLE, AV_PIX_FMT_ARGB, 0, 0, 32, "Animation"},
    {MV_FOUR("rpza"), AV_CODEC_ID_RPZA, AV_PIX_FMT_RGB555LE, 0, 0, 16, "Video"},
    {MV_FOUR("jpeg"), AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ422P, 0, 0, 24, "Photo - JPEG"},
    {MV_FOUR("dvc "), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_YUV411P, 720, 480, 24, "DV - NTSC"},
    {MV_FOUR("dvcp"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_YUV420P, 720, 576, 24, "DV - PAL"},
};
const Codec *codecOf(uint32_t f)
{
    for (const Codec &c : kCodecs)
        if (c.format == f) return &c;
    return nullptr;
}
}  // namespace

static int32_t fail(const char *text, int32_t code, uint32_t codec)
{
    char info[24];
    snprintf(info, sizeof info, "codec %c%c%c%c", char(codec >> 24), char(codec >> 16), char(codec >> 8), char(codec));
    CP_CORE_ERRORC(text, code, info);
    return code;
}

int32_t MV_GET_MAX_COMPRESSION_SIZE(int32_t width, int32_t height, uint32_t codec, uint32_t *size)
{
    const Codec *c = codecOf(codec);
    if (!c || !size || width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return fail("No compressor for that image", MV_ERR_PARAM, codec);
    if (c->id == AV_CODEC_ID_DVVIDEO) *size = c->height == 480 ? 120000 : 144000;
    else *size = uint32_t(width) * uint32_t(height) * 5 + 4096;   // worse than raw 32-bit, with headers
    return 0;
}

int32_t MV_COMPRESS_IMAGE(const MV_PIXELS *src, uint32_t codec, uint32_t quality, std::vector<uint8_t> *data,
                          std::vector<uint8_t> *desc)
{
    const Codec *c = codecOf(codec);
    if (!c || !src || !src->base || src->format != MV_PIXELS_32 || src->width <= 0 || src->height <= 0 ||
        src->rowBytes < src->width * 4 || !data)
        return fail("No compressor for that image", MV_ERR_PARAM, codec);
    const AVCodec *enc = avcodec_find_encoder(c->id);
    if (!enc) return fail("This build has no such compressor", MV_ERR_PARAM, codec);
    const int32_t w = c->width ? c->width : src->width, h = c->height ? c->height : src->height;
    AVCodecContext *ctx = avcodec_alloc_context3(enc);
    AVFrame *f = av_frame_alloc();
    AVPacket *pkt = av_packet_alloc();
    ctx->width = w;
    ctx->height = h;
    ctx->pix_fmt = c->pix;
    ctx->time_base = {1001, 30000};
    if (c->id == AV_CODEC_ID_MJPEG) {
        // 0x400 best .. 0 worst, onto the quantiser scale 1 .. 31.
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
        ctx->global_quality = FF_QP2LAMBDA * int(31 - (std::min<uint32_t>(quality, 0x400) * 30) / 0x400);
    }
    int32_t rc = avcodec_open2(ctx, enc, nullptr) < 0 ? MV_ERR_PARAM : 0;
    f->format = c->pix, f->width = w, f->height = h;
    if (!rc && av_frame_get_buffer(f, 0) < 0) rc = MV_ERR_MEM_FULL;
    if (!rc) {
        f->quality = ctx->global_quality;
        SwsContext *sws = sws_getContext(src->width, src->height, AV_PIX_FMT_ARGB, w, h, c->pix, SWS_BICUBIC, nullptr, nullptr, nullptr);
        const uint8_t *in[4] = {src->base};
        const int lines[4] = {src->rowBytes};
        if (!sws) rc = MV_ERR_PARAM;
        else sws_scale(sws, in, lines, 0, src->height, f->data, f->linesize);
        sws_freeContext(sws);
    }
    if (!rc && (avcodec_send_frame(ctx, f) < 0 || avcodec_receive_packet(ctx, pkt) < 0)) rc = MV_ERR_BAD_FILE;
    if (!rc) {
        data->assign(pkt->data, pkt->data + pkt->size);
        if (desc) {
            MV_IMAGE_DESC d{};
            d.codec = codec;
            d.width = uint16_t(w);
            d.height = uint16_t(h);
            d.depth = c->depth;
            d.spatialQuality = std::min<uint32_t>(quality, 0x400);
            d.name = c->name;
            *desc = MV_IMAGE_DESC_MAKE(d);
        }
    }
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&ctx);
    return rc ? fail("The image could not be compressed", rc, codec) : 0;
}
