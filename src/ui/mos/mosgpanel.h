/*
 * mosgpanel.h -- the newsroom glue's preferences panel "MOS Media Object"
 * and its item status dialog.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPELEMENT;
struct CPWIND;
struct PP_DIALOG;

// The panel "MOS Media Object", then the driver's panels.
void KELD_MOS_PREFS_APPEND(PP_DIALOG *dialog);
// The item status dialog on a copy of the running glue's status map
// (KELD_MOS_STATUS_MAP_ENTRY[12], the hook's user data), stored back only
// on OK: 1 stored.
int32_t _KELD_MOS_PREFS_RO_STATUS_DIALOG(void);
uint32_t _KELD_MOS_PREFS_RO_STATUS_WIND_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                             uintptr_t b, void *user);
