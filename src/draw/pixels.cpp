/*
 * pixels.cpp -- offscreen pixel buffers (see pixels.h for the tables).
 *
 * Divisions: formats; making and disposing; row access; conversion; rows
 * and planes; amplify; colour tables; patterns from pictures.
 *
 * Conversions run over the pixels with fixed strides and no allocation;
 * a pair of layouts not in the table answers 0 and writes nothing.
 */
#include "draw/pixels.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/message.h"
#include "draw/draw.h"

/* ---------------------------------------------------------------- formats */

struct FormatInfo {
    uint16_t depth, layout;
};
// Indexed by format. Formats 2, 4, 8 and 9 store alike, as do 6 and 7, so pixelFormat has to be
// kept beside the layout: 6 and 7 differ in componentCount and in what kind 8 resolves to.
static const FormatInfo kFormats[10] = {
    {0, 0}, {1, 1}, {8, 3}, {4, 2}, {8, 3}, {16, 4}, {32, 6}, {32, 6}, {8, 3}, {8, 3},
};

static constexpr int16_t kGreyClut = 1000;

// Layout of a data kind (0 for kind 0 and unknown kinds).
static uint16_t kindLayout(uint16_t kind)
{
    // Kind 1 is a 16-bit pixel with the high byte first, 2 is R, G, B bytes, 3 is ARGB, and 4 to 7
    // are the red, green, blue and alpha byte alone, as the conversion pairs show.
    static const uint16_t k[8] = {0, 4, 7, 6, 10, 11, 12, 13};
    return kind < 8 ? k[kind] : 0;
}

static uint32_t kindBytes(uint16_t kind)
{
    return kind == 1 ? 2 : kind == 2 ? 3 : kind == 3 ? 4 : 1;
}

static uint16_t resolveKind(uint16_t kind, const CPGDI *gdi)
{
    // Kind 8 asks for the buffer's own form. A format 6 buffer stores 32-bit pixels but resolves
    // to kind 2, so its rows come out as three bytes per pixel. This must run before rowLayouts,
    // which refuses 8.
    if (kind != 8) return kind;
    switch (gdi->pixelFormat) {
    case 7: return 3;
    case 6: return 2;
    case 5: return 1;
    default: return 0;
    }
}

static bool isBuffer(const CPGDI *gdi) { return gdi && (gdi->flags & GDI_F_OFFSCREEN); }
static int32_t width(const CPGDI *gdi) { return gdi->bounds.right - gdi->bounds.left; }
static int32_t height(const CPGDI *gdi) { return gdi->bounds.bottom - gdi->bounds.top; }

/* ---------------------------------------------------------------- making and disposing */

int32_t GDI_NEW_EXT(CPGDI *gdi, uint16_t w, uint16_t h, uint16_t format, int16_t ctabId, uint32_t flags)
{
    // Zero sizes return before the memset and leave the record as it was; later failures leave it
    // zeroed, which isBuffer and GDI_DISPOSE treat as no buffer.
    if (!gdi || w == 0 || h == 0) return 0;
    std::memset(gdi, 0, sizeof *gdi);
    if (format == 0 || format > 9) return 0;
    if (w > 32767 || h > 32767) {   // bounds are 16-bit signed
        CP_CORE_ERRORC("[GDI] buffer size out of range", -1, "GDI_NEW_EXT");
        return 0;
    }
    gdi->bounds = {0, 0, int16_t(h), int16_t(w)};
    _GDI_INIT(gdi);
    RAS_CTAB *table = ctabId ? RAS_GET_CTABLE(ctabId) : nullptr;
    if (!table && (format == 2 || format == 8)) table = RAS_GET_CTABLE(kGreyClut);
    else if (!table && format == 9 && ctabId) table = RAS_GET_CTABLE(ctabId);
    const FormatInfo fi = kFormats[format];
    RAS_PORT *world = nullptr;
    if (!RAS_NEW_WORLD(int16_t(fi.depth), &gdi->bounds, table, &world)) {
        _GDI_KILL(gdi);
        RAS_DISPOSE_CTAB(&table);
        std::memset(gdi, 0, sizeof *gdi);
        return 0;
    }
    gdi->ctab = table;
    gdi->world = world;
    gdi->device = nullptr;
    gdi->pixMap = world;
    gdi->port = world;
    if (format == 7) world->componentCount = 4;
    if (format == 6) world->componentCount = 3;
    world->locked = 1;
    gdi->pixelBase = world->base;
    gdi->depth = fi.depth;
    gdi->pixelFormat = format;
    gdi->nativeLayout = fi.layout;
    // Must be set before GDI_GET_ROWBYTES, which returns early for anything isBuffer refuses;
    // rowBytes would stay 0 and every row address would equal the base.
    gdi->flags |= GDI_F_OFFSCREEN;
    if (fi.depth == 1) gdi->flags &= uint16_t(~GDI_F_COLOR);
    else gdi->flags |= GDI_F_COLOR;
    GDI_GET_ROWBYTES(gdi);
    if (!(flags & GDI_NEW_F_NO_CLEAR)) GDI_CLEAR(gdi);
    return 1;
}

uint16_t GDI_FORMAT_OF_DEPTH(int32_t depth)
{
    switch (depth) {
    case 1: return 1;
    case 4: return 3;
    case 8: return 4;
    case 16: return 5;
    default: return 6;
    }
}

int32_t GDI_NEW(CPGDI *gdi, uint16_t w, uint16_t h, uint16_t format, int16_t ctabId)
{
    return GDI_NEW_EXT(gdi, w, h, format, ctabId, 0);
}

void GDI_DISPOSE(CPGDI *gdi)
{
    if (!isBuffer(gdi) || !gdi->world) return;
    // The context is closed while its port and world still exist; port and pixMap are aliases of
    // the world and are cleared before it goes.
    _GDI_KILL(gdi);
    gdi->world->locked = 0;
    if (gdi->port == gdi->world) gdi->port = nullptr;
    if (gdi->pixMap == gdi->world) gdi->pixMap = nullptr;
    RAS_DISPOSE_WORLD(&gdi->world);
    RAS_DISPOSE_CTAB(&gdi->ctab);
    gdi->pixelBase = nullptr;
}

void GDI_CLEAR(CPGDI *gdi)
{
    if (!gdi || !gdi->port) return;
    CPGDISAVE save{};
    GDI_ENTER(gdi, &save);
    // Black, solid, copy, without disturbing what the pen cache says the
    // port holds.
    RAS_PORT *p = gdi->port;
    const CP_RGB fore = p->fore;
    const int16_t mode = p->penMode;
    uint8_t pat[8];
    std::memcpy(pat, p->pattern, 8);
    CPGDI *g = gdi;
    if (!_GDI_CHECKGDI(&g)) {
        p->fore = {0, 0, 0};
        p->penMode = RAS_PAT_COPY;
        std::memcpy(p->pattern, gRAS_BLACK_PAT, 8);
        RAS_PAINT_RECT(p, &gdi->bounds);
    }
    p->fore = fore;
    p->penMode = mode;
    std::memcpy(p->pattern, pat, 8);
    GDI_LEAVE(gdi, &save);
}

uint8_t *GDI_GET_BASE(const CPGDI *gdi)
{
    return isBuffer(gdi) ? gdi->pixelBase : nullptr;
}

uint16_t GDI_GET_ROWBYTES(CPGDI *gdi)
{
    if (!isBuffer(gdi)) return 0;
    // The top bit of the port's value is not part of the length: 0x8050 gives 0x50, 80 bytes.
    gdi->rowBytes = gdi->pixMap ? uint16_t(gdi->pixMap->rowBytes & 0x7FFF) : 0;
    return gdi->rowBytes;
}

uint8_t *GDI_GET_BASE_OF_SCANLINE(const CPGDI *gdi, int32_t row)
{
    if (!gdi || !gdi->pixelBase || row < 0 || row >= height(gdi)) return nullptr;
    // Rows count from the top of the buffer whatever bounds.top is. With rowBytes 80, row 3 starts
    // at base + 240; the step must be rowBytes and not the width, as rows can be padded.
    return gdi->pixelBase + size_t(row) * gdi->rowBytes;
}

/* ---------------------------------------------------------------- conversion */

int32_t GDI_CONVERT_FORMAT(uint16_t from, uint16_t to, const void *source, void *destination, uint32_t n,
                           uint8_t *run)
{
    if (run) *run = 1;
    const auto *s = static_cast<const uint8_t *>(source);
    auto *d = static_cast<uint8_t *>(destination);
    if (from == to && from >= 1 && from <= 9) {
        static const uint32_t kBits[10] = {0, 1, 4, 8, 16, 16, 32, 24, 24, 32};
        const size_t bytes = (size_t(n) * kBits[from]) / 8;
        if (bytes && s && d) std::memmove(d, s, bytes);
        return 1;
    }
    if (from >= 1 && from <= 3) return 1;
    // Layouts below 16 keep the switch key from * 16 + to unique: 6 to 7 is 103, and no other pair
    // gives it.
    if (from < 1 || from > 13 || to < 1 || to > 13) return 0;

    // Each pair: source and destination strides, then the per-pixel rule.
#define PAIR(F, T, SB, DB, BODY)                                              \
    case (F) * 16 + (T):                                                      \
        for (uint32_t i = 0; i < n; i++, s += (SB), d += (DB)) { BODY; }      \
        return 1;
    if (n && (!s || !d)) return 0;
    // Widens five bits per channel to eight by shifting, without filling the low bits: 0x7FFF
    // becomes 248, 248, 248 and not 255.
    auto v47 = [](uint32_t v, uint8_t *o) {
        o[0] = uint8_t((v >> 7) & 0xF8); o[1] = uint8_t((v >> 2) & 0xF8); o[2] = uint8_t((v << 3) & 0xF8);
    };
    // The reverse drops the low three bits of each channel: 255, 128, 8 gives 0x7C00 + 0x0200 + 1
    // = 0x7E01. The 15 colour bits widened by v47 come back unchanged.
    auto v74 = [](const uint8_t *p) {
        return uint32_t(((uint32_t(p[0]) << 7) & 0x7C00) + ((uint32_t(p[1]) << 2) & 0x03E0) + (p[2] >> 3));
    };
    // Picking pixels out of the words with shifts relies on the first byte being the lowest, hence
    // the endian test. With 10 pixels two rounds run and n is left at 2 for the switch, with s and
    // d already advanced.
    if (from == 6 && to == 7 && std::endian::native == std::endian::little) {
        // ARGB -> RGB, four pixels at a time: each word's upper three bytes,
        // packed into 12 bytes; the rest pixel by pixel below.
        for (; n >= 4; n -= 4, s += 16, d += 12) {
            uint64_t a, b;
            std::memcpy(&a, s, 8);
            std::memcpy(&b, s + 8, 8);
            const uint64_t p0 = (a >> 8) & 0xFFFFFF, p1 = a >> 40, p2 = (b >> 8) & 0xFFFFFF, p3 = b >> 40;
            // The third pixel straddles the two stores: shifting it by 48 pushes its blue byte out
            // of lo, and p2 >> 16 puts that byte first in hi.
            const uint64_t lo = p0 | p1 << 24 | p2 << 48;
            const uint32_t hi = uint32_t(p2 >> 16) | uint32_t(p3) << 8;
            std::memcpy(d, &lo, 8);
            std::memcpy(d + 8, &hi, 4);
        }
    }
    // Bytes a pair does not name stay as they were. The pairs from 10 to 13 rely on this to
    // replace one component in place, and 7 to 6 leaves the alpha byte d[0] alone, whereas 7 to 9
    // sets alpha to 0.
    switch (from * 16 + to) {
        PAIR(4, 5, 2, 2, { d[0] = s[1]; d[1] = s[0]; })
        PAIR(5, 4, 2, 2, { d[0] = s[1]; d[1] = s[0]; })
        PAIR(4, 7, 2, 3, v47((uint32_t(s[0]) << 8) | s[1], d))
        PAIR(5, 7, 2, 3, v47((uint32_t(s[1]) << 8) | s[0], d))
        PAIR(6, 7, 4, 3, { d[0] = s[1]; d[1] = s[2]; d[2] = s[3]; })
        PAIR(6, 8, 4, 3, { d[0] = s[3]; d[1] = s[2]; d[2] = s[1]; })
        PAIR(6, 9, 4, 4, { d[0] = s[3]; d[1] = s[2]; d[2] = s[1]; d[3] = s[0]; })
        PAIR(6, 10, 4, 1, d[0] = s[1])
        PAIR(6, 11, 4, 1, d[0] = s[2])
        PAIR(6, 12, 4, 1, d[0] = s[3])
        PAIR(6, 13, 4, 1, d[0] = s[0])
        PAIR(7, 4, 3, 2, { const uint32_t v = v74(s); d[0] = uint8_t(v >> 8); d[1] = uint8_t(v); })
        PAIR(7, 5, 3, 2, { const uint32_t v = v74(s); d[0] = uint8_t(v); d[1] = uint8_t(v >> 8); })
        PAIR(7, 6, 3, 4, { d[1] = s[0]; d[2] = s[1]; d[3] = s[2]; })
        PAIR(7, 8, 3, 3, { d[0] = s[2]; d[1] = s[1]; d[2] = s[0]; })
        PAIR(7, 9, 3, 4, { d[0] = s[2]; d[1] = s[1]; d[2] = s[0]; d[3] = 0; })
        PAIR(7, 10, 3, 1, d[0] = s[0])
        PAIR(7, 11, 3, 1, d[0] = s[1])
        PAIR(7, 12, 3, 1, d[0] = s[2])
        PAIR(7, 13, 3, 1, d[0] = 0)
        PAIR(8, 6, 3, 4, { d[1] = s[2]; d[2] = s[1]; d[3] = s[0]; })
        PAIR(8, 7, 3, 3, { d[0] = s[2]; d[1] = s[1]; d[2] = s[0]; })
        PAIR(8, 9, 3, 4, { d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; })
        PAIR(8, 10, 3, 1, d[0] = s[2])
        PAIR(8, 11, 3, 1, d[0] = s[1])
        PAIR(8, 12, 3, 1, d[0] = s[0])
        PAIR(8, 13, 3, 1, d[0] = 0)
        PAIR(9, 6, 4, 4, { d[0] = s[3]; d[1] = s[2]; d[2] = s[1]; d[3] = s[0]; })
        PAIR(9, 7, 4, 3, { d[0] = s[2]; d[1] = s[1]; d[2] = s[0]; })
        PAIR(9, 8, 4, 3, { d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; })
        PAIR(9, 10, 4, 1, d[0] = s[2])
        PAIR(9, 11, 4, 1, d[0] = s[1])
        PAIR(9, 12, 4, 1, d[0] = s[0])
        PAIR(9, 13, 4, 1, d[0] = s[3])
        PAIR(10, 6, 1, 4, d[1] = s[0])
        PAIR(10, 7, 1, 3, d[0] = s[0])
        PAIR(10, 8, 1, 3, d[2] = s[0])
        PAIR(10, 9, 1, 4, d[2] = s[0])
        PAIR(11, 6, 1, 4, d[2] = s[0])
        PAIR(11, 7, 1, 3, d[1] = s[0])
        PAIR(11, 8, 1, 3, d[1] = s[0])
        PAIR(11, 9, 1, 4, d[1] = s[0])
        PAIR(12, 6, 1, 4, d[3] = s[0])
        PAIR(12, 7, 1, 3, d[2] = s[0])
        PAIR(12, 8, 1, 3, d[0] = s[0])
        PAIR(12, 9, 1, 4, d[0] = s[0])
        PAIR(13, 6, 1, 4, d[0] = s[0])
        PAIR(13, 9, 1, 4, d[3] = s[0])
    default: return 0;
    }
#undef PAIR
}

/* ---------------------------------------------------------------- rows and planes */

// The layouts (native, caller's) a row call converts between; false
// when the kind does not fit the buffer. copyOnly: a plain native copy.
static bool rowLayouts(const CPGDI *gdi, uint16_t kind, bool plane, uint16_t &native, uint16_t &theirs)
{
    native = gdi->nativeLayout;
    if (native == 0) return false;
    // Layouts 1 to 3 are copied as stored, without a colour lookup. On a grey buffer a row may
    // also be asked for as red, green or blue, and each gives the same byte; planes accept kind 0
    // alone.
    if (native <= 3) {
        const bool grey = gdi->pixelFormat == 2 || gdi->pixelFormat == 8;
        if (kind == 0 || (!plane && grey && kind >= 4 && kind <= 6)) {
            theirs = native;
            return true;
        }
        return false;
    }
    // Passing here is not yet success: kind 3 on a 16-bit buffer yields the pair 4 to 6, which the
    // conversion does not have and answers with 0.
    if (kind < 1 || kind > 7) return false;
    theirs = kindLayout(kind);
    return true;
}

int32_t GDI_GET_SCANLINE_DATA(uint16_t kind, int32_t row, const CPGDI *gdi, void *dst)
{
    if (!isBuffer(gdi) || !gdi->pixelBase || !dst) return 0;
    const uint8_t *line = GDI_GET_BASE_OF_SCANLINE(gdi, row);
    if (!line) return 0;
    uint16_t native, theirs;
    if (!rowLayouts(gdi, resolveKind(kind, gdi), false, native, theirs)) return 0;
    // dst needs room for width times kindBytes: 300 bytes for kind 2 on a row of 100 pixels.
    return GDI_CONVERT_FORMAT(native, theirs, line, dst, uint32_t(width(gdi)), nullptr);
}

int32_t GDI_SET_SCANLINE_DATA(uint16_t kind, int32_t row, CPGDI *gdi, const void *src)
{
    if (!isBuffer(gdi) || !gdi->pixelBase || !src) return 0;
    uint8_t *line = GDI_GET_BASE_OF_SCANLINE(gdi, row);
    if (!line) return 0;
    uint16_t native, theirs;
    if (!rowLayouts(gdi, resolveKind(kind, gdi), false, native, theirs)) return 0;
    // The same pair as in reading, with the layouts swapped, so kinds 4 to 7 change one component
    // of a 32-bit row and keep the rest.
    return GDI_CONVERT_FORMAT(theirs, native, src, line, uint32_t(width(gdi)), nullptr);
}

int32_t GDI_GET_PLANE_DATA(uint16_t kind, const CPGDI *gdi, void *dst, uint32_t *size)
{
    if (!isBuffer(gdi)) return 0;
    kind = resolveKind(kind, gdi);
    const uint32_t stride = uint32_t(width(gdi)) * kindBytes(kind);
    // The size is given before the kind is checked, so a call with a null dst can ask for it
    // first. 100 by 50 pixels as kind 2 is 300 * 50 = 15000, with rows packed without the buffer's
    // padding.
    if (size) *size = stride * uint32_t(height(gdi));
    if (dst) {
        uint16_t native, theirs;
        if (!gdi->pixelBase || !rowLayouts(gdi, kind, true, native, theirs)) return 0;
        auto *d = static_cast<uint8_t *>(dst);
        // All rows use the same pair, so an unsupported one fails on the first row, before
        // anything is written.
        for (int32_t y = 0; y < height(gdi); y++, d += stride)
            if (!GDI_CONVERT_FORMAT(native, theirs, GDI_GET_BASE_OF_SCANLINE(gdi, y), d, uint32_t(width(gdi)), nullptr))
                return 0;
    }
    return dst || size ? 1 : 0;
}

int32_t GDI_SET_PLANE_DATA(uint16_t kind, CPGDI *gdi, const void *src, uint32_t)
{
    if (!isBuffer(gdi) || !src || !gdi->pixelBase) return 0;
    kind = resolveKind(kind, gdi);
    uint16_t native, theirs;
    if (!rowLayouts(gdi, kind, true, native, theirs)) return 0;
    const uint32_t stride = uint32_t(width(gdi)) * kindBytes(kind);
    // src is read as tightly packed rows, height * stride bytes in all, in the form
    // GDI_GET_PLANE_DATA writes.
    const auto *s = static_cast<const uint8_t *>(src);
    for (int32_t y = 0; y < height(gdi); y++, s += stride)
        if (!GDI_CONVERT_FORMAT(theirs, native, s, GDI_GET_BASE_OF_SCANLINE(gdi, y), uint32_t(width(gdi)), nullptr))
            return 0;
    return 1;
}

void GDI_8BIT_TO_32BIT_ALPHA(const CPGDI *gdi8, CPGDI *gdi32, CP_RECT)
{
    if (!isBuffer(gdi8) || !isBuffer(gdi32) || width(gdi8) != width(gdi32) || height(gdi8) != height(gdi32)) return;
    std::vector<uint8_t> plane;
    try {
        plane.resize(size_t(width(gdi8)) * size_t(height(gdi8)));
    } catch (...) {
        return;
    }
    // Kind 0 yields the raw bytes of an indexed buffer and is refused for direct colour; kind 7
    // then writes byte 0 of each ARGB pixel and leaves the colours as they are.
    if (GDI_GET_PLANE_DATA(0, gdi8, plane.data(), nullptr)) GDI_SET_PLANE_DATA(7, gdi32, plane.data(), 0);
}

/* ---------------------------------------------------------------- amplify */

void GDI_AMPLIFY(CPGDI *gdi, CP_RECT r, int32_t percent)
{
    if (percent > 200 || !isBuffer(gdi) || !gdi->pixelBase) return;
    const uint16_t layout = gdi->nativeLayout;
    if (layout != 3 && layout != 6) return;
    const float factor = float(percent) / 100.0f;
    uint8_t lut[256];
    for (int i = 0; i < 256; i++) {
        const float v = factor * float(i);
        // Clamping comes before the cast, as a float outside the range of uint8_t has no defined
        // conversion. At 150 percent 100 becomes 150 and 200 is held at 255; a negative percent
        // maps everything to 0.
        lut[i] = v >= 255.0f ? 255 : v <= 0.0f ? 0 : uint8_t(v);
    }
    const int32_t x0 = std::max<int32_t>(r.left, 0), x1 = std::min<int32_t>(r.right, width(gdi));
    const int32_t y0 = std::max<int32_t>(r.top, 0), y1 = std::min<int32_t>(r.bottom, height(gdi));
    for (int32_t y = y0; y < y1; y++) {
        uint8_t *row = GDI_GET_BASE_OF_SCANLINE(gdi, y);
        if (!row) break;
        if (layout == 3) {
            for (int32_t x = x0; x < x1; x++) row[x] = lut[row[x]];
        } else {
            for (int32_t x = x0; x < x1; x++) {
                uint8_t *p = row + 4 * x;
                // p[0] is alpha and is not scaled.
                p[1] = lut[p[1]]; p[2] = lut[p[2]]; p[3] = lut[p[3]];
            }
        }
    }
}

/* ---------------------------------------------------------------- colour tables */

// Entries of the table of an indexed buffer: 16 for 4 bits, 256 for 8.
static uint32_t tableSize(const CPGDI *gdi)
{
    if (!isBuffer(gdi) || !gdi->pixMap || !gdi->pixMap->ctab) return 0;
    // Other depths give 0, on which GDI_GET_CTAB returns null and GDI_SET_CTAB returns at once.
    return gdi->depth == 4 ? 16 : gdi->depth == 8 ? 256 : 0;
}

uint8_t *GDI_GET_CTAB(const CPGDI *gdi)
{
    const uint32_t n = tableSize(gdi);
    if (!n) return nullptr;
    // The caller owns the block, 256 * 8 = 2048 bytes for an 8-bit buffer. It is cleared because
    // entries past t->count are not written.
    auto *b = static_cast<uint8_t *>(MEM_NEW_PTR(n * 8, MEM_F_ALLOC | MEM_F_CLEAR));
    if (!b) return nullptr;
    const RAS_CTAB *t = gdi->pixMap->ctab;
    for (uint32_t i = 0; i < n && i < t->count; i++) {
        const uint16_t e[4] = {t->rgb[i].red, t->rgb[i].green, t->rgb[i].blue, 0};
        std::memcpy(b + 8 * i, e, 8);
    }
    return b;
}

void GDI_SET_CTAB(CPGDI *gdi, const uint8_t *block)
{
    // block must come from the MEM_ allocator, as its size is asked of it. A shorter one is
    // accepted: 80 bytes set the first 10 entries and keep the others.
    const uint32_t n = std::min(tableSize(gdi), block ? MEM_GET_SIZE_PTR(block) / 8 : 0);
    if (!n) return;
    RAS_CTAB *t = gdi->pixMap->ctab;
    for (uint32_t i = 0; i < n; i++) {
        uint16_t e[4];
        std::memcpy(e, block + 8 * i, 8);
        t->rgb[i] = {e[0], e[1], e[2]};
    }
    // A short block must not cut the table down, so the larger count wins.
    t->count = uint16_t(std::max<uint32_t>(t->count, n));
    t->seed++;
}

/* ---------------------------------------------------------------- patterns from pictures */

GDI_PIXPAT *_GDI_PICT2PIXPAT(const CP_PICTURE *pic, uint16_t format)
{
    if (!pic) return nullptr;
    // Zeroed so that GDI_DISPOSE_PIXPAT can take a half-built pattern: free does nothing with
    // null.
    auto *pat = static_cast<GDI_PIXPAT *>(calloc(1, sizeof(GDI_PIXPAT)));
    if (!pat) return nullptr;
    CP_RECT frame;
    GETPICTURE_BOX(pic, &frame);
    CPGDI buf;
    const int32_t w = frame.right - frame.left, h = frame.bottom - frame.top;
    // GDI_NEW also turns away sides above 32767 and cleans up after itself, so only pat is left to
    // free.
    if (w <= 0 || h <= 0 || !GDI_NEW(&buf, uint16_t(w), uint16_t(h), format, 0)) {
        free(pat);
        return nullptr;
    }
    CPGDISAVE save{};
    GDI_ENTER(&buf, &save);
    DRW_DRAW_PICTURE(&buf, frame, pic);
    GDI_LEAVE(&buf, &save);
    pat->bounds = buf.bounds;
    pat->depth = buf.depth;
    pat->rowBytes = uint16_t(buf.rowBytes & 0x7FFF);
    pat->dataSize = uint32_t(pat->rowBytes) * uint32_t(buf.bounds.bottom - buf.bounds.top);
    pat->data = static_cast<uint8_t *>(malloc(pat->dataSize));
    if (buf.world->ctab) {
        pat->ctab = static_cast<RAS_CTAB *>(malloc(sizeof(RAS_CTAB)));
        // The pattern gets its own copy of the table, and of the pixels below, because GDI_DISPOSE
        // releases the world that holds the originals.
        if (pat->ctab) *pat->ctab = *buf.world->ctab;
    }
    if (!pat->data || (buf.world->ctab && !pat->ctab)) {
        GDI_DISPOSE(&buf);
        GDI_DISPOSE_PIXPAT(&pat);
        return nullptr;
    }
    std::memcpy(pat->data, buf.pixelBase, pat->dataSize);
    GDI_DISPOSE(&buf);
    return pat;
}

GDI_PIXPAT *_GDI_PICTRES2PIXPAT(int16_t id, uint16_t format)
{
    CP_PICTURE *pic = GETPICTURE(id);
    if (!pic) return nullptr;
    GDI_PIXPAT *pat = _GDI_PICT2PIXPAT(pic, format);
    // The pattern holds copies, so the picture can go whether or not the conversion succeeded.
    DISPOSEPICTURE(pic);
    return pat;
}

void GDI_DISPOSE_PIXPAT(GDI_PIXPAT **pat)
{
    if (!pat || !*pat) return;
    // All three blocks come from malloc or calloc in _GDI_PICT2PIXPAT, so a change of allocator
    // has to be made on both sides.
    free((*pat)->data);
    free((*pat)->ctab);
    free(*pat);
    *pat = nullptr;
}
