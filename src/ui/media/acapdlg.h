/*
 * acapdlg.h -- ACAP_CONFIG: the capture set-up dialog (dialog 3041) over
 * the capture device list and the sound codec list.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "media/acap.h"

struct CPWIND;
struct CPELEMENT;

// Runs the dialog on the set-up: 1 when confirmed (every field stored),
// 0 when cancelled (the set-up untouched).
int32_t ACAP_CONFIG(ACAP_SETUP *s);
uint32_t _ACAP_SETUP_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
