/*
 * vdcpprefs.h -- the VDCP controller's settings dialog: the host-selection
 * dialog "Select VDCP Connection:" on the server's address
 * (devices/vdcp.h). KELD_UI_DEVICES_REGISTER hands it to the controller's
 * handlers; the ports, latencies and flags are set through the settings
 * command.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "devices/vdcp.h"

// 1 when confirmed (the address changed in place), else 0.
int32_t _VDCP_EDIT_PREFS_HOOK(VDCP_PREFS *prefs);
