/*
 * qtpdisp.h -- where a playback object shows its movie: visual contexts
 * (an offscreen buffer of its own, nowhere, a window element, a whole
 * window surface, a full screen), the movie element's hook, frame requests
 * that position the movie and copy the offscreen picture into a caller's
 * context, and offscreen contexts in every pixel format, YUV included.
 *
 * A window element shows the movie letterboxed in the element's rectangle
 * of the window's pixels; gCP_QT_ELEMS2MOV says which element shows which
 * object. The window storey reaches the windows for it
 * (gCP_QT_DISPLAY_WINDOWS) and serves the movie element
 * (ui/media/qtpdispwin.h). Full screens are shared: one surface per screen, ended when its
 * last object leaves.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "media/mvplay.h"
#include "media/qtplay.h"

struct CPELEMENT;

// Offscreen pixel formats beyond the nine of gui/pixels.h.
enum : uint16_t {
    CP_QT_PF_2VUY = 10,   // 8-bit 4:2:2, filled with video black
    CP_QT_PF_V210 = 12,   // 10-bit 4:2:2, six pixels in 16 bytes
};
constexpr uint16_t CP_QT_OFFSCREEN_FORMAT = 6;   // 32 bits, no alpha
constexpr uint32_t CP_QT_FRAME_SECONDS = 5;      // a frame request's deadline
constexpr uint32_t CP_QT_SCREENS = 10;

struct CP_QT_ELEM2MOV {
    CPWIND *window;
    CPELEMENT *element;
    CP_QT *object;
};
extern std::vector<CP_QT_ELEM2MOV> gCP_QT_ELEMS2MOV;

// The display's calls into the windows, filled by the window storey
// (KELD_UI_MEDIA_REGISTER). target: the rectangle an element of the window
// (0: its content) shows a movie in and whether it is visible, and that
// element (null for the content). attach: the element becomes a movie
// element. pixels: the window's pixels under *box, clipped to it (0 when
// none). drawn: the window's surface is to be shown again. A null target:
// no windows, a window element context shows the movie nowhere.
struct CP_QT_DISPLAY_WINDOW_HANDLERS {
    CPELEMENT *(*target)(CPWIND *w, int16_t element, CP_RECT *rect, int32_t *visible);
    void (*attach)(CPELEMENT *e);
    int32_t (*pixels)(CPWIND *w, CP_RECT *box, MV_PIXELS *out);
    void (*drawn)(CPWIND *w);
};
extern CP_QT_DISPLAY_WINDOW_HANDLERS gCP_QT_DISPLAY_WINDOWS;

struct CP_QT_FSSTATE {
    int16_t users;
    PLAT_SURFACE *surface;
};
extern CP_QT_FSSTATE gCP_QT_FSSTATE[CP_QT_SCREENS];

// Queues a request for a frame; 1, or 0 without a callback or memory.
int32_t CP_QT_DRAW_FRAME(CP_QT *o, CPGDI *target, const MV_RECT *targetRect, uint32_t frame, CP_QT_FRAME_PROC callback,
                         uintptr_t refCon);
// An offscreen context (zeroed first) in one of the pixel formats 1..10
// and 12; 1, or 0 with the context zeroed.
int32_t CP_QT_GDI_NEW(CPGDI *gdi, uint16_t width, uint16_t height, uint16_t format, int16_t ctabId, uint32_t flags);
void CP_QT_GDI_DISPOSE(CPGDI *gdi);

// A background (CP_QT_BG_*; the picture for CP_QT_BG_PICTURE) of width x
// height drawn and compressed as one lossless 'rle ' image: its sample
// and image description. The chessboard has squares of 20 pixels, or
// chessCells squares across. 1, or 0 for no kind or a failed compression.
int32_t CP_QT_BACKGROUND_IMAGE(uint32_t kind, const CP_PICTURE *picture, int16_t width, int16_t height,
                               int16_t chessCells, std::vector<uint8_t> *desc, std::vector<uint8_t> *data);

// 1 when the context was applied (the old one torn down first).
int32_t _CP_QT_SET_VISUAL_CONTEXT(CP_QT *o, const CP_QT_VISUAL_CONTEXT *vc);
// A movie element's movies: the (last) object it shows, null for none;
// the element gone (its objects show nowhere until given a new context);
// the element moved to rect (its objects letterboxed there again).
CP_QT *_CP_QT_ELEMENT_OBJECT(const CPELEMENT *element);
void _CP_QT_ELEMENT_GONE(const CPELEMENT *element);
void _CP_QT_ELEMENT_MOVED(const CPELEMENT *element, const CP_RECT &rect);
// The idle pass's parts: frame requests; after the movie drew; after the
// movie box changed.
void _CP_QT_SERVICE_FRAME_DRAW_TASKS(CP_QT *o);
void _CP_QT_DISPLAY_DRAWN(CP_QT *o);
void _CP_QT_DISPLAY_BOX_CHANGED(CP_QT *o);
// The context torn down and the frame requests dropped (cleanup).
void _CP_QT_DISPLAY_CLEANUP(CP_QT *o);
