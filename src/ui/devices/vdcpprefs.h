/*
 * vdcpprefs.h -- the disk-server controller's setup dialog "VDCP Setup:"
 * (dialog 6016) on its settings (devices/vdcp.h), the AMP controller's
 * too. KELD_UI_DEVICES_REGISTER hands it to the controller's handlers.
 *
 * Items: 1 OK, 2 Cancel, 3 the connection (the host dialog "Select VDCP
 * Connection:"), number fields 4 Play Port ID, 10 Rec Port ID, 9 and 12
 * the play latencies when playing and when cued, 15 Latency Fix, 11 and
 * 14 Total Storage's hours and minutes, 7 Max Shuttle in percent; check
 * boxes 6 stop-as-still, 8 log, 13 preroll. With no play port the field
 * shows the legacy port number. The dialog edits a copy: OK stores every
 * field (a number outside its range is taken at the nearest end),
 * Cancel nothing.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "devices/vdcp.h"
#include "gui/wind.h"

constexpr int32_t VDCP_PREFS_DLOG = 6016;

enum : uint16_t {
    VDCP_EL_OK = 1,
    VDCP_EL_CANCEL = 2,
    VDCP_EL_CONNECTION = 3,
    VDCP_EL_PLAY_PORT = 4,
    VDCP_EL_STOP_AS_STILL = 6,
    VDCP_EL_MAX_SHUTTLE = 7,
    VDCP_EL_LOG = 8,
    VDCP_EL_LATENCY_PLAYING = 9,
    VDCP_EL_REC_PORT = 10,
    VDCP_EL_STORAGE_HOURS = 11,
    VDCP_EL_LATENCY_CUED = 12,
    VDCP_EL_PREROLL = 13,
    VDCP_EL_STORAGE_MINUTES = 14,
    VDCP_EL_LATENCY_FIX = 15,
};

// 1 when confirmed (the settings changed in place), else 0.
int32_t _VDCP_EDIT_PREFS_HOOK(VDCP_PREFS *prefs);
// The dialog's window hook; user is the working copy.
uint32_t _VDCP_SETUP_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
