/*
 * imggif.h -- CP_IMAGE_EXT_SAVE_GIF: eight-bit images as GIF87a files.
 *
 * The file: "GIF87a"; the logical screen (width, height, flags 0xF7: a
 * global table of 256 colours, 8-bit resolution; background 0, aspect 0);
 * the table (red, green, blue: the high bytes of the image's colour table);
 * 0x2C and the image descriptor (0, 0, width, height, flags 0); LZW minimum
 * code size 8; the LZW data in sub-blocks of up to 255 bytes, closed by a
 * zero-length one; 0x3B. Numbers little-endian. Image types 2, 4, 8, 9.
 *
 * LZW: codes of 9 to 12 bits, least significant bit first; 256 clears,
 * 257 ends; an open hash table of 5003 slots ((pixel << 5) ^ prefix, probe
 * steps 1, 3, 5, ...); the table is cleared when a code would pass 4095.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "media/cpimage.h"

int32_t CP_IMAGE_EXT_SAVE_GIF(CP_IMAGE *image, const CP_FSSPEC *spec, uint32_t creator);

// The LZW data (sub-blocks and the closing zero-length one) of width x
// height one-byte pixels, rows rowBytes apart.
void _CP_IMAGE_EXT_SAVE_GIF_CMP_IM(const uint8_t *base, uint32_t rowBytes, uint32_t width, uint32_t height,
                                   std::vector<uint8_t> *out);
