/*
 * about.h -- the About window: the application's picture with its name and
 * version drawn over it; a click, a key or its time-out closes it. At
 * start-up it is the splash.
 *
 * At most one exists. While it is open the menu bar is switched off.
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPWIND;
struct CP_PICTURE;

enum : uint32_t {
    KELD_ABOUT_PICTURE_ID = 3301,
    KELD_ABOUT_DLOG_ID = 2016,
    KELD_ABOUT_KIND = 0x2900,          // plain, in front, never remembered
    KELD_ABOUT_CLASS = 0x426F7574,     // 'Bout'
};

// Release kinds of a build.
enum : uint32_t { KELD_BUILD_DEVELOPMENT = 0, KELD_BUILD_BETA = 1, KELD_BUILD_RELEASE = 2 };

extern CPWIND *gKELD_ABOUT_WIND;
extern CP_PICTURE *gKELD_ABOUT_PICTURE;
extern uint32_t gKELD_ABOUT_TIMEOUT;
extern uint8_t gKELD_ABOUT_VERSION_STRING[256];
extern uint32_t gKELD_ABOUT_RELEASE_VERSION;

// Opens the window with the picture, the version text (null or empty: the
// build's) and a time-out in seconds (0: none); nothing when it is open
// already or the picture is missing.
void KELD_ABOUT(int16_t pictureID, const uint8_t *version, uint32_t seconds);

uint32_t _KELD_ABOUT_WINDOW_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, struct CPELEMENT *e, uintptr_t b,
                                 void *userData);
