/*
 * cpimage.cpp -- CP_IMAGE: image objects and the own image format
 * (cpimage.h).
 *
 * Invariants:
 *  (1) an image's pixel buffer always exists; its alpha buffer exists for
 *      type 7 and only then.
 *  (2) a save that fails leaves no file: whatever was written is deleted.
 *  (3) pixel data are packed with MEM_HUF_FORCE: data that do not shrink
 *      (photographs, noise) are still saved; only data no stream can carry
 *      fail the save.
 */
#include "media/cpimage.h"

#include <cstring>
#include <initializer_list>

#include "core/byteorder.h"
#include "core/files.h"
#include "core/filesio.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/packers.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "draw/pixels.h"

namespace {

constexpr int32_t kErrNoMemory = -108, kErrParam = -50, kErrWrite = -36;
constexpr uint16_t kAlphaFormat = 8;
// Data kinds of the plane calls (gui/pixels.h).
constexpr uint16_t kPlaneRed = 4, kPlaneGreen = 5, kPlaneBlue = 6, kPlaneNative = 0;

// Host <-> big-endian for the header's numbers; its own inverse.
void headerSwap(CP_IMAGE_HEADER *h)
{
    // The magic and the zero fields are left out: headerToFile writes them itself, and
    // _CP_IMAGE_READ_HEADER tests the magic before it swaps the rest.
    h->width = CORE_BE(h->width);
    h->height = CORE_BE(h->height);
    h->type = CORE_BE(h->type);
    h->version = CORE_BE(h->version);
    h->rowBytes = CORE_BE(h->rowBytes);
    for (uint32_t *v : {&h->ctabSize, &h->total, &h->red, &h->green, &h->blue, &h->alpha}) *v = CORE_BE(*v);
}

void headerToFile(const CP_IMAGE_HEADER &h, uint8_t out[CP_IMAGE_HEADER_SIZE])
{
    // Works on a copy, so the image's own header stays in host order and CP_IMAGE_SAVE can call
    // this twice for one save.
    CP_IMAGE_HEADER b = h;
    headerSwap(&b);
    b.magic = CORE_BE(CP_IMAGE_MAGIC);
    b.zero0 = 0;
    b.zero1 = 0;
    std::memset(b.zero2, 0, sizeof b.zero2);
    std::memcpy(out, &b, CP_IMAGE_HEADER_SIZE);
}

// A pointer block owned here.
struct ImageBlock {
    void *p = nullptr;
    ~ImageBlock() { MEM_DISPOSE_PTR(&p); }
};

// Packs count bytes and writes the block; its packed size in *size.
bool writePacked(CP_IMAGE_OUT *f, const void *data, uint32_t count, uint32_t *size)
{
    ImageBlock packed;
    uint32_t n = 0;
    const int32_t rc = MEM_HUF_ENCODE(data, count, &packed.p, &n, MEM_HUF_FORCE);
    if (rc != MEM_PACK_OK) {
        CP_CORE_ERRORC("[IMAGE] pixel data cannot be packed", rc == MEM_PACK_NO_MEMORY ? kErrNoMemory : kErrParam,
                       "_CP_IMAGE_WRITE_SCANLINES");
        return false;
    }
    // _CP_IMAGE_OUT_WRITE has already reported a failed write, so nothing is reported again here.
    // *size is set only once the block is written.
    if (!_CP_IMAGE_OUT_WRITE(f, packed.p, n)) return false;
    *size = n;
    return true;
}

}  // namespace

// The pixel format for an image type, or 0 when there is no such type. Types 1 to 8 map to
// themselves, and 9 shares format 4 with type 4. CP_IMAGE_NEW refuses a 0.
uint16_t CP_IMAGE_TYPE_FORMAT(uint16_t type)
{
    static const uint16_t kFormat[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 4};
    return type <= 9 ? kFormat[type] : 0;
}

CP_IMAGE *CP_IMAGE_NEW(uint16_t width, uint16_t height, uint16_t type, const uint8_t *ctab)
{
    const uint16_t format = CP_IMAGE_TYPE_FORMAT(type);
    if (!format) {
        CP_CORE_ERRORC("[IMAGE] no such image type", kErrParam, "CP_IMAGE_NEW");
        return nullptr;
    }
    // The clearing matters: alpha stays null for types other than 7, and CP_IMAGE_DISPOSE and
    // writeScanlines test for that null.
    auto *img = static_cast<CP_IMAGE *>(MEM_NEW_PTR(sizeof(CP_IMAGE), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!img) return nullptr;
    img->pixels = static_cast<CPGDI *>(MEM_NEW_PTR(sizeof(CPGDI), MEM_F_ALLOC | MEM_F_CLEAR));
    bool ok = img->pixels && GDI_NEW(img->pixels, width, height, format, 0);
    // A buffer that GDI_NEW did not set up is freed here without GDI_DISPOSE, so that
    // CP_IMAGE_DISPOSE below passes over it.
    if (!ok) MEM_DISPOSE_PTR(&img->pixels);
    if (ok && type == 7) {
        img->alpha = static_cast<CPGDI *>(MEM_NEW_PTR(sizeof(CPGDI), MEM_F_ALLOC | MEM_F_CLEAR));
        ok = img->alpha && GDI_NEW(img->alpha, width, height, kAlphaFormat, 0);
        if (!ok) MEM_DISPOSE_PTR(&img->alpha);
    }
    if (!ok) {
        CP_CORE_ERRORC("[IMAGE] the image's buffers cannot be made", kErrNoMemory, "CP_IMAGE_NEW");
        CP_IMAGE_DISPOSE(&img);
        return nullptr;
    }
    if (ctab) GDI_SET_CTAB(img->pixels, ctab);
    img->header.width = width;
    img->header.height = height;
    img->header.type = type;
    img->header.version = 1;
    // Taken from the buffer rather than worked out from the width, because writeScanlines packs
    // rowBytes x height bytes straight from the buffer's base.
    img->header.rowBytes = GDI_GET_ROWBYTES(img->pixels);
    return img;
}

void CP_IMAGE_DISPOSE(CP_IMAGE **image)
{
    if (!image || !*image) return;
    CP_IMAGE *img = *image;
    // Either buffer may be missing when CP_IMAGE_NEW gives up on a half-built image, so each is
    // tested before it is released.
    for (CPGDI **g : {&img->pixels, &img->alpha}) {
        if (!*g) continue;
        GDI_DISPOSE(*g);
        MEM_DISPOSE_PTR(g);
    }
    MEM_DISPOSE_PTR(image);
}

int32_t CP_IMAGE_DRAW(CP_IMAGE *image, const CP_RECT *src, const CP_RECT *dst, CPGDI *target, int32_t)
{
    // A null src means the whole image and a null dst the whole target. Only the pixel buffer is
    // copied; the alpha buffer is not read.
    if (!image || !target) return 0;
    GDI_COPYBITS_EXTENDED(image->pixels, nullptr, target, src ? *src : image->pixels->bounds,
                          dst ? *dst : target->bounds, 0, 0, nullptr, nullptr);
    return 1;
}

CP_IMAGE *CP_IMAGE_CONVERT(CP_IMAGE *image, const CP_RECT *src, uint16_t width, uint16_t height, uint16_t type,
                           const uint8_t *ctab, int32_t)
{
    if (!image) return nullptr;
    // A zero width, height or type is filled in from src or the image. With src running from left
    // 10 to right 110 and width 0, the new image is 100 wide.
    if (!width) width = src ? uint16_t(src->right - src->left) : image->header.width;
    if (!height) height = src ? uint16_t(src->bottom - src->top) : image->header.height;
    if (!type) type = image->header.type;
    uint8_t *own = nullptr;
    // Without a table from the caller the image's own is used, except for type 4. The copy held in
    // own is freed right after CP_IMAGE_NEW, whether or not that succeeded.
    if (!ctab && type != 4) ctab = own = GDI_GET_CTAB(image->pixels);
    CP_IMAGE *out = CP_IMAGE_NEW(width, height, type, ctab);
    MEM_DISPOSE_PTR(&own);
    if (!out) {
        CP_CORE_ERRORC("[IMAGE] converted image cannot be made", kErrNoMemory, "CP_IMAGE_CONVERT");
        return nullptr;
    }
    CPGDISAVE save{};
    GDI_ENTER(out->pixels, &save);
    CP_IMAGE_DRAW(image, src, nullptr, out->pixels, 0);
    GDI_LEAVE(out->pixels, &save);
    return out;
}

CP_IMAGE *CP_IMAGE_FROM_NATIVE_EXTENDED(const CP_PICTURE *picture, uint16_t type)
{
    if (!picture) return nullptr;
    CP_RECT frame{};
    GETPICTURE_BOX(picture, &frame);
    if (frame.right <= 0 || frame.bottom <= 0) return nullptr;
    // The frame's right and bottom serve as the size, which is why both must be above zero. Type 0
    // selects type 6.
    CP_IMAGE *img = CP_IMAGE_NEW(uint16_t(frame.right), uint16_t(frame.bottom), type ? type : 6, nullptr);
    if (!img) return nullptr;
    CPGDISAVE save{};
    GDI_ENTER(img->pixels, &save);
    DRW_DRAW_PICTURE(img->pixels, frame, picture);
    GDI_LEAVE(img->pixels, &save);
    return img;
}

// The pixel data after the colour table; sizes into the image's header.
static bool writeScanlines(CP_IMAGE_OUT *f, CP_IMAGE *img)
{
    CP_IMAGE_HEADER &h = img->header;
    // Cleared first because a previous save may have left sizes here, and total is summed up plane
    // by plane below.
    h.total = h.red = h.green = h.blue = h.alpha = 0;
    if (h.type != 6 && h.type != 7) {
        const uint64_t count = uint64_t(h.rowBytes) * h.height;
        if (!writePacked(f, GDI_GET_BASE(img->pixels), uint32_t(count), &h.total)) return false;
        return true;
    }
    // One byte per pixel: 640 x 480 gives 307200. Two 16-bit factors cannot overflow 32 bits. The
    // one work buffer serves each plane in turn.
    const uint32_t planeSize = uint32_t(h.width) * h.height;
    ImageBlock work;
    work.p = MEM_NEW_PTR(planeSize, MEM_F_ALLOC);
    if (!work.p) {
        CP_CORE_ERRORC("[IMAGE] no memory for a plane", kErrNoMemory, "_CP_IMAGE_WRITE_SCANLINES");
        return false;
    }
    struct Plane {
        uint16_t kind;
        const CPGDI *from;
        uint32_t *size;
    };
    // This is the order of the packed planes in the file, each with the header field that receives
    // its packed size.
    const Plane planes[] = {{kPlaneRed, img->pixels, &h.red},
                            {kPlaneGreen, img->pixels, &h.green},
                            {kPlaneBlue, img->pixels, &h.blue},
                            {kPlaneNative, img->alpha, &h.alpha}};
    for (const Plane &p : planes) {
        // Type 6 has no alpha buffer, so its alpha size stays 0. Planes packed to 1000, 900 and
        // 800 bytes then give a total of 2700.
        if (!p.from) continue;
        if (!GDI_GET_PLANE_DATA(p.kind, p.from, work.p, nullptr)) {
            CP_CORE_ERRORC("[IMAGE] plane cannot be read", kErrParam, "_CP_IMAGE_WRITE_SCANLINES");
            return false;
        }
        if (!writePacked(f, work.p, planeSize, p.size)) return false;
        h.total += *p.size;
    }
    return true;
}

int32_t _CP_IMAGE_OUT_OPEN(CP_IMAGE_OUT *o, const CP_FSSPEC *spec, uint32_t creator, uint32_t type, const char *where)
{
    *o = {nullptr, spec, where, false};
    // On failure ok stays false, so later writes are refused. After success the caller must finish
    // with _CP_IMAGE_OUT_CLOSE, which still uses spec and where must also stay valid until then.
    if (!spec || !FT_W_OPEN_EXTENDED(spec, creator, type, &o->file, 0, 0)) return 0;
    o->ok = true;
    return 1;
}

int32_t _CP_IMAGE_OUT_WRITE(CP_IMAGE_OUT *o, const void *data, uint32_t count)
{
    // A failure sticks: once ok is false nothing more is written, and the close deletes the file.
    if (!o->ok) return 0;
    // A count of zero succeeds without touching the file, which lets CP_IMAGE_SAVE pass a null
    // colour table.
    if (!count || FT_W_WRITEOBJ(o->file, count, data)) return 1;
    CP_CORE_ERRORC("[IMAGE] write failed", kErrWrite, o->where);
    o->ok = false;
    return 0;
}

int32_t _CP_IMAGE_OUT_WRITE_AT(CP_IMAGE_OUT *o, uint64_t offset, const void *data, uint32_t count)
{
    if (!o->ok) return 0;
    // The end is noted before seeking, so that later writes append again after the patch.
    const uint64_t end = FT_GET_EOF(o->file);
    return FT_SET_FPOS(o->file, offset) && _CP_IMAGE_OUT_WRITE(o, data, count) && FT_SET_FPOS(o->file, end);
}

// For failures the output cannot notice by itself, such as pixel data that would not pack.
void _CP_IMAGE_OUT_FAIL(CP_IMAGE_OUT *o) { o->ok = false; }

int32_t _CP_IMAGE_OUT_CLOSE(CP_IMAGE_OUT *o)
{
    if (!o->file) return 0;
    // A close that fails counts as a failed save too, so the result is known only after it.
    if (!FT_W_CLOSE_EXTENDED(&o->file)) o->ok = false;
    if (!o->ok) FT_DELETE(o->spec);
    return o->ok ? 1 : 0;
}

int32_t CP_IMAGE_SAVE(CP_IMAGE *image, const CP_FSSPEC *spec)
{
    if (!image || !spec) return 0;
    CP_IMAGE_OUT f;
    if (!_CP_IMAGE_OUT_OPEN(&f, spec, CP_IMAGE_CREATOR, CP_IMAGE_FILE_TYPE, "CP_IMAGE_SAVE")) return 0;
    ImageBlock ctab;
    ctab.p = GDI_GET_CTAB(image->pixels);
    const uint32_t ctabSize = ctab.p ? MEM_GET_SIZE_PTR(ctab.p) : 0;
    // Set before the first headerToFile, so that both copies of the header carry it.
    image->header.ctabSize = ctabSize;
    uint8_t head[CP_IMAGE_HEADER_SIZE];
    headerToFile(image->header, head);
    // The colour table's u16 fields, big-endian.
    for (uint32_t i = 0; i + 1 < ctabSize; i += 2) {
        uint16_t v;
        std::memcpy(&v, static_cast<uint8_t *>(ctab.p) + i, 2);
        v = CORE_BE(v);
        std::memcpy(static_cast<uint8_t *>(ctab.p) + i, &v, 2);
    }
    // This first header only holds the place, since the packed sizes are not known until
    // writeScanlines has run. The second one overwrites it at offset 0 with the same length, so
    // nothing behind it moves.
    if (_CP_IMAGE_OUT_WRITE(&f, head, CP_IMAGE_HEADER_SIZE) && _CP_IMAGE_OUT_WRITE(&f, ctab.p, ctabSize)) {
        if (!writeScanlines(&f, image)) _CP_IMAGE_OUT_FAIL(&f);
        headerToFile(image->header, head);
        _CP_IMAGE_OUT_WRITE_AT(&f, 0, head, CP_IMAGE_HEADER_SIZE);
    }
    return _CP_IMAGE_OUT_CLOSE(&f);
}

int32_t _CP_IMAGE_FILE_READ(const CP_FSSPEC *spec, uint64_t offset, uint32_t count, void *out, uint64_t *size)
{
    FT_FILEREF *f = nullptr;
    if (!spec || !FT_R_OPEN_EXTENDED(spec, &f, 0)) return 0;
    const uint64_t eof = FT_GET_EOF(f);
    if (size) *size = eof;
    // Testing offset first keeps eof - offset from wrapping below zero. With eof 100, offset 90
    // and count 20, 20 exceeds the 10 left and the read is refused. *size is set even then, but
    // not when the file cannot be opened.
    const bool ok = offset <= eof && count <= eof - offset && FT_SET_FPOS(f, offset) && FT_R_READOBJ(f, count, out);
    FT_R_CLOSE(&f);
    return ok ? 1 : 0;
}

int32_t _CP_IMAGE_READ_HEADER(const CP_FSSPEC *spec, CP_IMAGE_HEADER *out)
{
    uint8_t b[CP_IMAGE_HEADER_SIZE];
    if (!out || !_CP_IMAGE_FILE_READ(spec, 0, sizeof b, b, nullptr)) return 0;
    CP_IMAGE_HEADER h;
    std::memcpy(&h, b, sizeof h);
    // The magic is still in file order here, as headerSwap does not touch it. *out is written only
    // after this test passes.
    if (CORE_BE(h.magic) != CP_IMAGE_MAGIC) return 0;
    headerSwap(&h);
    h.magic = 0;
    *out = h;
    return 1;
}

int32_t CP_IMAGE_PEEK(const CP_FSSPEC *spec, CP_IMAGE_INFO *info)
{
    CP_IMAGE_HEADER h;
    if (!info || !_CP_IMAGE_READ_HEADER(spec, &h)) return 0;
    info->width = int16_t(h.width);
    info->height = int16_t(h.height);
    info->type = int16_t(h.type);
    return 1;
}

int32_t CP_IMAGE_EXT_IS_QZT(const CP_FSSPEC *spec)
{
    uint8_t m[4];
    // Compares the bytes as they lie in the file, so host byte order plays no part. A file shorter
    // than four bytes gives 0.
    return _CP_IMAGE_FILE_READ(spec, 0, 4, m, nullptr) && std::memcmp(m, "imag", 4) == 0 ? 1 : 0;
}
