/*
 * vdcpemuwin.h -- the VDCP emulator's windows (devices/vdcpemu.h), handed
 * to the emulator's handlers by KELD_UI_DEVICES_REGISTER.
 *
 * The monitor window (dialog 6018, class 'VDCP', "VDCP Emulator"), opened
 * with the emulator and killed with it; none without a display (a server):
 * 1 "Current Clip" and 2 "Next Clip" (names), 3 a lamp lit while under
 * remote control, 5 the clip list in a row view ("Clip ID (" count ")",
 * "Start", "Duration", "Filename", "Pathname") with its bars 4 and 6;
 * 7 removes the selected entry (reported as deleted), 8 asks for a movie
 * ("Add a file") and adds it (reported as added). A window idle shows the
 * emulator again when its changed flag is set, and clears it; closing
 * hides the window.
 *
 * The setup dialog "VDCP Emulation Setup:" (dialog 6019) on a copy of the
 * settings: 3 the connection ("Select VDCP Connection:"), 4, 13 and 14
 * choose the watch, backup and recording folders as object addresses
 * ("Select Watch Folder", "Select Batch Folder", "Select Recording
 * Folder"), shown in 5 "File (Recording) Path", 9 "Backup Path" and 11
 * "Recording Path"; check boxes 6, 7, 8, 10 and 12 the option bits 1, 2,
 * 4, 8 and 0x10. OK keeps the copy, Cancel nothing.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "devices/vdcpemu.h"
#include "gui/wind.h"

constexpr int16_t VDCP_EMU_MONITOR_DLOG = 6018, VDCP_EMU_PREFS_DLOG = 6019;
constexpr uint32_t VDCP_EMU_MONITOR_KIND = 0x4062;
constexpr uint32_t VDCP_EMU_MONITOR_CLASS = 0x56444350;   // 'VDCP'

enum : uint16_t {
    VDCP_EMU_MON_CURRENT = 1,
    VDCP_EMU_MON_NEXT = 2,
    VDCP_EMU_MON_REMOTE = 3,
    VDCP_EMU_MON_VBAR = 4,
    VDCP_EMU_MON_ROWS = 5,
    VDCP_EMU_MON_HBAR = 6,
    VDCP_EMU_MON_REMOVE = 7,
    VDCP_EMU_MON_ADD = 8,
};
enum : uint16_t {
    VDCP_EMU_EL_OK = 1,
    VDCP_EMU_EL_CANCEL = 2,
    VDCP_EMU_EL_CONNECTION = 3,
    VDCP_EMU_EL_WATCH_BUTTON = 4,
    VDCP_EMU_EL_WATCH = 5,
    VDCP_EMU_EL_OPT_1 = 6,
    VDCP_EMU_EL_OPT_2 = 7,
    VDCP_EMU_EL_OPT_LOG = 8,
    VDCP_EMU_EL_BACKUP = 9,
    VDCP_EMU_EL_OPT_ASK_REMOTE = 10,
    VDCP_EMU_EL_RECORDING = 11,
    VDCP_EMU_EL_OPT_KEEP_EXT = 12,
    VDCP_EMU_EL_BACKUP_BUTTON = 13,
    VDCP_EMU_EL_RECORDING_BUTTON = 14,
};

// The emulator's window, shown; null when it cannot be made or there is no display.
void *VDCP_EMU_MONITOR_OPEN(VDCP_EMULATOR *emulator);
void VDCP_EMU_MONITOR_KILL(void *window);
uint32_t _VDCP_EMU_MONITOR_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                void *user);
// The row view of a monitor window (null for another window).
struct N_RV;
N_RV *_VDCP_EMU_MONITOR_ROWS(CPWIND *window);

// 1 when confirmed (the settings changed in place), else 0.
int32_t VDCP_EMU_EDIT_PREFS_DIALOG(VDCP_PREFS *prefs);
// The dialog's window hook; user is the working copy.
uint32_t _VDCP_EMU_EDIT_PREFS_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                   void *user);
