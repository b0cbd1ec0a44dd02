/*
 * egrwin.h -- a camera-head console's status window (dialog 2702, window
 * class 'EgrS'): the axis positions with their limits, the console's head
 * select, the extra values of the first two axes on two meters and the
 * status replies per second. Its context menu (2700) sends the F1 set-up
 * check and go home.
 *
 * Opened, redrawn and closed on the driver's notices (gEGR_HANDLERS);
 * without a display none is opened and the driver runs on.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>

#include "gui/wind.h"

struct EGR_HEAD_DRVR;

constexpr int16_t EGR_WIN_DLOG = 2702;
constexpr int16_t EGR_WIN_MENU = 2700;
constexpr uint32_t EGR_WIN_CLASS = 0x45677253;   // 'EgrS'
constexpr uint32_t EGR_WIN_METER_MAX = 65535;
enum : int16_t {
    EGR_WIN_E_POSITIONS = 1, EGR_WIN_E_HEAD = 2, EGR_WIN_E_METER1 = 3, EGR_WIN_E_METER2 = 4, EGR_WIN_E_RATE = 5,
    EGR_WIN_E_LIMITS = 6,
};
// The context menu's items.
enum : int16_t { EGR_WIN_CTX_F1 = 1, EGR_WIN_CTX_HOME = 2 };

void EGR_WIN_OPEN(EGR_HEAD_DRVR *driver);
void EGR_WIN_CHANGED(EGR_HEAD_DRVR *driver);
void EGR_WIN_CLOSE(EGR_HEAD_DRVR *driver);
// The text an element shows.
std::string EGR_WIN_TEXT(CPWIND *window, int16_t index);
uint32_t _EGR_WIN_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
