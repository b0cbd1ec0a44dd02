/*
 * ppdialog.h -- running the preference-panel dialog (window 2001): the
 * panel list beside the panel frame, the current panel's items inside it,
 * OK, Cancel and the appearance button. The description, its panels and
 * the placement rules are the GUI foundation's (gui/prefpanels.h).
 *
 * Panel hooks are window hooks of the dialog window with the panel's
 * refcon as user data. They see 18 and 8 when shown, 14 for their items,
 * 9, 38, 19 when left for another panel, 38 or 39 for OK or Cancel, then
 * 9 and 19 as the dialog closes, and first look at every other message of
 * the window.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "gui/prefpanels.h"
#include "gui/wind.h"

struct N_RV;

// Runs the dialog; whether the user confirmed. Without a description or
// without panels the appearance and behaviour editor runs instead.
bool PP_HANDLE_PANEL(PP_DIALOG *d);

uint32_t _PP_HANDLE_PANEL_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                               void *user);
// The panel list's draw procedure: icon (crossed out when asked) and name.
void _PP_DRW_RV(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t colour);

// The standard panels in a dialog of that title (the core's preference
// command).
void PP_STANDARD_PANELS(const uint8_t *title);
