/*
 * dffaiff.cpp -- the AIFF and AIFF-C format of media file access (see
 * dffaiff.h for the header's layout).
 *
 * Writing: the header goes out chunk by chunk when the description arrives
 * (the data start becomes its length), again at the first data completion,
 * at every update interval and at the close. Only the sound chunk's write
 * asks for a completion (reference value 1); this module's write hook
 * handles it in full: it reports the start once data have been written and
 * sends event 8, never 4 or 7.
 *
 * Reading: the walk goes from chunk to chunk by their sizes (an odd size is
 * followed by a pad byte), never past the file's length, and reads only
 * the bytes of each chunk it needs. AIFF files have no sample reader.
 */
#include "media/dffaiff.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/types.h"

namespace {
constexpr uint32_t kForm = CP_FOURCC("FORM"), kAiff = CP_FOURCC("AIFF"), kAifc = CP_FOURCC("AIFC"),
                   kComm = CP_FOURCC("COMM"), kSsnd = CP_FOURCC("SSND"), kApcm = CP_FOURCC("APCM"),
                   kFver = CP_FOURCC("FVER"), kWaveChunk = CP_FOURCC("wave"), kNone = CP_FOURCC("NONE"),
                   kTwos = CP_FOURCC("twos");
constexpr uint32_t kRate44100 = 0xAC440000u;

uint32_t even(uint32_t x) { return x + (x & 1); }

// The compressions the build offers, with the names written into AIFF-C files.
struct Compressor {
    uint32_t code;
    const char *name;
};
constexpr Compressor kCompressors[] = {
    {CP_FOURCC("NONE"), "not compressed"},     {CP_FOURCC("twos"), "big-endian"},
    {CP_FOURCC("sowt"), "little-endian"},      {CP_FOURCC("raw "), "8-bit offset binary"},
    {CP_FOURCC("in24"), "24-bit integer"},     {CP_FOURCC("in32"), "32-bit integer"},
    {CP_FOURCC("fl32"), "32-bit floating point"}, {CP_FOURCC("fl64"), "64-bit floating point"},
    {CP_FOURCC("ulaw"), "uLaw 2:1"},           {CP_FOURCC("alaw"), "aLaw 2:1"},
    {CP_FOURCC("ima4"), "IMA 4:1"},
};

bool isAifc(uint32_t compression) { return compression != 0 && compression != kNone && compression != kTwos; }

// The header's chunks for a description and counts.
struct Chunk {
    std::vector<uint8_t> bytes;   // tag, size and the payload written
};
struct Header {
    std::vector<Chunk> chunks;
    uint32_t length = 0;   // bytes of all chunks written
    uint32_t extra = 0;    // E: the AIFF-C chunks' bytes beyond plain AIFF
};

Chunk chunk(uint32_t tag, uint32_t size, uint32_t payload)
{
    Chunk c;
    c.bytes.assign(8 + payload, 0);
    CORE_PUT_BE32(c.bytes.data(), tag);
    CORE_PUT_BE32(c.bytes.data() + 4, size);
    return c;
}

Header buildHeader(const DATA_DESCRIPTION &d, uint32_t dataBytes, uint32_t frames, bool padded)
{
    Header h;
    const bool aifc = isAifc(d.soundCompression);
    const char *name = aifc ? _DFF_AIFF_COMPRESSOR_NAME(d.soundCompression) : "";
    const uint32_t n = uint32_t(std::min<size_t>(strlen(name), 255));
    const uint32_t params = std::min<uint32_t>(d.soundParamLength, sizeof d.soundParams);
    if (aifc) h.extra = 12 + even(n + 5) + (params ? 8 + even(params) : 0);
    Chunk form = chunk(kForm, 46 + h.extra + dataBytes + (padded ? 1 : 0), 4);
    CORE_PUT_BE32(form.bytes.data() + 8, aifc ? kAifc : kAiff);
    h.chunks.push_back(form);
    if (aifc) {
        Chunk fver = chunk(kFver, 4, 4);
        CORE_PUT_BE32(fver.bytes.data() + 8, DFF_AIFF_FVER_STAMP);
        h.chunks.push_back(fver);
    }
    const uint32_t commSize = 18 + (aifc ? even(n + 5) : 0);
    Chunk comm = chunk(kComm, commSize, commSize);
    uint8_t *p = comm.bytes.data() + 8;
    CORE_PUT_BE16(p, d.channels);
    CORE_PUT_BE32(p + 2, frames);
    CORE_PUT_BE16(p + 6, d.sampleBits);
    _DFF_AIFF_FIXED_TO_EX80(d.sampleRate, p + 8);
    if (aifc) {
        CORE_PUT_BE32(p + 18, d.soundCompression);
        p[22] = uint8_t(n);
        memcpy(p + 23, name, n);
    }
    h.chunks.push_back(comm);
    if (aifc && params) {
        Chunk wave = chunk(kWaveChunk, params, even(params));
        memcpy(wave.bytes.data() + 8, d.soundParams, params);
        h.chunks.push_back(wave);
    }
    Chunk ssnd = chunk(kSsnd, dataBytes + 8, 8);   // offset 0, block size 0
    h.chunks.push_back(ssnd);
    for (const Chunk &c : h.chunks) h.length += uint32_t(c.bytes.size());
    return h;
}

int32_t streamRead(void *context, uint64_t pos, void *buf, uint32_t n)
{
    return _DFF_READ_AT(static_cast<DFF_FILE *>(context), pos, buf, n);
}

uint32_t aiffReadHook(CP_FS_FILE *stream, uint32_t message, void *buffer, uint64_t count, uintptr_t extra,
                      int32_t error, uintptr_t fileRefcon, uintptr_t jobRefcon)
{
    auto *f = reinterpret_cast<DFF_FILE *>(fileRefcon);
    if (message == CP_FS_FILE_STREAM_OPEN) return 0;   // worker thread
    if (_DFF_READ_AT_TAKEN(message, count, error, jobRefcon)) return 0;   // one of the walk's
    if (message == CP_FS_FILE_OPENED) _DFF_READ_OPENED(f, stream);
    else _DFF_FILE_READ_MSG(f, message, buffer, count, extra, error, nullptr);
    return 0;
}

uint32_t aiffWriteHook(DFF_FILE *f, uint32_t message, void *, uint64_t, int32_t error, uintptr_t jobRefcon)
{
    if (message != CP_FS_FILE_WRITE_DONE || jobRefcon != 1) return 1;
    if (f->firstWriteDone && !f->started) f->started = 1;
    if (!error && !f->startReported && f->started) _DFF_REPORT_START(f);
    _DFF_CALL_HOOK(f, DFF_EV_HEADER, 0, 0, 0, 0, 0, 0);
    return DFF_HOOK_HANDLED;
}

// Invariant (3) of dff.h: D and the form size stay within 32 bits, pad included.
int32_t aiffAdmit(const DFF_FILE *f, uint64_t bytes)
{
    const Header h = buildHeader(f->desc, 0, 0, false);
    const uint64_t start = f->dataStartKnown ? f->dataStart : h.length;
    const uint64_t end = std::max(f->dataEnd, f->writePos + bytes);
    const uint64_t limit = 0xFFFFFFFEull - 46 - h.extra;
    return end <= start || end - start <= limit;
}

// The pad byte of the standard after odd sound data, counted in the form
// size but not as data.
void aiffBeforeClose(DFF_FILE *f)
{
    if (!(f->bytesWritten & 1) || f->padWritten || !f->stream) return;
    static const uint8_t zero = 0;
    if (CP_FS_FILE_WRITE(f->stream, &zero, 1, 0, f->dataEnd,
                         CP_FSFILEIO_F_ASYNC | CP_FSFILEIO_F_OFFSET | CP_FSFILEIO_F_COPY | CP_FSFILEIO_F_NO_CALLBACK,
                         0))
        f->padWritten = 1;
}


// The description never reports failure.
int32_t aiffDescribe(DFF_FILE *f)
{
    _DFF_AIFF_HEADER_TO_PROPS(f);
    return 0;
}
}   // namespace

const DFF_FORMAT_DESC gDFF_AIFF_FORMAT{
    "AIFF", aiffReadHook, aiffDescribe, nullptr, nullptr, _DFF_AIFF_PROPS_TO_HEADER, aiffWriteHook, aiffAdmit, aiffBeforeClose, 0,
    1};

double _DFF_AIFF_EX80_TO_DOUBLE(const uint8_t ex[10])
{
    const int exponent = ((ex[0] & 0x7F) << 8) | ex[1];
    uint64_t mantissa = 0;
    for (int i = 2; i < 10; i++) mantissa = (mantissa << 8) | ex[i];
    if (exponent == 0x7FFF) return 0;
    const double v = std::ldexp(double(mantissa), exponent - 16383 - 63);
    return (ex[0] & 0x80) ? -v : v;
}

uint32_t _DFF_AIFF_HEADER_TO_PROPS_EX80TOFixed(const uint8_t ex[10])
{
    double x = _DFF_AIFF_EX80_TO_DOUBLE(ex);
    if (!(x > 0) || !std::isfinite(x)) return kRate44100;   // no low bits to take
    x = std::fmod(x, 4294967296.0);   // modulo 2^32, as the shift below takes it
    const uint32_t i = uint32_t(x);
    const uint32_t result = (i << 16) | uint32_t((x - i) * 65536.0);
    return result ? result : kRate44100;
}

void _DFF_AIFF_FIXED_TO_EX80(uint32_t rate, uint8_t ex[10])
{
    memset(ex, 0, 10);
    if (!rate) return;
    const int top = 31 - __builtin_clz(rate);
    const uint64_t mantissa = uint64_t(rate) << (63 - top);
    const uint16_t exponent = uint16_t(16383 + top - 16);
    CORE_PUT_BE16(ex, exponent);
    for (int i = 0; i < 8; i++) ex[2 + i] = uint8_t(mantissa >> (56 - 8 * i));
}

const char *_DFF_AIFF_COMPRESSOR_NAME(uint32_t compression)
{
    for (const Compressor &c : kCompressors)
        if (c.code == compression) return c.name;
    return "";
}

int32_t _DFF_AIFF_PROPS_WRITE_TAG(DFF_FILE *file, const uint8_t *chunkBytes, uint32_t payload, uint64_t *offset,
                                  int32_t last)
{
    const uint32_t length = (payload + 8) % 65536;
    uint32_t flags = CP_FSFILEIO_F_ASYNC | CP_FSFILEIO_F_OFFSET | CP_FSFILEIO_F_COPY;
    if (!last) flags |= CP_FSFILEIO_F_NO_CALLBACK;
    const int32_t accepted =
        file->stream && CP_FS_FILE_WRITE(file->stream, chunkBytes, length, 0, *offset, flags, last ? 1 : 0);
    *offset += length;
    return accepted;
}

int32_t _DFF_AIFF_PROPS_TO_HEADER(DFF_FILE *file)
{
    const Header h = buildHeader(file->desc, uint32_t(file->bytesWritten), uint32_t(file->framesWritten),
                                 file->padWritten != 0);
    uint64_t offset = 0;
    for (size_t i = 0; i < h.chunks.size(); i++) {
        const Chunk &c = h.chunks[i];
        // A refused write is not reported: the next update or the close writes again.
        _DFF_AIFF_PROPS_WRITE_TAG(file, c.bytes.data(), uint32_t(c.bytes.size() - 8), &offset,
                                  i + 1 == h.chunks.size());
    }
    if (!file->dataStartKnown) {
        file->writePos = file->dataStart = h.length;
        file->dataStartKnown = 1;
    }
    return 1;
}

int32_t _DFF_AIFF_WALK(DFF_AIFF_READER read, void *context, uint64_t length, DATA_DESCRIPTION *out)
{
    memset(out, 0, sizeof *out);
    out->size = DD_SIZE;
    uint32_t formType = 0, frames = 0, rate = 0, ssnd = 0;
    double hertz = 0;
    bool comm = false;
    for (uint64_t pos = 0; pos < length;) {
        uint8_t b[30];
        if (!read(context, pos, b, 8)) break;
        const uint32_t tag = CORE_GET_BE32(b), size = CORE_GET_BE32(b + 4);
        const uint64_t end = pos + 8 + size + (size & 1);
        if (tag == kForm) {
            if (!read(context, pos, b, 12)) break;
            formType = CORE_GET_BE32(b + 8);
            if (formType != kAiff && formType != kAifc) break;
            pos += 12;   // into the form
        } else if (tag == kComm && (formType == kAiff || formType == kAifc)) {
            if (!read(context, pos, b, formType == kAifc ? 30 : 26)) break;
            comm = true;
            out->channels = CORE_GET_BE16(b + 8);
            frames = CORE_GET_BE32(b + 10);
            out->sampleBits = CORE_GET_BE16(b + 14);
            hertz = _DFF_AIFF_EX80_TO_DOUBLE(b + 16);
            rate = _DFF_AIFF_HEADER_TO_PROPS_EX80TOFixed(b + 16);
            out->soundCompression = formType == kAifc ? CORE_GET_BE32(b + 26) : kNone;
            pos = end;
        } else if (tag == kSsnd || tag == kApcm) {
            if (read(context, pos, b, 16) && size) ssnd = size;
            break;
        } else {
            pos = end;
        }
    }
    if (formType != kAiff && formType != kAifc) {
        memset(out, 0, sizeof *out);
        out->size = DD_SIZE;
        return 0;
    }
    if (comm && hertz >= 65536) {
        // The description holds rates below 65536 Hz: its own setter refuses with the message.
        DATA_DESCRIPTION scratch{};
        DEF_DATADESCRIPTION_SET_RATE(&scratch, hertz >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(hertz));
        memset(out, 0, sizeof *out);
        out->size = DD_SIZE;
        return 0;
    }
    out->sampleRate = rate;
    out->sampleCount = frames;
    out->dataSize = ssnd;
    if (!out->sampleBits || !rate) return 0;
    out->flags = out->channels == 2 ? DD_F_SOUND : DD_F_CHANNEL1;
    out->baseKind = CP_FOURCC("ears");
    out->dataType = CP_FOURCC("radi");
    out->subType = formType;
    // Whole seconds at the frame rate, the rest by samples per frame. A
    // rate below the frame rate has no whole samples per frame: the rest
    // is scaled instead of divided by 0.
    const uint32_t r = rate >> 16;
    uint64_t count = 0;
    if (r) {
        const double fps = gSMTPE[SMPTE_GET_FORMAT() % SMPTE_FORMAT_COUNT].perSecond;
        const uint32_t s = frames / r;
        const uint64_t rest = frames - uint64_t(r) * s;
        const uint64_t perFrame = uint64_t(r / fps);
        count = uint64_t(s * fps) + (perFrame ? rest / perFrame : uint64_t(double(rest) * fps / r));
    }
    CPD_MAKE_FROM_FRAMES(&out->duration, uint32_t(std::min<uint64_t>(count, UINT32_MAX)));
    return 1;
}

int32_t _DFF_AIFF_HEADER_TO_PROPS(DFF_FILE *file)
{
    uint64_t length = 0;
    CP_FS_FILE_GET_PROPERTY(file->stream, CP_FS_FILE_P_SIZE, &length);
    _DFF_AIFF_WALK(streamRead, file, length, &file->desc);
    return 1;
}
