/*
 * gvrfile.cpp -- the stream storage module (gvrfile.h).
 *
 * Sockets: four inputs "Stream To File #id" of kinds 'radi', 'cadi',
 * 'mpeg' and 'cvid', mode 0, all instantiating, one hook.
 *
 * A block is written only when its size is not 0, a description has
 * arrived, the file reported ready and writing is enabled; otherwise it is
 * counted and answered 4. The pack start code scanner counts a 0 that
 * breaks a run as the start of the next one, so stuffing zeros before
 * 00 00 01 BA do not hide it.
 */
#include "media/gvrfile.h"

#include <cstring>

#include "core/strings.h"
#include "media/dff.h"

namespace {

constexpr uint32_t kRadi = CP_FOURCC("radi"), kCadi = CP_FOURCC("cadi"), kMpeg = CP_FOURCC("mpeg"),
                   kCvid = CP_FOURCC("cvid");
constexpr uint32_t kMpeg2 = CP_FOURCC("mg42"), kMpeg1 = CP_FOURCC("mg1m");
constexpr uint32_t kAiff = CP_FOURCC("AIFF");
constexpr uint32_t kRefused = 4;
constexpr uint8_t kPackStart[4] = {0x00, 0x00, 0x01, 0xBA};

struct FilePriv {
    GVR_SOCKET *inputs[4];
    uint16_t scan;                  // pack start code scanner: bytes of it matched
    DATA_DESCRIPTION desc;
    DFF_FILE *file;
    uint8_t descKnown, started, fileReady, written;
    uint8_t closing, enabled;
    uint8_t everFile;               // a file was made once
    uint32_t format;
    uint32_t bytesWritten, blocksReceived, writeEvents;
    MST_FILE_CALLBACK onWrite, onClose;
    void *refcon;
};

MST_TRANSCODER *instOf(uintptr_t context) { return reinterpret_cast<MST_TRANSCODER *>(context); }
FilePriv *privOf(MST_TRANSCODER *t) { return reinterpret_cast<FilePriv *>(t->priv); }

int32_t fileHook(DFF_FILE *file, uint32_t event, uintptr_t, uint32_t, uint32_t, uintptr_t, int32_t, uintptr_t,
                 uintptr_t refcon)
{
    MST_TRANSCODER *t = instOf(refcon);
    FilePriv *p = privOf(t);
    switch (event) {
    case DFF_EV_OPEN:
        p->fileReady = 1;
        if (p->descKnown) DFF_SET_PROPERTY(file, DFF_P_DESC, &p->desc);
        break;
    case DFF_EV_WRITTEN:
        p->writeEvents++;
        if (p->onWrite) p->onWrite(p->refcon, t);
        break;
    case DFF_EV_CLOSED:
        if (p->onClose) p->onClose(p->refcon, t);
        if (p->file == file) p->file = nullptr, p->fileReady = 0;
        if (p->closing) MST_TRANSCODER_FREE(t);
        break;
    default: break;
    }
    return 0;
}

void closeFile(FilePriv *p)
{
    p->fileReady = 0;
    DFF_CLOSE(&p->file, 0);
}

// Finds the pack start code, its state carried over from the last block:
// the offset just past it, or -1.
int64_t scanPackStart(FilePriv *p, const uint8_t *b, uint32_t size)
{
    for (uint32_t i = 0; i < size; i++) {
        // A 0 that breaks the run still counts: 00 00 00 01 BA holds the code.
        if (b[i] == kPackStart[p->scan]) p->scan++;
        else if (b[i] == 0) p->scan = p->scan == 3 ? 1 : 2;
        else p->scan = 0;
        if (p->scan == 4) {
            p->scan = 0;
            return int64_t(i) + 1;
        }
    }
    return -1;
}

void writeVideo(FilePriv *p, const uint8_t *data, uint32_t size, MEM_OBJ *obj)
{
    p->bytesWritten += size;
    p->written = 1;
    DFF_WRITE_VIDEO_SAMPLES(p->file, 0, 1, data, size, obj, &p->desc);
}

uint32_t writeMpegStart(FilePriv *p, const uint8_t *data, uint32_t size, MEM_OBJ *obj)
{
    if (p->desc.subType == kMpeg2) {
        const uint16_t n = std::min<uint16_t>(p->desc.codecDataLength, DD_CODEC_DATA_MAX);
        DFF_WRITE_VIDEO_SAMPLES(p->file, 0, 1, p->desc.codecData, n, nullptr, &p->desc);
        p->started = 1;
        writeVideo(p, data, size, obj);
        return 1;
    }
    if (p->desc.subType != kMpeg1) {
        writeVideo(p, data, size, obj);
        return 1;
    }
    const int64_t past = scanPackStart(p, data, size);
    if (past < 0) return 1;   // dropped: still waiting for the start
    p->started = 1;
    writeVideo(p, kPackStart, 4, nullptr);
    if (uint32_t(past) < size) writeVideo(p, data + past, size - uint32_t(past), nullptr);
    return 1;
}

uint32_t inputHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *data, uint32_t *size, MEM_OBJ *obj,
                   uintptr_t context, uint8_t *, uint32_t)
{
    FilePriv *p = privOf(instOf(context));
    switch (selector) {
    case GVR_SEL_DESCRIPTION:
        std::memcpy(&p->desc, data, sizeof p->desc);
        p->descKnown = 1;
        if (p->file) DFF_SET_PROPERTY(p->file, DFF_P_DESC, &p->desc);
        return 1;
    case GVR_SEL_CONNECTED:
    case GVR_SEL_DISCONNECTED:
        p->started = 0;
        p->scan = 0;
        return 1;
    case GVR_SEL_DATA: break;
    default: return 1;
    }
    p->blocksReceived++;
    if (!*size || !p->descKnown || !p->fileReady || !p->enabled) return kRefused;
    if (!p->file) return 1;
    const auto *b = static_cast<const uint8_t *>(obj && !data ? MEM_OBJ_GET_BASE(obj) : data);
    const uint32_t kind = p->desc.dataType;
    if (kind == kRadi || kind == kCadi) {
        p->bytesWritten += *size;
        p->written = 1;
        const uint32_t frameBytes = uint32_t(p->desc.channels) * (p->desc.sampleBits / 8u);
        const uint32_t frames = kind == kRadi && frameBytes ? p->bytesWritten / frameBytes : 0;
        DFF_WRITE_AUDIO_SAMPLES(p->file, b, *size, frames, obj, 0, &p->desc);
        return 1;
    }
    if (kind == kMpeg && !p->started) return writeMpegStart(p, b, *size, obj);
    writeVideo(p, b, *size, obj);
    return 1;
}

uint32_t fileModule(MST_TRANSCODER *inst, uint32_t selector, MST_DESCRIPTION *d, void *priv, uintptr_t, void *data,
                    uint32_t arg)
{
    auto *p = static_cast<FilePriv *>(priv);
    switch (selector) {
    case MST_SEL_DESCRIBE:
        STR_C2P("Stream To File", d->name);
        d->flags = MST_F_ON_DEMAND;
        d->kind = MST_KIND_STREAM_TO_FILE;
        d->privateSize = sizeof(FilePriv);
        return 1;
    case MST_SEL_REGISTERED: {
        const uint32_t kinds[4] = {kRadi, kCadi, kMpeg, kCvid};
        for (int i = 0; i < 4; i++) {
            p->inputs[i] = MST_MODULE_SOCKET(
                inst, d, {"Stream To File #", kinds[i], GVR_DIR_INPUT, 0, 0, inputHook, 1, 0, 0, 0, nullptr});
            if (p->inputs[i]) continue;
            for (GVR_SOCKET *&s : p->inputs) GVR_SOCKET_UNREGISTER(&s);
            return 0;
        }
        return 1;
    }
    case MST_SEL_START:
        p->enabled = 1;
        if (!p->format) p->format = kAiff;
        return 1;
    case MST_SEL_DISPOSE: {
        for (GVR_SOCKET *&s : p->inputs) GVR_SOCKET_UNREGISTER(&s);
        if (!p->everFile) {
            // Nothing will ever report a close: answer it now and let the
            // registry free the instance.
            if (p->onClose) p->onClose(p->refcon, inst);
            return 1;
        }
        if (!p->file) return 1;   // its file closed already and said so
        p->closing = 1;
        closeFile(p);   // the file's close frees the instance
        return 0;
    }
    case MST_SEL_PROPERTY:
        switch (arg) {
        case MST_FILE_P_SPEC: {
            if (!data) return 0;
            closeFile(p);
            p->everFile = 1;
            p->file = DFF_NEW(static_cast<const CP_FSSPEC *>(data), p->format ? p->format : kAiff, DFF_OPEN_F_SYNC,
                              fileHook, reinterpret_cast<uintptr_t>(inst));
            return p->file ? 1 : 0;
        }
        case MST_FILE_P_TYPE:
            if (data) std::memcpy(&p->format, data, 4);
            return 1;
        case MST_FILE_P_ENABLE:
            if (data) p->enabled = *static_cast<const uint8_t *>(data);
            return 1;
        case MST_FILE_P_ON_WRITE: p->onWrite = reinterpret_cast<MST_FILE_CALLBACK>(data); return 1;
        case MST_FILE_P_ON_CLOSE: p->onClose = reinterpret_cast<MST_FILE_CALLBACK>(data); return 1;
        case MST_FILE_P_REFCON: p->refcon = data; return 1;
        default: return 0;
        }
    default: return 1;
    }
}

}   // namespace

MST_FILE_COUNTS MST_FILE_GET_COUNTS(const MST_TRANSCODER *inst)
{
    if (!inst || inst->description.kind != MST_KIND_STREAM_TO_FILE) return {};
    const auto *p = reinterpret_cast<const FilePriv *>(inst->priv);
    return {p->bytesWritten, p->blocksReceived, p->writeEvents};
}

const MST_MODULE_DESC gMST_STREAM_TO_FILE = {MST_KIND_STREAM_TO_FILE, fileModule};
