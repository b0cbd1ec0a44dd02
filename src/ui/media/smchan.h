/*
 * smchan.h -- a sound channel's settings and the sound panels of the
 * preferences dialog: the channel panel (output device, capture settings)
 * and the "Sound System" panel (the sound layer's preferences, smplay.h).
 *
 * Resources: item lists SM_CHAN_DITL (channel) and SM_SYSTEM_DITL, menu
 * SM_OUTPUT_MENU (one item for the default output, the devices appended
 * after it: item k + 1 is device index k), string list SM_PANEL_STRINGS.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"
#include "media/acap.h"

struct CPWIND;
struct CPELEMENT;
struct PP_DIALOG;

constexpr int16_t SM_OUTPUT_MENU = 4506, SM_PANEL_STRINGS = 4506, SM_SYSTEM_DITL = 4507, SM_CHAN_DITL = 4508,
                  SM_PANEL_ICON = 4507;
constexpr uint32_t SM_CHAN_PANEL = CP_FOURCC("SM  "), SM_SYSTEM_PANEL = CP_FOURCC("SMSE");

// Elements of the channel panel.
enum : uint16_t { SM_CHAN_E_OUTPUT = 1, SM_CHAN_E_CAPTURE = 4 };
// Elements of the "Sound System" panel.
enum : uint16_t {
    SM_SYS_E_LOCAL_SECS = 1, SM_SYS_E_SERVER_SECS = 2, SM_SYS_E_BUFFERS = 3, SM_SYS_E_REPEAT = 4,
    SM_SYS_E_SILENCE = 5, SM_SYS_E_MOVIES = 6, SM_SYS_E_ASYNC = 8, SM_SYS_E_MONITOR = 9,
};
// Ranges of the numeric fields.
constexpr double SM_SECS_MIN = 1, SM_SECS_MAX = 100000000, SM_BUFFERS_MIN = 2, SM_BUFFERS_MAX = 100;

// One sound channel of the player device.
struct SM_CHANNEL_SETTINGS {
    uint16_t deviceIndex;    // smout.h: 0 the default output
    ACAP_SETUP capture;
};

int32_t SM_CHANNEL_PREFS_INIT(SM_CHANNEL_SETTINGS *s);
// The "Settings:" dialog with both panels: whether it was confirmed.
uint8_t SM_CHANNEL_PREFS(SM_CHANNEL_SETTINGS *s);
// Adds the channel panel (under `name`) and the "Sound System" panel.
void SM_CHANNEL_PREFS_APPEND(PP_DIALOG *d, const uint8_t *name, SM_CHANNEL_SETTINGS *s);

// The panels' window hooks (user data: the channel settings; none).
uint32_t _SM_CHANNEL_PREFS(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
uint32_t SM_PREFS_PANEL(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
