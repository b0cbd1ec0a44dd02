/*
 * fwbus.h -- FWDV_BUS_CHOOSE: which DV bus the FireWire DV devices use.
 *
 * The preference "KELD DV Bus" in the settings folder (the preferences
 * folder when the application names no settings folder) holds a text:
 * "firewire" for the FireWire bus; missing or anything else, the bus
 * emulator. The choice is read once, at the first call; the bus's own
 * reports then go to the core's message queue.
 *
 * Threading: main thread.
 */
#pragma once
#include "platform/dvbus.h"

extern const uint8_t gcFWDV_BUS_PREFS_KEY[];   // "KELD DV Bus"

// The bus in use, chosen at the first call.
const DVBUS_BACKEND *FWDV_BUS_CHOOSE(void);
// The next FWDV_BUS_CHOOSE reads the preference again.
void FWDV_BUS_FORGET(void);
