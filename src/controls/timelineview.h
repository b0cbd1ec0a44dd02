/*
 * timelineview.h -- N_TIMELINE view: time to pixels and back, the time
 * scale, the drawing of rows, header, footer, selection and locator.
 *
 * x positions are in the track area's drawing coordinates: the area's left
 * edge is 0, the name box is [0, N), the time area [N, W).
 */
#pragma once
#include <cstdint>

#include "controls/timeline.h"

constexpr uint16_t N_TIMELINE_STR_LIST = 2063;   // item 1: the day word
constexpr int32_t N_TIMELINE_SCALE_STEPS = 27;

// Classifies t against the visible span (-1 before, 0 visible, 1 after) and
// gives its x.
int32_t N_TIMELINE_TIME_TO_X(const N_TIMELINE *tl, const CPT *t, int16_t *x);
// The time at an offset from the time area's left edge.
void N_TIMELINE_X_TO_TIME(const N_TIMELINE *tl, int32_t dx, CPT *t);

// The tick step in frames for a time area of width a; its first tick.
uint32_t N_TIMELINE_SCALE_STEP(const N_TIMELINE *tl, int32_t a);
void N_TIMELINE_SCALE_FIRST_TICK(const N_TIMELINE *tl, uint32_t step, CPT *first);
// "n" or "n days" for a relative day number.
void N_TIMELINE_RELATIVE_DAY_TEXT(int32_t day, uint8_t *text);

int32_t N_TIMELINE_STD_VIEW_CPT_IS_VISIBLE(N_TIMELINE *tl, const CPT *t, int16_t *x);
int32_t N_TIMELINE_STD_VIEW_GET_DRAW_RECT(N_TIMELINE *tl, const CPT *first, const CPT *second, CP_RECT *out,
                                          uint32_t *flags);
void N_TIMELINE_STD_VIEW_MOVE_TO_LOCATOR(N_TIMELINE *tl, uint32_t onlyOutside);

// Selection and locator over the rows (selection tool only).
void N_TIMELINE_DRAW_SELECTION_AND_LOCATOR(N_TIMELINE *tl, uint32_t restore, uint32_t selection);
// The same outside a pass of the row view: drawn into its buffer and
// shown in the window.
void _N_TIMELINE_OVERLAY(N_TIMELINE *tl, uint32_t restore, uint32_t selection);
// Copies what was drawn into the row view's buffer to the window.
void _N_TIMELINE_SHOW(N_TIMELINE *tl);
// The selection changed from [oldStart, oldEnd]: the old one is inverted
// back, the new one inverted, the locator drawn where it is now.
void _N_TIMELINE_RESELECT(N_TIMELINE *tl, const CPT &oldStart, const CPT &oldEnd);
// Inverts the dragged item's rectangle r (view coordinates), or a frame
// around it; drawing it twice removes it.
void _N_TIMELINE_DRAG_FRAME(N_TIMELINE *tl, const CP_RECT *r, int32_t framed);
// Makes the buffer for the strip under the locator at the track area's
// size; 0 when it cannot be made.
int32_t _N_TIMELINE_LOCATOR_MAKE(N_TIMELINE *tl);
// Header and footer heights for the record's flags.
void N_TIMELINE_HEADER_FOOTER_HEIGHTS(const N_TIMELINE *tl, uint16_t *header, uint16_t *footer);

// The track area's draw procedure.
void _N_TIMELINE_DRAW_PROC(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t colour);
// Releases the locator's saved background.
void _N_TIMELINE_LOCATOR_FREE(N_TIMELINE *tl);
