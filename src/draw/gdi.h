/*
 * gdi.h -- GDI_: drawing contexts, the enter/leave discipline, the drawing
 * check, the override, clip, text settings and measurement, colour helpers,
 * the context pen shortcuts, copying pixels and recording pictures.
 *
 * Every drawing surface (a view's port or an offscreen buffer) has one
 * CPGDI. Drawing happens only between GDI_ENTER and GDI_LEAVE, which hold
 * gGDI_CRIT_SECT; every primitive first runs the drawing check
 * (_GDI_CHECKGDI), which refuses contexts that are not entered and
 * current, and redirects to the override context while one is set.
 *
 * Invariants:
 *  (1) gCURGDI is the context of the innermost GDI_ENTER (or the override).
 *  (2) while gOVERIDEGDI is set, GDI_ENTER/GDI_LEAVE only take and release
 *      the critical region: no counts, no port switch.
 *  (3) applied is what the port last received from a pen; bytes 0xFE
 *      after _GDI_INIT so that the first selection applies everything.
 */
#pragma once
#include <cstdint>

#include "core/async.h"
#include "core/types.h"
#include "draw/pen.h"
#include "draw/raster.h"

struct CP_PICTURE;

enum : uint16_t {
    GDI_F_COLOR     = 0x8000,
    GDI_F_OFFSCREEN = 0x4000,
};

struct CPGDI {
    int32_t enterCount;
    CP_RECT bounds;
    CP_POINT penPos;
    CP_RECT clip;
    uint8_t fontName[64];
    uint16_t textFace;
    uint16_t textSize;
    uint16_t flags;
    uint16_t drawLock;
    uint8_t *pixelBase;
    uint16_t rowBytes;
    uint16_t pixelFormat;
    uint16_t nativeLayout;
    uint16_t depth;
    CPPEN *selectedPen;
    CPPEN *ownPen;
    CPPENATTR applied;
    RAS_PORT *port;
    void *device;        // no graphics devices here: always null
    RAS_PORT *pixMap;    // the port's pixel map (the port itself)
    RAS_PORT *world;     // owned by offscreen buffers
    RAS_CTAB *ctab;      // owned by offscreen buffers when one was loaded
};

struct CPGDISAVE {
    RAS_PORT *port;
    void *device;
    CP_RGB back;
    CPGDI *gdi;
};

extern CPGDI *gCURGDI;
extern uint8_t gOVERIDEGDI;
extern CP_ASYNC_CRITSECT gGDI_CRIT_SECT;   // recursive
// The region, made on first use when _CP_PEN_INIT has not run yet.
CP_ASYNC_CRITSECT _GDI_CRITSECT(void);

// Context life and the current context.
void _GDI_INIT(CPGDI *gdi);
void _GDI_KILL(CPGDI *gdi);
void GDI_ENTER(CPGDI *gdi, CPGDISAVE *save);
void GDI_LEAVE(CPGDI *gdi, CPGDISAVE *save);
CPGDI *GDI_GET_CURRENT(void);
int32_t GDI_SET_OVERRIDE(CPGDI *gdi);
uint8_t GDI_IS_OVERIDE(void);
void GDI_SET_DRAW_LOCK(CPGDI *gdi, int32_t lock);
// 0: draw; non-zero: skip. May replace *gdi by the override context.
int32_t _GDI_CHECKGDI(CPGDI **gdi);

// Clip.
void GDI_SET_CLIP_RECT(CPGDI *gdi, const CP_RECT *r);
void GDI_RESTORE_CLIP(CPGDI *gdi);
int32_t GDI_GET_CLIP_RECT(CPGDI *gdi, CP_RECT *out);

// Text.
void GDI_SET_TEXT_SPECS(CPGDI *gdi, const uint8_t *name, uint16_t face, uint16_t size);
int16_t GDI_GET_TEXT_WIDTH(CPGDI *gdi, const uint8_t *s);
void GDI_DRAW_TEXT_LINES(CPGDI *gdi, const uint8_t *text, int32_t len, const CP_RECT *r);
uint32_t GDI_GET_TEXT_HEIGHT(CPGDI *gdi, const uint8_t *text, int32_t len, int16_t width);
// One line of text at *pos (in and out) that fits width; see gdi.cpp.
void _GDI_NEXT_LINE(CPGDI *gdi, const uint8_t *text, int32_t len, int32_t *pos, int16_t width, uint8_t *line);

// Colour helpers.
void GDI_GET_HILITE_COLOR(CP_RGB *out);
void GDI_GET_HILITE_INV_COLOR(CP_RGB *out);
void GDI_COLOR_2_RGB(CP_RGB *out, int32_t qdColor);
void GDI_RGB_INVERT(CP_RGB *c);
int16_t GDI_RGB_LIGHTNESS(const CP_RGB *c);
void GDI_FADE_RGB(const CP_RGB *src, CP_RGB *dst, int32_t percent);

// Pen shortcuts on the context's own pen; 0 done, else the check's answer.
int32_t GDI_SET_FORE_RGB(CPGDI *gdi, uint16_t red, uint16_t green, uint16_t blue);
int32_t GDI_FORE_COLOR(CPGDI *gdi, int32_t qdColor);
int32_t GDI_SET_HILITE_RGB(CPGDI *gdi);
int32_t GDI_SET_HILITE_INV_RGB(CPGDI *gdi);
int32_t GDI_SET_PENSIZE(CPGDI *gdi, int16_t width, int16_t height);
int32_t GDI_SET_PENMODE(CPGDI *gdi, int16_t mode);
int32_t GDI_SET_PENPAT(CPGDI *gdi, int16_t pattern);
void GDI_GET_FORE(CPGDI *gdi, CP_RGB *out);

// Pixels and pictures. A copy from the main screen (mode bit 0x80) reads
// the desktop's pixels through the display's call, which the window layer
// fills (CP_GUI_REGISTER); without it there is no screen and nothing is copied.
struct GDI_DISPLAY_HANDLERS {
    const uint8_t *(*desktopPixels)(int32_t *width, int32_t *height, int32_t *rowBytes);
};
extern GDI_DISPLAY_HANDLERS gGDI_DISPLAY_HANDLERS;
void GDI_COPYBITS_EXTENDED(CPGDI *src, CPGDI *mask, CPGDI *dst, CP_RECT srcRect, CP_RECT dstRect, int32_t dither,
                           int16_t mode, const CP_RGB *fore, const CP_RGB *back);
CP_PICTURE *GDI_CREATE_PICTURE(CPGDI *gdi, CP_RECT area);
