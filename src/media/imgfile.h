/*
 * imgfile.h -- CP_IMAGE_EXT_: saving images in other file formats and
 * describing image files without loading them; the BMP, PICT and TGA
 * readers and writers.
 *
 * One dispatching pair chooses the format: CP_IMAGE_EXT_SAVE_EXTENDED by
 * the format code (the export dialog's, controls/imgexport.h), and
 * CP_IMAGE_EXT_GET_INFO by the file type and, failing that, the content.
 * GIF is imggif.h, JPEG imgjpeg.h, the movie layer's formats imgqt.h.
 *
 * BMP as written, little-endian (8 bits for types 2, 4, 8, 9; 24 for 6;
 * 32 for 7; other types are refused):
 *   OFFSET SIZE  DESCRIPTION
 *   0      2     "BM"
 *   2      4     file size (written again when the pixels are done)
 *   6      4     zero
 *   10     4     offset of the pixels: 1078 for 8 bits, else 54
 *   14     4     40, the info header's size
 *   18     4     width
 *   22     4     height (positive: rows bottom-up)
 *   26     2     1 plane
 *   28     2     bits per pixel: 8, 24 or 32
 *   30     4     0, no compression
 *   34     4     image size: 0 for 8 bits, else 3 or 4 x width x height
 *   38     8     2834 pixels per metre across and down
 *   46     4     colours used: 256 for 8 bits, else 0
 *   50     4     0
 *   54     1024  8 bits only: 256 entries blue, green, red, 0
 * then the rows last to first, each padded with zeros to 4 bytes: bytes of
 * the buffer, or blue, green, red (24), or blue, green, red, 0 (32).
 *
 * PICT as written: 512 zero bytes, then a version-2 picture of the pixel
 * buffer: size word, frame, version, header, clip, one direct-bits
 * operation of 32-bit pixels whose rows are packed per component (alpha
 * for type 7, red, green, blue), end of picture.
 */
#pragma once
#include <cstdint>

#include "media/cpimage.h"

// File formats of an image file (menu 2201's items).
enum : int16_t {
    CP_IMAGE_FMT_OWN = 1,
    CP_IMAGE_FMT_PICT_OLD = 2,   // saved as 3
    CP_IMAGE_FMT_PICT = 3,
    CP_IMAGE_FMT_BMP = 5,
    CP_IMAGE_FMT_GIF = 6,
    CP_IMAGE_FMT_TGA = 7,
    CP_IMAGE_FMT_JPEG = 8,
    CP_IMAGE_FMT_MOVIE = 10,          // anything the movie layer reads
    CP_IMAGE_FMT_MOVIE_FIRST = 11,    // the movie layer's exporters, 11 to 20
    CP_IMAGE_FMT_MOVIE_LATER = 16,    // from here only with its later exporters
    CP_IMAGE_FMT_MOVIE_LAST = 20,
};

// File types.
constexpr uint32_t CP_IMAGE_FT_BMP = 0x424D5020;    // 'BMP '
constexpr uint32_t CP_IMAGE_FT_JPEG = 0x4A504547;   // 'JPEG'
constexpr uint32_t CP_IMAGE_FT_PICT = 0x50494354;   // 'PICT'
constexpr uint32_t CP_IMAGE_FT_TGA = 0x54504943;    // 'TPIC'
constexpr uint32_t CP_IMAGE_FT_GIF = 0x47494666;    // 'GIFf'

int32_t CP_IMAGE_EXT_SAVE_EXTENDED(CP_IMAGE *image, CP_IMAGE_INFO *settings, const CP_FSSPEC *spec,
                                   int32_t askSettings, const CP_RECT *src);
int32_t CP_IMAGE_EXT_SAVE(CP_IMAGE *image, CP_IMAGE_INFO *settings, const CP_FSSPEC *spec);
// Clears *info, then fills it by the file's type or content.
int32_t CP_IMAGE_EXT_GET_INFO(const CP_FSSPEC *spec, CP_IMAGE_INFO *info);

int32_t CP_IMAGE_EXT_SAVE_BMP(CP_IMAGE *image, const CP_FSSPEC *spec, uint32_t creator);
int32_t CP_IMAGE_EXT_SAVE_PICT(CP_IMAGE *image, const CP_FSSPEC *spec, uint32_t creator);
int32_t CP_IMAGE_EXT_PEEK_BMP(const CP_FSSPEC *spec, CP_IMAGE_INFO *info);
int32_t CP_IMAGE_EXT_PEEK_PICT(const CP_FSSPEC *spec, CP_IMAGE_INFO *info);
int32_t CP_IMAGE_EXT_PEEK_TGA(const CP_FSSPEC *spec, CP_IMAGE_INFO *info);
int32_t CP_IMAGE_EXT_IS_BMP(const CP_FSSPEC *spec);
int32_t CP_IMAGE_EXT_IS_TGA(const CP_FSSPEC *spec);
