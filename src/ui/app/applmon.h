/*
 * applmon.h -- the monitor window: one window with a tab per status pane,
 * to which the engines of a server process add their panes (a workstation
 * adds none, so it never has the window).
 *
 * The first pane added makes the window (item list 3324, class 3308,
 * title string 3490/3) and is selected; later panes leave the selection
 * as it is. Removing a pane disables its tab. The window keeps at least
 * 650 by 450 and its pane container fills it.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "gui/pane.h"
#include "gui/wind.h"

struct NTM_BASE;

enum : uint32_t {
    KELD_APPL_MONITOR_DLOG = 3324,
    KELD_APPL_MONITOR_LAYER = 101,
    KELD_APPL_MONITOR_CLASS = 3308,
    KELD_APPL_MONITOR_MIN_WIDTH = 650,
    KELD_APPL_MONITOR_MIN_HEIGHT = 450,
};
enum : int16_t {
    KELD_APPL_MONITOR_HOST = 1,          // the element the pane container takes
    KELD_APPL_MONITOR_STR_TITLE = 3,     // in KELD_APPL_STR_LIST
};

extern CPWIND *gKELD_APPL_MONITOR;
extern CPPANE *gKELD_APPL_MONITOR_PANE;
extern uint8_t gKELD_APPL_MONITOR_PANE_SELECTED;

// 1 when the pane was added.
int32_t KELD_APPL_ADD_MONITOR_PANE(const uint8_t *title, uint32_t paneId, uint32_t ditlId, CP_WIND_HOOK hook,
                                   void *userData);
void KELD_APPL_REM_MONITOR_PANE(uint32_t paneId);
// Shows the window when it exists; kills it.
void KELD_APPL_MONITOR_SHOW(void);
void KELD_APPL_MONITOR_KILL(void);
// A base's monitor window titled "-" (KELD_APPL_BASE_MONITOR_UNTITLED).
void _KELD_APPL_BASE_MONITOR_UNTITLED_WIND(NTM_BASE *base);

uint32_t _KELD_APPL_MONITOR_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                 void *user);
uint32_t _KELD_APPL_MONITOR_CLEANUP_HOOK(CPWIND *w, uint16_t *width, uint16_t *height);
