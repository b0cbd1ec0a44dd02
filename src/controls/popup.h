/*
 * popup.h -- N_PU: the pop-up menu element (element type 16).
 *
 * A raised box showing the chosen item of a menu, a down arrow at its
 * right and the menu's title left of it or above it. A click opens the
 * menu at the box; the chosen item, counted from 1, is the element's
 * value. The element's rectangle is the box; its pop-up-menu field and
 * the record both hold the menu, which belongs to the element from
 * N_PU_INIT to its kill message.
 *
 * Invariants:
 *  (1) element->control == element->hookData == the record while the
 *      element is a pop-up; record->element is cleared at the kill.
 *  (2) the box is the application font size + 4 high and the menu's width
 *      + 1 wide (20 more when that is 9 or less) after N_PU_INIT and
 *      N_PU_MENU_CHANGED.
 *  (3) hitRect = union(box, title rectangle) grown by 2; frameRect = box
 *      grown by 2.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"
#include "gui/element.h"
#include "gui/menu.h"

struct CPWIND;

struct N_PU {
    CPELEMENT *element;   // the owning element; null after its kill
    CP_RECT titleRect;    // left of or above the box
    uint16_t menuID;
    uint8_t titleAbove;   // non-zero: the title sits above the box
    CPMENU *menu;         // owned by the element from init to kill
    uint8_t owned;        // allocated by N_PU_INIT: freed at the kill (also kindData)
};

// Makes element `index` of the window a pop-up bound to menu `menuID` (0:
// the record's menu, else a new empty one). Null on a missing window or
// element, or when no record can be allocated.
N_PU *N_PU_INIT(N_PU *pu, int16_t menuID, CPWIND *window, uint16_t index, uint8_t titleAbove);
// After the record's menu (or its items) changed: re-binds, re-measures,
// keeps the value unless it is above the item count (then 1).
void N_PU_MENU_CHANGED(N_PU *pu, int32_t redraw);
uint16_t N_PU_GETVAL(const N_PU *pu);
void N_PU_SETVAL(N_PU *pu, int32_t item);
CPMENU *N_PU_GET_MENU(const N_PU *pu);
// Opens the menu; the item chosen, 0 for none. A disabled element answers
// its value at once.
int32_t N_PU_HANDLE(N_PU *pu);

uint32_t _N_PU_ELEMENT_HOOK(CPELEMENT *element, int16_t msg, int16_t a, void *data, void *hookData);
void _N_PU_DRAW(N_PU *pu);
void _N_PU_KILL(N_PU *pu);

// Registers the pop-up kind's descriptor.
void N_PU_REGISTER(void);
