/*
 * mousetrack.h -- CP_MOUSE_: the mouse button as a tracking loop sees it.
 *
 * Controls track a press in place: they loop while the button is held,
 * reading the pointer on every pass. The display backend delivers the
 * mouse as queued events, so a tracking step takes the next mouse event
 * off the queue (waiting up to a frame for one), keeps the pointer
 * (ap.mouse) and the shell's button state up to date, and sets every
 * other event aside; they go back to the queue, in order, when the
 * outermost tracking ends, so the event loop still sees them.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"

// Brackets a tracking loop; loops may nest.
void CP_MOUSE_TRACK_BEGIN(void);
void CP_MOUSE_TRACK_END(void);

// One step: takes at most one mouse event; 1 while the primary button is
// still held. Escape or Command-period taken on the way is the user's
// cancel: CP_CORE_USER_ABORTED answers 1 until the next yield. *global gets the pointer when a mouse event was taken, and
// is left alone otherwise.
int32_t CP_MOUSE_STILLDOWN(CP_POINT *global);

// Whether the primary button is down now or a press is queued; the
// queue is left as it was.
int32_t CP_MOUSE_BUTTON(void);

// A tracking loop in a scope.
struct CP_MOUSE_TRACKING {
    CP_MOUSE_TRACKING() { CP_MOUSE_TRACK_BEGIN(); }
    ~CP_MOUSE_TRACKING() { CP_MOUSE_TRACK_END(); }
    CP_MOUSE_TRACKING(const CP_MOUSE_TRACKING &) = delete;
    CP_MOUSE_TRACKING &operator=(const CP_MOUSE_TRACKING &) = delete;
};
