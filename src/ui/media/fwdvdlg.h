/*
 * fwdvdlg.h -- FWDV_EDIT_PREFS: the settings dialogs of a FireWire DV
 * device (fwdvprefs.h), the deck's and the DV device's.
 */
#pragma once
#include <cstdint>

#include "media/fwdvprefs.h"

struct CPWIND;
struct CPELEMENT;

constexpr int32_t FWDV_PREFS_DLOG = 4902, FWDV_VTR_PREFS_DLOG = 4903;

// Runs the deck's dialog (deck != 0) or the DV device's on the settings;
// the dialog's result (1 OK: the settings changed, else untouched).
int32_t FWDV_EDIT_PREFS(FWDV_SETUP *setup, int32_t deck);
// One line of the device choice: the name, " - ", the id as 16 hex digits.
void _FWDV_DEVICE_PREFS_PICK(const FWDV_LIST_ENTRY *entry, uint8_t *line);
uint32_t _FWDV_DEVICE_VTR_PREFS(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                void *user);
uint32_t _FWDV_DEVICE_PREFS(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
