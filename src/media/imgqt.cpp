/*
 * imgqt.cpp -- still images through the movie layer (imgqt.h): the peek
 * opens the file with the libraries' demuxers and reads its first video
 * stream's parameters; the exporters encode one picture with the format's
 * encoder and write its packet as the file.
 */
#include "media/imgqt.h"

#include <string>
#include <vector>

#include "core/files.h"
#include "core/msgqueue.h"
#include "draw/pixels.h"
#include "media/imgfile.h"
#include "platform/movielib.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// Peeks at and saves still pictures with FFmpeg's libraries. The peek demuxes just enough of a
// file to learn the size and depth of its first usable video stream. The save goes the other way:
// the format number picks a row of the exporter table, the row's encoder is looked up by name, the
// image is read line by line as red, green, blue, converted to the encoder's pixel format and
// encoded in memory, and only then is the file replaced with those bytes.
constexpr int32_t kQtErrParam = -50, kQtErrNoExporter = -2003;

struct QtExporter {
    int16_t format;
    const char *encoder;
    uint32_t fileType;
};
const QtExporter kQtExporters[] = {
    {11, "png", 0x504E4766},      // 'PNGf'
    {12, "tiff", 0x54494646},     // 'TIFF'
    {13, "mjpeg", CP_IMAGE_FT_JPEG},
    {14, "bmp", CP_IMAGE_FT_BMP},
    {15, "targa", CP_IMAGE_FT_TGA},
    {16, "jpeg2000", 0x6A703220}, // 'jp2 '
    {17, "dpx", 0x44505820},      // 'DPX '
    {18, "sunrast", 0x53554E20},  // 'SUN '
    {19, "pcx", 0x50435820},      // 'PCX '
    {20, "xwd", 0x58574420},      // 'XWD '
};

int16_t qtTypeOfBits(int bits)
{
    // The depth is an average over all planes, so yuv420p gives 12 bits and lands in type 9, as do
    // 8-bit, 48-bit and unknown (0) pictures.
    switch (bits) {
    case 24: return 6;
    case 32: return 7;
    case 16: return 5;
    default: return 9;
    }
}

// The encoded picture of an image, or false with a message.
bool qtEncode(CP_IMAGE *image, const AVCodec *codec, std::vector<uint8_t> *out)
{
    const int w = image->header.width, h = image->header.height;
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    // Everything is allocated before anything is tested, and later steps run only while ok holds,
    // so one release block at the end serves success and failure; FFmpeg's free calls accept null.
    AVFrame *rgb = av_frame_alloc(), *frame = av_frame_alloc();
    AVPacket *pkt = av_packet_alloc();
    SwsContext *sws = nullptr;
    bool ok = ctx && rgb && frame && pkt;
    const AVPixelFormat want = ok && codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_RGB24;
    if (ok) {
        ctx->width = w;
        ctx->height = h;
        ctx->pix_fmt = want;
        // avcodec_open2 refuses a video encoder without a time base, so even a still needs one.
        ctx->time_base = {1, 25};
        ctx->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
        rgb->format = AV_PIX_FMT_RGB24, rgb->width = w, rgb->height = h;
        frame->format = want, frame->width = w, frame->height = h;
        ok = avcodec_open2(ctx, codec, nullptr) >= 0 && av_frame_get_buffer(rgb, 0) >= 0 &&
             av_frame_get_buffer(frame, 0) >= 0;
    }
    // Rows are placed linesize apart, not 3 * w, since FFmpeg may pad them for alignment.
    for (int y = 0; ok && y < h; y++)
        ok = GDI_GET_SCANLINE_DATA(2, y, image->pixels, rgb->data[0] + size_t(y) * size_t(rgb->linesize[0])) != 0;
    if (ok) {
        sws = sws_getContext(w, h, AV_PIX_FMT_RGB24, w, h, want, SWS_POINT, nullptr, nullptr, nullptr);
        ok = sws && sws_scale(sws, rgb->data, rgb->linesize, 0, h, frame->data, frame->linesize) == h;
    }
    // The null frame says that no more follows, so an encoder that holds pictures back gives up
    // its packet; the loop below then drains it until nothing more comes.
    ok = ok && avcodec_send_frame(ctx, frame) >= 0 && avcodec_send_frame(ctx, nullptr) >= 0;
    while (ok && avcodec_receive_packet(ctx, pkt) >= 0) {
        out->insert(out->end(), pkt->data, pkt->data + pkt->size);
        av_packet_unref(pkt);
    }
    sws_freeContext(sws);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    av_frame_free(&rgb);
    avcodec_free_context(&ctx);
    if (!ok || out->empty()) {
        CP_CORE_ERRORC("[IMAGE] the movie layer's exporter failed", kQtErrParam, codec->name);
        return false;
    }
    return true;
}

}  // namespace

int32_t _CP_IMAGE_INIT_QT(void) { return QT_INSTALLED(); }

int32_t CP_IMAGE_EXT_PEEK_QT(const CP_FSSPEC *spec, CP_IMAGE_INFO *info)
{
    if (!spec || !info || !_CP_IMAGE_INIT_QT()) return 0;
    std::string path;
    if (FT_SPEC_TO_PATH(spec, path)) return 0;
    AVFormatContext *fc = nullptr;
    if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) {
        CP_CORE_ERRORC("[IMAGE] the movie layer cannot open the file", kQtErrParam, "CP_IMAGE_EXT_PEEK_QT");
        return 0;
    }
    int32_t rc = 0;
    // Some containers carry no size or pixel format in the header; this call reads into the
    // streams to find them.
    if (avformat_find_stream_info(fc, nullptr) >= 0) {
        for (unsigned i = 0; i < fc->nb_streams; i++) {
            const AVCodecParameters *p = fc->streams[i]->codecpar;
            if (p->codec_type != AVMEDIA_TYPE_VIDEO || p->width <= 0 || p->height <= 0) continue;
            // An unknown pixel format gives a null descriptor, which counts as 0 bits and so as
            // type 9.
            const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(AVPixelFormat(p->format));
            info->width = int16_t(p->width);
            info->height = int16_t(p->height);
            // A GIF's pixels index a table of at most 256 colours, whatever
            // the decoder unpacks them to.
            info->type = qtTypeOfBits(p->codec_id == AV_CODEC_ID_GIF ? 8 : d ? av_get_bits_per_pixel(d) : 0);
            rc = 1;
            break;
        }
    }
    if (!rc) CP_CORE_ERRORC("[IMAGE] the movie layer finds no picture", kQtErrParam, "CP_IMAGE_EXT_PEEK_QT");
    avformat_close_input(&fc);
    return rc;
}

int32_t CP_IMAGE_EXT_SAVE_QT(CP_IMAGE *image, const CP_FSSPEC *spec, uint32_t creator, int16_t format, int32_t)
{
    if (!image || !spec) return 0;
    const QtExporter *x = nullptr;
    for (const QtExporter &e : kQtExporters)
        if (e.format == format) x = &e;
    // An unknown format and an absent layer both leave codec null, so the single refusal below
    // covers them as well as an encoder the library was built without.
    const bool offered = x && (format < 16 ? QT_INSTALLED() : QT_4_INSTALLED());
    const AVCodec *codec = offered ? avcodec_find_encoder_by_name(x->encoder) : nullptr;
    if (!codec) {
        CP_CORE_ERRORC("[IMAGE] this build has no exporter for the file format", kQtErrNoExporter,
                       x ? x->encoder : "CP_IMAGE_EXT_SAVE_QT");
        return 0;
    }
    std::vector<uint8_t> bytes;
    if (!qtEncode(image, codec, &bytes)) return 0;
    // The old file is deleted only after encoding has succeeded, so a picture that fails to encode
    // leaves it in place.
    FT_DELETE(spec);
    CP_IMAGE_OUT f;
    if (!_CP_IMAGE_OUT_OPEN(&f, spec, creator, x->fileType, "CP_IMAGE_EXT_SAVE_QT")) return 0;
    _CP_IMAGE_OUT_WRITE(&f, bytes.data(), uint32_t(bytes.size()));
    return _CP_IMAGE_OUT_CLOSE(&f);
}
