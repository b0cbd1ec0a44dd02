/*
 * gvrvideo.cpp -- the video transcoder and monitor (gvrvideo.h).
 *
 * Sockets: "Video Transcoder #id" (or "Video Monitor #id") for the 'dv25',
 * 'mpeg' and 'cvid' inputs and the transcoder's 'cvid' output, all
 * instantiating. The private area holds the descriptions, flags and
 * counters; the worker, its job queue and the codecs live in a record of
 * their own (VideoWork) that the private area points to. That record
 * outlives the module when the module goes during a conversion: the
 * worker touches the module only under the push lock while stop is clear,
 * and its completion frees the record.
 *
 * The picture is an offscreen drawing context of the depth code's pixel
 * format (codes 1 to 9 the drawing formats, 10 '2vuy' started as video
 * black, 12 'v210'); decoded frames and 'cpgd' drawing-context inputs are
 * scaled straight into it. The decoder is the libraries' decoder for the
 * image description's codec, the encoder the movie layer's compression,
 * fed 32-bit pixels. The monitor hands its picture to the main thread
 * through one display token ('free', 'busy', 'done', 'copy').
 */
#include "media/gvrvideo.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>

#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "draw/pixels.h"
#include "media/dataformat.h"
#include "media/dvframe.h"
#include "media/mvcodec.h"
#include "media/mvplay.h"
#include "media/qtatom.h"
#include "media/qtpdisp.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr uint32_t kDv25 = CP_FOURCC("dv25");
constexpr uint32_t kMpeg = CP_FOURCC("mpeg");
constexpr uint32_t kCvid = CP_FOURCC("cvid");
constexpr uint32_t kDvc = CP_FOURCC("dvc ");
constexpr uint32_t kCpgd = DD_SUBTYPE_DRAWING;
// DVCPRO HD codecs describe their frames at the full raster whatever size
// the encoder was fed.
constexpr struct {
    uint32_t codec;
    uint16_t width, height;
} kForcedSizes[] = {{CP_FOURCC("dvh6"), 1920, 1080}, {CP_FOURCC("dvhp"), 1280, 720}, {CP_FOURCC("dvhq"), 1280, 720}};
constexpr uint32_t kMeta = CP_FOURCC("meta");
constexpr uint32_t kPushData = 6;
constexpr uint32_t kRefused = 4;
constexpr uint16_t kLines486 = 486, kLines480 = 480, kTopCut = 6;
constexpr uint16_t kImageDescSize = 86, kImageDescSwapped = 860;
constexpr int kAbortLookMs = 50;   // how often a waiting worker looks at its thread's abort   // the row calls' kind for alpha, red, green, blue

// The display token's states.
constexpr uint32_t kTokenFree = CP_FOURCC("free"), kTokenBusy = CP_FOURCC("busy");
constexpr uint32_t kTokenDone = CP_FOURCC("done"), kTokenCopy = CP_FOURCC("copy");

struct VideoJob {
    uint32_t size;
    MEM_OBJ *obj;
    uint8_t extra[GVR_SIZEOF_EXTRA];
    uint32_t extraArg;
    uint32_t flags;
    uint8_t meta[MST_VIDEO_META_BYTES];
};

// The worker, its queue, the display token and the codecs.
struct VideoPriv;
struct VideoWork {
    std::mutex lock;                // jobs, signals, stop, converting, token
    std::condition_variable wake;
    std::deque<VideoJob> jobs;
    uint32_t signals = 0;           // the semaphore's count
    bool stop = false;              // set under `push` too
    bool converting = false;        // a job is out of the queue
    uint32_t token = kTokenFree;    // monitor mode
    std::atomic<bool> frameReady{false};
    std::mutex push;                // held while the worker uses the module (below)
    VideoPriv *owner = nullptr;     // the module, cleared with stop: after that the worker never touches it
    bool monitor = false;
    std::atomic<uint32_t> converted{0}, pushed{0};
    std::mutex convert;             // held by a conversion; set-up and tear-down take it
    bool ready = false;             // set up (under `convert`): the worker's view of the state
    bool records = false;           // the input is drawing-context records (under `convert`)
    CP_ASYNC_REC *thread = nullptr;
    // Codecs and the picture (changed only under `convert`).
    AVCodecContext *dec = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *sws = nullptr;      // into the picture
    int swsFlags = SWS_BILINEAR;
    CPGDI picture{};                // pixelBase set while made
    AVFrame *yuv = nullptr;         // 10-bit planes of a 'v210' picture (worker)
    std::vector<uint8_t> argb;      // the worker's 32-bit rows
    MST_VIDEO_PLAN plan{};
    uint32_t encodeCodec = 0;       // 0: decode only
    MV_COMPRESSOR *encoder = nullptr;
    SwsContext *swsEncode = nullptr;
    uint32_t quality = 0x400;
    // The main thread's 32-bit copy of a YUV picture for the screen.
    CPGDI screen{};
    SwsContext *swsScreen = nullptr;
    AVFrame *yuvScreen = nullptr;
};

struct VideoPriv {
    GVR_SOCKET *dvIn, *mpegIn, *cvidIn, *output;
    DATA_DESCRIPTION inDesc, outDesc, wanted;
    uint8_t through, monitor, outputWasConnected, stopRequest, deinterlace, lockBuffers;
    CPWIND *window;
    uint32_t received, dropped;   // the worker counts its conversions and pushes
    uint32_t outConnections;
    uint32_t state;
    CPELEMENT *display;
    uint8_t settings[MST_VIDEO_SETTINGS_MAX];
    uint32_t settingsLength;
    VideoWork *work;
};

VideoPriv *videoOf(uintptr_t context)
{
    return reinterpret_cast<VideoPriv *>(reinterpret_cast<MST_TRANSCODER *>(context)->priv);
}

bool depthCodeMakesPicture(uint16_t code) { return (code >= 1 && code <= 10) || code == 12; }

/* ---- the picture ------------------------------------------------------------------------- */

bool yuvPicture(const CPGDI &g) { return g.pixelFormat == CP_QT_PF_2VUY || g.pixelFormat == CP_QT_PF_V210; }
bool argbPicture(const CPGDI &g) { return g.depth == 32 && !yuvPicture(g); }
bool indexedPicture(const CPGDI &g) { return g.depth < 16; }

// Copies between 32-bit rows of ours and a port of the drawing layer, which
// converts the depth (and scales, nearest pixel). The picture is entered
// for it: the copy reads the current port's colours, and drawing contexts
// draw one at a time.
void copyPort(CPGDI *picture, const RAS_PORT *from, RAS_PORT *to)
{
    const CP_RECT fromRect = from->bounds, toRect = to->bounds;
    CPGDISAVE save;
    GDI_ENTER(picture, &save);
    RAS_COPY_BITS(from, to, &fromRect, &toRect, RAS_SRC_COPY, nullptr, nullptr);
    GDI_LEAVE(picture, &save);
}

// A frame of planes, made again when its size changes; null when there is no memory.
AVFrame *planes(AVFrame **f, AVPixelFormat format, int width, int height)
{
    if (*f && ((*f)->width != width || (*f)->height != height)) av_frame_free(f);
    if (*f) return *f;
    *f = av_frame_alloc();
    if (!*f) return nullptr;
    (*f)->format = format, (*f)->width = width, (*f)->height = height;
    if (av_frame_get_buffer(*f, 0) < 0) av_frame_free(f);
    return *f;
}

// The picture's pixels from row `top` down, as the movie layer names them.
MV_PIXELS rowsOf(const CPGDI &g, int top, int width, int height)
{
    const uint32_t format = g.pixelFormat == CP_QT_PF_2VUY   ? uint32_t(MV_PIXELS_2VUY)
                            : g.pixelFormat == CP_QT_PF_V210 ? uint32_t(MV_PIXELS_V210)
                                                             : uint32_t(MV_PIXELS_32);
    return MV_PIXELS{g.pixelBase + ptrdiff_t(top) * g.rowBytes, g.rowBytes, width, height, format};
}

// Scales a source picture into the picture, its lines from plan.sourceTop
// drawn from plan.pictureTop down, in the picture's own pixel format.
bool scaleInto(VideoWork *w, const uint8_t *const src[4], const int srcLines[4], int srcWidth, int srcHeight,
               AVPixelFormat srcFormat)
{
    CPGDI &g = w->picture;
    const int top = std::min<int>(w->plan.sourceTop, srcHeight - 1);
    const int dstTop = std::min<int>(w->plan.pictureTop, w->plan.height - 1);
    const int width = w->plan.width, height = w->plan.height - dstTop;
    const AVPixFmtDescriptor *fd = av_pix_fmt_desc_get(srcFormat);
    const uint8_t *in[4] = {};
    for (int i = 0; i < 4 && src[i]; i++) {
        const int shift = (i == 1 || i == 2) && fd ? fd->log2_chroma_h : 0;
        in[i] = src[i] + (top >> shift) * srcLines[i];
    }
    AVPixelFormat to = AV_PIX_FMT_ARGB;
    uint8_t *out[4] = {g.pixelBase + ptrdiff_t(dstTop) * g.rowBytes};
    int outLines[4] = {g.rowBytes};
    AVFrame *yuv = nullptr;
    if (g.pixelFormat == CP_QT_PF_2VUY) {
        to = AV_PIX_FMT_UYVY422;
    } else if (g.pixelFormat == CP_QT_PF_V210) {
        to = AV_PIX_FMT_YUV422P10LE;
        if (!(yuv = planes(&w->yuv, to, width, height))) return false;
        for (int i = 0; i < 4; i++) out[i] = yuv->data[i], outLines[i] = yuv->linesize[i];
    } else if (g.depth == 16) {
        to = AV_PIX_FMT_RGB555BE;   // x1r5g5b5, big-endian
    } else if (indexedPicture(g)) {
        w->argb.resize(size_t(width) * height * 4);
        out[0] = w->argb.data();
        outLines[0] = width * 4;
    }
    w->sws = sws_getCachedContext(w->sws, srcWidth, srcHeight - top, srcFormat, width, height, to, w->swsFlags,
                                  nullptr, nullptr, nullptr);
    if (!w->sws) return false;
    sws_scale(w->sws, in, srcLines, 0, srcHeight - top, out, outLines);
    if (yuv) {
        const MV_PIXELS px = rowsOf(g, dstTop, width, height);
        MV_PACK_V210(yuv, &px);
    } else if (indexedPicture(g)) {
        RAS_PORT rows, below = *g.port;
        RAS_WRAP(w->argb.data(), int16_t(width), int16_t(height), width * 4, 32, &rows);
        below.base = g.pixelBase + ptrdiff_t(dstTop) * g.rowBytes;   // the picture from dstTop down
        below.bounds = below.clip = CP_RECT{0, 0, int16_t(height), int16_t(width)};
        copyPort(&g, &rows, &below);
    }
    return true;
}

// The picture as 32-bit rows into dst (rowBytes apart).
bool pictureToArgb(VideoWork *w, SwsContext **sws, AVFrame **yuv, uint8_t *dst, int rowBytes)
{
    CPGDI &g = w->picture;
    const int width = w->plan.width, height = w->plan.height;
    if (indexedPicture(g)) {
        RAS_PORT rows;
        RAS_WRAP(dst, int16_t(width), int16_t(height), rowBytes, 32, &rows);
        copyPort(&g, g.port, &rows);
        return true;
    }
    const uint8_t *in[4] = {g.pixelBase};
    int inLines[4] = {g.rowBytes};
    AVPixelFormat from = g.pixelFormat == CP_QT_PF_2VUY ? AV_PIX_FMT_UYVY422
                         : g.depth == 16                ? AV_PIX_FMT_RGB555BE
                                                        : AV_PIX_FMT_ARGB;
    if (g.pixelFormat == CP_QT_PF_V210) {
        from = AV_PIX_FMT_YUV422P10LE;
        AVFrame *f = planes(yuv, from, width, height);
        if (!f) return false;
        const MV_PIXELS px = rowsOf(g, 0, width, height);
        MV_UNPACK_V210(&px, f);
        for (int i = 0; i < 4; i++) in[i] = f->data[i], inLines[i] = f->linesize[i];
    }
    *sws = sws_getCachedContext(*sws, width, height, from, width, height, AV_PIX_FMT_ARGB, SWS_POINT, nullptr, nullptr,
                                nullptr);
    if (!*sws) return false;
    uint8_t *out[4] = {dst};
    const int outLines[4] = {rowBytes};
    sws_scale(*sws, in, inLines, 0, height, out, outLines);
    return true;
}

// The picture as the compressor takes it: its own pixels when 32-bit, else a converted copy.
bool pixelsOf(VideoWork *w, MV_PIXELS *px)
{
    const CPGDI &g = w->picture;
    const int width = w->plan.width, height = w->plan.height;
    if (argbPicture(g)) {
        *px = MV_PIXELS{g.pixelBase, g.rowBytes, width, height, MV_PIXELS_32};
        return true;
    }
    w->argb.resize(size_t(width) * height * 4);
    *px = MV_PIXELS{w->argb.data(), width * 4, width, height, MV_PIXELS_32};
    return pictureToArgb(w, &w->swsEncode, &w->yuv, w->argb.data(), width * 4);
}

/* ---- codecs ----------------------------------------------------------------------------- */

// Ends the codecs and disposes of the pictures; main thread.
void releaseCodecs(VideoWork *w)
{
    std::lock_guard<std::mutex> g(w->convert);
    w->ready = false;
    avcodec_free_context(&w->dec);
    av_frame_free(&w->frame);
    av_packet_free(&w->packet);
    for (SwsContext **s : {&w->sws, &w->swsEncode, &w->swsScreen}) {
        sws_freeContext(*s);
        *s = nullptr;
    }
    av_frame_free(&w->yuv);
    av_frame_free(&w->yuvScreen);
    w->encodeCodec = 0;
    MV_COMPRESS_SEQUENCE_END(&w->encoder);
    for (CPGDI *picture : {&w->picture, &w->screen}) {
        if (picture->pixelBase) CP_QT_GDI_DISPOSE(picture);
        *picture = CPGDI{};
    }
    w->argb.clear();
    w->argb.shrink_to_fit();
    w->frameReady = false;
    std::lock_guard<std::mutex> l(w->lock);
    w->token = kTokenFree;
    w->wake.notify_all();
}

void tearDown(VideoPriv *p)
{
    if (!p->work) return;
    releaseCodecs(p->work);
    p->state &= ~(MST_VIDEO_S_SET_UP | MST_VIDEO_S_PICTURE);
}

bool openDecoder(VideoWork *w, const DATA_DESCRIPTION &in)
{
    if (in.subType == kCpgd) return true;   // drawing contexts are copied, not decoded
    w->dec = MV_OPEN_VIDEO_DECODER(MST_VIDEO_IMAGE_DESC(&in), 1);
    w->frame = av_frame_alloc();
    w->packet = av_packet_alloc();
    return w->dec && w->frame && w->packet;
}

// Whether the settings container asks for deinterlacing ('isiz' / 'dint').
bool settingsDeinterlace(const uint8_t *settings, uint32_t length)
{
    MV_ATOM_CONTAINER c = nullptr;
    if (!settings || !length || MV_ATOM_CONTAINER_FROM_BYTES(settings, length, &c) != 0) return false;
    bool on = false;
    if (const MV_ATOM isiz = MV_ATOM_FIND_CHILD_BY_INDEX(c, MV_ATOM_CONTAINER_ROOT, CP_FOURCC("isiz"), 1, nullptr))
        if (const MV_ATOM dint = MV_ATOM_FIND_CHILD_BY_INDEX(c, isiz, CP_FOURCC("dint"), 1, nullptr)) {
            const uint8_t *data = nullptr;
            uint32_t size = 0;
            if (MV_ATOM_GET_DATA(c, dint, &data, &size) == 0)
                on = std::any_of(data, data + size, [](uint8_t b) { return b != 0; });
        }
    MV_ATOM_CONTAINER_DISPOSE(c);
    return on;
}

// The encoder's codec, from settings or the wanted codec; compresses the
// picture once to learn the image description.
bool openEncoder(VideoPriv *p, VideoWork *w)
{
    const uint8_t *settings = p->settingsLength ? p->settings : nullptr;
    uint32_t length = p->settingsLength;
    if (!settings && p->wanted.codecDataLength) {
        settings = p->wanted.codecData;
        length = p->wanted.codecDataLength;
    }
    uint32_t codec = p->wanted.videoCodec;
    if (settings) {
        DATA_DESCRIPTION fromSettings;
        if (_DFF_OPAQQTSETTINGS2DESC(&fromSettings, settings, length) && fromSettings.videoCodec)
            codec = fromSettings.videoCodec;
        if (settingsDeinterlace(settings, length)) p->deinterlace = 1;
    }
    w->encodeCodec = codec;
    w->encoder = MV_COMPRESS_SEQUENCE_BEGIN(codec, w->plan.width, w->plan.height, w->quality);
    if (!w->encoder) {
        CP_CORE_MESSAGEC("Compress Setup Error", -1, "SCCompressSequenceBegin", "MST", 0, CP_MSG_LEVEL_ERROR);
        w->encodeCodec = 0;
        return false;
    }
    MV_PIXELS px;
    std::vector<uint8_t> data, image;
    if (!pixelsOf(w, &px) || MV_COMPRESS_SEQUENCE_FRAME(w->encoder, &px, &data, &image) != 0) {
        CP_CORE_MESSAGEC("Compress Setup Error", -1, "SCCompressSequenceFrame", "MST", 0, CP_MSG_LEVEL_ERROR);
        MV_COMPRESS_SEQUENCE_END(&w->encoder);
        w->encodeCodec = 0;
        return false;
    }
    DATA_DESCRIPTION &o = p->outDesc;
    o.videoCodec = codec;
    for (const auto &f : kForcedSizes)
        if (f.codec == codec) o.width = f.width, o.height = f.height;
    if (image.size() > DD_CODEC_DATA_MAX) {
        CP_CORE_ERRORC("kDEF_DATADESC_MAX_SIZE Reached", -1, "_MST_VIDEO_TRANSCODER_INIT_CODER");
        image.resize(DD_CODEC_DATA_MAX);
    }
    std::memcpy(o.codecData, image.data(), image.size());
    o.codecDataLength = uint16_t(image.size());
    o.audioFlags |= 8;
    o.sampleSize = o.frameSize = uint32_t(data.size());
    return true;
}

bool initCodecs(VideoPriv *p)
{
    VideoWork *w = p->work;
    std::lock_guard<std::mutex> g(w->convert);
    if (!MST_VIDEO_PLAN_MAKE(&p->inDesc, &p->wanted, &w->plan)) {
        CP_CORE_ERRORC("[MST] The video depth code makes no picture", -1, "_MST_VIDEO_TRANSCODER_INIT_DECODER");
        return false;
    }
    const std::string name = STR_TEXT(p->outDesc.name);
    p->outDesc = w->plan.out;
    if (!name.empty() && !p->inDesc.name[0]) STR_C2P(name.c_str(), p->outDesc.name);
    // The transcoder's picture is not cleared: every frame covers it.
    if (!CP_QT_GDI_NEW(&w->picture, w->plan.width, w->plan.height, w->plan.out.pixelKind, 0,
                       p->monitor ? 0u : uint32_t(GDI_NEW_F_NO_CLEAR))) {
        CP_CORE_ERRORC("[MST] No memory for the video picture", -1, "_MST_VIDEO_TRANSCODER_INIT_DECODER");
        return false;
    }
    p->state |= MST_VIDEO_S_PICTURE;
    // A monitor shrinking the picture goes for speed, otherwise for accuracy.
    const bool shrinks = p->inDesc.width > w->plan.width || p->inDesc.height > w->plan.height;
    w->swsFlags = p->monitor && shrinks ? SWS_FAST_BILINEAR : SWS_BILINEAR;
    if (!openDecoder(w, p->inDesc)) {
        CP_CORE_ERRORC("DecompressSequenceBegin", -1, "_MST_VIDEO_TRANSCODER_INIT_DECODER");
        return false;
    }
    w->records = p->inDesc.subType == kCpgd;
    if (p->monitor) return true;
    return openEncoder(p, w);
}

// The display element's rectangle, as its window storey reports it.
CP_RECT displayRect(const VideoPriv *p)
{
    return gMST_VIDEO_WINDOWS.rect ? gMST_VIDEO_WINDOWS.rect(p->display) : CP_RECT{};
}

void setUp(VideoPriv *p)
{
    tearDown(p);
    if (p->monitor && p->display) {
        // The picture is the input fitted to the element.
        const CP_RECT r = MST_VIDEO_DRAW_RECT(p->inDesc.width, p->inDesc.height, displayRect(p));
        p->wanted.width = uint16_t(r.right - r.left);
        p->wanted.height = uint16_t(r.bottom - r.top);
        if (gMST_VIDEO_WINDOWS.paint) gMST_VIDEO_WINDOWS.paint(p->display);
    }
    if (initCodecs(p)) {
        p->state |= MST_VIDEO_S_SET_UP;
        std::lock_guard<std::mutex> g(p->work->convert);
        p->work->ready = true;
    } else {
        p->state |= MST_VIDEO_S_FAILED;
        tearDown(p);
        return;
    }
    if ((p->state & MST_VIDEO_S_WANTED) && p->output) GVR_SOCKET_DESCRIBE_DATA(p->output, &p->outDesc, GVR_PUSH_F_RENAME);
    std::lock_guard<std::mutex> g(p->work->lock);
    p->work->signals += uint32_t(p->work->jobs.size());
    p->work->wake.notify_one();
}

/* ---- the worker ---------------------------------------------------------------------------- */

// Decodes a block into the picture.
bool decodeInto(VideoWork *w, const uint8_t *data, uint32_t size)
{
    if (!w->dec) return true;
    av_packet_unref(w->packet);
    w->packet->data = const_cast<uint8_t *>(data);
    w->packet->size = int(size);
    if (avcodec_send_packet(w->dec, w->packet) < 0 || avcodec_receive_frame(w->dec, w->frame) < 0) {
        CP_CORE_MESSAGEC("Decompress One Frame Error", -1, "DecompressSequenceFrameWhen", "MST", 0, CP_MSG_LEVEL_ERROR);
        return false;
    }
    const AVFrame *f = w->frame;
    return scaleInto(w, f->data, f->linesize, f->width, f->height, AVPixelFormat(f->format));
}

// Copies a drawing-context record's pixels, scaled, into the picture; a
// record that is no offscreen buffer draws nothing.
bool drawRecordInto(VideoWork *w, const uint8_t *data, uint32_t size)
{
    CPGDI src;
    if (size < sizeof src) return false;
    std::memcpy(&src, data, sizeof src);
    const int width = src.bounds.right - src.bounds.left, height = src.bounds.bottom - src.bounds.top;
    if (!(src.flags & GDI_F_OFFSCREEN) || !src.pixelBase || width <= 0 || height <= 0) return false;
    const RAS_PORT *from = src.pixMap ? src.pixMap : src.port;
    if (!from || !from->base) return false;
    std::vector<uint8_t> rows(size_t(width) * height * 4);
    RAS_PORT to;
    RAS_WRAP(rows.data(), int16_t(width), int16_t(height), width * 4, 32, &to);
    RAS_PORT source = *from;
    source.clip = source.bounds;
    copyPort(&w->picture, &source, &to);
    const uint8_t *planes[4] = {rows.data()};
    const int lines[4] = {width * 4};
    return scaleInto(w, planes, lines, width, height, AV_PIX_FMT_ARGB);
}

// 1 when the picture holds the job's frame.
bool convertJob(VideoWork *w, VideoJob &job)
{
    std::lock_guard<std::mutex> g(w->convert);
    if (!w->ready) return false;
    const auto *bytes = static_cast<const uint8_t *>(MEM_OBJ_GET_BASE(job.obj));
    if (!(w->records ? drawRecordInto(w, bytes, job.size) : decodeInto(w, bytes, job.size))) return false;
    w->converted++;
    if (w->monitor || !w->encoder) return true;
    MV_PIXELS px;
    std::vector<uint8_t> data;
    const bool compressed = pixelsOf(w, &px) && MV_COMPRESS_SEQUENCE_FRAME(w->encoder, &px, &data, nullptr) == 0;
    // The module is there for as long as this is held and stop is not set.
    std::lock_guard<std::mutex> held(w->push);
    VideoPriv *p = w->owner;
    if (w->stop || !p) return false;
    MEM_OBJ *out = nullptr;
    if (!compressed ||
        !(out = MEM_OBJ_NEW(GVR_SOCKET_GET_POOL(), uint32_t(data.size()), p->lockBuffers ? uint32_t(MEM_OBJ_F_WIRED) : 0u))) {
        CP_CORE_MESSAGEC("Compress One Frame Error", -1, "SCCompressSequenceFrame", "MST", 0, CP_MSG_LEVEL_ERROR);
        return true;
    }
    auto *frame = static_cast<uint8_t *>(MEM_OBJ_GET_BASE(out));
    std::memcpy(frame, data.data(), data.size());
    uint32_t captions;
    std::memcpy(&captions, job.meta + MST_VIDEO_META_BYTES - 4, 4);
    if (w->encodeCodec == kDvc && captions && data.size() >= DV_FRAME_525) {
        DV_METADATA meta;
        std::memcpy(&meta, job.meta, sizeof meta);
        DV_STD_WRITE_CC_IN_FRAME(frame, &meta);
    }
    const uint32_t flags =
        kPushData | (job.flags & GVR_PUSH_F_EXTRA) | ((job.flags & GVR_PUSH_F_NOW) || p->through ? uint32_t(GVR_PUSH_F_NOW) : 0u);
    GVR_SOCKET_PUSH_DATA_EXT(p->output, nullptr, uint32_t(data.size()), flags, out, job.extra, job.extraArg);
    w->pushed++;
    MEM_OBJ_REFCOUNT_DEC(&out);
    if (!p->through) w->frameReady = true;
    return true;
}

// Waits on the lock for `ready`, looking at the thread's abort now and then.
template <class Ready> bool waitFor(CP_ASYNC_REC *rec, VideoWork *w, std::unique_lock<std::mutex> &g, Ready ready)
{
    while (!w->wake.wait_for(g, std::chrono::milliseconds(kAbortLookMs), ready))
        if (CP_ASYNC_THREAD_TASK_IS_ABORTED(rec)) return false;
    return !w->stop;
}

int32_t workerBody(CP_ASYNC_REC *rec, uintptr_t refcon)
{
    auto *w = reinterpret_cast<VideoWork *>(refcon);
    for (;;) {
        VideoJob job;
        {
            std::unique_lock<std::mutex> g(w->lock);
            if (!waitFor(rec, w, g, [w] { return w->stop || (w->signals > 0 && !w->jobs.empty()); })) return 0;
            w->signals--;
            job = w->jobs.front();
            w->jobs.pop_front();
            // The monitor draws only while the main thread is not copying its picture.
            if (w->monitor && !waitFor(rec, w, g, [w] { return w->stop || w->token == kTokenFree; })) {
                MEM_OBJ_REFCOUNT_DEC(&job.obj);
                return 0;
            }
            if (w->monitor) w->token = kTokenBusy;
            w->converting = true;
        }
        const bool drawn = convertJob(w, job);
        MEM_OBJ_REFCOUNT_DEC(&job.obj);
        {
            std::lock_guard<std::mutex> g(w->lock);
            w->converting = false;
            if (w->monitor && w->token == kTokenBusy) w->token = drawn ? kTokenDone : kTokenFree;
        }
        if (drawn && (w->monitor || w->frameReady)) CP_ASYNC_THREAD_TASK_WAKE_MAIN(0);
    }
}

std::atomic<uint32_t> sWorkers{0};

// The worker's completion, on the main thread: what it held goes.
void workerEnded(CP_ASYNC_REC *, int32_t, uint32_t, uintptr_t refcon)
{
    sWorkers--;
    auto *w = reinterpret_cast<VideoWork *>(refcon);
    for (VideoJob &job : w->jobs) MEM_OBJ_REFCOUNT_DEC(&job.obj);
    w->jobs.clear();
    releaseCodecs(w);
    delete w;
}

/* ---- hooks ------------------------------------------------------------------------------- */

void takeJob(VideoPriv *p, uint32_t flags, void *data, uint32_t size, MEM_OBJ *obj, const uint8_t *extraInfo,
             uint32_t extraArg)
{
    VideoWork *w = p->work;
    std::lock_guard<std::mutex> g(w->lock);
    if (p->monitor && !w->jobs.empty()) return;   // a frame arriving during a conversion is dropped
    VideoJob job{};
    if (obj) {
        MEM_OBJ_REFCOUNT_INC(obj);
        job.obj = obj;
        if (extraArg == kMeta && MEM_OBJ_GET_SIZE(obj) >= size && MEM_OBJ_GET_SIZE(obj) - size == MST_VIDEO_META_BYTES) {
            std::memcpy(job.meta, static_cast<uint8_t *>(MEM_OBJ_GET_BASE(obj)) + size, MST_VIDEO_META_BYTES);
            extraArg = 0;
        }
    } else if ((job.obj = MEM_OBJ_NEW(GVR_SOCKET_GET_POOL(), size, 0))) {
        std::memcpy(MEM_OBJ_GET_BASE(job.obj), data, size);
    } else {
        p->dropped++;
        return;
    }
    job.size = size;
    job.flags = flags;
    job.extraArg = extraArg;
    if ((flags & GVR_PUSH_F_EXTRA) && extraInfo) std::memcpy(job.extra, extraInfo, sizeof job.extra);
    if (w->jobs.size() >= MST_VIDEO_MAX_JOBS) {
        // A worker that cannot keep up loses its oldest frame, not memory.
        MEM_OBJ_REFCOUNT_DEC(&w->jobs.front().obj);
        w->jobs.pop_front();
        w->signals = std::min<uint32_t>(w->signals, uint32_t(w->jobs.size()));
        p->dropped++;
    }
    w->jobs.push_back(job);
    if (p->state & MST_VIDEO_S_SET_UP) {
        w->signals++;
        w->wake.notify_one();
    }
}

uint32_t videoInputHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t flags, void *data, uint32_t *size,
                        MEM_OBJ *obj, uintptr_t context, uint8_t *extraInfo, uint32_t extraArg)
{
    VideoPriv *p = videoOf(context);
    if (selector == GVR_SEL_DESCRIPTION) {
        DATA_DESCRIPTION d;
        std::memcpy(&d, data, sizeof d);
        d.dataType = kCvid;
        if (p->inDesc.size && std::memcmp(&d, &p->inDesc, sizeof d) == 0) return 1;
        p->inDesc = d;
        p->state |= MST_VIDEO_S_DESCRIBED;
        p->state &= ~MST_VIDEO_S_FAILED;
        if (p->state & MST_VIDEO_S_SET_UP) tearDown(p);
        if (gMST_VIDEO_WINDOWS.title) gMST_VIDEO_WINDOWS.title(p->window, p->inDesc.name);
        return 1;
    }
    if (selector != GVR_SEL_DATA) return 1;
    if (!*size) return kRefused;
    const uint32_t both = MST_VIDEO_S_DESCRIBED | MST_VIDEO_S_WANTED;
    if (obj && (p->state & both) == both && !p->deinterlace && p->inDesc.videoCodec == p->wanted.videoCodec &&
        p->inDesc.subType != kCpgd) {
        GVR_SOCKET_PUSH_DATA_EXT(p->output, nullptr, *size, flags, obj, extraInfo, extraArg);
    } else {
        takeJob(p, flags, data, *size, obj, extraInfo, extraArg);
    }
    p->received++;
    return 1;
}

uint32_t videoOutputHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *, uint32_t *, MEM_OBJ *,
                         uintptr_t context, uint8_t *, uint32_t)
{
    VideoPriv *p = videoOf(context);
    if (selector == GVR_SEL_DEST_ADDED) {
        p->outConnections++;
        p->outputWasConnected = 1;
    } else if (selector == GVR_SEL_DEST_REMOVED && p->outConnections) {
        p->outConnections--;
    }
    return 1;
}

/* ---- the module --------------------------------------------------------------------------- */

void start(MST_TRANSCODER *inst, VideoPriv *p)
{
    p->monitor = inst->description.kind == MST_KIND_VIDEO_MONITOR;
    auto *work = new (std::nothrow) VideoWork;
    if (!work || !CP_ASYNC_NEW_THREAD(&work->thread, CP_ASYNC_F_SUSPENDED, workerBody,
                                      reinterpret_cast<uintptr_t>(work), workerEnded, reinterpret_cast<uintptr_t>(work)) ||
        !work->thread) {
        CP_CORE_ERRORC("[MST] The video worker cannot start", -1, nullptr);
        delete work;
        p->state |= MST_VIDEO_S_FAILED;
        return;
    }
    sWorkers++;
    work->owner = p;
    work->monitor = p->monitor;
    p->work = work;
    DATA_DESCRIPTION &w = p->wanted;
    if (p->monitor) {
        w = DATA_DESCRIPTION{};
        w.size = DD_SIZE;
        w.width = 360;
        w.height = 288;
        w.pixelKind = 6;
        p->state |= MST_VIDEO_S_MONITOR;
        if (p->display) {
            const CP_RECT r = displayRect(p);
            w.width = uint16_t(r.right - r.left);
            w.height = uint16_t(r.bottom - r.top);
        } else {
            if (gMST_VIDEO_WINDOWS.open) gMST_VIDEO_WINDOWS.open(&p->window);
        }
    } else if (!(p->state & MST_VIDEO_S_WANTED)) {
        w = DATA_DESCRIPTION{};
        w.size = DD_SIZE;
        w.dataType = kCvid;
        w.subType = CP_FOURCC("qtvi");
        w.videoCodec = CP_FOURCC("rpza");
        w.width = 360;
        w.height = 288;
        w.pixelKind = 5;
        p->state |= MST_VIDEO_S_WANTED;
    }
    CP_ASYNC_THREAD_START(work->thread);
}

void dispose(VideoPriv *p)
{
    p->stopRequest = 1;
    VideoWork *w = p->work;
    bool converting = false;
    if (w) {
        // After this the worker no longer touches the module.
        std::lock_guard<std::mutex> held(w->push);
        std::lock_guard<std::mutex> g(w->lock);
        w->stop = true;
        w->owner = nullptr;
        converting = w->converting;
        w->wake.notify_all();
    }
    p->work = nullptr;
    GVR_SOCKET_UNREGISTER(&p->dvIn);
    GVR_SOCKET_UNREGISTER(&p->mpegIn);
    GVR_SOCKET_UNREGISTER(&p->cvidIn);
    GVR_SOCKET_UNREGISTER(&p->output);
    if (gMST_VIDEO_WINDOWS.close) gMST_VIDEO_WINDOWS.close(&p->window);
    p->state &= ~(MST_VIDEO_S_SET_UP | MST_VIDEO_S_PICTURE);
    // A worker between jobs ends at once; one converting a frame finishes it
    // alone, and its completion frees what it holds.
    if (w && !converting) CP_ASYNC_THREAD_JOIN(w->thread, nullptr, nullptr);
}

// Copies the picture to the display element's drawing rectangle or over the monitor window.
void show(VideoPriv *p)
{
    VideoWork *w = p->work;
    if (!(p->state & MST_VIDEO_S_PICTURE) || (!p->display && !p->window)) return;
    CPGDI *picture = &w->picture;
    if (yuvPicture(w->picture)) {
        if (!w->screen.pixelBase && !GDI_NEW_EXT(&w->screen, w->plan.width, w->plan.height, CP_QT_OFFSCREEN_FORMAT, 0,
                                                GDI_NEW_F_NO_CLEAR))
            return;
        if (!pictureToArgb(w, &w->swsScreen, &w->yuvScreen, w->screen.pixelBase, w->screen.rowBytes)) return;
        picture = &w->screen;
    }
    const CP_RECT rect = p->display ? MST_VIDEO_DRAW_RECT(w->plan.width, w->plan.height, displayRect(p)) : CP_RECT{};
    if (gMST_VIDEO_WINDOWS.show) gMST_VIDEO_WINDOWS.show(picture, p->display, rect, p->window);
}

void idle(VideoPriv *p)
{
    if (!p->work) return;
    const uint32_t mode = p->monitor ? MST_VIDEO_S_DESCRIBED | MST_VIDEO_S_MONITOR : MST_VIDEO_S_DESCRIBED | MST_VIDEO_S_WANTED;
    if (!(p->state & (MST_VIDEO_S_SET_UP | MST_VIDEO_S_FAILED)) && p->state == mode) setUp(p);
    size_t queued;
    {
        std::lock_guard<std::mutex> g(p->work->lock);
        queued = p->work->jobs.size();
    }
    for (GVR_SOCKET *in : {p->dvIn, p->mpegIn, p->cvidIn})
        GVR_SOCKET_SET_PROPERTY(in, GVR_PROP_OVERFLOW, queued > MST_VIDEO_OVERFLOW_JOBS ? 1 : 0, nullptr);
    VideoWork *w = p->work;
    if (!p->monitor) {
        // A picture being converted is left for the next idle.
        if (!w->frameReady) return;
        std::unique_lock<std::mutex> g(w->convert, std::try_to_lock);
        if (!g.owns_lock()) return;
        w->frameReady = false;
        show(p);
        return;
    }
    {
        std::lock_guard<std::mutex> g(w->lock);
        if (w->token != kTokenDone) return;
        w->token = kTokenCopy;
    }
    show(p);
    std::lock_guard<std::mutex> g(w->lock);
    w->token = kTokenFree;
    w->wake.notify_all();
}

uint32_t property(VideoPriv *p, uint32_t code, void *data)
{
    switch (code) {
    case MST_VIDEO_PROP_WANTED:
        if (!data) return 0;
        std::memcpy(&p->wanted, data, sizeof p->wanted);
        p->state |= MST_VIDEO_S_WANTED;
        return 1;
    case MST_VIDEO_PROP_DISPLAY: p->display = static_cast<CPELEMENT *>(data); return 0;
    case MST_VIDEO_PROP_THROUGH:
        p->through = data ? *static_cast<uint8_t *>(data) : 0;
        return 1;
    case MST_VIDEO_PROP_LOCK:
        p->lockBuffers = data ? *static_cast<uint8_t *>(data) : 0;
        return 1;
    case MST_VIDEO_PROP_SETTINGS_LENGTH:
        if (data) std::memcpy(&p->settingsLength, data, 4);
        p->settingsLength = std::min(p->settingsLength, MST_VIDEO_SETTINGS_MAX);
        return 0;
    case MST_VIDEO_PROP_SETTINGS:
        if (data) std::memcpy(p->settings, data, p->settingsLength);
        return 0;
    default: return 0;
    }
}

uint32_t registerSockets(MST_TRANSCODER *inst, MST_DESCRIPTION *d, VideoPriv *p)
{
    const char *name = d->kind == MST_KIND_VIDEO_MONITOR ? "Video Monitor #" : "Video Transcoder #";
    p->dvIn = MST_MODULE_SOCKET(inst, d, {name, kDv25, GVR_DIR_INPUT, 0, 0, videoInputHook, 1, 0, 0, 0, nullptr});
    p->mpegIn = MST_MODULE_SOCKET(inst, d, {name, kMpeg, GVR_DIR_INPUT, 0, 0, videoInputHook, 1, 0, 0, 0, nullptr});
    p->cvidIn = MST_MODULE_SOCKET(inst, d, {name, kCvid, GVR_DIR_INPUT, 0, 0, videoInputHook, 1, 0, 0, 0, nullptr});
    if (d->kind != MST_KIND_VIDEO_MONITOR)
        p->output = MST_MODULE_SOCKET(inst, d, {name, kCvid, GVR_DIR_OUTPUT, 2, 0, videoOutputHook, 1, 0, 0, 0, nullptr});
    return p->dvIn && p->mpegIn && p->cvidIn && (p->output || d->kind == MST_KIND_VIDEO_MONITOR);
}

uint32_t transcoderModule(MST_TRANSCODER *inst, uint32_t selector, MST_DESCRIPTION *d, void *priv, uintptr_t,
                          void *data, uint32_t arg)
{
    auto *p = static_cast<VideoPriv *>(priv);
    switch (selector) {
    case MST_SEL_DESCRIBE:
        STR_C2P("Video Transcoder", d->name);
        d->flags = MST_F_ON_DEMAND;
        d->kind = MST_KIND_VIDEO_TRANSCODER;
        d->privateSize = sizeof(VideoPriv);
        return 1;
    case MST_SEL_REGISTERED:
        if (registerSockets(inst, d, p)) return 1;
        dispose(p);
        return 0;
    case MST_SEL_START: start(inst, p); return 1;
    case MST_SEL_DISPOSE: dispose(p); return 1;
    case MST_SEL_IDLE: idle(p); return 0;
    case MST_SEL_PROPERTY: return property(p, arg, data);
    default: return 1;
    }
}

uint32_t monitorModule(MST_TRANSCODER *inst, uint32_t selector, MST_DESCRIPTION *d, void *priv, uintptr_t refcon,
                       void *data, uint32_t arg)
{
    if (selector != MST_SEL_DESCRIBE) return transcoderModule(inst, selector, d, priv, refcon, data, arg);
    STR_C2P("Video Monitor", d->name);
    d->flags = MST_F_ON_DEMAND;
    d->kind = MST_KIND_VIDEO_MONITOR;
    d->privateSize = sizeof(VideoPriv);
    return 1;
}

}   // namespace

int32_t MST_VIDEO_PLAN_MAKE(const DATA_DESCRIPTION *in, const DATA_DESCRIPTION *wanted, MST_VIDEO_PLAN *plan)
{
    if (!in || !wanted || !plan) return 0;
    *plan = MST_VIDEO_PLAN{};
    DATA_DESCRIPTION &o = plan->out;
    o = *wanted;
    o.size = DD_SIZE;
    o.flags = DD_F_VIDEO;
    if (in->name[0]) STR_SET_TEXT(o.name, STR_TEXT(in->name) + " Transcoded", sizeof o.name - 1);
    if (o.frameRate == 0) o.frameRate = in->frameRate;
    if (!o.width) o.width = in->width;
    if (!o.height) o.height = in->height;
    if (!o.pixelKind) o.pixelKind = in->pixelKind;
    if (!depthCodeMakesPicture(o.pixelKind)) return 0;
    if (in->height == kLines486 && o.height == kLines486 && o.videoCodec == kDvc) o.height = kLines480;
    if (in->height == kLines486 && o.height == kLines480 && o.videoCodec == kDvc) plan->sourceTop = kTopCut;
    const std::vector<uint8_t> image = MST_VIDEO_IMAGE_DESC(in);
    const uint32_t inCodec = CORE_GET_BE32(image.data() + 4);
    if (const DEF_VIDEO_STD *std = DEF_DATAFORMATS_VIDEOSTD_INFO(0, inCodec))
        if (std->fieldLayout & DEF_VIDEO_STD_F_ONE_LINE_DOWN) plan->pictureTop = 1;
    if (inCodec == kDvc && o.height == kLines486) plan->pictureTop = kTopCut;
    plan->width = o.width;
    plan->height = o.height;
    return plan->width && plan->height ? 1 : 0;
}

std::vector<uint8_t> MST_VIDEO_IMAGE_DESC(const DATA_DESCRIPTION *in)
{
    std::vector<uint8_t> d(kImageDescSize, 0);
    if (!in) return d;
    const uint16_t length = std::min<uint16_t>(in->codecDataLength, DD_CODEC_DATA_MAX);
    if (length >= 4) {
        uint32_t size = CORE_GET_BE32(in->codecData);
        const bool swapped = size > kImageDescSwapped;
        if (swapped) size = __builtin_bswap32(size);
        if (size >= kImageDescSize && size <= length) {
            d.assign(in->codecData, in->codecData + kImageDescSize);
            if (swapped) {
                // Field by field: words at 0, 4, 8, 20, 24, 28, 36, 40, 44; halves at 12, 14, 16, 18, 32, 34, 48, 82, 84.
                for (size_t at : {0, 4, 8, 20, 24, 28, 36, 40, 44}) CORE_PUT_BE32(&d[at], __builtin_bswap32(CORE_GET_BE32(&d[at])));
                for (size_t at : {12, 14, 16, 18, 32, 34, 48, 82, 84})
                    CORE_PUT_BE16(&d[at], __builtin_bswap16(CORE_GET_BE16(&d[at])));
            }
            return d;
        }
    }
    uint32_t codec = in->videoCodec;
    if (in->subType == CP_FOURCC("dp26") || in->subType == CP_FOURCC("sd60")) codec = kDvc;
    else if (in->subType == CP_FOURCC("sd50")) codec = CP_FOURCC("dvcp");
    else if (in->subType == CP_FOURCC("dp25")) codec = CP_FOURCC("dvpp");
    CORE_PUT_BE32(&d[0], kImageDescSize);
    CORE_PUT_BE32(&d[4], codec);
    CORE_PUT_BE16(&d[16], 1);
    CORE_PUT_BE32(&d[20], CP_FOURCC("appl"));
    CORE_PUT_BE32(&d[28], 0x300);
    CORE_PUT_BE16(&d[32], in->width);
    CORE_PUT_BE16(&d[34], in->height);
    CORE_PUT_BE32(&d[36], 72u << 16);
    CORE_PUT_BE32(&d[40], 72u << 16);
    CORE_PUT_BE16(&d[48], 1);
    static const char kName[] = "DV - PAL";
    d[50] = uint8_t(sizeof kName - 1);
    std::memcpy(&d[51], kName, sizeof kName - 1);
    CORE_PUT_BE16(&d[82], 24);
    CORE_PUT_BE16(&d[84], 0xFFFF);
    return d;
}

MST_VIDEO_WINDOW_HANDLERS gMST_VIDEO_WINDOWS = {};

CP_RECT MST_VIDEO_DRAW_RECT(uint16_t pw, uint16_t ph, const CP_RECT &e)
{
    const int32_t ew = e.right - e.left, eh = e.bottom - e.top;
    if (!pw || !ph || ew <= 0 || eh <= 0) return e;
    int32_t w = ew, h = int32_t(int64_t(ph) * ew / pw);
    if (h > eh) {
        h = eh;
        w = int32_t(int64_t(pw) * eh / ph);
    }
    CP_RECT r;
    r.left = int16_t(e.left + (ew - w) / 2);
    r.top = int16_t(e.top + (eh - h) / 2);
    r.right = int16_t(r.left + w);
    r.bottom = int16_t(r.top + h);
    return r;
}

uintptr_t _MST_VIDEO_HOLD(MST_TRANSCODER *inst)
{
    const bool video = inst && (inst->description.kind == MST_KIND_VIDEO_TRANSCODER ||
                                inst->description.kind == MST_KIND_VIDEO_MONITOR);
    VideoWork *w = video ? reinterpret_cast<VideoPriv *>(inst->priv)->work : nullptr;
    if (w) w->convert.lock();
    return reinterpret_cast<uintptr_t>(w);
}

int32_t _MST_VIDEO_CONVERTING(uintptr_t held)
{
    auto *w = reinterpret_cast<VideoWork *>(held);
    if (!w) return 0;
    std::lock_guard<std::mutex> g(w->lock);
    return w->converting ? 1 : 0;
}

void _MST_VIDEO_LET_GO(uintptr_t held)
{
    if (auto *w = reinterpret_cast<VideoWork *>(held)) w->convert.unlock();
}

uint32_t _MST_VIDEO_WORKERS(void) { return sWorkers; }

const MST_MODULE_DESC gMST_VIDEO_TRANSCODER = {MST_KIND_VIDEO_TRANSCODER, transcoderModule};
const MST_MODULE_DESC gMST_VIDEO_MONITOR = {MST_KIND_VIDEO_MONITOR, monitorModule};
