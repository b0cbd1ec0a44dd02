/*
 * resources.cpp -- pictures and colour icons (see resources.h).
 */
#include "core/resources.h"

#include <cstdlib>

CP_PICTURE *CP_PICTURE_NEW(int16_t width, int16_t height)
{
    if (width <= 0 || height <= 0) return nullptr;
    auto *p = static_cast<CP_PICTURE *>(calloc(1, sizeof(CP_PICTURE)));
    if (!p) return nullptr;
    const size_t n = size_t(width) * size_t(height);
    p->pixels = static_cast<uint8_t *>(calloc(n, 4));
    if (!p->pixels) {
        free(p);
        return nullptr;
    }
    for (size_t i = 0; i < n; i++) p->pixels[4 * i] = 0xFF;
    p->width = width;
    p->height = height;
    p->frame = {0, 0, height, width};
    return p;
}

void GETPICTURE_BOX(const CP_PICTURE *pic, CP_RECT *out)
{
    if (pic && out) *out = pic->frame;
}

void DISPOSEPICTURE(CP_PICTURE *pic)
{
    if (!pic) return;
    free(pic->pixels);
    free(pic);
}
