/*
 * apbedialog.h -- the appearance and behaviour editor's dialog: dialog
 * 2021 with six panes behind tabs (application, behaviour, fonts,
 * colours, file dialogs, version), Defaults, Apply (item 3), OK, Cancel.
 *
 * What each pane shows of the two records and how it stores them back is
 * the GUI foundation's (gui/apbeedit.h); this module makes the dialog,
 * the panes' controls and the version pane, and applies a confirmed edit.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/apbe.h"
#include "gui/apbeedit.h"
#include "gui/wind.h"

struct N_SL;

// Runs the editor on copies of the two records; on confirmation copies
// them back, applies and stores them. Whether the user confirmed.
bool CP_APBE_EDIT(CP_APBE_APPE *appearance, CP_APBE_BEHA *behaviour);

// The dialog's window hook (user data: the CP_APBE_EDIT_STATE).
uint32_t _CP_APBE_EDIT_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
// The version pane: five read-only fields of what the program was built
// on and with.
uint32_t _CP_APBE_VERSION_PANE(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                               void *user);
// Captions of the application pane's idle-rate and yield sliders.
void _CP_APBE_EDIT_APP_SLS_HOOK(N_SL *slider);
void _CP_APBE_EDIT_APP_SLB_HOOK(N_SL *slider);

// The texts of the version pane's five fields (1..5), as built.
void _CP_APBE_VERSION_TEXT(int32_t field, uint8_t *out);

// Makes the panes' controls when the GUI's pane hooks ask for them
// (gCP_APBE_EDIT_HANDLERS).
// A message to the appearance panes (the editor's paneMessage call).
int32_t _CP_APBE_EDIT_PANE_MESSAGE(CPWIND *w, uint32_t paneID, int16_t msg, int16_t index, CP_APBE_EDIT_STATE *s);
