/*
 * mprfwdv.h -- the FireWire DV player kinds: kind 19 plays DV files out to
 * a FireWire DV device and records the device's DV stream into files
 * (media/fwdv.h); kind 20 drives a DV deck's tape transport over AV/C
 * (media/fwvtr.h).
 *
 * Kind area: the FireWire DV device settings (FWDV_SETUP, kept in its
 * stored byte order) at its start. The device is the player's kindPtr[0];
 * a kind-19 open clip keeps its DV file in kindArea1 and its file in
 * kindArea2.
 *
 * A clip name that names a DV file is made one path component
 * (FT_FIX_FILENAME) in the home folder.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "media/fwdvprefs.h"
#include "players/mpr.h"

enum : uint16_t {
    MPR_KIND_FWDV_STREAM = 19,
    MPR_KIND_FWDV_DECK = 20,
};

// The settings dialog of the window storey (ui/players fills it with the
// FireWire DV device dialog): non-zero when confirmed. deck: the deck
// variant. Unfilled, edit setup answers 0.
struct MPR_FWDV_UI_HANDLERS {
    int32_t (*editSetup)(FWDV_SETUP *setup, int32_t deck);
};
extern MPR_FWDV_UI_HANDLERS gMPR_FWDV_UI;

// The device's status word as the player's transport and device-state
// bits (kind 19 or 20).
void MPR_FWDV_MAP_STATE(uint16_t kind, uint32_t state, uint32_t *transport, uint32_t *deviceState);
