/*
 * mpeg.cpp -- MPEG streams in media file access, the demultiplexer
 * framework and the system layer's header parsers (see mpeg.h).
 *
 * Pack header after its start code (ISO/IEC 11172-1, 12 bytes in all):
 *   '0010', SCR[32..30], marker, SCR[29..15], marker, SCR[14..0], marker,
 *   marker, mux rate (22 bits, units of 50 bytes/s), marker.
 * An MPEG-2 pack header starts '01'; it is recognised and not parsed.
 * System header after its start code: length (16), marker, rate bound
 * (22), marker, audio bound (6), fixed (1), constrained, audio lock, video
 * lock (1 each), marker, video bound (5), reserved (8), then stream entries.
 */
#include "media/mpeg.h"

#include <cstring>
#include <new>

#include "core/msgqueue.h"
#include "core/types.h"

// Head of a doubly linked list of live demuxers, newest first. MPEG_DEMUX_NEW puts a node in front
// and MPEG_DEMUX_KILL takes it out; neither takes a lock.
MPEG_DEMUX *gMPEG_DEMUX;
// One parse result shared by every demuxer that uses _DFF_MPG_HEADER_TO_PROPS_READ_DMUX. It
// outlives the demuxer: the values stay until the next MPEG_DMUX_NEW clears them.
MPEG_PARSE_STATE gMPEG_PARSE_STATE;

namespace {
constexpr int32_t kSizeError = -1;

uint32_t mpegReadHook(CP_FS_FILE *stream, uint32_t message, void *buffer, uint64_t count, uintptr_t extra,
                      int32_t error, uintptr_t fileRefcon, uintptr_t)
{
    auto *f = reinterpret_cast<DFF_FILE *>(fileRefcon);
    // Returns before f is touched, since this message comes on the worker thread.
    if (message == CP_FS_FILE_STREAM_OPEN) return 0;   // worker thread
    if (message == CP_FS_FILE_OPENED) _DFF_READ_OPENED(f, stream);
    else _DFF_FILE_READ_MSG(f, message, buffer, count, extra, error, nullptr);
    return 0;
}

int32_t mpegReadSamples(DFF_FILE *f)
{
    const uint64_t size = f->desc.sampleSize;
    const uint64_t bytes = f->readCount * size;
    // The division test catches a product that would wrap, and the size test keeps it from
    // dividing by zero. With 4-byte samples the largest count let through is 1073741823. A refused
    // read returns 0 and starts nothing.
    if (!f->stream || (size && f->readCount > UINT32_MAX / size) || bytes > UINT32_MAX) return 0;
    // Samples are addressed from the start of the file, with no header skipped: readFirst 1000,
    // readCount 256 and 4-byte samples ask for 1024 bytes at offset 4000.
    return CP_FS_FILE_READ(f->stream, nullptr, uint32_t(bytes), 0, f->readFirst * size,
                           CP_FSFILEIO_F_ASYNC | CP_FSFILEIO_F_OFFSET | CP_FSFILEIO_F_OWN_BUFFER,
                           reinterpret_cast<uintptr_t>(f));
}

int32_t mpegWriteSamples(DFF_FILE *f, uint64_t, uint64_t count, const void *data, uint64_t bytes, MEM_OBJ *object)
{
    return _DFF_WRITE_RAW_SAMPLES(f, count, data, bytes, object);
}

void foundStream(uint32_t message, uint32_t size)
{
    // Indexed by distance from MPEG_DMUX_FOUND_RESERVED, so the order must follow the message
    // numbers. There is no range check here; the caller makes it.
    static const char *const kTexts[] = {
        "kMPEG_DEMUX_MESS_FOUND_RESERVED_STREAM", "kMPEG_DEMUX_MESS_FOUND_PRIVATE_STREAM1",
        "kMPEG_DEMUX_MESS_FOUND_PRIVATE_STREAM2", "kMPEG_DEMUX_MESS_FOUND_PADDING_STREAM",
        "kMPEG_DEMUX_MESS_FOUND_AUDIO_STREAM",    "kMPEG_DEMUX_MESS_FOUND_VIDEO_STREAM",
        "kMPEG_DEMUX_MESS_FOUND_UNKNOWN_STREAM_IDM",
    };
    CP_CORE_ERRORC(kTexts[message - MPEG_DMUX_FOUND_RESERVED], int32_t(size), nullptr);
}


// The description always succeeds.
int32_t mpegDescribe(DFF_FILE *f)
{
    _DFF_MPG_DESCRIBE(f);
    return 0;
}
}   // namespace

const DFF_FORMAT_DESC gDFF_MPEG_FORMAT{
    "MPEG", mpegReadHook, mpegDescribe, mpegReadSamples, mpegWriteSamples, nullptr, nullptr, nullptr, nullptr, 0, 0};

MPEG_DEMUX *MPEG_DEMUX_NEW(MPEG_DEMUX_HOOK hook, uintptr_t context, uint32_t word)
{
    // Refused here because _MPEG_DEMUX_SEND_MESSAGE calls the hook without testing it.
    if (!hook) return nullptr;
    auto *d = new (std::nothrow) MPEG_DEMUX{};
    if (!d) return nullptr;
    d->word = word;
    d->hook = hook;
    d->context = context;
    d->next = gMPEG_DEMUX;
    if (gMPEG_DEMUX) gMPEG_DEMUX->prev = d;
    gMPEG_DEMUX = d;
    // Sent last, so the hook sees a demuxer that is filled in and linked. Its answer is ignored: a
    // hook cannot veto the creation.
    _MPEG_DEMUX_SEND_MESSAGE(d, MPEG_DMUX_NEW, 0, 0, 0, 0);
    return d;
}

void MPEG_DEMUX_KILL(MPEG_DEMUX *demux)
{
    if (!demux) return;
    // The hook hears of the end while the demuxer is still linked and its context is readable;
    // after the delete neither holds.
    _MPEG_DEMUX_SEND_MESSAGE(demux, MPEG_DMUX_KILL, 0, 0, 0, 0);
    if (demux->prev) demux->prev->next = demux->next;
    else gMPEG_DEMUX = demux->next;
    if (demux->next) demux->next->prev = demux->prev;
    delete demux;
}

int32_t _MPEG_DEMUX_SEND_MESSAGE(MPEG_DEMUX *demux, uint32_t message, uintptr_t a, uint32_t b, uintptr_t c,
                                 uintptr_t d)
{
    return demux->hook(demux, message, a, b, c, d, demux->context);
}

int32_t _DFF_MPG_HEADER_TO_PROPS_READ_DMUX(MPEG_DEMUX *, uint32_t message, uintptr_t, uint32_t size, uintptr_t data,
                                           uintptr_t, uintptr_t)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(data);
    MPEG_PARSE_STATE &s = gMPEG_PARSE_STATE;
    switch (message) {
    case MPEG_DMUX_NEW:
        // Without this, flags and rates of the previous stream would carry over, as the parsers
        // only ever add flags.
        s = MPEG_PARSE_STATE{};
        break;
    case MPEG_DMUX_PACK_HEADER:
        _MPEG_PARSE_PES_HEADER(&s, bytes, size);
        break;
    case MPEG_DMUX_SYSTEM_HEADER:
        _MPEG_PARSE_SYSTEM_HEADER(&s, bytes, size);
        // The system header parser sets neither version flag. They come from a pack header seen
        // earlier, so without one nothing is reported.
        if (s.streamFlags & MPEG_SF_MPEG1) CP_CORE_ERRORC("[MPEG] = MPEG1 System Header", int32_t(s.muxRate), nullptr);
        else if (s.streamFlags & MPEG_SF_MPEG2) CP_CORE_ERRORC("[MPEG] = MPEG2 System Header", 0, nullptr);
        break;
    default:
        if (message >= MPEG_DMUX_FOUND_RESERVED && message <= MPEG_DMUX_FOUND_UNKNOWN) foundStream(message, size);
        break;
    }
    return 1;
}

// Reads count bits, highest first, and moves the cursor on. bitPos runs from 7 down to 0 within a
// byte: from bit 7 of 0x21, four bits give 2 and leave bitPos at 3.
uint32_t _MPEG_GET_BITS(uint32_t count, const uint8_t *bytes, uint32_t size, uint32_t *bytePos, uint32_t *bitPos)
{
    // Null bytes rewinds the cursor instead of reading: byte 4 is the first after the four-byte
    // start code.
    if (!bytes) {
        *bytePos = 4;
        *bitPos = 7;
        return 0;
    }
    if (count > 32) count = 32;
    uint32_t v = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t bit = 0;
        // Past the end the bits read as 0 and the cursor stays put, so a truncated header fails at
        // its next marker bit, which must be 1.
        if (*bytePos < size) {
            bit = (bytes[*bytePos] >> *bitPos) & 1;
            // The decrement wraps below 0 on the last bit of a byte, so bitPos must be set back to
            // 7 before the next shift.
            if ((*bitPos)-- == 0) {
                *bitPos = 7;
                ++*bytePos;
            }
        }
        v = (v << 1) | bit;
    }
    return v;
}

// Returns 0 only when an MPEG-1 marker bit is missing; a header of neither kind returns 1 and
// leaves the state alone.
int32_t _MPEG_PARSE_PES_HEADER(MPEG_PARSE_STATE *s, const uint8_t *bytes, uint32_t size)
{
    uint32_t at = 0, bit = 0;
    _MPEG_GET_BITS(0, nullptr, 0, &at, &bit);
    auto bits = [&](uint32_t n) { return _MPEG_GET_BITS(n, bytes, size, &at, &bit); };
    const uint32_t kind = bits(4);
    if (kind == 0x2) {
        // A wrong size is only reported; parsing goes on and the marker bits decide.
        if (size != 12) CP_CORE_ERRORC("[MPEG] MPEG1 PES Incorrect Size", kSizeError, nullptr);
        uint64_t scr = uint64_t(bits(3)) << 30;
        if (!bits(1)) return 0;
        scr |= uint64_t(bits(15)) << 15;
        if (!bits(1)) return 0;
        scr |= bits(15);
        if (!bits(1) || !bits(1)) return 0;
        const uint32_t mux = bits(22);
        if (!bits(1)) return 0;
        // The state is written only after the last marker has passed, so a broken pack header
        // leaves earlier values intact.
        s->scr = uint32_t(scr);
        // Converts to bytes per second. The largest 22-bit rate, 4194303, gives 209715150, which
        // fits 32 bits.
        s->muxRate = mux * 50;
        s->foundFlags |= MPEG_FOUND_PACK;
        s->streamFlags |= MPEG_SF_MPEG1;
        return 1;
    }
    // Only the upper two of the four bits count: a first byte of 0x44 gives kind 4, and 4 >> 2 is
    // 1.
    if ((kind >> 2) == 0x1) {   // '01': the SCR's top bits follow, whatever they are
        s->foundFlags |= MPEG_FOUND_PACK;
        s->streamFlags |= MPEG_SF_MPEG2;
    }
    return 1;
}

// Unlike the pack header parser, this stores fields as it reads them. A missing marker returns 0
// with the earlier fields already changed and MPEG_FOUND_SYSTEM not set by this call.
int32_t _MPEG_PARSE_SYSTEM_HEADER(MPEG_PARSE_STATE *s, const uint8_t *bytes, uint32_t size)
{
    uint32_t at = 0, bit = 0;
    _MPEG_GET_BITS(0, nullptr, 0, &at, &bit);
    auto bits = [&](uint32_t n) { return _MPEG_GET_BITS(n, bytes, size, &at, &bit); };
    bits(16);   // header length
    if (!bits(1)) return 0;
    s->rateBound = bits(22) * 50;
    if (!bits(1)) return 0;
    const uint32_t audioBound = bits(6);
    if (audioBound) s->streamFlags |= MPEG_SF_AUDIO;
    if (bits(1)) s->streamFlags |= MPEG_SF_FIXED;
    bits(3);   // constrained, audio lock, video lock
    if (!bits(1)) return 0;
    const uint32_t videoBound = bits(5);
    if (videoBound) s->streamFlags |= MPEG_SF_VIDEO;
    bits(8);
    while (at < size) {
        if (audioBound) s->lastAudioId = uint8_t(bits(8));
        if (videoBound) s->lastVideoId = uint8_t(bits(8));
        if (bits(2) != 3) break;
        bits(1);    // buffer bound scale
        bits(13);   // buffer size bound
    }
    s->foundFlags |= MPEG_FOUND_SYSTEM;
    return 1;
}

int32_t _DFF_MPG_DESCRIBE(DFF_FILE *file)
{
    // Made before the read because its NEW message clears gMPEG_PARSE_STATE. A null result needs
    // no test, as MPEG_DEMUX_KILL accepts null.
    MPEG_DEMUX *demux = MPEG_DEMUX_NEW(_DFF_MPG_HEADER_TO_PROPS_READ_DMUX, reinterpret_cast<uintptr_t>(file), 0);
    // Synchronous: the read reaches the client as event 3 before the open is reported.
    if (file->stream)
        CP_FS_FILE_READ(file->stream, nullptr, DFF_MPEG_DESCRIBE_BYTES, 0, 0,
                        CP_FSFILEIO_F_OFFSET | CP_FSFILEIO_F_OWN_BUFFER, reinterpret_cast<uintptr_t>(file));
    // Set whether or not there was a stream to read.
    file->desc.baseKind = CP_FOURCC("muxd");
    MPEG_DEMUX_KILL(demux);
    return 1;
}
