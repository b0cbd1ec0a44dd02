/*
 * viewdraw.h -- view drawing: the 27 appearance pens, the content
 * background, erase, dim and 3-D frames, the grow box, the draw, refresh
 * and update entries of views, and drawing once per screen.
 *
 * The pen of frame part p (0..8) in state s (0..2) is gVIEWPENS[3 * p + s].
 * Roles: parts 0, 1 and 2 draw 3-D frames, part 4 erases (state 1) and
 * dims (state 0), parts 6 and 8 are text colours. Their colours follow the
 * appearance values of `ap` (CP_VIEW_CHANGE_COLORS).
 *
 * Every operation that takes a context draws into the view's own context
 * when it is null, and does nothing when the drawing check fails.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"
#include "draw/gdi.h"
#include "draw/pixels.h"

struct CPVIEW;

constexpr int CP_VIEW_PEN_COUNT = 27;
extern CPPEN *gVIEWPENS[CP_VIEW_PEN_COUNT];
// Colour patterns of looks 6 (granite, 'PICT' 2000) and 5 (wood, 2001).
extern GDI_PIXPAT *gVIEWGRANITEPP, *gVIEWWOODPP;

// The state of one per-screen drawing loop; a local of the caller.
struct CP_VIEW_DEVICE_LOOP_STATE {
    int16_t screen;       // next screen of the device list (0-based); -1 at the end
    CP_RECT savedClip;    // the clip before the loop
    uint8_t hadClip;      // savedClip is a real clip (else the whole port)
    uint16_t depth;       // depth of the screen of the last step
    CPGDI *gdi;
};

// Start, end and appearance changes.
void _CP_VIEW_DRAW_INIT(void);    // the pens in the appearance colours
void _CP_VIEW_MAKE_PENS(void);    // patterns and pens when missing
void _CP_VIEW_KILL(void);
void CP_VIEW_CHANGE_COLORS(void);

// Pens and shapes.
void CP_VIEW_APPEARANCE_SET_PEN_EXT(CPVIEW *view, uint32_t part, int32_t colour, uint32_t state, CPGDI *gdi);
void CP_VIEW_APPEARANCE_ERASE_RECT_EXT(CPVIEW *view, const CP_RECT *r, CPGDI *gdi);
void CP_VIEW_APPEARANCE_DIM_RECT_EXT(CPVIEW *view, const CP_RECT *r, CPGDI *gdi);
void CP_VIEW_APPEARANCE_SHADOWRECT_EXT(CPVIEW *view, const CP_RECT *r, int16_t depth, int32_t sunken,
                                       int32_t outset, int32_t colour, uint32_t state, CPGDI *gdi);
// Draws into a view's own context outside an update: enters the context
// for the scope and has the window server compose the view afterwards.
struct CP_VIEW_DRAW_SCOPE {
    explicit CP_VIEW_DRAW_SCOPE(CPVIEW *view);
    ~CP_VIEW_DRAW_SCOPE();
    CP_VIEW_DRAW_SCOPE(const CP_VIEW_DRAW_SCOPE &) = delete;
    CP_VIEW_DRAW_SCOPE &operator=(const CP_VIEW_DRAW_SCOPE &) = delete;
    CPVIEW *view;
    CPGDISAVE save{};
};

void CP_VIEW_SHADOWRECT(CPVIEW *view, const CP_RECT *r, int16_t depth, int32_t sunken, int32_t outset);
int32_t CP_VIEW_IS_COLOR(CPVIEW *view);
void CP_VIEW_DRAW_GROW(CPVIEW *view);

// Drawing views.
void CP_VIEW_DRAW(CPVIEW *view);
void CP_VIEW_REFRESH(CPVIEW *view);
void CP_VIEW_UPDATE(CPVIEW *view);
// Answers the update of every view marked by CP_VIEW_UPDATE (GUI idle).
void _CP_VIEW_UPDATE_PENDING(void);
void _CP_VIEW_DRAW_VIEW(CPVIEW *view, int32_t erase, int32_t flush);
// A view just shown: erased by the server, then drawn with its frame.
void _CP_VIEW_DRAW_SHOWN(CPVIEW *view);
// The answer to an update event: drawn with its frame and flushed.
void _CP_VIEW_ANSWER_UPDATE(CPVIEW *view);
void _CP_VIEW_SETBG(CPVIEW *view, int32_t unused);
void _CP_VIEW_REMOVE_BACKGROUND(CPVIEW *view);

// The window server's frame around a view's content (border, title bar,
// close and zoom boxes, title); every visible view's.
void _CP_VIEW_DRAW_FRAME(CPVIEW *view);
void _CP_VIEW_DRAW_FRAMES(void);

// Per-screen drawing. Loop results: 1 draw in colour, 0 in monochrome,
// 2 skip this screen, -1 ended (clip restored).
typedef void (*CP_VIEW_MONITOR_DRAWER)(CPVIEW *view, int32_t colour, int16_t depth, void *data);
int32_t CP_VIEW_START_DEVICE_LOOP(CP_VIEW_DEVICE_LOOP_STATE *state);
int32_t CP_VIEW_DEVICE_LOOP(CP_RECT r, CP_VIEW_DEVICE_LOOP_STATE *state);
void CP_VIEW_MULTI_MONITOR_DRAW(CPVIEW *view, CP_RECT r, CP_VIEW_MONITOR_DRAWER drawer, void *data);
