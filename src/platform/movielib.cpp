/*
 * movielib.cpp -- QT_: the movie layer's presence, asked of the libraries.
 *
 * The libraries are linked, but the shared objects found at run time may be
 * of another major version than the headers (a mismatch means another
 * interface: we treat it as no movie layer at all). Still images are
 * written through the image muxer; the later exporters each need their
 * encoder, which a trimmed library build may leave out.
 */
#include "platform/movielib.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

// The encoders of the later exporters (file formats 16 to 20 of the
// export menu: JPEG 2000, DPX, Sun Raster, PCX, XWD).
static const AVCodecID kLaterEncoders[] = {
    AV_CODEC_ID_JPEG2000, AV_CODEC_ID_DPX, AV_CODEC_ID_SUNRAST, AV_CODEC_ID_PCX, AV_CODEC_ID_XWD,
};

int32_t _QT_LEVEL(void)
{
    if (AV_VERSION_MAJOR(avformat_version()) != LIBAVFORMAT_VERSION_MAJOR ||
        AV_VERSION_MAJOR(avcodec_version()) != LIBAVCODEC_VERSION_MAJOR ||
        AV_VERSION_MAJOR(avutil_version()) != LIBAVUTIL_VERSION_MAJOR)
        return 0;
    if (!av_guess_format("image2", nullptr, nullptr)) return 0;
    for (const AVCodecID id : kLaterEncoders)
        if (!avcodec_find_encoder(id)) return 3;
    return 4;
}

QT_LEVEL_PROBE gQT_LEVEL_PROBE = _QT_LEVEL;

int32_t QT_INSTALLED(void) { return gQT_LEVEL_PROBE && gQT_LEVEL_PROBE() >= 3 ? 1 : 0; }
int32_t QT_4_INSTALLED(void) { return gQT_LEVEL_PROBE && gQT_LEVEL_PROBE() >= 4 ? 1 : 0; }
