/*
 * imgqt.h -- still images through the movie layer: the reader of every
 * image file the layer's libraries decode, and its graphics exporters,
 * file formats 11 to 20 of the export menu:
 *   11 PNG, 12 TIFF, 13 JPEG, 14 BMP, 15 Targa (movie layer present);
 *   16 JPEG 2000, 17 DPX, 18 Sun Raster, 19 PCX, 20 XWD (its later
 *   exporters, QT_4_INSTALLED).
 * A format this build lacks answers 0 with a message.
 */
#pragma once
#include <cstdint>

#include "media/cpimage.h"

// Whether the movie layer is there.
int32_t _CP_IMAGE_INIT_QT(void);
// Width and height of the file's first picture; type by its depth: 24 -> 6,
// 32 -> 7, 16 -> 5, else 9.
int32_t CP_IMAGE_EXT_PEEK_QT(const CP_FSSPEC *spec, CP_IMAGE_INFO *info);
int32_t CP_IMAGE_EXT_SAVE_QT(CP_IMAGE *image, const CP_FSSPEC *spec, uint32_t creator, int16_t format,
                             int32_t askSettings);
