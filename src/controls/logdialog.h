/*
 * logdialog.h -- the settings pane of a log and the dialog around it.
 *
 * The pane (item list 2029) edits a CP_LOG_SETTINGS record in place: the
 * log's name, its folder, rotation with its period and deletion with its
 * keep time. It lives in a host element of any window; the element mask
 * (CP_LOG_EDIT_*) says which of the four parts the user may change. The
 * dialog (2030) puts the pane on a copy of the settings and hands the copy
 * back only when the user confirms.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/log.h"
#include "gui/wind.h"

struct CPPANE;
struct N_PU;

struct CP_LOG_SETTINGS_PANE {
    CPWIND *host;                 // the window holding the host element
    CPWIND *window;               // the pane's own window while it exists
    CPPANE *pane;
    N_PU *period;                 // pop-up menu 2014 on item 4
    N_PU *keep;                   // pop-up menu 2015 on item 6
    CP_LOG_SETTINGS *settings;    // edited in place
    uint32_t mask;
};

// Edits a copy of the settings in dialog 2030; OK copies it back. 1 for
// OK, 0 for Cancel or null settings. A null title takes string 1 of 2065.
int32_t CP_LOG_SETTINGS_EDIT_DIALOG(const uint8_t *title, CP_LOG_SETTINGS *settings, uint32_t mask);

// The pane in host element `hostIndex` of `window`; null when it cannot
// be made.
CP_LOG_SETTINGS_PANE *CP_LOG_SETTINGS_ELEMENT_ADD(CPWIND *window, uint16_t hostIndex, CP_LOG_SETTINGS *settings,
                                                  uint32_t mask);
// Kills the pane, frees its record and clears the variable.
void CP_LOG_SETTINGS_ELEMENT_REMOVE(CP_LOG_SETTINGS_PANE **pane);

// The pane's window hook (user data: the pane record).
uint32_t _CP_LOG_SETTINGS_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                    void *user);
