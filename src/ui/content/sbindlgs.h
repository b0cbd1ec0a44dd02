/*
 * sbindlgs.h -- the smart-bin editor's value dialogs: the flag pattern
 * (item list 3480: a set and a clear box per flag, ticking one clears its
 * partner) and the week days (item list 3507: boxes 4 to 10 for Monday to
 * Sunday). Both answer 1 when confirmed and rebuild the value from the
 * boxes alone; 0 leaves it as it was.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "content/sbinedit.h"

struct CPWIND;
struct CPELEMENT;

constexpr int32_t KELDCOM_SBIN_FLAGS_DLOG = 3480;
constexpr int32_t KELDCOM_SBIN_DOW_DLOG = 3507;
constexpr uint16_t KELDCOM_SBIN_DOW_FIRST_BOX = 4;

int32_t KELDCOM_SBIN_FLAGS_DIALOG(KELDCOM_SBIN_FLAG_PATTERN *pattern);
int32_t KELDCOM_SBIN_DOW_DIALOG(uint32_t *days);

uint32_t _KELDCOM_SBIN_GUI_SETUP_FLAGS_DLG(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                           uintptr_t b, void *user);
uint32_t _KELDCOM_SBIN_GUI_SETUP_DOW_DLG(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                         uintptr_t b, void *user);
