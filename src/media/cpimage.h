/*
 * cpimage.h -- CP_IMAGE: still images held in offscreen buffers, and the
 * own image file format ("imag", file type 'qzim').
 *
 * An image is a pixel buffer (a CPGDI of the type's pixel format) with its
 * size and type; type 7 also has an eight-bit alpha buffer. Images are made
 * empty, from a picture, or from JPEG data (imgfile.h), converted into new
 * images, drawn and saved.
 *
 * Own image file, big-endian throughout:
 *   OFFSET SIZE  DESCRIPTION
 *   0      4     magic "imag"
 *   4      4     zero
 *   8      2     width
 *   10     2     height
 *   12     2     image type (1 to 9)
 *   14     2     version, 1
 *   16     2     row bytes of the pixel buffer
 *   18     2     zero
 *   20     4     colour table size C (0: none)
 *   24     4     total packed size P: the one block, or the sum of the planes
 *   28     4     red plane packed size (0 for single-block images)
 *   32     4     green plane packed size
 *   36     4     blue plane packed size
 *   40     4     alpha plane packed size (0 unless type 7)
 *   44     40    zero
 *   84     C     colour table: entries of u16 red, green, blue, 0
 *   84+C   P     pixel data: types 6 and 7 the red, green, blue (and alpha)
 *                planes, each width x height bytes packed as one 'hUFf'
 *                block; other types the buffer's row bytes x height bytes
 *                as one 'hUFf' block. Rows top to bottom.
 *
 * Image types and the buffer's pixel format: 1 one bit (1), 2 eight-bit
 * grey (2), 3 four-bit (3), 4 eight-bit (4), 5 sixteen-bit (5), 6 32-bit
 * RGB (6), 7 32-bit RGB with alpha buffer (7, alpha of format 8), 8
 * eight-bit (8), 9 eight-bit with the caller's colour table (4).
 *
 * Threading: an image belongs to one thread at a time.
 */
#pragma once
#include <cstdint>

#include "core/fsspec.h"
#include "core/types.h"

struct CPGDI;
struct CP_PICTURE;

constexpr uint32_t CP_IMAGE_CREATOR = 0x4B454C44;    // 'KELD', the application's files
constexpr uint32_t CP_IMAGE_FILE_TYPE = 0x717A696D;  // 'qzim'
constexpr uint32_t CP_IMAGE_MAGIC = 0x696D6167;      // 'imag'
constexpr uint32_t CP_IMAGE_HEADER_SIZE = 84;

// The image's header part: the file's first 84 bytes in host order (the
// magic is zero in memory).
struct CP_IMAGE_HEADER {
    uint32_t magic;
    uint32_t zero0;
    uint16_t width, height;
    uint16_t type;
    uint16_t version;
    uint16_t rowBytes;
    uint16_t zero1;
    uint32_t ctabSize;
    uint32_t total;
    uint32_t red, green, blue, alpha;
    uint8_t zero2[40];
};
static_assert(sizeof(CP_IMAGE_HEADER) == CP_IMAGE_HEADER_SIZE);

struct CP_IMAGE {
    CP_IMAGE_HEADER header;
    CPGDI *pixels;   // always present
    CPGDI *alpha;    // pixel format 8, type 7 only
};

// What a reader finds in a file, and the settings of a save (imgfile.h).
struct CP_IMAGE_INFO {
    int16_t width, height;
    int16_t type;               // image type; for JPEG files bits per pixel (8, 24)
    int16_t format;             // CP_IMAGE_FMT_* (imgfile.h)
    const uint8_t *ctab;        // colour table for a conversion, or null
    uint32_t dialogWord;        // kept for the export settings dialog
};

// The buffer's pixel format of an image type; 0 outside 1 to 9.
uint16_t CP_IMAGE_TYPE_FORMAT(uint16_t type);

CP_IMAGE *CP_IMAGE_NEW(uint16_t width, uint16_t height, uint16_t type, const uint8_t *ctab);
void CP_IMAGE_DISPOSE(CP_IMAGE **image);
// Copies (a rectangle of) the image into (a rectangle of) target, scaling
// as the rectangles require. 1, or 0 without an image or target.
int32_t CP_IMAGE_DRAW(CP_IMAGE *image, const CP_RECT *src, const CP_RECT *dst, CPGDI *target, int32_t unused);
// A new image of the given size and type (0: the source's, or the source
// rectangle's size) with the source drawn into it.
CP_IMAGE *CP_IMAGE_CONVERT(CP_IMAGE *image, const CP_RECT *src, uint16_t width, uint16_t height, uint16_t type,
                           const uint8_t *ctab, int32_t unused);
// A new image of the picture frame's right x bottom edges, type 0 = 6.
CP_IMAGE *CP_IMAGE_FROM_NATIVE_EXTENDED(const CP_PICTURE *picture, uint16_t type);
// Writes the own format; 1, or 0 with the file deleted.
int32_t CP_IMAGE_SAVE(CP_IMAGE *image, const CP_FSSPEC *spec);
// Width, height and type from the header; 1 when the header reads.
int32_t CP_IMAGE_PEEK(const CP_FSSPEC *spec, CP_IMAGE_INFO *info);
int32_t CP_IMAGE_EXT_IS_QZT(const CP_FSSPEC *spec);

// The header in host order from a file; 1 when 84 bytes begin with "imag".
int32_t _CP_IMAGE_READ_HEADER(const CP_FSSPEC *spec, CP_IMAGE_HEADER *out);

// A file an image writer makes: deleted at the close unless every step
// worked. The first failure is queued with `where`.
struct FT_FILEREF;
struct CP_IMAGE_OUT {
    FT_FILEREF *file;
    const CP_FSSPEC *spec;
    const char *where;
    bool ok;
};
int32_t _CP_IMAGE_OUT_OPEN(CP_IMAGE_OUT *o, const CP_FSSPEC *spec, uint32_t creator, uint32_t type, const char *where);
int32_t _CP_IMAGE_OUT_WRITE(CP_IMAGE_OUT *o, const void *data, uint32_t count);
// Writes at an offset, then goes back to the end.
int32_t _CP_IMAGE_OUT_WRITE_AT(CP_IMAGE_OUT *o, uint64_t offset, const void *data, uint32_t count);
// Marks the file failed (the caller has queued why).
void _CP_IMAGE_OUT_FAIL(CP_IMAGE_OUT *o);
// Closes; the file is deleted unless every step worked. 1 when it stays.
int32_t _CP_IMAGE_OUT_CLOSE(CP_IMAGE_OUT *o);

// count bytes at offset of a file into out; 1 when all of them are there.
// *size (when given) receives the file's size whenever it opens.
int32_t _CP_IMAGE_FILE_READ(const CP_FSSPEC *spec, uint64_t offset, uint32_t count, void *out, uint64_t *size);
