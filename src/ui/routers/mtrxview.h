/*
 * mtrxview.h -- MTRX_VIEW: an older router's crosspoint grid in a window,
 * outputs across and inputs down, cells of the standard font size + 2
 * pixels, with a tab per layer above it. A filled oval marks each layer's
 * source of an output; the ovals of agreeing lower layers move one pixel
 * right and down each, and when every tab is selected and all layers
 * agree they are drawn unmoved in the highlight colour. The input names
 * stand left of the grid, the output names below it, written downwards.
 *
 * The grid is drawn into an off-screen buffer and copied to the window.
 * Dragging over the grid calls the track hook once per new cell: with
 * layer 0 when every tab is selected, else once per selected layer; with
 * no track hook the view sets the table itself.
 *
 * The view reads the router's table and names; it owns its buffer and
 * tab bar (the bar is the tab element's) until MTRX_VIEW_KILL.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"
#include "draw/gdi.h"
#include "routers/mtrx.h"

struct CPWIND;
struct N_TB;

// hook(output, input, layer, refcon): counting from 1, layer 0 all layers.
typedef void (*MTRX_VIEW_TRACK)(uint16_t output, uint16_t input, uint16_t layer, uintptr_t refcon);

constexpr int16_t MTRX_VIEW_GAP = 5;          // tab bar below the grid element, grid below the bar
constexpr int16_t MTRX_VIEW_NAME_GAP = 8;     // right of the input names
constexpr int16_t MTRX_VIEW_OVAL_INSET = 3;

struct MTRX_VIEW {
    CPWIND *window;
    CP_RECT grid;              // in the window
    CP_RECT tabs;
    MTRX_XPT *table;           // layers x outputs, the router's
    MTRX_NAME *names;          // the router's
    uint16_t inputs, outputs, layers;
    uint16_t gridElement, tabElement;
    int16_t namesBottom;       // the bottom of the output-name area
    int16_t fontSize;          // f; cells are f + 2 square
    int16_t cell;
    CPGDI buffer;              // (f + 2) x outputs by (f + 2) x inputs
    uint8_t bufferMade;
    N_TB *tabBar;
    MTRX_VIEW_TRACK track;
    uintptr_t refcon;
};

// The view's table, names and sizes set by the caller first; 1 made, 0
// without the elements or memory.
int32_t MTRX_VIEW_NEW(MTRX_VIEW *view, CPWIND *window, uint16_t gridElement, uint16_t tabElement,
                      MTRX_VIEW_TRACK track, uintptr_t refcon);
void MTRX_VIEW_DRAW(MTRX_VIEW *view);
void MTRX_VIEW_DRAW_NAME(MTRX_VIEW *view);
void MTRX_VIEW_HANDLE(MTRX_VIEW *view, uint16_t element);
void MTRX_VIEW_KILL(MTRX_VIEW *view);

// Whether a layer's tab (from 1) is selected.
bool MTRX_VIEW_LAYER_SELECTED(const MTRX_VIEW *view, uint16_t layer);
// The buffer's rectangle of a cell (output, input from 1).
CP_RECT MTRX_VIEW_CELL(const MTRX_VIEW *view, uint16_t output, uint16_t input);
