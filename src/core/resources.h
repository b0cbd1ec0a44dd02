/*
 * resources.h -- the application's resources: pictures and colour icons.
 *
 * A picture is a frame and the pixels recorded in it; a colour icon is a
 * picture whose alpha says where it is drawn. Both are plain records of
 * ours, 32 bits per pixel (bytes alpha, red, green, blue, rows width x 4
 * apart), owned by whoever asked for them.
 */
#pragma once
#include <cstdint>

#include "core/types.h"

struct CP_PICTURE {
    CP_RECT frame;       // (0, 0, height, width) unless made otherwise
    int16_t width, height;
    uint8_t *pixels;
};

typedef CP_PICTURE CP_CICON;

// A picture of width x height opaque black pixels; null when out of memory.
CP_PICTURE *CP_PICTURE_NEW(int16_t width, int16_t height);
void GETPICTURE_BOX(const CP_PICTURE *pic, CP_RECT *out);
void DISPOSEPICTURE(CP_PICTURE *pic);
