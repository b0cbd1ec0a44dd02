/*
 * comlower.h -- the calls the content engine makes into the devices,
 * batch and event folders, which are not built yet: until each lands,
 * these stand-ins answer as an empty layer would (no archive emulator can
 * be made; the batch module's script triggers are sent by app/bamtrig.h,
 * beside the bus, and its scripts start in batch/bamexec.h). Each goes
 * when its folder brings the real call (scripts/check-layers fails while
 * a stand-in and the real call are both defined).
 */
#pragma once
#include <cstdint>

#include "app/bamtrig.h"

// (emulator, message, clip entry, refcon): 3 reject, 4 retrieve, 2 entries wanted.
typedef int32_t (*VACP_EMU_HOOK)(void *emulator, int32_t msg, void *entry, uintptr_t refcon);

// An archive-device emulator on a 456-byte serial address; null none.
void *VACP_EMU_NEW(const uint8_t *serialAdr, VACP_EMU_HOOK hook, uintptr_t refcon);
void VACP_EMU_IDLE(void *emulator);
void VACP_EMU_KILL(void **emulator);
// Tells the emulator of a change (3: drop the cached data, ask again).
void VACP_EMU_TRIGGER(void *emulator, int32_t what);


// The event manager's playlist record of that id in its base goes; the
// event base is not built yet, so there is none and nothing goes (0).
int32_t KELDEVM_PLST_DELETE(uint32_t playlistId);
