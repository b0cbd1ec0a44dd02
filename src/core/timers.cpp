/*
 * timers.cpp -- tick count, tick timers, time-outs and stopwatches.
 */
#include "core/timers.h"

#include "platform/ticks.h"

uint32_t gTICKS;

void CP_TIMERS_IDLE(void)
{
    gTICKS = PLAT_TICKS();
}
