/*
 * fwdvwin.h -- the monitor window of a FireWire DV device (fwdv.h): its
 * I/O state, the capture buffers in use, the preview and the stream's
 * lights; buttons start input, output or stop.
 */
#pragma once
#include <cstdint>

struct FWDV_DEVICE;
struct CPWIND;
struct CPELEMENT;

constexpr uint32_t FWDV_MONITOR_DLOG = 4900;
constexpr uint32_t FWDV_MONITOR_KIND = 0x4061;

// Opens the device's window at its remembered place; 0 when it cannot.
int32_t _FWDV_MONITOR_OPEN(FWDV_DEVICE *d);
void _FWDV_MONITOR_CLOSE(FWDV_DEVICE *d);
// Fills the devices' table of this window (gFWDV_MONITOR, fwdv.h).
void _FWDV_MONITOR_REGISTER(void);
uint32_t _FWDV_DEVICE_MONITOR(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                              void *data);
