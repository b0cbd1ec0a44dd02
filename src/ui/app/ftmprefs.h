/*
 * ftmprefs.h -- the file transfer manager's two panels of the preferences
 * dialog (see ftmprefs.cpp).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPELEMENT;
struct CPWIND;
struct PP_DIALOG;

constexpr int16_t FTM_PREFS_DITL = 2474, FTM_PREFS_ICON = 2016, FTM_PREFS_STRINGS = 2474;
constexpr uint32_t FTM_PREFS_PANEL = 0x46544D70;          // 'FTMp'
constexpr uint32_t FTM_PREFS_NETWORK_PANEL = 0x434C5353;  // 'CLSS'
// Adds "FTM Settings" and "FTM Network ID"; 1, or 0 when not running.
int32_t FTM_PREFS_APPEND(PP_DIALOG *d);
// The manager's two panels when it runs; the description either way.
PP_DIALOG *KELD_FTM_PREFS_APPEND(PP_DIALOG *d);
// Item 1 removal on or off, item 2 its hours (1 to 48), enabled with item 1.
uint32_t _FTM_PREFS_WIND_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                              void *user);
// The application's preferences entries of the manager.
void _FTM_PREFS_REGISTER(void);
