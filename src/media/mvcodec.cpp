/*
 * mvcodec.cpp -- MV_COMPRESS_IMAGE and the open compressor (mvcodec.h).
 */
#include "media/mvcodec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "media/mvdesc.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {
// Compresses 32-bit ARGB pictures into single samples with matching image descriptions, and opens
// decoders for descriptions that already exist. The compressing side is driven by kCodecs: a codec
// absent from that table is refused before any library object is made. MV_COMPRESS_IMAGE is one
// pass through the sequence calls, begin, one frame, end, and the handle made by begin owns its
// encoder context, frame, packet and scaler until end frees them. A picture is scaled into the
// encoder's pixel format, sent, received back as one packet and copied out to the caller. The
// decoding side does not use the table; it relies on the library's own movie tags.
struct Codec {
    uint32_t format;
    AVCodecID id;
    AVPixelFormat pix;
    int32_t width, height;   // 0: the source's
    int16_t depth;
    const char *name;
    AVRational frameTime = {1001, 30000};   // DV picks its profile by it
    uint32_t frameBytes = 0;                // a DV frame's fixed size
};
// A row with zero width and height encodes at the source's size. The DV rows fix the size, so
// pictures are scaled to it, and their frameBytes is the exact sample size. The pixel format has
// to be one the encoder accepts, or avcodec_open2 refuses the row.
const Codec kCodecs[] = {
    {MV_FOUR("rle "), AV_CODEC_ID_QTRLE, AV_PIX_FMT_ARGB, 0, 0, 32, "Animation"},
    {MV_FOUR("rpza"), AV_CODEC_ID_RPZA, AV_PIX_FMT_RGB555LE, 0, 0, 16, "Video"},
    {MV_FOUR("jpeg"), AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ422P, 0, 0, 24, "Photo - JPEG"},
    {MV_FOUR("dvc "), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_YUV411P, 720, 480, 24, "DV - NTSC", {1001, 30000}, 120000},
    {MV_FOUR("dvcp"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_YUV420P, 720, 576, 24, "DV - PAL", {1, 25}, 144000},
    {MV_FOUR("dvh6"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_YUV422P, 1280, 1080, 24, "DVCPRO HD 1080i60", {1001, 30000},
     480000},
    {MV_FOUR("dvhp"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_YUV422P, 960, 720, 24, "DVCPRO HD 720p60", {1001, 60000},
     240000},
    {MV_FOUR("dvhq"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_YUV422P, 960, 720, 24, "DVCPRO HD 720p50", {1, 50}, 288000},
};
// Points into the constant table, which is why a compressor can keep the pointer for its whole
// life.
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

// Needs no open compressor. On bad arguments *size is left as it was.
int32_t MV_GET_MAX_COMPRESSION_SIZE(int32_t width, int32_t height, uint32_t codec, uint32_t *size)
{
    const Codec *c = codecOf(codec);
    // The bound of 16384 keeps the product below inside 32 bits: 16384 * 16384 * 5 + 4096 is
    // 1342181376.
    if (!c || !size || width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return fail("No compressor for that image", MV_ERR_PARAM, codec);
    // DV ignores the size asked for: 'dvc ' answers 120000 even for a 64 x 64 source, since the
    // picture is scaled up to the fixed frame.
    if (c->frameBytes) *size = c->frameBytes;
    else *size = uint32_t(width) * uint32_t(height) * 5 + 4096;   // worse than raw 32-bit, with headers
    return 0;
}

// Everything here but codec, which points into kCodecs, is owned and released by
// MV_COMPRESS_SEQUENCE_END.
struct MV_COMPRESSOR {
    const Codec *codec;
    AVCodecContext *ctx;
    AVFrame *frame;
    AVPacket *packet;
    SwsContext *sws;
    int32_t width, height;   // the compressed picture's
    uint32_t quality;
};

MV_COMPRESSOR *MV_COMPRESS_SEQUENCE_BEGIN(uint32_t codec, int32_t width, int32_t height, uint32_t quality)
{
    const Codec *c = codecOf(codec);
    if (!c || width <= 0 || height <= 0) {
        fail("No compressor for that image", MV_ERR_PARAM, codec);
        return nullptr;
    }
    const AVCodec *enc = avcodec_find_encoder(c->id);
    if (!enc) {
        fail("This build has no such compressor", MV_ERR_PARAM, codec);
        return nullptr;
    }
    // The three allocations are checked together afterwards. The scaler starts null and is made by
    // the first frame, when the source's size is known.
    auto *s = new MV_COMPRESSOR{c, avcodec_alloc_context3(enc), av_frame_alloc(), av_packet_alloc(), nullptr,
                                c->width ? c->width : width, c->height ? c->height : height, quality};
    AVCodecContext *ctx = s->ctx;
    int32_t rc = ctx && s->frame && s->packet ? 0 : MV_ERR_MEM_FULL;
    if (!rc) {
        ctx->width = s->width;
        ctx->height = s->height;
        ctx->pix_fmt = c->pix;
        // Must be set before avcodec_open2, because the DV encoder settles its profile while
        // opening.
        ctx->time_base = c->frameTime;
        ctx->gop_size = 1;   // every picture stands alone
        if (c->id == AV_CODEC_ID_MJPEG) {
            // 0x400 best .. 0 worst, onto the quantiser scale 1 .. 31.
            ctx->flags |= AV_CODEC_FLAG_QSCALE;
            // Values above 0x400 count as 0x400. The integer steps give 31 - 30 = 1 for 0x400, 31
            // - 15 = 16 for 0x200 and 31 for 0; the factor turns the quantiser into the library's
            // lambda units.
            ctx->global_quality = FF_QP2LAMBDA * int(31 - (std::min<uint32_t>(quality, 0x400) * 30) / 0x400);
        }
        if (avcodec_open2(ctx, enc, nullptr) < 0) rc = MV_ERR_PARAM;
    }
    AVFrame *f = s->frame;
    if (!rc) {
        f->format = c->pix, f->width = s->width, f->height = s->height;
        // The format and size set just above tell the library how large the planes must be. This
        // one buffer is reused for the whole run of pictures.
        if (av_frame_get_buffer(f, 0) < 0) rc = MV_ERR_MEM_FULL;
    }
    if (rc) {
        fail("The compressor could not be opened", rc, codec);
        // End copes with a half-built compressor and nulls s, so the return below hands back null.
        MV_COMPRESS_SEQUENCE_END(&s);
    }
    return s;
}

// Takes sources of varying size within one run; the compressed size stays the one fixed at begin.
// data and desc are written only once a packet has arrived, so a failure leaves them alone. desc
// may be null, data may not.
int32_t MV_COMPRESS_SEQUENCE_FRAME(MV_COMPRESSOR *s, const MV_PIXELS *src, std::vector<uint8_t> *data,
                                   std::vector<uint8_t> *desc)
{
    const uint32_t codec = s ? s->codec->format : 0;
    if (!s || !src || !src->base || src->format != MV_PIXELS_32 || src->width <= 0 || src->height <= 0 ||
        src->rowBytes < src->width * 4 || !data)
        return fail("No compressor for that image", MV_ERR_PARAM, codec);
    const Codec *c = s->codec;
    AVFrame *f = s->frame;
    // The encoder may still hold a reference to the buffer of the picture before. Drawing into it
    // without this call could alter data the encoder is using.
    int32_t rc = av_frame_make_writable(f) < 0 ? MV_ERR_MEM_FULL : 0;
    if (!rc) {
        // With the QSCALE flag the encoder takes its quantiser from the frame, so the context's
        // value has to be copied over for each picture.
        f->quality = s->ctx->global_quality;
        // Returns the same scaler while size and formats match, and otherwise frees it and makes
        // another. The result must go back into s->sws, as the old pointer may be dead.
        s->sws = sws_getCachedContext(s->sws, src->width, src->height, AV_PIX_FMT_ARGB, s->width, s->height, c->pix,
                                      SWS_BICUBIC, nullptr, nullptr, nullptr);
        const uint8_t *in[4] = {src->base};
        const int lines[4] = {src->rowBytes};
        if (!s->sws) rc = MV_ERR_PARAM;
        else sws_scale(s->sws, in, lines, 0, src->height, f->data, f->linesize);
    }
    // One picture in is expected to give one packet out. A call that yields no packet counts as a
    // failure.
    if (!rc && (avcodec_send_frame(s->ctx, f) < 0 || avcodec_receive_packet(s->ctx, s->packet) < 0))
        rc = MV_ERR_BAD_FILE;
    if (!rc) {
        // The bytes are copied before the unref, which may free the packet's buffer.
        data->assign(s->packet->data, s->packet->data + s->packet->size);
        av_packet_unref(s->packet);
        if (desc) {
            MV_IMAGE_DESC d{};
            d.codec = codec;
            // The encoded size, not the source's: a 640 x 480 source under 'dvcp' is described as
            // 720 x 576.
            d.width = uint16_t(s->width);
            d.height = uint16_t(s->height);
            d.depth = c->depth;
            d.spatialQuality = std::min<uint32_t>(s->quality, 0x400);
            d.name = c->name;
            *desc = MV_IMAGE_DESC_MAKE(d);
        }
    }
    return rc ? fail("The image could not be compressed", rc, codec) : 0;
}

void MV_COMPRESS_SEQUENCE_END(MV_COMPRESSOR **s)
{
    if (!s || !*s) return;
    // The library's free calls accept null members, which is what lets begin use this after a
    // failed allocation.
    av_packet_free(&(*s)->packet);
    av_frame_free(&(*s)->frame);
    avcodec_free_context(&(*s)->ctx);
    sws_freeContext((*s)->sws);
    delete *s;
    *s = nullptr;
}

int32_t MV_COMPRESS_IMAGE(const MV_PIXELS *src, uint32_t codec, uint32_t quality, std::vector<uint8_t> *data,
                          std::vector<uint8_t> *desc)
{
    // src is read for its size on the next step, before the frame call makes its full check of the
    // pixels.
    if (!codecOf(codec) || !src || src->width <= 0 || src->height <= 0)
        return fail("No compressor for that image", MV_ERR_PARAM, codec);
    MV_COMPRESSOR *s = MV_COMPRESS_SEQUENCE_BEGIN(codec, src->width, src->height, quality);
    // Begin has already queued its message, so none is added here.
    if (!s) return MV_ERR_PARAM;
    const int32_t rc = MV_COMPRESS_SEQUENCE_FRAME(s, src, data, desc);
    MV_COMPRESS_SEQUENCE_END(&s);
    return rc;
}

// The library's tags hold the first character in the low byte, ours in the high one: 'rle ' is
// 0x726C6520 here and 0x20656C72 as a tag. The table list must end in null.
int MV_VIDEO_DECODER_ID(uint32_t format)
{
    const AVCodecTag *const tables[] = {avformat_get_mov_video_tags(), nullptr};
    const unsigned tag = MKTAG(char(format >> 24), char(format >> 16), char(format >> 8), char(format));
    return av_codec_get_id(tables, tag);
}

// The caller owns the context returned and frees it with avcodec_free_context.
AVCodecContext *MV_OPEN_VIDEO_DECODER(const std::vector<uint8_t> &desc, int threads)
{
    const uint32_t format = MV_DESC_FORMAT(desc);
    char info[32];
    snprintf(info, sizeof info, "codec %c%c%c%c", char(format >> 24), char(format >> 16), char(format >> 8), char(format));
    const AVCodec *dec = avcodec_find_decoder(AVCodecID(MV_VIDEO_DECODER_ID(format)));
    if (!dec) {
        CP_CORE_ERRORC("No decoder for the video", MV_ERR_PARAM, info);
        return nullptr;
    }
    AVCodecContext *c = avcodec_alloc_context3(dec);
    if (!c) {
        CP_CORE_ERRORC("No memory for a video decoder", MV_ERR_MEM_FULL, info);
        return nullptr;
    }
    // Short descriptions are tolerated: fields that lie past the end keep the library's defaults.
    if (desc.size() >= 36) {
        c->width = (desc[32] << 8) | desc[33];
        c->height = (desc[34] << 8) | desc[35];
    }
    if (desc.size() >= 84) c->bits_per_coded_sample = (desc[82] << 8) | desc[83];   // 'rle ' and 'rpza' need it
    c->codec_tag = MKTAG(char(format >> 24), char(format >> 16), char(format >> 8), char(format));
    // The samples are uncompressed, so the byte order of the pixels has to be told to the decoder.
    if (format == MV_FOUR("2vuy")) c->pix_fmt = AV_PIX_FMT_UYVY422;
    // The extension atoms after the 86 bytes of the image description.
    for (size_t at = 86; at + 8 <= desc.size();) {
        const uint32_t size = CORE_GET_BE32(&desc[at]), type = CORE_GET_BE32(&desc[at + 4]);
        // A size under 8 would stall the walk and one past the end would read outside desc. Either
        // ends the walk, and what was found so far is kept.
        if (size < 8 || size > desc.size() - at) break;
        if ((type == MV_FOUR("avcC") || type == MV_FOUR("hvcC") || type == MV_FOUR("glbl")) && !c->extradata) {
            // The library requires zeroed padding behind the setup data, which its bit readers may
            // run into. The first setup atom wins; later ones are passed over.
            c->extradata = static_cast<uint8_t *>(av_mallocz(size - 8 + AV_INPUT_BUFFER_PADDING_SIZE));
            if (c->extradata) {
                memcpy(c->extradata, &desc[at + 8], size - 8);
                c->extradata_size = int(size - 8);
            }
        }
        at += size;
    }
    // Threads and setup data take effect at opening, so they are set before it.
    c->thread_count = threads;
    if (avcodec_open2(c, dec, nullptr) < 0) {
        avcodec_free_context(&c);
        CP_CORE_ERRORC("The video decoder does not open", MV_ERR_PARAM, info);
        return nullptr;
    }
    return c;
}
