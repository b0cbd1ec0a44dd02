/*
 * gvrvideo.cpp -- the video transcoder and monitor (gvrvideo.h).
 *
 * Sockets: "Video Transcoder #id" (or "Video Monitor #id") for the 'dv25',
 * 'mpeg' and 'cvid' inputs and the transcoder's 'cvid' output, all
 * instantiating. The private area holds the descriptions, flags and
 * counters; the worker, its job queue and the codecs live in a record of
 * their own (VideoWork) that the private area points to.
 *
 * The picture is 32-bit ARGB whatever the depth code asks (the code is
 * checked, and '2vuy' pictures start as video black); the decoder is the
 * libraries' decoder for the image description's codec, scaled into the
 * picture, and the encoder the movie layer's compression.
 */
#include "media/gvrvideo.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "media/dataformat.h"
#include "media/dvframe.h"
#include "media/mvcodec.h"
#include "media/qtatom.h"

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
constexpr uint32_t kCpgd = CP_FOURCC("cpgd");
constexpr uint32_t kMeta = CP_FOURCC("meta");
constexpr uint32_t kPushData = 6;
constexpr uint32_t kRefused = 4;
constexpr uint16_t kLines486 = 486, kLines480 = 480, kTopCut = 6;
constexpr uint16_t kImageDescSize = 86, kImageDescSwapped = 860;

struct VideoJob {
    uint32_t size;
    MEM_OBJ *obj;
    uint8_t extra[GVR_SIZEOF_EXTRA];
    uint32_t extraArg;
    uint32_t flags;
    uint8_t meta[MST_VIDEO_META_BYTES];
};

// The worker, its queue and the codecs.
struct VideoWork {
    std::mutex lock;                // jobs, signals, stop
    std::condition_variable wake;
    std::deque<VideoJob> jobs;
    uint32_t signals = 0;           // the semaphore's count
    bool stop = false;
    std::mutex convert;             // held by a conversion; set-up and tear-down take it
    bool ready = false;             // set up (under `convert`): the worker's view of the state
    std::thread worker;
    // Codecs (changed only under `convert`).
    AVCodecContext *dec = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *sws = nullptr;
    std::vector<uint8_t> picture;   // ARGB
    MST_VIDEO_PLAN plan{};
    uint32_t encodeCodec = 0;       // 0: decode only
    MV_COMPRESSOR *encoder = nullptr;
    uint32_t quality = 0x400;
};

struct VideoPriv {
    GVR_SOCKET *dvIn, *mpegIn, *cvidIn, *output;
    DATA_DESCRIPTION inDesc, outDesc, wanted;
    uint8_t through, monitor, outputWasConnected, stopRequest, frameReady, deinterlace, lockBuffers;
    uint32_t received, converted, pushed, dropped;
    uint32_t outConnections;
    uint32_t state;
    void *display;
    uint8_t settings[MST_VIDEO_SETTINGS_MAX];
    uint32_t settingsLength;
    VideoWork *work;
};

VideoPriv *videoOf(uintptr_t context)
{
    return reinterpret_cast<VideoPriv *>(reinterpret_cast<MST_TRANSCODER *>(context)->priv);
}

AVCodecID decoderOf(uint32_t codec)
{
    struct Row {
        uint32_t codec;
        AVCodecID id;
    };
    static constexpr Row kRows[] = {
        {CP_FOURCC("dvc "), AV_CODEC_ID_DVVIDEO}, {CP_FOURCC("dvcp"), AV_CODEC_ID_DVVIDEO},
        {CP_FOURCC("dvpp"), AV_CODEC_ID_DVVIDEO}, {CP_FOURCC("dv5n"), AV_CODEC_ID_DVVIDEO},
        {CP_FOURCC("dv5p"), AV_CODEC_ID_DVVIDEO}, {CP_FOURCC("dvh5"), AV_CODEC_ID_DVVIDEO},
        {CP_FOURCC("dvh6"), AV_CODEC_ID_DVVIDEO}, {CP_FOURCC("dvhp"), AV_CODEC_ID_DVVIDEO},
        {CP_FOURCC("jpeg"), AV_CODEC_ID_MJPEG},   {CP_FOURCC("rle "), AV_CODEC_ID_QTRLE},
        {CP_FOURCC("rpza"), AV_CODEC_ID_RPZA},    {CP_FOURCC("2vuy"), AV_CODEC_ID_RAWVIDEO},
    };
    for (const Row &r : kRows)
        if (r.codec == codec) return r.id;
    return AV_CODEC_ID_NONE;
}

bool depthCodeMakesPicture(uint16_t code) { return (code >= 1 && code <= 10) || code == 12; }

/* ---- codecs ----------------------------------------------------------------------------- */

void tearDown(VideoPriv *p)
{
    VideoWork *w = p->work;
    if (!w) return;
    std::lock_guard<std::mutex> g(w->convert);
    w->ready = false;
    avcodec_free_context(&w->dec);
    av_frame_free(&w->frame);
    av_packet_free(&w->packet);
    sws_freeContext(w->sws);
    w->sws = nullptr;
    w->encodeCodec = 0;
    MV_COMPRESS_SEQUENCE_END(&w->encoder);
    p->state &= ~MST_VIDEO_S_SET_UP;
    if (p->state & MST_VIDEO_S_PICTURE) {
        w->picture.clear();
        w->picture.shrink_to_fit();
        p->state &= ~MST_VIDEO_S_PICTURE;
    }
}

bool openDecoder(VideoWork *w, const DATA_DESCRIPTION &in)
{
    const std::vector<uint8_t> image = MST_VIDEO_IMAGE_DESC(&in);
    const uint32_t codec = CORE_GET_BE32(image.data() + 4);
    const AVCodecID id = decoderOf(codec);
    if (id == AV_CODEC_ID_NONE) return in.subType == kCpgd;   // raw pictures need none
    const AVCodec *dec = avcodec_find_decoder(id);
    w->dec = dec ? avcodec_alloc_context3(dec) : nullptr;
    w->frame = av_frame_alloc();
    w->packet = av_packet_alloc();
    if (!w->dec || !w->frame || !w->packet) return false;
    w->dec->width = CORE_GET_BE16(image.data() + 32);
    w->dec->height = CORE_GET_BE16(image.data() + 34);
    if (id == AV_CODEC_ID_RAWVIDEO) w->dec->pix_fmt = AV_PIX_FMT_UYVY422;
    w->dec->thread_count = 1;
    return avcodec_open2(w->dec, dec, nullptr) == 0;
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

MV_PIXELS pixelsOf(VideoWork *w)
{
    return MV_PIXELS{w->picture.data(), int32_t(w->plan.width) * 4, w->plan.width, w->plan.height, MV_PIXELS_32};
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
    const MV_PIXELS px = pixelsOf(w);
    std::vector<uint8_t> data, image;
    if (MV_COMPRESS_SEQUENCE_FRAME(w->encoder, &px, &data, &image) != 0) {
        CP_CORE_MESSAGEC("Compress Setup Error", -1, "SCCompressSequenceFrame", "MST", 0, CP_MSG_LEVEL_ERROR);
        MV_COMPRESS_SEQUENCE_END(&w->encoder);
        w->encodeCodec = 0;
        return false;
    }
    DATA_DESCRIPTION &o = p->outDesc;
    o.videoCodec = codec;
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
    w->picture.assign(size_t(w->plan.width) * w->plan.height * 4, 0);
    for (size_t i = 0; i < w->picture.size(); i += 4) w->picture[i] = 0xFF;   // opaque black
    p->state |= MST_VIDEO_S_PICTURE;
    if (!openDecoder(w, p->inDesc)) {
        CP_CORE_ERRORC("DecompressSequenceBegin", -1, "_MST_VIDEO_TRANSCODER_INIT_DECODER");
        return false;
    }
    if (p->monitor) return true;
    return openEncoder(p, w);
}

void setUp(VideoPriv *p)
{
    tearDown(p);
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

// Decodes a block into the picture: source lines from sourceTop, drawn from pictureTop down.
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
    const int top = std::min<int>(w->plan.sourceTop, f->height - 1);
    const int dstTop = std::min<int>(w->plan.pictureTop, w->plan.height - 1);
    w->sws = sws_getCachedContext(w->sws, f->width, f->height - top, AVPixelFormat(f->format), w->plan.width,
                                  w->plan.height - dstTop, AV_PIX_FMT_ARGB, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!w->sws) return false;
    const AVPixFmtDescriptor *fd = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    const uint8_t *src[4] = {};
    for (int i = 0; i < 4 && f->data[i]; i++) {
        const int shift = (i == 1 || i == 2) && fd ? fd->log2_chroma_h : 0;
        src[i] = f->data[i] + (top >> shift) * f->linesize[i];
    }
    uint8_t *dst[4] = {w->picture.data() + size_t(dstTop) * w->plan.width * 4};
    const int dstLines[4] = {int(w->plan.width) * 4};
    sws_scale(w->sws, src, f->linesize, 0, f->height - top, dst, dstLines);
    return true;
}

void convertJob(VideoPriv *p, VideoWork *w, VideoJob &job)
{
    std::lock_guard<std::mutex> g(w->convert);
    if (!w->ready) return;
    if (!decodeInto(w, static_cast<const uint8_t *>(MEM_OBJ_GET_BASE(job.obj)), job.size)) return;
    p->converted++;
    if (p->monitor || !w->encoder) return;
    const MV_PIXELS px = pixelsOf(w);
    std::vector<uint8_t> data;
    MEM_OBJ *out = nullptr;
    if (MV_COMPRESS_SEQUENCE_FRAME(w->encoder, &px, &data, nullptr) != 0 ||
        !(out = MEM_OBJ_NEW(GVR_SOCKET_GET_POOL(), uint32_t(data.size()), p->lockBuffers ? uint32_t(MEM_OBJ_F_WIRED) : 0u))) {
        CP_CORE_MESSAGEC("Compress One Frame Error", -1, "SCCompressSequenceFrame", "MST", 0, CP_MSG_LEVEL_ERROR);
        return;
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
    p->pushed++;
    MEM_OBJ_REFCOUNT_DEC(&out);
}

void workerLoop(VideoPriv *p, VideoWork *w)
{
    for (;;) {
        VideoJob job;
        {
            std::unique_lock<std::mutex> g(w->lock);
            w->wake.wait(g, [w] { return w->stop || (w->signals > 0 && !w->jobs.empty()); });
            if (w->stop) return;
            w->signals--;
            job = w->jobs.front();
            w->jobs.pop_front();
        }
        convertJob(p, w, job);
        MEM_OBJ_REFCOUNT_DEC(&job.obj);
    }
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
    p->work = new (std::nothrow) VideoWork;
    if (!p->work) {
        CP_CORE_ERRORC("[MST] No memory for the video worker", -1, nullptr);
        p->state |= MST_VIDEO_S_FAILED;
        return;
    }
    DATA_DESCRIPTION &w = p->wanted;
    if (p->monitor) {
        w = DATA_DESCRIPTION{};
        w.size = DD_SIZE;
        w.width = 360;
        w.height = 288;
        w.pixelKind = 6;
        p->state |= MST_VIDEO_S_MONITOR;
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
    VideoWork *work = p->work;
    work->worker = std::thread(workerLoop, p, work);
}

void dispose(VideoPriv *p)
{
    p->stopRequest = 1;
    if (VideoWork *w = p->work) {
        {
            std::lock_guard<std::mutex> g(w->lock);
            w->stop = true;
            w->wake.notify_all();
        }
        if (w->worker.joinable()) w->worker.join();
        for (VideoJob &job : w->jobs) MEM_OBJ_REFCOUNT_DEC(&job.obj);
        w->jobs.clear();
        tearDown(p);
        delete w;
        p->work = nullptr;
    }
    GVR_SOCKET_UNREGISTER(&p->dvIn);
    GVR_SOCKET_UNREGISTER(&p->mpegIn);
    GVR_SOCKET_UNREGISTER(&p->cvidIn);
    GVR_SOCKET_UNREGISTER(&p->output);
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
}

uint32_t property(VideoPriv *p, uint32_t code, void *data)
{
    switch (code) {
    case MST_VIDEO_PROP_WANTED:
        if (!data) return 0;
        std::memcpy(&p->wanted, data, sizeof p->wanted);
        p->state |= MST_VIDEO_S_WANTED;
        return 1;
    case MST_VIDEO_PROP_DISPLAY: p->display = data; return 0;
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

const MST_MODULE_DESC gMST_VIDEO_TRANSCODER = {MST_KIND_VIDEO_TRANSCODER, transcoderModule};
const MST_MODULE_DESC gMST_VIDEO_MONITOR = {MST_KIND_VIDEO_MONITOR, monitorModule};
