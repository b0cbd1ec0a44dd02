/*
 * imgfile.cpp -- CP_IMAGE_EXT_: the dispatching pair and the BMP, PICT and
 * TGA readers and writers (imgfile.h).
 *
 * Invariants:
 *  (1) a writer that fails leaves no file (CP_IMAGE_OUT deletes it).
 *  (2) a reader checks every length against the file before it reads and
 *      leaves the record's zeroes where the content fails its checks.
 */
#include "media/imgfile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/files.h"
#include "core/filesio.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/notice.h"
#include "draw/gdi.h"
#include "draw/pixels.h"
#include "media/imggif.h"
#include "media/imgjpeg.h"
#include "media/imgqt.h"

namespace {

// Writes images as BMP or PICT, describes image files from a few bytes read at known offsets, and
// passes the other formats to their own writers and readers. Saving goes through
// CP_IMAGE_EXT_SAVE_EXTENDED, which converts the image when the settings ask for another size or
// type and then calls one writer. Describing goes through CP_IMAGE_EXT_GET_INFO, which chooses by
// file type first and by content tests after that. Both writers here open a CP_IMAGE_OUT, write to
// it in file order and return what closing it reports. The readers fill a CP_IMAGE_INFO that
// belongs to the caller.
constexpr int32_t kErrParam = -50;
constexpr int16_t kBusyCursor = 4;
constexpr uint32_t kBmpHeader = 54, kBmpPalette = 1024;
constexpr uint32_t kPictHeaderZeros = 512;

// Puts the first character in the top byte, as the CP_IMAGE_FT_ constants do: "BMP " gives
// 0x424D5020. The uint8_t casts keep a character above 127 from sign-extending over the other
// bytes.
constexpr uint32_t imgFour(const char *s)
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// The little-endian helpers serve BMP and TGA, the big-endian ones PICT. They go byte by byte, so
// neither alignment nor the host's byte order matters: putLe32 of 1078 (0x436) stores 36 04 00 00.
void putLe16(uint8_t *p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void putLe32(uint8_t *p, uint32_t v) { putLe16(p, v), putLe16(p + 2, v >> 16); }
uint32_t getLe16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t getLe32(const uint8_t *p) { return getLe16(p) | getLe16(p + 2) << 16; }
void putBe16(std::vector<uint8_t> &o, uint32_t v) { o.push_back(uint8_t(v >> 8)), o.push_back(uint8_t(v)); }
void putBe32(std::vector<uint8_t> &o, uint32_t v) { putBe16(o, v >> 16), putBe16(o, v); }
// Signed, because the edges of a picture frame may be negative.
int16_t getBe16(const uint8_t *p) { return int16_t(uint16_t(p[0] << 8 | p[1])); }

// A colour table block owned here.
struct ImgCtab {
    uint8_t *p = nullptr;
    ~ImgCtab() { MEM_DISPOSE_PTR(&p); }
    // The high byte of component c (0 red, 1 green, 2 blue) of entry i.
    uint8_t high(uint32_t i, uint32_t c) const
    {
        uint16_t v = 0;
        // An entry takes 8 bytes, with component c at offset 2 * c. A missing table, or an entry
        // past its end, reads as 0, so a short table yields black for the rest.
        if (p && (i + 1) * 8 <= MEM_GET_SIZE_PTR(p)) std::memcpy(&v, p + 8 * i + 2 * c, 2);
        return uint8_t(v >> 8);
    }
};

uint16_t bmpBits(uint16_t type)
{
    switch (type) {
    case 2: case 4: case 8: case 9: return 8;
    case 6: return 24;
    case 7: return 32;
    default: return 0;
    }
}

/* ---- PICT --------------------------------------------------------------- */

// PackBits of one row of bytes.
void packBits(const uint8_t *in, uint32_t n, std::vector<uint8_t> &out)
{
    uint32_t i = 0;
    while (i < n) {
        uint32_t run = 1;
        while (i + run < n && run < 128 && in[i + run] == in[i]) run++;
        // A run of 2 to 128 equal bytes becomes the count byte 257 - run and the value; other
        // bytes follow a count byte of length - 1. The literal scan stops before the next equal
        // pair so that the pair starts a run. For example 5 5 5 7 8 8 becomes FE 05, 00 07, FF 08.
        if (run >= 2) {
            out.push_back(uint8_t(257 - run));
            out.push_back(in[i]);
            i += run;
            continue;
        }
        uint32_t lit = 1;
        while (i + lit < n && lit < 128 && !(i + lit + 1 < n && in[i + lit] == in[i + lit + 1])) lit++;
        out.push_back(uint8_t(lit - 1));
        out.insert(out.end(), in + i, in + i + lit);
        i += lit;
    }
}

// The version-2 picture of an image's pixels.
bool pictOf(CP_IMAGE *img, std::vector<uint8_t> &o)
{
    const uint32_t w = img->header.width, h = img->header.height;
    const uint32_t comps = img->header.type == 7 ? 4 : 3;
    const uint32_t rowBytes = w * 4;
    // The row size must stay below 0x4000 because its word also carries a flag in the top bit. At
    // 4 bytes a pixel the widest picture is 4095 pixels: 4095 * 4 = 16380, while 4096 gives
    // exactly 0x4000.
    if (!w || !h || rowBytes >= 0x4000) {
        CP_CORE_ERRORC("[IMAGE] picture too wide", kErrParam, "CP_IMAGE_EXT_SAVE_PICT");
        return false;
    }
    putBe16(o, 0);   // size word: filled in below
    for (uint32_t v : {0u, 0u, h, w}) putBe16(o, v);
    putBe16(o, 0x0011), putBe16(o, 0x02FF);   // version 2
    putBe16(o, 0x0C00);                       // header: extended version 2
    putBe16(o, 0xFFFE), putBe16(o, 0);
    // Horizontal and vertical resolution as 16.16 fixed point: 0x0048 in the upper half is 72 per
    // inch.
    putBe32(o, 0x00480000), putBe32(o, 0x00480000);
    for (uint32_t v : {0u, 0u, h, w}) putBe16(o, v);
    putBe32(o, 0);
    putBe16(o, 0x001E);                       // default highlight
    // The region's size word counts itself: 2 bytes plus four 2-byte edges make 10.
    putBe16(o, 0x0001), putBe16(o, 10);       // clip region: the frame
    for (uint32_t v : {0u, 0u, h, w}) putBe16(o, v);
    putBe16(o, 0x009A);                       // direct bits, rectangle
    putBe32(o, 0x000000FF);                   // base address placeholder
    // The top bit tells a reader that a pixel map follows, not a one-bit bitmap.
    putBe16(o, 0x8000 | rowBytes);
    for (uint32_t v : {0u, 0u, h, w}) putBe16(o, v);
    putBe16(o, 0), putBe16(o, 4), putBe32(o, 0);   // version, pack type 4 (per component), pack size
    putBe32(o, 0x00480000), putBe32(o, 0x00480000);
    putBe16(o, 16), putBe16(o, 32), putBe16(o, uint16_t(comps)), putBe16(o, 8);
    putBe32(o, 0), putBe32(o, 0), putBe32(o, 0);
    for (int k = 0; k < 2; k++)
        for (uint32_t v : {0u, 0u, h, w}) putBe16(o, v);   // source and destination
    putBe16(o, 0);                                         // copy
    std::vector<uint8_t> argb(size_t(w) * 4), planes(size_t(w) * comps), packed;
    for (uint32_t y = 0; y < h; y++) {
        if (!GDI_GET_SCANLINE_DATA(3, int32_t(y), img->pixels, argb.data())) {
            CP_CORE_ERRORC("[IMAGE] pixels cannot be read", kErrParam, "CP_IMAGE_EXT_SAVE_PICT");
            return false;
        }
        // Splits the a, r, g, b pixels into one plane per component, since the packing works on
        // whole planes. With three components the offset 4 - comps skips the alpha byte: two
        // pixels become r0 r1 g0 g1 b0 b1.
        for (uint32_t c = 0; c < comps; c++)
            for (uint32_t x = 0; x < w; x++) planes[c * w + x] = argb[4 * x + (4 - comps) + c];
        packed.clear();
        packBits(planes.data(), uint32_t(planes.size()), packed);
        if (rowBytes > 250) putBe16(o, uint32_t(packed.size()));
        else o.push_back(uint8_t(packed.size()));
        o.insert(o.end(), packed.begin(), packed.end());
    }
    // Version-2 opcodes start on even offsets, and the packed rows can end on an odd one.
    if (o.size() & 1) o.push_back(0);
    putBe16(o, 0x00FF);   // end of picture
    // Patched last, when the length is known. Only the low 16 bits fit, so for a larger picture
    // this word is not the true length.
    o[0] = uint8_t(o.size() >> 8), o[1] = uint8_t(o.size());
    return true;
}

}  // namespace

/* ---- BMP ---------------------------------------------------------------- */

int32_t CP_IMAGE_EXT_SAVE_BMP(CP_IMAGE *image, const CP_FSSPEC *spec, uint32_t creator)
{
    if (!image) return 0;
    const uint16_t bits = bmpBits(image->header.type);
    if (!bits) {
        CP_CORE_ERRORC("[IMAGE] BMP takes 8, 24 or 32-bit images", kErrParam, "CP_IMAGE_EXT_SAVE_BMP");
        return 0;
    }
    const uint32_t w = image->header.width, h = image->header.height;
    const uint32_t palette = bits == 8 ? 256 : 0;
    const uint32_t pixelBytes = bits / 8;
    // Rounds up to a multiple of 4: five pixels of 24 bits take 15 bytes and give a row of 16.
    const uint32_t rowSize = (w * pixelBytes + 3) & ~3u;
    uint8_t head[kBmpHeader] = {'B', 'M'};
    putLe32(head + 10, kBmpHeader + 4 * palette);
    putLe32(head + 14, 40);
    putLe32(head + 18, w);
    putLe32(head + 22, h);
    putLe16(head + 26, 1);
    putLe16(head + 28, bits);
    putLe32(head + 34, bits == 8 ? 0 : pixelBytes * w * h);
    putLe32(head + 38, 2834);
    putLe32(head + 42, 2834);
    putLe32(head + 46, palette);

    CP_IMAGE_OUT f;
    if (!_CP_IMAGE_OUT_OPEN(&f, spec, creator, CP_IMAGE_FT_BMP, "CP_IMAGE_EXT_SAVE_BMP")) return 0;
    _CP_IMAGE_OUT_WRITE(&f, head, kBmpHeader);
    if (palette) {
        ImgCtab ctab;
        ctab.p = GDI_GET_CTAB(image->pixels);
        uint8_t pal[kBmpPalette] = {};
        for (uint32_t i = 0; i < 256; i++)
            for (uint32_t c = 0; c < 3; c++) pal[4 * i + c] = ctab.high(i, 2 - c);
        _CP_IMAGE_OUT_WRITE(&f, pal, kBmpPalette);
    }
    // Has room for 4 bytes a pixel beyond the padded row, as the scanline is fetched into it and
    // reordered in place. Only the first rowSize bytes are written.
    std::vector<uint8_t> row(size_t(rowSize) + 4 * size_t(w), 0);
    // Testing before decrementing lets the unsigned y run from h - 1 down to 0 and skips the loop
    // for a height of 0. The refill in each pass keeps the padding zero.
    for (uint32_t y = h; y-- > 0 && f.ok;) {
        std::fill(row.begin(), row.end(), 0);
        const uint8_t *line = GDI_GET_BASE_OF_SCANLINE(image->pixels, int32_t(y));
        if (!line || (bits != 8 && !GDI_GET_SCANLINE_DATA(bits == 24 ? 2 : 3, int32_t(y), image->pixels, row.data()))) {
            CP_CORE_ERRORC("[IMAGE] pixels cannot be read", kErrParam, "CP_IMAGE_EXT_SAVE_BMP");
            _CP_IMAGE_OUT_FAIL(&f);
            break;
        }
        if (bits == 8) {
            std::memcpy(row.data(), line, w);
        } else if (bits == 24) {
            for (uint32_t x = 0; x < w; x++) std::swap(row[3 * x], row[3 * x + 2]);
        } else {
            for (uint32_t x = 0; x < w; x++) {   // a, r, g, b -> b, g, r, 0
                uint8_t *p = &row[4 * x];
                const uint8_t r = p[1], g = p[2], b = p[3];
                p[0] = b, p[1] = g, p[2] = r, p[3] = 0;
            }
        }
        _CP_IMAGE_OUT_WRITE(&f, row.data(), rowSize);
    }
    // The size field has to match the real file length, because both CP_IMAGE_EXT_IS_BMP and
    // CP_IMAGE_EXT_PEEK_BMP compare the two. It is taken from the end of the file once all rows
    // are out.
    uint8_t size[4];
    putLe32(size, uint32_t(FT_GET_EOF(f.file)));
    _CP_IMAGE_OUT_WRITE_AT(&f, 2, size, 4);
    return _CP_IMAGE_OUT_CLOSE(&f);
}

int32_t CP_IMAGE_EXT_IS_BMP(const CP_FSSPEC *spec)
{
    uint8_t b[6];
    uint64_t size = 0;
    return _CP_IMAGE_FILE_READ(spec, 0, 6, b, &size) && b[0] == 'B' && b[1] == 'M' && getLe32(b + 2) == size ? 1
                                                                                                           : 0;
}

// Accepts only uncompressed files of at least 8 bits whose size field matches the file. An 8-bit
// file must also have its pixels at 1078, so one with a palette shorter than 256 entries is
// refused. *info is left untouched on refusal; a depth other than 8, 24 or 32 passes with type 0.
int32_t CP_IMAGE_EXT_PEEK_BMP(const CP_FSSPEC *spec, CP_IMAGE_INFO *info)
{
    uint8_t b[kBmpHeader];
    uint64_t size = 0;
    if (!info || !_CP_IMAGE_FILE_READ(spec, 0, kBmpHeader, b, &size)) return 0;
    const uint32_t bits = getLe16(b + 28);
    if (b[0] != 'B' || b[1] != 'M' || getLe32(b + 2) != size || getLe32(b + 30) != 0 || bits < 8 ||
        (bits == 8 && getLe32(b + 10) != kBmpHeader + kBmpPalette))
        return 0;
    info->format = CP_IMAGE_FMT_BMP;
    info->width = int16_t(getLe32(b + 18));
    // A negative height: the rows are stored top-down.
    const auto height = int32_t(getLe32(b + 22));
    // Widened before negating, since the lowest int32_t has no positive counterpart. A stored
    // 0xFFFFFFF6 is -10 and gives 10.
    info->height = int16_t(height < 0 ? -int64_t(height) : height);
    info->type = bits == 8 ? 9 : bits == 24 ? 6 : bits == 32 ? 7 : 0;
    return 1;
}

/* ---- PICT --------------------------------------------------------------- */

int32_t CP_IMAGE_EXT_SAVE_PICT(CP_IMAGE *image, const CP_FSSPEC *spec, uint32_t creator)
{
    if (!image) return 0;
    // Works on the image's own pixels, so the caller's buffer changes. It has to come before
    // pictOf, which reads those pixels and stores their alpha byte for type 7.
    if (image->alpha) GDI_8BIT_TO_32BIT_ALPHA(image->alpha, image->pixels, image->pixels->bounds);
    std::vector<uint8_t> pict;
    // The whole picture is built in memory first, so an image that cannot be encoded never gets as
    // far as opening a file.
    if (!pictOf(image, pict)) return 0;
    CP_IMAGE_OUT f;
    if (!_CP_IMAGE_OUT_OPEN(&f, spec, creator, CP_IMAGE_FT_PICT, "CP_IMAGE_EXT_SAVE_PICT")) return 0;
    const std::vector<uint8_t> zeros(kPictHeaderZeros, 0);
    _CP_IMAGE_OUT_WRITE(&f, zeros.data(), kPictHeaderZeros);
    _CP_IMAGE_OUT_WRITE(&f, pict.data(), uint32_t(pict.size()));
    return _CP_IMAGE_OUT_CLOSE(&f);
}

int32_t CP_IMAGE_EXT_PEEK_PICT(const CP_FSSPEC *spec, CP_IMAGE_INFO *info)
{
    uint8_t b[10];
    if (!info || !_CP_IMAGE_FILE_READ(spec, kPictHeaderZeros, 10, b, nullptr)) return 0;
    info->format = CP_IMAGE_FMT_PICT;
    // After the size word come top, left, bottom and right, at 2, 4, 6 and 8. Width is right minus
    // left: edges of -10 and 90 give 100.
    info->width = int16_t(getBe16(b + 8) - getBe16(b + 4));
    info->height = int16_t(getBe16(b + 6) - getBe16(b + 2));
    // Fixed, since the drawing operations that would tell the depth are not read.
    info->type = 7;
    return 1;
}

/* ---- TGA ---------------------------------------------------------------- */

int32_t CP_IMAGE_EXT_PEEK_TGA(const CP_FSSPEC *spec, CP_IMAGE_INFO *info)
{
    // id length, colour-map type, image type, colour map (5), x, y, width,
    // height, depth, descriptor: 18 bytes, little-endian.
    uint8_t b[18];
    // The 18 bytes being there is the only check; nothing confirms that the file is a TGA, so the
    // caller decides that first. An image type or depth outside the cases below still succeeds,
    // with type 0.
    if (!info || !_CP_IMAGE_FILE_READ(spec, 0, sizeof b, b, nullptr)) return 0;
    info->format = CP_IMAGE_FMT_TGA;
    info->width = int16_t(getLe16(b + 12));
    info->height = int16_t(getLe16(b + 14));
    const uint8_t depth = b[16];
    switch (b[2]) {
    case 2: case 10: info->type = depth == 24 ? 6 : depth == 32 ? 7 : depth == 16 ? 5 : 0; break;
    case 1: info->type = 9; break;
    case 3: info->type = 2; break;
    default: info->type = 0; break;
    }
    return 1;
}

int32_t CP_IMAGE_EXT_IS_TGA(const CP_FSSPEC *spec)
{
    if (!spec) return 0;
    uint64_t size = 0;
    uint8_t footer[26];
    // A read of no bytes, made only for the file size. If it fails, size stays 0 and the name
    // decides.
    _CP_IMAGE_FILE_READ(spec, 0, 0, footer, &size);
    if (size >= sizeof footer && _CP_IMAGE_FILE_READ(spec, size - sizeof footer, sizeof footer, footer, nullptr)) {
        static const char kSig[] = "TRUEVISION-XFILE.";
        // The footer is 26 bytes: 8 bytes of offsets, the 17 characters of the signature and a
        // closing zero at index 25. Letter case is ignored.
        bool same = footer[8 + sizeof kSig - 1] == 0;
        for (size_t i = 0; same && i < sizeof kSig - 1; i++)
            same = std::toupper(footer[8 + i]) == uint8_t(kSig[i]);
        if (same) return 1;
    }
    // Files without the footer are judged by name. The name holds its length in byte 0, so its
    // last character is name[n]; no dot is required, and "DATATGA" matches too.
    const uint8_t n = spec->name[0];
    return n >= 3 && std::tolower(spec->name[n - 2]) == 't' && std::tolower(spec->name[n - 1]) == 'g' &&
                   std::tolower(spec->name[n]) == 'a'
               ? 1
               : 0;
}

/* ---- dispatch ----------------------------------------------------------- */

int32_t CP_IMAGE_EXT_SAVE_EXTENDED(CP_IMAGE *image, CP_IMAGE_INFO *settings, const CP_FSSPEC *spec,
                                   int32_t askSettings, const CP_RECT *src)
{
    if (!image || !settings || !spec) {
        CP_CORE_ERRORC("[IMAGE] nothing to save", kErrParam, "CP_IMAGE_EXT_SAVE_EXTENDED");
        return 0;
    }
    // From here on there is no early return, so the previous cursor is put back on failures as
    // well.
    const int16_t cursor = int16_t(CP_BUSY_GET());
    CP_BUSY_SET(kBusyCursor);
    CP_IMAGE *copy = nullptr, *what = image;
    const CP_IMAGE_HEADER &h = image->header;
    // src matters only in this branch: when size and type already match, the image is written
    // whole and src is ignored.
    if (settings->width != int16_t(h.width) || settings->height != int16_t(h.height) ||
        settings->type != int16_t(h.type)) {
        copy = CP_IMAGE_CONVERT(image, src, uint16_t(settings->width), uint16_t(settings->height),
                                uint16_t(settings->type), settings->ctab, 0);
        what = copy;
    }
    // Changes the caller's settings, which hold the newer code afterwards.
    if (settings->format == CP_IMAGE_FMT_PICT_OLD) settings->format = CP_IMAGE_FMT_PICT;
    int32_t rc = 0;
    // A failed conversion leaves what null; the switch is skipped and the result stays 0.
    if (what) switch (settings->format) {
        case CP_IMAGE_FMT_OWN: rc = CP_IMAGE_SAVE(what, spec); break;
        case CP_IMAGE_FMT_PICT: rc = CP_IMAGE_EXT_SAVE_PICT(what, spec, CP_IMAGE_CREATOR); break;
        case CP_IMAGE_FMT_BMP: rc = CP_IMAGE_EXT_SAVE_BMP(what, spec, CP_IMAGE_CREATOR); break;
        case CP_IMAGE_FMT_GIF: rc = CP_IMAGE_EXT_SAVE_GIF(what, spec, CP_IMAGE_CREATOR); break;
        case CP_IMAGE_FMT_JPEG: rc = CP_IMAGE_EXT_SAVE_JPEG(what, spec, CP_IMAGE_CREATOR); break;
        default:
            // TGA (7) and the general movie code (10) fall outside 11 to 20 and end in the error:
            // they can be described but not saved.
            if (settings->format >= CP_IMAGE_FMT_MOVIE_FIRST && settings->format <= CP_IMAGE_FMT_MOVIE_LAST)
                rc = CP_IMAGE_EXT_SAVE_QT(what, spec, CP_IMAGE_CREATOR, settings->format, askSettings);
            else
                CP_CORE_ERRORC("[IMAGE] no writer for this file format", kErrParam, "CP_IMAGE_EXT_SAVE_EXTENDED");
            break;
        }
    // Only the converted copy is released; the image passed in remains the caller's.
    CP_IMAGE_DISPOSE(&copy);
    CP_BUSY_SET(cursor);
    return rc;
}

int32_t CP_IMAGE_EXT_SAVE(CP_IMAGE *image, CP_IMAGE_INFO *settings, const CP_FSSPEC *spec)
{
    return CP_IMAGE_EXT_SAVE_EXTENDED(image, settings, spec, 0, nullptr);
}

int32_t CP_IMAGE_EXT_GET_INFO(const CP_FSSPEC *spec, CP_IMAGE_INFO *info)
{
    if (!info) return 0;
    // Cleared before spec is checked, so a failure up to the type switch leaves zeroes and not old
    // values.
    std::memset(info, 0, sizeof *info);
    if (!spec) return 0;
    CP_FSSPEC s = *spec;
    FT_FINFO fi{};
    if (!FT_GET_FINFO(&s, nullptr, nullptr, &fi, nullptr, nullptr)) return 0;
    uint32_t type = fi.fdType;
    FT_FIX_FILETYPE(s.name, &type);   // a missing type from the name
    // A known type settles the matter: if its reader refuses the file, that is the answer and the
    // content tests below are not tried. Except for BMP, the format is set before the reader runs
    // and so remains even when it fails.
    switch (type) {
    case CP_IMAGE_FT_BMP: return CP_IMAGE_EXT_PEEK_BMP(spec, info);
    case CP_IMAGE_FT_JPEG: info->format = CP_IMAGE_FMT_JPEG; return CP_IMAGE_EXT_PEEK_JPEG(spec, info);
    case CP_IMAGE_FT_PICT: info->format = CP_IMAGE_FMT_PICT; return CP_IMAGE_EXT_PEEK_PICT(spec, info);
    case CP_IMAGE_FILE_TYPE: info->format = CP_IMAGE_FMT_OWN; return CP_IMAGE_PEEK(spec, info);
    case CP_IMAGE_FT_TGA: info->format = CP_IMAGE_FMT_TGA; return CP_IMAGE_EXT_PEEK_TGA(spec, info);
    default: break;
    }
    for (const char *movieType : {"MooV", ".SGI", "8BIM", "MPG ", "GIFf", "TIFF", "PNGf", "PNTG", "qtif"}) {
        if (type != imgFour(movieType)) continue;
        info->format = CP_IMAGE_FMT_MOVIE;
        return CP_IMAGE_EXT_PEEK_QT(spec, info);
    }
    // Reached for unrecognised types only. The TGA test comes after the other two because it can
    // accept a file on its name alone.
    if (CP_IMAGE_EXT_IS_BMP(spec)) {
        info->format = CP_IMAGE_FMT_BMP;
        return CP_IMAGE_EXT_PEEK_BMP(spec, info);
    }
    if (CP_IMAGE_EXT_IS_QZT(spec)) {
        info->format = CP_IMAGE_FMT_OWN;
        return CP_IMAGE_PEEK(spec, info);
    }
    if (CP_IMAGE_EXT_IS_TGA(spec)) {
        info->format = CP_IMAGE_FMT_TGA;
        return CP_IMAGE_EXT_PEEK_TGA(spec, info);
    }
    // Whatever nothing above claimed is left to the movie layer, whose result decides.
    info->format = CP_IMAGE_FMT_MOVIE;
    return CP_IMAGE_EXT_PEEK_QT(spec, info);
}
