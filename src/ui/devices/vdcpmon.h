/*
 * vdcpmon.h -- the disk-server controllers' monitor windows: the VDCP
 * controller's (dialog 6017, class 'VDCP') and the AMP controller's
 * (dialog 6020, class 'VDCp'), titled with the controller's name, opened
 * by the controller through its handlers (devices/vdcp.h) and killed with
 * it. Without a display (a server) none is opened.
 *
 * The VDCP window: 41 the storage remaining, 42 the selected port, 43 the
 * count of open clips, 44 a lamp lit while the selected port is a record
 * port (above 128); 25-32 the bits 7..0 of port status byte 1, 33-40
 * those of byte 2; 1-24 the bits of byte 3 (bytes a, b, c, bit 7 first),
 * which stay lit once raised until clicked. The AMP window: 1 the storage
 * remaining, 2 the selected port, 3 the open clips. Each shows the
 * controller again on a window idle when the controller's changed flag is
 * set, and clears it. Closing hides the window.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "gui/wind.h"

struct VDCP_DEVICE;

constexpr int16_t VDCP_MONITOR_DLOG = 6017, VDCP_AMP_MONITOR_DLOG = 6020;
constexpr uint32_t VDCP_MONITOR_KIND = 0x4061;
constexpr uint32_t VDCP_MONITOR_CLASS = 0x56444350;       // 'VDCP'
constexpr uint32_t VDCP_AMP_MONITOR_CLASS = 0x56444370;   // 'VDCp'

enum : uint16_t {
    VDCP_MON_BYTE3 = 1,    // 24 lamps
    VDCP_MON_BYTE1 = 25,   // 8 lamps
    VDCP_MON_BYTE2 = 33,   // 8 lamps
    VDCP_MON_REMAIN = 41,
    VDCP_MON_PORT = 42,
    VDCP_MON_CLIPS = 43,
    VDCP_MON_RECORD = 44,  // lamp
};
enum : uint16_t { VDCP_AMP_MON_REMAIN = 1, VDCP_AMP_MON_PORT = 2, VDCP_AMP_MON_CLIPS = 3 };

// The controller's window, shown; null when it cannot be made or there is no display.
void *VDCP_MONITOR_OPEN(VDCP_DEVICE *device);
void VDCP_MONITOR_KILL(void *window);
uint32_t _VDCP_MONITOR_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
uint32_t _VDCP_AMP_MONITOR_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                void *user);
