/*
 * vsrwin.h -- the slot-server driver's windows (devices/vsr.h):
 * KELD_UI_DEVICES_REGISTER hands them to the driver's handlers.
 *
 * The setup dialog "VSR Setup:" (dialog 4630) on a slot's settings: 11 its
 * label, 4 the slot number (1 to 6, the keyboard focus), 6 the log flag,
 * 3 the chassis's connection (the host dialog "Select VSR Connection:"),
 * 1 OK stores the number and the check box, 2 Cancel nothing.
 *
 * The chassis monitor (dialog 4631, class 'VSRS', titled with the chassis's
 * name), one per chassis: 1 the firmware version, 16 the IP address, 10-15
 * the boards of slots 1 to 6, 17 and 18 the disk size and use, 19 the clip
 * count, 20 a bar of the disk used; lamps 2 status bit 7, 3 ready, 4-9 the
 * chassis flags 0x4000, 0x2000, 0x1000, 0x400, 0x200 and 0x100, 21 the clip
 * list busy. It shows the chassis again on a window idle when the chassis's
 * window-refresh flag is set, and clears it. A click on 16 asks for the
 * chassis's IP address, gateway and network mask (each sent as macro 0x4C
 * when answered); on 17 or 18 the disk figures are asked for again. Without
 * a display (a server) none is opened.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "gui/wind.h"

struct VSR_CHASSIS;
struct VSR_PREFS;

constexpr int32_t VSR_PREFS_DLOG = 4630;
constexpr int16_t VSR_MONITOR_DLOG = 4631;
constexpr uint32_t VSR_MONITOR_KIND = 0x4061;
constexpr uint32_t VSR_MONITOR_CLASS = 0x56535253;   // 'VSRS'

enum : uint16_t {
    VSR_EL_OK = 1,
    VSR_EL_CANCEL = 2,
    VSR_EL_CONNECTION = 3,
    VSR_EL_SLOT = 4,
    VSR_EL_LOG = 6,
    VSR_EL_LABEL = 11,
};
enum : uint16_t {
    VSR_MON_VERSION = 1,
    VSR_MON_LAMP_BIT7 = 2,
    VSR_MON_LAMP_READY = 3,
    VSR_MON_LAMP_FLAGS = 4,   // 4..9
    VSR_MON_BOARDS = 10,      // 10..15
    VSR_MON_IP = 16,
    VSR_MON_DISK_SIZE = 17,
    VSR_MON_DISK_USED = 18,
    VSR_MON_CLIPS = 19,
    VSR_MON_BAR = 20,
    VSR_MON_LAMP_LIST = 21,
};

int32_t _VSR_EDIT_PREFS_HOOK(VSR_PREFS *prefs);
uint32_t _VSR_SETUP_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
// The chassis's window, shown; null when it cannot be made or there is no display.
void *VSR_MONITOR_OPEN(VSR_CHASSIS *chassis);
void VSR_MONITOR_KILL(void *window);
uint32_t _VSR_BASE_MONITOR_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                void *user);
