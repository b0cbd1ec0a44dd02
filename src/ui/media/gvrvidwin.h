/*
 * gvrvidwin.h -- where the video monitor and transcoder show their picture:
 * the monitor's own window (template 4911, titled "Video Monitor", then
 * with the name of each new input) or a display element its owner hands
 * over. The picture goes scaled into the element's drawing rectangle
 * (MST_VIDEO_DRAW_RECT), or over the whole window.
 *
 * The module keeps its window in a variable of its own; the window's user
 * data is that variable's address, and the window clears it when it goes
 * by itself. The close box only hides the window.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"

struct CPWIND;
struct CPELEMENT;
struct CPGDI;

constexpr uint32_t MST_VIDEO_MONITOR_DLOG = 4911;

// Makes, titles and shows the window into *slot; 0 where no window can be made.
int32_t MST_VIDEO_WINDOW_OPEN(CPWIND **slot);
// Kills the window of *slot, if any, and clears it.
void MST_VIDEO_WINDOW_CLOSE(CPWIND **slot);
// The window's title (length-prefixed).
void MST_VIDEO_WINDOW_TITLE(CPWIND *w, const uint8_t *title);
// Paints the element in the black of colour 33.
void MST_VIDEO_ELEMENT_PAINT(CPELEMENT *e);
// Copies the picture, scaled, to `rect` of the element's window, or to the
// whole window when no element is given. `picture` is a drawing context of
// pixel formats 1 to 9.
void MST_VIDEO_SHOW(CPGDI *picture, CPELEMENT *e, const CP_RECT &rect, CPWIND *w);

// Fills the video modules' table of these calls (gMST_VIDEO_WINDOWS,
// gvrvideo.h).
void _MST_VIDEO_WINDOWS_REGISTER(void);
uint32_t _MST_VIDEO_TRANSCODER_WINDOW_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                           uintptr_t b, void *data);
