/*
 * imgjpeg.h -- JPEG files and memory blocks through the JPEG library and
 * our managers (jpegmgr.h): encoding images, drawing contexts or raw rows,
 * decoding into images, drawing contexts or pixel blocks, and the peek.
 *
 * A fatal library error returns here (CP_JPEG_ERR): the library object and
 * the file are released, a file being written is deleted, and 0 is the
 * answer. Decoded sizes are checked before any pixel block is made:
 * width x height x components at most CP_IMAGE_JPEG_MAX_BYTES.
 */
#pragma once
#include <cstdint>

#include "media/cpimage.h"

constexpr uint64_t CP_IMAGE_JPEG_MAX_BYTES = uint64_t(1) << 28;

int32_t CP_IMAGE_EXT_SAVE_JPEG(CP_IMAGE *image, const CP_FSSPEC *spec, uint32_t creator);
// Width, height and bits per pixel (8 or 24) as the type.
int32_t CP_IMAGE_EXT_PEEK_JPEG(const CP_FSSPEC *spec, CP_IMAGE_INFO *info);
// Decodes a file into a new image (type 2 for grey, 6 for colour).
int32_t CP_IMAGE_EXT_READ_JPEG(CP_IMAGE **image, const CP_FSSPEC *spec, CP_IMAGE_INFO *info);

// The source: image, else gdi, else raw rows of rawFormat (a pixel format,
// rows of the source rectangle's width). The destination: a file (type
// 'JPEG') when spec is given, else a new pointer block in *block with its
// length in *blockSize. quality 0: the library's default.
int32_t _CP_IMAGE_JPEG_ENCODE(CP_IMAGE *image, CPGDI *gdi, const void *raw, const CP_RECT *src, uint16_t rawFormat,
                              const CP_FSSPEC *spec, uint32_t creator, void **block, uint32_t *blockSize,
                              int32_t quality);
// The source: the file when spec is given, else the memory block. The
// target: a new image in *image, else gdi, else a pixel block in *pixels
// (made when it holds none; its size in *pixelSize); with none of them
// only *info is filled.
int32_t _CP_IMAGE_JPEG_DECODE(CP_IMAGE **image, CPGDI *gdi, void **pixels, uint32_t *pixelSize, CP_IMAGE_INFO *info,
                              const CP_FSSPEC *spec, const void *block, uint32_t blockSize);
