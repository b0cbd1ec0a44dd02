/*
 * compositor.h -- PLAT_COMP: the window server's surfaces and the composed
 * desktop.
 *
 * Every OS window of the program is a surface: a content rectangle in
 * global (desktop) coordinates, the widths of the frame around it, a style
 * saying which frame parts it has, visibility, hilite, an alpha and one
 * pixel buffer covering the whole structure (frame and content). The owner
 * draws into that buffer (its drawing context aliases the content part;
 * frames are drawn by the GUI's view drawing); the compositor never draws
 * frames or menus itself.
 *
 * Surfaces sit in one z-ordered list that the view layer orders with
 * PLAT_COMP_BRING_TO_FRONT and PLAT_COMP_SEND_BEHIND. PLAT_COMP_COMPOSE
 * copies the dirty part of the visible surfaces, back to front, into the
 * desktop buffer over the desktop colour; PLAT_COMP_PRESENT hands it to the
 * display backend. PLAT_COMP_FIND answers hit tests with a window part.
 *
 * Pixels: 32 bits, bytes alpha, red, green, blue in memory (the drawing
 * contexts' 32-bit layout). Rows are rowBytes apart.
 *
 * Invariants:
 *  (1) a surface's buffer is exactly structure width x height pixels;
 *      resizing makes a new buffer (old pixels kept where they overlap).
 *  (2) the dirty rectangle covers every desktop pixel whose composed value
 *      may differ from the buffer; it is empty after a compose.
 *  (3) the list holds every live surface exactly once, front first.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct PLAT_RECT {
    int16_t top, left, bottom, right;
};

struct PLAT_SURFACE;

// Style: which parts the frame has.
enum : uint32_t {
    PLAT_SURF_CLOSE   = 0x1,   // close box in the title bar
    PLAT_SURF_ZOOM    = 0x2,   // zoom box in the title bar
    PLAT_SURF_GROW    = 0x4,   // grow box at the bottom-right of the content
    PLAT_SURF_MENUBAR = 0x100, // the menu bar: every point of it is the menu bar part
};

// Window parts answered by PLAT_COMP_FIND (the system's FindWindow codes).
enum : int16_t {
    PLAT_PART_DESK    = 0,
    PLAT_PART_MENUBAR = 1,
    PLAT_PART_CONTENT = 3,
    PLAT_PART_DRAG    = 4,
    PLAT_PART_GROW    = 5,
    PLAT_PART_GOAWAY  = 6,
    PLAT_PART_ZOOMIN  = 7,
};

// Size of the close and zoom boxes and of the grow square.
constexpr int16_t PLAT_COMP_BOX = 12;
constexpr int16_t PLAT_COMP_GROW = 15;

// The desktop: its global rectangle (the union of the screens) and the
// colour under all surfaces (0xAARRGGBB). Setting the rectangle makes a
// new buffer and marks everything dirty.
int32_t PLAT_COMP_SET_DESKTOP(PLAT_RECT bounds);
PLAT_RECT PLAT_COMP_GET_DESKTOP(void);
void PLAT_COMP_SET_BACKGROUND(uint32_t argb);

// A new hidden surface at the front of the list; content is the global
// content rectangle. Null when memory is exhausted.
PLAT_SURFACE *PLAT_COMP_NEW(PLAT_RECT content, uint32_t style);
void PLAT_COMP_DISPOSE(PLAT_SURFACE **s);
// Every surface disposed and the desktop forgotten (tests, exit).
void PLAT_COMP_RESET(void);

void PLAT_COMP_SET_REFCON(PLAT_SURFACE *s, void *refCon);
void *PLAT_COMP_GET_REFCON(const PLAT_SURFACE *s);
void PLAT_COMP_SET_STYLE(PLAT_SURFACE *s, uint32_t style);
uint32_t PLAT_COMP_GET_STYLE(const PLAT_SURFACE *s);
// Frame widths (left, top, right, bottom); the content stays where it is.
void PLAT_COMP_SET_FRAME(PLAT_SURFACE *s, int16_t left, int16_t top, int16_t right, int16_t bottom);
void PLAT_COMP_GET_FRAME(const PLAT_SURFACE *s, int16_t *left, int16_t *top, int16_t *right, int16_t *bottom);
// Content rectangle and structure rectangle (content plus frame), global.
PLAT_RECT PLAT_COMP_GET_CONTENT(const PLAT_SURFACE *s);
PLAT_RECT PLAT_COMP_GET_STRUCTURE(const PLAT_SURFACE *s);
// Moves the content's top-left corner to (h, v); the z-order stays.
void PLAT_COMP_MOVE(PLAT_SURFACE *s, int16_t h, int16_t v);
// New content size; 1, or 0 when the buffer cannot be made (size kept).
int32_t PLAT_COMP_SIZE(PLAT_SURFACE *s, int16_t width, int16_t height);
void PLAT_COMP_SHOW(PLAT_SURFACE *s, int32_t show);
int32_t PLAT_COMP_IS_VISIBLE(const PLAT_SURFACE *s);
// A desktop nobody looks at (a process started without a display): no
// surface is shown on it, so nothing is drawn into a window. Turning it
// on hides the shown ones; off (the default) they are shown when asked.
void PLAT_COMP_SET_UNSEEN(int32_t unseen);
int32_t PLAT_COMP_IS_UNSEEN(void);
void PLAT_COMP_HILITE(PLAT_SURFACE *s, int32_t on);
int32_t PLAT_COMP_IS_HILITED(const PLAT_SURFACE *s);
// Alpha 0..1 applied to the whole surface.
void PLAT_COMP_SET_ALPHA(PLAT_SURFACE *s, float alpha);
float PLAT_COMP_GET_ALPHA(const PLAT_SURFACE *s);

// Z-order: front of everything; directly behind another (null: the back).
void PLAT_COMP_BRING_TO_FRONT(PLAT_SURFACE *s);
void PLAT_COMP_SEND_BEHIND(PLAT_SURFACE *s, PLAT_SURFACE *behind);
// Front-to-back walk: the first surface, then the one behind each.
PLAT_SURFACE *PLAT_COMP_FRONT(void);
PLAT_SURFACE *PLAT_COMP_NEXT(const PLAT_SURFACE *s);

// The structure buffer: top-left pixel of the frame; the content starts
// (top frame width) rows and (left frame width) pixels into it.
uint8_t *PLAT_COMP_PIXELS(PLAT_SURFACE *s, int32_t *rowBytes);
// Marks part of a surface as changed: a rectangle in structure-local
// coordinates (0, 0 = the frame's top-left), null for all of it.
void PLAT_COMP_INVAL(PLAT_SURFACE *s, const PLAT_RECT *local);

// Hit test: the part of the frontmost visible surface under a global
// point, and that surface (null at the desk).
int16_t PLAT_COMP_FIND(int16_t v, int16_t h, PLAT_SURFACE **out);
// Global rectangle of a frame part (close, zoom, grow, title bar); 0 when
// the surface has no such part.
int32_t PLAT_COMP_PART_RECT(const PLAT_SURFACE *s, int16_t part, PLAT_RECT *out);

// GetMBarHeight: how far the visible menu-bar surface reaches down from
// the desktop's top (0 when there is none).
int16_t PLAT_COMP_MENUBAR_HEIGHT(void);

// The outline of what a drag carries, drawn over every surface as a grey
// dotted frame (global coordinates); null removes it.
void PLAT_COMP_SET_OUTLINE(const PLAT_RECT *outline);
int32_t PLAT_COMP_GET_OUTLINE(PLAT_RECT *out);

// Composes the dirty rectangle; 1 with that rectangle (global) when
// anything was composed, 0 when nothing was dirty.
int32_t PLAT_COMP_COMPOSE(PLAT_RECT *composed);
// Composes and shows the result through the display backend; a display
// without present shows nothing, and the desktop is composed when its
// pixels are asked for.
void PLAT_COMP_PRESENT(void);
// The desktop buffer, composed up to now; width and height in pixels.
const uint8_t *PLAT_COMP_DESKTOP_PIXELS(int32_t *width, int32_t *height, int32_t *rowBytes);
