/*
 * timers.h -- tick count, tick timers, time-outs and stopwatches.
 *
 * gTICKS is the tick count (1/60 s since start) as last refreshed by
 * CP_TIMERS_IDLE; every yield refreshes it.
 */
#pragma once
#include <cstdint>

extern uint32_t gTICKS;
void CP_TIMERS_IDLE(void);
