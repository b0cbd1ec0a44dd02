/*
 * mprprefs.h -- the player settings dialog: a player's or emulator's name,
 * kind (a new device only), start-up flags and general settings (an
 * existing device only), and the kind's own settings through its driver.
 *
 * Main thread only; runs modally.
 */
#pragma once
#include <cstdint>

#include "gui/wind.h"
#include "players/mpr.h"

constexpr uint32_t MPR_PREFS_DLOG = 4203;
constexpr uint32_t MPR_PREFS_OPTIONS = 0x10;
constexpr int16_t MPR_PREFS_KIND_MENU = 4203;
enum : uint16_t {
    MPR_PREFS_E_OK = 1,
    MPR_PREFS_E_CANCEL = 2,
    MPR_PREFS_E_NAME = 3,
    MPR_PREFS_E_KIND_SETTINGS = 4,
    MPR_PREFS_E_KIND = 5,
    MPR_PREFS_E_GENERAL = 6,
    MPR_PREFS_E_PANES = 7,
    MPR_PREFS_E_PANES_DISPLAY = 8,
    MPR_PREFS_E_SIMULATION = 21,
    MPR_PREFS_E_CLIP_DETECT = 24,
};

// Runs the dialog on the setup of the device (null: a new one); the
// setup changes only on OK. Non-zero for OK.
int32_t _MPR_EDIT_PREFS(MPR_DEVICE_SETUP *setup, MPR_DEVICE *device);
uint32_t _MPR_EDIT_PREFS_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                              void *user);
// The kind menu's item of a kind and back; 0 for none.
uint16_t MPR_PREFS_KIND_TO_ITEM(uint16_t kind);
uint16_t MPR_PREFS_ITEM_TO_KIND(uint16_t item);
