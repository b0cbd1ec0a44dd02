/*
 * pixels.h -- offscreen pixel buffers: the nine pixel formats, making and
 * disposing buffers, row access, conversion between the thirteen data
 * layouts, brightness scaling, colour tables and patterns from pictures.
 *
 * A buffer is a drawing context (CPGDI) that owns a world (RAS_PORT).
 *
 *   format  bits  layout  colour table without an id
 *     1       1     1     (black and white; the colour flag is cleared)
 *     2       8     3     'clut' 1000, a grey ramp: index = grey level
 *     3       4     2     the system's 16 colours
 *     4       8     3     the system's 256 colours
 *     5      16     4
 *     6      32     6     component count 3 (no alpha)
 *     7      32     6     component count 4 (alpha)
 *     8       8     3     'clut' 1000, as format 2
 *     9       8     3     the table of the given id
 *
 *   layout  pixel in memory
 *     1  1 bit (eight per byte)    6  alpha, red, green, blue
 *     2  4 bits (two per byte)     7  red, green, blue
 *     3  8 bits                    8  blue, green, red
 *     4  16 bits big-endian        9  blue, green, red, alpha
 *        x1r5g5b5                 10..13  one plane: red, green, blue, alpha
 *     5  the same, little-endian
 *
 * Data kinds of the row and plane calls (the caller's side): 0 the native
 * layout (1-, 4- and 8-bit buffers), 1 layout 4, 2 layout 7, 3 layout 6,
 * 4..7 planes red, green, blue, alpha (layouts 10..13), 8 chosen by the
 * buffer's format (7: kind 3, 6: kind 2, 5: kind 1, else kind 0).
 *
 * Threading: row, plane and conversion calls touch only the buffer's
 * memory and take no lock; one buffer belongs to one thread at a time.
 */
#pragma once
#include <cstdint>

#include "core/resources.h"
#include "core/types.h"
#include "draw/gdi.h"

enum : uint32_t {
    GDI_NEW_F_NO_CLEAR = 1,
};

// A colour pattern made from a picture: a copy of a buffer's pixel map and
// pixels, ready for RAS_FILL_PIXELS.
struct GDI_PIXPAT {
    CP_RECT bounds;
    uint16_t depth;
    uint16_t rowBytes;
    RAS_CTAB *ctab;      // indexed depths only
    uint8_t *data;       // rowBytes x height bytes
    uint32_t dataSize;
};

// The format of a buffer drawn like a screen of this depth: 1 bit format 1,
// 4 bits 3, 8 bits 4 (the system's colours), 16 bits 5, any other 6.
uint16_t GDI_FORMAT_OF_DEPTH(int32_t depth);

int32_t GDI_NEW_EXT(CPGDI *gdi, uint16_t width, uint16_t height, uint16_t format, int16_t ctabId, uint32_t flags);
int32_t GDI_NEW(CPGDI *gdi, uint16_t width, uint16_t height, uint16_t format, int16_t ctabId);
void GDI_DISPOSE(CPGDI *gdi);
void GDI_CLEAR(CPGDI *gdi);
uint8_t *GDI_GET_BASE(const CPGDI *gdi);
uint16_t GDI_GET_ROWBYTES(CPGDI *gdi);
uint8_t *GDI_GET_BASE_OF_SCANLINE(const CPGDI *gdi, int32_t row);

int32_t GDI_CONVERT_FORMAT(uint16_t from, uint16_t to, const void *src, void *dst, uint32_t count, uint8_t *run);
int32_t GDI_GET_SCANLINE_DATA(uint16_t kind, int32_t row, const CPGDI *gdi, void *dst);
int32_t GDI_SET_SCANLINE_DATA(uint16_t kind, int32_t row, CPGDI *gdi, const void *src);
int32_t GDI_GET_PLANE_DATA(uint16_t kind, const CPGDI *gdi, void *dst, uint32_t *size);
int32_t GDI_SET_PLANE_DATA(uint16_t kind, CPGDI *gdi, const void *src, uint32_t size);
void GDI_8BIT_TO_32BIT_ALPHA(const CPGDI *gdi8, CPGDI *gdi32, CP_RECT r);
void GDI_AMPLIFY(CPGDI *gdi, CP_RECT r, int32_t percent);

// Colour tables of 4- and 8-bit buffers as pointer blocks of 8-byte
// entries {u16 red, green, blue, 0}; GET answers a new block the caller
// frees (MEM_DISPOSE_PTR), SET takes at most the table's 16 or 256 entries.
uint8_t *GDI_GET_CTAB(const CPGDI *gdi);
void GDI_SET_CTAB(CPGDI *gdi, const uint8_t *block);

GDI_PIXPAT *_GDI_PICT2PIXPAT(const CP_PICTURE *pic, uint16_t format);
// The same from the 'PICT' resource id; null when it is missing.
GDI_PIXPAT *_GDI_PICTRES2PIXPAT(int16_t id, uint16_t format);
void GDI_DISPOSE_PIXPAT(GDI_PIXPAT **pat);
