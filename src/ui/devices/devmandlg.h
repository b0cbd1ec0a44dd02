/*
 * devmandlg.h -- the device-server client's chooser dialog (6053): a
 * server's devices in two columns (name, info); OK only with a row chosen.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "devices/devmancl.h"

constexpr int16_t DEVMAN_CL_CHOOSER_DLOG = 6053;
enum : uint16_t {
    DEVMAN_CL_CHOOSER_OK = 1,
    DEVMAN_CL_CHOOSER_CANCEL = 2,
    DEVMAN_CL_CHOOSER_LIST = 3,
    DEVMAN_CL_CHOOSER_VBAR = 4,
};
// The row chosen (0-based), or -1 when cancelled; title null keeps the
// dialog's own.
int32_t DEVMAN_CL_CHOOSER(const std::vector<DEVMAN_CL_ENTRY> &devices, uint32_t selected, const uint8_t *title);
struct CPWIND;
struct CPELEMENT;
uint32_t _DEVMAN_CL_CHOOSER_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                 void *user);
