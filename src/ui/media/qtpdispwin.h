/*
 * qtpdispwin.h -- the playback objects' display in windows (the window
 * side of media/qtpdisp.h): a window element context's target and pixels,
 * and the movie element (kind CP_QT_ELEMENT_KIND), whose hook paints the
 * background grey (unless the object's hook draws it), has the movie drawn
 * again, letterboxes its movies anew when it moves and lets them go when
 * it goes.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPELEMENT;

// The kind of a movie element; its hook serves the object shown there.
constexpr uint16_t CP_QT_ELEMENT_KIND = 120;
// What the draw message paints when the owner leaves the background to us.
constexpr uint16_t CP_QT_ELEMENT_GREY = 0x2800;

uint32_t _CP_QT_VISUAL_CONTEXT_ELEM_HOOK(CPELEMENT *element, int16_t msg, int16_t a, void *data, void *hookData);
// Registers the movie element kind and fills the display's table of window
// calls (gCP_QT_DISPLAY_WINDOWS, qtpdisp.h).
void _CP_QT_DISPLAY_REGISTER(void);
