/*
 * rastergrid.h -- N_TR: the raster element kind (type 17), a grid of
 * on/off cells with a row header band on the left, a column header band
 * on top and two scroll bars.
 *
 * The owner fills an N_TR record (and owns it and both bit planes), makes
 * an element of type 17 with the record as its data pointer, and draws
 * the grid through N_TR_REDRAWCONT when its window is updated. Cell
 * (row r, column c) is bit (c mod 8), least significant first, of byte
 * r * rowStride + c / 8 of a plane.
 *
 * Invariants:
 *  (1) a disabled cell keeps its bit whatever is set.
 *  (2) the change procedure hears about every bit that really changes,
 *      once, after the bit has changed.
 *  (3) firstColumn / firstRow and the scroll bars' values are moved here
 *      only while a drag scrolls the grid; otherwise the owner's scroll-bar
 *      procedures keep them (gRASTER and gN_TR_DRAWSCROLL tell them a bar
 *      of this raster is being tracked).
 *  (4) cells outside rows x columns are ignored everywhere; without a
 *      value plane every cell reads as off and disabled.
 *
 * Main thread only. The tracking loops yield between mouse readings.
 */
#pragma once
#include <cstdint>

#include "controls/slider.h"
#include "core/types.h"

struct CPWIND;
struct CPELEMENT;
struct N_TR;

// Draws an enabled cell in its rectangle.
typedef void (*N_TR_CELLPROC)(N_TR *raster, int16_t row, int16_t column, int16_t value, const CP_RECT *r);
// Draws one row or column header.
typedef void (*N_TR_HEADERPROC)(N_TR *raster, int16_t rowOrColumn, const CP_RECT *r);
// Hears every cell whose bit changed.
typedef void (*N_TR_CHANGEPROC)(N_TR *raster, int16_t row, int16_t column, int16_t value, uint32_t refCon);

struct N_TR {
    CP_RECT content;          // where the cells are drawn
    CP_RECT rowHeader;        // band left of the cells, one header per row
    CP_RECT columnHeader;     // band above the cells, one header per column
    CP_RECT hBarRect;         // the horizontal scroll bar
    CP_RECT vBarRect;         // the vertical scroll bar
    CP_RECT bounds;           // the whole element; all drawing is clipped to it
    int16_t rows;
    int16_t columns;
    int16_t columnWidth;      // pixels
    int16_t rowHeight;        // pixels
    uint8_t *values;          // one bit per cell: on
    uint8_t *disabled;        // one bit per cell: disabled (may be null)
    uint16_t rowStride;       // bytes per row in both planes
    CPWIND *window;           // the window the raster is drawn in
    int16_t visibleColumns;   // columns that fit in the content rectangle
    int16_t visibleRows;      // rows that fit
    int16_t firstColumn;      // horizontal scroll position
    int16_t firstRow;         // vertical scroll position
    uint8_t paintColumnHeaders;   // fill each column header with the header colour first
    uint8_t paintRowHeaders;      // likewise for row headers
    uint8_t onePerRow;        // switching a cell on switches the rest of its row off
    uint8_t onePerColumn;     // likewise for its column
    N_SL hBar;                // its element's value is the horizontal scroll position
    N_SL vBar;                // likewise vertical
    N_TR_CELLPROC cellProc;
    N_TR_HEADERPROC rowProc;
    N_TR_HEADERPROC columnProc;
    N_TR_CHANGEPROC changeProc;
    uint32_t refCon;          // passed to the change procedure
};

// The raster whose scroll bar is being tracked, and 1 while it is.
extern N_TR *gRASTER;
extern int32_t gN_TR_DRAWSCROLL;

// 1 when the cell is on; 0 off, disabled, out of range or no value plane.
int32_t N_TR_GETVAL(const N_TR *raster, int16_t row, int16_t column);
// 1 when the cell is enabled; 0 disabled, out of range or no value plane.
int32_t N_TR_GETSTATE(const N_TR *raster, int16_t row, int16_t column);
// Sets a cell under the one-per-row / one-per-column rules; the variant
// with drawing redraws every visible cell that changed.
void N_TR_SETVAL(N_TR *raster, int16_t row, int16_t column, int32_t on);
void N_TR_SETVAL_ND(N_TR *raster, int16_t row, int16_t column, int32_t on);

// Drawing: one cell, one row header, one column header; everything visible.
void N_TR_DRAWCELL(N_TR *raster, int16_t row, int16_t column);
void N_TR_DRAWROW(N_TR *raster, int16_t row);
void N_TR_DRAWCOL(N_TR *raster, int16_t column);
void N_TR_REDRAWCONT(N_TR *raster);

// Tracks the current click on the raster or one of its scroll bars; the
// index is not used.
void N_TR_HANDLE(N_TR *raster, uint16_t index);
void N_TR_HANDLE_CONTENT(N_TR *raster);
void N_TR_HANDLE_ROW(N_TR *raster);
void N_TR_HANDLE_COL(N_TR *raster);

// The element hook of the kind: binds the element's data pointer as its
// record and draws the grid with the element.
uint32_t _N_TR_ELEMENT_HOOK(CPELEMENT *element, int16_t msg, int16_t a, void *data, void *hookData);

// Registers the raster kind's descriptor (its element hook and hits).
void N_TR_REGISTER(void);
