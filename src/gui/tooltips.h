/*
 * tooltips.h -- the tooltips of elements.
 *
 * An element with a tooltip text shows it in a small window one second
 * after the mouse came to rest over it; the tooltip goes eight seconds
 * after it appeared, two seconds after the mouse moved onto a place
 * without element, at once when the mouse reaches another element or the
 * tooltip itself. Timing is in ticks (60 a second).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"
#include "gui/element.h"

struct CPWIND;

// Tooltip state: deadlines are tick counts, 0 not set.
struct CP_TOOLTIP_STATE {
    CP_POINT mouse;         // global, at the last move
    uint32_t moveTick;
    uint32_t showDeadline;
    uint32_t hideDeadline;
    uint8_t shown;
};
extern CP_TOOLTIP_STATE gTOOLTIP;
extern CPWIND *gTOOLTIPWINDOW;
extern CPELEMENT *gTOOLTIPLASTELEMENT;

// The mouse moved to a global point (the core's call): the tip's delay
// starts again, a shown tip follows or goes.
void _CP_WIND_TOOLTIPS_MOUSE_MOVE(CP_POINT where);
void _CP_WIND_TOOLTIPS_IDLE(void);
void _CP_WIND_TOOLTIPS_SHOW(void);
void _CP_WIND_TOOLTIPS_HIDE(void);
uint32_t _CP_WIND_TOOLTIPS_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                uintptr_t b, void *userData);
// Start: no tip shown or pending.
void _CP_WIND_TOOLTIPS_INIT(void);
