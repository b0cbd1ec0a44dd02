/*
 * raster.h -- RAS_: our rasteriser, the port every drawing context draws into.
 *
 * A RAS_PORT is a pixel map (base, row bytes, depth, colour table) plus the
 * drawing state the context layer applies to it: clip, foreground and
 * background colour, pen size, pen mode and pattern, pen location and text
 * settings. Views and offscreen buffers both draw into a port they own
 * (RAS_NEW_WORLD); the GUI layer above never touches pixels directly except
 * through the row and plane operations of the buffers.
 *
 * Geometry: coordinates lie between pixels. A rectangle (t, l, b, r) covers
 * rows t..b-1 and columns l..r-1; the pen hangs below and to the right of
 * its location; framed shapes are drawn inside their rectangle.
 *
 * Resolution: a port drawn at a resolution (a printed page) takes every
 * coordinate, clip, pen size and text size in points and covers point x
 * with pixels floor(x * resolution / 72) up to floor((x + 1) * resolution
 * / 72); bounds stays the pixel map's. Without one (0), a point is a pixel.
 *
 * Pixels in memory:
 *   depth 1   eight pixels per byte, first pixel in the top bit; 1 = black
 *   depth 4   two pixels per byte, first pixel in the high nibble
 *   depth 8   one index per byte
 *   depth 16  big-endian x1r5g5b5
 *   depth 32  bytes alpha, red, green, blue; drawing writes alpha 0xFF
 * Depths 1, 4 and 8 are indexed through the port's colour table.
 *
 * Invariants:
 *  (1) rowBytes is a multiple of 4 and at least (width x depth + 7) / 8.
 *  (2) base is 4-aligned; every row of the bounds lies inside the block.
 *  (3) every pixel write is clipped to bounds and clip.
 *
 * Threading: a port is used by one thread at a time; the drawing contexts
 * serialise all drawing with their critical region.
 */
#pragma once
#include <cstdint>

#include "core/types.h"

// Transfer modes (the pen's and the copy's).
enum : int16_t {
    RAS_SRC_COPY     = 0,
    RAS_NOT_SRC_COPY = 4,
    RAS_DITHER       = 64,
    RAS_PAT_COPY     = 8,
    RAS_PAT_OR       = 9,
    RAS_PAT_XOR      = 10,
    RAS_PAT_BIC      = 11,
    RAS_NOT_PAT_COPY = 12,
    RAS_NOT_PAT_OR   = 13,
    RAS_NOT_PAT_XOR  = 14,
    RAS_NOT_PAT_BIC  = 15,
};

// A colour table of an indexed port: count entries, index = position.
struct RAS_CTAB {
    uint16_t count;
    uint32_t seed;      // bumped whenever an entry changes
    CP_RGB rgb[256];
};

struct RAS_PORT {
    // pixel map
    uint8_t *base;
    int32_t rowBytes;
    uint16_t depth;           // 1, 4, 8, 16, 32
    uint16_t componentCount;  // 32-bit maps: 3 without alpha, 4 with
    RAS_CTAB *ctab;           // indexed depths; owned by the port
    uint8_t ownsPixels;
    uint8_t locked;
    // port
    CP_RECT bounds;           // (0, 0, height, width)
    CP_RECT clip;
    CP_RGB fore, back;
    int16_t penWidth, penHeight;
    int16_t penMode;
    uint8_t pattern[8];
    CP_POINT penLoc;
    int16_t textFont;         // font number of the font table (fonts.h)
    uint16_t textFace;
    uint16_t textSize;
    uint16_t resolution;      // pixels per inch, 0: one pixel a point
};

extern const uint8_t gRAS_BLACK_PAT[8];
extern const uint8_t gRAS_GRAY_PAT[8];

// The current port (what the context layer switched to), or null.
RAS_PORT *RAS_GET_PORT(void);

// Counts the drawings that wrote pixels into any port, so an idle pass can
// tell whether anything needs showing again.
uint32_t RAS_DRAW_COUNT(void);
void RAS_SET_PORT(RAS_PORT *port);

// An offscreen world of depth 1, 4, 8, 16 or 32 over bounds (top-left
// must be 0, 0). table: copied for indexed depths; null gives the
// system's default table of that depth. Pixels are left zero (white for
// indexed depths with the default tables). 1 or 0.
int32_t RAS_NEW_WORLD(int16_t depth, const CP_RECT *bounds, const RAS_CTAB *table, RAS_PORT **out);
void RAS_DISPOSE_WORLD(RAS_PORT **port);
// A port over the caller's pixels (not owned, no colour table).
void RAS_WRAP(uint8_t *pixels, int16_t width, int16_t height, int32_t rowBytes, uint16_t depth, RAS_PORT *out);
// A port's state with fresh defaults (clip = bounds, black on white, pen
// 1 x 1 patCopy black, font 0 size 12); the pixel map is left alone.
void RAS_PORT_RESET(RAS_PORT *port);

// Colour tables: the system's tables by id (1, 2, 4, 8 colour; 33, 34,
// 36, 40 grey, for 1, 2, 4, 8 bits); other ids are the application's
// 'clut' resources. New block the caller frees with RAS_DISPOSE_CTAB; null
// when the id is unknown.
RAS_CTAB *RAS_GET_CTABLE(int16_t id);
void RAS_DISPOSE_CTAB(RAS_CTAB **table);

// Pixel values.
uint32_t RAS_RGB_TO_PIXEL(const RAS_PORT *port, const CP_RGB *rgb);
CP_RGB RAS_PIXEL_TO_RGB(const RAS_PORT *port, uint32_t pixel);
// Pixel (h, v) of the pixel map, whatever the port's resolution.
uint32_t RAS_GET_PIXEL(const RAS_PORT *port, int32_t h, int32_t v);

// Port state.
void RAS_CLIP_RECT(RAS_PORT *port, const CP_RECT *r);
// Draws in points at ppi pixels per inch (72 or 0: one pixel a point);
// the clip becomes the points the pixel map covers.
void RAS_SET_RESOLUTION(RAS_PORT *port, uint16_t ppi);
// The pixel where point x begins (x itself without a resolution).
int32_t RAS_TO_PIXELS(const RAS_PORT *port, int32_t x);

// Shapes with the port's pen (pattern, mode, colours).
void RAS_PAINT_RECT(RAS_PORT *port, const CP_RECT *r);
void RAS_FRAME_RECT(RAS_PORT *port, const CP_RECT *r);
void RAS_PAINT_OVAL(RAS_PORT *port, const CP_RECT *r);
void RAS_FRAME_OVAL(RAS_PORT *port, const CP_RECT *r);
void RAS_MOVE_TO(RAS_PORT *port, int16_t h, int16_t v);
void RAS_LINE_TO(RAS_PORT *port, int16_t h, int16_t v);
// Closed polygon through count points (the first is not repeated).
void RAS_FRAME_POLY(RAS_PORT *port, const CP_POINT *pts, int32_t count);
void RAS_PAINT_POLY(RAS_PORT *port, const CP_POINT *pts, int32_t count);
void RAS_SET_CPIXEL(RAS_PORT *port, int16_t h, int16_t v, const CP_RGB *rgb);
// Inverts the colours inside r (indexes for indexed depths).
void RAS_INVERT_RECT(RAS_PORT *port, const CP_RECT *r);
// Fills r with a pixel pattern of width x height pixels of the port's
// depth (rows rowBytes apart), tiled from the port's origin.
void RAS_FILL_PIXELS(RAS_PORT *port, const CP_RECT *r, const uint8_t *pixels, int32_t rowBytes,
                     int16_t width, int16_t height, uint16_t depth, const RAS_CTAB *table);

// Copies src's srcRect onto dst's dstRect (scaled, nearest pixel) with
// mode RAS_SRC_COPY or RAS_NOT_SRC_COPY (RAS_DITHER ignored). Black source
// becomes the current port's foreground colour (dst's when there is no
// current port) and white its background colour, so
// black on white copies unchanged. With a mask port, maskRect of the mask
// blends per channel: black takes the source, white keeps dst.
void RAS_COPY_BITS(const RAS_PORT *src, RAS_PORT *dst, const CP_RECT *srcRect, const CP_RECT *dstRect,
                   int16_t mode, const RAS_PORT *mask, const CP_RECT *maskRect);

// Text is the text engine's (fonts.h), with the port's text settings; it
// draws through this: blends the foreground colour into row v from column h
// by coverage (0..255) of count pixels; indexed depths take coverage >= 128.
// h and v are pixels of the pixel map, whatever the port's resolution.
void RAS_BLEND_SPAN(RAS_PORT *port, int32_t h, int32_t v, const uint8_t *coverage, int32_t count);
