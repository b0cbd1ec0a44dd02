/*
 * datadesc.cpp -- DATA_DESCRIPTION: byte order, text form, sound rate.
 *
 * The name, the reserved bytes, the sound parameters and the codec data
 * are bytes and never change order; every other field is a number of its
 * width (the duration through CPD_SWIXEL, the frame rate as four bytes).
 */
#include "media/datadesc.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "core/byteorder.h"
#include "core/datetext.h"
#include "core/msgqueue.h"
#include "core/numbers.h"
#include "core/strings.h"
#include "core/types.h"
#include "media/dataformat.h"
#include "media/qtatom.h"

// Turns a description between byte orders, renders it as one line of text and builds it from
// compression settings. Byte reversal undoes itself, so one swap serves both directions, and the
// two wire functions call it only on a little-endian machine. A new multi-byte field must join the
// list of its width here, or it keeps the old order. The text form appends piece after piece to
// one length-prefixed string capped at 255 characters. The settings path clears the record, keeps
// the raw bytes, then reads the video and sound atoms into it.
void DEF_DATADESCRIPTION_SWIXEL(DATA_DESCRIPTION *d)
{
    if (!d) return;
    for (uint16_t *f : {&d->size, &d->channels, &d->sampleBits, &d->soundParamLength, &d->width, &d->height,
                        &d->pixelKind, &d->codecDataLength})
        *f = __builtin_bswap16(*f);
    for (uint32_t *f : {&d->ownerRef, &d->baseKind, &d->dataType, &d->subType, &d->flags, &d->sampleSize,
                        &d->soundCompression, &d->audioFlags, &d->sampleRate, &d->audioFramesPerSample,
                        &d->audioBytesPerSample, &d->videoCodec, &d->pixelCode, &d->frameSize})
        *f = __builtin_bswap32(*f);
    d->sampleCount = __builtin_bswap64(d->sampleCount);
    d->dataSize = __builtin_bswap64(d->dataSize);
    CPD_SWIXEL(&d->duration);
    d->frameRate = std::bit_cast<float>(__builtin_bswap32(std::bit_cast<uint32_t>(d->frameRate)));
}

// A record must cross exactly once: a second call would turn it back. On a big-endian machine the
// body is empty.
void DEF_DATADESCRIPTION_TO_WIRE(DATA_DESCRIPTION *d)
{
    if constexpr (std::endian::native == std::endian::little) DEF_DATADESCRIPTION_SWIXEL(d);
}

void DEF_DATADESCRIPTION_FROM_WIRE(DATA_DESCRIPTION *d)
{
    if constexpr (std::endian::native == std::endian::little) DEF_DATADESCRIPTION_SWIXEL(d);
}

namespace {
// The text must already hold a valid length-prefixed string, since this appends to it. The local
// buffer has room for the length byte and 255 characters.
void add(uint8_t *text, const char *s)
{
    uint8_t p[256];
    STR_C2P(s, p);
    STR_ADD_MAX(text, p, 255);
}
// A 64-bit number has at most 20 characters with its sign, so 32 bytes leave room for the length
// byte.
void addNum(uint8_t *text, int64_t n)
{
    uint8_t p[32];
    NUM_TO_STRING(n, p);
    STR_ADD_MAX(text, p, 255);
}

// Each text brings its own leading space or comma, so it can be appended as it stands.
struct CodeText {
    uint32_t code;
    const char *text;
};
const char *textOf(const CodeText *table, size_t n, uint32_t code)
{
    for (size_t i = 0; i < n; i++)
        if (table[i].code == code) return table[i].text;
    return nullptr;
}
template <size_t N> const char *textOf(const CodeText (&table)[N], uint32_t code) { return textOf(table, N, code); }

// Keyed by pixel kind, not by bits: kind 4 is 8 bits deep. Kind 10 has no row, so YUV video shows
// no depth.
const CodeText kDepths[] = {{4, ", 8 BPP"}, {5, ", 16 BPP"}, {6, ", 24 BPP"}, {7, ", 32 BPP"}};
const CodeText kCodecs[] = {
    {CP_FOURCC("dvcp"), " DV25 PAL"},     {CP_FOURCC("dvc "), " DV25/DVCPRO NTSC"},
    {CP_FOURCC("dvpp"), " DVCPRO PAL"},   {CP_FOURCC("dv5p"), " DVCPRO50 PAL"},
    {CP_FOURCC("dv5n"), " DVCPRO50 NTSC"}, {CP_FOURCC("dv1p"), " DVCPRO100 PAL"},
    {CP_FOURCC("dv1n"), " DVCPRO100 NTSC"}, {CP_FOURCC("dvhp"), " 720p60"},
    {CP_FOURCC("dvh6"), " 1080i60"},      {CP_FOURCC("dvh5"), " 1080i50"},
};
// 96000 Hz does not fit 16.16: a peer's description may still hold its
// low 32 bits.
const CodeText kRates[] = {
    {0xBB800000u, " 48KHz"}, {0xAC440000u, " 44.1KHz"}, {0x7D000000u, " 32KHz"}, {0x77000000u, " 96KHz"},
};
const CodeText kCompressions[] = {
    {CP_FOURCC("twos"), " Big Endian"}, {CP_FOURCC("sowt"), " Little Endian"}, {CP_FOURCC("NONE"), " Native Endian"},
};
}  // namespace

void DEF_DATADESCRIPTION_TOSTRING(const DATA_DESCRIPTION *d, uint8_t *text)
{
    if (!text) return;
    text[0] = 0;
    if (!d) return;
    // The lookup writes its name straight into text, "Unknown" included, before it reports the
    // miss.
    if (!DEF_DATAFORMATS_TYPE2NAME(d->dataType, nullptr, text)) return;   // "Unknown" and no more
    uint8_t part[256];
    // A miss fills part with "Unknown" too; testing the result keeps that out of the line.
    if (d->subType && DEF_DATAFORMATS_SUBTYPE2NAME(d->subType, nullptr, nullptr, part)) {
        add(text, " - ");
        STR_ADD_MAX(text, part, 255);
    }
    if (CPD_TO_FRAMES(&d->duration)) {
        add(text, " - ");
        CPD_TO_STRING(&d->duration, part);
        STR_ADD_MAX(text, part, 255);
    }
    // The flags decide which parts appear, not the fields. A record fresh from
    // _DFF_OPAQQTSETTINGS2DESC has no flags set, so its size and codec are not shown.
    if (d->flags & DD_F_VIDEO) {
        add(text, " - Video ");
        addNum(text, d->width);
        add(text, " x ");
        addNum(text, d->height);
        if (const char *t = textOf(kDepths, d->pixelKind)) add(text, t);
        add(text, ", ");
        FLOAT_TO_PSTRING(double(d->frameRate), part);
        STR_ADD_MAX(text, part, 255);
        add(text, " fps");
        if (const char *t = textOf(kCodecs, d->videoCodec)) add(text, t);
        if (d->flags & DD_F_WIDE) add(text, " 16:9");
    }
    if (d->flags & DD_F_ANY_SOUND) {
        add(text, " - Audio ");
        addNum(text, d->sampleBits);
        add(text, " bits, ");
        addNum(text, d->channels);
        add(text, " channels,");
        // The match is on the exact 16.16 value: 48000 is 0xBB80, hence 0xBB800000. 96000 is
        // 0x17700, and shifted by 16 it keeps only 0x77000000 in 32 bits.
        const char *rate = textOf(kRates, d->sampleRate);
        add(text, rate ? rate : " ??KHz");
        if (d->audioFlags & DD_AF_LOCKED) add(text, " Locked");
        if (const char *t = textOf(kCompressions, d->soundCompression)) {
            add(text, t);
        } else {
            const uint32_t c = d->soundCompression;
            // A length-prefixed string built by hand: 5 characters, a space and the code from its
            // high byte down, so 'raw ' reads the same on either byte order.
            const uint8_t code[] = {5, ' ', uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
            STR_ADD_MAX(text, code, 255);
        }
    }
}

int32_t DEF_DATADESCRIPTION_SET_RATE(DATA_DESCRIPTION *d, uint32_t hertz)
{
    if (!d) return 0;
    // Tested before the shift, which would drop the high bits without notice. 65535 is the highest
    // rate taken and gives 0xFFFF0000.
    if (hertz > 0xFFFF) {
        char info[48];
        snprintf(info, sizeof info, "%u Hz", hertz);
        CP_CORE_ERRORC("[DESC] sound rate does not fit the description", DD_ERR_RATE, info);
        return 0;
    }
    d->sampleRate = hertz << 16;
    return 1;
}

/* ---- from standard-compression settings ------------------------------------------------- */

namespace {
// Pixel kind and its companion code by depth.
struct Depth {
    int16_t depth;
    uint16_t kind;
    uint32_t code;
};
// A depth without a row here, such as 24 or 0, takes kOtherDepth: kind 6, code 7.
const Depth kDepthKinds[] = {{16, 5, 4}, {32, 7, 6}, {8, 4, 3}};
constexpr Depth kOtherDepth = {24, 6, 7};

// The integer part of a 16.16 size; none below zero.
uint16_t sizeOf(const uint8_t *p)
{
    // The first two big-endian bytes are the integer part, so callers ask for just 2 bytes: 02 D0
    // 80 00 (720.5) gives 720. Read as signed, so that FF FF becomes 0 and not 65535.
    const int16_t v = int16_t(CORE_GET_BE16(p));
    return v < 0 ? 0 : uint16_t(v);
}

// The types are set before any child is read, so a 'vide' atom without usable children still marks
// the record as compressed video.
void readVideo(MV_ATOM_CONTAINER c, MV_ATOM vide, DATA_DESCRIPTION *d)
{
    d->dataType = CP_FOURCC("cvid");
    d->subType = CP_FOURCC("qtvi");
    // 'sptl': codec type u32, codec component u32, depth i16, quality u32.
    if (const uint8_t *sp = MV_ATOM_LEAF_DATA(c, vide, CP_FOURCC("sptl"), 14)) {
        d->videoCodec = CORE_GET_BE32(sp);
        const int16_t depth = int16_t(CORE_GET_BE16(sp + 8));
        Depth k = kOtherDepth;
        for (const Depth &x : kDepthKinds)
            if (x.depth == depth) k = x;
        d->pixelKind = k.kind;
        d->pixelCode = k.code;
        // A codec in the standards table overrules the depth: 'dvcp' at depth 24 ends as kind 10,
        // code 14, not 6 and 7. Time mode 0 keeps the match to the codec alone.
        if (const DEF_VIDEO_STD *row = DEF_DATAFORMATS_VIDEOSTD_INFO(0, d->videoCodec)) {
            d->pixelKind = row->pixelKind;
            d->pixelCode = row->pixelCode;
        }
    }
    if (const uint8_t *w = MV_ATOM_LEAF_DATA(c, vide, CP_FOURCC("wdth"), 2)) d->width = sizeOf(w);
    if (const uint8_t *h = MV_ATOM_LEAF_DATA(c, vide, CP_FOURCC("hegt"), 2)) d->height = sizeOf(h);
}

// Each missing or short child leaves its field at the zero set by the caller. The data type is not
// touched, so settings with sound alone keep type 0. The rate is already 16.16 and is stored
// without a shift.
void readSound(MV_ATOM_CONTAINER c, MV_ATOM soun, DATA_DESCRIPTION *d)
{
    if (const uint8_t *p = MV_ATOM_LEAF_DATA(c, soun, CP_FOURCC("ssct"), 4)) d->soundCompression = CORE_GET_BE32(p);
    if (const uint8_t *p = MV_ATOM_LEAF_DATA(c, soun, CP_FOURCC("ssss"), 2)) d->sampleBits = CORE_GET_BE16(p);
    if (const uint8_t *p = MV_ATOM_LEAF_DATA(c, soun, CP_FOURCC("sscc"), 2)) d->channels = CORE_GET_BE16(p);
    if (const uint8_t *p = MV_ATOM_LEAF_DATA(c, soun, CP_FOURCC("ssrt"), 4)) d->sampleRate = CORE_GET_BE32(p);
}
}  // namespace

int32_t _DFF_OPAQQTSETTINGS2DESC(DATA_DESCRIPTION *out, const uint8_t *settings, uint32_t length)
{
    if (!out) return 0;
    memset(out, 0, sizeof *out);
    out->size = DD_SIZE;
    // No settings count as success: the record then holds its size and nothing else.
    if (!settings || !length) return 1;
    // Copied before parsing, so the bytes stay even when the container is refused. Settings of
    // 1001 bytes or more are still parsed, but the codec data length stays 0.
    if (length <= DD_CODEC_DATA_MAX) {
        memcpy(out->codecData, settings, length);
        out->codecDataLength = uint16_t(length);
    }
    MV_ATOM_CONTAINER c = nullptr;
    if (const int32_t err = MV_ATOM_CONTAINER_FROM_BYTES(settings, length, &c)) {
        char info[48];
        snprintf(info, sizeof info, "%u bytes", length);
        CP_CORE_ERRORC("[DESC] compression settings are not an atom container", err, info);
        return 0;
    }
    if (const MV_ATOM vide = MV_ATOM_FIND_CHILD_BY_INDEX(c, MV_ATOM_CONTAINER_ROOT, CP_FOURCC("vide"), 1, nullptr))
        readVideo(c, vide, out);
    if (const MV_ATOM soun = MV_ATOM_FIND_CHILD_BY_INDEX(c, MV_ATOM_CONTAINER_ROOT, CP_FOURCC("soun"), 1, nullptr))
        readSound(c, soun, out);
    // Disposed of only after both readers are done, as they read leaf data inside the container.
    // They copy plain numbers out, so the record keeps no pointer into it.
    MV_ATOM_CONTAINER_DISPOSE(c);
    return 1;
}
