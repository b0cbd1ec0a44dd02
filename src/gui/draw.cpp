/*
 * draw.cpp -- DRW_: primitives, strings, composed figures and rectangle
 * arithmetic (see draw.h).
 */
#include "gui/draw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/shell.h"
#include "gui/gdi.h"

/* ---------------------------------------------------------------- simple drawing */

int32_t DRW_FRAME_RECT(CPGDI *gdi, const CP_RECT *r)
{
    // The check takes the address of gdi and so can change the pointer; gdi->port is read only
    // after it. A nonzero result goes back to the caller unchanged and nothing is drawn.
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    RAS_FRAME_RECT(gdi->port, r);
    return 0;
}

int32_t DRW_PAINT_RECT(CPGDI *gdi, const CP_RECT *r)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    RAS_PAINT_RECT(gdi->port, r);
    return 0;
}

int32_t DRW_FRAME_OVAL(CPGDI *gdi, const CP_RECT *r)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    RAS_FRAME_OVAL(gdi->port, r);
    return 0;
}

int32_t DRW_PAINT_OVAL(CPGDI *gdi, const CP_RECT *r)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    RAS_PAINT_OVAL(gdi->port, r);
    return 0;
}

int32_t DRW_MOVETO(CPGDI *gdi, int16_t h, int16_t v)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    // CP_POINT holds the vertical value first, hence {v, h} although the arguments come as h, v.
    // The position is kept both here and in the port, so the two must be set together.
    gdi->penPos = {v, h};
    RAS_MOVE_TO(gdi->port, h, v);
    return 0;
}

int32_t DRW_LINETO(CPGDI *gdi, int16_t h, int16_t v)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    RAS_LINE_TO(gdi->port, h, v);
    gdi->penPos = {v, h};
    return 0;
}

int32_t DRW_PIXEL(CPGDI *gdi, int16_t h, int16_t v)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    // Black is the starting value; the pixel is then drawn in the foreground colour of gdi.
    CP_RGB c{0, 0, 0};
    GDI_GET_FORE(gdi, &c);
    RAS_SET_CPIXEL(gdi->port, h, v, &c);
    gdi->penPos = {v, h};
    return 0;
}

int32_t DRW_INVERT_RECT(CPGDI *gdi, const CP_RECT *r)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    RAS_INVERT_RECT(gdi->port, r);
    return 0;
}

// Draws 32-bit pixels into r, scaled; with blend, the alpha byte mixes
// them over what is there (icons), else they are copied (pictures).
static void drawImage(RAS_PORT *port, const CP_RECT &r, const CP_PICTURE *img, bool blend)
{
    if (!port) return;
    RAS_PORT src;
    RAS_WRAP(img->pixels, img->width, img->height, int32_t(img->width) * 4, 32, &src);
    const CP_RGB fore = port->fore, back = port->back;
    // The copy runs with black on white so that the caller's drawing colours play no part in it;
    // both are put back at the end, so any new early return must restore them too.
    port->fore = {0, 0, 0};
    port->back = {65535, 65535, 65535};
    if (!blend) {
        RAS_PORT *prev = RAS_GET_PORT();
        RAS_SET_PORT(port);
        RAS_COPY_BITS(&src, port, &src.bounds, &r, RAS_SRC_COPY, nullptr, nullptr);
        RAS_SET_PORT(prev);
    } else {
        // The icon's alpha as a grey mask: 255 (opaque) is black, which
        // takes the source.
        std::vector<uint8_t> mask(size_t(img->width) * img->height * 4);
        for (size_t i = 0, n = size_t(img->width) * img->height; i < n; i++) {
            // Alpha is the first of the four bytes of a pixel. Alpha 255 gives grey 0, alpha 0
            // gives 255 and leaves the destination, and alpha 64 gives 191, a light mix.
            const uint8_t g = uint8_t(255 - img->pixels[4 * i]);
            mask[4 * i] = 0xFF;
            mask[4 * i + 1] = mask[4 * i + 2] = mask[4 * i + 3] = g;
        }
        RAS_PORT m;
        RAS_WRAP(mask.data(), img->width, img->height, int32_t(img->width) * 4, 32, &m);
        RAS_PORT *prev = RAS_GET_PORT();
        RAS_SET_PORT(port);
        RAS_COPY_BITS(&src, port, &src.bounds, &r, RAS_SRC_COPY, &m, &m.bounds);
        RAS_SET_PORT(prev);
    }
    port->fore = fore;
    port->back = back;
}

int32_t DRW_DRAW_CICON(CPGDI *gdi, CP_RECT r, const CP_CICON *icon)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    if (icon && icon->pixels) drawImage(gdi->port, r, icon, true);
    return 0;
}

int32_t DRW_DRAW_PICTURE(CPGDI *gdi, CP_RECT r, const CP_PICTURE *pic)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    // The alpha byte is ignored here, unlike for icons. A null picture or one without pixels draws
    // nothing and still returns 0.
    if (pic && pic->pixels) drawImage(gdi->port, r, pic, false);
    return 0;
}

int32_t DRW_PAINT_POLYPOINT(CPGDI *gdi, const CP_POINT *pts, int32_t count)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    // A list of 31 points is not cut to 30: nothing is drawn, and the result is still 0.
    if (!pts || count <= 0 || count > 30) return 0;
    RAS_FRAME_POLY(gdi->port, pts, count);
    RAS_PAINT_POLY(gdi->port, pts, count);
    return 0;
}

/* ---------------------------------------------------------------- strings */

int32_t DRW_STRING(CPGDI *gdi, const uint8_t *s)
{
    // The first byte is the length. An empty string returns 0 before gdi is checked, so a bad gdi
    // goes unreported in that case.
    if (!s || !s[0]) return 0;
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    const uint8_t *chars = s + 1;
    const uint8_t len = s[0];
    if (ap.appHook) {
        // Display translation: the hook may point us at other characters.
        const uint8_t *p = chars;
        // The length is passed by value, so replacement characters are drawn with the old count:
        // for a string of 5, the hook must supply 5 readable bytes that stay valid until the text
        // is drawn.
        ap.appHook(17, 0, 0, 0, len, &p);
        if (p) chars = p;
    }
    if (!gdi->port) return 0;
    RAS_DRAW_TEXT(gdi->port, chars, len);
    // The pen is read back from the port, which knows where the text ended.
    gdi->penPos = gdi->port->penLoc;
    return 0;
}
