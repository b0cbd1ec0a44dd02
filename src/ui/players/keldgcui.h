/*
 * keldgcui.h -- the graphics-server link's prefs dialog 4711
 * (players/keldgc.h): KELD_UI_PLAYERS_REGISTER hands it to
 * gKELD_GC_EDIT_PREF_WIND.
 *
 * Items: 4 the client name (35 characters at most), 5 the server's address
 * as text (read only), 3 a button that runs the host dialog on it; labels
 * and the host dialog's prompt are strings 2-5 of list 3399. 1 OK stores
 * both, 2 Cancel nothing.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "gui/wind.h"

constexpr int32_t KELD_GC_PREFS_DLOG = 4711;
constexpr uint32_t KELD_GC_PREFS_DLOG_KIND = 0x10;
enum : uint16_t {
    KELD_GC_E_OK = 1,
    KELD_GC_E_CANCEL = 2,
    KELD_GC_E_SELECT = 3,
    KELD_GC_E_NAME = 4,
    KELD_GC_E_SERVER = 5,
};
enum : int16_t {
    KELD_GC_STR_NAME_LABEL = 2,
    KELD_GC_STR_SERVER_LABEL = 3,
    KELD_GC_STR_SELECT = 4,
};

// The dialog on the 492-byte prefs: 1 when confirmed (prefs changed).
int32_t _KELD_GC_EDIT_PREF_WIND(uint8_t *prefs);
uint32_t _KELD_GC_EDIT_PREF_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                 void *user);
