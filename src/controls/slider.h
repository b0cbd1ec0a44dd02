/*
 * slider.h -- N_SL: the slider element kind (type 13): scroll bars,
 * faders, the wide-thumb slider, the two-axis pad and the thin-track
 * sliders.
 *
 * The element keeps the value (read as u32), the maximum and the title;
 * the N_SL record keeps the geometry and the rest. Row views, text fields,
 * text windows and other owners may embed an N_SL in their own record and
 * hand it to N_SL_INIT; a record the slider allocated itself belongs to
 * the element and is freed when the element is killed.
 *
 * Kinds:
 *   0 vertical fader     "+" box on top, "-" box below, 1 pixel per unit, grows up
 *   1 horizontal fader   "-" box left, "+" box right, 1 pixel per unit, grows right
 *   2 vertical scroll bar    up and down boxes, page size, grows down
 *   3 horizontal scroll bar  left and right boxes, page size, grows right
 *   4 horizontal slider with a 33-pixel thumb, no boxes
 *   5 two-axis pad: value grows right, second value grows down
 *   6 horizontal thin-track slider
 *   7 vertical thin-track slider, grows up
 *
 * Invariants:
 *  (1) 0 <= value <= maximum after every change made here; lowering the
 *      maximum pulls the value down.
 *  (2) 0 <= value2 <= max2 after a drag of the pad.
 *  (3) the thumb rectangle is recomputed from the value before every
 *      drawing of it; element flag 0x800 means "thumb redraw pending" and
 *      is cleared by the next idle.
 *
 * Every change made by the user (tracking, keys, wheel) is reported with
 * CP_ELEMENT_DISPATCH_VALCHANGED(a = 1); one made through element message
 * 16 (N_SL_SETVAL and the others) with a = 0.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/resources.h"
#include "core/types.h"

struct CPWIND;
struct CPELEMENT;
struct N_SL;

// Drawing and live-scroll procedure: called after every thumb drawing.
typedef void (*N_SL_PROC)(N_SL *slider);

enum : uint16_t {
    N_SL_K_VFADER = 0, N_SL_K_HFADER, N_SL_K_VSCROLL, N_SL_K_HSCROLL,
    N_SL_K_WIDE, N_SL_K_PAD, N_SL_K_HTHIN, N_SL_K_VTHIN,
};

// The thumb redraw flag the slider keeps in the element's flags.
constexpr uint32_t N_SL_F_THUMB_REDRAW = 0x00000800u;

struct N_SL {
    CPELEMENT *element;       // the owning element; null once killed
    CP_RECT incBox;           // the box that raises the value (kinds 0..3)
    CP_RECT decBox;           // the box that lowers it (kinds 0..3)
    CP_RECT track;            // where the thumb travels
    CP_RECT thumb;            // recomputed from the value before each drawing
    uint16_t kind;            // N_SL_K_*
    uint16_t thickness;       // across the bar, pixels
    uint16_t pixelsPerUnit;   // content pixels per unit (property 38); proportional thumbs only
    uint32_t pageSize;        // units per page click (value type 20)
    uint32_t max2;            // the pad's vertical maximum
    uint32_t value2;          // the pad's vertical value
    int32_t origin;           // value type 21: faders show value - origin
    uint8_t colour;           // the last drawing pass went to a colour screen
    uint8_t fixedThumb;       // scroll bars keep the 11-pixel thumb; owners set it
    uint16_t wheelMultiplier; // units per wheel step (property 44)
    CP_CICON *thumbIcon;      // optional thumb picture, owned: disposed at kill
    int16_t iconWidth;        // its size: the thumb length of kinds 6 and 7
    int16_t iconHeight;
    N_SL_PROC proc;           // optional
    uint32_t step;            // units per arrow click (value type 19)
    uint8_t allocated;        // the slider allocated this record
};

// Makes element `index` of the window a slider of `kind`; thickness 10 for
// kind 4, else 16. rec null: a record is allocated and owned by the
// element. The record, or null (no window, no such element, no memory, a
// kind above 7).
N_SL *N_SL_INIT(N_SL *rec, CPWIND *window, const uint8_t *title, uint32_t index, uint16_t kind, uint32_t maximum,
                int32_t origin, N_SL_PROC proc);
// The same with the caller's thickness.
N_SL *N_SL_INIT_BIG(N_SL *rec, CPWIND *window, const uint8_t *title, uint32_t index, uint16_t kind,
                    uint32_t maximum, int32_t origin, N_SL_PROC proc, int16_t thickness);
N_SL *_N_SL_INIT(N_SL *rec, CPWIND *window, const uint8_t *title, uint32_t index, uint16_t kind, uint32_t maximum,
                 int32_t origin, N_SL_PROC proc, int16_t thickness);

// Element message 16 with value types 6 (value), 17 (maximum), 20 (page size).
void N_SL_SETVAL(N_SL *sl, uint32_t value);
void N_SL_SETMAX(N_SL *sl, uint32_t maximum);
void N_SL_SETPAGESIZE(N_SL *sl, uint32_t pageSize);
uint32_t N_SL_GETVAL(const N_SL *sl);
// Tracks the current click (the view's last click point) until the button
// is released; every intermediate value is reported. The value afterwards.
uint32_t N_SL_HANDLE(N_SL *sl);

// The element hook of the kind.
uint32_t _N_SL_ELEMENT_HOOK(CPELEMENT *element, int16_t msg, int16_t a, void *data, void *hookData);
// Geometry from the element rectangle (element messages 18 and 20).
void _N_SL_SETPOS(N_SL *sl);
// Computes the thumb rectangle; 1 when there is a thumb.
int32_t _N_SL_CALCTHUMP(N_SL *sl);
// Whole slider, thumb alone, one arrow box (which: 1 increment, 0 decrement).
void _N_SL_DRAW(N_SL *sl);
void _N_SL_DRAWTHUMP(N_SL *sl);
void _N_SL_DRAWUPDOWN(N_SL *sl, int32_t pressed, int32_t which);

// Registers the slider kind's descriptor.
void N_SL_REGISTER(void);
// A value dropped on a slider element (below 0: 0); an element without a
// slider record keeps it as its value.
void _N_SL_DROP_VALUE(CPELEMENT *element, int32_t value);
