/*
 * promptwin.h -- the prompters' windows: the type's own window (dialog
 * 2000), the element a prompter draws into, and the settings dialog
 * "Prompter Settings" (dialog 1999). Window handles the prompter layer
 * holds are cookies (CP_ASYNC_REGISTER_COOKIE) of windows, as the 'WIND'
 * property carries them.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "devices/prompt.h"
#include "gui/wind.h"

constexpr int32_t PROMPT_OWN_DLOG = 2000;
constexpr int32_t PROMPT_PREFS_DLOG = 1999;
enum : uint16_t {
    PROMPT_EL_WIDTH = 3,
    PROMPT_EL_HEIGHT = 4,
    PROMPT_EL_MARGIN = 5,
    PROMPT_EL_FONT = 6,
    PROMPT_EL_SIZE = 7,
    PROMPT_EL_FONT_NAME = 9,
};

// Fills gPROMPT_WINDOWS.
void PROMPT_WINDOWS_REGISTER(void);
// The settings dialog; 1 when confirmed.
int32_t PROMPT_EDIT_PREF_DIALOG(PROMPT_PREFS *prefs);
// The dialog's hook (tests drive it).
uint32_t _PROMPT_PREFS_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
// The own window's hook, _PROMPT_QZT_WIND.
uint32_t _PROMPT_QZT_WIND(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
// The window of a handle, null when it is gone.
CPWIND *_PROMPT_WINDOW_OF(void *handle);
