/*
 * tabs.h -- N_TB: the tab control (element type 19).
 *
 * A row (styles 0, 1, 4) or column (styles 2, 3) of labelled tabs. The
 * control keeps only the tabs' titles, ids and states; what a tab shows
 * is its owner's business (the pane containers of gui/pane.h use one as
 * their tab strip). The element's value is the index (from 0) of the tab
 * chosen last; its maximum, for style 4, the height of a panel box drawn
 * under the tabs (0: none).
 *
 * Invariants:
 *  (1) element->control == element->hookData == the record while the
 *      element is a tab control; record->element is cleared at the kill.
 *  (2) tabs[0..count) hold the tabs in order; their rectangles are
 *      computed by _N_TB_CALC_RECTS before every drawing and click.
 *  (3) a tab that does not fit collapses to an empty rectangle at the
 *      element's right (or bottom) edge: never drawn, never hit.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"
#include "gui/element.h"

struct CPWIND;
struct CPVIEW;

// Styles and modes.
enum : uint16_t {
    N_TB_TOP = 0, N_TB_BOTTOM = 1, N_TB_LEFT = 2, N_TB_RIGHT = 3, N_TB_FLAT = 4,
};
enum : uint16_t {
    N_TB_ONE = 0,      // one tab selected at a time
    N_TB_TOGGLE = 1,   // every tab toggles by itself
};
// Tab states.
enum : uint16_t { N_TB_DISABLED = 0, N_TB_NORMAL = 1, N_TB_SELECTED = 2 };

struct N_TB_TAB {
    uint8_t title[34];   // length-prefixed, at most 33 characters
    CP_RECT rect;        // computed
    uint16_t state;      // N_TB_DISABLED, N_TB_NORMAL, N_TB_SELECTED
    uint32_t id;         // the owner's
    uint16_t size;       // computed: width (styles 0, 1, 4) or height (2, 3)
};

struct N_TB {
    CPELEMENT *element;  // null after the element's kill
    uint16_t count;
    uint16_t style;
    uint16_t mode;
    N_TB_TAB *tabs;      // growable array, owned by the control
    uint8_t owned;       // allocated by N_TB_INIT: freed at the kill (also kindData)
};

N_TB *N_TB_INIT(N_TB *tb, CPWIND *window, uint16_t index, uint16_t style, uint16_t mode);
// Appends a tab in state 1; 0 when the array cannot grow. The option has
// no effect.
uint32_t N_TB_ADD_TAB(N_TB *tb, const uint8_t *title, uint32_t id, uint16_t option = 0);
int32_t N_TB_GET_TAB_STATE(const N_TB *tb, uint32_t id);
// Every tab with that id takes the state and becomes the value; other tabs
// keep theirs (in mode 0 the owner first sets the old selection to 1).
void N_TB_SET_TAB_STATE(N_TB *tb, uint32_t id, uint16_t state);
// A click at the view's last click point: the id of the tab whose state
// changed, as a signed 16-bit value, else 0.
int32_t N_TB_HANDLE(N_TB *tb);

void _N_TB_CALC_RECTS(N_TB *tb);
void _N_TB_DRAW(N_TB *tb);
uint32_t _N_TB_ELEMENT_HOOK(CPELEMENT *element, int16_t msg, int16_t a, void *data, void *hookData);

// The width of a text in a font (name, face, size), measured in the view;
// 0 without a view. The view's own font is left as it was.
int16_t _N_TB_TEXT_WIDTH(CPVIEW *view, const uint8_t *font, uint16_t face, uint16_t size, const uint8_t *text);

// Registers the tab kind's descriptor.
void N_TB_REGISTER(void);
// The pane containers' tab calls (CP_CONTROLS_REGISTER): their tab ids are
// the tab positions; a click that changes nothing answers -1. The panes'
// host properties (fonts 30 to 32, the panel box height 37): a word given
// by value goes through the element layer as a pointer.
void *_N_TB_PANE_INIT(void *tabs, CPWIND *w, uint16_t index, int32_t style, int32_t mode);
void _N_TB_PANE_ADD(void *tabs, const uint8_t *title, uint16_t position, int32_t option);
void _N_TB_PANE_STATE(void *tabs, uint16_t position, int32_t state);
int32_t _N_TB_PANE_HANDLE(void *tabs);
uint32_t _N_TB_PANE_PROPERTY(CPWIND *w, uint16_t index, uint32_t id, uint32_t value, void *p);
