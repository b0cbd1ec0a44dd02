/*
 * rvpdraw.h -- drawing a value-point track (routers/rvp.h) inside a
 * rectangle: its line from point to point over a range of frames, a mark
 * on every point, optionally a background and a centre line.
 *
 * Mapping, single precision, truncated to whole pixels: a frame's x is
 * left + 1 + (right - left - 2) / (last - first) * (frame - first); a
 * value's y is bottom - 2 - (bottom - top - 3) / (maximum - minimum) *
 * value, the value measured from 0 (a track whose minimum is not 0 sits
 * above or below its baseline). A track whose maximum equals its minimum
 * has no scale and is drawn on its baseline.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"
#include "draw/gdi.h"
#include "routers/rvp.h"

struct CPVIEW;

// RVP_TRACK_DRAW flags.
enum : uint32_t {
    RVP_DRAW_F_BACKGROUND = 1,            // fill the rectangle first
    RVP_DRAW_F_CENTRE     = 2,            // a line across the middle
    RVP_DRAW_F_ENTER_GDI  = 4,            // bracket with GDI_ENTER / GDI_LEAVE
    RVP_DRAW_F_PARTIAL    = 0x40000000,   // a drag's span: the line only, marks as below
    RVP_DRAW_F_SEGMENT    = 0x80000000,   // a segment drag: the last point of the span marked
};

// The track between frames first and last (first below last) into the
// given context, else the view's own. The colours may be null: the
// background then takes the appearance (pen 2 and a shadow frame), the
// curve the track's colour, else the appearance's text pen. 1 when drawn.
int32_t RVP_TRACK_DRAW(uint32_t setId, uint32_t trackId, CPVIEW *view, CPGDI *gdi, const CP_RECT *rect, uint32_t first,
                       uint32_t last, const CP_RGB *background, const CP_RGB *curve, uint32_t flags);

// The drawing itself over points given (sorted by frame), the line from
// frame `from` to frame `to` of the range first..last; the drags redraw
// their span with it. Nothing is drawn without points.
void _RVP_DRAW_ATOMS(const RVP_ATOM *atoms, uint32_t count, const RVP_TRACK_PROPERTIES &props, CPVIEW *view,
                     CPGDI *gdi, const CP_RECT &rect, uint32_t first, uint32_t last, uint32_t from, uint32_t to,
                     const CP_RGB *background, const CP_RGB *curve, uint32_t flags);

// The index of the point at the frame (true), else of the first later one.
bool _RVP_FIND_FRAME(const RVP_ATOM *atoms, uint32_t count, uint32_t frame, uint32_t *index);
