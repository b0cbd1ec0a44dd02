/*
 * buttons.h -- CPGUI_: the basic element kinds: push buttons, check boxes,
 * radio buttons, icon buttons, picture buttons, pictures, labels,
 * progress bars, separators and group boxes.
 *
 * Each kind is one descriptor (gui/element.h) that the element layer picks
 * by the element type when the element is added:
 *
 *   type               hook                value
 *   1, 25  push        CPGUI_BUT_NORMAL    0; 3..5 while pressed
 *   2      check box   CPGUI_BUT_CHECK     0 off, 1 on, 2 third state
 *   3      radio       CPGUI_BUT_RADIO     as check box
 *   7      icon        CPGUI_BUT_ICON      0..2; 3..5 while pressed
 *   24     picture btn CPGUI_BUT_QZT       as icon button
 *   6      picture     CPGUI_ITM_PICTURE   none (a click is a hit)
 *   8..11  label, progress bar, separator, group box: CPGUI_ITM_GROUP
 *
 * A press (element message 7) is tracked in place until the button is let
 * go; the window hears 43 (shown value non-zero) and 44 (back to 0), 42
 * once after half a second held, or 41/40 around an attached pop-up menu.
 * The pressed value is 4 from value 1, 5 from 2, else 3.
 *
 * Records the kinds own (freed at element message 11): an icon button's
 * icon set and a picture button's image set hang on the element's control
 * slot and hook data; a picture element's picture is its hook data.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/resources.h"
#include "draw/gdi.h"
#include "gui/element.h"

// Element flag bits the kinds keep besides gui/element.h's.
enum : uint32_t {
    CPGUI_F_KEEPRECT   = 0x00010000u,   // check boxes: keep the item list's rectangle
    CPGUI_F_BLINKPHASE = 0x00001000u,   // the blink phase last drawn
};

// Icon set of an icon button; slots 0 normal, 1 normal disabled, 2 value 1,
// 3 value 1 disabled, 4 value 2, 5 value 2 disabled, 6..8 pressed from
// value 0, 1, 2. A shared slot is not disposed with the set.
struct CPGUI_ICONSET {
    CP_CICON *icon[9];
    uint8_t shared[9];
    uint8_t iconItem;
};

// Image set of a picture button: slots as above, only 0, 2, 4 and 6 used.
// The offscreen context exists only when the button shows pictures.
struct CPGUI_IMAGESET {
    CP_CICON *icon[9];
    CP_PICTURE *pict[9];
    uint8_t shared[9];
    uint16_t width, height;
    uint8_t hasOffscreen;
    CPGDI offscreen;
};

uint32_t CPGUI_BUT_NORMAL(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hookData);
uint32_t CPGUI_BUT_CHECK(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hookData);
uint32_t CPGUI_BUT_RADIO(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hookData);
uint32_t CPGUI_BUT_ICON(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hookData);
uint32_t CPGUI_BUT_QZT(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hookData);
// Pictures and the group kinds answer drawing, values, layout and their
// kill by their descriptors' fields; these hooks take the other messages.
uint32_t CPGUI_ITM_PICTURE(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hookData);
uint32_t CPGUI_ITM_GROUP(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hookData);
// A picture element shows the 'PICT' of this id (not drawn yet).
void CPGUI_PIC_SET(CPELEMENT *picture, int16_t pictID);

// Selects the pen of an element's text: its text colour or pen role 8,
// state 1 when enabled, state 0 when not.
void CPGUI_ELEM_SETCOLOR(CPELEMENT *e, int32_t colour);

// Tracks a press on a button kind from the click point (view
// coordinates); 1 when the button was let go inside.
uint32_t _CPGUI_BUT_TRACK(CPELEMENT *e, const CP_POINT *click);

// Element `index` of the window (a user item of its item list) becomes a
// group box with the title, at the same place. The group element, or null.
CPELEMENT *CPGUI_MAKE_GROUP(CPWIND *window, uint16_t index, const uint8_t *title);

// Registers the kinds' descriptors with the element layer.
void CPGUI_BUTTONS_REGISTER(void);
