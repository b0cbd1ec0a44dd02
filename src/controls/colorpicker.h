/*
 * colorpicker.h -- N_CP: the colour picker element (kind 18).
 *
 * A picker edits one RGB colour (value type 15, three u16 components):
 * a 40-pixel swatch with a title above it and, to its right, three
 * integer fields R, G and B (0..65535) that stay in step with it. A click
 * on the swatch opens the colour dialog; with Option it copies the colour
 * to the clipboard ('RGBC', 6 bytes), with Command it pastes one from
 * there; dragging it offers the colour as 'RGBA' (6 bytes, to other
 * pickers) and as 'TEXT' ("R=65535,G=0,B=0"); an 'RGBA' drop sets it.
 *
 * Invariants:
 *  (1) the swatch element's control record and hook data are the picker;
 *      the three field records live inside it, and the fields' draw
 *      procedure finds it among its window's pickers by their address.
 *  (2) the three field elements are frozen (so that the element layer's
 *      value setting leaves them alone) except while the picker itself
 *      changes them; `live` is 0 exactly then, and field edits are copied
 *      into the colour only while it is 1.
 *  (3) setting the colour (element message 16) never reports a change;
 *      only clicks, pastes and the colour dialog do (window message 35,
 *      a = 1).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "controls/textfield.h"
#include "core/types.h"
#include "gui/element.h"

struct CPWIND;
struct CPPEN;

struct N_CP {
    CPELEMENT *element;   // the swatch; cleared at its kill
    uint16_t userWord;    // the caller's, not interpreted
    int16_t rIndex;       // element indexes of the R, G and B fields
    uint16_t gIndex;
    uint16_t bIndex;
    CP_RGB colour;
    N_TN rField;          // the fields' records (ours, not the elements')
    N_TN gField;
    N_TN bField;
    CPPEN *pen;           // a copy of standard pen 0 in the colour; owned
    uint8_t live;         // field edits are copied into the colour
    uint8_t owned;        // N_CP_INIT allocated the record: freed at the kill
};

// (record or null, window, title, swatch index, R, G, B field indexes,
// user word) -> the record, or null when the window or the swatch is
// missing or no memory is left. The field elements must exist.
N_CP *N_CP_INIT(N_CP *record, CPWIND *window, const uint8_t *title, uint16_t swatch, uint16_t rIndex,
                uint16_t gIndex, uint16_t bIndex, uint16_t userWord);
// Element message 16 with value type 15.
void N_CP_SETVAL(N_CP *record, const CP_RGB *colour);
// A click on the picker (its swatch, or one of its fields by index).
void N_CP_HANDLE(N_CP *record, uint32_t index);

uint32_t _N_CP_ELEMENT_HOOK(CPELEMENT *element, int16_t msg, int16_t a, void *data, void *hookData);
// The fields' draw procedure: after every drawing and text change.
void _N_CP_HANDLE_PROC(N_TN *field);
void _N_CP_DRAW(N_CP *record);
void _N_CP_DRAW_COLOR(N_CP *record);

// The 'TEXT' form of a colour: "R=<red>,G=<green>,B=<blue>" (out: 256
// bytes, length-prefixed).
void _N_CP_COLOUR_TEXT(const CP_RGB *colour, uint8_t *out);

// Registers the picker kind's descriptor.
void N_CP_REGISTER(void);
