/*
 * imgjpeg.cpp -- JPEG encoding and decoding (imgjpeg.h).
 *
 * Invariants:
 *  (1) between setjmp and the end of a call, everything the error path
 *      releases, and every buffer with a destructor, is held in the call's
 *      record (JpegEncodeCall, JpegDecodeCall), which the jump leaves
 *      alone: the library object, the open file, the new image, the
 *      entered drawing context, the row buffers.
 *  (2) rows go through one row buffer; the picture is never held twice.
 */
#include "media/imgjpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include "core/filesio.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "draw/gdi.h"
#include "draw/pixels.h"
#include "media/imgfile.h"
#include "media/jpegmgr.h"

namespace {

// Moves pictures between JPEG streams and images, drawing contexts, raw rows or pixel blocks. Both
// directions follow one pattern: a heap record is made for the call, the error manager is
// installed, setjmp is taken, and only then is the library object created and joined to a file or
// memory block. Encoding fetches each source row as grey or red, green, blue bytes and hands it to
// the library; decoding reads the header, checks the size and fills one kind of target. The save,
// peek and read calls are thin wrappers that choose the arguments.
constexpr int32_t kJpegErrParam = -50, kJpegErrTooBig = -108;

// Row bytes of raw rows of a pixel format.
uint32_t rawRowBytes(uint16_t format, uint32_t width)
{
    // Rows are packed with no padding at the end, and part bytes round up: 10 pixels of format 1
    // take (10 + 7) / 8 = 2 bytes, 5 pixels of format 3 take 3.
    switch (format) {
    case 1: return (width + 7) / 8;
    case 3: return (width + 1) / 2;
    case 5: return 2 * width;
    case 6: return 3 * width;
    case 7: return 4 * width;
    default: return width;
    }
}

bool greyFormat(uint16_t f) { return f == 2 || f == 8; }

// One raw row as grey bytes or red, green, blue; false for the indexed
// formats, whose rows carry no colours.
bool rawToRow(uint16_t format, const uint8_t *in, uint8_t *out, uint32_t width)
{
    // These are the converter's own layout numbers, not pixel formats: format 7 goes in as layout
    // 6, while 7 as a layout is the three-byte output.
    constexpr uint16_t kLayoutRgb = 7, kLayout16 = 4, kLayoutArgb = 6;
    switch (format) {
    case 2: case 8: std::memcpy(out, in, width); return true;
    case 6: std::memcpy(out, in, size_t(width) * 3); return true;
    case 5: return GDI_CONVERT_FORMAT(kLayout16, kLayoutRgb, in, out, width, nullptr) != 0;
    case 7: return GDI_CONVERT_FORMAT(kLayoutArgb, kLayoutRgb, in, out, width, nullptr) != 0;
    default: return false;
    }
}

// What the error path releases; a record the jump leaves as it was.
struct JpegEncodeCall {
    jpeg_compress_struct c;
    CP_JPEG_ERR err;
    CP_IMAGE_OUT out;
    bool toFile;
    CPGDI *from;   // past the setjmp only through here: a register copy may be stale after the longjmp
    std::vector<uint8_t> row;
};

// make_unique value-initialises the record, so each pointer here stays null until its step of the
// decode has run. That lets one error path serve both early and late jumps.
struct JpegDecodeCall {
    jpeg_decompress_struct d;
    CP_JPEG_ERR err;
    FT_FILEREF *file;
    CP_IMAGE *made;
    void *madePixels;
    std::vector<uint8_t> row, in;
    CPGDI *entered;     // left by the error path
    CPGDISAVE save;
};

// Takes the library from its parameters to jpeg_finish_compress under the caller's setjmp. A
// library error jumps straight out of here, so no local may own memory; the row buffer lives in
// the call's record for that reason. A row that cannot be read answers 0 with the compression
// unfinished, and the caller's jpeg_destroy_compress drops it.
int32_t encodeRows(JpegEncodeCall *k, CPGDI *gdi, const uint8_t *raw, uint16_t rawFormat, CP_RECT r, int32_t quality)
{
    jpeg_compress_struct &c = k->c;
    const uint16_t format = gdi ? gdi->pixelFormat : rawFormat;
    const uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
    const bool grey = greyFormat(format);
    c.image_width = w;
    c.image_height = h;
    c.input_components = grey ? 1 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so that must be set first; a quality has to follow,
    // since the defaults would overwrite its tables.
    jpeg_set_defaults(&c);
    if (quality) jpeg_set_quality(&c, quality, FALSE);
    jpeg_start_compress(&c, TRUE);
    const uint32_t comps = uint32_t(c.input_components);
    const uint32_t fullWidth = gdi ? uint32_t(gdi->bounds.right - gdi->bounds.left) : w;
    std::vector<uint8_t> &row = k->row;
    row.assign(size_t(fullWidth) * comps + 4, 0);
    const uint32_t rawBytes = rawRowBytes(rawFormat, w);
    // A drawing context yields whole scanlines, so the area is cut out by an offset: with r.left =
    // 10 and three components the library reads from byte 30. Raw rows already start at the area's
    // left edge, hence 0.
    const uint32_t left = gdi ? uint32_t(r.left) : 0;
    for (uint32_t y = 0; y < h; y++) {
        bool ok;
        if (gdi) {
            ok = GDI_GET_SCANLINE_DATA(grey ? 0 : 2, int32_t(r.top) + int32_t(y), gdi, row.data());
        } else {
            ok = rawToRow(rawFormat, raw + size_t(y) * rawBytes, row.data(), w);
        }
        if (!ok) {
            CP_CORE_ERRORC("[JPEG] source row cannot be read", kJpegErrParam, "_CP_IMAGE_JPEG_ENCODE");
            return 0;
        }
        JSAMPROW rows[1] = {row.data() + size_t(left) * comps};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    return 1;
}

}  // namespace

int32_t _CP_IMAGE_JPEG_ENCODE(CP_IMAGE *image, CPGDI *gdi, const void *raw, const CP_RECT *src, uint16_t rawFormat,
                              const CP_FSSPEC *spec, uint32_t creator, void **block, uint32_t *blockSize,
                              int32_t quality)
{
    if (image) gdi = image->pixels;
    CP_RECT r{};
    if (src) r = *src;
    else if (gdi) r = gdi->bounds;
    if (!gdi && raw && rawFormat != 2 && (rawFormat < 5 || rawFormat > 8)) {
        CP_CORE_ERRORC("[JPEG] raw rows of this pixel format carry no colours", kJpegErrParam, "_CP_IMAGE_JPEG_ENCODE");
        return 0;
    }
    // Refusing empty and inverted areas here lets encodeRows cast the differences to unsigned. An
    // area reaching past the context's bounds is refused, not clipped.
    if ((!gdi && !raw) || r.right <= r.left || r.bottom <= r.top || (!spec && (!block || !blockSize)) ||
        (gdi && (r.left < gdi->bounds.left || r.top < gdi->bounds.top || r.right > gdi->bounds.right ||
                 r.bottom > gdi->bounds.bottom))) {
        CP_CORE_ERRORC("[JPEG] no source, destination or area", kJpegErrParam, "_CP_IMAGE_JPEG_ENCODE");
        return 0;
    }
    auto k = std::make_unique<JpegEncodeCall>();
    k->c.err = CP_JPEG_ERR_INIT(&k->err, "_CP_IMAGE_JPEG_ENCODE");
    k->toFile = spec != nullptr;
    k->from = gdi;
    if (setjmp(k->err.back)) {
        jpeg_destroy_compress(&k->c);
        if (k->toFile) {
            _CP_IMAGE_OUT_FAIL(&k->out);
            _CP_IMAGE_OUT_CLOSE(&k->out);
        } else {
            MEM_DISPOSE_PTR(block);
            *blockSize = 0;
        }
        return 0;
    }
    jpeg_create_compress(&k->c);
    if (spec) {
        if (!_CP_IMAGE_OUT_OPEN(&k->out, spec, creator, CP_IMAGE_FT_JPEG, "_CP_IMAGE_JPEG_ENCODE")) {
            jpeg_destroy_compress(&k->c);
            return 0;
        }
        jpeg_cpfiles_dest(&k->c, k->out.file);
    } else {
        jpeg_cpmem_dest(&k->c, block, blockSize);
    }
    // The object must outlive this call: jpeg_finish_compress flushes the last bytes through the
    // destination manager, whose buffer belongs to the object.
    int32_t rc = encodeRows(k.get(), k->from, static_cast<const uint8_t *>(raw), rawFormat, r, quality);
    jpeg_destroy_compress(&k->c);
    if (spec) {
        if (!rc) _CP_IMAGE_OUT_FAIL(&k->out);
        rc = _CP_IMAGE_OUT_CLOSE(&k->out);
    } else if (!rc) {
        MEM_DISPOSE_PTR(block);
        *blockSize = 0;
    }
    return rc;
}

int32_t CP_IMAGE_EXT_SAVE_JPEG(CP_IMAGE *image, const CP_FSSPEC *spec, uint32_t creator)
{
    if (!image || !spec) return 0;
    return _CP_IMAGE_JPEG_ENCODE(image, nullptr, nullptr, nullptr, 0, spec, creator, nullptr, nullptr, 0);
}

int32_t _CP_IMAGE_JPEG_DECODE(CP_IMAGE **image, CPGDI *gdi, void **pixels, uint32_t *pixelSize, CP_IMAGE_INFO *info,
                              const CP_FSSPEC *spec, const void *block, uint32_t blockSize)
{
    if (image) *image = nullptr;
    auto k = std::make_unique<JpegDecodeCall>();
    if (spec && !FT_R_OPEN_EXTENDED(spec, &k->file, 0)) {
        CP_CORE_ERRORC("[JPEG] file cannot be opened", kJpegErrParam, "_CP_IMAGE_JPEG_DECODE");
        return 0;
    }
    k->d.err = CP_JPEG_ERR_INIT(&k->err, "_CP_IMAGE_JPEG_DECODE");
    if (setjmp(k->err.back)) {
        // The context is left first because it may belong to k->made, which is disposed further
        // down.
        if (k->entered) GDI_LEAVE(k->entered, &k->save);
        jpeg_destroy_decompress(&k->d);
        FT_R_CLOSE(&k->file);
        CP_IMAGE_DISPOSE(&k->made);
        MEM_DISPOSE_PTR(&k->madePixels);
        return 0;
    }
    jpeg_create_decompress(&k->d);
    jpeg_decompress_struct &d = k->d;
    if (k->file) jpeg_cpfiles_src(&d, k->file);
    else jpeg_cpmem_src(&d, block, blockSize);
    int32_t rc = 0;
    if (jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK) {
        jpeg_start_decompress(&d);
        const uint32_t w = d.output_width, h = d.output_height, comps = uint32_t(d.output_components);
        if (info) {
            info->width = int16_t(w);
            info->height = int16_t(h);
            info->type = int16_t(8 * comps);
        }
        // Computed in 64 bits because 65535 x 65535 x 3 is about 12.9 thousand million. Passing
        // the limit below also makes the later casts of bytes to uint32_t exact.
        const uint64_t bytes = uint64_t(w) * h * comps;
        rc = 1;
        // The peek passes through here too and answers 0 beyond these limits. Four-component
        // output (CMYK) is refused as well, since the rows below are built for one or three.
        if (bytes > CP_IMAGE_JPEG_MAX_BYTES || w > 32767 || h > 32767 || (comps != 1 && comps != 3)) {
            CP_CORE_ERRORC("[JPEG] picture too large", kJpegErrTooBig, "_CP_IMAGE_JPEG_DECODE");
            jpeg_abort_decompress(&d);
            rc = 0;
        } else if (image || gdi) {
            if (image) k->made = CP_IMAGE_NEW(uint16_t(w), uint16_t(h), comps == 1 ? 2 : 6, nullptr);
            CPGDI *const to = image ? (k->made ? k->made->pixels : nullptr) : gdi;
            if (!to) {
                CP_CORE_ERRORC("[JPEG] image cannot be made", kJpegErrTooBig, "_CP_IMAGE_JPEG_DECODE");
                jpeg_abort_decompress(&d);
                rc = 0;
            } else {
                // Rows as the target takes them: grey bytes into grey
                // buffers, else red, green, blue, as wide as the target.
                const uint32_t gw = uint32_t(to->bounds.right - to->bounds.left);
                const int32_t rows = to->bounds.bottom - to->bounds.top;
                const bool greyRows = comps == 1 && greyFormat(to->pixelFormat);
                std::vector<uint8_t> &row = k->row, &in = k->in;
                row.assign(size_t(std::max(w, gw)) * 3, 0);
                in.assign(size_t(w) * comps, 0);
                GDI_ENTER(to, &k->save);
                k->entered = to;
                // Rows below the target's last are still read and thrown away, because
                // jpeg_finish_decompress raises an error when scanlines are left over.
                while (d.output_scanline < d.output_height) {
                    JSAMPROW r[1] = {in.data()};
                    const int32_t y = int32_t(d.output_scanline);
                    jpeg_read_scanlines(&d, r, 1);
                    // When the target is wider, its present row is fetched first, so the pixels
                    // right of the picture are written back with it: a 100-pixel picture in a
                    // 150-pixel target replaces columns 0 to 99.
                    if (y < rows && gw > w) GDI_GET_SCANLINE_DATA(greyRows ? 0 : 2, y, to, row.data());   // keep the rest
                    if (greyRows || comps == 3) {
                        std::memcpy(row.data(), in.data(), in.size());
                    } else {
                        // One grey byte becomes three equal ones: a value of 200 at x = 4 fills
                        // bytes 12 to 14.
                        for (uint32_t x = 0; x < w; x++) std::memset(&row[3 * x], in[x], 3);
                    }
                    if (y < rows) GDI_SET_SCANLINE_DATA(greyRows ? 0 : 2, y, to, row.data());
                }
                // Cleared before leaving, so an error raised by jpeg_finish_decompress does not
                // make the error path leave a second time.
                k->entered = nullptr;
                GDI_LEAVE(to, &k->save);
                jpeg_finish_decompress(&d);
            }
        } else if (pixels) {
            uint8_t *dst = static_cast<uint8_t *>(*pixels);
            // A block made here is held in k->madePixels, where the error path finds it. One
            // supplied by the caller is used only if it is large enough, and is not resized.
            if (!dst) dst = static_cast<uint8_t *>(k->madePixels = MEM_NEW_PTR(uint32_t(bytes), MEM_F_ALLOC));
            else if (MEM_GET_SIZE_PTR(dst) < bytes) dst = nullptr;
            if (!dst) {
                CP_CORE_ERRORC("[JPEG] no pixel block", kJpegErrTooBig, "_CP_IMAGE_JPEG_DECODE");
                jpeg_abort_decompress(&d);
                rc = 0;
            } else {
                while (d.output_scanline < d.output_height) {
                    JSAMPROW r[1] = {dst + size_t(d.output_scanline) * w * comps};
                    jpeg_read_scanlines(&d, r, 1);
                }
                jpeg_finish_decompress(&d);
                if (pixelSize) *pixelSize = uint32_t(bytes);
                // Ownership passes to the caller only after the last row, so a failed decode
                // leaves *pixels as it was.
                if (k->madePixels) *pixels = k->madePixels;
                k->madePixels = nullptr;
            }
        } else {
            jpeg_abort_decompress(&d);
        }
    }
    jpeg_destroy_decompress(&d);
    FT_R_CLOSE(&k->file);
    if (!rc) {
        CP_IMAGE_DISPOSE(&k->made);
        MEM_DISPOSE_PTR(&k->madePixels);
    }
    if (image) *image = k->made;
    return rc;
}

int32_t CP_IMAGE_EXT_PEEK_JPEG(const CP_FSSPEC *spec, CP_IMAGE_INFO *info)
{
    if (!spec || !info) return 0;
    info->format = 8;
    return _CP_IMAGE_JPEG_DECODE(nullptr, nullptr, nullptr, nullptr, info, spec, nullptr, 0);
}

int32_t CP_IMAGE_EXT_READ_JPEG(CP_IMAGE **image, const CP_FSSPEC *spec, CP_IMAGE_INFO *info)
{
    CP_IMAGE *local = nullptr;
    const int32_t rc = _CP_IMAGE_JPEG_DECODE(&local, nullptr, nullptr, nullptr, info, spec, nullptr, 0);
    // Without an image pointer the picture is still decoded in full and then disposed, so the
    // answer tells whether the file can be read.
    if (image) *image = local;
    else CP_IMAGE_DISPOSE(&local);
    return rc;
}
