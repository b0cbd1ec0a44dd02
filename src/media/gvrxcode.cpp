/*
 * gvrxcode.cpp -- the audio transcoder stream module (gvrxcode.h).
 *
 * Sockets in entry order: first input ('radi', drop while overflowing,
 * instantiating), coded output ('cadi'), second input (as the first), raw
 * output ('radi'). A chunk is a data object of the router's pool: a u32
 * fill count, then the chunk's bytes; its refcon is its state, and the
 * module's list holds every chunk in arrival order until the main thread
 * releases it converted.
 *
 * The rebuild (a new target or input description) closes the converter,
 * drops the chunks not yet converted (they were cut for the old one) and
 * opens the next: the movie layer's sound converter for an uncompressed
 * target, its sound encoder for a compressed one.
 */
#include "media/gvrxcode.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/msgqueue.h"
#include "core/strings.h"
#include "media/mverr.h"
#include "media/mvsndenc.h"

namespace {

constexpr uint32_t kRadi = CP_FOURCC("radi"), kCadi = CP_FOURCC("cadi");
constexpr uint32_t kMpa3 = CP_FOURCC("MPA3");
constexpr uint32_t kPushData = 6;
constexpr uint32_t kFillBytes = 4;           // a chunk's fill count
constexpr uint32_t kSizeTries = 10;          // buffer sizes asked for up to ten times the target
constexpr uint32_t kParamsMax = 100;
constexpr uint32_t kMpegFrame = 1152;
constexpr uint32_t kSemaMax = 1000;

// What the worker converts with, and into.
struct XcodeConv {
    MV_SOUND_CONVERTER *raw = nullptr;
    MV_SOUND_ENCODER *enc = nullptr;
    uint32_t frameBytes = 0;     // one input frame
    std::vector<uint8_t> out;    // reused
};

struct XcodePriv {
    GVR_SOCKET *in1, *coded, *in2, *raw;
    DATA_DESCRIPTION inDesc, outDesc, target;
    uint8_t targetSet, inputDescribed, running, targetRaw;
    uint32_t outBlock, chunk;
    CP_ASYNC_SEMA sema;
    CP_ASYNC_REC *worker;
    MEM_OBJ *filling;
    CP_ASYNC_MUTEX listLock;               // the chunk list and the chunks' states
    CP_ASYNC_MUTEX convLock;               // the converter, targetRaw for the worker
    std::vector<MEM_OBJ *> *chunks;        // arrival order
    XcodeConv *conv;
};

class Held {
  public:
    explicit Held(CP_ASYNC_MUTEX m) : m_(m) { CP_ASYNC_MUTEX_LOCK(m_, 0, 0); }
    ~Held() { CP_ASYNC_MUTEX_UNLOCK(m_); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

  private:
    CP_ASYNC_MUTEX m_;
};

XcodePriv *xcodeOf(uintptr_t context)
{
    return reinterpret_cast<XcodePriv *>(reinterpret_cast<MST_TRANSCODER *>(context)->priv);
}

uint32_t &filledOf(MEM_OBJ *chunk) { return *static_cast<uint32_t *>(MEM_OBJ_GET_BASE(chunk)); }
uint8_t *bytesOf(MEM_OBJ *chunk) { return static_cast<uint8_t *>(MEM_OBJ_GET_BASE(chunk)) + kFillBytes; }

void report(const char *text, int32_t code) { CP_CORE_ERRORC(text, code, "Audio Transcoder"); }

// The movie layer's name of an uncompressed format of that many bits.
uint32_t plainFormat(uint32_t compression, uint32_t bits)
{
    if (compression == CP_FOURCC("NONE")) return bits == 8 ? CP_FOURCC("raw ") : CP_FOURCC("twos");
    return compression;
}

void closeConv(XcodePriv *p)
{
    if (!p->conv) return;
    MV_SOUND_CONVERTER_CLOSE(p->conv->raw);
    MV_SOUND_ENCODER_CLOSE(p->conv->enc);
    delete p->conv;
    p->conv = nullptr;
}

// Chunks cut for the old converter go unconverted; the next idle releases them.
void dropWaiting(XcodePriv *p)
{
    Held g(p->listLock);
    for (MEM_OBJ *c : *p->chunks) {
        const uintptr_t s = MEM_OBJ_GET_REFCON(c);
        if (s == MST_XCODE_WAITING || s == MST_XCODE_FILLING) MEM_OBJ_SET_REFCON(c, MST_XCODE_DONE);
    }
    p->filling = nullptr;
}

// Opens the converter and sizes the chunks; 0 with the message reported.
int32_t openConv(XcodePriv *p)
{
    const DATA_DESCRIPTION &in = p->inDesc;
    const MV_SOUND_FORMAT from{plainFormat(in.soundCompression, in.sampleBits), int32_t(in.sampleRate >> 16),
                               int32_t(in.channels)};
    auto *c = new (std::nothrow) XcodeConv;
    if (!c) return 0;
    MV_SOUND_FORMAT to = from;
    to.format = plainFormat(p->target.soundCompression, p->target.sampleBits ? p->target.sampleBits : in.sampleBits);
    int32_t err = MV_SOUND_BYTES_PER_SAMPLE(from.format) * 8 == in.sampleBits ? 0 : MV_ERR_PARAM;
    if (!err && p->targetRaw) {
        err = MV_SOUND_CONVERTER_OPEN(from, to, &c->raw);
    } else if (!err) {
        err = MV_SOUND_ENCODER_OPEN(from, p->target.soundCompression, &c->enc);
    }
    if (err) {
        delete c;
        report("[AUDIO CODEC] SoundConverterOpen failed", err);
        return 0;
    }
    p->conv = c;
    c->frameBytes = uint32_t(from.channels) * uint32_t(MV_SOUND_BYTES_PER_SAMPLE(from.format));
    const uint32_t outFrameBytes = c->raw ? uint32_t(to.channels * MV_SOUND_BYTES_PER_SAMPLE(to.format)) : 0;
    // Buffer sizes: up to ten times the input's block when one is too small.
    uint32_t frames = 0, inBytes = 0, outBytes = 0;
    err = MV_ERR_BUFFER_SPACE;
    for (uint32_t k = 1; k <= kSizeTries && err == MV_ERR_BUFFER_SPACE; k++) {
        const uint32_t target = in.audioBytesPerSample * k;
        if (c->enc) {
            err = MV_SOUND_ENCODER_BUFFER_SIZES(c->enc, target, &frames, &inBytes, &outBytes);
        } else {
            frames = target / c->frameBytes;
            err = frames ? 0 : MV_ERR_BUFFER_SPACE;
            inBytes = frames * c->frameBytes;
            outBytes = frames * outFrameBytes;
        }
    }
    if (err) {
        report("[AUDIO CODEC] SoundConverterGetBufferSizes (Still) failed", err);
        closeConv(p);
        return 0;
    }
    DATA_DESCRIPTION &o = p->outDesc;
    o.audioFramesPerSample = frames;
    o.audioBytesPerSample = o.sampleSize = frames * in.channels * in.sampleBits / 8;
    if (c->raw) o.sampleBits = uint16_t(MV_SOUND_BYTES_PER_SAMPLE(to.format) * 8);
    p->chunk = inBytes;
    p->outBlock = outBytes;
    if (c->enc) {
        std::vector<uint8_t> params;
        MV_SOUND_ENCODER_PARAMS(c->enc, &params);
        const auto n = uint16_t(std::min<size_t>(params.size(), kParamsMax));
        o.soundParamLength = n;
        if (n) std::memcpy(o.soundParams, params.data(), n);
        if (params.size() > kParamsMax) report("[AUDIO CODEC] Codec Params to large", 0);
    }
    return 1;
}

void rebuild(XcodePriv *p)
{
    if (!p->targetSet || !p->inputDescribed || !p->convLock) return;
    Held g(p->convLock);   // the worker is between conversions
    closeConv(p);
    p->running = 0;
    dropWaiting(p);
    const DATA_DESCRIPTION &in = p->inDesc;
    p->targetRaw = MST_SOUND_UNCOMPRESSED(p->target.soundCompression) ? 1 : 0;
    DATA_DESCRIPTION &o = p->outDesc;
    o = in;
    o.dataType = p->targetRaw ? kRadi : kCadi;
    if (in.name[0]) STR_SET_TEXT(o.name, STR_TEXT(in.name) + " Transcoded", sizeof o.name - 1);
    o.soundCompression = p->target.soundCompression;
    o.soundParamLength = 0;
    if (MST_SOUND_UNCOMPRESSED(in.soundCompression) && p->target.soundCompression == kMpa3 && in.sampleBits == 16 &&
        !MV_SOUND_ENCODER_AVAILABLE(kMpa3)) {
        o.audioFramesPerSample = kMpegFrame;
        o.audioBytesPerSample = o.sampleSize = 1;
        p->chunk = in.channels * kMpegFrame;
        p->outBlock = 1;
        report("[AUDIO CODEC] No MPEG audio layer III encoder in this build", MV_ERR_PARAM);
        return;
    }
    if (!in.audioBytesPerSample || !openConv(p)) return;
    p->running = 1;
    GVR_SOCKET_DESCRIBE_DATA(p->targetRaw ? p->raw : p->coded, &o, GVR_PUSH_F_RENAME);
}

// Hands a full chunk to the worker.
void chunkFull(XcodePriv *p, MEM_OBJ *c)
{
    {
        Held g(p->listLock);
        MEM_OBJ_SET_REFCON(c, MST_XCODE_WAITING);
    }
    p->filling = nullptr;
    CP_ASYNC_SEMA_SIGNAL(p->sema);
}

void cut(XcodePriv *p, const uint8_t *data, uint32_t size)
{
    uint32_t at = 0;
    while (at < size) {
        if (!p->filling) {
            MEM_OBJ *c = MEM_OBJ_NEW(GVR_SOCKET_GET_POOL(), p->chunk + kFillBytes, 0);
            if (!c) return;   // the block's rest is dropped
            filledOf(c) = 0;
            Held g(p->listLock);
            MEM_OBJ_SET_REFCON(c, MST_XCODE_FILLING);
            p->chunks->push_back(c);
            p->filling = c;
        }
        MEM_OBJ *c = p->filling;
        uint32_t &filled = filledOf(c);
        const uint32_t n = std::min(size - at, p->chunk - filled);
        std::memcpy(bytesOf(c) + filled, data + at, n);
        filled += n;
        at += n;
        if (filled == p->chunk) chunkFull(p, c);
    }
}

uint32_t inputHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *data, uint32_t *size, MEM_OBJ *,
                   uintptr_t context, uint8_t *, uint32_t)
{
    XcodePriv *p = xcodeOf(context);
    if (selector == GVR_SEL_DESCRIPTION) {
        p->inputDescribed = 1;
        std::memcpy(&p->inDesc, data, std::min<size_t>(*size, sizeof p->inDesc));
        rebuild(p);
    } else if (selector == GVR_SEL_DATA && *size && p->running && p->chunk) {
        cut(p, static_cast<const uint8_t *>(data), *size);
    }
    return 1;
}

uint32_t outputHook(uint32_t, GVR_SOCKET_SETUP *, uint32_t, void *, uint32_t *, MEM_OBJ *, uintptr_t, uint8_t *,
                    uint32_t)
{
    return 1;
}

// The worker's conversion of one chunk; the output goes out queued.
void convertChunk(XcodePriv *p, MEM_OBJ *chunk)
{
    Held g(p->convLock);
    XcodeConv *c = p->conv;
    if (!c || !c->frameBytes) return;
    const uint32_t frames = filledOf(chunk) / c->frameBytes;
    c->out.clear();
    const int32_t err = c->raw ? MV_SOUND_CONVERTER_CONVERT(c->raw, bytesOf(chunk), frames, &c->out)
                               : MV_SOUND_ENCODER_ENCODE(c->enc, bytesOf(chunk), frames, &c->out);
    if (err || c->out.empty()) return;
    const auto n = uint32_t(c->out.size());
    MEM_OBJ *obj = MEM_OBJ_NEW(GVR_SOCKET_GET_POOL(), n, 0);
    if (!obj) return;
    MEM_OBJ_SET_DATA(obj, c->out.data(), n, 0);
    MEM_OBJ_SET_ACTUAL_SIZE(obj, n);
    GVR_SOCKET_PUSH_DATA(p->targetRaw ? p->raw : p->coded, nullptr, n, kPushData, obj);
    MEM_OBJ_REFCOUNT_DEC(&obj);
}

MEM_OBJ *takeWaiting(XcodePriv *p)
{
    Held g(p->listLock);
    for (MEM_OBJ *c : *p->chunks)
        if (MEM_OBJ_GET_REFCON(c) == MST_XCODE_WAITING) {
            MEM_OBJ_SET_REFCON(c, MST_XCODE_BUSY);
            return c;
        }
    return nullptr;
}

int32_t workerBody(CP_ASYNC_REC *rec, uintptr_t refcon)
{
    auto *p = reinterpret_cast<XcodePriv *>(refcon);
    for (;;) {
        CP_ASYNC_SEMA_WAITFOR(p->sema);
        if (CP_ASYNC_THREAD_TASK_IS_ABORTED(rec)) return 0;
        bool converted = false;
        while (MEM_OBJ *c = takeWaiting(p)) {
            convertChunk(p, c);
            {
                Held g(p->listLock);
                if (MEM_OBJ_GET_REFCON(c) == MST_XCODE_BUSY) MEM_OBJ_SET_REFCON(c, MST_XCODE_DONE);
            }
            converted = true;
            if (CP_ASYNC_THREAD_TASK_IS_ABORTED(rec)) return 0;
        }
        if (converted) CP_ASYNC_THREAD_TASK_WAKE_MAIN(0);
    }
}

// Each idle: the converted chunks released, and the overflow flags. The
// flags count the chunks still held after the release: counted before it,
// a backlog the worker has just caught up with kept the inputs overflowing
// one idle longer, and the data handed in meanwhile was dropped.
void checkChunks(XcodePriv *p)
{
    std::vector<MEM_OBJ *> done;
    bool overflow;
    {
        Held g(p->listLock);
        auto &v = *p->chunks;
        for (MEM_OBJ *c : v)
            if (MEM_OBJ_GET_REFCON(c) == MST_XCODE_DONE) done.push_back(c);
        v.erase(std::remove_if(v.begin(), v.end(),
                               [](MEM_OBJ *c) { return MEM_OBJ_GET_REFCON(c) == MST_XCODE_DONE; }),
                v.end());
        overflow = v.size() > MST_XCODE_OVERFLOW_CHUNKS;
    }
    GVR_SOCKET_SET_PROPERTY(p->in1, GVR_PROP_OVERFLOW, overflow ? 1 : 0, nullptr);
    GVR_SOCKET_SET_PROPERTY(p->in2, GVR_PROP_OVERFLOW, overflow ? 1 : 0, nullptr);
    for (MEM_OBJ *c : done) MEM_OBJ_REFCOUNT_DEC(&c);
}

int32_t start(XcodePriv *p)
{
    p->chunks = new (std::nothrow) std::vector<MEM_OBJ *>;
    p->listLock = CP_ASYNC_MUTEX_CREATE();
    p->convLock = CP_ASYNC_MUTEX_CREATE();
    p->sema = CP_ASYNC_SEMA_CREATE(0, kSemaMax);
    if (!p->chunks || !p->listLock || !p->convLock || !p->sema ||
        !CP_ASYNC_NEW_THREAD(&p->worker, CP_ASYNC_F_SUSPENDED, workerBody, reinterpret_cast<uintptr_t>(p), nullptr,
                             0) ||
        !p->worker) {
        p->worker = nullptr;
        report("[AUDIO CODEC] The transcoder cannot start", MV_ERR_MEM_FULL);
        return 0;
    }
    CP_ASYNC_THREAD_START(p->worker);
    rebuild(p);   // a target set on the template waits for the input's description
    return 1;
}

void dispose(XcodePriv *p)
{
    if (p->worker) {
        CP_ASYNC_THREAD_SIGNAL_ABORT(p->worker, 0);
        CP_ASYNC_SEMA_SIGNAL(p->sema);
        CP_ASYNC_THREAD_JOIN(p->worker, nullptr, nullptr);
        p->worker = nullptr;
    }
    if (p->sema) CP_ASYNC_SEMA_DISPOSE(&p->sema);
    GVR_SOCKET_UNREGISTER(&p->in1);
    GVR_SOCKET_UNREGISTER(&p->coded);
    GVR_SOCKET_UNREGISTER(&p->in2);
    GVR_SOCKET_UNREGISTER(&p->raw);
    closeConv(p);
    if (p->chunks) {
        for (MEM_OBJ *c : *p->chunks) MEM_OBJ_REFCOUNT_DEC(&c);
        delete p->chunks;
        p->chunks = nullptr;
    }
    p->filling = nullptr;
    if (p->listLock) CP_ASYNC_MUTEX_DISPOSE(&p->listLock);
    if (p->convLock) CP_ASYNC_MUTEX_DISPOSE(&p->convLock);
}

uint32_t codecModule(MST_TRANSCODER *inst, uint32_t selector, MST_DESCRIPTION *d, void *priv, uintptr_t, void *data,
                     uint32_t arg)
{
    auto *p = static_cast<XcodePriv *>(priv);
    switch (selector) {
    case MST_SEL_DESCRIBE:
        STR_C2P("Audio Transcoder", d->name);
        d->flags = MST_F_ON_DEMAND;
        d->kind = MST_KIND_AUDIO_CODEC;
        d->privateSize = sizeof(XcodePriv);
        return 1;
    case MST_SEL_REGISTERED: {
        auto socket = [&](uint32_t kind, uint32_t dir, uint32_t mode, uint32_t options, GVR_DATA_HOOK hook,
                          uint8_t instantiating) {
            return MST_MODULE_SOCKET(inst, d,
                                     {"Audio Transcoder #", kind, dir, mode, options, hook, instantiating, 0, 0, 0,
                                      nullptr});
        };
        p->in1 = socket(kRadi, GVR_DIR_INPUT, 0, GVR_OPT_DROP, inputHook, 1);
        p->coded = socket(kCadi, GVR_DIR_OUTPUT, 2, 0, outputHook, 0);
        p->in2 = socket(kRadi, GVR_DIR_INPUT, 0, GVR_OPT_DROP, inputHook, 1);
        p->raw = socket(kRadi, GVR_DIR_OUTPUT, 2, 0, outputHook, 0);
        if (p->in1 && p->coded && p->in2 && p->raw) return 1;
        dispose(p);
        return 0;
    }
    case MST_SEL_START: start(p); return 1;
    case MST_SEL_DISPOSE: dispose(p); return 1;
    case MST_SEL_IDLE:
        if (p->chunks) checkChunks(p);
        return 0;
    case MST_SEL_PROPERTY:
        if (arg != MST_XCODE_DESC || !data) return 0;
        std::memcpy(&p->target, data, sizeof p->target);
        p->targetSet = 1;
        rebuild(p);
        return 1;
    default: return 1;
    }
}

}   // namespace

void MST_XCODE_COUNT(const MST_TRANSCODER *inst, uint32_t counts[4], uint32_t *chunk)
{
    std::fill(counts, counts + 4, 0u);
    if (!inst || inst->description.kind != MST_KIND_AUDIO_CODEC) return;
    auto *p = reinterpret_cast<XcodePriv *>(inst->priv);
    if (chunk) *chunk = p->chunk;
    if (!p->chunks) return;
    Held g(p->listLock);
    for (MEM_OBJ *c : *p->chunks) {
        switch (MEM_OBJ_GET_REFCON(c)) {
        case MST_XCODE_FILLING: counts[0]++; break;
        case MST_XCODE_WAITING: counts[1]++; break;
        case MST_XCODE_BUSY: counts[2]++; break;
        default: counts[3]++; break;
        }
    }
}

void _MST_XCODE_HOLD(MST_TRANSCODER *inst, int32_t on)
{
    if (!inst || inst->description.kind != MST_KIND_AUDIO_CODEC) return;
    auto *p = reinterpret_cast<XcodePriv *>(inst->priv);
    if (!p->convLock) return;
    if (on) CP_ASYNC_MUTEX_LOCK(p->convLock, 0, 0);
    else CP_ASYNC_MUTEX_UNLOCK(p->convLock);
}

const MST_MODULE_DESC gMST_AUDIO_CODEC = {MST_KIND_AUDIO_CODEC, codecModule};
