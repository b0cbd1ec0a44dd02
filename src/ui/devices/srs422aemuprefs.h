/*
 * srs422aemuprefs.h -- the 9-pin VTR emulator's settings dialog: the
 * host-selection dialog "Select VTR Emu Connection" on the emulator's own
 * address, then "Select VTR Slave Connection" on the slave VTR's, whose
 * answer becomes the slave-configured byte (devices/srs422aemu.h).
 * KELD_UI_DEVICES_REGISTER hands it to the emulator's handlers.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "devices/srs422aemu.h"

// 1 (the addresses changed in place where confirmed); 0 without settings.
int32_t SRS422A_EMU_EDIT_PREFS_DIALOG(SRS422A_EMU_PREFS *prefs);
