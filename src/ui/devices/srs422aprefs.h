/*
 * srs422aprefs.h -- the 9-pin VTR controller's settings dialog: the
 * host-selection dialog "Select VTR Connection" on the controller's
 * address (devices/srs422a.h). KELD_UI_DEVICES_REGISTER hands it to the
 * controller's handlers.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "devices/srs422a.h"

// 1 when confirmed (the address changed in place), else 0.
int32_t SRS422A_EDIT_PREFS(SRS422A_PREFS *prefs);
