/*
 * mprask.h -- the human-operated VTR's question windows: one per command
 * the operator is asked to do by hand ("Please put the VTR in PLAY
 * mode..."), showing the request and the player's name, with a Done and a
 * Failed button. The window keeps the asked action and its player's id;
 * the answer goes back through _MPR_DEV_HUMAN_ANSWER, and a window closed
 * any other way (its close box, Abort, the player's removal, shut-down)
 * ends its command as unanswered.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "gui/wind.h"
#include "players/mpr.h"

constexpr uint32_t MPR_ASK_DLOG = 4205;
constexpr uint32_t MPR_ASK_KIND = 0x48;
constexpr uint32_t MPR_ASK_CLASS = 0x4D505275;   // 'MPRu'

enum : uint16_t {
    MPR_ASK_E_REQUEST = 1,
    MPR_ASK_E_PLAYER = 2,
    MPR_ASK_E_DONE = 3,
    MPR_ASK_E_FAILED = 4,
};
constexpr int16_t MPR_ASK_FIELD_WIDTH = 255;

// Opens and shows the question for the player's action, titled `title`;
// 1 when it opened.
int32_t _MPR_DEV_HUMAN_ASK(MPR_DEVICE *device, MPR_ACTION *action, const uint8_t *title, const uint8_t *text);
uint32_t _MPR_DEV_HUMAN_ASK_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                 void *user);
// Closes the questions of the player with the id (each unanswered).
void MPR_HUMAN_CLOSE(uint32_t device);
// Closes every question window.
void MPR_HUMAN_CLOSE_ALL(void);
