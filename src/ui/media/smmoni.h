/*
 * smmoni.h -- SM_MONI_*: the Sound Monitor window (dialog 4510, window
 * kind 'smmo'): the disk load and CPU load of the sound layer, a light
 * while any player reads, and one pane per monitor slot showing its
 * player's file name, a playing light, left and right levels and the
 * position.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPWIND;

constexpr int16_t SM_MONI_DLOG = 4510;   // the window
constexpr int16_t SM_MONI_PANE_DITL = 4500;   // one player pane
constexpr uint32_t SM_MONI_KIND = 0x736D6D6F;   // 'smmo'

// Opens the window (or brings it forward); null when it cannot be made.
CPWIND *SM_MONI_OPEN(void);
void SM_MONI_CLOSE(void);
// The sound layer's idle: loads, light and the panes, while visible.
void SM_MONI_IDLE(void);
// A slot's player came or went.
void SM_MONI_SLOT_CHANGED(int32_t slot);
// Fills the sound layer's table of its windows (gSM_WINDOWS, smplay.h):
// this window, and the close of a window attached to a player.
void _SM_MONI_REGISTER(void);
