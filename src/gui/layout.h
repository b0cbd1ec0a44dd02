/*
 * layout.h -- CP_WIND_LAYOUT: places a window's elements from a script of
 * integers, so that resizable screens are laid out again on every resize
 * (normally from the window's cleanup hook).
 *
 * A node is an opcode and its arguments, composite nodes followed by
 * their children. Edges: 8 left, 9 top, 10 right, 11 bottom. Size modes:
 * 12 pixels, 13 percent.
 *
 *   op  node                 arguments, children
 *   0   element              index
 *   1   group box            group-box element index, child
 *   2   margin               left, top, right, bottom insets, child
 *   3   split                edge, mode, size, [minimum: mode 13 only],
 *                            rest minimum, first child (at the edge), second
 *   4   grid                 edge (8, 10 columns; else rows), count, gap,
 *                            count children
 *   5   stack                edge, count, size, count children
 *   6   centre               edge, size, centre child, two band children
 *   7   split at an element  edge, splitter element index, minimum size,
 *                            rest minimum, first child, second child
 *   >7  nothing; no further argument is read
 *
 * Every node gets a rectangle (window coordinates) and may report back
 * what it used by shrinking or moving its bottom and right, so that the
 * following parts move up or left. A node whose children cannot be placed
 * (an edge outside 8 to 11) still reads them, placing nothing, so that the
 * rest of the script keeps its meaning.
 *
 * Main thread only.
 */
#pragma once
#include <cstdarg>
#include <cstdint>

#include "core/types.h"

struct CPWIND;

// Opcodes, edges and size modes.
enum : int32_t {
    CP_LAY_ELEMENT = 0, CP_LAY_GROUP, CP_LAY_MARGIN, CP_LAY_SPLIT, CP_LAY_GRID, CP_LAY_STACK, CP_LAY_CENTRE,
    CP_LAY_SPLITTER,
    CP_LAY_LEFT = 8, CP_LAY_TOP, CP_LAY_RIGHT, CP_LAY_BOTTOM,
    CP_LAY_PIXELS = 12, CP_LAY_PERCENT,
};

// Evaluates one node in *rect, or in the window's rectangle (window
// property 3) when rect is null.
void CP_WIND_LAYOUT(CPWIND *window, const CP_RECT *rect, ...);
// Evaluates the node at args in rect (in and out) and reads past it.
void _CP_WIND_LAYOUT_RECT(CPWIND *window, CP_RECT *rect, va_list *args);
