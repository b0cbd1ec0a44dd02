/*
 * dffavi.cpp -- AVI files holding DV video in media file access (see
 * dffavi.h for the chunks read).
 */
#include "media/dffavi.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/cpt.h"
#include "core/msgqueue.h"
#include "core/types.h"

namespace {
// These are compared with the result of code(), which puts the first file byte in the highest
// place, while sizes and counts in the same chunks are read little-endian.
constexpr uint32_t kRiff = CP_FOURCC("RIFF"), kList = CP_FOURCC("LIST"), kAvi = CP_FOURCC("AVI "),
                   kMovi = CP_FOURCC("movi"), kAvih = CP_FOURCC("avih"), kStrh = CP_FOURCC("strh"),
                   kStrf = CP_FOURCC("strf"), kIdx1 = CP_FOURCC("idx1"), kVids = CP_FOURCC("vids"),
                   kIavs = CP_FOURCC("iavs"), kAuds = CP_FOURCC("auds"), kDvsd = CP_FOURCC("dvsd"),
                   kDsvd = CP_FOURCC("dsvd"), k00dc = CP_FOURCC("00dc"), kDv25 = CP_FOURCC("dv25"),
                   kSowt = CP_FOURCC("sowt");
// kHeaderBytes is both the least size accepted for 'avih' and 'strh' and the size of the walk's
// stack buffer, so a larger chunk is read only up to here.
constexpr uint32_t kHeaderBytes = 56, kIndexEntry = 16;
constexpr uint8_t kTypeInterleaved = 1, kTypeVideo = 2;

// A four-character code as it stands in the file ('vids' reads "vids").
uint32_t code(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Logs a tag as text by unpacking it from the highest byte down, the reverse of code(), so the log
// shows the letters in file order.
void tagMessage(const char *text, uint32_t size, uint32_t tag)
{
    const char info[5] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag), 0};
    CP_CORE_MESSAGEC(text, int32_t(size), info, "DFF", 0, CP_MSG_LEVEL_2);
}

// The caller has read all 56 bytes. The frame count stored here also caps the index: with no main
// header before 'idx1' it is 0, no entry is taken and the file is not recognised.
void mainHeader(const uint8_t *h, DATA_DESCRIPTION *d)
{
    d->sampleCount = _DFF_GET_LE32(h + 16);
    d->sampleSize = _DFF_GET_LE32(h + 28);
    d->width = uint16_t(_DFF_GET_LE32(h + 32));
    d->height = uint16_t(_DFF_GET_LE32(h + 36));
    d->pixelKind = 6;
}

// Fills the description from one stream header. The DV branch must have run before 'idx1' is met,
// because readIndex tries a frame only when dataType is already 'dv25'. Streams of other kinds are
// logged and change nothing.
void streamHeader(const uint8_t *h, DATA_DESCRIPTION *d, uint8_t *dvType)
{
    const uint32_t type = code(h), handler = code(h + 4);
    const bool dv = handler == kDvsd || handler == kDsvd;
    if (dv && (type == kVids || type == kIavs)) {
        d->dataType = kDv25;
        d->subType = CP_FOURCC("sd50");
        d->baseKind = CP_FOURCC("muxd");
        d->videoCodec = kDv25;
        d->frameSize = _DFF_GET_LE32(h + 36);
        *dvType = type == kVids ? kTypeVideo : kTypeInterleaved;
    } else if (type == kAuds) {
        d->soundCompression = kSowt;
        d->sampleBits = 16;
        // The rate is 16.16 fixed point. 48000 x 65536 = 3145728000 fits 32 bits unsigned but not
        // signed, hence the unsigned constant.
        d->sampleRate = 48000u << 16;
        d->channels = 2;
    } else {
        tagMessage("streamh.fccType", 0, type);
        tagMessage("streamh.fccHandler", 0, handler);
    }
}

// PCM sound: its channels and bits; the rate is always 48 kHz.
void soundFormat(const uint8_t *h, DATA_DESCRIPTION *d)
{
    // Another format tag leaves the 16-bit stereo defaults that the 'auds' stream header set.
    if (_DFF_GET_LE16(h) != 1) return;
    d->soundCompression = kSowt;
    d->sampleBits = _DFF_GET_LE16(h + 14);
    d->channels = _DFF_GET_LE16(h + 2);
    d->sampleRate = 48000u << 16;
}

// The state of one walk. movieBase comes from the 'movi' list and must be set before the index is
// read; recognised becomes true only through describeFrame and decides the walk's result.
struct Walk {
    DFF_AVI_READER read;
    void *context;
    DATA_DESCRIPTION *desc;
    std::vector<DFF_AVI_FRAME> *index;
    uint64_t movieBase = 0;
    bool recognised = false;

    // The index of `size` bytes at pos: video chunks up to the main header's
    // count. Read in pieces: entries of other streams lie between them.
    void readIndex(uint64_t pos, uint32_t size)
    {
        constexpr uint32_t kPiece = 4096 * kIndexEntry;
        // Held in a local, so the cap stays fixed although describeFrame hands desc on to be
        // filled in during the loop.
        const uint64_t frames = desc->sampleCount;
        std::vector<uint8_t> piece;
        try {
            piece.resize(kPiece);
        } catch (...) {
            CP_CORE_ERRORC("[DFF] No memory for the AVI index", DFF_ERR_FORMAT, nullptr);
            return;
        }
        // Only the first "00dc" entry is tried as a DV frame; if it fails, later ones are indexed
        // but not examined.
        bool first = true;
        for (uint32_t done = 0; done + kIndexEntry <= size && index->size() < frames;) {
            // Rounds down to whole entries: a 100-byte index gives 100 / 16 * 16 = 96 bytes, and
            // the last 4 are ignored.
            const uint32_t n = std::min(kPiece, (size - done) / kIndexEntry * kIndexEntry);
            // A failed read keeps the entries gathered so far.
            if (!read(context, pos + done, piece.data(), n)) return;
            done += n;
            for (uint32_t at = 0; at < n && index->size() < frames; at += kIndexEntry) {
                const uint8_t *e = &piece[at];
                if (code(e) != k00dc) continue;
                // The sum is 64-bit, so an offset near 4 GB does not wrap.
                const uint64_t position = movieBase + _DFF_GET_LE32(e + 8);
                const uint32_t chunk = _DFF_GET_LE32(e + 12);
                if (first) {
                    first = false;
                    if (desc->dataType == kDv25 && (chunk == DV_FRAME_625 || chunk == DV_FRAME_525))
                        describeFrame(position, chunk);
                }
                try {
                    index->push_back({position, chunk});
                } catch (...) {
                    CP_CORE_ERRORC("[DFF] No memory for the AVI index", DFF_ERR_FORMAT, nullptr);
                    return;
                }
            }
        }
    }

    // The caller admits only the two DV frame sizes, so the buffer is bounded. Failed memory, a
    // failed read or an unknown frame leave recognised false, which makes the whole walk return 0.
    void describeFrame(uint64_t position, uint32_t bytes)
    {
        std::vector<uint8_t> frame;
        try {
            frame.resize(bytes);
        } catch (...) {
            return;
        }
        if (read(context, position, frame.data(), bytes))
            recognised = DV_STD_FRAME2DATADESCRIPTION(frame.data(), bytes, desc) != 0;
    }
};
}   // namespace

int32_t _DFF_AVI_WALK(DFF_AVI_READER read, void *context, uint64_t length, DATA_DESCRIPTION *desc, uint8_t *dvType,
                      std::vector<DFF_AVI_FRAME> *index)
{
    memset(desc, 0, sizeof *desc);
    desc->size = DD_SIZE;
    *dvType = 0;
    index->clear();
    Walk w{read, context, desc, index};
    for (uint64_t pos = 0; pos < length;) {
        uint8_t h[kHeaderBytes];
        // pos is below length here, so the subtraction cannot wrap; fewer than 8 bytes left cannot
        // hold a chunk header.
        if (length - pos < 8 || !read(context, pos, h, 8)) break;
        const uint32_t tag = code(h), size = _DFF_GET_LE32(h + 4);
        pos += 8;
        if (size > length - pos) break;   // past the file's end
        // Taken before pos moves past a list's type, since size counts that type too. An odd size
        // of 7 advances by 8. At the file's end this may pass length by one, which ends the loop.
        const uint64_t next = pos + size + (size & 1);
        if (tag == kList || tag == kRiff) {
            if (size < 4 || !read(context, pos, h, 4)) break;
            const uint32_t type = code(h);
            pos += 4;
            tagMessage(tag == kList ? "AVI LIST TAG" : "AVI RIFF TAG", size, type);
            // A further RIFF form of another type, such as the 'AVIX' part of a long file, ends
            // the walk.
            if (tag == kRiff && type != kAvi) break;
            if (tag == kList && type == kMovi) {
                // With the type at 220, pos is now 224 and the base 228. An index offset of 4 then
                // gives 232, just past the 8-byte header of the first chunk at 224.
                w.movieBase = pos + 4;
                pos = next;
            }
            // Moving only past the type makes the list's children the next chunks of this same
            // loop, so nesting needs no recursion.
            continue;   // into the list or form
        }
        tagMessage("AVI TAG", size, tag);
        if (tag == kAvih && size >= kHeaderBytes && read(context, pos, h, kHeaderBytes)) mainHeader(h, desc);
        else if (tag == kStrh && size >= kHeaderBytes && read(context, pos, h, kHeaderBytes)) streamHeader(h, desc, dvType);
        else if (tag == kStrf && size >= 16 && size <= 20 && read(context, pos, h, 16)) soundFormat(h, desc);
        else if (tag == kIdx1) w.readIndex(pos, size);
        pos = next;
    }
    if (desc->sampleCount)
        CPD_MAKE_FROM_FRAMES(&desc->duration, uint32_t(std::min<uint64_t>(desc->sampleCount, UINT32_MAX)));
    return w.recognised;
}

namespace {
int32_t streamRead(void *context, uint64_t pos, void *buf, uint32_t n)
{
    return _DFF_READ_AT(static_cast<DFF_FILE *>(context), pos, buf, n);
}

uint32_t aviReadHook(CP_FS_FILE *stream, uint32_t message, void *buffer, uint64_t count, uintptr_t extra,
                     int32_t error, uintptr_t fileRefcon, uintptr_t jobRefcon)
{
    auto *f = reinterpret_cast<DFF_FILE *>(fileRefcon);
    if (message == CP_FS_FILE_STREAM_OPEN) return 0;   // worker thread
    if (_DFF_READ_AT_TAKEN(message, count, error, jobRefcon)) return 0;
    // A null object: this reader's buffers are not pool objects.
    if (message == CP_FS_FILE_OPENED) _DFF_READ_OPENED(f, stream);
    else _DFF_FILE_READ_MSG(f, message, buffer, count, extra, error, nullptr);
    return 0;
}

int32_t aviDescribe(DFF_FILE *f) { return _DFF_AVI_DESCRIBE(f); }

int32_t aviWriteSamples(DFF_FILE *f, uint64_t, uint64_t, const void *, uint64_t, MEM_OBJ *)
{
    _DFF_REPORT(f, "[DFF] AVI files are not written", DFF_ERR_FORMAT);
    return 0;
}
}   // namespace

const DFF_FORMAT_DESC gDFF_AVI_FORMAT{"AVI", aviReadHook, aviDescribe, _DFF_AVI_READ_SAMPLES, aviWriteSamples,
                                      nullptr, nullptr, nullptr, nullptr, 0, 0};

int32_t _DFF_AVI_DESCRIBE(DFF_FILE *f)
{
    uint64_t length = 0;
    CP_FS_FILE_GET_PROPERTY(f->stream, CP_FS_FILE_P_SIZE, &length);
    // Turns the walk's 1 for success into the 0 that a describe call returns for success.
    return _DFF_AVI_WALK(streamRead, f, length, &f->desc, &f->aviDvType, &f->aviIndex) ? 0 : DFF_ERR_FORMAT;
}

int32_t _DFF_AVI_READ_SAMPLES(DFF_FILE *f)
{
    if (f->readKind != kDv25 || !f->stream) return 0;
    // Mode 1 is served for both kinds of DV stream, mode 3 only for interleaved ones.
    const bool served = ((f->aviDvType == kTypeInterleaved || f->aviDvType == kTypeVideo) && f->readMode == 1) ||
                        (f->aviDvType == kTypeInterleaved && f->readMode == 3);
    if (!served || f->readFirst >= f->aviIndex.size()) return 0;
    const DFF_AVI_FRAME &e = f->aviIndex[size_t(f->readFirst)];
    // The length is the index entry's own. No buffer is passed, which goes with the OWN_BUFFER
    // flag, and one frame is read whatever count was asked for.
    return CP_FS_FILE_READ(f->stream, nullptr, e.length, 0, e.position,
                           CP_FSFILEIO_F_ASYNC | CP_FSFILEIO_F_OFFSET | CP_FSFILEIO_F_OWN_BUFFER, 0);
}
