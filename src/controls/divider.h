/*
 * divider.h -- N_DIV: the divider (element type 22), a bar 5 pixels thick
 * that the user drags to share a window's space between two areas.
 *
 * The divider moves only itself: after every move it tells its window
 * (message 45, b = its new rectangle) and the owner's hook moves and
 * sizes the neighbouring elements. A vertical bar (orientation 1) moves
 * left and right, any other orientation up and down.
 *
 * Invariants:
 *  (1) element->control == element->hookData == the record while the
 *      element is a divider; record->element is cleared at the kill.
 *  (2) the bar is 5 pixels thick across its axis after N_DIV_INIT and
 *      after every move.
 *  (3) a move keeps the bar inside the limits, measured from the view's
 *      edges: left >= left limit and right <= width - right limit for a
 *      vertical bar (the right limit wins when both cannot hold); bottom
 *      <= height - bottom limit, else top >= top limit, for a horizontal one.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"
#include "gui/element.h"

struct CPWIND;

enum : uint16_t { N_DIV_VERTICAL = 1, N_DIV_HORIZONTAL = 2 };
enum : uint32_t {
    N_DIV_O_OUTLINE = 0x2,   // an outline follows the mouse; the bar moves once, on release
    N_DIV_O_RAISED  = 0x4,   // a raised 3-D frame (wins over sunken)
    N_DIV_O_SUNKEN  = 0x8,
};
constexpr int16_t N_DIV_THICKNESS = 5;

struct N_DIV {
    CPELEMENT *element;      // null after the element's kill
    uint16_t index;
    uint16_t orientation;    // N_DIV_VERTICAL, else horizontal
    uint32_t options;        // N_DIV_O_*
    uint16_t leftLimit, rightLimit, topLimit, bottomLimit;   // default 50
    uint8_t owned;           // allocated by N_DIV_INIT: freed at the kill (also kindData)
};

N_DIV *N_DIV_INIT(N_DIV *div, CPWIND *window, uint16_t index, uint16_t orientation, uint32_t options);
// Tracks a press on the divider until the button is released.
void N_DIV_HANDLE(N_DIV *div);

void _N_DIV_DRAW(N_DIV *div);
uint32_t _N_DIV_GETCURSOR(N_DIV *div);
uint32_t _N_DIV_ELEMENT_HOOK(CPELEMENT *element, int16_t msg, int16_t a, void *data, void *hookData);

// Registers the divider kind's descriptor.
void N_DIV_REGISTER(void);
