/*
 * mprpick.h -- the players' pickers: a file a player plays ("Select a
 * File"), one of a player's clips ("Select Clip", listed by the player
 * while the picker waits on the layer's idle), and a player of this
 * station or of another one ("Select a (Local) Device", "Select a
 * (Remote) Device", the latter asked of that station's player server).
 *
 * Main thread only; each runs modally.
 */
#pragma once
#include <cstdint>

#include "comm/address.h"
#include "players/mpr.h"

// 1 when a file was chosen and converted into the clip specification.
int32_t MPR_FILE_PICKER(MPR_CLIPSPEC *clip, uint32_t device);
// Non-zero when a clip was chosen (its specification copied to clip).
int32_t MPR_CHOOSE_CLIP(uint32_t device, MPR_CLIPSPEC *clip);
// The chosen player's id, 0 when none; its name (length-prefixed, 64
// bytes) and kind when asked for. No address, or this station's own
// player server: the local setups.
uint32_t MPR_DEVICE_PICKER(CLS_ADR *address, uint8_t *name, uint16_t *kind, int32_t emulators);

// The remote list's wait for the station's answer, in seconds.
constexpr uint32_t MPR_DEVICE_PICKER_SECONDS = 10;

// The file panel's filter: non-zero hides a file the remembered player
// does not play.
int32_t _MPR_FILE_PICKER_FILTER(const CP_FSSPEC *spec);
void _MPR_CHOOSE_CLIP_COMPL(uint32_t device, int32_t result, uint32_t command, uint32_t clipRef, void *data,
                            uint32_t size, uint32_t context);
